#include "geom_test_util.h"
#include "otb.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

// A node set as the bins take it: 1-based coordinates, optional sizes.
struct NodeSet {
  std::string name;
  std::vector<double> xyz;  // 3 (n + 1)
  std::vector<double> size; // n + 1, empty for none
  INT_ n() const { return static_cast<INT_>(xyz.size() / 3) - 1; }
  const double *sizes() const { return size.empty() ? nullptr : size.data(); }
  const double *p(INT_ i) const { return xyz.data() + 3 * i; }
};

NodeSet make(const std::string &name, INT_ n, const std::function<void(double *)> &point)
{
  NodeSet s;
  s.name = name;
  s.xyz.assign(3 * (static_cast<std::size_t>(n) + 1), 0.0);
  for (INT_ i = 1; i <= n; ++i)
    point(s.xyz.data() + 3 * i);
  return s;
}

std::vector<NodeSet> fixtures()
{
  std::mt19937_64 rng(1234);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<NodeSet> sets;
  sets.push_back(make("uniform", 3000, [&](double *x) {
    for (int a = 0; a < 3; ++a)
      x[a] = -2.0 + 5.0 * u(rng);
  }));
  std::vector<std::array<double, 3>> centres(6);
  for (auto &c : centres)
    for (double &v : c)
      v = 100.0 * u(rng);
  sets.push_back(make("clustered", 3000, [&](double *x) {
    const auto &c = centres[static_cast<std::size_t>(u(rng) * 6) % 6];
    for (int a = 0; a < 3; ++a)
      x[a] = c[a] + 1.0e-3 * g(rng);
  }));
  sets.push_back(make("planar patch", 2000, [&](double *x) {
    x[0] = u(rng);
    x[1] = 3.0 * u(rng);
    x[2] = 0.5;
  }));
  sets.push_back(make("lattice", 1000, [&, i = 0](double *x) mutable {
    x[0] = i % 10, x[1] = (i / 10) % 10, x[2] = i / 100;
    ++i;
  }));
  sets.push_back(make("one node", 1, [](double *x) { x[0] = 1, x[1] = 2, x[2] = 3; }));
  sets.push_back(make("two nodes", 2, [&, i = 0](double *x) mutable { x[0] = i++, x[1] = 0, x[2] = 0; }));
  sets.push_back(make("three nodes", 3, [&](double *x) {
    for (int a = 0; a < 3; ++a)
      x[a] = u(rng);
  }));
  sets.push_back(make("two nodes one ulp apart", 2, [&, i = 0](double *x) mutable {
    x[0] = i++ ? std::nextafter(1.0, 2.0) : 1.0, x[1] = 1, x[2] = 1;
  }));
  sets.push_back(make("500 coincident", 500, [](double *x) { x[0] = 0.25, x[1] = -1, x[2] = 7; }));
  sets.push_back(make("500 coincident and one", 501, [&, i = 0](double *x) mutable {
    x[0] = ++i == 300 ? 0.3 : 0.25, x[1] = -1, x[2] = 7;
  }));
  // The same sets with per-node sizes.
  const std::size_t plain = sets.size();
  for (std::size_t k = 0; k < plain; ++k) {
    NodeSet s = sets[k];
    s.name += " with sizes";
    s.size.assign(static_cast<std::size_t>(s.n()) + 1, 0.0);
    for (INT_ i = 1; i <= s.n(); ++i)
      s.size[i] = (i % 3 == 0 ? -0.02 : 0.01) * (1.0 + u(rng));
    sets.push_back(s);
  }
  return sets;
}

struct Bins {
  OTB_Struct *otb = nullptr;
  ~Bins() { otb_free(otb); }
};

double dist2(const double *a, double x, double y, double z)
{
  return (a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z);
}

// Leaves whose boxes, widened by (dsbin + offset), hold the point, in index
// order: what the descent must find, computed without it.
std::vector<INT_> leaves_holding(const OTB_Struct *t, double offset, double x, double y, double z)
{
  std::vector<INT_> leaves;
  const double p[3] = {x, y, z};
  for (INT_ k = 1; k < t->nbin; ++k) {
    if (t->ibin_first[k] < 0)
      continue;
    const double w = t->dsbin[k] + offset;
    bool hit = true;
    for (int a = 0; a < 3; ++a)
      hit = hit && t->x0bin[3 * k + a] - w <= p[a] && p[a] <= t->x0bin[3 * k + a] + t->dxbin[3 * k + a] + w;
    if (hit)
      leaves.push_back(k);
  }
  return leaves;
}

// Leaf that wrote list position pos: entries never decrease with the bin
// index, so it is the last leaf whose entry is at most pos.
INT_ writer_of(const OTB_Struct *t, INT_ pos)
{
  INT_ w = -1;
  for (INT_ k = 0; k < t->nbin; ++k)
    if (t->ibin_first[k] >= 0 && t->ibin_first[k] <= pos)
      w = k;
  return w;
}

// Structural checks shared by every fixture.
void check_structure(const NodeSet &s, const OTB_Struct *t, INT_ limit, double factor)
{
  const INT_ n = s.n();
  ASSERT_GE(t->nbin, 9);
  ASSERT_LE(t->nbin, t->mbin);
  ASSERT_LE(t->nbin, 8 * OTB_MAX_LEVEL * std::max<INT_>(n, 1) + 1);
  EXPECT_EQ(t->ibin_first[0], -1);
  EXPECT_EQ(t->ibin_first[t->nbin], n + 1);
  // The list is a permutation of the nodes.
  std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
  for (INT_ j = 1; j <= n; ++j) {
    const INT_ i = t->inode_bin[j];
    ASSERT_GE(i, 1);
    ASSERT_LE(i, n);
    ++seen[i];
  }
  for (INT_ i = 1; i <= n; ++i)
    EXPECT_EQ(seen[i], 1) << "node " << i;
  // Leaf entries never decrease with the bin index.
  INT_ last = 1;
  for (INT_ k = 0; k < t->nbin; ++k)
    if (t->ibin_first[k] >= 0) {
      EXPECT_GE(t->ibin_first[k], last) << "bin " << k;
      last = t->ibin_first[k];
    }
  // Every node lies in its leaf's box, widened by its own radius, and within
  // the leaf's recorded reach; leaves ascend and respect the limit where
  // their nodes can be separated.
  const INT_ G = std::min(n / 4, limit);
  for (INT_ j = 1; j <= n; ++j) {
    const INT_ i = t->inode_bin[j];
    const INT_ k = writer_of(t, j);
    ASSERT_GT(k, 0);
    const double r = s.size.empty() ? 0.0 : std::fabs(s.size[i]) * factor;
    EXPECT_GE(t->dsbin[k], r);
    for (int a = 0; a < 3; ++a) {
      EXPECT_GE(s.p(i)[a], t->x0bin[3 * k + a] - r) << "node " << i << " leaf " << k;
      EXPECT_LE(s.p(i)[a], t->x0bin[3 * k + a] + t->dxbin[3 * k + a] + r) << "node " << i << " leaf " << k;
    }
    INT_ first, end;
    otb_leaf_range(t, k, &first, &end);
    ASSERT_LE(first, j);
    ASSERT_LT(j, end);
    if (j > first) {
      EXPECT_LT(t->inode_bin[j - 1], i);
    }
  }
  for (INT_ k = 1; k < t->nbin; ++k) {
    if (t->ibin_first[k] < 0 || writer_of(t, t->ibin_first[k]) != k)
      continue;
    INT_ first, end;
    otb_leaf_range(t, k, &first, &end);
    if (end - first <= std::max<INT_>(G, 0))
      continue;
    // Over the limit: only when the nodes cannot be told apart by halving.
    bool all_same = true;
    for (INT_ j = first + 1; j < end && all_same; ++j)
      for (int a = 0; a < 3; ++a)
        all_same = all_same && s.p(t->inode_bin[j])[a] == s.p(t->inode_bin[first])[a];
    bool tiny = true;
    for (int a = 0; a < 3; ++a) {
      const double x0 = t->x0bin[3 * k + a], dx = t->dxbin[3 * k + a];
      tiny = tiny && !(x0 + 0.5 * dx > x0 && x0 + 0.5 * dx < x0 + dx);
    }
    EXPECT_TRUE(all_same || tiny || !s.size.empty()) << "leaf " << k << " holds " << end - first;
  }
}

TEST(OtbBruteForce, EveryFixtureAgainstBruteForce)
{
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (const NodeSet &s : fixtures())
    for (INT_ limit : {4, 100}) {
      SCOPED_TRACE(testing::Message() << s.name << ", limit " << limit);
      const INT_ n = s.n();
      const double factor = 1.5;
      Bins b;
      ASSERT_EQ(otb_create(0, n, limit, s.sizes(), s.xyz.data(), &b.otb, factor), 0);
      check_structure(s, b.otb, limit, factor);
      if (testing::Test::HasFailure())
        return;
      const OTB_Struct *t = b.otb;

      // Query points: every node (skipping itself or not), points inside and
      // around the overall box.
      struct Query {
        double x, y, z;
        INT_ skip;
      };
      std::vector<Query> queries;
      for (INT_ i = 1; i <= n; i += std::max<INT_>(1, n / 300))
        queries.push_back({s.p(i)[0], s.p(i)[1], s.p(i)[2], i % 2 ? i : 0});
      const double lo[3] = {t->xmin, t->ymin, t->zmin}, hi[3] = {t->xmax, t->ymax, t->zmax};
      for (int q = 0; q < 300; ++q) {
        double p[3];
        for (int a = 0; a < 3; ++a)
          p[a] = lo[a] + (hi[a] - lo[a]) * (1.2 * u(rng) - 0.1);
        queries.push_back({p[0], p[1], p[2], 0});
      }

      for (const Query &q : queries) {
        // Nearest: the brute-force nearest over the nodes of the leaves that
        // hold the point, the first met winning a tie.
        const std::vector<INT_> leaves = leaves_holding(t, 0.0, q.x, q.y, q.z);
        INT_ want = 0;
        double best = 0.0;
        for (INT_ k : leaves) {
          INT_ first, end;
          otb_leaf_range(t, k, &first, &end);
          for (INT_ j = first; j < end; ++j) {
            const INT_ i = t->inode_bin[j];
            const double d2 = dist2(s.p(i), q.x, q.y, q.z);
            if (i != q.skip && (want == 0 || d2 < best))
              want = i, best = d2;
          }
        }
        INT_ count = 0;
        otb_srch(2, 0, &count, b.otb, 1.0, 0.0, q.x, q.y, q.z);
        ASSERT_EQ(std::vector<INT_>(t->ibin_found, t->ibin_found + count), leaves);
        const INT_ got = otb_find(q.skip, 0, s.xyz.data(), b.otb, q.x, q.y, q.z);
        ASSERT_EQ(got, want) << "at " << q.x << " " << q.y << " " << q.z;

        // Duplicates: found exactly when some other node lies strictly
        // within tolerance x length, and then the first such in leaf order.
        for (double tol : {1.0e-6, 0.05, 0.5}) {
          const double length = 0.5, r2 = tol * length * tol * length;
          bool any = false;
          for (INT_ i = 1; i <= n && !any; ++i)
            any = i != q.skip && dist2(s.p(i), q.x, q.y, q.z) < r2;
          const INT_ dup = otb_find_dup(q.skip, 0, s.xyz.data(), b.otb, length, q.x, q.y, q.z, tol);
          ASSERT_EQ(dup != 0, any) << "tol " << tol << " at " << q.x << " " << q.y << " " << q.z;
          if (!any)
            continue;
          INT_ first_dup = 0;
          for (INT_ k : leaves_holding(t, length, q.x, q.y, q.z)) {
            INT_ first, end;
            otb_leaf_range(t, k, &first, &end);
            for (INT_ j = first; j < end && !first_dup; ++j) {
              const INT_ i = t->inode_bin[j];
              if (i != q.skip && dist2(s.p(i), q.x, q.y, q.z) < r2)
                first_dup = i;
            }
            if (first_dup)
              break;
          }
          ASSERT_EQ(dup, first_dup);
        }
      }
    }
}

TEST(OtbFind, NodeQueriesFindTheNodeOrOneAtTheSamePoint)
{
  for (const NodeSet &s : fixtures()) {
    SCOPED_TRACE(s.name);
    Bins b;
    ASSERT_EQ(otb_create(0, s.n(), 10, s.sizes(), s.xyz.data(), &b.otb, 1.0), 0);
    for (INT_ i = 1; i <= s.n(); i += std::max<INT_>(1, s.n() / 200)) {
      const INT_ got = otb_find(0, 0, s.xyz.data(), b.otb, s.p(i)[0], s.p(i)[1], s.p(i)[2]);
      ASSERT_NE(got, 0);
      EXPECT_EQ(dist2(s.p(got), s.p(i)[0], s.p(i)[1], s.p(i)[2]), 0.0);
      EXPECT_LE(got, i); // the lowest of coincident nodes in one leaf
    }
  }
}

TEST(OtbFind, TieGoesToTheNodeMetFirst)
{
  // Nodes 1 (x = 1) and 2 (x = -1) are both at distance 1 from the origin.
  const double pair[] = {0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 9, 0, 0, -9, 0};
  Bins c;
  ASSERT_EQ(otb_create(0, 4, 100, nullptr, pair, &c.otb, 1.0), 0);
  INT_ count = 0;
  otb_srch(2, 0, &count, c.otb, 1.0, 0.0, 0.0, 0.0, 0.0);
  const INT_ got = otb_find(0, 0, pair, c.otb, 0.0, 0.0, 0.0);
  ASSERT_TRUE(got == 1 || got == 2);
  // The one met first in found-leaf and list order wins.
  INT_ first_met = 0;
  for (INT_ f = 0; f < count && !first_met; ++f) {
    INT_ first, end;
    otb_leaf_range(c.otb, c.otb->ibin_found[f], &first, &end);
    for (INT_ j = first; j < end && !first_met; ++j)
      if (c.otb->inode_bin[j] <= 2)
        first_met = c.otb->inode_bin[j];
  }
  EXPECT_EQ(got, first_met);
}

TEST(OtbFindDup, ComparisonIsStrictAndTheBoxIsWidenedByTheTolerance)
{
  // Nodes along x from 0 to 1; length 1, tolerance 0.5 gives radius 0.5.
  const double xyz[] = {0, 0, 0, 0, 0, 0, 0.25, 0, 0, 1, 0, 0};
  Bins b;
  ASSERT_EQ(otb_create(0, 3, 100, nullptr, xyz, &b.otb, 1.0), 0);
  struct Case {
    INT_ skip;
    double x, y, z, tol;
    INT_ want;
  } cases[] = {
      {0, 0.5, 0, 0, 0.5, 2},   // 0.25 away from node 2
      {2, 0.5, 0, 0, 0.5, 0},   // node 1 at exactly 0.5: not a duplicate
      {2, 0.499, 0, 0, 0.5, 1}, // just inside
      {1, 0, 0, 0, 0.1, 0},     // the skipped node itself, nothing else near
      {0, 0, 0, 0, 0.1, 1},     // ... unless it is not skipped
      {0, 1.34, 0, 0, 0.5, 3},  // outside the overall box (x <= 4/3), 0.34 from node 3
      {0, 50, 50, 50, 0.5, 0},  // far outside
  };
  for (const Case &c : cases)
    EXPECT_EQ(otb_find_dup(c.skip, 0, xyz, b.otb, 1.0, c.x, c.y, c.z, c.tol), c.want)
        << c.skip << " at " << c.x << " tol " << c.tol;
}

TEST(OtbSearch, ModesAndBoxTest)
{
  const auto sets = fixtures();
  const NodeSet &s = sets[0];
  Bins b;
  ASSERT_EQ(otb_create(0, s.n(), 10, s.sizes(), s.xyz.data(), &b.otb, 1.0), 0);
  INT_ count = -1;
  const double x = s.p(7)[0], y = s.p(7)[1], z = s.p(7)[2];
  EXPECT_GE(otb_srch(2, 1, &count, b.otb, 1.0, 0.5, x, y, z), 2);
  EXPECT_EQ(otb_srch(1, 1, &count, b.otb, 1.0, 0.5, x, y, z), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(otb_srch(2, 1, &count, b.otb, 1.0, 0.0, b.otb->xmax + 1e-9, y, z), 0);
  EXPECT_EQ(count, 0);
  EXPECT_GE(otb_srch(2, 0, &count, b.otb, 1.0, 1.0, b.otb->xmax + 1e-9, y, z), 1);
  EXPECT_EQ(otb_find(0, 0, s.xyz.data(), b.otb, 1e6, 0, 0), 0);
}

TEST(OtbBuild, OverallBoxOfAPlanarPatchIsWidened)
{
  const double xyz[] = {0, 0, 0, 0, 0, 1, 4, 0, 1, 0, 2, 1, 4, 2, 1};
  Bins b;
  ASSERT_EQ(otb_create(0, 4, 100, nullptr, xyz, &b.otb, 1.0), 0);
  // d0 = largest extent / n = 1; without sizes every axis is widened by it.
  EXPECT_EQ(b.otb->xmin, -1.0);
  EXPECT_EQ(b.otb->xmax, 5.0);
  EXPECT_EQ(b.otb->zmin, 0.0);
  EXPECT_EQ(b.otb->zmax, 2.0);
  // With sizes only the flat axis is widened, by the mean size.
  const double size[] = {0, 0.5, 0.5, 0.5, 0.5};
  Bins c;
  ASSERT_EQ(otb_create(0, 4, 100, size, xyz, &c.otb, 1.0), 0);
  EXPECT_EQ(c.otb->xmin, -0.5);
  EXPECT_EQ(c.otb->xmax, 4.5);
  EXPECT_EQ(c.otb->zmin, 0.5);
  EXPECT_EQ(c.otb->zmax, 1.5);
}

TEST(OtbBuild, EmptyLeafBeforeTheFirstNodesReadsAsTheFirstNonEmptyLeaf)
{
  // All nodes in the upper x half: the root's child 0 is empty and listed
  // before any node.
  std::vector<double> xyz(3 * 9, 0.0);
  for (int i = 1; i <= 8; ++i) {
    xyz[3 * i] = 10.0 + (i % 2);
    xyz[3 * i + 1] = (i / 2) % 2;
    xyz[3 * i + 2] = i / 4;
  }
  Bins b;
  ASSERT_EQ(otb_create(0, 8, 100, nullptr, xyz.data(), &b.otb, 1.0), 0);
  const OTB_Struct *t = b.otb;
  ASSERT_EQ(t->ibin_first[1], 1);
  INT_ first, end, f2, e2;
  otb_leaf_range(t, 1, &first, &end);
  INT_ k = 2;
  while (t->ibin_first[k] < 0 || (otb_leaf_range(t, k, &f2, &e2), e2 == f2))
    ++k;
  otb_leaf_range(t, k, &f2, &e2);
  EXPECT_EQ(first, f2);
  EXPECT_EQ(end, e2);
  EXPECT_GT(end, first);
}

TEST(OtbBuild, MessagesOfBuildAndSearch)
{
  const double xyz[] = {0, 0, 0, 1, 2, 3};
  Bins b;
  auto out = [&](auto fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(out([&] { ASSERT_EQ(otb_create(2, 1, 100, nullptr, xyz, &b.otb, 1.0), 0); }),
            "Generating oct-tree bin data with a limit of 100 nodes per bin\n"
            "Generated 9 oct-tree bins\n"
            "Generated 9 bins with a range of nodes per bin from 1 to 1\n"
            "7 bins are empty and 1 bins link to other bins\n");
  EXPECT_EQ(out([&] { EXPECT_EQ(otb_find(0, 2, xyz, b.otb, 1, 2, 3), 1); }),
            "Given coordinate location is contained in at least 1 bins\n"
            "Given coordinate location compared to 1 nodes\n");
  EXPECT_EQ(out([&] { EXPECT_EQ(otb_find(0, 2, xyz, b.otb, 5, 2, 3), 0); }),
            "Given coordinate location is NOT within any bin\n");
  EXPECT_EQ(out([&] { EXPECT_EQ(otb_find_dup(0, 2, xyz, b.otb, 1.0, 1, 2, 3, 0.1), 1); }),
            "Given coordinate location is duplicated at node 1.\n");
  EXPECT_EQ(out([&] { EXPECT_EQ(otb_find_dup(1, 2, xyz, b.otb, 1.0, 1, 2, 3, 0.1), 0); }),
            "Given coordinate location is not duplicated in given data.\n");
  EXPECT_EQ(out([&] { EXPECT_EQ(otb_find_dup(0, 2, xyz, b.otb, 1.0, 9, 2, 3, 0.1), 0); }),
            "Given coordinate location is NOT within any bin.\n");
}

TEST(OtbBuild, AllocationFailuresLeaveNothingBehind)
{
  const auto sets = fixtures();
  const NodeSet &s = sets[0]; // needs the arrays to grow
  struct Case {
    long nth;
    INT_ status;
  } cases[] = {{1, 101900}, {2, 101900}, {3, 101901}, {4, 101902}, {9, 101902}, {10, 101903}, {14, 101903}};
  for (const Case &c : cases) {
    OTB_Struct *otb = reinterpret_cast<OTB_Struct *>(&otb); // must come back null
    INT_ status = 0;
    ug_fail_allocation_after(c.nth);
    const std::string line =
        capture_errors([&] { status = otb_create(0, s.n(), 10, nullptr, s.xyz.data(), &otb, 1.0); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, c.status) << "allocation " << c.nth;
    EXPECT_EQ(line, ug_sprintf("*** ERROR %i : unable to allocate required memory ***\n", c.status));
    EXPECT_EQ(otb, nullptr);
  }
  otb_free(nullptr);
}

// A resize to smaller arrays with each allocation failing in turn keeps the
// tree as it was: counts and arrays agree (every entry the counts promise is
// read, so a short array shows under the address sanitizer).
TEST(OtbBuild, FailedResizeKeepsTheArraysTheCountsPromise)
{
  const auto sets = fixtures();
  const NodeSet &s = sets[0];
  Bins b;
  ASSERT_EQ(otb_create(0, s.n(), 10, nullptr, s.xyz.data(), &b.otb, 1.0), 0);
  const INT_ mbin = b.otb->mbin, mlist = b.otb->mlist;
  ASSERT_GT(mbin, 12);
  auto read_all = [](const OTB_Struct *t) {
    double sum = 0.0;
    for (INT_ k = 0; k <= 2 * t->mbin; ++k)
      sum += t->ibin_found[k];
    for (INT_ k = 0; k <= t->mbin; ++k)
      sum += t->ibin_first[k] + t->dsbin[k] + t->dxbin[3 * k + 2] + t->x0bin[3 * k + 2];
    for (INT_ k = 0; k <= t->mlist; ++k)
      sum += t->inode_bin[k];
    return sum;
  };
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    INT_ status = 0;
    ug_fail_allocation_after(n);
    const std::string line = capture_errors([&] { status = otb_realloc(12, mlist + 5, b.otb); });
    ug_fail_allocation_after(0);
    if (status == 0) {
      EXPECT_EQ(b.otb->mbin, 12);
      EXPECT_EQ(b.otb->mlist, mlist + 5);
      (void)read_all(b.otb);
      break;
    }
    ASSERT_LE(n, 20);
    EXPECT_EQ(line, ug_sprintf("*** ERROR %i : unable to allocate required memory ***\n", status));
    EXPECT_EQ(b.otb->mbin, mbin);
    EXPECT_EQ(b.otb->mlist, mlist);
    (void)read_all(b.otb);
  }
}

TEST(OtbBuild, DegenerateSetsStayShallow)
{
  // Coincident nodes and single nodes cannot be separated: one split only.
  for (const NodeSet &s : fixtures()) {
    if (s.name.find("coincident") == std::string::npos && s.name.find("one node") == std::string::npos)
      continue;
    SCOPED_TRACE(s.name);
    Bins b;
    ASSERT_EQ(otb_create(0, s.n(), 100, s.sizes(), s.xyz.data(), &b.otb, 1.0), 0);
    if (s.name.find("and one") == std::string::npos)
      EXPECT_EQ(b.otb->nbin, 9);
    else
      EXPECT_LT(b.otb->nbin, 8 * OTB_MAX_LEVEL);
    EXPECT_EQ(otb_find_dup(1, 0, s.xyz.data(), b.otb, 1.0, s.p(1)[0], s.p(1)[1], s.p(1)[2], 1e-6),
              s.n() > 1 ? 2 : 0);
  }
}

TEST(OtbBuild, EmptyNodeSetGivesEmptyBins)
{
  const double xyz[3] = {0, 0, 0};
  Bins b;
  ASSERT_EQ(otb_create(0, 0, 100, nullptr, xyz, &b.otb, 1.0), 0);
  EXPECT_EQ(b.otb->nbin, 9);
  EXPECT_EQ(otb_find(0, 0, xyz, b.otb, 0, 0, 0), 0);
  EXPECT_EQ(otb_find_dup(0, 0, xyz, b.otb, 1, 0, 0, 0, 0.5), 0);
}

} // namespace
