// Parameter table of the interior quad core (module FYX2): the "-fyx"
// option, the core flag, its debug files and its gap and glue factors.
#include "fyx2.h"
#include "ug_param.h"

// Registers the "-fyx" option and five parameters one after another in the caller's table. Each
// registration after the first runs only while the status is 0, so the first failure skips the
// rest and its code is returned, with the earlier entries not removed here. ug_set_param_def is
// reached only when all six registrations returned 0.
int fyx2_initialize_param(UG_Param_Struct *param)
{
  // The "m_fyx=1" text refers to the flag by name, so it has to match the name registered in the
  // next step.
  INT_ status = ug_set_char_param_struct("-fyx", "", "Generate an interior core mesh.",
                                         "With this option an interior core mesh is generated.    ",
                                         "m_fyx=1", 1, UG_PARAM_OPTION, param);
  if (status == 0)
    status = ug_set_int_param_struct(
        "m_fyx", "", "Interior core (FYX) mesh flag.",
        "If m_fyx = 0 then do not generate an interior core mesh. ; If m_fyx = 1 then generate "
        "an interior core mesh.    ",
        1, 0, 0, 0, 2, param);
  if (status == 0)
    status = ug_set_int_param_struct(
        "mw_fyx", "", "FYX output debug mesh file flag.",
        "If mw_fyx = 0 then do not output FYX intermediate mesh files. ; If mw_fyx = 1 then "
        "output FYX intermediate debug mesh files. ; If mw_fyx = 2 then output FYX intermediate "
        "debug mesh files as with mw_fyx=1 and also during quad flag generation at each "
        "refinement level.    ",
        4, 0, 0, 0, 2, param);
  // By the help text the smaller multiplier wins, so this value can lower cdf but not raise it:
  // with cdf 1.1 and 0.9 here, the gap uses 0.9.
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdf_gap_ic", "", "FYX gap length scale multiplier.",
        "The distribution function multiplier (controls length scale) for fully unstructured "
        "mesh elements in the gap between interior core boundary nodes and existing boundary "
        "nodes is set equal to the minimum of cdf and cdf_gap_ic. This value replaces the value "
        "of cdf. ; Only applicable if the FYX flag is on (m_fyx=1).    ",
        4, 0, 0.9, 0.5, 3, param);
  // The limit scales with the local size: at a factor of 0.7 and a length scale of 2.0, a distance
  // under 1.4 counts as too close.
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdfn_gap_ic", "", "FYX gap minimum closest node distance factor.",
        "Interior core boundary nodes are considered too close to existing boundaries if the "
        "distance between the boundaries is less than their maximum local length scale "
        "multiplied by cdfn_gap_ic. ; Only applicable if the FYX flag is on (m_fyx=1).    ",
        4, 0, 0.7, 0, 10, param);
  if (status == 0)
    status = ug_set_double_param_struct(
        "gtol_ic", "", "FYX glue tolerance.",
        "The interior core mesh and outer mesh are glued together at their common boundaries. "
        "This tolerance is used as the relative tolerance when determining those nodes on the "
        "boundaries that match. The absolute tolerance is set to the local length scale "
        "multiplied by gtol_ic. ; Only applicable if the FYX flag is on (m_fyx=1).    ",
        5, 0, 1e-6, 0, 1, param);
  if (status != 0)
    return status;
  ug_set_param_def(param);
  return 0;
}
