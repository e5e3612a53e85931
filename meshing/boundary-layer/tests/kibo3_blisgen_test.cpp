// Layers that cut another surface: the cut surfaces registered before the
// layers grow, and the whole runs in which the layers climb a symmetry floor
// that is then meshed again around their foot.
#include "bl_fixtures.h"
#include "bl_run.h"
#include "dgeom.h"
#include "dgeom_point.h"
#include "gexon.h"
#include "kibo3_blg_internal.h"
#include "kibo3_blis_internal.h"
#include "kibo3_internal.h"
#include "molv4_cad.h"
#include "ru3_bsurf.h"
#include "ug_param_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Area of the tria (a, b, c) of a 1-based grid.
double blisg_area(const double *x, INT_ a, INT_ b, INT_ c)
{
  const double *p = x + 3 * a, *q = x + 3 * b, *r = x + 3 * c;
  const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// The cut-surface index per face of a fixture (BC from the ID: 1 grows
// layers, 2 is cut, 3 neither).
struct BlisgIndex {
  std::vector<INT_> ibcibf, ibfibf, iblisbf, work;
  INT_ nblis = 0;
  explicit BlisgIndex(const volume_fixtures::Surface &s, const std::vector<INT_> &bc_of_id)
      : ibcibf(s.nbface + 1), ibfibf(3 * (s.nbface + 1)), iblisbf(s.nbface + 1), work(s.nbface + 1)
  {
    for (INT_ f = 1; f <= s.nbface; ++f)
      ibcibf[f] = bc_of_id[s.idibf[f]];
    // Neighbours by brute force over shared edges.
    std::map<std::pair<INT_, INT_>, INT_> edge;
    for (INT_ f = 1; f <= s.nbface; ++f)
      for (int c = 0; c < 3; ++c)
        edge[{s.inibf[3 * f + (c + 1) % 3], s.inibf[3 * f + (c + 2) % 3]}] = f;
    for (INT_ f = 1; f <= s.nbface; ++f)
      for (int c = 0; c < 3; ++c) {
        const auto it = edge.find({s.inibf[3 * f + (c + 2) % 3], s.inibf[3 * f + (c + 1) % 3]});
        ibfibf[3 * f + c] = it == edge.end() ? 0 : it->second;
      }
    ru3_iblisibf(1, s.nbface, &nblis, ibcibf.data(), ibfibf.data(), s.idibf.data(), work.data(),
                 iblisbf.data());
  }
};

} // namespace

namespace
{

// The state the layers leave before the cut surfaces are meshed again, made
// by hand: the cube on the floor, the cut floor registered in a database
// of its own, and the BL nodes of the floor's inner loop moved out by h as the top
// of the layers would (the footprint grows to the square of half-size 0.5 +
// h).
struct BlisgState {
  volume_fixtures::Surface s;
  BlRunGrid g;
  std::vector<INT_> iblnbinb;
  std::vector<double> dsblp, hbl;
  INT_ nblis = 0;
  explicit BlisgState(double h, const std::vector<double> &xy = bl_fixtures::bl_floor_lines(),
                      const std::vector<double> &z = {0, 0.25, 0.5, 0.75, 1, 1.5, 2.5, 3.5, 5})
      : s(bl_fixtures::bl_cube_on_floor(xy, z)), g(s)
  {
    const INT_ bc_of_id[4] = {0, -1, 2, 0};
    for (INT_ f = 1; f <= g.nbface; ++f)
      g.ibcibf[f] = bc_of_id[g.idibf[f]];
    INT_ error = 0;
    g.ierribf = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(g.nbface) + 1);
    std::fill(g.ierribf, g.ierribf + g.nbface + 1, 0);
    iblnbinb.assign(static_cast<std::size_t>(g.nnode) + 1, 0);
    INT_ nblnb = 0, nblnb1 = 0;
    kibo3_iblnbinb(g.nbface, &nblnb, &nblnb1, g.nnode, g.ibcibf, iblnbinb.data(), g.inibf);
    dsblp.assign(static_cast<std::size_t>(nblnb) + 1, 0.01);
    hbl.assign(static_cast<std::size_t>(nblnb) + 1, h);
    volume_fixtures::Surface t = s;
    for (INT_ f = 1; f <= t.nbface; ++f)
      t.ibcibf[f] = g.ibcibf[f];
    const BlisgIndex ix(t, {0, -1, 2, 0});
    nblis = ix.nblis;
    if (dgeom_data_inl() != 0 ||
        kibo3_def_geom(1e-12, 0, g.nbface, nblis, g.nnode, g.ibcibf, ix.iblisbf.data(), g.inibf, g.x) != 0)
      nblis = -1;
    for (INT_ n = 1; n <= g.nnode; ++n) {
      double *p = g.x + 3 * n;
      if (p[2] == 0.0 && std::abs(p[0]) <= 0.5 && std::abs(p[1]) <= 0.5)
        for (int c = 0; c < 2; ++c)
          p[c] *= 1.0 + 2.0 * h;
    }
  }
  ~BlisgState() { (void)dgeom_data_free(1); }
  BlisgState(const BlisgState &) = delete;
  BlisgState &operator=(const BlisgState &) = delete;
  int run(INT_ mmsg, UG_Param_Struct *p)
  {
    return kibo3_blisgen(0, mmsg, &g.nbface, nblis, &g.nnode, &g.ibcibf, iblnbinb.data(), &g.idibf,
                         &g.ierribf, &g.inibf, nullptr, &g.irfibf, dsblp.data(), hbl.data(), &g.x, nullptr,
                         p);
  }
};

// The faces of one ID as sets of node positions.
std::set<std::vector<double>> blisg_faces_of(const BlRunGrid &g, INT_ id)
{
  std::set<std::vector<double>> out;
  for (INT_ f = 1; f <= g.nbface; ++f)
    if (g.idibf[f] == id) {
      std::vector<double> v;
      for (int c = 0; c < 3; ++c)
        v.insert(v.end(), g.x + 3 * g.inibf[3 * f + c], g.x + 3 * g.inibf[3 * f + c] + 3);
      out.insert(v);
    }
  return out;
}

// A run's grid and its boundary surface as the oracle reads them.
volume_oracle::Grid blisg_grid(const BlRunGrid &g)
{
  return {g.nnode, g.x, g.nelem, g.iniel, g.nelemc5, g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
}
volume_oracle::Surface blisg_surface(const BlRunGrid &g)
{
  return {g.nbface, g.inibf, g.nquad, g.iniq, g.idibf};
}

// The grid's faces match each other and the surface s; else the counts of
// the faults.
::testing::AssertionResult blisg_faces_match(const volume_oracle::Grid &grid, const volume_oracle::Surface &s)
{
  const volume_oracle::FaceReport r = volume_oracle::match_faces(grid, &s);
  if (r.ok())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.overused << " " << r.same_orientation << " " << r.open << " "
                                       << r.input_unmatched << " " << r.input_misoriented;
}

} // namespace

TEST(Kibo3Blisgen, TheFloorMeshedAgainAroundTheTopOfTheLayers)
{
  run_in_child([] {
    int status = 0;
    std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(bl_run_param({}, &status), ug_free_param);
    ASSERT_EQ(status, 0);
    const double h = 0.05;
    BlisgState st(h);
    ASSERT_EQ(st.nblis, 1);
    const std::set<std::vector<double>> cube = blisg_faces_of(st.g, 1);
    std::set<std::array<double, 3>> outer;
    for (INT_ n = 1; n <= st.g.nnode; ++n) {
      const double *q = st.g.x + 3 * n;
      if (q[2] == 0.0 && (std::abs(q[0]) == 5.0 || std::abs(q[1]) == 5.0))
        outer.insert({q[0], q[1], q[2]});
    }
    BlRunLines lines;
    ASSERT_EQ(st.run(2, p.get()), 0) << lines.dump();
    INT_ regen = 0;
    for (const std::string &t : lines.out)
      regen += t.rfind("BL Int Surf ReGen  : Surface Index, ID =", 0) == 0 ? 1 : 0;
    EXPECT_EQ(regen, 1);
    // The floor: flat, the area of the floor outside the grown footprint,
    // its outer nodes where they were, no face across the footprint.
    double area = 0.0;
    std::set<std::array<double, 3>> have;
    for (INT_ f = 1; f <= st.g.nbface; ++f) {
      if (st.g.idibf[f] != 2)
        continue;
      EXPECT_EQ(st.g.ibcibf[f], 2);
      bool inner = true;
      for (int c = 0; c < 3; ++c) {
        const double *q = st.g.x + 3 * st.g.inibf[3 * f + c];
        EXPECT_LE(std::abs(q[2]), 1e-12);
        have.insert({q[0], q[1], q[2]});
        inner = inner && std::abs(q[0]) <= 0.5 + h + 1e-12 && std::abs(q[1]) <= 0.5 + h + 1e-12;
      }
      EXPECT_FALSE(inner) << "face " << f << " inside the footprint";
      area += blisg_area(st.g.x, st.g.inibf[3 * f], st.g.inibf[3 * f + 1], st.g.inibf[3 * f + 2]);
    }
    const double side = 1.0 + 2.0 * h;
    EXPECT_NEAR(area, 100.0 - side * side, 1e-10 * 100.0);
    for (const auto &q : outer)
      EXPECT_TRUE(have.count(q)) << q[0] << " " << q[1];
    // The new faces away from the floor's loops and edges are free to be
    // reconnected.
    for (INT_ f = 1; f <= st.g.nbface; ++f) {
      if (st.g.idibf[f] != 2)
        continue;
      bool away = true;
      for (int c = 0; c < 3; ++c) {
        const double *q = st.g.x + 3 * st.g.inibf[3 * f + c];
        away = away && std::abs(q[0]) < 4.0 && std::abs(q[1]) < 4.0 &&
               (std::abs(q[0]) > 0.5 + h + 1e-9 || std::abs(q[1]) > 0.5 + h + 1e-9);
      }
      if (away) {
        EXPECT_EQ(st.g.irfibf[f], 0) << f;
      }
    }
    // The cube's faces are untouched, and every face is a valid tria.
    EXPECT_EQ(blisg_faces_of(st.g, 1), cube);
    for (INT_ f = 1; f <= st.g.nbface; ++f)
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(st.g.inibf[3 * f + c] >= 1 && st.g.inibf[3 * f + c] <= st.g.nnode);
  });
}

TEST(Kibo3Blisgen, NoCutSurfaceChangesNothing)
{
  run_in_child([] {
    BlisgState st(0.05);
    const INT_ nbface = st.g.nbface, nnode = st.g.nnode;
    EXPECT_EQ(kibo3_blisgen(0, 2, &st.g.nbface, 0, &st.g.nnode, &st.g.ibcibf, st.iblnbinb.data(), &st.g.idibf,
                            &st.g.ierribf, &st.g.inibf, nullptr, &st.g.irfibf, st.dsblp.data(), st.hbl.data(),
                            &st.g.x, nullptr, nullptr),
              0);
    EXPECT_EQ(st.g.nbface, nbface);
    EXPECT_EQ(st.g.nnode, nnode);
  });
}

// Every allocation of the re-meshing fails once: the failure is reported
// with its number (the re-meshing's own or the surface mesher's) and
// returned, and nothing leaks (the surface mesher's registry included).
TEST(Kibo3Blisgen, AllocationFailureAtEveryAllocation)
{
  run_in_child([] {
    int status = 0;
    std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(bl_run_param({}, &status), ug_free_param);
    ASSERT_EQ(status, 0);
    int failures = 0;
    std::set<int> numbers;
    // The coarsest floor and box: the same allocations and paths as a
    // finer one, and the state set up again for every one of them cheaply.
    const std::vector<double> xy = {-5, -0.5, 0.5, 5}, z = {0, 1, 5};
    for (long n = 1; n < 100000; ++n) {
      BlisgState st(0.05, xy, z);
      ASSERT_EQ(st.nblis, 1);
      BlRunLines lines;
      const long before = ug_injected_failure_count();
      ug_fail_allocation_after(n);
      status = st.run(0, p.get());
      ug_fail_allocation_after(0);
      if (ug_injected_failure_count() == before) {
        EXPECT_EQ(status, 0) << n;
        break;
      }
      ++failures;
      // The surface mesher's table carries on without its optional CAD
      // reset flag.
      if (status == 0)
        continue;
      ASSERT_FALSE(lines.err.empty()) << n;
      EXPECT_EQ(lines.err.front().rfind(ug_sprintf("*** ERROR %d : ", status), 0), 0u)
          << n << lines.err.front();
      numbers.insert(status);
    }
    EXPECT_GT(failures, 10);
    for (const int own : {100712, 100719, 100730})
      EXPECT_TRUE(numbers.count(own)) << own;
  });
}

TEST(Kibo3DefGeom, RegistersEachCutSurfaceOverItsOwnFaces)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_on_floor();
    const BlisgIndex ix(s, {0, -1, 2, 0});
    ASSERT_EQ(ix.nblis, 1);
    // Without cut surfaces nothing is made, not even a database.
    ASSERT_EQ(kibo3_def_geom(1e-12, 0, s.nbface, 0, s.nnode, ix.ibcibf.data(), ix.iblisbf.data(),
                             s.inibf.data(), s.x.data()),
              0);
    EXPECT_EQ(dgeom_get_data_struct(), nullptr);
    ASSERT_EQ(dgeom_data_inl(), 0);
    ASSERT_EQ(kibo3_def_geom(1e-12, 0, s.nbface, ix.nblis, s.nnode, ix.ibcibf.data(), ix.iblisbf.data(),
                             s.inibf.data(), s.x.data()),
              0);
    INT_ index = -1, ibc = 0;
    ASSERT_EQ(dgeom_def_get_ibc(1, &index, &ibc), 0);
    EXPECT_EQ(ibc, 2);
    // The floor is flat: a point above it projects onto it, its normal is
    // the floor's, and u, v are found inside the floor.
    double p[3] = {0, 0, 0};
    ASSERT_EQ(dgeom_eval_xyz_at_xyz(1, 0, 1, &p[0], &p[1], &p[2], 2.1, -3.3, 0.4), 0);
    EXPECT_NEAR(p[0], 2.1, 1e-12);
    EXPECT_NEAR(p[1], -3.3, 1e-12);
    EXPECT_EQ(p[2], 0.0);
    INT_ hint = 0;
    double n[3] = {0, 0, 0};
    ASSERT_EQ(dgeom_eval_bv_at_xyz(&hint, 1, 1, &n[0], &n[1], &n[2], 1.0, 1.0, 0.0), 0);
    EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-12);
    INT_ jdef = 0;
    double u = 0, v = 0, uj = 0, vj = 0;
    EXPECT_EQ(dgeom_eval_uv_at_xyz(1, &jdef, &u, &v, &uj, &vj, 4.0, 4.0, 0.0), 0);
    EXPECT_EQ(dgeom_data_free(1), 0);
  });
}

// Inputs one after the other in one process, the smaller first: the
// discrete curvature data built for one input are never those of the next
// (they would be read past their end).
TEST(Kibo3DefGeom, EachInputIsMeasuredWithDataOfItsOwn)
{
  run_in_child([] {
    for (const std::vector<double> &xy :
         {std::vector<double>{-5, -1, -0.5, 0.5, 1, 5}, std::vector<double>{bl_fixtures::bl_floor_lines()}}) {
      SCOPED_TRACE(xy.size());
      const volume_fixtures::Surface s = bl_fixtures::bl_cube_on_floor(xy);
      const BlisgIndex ix(s, {0, -1, 2, 0});
      ASSERT_EQ(ix.nblis, 1);
      ASSERT_EQ(dgeom_data_inl(), 0);
      ASSERT_EQ(kibo3_def_geom(1e-12, 0, s.nbface, ix.nblis, s.nnode, ix.ibcibf.data(), ix.iblisbf.data(),
                               s.inibf.data(), s.x.data()),
                0);
      double p[3] = {0, 0, 0};
      ASSERT_EQ(dgeom_eval_xyz_at_xyz(1, 0, 1, &p[0], &p[1], &p[2], 2.1, -3.3, 0.4), 0);
      EXPECT_NEAR(p[0], 2.1, 1e-12);
      EXPECT_NEAR(p[1], -3.3, 1e-12);
      EXPECT_EQ(p[2], 0.0);
      EXPECT_EQ(dgeom_data_free(1), 0);
    }
  });
}

TEST(Kibo3DefGeom, ASurfaceIndexWithoutFacesIsError702)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_on_floor();
    const BlisgIndex ix(s, {0, -1, 2, 0});
    ASSERT_EQ(dgeom_data_inl(), 0);
    BlRunLines lines;
    EXPECT_EQ(kibo3_def_geom(1e-12, 0, s.nbface, 2, s.nnode, ix.ibcibf.data(), ix.iblisbf.data(),
                             s.inibf.data(), s.x.data()),
              702);
    ASSERT_EQ(lines.err.size(), 1u);
    EXPECT_EQ(lines.err[0], "*** ERROR 702 : unable to find BL intersecting surface ***");
    EXPECT_EQ(dgeom_data_free(1), 0);
  });
}

namespace
{

// What kibo3_blmdim counts for a fixture whose faces take the grid BC flag
// of their ID (BL faces -1) when every BL node reaches level `level`; the
// face neighbours are those of the input.
kibo3_blm_counts blisg_full_counts(const volume_fixtures::Surface &s, const std::vector<INT_> &bc_of_id,
                                   INT_ level)
{
  std::vector<INT_> ibcibf(s.nbface + 1, 0), ibfibf(3 * (s.nbface + 1), 0), iblnbinb(s.nnode + 1, 0);
  std::map<std::array<INT_, 2>, std::vector<INT_>> edges;
  INT_ nblnb = 0, nblf = 0;
  std::vector<INT_> iniblf{0, 0, 0};
  for (INT_ f = 1; f <= s.nbface; ++f) {
    ibcibf[f] = bc_of_id[static_cast<std::size_t>(s.idibf[f])];
    for (int j = 0; j < 3; ++j) {
      const INT_ p = s.inibf[3 * f + (j + 1) % 3], q = s.inibf[3 * f + (j + 2) % 3];
      edges[{std::min(p, q), std::max(p, q)}].push_back(3 * f + j);
    }
    if (ibcibf[f] != -1)
      continue;
    ++nblf;
    for (int j = 0; j < 3; ++j) {
      INT_ &b = iblnbinb[s.inibf[3 * f + j]];
      if (b == 0)
        b = ++nblnb;
      iniblf.push_back(b);
    }
  }
  for (const auto &[e, u] : edges)
    if (u.size() == 2) {
      ibfibf[u[0]] = u[1] / 3;
      ibfibf[u[1]] = u[0] / 3;
    }
  INT_ nblise = 0, *ibfblise = nullptr, *iblise = nullptr;
  kibo3_blm_counts c{};
  EXPECT_EQ(kibo3_iblnbiblise(s.nbface, ibcibf.data(), ibfibf.data(), iblnbinb.data(), s.inibf.data(),
                              &nblise, &ibfblise, &iblise),
            0);
  std::vector<INT_> iblact(nblnb + 1, level), inwork(nblnb + 1, 0);
  kibo3_blmdim(1, nblf, nblise, ibfblise, iblise, iblact.data(), iniblf.data(), inwork.data(), &c);
  ug_free(ibfblise);
  ug_free(iblise);
  return c;
}

// One run of the cube on the floor whose grid BC flags the word gives, and
// the checks of a floor the layers cut: the grid valid and bounded by what
// the run returned, with the volume of the half box outside the cube; the
// floor flat and tiled exactly by the faces of its ID (the new trias and the
// side quads of the layers), its outer nodes kept.
void blisg_cube_on_floor(const char *bc)
{
  const volume_fixtures::Surface s = bl_fixtures::bl_cube_on_floor();
  BlRunDir dir;
  BlRunGrid g(s);
  BlRunLines lines;
  const int status =
      bl_run_volume(g, {"BC_IDs=1,2,3", bc, "mmsg=2", "-blc", "-blds", "1e-3", "-blr", "1.2", "nbl=10"}, dir);
  ASSERT_EQ(status, 0) << lines.dump();
  EXPECT_TRUE(lines.err.empty()) << lines.dump();
  INT_ regen = 0;
  for (const std::string &t : lines.out)
    if (t.rfind("BL Int Surf ReGen  : Surface Index, ID =", 0) == 0) {
      ++regen;
      EXPECT_EQ(t, "BL Int Surf ReGen  : Surface Index, ID =         1         2");
    }
  EXPECT_EQ(regen, 1);

  const volume_oracle::Grid grid = blisg_grid(g);
  const volume_oracle::Surface out = blisg_surface(g);
  EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
  EXPECT_TRUE(blisg_faces_match(grid, out));
  EXPECT_NEAR(volume_oracle::grid_volume_split(grid), 499.0, 1e-9 * 499.0);
  EXPECT_NEAR(volume_oracle::surface_volume(out, g.x), 499.0, 1e-9 * 499.0);
  EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
  EXPECT_GT(g.nelemc6, 0) << "prisms in the layers";

  double area = 0.0;
  INT_ side = 0;
  for (INT_ f = 1; f <= g.nbface + g.nquad; ++f) {
    if (g.idibf[f] != 2)
      continue;
    const bool quad = f > g.nbface;
    const INT_ *n = quad ? g.iniq + 4 * (f - g.nbface) : g.inibf + 3 * f;
    for (int c = 0; c < (quad ? 4 : 3); ++c)
      EXPECT_LE(std::abs(g.x[3 * n[c] + 2]), 1e-12) << "face " << f;
    area += blisg_area(g.x, n[0], n[1], n[2]);
    if (quad) {
      area += blisg_area(g.x, n[0], n[2], n[3]);
      ++side;
    }
  }
  EXPECT_EQ(side, 16 * 10) << "ten layers along the 16 edges of the footprint";
  // The counts the layer build sizes its arrays with, for columns of the
  // full ten layers over the cube's faces of the input, are the grid's.
  const INT_ floor_bc = std::string(bc).find(",-2,") != std::string::npos ? -2 : 2;
  const kibo3_blm_counts want = blisg_full_counts(s, {0, -1, floor_bc, 0}, 11);
  EXPECT_EQ(want.nprism, g.nelemc6);
  EXPECT_EQ(want.nquad_face, side);
  EXPECT_EQ(want.npyr + want.ntet + want.ntria_face + want.ntria_open + want.nquad_open, 0);
  EXPECT_EQ(g.nelemc5 + g.nelemc8, 0);
  EXPECT_NEAR(area, 99.0, 1e-10 * 99.0);
  std::set<std::array<double, 3>> have;
  for (INT_ n = 1; n <= g.nnode; ++n)
    have.insert({g.x[3 * n], g.x[3 * n + 1], g.x[3 * n + 2]});
  for (INT_ n = 1; n <= s.nnode; ++n) {
    const double *p = s.x.data() + 3 * n;
    if (p[2] == 0.0 && (std::abs(p[0]) == 5.0 || std::abs(p[1]) == 5.0)) {
      EXPECT_TRUE(have.count({p[0], p[1], p[2]})) << p[0] << " " << p[1];
    }
  }
}

} // namespace

// The run of the issue: the cube on a symmetry floor (either kind of
// symmetry plane) with ten layers.
TEST(Kibo3BlisgenRun, CubeOnACutFloor)
{
  run_in_child([] {
    for (const char *bc : {"Grid_BC_Flag=-1,2,0", "Grid_BC_Flag=-1,-2,0"}) {
      SCOPED_TRACE(bc);
      blisg_cube_on_floor(bc);
    }
  });
}

// The cube on a fixed floor whose rows next to the cube rise like the
// layers: the BL nodes on the floor climb its own grid lines, so every node
// of the floor is one of its own nodes, and the faces the layers cover are
// gone. (The volume mesher's quality re-generation is off: its sub-regions
// of this floor's long thin boundary faces report errors it recovers from.)
TEST(Kibo3BlisgenRun, CubeOnAFixedFloor)
{
  run_in_child([] {
    const volume_fixtures::Surface s =
        bl_fixtures::bl_cube_on_floor(bl_fixtures::bl_graded_floor_lines(0.02, 1.2, 4));
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const int status = bl_run_volume(
        g,
        {"BC_IDs=1,2,3", "Grid_BC_Flag=-1,7,0", "mqrgen=0", "-blc", "-blds", "0.02", "-blr", "1.2", "nbl=4"},
        dir);
    ASSERT_EQ(status, 0) << lines.dump();
    EXPECT_TRUE(lines.err.empty()) << lines.dump();
    const volume_oracle::Grid grid = blisg_grid(g);
    const volume_oracle::Surface out = blisg_surface(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
    EXPECT_TRUE(blisg_faces_match(grid, out));
    EXPECT_NEAR(volume_oracle::grid_volume_split(grid), 499.0, 1e-9 * 499.0);
    EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
    std::set<std::array<double, 3>> floor_nodes;
    for (INT_ n = 1; n <= s.nnode; ++n)
      if (s.x[3 * n + 2] == 0.0)
        floor_nodes.insert({s.x[3 * n], s.x[3 * n + 1], 0.0});
    double area = 0.0;
    INT_ side = 0, faces = 0;
    for (INT_ f = 1; f <= g.nbface + g.nquad; ++f) {
      if (g.idibf[f] != 2)
        continue;
      const bool quad = f > g.nbface;
      const INT_ *n = quad ? g.iniq + 4 * (f - g.nbface) : g.inibf + 3 * f;
      for (int c = 0; c < (quad ? 4 : 3); ++c) {
        const double *p = g.x + 3 * n[c];
        EXPECT_TRUE(floor_nodes.count({p[0], p[1], p[2]})) << p[0] << " " << p[1] << " " << p[2];
      }
      area += blisg_area(g.x, n[0], n[1], n[2]);
      if (quad) {
        area += blisg_area(g.x, n[0], n[2], n[3]);
        ++side;
      } else {
        ++faces;
      }
    }
    EXPECT_NEAR(area, 99.0, 1e-10 * 99.0);
    // Every side quad of the layers took the place of one covered tria pair.
    INT_ floor_in = 0;
    for (INT_ f = 1; f <= s.nbface; ++f)
      floor_in += s.idibf[f] == 2 ? 1 : 0;
    EXPECT_GT(side, 0);
    EXPECT_EQ(faces, floor_in - 2 * side);
  });
}

// An open domain ("-revbl": "-open2" with the faces turned): the cut floor
// is not meshed again but goes with every surface but the layers' own; the
// layers stand alone.
TEST(Kibo3BlisgenRun, OpenDomainExtractsTheLayersInsteadOfMeshingTheFloor)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_on_floor();
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const int status = bl_run_volume(g,
                                     {"BC_IDs=1,2,3", "Grid_BC_Flag=-1,2,0", "mmsg=2", "-revbl", "-blc",
                                      "-blds", "1e-3", "-blr", "1.2", "nbl=4"},
                                     dir);
    ASSERT_EQ(status, 0) << lines.dump();
    EXPECT_TRUE(lines.err.empty()) << lines.dump();
    for (const std::string &t : lines.out)
      EXPECT_EQ(t.rfind("BL Int Surf ReGen", 0), std::string::npos);
    const volume_oracle::Grid grid = blisg_grid(g);
    const volume_oracle::Surface out = blisg_surface(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
    EXPECT_TRUE(blisg_faces_match(grid, out));
    // Four layers of prisms over the 160 trias of the cube; its faces, the
    // top of the layers (ID 1 + 2) and the side quads along the footprint
    // (ID 1 + 1, four on each of its 16 edges) bound them.
    EXPECT_EQ(g.nelem, 0);
    EXPECT_EQ(g.nelemc6, 4 * 160);
    std::map<INT_, INT_> ids;
    for (INT_ f = 1; f <= g.nbface + g.nquad; ++f)
      ++ids[g.idibf[f]];
    EXPECT_EQ(ids, (std::map<INT_, INT_>{{1, 160}, {2, 4 * 16}, {3, 160}}));
  });
}

// The periodic pair the bar crosses: both ends of the box meshed again, the
// face at y = 5 the translated image of the one at y = -5.
TEST(Kibo3BlisgenRun, PeriodicPairMeshedAsImages)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_bar_in_box();
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const int status = bl_run_volume(g,
                                     {"BC_IDs=1,2,3,4", "Grid_BC_Flag=-1,0,2,2", "npsurf=1", "PS_IDs=3,4",
                                      "PS_TMs=1,0,0,0,1,0,0,0,1", "PS_XPS0s=0,10,0", "mmsg=2", "-blc",
                                      "-blds", "1e-3", "-blr", "1.2", "nbl=6"},
                                     dir);
    ASSERT_EQ(status, 0) << lines.dump();
    EXPECT_TRUE(lines.err.empty()) << lines.dump();
    const volume_oracle::Grid grid = blisg_grid(g);
    const volume_oracle::Surface out = blisg_surface(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
    EXPECT_TRUE(blisg_faces_match(grid, out));
    EXPECT_NEAR(volume_oracle::grid_volume_split(grid), 990.0, 1e-9 * 990.0);
    // Every face at y = -5 (the new trias and the side quads of the layers)
    // has its image at y = 5: nodes translated to within 1e-12, turned over.
    const auto faces_of = [&](INT_ id) {
      std::vector<std::vector<INT_>> out;
      for (INT_ f = 1; f <= g.nbface + g.nquad; ++f)
        if (g.idibf[f] == id)
          out.push_back(f <= g.nbface ? std::vector<INT_>(g.inibf + 3 * f, g.inibf + 3 * f + 3)
                                      : std::vector<INT_>(g.iniq + 4 * (f - g.nbface),
                                                          g.iniq + 4 * (f - g.nbface) + 4));
      return out;
    };
    const std::vector<std::vector<INT_>> parent = faces_of(3), child = faces_of(4);
    ASSERT_EQ(parent.size(), child.size());
    std::map<std::array<long long, 3>, INT_> at;
    const auto key = [](const double *p) {
      return std::array<long long, 3>{std::llround(p[0] * 1e8), std::llround(p[1] * 1e8),
                                      std::llround(p[2] * 1e8)};
    };
    for (const auto &f : child)
      for (const INT_ n : f)
        at[key(g.x + 3 * n)] = n;
    std::set<std::vector<INT_>> child_set;
    for (auto f : child) {
      std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
      child_set.insert(f);
    }
    for (const auto &f : parent) {
      std::vector<INT_> image;
      for (auto it = f.begin(); it != f.end(); ++it) {
        const INT_ n = *(it == f.begin() ? it : f.end() - (it - f.begin()));
        const double q[3] = {g.x[3 * n], g.x[3 * n + 1] + 10.0, g.x[3 * n + 2]};
        const auto m = at.find(key(q));
        ASSERT_NE(m, at.end()) << q[0] << " " << q[1] << " " << q[2];
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(g.x[3 * m->second + c], q[c], 1e-12);
        image.push_back(m->second);
      }
      std::rotate(image.begin(), std::min_element(image.begin(), image.end()), image.end());
      EXPECT_TRUE(child_set.count(image)) << "a parent face without its turned image";
    }
  });
}

// Task 2 on the fixed floor: what it hands the tetrahedral mesher. The floor
// keeps its own nodes and loses the band faces the layers cover; the faces
// left keep every edge (reconnection flag 7).
TEST(Kibo3BlisgenRun, FixedFloorAfterTaskTwo)
{
  run_in_child([] {
    const volume_fixtures::Surface s =
        bl_fixtures::bl_cube_on_floor(bl_fixtures::bl_graded_floor_lines(0.02, 1.2, 4));
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    int status = 0;
    std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(
        bl_run_param({"BC_IDs=1,2,3", "Grid_BC_Flag=-1,7,0", "-blc", "-blds", "0.02", "-blr", "1.2", "nbl=4",
                      "TMP_File_Dir=" + dir.path + "/tmp"},
                     &status),
        ug_free_param);
    ASSERT_EQ(status, 0);
    BlRunGrid g(s);
    BlRunLines lines;
    ASSERT_EQ(bl_run_task(g, 0, 1, p.get()), 0) << lines.dump();
    ASSERT_EQ(bl_run_task(g, 0, 2, p.get()), 0) << lines.dump();
    std::set<std::array<double, 3>> floor_nodes;
    INT_ floor_in = 0;
    for (INT_ n = 1; n <= s.nnode; ++n)
      if (s.x[3 * n + 2] == 0.0)
        floor_nodes.insert({s.x[3 * n], s.x[3 * n + 1], 0.0});
    for (INT_ f = 1; f <= s.nbface; ++f)
      floor_in += s.idibf[f] == 2 ? 1 : 0;
    INT_ floor_out = 0;
    double area = 0.0;
    for (INT_ f = 1; f <= g.nbface; ++f) {
      if (g.idibf[f] != 2)
        continue;
      ++floor_out;
      EXPECT_EQ(g.ibcibf[f], 7);
      EXPECT_EQ(g.irfibf[f], 7) << f;
      for (int c = 0; c < 3; ++c) {
        const double *q = g.x + 3 * g.inibf[3 * f + c];
        EXPECT_TRUE(floor_nodes.count({q[0], q[1], q[2]})) << q[0] << " " << q[1] << " " << q[2];
      }
      area += blisg_area(g.x, g.inibf[3 * f], g.inibf[3 * f + 1], g.inibf[3 * f + 2]);
    }
    // Some band faces went; what is left is the floor outside the grown
    // footprint, each of the footprint's sides moved out by whole rows.
    EXPECT_LT(floor_out, floor_in);
    EXPECT_EQ((floor_in - floor_out) % 2, 0) << "tria pairs go together";
    EXPECT_LT(area, 99.0);
    EXPECT_GT(area, 99.0 - 4 * 1.25 * 0.11) << "no more than the rows the layers reach";
    ug_free_tmp_files();
  });
}

// A transparent sheet the layers cut: the cube through a sheet with free
// outer edges, layers on the cube only. The sheet is meshed again around the
// foot of the layers and stays two-sided: every tria of it and every side
// quad of the layers on it lies between two elements, and the sheet's faces
// tile it less the cube's cross-section and the band the layers took. (The
// volume mesher reports a negative volume in its first grid, from which it
// recovers; the final grid is checked here.)
TEST(Kibo3BlisgenRun, CubeThroughATransparentSheet)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_through_sheet();
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const int status = bl_run_volume(
        g, {"BC_IDs=1,2,3", "Grid_BC_Flag=-1,0,4", "mmsg=2", "-blc", "-blds", "1e-3", "-blr", "1.2", "nbl=6"},
        dir);
    ASSERT_EQ(status, 0) << lines.dump();
    INT_ regen = 0;
    for (const std::string &t : lines.out)
      if (t.rfind("BL Int Surf ReGen  : Surface Index, ID =", 0) == 0) {
        ++regen;
        EXPECT_EQ(t, "BL Int Surf ReGen  : Surface Index, ID =         1         3");
      }
    EXPECT_EQ(regen, 1);
    // The foot nodes were checked on the sheet at each level and all stood.
    INT_ checked = 0;
    for (const std::string &t : lines.out) {
      checked += t.rfind("Checking BLIS Nodes: Checked Nodes     =", 0) == 0 ? 1 : 0;
      EXPECT_EQ(t.rfind("Checking BLIS Nodes: Rejected Nodes", 0), std::string::npos);
    }
    EXPECT_GT(checked, 0);
    // The sheet's faces keep its ID and flag: the new trias, and the side
    // quads of the six layers along the 16 edges of the cross-section, once.
    std::map<std::array<INT_, 3>, INT_> kinds; // ID, BC, quad: count
    for (INT_ f = 1; f <= g.nbface + g.nquad; ++f)
      ++kinds[{g.idibf[f], g.ibcibf[f], f > g.nbface ? 1 : 0}];
    EXPECT_EQ(kinds.size(), 4u);
    EXPECT_EQ((kinds[{1, -1, 0}]), 192);
    EXPECT_EQ((kinds[{3, 4, 1}]), 16 * 6);
    EXPECT_EQ(g.nelemc6, 192 * 6);
    const volume_oracle::Grid grid = blisg_grid(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
    EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
    EXPECT_EQ(volume_oracle::duplicate_nodes(grid), 0);
    EXPECT_NEAR(volume_oracle::grid_volume_split(grid), 999.0, 1e-9 * 999.0);
    std::vector<INT_> sheet(3, 0), wall(3, 0), wallid(1, 0), wallq(4, 0);
    double area = 0.0;
    for (INT_ f = 1; f <= g.nbface + g.nquad; ++f) {
      const bool quad = f > g.nbface;
      const INT_ *n = quad ? g.iniq + 4 * (f - g.nbface) : g.inibf + 3 * f;
      if (g.idibf[f] == 3) {
        for (int c = 0; c < (quad ? 4 : 3); ++c)
          EXPECT_LE(std::abs(g.x[3 * n[c] + 2]), 1e-12) << "face " << f;
        area += blisg_area(g.x, n[0], n[1], n[2]) + (quad ? blisg_area(g.x, n[0], n[2], n[3]) : 0.0);
        if (!quad)
          sheet.insert(sheet.end(), n, n + 3);
      } else if (!quad) {
        wall.insert(wall.end(), n, n + 3);
        wallid.push_back(g.idibf[f]);
      }
    }
    std::set<std::array<double, 3>> have;
    for (INT_ n = 1; n <= g.nnode; ++n)
      have.insert({g.x[3 * n], g.x[3 * n + 1], g.x[3 * n + 2]});
    for (INT_ n = 1; n <= s.nnode; ++n) {
      const double *p = s.x.data() + 3 * n;
      if (p[2] == 0.0 && std::max(std::abs(p[0]), std::abs(p[1])) == 1.5) {
        EXPECT_TRUE(have.count({p[0], p[1], p[2]})) << p[0] << " " << p[1];
      }
    }
    EXPECT_NEAR(area, 9.0 - 1.0, 1e-10 * 8.0);
    const INT_ nsheet = static_cast<INT_>(sheet.size() / 3) - 1;
    EXPECT_GT(nsheet, 0);
    EXPECT_EQ(volume_oracle::two_sided_faults(grid, nsheet, sheet.data()), 0);
    const volume_oracle::Surface outer{static_cast<INT_>(wallid.size()) - 1, wall.data(), 0, nullptr,
                                       wallid.data()};
    EXPECT_TRUE(blisg_faces_match(grid, outer));
  });
}

namespace
{

// The kernel's free-boundary uv map with the counted allocator, in the
// surface mesher's slot: the curved cut surfaces are mapped through it (the
// plug-ins fill the slot with the kernel adaptor's).
int blisg_kernel_uvmap(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe, INT_ **inibf,
                       double **x, double **u)
{
  static const uvmap_allocators counted{
      [](int32_t *error_flag, size_t size) { return ug_malloc(error_flag, size); },
      [](int32_t *error_flag, void *block, size_t size) { return ug_realloc(error_flag, block, size); },
      [](void *block) { ug_free(block); }};
  return uvmap_gen_uv_with(&counted, 0, nbedge, nbface, nnode, work, inibe, inibf, x, u);
}

// The cylinder's side unrolled: the angle about its axis folded onto [0, pi]
// (both halves onto the same strip), and the height.
std::array<double, 2> blisg_unrolled(const double *p)
{
  return {std::atan2(std::abs(p[1]), p[0]), p[2]};
}

// One run of the capped cylinder on the floor and its checks: the grid
// valid and holding the volume its boundary encloses; every node of both
// halves' faces on the lines where they meet; each half-cylinder tiled by
// its new trias and the side quads of the layers (its unrolled strip
// exactly, its area between the facets' and the cylinder's), each wall
// exactly; the element counts those the layer build sizes its arrays with.
struct BlisgCylinder {
  const char *bc;   // the grid BC flags of IDs 1 to 7
  const char *blds; // the first layer's height
};

void blisg_cylinder(const BlisgCylinder &c)
{
  const INT_ cut = std::string(c.bc).find(",-2,") != std::string::npos ? -2 : 2;
  molv4_register_uvmap_gen_uv(blisg_kernel_uvmap);
  const int nc = 16;
  const INT_ nbl = 10;
  const volume_fixtures::Surface s = bl_fixtures::bl_cylinder_on_floor(nc);
  ASSERT_GT(s.nbface, 0);
  BlRunDir dir;
  BlRunGrid g(s);
  BlRunLines lines;
  const int status = bl_run_volume(g,
                                   {"BC_IDs=1,2,3,4,5,6,7", c.bc, "mmsg=2", "-blc", "-blds", c.blds, "-blr",
                                    "1.2", "nbl=" + std::to_string(nbl)},
                                   dir);
  molv4_register_uvmap_gen_uv(nullptr);
  ASSERT_EQ(status, 0) << lines.dump();
  EXPECT_TRUE(lines.err.empty()) << lines.dump();
  // The four walls and the two halves, each meshed again once.
  std::multiset<INT_> regen;
  for (const std::string &t : lines.out)
    if (t.rfind("BL Int Surf ReGen  : Surface Index, ID =", 0) == 0) {
      std::istringstream in(t.substr(t.find('=') + 1));
      INT_ k = 0, id = 0;
      in >> k >> id;
      regen.insert(id);
    }
  EXPECT_EQ(regen, (std::multiset<INT_>{2, 2, 3, 3, 5, 6}));

  const volume_oracle::Grid grid = blisg_grid(g);
  const volume_oracle::Surface out = blisg_surface(g);
  EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
  EXPECT_TRUE(blisg_faces_match(grid, out));
  EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
  EXPECT_EQ(volume_oracle::duplicate_nodes(grid), 0);
  const double enclosed = volume_oracle::surface_volume(out, g.x);
  EXPECT_NEAR(volume_oracle::grid_volume_split(grid), enclosed, 1e-9 * enclosed);
  // The half box less the faceted cylinder (new trias across the facets'
  // edges cut a little off the cylinder).
  const double cylinder = 0.5 * nc * 0.25 * std::sin(2.0 * M_PI / nc);
  EXPECT_NEAR(enclosed, 32.0 - cylinder, 0.01);

  // The faces of each ID split into trias; which nodes lie on each half.
  std::map<INT_, std::vector<std::array<INT_, 3>>> trias;
  std::map<INT_, INT_> quads;
  std::vector<int> halves(static_cast<std::size_t>(g.nnode) + 1, 0);
  for (INT_ f = 1; f <= g.nbface + g.nquad; ++f) {
    const bool quad = f > g.nbface;
    const INT_ *n = quad ? g.iniq + 4 * (f - g.nbface) : g.inibf + 3 * f;
    const INT_ id = g.idibf[f];
    trias[id].push_back({n[0], n[1], n[2]});
    if (quad) {
      trias[id].push_back({n[0], n[2], n[3]});
      ++quads[id];
    }
    if (id == 5 || id == 6)
      for (int c = 0; c < (quad ? 4 : 3); ++c)
        halves[static_cast<std::size_t>(n[c])] |= id == 5 ? 1 : 2;
  }

  // The lines where the halves meet: every node on both halves lies on
  // one of them; each line runs from the floor to the cap through the
  // column of the layers and the points spread anew above it (thick layers
  // leave none but the cap's).
  std::map<bool, std::vector<double>> seam;
  for (INT_ n = 1; n <= g.nnode; ++n) {
    if (halves[static_cast<std::size_t>(n)] != 3)
      continue;
    const double *p = g.x + 3 * n;
    EXPECT_LE(std::abs(p[1]), 1e-12) << n;
    EXPECT_LE(std::abs(std::abs(p[0]) - 0.5), 1e-12) << n;
    seam[p[0] > 0.0].push_back(p[2]);
  }
  ASSERT_EQ(seam.size(), 2u);
  for (auto &[right, z] : seam) {
    SCOPED_TRACE(right ? "x = 0.5" : "x = -0.5");
    std::sort(z.begin(), z.end());
    EXPECT_GE(z.size(), static_cast<std::size_t>(nbl) + 2);
    EXPECT_LE(std::abs(z.front()), 1e-12);
    EXPECT_LE(std::abs(z.back() - 1.0), 1e-12);
  }

  // Each half: its nodes between the facets and the cylinder they stand
  // for; its strip [0, pi] x [0, 1] unrolled, tiled with no fold; its area
  // between the faceted side's and the cylinder's; the side quads of
  // every layer along the half circle.
  const double inner = 0.5 * std::cos(M_PI / nc), area = nc / 2 * 2.0 * 0.5 * std::sin(M_PI / nc);
  for (const INT_ id : {5, 6}) {
    SCOPED_TRACE(id);
    double signed_sum = 0.0, abs_sum = 0.0, a3 = 0.0;
    for (const auto &t : trias[id]) {
      for (const INT_ n : t) {
        const double rad = std::hypot(g.x[3 * n], g.x[3 * n + 1]);
        EXPECT_GE(rad, inner - 1e-12) << n;
        EXPECT_LE(rad, 0.5 + 1e-12) << n;
      }
      const std::array<double, 2> p = blisg_unrolled(g.x + 3 * t[0]), q = blisg_unrolled(g.x + 3 * t[1]),
                                  o = blisg_unrolled(g.x + 3 * t[2]);
      const double a = 0.5 * ((q[0] - p[0]) * (o[1] - p[1]) - (q[1] - p[1]) * (o[0] - p[0]));
      signed_sum += a;
      abs_sum += std::abs(a);
      a3 += blisg_area(g.x, t[0], t[1], t[2]);
    }
    EXPECT_NEAR(std::abs(signed_sum), M_PI, 1e-9);
    EXPECT_NEAR(abs_sum, std::abs(signed_sum), 1e-9) << "a folded face";
    EXPECT_GE(a3, 0.99 * area);
    EXPECT_LE(a3, M_PI * 0.5);
    EXPECT_EQ(quads[id], nbl * nc / 2);
  }
  // The walls: flat, and tiled exactly.
  for (const INT_ id : {2, 3}) {
    const int across = id == 2 ? 0 : 1;
    double a3 = 0.0;
    for (const auto &t : trias[id]) {
      for (const INT_ n : t)
        EXPECT_LE(std::abs(std::abs(g.x[3 * n + across]) - 2.0), 1e-12) << id;
      a3 += blisg_area(g.x, t[0], t[1], t[2]);
    }
    EXPECT_NEAR(a3, 16.0, 1e-10 * 16.0) << id;
  }

  // Ten layers of prisms over the floor, one side quad per layer along
  // every edge where the floor meets a cut surface: what kibo3_blmdim
  // counts for columns of the full height.
  const kibo3_blm_counts want = blisg_full_counts(s, {0, -1, cut, cut, 0, cut, cut, 0}, nbl + 1);
  EXPECT_EQ(want.nprism, g.nelemc6);
  EXPECT_EQ(want.nquad_face, g.nquad);
  EXPECT_EQ(want.npyr + want.ntet + want.ntria_face + want.ntria_open + want.nquad_open, 0);
  EXPECT_EQ(g.nelemc5 + g.nelemc8, 0);
  EXPECT_EQ(g.nelemc6, nbl * static_cast<INT_>(trias[1].size()));
  EXPECT_EQ(g.nquad, nbl * (4 * 8 + nc));
}

} // namespace

// The capped cylinder on a floor that grows layers: the layers climb the
// box's side walls and both half-cylinders (all of them cut, either kind of
// symmetry plane), and the nodes on the two lines where the halves meet
// move up those lines as curves. Thick layers pass the side's first rows:
// the points above them merge.
TEST(Kibo3BlisgenRun, CappedCylinderOnALayerFloor)
{
  run_in_child([] {
    for (const BlisgCylinder c : {BlisgCylinder{"Grid_BC_Flag=-1,2,2,0,2,2,0", "1e-3"},
                                  BlisgCylinder{"Grid_BC_Flag=-1,-2,-2,0,-2,-2,0", "1e-3"},
                                  BlisgCylinder{"Grid_BC_Flag=-1,2,2,0,2,2,0", "0.02"}}) {
      SCOPED_TRACE(testing::Message() << c.bc << " " << c.blds);
      blisg_cylinder(c);
    }
  });
}

// The side of the cylinder as one surface ID: a cut surface round the
// cylinder, which no disk map covers (two boundary loops). Task 2 stops with
// the map's error, reported once, and the run fails with it, leaving nothing
// behind.
TEST(Kibo3BlisgenRun, CutSurfaceRoundTheCylinderFailsCleanly)
{
  run_in_child([] {
    molv4_register_uvmap_gen_uv(blisg_kernel_uvmap);
    volume_fixtures::Surface s = bl_fixtures::bl_cylinder_on_floor();
    ASSERT_GT(s.nbface, 0);
    for (INT_ f = 1; f <= s.nbface; ++f)
      s.idibf[f] = s.idibf[f] == 6 ? 5 : s.idibf[f];
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const int status = bl_run_volume(g,
                                     {"BC_IDs=1,2,3,4,5,7", "Grid_BC_Flag=-1,2,2,0,2,0", "mmsg=0", "-blc",
                                      "-blds", "1e-3", "-blr", "1.2", "nbl=10"},
                                     dir);
    molv4_register_uvmap_gen_uv(nullptr);
    EXPECT_GT(status, 0);
    ASSERT_EQ(lines.err.size(), 1u) << lines.dump();
    EXPECT_EQ(
        lines.err[0],
        ug_sprintf("*** ERROR %d : the uv mapping of a discrete surface definition failed ***", status));
  });
}
