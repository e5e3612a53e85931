// The CAD samples' volume as the main command meshes it: vorn_host on the
// problem file "volume.json" that the demonstration molv4_cad_samples writes
// (the three STEP samples in a far-field box, "surf" meshing their surfaces
// for "vol"), only the surface analysis' Mesh_Length_Factor raised so that a
// sanitizer build meshes it in seconds. The demonstration's test leaves the
// files in its work folder; CTest runs it first (a fixture).
//
// Checked: the printed counts against the grid file and python3-meshio; the
// grid by the volume oracle; the boundary against the ".eto" tessellations
// the run saves (loaded here onto the same bodies): the same triangles, each
// with its body's group, every vertex on the grid node its map names; the
// ".mapbc"; the grid byte for byte on a second run and on one whose surfaces
// are meshed by two worker processes. MultiDomain meshes each sample's
// inside.
#include "molv3aim_host.h"
#include "molv3aim_runs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace
{

// About 1e5 tetrahedra (the main command's factor 1 gives about 7e5). At 3.5
// the surface analysis refuses the sphere-cylinder's coarse faces (their
// area off by more than it allows).
const char *const samples_factor = "\"Mesh_Length_Factor\": 3.0, ";

const char *const samples_steps[3] = {"box_hole.step", "sphere_cylinder.step", "wing.step"};
const char *const samples_groups[4] = {"box", "sphere_cylinder", "wing", "farfield"};

std::string samples_dir()
{
  return MOLV3AIM_SAMPLES_DIR;
}

// The demonstration's volume.json with `inputs` (JSON members, each followed
// by ", ") put first among the surface analysis' inputs; empty (with a
// failure) when the file is missing or not as the demonstration writes it.
std::string samples_problem(const std::string &inputs)
{
  const std::string text = molv3_runs_slurp(samples_dir() + "/volume.json");
  const std::string anchor = R"("aim": "molv4AIM", "inputs": {)";
  const size_t at = text.find(anchor);
  if (at == std::string::npos || text.find(anchor, at + 1) != std::string::npos) {
    ADD_FAILURE() << samples_dir() << "/volume.json is missing or has no single surface analysis (the test "
                  << "molv4_cad_samples writes it; CTest runs it first):\n"
                  << text;
    return {};
  }
  return text.substr(0, at + anchor.size()) + inputs + text.substr(at + anchor.size());
}

// A finished vorn_host run: its exit status, what it printed and its
// analysis directory (with a final "/").
struct SamplesRun {
  int status = -1;
  std::string out, vol;
};

// Runs the problem with the analysis root `root` (a folder of dir when
// empty), the problem file in dir.
SamplesRun samples_run(const ScratchDir &dir, const std::string &name, const std::string &problem,
                       std::string root = {})
{
  SamplesRun r;
  if (problem.empty())
    return r;
  if (root.empty())
    root = dir.file(name);
  const std::string path = dir.file(name + ".json");
  std::ofstream(path) << problem;
  r.status = molv3_host_run(dir, path, root, r.out);
  r.vol = root + "/vol/";
  return r;
}

// The analysis root of the main command's run, kept after its test for the
// tests that compare their grids with its grid (the fixture
// molv3aim_samples_grid).
std::string samples_main_root()
{
  return std::string(MOLV3AIM_ZIR_ROOT) + "/test-work/molv3aim/samples_main";
}

// The main run's grid file, with a failure when it is missing.
std::string samples_main_grid()
{
  const std::string path = samples_main_root() + "/vol/samples.lb8.ugrid";
  const std::string grid = molv3_runs_slurp(path);
  if (grid.empty())
    ADD_FAILURE() << path << " is missing: VolSamples.MainCommandRunIsValidAndPrintsItsGridsCounts writes it "
                  << "(CTest runs it first)";
  return grid;
}

// The samples' bodies in a kernel context of the test's own (the far-field
// box too when asked, from volume.json's numbers), and the tessellations the
// run saved loaded onto them with the grid node of every vertex.
struct SamplesBodies {
  ego context = nullptr;
  std::vector<ego> bodies, tess;
  std::vector<std::vector<std::int32_t>> maps; // per global vertex, its grid node
  int vertices = 0;                            // face vertices of all tessellations
  SamplesBodies() { EXPECT_EQ(GX_open(&context), 0); }
  ~SamplesBodies()
  {
    if (context)
      (void)GX_close(context); // deletes the bodies, models and tessellations
  }
  SamplesBodies(const SamplesBodies &) = delete;
  SamplesBodies &operator=(const SamplesBodies &) = delete;

  void load(bool farfield)
  {
    for (const char *file : samples_steps) {
      const std::string path = samples_dir() + "/" + file;
      ego model = nullptr, geom = nullptr, *children = nullptr;
      int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
      double limits[4];
      ASSERT_EQ(GX_loadModel(context, 0, path.c_str(), &model), 0) << path;
      ASSERT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses), 0);
      ASSERT_EQ(nchild, 1) << path;
      bodies.push_back(children[0]);
    }
    if (!farfield)
      return;
    const std::string text = molv3_runs_slurp(samples_dir() + "/volume.json");
    double data[6] = {};
    for (int k = 0; k < 2; ++k) {
      const size_t at = text.find(k == 0 ? "\"origin\": [" : "\"size\": [");
      ASSERT_NE(at, std::string::npos);
      const char *p = text.c_str() + text.find('[', at) + 1;
      for (int i = 0; i < 3; ++i) {
        char *end = nullptr;
        data[3 * k + i] = std::strtod(p, &end);
        ASSERT_NE(end, p);
        p = end + (*end == ',' ? 1 : 0);
      }
    }
    ego box = nullptr;
    ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &box), 0);
    bodies.push_back(box);
  }

  // "molv3_<i>.eto" of dir for every body; `offsets[i]` added to body i's
  // nodes (MultiDomain: the nodes of the bodies before it).
  void load_tessellations(const std::string &dir, const std::vector<std::int32_t> &offsets)
  {
    for (size_t i = 0; i < bodies.size(); ++i) {
      const std::string path = dir + "molv3_" + std::to_string(i) + ".eto";
      ego t = nullptr;
      ASSERT_EQ(GX_loadTess(bodies[i], path.c_str(), &t), 0) << path;
      ego body = nullptr;
      int state = 0, npts = 0, nface = 0;
      ASSERT_GE(GX_statusTessBody(t, &body, &state, &npts), 0);
      ASSERT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
      std::vector<std::int32_t> map(static_cast<size_t>(npts), 0);
      for (int f = 1; f <= nface; ++f) {
        const std::string name = "face_node_map_" + std::to_string(f);
        int atype = 0, len = 0, nv = 0, nt = 0;
        const int *ints = nullptr, *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
        const double *reals = nullptr, *xyz = nullptr, *uv = nullptr;
        const char *str = nullptr;
        ASSERT_EQ(GX_attributeRet(t, name.c_str(), &atype, &len, &ints, &reals, &str), 0)
            << path << " " << name;
        ASSERT_EQ(atype, GX_ATTRINT);
        ASSERT_EQ(GX_getTessFace(t, f, &nv, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
        ASSERT_EQ(len, nv) << path << " face " << f;
        for (int k = 1; k <= nv; ++k) {
          int global = 0;
          ASSERT_EQ(GX_localToGlobal(t, f, k, &global), 0);
          EXPECT_GT(ints[k - 1], 0) << path << " face " << f << " vertex " << k << " has no grid node";
          map[static_cast<size_t>(global - 1)] = ints[k - 1] + offsets[i];
        }
        vertices += nv;
      }
      tess.push_back(t); // with its map, once whole
      maps.push_back(std::move(map));
    }
  }

  // The tessellations as a mesh reference's maps, checked against grid g:
  // the vertices found on the nodes their maps name.
  int check_maps(const Molv3Ugrid &g)
  {
    std::vector<aimMeshTessMap> e;
    for (size_t i = 0; i < tess.size(); ++i)
      e.push_back({tess[i], maps[i].data()});
    aimMeshRef ref{};
    ref.mapCount = static_cast<int32_t>(e.size());
    ref.maps = e.data();
    return molv3_runs_check_maps(ref, g);
  }

  // Every triangle of every tessellation as grid nodes, in the tessellation's
  // order, its body's index (1-based) as ID.
  void triangles(std::vector<INT_> &tri, std::vector<INT_> &id)
  {
    tri.assign(3, 0);
    id.assign(1, 0);
    for (size_t i = 0; i < tess.size(); ++i) {
      int nface = 0;
      ego body = nullptr;
      int state = 0, npts = 0;
      ASSERT_GE(GX_statusTessBody(tess[i], &body, &state, &npts), 0);
      ASSERT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
      for (int f = 1; f <= nface; ++f) {
        int nv = 0, nt = 0;
        const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
        const double *xyz = nullptr, *uv = nullptr;
        ASSERT_EQ(GX_getTessFace(tess[i], f, &nv, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
        for (int t = 0; t < 3 * nt; ++t) {
          int global = 0;
          ASSERT_EQ(GX_localToGlobal(tess[i], f, tris[t], &global), 0);
          tri.push_back(maps[i][static_cast<size_t>(global - 1)]);
        }
        id.insert(id.end(), static_cast<size_t>(nt), static_cast<INT_>(i + 1));
      }
    }
  }
};

// A triangle's nodes, sorted.
std::array<INT_, 3> samples_key(const INT_ *t)
{
  std::array<INT_, 3> k{t[0], t[1], t[2]};
  std::sort(k.begin(), k.end());
  return k;
}

TEST(VolSamples, MainCommandRunIsValidAndPrintsItsGridsCounts)
{
  ScratchDir dir;
  std::error_code ec;
  std::filesystem::remove_all(samples_main_root(), ec);
  const SamplesRun r = samples_run(dir, "vrun", samples_problem(samples_factor), samples_main_root());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *file : {"samples.lb8.ugrid", "samples.mapbc", "samples.vtk", "samples.b8.ugrid",
                           "molv3_0.eto", "molv3_1.eto", "molv3_2.eto", "molv3_3.eto"})
    EXPECT_TRUE(std::filesystem::exists(r.vol + file)) << file;
  const size_t getting = r.out.find("Getting volume mesh\n");
  EXPECT_NE(getting, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Volume mesh:\n", getting), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("vol.Volume_Mesh = 1 mesh reference\n"), std::string::npos) << r.out;

  // The printed counts are the grid file's, and meshio reads them in both
  // the UGRID and the VTK file.
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(r.vol + "samples.lb8.ugrid"));
  EXPECT_GT(g.n[3], 1000);
  EXPECT_EQ(g.blTets, 0);
  molv3_runs_expect_printed(r.out, g);
  molv3_runs_expect_meshio(dir, {r.vol + "samples.lb8.ugrid", r.vol + "samples.vtk"}, g);
  EXPECT_EQ(molv3_runs_slurp(r.vol + "samples.mapbc"),
            "4\n1 0 box\n2 0 sphere_cylinder\n3 0 wing\n4 0 farfield\n");

  // The oracle: positive elements, interior faces shared, the boundary the
  // file's faces, the volume the one they enclose.
  molv3_runs_judge(g);

  // The tessellations the run saved: every vertex on the node its map
  // names, and their triangles exactly the grid's boundary, each with its
  // body's group.
  SamplesBodies b;
  b.load(true);
  ASSERT_EQ(b.bodies.size(), 4u);
  b.load_tessellations(r.vol, {0, 0, 0, 0});
  ASSERT_EQ(b.tess.size(), 4u);
  EXPECT_EQ(b.check_maps(g), b.vertices);

  std::vector<INT_> tri, id;
  b.triangles(tri, id);
  const INT_ ntri = static_cast<INT_>(id.size()) - 1;
  EXPECT_EQ(ntri, g.n[1]);
  std::map<std::array<INT_, 3>, INT_> fileId;
  for (std::int32_t j = 1; j <= g.n[1]; ++j)
    fileId[samples_key(&g.tri[3 * static_cast<size_t>(j)])] = g.id[static_cast<size_t>(j)];
  std::set<std::array<INT_, 3>> seen;
  for (INT_ j = 1; j <= ntri; ++j) {
    const auto key = samples_key(&tri[3 * static_cast<size_t>(j)]);
    EXPECT_TRUE(seen.insert(key).second) << "triangle " << j << " twice";
    const auto in = fileId.find(key);
    ASSERT_NE(in, fileId.end()) << "triangle " << j << " of body " << id[static_cast<size_t>(j)]
                                << " is no boundary face of the grid";
    EXPECT_EQ(in->second, id[static_cast<size_t>(j)]) << "triangle " << j;
  }
  // The tessellations face out of their solids: into the domain on the
  // samples, out of it on the far-field box. So turned, they are the
  // grid's boundary, oriented into the domain.
  for (INT_ j = 1; j <= ntri; ++j)
    if (id[static_cast<size_t>(j)] == 4)
      std::swap(tri[3 * static_cast<size_t>(j) + 1], tri[3 * static_cast<size_t>(j) + 2]);
  const volume_oracle::Surface eto{ntri, tri.data(), 0, nullptr, id.data()};
  const volume_oracle::FaceReport faces = volume_oracle::match_faces(g.grid(), &eto);
  EXPECT_EQ(faces.open, 0);
  EXPECT_EQ(faces.input_unmatched, 0);
  EXPECT_EQ(faces.input_misoriented, 0);
}

} // namespace

namespace
{

// A run named name of the demonstration with the surface analysis' inputs
// gives the main run's grid byte for byte.
void samples_expect_main_grid(const std::string &name, const std::string &inputs)
{
  ScratchDir dir;
  const SamplesRun r = samples_run(dir, name, samples_problem(inputs));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string grid = samples_main_grid();
  EXPECT_GT(grid.size(), 1000u);
  EXPECT_TRUE(molv3_runs_slurp(r.vol + "samples.lb8.ugrid") == grid);
}

// The main run's grid byte for byte from a second run, and from one whose
// surface analysis meshes the faces in two worker processes.
TEST(VolSamples, SecondRunGivesTheSameGrid)
{
  samples_expect_main_grid("second", samples_factor);
}

TEST(VolSamples, SurfacesMeshedByTwoWorkersGiveTheSameGrid)
{
  samples_expect_main_grid("workers", std::string(samples_factor) +
                                          R"("Mesh_Gen_Input_String": "parallel_mode=1 nproc=2", )");
}

// MultiDomain on the three samples alone: each solid's inside meshed and
// appended, its elements on its own nodes, its volume the one its surface
// encloses.
TEST(VolSamples, MultiDomainMeshesTheInsideOfEachSample)
{
  ScratchDir dir;
  std::string geometry, attributes;
  for (int i = 0; i < 3; ++i) {
    const std::string path = samples_dir() + "/" + samples_steps[i];
    ASSERT_EQ(path.find_first_of("\\\""), std::string::npos) << path;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " (the test molv4_cad_samples writes it)";
    geometry += std::string(i ? ", " : "") + R"({"file": ")" + path + "\"}";
    attributes += R"(, {"body": )" + std::to_string(i + 1) +
                  R"(, "faces": "all", "name": "vornGroup", "value": ")" + samples_groups[i] + "\"}";
  }
  const std::string problem = R"({"geometry": [)" + geometry + R"(],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0})" +
                              attributes + R"(],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {)" +
                              samples_factor + R"("Proj_Name": "samples"}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples", "Multiple_Mesh": "MultiDomain"},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";
  const SamplesRun r = samples_run(dir, "vrun", problem);
  ASSERT_EQ(r.status, 0) << r.out;
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(r.out.find("Getting volume mesh for body " + std::to_string(i) + " (of 3)\n"),
              std::string::npos)
        << r.out;
  Molv3Ugrid g;
  ASSERT_TRUE(g.read(r.vol + "samples.lb8.ugrid"));
  molv3_runs_judge(g);
  EXPECT_EQ(molv3_runs_slurp(r.vol + "samples.mapbc"), "3\n1 0 box\n2 0 sphere_cylinder\n3 0 wing\n");

  // One node count per body, adding up to the grid's; each element in its
  // body's run of nodes.
  std::istringstream counts(molv3_runs_slurp(r.vol + "samples.txt"));
  std::int32_t count[3] = {};
  ASSERT_TRUE(counts >> count[0] >> count[1] >> count[2]);
  EXPECT_EQ(count[0] + count[1] + count[2], g.n[0]);
  const std::int32_t first[4] = {1, 1 + count[0], 1 + count[0] + count[1], 1 + g.n[0]};
  ASSERT_EQ(g.volId.size(), static_cast<size_t>(g.cells()) + 1);
  ASSERT_EQ(g.cells(), g.n[3]);
  double volume[4] = {};
  for (std::int32_t e = 1; e <= g.n[3]; ++e) {
    const INT_ body = g.volId[static_cast<size_t>(e)];
    ASSERT_TRUE(body >= 1 && body <= 3) << e;
    const INT_ *t = &g.tet[4 * static_cast<size_t>(e)];
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(t[k] >= first[body - 1] && t[k] < first[body]) << e;
    namespace vo = volume_oracle;
    volume[body] += vo::ora_vol6(vo::ora_pt(g.x.data(), t[0]), vo::ora_pt(g.x.data(), t[1]),
                                 vo::ora_pt(g.x.data(), t[2]), vo::ora_pt(g.x.data(), t[3])) /
                    6.0;
  }
  // Each body's boundary faces carry its group; the volume they enclose is
  // its elements'.
  for (INT_ body = 1; body <= 3; ++body) {
    std::vector<INT_> tri(3, 0);
    for (std::int32_t j = 1; j <= g.n[1]; ++j)
      if (g.id[static_cast<size_t>(j)] == body)
        tri.insert(tri.end(), &g.tri[3 * static_cast<size_t>(j)], &g.tri[3 * static_cast<size_t>(j)] + 3);
    const volume_oracle::Surface s{static_cast<INT_>(tri.size() / 3 - 1), tri.data(), 0, nullptr, nullptr};
    EXPECT_GT(volume[body], 0.0) << samples_groups[body - 1];
    EXPECT_NEAR(volume_oracle::surface_volume(s, g.x.data()), volume[body], 1e-9) << samples_groups[body - 1];
  }

  // Each sample's tessellation maps its vertices onto its own nodes.
  SamplesBodies b;
  b.load(false);
  ASSERT_EQ(b.bodies.size(), 3u);
  b.load_tessellations(r.vol, {0, count[0], count[0] + count[1]});
  ASSERT_EQ(b.tess.size(), 3u);
  EXPECT_EQ(b.check_maps(g), b.vertices);
}

} // namespace
