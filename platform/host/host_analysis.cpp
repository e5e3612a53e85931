// Analyses: loading plug-ins, declaring inputs and outputs, links between
// analyses, and running the entry points in their order.
//
// Sequence numbers: one counter per problem stamps the geometry
// (geometrySequence), every input change (the input object's ownerSequence)
// and every finished run (runSequence). A plug-in compares them to learn
// whether anything changed since its last run, so an unchanged rerun in the
// same process is told "nothing new".
#include "host_internal.h"

#include <dlfcn.h>
#include <udunits2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace vorn
{

// Defined outside the anonymous namespace, so other sources can release a handle without including
// dlfcn.h. Function pointers taken from the library dangle afterwards, so this must come after the
// plug-in's last call.
void dlclose_library(void *library)
{
  dlclose(library);
}

namespace
{

// Compares the object's name, which is the analysis name. hostAnalysis::name holds the plug-in
// kind instead and must not be used for this lookup. The match is case-sensitive.
hostObject *find_analysis(const hostProblem *p, const char *name)
{
  for (int i = 0; i < p->analysisCount; ++i)
    if (std::strcmp(p->analyses[i]->name, name) == 0)
      return p->analyses[i];
  return nullptr;
}

// The position is the order of creation, because create_analysis appends to the list.
// vorn_linkInput compares two positions to decide which analysis comes first.
int analysis_position(const hostProblem *p, const hostAnalysis *a)
{
  for (int i = 0; i < p->analysisCount; ++i)
    if (p->analyses[i]->blind == a)
      return i;
  return -1;
}

// Registers one more instance of a plug-in kind; its instance number (from 0).
int register_kind(hostProblem *p, const char *kind)
{
  // Kinds are compared ignoring case, so "Abc" and "abc" share one counter. The post-increment
  // hands out the stored number and leaves the next: a counter of 1 returns 1 and becomes 2.
  for (int k = 0; k < p->aimCount; ++k)
    if (strcasecmp(p->aimNames[k], kind) == 0)
      return p->aimInstances[k]++;
  // A full table refuses only a new kind; further instances of a known kind were already handled
  // by the loop above.
  if (p->aimCount >= AIM_MAXKINDS)
    return VORN_INDEX;
  p->aimNames[p->aimCount] = copy_text(kind);
  // The count is still unchanged here, so a failed copy leaves the table as it was.
  if (!p->aimNames[p->aimCount])
    return -4;
  // The first instance is number 0, returned below, so the counter starts at the number for the
  // second one.
  p->aimInstances[p->aimCount] = 1;
  ++p->aimCount;
  return 0;
}

// Allocates everything first, then takes an instance number, and appends to the problem last. A
// failure on the way therefore leaves no half-built analysis in the problem's list, and a failed
// allocation uses up no instance number.
int create_analysis(hostProblem *p, const char *kind, const char *name, aimContext **context)
{
  if (!p || !kind || !name || !context)
    return VORN_NULL;
  *context = nullptr;
  if (!valid_analysis_name(name))
    return VORN_BADNAME;
  if (find_analysis(p, name))
    return VORN_DUPLICATE;
  hostAnalysis *a = alloc_records<hostAnalysis>();
  aimContext *c = alloc_records<aimContext>();
  auto *data = new (std::nothrow) AnalysisData;
  const std::string dir = std::string(p->rootPath) + "/" + name;
  bool ok = a && c && data;
  if (ok) {
    a->hostData = data;
    a->context = c;
    // The kind goes into name, while the analysis name goes into relativePath and, below, into the
    // object's name.
    a->name = copy_text(kind);
    a->directory = copy_text(dir.c_str());
    a->relativePath = copy_text(name);
    a->bodies = alloc_records<ego>(static_cast<size_t>(p->bodyCount));
    data->object = alloc_records<hostObject>();
    // Room in the problem's list is made here, among the steps that may fail, so that the append
    // at the end of this function cannot fail.
    ok = a->name && a->directory && a->relativePath && a->bodies && data->object &&
         grow_records(reinterpret_cast<void **>(&p->analyses), p->analysisCount, sizeof(hostObject *));
  }
  if (ok) {
    hostObject *o = data->object;
    o->magic = AIM_MAGIC;
    o->type = Object_Analysis;
    o->name = copy_text(name);
    o->blind = a;
    o->book4 = -1;
    o->parent = p->problemObject;
    ok = o->name != nullptr;
  }
  const int instance = ok ? register_kind(p, kind) : -4;
  // Two kinds of failure meet here: an allocation gives -4, a refused kind gives register_kind's
  // own status. Either a, c or data may be null at this point, hence the tests before their
  // members are touched.
  if (!ok || instance < 0) {
    if (a) {
      GX_free(a->name);
      GX_free(a->directory);
      GX_free(a->relativePath);
      GX_free(a->bodies);
      if (data && data->object)
        GX_free(data->object->name);
      if (data)
        GX_free(data->object);
    }
    delete data;
    GX_free(a);
    GX_free(c);
    return ok ? instance : -4;
  }
  // Copies the handles, not the bodies, as the problem holds them at this moment. That is why
  // run_problem_file sets up the geometry before it loads an analysis.
  for (int i = 0; i < p->bodyCount; ++i)
    a->bodies[i] = p->bodies[i];
  a->bodyCount = p->bodyCount;
  c->magic = AIM_MAGIC;
  c->instance = instance;
  c->entryPoint = AIM_PHASE_FROZEN;
  c->problem = p;
  c->analysis = a;
  // Borrows the text of zirRoot: the pointer holds only as long as that string is neither changed
  // nor destroyed.
  c->writers.root = problem_data(p)->zirRoot.c_str();
  data->object->ownerSequence = ++p->sequence;
  p->analyses[p->analysisCount++] = data->object;
  *context = c;
  return 0;
}

// Frees what make_values made: the first `count` objects and both arrays.
void drop_values(int count, hostObject ***objects, hostValue **values)
{
  // The array itself may be null when its allocation failed. Names and value contents are not
  // released, so this is for objects that have not been given any yet.
  for (int i = 0; *objects && i < count; ++i)
    GX_free((*objects)[i]);
  GX_free(*objects);
  GX_free(*values);
  *objects = nullptr;
  *values = nullptr;
}

// Allocates count value objects of one subtype; the values are blind records
// of the objects, stored together so they can be handed to entry points as
// one array. On failure nothing is left allocated.
bool make_values(hostProblem *p, hostObject *parent, int subtype, int count, hostObject ***objects,
                 hostValue **values)
{
  *objects = alloc_records<hostObject *>(static_cast<size_t>(count));
  *values = alloc_records<hostValue>(static_cast<size_t>(count));
  // No object exists yet, so a count of 0 makes drop_values free just the array that was
  // allocated, if there is one.
  if (!*objects || !*values) {
    drop_values(0, objects, values);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    vorn_initValue(&(*values)[i]);
    hostObject *o = alloc_records<hostObject>();
    if (!o) {
      // Objects 0 to i - 1 exist at this point: a failure at i = 2 frees the two at 0 and 1.
      drop_values(i, objects, values);
      return false;
    }
    o->magic = AIM_MAGIC;
    o->type = HOST_VALUE;
    o->subtype = subtype;
    // Points into the shared array, so whoever moves that array must set these pointers again, as
    // append_value does.
    o->blind = &(*values)[i];
    o->book4 = -1;
    o->parent = parent;
    o->ownerSequence = ++p->sequence;
    (*objects)[i] = o;
  }
  return true;
}

// Appends one value object; the value array may move, so every object's
// blind is pointed at its value again.
int append_value(aimContext *c, int subtype, const char *name, hostValue *value)
{
  if (!c || !name || !value)
    return VORN_NULL;
  hostAnalysis *a = c->analysis;
  const bool input = subtype == HOST_ANALYSISIN;
  // References to the members themselves, so that growing the arrays and raising the count act on
  // the chosen side of the analysis, inputs or outputs.
  int &count = input ? a->inputCount : a->outputCount;
  hostObject **&objects = input ? a->inputs : a->outputs;
  hostValue *&values = input ? a->inputValues : a->outputValues;
  hostObject *o = alloc_records<hostObject>();
  char *copy = copy_text(name);
  // When the first array grows and the second does not, the count stays as it was and the extra
  // slot is simply not in use.
  if (!o || !copy || !grow_records(reinterpret_cast<void **>(&objects), count, sizeof(hostObject *)) ||
      !grow_records(reinterpret_cast<void **>(&values), count, sizeof(hostValue))) {
    GX_free(o);
    GX_free(copy);
    return -4;
  }
  o->magic = AIM_MAGIC;
  o->type = HOST_VALUE;
  o->subtype = subtype;
  o->name = copy;
  o->book4 = -1;
  o->parent = analysis_data(a)->object;
  o->ownerSequence = ++c->problem->sequence;
  // The record is copied with its pointers, so the storage now belongs to the array. The caller's
  // record is reinitialised two lines below; otherwise both would hold, and later free, the same
  // storage.
  values[count] = *value;
  values[count].hostShared = 0;
  vorn_initValue(value);
  objects[count] = o;
  ++count;
  for (int i = 0; i < count; ++i)
    objects[i]->blind = &values[i];
  // Resizing the flags also clears them: adding an output marks the earlier ones as not calculated
  // too.
  if (!input)
    analysis_data(a)->outputDone.assign(static_cast<size_t>(count), 0);
  return 0;
}

// Calls one entry point with the context's phase set, prints and frees the
// error list afterwards, and reports a failure.
template <class Call> int call_entry(aimContext *c, int phase, const char *entry, Call call)
{
  // Set before the call, so that host functions the plug-in calls back can see the phase. It stays
  // set after the return until the next entry point is called.
  c->entryPoint = phase;
  if (problem_data(c->problem)->trace)
    std::printf("%s: %s\n", analysis_label(c), entry);
  // Flushed before and after the call, so that the host's buffered lines and whatever the plug-in
  // prints by its own means appear in the right order.
  std::fflush(stdout);
  const int status = call();
  std::fflush(stdout);
  vorn_printErrors(c, stdout);
  // Only a negative status is printed as a failure. The status goes back unchanged, and the
  // callers in this file stop on anything other than 0.
  if (status < 0)
    std::printf("%s: %s failed with status %d\n", analysis_label(c), entry, status);
  return status;
}

// The function type comes from the PluginEntries field passed in. dlsym knows only the name, so
// nothing checks that the library's function really has that signature.
template <class T> bool resolve(void *library, const char *symbol, T *fn)
{
  *fn = reinterpret_cast<T>(dlsym(library, symbol));
  return *fn != nullptr;
}

} // namespace
} // namespace vorn

using namespace vorn;

extern "C" {

// Makes an analysis without attaching a library. Without one, vorn_runAnalysis only refreshes
// links, prepares the directory and stamps the run, and vorn_calcOutput returns the stored value
// as it stands.
int vorn_makeAnalysis(hostProblem *p, const char *kind, const char *name, aimContext **context)
{
  if (!kind || !valid_plugin_name(kind))
    return VORN_BADNAME;
  return create_analysis(p, kind, name, context);
}

// Opens the library, resolves its entry points, creates the analysis and then asks the plug-in
// twice: first for its counts, then for a real instance. The context is handed out before the
// first entry point runs, so a later failure returns a status with *context set and the analysis
// already in the problem's list.
int vorn_loadAnalysis(hostProblem *p, const char *aim, const char *name, aimContext **context)
{
  if (!p || !aim || !name || !context)
    return VORN_NULL;
  *context = nullptr;
  // Checked before use, because aim becomes part of the library path below and name part of the
  // analysis directory.
  if (!valid_plugin_name(aim) || !valid_analysis_name(name))
    return VORN_BADNAME;
  // create_analysis tests this too; testing here avoids loading a library, and running its
  // initialisers, for a name that is already taken.
  if (find_analysis(p, name))
    return VORN_DUPLICATE;
  const std::string &zir = problem_data(p)->zirRoot;
  if (zir.empty()) {
    std::printf(" VORN Error: $ZIR_ROOT is not set\n");
    return VORN_LOAD;
  }
  // Only a regular file at the full path is opened: the loader's own search
  // path never decides which library runs inside the host.
  const std::string path = zir + "/lib/" + aim + ".so";
  std::error_code ec;
  // With an error code the test does not throw: an unreadable path gives false and ends as not
  // found.
  if (!fs::is_regular_file(path, ec))
    return VORN_NOTFOUND;
  // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a run. RTLD_LOCAL matters
  // because plug-ins all export the same entry names, which must not bind to one another.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *why = dlerror();
    std::printf(" VORN Error: cannot load %s\n              %s\n", path.c_str(), why ? why : "");
    return VORN_LOAD;
  }
  PluginEntries e;
  if (!resolve(library, "aimInitialize", &e.initialize) || !resolve(library, "aimInputs", &e.inputs) ||
      !resolve(library, "aimOutputs", &e.outputs) || !resolve(library, "aimUpdateState", &e.updateState) ||
      !resolve(library, "aimPreAnalysis", &e.preAnalysis) || !resolve(library, "aimExecute", &e.execute) ||
      !resolve(library, "aimPostAnalysis", &e.postAnalysis) ||
      !resolve(library, "aimCalcOutput", &e.calcOutput) || !resolve(library, "aimCleanup", &e.cleanup)) {
    std::printf(" VORN Error: %s lacks an analysis entry point\n", path.c_str());
    dlclose(library);
    return VORN_LOAD;
  }
  aimContext *c = nullptr;
  int status = create_analysis(p, aim, name, &c);
  // The handle is not stored in the analysis yet, so it has to be closed here. From data->library
  // on, the analysis record holds it.
  if (status != 0) {
    dlclose(library);
    return status;
  }
  hostAnalysis *a = c->analysis;
  AnalysisData *data = analysis_data(a);
  data->library = library;
  data->entries = e;
  *context = c;

  int inputs = 0, outputs = 0, fields = 0, r1 = 0, r2 = 0;
  void *countsOnly = nullptr; // a plug-in allocates nothing when asked for its counts
  char **fieldNames = nullptr;
  int *ranks = nullptr, *inOut = nullptr;
  // Instance -1 asks only for the counts. The second call passes the real instance number and a
  // store pointer to fill, and its counts are the ones used below.
  status = call_entry(c, AIM_PHASE_FROZEN, "aimInitialize", [&] {
    return e.initialize(-1, nullptr, c, &countsOnly, &r1, &r2, &inputs, &outputs, &fields, &fieldNames,
                        &ranks, &inOut);
  });
  if (status != 0)
    return status;
  void *store = nullptr;
  // Cleared so that the release loop below goes by what the second call reports, not by a count
  // left over from the first.
  fields = 0;
  status = call_entry(c, AIM_PHASE_FROZEN, "aimInitialize", [&] {
    return e.initialize(c->instance, nullptr, c, &store, &r1, &r2, &inputs, &outputs, &fields, &fieldNames,
                        &ranks, &inOut);
  });
  // Data-transfer fields are not used by this host: release what was handed over.
  if (fieldNames)
    for (int i = 0; i < fields; ++i)
      GX_free(fieldNames[i]);
  GX_free(fieldNames);
  GX_free(ranks);
  GX_free(inOut);
  // Tested only after the arrays are released, so that a failing aimInitialize does not leak what
  // it handed over.
  if (status != 0)
    return status;
  data->instanceStore = store;
  data->initialized = true;
  if (inputs < 0 || outputs < 0) {
    std::printf("%s: aimInitialize gave %d inputs and %d outputs\n", name, inputs, outputs);
    return VORN_INDEX;
  }
  // The counts are written to the analysis only after both sets exist. If either fails they stay
  // as they were, and no loop walks arrays that are missing.
  if (!make_values(p, data->object, HOST_ANALYSISIN, inputs, &a->inputs, &a->inputValues))
    return -4;
  if (!make_values(p, data->object, HOST_ANALYSISOUT, outputs, &a->outputs, &a->outputValues)) {
    drop_values(inputs, &a->inputs, &a->inputValues);
    return -4;
  }
  a->inputCount = inputs;
  a->outputCount = outputs;
  data->outputDone.assign(static_cast<size_t>(outputs), 0);
  for (int i = 0; i < inputs; ++i) {
    // Plug-ins number inputs from 1, the arrays from 0. The plug-in writes the name and the
    // default value straight into the host's records; the same goes for outputs below.
    status = call_entry(c, AIM_PHASE_FROZEN, "aimInputs",
                        [&] { return e.inputs(store, c, i + 1, &a->inputs[i]->name, &a->inputValues[i]); });
    if (status != 0)
      return status;
  }
  for (int i = 0; i < outputs; ++i) {
    status = call_entry(c, AIM_PHASE_FROZEN, "aimOutputs", [&] {
      return e.outputs(store, c, i + 1, &a->outputs[i]->name, &a->outputValues[i]);
    });
    if (status != 0)
      return status;
  }
  return 0;
}

int vorn_addInput(aimContext *c, const char *name, hostValue *value)
{
  return append_value(c, HOST_ANALYSISIN, name, value);
}

int vorn_addOutput(aimContext *c, const char *name, hostValue *value)
{
  return append_value(c, HOST_ANALYSISOUT, name, value);
}

// Returns an index from 1, as vorn_setInput and vorn_linkInput expect it. Entries without a name
// are skipped, and callers treat a result below 1 as not found.
int vorn_inputIndex(const aimContext *c, const char *name)
{
  if (!c || !name)
    return VORN_NULL;
  for (int i = 0; i < c->analysis->inputCount; ++i)
    if (c->analysis->inputs[i]->name && std::strcmp(c->analysis->inputs[i]->name, name) == 0)
      return i + 1;
  return VORN_NOTFOUND;
}

int vorn_outputIndex(const aimContext *c, const char *name)
{
  if (!c || !name)
    return VORN_NULL;
  for (int i = 0; i < c->analysis->outputCount; ++i)
    if (c->analysis->outputs[i]->name && std::strcmp(c->analysis->outputs[i]->name, name) == 0)
      return i + 1;
  return VORN_NOTFOUND;
}

int vorn_convert(hostProblem *p, const char *from, const char *to, int count, double *values)
{
  if (!from || !to || count < 0 || (count > 0 && !values))
    return VORN_NULL;
  // Equal texts need no unit system and are not parsed, so this succeeds even for a text udunits
  // would not know.
  if (std::strcmp(from, to) == 0)
    return 0;
  ut_system *system = p ? p->unitSystem : nullptr;
  if (!system)
    return VORN_UNITS;
  ut_unit *u1 = ut_parse(system, from, UT_ASCII);
  ut_unit *u2 = ut_parse(system, to, UT_ASCII);
  // Null when either text does not parse or when the two do not measure the same thing, such as
  // "kg" and "m"; the status then stays VORN_UNITS.
  cv_converter *cv = (u1 && u2) ? ut_get_converter(u1, u2) : nullptr;
  int status = VORN_UNITS;
  if (cv) {
    // Converted aside, so that the caller's values change all or not at all.
    const size_t n = static_cast<size_t>(count);
    std::unique_ptr<double[]> out(new (std::nothrow) double[n > 0 ? n : 1]);
    status = out ? 0 : -4;
    if (out)
      cv_convert_doubles(cv, values, n, out.get());
    cv_free(cv);
    // A finite input can overflow in the new unit: 1e308 km would be 1e311 m, beyond a double, and
    // gives VORN_RANGE with the caller's values untouched.
    for (size_t i = 0; status == 0 && i < n; ++i)
      if (!std::isfinite(out[i]))
        status = VORN_RANGE;
    if (status == 0)
      std::copy(out.get(), out.get() + n, values);
  }
  ut_free(u1);
  ut_free(u2);
  return status;
}

// Moves the value into the input, converted to the input's own units, which stay as declared. On
// success the caller's record has been emptied; on failure the input is unchanged and the value
// remains the caller's to free.
int vorn_setInput(aimContext *c, int index, hostValue *value)
{
  if (!c || !value)
    return VORN_NULL;
  hostAnalysis *a = c->analysis;
  if (index < 1 || index > a->inputCount)
    return VORN_INDEX;
  hostValue &in = a->inputValues[index - 1];
  if (value->type != in.type)
    return VORN_BADTYPE;
  // A null value carries no numbers to convert, so its units are ignored.
  if (value->units && value->nullState != HOST_ISNULL) {
    if (!in.units || (value->type != HOST_DOUBLE && value->type != HOST_DOT))
      return VORN_UNITS;
    // A single number sits in the record itself; only a length above 1 uses the pointer.
    double *reals = value->length > 1 ? value->vals.reals : &value->vals.real;
    const int status = vorn_convert(c->problem, value->units, in.units, value->length, reals);
    if (status != 0)
      return status;
  }
  release_vals(&in);
  GX_free(in.writerName);
  in.writerName = nullptr;
  // Drops an earlier link, or the next vorn_runAnalysis would overwrite the value set here with
  // the source's output.
  in.linkSource = nullptr;
  in.vals = value->vals;
  in.length = value->length;
  in.rows = value->rows;
  in.columns = value->columns;
  in.shape = value->shape;
  in.nullState = value->nullState;
  // The input now owns this storage. Clearing the pointers first keeps vorn_freeValue from
  // releasing it along with the rest of the caller's record.
  std::memset(&value->vals, 0, sizeof value->vals);
  vorn_freeValue(value);
  a->inputs[index - 1]->ownerSequence = ++c->problem->sequence;
  return 0;
}

// Makes an input share the storage of another analysis's output, optionally with a mesh writer and
// a length unit. What is copied here is the output's present state; vorn_runAnalysis fetches it
// again before each run.
int vorn_linkInput(aimContext *reader, int input, aimContext *source, int output, const char *format,
                   const char *units)
{
  if (!reader || !source)
    return VORN_NULL;
  hostProblem *p = reader->problem;
  if (source->problem != p)
    return VORN_BADLINK;
  // The source must stand strictly earlier, which rules out a link to itself and any cycle, and
  // means that running in list order has the source finished first.
  if (analysis_position(p, source->analysis) >= analysis_position(p, reader->analysis))
    return VORN_BADLINK;
  if (input < 1 || input > reader->analysis->inputCount || output < 1 ||
      output > source->analysis->outputCount)
    return VORN_INDEX;
  hostValue &in = reader->analysis->inputValues[input - 1];
  const hostValue &out = source->analysis->outputValues[output - 1];
  if (in.type != out.type)
    return VORN_BADTYPE;
  char *writer = nullptr;
  if (format) {
    if (!valid_plugin_name(format))
      return VORN_BADNAME;
    std::string name;
    for (const char *s = format; *s; ++s)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    // Only the format is lowered, not the suffix: "ABC" becomes "abcWriter".
    name += "Writer";
    writer = copy_text(name.c_str());
    if (!writer)
      return -4;
  }
  if (units) {
    ut_system *system = p->unitSystem;
    ut_unit *u = system ? ut_parse(system, units, UT_ASCII) : nullptr;
    ut_unit *meter = system ? ut_get_unit_by_name(system, "meter") : nullptr;
    bool length = u && meter && ut_are_convertible(u, meter);
    // The reader scales its mesh by the factor to metres: a negative, zero,
    // infinite or offset unit ("-1 m", "0 m", "m @ 1") would mirror, collapse
    // or move it.
    if (cv_converter *cv = length ? ut_get_converter(u, meter) : nullptr) {
      // Two probes separate a plain factor from an offset: "ft" gives 0 and 0.3048 and passes,
      // while "m @ 1" does not map 0 to 0 and is refused.
      const double zero = cv_convert_double(cv, 0.0), one = cv_convert_double(cv, 1.0);
      length = zero == 0 && std::isfinite(one) && one > 0;
      cv_free(cv);
    } else {
      length = false;
    }
    ut_free(u);
    ut_free(meter);
    if (!length) {
      GX_free(writer);
      return VORN_UNITS;
    }
  }
  // Without units the copy is null by intent, so only a null copy of a given text counts as out of
  // memory.
  char *unitsCopy = copy_text(units);
  if (units && !unitsCopy) {
    GX_free(writer);
    return -4;
  }
  // Every check and allocation is behind this line, so a refused link leaves the input as it was.
  release_vals(&in);
  GX_free(in.writerName);
  GX_free(in.units);
  in.writerName = writer;
  in.units = unitsCopy;
  in.linkSource = source->analysis->outputs[output - 1];
  in.vals = out.vals;
  in.length = out.length;
  in.rows = out.rows;
  in.columns = out.columns;
  in.shape = out.shape;
  in.nullState = out.nullState;
  // Marks the storage as borrowed from the source output, so it is not this input's to free.
  in.hostShared = 1;
  reader->analysis->inputs[input - 1]->ownerSequence = ++p->sequence;
  return 0;
}

// Calculates an output at its first request after a run and keeps it; later calls return the same
// record. The pointer leads into the analysis's own array and goes stale when vorn_addOutput grows
// that array.
int vorn_calcOutput(aimContext *c, int index, hostValue **value)
{
  if (!c || !value)
    return VORN_NULL;
  *value = nullptr;
  hostAnalysis *a = c->analysis;
  if (index < 1 || index > a->outputCount)
    return VORN_INDEX;
  AnalysisData *data = analysis_data(a);
  hostValue *v = &a->outputValues[index - 1];
  if (data->library && !data->outputDone[static_cast<size_t>(index - 1)]) {
    release_vals(v);
    const int status = call_entry(c, AIM_PHASE_OUTPUT, "aimCalcOutput",
                                  [&] { return data->entries.calcOutput(data->instanceStore, c, index, v); });
    // The flag is set only after success, so a failed output is tried again at the next call.
    if (status != 0)
      return status;
    data->outputDone[static_cast<size_t>(index - 1)] = 1;
  }
  *value = v;
  return 0;
}

// Refreshes linked inputs, empties or makes the directory, then calls the plug-in's entry points
// in turn, stopping at the first non-zero status. Outputs are not calculated here but by
// vorn_calcOutput on request.
int vorn_runAnalysis(aimContext *c)
{
  if (!c)
    return VORN_NULL;
  hostProblem *p = c->problem;
  hostAnalysis *a = c->analysis;
  AnalysisData *data = analysis_data(a);
  // Linked inputs share the storage of outputs computed for this run.
  for (int i = 0; i < a->inputCount; ++i) {
    hostValue &in = a->inputValues[i];
    if (!in.linkSource)
      continue;
    // An output object's parent is its analysis object, and that object's blind is the analysis
    // record.
    auto *sourceAnalysis = static_cast<hostAnalysis *>(in.linkSource->parent->blind);
    int k = 0;
    while (k < sourceAnalysis->outputCount && sourceAnalysis->outputs[k] != in.linkSource)
      ++k;
    hostValue *out = nullptr;
    // Calculates the source's output if need be but does not run the source, which must have run
    // before. If the search found nothing, k + 1 lies past the last output and comes back as
    // VORN_INDEX.
    const int status = vorn_calcOutput(sourceAnalysis->context, k + 1, &out);
    if (status != 0)
      return status;
    // The source may have replaced its storage since the link was made, so the copied pointer and
    // sizes are taken anew.
    in.vals = out->vals;
    in.length = out->length;
    in.rows = out->rows;
    in.columns = out->columns;
    in.shape = out->shape;
    in.nullState = out->nullState;
    in.hostShared = 1;
  }
  // Every run starts from an empty directory, so that no file of an earlier
  // run counts as written by this one.
  // A symbolic link there is refused: emptying it would empty its target.
  std::error_code ec;
  const fs::path dir = a->directory;
  const fs::file_status st = fs::symlink_status(dir, ec);
  if (fs::is_symlink(st)) {
    std::printf("%s: the analysis directory %s is a symbolic link\n", analysis_label(c), a->directory);
    return VORN_FILE;
  }
  // Looking up a directory that does not exist can leave an error in ec. From here on it must
  // report only the emptying or the creation.
  ec.clear();
  if (fs::exists(st)) {
    // When a plain file stands at this path the iterator fails at once, the loop is skipped, and
    // the error is reported below.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      fs::remove_all(it->path(), ec);
      if (ec) {
        std::printf("%s: cannot remove %s: %s\n", analysis_label(c), it->path().c_str(),
                    ec.message().c_str());
        return VORN_FILE;
      }
    }
  } else {
    fs::create_directories(dir, ec);
  }
  // The reason goes with the line: a read-only root, a file in the way.
  std::string why = ec ? ec.message() : std::string();
  if (why.empty()) {
    const fs::file_status made = fs::symlink_status(dir, ec);
    if (ec)
      why = ec.message();
    else if (!fs::is_directory(made))
      why = "a file that is not a folder stands there";
  }
  if (!why.empty()) {
    std::printf("%s: cannot make the analysis directory %s: %s\n", analysis_label(c), a->directory,
                why.c_str());
    return VORN_FILE;
  }
  if (!data->library) {
    a->runSequence = ++p->sequence;
    return 0;
  }
  // Cleared before the entry points run, so that even after a failed run no output calculated
  // earlier passes for a current one.
  std::fill(data->outputDone.begin(), data->outputDone.end(), 0);
  const PluginEntries &e = data->entries;
  void *store = data->instanceStore;
  hostValue *inputs = a->inputValues;
  int status =
      call_entry(c, AIM_PHASE_FROZEN, "aimUpdateState", [&] { return e.updateState(store, c, inputs); });
  if (status == 0)
    status = call_entry(c, AIM_PHASE_PRE, "aimPreAnalysis", [&] { return e.preAnalysis(store, c, inputs); });
  int state = 0;
  if (status == 0)
    status = call_entry(c, AIM_PHASE_PRE, "aimExecute", [&] { return e.execute(store, c, &state); });
  if (status == 0)
    status =
        call_entry(c, AIM_PHASE_POST, "aimPostAnalysis", [&] { return e.postAnalysis(store, c, 0, inputs); });
  if (status != 0)
    return status;
  // Stamped only after success, with a number above every earlier stamp. If an input was set at 7
  // and the run ended at 8, setting the input again gives 9, and 9 > 8 shows the change.
  a->runSequence = ++p->sequence;
  return 0;
}

// Writes a text file next to the reader's directory, named after it with ".clnk" added. For a root
// /tmp/case and a target "flow" its one line is "case/flow", relative to the folder that holds the
// root.
int vorn_linkDirectory(aimContext *reader, aimContext *target)
{
  if (!reader || !target)
    return VORN_NULL;
  const fs::path root = reader->problem->rootPath;
  std::error_code ec;
  // The error is not looked at here: if the folder is missing, opening the stream fails and the
  // function returns VORN_FILE.
  fs::create_directories(root, ec);
  std::ofstream out(std::string(reader->analysis->directory) + ".clnk");
  out << root.filename().string() << "/" << target->analysis->relativePath << "\n";
  return out.good() ? 0 : VORN_FILE;
}

} // extern "C"
