// Tessellations: watertight bodies with outward triangles, the length limit,
// ".nPos" / ".rPos" on edges, the global numbering both ways, face-by-face
// building, quad pairing and tessellation files.

#include "gexon_internal.h"
#include "gexon_test_util.h"
#include "ug_test_util.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace
{

// Tessellates kernel bodies and checks the result mostly through the global triangle soup, in
// which the faces share one point numbering, so that cracks, flipped triangles and lost points
// show up as numbers. The parameterised suite runs one set of checks over a table of primitives
// with known volumes, and the other tests each build their own body in the fixture's context.
// Tessellations come from GX_makeTessBody, or are filled edge by edge and then face by face on an
// open one from GX_initTessBody. A tessellation keeps its body in use, so it has to be deleted
// before the body.
struct TessCase {
  const char *name;
  int stype;
  std::vector<double> data;
  double volume;
};

// Volumes follow from the data: the box has sides 1, 2 and 3, the sphere radius 2, the cone height
// 2 and base radius 1, and the torus radii 3 and 1, giving 2 * pi^2 * 3 * 1^2. A change to the
// data needs a matching change to the volume.
const TessCase tess_cases[] = {
    {"box", GX_BOX, {0, 0, 0, 1, 2, 3}, 6.0},
    {"sphere", GX_SPHERE, {1, 2, 3, 2}, 4.0 / 3.0 * M_PI * 8},
    {"cylinder", GX_CYLINDER, {0, 0, 0, 0, 0, 3, 1}, M_PI * 3},
    {"cone", GX_CONE, {0, 0, 2, 0, 0, 0, 1}, M_PI * 2 / 3},
    {"torus", GX_TORUS, {0, 0, 0, 0, 0, 1, 3, 1}, 2 * M_PI *M_PI * 3},
};

class BodyTess : public KernelTest, public testing::WithParamInterface<TessCase>
{
};

TEST_P(BodyTess, WatertightOutwardAndWithinTheLengthLimit)
{
  const TessCase &c = GetParam();
  ego body = make(c.stype, c.data);
  const double h = 0.4;
  const double params[3] = {h, 0.01, 15};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  const Soup s = global_triangles(tess);
  // The volume is signed, so the comparison below also catches a body turned inside out: the box
  // would give -6 where 5.82 to 6.18 is accepted. The 3 % leaves room for flat triangles cutting
  // the corners of curved faces.
  const double vol = expect_closed(s);
  EXPECT_NEAR(vol, c.volume, 0.03 * c.volume);
  for (const auto &t : s.tris)
    for (int k = 0; k < 3; ++k) {
      // The modulo closes the triangle, giving sides 0-1, 1-2 and 2-0. The factor on h allows for
      // rounding alone.
      const auto &a = s.xyz[t[k]], &b = s.xyz[t[(k + 1) % 3]];
      EXPECT_LE(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                          (a[2] - b[2]) * (a[2] - b[2])),
                h * (1 + 1e-12));
    }
  // Face points on edges are the edges' points, bit for bit; every point lies
  // on its face at its (u, v).
  const auto faces = topos(body, GX_FACE);
  // Face numbers in the tessellation start at 1 while the vector starts at 0, hence faces[f - 1]
  // further down.
  for (size_t f = 1; f <= faces.size(); ++f) {
    int np = 0, nt = 0;
    const double *xyz, *uv;
    const int *pt, *pi, *tris, *tric;
    ASSERT_EQ(GX_getTessFace(tess, f, &np, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
    for (int i = 0; i < np; ++i) {
      // A positive pt means the point is number pt on edge pi. Other points have no edge point to
      // compare with and get just the surface check.
      if (pt[i] > 0) {
        int ne = 0;
        const double *exyz, *et;
        ASSERT_EQ(GX_getTessEdge(tess, pi[i], &ne, &exyz, &et), GX_SUCCESS);
        // Comparing bytes instead of using a tolerance demands the very same doubles, so
        // neighbouring faces that both copy from the edge cannot drift apart.
        EXPECT_EQ(std::memcmp(xyz + 3 * i, exyz + 3 * (pt[i] - 1), 3 * sizeof(double)), 0);
      }
      // The evaluation fills more than the position, so the buffer must hold 18 values even though
      // the distance uses the first three.
      double r[18];
      ASSERT_EQ(GX_evaluate(faces[f - 1], uv + 2 * i, r), GX_SUCCESS);
      const double d = std::sqrt((r[0] - xyz[3 * i]) * (r[0] - xyz[3 * i]) +
                                 (r[1] - xyz[3 * i + 1]) * (r[1] - xyz[3 * i + 1]) +
                                 (r[2] - xyz[3 * i + 2]) * (r[2] - xyz[3 * i + 2]));
      EXPECT_LT(d, 1e-6) << "face " << f << " point " << i + 1;
    }
  }
  // Global numbering both ways.
  for (int g = 1; g <= s.npts; ++g) {
    int pt = 0, pi = 0, back = 0;
    ASSERT_EQ(GX_getGlobal(tess, g, &pt, &pi, nullptr), GX_SUCCESS);
    // The sign of pt tells the owner, and the way back encodes it in the second argument: 0 for a
    // node, minus the edge number, or the face number. For example pt = 3, pi = 5 goes back as
    // (-5, 3), and pt = -7, pi = 2 as (2, 7).
    if (pt == 0)
      ASSERT_EQ(GX_localToGlobal(tess, 0, pi, &back), GX_SUCCESS);
    else if (pt > 0)
      ASSERT_EQ(GX_localToGlobal(tess, -pi, pt, &back), GX_SUCCESS);
    else
      ASSERT_EQ(GX_localToGlobal(tess, pi, -pt, &back), GX_SUCCESS);
    EXPECT_EQ(back, g);
  }
  // The first deletion must fail because the tessellation still refers to the body; once that is
  // gone the same call succeeds.
  EXPECT_EQ(GX_deleteObject(body), GX_INUSE);
  EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
  EXPECT_EQ(GX_deleteObject(body), GX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Primitives, BodyTess, testing::ValuesIn(tess_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each of the first three edges takes its points from a different source: a count, a list of
// positions, and the length limit. The attributes have to be on the edges before GX_makeTessBody
// runs.
TEST_F(KernelTest, EdgeAttributesFixTheEdgePoints)
{
  ego body = box();
  const auto edges = topos(body, GX_EDGE);
  const int npos = 7;
  const double rpos[3] = {0.1, 0.5, 0.9};
  ASSERT_EQ(GX_attributeAdd(edges[0], ".nPos", GX_ATTRINT, 1, &npos, nullptr, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(edges[1], ".rPos", GX_ATTRREAL, 3, nullptr, rpos, nullptr), GX_SUCCESS);
  const double params[3] = {-0.25, 0, 0}; // a negative length is read as its size
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  int np = 0;
  const double *xyz, *t;
  ASSERT_EQ(GX_getTessEdge(tess, 1, &np, &xyz, &t), GX_SUCCESS);
  // The attribute counts interior points, so the two ends come on top: 7 + 2 = 9.
  EXPECT_EQ(np, npos + 2);
  ASSERT_EQ(GX_getTessEdge(tess, 2, &np, &xyz, &t), GX_SUCCESS);
  ASSERT_EQ(np, 5);
  // Positions are fractions of the edge's parameter range. Index k + 1 skips the start point, so
  // t[1] to t[3] are the three requested positions.
  const Children e = topology(edges[1]);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(t[k + 1], e.limits[0] + rpos[k] * (e.limits[1] - e.limits[0]), 1e-14);
  // Other edges follow the length limit.
  double len = 0;
  const Children e3 = topology(edges[2]);
  ASSERT_EQ(GX_arcLength(edges[2], e3.limits[0], e3.limits[1], &len), GX_SUCCESS);
  ASSERT_EQ(GX_getTessEdge(tess, 3, &np, &xyz, &t), GX_SUCCESS);
  // This is the smallest number of equal segments no longer than 0.25, for instance 8 for a length
  // of 2. Taking off 1e-9 keeps a length that comes out a hair above 2 from being rounded up to 9.
  EXPECT_EQ(np - 1, static_cast<int>(std::ceil(len / 0.25 - 1e-9)));
  expect_closed(global_triangles(tess));
  // Bad positions are refused.
  const double bad[2] = {0.5, 0.4};
  // Positions have to rise along the edge, and 0.4 after 0.5 does not. The failed call must also
  // leave its output null.
  ASSERT_EQ(GX_attributeAdd(edges[1], ".rPos", GX_ATTRREAL, 2, nullptr, bad, nullptr), GX_SUCCESS);
  ego none = nullptr;
  EXPECT_EQ(GX_makeTessBody(body, params, &none), GX_RANGERR);
  EXPECT_EQ(none, nullptr);
}

TEST_F(KernelTest, BoundingBoxOfAnUnreadableTessellationIsItsError)
{
  // A tessellation object whose contents are gone: the box must carry the
  // tessellation's own error, not claim an empty tessellation.
  ego body = box();
  const double params[3] = {0.5, 0.01, 15};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  double bb[6];
  ASSERT_EQ(GX_getBoundingBox(tess, bb), GX_SUCCESS);
  EXPECT_NEAR(bb[4], 2, 1e-9);
  // The holder has the type of the private member, so swapping takes the contents out without
  // destroying them. The second swap puts them back, and the box can be read again before the
  // fixture closes the context.
  decltype(tess->priv->tess) held{nullptr, nullptr};
  held.swap(tess->priv->tess);
  EXPECT_EQ(GX_getBoundingBox(tess, bb), GX_NOTFOUND);
  held.swap(tess->priv->tess);
  EXPECT_EQ(GX_getBoundingBox(tess, bb), GX_SUCCESS);
}

TEST_F(KernelTest, DegenerateEdgeHasNoGlobalPoints)
{
  ego body = sphere();
  const double params[3] = {0.5, 0, 0};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  int g = 0;
  for (ego e : topos(body, GX_EDGE)) {
    if (topology(e).mtype == GX_DEGENERATE) {
      // The minus sign selects an edge instead of a face. A degenerate edge has no length in
      // space, so asking for its first point answers GX_DEGEN and not a number.
      EXPECT_EQ(GX_localToGlobal(tess, -GX_indexBodyTopo(body, e), 1, &g), GX_DEGEN);
    }
  }
}

// Copies a finished tessellation into an open one through the set calls and expects the same links
// and point count.
TEST_F(KernelTest, FaceByFaceTessellationMatchesTheMadeOne)
{
  ego body = cylinder();
  const double params[3] = {0.5, 0, 0};
  ego made = nullptr, built = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &made), GX_SUCCESS);
  ASSERT_EQ(GX_initTessBody(body, &built), GX_SUCCESS);
  int state = -1, npts = -1;
  // An open tessellation answers 1 with state 0; after the last face is set the same call answers
  // 0.
  EXPECT_EQ(GX_statusTessBody(built, nullptr, &state, &npts), 1);
  EXPECT_EQ(state, 0);
  const int nedge = static_cast<int>(topos(body, GX_EDGE).size());
  const int nface = static_cast<int>(topos(body, GX_FACE).size());
  for (int e = 1; e <= nedge; ++e) {
    int np = 0;
    const double *xyz, *t;
    ASSERT_EQ(GX_getTessEdge(made, e, &np, &xyz, &t), GX_SUCCESS);
    ASSERT_EQ(GX_setTessEdge(built, e, np, xyz, t), GX_SUCCESS);
  }
  for (int f = 1; f <= nface; ++f) {
    int np = 0, nt = 0;
    const double *xyz, *uv;
    const int *pt, *pi, *tris, *tric;
    ASSERT_EQ(GX_getTessFace(made, f, &np, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
    // The call passes coordinates, (u, v) and triangles but no pt, pi or tric. The kernel has to
    // work those out itself, matching the face's points to the edges set in the loop above, and
    // the comparisons below test that.
    ASSERT_EQ(GX_setTessFace(built, f, np, xyz, uv, nt, tris), GX_SUCCESS);
    int np2 = 0, nt2 = 0;
    const double *xyz2, *uv2;
    const int *pt2, *pi2, *tris2, *tric2;
    ASSERT_EQ(GX_getTessFace(built, f, &np2, &xyz2, &uv2, &pt2, &pi2, &nt2, &tris2, &tric2), GX_SUCCESS);
    EXPECT_EQ(std::vector<int>(pt, pt + np), std::vector<int>(pt2, pt2 + np2));
    EXPECT_EQ(std::vector<int>(pi, pi + np), std::vector<int>(pi2, pi2 + np2));
    EXPECT_EQ(std::vector<int>(tric, tric + 3 * nt), std::vector<int>(tric2, tric2 + 3 * nt2));
  }
  int n1 = 0, n2 = 0;
  EXPECT_EQ(GX_statusTessBody(made, nullptr, &state, &n1), 0);
  EXPECT_EQ(GX_statusTessBody(built, nullptr, &state, &n2), 0);
  EXPECT_EQ(n1, n2);
  // Bad input.
  const double xyz[6] = {0, 0, 0, 1, 1, 1}, tdown[2] = {1, 0};
  // The falling parameters go into both calls, so this one also shows that the edge number is
  // judged before the parameters.
  EXPECT_EQ(GX_setTessEdge(built, nedge + 1, 2, xyz, tdown), GX_INDEXERR);
  EXPECT_EQ(GX_setTessEdge(built, 1, 2, xyz, tdown), GX_RANGERR);
  // Corner 9 lies beyond the three points given.
  const int tri_bad[3] = {1, 2, 9};
  const double uv[6] = {0, 0, 1, 0, 0, 1}, pts[9] = {0};
  EXPECT_EQ(GX_setTessFace(built, 1, 3, pts, uv, 1, tri_bad), GX_INDEXERR);
  EXPECT_EQ(GX_setTessEdge(body, 1, 2, xyz, tdown), GX_NOTTESS);
}

TEST_F(KernelTest, QuadPairingPutsPairsLastAndCountsThem)
{
  ego body = box();
  const double params[3] = {0.3, 0, 0};
  ego tess = nullptr, quads = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  ASSERT_EQ(GX_quadTess(tess, &quads), GX_SUCCESS);
  int atype = 0, len = 0;
  const int *mixed = nullptr;
  ASSERT_EQ(GX_attributeRet(quads, ".mixed", &atype, &len, &mixed, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(atype, GX_ATTRINT);
  // The attribute holds one pair count for each of the box's six faces.
  ASSERT_EQ(len, 6);
  for (int f = 1; f <= 6; ++f) {
    int np = 0, nt = 0, nt0 = 0;
    const double *xyz, *uv;
    const int *pt, *pi, *tris, *tric;
    ASSERT_EQ(GX_getTessFace(tess, f, &np, &xyz, &uv, &pt, &pi, &nt0, &tris, &tric), GX_SUCCESS);
    ASSERT_EQ(GX_getTessFace(quads, f, &np, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
    EXPECT_EQ(nt, nt0);
    EXPECT_GT(mixed[f - 1], 0);
    // A pair takes two triangles. This has to stop the test, because a larger count would make the
    // loop below start at a negative index.
    ASSERT_LE(2 * mixed[f - 1], nt);
    // Each pair (p, q, r), (p, r, s) shares its diagonal.
    for (int q = nt - 2 * mixed[f - 1]; q < nt; q += 2) {
      // With 10 triangles and 3 pairs the loop starts at 4 and visits 4-5, 6-7 and 8-9. Offsets 0
      // and 3 are p in both triangles, and offsets 2 and 4 are r.
      EXPECT_EQ(tris[3 * q], tris[3 * q + 3]);
      EXPECT_EQ(tris[3 * q + 2], tris[3 * q + 4]);
    }
  }
  expect_closed(global_triangles(quads));
  ego open = nullptr, none = nullptr;
  ASSERT_EQ(GX_initTessBody(body, &open), GX_SUCCESS);
  // Pairing needs a complete tessellation, and this one has no edges or faces set yet.
  EXPECT_EQ(GX_quadTess(open, &none), GX_EMPTY);
  int npatch = -1;
  EXPECT_EQ(GX_getQuads(tess, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &npatch), GX_SUCCESS);
  EXPECT_EQ(npatch, 0);
  EXPECT_EQ(GXS_tessFaceQuadFlag(tess, 1), 0);
  int ne = 0, nf = 0;
  EXPECT_EQ(GXS_tessCounts(tess, &ne, &nf), GX_SUCCESS);
  EXPECT_EQ(ne, 12);
  EXPECT_EQ(nf, 6);
  EXPECT_EQ(GXS_tessBody(tess), body);
  EXPECT_EQ(GXS_objMagic(tess), GX_MAGIC);
  EXPECT_EQ(GXS_objClass(tess), GX_TESSELLATION);
}

// Reads in binary mode so that files compare byte for byte; a file that cannot be opened gives an
// empty string.
std::string slurp_tess_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(KernelTest, TessellationFileRoundTrip)
{
  ScratchDir dir;
  ego body = sphere();
  const double params[3] = {0.6, 0, 0};
  ego tess = nullptr, back = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  const int map[3] = {4, 5, 6};
  ASSERT_EQ(GX_attributeAdd(tess, "face_node_map_1", GX_ATTRINT, 3, map, nullptr, nullptr), GX_SUCCESS);
  // The blank and the line break would split the text if the file format separated values by white
  // space alone.
  ASSERT_EQ(GX_attributeAdd(tess, "note", GX_ATTRSTRING, 0, nullptr, nullptr, "two words\nand a line"),
            GX_SUCCESS);
  const std::string a = dir.file("a.eto"), b = dir.file("b.eto");
  ASSERT_EQ(GX_saveTess(tess, a.c_str()), GX_SUCCESS);
  ASSERT_EQ(GX_loadTess(body, a.c_str(), &back), GX_SUCCESS);
  ASSERT_EQ(GX_saveTess(back, b.c_str()), GX_SUCCESS);
  // Saving what was loaded must reproduce the file exactly, so a value lost or rounded on the way
  // shows here. The soups are then compared with exact equality too.
  EXPECT_EQ(slurp_tess_file(a), slurp_tess_file(b));
  const Soup s1 = global_triangles(tess), s2 = global_triangles(back);
  EXPECT_EQ(s1.tris, s2.tris);
  EXPECT_EQ(s1.xyz, s2.xyz);
  const char *text = nullptr;
  ASSERT_EQ(GX_attributeRet(back, "note", nullptr, nullptr, nullptr, nullptr, &text), GX_SUCCESS);
  EXPECT_STREQ(text, "two words\nand a line");
  // A body of another topology, a truncated file and a missing file.
  ego other = nullptr;
  const auto out = capture_output([&] {
    EXPECT_EQ(GX_loadTess(box(), a.c_str(), &other), GX_TOPOERR);
    const std::string full = slurp_tess_file(a);
    for (size_t cut : {size_t{0}, size_t{10}, full.size() / 2, full.size() - 5}) {
      // The temporary stream closes at the end of this statement, so the shortened file is fully
      // written before the load reads it. The cuts cover an empty file, a broken start, a broken
      // middle and a lost tail.
      std::ofstream(dir.file("cut.eto"), std::ios::binary) << full.substr(0, cut);
      EXPECT_EQ(GX_loadTess(body, dir.file("cut.eto").c_str(), &other), GX_READERR) << cut;
      EXPECT_EQ(other, nullptr);
    }
    EXPECT_EQ(GX_loadTess(body, dir.file("missing.eto").c_str(), &other), GX_NOTFILE);
  });
  EXPECT_NE(out.err.find("GX_loadTess: cannot open"), std::string::npos);
  EXPECT_NE(out.err.find("is not a readable tessellation file"), std::string::npos);
  // A file that cannot be written is named with the reason.
  const auto saved = capture_output(
      [&] { EXPECT_EQ(GX_saveTess(tess, dir.file("no/such/dir/x.eto").c_str()), GX_WRITERR); });
  EXPECT_NE(saved.err.find("GX_saveTess: cannot write \"" + dir.file("no/such/dir/x.eto") +
                           "\": No such file or directory"),
            std::string::npos)
      << saved.err;
}

} // namespace

namespace
{

// Moves a tessellation in two ways: GX_mapTessBody onto a mapped body, and GX_copyObject with a
// target body as its second argument. Both results must name the new body as their own, and a body
// of different topology is refused.
TEST_F(KernelTest, TessellationMovesOntoABodyOfTheSameTopology)
{
  ego body = box();
  const double params[3] = {0.5, 0, 0};
  ego tess = nullptr, copy_body = nullptr, moved = nullptr, mapped_body = nullptr, none = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  ASSERT_EQ(GX_copyObject(body, nullptr, &copy_body), GX_SUCCESS);
  ASSERT_EQ(GX_mapBody(body, copy_body, "_faceID", &mapped_body), GX_SUCCESS);
  ASSERT_EQ(GX_mapTessBody(tess, mapped_body, &moved), GX_SUCCESS);
  EXPECT_EQ(GXS_tessBody(moved), mapped_body);
  EXPECT_EQ(global_triangles(moved).tris, global_triangles(tess).tris);
  ego copy_tess = nullptr;
  ASSERT_EQ(GX_copyObject(tess, copy_body, &copy_tess), GX_SUCCESS);
  EXPECT_EQ(GXS_tessBody(copy_tess), copy_body);
  EXPECT_EQ(GX_mapTessBody(tess, sphere(), &none), GX_TOPOERR);
  EXPECT_EQ(GX_mapBody2(body, cylinder(), "_faceID", "_edgeID", &none), GX_TOPOERR);
  EXPECT_EQ(none, nullptr);
}

} // namespace
