// The manifold step on hand-made cell arrays: core cells that meet only
// along an edge or at a vertex, on one level and across two levels. The
// core surface is checked by an independent count on the cells of the
// finest lattice: every edge in exactly two quads, every vertex's quads one
// fan; and a coarse face must meet four finer core faces or none. Then the
// core surface of whole builds whose lattice falls on the walls of a box
// around a cube.
#include "fyx3_fixtures.h"
#include "fyx3_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace
{

using MfPos = std::array<long long, 3>;

// Level records with lattices made by hand; every cell starts in the gap.
struct MfLevels {
  fyx3_ic_struct *ic = nullptr;
  explicit MfLevels(INT_ nlevel) { EXPECT_EQ(fyx3_malloc_ic_struct(nlevel, &ic), 0); }
  ~MfLevels() { fyx3_free_ic_struct(ic); }
  MfLevels(const MfLevels &) = delete;
  MfLevels &operator=(const MfLevels &) = delete;

  void lattice(INT_ l, INT_ n, double h)
  {
    ASSERT_EQ(fyx3_realloc_ic_struct(l, n, n, n, 0, 0, 0, 0, ic), 0);
    fyx3_ic_struct &r = ic[l];
    r.dsize = h;
    r.xmin = r.ymin = r.zmin = 0.0;
    r.xmax = r.ymax = r.zmax = n * h;
    for (std::int64_t c = 0; c <= fyx3_ncell(r); ++c)
      r.iflag[c] = -1;
  }
  INT_ &flag(INT_ l, INT_ i, INT_ j, INT_ k)
  {
    const fyx3_ic_struct &r = ic[l];
    return r.iflag[i + static_cast<std::int64_t>(r.nx) * (j - 1) +
                   static_cast<std::int64_t>(r.nx) * r.ny * (k - 1)];
  }
  // Cells i0..i1 x j0..j1 x k0..k1 of level l get flag v.
  void fill(INT_ l, INT_ i0, INT_ i1, INT_ j0, INT_ j1, INT_ k0, INT_ k1, INT_ v = 1)
  {
    for (INT_ k = k0; k <= k1; ++k)
      for (INT_ j = j0; j <= j1; ++j)
        for (INT_ i = i0; i <= i1; ++i)
          flag(l, i, j, k) = v;
  }
  // The core cells of every level as cells of the finest lattice, with the
  // edge (in finest cells) of the core cell each belongs to.
  std::map<MfPos, long long> voxels() const
  {
    const INT_ n = ic[1].nlevel;
    const double h = ic[n].dsize;
    std::map<MfPos, long long> v;
    for (INT_ l = 1; l <= n; ++l) {
      const fyx3_ic_struct &r = ic[l];
      const long long s = std::llround(r.dsize / h);
      for (INT_ k = 1; k <= r.nz; ++k)
        for (INT_ j = 1; j <= r.ny; ++j)
          for (INT_ i = 1; i <= r.nx; ++i) {
            if (r.iflag[i + static_cast<std::int64_t>(r.nx) * (j - 1) +
                        static_cast<std::int64_t>(r.nx) * r.ny * (k - 1)] != 1)
              continue;
            const MfPos lo{std::llround((r.xmin + (i - 1) * r.dsize) / h),
                           std::llround((r.ymin + (j - 1) * r.dsize) / h),
                           std::llround((r.zmin + (k - 1) * r.dsize) / h)};
            for (long long c = 0; c < s; ++c)
              for (long long b = 0; b < s; ++b)
                for (long long a = 0; a < s; ++a)
                  v[{lo[0] + a, lo[1] + b, lo[2] + c}] = s;
          }
    }
    return v;
  }
};

struct MfSurface {
  long long quads = 0, bad_edges = 0, bad_vertices = 0;
  bool manifold() const { return bad_edges == 0 && bad_vertices == 0; }
};

// The number of fans among n quads at one vertex: quads a and b (0-based,
// a < b) are in one fan when joined(a, b) says they share an edge there.
template <class Joined> std::size_t mf_fans(std::size_t n, const Joined &joined)
{
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::function<std::size_t(std::size_t)> root = [&](std::size_t i) {
    return parent[i] == i ? i : parent[i] = root(parent[i]);
  };
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      if (joined(a, b))
        parent[root(a)] = root(b);
  std::set<std::size_t> fans;
  for (std::size_t i = 0; i < n; ++i)
    fans.insert(root(i));
  return fans.size();
}

// The surface of a union of unit cells: its quads, the edges not in exactly
// two quads and the vertices whose quads are not one fan (two quads at a
// vertex are joined when they share an edge at it).
MfSurface mf_surface(const std::map<MfPos, long long> &cells)
{
  std::vector<std::array<MfPos, 4>> quads;
  for (const auto &[c, s] : cells)
    for (int a = 0; a < 3; ++a)
      for (const int d : {0, 1}) {
        MfPos n = c;
        n[a] += d ? 1 : -1;
        if (cells.count(n) != 0)
          continue;
        const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
        std::array<MfPos, 4> q;
        const int u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
        for (int m = 0; m < 4; ++m) {
          q[m] = c;
          q[m][a] += d;
          q[m][a1] += u[m];
          q[m][a2] += w[m];
        }
        quads.push_back(q);
      }
  MfSurface r;
  r.quads = static_cast<long long>(quads.size());
  std::map<std::pair<MfPos, MfPos>, std::vector<std::size_t>> edges;
  std::map<MfPos, std::vector<std::size_t>> at;
  for (std::size_t q = 0; q < quads.size(); ++q)
    for (int m = 0; m < 4; ++m) {
      edges[std::minmax(quads[q][m], quads[q][(m + 1) % 4])].push_back(q);
      at[quads[q][m]].push_back(q);
    }
  for (const auto &[e, list] : edges)
    r.bad_edges += list.size() == 2 ? 0 : 1;
  for (const auto &[v, list] : at) {
    // Quads a and b share an edge at v: a common vertex one step from v.
    const auto joined = [&](std::size_t a, std::size_t b) {
      bool adjacent = false;
      for (const MfPos &p : quads[list[a]]) {
        long long dist = 0;
        for (int d = 0; d < 3; ++d)
          dist += std::llabs(p[d] - v[d]);
        bool in_b = false;
        for (const MfPos &q : quads[list[b]])
          in_b = in_b || p == q;
        adjacent = adjacent || (dist == 1 && in_b);
      }
      return adjacent;
    };
    r.bad_vertices += mf_fans(list.size(), joined) == 1 ? 0 : 1;
  }
  return r;
}

// Faces of coarse core cells (level 1 of two) that meet finer core cells on
// part of their area only.
long long mf_partly_met_faces(MfLevels &m, const std::map<MfPos, long long> &cells)
{
  long long bad = 0;
  const fyx3_ic_struct &r = m.ic[1];
  const long long s = std::llround(r.dsize / m.ic[2].dsize);
  for (INT_ k = 1; k <= r.nz; ++k)
    for (INT_ j = 1; j <= r.ny; ++j)
      for (INT_ i = 1; i <= r.nx; ++i) {
        if (m.flag(1, i, j, k) != 1)
          continue;
        const MfPos lo{(i - 1) * s, (j - 1) * s, (k - 1) * s};
        for (int a = 0; a < 3; ++a)
          for (const long long at : {-1LL, s}) {
            const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
            long long finer = 0;
            for (long long u = 0; u < s; ++u)
              for (long long w = 0; w < s; ++w) {
                MfPos p = lo;
                p[a] += at;
                p[a1] += u;
                p[a2] += w;
                const auto it = cells.find(p);
                finer += it != cells.end() && it->second < s ? 1 : 0;
              }
            bad += finer != 0 && finer != s * s ? 1 : 0;
          }
      }
  return bad;
}

// Every core cell after the step was a core cell before it.
bool mf_only_removed(const std::map<MfPos, long long> &before, const std::map<MfPos, long long> &after)
{
  for (const auto &[c, s] : after)
    if (before.count(c) == 0)
      return false;
  return true;
}

struct MfCase {
  const char *name;
  std::function<void(MfLevels &)> cells; // on one 8^3 level of unit cells
  std::int64_t removed_max;              // at most this many cells go
  bool manifold_before;
};

TEST(Fyx3Manifold, OneLevelContactsAreMended)
{
  const MfCase cases[] = {
      // Two blocks along an edge: one of the two columns at the edge goes.
      {"edge",
       [](MfLevels &m) {
         m.fill(1, 2, 3, 2, 3, 2, 3);
         m.fill(1, 4, 5, 4, 5, 2, 3);
       },
       2, false},
      // Two blocks at a vertex: one cell goes.
      {"vertex",
       [](MfLevels &m) {
         m.fill(1, 2, 3, 2, 3, 2, 3);
         m.fill(1, 4, 5, 4, 5, 4, 5);
       },
       1, false},
      // Two single cells at a vertex, and two along an edge.
      {"cells",
       [](MfLevels &m) {
         m.fill(1, 2, 2, 2, 2, 2, 2);
         m.fill(1, 3, 3, 3, 3, 3, 3);
         m.fill(1, 6, 6, 2, 2, 2, 2);
         m.fill(1, 7, 7, 3, 3, 2, 2);
       },
       2, false},
      // A block with two notches diagonal to each other on its floor: the
      // gap meets itself along an edge.
      {"notches",
       [](MfLevels &m) {
         m.fill(1, 2, 6, 2, 6, 2, 6);
         m.fill(1, 3, 3, 3, 3, 2, 2, -1);
         m.fill(1, 4, 4, 4, 4, 2, 2, -1);
       },
       2, false},
      // A diagonal wall of columns.
      {"chain",
       [](MfLevels &m) {
         for (INT_ i = 2; i <= 7; ++i)
           m.fill(1, i, i, i, i, 2, 5);
       },
       20, false},
      // Shapes whose surface is already a manifold keep every cell.
      {"staircase",
       [](MfLevels &m) {
         for (INT_ i = 2; i <= 7; ++i)
           for (INT_ j = 2; j <= 7; ++j)
             if (i + j <= 9)
               m.fill(1, i, i, j, j, 2, 5);
       },
       0, true},
      {"block at the lattice border", [](MfLevels &m) { m.fill(1, 1, 4, 1, 8, 1, 3); }, 0, true},
  };
  for (const MfCase &c : cases) {
    SCOPED_TRACE(c.name);
    MfLevels m(1);
    m.lattice(1, 8, 1.0);
    c.cells(m);
    const auto before = m.voxels();
    EXPECT_EQ(mf_surface(before).manifold(), c.manifold_before);
    const std::int64_t removed = fyx3_set_manifold_core(m.ic);
    const auto after = m.voxels();
    const MfSurface s = mf_surface(after);
    EXPECT_TRUE(s.manifold()) << s.bad_edges << " edges, " << s.bad_vertices << " vertices";
    EXPECT_TRUE(mf_only_removed(before, after));
    EXPECT_EQ(static_cast<std::int64_t>(before.size() - after.size()), removed);
    EXPECT_LE(removed, c.removed_max);
    if (c.removed_max > 0) {
      EXPECT_GT(removed, 0);
    }
    EXPECT_GT(s.quads, 0);
    // A removed cell is a gap cell.
    for (std::int64_t q = 1; q <= fyx3_ncell(m.ic[1]); ++q)
      EXPECT_TRUE(m.ic[1].iflag[q] == 1 || m.ic[1].iflag[q] == -1);
  }
}

// Two levels: 6^3 cells of edge 2 and 12^3 of edge 1 on the same origin;
// a base cell whose region the finer level fills has flag 0.
struct MfTwoLevels : MfLevels {
  MfTwoLevels() : MfLevels(2)
  {
    lattice(1, 6, 2.0);
    lattice(2, 12, 1.0);
  }
  // Fine cells i0..i1 (1-based, level 2) and the base cells they lie in
  // handed to the finer level.
  void fine(INT_ i0, INT_ i1, INT_ j0, INT_ j1, INT_ k0, INT_ k1)
  {
    fill(2, i0, i1, j0, j1, k0, k1);
    fill(1, (i0 + 1) / 2, (i1 + 1) / 2, (j0 + 1) / 2, (j1 + 1) / 2, (k0 + 1) / 2, (k1 + 1) / 2, 0);
  }
};

TEST(Fyx3Manifold, TwoLevelContactsAreMendedAndCoarseFacesStayWhole)
{
  {
    SCOPED_TRACE("a coarse cell and a finer block along an edge");
    MfTwoLevels m;
    m.fill(1, 2, 2, 2, 2, 2, 2); // [2,4]^3
    m.fine(5, 6, 5, 6, 3, 4);    // [4,6] x [4,6] x [2,4]
    const auto before = m.voxels();
    EXPECT_FALSE(mf_surface(before).manifold());
    const std::int64_t removed = fyx3_set_manifold_core(m.ic);
    const auto after = m.voxels();
    EXPECT_TRUE(mf_surface(after).manifold());
    EXPECT_TRUE(mf_only_removed(before, after));
    EXPECT_GE(removed, 1);
    EXPECT_LE(removed, 2);
  }
  {
    // The layer of finer cells against the face of a coarse cell C meets a
    // larger finer block along an edge; the layer loses the contest, and
    // all of it goes, so that C's face meets no finer face rather than two.
    SCOPED_TRACE("a layer against a coarse face");
    MfTwoLevels m;
    m.fill(1, 2, 2, 2, 2, 2, 2); // C = [2,4]^3
    m.fine(5, 5, 3, 4, 3, 4);    // the layer [4,5] x [2,4] x [2,4]
    m.fine(6, 7, 5, 6, 1, 6);    // the block [5,7] x [4,6] x [0,6]
    const auto before = m.voxels();
    EXPECT_EQ(mf_partly_met_faces(m, before), 0);
    EXPECT_FALSE(mf_surface(before).manifold());
    EXPECT_EQ(fyx3_set_manifold_core(m.ic), 4);
    const auto after = m.voxels();
    EXPECT_TRUE(mf_surface(after).manifold());
    EXPECT_EQ(mf_partly_met_faces(m, after), 0);
    EXPECT_EQ(m.flag(1, 2, 2, 2), 1);
    EXPECT_EQ(after.size(), before.size() - 4);
    for (INT_ j = 3; j <= 4; ++j)
      for (INT_ k = 3; k <= 4; ++k)
        EXPECT_EQ(m.flag(2, 5, j, k), -1);
  }
  {
    SCOPED_TRACE("a coarse block refined in its middle");
    MfTwoLevels m;
    m.fill(1, 2, 4, 2, 4, 2, 4); // [2,8]^3
    m.fine(5, 6, 5, 6, 5, 6);    // its centre cell [4,6]^3
    const auto before = m.voxels();
    EXPECT_TRUE(mf_surface(before).manifold());
    EXPECT_EQ(fyx3_set_manifold_core(m.ic), 0);
    EXPECT_EQ(m.voxels().size(), before.size());
  }
}

// The core-surface quads of a build (nodes by number): the edges not in
// exactly two quads and the vertices whose quads are not one fan.
MfSurface mf_quad_surface(INT_ nquad, const INT_ *iniqc)
{
  MfSurface r;
  r.quads = nquad;
  std::map<std::pair<INT_, INT_>, int> edges;
  std::map<INT_, std::vector<INT_>> at;
  for (INT_ q = 1; q <= nquad; ++q)
    for (int m = 0; m < 4; ++m) {
      ++edges[std::minmax(iniqc[4 * q + m], iniqc[4 * q + (m + 1) % 4])];
      at[iniqc[4 * q + m]].push_back(q);
    }
  for (const auto &[e, n] : edges)
    r.bad_edges += n == 2 ? 0 : 1;
  // The two neighbours of v in quad q.
  auto beside = [&](INT_ q, INT_ v, INT_ out[2]) {
    for (int m = 0; m < 4; ++m)
      if (iniqc[4 * q + m] == v) {
        out[0] = iniqc[4 * q + (m + 1) % 4];
        out[1] = iniqc[4 * q + (m + 3) % 4];
      }
  };
  for (const auto &[v, list] : at) {
    const auto joined = [&](std::size_t a, std::size_t b) {
      INT_ na[2], nb[2];
      beside(list[a], v, na);
      beside(list[b], v, nb);
      return na[0] == nb[0] || na[0] == nb[1] || na[1] == nb[0] || na[1] == nb[1];
    };
    r.bad_vertices += mf_fans(list.size(), joined) == 1 ? 0 : 1;
  }
  return r;
}

// The cube [1, 2]^3 in the box [0, 3]^3 (box sides in m x m squares),
// one level of cell edge h, a spacing that varies along every axis so that
// the gap distance does. The gap boxes of such surfaces left core cells
// that met only along an edge or at a vertex (before the step, the rows
// had 29, 0, 4 and 14 edges in four quads and 1, 2, 3 and 1 vertices with
// two fans).
TEST(Fyx3Manifold, CoreSurfaceOfACubeInABox)
{
  struct Row {
    int m;
    double t, h;
  };
  INT_ ndomain = 0;
  const fixtures::TetGrid grid = fyx3_fix::split_cube_with_hole(6, 3.0, 1.0, 2.0, &ndomain);
  for (const Row &row : {Row{6, 0.25, 0.24}, Row{12, 0.2, 0.25}, Row{6, 0.2, 0.275}, Row{9, 0.3, 0.175}}) {
    SCOPED_TRACE(testing::Message() << "m " << row.m << " t " << row.t << " h " << row.h);
    fyx3_fix::Surface s;
    s.add_box(0, 3, row.m, true, 1);
    s.add_box(1, 2, row.m / 3, false, 7);
    const double t = row.t;
    fyx3_fix::Background bg(grid, [t](double x, double y, double z) {
      return t * (1 + 0.5 * std::fabs(x - 1.5) + 0.3 * std::fabs(y - 1.3) + 0.2 * std::fabs(z - 1.7));
    });
    ASSERT_EQ(bg.status(), 0);
    fyx3_fix::Params p;
    p.set_double("df_ic_max", row.h);
    p.set_double("df_ic_min", row.h);
    fyx3_fix::CoreRun run(s, grid, ndomain);
    ASSERT_EQ(run.run(0, p.p), 0);
    ASSERT_GT(run.nhex, 0);
    const MfSurface q = mf_quad_surface(run.nquad_core, run.iniqc);
    EXPECT_TRUE(q.manifold()) << q.bad_edges << " edges, " << q.bad_vertices << " vertices";
  }
}

} // namespace
