// Input check of a planar meshing run: resolution of the spacing-evaluation
// mode from what the caller gave (background grid, source nodes, external
// evaluator) and the options, the boundary-edge or triangle check, and the
// set-up of the spacing evaluator on a background grid.
#include "dftr2.h"
#include "molv2_internal.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// The boundary's loops as the edge check leaves them: connected sets of
// edges (loops that touch at a node form one set). The loop whose box is the
// whole boundary's box is the outer loop, as the edge check decides; every
// other loop then is a hole and must lie inside it. Without such a loop the
// loops are separate domains, but one the caller gave clockwise is meant as
// a hole and must lie inside another loop. given: the connectivity as the
// caller gave it (the check may turn loops round). Returns 0 or 2103.
int check_holes_inside(INT_ nbe, INT_ nnode, const INT_ *given, const INT_ *edge, const double *xy)
{
  if (nbe < 1 || nnode < 1)
    return 0;
  std::vector<INT_> parent(static_cast<std::size_t>(nnode) + 1);
  for (INT_ v = 0; v <= nnode; ++v)
    parent[v] = v;
  auto root = [&parent](INT_ v) {
    while (parent[v] != v)
      v = parent[v] = parent[parent[v]];
    return v;
  };
  for (INT_ e = 1; e <= nbe; ++e)
    parent[root(edge[2 * e])] = root(edge[2 * e + 1]);

  // Per loop: its edges, box and the signed area of the caller's direction.
  struct Loop {
    std::vector<INT_> edges;
    double xmin, xmax, ymin, ymax, area = 0.0;
  };
  std::vector<INT_> loop_of(static_cast<std::size_t>(nnode) + 1, -1);
  std::vector<Loop> loops;
  for (INT_ e = 1; e <= nbe; ++e) {
    const INT_ r = root(edge[2 * e]);
    if (loop_of[r] < 0) {
      loop_of[r] = static_cast<INT_>(loops.size());
      const double x = xy[2 * edge[2 * e]], y = xy[2 * edge[2 * e] + 1];
      loops.push_back({{}, x, x, y, y});
    }
    Loop &l = loops[loop_of[r]];
    l.edges.push_back(e);
    for (const INT_ v : {edge[2 * e], edge[2 * e + 1]}) {
      l.xmin = std::min(l.xmin, xy[2 * v]), l.xmax = std::max(l.xmax, xy[2 * v]);
      l.ymin = std::min(l.ymin, xy[2 * v + 1]), l.ymax = std::max(l.ymax, xy[2 * v + 1]);
    }
    const INT_ a = given[2 * e], b = given[2 * e + 1];
    l.area += 0.5 * (xy[2 * a] * xy[2 * b + 1] - xy[2 * b] * xy[2 * a + 1]);
  }
  if (loops.size() < 2)
    return 0;

  // Whether loop `inner` lies inside loop `outer`, by the crossings of a ray
  // from one of its nodes; a node on an outer edge tells nothing, the next
  // one is taken. No telling node: taken as inside.
  auto inside = [&](const Loop &inner, const Loop &outer) {
    for (const INT_ e : inner.edges) {
      const double px = xy[2 * edge[2 * e]], py = xy[2 * edge[2 * e] + 1];
      bool crossing = false, on_edge = false;
      for (const INT_ f : outer.edges) {
        const double ax = xy[2 * edge[2 * f]], ay = xy[2 * edge[2 * f] + 1];
        const double bx = xy[2 * edge[2 * f + 1]], by = xy[2 * edge[2 * f + 1] + 1];
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        if (cross == 0.0 && px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
            py <= std::max(ay, by)) {
          on_edge = true;
          break;
        }
        if ((ay > py) != (by > py) && ((by > ay) == (cross > 0.0)))
          crossing = !crossing;
      }
      if (!on_edge)
        return crossing;
    }
    return true;
  };

  double xmin = loops[0].xmin, xmax = loops[0].xmax, ymin = loops[0].ymin, ymax = loops[0].ymax;
  for (const Loop &l : loops) {
    xmin = std::min(xmin, l.xmin), xmax = std::max(xmax, l.xmax);
    ymin = std::min(ymin, l.ymin), ymax = std::max(ymax, l.ymax);
  }
  const Loop *outer = nullptr;
  for (const Loop &l : loops)
    if (!outer && l.xmin == xmin && l.xmax == xmax && l.ymin == ymin && l.ymax == ymax)
      outer = &l;
  for (const Loop &l : loops) {
    if (&l == outer)
      continue;
    bool ok = true;
    if (outer) {
      ok = inside(l, *outer);
    } else if (l.area < 0.0) {
      ok = false;
      for (const Loop &m : loops)
        ok = ok || (&m != &l && inside(l, m));
    }
    if (!ok)
      return ug_error(2103, "inner boundary loop found outside the outer boundary");
  }
  return 0;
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
  INT_ meval = ug_get_int_param_or("meval", 0, param), mmet = ug_get_int_param_or("mmet", 0, param),
       mmetds = ug_get_int_param_or("mmetds", 0, param);
  INT_ msource = ug_get_int_param_or("msource", 0, param);
  const INT_ m_fyx = ug_get_int_param_or("m_fyx", 0, param),
             nnpbeval = ug_get_int_param_or("nnpbeval", 0, param);
  const double bdfmeval = ug_get_double_param_or("bdfmeval", 0.0, param),
               cdf = ug_get_double_param_or("cdf", 0.0, param);
  const double cdf_gap_ic = ug_get_double_param_or("cdf_gap_ic", 0.0, param),
               cdfrsrc = ug_get_double_param_or("cdfrsrc", 0.0, param);
  const double cdfssrc = ug_get_double_param_or("cdfssrc", 0.0, param),
               csmini = ug_get_double_param_or("csmini", 0.0, param);
  const double csrcw = ug_get_double_param_or("csrcw", 0.0, param),
               ctol = ug_get_double_param_or("ctol", 0.0, param);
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
      // The check may turn loops round: the caller's directions are kept
      // for the loop check that follows.
      try {
        const std::vector<INT_> given(Bnd_Edge_Connectivity,
                                      Bnd_Edge_Connectivity +
                                          2 * (static_cast<std::size_t>(Number_of_Bnd_Edges) + 1));
        status = ug2_chkbedge(Message_Flag, 1, 1, 1, 1, Number_of_Bnd_Edges, Number_of_Nodes,
                              Bnd_Edge_Grid_BC_Flag, Bnd_Edge_Connectivity, flag, Coordinates);
        if (status == 0)
          status = check_holes_inside(Number_of_Bnd_Edges, Number_of_Nodes, given.data(),
                                      Bnd_Edge_Connectivity, Coordinates);
      } catch (const std::bad_alloc &) {
        status = ug_error(102111, "unable to allocate required memory");
      }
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
