// Queries on framework meshes: valence, unused nodes, number-to-position
// tables, the "vornIgnore" copy, selections and averaging onto nodes.
//
// Valence works from a node-to-element incidence list (one pass over the
// elements), so it is linear in the mesh instead of nodes x elements; the
// neighbours are collected in the same order as a per-node scan would.
#include "aim_internal.h"
#include "mesh_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace aimutil;

namespace
{

// Inverts a list of numbers into a table from number to position, with -1 for gaps. Numbers {2, 5,
// 2} give six entries {-1, -1, 2, -1, -1, 1}: the last of two equal numbers wins. Numbers below 1
// are left out, so slot 0 is always -1. The length is not returned; callers work out the largest
// number again before indexing. They also free the table.
int last_number_table(int n, const std::vector<int> &numbers, int **out)
{
  int largest = 0;
  for (int v : numbers)
    largest = std::max(largest, v);
  int *table = static_cast<int *>(GX_alloc((static_cast<size_t>(largest) + 1) * sizeof(int)));
  if (!table)
    return AIM_NOMEMORY;
  std::fill(table, table + largest + 1, -1);
  for (int i = 0; i < n; ++i)
    if (numbers[i] > 0)
      table[numbers[i]] = i;
  *out = table;
  return 0;
}

// Shared by the element and node searches. The result is an array of pointers into records, in
// record order: the caller frees the array but not what it points at, and the pointers go stale
// once the mesh replaces its records. No match gives AIM_NOTFOUND with a null list.
template <class T, class Test> int find(int n, T *records, Test test, void *data, int *numFound, T ***found)
{
  if (!found || !numFound)
    return AIM_NULLVALUE;
  // An earlier result is released here, so *found must be null or a block from such a call, not an
  // uninitialised pointer.
  GX_free(*found);
  *found = nullptr;
  *numFound = 0;
  std::vector<T *> hits;
  for (int i = 0; i < n; ++i)
    if (test(&records[i], data))
      hits.push_back(&records[i]);
  if (hits.empty())
    return AIM_NOTFOUND;
  *found = static_cast<T **>(GX_alloc(hits.size() * sizeof(T *)));
  if (!*found)
    return AIM_NOMEMORY;
  std::copy(hits.begin(), hits.end(), *found);
  *numFound = static_cast<int>(hits.size());
  return 0;
}

} // namespace

extern "C" {

// Counts for each node the distinct nodes joined to it by an element edge, and the largest such
// count. Results are indexed by node position, not by nodeID. After an error the valence array may
// still be allocated and is left to the caller.
int mesh_retrieveMaxValence(const meshStruct *mesh, int *maxValence, int **valence)
{
  if (!mesh || !maxValence || !valence)
    return AIM_NULLVALUE;
  int status = 0;
  *maxValence = 0;
  GX_free(*valence);
  *valence = static_cast<int *>(GX_calloc(mesh->numNode > 0 ? mesh->numNode : 1, sizeof(int)));
  if (!*valence)
    status = AIM_NOMEMORY;
  if (status == 0 && mesh->numElement > 0 && !mesh->element)
    status = AIM_NULLVALUE;
  std::vector<int> position;
  if (status == 0) {
    int *table = nullptr;
    status = mesh_nodeID2Array(mesh, &table);
    if (status == 0) {
      int largest = 0;
      for (int i = 0; i < mesh->numNode; ++i)
        largest = std::max(largest, mesh->node[i].nodeID);
      // Copied into a vector that knows its length, which the range test on connectivity IDs
      // needs; the raw table can then be freed at once.
      position.assign(table, table + largest + 1);
      GX_free(table);
    }
  }
  // Per node, its (element, place in the connectivity) uses in element order.
  std::vector<std::vector<std::pair<int, int>>> uses(static_cast<size_t>(std::max(mesh->numNode, 0)));
  for (int e = 0; status == 0 && e < mesh->numElement; ++e) {
    const meshElementStruct &el = mesh->element[e];
    const int n = mesh_numMeshConnectivity(el.elementType);
    for (int k = 0; k < n; ++k) {
      const int id = el.connectivity[k];
      // Connectivity entries that match no node are skipped, not treated as errors. The order
      // matters: the table is read only after the range is known.
      if (id < 1 || id >= static_cast<int>(position.size()) || position[id] < 0)
        continue;
      // An ID repeated within an element is recorded at its first place only, so the element is
      // entered once for that node.
      bool first = true; // first occurrence in the element only
      for (int j = 0; j < k; ++j)
        first = first && el.connectivity[j] != id;
      if (!first)
        continue;
      if (el.elementType != Triangle && el.elementType != Quadrilateral) {
        std::printf("mesh_retrieveMaxValence currently only supports Triangle and Quadrilateral elements!\n");
        status = AIM_STRINGERR;
        // Leaves only the inner loop; the status in the outer conditions stops the rest.
        break;
      }
      uses[position[id]].emplace_back(e, k);
    }
  }
  for (int i = 0; status == 0 && i < mesh->numNode; ++i) {
    std::vector<int> neighbours;
    for (const auto &[e, k] : uses[i]) {
      const meshElementStruct &el = mesh->element[e];
      const int n = mesh_numMeshConnectivity(el.elementType);
      // The nodes before and after place k around the element, wrapping at both ends. In a
      // triangle {4, 7, 9} with k = 0 and n = 3 these are places 2 and 1, so nodes 9 and 7. A
      // quadrilateral's opposite corner is therefore not a neighbour.
      for (int nb : {el.connectivity[(k + n - 1) % n], el.connectivity[(k + 1) % n]})
        if (std::find(neighbours.begin(), neighbours.end(), nb) == neighbours.end())
          neighbours.push_back(nb);
    }
    (*valence)[i] = static_cast<int>(neighbours.size());
    *maxValence = std::max(*maxValence, (*valence)[i]);
  }
  if (status != 0)
    std::printf("Error: Premature exit in mesh_retrieveMaxValence, status %d\n", status);
  return status;
}

// The caller frees the table. An output pointer held before is overwritten without being freed.
int mesh_nodeID2Array(const meshStruct *mesh, int **nodeID2Array)
{
  if (!mesh || !nodeID2Array) {
    std::printf("Error: Premature exit in mesh_nodeID2Array, status %d\n", AIM_NULLVALUE);
    return AIM_NULLVALUE;
  }
  *nodeID2Array = nullptr;
  std::vector<int> numbers(static_cast<size_t>(std::max(mesh->numNode, 0)));
  for (int i = 0; i < mesh->numNode; ++i)
    numbers[i] = mesh->node[i].nodeID;
  return last_number_table(mesh->numNode, numbers, nodeID2Array);
}

int mesh_elementID2Array(const meshStruct *mesh, int **elementID2Array)
{
  if (!mesh || !elementID2Array)
    return AIM_NULLVALUE;
  *elementID2Array = nullptr;
  std::vector<int> numbers(static_cast<size_t>(std::max(mesh->numElement, 0)));
  for (int i = 0; i < mesh->numElement; ++i)
    numbers[i] = mesh->element[i].elementID;
  return last_number_table(mesh->numElement, numbers, elementID2Array);
}

// Drops the nodes that no element refers to. The new list is complete before the old one is
// released, so a failure leaves the mesh as it was. Connectivity is not rewritten: it holds node
// IDs, and after a removal a node's ID and its position can no longer be assumed to match.
int mesh_removeUnusedNodes(meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  std::printf("Removing unused nodes...\n");
  int status = 0;
  if (mesh->numNode <= 0 || !mesh->node) {
    status = AIM_NOTFOUND;
  } else if (mesh->node[mesh->numNode - 1].nodeID != mesh->numNode) {
    std::printf("Error: Mesh has already had nodes removed!\n");
    status = AIM_BADCONTEXT;
  }
  // Indexed by nodeID, hence the extra slot for the unused 0. Reading used[i + 1] for node i below
  // relies on the nodes being numbered 1 to numNode in order.
  std::vector<char> used(static_cast<size_t>(std::max(mesh->numNode, 0)) + 1, 0);
  for (int e = 0; status == 0 && e < mesh->numElement; ++e) {
    const meshElementStruct &el = mesh->element[e];
    const int n = mesh_numMeshConnectivity(el.elementType);
    for (int k = 0; k < n; ++k) {
      const int id = el.connectivity[k];
      // Unlike the valence count, an ID outside the mesh is an error here, since no flag exists
      // for it.
      if (id < 1 || id > mesh->numNode) {
        status = AIM_RANGEERR;
        break;
      }
      used[id] = 1;
    }
  }
  int kept = 0;
  for (int i = 1; status == 0 && i <= mesh->numNode; ++i)
    kept += used[i];
  meshNodeStruct *nodes = nullptr;
  if (status == 0) {
    nodes = static_cast<meshNodeStruct *>(GX_alloc((kept ? kept : 1) * sizeof(meshNodeStruct)));
    if (!nodes)
      status = AIM_NOMEMORY;
  }
  for (int i = 0, at = 0; status == 0 && i < mesh->numNode; ++i)
    if (used[i + 1]) {
      status = initiate_meshNodeStruct(&nodes[at], mesh->node[i].analysisType);
      if (status == 0)
        status = mesh_copyMeshNodeStruct(&mesh->node[i], 0, &nodes[at]);
      // Advanced before the status is tested, so that the record that failed is destroyed together
      // with the finished ones.
      ++at;
      if (status != 0)
        for (int j = 0; j < at; ++j)
          (void)destroy_meshNodeStruct(&nodes[j]);
    }
  if (status != 0) {
    GX_free(nodes);
    std::printf("Error: Premature exit in mesh_removeUnusedNodes, status %d\n", status);
    return status;
  }
  std::printf("\tRemoved %d (out of %d) unused nodes!\n", mesh->numNode - kept, mesh->numNode);
  for (int i = 0; i < mesh->numNode; ++i)
    (void)destroy_meshNodeStruct(&mesh->node[i]);
  GX_free(mesh->node);
  mesh->node = nodes;
  mesh->numNode = kept;
  return 0;
}

// Copies mesh without the elements on topology that carries the vornIgnore attribute, then without
// the nodes this leaves unused. Out must be initiated and be a different mesh, as it is destroyed
// first. With no such attribute it becomes a full copy. After a failure out can be partly filled
// and is left to the caller.
int mesh_createIgnoreMesh(void *aimContext, const meshStruct *mesh, meshStruct *out)
{
  if (!mesh || !out)
    return AIM_NULLVALUE;
  int status = destroy_meshStruct(out);
  if (status != 0)
    return status;
  auto fail = [](int s) {
    std::printf("Error: Premature exit in mesh_createIgnoreMesh, status %d\n", s);
    return s;
  };
  ego body = nullptr;
  int state = 0, npts = 0;
  if ((status = GX_statusTessBody(mesh->bodyTess, &body, &state, &npts)) < 0)
    return fail(status);
  int counts[3] = {0, 0, 0};
  ego *lists[3] = {nullptr, nullptr, nullptr};
  const int classes[3] = {GX_FACE, GX_EDGE, GX_NODE};
  for (int c = 0; c < 3 && status >= 0; ++c)
    status = GX_getBodyTopos(body, nullptr, classes[c], &counts[c], &lists[c]);
  std::vector<char> flags[3];
  bool ignored = false;
  double xyz[3];
  const int nodeBody = status < 0 ? status : aim_isNodeBody(body, xyz);
  if (status >= 0 && nodeBody < 0)
    status = nodeBody;
  // For a node body the body itself stands in for its list of nodes, so an attribute on the body
  // is found as node 1.
  if (status >= 0 && nodeBody == 0) {
    GX_free(lists[2]);
    lists[2] = static_cast<ego *>(GX_alloc(sizeof(ego)));
    if (!lists[2])
      status = AIM_NOMEMORY;
    else
      lists[2][0] = body;
    counts[2] = 1;
  }
  for (int c = 0; c < 3 && status >= 0; ++c) {
    // Body indices start at 1, so slot 0 is unused and the size is one more than the count.
    flags[c].assign(static_cast<size_t>(counts[c]) + 1, 0);
    for (int i = 0; i < counts[c] && status >= 0; ++i) {
      const char *value = nullptr;
      const int s = retrieve_VORNIgnoreAttr(lists[c][i], &value);
      if (s == GX_NOTFOUND)
        continue;
      if (s != 0) {
        status = s;
        break;
      }
      const int index = lists[c][i] == body ? 1 : GX_indexBodyTopo(body, lists[c][i]);
      if (index >= 1 && index <= counts[c])
        flags[c][index] = 1;
      ignored = true;
    }
  }
  // Reached on success and on failure alike, so the lists are freed before the status is examined.
  for (ego *l : lists)
    GX_free(l);
  if (status < 0)
    return fail(status);
  if (!ignored) {
    status = mesh_copyMeshStruct(mesh, out);
    return status == 0 ? 0 : fail(status);
  }
  std::printf("vornIgnore attribute found. Removing unneeded nodes and elements from mesh!\n");
  (void)initiate_meshStruct(out);
  out->analysisType = mesh->analysisType;
  out->meshType = mesh->meshType;
  out->bodyTess = mesh->bodyTess;
  // An index outside the flags counts as not ignored, so the element is kept.
  auto flagged = [&](int c, int index) {
    return index >= 1 && index < static_cast<int>(flags[c].size()) && flags[c][index];
  };
  std::vector<int> keep;
  for (int e = 0; e < mesh->numElement; ++e) {
    const meshElementStruct &el = mesh->element[e];
    const int t = el.elementType;
    // Each element type is checked against its own topology: lines against edges, node elements
    // against nodes, triangles and quadrilaterals against faces. Other types are kept.
    const bool drop = (t == Line && flagged(1, el.topoIndex)) || (t == Node && flagged(2, el.topoIndex)) ||
                      ((t == Triangle || t == Triangle_6 || t == Quadrilateral || t == Quadrilateral_8) &&
                       flagged(0, el.topoIndex));
    if (!drop)
      keep.push_back(e);
  }
  if (mesh->numNode > 0) {
    out->node =
        static_cast<meshNodeStruct *>(GX_alloc(static_cast<size_t>(mesh->numNode) * sizeof(meshNodeStruct)));
    if (!out->node)
      return fail(AIM_NOMEMORY);
  }
  for (int i = 0; i < mesh->numNode && status == 0; ++i) {
    status = initiate_meshNodeStruct(&out->node[i], mesh->analysisType);
    // The count follows each record as it is initiated, so it never covers raw memory if the loop
    // stops early. The element loop below does the same.
    out->numNode = i + 1;
    if (status == 0)
      status = mesh_copyMeshNodeStruct(&mesh->node[i], 0, &out->node[i]);
  }
  if (status == 0 && !keep.empty()) {
    out->element = static_cast<meshElementStruct *>(GX_alloc(keep.size() * sizeof(meshElementStruct)));
    if (!out->element)
      status = AIM_NOMEMORY;
  }
  for (size_t k = 0; k < keep.size() && status == 0; ++k) {
    status = initiate_meshElementStruct(&out->element[k], mesh->analysisType);
    out->numElement = static_cast<int>(k) + 1;
    if (status == 0)
      status = mesh_copyMeshElementStruct(&mesh->element[keep[k]], 0, 0, &out->element[k]);
  }
  // Needs the reduced element list in place, because that decides which nodes are unused. The
  // quick reference list comes last, when nodes and elements are final.
  if (status == 0)
    status = mesh_removeUnusedNodes(out);
  if (status == 0)
    status = mesh_fillQuickRefList(aimContext, out);
  return status == 0 ? 0 : fail(status);
}

// Switches the mesh and its records to another kind of analysis data. The old data is discarded,
// not converted. If the mesh already has the type, nothing is touched and the data survives.
int mesh_setAnalysisType(meshAnalysisTypeEnum type, meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  if (mesh->analysisType == type)
    return 0;
  // Each record is released under its own old type, so this has to come before the types are
  // overwritten below.
  for (int i = 0; i < mesh->numNode; ++i)
    (void)destroy_analysisData(&mesh->node[i].analysisData, mesh->node[i].analysisType);
  for (int i = 0; i < mesh->numElement; ++i)
    (void)destroy_analysisData(&mesh->element[i].analysisData, mesh->element[i].analysisType);
  mesh->analysisType = type;
  // A record whose data cannot be made keeps none (null, as destroy expects).
  int status = 0;
  // The loop goes on after a failure so that no record keeps its old type with data already
  // released; the first failure is the one returned.
  for (int i = 0; i < mesh->numNode; ++i) {
    mesh->node[i].analysisType = type;
    if (const int s = initiate_analysisData(&mesh->node[i].analysisData, type); s != 0 && status == 0)
      status = s;
  }
  for (int i = 0; i < mesh->numElement; ++i) {
    mesh->element[i].analysisType = type;
    if (const int s = initiate_analysisData(&mesh->element[i].analysisData, type); s != 0 && status == 0)
      status = s;
  }
  return status;
}

// Has the callback form that mesh_findElements expects; attrIndex must point to an int. The
// analysis type is tested before the cast, since only MeshStructure data is read as
// feaMeshDataStruct. A null argument or missing data simply does not match.
int mesh_matchElementAttrIndex(const meshElementStruct *element, void *attrIndex)
{
  return element && attrIndex && element->analysisType == MeshStructure && element->analysisData &&
         static_cast<const feaMeshDataStruct *>(element->analysisData)->attrIndex ==
             *static_cast<int *>(attrIndex);
}

int mesh_matchNodeAttrIndex(const meshNodeStruct *node, void *attrIndex)
{
  return node && attrIndex && node->analysisType == MeshStructure && node->analysisData &&
         static_cast<const feaMeshDataStruct *>(node->analysisData)->attrIndex ==
             *static_cast<int *>(attrIndex);
}

int mesh_findElements(meshStruct *mesh, int (*match)(const meshElementStruct *, void *), void *data,
                      int *numFound, meshElementStruct ***found)
{
  if (!mesh || !match)
    return AIM_NULLVALUE;
  return find(mesh->numElement, mesh->element, match, data, numFound, found);
}

int mesh_findNodes(meshStruct *mesh, int (*match)(const meshNodeStruct *, void *), void *data, int *numFound,
                   meshNodeStruct ***found)
{
  if (!mesh || !match)
    return AIM_NULLVALUE;
  return find(mesh->numNode, mesh->node, match, data, numFound, found);
}

// Gathers elements group by group in the order of the names, so a name given twice lists its
// elements twice. Names absent from the map are reported and skipped, but a known name without
// elements ends the search with AIM_NOTFOUND. Unlike mesh_findElements, it overwrites *found
// without freeing it.
int mesh_findGroupElements(meshStruct *mesh, const mapAttrToIndexStruct *attrMap, int numGroupName,
                           char **groupName, int *numFound, meshElementStruct ***found)
{
  if (!mesh || !numFound || !found)
    return AIM_NULLVALUE;
  *numFound = 0;
  *found = nullptr;
  std::vector<meshElementStruct *> hits;
  for (int g = 0; g < numGroupName; ++g) {
    int index = 0;
    const int status = get_mapAttrToIndexIndex(attrMap, groupName[g], &index);
    if (status == AIM_NOTFOUND) {
      std::printf("\tName %s not found in attribute map!!!!\n", groupName[g]);
      continue;
    }
    if (status != 0)
      return status;
    // Remembers the total so far, to tell whether this group added anything.
    size_t before = hits.size();
    for (int e = 0; e < mesh->numElement; ++e)
      if (mesh_matchElementAttrIndex(&mesh->element[e], &index))
        hits.push_back(&mesh->element[e]);
    if (hits.size() == before)
      return AIM_NOTFOUND;
  }
  if (hits.empty())
    return AIM_NOTFOUND;
  *found = static_cast<meshElementStruct **>(GX_alloc(hits.size() * sizeof(meshElementStruct *)));
  if (!*found)
    return AIM_NOMEMORY;
  std::copy(hits.begin(), hits.end(), *found);
  *numFound = static_cast<int>(hits.size());
  return 0;
}

// Averages element values onto nodes: a node touched by elements with values 2 and 4 gets 3, and
// one touched by none stays 0. Row j of elemData belongs to elemIDs[j], with rank values per row;
// the result has rank values per node, by node position.
int mesh_gridAvg(void *aimContext, const meshStruct *mesh, int numElem, const int *elemIDs, int rank,
                 const double *elemData, double **gridData)
{
  if (!gridData)
    return AIM_NULLVALUE;
  // Freed before the other arguments are checked, so elemData must not lie in this block.
  // *gridData then stays null unless the whole call succeeds.
  GX_free(*gridData);
  *gridData = nullptr;
  if (!mesh || (numElem > 0 && (!elemIDs || !elemData)) || rank < 0)
    return AIM_NULLVALUE;
  const size_t n = static_cast<size_t>(std::max(mesh->numNode, 0));
  std::vector<int> count(n, 0);
  double *grid = static_cast<double *>(GX_calloc((n ? n : 1) * (rank ? rank : 1), sizeof(double)));
  if (!grid) {
    aim_status(aimContext, AIM_NOMEMORY, "meshUtils", __LINE__, __func__, 1, "AIM_ALLOC: %s size %zu type %s",
               "*gridData", n * rank, "double");
    return AIM_NOMEMORY;
  }
  int *nodeTable = nullptr, *elemTable = nullptr;
  int status = mesh_nodeID2Array(mesh, &nodeTable);
  if (status == 0)
    status = mesh_elementID2Array(mesh, &elemTable);
  // The two tables do not carry their lengths, so the largest IDs are found again to bound the
  // lookups below.
  int largestNode = 0, largestElem = 0;
  for (size_t i = 0; i < n; ++i)
    largestNode = std::max(largestNode, mesh->node[i].nodeID);
  for (int i = 0; i < mesh->numElement; ++i)
    largestElem = std::max(largestElem, mesh->element[i].elementID);
  for (int j = 0; status == 0 && j < numElem; ++j) {
    // Entries of zero or less are passed over, yet they still take up their row in elemData.
    if (elemIDs[j] <= 0)
      continue;
    if (elemIDs[j] > largestElem || elemTable[elemIDs[j]] < 0) {
      aim_message(aimContext, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, "Element %d is not in the mesh!",
                  elemIDs[j]);
      status = AIM_RANGEERR;
      break;
    }
    const meshElementStruct &el = mesh->element[elemTable[elemIDs[j]]];
    const int k = mesh_numMeshConnectivity(el.elementType);
    for (int c = 0; c < k; ++c) {
      const int id = el.connectivity[c];
      if (id < 1 || id > largestNode || nodeTable[id] < 0) {
        aim_message(aimContext, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, "Node %d is not in the mesh!",
                    id);
        status = AIM_RANGEERR;
        break;
      }
      const int at = nodeTable[id];
      // Sums each component at the node's place: with rank 3, node position 2 uses entries 6 to 8.
      for (int r = 0; r < rank; ++r)
        grid[static_cast<size_t>(at) * rank + r] += elemData[static_cast<size_t>(j) * rank + r];
      ++count[at];
    }
  }
  GX_free(nodeTable);
  GX_free(elemTable);
  if (status != 0) {
    GX_free(grid);
    return status;
  }
  // Divides only where something was added, which keeps untouched nodes at 0 and avoids dividing
  // by zero.
  for (size_t i = 0; i < n; ++i)
    if (count[i] > 0)
      for (int r = 0; r < rank; ++r)
        grid[i * rank + r] /= count[i];
  *gridData = grid;
  return 0;
}

} // extern "C"
