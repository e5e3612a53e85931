// Input check of a meshing run: the evaluation mode that the given data and
// options resolve to, and the checks of boundary edges and triangles. The
// case name and the spacing evaluator are process-wide, so every case runs
// in a child process.
#include "dftr2.h"
#include "fyx2.h"
#include "molv2_internal.h"
#include "planar_fixtures.h"
#include "tet_grid_fixtures.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

using fixtures::CapturedLines;

namespace
{

ParamPtr registry()
{
  UG_Param_Struct *raw = nullptr;
  EXPECT_EQ(ug_malloc_param(&raw), 0);
  ParamPtr p(raw);
  EXPECT_EQ(ug_initialize_molv_param(UG_PROG_MOLV2, p.get()), 0);
  EXPECT_EQ(molv2_initialize_param(p.get()), 0);
  EXPECT_EQ(fyx2_initialize_param(p.get()), 0);
  return p;
}

// A unit square as background grid: 4 nodes, 2 triangles.
struct Background {
  std::vector<INT_> tria{0, 0, 0, 1, 2, 3, 1, 3, 4};
  std::vector<double> xy{0, 0, -1, -1, 2, -1, 2, 2, -1, 2}, df{0, 0.1, 0.1, 0.1, 0.1};
  INT_ *nbr = nullptr;
};

struct ModeCase {
  bool bg, src;
  INT_ meval, mmetds, msource;
  INT_ out_meval, out_mmet, out_msource;
};

// Runs one case of the table; 0 when the registry and the flags are right.
int mode_case(const ModeCase &c)
{
  ParamPtr p = registry();
  ug_set_int_param("meval", c.meval, p.get());
  ug_set_int_param("mmetds", c.mmetds, p.get());
  ug_set_int_param("msource", c.msource, p.get());
  planar_fixtures::Domain d = planar_fixtures::convex_ngon(6);
  Background b;
  INT_ *flag = nullptr;
  CapturedLines lines;
  const int status = molv2_chki(0, d.nbedge, d.nnode, 0, c.bg ? 4 : 0, c.bg ? 2 : 0, c.src ? 3 : 0,
                                d.edge.data(), &flag, nullptr, nullptr, &b.nbr, b.tria.data(), d.xy.data(),
                                b.xy.data(), b.df.data(), nullptr, p.get());
  INT_ meval = -9, mmet = -9, msource = -9, mbgen = -9;
  ug_get_int_param("meval", &meval, p.get());
  ug_get_int_param("mmet", &mmet, p.get());
  ug_get_int_param("msource", &msource, p.get());
  ug_get_int_param("mbgen", &mbgen, p.get());
  std::string name;
  ug_case_name(name);
  const bool ok = status == 0 && meval == c.out_meval && mmet == c.out_mmet && msource == c.out_msource &&
                  mbgen == (meval > 0 ? 0 : 1) && name == ".MOLV2" && flag && flag[d.nbedge] == 0 &&
                  (c.bg == (dftr2_eval_check_3d_surf() != 0));
  if (!ok)
    std::fprintf(stderr, "status %d meval %d mmet %d msource %d\n", status, meval, mmet, msource);
  ug_free(flag);
  dftr2_eval_free();
  return ok ? 0 : 1;
}

TEST(PlanarInputCheck, EvaluationModeTable)
{
  const ModeCase cases[] = {
      {true, false, 0, 0, 1, -1, 0, 0}, // background: meval -1, sources off
      {true, true, 0, 0, 2, -1, 0, 0},  // background wins over sources
      {false, true, 0, 0, 2, -2, 0, 2}, // sources drive the spacing
      {false, true, 0, 1, 2, -2, 1, 2}, // mmetds: mmet 1, meval kept at -2
      {false, false, 3, 1, 0, 0, 1, 0}, // mmetds: mmet 1, meval 0
      {false, false, 0, 0, 1, 0, 0, 0}, // no sources: msource 1 off
      {false, false, 0, 0, 2, 0, 0, 0}, // no sources, no evaluator: msource 2 off
      {false, true, 2, 0, 2, 2, 0, 3},  // external evaluator: sources left to it
  };
  for (const ModeCase &c : cases)
    EXPECT_EXIT(std::exit(mode_case(c)), testing::ExitedWithCode(0), "")
        << c.bg << c.src << " meval " << c.meval << " mmetds " << c.mmetds << " msource " << c.msource;
}

// Open chains, open-end flags and clockwise triangles; 0 when all is right.
int check_cases()
{
  ParamPtr p = registry();
  bool ok = true;
  // An open chain of three edges: refused with its ends marked, unless
  // its edges may end openly (grid BC flag 5).
  planar_fixtures::Domain d;
  for (int k = 0; k < 4; ++k)
    d.add_node(k, k * k * 0.1);
  for (INT_ k = 1; k <= 3; ++k)
    d.add_edge(k, k + 1, 1);
  std::vector<INT_> bc(4, 0), open_bc(4, 5);
  INT_ err = 0;
  INT_ *flag = ug_alloc_array<INT_>(&err, 2); // the caller's old array is released
  {
    CapturedLines lines;
    const int status = molv2_chki(0, 3, 4, 0, 0, 0, 0, d.edge.data(), &flag, bc.data(), nullptr, nullptr,
                                  nullptr, d.xy.data(), nullptr, nullptr, nullptr, p.get());
    ok = ok && status == 200213 && !lines.errors().empty() && flag[1] == -1 && flag[2] == 0 && flag[3] == -1;
  }
  ok = ok && molv2_chki(0, 3, 4, 0, 0, 0, 0, d.edge.data(), &flag, open_bc.data(), nullptr, nullptr, nullptr,
                        d.xy.data(), nullptr, nullptr, nullptr, p.get()) == 0;
  // Clockwise triangles are turned counter-clockwise; the core and the
  // background modes are switched off.
  std::vector<INT_> tria{0, 0, 0, 1, 3, 2, 1, 4, 3};
  std::vector<double> xy{0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
  std::vector<INT_> edge{0, 0, 1, 2, 2, 3, 3, 4, 4, 1};
  ug_set_int_param("m_fyx", 1, p.get());
  ug_set_int_param("mbackgen", 1, p.get());
  ok = ok && molv2_chki(0, 4, 4, 2, 0, 0, 0, edge.data(), &flag, nullptr, tria.data(), nullptr, nullptr,
                        xy.data(), nullptr, nullptr, nullptr, p.get()) == 0;
  INT_ m_fyx = -1, mbackgen = -1;
  ug_get_int_param("m_fyx", &m_fyx, p.get());
  ug_get_int_param("mbackgen", &mbackgen, p.get());
  ok = ok && m_fyx == 0 && mbackgen == 0 && tria[3] == 2 && tria[4] == 3 && tria[5] == 1 && tria[6] == 3 &&
       tria[7] == 4 && tria[8] == 1; // nodes 1 and 3 of each exchanged
  ug_free(flag);
  return ok ? 0 : 1;
}

TEST(PlanarInputCheck, BoundaryAndTriangleChecks)
{
  EXPECT_EXIT(std::exit(check_cases()), testing::ExitedWithCode(0), "");
}

} // namespace
