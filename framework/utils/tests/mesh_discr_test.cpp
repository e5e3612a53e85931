// Bound discretisations from a real box tessellation.
#include "aim_transfer.h"
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

// Releases a discretisation from the inside out: the arrays held by types and bodies go before the
// arrays that contain them. The gIndices of single elements are not freed, only the block of the
// body. Tessellations are left alone. The final reset lets the same variable be filled again.
void free_discr(boundDiscr &d)
{
  for (int t = 0; d.types && t < d.numTypes; ++t) {
    GX_free(d.types[t].refCoords);
    GX_free(d.types[t].triIndices);
    GX_free(d.types[t].segIndices);
  }
  GX_free(d.types);
  for (int b = 0; b < d.numBodies; ++b) {
    GX_free(d.bodys[b].elems);
    GX_free(d.bodys[b].gIndices);
  }
  GX_free(d.bodys);
  GX_free(d.storage);
  GX_free(d.pointMap);
  d = {};
}

// Copies the topologies of one class into a vector and frees the kernel's array. A null ref asks
// for those of the whole body; an edge as ref limits the faces to the ones that meet at it.
std::vector<ego> list(ego body, ego ref, int oclass)
{
  int n = 0;
  ego *l = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, ref, oclass, &n, &l), 0);
  std::vector<ego> out(l, l + n);
  GX_free(l);
  return out;
}

TEST(BoundDiscretisation, FacesOfABoxOnABound)
{
  ego context = nullptr, box = nullptr, tess = nullptr;
  ASSERT_EQ(GX_open(&context), 0);
  const double data[6] = {0, 0, 0, 1, 2, 3};
  ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &box), 0);
  const std::vector<ego> faces = list(box, nullptr, GX_FACE), edges = list(box, nullptr, GX_EDGE);
  const std::vector<ego> shared = list(box, edges[0], GX_FACE); // two faces sharing edge 1
  ASSERT_EQ(shared.size(), 2u);
  ego third = nullptr;
  for (ego f : faces)
    if (f != shared[0] && f != shared[1] && !third)
      third = f;
  // Also used further down to overwrite a tag: setting "vornBound" again moves a face to another
  // bound.
  auto text = [](ego o, const char *n, const char *v) {
    EXPECT_EQ(GX_attributeAdd(o, n, GX_ATTRSTRING, 1, nullptr, nullptr, v), GX_SUCCESS);
  };
  mapAttrToIndexStruct map;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
  // The map numbers names from 1 in the order they are added: a is 1, b is 2, c is 3.
  for (const char *n : {"a", "b", "c"})
    EXPECT_EQ(increment_mapAttrToIndexStruct(&map, n), 0);
  const char *groups[3] = {"c", "a", "c"};
  const ego tagged[3] = {shared[0], shared[1], third};
  for (int k = 0; k < 3; ++k) {
    text(tagged[k], "vornBound", "wing");
    text(tagged[k], "vornGroup", groups[k]);
  }
  const double params[3] = {0.7, 0.1, 20};
  ASSERT_EQ(GX_makeTessBody(box, params, &tess), 0);

  boundDiscr d = {};
  // The standard output of mesh_fillDiscr is captured to keep it out of the test log; the case
  // with "vornIgnore" is the one that reads it.
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &tess, &d), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(d.numBodies, 1);
  // The storage begins with the number of distinct groups, then their indices in the order met:
  // groups c, a, c give 2, then 3 for c and 1 for a. The repeated c is not entered twice.
  EXPECT_EQ(std::vector<int>(d.storage, d.storage + 3), (std::vector<int>{2, 3, 1}));
  // Distinct vertices of the tagged faces, each numbered once.
  std::set<int> vertices;
  int ntri = 0;
  for (ego f : tagged) {
    const int fi = GX_indexBodyTopo(box, f);
    int npts = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    EXPECT_EQ(GX_getTessFace(tess, fi, &npts, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
    ntri += nt;
    for (int v = 1; v <= npts; ++v) {
      int g = 0;
      // A vertex on a shared edge has a different local number in each face but a single global
      // one, so the set counts it once.
      EXPECT_EQ(GX_localToGlobal(tess, fi, v, &g), GX_SUCCESS);
      vertices.insert(g);
    }
  }
  EXPECT_EQ(d.numPoints, static_cast<int>(vertices.size()));
  EXPECT_EQ(d.bodys[0].numElems, ntri);
  std::set<int> points;
  for (int e = 0; e < d.bodys[0].numElems; ++e) {
    // Without quads the elements are of type 1, and the second triangle slot stays 0.
    EXPECT_EQ(d.bodys[0].elems[e].tIndex, 1);
    EXPECT_EQ(d.bodys[0].elems[e].tessTris[1], 0);
    for (int k = 0; k < 3; ++k)
      points.insert(d.bodys[0].elems[e].gIndices[2 * k]);
  }
  // As many distinct points occur in the elements as there are points, so none is counted twice or
  // left without an element.
  EXPECT_EQ(static_cast<int>(points.size()), d.numPoints);
  free_discr(d);

  // Quads from ".mixed" follow the triangles: t - 4 triangles, then 2 quads.
  const int first = GX_indexBodyTopo(box, shared[0]);
  // ".mixed" has one count of quads per face, stored at the face index minus 1.
  std::vector<int> mixed(faces.size(), 0);
  mixed[first - 1] = 2;
  EXPECT_EQ(GX_attributeAdd(tess, ".mixed", GX_ATTRINT, static_cast<int>(mixed.size()), mixed.data(), nullptr,
                            nullptr),
            GX_SUCCESS);
  // The two other faces leave the bound, so the element list below belongs to the first face
  // alone.
  text(shared[1], "vornBound", "other");
  text(third, "vornBound", "other");
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &tess, &d), 0);
  testing::internal::GetCapturedStdout();
  int nt = 0, npts = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
  EXPECT_EQ(GX_getTessFace(tess, first, &npts, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
  // A quad replaces two triangles, so two quads shorten the list by 2. With nt = 10 there are 8
  // elements: triangles at 0 to 5 and quads at 6 and 7, which are the positions nt - 5, nt - 4 and
  // nt - 3 checked here.
  ASSERT_EQ(d.bodys[0].numElems, nt - 2);
  EXPECT_EQ(d.bodys[0].elems[nt - 5].tIndex, 1);
  EXPECT_EQ(d.bodys[0].elems[nt - 4].tIndex, 2);
  EXPECT_EQ(d.bodys[0].elems[nt - 3].tIndex, 2);
  free_discr(d);
  // The count is taken off again so that the later fills work with plain triangles.
  EXPECT_EQ(GX_attributeDel(tess, ".mixed"), GX_SUCCESS);

  // A tagged face with "vornIgnore": the warning, no body entry.
  text(shared[0], "vornIgnore", "true");
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &tess, &d), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "fea_fillDiscr: WARNING: vornIgnore found on bound wing\n");
  EXPECT_EQ(d.numBodies, 0);
  free_discr(d);
  // An unused bound name: no bodies, storage 0.
  ASSERT_EQ(mesh_fillDiscr("nothing", &map, 1, &tess, &d), 0);
  EXPECT_EQ(d.numBodies, 0);
  // The storage is allocated even when no face matches, so its first entry can be read.
  EXPECT_EQ(d.storage[0], 0);
  free_discr(d);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
  (void)GX_close(context);
}

// What the host does for a vertex set: pointMap from the elements' points,
// (body, global vertex of its tessellation) per discretisation point.
void fill_point_map(boundDiscr &d)
{
  // The extra pair keeps the allocation from being empty when there are no points.
  d.pointMap = static_cast<int *>(GX_calloc(2 * static_cast<size_t>(d.numPoints) + 2, sizeof(int)));
  for (int b = 0; b < d.numBodies; ++b)
    for (int e = 0; e < d.bodys[b].numElems; ++e) {
      // Type, point and body numbers start at 1, hence the "- 1" wherever one is used as an array
      // index.
      const vornElement &el = d.bodys[b].elems[e];
      for (int k = 0; k < d.types[el.tIndex - 1].nref; ++k) {
        const int p = el.gIndices[2 * k];
        int g = 0;
        EXPECT_EQ(GX_localToGlobal(d.bodys[b].tessellation, el.eIndex, el.gIndices[2 * k + 1], &g),
                  GX_SUCCESS);
        // Elements that share a point write its pair repeatedly. The global number does not depend
        // on the face it was reached from, so the order of writing does not matter.
        d.pointMap[2 * (p - 1)] = b + 1;
        d.pointMap[2 * (p - 1) + 1] = g;
      }
    }
}

// Looks up the coordinates of each point through pointMap, so fill_point_map has to run first. The
// result has three values per point, in point order.
std::vector<double> point_xyz(const boundDiscr &d)
{
  std::vector<double> xyz(3 * static_cast<size_t>(d.numPoints));
  for (int p = 1; p <= d.numPoints; ++p) {
    int pt = 0, pi = 0;
    EXPECT_EQ(GX_getGlobal(d.bodys[d.pointMap[2 * (p - 1)] - 1].tessellation, d.pointMap[2 * (p - 1) + 1],
                           &pt, &pi, &xyz[3 * (p - 1)]),
              GX_SUCCESS);
  }
  return xyz;
}

// The field x + 2y + 3z. The unequal weights make a mix-up of coordinates change the result.
double linear(const double *x)
{
  return x[0] + 2 * x[1] + 3 * x[2];
}

TEST(BoundDiscretisation, TransferOverTheFacesOfABox)
{
  ego context = nullptr, box = nullptr, tess = nullptr;
  ASSERT_EQ(GX_open(&context), 0);
  const double data[6] = {0, 0, 0, 1, 2, 3};
  ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &box), 0);
  const std::vector<ego> faces = list(box, nullptr, GX_FACE);
  mapAttrToIndexStruct map;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&map, "a"), 0);
  // Three faces on the bound; their areas and the integrals of the linear
  // field over them (area times the value at the face's centre).
  double area = 0, integral = 0;
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(GX_attributeAdd(faces[f], "vornBound", GX_ATTRSTRING, 1, nullptr, nullptr, "wing"), GX_SUCCESS);
    EXPECT_EQ(GX_attributeAdd(faces[f], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "a"), GX_SUCCESS);
    double bb[6];
    EXPECT_EQ(GX_getBoundingBox(faces[f], bb), GX_SUCCESS);
    double a = 1, centre[3];
    for (int k = 0; k < 3; ++k) {
      // A face of the box is flat, so one extent is about 0 and is left out of the product:
      // extents 0, 2 and 3 give an area of 6. For a linear field the value at the centre is the
      // mean over the face, which makes the integral exact.
      if (bb[k + 3] - bb[k] > 1e-9)
        a *= bb[k + 3] - bb[k];
      centre[k] = 0.5 * (bb[k] + bb[k + 3]);
    }
    area += a;
    integral += a * linear(centre);
  }
  // The fourth face gets a bound of its own for the element search at the end, and so stays out of
  // the sums for "wing".
  EXPECT_EQ(GX_attributeAdd(faces[3], "vornBound", GX_ATTRSTRING, 1, nullptr, nullptr, "solo"), GX_SUCCESS);
  EXPECT_EQ(GX_attributeAdd(faces[3], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "a"), GX_SUCCESS);
  const double params[3] = {0.4, 0.1, 20};
  ASSERT_EQ(GX_makeTessBody(box, params, &tess), 0);
  ego quadTess = nullptr;
  ASSERT_EQ(GX_quadTess(tess, &quadTess), 0);
  // A fixed seed makes the random data the same in every run.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(-1, 1);

  // The triangle tessellation, then its quad form (pairs of triangles at
  // the end of each face's list, counted by ".mixed").
  for (int withQuads = 0; withQuads < 2; ++withQuads) {
    SCOPED_TRACE(withQuads ? "with quads" : "triangles");
    ego t = withQuads ? quadTess : tess;
    boundDiscr d = {};
    testing::internal::CaptureStdout();
    ASSERT_EQ(mesh_fillDiscr("wing", &map, 1, &t, &d), 0);
    testing::internal::GetCapturedStdout();
    fill_point_map(d);
    const std::vector<double> xyz = point_xyz(d);
    std::vector<double> f(static_cast<size_t>(d.numPoints));
    for (int p = 0; p < d.numPoints; ++p)
      f[p] = linear(&xyz[3 * p]);
    double sumArea = 0, sumIntegral = 0;
    const vornBodyDiscr &body = d.bodys[0];
    int quads = 0;
    for (int e = 1; e <= body.numElems; ++e) {
      double a = 0, v = 0;
      // Null data integrates the constant 1 and so yields the element's area; the next call
      // integrates the field itself.
      ASSERT_EQ(aim_integration(&d, "f", 1, e, 1, nullptr, &a), 0);
      ASSERT_EQ(aim_integration(&d, "f", 1, e, 1, f.data(), &v), 0);
      sumArea += a;
      sumIntegral += v;
      // A linear field is interpolated exactly at the element's centre.
      const vornElement &el = body.elems[e - 1];
      const int nref = d.types[el.tIndex - 1].nref;
      quads += nref == 4;
      // Reference coordinates of the centre: (1/3, 1/3) in a triangle and (0.5, 0.5) in a quad.
      // Both match the plain average of the corners computed below.
      const double st[2] = {nref == 3 ? 1.0 / 3 : 0.5, nref == 3 ? 1.0 / 3 : 0.5};
      double centre[3] = {0, 0, 0}, r = 0;
      for (int k = 0; k < nref; ++k)
        for (int c = 0; c < 3; ++c)
          centre[c] += xyz[3 * (el.gIndices[2 * k] - 1) + c] / nref;
      ASSERT_EQ(aim_interpolation(&d, "f", 1, e, st, 1, f.data(), &r), 0);
      EXPECT_NEAR(r, linear(centre), 1e-12);
      // Reverse forms: <interp(d), r> = <d, interpBar(r)>, the same for
      // integration, with random rank-2 data.
      std::vector<double> dd(2 * static_cast<size_t>(d.numPoints)), bar(dd.size(), 0.0), bar2(dd.size(), 0.0);
      for (double &x : dd)
        x = unit(random);
      // The point (0.2, 0.3) lies inside both reference shapes: its sum 0.5 is below 1 for the
      // triangle, and both values are between 0 and 1 for the quad.
      const double rb[2] = {unit(random), unit(random)}, st2[2] = {0.2, 0.3};
      double out[2], out2[2];
      ASSERT_EQ(aim_interpolation(&d, "f", 1, e, st2, 2, dd.data(), out), 0);
      ASSERT_EQ(aim_interpolateBar(&d, "f", 1, e, st2, 2, rb, bar.data()), 0);
      ASSERT_EQ(aim_integration(&d, "f", 1, e, 2, dd.data(), out2), 0);
      ASSERT_EQ(aim_integrateBar(&d, "f", 1, e, 2, rb, bar2.data()), 0);
      double lhs = out[0] * rb[0] + out[1] * rb[1], rhs = 0, lhs2 = out2[0] * rb[0] + out2[1] * rb[1],
             rhs2 = 0;
      for (size_t k = 0; k < dd.size(); ++k) {
        rhs += dd[k] * bar[k];
        rhs2 += dd[k] * bar2[k];
      }
      EXPECT_NEAR(lhs, rhs, 1e-12);
      EXPECT_NEAR(lhs2, rhs2, 1e-12);
    }
    // Makes sure that the second pass really met quads; otherwise it would only repeat the
    // triangle checks.
    if (withQuads)
      EXPECT_GT(quads, 0);
    else
      EXPECT_EQ(quads, 0);
    // The elements cover the three faces without gap or overlap, so their sums equal the values
    // from the bounding boxes.
    EXPECT_NEAR(sumArea, area, 1e-12);
    EXPECT_NEAR(sumIntegral, integral, 1e-11);
    free_discr(d);
  }

  // A one-face bound: the centre of an element in the face's (u, v) is
  // located in that element with barycentric (1/3, 1/3).
  boundDiscr d = {};
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_fillDiscr("solo", &map, 1, &tess, &d), 0);
  testing::internal::GetCapturedStdout();
  fill_point_map(d);
  int npts = 0, nt = 0;
  const double *fx = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
  // Face 4 is faces[3], the "solo" face, because the kernel counts from 1.
  EXPECT_EQ(GX_getTessFace(tess, 4, &npts, &fx, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
  std::vector<double> uvs(2 * static_cast<size_t>(d.numPoints));
  const vornBodyDiscr &body = d.bodys[0];
  for (int e = 0; e < body.numElems; ++e)
    for (int k = 0; k < 3; ++k) {
      // Carries (u, v) over from the face's local vertices to the points. This works because the
      // bound has one face; a point shared by two faces would have a different (u, v) on each.
      const int p = body.elems[e].gIndices[2 * k], local = body.elems[e].gIndices[2 * k + 1];
      uvs[2 * (p - 1)] = uv[2 * (local - 1)];
      uvs[2 * (p - 1) + 1] = uv[2 * (local - 1) + 1];
    }
  // The first, a middle and the last element, counted from 1.
  for (int e : {1, body.numElems / 2, body.numElems}) {
    double param[2] = {0, 0}, bary[2] = {0, 0};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 2; ++c)
        param[c] += uvs[2 * (body.elems[e - 1].gIndices[2 * k] - 1) + c] / 3;
    int bIndex = 0, eIndex = 0;
    ASSERT_EQ(aim_locateElement(&d, uvs.data(), param, &bIndex, &eIndex, bary), 0);
    EXPECT_EQ(bIndex, 1);
    // The centre lies strictly inside its element, so no neighbour can claim it and the expected
    // index is unambiguous.
    EXPECT_EQ(eIndex, e);
    EXPECT_NEAR(bary[0], 1.0 / 3, 1e-12);
    EXPECT_NEAR(bary[1], 1.0 / 3, 1e-12);
  }
  free_discr(d);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
  (void)GX_close(context);
}

} // namespace
