// The registrations of a volume run (see molv3_install_hooks).
#include "molv3_Interface_internal.h"

#include "dftr3.h"
#include "dftr3_ext.h"
#include "dgeom_eval.h"
#include "do_ru.h"
#include "gexon_molv4.h"
#include "molv3.h"
#include "molv3_kibo3.h"
#include "molv4_cad.h"
#include "ru3_quality.h"
#include "surfgen.h"
#include "ug_param.h"

#ifdef MOLV3AIM_WITH_KIBO3
#include "kibo3.h"
#endif
#ifdef MOLV3AIM_WITH_FYX3
#include "fyx3.h"
#include "molv3_fyx3.h"
#endif

void molv3_install_hooks()
{
  ug_set_prog_param_code(-3);
  ug_set_prog_param_function1(ug_initialize_molv_param);
  ug_set_prog_param_function1(do_ru_initialize_param);
  ug_set_prog_param_function2(molv3_initialize_param);
  ug_set_prog_param_function2(molv3_kibo3_initialize_param);
#ifdef MOLV3AIM_WITH_FYX3
  ug_set_prog_param_function2(fyx3_initialize_param);
#endif
  ug_set_prog_param_function2(ru3_qchk_initialize_param);

#ifdef MOLV3AIM_WITH_KIBO3
  molv3_kibo3_register_grid_generator(kibo3_grid_generator);
  molv3_kibo3_register_initialize_param(kibo3_initialize_param);
  molv3_kibo3_register_be_set_surf_edge_data(kibo3_be_set_surf_edge_data);
  molv3_kibo3_register_be_get_surf_edge_data(kibo3_be_get_surf_edge_data);
  molv3_kibo3_register_be_set_surf_edge_data_def(kibo3_be_set_surf_edge_data_def);
  molv3_kibo3_register_be_free_data(kibo3_be_free_data);
#endif
#ifdef MOLV3AIM_WITH_FYX3
  // The interior core: its generator, gap-group extraction, glue and table
  // in the volume mesher's own slots.
  molv3_fyx3_register_mesh_generator(fyx3_mesh_generator);
  molv3_fyx3_register_extract_surf(fyx3_extract_surf);
  molv3_fyx3_register_glue(fyx3_glue);
  molv3_fyx3_register_initialize_param(fyx3_initialize_param);
#endif

  dftr3_register_eval(dftr3_test_eval);
  dftr3_register_eval_inl(dftr3_test_eval_inl);

  molv4_register_auto_cad_geom_setup(gexon_auto_cad_geom_setup);
  molv4_register_cad_geom_create_tess(gexon_molv4_create_tess);
  molv4_register_cad_geom_data_cleanup(gexon_cad_geom_data_cleanup);
  molv4_register_cad_geom_file_read(gexon_cad_geom_file_read);
  molv4_register_cad_geom_file_write(gexon_cad_geom_file_write);
  molv4_register_cad_geom_reset_attr(gexon_cad_geom_reset_attr);
  molv4_register_cad_geom_setup(gexon_cad_geom_setup);
  molv4_register_cad_tess_to_dgeom(gexon_molv4_tess_to_dgeom);
  molv4_register_get_mzone_bedge_data(gexon_get_mzone_bedge_data);
  molv4_register_merge_mzone_data(gexon_merge_mzone_data);
  molv4_register_set_ext_cad_data(gexon_set_ext_cad_data);
  molv4_register_set_mzone_data(gexon_set_mzone_data);
  molv4_register_set_mzone_edge_data(gexon_set_mzone_edge_data);

  gexon_register_cad_evals();
  dgeom_register_discrete_eval_xyz_at_t(surfgen_discrete_eval_xyz_at_t);
}
