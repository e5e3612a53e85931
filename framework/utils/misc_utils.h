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

#include "aim_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- text values ---- */

/* Splits a list "[a, b, ...]" at its top-level commas (inner brackets and
 * parentheses protect); any other text is one element. Elements are
 * unquoted; empty ones are skipped (their slots stay null). */
[[nodiscard]] int json_parseTuple(const char *text, int *count, char ***elements);
/* A new text without the enclosing quotes (single or double) of text, else a
 * copy; null for null text or lack of memory. */
char *string_removeQuotation(const char *text);
/* The value text of "key": in a dictionary, verbatim (a bracketed value up
 * to its matching bracket, else up to the next "," or "}"); -303 and null
 * when absent, empty, or when the key does not fit the 254-character pattern. */
[[nodiscard]] int search_jsonDictionary(const char *text, const char *key, char **value);
/* Frees count texts and the array, and sets *array to null; always 0. */
[[nodiscard]] int string_freeArray(int count, char ***array);
[[nodiscard]] int string_toDouble(const char *text, double *value);
[[nodiscard]] int string_toInteger(const char *text, int *value);
/* First character 0/F/f gives 0, 1/T/t gives 1, else -311. */
[[nodiscard]] int string_toBoolean(const char *text, int *value);
/* "[number, unit]" converted to `units` through the context's unit system. */
[[nodiscard]] int string_toDoubleUnits(void *aimContext, const char *text, const char *units, double *value);
/* "[x1, ..., xn]" into n caller-owned entries (all zeroed first). */
[[nodiscard]] int string_toDoubleArray(const char *text, int size, double *values);
[[nodiscard]] int string_toDoubleArrayUnits(void *aimContext, const char *text, const char *units, int size,
                                            double *values);
/* A list, or a single value, into a new array of *count entries. */
[[nodiscard]] int string_toDoubleDynamicArray(const char *text, int *count, double **values);
[[nodiscard]] int string_toDoubleDynamicArrayUnits(void *aimContext, const char *text, const char *units,
                                                   int *count, double **values);
[[nodiscard]] int string_toIntegerArray(const char *text, int size, int *values);
[[nodiscard]] int string_toIntegerDynamicArray(const char *text, int *count, int **values);
/* "[a, b]" into n caller-owned new texts (all set null first). */
[[nodiscard]] int string_toStringArray(const char *text, int size, char **values);
[[nodiscard]] int string_toStringDynamicArray(const char *text, int *count, char ***values);
/* Pieces between single blanks into entries 1.. of a new vector (entry 0
 * null, the place of a program name); *count = blanks + 2. */
[[nodiscard]] int string_toProgArgs(const char *text, int *count, char ***argv);
[[nodiscard]] int string_toUpperCase(char *text);
[[nodiscard]] int string_toLowerCase(char *text);
/* A new text: format with its "%s" conversions filled from the text
 * arguments; null for lack of memory. */
char *string_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* 1 when an entry equals text byte for byte, else 0. */
[[nodiscard]] int string_isInArray(const char *text, int count, char **array);
/* Whether name (not null) can name a project's files: no control character
 * (a newline would go into a file name) and at most 200 characters (the mesh
 * files add "_<body>" and the writer's extension, and a file name takes at
 * most 255 bytes). When not, the reason, naming the input "Proj_Name", goes
 * into text (size bytes, null-terminated). */
[[nodiscard]] bool string_projectNameFits(const char *name, char *text, size_t size);

/* ---- number fields and small numerics ---- */

/* Integer and real in exactly fieldWidth characters (out holds fieldWidth + 1
 * and at least 4); justify nonzero right, 0 left. -311 with "NaN" when the
 * value does not fit. */
[[nodiscard]] int convert_integerToString(int value, int fieldWidth, int justify, char *out);
[[nodiscard]] int convert_doubleToString(double value, int fieldWidth, int justify, char *out);
/* 0 little-endian, 1 big-endian. */
[[nodiscard]] int get_MachineENDIANNESS(void);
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
[[nodiscard]] int factorLU(int n, double *A);
[[nodiscard]] int backsolveLU(int n, const double *LU, const double *b, double *x);
/* factorLU then backsolveLU; x untouched on a zero pivot. */
[[nodiscard]] int solveLU(int n, double *A, const double *b, double *x);

/* ---- attribute maps ----
 *
 * A map numbers the distinct values of one text attribute ("vornGroup",
 * "vornMesh", ...): entry i pairs the owned text attributeName[i] with
 * attributeIndex[i]. Names are unique under exact comparison; a map grown by
 * increment_mapAttrToIndexStruct gives the n-th new name the index n. All
 * storage comes from the kernel allocator. An empty map has null arrays.
 * Statuses: 0, -1 (attribute absent, the kernel's), -4, -29 (wrong type or
 * length), -30 (name already in the map), -303, -307, -311, -324. */
typedef struct {
  char *mapName;
  int numAttribute;
  char **attributeName;
  int *attributeIndex;
} mapAttrToIndexStruct;

[[nodiscard]] int initiate_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap);
[[nodiscard]] int destroy_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap);
/* *index is 1234321 whenever the lookup fails. */
[[nodiscard]] int get_mapAttrToIndexIndex(const mapAttrToIndexStruct *attrMap, const char *keyword,
                                          int *index);
/* The first entry of that index; *keyword is the map's own text. */
[[nodiscard]] int get_mapAttrToIndexKeyword(const mapAttrToIndexStruct *attrMap, int index,
                                            const char **keyword);
[[nodiscard]] int set_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap, const char *keyword, int index);
/* Appends keyword with index numAttribute + 1; -30 (nothing changed) when present. */
[[nodiscard]] int increment_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap, const char *keyword);
[[nodiscard]] int copy_mapAttrToIndexStruct(const mapAttrToIndexStruct *in, mapAttrToIndexStruct *out);
/* out = first then the new names of second; out == second: the names of
 * first appended to second. */
[[nodiscard]] int merge_mapAttrToIndexStruct(const mapAttrToIndexStruct *attrMap1,
                                             const mapAttrToIndexStruct *attrMap2,
                                             mapAttrToIndexStruct *attrMapOut);

/* Text attributes: *value points into the object's attribute storage. */
[[nodiscard]] int retrieve_stringAttr(ego geomEntity, const char *attributeKey, const char **string);
[[nodiscard]] int retrieve_VORNGroupAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNConstraintAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNLoadAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNBoundAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNIgnoreAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNConnectAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNConnectLinkAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNResponseAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNReferenceAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNDisciplineAttr(ego geomEntity, const char **string);
[[nodiscard]] int retrieve_VORNMeshAttr(ego geomEntity, const char **string);
/* One integer, or one real rounded half away from zero. */
[[nodiscard]] int retrieve_intAttrOptional(ego geomEntity, const char *name, int *val);
[[nodiscard]] int retrieve_doubleAttrOptional(ego geomEntity, const char *name, double *val);

/* Builders: the map is emptied first. level >= 0 the body, > 0 or -1 its
 * faces, > 1 or -2 its edges, > 2 or -3 its nodes; a node body is examined at
 * level 0 only. */
[[nodiscard]] int create_genericAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                               const char *attributeKey, mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNGroupAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                 mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNConstraintAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                      mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNLoadAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNBoundAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                 mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNConnectAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                   mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNResponseAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                    mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNReferenceAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                     mapAttrToIndexStruct *attrMap);
[[nodiscard]] int create_VORNMeshAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                mapAttrToIndexStruct *attrMap);
/* Names of the coordinate-system attributes (no negative levels). */
[[nodiscard]] int create_CoordSystemAttrToIndexMap(int numBody, ego *bodies, int attrLevel,
                                                   mapAttrToIndexStruct *attrMap);
/* The reference's boundary groups with their ids; mapName "vornGroup". */
[[nodiscard]] int create_MeshRefToIndexMap(void *aimContext, const aimMeshRef *meshRef,
                                           mapAttrToIndexStruct *attrMap);

/* The bodies' common "vornDiscipline" (letter case ignored), null when none. */
[[nodiscard]] int check_VORNDiscipline(int numBody, ego *bodies, const char **discipline);
/* The bodies' common "vornMeshLength" (exactly equal); -303 when none has it. */
[[nodiscard]] int check_VORNMeshLength(int numBody, ego *bodies, double *meshLength);
/* Lists every attribute of object as continuation lines of the last error entry. */
[[nodiscard]] int print_AllAttr(void *aimContext, ego object);
/* -311 with an Error entry for the first tuple name that is no "vornMesh" value. */
[[nodiscard]] int deprecate_SizingAttr(void *aimContext, int numTuple, const hostTuple *tuples,
                                       const mapAttrToIndexStruct *meshMap,
                                       const mapAttrToIndexStruct *groupMap);
/* A new copy of count integers (null for count <= 0 or no source). */
[[nodiscard]] int copy_intArray(int length, const int *input, int **output);

#ifdef __cplusplus
}
#endif

#endif
