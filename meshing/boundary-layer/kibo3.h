// The boundary-layer mesher KIBO3: the entry the volume mesher's hook slots
// take, its parameter table, its messages and version.
//
// The volume mesher does not link this library: the volume plug-in registers
// these functions in the slots of molv3_kibo3.h, whose types they match.
#ifndef KIBO3_H
#define KIBO3_H

#include "ug.h"
#include "ug_param.h"

// Defines the boundary-layer mesher's options, flags, limits and lists in
// param (defaults copied into the values). 0, or the registry's error of
// the first entry that could not be added (the table then stops there).
[[nodiscard]] int kibo3_initialize_param(UG_Param_Struct *param);

// Banner, task heading and count line for a pass code (1 check, 2 layers,
// 3 merge, 4 surface, 0 done, 900 timer, 990/999 start, -998 reset after a
// task, -999 banner again), the second count (elements, layer or faces) and
// the first (nodes). Prints through ug_message; keeps process-wide state.
void kibo3_message(INT_ pass, INT_ count2, INT_ count1);

// Fills four caller buffers of 41 characters (at most 40 each, terminated):
// compile date, compile system, version date, version number "9.34.2".
void kibo3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

#endif
