// The surface mesher's CAD hooks filled with the adaptor's functions, as
// the surface plug-in's driver fills them.
#pragma once

#include "gexon_molv4.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "ug_param.h"
#include "ug_test_util.h"

#include <string>
#include <utility>
#include <vector>

// with_tess: also the tessellation builder (else its slot stays empty and a
// run ends with the surface grid).
inline void register_adaptor_hooks(bool with_tess)
{
  molv4_register_set_ext_cad_data(gexon_set_ext_cad_data);
  molv4_register_cad_geom_file_read(gexon_cad_geom_file_read);
  molv4_register_cad_geom_file_write(gexon_cad_geom_file_write);
  molv4_register_cad_geom_setup(gexon_cad_geom_setup);
  molv4_register_auto_cad_geom_setup(gexon_auto_cad_geom_setup);
  molv4_register_cad_geom_reset_attr(gexon_cad_geom_reset_attr);
  molv4_register_cad_tess_to_dgeom(gexon_molv4_tess_to_dgeom);
  molv4_register_cad_geom_data_cleanup(gexon_cad_geom_data_cleanup);
  molv4_register_set_mzone_data(gexon_set_mzone_data);
  molv4_register_set_mzone_edge_data(gexon_set_mzone_edge_data);
  molv4_register_get_mzone_bedge_data(gexon_get_mzone_bedge_data);
  molv4_register_merge_mzone_data(gexon_merge_mzone_data);
  molv4_register_cad_geom_create_tess(with_tess ? gexon_molv4_create_tess : nullptr);
  gexon_register_cad_evals();
}

// Reads the model file and runs the whole-geometry driver on it with the
// given option words; the driver's output goes to out.
// Meshes a model file through the adaptor's hooks; after_hooks, when given,
// runs once the hooks are registered (to replace one of them).
inline int mesh_model_file(const std::string &path, std::vector<std::string> words, bool with_tess,
                           UG_Param_Struct **param, std::string *out, void (*after_hooks)() = nullptr)
{
  register_adaptor_hooks(with_tess);
  if (after_hooks)
    after_hooks();
  std::vector<char *> argv{const_cast<char *>("")};
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  if (INT_ status = molv4_setup_param(0, 0, static_cast<INT_>(argv.size()) - 1, argv.data(), param))
    return static_cast<int>(status);
  ego model = nullptr;
  if (int status = gexon_cad_geom_file_read(0, path.c_str(), &model); status)
    return status;
  if (int status = molv4_set_ext_cad_data(&model); status)
    return status;
  int status = -1;
  const CapturedOutput c = capture_output([&] { status = molv4_setup_and_grid_gen(1, *param); });
  *out = c.out + c.err;
  return status;
}
