// uv route of one surface definition: the planar domain bounded by the
// boundary edges in the definition's uv plane is meshed by the planar
// mesher. The result is either the definition's final mesh or the
// approximate surface of the optimal route that follows.
//
// The planar mesher builds its own parameter table from an argument vector
// on every call, so the few settings this route hands on travel as words
// ("name=value", flags bare) of a vector made here and released here.

#include "molv2.h"
#include "molv4.h"
#include "ug_param.h"

int molv4_qtria_grid_uv(INT_ Message_Flag, INT_ Quad_Deferral_Flag, INT_ *Number_of_Bnd_Edges,
                        INT_ *Number_of_Nodes, INT_ *Number_of_Trias, INT_ *Number_of_Quads,
                        INT_ **Bnd_Edge_ID, INT_ **Bnd_Edge_Connectivity, INT_ **Tria_Connectivity,
                        INT_ **Quad_Connectivity, double **Node_UV, UG_Param_Struct *param)
{
  char **argv = nullptr;
  INT_ argc = 1;
  INT_ status = ug_add_new_arg(&argv, UG_ARGV_CREATE);
  if (status) {
    ug_free_argv(argv);
    return static_cast<int>(status);
  }
  INT_ mdf = 1, mquad = 0, mmetds = 0;
  double cdfrsrc = 1.2, cdfssrc = 2.0;
  if (ug_get_int_param("mdf", &mdf, param) != 1)
    mdf = 1;
  ug_get_int_param("mquad", &mquad, param);
  ug_get_int_param("mmetds", &mmetds, param);
  ug_get_double_param("cdfrsrc", &cdfrsrc, param);
  ug_get_double_param("cdfssrc", &cdfssrc, param);
  const INT_ mmsg = Message_Flag != 0 ? -1 : 0;
  if (mquad != 0 && Quad_Deferral_Flag == 0)
    status = ug_add_flag_arg("-quad", &argc, &argv);
  if (!status)
    status = ug_add_int_param_arg("mier", 1, &argc, &argv);
  if (!status)
    status = ug_add_int_param_arg("mdf", mdf, &argc, &argv);
  if (!status)
    status = ug_add_int_param_arg("mmetds", mmetds, &argc, &argv);
  if (!status)
    status = ug_add_int_param_arg("mmsg", mmsg, &argc, &argv);
  if (!status)
    status = ug_add_double_param_arg("cdfrsrc", cdfrsrc, &argc, &argv);
  if (!status)
    status = ug_add_double_param_arg("cdfssrc", cdfssrc, &argc, &argv);
  if (status) {
    ug_free_argv(argv);
    return static_cast<int>(status);
  }

  INT_ err = 0;
  INT_ *grid_bc = ug_alloc_array<INT_>(&err, ug_entries(INT_(*Number_of_Bnd_Edges) + 1));
  if (err) {
    ug_free_argv(argv);
    return ug_error(102009, "unable to allocate required memory");
  }
  for (INT_ e = 0; e <= *Number_of_Bnd_Edges; ++e)
    grid_bc[e] = 0;

  molv2_gvis_inl("MOLV4_TRIA_GRID");

  *Number_of_Trias = 0;
  *Number_of_Quads = 0;
  // No background grid and no source nodes: their counts are 0 and their
  // arrays null, passed by address because the planar mesher may hand
  // arrays back through them.
  INT_ nbg_bedge = 0, nbg_node = 0, nbg_tria = 0, nsource = 0;
  INT_ *error_flag = nullptr, *bg_id = nullptr, *bg_edge = nullptr, *bg_tria = nullptr;
  double *bg_spacing = nullptr, *bg_metric = nullptr, *bg_uv = nullptr;
  double *source_spacing = nullptr, *source_metric = nullptr, *source_uv = nullptr;
  const int result = molv2_grid_generator(
      argc, argv, mmsg, Number_of_Bnd_Edges, Number_of_Nodes, Number_of_Quads, Number_of_Trias, &nbg_bedge,
      &nbg_node, &nbg_tria, &nsource, &grid_bc, Bnd_Edge_ID, &error_flag, Bnd_Edge_Connectivity,
      Quad_Connectivity, Tria_Connectivity, &bg_id, &bg_edge, &bg_tria, nullptr, Node_UV, &bg_spacing,
      &bg_metric, &bg_uv, &source_spacing, &source_metric, &source_uv);
  ug_free_argv(argv);
  ug_free(grid_bc);
  ug_free(error_flag);
  // Nothing is expected back in these; release whatever came.
  for (INT_ *p : {bg_id, bg_edge, bg_tria})
    ug_free(p);
  for (double *p : {bg_spacing, bg_metric, bg_uv, source_spacing, source_metric, source_uv})
    ug_free(p);
  return result;
}
