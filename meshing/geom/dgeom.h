// Geometry database of a meshing zone: the record that holds everything the
// surface meshers know about the geometry (settings of the database's own
// searches and gluing, the discrete surface input, the CAD data pointer, edge
// point data and scale factors, zone counters) and its surface definitions.
//
// One record is current per process (dgeom_get_data_struct); every dgeom_
// call works on it. A caller meshing several zones keeps one record per zone
// and switches with dgeom_reset_data_struct. The setters marked "creates"
// make a record with the defaults first when none is current.
//
// Definitions. A definition is one surface: a CAD face (type 1), a discrete
// triangulation (2), a composite glued from member definitions (3) or a
// glue-only composite (4). The records live in one contiguous array `def`
// (0-based, `ndef` in use, `ndefd` allocated); index 0 is by convention the
// glue-only composite of the whole geometry, and surface-by-surface loops
// start at 1. Growing the array may move it: keep indexes, never addresses.
//
// Lookup. Calls on one definition take its id and a pointer to an index. An
// index of -1 asks for a search by id (first match among 0..ndef-1) and
// receives the found index, so the next call can skip the search; any other
// index is used as it stands (asserted in range in debug builds). A failed
// search leaves -1 and reports 1800 (no definitions at all) or 1801 (no such
// id); the release calls search silently and then do nothing.
//
// Grid arrays follow the family's convention: 1-based, entry 0 allocated and
// unused; faces are triangles (3 nodes), boundary edges 2 nodes, u,v two
// doubles and x,y,z three doubles per node. All arrays go through the counted
// memory of ug.h. Arrays handed to a setter pass to the record; arrays a
// getter returns stay with it unless the call says it copies. The record
// releases everything it holds; an array held under two names (surface and
// generated grid) is released once.
//
// Status: 0, or an error number already reported once (18xx for lookups and
// input, 1018xx for allocation failures).
#ifndef DGEOM_H
#define DGEOM_H

#include "otb.h"
#include "ug.h"

// Definition types.
constexpr INT_ DGEOM_CAD = 1;
constexpr INT_ DGEOM_DISCRETE = 2;
constexpr INT_ DGEOM_COMPOSITE = 3;
constexpr INT_ DGEOM_GLUE_ONLY = 4;

// Per-edge point data of the CAD edges (1-based point arrays).
struct DGEOM_Edge_Struct {
  INT_ iedge;     // the edge's own index 1..nedge
  INT_ npt;       // points stored, 0 until set
  INT_ set;       // 1 once stored; a stored edge is kept until unset
  double *arclen; // cumulative arc length, 0 at point 1
  double *t;      // curve parameter per point
  double *x;      // x, y, z per point
};

// One surface definition. Counts and flags first, then the arrays of its four
// grid sets and derived data:
//   surface     nbedge/nbface/nnode: idibe inibe inibf idibf idefibf jbfibf u x
//   generated   *_gen: the mesher's grid (types 1 and 4: the surface itself)
//   bnd-gen     nbgen: idibe_bgen inibe_bgen u_bgen x_bgen
//   background  nbface_bg/nnode_bg: inibf_bg ds_bg bg_data u_bg x_bg
//               (record 0 also idefibf_bg bg_mark jbfibf_bg)
//   derived     work data (ibfibe ibfibf ibfin ibfin_index inibe_work), dx, otb
struct DGEOM_Def_Struct {
  INT_ eff;      // 1: face of an effective (virtual-topology) body
  INT_ geom;     // high-order geometry flag (with geom_data)
  INT_ idef;     // id searched for by every lookup
  INT_ idefc;    // id of the composite the definition belongs to
  INT_ ibc;      // grid boundary-condition flag, -9999 unset
  INT_ icmp;     // component 1..ncmp, -1 none
  INT_ irf;      // reconnection flag 0/1
  INT_ msrch;    // search-pass counter of msrch_mark
  INT_ itype;    // DGEOM_CAD .. DGEOM_GLUE_ONLY
  INT_ jdef;     // matching definition in another zone (own id if none)
  INT_ surf_chk; // 1 once dgeom_def_get has checked the surface
  INT_ mier;     // isolated-edge refinement flag -1..2
  INT_ otb_set;  // 1 while otb holds bins of this definition
  INT_ work_set; // 1 while the work data are valid
  INT_ nbedge;
  INT_ nbgen;
  INT_ nbedge_gen;
  INT_ nbedge_work;
  INT_ nbface;
  INT_ nbface_bg;
  INT_ nbface_gen;
  INT_ nidef2idef;
  INT_ nnode;
  INT_ nnode_bg;
  INT_ nnode_gen;
  INT_ uvmod_dir;     // uv-modification direction
  INT_ m_uv_type;     // 0 none, 1 corner map, 2 plane projection
  INT_ mquad;         // local quad generation 0/1
  INT_ uv_corners[4]; // corner nodes of the corner map
  INT_ status;        // owned by the users of the definition
  INT_ zone;          // zone of the definition, -1 none
  INT_ cad_body;      // CAD faces: the body (1, 2, ...) as the user counts it, 0 unknown
  INT_ cad_face;      // CAD faces: the face's number among its body's faces, 0 unknown
  INT_ *ibfibe;
  INT_ *ibfibf;
  INT_ *ibfin;
  INT_ *idefibf;    // composites: member id per face
  INT_ *idefibf_bg; // record 0: member id per background face
  INT_ *idefibf_gen;
  INT_ *idef2idef; // 0-based: ids of linked definitions
  INT_ *idibe;
  INT_ *idibe_bgen;
  INT_ *idibe_gen;
  INT_ *inibe;
  INT_ *inibe_bgen;
  INT_ *inibe_gen;
  INT_ *inibe_work;
  INT_ *inibf;
  INT_ *inibf_bg;
  INT_ *inibf_gen;
  INT_ *idibf;
  INT_ *idibf_gen;
  INT_ *jbfibf;      // composites: face index within its member
  INT_ *jbfibf_bg;   // record 0: face map of the background grid
  INT_ *bg_mark;     // record 0: per background node
  INT_ *ibfin_index; // nnode + 2 entries
  INT_ *msrch_mark;  // per face: pass number of the last visit
  double cpu_time;
  double max_x[3];
  double min_x[3];
  double erw;         // edge refinement weight
  double sf;          // spacing scale factor
  double proj_uv[12]; // plane projection: normal, u axis, v axis, origin
  double uvmm[4];     // CAD u,v range umax, umin, vmax, vmin
  double uvmod_c[3];
  double uvmod_scale;
  double uvmod_sector; // angle of the sector a face closing at one end unrolls to; 0 none
  double *ds_bg;
  double *ds;
  double *dx;
  void *bg_data; // opaque per-node data of the background grid
  double *u;
  double *u_bg;
  double *u_bgen;
  double *u_gen;
  double *x;
  double *x_bg;
  double *x_bgen;
  double *x_gen;
  double *curv;      // 8 reals per node: directions and principal curvatures
  double *geom_data; // 30 reals per face: ten x, y, z control points
  OTB_Struct *otb;
};

// The database record of a zone.
struct DGEOM_Data_Struct {
  INT_ geom_status;    // 1 once set up for meshing
  double glue_tol;     // relative glue tolerance
  INT_ otb_node_limit; // node limit of the definitions' bins
  INT_ otb_node_limit_min;
  double otb_size_factor;
  INT_ search_mode; // mode of the planar face walk
  double search_area_tol;
  double search_bnd_rtol;
  INT_ ncmp; // components, 0 for fewer than two
  INT_ ncomposite;
  INT_ ndef;  // definition records in use
  INT_ ndefd; // definition records allocated
  INT_ disc_nbface;
  INT_ disc_nid;
  INT_ disc_nnode;
  INT_ disc_ibcibf_set;    // 1 once disc_ibcibf is derived
  INT_ *disc_ibcibf;       // BC flag per discrete face (-1 none)
  INT_ *disc_idibf;        // surface id per discrete face
  INT_ *disc_id_list;      // 0-based: distinct ids, ascending
  INT_ *disc_inibf;        // 3 per face
  double *disc_x;          // 3 per node
  void *ext_cad_data;      // CAD data of the kernel adaptor, never read here
  DGEOM_Def_Struct *def;   // 0-based, ndefd records
  DGEOM_Edge_Struct *edge; // 1-based, nedge_alloc + 1 records
  INT_ nedge;              // length of esf (and of edge when created)
  double *esf;             // 1-based edge scale factors
  INT_ nzone;
  INT_ zone;
  INT_ nedge_alloc; // edge records actually held by `edge`
};

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

// New record with the defaults, made current (a previously current record is
// left to its owner). 0 or 101820.
[[nodiscard]] int dgeom_data_inl();
// The current record, or null.
DGEOM_Data_Struct *dgeom_get_data_struct();
// Makes the given record (may be null) current; nothing copied or freed.
void dgeom_reset_data_struct(DGEOM_Data_Struct *data);
// The def array of the current record, or null.
DGEOM_Def_Struct *dgeom_get_def_struct();
// Stores capacity and array (creates). 0 or 101820.
[[nodiscard]] int dgeom_set_def_struct(INT_ ndefd, DGEOM_Def_Struct *def);

// Settings. Setters create the record (0 or 101820); getters without a stated
// fallback need a current record.
double dgeom_get_glue_tol(); // the default 1e-4 without a record
[[nodiscard]] int dgeom_set_glue_tol(double glue_tol);
void dgeom_get_otb_params(INT_ *node_limit, INT_ *node_limit_min, double *size_factor);
[[nodiscard]] int dgeom_set_otb_params(INT_ node_limit, INT_ node_limit_min, double size_factor);
void dgeom_get_search_tol(INT_ *mode, double *area_tol, double *bnd_rtol);
[[nodiscard]] int dgeom_set_search_tol(INT_ mode, double area_tol, double bnd_rtol);
INT_ dgeom_get_ncmp();
[[nodiscard]] int dgeom_set_ncmp(INT_ ncmp);
INT_ dgeom_get_ncomposite();
[[nodiscard]] int dgeom_set_ncomposite(INT_ ncomposite);
INT_ dgeom_get_ndef(); // 0 without a record
[[nodiscard]] int dgeom_set_ndef(INT_ ndef);
INT_ dgeom_get_ndefd();
[[nodiscard]] int dgeom_set_ndefd(INT_ ndefd);
INT_ dgeom_get_nedge(); // 0 without a record
// Does not resize esf or the edge records.
[[nodiscard]] int dgeom_set_nedge(INT_ nedge);
INT_ dgeom_get_nzone(); // 0 without a record
[[nodiscard]] int dgeom_set_nzone(INT_ nzone);
INT_ dgeom_get_zone(); // 0 without a record, -1 in a fresh one
[[nodiscard]] int dgeom_set_zone(INT_ zone);
void *dgeom_get_ext_cad_data(); // null without a record
[[nodiscard]] int dgeom_set_ext_cad_data(void *ext_cad_data);
INT_ dgeom_get_geom_status();
// Stores 1 for a status above 0, else 0. Clearing a status of 1 first
// releases every definition (ncmp, ncomposite, ndef, ndefd become 0).
[[nodiscard]] int dgeom_set_geom_status(INT_ geom_status);

// Edge scale factors (1-based, nedge of them).
// Resizes to n keeping the factors, new ones 1.0; nedge = n. 0, 1847, 101823
// (a failed resize keeps the old factors and nedge).
[[nodiscard]] int dgeom_alloc_esf(INT_ n);
// Factor of an edge, 1.0 outside 1..nedge. 0, 1850, 1851.
[[nodiscard]] int dgeom_get_esf(INT_ iedge, double *esf);
// Stores a factor; outside 1..nedge ignored. 0, 1848, 1849.
[[nodiscard]] int dgeom_set_esf(INT_ iedge, double esf);

// Edge point data. The edge records are created once, nedge + 1 of them,
// when first needed (nedge must be set by then).
// Creates the record and the edge records if needed. 0, 101820, 101826.
[[nodiscard]] int dgeom_set_edge_struct();
// Stores n points (t and x 1-based, copied) of an unset edge and its arc
// length; a set edge or an index outside the records is left. 0, 101820,
// 101826, 101828 (the edge then stays unset).
[[nodiscard]] int dgeom_set_edge_data(INT_ iedge, INT_ n, const double *t, const double *x);
// Marks every edge unset (arrays kept until replaced). 0, 101820, 101826.
[[nodiscard]] int dgeom_unset_edge_data();
// Count and arrays of an edge (owned by the record); zeros and nulls without
// a record, edge records or a valid index.
void dgeom_get_edge_data(INT_ iedge, INT_ *npt, double **arclen, double **t, double **x);

// ---------------------------------------------------------------------------
// Definition records
// ---------------------------------------------------------------------------

// Creates the definition idef (or re-creates it in place, releasing its data)
// with parent idefc and type itype; *index receives its index. 0, 101801.
[[nodiscard]] int dgeom_def_set(INT_ idef, INT_ *index, INT_ idefc, INT_ itype);
// The lookup alone. 0, 1800, 1801.
[[nodiscard]] int dgeom_def_find(INT_ idef, INT_ *index);
// The lookup without any report: 0, 1800 or 1801 returned, nothing printed,
// the error-line switch left as the caller set it (for callers that ask
// whether a definition exists).
[[nodiscard]] int dgeom_def_find_silent(INT_ idef, INT_ *index);
// Moves the surface data of definition idef_from of database `from` into
// definition idef_to of the current database: the target's data are released
// (its identity, settings and idef2idef kept), then it takes the source's
// status, counts and arrays (the surface arrays, the composite face maps and
// the generated grid, an aliased generated array staying aliased) with zone
// `zone`; the source is left empty with status 0. The signed edge ids of the
// boundary edges (idibe, idibe_gen) move away from 0 by edge_offset on the
// way. 0, or the silent lookup's 1800/1801 when either definition is missing
// (nothing changes then). from may be the current database.
[[nodiscard]] int dgeom_def_move(DGEOM_Data_Struct *from, INT_ idef_from, INT_ idef_to, INT_ zone,
                                 INT_ edge_offset);
// Id of the record at an index (written and returned).
INT_ dgeom_def_get_idef(INT_ index, INT_ *idef);
// Id, parent id, type and status of the record at an index.
void dgeom_def_get_info(INT_ index, INT_ *idef, INT_ *idefc, INT_ *itype, INT_ *status);
// Surface data (owned by the record). On first use of a surface with faces
// and nodes it runs the boundary-surface check once and returns its status.
[[nodiscard]] int dgeom_def_get(INT_ idef, INT_ *index, INT_ *itype, INT_ *nbedge, INT_ *nbface, INT_ *nnode,
                                INT_ **idibe, INT_ **inibe, INT_ **inibf, INT_ **idibf, double **u,
                                double **x);
// Composite face maps; types 3 and 4 get missing arrays allocated (nbface + 1,
// left for the caller to fill). 0, 1800, 1801, 101802.
[[nodiscard]] int dgeom_def_get_idefibf(INT_ idef, INT_ *index, INT_ **idefibf, INT_ **jbfibf);
// Releases the definition's data and resets its counts; keeps its identity
// and settings. flag 1 also releases idef2idef. Silent lookup.
[[nodiscard]] int dgeom_def_free(INT_ idef, INT_ *index, INT_ flag);
// Releases the current record's contents. Every mode: geometry status 0, all
// definitions, edge data and scale factors. Modes 1, -3: also the discrete
// faces and nodes. All but -2: also the derived BC flags and id list. Mode
// >= 0: the record itself (no record is current afterwards); mode 0 thus
// leaves the discrete faces, ids and nodes to whoever still holds them.
[[nodiscard]] int dgeom_data_free(INT_ mode);
// dgeom_def_free (flag 1) on every allocated record, then frees the array
// (capacity 0, null). ndef is left to the caller.
[[nodiscard]] int dgeom_def_free_all();
// Removes the definition idef, closes the gap keeping the order, re-inits
// the freed tail records and renumbers the components.
[[nodiscard]] int dgeom_def_free_and_reorder(INT_ idef);
// Renumbers the components of solid-wall surfaces (|ibc| == 1) compactly
// from 1; others get -1; ncmp is the count when at least 2, else 0. 0, 101824.
[[nodiscard]] int dgeom_def_check_and_reorder_cmp();
// icmp = -1 on records 1..ndef-1; ncmp = 0.
[[nodiscard]] int dgeom_def_reset_all_cmp();
// icmp = component if above 0, else -1; raises ncmp to the component.
[[nodiscard]] int dgeom_def_set_icmp(INT_ idef, INT_ *index, INT_ icmp);

// Single-valued fields: lookup as above; 0, 1800, 1801.
[[nodiscard]] int dgeom_def_get_eff(INT_ idef, INT_ *index, INT_ *eff);
[[nodiscard]] int dgeom_def_set_eff(INT_ idef, INT_ *index); // stores 1
[[nodiscard]] int dgeom_def_get_ibc(INT_ idef, INT_ *index, INT_ *ibc);
[[nodiscard]] int dgeom_def_set_ibc(INT_ idef, INT_ *index, INT_ ibc);
[[nodiscard]] int dgeom_def_get_icmp(INT_ idef, INT_ *index, INT_ *icmp);
// The body of a CAD face (1, 2, ... in the order of the model's bodies) and
// the face's number among that body's faces, for messages that name the
// face as the user knows it; 0 and 0 unless the kernel adaptor set them.
[[nodiscard]] int dgeom_def_set_cad_face(INT_ idef, INT_ *index, INT_ body, INT_ face);
[[nodiscard]] int dgeom_def_get_cad_face(INT_ idef, INT_ *index, INT_ *body, INT_ *face);
[[nodiscard]] int dgeom_def_set_idefc(INT_ idef, INT_ *index, INT_ idefc);
[[nodiscard]] int dgeom_def_get_irf(INT_ idef, INT_ *index, INT_ *irf);
[[nodiscard]] int dgeom_def_set_irf(INT_ idef, INT_ *index, INT_ irf); // 1 if above 0, else 0
[[nodiscard]] int dgeom_def_get_itype(INT_ idef, INT_ *index, INT_ *itype);
[[nodiscard]] int dgeom_def_get_jdef(INT_ idef, INT_ *index, INT_ *jdef);
[[nodiscard]] int dgeom_def_set_jdef(INT_ idef, INT_ *index, INT_ jdef);
[[nodiscard]] int dgeom_def_get_mier(INT_ idef, INT_ *index, INT_ *mier);
[[nodiscard]] int dgeom_def_set_mier(INT_ idef, INT_ *index, INT_ mier); // clamped to -1..2
[[nodiscard]] int dgeom_def_get_mquad(INT_ idef, INT_ *index, INT_ *mquad);
[[nodiscard]] int dgeom_def_set_mquad(INT_ idef, INT_ *index, INT_ mquad); // 1 if above 0, else 0
[[nodiscard]] int dgeom_def_get_m_uv_type(INT_ idef, INT_ *index, INT_ *m_uv_type);
[[nodiscard]] int dgeom_def_set_m_uv_type(INT_ idef, INT_ *index, INT_ m_uv_type);
[[nodiscard]] int dgeom_def_get_status(INT_ idef, INT_ *index, INT_ *status);
[[nodiscard]] int dgeom_def_set_status(INT_ idef, INT_ *index, INT_ status);
[[nodiscard]] int dgeom_def_get_zone(INT_ idef, INT_ *index, INT_ *zone);
[[nodiscard]] int dgeom_def_set_zone(INT_ idef, INT_ *index, INT_ zone);
[[nodiscard]] int dgeom_def_get_cpu_time(INT_ idef, INT_ *index, double *cpu_time);
[[nodiscard]] int dgeom_def_set_cpu_time(INT_ idef, INT_ *index, double cpu_time);
[[nodiscard]] int dgeom_def_get_erw(INT_ idef, INT_ *index, double *erw);
[[nodiscard]] int dgeom_def_set_erw(INT_ idef, INT_ *index, double erw);
[[nodiscard]] int dgeom_def_get_sf(INT_ idef, INT_ *index, double *sf);
[[nodiscard]] int dgeom_def_set_sf(INT_ idef, INT_ *index, double sf);
// Bounding box: largest x, y, z first, smallest second.
[[nodiscard]] int dgeom_def_get_max_min_x(INT_ idef, INT_ *index, double *max_x, double *min_x);
[[nodiscard]] int dgeom_def_set_max_min_x(INT_ idef, INT_ *index, const double *max_x, const double *min_x);
// Linked ids (0-based list); the setter frees the old list and takes the new.
[[nodiscard]] int dgeom_def_get_idef2idef(INT_ idef, INT_ *index, INT_ *nidef2idef, INT_ **idef2idef);
[[nodiscard]] int dgeom_def_set_idef2idef(INT_ idef, INT_ *index, INT_ nidef2idef, INT_ *idef2idef);
// High-order geometry; the setter frees the old data and takes the new.
[[nodiscard]] int dgeom_def_get_geom(INT_ idef, INT_ *index, INT_ *geom, double **geom_data);
[[nodiscard]] int dgeom_def_set_geom(INT_ idef, INT_ *index, INT_ geom, double *geom_data);
// Curvature data; the setter frees the old data and takes the new.
[[nodiscard]] int dgeom_def_get_curv(INT_ idef, INT_ *index, double **curv);
[[nodiscard]] int dgeom_def_set_curv(INT_ idef, INT_ *index, double *curv);
[[nodiscard]] int dgeom_def_get_dim(INT_ idef, INT_ *index, INT_ *nbedge, INT_ *nbface, INT_ *nnode);
[[nodiscard]] int dgeom_def_get_gen_dim(INT_ idef, INT_ *index, INT_ *nbedge_gen, INT_ *nbface_gen,
                                        INT_ *nnode_gen);

// ---------------------------------------------------------------------------
// Grid sets of a definition (lookup as above: 1800, 1801)
// ---------------------------------------------------------------------------

// The surface's boundary edges (owned by the record).
[[nodiscard]] int dgeom_def_get_inibe(INT_ idef, INT_ *index, INT_ *nbedge, INT_ **idibe, INT_ **inibe);
// Installs or resizes the surface set. Types 3, 4: the record's own arrays are
// resized (new face ids 0) and handed back for filling. Types 1, 2: the record
// takes the caller's arrays (type 1 releases its data first, so they must be
// new); a null idibf is replaced by a zeroed one handed back. nbedge 0 keeps
// the edges. Discards derived data. 0, 101800.
[[nodiscard]] int dgeom_def_reset(INT_ idef, INT_ *index, INT_ nbedge, INT_ nbface, INT_ nnode, INT_ **idibe,
                                  INT_ **inibe, INT_ **inibf, INT_ **idibf, double **u, double **x);
// Replaces the surface set by the given arrays (the record takes them; the old
// ones are freed; a null u gets a new unfilled array) and records the same
// arrays as the generated grid. 0, 101808, 101818.
[[nodiscard]] int dgeom_def_replace(INT_ idef, INT_ *index, INT_ nbedge, INT_ nbface, INT_ nnode,
                                    INT_ *idefibf, INT_ *idibe, INT_ *inibe, INT_ *inibf, INT_ *idibf,
                                    double *u, double *x);
// Records the generated grid: types 1, 4 alias the surface set (arguments
// unused); others release the old generated grid and take the arrays (a null
// idibf gets a zeroed one). 0, 101818.
[[nodiscard]] int dgeom_def_set_gen(INT_ idef, INT_ *index, INT_ nbedge, INT_ nbface, INT_ nnode,
                                    INT_ *idefibf, INT_ *idibe, INT_ *inibe, INT_ *inibf, INT_ *idibf,
                                    double *u, double *x);
[[nodiscard]] int dgeom_def_get_gen(INT_ idef, INT_ *index, INT_ *nbedge_gen, INT_ *nbface_gen,
                                    INT_ *nnode_gen, INT_ **idefibf, INT_ **idibe, INT_ **inibe, INT_ **inibf,
                                    INT_ **idibf, double **u, double **x);
// Forgets the generated grid (types 2, 3 free it); nbedge_gen is kept.
[[nodiscard]] int dgeom_def_free_gen(INT_ idef, INT_ *index);
// Types 1, 2: copies n points (1-based) into x_gen 1..n. Types 3, 4: nothing.
[[nodiscard]] int dgeom_def_reset_bedge_x(INT_ idef, INT_ *index, INT_ n, const double *x);
// Boundary-generation set: releases the old arrays, takes the new ones.
[[nodiscard]] int dgeom_def_set_bgen(INT_ idef, INT_ *index, INT_ nbgen, INT_ *idibe_bgen, INT_ *inibe_bgen,
                                     double *u_bgen);
// Resizes the caller's arrays to n + 1 entries and stores them (shared with
// the caller). 0, 101813.
[[nodiscard]] int dgeom_def_alloc_bgen(INT_ idef, INT_ *index, INT_ nbgen, INT_ **idibe_bgen,
                                       INT_ **inibe_bgen, double **u_bgen);
// Copies the set into the caller's arrays (resized; the id array only when
// the record has ids). 0, 101814.
[[nodiscard]] int dgeom_def_copy_bgen(INT_ idef, INT_ *index, INT_ *nbgen, INT_ **idibe_bgen,
                                      INT_ **inibe_bgen, double **u_bgen);
[[nodiscard]] int dgeom_def_free_bgen(INT_ idef, INT_ *index);
// Stores the background set (the previous arrays are the caller's to free).
// ds null with data given: a zeroed ds is allocated. 0, 101825.
[[nodiscard]] int dgeom_def_set_bg(INT_ idef, INT_ *index, INT_ nbface_bg, INT_ nnode_bg, INT_ *inibf_bg,
                                   double *ds_bg, void *bg_data, double *u_bg, double *x_bg);
[[nodiscard]] int dgeom_def_get_bg(INT_ idef, INT_ *index, INT_ *nbface_bg, INT_ *nnode_bg, INT_ **inibf_bg,
                                   double **ds_bg, void **bg_data, double **u_bg, double **x_bg);
// Background set of the whole geometry (record 0, no lookup). 0, 1800.
[[nodiscard]] int dgeom_def_set_bg_go(INT_ nbface_bg, INT_ nnode_bg, INT_ *inibf_bg, INT_ *idefibf_bg,
                                      INT_ *bg_mark, INT_ *jbfibf_bg, double *ds_bg, void *bg_data,
                                      double *x_bg);
// Record 0's background set (flag 1) or, without one, its surface (flag 0,
// no mark); ds_bg and bg_data of record 0 in both cases. 0, 1800.
[[nodiscard]] int dgeom_def_get_bg_go(INT_ *set, INT_ *nbface, INT_ *nnode, INT_ **inibf, INT_ **idefibf,
                                      INT_ **bg_mark, INT_ **jbfibf, double **ds_bg, void **bg_data,
                                      double **x);
// Copy of the composite face map into *jbfibf (previous copy freed). Types 1,
// 2: no copy. 0, 1805, 101817.
[[nodiscard]] int dgeom_def_get_jbfibf(INT_ idef, INT_ *index, INT_ **jbfibf);
// Resizes the caller's array to n + 1 reals and stores it as ds. 0, 101819.
[[nodiscard]] int dgeom_def_alloc_ds(INT_ idef, INT_ *index, INT_ n, double **ds);
[[nodiscard]] int dgeom_def_get_ds(INT_ idef, INT_ *index, double **ds);
// Discards the derived data (dx, bins, work data) after the surface changed.
[[nodiscard]] int dgeom_def_mod(INT_ idef, INT_ *index);
[[nodiscard]] int dgeom_def_mod_nnode(INT_ idef, INT_ *index, INT_ nnode);
// Search pass: *pass in is the caller's last stamp (0 for none), out the
// counter to use; markers are cleared when it wraps at nbface. 0, 101803.
[[nodiscard]] int dgeom_def_set_msrch(INT_ idef, INT_ *index, INT_ *pass, INT_ **msrch_mark);
[[nodiscard]] int dgeom_def_free_msrch(INT_ idef, INT_ *index);

// ---------------------------------------------------------------------------
// Discrete surface input
// ---------------------------------------------------------------------------

// Stores the triangulation (the record takes the arrays; the previous input
// is the caller's to have released); a null ibcibf becomes all -1. Rebuilds
// the id list. 0, 1860 (a negative count, no faces array, or a node number
// outside 1..nnode: nothing is stored, the arrays stay the caller's), 101820,
// 101807, 101822.
[[nodiscard]] int dgeom_set_disc_def_data(INT_ nbface, INT_ nnode, INT_ *ibcibf, INT_ *idibf, INT_ *inibf,
                                          double *x);
// Rebuilds the ascending list of distinct ids. 0, 101822.
[[nodiscard]] int dgeom_set_id_list_disc_def();
// Derives the per-face BC flags from the definitions once per stored input.
[[nodiscard]] int dgeom_set_disc_def_ibcibf();
// The input (owned by the record), BC flags derived first.
[[nodiscard]] int dgeom_get_disc_def_data(INT_ *nbface, INT_ *nnode, INT_ **ibcibf, INT_ **idibf,
                                          INT_ **inibf, double **x);
[[nodiscard]] int dgeom_get_disc_def_idibf(INT_ *nbface, INT_ **idibf);
[[nodiscard]] int dgeom_get_id_list_disc_def(INT_ *nid, INT_ **id_list);
// The faces of one surface id as a surface of their own, nodes renumbered;
// every output array is new and the caller's (u,v unfilled). On failure all
// outputs are zero or null. 0, the extraction's error, 101821.
[[nodiscard]] int dgeom_get_disc_def_data_idef(INT_ idef, INT_ *nbface, INT_ *nnode, INT_ **inibf, double **u,
                                               double **x);

#endif
