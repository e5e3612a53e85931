/*
 * aim_util.h: a plug-in's view of the framework host through the context
 * record (aimContext of aim_records.h) that the host passes to every entry
 * point: the error list, the analysis directory and its link, values and
 * dynamic outputs, and physical units.
 *
 * Status: 0 on success, otherwise a negative number (the AIM_* codes below,
 * or a kernel status passed through unchanged). Every utility that takes the
 * context answers AIM_NULLCONTEXT for an empty one and AIM_BADCONTEXT for one
 * without the magic number, before anything else, unless noted.
 *
 * Memory: every text, array and record handed out (and every line added to
 * the error list) comes from the kernel allocator (GX_alloc, GX_strdup) and is
 * released with GX_free or the matching free function here.
 *
 * Names inside the analysis directory: every name argument must be relative
 * and hold no ".." component, else AIM_BADPATH with the message "Path leaves
 * the analysis directory: <name>"; an operation that changes something also
 * refuses a target that leaves the working directory through a symbolic link.
 */
#ifndef AIM_UTIL_H
#define AIM_UTIL_H

#include <stdio.h>

#include "aim_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status numbers of the utilities. */
#define AIM_NULLCONTEXT (-309) /* context (or another required record) is empty */
#define AIM_BADCONTEXT (-310)  /* record without the magic number */
#define AIM_NOTFOUND (-303)
#define AIM_RANGEERR (-304)
#define AIM_BADSUBTYPE (-306)
#define AIM_NULLVALUE (-307)
#define AIM_NULLNAME (-308)
#define AIM_STRINGERR (-311)
#define AIM_NOMODEL (-314)
#define AIM_NAMEERR (-317)
#define AIM_UNITERR (-320)
#define AIM_NOVALUE (-321)
#define AIM_INCONSIST (-324)
#define AIM_BADVALUE (-326)
#define AIM_OUTOFDATE (-327)
#define AIM_BADENTRY (-329)
#define AIM_BADTESS (-330)
#define AIM_IOERR (-332)
#define AIM_BADPATH (-333)
#define AIM_BADTYPE (-334)
#define AIM_SYSTEMERR (-335)
#define AIM_NOCHANGE (-336)
#define AIM_NOKIND (-338)
#define AIM_NOPARAM (-340)
#define AIM_LINKED (-344)
#define AIM_NOMEMORY (-4)

/* Path buffers hold at most this many characters, the terminating zero included. */
#define AIM_PATHMAX 1024

/* ---- context and error list ---- */

/* Framework revision: major 1, minor 27. */
void aim_vornRev(int *major, int *minor);

/* The plug-in instance number of the context. */
[[nodiscard]] int aim_getInstance(void *aimContext);

/* Number of instances of this analysis' plug-in kind (kind names compared
 * ignoring case); AIM_NOKIND when the kind is unknown to the problem. */
[[nodiscard]] int aim_numInstance(void *aimContext);

/* The primitive of the error list. Level 0-3 starts a new entry holding an
 * unindented copy of text; level -1 adds "  " + at most 4093 characters of
 * text to the last entry (on an empty list it prints " VORN Internal:
 * Continuation without a start!" and adds nothing). Nothing for an invalid
 * context; a failed allocation adds nothing and keeps the list consistent. */
void aim_addErrorLine(void *aimContext, int level, const char *text);

/* A message entry of `level` (0 Info, 1 Warning, 2 Error, 3 Possible
 * Developer Error; -1 adds nothing): the start line "file:line in func():",
 * then "ANALYSISIN: <input name>" when inputIndex names an input, then
 * "<level name>: <message>". inputIndex >= 1 is stored in the entry. */
void aim_message(void *aimContext, int level, int inputIndex, const char *file, int line, const char *func,
                 const char *format, ...) __attribute__((format(printf, 7, 8)));

/* A level-3 trace entry "file:line in func(): Error status = <status>"; when
 * argCount > 0 the next argument is a format whose values follow, formatted
 * into one continuation line. */
void aim_status(void *aimContext, int status, const char *file, int line, const char *func, int argCount,
                ...);

/* Formats into a 4096-byte buffer and adds the text as a continuation line
 * of the last entry. */
void aim_addLine(void *aimContext, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Sets inputIndex of the last entry (nothing for an invalid context or an
 * empty list). */
void aim_setIndexError(void *aimContext, int inputIndex);

/* Drops every entry of level 2 or 3, keeping the others in order. */
void aim_removeError(void *aimContext);

/* ---- the analysis directory ---- */

/* Copies the problem's root path into path (AIM_PATHMAX characters). */
[[nodiscard]] int aim_getRootPath(void *aimContext, char *path);

/* 0 when the analysis is linked to another analysis' directory by the
 * "<directory>.clnk" file (its path stored in path, AIM_PATHMAX characters,
 * when path is given); AIM_NOTFOUND when not linked; AIM_BADPATH when the
 * link cannot be read or names no existing directory below the parent of
 * the root (absolute and ".." names refused). */
[[nodiscard]] int aim_fileLink(void *aimContext, char *path);

/* Full path (AIM_PATHMAX characters) of `name` in the working directory: the
 * linked directory when linked, else the analysis directory. */
[[nodiscard]] int aim_file(void *aimContext, const char *name, char *path);

/* 0 when name is a directory (aim_isDir) or exists at all (aim_isFile),
 * AIM_NOTFOUND otherwise. */
[[nodiscard]] int aim_isDir(void *aimContext, const char *name);
[[nodiscard]] int aim_isFile(void *aimContext, const char *name);

/* The changing operations: AIM_BADENTRY (silently) in the entry point that
 * may change nothing, AIM_LINKED with a message in a linked analysis. */

/* Makes a directory (0700); an existing one is 0. */
[[nodiscard]] int aim_mkDir(void *aimContext, const char *name);
/* Removes a directory recursively; a name holding "?" or "*" (and no "/")
 * removes every entry of the analysis directory it matches. */
[[nodiscard]] int aim_rmDir(void *aimContext, const char *name);
/* Removes one file: 0 when removed or absent, AIM_BADPATH otherwise. */
[[nodiscard]] int aim_rmFile(void *aimContext, const char *name);
/* Copies the file at `src` (any path) to `dst` in the analysis directory,
 * replacing it; AIM_IOERR when the copy fails. */
[[nodiscard]] int aim_cpFile(void *aimContext, const char *src, const char *dst);
/* Relative path (AIM_PATHMAX characters) from the directory of `dst` (in the
 * analysis directory; empty or null ".") to `src` (a path below the parent
 * of the root); a result that does not fit is AIM_BADPATH. */
[[nodiscard]] int aim_relPath(void *aimContext, const char *src, const char *dst, char *relPath);
/* Makes `dst` (empty or null: the source's file name) a relative symbolic
 * link to the existing `src`, replacing what stood there. */
[[nodiscard]] int aim_symLink(void *aimContext, const char *src, const char *dst);
/* Opens `name` in the working directory; null for an invalid context or
 * mode, a bad name, and for writing modes ("w", "a", "+") in the frozen
 * entry point or a linked analysis. The caller closes the file. */
FILE *aim_fopen(void *aimContext, const char *name, const char *mode);
/* Runs `command` with /bin/sh in the analysis directory or its subdirectory
 * `subdir` (may be null or empty); standard output is flushed first. A
 * nonzero exit or a signal is AIM_SYSTEMERR. */
[[nodiscard]] int aim_system(void *aimContext, const char *subdir, const char *command);

/* ---- values ---- */

/* Without name: the number of objects of `subtype` (3 GEOMETRYIN, 4
 * GEOMETRYOUT, 7 ANALYSISIN, 8 ANALYSISOUT, 11 ANALYSISDYNO); else the
 * 1-based index of the first object named so. */
[[nodiscard]] int aim_getIndex(void *aimContext, const char *name, int subtype);
/* The value record (host-owned) or the name of object `index` (1-based). */
[[nodiscard]] int aim_getValue(void *aimContext, int index, int subtype, hostValue **value);
[[nodiscard]] int aim_getName(void *aimContext, int index, int subtype, const char **name);

/* Defaults: type 1, length 1, shape 0, rows 1, columns 1, both flags 1,
 * everything else zero. */
[[nodiscard]] int aim_initValue(hostValue *value);
/* Deep copy of src into dst (dst is overwritten, not freed); writerName and
 * linkSource are shared. AIM_BADTYPE for booleans and mesh values, with the
 * fields copied so far (free dst with aim_freeValue in every case). */
[[nodiscard]] int aim_copyValue(const hostValue *src, hostValue *dst);
/* Frees what the value owns (not writerName, not linkSource) and restores the
 * defaults. */
[[nodiscard]] int aim_freeValue(hostValue *value);

/* In post-analysis only: a new ANALYSISDYNO output `name` that takes over the
 * value's storage; *value is reset to the defaults. */
[[nodiscard]] int aim_makeDynamicOutput(void *aimContext, const char *name, hostValue *value);

/* Attributes of object `index` of `subtype`, or of this analysis' own object,
 * as value records: count, names and values are new arrays (free with
 * aim_freeAttrs); zero and null when the object has no attributes. */
[[nodiscard]] int aim_valueAttrs(void *aimContext, int index, int subtype, int *count, char ***names,
                                 hostValue **values);
[[nodiscard]] int aim_analysisAttrs(void *aimContext, int *count, char ***names, hostValue **values);
[[nodiscard]] int aim_fillAttrs(const hostObject *object, int *count, char ***names, hostValue **values);
void aim_freeAttrs(int count, char **names, hostValue *values);

/* ---- units ---- */

/* The analysis' unit-system name as the host gave it. */
[[nodiscard]] int aim_getUnitSys(void *aimContext, char **unitSys);

/* Converts count doubles from one unit text to another (in place allowed).
 * Equal texts (or both null) copy without a context; one null is
 * AIM_UNITERR; inconvertible units add "Cannot convert units 'a' to 'b'". */
[[nodiscard]] int aim_convert(void *aimContext, int count, const char *inUnit, const double *inValue,
                              const char *outUnit, double *outValue);

/* Unit arithmetic in the problem's unit system; *result is a new text (free
 * with GX_free) of at most 256 characters, else AIM_UNITERR. */
[[nodiscard]] int aim_unitMultiply(void *aimContext, const char *unit1, const char *unit2, char **result);
[[nodiscard]] int aim_unitDivide(void *aimContext, const char *unit1, const char *unit2, char **result);
[[nodiscard]] int aim_unitInvert(void *aimContext, const char *unit, char **result);
[[nodiscard]] int aim_unitRaise(void *aimContext, const char *unit, int power, char **result);
[[nodiscard]] int aim_unitOffset(void *aimContext, const char *unit, double offset, char **result);
/* 0 when convertible, AIM_UNITERR otherwise. */
[[nodiscard]] int aim_unitConvertible(void *aimContext, const char *unit1, const char *unit2);

/* The bodies' common "vornLength" text (compared ignoring case; owned by the
 * first body's attribute). Kernel statuses pass through (-1 absent); a
 * non-text attribute is -29, disagreeing bodies AIM_INCONSIST, no bodies
 * AIM_NOTFOUND, a unit that is no length AIM_UNITERR. */
[[nodiscard]] int aim_vornLength(void *aimContext, const char **length);

/* ---- bodies, tessellations and sensitivities ---- */

/* The analysis' bodies text, count and (host-owned) array. */
[[nodiscard]] int aim_getBodies(void *aimContext, const char **bodiesText, int *numBody, ego **bodies);
/* 0 when the geometry (input `index`) changed since the last run, else
 * AIM_NOCHANGE; AIM_BADVALUE for an index outside the inputs. */
[[nodiscard]] int aim_newGeometry(void *aimContext);
[[nodiscard]] int aim_newAnalysisIn(void *aimContext, int index);
/* Keeps a closed tessellation in the analysis (slot of its body, or appended
 * after the body slots for a foreign body); the one it replaces is deleted
 * with aim_deleteTess. -2 null, -3 not a kernel object, AIM_BADTESS open. */
[[nodiscard]] int aim_newTess(void *aimContext, ego tess);
/* Clears the tessellation from the bounds' discretisations and their data
 * sets (except the built-in "xyz"), then deletes it. */
[[nodiscard]] int aim_deleteTess(void *aimContext, ego tess);
/* Names (host-owned texts in a new array) of the bounds this analysis is in. */
[[nodiscard]] int aim_getBounds(void *aimContext, int *numBounds, char ***boundNames);
/* This analysis' discretisation (boundDiscr of aim_transfer.h) of a bound. */
[[nodiscard]] int aim_getDiscr(void *aimContext, const char *boundName, void **discr);
/* AIM_OUTOFDATE when the bound is older than the geometry. */
[[nodiscard]] int aim_getDiscrState(void *aimContext, const char *boundName);
/* A data set of the discretisation's vertex set (host-owned data), only in
 * pre-analysis. discr is a boundDiscr. */
[[nodiscard]] int aim_getDataSet(void *discr, const char *dataSetName, int *method, int *nPoint, int *rank,
                                 double **data, char **units);
/* Sets the modeller up for d/d name[row, column] and fills the geometry
 * outputs' registered derivatives. */
[[nodiscard]] int aim_setSensitivity(void *aimContext, const char *GIname, int irow, int icol);
/* Registers a derivative request "name", "name[i]" or "name[i,j]"; problems
 * are printed and nothing is registered. */
[[nodiscard]] int aim_registerGIN(hostProblem *problem, const char *request);
/* Velocities (new array, 3 per point) of node (0), edge (+-1) or face (+-2)
 * `index` of the tessellation for the current sensitivity. */
[[nodiscard]] int aim_getSensitivity(void *aimContext, ego tess, int ttype, int index, int *npts,
                                     double **dxyz);
/* Velocities of every global point of a closed body tessellation with
 * respect to name[row, column] (set up when it is not the current one). */
[[nodiscard]] int aim_tessSensitivity(void *aimContext, const char *GIname, int irow, int icol, ego tess,
                                      int *npts, double **dxyz);
/* 0 for a node body (its point in xyz), 1 for any other body. */
[[nodiscard]] int aim_isNodeBody(ego body, double *xyz);
[[nodiscard]] int aim_setStepSize(void *aimContext, double stepSize);
[[nodiscard]] int aim_getStepSize(void *aimContext, double *stepSize);

/* ---- mesh references and mesh data ---- */

[[nodiscard]] int aim_initMeshRef(aimMeshRef *meshRef, int type);
/* With deleteTess 1 the tessellations and their bodies are deleted too. */
[[nodiscard]] int aim_freeMeshRef(aimMeshRef *meshRef);
[[nodiscard]] int aim_initMeshBnd(aimMeshBnd *meshBnd);
[[nodiscard]] int aim_initMeshData(aimMeshData *meshData);
/* Frees what the record holds (not the record); 0 also for null. */
[[nodiscard]] int aim_freeMeshData(aimMeshData *meshData);
/* Topological dimension of an element code (0 for unknown codes). */
[[nodiscard]] int aim_elemTopoDim(int topology);
/* Appends an empty group; the record is unchanged on failure (-4). */
[[nodiscard]] int aim_addMeshElemGroup(void *aimContext, const char *groupName, int id, int topology,
                                       int order, int pointCount, aimMeshData *meshData);
/* Grows the group's element storage by n elements (entries not set). */
[[nodiscard]] int aim_addMeshElem(void *aimContext, int n, aimMeshElemGroup *elemGroup);
/* Saves the reference into "meshRef.dat" and "meshRef.gexon" of the analysis
 * directory; with an extension, the mesh file "<fileName><ext>" is copied
 * there as well. */
[[nodiscard]] int aim_storeMeshRef(void *aimContext, const aimMeshRef *meshRef, const char *meshExtension);
/* Replaces the reference by the saved one (which owns its tessellations). */
[[nodiscard]] int aim_loadMeshRef(void *aimContext, aimMeshRef *meshRef);
/* Moves the reference's tessellations onto the bodies (one per map); the
 * mapped bodies replace the entries of bodies. */
[[nodiscard]] int aim_morphMeshUpdate(void *aimContext, aimMeshRef *meshRef, int numBody, ego *bodies);

/* ---- the binary UGRID reader ---- */

/* The seven counts of "<fileName>.lb8.ugrid". */
[[nodiscard]] int aim_readBinaryUgridHeader(void *aimContext, const aimMeshRef *meshRef, int *nVertex,
                                            int *nTri, int *nQuad, int *nTet, int *nPyramid, int *nPrism,
                                            int *nHex);
/* Reads "<fileName>.lb8.ugrid" with its ".mapbc" and ".mapvol" into a new
 * pair->meshData (null on failure). Every count is checked against the file
 * size before anything is allocated; AIM_IOERR for a bad file. */
[[nodiscard]] int aim_readBinaryUgrid(void *aimContext, aimMeshPair *pair);

/* ---- mesh-writer plug-ins ---- */

/* Loads "<name>.so" from the lib folder of the table's plug-in root (the
 * problem's, set by the host; full path); the slot index, or -2 (no root, not
 * found, twins, loader error), -4, -5 (table full), -13 (symbol missing). */
[[nodiscard]] int writerDYNload(aimWriterTable *table, const char *name);
/* The writer's extension (null when it cannot be loaded or has none). */
const char *aim_writerExtension(void *aimContext, const char *writerName);
[[nodiscard]] int aim_writeMesh(void *aimContext, const char *writerName, aimMeshPair *pair);
/* Number of requested writers of input (7) or output (8) `index` whose file
 * "<fileName><ext>" is missing. */
[[nodiscard]] int aim_queryMeshes(void *aimContext, int index, int subtype, const aimMeshRef *meshRef);
/* Writes every missing file; the coordinates are scaled to each writer's
 * units and restored whatever happens; a failing writer's new file is
 * removed. */
[[nodiscard]] int aim_writeMeshes(void *aimContext, int index, int subtype, aimMeshPair *pair);
/* Removes the mesh file of every loaded writer (pre-analysis only). */
[[nodiscard]] int aim_deleteMeshes(void *aimContext, const aimMeshRef *meshRef);

#ifdef __cplusplus
}
#endif

#endif
