// gexon.h: the GEXON geometry kernel layer, built on OpenCASCADE.
//
// Every kernel object is handed out as an `ego`, a pointer to a record whose
// first field is the magic number GX_MAGIC and whose second is the class code
// (GX_TESSELLATION, GX_NODE ... GX_MODEL). Objects belong to a context
// (GX_open); deleting a model deletes its children once, closing a context
// deletes every object left in it. Topological objects (nodes, edges, loops,
// faces, shells) belong to their body and live as long as it does.
//
// Numbering: the nodes, edges, loops, faces and shells of a body are numbered
// from 1 in one order fixed when the body is made or loaded; the numbers never
// change for the life of the body (GX_getBodyTopos, GX_indexBodyTopo), so
// indices stored in attributes and tessellations stay valid.
//
// Loops keep their face on the left in the face's parameter plane: the outer
// loop runs counter-clockwise in (u, v), holes clockwise, whatever the face's
// orientation in space; the senses of the loop's edges match that walk. A
// face's kind is its orientation: the outward normal is kind * (Su x Sv).
//
// Status: every int function answers GX_SUCCESS (0) or a negative GX_* code
// below; a few answer a documented positive value (GX_statusTessBody,
// GX_indexBodyTopo, GX_inTriExact, uvmap_gen_uv). Messages for load failures
// go to standard error once, where the failure arises.
//
// Memory: arrays and texts marked "caller frees" come from GX_alloc and are
// released with GX_free; arrays marked "kernel-owned" stay with the object and
// are valid until it changes or is deleted.
//
// No OpenCASCADE type appears here: callers see only the kernel's interface.
#pragma once

#include <cstddef>
#include <cstdint>

#define GX_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Object record and handle

#define GX_MAGIC 98789

struct gxPrivate;

// The public part of every kernel object. Callers may read magic, oclass and
// mtype; the rest is the kernel's.
struct gxObject {
  int32_t magic;   // GX_MAGIC while the object lives, 0 once deleted
  int16_t oclass;  // class code (GX_CONTEXT ... GX_MODEL)
  int16_t mtype;   // kind within the class (see below)
  gxPrivate *priv; // the kernel's private record
};
typedef gxObject *ego;

// Object classes.
#define GX_CONTEXT 0
#define GX_TESSELLATION 2
#define GX_NODE 20
#define GX_EDGE 21
#define GX_LOOP 22
#define GX_FACE 23
#define GX_SHELL 24
#define GX_BODY 25
#define GX_MODEL 26
// Effective topology classes: known by number only; never made by this kernel.
#define GX_EEDGE 31
#define GX_ELOOP 32
#define GX_EFACE 33
#define GX_ESHELL 34
#define GX_EBODY 35

// Body kinds (mtype of a GX_BODY).
#define GX_WIREBODY 6
#define GX_FACEBODY 7
#define GX_SHEETBODY 8
#define GX_SOLIDBODY 9

// Edge kinds (mtype of a GX_EDGE).
#define GX_ONENODE 1 // closed edge, start node == end node
#define GX_TWONODE 2
#define GX_DEGENERATE 5 // zero length (a pole), one node

// Loop and shell kinds.
#define GX_OPEN 0
#define GX_CLOSED 1

// Face kinds (orientation) and senses.
#define GX_SFORWARD 1
#define GX_SREVERSE (-1)

// Attribute types.
#define GX_ATTRINT 1
#define GX_ATTRREAL 2
#define GX_ATTRSTRING 3
#define GX_ATTRCSYS 12 // reals: origin, then direction vectors
#define GX_ATTRPTR 13  // an opaque pointer, passed and returned through the text slot; never saved

// Solid primitives for GX_makeSolidBody.
#define GX_BOX 1      // data: corner x, y, z, lengths dx, dy, dz
#define GX_SPHERE 2   // data: centre x, y, z, radius
#define GX_CONE 3     // data: apex x, y, z, base centre x, y, z, base radius
#define GX_CYLINDER 4 // data: base centre x, y, z, top centre x, y, z, radius
#define GX_TORUS 5    // data: centre x, y, z, axis x, y, z, major radius, minor radius

// Status codes.
#define GX_SUCCESS 0
#define GX_OUTSIDE 1         // GX_inTriExact, GX_inFace: the point lies outside the triangle or face
#define GX_NOTFOUND (-1)     // no such attribute, entity or private record
#define GX_NULLOBJ (-2)      // a null object where one is needed
#define GX_NOTOBJ (-3)       // not a kernel object (bad magic)
#define GX_MALLOC (-4)       // out of memory
#define GX_INDEXERR (-5)     // index out of range
#define GX_NONAME (-6)       // null or empty name or path
#define GX_NODATA (-7)       // a needed array is null or a count is negative
#define GX_MIXCNTX (-8)      // objects of different contexts
#define GX_NOTCNTX (-9)      // not a context
#define GX_BADTYPE (-10)     // wrong type or kind for the call
#define GX_NOTMODEL (-11)    // not a model
#define GX_NOTTOPO (-12)     // not a topological object
#define GX_EMPTY (-13)       // nothing there (empty body, empty tessellation slot)
#define GX_NOTTESS (-14)     // not a tessellation
#define GX_NOTGEOM (-15)     // the object has no geometry to evaluate
#define GX_RANGERR (-16)     // a value outside its allowed range
#define GX_INUSE (-17)       // the object is still used by a model or tessellation
#define GX_NOTFILE (-18)     // the file is missing or cannot be opened
#define GX_READERR (-19)     // the file's contents are not what the loader expects
#define GX_NOTBODY (-20)     // not a body
#define GX_WRITERR (-21)     // a file cannot be written
#define GX_TOPOERR (-22)     // topologies do not match (mapping)
#define GX_UNSUPPORTED (-23) // not supported by this kernel (effective topology)
#define GX_DEGEN (-24)       // degenerate point or entity
#define GX_NOCONVERGE (-25)  // an iteration did not converge; quad pairing failed
#define GX_GEOMERR (-26)     // the modelling library refused the geometry

// ---------------------------------------------------------------------------
// Memory: null only on failure; GX_alloc(0) answers a valid block.

GX_API void *GX_alloc(size_t nbytes);
GX_API void *GX_calloc(size_t nelem, size_t size);
GX_API void *GX_reall(void *block, size_t nbytes); // a null block allocates
GX_API void GX_free(void *block);                  // null is a no-op
GX_API char *GX_strdup(const char *text);          // null text gives null

// ---------------------------------------------------------------------------
// Contexts and objects

[[nodiscard]] GX_API int GX_open(ego *context);
[[nodiscard]] GX_API int GX_close(ego context); // deletes every object left in the context
[[nodiscard]] GX_API int GX_getContext(ego object, ego *context);
// Version numbers and a text whose last five characters are the version of
// the modelling library underneath (kernel-owned text).
[[nodiscard]] GX_API int GX_revision(int *major, int *minor, const char **text);
// Class and kind of any object; topObj is the owning body (topology,
// tessellation) or model (body in a model), else null; prev/next are the
// neighbours in the context's list of top-level objects. Any output may be null.
[[nodiscard]] GX_API int GX_getInfo(ego object, int *oclass, int *mtype, ego *topObj, ego *prev, ego *next);
// Deletes a context-level object (body, model, tessellation). Deleting a body
// that a model or a tessellation still uses, a tessellation owned by a model,
// or a model one of whose bodies a tessellation outside it still uses, is
// refused (GX_INUSE); topology inside a body is deleted with its body
// (answers GX_SUCCESS, no-op).
[[nodiscard]] GX_API int GX_deleteObject(ego object);
// Deep copy with attributes. Body: a new body of the same shape and numbering.
// Tessellation: other = the body the copy refers to (null: the same body); the
// body must have the same topology counts. Model: copies of all children.
[[nodiscard]] GX_API int GX_copyObject(ego object, ego other, ego *copy);

// ---------------------------------------------------------------------------
// Topology

// geom: always null (curves and surfaces are not separate objects here).
// limits (room for 4): face u/v range; edge t range; node x, y, z.
// children, senses: kernel-owned.
//   model: mtype = number of all children, nchild = number of bodies,
//          children = bodies, then tessellations.
//   body:  solid and sheet bodies give shells, a face body its face, a wire
//          body its loop.
//   shell: faces (senses +1); face: loops (sense +1 outer, -1 inner);
//   loop:  edges with senses +1/-1; edge: 1 node (one-node, degenerate) or 2.
[[nodiscard]] GX_API int GX_getTopology(ego object, ego *geom, int *oclass, int *mtype, double *limits,
                                        int *nchild, ego **children, int **senses);
// Objects of class oclass (GX_NODE..GX_SHELL) in the body's 1-based order;
// with ref non-null only those of that class adjacent to ref (e.g. the edges
// of a face, the faces of an edge). topos: caller frees (GX_free); a null
// topos asks for the count only.
[[nodiscard]] GX_API int GX_getBodyTopos(ego body, ego ref, int oclass, int *ntopo, ego **topos);
// 1-based index of a node, edge, loop, face or shell in its body; negative
// status when it is not the body's.
[[nodiscard]] GX_API int GX_indexBodyTopo(ego body, ego object);
// Only class GX_MODEL: a model owning the nchild bodies followed by
// (mtype - nchild) tessellations of those bodies; mtype = all children.
[[nodiscard]] GX_API int GX_makeTopology(ego context, ego geom, int oclass, int mtype, double *limits,
                                         int nchild, ego *children, int *senses, ego *topo);
// box: xmin, ymin, zmin, xmax, ymax, zmax of any topology, body, model or
// tessellation.
[[nodiscard]] GX_API int GX_getBoundingBox(ego object, double box[6]);
// The area of a face by adaptive integration over its trimmed parameter
// domain (relative accuracy about 1e-7; the library's default rule is
// several per cent off on B-spline faces).
[[nodiscard]] GX_API int GX_getArea(ego face, double *area);
// Coinciding faces / edges of two bodies (same shape within tol, 0 meaning
// the kernel's default tolerance): nmatch pairs (index in body1, index in
// body2), 1-based; pairs: caller frees, null when nmatch is 0.
[[nodiscard]] GX_API int GX_matchBodyFaces(ego body1, ego body2, double tol, int *nmatch, int **pairs);
[[nodiscard]] GX_API int GX_matchBodyEdges(ego body1, ego body2, double tol, int *nmatch, int **pairs);

// ---------------------------------------------------------------------------
// Geometry

// Face: umin, umax, vmin, vmax; edge: tmin, tmax. periodic: bit 1 u, bit 2 v.
[[nodiscard]] GX_API int GX_getRange(ego object, double *range, int *periodic);
// Face at (u, v): 18 values: point, Su, Sv, Suu, Suv, Svv.
// Edge at t: 9 values: point, dX/dt, d2X/dt2. Node: its 3 coordinates.
[[nodiscard]] GX_API int GX_evaluate(ego object, const double *params, double *result);
// Closest point on a face (u, v) or edge (t): params out, result = the point.
[[nodiscard]] GX_API int GX_invEvaluate(ego object, const double *xyz, double *params, double *result);
// As GX_invEvaluate, starting the search from params (in/out).
[[nodiscard]] GX_API int GX_invEvaluateGuess(ego object, const double *xyz, double *params, double *result);
// (u, v) on the face of the edge's point at t; sense (+1/-1) picks the side of
// a seam edge: the occurrence of the edge in the face's loops with that sense.
[[nodiscard]] GX_API int GX_getEdgeUV(ego face, ego edge, int sense, double t, double *uv);
[[nodiscard]] GX_API int GX_arcLength(ego edge, double t1, double t2, double *length);
// Face: 8 values: k1, dir1 (3), k2, dir2 (3), the principal curvatures
// (k1 the larger magnitude), positive where the face bends away from its
// outward normal (a sphere gives +1/R); GX_DEGEN at a degenerate point.
// Edge: 4 values: curvature, direction of the principal normal (3).
[[nodiscard]] GX_API int GX_curvature(ego object, const double *params, double *result);
// Whether (u, v) lies on the trimmed face: GX_SUCCESS inside or on its
// boundary, GX_OUTSIDE outside (beyond its loops, or outside its parameter
// range).
[[nodiscard]] GX_API int GX_inFace(ego face, const double *uv);
// Effective topology is not supported: always GX_UNSUPPORTED.
[[nodiscard]] GX_API int GX_effectiveMap(ego eobject, double *eparam, ego *object, double *param);
// Barycentric weights w[3] of point p in the triangle t1, t2, t3 (2-D);
// answers GX_SUCCESS inside (on the edges included), GX_OUTSIDE outside,
// GX_DEGEN for a triangle of zero area. The weights are always filled.
[[nodiscard]] GX_API int GX_inTriExact(const double *t1, const double *t2, const double *t3, const double *p,
                                       double *w);

// ---------------------------------------------------------------------------
// Construction

// stype: GX_BOX, GX_SPHERE, GX_CONE, GX_CYLINDER, GX_TORUS (data above).
[[nodiscard]] GX_API int GX_makeSolidBody(ego context, int stype, const double *data, ego *body);

// ---------------------------------------------------------------------------
// Attributes (on every object): a name, a type and len values.
// Integers go through ints, reals (GX_ATTRREAL, GX_ATTRCSYS) through reals,
// a text (GX_ATTRSTRING) or a pointer (GX_ATTRPTR) through str. Adding an
// existing name replaces it in place (its index is kept).

[[nodiscard]] GX_API int GX_attributeAdd(ego object, const char *name, int atype, int len, const int *ints,
                                         const double *reals, const char *str);
// Removes one attribute, or all of them when name is null.
[[nodiscard]] GX_API int GX_attributeDel(ego object, const char *name);
[[nodiscard]] GX_API int GX_attributeNum(ego object, int *num);
// By 1-based index; the name and values are kernel-owned.
[[nodiscard]] GX_API int GX_attributeGet(ego object, int index, const char **name, int *atype, int *len,
                                         const int **ints, const double **reals, const char **str);
// By name; GX_NOTFOUND when absent. Values kernel-owned. Outputs may be null.
[[nodiscard]] GX_API int GX_attributeRet(ego object, const char *name, int *atype, int *len, const int **ints,
                                         const double **reals, const char **str);
// Copies every attribute of src onto dst (replacing same names).
[[nodiscard]] GX_API int GX_attributeDup(ego src, ego dst);

// ---------------------------------------------------------------------------
// Tessellations
//
// A tessellation belongs to one body and holds, per edge, points with their
// t and, per face, points with their (u, v), the point kinds and triangles.
// Face-local point kinds: ptype 0 a node (pindex = node index), ptype > 0 the
// ptype-th point of edge pindex, ptype -1 an interior point (pindex -1).
// Global points are numbered from 1: the nodes used, then the interior points
// of each edge, then the interior points of each face, in body order.

// params: [0] maximum segment length (a negative value is read as its
// absolute value; 0 = no limit), [1] maximum deviation from the geometry
// (0 = none), [2] maximum angle in degrees between neighbouring segments or
// normals (0 = 15 degrees when no other limit is given). Honours, on edges,
// ".nPos" (int: number of interior points, spaced evenly in arc length) and
// ".rPos" (reals: interior points as increasing fractions of the t range), and
// ".tParam" (3 reals replacing params) on edges and faces.
[[nodiscard]] GX_API int GX_makeTessBody(ego body, const double *params, ego *tess);
// An open, empty tessellation of the body, filled with GX_setTessEdge/Face.
[[nodiscard]] GX_API int GX_initTessBody(ego body, ego *tess);
// Edge points (1-based edge index): npts >= 2, xyz 3 per point, t increasing;
// the first and last points should be the edge's nodes.
[[nodiscard]] GX_API int GX_setTessEdge(ego tess, int eindex, int npts, const double *xyz, const double *t);
// Face points with their (u, v) and triangles (1-based local indices, 3 per
// triangle). Points on the face's boundary must coincide with the edges'
// points already set (those edges must be set first).
[[nodiscard]] GX_API int GX_setTessFace(ego tess, int findex, int npts, const double *xyz, const double *uv,
                                        int ntri, const int *tris);
// body and npts (global point count) out; state 1 complete, 0 open.
// Answers 1 when the tessellation is open (an edge or face not set), else 0.
[[nodiscard]] GX_API int GX_statusTessBody(ego tess, ego *body, int *state, int *npts);
// Kernel-owned arrays.
[[nodiscard]] GX_API int GX_getTessEdge(ego tess, int eindex, int *npts, const double **xyz,
                                        const double **t);
// Kernel-owned arrays; tric: 3 neighbours per triangle (the triangle across
// the side opposite each corner, 1-based; <= 0 on the face's boundary).
[[nodiscard]] GX_API int GX_getTessFace(ego tess, int findex, int *npts, const double **xyz,
                                        const double **uv, const int **ptype, const int **pindex, int *ntri,
                                        const int **tris, const int **tric);
// index: face index (> 0), minus an edge index (< 0) or 0 for a body node;
// local: 1-based point of that face, edge or node. GX_DEGEN on a degenerate edge.
[[nodiscard]] GX_API int GX_localToGlobal(ego tess, int index, int local, int *global);
// Kind of a global point: ptype 0 node (pindex node), > 0 the ptype-th point
// of edge pindex, < 0 minus the local point of face pindex. xyz may be null.
[[nodiscard]] GX_API int GX_getGlobal(ego tess, int global, int *ptype, int *pindex, double *xyz);
// A new tessellation whose faces hold their triangles paired into quads: each
// face's quads come as pairs of triangles at the end of its list, and the
// integer attribute ".mixed" holds the quads per face. GX_NOCONVERGE when no
// triangle of the body can be paired.
[[nodiscard]] GX_API int GX_quadTess(ego tess, ego *quadTess);
// Structured quad patches: not made by this kernel; GX_getQuads answers 0
// patches, GX_makeQuads GX_UNSUPPORTED, GX_getPatch GX_INDEXERR.
[[nodiscard]] GX_API int GX_makeQuads(ego tess, const double *params, int findex);
[[nodiscard]] GX_API int GX_getQuads(ego tess, int findex, int *npts, const double **xyz, const double **uv,
                                     const int **ptype, const int **pindex, int *npatch);
[[nodiscard]] GX_API int GX_getPatch(ego tess, int findex, int patch, int *nu, int *nv, const int **ipts,
                                     const int **bounds);
// Tessellation file of our own (with the tessellation's attributes); loading
// binds it to body, which must have the topology counts it was saved with.
[[nodiscard]] GX_API int GX_saveTess(ego tess, const char *path);
[[nodiscard]] GX_API int GX_loadTess(ego body, const char *path, ego *tess);
// The tessellation rebuilt on body (same topology counts, else GX_TOPOERR):
// when body carries ".fMap"/".eMap"/".nMap" (from GX_mapBody) the entities
// follow those maps; edge points keep their place in the t range and face
// points theirs in the (u, v) range, evaluated on body's geometry; the
// tessellation's attributes are copied.
[[nodiscard]] GX_API int GX_mapTessBody(ego tess, ego body, ego *mapped);
// Maps sBody onto dBody (same topology, else GX_TOPOERR): faces pair by equal
// values of attribute fAttr (all faces keep their numbers when neither body
// has it), edges by eAttr (GX_mapBody2) or else by the mapped faces they
// bound, nodes by the mapped edges they end, ties to the nearest entity.
// *mapped is dBody itself when every entity keeps its number, else a new copy
// of dBody carrying the integer attributes ".fMap", ".eMap" and ".nMap"
// (entry i: the number in dBody of entity i + 1 of sBody).
[[nodiscard]] GX_API int GX_mapBody(ego sBody, ego dBody, const char *fAttr, ego *mapped);
[[nodiscard]] GX_API int GX_mapBody2(ego sBody, ego dBody, const char *fAttr, const char *eAttr, ego *mapped);

// ---------------------------------------------------------------------------
// Files

// Loads a model: by extension ".step"/".stp", ".iges"/".igs", ".brep" or our
// own model file (any other name, recognised by its header). bflag unused.
[[nodiscard]] GX_API int GX_loadModel(ego context, int bflag, const char *path, ego *model);
// Saves a model with its bodies, tessellations and all attributes in our own
// model file.
[[nodiscard]] GX_API int GX_saveModel(ego model, const char *path);

// ---------------------------------------------------------------------------
// Accessors of the records' private parts, in place of direct reads.

[[nodiscard]] GX_API int GXS_objMagic(ego object); // the magic field, 0 for null
[[nodiscard]] GX_API int GXS_objClass(ego object); // class code, negative status for a bad object
GX_API ego GXS_tessBody(ego tess);                 // null for anything else
// Numbers of edges and faces of a tessellation's body.
[[nodiscard]] GX_API int GXS_tessCounts(ego tess, int *nedge, int *nface);
// Per-face quad flag (always 0: structured quad patches are not made).
[[nodiscard]] GX_API int GXS_tessFaceQuadFlag(ego tess, int findex);
// Makes the n-th kernel allocation from now fail (n >= 1); 0 switches it off.
GX_API void GXS_failAllocationAfter(int n);

// ---------------------------------------------------------------------------
// uv mapping of triangulated patches
//
// Allocators: all arrays uvmap_gen_uv hands out or replaces come from these
// (the meshing service layer's ug_malloc, ug_realloc, ug_free); a failed call
// adds 1 to *error_flag and returns null. The registered ones stay in this
// library for the life of the process: a caller that can be unloaded (a
// plug-in) never registers, it passes its allocators per call
// (uvmap_gen_uv_with).

typedef void *(*uvmap_malloc_fn)(int32_t *error_flag, size_t size);
typedef void *(*uvmap_realloc_fn)(int32_t *error_flag, void *block, size_t size);
typedef void (*uvmap_free_fn)(void *block);

GX_API void uvmap_register_ext_malloc(uvmap_malloc_fn fn);
GX_API void uvmap_register_ext_realloc(uvmap_realloc_fn fn);
GX_API void uvmap_register_ext_free(uvmap_free_fn fn);

// Planar parameterisation of a triangulated patch with one boundary loop:
// the boundary goes to the unit circle by arc length, interior nodes by
// harmonic (cotangent) weights, floored to stay positive so that no
// triangle flips, solved with conjugate gradients. Arrays are 1-based (entry 0 unused): inibf 3 per face, x 3
// per node. mode must be 0. On return *nbedge and *inibe hold the boundary edges (node pairs oriented with
// the faces), *u 2 per node, *work one int per node (its boundary-edge position, 0 inside); old *inibe, *u
// and *work are freed. Answers 0; a positive error for more than one boundary loop (1), no boundary (2), a
// non-manifold edge (3), bad input (4), an allocation failure (5) or no convergence (6).
[[nodiscard]] GX_API int uvmap_gen_uv(int32_t mode, int32_t *nbedge, int32_t *nbface, int32_t *nnode,
                                      int32_t **work, int32_t **inibe, int32_t **inibf, double **x,
                                      double **u);

// The allocators of one uvmap_gen_uv_with call (realloc_fn may be null).
struct uvmap_allocators {
  uvmap_malloc_fn malloc_fn;
  uvmap_realloc_fn realloc_fn;
  uvmap_free_fn free_fn;
};
// As uvmap_gen_uv, with the arrays handed out and freed through *with (the
// registered allocators when with is null); nothing is kept after the call.
// Bad input (4) when with lacks malloc_fn or free_fn.
[[nodiscard]] GX_API int uvmap_gen_uv_with(const uvmap_allocators *with, int32_t mode, int32_t *nbedge,
                                           int32_t *nbface, int32_t *nnode, int32_t **work, int32_t **inibe,
                                           int32_t **inibf, double **x, double **u);
