// Triangle orientation of the kernel's face tessellations: counter-clockwise
// in (u, v) on forward faces, and along the outward normal in space, also
// next to poles and apexes.

#include "gexon_test_util.h"
#include "ug_test_util.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepTools.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <string>

namespace
{

ego orient_only_body(ego model)
{
  const Children m = topology(model);
  EXPECT_EQ(m.kids.size(), 1u);
  return m.kids.empty() ? nullptr : m.kids[0];
}

// A bicubic patch with a bump, as a face body read from a BRep file; reversed
// when asked, so that both face orientations are checked.
ego bspline_face(ego context, const std::string &path, bool reversed, ego *model)
{
  TColgp_Array2OfPnt poles(1, 4, 1, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      poles(i, j) = gp_Pnt(i, j, (i == 2 || i == 3) && (j == 2 || j == 3) ? 1.5 : 0.1 * i * j);
  TColStd_Array1OfReal knots(1, 2);
  knots(1) = 0;
  knots(2) = 1;
  TColStd_Array1OfInteger mults(1, 2);
  mults(1) = mults(2) = 4;
  Handle(Geom_BSplineSurface) surf = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
  TopoDS_Shape face = BRepBuilderAPI_MakeFace(surf, 1e-7).Face();
  if (reversed)
    face.Reverse();
  EXPECT_TRUE(BRepTools::Write(face, path.c_str()));
  EXPECT_EQ(GX_loadModel(context, 0, path.c_str(), model), GX_SUCCESS);
  return *model == nullptr ? nullptr : orient_only_body(*model);
}

// Every triangle of every face turns counter-clockwise in (u, v) on a forward
// face and clockwise on a reversed one, and its 3-D normal points along the
// face's outward normal.
void expect_triangles_follow_the_face(ego body, const char *what)
{
  const double params[3] = {0.5, 0.01, 15};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  const std::vector<ego> faces = topos(body, GX_FACE);
  for (size_t f = 0; f < faces.size(); ++f) {
    const double sign = topology(faces[f]).mtype == GX_SREVERSE ? -1 : 1;
    int np = 0, nt = 0;
    const double *xyz, *uv;
    const int *pt, *pi, *tris, *tric;
    ASSERT_EQ(GX_getTessFace(tess, static_cast<int>(f) + 1, &np, &xyz, &uv, &pt, &pi, &nt, &tris, &tric),
              GX_SUCCESS);
    int bad_uv = 0, bad_normal = 0;
    for (int t = 0; t < nt; ++t) {
      const int *c = tris + 3 * t;
      const double *p0 = uv + 2 * (c[0] - 1), *p1 = uv + 2 * (c[1] - 1), *p2 = uv + 2 * (c[2] - 1);
      const double area = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
      bad_uv += !(sign * area > 0);
      const double *x0 = xyz + 3 * (c[0] - 1), *x1 = xyz + 3 * (c[1] - 1), *x2 = xyz + 3 * (c[2] - 1);
      const double a[3] = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
      const double b[3] = {x2[0] - x0[0], x2[1] - x0[1], x2[2] - x0[2]};
      const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      const double mid[2] = {(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3};
      double d[18];
      ASSERT_EQ(GX_evaluate(faces[f], mid, d), GX_SUCCESS);
      const double s[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8], d[3] * d[7] - d[4] * d[6]};
      bad_normal += !(sign * (n[0] * s[0] + n[1] * s[1] + n[2] * s[2]) > 0);
    }
    EXPECT_GT(nt, 0) << what << " face " << f + 1;
    EXPECT_EQ(bad_uv, 0) << what << " face " << f + 1 << ": triangles turning the wrong way in (u, v) of "
                         << nt;
    EXPECT_EQ(bad_normal, 0) << what << " face " << f + 1 << ": triangles against the outward normal of "
                             << nt;
  }
  EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
}

} // namespace

TEST_F(KernelTest, FaceTrianglesTurnWithTheFace)
{
  const std::pair<const char *, ego> solids[] = {
      {"sphere", sphere()}, {"cylinder", cylinder()}, {"cone", cone()}, {"torus", torus()}};
  for (const auto &[what, body] : solids) {
    expect_triangles_follow_the_face(body, what);
    EXPECT_EQ(GX_deleteObject(body), GX_SUCCESS);
  }
  ScratchDir dir;
  for (const bool reversed : {false, true}) {
    ego model = nullptr;
    ego face = bspline_face(context, dir.file(reversed ? "rev.brep" : "fwd.brep"), reversed, &model);
    ASSERT_NE(face, nullptr);
    expect_triangles_follow_the_face(face, reversed ? "reversed B-spline" : "B-spline");
    EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
  }
}
