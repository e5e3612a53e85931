// Program-parameter registry: which program this is and which parameter-table
// functions belong to it, so that any module can build the run's complete
// registry from an argument vector in one call.
#include "ug_param.h"

namespace
{

constexpr int kMaxFunctions = 50;

// The program code and the registered table functions. Filled in
// registration order on the main path before any worker is forked; lives for
// the process (slots are never emptied).
struct ProgParamState {
  INT_ code = 0;
  UG_Prog_Param_Function1 type_1[kMaxFunctions] = {};
  int n_type_1 = 0;
  UG_Prog_Param_Function2 type_2[kMaxFunctions] = {};
  int n_type_2 = 0;
} g_prog;

template <class F> void register_function(F function, F *slots, int &n)
{
  if (!function || n >= kMaxFunctions)
    return;
  for (int i = 0; i < n; ++i) {
    if (slots[i] == function)
      return;
  }
  slots[n++] = function;
}

} // namespace

void ug_set_prog_param_code(INT_ program_code)
{
  g_prog.code = program_code;
}

void ug_set_prog_param_function1(UG_Prog_Param_Function1 function)
{
  register_function(function, g_prog.type_1, g_prog.n_type_1);
}

void ug_set_prog_param_function2(UG_Prog_Param_Function2 function)
{
  register_function(function, g_prog.type_2, g_prog.n_type_2);
}

INT_ ug_check_prog_param_functions()
{
  return g_prog.n_type_1 > 0 || g_prog.n_type_2 > 0 ? 1 : 0;
}

INT_ ug_set_prog_param(char **argv, INT_ argc, INT_ check_flag, INT_ ignore_flag, INT_ report_flag,
                       UG_Param_Struct **param)
{
  *param = nullptr;
  INT_ status = ug_malloc_param(param);
  if (status == 0)
    status = ug_initialize_param(g_prog.code, *param);
  for (int i = 0; i < g_prog.n_type_1 && status == 0; ++i)
    status = g_prog.type_1[i](g_prog.code, *param);
  for (int i = 0; i < g_prog.n_type_2 && status == 0; ++i)
    status = g_prog.type_2[i](*param);
  if (status == 0)
    status = ug_set_params_from_arg(argv, argc, ignore_flag, report_flag, *param);
  if (status == 0 && !ignore_flag)
    status = ug_end_params_from_arg(*param);
  if (status == 0 && check_flag)
    ug_check_param(*param);
  if (status) {
    ug_free_param(*param);
    *param = nullptr;
  }
  return status;
}
