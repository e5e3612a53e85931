// The input-surface check on whole surfaces: flags and codes from the lists,
// quads into trias, transparent faces, the check's refusal of an open
// surface, and the record it leaves.
#include "dftr3.h"
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "molv3_src.h"
#include "tet_grid_fixtures.h"
#include "ug_param_test_util.h"
#include "volume_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// A surface handed to the check the way the pipeline hands it: the caller's
// arrays in a grid record, then molv3_chki. Frees everything at the end.
struct Molv3ChkiRun {
  ParamPtr param;
  INT_ nquad = 0;
  INT_ *iniq = nullptr;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *ierribf = nullptr, *inibf = nullptr, *iniel = nullptr;
  INT_ *irfibf = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr, *x = nullptr;
  double *dfsrc = nullptr, *xsrc = nullptr;
  MOLV3_GG_Struct *gg = nullptr;
  MOLV3_Work_Struct *work = nullptr;

  Molv3ChkiRun(const volume_fixtures::Surface &s, const std::vector<std::string> &words,
               const std::vector<std::array<double, 4>> &sources = {})
  {
    Argv a(words);
    UG_Param_Struct *p = nullptr;
    EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &p), 0);
    param.reset(p);
    INT_ e = 0;
    const INT_ nf = s.nbface + s.nquad;
    ibcibf = copy(s.ibcibf, nf + 1);
    idibf = copy(s.idibf, nf + 1);
    irfibf = copy(s.irfibf, nf + 1);
    inibf = copy(s.inibf, 3 * (s.nbface + 1));
    nquad = s.nquad;
    if (nquad > 0)
      iniq = copy(s.iniq, 4 * (nquad + 1));
    x = ug_alloc_array<double>(&e, ug_entries(s.nnode + 1, 3));
    std::copy(s.x.begin(), s.x.end(), x);
    df = ug_alloc_array<double>(&e, ug_entries(s.nnode + 1));
    std::fill(df, df + s.nnode + 1, 0.0);
    const INT_ nsrc = static_cast<INT_>(sources.size());
    if (nsrc > 0) {
      dfsrc = ug_alloc_array<double>(&e, ug_entries(nsrc + 1));
      xsrc = ug_alloc_array<double>(&e, ug_entries(nsrc + 1, 3));
      for (INT_ i = 1; i <= nsrc; ++i) {
        const auto &q = sources[static_cast<std::size_t>(i - 1)];
        std::copy(q.begin(), q.begin() + 3, xsrc + 3 * i);
        dfsrc[i] = q[3];
      }
    }
    EXPECT_EQ(e, 0);
    EXPECT_EQ(molv3_malloc_gg(1, 0, s.nbface, 0, s.nnode, 0, 0, nsrc, ibcibf, idibf, &ierribf, inibf, &iniel,
                              nullptr, irfibf, nullptr, nullptr, &df, &df2, &met, &x, nullptr, nullptr,
                              nullptr, dfsrc, nullptr, xsrc, &gg, p),
              0);
    dfsrc = xsrc = nullptr; // the record's now
  }
  ~Molv3ChkiRun()
  {
    molv3_free_work(1, work);
    dftr3_eval_free();
    ug_free(iniq);
    if (gg) {
      for (INT_ *a : {gg->ibcibf, gg->idibf, gg->ierribf, gg->inibf, gg->irfibf, gg->iniel})
        ug_free(a);
      ug_free(gg->x);
      molv3_free_gg(1, 1, 1, 1, 1, gg);
    }
  }
  static INT_ *copy(const std::vector<INT_> &v, INT_ n)
  {
    INT_ e = 0;
    INT_ *a = ug_alloc_array<INT_>(&e, ug_entries(n));
    std::copy(v.begin(), v.begin() + n, a);
    return a;
  }
  int run(INT_ mode = 1, INT_ mmsg = 0)
  {
    return molv3_chki(mode, mmsg, &nquad, &iniq, nullptr, nullptr, gg, &work, param.get());
  }
  std::string value(const char *name) { return value_of(param.get(), name); }
  std::vector<INT_> faces(const INT_ *a) const { return std::vector<INT_>(a + 1, a + gg->nbface + 1); }
};

// Faces of the sphere in the box: sphere ID 1, box ID 2.
volume_fixtures::Surface molv3_chki_sphere_in_box()
{
  return volume_fixtures::sphere_in_box(1, 2);
}

TEST(VolumeInputCheckRun, SphereInTheBoxPasses)
{
  const volume_fixtures::Surface s = molv3_chki_sphere_in_box();
  // The progress heading (in a child: the messages keep process-wide state).
  run_in_child([&] {
    Molv3ChkiRun r(s, {});
    fixtures::CapturedLines lines;
    ASSERT_EQ(r.run(1, 1), 0);
    EXPECT_NE(
        std::find(lines.messages().begin(), lines.messages().end(), "MOLV3 IC : INPUT SURFACE GRID CHECK"),
        lines.messages().end());
  });
  Molv3ChkiRun r(s, {});
  fixtures::CapturedLines lines;
  ASSERT_EQ(r.run(1, 0), 0);
  EXPECT_TRUE(lines.errors().empty());
  const MOLV3_GG_Struct &g = *r.gg;
  EXPECT_EQ(g.nbface, s.nbface);
  EXPECT_EQ(g.nnodeb, s.nnode);
  EXPECT_EQ(g.nnode, s.nnode);
  EXPECT_EQ(g.nnodesrc, 0);
  ASSERT_NE(r.work, nullptr);
  EXPECT_EQ(r.work->type, MOLV3_WORK_CHECK);
  // The box of the boundary nodes, every node spaced, no face marked.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g.xbox_min[k], -5.0);
    EXPECT_EQ(g.xbox_max[k], 5.0);
  }
  for (INT_ i = 1; i <= g.nnodeb; ++i)
    EXPECT_GT(g.df[i], 0.0) << i;
  EXPECT_EQ(r.faces(g.ierribf), std::vector<INT_>(static_cast<std::size_t>(g.nbface), 0));
  // Still a closed surface.
  volume_fixtures::Surface out = s;
  out.inibf.assign(g.inibf, g.inibf + 3 * (g.nbface + 1));
  EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(out), 0);
  EXPECT_EQ(r.value("msource"), "0");
}

TEST(VolumeInputCheckRun, ModeZeroTouchesNothing)
{
  const volume_fixtures::Surface s = molv3_chki_sphere_in_box();
  Molv3ChkiRun r(s, {"Rec_IDs=1,"});
  const std::vector<INT_> irfibf = r.faces(r.gg->irfibf),
                          inibf(r.gg->inibf, r.gg->inibf + 3 * (s.nbface + 1));
  fixtures::CapturedLines lines;
  EXPECT_EQ(r.run(0, 2), 0);
  EXPECT_TRUE(lines.messages().empty());
  EXPECT_EQ(r.work, nullptr);
  EXPECT_EQ(r.faces(r.gg->irfibf), irfibf);
  EXPECT_EQ(std::vector<INT_>(r.gg->inibf, r.gg->inibf + 3 * (s.nbface + 1)), inibf);
  EXPECT_EQ(r.gg->df[1], 0.0);
}

TEST(VolumeInputCheckRun, FlagsAndCodesFromTheLists)
{
  const volume_fixtures::Surface s = molv3_chki_sphere_in_box();
  // The box's faces (ID 2) are frozen by a list of the sphere alone.
  {
    Molv3ChkiRun r(s, {"Rec_IDs=1,"});
    ASSERT_EQ(r.run(), 0);
    for (INT_ j = 1; j <= r.gg->nbface; ++j) {
      if (r.gg->idibf[j] == 2) {
        EXPECT_EQ(r.gg->irfibf[j], 7) << j;
      }
    }
    EXPECT_EQ(r.value("mrecrbf"), "1");
  }
  // Flag lists of unequal lengths leave the flags as without lists.
  std::vector<INT_> plain;
  {
    Molv3ChkiRun r(s, {});
    ASSERT_EQ(r.run(), 0);
    plain = r.faces(r.gg->irfibf);
  }
  {
    Molv3ChkiRun r(s, {"BC_IDs=1,2", "Rec_Flag=7,"});
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.faces(r.gg->irfibf), plain);
  }
  // With every face frozen nothing can be reconnected: mrecrbf turns off.
  {
    Molv3ChkiRun r(s, {"Rec_IDs=99,", "mrecrbf=1"});
    ASSERT_EQ(r.run(), 0);
    EXPECT_EQ(r.faces(r.gg->irfibf), std::vector<INT_>(static_cast<std::size_t>(s.nbface), 7));
    EXPECT_EQ(r.value("mrecrbf"), "0");
  }
}

TEST(VolumeInputCheckRun, LayerCodesWithoutLayersAreSolid)
{
  volume_fixtures::Surface s = molv3_chki_sphere_in_box();
  for (INT_ j = 1; j <= s.nbface; ++j)
    if (s.idibf[j] == 1)
      s.ibcibf[j] = -1;
  Molv3ChkiRun r(s, {});
  ASSERT_EQ(r.run(), 0);
  EXPECT_EQ(r.faces(r.gg->ibcibf), std::vector<INT_>(static_cast<std::size_t>(s.nbface), 1));
}

TEST(VolumeInputCheckRun, QuadsBecomeTriaPairs)
{
  const volume_fixtures::Surface s = volume_fixtures::cube_of_quads();
  Molv3ChkiRun r(s, {});
  ASSERT_EQ(r.run(), 0);
  const MOLV3_GG_Struct &g = *r.gg;
  EXPECT_EQ(r.nquad, 0);
  EXPECT_EQ(r.iniq, nullptr);
  ASSERT_EQ(g.nbface, 12);
  EXPECT_EQ(g.nnodeb, 8);
  ASSERT_NE(g.iqibf, nullptr);
  std::map<INT_, int> per_quad;
  for (INT_ j = 1; j <= g.nbface; ++j)
    ++per_quad[g.iqibf[j]];
  EXPECT_EQ(per_quad.size(), 6u);
  for (const auto &[q, n] : per_quad) {
    EXPECT_GE(q, 1);
    EXPECT_LE(q, 6);
    EXPECT_EQ(n, 2) << "quad " << q;
  }
  volume_fixtures::Surface out;
  out.nnode = 8;
  out.nbface = g.nbface;
  out.x.assign(g.x, g.x + 27);
  out.inibf.assign(g.inibf, g.inibf + 3 * (g.nbface + 1));
  EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(out), 0);
  EXPECT_NEAR(volume_fixtures::enclosed_volume(out), 1.0, 1e-12);
}

TEST(VolumeInputCheckRun, OpenSurfaceIsRefusedAtTheHole)
{
  const volume_fixtures::Surface s = volume_fixtures::cube_without_a_side();
  Molv3ChkiRun r(s, {});
  fixtures::CapturedLines lines;
  ASSERT_EQ(r.run(), 200308);
  EXPECT_EQ(lines.errors(),
            (std::vector<std::string>{"*** ERROR 200308 : boundary faces found without neighbor(s) ***",
                                      "*** there may be extra boundary faces unconnected ***",
                                      "*** or partially connected to surface ***",
                                      "*** there may be a hole in the boundary surface ***"}));
  // Marked: exactly the faces with an edge on the missing side (z = 1).
  const MOLV3_GG_Struct &g = *r.gg;
  for (INT_ j = 1; j <= g.nbface; ++j) {
    int top = 0;
    for (int k = 0; k < 3; ++k)
      top += g.x[3 * g.inibf[3 * j + k] + 2] == 1.0 ? 1 : 0;
    EXPECT_EQ(g.ierribf[j], top == 2 ? -1 : 0) << "face " << j;
  }
}

} // namespace

namespace
{

// The box [-5, 5]^3 (5 x 5 cells a side, ID 2) around a unit cube of code 3
// (ID 3) at the origin.
volume_fixtures::Surface molv3_chki_box_with_source_cube()
{
  std::set<std::array<int, 3>> cells;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 5; ++k)
        cells.insert({i, j, k});
  volume_fixtures::Surface s = volume_fixtures::voxel_surface(cells, 2.0, {-5, -5, -5}, 2);
  volume_fixtures::Surface cube = volume_fixtures::voxel_surface({{0, 0, 0}}, 1.0, {0, 0, 0}, 3);
  cube.flip();
  const INT_ first = s.nbface + 1;
  s.append(cube);
  for (INT_ j = first; j <= s.nbface; ++j)
    s.ibcibf[static_cast<std::size_t>(j)] = 3;
  return s;
}

TEST(VolumeInputCheckRun, TransparentFacesBecomeSources)
{
  const volume_fixtures::Surface s = molv3_chki_box_with_source_cube();
  auto is_cube_corner = [](const double *p) {
    for (int k = 0; k < 3; ++k)
      if (p[k] != 0.0 && p[k] != 1.0)
        return false;
    return true;
  };
  struct Case {
    const char *what;
    std::vector<std::string> words;
    INT_ nsrc;
  } cases[] = {
      {"sources inserted as nodes", {}, 8},
      {"sources driving the spacing field", {"meval=-2", "msource=2"}, 8},
      {"transparent faces deleted", {"mtransp=5"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Molv3ChkiRun r(s, c.words);
    fixtures::CapturedLines lines;
    ASSERT_EQ(r.run(1, 2), 0);
    EXPECT_TRUE(lines.errors().empty());
    const MOLV3_GG_Struct &g = *r.gg;
    // Only the box is left in the grid.
    EXPECT_EQ(g.nbface, 300);
    EXPECT_EQ(g.nnodeb, 152);
    EXPECT_EQ(g.nnode, 152);
    for (INT_ i = 1; i <= g.nnodeb; ++i)
      EXPECT_EQ(std::max({std::abs(g.x[3 * i]), std::abs(g.x[3 * i + 1]), std::abs(g.x[3 * i + 2])}), 5.0);
    for (const auto &l : lines.messages())
      printf("%s\n", l.c_str());
    ASSERT_EQ(g.nnodesrc, c.nsrc);
    EXPECT_EQ(g.nnodesrc2, c.nsrc);
    for (INT_ i = 1; i <= g.nnodesrc; ++i) {
      EXPECT_TRUE(is_cube_corner(g.xsrc + 3 * i)) << i;
      EXPECT_GT(g.dfsrc[i], 0.5) << i;
      EXPECT_LT(g.dfsrc[i], 2.0) << i;
    }
    if (c.nsrc == 0) {
      EXPECT_EQ(g.xsrc, nullptr);
      EXPECT_EQ(r.value("msource"), "0");
      continue;
    }
    const std::string kept = ug_sprintf("Checking Candidates: Accepted Src-Nodes=%10i", c.nsrc);
    if (r.value("msource") == "1") {
      EXPECT_EQ(std::count(lines.messages().begin(), lines.messages().end(), kept), 2);
    } else {
      // The evaluator refers to the record's source arrays and lowers the
      // spacing near them.
      EXPECT_EQ(dftr3_eval_check(), DFTR3_MODE_SOURCE);
      double *xs = nullptr, *u1 = nullptr, *u2 = nullptr, *dfs = nullptr;
      DFTR3_Met *met = nullptr;
      OTB_Struct *otb = nullptr;
      molv3_src_eval_get_data(&xs, &met, &u1, &u2, &dfs, &otb);
      EXPECT_EQ(xs, g.xsrc);
      EXPECT_EQ(dfs, g.dfsrc);
      INT_ hint = 0;
      double spacing = 10.0;
      ASSERT_EQ(dftr3_eval(&hint, &spacing, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, 0.5), 0);
      EXPECT_LT(spacing, 5.0);
      EXPECT_GT(spacing, 2.0);
    }
  }
}

// Runs prepare and step with the n-th allocation failing, for n = 1, 2, ...
// until step runs through; check sees the status and error text of each
// failed run.
void molv3_chki_fail_everywhere(const std::function<void()> &prepare, const std::function<int()> &step,
                                const std::function<void(int, const std::string &)> &check)
{
  for (long n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    prepare();
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    int status = 0;
    const CapturedOutput c = capture_output([&] { status = step(); });
    ug_fail_allocation_after(0);
    if (ug_injected_failure_count() == before) {
      EXPECT_EQ(status, 0) << c.err;
      return;
    }
    check(status, c.err);
  }
  ADD_FAILURE() << "the allocations never ran out";
}

TEST(VolumeInputCheckRun, AllocationFailureAtEveryPoint)
{
  // Quads to split, sources to convert, check and evaluate: every failure is
  // reported with its number and returned, and nothing leaks. (The
  // evaluator's failure is reported by the bins, then as the spacing field's
  // 2317.)
  struct Case {
    volume_fixtures::Surface s;
    std::vector<std::string> words;
  } cases[] = {
      {volume_fixtures::cube_of_quads(), {}},
      {molv3_chki_box_with_source_cube(), {}},
      {molv3_chki_box_with_source_cube(), {"meval=-2", "msource=2"}},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Molv3ChkiRun> r;
    molv3_chki_fail_everywhere(
        [&] { r = std::make_unique<Molv3ChkiRun>(c.s, c.words); }, [&] { return r->run(); },
        [&](int status, const std::string &err) {
          EXPECT_GT(status, 0);
          EXPECT_EQ(err.rfind("*** ERROR ", 0), 0u) << err;
          EXPECT_NE(err.find(ug_sprintf("*** ERROR %d : ", status)), std::string::npos) << err;
        });
  }
}

// The boundary metric of a layer run over the sphere in the box.
TEST(VolumeInputCheckRun, BoundaryMetricOfLayerRuns)
{
  const volume_fixtures::Surface s = molv3_chki_sphere_in_box();
  struct Case {
    std::vector<std::string> words;
    bool metric, df2;
  } cases[] = {{{}, false, false}, {{"mmetblbl=1"}, true, false}, {{"mmetblbl=2"}, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words.empty() ? "off" : c.words[0]);
    Molv3ChkiRun r(s, c.words);
    ASSERT_EQ(r.run(), 0);
    MOLV3_GG_Struct &g = *r.gg;
    std::vector<double> ds(static_cast<std::size_t>(g.mnode) + 1, 0.01);
    ASSERT_EQ(molv3_trblbl(0, g.nbface, g.nnode, g.mnode, g.ibcibf, g.iqibf, g.irfibf, g.inibf, g.df,
                           ds.data(), &g.df2, g.x, &g.met, r.param.get()),
              0);
    EXPECT_EQ(g.met != nullptr, c.metric);
    EXPECT_EQ(g.df2 != nullptr, c.df2);
    if (c.metric) {
      EXPECT_EQ(r.value("mmet"), c.df2 ? "2" : "1");
      for (INT_ i = 1; i <= g.nnodeb; ++i) {
        const double *m = g.met + 6 * i;
        EXPECT_GT(m[0], 0.0) << i;
        EXPECT_GT(m[3], 0.0) << i;
        EXPECT_GT(m[5], 0.0) << i;
      }
    }
    if (c.df2) {
      for (INT_ i = 0; i <= g.nnode; ++i)
        EXPECT_EQ(g.df2[i], 0.0);
    }
  }
  // Out of memory: 100109, the arrays as they were.
  Molv3ChkiRun r(s, {"mmetblbl=2"});
  ASSERT_EQ(r.run(), 0);
  MOLV3_GG_Struct &g = *r.gg;
  molv3_chki_fail_everywhere(
      [] {},
      [&] {
        return molv3_trblbl(0, g.nbface, g.nnode, g.mnode, g.ibcibf, g.iqibf, g.irfibf, g.inibf, g.df,
                            nullptr, &g.df2, g.x, &g.met, r.param.get());
      },
      [&](int status, const std::string &err) {
        if (status == 100109) {
          EXPECT_EQ(err, "*** ERROR 100109 : unable to allocate required memory ***\n");
        } else {
          EXPECT_GT(status, 0);
        }
      });
}

TEST(VolumeInputCheckRun, SecondRunSkipsTheFirstRunsSteps)
{
  // Mode 2 (after the boundary layers): no repair, no spacing, no sources.
  const volume_fixtures::Surface s = molv3_chki_sphere_in_box();
  Molv3ChkiRun r(s, {});
  ASSERT_EQ(r.run(2), 0);
  for (INT_ i = 1; i <= r.gg->nnodeb; ++i)
    EXPECT_EQ(r.gg->df[i], 0.0) << i;
  EXPECT_EQ(r.faces(r.gg->ierribf), std::vector<INT_>(static_cast<std::size_t>(s.nbface), 0));
}

TEST(VolumeInputCheckRun, LayerTransformationSources)
{
  // A box 10 x 1 x 1 of six quads, all growing layers: its long quads give
  // stretched sources. An evaluator set up before is set up again over the
  // grown arrays.
  volume_fixtures::Surface s = volume_fixtures::cube_of_quads();
  for (INT_ i = 1; i <= s.nnode; ++i)
    s.x[static_cast<std::size_t>(3 * i)] *= 10.0;
  for (const bool with_flag : {false, true}) {
    SCOPED_TRACE(with_flag);
    Molv3ChkiRun r(s, with_flag ? std::vector<std::string>{"mmetsrcb=1"} : std::vector<std::string>{});
    ASSERT_EQ(r.run(), 0);
    MOLV3_GG_Struct &g = *r.gg;
    for (INT_ j = 1; j <= g.nbface; ++j)
      g.ibcibf[j] = -1;
    // One source of the caller's, and an evaluator over it.
    INT_ e = 0;
    g.nnodesrc = 1;
    g.dfsrc = ug_alloc_array<double>(&e, 2);
    g.xsrc = ug_alloc_array<double>(&e, 6);
    g.dfsrc[1] = 0.5;
    std::fill(g.xsrc + 3, g.xsrc + 6, 0.5);
    ASSERT_EQ(molv3_src_eval_inl(0, 0, 0, 0, 10, 1, g.dfsrc, nullptr, 1.0, 1.2, 2.0, 0.8, 0, 0, 0, 0, g.xsrc),
              0);
    ASSERT_EQ(molv3_trsrcb(0, g.nbface, g.nnode, &g.nnodesrc, g.ibcibf, g.iqibf, g.irfibf, g.inibf, nullptr,
                           g.x, &g.dfsrc, &g.xsrc, &g.metsrc, r.param.get()),
              0);
    double *xs = nullptr, *u1 = nullptr, *u2 = nullptr, *dfs = nullptr;
    DFTR3_Met *met = nullptr;
    OTB_Struct *otb = nullptr;
    molv3_src_eval_get_data(&xs, &met, &u1, &u2, &dfs, &otb);
    if (!with_flag) {
      EXPECT_EQ(g.nnodesrc, 1);
      EXPECT_EQ(g.metsrc, nullptr);
      EXPECT_EQ(r.value("msource"), "0"); // as the check left it: no sources then
    } else {
      EXPECT_GT(g.nnodesrc, 1);
      ASSERT_NE(g.metsrc, nullptr);
      EXPECT_EQ(r.value("msource"), "2");
      EXPECT_EQ(r.value("mmet"), "2");
      // The caller's source got the isotropic metric of its spacing.
      EXPECT_DOUBLE_EQ(g.metsrc[6], 4.0);
      EXPECT_EQ(g.metsrc[7], 0.0);
      // The evaluator holds the grown arrays, with their metrics.
      EXPECT_EQ(xs, g.xsrc);
      EXPECT_EQ(dfs, g.dfsrc);
      EXPECT_EQ(met, reinterpret_cast<DFTR3_Met *>(g.metsrc));
      // Each new source sits at a face centre with a stretched metric.
      for (INT_ i = 2; i <= g.nnodesrc; ++i) {
        const double *m = g.metsrc + 6 * i;
        EXPECT_GT(std::max({m[0], m[3], m[5]}), 1.5 * std::min({m[0], m[3], m[5]})) << i;
      }
    }
    (void)molv3_src_eval_free();
  }
}

} // namespace
