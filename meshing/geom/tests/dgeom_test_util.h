// Fixtures of the geometry-database tests: a fixture that leaves no record
// behind, small arrays in the family's 1-based layout, and a closed unit box
// of twelve outward trias carrying six surface ids.
#ifndef DGEOM_TEST_UTIL_H
#define DGEOM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "dgeom.h"

// Every test starts and ends without a current record.
class DgeomTest : public ::testing::Test
{
protected:
  void SetUp() override { dgeom_reset_data_struct(nullptr); }
  void TearDown() override
  {
    ug_fail_allocation_after(0);
    EXPECT_EQ(dgeom_data_free(1), 0);
    dgeom_reset_data_struct(nullptr);
  }
};

// Counted 1-based copies (entry 0 first, as given).
inline INT_ *int_array(std::initializer_list<INT_> values)
{
  INT_ err = 0;
  INT_ *a = ug_alloc_array<INT_>(&err, values.size());
  INT_ k = 0;
  for (INT_ v : values)
    a[k++] = v;
  return a;
}
inline double *double_array(std::initializer_list<double> values)
{
  INT_ err = 0;
  double *a = ug_alloc_array<double>(&err, values.size());
  INT_ k = 0;
  for (double v : values)
    a[k++] = v;
  return a;
}
inline INT_ *zero_ints(std::size_t n)
{
  INT_ err = 0;
  return static_cast<INT_ *>(ug_calloc(&err, n, sizeof(INT_)));
}
inline double *zero_doubles(std::size_t n)
{
  INT_ err = 0;
  return static_cast<double *>(ug_calloc(&err, n, sizeof(double)));
}

// Unit box: nodes 1..8, trias 1..12 with outward normals, two per side; side
// s (1..6) carries surface id s: z = 0, z = 1, y = 0, y = 1, x = 0, x = 1.
struct UnitBox {
  static constexpr INT_ nnode = 8;
  static constexpr INT_ nbface = 12;
  static constexpr double xyz[9][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  static constexpr INT_ tria[13][3] = {{0, 0, 0}, {1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8},
                                       {1, 2, 6}, {1, 6, 5}, {4, 8, 7}, {4, 7, 3}, {1, 5, 8},
                                       {1, 8, 4}, {2, 3, 7}, {2, 7, 6}};
  static INT_ side(INT_ face) { return (face + 1) / 2; }

  // Counted copies of the arrays, for handing over to the database.
  static INT_ *connectivity()
  {
    INT_ *a = zero_ints(3 * (nbface + 1));
    for (INT_ f = 1; f <= nbface; ++f)
      for (int k = 0; k < 3; ++k)
        a[3 * f + k] = tria[f][k];
    return a;
  }
  static INT_ *ids(INT_ offset = 0)
  {
    INT_ *a = zero_ints(nbface + 1);
    for (INT_ f = 1; f <= nbface; ++f)
      a[f] = side(f) + offset;
    return a;
  }
  static double *coordinates()
  {
    double *a = zero_doubles(3 * (nnode + 1));
    for (INT_ n = 1; n <= nnode; ++n)
      for (int k = 0; k < 3; ++k)
        a[3 * n + k] = xyz[n][k];
    return a;
  }
};

#endif
