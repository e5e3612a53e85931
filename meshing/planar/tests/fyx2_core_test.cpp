// The interior quad core on its own: a domain triangulated by the mesher's
// kernel, the spacing field laid on that triangulation (spacing given per
// node), and fyx2_mesh_generator called as the mesher's core route calls
// it. The spacing field, the case name and the message state are
// process-wide, so every case runs in a child process.
#include "dftr2.h"
#include "fyx2_internal.h"
#include "fyx2_oracle.h"
#include "molv2.h"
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

template <class T> T *counted(const T *v, std::size_t n)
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
    bc = counted(zeros.data(), zeros.size());
    err = counted(zeros.data(), zeros.size());
    id = counted(tri.id.data(), static_cast<std::size_t>(nbe) + 1);
    edge = counted(tri.edge.data(), 2 * (static_cast<std::size_t>(nbe) + 1));
    xy = counted(tri.xy.data(), 2 * (static_cast<std::size_t>(nnode) + 1));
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

} // namespace
