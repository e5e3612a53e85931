/*
 * Checks a quad-tree of planar nodes against brute-force answers, hand-worked cases, its printed
 * report and forced allocation failures. The fixtures supply spread-out and degenerate node sets,
 * each of them a second time with sizes. The main test builds a tree from a set, checks that its
 * arrays are consistent, and only then compares searches with plain scans. Those scans read the
 * leaf boxes and node list of the same tree, so they mean something only once the structure check
 * has passed. Nodes and list positions count from 1, bins from 0 with bin 0 as the root.
 */
#include "geom_test_util.h"
#include "qtb.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

// A node set as the bins take it: 1-based x, y pairs, optional sizes.
struct NodeSet {
  std::string name;
  std::vector<double> xy;   // 2 (n + 1)
  std::vector<double> size; // n + 1, empty for none
  // Pair 0 of xy is padding: 8 values are 4 pairs and give n = 3.
  INT_ n() const { return static_cast<INT_>(xy.size() / 2) - 1; }
  const double *sizes() const { return size.empty() ? nullptr : size.data(); }
  const double *p(INT_ i) const { return xy.data() + 2 * i; }
};

// Calls point for nodes 1 to n in ascending order; the counting lambdas and the shared random
// generator in the fixtures depend on that order.
NodeSet make(const std::string &name, INT_ n, const std::function<void(double *)> &point)
{
  NodeSet s;
  s.name = name;
  s.xy.assign(2 * (static_cast<std::size_t>(n) + 1), 0.0);
  for (INT_ i = 1; i <= n; ++i)
    point(s.xy.data() + 2 * i);
  return s;
}

std::vector<NodeSet> fixtures()
{
  // One fixed seed feeds the sets in turn, so adding or moving a random set changes the ones drawn
  // after it.
  std::mt19937_64 rng(4321);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<NodeSet> sets;
  sets.push_back(make("uniform", 3000, [&](double *x) { x[0] = -2.0 + 5.0 * u(rng), x[1] = 3.0 * u(rng); }));
  std::vector<std::array<double, 2>> centres(5);
  for (auto &c : centres)
    c = {100.0 * u(rng), 100.0 * u(rng)};
  sets.push_back(make("clustered", 3000, [&](double *x) {
    // The remainder keeps the index in range should the product round up to 5.
    const auto &c = centres[static_cast<std::size_t>(u(rng) * 5) % 5];
    x[0] = c[0] + 1.0e-3 * g(rng), x[1] = c[1] + 1.0e-3 * g(rng);
  }));
  sets.push_back(make("line", 500, [&](double *x) { x[0] = u(rng), x[1] = 2.0; }));
  sets.push_back(make("lattice", 900, [i = 0](double *x) mutable {
    x[0] = i % 30, x[1] = i / 30;
    ++i;
  }));
  sets.push_back(make("one node", 1, [](double *x) { x[0] = 1, x[1] = 2; }));
  sets.push_back(make("two nodes", 2, [i = 0](double *x) mutable { x[0] = i++, x[1] = 0; }));
  sets.push_back(make("three nodes", 3, [&](double *x) { x[0] = u(rng), x[1] = u(rng); }));
  // No double lies between these two x values, so no midpoint can fall strictly between the nodes.
  sets.push_back(make("two nodes one ulp apart", 2,
                      [i = 0](double *x) mutable { x[0] = i++ ? std::nextafter(1.0, 2.0) : 1.0, x[1] = 1; }));
  sets.push_back(make("500 coincident", 500, [](double *x) { x[0] = 0.25, x[1] = -1; }));
  // The counter is raised before the test and so equals the node number: node 300 alone sits at
  // 0.3.
  sets.push_back(make("500 coincident and one", 501,
                      [i = 0](double *x) mutable { x[0] = ++i == 300 ? 0.3 : 0.25, x[1] = -1; }));
  // Fixed before the loop, which appends to the same vector and would otherwise never reach its
  // end.
  const std::size_t plain = sets.size();
  for (std::size_t k = 0; k < plain; ++k) {
    // A copy, because push_back may move the elements and leave a reference dangling.
    NodeSet s = sets[k];
    s.name += " with sizes";
    s.size.assign(static_cast<std::size_t>(s.n()) + 1, 0.0);
    // Every third size is negative, so the reach must come from the absolute value: node 3 gets a
    // size between -0.04 and -0.02, node 4 one between 0.01 and 0.02.
    for (INT_ i = 1; i <= s.n(); ++i)
      s.size[i] = (i % 3 == 0 ? -0.02 : 0.01) * (1.0 + u(rng));
    sets.push_back(s);
  }
  return sets;
}

// Owns the tree, so it is released even when a failed ASSERT leaves the test early.
struct Bins {
  QTB_Struct *qtb = nullptr;
  ~Bins() { qtb_free(qtb); }
};

double dist2(const double *a, double x, double y)
{
  return (a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y);
}

// Leaves whose boxes, widened by (dsbin + offset), hold the point, in index
// order: what the descent must find, computed without it.
std::vector<INT_> leaves_holding(const QTB_Struct *t, double offset, double x, double y)
{
  std::vector<INT_> leaves;
  for (INT_ k = 1; k < t->nbin; ++k) {
    // A negative entry links to child bins; only leaves have a place in the node list.
    if (t->ibin_first[k] < 0)
      continue;
    const double w = t->dsbin[k] + offset;
    if (t->x0bin[2 * k] - w <= x && x <= t->x0bin[2 * k] + t->dxbin[2 * k] + w &&
        t->x0bin[2 * k + 1] - w <= y && y <= t->x0bin[2 * k + 1] + t->dxbin[2 * k + 1] + w)
      leaves.push_back(k);
  }
  return leaves;
}

// Leaf that wrote list position pos (entries never decrease with the index).
INT_ writer_of(const QTB_Struct *t, INT_ pos)
{
  INT_ w = -1;
  // The last leaf starting at or before pos wins, which passes over empty leaves sharing a start.
  // With starts 1, 2, 2, 2 for leaves 1 to 4, position 2 belongs to leaf 4.
  for (INT_ k = 0; k < t->nbin; ++k)
    if (t->ibin_first[k] >= 0 && t->ibin_first[k] <= pos)
      w = k;
  return w;
}

// Checks the tree arrays against the node set. A failed ASSERT returns from this function only, so
// the caller has to look for failures before using the tree.
void check_structure(const NodeSet &s, const QTB_Struct *t, INT_ limit, double factor)
{
  const INT_ n = s.n();
  ASSERT_GE(t->nbin, 5);
  ASSERT_LE(t->nbin, t->mbin);
  // The ceiling is four bins per node and level, plus the root.
  ASSERT_LE(t->nbin, 4 * QTB_MAX_LEVEL * std::max<INT_>(n, 1) + 1);
  EXPECT_EQ(t->ibin_first[0], -1);
  // The entry after the last bin closes the list, one past position n.
  EXPECT_EQ(t->ibin_first[t->nbin], n + 1);
  // The list must be a permutation of 1 to n; the range is asserted first so that the count stays
  // within the vector.
  std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
  for (INT_ j = 1; j <= n; ++j) {
    const INT_ i = t->inode_bin[j];
    ASSERT_GE(i, 1);
    ASSERT_LE(i, n);
    ++seen[i];
  }
  for (INT_ i = 1; i <= n; ++i)
    EXPECT_EQ(seen[i], 1) << "node " << i;
  // Children cover their parent exactly.
  for (INT_ b = 0; b < t->nbin; ++b) {
    if (t->ibin_first[b] >= 0)
      continue;
    // The four children are consecutive, starting at the negated entry: -1 means bins 1 to 4.
    const INT_ c0 = -t->ibin_first[b];
    for (int a = 0; a < 2; ++a) {
      const double lo = t->x0bin[2 * b + a], hi = lo + t->dxbin[2 * b + a];
      for (int c = 0; c < 4; ++c) {
        const INT_ k = c0 + c;
        // Bit 0 of the child number picks the upper half in x, bit 1 in y: child 2 is lower in x
        // and upper in y.
        const bool upper = (c >> a) & 1;
        if (upper) {
          EXPECT_GE(t->x0bin[2 * k + a] + t->dxbin[2 * k + a], hi) << "bin " << k;
          // Clearing bit a names the sibling below, for example child 2 for child 3 in x. Its end
          // must equal this start exactly, or a point could fall into a gap between them.
          EXPECT_EQ(t->x0bin[2 * k + a],
                    t->x0bin[2 * (c0 + (c & ~(1 << a))) + a] + t->dxbin[2 * (c0 + (c & ~(1 << a))) + a]);
        } else {
          EXPECT_EQ(t->x0bin[2 * k + a], lo) << "bin " << k;
        }
      }
    }
  }
  // The node count at which a leaf need not be split further: 3000 nodes with limit 100 give 100,
  // three nodes give 0.
  const INT_ G = std::min(n / 4, limit);
  for (INT_ j = 1; j <= n; ++j) {
    const INT_ i = t->inode_bin[j];
    const INT_ k = writer_of(t, j);
    ASSERT_GT(k, 0);
    // A node's reach: size -0.02 with factor 1.5 gives 0.03. It may lie outside its leaf box by
    // that much, and the leaf's own widening must cover it.
    const double r = s.size.empty() ? 0.0 : std::fabs(s.size[i]) * factor;
    EXPECT_GE(t->dsbin[k], r);
    for (int a = 0; a < 2; ++a) {
      EXPECT_GE(s.p(i)[a], t->x0bin[2 * k + a] - r) << "node " << i << " leaf " << k;
      EXPECT_LE(s.p(i)[a], t->x0bin[2 * k + a] + t->dxbin[2 * k + a] + r) << "node " << i << " leaf " << k;
    }
    INT_ first, end;
    qtb_leaf_range(t, k, &first, &end);
    ASSERT_LE(first, j);
    ASSERT_LT(j, end);
    // Nodes ascend within a leaf, so a scan that keeps the first match returns the lowest number
    // there.
    if (j > first) {
      EXPECT_LT(t->inode_bin[j - 1], i);
    }
  }
  for (INT_ k = 1; k < t->nbin; ++k) {
    // Skips empty leaves whose start belongs to a later one; an empty leaf at the very end passes
    // here and drops out on its zero count.
    if (t->ibin_first[k] < 0 || writer_of(t, t->ibin_first[k]) != k)
      continue;
    INT_ first, end;
    qtb_leaf_range(t, k, &first, &end);
    if (end - first <= std::max<INT_>(G, 0))
      continue;
    bool all_same = true;
    for (INT_ j = first + 1; j < end && all_same; ++j)
      for (int a = 0; a < 2; ++a)
        all_same = all_same && s.p(t->inode_bin[j])[a] == s.p(t->inode_bin[first])[a];
    // True when the midpoint is not strictly inside the box in either direction, so that halving
    // gains nothing. An overfull leaf needs this, coincident nodes or a set with sizes.
    bool tiny = true;
    for (int a = 0; a < 2; ++a) {
      const double x0 = t->x0bin[2 * k + a], dx = t->dxbin[2 * k + a];
      tiny = tiny && !(x0 + 0.5 * dx > x0 && x0 + 0.5 * dx < x0 + dx);
    }
    EXPECT_TRUE(all_same || tiny || !s.size.empty()) << "leaf " << k << " holds " << end - first;
  }
}

TEST(QtbBruteForce, EveryFixtureAgainstBruteForce)
{
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (const NodeSet &s : fixtures())
    for (INT_ limit : {4, 100}) {
      SCOPED_TRACE(testing::Message() << s.name << ", limit " << limit);
      const INT_ n = s.n();
      const double factor = 1.5;
      Bins b;
      ASSERT_EQ(qtb_create(0, n, limit, s.sizes(), s.xy.data(), &b.qtb, factor), 0);
      check_structure(s, b.qtb, limit, factor);
      // Stops before the searches, which would index through broken arrays.
      if (testing::Test::HasFailure())
        return;
      const QTB_Struct *t = b.qtb;
      struct Query {
        double x, y;
        INT_ skip;
      };
      std::vector<Query> queries;
      // Some 300 nodes at most per set are queried at their own points. 900 nodes give a stride of
      // 3, so 1, 4, 7 and so on; odd ones exclude themselves, while 0 excludes no node.
      for (INT_ i = 1; i <= n; i += std::max<INT_>(1, n / 300))
        queries.push_back({s.p(i)[0], s.p(i)[1], i % 2 ? i : 0});
      for (int q = 0; q < 300; ++q)
        queries.push_back({t->xmin + (t->xmax - t->xmin) * (1.2 * u(rng) - 0.1),
                           t->ymin + (t->ymax - t->ymin) * (1.2 * u(rng) - 0.1), 0});
      for (const Query &q : queries) {
        const std::vector<INT_> leaves = leaves_holding(t, 0.0, q.x, q.y);
        INT_ want = 0;
        double best = 0.0;
        // The expected answer is the nearest node among the leaves holding the point, not of the
        // whole set. The strict comparison keeps the first of equals in leaf order, and 0 remains
        // when no candidate exists.
        for (INT_ k : leaves) {
          INT_ first, end;
          qtb_leaf_range(t, k, &first, &end);
          for (INT_ j = first; j < end; ++j) {
            const INT_ i = t->inode_bin[j];
            const double d2 = dist2(s.p(i), q.x, q.y);
            if (i != q.skip && (want == 0 || d2 < best))
              want = i, best = d2;
          }
        }
        INT_ count = 0;
        qtb_srch(2, 0, &count, b.qtb, 1.0, 0.0, q.x, q.y);
        ASSERT_EQ(std::vector<INT_>(t->ibin_found, t->ibin_found + count), leaves);
        ASSERT_EQ(qtb_find(q.skip, 0, s.xy.data(), b.qtb, q.x, q.y), want) << "at " << q.x << " " << q.y;
        // Duplicates: found exactly when some node lies strictly within
        // tolerance x length, and then the first such in leaf order.
        for (double tol : {1.0e-6, 0.05, 0.5}) {
          // Tolerance 0.05 with length 0.5 gives a radius of 0.025, squared to compare with dist2.
          const double length = 0.5, r2 = tol * length * tol * length;
          bool any = false;
          // Scans all nodes without the bins, so a node the tree search misses shows up.
          for (INT_ i = 1; i <= n && !any; ++i)
            any = dist2(s.p(i), q.x, q.y) < r2;
          const INT_ dup = qtb_find_dup(0, s.xy.data(), b.qtb, length, q.x, q.y, tol);
          ASSERT_EQ(dup != 0, any) << "tol " << tol << " at " << q.x << " " << q.y;
          if (!any)
            continue;
          INT_ first_dup = 0;
          // Leaves are widened by the full length. The tolerances are below 1, so the leaf of any
          // node within the radius is in this list.
          for (INT_ k : leaves_holding(t, length, q.x, q.y)) {
            INT_ first, end;
            qtb_leaf_range(t, k, &first, &end);
            for (INT_ j = first; j < end && !first_dup; ++j)
              if (dist2(s.p(t->inode_bin[j]), q.x, q.y) < r2)
                first_dup = t->inode_bin[j];
            if (first_dup)
              break;
          }
          ASSERT_EQ(dup, first_dup);
        }
      }
    }
}

TEST(QtbBuild, DegenerateSetsStayShallow)
{
  for (const NodeSet &s : fixtures()) {
    if (s.name.find("coincident") == std::string::npos && s.name.find("one node") == std::string::npos &&
        s.name.find("two nodes") == std::string::npos && s.name.find("three") == std::string::npos)
      continue;
    SCOPED_TRACE(s.name);
    Bins b;
    ASSERT_EQ(qtb_create(0, s.n(), 100, s.sizes(), s.xy.data(), &b.qtb, 1.0), 0);
    // G = n / 4 = 0 below four nodes: halving stops where the nodes meet a
    // single point or the boxes stop shrinking, never at a blown-up depth.
    EXPECT_LT(b.qtb->nbin, 4 * QTB_MAX_LEVEL + 2);
    if (s.name.find("500 coincident") == 0 && s.name.find("and one") == std::string::npos) {
      // The root and its four children: coincident nodes must not be split again.
      EXPECT_EQ(b.qtb->nbin, 5);
    }
    // Many nodes can share this point, as in the coincident sets, and the lowest number has to
    // win.
    EXPECT_EQ(qtb_find_dup(0, s.xy.data(), b.qtb, 1.0, s.p(1)[0], s.p(1)[1], 1e-6), 1);
  }
}

TEST(QtbFindDup, ThePointOfANodeFindsTheNodeAndTheComparisonIsStrict)
{
  // The first pair is padding, so node 1 is at 0, node 2 at 0.25 and node 3 at 1. With length 1.0
  // the tolerance is itself the radius.
  const double xy[] = {0, 0, 0, 0, 0.25, 0, 1, 0};
  Bins b;
  ASSERT_EQ(qtb_create(0, 3, 100, nullptr, xy, &b.qtb, 1.0), 0);
  struct Case {
    double x, y, tol;
    INT_ want;
  } cases[] = {
      {0, 0, 0.1, 1},    {0.25, 0, 1e-9, 2}, {0.5, 0, 0.5, 2}, // node 1 at 0.5 is not inside, node 2 is
      {0.5, 0, 0.24, 0}, {1.3, 0, 0.5, 3},                     // just outside the overall box
      {50, 50, 0.5, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qtb_find_dup(0, xy, b.qtb, 1.0, c.x, c.y, c.tol), c.want) << c.x << " tol " << c.tol;
}

TEST(QtbBuild, ReportOfEveryBin)
{
  // Two nodes in opposite quarters: the root splits once (G = 0 stops at
  // leaves of one node).
  const double xy[] = {0, 0, 0, 0, 1, 1};
  Bins b;
  testing::internal::CaptureStdout();
  ASSERT_EQ(qtb_create(2, 2, 100, nullptr, xy, &b.qtb, 1.0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Generating quad-tree bin data with a limit of 100 nodes per bin\n"
            " \n"
            "Generated 5 quad-tree bins\n"
            " \n"
            "bin 0 links to bin 1\n"
            "bin 1 contains 1 nodes\n"
            "bin 2 is empty\n"
            "bin 3 is empty\n"
            "bin 4 contains 1 nodes\n"
            " \n"
            "Generated 5 bins with a range of nodes per bin from 1 to 1\n"
            " \n");
  testing::internal::CaptureStdout();
  // The point lies in bin 4, which holds one node, hence one comparison; the next call lies
  // outside every bin and reports only that.
  EXPECT_EQ(qtb_find(0, 2, xy, b.qtb, 1, 1), 2);
  EXPECT_EQ(qtb_find_dup(2, xy, b.qtb, 1.0, 9, 9, 0.1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Given coordinate location is contained in at least 1 bins\n"
            "Given coordinate location compared to 1 nodes\n"
            "Given coordinate location is NOT within any bin.\n");
}

TEST(QtbBuild, AllocationFailuresLeaveNothingBehind)
{
  const auto sets = fixtures();
  const NodeSet &s = sets[0];
  struct Case {
    // Which allocation is made to fail, counted from 1, and the status that has to come back.
    long nth;
    INT_ status;
  } cases[] = {{1, 102900}, {2, 102900}, {3, 102901}, {4, 102902}, {9, 102902}, {10, 102903}, {14, 102903}};
  for (const Case &c : cases) {
    // Starts as a non-null pointer, its own address, so the null expected below can only come from
    // qtb_create.
    QTB_Struct *qtb = reinterpret_cast<QTB_Struct *>(&qtb);
    INT_ status = 0;
    ug_fail_allocation_after(c.nth);
    const std::string line =
        capture_errors([&] { status = qtb_create(0, s.n(), 10, nullptr, s.xy.data(), &qtb, 1.0); });
    // Switched off before the expectations, whose own allocations must not be affected.
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, c.status) << "allocation " << c.nth;
    EXPECT_EQ(line, ug_sprintf("*** ERROR %i : unable to allocate required memory ***\n", c.status));
    EXPECT_EQ(qtb, nullptr);
  }
  // Null must be accepted, since Bins passes it on when no tree was built.
  qtb_free(nullptr);
}

} // namespace
