/*
 * The framework host: owns a problem (root directory, kernel context, unit
 * system, bodies, analyses), loads analysis plug-ins from $ZIR_ROOT/lib, calls
 * their entry points in order, links one analysis' outputs to another's
 * inputs, prints and frees the error list after every call, and answers the
 * calls of tool modules. Records are those of aim_records.h.
 *
 * Every function returns 0 on success or a negative status: the host's own
 * failures use the numbers below, a failing entry point's status is returned
 * unchanged. Messages for the user go to standard output.
 */
#ifndef VORN_HOST_H
#define VORN_HOST_H

#include <stdio.h>

#include "aim_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_API __attribute__((visibility("default")))

/* Host statuses (besides those of the entry points). */
#define VORN_BADNAME (-301)   /* a plug-in or analysis name of the wrong form */
#define VORN_NOTFOUND (-303)  /* plug-in, input, output or analysis not found */
#define VORN_INDEX (-304)     /* index out of range */
#define VORN_RANGE (-305)     /* a converted value beyond a double's range */
#define VORN_BADTYPE (-306)   /* types of a link or a value do not agree */
#define VORN_NULL (-307)      /* required argument missing */
#define VORN_DUPLICATE (-317) /* name already used */
#define VORN_UNITS (-320)     /* units missing or not convertible */
#define VORN_BADLINK (-326)   /* link to a later analysis or to itself */
#define VORN_FILE (-332)      /* directory or file could not be made */
#define VORN_LOAD (-338)      /* plug-in could not be loaded */
#define VORN_ENCODING (-350)  /* a text that is not UTF-8 where JSON must hold it */
#define VORN_THROWN (-351)    /* a tool module's entry point ended by an exception */

/* ---- problems ---- */

/* A new problem rooted at rootPath (not created on disk until a run). Opens a
 * kernel context and reads the unit database once per process; without a
 * database unitSystem stays empty and one warning is printed. zirRoot is the
 * directory whose "lib" holds the plug-ins (null: $ZIR_ROOT, read here once);
 * the problem keeps it and hands it on to every analysis context (its writer
 * table), so analyses, tools and mesh writers load from the same place. */
[[nodiscard]] VORN_API int vorn_open(const char *rootPath, const char *zirRoot, hostProblem **problem);

/* Calls aimCleanup of every analysis in reverse order and frees the problem
 * with all its records, bodies and the kernel context. Null is a no-op. */
VORN_API void vorn_close(hostProblem *problem);

/* Hands bodies to the problem (the problem owns them from now on and gives
 * every analysis all of them); the geometry sequence number advances. */
[[nodiscard]] VORN_API int vorn_setBodies(hostProblem *problem, int count, ego *bodies);

/* Hands the parametric model to the problem (which frees it on close): its
 * bodies become the problem's bodies (still owned by the model), its design
 * parameters the GEOMETRYIN values and its output parameters the GEOMETRYOUT
 * values. Only for a problem without bodies. */
[[nodiscard]] VORN_API int vorn_setModeller(hostProblem *problem, struct dulmModel *model);

/* Prints each entry point call ("<analysis>: <entry point>") when on. */
VORN_API void vorn_setTrace(hostProblem *problem, int on);

/* ---- analyses ---- */

/* Loads "$ZIR_ROOT/lib/<aim>.so" (aim: [A-Za-z0-9_]{1,57}; name:
 * [A-Za-z0-9_-]{1,64}, unique in the problem), calls aimInitialize (first with
 * instance -1 for the counts), then aimInputs and aimOutputs for every index
 * (entry point 1). On success *context is the new analysis' context. */
[[nodiscard]] VORN_API int vorn_loadAnalysis(hostProblem *problem, const char *aim, const char *name,
                                             aimContext **context);

/* An analysis without plug-in, of plug-in kind `kind`: its records are made as
 * for a loaded one; inputs and outputs come from vorn_addInput/vorn_addOutput.
 * Running it calls nothing. */
[[nodiscard]] VORN_API int vorn_makeAnalysis(hostProblem *problem, const char *kind, const char *name,
                                             aimContext **context);

/* Appends an input or output with a copy of name; the value record (units,
 * text, arrays) is taken over and the caller's record cleared. */
[[nodiscard]] VORN_API int vorn_addInput(aimContext *context, const char *name, hostValue *value);
[[nodiscard]] VORN_API int vorn_addOutput(aimContext *context, const char *name, hostValue *value);

/* 1-based index of the input (output) of that name, or VORN_NOTFOUND. */
[[nodiscard]] VORN_API int vorn_inputIndex(const aimContext *context, const char *name);
[[nodiscard]] VORN_API int vorn_outputIndex(const aimContext *context, const char *name);

/* Replaces input `index` by value (taken over, caller's record cleared); the
 * input's owner sequence advances. A value with units is converted to the
 * input's units (VORN_UNITS when it cannot be, VORN_RANGE when a result would
 * not be finite). */
[[nodiscard]] VORN_API int vorn_setInput(aimContext *context, int index, hostValue *value);

/* Links input `input` of `reader` to output `output` of the earlier analysis
 * `source`: the types must agree; the input then shares the output's storage,
 * its linkSource is the output object, writerName is format lower-cased with
 * "Writer" appended (no format: none) and its units are `units`: a length
 * unit with a positive scale and no offset (VORN_UNITS otherwise). */
[[nodiscard]] VORN_API int vorn_linkInput(aimContext *reader, int input, aimContext *source, int output,
                                          const char *format, const char *units);

/* Runs the analysis: empties its directory (made when missing; VORN_FILE when
 * it is a symbolic link or an entry cannot be removed), computes the
 * linked outputs it reads, then aimUpdateState (entry point 1), aimPreAnalysis
 * and aimExecute (2), aimPostAnalysis with flag 0 (3). runSequence advances
 * after a run that succeeded. */
[[nodiscard]] VORN_API int vorn_runAnalysis(aimContext *context);

/* Computes output `index` with aimCalcOutput (entry point 4) once per run and
 * returns its value record (owned by the host). */
[[nodiscard]] VORN_API int vorn_calcOutput(aimContext *context, int index, hostValue **value);

/* Prints every error entry to out, its first line prefixed "<analysis>: ",
 * then frees the list. */
VORN_API void vorn_printErrors(aimContext *context, FILE *out);

/* Frees the error list without printing it. */
VORN_API void vorn_clearErrors(aimContext *context);

/* Prints one value as "<name> = <text>[ <units>]" to out. */
VORN_API void vorn_printValue(const char *name, const hostValue *value, FILE *out);

/* Frees what a value owns (arrays, texts, tuples, dots) and restores the
 * defaults (type 1, length 1, rows 1, columns 1, both flags 1). */
VORN_API void vorn_freeValue(hostValue *value);
VORN_API void vorn_initValue(hostValue *value);

/* Writes a ".clnk" file beside `reader`'s directory that links it to the
 * directory of `target` (path relative to the parent of the root). */
[[nodiscard]] VORN_API int vorn_linkDirectory(aimContext *reader, aimContext *target);

/* ---- data-transfer bounds ---- */

/* Adds a bound named `name`; *bound is its object. */
[[nodiscard]] VORN_API int vorn_addBound(hostProblem *problem, const char *name, hostObject **bound);

/* Adds the vertex set of analysis `context` to the bound, with discretisation
 * discr (not owned). */
[[nodiscard]] VORN_API int vorn_addVertexSet(hostObject *bound, aimContext *context, void *discr,
                                             hostObject **vertexSet);

/* Adds a data set to a vertex set; data (pointCount x rank doubles, may be
 * null) and units are copied. */
[[nodiscard]] VORN_API int vorn_addDataSet(hostObject *vertexSet, const char *name, int dataKind,
                                           int pointCount, int rank, const double *data, const char *units,
                                           hostObject **dataSet);

/* ---- units ---- */

/* Converts count values between unit texts with the problem's unit system;
 * VORN_RANGE (values unchanged) when a result would not be finite. */
[[nodiscard]] VORN_API int vorn_convert(hostProblem *problem, const char *from, const char *to, int count,
                                        double *values);

/* ---- tool modules ---- */

/* Loads "$ZIR_ROOT/lib/<tool>.so", calls timLoad, timMesg for each command,
 * timSave and timQuit. Returns the first negative status, else 0; an entry
 * point that throws is reported and counts as VORN_THROWN. */
[[nodiscard]] VORN_API int vorn_runTool(hostProblem *problem, const char *tool, int commandCount,
                                        const char *const *commands);

/* The problem's objects (analyses with their inputs and outputs) as JSON
 * text; the text comes from GX_alloc and belongs to the caller. A root path,
 * name or unit that is not UTF-8 is reported (" VORN Error: ..." on standard
 * output, the bytes that are not printable ASCII as \xHH) and gives
 * VORN_ENCODING with *json null. */
[[nodiscard]] VORN_API int vorn_outputObjects(hostProblem *problem, char **json);

/* ---- the host command ---- */

/* Runs a problem file as the host command does; diagnostics and results go to
 * standard output. Returns the command's exit status: 0 success, 1 an entry
 * point failed, 2 a bad file. rootPath null: the current directory. */
[[nodiscard]] VORN_API int vorn_runProblemFile(const char *path, const char *rootPath, const char *zirRoot,
                                               int trace);

#ifdef __cplusplus
}
#endif

#endif
