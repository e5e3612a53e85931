// The volume mesher's drivers: which road a run takes, where it stops, what
// the boundary-layer mesher (recording fakes in its slots) is asked to do and
// sees of the parked isotropic grid, and that no temporary data outlive a
// run. Each run is made in a child process: the message state, the slots
// and the temporary-file registry are process-wide.
#include "molv3_driver_fixture.h"
#include "molv3_run_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

using volume_fixtures::Surface;

// One tetrahedron given as a volume grid (its four faces outward-wound as
// the boundary of the domain inside it).
Surface molv3_drv_one_tet()
{
  Surface s;
  s.add_node(0, 0, 0);
  s.add_node(1, 0, 0);
  s.add_node(0, 1, 0);
  s.add_node(0, 0, 1);
  s.add_tria(1, 2, 3, 1);
  s.add_tria(1, 4, 2, 1);
  s.add_tria(2, 4, 3, 1);
  s.add_tria(1, 3, 4, 1);
  return s;
}

struct Molv3DrvCase {
  const char *what;
  std::vector<std::string> words;
  int status;
  std::vector<std::string> calls; // of the boundary-layer fakes
  std::string error;              // a line the run must print to stderr ("" none)
  bool generator = true;          // the boundary-layer generator slot filled
  bool bl_table = true;           // the boundary-layer table slot filled
  bool core_table = false;        // the core table slot filled (no core mesher)
  enum Input { Cube, Tet, Empty, Pyramid } input = Cube;
};

void molv3_drv_check(const Molv3DrvCase &c)
{
  Molv3FxSlots slots(c.generator, c.bl_table);
  molv3_fyx3_register_initialize_param(c.core_table ? molv3_fx_core_table : nullptr);
  Surface s = c.input == Molv3DrvCase::Tet ? molv3_drv_one_tet() : volume_fixtures::cube(1);
  if (c.input == Molv3DrvCase::Empty)
    s = Surface{};
  Molv3FxGrid g(s);
  if (c.input == Molv3DrvCase::Tet) {
    g.nelem = 1;
    g.iniel = molv3_fx_copy(std::vector<INT_>{0, 0, 0, 0, 1, 2, 3, 4});
  }
  if (c.input == Molv3DrvCase::Pyramid)
    g.nelemc5 = 1;
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run(c.words), c.status); });
  EXPECT_EQ(molv3_fx_calls(), c.calls);
  if (!c.error.empty()) {
    EXPECT_NE(out.err.find(c.error), std::string::npos) << out.err;
  }
  EXPECT_FALSE(molv3_fx_tmp_left());
  molv3_fyx3_register_initialize_param(nullptr);
}

TEST(VolumeDriver, RoadsAndStops)
{
  const Molv3DrvCase cases[] = {
      {"a pyramid in the input is refused before anything runs",
       {},
       100,
       {},
       "*** ERROR 100 : input grid can not contain pentahedral or hex elements ***",
       true,
       true,
       false,
       Molv3DrvCase::Pyramid},
      {"a surface without faces is refused",
       {},
       129,
       {},
       "*** ERROR 129 : input grid has no boundary faces ***",
       true,
       true,
       false,
       Molv3DrvCase::Empty},
      {"layers asked for without a boundary-layer generator",
       {"mbl=1"},
       127,
       {},
       "*** ERROR 127 : boundary layers requested but no boundary-layer mesher is registered ***",
       false},
      {"a core asked for without a core mesher",
       {"m_fyx=1"},
       128,
       {},
       "*** ERROR 128 : interior core requested but no interior-core mesher is registered ***",
       true,
       true,
       true},
      {"a plain surface run goes through", {}, 0, {}, ""},
      {"a background-grid run takes no layers", {"mbackgen=1", "mbl=1"}, 0, {}, ""},
      {"a volume grid takes the plain road even with layers asked for",
       {"mbl=1"},
       0,
       {},
       "",
       true,
       true,
       false,
       Molv3DrvCase::Tet},
      {"the layer check alone", {"mbl=1", "mblchki=1"}, 0, {"kibo3 1"}, ""},
      {"layers: the check, the layers, the remaining region, the merge",
       {"mbl=1"},
       0,
       {"kibo3 1", "kibo3 2", "kibo3 3"},
       ""},
      {"an open layer region goes straight to the merge",
       {"mbl=1", "mopen=1"},
       0,
       {"kibo3 1", "kibo3 2", "kibo3 3"},
       ""},
  };
  for (const Molv3DrvCase &c : cases) {
    SCOPED_TRACE(c.what);
    run_in_child([&] { molv3_drv_check(c); });
  }
}

TEST(VolumeDriver, AVolumeGridTakesItsSpacingFromItself)
{
  run_in_child([] {
    Molv3FxSlots slots;
    Argv a({"mbl=1", "msource=1", "cdf_vol=2", "cdf=1.5"});
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(molv3_setup_param(0, a.argc, a.get(), &raw), 0);
    ParamPtr p(raw);
    Molv3FxGrid g(molv3_drv_one_tet());
    g.nelem = 1;
    g.iniel = molv3_fx_copy(std::vector<INT_>{0, 0, 0, 0, 1, 2, 3, 4});
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(molv3_fx_run2(g, p.get()), 0); });
    EXPECT_EQ(molv3_fx_calls(), std::vector<std::string>{});
    // No layers, the node spacing of the grid itself scaled by cdf_vol, no
    // sources of the input, every interior node checked against the nodes.
    for (auto [name, value] : {std::pair{"mbl", "0"},
                               {"mdf", "1"},
                               {"msource", "0"},
                               {"cdf", "2"},
                               {"mdse", "0"},
                               {"mfchkn", "1"}}) {
      EXPECT_EQ(value_of(p.get(), name), value) << name;
    }
    // The layer spacing is not needed on this road.
    EXPECT_EQ(g.ds, nullptr);
    EXPECT_EQ(g.del, nullptr);
  });
}

// Stands in for the extraction and the glue, which a refused core never
// reaches.
void molv3_drv_never_called() {}

// A core mesher that refuses: the road reaches it after the search grid.
int molv3_drv_core_refuses(INT_, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *, INT_ *,
                           INT_ *, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **,
                           INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, INT_ **, double **,
                           double **, double **, double **, UG_Param_Struct *)
{
  return ug_error(2500, "core refused");
}

TEST(VolumeDriver, TheCoreRoad)
{
  struct Case {
    const char *what;
    std::vector<std::string> words;
    std::vector<std::string> calls;
  } cases[] = {
      {"the whole domain", {"m_fyx=1", "mblelc=2", "-quadp"}, {}},
      {"the region the layers left", {"m_fyx=1", "mbl=1", "mblelc=2", "-quadp"}, {"kibo3 1", "kibo3 2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_in_child([&] {
      Molv3FxSlots slots;
      molv3_fyx3_register_mesh_generator(molv3_drv_core_refuses);
      const auto never = reinterpret_cast<void (*)()>(&molv3_drv_never_called);
      molv3_fyx3_register_extract_surf(reinterpret_cast<MOLV3_FYX3_Extract_Surf>(never));
      molv3_fyx3_register_glue(reinterpret_cast<MOLV3_FYX3_Glue>(never));
      molv3_fyx3_register_initialize_param(molv3_fx_core_table);
      Argv a(c.words);
      UG_Param_Struct *raw = nullptr;
      ASSERT_EQ(molv3_setup_param(0, a.argc, a.get(), &raw), 0);
      ParamPtr p(raw);
      Molv3FxGrid g(volume_fixtures::cube(1));
      const CapturedOutput out = capture_output([&] { EXPECT_EQ(molv3_fx_run2(g, p.get()), 2500); });
      EXPECT_NE(out.err.find("*** ERROR 2500 : core refused ***"), std::string::npos) << out.err;
      EXPECT_EQ(molv3_fx_calls(), c.calls);
      // The core takes no pyramids, and prisms at most.
      EXPECT_EQ(value_of(p.get(), "mquadp"), "0");
      EXPECT_EQ(value_of(p.get(), "mblelc"), "1");
      EXPECT_EQ(g.del, nullptr);
      // The surface comes back without elements.
      EXPECT_EQ(g.nelem, 0);
      EXPECT_EQ(g.nbface, 12);
      molv3_fyx3_register_mesh_generator(nullptr);
      molv3_fyx3_register_extract_surf(nullptr);
      molv3_fyx3_register_glue(nullptr);
      molv3_fyx3_register_initialize_param(nullptr);
    });
  }
}

TEST(VolumeDriver, AFailedLayerTaskEndsTheRun)
{
  for (int task : {1, 2, 3}) {
    SCOPED_TRACE(task);
    run_in_child([&] {
      Molv3FxSlots slots;
      molv3_fx_log().fail_task = task;
      molv3_fx_log().fail_status = 2001;
      Molv3FxGrid g(volume_fixtures::cube(1));
      const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"mbl=1", "mopen=1"}), 2001); });
      std::vector<std::string> calls;
      for (int t = 1; t <= task; ++t)
        calls.push_back("kibo3 " + std::to_string(t));
      EXPECT_EQ(molv3_fx_calls(), calls);
      EXPECT_FALSE(molv3_fx_tmp_left());
    });
  }
}

TEST(VolumeDriver, TheMergeReadsTheParkedGrid)
{
  run_in_child([] {
    Molv3FxSlots slots;
    const Surface s = volume_fixtures::cube(2);
    Molv3FxGrid g(s);
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"mbl=1", "mopen=1"}), 0); });
    const Molv3FxLog &log = molv3_fx_log();
    // The first coordinate chunk is exactly the boundary nodes, in order.
    ASSERT_EQ(log.x_chunk, g.nnode);
    ASSERT_EQ(log.x_first.size(), 3 * static_cast<std::size_t>(g.nnode));
    for (INT_ i = 1; i <= g.nnode; ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(log.x_first[3 * (i - 1) + k], g.x[3 * i + k]) << i;
    // An open region has no isotropic elements, but their data exist.
    EXPECT_EQ(log.iniel_items, 0);
    EXPECT_FALSE(molv3_fx_tmp_left());
  });
}

TEST(VolumeDriver, AGivenTemporaryFolderIsEmptiedAndRemoved)
{
  run_in_child([] {
    ScratchDir dir;
    Molv3FxSlots slots;
    Molv3FxGrid g(volume_fixtures::cube(1));
    const std::string words = "TMP_File_Dir=" + dir.file("tmp");
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"mbl=1", "mopen=1", words}), 0); });
    EXPECT_EQ(molv3_fx_log().x_chunk, g.nnode);
    EXPECT_TRUE(dir.empty()) << testing::PrintToString(dir.entries());
  });
}

TEST(VolumeDriver, BackgroundGridWithLengthScaleRatioIsRefused)
{
  run_in_child([] {
    Molv3FxGrid g(volume_fixtures::cube(1));
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"mbackgen=2", "mlsr=1"}), 125); });
    EXPECT_NE(out.err.find("*** ERROR 125 : can not use both mlsr=1 and -backgen2/mbackgen=2 ***\n"
                           "*** either create the background grid separately with -backgen ***\n"
                           "*** or do not use mlsr=1 ***\n"),
              std::string::npos)
        << out.err;
  });
}

TEST(VolumeDriver, SurfaceCheckOnly)
{
  run_in_child([] {
    // The banner is printed once per process: an earlier case of this
    // process may have had it.
    molv3_message(-999, 0, 0);
    const Surface s = volume_fixtures::sphere_in_box();
    Molv3FxGrid g(s);
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"-bcheck"}), 0); });
    EXPECT_EQ(g.nelem, 0);
    EXPECT_EQ(g.iniel, nullptr);
    EXPECT_NE(out.out.find("MOLV3    : MOLV3 LIBRARY\n"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("MOLV3 IC : INPUT SURFACE GRID CHECK\n"), std::string::npos) << out.out;
    const std::string prefix = "MOLV3 IC : Nodes, Elements   =";
    const std::size_t at = out.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out.out;
    std::istringstream counts(out.out.substr(at + prefix.size()));
    INT_ nodes = -1, elements = -1;
    counts >> nodes >> elements;
    EXPECT_EQ(nodes, s.nnode);
    EXPECT_EQ(elements, 0);
    EXPECT_EQ(out.err, "");
  });
}

TEST(VolumeDriver, ArraysKeptForTheCaller)
{
  // A successful run leaves the asked-for arrays in the store; a failed one
  // releases them.
  run_in_child([] {
    Molv3FxGrid g(volume_fixtures::cube(1));
    const CapturedOutput out = capture_output([&] {
      EXPECT_EQ(g.run({"-bcheck", "msave_ieliel=1", "msave_df=1"}), 0);
    });
    INT_ *ieliel = nullptr;
    double *df = nullptr, *met = nullptr;
    molv3_save_ieliel_get(&ieliel, &df, &met);
    EXPECT_NE(ieliel, nullptr);
    EXPECT_NE(df, nullptr);
    EXPECT_EQ(met, nullptr);
    molv3_save_ieliel_free();
  });
  run_in_child([] {
    // A surface that intersects itself: the run fails in the pipeline.
    Molv3FxGrid g(volume_fixtures::cube_with_a_node_pushed_through());
    int status = 0;
    const CapturedOutput out = capture_output([&] { status = g.run({"msave_ieliel=1", "msave_df=1"}); });
    EXPECT_NE(status, 0);
    INT_ *ieliel = nullptr;
    double *df = nullptr, *met = nullptr;
    molv3_save_ieliel_get(&ieliel, &df, &met);
    EXPECT_EQ(ieliel, nullptr);
    EXPECT_EQ(df, nullptr);
  });
}

TEST(VolumeDriver, LayersMeshInternalTransparentFacesAsSources)
{
  run_in_child([] {
    Molv3FxSlots slots;
    // A small closed internal surface inside the box.
    Surface s = volume_fixtures::cube(1, 4.0);
    Surface inner = volume_fixtures::cube(1, 1.0, 2);
    for (std::size_t k = 3; k < inner.x.size(); ++k)
      inner.x[k] += 1.5;
    s.append(inner);
    Molv3FxGrid g(s);
    for (INT_ f = 13; f <= g.nbface; ++f)
      g.ibcibf[f] = 6;
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"mbl=1", "mblchki=1"}), 0); });
    EXPECT_EQ(molv3_fx_log().bc6, 0) << out.err;
  });
}

TEST(VolumeDriver, ADebugCaseNameIsReplaced)
{
  run_in_child([] {
    ug_set_case_name(nullptr);
    Molv3FxGrid g(volume_fixtures::cube(1));
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({"-bcheck"}), 0); });
    std::string name;
    ug_case_name(name);
    EXPECT_EQ(name, ".MOLV3");
  });
}

TEST(VolumeDriver, KeptArraysAreNotReusedByTheNextRun)
{
  // The layer road runs the pipeline twice: the arrays the first run kept
  // belong to the store and must not be grown or freed by the second.
  run_in_child([] {
    Molv3FxSlots slots;
    Molv3FxGrid g(volume_fixtures::cube(1));
    const CapturedOutput out = capture_output([&] {
      EXPECT_EQ(g.run({"mbl=1", "msave_df=1", "msave_ieliel=1"}), 0);
    });
    EXPECT_EQ(molv3_fx_calls(), (std::vector<std::string>{"kibo3 1", "kibo3 2", "kibo3 3"}));
  });
}

TEST(VolumeDriver, AllocationFailuresLeakNothing)
{
  // Every counted allocation of a run fails in turn; the run ends with an
  // error or copes, and nothing is left behind (checked once at the end).
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-bcheck", "msave_df=1", "msave_ieliel=1"},
        std::vector<std::string>{"mbl=1", "mopen=1", "msave_df=1"}}) {
    SCOPED_TRACE(words[0]);
    run_in_child([&] {
      Molv3FxSlots slots;
      long n = 1;
      for (; n < 5000; ++n) {
        Argv a(words);
        UG_Param_Struct *raw = nullptr;
        ASSERT_EQ(molv3_setup_param(0, a.argc, a.get(), &raw), 0);
        ParamPtr p(raw);
        Molv3FxGrid g(volume_fixtures::cube(1));
        const long before = ug_injected_failure_count();
        int status = 0;
        const CapturedOutput out = capture_output([&] {
          ug_fail_allocation_after(n);
          status = molv3_fx_run2(g, p.get());
          ug_fail_allocation_after(0);
        });
        molv3_save_ieliel_free();
        EXPECT_FALSE(molv3_fx_tmp_left()) << n;
        if (ug_injected_failure_count() == before) {
          EXPECT_EQ(status, 0);
          break;
        }
      }
      EXPECT_GT(n, 5);
      EXPECT_LT(n, 5000);
    });
  }
}

TEST(VolumeDriver, WithoutTheCheckFlagTheRunGoesPastTheInitialGrid)
{
  run_in_child([] {
    Molv3FxGrid g(volume_fixtures::sphere_in_box());
    const CapturedOutput out = capture_output([&] { EXPECT_EQ(g.run({}), 0); });
    EXPECT_EQ(out.err.find("not built yet"), std::string::npos) << out.err;
  });
}

} // namespace
