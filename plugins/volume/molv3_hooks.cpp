// The registrations of a volume run (see molv3_install_hooks).
#include "molv3_Interface_internal.h"

#include "dftr3.h"
#include "dftr3_ext.h"
#include "do_ru.h"
#include "fyx3.h"
#include "gexon_molv4.h"
#include "kibo3.h"
#include "molv3.h"
#include "molv3_fyx3.h"
#include "molv3_kibo3.h"
#include "ru3_quality.h"
#include "ug_param.h"

// Hands the volume run's callbacks to the libraries that will call them: the parameter
// initialisers go to the ug layer, the grid generators with their helper routines to the kibo3 and
// fyx3 slots of the mesher, the evaluation functions to dftr3, and gexon_molv4 installs its own
// hooks last. Each direct registration passes a plain function and no run data, so nothing set
// here is tied to one body or grid. No mesher is run and no status is returned.
void molv3_install_hooks()
{
  ug_set_prog_param_code(-3);
  ug_set_prog_param_function1(ug_initialize_molv_param);
  ug_set_prog_param_function1(do_ru_initialize_param);
  ug_set_prog_param_function2(molv3_initialize_param);
  ug_set_prog_param_function2(molv3_kibo3_initialize_param);
  ug_set_prog_param_function2(fyx3_initialize_param);
  ug_set_prog_param_function2(ru3_qchk_initialize_param);

  molv3_kibo3_register_grid_generator(kibo3_grid_generator);
  molv3_kibo3_register_initialize_param(kibo3_initialize_param);
  molv3_kibo3_register_be_set_surf_edge_data(kibo3_be_set_surf_edge_data);
  molv3_kibo3_register_be_get_surf_edge_data(kibo3_be_get_surf_edge_data);
  molv3_kibo3_register_be_set_surf_edge_data_def(kibo3_be_set_surf_edge_data_def);
  molv3_kibo3_register_be_free_data(kibo3_be_free_data);
  // The interior core: its generator, gap-group extraction, glue and table
  // in the volume mesher's own slots.
  molv3_fyx3_register_mesh_generator(fyx3_mesh_generator);
  molv3_fyx3_register_extract_surf(fyx3_extract_surf);
  molv3_fyx3_register_glue(fyx3_glue);
  molv3_fyx3_register_initialize_param(fyx3_initialize_param);

  dftr3_register_eval(dftr3_test_eval);
  dftr3_register_eval_inl(dftr3_test_eval_inl);

  gexon_molv4_install_hooks();
}
