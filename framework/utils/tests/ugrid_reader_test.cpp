// The binary UGRID reader on fixtures written here: volume and 2-D meshes,
// with and without their ".mapbc" and ".mapvol" companions, and damaged files.
#include "aim_test_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Builds the bytes of a ".lb8.ugrid" file.
struct Ugrid {
  // The header integers in file order: nodes, triangles, quadrilaterals, tetrahedra, pyramids,
  // prisms, hexahedra. They are not derived from the vectors below, so a damaged fixture can
  // contradict its own body; a good one must keep them in step, as counts[1] = 3 needs 9 entries
  // in tris.
  std::vector<int32_t> counts = std::vector<int32_t>(7, 0);
  std::vector<double> xyz;
  // Node numbers start at 1. surfIds holds one ID per boundary face, the triangles first and then
  // the quadrilaterals.
  std::vector<int32_t> tris, quads, surfIds, tets, pyrs, prisms, hexes;
  std::vector<int32_t> lines; // 2-D: node, node, id per line

  std::string bytes() const
  {
    std::string out;
    auto put = [&out](const auto &v) {
      out.append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(v[0]));
    };
    put(counts);
    put(xyz);
    put(tris);
    put(quads);
    put(surfIds);
    put(tets);
    put(pyrs);
    put(prisms);
    put(hexes);
    // The line section exists only without volume elements. Its count is written even when lines
    // is empty, so such a file still ends with a zero.
    if (counts[3] + counts[4] + counts[5] + counts[6] == 0) {
      const int32_t n = static_cast<int32_t>(lines.size() / 3);
      out.append(reinterpret_cast<const char *>(&n), 4);
      put(lines);
    }
    return out;
  }
};

// Two tetrahedra and a pyramid on 6 nodes, boundary triangles with IDs 3, 3, 1
// and one quadrilateral with ID 1.
Ugrid volume()
{
  Ugrid u;
  u.counts = {6, 3, 1, 2, 1, 0, 0};
  // Coordinate c of node k, both from 0, is 0.5 * (3k + c), so each value tells its place: z of
  // the last node is 0.5 * 17 = 8.5.
  for (int i = 0; i < 18; ++i)
    u.xyz.push_back(0.5 * i);
  u.tris = {1, 2, 3, 1, 3, 4, 2, 3, 5};
  u.quads = {1, 2, 5, 6};
  u.surfIds = {3, 3, 1, 1};
  u.tets = {1, 2, 3, 4, 2, 3, 4, 5};
  u.pyrs = {1, 2, 5, 6, 3};
  return u;
}

// Layout: number of names, a zero, then ID, 8-byte length and characters for each name; last the
// element count and one ID per volume element. The two lists are independent, so they can be made
// to disagree.
std::string mapvol(const std::vector<std::pair<int, std::string>> &names, const std::vector<int32_t> &ids)
{
  std::string out;
  auto i32 = [&out](int32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
  i32(static_cast<int32_t>(names.size()));
  i32(0);
  for (const auto &[id, name] : names) {
    i32(id);
    // The length includes the terminating null: "fluid" is stored as 6.
    const int64_t n = static_cast<int64_t>(name.size()) + 1;
    out.append(reinterpret_cast<const char *>(&n), 8);
    out.append(name.c_str(), name.size() + 1);
  }
  i32(static_cast<int32_t>(ids.size()));
  out.append(reinterpret_cast<const char *>(ids.data()), ids.size() * 4);
  return out;
}

struct Reader {
  TestHost h;
  std::string base;
  aimMeshRef ref;
  aimMeshPair pair{nullptr, &ref};
  // h must stay declared before base, which is built from its root directory; it is then also
  // destroyed last, after drop() has run.
  Reader() : base(h.root() + "/grid")
  {
    EXPECT_EQ(aim_initMeshRef(&ref, 0), 0);
    ref.fileName = GX_strdup(base.c_str());
  }
  ~Reader()
  {
    drop();
    EXPECT_EQ(aim_freeMeshRef(&ref), 0);
  }
  // Releases the contents first and then the structure itself. After a refused read the pointer is
  // null, and aim_freeMeshData is expected to accept that.
  void drop()
  {
    EXPECT_EQ(aim_freeMeshData(pair.meshData), 0);
    GX_free(pair.meshData);
    pair.meshData = nullptr;
  }
  void write(const char *suffix, const std::string &bytes) const
  {
    // The stream is a temporary, so the file is flushed and closed before the next read opens it.
    std::ofstream(base + suffix, std::ios::binary | std::ios::trunc) << bytes;
  }
  void remove(const char *suffix) const { std::filesystem::remove(base + suffix); }
  int read() { return aim_readBinaryUgrid(h.a, &pair); }
  std::string errors() { return TestHost::printed(h.a); }
};

struct Group {
  std::string name;
  int id, topology, count;
  bool operator==(const Group &) const = default;
};

std::vector<Group> groups(const aimMeshData *m)
{
  std::vector<Group> out;
  for (int g = 0; g < m->nElemGroup; ++g) {
    const aimMeshElemGroup &e = m->elemGroups[g];
    // A null name becomes "-", since a std::string cannot be built from a null pointer.
    out.push_back({e.groupName ? e.groupName : "-", e.id, e.topology, e.elementCount});
  }
  return out;
}

TEST(UgridReader, VolumeMeshWithAndWithoutCompanions)
{
  Reader r;
  r.write(".lb8.ugrid", volume().bytes());
  ASSERT_EQ(r.read(), 0);
  const aimMeshData *m = r.pair.meshData;
  EXPECT_EQ(m->dimension, 3);
  EXPECT_EQ(m->vertexCount, 6);
  EXPECT_EQ(m->verts[5][2], 8.5);
  EXPECT_EQ(m->totalElements, 7);
  // No names; the volume groups take the default ID (largest boundary ID + 1 = 1 without ".mapbc").
  EXPECT_EQ(groups(m), (std::vector<Group>{{"-", 3, AIM_TRI, 2},
                                           {"-", 1, AIM_TRI, 1},
                                           {"-", 1, AIM_QUAD, 1},
                                           {"-", 1, AIM_TET, 2},
                                           {"-", 1, AIM_PYRAMID, 1}}));
  // Element map in reading order: triangles 3, 3, 1 -> groups 0, 0, 1.
  EXPECT_EQ(m->elemMap[2][0], 1);
  // The second entry is the place within the group, from 0: the third triangle is the first of
  // group 1, the second triangle the second of group 0.
  EXPECT_EQ(m->elemMap[2][1], 0);
  EXPECT_EQ(m->elemMap[1][1], 1);
  EXPECT_EQ(std::vector<int>(m->elemGroups[4].elements, m->elemGroups[4].elements + 5),
            (std::vector<int>{1, 2, 5, 6, 3}));

  r.write(".mapbc", "2\n1 5000 wall\n3 3000 farfield\n");
  // One ID per volume element in reading order: 7 and 9 split the two tetrahedra into two groups,
  // and the last 7 goes to the pyramid, which keeps a group of its own because its topology
  // differs.
  r.write(".mapvol", mapvol({{7, "fluid"}, {9, "solid"}}, {7, 9, 7}));
  ASSERT_EQ(r.read(), 0);
  EXPECT_EQ(groups(r.pair.meshData), (std::vector<Group>{{"farfield", 3, AIM_TRI, 2},
                                                         {"wall", 1, AIM_TRI, 1},
                                                         {"wall", 1, AIM_QUAD, 1},
                                                         {"fluid", 7, AIM_TET, 1},
                                                         {"solid", 9, AIM_TET, 1},
                                                         {"fluid", 7, AIM_PYRAMID, 1}}));
  // ".mapvol" one element short; ".mapbc" without ID 3; the two-field ".mapbc"
  // of the boundary-list writer is another format.
  struct Bad {
    const char *mapbc;
    std::string mapvol;
    const char *message;
  };
  const Bad bad[] = {
      {"2\n1 0 wall\n3 0 far\n", mapvol({{7, "fluid"}}, {7, 7}), "Element count missmatch in mapvol file!"},
      {"1\n1 0 wall\n", mapvol({{7, "fluid"}}, {7, 7, 7}), "Failed to find 'name' for ID 3!"},
      {"2\n1 99\n3 99\n", mapvol({{7, "fluid"}}, {7, 7, 7}), "Failed to read"},
      {"2\n1 0 wall\n3 0 far\n", mapvol({}, {}), "Invalid mapvol file with zero nVolName!"},
      {"2\n1 0 wall\n3 0 far\n", mapvol({{7, "fluid"}}, {7, 0, 7}), "ID must be a positive number: 0!"},
  };
  for (const Bad &b : bad) {
    r.write(".mapbc", b.mapbc);
    r.write(".mapvol", b.mapvol);
    EXPECT_EQ(r.read(), AIM_IOERR) << b.message;
    // The mesh of the last good read must be gone too, not left behind as if it belonged to the
    // refused files.
    EXPECT_EQ(r.pair.meshData, nullptr);
    EXPECT_NE(r.errors().find(b.message), std::string::npos) << b.message;
  }
  // A 5000-character name is read 1023 characters at a time and refused.
  r.write(".mapbc", "2\n1 0 " + std::string(5000, 'n') + "\n3 0 far\n");
  // The ".mapvol" left by the last bad case holds an ID of 0 and would cause a refusal by itself,
  // hiding whether the long name does.
  r.remove(".mapvol");
  EXPECT_EQ(r.read(), AIM_IOERR);
  r.errors();
}

TEST(UgridReader, TwoDimensionalLinesAndSurfaceIdZero)
{
  Reader r;
  Ugrid u;
  u.counts = {4, 2, 0, 0, 0, 0, 0};
  u.xyz.assign(12, 1.0);
  u.tris = {1, 2, 3, 1, 3, 4};
  u.surfIds = {1, 1};
  // Triples of node, node, ID: two lines with ID 2, then one with 1 and one with 5. The line with
  // ID 1 does not join the triangles of ID 1.
  u.lines = {1, 2, 2, 2, 3, 2, 3, 4, 1, 4, 1, 5};
  r.write(".lb8.ugrid", u.bytes());
  ASSERT_EQ(r.read(), 0);
  const aimMeshData *m = r.pair.meshData;
  EXPECT_EQ(m->dimension, 2);
  EXPECT_EQ(m->totalElements, 6);
  EXPECT_EQ(groups(m),
            (std::vector<Group>{
                {"-", 1, AIM_TRI, 2}, {"-", 2, AIM_LINE, 2}, {"-", 1, AIM_LINE, 1}, {"-", 5, AIM_LINE, 1}}));
  EXPECT_EQ(m->elemMap[5][0], 3);

  // Entry 8 is the ID of the third line (3 * 2 + 2).
  u.lines[8] = 0;
  r.write(".lb8.ugrid", u.bytes());
  EXPECT_EQ(r.read(), AIM_IOERR);
  EXPECT_NE(r.errors().find("BC ID must be a positive number: 0!"), std::string::npos);
  Ugrid v = volume();
  v.surfIds[1] = 0;
  r.write(".lb8.ugrid", v.bytes());
  EXPECT_EQ(r.read(), AIM_IOERR);
  EXPECT_NE(r.errors().find("ID must be a positive number: 0!"), std::string::npos);
}

TEST(UgridReader, DamagedFilesAreRefusedWithoutCrashOrLeak)
{
  Reader r;
  // Header of three integers: three outputs filled, then -332.
  const int32_t three[3] = {6, 3, 1};
  r.write(".lb8.ugrid", std::string(reinterpret_cast<const char *>(three), 12));
  // The -1 marks show which outputs the call has written.
  int n[7] = {-1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(aim_readBinaryUgridHeader(r.h.a, &r.ref, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]),
            AIM_IOERR);
  EXPECT_EQ((std::vector<int>(n, n + 7)), (std::vector<int>{6, 3, 1, -1, -1, -1, -1}));

  // Cut at every 4-byte boundary.
  const std::string good = volume().bytes();
  // The file has 292 bytes, so the cuts run from the empty file to 288 bytes, where only the last
  // pyramid node is missing.
  for (size_t cut = 0; cut < good.size(); cut += 4) {
    r.write(".lb8.ugrid", good.substr(0, cut));
    EXPECT_EQ(r.read(), AIM_IOERR) << cut;
    EXPECT_EQ(r.pair.meshData, nullptr);
  }
  r.errors();
  // 2^31 - 1 nodes in a 100-byte file: refused before allocating.
  Ugrid huge;
  huge.counts = {INT32_MAX, 0, 0, 1, 0, 0, 0};
  std::string bytes = huge.bytes();
  // bytes() gives just the 28-byte header here, as one tetrahedron is announced and no line
  // section follows; zeros fill the rest.
  bytes.resize(100, '\0');
  r.write(".lb8.ugrid", bytes);
  EXPECT_EQ(r.read(), AIM_IOERR);
  // Negative counts and node numbers 0 or vertexCount + 1.
  for (int32_t node : {0, 7}) {
    Ugrid u = volume();
    // Entry 5 is the second node of the second tetrahedron; valid numbers are 1 to 6.
    u.tets[5] = node;
    r.write(".lb8.ugrid", u.bytes());
    EXPECT_EQ(r.read(), AIM_IOERR) << node;
  }
  Ugrid neg = volume();
  neg.counts[2] = -1;
  r.write(".lb8.ugrid", neg.bytes());
  EXPECT_EQ(r.read(), AIM_IOERR);
  r.errors();
  // An ID of 2^31 - 1 costs no memory.
  Ugrid big = volume();
  big.surfIds = {INT32_MAX, 3, 1, 1};
  r.write(".lb8.ugrid", big.bytes());
  ASSERT_EQ(r.read(), 0);
  EXPECT_EQ(r.pair.meshData->elemGroups[0].id, INT32_MAX);
  // A path of 1024 characters or more is refused, never cut.
  GX_free(r.ref.fileName);
  // The name alone is below the limit; the 10 characters of ".lb8.ugrid" bring it to 1030.
  r.ref.fileName = GX_strdup(std::string(1020, 'p').c_str());
  EXPECT_EQ(r.read(), AIM_IOERR);
  EXPECT_EQ(r.pair.meshData, nullptr);
  r.errors();
}

} // namespace
