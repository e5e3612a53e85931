// FYX3, the interior hex core of the volume mesher.
//
// The core fills the inside of the domain with axis-aligned cubes: a base
// lattice over the box of the boundary surface, refined in levels (each
// halves the cell) where the spacing field asks for finer cells, with every
// hexahedron kept a gap away from the boundary. It returns the core (nodes,
// hexahedra, its surface as quads and trias; faces of coarse hexahedra that
// meet four finer ones go to the split-face store of ru3_vgrid.h) and the
// gap-region surface: the input surface followed by the core-surface trias,
// each face tagged with its gap group. The volume mesher fills each group
// with tetrahedra (fyx3_extract_surf gives the group's closed surface) and
// joins the pieces with fyx3_glue.
//
// The steps of the core: the base lattice and its gap flags, the refinement
// levels, core cells that meet the rest only along an edge or at a vertex
// taken out so that the core surface is a manifold, the mesh of each level,
// the levels glued with their split faces, and the core-surface quads split
// into trias around hanging nodes. Then the gap-region surface with its gap
// groups, the extraction of one group and the glue of two grids. Beside them:
// the parameter table (fyx3_initialize_param) and the debug grid files. The
// volume mesher reaches all of it through its four core slots
// (molv3_fyx3.h); the tests run its "-fyx" road end to end with the core in
// the slots (cube, sphere and a thin wing in a box, graded and "-fyx1"), and
// the benchmark fyx3_core_bench (sphere in a box) gives hexahedra per second,
// the time and page faults of each step, and a hash of the grids on stderr.
//
// All arrays are 1-based (entry 0 allocated and unused) and taken from the
// counted allocator of ug.h; arrays passed by address may be replaced and
// the new pointer is written back. Statuses: 0 or an error number already
// reported with ug_error_message: 2500 (invalid core length scales), 2501
// (a core surface that cannot be closed), 1025xx (allocation), and the
// errors of the spacing field, the bins and the incidence lists passed up
// unchanged.
//
// Process-wide state: the message statics of fyx3_message (banner printed,
// previous step, last value pair) and the call counters of the debug file
// writers (fyx3_write_ugrid_file0/1); both live for the process.
#ifndef FYX3_H
#define FYX3_H

#include "ug.h"
#include "ug_param.h"

// Invalid core length scales (df_ic_min, df_ic_max or the background).
inline constexpr int FYX3_ERROR_LENGTH_SCALES = 2500;
// The core surface's trias cannot be fanned closed around the finer nodes
// on their open edges in the passes allowed.
inline constexpr int FYX3_ERROR_CORE_SURFACE_OPEN = 2501;

// Builds the core. Arguments, in order: mmsg (-1 banner and one summary
// line, 0 silent, 1 or 2 progress); by address the boundary tria count (out:
// the gap-region surface's), the gap group count (out), the gap-region
// node count (out), the boundary quad count (unchanged), the search grid's
// element count and domain element count (both cleared on return), and the
// core's tria, hexahedron, node and quad counts (out); the caller's
// surface arrays ibcibf, idibf, iwrkbf (resized, all 0 on return), igrpbf
// (gap group per face: input trias, core trias, input quads), inibf, iniq,
// iqibf, irfibf; the search grid's neighbours (built when null) and
// connectivity, consumed (freed, set to null); the new core arrays idq
// (quad IDs), idt, iqt (tria IDs and source quads), inibfc (trias),
// inielc8 (hexahedra), iniqc (quads); the per-node real array (may be null)
// and coordinates of the surface; the search coordinates (consumed); the
// core coordinates (new); the parameter registry. The spacing field must be
// a background grid (dftr3_bg_eval_get_data). On failure the outputs stay
// null or 0, the surface arrays stay valid and the search grid is freed.
[[nodiscard]] int fyx3_mesh_generator(INT_ mmsg, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad,
                                      INT_ *nelem_srch, INT_ *nelem_srch_dom, INT_ *nbface_core, INT_ *nhex,
                                      INT_ *nnode_core, INT_ *nquad_core, INT_ **ibcibf, INT_ **idibf,
                                      INT_ **iwrkbf, INT_ **igrpbf, INT_ **inibf, INT_ **iniq, INT_ **iqibf,
                                      INT_ **irfibf, INT_ **ieliel_srch, INT_ **iniel_srch, INT_ **idq,
                                      INT_ **idt, INT_ **iqt, INT_ **inibfc, INT_ **inielc8, INT_ **iniqc,
                                      double **rnode, double **x, double **x_srch, double **xc,
                                      UG_Param_Struct *param);

// Defines the core's 17 parameters ("-fyx", "-fyx1", m_fyx, mw_fyx, ...,
// gtol_ic) in param and sets their defaults. 0 or the first definition
// error.
[[nodiscard]] int fyx3_initialize_param(UG_Param_Struct *param);

// Cuts gap group igrp out of the gap-region surface: its trias, then its
// quads (group entries nbface + quad), their per-face arrays 1 and 2 (3 and
// 4 for trias; quads get 0), split records of its quads renumbered 1, 2, ...
// (all nine entries, corners included), nodes renumbered 1..n in increasing
// old order with coordinates and per-node reals. Outputs are allocated here
// and become the caller's; a null optional input gives a null output.
// Returns 0, 102507 or 102508 (outputs then null, counts 0).
[[nodiscard]] int fyx3_extract_surf(INT_ igrp, INT_ nbface, INT_ nnode, INT_ nquad, INT_ nsplit,
                                    INT_ *nbface_g, INT_ *nnode_g, INT_ *nquad_g, INT_ *nsplit_g,
                                    INT_ *iaibf1, INT_ *iaibf2, INT_ *igrpbf, INT_ *inibf, INT_ *iniq,
                                    INT_ *isplit, INT_ *iaibf3, INT_ *iaibf4, INT_ *iqsplit, INT_ **iaibf1_g,
                                    INT_ **iaibf2_g, INT_ **inibf_g, INT_ **iniq_g, INT_ **isplit_g,
                                    INT_ **iaibf3_g, INT_ **iaibf4_g, INT_ **iqsplit_g, double *rnode1,
                                    double *rnode2, double *x, double **rnode1_g, double **rnode2_g,
                                    double **x_g);

// Appends grid B to grid A, merges the boundary nodes the two share (within
// tol x the local spacing; match mode 1 keeps A's numbers and coordinates,
// 2 B's), removes boundary faces present in both and renumbers so that
// boundary nodes come first. Split mode 1 also finds A's quads that meet
// four finer B quads (removed, recorded as split records) or some of them
// (kept, recorded with zeros for the missing nodes); B quads two or more
// levels finer that tile a removed quad go with it, and a piece of it that no
// B quad covers stays as a quad of A's hexahedron face. The argument list
// is that of MOLV3_FYX3_Glue (molv3_fyx3.h). A's arrays all grow before any of
// A's counts changes: a failure (102509, 102510, or an error of the bins or
// incidence lists) leaves A's counts and contents as they came. With the
// free flag B's arrays are freed and its counts cleared on success.
[[nodiscard]] int fyx3_glue(INT_ free_flag, INT_ match_mode, INT_ mmsg, INT_ split_mode, INT_ *nbface_a,
                            INT_ *nnode_a, INT_ *nnodeb, INT_ *nquad_a, double bdfmchk, double tol,
                            INT_ *nelem_a, INT_ *nelemc5_a, INT_ *nelemc6_a, INT_ *nelemc8_a, INT_ nmnrealloc,
                            INT_ *nsplit_a, INT_ *msplit_a, INT_ *nbface_b, INT_ *nnode_b, INT_ *nquad_b,
                            INT_ *nelem_b, INT_ *nelemc5_b, INT_ *nelemc6_b, INT_ *nelemc8_b, INT_ *nsplit_b,
                            INT_ nnpbchk, INT_ **iaibf1_a, INT_ **iaibf2_a, INT_ **iaibf3_a, INT_ **iaibf4_a,
                            INT_ **inibf_a, INT_ **iniq_a, INT_ **iniel_a, INT_ **inielc5_a, INT_ **inielc6_a,
                            INT_ **inielc8_a, INT_ **iqhex_a, INT_ **iqface_a, INT_ **iqsplit_a,
                            INT_ **ishex_a, INT_ **isface_a, INT_ **isplit_a, INT_ **iaibf1_b,
                            INT_ **iaibf2_b, INT_ **iaibf3_b, INT_ **iaibf4_b, INT_ **inibf_b, INT_ **iniq_b,
                            INT_ **iniel_b, INT_ **inielc5_b, INT_ **inielc6_b, INT_ **inielc8_b,
                            INT_ **iqhex_b, INT_ **iqface_b, INT_ **iqsplit_b, INT_ **ishex_b,
                            INT_ **isface_b, INT_ **isplit_b, double **rnode1_a, double **rnode2_a,
                            double **x_a, double **rnode1_b, double **rnode2_b, double **x_b);

// Version texts, each copied into its buffer (at least 41 characters) and
// cut at 40.
void fyx3_version(char *compile_date, char *compile_os, char *version_date, char *version_number);

#endif
