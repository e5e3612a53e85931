// The input check (task 1) straight through the boundary-layer entry on the
// sphere in the box: statuses, exact lines, flagged faces and the values
// written back, row by row.
#include "bl1.h"
#include "bl_run.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Runs task 1 on a freshly built grid and compares what comes back with fixed expectations. Each
// test puts together a word list, usually kCheckBl with extras from check_with, and hands it to
// check_run, which parses it into a registry, lets an optional hook change grid or registry, and
// then runs the task. The returned CheckRun owns the registry, the grid and the collected lines,
// so the assertions read the state the task left behind. Runs share the library's message state
// within a process, which only the message test depends on and resets. Nodes and faces are
// numbered from 1.
struct CheckParamDeleter {
  void operator()(UG_Param_Struct *p) const { ug_free_param(p); }
};

// One task-1 run: the registry from the words, the grid changed by prepare.
struct CheckRun {
  // Stays -1 until the task has returned, so a run that never got that far cannot pass for status
  // 0.
  int status = -1;
  std::unique_ptr<UG_Param_Struct, CheckParamDeleter> param;
  std::unique_ptr<BlRunGrid> grid;
  std::unique_ptr<BlRunLines> lines;
  // Joins both streams for failure messages, errors after normal output with an "E: " prefix; the
  // order in which the two were interleaved is lost.
  std::string said() const
  {
    std::string s;
    for (const std::string &t : lines->out)
      s += t + "\n";
    for (const std::string &t : lines->err)
      s += "E: " + t + "\n";
    return s;
  }
  // Read after the run, this gives the registry's value as text with whatever the task wrote back,
  // not the word that was passed in.
  std::string value(const char *name) const { return value_of(param.get(), name); }
};

CheckRun check_run(const std::vector<std::string> &words,
                   const std::function<void(BlRunGrid &, UG_Param_Struct *)> &prepare = {},
                   const volume_fixtures::Surface &s = bl_run_surface(), INT_ mmsg = 0)
{
  CheckRun r;
  int status = 0;
  r.param.reset(bl_run_param(words, &status));
  // A non-fatal check: words the registry refuses mark the test failed, but the run goes on. A
  // test that expects a refusal has to call bl_run_param itself.
  EXPECT_EQ(status, 0);
  r.grid = std::make_unique<BlRunGrid>(s);
  if (prepare)
    prepare(*r.grid, r.param.get());
  // The collector is made after parsing and prepare, so its lines belong to the task alone.
  r.lines = std::make_unique<BlRunLines>();
  r.status = bl_run_task(*r.grid, mmsg, 1, r.param.get());
  return r;
}

// The two lists pair up by position: surface 1, the sphere, gets flag -1 and grows layers, surface
// 2, the box, gets 0. The last three settings give the first spacing through y+, so no explicit
// height is needed.
const std::vector<std::string> kCheckBl = {
    "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "blre=1e6", "refx=1", "-y+", "1"};

// Takes the words by value, so the shared kCheckBl stays as it is. The extras go last and in
// order, which keeps an option such as "-blds" next to its value.
std::vector<std::string> check_with(std::vector<std::string> words, const std::vector<std::string> &more)
{
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST(Kibo3Check, RefusalsBeforeAnythingIsBuilt)
{
  run_in_child([] {
    {
      // No layer mode: refused before any flag is set.
      CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0"});
      EXPECT_EQ(r.status, 711);
      EXPECT_TRUE(r.lines->has_err("*** ERROR 711 : BL/SL/SNS grid generation flag is not set ***"))
          << r.said();
      for (INT_ f = 1; f <= r.grid->nbface; ++f)
        ASSERT_EQ(r.grid->ibcibf[f], 1);
    }
    {
      // A layer mode is set this time, but neither -2 nor 0 marks a layer surface, so the run gets
      // past 711 and stops at 712.
      CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-2,0", "-bl"});
      EXPECT_EQ(r.status, 712);
      EXPECT_TRUE(r.lines->has_err(
          "*** ERROR 712 : no boundary faces were found with a grid BC set for BL/SL/SNS generation ***"))
          << r.said();
    }
    {
      CheckRun r = check_run(kCheckBl, [](BlRunGrid &g, UG_Param_Struct *) { g.nelem = 1; });
      EXPECT_EQ(r.status, 705);
      EXPECT_TRUE(r.lines->has_err(
          "*** ERROR 705 : input grid can not contain volume elements in BL/SL/SNS mode ***"))
          << r.said();
      // Both arrays are still null, so the refusal comes before any spacing or thickness is
      // allocated.
      EXPECT_EQ(r.grid->ds, nullptr);
      EXPECT_EQ(r.grid->del, nullptr);
    }
    for (INT_ code : {11, 14}) {
      // The format is set in the registry after parsing, and the error line must repeat the same
      // code.
      CheckRun r = check_run(
          kCheckBl, [code](BlRunGrid &, UG_Param_Struct *p) { ug_set_int_param("mpfrmt", code, p); });
      EXPECT_EQ(r.status, 706);
      EXPECT_TRUE(r.lines->has_err(ug_sprintf(
          "*** ERROR 706 : MESH output (mpfrmt=%i) is not available for boundary-layer grids ***", code)))
          << r.said();
      EXPECT_EQ(r.grid->ds, nullptr);
    }
    {
      // A spacing that is no number is refused by the registry, before any task.
      int status = 0;
      UG_Param_Struct *p = nullptr;
      const CapturedOutput out = capture_output([&] {
        p = bl_run_param(check_with(kCheckBl, {"-blds", "nan"}), &status);
      });
      EXPECT_EQ(status, 410) << out.out << out.err;
      EXPECT_EQ(p, nullptr);
    }
  });
}

TEST(Kibo3Check, LevelCountsAndElementCombination)
{
  run_in_child([] {
    struct Case {
      std::vector<std::string> more;
      // Expected values are compared as text, so the written form matters as well as the number.
      std::vector<std::pair<const char *, const char *>> values;
    } cases[] = {
        {{"nbl=5", "nbld=3"}, {{"nbl", "6"}, {"nbld", "7"}}},
        {{"nbl=5", "nbld=100"}, {{"nbl", "6"}, {"nbld", "101"}}},
        {{"mblelc=2", "mquadp=1"}, {{"mblelc", "1"}, {"mquadp", "0"}}},
        {{"-open", "mrevbl=1"}, {{"mopen", "1"}, {"mrevbl", "0"}}},
        {{"angblqmax=170", "angblqmaxd=160"}, {{"angblqmax", "160"}}},
        {{"cblnrchkbf=5", "cblmnr=0.5"}, {{"cblnrchkbf", "0.5"}, {"cblmnrmin", "0.25"}}},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.more.front());
      CheckRun r = check_run(check_with(kCheckBl, c.more));
      ASSERT_EQ(r.status, 0) << r.said();
      for (const auto &[name, value] : c.values)
        EXPECT_EQ(r.value(name), value) << name;
    }
    // Structured layers take the structured-layer limits and spacing.
    CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-sl", "angslqmax=150", "angslqmaxd=170"});
    ASSERT_EQ(r.status, 0) << r.said();
    EXPECT_EQ(r.value("angblqmax"), "150");
    EXPECT_EQ(r.value("angblqmaxd"), "170");
    EXPECT_EQ(r.value("iblri"), "0");
    EXPECT_EQ(r.value("nbldiff"), "1");
    EXPECT_EQ(r.value("cdfrblm"), "1.2");
    // No spacing was given, yet each node has a positive one: the structured mode supplies its
    // own, where plain -bl without a source ends with 701.
    for (INT_ n = 1; n <= r.grid->nnode; ++n)
      ASSERT_GT(r.grid->ds[n], 0.0) << n;
  });
}

TEST(Kibo3Check, OpenRegionWithReversedNormals)
{
  run_in_child([] {
    // An untouched surface to compare with, since the task turns the faces of the run's own grid
    // in place.
    const volume_fixtures::Surface s = bl_run_surface();
    CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,2", "-revbl", "-bl", "-y+", "1", "refx=1"},
                           [](BlRunGrid &g, UG_Param_Struct *) {
                             g.irfibf[1] = 2;
                             g.irfibf[2] = 3;
                             g.irfibf[3] = 6;
                           });
    ASSERT_EQ(r.status, 0) << r.said();
    EXPECT_EQ(r.value("mrevbl"), "1");
    const BlRunGrid &g = *r.grid;
    ASSERT_EQ(g.nbface, s.nbface);
    // Node 1 stays and nodes 2 and 3 change places, so (a, b, c) becomes (a, c, b) and the normal
    // flips. This holds for the faces of both surfaces, not just the one with layers.
    for (INT_ f = 1; f <= g.nbface; ++f) {
      ASSERT_EQ(g.inibf[3 * f], s.inibf[3 * f]) << f;
      ASSERT_EQ(g.inibf[3 * f + 1], s.inibf[3 * f + 2]) << f;
      ASSERT_EQ(g.inibf[3 * f + 2], s.inibf[3 * f + 1]) << f;
    }
    // The codes of a face follow its swapped nodes: 2 becomes 4 and 3 becomes 5, while 6 is
    // unchanged.
    EXPECT_EQ(g.irfibf[1], 4);
    EXPECT_EQ(g.irfibf[2], 5);
    EXPECT_EQ(g.irfibf[3], 6);
  });
}

TEST(Kibo3Check, HeightsAndThicknessesFromTheirSources)
{
  run_in_child([] {
    // The spacing expected from blre=1e6, refx=1 and y+ = 1, computed by the library's own
    // relation so that it can be compared exactly.
    const double y1 = bl1_y_yp(2, 1e6, 1.0, 1.0);
    {
      // Per-surface spacing; the box surface gets none of its own.
      CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "BL_DS=0.001,0"});
      ASSERT_EQ(r.status, 0) << r.said();
      for (INT_ f = 1; f <= r.grid->nbface; ++f)
        if (r.grid->idibf[f] == 1) {
          ASSERT_EQ(r.grid->ds[r.grid->inibf[3 * f]], 0.001);
        }
      // Comes out as 1 when the per-surface list is used and 0 when it is ignored, as the next
      // case shows.
      EXPECT_EQ(r.value("mblidsmth"), "1");
    }
    {
      // A list of another length than BC_IDs is ignored.
      CheckRun r = check_run(check_with(kCheckBl, {"BL_DS=0.001,0.002,0.003"}));
      ASSERT_EQ(r.status, 0) << r.said();
      EXPECT_EQ(r.grid->ds[1], y1);
      EXPECT_EQ(r.value("mblidsmth"), "0");
    }
    {
      // Given heights stand; the global one only fills an empty array.
      CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-5"},
                             [](BlRunGrid &g, UG_Param_Struct *) {
                               INT_ error = 0;
                               // One slot more than there are nodes, because node numbers start at
                               // 1.
                               g.ds = ug_alloc_array<double>(&error, g.nnode + 1);
                               for (INT_ n = 0; n <= g.nnode; ++n)
                                 g.ds[n] = 5e-4;
                             });
      ASSERT_EQ(r.status, 0) << r.said();
      EXPECT_EQ(r.grid->ds[1], 5e-4);
    }
    {
      // No flat-plate relations: the global height alone.
      CheckRun r =
          check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "mbltype=0", "-blds", "2e-4", "-y+", "1"});
      ASSERT_EQ(r.status, 0) << r.said();
      for (INT_ n = 1; n <= r.grid->nnode; ++n)
        ASSERT_EQ(r.grid->ds[n], 2e-4);
    }
    {
      // The thickness is cut to the grid's extent.
      CheckRun r = check_run(check_with(kCheckBl, {"-bldel", "100"}));
      ASSERT_EQ(r.status, 0) << r.said();
      for (INT_ n = 1; n <= r.grid->nnode; ++n)
        ASSERT_EQ(r.grid->del[n], 10.0);
    }
    {
      // Reference length from the flow direction: the sphere spans 2.
      CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-y+", "1", "vx=1", "-blcheck"});
      // No refx is given. The flow runs along x and the sphere reaches from -1 to 1, so the length
      // is 2; the larger box does not count.
      ASSERT_EQ(r.status, 0) << r.said();
      EXPECT_TRUE(r.lines->has_out("BL Parameters  : -refx (refx)          =                   2"))
          << r.said();
    }
    // Two ways to the same error: no source for a spacing at all, and a given one that is far too
    // small.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl"},
          std::vector<std::string>{"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-20"}}) {
      CheckRun r = check_run(words);
      EXPECT_EQ(r.status, 701);
      EXPECT_TRUE(r.lines->has_err("*** ERROR 701 : initial normal spacing less than tolerance ***"))
          << r.said();
    }
  });
}

TEST(Kibo3Check, SpecifiedNormalSpacing)
{
  run_in_child([] {
    struct Case {
      std::vector<std::string> more;
      int status;
      const char *line;
    } cases[] = {
        {{"-snss", "0,1e-3,3e-3"}, 0, nullptr},
        {{"-snss", "0,1e-3,0,2e-3", "-snsi", "1,1,1,2"}, 0, nullptr},
        {{"-snss", "0,1e-3", "-snsi", "2,1"},
         718,
         "*** ERROR 718 : error setting specified normal spacing data ***"},
        {{"-snss", "1e-3,2e-3"}, 709, "*** ERROR 709 : error setting specified normal spacing data ***"},
        {{"-snss", "0,1e-20"}, 707, "*** ERROR 707 : error setting specified normal spacing data ***"},
        {{"-snss", "0,1e-3,0", "-snsi", "1,1,1,2"},
         707,
         "*** ERROR 707 : error setting specified normal spacing data ***"},
        {{"-sns"},
         717,
         "*** ERROR 717 : error getting specified normal spacing data from parameter structure ***"},
    };
    for (const Case &c : cases) {
      // Labels the case by its second word, the list itself; with a single word, 1 % 1 is 0 and
      // the first word is used instead of reading past the end.
      SCOPED_TRACE(c.more[1 % c.more.size()]);
      // No -bl here: the spacing options choose the layer mode themselves, or the run would end
      // with 711.
      CheckRun r = check_run(check_with({"BC_IDs=1,2", "Grid_BC_Flag=-1,0"}, c.more));
      EXPECT_EQ(r.status, c.status) << r.said();
      if (c.line) {
        EXPECT_TRUE(r.lines->has_err(c.line)) << r.said();
      }
      if (c.status == 0) {
        EXPECT_EQ(r.value("iblri"), "0");
      }
    }
  });
}

TEST(Kibo3Check, MessagesOnceAndAgainAfterAFailure)
{
  run_in_child([] {
    for (INT_ mmsg : {1, -1}) {
      SCOPED_TRACE(mmsg);
      // Clears the record of what has been printed. Without it the second pass would start after a
      // successful run and its first banner would be missing.
      kibo3_message(-999, 0, 0);
      const auto banners = [](const CheckRun &r) {
        int n = 0;
        for (const std::string &l : r.lines->out)
          n += l == "KIBO3    : KIBO3 LIBRARY" ? 1 : 0;
        return n;
      };
      const auto headings = [](const CheckRun &r) {
        int n = 0;
        for (const std::string &l : r.lines->out)
          n += l == "KIBO3 BLC: BL BOUNDARY CONDITIONS CHECK" ? 1 : 0;
        return n;
      };
      // The order of the four runs matters: the first prints the banner, the second stays quiet,
      // the third fails, and that failure makes the fourth print it again. With mmsg -1 the banner
      // still appears but the heading does not.
      CheckRun a = check_run(kCheckBl, {}, bl_run_surface(), mmsg);
      ASSERT_EQ(a.status, 0) << a.said();
      EXPECT_EQ(banners(a), 1) << a.said();
      EXPECT_EQ(headings(a), mmsg == 1 ? 1 : 0) << a.said();
      CheckRun b = check_run(kCheckBl, {}, bl_run_surface(), mmsg);
      EXPECT_EQ(banners(b), 0) << b.said();
      CheckRun c = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0"}, {}, bl_run_surface(), mmsg);
      EXPECT_EQ(c.status, 711);
      CheckRun d = check_run(kCheckBl, {}, bl_run_surface(), mmsg);
      EXPECT_EQ(banners(d), 1) << d.said();
    }
  });
}

TEST(Kibo3Check, OpenRegionKeepsOnlyTheLayerSurface)
{
  run_in_child([] {
    CheckRun r = check_run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-open2", "-bl", "-y+", "1", "refx=1"});
    ASSERT_EQ(r.status, 0) << r.said();
    const BlRunGrid &g = *r.grid;
    // The box is gone and the sphere is still closed: for a closed triangulated sphere the nodes
    // number 1280 / 2 + 2 = 642, so no unused node is left over.
    EXPECT_EQ(g.nbface, 1280);
    EXPECT_EQ(g.nnode, 642);
    const double y = bl1_y_yp(2, 1e6, 1.0, 1.0);
    for (INT_ f = 1; f <= g.nbface; ++f) {
      ASSERT_EQ(g.idibf[f], 1);
      ASSERT_EQ(g.ibcibf[f], -1);
      // Each corner must lie on the unit sphere, which fails if faces and coordinates were not
      // renumbered together when the box's nodes went.
      for (INT_ k = 0; k < 3; ++k) {
        const double *p = g.x + 3 * g.inibf[3 * f + k];
        ASSERT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0, 1e-12);
      }
    }
    for (INT_ n = 1; n <= g.nnode; ++n)
      ASSERT_EQ(g.ds[n], y) << n;
  });
}

} // namespace
