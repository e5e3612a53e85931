/*
 * misc_utils.h: the framework's small text and number helpers.
 *
 * Text values: the framework hands many inputs over as text in a small
 * JSON-like notation (bracketed comma-separated lists, two-element tuples of
 * a number and a unit, dictionaries in braces, quoted strings). These split
 * such text and convert its pieces. Every text or array returned is new, from
 * the kernel allocator (GX_alloc), and belongs to the caller (GX_free; arrays
 * of texts with string_freeArray). Statuses: 0, -4 out of memory, -303 not
 * found, -307 null input, -311 unreadable text, -324 wrong element count;
 * those of aim_convert pass through. Diagnostics go to standard output.
 *
 * Number fields: fixed-width integer and real fields for card-based mesh
 * formats, byte order, coordinate extrema, vector helpers and a dense LU
 * solver without pivoting. No state.
 */
#ifndef MISC_UTILS_H
#define MISC_UTILS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- text values ---- */

/* Splits a list "[a, b, ...]" at its top-level commas (inner brackets and
 * parentheses protect); any other text is one element. Elements are
 * unquoted; empty ones are skipped (their slots stay null). */
int json_parseTuple(const char *text, int *count, char ***elements);
/* A new text without the enclosing quotes (single or double) of text, else a
 * copy; null for null text or lack of memory. */
char *string_removeQuotation(const char *text);
/* The value text of "key": in a dictionary, verbatim (a bracketed value up
 * to its matching bracket, else up to the next "," or "}"); -303 and null
 * when absent, empty, or when the key does not fit the 254-character pattern. */
int search_jsonDictionary(const char *text, const char *key, char **value);
/* Frees count texts and the array, and sets *array to null; always 0. */
int string_freeArray(int count, char ***array);
int string_toDouble(const char *text, double *value);
int string_toInteger(const char *text, int *value);
/* First character 0/F/f gives 0, 1/T/t gives 1, else -311. */
int string_toBoolean(const char *text, int *value);
/* "[number, unit]" converted to `units` through the context's unit system. */
int string_toDoubleUnits(void *aimContext, const char *text, const char *units, double *value);
/* "[x1, ..., xn]" into n caller-owned entries (all zeroed first). */
int string_toDoubleArray(const char *text, int size, double *values);
int string_toDoubleArrayUnits(void *aimContext, const char *text, const char *units, int size,
                              double *values);
/* A list, or a single value, into a new array of *count entries. */
int string_toDoubleDynamicArray(const char *text, int *count, double **values);
int string_toDoubleDynamicArrayUnits(void *aimContext, const char *text, const char *units, int *count,
                                     double **values);
int string_toIntegerArray(const char *text, int size, int *values);
int string_toIntegerDynamicArray(const char *text, int *count, int **values);
/* "[a, b]" into n caller-owned new texts (all set null first). */
int string_toStringArray(const char *text, int size, char **values);
int string_toStringDynamicArray(const char *text, int *count, char ***values);
/* Pieces between single blanks into entries 1.. of a new vector (entry 0
 * null, the place of a program name); *count = blanks + 2. */
int string_toProgArgs(const char *text, int *count, char ***argv);
int string_toUpperCase(char *text);
int string_toLowerCase(char *text);
/* A new text: format with its "%s" conversions filled from the text
 * arguments; null for lack of memory. */
char *string_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* 1 when an entry equals text byte for byte, else 0. */
int string_isInArray(const char *text, int count, char **array);

/* ---- number fields and small numerics ---- */

/* Integer and real in exactly fieldWidth characters (out holds fieldWidth + 1
 * and at least 4); justify nonzero right, 0 left. -311 with "NaN" when the
 * value does not fit. */
int convert_integerToString(int value, int fieldWidth, int justify, char *out);
int convert_doubleToString(double value, int fieldWidth, int justify, char *out);
/* 0 little-endian, 1 big-endian. */
int get_MachineENDIANNESS(void);
/* Largest (smallest) x, y, z of n points (3 reals each), starting from 0. */
void maxCoords(int n, const double *xyz, double *x, double *y, double *z);
void minCoords(int n, const double *xyz, double *x, double *y, double *z);
double max_DoubleVal(double a, double b);
double min_DoubleVal(double a, double b);
void cross_DoubleVal(const double *a, const double *b, double *out);
double dot_DoubleVal(const double *a, const double *b);
double dist_DoubleVal(const double *a, const double *b);
/* Doolittle LU of the row-major n x n matrix in place, no pivoting; -311 for
 * a zero pivot. */
int factorLU(int n, double *A);
int backsolveLU(int n, const double *LU, const double *b, double *x);
/* factorLU then backsolveLU; x untouched on a zero pivot. */
int solveLU(int n, double *A, const double *b, double *x);

#ifdef __cplusplus
}
#endif

#endif
