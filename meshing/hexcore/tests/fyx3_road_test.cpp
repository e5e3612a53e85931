// End to end: the volume mesher's interior-core road ("-fyx") with the core
// in its slots, on the cube in the box and the sphere in the box. The whole
// grid must be a valid grid of the domain except where the core's own
// transitions meet: a coarse hexahedron face against four finer ones (a
// recorded split face) and a core-surface quad against the trias it was
// split into.
#include "dftr3.h"
#include "fyx3.h"
#include "fyx3_fixtures.h"
#include "molv3_run_fixture.h"
#include "ru3_vgrid.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace
{

using volume_oracle::Vec3;

// The combined grid of a road run as the checks read it: a view of the
// driver's arguments and of the split records the road left in the store.
struct RoadGrid {
  INT_ nt = 0, nn = 0, nq = 0, ne[4] = {0, 0, 0, 0}, ns = 0;
  const INT_ *pf[4] = {nullptr, nullptr, nullptr, nullptr};
  const INT_ *tri = nullptr, *conn[4] = {nullptr, nullptr, nullptr, nullptr}, *srec = nullptr;
  const double *x = nullptr;
  volume_oracle::Grid oracle() const
  {
    volume_oracle::Grid g;
    g.nnode = nn;
    g.x = x;
    g.ntet = ne[0];
    g.tet = conn[0];
    g.npyr = ne[1];
    g.pyr = conn[1];
    g.npri = ne[2];
    g.pri = conn[2];
    g.nhex = ne[3];
    g.hex = conn[3];
    return g;
  }
};

// What a road run leaves behind.
struct RoadResult {
  int status = -1;
  std::string err; // the run's error channel
  std::unique_ptr<Molv3FxGrid> run;
  RoadGrid grid;
  INT_ nhex = 0;
};

using Spacing = std::function<double(double, double, double)>;

// The core's functions in the volume mesher's slots while it lives; the
// split records of a run are freed with it.
struct RoadSlots {
  RoadSlots()
  {
    molv3_fyx3_register_mesh_generator(fyx3_mesh_generator);
    molv3_fyx3_register_extract_surf(fyx3_extract_surf);
    molv3_fyx3_register_glue(fyx3_glue);
    molv3_fyx3_register_initialize_param(fyx3_initialize_param);
  }
  ~RoadSlots()
  {
    molv3_fyx3_register_mesh_generator(nullptr);
    molv3_fyx3_register_extract_surf(nullptr);
    molv3_fyx3_register_glue(nullptr);
    molv3_fyx3_register_initialize_param(nullptr);
    ru3_free_split_data();
  }
  RoadSlots(const RoadSlots &) = delete;
  RoadSlots &operator=(const RoadSlots &) = delete;
};

// Runs "-fyx" on surface s (normals into the domain) with a background grid
// of the domain whose spacing is the given function, so that the core is
// graded by it; words are further settings of the run. Its messages are
// captured unless a death test holds the error channel already.
void road_run(const volume_fixtures::Surface &s, const Spacing &spacing,
              const std::vector<std::string> &words, RoadResult *out, bool capture = true)
{
  RoadResult &r = *out;
  // The background grid: the pipeline stops after the initial grid.
  Molv3FxGrid bg(s);
  {
    UG_Param_Struct *bp = nullptr;
    Argv a({"ngen=0", "nqual=0", "mbackgen=4", "mmsg=0"});
    ASSERT_EQ(molv3_setup_param(0, a.argc, a.get(), &bp), 0);
    INT_ mext = 0;
    INT_ *ieliel = nullptr, *iqibf = nullptr;
    double *df = nullptr, *df2 = nullptr, *met = nullptr;
    const int status = molv3_grid_generator_i(
        0, 0, 1, &bg.nbface, &bg.nelem, &bg.nelemc5, &mext, &bg.nnode, &bg.nquad, &bg.nelembg, &bg.nnodebg,
        &bg.nnodesrc, &bg.ibcibf, &bg.idibf, &ieliel, &bg.ierribf, &bg.inibf, &bg.iniel, &bg.inielc5,
        &bg.iniq, &iqibf, &bg.irfibf, &bg.ielielbg, &bg.inielbg, &df, &df2, &met, &bg.x, &bg.del, &bg.ds,
        &bg.dfbg, &bg.metbg, &bg.xbg, &bg.dfsrc, &bg.metsrc, &bg.xsrc, bp);
    molv3_save_ieliel_free();
    for (INT_ *a : {ieliel, iqibf})
      ug_free(a);
    for (double *a : {df, df2, met})
      ug_free(a);
    ug_free_param(bp);
    dftr3_eval_free();
    ASSERT_EQ(status, 0);
    ASSERT_GT(bg.nelembg, 0);
  }
  for (INT_ i = 1; i <= bg.nnodebg; ++i)
    bg.dfbg[i] = spacing(bg.xbg[3 * i], bg.xbg[3 * i + 1], bg.xbg[3 * i + 2]);

  r.run = std::make_unique<Molv3FxGrid>(s);
  Molv3FxGrid &g = *r.run;
  g.nelembg = bg.nelembg;
  g.nnodebg = bg.nnodebg;
  std::swap(g.ielielbg, bg.ielielbg);
  std::swap(g.inielbg, bg.inielbg);
  std::swap(g.dfbg, bg.dfbg);
  std::swap(g.xbg, bg.xbg);
  std::vector<std::string> all{"-fyx", "mmsg=0"};
  all.insert(all.end(), words.begin(), words.end());
  if (capture)
    r.err = capture_output([&] { r.status = g.run(all); }).err;
  else
    r.status = g.run(all);
  RoadGrid &G = r.grid;
  G.nt = g.nbface;
  G.nn = g.nnode;
  G.nq = g.nquad;
  G.ne[0] = g.nelem;
  G.ne[1] = g.nelemc5;
  G.ne[2] = g.nelemc6;
  G.ne[3] = g.nelemc8;
  G.pf[0] = g.ibcibf;
  G.pf[1] = g.idibf;
  G.pf[3] = g.irfibf;
  G.tri = g.inibf;
  G.conn[0] = g.iniel;
  G.conn[1] = g.inielc5;
  G.conn[2] = g.inielc6;
  G.conn[3] = g.inielc8;
  G.x = g.x;
  INT_ *h = nullptr, *f = nullptr;
  RU3_Split_Face_Nodes *n = nullptr;
  ru3_get_split_data(&G.ns, &h, &f, &n);
  G.srec = n ? &n[0][0] : nullptr;
  r.nhex = g.nelemc8;
}

// The box [lo, hi]^3 in m x m squares around the cube [clo, chi]^3 in
// mc x mc squares (mc at least 2: a side of two trias is left to sub-grid
// recovery, which the volume mesher does not have yet).
volume_fixtures::Surface road_box_around_cube(double lo, double hi, int m, double clo, double chi, int mc)
{
  fyx3_fix::Surface f;
  f.add_box(lo, hi, m, true, 1);
  f.add_box(clo, chi, mc, false, 7);
  volume_fixtures::Surface s;
  for (INT_ i = 1; i <= f.nnode; ++i)
    s.add_node(f.x[3 * i], f.x[3 * i + 1], f.x[3 * i + 2]);
  for (INT_ i = 1; i <= f.ntri; ++i)
    s.add_tria(f.tri[3 * i], f.tri[3 * i + 1], f.tri[3 * i + 2], f.id[i]);
  return s;
}

// The box [0, 10]^3 with the cube [4, 6]^3 cut out.
volume_fixtures::Surface road_cube_in_box()
{
  return road_box_around_cube(0, 10, 2, 4, 6, 2);
}

// A spacing for road_cube_in_box: base on the inner cube, rising linearly
// by 1.75 to the box walls.
double road_graded(double base, double x, double y, double z)
{
  const double d = std::max({std::fabs(x - 5), std::fabs(y - 5), std::fabs(z - 5)});
  return base + 1.75 * std::clamp((d - 1.0) / 4.0, 0.0, 1.0);
}

// road_graded varying also across each level.
Spacing road_graded_varying(double base)
{
  return [base](double x, double y, double z) {
    return road_graded(base, x, y, z) *
           (1 + 0.3 * std::fabs(std::sin(1.7 * x + 0.3)) + 0.2 * std::fabs(std::cos(1.3 * y)));
  };
}

// An element face as the oracle sees it: nodes in inward order.
struct RoadFace {
  std::vector<INT_> n;
  Vec3 normal{0, 0, 0}; // inward, length twice the area for a tria
  double area = 0;
  bool hex = false;
};

Vec3 road_normal(const double *x, const std::vector<INT_> &n)
{
  // Newell's normal: exact for planar polygons, |N| = 2 area.
  Vec3 N{0, 0, 0};
  for (std::size_t i = 0; i < n.size(); ++i) {
    const Vec3 a = volume_oracle::ora_pt(x, n[i]), b = volume_oracle::ora_pt(x, n[(i + 1) % n.size()]);
    N[0] += (a[1] - b[1]) * (a[2] + b[2]);
    N[1] += (a[2] - b[2]) * (a[0] + b[0]);
    N[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return N;
}

// The faces used once that are not input faces, each with its area.
std::vector<RoadFace> road_open_faces(const RoadGrid &G, const std::set<std::array<INT_, 4>> &input)
{
  std::map<std::array<INT_, 4>, std::pair<int, RoadFace>> uses;
  volume_oracle::ora_each_element(G.oracle(), [&](int k, INT_, const INT_ *n) {
    for (const auto &f : volume_oracle::ora_kind(k).faces) {
      RoadFace rf;
      for (const int i : f)
        rf.n.push_back(n[i]);
      bool fw = false;
      auto &u = uses[volume_oracle::ora_key(rf.n.data(), static_cast<int>(rf.n.size()), &fw)];
      ++u.first;
      rf.hex = k == 3;
      u.second = rf;
    }
  });
  std::vector<RoadFace> open;
  for (auto &[key, u] : uses)
    if (u.first == 1 && input.count(key) == 0) {
      RoadFace f = u.second;
      f.normal = road_normal(G.x, f.n);
      f.area = 0.5 * std::sqrt(volume_oracle::ora_dot(f.normal, f.normal));
      open.push_back(f);
    }
  return open;
}

struct RoadExceptions {
  INT_ split_faces = 0; // coarse faces covered by four finer ones
  INT_ core_quads = 0;  // core-surface quads covered by trias
  INT_ unexplained = 0; // open faces neither kind explains
  INT_ unrecorded = 0;  // four-finer faces without a split record
};

// Sorts every open face into the two exceptions: a hexahedron quad whose
// plane holds open faces of opposite orientation inside it that tile it
// exactly (four finer quads, recorded in the split store, or trias), and
// those tiles. Anything else is unexplained.
RoadExceptions road_exceptions(const RoadGrid &G, const std::vector<RoadFace> &open)
{
  RoadExceptions r;
  // Open faces by axis plane.
  auto plane_of = [&](const RoadFace &f, int *axis, long long *at) {
    const Vec3 &N = f.normal;
    const double len = std::sqrt(volume_oracle::ora_dot(N, N));
    *axis = std::fabs(N[0]) >= std::fabs(N[1]) && std::fabs(N[0]) >= std::fabs(N[2]) ? 0
            : std::fabs(N[1]) >= std::fabs(N[2])                                     ? 1
                                                                                     : 2;
    if (len <= 0 || std::fabs(N[*axis]) < len * (1 - 1e-9))
      return false;
    const double c = G.x[3 * f.n[0] + *axis];
    for (const INT_ v : f.n)
      if (std::fabs(G.x[3 * v + *axis] - c) > 1e-9)
        return false;
    *at = std::llround(c * 1e6);
    return true;
  };
  std::map<std::pair<int, long long>, std::vector<std::size_t>> planes;
  std::vector<int> role(open.size(), 0); // 1 tiled, 2 tile
  for (std::size_t i = 0; i < open.size(); ++i) {
    int axis = 0;
    long long at = 0;
    if (plane_of(open[i], &axis, &at))
      planes[{axis, at}].push_back(i);
  }
  std::set<std::array<INT_, 9>> records;
  std::vector<std::set<INT_>> record_nodes;
  for (INT_ s = 1; s <= G.ns; ++s) {
    std::set<INT_> nodes;
    for (int m = 0; m < 9; ++m)
      nodes.insert(G.srec[9 * s + m]);
    record_nodes.push_back(nodes);
  }
  for (const auto &[key, list] : planes) {
    const int axis = key.first, a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    for (const std::size_t q : list) {
      const RoadFace &Q = open[q];
      if (!Q.hex)
        continue;
      double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
      for (const INT_ v : Q.n) {
        lo1 = std::min(lo1, G.x[3 * v + a1]);
        hi1 = std::max(hi1, G.x[3 * v + a1]);
        lo2 = std::min(lo2, G.x[3 * v + a2]);
        hi2 = std::max(hi2, G.x[3 * v + a2]);
      }
      const double eps = 1e-9 * (hi1 - lo1);
      double covered = 0;
      std::vector<std::size_t> tiles;
      for (const std::size_t t : list) {
        const RoadFace &T = open[t];
        if (t == q || T.area >= Q.area * (1 - 1e-9) || volume_oracle::ora_dot(T.normal, Q.normal) >= 0)
          continue;
        bool inside = true;
        for (const INT_ v : T.n)
          inside = inside && G.x[3 * v + a1] >= lo1 - eps && G.x[3 * v + a1] <= hi1 + eps &&
                   G.x[3 * v + a2] >= lo2 - eps && G.x[3 * v + a2] <= hi2 + eps;
        if (inside) {
          covered += T.area;
          tiles.push_back(t);
        }
      }
      if (tiles.size() < 2 || std::fabs(covered - Q.area) > 1e-9 * Q.area)
        continue;
      const bool quads = std::all_of(tiles.begin(), tiles.end(), [&](std::size_t t) { return open[t].hex; });
      const bool trias =
          std::all_of(tiles.begin(), tiles.end(), [&](std::size_t t) { return open[t].n.size() == 3; });
      if (!(quads && tiles.size() == 4) && !trias)
        continue;
      role[q] = 1;
      for (const std::size_t t : tiles)
        role[t] = 2;
      if (trias) {
        ++r.core_quads;
        continue;
      }
      ++r.split_faces;
      // The record holds the coarse corners and the nodes of the four
      // finer faces.
      bool found = false;
      for (const auto &nodes : record_nodes) {
        bool all = true;
        for (const INT_ v : Q.n)
          all = all && nodes.count(v) > 0;
        for (const std::size_t t : tiles)
          for (const INT_ v : open[t].n)
            all = all && nodes.count(v) > 0;
        found = found || all;
      }
      r.unrecorded += found ? 0 : 1;
    }
  }
  for (const int v : role)
    r.unexplained += v == 0 ? 1 : 0;
  return r;
}

// The whole grid against the oracle with the core's two exceptions; the
// volume balance over the grid and per group.
void road_expect_valid(const volume_fixtures::Surface &s, const RoadResult &r, double domain_volume,
                       bool graded = true)
{
  const RoadGrid &G = r.grid;
  ASSERT_GT(r.nhex, 0);
  EXPECT_EQ(G.ne[3], r.nhex);
  EXPECT_GT(G.ne[0], 0);
  EXPECT_EQ(G.ne[1], 0); // no pyramids at the core's transitions
  EXPECT_EQ(G.ne[2], 0);
  const volume_oracle::Grid og = G.oracle();
  // Every element positive, hexahedra in every corner split.
  EXPECT_EQ(volume_oracle::nonpositive_elements(og), 0);
  EXPECT_EQ(volume_oracle::unused_nodes(og), 0);
  EXPECT_EQ(volume_oracle::duplicate_nodes(og), 0);
  // The boundary is the input surface, node for node by coordinates, but
  // for the trias the volume mesher swapped (flag 5, where the input allows
  // it): the grid's own trias must close it.
  ASSERT_EQ(G.nt, s.nbface);
  EXPECT_EQ(G.nq, 0);
  std::map<std::array<double, 3>, INT_> at;
  for (INT_ i = 1; i <= G.nn; ++i)
    at[{G.x[3 * i], G.x[3 * i + 1], G.x[3 * i + 2]}] = i;
  std::set<std::array<INT_, 4>> input;
  std::map<std::array<INT_, 4>, bool> input_fw;
  INT_ missing = 0;
  for (INT_ f = 1; f <= s.nbface; ++f) {
    INT_ t[3];
    for (int m = 0; m < 3; ++m) {
      const INT_ v = s.inibf[3 * f + m];
      const auto it = at.find({s.x[3 * v], s.x[3 * v + 1], s.x[3 * v + 2]});
      missing += it == at.end() ? 1 : 0;
      t[m] = it == at.end() ? 0 : it->second;
    }
    bool fw = false;
    const auto key = volume_oracle::ora_key(t, 3, &fw);
    input.insert(key);
    input_fw[key] = fw;
  }
  ASSERT_EQ(missing, 0);
  ASSERT_NE(G.pf[3], nullptr);
  INT_ swapped = 0, changed = 0;
  for (INT_ f = 1; f <= G.nt; ++f) {
    bool fw = false;
    const auto key = volume_oracle::ora_key(&G.tri[3 * f], 3, &fw);
    const auto it = input_fw.find(key);
    if (it == input_fw.end()) {
      ++changed;
      EXPECT_EQ(G.pf[3][f], 5) << "boundary tria " << f << " is not an input tria";
    } else {
      EXPECT_EQ(fw, it->second) << "boundary tria " << f << " turned";
    }
    swapped += G.pf[3][f] == 5 ? 1 : 0;
  }
  EXPECT_LE(changed, swapped);
  volume_oracle::Surface os;
  os.nbface = G.nt;
  os.inibf = G.tri;
  const volume_oracle::FaceReport rep = volume_oracle::match_faces(og, &os);
  EXPECT_EQ(rep.overused, 0);
  EXPECT_EQ(rep.same_orientation, 0);
  EXPECT_EQ(rep.input_unmatched, 0);
  EXPECT_EQ(rep.input_misoriented, 0);
  EXPECT_NEAR(volume_oracle::surface_volume(os, G.x), domain_volume, 1e-10 * domain_volume);
  // The open faces are exactly the core's exceptions.
  std::set<std::array<INT_, 4>> boundary;
  for (INT_ f = 1; f <= G.nt; ++f) {
    bool fw = false;
    boundary.insert(volume_oracle::ora_key(&G.tri[3 * f], 3, &fw));
  }
  const std::vector<RoadFace> open = road_open_faces(G, boundary);
  EXPECT_EQ(static_cast<INT_>(open.size()), rep.open);
  const RoadExceptions ex = road_exceptions(G, open);
  EXPECT_EQ(ex.unexplained, 0);
  EXPECT_EQ(ex.unrecorded, 0);
  EXPECT_GT(ex.core_quads, 0);
  if (graded) {
    EXPECT_GT(ex.split_faces, 0);
  }
  EXPECT_GE(G.ns, ex.split_faces);
  // Volumes: the grid fills the domain, each group fills its surface.
  EXPECT_NEAR(volume_oracle::grid_volume(og), domain_volume, 1e-10 * domain_volume);
  EXPECT_NEAR(volume_oracle::surface_volume(
                  volume_oracle::Surface{s.nbface, s.inibf.data(), 0, nullptr, nullptr}, s.x.data()),
              domain_volume, 1e-10 * domain_volume);
  // The boundary nodes keep the input's numbers.
  bool numbered = true;
  for (INT_ i = 1; i <= s.nnode; ++i)
    for (int d = 0; d < 3; ++d)
      numbered = numbered && G.x[3 * i + d] == s.x[3 * i + d];
  EXPECT_TRUE(numbered);
  // Every hexahedron an axis-aligned cube of edge L / 2^k.
  double L = 0;
  std::vector<double> edges;
  for (INT_ h = 1; h <= G.ne[3]; ++h) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int m = 0; m < 8; ++m)
      for (int d = 0; d < 3; ++d) {
        lo[d] = std::min(lo[d], G.x[3 * G.conn[3][8 * h + m] + d]);
        hi[d] = std::max(hi[d], G.x[3 * G.conn[3][8 * h + m] + d]);
      }
    const double e = hi[0] - lo[0];
    EXPECT_NEAR(hi[1] - lo[1], e, 1e-9 * e);
    EXPECT_NEAR(hi[2] - lo[2], e, 1e-9 * e);
    edges.push_back(e);
    L = std::max(L, e);
  }
  for (const double e : edges) {
    const double k = std::log2(L / e);
    EXPECT_NEAR(k, std::round(k), 1e-9);
  }
}

// The number of distinct hexahedron edge lengths of a run.
INT_ road_levels(const RoadGrid &G)
{
  std::set<long long> sizes;
  for (INT_ h = 1; h <= G.ne[3]; ++h) {
    const INT_ *n = &G.conn[3][8 * h];
    sizes.insert(std::llround(1e6 * std::fabs(G.x[3 * n[1]] - G.x[3 * n[0]] + G.x[3 * n[1] + 1] -
                                              G.x[3 * n[0] + 1] + G.x[3 * n[1] + 2] - G.x[3 * n[0] + 2])));
  }
  return static_cast<INT_>(sizes.size());
}

TEST(Fyx3Road, CubeInBoxGradedCore)
{
  const volume_fixtures::Surface s = road_cube_in_box();
  RoadResult r;
  // 0.25 on the inner cube rising linearly to 2 at the box walls.
  RoadSlots slots;
  road_run(
      s, [](double x, double y, double z) { return road_graded(0.25, x, y, z); }, {}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(r.grid.ns, 0);
  EXPECT_GT(road_levels(r.grid), 1);
  road_expect_valid(s, r, 1000.0 - 8.0);
}

TEST(Fyx3Road, SphereInBoxGradedCore)
{
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
  RoadResult r;
  RoadSlots slots;
  road_run(
      s,
      [](double x, double y, double z) {
        const double d = std::sqrt(x * x + y * y + z * z);
        return std::min(2.0, 0.3 + 0.5 * std::max(d - 1.0, 0.0));
      },
      {}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  road_expect_valid(s, r,
                    1000.0 - std::fabs(volume_fixtures::enclosed_volume(volume_fixtures::icosphere(2))));
}

// The cube in a box with a spacing that varies along every axis, one
// level: the gap boxes left core cells that met only along an edge or at a
// vertex, and the gap mesher refused the surface around them.
TEST(Fyx3Road, CubeInBoxVaryingSpacing)
{
  const volume_fixtures::Surface s = road_box_around_cube(0, 3, 6, 1, 2, 2);
  RoadResult r;
  RoadSlots slots;
  road_run(
      s,
      [](double x, double y, double z) {
        return 0.25 * (1 + 0.5 * std::fabs(x - 1.5) + 0.3 * std::fabs(y - 1.3) + 0.2 * std::fabs(z - 1.7));
      },
      {"df_ic_max=0.24", "df_ic_min=0.24"}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(road_levels(r.grid), 1);
  road_expect_valid(s, r, 27.0 - 1.0, false);
}

// The graded cube in the box with a spacing that also varies across each
// level: hexahedra of two sizes, and core cells that met only along an edge
// or at a vertex (eight taken out).
TEST(Fyx3Road, CubeInBoxGradedVaryingSpacing)
{
  const volume_fixtures::Surface s = road_cube_in_box();
  RoadResult r;
  RoadSlots slots;
  road_run(s, road_graded_varying(0.35), {}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(road_levels(r.grid), 2);
  road_expect_valid(s, r, 1000.0 - 8.0);
}

// The half thickness at x of a symmetric section of chord 1: flat at ymax
// from 25 to 45 % of the chord, the NACA four-digit thickness before and
// after.
double road_wing_half(double ymax, double x)
{
  auto naca = [](double u) {
    return 0.2969 * std::sqrt(u) - 0.1260 * u - 0.3516 * u * u + 0.2843 * u * u * u - 0.1036 * u * u * u * u;
  };
  const double u = x < 0.25 ? 0.3 * x / 0.25 : (x > 0.45 ? 0.3 + 0.7 * (x - 0.45) / 0.55 : 0.3);
  return ymax * naca(u) / naca(0.3);
}

// A straight wing of that section (leading edge at x = 0, closed trailing
// edge), span 2 along z from z = 0, in the box [-1.5, 3.5]^3 (ID 1, normals
// into the box): n chordwise panels a side (evenly on the flat), m spanwise,
// flat end caps (ID 7, normals away from the wing).
volume_fixtures::Surface road_wing_in_box(double ymax, int n, int m)
{
  std::vector<double> xs;
  const int n1 = n / 4, n2 = n / 4, n3 = n - n1 - n2;
  for (int i = 0; i < n1; ++i)
    xs.push_back(0.25 * (1 - std::cos(0.5 * M_PI * i / n1)));
  for (int i = 0; i < n2; ++i)
    xs.push_back(0.25 + 0.2 * i / n2);
  for (int i = 0; i <= n3; ++i)
    xs.push_back(0.45 + 0.55 * std::sin(0.5 * M_PI * i / n3));
  fyx3_fix::Surface f;
  f.add_box(-1.5, 3.5, 2, true, 1);
  // Station i of section k on the upper (+1) or lower (-1) side.
  auto at = [&](int k, int i, int side) {
    const double x = xs[static_cast<std::size_t>(i)];
    return f.node(x, i == 0 || i == n ? 0.0 : side * road_wing_half(ymax, x), 2.0 * k / m);
  };
  for (int k = 0; k < m; ++k)
    for (int i = 0; i < n; ++i)
      for (const int side : {1, -1}) {
        const INT_ a = at(k, i, side), b = at(k, i + 1, side), c = at(k + 1, i + 1, side),
                   d = at(k + 1, i, side);
        if (side > 0) {
          f.add(a, d, c, 7);
          f.add(a, c, b, 7);
        } else {
          f.add(a, b, c, 7);
          f.add(a, c, d, 7);
        }
      }
  for (const int k : {0, m})
    for (int i = 0; i < n; ++i) {
      const INT_ a = at(k, i, 1), b = at(k, i + 1, 1), c = at(k, i + 1, -1), d = at(k, i, -1);
      const bool root = k == 0;
      if (i > 0)
        root ? f.add(a, b, d, 7) : f.add(a, d, b, 7);
      if (i + 1 < n)
        root ? f.add(b, c, d, 7) : f.add(b, d, c, 7);
    }
  volume_fixtures::Surface s;
  for (INT_ i = 1; i <= f.nnode; ++i)
    s.add_node(f.x[3 * i], f.x[3 * i + 1], f.x[3 * i + 2]);
  for (INT_ i = 1; i <= f.ntri; ++i)
    s.add_tria(f.tri[3 * i], f.tri[3 * i + 1], f.tri[3 * i + 2], f.id[i]);
  return s;
}

// A thin wing whose flat top lies 1e-5 over a plane of the finest lattice
// (cells of 0.04 on a base of 0.32 from -1.5 - 0.32 / 3) that no coarser
// lattice has. The finest cells inside the wing under the top have their
// upper corners within the search's loose tolerance of the surface, where
// its walk took them for points of the domain: they stayed in the core, a
// block of hexahedra inside the wing just under its skin, and the gap grid
// around the wing failed (boundary recovery; on the lofted wing of the
// surface mesher, "element connectivity not valid").
TEST(Fyx3Road, WingWhoseFlatTopRunsJustOverALatticePlane)
{
  const double L = 0.32, h = 0.04, top = -1.5 - L / 3 + 41 * h + 1e-5;
  const volume_fixtures::Surface s = road_wing_in_box(top, 16, 20);
  RoadResult r;
  RoadSlots slots;
  // 0.04 around the wing rising to 0.6; the wing's surface kept as given.
  road_run(
      s,
      [](double x, double y, double z) {
        const double d = std::max({std::fabs(x - 0.5) - 0.5, std::fabs(y) - 0.1, std::fabs(z - 1) - 1, 0.0});
        return std::min(0.6, 0.04 + 0.3 * d);
      },
      {"df_ic_max=0.32", "df_ic_min=0.04", "mrecrbf=0"}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  road_expect_valid(s, r, volume_fixtures::enclosed_volume(s));
  // No hexahedron inside the wing.
  const RoadGrid &G = r.grid;
  INT_ inside = 0;
  for (INT_ e = 1; e <= G.ne[3]; ++e) {
    double c[3] = {0, 0, 0};
    for (int m = 0; m < 8; ++m)
      for (int d = 0; d < 3; ++d)
        c[d] += G.x[3 * G.conn[3][8 * e + m] + d] / 8;
    inside +=
        c[0] > 0 && c[0] < 1 && c[2] > 0 && c[2] < 2 && std::fabs(c[1]) < road_wing_half(top, c[0]) ? 1 : 0;
  }
  EXPECT_EQ(inside, 0);
}

// A spacing so coarse against the box that no core cell is left: the gap
// region is the whole domain, one group meshed with tetrahedra alone.
TEST(Fyx3Road, CubeInBoxWithoutCore)
{
  const volume_fixtures::Surface s = road_cube_in_box();
  RoadResult r;
  RoadSlots slots;
  road_run(s, road_graded_varying(0.2), {}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.nhex, 0);
  const RoadGrid &G = r.grid;
  ASSERT_GT(G.ne[0], 0);
  ASSERT_EQ(G.nt, s.nbface);
  const volume_oracle::Grid og = G.oracle();
  EXPECT_EQ(volume_oracle::nonpositive_elements(og), 0);
  EXPECT_EQ(volume_oracle::unused_nodes(og), 0);
  volume_oracle::Surface os;
  os.nbface = G.nt;
  os.inibf = G.tri;
  const volume_oracle::FaceReport rep = volume_oracle::match_faces(og, &os);
  EXPECT_TRUE(rep.ok()) << rep.open << " " << rep.input_unmatched << " " << rep.overused;
  EXPECT_NEAR(volume_oracle::grid_volume(og), 1000.0 - 8.0, 1e-10 * 1000.0);
}

// The core's generator with the last tria of its gap-region surface (a core
// tria) taken out: that gap group's surface is open where it was. Records
// the tria's nodes and group.
struct RoadDroppedTria {
  INT_ nodes[3] = {0, 0, 0};
  INT_ group = 0;
};
RoadDroppedTria road_dropped;

int road_generator_dropping_a_tria(INT_ mmsg, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad,
                                   INT_ *nelem_srch, INT_ *nelem_srch_dom, INT_ *nbface_core, INT_ *nhex,
                                   INT_ *nnode_core, INT_ *nquad_core, INT_ **ibcibf, INT_ **idibf,
                                   INT_ **iwrkbf, INT_ **igrpbf, INT_ **inibf, INT_ **iniq, INT_ **iqibf,
                                   INT_ **irfibf, INT_ **ieliel_srch, INT_ **iniel_srch, INT_ **idq,
                                   INT_ **idt, INT_ **iqt, INT_ **inibfc, INT_ **inielc8, INT_ **iniqc,
                                   double **rnode, double **x, double **x_srch, double **xc,
                                   UG_Param_Struct *param)
{
  const int status = fyx3_mesh_generator(mmsg, nbface, ngroup, nnode, nquad, nelem_srch, nelem_srch_dom,
                                         nbface_core, nhex, nnode_core, nquad_core, ibcibf, idibf, iwrkbf,
                                         igrpbf, inibf, iniq, iqibf, irfibf, ieliel_srch, iniel_srch, idq,
                                         idt, iqt, inibfc, inielc8, iniqc, rnode, x, x_srch, xc, param);
  if (status == 0 && *nquad == 0) {
    for (int m = 0; m < 3; ++m)
      road_dropped.nodes[m] = (*inibf)[3 * *nbface + m];
    road_dropped.group = (*igrpbf)[*nbface];
    --*nbface;
  }
  return status;
}

// A gap group the tetrahedral mesher refuses names the core and the group
// after its error, and the road hands back the gap-region surface (the
// input's faces and the core's) with the faces at fault marked for the
// caller's failure files: here the three trias beside the one taken out.
TEST(Fyx3Road, AGapGroupThatFailsIsNamedAndItsFacesAtFaultAreMarked)
{
  const volume_fixtures::Surface s = road_cube_in_box();
  RoadResult r;
  RoadSlots slots;
  molv3_fyx3_register_mesh_generator(road_generator_dropping_a_tria);
  road_dropped = RoadDroppedTria{};
  road_run(
      s, [](double x, double y, double z) { return road_graded(0.25, x, y, z); }, {}, &r);
  ASSERT_EQ(r.status, 200308) << r.err;
  const INT_ g = road_dropped.group;
  ASSERT_GT(g, 0);
  EXPECT_NE(r.err.find("*** in gap group " + std::to_string(g) +
                       " of the interior core, meshing it (the space "
                       "between the core and the boundary: "),
            std::string::npos)
      << r.err;
  const Molv3FxGrid &out = *r.run;
  EXPECT_EQ(out.nelem, 0);
  EXPECT_EQ(out.nelemc8, 0);
  EXPECT_GT(out.nbface, s.nbface); // the input's trias and the core's
  ASSERT_NE(out.ierribf, nullptr);
  INT_ marked = 0;
  for (INT_ f = 1; f <= out.nbface; ++f) {
    if (out.ierribf[f] >= 0)
      continue;
    ++marked;
    int shared = 0;
    for (int m = 0; m < 3; ++m)
      shared += std::count(road_dropped.nodes, road_dropped.nodes + 3, out.inibf[3 * f + m]) > 0;
    EXPECT_EQ(shared, 2) << "tria " << f;
  }
  EXPECT_EQ(marked, 3);
}

// The debug files of a road run: the core grid (level 0) and the flagged
// cells of each level, each call of the writer with its own number.
// Runs in a child: the road with the core's files on, then reads them.
int road_files_child()
{
  ScratchDir dir;
  if (chdir(dir.path().c_str()) != 0)
    return 3;
  ug_set_case_name("road");
  const volume_fixtures::Surface s = road_cube_in_box();
  RoadResult r;
  RoadSlots slots;
  road_run(
      s, [](double, double, double) { return 1.0; }, {"-fyx1", "mw_fyx=1"}, &r, false);
  if (r.status != 0 || road_levels(r.grid) != 1)
    return 2;
  std::set<int> calls;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    int level = 0, call = 0;
    if (std::sscanf(name.c_str(), "road.FYX3__%d_%d.ugrid", &level, &call) == 2)
      calls.insert(call);
  }
  // The core grid, read back: counts, then hexahedra that are the
  // core's.
  std::ifstream in("road.FYX3.ugrid");
  long counts[7] = {0};
  for (long &v : counts)
    in >> v;
  const bool header =
      in.good() && counts[6] == r.nhex && counts[3] == 0 && counts[4] == 0 && counts[5] == 0 && counts[0] > 0;
  std::vector<double> x(3 * static_cast<std::size_t>(counts[0] + 1), 0.0);
  for (long i = 3; i < 3 * (counts[0] + 1); ++i)
    in >> x[i];
  for (long i = 0; i < 3 * counts[1] + 4 * counts[2] + counts[1] + counts[2]; ++i) {
    long skip = 0;
    in >> skip;
  }
  double volume = 0;
  for (long h = 0; h < counts[6] && in.good(); ++h) {
    long n[8];
    for (long &v : n)
      in >> v;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const long v : n)
      for (int d = 0; d < 3; ++d) {
        lo[d] = std::min(lo[d], x[3 * v + d]);
        hi[d] = std::max(hi[d], x[3 * v + d]);
      }
    volume += (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
  }
  volume_oracle::Grid core = r.grid.oracle();
  core.ntet = 0;
  const bool read = in.good() && std::fabs(volume - volume_oracle::grid_volume(core)) < 1e-4 * volume;
  if (calls.size() < 2 || !header || !read) {
    std::fprintf(stderr, "calls %zu header %d read %d\n", calls.size(), header, read);
    return 1;
  }
  return 0;
}

TEST(Fyx3Road, CoreFilesOfARoadRun)
{
  EXPECT_EXIT(
      {
        die_with_parent();
        std::_Exit(road_files_child());
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
