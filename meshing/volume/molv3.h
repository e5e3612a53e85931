// MOLV3, the tetrahedral volume mesher: parameter tables, progress messages
// and version fields.
//
// Grid records and their growth are in molv3_gg.h; the boundary-layer hook
// slots in molv3_kibo3.h and the interior-core slots in molv3_fyx3.h.
#ifndef MOLV3_H
#define MOLV3_H

#include "ug.h"
#include "ug_param.h"

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// Defines the mesher's own 110 entries in `param` (options, integers,
// doubles, two double vectors) and sets them to their defaults. Returns 0 or
// the error number of the first definition that failed.
[[nodiscard]] int molv3_initialize_param(UG_Param_Struct *param);

// Creates *param (the caller frees it with ug_free_param) and defines, in
// this order: the UG table, the family-wide mesher options, this mesher's
// table, the boundary-layer table (only when its slot holds a table
// function), the interior-core table (likewise), the RU3 quality-check table
// and the DO_RU table; then applies argv when argc > 1 (Message_Flag reports
// each setting). Returns 0 or the first error; *param may then be partly
// filled and is still the caller's to free.
[[nodiscard]] int molv3_setup_param2(INT_ Program_Code, INT_ Message_Flag, INT_ argc, char **argv,
                                     UG_Param_Struct **param);

// The stand-alone form: molv3_setup_param2 with UG_PROG_MOLV3.
[[nodiscard]] int molv3_setup_param(INT_ Message_Flag, INT_ argc, char **argv, UG_Param_Struct **param);

// ---------------------------------------------------------------------------
// Messages and version
// ---------------------------------------------------------------------------

// Prints the banner, the phase headings, count lines and CPU lines of the
// mesher. Code: -999 arms the banner, -998 resets, 999/990 start a run, 900
// ends a phase, 0 done, -1/-2 body/group headings (Number_of_Nodes is then
// the body or group number), otherwise 10 * pass + step with passes 1 to 6.
// Keeps process-wide state (see molv3_msg.cpp); prints through ug_message.
void molv3_message(INT_ Code, INT_ Number_of_Elements, INT_ Number_of_Nodes);

// Fills four caller buffers of at least 41 characters (each cut at 40):
// compile date, compile system, version date, version number "16.32.50".
extern "C" void molv3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

// ---------------------------------------------------------------------------
// Phases that are not part of this build yet
// ---------------------------------------------------------------------------

// Error number of a phase that is not built yet.
inline constexpr int MOLV3_NOT_BUILT = 199;

// Reports "*** ERROR 199 : <name> is not built yet ***" and returns 199: the
// answer of every phase stand-in, so that a run shows which phase it reached.
[[nodiscard]] int molv3_not_built(const char *name);

#endif
