// Mesh-writer plug-ins: loading "<format>Writer.so" from the lib folder of
// the plug-in root the host handed to the context (the problem's root),
// finding which requested mesh files are missing, writing them with the
// coordinates scaled to each writer's length unit, and removing stale files.
//
// Safety of the loader: a format text is taken only when it is a plain word
// ([A-Za-z0-9_], at most 57 characters) and the library is opened by its full
// path in <root>/lib, so nothing is looked up on the loader's search path
// and no text can name a library elsewhere. The writer table lives in the
// context and is never emptied while the context lives.
#include "aim_internal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace aimutil;

namespace
{

namespace fs = std::filesystem;

// Kept as macros so that __LINE__ and __func__ name the place that reports, not a shared helper.
#define WR_STATUS(ctx, status, ...) aim_status(ctx, status, "aimMesh", __LINE__, __func__, __VA_ARGS__)
#define WR_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "aimMesh", __LINE__, __func__, __VA_ARGS__)

// Limits the format alone. With the six letters of "Writer" added, a full writer name may have 63
// characters, which is the bound writerDYNload checks.
constexpr size_t MaxFormat = 57;

// Null, empty and over-long texts are refused before a character is looked at. The cast to
// unsigned char is needed because isalnum is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool plain_format(const char *text)
{
  if (!text)
    return false;
  const size_t n = std::strlen(text);
  if (n == 0 || n > MaxFormat)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '_')
      return false;
  return true;
}

// Turns "VTK" into "vtkWriter". The text must not be null, so callers run plain_format first.
std::string writer_name(const char *format)
{
  std::string name = format;
  for (char &ch : name)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name + "Writer";
}

// Slot of a loaded writer (names compared ignoring case), or -1.
int find_writer(const aimWriterTable *t, const char *name)
{
  for (int i = 0; i < t->count; ++i)
    if (t->names[i] && strcasecmp(t->names[i], name) == 0)
      return i;
  return -1;
}

// Loads the writer on first use and finds it in the table afterwards. A result below zero is the
// loader's status. A failed load leaves no entry behind, so the next request for that name tries
// the folder again.
int lookup(void *aimInfo, const char *name)
{
  aimWriterTable *t = &static_cast<::aimContext *>(aimInfo)->writers;
  const int slot = find_writer(t, name);
  return slot >= 0 ? slot : writerDYNload(t, name);
}

bool file_exists(const std::string &path)
{
  // symlink_status does not follow links, so a link whose target is gone still counts as an
  // existing file. A path that cannot be examined counts as missing.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// A requested writer: its name and the units its reader wants (or none).
struct Request {
  std::string name;
  // Borrowed from the linked host value and not copied, so it must not outlive that value. Null
  // asks for no particular unit.
  const char *units = nullptr;
};

// The writers asked for by ANALYSISIN `index`; 1 when the value is null.
int input_requests(void *aimInfo, int index, const char *caller, std::vector<Request> &out)
{
  const aimContext *c = static_cast<const ::aimContext *>(aimInfo);
  if (c->entryPoint != AIM_PHASE_PRE && c->entryPoint != AIM_PHASE_POST) {
    WR_MSG(aimInfo,
           "Developer Error: %s with subtype = ANALYSISIN may only be called from aim[Pre/Post]Analysis!",
           caller);
    return AIM_BADENTRY;
  }
  const hostAnalysis *a = c->analysis;
  // Indices are 1-based: index 1 is inputs[0], and 0 is out of range.
  if (index < 1 || index > a->inputCount)
    return AIM_RANGEERR;
  const hostObject *o = a->inputs[index - 1];
  if (!o)
    return AIM_NULLCONTEXT;
  const hostValue *v = static_cast<const hostValue *>(o->blind);
  if (!v)
    return AIM_NOVALUE;
  if (v->type != HOST_STRING)
    return AIM_BADSUBTYPE;
  // An unset value is not an error: both callers turn the 1 into a plain 0, meaning nothing to do.
  if (v->nullState == HOST_ISNULL || v->length <= 0)
    return 1;
  const char *text = v->vals.string;
  // The value holds its strings back to back, each with its own terminator. From "vtk" the step is
  // 3 + 1 = 4 characters to the start of the next one; the step also runs after a continue.
  for (int i = 0; i < v->length && text; ++i, text += std::strlen(text) + 1) {
    bool skip = false;
    for (const Request &r : out)
      if (strncasecmp(r.name.c_str(), text, std::strlen(text)) == 0)
        skip = true;
    if (skip)
      continue;
    // The order matters: the text is checked before a library name is built from it. Asking for
    // the extension loads the writer, so an unknown format is reported here, before a file is
    // written.
    if (!plain_format(text) || !aim_writerExtension(aimInfo, writer_name(text).c_str())) {
      WR_MSG(aimInfo, "Unknown mesh writer: %s", text);
      return AIM_BADSUBTYPE;
    }
    // Formats listed in an input value carry no unit, so on their own they never cause the
    // coordinates to be scaled.
    out.push_back({writer_name(text), nullptr});
  }
  return 0;
}

// The writers asked for by the inputs of other analyses linked to ANALYSISOUT
// `index`; AIM_NOTFOUND when nothing is linked.
int output_requests(void *aimInfo, int index, std::vector<Request> &out)
{
  const aimContext *c = static_cast<const ::aimContext *>(aimInfo);
  const hostAnalysis *a = c->analysis;
  if (index < 1 || index > a->outputCount)
    return AIM_RANGEERR;
  const hostObject *target = a->outputs[index - 1];
  if (!target)
    return AIM_NULLCONTEXT;
  const hostValue *tv = static_cast<const hostValue *>(target->blind);
  if (!tv)
    return AIM_NOVALUE;
  if (tv->type != HOST_POINTER)
    return AIM_BADSUBTYPE;
  const hostProblem *p = c->problem;
  // A link chain visits at most as many objects as the problem holds.
  int objects = 0;
  for (int k = 0; k < p->analysisCount; ++k)
    if (p->analyses[k] && p->analyses[k]->blind) {
      const hostAnalysis *other = static_cast<const hostAnalysis *>(p->analyses[k]->blind);
      // The sum bounds the walk below. A ring of links that does not pass through its starting
      // input would otherwise be followed for ever.
      objects += other->inputCount + other->outputCount + other->dynOutputCount;
    }
  bool linked = false;
  for (int k = 0; k < p->analysisCount; ++k) {
    if (!p->analyses[k] || !p->analyses[k]->blind)
      continue;
    const hostAnalysis *other = static_cast<const hostAnalysis *>(p->analyses[k]->blind);
    // An analysis does not count as a reader of its own output.
    if (other == a)
      continue;
    for (int i = 0; i < other->inputCount; ++i) {
      const hostObject *start = other->inputs[i];
      if (!start || start->magic != AIM_MAGIC || start->type != HOST_VALUE || !start->blind)
        continue;
      const hostObject *at = start;
      for (int steps = 0; steps <= objects; ++steps) {
        // The cast needs a non-null blind: it was checked for the start above, and is checked for
        // each next object before the walk moves on to it.
        const hostObject *next = static_cast<const hostValue *>(at->blind)->linkSource;
        if (!next || next->magic != AIM_MAGIC || next->type != HOST_VALUE || !next->blind || next == start)
          break;
        at = next;
      }
      // The comparison is made with the last object of the chain, so an input that reaches the
      // output through other linked values is found as well.
      if (at != target)
        continue;
      // Set before the writer name is looked at: a link without a writer gives 0 and an empty
      // list, not AIM_NOTFOUND.
      linked = true;
      const hostValue *iv = static_cast<const hostValue *>(start->blind);
      if (!iv->writerName)
        continue;
      bool present = false;
      // The first input to name a writer decides the units; a later input with exactly the same
      // name adds nothing.
      for (const Request &r : out)
        present = present || r.name == iv->writerName;
      if (!present)
        out.push_back({iv->writerName, iv->units});
    }
  }
  return linked ? 0 : AIM_NOTFOUND;
}

} // namespace

extern "C" {

// Returns the new slot, or a negative status with the table unchanged: -2 for a bad argument or a
// library that cannot be found or opened, -5 for a full table, -13 for a missing symbol and -4
// when the name cannot be copied.
int writerDYNload(aimWriterTable *table, const char *name)
{
  if (!table)
    return -2;
  if (table->count >= AIM_MAXWRITERS) {
    std::printf(" Information: Number of Writers > %d!\n", AIM_MAXWRITERS);
    return -5;
  }
  const char *root = table->root;
  if (!root || !*root) {
    std::printf(" Information: Could not find $ZIR_ROOT\n");
    return -2;
  }
  if (!name) {
    std::printf(" Information: Dynamic Loader invoked with NULL name!\n");
    return -2;
  }
  // A writer name is a plain word plus "Writer": anything else could name a
  // library outside the library directory.
  const size_t n = std::strlen(name);
  // The length test must come first, because n is unsigned and n - 6 would wrap around for a short
  // name. Seven is one format character plus "Writer". For "vtkWriter" n is 9, the format part is
  // "vtk" and name + 3 is the suffix, compared ignoring case.
  if (n < 7 || n > MaxFormat + 6 || !plain_format(std::string(name, n - 6).c_str()) ||
      strcasecmp(name + n - 6, "Writer") != 0) {
    std::printf(" Information: Dynamic Loader Error for %s\n", name);
    std::printf("              %s\n", "not a writer name");
    return -2;
  }
  const std::string file = std::string(name) + ".so";
  const std::string dir = std::string(root) + "/lib";
  DIR *d = opendir(dir.c_str());
  if (!d) {
    std::printf(" Information: Dynamic Loader could not open %s\n", dir.c_str());
    return -2;
  }
  int matches = 0;
  std::string entry;
  // The folder is scanned instead of opening the name directly, so that case does not matter: a
  // request for "vtkWriter" also finds "VTKWriter.so".
  while (const dirent *e = readdir(d))
    if (strcasecmp(e->d_name, file.c_str()) == 0) {
      ++matches;
      // Copied, because the text in e may be overwritten by the next readdir and is gone after
      // closedir. It keeps the spelling on disk, which dlopen needs.
      entry = e->d_name;
    }
  closedir(d);
  // Two files that differ only in case both match, and nothing tells which one is meant, so
  // neither is loaded.
  if (matches > 1) {
    std::printf(" Information: Dynamic Loader more than 1 file: %s!\n", file.c_str());
    return -2;
  }
  if (matches == 0) {
    std::printf(" Information: Dynamic Loader Error for %s\n", file.c_str());
    std::printf("              %s\n", "no such file in the library directory");
    return -2;
  }
  const std::string path = dir + "/" + entry;
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of a write. RTLD_LOCAL keeps
  // the writers apart, since each exports the same two names. RTLD_NODELETE keeps the code mapped
  // even after a dlclose.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL);
  if (!lib) {
    // dlerror clears its message once read, so it is called a single time and the result kept.
    const char *why = dlerror();
    std::printf(" Information: Dynamic Loader Error for %s\n", file.c_str());
    std::printf("              %s\n", why ? why : "");
    return -2;
  }
  auto ext = reinterpret_cast<meshExtensionFn>(dlsym(lib, "meshExtension"));
  if (!ext) {
    dlclose(lib);
    std::printf(" Error: Missing symbol 'meshExtension' in %s\n", name);
    return -13;
  }
  auto write = reinterpret_cast<meshWriteFn>(dlsym(lib, "meshWrite"));
  if (!write) {
    dlclose(lib);
    std::printf(" Error: Missing symbol 'meshWrite' in %s\n", name);
    return -13;
  }
  // The caller's name may be a temporary string, so the table keeps a copy. It is made before the
  // table is touched, so running out of memory leaves no half-filled slot.
  char *copy = GX_strdup(name);
  if (!copy) {
    dlclose(lib);
    return -4;
  }
  const int slot = table->count;
  table->names[slot] = copy;
  table->libraries[slot] = lib;
  table->extensionFns[slot] = ext;
  table->writeFns[slot] = write;
  // Raised last, once the four columns of the slot are filled, because find_writer trusts the
  // entries below count.
  table->count = slot + 1;
  return slot;
}

// Null stands for a bad context, a missing name or a writer that cannot be loaded. The call may
// itself load the library and add it to the table.
const char *aim_writerExtension(void *aimInfo, const char *writerName)
{
  if (check_context(aimInfo) != 0 || !writerName)
    return nullptr;
  const int slot = lookup(aimInfo, writerName);
  if (slot < 0)
    return nullptr;
  return static_cast<::aimContext *>(aimInfo)->writers.extensionFns[slot]();
}

// Calls the writer on the pair as it stands, without scaling or looking for an existing file;
// aim_writeMeshes does both around this call. The result is the loader's negative status or the
// writer's own answer.
int aim_writeMesh(void *aimInfo, const char *writerName, aimMeshPair *pair)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!writerName)
    return AIM_NULLNAME;
  const int slot = lookup(aimInfo, writerName);
  if (slot < 0)
    return slot;
  return static_cast<::aimContext *>(aimInfo)->writers.writeFns[slot](aimInfo, pair);
}

int aim_queryMeshes(void *aimInfo, int index, int subtype, const aimMeshRef *meshRef)
{
  if (int status = check_context(aimInfo))
    return status;
  if (subtype != HOST_ANALYSISIN && subtype != HOST_ANALYSISOUT)
    return AIM_BADSUBTYPE;
  std::vector<Request> requests;
  int status = subtype == HOST_ANALYSISIN ? input_requests(aimInfo, index, "aim_writeMeshes", requests)
                                          : output_requests(aimInfo, index, requests);
  if (status == 1)
    return 0;
  if (status != 0)
    return status;
  // A missing file name matters only if some writer was asked for.
  if (!meshRef || !meshRef->fileName)
    return requests.empty() ? 0 : AIM_NULLCONTEXT;
  int missing = 0;
  for (const Request &r : requests) {
    const char *ext = aim_writerExtension(aimInfo, r.name.c_str());
    // A writer that cannot be loaded is not counted as missing, which agrees with aim_writeMeshes
    // skipping it.
    if (ext && !file_exists(std::string(meshRef->fileName) + ext))
      ++missing;
  }
  return missing;
}

int aim_writeMeshes(void *aimInfo, int index, int subtype, aimMeshPair *pair)
{
  if (!pair)
    return AIM_NULLVALUE;
  if (subtype != HOST_ANALYSISIN && subtype != HOST_ANALYSISOUT)
    return AIM_BADSUBTYPE;
  if (int status = check_context(aimInfo))
    return status;
  const aimContext *c = static_cast<const ::aimContext *>(aimInfo);
  std::vector<Request> requests;
  int status = 0;
  if (subtype == HOST_ANALYSISIN) {
    status = input_requests(aimInfo, index, "aim_writeMeshes", requests);
  } else {
    // The phase is checked here because output_requests does not check it; aim_queryMeshes may
    // therefore ask about an output in any phase.
    if (c->entryPoint != AIM_PHASE_OUTPUT) {
      WR_MSG(aimInfo, "Developer Error: aim_writeMeshes with subtype = ANALYSISOUT may only be called from "
                      "aimCalcOutput!");
      return AIM_BADENTRY;
    }
    status = output_requests(aimInfo, index, requests);
  }
  if (status == 1)
    return 0;
  if (status != 0)
    return status;
  if (requests.empty())
    return 0;
  aimMeshData *m = pair->meshData;
  if (m) {
    for (int g = 0; g < m->nElemGroup; ++g) {
      const aimMeshElemGroup &group = m->elemGroups[g];
      for (int e = 0; e < group.elementCount; ++e)
        for (int k = 0; k < group.pointCount; ++k) {
          // Elements lie row after row: with 4 points each, point k = 1 of element e = 2 is entry
          // 9. Vertex numbers are 1-based. The whole mesh is checked before the first writer runs,
          // so a bad number leaves no file behind.
          const int v = group.elements[static_cast<size_t>(e) * group.pointCount + k];
          if (v < 1 || v > m->vertexCount) {
            WR_MSG(aimInfo, "Element %d point %d in group %d out of range: %d [1, %d]!", e + 1, k + 1, g + 1,
                   v, m->vertexCount);
            return AIM_IOERR;
          }
        }
    }
  }
  const char *length = nullptr;
  bool withUnits = false;
  for (const Request &r : requests)
    withUnits = withUnits || r.units != nullptr;
  // The length unit is looked up only when some request names units, so bodies need no
  // "vornLength" for unscaled writing.
  if (withUnits) {
    status = aim_vornLength(aimInfo, &length);
    if (status == -1) {
      WR_MSG(aimInfo, "'vornLength' attribute not found on any body!");
      return status;
    }
    if (status < 0) {
      WR_STATUS(aimInfo, status, 0);
      return status;
    }
  }
  if (!pair->meshRef || !pair->meshRef->fileName)
    return AIM_NULLCONTEXT;
  for (const Request &r : requests) {
    const char *ext = aim_writerExtension(aimInfo, r.name.c_str());
    if (!ext)
      continue;
    const std::string file = std::string(pair->meshRef->fileName) + ext;
    // An existing file is kept, even if the mesh has changed since; call aim_deleteMeshes first to
    // have it written anew.
    if (file_exists(file))
      continue;
    double factor = 1.0;
    if (length) {
      const double one = 1.0;
      // Converting 1.0 yields the factor itself: from "m" to "cm" it is 100, so a coordinate of
      // 0.5 is written as 50.
      status = aim_convert(aimInfo, 1, length, &one, r.units, &factor);
      if (status != 0) {
        WR_STATUS(aimInfo, status, 0);
        return status;
      }
    }
    // Scaled in place and put back whatever the writer answers.
    const bool scale = factor != 1.0 && m && m->verts;
    // Clamped to 0 to 3 so that the index k stays within a vertex's three coordinates: 2 scales x
    // and y, 5 is taken as 3 and -1 as 0.
    const int dim = m ? (m->dimension < 3 ? (m->dimension > 0 ? m->dimension : 0) : 3) : 0;
    if (scale)
      for (int v = 0; v < m->vertexCount; ++v)
        for (int k = 0; k < dim; ++k)
          m->verts[v][k] *= factor;
    status = aim_writeMesh(aimInfo, r.name.c_str(), pair);
    // Done before the status is looked at, so a failed write also gives the caller its own unit
    // back. The next writer uses the same array: without this step, two "cm" writers would get
    // factors of 100 and then 10000.
    if (scale)
      for (int v = 0; v < m->vertexCount; ++v)
        for (int k = 0; k < dim; ++k)
          m->verts[v][k] /= factor;
    if (status != 0) {
      // The file was missing before the call: what the failed writer left is removed.
      std::error_code ec;
      // The error_code form does not throw, so a failed removal cannot hide the writer's status.
      fs::remove(file, ec);
      WR_MSG(aimInfo, " VORN Error: aim_writeMesh = %d for Writer = %s!\n", status, r.name.c_str());
      return status;
    }
  }
  return 0;
}

// Covers the writers loaded in this context so far: files of a format whose library has not been
// loaded are left alone.
int aim_deleteMeshes(void *aimInfo, const aimMeshRef *meshRef)
{
  if (int status = check_context(aimInfo))
    return status;
  const aimContext *c = static_cast<const ::aimContext *>(aimInfo);
  if (c->entryPoint != AIM_PHASE_PRE) {
    WR_MSG(aimInfo, "Developer Error: aim_deleteMeshes may only be called from aimPreAnalysis!");
    return AIM_BADENTRY;
  }
  if (!meshRef || !meshRef->fileName)
    return 0;
  const int count = c->writers.count;
  for (int i = 0; i < count; ++i) {
    const char *ext = c->writers.extensionFns[i]();
    if (!ext)
      continue;
    // A file that does not exist is no error, and other failures are ignored as well; the overload
    // without ec would throw through the C interface.
    std::error_code ec;
    fs::remove(std::string(meshRef->fileName) + ext, ec);
  }
  return 0;
}

} // extern "C"
