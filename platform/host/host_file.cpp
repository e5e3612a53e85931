// The host command: a problem file (JSON) names the geometry, attributes,
// analyses with their inputs and links, and tool modules. The whole file is
// checked (plug-ins loaded, inputs and links declared) before anything is
// run or made on disk; a bad file gets one "FILE:LINE: text" line and exit
// status 2. Then each analysis runs in file order, tool modules are called,
// and every output is printed.
#include "dulm.h"
#include "host_internal.h"
#include "host_json.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace vorn
{
namespace
{

// These become the result of vorn_runProblemFile.
constexpr int Exit_Ok = 0;
// An entry point, an analysis, a tool or an output failed, or the problem could not be opened.
constexpr int Exit_Failed = 1;
// The problem file or a path given with it was refused; no analysis has run by then.
constexpr int Exit_BadFile = 2;

// Largest problem file read: far above any real problem, far below memory.
constexpr off_t Max_File_Bytes = 16 << 20;

// Thrown by the checks; caught once in run_file.
struct BadFile {
  // The line in the problem file of the JSON node at fault, or where the parser stopped.
  int line;
  std::string text;
};

// For messages only: quotes or control characters inside the text are not escaped.
std::string quoted(const std::string &s)
{
  return "\"" + s + "\"";
}

// Being noreturn, it lets the checks below go on without an else: after a failed test the code
// that relies on it is not reached.
[[noreturn]] void bad(const JNode &n, const std::string &text)
{
  throw BadFile{n.line, text};
}

// Turns a misspelt optional key into an error instead of ignoring it silently. The line reported
// is that of the key's value.
void only_keys(const JNode &n, std::initializer_list<const char *> keys)
{
  for (const auto &m : n.members) {
    bool known = false;
    for (const char *k : keys)
      known = known || m.first == k;
    if (!known)
      bad(m.second, "unknown key " + quoted(m.first));
  }
}

// Asking for a Real also accepts an integer, so "radius": 2 is as good as 2.0; other kinds must
// match exactly. The reference returned points into the parsed tree and lives as long as that
// does.
const JNode &need(const JNode &n, const char *key, JNode::Kind kind, const char *what)
{
  const JNode *m = n.find(key);
  if (!m)
    bad(n, std::string("missing key ") + quoted(key));
  if (m->kind != kind && !(kind == JNode::Real && m->is_number()))
    bad(*m, std::string(quoted(key)) + " must be " + what);
  return *m;
}

const std::string &need_text(const JNode &n, const char *key)
{
  return need(n, key, JNode::String, "a text").text;
}

// Demands exactly count numbers, because geometry() joins several such lists into one array whose
// positions carry the meaning.
std::vector<double> numbers(const JNode &n, const char *key, size_t count)
{
  const JNode &a = need(n, key, JNode::Array, "a list of numbers");
  if (a.items.size() != count)
    bad(a, std::string(quoted(key)) + " must hold " + std::to_string(count) + " numbers");
  std::vector<double> v;
  for (const JNode &i : a.items) {
    if (!i.is_number())
      bad(i, std::string(quoted(key)) + " must hold numbers");
    v.push_back(i.number());
  }
  return v;
}

// The integers of the plug-ins' records and the kernel's attributes are 32-bit.
void check_int32(const JNode &n)
{
  // The parsed integer is wider than 32 bits, so this has to run before the cast to int32_t, which
  // would change an out-of-range value without notice.
  if (n.integer < INT32_MIN || n.integer > INT32_MAX)
    bad(n, "integer " + std::to_string(n.integer) + " out of range");
}

double number(const JNode &n, const char *key)
{
  return need(n, key, JNode::Real, "a number").number();
}

// The wording completes "input ... takes ..." in make_value, so each entry has to read on from
// there.
const char *type_name(int type)
{
  switch (type) {
  case HOST_BOOLEAN:
    return "booleans";
  case HOST_INTEGER:
    return "integers";
  case HOST_DOUBLE:
  case HOST_DOT:
    return "numbers";
  case HOST_STRING:
    return "texts";
  case HOST_TUPLE:
    return "an object";
  default:
    return "no value from a file";
  }
}

// Builds a value of the input's type from the file, or throws.
void make_value(const JNode &n, const char *inputName, const hostValue &form, hostValue &v)
{
  // Storage is hooked into v as soon as it is allocated, since any check below may throw and the
  // caller's ValueGuard then frees whatever v holds.
  vorn_initValue(&v);
  v.type = form.type;
  const std::string wrong = "input " + quoted(inputName) + " takes " + type_name(form.type);
  if (n.kind == JNode::Null) {
    // A plug-in reads an input it declares never null as a number.
    if (form.nullState == HOST_NOTALLOWED)
      bad(n, "input " + quoted(inputName) + " cannot be null");
    // No storage is attached; the length is the declared one, so the input keeps its form while it
    // is null.
    v.nullState = HOST_ISNULL;
    v.length = form.length;
    return;
  }
  const JNode *value = &n;
  // A tuple input takes an object as its value, so the form with "value" and "units" exists only
  // for the other types. Units are required in it; a value without units is written plainly.
  if (n.kind == JNode::Object && form.type != HOST_TUPLE) {
    // {"value": ..., "units": "..."}
    only_keys(n, {"value", "units"});
    const JNode &u = need(n, "units", JNode::String, "a text");
    value = n.find("value");
    if (!value)
      bad(n, "missing key " + quoted("value"));
    v.units = copy_text(u.text.c_str());
  }
  // Each member becomes one name and one text. A string is taken as it is, anything else as its
  // JSON text, which leaves the plug-in to interpret nested lists and objects.
  if (form.type == HOST_TUPLE) {
    if (n.kind != JNode::Object)
      bad(n, wrong);
    v.length = static_cast<int>(n.members.size());
    v.rows = v.length;
    v.vals.tuple = alloc_records<hostTuple>(n.members.size());
    if (!v.vals.tuple)
      bad(n, "out of memory");
    for (size_t i = 0; i < n.members.size(); ++i) {
      const JNode &m = n.members[i].second;
      v.vals.tuple[i].name = copy_text(n.members[i].first.c_str());
      v.vals.tuple[i].value = copy_text(m.kind == JNode::String ? m.text.c_str() : m.dump().c_str());
    }
    return;
  }
  // Pointers into the parsed tree, so that a single value and a list go through the same code
  // below.
  std::vector<const JNode *> items;
  if (value->kind == JNode::Array)
    for (const JNode &i : value->items)
      items.push_back(&i);
  else
    items.push_back(value);
  // An empty list has no first value to store and is refused for every type that reaches this
  // line.
  if (items.empty())
    bad(*value, wrong);
  // An input of fixed length (every scalar) takes exactly that many values: a
  // plug-in reads a scalar from the record itself, where a list's pointer
  // would stand.
  if (form.lengthFlag != 0 && items.size() != static_cast<size_t>(form.length))
    bad(*value, "input " + quoted(inputName) + " takes " +
                    (form.length == 1 ? std::string("one value") : std::to_string(form.length) + " values"));
  const int count = static_cast<int>(items.size());
  // A list is stored as one column: [1, 2, 3] gives length 3, rows 3, columns 1. A list of one
  // value is still a vector, though it is stored like a scalar.
  v.length = count;
  v.rows = count;
  v.columns = 1;
  v.shape = value->kind == JNode::Array ? HOST_VECTOR : HOST_SCALAR;
  switch (form.type) {
  case HOST_BOOLEAN:
  case HOST_INTEGER: {
    // One value lives in the record itself, several in an allocated array: [5] goes to
    // vals.integer, [5, 6] to vals.integers. The limit must agree with readers such as
    // vorn_setInput, which choose by length > 1.
    int32_t *a = count > 1 ? alloc_records<int32_t>(static_cast<size_t>(count)) : &v.vals.integer;
    if (!a)
      bad(n, "out of memory");
    if (count > 1)
      v.vals.integers = a;
    for (int i = 0; i < count; ++i) {
      const JNode &x = *items[static_cast<size_t>(i)];
      // No conversion between kinds: 1 is not taken for a boolean, nor a real for an integer.
      if (form.type == HOST_BOOLEAN ? x.kind != JNode::Bool : x.kind != JNode::Integer)
        bad(x, wrong);
      if (form.type == HOST_INTEGER)
        check_int32(x);
      a[i] = form.type == HOST_BOOLEAN ? (x.boolean ? 1 : 0) : static_cast<int32_t>(x.integer);
    }
    break;
  }
  case HOST_DOUBLE:
  case HOST_DOT: {
    double *a = count > 1 ? alloc_records<double>(static_cast<size_t>(count)) : &v.vals.real;
    if (!a)
      bad(n, "out of memory");
    if (count > 1)
      v.vals.reals = a;
    for (int i = 0; i < count; ++i) {
      const JNode &x = *items[static_cast<size_t>(i)];
      // Integers are accepted too, so 1 and 1.0 mean the same for a real input.
      if (!x.is_number())
        bad(x, wrong);
      a[i] = x.number();
    }
    break;
  }
  case HOST_STRING: {
    // All texts go into one block, each closed by a zero byte: ["ab", "c"] takes 5 bytes with a
    // length of 2. A reader steps from one text to the next by its terminator.
    std::string block;
    for (const JNode *x : items) {
      if (x->kind != JNode::String)
        bad(*x, wrong);
      block += x->text;
      block.push_back('\0');
    }
    v.vals.string = static_cast<char *>(GX_alloc(block.size()));
    if (!v.vals.string)
      bad(n, "out of memory");
    std::memcpy(v.vals.string, block.data(), block.size());
    break;
  }
  default:
    bad(n, wrong);
  }
}

// Reads a whole problem file: a regular file of at most Max_File_Bytes, so
// that a device or a pipe named as the file cannot make the read endless. On
// failure, why says what is wrong.
bool read_text_file(const char *path, std::string &text, std::string &why)
{
  // O_NONBLOCK keeps open from waiting for a writer when the path is a named pipe. The kind is
  // then checked on the open descriptor, so the file examined is the file read.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open the problem file";
    return false;
  }
  struct stat st = {};
  bool ok = fstat(fd, &st) == 0;
  // why doubles as the result: it stays empty only if all three tests pass, and ok is taken from
  // that below.
  if (!ok || !S_ISREG(st.st_mode))
    why = ok ? "the problem file is not a regular file" : "cannot open the problem file";
  else if (st.st_size > Max_File_Bytes)
    why = "the problem file is larger than " + std::to_string(Max_File_Bytes) + " bytes";
  ok = why.empty();
  // A file that grows while it is read is still cut at the limit.
  char chunk[65536];
  while (ok) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data came; this is no error and the read is
    // repeated.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = "cannot read the problem file";
      ok = false;
    } else if (n == 0) {
      // End of file leaves the loop with ok still true.
      break;
    } else if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(Max_File_Bytes)) {
      // Tested before the append, so text does not grow past the limit. A file of exactly 16777216
      // bytes is still accepted.
      why = "the problem file is larger than " + std::to_string(Max_File_Bytes) + " bytes";
      ok = false;
    } else {
      text.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

// Why the library at path cannot serve as a tool module (it does not load,
// or lacks one of the four entry points), or an empty text when it can. The
// library is loaded as the tool run loads it, and closed again.
std::string tool_entry_missing(const std::string &path)
{
  // Loading already runs the library's own initialisers. RTLD_NOW brings unresolved symbols to
  // light here as well, not only when the tool is used.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *why = dlerror();
    // The text from dlerror is copied into the result at once, because the next dl call may
    // overwrite it.
    return std::string("cannot load ") + path + (why ? std::string(": ") + why : std::string());
  }
  std::string missing;
  for (const char *entry : {"timLoad", "timMesg", "timSave", "timQuit"})
    if (!dlsym(library, entry)) {
      // Only the first missing entry is named; one is enough to refuse the library.
      missing = path + " lacks the entry point " + entry;
      break;
    }
  dlclose(library);
  return missing;
}

// Frees a value being built when a check throws.
struct ValueGuard {
  // vorn_setInput empties the record when it succeeds, so after that the destructor has no storage
  // left to release; after a throw or a refused value it frees what was built.
  hostValue value;
  ValueGuard() { vorn_initValue(&value); }
  ~ValueGuard() { vorn_freeValue(&value); }
};

// The state of one problem file from check to printout. The order of calls matters: model or
// geometry supplies the bodies, attributes and load need them, inputs and links need the loaded
// analyses, and run comes last.
struct Run {
  std::string file;
  fs::path base; // the problem file's directory: relative geometry paths start there
  // Null until vorn_open succeeds; every method below needs it set.
  hostProblem *problem = nullptr;
  // In the order of the file's list: entry i belongs to item i, which run_problem_file relies on
  // when it pairs the two.
  std::vector<aimContext *> analyses;

  // Runs on each way out, thrown checks included, so the methods need no closing code of their
  // own.
  ~Run() { vorn_close(problem); }

  // "model": a parametric model file, with "parameters" overriding its
  // design parameters' values.
  void model(const JNode &root)
  {
    // Loads the model, hands it to the problem, then sets the given parameters, builds once more
    // and copies the new bodies and output values into the problem's records. Without "parameters"
    // the first load stands as it is.
    const JNode *file = root.find("model");
    const JNode *params = root.find("parameters");
    if (!file) {
      if (params)
        bad(*params, quoted("parameters") + " needs a " + quoted("model"));
      return;
    }
    if (const JNode *g = root.find("geometry"))
      bad(*g, "use either " + quoted("geometry") + " or " + quoted("model"));
    if (file->kind != JNode::String)
      bad(*file, quoted("model") + " must be a text");
    const fs::path path = fs::path(file->text).is_absolute() ? fs::path(file->text) : base / file->text;
    dulmModel *m = nullptr;
    if (dulmLoadModel(problem->kernelContext, path.c_str(), &m) != 0)
      bad(*file, "cannot load model " + quoted(file->text));
    // Quiets the modeller during the rebuild; the former level is put back afterwards.
    const int level = dulmSetOutLevel(m, 0);
    // From success on the problem holds the model, so the checks below throw without freeing it.
    // Only the failing branch still has to.
    if (vorn_setModeller(problem, m) != 0) {
      dulmFree(m);
      bad(*file, "out of memory");
    }
    if (!params)
      return;
    if (params->kind != JNode::Object)
      bad(*params, quoted("parameters") + " must be an object");
    for (const auto &[name, node] : params->members) {
      int ipmtr = 0, type = 0, rows = 0, cols = 0;
      // An unknown name, an unreadable entry and a parameter that is not a design parameter all
      // get the same message.
      if (dulmFindPmtr(m, name.c_str(), &ipmtr) != 0 ||
          dulmGetPmtr(m, ipmtr, &type, &rows, &cols, nullptr) != 0 || type != DULM_DESPMTR)
        bad(node, "the model has no design parameter " + quoted(name));
      std::vector<const JNode *> items;
      if (node.kind == JNode::Array)
        for (const JNode &i : node.items)
          items.push_back(&i);
      else
        items.push_back(&node);
      // A matrix is written as one flat list: 2 rows by 3 columns take 6 numbers. Nested lists
      // fail here or at the number test below.
      if (items.size() != static_cast<size_t>(rows) * static_cast<size_t>(cols))
        bad(node, "parameter " + quoted(name) + " takes " + std::to_string(rows * cols) + " numbers");
      for (size_t k = 0; k < items.size(); ++k) {
        if (!items[k]->is_number())
          bad(*items[k], "parameter " + quoted(name) + " takes numbers");
        // The list runs row by row and the modeller counts from 1: with 3 columns, k = 4 is row 2,
        // column 2.
        if (dulmSetValu(m, ipmtr, static_cast<int>(k) / cols + 1, static_cast<int>(k) % cols + 1,
                        items[k]->number()) != 0)
          bad(*items[k], "parameter " + quoted(name) + " takes finite numbers");
      }
      // The problem keeps its own record of each parameter, which must follow the model. This
      // relies on geometryIn holding parameter n at position n - 1, and on the record having as
      // many values as the model's rows times columns.
      auto *v = static_cast<hostValue *>(problem->geometryIn[ipmtr - 1]->blind);
      double *values = v->length > 1 ? v->vals.reals : &v->vals.real;
      for (size_t k = 0; k < items.size(); ++k)
        values[k] = items[k]->number();
    }
    // Built once after all parameters are set, so combinations that are valid only together are
    // not refused halfway.
    const int built = dulmBuild(m, nullptr);
    if (built == DULM_TOOMANY)
      bad(*params, "these parameters make more than " + std::to_string(DULM_MAX_BODIES) + " bodies");
    if (built != 0)
      bad(*params, "the model cannot be built with these parameters");
    (void)dulmSetOutLevel(m, level); // restores the level; the one it replaces is not needed
    // The problem's body list was sized for the first build: a rebuild with
    // another count is refused before anything is copied into it.
    if (m->nbody != problem->bodyCount)
      bad(*params, "these parameters change the model's number of bodies");
    // The model numbers its bodies from 1, the problem from 0. The rebuild made new bodies, so the
    // handles from the first build must be replaced.
    for (int i = 1; i <= m->nbody; ++i)
      problem->bodies[i - 1] = m->bodies[i].body;
    for (int i = 0; i < problem->geometryOutCount; ++i) {
      // Output parameters follow from the geometry, so their stored values are read again after
      // the rebuild. With 2 columns, k = 3 asks for row 2, column 2.
      auto *v = static_cast<hostValue *>(problem->geometryOut[i]->blind);
      double *values = v->length > 1 ? v->vals.reals : &v->vals.real;
      for (int k = 0; k < v->length; ++k)
        if (dulmGetValu(m, v->modellerIndex, k / v->columns + 1, k % v->columns + 1, &values[k], nullptr) !=
            0)
          bad(*params, "output parameter " + quoted(problem->geometryOut[i]->name) + " cannot be evaluated");
    }
  }

  // Collects all bodies in file order and gives them to the problem in one call. Until that call
  // succeeds they belong to this method, which deletes them on any failure.
  void geometry(const JNode &root)
  {
    const JNode *g = root.find("geometry");
    if (!g)
      return;
    if (g->kind != JNode::Array)
      bad(*g, quoted("geometry") + " must be a list");
    std::vector<ego> bodies;
    try {
      for (const JNode &item : g->items) {
        if (item.kind != JNode::Object)
          bad(item, "a geometry item must be an object");
        std::string why;
        if (item.find("file")) {
          only_keys(item, {"file"});
          const std::string &name = need_text(item, "file");
          const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : base / name;
          // Receives the whole list, so bodies from a file and primitives share one numbering, the
          // one "attributes" refers to.
          if (kernel_load(problem->kernelContext, path.string(), bodies, why) != 0)
            bad(item, "cannot read geometry file " + quoted(name) + ": " + why);
        } else if (item.find("primitive")) {
          const std::string &kind = need_text(item, "primitive");
          std::vector<double> data;
          if (kind == "box") {
            only_keys(item, {"primitive", "origin", "size"});
            // Joined as origin then size, 6 numbers. The order within data is what
            // kernel_primitive goes by, here and for the other shapes.
            data = numbers(item, "origin", 3);
            const std::vector<double> size = numbers(item, "size", 3);
            data.insert(data.end(), size.begin(), size.end());
          } else if (kind == "sphere") {
            only_keys(item, {"primitive", "center", "radius"});
            data = numbers(item, "center", 3);
            data.push_back(number(item, "radius"));
          } else if (kind == "cylinder" || kind == "cone") {
            // The key "base" changes place: it is the first point of a cylinder but the second of
            // a cone, whose apex comes first. Both end up as 7 numbers, two points and the radius.
            const char *first = kind == "cone" ? "apex" : "base";
            const char *second = kind == "cone" ? "base" : "top";
            only_keys(item, {"primitive", first, second, "radius"});
            data = numbers(item, first, 3);
            const std::vector<double> b = numbers(item, second, 3);
            data.insert(data.end(), b.begin(), b.end());
            data.push_back(number(item, "radius"));
          } else if (kind == "torus") {
            // Gives 8 numbers: center, axis, then the major and the minor radius.
            only_keys(item, {"primitive", "center", "axis", "major", "minor"});
            data = numbers(item, "center", 3);
            const std::vector<double> b = numbers(item, "axis", 3);
            data.insert(data.end(), b.begin(), b.end());
            data.push_back(number(item, "major"));
            data.push_back(number(item, "minor"));
          } else {
            bad(*item.find("primitive"), "unknown primitive " + quoted(kind));
          }
          ego body = nullptr;
          if (kernel_primitive(problem->kernelContext, kind, data, &body, why) != 0)
            bad(item, "cannot make the " + kind + ": " + why);
          // Added straight away, so that the handler below finds it if a later item is bad.
          bodies.push_back(body);
        } else {
          bad(item, "a geometry item needs " + quoted("file") + " or " + quoted("primitive"));
        }
      }
    } catch (...) {
      // Deletes what was made so far and passes the same exception on, so the message and line
      // reach run_problem_file unchanged.
      for (ego b : bodies)
        kernel_delete(b);
      throw;
    }
    if (vorn_setBodies(problem, static_cast<int>(bodies.size()), bodies.data()) != 0) {
      for (ego b : bodies)
        kernel_delete(b);
      bad(*g, "out of memory");
    }
  }

  // Puts one named value on a body or on chosen faces, edges and nodes of it. It uses the
  // problem's body list, so the geometry must be in place before.
  void attributes(const JNode &root)
  {
    const JNode *list = root.find("attributes");
    if (!list)
      return;
    if (list->kind != JNode::Array)
      bad(*list, quoted("attributes") + " must be a list");
    for (const JNode &item : list->items) {
      if (item.kind != JNode::Object)
        bad(item, "an attribute must be an object");
      only_keys(item, {"body", "faces", "edges", "nodes", "name", "value"});
      const JNode &b = need(item, "body", JNode::Integer, "a body number");
      // Bodies are numbered from 1 in the file. The test precedes the lookup, which would
      // otherwise read outside the array.
      if (b.integer < 1 || b.integer > problem->bodyCount)
        bad(b, "no body " + std::to_string(b.integer));
      ego body = problem->bodies[b.integer - 1];
      const std::string &name = need_text(item, "name");
      const JNode *value = item.find("value");
      if (!value)
        bad(item, "missing key " + quoted("value"));
      AttributeValue a;
      if (value->kind == JNode::String) {
        a.type = 3;
        a.text = value->text;
      } else {
        std::vector<const JNode *> items;
        if (value->kind == JNode::Array)
          for (const JNode &i : value->items)
            items.push_back(&i);
        else
          items.push_back(value);
        // Numbers become reals, as a modeller writes them: whoever writes a
        // problem file means 1 and 1.0 alike, and the plug-ins read an
        // integer attribute from a real (rounded) but a real one only from
        // a real. Integers keep the file's 32-bit rule.
        for (const JNode *i : items) {
          // Applies to each element of a list as well, so a list mixing texts and numbers is
          // refused, as are nested lists and booleans.
          if (!i->is_number())
            bad(*i, "an attribute value is a text or numbers");
          if (i->kind == JNode::Integer)
            check_int32(*i);
        }
        a.type = 2;
        for (const JNode *i : items)
          a.reals.push_back(i->number());
      }
      struct Where {
        const char *key;
        const char *one;
        int oclass;
      };
      // Set as soon as a selecting key is present, even with an empty list: "faces": [] puts the
      // attribute nowhere rather than on the body.
      bool onEntities = false;
      for (const Where &w :
           {Where{"faces", "face", 23}, Where{"edges", "edge", 21}, Where{"nodes", "node", 20}}) {
        const JNode *sel = item.find(w.key);
        if (!sel)
          continue;
        onEntities = true;
        // Entities are numbered from 1 to count within this body, for "all" and for listed numbers
        // alike.
        const int count = kernel_count(body, w.oclass);
        std::vector<int> indices;
        if (sel->kind == JNode::String && sel->text == "all") {
          for (int i = 1; i <= count; ++i)
            indices.push_back(i);
        } else if (sel->kind == JNode::Array) {
          for (const JNode &i : sel->items) {
            if (i.kind != JNode::Integer || i.integer < 1 || i.integer > count)
              bad(i, "body " + std::to_string(b.integer) + " has no " + w.one + " " + i.dump());
            indices.push_back(static_cast<int>(i.integer));
          }
        } else {
          bad(*sel, quoted(w.key) + " must be " + quoted("all") + " or a list of numbers");
        }
        // Each selecting key is handled in turn, so an item with both "faces" and "edges" marks
        // both.
        for (int index : indices)
          if (kernel_attribute(body, w.oclass, index, name, a) != 0)
            bad(item, "cannot put attribute " + quoted(name));
      }
      // Without a selecting key a single call with index 0 replaces the calls per entity.
      if (!onEntities && kernel_attribute(body, 25, 0, name, a) != 0)
        bad(item, "cannot put attribute " + quoted(name));
    }
  }

  // Sees only what has been loaded so far: in load() that is enough to find duplicates, in links()
  // it covers every analysis.
  aimContext *analysis_named(const std::string &name) const
  {
    for (aimContext *c : analyses)
      if (name == analysis_label(c))
        return c;
    return nullptr;
  }

  // Repeats the name checks of vorn_loadAnalysis on purpose: made here, each failure gets its line
  // and its reason, where the status code alone would carry neither.
  void load(const JNode &list)
  {
    const ProblemData *data = problem_data(problem);
    for (const JNode &item : list.items) {
      if (item.kind != JNode::Object)
        bad(item, "an analysis must be an object");
      only_keys(item, {"name", "aim", "inputs", "links"});
      const JNode &nameNode = need(item, "name", JNode::String, "a text");
      const JNode &aimNode = need(item, "aim", JNode::String, "a text");
      const std::string &name = nameNode.text;
      const std::string &aim = aimNode.text;
      if (!valid_analysis_name(name))
        bad(nameNode, "bad analysis name " + quoted(name) + " (letters, digits, _ and -, at most 64)");
      if (analysis_named(name))
        bad(nameNode, "duplicate analysis name " + quoted(name));
      if (!valid_plugin_name(aim))
        bad(aimNode, "bad plug-in name " + quoted(aim) + " (letters, digits and _, at most 57)");
      aimContext *c = nullptr;
      const int status = vorn_loadAnalysis(problem, aim.c_str(), name.c_str(), &c);
      // The context can be set although the status is not 0, when an entry point failed after the
      // analysis was created.
      if (c)
        analyses.push_back(c);
      if (status == VORN_NOTFOUND)
        bad(aimNode, "no plug-in " + quoted(aim) + " in " + data->zirRoot + "/lib");
      if (status == VORN_LOAD)
        bad(aimNode, "cannot load plug-in " + quoted(aim));
      // Thrown as an int, not as BadFile: the fault lies in the plug-in, so run_problem_file
      // returns Exit_Failed and prints no file line.
      if (status != 0)
        throw status; // an entry point failed: already reported
    }
  }

  // For each member, finds the input by name, builds a value of its declared type and hands it to
  // vorn_setInput, which converts the units.
  void inputs(const JNode &item, aimContext *c)
  {
    const JNode *inputs = item.find("inputs");
    if (!inputs)
      return;
    if (inputs->kind != JNode::Object)
      bad(*inputs, quoted("inputs") + " must be an object");
    for (const auto &[name, node] : inputs->members) {
      const int index = vorn_inputIndex(c, name.c_str());
      if (index < 1)
        bad(node, "analysis " + quoted(analysis_label(c)) + " has no input " + quoted(name));
      const hostValue &form = c->analysis->inputValues[index - 1];
      // A fresh guard for each input, so that a throw at one of them frees only the value under
      // construction.
      ValueGuard v;
      make_value(node, name.c_str(), form, v.value);
      const std::string from = v.value.units ? v.value.units : "";
      const int status = vorn_setInput(c, index, &v.value);
      // One status, two causes: the input has no units at all, or the two units do not fit
      // together.
      if (status == VORN_UNITS) {
        if (!form.units)
          bad(node, "input " + quoted(name) + " takes no units");
        bad(node, "cannot convert units " + quoted(from) + " to " + quoted(form.units));
      }
      // The number was finite as written but not after conversion to the input's units.
      if (status == VORN_RANGE)
        bad(node, "input " + quoted(name) + " is out of range in " + quoted(form.units ? form.units : ""));
      if (status != 0)
        bad(node, "cannot set input " + quoted(name));
    }
  }

  // Turns names into indices and repeats most checks of vorn_linkInput, so that each problem is
  // reported at the line of the key that caused it.
  void links(const JNode &item, aimContext *c)
  {
    const JNode *links = item.find("links");
    if (!links)
      return;
    if (links->kind != JNode::Object)
      bad(*links, quoted("links") + " must be an object");
    for (const auto &[name, node] : links->members) {
      const int index = vorn_inputIndex(c, name.c_str());
      if (index < 1)
        bad(node, "analysis " + quoted(analysis_label(c)) + " has no input " + quoted(name));
      if (node.kind != JNode::Object)
        bad(node, "a link must be an object");
      only_keys(node, {"from", "output", "writer", "units"});
      const JNode &fromNode = need(node, "from", JNode::String, "a text");
      const JNode &outNode = need(node, "output", JNode::String, "a text");
      aimContext *source = analysis_named(fromNode.text);
      const auto self = std::find(analyses.begin(), analyses.end(), c);
      // Searches only the analyses before c; std::find returns self when nothing is found. With a,
      // b and c loaded, a link in b may come from a, but not from b or c.
      if (!source || std::find(analyses.begin(), self, source) == self)
        bad(fromNode, "link source " + quoted(fromNode.text) + " is not an earlier analysis");
      const int output = vorn_outputIndex(source, outNode.text.c_str());
      if (output < 1)
        bad(outNode, "analysis " + quoted(fromNode.text) + " has no output " + quoted(outNode.text));
      const char *format = nullptr;
      if (const JNode *w = node.find("writer")) {
        if (w->kind != JNode::String || !valid_plugin_name(w->text))
          bad(*w, "bad mesh writer name");
        std::string lib;
        for (char ch : w->text)
          lib += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Builds the file name as vorn_linkInput builds the writer's name, lower case plus
        // "Writer", here with the extension: "ABC" gives "abcWriter.so".
        lib += "Writer.so";
        if (!writer_exists(lib))
          bad(*w, "no mesh writer " + quoted(w->text));
        // Borrowed from the parsed tree, which outlives the call; vorn_linkInput makes its own
        // copy.
        format = w->text.c_str();
      }
      const char *units = nullptr;
      if (const JNode *u = node.find("units")) {
        if (u->kind != JNode::String)
          bad(*u, quoted("units") + " must be a text");
        units = u->text.c_str();
      }
      const int status = vorn_linkInput(c, index, source, output, format, units);
      if (status == VORN_BADTYPE)
        bad(outNode, "output " + quoted(outNode.text) + " and input " + quoted(name) + " differ in type");
      // vorn_linkInput returns this status only when units were given, so the key is there to be
      // found.
      if (status == VORN_UNITS)
        bad(*node.find("units"), quoted(units ? units : "") + " is not a length unit");
      if (status != 0)
        bad(node, "cannot link input " + quoted(name));
    }
  }

  // A writer plug-in "<name>.so" in $ZIR_ROOT/lib, its name compared ignoring
  // case as the writer loader does.
  bool writer_exists(const std::string &lib) const
  {
    // If the folder cannot be read, the error code stops the iterator from throwing; the loop does
    // not run and the writer counts as absent.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(problem_data(problem)->zirRoot + "/lib", ec))
      if (strcasecmp(e.path().filename().c_str(), lib.c_str()) == 0)
        return true;
    return false;
  }

  // One entry of the "tools" list, copied out of the tree after its library passed the checks.
  struct Tool {
    std::string name;
    std::vector<std::string> commands;
  };
  // Filled by check_tools and used by run, in file order.
  std::vector<Tool> tools;

  // Checks and records the tools but starts none: a wrong entry is to be found before an analysis
  // has spent any time.
  void check_tools(const JNode &root)
  {
    const JNode *list = root.find("tools");
    if (!list)
      return;
    if (list->kind != JNode::Array)
      bad(*list, quoted("tools") + " must be a list");
    for (const JNode &item : list->items) {
      if (item.kind != JNode::Object)
        bad(item, "a tool must be an object");
      only_keys(item, {"name", "commands"});
      const JNode &nameNode = need(item, "name", JNode::String, "a text");
      // Comes before the path is put together, because the name becomes part of it.
      if (!valid_plugin_name(nameNode.text))
        bad(nameNode, "bad tool name " + quoted(nameNode.text));
      std::error_code ec;
      const std::string lib = problem_data(problem)->zirRoot + "/lib/" + nameNode.text + ".so";
      if (!fs::is_regular_file(lib, ec))
        bad(nameNode,
            "no tool module " + quoted(nameNode.text) + " in " + problem_data(problem)->zirRoot + "/lib");
      // Another kind of plug-in in the list (a mesh writer) is found out
      // here, before any analysis runs, not when the tools' turn comes.
      const std::string missing = tool_entry_missing(lib);
      if (!missing.empty())
        bad(nameNode, quoted(nameNode.text) + " is not a tool module: " + missing);
      // Without "commands" the list stays empty and the tool is still run.
      Tool t{nameNode.text, {}};
      if (const JNode *cmds = item.find("commands")) {
        if (cmds->kind != JNode::Array)
          bad(*cmds, quoted("commands") + " must be a list of texts");
        for (const JNode &cmd : cmds->items) {
          if (cmd.kind != JNode::String)
            bad(cmd, quoted("commands") + " must be a list of texts");
          t.commands.push_back(cmd.text);
        }
      }
      tools.push_back(t);
    }
  }

  // Runs the analyses, then the tools, then prints the outputs, and stops at the first failure.
  // File order is enough for links, since a source always stands earlier.
  int run(const JNode &root)
  {
    for (aimContext *c : analyses) {
      if (vorn_runAnalysis(c) != 0)
        return Exit_Failed;
    }
    for (const Tool &t : tools) {
      // Pointers into the strings of t.commands, valid for the duration of the call because tools
      // is not changed here.
      std::vector<const char *> cmds;
      for (const std::string &s : t.commands)
        cmds.push_back(s.c_str());
      // Only a negative status counts as a failure of a tool.
      if (vorn_runTool(problem, t.name.c_str(), static_cast<int>(cmds.size()), cmds.data()) < 0)
        return Exit_Failed;
    }
    (void)root;
    for (aimContext *c : analyses)
      for (int k = 1; k <= c->analysis->outputCount; ++k) {
        hostValue *v = nullptr;
        // Returns at once for outputs a linked analysis already asked for; the others are
        // calculated here. Output lines therefore follow anything the tools print.
        if (vorn_calcOutput(c, k, &v) != 0)
          return Exit_Failed;
        const std::string name = std::string(analysis_label(c)) + "." + c->analysis->outputs[k - 1]->name;
        vorn_printValue(name.c_str(), v, stdout);
      }
    std::fflush(stdout);
    return Exit_Ok;
  }
};

} // namespace
} // namespace vorn

using namespace vorn;

namespace
{

// Reads and checks everything first, then runs. The checks report through exceptions, caught here
// once, so no method of Run has to pass an error up by hand.
int run_problem_file(const char *path, const char *rootPath, const char *zirRoot, int trace)
{
  // Declared before the try block, so the problem is still open in the handlers and for the run
  // after them, and is closed on every return.
  Run run;
  run.file = path;
  std::string text, why;
  if (!read_text_file(path, text, why)) {
    std::printf("%s: %s\n", path, why.c_str());
    return Exit_BadFile;
  }
  JNode root;
  int line = 0;
  try {
    // The parser gives its own line and reason, which are wrapped so that syntax errors print in
    // the same form as the checks.
    if (!parse_json(text, root, line, why))
      throw BadFile{line, why};
    if (root.kind != JNode::Object)
      bad(root, "the problem file must hold one object");
    only_keys(root, {"geometry", "model", "parameters", "attributes", "analyses", "tools"});
    const JNode *list = root.find("analyses");
    if (list && list->kind != JNode::Array)
      bad(*list, quoted("analyses") + " must be a list");
    std::error_code ec;
    // Relative geometry and model paths start from the problem file's folder, not from the working
    // folder.
    run.base = fs::absolute(fs::path(path), ec).parent_path();
    if (ec) {
      std::printf("%s: cannot find the problem file's folder: %s\n", path, ec.message().c_str());
      return Exit_BadFile;
    }
    // An empty text is an error, while a null pointer selects the working folder below.
    if (rootPath && rootPath[0] == '\0') {
      std::printf("%s: the root path is empty\n", path);
      return Exit_BadFile;
    }
    const fs::path rootDir = fs::absolute(rootPath ? fs::path(rootPath) : fs::current_path(ec), ec);
    if (ec) {
      std::printf("%s: cannot find the root folder %s: %s\n", path, rootPath ? rootPath : "(working folder)",
                  ec.message().c_str());
      return Exit_BadFile;
    }
    if (vorn_open(rootDir.c_str(), zirRoot, &run.problem) != 0) {
      std::printf("%s: cannot open the problem\n", path);
      return Exit_Failed;
    }
    vorn_setTrace(run.problem, trace);
    // The order is needed: attributes number the bodies that model or geometry supplied, and load
    // copies the problem's body list into each analysis.
    run.model(root);
    run.geometry(root);
    run.attributes(root);
    if (list) {
      run.load(*list);
      // Item i and analysis i belong together because load either adds one context per item or
      // throws.
      for (size_t i = 0; i < list->items.size(); ++i)
        run.inputs(list->items[i], run.analyses[i]);
      // Done after all inputs are set, so an input named in both places ends up linked.
      for (size_t i = 0; i < list->items.size(); ++i)
        run.links(list->items[i], run.analyses[i]);
    }
    run.check_tools(root);
  } catch (const BadFile &e) {
    std::printf("%s:%d: %s\n", path, e.line, e.text.c_str());
    std::fflush(stdout);
    return Exit_BadFile;
  } catch (int) {
    // Thrown by load after an entry point failed; there is no fault in the file to point at.
    return Exit_Failed;
  }
  // Reached only when every check has passed. Analysis directories are made from here on, not
  // before.
  return run.run(root);
}

} // namespace

// The entry for C callers: turns every outcome, exceptions included, into one of the three exit
// codes.
extern "C" int vorn_runProblemFile(const char *path, const char *rootPath, const char *zirRoot, int trace)
{
  // Without a path there is no file name to print in a message, so the code alone reports it.
  if (!path)
    return Exit_BadFile;
  // No exception crosses into the caller: what the standard library throws
  // (memory, a path it cannot handle) ends the run with its reason.
  try {
    return run_problem_file(path, rootPath, zirRoot, trace);
  } catch (const std::exception &e) {
    std::printf("%s: %s\n", path, e.what());
  } catch (...) {
    std::printf("%s: stopped by an unexpected error\n", path);
  }
  // Reached only after an exception; flushing gets the reason out even if the caller ends the
  // process abruptly.
  std::fflush(stdout);
  return Exit_Failed;
}
