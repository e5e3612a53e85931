// testAIM: a small analysis plug-in that shows the host's flow. It logs every
// entry point with the context's entryPoint, reads the host's records
// directly, writes one file in its analysis directory, adds an error entry,
// and offers a mesh output that a second instance can link to.
//
// Inputs: 1 "Length" (real, metres), 2 "Surface_Mesh" (mesh link, null).
// Outputs: 1 "Surface_Mesh" (one mesh reference of its own), 2 "Bodies".
#include "aim_records.h"

#include <cstdio>
#include <cstring>
#include <string>

// Prints a line from each entry point, so that a test can read the order of the host's calls from
// the output. aimInitialize allocates one block per real instance and hands it over through store;
// it comes back to aimCalcOutput, which lends out the mesh reference inside it, and to aimCleanup,
// which frees it. The entry points that return a status give 0 for success and a negative number
// for failure.
#define AIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// meshRef is handed out by address, so this block must outlive the values that point into it.
struct Instance {
  int number;
  aimMeshRef meshRef;
};

aimContext *context_of(void *aimInfo)
{
  return static_cast<aimContext *>(aimInfo);
}

void log_call(void *aimInfo, const char *entry)
{
  const aimContext *c = context_of(aimInfo);
  std::printf("testAIM[%d] %s entryPoint %d\n", c->instance, entry, c->entryPoint);
}

// Names and units given to the host come from the kernel's allocator, like the error list below.
char *copy(const char *text)
{
  return GX_strdup(text);
}

// Adds an error entry of the given level with a start line and one
// continuation line, growing the host's list with the kernel allocator.
void add_entry(aimContext *c, int level, const std::string &first, const std::string &second)
{
  // The result is kept apart from c->errors because a failed GX_reall leaves the old block in
  // place; the list and its count then stay valid. With errorCount 2 this asks for room for 3
  // entries, and the new one goes to index 2.
  void *grown = GX_reall(c->errors, static_cast<size_t>(c->errorCount + 1) * sizeof(aimErrorEntry));
  if (!grown)
    return;
  c->errors = static_cast<aimErrorEntry *>(grown);
  aimErrorEntry &e = c->errors[c->errorCount];
  e.subject = nullptr;
  e.level = level;
  e.inputIndex = 0;
  e.lines = static_cast<char **>(GX_alloc(2 * sizeof(char *)));
  if (!e.lines)
    return;
  e.lines[0] = copy(first.c_str());
  e.lines[1] = copy(("  " + second).c_str());
  e.lineCount = 2;
  // Counted last, so that the return above leaves a half-filled entry outside the list.
  ++c->errorCount;
}

} // namespace

AIM_EXPORT int aimInitialize(int instance, const char *, void *aimInfo, void **store, int *, int *, int *nIn,
                             int *nOut, int *nField, char ***fieldNames, int **ranks, int **inOut)
{
  *nIn = 2;
  *nOut = 2;
  std::printf("testAIM[%d] aimInitialize instance %d entryPoint %d\n", context_of(aimInfo)->instance,
              instance, context_of(aimInfo)->entryPoint);
  // Instance -1 only asks for the counts set above: nothing is allocated, so there is nothing for
  // aimCleanup to free.
  if (instance == -1)
    return 0;
  *nField = 0;
  *fieldNames = nullptr;
  *ranks = nullptr;
  *inOut = nullptr;
  auto *s = static_cast<Instance *>(GX_alloc(sizeof(Instance)));
  if (!s)
    return -4;
  // GX_alloc does not clear its block, and only number and meshRef.type are set below.
  std::memset(s, 0, sizeof *s);
  s->number = instance;
  s->meshRef.type = 2;
  *store = s;
  return 0;
}

// Indices start at 1 here, but aimUpdateState gets the same inputs as an array from 0, so index 2
// is inputs[1].
AIM_EXPORT int aimInputs(void *, void *aimInfo, int index, char **name, hostValue *value)
{
  log_call(aimInfo, "aimInputs");
  if (index == 1) {
    *name = copy("Length");
    value->type = HOST_DOUBLE;
    value->vals.real = 1.0;
    value->units = copy("m");
    value->nullState = HOST_NOTALLOWED; // read as a number below, never checked for null
  } else if (index == 2) {
    *name = copy("Surface_Mesh");
    value->type = HOST_POINTER;
    value->nullState = HOST_ISNULL;
    value->rows = 0;
  } else {
    return -304;
  }
  // copy returns null when memory runs out; that becomes the same -4 as in aimInitialize.
  return *name ? 0 : -4;
}

AIM_EXPORT int aimOutputs(void *, void *aimInfo, int index, char **name, hostValue *value)
{
  log_call(aimInfo, "aimOutputs");
  if (index == 1) {
    *name = copy("Surface_Mesh");
    value->type = HOST_POINTER;
    // Declared null and without rows; aimCalcOutput turns it into one row later.
    value->nullState = HOST_ISNULL;
    value->rows = 0;
  } else if (index == 2) {
    *name = copy("Bodies");
    value->type = HOST_INTEGER;
  } else {
    return -304;
  }
  return *name ? 0 : -4;
}

AIM_EXPORT int aimUpdateState(void *, void *aimInfo, hostValue *inputs)
{
  log_call(aimInfo, "aimUpdateState");
  const aimContext *c = context_of(aimInfo);
  const hostAnalysis *a = c->analysis;
  // The geometry counts as unchanged only if its sequence number is below that of the analysis'
  // run: 3 against 5 prints "unchanged", 5 against 5 prints "new".
  std::printf("testAIM[%d] %s: %d bodies, %d design parameters, Length %g %s, geometry %s\n", c->instance,
              a->relativePath, a->bodyCount, c->problem->geometryInCount, inputs[0].vals.real,
              inputs[0].units ? inputs[0].units : "",
              c->problem->geometrySequence < a->runSequence ? "unchanged" : "new");
  if (a->bodyCount > 0) {
    // The attributes the problem file put on the first body and its faces.
    ego body = a->bodies[0];
    int nface = 0, grouped = 0;
    ego *faces = nullptr;
    // On success the list of faces has to be freed here; on failure the counts stay 0 and the line
    // below still prints.
    if (GX_getBodyTopos(body, nullptr, GX_FACE, &nface, &faces) == GX_SUCCESS) {
      // The null arguments ask for no data, only whether the attribute is there: each result of 0
      // adds one.
      for (int f = 0; f < nface; ++f)
        grouped += GX_attributeRet(faces[f], "vornGroup", nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
      GX_free(faces);
    }
    const char *length = nullptr;
    int type = 0, len = 0;
    // No length attribute prints as "none".
    (void)GX_attributeRet(body, "vornLength", &type, &len, nullptr, nullptr, &length);
    std::printf("testAIM[%d] body 1: %d of %d faces with vornGroup, vornLength %s\n", c->instance, grouped,
                nface, length ? length : "none");
  }
  const hostValue &mesh = inputs[1];
  if (mesh.linkSource) {
    // The linked output's own value is behind blind. Equal pointers mean that both ends use one
    // block; two null pointers print as "separate".
    const auto *source = static_cast<const hostValue *>(mesh.linkSource->blind);
    std::printf("testAIM[%d] Surface_Mesh from %s.%s: %d rows, writer %s, units %s, %s storage\n",
                c->instance, mesh.linkSource->parent->name, mesh.linkSource->name, mesh.rows,
                mesh.writerName ? mesh.writerName : "none", mesh.units ? mesh.units : "none",
                mesh.vals.pointer == source->vals.pointer && mesh.vals.pointer ? "shared" : "separate");
    const auto *ref = static_cast<const aimMeshRef *>(mesh.vals.pointer);
    if (ref)
      std::printf("testAIM[%d] linked mesh reference type %d\n", c->instance, ref->type);
  }
  return 0;
}

AIM_EXPORT int aimPreAnalysis(void *, void *aimInfo, hostValue *)
{
  log_call(aimInfo, "aimPreAnalysis");
  aimContext *c = context_of(aimInfo);
  const std::string path = std::string(c->analysis->directory) + "/testAIM.txt";
  // fopen creates the file but no folder, so the analysis directory must exist by now.
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f)
    return -332;
  std::fprintf(f, "instance %d\n", c->instance);
  std::fclose(f);
  add_entry(c, AIM_INFO, "testAIM:1 in aimPreAnalysis():",
            std::string("Info: wrote testAIM.txt in ") + c->analysis->relativePath);
  return 0;
}

AIM_EXPORT int aimExecute(void *, void *aimInfo, int *state)
{
  log_call(aimInfo, "aimExecute");
  *state = 0;
  return 0;
}

AIM_EXPORT int aimPostAnalysis(void *, void *aimInfo, int restart, hostValue *)
{
  log_call(aimInfo, "aimPostAnalysis");
  std::printf("testAIM[%d] restart flag %d\n", context_of(aimInfo)->instance, restart);
  return 0;
}

AIM_EXPORT int aimCalcOutput(void *store, void *aimInfo, int index, hostValue *value)
{
  log_call(aimInfo, "aimCalcOutput");
  auto *s = static_cast<Instance *>(store);
  if (index == 1) {
    value->nullState = HOST_NOTNULL;
    value->rows = 1;
    value->length = 1;
    // Points into the instance's block: nothing is allocated, and the pointer is good only until
    // aimCleanup.
    value->vals.pointer = &s->meshRef;
  } else if (index == 2) {
    value->vals.integer = context_of(aimInfo)->analysis->bodyCount;
  } else {
    return -304;
  }
  return 0;
}

AIM_EXPORT void aimCleanup(void *store)
{
  auto *s = static_cast<Instance *>(store);
  // A null store is accepted: it prints as -1, and freeing null does nothing.
  std::printf("testAIM[%d] aimCleanup\n", s ? s->number : -1);
  GX_free(s);
}
