// Arc length of an edge between two of its parameters.

#include "gexon_molv4_internal.h"

int gexon_eval_edge_arclen(INT_ iedge, void *cad_data, double t1, double t2, double *arclen)
{
  auto *rec = static_cast<gexon_data_struct *>(cad_data);
  double length = 0.0;
  if (!gexon_edge_ok(rec, iedge) || GX_arcLength(rec->edge_list[iedge - 1], t1, t2, &length) != GX_SUCCESS)
    return gexon_error(3236, "unable to evaluate arc length on edge");
  *arclen = length;
  return 0;
}
