// Service layer of the meshing family: messages and errors, counted memory,
// array helpers and the printf-style text formatter; system wrappers and
// paths, timers, file streams with suffix format codes and byte order,
// temporary files, file utilities and the case name, the log file and the
// fatal-signal handler.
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

struct stat;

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
inline void ug_message(const std::string &text)
{
  ug_message(text.c_str());
}

// One error line to stderr and to the log. "TURN_OFF_ug_error_message_OUTPUT" /
// "TURN_ON_ug_error_message_OUTPUT" switch it. Both leave errno as they found
// it, so that the reason of a failure can be reported after its head line.
void ug_error_message(const char *text);
inline void ug_error_message(const std::string &text)
{
  ug_error_message(text.c_str());
}

// Hook slots taking the lines over; a null function empties the slot.
void ug_register_message(UG_Message_Hook function);
void ug_register_error_message(UG_Error_Message_Hook function);

// printf-style formatting into a std::string (no fixed buffers).
std::string ug_sprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Formats the family's error line "*** ERROR n : text ***", reports it and
// returns n, so that a failure site reads `return ug_error(n, "text");`.
[[nodiscard]] int ug_error(int number, const char *text);

// The unnumbered form "*** ERROR : text ***", for readers that number the
// failure only in the status they return.
void ug_error_line(const char *text);

// The unnumbered form with the number field left blank,
// "*** ERROR     : text ***", as the volume mesher's non-fatal notices read.
void ug_error_line_blank(const char *text);

// The error line in each shape the family prints, for the sites that hand
// the line on themselves (to the message channel, or as the first line of a
// notice continued on the next ones). Number 0 leaves the number out; an
// empty text in the plain shape leaves the text out. A source word (a
// module's name, "GEXON") goes before ERROR: "*** GEXON ERROR n : text ***".
enum class UG_Error_Shape {
  closed, // "*** ERROR n : text ***"
  open,   // "*** ERROR n : text", the first line of a continued notice
  tight,  // "*** ERROR n: text ***"
  plain,  // "*** ERROR n text ***", the kernel-call form "*** ERROR n IN call ***"
};
std::string ug_error_text(UG_Error_Shape shape, int number, const std::string &text,
                          const char *source = nullptr);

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

// Most entries a grid array may have: every index must fit an INT_.
inline constexpr std::size_t UG_MAX_ARRAY_ENTRIES = std::size_t{1} << 31;

// Entries of an array of `count` rows of `width` entries each, computed in
// 64 bits: ug_entries(n + 1, 3) for a 1-based array of n triples. A negative
// argument or a result past UG_MAX_ARRAY_ENTRIES gives SIZE_MAX, which every
// typed helper below refuses as an allocation failure (never a short array).
constexpr std::size_t ug_entries(std::int64_t count, std::int64_t width = 1)
{
  if (count < 0 || width < 0)
    return SIZE_MAX;
  if (width != 0 && count > static_cast<std::int64_t>(UG_MAX_ARRAY_ENTRIES) / width)
    return SIZE_MAX;
  return static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
}

// Typed helpers: an array of n entries (n + 1 for a 1-based array of n). More
// than UG_MAX_ARRAY_ENTRIES entries fail like an exhausted system: *error_flag
// counts one, ug_alloc_array gives null, ug_realloc_array the old block.
template <class T> inline T *ug_alloc_array(INT_ *error_flag, std::size_t n)
{
  if (n > UG_MAX_ARRAY_ENTRIES) {
    ++*error_flag;
    return nullptr;
  }
  return static_cast<T *>(ug_malloc(error_flag, n * sizeof(T)));
}
template <class T> inline T *ug_realloc_array(INT_ *error_flag, T *block, std::size_t n)
{
  if (n > UG_MAX_ARRAY_ENTRIES) {
    ++*error_flag;
    return block;
  }
  return static_cast<T *>(ug_realloc(error_flag, block, n * sizeof(T)));
}

// RAII owner for work arrays taken with the counted functions.
struct UG_Free_Deleter {
  void operator()(void *p) const noexcept { ug_free(p); }
};
template <class T> using ug_unique_ptr = std::unique_ptr<T, UG_Free_Deleter>;

// Resizes an owned array to n entries (n > 0). True on success; on failure
// *error_flag counts one and the owner keeps its old block, unchanged.
template <class T> inline bool ug_realloc_owned(INT_ *error_flag, ug_unique_ptr<T> &owner, std::size_t n)
{
  const INT_ before = *error_flag;
  T *grown = ug_realloc_array<T>(error_flag, owner.get(), n);
  if (*error_flag != before || !grown)
    return false;
  (void)owner.release(); // the block now lives on as `grown`
  owner.reset(grown);
  return true;
}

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

// ---------------------------------------------------------------------------
// System wrappers, file tests and paths
// ---------------------------------------------------------------------------
// Meshing code reaches the operating system through these names. The thin
// wrappers return what the system call returns unless the line says otherwise.

[[nodiscard]] int ug_chdir(const std::string &path);
[[nodiscard]] int ug_chmod(const std::string &path, unsigned mode);
// Replaces the process image; returns only on failure (-1).
[[nodiscard]] int ug_execv(const std::string &path, char *const argv[]);
[[nodiscard]] int ug_fileno(FILE *stream);
[[nodiscard]] int ug_fstat(int descriptor, struct stat *status);
[[nodiscard]] int ug_stat(const std::string &path, struct stat *status);
char *ug_getcwd(char *buffer, std::size_t size);
// Value of an environment variable, or null.
const char *ug_getenv(const std::string &name);
[[nodiscard]] int ug_getpid();
// The standard srand and rand.
void ug_srandom(unsigned seed);
[[nodiscard]] int ug_random();
[[nodiscard]] int ug_unlink(const std::string &path);
[[nodiscard]] int ug_unlink_tmpfile(const std::string &path);
// 0 when created or when the directory already exists, else -1.
[[nodiscard]] int ug_mkdir(const std::string &path, unsigned mode);
// 0; -1 when the path does not exist; -2 on any other failure.
[[nodiscard]] int ug_remove(const std::string &path);
[[nodiscard]] int ug_rename(const std::string &old_path, const std::string &new_path);
// Removes an empty directory only; results as ug_remove.
[[nodiscard]] int ug_rmdir(const std::string &path);
[[nodiscard]] int ug_remove_file(const std::string &path);
[[nodiscard]] int ug_rename_file(const std::string &old_path, const std::string &new_path);
[[nodiscard]] int ug_remove_dir(const std::string &path);
// Removes a directory tree (no shell); 0, or 1 when something stays behind.
// A missing path is success.
[[nodiscard]] int ug_remove_dir_all(const std::string &path);
// Removes the plain files matching a glob pattern (no shell); 0, or 1 when a
// match could not be removed. No match is success.
[[nodiscard]] int ug_remove_files(const std::string &pattern);
// The open mode to use for binary files: the mode itself on this system.
std::string ug_get_binary_file_mode(const std::string &mode);
// $HOME, or null.
const char *ug_get_home_dir();
// $TMPDIR, or "/tmp".
std::string ug_get_tmpdir();
// Creates a unique file from a template ending in "XXXXXX" (rewritten with the
// name made) and opens it "wb+"; null on failure. The caller closes it.
FILE *ug_open_tmpdir(std::string &name_template);
// The current directory (static storage, overwritten by the next call), or null.
const char *ug_get_cwd();
// Seconds of the clock that counts from boot (nanosecond resolution).
double ug_clock_gettime();
// Hardware name, operating-system release and name; "unknown" in all three
// when the system cannot tell.
void ug_get_sys_info(std::string &machine, std::string &release, std::string &system_name);

// Status queries of a path until it is found: 1000 attempts for repeats 1,
// `repeats` for 2 or more, one for 0 or less. 0 found, -1 not.
[[nodiscard]] int ug_check_file(const std::string &path, INT_ repeats);
// 0 when the path is an existing directory (regular file), else -1.
[[nodiscard]] int ug_check_file_isdir(const std::string &path);
[[nodiscard]] int ug_check_file_isreg(const std::string &path);
// Absolute form of an existing directory into *full_path: 0; -1 when no
// directory is given; -2 when it is not a directory that can be entered. The
// current directory is never changed.
[[nodiscard]] int ug_get_fullpath(const std::string &directory, std::string *full_path);
// Splits a path into drive (always empty), directory, base name and last
// suffix (with its dot); any output may be null. An existing directory part
// becomes absolute, an existing file without one gets the current directory.
void ug_splitpath(const std::string &path, std::string *drive, std::string *directory, std::string *name,
                  std::string *suffix);
void ug_splitdir(const std::string &path, std::string *drive);
// Cuts the last suffix (from the last dot that is not the first character)
// off *name into *suffix; no such dot leaves *name whole and *suffix empty.
void ug_splitname(std::string *name, std::string *suffix);

// ---------------------------------------------------------------------------
// Timers and the round-off tolerance
// ---------------------------------------------------------------------------

// Running mark. "reset" unsets it; "start_overall" marks the start of a run;
// "" only marks; "end_overall" gives the time since "start_overall" under the
// label "OVERALL  :"; any other label is printed. *elapsed (may be null)
// receives the time since the previous mark (never negative, except for
// "end_overall"); a nonzero print flag writes the "CPU Time" line.
void ug_cpu_time(const std::string &label, INT_ print_flag, double *elapsed);
// ug_cpu_time with the line printed.
void ug_cpu_message(const std::string &label);
// Named accumulators: actions "create", "start", "stop", "output" (a name,
// "ALL" or "OVERALL") and "cleanup". Unknown actions and names do nothing; a
// failed growth of the table disables the timers for the process.
void ug_cpu_timer(const std::string &action, const std::string &name);
// The smallest power of ten (from 0.01 down) whose tenth still changes 1.
void ug_round_off_error(double *round_off);
// Test hook: the timers read this clock instead of ug_clock_gettime; null
// restores the system clock.
void ug_set_timer_clock(double (*clock)());

// The build stamp a library reports as its compile date, made from the
// compiler's __DATE__ ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss") that the
// library's own source passes (so that the stamp is that source's). version:
// the form of a version date, "mm/dd/yy @ hh:mmAM"; compiler: the stamps as
// given, "Mmm dd yyyy hh:mm:ss", or the date alone when time is null.
enum class UG_Date_Form { version, compiler };
std::string ug_compile_date(UG_Date_Form form, const char *date, const char *time);

// ---------------------------------------------------------------------------
// File streams, suffix format codes and byte order
// ---------------------------------------------------------------------------
// A file name ends in [.tmp][format suffix]type suffix, as in "wing.b8.ugrid".
// Format codes: 1 text (no or an unknown format suffix), 2 ".r8"/".lr8",
// 4 ".b8"/".lb8". The process holds ONE file byte order for every binary
// read and write: the last name given to ug_file_info (or code given to
// ug_set_byte_order) sets it, big-endian unless the suffix says ".lb8"/".lr8".
// Writers therefore call ug_file_info on their file name right before writing.

// Type suffix, format code and TMP flag (1: ".tmp" before a binary format
// suffix) of a name; any output may be null. Sets the file byte order and
// returns the format code.
INT_ ug_file_info(const std::string &name, std::string *file_type, INT_ *file_format, INT_ *tmp_flag);
void ug_file_type(const std::string &name, std::string *file_type);
INT_ ug_file_format(const std::string &name);
INT_ ug_file_mode(const std::string &name);
// Format suffix alone ("" when none); format plus type suffix (".b8.ugrid").
// Neither touches the byte order.
void ug_file_format_suffix(const std::string &name, std::string *format_suffix);
void ug_file_suffix(const std::string &name, std::string *suffix);
// 0, or 433 (reported) for the 64-bit integer formats ".b8l" and ".lb8l".
[[nodiscard]] int ug_file_format_check(const std::string &name);
// Opens a file; modes "tmp" and "r_tmp" give the registered temporary file of
// that name. Null on failure (nothing reported). Close with ug_fclose.
FILE *ug_fopen(const std::string &name, const std::string &mode);
FILE *ug_fopen_(const std::string &name, const std::string &mode);
// Closes a stream; a registered temporary file is released (its data are gone).
[[nodiscard]] int ug_fclose(FILE *stream);
[[nodiscard]] int ug_rewind(FILE *stream);
// Reads up to count items and brings all count items of the buffer to the
// host byte order; returns the items read.
std::size_t ug_fread(void *buffer, std::size_t item_size, std::size_t count, FILE *stream);
// Writes count items in the file byte order; the caller's data are not
// touched. Returns the items written.
std::size_t ug_fwrite(const void *data, std::size_t item_size, std::size_t count, FILE *stream);
// -1 on a little-endian host, 1 on a big-endian one.
INT_ ug_get_byte_order();
// Negative code: little-endian files; positive: big-endian; 0 leaves it.
// Returns ug_get_byte_order().
INT_ ug_set_byte_order(INT_ code);
// Reverses the bytes of count items of the given width in place when the
// file byte order differs from the host's.
void ug_reverse_byte_order(void *data, std::size_t width, std::size_t count);
// 1 when the stream belongs to a registered temporary file, else 0.
INT_ ug_get_file_stream_mode_flag(FILE *stream);
// "on" traces every file operation as a message line (returns 1 when on);
// any other text switches the trace off (returns 1).
[[nodiscard]] int ug_file_status_monitor(const std::string &mode);
INT_ ug_file_status_monitor_flag();

// ---------------------------------------------------------------------------
// Temporary files
// ---------------------------------------------------------------------------
// Work data addressed by a name of the caller's choosing: write through
// ug_fopen(name, "tmp"), rewind with ug_close_dataf(name), read through
// ug_fopen(name, "r_tmp") (the same stream), discard with ug_close_data(name).
// Each file is made unique in the temporary directory and unlinked at once,
// so it vanishes with its stream or the process.

// "_null_" clears the setting; "/" and "" are refused (408). An existing path
// is used as it is; a missing one is created (mode 0700) and removed again by
// ug_free_tmp_files. 0 or 408 (reported; the setting is then cleared).
[[nodiscard]] int ug_set_tmp_file_dir(const std::string &directory);
// With a directory set: directory/name (directory alone for ""), plus the
// process ID when the name's only "+" ends it. Without: the name unchanged.
void ug_get_tmp_file_name(const std::string &name, std::string *tmp_name);
// The folder temporary files go to: the directory set, else ug_get_tmpdir().
std::string ug_tmp_file_folder();
// A new unlinked file "ug_tmpfile_<number>_XXXXXX" in the temporary directory,
// open "wb+"; null when it cannot be made. The caller closes it.
FILE *ug_tmpfile(INT_ number);
// The registered file of a name, created when new; an open entry is returned
// as it stands (same position). Null on failure.
FILE *ug_fopen_tmp_file(const std::string &name);
// Registry index (from 0) of a name or stream; -1 when none.
INT_ ug_get_file_name_tmp_file_index(const std::string &name);
INT_ ug_get_file_stream_tmp_file_index(FILE *stream);
// Closes (discards) or rewinds the named file: 0, or -1 when there is no open
// file of that name (ug_close_data: no entry of that name).
[[nodiscard]] int ug_close_data(const std::string &name);
[[nodiscard]] int ug_close_dataf(const std::string &name);
// Closes every registered file, frees the registry and removes a directory
// this layer created (when empty).
void ug_free_tmp_files();
// Registry record: create with one entry, grow by one, free (0 or -1).
[[nodiscard]] int ug_malloc_tmp_file_struct();
[[nodiscard]] int ug_realloc_tmp_file_struct();
void ug_free_tmp_file_struct();

// ---------------------------------------------------------------------------
// File utilities and case name
// ---------------------------------------------------------------------------

// Saves the case name (null saves "DEBUG").
void ug_set_case_name(const char *name);
// Copies the saved case name into a 1024-byte buffer (cut to 1023); with none
// saved yet, saves the buffer's text instead.
void ug_case_name(char *buffer);
void ug_case_name(std::string &name);
// Copies a file (no shell): 0; -1 when the source is missing; -2 when the copy
// failed or the destination cannot be found afterwards.
[[nodiscard]] int ug_copy_file(const std::string &source, const std::string &destination);
// Copies an existing file to name + ".bak" as a whole (ug_copy_file_atomic:
// the former backup stays until the copy is complete; a link at the backup's
// name is replaced, a folder there refuses it): 0; -1 when there is no file;
// -2 when the backup could not be made (errno set).
[[nodiscard]] int ug_backup_file(const std::string &name);
// ug_backup_file before name is written anew; a backup that could not be made
// is reported ("WARNING  : unable to make the backup file <name>.bak: <reason>;
// <name> is written without it") and the write goes on.
void ug_backup_file_before_write(const std::string &name);
// Compresses path with the program chosen by the suffix text (".bz2" bzip2,
// ".gz" gzip, ".Z" compress; a later one in that order wins). Runs it with an
// argument vector; its exit status, 127 when it cannot be run, 0 when no
// suffix matched. In the background: 0 once started (reaped later).
[[nodiscard]] int ug_compress_file(INT_ background, const std::string &suffix_text, const std::string &path);
// Decompresses path in place with the program chosen by its name; status as
// ug_compress_file (foreground).
[[nodiscard]] int ug_uncompress_file(const std::string &path);
// Finds base, base.gz, base.bz2 or base.Z (in that order) and decompresses
// it; *suffix receives the variant found. 0; the program's status with
// *suffix emptied; -1 with *suffix emptied when none exists.
[[nodiscard]] int ug_uncompress_file2(const std::string &base_name, std::string *suffix);
// Waits for the compressions started in the background.
void ug_wait_background_compress();

// ---------------------------------------------------------------------------
// Log file
// ---------------------------------------------------------------------------

// Mode != 0 opens "<case>.<program>.log" as the log of every message and error
// line: positive modes save an old file to ".bak" and write anew, negative
// ones append; modes 2 and -2 switch standard output off for good. An earlier
// log is closed first. Mode 0 with "close_output_file" closes the log.
void ug_open_output_file(const std::string &case_name, const std::string &program_name, INT_ mode);

// ---------------------------------------------------------------------------
// Signal handling
// ---------------------------------------------------------------------------

using UG_Signal_Cleanup = void (*)();

// Installs ug_signal_handler for the fatal and terminating signals.
void ug_signal();
// Writes "*** FATAL SYSTEM ERROR SIGNAL n ***" and the signal's text to
// standard error and the log, removes what the temporary files left, calls
// the cleanup callback and ends the process with the signal number. Uses only
// async-signal-safe calls; never returns.
[[noreturn]] void ug_signal_handler(int signal_number);
// Callback run by the handler (it must be async-signal-safe itself).
void ug_register_signal_cleanup(UG_Signal_Cleanup callback);
// The text of a signal, "*** unknown system signal ***" for others.
const char *ug_signal_message(int signal_number);

#endif
