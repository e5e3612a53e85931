// The fourteen CAD hook slots and their dispatchers.
#include "molv4_cad.h"

#include "ug_param.h"

namespace
{

// The installed hooks, one per slot; null until a setter fills it. They live
// for the whole process and are replaced only by a later setter call.
struct Molv4CadHooks {
  molv4_auto_cad_geom_setup_func auto_cad_geom_setup = nullptr;
  molv4_cad_geom_data_cleanup_func cad_geom_data_cleanup = nullptr;
  molv4_cad_geom_file_read_func cad_geom_file_read = nullptr;
  molv4_cad_geom_file_write_func cad_geom_file_write = nullptr;
  molv4_cad_geom_create_tess_func cad_geom_create_tess = nullptr;
  molv4_cad_geom_reset_attr_func cad_geom_reset_attr = nullptr;
  molv4_cad_geom_setup_func cad_geom_setup = nullptr;
  molv4_cad_tess_to_dgeom_func cad_tess_to_dgeom = nullptr;
  molv4_get_mzone_bedge_data_func get_mzone_bedge_data = nullptr;
  molv4_merge_mzone_data_func merge_mzone_data = nullptr;
  molv4_set_ext_cad_data_func set_ext_cad_data = nullptr;
  molv4_set_mzone_data_func set_mzone_data = nullptr;
  molv4_set_mzone_edge_data_func set_mzone_edge_data = nullptr;
  molv4_uvmap_gen_uv_func uvmap_gen_uv = nullptr;
};
// The single table shared by the setters and dispatchers below. Its null defaults are constants,
// so it is ready before any setter can run, even one called during static initialisation. Access
// is not locked: a setter must not run while another thread is in a dispatcher.
Molv4CadHooks hooks;

// Reports through ug_error and hands back its result, which the dispatchers return as their own
// status.
int empty_slot(int number, const char *text)
{
  return ug_error(number, text);
}

// Shared by six dispatchers. Five of them also share number 2018, so neither text nor number tells
// which of those slots was empty.
const char *const no_data_routine = "no external CAD geometry data routine registered";

} // namespace

// Like the other setters, this only overwrites the pointer: the earlier function is not called or
// told, so anything it holds must be released by its owner.
void molv4_register_auto_cad_geom_setup(molv4_auto_cad_geom_setup_func func)
{
  hooks.auto_cad_geom_setup = func;
}
void molv4_register_cad_geom_data_cleanup(molv4_cad_geom_data_cleanup_func func)
{
  hooks.cad_geom_data_cleanup = func;
}
void molv4_register_cad_geom_file_read(molv4_cad_geom_file_read_func func)
{
  hooks.cad_geom_file_read = func;
}
void molv4_register_cad_geom_file_write(molv4_cad_geom_file_write_func func)
{
  hooks.cad_geom_file_write = func;
}
void molv4_register_cad_geom_create_tess(molv4_cad_geom_create_tess_func func)
{
  hooks.cad_geom_create_tess = func;
}
void molv4_register_cad_geom_reset_attr(molv4_cad_geom_reset_attr_func func)
{
  hooks.cad_geom_reset_attr = func;
}
void molv4_register_cad_geom_setup(molv4_cad_geom_setup_func func)
{
  hooks.cad_geom_setup = func;
}
void molv4_register_cad_tess_to_dgeom(molv4_cad_tess_to_dgeom_func func)
{
  hooks.cad_tess_to_dgeom = func;
}
void molv4_register_get_mzone_bedge_data(molv4_get_mzone_bedge_data_func func)
{
  hooks.get_mzone_bedge_data = func;
}
void molv4_register_merge_mzone_data(molv4_merge_mzone_data_func func)
{
  hooks.merge_mzone_data = func;
}
void molv4_register_set_ext_cad_data(molv4_set_ext_cad_data_func func)
{
  hooks.set_ext_cad_data = func;
}
void molv4_register_set_mzone_data(molv4_set_mzone_data_func func)
{
  hooks.set_mzone_data = func;
}
void molv4_register_set_mzone_edge_data(molv4_set_mzone_edge_data_func func)
{
  hooks.set_mzone_edge_data = func;
}
void molv4_register_uvmap_gen_uv(molv4_uvmap_gen_uv_func func)
{
  hooks.uvmap_gen_uv = func;
}

int molv4_auto_cad_geom_setup()
{
  if (!hooks.auto_cad_geom_setup)
    return empty_slot(2012, "no external auto mode CAD geometry setup routine registered");
  return hooks.auto_cad_geom_setup();
}

// There is no status to return, so an empty slot is passed over silently and a run without an
// adaptor can still call this.
void molv4_cad_geom_data_cleanup(INT_ flag)
{
  if (hooks.cad_geom_data_cleanup)
    hooks.cad_geom_data_cleanup(flag);
}

// With an empty slot *model is not written, so the caller must not use the handle after a nonzero
// status unless it set one beforehand.
int molv4_cad_geom_file_read(INT_ message_flag, const char *file_path, molv4_cad_model *model)
{
  if (!hooks.cad_geom_file_read)
    return empty_slot(2003, "no external CAD geometry file read routine registered");
  return hooks.cad_geom_file_read(message_flag, file_path, model);
}

int molv4_cad_geom_file_write(INT_ message_flag)
{
  if (!hooks.cad_geom_file_write)
    return empty_slot(2013, "no external CAD geometry file write routine registered");
  return hooks.cad_geom_file_write(message_flag);
}

int molv4_cad_geom_create_tess(INT_ message_flag, INT_ mode, INT_ flag)
{
  if (!hooks.cad_geom_create_tess)
    return empty_slot(2014, "no external CAD tess routine registered");
  return hooks.cad_geom_create_tess(message_flag, mode, flag);
}

int molv4_cad_geom_reset_attr(UG_Param_Struct *param)
{
  INT_ geom_type = 1;
  // The value counts only when the lookup returns 1; otherwise the type goes back to 1, whatever
  // the call may have written. A null param also gives type 1, and the hook then receives that
  // null.
  if (!param || ug_get_int_param("geom_type", &geom_type, param) != 1)
    geom_type = 1;
  // Tested before the slot, so other geometry types need no hook: type 2 returns 0 even when the
  // slot is empty.
  if (geom_type != 1)
    return 0;
  if (!hooks.cad_geom_reset_attr)
    return empty_slot(2015, "no external CAD geometry attribute reset routine registered");
  return hooks.cad_geom_reset_attr(param);
}

int molv4_cad_geom_setup(INT_ message_flag, UG_Param_Struct *param)
{
  if (!hooks.cad_geom_setup)
    return empty_slot(2016, "no external CAD geometry setup routine registered");
  return hooks.cad_geom_setup(message_flag, param);
}

int molv4_cad_tess_to_dgeom()
{
  if (!hooks.cad_tess_to_dgeom)
    return empty_slot(2017, no_data_routine);
  return hooks.cad_tess_to_dgeom();
}

// With an empty slot none of the output pointers are written, so the caller must check the status
// before reading or freeing the arrays.
int molv4_get_mzone_bedge_data(INT_ idef, INT_ *nbedge, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  if (!hooks.get_mzone_bedge_data)
    return empty_slot(2018, no_data_routine);
  return hooks.get_mzone_bedge_data(idef, nbedge, idibe, inibe, uv, xyz);
}

int molv4_merge_mzone_data(INT_ message_flag, INT_ nzone)
{
  if (!hooks.merge_mzone_data)
    return empty_slot(2018, no_data_routine);
  return hooks.merge_mzone_data(message_flag, nzone);
}

// The hook gets the address of the handle, not the handle itself, so the caller's variable must be
// valid during the call. Neither the pointer nor the handle is checked for null here.
int molv4_set_ext_cad_data(molv4_cad_model *model)
{
  if (!hooks.set_ext_cad_data)
    return empty_slot(2018, no_data_routine);
  return hooks.set_ext_cad_data(model);
}

// The zone numbers are not checked against each other here; a valid izone runs from 0 to nzone -
// 1.
int molv4_set_mzone_data(INT_ izone, INT_ nzone)
{
  if (!hooks.set_mzone_data)
    return empty_slot(2018, no_data_routine);
  return hooks.set_mzone_data(izone, nzone);
}

int molv4_set_mzone_edge_data()
{
  if (!hooks.set_mzone_edge_data)
    return empty_slot(2018, no_data_routine);
  return hooks.set_mzone_edge_data();
}

// The arrays go in by address because the hook replaces some of them, so copies of the old
// pointers are stale after a successful call. With an empty slot nothing is touched and the caller
// still owns its arrays unchanged.
int molv4_uvmap_gen_uv(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe, INT_ **inibf,
                       double **x, double **u)
{
  if (!hooks.uvmap_gen_uv)
    return empty_slot(2011, "no external uv mapping routine registered");
  return hooks.uvmap_gen_uv(nbedge, nbface, nnode, work, inibe, inibf, x, u);
}
