// The interior quad core on its own: a domain triangulated by the mesher's
// kernel, the spacing field laid on that triangulation (spacing given per
// node), and fyx2_mesh_generator called as the mesher's core route calls
// it. The spacing field, the case name and the message state are
// process-wide, so every case runs in a child process.
#include "dftr2.h"
#include "fyx2_internal.h"
#include "fyx2_oracle.h"
#include "molv2_internal.h"
#include "planar_fixtures.h"
#include "planar_kernel.h"
#include "tet_grid_fixtures.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using fixtures::CapturedLines;
using planar_fixtures::Domain;

namespace
{

int report(bool ok, const std::string &what)
{
  if (!ok)
    std::fprintf(stderr, "%s\n", what.c_str());
  return ok ? 0 : 1;
}

template <class T> T *counted_array(const T *v, std::size_t n)
{
  INT_ error = 0;
  T *p = ug_alloc_array<T>(&error, n);
  std::copy(v, v + n, p);
  return p;
}

// Spacing of a node at (x, y); null: from the boundary edges (the mean
// length of the node's edges), as the mesher's own field has it.
using Field = std::function<double(double, double)>;

// One domain ready for the core: its boundary triangulation, the spacing
// field on it, a registry, and the caller's arrays of a core call.
struct CoreRun {
  Domain domain;
  planar_kernel::Run tri;
  std::vector<double> df;
  ParamPtr param;
  INT_ nbe = 0, nnode = 0, ngroup = 0, ncore_be = 0, ncore_node = 0, ncore_quad = 0;
  INT_ *bc = nullptr, *id = nullptr, *err = nullptr, *group = nullptr, *edge = nullptr;
  INT_ *core_bc = nullptr, *core_id = nullptr, *core_edge = nullptr, *core_quad = nullptr;
  double *xy = nullptr, *core_xy = nullptr;

  CoreRun(const Domain &d, const Field &field, const std::vector<std::string> &options = {}) : domain(d)
  {
    planar_kernel::triangulate(d, tri);
    df.assign(static_cast<std::size_t>(tri.nnode) + 1, 0.0);
    if (field) {
      for (INT_ v = 1; v <= tri.nnode; ++v)
        df[static_cast<std::size_t>(v)] = field(tri.xy[2 * v], tri.xy[2 * v + 1]);
    } else {
      std::vector<INT_> count(df.size(), 0);
      ug2_df(tri.nbedge, tri.nnode, tri.edge.data(), count.data(), tri.xy.data(), df.data(), 1.0);
    }
    INT_ mmet = 0;
    INT_ *neighbors = nullptr;
    EXPECT_EQ(dftr2_eval_inl(0, -1, &mmet, tri.ntria, tri.nnode, 10, 0, &neighbors, tri.tria.data(),
                             df.data(), nullptr, tri.xy.data(), nullptr, nullptr, nullptr, 1.0, 0, 0, 0, 1e-8,
                             1e-12),
              0);
    UG_Param_Struct *raw = nullptr;
    EXPECT_EQ(ug_malloc_param(&raw), 0);
    param.reset(raw);
    EXPECT_EQ(ug_initialize_molv_param(UG_PROG_MOLV2, raw), 0);
    EXPECT_EQ(molv2_initialize_param(raw), 0);
    EXPECT_EQ(fyx2_initialize_param(raw), 0);
    for (const std::string &o : options) {
      const auto eq = o.find('=');
      const std::string name = o.substr(0, eq), value = o.substr(eq + 1);
      if (value.find('.') != std::string::npos || value.find('e') != std::string::npos)
        ug_set_double_param(name.c_str(), std::stod(value), raw);
      else
        ug_set_int_param(name.c_str(), std::stoi(value), raw);
    }
    nbe = tri.nbedge, nnode = tri.nnode;
    std::vector<INT_> zeros(static_cast<std::size_t>(nbe) + 1, 0);
    bc = counted_array(zeros.data(), zeros.size());
    err = counted_array(zeros.data(), zeros.size());
    id = counted_array(tri.id.data(), static_cast<std::size_t>(nbe) + 1);
    edge = counted_array(tri.edge.data(), 2 * (static_cast<std::size_t>(nbe) + 1));
    xy = counted_array(tri.xy.data(), 2 * (static_cast<std::size_t>(nnode) + 1));
  }
  CoreRun(const CoreRun &) = delete;
  CoreRun &operator=(const CoreRun &) = delete;
  ~CoreRun()
  {
    for (INT_ *p : {bc, id, err, group, edge, core_bc, core_id, core_edge, core_quad})
      ug_free(p);
    ug_free(xy);
    ug_free(core_xy);
    dftr2_eval_free();
  }

  int run(INT_ mmsg = 0)
  {
    return fyx2_mesh_generator(mmsg, &nbe, tri.ntria, &nnode, &ngroup, &ncore_be, &ncore_node, &ncore_quad,
                               &bc, &id, &err, &group, &edge, tri.nbr.data(), tri.tria.data(), &core_bc,
                               &core_id, &core_edge, &core_quad, &xy, &core_xy, param.get());
  }

  // Domain edges handed back exactly as they came (no core).
  bool unchanged() const
  {
    if (nbe != domain.nbedge || nnode != domain.nnode || ngroup != 0 || ncore_quad != 0 || core_quad ||
        core_xy || group)
      return false;
    for (INT_ k = 2; k < 2 * (nbe + 1); ++k)
      if (edge[k] != tri.edge[static_cast<std::size_t>(k)])
        return false;
    for (INT_ k = 2; k < 2 * (nnode + 1); ++k)
      if (xy[k] != domain.xy[static_cast<std::size_t>(k)])
        return false;
    return true;
  }
};

// Levels of a run as planned: the size factors reported by the length-scale
// stage, read from the messages of a run with mmsg = 1.
int planned_levels(const std::vector<std::string> &lines)
{
  int levels = 0;
  for (const std::string &l : lines)
    levels += l.rfind("FYX2     : SizeFactor, Level =", 0) == 0;
  return levels;
}

// ---------------------------------------------------------------------------
// Level plan
// ---------------------------------------------------------------------------

struct PlanCase {
  const char *what;
  double hole_spacing; // outer nodes have spacing 1
  int levels;
};

int level_plan()
{
  const PlanCase cases[] = {
      {"uniform field", 1.0, 1},
      {"spacing halving once", 0.5, 2},
      {"ratio 16", 1.0 / 16, 5},
  };
  bool ok = true;
  for (const PlanCase &c : cases) {
    const Domain d = fyx2_oracle::square_with_circular_hole(10.0, 10, 1.0, 1.0);
    const double hole = c.hole_spacing;
    CoreRun r(d, [hole](double x, double y) { return std::hypot(x - 5, y - 5) < 2.0 ? hole : 1.0; });
    CapturedLines lines;
    const int status = r.run(1);
    const int levels = planned_levels(lines.messages());
    ok = ok && report(status == 0 && levels == c.levels, std::string(c.what) + ": status " +
                                                             std::to_string(status) + ", levels " +
                                                             std::to_string(levels)) == 0;
    if (c.levels == 2) {
      // Level 2 has half the cell size: its size factor is 2.
      bool half = false;
      for (const std::string &l : lines.messages())
        half = half || l == "FYX2     : SizeFactor, Level =         2         2";
      ok = ok && report(half, "level 2 size factor") == 0;
    }
  }
  return ok ? 0 : 1;
}

TEST(Fyx2Core, LevelPlanFollowsTheSpacingRatio)
{
  EXPECT_EXIT(std::exit(level_plan()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Base-level flags
// ---------------------------------------------------------------------------

// The base-level flags of a domain under a uniform spacing, top row first:
// '#' core, '.' enclosed but not core, 'b' band, 'o' outside.
std::vector<std::string> base_flags(const Domain &d, double spacing)
{
  CoreRun r(d, [spacing](double, double) { return spacing; });
  FYX2_BMesh_Struct *b = nullptr;
  FYX2_Srch_Struct *s = nullptr;
  FYX2_IC_Struct *ic = nullptr;
  std::vector<std::string> rows;
  int status = fyx2_malloc_bmesh_struct(r.nbe, r.bc, r.id, &r.err, r.edge, r.xy, 0.7, &b);
  if (status == 0)
    status =
        fyx2_malloc_srch_struct(r.tri.ntria, r.nnode, r.tri.nbr.data(), r.tri.tria.data(), r.xy, 1e-8, &s);
  if (status == 0)
    status = fyx2_reorder_bnd(b, s);
  if (status == 0)
    status =
        fyx2_set_bnd_obj_map(0, b->Number_of_Bnd_Edges, &b->Number_of_Bnd_Objects, b->Number_of_Bnd_Nodes,
                             b->Bnd_Edge_Object, b->Bnd_Edge_Connectivity, b->Coordinates);
  if (status == 0)
    status = fyx2_set_length_scale(0, b, &ic);
  if (status == 0) {
    fyx2_set_flag(0, b, ic);
    fyx2_set_flag_inside(ic, s);
    const FYX2_IC_Struct &l = ic[1];
    for (INT_ j = l.nj; j >= 1; --j) {
      std::string row;
      for (INT_ i = 1; i <= l.ni; ++i) {
        const INT_ f = l.iflag[(j - 1) * l.ni + i];
        row += f == 1 ? '#' : f == 0 ? '.' : f == -1 ? 'b' : 'o';
      }
      rows.push_back(row);
    }
  } else {
    rows.push_back("status " + std::to_string(status));
  }
  fyx2_free_ic_struct(ic);
  fyx2_free_bmesh_struct(b);
  fyx2_free_srch_struct(s);
  return rows;
}

// A thin rectangle: its band covers every cell.
Domain rectangle(double w, double h, int n)
{
  Domain d;
  d.name = "rectangle";
  d.polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}, n, 1);
  return d;
}

struct FlagCase {
  const char *what;
  Domain domain;
  double spacing;
  std::vector<std::string> flags;
};

int base_level_flags()
{
  const FlagCase cases[] = {
      {"square with square hole",
       planar_fixtures::square_with_hole(),
       0.1,
       {"oooooooooooo", "bbbbbbbbbbbo", "bbbbbbbbbbbo", "bb#######bbo", "bb#bbbbb#bbo", "bb#bbbbb#bbo",
        "bb#b..bb#bbo", "bb#b..bb#bbo", "bb#bbbbb#bbo", "bb#######bbo", "bbbbbbbbbbbo", "bbbbbbbbbbbo"}},
      // The bands of the hole and of the square meet: the seeds of the
      // middle row start inside the hole, whose cell must not become core.
      {"hole whose band meets the outer band",
       fyx2_oracle::square_with_circular_hole(8.0, 8, 1.5, 1.0),
       1.0,
       {"oooooooooo", "bbbbbbbbbo", "bbbbbbbbbo", "bbbbbbbbbo", "bbbbbbbbbo", "bbbb.bbbbo", "bbbbbbbbbo",
        "bbbbbbbbbo", "bbbbbbbbbo", "bbbbbbbbbo"}},
      {"thin rectangle", rectangle(4.0, 0.5, 16), 0.25, {}},
      {"grid of two rows", rectangle(4.0, 0.3, 4), 1.0, {}},
  };
  bool ok = true;
  for (const FlagCase &c : cases) {
    const std::vector<std::string> rows = base_flags(c.domain, c.spacing);
    bool core = false;
    for (const std::string &row : rows)
      core = core || row.find('#') != std::string::npos || row.rfind("status", 0) == 0;
    std::string picture;
    for (const std::string &row : rows)
      picture += row + "\n";
    ok = ok && report(c.flags.empty() ? !core && rows.size() >= 2 : rows == c.flags,
                      std::string(c.what) + ":\n" + picture) == 0;
  }
  // The thin domain through the mesher: no core, the plain grid.
  return ok ? 0 : 1;
}

TEST(Fyx2Core, BaseLevelFlags)
{
  EXPECT_EXIT(std::exit(base_level_flags()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// End to end through the gap groups
// ---------------------------------------------------------------------------

// Degree of every node of a boundary-edge set: every node of closed loops
// has as many edges leaving as arriving.
std::string closed_loops(INT_ n, const INT_ *edge)
{
  std::map<INT_, int> balance;
  for (INT_ e = 1; e <= n; ++e)
    ++balance[edge[2 * e]], --balance[edge[2 * e + 1]];
  for (const auto &[v, b] : balance)
    if (b != 0)
      return "node " + std::to_string(v) + " is an open end";
  return "";
}

// Gap groups of hand-labelled core boundary edges: the loop of each edge
// and the domain loop it faces.
struct GroupCase {
  const char *what;
  INT_ nd, nc;
  std::vector<INT_> object, label; // per core edge, 1-based (entry 0 unused)
  int groups;
  std::vector<INT_> domain, core; // expected groups of the loops
};

int gap_groups()
{
  const GroupCase cases[] = {
      {"annulus with one core loop", 2, 1, {0, 1, 1, 1}, {0, 1, 0, 2}, 1, {1, 1}, {1}},
      {"core loop 1 faces B, core loop 2 faces A and B", 2, 2, {0, 1, 2, 2}, {0, 2, 1, 2}, 1, {1, 1}, {1, 1}},
      {"two separate gaps", 2, 2, {0, 1, 2}, {0, 2, 1}, 2, {2, 1}, {1, 2}},
      {"a domain loop that no core loop faces", 2, 1, {0, 1, 1}, {0, 1, 1}, FYX2_NO_CORE, {}, {}},
      {"a core loop without labels", 1, 2, {0, 1, 2}, {0, 1, 0}, FYX2_NO_CORE, {}, {}},
  };
  bool ok = true;
  for (const GroupCase &c : cases) {
    std::vector<INT_> domain(static_cast<std::size_t>(c.nd)), core(static_cast<std::size_t>(c.nc));
    const int groups = fyx2_set_groups(c.nd, c.nc, c.object.data(), c.label.data(),
                                       static_cast<INT_>(c.object.size()) - 1, domain.data(), core.data());
    ok = ok && report(groups == c.groups && (groups < 0 || (domain == c.domain && core == c.core)),
                      std::string(c.what) + ": " + std::to_string(groups)) == 0;
  }

  // End to end: the gap boundary of a graded domain is the domain boundary
  // (IDs kept) followed by the core boundary (IDs above), every group a set
  // of closed loops holding domain and core edges.
  const Domain d = fyx2_oracle::square_with_circular_hole();
  CoreRun r(d, nullptr);
  const int status = r.run();
  bool gap = status == 0 && r.ngroup >= 1 && r.nbe == d.nbedge + r.ncore_be && r.ncore_quad > 0;
  for (INT_ e = 1; gap && e <= r.nbe; ++e)
    gap = r.group[e] >= 1 && r.group[e] <= r.ngroup && r.err[e] == 0 &&
          (e <= d.nbedge ? r.id[e] == d.id[static_cast<std::size_t>(e)] && r.bc[e] == 0
                         : r.id[e] > 2 && r.bc[e] == 1);
  for (INT_ g = 1; gap && g <= r.ngroup; ++g) {
    std::vector<INT_> e{0, 0};
    INT_ n = 0, domain_edges = 0;
    for (INT_ k = 1; k <= r.nbe; ++k)
      if (r.group[k] == g) {
        e.push_back(r.edge[2 * k]), e.push_back(r.edge[2 * k + 1]), ++n;
        domain_edges += k <= d.nbedge;
      }
    gap = closed_loops(n, e.data()).empty() && domain_edges > 0 && domain_edges < n;
  }
  ok = ok &&
       report(gap && closed_loops(r.ncore_be, r.core_edge).empty(),
              "gap boundary: status " + std::to_string(status) + ", groups " + std::to_string(r.ngroup)) == 0;
  return ok ? 0 : 1;
}

TEST(Fyx2Core, GapGroupsAreConnectedComponentsOfTheFacingRelation)
{
  EXPECT_EXIT(std::exit(gap_groups()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Core boundary edges, loops and IDs
// ---------------------------------------------------------------------------

struct Region {
  INT_ level, i0, j0, i1, j1; // core cells i0..i1 x j0..j1 of a 6 x 6 grid
};

struct BoundaryCase {
  const char *what;
  std::vector<Region> regions;
  std::vector<INT_> edges, loops;  // per level 1, 2
  std::vector<std::set<INT_>> ids; // per level
};

// Twice the signed area enclosed by the edges of one loop.
double loop_area(const FYX2_IC_Struct &l, INT_ object)
{
  double a = 0.0;
  for (INT_ e = 1; e <= l.Number_of_Bnd_Edges; ++e)
    if (l.Bnd_Edge_Object[e] == object) {
      const INT_ p = l.Bnd_Edge_Connectivity[2 * e], q = l.Bnd_Edge_Connectivity[2 * e + 1];
      a += l.Coordinates[2 * p] * l.Coordinates[2 * q + 1] - l.Coordinates[2 * q] * l.Coordinates[2 * p + 1];
    }
  return a;
}

int core_boundary()
{
  // The domain boundary's largest ID is m = 7.
  const BoundaryCase cases[] = {
      {"2 x 2 block", {{1, 2, 2, 3, 3}}, {8, 0}, {1, 0}, {{8}, {}}},
      {"two regions", {{1, 1, 1, 2, 2}, {1, 4, 4, 5, 5}}, {16, 0}, {2, 0}, {{8, 9}, {}}},
      {"a third region on the next level",
       {{1, 1, 1, 2, 2}, {1, 4, 4, 5, 5}, {2, 2, 5, 2, 5}},
       {16, 4},
       {2, 1},
       {{8, 9}, {10}}},
  };
  bool ok = true;
  for (const BoundaryCase &c : cases) {
    FYX2_IC_Struct *ic = nullptr;
    INT_ ids[3] = {0, 7, 3};
    FYX2_BMesh_Struct b{};
    b.Number_of_Bnd_Edges = b.Number_of_Init_Bnd_Edges = 2;
    b.Bnd_Edge_ID_Flag = ids;
    bool case_ok = fyx2_malloc_ic_struct(2, &ic) == 0;
    for (INT_ k = 1; case_ok && k <= 2; ++k) {
      case_ok = fyx2_realloc_ic_struct(k, 6, 6, 0, 0, 0, 0, ic) == 0;
      ic[k].length_scale = 1.0 / static_cast<double>(k);
      std::fill(ic[k].iflag, ic[k].iflag + 37, 0);
    }
    for (const Region &r : c.regions)
      for (INT_ j = r.j0; j <= r.j1; ++j)
        for (INT_ i = r.i0; i <= r.i1; ++i)
          ic[r.level].iflag[(j - 1) * 6 + i] = 1;
    case_ok = case_ok && fyx2_set_node_map(ic) == 0;
    fyx2_set_mesh_data(0, ic);
    case_ok = case_ok && fyx2_set_ref_bnd_data(0, &b, ic) == 0;
    for (INT_ k = 1; case_ok && k <= 2; ++k) {
      const FYX2_IC_Struct &l = ic[k];
      std::set<INT_> seen;
      for (INT_ e = 1; e <= l.Number_of_Bnd_Edges; ++e)
        seen.insert(l.Bnd_Edge_ID_Flag[e]), case_ok = case_ok && l.Bnd_Edge_Grid_BC_Flag[e] == 1;
      case_ok = case_ok && l.Number_of_Bnd_Edges == c.edges[static_cast<std::size_t>(k - 1)] &&
                l.Number_of_Bnd_Objects == c.loops[static_cast<std::size_t>(k - 1)] &&
                seen == c.ids[static_cast<std::size_t>(k - 1)];
      for (INT_ o = 1; case_ok && o <= l.Number_of_Bnd_Objects; ++o)
        case_ok = loop_area(l, o) < 0.0; // clockwise round the core
    }
    fyx2_free_ic_struct(ic);
    ok = ok && report(case_ok, c.what) == 0;
  }
  return ok ? 0 : 1;
}

TEST(Fyx2Core, CoreBoundaryLoopsAndIds)
{
  EXPECT_EXIT(std::exit(core_boundary()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Level map held at the finest planned level
// ---------------------------------------------------------------------------

int tiny_spacing(INT_ *, double *spacing, double *, double *, double, double)
{
  *spacing = 1e-6;
  return 0;
}

int no_initialisation(INT_, INT_, INT_ *, INT_, INT_, INT_, INT_ **, INT_ *, double *, DFTR2_Met *, double *,
                      double *, DFTR2_Met *, double *, double, double, double)
{
  return 0;
}

int held_level_map()
{
  dftr2_register_eval(tiny_spacing);
  dftr2_register_eval_inl(no_initialisation);
  INT_ mmet = 0;
  INT_ *neighbors = nullptr;
  if (dftr2_eval_inl(0, 1, &mmet, 0, 0, 10, 0, &neighbors, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, 1.0, 0, 0, 0, 1e-8, 1e-12) != 0)
    return report(false, "field");
  FYX2_IC_Struct *ic = nullptr;
  FYX2_BMesh_Struct b{};
  bool ok = fyx2_malloc_ic_struct(3, &ic) == 0 && fyx2_realloc_ic_struct(1, 5, 5, 0, 0, 0, 0, ic) == 0;
  ic[1].length_scale = 1.0;
  ic[2].length_scale = 0.5, ic[2].isf = 2;
  ic[3].length_scale = 0.25, ic[3].isf = 4;
  std::fill(ic[1].iflag, ic[1].iflag + 26, 1);
  INT_ highest = 0;
  // Every cell asks for level 21; the map holds it at 3 and the limit step
  // takes the first pass one level below.
  ok = ok && fyx2_set_root_data(&highest, 1, &b, ic) == 0 && highest == 2 && ic[2].ni > 0;
  for (INT_ c = 1; ok && c <= 25; ++c)
    ok = ic[1].inode[c] == 2 && ic[1].iflag[c] == 2;
  fyx2_free_ic_struct(ic);
  dftr2_eval_free();
  return report(ok, "level map above the planned levels");
}

TEST(Fyx2Core, LevelMapIsHeldAtTheFinestPlannedLevel)
{
  EXPECT_EXIT(std::exit(held_level_map()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Debug grid file
// ---------------------------------------------------------------------------

int debug_grid_file()
{
  ScratchDir dir;
  ug_set_case_name(dir.file("dbg").c_str());
  // Ten domain nodes on a circle and their ten edges.
  std::vector<double> xy{0, 0}, df(11, 0.1), bv(22, 0.0), bev(22, 0.0);
  std::vector<INT_> edge{0, 0}, ids(11, 1);
  for (int k = 0; k < 10; ++k) {
    xy.push_back(1.5 + std::cos(0.2 * M_PI * k)), xy.push_back(1.0 + std::sin(0.2 * M_PI * k));
    edge.push_back(k + 1), edge.push_back(k == 9 ? 1 : k + 2);
  }
  FYX2_BMesh_Struct b{};
  b.Number_of_Bnd_Edges = b.Number_of_Init_Bnd_Edges = 10;
  b.Number_of_Bnd_Nodes = b.Number_of_Init_Bnd_Nodes = 10;
  b.Bnd_Edge_Connectivity = edge.data(), b.Bnd_Edge_ID_Flag = ids.data();
  b.Coordinates = xy.data(), b.df = df.data(), b.bv = bv.data(), b.bev = bev.data(), b.cdfn = 0.7;
  FYX2_IC_Struct *ic = nullptr;
  bool ok = fyx2_malloc_ic_struct(1, &ic) == 0 && fyx2_realloc_ic_struct(1, 3, 2, 0, 0, 0, 0, ic) == 0;
  ic[1].length_scale = 1.0;
  const INT_ flags[7] = {0, -2, -1, 1, 0, 1, -1};
  std::copy(flags, flags + 7, ic[1].iflag);
  fyx2_write_ugrid_file1(0, 1, 1, &b, ic);
  fyx2_free_ic_struct(ic);
  const std::vector<std::string> names = dir.entries();
  ok = ok && names.size() == 1 && names[0].rfind("dbg.FYX2__1_", 0) == 0;
  std::vector<std::string> lines;
  if (ok) {
    std::ifstream in(dir.file(names[0]));
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
  }
  // Header, 32 nodes, 16 quads, 27 IDs: cells 12, 11, 1, 10, 1, 11, then
  // 20 lines "20" and a closing "0".
  ok = ok && lines.size() == 1 + 32 + 16 + 27 && lines[0] == "32 0 16 0 0 0 0";
  const std::vector<std::string> cell_ids{"12", "11", "1", "10", "1", "11"};
  ok = ok && std::vector<std::string>(lines.begin() + 49, lines.begin() + 55) == cell_ids &&
       lines[55] == "20" && lines[74] == "20" && lines[75] == "0" && lines[33] == "1 2 6 5";
  return report(ok, "debug grid file");
}

TEST(Fyx2Core, PerLevelDebugGrid)
{
  EXPECT_EXIT(std::exit(debug_grid_file()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Bad input and allocation failures
// ---------------------------------------------------------------------------

// The field laid on the domain shrunk to half its size about its centre:
// boundary nodes lie outside it.
int node_outside_field()
{
  const Domain d = planar_fixtures::square_with_hole();
  CoreRun r(d, [](double, double) { return 0.1; });
  dftr2_eval_free();
  std::vector<double> shrunk(r.tri.xy.size(), 0.0);
  for (INT_ v = 1; v <= r.tri.nnode; ++v)
    shrunk[2 * v] = 0.5 + 0.5 * (r.tri.xy[2 * v] - 0.5),
               shrunk[2 * v + 1] = 0.5 + 0.5 * (r.tri.xy[2 * v + 1] - 0.5);
  std::vector<INT_> tria(r.tri.tria);
  INT_ mmet = 0;
  INT_ *neighbors = nullptr;
  if (dftr2_eval_inl(0, -1, &mmet, r.tri.ntria, r.tri.nnode, 10, 0, &neighbors, tria.data(), r.df.data(),
                     nullptr, shrunk.data(), nullptr, nullptr, nullptr, 1.0, 0, 0, 0, 1e-8, 1e-12) != 0)
    return report(false, "field");
  CapturedLines lines;
  const int status = r.run();
  return report(status == 2400 && lines.errors().size() == 1 &&
                    lines.errors()[0] ==
                        "*** ERROR 2400 : unable to find all boundary nodes in domain mesh ***" &&
                    r.unchanged(),
                "node outside: " + std::to_string(status));
}

TEST(Fyx2Core, BoundaryNodeOutsideTheDomainMesh)
{
  EXPECT_EXIT(std::exit(node_outside_field()), testing::ExitedWithCode(0), "");
}

// A failure at every allocation in turn: its number, reported once, and the
// caller's boundary as it came; nothing leaks (LeakSanitizer at exit).
int allocation_failures()
{
  const Domain d = fyx2_oracle::square_with_circular_hole(10.0, 12, 0.8, 4.0);
  std::set<int> seen;
  for (long k = 1; k < 5000; ++k) {
    CoreRun r(d, nullptr);
    CapturedLines lines;
    ug_fail_allocation_after(k);
    const int status = r.run();
    ug_fail_allocation_after(0);
    if (status == 0) {
      const std::set<int> records{102400, 102401, 102403, 102404, 102405, 102406, 102407, 102408};
      bool all = true;
      for (int n : records)
        all = all && seen.count(n);
      return report(r.ncore_quad > 0 && all, "records failed: " + std::to_string(seen.size()));
    }
    seen.insert(status);
    if (lines.errors().empty() ||
        lines.errors()[0].rfind("*** ERROR " + std::to_string(status) + " :", 0) != 0 || !r.unchanged())
      return report(false, "failure " + std::to_string(k) + ": " + std::to_string(status));
  }
  return report(false, "never succeeded");
}

TEST(Fyx2Core, AllocationFailuresKeepTheCallersBoundary)
{
  EXPECT_EXIT(std::exit(allocation_failures()), testing::ExitedWithCode(0), "");
}

} // namespace
