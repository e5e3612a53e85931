// Real CAD files meshed end to end: the adaptor's hooks and evaluators in the
// mesher's slots, the whole-geometry driver run on each sample; the glued
// surface closed, every node on its face, the grid readable by an outside
// reader. Bodies that share a face are meshed zone by zone and joined.

#include "adaptor_fixture.h"
#include "adaptor_hooks.h"
#include "dgeom_eval.h"
#include "gexon_molv4_internal.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "ru3_file.h"
#include "run_python.h"

#include <BRepBuilderAPI_Transform.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace
{

struct MeshTest : testing::Test {
  UG_Param_Struct *param = nullptr;
  ScratchDir dir;
  std::string out;
  void TearDown() override
  {
    // Flag 1: the model and the context the file was read into go too.
    molv4_free_all(1);
    ug_free_param(param);
  }
  // Reads the file and runs the driver with the words.
  int mesh(const std::string &path, std::vector<std::string> words)
  {
    return mesh_model_file(path, std::move(words), false, &param, &out);
  }
};

// The glued grid of definition 0: closed, nodes on their faces, read back.
void check_glued(const std::string &name, const std::string &scratch)
{
  SCOPED_TRACE(name);
  gexon_data_struct *rec = gexon_get_data();
  ASSERT_NE(rec, nullptr);
  INT_ nfree = -1;
  ASSERT_EQ(dgeom_add_and_glue_comp(1, 0, 1, 0, &nfree, -1), 0);
  EXPECT_EQ(nfree, 0);
  double box[6];
  ASSERT_EQ(GX_getBoundingBox(rec->model, box), GX_SUCCESS);
  const double size =
      std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                (box[5] - box[2]) * (box[5] - box[2]));
  // Every face's nodes on its kernel face.
  double worst = 0.0;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    INT_ index = -1, nbe = 0, nbf = 0, nn = 0, *idefibf, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(dgeom_def_get_gen(f, &index, &nbe, &nbf, &nn, &idefibf, &idibe, &inibe, &inibf, &idibf, &u, &x),
              0);
    EXPECT_GT(nbf, 0) << "face " << f;
    double range[4];
    int periodic = 0;
    ASSERT_EQ(GX_getRange(rec->face_list[f - 1], range, &periodic), GX_SUCCESS);
    for (INT_ n = 1; n <= nn; ++n) {
      // The closest point, searched from the node's own parameters.
      double uv[2] = {range[0] + u[2 * n] * (range[1] - range[0]),
                      range[2] + u[2 * n + 1] * (range[3] - range[2])};
      double p[18];
      ASSERT_EQ(GX_invEvaluateGuess(rec->face_list[f - 1], x + 3 * n, uv, p), GX_SUCCESS);
      ASSERT_EQ(GX_evaluate(rec->face_list[f - 1], uv, p), GX_SUCCESS);
      worst = std::max(worst, std::sqrt((p[0] - x[3 * n]) * (p[0] - x[3 * n]) +
                                        (p[1] - x[3 * n + 1]) * (p[1] - x[3 * n + 1]) +
                                        (p[2] - x[3 * n + 2]) * (p[2] - x[3 * n + 2])));
    }
  }
  EXPECT_LE(worst, 1e-8 * size);
  INT_ index = -1, itype = 0, nbedge = 0, nbface = 0, nnode = 0, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(0, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  INT_ *idefibf = nullptr, *jbfibf = nullptr;
  ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &idefibf, &jbfibf), 0);
  // Closed: every triangle side shared by exactly two triangles.
  std::map<std::pair<INT_, INT_>, int> sides;
  for (INT_ t = 1; t <= nbface; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * t + k], b = inibf[3 * t + (k + 1) % 3];
      ++sides[{std::min(a, b), std::max(a, b)}];
    }
  INT_ bad = 0;
  for (const auto &[s, n] : sides)
    bad += n != 2;
  EXPECT_EQ(bad, 0);
  std::string file = scratch + "/" + name + ".mesh";
  std::vector<INT_> ibc(static_cast<std::size_t>(nbface) + 1, 1);
  EXPECT_EQ(capture_output([&] {
              EXPECT_EQ(ru3_write_surf_grid_file(file, 0, nnode, 0, nbface, ibc.data(), idefibf, nullptr,
                                                 nullptr, inibf, x),
                        0);
            }).err,
            "");
  std::string read;
  const int rc =
      run_python({"/usr/bin/python3", "-c",
                  "import sys\ntry:\n import meshio\nexcept ImportError:\n sys.exit(3)\n"
                  "m = meshio.read(sys.argv[1], file_format='medit')\n"
                  "print(len(m.points), sum(len(b.data) for b in m.cells if b.type == 'triangle'))",
                  file},
                 &read);
  if (rc == 3) {
    ug_missing_tool("python3-meshio is not installed: the MESH read-back of " + name + " is skipped");
  } else {
    EXPECT_EQ(rc, 0);
    std::istringstream in(read);
    INT_ points = -1, trias = -1;
    in >> points >> trias;
    EXPECT_EQ(points, nnode);
    EXPECT_EQ(trias, nbface);
  }
}

// Every face grid and edge chain cut back out of the merged grid of
// definition 0: the face's triangles, its nodes at their parameters on the
// face, one turning sense; each edge's chain as the points placed on it.
void check_cut_grids(const std::string &name)
{
  SCOPED_TRACE(name);
  gexon_data_struct *rec = gexon_get_data();
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf, *idefibf, *jbfibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(0, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &idefibf, &jbfibf), 0);
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1)
      continue;
    INT_ nn = 0, nb = 0, nt = 0, *oidibe = nullptr, *oidibf = nullptr, *oinibe = nullptr, *oinibf = nullptr,
         *map = nullptr;
    double *ouv = nullptr, *ox = nullptr;
    ASSERT_EQ(gexon_molv4_get_surf_grid(1, f, 1, nnode, nbedge, nbface, &nn, &nb, &nt, idibe, idefibf, inibe,
                                        inibf, nullptr, &oidibe, &oidibf, &oinibe, &oinibf, nullptr, &map, x,
                                        &ouv, &ox),
              0)
        << "face " << f;
    INT_ gi = -1, gnbe, gnbf, gnn, *g1, *g2, *g3, *g4, *g5;
    double *gu, *gx;
    ASSERT_EQ(dgeom_def_get_gen(f, &gi, &gnbe, &gnbf, &gnn, &g1, &g2, &g3, &g4, &g5, &gu, &gx), 0);
    EXPECT_EQ(nt, gnbf) << "face " << f;
    double range[4], worst = 0.0;
    int periodic = 0;
    ASSERT_EQ(GX_getRange(rec->face_list[f - 1], range, &periodic), GX_SUCCESS);
    for (INT_ n = 1; n <= nn; ++n) {
      const double kuv[2] = {range[0] + ouv[2 * n] * (range[1] - range[0]),
                             range[2] + ouv[2 * n + 1] * (range[3] - range[2])};
      double p[18];
      ASSERT_EQ(GX_evaluate(rec->face_list[f - 1], kuv, p), GX_SUCCESS);
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::fabs(p[k] - ox[3 * n + k]));
    }
    EXPECT_LE(worst, 1e-6) << "face " << f;
    // One turning sense, poles aside: a pole stays one node of one (u, v).
    std::set<INT_> poles;
    for (INT_ e = 1; e <= rec->nedge; ++e)
      if (rec->edge_type[e] == GX_DEGENERATE)
        for (INT_ n = 1; n <= nn; ++n)
          if (ox[3 * n] == rec->node_xyz[3 * rec->edge_node[2 * e]] &&
              ox[3 * n + 1] == rec->node_xyz[3 * rec->edge_node[2 * e] + 1] &&
              ox[3 * n + 2] == rec->node_xyz[3 * rec->edge_node[2 * e] + 2])
            poles.insert(n);
    INT_ sum = 0, counted = 0;
    for (INT_ t = 1; t <= nt; ++t) {
      const INT_ *c = oinibf + 3 * t;
      if (poles.count(c[0]) || poles.count(c[1]) || poles.count(c[2]))
        continue;
      ++counted;
      const double *pa = ouv + 2 * c[0], *pb = ouv + 2 * c[1], *pc = ouv + 2 * c[2];
      sum += (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]) > 0 ? 1 : -1;
    }
    EXPECT_EQ(std::abs(sum), counted) << "face " << f;
    for (INT_ *p : {oidibe, oidibf, oinibe, oinibf, map})
      ug_free(p);
    ug_free(ouv);
    ug_free(ox);
  }
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_flag[e] != 1 || rec->edge_type[e] == GX_DEGENERATE)
      continue;
    INT_ n = 0, *pos = nullptr;
    double *t = nullptr, *xc = nullptr;
    ASSERT_EQ(gexon_molv4_get_bedge_coord(e, nbedge, nnode, &n, idibe, inibe, &pos, x, &t, &xc), 0)
        << "edge " << e;
    INT_ npt = 0;
    double *arclen, *dt, *dx;
    dgeom_get_edge_data(e, &npt, &arclen, &dt, &dx);
    EXPECT_EQ(n, npt) << "edge " << e;
    for (INT_ i = 1; i <= std::min(n, npt); ++i)
      EXPECT_NEAR(t[i], dt[i], 1e-9 * (1.0 + std::fabs(dt[i]))) << "edge " << e << " point " << i;
    ug_free(pos);
    ug_free(t);
    ug_free(xc);
  }
}

TEST_F(MeshTest, SamplesMeshClosedOnTheirFaces)
{
  for (const char *name : {"holed_box", "sphere_cylinder", "wing"}) {
    ASSERT_EQ(mesh(sample_path(name), {"auto_mode=0", "max_scale=0.2", "min_scale=0.1", "curv_factor=0"}), 0)
        << name << "\n"
        << out;
    check_glued(name, dir.path());
    check_cut_grids(name);
    molv4_free_all(1);
    ug_free_param(param);
    param = nullptr;
  }
}

// Two unit boxes meeting at x = 1, the second one turned half a turn about
// its own x axis when turned is set (its shared edges then run the other way).
std::string two_boxes(ScratchDir &dir, bool turned)
{
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0.5, 0.5), gp_Dir(1, 0, 0)), M_PI);
  TopoDS_Shape second = BRepPrimAPI_MakeBox(gp_Pnt(1, 0, 0), 1, 1, 1).Shape();
  if (turned)
    second = BRepBuilderAPI_Transform(second, turn, true).Shape();
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  builder.Add(compound, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape());
  builder.Add(compound, second);
  const std::string path = dir.file(turned ? "turned.brep" : "two.brep");
  EXPECT_TRUE(cad_samples::write_brep(compound, path));
  return path;
}

TEST_F(MeshTest, BodiesSharingAFaceMeshAsZones)
{
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "plain");
    ASSERT_EQ(
        mesh(two_boxes(dir, turned), {"auto_mode=0", "max_scale=0.2", "min_scale=0.1", "curv_factor=0"}), 0)
        << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("MOLV4    : Zone (Body) 1\n"), std::string::npos);
    EXPECT_NE(out.find("GEXON    : Combine Multi-Zone Glue-Only Composites\n"), std::string::npos);
    EXPECT_EQ(gexon_get_mzone_data(), nullptr);
    gexon_data_struct *rec = gexon_get_data();
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->nbody, 2);
    INT_ a = 0, b = 0;
    for (INT_ f = 1; f <= rec->nface; ++f)
      if (rec->face_match[f] != f)
        b = f, a = rec->face_match[f];
    ASSERT_GT(b, 0);
    // Both copies of the shared face hold the same nodes, bit for bit.
    auto nodes = [](INT_ f, INT_ *zone) {
      INT_ index = -1, nbe, nbf, nn, *idefibf, *idibe, *inibe, *inibf, *idibf;
      double *u, *x;
      EXPECT_EQ(
          dgeom_def_get_gen(f, &index, &nbe, &nbf, &nn, &idefibf, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
      EXPECT_EQ(dgeom_def_get_zone(f, &index, zone), 0);
      std::set<std::tuple<double, double, double>> s;
      for (INT_ n = 1; n <= nn; ++n)
        s.insert({x[3 * n], x[3 * n + 1], x[3 * n + 2]});
      return s;
    };
    INT_ za = -1, zb = -1;
    const auto na = nodes(a, &za), nb = nodes(b, &zb);
    EXPECT_FALSE(na.empty());
    EXPECT_EQ(na, nb);
    EXPECT_EQ(za, 0);
    EXPECT_EQ(zb, 1);
    // The joined composite: each body's faces close on their own, and a
    // boundary edge of the shared face's two copies runs one way only once.
    INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf, *idefibf, *jbfibf;
    double *u, *x;
    ASSERT_EQ(
        dgeom_def_get(0, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
        0);
    ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &idefibf, &jbfibf), 0);
    for (INT_ body = 0; body < 2; ++body) {
      std::map<std::pair<INT_, INT_>, int> sides;
      for (INT_ t = 1; t <= nbface; ++t) {
        if (gexon_body_of(rec->face_offset, rec->nbody, idefibf[t]) != body)
          continue;
        for (int k = 0; k < 3; ++k) {
          const INT_ p = inibf[3 * t + k], q = inibf[3 * t + (k + 1) % 3];
          ++sides[{std::min(p, q), std::max(p, q)}];
        }
      }
      EXPECT_FALSE(sides.empty());
      INT_ open = 0;
      for (const auto &[side, n] : sides)
        open += n != 2;
      EXPECT_EQ(open, 0) << "body " << body;
    }
    check_cut_grids("zones");
    std::map<std::pair<INT_, INT_>, int> runs;
    for (INT_ e = 1; e <= nbedge; ++e)
      ++runs[{inibe[2 * e], inibe[2 * e + 1]}];
    for (const auto &[run, n] : runs)
      EXPECT_LE(n, 2);
    molv4_free_all(1);
    ug_free_param(param);
    param = nullptr;
  }
}

} // namespace
