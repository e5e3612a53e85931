// Control of the automatic spacing mode: preparation of discrete geometry
// for curvature spacing, the check after the first generation that turns
// the mode off for geometries without interior nodes, and the sequence of
// background and re-generation passes.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dcurv.h"
#include "dgeom.h"
#include "surfgen.h"
#include "surfgen_redistribute.h"
#include "ug2.h"
#include "ug_param.h"

using namespace molv4_geom;

// Detection has to succeed first, since an error from surfgen_geom_detect returns before any line
// geometry is set. The line geometry step runs only when high_order_eval is nonzero; otherwise the
// result is 0.
int molv4_auto_discrete_geom_setup(UG_Param_Struct *param)
{
  const double angdbe = ug_get_double_param_or("angdbe", 30.0, param);
  const INT_ high_order = ug_get_int_param_or("high_order_eval", 0, param);
  if (int status = surfgen_geom_detect(angdbe))
    return status;
  return high_order ? surfgen_set_line_geom() : 0;
}

int molv4_auto_geom_def_curv()
{
  // Starts at 1 because slot 0 holds the composite of the whole geometry. Definitions with a
  // negative status or a type other than DGEOM_DISCRETE are passed over, and the first error ends
  // the loop, so earlier definitions keep the curvature already set.
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, status = 0;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
    if (itype != DGEOM_DISCRETE || status < 0)
      continue;
    double *curv = nullptr;
    if (int s = dcurv_extract_surf_curv_def(idef, &curv))
      return s;
    // The slot goes in by address, so a copy keeps the loop counter out of the call's reach.
    INT_ i = k;
    if (int s = dgeom_def_set_curv(idef, &i, curv))
      return s;
  }
  return 0;
}

int molv4_auto_geom_def_high_order(INT_ high_order)
{
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, status = 0, i = k, m_uv_type = 0;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
    if (itype != DGEOM_DISCRETE || status < 0)
      continue;
    (void)dgeom_def_get_m_uv_type(idef, &i, &m_uv_type);
    // Definitions of uv type 2 get no face geometry here. The query's status is ignored, and
    // m_uv_type starts at 0, so a definition whose type was not filled in is still processed.
    if (m_uv_type == 2)
      continue;
    double *geom = nullptr;
    if (int s = dcurv_extract_face_geom_def(idef, &geom))
      return s;
    if (int s = dgeom_def_set_geom(idef, &i, high_order, geom))
      return s;
  }
  return 0;
}

// Compares total nodes with total boundary nodes over the counted definitions. Two patches of 4
// nodes, all on their boundaries, give 8 and 8, and the mode goes off; one interior node more
// gives 9 and 8, and it stays on. With only slot 0, or with every definition skipped, the mode
// also goes off.
int molv4_auto_mode_check(INT_ message_flag, UG_Param_Struct *param)
{
  if (ug_get_int_param_or("auto_mode", 2, param) == 0)
    return 0;
  const INT_ ndef = dgeom_get_ndef();
  if (ndef >= 2) {
    long long nodes = 0, bnd_nodes = 0;
    for (INT_ k = 1; k < ndef; ++k) {
      INT_ idef = 0, i = k, ibc = 0;
      dgeom_def_get_idef(k, &idef);
      if (int s = dgeom_def_get_ibc(idef, &i, &ibc))
        return s;
      if (ibc == -2 || ibc == 0 || ibc == 2 || ibc == 4)
        continue;
      INT_ nbedge = 0, nbface = 0, nnode = 0, *idefibf = nullptr, *idibe = nullptr, *inibe = nullptr,
           *inibf = nullptr, *idibf = nullptr;
      double *u = nullptr, *x = nullptr;
      if (int s = dgeom_def_get_gen(idef, &i, &nbedge, &nbface, &nnode, &idefibf, &idibe, &inibe, &inibf,
                                    &idibf, &u, &x))
        return s;
      // Stays 0 for a definition without boundary edges, so all its nodes count as interior and
      // keep the mode on.
      INT_ nbnode = 0;
      if (inibe)
        ug2_nnodeb(nbedge, &nbnode, inibe);
      nodes += nnode;
      bnd_nodes += nbnode;
    }
    if (nodes != bnd_nodes)
      return 0;
  }
  ug_set_int_param("auto_mode", 0, param);
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Auto Mode Turned OFF");
  }
  return 0;
}

int molv4_auto_grid_gen(INT_ message_flag, UG_Param_Struct *param)
{
  const INT_ auto_mode = ug_get_int_param_or("auto_mode", 2, param);
  if (auto_mode == 0)
    return 0;
  ug_set_int_param("meval_opt", 1, param);
  // Proximity needs another component, so a single one gets n = 1: the curvature background and
  // pass 2 only. With several components and auto_mode 2, the proximity background and pass 3
  // follow.
  const INT_ n = dgeom_get_ncmp() < 2 ? 1 : auto_mode;
  int status = molv4_auto_bg_gen_curv(message_flag, param);
  if (status == 0)
    status = molv4_geom_def_reset(1);
  if (status == 0)
    status = surfgen_redistribute(param, 3, 1.0);
  if (status == 0)
    status = molv4_grid_gen(message_flag, 2, param);
  if (status)
    return status;
  if (n == 2) {
    status = molv4_auto_bg_gen(message_flag, param);
    // Here -1 is not an error: the grid of pass 2 stands, meval_opt goes back to 0 and the caller
    // sees success.
    if (status == -1) {
      ug_message("MOLV4    : Proximity BG Surface Grid Generation Skipped");
      ug_message("MOLV4    : No Modifications Required");
      ug_set_int_param("meval_opt", 0, param);
      return 0;
    }
    if (status)
      return status;
  }
  for (INT_ pass = 3; pass <= n + 1 && status == 0; ++pass) {
    status = molv4_geom_def_reset(1);
    if (status == 0)
      status = surfgen_redistribute(param, 3, 1.0);
    if (status == 0)
      status = molv4_grid_gen(message_flag, pass, param);
  }
  if (status)
    return status;
  ug_set_int_param("meval_opt", 0, param);
  return 0;
}
