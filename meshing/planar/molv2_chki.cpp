// Input check of a planar meshing run: resolution of the spacing-evaluation
// mode from what the caller gave (background grid, source nodes, external
// evaluator) and the options, the boundary-edge or triangle check, and the
// set-up of the spacing evaluator on a background grid.
#include "dftr2.h"
#include "molv2.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

INT_ get_int(const char *name, UG_Param_Struct *param)
{
  INT_ v = 0;
  (void)ug_get_int_param(name, &v, param);
  return v;
}

double get_double(const char *name, UG_Param_Struct *param)
{
  double v = 0.0;
  (void)ug_get_double_param(name, &v, param);
  return v;
}

} // namespace

int molv2_chki(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ Number_of_Trias,
               INT_ Number_of_BG_Nodes, INT_ Number_of_BG_Trias, INT_ Number_of_Source_Nodes,
               INT_ *Bnd_Edge_Connectivity, INT_ **Bnd_Edge_Error_Flag, INT_ *Bnd_Edge_Grid_BC_Flag,
               INT_ *Tria_Connectivity, INT_ **BG_Tria_Neighbors, INT_ *BG_Tria_Connectivity,
               double *Coordinates, double *BG_Coordinates, double *BG_Node_Spacing, double *BG_Node_Metric,
               UG_Param_Struct *param)
{
  if (Message_Flag == 1) {
    molv2_message(999, 0, 0);
    molv2_message(10, Number_of_Trias, Number_of_Nodes);
  }
  INT_ meval = get_int("meval", param), mmet = get_int("mmet", param), mmetds = get_int("mmetds", param);
  INT_ msource = get_int("msource", param);
  const INT_ m_fyx = get_int("m_fyx", param), nnpbeval = get_int("nnpbeval", param);
  const double bdfmeval = get_double("bdfmeval", param), cdf = get_double("cdf", param);
  const double cdf_gap_ic = get_double("cdf_gap_ic", param), cdfrsrc = get_double("cdfrsrc", param);
  const double cdfssrc = get_double("cdfssrc", param), csmini = get_double("csmini", param);
  const double csrcw = get_double("csrcw", param), ctol = get_double("ctol", param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol_search = std::pow(eps, csmini), tol_check = std::pow(eps, ctol);

  // Without a saved case name the query saves and returns its buffer's text,
  // the default "DEBUG".
  std::string case_name = "DEBUG";
  ug_case_name(case_name);
  if (case_name == "DEBUG")
    ug_set_case_name(".MOLV2");

  // Evaluation mode.
  const bool bg = Number_of_BG_Trias > 0, src = Number_of_Source_Nodes > 0;
  if (bg && meval == 0)
    meval = -1;
  else if (src && meval == 0 && msource == 2)
    meval = -2;
  if (mmetds > 0) {
    mmet = mmetds;
    if (meval != -2)
      meval = 0;
  } else if (meval == -1 && msource != 0) {
    msource = 0;
  } else if (bg && meval > 0 && msource == 2) {
    msource = 0;
  } else {
    if (!src && msource == 1)
      msource = 0;
    if (!src && msource == 2 && dftr2_eval_check_3d_surf() == 0)
      msource = 0;
    if (!bg && meval > 0 && msource == 2)
      msource = 3;
  }
  ug_set_int_param("meval", meval, param);
  ug_set_int_param("mmet", mmet, param);
  ug_set_int_param("msource", msource, param);

  // A fresh error-flag array replaces the caller's.
  ug_free(*Bnd_Edge_Error_Flag);
  INT_ error = 0;
  *Bnd_Edge_Error_Flag = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(Number_of_Bnd_Edges) + 1);
  int status = 0;
  if (error != 0) {
    status = ug_error(102111, "unable to allocate required memory");
  } else {
    INT_ *flag = *Bnd_Edge_Error_Flag;
    for (INT_ e = 0; e <= Number_of_Bnd_Edges; ++e)
      flag[e] = 0;
    if (Number_of_Trias > 0) {
      ug_set_int_param("mbackgen", 0, param);
      ug_set_int_param("m_fyx", 0, param);
      if (msource <= 2)
        ug_set_int_param("msource", 0, param);
      status = ug2_sign(Number_of_Trias, Tria_Connectivity, Coordinates);
    } else {
      if (m_fyx != 0)
        ug_set_double_param("cdf", std::min(cdf, cdf_gap_ic), param);
      status = ug2_chkbedge(Message_Flag, 1, 1, 1, 1, Number_of_Bnd_Edges, Number_of_Nodes,
                            Bnd_Edge_Grid_BC_Flag, Bnd_Edge_Connectivity, flag, Coordinates);
    }
  }
  if (meval > 0 && dftr2_get_ext_eval_type() != 2)
    ug_set_int_param("mbgen", 0, param);

  if (status == 0) {
    if (bg && meval != 0) {
      status = dftr2_eval_inl(Message_Flag, meval, &mmet, Number_of_BG_Trias, Number_of_BG_Nodes, nnpbeval, 0,
                              BG_Tria_Neighbors, BG_Tria_Connectivity, BG_Node_Spacing,
                              reinterpret_cast<DFTR2_Met *>(BG_Node_Metric), BG_Coordinates, nullptr, nullptr,
                              nullptr, bdfmeval, cdfrsrc, cdfssrc, csrcw, tol_search, tol_check);
    } else if (meval > 0 && dftr2_get_ext_eval_type() == 2) {
      // The evaluator works on the input nodes alone, with the spacing of
      // their boundary edges.
      INT_ alloc_error = 0;
      INT_ *count = ug_alloc_array<INT_>(&alloc_error, static_cast<std::size_t>(Number_of_Nodes) + 1);
      double *spacing = ug_alloc_array<double>(&alloc_error, static_cast<std::size_t>(Number_of_Nodes) + 1);
      if (alloc_error != 0) {
        status = ug_error(102112, "unable to allocate required memory");
      } else {
        ug2_df(Number_of_Bnd_Edges, Number_of_Nodes, Bnd_Edge_Connectivity, count, Coordinates, spacing, 1.0);
        INT_ *no_neighbors = nullptr;
        status = dftr2_eval_inl(Message_Flag, meval, &mmet, 0, Number_of_Nodes, nnpbeval, 0, &no_neighbors,
                                nullptr, spacing, nullptr, Coordinates, nullptr, nullptr, nullptr, bdfmeval,
                                cdfrsrc, cdfssrc, csrcw, tol_search, tol_check);
      }
      ug_free(count);
      ug_free(spacing);
    }
  }
  ug_set_int_param("mmet", mmet, param);

  if (status != 0) {
    if (Message_Flag != 0)
      molv2_message(-999, 0, 0);
    return status;
  }
  if (Message_Flag == 1) {
    molv2_message(10, Number_of_Trias, Number_of_Nodes);
    molv2_message(900, 0, 0);
  }
  return 0;
}
