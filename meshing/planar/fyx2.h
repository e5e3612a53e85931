// Interior quad core of the planar mesher (module FYX2).
#ifndef FYX2_H
#define FYX2_H

#include "ug.h"

struct UG_Param_Struct;

// Adds the core's option "-fyx" (m_fyx=1) and its parameters m_fyx, mw_fyx,
// cdf_gap_ic, cdfn_gap_ic and gtol_ic to the registry and sets them to their
// defaults. Returns 0 or the registry's error number.
[[nodiscard]] int fyx2_initialize_param(UG_Param_Struct *param);

#endif
