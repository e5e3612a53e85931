// Service layer of the meshing family: messages and errors, counted memory,
// array helpers and the printf-style text formatter.
//
// Status convention of the whole family: functions return an int, 0 on
// success, otherwise an error number that has already been reported once
// through ug_error_message where it arose; callers pass it up unchanged.
// Six-digit numbers beginning with 1 are allocation failures (100000 + n),
// numbers beginning with 2 mark input a module cannot process.
#ifndef UG_H
#define UG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Grid arrays are 1-based with entry 0 allocated and ignored; every count,
// index and flag is a 32-bit INT_.
using INT_ = std::int32_t;

// ---------------------------------------------------------------------------
// Messages and errors
// ---------------------------------------------------------------------------

// Process-wide log stream (none until ug_open_output_file opens one).
extern FILE *UG_Output_File;
// While exactly 1, informational lines also go to standard output.
extern INT_ UG_Standard_Output_Flag;

using UG_Message_Hook = INT_ (*)(FILE *output_file, INT_ standard_output_flag, const char *text);
using UG_Error_Message_Hook = INT_ (*)(FILE *output_file, const char *text);

// One informational line to stdout (while UG_Standard_Output_Flag is 1) and to
// the log. "TURN_OFF_ug_message_OUTPUT" / "TURN_ON_ug_message_OUTPUT" switch it.
void ug_message(const char *text);
inline void ug_message(const std::string &text) { ug_message(text.c_str()); }

// One error line to stderr and to the log. "TURN_OFF_ug_error_message_OUTPUT" /
// "TURN_ON_ug_error_message_OUTPUT" switch it.
void ug_error_message(const char *text);
inline void ug_error_message(const std::string &text) { ug_error_message(text.c_str()); }

// Hook slots taking the lines over; a null function empties the slot.
void ug_register_message(UG_Message_Hook function);
void ug_register_error_message(UG_Error_Message_Hook function);

// printf-style formatting into a std::string (no fixed buffers).
std::string ug_sprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Formats the family's error line "*** ERROR n : text ***", reports it and
// returns n, so that a failure site reads `return ug_error(n, "text");`.
int ug_error(int number, const char *text);

// ---------------------------------------------------------------------------
// Counted memory
// ---------------------------------------------------------------------------

// A failed allocation adds 1 to *error_flag and returns null (ug_realloc
// returns the old block, unchanged and still valid). Size 0 gives null and
// counts nothing. No function here reports anything itself.
void *ug_malloc(INT_ *error_flag, std::size_t size);
void *ug_calloc(INT_ *error_flag, std::size_t count, std::size_t size);
void *ug_realloc(INT_ *error_flag, void *block, std::size_t size);
void ug_free(void *block);

// "on" summary mode, "full_on" full mode, anything else switches it off
// (writing the summary when it was on).
void ug_memory_monitor(const char *mode);

// Test hook: the n-th counted allocation from now (1 = the next one) fails as
// if the system had no memory; 0 disarms. Each failure rearms nothing.
void ug_fail_allocation_after(long n);
// Number of counted allocations that failed through the hook so far.
long ug_injected_failure_count();

// Typed helpers: a 1-based array of n + 1 entries.
template <class T> inline T *ug_alloc_array(INT_ *error_flag, std::size_t n_plus_1)
{
  return static_cast<T *>(ug_malloc(error_flag, n_plus_1 * sizeof(T)));
}
template <class T> inline T *ug_realloc_array(INT_ *error_flag, T *block, std::size_t n_plus_1)
{
  return static_cast<T *>(ug_realloc(error_flag, block, n_plus_1 * sizeof(T)));
}

// RAII owner for work arrays taken with the counted functions.
struct UG_Free_Deleter {
  void operator()(void *p) const noexcept { ug_free(p); }
};
template <class T> using ug_unique_ptr = std::unique_ptr<T, UG_Free_Deleter>;

// ---------------------------------------------------------------------------
// Array and number helpers (inclusive ranges first..last; empty when last < first)
// ---------------------------------------------------------------------------

void ug_copy_int(INT_ first, INT_ last, const INT_ *source, INT_ *destination);
void ug_copy_double(INT_ first, INT_ last, const double *source, double *destination);
void ug_set_int(INT_ first, INT_ last, INT_ value, INT_ *array);
void ug_set_double(INT_ first, INT_ last, double *array, double value);
void ug_lim_max_double(INT_ first, INT_ last, double *array, double limit);
void ug_lim_min_double(INT_ first, INT_ last, double *array, double limit);
// Extremes start from array[last] and compare with array[first..last-1].
INT_ ug_max_int(INT_ first, INT_ last, const INT_ *array);
double ug_max_double(INT_ first, INT_ last, const double *array);
INT_ ug_min_int(INT_ first, INT_ last, const INT_ *array);
double ug_min_double(INT_ first, INT_ last, const double *array);
// Inverts map[1..n] (values 1..m; <= 0 belongs to none) into a compressed
// list: items of value j are list[start[j] .. start[j+1]-1], in item order.
// start needs m + 2 entries (1-based, m + 1 used), list one per mapped item.
void ug_iaib(INT_ n, INT_ m, const INT_ *map, INT_ *list, INT_ *start);
INT_ ug_abs(INT_ value);

#endif
