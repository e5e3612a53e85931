// Layers that cut another surface: the cut surfaces registered before the
// layers grow, and the whole runs in which the layers climb a symmetry floor
// that is then meshed again around their foot.
#include "bl_fixtures.h"
#include "bl_run.h"
#include "dgeom.h"
#include "dgeom_point.h"
#include "kibo3_blis_internal.h"
#include "ru3_bsurf.h"
#include "ug_param_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

std::string blisg_dump(const BlRunLines &l)
{
  std::string s;
  for (const std::string &t : l.out)
    s += t + "\n";
  for (const std::string &t : l.err)
    s += "E: " + t + "\n";
  return s;
}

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
  ASSERT_EQ(status, 0) << blisg_dump(lines);
  EXPECT_TRUE(lines.err.empty()) << blisg_dump(lines);
  INT_ regen = 0;
  for (const std::string &t : lines.out)
    if (t.rfind("BL Int Surf ReGen  : Surface Index, ID =", 0) == 0) {
      ++regen;
      EXPECT_EQ(t, "BL Int Surf ReGen  : Surface Index, ID =         1         2");
    }
  EXPECT_EQ(regen, 1);

  const volume_oracle::Grid grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                                 g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
  const volume_oracle::Surface out{g.nbface, g.inibf, g.nquad, g.iniq, g.idibf};
  EXPECT_EQ(volume_oracle::nonpositive_elements(grid, 0.0), 0);
  const volume_oracle::FaceReport r = volume_oracle::match_faces(grid, &out);
  EXPECT_TRUE(r.ok()) << r.overused << " " << r.same_orientation << " " << r.open << " " << r.input_unmatched
                      << " " << r.input_misoriented;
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
