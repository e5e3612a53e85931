// Hook slots through which the surface mesher reaches a CAD model.
//
// The mesher holds no code that knows a CAD kernel. Beyond point evaluation
// (the geometry database's own evaluator slots) everything it needs from CAD
// geometry passes through thirteen process-wide function pointers: taking
// over a model, reading and writing model files, building the surface
// definitions and the edge lines of the model, handing boundary data and
// saving state in multi-zone runs, building kernel tessellations from the
// finished meshes, and releasing the CAD data. The kernel adaptor fills all
// thirteen before a run; the mesher and the plug-ins call the dispatchers.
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
#ifndef MOLV4_CAD_H
#define MOLV4_CAD_H

#include "gexon.h"
#include "ug.h"

struct UG_Param_Struct;

// Builds the line/surface layer's edge lines and loops of the current model.
typedef int (*molv4_auto_cad_geom_setup_func)();
// Releases the CAD data: -2 at the start of a set-up (the record and the
// model stay valid), 0 at the end of a run (the record is released).
typedef void (*molv4_cad_geom_data_cleanup_func)(INT_ flag);
// Reads a model file; the model handle is stored through model.
typedef int (*molv4_cad_geom_file_read_func)(INT_ message_flag, const char *file_path, ego *model);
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
typedef int (*molv4_set_ext_cad_data_func)(ego *model);
// Saves the CAD data of zone izone (from 0) of nzone.
typedef int (*molv4_set_mzone_data_func)(INT_ izone, INT_ nzone);
// Stores the line tessellations of the current zone's edges as edge data.
typedef int (*molv4_set_mzone_edge_data_func)();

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

// Dispatchers: the hook's status, or the slot's error with an empty slot.
int molv4_auto_cad_geom_setup();
void molv4_cad_geom_data_cleanup(INT_ flag);
int molv4_cad_geom_file_read(INT_ message_flag, const char *file_path, ego *model);
int molv4_cad_geom_file_write(INT_ message_flag);
int molv4_cad_geom_create_tess(INT_ message_flag, INT_ mode, INT_ flag);
// Calls the hook only when "geom_type" (1 when absent) is 1; 0 otherwise.
int molv4_cad_geom_reset_attr(UG_Param_Struct *param);
int molv4_cad_geom_setup(INT_ message_flag, UG_Param_Struct *param);
int molv4_cad_tess_to_dgeom();
int molv4_get_mzone_bedge_data(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe, double **uv,
                               double **xyz);
int molv4_merge_mzone_data(INT_ message_flag, INT_ nzone);
int molv4_set_ext_cad_data(ego *model);
int molv4_set_mzone_data(INT_ izone, INT_ nzone);
int molv4_set_mzone_edge_data();

#endif
