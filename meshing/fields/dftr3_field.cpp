// Front end of the three-dimensional spacing field: the evaluation mode, the
// callback slots of the external and source evaluators and their wrappers.
// The background grid lives in dftr3_bg.cpp.
#include "dftr3.h"

namespace
{

// Process-wide field state, one field per process, from the first
// dftr3_eval_inl to dftr3_eval_free (the slots for the life of the process):
// the active mode, its metric flag, the mode held while suspended, and the
// seven callback slots.
struct Dftr3FieldState {
  // A positive value selects the external evaluator and is passed to its initialiser as Type.
  INT_ meval_ = DFTR3_MODE_NONE;
  // Taken from *Metric_Flag after the initialiser has run, so it holds what the evaluator settled
  // on, not what was asked for.
  INT_ mmet_ = 0;
  // DFTR3_NONE_HELD marks that nothing is held, which tells a first suspend from a repeated one.
  INT_ meval_save_ = DFTR3_NONE_HELD;
  DFTR3_Ext_Eval_Function ext_dftr3_eval = nullptr;
  DFTR3_Ext_Eval_Free_Function ext_dftr3_eval_free = nullptr;
  DFTR3_Ext_Eval_Inl_Function ext_dftr3_eval_inl = nullptr;
  DFTR3_Ext_Eval_Inl_Flag_Data_Function ext_dftr3_eval_inl_flag_data = nullptr;
  DFTR3_Ext_Src_Eval_Function ext_dftr3_src_eval = nullptr;
  DFTR3_Ext_Eval_Free_Function ext_dftr3_src_eval_free = nullptr;
  DFTR3_Ext_Src_Eval_Inl_Function ext_dftr3_src_eval_inl = nullptr;
} g_field;

// Flags the caller did not ask for stay off, whatever an evaluator set.
struct FlagGuard {
  INT_ *flags[3];
  INT_ entry[3];
  // Reads the three flags at once, so the pointers must not be null and the guard has to be built
  // before the evaluator is called.
  FlagGuard(INT_ *m, INT_ *d1, INT_ *d2) : flags{m, d1, d2}, entry{*m, *d1, *d2} {}
  // Clears a flag only where it was 0 on entry; a flag that came in set keeps whatever the
  // evaluator left. With entry 1, 0, 0 and an evaluator that leaves 0, 1, 0, the result is 0, 0,
  // 0: the first was declined, the second not asked for.
  void apply() const
  {
    for (int k = 0; k < 3; ++k)
      if (entry[k] == 0)
        *flags[k] = 0;
  }
};

} // namespace

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

void dftr3_register_eval(DFTR3_Ext_Eval_Function function)
{
  // A null function empties the slot again, as the wrapper tests it before each call.
  g_field.ext_dftr3_eval = function;
}

void dftr3_register_eval_free(DFTR3_Ext_Eval_Free_Function function)
{
  g_field.ext_dftr3_eval_free = function;
}

void dftr3_register_eval_inl(DFTR3_Ext_Eval_Inl_Function function)
{
  g_field.ext_dftr3_eval_inl = function;
}

// Used when no full initialiser is registered: it settles the three flags but is given no grid.
void dftr3_register_eval_inl_flag_data(DFTR3_Ext_Eval_Inl_Flag_Data_Function function)
{
  g_field.ext_dftr3_eval_inl_flag_data = function;
}

void dftr3_register_src_eval(DFTR3_Ext_Src_Eval_Function function)
{
  g_field.ext_dftr3_src_eval = function;
}

void dftr3_register_src_eval_free(DFTR3_Ext_Eval_Free_Function function)
{
  g_field.ext_dftr3_src_eval_free = function;
}

void dftr3_register_src_eval_inl(DFTR3_Ext_Src_Eval_Inl_Function function)
{
  g_field.ext_dftr3_src_eval_inl = function;
}

// ---------------------------------------------------------------------------
// Slot wrappers
// ---------------------------------------------------------------------------

int dftr3_ext_eval(INT_ *Hint, double *Spacing, double *Metric, double *Data1, double *Data2, double x,
                   double y, double z)
{
  // An empty slot reads as a point outside the field, without an error message.
  if (!g_field.ext_dftr3_eval)
    return DFTR3_OUTSIDE;
  if (g_field.ext_dftr3_eval(Hint, Spacing, Metric, Data1, Data2, x, y, z) != 0)
    return ug_error(2301, "error in external evaluation routine");
  return 0;
}

int dftr3_ext_src_eval(double *Spacing, double *Metric, double *Map, double *Data1, double *Data2, double x,
                       double y, double z)
{
  if (!g_field.ext_dftr3_src_eval)
    return DFTR3_OUTSIDE;
  if (g_field.ext_dftr3_src_eval(Spacing, Metric, Map, Data1, Data2, x, y, z) != 0)
    return ug_error(2316, "error in external evaluation routine");
  return 0;
}

int dftr3_ext_eval_inl(INT_ Message_Flag, INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag, INT_ *Data2_Flag,
                       INT_ Number_of_Elements, INT_ Number_of_Nodes, INT_ Number_of_Sources,
                       INT_ **Neighbors, INT_ *Connectivity, double *Spacing, DFTR3_Met *Metric,
                       double *Data1, double *Data2, double *Coordinates, double *Source_Spacing,
                       DFTR3_Met *Source_Metric, INT_ Source_Int1, INT_ Source_Int2,
                       double *Source_Coordinates, double d2, double d3, double d4)
{
  // -1 means that no initialiser is registered. dftr3_eval_inl takes it as the cue to try the
  // flag-only one, so it must stay distinct from the reported errors.
  if (!g_field.ext_dftr3_eval_inl)
    return -1;
  // With neither elements nor nodes the callback is skipped and the flags stay as given; the
  // source count plays no part.
  if (Number_of_Elements == 0 && Number_of_Nodes == 0)
    return 0;
  const FlagGuard guard(Metric_Flag, Data1_Flag, Data2_Flag);
  const int status = g_field.ext_dftr3_eval_inl(
      Message_Flag, Type, Metric_Flag, Data1_Flag, Data2_Flag, Number_of_Elements, Number_of_Nodes,
      Number_of_Sources, Neighbors, Connectivity, Spacing, Metric, Data1, Data2, Coordinates, Source_Spacing,
      Source_Metric, Source_Int1, Source_Int2, Source_Coordinates, d2, d3, d4);
  if (status != 0)
    return ug_error(2300, "error in external evaluation initialization routine");
  guard.apply();
  return 0;
}

int dftr3_ext_eval_inl_flag_data(INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag, INT_ *Data2_Flag)
{
  if (!g_field.ext_dftr3_eval_inl_flag_data)
    return -1;
  const FlagGuard guard(Metric_Flag, Data1_Flag, Data2_Flag);
  if (g_field.ext_dftr3_eval_inl_flag_data(Type, Metric_Flag, Data1_Flag, Data2_Flag) != 0)
    return ug_error(2300, "error in external evaluation initialization routine");
  guard.apply();
  return 0;
}

int dftr3_ext_src_eval_inl(INT_ Message_Flag, INT_ *Metric_Flag, INT_ *Data1_Flag, INT_ *Data2_Flag,
                           INT_ Bin_Node_Limit, INT_ Number_of_Sources, double *Source_Spacing,
                           DFTR3_Met *Source_Metric, double d1, double d2, double d3, double d4, double d5,
                           double d6, INT_ Source_Int1, INT_ Source_Int2, double *Source_Coordinates)
{
  if (!g_field.ext_dftr3_src_eval_inl)
    return -1;
  if (Number_of_Sources == 0)
    return 0;
  const FlagGuard guard(Metric_Flag, Data1_Flag, Data2_Flag);
  // The flags go by value, so this initialiser cannot change them, unlike the external one above.
  if (g_field.ext_dftr3_src_eval_inl(Message_Flag, *Metric_Flag, *Data1_Flag, *Data2_Flag, Bin_Node_Limit,
                                     Number_of_Sources, Source_Spacing, Source_Metric, d1, d2, d3, d4, d5, d6,
                                     Source_Int1, Source_Int2, Source_Coordinates) != 0)
    return ug_error(2317, "error in external evaluation initialization routine");
  guard.apply();
  return 0;
}

int dftr3_ext_eval_free()
{
  return g_field.ext_dftr3_eval_free ? g_field.ext_dftr3_eval_free() : 0;
}

int dftr3_ext_src_eval_free()
{
  return g_field.ext_dftr3_src_eval_free ? g_field.ext_dftr3_src_eval_free() : 0;
}

INT_ dftr3_ext_eval_check()
{
  return g_field.ext_dftr3_eval ? 1 : 0;
}

INT_ dftr3_ext_src_eval_check()
{
  return g_field.ext_dftr3_src_eval ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Front end
// ---------------------------------------------------------------------------

int dftr3_eval_inl(INT_ Message_Flag, INT_ Mode, INT_ *Metric_Flag, INT_ *Data1_Flag, INT_ *Data2_Flag,
                   INT_ Number_of_Elements, INT_ Number_of_Nodes, INT_ Bin_Node_Limit, INT_ Number_of_Sources,
                   INT_ **Neighbors, INT_ *Connectivity, double *Spacing, DFTR3_Met *Metric, double *Data1,
                   double *Data2, double *Coordinates, double *Source_Spacing, DFTR3_Met *Source_Metric,
                   INT_ Source_Int1, INT_ Source_Int2, double *Source_Coordinates, double d1, double d2,
                   double d3, double d4, double d5, double d6)
{
  // While a mode is active a further call returns 0 and touches neither the flags nor the field.
  if (g_field.meval_ != DFTR3_MODE_NONE)
    return 0;

  int status = 0;
  if (Mode > 0) {
    status = dftr3_ext_eval_inl(Message_Flag, Mode, Metric_Flag, Data1_Flag, Data2_Flag, Number_of_Elements,
                                Number_of_Nodes, Number_of_Sources, Neighbors, Connectivity, Spacing, Metric,
                                Data1, Data2, Coordinates, Source_Spacing, Source_Metric, Source_Int1,
                                Source_Int2, Source_Coordinates, d2, d3, d4);
    // The flag-only initialiser gets its turn only when the full one is absent; a full one that
    // fails ends in its own error. With both absent there is nothing to start, hence 2314.
    if (status == -1) {
      status = dftr3_ext_eval_inl_flag_data(Mode, Metric_Flag, Data1_Flag, Data2_Flag);
      if (status == -1)
        return ug_error(2314, "no external evaluation initialization routine registered");
    }
  } else if (Mode == DFTR3_MODE_SOURCE) {
    status = dftr3_ext_src_eval_inl(Message_Flag, Metric_Flag, Data1_Flag, Data2_Flag, Bin_Node_Limit,
                                    Number_of_Sources, Source_Spacing, Source_Metric, d1, d2, d3, d4, d5, d6,
                                    Source_Int1, Source_Int2, Source_Coordinates);
  } else if (Mode == DFTR3_MODE_BG) {
    // d5 and d6 serve here as the search tolerance and the grid check tolerance.
    status = dftr3_bg_eval_inl(Message_Flag, *Metric_Flag, *Data1_Flag, *Data2_Flag, Number_of_Elements,
                               Number_of_Nodes, d5, d6, Neighbors, Connectivity, Spacing, Coordinates, Data1,
                               Data2, Metric);
  }
  // A failed start leaves the mode unset, so that the call can be repeated.
  if (status > 0)
    return status;
  g_field.meval_ = Mode;
  g_field.mmet_ = *Metric_Flag;
  return 0;
}

int dftr3_eval(INT_ *Hint, double *Spacing, double *Metric, double *Map, double *Data1, double *Data2,
               double x, double y, double z)
{
  const INT_ mode = g_field.meval_;
  int status = 0;
  if (mode > 0) {
    status = dftr3_ext_eval(Hint, Spacing, Metric, Data1, Data2, x, y, z);
    // The external callback has no Map argument, so the map is derived here from the metric it
    // returned; the other two evaluators are handed Map themselves.
    if (status == 0 && Map && Metric && g_field.mmet_)
      status = dftr3_met_map(Metric, Map);
  } else if (mode == DFTR3_MODE_SOURCE) {
    status = dftr3_ext_src_eval(Spacing, Metric, Map, Data1, Data2, x, y, z);
  } else if (mode == DFTR3_MODE_BG) {
    status = dftr3_bg_eval(Hint, Spacing, Metric, Map, Data1, Data2, x, y, z);
  }
  if (status != 0)
    return status;
  // With metrics on, the spacing is recomputed from the metric so that the two agree; it replaces
  // the value the evaluator wrote.
  if (g_field.mmet_ && Metric)
    dftr3_met_met2df(Metric, Spacing);
  return 0;
}

// The arrays count points from 1: point i reads its coordinates from 3i and writes its map from 9i
// and its data from 4i. Entry 0 of each goes unused, so they need room for n + 1 points.
int dftr3_eval_n(INT_ n, INT_ *Element, const double *Coordinates, double *Spacing, DFTR3_Met *Metric,
                 double *Map, double *Data1, double *Data2)
{
  if (g_field.meval_ == DFTR3_MODE_NONE)
    return 0;
  // Each point starts from the element found for the one before, which keeps the background walk
  // short when successive points are close. The starting 0 is raised to 1 by dftr3_bg_eval.
  INT_ hint = 0;
  for (INT_ i = 1; i <= n; ++i) {
    const double *p = Coordinates + 3 * static_cast<std::size_t>(i);
    const int status =
        dftr3_eval(&hint, &Spacing[i], Metric ? Metric[i] : nullptr,
                   Map ? Map + 9 * static_cast<std::size_t>(i) : nullptr,
                   Data1 ? Data1 + 4 * static_cast<std::size_t>(i) : nullptr,
                   Data2 ? Data2 + 4 * static_cast<std::size_t>(i) : nullptr, p[0], p[1], p[2]);
    // Stored before the status is tested, so a failing point records the hint as it then stands.
    // The first nonzero status, DFTR3_OUTSIDE included, ends the loop and later points stay
    // unwritten.
    if (Element)
      Element[i] = hint;
    if (status != 0)
      return status;
  }
  return 0;
}

// Flag 0 suspends the field; another value resumes it and returns the mode restored, or
// DFTR3_NONE_HELD if nothing was held.
int dftr3_eval_reset(INT_ Flag)
{
  if (Flag == 0) {
    // A repeated suspend must not save again: the active mode is by then DFTR3_MODE_NONE and would
    // overwrite the one to return to.
    if (g_field.meval_save_ == DFTR3_NONE_HELD)
      g_field.meval_save_ = g_field.meval_;
    g_field.meval_ = DFTR3_MODE_NONE;
    return 0;
  }
  if (g_field.meval_save_ == DFTR3_NONE_HELD)
    return DFTR3_NONE_HELD;
  g_field.meval_ = g_field.meval_save_;
  return g_field.meval_;
}

void dftr3_eval_free()
{
  // A suspended field shows DFTR3_MODE_NONE; unless the held mode is put back first, its evaluator
  // would not be released.
  if (g_field.meval_save_ != DFTR3_NONE_HELD)
    g_field.meval_ = g_field.meval_save_;
  if (g_field.meval_ > 0)
    (void)dftr3_ext_eval_free();
  else if (g_field.meval_ == DFTR3_MODE_SOURCE)
    (void)dftr3_ext_src_eval_free();
  else if (g_field.meval_ == DFTR3_MODE_BG)
    dftr3_bg_eval_free();
  g_field.meval_save_ = DFTR3_NONE_HELD;
  g_field.meval_ = DFTR3_MODE_NONE;
  g_field.mmet_ = 0;
}

// Gives DFTR3_MODE_NONE for a suspended field too.
INT_ dftr3_eval_check()
{
  return g_field.meval_;
}
