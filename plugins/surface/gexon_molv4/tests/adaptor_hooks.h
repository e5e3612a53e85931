// The surface mesher's CAD hooks filled with the adaptor's functions, as
// the surface plug-in's driver fills them.
#pragma once

#include "gexon_molv4.h"
#include "molv4_cad.h"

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
