// Whole volume runs for the plug-in's tests: a surface analysis "surf"
// (molv4AIM.so) linked to the volume analysis "vol" (molv3AIM.so) in one
// host problem, the grid files read back, the oracle's verdict on them and
// the tessellation vertex maps checked against the grid's nodes.
#ifndef MOLV3AIM_RUNS_H
#define MOLV3AIM_RUNS_H

#include "molv3aim_fixture.h"
#include "volume_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A whole file in one read (empty when it does not open); the grids read
// back are tens of megabytes.
inline std::string molv3_runs_slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return std::string();
  std::string s(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

// A little-endian UGRID file read into 1-based arrays.
struct Molv3Ugrid {
  std::int32_t n[7] = {}; // nodes, trias, quads, tets, pyramids, prisms, hexes
  std::vector<double> x;
  std::vector<INT_> tri, quad, id, tet, pyr, pri, hex;
  std::int32_t blTets = -1;
  std::vector<INT_> volId; // trailing volume IDs, when the grid has them

  bool read(const std::string &path)
  {
    const std::string s = molv3_runs_slurp(path);
    size_t at = 0;
    auto take = [&](void *to, size_t bytes) {
      if (at + bytes > s.size())
        return false;
      if (bytes > 0)
        std::memcpy(to, s.data() + at, bytes);
      at += bytes;
      return true;
    };
    if (!take(n, sizeof n))
      return false;
    x.assign(3 * (static_cast<size_t>(n[0]) + 1), 0.0);
    if (!take(x.data() + 3, 3 * sizeof(double) * n[0]))
      return false;
    auto ints = [&](std::vector<INT_> &v, std::int32_t count, int per) {
      v.assign(static_cast<size_t>(per) * (count + 1), 0);
      std::vector<std::int32_t> raw(static_cast<size_t>(per) * count);
      if (!take(raw.data(), raw.size() * sizeof(std::int32_t)))
        return false;
      std::copy(raw.begin(), raw.end(), v.begin() + per);
      return true;
    };
    return ints(tri, n[1], 3) && ints(quad, n[2], 4) && ints(id, n[1] + n[2], 1) && ints(tet, n[3], 4) &&
           ints(pyr, n[4], 5) && ints(pri, n[5], 6) && ints(hex, n[6], 8) && take(&blTets, sizeof blTets) &&
           (at == s.size() || (ints(volId, cells(), 1) && at == s.size()));
  }
  std::int32_t cells() const { return n[3] + n[4] + n[5] + n[6]; }
  volume_oracle::Grid grid() const
  {
    return {n[0], x.data(), n[3], tet.data(), n[4], pyr.data(), n[5], pri.data(), n[6], hex.data()};
  }
  volume_oracle::Surface surface() const { return {n[1], tri.data(), n[2], quad.data(), id.data()}; }
};

// The oracle's verdict on a read-back grid: positive elements, interior
// faces shared in opposite orientation, the boundary the file's faces, and
// the volume the one that boundary encloses (and `volume` when given).
inline void molv3_runs_judge(const Molv3Ugrid &g, double volume = -1.0)
{
  namespace vo = volume_oracle;
  const vo::Grid grid = g.grid();
  const vo::Surface surface = g.surface();
  EXPECT_GT(g.cells(), 0);
  EXPECT_EQ(vo::nonpositive_elements(grid), 0);
  const vo::FaceReport faces = vo::match_faces(grid, &surface);
  EXPECT_EQ(faces.overused, 0);
  EXPECT_EQ(faces.same_orientation, 0);
  EXPECT_EQ(faces.open, 0);
  EXPECT_EQ(faces.input_unmatched, 0);
  EXPECT_EQ(faces.input_misoriented, 0);
  EXPECT_EQ(vo::unused_nodes(grid), 0);
  EXPECT_NEAR(vo::surface_volume(surface, g.x.data()), vo::grid_volume(grid), 1e-9);
  if (volume >= 0.0) {
    EXPECT_NEAR(vo::grid_volume(grid), volume, 1e-9);
  }
}

// The split faces a run's core counted, from what the run printed (a line
// per core; none when the core has none).
inline long molv3_runs_core_split_faces(const std::string &printed)
{
  static const std::string label = "FYX3     : IC Split Faces    =";
  long sum = 0;
  for (size_t at = printed.find(label); at != std::string::npos; at = printed.find(label, at + 1))
    sum += std::stol(printed.substr(at + label.size()));
  return sum;
}

// The oracle's verdict on a grid with prisms or a hexahedral core (coreRun:
// what the core's run printed, null without a core): every element positive
// in all its splits, faces matched (with a core, up to its transitions: a
// core quad met by two gap triangles, or tiled by finer faces or by the
// gap's triangles around hanging nodes; the tiled quads exactly the core's
// own split faces), no unused node, and the elements (each side quad split
// as both of its elements split it) filling the volume the boundary
// encloses, which it answers.
inline double molv3_runs_judge_mixed(const Molv3Ugrid &g, const std::string *coreRun)
{
  namespace vo = volume_oracle;
  const vo::Grid grid = g.grid();
  const vo::Surface surface = g.surface();
  EXPECT_EQ(vo::nonpositive_elements(grid), 0);
  INT_ split = 0, tiled = 0;
  const vo::FaceReport faces =
      coreRun ? vo::match_faces_core(grid, &surface, &split, &tiled) : vo::match_faces(grid, &surface);
  EXPECT_TRUE(faces.ok()) << faces.open << " " << faces.input_unmatched << " " << faces.overused << " "
                          << faces.same_orientation << " " << faces.input_misoriented;
  // A coarse face the core recorded as split is one the oracle excuses as
  // tiled, and no other: a change that leaves more faces open in pieces
  // shows here.
  if (coreRun) {
    EXPECT_EQ(tiled, molv3_runs_core_split_faces(*coreRun));
  }
  EXPECT_EQ(vo::unused_nodes(grid), 0);
  // The two volumes are sums of some ten terms an element: past 1e5
  // elements their rounding alone passes 1e-9, so the bound grows with the
  // element count (1e-15 of the volume an element).
  const double enclosed = vo::surface_volume(surface, g.x.data());
  EXPECT_NEAR(vo::grid_volume_split(grid), enclosed,
              std::max(1e-9, 1e-15 * static_cast<double>(g.cells()) * std::fabs(enclosed)));
  return enclosed;
}

// Every vertex of every tessellation a mesh reference maps is the grid
// node it names (coordinates within 1e-12); answers the vertices checked.
inline int molv3_runs_check_maps(const aimMeshRef &ref, const Molv3Ugrid &g)
{
  int checked = 0;
  for (int m = 0; m < ref.mapCount; ++m) {
    const aimMeshTessMap &entry = ref.maps[m];
    ego body = nullptr;
    int state = 0, npts = 0;
    EXPECT_GE(GX_statusTessBody(entry.tess, &body, &state, &npts), 0);
    EXPECT_NE(entry.map, nullptr);
    if (!entry.map)
      continue;
    int nface = 0;
    EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr), 0);
    for (int f = 1; f <= nface; ++f) {
      int n = 0, nt = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      EXPECT_EQ(GX_getTessFace(entry.tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric), 0);
      for (int k = 1; k <= n; ++k) {
        int global = 0;
        EXPECT_EQ(GX_localToGlobal(entry.tess, f, k, &global), 0);
        const int node = entry.map[global - 1];
        EXPECT_GE(node, 1);
        EXPECT_LE(node, g.n[0]);
        if (node < 1 || node > g.n[0])
          continue;
        for (int d = 0; d < 3; ++d) {
          EXPECT_NEAR(xyz[3 * (k - 1) + d], g.x[3 * static_cast<size_t>(node) + d], 1e-12)
              << "map " << m << " face " << f << " vertex " << k;
        }
        ++checked;
      }
    }
  }
  return checked;
}

// A host problem with "surf" linked to "vol", bodies tagged with a group
// each (or one for all), coarse surfaces.
struct Molv3Runs {
  VolHost h;
  aimContext *surf = nullptr;
  std::string printed, errorText;

  void start(std::vector<ego> bodies, std::vector<std::string> groups = {"wall"})
  {
    for (size_t i = 0; i < bodies.size(); ++i) {
      const std::string &group = groups[std::min(i, groups.size() - 1)];
      int n = 0;
      ego *faces = nullptr;
      EXPECT_EQ(GX_getBodyTopos(bodies[i], nullptr, GX_FACE, &n, &faces), 0);
      for (int f = 0; f < n; ++f)
        EXPECT_EQ(GX_attributeAdd(faces[f], "vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr, group.c_str()),
                  0);
      GX_free(faces);
      VolHost::add_real(bodies[i], "vornMeshLength", 1.0);
    }
    h.set_bodies(bodies);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vorn_loadAnalysis(h.p, "molv4AIM", "surf", &surf), 0);
    EXPECT_EQ(vorn_loadAnalysis(h.p, "molv3AIM", "vol", &h.c), 0);
    testing::internal::GetCapturedStdout();
    const int out = vorn_outputIndex(surf, "Surface_Mesh");
    EXPECT_EQ(vorn_linkInput(h.c, inSurface_Mesh, surf, out, nullptr, nullptr), 0);
    h.set_text("Proj_Name", "samples");
    surf_real("max_scale", 0.25);
  }
  void surf_real(const char *name, double x)
  {
    hostValue v;
    vorn_initValue(&v);
    v.type = HOST_DOUBLE;
    v.vals.real = x;
    v.nullState = HOST_NOTNULL;
    EXPECT_EQ(vorn_setInput(surf, vorn_inputIndex(surf, name), &v), 0) << name;
  }
  int run()
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = vorn_runAnalysis(surf);
    if (status == 0)
      status = vorn_runAnalysis(h.c);
    vorn_printErrors(h.c, stdout);
    vorn_printErrors(surf, stdout);
    printed = testing::internal::GetCapturedStdout();
    errorText = testing::internal::GetCapturedStderr();
    return status;
  }
  int count(int index)
  {
    hostValue *v = nullptr;
    EXPECT_EQ(vorn_calcOutput(h.c, index, &v), 0) << index;
    return v ? v->vals.integer : -1;
  }
  // The instance's mesh references (after a run).
  const aimMeshRef *refs(int *n)
  {
    hostValue *v = nullptr;
    EXPECT_EQ(vorn_calcOutput(h.c, outVolume_Mesh, &v), 0);
    *n = v ? v->length : 0;
    return v ? static_cast<const aimMeshRef *>(v->vals.pointer) : nullptr;
  }
};

// ---- the printed counts of a vorn_host run against its grid files ----

#include "molv3aim_host.h"

// The number after the first "<label>" in text, -1 when absent.
inline long molv3_runs_number(const std::string &text, const std::string &label)
{
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::stol(text.substr(at + label.size()));
}

// What vorn_host printed of a single-grid run against the grid file: the
// eight count lines of "Volume mesh:" (the element count holding the
// boundary faces too) and the analysis' outputs, NumberOfElement the volume
// elements alone.
inline void molv3_runs_expect_printed(const std::string &out, const Molv3Ugrid &g)
{
  const std::int32_t faces = g.n[1] + g.n[2];
  const struct {
    const char *line;
    std::int32_t count;
  } printed[] = {
      {"\tNumber of nodes          = ", g.n[0]},
      {"\tNumber of elements       = ", faces + g.cells()},
      {"\tNumber of triangles      = ", g.n[1]},
      {"\tNumber of quadrilatarals = ", g.n[2]},
      {"\tNumber of tetrahedrals   = ", g.n[3]},
      {"\tNumber of pyramids       = ", g.n[4]},
      {"\tNumber of prisms         = ", g.n[5]},
      {"\tNumber of hexahedrals    = ", g.n[6]},
      {"vol.NumberOfNode = ", g.n[0]},
      {"vol.NumberOfElement = ", g.cells()},
      {"vol.NumberOfTri = ", g.n[1]},
      {"vol.NumberOfQuad = ", g.n[2]},
      {"vol.NumberOfTet = ", g.n[3]},
      {"vol.NumberOfPyramid = ", g.n[4]},
      {"vol.NumberOfPrism = ", g.n[5]},
      {"vol.NumberOfHex = ", g.n[6]},
  };
  for (const auto &p : printed)
    EXPECT_NE(out.find(p.line + std::to_string(p.count) + "\n"), std::string::npos) << p.line << "\n" << out;
}

// python3-meshio reads each file (paths) with the grid's node count and
// per element kind its count (a kind the grid lacks absent). Fails in CI
// when meshio is missing.
inline void molv3_runs_expect_meshio(const ScratchDir &dir, const std::vector<std::string> &paths,
                                     const Molv3Ugrid &g)
{
  static const char *const types[4] = {"tetra ", "pyramid ", "wedge ", "hexahedron "};
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    std::string read;
    const int status = molv3_meshio_read(dir, path, read);
    if (status == 3 || status == -1)
      UG_SKIP_WITHOUT_TOOL("python3-meshio is not installed");
    ASSERT_EQ(status, 0) << read;
    EXPECT_EQ(molv3_runs_number(read, "points "), g.n[0]) << read;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(molv3_runs_number(read, types[k]), g.n[3 + k] > 0 ? g.n[3 + k] : -1) << types[k] << read;
  }
}

#endif
