// Mesh queries: valence, unused nodes, number tables, the "vornIgnore" copy
// of a real box mesh, group selection and averaging onto nodes.
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

// Nodes 1..n and the given elements (type, connectivity), numbered 1.. .
void build(meshStruct &m, int n,
           const std::vector<std::pair<meshElementTypeEnum, std::vector<int>>> &elements)
{
  // The mesh is initiated here without being destroyed first, so a caller that reuses one must
  // destroy it before calling again or lose its memory.
  EXPECT_EQ(initiate_meshStruct(&m), 0);
  m.node = static_cast<meshNodeStruct *>(GX_alloc(n * sizeof(meshNodeStruct)));
  // GX_alloc hands out raw memory, so each record is initiated before single fields are set.
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(initiate_meshNodeStruct(&m.node[i], UnknownMeshAnalysis), 0);
    m.node[i].nodeID = i + 1;
  }
  m.numNode = n;
  m.element = static_cast<meshElementStruct *>(GX_alloc(elements.size() * sizeof(meshElementStruct)));
  for (size_t e = 0; e < elements.size(); ++e) {
    EXPECT_EQ(initiate_meshElementStruct(&m.element[e], UnknownMeshAnalysis), 0);
    // The type has to be set before the connectivity is allocated, because the length follows from
    // it: 2 entries for a Line, 3 for a Triangle.
    m.element[e].elementType = elements[e].first;
    m.element[e].elementID = static_cast<int>(e) + 1;
    EXPECT_EQ(mesh_allocMeshElementConnectivity(&m.element[e]), 0);
    // Copies the whole list without a length check; it must not hold more nodes than the element
    // type has.
    std::copy(elements[e].second.begin(), elements[e].second.end(), m.element[e].connectivity);
  }
  m.numElement = static_cast<int>(elements.size());
}

TEST(MeshQueries, ValenceUnusedNodesAndTables)
{
  meshStruct m;
  // Valence counts neighbouring nodes, not elements: node 1 lies in two triangles but touches
  // nodes 2, 3 and 4, so it has 3, while node 2 touches only 1 and 3. Node 5 belongs to no element
  // and is left out of the comparison.
  build(m, 5, {{Triangle, {1, 2, 3}}, {Triangle, {1, 3, 4}}});
  int maxValence = 0, *valence = nullptr;
  ASSERT_EQ(mesh_retrieveMaxValence(&m, &maxValence, &valence), 0);
  EXPECT_EQ(std::vector<int>(valence, valence + 4), (std::vector<int>{3, 2, 3, 2}));
  EXPECT_EQ(maxValence, 3);
  EXPECT_EQ(destroy_meshStruct(&m), 0);
  build(m, 5, {{Triangle, {1, 2, 5}}, {Triangle, {1, 5, 4}}});
  testing::internal::CaptureStdout();
  ASSERT_EQ(mesh_removeUnusedNodes(&m), 0); // node 3 goes
  EXPECT_EQ(mesh_removeUnusedNodes(&m), -310);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.numNode, 4);
  EXPECT_EQ(destroy_meshStruct(&m), 0);

  // A Line beside a Triangle: the valence query refuses this mesh with -311, although the same
  // triangle corners alone would be acceptable.
  build(m, 3, {{Line, {1, 2}}, {Triangle, {1, 2, 3}}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(mesh_retrieveMaxValence(&m, &maxValence, &valence), -311);
  testing::internal::GetCapturedStdout();
  // A connectivity entry outside 1..numNode: refused before any node is touched.
  m.element[1].connectivity[2] = 4;
  testing::internal::CaptureStdout();
  EXPECT_EQ(mesh_removeUnusedNodes(&m), -304);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.numNode, 3);
  m.element[0].elementID = 5;
  m.element[1].elementID = 9;
  int *table = nullptr;
  ASSERT_EQ(mesh_elementID2Array(&m, &table), 0);
  // The table is indexed by element ID and holds array positions, so the largest ID, 9, needs ten
  // entries. IDs that no element has stay at -1.
  std::vector<int> expect(10, -1);
  expect[5] = 0;
  expect[9] = 1;
  EXPECT_EQ(std::vector<int>(table, table + 10), expect);
  GX_free(table);
  GX_free(valence);
  EXPECT_EQ(destroy_meshStruct(&m), 0);

  meshStruct empty;
  EXPECT_EQ(initiate_meshStruct(&empty), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mesh_removeUnusedNodes(&empty), -303);
  testing::internal::GetCapturedStdout();
}

TEST(MeshQueries, GroupsAndAverages)
{
  meshStruct m;
  build(m, 4, {{Triangle, {1, 2, 3}}, {Triangle, {1, 3, 4}}});
  // Gives the elements the feaMeshDataStruct that the casts below rely on; before this call
  // analysisData has no such record.
  ASSERT_EQ(mesh_setAnalysisType(MeshStructure, &m), 0);
  static_cast<feaMeshDataStruct *>(m.element[1].analysisData)->attrIndex = 2;
  mapAttrToIndexStruct map;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&map, "skin"), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&map, "spar"), 0);
  char absent[] = "rib", spar[] = "spar", skin[] = "skin";
  // The unknown name stands once before and once after the known one. Neither order may end the
  // search early or let an index from one lookup be used for the other name.
  for (auto names : {std::vector<char *>{absent, spar}, std::vector<char *>{spar, absent}}) {
    int n = 0;
    meshElementStruct **found = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(mesh_findGroupElements(&m, &map, 2, names.data(), &n, &found), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tName rib not found in attribute map!!!!\n");
    ASSERT_EQ(n, 1);
    // The list holds pointers into m.element, not copies, so only the list itself is freed and it
    // is valid no longer than the mesh.
    EXPECT_EQ(found[0], &m.element[1]);
    GX_free(found);
  }
  int n = 0;
  meshElementStruct **found = nullptr;
  char *skinOnly[1] = {skin};
  // The elements now carry 3 and 2, so none matches index 1 of "skin", and an empty selection is
  // reported as -303.
  static_cast<feaMeshDataStruct *>(m.element[0].analysisData)->attrIndex = 3;
  EXPECT_EQ(mesh_findGroupElements(&m, &map, 1, skinOnly, &n, &found), -303);

  // Rank 3: each node gets the mean of its elements' vectors.
  const int ids[2] = {1, 2};
  // Element 1 has (1,2,3) and element 2 has (3,4,5). Nodes 1 and 3 belong to both and get (2,3,4);
  // node 2 sees only the first vector and node 4 only the second.
  const double data[6] = {1, 2, 3, 3, 4, 5};
  double *grid = nullptr;
  ASSERT_EQ(mesh_gridAvg(nullptr, &m, 2, ids, 3, data, &grid), 0);
  EXPECT_EQ(std::vector<double>(grid, grid + 12), (std::vector<double>{2, 3, 4, 1, 2, 3, 2, 3, 4, 3, 4, 5}));
  // No element has ID 7. The pointer still holds the earlier result when it is passed in, and must
  // come back null with the error.
  const int bad[1] = {7};
  EXPECT_EQ(mesh_gridAvg(nullptr, &m, 1, bad, 3, data, &grid), -304);
  EXPECT_EQ(grid, nullptr);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
  EXPECT_EQ(destroy_meshStruct(&m), 0);
}

TEST(MeshQueries, IgnoreCopyOfABoxMesh)
{
  ego context = nullptr, box = nullptr, tess = nullptr;
  ASSERT_EQ(GX_open(&context), 0);
  const double data[6] = {0, 0, 0, 1, 1, 1};
  ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &box), 0);
  int nface = 0;
  ego *faces = nullptr;
  EXPECT_EQ(GX_getBodyTopos(box, nullptr, GX_FACE, &nface, &faces), GX_SUCCESS);
  for (int f = 0; f < nface; ++f)
    EXPECT_EQ(GX_attributeAdd(faces[f], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "wing"), GX_SUCCESS);
  const double params[3] = {0.4, 0.05, 20};
  ASSERT_EQ(GX_makeTessBody(box, params, &tess), 0);
  meshStruct m, ignored;
  EXPECT_EQ(initiate_meshStruct(&m), 0);
  EXPECT_EQ(initiate_meshStruct(&ignored), 0);
  m.bodyTess = tess;
  testing::internal::CaptureStdout();
  // The map comes before meshing, which looks up the marker of each face in it.
  EXPECT_EQ(create_VORNGroupAttrToIndexMap(1, &box, -1, &m.groupMap), 0);
  ASSERT_EQ(mesh_surfaceMeshGEXONTess(nullptr, &m, 0), 0);
  // Set only after m has been meshed, so m still holds the triangles of face 1 and the copy is
  // what drops them.
  EXPECT_EQ(GX_attributeAdd(faces[0], "vornIgnore", GX_ATTRSTRING, 1, nullptr, nullptr, "true"), GX_SUCCESS);
  ASSERT_EQ(mesh_createIgnoreMesh(nullptr, &m, &ignored), 0);
  testing::internal::GetCapturedStdout();
  int face1 = 0;
  // Node numbers that the remaining elements use. Reading three corners per element is enough
  // because the box edges carry no group, so no Line elements exist, and the faces are plain
  // triangles.
  std::set<int> kept;
  for (int e = 0; e < ignored.numElement; ++e) {
    EXPECT_NE(ignored.element[e].topoIndex, 1);
    for (int k = 0; k < 3; ++k)
      kept.insert(ignored.element[e].connectivity[k]);
  }
  for (int e = 0; e < m.numElement; ++e)
    face1 += m.element[e].topoIndex == 1;
  EXPECT_EQ(ignored.numElement, m.numElement - face1);
  // The nodes left are exactly those still used, with their old numbers.
  EXPECT_EQ(static_cast<int>(kept.size()), ignored.numNode);
  // In the copy a node's position no longer equals its number minus one, but in m it still does,
  // hence the lookup through nodeID - 1.
  for (int i = 0; i < ignored.numNode; ++i) {
    EXPECT_TRUE(kept.count(ignored.node[i].nodeID)) << i;
    EXPECT_EQ(ignored.node[i].xyz[0], m.node[ignored.node[i].nodeID - 1].xyz[0]);
  }
  // Nodes on the border of face 1 stay because neighbouring faces use them; those strictly inside
  // it go. The tessellation must be fine enough to put at least one there.
  EXPECT_LT(ignored.numNode, m.numNode);
  GX_free(faces);
  EXPECT_EQ(destroy_meshStruct(&m), 0);
  EXPECT_EQ(destroy_meshStruct(&ignored), 0);
  (void)GX_close(context);
}

} // namespace
