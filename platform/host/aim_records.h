/*
 * Records that cross the boundary between the host and the shared objects it
 * loads (analysis plug-ins, mesh writers): the context record handed to every
 * entry point, the problem, analysis, object and value records behind it, the
 * mesh reference and mesh data records, and the function types of the entry
 * points.
 *
 * Every record is a plain C struct. The fields that plug-ins read and write
 * come first, in the order and at the widths the plug-ins compile against;
 * fields only the host reads follow them (marked "host only"). The widths are
 * pinned by the static assertions at the end, so that a change of field type
 * fails to compile instead of silently breaking a plug-in built earlier.
 *
 * Ownership: the host allocates and frees every record. What a plug-in adds to
 * a host record (error lines, dynamic outputs, writer names, the defaults of
 * its inputs, names of inputs and outputs) comes from GX_alloc/GX_strdup and
 * is freed by the host with GX_free.
 */
#ifndef AIM_RECORDS_H
#define AIM_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "gexon.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ut_system;
struct dulmModel;

/* Magic number of a valid context record and of every host object. */
#define AIM_MAGIC 1234321

/* Entry-point phases (aimContext.entryPoint). */
#define AIM_PHASE_FROZEN 1 /* nothing in the analysis directory may change */
#define AIM_PHASE_PRE 2    /* pre-analysis and execution */
#define AIM_PHASE_POST 3   /* post-analysis */
#define AIM_PHASE_OUTPUT 4 /* output calculation */

/* Object types and subtypes (hostObject.type, hostObject.subtype). */
#define HOST_VALUE 2
#define HOST_VERTEXSET 5
#define HOST_DATASET 6
#define HOST_GEOMETRYIN 3
#define HOST_GEOMETRYOUT 4
#define HOST_ANALYSISIN 7
#define HOST_ANALYSISOUT 8
#define HOST_ANALYSISDYNO 11

/* Value types (hostValue.type). */
#define HOST_BOOLEAN 0
#define HOST_INTEGER 1
#define HOST_DOUBLE 2
#define HOST_STRING 3
#define HOST_TUPLE 4
#define HOST_DOT 6
#define HOST_POINTER 7 /* mesh output: vals.pointer is an array of `rows` aimMeshRef */

/* Value shapes and null states. */
#define HOST_SCALAR 0
#define HOST_VECTOR 1
#define HOST_NOTNULL 0
#define HOST_NOTALLOWED 1
#define HOST_ISNULL 2

/* Error-entry levels. */
#define AIM_INFO 0
#define AIM_WARNING 1
#define AIM_ERROR 2
#define AIM_DEVELOPER 3
#define AIM_CONTINUATION (-1)

#define AIM_MAXWRITERS 64
#define AIM_MAXKINDS 64

typedef struct hostObject hostObject;
typedef struct aimMeshPair aimMeshPair;

/* Mesh-writer entry points, resolved from "<format>Writer.so". */
typedef const char *(*meshExtensionFn)(void);
typedef int (*meshWriteFn)(void *aimContext, aimMeshPair *pair);

/* The mesh writers loaded so far for one context. Slot i of the four arrays
 * describes one writer; slots fill from 0 and are never emptied. */
typedef struct {
  int32_t count;
  char *names[AIM_MAXWRITERS];
  void *libraries[AIM_MAXWRITERS];
  meshExtensionFn extensionFns[AIM_MAXWRITERS];
  meshWriteFn writeFns[AIM_MAXWRITERS];
  /* The plug-in root whose "lib" holds the writers: the problem's own, set by
   * the host with the context and valid for its life. */
  const char *root;
} aimWriterTable;

/* One entry of the error list: a start line and continuation lines. */
typedef struct {
  void *subject;      /* always empty */
  int32_t level;      /* 0 Info, 1 Warning, 2 Error, 3 Possible Developer Error */
  int32_t inputIndex; /* 1-based analysis input concerned, 0 none */
  int32_t lineCount;
  char **lines;
} aimErrorEntry;

/* The record every entry point of an analysis instance receives. */
typedef struct {
  int32_t magic; /* AIM_MAGIC */
  int32_t instance;
  int32_t entryPoint; /* AIM_PHASE_* */
  int32_t sensParameter;
  int32_t sensRow;
  int32_t sensColumn;
  struct hostProblem *problem;
  struct hostAnalysis *analysis;
  int32_t errorCount;
  aimErrorEntry *errors;
  aimWriterTable writers;
} aimContext;

/* Attributes carried by host objects. */
typedef struct {
  char *name;
  int32_t type; /* 1 integers, 2 reals, else text */
  int32_t length;
  union {
    int32_t integer; /* length 1 */
    double real;     /* length 1 */
    int32_t *integers;
    double *reals;
    char *string;
  } data;
} hostAttr;

typedef struct {
  int32_t count;
  hostAttr *entries;
} hostAttrList;

/* A tuple element: a name and a value text (a dictionary is its JSON text). */
typedef struct {
  char *name;
  char *value;
} hostTuple;

/* A sensitivity entry of a GEOMETRYOUT value. */
typedef struct {
  char *name;
  int32_t count;
  double *values; /* length x count */
} hostDot;

/* Every object of the host: values, vertex sets, data sets. */
struct hostObject {
  int32_t magic;   /* AIM_MAGIC */
  int32_t type;    /* HOST_VALUE, HOST_VERTEXSET, HOST_DATASET */
  int32_t subtype; /* HOST_GEOMETRYIN ... HOST_ANALYSISDYNO */
  int32_t book0;
  char *name;
  hostAttrList *attributes;
  void *blind; /* hostValue, hostAnalysis, hostBound, hostVertexSet, hostDataSet */
  int64_t book1;
  int32_t book2;
  int64_t book3;
  int32_t book4;
  char *ownerTexts[3];
  int16_t ownerStamp[6];
  int64_t ownerSequence; /* sequence number of the last change */
  hostObject *parent;
};

/* The value record of an input, output or geometry parameter. */
typedef struct {
  int32_t type;
  int32_t length;
  int32_t shape;
  int32_t rows;
  int32_t columns;
  int32_t lengthFlag;
  int32_t shapeFlag;
  int32_t nullState;
  int32_t position;
  int32_t modellerIndex;
  int32_t geometryInputKind;
  union {
    int32_t integer; /* also a boolean */
    double real;
    char *string; /* one text, or `length` texts one after another */
    int32_t *integers;
    double *reals;
    hostTuple *tuple;
    void *pointer;
  } vals;
  int64_t auxData1;
  int64_t auxData2;
  void *elementPairs;
  char *units;
  char *writerName;
  hostObject *linkSource;
  int32_t auxInt;
  int32_t *elementInts;
  int32_t dotCount;
  hostDot *dots;
  double *elementSteps;
  /* host only: nonzero when vals belongs to another value (a linked input) */
  int32_t hostShared;
} hostValue;

/* A registered sensitivity request. */
typedef struct {
  char *name;
  int32_t objectIndex; /* 1-based GEOMETRYIN index */
  int32_t row;
  int32_t column;
} hostRegistryEntry;

/* Data-transfer records reached through bound objects. */
typedef struct {
  int32_t vertexSetCount;
  hostObject **vertexSets;
} hostBound;

typedef struct {
  hostObject *analysisObject;
  void *discr; /* the analysis' boundDiscr for this bound */
  int32_t dataSetCount;
  hostObject **dataSets;
} hostVertexSet;

typedef struct {
  int32_t dataKind; /* 0 linked to a source data set, 4 built-in geometry */
  int32_t pointCount;
  int32_t rank;
  double *data;
  char *dataUnits;
  double *startData;
  int32_t method;
  hostObject *source;
} hostDataSet;

typedef struct hostProblem {
  hostObject *problemObject;
  ego kernelContext;
  struct ut_system *unitSystem;
  int32_t aimCount;
  char *aimNames[AIM_MAXKINDS];
  int32_t aimInstances[AIM_MAXKINDS];
  char *rootPath;
  int32_t outLevel;
  struct dulmModel *modeller;
  double stepSize;
  int32_t geometryInCount;
  hostObject **geometryIn;
  int32_t geometryOutCount;
  hostObject **geometryOut;
  int32_t analysisCount;
  hostObject **analyses;
  int32_t boundCount;
  hostObject **bounds;
  int64_t geometrySequence;
  int32_t registryCount;
  hostRegistryEntry *registry;
  /* host only */
  int64_t sequence; /* the counter behind every sequence number */
  int32_t bodyCount;
  ego *bodies;
  void *hostData;
} hostProblem;

typedef struct hostAnalysis {
  char *name; /* plug-in kind */
  char *directory;
  char *relativePath;
  void *unitSystemName;
  int32_t forceNew;
  char *bodiesText;
  int32_t inputCount;
  hostObject **inputs;
  int32_t outputCount;
  hostObject **outputs;
  int32_t dynOutputCount;
  hostObject **dynOutputs;
  int32_t bodyCount;
  ego *bodies;
  int32_t tessCount;
  ego *tessellations;
  int64_t runSequence;
  /* host only */
  aimContext *context;
  hostValue *inputValues; /* inputCount values, the inputs' blind records */
  hostValue *outputValues;
  void *hostData;
} hostAnalysis;

/* ---- mesh references and mesh data ---- */

typedef struct {
  ego tess;
  int32_t *map; /* per global point of tess, its 1-based mesh vertex */
} aimMeshTessMap;

typedef struct {
  char *groupName;
  int32_t id;
} aimMeshBnd;

typedef struct {
  int32_t type;
  int32_t mapCount;
  aimMeshTessMap *maps;
  int32_t bndCount;
  aimMeshBnd *bnds;
  char *fileName;
  int32_t deleteTess;
} aimMeshRef;

typedef double aimMeshCoords[3];
typedef int32_t aimMeshIndices[2];

/* Element codes of aimMeshElemGroup.topology. */
#define AIM_NODE 0
#define AIM_LINE 1
#define AIM_TRI 2
#define AIM_QUAD 3
#define AIM_TET 4
#define AIM_PYRAMID 5
#define AIM_PRISM 6
#define AIM_HEX 7

typedef struct {
  char *groupName;
  int32_t id;
  int32_t topology;
  int32_t order;
  int32_t pointCount;
  int32_t elementCount;
  int32_t *elements; /* pointCount x elementCount, 1-based vertices */
} aimMeshElemGroup;

typedef struct {
  int32_t dimension;
  int32_t vertexCount;
  aimMeshCoords *verts;
  int32_t nElemGroup;
  aimMeshElemGroup *elemGroups;
  int32_t totalElements;
  aimMeshIndices *elemMap;
} aimMeshData;

struct aimMeshPair {
  aimMeshData *meshData;
  aimMeshRef *meshRef;
};

/* ---- analysis plug-in entry points ---- */

typedef int (*aimInitializeFn)(int instance, const char *unitSystem, void *aimContext, void **instanceStore,
                               int *reserved1, int *reserved2, int *inputCount, int *outputCount,
                               int *fieldCount, char ***fieldNames, int **fieldRanks, int **fieldInOut);
typedef int (*aimInputsFn)(void *instanceStore, void *aimContext, int index, char **name, hostValue *value);
typedef int (*aimOutputsFn)(void *instanceStore, void *aimContext, int index, char **name, hostValue *value);
typedef int (*aimUpdateStateFn)(void *instanceStore, void *aimContext, hostValue *inputs);
typedef int (*aimPreAnalysisFn)(void *instanceStore, void *aimContext, hostValue *inputs);
typedef int (*aimExecuteFn)(void *instanceStore, void *aimContext, int *state);
typedef int (*aimPostAnalysisFn)(void *instanceStore, void *aimContext, int restart, hostValue *inputs);
typedef int (*aimCalcOutputFn)(void *instanceStore, void *aimContext, int index, hostValue *value);
typedef void (*aimCleanupFn)(void *instanceStore);

/* ---- tool-module entry points ---- */

/* The record a tool module receives; its fourth pointer-sized field is the
 * problem handle passed to vorn_outputObjects. */
typedef struct {
  int64_t magic;
  void *host;
  const char *moduleName;
  hostProblem *problem;
} timContext;

typedef int (*timLoadFn)(void *timContext, void *data);
typedef int (*timMesgFn)(void *timContext, const char *command);
typedef int (*timSaveFn)(void *timContext);
typedef int (*timQuitFn)(void *timContext);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(void *) == 8, "records are laid out for 64-bit machines");
static_assert(offsetof(aimContext, problem) == 24 && offsetof(aimContext, errorCount) == 40 &&
              offsetof(aimContext, errors) == 48 && offsetof(aimContext, writers) == 56);
// The plug-in root was appended after the four arrays, so every earlier
// field keeps its place.
static_assert(sizeof(aimWriterTable) == 8 + 4 * 64 * 8 + 8 &&
              offsetof(aimWriterTable, root) == 8 + 4 * 64 * 8);
static_assert(offsetof(aimErrorEntry, level) == 8 && offsetof(aimErrorEntry, lines) == 24);
static_assert(offsetof(hostObject, name) == 16 && offsetof(hostObject, blind) == 32 &&
              offsetof(hostObject, book1) == 40 && offsetof(hostObject, book4) == 64 &&
              offsetof(hostObject, ownerTexts) == 72 && offsetof(hostObject, ownerStamp) == 96 &&
              offsetof(hostObject, ownerSequence) == 112 && offsetof(hostObject, parent) == 120);
static_assert(offsetof(hostValue, vals) == 48 && offsetof(hostValue, auxData1) == 56 &&
              offsetof(hostValue, elementPairs) == 72 && offsetof(hostValue, units) == 80 &&
              offsetof(hostValue, linkSource) == 96 && offsetof(hostValue, auxInt) == 104 &&
              offsetof(hostValue, elementInts) == 112 && offsetof(hostValue, dotCount) == 120 &&
              offsetof(hostValue, dots) == 128 && offsetof(hostValue, elementSteps) == 136);
static_assert(sizeof(hostAttr) == 24 && sizeof(hostTuple) == 16 && sizeof(hostDot) == 24);
static_assert(offsetof(hostProblem, kernelContext) == 8 && offsetof(hostProblem, aimCount) == 24 &&
              offsetof(hostProblem, aimNames) == 32 && offsetof(hostProblem, aimInstances) == 32 + 64 * 8 &&
              offsetof(hostProblem, rootPath) == 32 + 64 * 8 + 64 * 4 &&
              offsetof(hostProblem, geometrySequence) == offsetof(hostProblem, bounds) + 8);
static_assert(offsetof(hostAnalysis, forceNew) == 32 && offsetof(hostAnalysis, inputCount) == 48 &&
              offsetof(hostAnalysis, runSequence) == 128);
static_assert(offsetof(aimMeshRef, maps) == 8 && offsetof(aimMeshRef, fileName) == 32 &&
              offsetof(aimMeshRef, deleteTess) == 40);
static_assert(sizeof(aimMeshCoords) == 24 && sizeof(aimMeshIndices) == 8);
static_assert(offsetof(aimMeshElemGroup, elements) == 32 && sizeof(aimMeshElemGroup) == 40);
static_assert(offsetof(aimMeshData, verts) == 8 && offsetof(aimMeshData, elemGroups) == 24 &&
              offsetof(aimMeshData, elemMap) == 40);
static_assert(offsetof(timContext, problem) == 24, "the problem is the fourth pointer-sized field");
#endif

#endif
