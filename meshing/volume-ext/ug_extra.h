// Service-layer extras that only the volume side links: a check of an
// argument vector against the whole program-parameter registry, the end of a
// run, date, time and architecture labels, word-wrapped message text, small
// array reductions and renumberings, and the saved work data that park large
// arrays in named temporary files between two meshing steps.
//
// Saved work data
// ---------------
// A data name is a key of the file layer's temporary-file registry
// (ug_fopen(name, "tmp") / "r_tmp" give the same stream). Its content is a
// run of chunks, each an INT_ count k followed by k * dim values (INT_ or
// double) in the host byte order; a chunk of count 0 ends the data. The
// usual sequence is: one or more saves of at most per_write items (one chunk
// each, appended), a final save of 0 items that ends the data and rewinds the
// stream; then gets with *count = -1 until the result is -1. A single save of
// more than per_write items writes all its chunks and the end at once.
// Values travel as one flat run: pass the address of item 1 of a 1-based
// array (array + dim). The stream lives until ug_close_data(name) or
// ug_free_tmp_files().
#ifndef UG_EXTRA_H
#define UG_EXTRA_H

#include "ug.h"

#include <string>

// Builds a complete program-parameter registry from the argument vector
// (ug_set_prog_param, no clamping, report flag Message_Flag) and frees it at
// once. 0, or the registry's error (already reported).
[[nodiscard]] int ug_check_prog_param(char **argv, INT_ argc, INT_ Message_Flag);

// End of a volume run: file-status and memory monitors off, the log file
// closed (UG_Output_File becomes null; later lines go to the terminal only).
void ug_shutdown();

// Local date "05 Mar 2026" (Date: 12 bytes) and time "09:07:03" (Time: 9 bytes) of now.
void ug_date_time(char *Date, char *Time);

// Operating-system and architecture labels from the system and machine names
// (any output may be null). 0, or -1 with all six empty when this system has
// no label (for instance arm64).
[[nodiscard]] int ug_get_arch_info(std::string *a1, std::string *a2, std::string *a3, std::string *a4,
                                   std::string *a5, std::string *a6);
// The same from given names (the table itself; ug_get_arch_info passes the
// names of ug_get_sys_info).
[[nodiscard]] int ug_get_arch_info_of(const std::string &System_Name, const std::string &Machine,
                                      std::string *a1, std::string *a2, std::string *a3, std::string *a4,
                                      std::string *a5, std::string *a6);

// Prints Text through ug_message in lines of at most 80 characters, each
// starting with Indent blanks. The token ";" breaks the line before the next
// token, "^" toggles a continuation indent of 3 more blanks.
void ug_parse_text_string(INT_ Indent, const std::string &Text);

// Mean of Values[First..Last]; 0 for an empty range.
double ug_avg_double(INT_ First, INT_ Last, const double *Values);

// The distinct values of Values[1..n] in increasing order: *List (k + 1
// entries, allocated here, owned by the caller) holds them at 1..k. Returns 0,
// or 100412 (*List null, *k 0).
[[nodiscard]] int ug_ivivm(INT_ n, INT_ *k, const INT_ *Values, INT_ **List);

// Maps the values of Values[1..n] to 1..k. *Mode_k on entry: -1 numbers by
// first appearance, anything else by increasing value; on return k. *Max and
// *Min get the range used (it starts as 0..n and widens over the values).
// *Map (max - min + 1 entries, allocated here, owned by the caller) maps v to
// (*Map)[v - min], 0 for absent values; Renumbered (may be null) gets
// Renumbered[i] = map of Values[i]. Returns 0, or 100410 (*Map null).
[[nodiscard]] int ug_renumber_int_values(INT_ n, INT_ *Mode_k, INT_ *Max, INT_ *Min, const INT_ *Values,
                                         INT_ *Renumbered, INT_ **Map);

// Appends nitems items of dim values (from *Values, one flat run) to the
// named data in chunks of at most per_write items (see the essay above).
// Returns 0, or 407 (int) / 406 (double): the stream could not be opened or
// written (it is then closed and unregistered), or per_write < 1 with
// nitems > 0 (nothing written).
[[nodiscard]] int ug_save_int_data(const std::string &Name, INT_ dim, INT_ nitems, INT_ per_write,
                                   const INT_ *Values);
[[nodiscard]] int ug_save_double_data(const std::string &Name, INT_ dim, INT_ nitems, INT_ per_write,
                                      const double *Values);

// Reads from the named data at its current position. *count < 0: the next
// chunk's count into *count, then its values into Values; 0: the next
// count only; > 0: *count * dim values of a chunk whose count was read
// before. Returns 0; -1 when the count now in *count is 0 (the end: the
// stream is rewound); or 401 (int) / 400 (double) on a short read or a count
// below 0.
[[nodiscard]] int ug_get_int_data(const std::string &Name, INT_ dim, INT_ *count, INT_ *Values);
[[nodiscard]] int ug_get_double_data(const std::string &Name, INT_ dim, INT_ *count, double *Values);

// Count of the chunk at the stream's position (the first after a rewind) into
// *count (0 when none can be read); the stream is rewound. Returns 0, or -1
// when the name is not registered.
[[nodiscard]] int ug_get_data_size(const std::string &Name, INT_ *count);

#endif
