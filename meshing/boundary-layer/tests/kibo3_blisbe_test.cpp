// Boundary loops of a cut surface for its new mesh: local numbering, the
// spacing the layers ask for, periodic images, and the two sides of a seam
// given nodes of their own.
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace
{

// The square [0, 2]^2 at z = 0 on a lattice of 0.5 (one surface, k = 1),
// faces counter-clockwise; surface edges (ibeibf) on the lattice edges of
// x = 1 from y = 0 to y = top, each with the ID ids(y) (negative: a seam
// inside the surface).
struct BlisbeSquare {
  static constexpr int n = 4;
  INT_ nnode = 0, nbface = 0;
  std::vector<INT_> inibf{0, 0, 0}, ibfibf, iblisbf{0}, ibeibf, idbe{0};
  std::vector<double> x{0, 0, 0};

  static INT_ at(int i, int l) { return 1 + l * (n + 1) + i; }
  BlisbeSquare(double top, const std::vector<INT_> &ids)
  {
    for (int l = 0; l <= n; ++l)
      for (int i = 0; i <= n; ++i) {
        x.insert(x.end(), {0.5 * i, 0.5 * l, 0.0});
        ++nnode;
      }
    for (int l = 0; l < n; ++l)
      for (int i = 0; i < n; ++i) {
        inibf.insert(inibf.end(), {at(i, l), at(i + 1, l), at(i + 1, l + 1)});
        inibf.insert(inibf.end(), {at(i, l), at(i + 1, l + 1), at(i, l + 1)});
        iblisbf.insert(iblisbf.end(), {1, 1});
        nbface += 2;
      }
    std::map<std::pair<INT_, INT_>, std::vector<std::pair<INT_, int>>> edges;
    for (INT_ f = 1; f <= nbface; ++f)
      for (int c = 0; c < 3; ++c) {
        const INT_ a = inibf[3 * f + (c + 1) % 3], b = inibf[3 * f + (c + 2) % 3];
        edges[{std::min(a, b), std::max(a, b)}].push_back({f, c});
      }
    ibfibf.assign(3 * static_cast<std::size_t>(nbface + 1), 0);
    ibeibf = ibfibf;
    for (const auto &[e, uses] : edges) {
      if (uses.size() == 2) {
        ibfibf[3 * uses[0].first + uses[0].second] = uses[1].first;
        ibfibf[3 * uses[1].first + uses[1].second] = uses[0].first;
      }
      const double *a = &x[3 * e.first], *b = &x[3 * e.second];
      if (a[0] == 1.0 && b[0] == 1.0 && std::max(a[1], b[1]) <= top + 1e-12) {
        idbe.push_back(ids[static_cast<std::size_t>(std::min(a[1], b[1]) / 0.5)]);
        for (const auto &[f, c] : uses)
          ibeibf[3 * f + c] = static_cast<INT_>(idbe.size() - 1);
      }
    }
  }
};

// The outputs of one extraction.
struct BlisbeLoops {
  INT_ nbedge = 0, nseam = 0;
  std::vector<INT_> idibe, inibe, ibnd, ibnd2, idup, iseam, imark, imark2, iblnbinb, jpsinb;
  std::vector<double> ds, dsblp{0, 0.01};

  int run(const BlisbeSquare &s, bool with_edges, INT_ j = 0, INT_ nbedge_given = -1)
  {
    const INT_ *be = with_edges ? s.ibeibf.data() : nullptr;
    nbedge =
        nbedge_given >= 0 ? nbedge_given : kibo3_nbedge(1, s.nbface, s.ibfibf.data(), s.iblisbf.data(), be);
    const auto m = static_cast<std::size_t>(nbedge + 1), nn = static_cast<std::size_t>(s.nnode + 1);
    idibe.assign(m, -99);
    inibe.assign(2 * m, -99);
    ibnd.assign(m, -99);
    ibnd2.assign(m, -99);
    idup.assign(m, -99);
    iseam.assign(m, -99);
    ds.assign(m, -99);
    imark.assign(nn, -99);
    imark2.assign(nn, -99);
    iblnbinb.assign(nn, 0);
    iblnbinb[BlisbeSquare::at(2, 0)] = 1; // the seam's foot is a BL node
    jpsinb.assign(nn, 0);
    for (INT_ v = 1; v <= s.nnode; ++v)
      jpsinb[v] = 2 * v == s.nnode + 1 ? -1 : s.nnode + 1 - v; // the middle maps to itself
    return kibo3_bedge(1, j, nbedge, s.nbface, &nseam, s.nnode, idibe.data(), inibe.data(), ds.data(),
                       ibnd.data(), ibnd2.data(), idup.data(), iseam.data(), imark.data(), imark2.data(),
                       iblnbinb.data(), dsblp.data(), jpsinb.data(), s.ibfibf.data(), s.iblisbf.data(),
                       s.inibf.data(), be, s.idbe.data());
  }
  // Loops as cycles of local nodes: every node starts one edge and ends one.
  std::vector<std::vector<INT_>> loops() const
  {
    std::vector<INT_> next(static_cast<std::size_t>(nbedge + 1), 0), ends(next);
    for (INT_ e = 1; e <= nbedge; ++e) {
      EXPECT_EQ(next[inibe[2 * e]], 0) << "node " << inibe[2 * e] << " starts two edges";
      next[inibe[2 * e]] = inibe[2 * e + 1];
      ++ends[inibe[2 * e + 1]];
    }
    std::vector<std::vector<INT_>> out;
    std::vector<bool> seen(next.size(), false);
    for (INT_ v = 1; v <= nbedge; ++v) {
      EXPECT_EQ(ends[v], 1) << v;
      if (seen[v] || next[v] == 0)
        continue;
      out.emplace_back();
      for (INT_ w = v; !seen[w] && w > 0; w = next[w]) {
        seen[w] = true;
        out.back().push_back(w);
      }
    }
    return out;
  }
};

TEST(Kibo3Bedge, SimpleLoopNumbersItsNodesInEdgeOrder)
{
  BlisbeSquare s(0.0, {});
  BlisbeLoops b;
  ASSERT_EQ(b.run(s, true, 2), 0);
  EXPECT_EQ(b.nbedge, 16);
  EXPECT_EQ(b.nseam, 0);
  const auto loops = b.loops();
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].size(), 16u);
  for (INT_ i = 1; i <= b.nbedge; ++i) {
    EXPECT_EQ(b.idup[i], i);
    EXPECT_EQ(b.iseam[i], 0);
    EXPECT_EQ(b.imark[b.ibnd[i]], i);
    EXPECT_EQ(b.ds[i], b.ibnd[i] == BlisbeSquare::at(2, 0) ? 0.01 : 0.0);
    const INT_ img = b.jpsinb[b.ibnd[i]] > 0 ? b.jpsinb[b.ibnd[i]] : b.ibnd[i];
    EXPECT_EQ(b.ibnd2[i], img);
    EXPECT_EQ(b.imark2[img], i);
  }
  // The middle nodes are the surface's interior ones.
  EXPECT_EQ(b.imark[BlisbeSquare::at(2, 2)], -1);
  EXPECT_EQ(std::count(b.imark.begin() + 1, b.imark.end(), -1), 9);
}

TEST(Kibo3Bedge, SeamNodesGetACopyForOneSide)
{
  struct Case {
    double top;
    std::vector<INT_> ids;
    std::size_t nloops;
    INT_ nseam;
  };
  // A slit from the edge half way up; a cut right across (two loops).
  for (const Case &c : {Case{1.0, {-7, -7}, 1, 2}, Case{2.0, {-7, -7, -7, -7}, 2, 5}}) {
    SCOPED_TRACE(testing::Message() << "slit to y = " << c.top);
    BlisbeSquare s(c.top, c.ids);
    BlisbeLoops b;
    ASSERT_EQ(b.run(s, true), 0);
    EXPECT_EQ(b.nseam, c.nseam);
    const auto loops = b.loops();
    EXPECT_EQ(loops.size(), c.nloops);
    INT_ copies = 0;
    for (INT_ i = 1; i <= b.nbedge; ++i) {
      if (b.idup[i] == i)
        continue;
      ++copies;
      EXPECT_EQ(b.idup[b.idup[i]], b.idup[i]); // a copy of an original
      EXPECT_EQ(b.ibnd[i], b.ibnd[b.idup[i]]);
      EXPECT_EQ(b.ds[i], b.ds[b.idup[i]]);
      EXPECT_EQ(s.x[3 * b.ibnd[i]], 1.0); // on the slit
    }
    EXPECT_EQ(copies, c.nseam);
    // The seam's foot is a BL node: both of its local nodes ask for its
    // spacing.
    EXPECT_EQ(std::count(b.ds.begin() + 1, b.ds.end(), 0.01), 2);
    // Each loop runs round one side: no local node twice, and the two sides
    // of the slit never in one loop together but at its ends.
    for (const auto &l : loops) {
      std::vector<INT_> sorted = l;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
    // One edge enters the seam from each side, one leaves it.
    EXPECT_EQ(std::count(b.iseam.begin() + 1, b.iseam.end(), 2), 2);
    EXPECT_EQ(std::count(b.iseam.begin() + 1, b.iseam.end(), 1), 2);
  }
}

TEST(Kibo3Bedge, BrokenLoopsAreRefused)
{
  // Wrong edge count.
  BlisbeSquare plain(0.0, {});
  BlisbeLoops b;
  EXPECT_EQ(b.run(plain, true, 0, 15), 728);
  BlisbeSquare cut(2.0, {-7, -7, -7, -7});
  EXPECT_EQ(b.run(cut, true), 0);
  // The seam's first edge is an ordinary surface edge: the seam edge above it
  // finds no seam or entering edge at its foot.
  BlisbeSquare mixed(2.0, {5, -7, -7, -7});
  EXPECT_EQ(b.run(mixed, true), 729);
  // Ordinary surface edges across: the nodes on them start two edges, but
  // no seam edge says where to split them, and the spare numbers stay spare.
  BlisbeSquare ordinary(2.0, {1, 1, 1, 1});
  EXPECT_EQ(b.run(ordinary, true), 730);
  // Allocation failures: their number, nothing leaked.
  for (long n = 1;; ++n) {
    ug_fail_allocation_after(n);
    const int status = b.run(cut, true);
    ug_fail_allocation_after(0);
    if (status == 0)
      break;
    EXPECT_EQ(status, 100730) << n;
    ASSERT_LT(n, 10);
  }
}

} // namespace
