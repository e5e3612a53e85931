// Mesh references and mesh data: initialisation and release, growing element
// groups, saving a reference with its tessellations into the analysis
// directory ("meshRef.dat" beside the model file "meshRef.gexon") and loading
// it back, and moving a reference onto changed bodies.
//
// "meshRef.dat" holds raw integers in the machine's order: type, map count,
// every map (its length is the global point count of the map's tessellation,
// taken from the model file), the boundaries (int64 name length with the
// terminating zero, the name, the id) and the mesh file name (int64 length,
// 0 for none). The reader trusts none of it: every length is bounded by the
// bytes left in the file and every name must end in its zero.
#include "aim_internal.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace aimutil;

namespace
{

namespace fs = std::filesystem;

// These report under the name "aimMesh" instead of the "aimUtil" of the shared macros. They must
// stay macros so that __LINE__ and __func__ are those of the place that reports.
#define MESH_STATUS(ctx, status, ...) aim_status(ctx, status, "aimMesh", __LINE__, __func__, __VA_ARGS__)
#define MESH_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "aimMesh", __LINE__, __func__, __VA_ARGS__)

// Integer attribute that ties a saved body to its entry in maps. aim_storeMeshRef puts it on the
// body copies, and aim_loadMeshRef uses it to pick the slot and then deletes it from the body it
// keeps.
const char *const BodyIndexAttr = "--VORN-BODY-INDX--";

// Closes the stream on every return path. The destructor drops the result of fclose, so a writer
// has to flush and check before it reports success. Don't copy an open one, as both copies would
// close the same stream.
struct File {
  FILE *fp = nullptr;
  ~File()
  {
    if (fp)
      std::fclose(fp);
  }
};

// Gets the body and the global point count of a tessellation from one status call. Either output
// may be null when the caller doesn't need it; the state is fetched but not examined.
int tess_points(ego tess, ego *body, int *npts)
{
  int state = 0;
  ego b = nullptr;
  const int status = GX_statusTessBody(tess, &b, &state, npts);
  // Only a negative status is an error. Any other becomes 0, so callers can simply test for != 0.
  if (status < 0)
    return status;
  if (body)
    *body = b;
  return 0;
}

// Reads exactly n bytes, refusing more than are left in the file.
struct Reader {
  // The stream is borrowed, not owned. `left` starts at the file size and counts the bytes not yet
  // read, which also lets callers bound a count before they allocate for it.
  FILE *fp;
  long long left;
  bool read(void *to, long long n)
  {
    // Refusing a negative n here keeps the cast to size_t below from turning it into a huge
    // length.
    if (n < 0 || n > left)
      return false;
    if (n > 0 && std::fread(to, 1, static_cast<size_t>(n), fp) != static_cast<size_t>(n))
      return false;
    // Lowered only after a complete read. After a failure the stream position and `left` may
    // disagree, so the caller must stop reading.
    left -= n;
    return true;
  }
  // A text of `length` bytes that must end in its zero (and hold no other).
  bool text(long long length, char **out)
  {
    // The smallest text is one byte, its zero. Checking against `left` before allocating keeps a
    // damaged length from requesting an enormous block.
    if (length < 1 || length > left)
      return false;
    char *s = static_cast<char *>(GX_alloc(static_cast<size_t>(length)));
    if (!s)
      return false;
    // The order matters: strlen may run only once the last byte is known to be zero. Length 5 with
    // "wing" and its zero passes, since strlen gives 4; a zero already at index 2 gives 2 and the
    // text is refused.
    if (!read(s, length) || s[length - 1] != '\0' || std::strlen(s) != static_cast<size_t>(length - 1)) {
      // The caller's pointer is assigned only on success, so after a failure it keeps its earlier
      // value and nothing is left for the caller to free.
      GX_free(s);
      return false;
    }
    *out = s;
    return true;
  }
};

} // namespace

extern "C" {

// Overwrites the record without releasing anything, so it is meant for fresh storage; a filled
// reference goes through aim_freeMeshRef first. The zeroed deleteTess means the reference doesn't
// own its tessellations.
int aim_initMeshRef(aimMeshRef *meshRef, int type)
{
  if (!meshRef)
    return AIM_NULLCONTEXT;
  std::memset(meshRef, 0, sizeof *meshRef);
  meshRef->type = type;
  return 0;
}

// Releases what the reference holds, and its tessellations and their bodies only when deleteTess
// is 1. The record must have been initialised, because its pointers and counts are read. It ends
// zeroed, type included, so a second call finds nothing to free.
int aim_freeMeshRef(aimMeshRef *meshRef)
{
  if (!meshRef)
    return AIM_NULLCONTEXT;
  for (int i = 0; meshRef->maps && i < meshRef->mapCount; ++i) {
    GX_free(meshRef->maps[i].map);
    // Cleared at once because the loop can return early below; a repeated call then doesn't free
    // the same map twice.
    meshRef->maps[i].map = nullptr;
    if (meshRef->deleteTess == 1 && meshRef->maps[i].tess) {
      // The body is reachable only through the tessellation, so it has to be fetched before the
      // tessellation is deleted.
      ego body = GXS_tessBody(meshRef->maps[i].tess);
      if (!body)
        return GX_NOTTESS;
      (void)GX_deleteObject(meshRef->maps[i].tess); // clean-up: one still in use goes with its context
      (void)GX_deleteObject(body);                  // clean-up: one still in use goes with its context
    }
    meshRef->maps[i].tess = nullptr;
  }
  for (int i = 0; meshRef->bnds && i < meshRef->bndCount; ++i)
    GX_free(meshRef->bnds[i].groupName);
  GX_free(meshRef->maps);
  GX_free(meshRef->bnds);
  GX_free(meshRef->fileName);
  std::memset(meshRef, 0, sizeof *meshRef);
  return 0;
}

// Releases nothing: a group name already held by the record would be lost.
int aim_initMeshBnd(aimMeshBnd *meshBnd)
{
  if (!meshBnd)
    return AIM_NULLCONTEXT;
  meshBnd->groupName = nullptr;
  meshBnd->id = 0;
  return 0;
}

int aim_initMeshData(aimMeshData *meshData)
{
  if (!meshData)
    return AIM_NULLCONTEXT;
  std::memset(meshData, 0, sizeof *meshData);
  return 0;
}

int aim_freeMeshData(aimMeshData *meshData)
{
  // Unlike the other calls here, null counts as success, so clean-up code can call this without a
  // test.
  if (!meshData)
    return 0;
  GX_free(meshData->verts);
  // Each group owns its name and element list, so these go before the array that holds the
  // pointers to them.
  for (int i = 0; meshData->elemGroups && i < meshData->nElemGroup; ++i) {
    GX_free(meshData->elemGroups[i].groupName);
    GX_free(meshData->elemGroups[i].elements);
  }
  GX_free(meshData->elemGroups);
  GX_free(meshData->elemMap);
  std::memset(meshData, 0, sizeof *meshData);
  return 0;
}

// Maps an element topology to its dimension. The 0 for any unlisted value is an answer, not an
// error status, so a caller that needs a known topology has to test for it.
int aim_elemTopoDim(int topology)
{
  switch (topology) {
  case AIM_LINE:
    return 1;
  case AIM_TRI:
  case AIM_QUAD:
    return 2;
  case AIM_TET:
  case AIM_PYRAMID:
  case AIM_PRISM:
  case AIM_HEX:
    return 3;
  default:
    return 0;
  }
}

// Appends one empty group; elements are added later with aim_addMeshElem. The context serves only
// for messages. The array may move as it grows, so pointers to earlier groups must be fetched
// again afterwards.
int aim_addMeshElemGroup(void *aimContext, const char *groupName, int id, int topology, int order,
                         int pointCount, aimMeshData *meshData)
{
  if (!meshData)
    return AIM_NULLCONTEXT;
  // The name is copied before the array grows, so a failed copy leaves meshData as it was. A null
  // groupName stays null and doesn't become an empty string.
  char *name = nullptr;
  if (groupName) {
    name = GX_strdup(groupName);
    if (!name) {
      MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s",
                  "meshData->elemGroups[meshData->nElemGroup].groupName", groupName);
      return AIM_NOMEMORY;
    }
  }
  // With 2 groups present, n is 3 and the new record is elemGroups[2].
  const size_t n = static_cast<size_t>(meshData->nElemGroup) + 1;
  void *grown = GX_reall(meshData->elemGroups, n * sizeof(aimMeshElemGroup));
  if (!grown) {
    GX_free(name);
    MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_REALL: %s size %zu type %s", "meshData->elemGroups", n,
                "aimMeshElemGroup");
    return AIM_NOMEMORY;
  }
  meshData->elemGroups = static_cast<aimMeshElemGroup *>(grown);
  aimMeshElemGroup &g = meshData->elemGroups[n - 1];
  g.groupName = name;
  g.id = id;
  g.topology = topology;
  g.order = order;
  g.pointCount = pointCount;
  // Zero elements and a null list are the starting state aim_addMeshElem grows from. The grown
  // memory isn't cleared, so every field has to be set here.
  g.elementCount = 0;
  g.elements = nullptr;
  // Raised last, once the record is complete, so the count never covers an unfilled group.
  meshData->nElemGroup = static_cast<int32_t>(n);
  return 0;
}

// Makes room for n more elements at the end of the group's list. The new entries are not
// initialised; the caller fills them after this returns.
int aim_addMeshElem(void *aimContext, int n, aimMeshElemGroup *elemGroup)
{
  if (!elemGroup)
    return AIM_NULLCONTEXT;
  // A negative value would become a huge number in the unsigned arithmetic below.
  if (n < 0 || elemGroup->pointCount < 0)
    return AIM_RANGEERR;
  // The list is flat, pointCount entries per element. With 3 points, 10 elements present and n = 5
  // it needs 3 * 15 = 45 entries, or 180 bytes.
  const size_t entries =
      static_cast<size_t>(elemGroup->pointCount) * (static_cast<size_t>(elemGroup->elementCount) + n);
  // elementCount has 32 bits, so the sum is formed in long long, where it can't overflow. A full
  // count of 2147483647 plus 1 is refused and reported as a lack of memory.
  if (static_cast<long long>(elemGroup->elementCount) + n > INT32_MAX) {
    MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_REALL: %s size %zu type %s", "elemGroup->elements", entries,
                "int");
    return AIM_NOMEMORY;
  }
  void *grown = GX_reall(elemGroup->elements, entries * sizeof(int32_t));
  if (!grown) {
    MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_REALL: %s size %zu type %s", "elemGroup->elements", entries,
                "int");
    return AIM_NOMEMORY;
  }
  elemGroup->elements = static_cast<int32_t *>(grown);
  // Changed only after the growth succeeded; on every error path the count and the list pointer
  // stay as they were.
  elemGroup->elementCount += n;
  return 0;
}

// Optionally copies the mesh file into the analysis directory, then writes the model file and
// "meshRef.dat". The two belong together and are usable only after a return of 0, since an error
// can leave either one incomplete. With a null meshExtension no mesh file is copied and an empty
// file name is recorded.
int aim_storeMeshRef(void *aimContext, const aimMeshRef *meshRef, const char *meshExtension)
{
  if (int status = check_context(aimContext))
    return status;
  if (!meshRef)
    return AIM_NULLCONTEXT;
  const ::aimContext *ctx = static_cast<const ::aimContext *>(aimContext);
  std::string copied; // the copied mesh file in the analysis directory, extension cut
  if (meshExtension) {
    if (!meshRef->fileName)
      return AIM_NULLCONTEXT;
    const std::string source = std::string(meshRef->fileName) + meshExtension;
    // Only the last component is kept, because aim_cpFile takes a destination relative to the
    // analysis directory: "/a/b/wing.ext" is copied to "wing.ext".
    const std::string base = fs::path(source).filename().string();
    int status = aim_cpFile(aimContext, source.c_str(), base.c_str());
    if (status != 0) {
      MESH_STATUS(aimContext, status, 0);
      return status;
    }
    char path[AIM_PATHMAX];
    status = aim_file(aimContext, base.c_str(), path);
    if (status != 0) {
      MESH_STATUS(aimContext, status, 0);
      return status;
    }
    copied = path;
    // fileName is kept without extension, as the code above appends one to it. "/p/run/wing.ext"
    // with ".ext" loses 4 characters and is stored as "/p/run/wing".
    copied.resize(copied.size() - std::strlen(meshExtension));
  }
  char datPath[AIM_PATHMAX], modelPath[AIM_PATHMAX];
  int status = aim_file(aimContext, "meshRef.dat", datPath);
  if (status == 0)
    status = aim_file(aimContext, "meshRef.gexon", modelPath);
  if (status != 0) {
    MESH_STATUS(aimContext, status, 0);
    return status;
  }
  File out;
  out.fp = std::fopen(datPath, "wb");
  if (!out.fp) {
    MESH_MSG(aimContext, "Cannot open file: %s\n", datPath);
    return AIM_IOERR;
  }
  // Writing zero bytes succeeds without calling fwrite, which covers an empty map and an absent
  // file name.
  auto put = [&](const void *data, size_t n) { return n == 0 || std::fwrite(data, 1, n, out.fp) == n; };
  const int32_t head[2] = {meshRef->type, meshRef->mapCount};
  if (!put(head, sizeof head)) {
    MESH_STATUS(aimContext, AIM_IOERR, 0);
    return AIM_IOERR;
  }

  // The model: copies of the bodies (with their map index), then copies of
  // the tessellations on those copies.
  const int n = meshRef->mapCount;
  // Entries 0 to n-1 are the body copies and n to 2n-1 their tessellations. With n = 3, body 1 is
  // handles[1] and its tessellation handles[4]. The null fill lets `drop` tell which copies were
  // made.
  std::vector<ego> handles;
  try {
    handles.assign(2 * static_cast<size_t>(n), nullptr);
  } catch (const std::bad_alloc &) {
    MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "bodies",
                2 * static_cast<size_t>(n), "ego");
    return AIM_NOMEMORY;
  }
  auto drop = [&]() {
    // Runs from the top down so that each tessellation goes before the body it refers to.
    for (int i = 2 * n - 1; i >= 0; --i)
      if (handles[i])
        (void)GX_deleteObject(handles[i]); // clean-up: one still in use goes with its context
  };
  for (int i = 0; i < n; ++i) {
    ego body = nullptr;
    // The chain stops at the first failure and status keeps that error. The tessellation is copied
    // onto the copied body, not the original, so the model holds matching pairs; the caller's
    // bodies never get the index attribute.
    if ((status = tess_points(meshRef->maps[i].tess, &body, nullptr)) != 0 ||
        (status = GX_copyObject(body, nullptr, &handles[i])) != 0 ||
        (status = GX_copyObject(meshRef->maps[i].tess, handles[i], &handles[n + i])) != 0 ||
        (status = GX_attributeAdd(handles[i], BodyIndexAttr, GX_ATTRINT, 1, &i, nullptr, nullptr)) != 0) {
      drop();
      MESH_STATUS(aimContext, status, 0);
      return status;
    }
  }
  ego model = nullptr;
  // Passes 2n as the total number of entries and n as the number of bodies. aim_loadMeshRef gets
  // these back as mtype and nbody and depends on the bodies coming first.
  status = GX_makeTopology(ctx->problem->kernelContext, nullptr, GX_MODEL, 2 * n, nullptr, n, handles.data(),
                           nullptr, &model);
  if (status != 0) {
    drop();
    MESH_STATUS(aimContext, status, 0);
    return status;
  }
  std::error_code ec;
  // The error code is ignored on purpose, since a missing old file is normal; the status of the
  // save decides.
  fs::remove(modelPath, ec);
  status = GX_saveModel(model, modelPath);
  (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
  if (status != 0) {
    MESH_STATUS(aimContext, status, 0);
    return status;
  }

  // No length is written with a map, because the loader takes the same point count from the saved
  // tessellation. Each map must therefore hold exactly npts entries: 120 points give 480 bytes.
  for (int i = 0; i < n; ++i) {
    int npts = 0;
    if ((status = tess_points(meshRef->maps[i].tess, nullptr, &npts)) != 0) {
      MESH_STATUS(aimContext, status, 0);
      return status;
    }
    if (!put(meshRef->maps[i].map, static_cast<size_t>(npts) * sizeof(int32_t))) {
      MESH_STATUS(aimContext, AIM_IOERR, 0);
      return AIM_IOERR;
    }
  }
  bool ok = put(&meshRef->bndCount, sizeof(int32_t));
  for (int i = 0; ok && i < meshRef->bndCount; ++i) {
    // A null group name is stored as an empty text of length 1, so it comes back as "" and not as
    // null.
    const char *name = meshRef->bnds[i].groupName ? meshRef->bnds[i].groupName : "";
    const int64_t length = static_cast<int64_t>(std::strlen(name)) + 1;
    ok = put(&length, sizeof length) && put(name, static_cast<size_t>(length)) &&
         put(&meshRef->bnds[i].id, sizeof(int32_t));
  }
  if (ok) {
    // Length 0 marks "no file name", and then only the length itself is written. Otherwise the
    // terminating zero is counted too.
    const int64_t length = copied.empty() ? 0 : static_cast<int64_t>(copied.size()) + 1;
    ok = put(&length, sizeof length) && put(copied.c_str(), static_cast<size_t>(length));
  }
  // Buffered data may reach the disk only now, and an error during the later close would go
  // unseen, so the flush is checked here.
  if (!ok || std::fflush(out.fp) != 0) {
    MESH_STATUS(aimContext, AIM_IOERR, 0);
    return AIM_IOERR;
  }
  return 0;
}

// Reads the header, rebuilds the tessellations from the model, then reads the maps, boundaries and
// file name. The reference must be initialised beforehand because its old content is freed first.
// After an error it may be partly filled; its counts and pointers still agree, so aim_freeMeshRef
// can release it.
int aim_loadMeshRef(void *aimContext, aimMeshRef *meshRef)
{
  if (int status = check_context(aimContext))
    return status;
  if (!meshRef)
    return AIM_NULLCONTEXT;
  const ::aimContext *ctx = static_cast<const ::aimContext *>(aimContext);
  int status = aim_freeMeshRef(meshRef);
  if (status != 0) {
    MESH_STATUS(aimContext, status, 0);
    return status;
  }
  char datPath[AIM_PATHMAX], modelPath[AIM_PATHMAX];
  status = aim_file(aimContext, "meshRef.dat", datPath);
  if (status == 0)
    status = aim_file(aimContext, "meshRef.gexon", modelPath);
  if (status != 0) {
    MESH_STATUS(aimContext, status, 0);
    return status;
  }
  File in;
  in.fp = std::fopen(datPath, "rb");
  if (!in.fp) {
    MESH_MSG(aimContext, "Cannot open file: %s\n", datPath);
    return AIM_IOERR;
  }
  std::error_code ec;
  const auto size = fs::file_size(datPath, ec);
  // If the size can't be found, `left` is 0 and the first read fails.
  Reader r{in.fp, ec ? 0 : static_cast<long long>(size)};
  // Reports the error and hands the status back, so a failing step can report and return in one
  // statement.
  auto fail = [&](int s, const char *what) {
    MESH_STATUS(aimContext, s, 1, "%s", what);
    return s;
  };
  int32_t head[2];
  if (!r.read(head, sizeof head))
    return fail(AIM_IOERR, "type and map count");
  // Bounds the count before allocating, taking at least one 4-byte entry per map: with 40 bytes
  // left at most 10 maps are accepted.
  if (head[1] < 0 || head[1] > r.left / 4)
    return fail(AIM_IOERR, "map count");
  meshRef->type = head[0];
  meshRef->deleteTess = 1; // the loaded reference owns its tessellations
  if (head[1] > 0) {
    meshRef->maps = static_cast<aimMeshTessMap *>(GX_calloc(head[1], sizeof(aimMeshTessMap)));
    if (!meshRef->maps) {
      MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshRef->maps",
                  static_cast<size_t>(head[1]), "aimMeshTessMap");
      return AIM_NOMEMORY;
    }
  }
  // Set only after the zeroed array exists, so a clean-up at any point sees null members instead
  // of garbage.
  meshRef->mapCount = head[1];

  ego model = nullptr;
  status = GX_loadModel(ctx->problem->kernelContext, 0, modelPath, &model);
  if (status != 0)
    return fail(status, modelPath);
  ego geom = nullptr, *kids = nullptr;
  int oclass = 0, mtype = 0, nbody = 0, *senses = nullptr;
  double limits[4];
  status = GX_getTopology(model, &geom, &oclass, &mtype, limits, &nbody, &kids, &senses);
  if (status == 0 && nbody != meshRef->mapCount) {
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
    MESH_MSG(aimContext, "Missmatch between %s and %s!", "meshRef.gexon", "meshRef.dat");
    return AIM_IOERR;
  }
  for (int b = 0; status == 0 && b < nbody; ++b) {
    int atype = 0, len = 0;
    const int *aints = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    if (GX_attributeRet(kids[b], BodyIndexAttr, &atype, &len, &aints, &reals, &str) != 0 ||
        atype != GX_ATTRINT || len != 1) {
      MESH_STATUS(aimContext, AIM_NULLVALUE, 1, "%s == NULL!", "aints");
      status = AIM_NULLVALUE;
      break;
    }
    const int index = aints[0];
    // The index comes from a file, so it is range-checked, and a slot already filled means a
    // duplicate. As the number of bodies equals mapCount, refusing duplicates means that a
    // finished loop has filled every slot.
    if (index < 0 || index >= meshRef->mapCount || meshRef->maps[index].tess) {
      status = fail(AIM_IOERR, "body index");
      break;
    }
    ego tess = nullptr;
    // Entries nbody to mtype-1 are the tessellations. They are matched by the body they refer to,
    // not by position.
    for (int t = nbody; t < mtype; ++t)
      if (GXS_tessBody(kids[t]) == kids[b])
        tess = kids[t];
    ego body = nullptr, copy = nullptr;
    // Body and tessellation are copied out because the model is deleted after the loop. The index
    // attribute comes off the copy, so the loaded body doesn't carry this file format's marker.
    if (!tess) {
      status = fail(AIM_IOERR, "tessellation");
    } else if ((status = GX_copyObject(kids[b], nullptr, &body)) != 0) {
      MESH_STATUS(aimContext, status, 0);
    } else if ((status = GX_attributeDel(body, BodyIndexAttr)) != 0 ||
               (status = GX_copyObject(tess, body, &copy)) != 0) {
      (void)GX_deleteObject(body); // clean-up: one still in use goes with its context
      MESH_STATUS(aimContext, status, 0);
    } else {
      // Only the tessellation is stored; aim_freeMeshRef later finds the body copy through it.
      meshRef->maps[index].tess = copy;
    }
  }
  (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
  if (status != 0)
    return status;

  // A separate pass, because the maps lie in the file in index order while the model may list its
  // bodies in another. All tessellations must be in place first, as they give the map lengths.
  for (int i = 0; i < meshRef->mapCount; ++i) {
    int npts = 0;
    if (!meshRef->maps[i].tess)
      return fail(AIM_IOERR, "tessellation");
    if ((status = tess_points(meshRef->maps[i].tess, nullptr, &npts)) != 0)
      return fail(status, "tessellation");
    // 500 points need 2000 bytes; fewer left in the file means it doesn't match the model.
    if (npts > r.left / 4)
      return fail(AIM_IOERR, "meshRef->maps[imap].map");
    meshRef->maps[i].map = static_cast<int32_t *>(GX_alloc(static_cast<size_t>(npts) * sizeof(int32_t)));
    if (!meshRef->maps[i].map) {
      MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshRef->maps[imap].map",
                  static_cast<size_t>(npts), "int");
      return AIM_NOMEMORY;
    }
    if (!r.read(meshRef->maps[i].map, static_cast<long long>(npts) * 4))
      return fail(AIM_IOERR, "meshRef->maps[imap].map");
  }
  int32_t nbnd = 0;
  // The smallest boundary takes 13 bytes: 8 for the length, 1 for an empty name's zero and 4 for
  // the id. With 130 bytes left at most 10 are accepted.
  if (!r.read(&nbnd, 4) || nbnd < 0 || nbnd > r.left / 13)
    return fail(AIM_IOERR, "bndCount");
  if (nbnd > 0) {
    meshRef->bnds = static_cast<aimMeshBnd *>(GX_calloc(nbnd, sizeof(aimMeshBnd)));
    if (!meshRef->bnds) {
      MESH_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshRef->bnds",
                  static_cast<size_t>(nbnd), "aimMeshBnd");
      return AIM_NOMEMORY;
    }
    meshRef->bndCount = nbnd;
  }
  for (int i = 0; i < nbnd; ++i) {
    int64_t length = 0;
    // The order of these reads is the file layout. A failed text leaves groupName null from the
    // zeroed array, which keeps a later release correct.
    if (!r.read(&length, 8) || !r.text(length, &meshRef->bnds[i].groupName) ||
        !r.read(&meshRef->bnds[i].id, 4))
      return fail(AIM_IOERR, "meshRef->bnds[ibnd].groupName");
  }
  int64_t length = 0;
  if (!r.read(&length, 8))
    return fail(AIM_IOERR, "fileName");
  // Length 0 leaves fileName null, whereas length 1 would give an empty string.
  if (length != 0 && !r.text(length, &meshRef->fileName))
    return fail(AIM_IOERR, "meshRef->fileName");
  return 0;
}

// Works in two passes: the first matches every new body to the old one, the second moves the
// tessellations and renumbers the maps. bodies is both input and output, since an entry may be
// replaced by its mapped body. Entry j of bodies must belong to entry j of maps.
int aim_morphMeshUpdate(void *aimContext, aimMeshRef *meshRef, int numBody, ego *bodies)
{
  if (int status = check_context(aimContext))
    return status;
  if (!meshRef)
    return AIM_NULLCONTEXT;
  if (meshRef->mapCount != numBody) {
    MESH_MSG(aimContext,
             "The number of original surface meshes does NOT equal the number of current bodies!\n");
    return AIM_INCONSIST;
  }
  // This pass changes only bodies. A mismatch at a later body thus leaves the whole reference
  // untouched, though earlier entries of bodies may already be replaced.
  for (int j = 0; j < numBody; ++j) {
    ego oldBody = GXS_tessBody(meshRef->maps[j].tess);
    int nface = 0, status = GX_getBodyTopos(oldBody, nullptr, GX_FACE, &nface, nullptr);
    ego mapped = nullptr;
    // With no face or a single one, faces alone say little about the match, so the edge attribute
    // is used as well.
    if (status == 0)
      status = nface < 2 ? GX_mapBody2(oldBody, bodies[j], "_faceID", "_edgeID", &mapped)
                         : GX_mapBody(oldBody, bodies[j], "_faceID", &mapped);
    if (status != 0) {
      MESH_MSG(aimContext,
               "New and old body %d (of %d) do not appear to be topologically equivalent!\nTry using global "
               "'ATTRIBUTE _newSeqnum 1' if topology matches.",
               j + 1, numBody);
      return status;
    }
    // Success with a null result means the new body can be used as it is.
    if (mapped)
      bodies[j] = mapped;
  }
  for (int i = 0; i < numBody; ++i) {
    ego tess = meshRef->maps[i].tess;
    ego oldBody = GXS_tessBody(tess);
    // The tessellation already sits on this body, so neither it nor its map needs a change.
    if (oldBody == bodies[i])
      continue;
    std::printf("Projecting tessellation %d (of %d) on to new body\n", i + 1, numBody);
    ego newTess = nullptr;
    int status = GX_mapTessBody(tess, bodies[i], &newTess);
    if (status != 0) {
      MESH_STATUS(aimContext, status, 0);
      return status;
    }
    int atype = 0, len = 0;
    const int *fMap = nullptr, *eMap = nullptr, *nMap = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    // The attributes translate old face, edge and node indices to new ones. Without ".fMap" the
    // existing map is kept unchanged; with it, ".eMap" and ".nMap" are required too.
    if (GX_attributeRet(bodies[i], ".fMap", &atype, &len, &fMap, &reals, &str) == 0 && atype == GX_ATTRINT) {
      const int nf = len;
      int ne = 0, nn = 0;
      if (GX_attributeRet(bodies[i], ".eMap", &atype, &ne, &eMap, &reals, &str) != 0) {
        (void)GX_deleteObject(newTess); // clean-up: one still in use goes with its context
        MESH_STATUS(aimContext, AIM_NULLVALUE, 1, "%s == NULL!", "eMap");
        return AIM_NULLVALUE;
      }
      if (GX_attributeRet(bodies[i], ".nMap", &atype, &nn, &nMap, &reals, &str) != 0) {
        (void)GX_deleteObject(newTess); // clean-up: one still in use goes with its context
        MESH_STATUS(aimContext, AIM_NULLVALUE, 1, "%s == NULL!", "nMap");
        return AIM_NULLVALUE;
      }
      int npts = 0, nnew = 0;
      status = tess_points(tess, nullptr, &npts);
      if (status == 0)
        status = tess_points(newTess, nullptr, &nnew);
      // The extra 4 bytes keep the request above zero even for an empty tessellation; 100 points
      // ask for 404 bytes.
      int32_t *map =
          status == 0 ? static_cast<int32_t *>(GX_alloc(static_cast<size_t>(nnew) * 4 + 4)) : nullptr;
      if (status == 0 && !map)
        status = AIM_NOMEMORY;
      for (int g = 1; status == 0 && g <= npts; ++g) {
        int ptype = 0, pindex = 0, global = 0;
        // ptype 0 is a node, a positive value a position on edge pindex, a negative one a position
        // on face pindex. The entity is translated and the position kept: ptype 4, pindex 2 with
        // eMap[1] = 5 looks up (-5, 4), and ptype -7, pindex 3 with fMap[2] = 1 looks up (1, 7).
        // Each pindex is checked against its table's length before use.
        status = GX_getGlobal(tess, g, &ptype, &pindex, nullptr);
        if (status == 0) {
          if (ptype == 0)
            status = pindex >= 1 && pindex <= nn ? GX_localToGlobal(newTess, 0, nMap[pindex - 1], &global)
                                                 : AIM_BADTESS;
          else if (ptype > 0)
            status = pindex >= 1 && pindex <= ne
                         ? GX_localToGlobal(newTess, -eMap[pindex - 1], ptype, &global)
                         : AIM_BADTESS;
          else
            status = pindex >= 1 && pindex <= nf
                         ? GX_localToGlobal(newTess, fMap[pindex - 1], -ptype, &global)
                         : AIM_BADTESS;
        }
        // Every renumbered index must lie in the new tessellation.
        if (status == 0 && (global < 1 || global > nnew))
          status = AIM_BADTESS;
        // Global indices start at 1 and the arrays at 0, hence the two subtractions. If old point
        // 8 becomes new point 12, map[11] takes the old map[7].
        if (status != 0)
          MESH_STATUS(aimContext, status, 1, "ptype = %d, pindex = %d", ptype, pindex);
        else
          map[global - 1] = meshRef->maps[i].map[g - 1];
      }
      if (status != 0) {
        GX_free(map);
        (void)GX_deleteObject(newTess); // clean-up: one still in use goes with its context
        return status;
      }
      // The old map is freed only once the new one is complete, so a failed renumbering leaves
      // this entry as it was.
      GX_free(meshRef->maps[i].map);
      meshRef->maps[i].map = map;
    }
    // Deleted only now, because the renumbering above still reads the old tessellation.
    if (meshRef->deleteTess == 1) {
      (void)GX_deleteObject(tess);    // clean-up: one still in use goes with its context
      (void)GX_deleteObject(oldBody); // clean-up: one still in use goes with its context
    }
    meshRef->maps[i].tess = newTess;
    status = aim_newTess(aimContext, newTess);
    if (status != 0) {
      MESH_STATUS(aimContext, status, 0);
      return status;
    }
  }
  // The tessellations now sit on the caller's bodies, so aim_freeMeshRef must not delete them. The
  // flag changes after the loop because each pass reads it to decide about the old objects.
  meshRef->deleteTess = 0;
  return 0;
}

} // extern "C"
