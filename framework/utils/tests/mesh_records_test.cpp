// Mesh records (copies, combination, analysis data, quick references) and
// meshes made from real kernel tessellations.
#include "aim_test_host.h"
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// A small mesh of n nodes numbered 1..n and a triangle fan over them.
void make_mesh(meshStruct &m, int n, meshAnalysisTypeEnum type = UnknownMeshAnalysis,
               meshTypeEnum meshType = SurfaceMesh)
{
  // Initiates the mesh without releasing anything, so m must be new or already destroyed. n has to
  // be at least 3, since n - 2 triangles are made.
  EXPECT_EQ(initiate_meshStruct(&m), 0);
  m.analysisType = type;
  m.meshType = meshType;
  m.node = static_cast<meshNodeStruct *>(GX_alloc(n * sizeof(meshNodeStruct)));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(initiate_meshNodeStruct(&m.node[i], type), 0);
    m.node[i].nodeID = i + 1;
    m.node[i].xyz[0] = i;
  }
  m.numNode = n;
  m.element = static_cast<meshElementStruct *>(GX_alloc((n - 2) * sizeof(meshElementStruct)));
  for (int i = 0; i < n - 2; ++i) {
    meshElementStruct &e = m.element[i];
    // The same type goes to the mesh, its nodes and its elements, so the analysis data of each
    // record agrees with m.analysisType.
    EXPECT_EQ(initiate_meshElementStruct(&e, type), 0);
    e.elementType = Triangle;
    e.elementID = i + 1;
    // Any value other than -1 would do: it makes visible that combining meshes resets topoIndex.
    e.topoIndex = 7;
    EXPECT_EQ(mesh_allocMeshElementConnectivity(&e), 0);
    // All triangles share node 1. For n = 5 they are (1,2,3), (1,3,4) and (1,4,5).
    e.connectivity[0] = 1;
    e.connectivity[1] = i + 2;
    e.connectivity[2] = i + 3;
  }
  m.numElement = n - 2;
  // Needs numElement and the element types in place, because the per-type counts and index lists
  // are derived from them.
  EXPECT_EQ(mesh_fillQuickRefList(nullptr, &m), 0);
}

TEST(MeshRecords, ElementCodeTableCoversEveryType)
{
  // The record's types, the mesh-data topology codes and the VTK cell codes.
  const int nodes[12] = {0, 1, 2, 3, 6, 4, 8, 4, 10, 5, 6, 8};
  const int topo[12] = {-1, AIM_NODE, AIM_LINE, AIM_TRI,     -1,        AIM_QUAD,
                        -1, AIM_TET,  -1,       AIM_PYRAMID, AIM_PRISM, AIM_HEX};
  const int vtk[12] = {0, 1, 3, 5, 22, 9, 23, 10, 24, 14, 13, 12};
  for (int t = 0; t <= 11; ++t) {
    // Row t must describe type t, otherwise looking a type up by its own number would return
    // another type's codes.
    EXPECT_EQ(mesh_elementCodes[t].elementType, t);
    EXPECT_EQ(mesh_numMeshConnectivity(static_cast<meshElementTypeEnum>(t)), nodes[t]) << t;
    EXPECT_EQ(mesh_elementCodes[t].aimTopology, topo[t]) << t;
    EXPECT_EQ(mesh_elementCodes[t].vtkCell, vtk[t]) << t;
    if (topo[t] >= 0) {
      // The expected dimension follows from the order of the enum: Node is 0, Line is 1,
      // everything up to Quadrilateral_8 is a surface, the rest are volumes. Types without a
      // topology code are skipped.
      EXPECT_EQ(aim_elemTopoDim(topo[t]), t == Node ? 0 : t == Line ? 1 : t <= Quadrilateral_8 ? 2 : 3) << t;
    }
  }
  // One past the last type gives 0 nodes instead of a read beyond the table.
  EXPECT_EQ(mesh_numMeshConnectivity(static_cast<meshElementTypeEnum>(12)), 0);
}

TEST(MeshRecords, QuickReferenceKeepsEachTypeInItsOwnFields)
{
  // Type t appears t times, so a count, start or list that lands in a
  // neighbouring field shows as a wrong number.
  meshStruct m, copy;
  EXPECT_EQ(initiate_meshStruct(&m), 0);
  EXPECT_EQ(initiate_meshStruct(&copy), 0);
  // A reference, so it also shows the state that later calls write into m.
  const meshQuickRefStruct &q = m.meshQuickRef;
  for (const int *start :
       {&q.startIndexNode, &q.startIndexLine, &q.startIndexTriangle, &q.startIndexTriangle_6,
        &q.startIndexQuadrilateral, &q.startIndexQuadrilateral_8, &q.startIndexTetrahedral,
        &q.startIndexTetrahedral_10, &q.startIndexPyramid, &q.startIndexPrism, &q.startIndexHexahedral})
    EXPECT_EQ(*start, -1);
  // 66 is 1 + 2 + ... + 11, the total when type t occurs t times.
  m.numElement = 66;
  m.element = static_cast<meshElementStruct *>(GX_alloc(66 * sizeof(meshElementStruct)));
  // i runs on across the types, so elements of one type are adjacent: type 1 takes position 0,
  // type 2 takes 1 and 2, type 3 takes 3 to 5. Connectivity is not allocated because the quick
  // reference looks at types only.
  for (int t = 1, i = 0; t <= 11; ++t)
    for (int k = 0; k < t; ++k, ++i) {
      EXPECT_EQ(initiate_meshElementStruct(&m.element[i], UnknownMeshAnalysis), 0);
      m.element[i].elementType = static_cast<meshElementTypeEnum>(t);
    }
  ASSERT_EQ(mesh_fillQuickRefList(nullptr, &m), 0);
  ASSERT_EQ(mesh_copyQuickRef(&m.meshQuickRef, &copy.meshQuickRef), 0);
  for (const meshQuickRefStruct *r : {&m.meshQuickRef, &copy.meshQuickRef}) {
    // Both arrays follow the numeric order of the types, so entry t - 1 belongs to type t. A field
    // listed out of order here would look like an error in the library.
    const int counts[11] = {r->numNode,        r->numLine,           r->numTriangle,
                            r->numTriangle_6,  r->numQuadrilateral,  r->numQuadrilateral_8,
                            r->numTetrahedral, r->numTetrahedral_10, r->numPyramid,
                            r->numPrism,       r->numHexahedral};
    const int *const lists[11] = {
        r->listIndexNode,        r->listIndexLine,           r->listIndexTriangle,
        r->listIndexTriangle_6,  r->listIndexQuadrilateral,  r->listIndexQuadrilateral_8,
        r->listIndexTetrahedral, r->listIndexTetrahedral_10, r->listIndexPyramid,
        r->listIndexPrism,       r->listIndexHexahedral};
    // first is the position of the first element of type t and grows by t each round: 0, 1, 3, 6
    // and so on. The list of type t must then hold first, first + 1, up to first + t - 1.
    for (int t = 1, first = 0; t <= 11; first += t, ++t) {
      EXPECT_EQ(counts[t - 1], t) << t;
      ASSERT_NE(lists[t - 1], nullptr) << t;
      for (int k = 0; k < t; ++k)
        EXPECT_EQ(lists[t - 1][k], first + k) << t;
    }
  }
  // Both structures are destroyed, so the copied quick reference has to own its lists and not
  // share those of m.
  EXPECT_EQ(destroy_meshStruct(&copy), 0);
  EXPECT_EQ(destroy_meshStruct(&m), 0);
}

TEST(MeshRecords, EdgeCases)
{
  meshStruct a, b, c, copy, out;
  // Meshes of 4, 3 and 5 nodes, hence 2, 1 and 3 triangles; the unequal sizes make a wrong offset
  // visible when they are combined.
  make_mesh(a, 4);
  make_mesh(b, 3);
  make_mesh(c, 5);
  // bodyTess receives the address of this int, so copying may carry the pointer over but must not
  // use it as a kernel object.
  int marker = 0;
  a.bodyTess = reinterpret_cast<ego>(&marker);
  // Puts an entry into the source map, so that the count of 0 in the copy shows the group map is
  // not copied along.
  EXPECT_EQ(increment_mapAttrToIndexStruct(&a.groupMap, "wing"), 0);
  EXPECT_EQ(initiate_meshStruct(&copy), 0);
  ASSERT_EQ(mesh_copyMeshStruct(&a, &copy), 0);
  EXPECT_EQ(copy.bodyTess, a.bodyTess);
  EXPECT_EQ(copy.groupMap.numAttribute, 0);
  EXPECT_NE(copy.meshQuickRef.listIndexTriangle, a.meshQuickRef.listIndexTriangle);
  a.bodyTess = nullptr;
  // The source goes away before the copy is read again. The index lists and connectivity of the
  // copy must therefore be its own memory; its second triangle is still (1,3,4).
  EXPECT_EQ(destroy_meshStruct(&a), 0);
  EXPECT_EQ(copy.meshQuickRef.listIndexTriangle[1], 1);
  EXPECT_EQ(copy.element[1].connectivity[2], 4);
  make_mesh(a, 4);

  // These array entries are plain struct copies that share the memory of a, b and c. They must not
  // be destroyed themselves, and later changes to fields of the originals do not reach them.
  const meshStruct three[3] = {a, b, c};
  EXPECT_EQ(initiate_meshStruct(&out), 0);
  ASSERT_EQ(mesh_combineMeshStruct(nullptr, 3, three, &out), 0);
  ASSERT_EQ(out.numNode, 12);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(out.node[i].nodeID, i + 1);
  // Connectivity shifted by 0, 4 and 7.
  EXPECT_EQ(out.element[0].connectivity[0], 1);
  // Mesh a supplies elements 0 and 1, so element 2 is the single triangle of b and element 3 the
  // first of c. Their first corner, node 1, becomes 1 + 4 = 5 and 1 + 7 = 8.
  EXPECT_EQ(out.element[2].connectivity[0], 5);
  EXPECT_EQ(out.element[3].connectivity[0], 8);
  for (int i = 0; i < out.numElement; ++i)
    EXPECT_EQ(out.element[i].topoIndex, -1);
  // 2 + 1 + 3 triangles: the quick reference is made for the combined mesh, not taken over from
  // one source.
  EXPECT_EQ(out.meshQuickRef.numTriangle, 6);

  // CFD with FEA: -324, destination unchanged.
  meshStruct cfd, fea;
  make_mesh(cfd, 3, MeshCFD);
  make_mesh(fea, 3, MeshStructure);
  const meshStruct mixed[2] = {cfd, fea};
  testing::internal::CaptureStdout();
  // out still holds the 12 nodes of the previous combination, so the type check has to come before
  // the destination is cleared.
  EXPECT_EQ(mesh_combineMeshStruct(nullptr, 2, mixed, &out), -324);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("Inconsistent mesh analysis types when combining meshes!!"),
      std::string::npos);
  EXPECT_EQ(out.numNode, 12);

  // Types 2, 3, 2: type 3 and two warnings.
  a.meshType = SurfaceMesh;
  b.meshType = VolumeMesh;
  c.meshType = SurfaceMesh;
  // Built after the mesh types were changed, because the array takes the structs by value.
  const meshStruct types[3] = {a, b, c};
  testing::internal::CaptureStdout();
  // out is filled again without a destroy in between. The result type is not simply that of the
  // last mesh, which is 2. Two warnings fit a comparison of neighbours, 2 with 3 and 3 with 2;
  // comparing with the first mesh alone would give one.
  ASSERT_EQ(mesh_combineMeshStruct(nullptr, 3, types, &out), 0);
  const std::string warn = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.meshType, VolumeMesh);
  size_t count = 0;
  // Moving one character past each hit makes find() go on to the next occurrence instead of
  // returning the same one forever.
  for (size_t at = 0;
       (at = warn.find("Warning: Inconsistent mesh types when combining meshes!!", at)) != std::string::npos;
       ++at)
    ++count;
  EXPECT_EQ(count, 2u);

  // Element type 0; no prism; analysis type 7.
  meshElementStruct e, f;
  // A newly initiated element still has the unknown type 0, which the copy refuses with -311.
  EXPECT_EQ(initiate_meshElementStruct(&e, UnknownMeshAnalysis), 0);
  EXPECT_EQ(initiate_meshElementStruct(&f, UnknownMeshAnalysis), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mesh_copyMeshElementStruct(&e, 0, 0, &f), -311);
  testing::internal::GetCapturedStdout();
  // Starting from 9 shows that the query writes both outputs even when it finds nothing: the count
  // becomes 0 and the start -1.
  int n = 9, start = 9;
  EXPECT_EQ(mesh_retrieveStartIndexMeshElements(c.numElement, c.element, Prism, &n, &start), -303);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(start, -1);
  // An element count of 0 is an argument error, -311, and differs from a search that found no
  // match, -303.
  EXPECT_EQ(mesh_retrieveStartIndexMeshElements(0, c.element, Prism, &n, &start), -311);
  // For an analysis type it does not know, the call succeeds and leaves the caller's pointer as it
  // was.
  void *data = &marker;
  EXPECT_EQ(initiate_analysisData(&data, static_cast<meshAnalysisTypeEnum>(7)), 0);
  EXPECT_EQ(data, &marker);
  // Analysis data that cannot be allocated is an error, not a silent null.
  for (meshAnalysisTypeEnum type : {MeshCFD, MeshStructure, MeshOrigami}) {
    testing::internal::CaptureStdout();
    GXS_failAllocationAfter(1);
    // On the first round data still points at marker, so the null afterwards shows that a failed
    // call clears the pointer instead of leaving an old address to be freed later.
    EXPECT_EQ(initiate_analysisData(&data, type), AIM_NOMEMORY) << type;
    GXS_failAllocationAfter(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(data, nullptr);
  }
  meshStruct typed;
  make_mesh(typed, 4);
  testing::internal::CaptureStdout();
  // Armed with 2, the failure strikes after some work has been done. The mesh may then have
  // analysis data on part of its records, and destroy has to cope with that state.
  GXS_failAllocationAfter(2);
  EXPECT_EQ(mesh_setAnalysisType(MeshCFD, &typed), AIM_NOMEMORY);
  GXS_failAllocationAfter(0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(destroy_meshStruct(&typed), 0);
  // So is a change of analysis that cannot allocate a record's data.
  make_mesh(typed, 4);
  testing::internal::CaptureStdout();
  GXS_failAllocationAfter(2);
  EXPECT_EQ(change_meshAnalysis(&typed, MeshCFD), AIM_NOMEMORY);
  GXS_failAllocationAfter(0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(destroy_meshStruct(&typed), 0);
  // c was built without analysis data, so the change has to create an feaMeshDataStruct for the
  // element before the cast is valid.
  ASSERT_EQ(change_meshAnalysis(&c, MeshStructure), 0);
  EXPECT_EQ(static_cast<feaMeshDataStruct *>(c.element[0].analysisData)->writeSuppress, 0);
  // Covers each mesh that owns memory. The arrays three, mixed and types only share it and are
  // left out, as destroying them too would free it twice.
  for (meshStruct *m : {&a, &b, &c, &copy, &out, &cfd, &fea})
    EXPECT_EQ(destroy_meshStruct(m), 0);
  EXPECT_EQ(destroy_meshStruct(&copy), 0); // twice is harmless
}

TEST(MeshRecords, CopyAndCombineSurviveEveryAllocationFailure)
{
  meshStruct a, b;
  // The CFD type makes the records carry analysis data, which adds further allocations that can
  // fail.
  make_mesh(a, 5, MeshCFD);
  make_mesh(b, 4, MeshCFD);
  // One node gets the optional geometry block, so copying it is part of the sweep. The mesh owns
  // the block and frees it in destroy.
  a.node[2].geomData = static_cast<meshGeomDataStruct *>(GX_calloc(1, sizeof(meshGeomDataStruct)));
  const meshStruct both[2] = {a, b};
  // Moves the point of failure forward one allocation at a time. Once n is beyond what a call
  // allocates, the call succeeds, which is why 0 is accepted beside the two error codes. New
  // destinations in each round keep one failure from affecting the next.
  for (int n = 1; n <= 80; ++n) {
    meshStruct copy, out;
    EXPECT_EQ(initiate_meshStruct(&copy), 0);
    EXPECT_EQ(initiate_meshStruct(&out), 0);
    testing::internal::CaptureStdout();
    GXS_failAllocationAfter(n);
    const int s1 = mesh_copyMeshStruct(&a, &copy);
    // Armed again because the copy before it has already used up allocations. The failure is
    // switched off before the checks, so that they and the destroy calls run normally.
    GXS_failAllocationAfter(n);
    const int s2 = mesh_combineMeshStruct(nullptr, 2, both, &out);
    GXS_failAllocationAfter(0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s1 == 0 || s1 == -4 || s1 == -307) << n; // -307: analysis data not made
    EXPECT_TRUE(s2 == 0 || s2 == -4 || s2 == -307) << n;
    if (s1 == 0) {
      // Five nodes make a fan of three triangles.
      EXPECT_EQ(copy.numElement, 3);
    }
    EXPECT_EQ(destroy_meshStruct(&copy), 0); // clean under the leak checker at every n
    EXPECT_EQ(destroy_meshStruct(&out), 0);
  }
  EXPECT_EQ(destroy_meshStruct(&a), 0);
  EXPECT_EQ(destroy_meshStruct(&b), 0);
}

// ---- meshes from tessellations ----

struct Kernel {
  // Tests declare their Kernel before any TessMesh. Destructors run in reverse order, so the
  // meshes are released while the context is still open.
  ego context = nullptr;
  Kernel() { EXPECT_EQ(GX_open(&context), 0); }
  ~Kernel() { (void)GX_close(context); }
  // No length is passed on, so data must hold as many values as the shape needs: six for a box,
  // seven for a cylinder, four for a sphere, eight for a torus.
  ego make(int stype, std::vector<double> data)
  {
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(context, stype, data.data(), &body), 0);
    return body;
  }
};

// Copies the entries into a vector and frees the array that the kernel returned; the entities
// themselves stay with the body. Entry i is the entity the kernel numbers i + 1.
std::vector<ego> topos(ego body, int oclass)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, oclass, &n, &list), 0);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

void group_all(ego body, int oclass, const char *value)
{
  for (ego e : topos(body, oclass))
    EXPECT_EQ(GX_attributeAdd(e, "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, value), GX_SUCCESS);
}

// size sets the first parameter, and with it how fine the mesh is; the other two are the same for
// each caller.
ego tessellate(ego body, double size = 0.4)
{
  const double params[3] = {size, 0.02, 15};
  ego tess = nullptr;
  EXPECT_EQ(GX_makeTessBody(body, params, &tess), 0);
  return tess;
}

// f counts from 1. The arrays come back as const pointers into the tessellation, so nothing is
// freed here.
int face_triangles(ego tess, int f)
{
  int npts = 0, ntri = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
  EXPECT_EQ(GX_getTessFace(tess, f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric), GX_SUCCESS);
  return ntri;
}

// Ties a mesh to a scope, so it is destroyed even when a failing ASSERT leaves the test early. Do
// not copy one: both destructors would free the same memory.
struct TessMesh {
  meshStruct mesh;
  explicit TessMesh(ego tess)
  {
    EXPECT_EQ(initiate_meshStruct(&mesh), 0);
    mesh.bodyTess = tess;
  }
  ~TessMesh() { EXPECT_EQ(destroy_meshStruct(&mesh), 0); }
};

TEST(MeshFromTessellation, ClosedBodiesBecomeWatertightMeshes)
{
  Kernel k;
  const std::vector<ego> bodies = {k.make(GX_BOX, {0, 0, 0, 1, 2, 3}),
                                   k.make(GX_CYLINDER, {0, 0, 0, 0, 0, 2, 1}),
                                   k.make(GX_SPHERE, {0, 0, 0, 1})};
  for (ego body : bodies) {
    const std::vector<ego> faces = topos(body, GX_FACE);
    // Faces 1 to 4 become "wing" and the rest "farfield". f counts from 0 here while topoIndex
    // counts from 1, so the marker check below splits at topoIndex <= 4.
    for (size_t f = 0; f < faces.size(); ++f)
      EXPECT_EQ(GX_attributeAdd(faces[f], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr,
                                f < 4 ? "wing" : "farfield"),
                GX_SUCCESS);
    // Edges need a group as well, since an edge without an attribute gives no Line elements.
    group_all(body, GX_EDGE, "edges");
    ego tess = tessellate(body);
    TessMesh t(tess);
    testing::internal::CaptureStdout();
    ASSERT_EQ(create_VORNGroupAttrToIndexMap(1, const_cast<ego *>(&body), 2, &t.mesh.groupMap), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &t.mesh, 0), 0);
    ego b = nullptr;
    int state = 0, npts = 0;
    EXPECT_EQ(GX_statusTessBody(tess, &b, &state, &npts), GX_SUCCESS);
    // One node per global point: points on an edge shared by several faces occur once, which the
    // check for a closed surface depends on.
    ASSERT_EQ(t.mesh.numNode, npts);
    EXPECT_EQ(t.mesh.meshType, SurfaceMesh);
    // Global index g is node g - 1. Coordinates are compared exactly because they are copied, not
    // computed.
    for (int g = 1; g <= npts; ++g) {
      double x[3];
      int pt = 0, pi = 0;
      EXPECT_EQ(GX_getGlobal(tess, g, &pt, &pi, x), GX_SUCCESS);
      EXPECT_EQ(std::vector<double>(x, x + 3),
                std::vector<double>(t.mesh.node[g - 1].xyz, t.mesh.node[g - 1].xyz + 3));
    }
    std::map<int, int> perFace;
    std::map<std::pair<int, int>, int> sides;
    int wing = 0, far = 0;
    // far keeps 0 when the body has too few faces for the second group, as that name is then
    // missing from the map.
    EXPECT_EQ(get_mapAttrToIndexIndex(&t.mesh.groupMap, "wing", &wing), 0);
    if (faces.size() > 4) { // no face of a smaller body is in the far field
      EXPECT_EQ(get_mapAttrToIndexIndex(&t.mesh.groupMap, "farfield", &far), 0);
    }
    const meshQuickRefStruct &q = t.mesh.meshQuickRef;
    for (int i = 0; i < q.numTriangle; ++i) {
      const meshElementStruct &e = t.mesh.element[q.startIndexTriangle + i];
      ASSERT_EQ(e.elementType, Triangle);
      ++perFace[e.topoIndex];
      EXPECT_EQ(e.markerID, e.topoIndex <= 4 ? wing : far);
      // Walks the three sides; the remainder closes the loop from corner 2 back to corner 0.
      // Putting the smaller node number first makes two triangles that run along a side in
      // opposite directions count under the same key.
      for (int s = 0; s < 3; ++s) {
        const int u = e.connectivity[s], v = e.connectivity[(s + 1) % 3];
        ++sides[{std::min(u, v), std::max(u, v)}];
      }
    }
    for (const auto &[face, count] : perFace)
      EXPECT_EQ(count, face_triangles(tess, face)) << face;
    // On a closed surface each side belongs to exactly two triangles. A count of 1 would be a gap
    // or duplicated nodes, 3 or more an overlap.
    for (const auto &[side, count] : sides)
      EXPECT_EQ(count, 2) << side.first << "-" << side.second;
    // Every non-degenerate edge's segments are Line elements.
    int segments = 0;
    const std::vector<ego> edges = topos(body, GX_EDGE);
    // The kernel counts edges from 1, the vector from 0. An edge with np points has np - 1
    // segments; a degenerate one collapses to a point and adds none.
    for (size_t e = 1; e <= edges.size(); ++e) {
      int np = 0, oc = 0, mt = 0;
      EXPECT_EQ(GX_getInfo(edges[e - 1], &oc, &mt, nullptr, nullptr, nullptr), GX_SUCCESS);
      const double *x = nullptr, *tt = nullptr;
      EXPECT_EQ(GX_getTessEdge(tess, static_cast<int>(e), &np, &x, &tt), GX_SUCCESS);
      if (mt != GX_DEGENERATE)
        segments += np - 1;
    }
    EXPECT_EQ(q.numLine, segments);
    // No element may be left over that belongs to none of these four types.
    EXPECT_EQ(t.mesh.numElement, q.numLine + q.numTriangle + q.numQuadrilateral + q.numNode);
  }
}

TEST(MeshFromTessellation, QuadsSwitchesAttributesAndFailures)
{
  Kernel k;
  ego box = k.make(GX_BOX, {0, 0, 0, 1, 1, 1});
  group_all(box, GX_FACE, "wing");
  ego tess = tessellate(box, 0.5);
  TessMesh t(tess);
  testing::internal::CaptureStdout();
  EXPECT_EQ(create_VORNGroupAttrToIndexMap(1, &box, -1, &t.mesh.groupMap), 0);
  testing::internal::GetCapturedStdout();
  // At least four triangles are needed, because two quads are about to be claimed on face 1 and
  // each replaces two.
  const int tcount = face_triangles(tess, 1);
  ASSERT_GE(tcount, 4);
  // ".mixed" holds one quad count per face, six for a box; here two quads on face 1 and none
  // elsewhere.
  std::vector<int> mixed(6, 0);
  mixed[0] = 2;
  EXPECT_EQ(GX_attributeAdd(tess, ".mixed", GX_ATTRINT, 6, mixed.data(), nullptr, nullptr), GX_SUCCESS);
  ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &t.mesh, 0), 0);
  // Refers into t.mesh, so after each new meshing call it shows the current counts, as the edge
  // check further down expects.
  const meshQuickRefStruct &q = t.mesh.meshQuickRef;
  ASSERT_EQ(q.numQuadrilateral, 2);
  int face1 = 0;
  for (int i = 0; i < q.numTriangle; ++i)
    face1 += t.mesh.element[q.startIndexTriangle + i].topoIndex == 1;
  EXPECT_EQ(face1, tcount - 4);
  // The quads are the last four triangles of face 1, paired.
  int npts = 0, ntri = 0;
  const double *xyz = nullptr, *uv = nullptr;
  const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
  EXPECT_EQ(GX_getTessFace(tess, 1, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric), GX_SUCCESS);
  for (int j = 0; j < 2; ++j) {
    // With ntri = 10 the quads come from triangles 6 and 7, then 8 and 9, counted from 0. For
    // triangles (a,b,c) and (a,c,d) the corners are a, b, c from the first and d, the third corner
    // of the second. These numbers are local to the face and must be turned into global ones
    // before comparing.
    const int *t1 = tris + 3 * (ntri - 4 + 2 * j), *t2 = t1 + 3;
    const int corners[4] = {t1[0], t1[1], t1[2], t2[2]};
    for (int c = 0; c < 4; ++c) {
      int g = 0;
      EXPECT_EQ(GX_localToGlobal(tess, 1, corners[c], &g), GX_SUCCESS);
      EXPECT_EQ(t.mesh.element[q.startIndexQuadrilateral + j].connectivity[c], g);
    }
  }
  // A bad ".mixed": more quads than triangles allow, or one count short.
  mixed[0] = tcount / 2 + 1;
  EXPECT_EQ(GX_attributeAdd(tess, ".mixed", GX_ATTRINT, 6, mixed.data(), nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &t.mesh, 0), AIM_BADTESS);
  EXPECT_EQ(GX_attributeAdd(tess, ".mixed", GX_ATTRINT, 5, mixed.data(), nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &t.mesh, 0), AIM_BADTESS);
  // Removed so that the quad tessellation and the later meshing of t start from plain triangles.
  EXPECT_EQ(GX_attributeDel(tess, ".mixed"), GX_SUCCESS);

  // The kernel's quad tessellation: as many quads as ".mixed" sums.
  ego quads = nullptr;
  ASSERT_EQ(GX_quadTess(tess, &quads), 0);
  TessMesh tq(quads);
  // The second mesh gets its own copy of the map, because each TessMesh destroys the map it holds.
  EXPECT_EQ(copy_mapAttrToIndexStruct(&t.mesh.groupMap, &tq.mesh.groupMap), 0);
  ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &tq.mesh, 0), 0);
  int atype = 0, len = 0, sum = 0;
  const int *qs = nullptr;
  const double *r = nullptr;
  const char *s = nullptr;
  ASSERT_EQ(GX_attributeRet(quads, ".mixed", &atype, &len, &qs, &r, &s), 0);
  for (int i = 0; i < len; ++i)
    sum += qs[i];
  EXPECT_EQ(tq.mesh.meshQuickRef.numQuadrilateral, sum);
  EXPECT_GT(sum, 0);

  // Planar switch: markers 1 (triangles) and 2 (quads), type 1.
  ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &tq.mesh, 1), 0);
  EXPECT_EQ(tq.mesh.meshType, Surface2DMesh);
  EXPECT_EQ(tq.mesh.element[tq.mesh.meshQuickRef.startIndexQuadrilateral].markerID, 2);
  // The quads may cover all faces; the start index of the triangles would then not point at an
  // element.
  if (tq.mesh.meshQuickRef.numTriangle > 0) {
    EXPECT_EQ(tq.mesh.element[tq.mesh.meshQuickRef.startIndexTriangle].markerID, 1);
  }

  // Edges: "vornIgnore" gives Lines with marker -1; an unattributed edge none.
  const std::vector<ego> edges = topos(box, GX_EDGE);
  // Edge 1 is the only edge with an attribute. The exact match on the output also shows that the
  // other edges pass without a message.
  EXPECT_EQ(GX_attributeAdd(edges[0], "vornIgnore", GX_ATTRSTRING, 1, nullptr, nullptr, "true"), GX_SUCCESS);
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &t.mesh, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tvornIgnore attribute found for edge - 1!!\n");
  int np = 0;
  const double *ex = nullptr, *et = nullptr;
  EXPECT_EQ(GX_getTessEdge(tess, 1, &np, &ex, &et), GX_SUCCESS);
  ASSERT_EQ(q.numLine, np - 1);
  EXPECT_EQ(t.mesh.element[q.startIndexLine].markerID, -1);
  EXPECT_EQ(t.mesh.element[q.startIndexLine].topoIndex, 1);

  // A face with neither attribute: the listing; an open tessellation: -31.
  TestHost h;
  // Entry 3 is the face reported as Face 4. The "note" attribute gives the listing something to
  // print.
  ego face = topos(box, GX_FACE)[3];
  EXPECT_EQ(GX_attributeDel(face, "vornGroup"), GX_SUCCESS);
  EXPECT_EQ(GX_attributeAdd(face, "note", GX_ATTRSTRING, 1, nullptr, nullptr, "x"), GX_SUCCESS);
  EXPECT_EQ(mesh_surfaceMeshGEXONTess(h.a, &t.mesh, 0), GX_NOTFOUND);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: meshUtils:<line> in body_tessellation():\n  Error: No vornGroup/vornIgnore "
            "attribute found on Face 4, unable to assign a boundary index value\n"
            "  Available attributes are:\n     note: x\n");
  ego open = nullptr;
  // Only started, with no edges or faces filled in, so the kernel still regards the tessellation
  // as open.
  EXPECT_EQ(GX_initTessBody(box, &open), GX_SUCCESS);
  TessMesh to(open);
  EXPECT_EQ(mesh_surfaceMeshGEXONTess(h.a, &to.mesh, 0), -31);
  vorn_clearErrors(h.a);
}

TEST(MeshFromTessellation, BoundaryLinesOfAOneFaceBody)
{
  Kernel k;
  ego torus = k.make(GX_TORUS, {0, 0, 0, 0, 0, 1, 3, 1});
  // The torus must consist of a single face, so its two edges are seams with that same face on
  // both sides.
  ASSERT_EQ(topos(torus, GX_FACE).size(), 1u);
  group_all(torus, GX_FACE, "skin");
  ego tess = tessellate(torus, 0.8);
  mapAttrToIndexStruct edgeMap;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&edgeMap), 0);
  // The only entry, so "seam" has index 1, the marker expected on the added Lines.
  EXPECT_EQ(increment_mapAttrToIndexStruct(&edgeMap, "seam"), 0);
  // A planar mesh without boundary: its edges carry no attribute yet.
  meshStruct plain;
  EXPECT_EQ(initiate_meshStruct(&plain), 0);
  plain.bodyTess = tess;
  testing::internal::CaptureStdout();
  // Planar meshing works here with an empty group map. Since the edges have no group at this
  // point, the mesh gets no Lines, which mesh_addTess2Dbc requires.
  ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &plain, 1), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(plain.meshQuickRef.numLine, 0);
  // Added after tessellating and meshing: the groups are read from the body when the boundary
  // lines are added.
  group_all(torus, GX_EDGE, "seam");
  // Serves both as the old element count and as the position of the first added Line, since Lines
  // are appended and existing elements keep their places.
  const int before = plain.numElement;
  ASSERT_EQ(mesh_addTess2Dbc(nullptr, &plain, &edgeMap), 0);
  int segments = 0;
  for (int e = 1; e <= 2; ++e) {
    int np = 0;
    const double *x = nullptr, *tt = nullptr;
    EXPECT_EQ(GX_getTessEdge(tess, e, &np, &x, &tt), GX_SUCCESS);
    segments += np - 1;
  }
  EXPECT_EQ(plain.numElement, before + segments);
  EXPECT_EQ(plain.meshQuickRef.numLine, segments);
  EXPECT_EQ(plain.element[before].elementType, Line);
  EXPECT_EQ(plain.element[before].markerID, 1);
  // Again: the mesh has Lines now; nothing changes.
  testing::internal::CaptureStdout();
  // The refusal has to come before anything is appended, so the element count stays at the value
  // reached by the first call.
  EXPECT_EQ(mesh_addTess2Dbc(nullptr, &plain, &edgeMap), -311);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find(" Error: Surface mesh already contains line elements!"),
      std::string::npos);
  EXPECT_EQ(plain.numElement, before + segments);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&edgeMap), 0);
  // plain is not wrapped in a TessMesh, so it is destroyed by hand, before the Kernel closes the
  // context.
  EXPECT_EQ(destroy_meshStruct(&plain), 0);
}

} // namespace
