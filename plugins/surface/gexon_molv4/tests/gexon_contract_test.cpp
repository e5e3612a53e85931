// What the adaptor relies on of the kernel layer, pinned as one table of
// checks over the samples and primitives: model children, topology shapes,
// indices, boxes, attributes, curvature at an apex, body matching and the
// tessellation store.

#include "adaptor_fixture.h"

#include <cmath>
#include <set>

namespace
{

// Opens a fresh kernel context for each test, in which primitives are built or samples loaded and
// then queried directly, without the adaptor. Built bodies and loaded models belong to that
// context. Tests may leave bodies behind, and closing the context must still succeed. The helpers
// turn kernel arrays into vectors, whose place i holds the object with index i + 1.
struct Kernel : testing::Test {
  void SetUp() override { ASSERT_EQ(GX_open(&context), GX_SUCCESS); }
  void TearDown() override { EXPECT_EQ(GX_close(context), GX_SUCCESS); }
  // The meaning of data depends on stype: a box is a corner and three side lengths, a sphere a
  // centre and a radius. Fatal assertions need a function returning void, so a failure is recorded
  // with EXPECT and the caller may get null.
  ego solid(int stype, std::vector<double> data)
  {
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(context, stype, data.data(), &body), GX_SUCCESS);
    return body;
  }
  // The caller deletes the model when it is done with it. As in solid, a failed load is recorded
  // and null may come back.
  ego load(const std::string &sample)
  {
    ego model = nullptr;
    EXPECT_EQ(GX_loadModel(context, 0, sample_path(sample).c_str(), &model), GX_SUCCESS);
    return model;
  }
  ego context = nullptr;
};

// Copies the kernel's array and frees it; the objects stay the body's. TopologyShapes checks that
// the order matches the kernel's indices.
std::vector<ego> topos(ego body, int oclass)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, oclass, &n, &list), GX_SUCCESS);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

TEST_F(Kernel, ModelChildrenBodiesThenTessellations)
{
  ego a = solid(GX_BOX, {0, 0, 0, 1, 1, 1}), b = solid(GX_SPHERE, {3, 0, 0, 1}), t = nullptr, model = nullptr;
  const double params[3] = {0.5, 0, 0};
  ASSERT_EQ(GX_makeTessBody(a, params, &t), GX_SUCCESS);
  ego kids[3] = {a, b, t};
  // The bodies come first in kids, then the tessellation. The call is given 3 as the type and 2 as
  // the child count, and the query must return the same two numbers. The tessellation at
  // children[2] therefore lies past nchild, and a loop meant to reach it has to run to mtype.
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 3, nullptr, 2, kids, nullptr, &model), GX_SUCCESS);
  ego geom = nullptr, *children = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
  double limits[4];
  ASSERT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), GX_SUCCESS);
  EXPECT_EQ(geom, nullptr);
  EXPECT_EQ(oclass, GX_MODEL);
  EXPECT_EQ(mtype, 3);  // all children
  EXPECT_EQ(nchild, 2); // bodies
  EXPECT_EQ(GXS_objClass(children[0]), GX_BODY);
  EXPECT_EQ(GXS_objClass(children[1]), GX_BODY);
  EXPECT_EQ(GXS_objClass(children[2]), GX_TESSELLATION);
  EXPECT_EQ(GXS_tessBody(children[2]), a);
  double box[6];
  // The box spans x from 0 to 1 and the sphere x from 2 to 4, so the union runs from 0 to 4. The
  // low y of -1 comes from the sphere.
  ASSERT_EQ(GX_getBoundingBox(model, box), GX_SUCCESS);
  EXPECT_NEAR(box[0], 0, 1e-9);
  EXPECT_NEAR(box[3], 4, 1e-9);
  EXPECT_NEAR(box[1], -1, 1e-9);
  EXPECT_NEAR(box[5], 1, 1e-9);
  // Attributes: absent is -1 (GX_NOTFOUND).
  EXPECT_EQ(GX_attributeRet(model, "absent", nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  ASSERT_EQ(GX_deleteObject(model), GX_SUCCESS);
}

// Per sample: every edge's nodes (one-node edges twice through the tables),
// every index 1-based and negative for an object of another body, every
// loop's edges chained end to start.
TEST_F(Kernel, TopologyShapes)
{
  ego other = solid(GX_BOX, {5, 5, 5, 1, 1, 1});
  // A face of a body that is in none of the samples, used to provoke the negative answer below.
  const ego foreign = topos(other, GX_FACE)[0];
  for (const char *sample : {"holed_box", "sphere_cylinder", "wing", "fan3"}) {
    SCOPED_TRACE(sample);
    ego model = load(sample), geom = nullptr, *bodies = nullptr;
    int oclass, mtype, nbody, *senses;
    double limits[4];
    ASSERT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nbody, &bodies, &senses), GX_SUCCESS);
    ASSERT_EQ(nbody, 1);
    ego body = bodies[0];
    // Position and index must agree, because an ID is turned into an object by taking the list
    // entry at ID - 1.
    for (int cls : {GX_NODE, GX_EDGE, GX_LOOP, GX_FACE, GX_SHELL}) {
      const std::vector<ego> list = topos(body, cls);
      for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(GX_indexBodyTopo(body, list[i]), static_cast<int>(i) + 1);
    }
    EXPECT_LT(GX_indexBodyTopo(body, foreign), 0);
    for (ego edge : topos(body, GX_EDGE)) {
      ego *nodes = nullptr;
      int n = 0;
      ASSERT_EQ(GX_getTopology(edge, &geom, &oclass, &mtype, limits, &n, &nodes, &senses), GX_SUCCESS);
      EXPECT_TRUE(mtype == GX_ONENODE || mtype == GX_TWONODE || mtype == GX_DEGENERATE);
      // One-node and degenerate edges name a single node. Code that wants two ends has to use that
      // node twice.
      EXPECT_EQ(n, mtype == GX_TWONODE ? 2 : 1);
      EXPECT_LT(limits[0], limits[1]);
    }
    for (ego loop : topos(body, GX_LOOP)) {
      ego *edges = nullptr;
      int n = 0, *s = nullptr;
      ASSERT_EQ(GX_getTopology(loop, &geom, &oclass, &mtype, limits, &n, &edges, &s), GX_SUCCESS);
      ego previous = nullptr, first = nullptr;
      for (int k = 0; k < n; ++k) {
        ego *nodes = nullptr;
        int nn = 0, em = 0, *es = nullptr;
        ASSERT_EQ(GX_getTopology(edges[k], &geom, &oclass, &em, limits, &nn, &nodes, &es), GX_SUCCESS);
        // A positive sense runs the edge from its first node to its last, a negative one
        // backwards. Take an edge A to B with sense 1, then an edge C to B with sense -1: the
        // first ends at B, the second starts at nodes[1], again B, and ends at C. With one node
        // both places are 0, so start and end are the same.
        ego start = s[k] > 0 ? nodes[0] : nodes[nn - 1], end = s[k] > 0 ? nodes[nn - 1] : nodes[0];
        if (k == 0)
          first = start;
        else
          EXPECT_EQ(start, previous);
        previous = end;
      }
      // The last edge must end where the first began, which closes the loop.
      EXPECT_EQ(previous, first);
    }
    ASSERT_EQ(GX_deleteObject(model), GX_SUCCESS);
  }
  // The sphere's poles are degenerate edges with one node.
  ego sphere = solid(GX_SPHERE, {0, 0, 0, 1});
  int degenerate = 0;
  for (ego edge : topos(sphere, GX_EDGE)) {
    int oc = 0, mt = 0;
    ASSERT_EQ(GX_getInfo(edge, &oc, &mt, nullptr, nullptr, nullptr), GX_SUCCESS);
    degenerate += mt == GX_DEGENERATE;
  }
  EXPECT_EQ(degenerate, 2);
}

TEST_F(Kernel, CurvatureAtAnApexAndMatching)
{
  ego cone = solid(GX_CONE, {0, 0, 2, 0, 0, 0, 1});
  int degenerate = 0;
  for (ego face : topos(cone, GX_FACE)) {
    double range[4], out[8];
    int periodic = 0;
    ASSERT_EQ(GX_getRange(face, range, &periodic), GX_SUCCESS);
    // An apex lies at one end of v on the cone's side, so both ends are tried on every face,
    // halfway along u. The kernel may answer GX_DEGEN there instead of success, and at least one
    // point must do so.
    for (double v : {range[2], range[3]}) {
      const double uv[2] = {0.5 * (range[0] + range[1]), v};
      const int s = GX_curvature(face, uv, out);
      EXPECT_TRUE(s == GX_SUCCESS || s == GX_DEGEN);
      degenerate += s == GX_DEGEN;
    }
  }
  EXPECT_GE(degenerate, 1);
  // Two boxes sharing the face x = 1: one face pair, four edge pairs.
  ego a = solid(GX_BOX, {0, 0, 0, 1, 1, 1}), b = solid(GX_BOX, {1, 0, 0, 1, 1, 1});
  int n = 0, *pairs = nullptr;
  // The pairs hold indices that count from 1, first the face of a, then the face of b; hence the -
  // 1 below. Equal bounding boxes show that the two faces really lie on each other.
  ASSERT_EQ(GX_matchBodyFaces(a, b, 0.0, &n, &pairs), GX_SUCCESS);
  ASSERT_EQ(n, 1);
  double ba[6], bb[6];
  ASSERT_EQ(GX_getBoundingBox(topos(a, GX_FACE)[pairs[0] - 1], ba), GX_SUCCESS);
  ASSERT_EQ(GX_getBoundingBox(topos(b, GX_FACE)[pairs[1] - 1], bb), GX_SUCCESS);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(ba[k], bb[k], 1e-9);
  // The array is the caller's to free, and it has to go before the pointer is used again for the
  // edges.
  GX_free(pairs);
  ASSERT_EQ(GX_matchBodyEdges(a, b, 0.0, &n, &pairs), GX_SUCCESS);
  EXPECT_EQ(n, 4);
  GX_free(pairs);
}

// The tessellation store: open until every edge and face is set, the point
// count of distinct vertices, boundary points equal to the edge points,
// quads as triangle pairs at the end with ".mixed", files with attributes.
TEST_F(Kernel, Tessellations)
{
  ScratchDir dir;
  // made is a finished tessellation by the kernel; open starts empty on the same body and is
  // filled from made piece by piece.
  ego box = solid(GX_BOX, {0, 0, 0, 2, 1, 1}), made = nullptr, open = nullptr;
  const double params[3] = {0.5, 0, 0};
  ASSERT_EQ(GX_makeTessBody(box, params, &made), GX_SUCCESS);
  ASSERT_EQ(GX_initTessBody(box, &open), GX_SUCCESS);
  ego tb = nullptr;
  int state = -1, npts = -1;
  // Status 1 means that edges or faces are still to be set, 0 that the store is complete.
  EXPECT_EQ(GX_statusTessBody(open, &tb, &state, &npts), 1);
  EXPECT_EQ(tb, box);
  const int nedge = static_cast<int>(topos(box, GX_EDGE).size()),
            nface = static_cast<int>(topos(box, GX_FACE).size());
  for (int e = 1; e <= nedge; ++e) {
    int n = 0;
    const double *x, *t;
    ASSERT_EQ(GX_getTessEdge(made, e, &n, &x, &t), GX_SUCCESS);
    ASSERT_EQ(GX_setTessEdge(open, e, n, x, t), GX_SUCCESS);
  }
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *x, *uv;
    const int *pt, *pi, *tr, *tc;
    ASSERT_EQ(GX_getTessFace(made, f, &n, &x, &uv, &pt, &pi, &nt, &tr, &tc), GX_SUCCESS);
    // Asked before each face goes in, so the store must still call itself open when just the last
    // face is absent.
    EXPECT_EQ(GX_statusTessBody(open, &tb, &state, &npts), 1);
    ASSERT_EQ(GX_setTessFace(open, f, n, x, uv, nt, tr), GX_SUCCESS);
    // Boundary points are the edges' points, bit for bit.
    for (int i = 0; i < n; ++i)
      if (pt[i] > 0) {
        // For a boundary point, pi names the edge and pt the place on it, both counting from 1.
        // The point with pt 3 on edge 5 is the third point of that edge, at ex[6] to ex[8].
        int ne = 0;
        const double *ex, *et;
        ASSERT_EQ(GX_getTessEdge(made, pi[i], &ne, &ex, &et), GX_SUCCESS);
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(x[3 * i + k], ex[3 * (pt[i] - 1) + k]);
      }
  }
  EXPECT_EQ(GX_statusTessBody(open, &tb, &state, &npts), 0);
  // Points on a shared edge turn up in the lists of both faces. They fall together here because
  // their coordinates are exactly equal; a difference in the last bit would count them twice.
  std::set<std::array<double, 3>> distinct;
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *x, *uv;
    const int *pt, *pi, *tr, *tc;
    ASSERT_EQ(GX_getTessFace(open, f, &n, &x, &uv, &pt, &pi, &nt, &tr, &tc), GX_SUCCESS);
    for (int i = 0; i < n; ++i)
      distinct.insert({x[3 * i], x[3 * i + 1], x[3 * i + 2]});
  }
  EXPECT_EQ(npts, static_cast<int>(distinct.size()));
  // Quads: pairs at the end of each face's list, counted in ".mixed".
  ego quads = nullptr;
  ASSERT_EQ(GX_quadTess(made, &quads), GX_SUCCESS);
  int type = 0, len = 0;
  const int *mixed = nullptr;
  ASSERT_EQ(GX_attributeRet(quads, ".mixed", &type, &len, &mixed, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(type, GX_ATTRINT);
  EXPECT_EQ(len, nface);
  for (int f = 1; f <= nface; ++f) {
    int n = 0, nt = 0;
    const double *x, *uv;
    const int *pt, *pi, *tr, *tc;
    ASSERT_EQ(GX_getTessFace(quads, f, &n, &x, &uv, &pt, &pi, &nt, &tr, &tc), GX_SUCCESS);
    for (int q = 0; q < mixed[f - 1]; ++q) {
      // The triangles that make up quads are the last 2 * mixed of the face. With 10 triangles and
      // 3 quads, q = 0 gives triangles 4 and 5, and q = 2 gives 8 and 9, the last two.
      const int t1 = nt - 2 * mixed[f - 1] + 2 * q, t2 = t1 + 1;
      int shared = 0;
      // Counts equal vertex numbers over the nine combinations. The two halves of a quad share its
      // diagonal, so exactly two must match.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          shared += tr[3 * t1 + i] == tr[3 * t2 + j];
      EXPECT_EQ(shared, 2) << "face " << f << " quad " << q;
    }
  }
  // Save and load with attributes.
  const int seven = 7;
  ASSERT_EQ(GX_attributeAdd(quads, "face_node_map_1", GX_ATTRINT, 1, &seven, nullptr, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_saveTess(quads, dir.file("q.eto").c_str()), GX_SUCCESS);
  ego back = nullptr;
  // The file is loaded onto the same body the tessellation was made from.
  ASSERT_EQ(GX_loadTess(box, dir.file("q.eto").c_str(), &back), GX_SUCCESS);
  const int *values = nullptr;
  ASSERT_EQ(GX_attributeRet(back, "face_node_map_1", &type, &len, &values, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(values[0], 7);
  ASSERT_EQ(GX_attributeRet(back, ".mixed", &type, &len, &values, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(std::vector<int>(values, values + len), std::vector<int>(mixed, mixed + nface));
  for (ego t : {back, quads, open, made})
    EXPECT_EQ(GX_deleteObject(t), GX_SUCCESS);
}

} // namespace
