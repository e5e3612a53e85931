// Kernel tessellations built from a finished surface mesh: the CAD samples
// meshed by the whole-geometry driver, then turned into one tessellation per
// body. Each body's tessellation must close (every triangle side used once
// each way), its nodes must lie on their faces, and the points of each CAD
// edge must stand bit for bit in every face that uses the edge (twice in
// the face a seam edge closes).

#include "adaptor_fixture.h"
#include "adaptor_hooks.h"
#include "dgeom_eval.h"
#include "gexon_molv4_internal.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "molv4_geom.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace
{

struct TessTest : testing::Test {
  UG_Param_Struct *param = nullptr;
  ScratchDir dir;
  std::string out;
  void TearDown() override { release(); }
  void release()
  {
    // Flag 1: the record's model (now the one holding the body copies and
    // tessellations) and the context the file was read into go too.
    molv4_free_all(1);
    gexon_face_node_map_free();
    ug_free_param(param);
    param = nullptr;
  }
  int mesh(const std::string &path, const char *extra = nullptr, void (*after_hooks)() = nullptr)
  {
    std::vector<std::string> words{"auto_mode=0", "max_scale=0.2", "min_scale=0.1", "curv_factor=0"};
    if (extra)
      words.push_back(extra);
    return mesh_model_file(path, std::move(words), true, &param, &out, after_hooks);
  }
  // A BRep file of two unit boxes meeting at x = 1; empty when unwritten.
  std::string two_boxes()
  {
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    builder.Add(compound, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape());
    builder.Add(compound, BRepPrimAPI_MakeBox(gp_Pnt(1, 0, 0), 1, 1, 1).Shape());
    const std::string path = dir.file("two.brep");
    return cad_samples::write_brep(compound, path) ? path : std::string();
  }
  int create(INT_ node_map_flag = 0)
  {
    int status = -1;
    const CapturedOutput c =
        capture_output([&] { status = molv4_cad_geom_create_tess(1, 1, node_map_flag); });
    out = c.out + c.err;
    return status;
  }
};

double model_size(ego model)
{
  double box[6];
  EXPECT_EQ(GX_getBoundingBox(model, box), GX_SUCCESS);
  return std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                   (box[5] - box[2]) * (box[5] - box[2]));
}

bool same_bits(const double *a, const double *b)
{
  return std::memcmp(a, b, 3 * sizeof(double)) == 0;
}

// Checks of one body's tessellation; returns the number of edge points seen
// twice in one face (seam points).
int check_body(const gexon_data_struct *rec, INT_ j, ego tess, double size)
{
  SCOPED_TRACE("body " + std::to_string(j));
  ego body = nullptr;
  int state = 0, npts = 0;
  EXPECT_EQ(GX_statusTessBody(tess, &body, &state, &npts), 0);
  EXPECT_EQ(body, rec->body_list[j]);
  EXPECT_GT(npts, 0);
  std::map<std::pair<int, int>, int> runs; // directed sides by global point
  int seam_points = 0;
  double worst = 0.0;
  for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
    const int local_face = static_cast<int>(f - rec->face_offset[j]);
    int n = 0, ntri = 0;
    const double *xyz, *uv;
    const int *ptype, *pindex, *tris, *tric;
    EXPECT_EQ(GX_getTessFace(tess, local_face, &n, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric),
              GX_SUCCESS);
    EXPECT_GT(ntri, 0) << "face " << f;
    std::vector<int> global(static_cast<std::size_t>(n) + 1);
    for (int p = 1; p <= n; ++p)
      EXPECT_EQ(GX_localToGlobal(tess, local_face, p, &global[p]), GX_SUCCESS);
    for (int t = 0; t < ntri; ++t)
      for (int k = 0; k < 3; ++k)
        ++runs[{global[tris[3 * t + k]], global[tris[3 * t + (k + 1) % 3]]}];
    ego face = rec->face_list[f - 1];
    std::map<std::pair<int, int>, int> edge_points;
    for (int p = 0; p < n; ++p) {
      double par[2] = {uv[2 * p], uv[2 * p + 1]}, r[18];
      EXPECT_EQ(GX_invEvaluateGuess(face, xyz + 3 * p, par, r), GX_SUCCESS);
      worst = std::max(worst, std::sqrt((r[0] - xyz[3 * p]) * (r[0] - xyz[3 * p]) +
                                        (r[1] - xyz[3 * p + 1]) * (r[1] - xyz[3 * p + 1]) +
                                        (r[2] - xyz[3 * p + 2]) * (r[2] - xyz[3 * p + 2])));
      if (ptype[p] <= 0)
        continue;
      // An edge point: the very bits of the edge's own point.
      int ne = 0;
      const double *ex, *et;
      EXPECT_EQ(GX_getTessEdge(tess, pindex[p], &ne, &ex, &et), GX_SUCCESS);
      if (ptype[p] > ne) {
        ADD_FAILURE() << "edge point beyond its edge";
        continue;
      }
      EXPECT_TRUE(same_bits(xyz + 3 * p, ex + 3 * (ptype[p] - 1)))
          << "face " << f << " edge " << pindex[p] << " point " << ptype[p];
      seam_points += ++edge_points[{pindex[p], ptype[p]}] == 2;
    }
    // Every interior point of each edge of the face is one of its points.
    for (INT_ k = rec->face_edge_index[f]; k < rec->face_edge_index[f + 1]; ++k) {
      const INT_ e = std::abs(rec->face_edge[k]);
      if (rec->edge_type[e] == GX_DEGENERATE)
        continue;
      int ne = 0;
      const double *ex, *et;
      EXPECT_EQ(GX_getTessEdge(tess, static_cast<int>(e - rec->edge_offset[j]), &ne, &ex, &et), GX_SUCCESS);
      for (int q = 2; q < ne; ++q)
        EXPECT_TRUE(edge_points.count({static_cast<int>(e - rec->edge_offset[j]), q}))
            << "face " << f << " misses point " << q << " of edge " << e;
    }
  }
  EXPECT_LE(worst, 1e-8 * size);
  // Closed and consistently turned: each side once each way.
  INT_ bad = 0;
  for (const auto &[run, count] : runs)
    bad += count != 1 || !runs.count({run.second, run.first});
  EXPECT_EQ(bad, 0);
  return seam_points;
}

// Outward: the signed volume of a closed, outward-facing body is positive.
double signed_volume(const gexon_data_struct *rec, INT_ j, ego tess)
{
  double volume = 0.0;
  for (INT_ f = rec->face_offset[j] + 1; f <= rec->face_offset[j + 1]; ++f) {
    int n = 0, ntri = 0;
    const double *xyz, *uv;
    const int *ptype, *pindex, *tris, *tric;
    EXPECT_EQ(GX_getTessFace(tess, static_cast<int>(f - rec->face_offset[j]), &n, &xyz, &uv, &ptype, &pindex,
                             &ntri, &tris, &tric),
              GX_SUCCESS);
    for (int t = 0; t < ntri; ++t) {
      const double *a = xyz + 3 * (tris[3 * t] - 1), *b = xyz + 3 * (tris[3 * t + 1] - 1),
                   *c = xyz + 3 * (tris[3 * t + 2] - 1);
      volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0])) /
                6.0;
    }
  }
  return volume;
}

TEST_F(TessTest, SamplesBecomeClosedTessellationsOnTheirFaces)
{
  for (const char *name : {"holed_box", "sphere_cylinder", "wing"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(mesh(sample_path(name)), 0) << out;
    ASSERT_EQ(dgeom_get_nzone(), 0);
    ego old_model = gexon_get_data()->model;
    ASSERT_EQ(create(), 0) << out;
    EXPECT_NE(out.find("GEXON    : CREATE GEXON TESS FROM MOLV4 DATA\n"), std::string::npos);
    EXPECT_NE(out.find("GEXON    : GEXON TESS CREATED\n"), std::string::npos);
    EXPECT_EQ(out.find("DEVIATE"), std::string::npos) << out;
    EXPECT_EQ(out.find("NON-MATCHING"), std::string::npos) << out;
    const gexon_data_struct *rec = gexon_get_data();
    ASSERT_NE(rec, nullptr);
    EXPECT_NE(rec->model, old_model);
    ASSERT_EQ(rec->ntess, 1);
    EXPECT_EQ(rec->own_body_list, 1);
    const int seams = check_body(rec, 0, rec->tess_list[0], model_size(rec->model));
    if (std::string(name) == "sphere_cylinder") {
      EXPECT_GT(seams, 0);
    }
    EXPECT_GT(signed_volume(rec, 0, rec->tess_list[0]), 0.0);
    release();
  }
}

// Two unit boxes meeting at x = 1, meshed zone by zone: the tessellations
// are cut out of the merged grid; the shared face's points are the same bits
// in both bodies.
TEST_F(TessTest, BodiesSharingAFaceFromTheMergedGrid)
{
  const std::string path = two_boxes();
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(mesh(path), 0) << out;
  ASSERT_GT(dgeom_get_nzone(), 0);
  ASSERT_EQ(create(1), 0) << out;
  EXPECT_EQ(out.find("DEVIATE"), std::string::npos) << out;
  const gexon_data_struct *rec = gexon_get_data();
  ASSERT_EQ(rec->ntess, 2);
  const double size = model_size(rec->model);
  INT_ a = 0, b = 0;
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_match[f] != f)
      b = f, a = rec->face_match[f];
  ASSERT_GT(b, 0);
  std::set<std::tuple<double, double, double>> shared[2];
  for (INT_ j = 0; j < 2; ++j) {
    check_body(rec, j, rec->tess_list[j], size);
    EXPECT_NEAR(signed_volume(rec, j, rec->tess_list[j]), 1.0, 1e-9);
    const INT_ f = j == 0 ? a : b;
    int n = 0, ntri = 0;
    const double *xyz, *uv;
    const int *ptype, *pindex, *tris, *tric;
    ASSERT_EQ(GX_getTessFace(rec->tess_list[j], static_cast<int>(f - rec->face_offset[j]), &n, &xyz, &uv,
                             &ptype, &pindex, &ntri, &tris, &tric),
              GX_SUCCESS);
    for (int p = 0; p < n; ++p)
      shared[j].insert({xyz[3 * p], xyz[3 * p + 1], xyz[3 * p + 2]});
  }
  EXPECT_FALSE(shared[0].empty());
  EXPECT_EQ(shared[0], shared[1]);
  // The face node maps relate every tessellation node to its merged node.
  INT_ index = -1, itype, nbedge, nbface, nnode, *idibe, *inibe, *inibf, *idibf;
  double *u, *x;
  ASSERT_EQ(
      dgeom_def_get(0, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf, &idibf, &u, &x), 0);
  int status = -1;
  const CapturedOutput c = capture_output([&] { status = gexon_face_node_map_check(1, x); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(c.err, "");
}

// A zone merge that fails leaves the all-bodies record and its database
// current, so that the clean-up releases them (LeakSanitizer checks that
// nothing else is left).
TEST_F(TessTest, AFailedZoneMergeLeavesTheAllBodiesRecordToTheCleanUp)
{
  const std::string path = two_boxes();
  ASSERT_FALSE(path.empty());
  // The merge asked for one zone more than were meshed: 3275.
  EXPECT_NE(mesh(path, nullptr,
                 [] {
                   molv4_register_merge_mzone_data(
                       [](INT_ flag, INT_ nzone) { return gexon_merge_mzone_data(flag, nzone + 1); });
                 }),
            0)
      << out;
  EXPECT_NE(out.find("*** GEXON ERROR 3275 : unable to find surface definition ***"), std::string::npos)
      << out;
  const gexon_data_struct *rec = gexon_get_data();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->nbody, 2);
}

// One planar face of a kernel box, six points on it, for the orientation
// and coordinate checks.
struct FaceFixture : testing::Test {
  ego context = nullptr, body = nullptr, face = nullptr;
  std::vector<double> uv, xyz;
  void SetUp() override
  {
    ASSERT_EQ(GX_open(&context), GX_SUCCESS);
    const double data[6] = {0, 0, 0, 2, 1, 1};
    ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &body), GX_SUCCESS);
    int n = 0;
    ego *faces = nullptr;
    ASSERT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, &faces), GX_SUCCESS);
    face = faces[0];
    GX_free(faces);
    double range[4];
    int periodic = 0;
    ASSERT_EQ(GX_getRange(face, range, &periodic), GX_SUCCESS);
    const double at[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.2}, {0.4, 0.7}};
    for (const auto &p : at) {
      const double par[2] = {range[0] + p[0] * (range[1] - range[0]),
                             range[2] + p[1] * (range[3] - range[2])};
      double r[18];
      ASSERT_EQ(GX_evaluate(face, par, r), GX_SUCCESS);
      uv.insert(uv.end(), par, par + 2);
      xyz.insert(xyz.end(), r, r + 3);
    }
  }
  void TearDown() override { (void)GX_close(context); }
  // Triangle a, b, c (from 0) as 1-based nodes turned to the wanted sign.
  std::vector<int> tri(int a, int b, int c, int want)
  {
    INT_ sign = 0;
    EXPECT_EQ(gexon_molv4_normal_dot_product(a, b, c, &sign, face, uv.data(), xyz.data()), 0);
    return sign == want ? std::vector<int>{a + 1, b + 1, c + 1} : std::vector<int>{b + 1, a + 1, c + 1};
  }
};

TEST_F(FaceFixture, ReversedFaceTurnsTrianglesAndKeepsQuadPairs)
{
  struct Case {
    const char *name;
    INT_ nbnode;
    int signs[5];
    int status;
    bool reversed;
  };
  const Case cases[] = {
      {"all negative, boundary only", 6, {-1, -1, -1, -1, -1}, 0, true},
      {"all positive", 6, {1, 1, 1, 1, 1}, 0, false},
      {"mixed, last decides", 6, {1, -1, 1, 1, -1}, 3299, true},
      {"mixed, last positive", 6, {-1, 1, 1, -1, 1}, 3299, false},
      // With no boundary nodes the first triangle clear of node 0 decides.
      {"interior triangle decides", 0, {1, -1, 1, 1, 1}, 0, true},
  };
  const int corners[5][3] = {{0, 1, 4}, {1, 2, 4}, {2, 5, 4}, {2, 3, 5}, {3, 0, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> tris;
    for (int t = 0; t < 5; ++t) {
      const std::vector<int> one = tri(corners[t][0], corners[t][1], corners[t][2], c.signs[t]);
      tris.insert(tris.end(), one.begin(), one.end());
    }
    const std::vector<int> before = tris;
    int status = -1;
    const CapturedOutput out = capture_output([&] {
      status = gexon_molv4_check_tess_ordering(c.nbnode, 2, 5, face, tris.data(), uv.data(), xyz.data());
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.err, c.status ? "GEXON    : TRIAS FOUND WITH NON-MATCHING NORMALS !!!\n" : "");
    std::vector<int> want = before;
    if (c.reversed) {
      // The unpaired triangle swaps its first two corners; in each pair the
      // first triangle swaps its first and third, the second its first two.
      std::swap(want[0], want[1]);
      std::swap(want[3], want[5]);
      std::swap(want[6], want[7]);
      std::swap(want[9], want[11]);
      std::swap(want[12], want[13]);
    }
    EXPECT_EQ(tris, want);
  }
}

TEST_F(FaceFixture, CoordinatesOffTheGeometryAreReportedNotFailed)
{
  std::vector<double> spacing(7, 1.0), moved = xyz;
  moved[3 * 4 + 0] += 0.5; // node 4 (from 0), 0.5 off a face with spacing 1
  int status = -1;
  CapturedOutput out = capture_output([&] {
    status = gexon_molv4_check_tess_coord(0, 0, 6, 0, 2, face, spacing.data(), uv.data(), moved.data());
  });
  EXPECT_EQ(status, 3299);
  EXPECT_NE(out.err.find("         : XYZ DEVIATION > TOLERANCE AT 1 NODES ON FACE 1\n"), std::string::npos);
  EXPECT_NE(out.err.find("         : MAX XYZ DEVIATION 0.5 TOLERANCE 0.01 AT NODE 4\n"), std::string::npos);
  // Only the nodes from first on are checked; unknown kinds check nothing.
  out = capture_output([&] {
    EXPECT_EQ(gexon_molv4_check_tess_coord(0, 5, 6, 0, 2, face, spacing.data(), uv.data(), moved.data()), 0);
    EXPECT_EQ(gexon_molv4_check_tess_coord(0, 0, 6, 0, 3, face, spacing.data(), uv.data(), moved.data()), 0);
  });
  EXPECT_EQ(out.err, "");
  // Spacing: a two-point chain has its segment at both ends.
  const double chain[9] = {0, 0, 0, 0, 0, 0, 3, 4, 0};
  double s[3] = {0, 0, 0};
  EXPECT_EQ(gexon_molv4_get_edge_spacing(2, s, chain), 0);
  EXPECT_EQ(s[1], 5.0);
  EXPECT_EQ(s[2], 5.0);
}

// A negative mode also writes each face's grid and its (u, v) plane as
// surface files named after the case.
TEST_F(TessTest, NegativeModeWritesDebugFilesForEveryFace)
{
  ASSERT_EQ(mesh(sample_path("holed_box")), 0) << out;
  std::string old_case;
  ug_case_name(old_case);
  const std::string case_name = dir.file("case");
  ug_set_case_name(case_name.c_str());
  int status = -1;
  capture_output([&] { status = molv4_cad_geom_create_tess(0, -1, 0); });
  ug_set_case_name(old_case.c_str());
  ASSERT_EQ(status, 0);
  const gexon_data_struct *rec = gexon_get_data();
  ASSERT_EQ(rec->ntess, 1);
  for (INT_ f = 1; f <= rec->nface; ++f)
    for (const char *kind : {"_tess_", "_tess_uv_"}) {
      const std::string file = case_name + kind + std::to_string(f) + ".mesh";
      EXPECT_TRUE(std::filesystem::exists(file) && std::filesystem::file_size(file) > 0) << file;
    }
}

// Quadrilaterals of the surface mesher: each face's count in ".mixed", the
// pairs still closing the body and facing as the face.
TEST_F(TessTest, QuadsAreCountedPerFaceInTheMixedAttribute)
{
  ASSERT_EQ(mesh(sample_path("holed_box"), "mquad=1"), 0) << out;
  ASSERT_EQ(create(), 0) << out;
  const gexon_data_struct *rec = gexon_get_data();
  ASSERT_EQ(rec->ntess, 1);
  int atype = 0, len = 0;
  const int *mixed = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  ASSERT_EQ(GX_attributeRet(rec->tess_list[0], ".mixed", &atype, &len, &mixed, &reals, &text), GX_SUCCESS);
  EXPECT_EQ(atype, GX_ATTRINT);
  ASSERT_EQ(len, rec->nface);
  int total = 0;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    INT_ index = -1, nbe, nbf, nn, *idefibf, *idibe, *inibe, *inibf, *idibf;
    double *u, *x;
    ASSERT_EQ(dgeom_def_get_gen(f, &index, &nbe, &nbf, &nn, &idefibf, &idibe, &inibe, &inibf, &idibf, &u, &x),
              0);
    EXPECT_EQ(mixed[f - 1], molv4_nquad(nbf, idibf)) << "face " << f;
    total += mixed[f - 1];
  }
  EXPECT_GT(total, 0);
  check_body(rec, 0, rec->tess_list[0], model_size(rec->model));
  EXPECT_GT(signed_volume(rec, 0, rec->tess_list[0]), 0.0);
}

// The tessellations read back into the geometry database, as the volume
// plug-in reads the surface analysis's: every face's labelled boundary
// segments must be sides of its triangles, and each use of a CAD edge must
// run through that edge's points one after the other, all of them. The
// sphere with the cylinder has seams (one edge used both ways by one face)
// and faces whose boundary points are not numbered in loop order.
TEST_F(TessTest, ReadBackBoundaryEdgesRunAlongTheirCadEdges)
{
  ASSERT_EQ(mesh(sample_path("sphere_cylinder")), 0) << out;
  ASSERT_EQ(create(), 0) << out;
  const gexon_data_struct *rec = gexon_get_data();
  ASSERT_EQ(rec->ntess, 1);
  ego tess = rec->tess_list[0];
  ASSERT_EQ(dgeom_unset_edge_data(), 0);
  ASSERT_EQ(gexon_molv4_tess_to_dgeom(), 0);
  int seam_uses = 0;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    SCOPED_TRACE("face " + std::to_string(f));
    const DGEOM_Def_Struct *def = nullptr;
    for (INT_ i = 0; i < dgeom_get_ndef(); ++i)
      if (dgeom_get_def_struct()[i].idef == f)
        def = &dgeom_get_def_struct()[i];
    ASSERT_NE(def, nullptr);
    ASSERT_GT(def->nbedge, 0);
    std::set<std::pair<INT_, INT_>> sides;
    for (INT_ t = 1; t <= def->nbface; ++t)
      for (int k = 0; k < 3; ++k)
        sides.insert({def->inibf[3 * t + k], def->inibf[3 * t + (k + 1) % 3]});
    // Runs of segments of one signed edge, in their order.
    std::vector<std::pair<INT_, std::vector<INT_>>> runs; // id, segments
    for (INT_ b = 1; b <= def->nbedge; ++b) {
      const INT_ p = def->inibe[2 * b], q = def->inibe[2 * b + 1];
      EXPECT_TRUE(sides.count({p, q}) || sides.count({q, p})) << "segment " << b << " is no side";
      if (runs.empty() || runs.back().first != def->idibe[b])
        runs.push_back({def->idibe[b], {}});
      runs.back().second.push_back(b);
    }
    std::map<INT_, int> uses;
    for (const auto &[id, segments] : runs) {
      const INT_ e = std::abs(id);
      if (rec->edge_type[e] == GX_DEGENERATE)
        continue;
      seam_uses += ++uses[e] == 2;
      int n = 0;
      const double *ex, *et;
      ASSERT_EQ(GX_getTessEdge(tess, static_cast<int>(e - rec->edge_offset[0]), &n, &ex, &et), GX_SUCCESS);
      ASSERT_EQ(static_cast<int>(segments.size()), n - 1) << "edge " << id;
      // Segment k joins the use's k-th and (k+1)-th points of the edge,
      // either way round (the segments run as the face's triangles do).
      for (std::size_t k = 0; k < segments.size(); ++k) {
        const double *p = def->x + 3 * def->inibe[2 * segments[k]],
                     *q = def->x + 3 * def->inibe[2 * segments[k] + 1];
        const int lo = id > 0 ? static_cast<int>(k) : n - 2 - static_cast<int>(k);
        const double *s0 = ex + 3 * lo, *s1 = ex + 3 * (lo + 1);
        EXPECT_TRUE((same_bits(p, s0) && same_bits(q, s1)) || (same_bits(p, s1) && same_bits(q, s0)))
            << "edge " << id << " segment " << k;
      }
    }
  }
  EXPECT_GT(seam_uses, 0);
}

} // namespace
