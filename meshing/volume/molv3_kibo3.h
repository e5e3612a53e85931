// Hook slots through which the volume mesher reaches the boundary-layer
// mesher, which it does not link.
//
// Six process-wide slots, empty at load, filled by the volume plug-in before
// every run with the boundary-layer mesher's functions and never cleared by
// the mesher. Each slot has a register function (a second registration
// replaces the first; null empties the slot) and a forwarder that answers as
// if nothing were there while the slot is empty.
#ifndef MOLV3_KIBO3_H
#define MOLV3_KIBO3_H

#include "ug.h"
#include "ug_param.h"

// The temporary data the boundary-layer merge reads (process-ID names).
inline constexpr const char *MOLV3_TMP_INIEL = "MOLV3_iniel_Data+";
inline constexpr const char *MOLV3_TMP_INIELC5 = "MOLV3_inielc5_Data+";
inline constexpr const char *MOLV3_TMP_INIELC6 = "MOLV3_inielc6_Data+";
inline constexpr const char *MOLV3_TMP_INIELC8 = "MOLV3_inielc8_Data+";
inline constexpr const char *MOLV3_TMP_X = "MOLV3_x_Data+";

// The boundary-layer grid generator: mmsg, task (1 check, 2 layers, 3
// merge), then by address nnode, nquad, nbface, the layer element count,
// nelemc5, nelemc6, nelemc8, nelem, and the caller's arrays ierribf, ibcibf,
// idibf, iqibf, irfibf, iniq, inibf, inielc5, inielc6, inielc8, iniel, x, ds,
// del (1-based; the generator may free, replace or grow them), then the
// run's parameters. Returns 0 or the error number it reported.
using MOLV3_KIBO3_Grid_Generator = int (*)(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface,
                                           INT_ *Number_of_BL_Vol_Tets, INT_ *nelemc5, INT_ *nelemc6,
                                           INT_ *nelemc8, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf,
                                           INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **iniq,
                                           INT_ **inibf, INT_ **inielc5, INT_ **inielc6, INT_ **inielc8,
                                           INT_ **iniel, double **x, double **ds, double **del,
                                           UG_Param_Struct *param);
// The boundary-layer parameter table: defines its entries in param.
using MOLV3_KIBO3_Initialize_Param = int (*)(UG_Param_Struct *param);
// Surface edges handed over: count, IDs (1-based, one per edge), node pairs
// (1-based, two per edge). The arrays then belong to the edge record.
using MOLV3_KIBO3_Set_Surf_Edge_Data = int (*)(INT_ nbedge, INT_ *idbe, INT_ *inibe);
// As above with a private copy of the edges and of nnode coordinates.
using MOLV3_KIBO3_Set_Surf_Edge_Data_Def = int (*)(INT_ nbedge, INT_ nnode, INT_ *idbe, INT_ *inibe,
                                                   double *x);
// The edge record's current count and arrays.
using MOLV3_KIBO3_Get_Surf_Edge_Data = void (*)(INT_ *nbedge, INT_ **idbe, INT_ **inibe);
// Frees the edge record and the arrays it holds.
using MOLV3_KIBO3_Free_Data = void (*)();

void molv3_kibo3_register_grid_generator(MOLV3_KIBO3_Grid_Generator function);
void molv3_kibo3_register_initialize_param(MOLV3_KIBO3_Initialize_Param function);
void molv3_kibo3_register_be_set_surf_edge_data(MOLV3_KIBO3_Set_Surf_Edge_Data function);
void molv3_kibo3_register_be_set_surf_edge_data_def(MOLV3_KIBO3_Set_Surf_Edge_Data_Def function);
void molv3_kibo3_register_be_get_surf_edge_data(MOLV3_KIBO3_Get_Surf_Edge_Data function);
void molv3_kibo3_register_be_free_data(MOLV3_KIBO3_Free_Data function);

// 1 when the generator and the parameter-table slots are both filled, else 0.
INT_ molv3_kibo3_check();

// Forwarders: the slot's answer, or, while it is empty, 0 without touching
// any argument.
[[nodiscard]] int molv3_kibo3_grid_generator(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface,
                                             INT_ *Number_of_BL_Vol_Tets, INT_ *nelemc5, INT_ *nelemc6,
                                             INT_ *nelemc8, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf,
                                             INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **iniq,
                                             INT_ **inibf, INT_ **inielc5, INT_ **inielc6, INT_ **inielc8,
                                             INT_ **iniel, double **x, double **ds, double **del,
                                             UG_Param_Struct *param);
[[nodiscard]] int molv3_kibo3_initialize_param(UG_Param_Struct *param);
[[nodiscard]] int molv3_kibo3_be_set_surf_edge_data(INT_ nbedge, INT_ *idbe, INT_ *inibe);
[[nodiscard]] int molv3_kibo3_be_set_surf_edge_data_def(INT_ nbedge, INT_ nnode, INT_ *idbe, INT_ *inibe,
                                                        double *x);
// Empty slot: *nbedge = 0, *idbe and *inibe null.
void molv3_kibo3_be_get_surf_edge_data(INT_ *nbedge, INT_ **idbe, INT_ **inibe);
// Empty slot: nothing.
void molv3_kibo3_be_free_data();

#endif
