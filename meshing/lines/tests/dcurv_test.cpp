// Node classes, principal curvatures and high-order edge and face geometry
// of triangulated surfaces.
#include <cmath>

#include "edges_test_util.h"
#include "geom_test_util.h"

namespace
{

using disc_surface::Pi;

class Dcurv : public EdgesTest
{
protected:
  struct Curvature {
    double *c0 = nullptr, *c4 = nullptr, *e1 = nullptr, *e2 = nullptr;
  };
  static Curvature curvature()
  {
    Curvature c;
    EXPECT_EQ(dcurv_get_discrete_data_curv(&c.c0, &c.c4, &c.e1, &c.e2), 0);
    return c;
  }
  static std::vector<INT_> classes()
  {
    INT_ *k = nullptr;
    EXPECT_EQ(dcurv_get_primary_k(&k), 0);
    std::vector<INT_> out;
    INT_ nbface, nnode, *ibc, *id, *tri;
    double *x;
    EXPECT_EQ(dgeom_get_disc_def_data(&nbface, &nnode, &ibc, &id, &tri, &x), 0);
    if (k)
      out.assign(k, k + nnode + 1);
    ug_free(k);
    return out;
  }
  // Nodes whose faces all lie inside (no node of theirs on the border).
  static std::vector<char> interior(const DiscSurface &s)
  {
    std::vector<int> count(static_cast<std::size_t>(s.nnode()) + 1, 0);
    // Border nodes: on an edge of a single face.
    std::map<std::pair<INT_, INT_>, int> edges;
    for (INT_ f = 1; f <= s.nbface(); ++f)
      for (int k = 0; k < 3; ++k) {
        INT_ a = s.tri[3 * f + k], b = s.tri[3 * f + (k + 1) % 3];
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    std::vector<char> border(count.size(), 0);
    for (const auto &[e, n] : edges)
      if (n == 1)
        border[e.first] = border[e.second] = 1;
    std::vector<char> inside(count.size(), 1);
    inside[0] = 0;
    for (INT_ f = 1; f <= s.nbface(); ++f) {
      bool touches = false;
      for (int k = 0; k < 3; ++k)
        touches = touches || border[s.tri[3 * f + k]];
      if (touches)
        for (int k = 0; k < 3; ++k)
          inside[s.tri[3 * f + k]] = 0;
    }
    return inside;
  }
};

// Sphere of radius 2: both curvatures within 10 % of 1/2 at every node, the
// mean error falling with refinement.
TEST_F(Dcurv, SpherePrincipalCurvaturesApproachTheInverseRadius)
{
  double mean_error[2];
  const int levels[2] = {6, 12};
  for (int m = 0; m < 2; ++m) {
    const DiscSurface s = disc_surface::sphere(2.0, levels[m]);
    load(s);
    const Curvature c = curvature();
    double sum = 0.0;
    for (INT_ i = 1; i <= s.nnode(); ++i) {
      EXPECT_NEAR(c.c0[i], 0.5, 0.05) << "node " << i << " level " << levels[m];
      EXPECT_NEAR(c.c4[i], 0.5, 0.05) << "node " << i << " level " << levels[m];
      sum += std::fabs(c.c0[i] - 0.5) + std::fabs(c.c4[i] - 0.5);
    }
    mean_error[m] = sum / (2 * s.nnode());
    for (INT_ k : classes()) {
      if (k != 0) {
        EXPECT_EQ(k, 1);
      }
    }
  }
  EXPECT_LT(mean_error[1], mean_error[0]);
}

// Cylinder R = 1: c0 near 1 and c4 near 0 away from the open ends; a flat
// disc: both 0, class 1 and the normal as primary direction inside.
TEST_F(Dcurv, CylinderAndPlane)
{
  const DiscSurface cyl = disc_surface::cylinder(1.0, 2.0, 48, 12);
  load(cyl);
  Curvature c = curvature();
  const std::vector<char> in_cyl = interior(cyl);
  for (INT_ i = 1; i <= cyl.nnode(); ++i)
    if (in_cyl[i]) {
      EXPECT_NEAR(c.c0[i], 1.0, 0.05) << "node " << i;
      EXPECT_NEAR(c.c4[i], 0.0, 0.05) << "node " << i;
    }

  const DiscSurface plane = disc_surface::disc(1.0, 24, 4);
  load(plane);
  c = curvature();
  double *d = nullptr, *e2 = nullptr;
  ASSERT_EQ(dcurv_get_node_info(&d, &e2), 0);
  const std::vector<INT_> k = classes();
  const std::vector<char> in_plane = interior(plane);
  for (INT_ i = 1; i <= plane.nnode(); ++i)
    if (in_plane[i]) {
      EXPECT_EQ(k[i], 1);
      EXPECT_NEAR(c.c0[i], 0.0, 1e-6); // rounding of the angle sum
      EXPECT_NEAR(c.c4[i], 0.0, 1e-6);
      EXPECT_NEAR(d[3 * i + 2], 1.0, 1e-12);
    }
}

// Classes: crease nodes of two planes at 29 degrees stay smooth, at 31 they
// are feature-edge nodes; a cone tip is a corner; cube corners, edges, sides.
TEST_F(Dcurv, NodeClasses)
{
  const int n = 4;
  for (double angle : {29.0, 31.0}) {
    const DiscSurface s = disc_surface::crease(angle, n);
    load(s);
    const std::vector<INT_> k = classes();
    for (int i = 1; i < n; ++i) {
      const INT_ node = n * (n + 1) + i + 1; // row j = 0 of the grid
      EXPECT_EQ(s.node(node)[1], 0.0);
      EXPECT_EQ(k[node], angle < 30.0 ? 1 : 2) << "angle " << angle;
    }
  }

  const DiscSurface cone = disc_surface::cone(1.0, 1.7, 12, 3);
  load(cone);
  EXPECT_EQ(classes()[1], 3); // node 1 is the tip

  const DiscSurface cube = disc_surface::cube(3);
  load(cube);
  const std::vector<INT_> k = classes();
  for (INT_ i = 1; i <= cube.nnode(); ++i) {
    int on_faces = 0; // coordinates at 0 or 1
    for (int c = 0; c < 3; ++c)
      on_faces += cube.node(i)[c] == 0.0 || cube.node(i)[c] == 1.0;
    EXPECT_EQ(k[i], on_faces) << "node " << i;
  }
}

// Node codes, and a node on no face: code 0, class 1, no directions, no
// curvature.
TEST_F(Dcurv, NodeCodesAndNodeOnNoFace)
{
  DiscSurface s = disc_surface::cube(1);
  s.add_node(5.0, 5.0, 5.0);
  load(s);
  INT_ *mbn = nullptr;
  ASSERT_EQ(dcurv_get_mbn(&mbn), 0);
  for (INT_ i = 1; i <= 8; ++i)
    EXPECT_EQ(mbn[i], -3); // three sides meet at every corner
  EXPECT_EQ(mbn[9], 0);
  const Curvature c = curvature();
  double *d = nullptr;
  ASSERT_EQ(dcurv_get_node_info(&d, nullptr), 0);
  EXPECT_EQ(classes()[9], 1);
  for (int q = 0; q < 3; ++q) {
    EXPECT_EQ(d[27 + q], 0.0);
    EXPECT_EQ(c.e2[27 + q], 0.0);
  }
  EXPECT_EQ(c.c0[9], 0.0);
  EXPECT_EQ(c.c4[9], 0.0);
}

// Weighted normal analysis: two equal halves at a dihedral deviation theta
// give s2 / s1 = tan(theta / 2), r1 the bisector, r3 along the crease.
TEST_F(Dcurv, EigenAnalysisOfACrease)
{
  const double theta = 50.0 * Pi / 180.0;
  const double normals[6] = {0.0, 0.0, 1.0, 0.0, -std::sin(theta), std::cos(theta)};
  const double weights[2] = {Pi, Pi};
  double r[9], s[3];
  ASSERT_EQ(dcurv_eigen_analysis(normals, weights, 2, r, s), 0);
  EXPECT_NEAR(s[1] / s[0], std::tan(theta / 2), 1e-12);
  EXPECT_NEAR(s[2], 0.0, 1e-12);
  EXPECT_NEAR(r[1], -std::sin(theta / 2), 1e-12);
  EXPECT_NEAR(r[2], std::cos(theta / 2), 1e-12);
  EXPECT_NEAR(std::fabs(r[6]), 1.0, 1e-12);
  EXPECT_EQ(dcurv_eigen_classify(normals, weights, 2, r, s, 30.0, 45.0), 2);
  ug_fail_allocation_after(1);
  const std::string text =
      capture_errors([&] { EXPECT_EQ(dcurv_eigen_analysis(normals, weights, 2, r, s), 103012); });
  EXPECT_EQ(text, "*** ERROR 103012 : unable to allocate required memory ***\n");
}

// Curvature records of a definition: one per local node with the
// whole-surface values; the database owns them once handed over. A local
// node that matches no whole-surface node fails with 103020.
TEST_F(Dcurv, PerDefinitionCurvatureRecords)
{
  const DiscSurface cube = disc_surface::cube(2);
  load(cube);
  const Curvature c = curvature();
  for (INT_ id = 1; id <= 6; ++id) {
    double *rec = nullptr;
    ASSERT_EQ(dcurv_extract_surf_curv_def(id, &rec), 0);
    INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(
        dgeom_def_get(id, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x),
        0);
    const auto *view = reinterpret_cast<const DCURV_Curv_Struct *>(rec);
    for (INT_ ln = 1; ln <= nnode; ++ln) {
      INT_ gn = 0;
      for (INT_ g = 1; g <= cube.nnode(); ++g)
        if (cube.node(g)[0] == x[3 * ln] && cube.node(g)[1] == x[3 * ln + 1] &&
            cube.node(g)[2] == x[3 * ln + 2])
          gn = g;
      ASSERT_GT(gn, 0);
      EXPECT_EQ(view[ln].c0, c.c0[gn]);
      EXPECT_EQ(view[ln].c4, c.c4[gn]);
      EXPECT_EQ(view[ln].e2[2], c.e2[3 * gn + 2]);
      EXPECT_EQ(view[ln].e1[0], c.e1[3 * gn]);
    }
    index = -1;
    ASSERT_EQ(dgeom_def_set_curv(id, &index, rec), 0);
    double *back = nullptr;
    ASSERT_EQ(dgeom_def_get_curv(id, &index, &back), 0);
    EXPECT_EQ(back, rec);
  }

  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(2, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  x[3 * inibf[3]] += 1e-9;
  double *rec = nullptr;
  const std::string text = capture_errors([&] { EXPECT_EQ(dcurv_extract_surf_curv_def(2, &rec), 103020); });
  EXPECT_EQ(text, "*** ERROR 103020 : unable to match local face to global face ***\n");
  EXPECT_EQ(rec, nullptr);
}

// Point of a cubic Bezier triangle at barycentric (1/3, 1/3, 1/3).
void bezier_centre(const DCURV_Geom_Struct &b, double *p)
{
  for (int c = 0; c < 3; ++c)
    p[c] = (b.b300[c] + b.b030[c] + b.b003[c] +
            3.0 * (b.b210[c] + b.b120[c] + b.b021[c] + b.b012[c] + b.b102[c] + b.b201[c]) + 6.0 * b.b111[c]) /
           27.0;
}

// On a coarse sphere every face's Bezier triangle at its centre lies at
// least three times closer to the sphere than the flat centroid; smooth
// edges are symmetric about their bisecting planes; the records go to the
// database, which frees them.
TEST_F(Dcurv, BezierTrianglesFollowASphere)
{
  const double r = 2.0;
  const DiscSurface s = disc_surface::sphere(r, 4);
  load(s);
  INT_ nedge = 0, *inibe = nullptr, *ibeibf = nullptr;
  double *cp = nullptr;
  ASSERT_EQ(dcurv_get_discrete_edge_geom(&nedge, &inibe, &ibeibf, &cp), 0);
  EXPECT_EQ(nedge, 3 * s.nbface() / 2);
  for (INT_ e = 1; e <= nedge; ++e) {
    // Mirror image of CP1 in the bisecting plane is CP2.
    const double *a = s.node(inibe[2 * e]), *b = s.node(inibe[2 * e + 1]);
    double d[3], m[3], len2 = 0.0, proj = 0.0;
    for (int c = 0; c < 3; ++c) {
      d[c] = b[c] - a[c];
      m[c] = 0.5 * (a[c] + b[c]);
      len2 += d[c] * d[c];
    }
    for (int c = 0; c < 3; ++c)
      proj += (cp[6 * e + c] - m[c]) * d[c];
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(cp[6 * e + c] - 2.0 * proj / len2 * d[c], cp[6 * e + 3 + c], 1e-12);
  }
  double *geom = nullptr;
  ASSERT_EQ(dcurv_extract_face_geom_def(1, &geom), 0);
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe_l, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(1, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe_l, &inibf, &idibf, &u, &x),
      0);
  const auto *rec = reinterpret_cast<const DCURV_Geom_Struct *>(geom);
  for (INT_ f = 1; f <= nbface; ++f) {
    double p[3], flat[3] = {0.0, 0.0, 0.0};
    bezier_centre(rec[f], p);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        flat[c] += x[3 * inibf[3 * f + k] + c] / 3.0;
    const double curved_gap = std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - r);
    const double flat_gap =
        std::fabs(std::sqrt(flat[0] * flat[0] + flat[1] * flat[1] + flat[2] * flat[2]) - r);
    EXPECT_LT(3.0 * curved_gap, flat_gap) << "face " << f;
    EXPECT_EQ(rec[f].b300[0], x[3 * inibf[3 * f]]);
  }
  ASSERT_EQ(dgeom_def_set_geom(1, &index, 1, geom), 0);
  INT_ flag = 0;
  double *back = nullptr;
  ASSERT_EQ(dgeom_def_get_geom(1, &index, &flag, &back), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(back, geom);
}

// Crease edges of the cube take points at the thirds of the straight edge,
// in both the edge data and the face records; a polyline along a cube edge
// gets them in its own direction, a polyline across no edge the thirds.
TEST_F(Dcurv, CreaseEdgesAreStraight)
{
  const DiscSurface cube = disc_surface::cube(3);
  load(cube);
  INT_ nedge = 0, *inibe = nullptr, *ibeibf = nullptr;
  double *cp = nullptr;
  ASSERT_EQ(dcurv_get_discrete_edge_geom(&nedge, &inibe, &ibeibf, &cp), 0);
  EXPECT_EQ(nedge, 3 * cube.nbface() / 2);
  int crease_edges = 0;
  for (INT_ e = 1; e <= nedge; ++e) {
    const double *a = cube.node(inibe[2 * e]), *b = cube.node(inibe[2 * e + 1]);
    int shared = 0; // coordinates both ends have at 0 or 1: 2 on a cube edge
    for (int c = 0; c < 3; ++c)
      shared += a[c] == b[c] && (a[c] == 0.0 || a[c] == 1.0);
    if (shared < 2)
      continue;
    ++crease_edges;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(cp[6 * e + c], a[c] + (b[c] - a[c]) / 3.0, 1e-14) << "edge " << e;
      EXPECT_NEAR(cp[6 * e + 3 + c], a[c] + 2.0 * (b[c] - a[c]) / 3.0, 1e-14) << "edge " << e;
    }
  }
  EXPECT_EQ(crease_edges, 12 * 3);
  // Flat sides: every point of every face record lies in its side's plane.
  for (INT_ id = 1; id <= 6; ++id) {
    double *geom = nullptr;
    ASSERT_EQ(dcurv_extract_face_geom_def(id, &geom), 0);
    ug_unique_ptr<double> owned(geom);
    INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe_l, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(
        dgeom_def_get(id, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe_l, &inibf, &idibf, &u, &x),
        0);
    const int axis = 2 - (id - 1) / 2;
    const double level = (id - 1) % 2;
    for (INT_ f = 1; f <= nbface; ++f)
      for (int p = 0; p < 10; ++p)
        EXPECT_NEAR(geom[30 * f + 3 * p + axis], level, 1e-14) << "side " << id;
  }

  // Nodes of the cube edge y = 0, z = 0 from x = 1 to x = 0, then a step
  // across side z = 0 that is no mesh edge.
  std::vector<INT_> poly{0};
  for (int i = 3; i >= 0; --i)
    for (INT_ g = 1; g <= cube.nnode(); ++g)
      if (cube.node(g)[0] == i / 3.0 && cube.node(g)[1] == 0.0 && cube.node(g)[2] == 0.0)
        poly.push_back(g);
  for (INT_ g = 1; g <= cube.nnode(); ++g)
    if (cube.node(g)[0] == 2 / 3.0 && cube.node(g)[1] == 1.0 && cube.node(g)[2] == 0.0)
      poly.push_back(g);
  const INT_ n = static_cast<INT_>(poly.size()) - 1;
  ASSERT_EQ(n, 5);
  std::vector<double> seg(6 * static_cast<std::size_t>(n), -1.0);
  ASSERT_EQ(dcurv_extract_boundary_geom(n, poly.data(), seg.data()), 0);
  for (INT_ i = 1; i < n; ++i) {
    const double *a = cube.node(poly[i]), *b = cube.node(poly[i + 1]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(seg[6 * i + c], a[c] + (b[c] - a[c]) / 3.0, 1e-14) << "segment " << i;
      EXPECT_NEAR(seg[6 * i + 3 + c], a[c] + 2.0 * (b[c] - a[c]) / 3.0, 1e-14) << "segment " << i;
    }
  }
}

// An unmatched edge is reported with 3004 and keeps the thirds; a
// definition whose faces are not those of its id fails with 3005.
TEST_F(Dcurv, FaceRecordMismatches)
{
  const DiscSurface cube = disc_surface::cube(1);
  load(cube);
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(3, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  ASSERT_EQ(nbface, 2);
  // Move one local node off its place: the edges at it match no position.
  const INT_ moved = inibf[3];
  x[3 * moved + 1] += 0.5;
  double *geom = nullptr;
  const std::string text = capture_errors([&] { EXPECT_EQ(dcurv_extract_face_geom_def(3, &geom), 0); });
  EXPECT_NE(text.find("*** ERROR 3004 : unable to match global edge to local face ***\n"), std::string::npos);
  ug_unique_ptr<double> owned(geom);
  const auto *rec = reinterpret_cast<const DCURV_Geom_Struct *>(geom);
  // Face 1's edge from P1 (the moved node) to P2 keeps the straight thirds.
  for (int c = 0; c < 3; ++c)
    EXPECT_DOUBLE_EQ(rec[1].b210[c], rec[1].b300[c] + (rec[1].b030[c] - rec[1].b300[c]) / 3.0);

  // A face of id 3 in the whole surface carries id 4 now.
  dcurv_discrete_edge_geom_cleanup();
  INT_ nbface_g, nnode_g, *ibc_g, *id_g, *tri_g;
  double *x_g;
  ASSERT_EQ(dgeom_get_disc_def_data(&nbface_g, &nnode_g, &ibc_g, &id_g, &tri_g, &x_g), 0);
  for (INT_ f = 1; f <= nbface_g; ++f)
    if (id_g[f] == 3) {
      id_g[f] = 4;
      break;
    }
  const std::string mismatch =
      capture_errors([&] { EXPECT_EQ(dcurv_extract_face_geom_def(3, &geom), 3005); });
  EXPECT_EQ(mismatch, "*** ERROR 3005 : face mismatch error while extracting surface component ***\n");
}

// Every allocation of the node and edge data may fail: the status is an
// allocation number of this module or of a service, the arrays built so far
// stay, and the next request completes the build.
TEST_F(Dcurv, AllocationFailuresAreReportedAndRecovered)
{
  const DiscSurface s = disc_surface::cube(2);
  for (long k = 1;; ++k) {
    load(s);
    ug_fail_allocation_after(k);
    int status = 0;
    double *curv = nullptr, *geom = nullptr;
    capture_output([&] {
      status = dcurv_extract_surf_curv_def(2, &curv);
      if (status == 0)
        status = dcurv_extract_face_geom_def(2, &geom);
    });
    ug_fail_allocation_after(0);
    ug_free(curv);
    ug_free(geom);
    if (status == 0)
      break;
    EXPECT_TRUE(status >= 100000 && status <= 103034) << status;
    // A later request builds what is missing.
    double *c0 = nullptr;
    INT_ nedge = 0;
    ASSERT_EQ(dcurv_get_discrete_data_curv(&c0, nullptr, nullptr, nullptr), 0) << "after failure " << k;
    ASSERT_EQ(dcurv_get_discrete_edge_geom(&nedge, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nedge, 3 * s.nbface() / 2);
    ASSERT_LT(k, 1000);
  }
}

} // namespace
