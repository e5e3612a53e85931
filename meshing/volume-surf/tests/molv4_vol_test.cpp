// The surface mesher's routines for the volume side: a surface grid into the
// geometry database, reconnection flags from edge marks.
#include "dgeom_test_util.h"
#include "molv4_vol.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

using fixtures::CapturedLines;

class Molv4VolTest : public DgeomTest
{
};

// A surface of quads only becomes two trias a quad, each with its quad's
// surface ID; an edge that touches a node no face uses is dropped.
TEST_F(Molv4VolTest, QuadSurfaceIntoTheDatabase)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(4, &index, 0, DGEOM_DISCRETE), 0);
  // Two unit quads side by side in z = 0 (nodes 1..6), node 7 unused.
  const std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 9, 9, 9};
  const std::vector<INT_> quad = {0, 0, 0, 0, 1, 2, 5, 4, 2, 3, 6, 5};
  const std::vector<INT_> ids = {0, 11, 12};
  const std::vector<INT_> edge_id = {0, 1, 2, 3};
  const std::vector<INT_> edges = {0, 0, 1, 2, 6, 7, 3, 6};
  ASSERT_EQ(molv4_input_to_dgeom(3, 0, 2, edge_id.data(), edges.data(), ids.data(), nullptr, quad.data(),
                                 xyz.data()),
            0);
  INT_ itype, nbe, nbf, nn, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  index = -1;
  ASSERT_EQ(dgeom_def_get(4, &index, &itype, &nbe, &nbf, &nn, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  EXPECT_EQ(nbf, 4);
  EXPECT_EQ(nn, 6);
  EXPECT_EQ(nbe, 2); // edge 2 reaches the unused node 7
  EXPECT_EQ(idibe[1], 1);
  EXPECT_EQ(idibe[2], 3);
  int per_id[2] = {0, 0};
  double area = 0.0;
  for (INT_ f = 1; f <= nbf; ++f) {
    ASSERT_TRUE(idibf[f] == 11 || idibf[f] == 12);
    ++per_id[idibf[f] - 11];
    const double *a = x + 3 * inibf[3 * f], *b = x + 3 * inibf[3 * f + 1], *c = x + 3 * inibf[3 * f + 2];
    area += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    // Each tria lies inside its quad: x within [0, 1] for ID 11.
    for (const double *p : {a, b, c})
      EXPECT_TRUE(idibf[f] == 11 ? p[0] <= 1.0 : p[0] >= 1.0);
  }
  EXPECT_EQ(per_id[0], 2);
  EXPECT_EQ(per_id[1], 2);
  EXPECT_NEAR(area, 2.0, 1e-15);
  // The renumbered edges join the right points.
  EXPECT_EQ(x[3 * inibe[3]], 1.0); // edge 1: (0, 0) - (1, 0)
  EXPECT_EQ(x[3 * inibe[4]], 2.0); // edge 3: (2, 0) - (2, 1)
  EXPECT_EQ(x[3 * inibe[5] + 1], 1.0);
}

// Without a database nothing changes: the replacement's error comes back.
TEST_F(Molv4VolTest, NoDatabase)
{
  const std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<INT_> tria = {0, 0, 0, 1, 2, 3}, ids = {0, 1};
  CapturedLines lines;
  const int status =
      molv4_input_to_dgeom(0, 1, 0, nullptr, nullptr, ids.data(), tria.data(), nullptr, xyz.data());
  EXPECT_TRUE(status == 1800 || status == 1801) << status;
}

TEST(Molv4IrfibfTest, EdgeMarksSetTheirBits)
{
  struct Case {
    INT_ flag, m1, m2, m3, want;
  };
  const Case cases[] = {{0, 1, 1, 1, 7}, {12, 0, 0, 1, 4}, {0, 0, 0, 0, 0},   {4, 1, 0, 0, 5},
                        {5, 0, 1, 0, 7}, {9, 0, 1, 0, 11}, {14, 1, 0, 0, 15}, {8, 0, 0, 0, 8}};
  std::vector<INT_> marks = {0, 0, 0}, flags = {0};
  for (const Case &c : cases) {
    marks.insert(marks.end(), {c.m1, c.m2, c.m3});
    flags.push_back(c.flag);
  }
  const INT_ n = static_cast<INT_>(flags.size()) - 1;
  molv4_irfibf(n, marks.data(), flags.data());
  for (INT_ i = 1; i <= n; ++i)
    EXPECT_EQ(flags[i], cases[i - 1].want) << i;
  molv4_irfibf(n, marks.data(), nullptr); // nothing to do
  // A null array is made, zeroed, then marked.
  INT_ *made = nullptr;
  std::vector<INT_> none(3 * (n + 1), 0);
  ASSERT_EQ(molv4_irfibf2(n, none.data(), &made), 0);
  ASSERT_NE(made, nullptr);
  for (INT_ i = 0; i <= n; ++i)
    EXPECT_EQ(made[i], 0);
  ug_free(made);
  made = nullptr;
  CapturedLines lines;
  ug_fail_allocation_after(1);
  EXPECT_EQ(molv4_irfibf2(n, none.data(), &made), 102028);
  ug_fail_allocation_after(0);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(lines.errors().size(), 1u);
  EXPECT_EQ(lines.errors()[0], "*** ERROR 102028 : unable to allocate required memory ***");
}

// A failed allocation anywhere leaves the definition as it was.
TEST_F(Molv4VolTest, AllocationFailureLeavesTheDatabase)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(4, &index, 0, DGEOM_DISCRETE), 0);
  const std::vector<double> xyz = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::vector<INT_> quad = {0, 0, 0, 0, 1, 2, 3, 4}, ids = {0, 5}, edge_id = {0, 1},
                          edges = {0, 0, 1, 2};
  int failures = 0;
  for (long n = 1; n < 100; ++n) {
    int status = 0;
    {
      CapturedLines lines;
      ug_fail_allocation_after(n);
      status = molv4_input_to_dgeom(1, 0, 1, edge_id.data(), edges.data(), ids.data(), nullptr, quad.data(),
                                    xyz.data());
      ug_fail_allocation_after(0);
    }
    INT_ itype, nbe, nbf, nn, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    index = -1;
    ASSERT_EQ(dgeom_def_get(4, &index, &itype, &nbe, &nbf, &nn, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
    if (status == 0) {
      EXPECT_EQ(nbf, 2);
      break;
    }
    ++failures;
    EXPECT_TRUE(status == 102008 || status == 102042 || status == 102044 || status > 101800) << status;
    EXPECT_EQ(nbf, 0) << n;
    EXPECT_EQ(nn, 0) << n;
  }
  EXPECT_GE(failures, 8);
}
