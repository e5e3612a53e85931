// Regeneration of boundary-edge grids: segmentation at fixed nodes and the
// redistribution of each segment.
#include "egen.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using fixtures::CapturedLines;

namespace
{

// A planar boundary: closed loops or open chains of nodes.
struct Boundary {
  INT_ nnode = 0, nbedge = 0;
  std::vector<double> xy{0, 0}, df{0};
  std::vector<INT_> edge{0, 0}, id{0}, tag{0};

  INT_ add_node(double x, double y, double h)
  {
    xy.push_back(x), xy.push_back(y), df.push_back(h);
    return ++nnode;
  }
  void add_edge(INT_ a, INT_ b, INT_ edge_id = 1, INT_ edge_tag = 0)
  {
    edge.push_back(a), edge.push_back(b), id.push_back(edge_id), tag.push_back(edge_tag);
    ++nbedge;
  }
  // A closed loop through the given points.
  void loop(const std::vector<std::pair<double, double>> &p, double h)
  {
    const INT_ first = nnode + 1;
    for (const auto &q : p)
      add_node(q.first, q.second, h);
    for (INT_ k = 0; k < static_cast<INT_>(p.size()); ++k)
      add_edge(first + k, k + 1 < static_cast<INT_>(p.size()) ? first + k + 1 : first);
  }
};

std::vector<std::pair<double, double>> circle(int n, double r)
{
  std::vector<std::pair<double, double>> p;
  for (int k = 0; k < n; ++k)
    p.emplace_back(r * std::cos(2 * M_PI * k / n), r * std::sin(2 * M_PI * k / n));
  return p;
}

struct Regen {
  int status = -1;
  INT_ nbedge = -1, nnode = -1;
  INT_ *edge = nullptr, *id = nullptr, *tag = nullptr;
  double *xy = nullptr, *v1 = nullptr, *v2 = nullptr, *vec = nullptr;
  Regen() = default;
  Regen(const Regen &) = delete;
  ~Regen()
  {
    for (INT_ *p : {edge, id, tag})
      ug_free(p);
    for (double *p : {xy, v1, v2, vec})
      ug_free(p);
  }
  bool all_null() const { return !edge && !id && !tag && !xy && !v1 && !v2 && !vec; }
};

void regenerate(Boundary &b, Regen &r, bool ids, INT_ mmsg = 0, double angdbe = 35.0,
                const double *v1 = nullptr)
{
  r.status = egen_new_bnd_edge_grid(mmsg, b.nbedge, b.nnode, 2, 0, &r.nbedge, angdbe, 0.7, &r.nnode,
                                    b.tag.data(), ids ? b.id.data() : nullptr, b.edge.data(), &r.tag, &r.id,
                                    &r.edge, v1, b.df.data(), nullptr, nullptr, nullptr, b.xy.data(), &r.v1,
                                    &r.v2, &r.vec, &r.xy);
}

// Every node is used by two edges and the edges form closed chains.
void expect_closed(const Regen &r)
{
  std::vector<int> out(static_cast<std::size_t>(r.nnode) + 1, 0), in(out);
  for (INT_ j = 1; j <= r.nbedge; ++j) {
    ASSERT_GE(r.edge[2 * j], 1);
    ASSERT_LE(r.edge[2 * j], r.nnode);
    ASSERT_GE(r.edge[2 * j + 1], 1);
    ASSERT_LE(r.edge[2 * j + 1], r.nnode);
    ++out[static_cast<std::size_t>(r.edge[2 * j])];
    ++in[static_cast<std::size_t>(r.edge[2 * j + 1])];
  }
  for (INT_ n = 1; n <= r.nnode; ++n) {
    EXPECT_EQ(out[static_cast<std::size_t>(n)], 1) << n;
    EXPECT_EQ(in[static_cast<std::size_t>(n)], 1) << n;
  }
}

TEST(EgenRegeneration, SquareAndCircleAreReproduced)
{
  Boundary sq;
  sq.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0);
  Regen r;
  regenerate(sq, r, true);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.nnode, 4);
  ASSERT_EQ(r.nbedge, 4);
  expect_closed(r);
  for (INT_ n = 1; n <= 4; ++n) {
    EXPECT_EQ(r.xy[2 * n], sq.xy[2 * n]);
    EXPECT_EQ(r.xy[2 * n + 1], sq.xy[2 * n + 1]);
  }

  Boundary c;
  const double chord = 2.0 * std::sin(M_PI / 11);
  c.loop(circle(11, 1.0), chord);
  Regen rc;
  regenerate(c, rc, true);
  ASSERT_EQ(rc.status, 0);
  ASSERT_EQ(rc.nnode, 11);
  ASSERT_EQ(rc.nbedge, 11);
  expect_closed(rc);
  EXPECT_EQ(rc.edge[2], 1);          // one segment, from edge 1
  EXPECT_EQ(rc.edge[2 * 11 + 1], 1); // the last edge closes on node 1
  for (INT_ n = 1; n <= 11; ++n) {
    EXPECT_NEAR(rc.xy[2 * n], c.xy[2 * n], 1e-12);
    EXPECT_NEAR(rc.xy[2 * n + 1], c.xy[2 * n + 1], 1e-12);
  }
}

TEST(EgenRegeneration, SegmentBreaks)
{
  // ID changes twice on the circle: two segments, each starting where the
  // ID changes, and the new edges carry the IDs and tags.
  Boundary c;
  c.loop(circle(12, 1.0), 2.0 * std::sin(M_PI / 12));
  for (INT_ j = 4; j <= 8; ++j)
    c.id[static_cast<std::size_t>(j)] = 2, c.tag[static_cast<std::size_t>(j)] = 7;
  {
    CapturedLines lines;
    Regen r;
    regenerate(c, r, true, 2);
    ASSERT_EQ(r.status, 0);
    expect_closed(r);
    EXPECT_EQ(lines.messages(),
              (std::vector<std::string>{" ", "EGEN     : Segment, Data Pts =         1         6",
                                        "EGEN     : Segment, Data Pts =         2         8"}));
    INT_ with2 = 0;
    for (INT_ j = 1; j <= r.nbedge; ++j) {
      with2 += r.id[j] == 2;
      EXPECT_EQ(r.tag[j], r.id[j] == 2 ? 7 : 0);
    }
    EXPECT_EQ(with2, 5);
    EXPECT_EQ(r.nnode, 12);
  }

  // Spacing dips along a loop of 20 equal edges (no corners): a dip to 0.05
  // of the largest edge spacing splits; exactly 0.1 does not.
  for (double dip : {0.05, 0.1}) {
    Boundary b;
    b.loop(circle(20, 1.0), 1.0);
    for (INT_ n = 1; n <= 20; ++n)
      b.df[static_cast<std::size_t>(n)] = 1.0;
    b.df[10] = b.df[11] = dip; // edge 10 (nodes 10-11) gets spacing dip
    // Edge spacings are nodal means: edges 9 and 11 get (1 + dip) / 2.
    INT_ nseg = 0, np = 0;
    INT_ *stag = nullptr, *sfirst = nullptr, *sid = nullptr, *snbr = nullptr;
    double *p1 = nullptr, *pdf = nullptr, *p2 = nullptr, *pm = nullptr, *pv = nullptr, *px = nullptr;
    ASSERT_EQ(egen_seg(b.nbedge, &np, b.nnode, 2, 0, &nseg, 35.0, nullptr, nullptr, b.edge.data(), &stag,
                       &sfirst, &sid, &snbr, nullptr, b.df.data(), nullptr, nullptr, nullptr, b.xy.data(),
                       &p1, &pdf, &p2, &pm, &pv, &px),
              0);
    EXPECT_EQ(nseg, dip < 0.1 ? 2 : 1) << dip;
    if (nseg == 2) { // the second segment starts at node 10
      EXPECT_EQ(px[2 * sfirst[2]], b.xy[2 * 10]);
    }
    for (INT_ *p : {stag, sfirst, sid, snbr})
      ug_free(p);
    for (double *p : {p1, pdf, p2, pm, pv, px})
      ug_free(p);
  }
}

TEST(EgenRegeneration, GradedLoopFollowsItsSpacing)
{
  // A 2 x 1 rectangle finely sampled with spacing growing along x; the new
  // grid keeps the four corners and every new edge follows the spacing.
  Boundary b;
  std::vector<std::pair<double, double>> p;
  const int m = 40;
  for (int k = 0; k < m; ++k)
    p.emplace_back(2.0 * k / m, 0.0);
  for (int k = 0; k < m / 2; ++k)
    p.emplace_back(2.0, 1.0 * k / (m / 2));
  for (int k = 0; k < m; ++k)
    p.emplace_back(2.0 - 2.0 * k / m, 1.0);
  for (int k = 0; k < m / 2; ++k)
    p.emplace_back(0.0, 1.0 - 1.0 * k / (m / 2));
  b.loop(p, 0.0);
  for (INT_ n = 1; n <= b.nnode; ++n)
    b.df[static_cast<std::size_t>(n)] = 0.05 + 0.05 * b.xy[2 * n];
  Regen r;
  regenerate(b, r, false);
  ASSERT_EQ(r.status, 0);
  expect_closed(r);
  int corners = 0;
  for (INT_ n = 1; n <= r.nnode; ++n) {
    const double x = r.xy[2 * n], y = r.xy[2 * n + 1];
    corners += (x == 0 || x == 2) && (y == 0 || y == 1);
  }
  EXPECT_EQ(corners, 4);
  for (INT_ j = 1; j <= r.nbedge; ++j) {
    const INT_ a = r.edge[2 * j], c = r.edge[2 * j + 1];
    const double dx = r.xy[2 * c] - r.xy[2 * a], dy = r.xy[2 * c + 1] - r.xy[2 * a + 1];
    const double h = 0.05 + 0.025 * (r.xy[2 * a] + r.xy[2 * c]);
    EXPECT_NEAR(std::hypot(dx, dy) / h, 1.0, 0.35) << j;
  }
}

TEST(EgenRegeneration, OpenChainKeepsItsEnds)
{
  // An open chain along y = 0 from 0 to 1 sampled at 0.05 and regridded at
  // spacing 0.1, with a nodal value carried along (value = x).
  Boundary b;
  for (int k = 0; k <= 20; ++k)
    b.add_node(0.05 * k, 0.0, 0.1);
  for (int k = 1; k <= 20; ++k)
    b.add_edge(k, k + 1, 1, 5);
  std::vector<double> value{0};
  for (int k = 0; k <= 20; ++k)
    value.push_back(0.05 * k);
  Regen r;
  regenerate(b, r, true, 0, 35.0, value.data());
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.nnode, 11);
  ASSERT_EQ(r.nbedge, 10);
  EXPECT_EQ(r.xy[2], 0.0);
  for (INT_ j = 1; j <= r.nbedge; ++j) {
    EXPECT_EQ(r.edge[2 * j], j);
    EXPECT_EQ(r.edge[2 * j + 1], j + 1);
    EXPECT_EQ(r.tag[j], 5);
  }
  EXPECT_EQ(r.xy[2 * 11], 1.0); // the last edge ends at the chain's last node
  for (INT_ n = 1; n <= 11; ++n)
    EXPECT_NEAR(r.v1[n], r.xy[2 * n], 1e-12);
}

TEST(EgenRegeneration, FailuresLeaveNoOutputAndTheInputUnchanged)
{
  Boundary c;
  c.loop(circle(16, 1.0), 0.3);
  const Boundary saved = c;
  // Zero spacing everywhere is replaced by edge lengths, so refuse through a
  // node outside the node range instead.
  {
    Boundary bad = c;
    bad.edge[3] = 99;
    CapturedLines lines;
    Regen r;
    regenerate(bad, r, true);
    EXPECT_EQ(r.status, 210);
    EXPECT_TRUE(r.all_null());
    EXPECT_EQ(r.nnode, 0);
    EXPECT_EQ(r.nbedge, 0);
  }
  // Every counted allocation in turn fails.
  for (long n = 1; n <= 40; ++n) {
    CapturedLines lines;
    Regen r;
    ug_fail_allocation_after(n);
    regenerate(c, r, true);
    ug_fail_allocation_after(0);
    if (r.status == 0)
      break;
    EXPECT_GT(r.status, 100000) << n;
    EXPECT_TRUE(r.all_null()) << n;
    EXPECT_EQ(r.nnode, 0);
    EXPECT_EQ(c.edge, saved.edge);
    EXPECT_EQ(c.xy, saved.xy);
    EXPECT_EQ(lines.errors().size(), 1u) << n;
  }
}

} // namespace
