// Named-parameter registry of the meshing family, the argument vectors that
// configure it, the program-parameter registry and the shared parameter
// tables (the core program table and the family-wide mesher options).
//
// Status convention as in ug.h: 0 success, otherwise an error number already
// reported through ug_error_message. Getters and name-based setters report
// nothing; their small negative results say why they failed.
#ifndef UG_PARAM_H
#define UG_PARAM_H

#include "ug.h"

#include <string>

// ---------------------------------------------------------------------------
// The registry
// ---------------------------------------------------------------------------
//
// One registry holds every parameter of a meshing run in three sections:
// text, real and integer, in that order. Every section is a set of parallel
// per-slot arrays (one element per slot); entries are appended at index
// Number_of_*_Params and never removed or reordered, so an index stays valid
// for the registry's life. A section starts with 100 slots and grows to 1.25
// times its slots (rounded half away from zero: 100, 125, 156, 195, ...) when
// a definition finds it full.
//
// Lookups scan a section in index order and take the first entry whose name
// or one of its blank-separated alternative names matches the query (a
// leading minus sign on the query is accepted); so a name defined twice finds
// its first definition. A query may end in "@def", "@inp", "@max" or "@min"
// to address that field of an entry found by its own name.
//
// Real and integer entries are either scalars (length -1) or lists. A list's
// values live in one pool per section: the entry records its offset and
// length. Storing a list again appends a new segment and leaves the old one
// unreferenced until the registry is freed; the pool may move, so a pointer
// returned by a vector getter is valid only until the next list of the same
// section is stored.
//
// Text fields are std::string, so user words of any length are held whole;
// the only visible cuts are those of the report lines (80 characters) and of
// the 1024-byte caller buffers of the char* getters.
//
// The per-slot arrays are taken from the counted allocator (ug.h), so their
// failures are reported as the registry's allocation errors and can be
// injected in tests. Create with ug_malloc_param, release with ug_free_param.

// Kinds of text entries.
constexpr INT_ UG_PARAM_TEXT = 1;         // an ordinary text value
constexpr INT_ UG_PARAM_OPTION = 2;       // a word whose default text is a string of settings
constexpr INT_ UG_PARAM_OPTION_VALUE = 3; // as an option; the value given after it is appended

// Program codes that select which entries the shared tables define.
constexpr INT_ UG_PROG_MOLV2 = 2;      // planar mesher
constexpr INT_ UG_PROG_MOLV3 = 3;      // volume mesher's own set-up
constexpr INT_ UG_PROG_MOLV3_AIM = -3; // volume-meshing plug-in's registries
constexpr INT_ UG_PROG_MOLV4 = 4;      // surface mesher

// Size of the caller buffers of ug_get_char_param (terminating null included).
constexpr int UG_PARAM_TEXT_BUFFER = 1024;

struct UG_Param_Struct {
  // Text section.
  INT_ Max_Char_Params;
  INT_ Number_of_Char_Params;
  std::string *Char_Param_Short_Desc;
  char **Char_Param_Long_Desc; // owned copies; null in free slots
  std::string *Char_Param_Name;
  std::string *Char_Param_Alt_Names;
  std::string *Char_Param_Value;
  std::string *Char_Param_Def; // default text; an option's string of settings
  INT_ *Char_Param_Level;
  INT_ *Char_Param_Kind;

  // Real section.
  INT_ Max_Double_Params;
  INT_ Number_of_Double_Params;
  INT_ Double_Param_Pool_Size;
  std::string *Double_Param_Short_Desc;
  char **Double_Param_Long_Desc;
  std::string *Double_Param_Name;
  std::string *Double_Param_Alt_Names;
  INT_ *Double_Param_Level;
  INT_ *Double_Param_Length; // -1 scalar; list: number of values
  INT_ *Double_Param_Offset; // list: first value in the pool
  double *Double_Param_Value;
  double *Double_Param_Pool;
  double *Double_Param_Def;
  double *Double_Param_Inp;
  double *Double_Param_Max;
  double *Double_Param_Min;

  // Integer section.
  INT_ Max_Int_Params;
  INT_ Number_of_Int_Params;
  INT_ Int_Param_Pool_Size;
  std::string *Int_Param_Short_Desc;
  char **Int_Param_Long_Desc;
  std::string *Int_Param_Name;
  std::string *Int_Param_Alt_Names;
  INT_ *Int_Param_Level;
  INT_ *Int_Param_Length;
  INT_ *Int_Param_Offset;
  INT_ *Int_Param_Value;
  INT_ *Int_Param_Pool;
  INT_ *Int_Param_Def;
  INT_ *Int_Param_Inp;
  INT_ *Int_Param_Max;
  INT_ *Int_Param_Min;
};

// Creates an empty registry in *param (100 slots per section). Also resets
// the counters of ug_set_param_def and the argument parser's pending list.
// 100413 (no record; *param null) or 100414 (some slot array missing; the
// partial registry stays in *param for ug_free_param).
[[nodiscard]] INT_ ug_malloc_param(UG_Param_Struct **param);
// Grows every section whose entry count exceeds its slots by 1.25. On
// failure (100415 text, 100416 real, 100417 integer) the section keeps its
// old arrays intact.
[[nodiscard]] INT_ ug_realloc_param(UG_Param_Struct *param);
// Releases everything the registry owns and the record; null is ignored.
void ug_free_param(UG_Param_Struct *param);

// Definitions: each appends one entry (value not yet set; see
// ug_set_param_def). kind: UG_PARAM_TEXT/OPTION/OPTION_VALUE; list_flag 0
// scalar, otherwise an empty list. Errors: growth (100415-100417) with the
// entry not added, or 100418/100419/100420 when the long description cannot
// be copied (the entry then stays with empty texts).
[[nodiscard]] INT_ ug_set_char_param_struct(const char *name, const char *alt_names, const char *short_desc,
                                            const char *long_desc, const char *default_text, INT_ level,
                                            INT_ kind, UG_Param_Struct *param);
[[nodiscard]] INT_ ug_set_double_param_struct(const char *name, const char *alt_names, const char *short_desc,
                                              const char *long_desc, INT_ level, INT_ list_flag,
                                              double default_value, double min_value, double max_value,
                                              UG_Param_Struct *param);
[[nodiscard]] INT_ ug_set_int_param_struct(const char *name, const char *alt_names, const char *short_desc,
                                           const char *long_desc, INT_ level, INT_ list_flag,
                                           INT_ default_value, INT_ min_value, INT_ max_value,
                                           UG_Param_Struct *param);

// Copies the default into the current value of every entry defined since
// the previous call (scalars and text entries; lists are skipped). With null
// it resets its process-wide counters to 0.
void ug_set_param_def(UG_Param_Struct *param);
// Copies every scalar integer and real value into its input field.
void ug_set_param_inp(UG_Param_Struct *param);
// Clamps every scalar value into [minimum, maximum] where minimum < maximum.
void ug_check_param(UG_Param_Struct *param);

// Name test: 1 when query is name or one of alt_names (blank-separated), each
// optionally after a minus sign, or name followed by an "@" suffix; 0 no
// match; -1 when the part before "@" exceeds 24 or the query 28 characters.
INT_ ug_get_param_name_from_alt_names(const char *name, const char *alt_names, const char *query);

// Readers by name: 1 found, -1 no entry (or an unknown suffix), -2 null
// registry, -3 wrong shape (a list for a scalar getter and the reverse; for
// text, a value that is exactly "?"). A plain name gives the value clamped
// to its bounds; a suffix gives that field as stored.
INT_ ug_get_int_param(const char *name, INT_ *value, UG_Param_Struct *param);
INT_ ug_get_double_param(const char *name, double *value, UG_Param_Struct *param);
// The value of a scalar parameter, or fallback when the registry is null or
// has no such scalar (what ug_get_int_param reports as not 1). The form for
// a routine that starts every parameter at its own default.
INT_ ug_get_int_param_or(const char *name, INT_ fallback, UG_Param_Struct *param);
double ug_get_double_param_or(const char *name, double fallback, UG_Param_Struct *param);
// Fills buffer (UG_PARAM_TEXT_BUFFER bytes) with the value, cut to fit;
// "@def" gives the default text.
INT_ ug_get_char_param(const char *name, char *buffer, UG_Param_Struct *param);
INT_ ug_get_char_param(const char *name, std::string &value, UG_Param_Struct *param);
// Length and a pointer into the section's pool (valid until the next list of
// that section is stored).
INT_ ug_get_int_param_vector(const char *name, INT_ *length, INT_ **values, UG_Param_Struct *param);
INT_ ug_get_double_param_vector(const char *name, INT_ *length, double **values, UG_Param_Struct *param);
// As above but the result is the entry's index (>= 0) instead of 1.
INT_ ug_get_char_param_(const char *name, char *buffer, UG_Param_Struct *param);
INT_ ug_get_char_param_(const char *name, std::string &value, UG_Param_Struct *param);
INT_ ug_get_int_param_(const char *name, INT_ *value, UG_Param_Struct *param);
INT_ ug_get_double_param_(const char *name, double *value, UG_Param_Struct *param);
INT_ ug_get_int_param_vector_(const char *name, INT_ *length, INT_ **values, UG_Param_Struct *param);
INT_ ug_get_double_param_vector_(const char *name, INT_ *length, double **values, UG_Param_Struct *param);

// Writers by name (never report). A suffix stores into that field as given;
// a plain name stores through the value store (clamped). 1, -1 no scalar
// entry (or a bad suffix), -2 null registry.
INT_ ug_set_int_param(const char *name, INT_ value, UG_Param_Struct *param);
INT_ ug_set_double_param(const char *name, double value, UG_Param_Struct *param);
// Suffixes are not interpreted; -1 also when the entry's value is "?".
INT_ ug_set_char_param(const char *name, const char *text, UG_Param_Struct *param);
// Stores a list as a new pool segment: 1, -1 (no list entry, or count < 0),
// 100407 allocation failure.
INT_ ug_set_int_param_vector(const char *name, INT_ count, const INT_ *values, UG_Param_Struct *param);
// 1, -1 no list entry, -2 count < 0, 100406 allocation failure.
INT_ ug_set_double_param_vector(const char *name, INT_ count, const double *values, UG_Param_Struct *param);

// Value stores by index. Storing a value equal to both the default and the
// current value does nothing; otherwise the value is clamped and stored and,
// with report_flag > 0, the line "UG PARAM : name = value" is written.
// Result 0, or -1 for an index outside the section.
INT_ ug_set_int_param_(INT_ index, INT_ report_flag, INT_ value, UG_Param_Struct *param);
INT_ ug_set_double_param_(INT_ index, INT_ report_flag, double value, UG_Param_Struct *param);
INT_ ug_set_char_param_(INT_ index, INT_ report_flag, const char *text, UG_Param_Struct *param);
// List stores: 0; -1 null registry (or negative count for integers); -2
// negative count for reals; 100407 / 100406 when the pool cannot grow. With
// report_flag > 0 one line per position below 100 and one for the last.
INT_ ug_set_int_param_vector_(INT_ index, INT_ report_flag, INT_ count, const INT_ *values,
                              UG_Param_Struct *param);
INT_ ug_set_double_param_vector_(INT_ index, INT_ report_flag, INT_ count, const double *values,
                                 UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Value texts
// ---------------------------------------------------------------------------

// Types of values that the parser hands to ug_get_param_from_value.
constexpr INT_ UG_PARAM_TYPE_TEXT = 1;
constexpr INT_ UG_PARAM_TYPE_DOUBLE = 2;
constexpr INT_ UG_PARAM_TYPE_INT = 3;
constexpr INT_ UG_PARAM_TYPE_DOUBLE_LIST = 4;
constexpr INT_ UG_PARAM_TYPE_INT_LIST = 5;
constexpr INT_ UG_PARAM_TYPE_OPTION = 6;
constexpr INT_ UG_PARAM_TYPE_OPTION_VALUE = 7;

// Most values one list word may give (a count or the sum of its ranges);
// more is an unreadable text (410), never a giant allocation.
constexpr INT_ UG_PARAM_MAX_LIST_LENGTH = 10000000;

// Converts one value text by *type: 1/6/7 copy it to *text_value; 2 reads a
// finite real; 3 an integer (0x hex, leading 0 octal); 4/5 a list. A number
// must make up the whole text (trailing blanks allowed), else it is
// unreadable. A list text with
// a comma (integers: or a "-") is read item by item (integer items are
// ranges; the first empty item ends it) into a new array of exactly *count
// values (ug_malloc; the caller frees). A text without is a count: *type
// becomes -4/-5, the array is made and the values then arrive one text per
// call with that type; *type returns to 4/5 when the last has arrived.
// Result 0; -4 a list of no values (count 0); -2 an unknown type; 410 an
// unreadable text (a pending list is then released and *type restored);
// 100409/100430/100431 allocation failures.
[[nodiscard]] INT_ ug_get_param_from_value(std::string *text_value, const char *value_text, INT_ *count,
                                           INT_ *int_value, INT_ *type, INT_ **int_vector,
                                           double *double_value, double **double_vector);

// Integer range text: "n" gives n..n, "a-b" a..b (a leading minus belongs to
// the number: "-3--1" is -3..-1; "5-3" is empty). 0 or 410 (reported).
[[nodiscard]] INT_ ug_get_int_range_from_string(const char *text, INT_ *first, INT_ *last);

// ---------------------------------------------------------------------------
// Argument vectors
// ---------------------------------------------------------------------------
//
// A vector is a null-terminated array of words taken from ug_malloc; word 0
// is the program word (empty for a vector made by the creation word). The
// caller keeps the count of words, word 0 included; ug_free_argv releases.

// The word that makes ug_add_new_arg create a new vector.
inline constexpr const char *UG_ARGV_CREATE = "allocate_and_initialize_argv";

// Appends a copy of text (nothing for an empty text); the creation word
// instead stores a new vector in *argv. Errors 100427 (create), 100423
// (grow), 100424 (copy); the vector stays valid and null-terminated.
[[nodiscard]] INT_ ug_add_new_arg(char ***argv, const char *text);
// Counted appenders: append one word and add 1 to *argc when it was
// appended. Lists are joined by commas; a list of one value ends with a comma
// ("5,") so that it is not read as a count; an empty list appends nothing.
[[nodiscard]] INT_ ug_add_flag_arg(const char *text, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_char_arg(const char *text, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_int_arg(INT_ value, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_double_arg(double value, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_int_vector_arg(INT_ n, const INT_ *values, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_double_vector_arg(INT_ n, const double *values, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_flag_param_arg(const char *name, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_char_param_arg(const char *name, const char *text, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_int_param_arg(const char *name, INT_ value, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_double_param_arg(const char *name, double value, INT_ *argc, char ***argv);
[[nodiscard]] INT_ ug_add_int_vector_param_arg(const char *name, INT_ n, const INT_ *values, INT_ *argc,
                                               char ***argv);
[[nodiscard]] INT_ ug_add_double_vector_param_arg(const char *name, INT_ n, const double *values, INT_ *argc,
                                                  char ***argv);
// Splits text at blanks and appends each piece; with *argc 0 it first
// creates the vector (count 1). text is not changed; null appends nothing.
[[nodiscard]] INT_ ug_add_list_arg(const char *text, INT_ *argc, char ***argv);
// Releases every word and the vector; null is accepted.
void ug_free_argv(char **argv);

// ---------------------------------------------------------------------------
// Applying vectors
// ---------------------------------------------------------------------------

// Applies words 1 .. argc-1 to the registry. Unknown names, unreadable words
// and missing values are reported one line each and the scan goes on; 434 is
// returned at the end when any was found. An unconvertible value (410), an
// option inside an option's settings (411) or an allocation failure stops
// the scan. With ignore_flag every word's result is taken as 0 silently.
// With report_flag > 0 each stored value is reported (hidden entries never).
[[nodiscard]] INT_ ug_set_params_from_arg(char **argv, INT_ argc, INT_ ignore_flag, INT_ report_flag,
                                          UG_Param_Struct *param);

// Ends the settings of a registry that one vector gives in full: a list
// whose count announced more values than followed is reported as
// "UG PARAM : <name> = PARAMETER VALUE MISSING" and dropped, and 434 is
// returned; otherwise 0. (ug_set_params_from_arg alone keeps such a list
// open for the next vector.)
[[nodiscard]] INT_ ug_end_params_from_arg(UG_Param_Struct *param);

// Applies one word (with the following word as its possible value). Results:
// 0 applied; -6 applied with next_word as the value; -1 passed over ("#" or
// no word); -2 unreadable; -3 unknown name; -4/-5 value missing; or an error
// number. Option words start an expansion: *expansion gets the string of
// settings and *expansion_state 2 (option) or 3 (option taking a value).
// With append_flag each setting is appended to *argv as name and value
// (*argc counted); with set_flag it is stored in the registry. *name gets
// the name of the entry being set.
[[nodiscard]] INT_ ug_set_param_from_string(char ***argv, std::string *expansion, std::string *name,
                                            const char *word, const char *next_word, INT_ *argc,
                                            INT_ report_flag, INT_ *expansion_state, INT_ append_flag,
                                            INT_ set_flag, UG_Param_Struct *param);

// Splits "name value" or "name=value": 0; -1 a "#" or no word; -2 "=" first;
// -4 one word without "="; -5 nothing after "=".
INT_ ug_get_param_name_from_string(const char *text, std::string *name, std::string *value);

// Drops a list whose values are still pending and clears the parser state.
// ug_malloc_param calls it, so a list left open by one run does not swallow
// the first words of the next.
void ug_reset_param_parser();

// ---------------------------------------------------------------------------
// Program-parameter registry
// ---------------------------------------------------------------------------

// Table functions: type 1 takes the program code, type 2 the registry alone.
using UG_Prog_Param_Function1 = INT_ (*)(INT_ program_code, UG_Param_Struct *param);
using UG_Prog_Param_Function2 = INT_ (*)(UG_Param_Struct *param);

// Process-wide program code (0 until set).
void ug_set_prog_param_code(INT_ program_code);
// Registers a table function (50 slots per type; duplicates and overflow are
// ignored). Registrations live for the process.
void ug_set_prog_param_function1(UG_Prog_Param_Function1 function);
void ug_set_prog_param_function2(UG_Prog_Param_Function2 function);
// 1 when any table function is registered, else 0.
INT_ ug_check_prog_param_functions();
// Builds a complete registry into *param: core table, type-1 then type-2
// functions, then the argument vector; with check_flag the values are
// clamped. The caller owns the registry (ug_free_param). On failure *param
// is null and the status is returned.
[[nodiscard]] INT_ ug_set_prog_param(char **argv, INT_ argc, INT_ check_flag, INT_ ignore_flag,
                                     INT_ report_flag, UG_Param_Struct **param);

// ---------------------------------------------------------------------------
// Shared parameter tables
// ---------------------------------------------------------------------------

// Core program entries (help, version, messages, log, monitors, files) for
// the program code; then ug_set_param_def. 0 or the first definition error.
[[nodiscard]] INT_ ug_initialize_param(INT_ program_code, UG_Param_Struct *param);
// Options shared by the planar, surface and volume meshers for the program
// code; then ug_set_param_def. 0 or the first definition error.
[[nodiscard]] INT_ ug_initialize_molv_param(INT_ program_code, UG_Param_Struct *param);

#endif
