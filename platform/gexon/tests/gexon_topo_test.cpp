// Topology of the primitives: counts, kinds, senses, loop closure and
// orientation, numbering, adjacency, models and copies.

#include "gexon_test_util.h"

#include <algorithm>
#include <map>

namespace
{

// Builds the five primitives and compares their topology with a table of expected counts, then
// checks loop orientation, stable numbering, seams, adjacency, model ownership, error statuses and
// matching between bodies. The parameterised tests take their body from the table, while the
// others make theirs through the fixture's helpers. Entities are reached through the topos and
// topology helpers, whose order agrees with the one-based numbers that GX_indexBodyTopo and the
// matching calls use.
struct PrimitiveCase {
  const char *name;
  int stype;
  std::vector<double> data;
  int nodes, edges, degenerate, onenode, loops, faces, shells;
};

// The counts can be checked with Euler's formula once degenerate edges are left out: nodes - edges
// + faces is 2 - 1 + 1 = 2 for the sphere and 2 - 3 + 3 = 2 for the cylinder, but 1 - 2 + 1 = 0
// for the torus because of its hole. The sphere has a degenerate edge at each pole and the cone
// one at its apex.
const PrimitiveCase primitive_cases[] = {
    {"box", GX_BOX, {0, 0, 0, 1, 2, 3}, 8, 12, 0, 0, 6, 6, 1},
    {"sphere", GX_SPHERE, {1, 2, 3, 2}, 2, 3, 2, 0, 1, 1, 1},
    {"cylinder", GX_CYLINDER, {0, 0, 0, 0, 0, 3, 1}, 2, 3, 0, 2, 3, 3, 1},
    {"cone", GX_CONE, {0, 0, 2, 0, 0, 0, 1}, 2, 3, 1, 1, 2, 2, 1},
    {"torus", GX_TORUS, {0, 0, 0, 0, 0, 1, 3, 1}, 1, 2, 0, 2, 1, 1, 1},
};

class PrimitiveTopology : public KernelTest, public testing::WithParamInterface<PrimitiveCase>
{
};

TEST_P(PrimitiveTopology, CountsKindsAndLoops)
{
  const PrimitiveCase &c = GetParam();
  ego body = make(c.stype, c.data);
  ASSERT_NE(body, nullptr);
  const Children b = topology(body);
  EXPECT_EQ(b.oclass, GX_BODY);
  EXPECT_EQ(b.mtype, GX_SOLIDBODY);
  EXPECT_EQ(topos(body, GX_NODE).size(), static_cast<size_t>(c.nodes));
  const auto edges = topos(body, GX_EDGE);
  EXPECT_EQ(edges.size(), static_cast<size_t>(c.edges));
  EXPECT_EQ(topos(body, GX_LOOP).size(), static_cast<size_t>(c.loops));
  EXPECT_EQ(topos(body, GX_FACE).size(), static_cast<size_t>(c.faces));
  EXPECT_EQ(topos(body, GX_SHELL).size(), static_cast<size_t>(c.shells));
  int degenerate = 0, onenode = 0;
  for (ego e : edges) {
    const Children t = topology(e);
    degenerate += t.mtype == GX_DEGENERATE;
    onenode += t.mtype == GX_ONENODE;
    // Closed and degenerate edges start and end at the same node and list it once, so code walking
    // an edge must not expect a second child.
    EXPECT_EQ(t.kids.size(), t.mtype == GX_TWONODE ? 2u : 1u);
    EXPECT_LT(t.limits[0], t.limits[1]);
  }
  EXPECT_EQ(degenerate, c.degenerate);
  EXPECT_EQ(onenode, c.onenode);
  // The one shell of a solid is closed and holds every face.
  const Children s = topology(b.kids.at(0));
  EXPECT_EQ(s.oclass, GX_SHELL);
  EXPECT_EQ(s.mtype, GX_CLOSED);
  EXPECT_EQ(s.kids.size(), static_cast<size_t>(c.faces));
  expect_sound_loops(body);
}

TEST_P(PrimitiveTopology, NumberingIsOneBasedAndStable)
{
  const PrimitiveCase &c = GetParam();
  ego body = make(c.stype, c.data);
  for (int cls : {GX_NODE, GX_EDGE, GX_LOOP, GX_FACE, GX_SHELL}) {
    const auto list = topos(body, cls);
    for (size_t i = 0; i < list.size(); ++i) {
      // Position i in the list is number i + 1 in the body, so a list index can be turned into a
      // body number without a search.
      EXPECT_EQ(GX_indexBodyTopo(body, list[i]), static_cast<int>(i) + 1);
      ego top = nullptr;
      int oclass = 0;
      EXPECT_EQ(GX_getInfo(list[i], &oclass, nullptr, &top, nullptr, nullptr), GX_SUCCESS);
      EXPECT_EQ(oclass, cls);
      EXPECT_EQ(top, body);
    }
    // The order is the same on a second query and on a copy.
    EXPECT_EQ(topos(body, cls), list);
  }
  ego copy = nullptr;
  ASSERT_EQ(GX_copyObject(body, nullptr, &copy), GX_SUCCESS);
  for (int cls : {GX_NODE, GX_EDGE, GX_FACE}) {
    const auto a = topos(body, cls), b = topos(copy, cls);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      // Handles of the copy differ from those of the original, so the order is compared through
      // geometry: the entities at the same position must have equal boxes.
      double ba[6], bb[6];
      ASSERT_EQ(GX_getBoundingBox(a[i], ba), GX_SUCCESS);
      ASSERT_EQ(GX_getBoundingBox(b[i], bb), GX_SUCCESS);
      for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(ba[k], bb[k]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Primitives, PrimitiveTopology, testing::ValuesIn(primitive_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(KernelTest, CylinderSeamIsUsedTwiceWithOppositeSenses)
{
  ego body = cylinder();
  for (ego face : topos(body, GX_FACE)) {
    const Children f = topology(face);
    const Children l = topology(f.kids.at(0));
    // Collects the senses with which this one loop uses each edge. An edge listed twice is a seam;
    // the others are skipped below.
    std::map<ego, std::vector<int>> uses;
    for (size_t i = 0; i < l.kids.size(); ++i)
      uses[l.kids[i]].push_back(l.senses[i]);
    for (const auto &[edge, senses] : uses) {
      if (senses.size() == 2) {
        // The senses are +1 and -1, so the loop runs up the seam on one side and down on the
        // other.
        EXPECT_EQ(senses[0] + senses[1], 0);
        // The two sides of the seam lie a period apart in u.
        const Children e = topology(edge);
        const double t = 0.5 * (e.limits[0] + e.limits[1]);
        double a[2], b[2];
        // One edge parameter has two places in (u, v) on a seam, and the sense argument chooses
        // between them. They differ by 2 * pi in u and agree in v.
        ASSERT_EQ(GX_getEdgeUV(face, edge, 1, t, a), GX_SUCCESS);
        ASSERT_EQ(GX_getEdgeUV(face, edge, -1, t, b), GX_SUCCESS);
        EXPECT_NEAR(std::fabs(a[0] - b[0]), 2 * M_PI, 1e-9);
        EXPECT_NEAR(a[1], b[1], 1e-12);
      }
    }
  }
}

TEST_F(KernelTest, BoxBoundingBoxAndAdjacency)
{
  ego body = box();
  double bb[6];
  ASSERT_EQ(GX_getBoundingBox(body, bb), GX_SUCCESS);
  const double want[6] = {0, 0, 0, 1, 2, 3};
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(bb[k], want[k], 1e-9);
  for (ego face : topos(body, GX_FACE)) {
    // The third argument limits the answer to entities connected with the given one, and it works
    // in both directions: edges of a face here, faces of an edge below.
    EXPECT_EQ(topos(body, GX_EDGE, face).size(), 4u);
    EXPECT_EQ(topos(body, GX_NODE, face).size(), 4u);
  }
  for (ego edge : topos(body, GX_EDGE))
    EXPECT_EQ(topos(body, GX_FACE, edge).size(), 2u);
  // With a null list the call still gives the count, and there is nothing to free.
  int n = -1;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, nullptr), GX_SUCCESS);
  EXPECT_EQ(n, 6);
}

TEST_F(KernelTest, ModelOwnsItsBodiesAndDeletesThemOnce)
{
  ego bodies[2] = {box(), sphere()};
  ego model = nullptr;
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 2, bodies, nullptr, &model), GX_SUCCESS);
  const Children m = topology(model);
  EXPECT_EQ(m.oclass, GX_MODEL);
  EXPECT_EQ(m.mtype, 2);
  EXPECT_EQ(m.kids, std::vector<ego>(bodies, bodies + 2));
  // The model now owns the body, which can therefore not be deleted by itself.
  EXPECT_EQ(GX_deleteObject(bodies[0]), GX_INUSE);
  double bb[6];
  ASSERT_EQ(GX_getBoundingBox(model, bb), GX_SUCCESS);
  EXPECT_NEAR(bb[3], 3.0, 1e-9); // the sphere reaches x = 3
  // The model's box covers both bodies: the sphere reaches z = 3 + 2 = 5, beyond the box at 3.
  EXPECT_NEAR(bb[5], 5.0, 1e-9);
  // A body already in a model cannot join another.
  ego again = nullptr;
  EXPECT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 1, nullptr, 1, bodies, nullptr, &again), GX_INUSE);
  // A loose tessellation of a body in the model keeps the model alive.
  const double params[3] = {1, 0, 0};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(bodies[0], params, &tess), GX_SUCCESS);
  // Deletion order matters: the tessellation refers to a body inside the model, so it has to go
  // first.
  EXPECT_EQ(GX_deleteObject(model), GX_INUSE);
  EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
  EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
  // Closing the context with a loose tessellation on a model's body is safe.
  ego more[1] = {box()}, model2 = nullptr;
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 1, nullptr, 1, more, nullptr, &model2), GX_SUCCESS);
  // Nothing is deleted after this, so the fixture's TearDown closes the context with both objects
  // alive and expects success.
  ASSERT_EQ(GX_makeTessBody(more[0], params, &tess), GX_SUCCESS);
}

TEST_F(KernelTest, BadArgumentsGiveStatuses)
{
  struct BadSolid {
    int stype;
    std::vector<double> data;
    int status;
  };
  // Each row breaks one rule: a side of zero, a negative radius, a cylinder whose two end points
  // coincide, a torus with its tube radius 2 larger than its main radius 1, and an unknown type.
  const BadSolid bad[] = {
      {GX_BOX, {0, 0, 0, 1, 0, 1}, GX_RANGERR},
      {GX_SPHERE, {0, 0, 0, -1}, GX_RANGERR},
      {GX_CYLINDER, {0, 0, 0, 0, 0, 0, 1}, GX_RANGERR},
      {GX_TORUS, {0, 0, 0, 0, 0, 1, 1, 2}, GX_RANGERR},
      {99, {0, 0, 0, 1, 1, 1}, GX_BADTYPE},
  };
  for (const BadSolid &b : bad) {
    // Starting from a non-null value proves that the failing call itself sets the output to null.
    // The pointer is not followed.
    ego body = reinterpret_cast<ego>(1);
    EXPECT_EQ(GX_makeSolidBody(context, b.stype, b.data.data(), &body), b.status) << b.stype;
    EXPECT_EQ(body, nullptr);
  }
  int oclass = 0;
  EXPECT_EQ(GX_getInfo(nullptr, &oclass, nullptr, nullptr, nullptr, nullptr), GX_NULLOBJ);
  // Not null, yet not made by the kernel either, so it must be told apart from the null case
  // above.
  gxObject fake{};
  EXPECT_EQ(GX_getInfo(&fake, &oclass, nullptr, nullptr, nullptr, nullptr), GX_NOTOBJ);
  EXPECT_EQ(GX_effectiveMap(box(), nullptr, nullptr, nullptr), GX_UNSUPPORTED);
  int n = 0;
  EXPECT_EQ(GX_getBodyTopos(box(), nullptr, GX_EFACE, &n, nullptr), GX_UNSUPPORTED);
  EXPECT_EQ(GX_getBodyTopos(context, nullptr, GX_FACE, &n, nullptr), GX_NOTBODY);
}

// The two unit boxes touch in the plane x = 1, so exactly one face of each coincides, along with
// the four edges around it.
TEST_F(KernelTest, MatchesTheFaceTwoBoxesShare)
{
  ego a = make(GX_BOX, {0, 0, 0, 1, 1, 1});
  ego b = make(GX_BOX, {1, 0, 0, 1, 1, 1});
  int n = 0, *pairs = nullptr;
  ASSERT_EQ(GX_matchBodyFaces(a, b, 0.0, &n, &pairs), GX_SUCCESS);
  ASSERT_EQ(n, 1);
  const auto fa = topos(a, GX_FACE), fb = topos(b, GX_FACE);
  double ba[6], bbx[6];
  // Pairs hold one-based numbers, first the face of a and then that of b, hence the - 1. The
  // lowest and highest x of the face are both 1, which identifies the shared side.
  ASSERT_EQ(GX_getBoundingBox(fa.at(pairs[0] - 1), ba), GX_SUCCESS);
  ASSERT_EQ(GX_getBoundingBox(fb.at(pairs[1] - 1), bbx), GX_SUCCESS);
  EXPECT_NEAR(ba[0], 1.0, 1e-9);
  EXPECT_NEAR(ba[3], 1.0, 1e-9);
  EXPECT_NEAR(bbx[0], 1.0, 1e-9);
  GX_free(pairs);
  ASSERT_EQ(GX_matchBodyEdges(a, b, 0.0, &n, &pairs), GX_SUCCESS);
  EXPECT_EQ(n, 4);
  GX_free(pairs);
  ego far = make(GX_BOX, {5, 5, 5, 1, 1, 1});
  ASSERT_EQ(GX_matchBodyFaces(a, far, 0.0, &n, &pairs), GX_SUCCESS);
  EXPECT_EQ(n, 0);
  // Without a match the list stays null, so there is no GX_free here.
  EXPECT_EQ(pairs, nullptr);
}

} // namespace
