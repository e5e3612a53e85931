// Kernel adaptor between the GEXON geometry kernel and the surface mesher.
//
// The adaptor keeps everything it knows about one kernel model in one record,
// gexon_data_struct, held by the current geometry database as its opaque CAD
// data (dgeom_set_ext_cad_data); every adaptor function finds the record
// through the current database, and the database hands it to the CAD
// evaluators as their cad_data argument.
//
// Numbering. Bodies are numbered from 0 in the order of body_list; a body is
// active while its body flag is 1. Faces, edges, loops and nodes carry global
// numbers from 1, body by body over the active bodies, and within a body in
// the kernel's order; edges, loops and nodes only for bodies with faces. The
// global number of a face is also the id of its CAD surface definition. For
// body j the numbers run from X_offset[j] + 1 to X_offset[j + 1]; an inactive
// body repeats the previous offset. Compressed lists are 1-based: the entries
// of item i sit at index[i] .. index[i + 1] - 1 and index[1] is 1. A signed
// edge number is negative where the edge is used against its direction.
//
// Loops. The kernel walks a face's loops end to start with the face on their
// left in (u, v): outer loop counter-clockwise, holes clockwise, whatever the
// face's orientation. The tables keep that walk, so the mesher's triangles,
// counter-clockwise in (u, v), close against them.
//
// Memory. The record, the object lists and the offset arrays come from the
// kernel's allocator (GX_alloc, GX_free); flags, topology and match tables
// from the counted allocator (ug_malloc, ug_free). Entry 0 of every 1-based
// array is allocated and unused. The kernel objects in the lists belong to
// the model.
//
// Status: 0, or an error number reported once through ug_error_message:
// "*** GEXON ERROR n : ... ***" where a kernel call failed, "*** ERROR n :
// ... ***" otherwise; 3200..3277 for input and kernel faults, 103200..103238
// for allocation failures.
#ifndef GEXON_MOLV4_H
#define GEXON_MOLV4_H

#include "gexon.h"
#include "ug.h"

#include <string>

struct UG_Param_Struct;
struct DGEOM_Data_Struct;

struct gexon_data_struct {
  ego model;                                                   // the kernel model
  ego *body_list;                                              // bodies, then effective bodies [0..nbody-1]
  ego *face_list, *edge_list, *loop_list, *node_list;          // global number n at n - 1
  ego *tess_list;                                              // [0..ntess-1] or null
  INT_ *face_offset, *edge_offset, *loop_offset, *node_offset; // [nbody + 1]
  INT_ nbody;                                                  // bodies + effective bodies
  INT_ nface;
  INT_ nebody; // effective bodies
  INT_ nedge, nloop, nnode;
  INT_ ntess;
  INT_ own_body_list; // 1: body_list is the adaptor's (GX_free), 0: the model's
  INT_ *body_flag;    // [0..nbody-1] 1 active
  INT_ *edge_flag;    // [1..nedge] 1 when a face of the edge is active
  INT_ *face_flag;    // [1..nface] 1 active, 0 not meshed
  INT_ *loop_flag;    // [1..nloop] 1 when the loop's face is active
  INT_ *node_flag;    // [1..nnode] 1 when the node ends an active edge
  INT_ *edge_match_body;
  INT_ *edge_face, *edge_face_index; // faces of each edge, increasing, once per use
  INT_ *edge_match_index;            // [nbody + 1]
  INT_ *edge_match;                  // [1..nedge] matching edge of an earlier body, else itself
  INT_ *edge_match_pair;
  INT_ *edge_node; // 2 per edge: first and second end node
  INT_ *edge_type; // 1 one-node, 2 two-node, 5 degenerate
  INT_ *face_match_body;
  INT_ *face_edge, *face_edge_index; // signed edges of each face, loop by loop
  INT_ *face_face, *face_face_index; // neighbour faces, increasing, once per shared edge use
  INT_ *face_loop, *face_loop_index; // loops of each face
  INT_ *face_match;                  // [1..nface] matching face of an earlier body, else itself
  INT_ *face_match_pair;
  INT_ *face_match_index;            // [nbody + 1]
  INT_ *loop_edge, *loop_edge_index; // signed edges of each loop
  INT_ *loop_edge_sense;             // the kernel's sense of each loop edge
  INT_ *face_loop_sense;             // -1 for a loop walked backwards, else 1
  INT_ *node_match;                  // [1..nnode]
  double *edge_range;                // 2 per edge: smallest, largest t
  double *node_xyz;                  // 3 per node
  DGEOM_Data_Struct *dgeom_data;     // the database the record belongs to
};

// ---------------------------------------------------------------------------
// The record (creation, body selection, flags, release)
// ---------------------------------------------------------------------------

// Creates the record for the model at *model in the current geometry database
// (made if none is current). 3256 null handle; 3206 (model deleted), 3267,
// 3268, 3269; 103205 (model deleted); or the database's error.
[[nodiscard]] int gexon_set_ext_cad_data(ego *model);
// Creates a record from lists the caller built; body_list stays the caller's
// until own_body_list is set. 103205 or the database's error.
[[nodiscard]] int gexon_set_data_struct(ego *body_list, ego model, ego *tess_list, INT_ nbody, INT_ nebody,
                                        INT_ ntess);
// The current record's model (null without a record). flag != 0 with an
// owned body list: the list is released and cleared first.
ego gexon_get_model(INT_ flag);
// The current record, or null.
gexon_data_struct *gexon_get_data();
// Applies keep_bodies / rm_bodies: the record switches to a new model of the
// kept bodies (tessellations of kept bodies copied onto their body's copy);
// the old model is deleted once the new one is complete. 3277 for a body
// number outside 0..nbody-1 (nothing changed); a kernel status (reported).
[[nodiscard]] int gexon_cad_geom_edit(UG_Param_Struct *param);
// body_flag: all bodies active, or only effective bodies when there are any.
// 103208, 3255.
[[nodiscard]] int gexon_cad_geom_bodyFlag();
// face_flag[0..nface], all 1. 103204.
[[nodiscard]] int gexon_cad_geom_faceFlag();
// flag 1: everything including the model and its context (a context the
// adaptor opened); 0: record and database, the model stays; negative: the
// topology and the database's definitions only (record and model kept).
void gexon_cad_geom_data_cleanup(INT_ flag);

// Objects of a class of a body; for an effective body (class 35) the classes
// 21..24 are mapped to 31..34. Status of GX_getBodyTopos.
[[nodiscard]] int GX_getEffBodyTopos(ego body, int body_class, ego ref, int oclass, int *ntopo, ego **topos);

// ---------------------------------------------------------------------------
// Topology tables (run in this order: faceEdge, faceLoop, edgeFace,
// faceFace, loopEdge, edgeData, nodeData)
// ---------------------------------------------------------------------------

[[nodiscard]] int gexon_cad_geom_faceEdge();
[[nodiscard]] int gexon_cad_geom_faceLoop();
[[nodiscard]] int gexon_cad_geom_edgeFace();
[[nodiscard]] int gexon_cad_geom_faceFace();
[[nodiscard]] int gexon_cad_geom_loopEdge();
[[nodiscard]] int gexon_cad_geom_edgeData();
[[nodiscard]] int gexon_cad_geom_nodeData();
// Faces, edges and nodes that two active bodies share: face_match,
// edge_match (negative: runs the other way) and node_match map a later
// body's entity to the earlier body's (identity otherwise), with the match
// entries per body pair. With any shared face: one zone per body, both
// copies fixed against reconnection, matching definitions set, "auto_mode"
// lowered to 1. 3271, 3273, 103234..103236, or a database error.
[[nodiscard]] int gexon_cad_geom_faceMatch(INT_ message_flag, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Face-node maps (one process-wide table, by global face number from 1)
// ---------------------------------------------------------------------------

struct gexon_face_node_map_struct {
  INT_ nnode;     // nodes of the tessellation face
  INT_ *node_map; // [1..nnode] global surface node of each local node, 0 none
};

// A table of nface empty entries (the previous one released). 103231.
[[nodiscard]] int gexon_face_node_map_setup(INT_ nface);
// Stores the map of a face, taking the array (ug_malloc, 1-based); a face
// outside the table frees it.
void gexon_face_node_map_set(INT_ face, INT_ nnode, INT_ *node_map);
// The stored array itself (still the table's); 0 and null when none.
void gexon_face_node_map_get_ptr(INT_ face, INT_ *nnode, INT_ **node_map);
// A new array (the caller's) with entries 1..nnode. 103232.
[[nodiscard]] int gexon_face_node_map_get_copy(INT_ face, INT_ *nnode, INT_ **copy);
INT_ gexon_face_node_map_get_nface();
// Releases every map and the table.
void gexon_face_node_map_free();
// Compares the local coordinates of every active face's tessellation with the
// global coordinates x (3 per node, from 1) of its mapped nodes; differences
// above 0.01 are reported but do not fail. 3276 without tessellations, or a
// kernel status.
[[nodiscard]] int gexon_face_node_map_check(INT_ message_flag, const double *x);

// ---------------------------------------------------------------------------
// Mesher parameters as attributes
// ---------------------------------------------------------------------------

// The 17 rows (type "int"/"double", model attribute, parameter).
constexpr int GEXON_PARAM_ATTR_ROWS = 17;
extern const char *const molv4_param_attr_table[GEXON_PARAM_ATTR_ROWS][3];

// Single values. With param_flag the value is the registry's parameter and,
// unless reset_flag, nothing is written when it equals its "@def" default.
[[nodiscard]] int gexon_add_char_param_attr(const char *attr_name, const char *param_name, INT_ param_flag,
                                            const char *text, ego object, UG_Param_Struct *param);
[[nodiscard]] int gexon_add_int_param_attr(const char *attr_name, const char *param_name, INT_ reset_flag,
                                           INT_ param_flag, INT_ value, ego object, UG_Param_Struct *param);
[[nodiscard]] int gexon_add_dbl_param_attr(const char *attr_name, const char *param_name, INT_ reset_flag,
                                           INT_ param_flag, ego object, UG_Param_Struct *param, double value);
// 0 found (with set_flag also stored as the parameter), -1 not found. text:
// a std::string; int: length 1, integer or real (truncated); double: real of
// length 1 only.
[[nodiscard]] int gexon_ret_char_param_attr(const char *attr_name, const char *param_name, INT_ set_flag,
                                            std::string &text, ego object, UG_Param_Struct *param);
[[nodiscard]] int gexon_ret_int_param_attr(const char *attr_name, const char *param_name, INT_ set_flag,
                                           INT_ *value, ego object, UG_Param_Struct *param);
[[nodiscard]] int gexon_ret_dbl_param_attr(const char *attr_name, const char *param_name, INT_ set_flag,
                                           double *value, ego object, UG_Param_Struct *param);
// Model, face and edge attributes from the registry (before set-up).
[[nodiscard]] int gexon_cad_geom_add_attr(UG_Param_Struct *param);
// Model, face and edge attributes from the database (after set-up).
[[nodiscard]] int gexon_cad_geom_reset_attr(UG_Param_Struct *param);
// Name of a grid boundary-condition code ("FARFIELD_RU3_GBC" ...), null when
// the table has none; and the code of a name, case ignored (false: unknown).
const char *gexon_gbc_name(INT_ code);
bool gexon_gbc_code(const char *name, INT_ *code);

// ---------------------------------------------------------------------------
// Far field, boundary-condition check
// ---------------------------------------------------------------------------

[[nodiscard]] int gexon_cad_geom_add_ff(INT_ message_flag, UG_Param_Struct *param);
// 3257 when faces that meet cannot be meshed together (each reported).
[[nodiscard]] int gexon_cad_geom_check_bc(INT_ message_flag, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Set-up hooks
// ---------------------------------------------------------------------------

// One CAD definition per active face, tables, far field, BC check, links.
[[nodiscard]] int gexon_cad_geom_setup(INT_ message_flag, UG_Param_Struct *param);
// The record's topology into the line/surface layer.
[[nodiscard]] int gexon_auto_cad_geom_setup();
// Neighbour-definition links of every non-transparent active face. 103206.
[[nodiscard]] int gexon_cad_geom_idef2idef();

// ---------------------------------------------------------------------------
// Model files and topology report
// ---------------------------------------------------------------------------

// Loads a model file into a new context (the caller's, closed by clean-up
// flag 1). A name ending in ".bz2", ".gz" or ".Z" is decompressed into a
// private temporary copy; the user's file is never changed. 3204, 3237, 3205.
[[nodiscard]] int gexon_cad_geom_file_read(INT_ message_flag, const char *file_name, ego *model);
// Saves the model as "<case>.gexon", the previous file kept as ".bak". 3238.
[[nodiscard]] int gexon_cad_geom_file_write(INT_ message_flag);
[[nodiscard]] int gexon_cad_geom_write_topo_data();

// ---------------------------------------------------------------------------
// CAD evaluators (face parameters normalised to [0, 1] over the face's range;
// edge parameters the kernel's own). Slot types of dgeom_eval.h.
// ---------------------------------------------------------------------------

[[nodiscard]] int gexon_eval_xyz_at_uv(INT_ iface, void *cad_data, double u, double v, double *x, double *y,
                                       double *z);
[[nodiscard]] int gexon_eval_uv_at_xyz(INT_ iface, INT_ guess, void *cad_data, double x, double y, double z,
                                       double *u, double *v);
[[nodiscard]] int gexon_eval_uv_at_t(INT_ iface, INT_ iedge, INT_ sense, void *cad_data, double t,
                                     double *uv);
[[nodiscard]] int gexon_eval_xyz_at_u(INT_ iedge, void *cad_data, double t, double *x, double *y, double *z);
[[nodiscard]] int gexon_eval_uv_bounds(INT_ iface, void *cad_data, double *umax, double *umin, double *vmax,
                                       double *vmin, double *umax_f, double *umin_f, double *vmax_f,
                                       double *vmin_f);
// -1 without a message at a degenerate point.
[[nodiscard]] int gexon_eval_curv_at_uv(INT_ iface, void *cad_data, double u, double v, double margin,
                                        double *d1x, double *d1y, double *d1z, double *d2x, double *d2y,
                                        double *d2z, double *k1, double *k2);
[[nodiscard]] int gexon_eval_edge_arclen(INT_ iedge, void *cad_data, double t1, double t2, double *arclen);
[[nodiscard]] int gexon_eval_norm_at_uv(INT_ iface, void *cad_data, double u, double v, double *nx,
                                        double *ny, double *nz);
// Unit outward normal of a kernel face at kernel (u, v); kernel status
// without a message.
[[nodiscard]] int gexon_eval_norm_at_uv_(ego face, double *uv, double *normal);
// The kernel's free-boundary uv map for the surface mesher's uv-map slot
// (molv4_uvmap_gen_uv_func): arrays from and to ug_malloc, passed to the
// kernel per call; the kernel's status unchanged.
[[nodiscard]] int gexon_uvmap_gen_uv(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe,
                                     INT_ **inibf, double **x, double **u);
// Fills the seven evaluator slots of the geometry database and the surface
// mesher's uv-map slot.
void gexon_register_cad_evals();
// Everything a plug-in meshing CAD models registers before a run: the
// surface mesher's thirteen CAD slots (molv4_cad.h) with this adaptor's
// functions, the evaluator slots above, and the database's evaluator of
// discrete edges (the line layer's). A second call changes nothing.
void gexon_molv4_install_hooks();

// ---------------------------------------------------------------------------
// Face grids and edge chains from the merged surface grid (the database's
// definition 0 after gluing: boundary edges signed by CAD edge, triangles by
// face). Every output array is new (ug_malloc, 1-based) and the caller's.
// ---------------------------------------------------------------------------

// The chain of CAD edge iedge: *nchain nodes from the edge's first end (a
// closed edge repeats its first node at the end), per merged node its
// position in the chain (*ibnode, 0 off the edge), per position the edge
// parameter and x, y, z. 3262, 3263, 3270, 103220, 103221, a spline error
// or a kernel status.
[[nodiscard]] int gexon_molv4_get_bedge_coord(INT_ iedge, INT_ nbedge, INT_ nnode, INT_ *nchain,
                                              const INT_ *idibe, const INT_ *inibe, INT_ **ibnode,
                                              const double *x, double **t_chain, double **x_chain);
// The grid of face iface: nodes on its boundary edges first (a seam node once
// per side, the copies right after the other boundary nodes), u, v
// normalised to [0, 1]; triangles unpaired first, then pairs (pair numbers
// from 1, only with a pair map); with node_map_flag the merged node of each
// node. face_sense is accepted for the callers and not needed (seam sides
// follow the loops). 3262, 3263, 3270, 103220..103226 or an evaluator error.
[[nodiscard]] int gexon_molv4_get_surf_grid(INT_ face_sense, INT_ iface, INT_ node_map_flag, INT_ nnode,
                                            INT_ nbedge, INT_ ntri, INT_ *nnode_f, INT_ *nbedge_f,
                                            INT_ *ntri_f, const INT_ *idibe, const INT_ *idibf,
                                            const INT_ *inibe, const INT_ *inibf, const INT_ *iqibf,
                                            INT_ **idibe_f, INT_ **idibf_f, INT_ **inibe_f, INT_ **inibf_f,
                                            INT_ **iqibf_f, INT_ **node_map, const double *x, double **uv_f,
                                            double **x_f);

// ---------------------------------------------------------------------------
// Kernel tessellations from the surface mesh
// ---------------------------------------------------------------------------

// One tessellation per active body from the finished surface mesh, on copies
// of the bodies gathered into a new model that replaces the record's (the
// old model is deleted; the record's entity lists follow the copies). mode:
// |mode| >= 2 volume-mesher data (grids cut from the merged surface grid),
// else surface-mesher data (the database's grids for a single-zone run, the
// merged grid after zones); negative also writes debug surface files.
// node_map_flag: face node maps (merged-grid source only). Coordinates off
// the geometry are reported as non-fatal 3299. 3264 without a record, a
// kernel status (-4 allocation), 103222, 103223, 103230, 103233 or the
// grid cutter's error.
[[nodiscard]] int gexon_molv4_create_tess(INT_ message_flag, INT_ mode, INT_ node_map_flag);
// Nodes first + offset .. end + offset - 1 (from 0) of an edge (kind 1, t
// per node) or a face (kind 2, kernel u, v per node) against the geometry:
// 3299 (reported) when a node lies further than 0.01 x its spacing
// (spacing[i + 1], 1-based) from the evaluated point; other kinds 0.
[[nodiscard]] int gexon_molv4_check_tess_coord(INT_ index, INT_ first, INT_ end, INT_ offset, INT_ kind,
                                               ego entity, const double *spacing, const double *params,
                                               const double *xyz);
// Turns a face's triangles (1-based nodes, 3 per triangle, kernel u, v) to
// face as the face's normal: decided by the first triangle clear of the
// boundary nodes, else by all signs (mixed signs: reported, 3299). Unpaired
// triangles swap corners 1, 2; a pair swaps 1, 3 in its first triangle and
// 1, 2 in its second.
[[nodiscard]] int gexon_molv4_check_tess_ordering(INT_ nbnode, INT_ nquad, INT_ ntri, ego face, int *tris,
                                                  const double *uv, const double *xyz);
// +1 when triangle a, b, c (from 0) turns about the face normal at its uv
// centroid, else -1.
[[nodiscard]] int gexon_molv4_normal_dot_product(INT_ a, INT_ b, INT_ c, INT_ *sign, ego face,
                                                 const double *uv, const double *xyz);
// Length scales per node (1-based): edge chains the adjacent segment(s),
// faces the mean of the triangle sides at the node. 103222, 103223.
[[nodiscard]] int gexon_molv4_get_edge_spacing(INT_ nnode, double *spacing, const double *x);
[[nodiscard]] int gexon_molv4_get_face_spacing(INT_ nnode, INT_ ntri, const INT_ *inibf, double *spacing,
                                               const double *x);
// Orientation of triangle itri of face iface (normalised uv) against the
// face normal. 3265.
[[nodiscard]] int gexon_molv4_get_faceOrder(INT_ iface, INT_ itri, INT_ *sign, const INT_ *inibf,
                                            const double *uv, const double *x);

// ---------------------------------------------------------------------------
// Multi-zone CAD data (hooks of the mesher's zone loop)
// ---------------------------------------------------------------------------

// Saves the current record as zone izone's (izone -1: the all-bodies record,
// creating the zone table of nzone + 1 records) and, unless izone is the last
// zone, makes a new record and database over copies of all bodies for the
// next zone. A kernel status (-4 allocation) on failure.
[[nodiscard]] int gexon_set_mzone_data(INT_ izone, INT_ nzone);
// The zone table (entries 0..nzone-1 the zones, nzone the all-bodies
// record), null outside a zone loop.
gexon_data_struct **gexon_get_mzone_data();
// Stores the points of the current zone's edges (its own edge e) as the
// all-bodies edge data of edge e + edge_offset[zone]; an edge keeps the first
// data stored. A zone edge that matches an edge of an earlier zone first
// takes that edge's stored points onto its line (in its own direction and
// parameters), the points its faces' boundaries are placed from. Nothing
// without zones.
[[nodiscard]] int gexon_set_mzone_edge_data();
// Boundary of the zone's CAD definition idef from the all-bodies edge data
// (a shared edge from the zone that meshed it first): *nbedge segments with
// the zone's signed edge ids, node pairs (each loop closed), u, v on the face
// and x, y, z per node; the caller's arrays (null or ug_malloc) are grown.
// 3275, 103238 or an evaluator error.
[[nodiscard]] int gexon_get_mzone_bedge_data(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe, double **uv,
                                             double **xyz);
// Joins the zones: shared faces take their match's mesh, the zones'
// composites become the all-bodies composite (boundary nodes first, a
// reversed copy of an edge turned round), every face's mesh moves onto its
// all-bodies definition; the zones and the table are released whatever the
// outcome. 3275, 103237 or a database error.
[[nodiscard]] int gexon_merge_mzone_data(INT_ message_flag, INT_ nzone);

// ---------------------------------------------------------------------------
// Tessellations into the database, version
// ---------------------------------------------------------------------------

// Copies the kernel tessellations of the active bodies into the database as
// edge point data and discrete face grids. 3264, 103227..103229.
[[nodiscard]] int gexon_molv4_tess_to_dgeom();
// Four buffers of at least 41 characters.
void gexon_molv4_version(char *compile_date, char *compile_os, char *version_date, char *version_number);

#endif
