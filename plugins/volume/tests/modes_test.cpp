// The Multiple_Mesh layouts through the host: each body meshed alone and
// appended (MultiDomain), each body its own grid files (MultiFile), and
// bodies sharing a face meshed as zones and joined (SingleDomain).
#include "molv3aim_runs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>

namespace
{

// ".mapvol": int32 n twice, per body int32 b, int64 length + 1, the name
// and a NUL, then int32 count and the IDs.
struct ModesMapvol {
  std::int32_t nbody = 0, again = 0;
  std::vector<std::string> names;
  std::vector<std::int32_t> ids;
  bool read(const std::string &path)
  {
    const std::string s = molv3_runs_slurp(path);
    size_t at = 0;
    auto take = [&](void *to, size_t bytes) {
      if (at + bytes > s.size())
        return false;
      std::memcpy(to, s.data() + at, bytes);
      at += bytes;
      return true;
    };
    if (!take(&nbody, 4) || !take(&again, 4))
      return false;
    for (std::int32_t b = 1; b <= nbody; ++b) {
      std::int32_t id = 0;
      std::int64_t len = 0;
      if (!take(&id, 4) || id != b || !take(&len, 8) || len < 1 || at + len > s.size() ||
          s[at + len - 1] != '\0')
        return false;
      names.emplace_back(s.data() + at);
      at += static_cast<size_t>(len);
    }
    std::int32_t count = 0;
    if (!take(&count, 4) || count < 0)
      return false;
    ids.resize(static_cast<size_t>(count));
    return take(ids.data(), 4 * ids.size()) && at == s.size();
  }
};

TEST(VolModes, MultiDomainMeshesEachSolidInsideAndAppendsThem)
{
  Molv3Runs r;
  r.start({r.h.box(0, 0, 0, 1, 1, 1), r.h.box(3, 0, 0, 2, 1, 1)}, {"first", "second"});
  r.h.set_text("Multiple_Mesh", "multidomain");
  ASSERT_EQ(r.run(), 0) << r.printed << r.errorText;
  EXPECT_NE(r.printed.find("Getting volume mesh for body 1 (of 2)\n"), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("Getting volume mesh for body 2 (of 2)\n"), std::string::npos);
  const std::string base = r.h.vol_dir() + "/samples";
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(base + ".lb8.ugrid"));
  molv3_runs_judge(g, 1.0 + 2.0);
  EXPECT_EQ(molv3_runs_slurp(base + ".mapbc"), "2\n1 0 first\n2 0 second\n");

  // One node count per body, adding up to the grid's.
  std::istringstream counts(molv3_runs_slurp(base + ".txt"));
  int n1 = 0, n2 = 0;
  ASSERT_TRUE(counts >> n1 >> n2);
  EXPECT_EQ(n1 + n2, g.n[0]);
  // Each element's body, in the grid file's order: body 2's elements use
  // only its own nodes (those after body 1's), and the volumes per body are
  // the solids'.
  ModesMapvol mapvol;
  ASSERT_TRUE(mapvol.read(base + ".mapvol"));
  EXPECT_EQ(mapvol.nbody, 2);
  EXPECT_EQ(mapvol.again, 2);
  EXPECT_EQ(mapvol.names, (std::vector<std::string>{"Volume_1", "Volume_2"}));
  ASSERT_EQ(static_cast<std::int32_t>(mapvol.ids.size()), g.cells());
  // The grid file carries the same IDs.
  ASSERT_EQ(g.volId.size(), mapvol.ids.size() + 1);
  EXPECT_TRUE(std::equal(mapvol.ids.begin(), mapvol.ids.end(), g.volId.begin() + 1));
  double volume[3] = {};
  for (std::int32_t e = 1; e <= g.n[3]; ++e) {
    const std::int32_t body = mapvol.ids[static_cast<size_t>(e - 1)];
    ASSERT_TRUE(body == 1 || body == 2) << e;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(g.tet[4 * static_cast<size_t>(e) + k] > n1, body == 2) << e;
    const INT_ *t = &g.tet[4 * static_cast<size_t>(e)];
    volume[body] += volume_oracle::ora_vol6(
                        volume_oracle::ora_pt(g.x.data(), t[0]), volume_oracle::ora_pt(g.x.data(), t[1]),
                        volume_oracle::ora_pt(g.x.data(), t[2]), volume_oracle::ora_pt(g.x.data(), t[3])) /
                    6.0;
  }
  EXPECT_NEAR(volume[1], 1.0, 1e-9);
  EXPECT_NEAR(volume[2], 2.0, 1e-9);

  // Counts from the grid file; both bodies' tessellations map their
  // vertices onto the grid's nodes.
  EXPECT_EQ(r.count(outNumberOfNode), g.n[0]);
  EXPECT_EQ(r.count(outNumberOfElement), g.cells());
  EXPECT_EQ(r.count(outNumberOfTet), g.n[3]);
  int nref = 0;
  const aimMeshRef *refs = r.refs(&nref);
  ASSERT_EQ(nref, 1);
  EXPECT_EQ(refs[0].mapCount, 2);
  EXPECT_GT(molv3_runs_check_maps(refs[0], g), 0);
  for (const char *eto : {"/molv3_0.eto", "/molv3_1.eto"})
    EXPECT_TRUE(std::filesystem::exists(r.h.vol_dir() + eto)) << eto;
}

TEST(VolModes, MultiFileWritesAGridPerBodyWithItsOwnVertexMaps)
{
  Molv3Runs r;
  r.start({r.h.box(0, 0, 0, 1, 1, 1), r.h.box(3, 0, 0, 1, 2, 1)}, {"first", "second"});
  r.h.set_text("Multiple_Mesh", "MultiFile");
  ASSERT_EQ(r.run(), 0) << r.printed << r.errorText;
  EXPECT_NE(r.printed.find("Volume mesh for body 2 (of 2):\n"), std::string::npos) << r.printed;
  int nref = 0;
  const aimMeshRef *refs = r.refs(&nref);
  ASSERT_EQ(nref, 2);
  int nodes = 0;
  const double volumes[] = {1.0, 2.0};
  // Group numbers go on from one file to the next.
  const char *const mapbc[] = {"1\n1 0 first\n", "1\n2 0 second\n"};
  for (int i = 0; i < 2; ++i) {
    const std::string base = r.h.vol_dir() + "/samples_" + std::to_string(i);
    EXPECT_EQ(refs[i].fileName, base);
    Molv3Ugrid g;
    ASSERT_TRUE(g.read(base + ".lb8.ugrid")) << i;
    molv3_runs_judge(g, volumes[i]);
    EXPECT_EQ(molv3_runs_slurp(base + ".mapbc"), mapbc[i]);
    EXPECT_FALSE(std::filesystem::exists(base + ".mapvol"));
    ASSERT_EQ(refs[i].mapCount, 1);
    // Each file numbers its nodes from 1.
    EXPECT_GT(molv3_runs_check_maps(refs[i], g), 0);
    nodes += g.n[0];
  }
  EXPECT_EQ(r.count(outNumberOfNode), nodes);
}

// Two unit boxes side by side: the surface mesher makes a zone of each,
// the volume run meshes both and joins them along the shared face.
struct ModesShared {
  Molv3Runs r;
  Molv3Ugrid g;
  void run(const char *options)
  {
    r.start({r.h.box(0, 0, 0, 1, 1, 1), r.h.box(1, 0, 0, 1, 1, 1)}, {"left", "right"});
    if (options)
      r.h.set_text("Mesh_Gen_Input_String", options);
    ASSERT_EQ(r.run(), 0) << r.printed << r.errorText;
    ASSERT_TRUE(g.read(r.h.vol_dir() + "/samples.lb8.ugrid"));
  }
  // Faces on the plane x = 1.
  int shared_faces() const
  {
    int n = 0;
    for (std::int32_t j = 1; j <= g.n[1]; ++j) {
      bool on = true;
      for (int k = 0; k < 3; ++k)
        on =
            on && std::abs(g.x[3 * static_cast<size_t>(g.tri[3 * static_cast<size_t>(j) + k])] - 1.0) < 1e-12;
      n += on;
    }
    return n;
  }
};

TEST(VolModes, TwoBoxesSharingAFaceJoinIntoOneGrid)
{
  ModesShared s;
  s.run(nullptr);
  // Shared nodes are one: the grid is valid as one domain whose boundary is
  // the outside of both boxes, the shared face dropped.
  molv3_runs_judge(s.g, 2.0);
  EXPECT_EQ(volume_oracle::duplicate_nodes(s.g.grid()), 0);
  EXPECT_EQ(s.shared_faces(), 0);
  EXPECT_NE(s.r.printed.find("the faces of vornGroup 'left', 'right' between zones became interior"),
            std::string::npos)
      << s.r.printed;
  // Zones recorded per element.
  ModesMapvol mapvol;
  ASSERT_TRUE(mapvol.read(s.r.h.vol_dir() + "/samples.mapvol"));
  ASSERT_EQ(static_cast<std::int32_t>(mapvol.ids.size()), s.g.cells());
  EXPECT_NE(std::find(mapvol.ids.begin(), mapvol.ids.end(), 1), mapvol.ids.end());
  EXPECT_NE(std::find(mapvol.ids.begin(), mapvol.ids.end(), 2), mapvol.ids.end());
  int nref = 0;
  const aimMeshRef *refs = s.r.refs(&nref);
  ASSERT_EQ(nref, 1);
  EXPECT_GT(molv3_runs_check_maps(refs[0], s.g), 0);
}

TEST(VolModes, TwoBoxesSharingAFaceKeepItOnceAsTransparentWithMergeTwo)
{
  ModesShared s;
  s.run("merge_vol_mesh=2");
  EXPECT_EQ(s.r.printed.find("became interior"), std::string::npos) << s.r.printed;
  EXPECT_EQ(volume_oracle::duplicate_nodes(s.g.grid()), 0);
  EXPECT_NEAR(volume_oracle::grid_volume(s.g.grid()), 2.0, 1e-9);
  EXPECT_EQ(volume_oracle::nonpositive_elements(s.g.grid()), 0);
  // Kept once: no two boundary triangles on the same three nodes.
  EXPECT_GT(s.shared_faces(), 0);
  std::set<std::array<INT_, 3>> seen;
  for (std::int32_t j = 1; j <= s.g.n[1]; ++j) {
    std::array<INT_, 3> t{s.g.tri[3 * static_cast<size_t>(j)], s.g.tri[3 * static_cast<size_t>(j) + 1],
                          s.g.tri[3 * static_cast<size_t>(j) + 2]};
    std::sort(t.begin(), t.end());
    EXPECT_TRUE(seen.insert(t).second) << j;
  }
}

// Cubes that share faces, inside a far-field box: each cube is a zone, and
// the far-field zone fills the box around their union only. The grid is
// valid as one domain whose boundary is the box, every element's volume
// counted once, each zone's elements filling exactly its own space.
TEST(VolModes, ZonesInsideAFarFieldBoxAreFilledOnce)
{
  struct Case {
    const char *what;
    std::vector<std::array<double, 6>> boxes; // origin, size; the far field is the largest
    std::vector<double> zoneVolumes;          // by zone number, from 1
    const char *merged;                       // the groups whose faces became interior
  };
  const Case cases[] = {
      {"two cubes sharing a face",
       {{0, 0, 0, 1, 1, 1}, {-2, -2, -2, 5, 5, 5}, {1, 0, 0, 1, 1, 1}},
       {1, 123, 1},
       "'g1', 'g3'"},
      {"the box first, a cube and a block in a row",
       {{-1, -1, -1, 5, 3, 3}, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 2, 1, 1}},
       {45 - 3, 1, 2},
       "'g2', 'g3'"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Molv3Runs r;
    std::vector<ego> bodies;
    std::vector<std::string> groups;
    for (const auto &b : k.boxes) {
      bodies.push_back(r.h.box(b[0], b[1], b[2], b[3], b[4], b[5]));
      groups.push_back("g" + std::to_string(groups.size() + 1));
    }
    r.start(bodies, groups);
    ASSERT_EQ(r.run(), 0) << r.printed << r.errorText;
    // The bodies' walls are gone from the boundary: said, with the way to
    // keep them.
    EXPECT_NE(r.printed.find(std::string("molv3AIM: merge_vol_mesh = 3 joins the zones into one region: the "
                                         "faces of vornGroup ") +
                             k.merged + " between zones became interior"),
              std::string::npos)
        << r.printed;
    EXPECT_NE(r.printed.find("to keep them give merge_vol_mesh=2 in Mesh_Gen_Input_String"),
              std::string::npos);
    Molv3Ugrid g;
    ASSERT_TRUE(g.read(r.h.vol_dir() + "/samples.lb8.ugrid"));
    double total = 0.0;
    for (double v : k.zoneVolumes)
      total += v;
    molv3_runs_judge(g, total);
    EXPECT_EQ(volume_oracle::duplicate_nodes(g.grid()), 0);
    ModesMapvol mapvol;
    ASSERT_TRUE(mapvol.read(r.h.vol_dir() + "/samples.mapvol"));
    ASSERT_EQ(static_cast<std::int32_t>(mapvol.ids.size()), g.cells());
    std::vector<double> volume(k.zoneVolumes.size() + 1, 0.0);
    for (std::int32_t e = 1; e <= g.n[3]; ++e) {
      const std::int32_t zone = mapvol.ids[static_cast<size_t>(e - 1)];
      ASSERT_TRUE(zone >= 1 && zone <= static_cast<std::int32_t>(k.zoneVolumes.size())) << e;
      const INT_ *t = &g.tet[4 * static_cast<size_t>(e)];
      volume[static_cast<size_t>(zone)] += volume_oracle::ora_vol6(volume_oracle::ora_pt(g.x.data(), t[0]),
                                                                   volume_oracle::ora_pt(g.x.data(), t[1]),
                                                                   volume_oracle::ora_pt(g.x.data(), t[2]),
                                                                   volume_oracle::ora_pt(g.x.data(), t[3])) /
                                           6.0;
    }
    for (size_t z = 0; z < k.zoneVolumes.size(); ++z)
      EXPECT_NEAR(volume[z + 1], k.zoneVolumes[z], 1e-9) << "zone " << z + 1;
    int nref = 0;
    const aimMeshRef *refs = r.refs(&nref);
    ASSERT_EQ(nref, 1);
    EXPECT_GT(molv3_runs_check_maps(refs[0], g), 0);
  }
}

TEST(VolModes, FacesOfEachBodyCarryThatBodysGroup)
{
  // A unit box in a far-field box: every boundary triangle on the unit
  // cube is in group "box", every other one in "farfield".
  Molv3Runs r;
  r.start({r.h.box(0, 0, 0, 1, 1, 1), r.h.box(-1, -1, -1, 3, 3, 3)}, {"box", "farfield"});
  ASSERT_EQ(r.run(), 0) << r.printed << r.errorText;
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(r.h.vol_dir() + "/samples.lb8.ugrid"));
  ASSERT_EQ(molv3_runs_slurp(r.h.vol_dir() + "/samples.mapbc"), "2\n1 0 box\n2 0 farfield\n");
  int inner = 0;
  for (std::int32_t j = 1; j <= g.n[1]; ++j) {
    bool onCube = true;
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) {
        const double v = g.x[3 * static_cast<size_t>(g.tri[3 * static_cast<size_t>(j) + k]) + c];
        onCube = onCube && v > -0.5 && v < 1.5;
      }
    inner += onCube;
    EXPECT_EQ(g.id[static_cast<size_t>(j)], onCube ? 1 : 2) << j;
  }
  EXPECT_GT(inner, 0);
}

} // namespace
