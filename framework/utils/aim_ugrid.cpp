// The binary UGRID reader: "<name>.lb8.ugrid" (little-endian counts,
// coordinates, connectivity, surface IDs, volume elements and, for a 2-D
// mesh, boundary lines), with the text ".mapbc" naming the boundary IDs and
// the binary ".mapvol" assigning volume IDs, read into an aimMeshData whose
// element groups hold one ID and one element kind each.
//
// Nothing read is trusted: every count must be non-negative and fit the
// bytes left in the file before anything is allocated, IDs go through a hash
// map (so a huge ID costs nothing), names are bounded and must end in their
// zero, and every node number must lie in 1..vertexCount. Paths that do not
// fit 1024 characters are refused instead of cut.
#include "aim_internal.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

using namespace aimutil;

namespace
{

namespace fs = std::filesystem;

// The caller's line and function go into the trace entry; the arguments after the status start
// with the count that aim_status expects.
#define UG_STATUS(ctx, status, ...) aim_status(ctx, status, "aimMesh", __LINE__, __func__, __VA_ARGS__)
#define UG_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "aimMesh", __LINE__, __func__, __VA_ARGS__)

struct NameID {
  std::string name;
  int id;
};

// A binary stream that knows how many bytes are left.
struct Stream {
  // Owned: the destructor closes it, so a Stream is passed by reference and must not be copied.
  FILE *fp = nullptr;
  // Equals file size minus position only as long as read and skip are the sole ways to move fp.
  long long left = 0;
  ~Stream()
  {
    if (fp)
      std::fclose(fp);
  }
  bool open(const std::string &path)
  {
    fp = std::fopen(path.c_str(), "rb");
    if (!fp)
      return false;
    // A size that cannot be had leaves left at 0, so the stream opens but each later read of a
    // byte or more is refused.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    left = ec ? 0 : static_cast<long long>(size);
    return true;
  }
  bool read(void *to, long long n)
  {
    if (n < 0 || n > left)
      return false;
    if (n > 0 && std::fread(to, 1, static_cast<size_t>(n), fp) != static_cast<size_t>(n))
      return false;
    left -= n;
    return true;
  }
  bool skip(long long n)
  {
    // fseek goes past the end of a file without complaint, so the comparison with left is what
    // detects a file that is too short.
    if (n < 0 || n > left || std::fseek(fp, static_cast<long>(n), SEEK_CUR) != 0)
      return false;
    left -= n;
    return true;
  }
};

// The longest accepted path has 1023 characters, leaving room for the zero: with ".lb8.ugrid" a
// base name of 1013 passes and one of 1014 does not. out is filled even on refusal, because the
// callers print it.
bool path_of(const char *fileName, const char *suffix, std::string &out)
{
  out = std::string(fileName) + suffix;
  return out.size() < AIM_PATHMAX;
}

// The first match wins when an ID is listed twice. The pointer leads into the vector, so names
// must not grow while it is in use; both lists are complete before the first lookup.
const std::string *find_name(const std::vector<NameID> &names, int id)
{
  for (const NameID &n : names)
    if (n.id == id)
      return &n.name;
  return nullptr;
}

// The reading state of one call of aim_readBinaryUgrid.
struct UgridRead {
  void *ctx;
  aimMeshData *data;
  int next = 0; // running element index into elemMap

  // The line is passed in because __LINE__ here would be this function's own, and the function
  // name is spelled out because __func__ in the reader's lambda would be the lambda's operator
  // name.
  int fail_io(int line)
  {
    aim_status(ctx, AIM_IOERR, "aimMesh", line, "aim_readBinaryUgrid", 0);
    return AIM_IOERR;
  }

  // Needs data->vertexCount to be set first; with zero vertices every node number is refused.
  bool nodes_ok(const int32_t *v, size_t n) const
  {
    for (size_t i = 0; i < n; ++i)
      if (v[i] < 1 || v[i] > data->vertexCount)
        return false;
    return true;
  }

  // One block of `count` elements of `points` nodes each; ids (when given)
  // come from the ID stream, names from the companion file.
  int elements(Stream &conn, Stream *ids, const std::vector<NameID> *names, int defaultID, int points,
               int topo, int count)
  {
    // An empty block returns before a group is opened, so kinds that do not occur leave no empty
    // group behind.
    if (count < 1)
      return 0;
    // Without an ID stream the whole block becomes one unnamed group with defaultID, so its
    // connectivity can be read in a single piece.
    if (!ids) {
      int status = aim_addMeshElemGroup(ctx, nullptr, defaultID, topo, 1, points, data);
      if (status != 0)
        return status;
      // The new group is the last one. Its index is kept instead of a pointer, which would not
      // survive the group array being moved by a later addition.
      const int g = data->nElemGroup - 1;
      if ((status = aim_addMeshElem(ctx, count, &data->elemGroups[g])) != 0)
        return status;
      // Widened before multiplying: 300 million hexahedra have 2.4 billion node numbers, more than
      // an int holds.
      const size_t n = static_cast<size_t>(count) * points;
      if (!conn.read(data->elemGroups[g].elements, static_cast<long long>(n) * 4))
        return fail_io(__LINE__);
      if (!nodes_ok(data->elemGroups[g].elements, n)) {
        UG_MSG(ctx, "Node number out of range [1, %d]!", data->vertexCount);
        return AIM_IOERR;
      }
      for (int i = 0; i < count; ++i) {
        data->elemMap[next][0] = g;
        data->elemMap[next][1] = i;
        ++next;
      }
      return 0;
    }
    // With IDs the block is handled in two passes, so all IDs are read before any connectivity:
    // the first pass sizes the groups, the second fills them.
    std::vector<int32_t> idList(static_cast<size_t>(count));
    if (!ids->read(idList.data(), static_cast<long long>(count) * 4))
      return fail_io(__LINE__);
    // The map lives for one block only, so an ID used by both triangles and quads gets a separate
    // group for each kind.
    std::unordered_map<int, int> group; // ID -> group index
    std::vector<int> opened;
    // Groups open in order of first appearance, with elementCount serving as a tally. For IDs 5,
    // 7, 5 the first group counts 2 and the second 1; the second pass then maps the three elements
    // to (first, 0), (second, 0), (first, 1).
    for (int32_t id : idList) {
      if (id < 1) {
        UG_MSG(ctx, "ID must be a positive number: %d!", id);
        return AIM_IOERR;
      }
      auto it = group.find(id);
      if (it == group.end()) {
        const std::string *name = nullptr;
        // Without a companion file the groups stay unnamed; with one, an ID it does not list is an
        // error.
        if (names) {
          name = find_name(*names, id);
          if (!name) {
            UG_MSG(ctx, "Failed to find 'name' for ID %d!", id);
            return AIM_IOERR;
          }
        }
        const int status =
            aim_addMeshElemGroup(ctx, name ? name->c_str() : nullptr, id, topo, 1, points, data);
        if (status != 0)
          return status;
        it = group.emplace(id, data->nElemGroup - 1).first;
        opened.push_back(data->nElemGroup - 1);
      }
      ++data->elemGroups[it->second].elementCount;
    }
    // Each group gets its storage in one step at its final size. The count is zeroed before the
    // call, which grows from the current count, and again afterwards so that it can serve as the
    // fill position.
    for (int g : opened) {
      aimMeshElemGroup &eg = data->elemGroups[g];
      const int n = eg.elementCount;
      eg.elementCount = 0;
      const int status = aim_addMeshElem(ctx, n, &eg);
      if (status != 0)
        return status;
      eg.elementCount = 0;
    }
    // The connectivity follows file order while the groups may interleave, so elements are read
    // one at a time into the next free slot of their group. The lookup finds every ID because the
    // first pass entered them all.
    for (int32_t id : idList) {
      const int g = group[id];
      aimMeshElemGroup &eg = data->elemGroups[g];
      int32_t *slot = eg.elements + static_cast<size_t>(eg.elementCount) * points;
      if (!conn.read(slot, static_cast<long long>(points) * 4))
        return fail_io(__LINE__);
      if (!nodes_ok(slot, static_cast<size_t>(points))) {
        UG_MSG(ctx, "Node number out of range [1, %d]!", data->vertexCount);
        return AIM_IOERR;
      }
      // elemMap keeps the file's element order: entry next gives the group and the position within
      // it.
      data->elemMap[next][0] = g;
      data->elemMap[next][1] = eg.elementCount;
      ++eg.elementCount;
      ++next;
    }
    return 0;
  }
};

// Reads ".mapbc": a count and "%d %d %s" entries (names of at most 1023 characters).
int read_mapbc(void *ctx, const std::string &path, std::vector<NameID> &names, int &defaultID)
{
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) {
    UG_MSG(ctx, "Failed to open %s", path.c_str());
    return AIM_IOERR;
  }
  int count = 0;
  int status = 0;
  std::error_code ec;
  // If the size is unknown the count goes unchecked here; too large a count then ends at the first
  // entry that fails to scan, since names grows one entry at a time.
  const auto size = fs::file_size(path, ec);
  // Every entry takes at least six characters ("1 0 a\n").
  if (std::fscanf(fp, "%d", &count) != 1 || count < 0 ||
      (!ec && static_cast<unsigned long long>(count) > size / 6)) {
    UG_MSG(ctx, "Failed to read %s", path.c_str());
    status = AIM_IOERR;
  }
  char name[1024];
  for (int i = 0; status == 0 && i < count; ++i) {
    int id = 0, unused = 0;
    // %s stops at white space, so a name is a single word; anything after it on the line is taken
    // for the numbers of the next entry.
    if (std::fscanf(fp, "%d %d %1023s", &id, &unused, name) != 3) {
      UG_MSG(ctx, "Failed to read %s", path.c_str());
      status = AIM_IOERR;
      break;
    }
    names.push_back({name, id});
    if (id + 1 > defaultID && id < INT32_MAX)
      defaultID = id + 1;
  }
  std::fclose(fp);
  return status;
}

} // namespace

extern "C" {

int aim_readBinaryUgridHeader(void *aimContext, const aimMeshRef *meshRef, int *nVertex, int *nTri,
                              int *nQuad, int *nTet, int *nPyramid, int *nPrism, int *nHex)
{
  if (!meshRef || !meshRef->fileName)
    return AIM_NULLCONTEXT;
  std::string path;
  if (!path_of(meshRef->fileName, ".lb8.ugrid", path)) {
    UG_MSG(aimContext, "Cannot open file: %s\n", path.c_str());
    return AIM_IOERR;
  }
  Stream s;
  if (!s.open(path)) {
    UG_MSG(aimContext, "Cannot open file: %s\n", path.c_str());
    return AIM_IOERR;
  }
  // The order is that of the file's header. A null pointer still consumes its four bytes, so the
  // caller may leave out counts it does not want; outputs before a failed read are already set.
  int *out[7] = {nVertex, nTri, nQuad, nTet, nPyramid, nPrism, nHex};
  for (int *o : out) {
    int32_t v = 0;
    if (!s.read(&v, 4)) {
      UG_STATUS(aimContext, AIM_IOERR, 0);
      return AIM_IOERR;
    }
    if (o)
      *o = v;
  }
  return 0;
}

int aim_readBinaryUgrid(void *aimContext, aimMeshPair *pair)
{
  if (!pair || !pair->meshRef || !pair->meshRef->fileName)
    return AIM_NULLCONTEXT;
  // Old data goes before anything is opened, so after a failure the pair holds null and not the
  // previous mesh.
  if (pair->meshData) {
    (void)aim_freeMeshData(pair->meshData); // not null: cannot fail
    GX_free(pair->meshData);
    pair->meshData = nullptr;
  }
  aimMeshData *data = static_cast<aimMeshData *>(GX_alloc(sizeof(aimMeshData)));
  if (!data) {
    UG_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshData", size_t{1},
              "aimMeshData");
    return AIM_NOMEMORY;
  }
  (void)aim_initMeshData(data); // just allocated: cannot fail
  UgridRead r{aimContext, data};
  // Every failure returns from this lambda to the one place that frees data. Each step must
  // therefore leave the record in a state that aim_freeMeshData can release.
  const int status = [&]() -> int {
    const char *base = pair->meshRef->fileName;
    std::string ugridPath, bcPath, volPath;
    if (!path_of(base, ".lb8.ugrid", ugridPath) || !path_of(base, ".mapbc", bcPath) ||
        !path_of(base, ".mapvol", volPath)) {
      UG_MSG(aimContext, "Cannot open file: %s\n", ugridPath.c_str());
      return AIM_IOERR;
    }
    // The ID for blocks without an ID stream. IDs in the companion files push it up: with boundary
    // IDs 3 and 8 the unnamed volume groups get 9.
    int defaultID = 1;
    std::vector<NameID> bcNames, volNames;
    bool haveBc = false, haveVol = false;
    std::error_code ec;
    // The file is optional, but haveBc is not the same as having names: if it exists and lists
    // nothing, every boundary ID fails its lookup.
    if (fs::exists(bcPath, ec)) {
      haveBc = true;
      if (int s = read_mapbc(aimContext, bcPath, bcNames, defaultID))
        return s;
    }
    // Two positions in the same file: main walks the coordinates and connectivity while ids runs
    // ahead to the surface IDs stored behind the connectivity. Their skips must stay in step with
    // the file layout.
    Stream main, ids;
    if (!main.open(ugridPath) || !ids.open(ugridPath)) {
      UG_MSG(aimContext, "Cannot open file: %s\n", ugridPath.c_str());
      return AIM_IOERR;
    }
    int32_t n[7];
    if (!main.read(n, sizeof n) || !ids.skip(sizeof n))
      return r.fail_io(__LINE__);
    // Kept as long long so that the byte sums below cannot overflow.
    const long long nv = n[0], ntri = n[1], nquad = n[2], ntet = n[3], npyr = n[4], npri = n[5], nhex = n[6];
    for (long long c : {nv, ntri, nquad, ntet, npyr, npri, nhex})
      if (c < 0) {
        UG_MSG(aimContext, "Negative count in %s", ugridPath.c_str());
        return AIM_IOERR;
      }
    // The blocks the counts promise must be in the file before anything is allocated.
    const long long need = nv * 24 + ntri * 16 + nquad * 20 + ntet * 16 + npyr * 20 + npri * 24 + nhex * 32;
    // A vertex takes 24 bytes, a triangle 12 for nodes plus 4 for its ID, a quad 16 plus 4, and a
    // volume element 4 per node. Four vertices, four triangles and one tetrahedron need 96 + 64 +
    // 16 = 176 bytes after the header.
    if (need > main.left) {
      UG_MSG(aimContext, "File %s is shorter than its counts promise", ugridPath.c_str());
      return AIM_IOERR;
    }
    data->vertexCount = static_cast<int>(nv);
    const long long nvol = ntet + npyr + npri + nhex;
    Stream vol;
    // A file that does not open counts as absent; the volume elements then go into unnamed groups
    // with defaultID.
    if (vol.open(volPath)) {
      haveVol = true;
      int32_t counts[2];
      if (!vol.read(counts, sizeof counts))
        return r.fail_io(__LINE__);
      if (counts[0] == 0) {
        UG_MSG(aimContext, "Invalid mapvol file with zero nVolName!");
        return AIM_IOERR;
      }
      // An entry takes at least 13 bytes: 4 for the ID, 8 for the length and 1 for the name's
      // zero.
      if (counts[0] < 0 || counts[0] > vol.left / 13)
        return r.fail_io(__LINE__);
      for (int i = 0; i < counts[0]; ++i) {
        int32_t id = 0;
        int64_t length = 0;
        if (!vol.read(&id, 4) || !vol.read(&length, 8) || length < 1 || length > vol.left)
          return r.fail_io(__LINE__);
        std::string name(static_cast<size_t>(length), '\0');
        // The length includes the zero, which must be the only one: "ab" with its zero and length
        // 3 passes, while "a" followed by two zeros is refused because strlen gives 1 instead of
        // 2.
        if (!vol.read(name.data(), length) || name.back() != '\0' ||
            std::strlen(name.c_str()) != name.size() - 1)
          return r.fail_io(__LINE__);
        name.pop_back();
        volNames.push_back({name, id});
        if (id + 1 > defaultID && id < INT32_MAX)
          defaultID = id + 1;
      }
      // From here vol stands at the first volume ID, where the elements calls for the volume kinds
      // pick it up.
      int32_t elems = 0;
      if (!vol.read(&elems, 4))
        return r.fail_io(__LINE__);
      if (elems != nvol) {
        UG_MSG(aimContext, "Element count missmatch in mapvol file!");
        return AIM_IOERR;
      }
    }
    // The extra byte keeps the request above zero for an empty mesh, so a null result can only
    // mean a lack of memory.
    data->verts = static_cast<aimMeshCoords *>(GX_alloc(static_cast<size_t>(nv) * sizeof(aimMeshCoords) + 1));
    if (!data->verts) {
      UG_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshData->verts",
                static_cast<size_t>(nv), "aimMeshCoords");
      return AIM_NOMEMORY;
    }
    if (!main.read(data->verts, nv * 24) || !ids.skip(nv * 24))
      return r.fail_io(__LINE__);
    // Element numbers are ints in totalElements and UgridRead::next, so the sum has to fit one.
    const long long total = ntri + nquad + nvol;
    if (total > INT32_MAX)
      return r.fail_io(__LINE__);
    data->totalElements = static_cast<int>(total);
    data->elemMap =
        static_cast<aimMeshIndices *>(GX_alloc(static_cast<size_t>(total) * sizeof(aimMeshIndices) + 1));
    if (!data->elemMap) {
      UG_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "meshData->elemMap",
                static_cast<size_t>(total), "aimMeshIndices");
      return AIM_NOMEMORY;
    }
    // Past 12 bytes per triangle and 16 per quad, ids now stands at the first surface ID.
    if (!ids.skip(ntri * 12 + nquad * 16))
      return r.fail_io(__LINE__);
    int s = 0;
    const std::vector<NameID> *bc = haveBc ? &bcNames : nullptr;
    // With volume elements the faces are the boundary and take their IDs and names from the files.
    // Without them the faces are the domain itself, and the boundary names are left for the lines
    // read at the end.
    if (nvol > 0) {
      if ((s = r.elements(main, &ids, bc, defaultID, 3, AIM_TRI, static_cast<int>(ntri))) != 0 ||
          (s = r.elements(main, &ids, bc, defaultID, 4, AIM_QUAD, static_cast<int>(nquad))) != 0)
        return s;
    } else if ((s = r.elements(main, nullptr, nullptr, defaultID, 3, AIM_TRI, static_cast<int>(ntri))) != 0 ||
               (s = r.elements(main, nullptr, nullptr, defaultID, 4, AIM_QUAD, static_cast<int>(nquad))) !=
                   0) {
      return s;
    }
    // main is at the surface IDs, which ids has read or which a 2-D mesh does not use; the volume
    // connectivity starts behind them.
    if (!main.skip((ntri + nquad) * 4))
      return r.fail_io(__LINE__);
    Stream *volIds = haveVol ? &vol : nullptr;
    const std::vector<NameID> *vn = haveVol ? &volNames : nullptr;
    // The order of the kinds is fixed by the file, because main and vol both carry on where the
    // previous call stopped.
    if ((s = r.elements(main, volIds, vn, defaultID, 4, AIM_TET, static_cast<int>(ntet))) != 0 ||
        (s = r.elements(main, volIds, vn, defaultID, 5, AIM_PYRAMID, static_cast<int>(npyr))) != 0 ||
        (s = r.elements(main, volIds, vn, defaultID, 6, AIM_PRISM, static_cast<int>(npri))) != 0 ||
        (s = r.elements(main, volIds, vn, defaultID, 8, AIM_HEX, static_cast<int>(nhex))) != 0)
      return s;
    if (nvol > 0) {
      data->dimension = 3;
      return 0;
    }
    data->dimension = 2;
    int32_t nline = 0;
    if (!main.read(&nline, 4))
      return r.fail_io(__LINE__);
    // A line takes 12 bytes: two nodes and its ID. Both limits are checked before elemMap is
    // enlarged.
    if (nline < 0 || nline > main.left / 12 || total + nline > INT32_MAX)
      return r.fail_io(__LINE__);
    const size_t newTotal = static_cast<size_t>(total + nline);
    // Held apart until it is known to be non-null; on failure data still owns the old array and
    // the cleanup frees it.
    void *grown = GX_reall(data->elemMap, newTotal * sizeof(aimMeshIndices) + 1);
    if (!grown) {
      UG_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_REALL: %s size %zu type %s", "meshData->elemMap", newTotal,
                "aimMeshIndices");
      return AIM_NOMEMORY;
    }
    data->elemMap = static_cast<aimMeshIndices *>(grown);
    data->totalElements = static_cast<int>(newTotal);
    // A line's ID comes right after its nodes, so one pass is enough and the groups grow by one
    // element at a time.
    std::unordered_map<int, int> group;
    for (int i = 0; i < nline; ++i) {
      int32_t line[3];
      if (!main.read(line, sizeof line))
        return r.fail_io(__LINE__);
      if (line[2] < 1) {
        UG_MSG(aimContext, "BC ID must be a positive number: %d!", line[2]);
        return AIM_IOERR;
      }
      if (!r.nodes_ok(line, 2)) {
        UG_MSG(aimContext, "Node number out of range [1, %d]!", data->vertexCount);
        return AIM_IOERR;
      }
      auto it = group.find(line[2]);
      if (it == group.end()) {
        const std::string *name = nullptr;
        if (haveBc && !(name = find_name(bcNames, line[2]))) {
          UG_MSG(aimContext, "Failed to find 'name' for ID %d!", line[2]);
          return AIM_IOERR;
        }
        if ((s = aim_addMeshElemGroup(aimContext, name ? name->c_str() : nullptr, line[2], AIM_LINE, 1, 2,
                                      data)) != 0)
          return s;
        it = group.emplace(line[2], data->nElemGroup - 1).first;
      }
      // Taken only after a group may have been added, since that can move the group array.
      aimMeshElemGroup &eg = data->elemGroups[it->second];
      if ((s = aim_addMeshElem(aimContext, 1, &eg)) != 0)
        return s;
      // aim_addMeshElem has already raised the count, so the new line is the last element: with a
      // count of 3 its nodes go to entries 4 and 5.
      eg.elements[2 * (eg.elementCount - 1)] = line[0];
      eg.elements[2 * (eg.elementCount - 1) + 1] = line[1];
      data->elemMap[r.next][0] = it->second;
      data->elemMap[r.next][1] = eg.elementCount - 1;
      ++r.next;
    }
    return 0;
  }();
  if (status != 0) {
    (void)aim_freeMeshData(data); // not null: cannot fail
    GX_free(data);
    return status;
  }
  // The pair sees the mesh only once it is complete.
  pair->meshData = data;
  return 0;
}

} // extern "C"
