// Framework meshes from body tessellations: one node per global point of the
// tessellation, Node, Line, Triangle and Quadrilateral elements whose
// markerID is the entity's "vornGroup" index and whose topoIndex is the face,
// edge or node they came from. A face's quadrilaterals are the last 2q
// triangles of its list (q from the tessellation's ".mixed"), paired: the
// three corners of the first triangle and the third of the second.
//
// The element arrays are gathered in work vectors and handed out (from the
// kernel allocator) only when everything succeeded, so a failure leaves
// nothing behind.
#include "aim_internal.h"
#include "mesh_utils.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace aimutil;

namespace
{

// Both reporters stay macros because __LINE__ and __func__ have to expand at the place that fails.
// After the status, MU_STATUS takes 0 when there is no text, or 1 followed by a format and its one
// value.
#define MU_STATUS(ctx, status, ...) aim_status(ctx, status, "meshUtils", __LINE__, __func__, __VA_ARGS__)
#define MU_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// Owns the array that GX_getBodyTopos hands back, so the early returns further down need no
// clean-up of their own. A copy would hold the same pointer and free it twice, so pass it by
// reference.
struct TopoList {
  int count = 0;
  ego *list = nullptr;
  ~TopoList() { GX_free(list); }
};

// Hands a work vector out as a new kernel array (null for an empty one).
int hand_out(const std::vector<int> &v, int **out)
{
  *out = nullptr;
  // An empty list is a success with a null array, which keeps null paired with a count of 0 for
  // the callers of mesh_bodyTessellation.
  if (v.empty())
    return 0;
  *out = static_cast<int *>(GX_alloc(v.size() * sizeof(int)));
  if (!*out)
    return AIM_NOMEMORY;
  std::memcpy(*out, v.data(), v.size() * sizeof(int));
  return 0;
}

// The group index of an entity: 0 and the index, 0 and -1 for "vornIgnore",
// 1 for neither attribute, or a failure status.
int entity_group(void *ctx, ego entity, const mapAttrToIndexStruct *map, const char *what, int number,
                 const char *lookupMessage, int *index)
{
  const char *value = nullptr;
  // vornGroup is tried first and wins when an entity carries both attributes. A failure to read it
  // falls through to the vornIgnore test instead of being returned.
  if (retrieve_VORNGroupAttr(entity, &value) == 0) {
    // A group name that the map cannot resolve is an error with the lookup's own status; the
    // entity is not treated as ignored.
    const int status = get_mapAttrToIndexIndex(map, value, index);
    if (status != 0) {
      MU_STATUS(ctx, status, 1, lookupMessage, value);
      return status;
    }
    return 0;
  }
  if (retrieve_VORNIgnoreAttr(entity, &value) == 0) {
    std::printf("\tvornIgnore attribute found for %s - %d!!\n", what, number);
    *index = -1;
    return 0;
  }
  // *index keeps the caller's value here. The callers judge the missing attribute differently:
  // body_tessellation refuses a face, decides on an edge by the number of faces and passes over a
  // node, while mesh_addTess2Dbc refuses the edge.
  return 1;
}

// Checks ".mixed" against the faces: one count per face, 0 <= 2q <= T_f.
int check_quads(void *ctx, ego tess, int nface, const int *quads, int nquadList)
{
  // Without a list the whole body is taken as triangles, so there is nothing to check.
  if (!quads)
    return 0;
  // A negative length means that it is unknown, as when mesh_bodyTessellation passes -1. The
  // caller then has to guarantee one entry per face, because the loop below reads that many.
  if (nquadList >= 0 && nquadList != nface) {
    MU_MSG(ctx, "Tessellation attribute .mixed holds %d counts for %d faces!", nquadList, nface);
    return AIM_BADTESS;
  }
  for (int f = 1; f <= nface; ++f) {
    int npts = 0, ntri = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    const int status = GX_getTessFace(tess, f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric);
    if (status != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    // The doubling is done in long long so that a huge count cannot overflow int and slip through.
    // With 10 triangles, 5 quads pass and 6 are refused.
    if (quads[f - 1] < 0 || 2LL * quads[f - 1] > ntri) {
      MU_MSG(ctx, "Face %d: %d quads cannot be made of %d triangles!", f, quads[f - 1], ntri);
      return AIM_BADTESS;
    }
  }
  return 0;
}

// Shared core of mesh_bodyTessellation and mesh_surfaceMeshGEXONTess. In each group of three
// vectors, [0] is the flat connectivity (1, 2, 3 or 4 global points per element), [1] the marker
// and [2] the topology index, so the size of [2] is the element count. The vectors are appended to
// and must come in empty; after a failure they hold partial data that the caller drops.
int body_tessellation(void *ctx, ego tess, const mapAttrToIndexStruct *map, int faceGroupSwitch,
                      const int *quads, int nquadList, std::vector<double> &xyzs, std::vector<int> tri[3],
                      std::vector<int> quad[3], std::vector<int> line[3], std::vector<int> nodes[3])
{
  ego body = nullptr;
  int state = 0, npts = 0;
  int status = GX_statusTessBody(tess, &body, &state, &npts);
  if (status < 0) {
    MU_STATUS(ctx, status, 0);
    return status;
  }
  // Any state other than 1 is refused before points or connectivity are read.
  if (state != 1) {
    MU_STATUS(ctx, -31, 1, "Tessellation state: %d", state);
    return -31;
  }
  TopoList faces, edges, bnodes;
  // The chain stops at the first failure with its status; the lists already fetched are released
  // by their TopoList on return.
  if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &faces.count, &faces.list)) != 0 ||
      (status = GX_getBodyTopos(body, nullptr, GX_EDGE, &edges.count, &edges.list)) != 0 ||
      (status = GX_getBodyTopos(body, nullptr, GX_NODE, &bnodes.count, &bnodes.list)) != 0) {
    MU_STATUS(ctx, status, 0);
    return status;
  }
  // This has to come before the face loop, where the quad counts become offsets into the triangle
  // list. A count that is negative or too large would make that loop read outside the list.
  if ((status = check_quads(ctx, tess, faces.count, quads, nquadList)) != 0)
    return status;
  double point[3];
  const bool nodeBody = aim_isNodeBody(body, point) == 0;
  xyzs.resize(3 * static_cast<size_t>(npts));
  // Global points count from 1, so point g lands at 3 * (g - 1); point 4 fills entries 9 to 11. pt
  // and pi are needed for the call but not used.
  for (int g = 1; g <= npts; ++g) {
    int pt = 0, pi = 0;
    if ((status = GX_getGlobal(tess, g, &pt, &pi, &xyzs[3 * (g - 1)])) != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
  }
  for (int f = 1; f <= faces.count; ++f) {
    // -1 survives when faceGroupSwitch is set or the face carries vornIgnore. The face's elements
    // are kept in both cases, with a default marker: 1 for triangles and 2 for quadrilaterals.
    int g = -1;
    if (!faceGroupSwitch) {
      status = entity_group(ctx, faces.list[f - 1], map, "face", f,
                            "Unable to retrieve boundary index from vornGroup %s", &g);
      if (status == 1) {
        MU_MSG(ctx,
               "No vornGroup/vornIgnore attribute found on Face %d, unable to assign a boundary index value",
               f);
        (void)print_AllAttr(ctx, faces.list[f - 1]);
        return GX_NOTFOUND;
      }
      if (status != 0)
        return status;
    }
    int np = 0, ntri = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
    if ((status = GX_getTessFace(tess, f, &np, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric)) != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    const int q = quads ? quads[f - 1] : 0;
    // The plain triangles come first in the list. With ntri = 10 and q = 2, plain is 6: triangles
    // 0 to 5 stay triangles, and the pairs (6, 7) and (8, 9) become quadrilaterals.
    const int plain = ntri - 2 * q;
    // Translates a point number local to face f into a global one and appends it, or reports the
    // failure and appends nothing.
    auto global = [&](int local, std::vector<int> &out) {
      int gl = 0;
      const int s = GX_localToGlobal(tess, f, local, &gl);
      if (s != 0) {
        MU_STATUS(ctx, s, 0);
        return s;
      }
      out.push_back(gl);
      return 0;
    };
    for (int j = 0; j < q; ++j) {
      // Triangles (1, 2, 3) and (1, 3, 4) give the quadrilateral 1, 2, 3, 4. That holds because
      // the pair shares the diagonal from the first to the third corner of t1, so the third corner
      // of t2 is the one still missing.
      const int *t1 = tris + 3 * (plain + 2 * j), *t2 = t1 + 3;
      for (int corner : {t1[0], t1[1], t1[2], t2[2]})
        if ((status = global(corner, quad[0])) != 0)
          return status;
      quad[1].push_back(g == -1 ? 2 : g);
      quad[2].push_back(f);
    }
    for (int t = 0; t < plain; ++t) {
      for (int k = 0; k < 3; ++k)
        if ((status = global(tris[3 * t + k], tri[0])) != 0)
          return status;
      tri[1].push_back(g == -1 ? 1 : g);
      tri[2].push_back(f);
    }
  }
  // A node body has no edge segments to offer, so its edges are not visited.
  for (int e = 1; !nodeBody && e <= edges.count; ++e) {
    int g = 0;
    status = entity_group(ctx, edges.list[e - 1], map, "edge", e,
                          "Unable to retrieve edge index from vornGroup %s", &g);
    if (status == 1) {
      // How much a missing attribute matters depends on the body. With no faces the edges carry
      // the mesh, so it is an error; with one face it is a warning; with more faces the edge is
      // dropped silently.
      if (faces.count == 0) {
        MU_MSG(ctx,
               "No vornGroup/vornIgnore attribute found on edge %d of face %d, unable to assign a boundary "
               "index "
               "value",
               e, faces.count);
        (void)print_AllAttr(ctx, edges.list[e - 1]);
        return GX_NOTFOUND;
      }
      if (faces.count == 1)
        std::printf(
            "Warning: No vornGroup/vornIgnore attribute found on edge %d of face %d, unable to assign a "
            "boundary index value\n",
            e, faces.count);
      continue;
    }
    if (status != 0)
      return status;
    int np = 0;
    const double *xyz = nullptr, *t = nullptr;
    if ((status = GX_getTessEdge(tess, e, &np, &xyz, &t)) != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    for (int j = 1; j < np; ++j) {
      int a = 0, b = 0;
      // The second argument selects the owner of the local number: a positive face index, a
      // negated edge index, or 0 for nodes, where the number is the node's own index.
      status = GX_localToGlobal(tess, -e, j, &a);
      if (status == 0)
        status = GX_localToGlobal(tess, -e, j + 1, &b);
      // This test must stay ahead of the general one, which would turn a degenerate edge into a
      // failure of the whole body.
      if (status == GX_DEGEN)
        continue; // a degenerate edge has no segments to keep
      if (status != 0) {
        MU_STATUS(ctx, status, 0);
        return status;
      }
      line[0].push_back(a);
      line[0].push_back(b);
      line[1].push_back(g);
      line[2].push_back(e);
    }
  }
  // Nodes are visited for node bodies too. One without either attribute is skipped with no
  // message, so the number of Node elements can be smaller than the number of nodes.
  for (int k = 1; k <= bnodes.count; ++k) {
    int g = 0;
    status = entity_group(ctx, bnodes.list[k - 1], map, "node", k,
                          "Unable to retrieve node index from vornGroup %s", &g);
    if (status == 1)
      continue;
    if (status != 0)
      return status;
    int gl = 0;
    if ((status = GX_localToGlobal(tess, 0, k, &gl)) != 0) {
      MU_STATUS(ctx, status, 0);
      return status;
    }
    nodes[0].push_back(gl);
    nodes[1].push_back(g);
    nodes[2].push_back(GX_indexBodyTopo(body, bnodes.list[k - 1]));
  }
  return 0;
}

// The ".mixed" list of a tessellation (null when absent), and its length.
int read_mixed(void *ctx, ego tess, const int **mixed, int *len)
{
  int atype = 0;
  const double *reals = nullptr;
  const char *str = nullptr;
  *mixed = nullptr;
  *len = -1;
  // The list found is handed on as the attribute call gave it; neither this function nor its
  // caller frees it.
  const int status = GX_attributeRet(tess, ".mixed", &atype, len, mixed, &reals, &str);
  if (status == GX_NOTFOUND || status == AIM_NOTFOUND) {
    *mixed = nullptr;
    *len = -1;
    return 0;
  }
  if (status < -1) {
    MU_STATUS(ctx, status, 0);
    return status;
  }
  // An attribute of another type is an error, not the same as an absent one, which would turn the
  // quadrilaterals into triangles without notice.
  if (atype != GX_ATTRINT) {
    MU_MSG(ctx, "Tessellation attribute .mixed is not a list of integers!");
    return AIM_BADTESS;
  }
  return 0;
}

} // namespace

extern "C" {

// Runs in three stages: check and clear the outputs, gather everything in vectors, then copy out.
// The counts are set last, so after a failure past the argument checks they are 0 and the arrays
// null. On success the arrays belong to the caller.
int mesh_bodyTessellation(void *aimContext, ego tess, const mapAttrToIndexStruct *groupMap, int *numPoint,
                          double **xyzs, int *numTri, int **triConn, int **triCompID, int **triTopoID,
                          int *numLine, int **lineConn, int **lineCompID, int **lineTopoID, int *numNode,
                          int **nodeConn, int **nodeCompID, int **nodeTopoID, int faceGroupSwitch,
                          const int *quadsPerFace, int *numQuad, int **quadConn, int **quadCompID,
                          int **quadTopoID)
{
  int *counts[5] = {numPoint, numTri, numLine, numNode, numQuad};
  // The order here has to match that of lists below, since the two are walked with the same index.
  int **arrays[12] = {triConn,  triCompID,  triTopoID,  lineConn, lineCompID, lineTopoID,
                      nodeConn, nodeCompID, nodeTopoID, quadConn, quadCompID, quadTopoID};
  // Every output pointer is checked before one is written, so a null argument leaves the caller's
  // other variables untouched.
  for (int *c : counts)
    if (!c)
      return AIM_NULLVALUE;
  for (int **a : arrays)
    if (!a)
      return AIM_NULLVALUE;
  if (!xyzs)
    return AIM_NULLVALUE;
  for (int *c : counts)
    *c = 0;
  // Clearing the arrays first also lets the failure path below free all of them, whether or not
  // they were reached.
  for (int **a : arrays)
    *a = nullptr;
  *xyzs = nullptr;
  std::vector<double> points;
  std::vector<int> tri[3], quad[3], line[3], nodes[3];
  // The length of quadsPerFace is not known here, hence -1: its values are checked against the
  // triangles, its length is not.
  int status = body_tessellation(aimContext, tess, groupMap, faceGroupSwitch, quadsPerFace, -1, points, tri,
                                 quad, line, nodes);
  if (status != 0)
    return status;
  std::vector<int> *lists[12] = {&tri[0],   &tri[1],   &tri[2],   &line[0], &line[1], &line[2],
                                 &nodes[0], &nodes[1], &nodes[2], &quad[0], &quad[1], &quad[2]};
  for (int i = 0; i < 12 && status == 0; ++i)
    status = hand_out(*lists[i], arrays[i]);
  if (status == 0 && !points.empty()) {
    *xyzs = static_cast<double *>(GX_alloc(points.size() * sizeof(double)));
    if (!*xyzs)
      status = AIM_NOMEMORY;
    else
      std::memcpy(*xyzs, points.data(), points.size() * sizeof(double));
  }
  // Reached when one of the copies ran out of memory. What was already handed out is taken back,
  // so the caller has nothing to free.
  if (status != 0) {
    for (int **a : arrays) {
      GX_free(*a);
      *a = nullptr;
    }
    GX_free(*xyzs);
    *xyzs = nullptr;
    return status;
  }
  *numPoint = static_cast<int>(points.size() / 3);
  *numTri = static_cast<int>(tri[2].size());
  *numLine = static_cast<int>(line[2].size());
  *numNode = static_cast<int>(nodes[2].size());
  *numQuad = static_cast<int>(quad[2].size());
  return 0;
}

// Rebuilds the mesh from its own bodyTess and groupMap. planar serves as the face group switch:
// when nonzero, the faces' attributes are not read and the elements get the default markers.
int mesh_surfaceMeshGEXONTess(void *aimContext, meshStruct *mesh, int planar)
{
  if (!mesh)
    return AIM_NULLVALUE;
  const int *mixed = nullptr;
  int nmixed = -1;
  int status = read_mixed(aimContext, mesh->bodyTess, &mixed, &nmixed);
  if (status != 0)
    return status;
  std::vector<double> points;
  std::vector<int> tri[3], quad[3], line[3], nodes[3];
  // Gathering comes before the old contents are destroyed, so a tessellation or attribute failure
  // leaves the existing mesh as it was. Failures after this point leave it partly rebuilt.
  status = body_tessellation(aimContext, mesh->bodyTess, &mesh->groupMap, planar, mixed, nmixed, points, tri,
                             quad, line, nodes);
  if (status != 0)
    return status;
  mesh->meshType = planar == 1 ? Surface2DMesh : SurfaceMesh;
  mesh->analysisType = UnknownMeshAnalysis;
  (void)destroy_meshNodes(mesh);
  (void)destroy_meshElements(mesh);
  (void)destroy_meshQuickRefStruct(&mesh->meshQuickRef);
  const int npts = static_cast<int>(points.size() / 3);
  if (npts > 0) {
    mesh->node = static_cast<meshNodeStruct *>(GX_alloc(static_cast<size_t>(npts) * sizeof(meshNodeStruct)));
    if (!mesh->node)
      return AIM_NOMEMORY;
  }
  for (int i = 0; i < npts; ++i) {
    (void)initiate_meshNodeStruct(&mesh->node[i], UnknownMeshAnalysis);
    std::memcpy(mesh->node[i].xyz, &points[3 * static_cast<size_t>(i)], 3 * sizeof(double));
    // Node i of the array is global point i + 1, so the global numbers in the connectivity are
    // node IDs as they stand.
    mesh->node[i].nodeID = i + 1;
    // The count is raised one node at a time, so it covers just the records that have been
    // initialised.
    mesh->numNode = i + 1;
  }
  ego body = nullptr;
  int state = 0, n = 0;
  status = GX_statusTessBody(mesh->bodyTess, &body, &state, &n);
  if (status < 0)
    return status;
  if (state != 1)
    return -31;
  double point[3];
  const bool nodeBody = aim_isNodeBody(body, point) == 0;
  meshQuickRefStruct &q = mesh->meshQuickRef;
  q.startIndexValid = 1;
  // A node body gets exactly one Node element, even when its node carries no attribute and the
  // gathered list is empty.
  q.numNode = nodeBody ? 1 : static_cast<int>(nodes[2].size());
  q.numLine = static_cast<int>(line[2].size());
  q.numTriangle = static_cast<int>(tri[2].size());
  q.numQuadrilateral = static_cast<int>(quad[2].size());
  const int total = q.numNode + q.numLine + q.numTriangle + q.numQuadrilateral;
  if (total > 0) {
    mesh->element =
        static_cast<meshElementStruct *>(GX_alloc(static_cast<size_t>(total) * sizeof(meshElementStruct)));
    if (!mesh->element)
      return AIM_NOMEMORY;
  }
  // Appends one element to the array sized above. The calls below must therefore add exactly
  // q.numNode + q.numLine + q.numTriangle + q.numQuadrilateral elements.
  auto add = [&](meshElementTypeEnum type, const int *conn, int marker, int topo) {
    const int i = mesh->numElement;
    meshElementStruct &e = mesh->element[i];
    (void)initiate_meshElementStruct(&e, UnknownMeshAnalysis);
    // Counted as soon as the record is initialised, so a failed connectivity allocation still
    // leaves the element within the count.
    mesh->numElement = i + 1;
    e.elementType = type;
    e.elementID = i + 1;
    e.markerID = marker;
    e.topoIndex = topo;
    // The call receives nothing but the element, so elementType must be set before it.
    const int s = mesh_allocMeshElementConnectivity(&e);
    if (s != 0)
      return s;
    std::memcpy(e.connectivity, conn, static_cast<size_t>(mesh_numMeshConnectivity(type)) * sizeof(int));
    return 0;
  };
  // Elements lie in one block per type, in the order Node, Line, Triangle, Quadrilateral, and a
  // start index is the 0-based position of its block. With 4 nodes and 20 lines, the lines start
  // at 4 and the triangles at 24. Start indices of empty blocks are not set here.
  if (q.numNode > 0)
    q.startIndexNode = 0;
  if (nodeBody) {
    // The element refers to global point 1. Without a gathered node it falls back to marker 0 and
    // topology index 1.
    const int one = 1;
    if ((status = add(Node, &one, nodes[1].empty() ? 0 : nodes[1][0], nodes[2].empty() ? 1 : nodes[2][0])) !=
        0)
      return status;
  } else {
    for (int k = 0; k < q.numNode; ++k)
      if ((status = add(Node, &nodes[0][k], nodes[1][k], nodes[2][k])) != 0)
        return status;
  }
  if (q.numLine > 0)
    q.startIndexLine = mesh->numElement;
  for (int k = 0; k < q.numLine; ++k)
    if ((status = add(Line, &line[0][2 * k], line[1][k], line[2][k])) != 0)
      return status;
  if (q.numTriangle > 0)
    q.startIndexTriangle = mesh->numElement;
  for (int k = 0; k < q.numTriangle; ++k)
    if ((status = add(Triangle, &tri[0][3 * k], tri[1][k], tri[2][k])) != 0)
      return status;
  if (q.numQuadrilateral > 0)
    q.startIndexQuadrilateral = mesh->numElement;
  for (int k = 0; k < q.numQuadrilateral; ++k)
    if ((status = add(Quadrilateral, &quad[0][4 * k], quad[1][k], quad[2][k])) != 0)
      return status;
  return 0;
}

// Adds boundary Lines along the edges of a single-face body to a surface mesh built from the same
// bodyTess. The mesh must not have lines yet, and each edge needs a vornGroup or vornIgnore
// attribute.
int mesh_addTess2Dbc(void *aimContext, meshStruct *mesh, const mapAttrToIndexStruct *groupMap)
{
  if (!mesh)
    return AIM_NULLVALUE;
  int status = 0;
  auto fail = [&](int s) {
    std::printf("Error: Premature exit in mesh_addTess2Dbc status = %d\n", s);
    return s;
  };
  if (mesh->meshQuickRef.numLine != 0) {
    std::printf(" Error: Surface mesh already contains line elements!\n");
    return fail(AIM_STRINGERR);
  }
  ego body = nullptr;
  int state = 0, npts = 0;
  status = GX_statusTessBody(mesh->bodyTess, &body, &state, &npts);
  if (status < 0) {
    std::printf(" Error: mesh_addTess2Dbc = %d!\n", status);
    return fail(status);
  }
  if (state != 1)
    return fail(-31);
  // The new lines store global point numbers of the tessellation, which fit the mesh only while it
  // has the same points.
  if (npts != mesh->numNode) {
    std::printf(" Error:  surfaceMesh does not match GEXON tessellation!\n");
    return fail(AIM_STRINGERR);
  }
  TopoList faces, edges;
  if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &faces.count, &faces.list)) != 0 ||
      (status = GX_getBodyTopos(body, nullptr, GX_EDGE, &edges.count, &edges.list)) != 0) {
    std::printf(" Error: mesh_addTess2Dbc = %d!\n", status);
    return fail(status);
  }
  if (faces.count != 1) {
    std::printf(" Error: mesh_addTess2Dbc body has more than 1 face!\n");
    return fail(AIM_STRINGERR);
  }
  // Gather the new Lines first; the mesh changes only once all are known.
  std::vector<int> conn, marker, topo;
  for (int e = 1; e <= edges.count; ++e) {
    int g = 0;
    status = entity_group(aimContext, edges.list[e - 1], groupMap, "edge", e,
                          "Unable to retrieve boundary index from vornGroup %s", &g);
    if (status == 1) {
      MU_MSG(aimContext,
             "No vornGroup/vornIgnore attribute found on edge %d of face %d, unable to assign a boundary "
             "index value",
             e, faces.count);
      (void)print_AllAttr(aimContext, edges.list[e - 1]);
      return fail(GX_NOTFOUND);
    }
    if (status != 0)
      return fail(status);
    int np = 0;
    const double *xyz = nullptr, *t = nullptr;
    if ((status = GX_getTessEdge(mesh->bodyTess, e, &np, &xyz, &t)) != 0) {
      std::printf(" Error: mesh_addTess2Dbc = %d!\n", status);
      return fail(status);
    }
    for (int j = 1; j < np; ++j) {
      int a = 0, b = 0;
      status = GX_localToGlobal(mesh->bodyTess, -e, j, &a);
      if (status == 0)
        status = GX_localToGlobal(mesh->bodyTess, -e, j + 1, &b);
      if (status != 0) {
        std::printf(" Error: mesh_addTess2Dbc = %d!\n", status);
        return fail(status);
      }
      conn.push_back(a);
      conn.push_back(b);
      marker.push_back(g);
      topo.push_back(e);
    }
  }
  // Each segment pushed one topo entry and two conn entries, so the segment count comes from topo.
  const int add = static_cast<int>(topo.size());
  const int first = mesh->numElement;
  // Grow first, then raise the count: a failed growth leaves the mesh as it was.
  void *grown = GX_reall(mesh->element, static_cast<size_t>(first + add + 1) * sizeof(meshElementStruct));
  if (!grown)
    return fail(AIM_NOMEMORY);
  // Stored at once because the old block may have moved. numElement is still unchanged, so a
  // failure in the allocations below leaves a usable mesh with spare room at its end.
  mesh->element = static_cast<meshElementStruct *>(grown);
  // All connectivity is allocated before a record is touched, so the loop that fills the records
  // has no way to fail halfway.
  std::vector<int *> connectivity(static_cast<size_t>(add), nullptr);
  for (int k = 0; k < add; ++k) {
    connectivity[k] = static_cast<int *>(GX_alloc(2 * sizeof(int)));
    if (!connectivity[k]) {
      for (int *c : connectivity)
        GX_free(c);
      return fail(AIM_NOMEMORY);
    }
  }
  for (int k = 0; k < add; ++k) {
    meshElementStruct &e = mesh->element[first + k];
    (void)initiate_meshElementStruct(&e, UnknownMeshAnalysis);
    // Set after the initialisation, which was given UnknownMeshAnalysis and would otherwise leave
    // the new lines at odds with the rest of the mesh.
    e.analysisType = mesh->analysisType;
    e.elementType = Line;
    e.elementID = first + k + 1;
    e.markerID = marker[k];
    e.topoIndex = topo[k];
    e.connectivity = connectivity[k];
    e.connectivity[0] = conn[2 * k];
    e.connectivity[1] = conn[2 * k + 1];
  }
  // Analysis data for the mesh's type (a failed record stays null).
  mesh->numElement = first + add;
  for (int k = 0; k < add; ++k)
    if ((status = initiate_analysisData(&mesh->element[first + k].analysisData, mesh->analysisType)) != 0)
      return fail(status);
  // The quick reference still describes the mesh without lines, so it is refilled once the new
  // elements are counted.
  status = mesh_fillQuickRefList(aimContext, mesh);
  return status == 0 ? 0 : fail(status);
}

} // extern "C"
