// Surface mesher over a whole geometry: set-up of the surface definitions of
// the geometry database from discrete (triangulated) or CAD input, their
// build (parameterisation, boundary data), generation over all definitions
// and the driver with its zone loop.
//
// The state lives in the geometry database (dgeom.h: definitions, zone
// count, geometry status), in the line/surface layer (surfgen.h), in the CAD
// hook slots (molv4_cad.h) and in the caller's parameter table. Definition
// slots run from 1 to ndef - 1 (dgeom_get_ndef); slot 0 holds the glue-only
// composite of the whole geometry.
//
// Status: 0, or an error number reported once through ug_error_message and
// returned up unchanged.
#ifndef MOLV4_GEOM_H
#define MOLV4_GEOM_H

#include "ug.h"

#include <algorithm>

struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

// Sets up the surface definitions (mode 0) or sets up and generates them
// (mode > 0), zone by zone when the geometry has several zones.
[[nodiscard]] int molv4_setup_and_grid_gen(INT_ mode, UG_Param_Struct *param);
// One set-up-and-generation run of the current zone; *nzone in/out, izone
// -1 on the first run.
[[nodiscard]] int molv4_setup_and_grid_gen_(INT_ mode, INT_ *nzone, INT_ izone, UG_Param_Struct *param);
// Releases the spacing evaluators, the CAD data (cleanup hook), the geometry
// database and the line/curvature layers with the flag; flag >= 0 also
// removes the temporary files and the database record itself.
void molv4_free_all(INT_ flag);

// ---------------------------------------------------------------------------
// Generation over the definitions
// ---------------------------------------------------------------------------

// One pass (1 plain, 2 curvature, 3 proximity) over every active definition.
[[nodiscard]] int molv4_grid_gen(INT_ message_flag, INT_ pass, UG_Param_Struct *param);
// After the last pass: mends the generated grid of every CAD definition
// closing to a point that holds trias turned over on its face
// (molv4_face_mend_turned_over) and glues the composite definition 0 again
// when one changed. The passes before the last are left alone: they only give
// the spacing of the next. 0 or the first error.
[[nodiscard]] int molv4_grid_mend(INT_ message_flag, UG_Param_Struct *param);
// The definitions the process map gives to process iproc (all with a null
// map).
[[nodiscard]] int molv4_grid_gen_i(INT_ message_flag, INT_ iproc, INT_ pass, INT_ *proc_map,
                                   UG_Param_Struct *param);
// One definition: mode 2 regular generation (stored as its generated mesh,
// status 2), mode 1 the approximation mesh of a CAD face inside a standard
// composite (stored as its own surface). *index -1 asks for a lookup. The
// parameters "mpp", "mquad", "mier4" and "mdf" are restored on every path.
// 102004, 102005, 102006 on allocation failure, or a callee's error.
[[nodiscard]] int molv4_grid_gen_idef(INT_ idef, INT_ *index, INT_ itype, INT_ itypec, INT_ message_flag,
                                      INT_ mode, INT_ pass, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Definition build and status
// ---------------------------------------------------------------------------

// Builds every definition of status 0 (uv parameterisation, boundary data,
// composites) and marks types 1 to 3 built (status 1). 2001 for
// inconsistent composite references.
[[nodiscard]] int molv4_geom_def(INT_ message_flag, UG_Param_Struct *param);
// -1 inconsistent (the definitions involved deactivated, lines printed), 0
// consistent, or a positive database error.
[[nodiscard]] int molv4_geom_def_check();
[[nodiscard]] int molv4_geom_def_idef(INT_ idef, INT_ itype, INT_ m_uv_type, INT_ message_flag,
                                      UG_Param_Struct *param);
// Largest status of all definitions, at least 0.
INT_ molv4_geom_def_get_status();
// Every status above level becomes level.
[[nodiscard]] int molv4_geom_def_reset(INT_ level);
[[nodiscard]] int molv4_geom_def_reset_idef(INT_ idef, INT_ level);
// Status 0 for idef (-1 to deactivate it); every other positive status 0.
[[nodiscard]] int molv4_geom_def_activate_idef(INT_ idef);
[[nodiscard]] int molv4_geom_def_deactivate_idef(INT_ idef);
// Copy of one definition's surface mesh (types 1, 4: its surface; 2, 3: its
// generated mesh). quad_flag 0 joins tria pairs into quads (trias first in
// the per-face arrays, then quads). Every array is new and the caller's;
// on failure all are null and the counts 0. 1801 unknown id, 102002,
// 102003.
[[nodiscard]] int molv4_get_def(INT_ idef, INT_ quad_flag, INT_ *nbedge, INT_ *nbface, INT_ *nnode,
                                INT_ *nquad, INT_ **ibcibf, INT_ **idibe, INT_ **idefibf, INT_ **inibe,
                                INT_ **inibf, INT_ **iniq, double **u, double **x);
// uv mapping of a discrete definition or standard composite (free-boundary,
// rectangular or projected-plane).
[[nodiscard]] int molv4_uvmap_gen(INT_ idef, INT_ message_flag, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Geometry set-up
// ---------------------------------------------------------------------------

[[nodiscard]] int molv4_geom_setup(INT_ message_flag, UG_Param_Struct *param);
[[nodiscard]] int molv4_discrete_geom_setup(INT_ message_flag, UG_Param_Struct *param);
// "keep_ids" / "rm_ids": 2019 for both, 102021, 102022.
[[nodiscard]] int molv4_discrete_geom_edit(UG_Param_Struct *param);
// "merge_ids" / "merge_sets": 2021, 2022.
[[nodiscard]] int molv4_discrete_geom_merge_ids(UG_Param_Struct *param);
[[nodiscard]] int molv4_discrete_max_min_x(INT_ nbface, const INT_ *idibf, const INT_ *inibf,
                                           const double *x);
[[nodiscard]] int molv4_discrete_idef2idef(INT_ nbface, const INT_ *ibfibf, const INT_ *idibf);
[[nodiscard]] int molv4_discrete_geom_add_ff(INT_ message_flag, UG_Param_Struct *param);
// 2020 when a far-field definition touches one that grows a boundary layer.
[[nodiscard]] int molv4_discrete_check_bc(INT_ message_flag);

// ---------------------------------------------------------------------------
// Bodies, components, far field, spacing
// ---------------------------------------------------------------------------

// Body number (from 1) of each definition record 0..ndef-1 (0: none); with a
// non-zero mode interface surfaces (BC 2, -2, 4) separate bodies. *body_list
// is the caller's (ug_free). 102025, 102026.
[[nodiscard]] int molv4_set_body_list(INT_ mode, INT_ *nbody, INT_ **body_list);
[[nodiscard]] int molv4_set_cmp();
[[nodiscard]] int molv4_set_ff_bc(UG_Param_Struct *param);
[[nodiscard]] int molv4_set_spacing(INT_ message_flag, UG_Param_Struct *param);
// The spacing the set-up gives the far field ("ff_spacing"): its edges are
// spaced at it, and its faces, which the automatic passes leave, take it
// inside. From the box of all definitions and that of the reference (wall)
// definitions (largest and smallest corners, 3 each), the reference length
// and the registry's "ff_cdfr", "max_scale", "min_scale", "sf_global" and
// "ctol"; reads the registry only.
double molv4_ff_spacing(const double *global_max, const double *global_min, const double *ref_max,
                        const double *ref_min, double ref_len, UG_Param_Struct *param);
[[nodiscard]] int molv4_set_edge_data();
// The scale factor the spacing set-up gives a surface of its own factor
// `own`: at least "sf_min", times "sf_global".
inline double molv4_surface_scale(double own, double sf_min, double sf_global)
{
  return sf_global * std::max(own, sf_min);
}
// A surface as the far-field choice and the spacing set-up see it: its body
// (from 1; 0 for none), grid boundary-condition code and box.
struct Molv4BoxedSurface {
  INT_ body = 0, ibc = -1;
  double max[3] = {0.0, 0.0, 0.0}, min[3] = {0.0, 0.0, 0.0};
};
// The automatic far field of bodies 1 to nbody: the first body whose
// surfaces' box is the box of all n surfaces; 0 when none is.
INT_ molv4_enclosing_body(INT_ n, const Molv4BoxedSurface *surfaces, INT_ nbody);
// The reference box of the spacing set-up: that of the surfaces of code -1
// (viscous walls), else of code 1 (walls), else of all; false (boxes left
// as they are) when n is 0.
bool molv4_reference_box(INT_ n, const Molv4BoxedSurface *surfaces, double *ref_max, double *ref_min,
                         double *global_max, double *global_min);

// ---------------------------------------------------------------------------
// Automatic spacing mode
// ---------------------------------------------------------------------------

[[nodiscard]] int molv4_auto_discrete_geom_setup(UG_Param_Struct *param);
[[nodiscard]] int molv4_auto_geom_def_curv();
[[nodiscard]] int molv4_auto_geom_def_high_order(INT_ high_order);
[[nodiscard]] int molv4_auto_mode_check(INT_ message_flag, UG_Param_Struct *param);
[[nodiscard]] int molv4_auto_grid_gen(INT_ message_flag, UG_Param_Struct *param);
// Background spacing from curvature on the surface grid of slot 0, stored as
// slot 0's background spacing and as the spacing along lines. 103006,
// 103007, 103037, 103040, 103041 or a callee's error.
[[nodiscard]] int molv4_auto_bg_gen_curv(INT_ message_flag, UG_Param_Struct *param);
// The spacing b of a point on a line refined for the line's sharpness a
// (the cosine between its surfaces' normals, -1 on an open edge) with
// weight w between the cosine limits c1 (mild) and c2 (sharp): log-linear
// from s_min at c2 to b at c1, b itself at or above c1 or at most s_min;
// the curvature pass refines its lines so, and a caller can price them.
double egen_auto_cerw2df(double a, double b, double w, double c1, double c2, double s_min);
// Background spacing from proximity of components, on a refined copy of
// slot 0's surface grid stored as slot 0's background grid and as the
// spacing along lines. -1 when no spacing has to change (nothing stored),
// else 0 or an error (103000 to 103039, 3000, 3009, 3010, a callee's).
[[nodiscard]] int molv4_auto_bg_gen(INT_ message_flag, UG_Param_Struct *param);
// Whether triangles of different components in slot 0's surface grid (the
// finished grid of the whole geometry) pass through each other: 0 when none
// does (or there is no such grid or a single component), else 2040 with the
// components, the point and the two surfaces reported, or 102045 and the
// bins' errors.
[[nodiscard]] int molv4_check_crossings();
// Before the first pass: every active CAD definition that closes all round
// a point (a sphere's pole, a cone's apex) must, meshed at the smallest
// spacing the sizing may give it (its scale factor times "min_scale" times
// "ref_len_"), lose no more than molv4_chord_loss_limit of its area to its
// trias' chords where its turn about the point is widest; else 2041 naming
// the face (its body and number when the adaptor gave them), where it
// closes, its widest turn, the loss and the spacing that would mesh it. 0,
// 2041, or the lookup's or an evaluation's error.
[[nodiscard]] int molv4_check_turns(UG_Param_Struct *param);
// With "meval_opt" set and "meval_dim" 2: splits slot 0's background grid
// into one background grid per definition (u,v per node) and clears slot
// 0's. 2000 for a definition node with no global match, 102013 to 102017.
[[nodiscard]] int molv4_gen_surf_bg(UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Generation in worker processes (process 0 the caller, 1 .. nproc-1 the
// workers; the shared memory comes from ug_mp_fork_init of the driver)
// ---------------------------------------------------------------------------

// New map (ug_free) of the definition slots 1 .. ndef-1 to processes, by
// weight: in pass 1 the tria counts (doubled for meshing on the surface), in
// later passes the generation times of the previous pass. On a query error
// the map stays turn by turn and the error is returned. 102018.
[[nodiscard]] int molv4_grid_gen_mp_proc_map(INT_ meval_opt, INT_ nproc, INT_ pass, INT_ **proc_map);
// Forks the workers 1 .. nproc-1 (new pipes for the round); each meshes its
// share, sends it and ends with _exit(status), never returning. 2002 when a
// fork fails (no further worker is started), or the pipes' error.
[[nodiscard]] int molv4_grid_gen_mp_slave(INT_ message_flag, INT_ nproc, INT_ parallel_mode, INT_ pass,
                                          INT_ *proc_map, UG_Param_Struct *param);
// Worker iproc: the status of each of its slots and, for status 2, the
// generated mesh and its time. The transfer's error.
[[nodiscard]] int molv4_grid_gen_mp_send_data(INT_ iproc, INT_ message_flag, INT_ parallel_mode,
                                              INT_ *proc_map);
// Parent: every worker's slots into the database, worker by worker, each
// worker reaped after its last block. A worker that ended without sending
// gives 3301 after the line "MOLV4    : Worker process %i ended without
// sending its surface grids (exit status %i)".
[[nodiscard]] int molv4_grid_gen_mp_recv_data(INT_ message_flag, INT_ nproc, INT_ parallel_mode,
                                              INT_ *proc_map);

// ---------------------------------------------------------------------------
// Inspection files (MESH format; names start with the case name, zone -1
// without zones). 0, the writers' errors or an allocation error.
// ---------------------------------------------------------------------------

// "_z<zone>_f<idef>" files of one definition's mesh: uv_kind -1, -2, 2 or 1
// writes the (u, v, 0) file ("_uv_bg", "_uv_bgm", "_uv_m" or "_uv" .mesh) and
// the "U", "V" function file; a non-zero xyz_kind the xyz file ("_bg.mesh"
// when negative). idibf null: every face gets idef. Faces: trias, then
// quads. 102010, 102011, 102012.
[[nodiscard]] int molv4_write_idef(INT_ idef, INT_ message_flag, INT_ uv_kind, INT_ xyz_kind, INT_ nbface,
                                   INT_ nquad, INT_ nnode, const INT_ *idibf, const INT_ *inibf,
                                   const INT_ *iniq, const double *u, const double *x);
// A CAD face sampled on 21 x 21 points of its u,v range: "_def_f<idef>.mesh"
// in xyz and "_def_f<idef>_uvm.mesh" in modified uv; other types write
// nothing.
[[nodiscard]] int molv4_write_uvmod_surf(INT_ idef, INT_ message_flag);
// The glued whole-model surface, tria pairs as quads: "_<izone>.mesh".
[[nodiscard]] int molv4_write_surf_grid_file(INT_ izone);
// Mode 1: "_be_<id>.mesh" and "_be_uv_<id>.mesh" per definition, then the
// whole model "_be.mesh"; another non-zero mode only the whole model.
[[nodiscard]] int molv4_write_surf_grid_file_be(INT_ message_flag, INT_ mode);
// One mesh with face ids that show its boundary edges (molv4_idibf_be):
// "_<name>_<idef>.mesh" (idef 0: "_<name>.mesh") and, with u given,
// "_<name>_uv_<idef>.mesh". 102043.
[[nodiscard]] int molv4_write_surf_grid_file_be_idef(const char *name, INT_ idef, INT_ nedge, INT_ max_idef,
                                                     INT_ message_flag, INT_ nbedge, INT_ nbface, INT_ nnode,
                                                     const INT_ *idibe, const INT_ *idefibf,
                                                     const INT_ *inibe, const INT_ *inibf, const double *u,
                                                     const double *x);

#endif
