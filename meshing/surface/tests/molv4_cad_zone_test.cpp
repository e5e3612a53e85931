// The CAD path before a kernel adaptor exists: recording test functions in
// all thirteen hook slots over the analytic CAD module, three zones (the
// plate with a hole; faces 2 and 3 sharing edge 2; the seamed cylinder),
// meshed by the multi-zone driver. Checks the order of the hooks, the
// parameter each zone sees, the face meshes against the analytic surfaces
// and the line points, and the empty-slot errors of a CAD run.
#include "analytic_body.h"
#include "dgeom.h"
#include "dgeom_eval.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "surfgen.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace
{

// Drives the multi-zone run through hook functions whose geometry is known in closed form. For
// each run setup_hook defines the faces of the requested zones and auto_setup_hook describes their
// edges and loops; the driver then meshes, and save_hook checks the result through check_zone.
// Evaluators defined here handle the added edges and face 5 and pass the rest to the analytic
// module. The hooks are plain functions, so they report through the global rec, which SetUp clears
// before every test.
constexpr double quarter = 1.5707963267948966, eighth = 0.7853981633974483;
// Sine and cosine of 45 degrees are equal, so this one value is both the radius and the height of
// the latitude circle, edge 15.
const double c45 = std::cos(eighth);

// Faces 2 and 3 closed by six more edges (nodes 11 to 16):
//   10 x = 1, y = 0, z = t (t in [0, 2])  cylinder side u = 0   11 -> 13
//   11 x = 0, y = 1, z = t                cylinder side u = 1   12 -> 14
//   12 top circle z = 2, angle t          cylinder v = 1        13 -> 14
//   13 meridian (cos t, 0, sin t)         sphere u = 0          11 -> 15
//   14 meridian (0, cos t, sin t)         sphere u = 1          12 -> 16
//   15 circle of latitude 45 degrees      sphere v = 1          15 -> 16
// and the full cylinder, face 5, evaluated at its u, v.
int xyz_at_t(INT_ edge, void *cad, double t, double *x, double *y, double *z)
{
  // The start and end nodes in auto_setup_hook must agree with these formulas at t = 0 and at the
  // end of the range; edge 14 at t = eighth, for example, gives node 16.
  switch (edge) {
  case 10:
    *x = 1, *y = 0, *z = t;
    return 0;
  case 11:
    *x = 0, *y = 1, *z = t;
    return 0;
  case 12:
    *x = std::cos(t), *y = std::sin(t), *z = 2;
    return 0;
  case 13:
    *x = std::cos(t), *y = 0, *z = std::sin(t);
    return 0;
  case 14:
    *x = 0, *y = std::cos(t), *z = std::sin(t);
    return 0;
  case 15:
    *x = c45 * std::cos(t), *y = c45 * std::sin(t), *z = c45;
    return 0;
  default:
    return analytic_body::xyz_at_t(edge, cad, t, x, y, z);
  }
}

// The added edges are straight lines of unit speed or arcs measured by angle, so length is radius
// times parameter difference. Edge 15 over its full range gives 0.7071 * 1.5708, about 1.111.
int edge_arclen(INT_ edge, void *cad, double t1, double t2, double *s)
{
  if (edge >= 10 && edge <= 15) {
    *s = (edge == 15 ? c45 : 1.0) * std::fabs(t2 - t1);
    return 0;
  }
  return analytic_body::edge_arclen(edge, cad, t1, t2, s);
}

// Edge parameters are divided by their range so that u and v run from 0 to 1. On edge 10, t = 1
// gives (0, 0.5); on edge 12, t = eighth gives (0.5, 1). Edge 2 is left to the analytic module for
// both faces.
int uv_at_t(INT_ face, INT_ edge, INT_ sense, void *cad, double t, double *uv)
{
  if (face == 2 && edge >= 10 && edge <= 12) {
    uv[0] = edge == 10 ? 0.0 : (edge == 11 ? 1.0 : t / quarter);
    uv[1] = edge == 12 ? 1.0 : t / 2;
    return 0;
  }
  if (face == 3 && edge >= 13 && edge <= 15) {
    uv[0] = edge == 13 ? 0.0 : (edge == 14 ? 1.0 : t / quarter);
    uv[1] = edge == 15 ? 1.0 : t / eighth;
    return 0;
  }
  return analytic_body::uv_at_t(face, edge, sense, cad, t, uv);
}

// Shared by the evaluator hook and by check_zone, so the meshes are measured against the same
// surface that produced them.
bool face_xyz(INT_ face, double u, double v, double *p)
{
  if (face == 5) {
    p[0] = std::cos(2 * M_PI * u), p[1] = std::sin(2 * M_PI * u), p[2] = v;
    return true;
  }
  return analytic_cad::xyz(face, u, v, p);
}

int xyz_at_uv(INT_ face, void *, double u, double v, double *x, double *y, double *z)
{
  double p[3];
  if (!face_xyz(face, u, v, p))
    return 1;
  *x = p[0], *y = p[1], *z = p[2];
  return 0;
}

int uv_at_xyz(INT_ face, INT_ guess, void *cad, double x, double y, double z, double *u, double *v)
{
  if (face == 5) {
    // atan2 gives an angle between -pi and pi, so a lies between -0.5 and 0.5 and negative values
    // are moved up by one turn. The point (0, -1, z) gives -0.25 and ends as u = 0.75; a point on
    // the seam at y = 0, x = 1 gives u = 0.
    double a = std::atan2(y, x) / (2 * M_PI);
    *u = a < 0 ? a + 1 : a, *v = z;
    return 0;
  }
  return analytic_cad::uv_at_xyz(face, guess, cad, x, y, z, u, v);
}

int uv_bounds(INT_ face, void *cad, double *umax, double *umin, double *vmax, double *vmin, double *umax_f,
              double *umin_f, double *vmax_f, double *vmin_f)
{
  // Two ranges are returned for the cylinder: u and v from 0 to 1 as xyz_at_uv takes them, and the
  // _f values, where u is the angle up to 2 pi.
  if (face == 5) {
    *umax = 1, *umin = 0, *vmax = 1, *vmin = 0;
    *umax_f = 2 * M_PI, *umin_f = 0, *vmax_f = 1, *vmin_f = 0;
    return 0;
  }
  return analytic_cad::uv_bounds(face, cad, umax, umin, vmax, vmin, umax_f, umin_f, vmax_f, vmin_f);
}

// What the hooks saw.
struct Record {
  // An empty inner list stands for a set-up that saw no keep_bodies parameter, which setup_hook
  // takes as a request for all zones.
  std::vector<std::vector<INT_>> keep_bodies; // per set-up
  std::vector<INT_> saved_zones, merged, cleanups;
  int auto_setups = 0, edge_hooks = 0, bedge_hooks = 0;
  std::vector<std::string> faults; // mesh checks done while a zone's data still exist
  UG_Param_Struct *param = nullptr;
};
Record rec;

// Row is the zone, entries are face ids; 0 pads the zones that have one face and is skipped.
const int zone_faces[3][2] = {{1, 0}, {2, 3}, {5, 0}};

int setup_hook(INT_, UG_Param_Struct *param)
{
  INT_ n = 0, *v = nullptr;
  std::vector<INT_> keep;
  // The list is copied because the vector belongs to the parameter structure. With keep_bodies
  // holding 1, only zone 1 is kept and faces 2 and 3 are defined.
  if (ug_get_int_param_vector("keep_bodies", &n, &v, param) == 1)
    keep.assign(v, v + n);
  rec.keep_bodies.push_back(keep);
  INT_ index = -1;
  if (int s = dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY))
    return s;
  EXPECT_EQ(dgeom_def_set_ibc(0, &index, 0), 0);
  const double box[6][6] = {{0, 0, 0, 2, 1, 0},  {0, 0, 0, 1, 1, 2}, {0, 0, 0, 1, 1, c45}, {}, {},
                            {-1, -1, 0, 1, 1, 1}};
  for (INT_ zone = 0; zone < 3; ++zone) {
    if (!keep.empty() && std::find(keep.begin(), keep.end(), zone) == keep.end())
      continue;
    for (int face : zone_faces[zone]) {
      if (face == 0)
        continue;
      index = -1;
      if (int s = dgeom_def_set(face, &index, 0, DGEOM_CAD))
        return s;
      const double *b = box[face - 1];
      const double mx[3] = {b[3], b[4], b[5]}, mn[3] = {b[0], b[1], b[2]};
      EXPECT_EQ(dgeom_def_set_ibc(face, &index, 1), 0);
      EXPECT_EQ(dgeom_def_set_max_min_x(face, &index, mx, mn), 0);
      EXPECT_EQ(dgeom_def_set_zone(face, &index, zone), 0);
      // Faces 2 and 3 name each other as neighbours. They are in the same zone, so whenever one is
      // defined the other is as well.
      if (face == 2 || face == 3) {
        INT_ err = 0, *list = ug_alloc_array<INT_>(&err, 1);
        list[0] = face == 2 ? 3 : 2;
        EXPECT_EQ(dgeom_def_set_idef2idef(face, &index, 1, list), 0);
      }
    }
  }
  // 15 is the highest edge id in use, so the ids can serve as indices even when a zone holds just
  // a few of the edges.
  if (int s = dgeom_alloc_esf(15))
    return s;
  // The count stays 3 even if a single zone was kept; save_hook records a fault when it is given
  // another number.
  return dgeom_set_nzone(3);
}

// The line/surface topology of the faces the database holds.
int auto_setup_hook()
{
  ++rec.auto_setups;
  // The count includes definition 0, so the faces are at positions 1 to ndef - 1, and the loops
  // below start at 1.
  const INT_ ndef = dgeom_get_ndef();
  surfgen_alloc_surfs(static_cast<int>(ndef));
  for (INT_ k = 1; k < ndef; ++k) {
    INT_ idef = 0;
    dgeom_def_get_idef(k, &idef);
    surfgen_set_surf_idef(static_cast<int>(k), static_cast<int>(idef));
  }
  struct Node {
    int id;
    double x, y, z;
  };
  // kind is 1 for the full circles 9, 3 and 4, which start and end in the same node, and 0 for the
  // other edges. The parameter runs from 0 to t1.
  struct Edge {
    int id, kind, start, end;
    double t1;
  };
  const double two_pi = 2 * M_PI;
  // Nodes 3 and 11 have the same coordinates but are kept apart: 3 belongs to the full cylinder,
  // 11 to faces 2 and 3.
  const Node nodes[] = {{1, 0, 0, 0},  {2, 2, 0, 0},      {6, 2, 1, 0},     {7, 0, 1, 0},  {9, 1.25, 0.5, 0},
                        {3, 1, 0, 0},  {4, 1, 0, 1},      {11, 1, 0, 0},    {12, 0, 1, 0}, {13, 1, 0, 2},
                        {14, 0, 1, 2}, {15, c45, 0, c45}, {16, 0, c45, c45}};
  const Edge edges[] = {{1, 0, 1, 2, 1.0},       {6, 0, 2, 6, 1.0},       {7, 0, 6, 7, 1.0},
                        {8, 0, 7, 1, 1.0},       {9, 1, 9, 9, two_pi},    {3, 1, 3, 3, two_pi},
                        {4, 1, 4, 4, two_pi},    {5, 0, 3, 4, 1.0},       {2, 0, 11, 12, quarter},
                        {10, 0, 11, 13, 2.0},    {11, 0, 12, 14, 2.0},    {12, 0, 13, 14, quarter},
                        {13, 0, 11, 15, eighth}, {14, 0, 12, 16, eighth}, {15, 0, 15, 16, quarter}};
  // Each loop is a list of pairs, edge id and sense, and the outer index is the face id minus one.
  // Face 2 runs 11 to 12, 12 to 14, then edges 12 and 10 backwards through 13 to 11. Face 5
  // contains its seam, edge 5, twice with opposite senses.
  const std::vector<std::vector<int>> loops[6] = {{{1, 1, 6, 1, 7, 1, 8, 1}, {9, -1}},
                                                  {{2, 1, 11, 1, 12, -1, 10, -1}},
                                                  {{2, 1, 14, 1, 15, -1, 13, -1}},
                                                  {},
                                                  {{3, 1, 5, 1, 4, -1, 5, -1}}};
  // Collects the edges of the faces present in this run. Step 2 skips the senses, and the set
  // keeps one entry for the seam and for the shared edge 2.
  std::set<int> used;
  for (INT_ k = 1; k < ndef; ++k) {
    INT_ idef = 0;
    dgeom_def_get_idef(k, &idef);
    for (const auto &loop : loops[idef - 1])
      for (std::size_t m = 0; m < loop.size(); m += 2)
        used.insert(loop[m]);
  }
  for (const Node &n : nodes)
    surfgen_add_node(n.id, n.x, n.y, n.z);
  for (const Edge &e : edges) {
    if (!used.count(e.id))
      continue;
    // The line id has to exist before its range and its end nodes can be attached to it.
    surfgen_add_line_id(e.id);
    if (int s = surfgen_set_edge_range_type(e.id, e.kind, 0.0, e.t1))
      return s;
    if (int s = surfgen_set_ref_edge_node(e.id, e.start, e.end))
      return s;
  }
  for (INT_ k = 1; k < ndef; ++k) {
    INT_ idef = 0;
    dgeom_def_get_idef(k, &idef);
    const auto &l = loops[idef - 1];
    if (int s = surfgen_set_nloop(static_cast<int>(idef), static_cast<int>(l.size())))
      return s;
    for (std::size_t j = 0; j < l.size(); ++j) {
      for (std::size_t m = 0; m < l[j].size(); m += 2)
        if (int s = surfgen_set_ref_surf_edge(static_cast<int>(idef), l[j][m]))
          return s;
      // The loop's length is given in edges and not in array entries: the eight numbers of face 2
      // make four edges.
      if (int s = surfgen_add_loop(static_cast<int>(idef), static_cast<int>(j),
                                   static_cast<int>(l[j].size() / 2), l[j].data()))
        return s;
    }
  }
  // This comes last because it links surfaces and lines, which must all have been entered by then.
  return surfgen_surf2line_setup();
}

// Counts the call and hands the work to the library's own edge routine, so the lines are really
// meshed and the checks have points to compare with.
int edge_hook()
{
  ++rec.edge_hooks;
  return molv4_set_edge_data();
}

// The boundary comes from surfgen's line points evaluated on the face. The count passes through a
// local int because the hook's own type is INT_.
int bedge_hook(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  ++rec.bedge_hooks;
  int n = 0;
  const int s = surfgen_cad_eval_bedge(static_cast<int>(idef), &n, idibe, inibe, uv, xyz);
  *nbedge = n;
  return s;
}

// The zone's meshes, checked while they exist.
void check_zone(INT_ izone)
{
  std::vector<std::tuple<double, double, double>> on_edge2[2];
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, index = k, nbedge, nbface, nnode, *idefibf, *idibe, *inibe, *inibf, *qmap, status = 0;
    double *u, *x;
    dgeom_def_get_idef(k, &idef);
    EXPECT_EQ(dgeom_def_get_status(idef, &index, &status), 0);
    // A face that was meshed must show status 2 when its zone is saved.
    if (status != 2)
      rec.faults.push_back(ug_sprintf("zone %d face %d status %d", izone, idef, status));
    EXPECT_EQ(dgeom_def_get_gen(idef, &index, &nbedge, &nbface, &nnode, &idefibf, &idibe, &inibe, &inibf,
                                &qmap, &u, &x),
              0);
    // Nodes beyond the number of boundary edges lie inside the face; without them the surface
    // comparison below would test little more than the boundary.
    if (nbface <= 0 || nnode <= nbedge)
      rec.faults.push_back(ug_sprintf("zone %d face %d has %d trias, %d nodes", izone, idef, nbface, nnode));
    for (INT_ n = 1; n <= nnode; ++n) {
      double p[3];
      face_xyz(idef, u[2 * n], u[2 * n + 1], p);
      for (int a = 0; a < 3; ++a)
        if (std::fabs(p[a] - x[3 * n + a]) > 1e-12) {
          rec.faults.push_back(ug_sprintf("face %d node %d off its surface", idef, n));
          // Both loop counters are set to their ends, so a bad face is recorded once and not for
          // every node.
          a = 3, n = nnode;
        }
    }
    for (INT_ e = 1; e <= nbedge; ++e) {
      // The sign of the entry is dropped, since the line is looked up by its plain id.
      const INT_ node = inibe[2 * e], line = std::abs(idibe[e]);
      int npt = 0;
      double *t = nullptr, *pts = nullptr;
      EXPECT_EQ(surfgen_get_line_tess(static_cast<int>(line), &npt, &t, &pts), 0);
      bool found = false;
      // The comparison is exact on purpose: boundary nodes must be the line's own points, not ones
      // evaluated again with a rounding difference.
      for (int i = 1; i <= npt && !found; ++i)
        found = pts[3 * i] == x[3 * node] && pts[3 * i + 1] == x[3 * node + 1] &&
                pts[3 * i + 2] == x[3 * node + 2];
      if (!found)
        rec.faults.push_back(ug_sprintf("face %d boundary node %d not a point of line %d", idef, node, line));
      if (line == 2 && (idef == 2 || idef == 3))
        on_edge2[idef - 2].emplace_back(x[3 * node], x[3 * node + 1], x[3 * node + 2]);
    }
  }
  if (izone == 1) {
    // Sorting removes the order in which each face lists its nodes. The two sets must then match
    // exactly, and an empty set is a fault too, since two empty ones would be equal.
    for (auto &v : on_edge2)
      std::sort(v.begin(), v.end());
    if (on_edge2[0].empty() || on_edge2[0] != on_edge2[1])
      rec.faults.push_back("faces 2 and 3 differ along edge 2");
  }
}

int save_hook(INT_ izone, INT_ nzone)
{
  rec.saved_zones.push_back(izone);
  if (nzone != 3)
    rec.faults.push_back("zone count");
  // The call with zone -1 is recorded without looking at meshes; real zones count from 0.
  if (izone >= 0)
    check_zone(izone);
  return 0;
}

int merge_hook(INT_, INT_ nzone)
{
  rec.merged.push_back(nzone);
  return 0;
}

void zone_cleanup_hook(INT_ flag)
{
  rec.cleanups.push_back(flag);
}

// This function and the ones after it just fill their slots with a success value, because an empty
// slot may answer with an error number and end the run.
int tess_hook(INT_, INT_, INT_)
{
  return 0;
}
int read_hook(INT_, const char *, molv4_cad_model *)
{
  return 0;
}
int write_hook(INT_)
{
  return 0;
}
int zone_reset_attr_hook(UG_Param_Struct *)
{
  return 0;
}
int tess_to_dgeom_hook()
{
  return 0;
}
int set_ext_hook(molv4_cad_model *)
{
  return 0;
}

void register_hooks(bool with_setup)
{
  molv4_register_auto_cad_geom_setup(auto_setup_hook);
  molv4_register_cad_geom_data_cleanup(zone_cleanup_hook);
  molv4_register_cad_geom_file_read(read_hook);
  molv4_register_cad_geom_file_write(write_hook);
  molv4_register_cad_geom_create_tess(tess_hook);
  molv4_register_cad_geom_reset_attr(zone_reset_attr_hook);
  // Passing null leaves this one slot empty while the others are filled, so the error of that test
  // can come from no other hook.
  molv4_register_cad_geom_setup(with_setup ? setup_hook : nullptr);
  molv4_register_cad_tess_to_dgeom(tess_to_dgeom_hook);
  molv4_register_get_mzone_bedge_data(bedge_hook);
  molv4_register_merge_mzone_data(merge_hook);
  molv4_register_set_ext_cad_data(set_ext_hook);
  molv4_register_set_mzone_data(save_hook);
  molv4_register_set_mzone_edge_data(edge_hook);
}

// The slots are global, and hooks left behind would break tests that expect empty ones.
void unregister_all()
{
  molv4_register_auto_cad_geom_setup(nullptr);
  molv4_register_cad_geom_data_cleanup(nullptr);
  molv4_register_cad_geom_file_read(nullptr);
  molv4_register_cad_geom_file_write(nullptr);
  molv4_register_cad_geom_create_tess(nullptr);
  molv4_register_cad_geom_reset_attr(nullptr);
  molv4_register_cad_geom_setup(nullptr);
  molv4_register_cad_tess_to_dgeom(nullptr);
  molv4_register_get_mzone_bedge_data(nullptr);
  molv4_register_merge_mzone_data(nullptr);
  molv4_register_set_ext_cad_data(nullptr);
  molv4_register_set_mzone_data(nullptr);
  molv4_register_set_mzone_edge_data(nullptr);
}

class SurfaceCadZones : public testing::Test
{
protected:
  void SetUp() override
  {
    rec = Record();
    // Data left by an earlier test are released first, so that the set-up starts from an empty
    // database.
    if (dgeom_get_data_struct()) {
      EXPECT_EQ(dgeom_data_free(1), 0);
    }
    ASSERT_EQ(dgeom_data_inl(), 0);
    ASSERT_EQ(dgeom_set_ext_cad_data(&cad_), 0);
    analytic_body::register_all();
    // These six replacements must follow register_all, which would otherwise put the analytic
    // module's versions back and lose the edges from 10 on and face 5.
    dgeom_register_cad_eval_xyz_at_t(xyz_at_t);
    dgeom_register_cad_eval_edge_arclen(edge_arclen);
    dgeom_register_cad_eval_uv_at_t(uv_at_t);
    dgeom_register_cad_eval_xyz_at_uv(xyz_at_uv);
    dgeom_register_cad_eval_uv_at_xyz(uv_at_xyz);
    dgeom_register_cad_eval_uv_bounds(uv_bounds);
    Argv a({"geom_type=1", "-open", "auto_mode=0", "ref_len=1", "max_scale=0.1", "min_scale=0.1",
            "abs_min_scale=0.05", "curv_factor=0", "mmsg=0"});
    ASSERT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &param_), 0);
  }
  void TearDown() override
  {
    // The data are released while hooks and evaluators are still in place; the slots are emptied
    // after that and the parameters go last.
    molv4_free_all(0);
    unregister_all();
    analytic_cad::unregister_all();
    ug_free_param(param_);
  }
  // The database is given the address of this object, so it is a member and lives until after
  // TearDown.
  Analytic_CAD cad_;
  UG_Param_Struct *param_ = nullptr;
};

TEST_F(SurfaceCadZones, ThreeZonesMeshedOneAfterTheOther)
{
  register_hooks(true);
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = molv4_setup_and_grid_gen(1, param_); });
  ASSERT_EQ(status, 0) << out.out << out.err;
  // The first set-up sees no restriction and defines everything; the three that follow are each
  // limited to one zone, in rising order.
  EXPECT_EQ(rec.keep_bodies, (std::vector<std::vector<INT_>>{{}, {0}, {1}, {2}}));
  EXPECT_EQ(rec.auto_setups, 4);
  // The leading -1 belongs to the first run over all zones; the meshes are then saved zone by
  // zone.
  EXPECT_EQ(rec.saved_zones, (std::vector<INT_>{-1, 0, 1, 2}));
  EXPECT_EQ(rec.merged, std::vector<INT_>{3});
  // Lines are meshed once per zone. The unrestricted first run does not reach this hook, which is
  // why there are four set-ups but three edge calls.
  EXPECT_EQ(rec.edge_hooks, 3);
  EXPECT_EQ(rec.bedge_hooks, 4); // faces 1; 2, 3; 5
  EXPECT_EQ(rec.cleanups, (std::vector<INT_>{-2, -2, -2, -2}));
  // Comparing the list itself, and not its size, prints the recorded faults when the test fails.
  EXPECT_EQ(rec.faults, std::vector<std::string>{});
}

TEST_F(SurfaceCadZones, SetUpOnlyStopsAfterTheFirstRun)
{
  register_hooks(true);
  int status = -1;
  // With 0 as the first argument the run ends after the unrestricted set-up, so no hook for
  // saving, merging or boundary edges may be called.
  capture_output([&] { status = molv4_setup_and_grid_gen(0, param_); });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(rec.keep_bodies.size(), 1u);
  EXPECT_TRUE(rec.saved_zones.empty());
  EXPECT_TRUE(rec.merged.empty());
  EXPECT_EQ(rec.edge_hooks + rec.bedge_hooks, 0);
}

TEST_F(SurfaceCadZones, EmptySetUpSlotStopsBeforeAnyDefinition)
{
  register_hooks(false);
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = molv4_setup_and_grid_gen(1, param_); });
  EXPECT_EQ(status, 2016);
  EXPECT_EQ(out.err, "*** ERROR 2016 : no external CAD geometry setup routine registered ***\n");
  // Zero definitions shows that not even the glue-only entry was made, which here is the work of
  // setup_hook.
  EXPECT_EQ(dgeom_get_ndef(), 0);
}

} // namespace
