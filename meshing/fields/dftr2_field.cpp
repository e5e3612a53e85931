// Front end of the planar spacing field: the evaluation mode, the callback
// slots of the external and source evaluators with their wrappers, and the
// three-dimensional-surface mode. The background triangulation lives in
// dftr2_bg.cpp.
#include "dftr2.h"

#include "dftr3.h"
#include "dgeom.h"
#include "dgeom_eval.h"

#include <cmath>

namespace
{

// Process-wide field state, one field per process, from the first
// dftr2_eval_inl to dftr2_eval_free (the slots, the external type and the
// surface mode for the life of the process).
struct Dftr2FieldState {
  // Selects the evaluator in dftr2_eval2: a positive value means the external one, and
  // DFTR2_MODE_SOURCE and DFTR2_MODE_BG mean the other two. With DFTR2_MODE_NONE no evaluator
  // runs.
  INT_ meval_ = DFTR2_MODE_NONE;
  // Metric flag as it stands after initialisation, because an external initialiser may change the
  // caller's flag.
  INT_ mmet_ = 0;
  // Mode put aside by dftr2_eval_reset(0); DFTR2_NONE_HELD says that nothing has been put aside.
  INT_ meval_save_ = DFTR2_NONE_HELD;
  // Set before the initialiser runs, so it also stays set after a failure, until dftr2_eval_free.
  bool meval_inl_ = false;
  // Status of the initialisation that set meval_inl_ (non-zero: it failed).
  int inl_status_ = 0;
  INT_ meval_type_ = 1;
  // Takes precedence over meval_: while it is set, initialisation and evaluation bypass the mode's
  // evaluators.
  bool m_3d_surf_ = false;
  INT_ id_3d_surf_ = 0;
  DFTR2_Ext_Eval_Function ext_dftr2_eval = nullptr;
  DFTR2_Ext_Eval_Free_Function ext_dftr2_eval_free = nullptr;
  DFTR2_Ext_Eval_Inl_Function ext_dftr2_eval_inl = nullptr;
  DFTR2_Ext_Eval_Inl_Flag_Data_Function ext_dftr2_eval_inl_flag_data = nullptr;
  DFTR2_Ext_Src_Eval_Function ext_dftr2_src_eval = nullptr;
  DFTR2_Ext_Eval_Free_Function ext_dftr2_src_eval_free = nullptr;
  DFTR2_Ext_Src_Eval_Inl_Function ext_dftr2_src_eval_inl = nullptr;
} g_field;

// Surface-mode evaluation: the three-dimensional field at the surface point
// of (u, v), its metric restricted to the definition's projection plane.
int eval_3d_surf(double *Spacing, double *Metric, double *Log_Metric, double u, double v)
{
  double x, y, z;
  if (const int status = dgeom_eval_xyz_at_uv(g_field.id_3d_surf_, u, v, &x, &y, &z))
    return status;

  // The hint starts afresh at each call, so the surface mode carries no search position from point
  // to point and leaves the caller's Hint alone.
  INT_ hint = 0;
  // Must start at zero: a diagonal that is still zero after the evaluation is how a field without
  // metrics is recognised below.
  DFTR3_Met M3 = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double map[9];
  // Seeded with the caller's value and copied back only on success, so a failed evaluation leaves
  // *Spacing as it was.
  double h3 = *Spacing;
  if (const int status = dftr3_eval(&hint, &h3, M3, map, nullptr, nullptr, x, y, z))
    return status;
  *Spacing = h3;

  INT_ index = -1;
  double plane[12];
  // Done before the metric flag is looked at, so a definition without a usable projection is
  // reported for spacing-only fields too.
  if (const int status = dgeom_def_get_proj_uv(g_field.id_3d_surf_, &index, plane))
    return status;
  if (!g_field.mmet_)
    return 0;

  // A three-dimensional field without metrics leaves M3 empty: it is
  // isotropic with the spacing found. A spacing that cannot be inverted
  // must not put an infinite metric (and NaN logarithms) into the field.
  if (M3[0] == 0.0 && M3[3] == 0.0 && M3[5] == 0.0) {
    // Written as a negated comparison so that NaN is refused as well; h3 <= 0.0 would let it
    // through.
    if (!(h3 > 0.0) || !std::isfinite(h3))
      return ug_error(2215, "three-dimensional spacing at the surface point is not positive");
    // The metric length of a vector is its real length over the spacing. With h3 = 0.5, q is 4,
    // and a vector of length 0.5 measures sqrt(4 * 0.25) = 1.
    const double q = 1.0 / (h3 * h3);
    M3[0] = M3[3] = M3[5] = q;
    M3[1] = M3[2] = M3[4] = 0.0;
  }
  DFTR2_Met local;
  double *met = Metric ? Metric : local;
  // Entries 3 to 5 and 6 to 8 of plane serve as the two in-plane directions that the metric is
  // restricted to.
  dftr2_tr_3d_to_2d(g_field.mmet_, M3, plane + 3, plane + 6, met);
  DFTR2_Met local_log;
  return dftr2_met_met2log(met, Log_Metric ? Log_Metric : local_log);
}

} // namespace

// ---------------------------------------------------------------------------
// Registration and external type
// ---------------------------------------------------------------------------

void dftr2_register_eval(DFTR2_Ext_Eval_Function function)
{
  // Replaces whatever was registered before; a null pointer empties the slot, which the wrappers
  // test before each call.
  g_field.ext_dftr2_eval = function;
}

void dftr2_register_eval_free(DFTR2_Ext_Eval_Free_Function function)
{
  g_field.ext_dftr2_eval_free = function;
}

void dftr2_register_eval_inl(DFTR2_Ext_Eval_Inl_Function function)
{
  g_field.ext_dftr2_eval_inl = function;
}

void dftr2_register_eval_inl_flag_data(DFTR2_Ext_Eval_Inl_Flag_Data_Function function)
{
  g_field.ext_dftr2_eval_inl_flag_data = function;
}

void dftr2_register_src_eval(DFTR2_Ext_Src_Eval_Function function)
{
  g_field.ext_dftr2_src_eval = function;
}

void dftr2_register_src_eval_free(DFTR2_Ext_Eval_Free_Function function)
{
  g_field.ext_dftr2_src_eval_free = function;
}

void dftr2_register_src_eval_inl(DFTR2_Ext_Src_Eval_Inl_Function function)
{
  g_field.ext_dftr2_src_eval_inl = function;
}

void dftr2_ext_eval_type(INT_ Type)
{
  g_field.meval_type_ = Type;
}

INT_ dftr2_get_ext_eval_type()
{
  return g_field.meval_type_;
}

// ---------------------------------------------------------------------------
// Slot wrappers
// ---------------------------------------------------------------------------

int dftr2_ext_eval(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric, double u, double v)
{
  // An empty slot answers like a point outside the field, not like an error.
  if (!g_field.ext_dftr2_eval)
    return DFTR2_OUTSIDE;
  // Any non-zero code of the callback is reported as error 2208, so the callback's own code does
  // not reach the caller.
  if (g_field.ext_dftr2_eval(Hint, Spacing, Metric, Log_Metric, u, v) != 0)
    return ug_error(2208, "error in external evaluation routine");
  return 0;
}

int dftr2_ext_src_eval(double *Spacing, double *Metric, double *Log_Metric, double u, double v)
{
  if (!g_field.ext_dftr2_src_eval)
    return DFTR2_OUTSIDE;
  if (g_field.ext_dftr2_src_eval(Spacing, Metric, Log_Metric, u, v) != 0)
    return ug_error(2211, "error in external evaluation routine");
  return 0;
}

int dftr2_ext_eval_inl(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag, INT_ Number_of_Trias,
                       INT_ Number_of_Nodes, INT_ Number_of_Sources, INT_ **Neighbors, INT_ *Connectivity,
                       double *Spacing, DFTR2_Met *Metric, double *Coordinates, double *Source_Spacing,
                       DFTR2_Met *Source_Metric, double *Source_Coordinates, double d2, double d3, double d4)
{
  // -1 means an empty slot, which lets dftr2_eval_inl try the flag-only initialiser before it
  // reports an error.
  if (!g_field.ext_dftr2_eval_inl)
    return -1;
  // With neither triangles nor nodes the callback is skipped and the metric flag stays as given,
  // whatever the number of sources.
  if (Number_of_Trias == 0 && Number_of_Nodes == 0)
    return 0;
  // The callback may switch metrics off but not on: if the caller passed 0 and the callback wrote
  // 1, the flag goes back to 0 below.
  const INT_ entry = *Metric_Flag;
  if (g_field.ext_dftr2_eval_inl(Message_Flag, Type, Metric_Flag, Number_of_Trias, Number_of_Nodes,
                                 Number_of_Sources, Neighbors, Connectivity, Spacing, Metric, Coordinates,
                                 Source_Spacing, Source_Metric, Source_Coordinates, d2, d3, d4) != 0)
    return ug_error(2209, "error in external evaluation initialization routine");
  if (entry == 0)
    *Metric_Flag = 0;
  return 0;
}

int dftr2_ext_eval_inl_flag_data(INT_ Type, INT_ *Metric_Flag)
{
  if (!g_field.ext_dftr2_eval_inl_flag_data)
    return -1;
  // Same rule as in dftr2_ext_eval_inl: a flag that came in as 0 leaves as 0.
  const INT_ entry = *Metric_Flag;
  if (g_field.ext_dftr2_eval_inl_flag_data(Type, Metric_Flag) != 0)
    return ug_error(2210, "error in external evaluation initialization routine");
  if (entry == 0)
    *Metric_Flag = 0;
  return 0;
}

int dftr2_ext_src_eval_inl(INT_ Message_Flag, INT_ Metric_Flag, INT_ Bin_Node_Limit, INT_ Number_of_Sources,
                           double *Source_Spacing, DFTR2_Met *Source_Metric, double d1, double d2, double d3,
                           double d4, double d5, double d6, double *Source_Coordinates)
{
  if (!g_field.ext_dftr2_src_eval_inl)
    return -1;
  if (Number_of_Sources == 0)
    return 0;
  if (g_field.ext_dftr2_src_eval_inl(Message_Flag, Metric_Flag, Bin_Node_Limit, Number_of_Sources,
                                     Source_Spacing, Source_Metric, d1, d2, d3, d4, d5, d6,
                                     Source_Coordinates) != 0)
    return ug_error(2212, "error in external evaluation initialization routine");
  return 0;
}

int dftr2_ext_eval_free()
{
  // An empty slot counts as success, since there is nothing to release.
  return g_field.ext_dftr2_eval_free ? g_field.ext_dftr2_eval_free() : 0;
}

int dftr2_ext_src_eval_free()
{
  return g_field.ext_dftr2_src_eval_free ? g_field.ext_dftr2_src_eval_free() : 0;
}

INT_ dftr2_ext_eval_check()
{
  return g_field.ext_dftr2_eval ? 1 : 0;
}

INT_ dftr2_ext_src_eval_check()
{
  return g_field.ext_dftr2_src_eval ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Front end
// ---------------------------------------------------------------------------

int dftr2_eval_inl(INT_ Message_Flag, INT_ Mode, INT_ *Metric_Flag, INT_ Number_of_Trias,
                   INT_ Number_of_Nodes, INT_ Bin_Node_Limit, INT_ Number_of_Sources, INT_ **Neighbors,
                   INT_ *Connectivity, double *Spacing, DFTR2_Met *Metric, double *Coordinates,
                   double *Source_Spacing, DFTR2_Met *Source_Metric, double *Source_Coordinates, double d1,
                   double d2, double d3, double d4, double d5, double d6)
{
  // A repeated call on a live field succeeds without looking at its arguments; new data takes
  // effect only after dftr2_eval_free. After a failed initialisation the repeat is an error, so
  // the caller cannot take the field for usable.
  if (g_field.meval_inl_) {
    if (g_field.inl_status_ == 0)
      return 0;
    return ug_error(2213, "spacing field initialization failed earlier and the field was not freed");
  }
  g_field.meval_inl_ = true;
  g_field.inl_status_ = 0;

  int status = 0;
  // The surface mode initialises nothing here and only records the mode and metric flag below; its
  // values come from the three-dimensional field.
  if (!g_field.m_3d_surf_) {
    if (Mode > 0) {
      status = dftr2_ext_eval_inl(Message_Flag, Mode, Metric_Flag, Number_of_Trias, Number_of_Nodes,
                                  Number_of_Sources, Neighbors, Connectivity, Spacing, Metric, Coordinates,
                                  Source_Spacing, Source_Metric, Source_Coordinates, d2, d3, d4);
      // The full initialiser's slot is empty, so the one that only settles the metric flag is
      // tried. If that slot is empty too, the mode cannot be served and error 2202 results.
      if (status == -1) {
        status = dftr2_ext_eval_inl_flag_data(Mode, Metric_Flag);
        if (status == -1)
          status = ug_error(2202, "error in external evaluation initialization routine");
      }
    } else if (Mode == DFTR2_MODE_SOURCE) {
      status =
          dftr2_ext_src_eval_inl(Message_Flag, *Metric_Flag, Bin_Node_Limit, Number_of_Sources,
                                 Source_Spacing, Source_Metric, d1, d2, d3, d4, d5, d6, Source_Coordinates);
    } else if (Mode == DFTR2_MODE_BG) {
      // Of the six numbers the background uses three: d1 as bin factor, d5 as search tolerance and
      // d6 as check tolerance.
      status = dftr2_bg_eval_inl(Message_Flag, *Metric_Flag, Number_of_Trias, Number_of_Nodes, Bin_Node_Limit,
                                 Neighbors, d1, d5, d6, Connectivity, Spacing, Metric, Coordinates);
    }
  }
  if (status > 0) {
    // Kept so that later calls report the failure and dftr2_eval_free knows to drop a partly built
    // background record. meval_ is not yet changed at this point.
    g_field.inl_status_ = status;
    return status;
  }
  g_field.meval_ = Mode;
  // Read only now, after the external initialiser has had its chance to change the flag.
  g_field.mmet_ = *Metric_Flag;
  return 0;
}

int dftr2_eval2(INT_ *Hint, INT_ Fallback, double *Spacing, double *Metric, double *Log_Metric, double u,
                double v)
{
  DFTR2_Met local;
  double *met = Metric ? Metric : local;
  if (!Metric)
    local[0] = local[1] = local[2] = 0.0;
  int status = 0;
  if (g_field.m_3d_surf_) {
    status = eval_3d_surf(Spacing, met, Log_Metric, u, v);
  } else {
    const INT_ mode = g_field.meval_;
    if (mode > 0)
      status = dftr2_ext_eval(Hint, Spacing, met, Log_Metric, u, v);
    else if (mode == DFTR2_MODE_SOURCE)
      status = dftr2_ext_src_eval(Spacing, met, Log_Metric, u, v);
    else if (mode == DFTR2_MODE_BG)
      status = dftr2_bg_eval2(Hint, Fallback, Spacing, met, Log_Metric, u, v);
  }
  if (status != 0)
    return status;
  // With metrics on, the spacing is derived again from the final metric and replaces the
  // evaluator's own value, so the two agree. Without a Metric argument the evaluator's spacing
  // stands.
  if (g_field.mmet_ && Metric)
    dftr2_met_met2df(Metric, Spacing);
  return 0;
}

int dftr2_eval(INT_ *Hint, double *Spacing, double *Metric, double *Log_Metric, double u, double v)
{
  return dftr2_eval2(Hint, 0, Spacing, Metric, Log_Metric, u, v);
}

int dftr2_eval_n2(INT_ Fallback, INT_ n, INT_ *Element, const double *Points, double *Spacing,
                  DFTR2_Met *Log_Metric, DFTR2_Met *Metric)
{
  // Without a field this is a success that leaves all output arrays untouched.
  if (g_field.meval_ == DFTR2_MODE_NONE && !g_field.m_3d_surf_)
    return 0;
  // One hint serves the whole loop: each search starts from the triangle where the last one ended,
  // so points ordered close together give short walks.
  INT_ hint = 1;
  for (INT_ i = 1; i <= n; ++i) {
    // Points are numbered from 1 with two coordinates each: point 1 lies at Points[2] and
    // Points[3], and the first two entries are unused.
    const double *p = Points + 2 * static_cast<std::size_t>(i);
    const int status = dftr2_eval2(&hint, Fallback, &Spacing[i], Metric ? Metric[i] : nullptr,
                                   Log_Metric ? Log_Metric[i] : nullptr, p[0], p[1]);
    // Stored before the status test, so the failing point still gets its hint; entries after it
    // are not written.
    if (Element)
      Element[i] = hint;
    if (status != 0)
      return status;
  }
  return 0;
}

int dftr2_eval_n(INT_ n, INT_ *Element, const double *Points, double *Spacing, DFTR2_Met *Log_Metric,
                 DFTR2_Met *Metric)
{
  return dftr2_eval_n2(0, n, Element, Points, Spacing, Log_Metric, Metric);
}

// Flag 0 suspends the field, any other value resumes it. Resuming returns the restored mode, not
// an error status.
int dftr2_eval_reset(INT_ Flag)
{
  if (Flag == 0) {
    // A second suspension must not overwrite the held mode with DFTR2_MODE_NONE. Background mode
    // followed by two calls with 0 and one with 1 is background mode again.
    if (g_field.meval_save_ == DFTR2_NONE_HELD)
      g_field.meval_save_ = g_field.meval_;
    g_field.meval_ = DFTR2_MODE_NONE;
    return 0;
  }
  if (g_field.meval_save_ == DFTR2_NONE_HELD)
    return DFTR2_NONE_HELD;
  // The held mode is not cleared by resuming; dftr2_eval_free does that.
  g_field.meval_ = g_field.meval_save_;
  return g_field.meval_;
}

void dftr2_eval_free()
{
  if (!g_field.m_3d_surf_) {
    // A suspended field has mode DFTR2_MODE_NONE, which would release nothing; the held mode is
    // put back first so that the matching evaluator is freed.
    if (g_field.meval_save_ != DFTR2_NONE_HELD)
      g_field.meval_ = g_field.meval_save_;
    if (g_field.meval_ > 0)
      (void)dftr2_ext_eval_free();
    else if (g_field.meval_ == DFTR2_MODE_SOURCE)
      (void)dftr2_ext_src_eval_free();
    else if (g_field.meval_ == DFTR2_MODE_BG)
      dftr2_bg_eval_free();
  }
  // A record left by a failed background initialisation goes too.
  if (g_field.inl_status_ != 0)
    dftr2_bg_eval_free();
  g_field.meval_inl_ = false;
  g_field.inl_status_ = 0;
  g_field.meval_save_ = DFTR2_NONE_HELD;
  g_field.meval_ = DFTR2_MODE_NONE;
  g_field.mmet_ = 0;
}

// Returns 1 in surface mode, -1 when another mode is active, and 0 when there is no field or it is
// suspended.
INT_ dftr2_eval_check_3d_surf()
{
  if (g_field.m_3d_surf_)
    return 1;
  return g_field.meval_ != DFTR2_MODE_NONE ? -1 : 0;
}

int dftr2_set_3d_surf(INT_ Id)
{
  INT_ index = -1;
  double plane[12];
  // Trial query that checks the definition before anything is stored; its results are dropped, and
  // on a positive status the previous surface setting stays.
  const int status = dgeom_def_get_proj_uv(Id, &index, plane);
  if (status > 0)
    return status;
  g_field.id_3d_surf_ = Id;
  g_field.m_3d_surf_ = true;
  return 0;
}

// Restricts the metric to the plane of a and b by forming a·Ma, a·Mb and b·Mb. For M3 = diag(4, 4,
// 1), a = (1, 0, 0) and b = (0, 0, 1) this gives M2 = 4, 0, 1. The directions are not normalised
// here: doubling a makes M2[0] four times as large. With Flag 0, M2 is left untouched.
void dftr2_tr_3d_to_2d(INT_ Flag, const double *M3, const double a[3], const double b[3], DFTR2_Met M2)
{
  if (!Flag)
    return;
  // M3 = m11 m12 m13 m22 m23 m33.
  auto mv = [M3](const double *p, double *q) {
    q[0] = M3[0] * p[0] + M3[1] * p[1] + M3[2] * p[2];
    q[1] = M3[1] * p[0] + M3[3] * p[1] + M3[4] * p[2];
    q[2] = M3[2] * p[0] + M3[4] * p[1] + M3[5] * p[2];
  };
  double Ma[3], Mb[3];
  mv(a, Ma);
  mv(b, Mb);
  M2[0] = a[0] * Ma[0] + a[1] * Ma[1] + a[2] * Ma[2];
  // One mixed product is enough: M is symmetric, so b·Ma has the same value.
  M2[1] = a[0] * Mb[0] + a[1] * Mb[1] + a[2] * Mb[2];
  M2[2] = b[0] * Mb[0] + b[1] * Mb[1] + b[2] * Mb[2];
}
