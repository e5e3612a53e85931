// 3-D local reconnection: the swap decisions on five-node configurations,
// the faces that are never swapped, single passes, frozen elements, and the
// 4-4 swap of an octahedron.
#include "molv3_kernel_fixtures.h"
#include "rec3.h"
#include "ru3.h"
#include "tet_grid_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{

double rec3t_vtol()
{
  double eps = 0;
  ug_round_off_error(&eps);
  return std::pow(eps, 0.94);
}

// Five nodes a, b, c, d, e (1..5) with K = (a, b, c, d) positive: the face
// (b, c, d) in the plane z = 0, a above.
struct Rec3Five {
  std::vector<double> x{0, 0, 0};
  Rec3Five(const double (&p)[5][3])
  {
    for (const auto &q : p)
      x.insert(x.end(), {q[0], q[1], q[2]});
  }
  volume_oracle::Vec3 at(int n) const { return {x[3 * n], x[3 * n + 1], x[3 * n + 2]}; }
  bool inside(int q, int a, int b, int c, int d) const
  {
    volume_oracle::Vec3 o;
    double r2 = 0;
    volume_oracle::ora_circumsphere(at(a), at(b), at(c), at(d), &o, &r2);
    const auto v = volume_oracle::ora_sub(at(q), o);
    return volume_oracle::ora_dot(v, v) < r2;
  }
  INT_ test(INT_ method, INT_ type) const
  {
    INT_ t = type;
    const int rc = method == 1 ? rec3_vol_mt12_mr1(1, 2, 3, 4, 5, 0, 0, 0, rec3t_vtol(), &t, nullptr, nullptr,
                                                   nullptr, nullptr, x.data())
                               : rec3_vol_mt12_mr23(1, 2, 3, 4, 5, method, 0, 0, rec3t_vtol(), 0, &t, nullptr,
                                                    nullptr, nullptr, nullptr, x.data());
    EXPECT_EQ(rc, 0);
    return t;
  }
};

// An equilateral face (b, c, d) of circumradius 1 and apexes at heights ha
// above and he below (e shifted sideways by ex).
Rec3Five rec3t_bipyramid(double ha, double he, double ex = 0.0)
{
  const double s = std::sqrt(3.0) / 2;
  const double p[5][3] = {{0, 0, ha}, {1, 0, 0}, {-0.5, -s, 0}, {-0.5, s, 0}, {ex, 0, -he}};
  return Rec3Five(p);
}

// Three tetrahedra around the edge (b, c) = top, bottom: a, d, e on the
// equator; the 3-2 swap makes (a, e, c, d) and (a, e, d, b).
Rec3Five rec3t_three(double h)
{
  const double s = std::sqrt(3.0) / 2;
  const double p[5][3] = {{-0.5, s, 0}, {0, 0, h}, {0, 0, -h}, {1, 0, 0}, {-0.5, -s, 0}};
  return Rec3Five(p);
}

TEST(LocalReconnection, SwapDecisionsOnFiveNodes)
{
  // Orientation of the fixtures as the tests assume them.
  {
    const Rec3Five f = rec3t_bipyramid(1, 1);
    ASSERT_GT(ru3_tet_vol(1, 2, 3, 4, f.x.data()), 0);
    ASSERT_GT(ru3_tet_vol(2, 3, 4, 5, f.x.data()), 0);
    const Rec3Five t = rec3t_three(1);
    ASSERT_GT(ru3_tet_vol(1, 2, 3, 4, t.x.data()), 0);
    ASSERT_GT(ru3_tet_vol(2, 3, 4, 5, t.x.data()), 0);
    ASSERT_GT(ru3_tet_vol(1, 5, 3, 2, t.x.data()), 0); // Z = (a, e, c, b)
  }
  struct Case {
    const char *what;
    Rec3Five f;
    INT_ method, type, expected;
  };
  // a, e and d on one line: both elements of a 3-2 swap are flat.
  const double line[5][3] = {{-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.3, 0, 0}};
  const Case cases[] = {
      // Delaunay: e inside the circumsphere of K (radius 1 about the origin).
      {"e inside", rec3t_bipyramid(1, 0.5), 1, 1, 1},
      {"e outside", rec3t_bipyramid(1, 2), 1, 1, -112},
      {"flat third element", rec3t_bipyramid(1, 0.5, 2.5), 1, 1, -111},
      {"3-2 into a flat element", Rec3Five(line), 1, 2, -111},
      // Quality: a flat bipyramid splits into three around its short axis; a
      // tall one keeps its two elements.
      {"flat pair, angles", rec3t_bipyramid(0.1, 0.1), 2, 1, 1},
      {"tall pair, angles", rec3t_bipyramid(3, 3), 2, 1, -12},
      {"flat pair, ratio", rec3t_bipyramid(0.1, 0.1), 3, 1, 1},
      {"tall pair, ratio", rec3t_bipyramid(3, 3), 3, 1, -12},
      {"flat third, quality", rec3t_bipyramid(1, 0.5, 2.5), 2, 1, -11},
      {"tall three, angles", rec3t_three(3), 2, 2, 2},
      {"flat three, angles", rec3t_three(0.1), 2, 2, -22},
      {"tall three, ratio", rec3t_three(3), 3, 2, 2},
      {"flat three, ratio", rec3t_three(0.1), 3, 2, -22},
      {"3-2 into a flat element, quality", Rec3Five(line), 3, 2, -21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.f.test(c.method, c.type), c.expected);
  }
  // The 3-2 Delaunay rule against the spheres themselves (at h = 1 all five
  // nodes lie on the unit sphere: a tie within rounding, left out).
  for (double h : {0.3, 0.6, 0.97, 1.03, 2.0, 4.0}) {
    const Rec3Five f = rec3t_three(h);
    const bool flip = f.inside(5, 1, 2, 3, 4) || f.inside(1, 2, 3, 4, 5) || f.inside(4, 1, 5, 2, 3);
    EXPECT_EQ(f.test(1, 2), flip ? 2 : -113) << h;
  }
}

// A grid of the given tetrahedra in the records, every element marked.
struct Rec3Grid {
  kernel_fixtures::KernelGrid k;
  explicit Rec3Grid(const fixtures::TetGrid &g) : k(g, "")
  {
    for (INT_ e = 1; e <= k.gg->nelem; ++e) {
      k.w->el[0][e] = 0;
      k.w->el[1][e] = 1;
    }
  }
  int run(bool four, INT_ method, INT_ first = 1, INT_ mmsg = 0, INT_ *start = nullptr)
  {
    INT_ s = 1, nelem = k.gg->nelem, melem = k.gg->melem;
    if (!start)
      start = &s;
    auto fn = four ? rec3_vol4 : rec3_vol;
    const int rc = fn(start, first, 0, mmsg, method, 0, 0, 0, 1.25, rec3t_vtol(), &nelem, &melem, 100,
                      k.gg->nnode, &k.gg->ieliel, &k.gg->iniel, &k.w->el[0], &k.w->el[1], &k.w->el[2],
                      &k.w->el[3], nullptr, nullptr, nullptr, nullptr, k.gg->x, nullptr);
    k.gg->nelem = nelem;
    k.gg->melem = melem;
    return rc;
  }
};

fixtures::TetGrid rec3t_grid(const Rec3Five &f, bool three)
{
  fixtures::TetGrid g;
  for (int n = 1; n <= 5; ++n)
    g.add_node(f.x[3 * n], f.x[3 * n + 1], f.x[3 * n + 2]);
  g.add_tet(1, 2, 3, 4);
  g.add_tet(2, 3, 4, 5);
  if (three)
    g.add_tet(1, 5, 3, 2);
  return g;
}

TEST(LocalReconnection, PassesOnSmallGrids)
{
  {
    SCOPED_TRACE("a pair swapped into three, valid and Delaunay");
    Rec3Grid r(rec3t_grid(rec3t_bipyramid(1, 0.5), false));
    ASSERT_EQ(r.run(false, 1), 0);
    EXPECT_EQ(r.k.gg->nelem, 3);
    EXPECT_EQ(volume_oracle::nonpositive_elements(r.k.view()), 0);
    EXPECT_EQ(volume_oracle::neighbour_faults(3, r.k.gg->iniel, r.k.gg->ieliel), 0);
    EXPECT_EQ(volume_oracle::nonempty_circumspheres(3, r.k.gg->iniel, 5, r.k.gg->x), 0);
  }
  {
    SCOPED_TRACE("three around an edge with two absent neighbours next to the match: never swapped");
    Rec3Grid r(rec3t_grid(rec3t_three(3), true));
    const std::vector<INT_> before(r.k.gg->iniel, r.k.gg->iniel + 16);
    ASSERT_EQ(r.run(false, -3), 0);
    EXPECT_EQ(r.k.gg->nelem, 3);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), r.k.gg->iniel));
  }
  {
    SCOPED_TRACE("no marked element: nothing changes");
    Rec3Grid r(rec3t_grid(rec3t_bipyramid(1, 0.5), false));
    r.k.w->el[1][1] = r.k.w->el[1][2] = 0;
    ASSERT_EQ(r.run(false, 1), 0);
    EXPECT_EQ(r.k.gg->nelem, 2);
  }
  {
    SCOPED_TRACE("a pair toward a frozen element is not swapped");
    Rec3Grid r(rec3t_grid(rec3t_bipyramid(1, 0.5), false));
    ASSERT_EQ(r.run(false, 1, 2), 0);
    EXPECT_EQ(r.k.gg->nelem, 2);
  }
}

TEST(LocalReconnection, SinglePassesAndFrozenElements)
{
  // The Delaunay triangulation of random points, made non-Delaunay by
  // direct splits: a pass of method -2 reports one pass of method 2 only.
  fixtures::TetGrid g = fixtures::kuhn_cube(3);
  kernel_fixtures::KernelRandom rnd(7);
  for (double &v : g.xyz)
    if (v > 0 && v < 1)
      v += 0.05 * (rnd.next() - 0.5);
  Rec3Grid r(g);
  fixtures::CapturedLines lines;
  ASSERT_EQ(r.run(false, -2, 1, 2), 0);
  int passes = 0, method1 = 0;
  for (const std::string &l : lines.messages()) {
    passes += l.find("Iter,Reconnections=") != std::string::npos;
    method1 += l.find("Method, Reconnects=         1") != std::string::npos;
  }
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(method1, 0);

  // Method 3 with the first 20 elements frozen: they keep index and nodes,
  // no deleted element remains, the grid stays valid.
  Rec3Grid f(g);
  const std::vector<INT_> frozen(f.k.gg->iniel, f.k.gg->iniel + 4 * 20);
  ASSERT_EQ(f.run(false, 3, 21), 0);
  EXPECT_TRUE(std::equal(frozen.begin(), frozen.end(), f.k.gg->iniel));
  for (INT_ e = 1; e <= f.k.gg->nelem; ++e)
    EXPECT_GT(f.k.gg->iniel[4 * e], 0);
  EXPECT_EQ(volume_oracle::nonpositive_elements(f.k.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(f.k.gg->nelem, f.k.gg->iniel, f.k.gg->ieliel), 0);
  EXPECT_NEAR(volume_oracle::grid_volume(f.k.view()), 1.0, 1e-12);
  EXPECT_EQ(volume_oracle::unused_nodes(f.k.view()), 0);
}

// A jittered cube of Kuhn tetrahedra with every third element split at a
// point near its centroid: valid, far from Delaunay, and its swaps have
// neighbours on every side.
fixtures::TetGrid rec3t_split_cube()
{
  fixtures::TetGrid g = fixtures::kuhn_cube(4);
  kernel_fixtures::KernelRandom rnd(11);
  for (double &v : g.xyz)
    if (v > 0 && v < 1)
      v += 0.04 * (rnd.next() - 0.5);
  fixtures::TetGrid s;
  s.xyz = g.xyz;
  s.nnode = g.nnode;
  for (INT_ e = 1; e <= g.ntet; ++e) {
    const INT_ *n = &g.tet[4 * static_cast<std::size_t>(e)];
    if (e % 3 != 0) {
      s.add_tet(n[0], n[1], n[2], n[3]);
      continue;
    }
    double c[3] = {0, 0, 0};
    const double w[4] = {0.31, 0.23, 0.26, 0.20};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k)
        c[k] += w[i] * g.xyz[3 * static_cast<std::size_t>(n[i]) + k];
    const INT_ p = s.add_node(c[0], c[1], c[2]);
    s.add_tet(p, n[1], n[2], n[3]);
    s.add_tet(n[0], p, n[2], n[3]);
    s.add_tet(n[0], n[1], p, n[3]);
    s.add_tet(n[0], n[1], n[2], p);
  }
  return s;
}

TEST(LocalReconnection, SwapsAmongNeighbours)
{
  // Every pass leaves a valid grid of the same volume whose neighbour
  // entries agree with its faces; the elements the swaps made carry mark A;
  // the frozen elements keep their nodes; the Delaunay pass over the whole
  // grid empties most circumspheres.
  const fixtures::TetGrid g = rec3t_split_cube();
  struct Case {
    const char *what;
    bool four;
    INT_ method, first;
  } const cases[] = {
      {"Delaunay", false, 1, 1},        {"Delaunay, first 40 frozen", false, 1, 41},
      {"then angles", false, 2, 1},     {"then ratios, first 40 frozen", false, 3, 41},
      {"4-4 after angles", true, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rec3Grid r(g);
    std::set<std::array<INT_, 4>> before;
    for (INT_ e = 1; e <= r.k.gg->nelem; ++e) {
      std::array<INT_, 4> key;
      std::copy(&r.k.gg->iniel[4 * e], &r.k.gg->iniel[4 * e + 4], key.begin());
      std::sort(key.begin(), key.end());
      before.insert(key);
    }
    const std::vector<INT_> frozen(r.k.gg->iniel, r.k.gg->iniel + 4 * c.first);
    ASSERT_EQ(r.run(c.four, c.method, c.first), 0);
    const INT_ n = r.k.gg->nelem;
    EXPECT_TRUE(std::equal(frozen.begin(), frozen.end(), r.k.gg->iniel));
    EXPECT_EQ(volume_oracle::nonpositive_elements(r.k.view()), 0);
    EXPECT_EQ(volume_oracle::neighbour_faults(n, r.k.gg->iniel, r.k.gg->ieliel), 0);
    EXPECT_NEAR(volume_oracle::grid_volume(r.k.view()), 1.0, 1e-12);
    EXPECT_EQ(volume_oracle::unused_nodes(r.k.view()), 0);
    INT_ made = 0, unmarked = 0;
    for (INT_ e = 1; e <= n; ++e) {
      std::array<INT_, 4> key;
      std::copy(&r.k.gg->iniel[4 * e], &r.k.gg->iniel[4 * e + 4], key.begin());
      std::sort(key.begin(), key.end());
      if (!before.count(key)) {
        ++made;
        unmarked += r.k.w->el[0][e] != 1;
      }
    }
    EXPECT_GT(made, 20);
    EXPECT_EQ(unmarked, 0);
    if (c.method == 1 && c.first == 1) {
      // Boundary faces and unflippable groups may keep a few.
      const INT_ was = volume_oracle::nonempty_circumspheres(g.ntet, g.tet.data(), g.nnode, g.xyz.data());
      EXPECT_LT(4 * volume_oracle::nonempty_circumspheres(n, r.k.gg->iniel, r.k.gg->nnode, r.k.gg->x), was);
    }
  }
}

// One call of a two-pass method leaves the grid, neighbours and marks that
// its two passes leave as calls of their own, each ending in a compaction:
// examined from the first element (nothing deleted can lie below it) and
// from later ones (the Delaunay pass may then free elements below the
// start, which the quality pass must not meet as its own).
TEST(LocalReconnection, TwoPassesOfOneCallAsTwoCalls)
{
  for (const INT_ from : {INT_{1}, INT_{40}, INT_{200}}) {
    SCOPED_TRACE(from);
    Rec3Grid one(rec3t_split_cube()), two(rec3t_split_cube());
    INT_ s1 = from, s2 = from;
    ASSERT_EQ(one.run(false, 3, 1, 0, &s1), 0);
    ASSERT_EQ(two.run(false, -1, 1, 0, &s2), 0);
    ASSERT_EQ(two.run(false, -3, 1, 0, &s2), 0);
    const INT_ n = one.k.gg->nelem;
    ASSERT_EQ(two.k.gg->nelem, n);
    auto same = [n](const INT_ *a, const INT_ *b, int width) {
      return std::equal(a + width, a + width * (n + 1), b + width);
    };
    EXPECT_TRUE(same(one.k.gg->iniel, two.k.gg->iniel, 4));
    EXPECT_TRUE(same(one.k.gg->ieliel, two.k.gg->ieliel, 4));
    EXPECT_TRUE(same(one.k.w->el[0], two.k.w->el[0], 1));
    EXPECT_TRUE(same(one.k.w->el[1], two.k.w->el[1], 1));
    EXPECT_EQ(volume_oracle::neighbour_faults(n, one.k.gg->iniel, one.k.gg->ieliel), 0);
  }
}

// Four tetrahedra around the axis p-q of an octahedron with ring r0..r3.
fixtures::TetGrid rec3t_octahedron(double axis, double ring_x, double ring_y)
{
  fixtures::TetGrid g;
  const INT_ r0 = g.add_node(ring_x, 0, 0), p = g.add_node(0, 0, axis), q = g.add_node(0, 0, -axis);
  const INT_ r1 = g.add_node(0, ring_y, 0), r2 = g.add_node(-ring_x, 0, 0), r3 = g.add_node(0, -ring_y, 0);
  const INT_ ring[4] = {r0, r1, r2, r3};
  for (int i = 0; i < 4; ++i) {
    INT_ t[4] = {p, q, ring[i], ring[(i + 1) % 4]};
    if (ru3_tet_vol(t[0], t[1], t[2], t[3], g.xyz.data()) < 0)
      std::swap(t[0], t[1]);
    g.add_tet(t[0], t[1], t[2], t[3]);
  }
  return g;
}

TEST(LocalReconnection, FourFourSwaps)
{
  {
    SCOPED_TRACE("the regular octahedron: a tie, variant 4");
    const fixtures::TetGrid g = rec3t_octahedron(1, 1, 1);
    for (INT_ method : {2, 3}) {
      INT_ extra = -1, type = 0;
      // Ring r0 = 1, r1 = 4, r2 = 5, r3 = 6 around the axis from node 3 to 2.
      ASSERT_EQ(rec3_vol_mt3_mr23(1, 3, 2, 4, 5, 6, method, 0, rec3t_vtol(), rec3t_vtol(), 0, 0, &extra,
                                  &type, nullptr, nullptr, nullptr, nullptr, g.xyz.data()),
                0);
      EXPECT_EQ(type, 4) << method;
      EXPECT_EQ(extra, 0);
    }
  }
  {
    SCOPED_TRACE("method 1 returns at once");
    Rec3Grid r(rec3t_octahedron(3, 1, 1));
    const std::vector<INT_> before(r.k.gg->iniel, r.k.gg->iniel + 20);
    ASSERT_EQ(r.run(true, 1), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), r.k.gg->iniel));
  }
  {
    SCOPED_TRACE("a long axis is swapped to a short diagonal");
    Rec3Grid r(rec3t_octahedron(3, 1, 0.8));
    const double q0 = volume_oracle::tet_quality(4, r.k.gg->iniel, r.k.gg->x).ratio_min;
    INT_ start = 1;
    ASSERT_EQ(r.run(true, 3, 1, 0, &start), 0);
    EXPECT_EQ(r.k.gg->nelem, 4);
    EXPECT_EQ(volume_oracle::nonpositive_elements(r.k.view()), 0);
    EXPECT_EQ(volume_oracle::neighbour_faults(4, r.k.gg->iniel, r.k.gg->ieliel), 0);
    EXPECT_GT(volume_oracle::tet_quality(4, r.k.gg->iniel, r.k.gg->x).ratio_min, q0);
    EXPECT_NEAR(volume_oracle::grid_volume(r.k.view()), 4.0 * 3 * 0.8 / 3.0, 1e-12);
    for (INT_ e = 1; e <= 4; ++e) // the axis (nodes 2, 3) is gone
      EXPECT_FALSE((r.k.gg->iniel[4 * e] == 2 || r.k.gg->iniel[4 * e + 1] == 2 ||
                    r.k.gg->iniel[4 * e + 2] == 2 || r.k.gg->iniel[4 * e + 3] == 2) &&
                   (r.k.gg->iniel[4 * e] == 3 || r.k.gg->iniel[4 * e + 1] == 3 ||
                    r.k.gg->iniel[4 * e + 2] == 3 || r.k.gg->iniel[4 * e + 3] == 3));
    EXPECT_EQ(start, 1);
  }
  {
    SCOPED_TRACE("a ring with an element below the first element is left");
    Rec3Grid r(rec3t_octahedron(3, 1, 0.8));
    const std::vector<INT_> before(r.k.gg->iniel, r.k.gg->iniel + 20);
    ASSERT_EQ(r.run(true, 3, 2), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), r.k.gg->iniel));
  }
}

} // namespace

namespace
{

TEST(LocalReconnection, CriteriaInTransformedSpace)
{
  // e inside the circumsphere in true space; with every node stretched 4
  // times along z it lies outside, and the swap is refused. The identity
  // transformation changes nothing.
  const Rec3Five f = rec3t_bipyramid(1, 0.5);
  std::vector<double> identity(4 * 6), stretched(4 * 6);
  for (int n = 0; n < 6; ++n) {
    const double id[4] = {1, 0, 0, 1}, st[4] = {0, 0, 1, 4};
    std::copy(id, id + 4, &identity[4 * n]);
    std::copy(st, st + 4, &stretched[4 * n]);
  }
  auto decide = [&](const std::vector<double> &trv, INT_ method) {
    INT_ t = 1;
    const int rc = method == 1 ? rec3_vol_mt12_mr1(1, 2, 3, 4, 5, 0, 1, 0, rec3t_vtol(), &t, nullptr, nullptr,
                                                   trv.data(), nullptr, f.x.data())
                               : rec3_vol_mt12_mr23(1, 2, 3, 4, 5, method, 0, 1, rec3t_vtol(), 0, &t, nullptr,
                                                    nullptr, trv.data(), nullptr, f.x.data());
    EXPECT_EQ(rc, 0);
    return t;
  };
  EXPECT_EQ(decide(identity, 1), 1);
  EXPECT_EQ(decide(stretched, 1), -112);
  for (INT_ method : {2, 3})
    EXPECT_EQ(decide(identity, method), f.test(method, 1)) << method;
}

} // namespace
