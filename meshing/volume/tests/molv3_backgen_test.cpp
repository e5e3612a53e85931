// Background grids of the initial grid (mbackgen 1 to 5) through the driver
// and the pipeline, and the spacing-function file a run is asked for.
#include "dftr3.h"
#include "molv3_run_fixture.h"
#include "ru3_ugrid.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{

// Reads byte for byte, with no newline translation. A file that cannot be opened gives an empty
// string, not an error, so callers check the size or the content before using offsets.
std::string bg_slurp(const std::string &name)
{
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pipeline itself, for what the driver does not hand back (the exterior
// flag, the kept neighbours).
struct BgPipeline {
  Molv3FxGrid g;
  UG_Param_Struct *param = nullptr;
  // Starts at -1 so that a test expecting 0 also proves that the pipeline wrote it.
  INT_ mext = -1;
  INT_ *ieliel = nullptr, *iqibf = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr;
  int status = -1;

  // A failed setup is reported with EXPECT because gtest's ASSERT macros return from the function,
  // which a constructor does not allow.
  BgPipeline(const volume_fixtures::Surface &s, const std::vector<std::string> &words) : g(s)
  {
    Argv a(words);
    EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &param), 0);
  }
  // Arrays and counts go in by address, so the pipeline can replace them. A test that needs
  // sources must set them in g before this call. The result is only stored; each test asserts it
  // before reading anything else.
  void run()
  {
    status = molv3_grid_generator_i(0, 0, 1, &g.nbface, &g.nelem, &g.nelemc5, &mext, &g.nnode, &g.nquad,
                                    &g.nelembg, &g.nnodebg, &g.nnodesrc, &g.ibcibf, &g.idibf, &ieliel,
                                    &g.ierribf, &g.inibf, &g.iniel, &g.inielc5, &g.iniq, &iqibf, &g.irfibf,
                                    &g.ielielbg, &g.inielbg, &df, &df2, &met, &g.x, &g.del, &g.ds, &g.dfbg,
                                    &g.metbg, &g.xbg, &g.dfsrc, &g.metsrc, &g.xsrc, param);
  }
  ~BgPipeline()
  {
    molv3_save_ieliel_free();
    ug_free(iqibf);
    ug_free(df2);
    ug_free_param(param);
    dftr3_eval_free();
  }
  // The destructor frees raw pointers, so a copy would free iqibf, df2 and param a second time.
  BgPipeline(const BgPipeline &) = delete;
  BgPipeline &operator=(const BgPipeline &) = delete;
};

} // namespace

TEST(BackgroundGrid, FilesOfMode1)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
    Molv3FxGrid g(s);
    ASSERT_EQ(g.run({"mbackgen=1"}), 0);
    // The run stops with the background grid: no tetrahedra of its own.
    ASSERT_GT(g.nelembg, 0);
    ASSERT_GT(g.nnodebg, s.nnode);
    INT_ nb = 0, nn = 0, nq = 0, nt = 0, nh = 0, n5 = 0, n6 = 0, ne = 0;
    INT_ *id = nullptr, *q = nullptr, *t = nullptr, *h = nullptr, *vid = nullptr, *p5 = nullptr,
         *p6 = nullptr, *tet = nullptr;
    double *x = nullptr;
    ASSERT_EQ(ru3_read_grid_file(dir.file("case.back.b8.ugrid"), 0, 0, &nb, &nn, &nq, &nt, &nh, &n5, &n6, &ne,
                                 &id, &q, &t, &h, &vid, &p5, &p6, &tet, &x),
              0);
    EXPECT_EQ(nn, g.nnodebg);
    EXPECT_EQ(ne, g.nelembg);
    EXPECT_EQ(nt, 0);
    EXPECT_EQ(nq, 0);
    // The hull's triangulation: valid, every node used.
    volume_oracle::Grid v;
    // The view takes the pointers just read, so the checks have to come before the frees below.
    v.nnode = nn;
    v.x = x;
    v.ntet = ne;
    v.tet = tet;
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
    for (INT_ *a : {id, q, t, h, vid, p5, p6, tet})
      ug_free(a);
    ug_free(x);
    // One spacing per node, labelled, the hull nodes filled from their
    // neighbours (no zero, none of the hull's box size).
    for (INT_ n = 1; n <= g.nnodebg; ++n)
      EXPECT_GT(g.dfbg[n], 0.0) << n;
    const std::string func = bg_slurp(dir.file("case.back.b8.sfunc"));
    // Also guards the offset below: with a shorter file the unsigned subtraction would wrap to a
    // huge position.
    ASSERT_GE(func.size(), 8u * static_cast<std::size_t>(g.nnodebg));
    EXPECT_NE(func.find("dfbg"), std::string::npos);
    // The header is not parsed: the spacings are taken as the last 8 bytes per node. With 100
    // nodes they fill the last 800 bytes, node 1 at the start of them.
    const std::size_t at = func.size() - 8u * static_cast<std::size_t>(g.nnodebg);
    // Each value is tried as stored and with its bytes reversed, so the test does not depend on
    // the host's byte order. One order has to fit all nodes: a mix clears both flags.
    bool same = true, swapped = true;
    for (INT_ n = 1; n <= g.nnodebg; ++n) {
      char bytes[8];
      // Copied out because the offset follows a header of arbitrary length, so the value may not
      // be aligned for a double.
      std::memcpy(bytes, func.data() + at + 8 * (n - 1), 8);
      double direct = 0.0, reversed = 0.0;
      std::memcpy(&direct, bytes, 8);
      std::reverse(bytes, bytes + 8);
      std::memcpy(&reversed, bytes, 8);
      same = same && direct == g.dfbg[n];
      swapped = swapped && reversed == g.dfbg[n];
    }
    EXPECT_TRUE(same || swapped);
  });
}

TEST(BackgroundGrid, MeshbFilesGiveTheWritersError)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    Molv3FxGrid g(volume_fixtures::sphere_in_box());
    const CapturedOutput out = capture_output([&] { EXPECT_NE(g.run({"mbackgen=1", "mw_func_type=2"}), 0); });
    // The failed run may leave neither half of the pair, grid or function.
    EXPECT_FALSE(std::filesystem::exists(dir.file("case.back.meshb")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("case.back.solb")));
  });
}

TEST(BackgroundGrid, Mode3HandsTheArraysOver)
{
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
  Molv3FxGrid g(s);
  ASSERT_EQ(g.run({"mbackgen=3"}), 0);
  INT_ nelhull = 5;
  // The run's own grid stays without elements and keeps the surface's node count; the hull nodes
  // appear in the background count alone, here 5 + 2 = 7 more.
  EXPECT_EQ(g.nelem, 0);
  EXPECT_EQ(g.nnode, s.nnode);
  EXPECT_EQ(g.nnodebg, s.nnode + nelhull + 2);
  EXPECT_GT(g.nelembg, 0);
  ASSERT_NE(g.inielbg, nullptr);
  ASSERT_NE(g.xbg, nullptr);
}

TEST(BackgroundGrid, Mode4KeepsTheOutsideBehind)
{
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
  // msave_ieliel=1 goes with the neighbour check below, which reads ieliel after the run has
  // returned.
  BgPipeline p(s, {"ngen=0", "nqual=0", "mbackgen=4", "msave_ieliel=1"});
  p.run();
  ASSERT_EQ(p.status, 0);
  ASSERT_GT(p.mext, 0);
  ASSERT_GT(p.g.nelem, p.mext);
  ASSERT_NE(p.ieliel, nullptr);
  EXPECT_GT(p.g.nelembg, 0);
  // The inside first: the volume enclosed, -f across face f on the inside,
  // 0 on the outside.
  volume_oracle::Grid v;
  v.nnode = p.g.nnode;
  v.x = p.g.x;
  // Only the first mext elements are measured; taking nelem would add the outside to the volume.
  v.ntet = p.mext;
  v.tet = p.g.iniel;
  EXPECT_NEAR(volume_oracle::grid_volume(v), volume_fixtures::enclosed_volume(s),
              1e-9 * volume_fixtures::enclosed_volume(s));
  INT_ inside = 0, outside = 0;
  for (INT_ e = 1; e <= p.g.nelem; ++e)
    for (int k = 0; k < 4; ++k) {
      // Elements count from 1, so the four neighbours of element e start at 4 * e.
      const INT_ n = p.ieliel[4 * e + k];
      if (n < 0) {
        EXPECT_LE(e, p.mext);
        ++inside;
      }
      if (n > 0) {
        // No neighbour link crosses the surface: with mext = 100, elements 100 and 101 must not
        // name each other.
        EXPECT_EQ(e <= p.mext, n <= p.mext) << e << " " << n;
      }
      if (n == 0 && e > p.mext)
        ++outside;
    }
  EXPECT_EQ(inside, s.nbface);
  // A lower bound, since a hull face with nothing beyond it is 0 as well as a surface face seen
  // from outside.
  EXPECT_GE(outside, s.nbface);
}

TEST(BackgroundGrid, Mode5)
{
  {
    SCOPED_TRACE("with sources: the boundary nodes' grid, numbered in order");
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 8);
    BgPipeline p(s, {"ngen=0", "nqual=0", "mbackgen=5", "msource=1"});
    p.g.nnodesrc = 2;
    // Slot 0 is padding, as in the other node arrays: source 1 is at (0, 0, 3) and source 2 at (0,
    // 0, -3), each with spacing 1.
    p.g.xsrc = molv3_fx_copy(std::vector<double>{0, 0, 0, 0, 0, 3, 0, 0, -3});
    p.g.dfsrc = molv3_fx_copy(std::vector<double>{0, 1, 1});
    p.run();
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.mext, 0);
    // Every boundary node and hull node, no source node.
    EXPECT_EQ(p.g.nnodebg, s.nnode + 5 + 2);
    volume_oracle::Grid v;
    v.nnode = p.g.nnodebg;
    v.x = p.g.xbg;
    v.ntet = p.g.nelembg;
    v.tet = p.g.inielbg;
    // A gap left in the numbering by a source node would show up here as an unused node.
    EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
    EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
    // The two sources are in the grid itself, though the background grid has none.
    EXPECT_EQ(p.g.nnode, s.nnode + 2);
  }
  {
    SCOPED_TRACE("without sources: as 4 for the background, then the outside goes");
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box();
    BgPipeline p(s, {"ngen=0", "nqual=0", "mbackgen=5"});
    p.run();
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.mext, 0);
    EXPECT_GT(p.g.nelembg, 0);
    volume_oracle::Grid v;
    v.nnode = p.g.nnode;
    v.x = p.g.x;
    // mext is 0 here, so the whole of nelem is measured: any outside element left in would make
    // the volume too large.
    v.ntet = p.g.nelem;
    v.tet = p.g.iniel;
    EXPECT_NEAR(volume_oracle::grid_volume(v), volume_fixtures::enclosed_volume(s),
                1e-9 * volume_fixtures::enclosed_volume(s));
  }
}

TEST(BackgroundGrid, DebugGridOfTheInitialGrid)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    Molv3FxGrid g(volume_fixtures::sphere_in_box());
    ASSERT_EQ(g.run({"ngen=0", "nqual=0", "mw_debug_grid=1"}), 0);
    INT_ nb = 0, nn = 0, nq = 0, nt = 0, nh = 0, n5 = 0, n6 = 0, ne = 0;
    INT_ *id = nullptr, *q = nullptr, *t = nullptr, *h = nullptr, *vid = nullptr, *p5 = nullptr,
         *p6 = nullptr, *tet = nullptr;
    double *x = nullptr;
    ASSERT_EQ(ru3_read_grid_file(dir.file("case.0.b8.ugrid"), 0, 0, &nb, &nn, &nq, &nt, &nh, &n5, &n6, &ne,
                                 &id, &q, &t, &h, &vid, &p5, &p6, &tet, &x),
              0);
    // The file is compared with the grid the run returned, so a step adding nodes or elements
    // after the file was written would break these equalities.
    EXPECT_EQ(nn, g.nnode);
    EXPECT_EQ(ne, g.nelem);
    // Unlike the background file of mode 1, this one carries the surface's faces.
    EXPECT_EQ(nt, g.nbface);
    for (INT_ *a : {id, q, t, h, vid, p5, p6, tet})
      ug_free(a);
    ug_free(x);
  });
}

// The spacing function of the finished grid ("mw_func=1"), a file the user
// asks for: written beside the case, or, when it cannot be (its folder is
// missing, it runs past the file-size limit), the run ends with the
// writer's error, which names the file and the reason, and leaves nothing.
TEST(FunctionFile, WrittenOrTheRunEndsNamingIt)
{
  const struct {
    const char *what, *case_name;
    rlim_t limit;     // bytes a file may hold (0: no limit)
    const char *line; // the writer's error, "%s" the file
  } rows[] = {
      {"beside the case", "case", 0, nullptr},
      {"in a folder that does not exist", "missing/case", 0,
       "*** ERROR 341 : unable to open output function file %s: No such file or directory ***"},
      {"past the file-size limit", "case", 64,
       "*** ERROR 341 : error writing function file %s: File too large ***"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    run_in_child([&] {
      ScratchDir dir;
      const std::string name = dir.file(std::string(r.case_name) + ".out.b8.sfunc");
      ug_set_case_name(dir.file(r.case_name).c_str());
      Molv3FxGrid g(volume_fixtures::sphere_in_box());
      // By default SIGXFSZ ends the process at the first write past the limit. Ignored, the write
      // fails with EFBIG instead, whose text is the "File too large" expected above.
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit former {
      };
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &former), 0);
      struct rlimit limit = former;
      // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard
      // limit again, and restoring the former one would fail. 64 bytes hold just eight spacings,
      // fewer than the surface has nodes.
      if (r.limit != 0)
        limit.rlim_cur = r.limit;
      // An ASSERT inside the capturing lambda leaves only that lambda; status then stays -1 if the
      // limit could not be set, and the checks below fail.
      int status = -1;
      // The error lines of the run, collected through the message funnel's
      // slots (the captured standard error is a file, which a file-size
      // limit would cut).
      const fixtures::CapturedLines captured;
      const CapturedOutput out = capture_output([&] {
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        status = g.run({"mw_func=1"});
        // Restored inside the capture, so that the limit covers the run and little else.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &former), 0);
      });
      const std::vector<std::string> &lines = captured.errors();
      if (!r.line) {
        ASSERT_EQ(status, 0) << testing::PrintToString(lines);
        const std::string func = bg_slurp(name);
        EXPECT_NE(func.find("df"), std::string::npos);
        EXPECT_GE(func.size(), 8u * static_cast<std::size_t>(g.nnode));
        // The exact listing also shows that no temporary or second file stays behind.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"case.out.b8.sfunc"});
        // Leaves this row's lambda, not the loop, so the failing rows still follow.
        return;
      }
      EXPECT_EQ(status, 341);
      EXPECT_NE(std::find(lines.begin(), lines.end(), ug_sprintf(r.line, name.c_str())), lines.end())
          << testing::PrintToString(lines);
      // gtest evaluates the streamed part only on failure, when there is an entry, so front() is
      // not called on an empty list.
      EXPECT_TRUE(dir.empty()) << dir.entries().front();
    });
  }
}
