#include "geom_test_util.h"
#include "qtb.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A planar grid in counted memory, as qtb_glue takes it: boundary edges with
// flags and identifiers, quads, trias and coordinates, all 1-based.
struct Grid {
  INT_ ne = 0, nn = 0, nq = 0, nt = 0;
  INT_ *flag = nullptr, *id = nullptr, *edge = nullptr, *quad = nullptr, *tria = nullptr;
  double *xy = nullptr;

  Grid() = default;
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  ~Grid()
  {
    for (INT_ *p : {flag, id, edge, quad, tria})
      ug_free(p);
    ug_free(xy);
  }
  template <class T> static T *put(const std::vector<T> &v)
  {
    if (v.empty())
      return nullptr;
    INT_ err = 0;
    T *p = ug_alloc_array<T>(&err, v.size());
    std::copy(v.begin(), v.end(), p);
    return p;
  }
  template <class T> static std::vector<T> get(const T *p, std::size_t n)
  {
    return p ? std::vector<T>(p, p + n) : std::vector<T>();
  }

  // Everything, for comparing states.
  std::string dump() const
  {
    std::ostringstream s;
    s << ne << ' ' << nn << ' ' << nq << ' ' << nt << ':';
    auto ints = [&](const INT_ *p, INT_ count) {
      for (INT_ k = 0; p && k < count; ++k)
        s << ' ' << p[k];
      s << '|';
    };
    ints(flag, ne + 1), ints(id, ne + 1), ints(edge, 2 * (ne + 1)), ints(quad, 4 * (nq + 1)),
        ints(tria, 3 * (nt + 1));
    for (INT_ k = 2; xy && k < 2 * (nn + 1); ++k)
      s << ' ' << xy[k];
    return s.str();
  }
};

// An n x m grid of cells over [x0, x0 + w] x [y0, y0 + h], as quads or as
// two trias each, with its boundary loop counter-clockwise. Boundary nodes
// are numbered first, as a grid handed to the combining is.
void rect(Grid &g, double x0, double y0, double w, double h, int n, int m, bool quads, INT_ first_id)
{
  std::map<std::pair<int, int>, INT_> id;
  std::vector<double> xy{0, 0};
  auto node = [&](int i, int j) {
    auto [it, fresh] = id.emplace(std::make_pair(i, j), static_cast<INT_>(id.size() + 1));
    if (fresh)
      xy.insert(xy.end(), {x0 + w * i / n, y0 + h * j / m});
    return it->second;
  };
  std::vector<std::pair<int, int>> loop;
  for (int i = 0; i < n; ++i)
    loop.push_back({i, 0});
  for (int j = 0; j < m; ++j)
    loop.push_back({n, j});
  for (int i = n; i > 0; --i)
    loop.push_back({i, m});
  for (int j = m; j > 0; --j)
    loop.push_back({0, j});
  std::vector<INT_> edge{0, 0}, flag{0}, ids{0};
  for (std::size_t k = 0; k < loop.size(); ++k) {
    edge.insert(edge.end(), {node(loop[k].first, loop[k].second),
                             node(loop[(k + 1) % loop.size()].first, loop[(k + 1) % loop.size()].second)});
    flag.push_back(static_cast<INT_>(k % 3));
    ids.push_back(first_id + static_cast<INT_>(k) / n); // one id per side (when n == m)
  }
  std::vector<INT_> quad{0, 0, 0, 0}, tria{0, 0, 0};
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      const INT_ a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
      if (quads)
        quad.insert(quad.end(), {a, b, c, d});
      else
        tria.insert(tria.end(), {a, b, c, a, c, d});
    }
  g.ne = static_cast<INT_>(loop.size());
  g.nn = static_cast<INT_>(id.size());
  g.nq = static_cast<INT_>(quad.size() / 4) - 1;
  g.nt = static_cast<INT_>(tria.size() / 3) - 1;
  g.flag = Grid::put(flag), g.id = Grid::put(ids), g.edge = Grid::put(edge), g.xy = Grid::put(xy);
  g.quad = g.nq ? Grid::put(quad) : nullptr;
  g.tria = g.nt ? Grid::put(tria) : nullptr;
}

INT_ glue(Grid &a, Grid &b, INT_ midpoint, INT_ release = 0, INT_ message = 0)
{
  return qtb_glue(midpoint, release, message, 10, &a.ne, &a.nn, 1.0, 0.01, &a.nq, &a.nt, &b.ne, &b.nn, &b.nq,
                  &b.nt, &a.flag, &a.id, &a.edge, &a.quad, &a.tria, &b.flag, &b.id, &b.edge, &b.quad, &b.tria,
                  &a.xy, &b.xy);
}

// "" when the combined grid is sound: references in range, faces
// counter-clockwise, no face edge used more than twice or twice the same
// way, every boundary edge a face edge used once in its direction (or no
// faces at all), nodes 1..nb exactly the boundary nodes when there are faces,
// no two nodes at one point.
std::string check(const Grid &g, double *area)
{
  std::ostringstream why;
  std::map<std::pair<INT_, INT_>, int> directed;
  *area = 0;
  auto face = [&](const INT_ *v, int k) -> std::string {
    double a = 0;
    for (int i = 0; i < k; ++i) {
      if (v[i] < 1 || v[i] > g.nn)
        return "face node out of range";
      const INT_ p = v[i], q = v[(i + 1) % k];
      a += g.xy[2 * p] * g.xy[2 * q + 1] - g.xy[2 * q] * g.xy[2 * p + 1];
      if (++directed[{p, q}] > 1)
        return "face edge used twice the same way";
    }
    if (!(a > 0))
      return "face not counter-clockwise";
    *area += a / 2;
    return "";
  };
  for (INT_ i = 1; i <= g.nq; ++i)
    if (auto w = face(g.quad + 4 * i, 4); !w.empty())
      return w;
  for (INT_ i = 1; i <= g.nt; ++i)
    if (auto w = face(g.tria + 3 * i, 3); !w.empty())
      return w;
  std::set<std::pair<INT_, INT_>> bnd;
  std::set<INT_> bnodes;
  for (INT_ e = 1; e <= g.ne; ++e) {
    const INT_ p = g.edge[2 * e], q = g.edge[2 * e + 1];
    if (p < 1 || p > g.nn || q < 1 || q > g.nn)
      return "edge node out of range";
    bnd.insert({p, q});
    bnodes.insert(p), bnodes.insert(q);
  }
  if (g.nq + g.nt > 0) {
    for (const auto &[pq, count] : directed) {
      const bool inner = directed.count({pq.second, pq.first}) > 0;
      if (inner == (bnd.count(pq) > 0))
        return (why << "face edge " << pq.first << "-" << pq.second
                    << (inner ? " inside but a boundary edge" : " open but no boundary edge"),
                why.str());
    }
    if (bnd.size() != static_cast<std::size_t>(g.ne))
      return "duplicate boundary edges";
    for (INT_ i = 1; i <= static_cast<INT_>(bnodes.size()); ++i)
      if (!bnodes.count(i))
        return (why << "node " << i << " is not a boundary node but comes first", why.str());
  }
  std::set<std::pair<double, double>> points;
  for (INT_ i = 1; i <= g.nn; ++i)
    if (!points.insert({g.xy[2 * i], g.xy[2 * i + 1]}).second)
      return (why << "node " << i << " duplicates another", why.str());
  return "";
}

// Boundary edges lying on the border of [0, 2] x [0, 1].
INT_ border_edges(const Grid &g)
{
  INT_ count = 0;
  for (INT_ e = 1; e <= g.ne; ++e) {
    const double *p = g.xy + 2 * g.edge[2 * e], *q = g.xy + 2 * g.edge[2 * e + 1];
    count += (p[0] == q[0] && (p[0] == 0 || p[0] == 2)) || (p[1] == q[1] && (p[1] == 0 || p[1] == 1));
  }
  return count;
}

TEST(QtbGlue, CombiningTable)
{
  struct Case {
    const char *what;
    // first grid: [0,1]^2 with n1 x n1 cells as trias; second: [x0, x0+1] x
    // [0,1] with n2 x n2 cells
    int n1;
    double x0;
    int n2;
    bool quads2;
    INT_ midpoint;
    INT_ edges, nodes, quads, trias;
    INT_ border; // -1: the result must be a conforming grid
  } cases[] = {
      {"disjoint", 2, 3.0, 3, true, 0, 8 + 12, 9 + 16, 9, 8, -1},
      {"shared chain", 2, 1.0, 2, false, 0, 12, 15, 0, 16, -1},
      {"shared chain, quads beside trias", 3, 1.0, 3, true, 0, 18, 28, 9, 18, -1},
      // A coarse edge facing two fine ones: without the midpoint check the
      // fine edges stay as an inner crack; with it all three drop out and
      // the middle node stays with the fine side (a hanging node).
      {"coarse facing fine", 1, 1.0, 2, true, 0, 3 + 8, 4 + 9 - 2, 4, 2, 9},
      {"coarse facing fine, midpoint check", 1, 1.0, 2, true, 1, 3 + 6, 4 + 9 - 2, 4, 2, 9},
      // Fine edges of the first grid have unmatched nodes and stay; the
      // coarse copy in the second grid goes.
      {"fine facing coarse, midpoint check", 2, 1.0, 1, false, 1, 8 + 4 - 1, 9 + 4 - 2, 0, 10, 9},
      // Both ends matched but no node at the midpoint: with the midpoint
      // check the first grid's edge stays, the second grid's copy goes.
      {"matching ends, nothing at the midpoint", 1, 1.0, 1, false, 1, 4 + 4 - 1, 6, 0, 4, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Grid a, b;
    rect(a, 0, 0, 1, 1, c.n1, c.n1, false, 3);
    rect(b, c.x0, 0, 1, 1, c.n2, c.n2, c.quads2, 20);
    const std::string second = b.dump();
    ASSERT_EQ(glue(a, b, c.midpoint), 0);
    EXPECT_EQ(a.ne, c.edges);
    EXPECT_EQ(a.nn, c.nodes);
    EXPECT_EQ(a.nq, c.quads);
    EXPECT_EQ(a.nt, c.trias);
    double area = 0;
    const std::string problem = check(a, &area);
    if (c.border < 0) {
      EXPECT_EQ(problem, "");
      EXPECT_NEAR(area, 2.0, 1e-12);
    } else {
      EXPECT_EQ(border_edges(a), c.border);
    }
    EXPECT_EQ(b.dump(), second); // untouched without release
  }
}

TEST(QtbGlue, IdentifiersOfTheSecondGridFollowTheFirstAndFlagsAreKept)
{
  Grid a, b;
  rect(a, 0, 0, 1, 1, 2, 2, false, 5);  // ids 5..8
  rect(b, 3, 0, 1, 1, 1, 1, false, 40); // ids 40..43, flags 0 1 2 0
  std::vector<INT_> ids_b = Grid::get(b.id, 5), flags_b = Grid::get(b.flag, 5);
  ASSERT_EQ(glue(a, b, 0), 0);
  ASSERT_EQ(a.ne, 12);
  for (INT_ e = 1; e <= 4; ++e) {
    EXPECT_EQ(a.id[8 + e], ids_b[e] - 40 + 9);
    EXPECT_EQ(a.flag[8 + e], flags_b[e]);
  }
  EXPECT_EQ(*std::max_element(a.id + 1, a.id + 9), 8);
}

TEST(QtbGlue, BoundaryEdgesOnlyKeepTheirNumbering)
{
  // Two square loops sharing the side x = 1 (no faces): the first grid's
  // nodes keep their numbers, the second grid's new nodes follow in order.
  Grid a, b;
  rect(a, 0, 0, 1, 1, 1, 1, false, 1);
  rect(b, 1, 0, 1, 1, 1, 1, false, 1);
  ug_free(a.tria), a.tria = nullptr, a.nt = 0;
  ug_free(b.tria), b.tria = nullptr, b.nt = 0;
  const std::vector<double> xy_a = Grid::get(a.xy + 2, 8), xy_b = Grid::get(b.xy, 10);
  ASSERT_EQ(glue(a, b, 0), 0);
  EXPECT_EQ(a.ne, 6);
  ASSERT_EQ(a.nn, 6);
  EXPECT_EQ(Grid::get(a.xy + 2, 8), xy_a);
  // Second grid nodes (1,0) (2,0) (2,1) (1,1): the middle two are new.
  EXPECT_EQ(a.xy[10], xy_b[4]);
  EXPECT_EQ(a.xy[11], xy_b[5]);
  EXPECT_EQ(a.xy[12], xy_b[6]);
  EXPECT_EQ(a.xy[13], xy_b[7]);
  EXPECT_EQ(a.tria, nullptr);
  EXPECT_EQ(a.quad, nullptr);
}

TEST(QtbGlue, ReleaseFreesTheSecondGrid)
{
  Grid a, b;
  rect(a, 0, 0, 1, 1, 2, 2, false, 1);
  rect(b, 1, 0, 1, 1, 2, 2, true, 1);
  ASSERT_EQ(glue(a, b, 0, 1), 0);
  EXPECT_EQ(b.flag, nullptr);
  EXPECT_EQ(b.id, nullptr);
  EXPECT_EQ(b.edge, nullptr);
  EXPECT_EQ(b.quad, nullptr);
  EXPECT_EQ(b.tria, nullptr);
  EXPECT_EQ(b.xy, nullptr);
  EXPECT_EQ(b.ne + b.nn + b.nq + b.nt, 0);
  double area;
  EXPECT_EQ(check(a, &area), "");
}

TEST(QtbGlue, ReportLines)
{
  Grid a, b;
  rect(a, 0, 0, 1, 1, 1, 1, false, 1);
  rect(b, 1, 0, 1, 1, 1, 1, true, 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(glue(a, b, 0, 0, 1), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = " \n"
                           "QTB      : COMBINE GRIDS\n"
                           " \n"
                           "QTB      : Boundary Edges    =         4         4\n"
                           "QTB      : Nodes             =         4         4\n"
                           "QTB      : Quad Faces        =         0         1\n"
                           "QTB      : Tria Faces        =         2         0\n"
                           " \n"
                           "QTB      : Boundary Edges    =         6\n"
                           "QTB      : Nodes             =         6\n"
                           "QTB      : Quad Faces        =         1\n"
                           "QTB      : Tria Faces        =         2\n"
                           " \n"
                           "QTB      : CPU Time          =";
  EXPECT_EQ(out.substr(0, head.size()), head);
}

TEST(QtbGlue, EveryFailureLeavesBothGridsAsTheyCame)
{
  bool succeeded = false;
  std::set<INT_> seen;
  for (long nth = 1; !succeeded && nth < 200; ++nth) {
    Grid a, b;
    rect(a, 0, 0, 1, 1, 3, 3, false, 1);
    rect(b, 1, 0, 1, 1, 3, 3, true, 1);
    const std::string before_a = a.dump(), before_b = b.dump();
    INT_ status = 0;
    ug_fail_allocation_after(nth);
    const std::string line = capture_errors([&] { status = glue(a, b, 0, 1); });
    ug_fail_allocation_after(0);
    if (status == 0) {
      succeeded = true;
      double area;
      EXPECT_EQ(check(a, &area), "");
      continue;
    }
    SCOPED_TRACE(nth);
    seen.insert(status);
    EXPECT_TRUE(status == 102904 || status == 102905 || (status >= 102900 && status <= 102903)) << status;
    EXPECT_EQ(line, ug_sprintf("*** ERROR %i : unable to allocate required memory ***\n", status));
    EXPECT_EQ(a.dump(), before_a);
    EXPECT_EQ(b.dump(), before_b);
  }
  EXPECT_TRUE(succeeded);
  // Growth, the bins and the final shrinking all failed at some point.
  std::string numbers;
  for (INT_ number : seen)
    numbers += " " + std::to_string(number);
  EXPECT_TRUE(seen.count(102904) && seen.count(102905) && seen.count(102900)) << numbers;
}

} // namespace
