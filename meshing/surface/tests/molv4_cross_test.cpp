// The check of the finished grid for components that pass through each
// other, on two triangles in slot 0's glue-only composite: one of surface 1
// (component 1) in the plane z = 0, one of surface 2 placed about it.
#include "geom_test_util.h"
#include "molv4_geom.h"

#include "dgeom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Slot 0 holding the two trias (nodes 1-3 and 4-6 of x, 1-based), of
// surfaces 1 and 2 in components 1 and cmp2, surface 2 of grid BC ibc2;
// node 4 may be given as node `shared` of the first tria instead.
struct CrossDb {
  CrossDb(const std::vector<double> &x, INT_ cmp2, INT_ shared, INT_ ibc2)
  {
    if (dgeom_get_data_struct()) {
      EXPECT_EQ(dgeom_data_free(1), 0);
    }
    EXPECT_EQ(dgeom_data_inl(), 0);
    INT_ i0 = -1, i1 = -1, i2 = -1;
    EXPECT_EQ(dgeom_def_set(0, &i0, 0, DGEOM_GLUE_ONLY), 0);
    EXPECT_EQ(dgeom_def_set(1, &i1, 0, DGEOM_CAD), 0);
    EXPECT_EQ(dgeom_def_set(2, &i2, 0, DGEOM_CAD), 0);
    EXPECT_EQ(dgeom_def_set_icmp(1, &i1, 1), 0);
    EXPECT_EQ(dgeom_def_set_icmp(2, &i2, cmp2), 0);
    EXPECT_EQ(dgeom_def_set_ibc(1, &i1, 1), 0);
    EXPECT_EQ(dgeom_def_set_ibc(2, &i2, ibc2), 0);
    const INT_ nnode = static_cast<INT_>(x.size() / 3) - 1;
    INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr, *idefibf = nullptr,
         *jbfibf = nullptr;
    double *u = nullptr, *xx = nullptr;
    EXPECT_EQ(dgeom_def_reset(0, &i0, 0, 2, nnode, &idibe, &inibe, &inibf, &idibf, &u, &xx), 0);
    EXPECT_EQ(dgeom_def_get_idefibf(0, &i0, &idefibf, &jbfibf), 0);
    std::copy(x.begin(), x.end(), xx);
    const INT_ tri[9] = {0, 0, 0, 1, 2, 3, shared ? shared : 4, 5, 6};
    std::copy(tri, tri + 9, inibf);
    idefibf[1] = 1, idefibf[2] = 2;
    jbfibf[1] = jbfibf[2] = 1;
  }
  ~CrossDb() { EXPECT_EQ(dgeom_data_free(1), 0); }
};

TEST(SurfaceCrossings, TrianglesOfDifferentComponentsThatPassThroughEachOtherAreRefused)
{
  // The first tria: (0, 0, 0), (1, 0, 0), (0, 1, 0).
  const std::vector<double> first = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  auto with = [&](std::vector<double> second) {
    std::vector<double> x = first;
    x.insert(x.end(), second.begin(), second.end());
    return x;
  };
  struct Case {
    const char *what;
    std::vector<double> x;
    INT_ cmp2, shared;
    int status;
    INT_ ibc2 = 1;
  } cases[] = {
      {"a side through the other's inside", with({0.2, 0.2, -0.5, 0.3, 0.2, 0.5, 0.2, 0.3, 0.5}), 2, 0, 2040},
      {"the same of one component", with({0.2, 0.2, -0.5, 0.3, 0.2, 0.5, 0.2, 0.3, 0.5}), 1, 0, 0},
      {"the same on a transparent surface", with({0.2, 0.2, -0.5, 0.3, 0.2, 0.5, 0.2, 0.3, 0.5}), 2, 0, 0, 3},
      {"just above", with({0.2, 0.2, 1e-9, 0.3, 0.2, 0.5, 0.2, 0.3, 0.5}), 2, 0, 0},
      {"a corner on the other's inside", with({0.2, 0.2, 0, 0.3, 0.2, 0.5, 0.2, 0.3, 0.5}), 2, 0, 0},
      {"a shared node", with({0, 0, 0, 0.3, 0.2, 0.5, 0.2, 0.3, 0.5}), 2, 1, 0},
      {"apart", with({5, 5, 5, 6, 5, 5, 5, 6, 5}), 2, 0, 0},
  };
  for (const Case &c : cases) {
    CrossDb db(c.x, c.cmp2, c.shared, c.ibc2);
    int status = -1;
    const std::string err = capture_errors([&] { status = molv4_check_crossings(); });
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(err, "") << c.what;
      continue;
    }
    EXPECT_NE(err.find("*** ERROR 2040 : surface grids of components 1 and 2 cross at (0.25, 0.2, 0): a "
                       "triangle of surface 1 with sides up to 1.41421 passes through one of surface 2 with "
                       "sides up to 1.00499 ***\n*** the gap between them there is narrower than the chords "
                       "of their triangles: refine the spacing there, turn the proximity sizing on, or move "
                       "them apart ***"),
              std::string::npos)
        << err;
  }
}

} // namespace
