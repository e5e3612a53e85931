// The framework's mesh records: initial and released states, analysis data,
// copies, retyping and combination of meshes.
//
// A released record is the initial one with analysis type 0, so destroying
// twice is harmless and a destroyed record can be filled again. Copies and
// combinations destroy their destination first and grow its arrays before
// they raise its counts, so a failure leaves a destination that destroys
// cleanly.
#include "aim_internal.h"
#include "mesh_utils.h"

#include <cstdio>
#include <cstring>

using namespace aimutil;

// Rows are indexed directly by the element type value, so their order must match the enum.
// Triangle_6 reads its own row and finds 6 nodes. Types with -1 in the third column have no AIM
// element code of their own there.
const meshElementCodes mesh_elementCodes[12] = {
    {UnknownMeshElement, 0, -1, 0}, {Node, 1, AIM_NODE, 1},        {Line, 2, AIM_LINE, 3},
    {Triangle, 3, AIM_TRI, 5},      {Triangle_6, 6, -1, 22},       {Quadrilateral, 4, AIM_QUAD, 9},
    {Quadrilateral_8, 8, -1, 23},   {Tetrahedral, 4, AIM_TET, 10}, {Tetrahedral_10, 10, -1, 24},
    {Pyramid, 5, AIM_PYRAMID, 14},  {Prism, 6, AIM_PRISM, 13},     {Hexahedral, 8, AIM_HEX, 12}};

namespace
{

// Returns raw, unfilled storage, so a caller must initiate or overwrite each record before reading
// or destroying it.
template <class T> T *alloc_records(size_t n)
{
  // A count of zero still asks for one record, so a null result can be read as a failed
  // allocation.
  return static_cast<T *>(GX_alloc((n ? n : 1) * sizeof(T)));
}

// Fields of the element types 1..11, the only types the loops below pass.
int *&list_of(meshQuickRefStruct &q, int type)
{
  // Returns a reference to the list pointer itself, so callers can free, null or replace a list
  // through it while looping over type numbers.
  return *quick_ref_fields(q, type).list;
}

int &count_of(meshQuickRefStruct &q, int type)
{
  return *quick_ref_fields(q, type).count;
}

int &start_of(meshQuickRefStruct &q, int type)
{
  return *quick_ref_fields(q, type).start;
}

} // namespace

extern "C" {

int initiate_cfdMeshDataStruct(cfdMeshDataStruct *data)
{
  if (!data)
    return AIM_NULLVALUE;
  data->bcID = 0;
  return 0;
}

int destroy_cfdMeshDataStruct(cfdMeshDataStruct *data)
{
  if (data)
    data->bcID = 0;
  return 0;
}

int copy_cfdMeshDataStruct(const cfdMeshDataStruct *in, cfdMeshDataStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  *out = *in;
  return 0;
}

// Allocates nothing and ignores what the record held before, so it also suits fresh storage from
// alloc_records.
int initiate_feaMeshDataStruct(feaMeshDataStruct *data)
{
  if (!data)
    return AIM_NULLVALUE;
  std::memset(data, 0, sizeof *data);
  return 0;
}

int destroy_feaMeshDataStruct(feaMeshDataStruct *data)
{
  if (data)
    std::memset(data, 0, sizeof *data);
  return 0;
}

int copy_feaMeshDataStruct(const feaMeshDataStruct *in, feaMeshDataStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  *out = *in;
  return 0;
}

int initiate_origamiMeshDataStruct(origamiMeshDataStruct *data)
{
  if (!data)
    return AIM_NULLVALUE;
  std::memset(data, 0, sizeof *data);
  // This is the one default that is not zero. Destroying goes through this same routine, so a
  // released record gets it back too.
  data->bodyLink = 1;
  return 0;
}

int destroy_origamiMeshDataStruct(origamiMeshDataStruct *data)
{
  if (data)
    (void)initiate_origamiMeshDataStruct(data);
  return 0;
}

int copy_origamiMeshDataStruct(const origamiMeshDataStruct *in, origamiMeshDataStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  *out = *in;
  return 0;
}

// Allocates the block that matches the type and stores it in *data without freeing what was there,
// so an old block must be released first. The caller owns the result. On a failed allocation *data
// is null and AIM_NOMEMORY comes back.
int initiate_analysisData(void **data, meshAnalysisTypeEnum type)
{
  if (!data)
    return AIM_NULLVALUE;
  switch (type) {
  // A record without an analysis type carries no block, and that counts as success.
  case UnknownMeshAnalysis:
    *data = nullptr;
    return 0;
  case MeshCFD: {
    auto *d = alloc_records<cfdMeshDataStruct>(1);
    if (!d)
      std::printf("Error in initiate_cfdMeshDataStruct, status = %d\n", AIM_NOMEMORY);
    else
      (void)initiate_cfdMeshDataStruct(d);
    *data = d;
    return d ? 0 : AIM_NOMEMORY;
  }
  case MeshStructure: {
    auto *d = alloc_records<feaMeshDataStruct>(1);
    if (!d)
      std::printf("Error in initiate_feaMeshDataStruct, status = %d\n", AIM_NOMEMORY);
    else
      (void)initiate_feaMeshDataStruct(d);
    *data = d;
    return d ? 0 : AIM_NOMEMORY;
  }
  case MeshOrigami: {
    auto *d = alloc_records<origamiMeshDataStruct>(1);
    if (!d)
      std::printf("Error in initiate_origamiMeshDataStruct, status = %d\n", AIM_NOMEMORY);
    else
      (void)initiate_origamiMeshDataStruct(d);
    *data = d;
    return d ? 0 : AIM_NOMEMORY;
  }
  // An unlisted type leaves *data as it was. The callers in this file have already nulled the
  // pointer by then.
  default:
    return 0;
  }
}

// The type must be the one the block was allocated for, because it decides whether anything is
// freed. The pointer is nulled in either case, which makes a second call harmless.
int destroy_analysisData(void **data, meshAnalysisTypeEnum type)
{
  if (!data)
    return 0;
  // The range test covers the three types that own a block and relies on MeshStructure lying
  // between the other two in the enum.
  if (type >= MeshCFD && type <= MeshOrigami)
    GX_free(*data);
  *data = nullptr;
  return 0;
}

// Copies into a block that already exists, so both sides must have been initiated with this type.
// A null block on either side gives AIM_NULLVALUE, except for the unknown type, where there is
// nothing to copy.
int mesh_copyMeshAnalysisData(const void *in, meshAnalysisTypeEnum type, void *out)
{
  switch (type) {
  case UnknownMeshAnalysis:
    return 0;
  case MeshCFD:
    return copy_cfdMeshDataStruct(static_cast<const cfdMeshDataStruct *>(in),
                                  static_cast<cfdMeshDataStruct *>(out));
  case MeshStructure:
    return copy_feaMeshDataStruct(static_cast<const feaMeshDataStruct *>(in),
                                  static_cast<feaMeshDataStruct *>(out));
  case MeshOrigami:
    return copy_origamiMeshDataStruct(static_cast<const origamiMeshDataStruct *>(in),
                                      static_cast<origamiMeshDataStruct *>(out));
  default:
    std::printf("Unrecognized analysisType %d\n", static_cast<int>(type));
    return AIM_NOTFOUND;
  }
}

int initiate_meshGeomDataStruct(meshGeomDataStruct *data)
{
  if (data)
    std::memset(data, 0, sizeof *data);
  return 0;
}

int destroy_meshGeomDataStruct(meshGeomDataStruct *data)
{
  // The record owns no separate storage that needs freeing here, so releasing it is the same as
  // clearing it. The block itself belongs to the node that points to it.
  return initiate_meshGeomDataStruct(data);
}

int copy_meshGeomDataStruct(const meshGeomDataStruct *in, meshGeomDataStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  *out = *in;
  return 0;
}

// Clears the node without freeing its pointers, so use it on fresh storage or on a destroyed node;
// on a filled one the old blocks would leak. If the allocation fails, the node is still zeroed
// with its type set and can be destroyed.
int initiate_meshNodeStruct(meshNodeStruct *node, meshAnalysisTypeEnum type)
{
  if (!node)
    return AIM_NULLVALUE;
  std::memset(node, 0, sizeof *node);
  node->analysisType = type;
  return initiate_analysisData(&node->analysisData, type);
}

// Both blocks are freed before the clearing, since that wipes the pointers and the analysis type
// needed to release them.
int destroy_meshNodeStruct(meshNodeStruct *node)
{
  if (!node)
    return 0;
  (void)destroy_analysisData(&node->analysisData, node->analysisType);
  GX_free(node->geomData);
  std::memset(node, 0, sizeof *node);
  return 0;
}

// Follows the node version: no old pointer is freed, and the connectivity stays null until the
// element type is set and mesh_allocMeshElementConnectivity is called.
int initiate_meshElementStruct(meshElementStruct *element, meshAnalysisTypeEnum type)
{
  if (!element)
    return AIM_NULLVALUE;
  std::memset(element, 0, sizeof *element);
  // Zero is not the empty value for this field, so it is set apart from the clearing, here and on
  // release.
  element->topoIndex = -1;
  element->analysisType = type;
  return initiate_analysisData(&element->analysisData, type);
}

int destroy_meshElementStruct(meshElementStruct *element)
{
  if (!element)
    return 0;
  GX_free(element->connectivity);
  (void)destroy_analysisData(&element->analysisData, element->analysisType);
  std::memset(element, 0, sizeof *element);
  element->topoIndex = -1;
  return 0;
}

int mesh_numMeshConnectivity(meshElementTypeEnum type)
{
  // The bounds check keeps a stray value from reading outside the table. The unknown type and
  // values out of range both give 0, and a Prism gives 6.
  return type >= 0 && type <= Hexahedral ? mesh_elementCodes[type].nodes : 0;
}

int mesh_numMeshElementConnectivity(const meshElementStruct *element)
{
  if (!element)
    return AIM_NULLVALUE;
  return mesh_numMeshConnectivity(element->elementType);
}

// Set elementType before calling, because it fixes the length: a Pyramid gets 5 zeroed entries.
// The old array is freed first, so the call can be repeated after a change of type.
int mesh_allocMeshElementConnectivity(meshElementStruct *element)
{
  if (!element)
    return AIM_NULLVALUE;
  GX_free(element->connectivity);
  element->connectivity = nullptr;
  const int n = mesh_numMeshConnectivity(element->elementType);
  // The old array is already gone at this point, so an element of unknown type ends with null
  // connectivity.
  if (element->elementType == UnknownMeshElement || n == 0)
    return AIM_STRINGERR;
  element->connectivity = static_cast<int *>(GX_calloc(n, sizeof(int)));
  return element->connectivity ? 0 : AIM_NOMEMORY;
}

int initiate_meshQuickRefStruct(meshQuickRefStruct *q)
{
  if (!q)
    return AIM_NULLVALUE;
  std::memset(q, 0, sizeof *q);
  // A start of -1 marks a type with no known first element, since 0 is a valid index. Counts,
  // lists and validity flags stay at zero.
  for (int t = 1; t <= 11; ++t)
    start_of(*q, t) = -1;
  return 0;
}

int destroy_meshQuickRefStruct(meshQuickRefStruct *q)
{
  if (!q)
    return 0;
  // Each type owns its own list, so all eleven are freed before the pointers are cleared. The
  // struct must have been initiated before, or these would be stray pointers.
  for (int t = 1; t <= 11; ++t)
    GX_free(list_of(*q, t));
  return initiate_meshQuickRefStruct(q);
}

int initiate_meshStruct(meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  // Frees nothing, so a mesh in use must go through destroy_meshStruct instead, which ends by
  // calling this.
  std::memset(mesh, 0, sizeof *mesh);
  (void)initiate_meshQuickRefStruct(&mesh->meshQuickRef);
  (void)initiate_mapAttrToIndexStruct(&mesh->groupMap);
  return 0;
}

int destroy_meshNodes(meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  // The count must cover only initiated records, because each one has its pointers freed. Code
  // that fills the array therefore raises numNode one record at a time. A null array skips the
  // loop whatever the count says.
  for (int i = 0; mesh->node && i < mesh->numNode; ++i)
    (void)destroy_meshNodeStruct(&mesh->node[i]);
  GX_free(mesh->node);
  mesh->node = nullptr;
  mesh->numNode = 0;
  return 0;
}

int destroy_meshElements(meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  // The same rule holds for numElement as for numNode: records beyond the count are taken to be
  // unfilled and are not touched.
  for (int i = 0; mesh->element && i < mesh->numElement; ++i)
    (void)destroy_meshElementStruct(&mesh->element[i]);
  GX_free(mesh->element);
  mesh->element = nullptr;
  mesh->numElement = 0;
  return 0;
}

// Releases the owned parts, then resets the whole struct so it can be filled again. Nothing is
// released through bodyTess, which is just cleared, so whoever made the tessellation stays
// responsible for it.
int destroy_meshStruct(meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  (void)destroy_meshNodes(mesh);
  (void)destroy_meshElements(mesh);
  GX_free(mesh->aux);
  (void)destroy_meshQuickRefStruct(&mesh->meshQuickRef);
  (void)destroy_mapAttrToIndexStruct(&mesh->groupMap);
  return initiate_meshStruct(mesh);
}

int mesh_retrieveNumMeshElements(int numElement, const meshElementStruct *element, meshElementTypeEnum type,
                                 int *numType)
{
  // An empty mesh is reported before the pointer check, and *numType is left unwritten.
  if (numElement == 0)
    return AIM_STRINGERR;
  if (!numType)
    return AIM_NULLVALUE;
  *numType = 0;
  for (int i = 0; element && i < numElement; ++i)
    *numType += element[i].elementType == type;
  return 0;
}

// Counts the elements of one type and finds the zero-based position of the first. For Line,
// Triangle, Line, Triangle, asking for Triangle gives a count of 2 and a start of 1, so matching
// elements need not be adjacent.
int mesh_retrieveStartIndexMeshElements(int numElement, const meshElementStruct *element,
                                        meshElementTypeEnum type, int *numType, int *startIndex)
{
  if (numElement == 0)
    return AIM_STRINGERR;
  if (!numType || !startIndex)
    return AIM_NULLVALUE;
  *numType = 0;
  *startIndex = -1;
  for (int i = 0; element && i < numElement; ++i)
    if (element[i].elementType == type) {
      if (*startIndex < 0)
        *startIndex = i;
      ++*numType;
    }
  // When nothing matches, the outputs are still set, to a count of 0 and a start of -1.
  return *startIndex < 0 ? AIM_NOTFOUND : 0;
}

// The old block is released under the old type before the new type is stored, because the type
// decides what is freed. The new block holds initial values; nothing is carried over from the old
// one.
int change_meshNodeAnalysis(meshNodeStruct *node, meshAnalysisTypeEnum type)
{
  if (!node)
    return AIM_NULLVALUE;
  if (node->analysisType == type)
    return 0;
  (void)destroy_analysisData(&node->analysisData, node->analysisType);
  node->analysisType = type;
  return initiate_analysisData(&node->analysisData, type);
}

int change_meshElementAnalysis(meshElementStruct *element, meshAnalysisTypeEnum type)
{
  if (!element)
    return AIM_NULLVALUE;
  if (element->analysisType == type)
    return 0;
  (void)destroy_analysisData(&element->analysisData, element->analysisType);
  element->analysisType = type;
  return initiate_analysisData(&element->analysisData, type);
}

// Retypes the mesh and then its nodes and elements, whose previous analysis data is lost. Each
// record keeps its own type, so after a failure halfway the converted and unconverted ones can
// still be destroyed correctly.
int change_meshAnalysis(meshStruct *mesh, meshAnalysisTypeEnum type)
{
  if (!mesh)
    return AIM_NULLVALUE;
  if (mesh->analysisType == type)
    return 0;
  mesh->analysisType = type;
  // A positive count with a null array is refused here, since the loops below index the arrays
  // without checking.
  if ((mesh->numNode > 0 && !mesh->node) || (mesh->numElement > 0 && !mesh->element))
    return AIM_NULLVALUE;
  // A node or element whose analysis data cannot be allocated fails the
  // whole change.
  for (int i = 0; i < mesh->numNode; ++i)
    if (mesh->node[i].analysisType != type)
      if (const int status = change_meshNodeAnalysis(&mesh->node[i], type); status != 0)
        return status;
  for (int i = 0; i < mesh->numElement; ++i)
    if (mesh->element[i].analysisType != type)
      if (const int status = change_meshElementAnalysis(&mesh->element[i], type); status != 0)
        return status;
  return 0;
}

// Gives out its own copies of the lists. Out must be initiated, since its old lists are freed, and
// must not be the same struct as in, whose lists are read after that.
int mesh_copyQuickRef(const meshQuickRefStruct *in, meshQuickRefStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  meshQuickRefStruct &q = *out;
  // The accessors take a non-const reference, hence the cast; s is only read.
  meshQuickRefStruct &s = const_cast<meshQuickRefStruct &>(*in);
  for (int t = 1; t <= 11; ++t) {
    GX_free(list_of(q, t));
    list_of(q, t) = nullptr;
  }
  q.startIndexValid = s.startIndexValid;
  q.listIndexValid = s.listIndexValid;
  for (int t = 1; t <= 11; ++t) {
    count_of(q, t) = count_of(s, t);
    start_of(q, t) = start_of(s, t);
  }
  for (int t = 1; t <= 11; ++t) {
    const int n = count_of(s, t);
    // A type without entries keeps the null list set in the first loop.
    if (n <= 0 || !list_of(s, t))
      continue;
    int *copy = alloc_records<int>(static_cast<size_t>(n));
    if (!copy)
      return AIM_NOMEMORY;
    std::memcpy(copy, list_of(s, t), static_cast<size_t>(n) * sizeof(int));
    list_of(q, t) = copy;
  }
  return 0;
}

// Out must already be initiated. When the analysis types agree its existing block is overwritten
// in place, otherwise the node is rebuilt. The offset moves the ID alone: node 3 with offset 10
// becomes 13.
int mesh_copyMeshNodeStruct(const meshNodeStruct *in, int nodeOffset, meshNodeStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  // The block in out has the layout of its own type, so it must be replaced before data of another
  // type is copied into it.
  if (out->analysisType != in->analysisType) {
    (void)destroy_meshNodeStruct(out);
    if (const int status = initiate_meshNodeStruct(out, in->analysisType); status != 0)
      return status;
  }
  int status = 0;
  out->nodeID = in->nodeID + nodeOffset;
  std::memcpy(out->xyz, in->xyz, sizeof in->xyz);
  out->analysisType = in->analysisType;
  status = mesh_copyMeshAnalysisData(in->analysisData, in->analysisType, out->analysisData);
  if (status == 0) {
    // Out may be a node in use, so its old geometry block is freed first, and it ends with none if
    // the source has none.
    GX_free(out->geomData);
    out->geomData = nullptr;
    if (in->geomData) {
      out->geomData = alloc_records<meshGeomDataStruct>(1);
      status = out->geomData ? copy_meshGeomDataStruct(in->geomData, out->geomData) : AIM_NOMEMORY;
    }
  }
  if (status != 0)
    std::printf("Error: Premature exit in mesh_copyMeshNodeStruct, status = %d\n", status);
  return status;
}

// The two offsets work apart: elementOffset shifts the element ID and nodeOffset shifts the
// connectivity. A Line joining 1 and 2, copied with nodeOffset 4, joins 5 and 6.
int mesh_copyMeshElementStruct(const meshElementStruct *in, int elementOffset, int nodeOffset,
                               meshElementStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  if (out->analysisType != in->analysisType) {
    (void)destroy_meshElementStruct(out);
    if (const int status = initiate_meshElementStruct(out, in->analysisType); status != 0)
      return status;
  }
  out->elementType = in->elementType;
  out->elementID = in->elementID + elementOffset;
  out->markerID = in->markerID;
  out->topoIndex = in->topoIndex;
  // Depends on elementType having been set above, as that sizes the array. An element of unknown
  // type fails here, and with it the copy of the whole mesh.
  int status = mesh_allocMeshElementConnectivity(out);
  if (status == 0) {
    const int n = mesh_numMeshConnectivity(in->elementType);
    for (int k = 0; k < n; ++k)
      out->connectivity[k] = in->connectivity[k] + nodeOffset;
    out->analysisType = in->analysisType;
    status = mesh_copyMeshAnalysisData(in->analysisData, in->analysisType, out->analysisData);
  }
  if (status != 0)
    std::printf("Error: Premature exit in mesh_copyMeshElementStruct, status = %d\n", status);
  return status;
}

// Copies the nodes, elements and quick reference lists in depth, while bodyTess is assigned as it
// stands. The aux and groupMap members of out stay in their initial state. In and out must be
// different meshes, since out is destroyed first.
int mesh_copyMeshStruct(const meshStruct *in, meshStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  (void)destroy_meshStruct(out);
  out->analysisType = in->analysisType;
  out->meshType = in->meshType;
  out->bodyTess = in->bodyTess;
  int status = 0;
  if (in->numNode > 0) {
    out->node = alloc_records<meshNodeStruct>(static_cast<size_t>(in->numNode));
    if (!out->node) {
      std::printf("Malloc error during node allocation!\n");
      status = AIM_NOMEMORY;
    }
    for (int i = 0; status == 0 && i < in->numNode; ++i) {
      status = initiate_meshNodeStruct(&out->node[i], in->analysisType);
      // Raised even when initiating failed, because the record has been cleared by then and can be
      // destroyed, while the ones after it are still raw storage.
      out->numNode = i + 1;
      if (status == 0)
        status = mesh_copyMeshNodeStruct(&in->node[i], 0, &out->node[i]);
    }
  }
  if (status == 0 && in->numElement > 0) {
    out->element = alloc_records<meshElementStruct>(static_cast<size_t>(in->numElement));
    if (!out->element) {
      std::printf("Malloc error during element allocation!\n");
      status = AIM_NOMEMORY;
    }
    for (int i = 0; status == 0 && i < in->numElement; ++i) {
      status = initiate_meshElementStruct(&out->element[i], in->analysisType);
      out->numElement = i + 1;
      if (status == 0)
        status = mesh_copyMeshElementStruct(&in->element[i], 0, 0, &out->element[i]);
    }
  }
  // Elements keep their order in a copy, so the source's index lists still fit and need no
  // rebuilding.
  if (status == 0)
    status = mesh_copyQuickRef(&in->meshQuickRef, &out->meshQuickRef);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_copyMeshStruct, status = %d\n", status);
  return status;
}

// Appends the meshes in order, renumbering IDs and connectivity so they do not collide. Out must
// not be one of the inputs, because it is destroyed before they are read. With no meshes the
// result is empty, with unknown types.
int mesh_combineMeshStruct(void *aimContext, int numMesh, const meshStruct *meshes, meshStruct *out)
{
  if (!out)
    return AIM_NULLVALUE;
  int status = 0;
  meshTypeEnum type = UnknownMeshType;
  // Checked before out is destroyed, so a mismatch leaves the destination as it was.
  for (int m = 0; m < numMesh; ++m)
    if (meshes[m].analysisType != meshes[0].analysisType) {
      std::printf("Inconsistent mesh analysis types when combining meshes!!\n");
      std::printf("Error: Premature exit in mesh_combineMeshStruct, status = %d\n", AIM_INCONSIST);
      return AIM_INCONSIST;
    }
  for (int m = 0; m < numMesh; ++m) {
    if (m > 0 && meshes[m].meshType != type)
      std::printf("Warning: Inconsistent mesh types when combining meshes!!\n");
    // The highest type value among the inputs wins. Differing types bring only a warning, unlike
    // differing analysis types.
    if (meshes[m].meshType > type)
      type = meshes[m].meshType;
  }
  (void)destroy_meshStruct(out);
  out->analysisType = numMesh > 0 ? meshes[0].analysisType : UnknownMeshAnalysis;
  out->meshType = type;
  // Positions and IDs are tracked apart because IDs may have gaps. If the first mesh has 4 nodes
  // and its last ID is 10, node 1 of the second becomes ID 11, while a connectivity entry of 1
  // becomes 5.
  int nodesSoFar = 0, elementsSoFar = 0, nodeOffset = 0, elementOffset = 0;
  for (int m = 0; status == 0 && m < numMesh; ++m) {
    const meshStruct &in = meshes[m];
    if (in.numNode > 0) {
      void *grown =
          GX_reall(out->node, static_cast<size_t>(nodesSoFar + in.numNode) * sizeof(meshNodeStruct));
      // The result is stored only after this check, so a failure does not overwrite the pointer to
      // the nodes already gathered.
      if (!grown) {
        std::printf("Malloc error during node allocation!\n");
        status = AIM_NOMEMORY;
        break;
      }
      out->node = static_cast<meshNodeStruct *>(grown);
    }
    for (int i = 0; status == 0 && i < in.numNode; ++i) {
      status = initiate_meshNodeStruct(&out->node[nodesSoFar + i], out->analysisType);
      // The enlarged tail is raw storage, so the count moves past a record only once it has been
      // initiated.
      out->numNode = nodesSoFar + i + 1;
      if (status == 0)
        status = mesh_copyMeshNodeStruct(&in.node[i], nodeOffset, &out->node[nodesSoFar + i]);
    }
    if (status == 0 && in.numElement > 0) {
      void *grown = GX_reall(out->element,
                             static_cast<size_t>(elementsSoFar + in.numElement) * sizeof(meshElementStruct));
      if (!grown) {
        std::printf("Malloc error during element allocation!\n");
        status = AIM_NOMEMORY;
        break;
      }
      out->element = static_cast<meshElementStruct *>(grown);
    }
    for (int i = 0; status == 0 && i < in.numElement; ++i) {
      meshElementStruct &e = out->element[elementsSoFar + i];
      status = initiate_meshElementStruct(&e, out->analysisType);
      out->numElement = elementsSoFar + i + 1;
      if (status == 0)
        status = mesh_copyMeshElementStruct(&in.element[i], elementOffset, nodesSoFar, &e);
      // The copy brought over the source's index, which is dropped here, so combined elements
      // carry no topology index.
      e.topoIndex = -1;
    }
    // Offsets move on only after both loops, since these use the values for the current mesh. The
    // last record's ID is added, which relies on it being the highest in its mesh.
    if (in.numNode > 0)
      nodeOffset += in.node[in.numNode - 1].nodeID;
    if (in.numElement > 0)
      elementOffset += in.element[in.numElement - 1].elementID;
    nodesSoFar += in.numNode;
    elementsSoFar += in.numElement;
  }
  // Element positions have shifted, so the lists are built anew from the combined array instead of
  // being joined from the inputs.
  if (status == 0)
    status = mesh_fillQuickRefList(aimContext, out);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_combineMeshStruct, status = %d\n", status);
  return status;
}

// Works in two passes: the first counts the elements of each type to size the lists, the second
// stores their indices. Elements Triangle, Line, Triangle give a Triangle list of 0 and 2 and a
// Line list of 1.
int mesh_fillQuickRefList(void *aimContext, meshStruct *mesh)
{
  if (!mesh)
    return AIM_NULLVALUE;
  meshQuickRefStruct &q = mesh->meshQuickRef;
  (void)destroy_meshQuickRefStruct(&q);
  for (int i = 0; i < mesh->numElement; ++i) {
    const int t = mesh->element[i].elementType;
    // Elements of unknown type appear in no list. The same test guards the second pass, so the
    // counts and the entries agree.
    if (t >= 1 && t <= 11)
      ++count_of(q, t);
  }
  static const char *const names[11] = {
      "mesh->meshQuickRef.listIndexNode",          "mesh->meshQuickRef.listIndexLine",
      "mesh->meshQuickRef.listIndexTriangle",      "mesh->meshQuickRef.listIndexTriangle_6",
      "mesh->meshQuickRef.listIndexQuadrilateral", "mesh->meshQuickRef.listIndexQuadrilateral_8",
      "mesh->meshQuickRef.listIndexTetrahedral",   "mesh->meshQuickRef.listIndexTetrahedral_10",
      "mesh->meshQuickRef.listIndexPyramid",       "mesh->meshQuickRef.listIndexPrism",
      "mesh->meshQuickRef.listIndexHexahedral"};
  for (int t = 1; t <= 11; ++t) {
    list_of(q, t) = static_cast<int *>(GX_alloc(static_cast<size_t>(count_of(q, t)) * sizeof(int)));
    if (!list_of(q, t)) {
      aim_status(aimContext, AIM_NOMEMORY, "meshUtils", __LINE__, __func__, 1,
                 "AIM_ALLOC: %s size %zu type %s", names[t - 1], static_cast<size_t>(count_of(q, t)), "int");
      (void)destroy_meshQuickRefStruct(&q);
      return AIM_NOMEMORY;
    }
    // The count is reused as the write position of the second pass, which brings it back to its
    // full value.
    count_of(q, t) = 0;
  }
  for (int i = 0; i < mesh->numElement; ++i) {
    const int t = mesh->element[i].elementType;
    if (t >= 1 && t <= 11)
      list_of(q, t)[count_of(q, t)++] = i;
  }
  // Set last, so the flag never vouches for half-filled lists. The start indices are not worked
  // out here and keep their initial -1, with startIndexValid at 0.
  q.listIndexValid = 1;
  return 0;
}

} // extern "C"
