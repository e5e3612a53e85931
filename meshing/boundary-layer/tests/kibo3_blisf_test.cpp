// Fixed faces cut by the layers: the band of face pairs next to the BL
// faces and its columns, the junction order of the BL nodes, the removal of
// the covered band faces; the order of the re-meshed surfaces and their
// boundary edge counts.
#include "dgeom.h"
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace
{

// A small face set with neighbours found from shared edges.
struct BlisfGrid {
  INT_ nnode = 0, nbface = 0;
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> inibf{0, 0, 0}, ibcibf{0}, idibf{0}, ibfibf, iblisfbf;

  INT_ node(double a, double b, double c)
  {
    x.insert(x.end(), {a, b, c});
    return ++nnode;
  }
  INT_ face(INT_ a, INT_ b, INT_ c, INT_ bc, INT_ id)
  {
    inibf.insert(inibf.end(), {a, b, c});
    ibcibf.push_back(bc);
    idibf.push_back(id);
    return ++nbface;
  }
  // Neighbours across the edge opposite each node; fixed index 1 on BC 7.
  void finish()
  {
    std::map<std::pair<INT_, INT_>, std::vector<std::pair<INT_, int>>> edges;
    for (INT_ f = 1; f <= nbface; ++f)
      for (int j = 0; j < 3; ++j) {
        const INT_ a = inibf[3 * f + (j + 1) % 3], b = inibf[3 * f + (j + 2) % 3];
        edges[{std::min(a, b), std::max(a, b)}].push_back({f, j});
      }
    ibfibf.assign(3 * static_cast<std::size_t>(nbface + 1), 0);
    for (const auto &[e, uses] : edges)
      if (uses.size() == 2) {
        ibfibf[3 * uses[0].first + uses[0].second] = uses[1].first;
        ibfibf[3 * uses[1].first + uses[1].second] = uses[0].first;
      }
    iblisfbf.assign(static_cast<std::size_t>(nbface + 1), 0);
    for (INT_ f = 1; f <= nbface; ++f)
      iblisfbf[f] = ibcibf[f] == 7 ? 1 : 0;
  }
};

// The fixed wall x = 0 (BC 7, ID 2) standing on the edge of a plate of BL
// faces at z = 0 (BC -1, ID 1): wall node W(j, i) at y = j + shift(i), z =
// height(i) for j = 0..m, i = 0..rows; each wall square split along its
// diagonal W(j, i)-W(j + 1, i + 1) into lower(j, i) and upper(j, i).
struct BlisfWall : BlisfGrid {
  int m, rows;
  std::vector<INT_> w, lower, upper;

  BlisfWall(int m_, int rows_, const std::function<double(int)> &shift = nullptr,
            const std::function<double(int)> &height = nullptr)
      : m(m_), rows(rows_)
  {
    w.assign(static_cast<std::size_t>((m + 1) * (rows + 1)), 0);
    for (int i = 0; i <= rows; ++i)
      for (int j = 0; j <= m; ++j)
        W(j, i) = node(0.0, j + (shift ? shift(i) : 0.0), height ? height(i) : 0.25 * i);
    std::vector<INT_> plate;
    for (int j = 0; j <= m; ++j)
      plate.push_back(node(1.0, j, 0.0));
    for (int j = 0; j < m; ++j) {
      face(W(j, 0), plate[j], plate[j + 1], -1, 1);
      face(W(j, 0), plate[j + 1], W(j + 1, 0), -1, 1);
    }
    lower.assign(static_cast<std::size_t>(m * rows), 0);
    upper = lower;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < m; ++j) {
        lower[i * m + j] = face(W(j, i), W(j + 1, i), W(j + 1, i + 1), 7, 2);
        upper[i * m + j] = face(W(j, i), W(j + 1, i + 1), W(j, i + 1), 7, 2);
      }
    finish();
  }
  INT_ &W(int j, int i) { return w[static_cast<std::size_t>(i * (m + 1) + j)]; }
  INT_ lo(int j, int i) const { return lower[static_cast<std::size_t>(i * m + j)]; }
  INT_ up(int j, int i) const { return upper[static_cast<std::size_t>(i * m + j)]; }
};

// The outputs of the band search.
struct BlisfBand {
  INT_ nblcol = 0;
  std::vector<INT_> irow, ipos, icolinb, icol, ipair, iddbg, ifoot, iwork, len;

  void run(const BlisfGrid &g, INT_ nbl, const INT_ *iqibf = nullptr, double a1 = 140.0, double a2 = 15.0)
  {
    const auto nf = static_cast<std::size_t>(g.nbface + 1), nn = static_cast<std::size_t>(g.nnode + 1);
    irow.assign(nf, -9);
    ipair.assign(nf, -9);
    iddbg.assign(nf, -9);
    for (auto *v : {&ipos, &icolinb, &icol, &ifoot, &len})
      v->assign(nn, -9);
    iwork.assign(5 * nn, -9);
    kibo3_blisfinl(g.nbface, 1, g.nnode, nbl, &nblcol, g.ibcibf.data(), g.iblisfbf.data(), g.ibfibf.data(),
                   a1, a2, g.idibf.data(), g.inibf.data(), iqibf, irow.data(), ipos.data(), icolinb.data(),
                   icol.data(), ipair.data(), iddbg.data(), ifoot.data(), iwork.data(), len.data(),
                   g.x.data());
  }
  // The grid nodes of the column standing on `foot`, from the foot up.
  std::vector<INT_> column(INT_ foot) const
  {
    std::vector<INT_> c;
    const INT_ e = icolinb[foot];
    for (INT_ q = 0; e > 0 && q < len[e]; ++q)
      c.push_back(icol[e + q]);
    return c;
  }
};

TEST(Kibo3Blisf, StraightBandGivesOneColumnPerJunctionNodeButTheOpenStart)
{
  struct Case {
    int rows;
    INT_ nbl;
    INT_ expect_len; // nodes per column
    int band_rows;
  };
  for (const Case c : {Case{2, 5, 3, 2}, Case{4, 2, 3, 3}, Case{1, 1, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << "rows " << c.rows << " nbl " << c.nbl);
    BlisfWall g(4, c.rows);
    BlisfBand b;
    b.run(g, c.nbl);
    // Every wall node of a formed row got an entry while the rows grew.
    EXPECT_EQ(b.nblcol, (g.m + 1) * (c.band_rows + 1));
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < g.m; ++j) {
        const int want = i < c.band_rows ? i + 1 : 0;
        EXPECT_EQ(b.irow[g.lo(j, i)], want) << j << "," << i;
        EXPECT_EQ(b.irow[g.up(j, i)], want) << j << "," << i;
        if (want > 0) {
          // The squares, not the sheared pairs, are taken.
          EXPECT_EQ(b.ipair[g.lo(j, i)], g.up(j, i));
          EXPECT_EQ(b.ipair[g.up(j, i)], g.lo(j, i));
          EXPECT_EQ(b.iddbg[g.lo(j, i)], 2 + want);
        } else {
          EXPECT_EQ(b.ipair[g.lo(j, i)], 0);
          EXPECT_EQ(b.iddbg[g.lo(j, i)], 2);
        }
      }
    // The open start holds no column; the others climb straight up.
    for (int i = 0; i <= c.rows; ++i)
      EXPECT_EQ(b.icolinb[g.W(0, i)], 0);
    INT_ entries = 0;
    for (int j = 1; j <= g.m; ++j) {
      std::vector<INT_> want;
      for (int i = 0; i < c.expect_len; ++i)
        want.push_back(g.W(j, i));
      EXPECT_EQ(b.column(g.W(j, 0)), want) << "column " << j;
      const INT_ e = b.icolinb[g.W(j, 0)];
      for (INT_ q = 0; q < c.expect_len; ++q) {
        EXPECT_EQ(b.ipos[e + q], q + 1);
        EXPECT_EQ(b.ifoot[e + q], g.W(j, 0));
      }
      entries += b.len[e];
    }
    // Nodes past row nbl belong to no column.
    for (int j = 0; j <= g.m; ++j)
      for (int i = static_cast<int>(c.expect_len); i <= c.rows; ++i)
        EXPECT_EQ(b.icolinb[g.W(j, i)], 0);
    EXPECT_EQ(entries, g.m * c.expect_len);
  }
}

TEST(Kibo3Blisf, PairsComeFromTheTriaPairMapWhenItPairsFixedFaces)
{
  BlisfWall g(4, 1);
  // The map pairs each lower face with the upper face of the next square:
  // the sheared quads that geometry would never choose.
  std::vector<INT_> iqibf(static_cast<std::size_t>(g.nbface + 1), 0);
  for (int j = 0; j + 1 < g.m; ++j) {
    iqibf[g.lo(j, 0)] = j + 1;
    iqibf[g.up(j + 1, 0)] = j + 1;
  }
  BlisfBand b;
  b.run(g, 3, iqibf.data());
  for (int j = 0; j + 1 < g.m; ++j) {
    EXPECT_EQ(b.ipair[g.lo(j, 0)], g.up(j + 1, 0)) << j;
    EXPECT_EQ(b.irow[g.up(j + 1, 0)], 1);
  }
  // The last lower face has no mapped partner.
  EXPECT_EQ(b.ipair[g.lo(g.m - 1, 0)], 0);
  EXPECT_EQ(b.irow[g.lo(g.m - 1, 0)], 0);
  // Without a mapped fixed face, geometry decides again.
  std::vector<INT_> none(static_cast<std::size_t>(g.nbface + 1), 0);
  b.run(g, 3, none.data());
  EXPECT_EQ(b.ipair[g.lo(0, 0)], g.up(0, 0));
}

TEST(Kibo3Blisf, BadlyShapedSecondRowEndsTheColumnsAtRowOne)
{
  struct Case {
    const char *what;
    std::function<double(int)> shift, height;
  };
  const Case cases[] = {
      // Every row sheared by 3 in y per 0.5 up: corners of about 170 degrees,
      // side edges in line.
      {"sheared past 140 degrees", [](int i) { return 3.0 * i; }, [](int i) { return 0.5 * i; }},
      // Straight first row, then leaning by about 27 degrees: corners
      // below 140, but the side edges turn.
      {"side edge turning", [](int i) { return i >= 2 ? 0.5 * (i - 1) : 0.0; },
       [](int i) { return 1.0 * i; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BlisfWall g(3, 3, c.shift, c.height);
    BlisfBand b;
    b.run(g, 5);
    for (int j = 0; j < g.m; ++j) {
      EXPECT_EQ(b.irow[g.lo(j, 0)], 1);
      EXPECT_EQ(b.irow[g.lo(j, 1)], 0);
      EXPECT_EQ(b.ipair[g.lo(j, 1)], 0);
    }
    for (int j = 1; j <= g.m; ++j)
      EXPECT_EQ(b.column(g.W(j, 0)), (std::vector<INT_>{g.W(j, 0), g.W(j, 1)}));
    // With the limits opened up the band grows on.
    b.run(g, 5, nullptr, 179.0, 89.0);
    EXPECT_EQ(b.irow[g.lo(0, 1)], 2);
  }
}

TEST(Kibo3Blisf, FaceWithoutQualifyingPartnerLeavesTheBand)
{
  BlisfWall g(4, 1);
  // Both side neighbours of lower(2, 0) are no fixed faces.
  g.ibcibf[g.up(2, 0)] = 3;
  g.ibcibf[g.up(3, 0)] = 3;
  g.finish();
  BlisfBand b;
  b.run(g, 3);
  EXPECT_EQ(b.irow[g.lo(2, 0)], 0);
  EXPECT_EQ(b.ipair[g.lo(2, 0)], 0);
  EXPECT_EQ(b.irow[g.up(2, 0)], 0);
  EXPECT_EQ(b.ipair[g.lo(1, 0)], g.up(1, 0));
  // The columns on the B of a face that left the band are none.
  EXPECT_EQ(b.column(g.W(2, 0)), (std::vector<INT_>{g.W(2, 0), g.W(2, 1)}));
  EXPECT_TRUE(b.column(g.W(3, 0)).empty());
  EXPECT_TRUE(b.column(g.W(4, 0)).empty());
}

TEST(Kibo3Blisf, TieTakesTheNeighbourAcrossTheEdgeAfterTheBaseEdge)
{
  // Face (A, B, T) on a BL face along (A, B), T above the middle of AB: the
  // two candidate quads are mirror images.
  BlisfGrid g;
  const INT_ a = g.node(0, 0, 0), b = g.node(0, 1, 0), t = g.node(0, 0.5, 1);
  const INT_ f1 = g.node(0, 1.5, 1), f2 = g.node(0, -0.5, 1), p = g.node(1, 0.5, 0);
  const INT_ f = g.face(a, b, t, 7, 2);
  const INT_ g1 = g.face(t, b, f1, 7, 2); // across (B, T)
  const INT_ g2 = g.face(a, f2, t, 7, 2); // across (T, A)
  g.face(b, a, p, -1, 1);
  g.finish();
  BlisfBand r;
  r.run(g, 2);
  EXPECT_EQ(r.ipair[f], g1);
  EXPECT_EQ(r.ipair[g2], 0);
  // Reversing the face's node order makes the other neighbour follow.
  std::swap(g.inibf[3 * f], g.inibf[3 * f + 1]);
  g.finish();
  r.run(g, 2);
  EXPECT_EQ(r.ipair[f], g2);
}

TEST(Kibo3Blisf, WithoutFixedFacesNothingIsFound)
{
  BlisfWall g(2, 2);
  BlisfBand b;
  const auto nf = static_cast<std::size_t>(g.nbface + 1), nn = static_cast<std::size_t>(g.nnode + 1);
  b.irow.assign(nf, 5);
  b.ipair.assign(nf, 5);
  b.iddbg.assign(nf, 5);
  for (auto *v : {&b.ipos, &b.icolinb, &b.icol, &b.ifoot, &b.len})
    v->assign(nn, 5);
  b.iwork.assign(5 * nn, 5);
  b.nblcol = 7;
  kibo3_blisfinl(g.nbface, 0, g.nnode, 3, &b.nblcol, g.ibcibf.data(), g.iblisfbf.data(), g.ibfibf.data(), 140,
                 15, g.idibf.data(), g.inibf.data(), nullptr, b.irow.data(), b.ipos.data(), b.icolinb.data(),
                 b.icol.data(), b.ipair.data(), b.iddbg.data(), b.ifoot.data(), b.iwork.data(), b.len.data(),
                 g.x.data());
  EXPECT_EQ(b.nblcol, 0);
  EXPECT_TRUE(std::all_of(b.irow.begin(), b.irow.end(), [](INT_ v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(b.icolinb.begin(), b.icolinb.end(), [](INT_ v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(b.ipair.begin(), b.ipair.end(), [](INT_ v) { return v == 0; }));
  INT_ count = 9;
  std::vector<INT_> rank(3, 0), iblnbinb(nn, 0);
  EXPECT_EQ(kibo3_blisforder(g.nbface, 0, 2, &count, g.nnode, g.ibcibf.data(), g.iblisfbf.data(),
                             b.icolinb.data(), iblnbinb.data(), g.inibf.data(), rank.data()),
            0);
  EXPECT_EQ(count, 0);
}

// BL node numbers of the wall fixture: the junction nodes in reverse, then
// the plate nodes.
std::vector<INT_> blisf_bl_nodes(BlisfWall &g, INT_ *nblnb)
{
  std::vector<INT_> iblnbinb(static_cast<std::size_t>(g.nnode + 1), 0);
  INT_ n = 0;
  for (int j = g.m; j >= 0; --j)
    iblnbinb[g.W(j, 0)] = ++n;
  for (INT_ v = 1; v <= g.nnode; ++v)
    if (g.x[3 * v] == 1.0)
      iblnbinb[v] = ++n;
  *nblnb = n;
  return iblnbinb;
}

TEST(Kibo3Blisf, JunctionNodesRankFirstInChainOrder)
{
  BlisfWall g(4, 2);
  BlisfBand b;
  b.run(g, 3);
  INT_ nblnb = 0, count = 0;
  std::vector<INT_> iblnbinb = blisf_bl_nodes(g, &nblnb), rank(static_cast<std::size_t>(nblnb + 1), 0);
  ASSERT_EQ(kibo3_blisforder(g.nbface, 1, nblnb, &count, g.nnode, g.ibcibf.data(), g.iblisfbf.data(),
                             b.icolinb.data(), iblnbinb.data(), g.inibf.data(), rank.data()),
            0);
  EXPECT_EQ(count, g.m + 1);
  // Along the junction W(1, 0), ..., W(m, 0), then W(0, 0), then the rest
  // in BL node order.
  for (int j = 1; j <= g.m; ++j)
    EXPECT_EQ(rank[iblnbinb[g.W(j, 0)]], j);
  EXPECT_EQ(rank[iblnbinb[g.W(0, 0)]], g.m + 1);
  std::vector<INT_> sorted(rank.begin() + 1, rank.end());
  std::sort(sorted.begin(), sorted.end());
  for (INT_ k = 0; k < nblnb; ++k)
    EXPECT_EQ(sorted[k], k + 1);
  for (INT_ k = g.m + 2; k <= nblnb; ++k)
    EXPECT_EQ(rank[k], k);

  // A junction node numbered past the BL nodes is refused.
  EXPECT_EQ(kibo3_blisforder(g.nbface, 1, 2, &count, g.nnode, g.ibcibf.data(), g.iblisfbf.data(),
                             b.icolinb.data(), iblnbinb.data(), g.inibf.data(), rank.data()),
            716);
  // Allocation failures: their own numbers, nothing leaked.
  for (long n = 1;; ++n) {
    ug_fail_allocation_after(n);
    const int status =
        kibo3_blisforder(g.nbface, 1, nblnb, &count, g.nnode, g.ibcibf.data(), g.iblisfbf.data(),
                         b.icolinb.data(), iblnbinb.data(), g.inibf.data(), rank.data());
    const long failed = ug_injected_failure_count();
    ug_fail_allocation_after(0);
    if (status == 0)
      break;
    EXPECT_TRUE(status == 100713 || status == 100716) << n << ": " << status;
    ASSERT_LT(n, 20);
    (void)failed;
  }
}

// Signed area of the faces with ID id projected on the plane x = 0.
double blisf_wall_area(const BlisfGrid &g, INT_ id, bool *all_positive)
{
  double sum = 0.0;
  *all_positive = true;
  for (INT_ f = 1; f <= g.nbface; ++f) {
    if (g.idibf[f] != id)
      continue;
    const double *a = &g.x[3 * g.inibf[3 * f]], *b = &g.x[3 * g.inibf[3 * f + 1]],
                 *c = &g.x[3 * g.inibf[3 * f + 2]];
    const double s = 0.5 * ((b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]));
    *all_positive = *all_positive && s > 0.0;
    sum += s;
  }
  return sum;
}

TEST(Kibo3Blisf, CoveredBandFacesGoAndTheWallStaysTiled)
{
  struct Case {
    INT_ levels;   // node levels of every junction BL node
    int rows_gone; // rows of squares covered (but the open start's)
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
    SCOPED_TRACE(testing::Message() << "levels " << c.levels);
    BlisfWall g(4, 3);
    BlisfBand b;
    b.run(g, 5);
    INT_ nblnb = 0;
    std::vector<INT_> iblnbinb = blisf_bl_nodes(g, &nblnb), inbiblnb(static_cast<std::size_t>(nblnb + 1), 0);
    for (INT_ v = 1; v <= g.nnode; ++v)
      if (iblnbinb[v] > 0)
        inbiblnb[iblnbinb[v]] = v;
    std::vector<INT_> iblact(static_cast<std::size_t>(nblnb + 1), 1);
    for (int j = 0; j <= g.m; ++j)
      iblact[iblnbinb[g.W(j, 0)]] = c.levels;
    bool positive = false;
    const double area0 = blisf_wall_area(g, 2, &positive);
    ASSERT_TRUE(positive);
    const INT_ nbface0 = g.nbface, nnode0 = g.nnode;
    const std::vector<double> x0 = g.x;
    std::vector<INT_> ilev(static_cast<std::size_t>(g.nnode + 1), 0), imap(ilev.size(), 0);
    std::vector<INT_> iblisfinb(ilev.size(), 0), iblisbf(static_cast<std::size_t>(g.nbface + 1), 0);
    std::vector<INT_> irfibf(iblisbf.size(), 0), iqibf(iblisbf.size(), 0);
    for (INT_ v = 1; v <= g.nnode; ++v)
      iblisfinb[v] = v; // a per-node value that must follow its node
    kibo3_blisfgen(0, &g.nbface, 1, nblnb, &g.nnode, g.ibcibf.data(), g.ibfibf.data(), b.irow.data(),
                   ilev.data(), iblact.data(), iblisfinb.data(), b.icolinb.data(), g.iblisfbf.data(),
                   iblisbf.data(), g.idibf.data(), b.icol.data(), inbiblnb.data(), g.inibf.data(),
                   iqibf.data(), irfibf.data(), imap.data(), b.len.data(), g.x.data());
    // Removed: both faces of each covered square, and the open start's
    // lower faces of the covered rows, collapsed by the merge.
    const INT_ gone = c.rows_gone * (2 * (g.m - 1) + 1);
    EXPECT_EQ(g.nbface, nbface0 - gone);
    // The merged column nodes are gone; their old numbers lead to the foot.
    EXPECT_EQ(g.nnode, nnode0 - (c.levels - 1) * g.m);
    for (int j = 1; j <= g.m; ++j)
      for (int i = 1; i < c.levels; ++i)
        EXPECT_EQ(imap[g.W(j, i)], imap[g.W(j, 0)]);
    // Every kept node carries its own coordinates and per-node value.
    INT_ kept = 0;
    for (INT_ v = 1; v <= nnode0; ++v)
      if (imap[v] > 0 && iblisfinb[imap[v]] == v) {
        ++kept;
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(g.x[3 * imap[v] + k], x0[3 * v + k]);
      }
    EXPECT_EQ(kept, g.nnode);
    // Every face keeps three distinct nodes; fixed faces are frozen; the
    // wall is still tiled once over, every face the right way round.
    for (INT_ f = 1; f <= g.nbface; ++f) {
      const INT_ *n = &g.inibf[3 * f];
      EXPECT_TRUE(n[0] != n[1] && n[1] != n[2] && n[2] != n[0]) << f;
      EXPECT_TRUE(n[0] >= 1 && n[0] <= g.nnode && n[1] <= g.nnode && n[2] <= g.nnode);
      EXPECT_EQ(irfibf[f], g.ibcibf[f] == 7 ? 7 : 0);
    }
    EXPECT_NEAR(blisf_wall_area(g, 2, &positive), area0, 1e-12 * area0);
    EXPECT_TRUE(positive);
  }
}

TEST(Kibo3Blis, SurfacesOrderPeriodicPairsFirst)
{
  // Seven surfaces of one face each, IDs 10..16; pairs (13, 11) and (15, 10).
  const INT_ nbface = 7, nblis = 7;
  std::vector<INT_> idibf{0, 10, 11, 12, 13, 14, 15, 16}, iblisbf{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<INT_> ps_ids{13, 11, 15, 10};
  std::vector<INT_> ipair(nblis + 1, -1), ilist(nblis + 1, -1);
  ASSERT_EQ(kibo3_jblisiblis(nbface, nblis, 2, idibf.data(), iblisbf.data(), ps_ids.data(), ipair.data(),
                             ilist.data()),
            0);
  EXPECT_EQ(ilist, (std::vector<INT_>{-1, 4, 2, 6, 1, 3, 5, 7}));
  EXPECT_EQ(ipair, (std::vector<INT_>{0, 2, 1, 0, 1, 0, 2, 0}));
  // A pair naming the same surface twice makes the list too long.
  const std::vector<INT_> twice{13, 13};
  idibf[2] = 13;
  iblisbf[2] = 4;
  EXPECT_EQ(kibo3_jblisiblis(nbface, nblis, 1, idibf.data(), iblisbf.data(), twice.data(), ipair.data(),
                             ilist.data()),
            723);
  // Both IDs of a pair on one surface: the list is too long as well.
  iblisbf = {0, 1, 2, 3, 4, 4, 6, 7};
  idibf = {0, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<INT_> cross{13, 14};
  EXPECT_EQ(kibo3_jblisiblis(nbface, nblis, 1, idibf.data(), iblisbf.data(), cross.data(), ipair.data(),
                             ilist.data()),
            723);
  // A pair whose IDs no cut surface carries leaves the order as it is.
  const std::vector<INT_> absent{40, 41};
  ASSERT_EQ(kibo3_jblisiblis(nbface, nblis, 1, idibf.data(), iblisbf.data(), absent.data(), ipair.data(),
                             ilist.data()),
            0);
  EXPECT_EQ(ilist, (std::vector<INT_>{-1, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Kibo3Blis, BoundaryEdgesOfOneSurface)
{
  // A 2 x 1 strip of squares (surface 1) beside a square of surface 2.
  BlisfGrid g;
  INT_ n[2][4];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j)
      n[i][j] = g.node(j, i, 0);
  for (int j = 0; j < 3; ++j) {
    g.face(n[0][j], n[0][j + 1], n[1][j + 1], 2, j < 2 ? 5 : 6);
    g.face(n[0][j], n[1][j + 1], n[1][j], 2, j < 2 ? 5 : 6);
  }
  g.finish();
  std::vector<INT_> iblisbf{0, 1, 1, 1, 1, 2, 2};
  EXPECT_EQ(kibo3_nbedge(1, g.nbface, g.ibfibf.data(), iblisbf.data(), nullptr), 6);
  EXPECT_EQ(kibo3_nbedge(2, g.nbface, g.ibfibf.data(), iblisbf.data(), nullptr), 4);
  EXPECT_EQ(kibo3_nbedge(3, g.nbface, g.ibfibf.data(), iblisbf.data(), nullptr), 0);
  // A surface edge along the middle diagonal of surface 1 counts from both
  // sides.
  std::vector<INT_> ibeibf(3 * 7, 0);
  for (INT_ f = 1; f <= 2; ++f)
    for (int j = 0; j < 3; ++j)
      if (g.ibfibf[3 * f + j] == 3 - f)
        ibeibf[3 * f + j] = 1;
  EXPECT_EQ(kibo3_nbedge(1, g.nbface, g.ibfibf.data(), iblisbf.data(), ibeibf.data()), 8);
}

// A square [0, 2]^2 in u, v slit along u = 1 from (1, 0) to (1, 1): the loop
// runs up the slit's left side and down its right side, whose nodes 5 and 6
// copy nodes 3 and 2.
struct BlisSlit {
  std::vector<INT_> inibe{0, 0}, iseam{0}, idup{0, 1, 2, 3, 4, 3, 2, 7, 8, 9};
  std::vector<double> uv{0, 0, 0, 0, 1, 0, 1, 0.5, 1, 1, 1, 0.5, 1, 0, 2, 0, 2, 2, 0, 2};
  INT_ nbedge = 0;
  BlisSlit()
  {
    const INT_ e[9][3] = {{1, 2, 2}, {2, 3, 3}, {3, 4, 3}, {4, 5, 3}, {5, 6, 3},
                          {6, 7, 1}, {7, 8, 0}, {8, 9, 0}, {9, 1, 0}};
    for (const auto &r : e) {
      inibe.insert(inibe.end(), {r[0], r[1]});
      iseam.push_back(r[2]);
      ++nbedge;
    }
  }
};

TEST(Kibo3Blis, SeamCopiesMoveToTheirOwnSideAndComeBackAfterMeshing)
{
  // The tolerance lives in the geometry database: make one when none is
  // current, and free it again at the end.
  const bool own_record = dgeom_get_data_struct() == nullptr;
  ASSERT_EQ(dgeom_set_glue_tol(1e-4), 0);
  const double glue = dgeom_get_glue_tol();
  struct Case {
    double glue;
    double step; // expected shift of each copy in u
  };
  for (const Case c : {Case{1e-4, 0.0005}, Case{1e-3, 0.005}, Case{1e-6, 0.0005}}) {
    SCOPED_TRACE(testing::Message() << "glue " << c.glue);
    ASSERT_EQ(dgeom_set_glue_tol(c.glue), 0);
    BlisSlit s;
    const std::vector<double> uv0 = s.uv;
    ASSERT_EQ(kibo3_adj_ben(s.nbedge, 2, true, s.inibe.data(), s.idup.data(), s.iseam.data(), s.uv.data()),
              0);
    for (INT_ n = 1; n <= 9; ++n) {
      const double du = (n == 5 || n == 6) ? c.step : 0.0;
      EXPECT_NEAR(s.uv[2 * n], uv0[2 * n] + du, 1e-15) << n;
      EXPECT_EQ(s.uv[2 * n + 1], uv0[2 * n + 1]) << n;
    }
  }
  ASSERT_EQ(dgeom_set_glue_tol(glue), 0);
  // Without seam nodes or surface-edge data nothing moves; a failed
  // allocation leaves u, v as they were.
  BlisSlit s;
  const std::vector<double> uv0 = s.uv;
  EXPECT_EQ(kibo3_adj_ben(s.nbedge, 0, true, s.inibe.data(), s.idup.data(), s.iseam.data(), s.uv.data()), 0);
  EXPECT_EQ(kibo3_adj_ben(s.nbedge, 2, false, s.inibe.data(), s.idup.data(), s.iseam.data(), s.uv.data()), 0);
  ug_fail_allocation_after(1);
  EXPECT_EQ(kibo3_adj_ben(s.nbedge, 2, true, s.inibe.data(), s.idup.data(), s.iseam.data(), s.uv.data()),
            100731);
  ug_fail_allocation_after(0);
  EXPECT_EQ(s.uv, uv0);
  // After meshing the copies sit on the points of the nodes they copy.
  std::vector<double> xg(3 * 11, 0.0);
  for (std::size_t i = 3; i < xg.size(); ++i)
    xg[i] = 0.1 * static_cast<double>(i);
  std::vector<double> xg0 = xg;
  kibo3_adj_ben2(9, 2, s.idup.data(), xg.data());
  for (INT_ n = 1; n <= 10; ++n)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(xg[3 * n + c], n == 5 ? xg0[9 + c] : n == 6 ? xg0[6 + c] : xg0[3 * n + c]) << n;
  if (own_record) {
    EXPECT_EQ(dgeom_data_free(1), 0);
    dgeom_reset_data_struct(nullptr);
  }
}

} // namespace
