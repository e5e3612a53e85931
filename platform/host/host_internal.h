// Host-only data behind the records of aim_records.h, and helpers shared by
// the host's source files. Nothing here crosses to a plug-in.
#ifndef VORN_HOST_INTERNAL_H
#define VORN_HOST_INTERNAL_H

#include "host.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorn
{

// Host object types of our own beside the values, vertex sets and data sets.
constexpr int Object_Problem = 0;
constexpr int Object_Analysis = 1;
constexpr int Object_Bound = 4;

// The entry points of one loaded analysis plug-in.
struct PluginEntries {
  aimInitializeFn initialize = nullptr;
  aimInputsFn inputs = nullptr;
  aimOutputsFn outputs = nullptr;
  aimUpdateStateFn updateState = nullptr;
  aimPreAnalysisFn preAnalysis = nullptr;
  aimExecuteFn execute = nullptr;
  aimPostAnalysisFn postAnalysis = nullptr;
  aimCalcOutputFn calcOutput = nullptr;
  aimCleanupFn cleanup = nullptr;
};

// hostAnalysis.hostData: what only the host knows about an analysis. Lives
// from the analysis' creation to vorn_close.
struct AnalysisData {
  void *library = nullptr; // dlopen handle; null for an analysis without plug-in
  PluginEntries entries;
  void *instanceStore = nullptr;
  bool initialized = false;     // aimInitialize succeeded: aimCleanup is owed
  hostObject *object = nullptr; // the analysis' own object in problem->analyses
  std::vector<char> outputDone; // per output: computed since the last run
};

// hostProblem.hostData.
struct ProblemData {
  std::string zirRoot;
  bool trace = false;
};

// Zeroed storage from the kernel allocator (the plug-ins grow and free the
// host's arrays with the same allocator). Null on failure.
void *calloc_records(size_t count, size_t size);
template <class T> T *alloc_records(size_t count = 1)
{
  return static_cast<T *>(calloc_records(count, sizeof(T)));
}
// Grows a kernel-allocated array by one zeroed element; false on failure
// (the array is then unchanged).
bool grow_records(void **array, int count, size_t size);

// Copy of a text with the kernel allocator (null for null).
char *copy_text(const char *text);

inline AnalysisData *analysis_data(const hostAnalysis *a)
{
  return static_cast<AnalysisData *>(a->hostData);
}
inline ProblemData *problem_data(const hostProblem *p)
{
  return static_cast<ProblemData *>(p->hostData);
}
// The analysis' own name (its directory name).
inline const char *analysis_label(const aimContext *c)
{
  return analysis_data(c->analysis)->object->name;
}

// Name rules: plug-in and writer names [A-Za-z0-9_]{1,57}; analysis names
// [A-Za-z0-9_-]{1,64} (they become directory names).
bool valid_plugin_name(const std::string &name);
bool valid_analysis_name(const std::string &name);

// The process-wide unit system (read once); null without a database.
ut_system *unit_system();

// Frees a host object with its name, owner texts, attributes and (for
// values) its value record; `ownsBlind`: the blind record was allocated for
// this object alone.
void free_object(hostObject *object, bool ownsBlind);

// Frees the storage of a value's `vals` (by type) unless it is shared, and
// clears vals.
void release_vals(hostValue *value);

// dlclose of a plug-in library (after its aimCleanup).
void dlclose_library(void *library);

// Kernel side of the host (bodies, primitives, attributes), in host_kernel.cpp.
int kernel_open(ego *context);
void kernel_close(ego context);
void kernel_delete(ego object);
// Bodies of a CAD or model file (copies; the file's model is deleted). A
// negative kernel status and a one-line reason on failure.
int kernel_load(ego context, const std::string &path, std::vector<ego> &bodies, std::string &why);
// A solid primitive: "box" (origin 3, size 3), "sphere" (center 3, radius),
// "cylinder" (base 3, top 3, radius), "cone" (apex 3, base 3, radius),
// "torus" (center 3, axis 3, major, minor).
int kernel_primitive(ego context, const std::string &kind, const std::vector<double> &data, ego *body,
                     std::string &why);
// Number of faces (oclass 23), edges (21) or nodes (20) of a body.
int kernel_count(ego body, int oclass);
// An attribute on the body itself (index 0) or on its entities of class
// oclass with the given 1-based indices: text, or integers, or reals (the
// problem file gives numbers as reals).
struct AttributeValue {
  int type = 3; // 1 integers, 2 reals, 3 text
  std::vector<int> ints;
  std::vector<double> reals;
  std::string text;
};
int kernel_attribute(ego body, int oclass, int index, const std::string &name, const AttributeValue &value);

} // namespace vorn

#endif
