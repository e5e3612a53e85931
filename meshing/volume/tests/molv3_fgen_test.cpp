// The field-point phase on boundary-conforming initial grids (the boundary
// nodes triangulated in their hull, the exterior removed): the grids it makes
// are valid, keep their boundary and volume, and reach the requested spacing;
// its pass rules as its report lines show them.
#include "molv3_initial_fixtures.h"
#include "molv3_internal.h"
#include "otb.h"
#include "ru3.h"
#include "tet_grid_fixtures.h"
#include "ug_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// An initial grid of a closed surface, ready for the field phase.
struct FgenGrid {
  initial_fixtures::HullRun r;
  MOLV3_Work_Struct *fw = nullptr;
  bool ready = false;
  std::vector<double> x0; // coordinates of the initial grid

  FgenGrid(const volume_fixtures::Surface &s, const std::string &words) : r(s, words)
  {
    if (r.status != 0 || r.triangulate() != 0 || r.find_faces() != 0)
      return;
    MOLV3_GG_Struct &g = *r.gg;
    std::vector<INT_> extra(1, 0), emb(1, 0);
    if (molv3_dxel(1e-6, 1e-6, 0, 0, 0, g.nbface, 0, &g.nelem, &g.nnode, g.nnodeb, 0, r.ibfel.data(),
                   g.ieliel, g.ierribf, nullptr, extra.data(), g.iniel, emb.data(), g.x) != 0)
      return;
    // The record's box of the boundary nodes.
    for (int k = 0; k < 3; ++k) {
      g.xbox_min[k] = g.xbox_max[k] = g.x[3 + k];
      for (INT_ n = 1; n <= g.nnodeb; ++n) {
        g.xbox_min[k] = std::min(g.xbox_min[k], g.x[3 * n + k]);
        g.xbox_max[k] = std::max(g.xbox_max[k], g.x[3 * n + k]);
      }
    }
    molv3_free_work(1, r.w);
    r.w = nullptr;
    x0.assign(g.x, g.x + 3 * (g.nnode + 1));
    ready = true;
  }
  ~FgenGrid() { molv3_free_work(1, fw); }
  FgenGrid(const FgenGrid &) = delete;
  FgenGrid &operator=(const FgenGrid &) = delete;

  int run(INT_ mmsg = 0)
  {
    const int rc = molv3_fgen(mmsg, r.gg, &fw, r.param);
    molv3_free_work(1, fw);
    fw = nullptr;
    return rc;
  }

  // Mean length of the edges with an interior node.
  double mean_interior_edge() const
  {
    const MOLV3_GG_Struct &g = *r.gg;
    std::set<std::pair<INT_, INT_>> edges;
    for (INT_ e = 1; e <= g.nelem; ++e)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          INT_ a = g.iniel[4 * e + i], b = g.iniel[4 * e + j];
          if (a > b)
            std::swap(a, b);
          if (b > g.nnodeb)
            edges.insert({a, b});
        }
    double sum = 0.0;
    for (const auto &[a, b] : edges)
      sum += std::hypot(g.x[3 * a] - g.x[3 * b], g.x[3 * a + 1] - g.x[3 * b + 1],
                        g.x[3 * a + 2] - g.x[3 * b + 2]);
    return edges.empty() ? 0.0 : sum / edges.size();
  }
};

// The oracle's verdict on the grid of a run.
void fgen_expect_valid(const FgenGrid &f, const volume_fixtures::Surface &s)
{
  const volume_oracle::Grid v = f.r.view();
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  const volume_oracle::Surface os = f.r.surface();
  EXPECT_TRUE(volume_oracle::match_faces(v, &os).ok());
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  EXPECT_EQ(volume_oracle::duplicate_nodes(v), 0);
  EXPECT_EQ(volume_oracle::neighbour_faults(f.r.gg->nelem, f.r.gg->iniel, f.r.gg->ieliel), 0);
  const double vol = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), vol, 1e-9 * vol);
  // The nodes of the initial grid are where they were.
  for (INT_ n = 1; 3 * n + 2 < static_cast<INT_>(f.x0.size()); ++n)
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(f.r.gg->x[3 * n + k], f.x0[3 * n + k]) << n;
}

bool fgen_has(const fixtures::CapturedLines &lines, const std::string &text)
{
  for (const auto &l : lines.messages())
    if (l == text)
      return true;
  return false;
}

INT_ fgen_count(const fixtures::CapturedLines &lines, const std::string &prefix)
{
  INT_ n = 0;
  for (const auto &l : lines.messages())
    n += l.rfind(prefix, 0) == 0;
  return n;
}

} // namespace

namespace
{

// The unit ball with its normals into the ball.
volume_fixtures::Surface fgen_ball(int level)
{
  volume_fixtures::Surface s = volume_fixtures::icosphere(level);
  s.flip();
  return s;
}

} // namespace

TEST(FieldPoints, BallIsFilledToItsSpacingByEveryPlacement)
{
  const volume_fixtures::Surface s = fgen_ball(3);
  for (const char *mpp : {"mpp=1", "mpp=2", "mpp=3"}) {
    SCOPED_TRACE(mpp);
    FgenGrid f(s, std::string(mpp) + " nqual=0");
    ASSERT_TRUE(f.ready);
    ASSERT_EQ(f.run(), 0);
    fgen_expect_valid(f, s);
    double h = 0.0;
    for (INT_ n = 1; n <= s.nnode; ++n)
      h += f.r.gg->df[n] / s.nnode;
    const double mean = f.mean_interior_edge();
    EXPECT_NEAR(mean, h, 0.25 * h);
    const double ideal = 6.0 * std::sqrt(2.0) * volume_fixtures::enclosed_volume(s) / (h * h * h);
    EXPECT_GT(f.r.gg->nelem, ideal / 2.0);
    EXPECT_LT(f.r.gg->nelem, ideal * 2.0);
  }
}

TEST(FieldPoints, PassRulesFollowTheirParameters)
{
  const volume_fixtures::Surface s = fgen_ball(2);
  struct Case {
    const char *words;
    INT_ front, initial_max, source, lsr_seed;
  };
  const Case cases[] = {
      {"ngen=1", 1, 4, 0, 0},
      {"ngen=1 ninlpp=2", 1, 2, 0, 0},
      {"ngen=1 minlpp=0", 1, 0, 0, 0},
      {"ngen=2 msource=2", 2, 4, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    FgenGrid f(s, c.words);
    ASSERT_TRUE(f.ready);
    fixtures::CapturedLines lines;
    ASSERT_EQ(f.run(2), 0);
    fgen_expect_valid(f, s);
    EXPECT_EQ(fgen_count(lines, "Advancing-Front    : Candidate Nodes   ="), c.front);
    EXPECT_LE(fgen_count(lines, "Centroid Initial PP: Candidate Nodes   ="), c.initial_max);
    EXPECT_EQ(fgen_count(lines, "OTB Source Cluster : Candidate Nodes   ="), c.source);
    EXPECT_EQ(fgen_count(lines, "LSR Cluster        : Candidate Nodes   =") +
                  fgen_count(lines, "Seed Cluster       : Candidate Nodes   ="),
              c.lsr_seed);
    // The source pass comes before every ordinary pass.
    if (c.source == 1) {
      size_t src = 0, front = 0;
      for (size_t i = 0; i < lines.messages().size(); ++i) {
        if (lines.messages()[i].rfind("OTB Source Cluster", 0) == 0)
          src = i;
        if (front == 0 && lines.messages()[i].rfind("Advancing-Front    :", 0) == 0)
          front = i;
      }
      EXPECT_LT(src, front);
    }
    EXPECT_TRUE(
        fgen_has(lines, ug_sprintf("Field Generation   : Nodes, Elements   =%10i%10i",
                                   static_cast<int>(f.r.gg->nnode), static_cast<int>(f.r.gg->nelem))));
  }
}

TEST(FieldPoints, MetricSpaceWithoutNodeMetricsSaysWhatIsMissing)
{
  // Metric space asked for of a grid whose nodes carry no metric: the
  // caller's mistake, told as such; the grid is left as it was.
  FgenGrid f(fgen_ball(3), "");
  ASSERT_TRUE(f.ready);
  ASSERT_EQ(f.r.gg->met, nullptr);
  ug_set_int_param("mmet", 2, f.r.param);
  const INT_ nelem = f.r.gg->nelem, nnode = f.r.gg->nnode;
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = f.run(); });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(out.err,
            "*** ERROR 130 : metric-space meshing (mmet=2) needs node metrics and none were given ***\n"
            "*** give a metric field (a background grid or sources with metrics) or set mmet=0 ***\n");
  EXPECT_EQ(f.r.gg->nelem, nelem);
  EXPECT_EQ(f.r.gg->nnode, nnode);
}

TEST(FieldPoints, NoGenerationLeavesTheGridAlone)
{
  const volume_fixtures::Surface s = fgen_ball(2);
  FgenGrid f(s, "ngen=0");
  ASSERT_TRUE(f.ready);
  const INT_ nelem = f.r.gg->nelem, nnode = f.r.gg->nnode;
  ASSERT_EQ(f.run(2), 0);
  EXPECT_EQ(f.r.gg->nelem, nelem);
  EXPECT_EQ(f.r.gg->nnode, nnode);
}

namespace
{

// A candidate set of n in a field work record of a ball's initial grid.
struct FgenCands {
  FgenGrid f;
  MOLV3_Work_Struct *w = nullptr;
  OTB_Struct *otb = nullptr;
  FgenCands() : f(fgen_ball(1), "")
  {
    if (f.ready && molv3_malloc_work(0, MOLV3_WORK_FIELD, f.r.gg, &w, f.r.param) == 0)
      for (INT_ e = 0; e <= f.r.gg->nelem; ++e)
        w->elflag[e] = 1;
  }
  ~FgenCands()
  {
    otb_free(otb);
    molv3_free_work(1, w);
  }
  FgenCands(const FgenCands &) = delete;
  FgenCands &operator=(const FgenCands &) = delete;
  void add(double x, double y, double z, double sp, INT_ tag, INT_ host = 1)
  {
    const double P[3] = {x, y, z};
    ASSERT_EQ(molv3_fadd_set(&count, 0, host, 0, w, P, sp, 0.0), 0);
    w->cand[1][count] = tag;
  }
  void tree() { ASSERT_EQ(otb_create(0, count, 10, w->candd[0], w->candd3, &otb, 1.0), 0); }
  INT_ count = 0;
};

} // namespace

TEST(FieldPoints, CandidateFiltersDropAndMergeByTheirRules)
{
  // Different tags too close: the lower-numbered one goes, the other stays.
  {
    FgenCands c;
    ASSERT_NE(c.w, nullptr);
    c.add(0, 0, 0, 0.1, 5);
    c.add(0.05, 0, 0, 0.1, 6);
    c.add(0.5, 0, 0, 0.1, 7);
    c.tree();
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_fchk(2, 2, 0, c.count, c.w->cand[0], c.w->cand[1], c.w->candd[0], nullptr, 0.7, nullptr,
                         c.w->candd3, c.otb),
              0);
    EXPECT_EQ(c.w->cand[0][1], 0);
    EXPECT_EQ(c.w->cand[0][2], 1);
    EXPECT_EQ(c.w->candd3[6], 0.05);
    EXPECT_EQ(c.w->cand[0][3], 1);
    EXPECT_TRUE(fgen_has(lines, "Checking Cand-Cand : CandidatesRejected=         1"));
    EXPECT_FALSE(fgen_has(lines, "Checking Cand-Cand : CandidatesAveraged=         0"));
  }
  // Equal tags merge at the midpoint with the mean spacing; averaged count
  // only with mpp 3.
  for (INT_ mpp : {2, 3}) {
    FgenCands c;
    c.add(0, 0, 0, 0.1, 5);
    c.add(0.04, 0, 0, -0.2, 5);
    c.tree();
    fixtures::CapturedLines lines;
    ASSERT_EQ(molv3_fchk(2, mpp, 0, c.count, c.w->cand[0], c.w->cand[1], c.w->candd[0], nullptr, 0.7, nullptr,
                         c.w->candd3, c.otb),
              0);
    EXPECT_EQ(c.w->cand[0][1], 1);
    EXPECT_EQ(c.w->cand[0][2], 0);
    EXPECT_DOUBLE_EQ(c.w->candd3[3], 0.02);
    EXPECT_DOUBLE_EQ(c.w->candd[0][1], 0.15);
    EXPECT_EQ(fgen_has(lines, "Checking Cand-Cand : CandidatesAveraged=         1"), mpp == 3);
  }
  // mfchkn 0: nothing dropped, nothing printed; 1: the candidate at a node goes.
  for (INT_ mfchkn : {0, 1}) {
    FgenCands c;
    const double *x = c.f.r.gg->x;
    c.add(x[3], x[4], x[5], 0.1, 0);
    c.add(0, 0, 0, 0.1, 0);
    c.tree();
    fixtures::CapturedLines lines;
    molv3_fchkn(mfchkn, 2, 0, c.count, c.f.r.gg->nnode, c.w->cand[0], c.w->candd[0], nullptr, 0.7,
                c.w->candd3, c.f.r.gg->df, nullptr, x, c.otb);
    EXPECT_EQ(c.w->cand[0][1], mfchkn == 1 ? 0 : 1);
    EXPECT_EQ(c.w->cand[0][2], 1);
    EXPECT_EQ(lines.messages().empty(), mfchkn == 0);
  }
}

TEST(FieldPoints, BoundaryCheckKeepsInnerMarksAndChecksEveryCandidate)
{
  FgenCands c;
  ASSERT_NE(c.w, nullptr);
  MOLV3_GG_Struct &g = *c.f.r.gg;
  // A face of the boundary and its element; two candidates in that element
  // just inside the face's centroid (flat tetrahedra with the face), one
  // stored negated.
  INT_ e = 0, k = 0;
  for (INT_ t = 1; t <= g.nelem && e == 0; ++t)
    for (int i = 0; i < 4; ++i)
      if (g.ieliel[4 * t + i] < 0) {
        e = t, k = i;
        break;
      }
  ASSERT_GT(e, 0);
  double G[3] = {0, 0, 0}, O[3];
  for (int i = 0; i < 4; ++i)
    for (int d = 0; d < 3; ++d) {
      const double v = g.x[3 * g.iniel[4 * e + i] + d];
      if (i == k)
        O[d] = v;
      else
        G[d] += v / 3.0;
    }
  auto at = [&](double t, int d) { return G[d] + t * (O[d] - G[d]); };
  c.add(at(0.02, 0), at(0.02, 1), at(0.02, 2), 0.3, 0, e);
  c.add(at(0.03, 0), at(0.03, 1), at(0.03, 2), 0.3, 0, e);
  c.add(at(0.02, 0), at(0.02, 1), at(0.02, 2), -0.3, 0, e);
  INT_ length = 0;
  ASSERT_EQ(
      ru3_ielin(1, g.nelem, &c.w->mlist, g.nnode, &length, g.iniel, nullptr, &c.w->list, c.w->nodehead[0]),
      0);
  fixtures::CapturedLines lines;
  ASSERT_EQ(molv3_fchkb(1, 2, 0, c.count, g.nelem, g.ibcibf, c.w->cand[0], g.ieliel, 160, 0.7, 1e-4,
                        c.w->list, c.w->nodehead[0], g.iniel, c.w->el[2], c.w->candd[0], nullptr, nullptr,
                        c.w->candd3, g.df, nullptr, nullptr, g.x),
            0);
  EXPECT_EQ(c.w->cand[0][1], 0);
  EXPECT_EQ(c.w->cand[0][2], 0); // the second one in the same host too
  EXPECT_EQ(c.w->cand[0][3], e);
  EXPECT_DOUBLE_EQ(c.w->candd[0][3], 0.3);
  EXPECT_TRUE(fgen_has(lines, "Checking Cand-BNode: Nodes Rejected    =         2"));
}

TEST(FieldPoints, ClusterCheckAndMarking)
{
  // Runs of equal tags: none lost, one of three lost, a run of one lost.
  std::vector<INT_> host = {0, 4, 4, 4, 5, 0, 5, 6, 0}, tag = {0, 1, 1, 1, 4, 4, 4, 7, 8};
  fixtures::CapturedLines lines;
  molv3_fchk0(2, 8, host.data(), tag.data());
  EXPECT_EQ(host, (std::vector<INT_>{0, 4, 4, 4, 0, 0, 0, 6, 0}));
  EXPECT_TRUE(fgen_has(lines, "Checking Clusters  : Nodes Rejected    =         2"));

  // Marking: angle 0 and factor 0 satisfy every element; a short factor keeps
  // the active one active but never re-activates a satisfied one.
  const std::vector<INT_> iniel = {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4};
  const std::vector<double> x = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, df = {0, 0.1, 0.1, 0.1, 0.1};
  struct Case {
    double A, F;
    std::vector<INT_> after;
  };
  const Case cases[] = {{0, 0, {0, 0, 0}}, {0, 1.5, {0, 1, 0}}, {0, 20, {0, 0, 0}}, {60, 0, {0, 1, 0}}};
  for (const Case &m : cases) {
    std::vector<INT_> flag = {0, 1, 0};
    ASSERT_EQ(molv3_fmadd(1, 0, 2, iniel.data(), flag.data(), df.data(), nullptr, x.data(), m.A, m.F), 0);
    EXPECT_EQ(flag, m.after) << m.A << " " << m.F;
  }
}

TEST(FieldPoints, SevenPointClusterAndItsFallback)
{
  FgenCands c;
  ASSERT_NE(c.w, nullptr);
  MOLV3_Fpt_Pass p;
  p.J = 1;
  double eps = 0;
  ug_round_off_error(&eps);
  p.stol = std::pow(eps, 0.8);
  const double P0[3] = {0.01, 0.02, 0.03}, g = 0.2;
  INT_ walk = 1, first = c.f.r.gg->nelem;
  ASSERT_EQ(molv3_fadd_create(&c.count, 0, &walk, &first, p, 0.0, 0.8660254037844386, 2 * M_PI / 5, P0, g, 7,
                              0.0, c.f.r.gg, c.w),
            0);
  ASSERT_EQ(c.count, 7);
  EXPECT_NEAR(c.w->candd3[3 * 1 + 2], 0.03 - 0.1, 1e-15);
  EXPECT_NEAR(c.w->candd3[3 * 2 + 2], 0.03 + 0.1, 1e-15);
  for (INT_ a = 3; a <= 7; ++a) {
    const double th = (a - 3) * 2 * M_PI / 5;
    EXPECT_NEAR(c.w->candd3[3 * a], 0.01 + 0.8660254037844386 * g * std::cos(th), 1e-15);
    EXPECT_NEAR(c.w->candd3[3 * a + 1], 0.02 + 0.8660254037844386 * g * std::sin(th), 1e-15);
    EXPECT_EQ(c.w->cand[1][a], 0);
    EXPECT_EQ(c.w->elflag[c.w->cand[0][a]], -1);
  }
  // A spacing too large for the ball: the centre alone, or nothing.
  const INT_ before = c.count;
  ASSERT_EQ(molv3_fadd_create(&c.count, 0, &walk, &first, p, 0.0, 0.8660254037844386, 2 * M_PI / 5, P0, 3.0,
                              7, 0.0, c.f.r.gg, c.w),
            0);
  EXPECT_LE(c.count - before, 1);
  // 27 points: i outermost, k fastest.
  FgenCands d;
  ASSERT_EQ(molv3_fadd_create(&d.count, 0, &walk, &first, p, 0.0, 0.8660254037844386, 0.0, P0, 0.1, 27, 0.0,
                              d.f.r.gg, d.w),
            0);
  ASSERT_EQ(d.count, 27);
  EXPECT_NEAR(d.w->candd3[3 * 1], 0.01 - 0.1, 1e-15);
  EXPECT_NEAR(d.w->candd3[3 * 2 + 2], 0.03, 1e-15);
  EXPECT_NEAR(d.w->candd3[3 * 27], 0.11, 1e-15);
}

// A failed allocation anywhere in the phase: its numbered line once, the
// error returned, the grid still valid, nothing leaked (the leak checker of
// the test build).
TEST(FieldPoints, AllocationFailureAtEveryPoint)
{
  const volume_fixtures::Surface s = fgen_ball(2);
  bool finished = false;
  long failed = 0;
  for (long n = 1; n < 2000 && !finished; ++n) {
    SCOPED_TRACE(n);
    FgenGrid f(s, "");
    ASSERT_TRUE(f.ready);
    fixtures::CapturedLines lines;
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    const int status = f.run();
    ug_fail_allocation_after(0);
    if (ug_injected_failure_count() == before) {
      EXPECT_EQ(status, 0);
      finished = true;
    } else {
      ++failed;
      ASSERT_GT(status, 0);
      ASSERT_EQ(lines.errors().size(), 1u);
      EXPECT_EQ(lines.errors()[0].rfind(ug_sprintf("*** ERROR %d : unable to ", status), 0), 0u)
          << lines.errors()[0];
    }
    EXPECT_EQ(volume_oracle::nonpositive_elements(f.r.view()), 0);
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(failed, 5);
}

// Faces of grid BC 990 or more: the seed pass runs once (and the
// length-scale-ratio passes when asked for); lsrpplim 0 makes no cluster.
TEST(FieldPoints, TransparentFacesBringTheClusterPasses)
{
  volume_fixtures::Surface s = fgen_ball(2);
  for (INT_ f = 1; f <= s.nbface; f += 7)
    s.ibcibf[f] = 990;
  struct Case {
    const char *words;
    INT_ lsr, seed;
  };
  const Case cases[] = {
      {"ngen=1", 0, 1},
      {"ngen=1 nlsrpp=1", 1, 1},
      {"ngen=1 nlsrpp=1 lsrpplim=0", 1, 1},
      {"ngen=1 nseedpp=0", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    FgenGrid f(s, c.words);
    ASSERT_TRUE(f.ready);
    fixtures::CapturedLines lines;
    ASSERT_EQ(f.run(2), 0);
    fgen_expect_valid(f, s);
    EXPECT_EQ(fgen_count(lines, "LSR Cluster        : Candidate Nodes   ="), c.lsr);
    EXPECT_EQ(fgen_count(lines, "Seed Cluster       : Candidate Nodes   ="), c.seed);
    if (std::string(c.words).find("lsrpplim=0") != std::string::npos) {
      EXPECT_TRUE(fgen_has(lines, "LSR Cluster        : Candidate Nodes   =         0"));
    }
  }
}

// The reconnection after a field pass works around the elements that the
// pass's insertion made or split. Elements that only stay active from
// earlier passes (too long, or of poor angle) are not examined again: a
// Delaunay pass over them would swap back what the MIN-MAX-Angle pass before
// it made, pass after pass, all over the grid. A ball filled by eight passes
// gets one more field phase of one pass; of the elements that pass removes,
// hardly any lies away from the new nodes (no node in common with an element
// at a new node). Reconnecting every active element removes about one in
// eight away from them.
TEST(FieldPoints, ReconnectionWorksAroundTheInsertedNodes)
{
  const volume_fixtures::Surface s = fgen_ball(3);
  FgenGrid f(s, "ngen=8");
  ASSERT_TRUE(f.ready);
  ASSERT_EQ(f.run(), 0);
  const MOLV3_GG_Struct &g = *f.r.gg;
  using Tet = std::array<INT_, 4>;
  auto tets = [&]() {
    std::set<Tet> out;
    for (INT_ e = 1; e <= g.nelem; ++e) {
      Tet t{g.iniel[4 * e], g.iniel[4 * e + 1], g.iniel[4 * e + 2], g.iniel[4 * e + 3]};
      std::sort(t.begin(), t.end());
      out.insert(t);
    }
    return out;
  };
  const std::set<Tet> before = tets();
  const INT_ nnode = g.nnode;
  // Writers by name return 1 when they stored the value.
  ASSERT_EQ(ug_set_int_param("ngen", 1, f.r.param), 1);
  ASSERT_EQ(ug_set_int_param("minlpp", 0, f.r.param), 1);
  ASSERT_EQ(f.run(), 0);
  fgen_expect_valid(f, s);
  ASSERT_GT(g.nnode, nnode);
  const std::set<Tet> after = tets();
  std::set<INT_> near;
  for (const Tet &t : after)
    if (t[3] > nnode)
      near.insert(t.begin(), t.end());
  long removed = 0, away = 0;
  for (const Tet &t : before)
    if (after.count(t) == 0) {
      ++removed;
      away += std::none_of(t.begin(), t.end(), [&](INT_ n) { return near.count(n) != 0; });
    }
  EXPECT_GT(removed, 0);
  EXPECT_LE(away, removed / 50);
}

// The volume check after a pass: the first ordinary pass checks the whole
// grid (the faults the initial grid brings are its to mend), every later
// one the elements that pass made (its work list), fewer than the grid the
// reconnection before it reported, and at least one.
TEST(FieldPoints, VolumeCheckCoversThePassWorkNotTheGrid)
{
  const volume_fixtures::Surface s = fgen_ball(3);
  FgenGrid f(s, "ngen=6 minlpp=0");
  ASSERT_TRUE(f.ready);
  fixtures::CapturedLines lines;
  ASSERT_EQ(f.run(2), 0);
  fgen_expect_valid(f, s);
  const std::string grid = "Local Reconnection : Nodes, Elements   =",
                    checked = "Checking Tets      : Elements          =";
  long elements = -1, checks = 0;
  for (const std::string &l : lines.messages()) {
    if (l.rfind(grid, 0) == 0) {
      long nodes = 0;
      ASSERT_EQ(std::sscanf(l.c_str() + grid.size(), "%ld%ld", &nodes, &elements), 2) << l;
    } else if (l.rfind(checked, 0) == 0) {
      SCOPED_TRACE(l);
      ++checks;
      ASSERT_GT(elements, 0);
      const long n = std::atol(l.c_str() + checked.size());
      if (checks == 1) {
        EXPECT_EQ(n, elements);
        continue;
      }
      EXPECT_GE(n, 1);
      EXPECT_LT(n, elements);
    }
  }
  EXPECT_GE(checks, 3);
}

// Each candidate's walk starts from the element it was made in: with the
// timers on, the pass reports the points it located (at least the nodes it
// added) and their mean walk, well under one step.
TEST(FieldPoints, CandidateWalksStartAtTheirHost)
{
  const volume_fixtures::Surface s = fgen_ball(3);
  FgenGrid f(s, "ngen=6 minlpp=0 cpu_timer=1");
  ASSERT_TRUE(f.ready);
  const INT_ nnode0 = f.r.gg->nnode;
  fixtures::CapturedLines lines;
  ASSERT_EQ(f.run(0), 0);
  const std::string prefix = "molv3_fwalk          Points=";
  long points = -1;
  double steps = -1.0;
  for (const std::string &l : lines.messages()) {
    if (l.rfind(prefix, 0) == 0) {
      ASSERT_EQ(std::sscanf(l.c_str() + prefix.size(), "%ld Steps/Point= %lf", &points, &steps), 2) << l;
    }
  }
  EXPECT_GE(points, f.r.gg->nnode - nnode0);
  EXPECT_GT(f.r.gg->nnode, nnode0);
  EXPECT_GE(steps, 0.0);
  EXPECT_LT(steps, 1.0);
}

// The advancing-front pass run twice over the same grid, as a pass that
// found nothing to do is followed by another: both give the same candidates,
// and when the pass keeps what it found barren, the second examines only a
// small part of the elements the first did (without, all of them again).
// The grid is a finished one, where the pass finds next to nothing.
TEST(FieldPoints, AdvancingFrontSkipsElementsFoundBarren)
{
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "barren elements kept" : "every element examined");
    FgenGrid f(fgen_ball(3), "minlpp=0");
    ASSERT_TRUE(f.ready);
    ASSERT_EQ(f.run(0), 0);
    MOLV3_GG_Struct *gg = f.r.gg;
    ASSERT_EQ(molv3_malloc_work(0, MOLV3_WORK_FIELD, gg, &f.fw, f.r.param), 0);
    MOLV3_Work_Struct *w = f.fw;
    const INT_ J = std::max<INT_>(gg->ielem_start, 1);
    for (INT_ e = 0; e <= gg->nelem; ++e)
      w->elflag[e] = e < J ? 0 : 1;
    ASSERT_EQ(molv3_fmadd(J, 0, gg->nelem, gg->iniel, w->elflag, gg->df, nullptr, gg->x, 150.0, 1.5), 0);
    MOLV3_Fpt_Pass p;
    p.J = J;
    p.interior = 1;
    p.barren = keep;
    double eps = 0;
    ug_round_off_error(&eps);
    p.stol = std::pow(eps, 0.8);
    // The candidates of one call, sorted, and the elements it examined.
    auto call = [&](std::vector<std::array<double, 4>> *cands) {
      INT_ first = J, count = 0;
      const std::int64_t before = w->fpt_examined;
      ++p.k;
      EXPECT_EQ(molv3_fadd2(&first, p, &count, gg, w), 0);
      for (INT_ i = 1; i <= count; ++i)
        cands->push_back({w->candd3[3 * i], w->candd3[3 * i + 1], w->candd3[3 * i + 2], w->candd[0][i]});
      std::sort(cands->begin(), cands->end());
      return w->fpt_examined - before;
    };
    std::vector<std::array<double, 4>> c1, c2;
    const std::int64_t first_call = call(&c1), second_call = call(&c2);
    EXPECT_GT(c1.size(), 0u);
    EXPECT_EQ(c2, c1);
    EXPECT_GT(first_call, 100);
    if (keep)
      EXPECT_LT(second_call, first_call / 4);
    else
      EXPECT_EQ(second_call, first_call);
  }
}

// A barren mark on elements that do yield: skipped, they give no candidate;
// with the debug check the pass examines them all the same and fails on the
// first that yields, naming it.
TEST(FieldPoints, FalseBarrenMarkFailsTheDebugCheck)
{
  FgenGrid f(fgen_ball(3), "ngen=2 minlpp=0");
  ASSERT_TRUE(f.ready);
  ASSERT_EQ(f.run(0), 0);
  MOLV3_GG_Struct *gg = f.r.gg;
  ASSERT_EQ(molv3_malloc_work(0, MOLV3_WORK_FIELD, gg, &f.fw, f.r.param), 0);
  MOLV3_Work_Struct *w = f.fw;
  const INT_ J = std::max<INT_>(gg->ielem_start, 1);
  MOLV3_Fpt_Pass p;
  p.J = J;
  p.k = 5;
  p.barren = true;
  double eps = 0;
  ug_round_off_error(&eps);
  p.stol = std::pow(eps, 0.8);
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "checked" : "unchecked");
    for (INT_ e = 0; e <= gg->nelem; ++e)
      w->elflag[e] = e < J ? 0 : 1;
    ASSERT_EQ(molv3_fmadd(J, 0, gg->nelem, gg->iniel, w->elflag, gg->df, nullptr, gg->x, 150.0, 1.5), 0);
    // Every active element marked barren with its own front faces and no
    // point placed.
    std::vector<INT_> marked;
    for (INT_ e = J; e <= gg->nelem; ++e) {
      if (w->elflag[e] < 1)
        continue;
      INT_ bits = 0;
      for (int i = 0; i < 4; ++i) {
        const INT_ nb = gg->ieliel[4 * e + i];
        if ((nb > 0 && w->elflag[nb] == 0) || (nb < 0 && gg->ibcibf[-nb] < 990))
          bits |= 1 << i;
      }
      marked.push_back(2 + bits);
    }
    for (INT_ e = J, i = 0; e <= gg->nelem; ++e)
      if (w->elflag[e] >= 1)
        w->elflag[e] = marked[static_cast<std::size_t>(i++)];
    p.check_barren = check;
    INT_ first = J, count = 0;
    fixtures::CapturedLines lines;
    const int rc = molv3_fadd2(&first, p, &count, gg, w);
    if (!check) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(count, 0);
      EXPECT_TRUE(lines.errors().empty());
      continue;
    }
    EXPECT_EQ(rc, MOLV3_ERR_WORK_LIST);
    ASSERT_EQ(lines.errors().size(), 1u);
    EXPECT_NE(lines.errors()[0].find("was taken for barren by a field-point pass but yields a candidate"),
              std::string::npos)
        << lines.errors()[0];
  }
}

// The debug cross-check of a work list: an element whose node set the grid
// did not have before must carry the change mark; one that only moved to
// another index or turned its nodes need not.
TEST(FieldPoints, WorkListCheckFindsAnUnmarkedNewElement)
{
  // Two elements sharing the face (1, 2, 3).
  const std::vector<INT_> before = {0, 0, 0, 0, 1, 2, 3, 4, 2, 1, 3, 5};
  MOLV3_Elem_Keys keys;
  molv3_elem_keys(2, before.data(), &keys);
  struct Case {
    const char *what;
    std::vector<INT_> iniel, mark;
    int status;
    const char *line;
  };
  const Case cases[] = {
      {"unchanged", before, {0, 0, 0}, 0, ""},
      {"moved and turned", {0, 0, 0, 0, 3, 5, 2, 1, 2, 3, 1, 4}, {0, 0, 0}, 0, ""},
      {"made and marked", {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 4, 6}, {0, 0, 1}, 0, ""},
      {"made without mark",
       {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 4, 6},
       {0, 1, 0},
       MOLV3_ERR_WORK_LIST,
       "*** ERROR 118 : element 2 (nodes 1 2 4 6) was made by a field-point pass but is missing from its "
       "work "
       "list ***"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::CapturedLines lines;
    EXPECT_EQ(molv3_check_work_list(keys, 2, c.iniel.data(), c.mark.data()), c.status);
    const std::vector<std::string> expected =
        c.status != 0 ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    EXPECT_EQ(lines.errors(), expected);
  }
}
