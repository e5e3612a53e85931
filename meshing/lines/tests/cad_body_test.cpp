// A plate with a hole and a full cylinder with a seam: curvature-based line
// distributions and the boundary loops of both faces.
#include <cmath>

#include "analytic_body.h"
#include "edges_test_util.h"
#include "surfgen_redistribute.h"

namespace
{

class CadBody : public EdgesTest
{
protected:
  void SetUp() override
  {
    EdgesTest::SetUp();
    ASSERT_EQ(analytic_body::build(&cad_), 0);
  }
  void TearDown() override
  {
    analytic_cad::unregister_all();
    EdgesTest::TearDown();
  }
  struct Bedge {
    int nbe = 0;
    ug_unique_ptr<INT_> ids, ends;
    ug_unique_ptr<double> uv, xyz;
  };
  static int bedge(int idef, Bedge &b)
  {
    INT_ *ids = nullptr, *ends = nullptr;
    double *uv = nullptr, *xyz = nullptr;
    const int status = surfgen_cad_eval_bedge(idef, &b.nbe, &ids, &ends, &uv, &xyz);
    b.ids.reset(ids), b.ends.reset(ends), b.uv.reset(uv), b.xyz.reset(xyz);
    return status;
  }
  Analytic_CAD cad_;
};

TEST_F(CadBody, PlateWithHoleAndSeamedCylinder)
{
  Registry reg;
  reg.set("geom_type", 1);
  reg.set_real("ref_len_", 10.0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);

  // Straight plate sides at most sf max_len = 1 apart (within the march's
  // rounding); the short sides are held to half their length by the minimum
  // segment count, and the long ones start at that spacing at the corners.
  // Ends at the nodes exactly.
  for (int id : {1, 6, 7, 8}) {
    const SurfGen_Line *l = surfgen_find_line_cpp(id);
    ASSERT_GE(l->n_gen, 3);
    for (int i = 1; i < l->n_gen; ++i) {
      const double step =
          std::hypot(l->x_gen[3 * i + 3] - l->x_gen[3 * i], l->x_gen[3 * i + 4] - l->x_gen[3 * i + 1]);
      EXPECT_GT(step, 0.49) << "line " << id;
      EXPECT_LT(step, 1.01) << "line " << id;
    }
  }
  const SurfGen_Line *l1 = surfgen_find_line_cpp(1);
  EXPECT_EQ(l1->x_gen[3], 0.0);
  EXPECT_EQ(l1->x_gen[3 * l1->n_gen], 2.0);
  EXPECT_EQ(surfgen_find_line_cpp(6)->n_gen, 3);
  // Circles and seam on the unit cylinder at curv_factor R = 0.1.
  for (int id : {3, 4, 5}) {
    const SurfGen_Line *l = surfgen_find_line_cpp(id);
    for (int i = 3; i + 2 < l->n_gen; ++i) {
      const double *a = l->x_gen + 3 * i, *b = a + 3;
      const double d = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                 (b[2] - a[2]) * (b[2] - a[2]));
      EXPECT_NEAR(d, 0.1, 0.01) << "line " << id << " point " << i;
    }
  }

  // The plate: the outer loop, then the hole run clockwise; uv = (x/2, y).
  Bedge p;
  ASSERT_EQ(bedge(1, p), 0);
  int outer = 0;
  for (int id : {1, 6, 7, 8})
    outer += surfgen_find_line_cpp(id)->n_gen - 1;
  const int hole = surfgen_find_line_cpp(9)->n_gen - 1;
  ASSERT_EQ(p.nbe, outer + hole);
  EXPECT_EQ(p.ends.get()[2 * outer + 1], 1);
  EXPECT_EQ(p.ends.get()[2 * p.nbe + 1], outer + 1);
  for (int k = 1; k <= p.nbe; ++k) {
    EXPECT_NEAR(p.uv.get()[2 * k], p.xyz.get()[3 * k] / 2, 1e-12);
    EXPECT_NEAR(p.uv.get()[2 * k + 1], p.xyz.get()[3 * k + 1], 1e-12);
    EXPECT_EQ(p.ids.get()[k]<0, k> outer);
  }
  // The hole runs clockwise: negative signed area in uv.
  double area = 0.0;
  for (int k = outer + 1; k <= p.nbe; ++k) {
    const int next = k == p.nbe ? outer + 1 : k + 1;
    area += p.uv.get()[2 * k] * p.uv.get()[2 * next + 1] - p.uv.get()[2 * next] * p.uv.get()[2 * k + 1];
  }
  EXPECT_LT(area, 0.0);

  // The cylinder: the seam twice, at u = 1 going up and u = 0 coming down.
  Bedge c;
  ASSERT_EQ(bedge(5, c), 0);
  int up = 0, down = 0;
  for (int k = 1; k <= c.nbe; ++k) {
    if (c.ids.get()[k] == 5) {
      EXPECT_EQ(c.uv.get()[2 * k], 1.0);
      ++up;
    }
    if (c.ids.get()[k] == -5) {
      EXPECT_EQ(c.uv.get()[2 * k], 0.0);
      ++down;
    }
  }
  EXPECT_EQ(up, surfgen_find_line_cpp(5)->n_gen - 1);
  EXPECT_EQ(down, up);

  // The seam is the inner line, with all its points.
  int nnode = 0, nedge = 0;
  INT_ *edges = nullptr;
  double *xyz = nullptr, *ds = nullptr;
  ASSERT_EQ(surfgen_get_inner_edges(&nnode, &nedge, &edges, &xyz, &ds), 0);
  ug_unique_ptr<INT_> o1(edges);
  ug_unique_ptr<double> o2(xyz), o3(ds);
  EXPECT_EQ(nnode, surfgen_find_line_cpp(5)->n_gen);
  EXPECT_EQ(nedge, nnode - 1);
  EXPECT_EQ(xyz[3 * nnode + 2], 1.0);
}

} // namespace

namespace
{

// Faces seen by the uv evaluator, in call order.
std::vector<INT_> &uv_faces()
{
  static std::vector<INT_> faces;
  return faces;
}

int uv_recording(INT_ face, INT_ edge, INT_ sense, void *cad, double t, double *uv)
{
  uv_faces().push_back(face);
  return analytic_cad::uv_at_t(face, edge, sense, cad, t, uv);
}

class SharedEdge : public EdgesTest
{
protected:
  void TearDown() override
  {
    analytic_cad::unregister_all();
    EdgesTest::TearDown();
  }
  Analytic_CAD cad_;
};

// Edge 2 bounds the cylinder (face 2) and the sphere (face 3): one point set,
// the same xyz on both faces, each face's uv from its own evaluation.
TEST_F(SharedEdge, TwoFacesShareOneDistribution)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  ASSERT_EQ(dgeom_set_ext_cad_data(&cad_), 0);
  analytic_cad::register_all();
  dgeom_register_cad_eval_uv_at_t(uv_recording);
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  for (INT_ id : {2, 3}) {
    index = -1;
    ASSERT_EQ(dgeom_def_set(id, &index, 0, DGEOM_CAD), 0);
    ASSERT_EQ(dgeom_def_set_ibc(id, &index, 1), 0);
  }
  surfgen_alloc_surfs(3);
  surfgen_set_surf_idef(1, 2);
  surfgen_set_surf_idef(2, 3);
  surfgen_add_line_id(2);
  surfgen_add_node(1, 1, 0, 0);
  surfgen_add_node(2, 0, 1, 0);
  ASSERT_EQ(surfgen_set_edge_range_type(2, 1, 0.0, analytic_cad::half_pi), 0);
  ASSERT_EQ(surfgen_set_ref_edge_node(2, 1, 2), 0);
  int loop[2] = {2, 1};
  for (int idef : {2, 3}) {
    ASSERT_EQ(surfgen_set_nloop(idef, 1), 0);
    ASSERT_EQ(surfgen_set_ref_surf_edge(idef, 2), 0);
    ASSERT_EQ(surfgen_add_loop(idef, 0, 1, loop), 0);
  }
  ASSERT_EQ(surfgen_surf2line_setup(), 0);
  Registry reg;
  reg.set("geom_type", 1);
  reg.set_real("ref_len_", 10.0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);
  const SurfGen_Line *line = surfgen_find_line_cpp(2);
  ASSERT_GE(line->n_gen, 3);

  int nbe[2] = {0, 0};
  std::vector<double> xyz[2], uv[2];
  for (int f = 0; f < 2; ++f) {
    INT_ *ids = nullptr, *ends = nullptr;
    double *puv = nullptr, *pxyz = nullptr;
    uv_faces().clear();
    ASSERT_EQ(surfgen_cad_eval_bedge(2 + f, &nbe[f], &ids, &ends, &puv, &pxyz), 0);
    ug_unique_ptr<INT_> o1(ids), o2(ends);
    ug_unique_ptr<double> o3(puv), o4(pxyz);
    xyz[f].assign(pxyz, pxyz + 3 * (nbe[f] + 1));
    uv[f].assign(puv, puv + 2 * (nbe[f] + 1));
    ASSERT_FALSE(uv_faces().empty());
    for (INT_ face : uv_faces())
      EXPECT_EQ(face, 2 + f);
  }
  ASSERT_EQ(nbe[0], nbe[1]);
  EXPECT_EQ(nbe[0], line->n_gen - 1);
  for (int k = 1; k <= nbe[0]; ++k) {
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(xyz[0][3 * k + j], xyz[1][3 * k + j]) << k;
    EXPECT_EQ(xyz[0][3 * k], line->x_gen[3 * k]) << k;
    // On both faces the equator is v = 0, u = t / (pi / 2).
    EXPECT_NEAR(uv[1][2 * k + 1], 0.0, 1e-15);
    EXPECT_NEAR(uv[1][2 * k], std::atan2(xyz[1][3 * k + 1], xyz[1][3 * k]) / analytic_cad::half_pi, 1e-12);
  }
}

} // namespace
