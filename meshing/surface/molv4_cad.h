// Hook slots through which the surface mesher reaches a CAD model.
//
// The mesher holds no code that knows a CAD kernel. Beyond point evaluation
// (the geometry database's own evaluator slots) everything it needs from CAD
// geometry passes through fourteen process-wide function pointers: taking
// over a model, reading and writing model files, building the surface
// definitions and the edge lines of the model, handing boundary data and
// saving state in multi-zone runs, building kernel tessellations from the
// finished meshes, releasing the CAD data, and the free-boundary uv map of
// discrete surfaces. The kernel adaptor fills all fourteen before a run; the
// mesher and the plug-ins call the dispatchers. A model is an opaque handle
// here (molv4_cad_model): the mesher only passes it between the plug-in and
// the adaptor, which know it as the kernel's object.
//
// Each slot is null until its setter is called; a setter stores its argument
// and replaces any earlier function; a null argument empties the slot. A
// dispatcher passes its arguments through unchanged and returns the hook's
// status unchanged; with an empty slot it reports the slot's error once
// through ug_error_message and returns its number (table below), except the
// cleanup, which then does nothing, and the attribute reset for geometry that
// is not CAD, which returns 0.
//
//   slot                        empty slot
//   auto_cad_geom_setup         2012
//   cad_geom_data_cleanup       nothing happens
//   cad_geom_file_read          2003
//   cad_geom_file_write         2013
//   cad_geom_create_tess        2014
//   cad_geom_reset_attr         2015 ("geom_type" 1 only; 0 otherwise)
//   cad_geom_setup              2016
//   cad_tess_to_dgeom           2017
//   get_mzone_bedge_data        2018
//   merge_mzone_data            2018
//   set_ext_cad_data            2018
//   set_mzone_data              2018
//   set_mzone_edge_data         2018
//   uvmap_gen_uv                2011
//
// The slots live in the library that holds this module; a plug-in that links
// it statically owns its own copy, which goes away with the plug-in.
#ifndef MOLV4_CAD_H
#define MOLV4_CAD_H

#include "ug.h"

// The kernel's model object, never looked into by the mesher.
struct gxObject;
typedef gxObject *molv4_cad_model;

struct UG_Param_Struct;

// Builds the line/surface layer's edge lines and loops of the current model.
typedef int (*molv4_auto_cad_geom_setup_func)();
// Releases the CAD data: -2 at the start of a set-up (the record and the
// model stay valid), 0 at the end of a run (the record is released).
typedef void (*molv4_cad_geom_data_cleanup_func)(INT_ flag);
// Reads a model file; the model handle is stored through model.
typedef int (*molv4_cad_geom_file_read_func)(INT_ message_flag, const char *file_path,
                                             molv4_cad_model *model);
// Writes the model file of the case.
typedef int (*molv4_cad_geom_file_write_func)(INT_ message_flag);
// Builds one kernel tessellation per body from the generated surface meshes.
typedef int (*molv4_cad_geom_create_tess_func)(INT_ message_flag, INT_ mode, INT_ flag);
// Writes the mesher's parameters back onto the model as attributes.
typedef int (*molv4_cad_geom_reset_attr_func)(UG_Param_Struct *param);
// Builds the surface definitions of the model in the geometry database.
typedef int (*molv4_cad_geom_setup_func)(INT_ message_flag, UG_Param_Struct *param);
// Copies the model's existing tessellations into the geometry database.
typedef int (*molv4_cad_tess_to_dgeom_func)();
// Boundary of CAD definition idef in a multi-zone run: boundary-edge count,
// signed CAD edge id and node pair per edge, u,v and x,y,z per node; all
// 1-based, allocated with ug_malloc, owned by the caller afterwards.
typedef int (*molv4_get_mzone_bedge_data_func)(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe,
                                               double **uv, double **xyz);
// Combines the zones' surface meshes into one geometry database.
typedef int (*molv4_merge_mzone_data_func)(INT_ message_flag, INT_ nzone);
// Takes over the kernel model held at *model (creates the CAD data record).
typedef int (*molv4_set_ext_cad_data_func)(molv4_cad_model *model);
// Saves the CAD data of zone izone (from 0) of nzone.
typedef int (*molv4_set_mzone_data_func)(INT_ izone, INT_ nzone);
// Stores the line tessellations of the current zone's edges as edge data;
// a line of an edge shared with an earlier zone takes that zone's points.
typedef int (*molv4_set_mzone_edge_data_func)();
// Free-boundary uv map of a triangulated disc: inibf 3 per face and x 3 per
// node in (1-based); *inibe (boundary edges, oriented with the faces) and *u
// (2 per node) replaced, *work (one per node) replaced; old arrays released
// with ug_free, new ones from ug_malloc; *nbedge set. 0, or a positive error
// of the map (several loops, no boundary, non-manifold, bad input, no
// memory, no convergence).
typedef int (*molv4_uvmap_gen_uv_func)(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe,
                                       INT_ **inibf, double **x, double **u);

// Setters: store the function (null empties the slot).
void molv4_register_auto_cad_geom_setup(molv4_auto_cad_geom_setup_func func);
void molv4_register_cad_geom_data_cleanup(molv4_cad_geom_data_cleanup_func func);
void molv4_register_cad_geom_file_read(molv4_cad_geom_file_read_func func);
void molv4_register_cad_geom_file_write(molv4_cad_geom_file_write_func func);
void molv4_register_cad_geom_create_tess(molv4_cad_geom_create_tess_func func);
void molv4_register_cad_geom_reset_attr(molv4_cad_geom_reset_attr_func func);
void molv4_register_cad_geom_setup(molv4_cad_geom_setup_func func);
void molv4_register_cad_tess_to_dgeom(molv4_cad_tess_to_dgeom_func func);
void molv4_register_get_mzone_bedge_data(molv4_get_mzone_bedge_data_func func);
void molv4_register_merge_mzone_data(molv4_merge_mzone_data_func func);
void molv4_register_set_ext_cad_data(molv4_set_ext_cad_data_func func);
void molv4_register_set_mzone_data(molv4_set_mzone_data_func func);
void molv4_register_set_mzone_edge_data(molv4_set_mzone_edge_data_func func);
void molv4_register_uvmap_gen_uv(molv4_uvmap_gen_uv_func func);

// Dispatchers: the hook's status, or the slot's error with an empty slot.
[[nodiscard]] int molv4_auto_cad_geom_setup();
void molv4_cad_geom_data_cleanup(INT_ flag);
[[nodiscard]] int molv4_cad_geom_file_read(INT_ message_flag, const char *file_path, molv4_cad_model *model);
[[nodiscard]] int molv4_cad_geom_file_write(INT_ message_flag);
[[nodiscard]] int molv4_cad_geom_create_tess(INT_ message_flag, INT_ mode, INT_ flag);
// Calls the hook only when "geom_type" (1 when absent) is 1; 0 otherwise.
[[nodiscard]] int molv4_cad_geom_reset_attr(UG_Param_Struct *param);
[[nodiscard]] int molv4_cad_geom_setup(INT_ message_flag, UG_Param_Struct *param);
[[nodiscard]] int molv4_cad_tess_to_dgeom();
[[nodiscard]] int molv4_get_mzone_bedge_data(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe, double **uv,
                                             double **xyz);
[[nodiscard]] int molv4_merge_mzone_data(INT_ message_flag, INT_ nzone);
[[nodiscard]] int molv4_set_ext_cad_data(molv4_cad_model *model);
[[nodiscard]] int molv4_set_mzone_data(INT_ izone, INT_ nzone);
[[nodiscard]] int molv4_set_mzone_edge_data();
[[nodiscard]] int molv4_uvmap_gen_uv(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe,
                                     INT_ **inibf, double **x, double **u);

#endif
