// Hook slots through which the volume mesher reaches the interior-core
// (hexahedral core) mesher, which it does not link.
//
// Four process-wide slots, empty at load, filled by the volume plug-in and
// never cleared by the mesher: the core generator, the extraction of one gap
// group's surface, the glue of two grids and the core's parameter table. A
// second registration replaces the first; null empties a slot. While a slot
// is empty the table forwarder answers 0 (the table is then simply absent)
// and the others report and return MOLV3_FYX3_NOT_REGISTERED.
#ifndef MOLV3_FYX3_H
#define MOLV3_FYX3_H

#include "ug.h"
#include "ug_param.h"

// Error of an interior-core request with no core mesher registered.
inline constexpr int MOLV3_FYX3_NOT_REGISTERED = 128;

// The core generator: mmsg; by address nbface, ngroup, nnode, nquad, the two
// search-grid counts, the core tria, hexahedron, node and quad counts; the
// caller's surface arrays ibcibf, idibf, the per-face work array, the gap
// group per face, inibf, iniq, iqibf, irfibf; the search grid's neighbours and
// elements (consumed); the core's quad IDs, tria IDs, tria source quads,
// trias, hexahedra, quads (new, the caller's); the per-node real array, x,
// the search coordinates (consumed), the core coordinates (new); parameters.
using MOLV3_FYX3_Mesh_Generator = int (*)(INT_ mmsg, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad,
                                          INT_ *nelem_srch, INT_ *nelem_srch_dom, INT_ *nbface_core,
                                          INT_ *nhex, INT_ *nnode_core, INT_ *nquad_core, INT_ **ibcibf,
                                          INT_ **idibf, INT_ **iwrkbf, INT_ **igrpbf, INT_ **inibf,
                                          INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ieliel_srch,
                                          INT_ **iniel_srch, INT_ **idq, INT_ **idt, INT_ **iqt,
                                          INT_ **inibfc, INT_ **inielc8, INT_ **iniqc, double **rnode,
                                          double **x, double **x_srch, double **xc, UG_Param_Struct *param);

// One gap group cut out of the gap-region surface: group; tria, node, quad
// and split-record counts; the four output counts by address; per-face
// arrays 1 and 2, the group per face, trias, quads, split records, per-face
// arrays 3 and 4, the per-quad split index; their outputs by address; the two
// per-node real arrays and coordinates and their outputs by address.
using MOLV3_FYX3_Extract_Surf = int (*)(INT_ igrp, INT_ nbface, INT_ nnode, INT_ nquad, INT_ nsplit,
                                        INT_ *nbface_g, INT_ *nnode_g, INT_ *nquad_g, INT_ *nsplit_g,
                                        INT_ *iaibf1, INT_ *iaibf2, INT_ *igrpbf, INT_ *inibf, INT_ *iniq,
                                        INT_ *isplit, INT_ *iaibf3, INT_ *iaibf4, INT_ *iqsplit,
                                        INT_ **iaibf1_g, INT_ **iaibf2_g, INT_ **inibf_g, INT_ **iniq_g,
                                        INT_ **isplit_g, INT_ **iaibf3_g, INT_ **iaibf4_g, INT_ **iqsplit_g,
                                        double *rnode1, double *rnode2, double *x, double **rnode1_g,
                                        double **rnode2_g, double **x_g);

// Appends grid B to grid A (A receives the combined grid): free flag, match
// mode, mmsg, split mode; A's tria, node counts, combined boundary node count
// (out), A's quad count; oct-tree factor, tolerance; A's tet, pyramid, prism,
// hex counts; growth step; A's split count and capacity; B's tria, node,
// quad, tet, pyramid, prism, hex and split counts; nodes per oct-tree bin;
// A's per-face arrays 1-4, trias, quads, tets, pyramids, prisms, hexes,
// per-quad hex, face, split index, per-split hex, face, records; the same of
// B; A's two per-node real arrays and coordinates; the same of B.
using MOLV3_FYX3_Glue = int (*)(
    INT_ free_flag, INT_ match_mode, INT_ mmsg, INT_ split_mode, INT_ *nbface_a, INT_ *nnode_a, INT_ *nnodeb,
    INT_ *nquad_a, double bdfmchk, double tol, INT_ *nelem_a, INT_ *nelemc5_a, INT_ *nelemc6_a,
    INT_ *nelemc8_a, INT_ nmnrealloc, INT_ *nsplit_a, INT_ *msplit_a, INT_ *nbface_b, INT_ *nnode_b,
    INT_ *nquad_b, INT_ *nelem_b, INT_ *nelemc5_b, INT_ *nelemc6_b, INT_ *nelemc8_b, INT_ *nsplit_b,
    INT_ nnpbchk, INT_ **iaibf1_a, INT_ **iaibf2_a, INT_ **iaibf3_a, INT_ **iaibf4_a, INT_ **inibf_a,
    INT_ **iniq_a, INT_ **iniel_a, INT_ **inielc5_a, INT_ **inielc6_a, INT_ **inielc8_a, INT_ **iqhex_a,
    INT_ **iqface_a, INT_ **iqsplit_a, INT_ **ishex_a, INT_ **isface_a, INT_ **isplit_a, INT_ **iaibf1_b,
    INT_ **iaibf2_b, INT_ **iaibf3_b, INT_ **iaibf4_b, INT_ **inibf_b, INT_ **iniq_b, INT_ **iniel_b,
    INT_ **inielc5_b, INT_ **inielc6_b, INT_ **inielc8_b, INT_ **iqhex_b, INT_ **iqface_b, INT_ **iqsplit_b,
    INT_ **ishex_b, INT_ **isface_b, INT_ **isplit_b, double **rnode1_a, double **rnode2_a, double **x_a,
    double **rnode1_b, double **rnode2_b, double **x_b);

// The core's parameter table: defines its entries in param.
using MOLV3_FYX3_Initialize_Param = int (*)(UG_Param_Struct *param);

void molv3_fyx3_register_mesh_generator(MOLV3_FYX3_Mesh_Generator function);
void molv3_fyx3_register_extract_surf(MOLV3_FYX3_Extract_Surf function);
void molv3_fyx3_register_glue(MOLV3_FYX3_Glue function);
void molv3_fyx3_register_initialize_param(MOLV3_FYX3_Initialize_Param function);

// 1 when all four slots are filled, else 0.
INT_ molv3_fyx3_check();

// Forwarders with the arguments of their slots: the slot's answer, or, while
// it is empty, the line "*** ERROR 128 : interior core requested but no
// interior-core mesher is registered ***" and 128, no argument touched.
[[nodiscard]] int molv3_fyx3_mesh_generator(INT_ mmsg, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad,
                                            INT_ *nelem_srch, INT_ *nelem_srch_dom, INT_ *nbface_core,
                                            INT_ *nhex, INT_ *nnode_core, INT_ *nquad_core, INT_ **ibcibf,
                                            INT_ **idibf, INT_ **iwrkbf, INT_ **igrpbf, INT_ **inibf,
                                            INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ieliel_srch,
                                            INT_ **iniel_srch, INT_ **idq, INT_ **idt, INT_ **iqt,
                                            INT_ **inibfc, INT_ **inielc8, INT_ **iniqc, double **rnode,
                                            double **x, double **x_srch, double **xc, UG_Param_Struct *param);
[[nodiscard]] int molv3_fyx3_extract_surf(INT_ igrp, INT_ nbface, INT_ nnode, INT_ nquad, INT_ nsplit,
                                          INT_ *nbface_g, INT_ *nnode_g, INT_ *nquad_g, INT_ *nsplit_g,
                                          INT_ *iaibf1, INT_ *iaibf2, INT_ *igrpbf, INT_ *inibf, INT_ *iniq,
                                          INT_ *isplit, INT_ *iaibf3, INT_ *iaibf4, INT_ *iqsplit,
                                          INT_ **iaibf1_g, INT_ **iaibf2_g, INT_ **inibf_g, INT_ **iniq_g,
                                          INT_ **isplit_g, INT_ **iaibf3_g, INT_ **iaibf4_g, INT_ **iqsplit_g,
                                          double *rnode1, double *rnode2, double *x, double **rnode1_g,
                                          double **rnode2_g, double **x_g);
[[nodiscard]] int molv3_fyx3_glue(
    INT_ free_flag, INT_ match_mode, INT_ mmsg, INT_ split_mode, INT_ *nbface_a, INT_ *nnode_a, INT_ *nnodeb,
    INT_ *nquad_a, double bdfmchk, double tol, INT_ *nelem_a, INT_ *nelemc5_a, INT_ *nelemc6_a,
    INT_ *nelemc8_a, INT_ nmnrealloc, INT_ *nsplit_a, INT_ *msplit_a, INT_ *nbface_b, INT_ *nnode_b,
    INT_ *nquad_b, INT_ *nelem_b, INT_ *nelemc5_b, INT_ *nelemc6_b, INT_ *nelemc8_b, INT_ *nsplit_b,
    INT_ nnpbchk, INT_ **iaibf1_a, INT_ **iaibf2_a, INT_ **iaibf3_a, INT_ **iaibf4_a, INT_ **inibf_a,
    INT_ **iniq_a, INT_ **iniel_a, INT_ **inielc5_a, INT_ **inielc6_a, INT_ **inielc8_a, INT_ **iqhex_a,
    INT_ **iqface_a, INT_ **iqsplit_a, INT_ **ishex_a, INT_ **isface_a, INT_ **isplit_a, INT_ **iaibf1_b,
    INT_ **iaibf2_b, INT_ **iaibf3_b, INT_ **iaibf4_b, INT_ **inibf_b, INT_ **iniq_b, INT_ **iniel_b,
    INT_ **inielc5_b, INT_ **inielc6_b, INT_ **inielc8_b, INT_ **iqhex_b, INT_ **iqface_b, INT_ **iqsplit_b,
    INT_ **ishex_b, INT_ **isface_b, INT_ **isplit_b, double **rnode1_a, double **rnode2_a, double **x_a,
    double **rnode1_b, double **rnode2_b, double **x_b);
// Empty slot: 0 and no entries defined.
[[nodiscard]] int molv3_fyx3_initialize_param(UG_Param_Struct *param);

#endif
