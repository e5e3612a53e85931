// The base lattice and its flags, and the refinement levels, on small cell
// arrays: the box alone, the cube in the box, a thin box, and the graded
// cube in the box; erosion and flood against a breadth-first reference.
#include "fyx3_fixtures.h"
#include "fyx3_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace
{

using fyx3_fix::Background;
using fyx3_fix::Surface;

// The records of one core build on a surface, with the spacing field active.
struct FlagBuild {
  INT_ ndomain = 0; // before the grid, which sets it
  fixtures::TetGrid grid;
  std::vector<INT_> ibc, id, tri, wrk;
  std::vector<double> x;
  INT_ *iwrk = nullptr;
  fyx3_bmesh_struct *bm = nullptr;
  fyx3_ic_struct *ic = nullptr;
  fyx3_srch_struct *srch = nullptr;

  FlagBuild(const Surface &s, double cdfn, INT_ mgrowth, double cdfr = 1.0)
      : grid(fyx3_fix::split_cube_with_hole(10, 10.0, 4.0, 6.0, &ndomain))
  {
    ibc.assign(static_cast<std::size_t>(s.ntri) + 1, 1);
    id = s.id;
    tri = s.tri;
    x = s.x;
    iwrk = fyx3_fix::copy_array(std::vector<INT_>(static_cast<std::size_t>(s.ntri) + 1, 0));
    EXPECT_EQ(fyx3_malloc_bmesh_struct(mgrowth, s.ntri, 0, 10000, 100, ibc.data(), id.data(), &iwrk, 1.0,
                                       cdfn, cdfr, 1e-6, tri.data(), nullptr, nullptr, nullptr, nullptr,
                                       x.data(), &bm),
              0);
    EXPECT_EQ(fyx3_set_bnd_obj_map(0, 0, bm->nbface, 0, &bm->nbobj, 0, &bm->iobjbf, nullptr, nullptr,
                                   bm->inibf, nullptr, nullptr, nullptr, nullptr, bm->x),
              0);
  }
  ~FlagBuild()
  {
    fyx3_free_bmesh_struct(bm);
    fyx3_free_ic_struct(ic);
    fyx3_free_srch_struct(srch);
    ug_free(iwrk);
  }
  FlagBuild(const FlagBuild &) = delete;
  FlagBuild &operator=(const FlagBuild &) = delete;

  void base(INT_ nlevel, double L)
  {
    ASSERT_EQ(fyx3_malloc_ic_struct(nlevel, &ic), 0);
    ASSERT_EQ(fyx3_set_length_scale(0, nlevel, bm, ic, L), 0);
    fyx3_set_flag(0, bm, ic);
  }
  void search()
  {
    INT_ *nbr = nullptr;
    ASSERT_EQ(fyx3_malloc_srch_struct(grid.ntet, ndomain, &nbr, fyx3_fix::copy_array(grid.tet),
                                      fyx3_fix::copy_array(grid.xyz), &srch, 1e-13, 1e-4),
              0);
  }
  // Cell box of cell c of level l: lower corner and edge.
  void cell(INT_ l, std::int64_t c, double lo[3], double *h) const
  {
    const fyx3_ic_struct &r = ic[l];
    const std::int64_t c0 = c - 1;
    const INT_ i = static_cast<INT_>(c0 % r.nx), j = static_cast<INT_>((c0 / r.nx) % r.ny),
               k = static_cast<INT_>(c0 / (static_cast<std::int64_t>(r.nx) * r.ny));
    lo[0] = r.xmin + i * r.dsize;
    lo[1] = r.ymin + j * r.dsize;
    lo[2] = r.zmin + k * r.dsize;
    *h = r.dsize;
  }
};

fixtures::TetGrid flag_bg_grid()
{
  INT_ nd = 0;
  return fyx3_fix::split_cube_with_hole(5, 10.0, 4.0, 6.0, &nd);
}

bool flag_overlaps(const double lo[3], double h, const double a[3], const double b[3])
{
  for (int d = 0; d < 3; ++d)
    if (lo[d] + h < a[d] || lo[d] > b[d])
      return false;
  return true;
}

TEST(Fyx3Flags, TheBoxAloneGivesCoreCellsExactlyBeyondTheGap)
{
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  Background bg(flag_bg_grid(), [](double, double, double) { return 1.0; });
  FlagBuild b(s, 0.7, 0);
  b.base(1, 1.0);
  const fyx3_ic_struct &r = b.ic[1];
  EXPECT_EQ(r.nx, 12);
  INT_ core = 0;
  for (std::int64_t c = 1; c <= fyx3_ncell(r); ++c) {
    double lo[3], h;
    b.cell(1, c, lo, &h);
    bool beyond = true;
    for (int d = 0; d < 3; ++d)
      beyond = beyond && lo[d] > 0.7 && lo[d] + h < 9.3;
    EXPECT_EQ(r.iflag[c] == 1, beyond) << c;
    EXPECT_TRUE(r.iflag[c] == 1 || r.iflag[c] == -1 || r.iflag[c] == -2) << c;
    core += r.iflag[c] == 1;
  }
  EXPECT_EQ(core, 7 * 7 * 7);
}

// Breadth-first reference of the flags from the gap cells: cells reached
// from the lattice border without crossing a gap cell are outside; of the
// others, the regions holding a seed (the first run after the first run of
// border-reached and gap cells from either end of an interior x-row) are
// core, the rest 0.
std::vector<INT_> flag_reference(const fyx3_ic_struct &r)
{
  const INT_ nx = r.nx, ny = r.ny, nz = r.nz;
  const std::int64_t n = fyx3_ncell(r);
  auto id = [&](INT_ i, INT_ j, INT_ k) {
    return i + static_cast<std::int64_t>(nx) * ((j - 1) + static_cast<std::int64_t>(ny) * (k - 1));
  };
  std::vector<INT_> f(static_cast<std::size_t>(n) + 1, 0);
  std::deque<std::array<INT_, 3>> q;
  for (INT_ k = 1; k <= nz; ++k)
    for (INT_ j = 1; j <= ny; ++j)
      for (INT_ i = 1; i <= nx; ++i) {
        const std::int64_t c = id(i, j, k);
        f[c] = r.iflag[c] == -1 ? -1 : 0;
        if (f[c] == 0 && (i == 1 || i == nx || j == 1 || j == ny || k == 1 || k == nz)) {
          f[c] = -2;
          q.push_back({i, j, k});
        }
      }
  auto flood = [&](INT_ from, INT_ to) {
    while (!q.empty()) {
      const auto [i, j, k] = q.front();
      q.pop_front();
      const INT_ nb[6][3] = {{i - 1, j, k}, {i + 1, j, k}, {i, j - 1, k},
                             {i, j + 1, k}, {i, j, k - 1}, {i, j, k + 1}};
      for (const auto &m : nb)
        if (m[0] >= 1 && m[0] <= nx && m[1] >= 1 && m[1] <= ny && m[2] >= 1 && m[2] <= nz &&
            f[id(m[0], m[1], m[2])] == from) {
          f[id(m[0], m[1], m[2])] = to;
          q.push_back({m[0], m[1], m[2]});
        }
    }
  };
  flood(0, -2);
  for (INT_ k = 2; k < nz; ++k)
    for (INT_ j = 2; j < ny; ++j)
      for (int dir = 0; dir < 2; ++dir) {
        INT_ i = dir == 0 ? 1 : nx;
        const INT_ step = dir == 0 ? 1 : -1;
        auto in = [&](INT_ ii) { return ii >= 1 && ii <= nx; };
        while (in(i) && f[id(i, j, k)] >= 0)
          i += step;
        while (in(i) && f[id(i, j, k)] < 0)
          i += step;
        if (in(i) && f[id(i, j, k)] == 0) {
          f[id(i, j, k)] = 1;
          q.push_back({i, j, k});
        }
      }
  flood(0, 1);
  return f;
}

TEST(Fyx3Flags, CubeInBoxMatchesTheBreadthFirstReferenceAndKeepsTheCubeEmpty)
{
  for (const double L : {1.0, 0.5, 0.25}) {
    Surface s;
    s.add_box(0, 10, 5, true, 1);
    s.add_box(4, 6, 2, false, 7);
    Background bg(flag_bg_grid(), [](double, double, double) { return 1.0; });
    FlagBuild b(s, 0.3, 0);
    b.base(1, L);
    const fyx3_ic_struct &r = b.ic[1];
    const std::vector<INT_> ref = flag_reference(r);
    INT_ inside = 0;
    for (std::int64_t c = 1; c <= fyx3_ncell(r); ++c) {
      ASSERT_EQ(r.iflag[c], ref[c]) << "L " << L << " cell " << c;
      double lo[3], h;
      b.cell(1, c, lo, &h);
      const double a[3] = {4.0, 4.0, 4.0}, z[3] = {6.0, 6.0, 6.0};
      bool within = true;
      for (int d = 0; d < 3; ++d)
        within = within && lo[d] >= 4.0 && lo[d] + h <= 6.0;
      if (within && r.iflag[c] != -1) {
        EXPECT_EQ(r.iflag[c], 0);
        ++inside;
      }
      // No core cell within the gap of a cube face.
      if (r.iflag[c] == 1)
        for (int axis = 0; axis < 3; ++axis) {
          double ga[3] = {a[0], a[1], a[2]}, gb[3] = {z[0], z[1], z[2]};
          ga[axis] = 4.0 - 0.3;
          gb[axis] = 6.0 + 0.3;
          EXPECT_FALSE(flag_overlaps(lo, h, ga, gb)) << "L " << L << " cell " << c;
        }
    }
    if (L < 1.0) {
      EXPECT_GT(inside, 0) << L;
    }
  }
}

TEST(Fyx3Flags, AThinLatticeHasNoCore)
{
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  // A slab one cell thick: squash the box in z.
  for (INT_ i = 1; i <= s.nnode; ++i)
    s.x[3 * i + 2] *= 0.01;
  Background bg(flag_bg_grid(), [](double, double, double) { return 1.0; });
  FlagBuild b(s, 0.7, 0);
  b.base(1, 1.0);
  const fyx3_ic_struct &r = b.ic[1];
  EXPECT_EQ(r.nz, 2);
  for (std::int64_t c = 1; c <= fyx3_ncell(r); ++c)
    EXPECT_TRUE(r.iflag[c] == -1 || r.iflag[c] == -2) << c;
}

double flag_graded(double x, double y, double z)
{
  double d = 0;
  for (const double c : {x, y, z})
    d = std::max(d, std::max(4.0 - c, c - 6.0));
  return 0.25 + 1.75 * std::max(d, 0.0) / 4.0;
}

TEST(Fyx3Levels, GradedTargetsDifferByOneLevelAtMostAndLevelsSitOnTheirLattices)
{
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  s.add_box(4, 6, 4, false, 7);
  INT_ nd = 0;
  Background bg(fyx3_fix::split_cube_with_hole(10, 10.0, 4.0, 6.0, &nd), flag_graded);
  FlagBuild b(s, 0.7, 0);
  b.search();
  const double L = 0.25 / 0.9 * 4;
  b.base(3, L);
  // The target map of the root before the passes.
  INT_ deepest = 0;
  ASSERT_EQ(fyx3_set_ref_map(0, 0, 1, &deepest, b.bm, b.ic), 0);
  const fyx3_ic_struct &r = b.ic[1];
  EXPECT_GE(deepest, 2);
  for (INT_ k = 2; k < r.nz; ++k)
    for (INT_ j = 2; j < r.ny; ++j)
      for (INT_ i = 2; i < r.nx; ++i) {
        const INT_ v = r.inode[i + r.nx * ((j - 1) + r.ny * (k - 1))];
        for (INT_ dk = -1; dk <= 1; ++dk)
          for (INT_ dj = -1; dj <= 1; ++dj)
            for (INT_ di = -1; di <= 1; ++di)
              EXPECT_LE(std::abs(v - r.inode[(i + di) + r.nx * ((j + dj - 1) + r.ny * (k + dk - 1))]), 1);
      }
  // Flags of every level.
  fyx3_set_flag(0, b.bm, b.ic);
  ASSERT_EQ(fyx3_set_ref_flag(0, 0, b.bm, b.ic, b.srch), 0);
  const INT_ nlevel = b.ic[1].nlevel;
  EXPECT_GE(nlevel, 2);
  for (INT_ l = 2; l <= nlevel; ++l) {
    const fyx3_ic_struct &f = b.ic[l];
    ASSERT_GT(f.nx, 0) << l;
    EXPECT_NEAR(f.dsize, L / std::ldexp(1.0, l - 1), 1e-12);
    // The level's origin is a node of the next coarser lattices.
    const double sx = (f.xmin - b.ic[1].xmin) / (2 * f.dsize);
    EXPECT_NEAR(sx, std::round(sx), 1e-9);
    for (std::int64_t c = 1; c <= fyx3_ncell(f); ++c) {
      if (f.iflag[c] != 1)
        continue;
      double lo[3], h;
      b.cell(l, c, lo, &h);
      for (int d = 0; d < 3; ++d) {
        EXPECT_GT(lo[d], 0.0);
        EXPECT_LT(lo[d] + h, 10.0);
      }
    }
  }
}

// A body whose faces lie just under planes of a finer lattice: the fine cells
// inside it next to those faces have their corners there within the search's
// loose tolerance of the surface, where its walk takes them for points of the
// domain. They stayed in the core, a block of hexahedra inside the body whose
// faces ran just under the body's surface, and the gap grid around the body
// failed ("element connectivity not valid").
TEST(Fyx3Levels, FineCellsInsideABodyJustUnderItsSurfaceAreNoCore)
{
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  s.add_box(4, 6, 2, false, 7);
  INT_ nd = 0;
  Background bg(fyx3_fix::split_cube_with_hole(10, 10.0, 4.0, 6.0, &nd), flag_graded);
  FlagBuild b(s, 0.7, 0);
  b.search();
  // Lattice planes of level 3 (cell L/4, origin -L/3) at 4 + 1e-5, none of
  // level 1 there.
  const double under = 1e-5, L = (4.0 + under) / (17.0 / 4.0 - 1.0 / 3.0);
  b.base(3, L);
  // The corner 1e-5 inside the body's face, seen from the domain: the loose
  // walk takes it in, the strict one does not.
  INT_ e = 1, pass = 0;
  ASSERT_EQ(fyx3_srch(&e, &pass, b.srch, 5.0, 5.0, 4.0 - 1e-3), 0);
  ASSERT_LE(e, b.srch->nelemd);
  EXPECT_EQ(fyx3_srch(&e, &pass, b.srch, 5.0, 5.0, 4.0 + under), 0);
  EXPECT_NE(fyx3_srch_clear(e, &pass, b.srch, 5.0, 5.0, 4.0 + under), 0);
  e = 1;
  ASSERT_EQ(fyx3_srch(&e, &pass, b.srch, 5.0, 5.0, 4.0 - under), 0);
  EXPECT_EQ(fyx3_srch_clear(e, &pass, b.srch, 5.0, 5.0, 4.0 - under), 0);
  ASSERT_EQ(fyx3_set_ref_flag(0, 0, b.bm, b.ic, b.srch), 0);
  ASSERT_EQ(b.ic[1].nlevel, 3);
  ASSERT_GT(b.ic[3].nx, 0);
  std::int64_t fine_core = 0;
  for (INT_ l = 1; l <= 3; ++l)
    for (std::int64_t c = 1; c <= fyx3_ncell(b.ic[l]); ++c) {
      if (b.ic[l].iflag[c] != 1)
        continue;
      double lo[3], h;
      b.cell(l, c, lo, &h);
      bool inside = true;
      for (int d = 0; d < 3; ++d)
        inside = inside && lo[d] > 4.0 && lo[d] + h < 6.0;
      EXPECT_FALSE(inside) << "level " << l << " cell at " << lo[0] << " " << lo[1] << " " << lo[2];
      fine_core += l == 3;
    }
  EXPECT_GT(fine_core, 0);
}

TEST(Fyx3Levels, OneLevelTurnsOutsideCellsToZero)
{
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  Background bg(flag_bg_grid(), [](double, double, double) { return 1.0; });
  FlagBuild b(s, 0.7, 0);
  b.base(1, 1.0);
  std::vector<INT_> before(b.ic[1].iflag, b.ic[1].iflag + fyx3_ncell(b.ic[1]) + 1);
  ASSERT_EQ(fyx3_set_ref_flag(0, 0, b.bm, b.ic, nullptr), 0);
  EXPECT_EQ(b.ic[1].nlevel, 1);
  for (std::int64_t c = 1; c <= fyx3_ncell(b.ic[1]); ++c)
    EXPECT_EQ(b.ic[1].iflag[c], before[c] == -2 ? 0 : before[c]) << c;
}

TEST(Fyx3Levels, ALevelNoRootCellAsksForLowersTheCount)
{
  // Spacing 1 everywhere on a base of 2: every root cell targets level 2,
  // so of the three levels asked the third gets no cells.
  Surface s;
  s.add_box(0, 10, 5, true, 1);
  Background bg(flag_bg_grid(), [](double, double, double) { return 1.0; });
  FlagBuild b(s, 0.7, 0);
  b.search();
  b.base(3, 2.0);
  ASSERT_EQ(fyx3_set_ref_flag(0, 0, b.bm, b.ic, b.srch), 0);
  EXPECT_EQ(b.ic[1].nlevel, 2);
  EXPECT_EQ(b.ic[0].nlevel, 2);
  EXPECT_EQ(b.ic[3].nx, 0);
  EXPECT_EQ(b.ic[3].iflag, nullptr);
  ASSERT_GT(b.ic[2].nx, 0);
  std::int64_t core = 0;
  for (std::int64_t c = 1; c <= fyx3_ncell(b.ic[2]); ++c)
    core += b.ic[2].iflag[c] == 1;
  EXPECT_GT(core, 0);
}

} // namespace
