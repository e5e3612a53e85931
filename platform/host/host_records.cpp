// The host's records: problems, analyses, objects and values, their creation
// and release, the error list, bounds, and value printing.
//
// Every array a plug-in may grow or free (error entries, dynamic outputs,
// tessellations, registry, dots) and every text it may free comes from the
// kernel allocator, so the host allocates all its records the same way and
// frees whatever a plug-in added with GX_free.
#include "dulm.h"
#include "host_internal.h"

#include <udunits2.h>

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <new>

namespace vorn
{

// Builds, grows, prints and releases the records that hang from a problem. A hostObject is a named
// wrapper whose blind points at the typed record, and releasing one means knowing whether that
// record goes with it. vorn_open creates the problem, the add functions attach bounds, vertex sets
// and data sets below it, and vorn_close takes the whole tree apart. Records start zeroed, so a
// half-built problem can go through the same release path as a finished one. Changes to bodies and
// bounds draw their stamps from the problem's one sequence counter.
void *calloc_records(size_t count, size_t size)
{
  void *p = GX_alloc(count * size);
  if (p)
    std::memset(p, 0, count * size);
  return p;
}

// Makes room for one entry past count and zeroes it; the caller stores the entry and raises the
// count itself. With count 3 and size 8 the block becomes 32 bytes and bytes 24 to 31 are cleared.
// On failure *array and the count still describe the old block.
bool grow_records(void **array, int count, size_t size)
{
  void *p = GX_reall(*array, (static_cast<size_t>(count) + 1) * size);
  if (!p)
    return false;
  std::memset(static_cast<char *>(p) + static_cast<size_t>(count) * size, 0, size);
  *array = p;
  return true;
}

// Null in gives null out, so a null result means failure only when text was not null; new_object
// tests both.
char *copy_text(const char *text)
{
  return text ? GX_strdup(text) : nullptr;
}

// vorn_runTool builds a library path from such a name, so the allowed characters keep '/' and '.'
// out of it.
bool valid_plugin_name(const std::string &name)
{
  if (name.empty() || name.size() > 57)
    return false;
  // The unsigned type matters: isalnum is undefined for the negative values a plain char may hold.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_')
      return false;
  return true;
}

// Looser than a plug-in name: up to 64 characters, and a hyphen is allowed.
bool valid_analysis_name(const std::string &name)
{
  if (name.empty() || name.size() > 64)
    return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-')
      return false;
  return true;
}

namespace
{

// The unit system is read once per process and kept for its life: udunits2
// parses its XML database slowly, and every problem shares it.
struct UnitState {
  // Set before the attempt to read, so a failed read is not repeated; system then stays null.
  bool read = false;
  ut_system *system = nullptr;
};
UnitState Units;

void free_attributes(hostAttrList *list)
{
  if (!list)
    return;
  for (int i = 0; i < list->count; ++i) {
    hostAttr &a = list->entries[i];
    GX_free(a.name);
    // A single number sits inside the data union itself and has no block to free; longer ones have
    // an array. Other types hold a text.
    if (a.type == 1 || a.type == 2) {
      if (a.length > 1)
        GX_free(a.type == 1 ? static_cast<void *>(a.data.integers) : static_cast<void *>(a.data.reals));
    } else {
      GX_free(a.data.string);
    }
  }
  GX_free(list->entries);
  GX_free(list);
}

void free_owner(hostObject *o)
{
  for (char *&t : o->ownerTexts) {
    GX_free(t);
    t = nullptr;
  }
}

// Owner block of the problem: who made it and when.
void stamp_owner(hostObject *o)
{
  o->ownerTexts[0] = copy_text("vorn_host");
  o->ownerTexts[1] = copy_text("host");
  o->ownerTexts[2] = copy_text("vorn");
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  // std::tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 become 2025 and
  // 1. The time is UTC.
  const int parts[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  for (int i = 0; i < 6; ++i)
    o->ownerStamp[i] = static_cast<int16_t>(parts[i]);
}

// Copies the name but stores blind as given. When it returns null, blind still belongs to the
// caller, who must free it.
hostObject *new_object(int type, int subtype, const char *name, void *blind, hostObject *parent)
{
  hostObject *o = alloc_records<hostObject>();
  if (!o)
    return nullptr;
  o->magic = AIM_MAGIC;
  o->type = type;
  o->subtype = subtype;
  o->name = copy_text(name);
  o->blind = blind;
  o->book4 = -1;
  o->parent = parent;
  if (name && !o->name) {
    GX_free(o);
    return nullptr;
  }
  return o;
}

// Releases the analysis record, what it holds and finally its wrapper. Plug-in cleanup must
// already have run, since the context and instance data go here.
void free_analysis(hostObject *object)
{
  auto *a = static_cast<hostAnalysis *>(object->blind);
  // Fetched while the record still exists; it is released with delete, unlike the kernel-allocated
  // blocks around it.
  AnalysisData *data = analysis_data(a);
  aimContext *c = a->context;
  if (c) {
    vorn_clearErrors(c);
    for (int i = 0; i < c->writers.count; ++i)
      GX_free(c->writers.names[i]); // writer libraries stay loaded: they are opened never to unload
    GX_free(c);
  }
  // Input and output values live in the two value arrays released below, so their wrappers go
  // without blind. A dynamic output owns its value and takes it along.
  for (int i = 0; i < a->inputCount; ++i)
    free_object(a->inputs[i], false);
  for (int i = 0; i < a->outputCount; ++i)
    free_object(a->outputs[i], false);
  for (int i = 0; i < a->dynOutputCount; ++i)
    free_object(a->dynOutputs[i], true);
  for (int i = 0; i < a->inputCount; ++i)
    vorn_freeValue(&a->inputValues[i]);
  for (int i = 0; i < a->outputCount; ++i)
    vorn_freeValue(&a->outputValues[i]);
  GX_free(a->inputs);
  GX_free(a->outputs);
  GX_free(a->dynOutputs);
  GX_free(a->inputValues);
  GX_free(a->outputValues);
  // Tessellations go while the bodies they were made on still exist; vorn_close deletes those
  // later.
  for (int i = 0; i < a->tessCount; ++i)
    if (a->tessellations[i])
      kernel_delete(a->tessellations[i]);
  GX_free(a->tessellations);
  GX_free(a->bodies); // the bodies themselves are the problem's
  GX_free(a->name);
  GX_free(a->directory);
  GX_free(a->relativePath);
  GX_free(a->bodiesText);
  delete data;
  GX_free(a);
  // The blind record was freed just above, hence false.
  free_object(object, false);
}

// Works from the leaves up: data sets, vertex sets, then the bound. Inner arrays are freed by hand
// because free_object releases just the block of a record that is not a HOST_VALUE. A vertex set's
// discr is left alone.
void free_bound(hostObject *bound)
{
  auto *b = static_cast<hostBound *>(bound->blind);
  if (b) {
    for (int i = 0; i < b->vertexSetCount; ++i) {
      hostObject *vo = b->vertexSets[i];
      auto *v = static_cast<hostVertexSet *>(vo->blind);
      if (v) {
        for (int j = 0; j < v->dataSetCount; ++j) {
          hostObject *dobj = v->dataSets[j];
          auto *d = static_cast<hostDataSet *>(dobj->blind);
          if (d) {
            GX_free(d->data);
            GX_free(d->dataUnits);
            GX_free(d->startData);
          }
          free_object(dobj, true);
        }
        GX_free(v->dataSets);
      }
      free_object(vo, true);
    }
    GX_free(b->vertexSets);
  }
  free_object(bound, true);
}

} // namespace

ut_system *unit_system()
{
  if (!Units.read) {
    Units.read = true;
    // Silences the library's own messages before the read; vorn_open prints the host's warning
    // instead.
    ut_set_error_message_handler(ut_ignore);
    // A null path lets udunits2 find its database by its own default search.
    Units.system = ut_read_xml(nullptr);
  }
  return Units.system;
}

// Empties vals and leaves type and length standing. Both must still be what they were when vals
// was filled, because they decide whether it holds a pointer or a number.
void release_vals(hostValue *v)
{
  // Shared data belongs to someone else: the pointer is dropped, not freed, and the mark is
  // cleared so that later data counts as the value's own.
  if (v->hostShared) {
    v->vals.pointer = nullptr;
    v->hostShared = 0;
    return;
  }
  switch (v->type) {
  case HOST_BOOLEAN:
  case HOST_INTEGER:
  case HOST_DOUBLE:
  case HOST_DOT:
    // A double of length 3 has an array to free; at length 1 the number itself fills the union,
    // and freeing its bits as a pointer would corrupt the heap.
    if (v->length > 1)
      GX_free(v->vals.pointer);
    break;
  case HOST_STRING:
    // All the strings of a value share one block, so a single free does for any length.
    GX_free(v->vals.string);
    break;
  case HOST_TUPLE:
    if (v->vals.tuple)
      for (int i = 0; i < v->length; ++i) {
        GX_free(v->vals.tuple[i].name);
        GX_free(v->vals.tuple[i].value);
      }
    GX_free(v->vals.tuple);
    break;
  default: // mesh outputs point at the plug-in's own records
    break;
  }
  // Leaves no stale pointer for a second release to free again.
  std::memset(&v->vals, 0, sizeof v->vals);
}

// ownsBlind says whether the record behind the object goes too. Pass false when it lies inside an
// array or is freed separately, or it would be freed twice.
void free_object(hostObject *o, bool ownsBlind)
{
  if (!o)
    return;
  if (ownsBlind && o->blind) {
    if (o->type == HOST_VALUE)
      vorn_freeValue(static_cast<hostValue *>(o->blind));
    GX_free(o->blind);
  }
  GX_free(o->name);
  free_attributes(o->attributes);
  free_owner(o);
  GX_free(o);
}

} // namespace vorn

using namespace vorn;

extern "C" {

// Overwrites without releasing, so it suits fresh or already emptied values; on a filled one it
// would leak. The result is one integer 0.
void vorn_initValue(hostValue *v)
{
  if (!v)
    return;
  std::memset(v, 0, sizeof *v);
  v->type = HOST_INTEGER;
  v->length = 1;
  v->rows = 1;
  v->columns = 1;
  v->lengthFlag = 1;
  v->shapeFlag = 1;
}

// Releases what the value holds, not the hostValue block, and resets it to the state of
// vorn_initValue so it can be filled again.
void vorn_freeValue(hostValue *v)
{
  if (!v)
    return;
  release_vals(v);
  GX_free(v->units);
  GX_free(v->writerName);
  GX_free(v->elementPairs);
  GX_free(v->elementInts);
  if (v->dots)
    for (int i = 0; i < v->dotCount; ++i) {
      GX_free(v->dots[i].name);
      GX_free(v->dots[i].values);
    }
  GX_free(v->dots);
  GX_free(v->elementSteps);
  vorn_initValue(v);
}

// *problem is null until everything has succeeded. Failures return VORN_NULL for missing
// arguments, -4 when memory runs out, or the kernel's own status.
int vorn_open(const char *rootPath, const char *zirRoot, hostProblem **problem)
{
  if (!problem || !rootPath)
    return VORN_NULL;
  *problem = nullptr;
  hostProblem *p = alloc_records<hostProblem>();
  if (!p)
    return -4;
  // ProblemData has C++ members and needs its constructor; nothrow turns lack of memory into a
  // status instead of an exception leaving a C function.
  auto *data = new (std::nothrow) ProblemData;
  if (!data) {
    GX_free(p);
    return -4;
  }
  p->hostData = data;
  // The argument wins over the environment variable; with neither, the root is empty.
  const char *zir = zirRoot ? zirRoot : std::getenv("ZIR_ROOT");
  data->zirRoot = zir ? zir : "";
  p->problemObject = new_object(Object_Problem, 0, "problem", p, nullptr);
  p->rootPath = copy_text(rootPath);
  p->outLevel = 1;
  // From here on vorn_close undoes a partial problem: the zeroed counts make its loops do nothing.
  // It needs hostData, which is why that was set first.
  if (!p->problemObject || !p->rootPath) {
    vorn_close(p);
    return -4;
  }
  stamp_owner(p->problemObject);
  const int status = kernel_open(&p->kernelContext);
  if (status != 0) {
    vorn_close(p);
    return status;
  }
  // Taken before unit_system sets the flag, so the warning appears once per process. A missing
  // database does not fail the open.
  const bool first = !Units.read;
  p->unitSystem = unit_system();
  if (!p->unitSystem && first)
    std::printf(" VORN Warning: no unit database found; unit conversions are not available\n");
  *problem = p;
  return 0;
}

// Order matters: all plug-in cleanups run first, while every analysis record still exists, then
// records and libraries go, then geometry, and the context and problem last.
void vorn_close(hostProblem *p)
{
  if (!p)
    return;
  // Plug-ins are cleaned up in reverse order: a later analysis may hold what
  // an earlier one handed out.
  for (int i = p->analysisCount - 1; i >= 0; --i) {
    auto *a = static_cast<hostAnalysis *>(p->analyses[i]->blind);
    AnalysisData *data = analysis_data(a);
    // Plug-ins that were never initialised, or have no cleanup entry, are passed over.
    if (data->initialized && data->entries.cleanup) {
      if (data->library && problem_data(p)->trace)
        std::printf("%s: aimCleanup\n", data->object->name);
      data->entries.cleanup(data->instanceStore);
      data->initialized = false;
    }
  }
  for (int i = p->analysisCount - 1; i >= 0; --i) {
    auto *a = static_cast<hostAnalysis *>(p->analyses[i]->blind);
    // Read before free_analysis deletes the data that holds it. The library is closed after the
    // records are gone.
    void *library = analysis_data(a)->library;
    free_analysis(p->analyses[i]);
    if (library)
      dlclose_library(library);
  }
  GX_free(p->analyses);
  for (int i = 0; i < p->boundCount; ++i)
    free_bound(p->bounds[i]);
  GX_free(p->bounds);
  for (int i = 0; i < p->geometryInCount; ++i)
    free_object(p->geometryIn[i], true);
  GX_free(p->geometryIn);
  for (int i = 0; i < p->geometryOutCount; ++i)
    free_object(p->geometryOut[i], true);
  GX_free(p->geometryOut);
  for (int i = 0; i < p->registryCount; ++i)
    GX_free(p->registry[i].name);
  GX_free(p->registry);
  for (int i = 0; i < p->aimCount; ++i)
    GX_free(p->aimNames[i]);
  if (p->modeller)
    dulmFree(p->modeller); // the bodies are the model's
  else
    for (int i = 0; i < p->bodyCount; ++i)
      kernel_delete(p->bodies[i]);
  GX_free(p->bodies);
  // Closed after the tessellations and bodies that live in it.
  if (p->kernelContext)
    kernel_close(p->kernelContext);
  GX_free(p->rootPath);
  // The problem object's blind is p itself, which is freed below, so it must not go here.
  free_object(p->problemObject, false);
  delete problem_data(p);
  GX_free(p);
}

// Takes over the bodies but copies the array, which stays the caller's. The previous bodies are
// deleted. Refused once a modeller is set, because the bodies are then the model's.
int vorn_setBodies(hostProblem *p, int count, ego *bodies)
{
  if (!p || count < 0 || (count > 0 && !bodies) || p->modeller)
    return VORN_NULL;
  ego *copy = alloc_records<ego>(static_cast<size_t>(count));
  if (!copy)
    return -4;
  for (int i = 0; i < count; ++i)
    copy[i] = bodies[i];
  for (int i = 0; i < p->bodyCount; ++i)
    kernel_delete(p->bodies[i]);
  GX_free(p->bodies);
  p->bodies = copy;
  p->bodyCount = count;
  // Raises the counter and stamps the geometry with it: from 7, both become 8.
  p->geometrySequence = ++p->sequence;
  // Every analysis sees all bodies.
  for (int i = 0; i < p->analysisCount; ++i) {
    auto *a = static_cast<hostAnalysis *>(p->analyses[i]->blind);
    // Each analysis gets an array of its own, since free_analysis frees it; the bodies in it are
    // shared.
    ego *list = alloc_records<ego>(static_cast<size_t>(count));
    if (!list)
      return -4;
    for (int j = 0; j < count; ++j)
      list[j] = bodies[j];
    GX_free(a->bodies);
    a->bodies = list;
    a->bodyCount = count;
  }
  return 0;
}

void vorn_setTrace(hostProblem *p, int on)
{
  if (p)
    problem_data(p)->trace = on != 0;
}

// The context stays usable: pointer and count are reset, so new errors start from an empty list.
void vorn_clearErrors(aimContext *c)
{
  if (!c)
    return;
  for (int i = 0; i < c->errorCount; ++i) {
    for (int j = 0; j < c->errors[i].lineCount; ++j)
      GX_free(c->errors[i].lines[j]);
    GX_free(c->errors[i].lines);
  }
  GX_free(c->errors);
  c->errors = nullptr;
  c->errorCount = 0;
}

// Prints and then empties the list, so a second call prints no error twice.
void vorn_printErrors(aimContext *c, FILE *out)
{
  if (!c)
    return;
  for (int i = 0; i < c->errorCount; ++i) {
    const aimErrorEntry &e = c->errors[i];
    for (int j = 0; j < e.lineCount; ++j) {
      const char *line = e.lines[j] ? e.lines[j] : "";
      // The analysis label goes on the first line of an entry; the rest follow as continuation
      // lines.
      if (j == 0)
        std::fprintf(out, "%s: %s\n", analysis_label(c), line);
      else
        std::fprintf(out, "%s\n", line);
    }
  }
  std::fflush(out);
  vorn_clearErrors(c);
}

void vorn_printValue(const char *name, const hostValue *v, FILE *out)
{
  std::fprintf(out, "%s = ", name);
  if (v->nullState == HOST_ISNULL) {
    std::fprintf(out, "null\n");
    return;
  }
  const int n = v->length;
  // Reads element i from the array when n is above 1 and from the union itself otherwise, the same
  // split release_vals uses.
  auto item = [&](int i) {
    switch (v->type) {
    case HOST_BOOLEAN:
      std::fprintf(out, "%s", (n > 1 ? v->vals.integers[i] : v->vals.integer) ? "true" : "false");
      break;
    case HOST_INTEGER:
      std::fprintf(out, "%d", n > 1 ? v->vals.integers[i] : v->vals.integer);
      break;
    case HOST_DOUBLE:
    case HOST_DOT:
      // Fifteen significant digits print 0.1 as 0.1; seventeen would show 0.10000000000000001.
      std::fprintf(out, "%.15g", n > 1 ? v->vals.reals[i] : v->vals.real);
      break;
    default:
      break;
    }
  };
  switch (v->type) {
  case HOST_BOOLEAN:
  case HOST_INTEGER:
  case HOST_DOUBLE:
  case HOST_DOT:
    if (n > 1 && !v->vals.pointer) {
      std::fprintf(out, "null");
      break;
    }
    if (n > 1)
      std::fprintf(out, "[");
    for (int i = 0; i < n; ++i) {
      if (i)
        std::fprintf(out, ", ");
      item(i);
    }
    if (n > 1)
      std::fprintf(out, "]");
    break;
  case HOST_STRING: {
    const char *s = v->vals.string;
    if (!s) {
      std::fprintf(out, "null");
      break;
    }
    if (n > 1)
      std::fprintf(out, "[");
    for (int i = 0; i < n; ++i) {
      std::fprintf(out, "%s\"%s\"", i ? ", " : "", s);
      // The strings lie end to end, each with its NUL. For "ab" then "c", s moves 3 bytes on and
      // the output is ["ab", "c"].
      s += std::strlen(s) + 1;
    }
    if (n > 1)
      std::fprintf(out, "]");
    break;
  }
  case HOST_TUPLE:
    std::fprintf(out, "[");
    // Names are quoted and values are printed as they stand; a missing value shows as null.
    for (int i = 0; v->vals.tuple && i < n; ++i)
      std::fprintf(out, "%s(\"%s\", %s)", i ? ", " : "", v->vals.tuple[i].name ? v->vals.tuple[i].name : "",
                   v->vals.tuple[i].value ? v->vals.tuple[i].value : "null");
    std::fprintf(out, "]");
    break;
  case HOST_POINTER:
    // The count comes from rows, not length.
    std::fprintf(out, "%d mesh reference%s", v->rows, v->rows == 1 ? "" : "s");
    break;
  default:
    std::fprintf(out, "(type %d)", v->type);
    break;
  }
  if (v->units && v->type != HOST_POINTER)
    std::fprintf(out, " %s", v->units);
  std::fprintf(out, "\n");
}

// The bound is linked in after both allocations and the growth have succeeded, so a failure leaves
// the problem's list as it was.
int vorn_addBound(hostProblem *p, const char *name, hostObject **bound)
{
  if (!p || !name || !bound)
    return VORN_NULL;
  hostBound *b = alloc_records<hostBound>();
  hostObject *o = b ? new_object(Object_Bound, 0, name, b, p->problemObject) : nullptr;
  if (!o || !grow_records(reinterpret_cast<void **>(&p->bounds), p->boundCount, sizeof(hostObject *))) {
    if (o)
      free_object(o, false);
    // The object was released without its blind, so b is freed here once, whether or not the
    // object was made.
    GX_free(b);
    return -4;
  }
  o->ownerSequence = ++p->sequence;
  p->bounds[p->boundCount++] = o;
  *bound = o;
  return 0;
}

// The vertex set takes the bound's name and remembers the analysis object behind the context.
// discr is stored as given, not copied.
int vorn_addVertexSet(hostObject *bound, aimContext *context, void *discr, hostObject **vertexSet)
{
  if (!bound || !context || !vertexSet)
    return VORN_NULL;
  auto *b = static_cast<hostBound *>(bound->blind);
  hostVertexSet *v = alloc_records<hostVertexSet>();
  hostObject *o = v ? new_object(HOST_VERTEXSET, 0, bound->name, v, bound) : nullptr;
  if (!o ||
      !grow_records(reinterpret_cast<void **>(&b->vertexSets), b->vertexSetCount, sizeof(hostObject *))) {
    if (o)
      free_object(o, false);
    GX_free(v);
    return -4;
  }
  v->analysisObject = analysis_data(context->analysis)->object;
  v->discr = discr;
  b->vertexSets[b->vertexSetCount++] = o;
  *vertexSet = o;
  return 0;
}

// Copies both data and units, so the caller keeps its own. Null data is accepted: the counts are
// recorded and the data pointer stays null.
int vorn_addDataSet(hostObject *vertexSet, const char *name, int dataKind, int pointCount, int rank,
                    const double *data, const char *units, hostObject **dataSet)
{
  if (!vertexSet || !name || !dataSet || pointCount < 0 || rank < 0)
    return VORN_NULL;
  auto *v = static_cast<hostVertexSet *>(vertexSet->blind);
  hostDataSet *d = alloc_records<hostDataSet>();
  hostObject *o = d ? new_object(HOST_DATASET, 0, name, d, vertexSet) : nullptr;
  // Values in all, rank per point: 10 points of rank 3 make 30 doubles.
  const size_t n = static_cast<size_t>(pointCount) * static_cast<size_t>(rank);
  // Carries the first failure past the later steps to the one clean-up branch below.
  bool ok = o != nullptr;
  if (ok && data && n > 0) {
    d->data = static_cast<double *>(GX_alloc(n * sizeof(double)));
    ok = d->data != nullptr;
    if (ok)
      std::memcpy(d->data, data, n * sizeof(double));
  }
  if (ok && units) {
    d->dataUnits = copy_text(units);
    ok = d->dataUnits != nullptr;
  }
  if (!ok || !grow_records(reinterpret_cast<void **>(&v->dataSets), v->dataSetCount, sizeof(hostObject *))) {
    // The copies go before the record that points at them; members not yet filled are still null
    // from the zeroed allocation.
    if (d) {
      GX_free(d->data);
      GX_free(d->dataUnits);
    }
    if (o)
      free_object(o, false);
    GX_free(d);
    return -4;
  }
  d->dataKind = dataKind;
  d->pointCount = pointCount;
  d->rank = rank;
  v->dataSets[v->dataSetCount++] = o;
  *dataSet = o;
  return 0;
}

} // extern "C"
