// Periodic surface pairs in the input check: the ±x sides of the box as a
// pair carried one onto the other by a translation of 10.
#include "bl_run.h"
#include "kibo3_internal.h"
#include "ru3_surf.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The sphere in the box with the box's -x side as surface 3 and its +x side
// as surface 4.
volume_fixtures::Surface periodic_surface()
{
  volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
  for (INT_ f = 1; f <= s.nbface; ++f) {
    // A face changes surface only when its three corners all lie exactly on the plane. A face of
    // the y side with corner x values -5, -5 and 0 clears both flags and keeps the id the fixture
    // gave it. The exact comparison relies on the box's nodes sitting at exactly ±5.
    bool lo = true, hi = true;
    for (INT_ k = 0; k < 3; ++k) {
      const double x = s.x[3 * s.inibf[3 * f + k]];
      lo = lo && x == -5.0;
      hi = hi && x == 5.0;
    }
    if (lo)
      s.idibf[f] = 3;
    if (hi)
      s.idibf[f] = 4;
  }
  return s;
}

struct PeriodicParamDeleter {
  void operator()(UG_Param_Struct *p) const { ug_free_param(p); }
};

// Owns all that a run used, so a test can read the parameters, the grid's flags and the messages
// after the task has returned. The status stays -1 until the task sets it.
struct PeriodicRun {
  int status = -1;
  std::unique_ptr<UG_Param_Struct, PeriodicParamDeleter> param;
  std::unique_ptr<BlRunGrid> grid;
  std::unique_ptr<BlRunLines> lines;
};

// Flags go with ids by position: the default gives surface 1 the flag -1, surface 2 the flag 0,
// and both paired sides the flag 2. Tests pass another string to change the sides' flags alone.
PeriodicRun periodic_run(const std::vector<std::string> &more, const char *bc = "Grid_BC_Flag=-1,0,2,2")
{
  std::vector<std::string> words = {"BC_IDs=1,2,3,4", bc, "-bl", "-y+", "1", "refx=1"};
  words.insert(words.end(), more.begin(), more.end());
  PeriodicRun r;
  int status = 0;
  r.param.reset(bl_run_param(words, &status));
  // ASSERT_EQ needs a function returning void, so a bad parameter word is only recorded here and
  // the run goes on.
  EXPECT_EQ(status, 0);
  r.grid = std::make_unique<BlRunGrid>(periodic_surface());
  // The lines object has to exist before the task starts, since the tests look up the task's
  // messages in it.
  r.lines = std::make_unique<BlRunLines>();
  r.status = bl_run_task(*r.grid, 0, 1, r.param.get());
  return r;
}

// Every face of surfaces 3 and 4 flagged -1, every other 0.
bool periodic_flags_pair(const BlRunGrid &g)
{
  for (INT_ f = 1; f <= g.nbface; ++f)
    if (g.ierribf[f] != ((g.idibf[f] == 3 || g.idibf[f] == 4) ? -1 : 0))
      return false;
  return true;
}

const std::string kIdentity = "PS_TMs=1,0,0,0,1,0,0,0,1";

TEST(Kibo3Periodic, PairsOfTheBoxSides)
{
  run_in_child([] {
    {
      // Parent 3 lies at x = -5 and child 4 at x = 5, so the shift of 10 lands each parent node on
      // the child's plane.
      PeriodicRun r = periodic_run({"npsurf=1", "PS_IDs=3,4", kIdentity, "PS_XPS0s=10,0,0"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(value_of(r.param.get(), "npsurf"), "1");
    }
    {
      // A surface paired with itself.
      PeriodicRun r = periodic_run({"npsurf=1", "PS_IDs=3,3", kIdentity, "PS_XPS0s=0,0,0"});
      EXPECT_EQ(r.status, 0);
    }
    {
      // Scaling maps the side's nodes between the child's nodes.
      PeriodicRun r =
          periodic_run({"npsurf=1", "PS_IDs=3,4", "PS_TMs=1,0,0,0,0.5,0,0,0,0.5", "PS_XPS0s=10,0,0"});
      // The side's nodes have y and z in {-5, 0, 5}. The corner (-5, -5, -5) goes to (5, -2.5,
      // -2.5), which is on the child side but at none of its nodes, hence the mismatch error and
      // not the failure to locate.
      EXPECT_EQ(r.status, 200703);
      EXPECT_TRUE(r.lines->has_err("*** ERROR 200703 : parent periodic surface and child surface do not "
                                   "match or are not periodic ***"));
      EXPECT_TRUE(periodic_flags_pair(*r.grid));
    }
    {
      PeriodicRun r = periodic_run({"npsurf=1", "PS_IDs=3,4", kIdentity, "PS_XPS0s=40,0,0"});
      // A shift of 40 carries x = -5 to 35, far off the child's plane at 5, so the search for the
      // edge points fails before any matching of nodes.
      EXPECT_EQ(r.status, 200702);
      EXPECT_TRUE(
          r.lines->has_err("*** ERROR 200702 : unable to locate edge points from parent periodic surface "
                           "on child surface ***"));
      EXPECT_TRUE(periodic_flags_pair(*r.grid));
    }
    {
      PeriodicRun r = periodic_run({"npsurf=1", "PS_IDs=3,4,2"});
      // One pair takes two ids, and three are given.
      EXPECT_EQ(r.status, 720);
      EXPECT_TRUE(r.lines->has_err(
          "*** ERROR 720 : error getting periodic surface data from parameter structure ***"));
    }
    {
      // Pairs on solid surfaces: no periodicity is needed there.
      PeriodicRun r =
          periodic_run({"npsurf=1", "PS_IDs=3,4", kIdentity, "PS_XPS0s=10,0,0"}, "Grid_BC_Flag=-1,0,1,1");
      EXPECT_EQ(r.status, 0);
      // The pair is dropped from the parameters without a message, where the first run keeps its
      // count of 1.
      EXPECT_EQ(value_of(r.param.get(), "npsurf"), "0");
      EXPECT_TRUE(r.lines->err.empty());
    }
    {
      PeriodicRun r =
          periodic_run({"npsurf=1", "PS_IDs=3,4", kIdentity, "PS_XPS0s=10,0,0"}, "Grid_BC_Flag=-1,0,2,1");
      // With flags 2 and 1 only one side of the pair meets the layers, which is refused, although
      // two sides flagged 1 are accepted. The error flag goes on the faces of surface 4 alone.
      EXPECT_EQ(r.status, 200701);
      EXPECT_TRUE(
          r.lines->has_err("*** ERROR 200701 : periodic surfaces must be BL intersecting surfaces ***"));
      for (INT_ f = 1; f <= r.grid->nbface; ++f)
        if (r.grid->idibf[f] == 4) {
          ASSERT_EQ(r.grid->ierribf[f], -1);
        } else if (r.grid->idibf[f] == 3) {
          ASSERT_EQ(r.grid->ierribf[f], 0);
        }
    }
  });
}

// The partner map of the ±x sides straight from the pairing.
TEST(Kibo3Periodic, EveryBoundaryCurveNodeIsPaired)
{
  volume_fixtures::Surface s = periodic_surface();
  INT_ *neighbours = nullptr;
  std::vector<INT_> mark(s.nbface + 1, 0);
  ASSERT_EQ(ru3_ibfibf2(0, 0, 1, 0, s.nbface, nullptr, s.inibf.data(), nullptr, nullptr, &neighbours,
                        mark.data(), s.x.data()),
            0);
  // The neighbour array was allocated by the call above; the owner releases it even when a later
  // assertion leaves the test.
  ug_unique_ptr<INT_> own(neighbours);
  const INT_ np = 3 * s.nbface + 1;
  std::vector<INT_> ipoint(np + 1), ipsinb(s.nnode + 1), jpsinb(s.nnode + 1), err(s.nbface + 1);
  std::vector<double> dspoint(np + 1), xpoint(3 * (np + 1));
  const double tm[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The second pass pairs surface 3 with itself. It reuses the work arrays as the first pass left
  // them.
  for (const double shift : {10.0, 0.0}) {
    SCOPED_TRACE(shift);
    const INT_ ids[] = {3, shift == 0.0 ? 3 : 4};
    const double t[] = {shift, 0, 0};
    ASSERT_EQ(kibo3_jnbinbps(s.nbface, s.nnode, 100, 1, neighbours, s.idibf.data(), ids, err.data(), 1.0,
                             ipoint.data(), s.inibf.data(), ipsinb.data(), jpsinb.data(), dspoint.data(), tm,
                             s.x.data(), xpoint.data(), t),
              0);
    INT_ paired = 0;
    for (INT_ n = 1; n <= s.nnode; ++n) {
      const double *p = &s.x[3 * n];
      // Only nodes on the rim of the -x side count; its centre node (-5, 0, 0) is left out.
      const bool curve = p[0] == -5.0 && (std::fabs(p[1]) == 5.0 || std::fabs(p[2]) == 5.0);
      if (!curve)
        continue;
      ++paired;
      const INT_ c = jpsinb[n];
      // Stops before a zero or negative partner is used as an index into the coordinates.
      ASSERT_GT(c, 0) << n;
      EXPECT_EQ(s.x[3 * c], p[0] + shift);
      EXPECT_EQ(s.x[3 * c + 1], p[1]);
      EXPECT_EQ(s.x[3 * c + 2], p[2]);
      // The child points back to its parent with a negative sign. With shift 0 the partner has the
      // node's own coordinates, so c is n itself and the entry stays positive.
      EXPECT_EQ(jpsinb[c], shift == 0.0 ? n : -n);
      EXPECT_EQ(ipsinb[n], 1);
    }
    // The side has 3 by 3 nodes, and all but the centre lie on the rim: 9 - 1 = 8. The count also
    // keeps the test from passing when the loop selects no node.
    EXPECT_EQ(paired, 8);
  }
}

} // namespace
