// Quality improvement on boundary-conforming grids full of slivers (a ball
// and a cube with random interior points): every operation keeps the grid
// valid, its boundary and volume, and improves what it promises.
#include "molv3_internal.h"
#include "molv3_quality_fixtures.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_quality.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

// The folder's private helpers of the quality phase.
#include "molv3_qual_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using initial_fixtures::HullRun;
using quality_fixtures::QualitySnapshot;

// The grid valid (oracle and ru3_chk), bounded by its own faces, holding
// the volume they enclose, its boundary nodes where the snapshot had them.
void qual_expect_valid(const HullRun &r, const QualitySnapshot &before)
{
  const MOLV3_GG_Struct &g = *r.gg;
  EXPECT_EQ(volume_oracle::nonpositive_elements(r.view()), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
  EXPECT_EQ(ru3_chk(1, 1, 0, g.nelem, g.nnode, g.ieliel, quality_fixtures::quality_tol(), g.iniel, g.x), 0);
  const volume_oracle::Surface s = quality_fixtures::quality_surface(g);
  EXPECT_TRUE(volume_oracle::match_faces(r.view(), &s).ok());
  EXPECT_EQ(volume_oracle::unused_nodes(r.view()), 0);
  const double v = quality_fixtures::quality_enclosed(g);
  EXPECT_NEAR(volume_oracle::grid_volume(r.view()), v, 1e-9 * v);
  EXPECT_TRUE(std::equal(before.x.begin() + 3, before.x.begin() + 3 * (g.nnodeb + 1), g.x + 3));
  // Every boundary face is held by exactly one element entry -f.
  std::vector<int> held(g.nbface + 1, 0);
  for (INT_ e = 1; e <= g.nelem; ++e)
    for (int k = 0; k < 4; ++k)
      if (g.ieliel[4 * e + k] < 0)
        ++held[-g.ieliel[4 * e + k]];
  EXPECT_EQ(std::count(held.begin() + 1, held.end(), 1), g.nbface);
}

// Every node j for which stays(j) holds where the snapshot had it.
template <class Stays>
void qual_expect_kept(const MOLV3_GG_Struct &g, const QualitySnapshot &before, Stays stays)
{
  for (INT_ j = 1; j <= g.nnode; ++j)
    if (stays(j)) {
      EXPECT_TRUE(std::equal(g.x + 3 * j, g.x + 3 * j + 3, before.x.begin() + 3 * j)) << j;
    }
}

// Reconnection of the whole grid (MAX-MIN radius ratio), as quality
// improvement does before it smooths.
int qual_reconnect(HullRun &r)
{
  MOLV3_GG_Struct &g = *r.gg;
  INT_ start = 1, nelem = g.nelem, melem = g.melem;
  for (INT_ e = 1; e <= nelem; ++e)
    r.w->el[1][e] = 1;
  const int rc = rec3_vol(&start, 1, 0, 0, 3, 0, 0, 0, g.crealloc, quality_fixtures::quality_tol(), &nelem,
                          &melem, g.nmnrealloc, g.nnode, &g.ieliel, &g.iniel, &r.w->el[0], &r.w->el[1],
                          &r.w->el[2], &r.w->el[3], nullptr, nullptr, nullptr, nullptr, g.x, nullptr);
  g.nelem = nelem;
  if (melem > g.melem) {
    INT_ *held[4] = {r.w->el[0], r.w->el[1], r.w->el[2], r.w->el[3]};
    for (auto &p : r.w->el)
      p = nullptr;
    g.melem = melem;
    const int st = molv3_realloc_work(0, 0, 0, melem, 0, 0, 0, r.w);
    std::copy(held, held + 4, r.w->el);
    return st;
  }
  return rc;
}

double qual_worst(const HullRun &r)
{
  return volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x).dihedral_max;
}

} // namespace

TEST(QualityGrids, SliverBallIsValidAndPoor)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  const QualitySnapshot s(*r.gg);
  qual_expect_valid(r, s);
  EXPECT_GT(qual_worst(r), 170.0);
}

namespace
{

// Scratch of the smoothing per node.
struct QualSmoothScratch {
  std::vector<double> w, wacc, xsave, xacc;
  explicit QualSmoothScratch(INT_ nnode)
      : w(nnode + 1, -1.0), wacc(nnode + 1), xsave(3 * (nnode + 1)), xacc(3 * (nnode + 1))
  {
  }
};

bool qual_has(const fixtures::CapturedLines &lines, const std::string &text)
{
  const auto &m = lines.messages();
  return std::find(m.begin(), m.end(), text) != m.end();
}

INT_ qual_count_prefix(const fixtures::CapturedLines &lines, const std::string &prefix)
{
  const auto &m = lines.messages();
  return std::count_if(m.begin(), m.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

} // namespace

TEST(QualitySmoothing, WeightsMovesAndFrozenNodes)
{
  // The grid reconnected first, as quality improvement does before it
  // smooths (slivers give way to any move).
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  ASSERT_EQ(qual_reconnect(r), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  const INT_ start = g.nelem / 3, nb = g.nnodeb;
  QualSmoothScratch s(g.nnode);
  molv3_vsmth(start, nb + 1, 5, 0, g.nelem, g.nnode, 3, 0.5, 0.5, g.iniel, s.w.data());
  std::vector<int> frozen(g.nnode + 1, 0), touches(g.nnode + 1, 0);
  for (INT_ e = 1; e <= g.nelem; ++e) {
    const INT_ *n = g.iniel + 4 * e;
    const bool at_boundary = std::min({n[0], n[1], n[2], n[3]}) <= nb;
    for (int k = 0; k < 4; ++k) {
      frozen[n[k]] |= e < start;
      touches[n[k]] |= e >= start && at_boundary;
    }
  }
  for (INT_ j = 1; j <= g.nnode; ++j) {
    const double expected = j <= nb || frozen[j] ? 0.0 : touches[j] ? 0.5 : 1.0;
    ASSERT_EQ(s.w[j], expected) << j;
  }
  // One sweep with the boundary share 0.5 moves the nodes next to the
  // boundary exactly half as far as with a share of 1.
  // The share test runs with no element frozen.
  std::vector<double> w_half(g.nnode + 1);
  molv3_vsmth(1, nb + 1, 5, 0, g.nelem, g.nnode, 3, 0.5, 0.5, g.iniel, w_half.data());
  INT_ msmth = 1, result = -1;
  ASSERT_EQ(molv3_smth(start, nb + 1, 5, 0, &msmth, 0, g.nelem, g.nnode, 0.5, quality_fixtures::quality_tol(),
                       1, &result, g.iniel, w_half.data(), nullptr, g.x, s.wacc.data(), s.xsave.data(),
                       s.xacc.data()),
            0);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(msmth, 1);
  const std::vector<double> moved_half(g.x, g.x + 3 * (g.nnode + 1));
  std::copy(before.x.begin(), before.x.end(), g.x);
  std::vector<double> w_full = w_half;
  for (INT_ j = 1; j <= g.nnode; ++j)
    if (w_full[j] == 0.5)
      w_full[j] = 1.0;
  ASSERT_EQ(molv3_smth(start, nb + 1, 5, 0, &msmth, 0, g.nelem, g.nnode, 0.5, quality_fixtures::quality_tol(),
                       1, &result, g.iniel, w_full.data(), nullptr, g.x, s.wacc.data(), s.xsave.data(),
                       s.xacc.data()),
            0);
  ASSERT_EQ(result, 0);
  INT_ compared = 0;
  for (INT_ j = nb + 1; j <= g.nnode; ++j)
    if (w_half[j] == 0.5)
      for (int d = 0; d < 3; ++d) {
        const double half = moved_half[3 * j + d] - before.x[3 * j + d],
                     full = g.x[3 * j + d] - before.x[3 * j + d];
        EXPECT_NEAR(half, 0.5 * full, 1e-12);
        compared += full != 0.0;
      }
  EXPECT_GT(compared, 0);

  // Three sweeps with the first third frozen: the grid stays valid,
  // boundary nodes and nodes of frozen elements stay bit for bit, the
  // other interior nodes move.
  std::copy(before.x.begin(), before.x.end(), g.x);
  ASSERT_EQ(molv3_smth(start, nb + 1, 5, 0, &msmth, 0, g.nelem, g.nnode, 0.5, quality_fixtures::quality_tol(),
                       3, &result, g.iniel, s.w.data(), nullptr, g.x, s.wacc.data(), s.xsave.data(),
                       s.xacc.data()),
            0);
  EXPECT_LE(result, 1);
  qual_expect_valid(r, before);
  INT_ moved = 0;
  for (INT_ j = 1; j <= g.nnode; ++j) {
    const bool same = std::equal(g.x + 3 * j, g.x + 3 * j + 3, before.x.begin() + 3 * j);
    if (j <= nb || frozen[j]) {
      EXPECT_TRUE(same) << j;
    }
    moved += !same;
  }
  EXPECT_GT(moved, 0);
}

TEST(QualitySmoothing, FailingMovesAreUndoneAndSmoothingTurnsOff)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 100), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  QualSmoothScratch s(g.nnode);
  molv3_vsmth(1, g.nnodeb + 1, 5, 0, g.nelem, g.nnode, 3, 0.5, 0.5, g.iniel, s.w.data());
  // A volume tolerance no element can meet: every attempt fails.
  fixtures::CapturedLines lines;
  INT_ msmth = 1, result = -1;
  ASSERT_EQ(molv3_smth(1, g.nnodeb + 1, 5, 2, &msmth, 0, g.nelem, g.nnode, 0.5, 1e6, 3, &result, g.iniel,
                       s.w.data(), nullptr, g.x, s.wacc.data(), s.xsave.data(), s.xacc.data()),
            0);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(msmth, 2);
  EXPECT_TRUE(std::equal(before.x.begin(), before.x.end(), g.x));
  const std::vector<std::string> expected = {
      ug_sprintf("Smoothing          : Nodes, Elements   =%10i%10i", int(g.nnode), int(g.nelem)),
      ug_sprintf("Smoothing          : Staring with csmth=%10g", 0.5),
      ug_sprintf("Smoothing          : Restart with csmth=%10g", 0.2),
      ug_sprintf("Smoothing Type II  : Nodes, Elements   =%10i%10i", int(g.nnode), int(g.nelem)),
      ug_sprintf("Smoothing          : Restart with csmth=%10g", 0.5),
      ug_sprintf("Smoothing          : Restart with csmth=%10g", 0.2),
      "Smoothing          : Turned OFF"};
  EXPECT_EQ(lines.messages(), expected);
}

namespace
{

// One attempt of optimal placement as the rule reads, one element and one
// face at a time: the face (a, b, c) opposite v proposes the apex of the
// regular element on it, on v's side, weighted by the fourth power of its
// distance from v; then every interior node with a proposal moves by c times
// its weight toward their weighted mean. The faces in the order and
// orientation the mesher takes them, so the numbers can be compared bit for
// bit. True when every active element then passes the volume test with
// tolerance tol.
bool qual_place_attempt(INT_ first, INT_ nb, INT_ nelem, INT_ nnode, INT_ nsmth, double c, const INT_ *iniel,
                        const std::vector<double> &w, std::vector<double> &x, std::vector<double> &wacc,
                        std::vector<double> &xacc, double tol = quality_fixtures::quality_tol())
{
  static constexpr int faces[4][4] = {{1, 2, 3, 0}, {0, 3, 2, 1}, {0, 1, 3, 2}, {0, 2, 1, 3}};
  auto edge = [&](INT_ i, INT_ j) {
    const double dx = x[3 * i] - x[3 * j], dy = x[3 * i + 1] - x[3 * j + 1], dz = x[3 * i + 2] - x[3 * j + 2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  for (INT_ it = 0; it < nsmth; ++it) {
    std::fill(wacc.begin(), wacc.end(), 0.0);
    std::fill(xacc.begin(), xacc.end(), 0.0);
    for (INT_ e = first; e <= nelem; ++e)
      for (const auto &f : faces) {
        const INT_ *n = iniel + 4 * e;
        const INT_ ia = n[f[0]], ib = n[f[1]], ic = n[f[2]], v = n[f[3]];
        const double *a = &x[3 * ia], *b = &x[3 * ib], *cc = &x[3 * ic], *p = &x[3 * v];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double t[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
        double nv[3] = {u[1] * t[2] - u[2] * t[1], u[2] * t[0] - u[0] * t[2], u[0] * t[1] - u[1] * t[0]};
        const double len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
        if (len <= 0.0)
          continue;
        double g[3], side = 0.0;
        for (int d = 0; d < 3; ++d) {
          g[d] = (a[d] + b[d] + cc[d]) / 3.0;
          nv[d] /= len;
          side += nv[d] * (p[d] - g[d]);
        }
        const double h = 0.816496580927726 * (edge(ia, ib) + edge(ib, ic) + edge(ic, ia)) / 3.0;
        double q[3], d2 = 0.0;
        for (int d = 0; d < 3; ++d) {
          q[d] = g[d] + (side < 0.0 ? -1.0 : 1.0) * h * nv[d];
          d2 += (p[d] - q[d]) * (p[d] - q[d]);
        }
        for (int d = 0; d < 3; ++d)
          xacc[3 * v + d] += d2 * d2 * q[d];
        wacc[v] += d2 * d2;
      }
    for (INT_ j = nb + 1; j <= nnode; ++j) {
      const double cw = c * w[j];
      if (wacc[j] > 0.0 && cw != 0.0)
        for (int d = 0; d < 3; ++d)
          x[3 * j + d] = (1.0 - cw) * x[3 * j + d] + (cw / wacc[j]) * xacc[3 * j + d];
    }
  }
  for (INT_ e = first; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    double vol = 0.0;
    if (ru3_chk_tet_vol(n[0], n[1], n[2], n[3], &vol, x.data(), tol) != 0)
      return false;
  }
  return true;
}

// The smallest six-volume over the cube of the largest coordinate extent
// among the active elements.
double qual_min_volume_ratio(INT_ first, INT_ nelem, const INT_ *iniel, const std::vector<double> &x)
{
  double r = 1e300;
  for (INT_ e = first; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    double l = 0.0;
    for (int d = 0; d < 3; ++d) {
      double lo = 1e300, hi = -1e300;
      for (int k = 0; k < 4; ++k) {
        lo = std::min(lo, x[3 * n[k] + d]);
        hi = std::max(hi, x[3 * n[k] + d]);
      }
      l = std::max(l, hi - lo);
    }
    r = std::min(r, ru3_tet_vol(n[0], n[1], n[2], n[3], x.data()) / (l * l * l));
  }
  return r;
}

} // namespace

// The mesher's sweep takes its elements in pairs and reuses what the faces
// of an element share: the moved nodes and both accumulators still come out
// as the plain computation gives them, to the last bit, with an odd or even
// count of active elements, some elements frozen or none, one sweep or
// several.
TEST(QualitySmoothing, OptimalPlacementMatchesThePlainComputation)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  ASSERT_EQ(qual_reconnect(r), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  const INT_ nb = g.nnodeb, third = g.nelem / 3;
  struct Case {
    INT_ start, nsmth;
  };
  for (const Case c : {Case{1, 3}, Case{third, 2}, Case{third + 1, 2}, Case{third, 1}, Case{third + 1, 3}}) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " nsmth " << c.nsmth);
    std::copy(before.x.begin(), before.x.end(), g.x);
    QualSmoothScratch s(g.nnode);
    molv3_vsmth(c.start, nb + 1, 5, 0, g.nelem, g.nnode, c.nsmth, 0.5, 0.5, g.iniel, s.w.data());
    INT_ msmth = 1, result = -1;
    ASSERT_EQ(molv3_smth(c.start, nb + 1, 5, 0, &msmth, 0, g.nelem, g.nnode, 0.5,
                         quality_fixtures::quality_tol(), c.nsmth, &result, g.iniel, s.w.data(), nullptr, g.x,
                         s.wacc.data(), s.xsave.data(), s.xacc.data()),
              0);
    ASSERT_LE(result, 1);
    std::vector<double> x = before.x, wacc(s.wacc.size()), xacc(s.xacc.size());
    bool passed = false;
    for (const double coef : {0.5, 0.4 * 0.5}) {
      x = before.x;
      if ((passed =
               qual_place_attempt(c.start, nb, g.nelem, g.nnode, c.nsmth, coef, g.iniel, s.w, x, wacc, xacc)))
        break;
    }
    ASSERT_TRUE(passed);
    EXPECT_TRUE(std::equal(x.begin() + 3, x.end(), g.x + 3));
    EXPECT_TRUE(std::equal(wacc.begin() + 1, wacc.end(), s.wacc.begin() + 1));
    EXPECT_TRUE(std::equal(xacc.begin() + 3, xacc.end(), s.xacc.begin() + 3));
    EXPECT_FALSE(std::equal(x.begin() + 3, x.end(), before.x.begin() + 3));
  }
}

// A volume tolerance between what the full and the reduced coefficient
// leave: the first attempt fails, the retry (which starts from the same
// coordinates, so from the same first sweep) passes, and gives the plain
// computation's numbers to the last bit, with one sweep or several.
TEST(QualitySmoothing, RetryMatchesThePlainComputation)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  ASSERT_EQ(qual_reconnect(r), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  const INT_ nb = g.nnodeb;
  for (const INT_ nsmth : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "nsmth " << nsmth);
    std::copy(before.x.begin(), before.x.end(), g.x);
    QualSmoothScratch s(g.nnode);
    molv3_vsmth(1, nb + 1, 5, 0, g.nelem, g.nnode, nsmth, 1.0, 0.5, g.iniel, s.w.data());
    std::vector<double> full = before.x, x = before.x, wacc(s.wacc.size()), xacc(s.xacc.size());
    qual_place_attempt(1, nb, g.nelem, g.nnode, nsmth, 1.0, g.iniel, s.w, full, wacc, xacc);
    qual_place_attempt(1, nb, g.nelem, g.nnode, nsmth, 0.4, g.iniel, s.w, x, wacc, xacc);
    const double r_full = qual_min_volume_ratio(1, g.nelem, g.iniel, full),
                 r_reduced = qual_min_volume_ratio(1, g.nelem, g.iniel, x);
    ASSERT_GT(r_reduced - r_full, 1e-6 * std::abs(r_reduced));
    const double tol = 0.5 * (r_full + r_reduced);
    INT_ msmth = 1, result = -1;
    ASSERT_EQ(molv3_smth(1, nb + 1, 5, 0, &msmth, 0, g.nelem, g.nnode, 1.0, tol, nsmth, &result, g.iniel,
                         s.w.data(), nullptr, g.x, s.wacc.data(), s.xsave.data(), s.xacc.data()),
              0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(msmth, 1);
    EXPECT_TRUE(std::equal(x.begin() + 3, x.end(), g.x + 3));
    EXPECT_TRUE(std::equal(wacc.begin() + 1, wacc.end(), s.wacc.begin() + 1));
    EXPECT_TRUE(std::equal(xacc.begin() + 3, xacc.end(), s.xacc.begin() + 3));
  }
}

TEST(QualitySmoothing, SwitchedOffMovesAndPrintsNothing)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 100), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  struct Case {
    double csmth;
    INT_ nsmth, msmth;
  };
  for (const Case c : {Case{0.0, 3, 1}, Case{0.5, 0, 1}, Case{0.5, 3, 0}}) {
    QualSmoothScratch s(g.nnode);
    fixtures::CapturedLines lines;
    molv3_vsmth(1, g.nnodeb + 1, 5, 2, g.nelem, g.nnode, c.nsmth, c.csmth, 0.5, g.iniel, s.w.data());
    if (c.msmth == 0)
      std::fill(s.w.begin(), s.w.end(), 1.0);
    INT_ msmth = c.msmth, result = 7;
    ASSERT_EQ(molv3_smth(1, g.nnodeb + 1, 5, 2, &msmth, 0, g.nelem, g.nnode, c.csmth,
                         quality_fixtures::quality_tol(), c.nsmth, &result, g.iniel, s.w.data(), nullptr, g.x,
                         s.wacc.data(), s.xsave.data(), s.xacc.data()),
              0);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(std::equal(before.x.begin(), before.x.end(), g.x));
    EXPECT_EQ(lines.messages().size(), c.msmth == 0 ? 1u : 0u); // the map line only when it is made
  }
}

namespace
{

// Scratch of the deletion operations.
struct QualDelScratch {
  std::vector<INT_> elem_map, node_map, index;
  INT_ *list = nullptr;
  INT_ list_size = 0, length = 0;
  explicit QualDelScratch(const MOLV3_GG_Struct &g)
      : elem_map(g.melem + 1), node_map(g.mnode + 1), index(g.mnode + 2)
  {
  }
  ~QualDelScratch() { ug_free(list); }
  QualDelScratch(const QualDelScratch &) = delete;
  QualDelScratch &operator=(const QualDelScratch &) = delete;
};

int qual_qdse(MOLV3_GG_Struct &g, QualDelScratch &s, INT_ mdse, INT_ mmsg, double cdfn_se)
{
  return molv3_qdse(g.ielem_start, 5, mdse, mmsg, 0, &g.nelem, &s.length, &s.list_size, &g.nnode, 1.5, 0.7,
                    cdfn_se, quality_fixtures::quality_tol(), g.nnodeb, nullptr, g.ieliel, &s.list, g.iniel,
                    s.elem_map.data(), s.node_map.data(), s.index.data(), g.df, nullptr, nullptr, g.x,
                    nullptr, g.trv, nullptr);
}

// Rows of elements as coordinate tuples, sorted (to compare a set of
// elements across renumbering).
std::vector<std::array<double, 12>> qual_rows(const MOLV3_GG_Struct &g, INT_ first, INT_ last)
{
  std::vector<std::array<double, 12>> rows;
  for (INT_ e = first; e <= last; ++e) {
    std::array<double, 12> t;
    for (int k = 0; k < 4; ++k)
      for (int d = 0; d < 3; ++d)
        t[3 * k + d] = g.x[3 * g.iniel[4 * e + k] + d];
    rows.push_back(t);
  }
  return rows;
}

} // namespace

TEST(QualitySmallEdges, ShortInteriorEdgesCollapseAndTheGridStaysValid)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  // Boundary nodes with a huge spacing: every edge between two of them is
  // short, and none may go.
  for (INT_ j = 1; j <= g.nnodeb; ++j)
    g.df[j] = 100.0;
  const QualitySnapshot before(g);
  QualDelScratch s(g);
  fixtures::CapturedLines lines;
  ASSERT_EQ(qual_qdse(g, s, 1, 2, 0.5), 0);
  EXPECT_LT(g.nnode, before.nnode);
  EXPECT_LT(g.nelem, before.nelem);
  qual_expect_valid(r, before);
  // The boundary is untouched: same nodes, same faces.
  EXPECT_TRUE(std::equal(before.inibf.begin(), before.inibf.end(), g.inibf));
  EXPECT_EQ(qual_count_prefix(lines, "ds/df > "), 2);
  EXPECT_TRUE(qual_has(
      lines, ug_sprintf("Remove Small Edges : Nodes, Elements   =%10i%10i", int(g.nnode), int(g.nelem))));
  // The node-to-element lists left behind describe the new grid.
  INT_ entries = 0;
  for (INT_ j = 1; j <= g.nnode; ++j)
    entries += s.index[j + 1] - s.index[j];
  EXPECT_EQ(entries, 4 * g.nelem);
}

TEST(QualitySmallEdges, SwitchedOffOrFrozenChangesNothing)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  {
    QualDelScratch s(g);
    fixtures::CapturedLines lines;
    ASSERT_EQ(qual_qdse(g, s, 0, 2, 0.5), 0);
    EXPECT_EQ(lines.messages().size(), 4u); // the spacing report, once
    EXPECT_EQ(qual_count_prefix(lines, "ds/df > "), 1);
    EXPECT_EQ(g.nnode, before.nnode);
    EXPECT_TRUE(std::equal(before.iniel.begin(), before.iniel.end(), g.iniel));
  }
  // The first half frozen: those elements keep their nodes where they
  // were, and shells that meet them are left.
  for (INT_ j = g.nnodeb + 1; j <= g.nnode; ++j)
    g.df[j] = 0.5;
  const INT_ start = g.nelem / 10;
  g.ielem_start = start;
  const auto frozen = qual_rows(g, 1, start - 1);
  QualDelScratch s(g);
  ASSERT_EQ(qual_qdse(g, s, 1, 0, 0.5), 0);
  EXPECT_LT(g.nnode, before.nnode);
  EXPECT_EQ(qual_rows(g, 1, start - 1), frozen);
  qual_expect_valid(r, before);
}

namespace
{

// A small grid in plain arrays whose open faces are boundary faces
// (oriented into the domain, entry -f in the element across).
struct QualSmallGrid {
  std::vector<double> x = {0, 0, 0};
  std::vector<INT_> iniel = {0, 0, 0, 0}, ieliel, inibf = {0, 0, 0}, irfibf = {0};
  INT_ nelem = 0, nbface = 0;
  void node(double a, double b, double c) { x.insert(x.end(), {a, b, c}); }
  void tet(INT_ a, INT_ b, INT_ c, INT_ d)
  {
    if (ru3_tet_vol(a, b, c, d, x.data()) < 0)
      std::swap(c, d);
    iniel.insert(iniel.end(), {a, b, c, d});
    ++nelem;
  }
  void close()
  {
    ieliel.assign(4 * (nelem + 1), 0);
    kernel_fixtures::build_neighbours(nelem, iniel.data(), ieliel.data());
    static constexpr int face[4][3] = {{3, 2, 1}, {2, 3, 0}, {1, 0, 3}, {0, 1, 2}};
    for (INT_ e = 1; e <= nelem; ++e)
      for (int k = 0; k < 4; ++k)
        if (ieliel[4 * e + k] == 0) {
          for (int i = 0; i < 3; ++i)
            inibf.push_back(iniel[4 * e + face[k][i]]);
          irfibf.push_back(0);
          ieliel[4 * e + k] = -++nbface;
        }
  }
  volume_oracle::Grid view()
  {
    volume_oracle::Grid v;
    v.nnode = static_cast<INT_>(x.size() / 3) - 1;
    v.x = x.data();
    v.ntet = nelem;
    v.tet = iniel.data();
    return v;
  }
};

// A flat roof (s1 = 1, s2 = 2 its ridge, a1 = 3, a2 = 4 its eaves) over two
// elements down to node 5: the roof element has two boundary faces.
QualSmallGrid qual_roof(double rise)
{
  QualSmallGrid g;
  g.node(0, 0, rise);
  g.node(1, 0, rise);
  g.node(0.5, 1, 0);
  g.node(0.5, -1, 0);
  g.node(0.5, 0, -1);
  g.tet(1, 2, 3, 4);
  g.tet(2, 3, 4, 5);
  g.tet(1, 3, 4, 5);
  g.close();
  return g;
}

} // namespace

TEST(QualityBoundarySlivers, FlatBoundaryElementsGoAndTheirFacesSwap)
{
  struct Case {
    const char *what;
    double rise, angdbs;
    int frozen_face; // 0 none, else 1 or 2: its ridge edge frozen
    bool goes;
  };
  const Case cases[] = {
      {"flat roof", 0.05, 160, 0, true},
      {"ridge frozen in the first face", 0.05, 160, 1, false},
      {"ridge frozen in the second face", 0.05, 160, 2, false},
      {"steep roof", 0.3, 160, 0, false},
      {"angle limit above the ridge angle", 0.05, 179, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QualSmallGrid g = qual_roof(c.rise);
    ASSERT_EQ(g.nbface, 6);
    const double v0 = volume_oracle::grid_volume(g.view());
    // The two roof faces: those of element 1.
    std::vector<INT_> roof;
    for (int k = 0; k < 4; ++k)
      if (g.ieliel[4 + k] < 0)
        roof.push_back(-g.ieliel[4 + k]);
    ASSERT_EQ(roof.size(), 2u);
    if (c.frozen_face) {
      const INT_ f = roof[c.frozen_face - 1];
      for (int k = 0; k < 3; ++k)
        if (g.inibf[3 * f + k] > 2) // the node off the ridge: the ridge is opposite it
          g.irfibf[f] = INT_{1} << k;
    }
    const std::vector<INT_> iniel0 = g.iniel;
    std::vector<INT_> map(g.nelem + 1);
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_qdbs(1, 5, 1, 2, 0, &g.nelem, 5, g.ieliel.data(), c.angdbs, 150, 140, g.inibf.data(),
                         g.iniel.data(), g.irfibf.data(), map.data(), nullptr, nullptr, g.x.data()),
              0);
    EXPECT_TRUE(qual_has(lines, ug_sprintf("Boundary-Slivers   : B-Slivers Deleted =%10i", c.goes ? 1 : 0)));
    if (!c.goes) {
      EXPECT_EQ(g.nelem, 3);
      EXPECT_EQ(g.iniel, iniel0);
      continue;
    }
    ASSERT_EQ(g.nelem, 2);
    volume_oracle::Surface s;
    s.nbface = g.nbface;
    s.inibf = g.inibf.data();
    EXPECT_EQ(volume_oracle::nonpositive_elements(g.view()), 0);
    EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel.data(), g.ieliel.data()), 0);
    EXPECT_TRUE(volume_oracle::match_faces(g.view(), &s).ok());
    const double v = volume_oracle::surface_volume(s, g.x.data());
    EXPECT_NEAR(volume_oracle::grid_volume(g.view()), v, 1e-12);
    EXPECT_LT(v, v0);
    for (const INT_ f : roof) {
      EXPECT_EQ(g.irfibf[f], 5);
      EXPECT_TRUE(g.inibf[3 * f + 1] <= 2); // the middle node is off the new shared edge a1-a2
    }
  }
}

TEST(QualityBoundarySlivers, ElementsWithThreeBoundaryFacesStay)
{
  // Two flat tetrahedra sharing face (1, 2, 3): each has three boundary
  // faces, and both have dihedral angles near 180 degrees.
  const std::vector<double> x = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, 0.3, 0.01, 0.5, 0.3, -0.01};
  const std::vector<INT_> iniel0 = {0, 0, 0, 0, 1, 2, 3, 4, 1, 3, 2, 5};
  std::vector<INT_> iniel = iniel0;
  std::vector<INT_> ieliel = {0, 0, 0, 0, -1, -2, -3, 2, -4, -5, -6, 1};
  std::vector<INT_> inibf(3 * 7, 0), irfibf(7, 0), map(3);
  INT_ nelem = 2;
  ASSERT_EQ(molv3_qdbs(1, 5, 1, 0, 0, &nelem, 5, ieliel.data(), 160, 150, 140, inibf.data(), iniel.data(),
                       irfibf.data(), map.data(), nullptr, nullptr, x.data()),
            0);
  EXPECT_EQ(nelem, 2);
  EXPECT_EQ(iniel, iniel0);
}

TEST(QualityFieldSlivers, SliversAreSplitWithOneNodeEach)
{
  for (const INT_ part : {0, 4}) {
    SCOPED_TRACE(part);
    HullRun r(quality_fixtures::quality_ball_surface(), "");
    ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
    MOLV3_GG_Struct &g = *r.gg;
    const QualitySnapshot before(g);
    auto slivers = [&](double A) {
      INT_ n = 0;
      for (INT_ e = 1; e <= g.nelem; ++e) {
        double c[6];
        ru3_tet_dh_ang_w(g.iniel[4 * e], g.iniel[4 * e + 1], g.iniel[4 * e + 2], g.iniel[4 * e + 3], c, g.x);
        n += *std::min_element(c, c + 6) < std::cos(A * M_PI / 180.0);
      }
      return n;
    };
    // No element frozen, or the first quarter.
    const INT_ start = part ? g.nelem / part : 1, slivers0 = slivers(165);
    ASSERT_GT(slivers0, 0);
    g.ielem_start = start;
    const auto frozen = qual_rows(g, 1, start - 1);
    INT_ nelem = g.nelem, nnode = g.nnode;
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_qdfs(165, quality_fixtures::quality_tol(), start, 5, 1, 0, 2, 0, &nelem, &nnode, &g, r.w),
              0);
    EXPECT_EQ(g.nelem, nelem);
    EXPECT_EQ(g.nnode, nnode);
    const INT_ added = nnode - before.nnode;
    EXPECT_GT(added, 0);
    EXPECT_LE(added, slivers0);
    EXPECT_TRUE(qual_has(lines, ug_sprintf("Field-Slivers      : New Nodes         =%10i", int(added))));
    EXPECT_LT(slivers(165), slivers0);
    EXPECT_EQ(qual_rows(g, 1, start - 1), frozen);
    qual_expect_valid(r, before);
    EXPECT_NEAR(volume_oracle::grid_volume(r.view()), volume_fixtures::enclosed_volume(r.s), 1e-9);
  }
}

namespace
{

// FNV-1a of the grid's elements and coordinates, byte for byte.
std::uint64_t qual_grid_hash(const MOLV3_GG_Struct &g)
{
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ b[i]) * 1099511628211ull;
  };
  add(g.iniel + 4, sizeof(INT_) * 4 * static_cast<std::size_t>(g.nelem));
  add(g.x + 3, sizeof(double) * 3 * static_cast<std::size_t>(g.nnode));
  return h;
}

} // namespace

// The flat elements' ways of field-sliver deletion: splits, collapses and
// sweeps again while flat elements fall (mode 1), apex nodes over frozen
// faces (mode 2, with flat meaning below 30 degrees: the ball's elements on
// its boundary are seldom flatter). Each leaves a valid grid of the same
// volume with the frozen elements as they were, and the very grid it has
// always left, to the bit (the options' cavities, searches and orders of
// work may be made faster, never different).
TEST(QualityFieldSlivers, FlatElementModesLeaveTheirGridsToTheBit)
{
  struct Case {
    INT_ mode, part, added;
    std::uint64_t hash;
  };
  for (const Case c : {Case{1, 0, 104, 0x29019849e1784782}, Case{1, 4, 109, 0x29f3f4de997cfc9a},
                       Case{2, 0, 20, 0x5469012c848f61e1}, Case{2, 4, 12, 0xaafd3f5abeb8e8a0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " part " << c.part);
    HullRun r(quality_fixtures::quality_ball_surface(), "");
    ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
    MOLV3_GG_Struct &g = *r.gg;
    const QualitySnapshot before(g);
    const INT_ start = c.part ? g.nelem / c.part : 1;
    g.ielem_start = start;
    const auto frozen = qual_rows(g, 1, start - 1);
    INT_ nelem = g.nelem, nnode = g.nnode;
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_qdfs(c.mode == 2 ? 150 : 165, quality_fixtures::quality_tol(), start, 5, 1, c.mode, 2, 0,
                         &nelem, &nnode, &g, r.w),
              0);
    EXPECT_EQ(g.nelem, nelem);
    EXPECT_EQ(g.nnode, nnode);
    EXPECT_EQ(nnode - before.nnode, c.added);
    if (c.mode == 2) {
      EXPECT_TRUE(qual_has(lines, ug_sprintf("Field-Slivers      : Apex Nodes        =%10i", int(c.added))));
    }
    EXPECT_EQ(qual_rows(g, 1, start - 1), frozen);
    qual_expect_valid(r, before);
    EXPECT_NEAR(volume_oracle::grid_volume(r.view()), volume_fixtures::enclosed_volume(r.s), 1e-9);
    EXPECT_EQ(qual_grid_hash(g), c.hash) << std::hex << qual_grid_hash(g);
  }
}

namespace
{

// Largest dihedral angle of each element, in degrees.
std::vector<double> qual_element_angles(const MOLV3_GG_Struct &g)
{
  std::vector<double> a(g.nelem + 1, 0.0);
  for (INT_ e = 1; e <= g.nelem; ++e) {
    double c[6];
    ru3_tet_dh_ang_w(g.iniel[4 * e], g.iniel[4 * e + 1], g.iniel[4 * e + 2], g.iniel[4 * e + 3], c, g.x);
    a[e] = std::acos(*std::min_element(c, c + 6)) * 180.0 / M_PI;
  }
  return a;
}

} // namespace

TEST(QualityRegenMarking, PoorElementsAndTheirLevels)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  INT_ list_size = 0, length = 0, *list = nullptr;
  std::vector<INT_> index(g.nnode + 2), node_flag(g.nnode + 1), flag(g.nelem + 1);
  ASSERT_EQ(ru3_ielin(1, g.nelem, &list_size, g.nnode, &length, g.iniel, nullptr, &list, index.data()), 0);
  ug_unique_ptr<INT_> list_owner(list);
  const std::vector<double> angle = qual_element_angles(g);
  std::vector<double> sorted(angle.begin() + 1, angle.end());
  std::sort(sorted.rbegin(), sorted.rend());
  ASSERT_LT(sorted[1], sorted[0]);
  const INT_ worst = std::max_element(angle.begin() + 1, angle.end()) - angle.begin();
  const double between = 0.5 * (sorted[0] + sorted[1]);
  auto mark = [&](INT_ n, double A) {
    return molv3_qmrgen(1, 2, 0, g.nelem, g.nnode, n, g.ieliel, list, A, g.iniel, index.data(),
                        node_flag.data(), flag.data(), g.df, nullptr, g.x);
  };
  {
    // Nothing above the angle: -1, no flag, no line.
    fixtures::CapturedLines lines;
    EXPECT_EQ(mark(1, sorted[0] + 0.001), -1);
    EXPECT_TRUE(std::all_of(flag.begin() + 1, flag.end(), [](INT_ f) { return f == 0; }));
    EXPECT_TRUE(lines.messages().empty());
  }
  {
    // One poor element without poor neighbours: dropped at level 0.
    fixtures::CapturedLines lines;
    EXPECT_EQ(mark(0, between), 0);
    EXPECT_TRUE(std::all_of(flag.begin() + 1, flag.end(), [](INT_ f) { return f == 0; }));
    const std::vector<std::string> one = {
        ug_sprintf("Low-Qual Elem. Flag: Level, Elements   =%10i%10i", 1, 0)};
    EXPECT_EQ(lines.messages(), one);
  }
  {
    // Grown by one level it stays, its face neighbours at level 2.
    fixtures::CapturedLines lines;
    EXPECT_EQ(mark(1, between), 0);
    EXPECT_EQ(flag[worst], 1);
    INT_ nb = 0;
    for (int k = 0; k < 4; ++k)
      if (g.ieliel[4 * worst + k] > 0) {
        EXPECT_EQ(flag[g.ieliel[4 * worst + k]], 2);
        ++nb;
      }
    EXPECT_EQ(std::count(flag.begin() + 1, flag.end(), 1), 1);
    EXPECT_GE(std::count(flag.begin() + 1, flag.end(), 2), nb);
    ASSERT_EQ(lines.messages().size(), 2u);
    EXPECT_EQ(lines.messages()[0], ug_sprintf("Low-Qual Elem. Flag: Level, Elements   =%10i%10i", 1, 1));
  }
  {
    // More levels reach further: the region only grows.
    fixtures::CapturedLines lines;
    EXPECT_EQ(mark(2, between), 0);
    EXPECT_GT(std::count(flag.begin() + 1, flag.end(), 3), 0);
  }
  {
    // Elements ahead of the start index are never flagged, however far the
    // growth reaches.
    fixtures::CapturedLines lines;
    const INT_ start = g.nelem / 2;
    EXPECT_EQ(molv3_qmrgen(start, 0, 0, g.nelem, g.nnode, 4, g.ieliel, list, 120.0, g.iniel, index.data(),
                           node_flag.data(), flag.data(), g.df, nullptr, g.x),
              0);
    EXPECT_TRUE(std::all_of(flag.begin() + 1, flag.begin() + start, [](INT_ f) { return f == 0; }));
    EXPECT_GT(std::count_if(flag.begin() + start, flag.end(), [](INT_ f) { return f > 1; }), 0);
  }
}

namespace
{

// The quality phase on r's grid with the given option words.
struct QualRun {
  UG_Param_Struct *param = nullptr;
  MOLV3_Work_Struct *work = nullptr;
  int status = -1;
  QualRun(HullRun &r, const std::string &words, INT_ mmsg)
  {
    INT_ argc = 0;
    char **argv = nullptr;
    if (ug_add_list_arg(words.c_str(), &argc, &argv) == 0 && molv3_setup_param(0, argc, argv, &param) == 0)
      status = molv3_qual(mmsg, r.gg, &work, param);
    ug_free_argv(argv);
  }
  ~QualRun()
  {
    molv3_free_work(1, work);
    ug_free_param(param);
  }
  QualRun(const QualRun &) = delete;
  QualRun &operator=(const QualRun &) = delete;
};

} // namespace

TEST(QualityPhase, DefaultsImproveTheWorstAnglesAndKeepTheGrid)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  const QualitySnapshot before(*r.gg);
  const auto q0 = volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x);
  fixtures::CapturedLines lines;
  QualRun run(r, "", 2);
  ASSERT_EQ(run.status, 0);
  ASSERT_NE(run.work, nullptr);
  qual_expect_valid(r, before);
  const auto q1 = volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x);
  EXPECT_LT(q1.dihedral_max, q0.dihedral_max);
  EXPECT_GT(q1.dihedral_min, q0.dihedral_min);
  EXPECT_GT(q1.ratio_mean, q0.ratio_mean);
  // Fewer elements in the bins above 160 degrees.
  const auto high = [](const volume_oracle::Quality &q) {
    return q.dihedral_histogram[16] + q.dihedral_histogram[17];
  };
  EXPECT_LT(high(q1), high(q0));
  EXPECT_EQ(qual_count_prefix(lines, "Quality            : Nodes, Elements   ="), 2);
  EXPECT_GE(qual_count_prefix(lines, "Smoothing Map      : "), 1);
}

TEST(QualityPhase, SliverDeletionAndTheBestGridCheckpoint)
{
  // The lowest quality limit: the grid stays "poor" to the end, so the last
  // pass deletes slivers; field slivers add nodes, the next cycle runs in
  // save mode and the phase ends with the best grid it saw.
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  const QualitySnapshot before(*r.gg);
  fixtures::CapturedLines lines;
  QualRun run(r, "angqmax=90 angqual=179.9 nsmth=0", 2);
  ASSERT_EQ(run.status, 0);
  qual_expect_valid(r, before);
  EXPECT_EQ(qual_count_prefix(lines, "Boundary-Slivers   : B-Slivers Deleted ="), 1);
  ASSERT_EQ(qual_count_prefix(lines, "Field-Slivers      : New Nodes         ="), 1);
  EXPECT_GT(r.gg->nnode, before.nnode);
  ASSERT_GE(qual_count_prefix(lines, "Saving             : Nodes, Elements   ="), 1);
  double best = 180;
  for (const auto &l : lines.messages())
    if (l.rfind("Checking Quality   : Max Dihedral Angle=", 0) == 0)
      best = std::min(best, std::stod(l.substr(l.find('=') + 1)));
  EXPECT_LE(volume_oracle::tet_quality(r.gg->nelem, r.gg->iniel, r.gg->x).dihedral_max,
            best + 1e-3); // the line rounds to 6 digits
}

TEST(QualityPhase, SettingsThatShortenThePhase)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 200), 0);
  const QualitySnapshot before(*r.gg);
  {
    fixtures::CapturedLines lines;
    QualRun run(r, "nqual=0", 2);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.work, nullptr);
    EXPECT_TRUE(lines.messages().empty());
    EXPECT_TRUE(std::equal(before.iniel.begin(), before.iniel.end(), r.gg->iniel));
  }
  {
    // A quality limit the first cycle meets: one pass, no sliver deletion.
    fixtures::CapturedLines lines;
    QualRun run(r, "angqmax=179.9", 2);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qual_count_prefix(lines, "Smoothing Map      : "), 1);
    EXPECT_EQ(qual_count_prefix(lines, "Boundary-Slivers   : "), 0);
    EXPECT_EQ(qual_count_prefix(lines, "Field-Slivers      : "), 0);
    qual_expect_valid(r, before);
  }
}

TEST(QualityPhase, FinalCheckFailureStopsUnlessReportedOnly)
{
  // An inverted element ahead of the start index (never touched by the
  // phase): the closing check fails.
  for (const INT_ mchkvol : {1, 2}) {
    SCOPED_TRACE(mchkvol);
    HullRun r(quality_fixtures::quality_ball_surface(), "");
    ASSERT_EQ(quality_fixtures::sliver_ball(r, 100), 0);
    r.gg->ielem_start = 2;
    std::swap(r.gg->iniel[4], r.gg->iniel[5]);
    fixtures::CapturedLines lines;
    QualRun run(r, ug_sprintf("mchkvol=%i", int(mchkvol)), 0);
    if (mchkvol == 1) {
      EXPECT_GT(run.status, 0);
      EXPECT_FALSE(lines.errors().empty());
    } else
      EXPECT_EQ(run.status, 0);
  }
}

TEST(QualityPhase, InterfaceFacesKeepTheElementsAwayFromThem)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  for (INT_ f = 1; f <= g.nbface; ++f) {
    double z = 0;
    for (int k = 0; k < 3; ++k)
      z += g.x[3 * g.inibf[3 * f + k] + 2] / 3.0;
    g.ibcibf[f] = z > 0.6 ? 990 : 1;
  }
  const QualitySnapshot before(g);
  // The elements away from the interface: those the layer marking leaves.
  INT_ list_size = 0, *list = nullptr, *index = nullptr, *mark = nullptr;
  ASSERT_EQ(ru3_msd_elem(1, 990, g.nbface, g.nelem, 2, g.nnode, &list_size, g.inibf, g.iniel, g.ibcibf, &list,
                         &index, &mark),
            0);
  ug_unique_ptr<INT_> mark_owner(mark);
  ug_free(list);
  ug_free(index);
  std::vector<std::array<double, 12>> away;
  for (INT_ e = 1; e <= g.nelem; ++e)
    if (mark[e] == 0)
      away.push_back(qual_rows(g, e, e)[0]);
  ASSERT_GT(away.size(), 0u);
  ASSERT_LT(away.size(), static_cast<std::size_t>(g.nelem));
  QualRun run(r, "", 0);
  ASSERT_EQ(run.status, 0);
  ASSERT_GT(g.ielem_start, 1);
  // Every one of them is still there, unchanged, ahead of the start index.
  auto frozen = qual_rows(g, 1, g.ielem_start - 1);
  std::sort(frozen.begin(), frozen.end());
  for (const auto &row : away)
    EXPECT_TRUE(std::binary_search(frozen.begin(), frozen.end(), row));
  qual_expect_valid(r, before);
}

TEST(QualityPhase, CheckpointRestoresTheBestGrid)
{
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 100), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot best(g);
  std::vector<INT_> ieliel(4 * (g.melem + 1)), iniel(4 * (g.melem + 1)), inibf(3 * (g.nbface + 1)),
      irfibf(g.nbface + 1);
  std::vector<double> df(g.mnode + 1), x(3 * (g.mnode + 1));
  INT_ ne = 0, nn = 0;
  double angle = 0, angle_best = 0;
  molv3_qcheck(1, 0, 0, g.nbface, g.nelem, g.nnode, &ne, &nn, g.ieliel, g.inibf, g.iniel, g.irfibf,
               ieliel.data(), inibf.data(), iniel.data(), irfibf.data(), &angle, &angle_best, g.df, nullptr,
               g.x, df.data(), nullptr, x.data());
  EXPECT_EQ(ne, g.nelem);
  EXPECT_EQ(angle_best, angle);
  EXPECT_GT(angle, 90.0);
  // A worse grid (a sliver made flatter by moving a node toward a face) is
  // not saved; restoring brings back the saved grid and its counts.
  const std::vector<double> angles = qual_element_angles(g);
  const INT_ worst = std::max_element(angles.begin() + 1, angles.end()) - angles.begin();
  INT_ node = 0;
  for (int k = 0; k < 4 && !node; ++k)
    if (g.iniel[4 * worst + k] > g.nnodeb)
      node = g.iniel[4 * worst + k];
  ASSERT_GT(node, 0);
  const std::vector<double> c = qual_element_angles(g);
  (void)c;
  g.nelem -= 1; // a changed count comes back too
  for (int d = 0; d < 3; ++d)
    g.x[3 * node + d] =
        0.5 * (g.x[3 * node + d] + g.x[3 * g.iniel[4 * worst + (g.iniel[4 * worst] == node)] + d]);
  double now = 0;
  const double kept = angle_best;
  g.nelem += 1;
  molv3_qcheck(1, 0, 0, g.nbface, g.nelem, g.nnode, &ne, &nn, g.ieliel, g.inibf, g.iniel, g.irfibf,
               ieliel.data(), inibf.data(), iniel.data(), irfibf.data(), &now, &angle_best, g.df, nullptr,
               g.x, df.data(), nullptr, x.data());
  ASSERT_GT(now, kept);
  EXPECT_EQ(angle_best, kept);
  g.nelem = 7;
  INT_ nelem = g.nelem, nnode = g.nnode;
  molv3_qcheck(1, 0, 0, g.nbface, ne, nn, &nelem, &nnode, ieliel.data(), inibf.data(), iniel.data(),
               irfibf.data(), g.ieliel, g.inibf, g.iniel, g.irfibf, &angle_best, &now, df.data(), nullptr,
               x.data(), g.df, nullptr, g.x);
  g.nelem = nelem;
  EXPECT_EQ(nelem, best.nelem);
  EXPECT_EQ(nnode, best.nnode);
  EXPECT_TRUE(std::equal(best.x.begin(), best.x.end(), g.x));
  EXPECT_TRUE(std::equal(best.iniel.begin(), best.iniel.end(), g.iniel));
}

TEST(QualityFlatNodes, RelocationRaisesTheSmallestAngles)
{
  // The random points of the sliver ball leave many flat elements. Their
  // interior nodes move so that the smallest angle of the active grid grows
  // while its largest does not, boundary nodes and the frozen part (the
  // first quarter) stay, and no node moves when nothing is flat.
  for (const INT_ part : {0, 4}) {
    SCOPED_TRACE(part);
    HullRun r(quality_fixtures::quality_ball_surface(), "");
    ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
    MOLV3_GG_Struct &g = *r.gg;
    const INT_ start = part ? g.nelem / part : 1;
    const QualitySnapshot before(g);
    const auto frozen = qual_rows(g, 1, start - 1);
    std::vector<bool> frozen_node(g.nnode + 1, false);
    for (INT_ e = 1; e < start; ++e)
      for (int k = 0; k < 4; ++k)
        frozen_node[g.iniel[4 * e + k]] = true;
    const auto q0 = volume_oracle::tet_quality(g.nelem, g.iniel, g.x);
    ASSERT_LT(q0.dihedral_min, 15.0);
    const INT_ moves =
        molv3_qflat(start, g.nnodeb, g.nelem, g.nnode, g.iniel, g.x, quality_fixtures::quality_tol(), 165, 3);
    EXPECT_GT(moves, 0);
    qual_expect_valid(r, before);
    EXPECT_EQ(qual_rows(g, 1, start - 1), frozen);
    qual_expect_kept(g, before, [&](INT_ j) { return frozen_node[j]; });
    const auto q1 = volume_oracle::tet_quality(g.nelem, g.iniel, g.x);
    EXPECT_LE(q1.dihedral_max, q0.dihedral_max);
    if (part == 0) {
      EXPECT_GT(q1.dihedral_min, q0.dihedral_min);
    }
    // A bound no element is below: nothing to move.
    EXPECT_EQ(molv3_qflat(start, g.nnodeb, g.nelem, g.nnode, g.iniel, g.x, quality_fixtures::quality_tol(),
                          179.9, 3),
              0);
  }
}

TEST(QualityRoundNodes, RelocationRaisesTheRadiusRatios)
{
  // The nodes of the sliver ball chosen (every other interior node) move
  // where the radius ratios of their elements are larger: the active grid's
  // mean rises, no element's smallest angle falls below 15 degrees or its
  // own, none's largest grows past 165 or its own, and the nodes not chosen,
  // the boundary and the frozen part (the first quarter) stay.
  for (const INT_ part : {0, 4}) {
    SCOPED_TRACE(part);
    HullRun r(quality_fixtures::quality_ball_surface(), "");
    ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
    MOLV3_GG_Struct &g = *r.gg;
    const INT_ start = part ? g.nelem / part : 1;
    const QualitySnapshot before(g);
    const auto frozen = qual_rows(g, 1, start - 1);
    std::vector<char> want(g.nnode + 1, 0);
    for (INT_ j = g.nnodeb + 1; j <= g.nnode; j += 2)
      want[j] = 1;
    auto per_element = [&g] {
      std::vector<volume_oracle::Quality> q;
      for (INT_ e = 1; e <= g.nelem; ++e)
        q.push_back(volume_oracle::tet_quality(1, g.iniel + 4 * (e - 1), g.x));
      return q;
    };
    const auto q0 = per_element();
    const double mean0 =
        volume_oracle::tet_quality(g.nelem - start + 1, g.iniel + 4 * (start - 1), g.x).ratio_mean;
    const INT_ moves = molv3_qround(start, g.nnodeb, g.nelem, g.nnode, g.iniel, g.x,
                                    quality_fixtures::quality_tol(), 165, 15, want.data(), 3);
    EXPECT_GT(moves, 0);
    qual_expect_valid(r, before);
    EXPECT_EQ(qual_rows(g, 1, start - 1), frozen);
    qual_expect_kept(g, before, [&](INT_ j) { return !want[j] || j <= g.nnodeb; });
    const auto q1 = per_element();
    for (std::size_t i = 0; i < q0.size(); ++i) {
      EXPECT_GE(q1[i].dihedral_min, std::min(q0[i].dihedral_min, 15.0) - 1e-9) << i + 1;
      EXPECT_LE(q1[i].dihedral_max, std::max(q0[i].dihedral_max, 165.0) + 1e-9) << i + 1;
    }
    const double mean1 =
        volume_oracle::tet_quality(g.nelem - start + 1, g.iniel + 4 * (start - 1), g.x).ratio_mean;
    EXPECT_GT(mean1, mean0);
    // No node chosen: nothing moves.
    std::fill(want.begin(), want.end(), 0);
    EXPECT_EQ(molv3_qround(start, g.nnodeb, g.nelem, g.nnode, g.iniel, g.x, quality_fixtures::quality_tol(),
                           165, 15, want.data(), 3),
              0);
  }
}

TEST(QualityFlatNodes, RelocationNearANodeMovesOnlyThere)
{
  // Over every active element and every node, the relocation near a node
  // is the whole relocation to the last bit; over part of the grid, only
  // the nodes allowed move and the elements away from them stay.
  HullRun whole_run(quality_fixtures::quality_ball_surface(), ""),
      near_run(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(whole_run, 300), 0);
  ASSERT_EQ(quality_fixtures::sliver_ball(near_run, 300), 0);
  MOLV3_GG_Struct &a = *whole_run.gg, &b = *near_run.gg;
  ASSERT_TRUE(std::equal(a.x + 3, a.x + 3 * (a.nnode + 1), b.x + 3));
  std::vector<INT_> all;
  for (INT_ e = 1; e <= b.nelem; ++e)
    all.push_back(e);
  const double tol = quality_fixtures::quality_tol();
  const INT_ moves = molv3_qflat(1, a.nnodeb, a.nelem, a.nnode, a.iniel, a.x, tol, 165, 3);
  ASSERT_GT(moves, 0);
  EXPECT_EQ(molv3_qflat_near(1, b.nnodeb, b.nelem, b.nnode, b.iniel, b.x, tol, 165, 3, all, nullptr), moves);
  EXPECT_TRUE(std::equal(a.x + 3, a.x + 3 * (a.nnode + 1), b.x + 3));

  // The nodes of one flat element with an interior node may move, over
  // the elements around them.
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  INT_ flat = 0;
  for (INT_ e = 1; e <= g.nelem && !flat; ++e) {
    const auto q = volume_oracle::tet_quality(1, g.iniel + 4 * (e - 1), g.x);
    if (q.dihedral_min < 15.0 &&
        std::max({g.iniel[4 * e], g.iniel[4 * e + 1], g.iniel[4 * e + 2], g.iniel[4 * e + 3]}) > g.nnodeb)
      flat = e;
  }
  ASSERT_GT(flat, 0);
  std::vector<char> movable(g.nnode + 1, 0);
  for (int k = 0; k < 4; ++k)
    movable[g.iniel[4 * flat + k]] = 1;
  std::vector<INT_> near;
  for (INT_ e = 1; e <= g.nelem; ++e)
    for (int k = 0; k < 4; ++k)
      if (movable[g.iniel[4 * e + k]]) {
        near.push_back(e);
        break;
      }
  const double low0 = volume_oracle::tet_quality(1, g.iniel + 4 * (flat - 1), g.x).dihedral_min;
  EXPECT_GT(molv3_qflat_near(1, g.nnodeb, g.nelem, g.nnode, g.iniel, g.x, tol, 165, 3, near, movable.data()),
            0);
  qual_expect_kept(g, before, [&](INT_ j) { return !movable[j]; });
  EXPECT_GT(volume_oracle::tet_quality(1, g.iniel + 4 * (flat - 1), g.x).dihedral_min, low0);
  qual_expect_valid(r, before);
}

TEST(QualityEdgeSplits, AnInteriorEdgeSplitsAndABoundaryEdgeStays)
{
  // An edge from an interior node splits where asked: every element around
  // it becomes two, and the grid stays valid with its volume. An edge on
  // the boundary (its elements do not close around it) and an edge of a
  // frozen element stay as they are.
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  const QualitySnapshot before(g);
  const double tol = quality_fixtures::quality_tol();
  INT_ e = 0, a = 0, b = 0, eb = 0, ba = 0, bb = 0;
  for (INT_ m = 1; m <= g.nelem; ++m)
    for (int k = 0; k < 4; ++k) {
      const INT_ f = g.ieliel[4 * m + k];
      const INT_ *n = g.iniel + 4 * m;
      if (f < 0 && !eb) {
        eb = m;
        ba = n[(k + 1) % 4];
        bb = n[(k + 2) % 4];
      }
      if (!e && n[k] > g.nnodeb) {
        e = m;
        a = n[k];
        b = n[(k + 1) % 4];
      }
    }
  ASSERT_GT(e, 0);
  ASSERT_GT(eb, 0);
  INT_ shell = 0;
  for (INT_ m = 1; m <= g.nelem; ++m) {
    const INT_ *n = g.iniel + 4 * m;
    shell += std::count(n, n + 4, a) && std::count(n, n + 4, b);
  }
  INT_ nelem = g.nelem, nnode = g.nnode;
  bool done = true;
  ASSERT_EQ(molv3_qsplit(eb, ba, bb, 0.5, tol, 1, 0, 0, &nelem, &nnode, &g, r.w, &done), 0);
  EXPECT_FALSE(done);
  ASSERT_EQ(molv3_qsplit(e, a, b, 0.5, tol, e + 1, 0, 0, &nelem, &nnode, &g, r.w, &done), 0);
  EXPECT_FALSE(done);
  EXPECT_EQ(nelem, before.nelem);
  EXPECT_EQ(nnode, before.nnode);
  ASSERT_EQ(molv3_qsplit(e, a, b, 0.25, tol, 1, 0, 0, &nelem, &nnode, &g, r.w, &done), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(g.nelem, nelem);
  EXPECT_EQ(g.nnode, nnode);
  EXPECT_EQ(nnode, before.nnode + 1);
  EXPECT_EQ(nelem, before.nelem + shell);
  for (int d = 0; d < 3; ++d)
    EXPECT_DOUBLE_EQ(g.x[3 * nnode + d], g.x[3 * a + d] + 0.25 * (g.x[3 * b + d] - g.x[3 * a + d]));
  qual_expect_valid(r, before);
}

namespace
{

// The closing step's settings over a fixture's grid and work record (the
// defaults of the phase, Euclidean, smoothing on).
molv3_qual_detail::QualRun qual_close_run(HullRun &r)
{
  molv3_qual_detail::QualRun run;
  run.gg = r.gg;
  run.w = r.w;
  run.mdfs = 1, run.mrecqm = 2, run.msmth = 1, run.nsmth = 3;
  run.tol = quality_fixtures::quality_tol(), run.angqual = 120, run.angdfs = 165;
  return run;
}

// The grid's counts and arrays as the snapshot holds them, array for array.
void qual_expect_same(const MOLV3_GG_Struct &g, const QualitySnapshot &s)
{
  const QualitySnapshot now(g);
  EXPECT_EQ(now.nelem, s.nelem);
  EXPECT_EQ(now.nnode, s.nnode);
  EXPECT_TRUE(now.iniel == s.iniel);
  EXPECT_TRUE(now.ieliel == s.ieliel);
  EXPECT_TRUE(now.inibf == s.inibf);
  EXPECT_TRUE(now.irfibf == s.irfibf);
  EXPECT_TRUE(now.x == s.x);
}

} // namespace

TEST(QualityClosingStep, EverySplitTrialGivesBackTheGrid)
{
  // Each trial splits an edge of a flat element, moves the nodes near the
  // new one and puts back what it changed, whether it is allowed or
  // refused: the grid is then the one before it, array for array. As in
  // the closing step, the nodes of flat elements are relocated first; then
  // trials on the worst flat elements left, at the middle of an edge and
  // near its end (which leaves thin elements a trial refuses), until
  // refused and allowed ones have both come.
  HullRun r(quality_fixtures::quality_ball_surface(), "");
  ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
  MOLV3_GG_Struct &g = *r.gg;
  molv3_qual_detail::QualRun run = qual_close_run(r);
  run.relocate_flat();
  molv3_qual_detail::QualSplitFlat splits(run);
  std::vector<std::array<INT_, 4>> seen;
  INT_ refused = 0, allowed_count = 0;
  for (int element = 0; element < 10 && (refused == 0 || allowed_count == 0); ++element) {
    const molv3_qual_detail::QualFlatState flat =
        molv3_qual_detail::qual_flat_state(1, g.nelem, g.nnodeb, g.iniel, g.x, run.angdfs, nullptr, seen);
    ASSERT_GT(flat.worst, 0);
    const INT_ e = flat.worst;
    std::array<INT_, 4> nodes = {g.iniel[4 * e], g.iniel[4 * e + 1], g.iniel[4 * e + 2], g.iniel[4 * e + 3]};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        if (i == j || nodes[i] <= g.nnodeb || (refused > 0 && allowed_count > 0))
          continue;
        for (const double t : {0.5, 0.05}) {
          SCOPED_TRACE(ug_sprintf("element %d, edge %d-%d at %g", int(e), int(nodes[i]), int(nodes[j]), t));
          const QualitySnapshot before(g);
          double shortfall = 0;
          bool allowed = true;
          ASSERT_EQ(splits.trial(e, nodes[i], nodes[j], t, flat.shortfall, shortfall, allowed), 0);
          qual_expect_same(g, before);
          (allowed ? allowed_count : refused) += 1;
        }
      }
    std::sort(nodes.begin(), nodes.end());
    seen.push_back(nodes);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(allowed_count, 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
}

TEST(QualityClosingStep, ARefusedSplitsWayLeavesTheGridItStartedFrom)
{
  // The splits' way starts from the grid before the apex rounds and is
  // kept only when it beats the grid they left. Here that grid is the
  // relocation's; measured against it the way is taken and kept (it splits
  // and adds nodes), measured against a grid whose flat elements lack
  // nothing it is taken the same way and refused: the grid is then the
  // relocation's again, array for array.
  for (const bool beatable : {true, false}) {
    SCOPED_TRACE(beatable ? "against the relocation's grid" : "against a grid without shortfall");
    HullRun r(quality_fixtures::quality_ball_surface(), "");
    ASSERT_EQ(quality_fixtures::sliver_ball(r, 300), 0);
    MOLV3_GG_Struct &g = *r.gg;
    molv3_qual_detail::QualRun run = qual_close_run(r);
    molv3_qual_detail::QualGridCopy before_apex;
    before_apex.save(g);
    run.relocate_flat();
    const QualitySnapshot relocated(g);
    molv3_qual_detail::QualFlatState apex_only =
        molv3_qual_detail::qual_flat_state(1, g.nelem, g.nnodeb, g.iniel, g.x, run.angdfs, nullptr, {});
    ASSERT_GT(apex_only.shortfall, 0.0);
    if (!beatable)
      apex_only.shortfall = 0.0;
    bool kept = !beatable;
    ASSERT_EQ(molv3_qual_detail::qual_close_splits_way(run, before_apex, apex_only, &kept), 0);
    EXPECT_EQ(kept, beatable);
    if (beatable) {
      EXPECT_GT(g.nnode, relocated.nnode);
    } else {
      qual_expect_same(g, relocated);
    }
    EXPECT_EQ(volume_oracle::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
    EXPECT_EQ(volume_oracle::nonpositive_elements(r.view()), 0);
  }
}
