// Face grids and edge chains cut out of a merged surface grid. The merged
// grid is the kernel's own tessellation of a body, copied into the geometry
// database and glued into definition 0 as the mesher's merged grid is; every
// face grid must then be the kernel's face again, with seam nodes split,
// parameters on the face and triangles all turning one way in (u, v).

#include "adaptor_fixture.h"
#include "dgeom_eval.h"

#include <cmath>
#include <map>
#include <set>

namespace
{

struct Merged {
  INT_ itype = 0, nbedge = 0, ntri = 0, nnode = 0;
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  INT_ *idefibf = nullptr; // face (member definition) of each triangle
  double *u = nullptr, *x = nullptr;
};

struct FaceOut {
  INT_ nnode = 0, nbedge = 0, ntri = 0;
  INT_ *idibe = nullptr, *idibf = nullptr, *inibe = nullptr, *inibf = nullptr, *iqibf = nullptr,
       *map = nullptr;
  double *uv = nullptr, *x = nullptr;
  ~FaceOut()
  {
    for (INT_ *p : {idibe, idibf, inibe, inibf, iqibf, map})
      ug_free(p);
    ug_free(uv);
    ug_free(x);
  }
};

struct SurfGridTest : AdaptorTest {
  ScratchDir dir;
  Merged m;
  // One kernel body with its tessellation, set up, copied into the database
  // and glued into definition 0.
  void load_tessellated(int stype, std::vector<double> data, double seg)
  {
    ego context = nullptr, kids[2] = {nullptr, nullptr}, model = nullptr;
    ASSERT_EQ(GX_open(&context), GX_SUCCESS);
    const double params[3] = {seg, 0.0, 0.0};
    ASSERT_EQ(GX_makeSolidBody(context, stype, data.data(), &kids[0]), GX_SUCCESS);
    ASSERT_EQ(GX_makeTessBody(kids[0], params, &kids[1]), GX_SUCCESS);
    ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 1, kids, nullptr, &model), GX_SUCCESS);
    ASSERT_EQ(GX_saveModel(model, dir.file("tess.gexon").c_str()), GX_SUCCESS);
    ASSERT_EQ(GX_close(context), GX_SUCCESS);
    ASSERT_EQ(load_file(dir.file("tess.gexon")), 0);
    ASSERT_EQ(setup(), 0);
    gexon_register_cad_evals();
    ASSERT_EQ(gexon_molv4_tess_to_dgeom(), 0);
    INT_ nfree = -1;
    ASSERT_EQ(dgeom_add_and_glue_comp(1, 0, 1, 0, &nfree, -1), 0);
    EXPECT_EQ(nfree, 0);
    INT_ index = -1;
    ASSERT_EQ(dgeom_def_get(0, &index, &m.itype, &m.nbedge, &m.ntri, &m.nnode, &m.idibe, &m.inibe, &m.inibf,
                            &m.idibf, &m.u, &m.x),
              0);
    INT_ *jbfibf = nullptr;
    ASSERT_EQ(dgeom_def_get_idefibf(0, &index, &m.idefibf, &jbfibf), 0);
  }
  int face_grid(INT_ f, FaceOut &o, const INT_ *iqibf = nullptr)
  {
    return gexon_molv4_get_surf_grid(1, f, 1, m.nnode, m.nbedge, m.ntri, &o.nnode, &o.nbedge, &o.ntri,
                                     m.idibe, m.idefibf, m.inibe, m.inibf, iqibf, &o.idibe, &o.idibf,
                                     &o.inibe, &o.inibf, iqibf ? &o.iqibf : nullptr, &o.map, m.x, &o.uv,
                                     &o.x);
  }
  // Every node on its face, every triangle counter-clockwise in (u, v),
  // as many triangles as the kernel's face.
  void check_face(INT_ f, const FaceOut &o)
  {
    gexon_data_struct *r = rec();
    ego face = r->face_list[f - 1];
    double range[4];
    int periodic = 0;
    ASSERT_EQ(GX_getRange(face, range, &periodic), GX_SUCCESS);
    for (INT_ n = 1; n <= o.nnode; ++n) {
      const double uv[2] = {range[0] + o.uv[2 * n] * (range[1] - range[0]),
                            range[2] + o.uv[2 * n + 1] * (range[3] - range[2])};
      double p[18];
      ASSERT_EQ(GX_evaluate(face, uv, p), GX_SUCCESS);
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(p[k], o.x[3 * n + k], 1e-8) << "face " << f << " node " << n;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(o.x[3 * n + k], m.x[3 * o.map[n] + k]);
    }
    // The merged grid is oriented as a whole, so a face may come back
    // clockwise in (u, v); but all its triangles turn the same way.
    int sum = 0;
    for (INT_ t = 1; t <= o.ntri; ++t) {
      const INT_ *c = o.inibf + 3 * t;
      const double *a = o.uv + 2 * c[0], *b = o.uv + 2 * c[1], *d = o.uv + 2 * c[2];
      const double area = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
      EXPECT_GT(std::fabs(area), 1e-12) << "face " << f << " tri " << t;
      sum += area > 0 ? 1 : -1;
      EXPECT_EQ(o.idibf[t], f);
    }
    EXPECT_EQ(std::abs(sum), o.ntri) << "face " << f;
    int npts = 0, ntri = 0;
    const double *xyz = nullptr, *kuv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    ASSERT_EQ(GX_getTessFace(r->tess_list[0], f, &npts, &xyz, &kuv, &pt, &pi, &ntri, &tris, &tric), 0);
    EXPECT_EQ(o.ntri, ntri);
    // Boundary nodes first, each on exactly two boundary edges.
    std::map<INT_, int> uses;
    for (INT_ b = 1; b <= o.nbedge; ++b)
      for (int k = 0; k < 2; ++k)
        ++uses[o.inibe[2 * b + k]];
    EXPECT_EQ(static_cast<INT_>(uses.size()), o.nbedge) << "face " << f;
    if (!uses.empty()) {
      EXPECT_EQ(uses.rbegin()->first, o.nbedge);
    }
    for (const auto &[n, count] : uses)
      EXPECT_EQ(count, 2) << "face " << f << " node " << n;
    std::set<INT_> edges;
    for (INT_ b = 1; b <= o.nbedge; ++b)
      edges.insert(o.idibe[b]);
    std::set<INT_> listed(r->face_edge + r->face_edge_index[f], r->face_edge + r->face_edge_index[f + 1]);
    EXPECT_EQ(edges, listed);
  }
};

TEST_F(SurfGridTest, CylinderSeamNodesStandOncePerSide)
{
  load_tessellated(GX_CYLINDER, {0, 0, 0, 0, 0, 2, 1}, 0.4);
  gexon_data_struct *r = rec();
  INT_ seam = 0, side = 0;
  for (INT_ f = 1; f <= r->nface; ++f)
    for (INT_ k = r->face_edge_index[f]; k < r->face_edge_index[f + 1]; ++k)
      for (INT_ l = r->face_edge_index[f]; l < r->face_edge_index[f + 1]; ++l)
        if (r->face_edge[k] == -r->face_edge[l] && r->face_edge[k] > 0) {
          seam = r->face_edge[k];
          side = f;
        }
  ASSERT_GT(seam, 0);
  for (INT_ f = 1; f <= r->nface; ++f) {
    FaceOut o;
    ASSERT_EQ(face_grid(f, o), 0) << f;
    check_face(f, o);
    if (f != side)
      continue;
    // Each merged node on the seam twice, u (the periodic direction) at both ends.
    std::map<INT_, std::vector<double>> u_of;
    for (INT_ b = 1; b <= o.nbedge; ++b)
      if (std::abs(o.idibe[b]) == seam)
        for (int k = 0; k < 2; ++k)
          u_of[o.map[o.inibe[2 * b + k]]].push_back(o.uv[2 * o.inibe[2 * b + k]]);
    ASSERT_GE(u_of.size(), 3u);
    std::set<INT_> locals;
    for (INT_ n = 1; n <= o.nnode; ++n)
      if (u_of.count(o.map[n]))
        locals.insert(n);
    EXPECT_EQ(locals.size(), 2 * u_of.size());
    for (auto &[g, us] : u_of) {
      std::sort(us.begin(), us.end());
      EXPECT_NEAR(us.front(), 0.0, 1e-9) << g;
      EXPECT_NEAR(us.back(), 1.0, 1e-9) << g;
    }
  }
}

TEST_F(SurfGridTest, EdgeChainsFollowTheKernelsEdgePoints)
{
  load_tessellated(GX_CYLINDER, {0, 0, 0, 0, 0, 2, 1}, 0.4);
  gexon_data_struct *r = rec();
  INT_ closed = 0;
  for (INT_ e = 1; e <= r->nedge; ++e) {
    INT_ n = 0, *pos = nullptr;
    double *t = nullptr, *xc = nullptr;
    ASSERT_EQ(gexon_molv4_get_bedge_coord(e, m.nbedge, m.nnode, &n, m.idibe, m.inibe, &pos, m.x, &t, &xc), 0);
    int npts = 0;
    const double *kx = nullptr, *kt = nullptr;
    ASSERT_EQ(GX_getTessEdge(r->tess_list[0], e, &npts, &kx, &kt), GX_SUCCESS);
    ASSERT_EQ(n, npts) << "edge " << e;
    for (INT_ i = 1; i <= n; ++i) {
      EXPECT_NEAR(t[i], kt[i - 1], 1e-9) << "edge " << e << " point " << i;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(xc[3 * i + k], kx[3 * (i - 1) + k]);
    }
    if (r->edge_type[e] == GX_ONENODE) {
      ++closed;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(xc[3 + k], xc[3 * n + k]);
    }
    INT_ on = 0;
    for (INT_ g = 1; g <= m.nnode; ++g)
      on += pos[g] > 0;
    EXPECT_EQ(on, r->edge_type[e] == GX_ONENODE ? n - 1 : n);
    ug_free(pos);
    ug_free(t);
    ug_free(xc);
  }
  EXPECT_EQ(closed, 2);
}

TEST_F(SurfGridTest, BoxFacesComeBackWithoutSeams)
{
  load_tessellated(GX_BOX, {0, 0, 0, 2, 1, 1}, 0.3);
  for (INT_ f = 1; f <= rec()->nface; ++f) {
    FaceOut o;
    ASSERT_EQ(face_grid(f, o), 0);
    check_face(f, o);
    // No seam: one node per merged node.
    std::set<INT_> merged(o.map + 1, o.map + o.nnode + 1);
    EXPECT_EQ(static_cast<INT_>(merged.size()), o.nnode);
  }
}

TEST_F(SurfGridTest, PairedTrianglesFollowTheUnpaired)
{
  load_tessellated(GX_BOX, {0, 0, 0, 2, 1, 1}, 0.3);
  // Pair the first two triangles of face 1 that share a side.
  std::vector<INT_> pairs(static_cast<std::size_t>(m.ntri) + 1, 0);
  std::vector<INT_> face1;
  for (INT_ t = 1; t <= m.ntri; ++t)
    if (m.idefibf[t] == 1)
      face1.push_back(t);
  ASSERT_GE(face1.size(), 3u);
  const INT_ a = face1[0];
  INT_ b = 0;
  for (INT_ t : face1) {
    int shared = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        shared += m.inibf[3 * a + i] == m.inibf[3 * t + j];
    if (t != a && shared == 2) {
      b = t;
      break;
    }
  }
  ASSERT_GT(b, 0);
  pairs[a] = pairs[b] = 7;
  FaceOut o;
  ASSERT_EQ(face_grid(1, o, pairs.data()), 0);
  ASSERT_EQ(o.ntri, static_cast<INT_>(face1.size()));
  for (INT_ t = 1; t <= o.ntri - 2; ++t)
    EXPECT_EQ(o.iqibf[t], 0);
  EXPECT_EQ(o.iqibf[o.ntri - 1], 1);
  EXPECT_EQ(o.iqibf[o.ntri], 1);
  EXPECT_EQ(molv4_nquad(o.ntri, o.iqibf), 1);
  EXPECT_EQ(molv4_check_iqibf(0, o.ntri, o.inibf, o.iqibf), 0);
}

// Copies of an edge that do not lie on each other make no chain.
TEST_F(SurfGridTest, CopiesThatDisagreeAreRefused)
{
  load_tessellated(GX_BOX, {0, 0, 0, 2, 1, 1}, 0.5);
  std::vector<INT_> inibe(m.inibe, m.inibe + 2 * (m.nbedge + 1));
  INT_ b = 1;
  while (b <= m.nbedge && std::abs(m.idibe[b]) != 1)
    ++b;
  ASSERT_LE(b, m.nbedge);
  // A node off edge 1 in place of one end of one copy's segment.
  std::set<INT_> on_edge;
  for (INT_ k = 1; k <= m.nbedge; ++k)
    if (std::abs(m.idibe[k]) == 1)
      on_edge.insert({m.inibe[2 * k], m.inibe[2 * k + 1]});
  INT_ far = 1;
  while (on_edge.count(far))
    ++far;
  inibe[2 * b + 1] = far;
  INT_ n = 0, *pos = nullptr;
  double *t = nullptr, *xc = nullptr;
  EXPECT_EQ(capture_output([&] {
              EXPECT_EQ(gexon_molv4_get_bedge_coord(1, m.nbedge, m.nnode, &n, m.idibe, inibe.data(), &pos,
                                                    m.x, &t, &xc),
                        3262);
            }).err,
            "*** ERROR 3262 : unable to find correct edge in surface grid ***\n");
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(n, 0);
}

} // namespace
