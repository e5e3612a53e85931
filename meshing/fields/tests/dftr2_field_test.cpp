// Planar spacing field: life cycle of the evaluation mode, the background
// triangulation (exact node values, linear fields, points outside with and
// without the nearest-node fallback, spacing from edge lengths, metrics),
// the slots, the errors, and the three-dimensional-surface mode.
#include "dftr2.h"
#include "dftr3.h"
#include "dftr_test_grid.h"
#include "dgeom_eval_fixtures.h"
#include "ug2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using dftr_test::CapturedLines;

namespace
{

constexpr double Search_Tol = 1.0e-10;
constexpr double Check_Tol = 1.0e-12;

double linear(double x, double y)
{
  return 1.0 + 0.5 * x + 0.25 * y;
}

// The square [0,L]^2 cut into n x n cells of two counter-clockwise
// triangles each, with a linear node spacing, as a caller holds it.
struct Square {
  INT_ n, nnode, ntri;
  std::vector<double> xy{0, 0};
  std::vector<INT_> tri{0, 0, 0};
  std::vector<double> spacing{0};
  std::vector<double> metric{0, 0, 0}; // 3 per node
  INT_ *nbr = nullptr;                 // null, lent by the field, or own_nbr
  std::vector<INT_> own_nbr;

  explicit Square(INT_ cells, double L = 2.0)
      : n(cells), nnode((cells + 1) * (cells + 1)), ntri(2 * cells * cells)
  {
    const double h = L / n;
    for (INT_ j = 0; j <= n; ++j)
      for (INT_ i = 0; i <= n; ++i) {
        xy.push_back(i * h), xy.push_back(j * h);
        spacing.push_back(linear(i * h, j * h));
        metric.insert(metric.end(), {1.0, 0.0, 1.0});
      }
    auto id = [this](INT_ i, INT_ j) { return 1 + i + (n + 1) * j; };
    for (INT_ j = 0; j < n; ++j)
      for (INT_ i = 0; i < n; ++i) {
        const INT_ a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
        tri.insert(tri.end(), {a, b, c, a, c, d});
      }
  }

  // Neighbours made here, as a mesher that already has them would pass them.
  void make_neighbours()
  {
    INT_ capacity = 0, length = 0, *list = nullptr;
    std::vector<INT_> index(static_cast<std::size_t>(nnode) + 2);
    ASSERT_EQ(ug2_ielin(1, ntri, &capacity, nnode, &length, tri.data(), nullptr, &list, index.data()), 0);
    own_nbr.assign(3 * (static_cast<std::size_t>(ntri) + 1), 0);
    EXPECT_EQ(ug2_ieliel(ntri, list, tri.data(), index.data(), own_nbr.data()), 0);
    ug_free(list);
    nbr = own_nbr.data();
  }

  DFTR2_Met *met() { return reinterpret_cast<DFTR2_Met *>(metric.data()); }
  const double *node(INT_ k) const { return &xy[2 * static_cast<std::size_t>(k)]; }

  int init(INT_ mode, INT_ *mmet, double *sp, INT_ msg = 0, double d6 = Check_Tol)
  {
    return dftr2_eval_inl(msg, mode, mmet, ntri, nnode, 4, 0, &nbr, tri.data(), sp, met(), xy.data(), nullptr,
                          nullptr, nullptr, 1.0, 0.0, 0.0, 0.0, Search_Tol, d6);
  }
  int init_plain(INT_ mode = DFTR2_MODE_BG)
  {
    INT_ m = 0;
    return init(mode, &m, spacing.data());
  }
};

// Every test starts and ends with no field and empty slots.
class Dftr2Field : public ::testing::Test
{
protected:
  static void clear_slots()
  {
    dftr2_register_eval(nullptr);
    dftr2_register_eval_free(nullptr);
    dftr2_register_eval_inl(nullptr);
    dftr2_register_eval_inl_flag_data(nullptr);
    dftr2_register_src_eval(nullptr);
    dftr2_register_src_eval_free(nullptr);
    dftr2_register_src_eval_inl(nullptr);
  }
  void SetUp() override
  {
    dftr2_eval_free();
    dftr2_bg_eval_free();
    clear_slots();
  }
  void TearDown() override
  {
    dftr2_eval_free();
    dftr2_bg_eval_free();
    clear_slots();
    ug_fail_allocation_after(0);
  }
};

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

TEST_F(Dftr2Field, LifeCycleInitTwiceSuspendRestoreFree)
{
  Square s(2);
  ASSERT_EQ(s.init_plain(), 0);
  ASSERT_NE(s.nbr, nullptr); // lent by the field, freed with it
  EXPECT_EQ(dftr2_eval_check_3d_surf(), -1);

  // A second initialisation changes nothing, whatever it asks for.
  INT_ m = 1;
  EXPECT_EQ(s.init(DFTR2_MODE_SOURCE, &m, s.spacing.data()), 0);
  INT_ hint = 0;
  double h = 0.0;
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.7, 0.3), 0);
  EXPECT_NEAR(h, linear(0.7, 0.3), 1e-14);

  EXPECT_EQ(dftr2_eval_reset(1), DFTR2_NONE_HELD);
  EXPECT_EQ(dftr2_eval_reset(0), 0);
  EXPECT_EQ(dftr2_eval_check_3d_surf(), 0);
  h = -5.0;
  EXPECT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.7, 0.3), 0);
  EXPECT_EQ(h, -5.0);                // suspended: nothing evaluated
  EXPECT_EQ(dftr2_eval_reset(0), 0); // a second suspension keeps the held mode
  EXPECT_EQ(dftr2_eval_reset(1), DFTR2_MODE_BG);
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 1.9, 1.1), 0);
  EXPECT_NEAR(h, linear(1.9, 1.1), 1e-14);

  // Free while suspended releases the record (LeakSanitizer checks).
  EXPECT_EQ(dftr2_eval_reset(0), 0);
  dftr2_eval_free();
  EXPECT_EQ(dftr2_eval_reset(1), DFTR2_NONE_HELD);
  h = -5.0;
  EXPECT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.7, 0.3), 0);
  EXPECT_EQ(h, -5.0);
  EXPECT_EQ(dftr2_bg_eval(&hint, &h, nullptr, nullptr, 0.7, 0.3), 2200);

  // After the free a new field can be set up.
  s.nbr = nullptr;
  ASSERT_EQ(s.init_plain(), 0);
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.2, 0.2), 0);
  EXPECT_NEAR(h, linear(0.2, 0.2), 1e-14);
}

TEST_F(Dftr2Field, ProgressLinesAtMessageFlagTwo)
{
  Square s(1);
  CapturedLines lines;
  INT_ m = 0;
  ASSERT_EQ(s.init(DFTR2_MODE_BG, &m, s.spacing.data(), 2), 0);
  ASSERT_GE(lines.messages().size(), 2u);
  EXPECT_EQ(lines.messages()[0], "Initializing BG    : Nodes, Elements   =         4         2");
  EXPECT_EQ(lines.messages()[1], "Memory Allocation  : Nodes, Elements   =         4         2");
}

// A failed initialisation is not hidden by the next one: until the field is
// freed every further initialisation reports it.
TEST_F(Dftr2Field, FailedInitialisationIsReportedAgainUntilFreed)
{
  Square s(2);
  std::swap(s.tri[4], s.tri[5]); // one clockwise triangle: mixed signs
  CapturedLines lines;
  EXPECT_EQ(s.init_plain(), 216);
  EXPECT_EQ(dftr2_eval_check_3d_surf(), 0);
  EXPECT_EQ(s.init_plain(), 2213);
  EXPECT_EQ(lines.errors().back(),
            "*** ERROR 2213 : spacing field initialization failed earlier and the field was not freed ***");
  dftr2_eval_free();
  std::swap(s.tri[4], s.tri[5]);
  s.nbr = nullptr;
  EXPECT_EQ(s.init_plain(), 0);
}

// ---------------------------------------------------------------------------
// Background triangulation
// ---------------------------------------------------------------------------

TEST_F(Dftr2Field, PointOnNodeGivesThatNodeSpacingExactly)
{
  Square s(3);
  ASSERT_EQ(s.init_plain(), 0);
  INT_ hint = 0;
  for (INT_ k = 1; k <= s.nnode; ++k) {
    double h = 0.0;
    ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, s.node(k)[0], s.node(k)[1]), 0) << k;
    EXPECT_EQ(h, s.spacing[k]) << "node " << k;
  }
}

TEST_F(Dftr2Field, ManyPointsReproduceALinearField)
{
  Square s(4);
  ASSERT_EQ(s.init_plain(), 0);
  const INT_ n = 50;
  std::vector<double> pts{0, 0}, h(n + 1, 0.0);
  std::vector<INT_> elem(n + 1, 0);
  for (INT_ i = 1; i <= n; ++i)
    pts.push_back(0.04 * i - 0.02), pts.push_back(2.0 - 0.039 * i);
  ASSERT_EQ(dftr2_eval_n(n, elem.data(), pts.data(), h.data(), nullptr, nullptr), 0);
  for (INT_ i = 1; i <= n; ++i) {
    EXPECT_NEAR(h[i], linear(pts[2 * i], pts[2 * i + 1]), 1e-13) << i;
    EXPECT_GE(elem[i], 1);
  }
}

struct Outside_Case {
  const char *name;
  double u, v;
  INT_ nearest; // node (i, j) numbering of a 2 x 2 square
};

// Outside without fallback: -1, silent, outputs untouched. With fallback:
// the nearest node's values, status 0, for caller-made and own neighbours
// (the caller's give the record no start array of the node lists).
TEST_F(Dftr2Field, OutsidePointsWithAndWithoutFallback)
{
  const Outside_Case cases[] = {
      {"beyond a corner", 2.2, 2.1, 9},
      {"left of an edge node", -0.3, 1.1, 4},
      {"below the middle", 1.05, -0.3, 2},
  };
  for (bool caller_neighbours : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (caller_neighbours ? ", caller's neighbours" : ", own neighbours"));
      Square s(2);
      s.metric[3 * c.nearest] = 4.0; // an anisotropic metric at the nearest node
      if (caller_neighbours)
        s.make_neighbours();
      INT_ m = 1;
      ASSERT_EQ(s.init(DFTR2_MODE_BG, &m, s.spacing.data()), 0);
      ASSERT_EQ(m, 1);
      CapturedLines lines;
      INT_ hint = 3;
      double h = -5.0, met[3] = {-1, -1, -1}, logmet[3] = {-1, -1, -1};
      EXPECT_EQ(dftr2_eval(&hint, &h, met, logmet, c.u, c.v), DFTR2_OUTSIDE);
      EXPECT_EQ(h, -5.0);
      EXPECT_EQ(met[0], -1.0);
      EXPECT_EQ(hint, 3);
      EXPECT_TRUE(lines.errors().empty());

      ASSERT_EQ(dftr2_eval2(&hint, 1, &h, met, logmet, c.u, c.v), 0);
      const double *M = s.met()[c.nearest];
      EXPECT_EQ(met[0], M[0]);
      EXPECT_EQ(met[1], M[1]);
      EXPECT_EQ(met[2], M[2]);
      EXPECT_NEAR(logmet[0], std::log(M[0]), 1e-12);
      EXPECT_NEAR(logmet[2], std::log(M[2]), 1e-12);
      EXPECT_DOUBLE_EQ(h, std::pow(M[0] * M[2] - M[1] * M[1], -0.25));
      // A second outside point reuses the bins and lists.
      ASSERT_EQ(dftr2_eval2(&hint, 1, &h, met, logmet, c.u + 0.01, c.v), 0);
      EXPECT_EQ(met[0], M[0]);
      dftr2_eval_free();
    }
  }
}

TEST_F(Dftr2Field, FallbackWithoutMetricsGivesNearestNodeSpacing)
{
  Square s(2);
  s.make_neighbours();
  ASSERT_EQ(s.init_plain(), 0);
  const double pts[] = {0, 0, 2.4, -0.3, 1.0, 1.0, -0.2, 2.3};
  double h[4] = {0, 0, 0, 0};
  INT_ elem[4] = {0, 0, 0, 0};
  EXPECT_EQ(dftr2_eval_n(3, elem, pts, h, nullptr, nullptr), DFTR2_OUTSIDE);
  ASSERT_EQ(dftr2_eval_n2(1, 3, elem, pts, h, nullptr, nullptr), 0);
  EXPECT_EQ(h[1], s.spacing[3]); // (2, 0)
  EXPECT_NEAR(h[2], linear(1.0, 1.0), 1e-14);
  EXPECT_EQ(h[3], s.spacing[7]); // (0, 2)
}

TEST_F(Dftr2Field, SpacingFromEdgeLengthsWithoutSpacingOrMetrics)
{
  Square s(2); // cell 1 x 1: every node sees edges 1 and sqrt 2
  INT_ m = 0;
  ASSERT_EQ(s.init(DFTR2_MODE_BG, &m, nullptr), 0);
  INT_ hint = 0;
  double h = 0.0;
  // Node 1 (0,0): edges 1, 1, sqrt 2, each counted twice over two triangles.
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.0, 0.0), 0);
  EXPECT_DOUBLE_EQ(h, (1.0 + 1.0 + std::sqrt(2.0) + std::sqrt(2.0)) / 4.0);
  // Node 5 (1,1): six triangles, edges 1 (x4) and sqrt 2 (x2), each twice.
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 1.0, 1.0), 0);
  EXPECT_DOUBLE_EQ(h, (4.0 + 2.0 * std::sqrt(2.0)) / 6.0);
}

// A node in no triangle has no edge length: a clear error rather than a
// zero spacing that a mesher would divide by.
TEST_F(Dftr2Field, NodeWithoutTrianglesHasNoSpacing)
{
  Square s(1);
  s.xy.insert(s.xy.end(), {5.0, 5.0});
  ++s.nnode;
  s.metric.insert(s.metric.end(), {1, 0, 1});
  CapturedLines lines;
  INT_ m = 0;
  EXPECT_EQ(s.init(DFTR2_MODE_BG, &m, nullptr), 2214);
  EXPECT_EQ(lines.errors().back(), "*** ERROR 2214 : background node 5 has no positive spacing ***");
  INT_ hint = 0;
  double h = -5.0;
  EXPECT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.5, 0.2), 0);
  EXPECT_EQ(h, -5.0); // no field active
}

TEST_F(Dftr2Field, IsotropicNodeMetricsAreSeparatedInPlace)
{
  Square s(1);
  s.metric[3 * 2] = 4.0; // node 2: diag(4, 1), anisotropic, kept
  INT_ m = 1;
  ASSERT_EQ(s.init(DFTR2_MODE_BG, &m, nullptr, 0, 1e-6), 0);
  EXPECT_DOUBLE_EQ(s.metric[3 * 1], 1.000001);
  EXPECT_EQ(s.metric[3 * 1 + 1], 0.0);
  EXPECT_DOUBLE_EQ(s.metric[3 * 1 + 2], 1.000001000001);
  EXPECT_EQ(s.metric[3 * 2], 4.0);
  EXPECT_EQ(s.metric[3 * 2 + 2], 1.0);

  // On a node: that node's metric, and the spacing det^(-1/4) of it.
  INT_ hint = 0;
  double h = 0.0, met[3], logmet[3];
  ASSERT_EQ(dftr2_eval(&hint, &h, met, logmet, 2.0, 0.0), 0);
  EXPECT_NEAR(met[0], 4.0, 1e-13);
  EXPECT_NEAR(met[2], 1.0, 1e-13);
  EXPECT_NEAR(logmet[0], std::log(4.0), 1e-13);
  EXPECT_DOUBLE_EQ(h, std::pow(met[0] * met[2] - met[1] * met[1], -0.25));
  // Between nodes 1 and 2: the geometric mean of diag(4,1) and about I.
  ASSERT_EQ(dftr2_eval(&hint, &h, met, logmet, 1.0, 0.0), 0);
  EXPECT_NEAR(met[0], 2.0, 1e-5);
  EXPECT_NEAR(met[2], 1.0, 1e-5);
}

// A clockwise triangulation is turned around, and neighbours the caller gave
// follow their triangles.
TEST_F(Dftr2Field, ClockwiseTriangulationWithCallerNeighbours)
{
  Square s(2);
  for (INT_ t = 1; t <= s.ntri; ++t)
    std::swap(s.tri[3 * t], s.tri[3 * t + 2]);
  s.own_nbr.clear();
  // Neighbours of the clockwise triangles, by the node they face.
  {
    INT_ capacity = 0, length = 0, *list = nullptr;
    std::vector<INT_> index(static_cast<std::size_t>(s.nnode) + 2);
    ASSERT_EQ(ug2_ielin(1, s.ntri, &capacity, s.nnode, &length, s.tri.data(), nullptr, &list, index.data()),
              0);
    s.own_nbr.assign(3 * (static_cast<std::size_t>(s.ntri) + 1), 0);
    EXPECT_EQ(ug2_ieliel(s.ntri, list, s.tri.data(), index.data(), s.own_nbr.data()), 0);
    ug_free(list);
    s.nbr = s.own_nbr.data();
  }
  ASSERT_EQ(s.init_plain(), 0);
  INT_ hint = 1;
  double h = 0.0;
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 1.7, 1.9), 0);
  EXPECT_NEAR(h, linear(1.7, 1.9), 1e-14);
}

TEST_F(Dftr2Field, AllocationFailuresLeaveNoRecord)
{
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    Square s(2);
    CapturedLines lines;
    ug_fail_allocation_after(k);
    const int status = s.init_plain();
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, k == 1 ? 102207 : 102208);
    dftr2_eval_free();
    INT_ hint = 0;
    double h;
    EXPECT_EQ(dftr2_bg_eval(&hint, &h, nullptr, nullptr, 0.5, 0.5), 2200);
  }
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

struct Calls {
  static inline int inl = 0, flag = 0, eval = 0, free = 0, fail = 0, turn_on = 0;
  static void clear() { inl = flag = eval = free = fail = turn_on = 0; }
};

int ext_inl(INT_, INT_, INT_ *Metric_Flag, INT_, INT_, INT_, INT_ **, INT_ *, double *, DFTR2_Met *, double *,
            double *, DFTR2_Met *, double *, double, double, double)
{
  ++Calls::inl;
  if (Calls::turn_on)
    *Metric_Flag = 1;
  return Calls::fail;
}
int ext_flag(INT_, INT_ *Metric_Flag)
{
  ++Calls::flag;
  if (Calls::turn_on)
    *Metric_Flag = 1;
  return Calls::fail;
}
int ext_eval(INT_ *, double *Spacing, double *Metric, double *, double u, double)
{
  ++Calls::eval;
  *Spacing = 2.0 * u;
  Metric[0] = 1.0 / (0.25 * 0.25), Metric[1] = 0.0, Metric[2] = 1.0 / (0.25 * 0.25);
  return Calls::fail;
}
int ext_free()
{
  ++Calls::free;
  return 0;
}

struct Route_Case {
  const char *name;
  bool inl, flag;
  int fail, turn_on;
  int status, inl_calls, flag_calls;
  INT_ mmet_after;
};

TEST_F(Dftr2Field, ExternalInitialisationRoutes)
{
  const Route_Case cases[] = {
      {"initialisation routine", true, true, 0, 0, 0, 1, 0, 0},
      {"flag routine only", false, true, 0, 0, 0, 0, 1, 0},
      {"flag never turned on", true, false, 0, 1, 0, 1, 0, 0},
      {"nothing registered", false, false, 0, 0, 2202, 0, 0, 0},
      {"initialisation fails", true, false, 1, 0, 2209, 1, 0, 0},
      {"flag routine fails", false, true, 1, 0, 2210, 0, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Calls::clear();
    Calls::fail = c.fail;
    Calls::turn_on = c.turn_on;
    dftr2_register_eval_inl(c.inl ? ext_inl : nullptr);
    dftr2_register_eval_inl_flag_data(c.flag ? ext_flag : nullptr);
    Square s(1);
    CapturedLines lines;
    INT_ m = 0;
    EXPECT_EQ(s.init(3, &m, s.spacing.data()), c.status);
    EXPECT_EQ(Calls::inl, c.inl_calls);
    EXPECT_EQ(Calls::flag, c.flag_calls);
    EXPECT_EQ(m, c.mmet_after);
    if (c.status) {
      EXPECT_EQ(lines.errors().back(), "*** ERROR " + std::to_string(c.status) +
                                           " : error in external evaluation initialization routine ***");
    }
    dftr2_eval_free();
  }
}

TEST_F(Dftr2Field, ExternalEvaluationWithMetrics)
{
  Calls::clear();
  dftr2_register_eval_inl_flag_data(ext_flag);
  dftr2_register_eval(ext_eval);
  dftr2_register_eval_free(ext_free);
  Square s(1);
  INT_ m = 1;
  ASSERT_EQ(s.init(5, &m, nullptr), 0);
  INT_ hint = 0;
  double h = 0.0, met[3], logmet[3];
  ASSERT_EQ(dftr2_eval(&hint, &h, met, logmet, 0.3, 0.0), 0);
  EXPECT_DOUBLE_EQ(h, 0.25); // from the metric, not the evaluator's 0.6
  Calls::fail = 1;
  CapturedLines lines;
  EXPECT_EQ(dftr2_eval(&hint, &h, met, logmet, 0.3, 0.0), 2208);
  dftr2_eval_free();
  EXPECT_EQ(Calls::free, 1);
}

int src_inl_calls = 0, src_free_calls = 0, src_fail = 0;
int src_inl(INT_, INT_, INT_, INT_, double *, DFTR2_Met *, double, double, double, double, double, double,
            double *)
{
  ++src_inl_calls;
  return src_fail;
}
int src_eval(double *Spacing, double *, double *, double u, double v)
{
  *Spacing = u + v;
  return src_fail;
}
int src_free()
{
  ++src_free_calls;
  return 0;
}

TEST_F(Dftr2Field, SourceEvaluator)
{
  src_inl_calls = src_free_calls = src_fail = 0;
  dftr2_register_src_eval_inl(src_inl);
  dftr2_register_src_eval(src_eval);
  dftr2_register_src_eval_free(src_free);
  EXPECT_EQ(dftr2_ext_src_eval_check(), 1);
  double src_xy[] = {0, 0, 0.5, 0.5}, src_h[] = {0, 0.1};
  INT_ m = 0;
  ASSERT_EQ(dftr2_eval_inl(0, DFTR2_MODE_SOURCE, &m, 0, 0, 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                           src_h, nullptr, src_xy, 1, 0, 0, 0, Search_Tol, Check_Tol),
            0);
  EXPECT_EQ(src_inl_calls, 1);
  INT_ hint = 0;
  double h = 0.0;
  ASSERT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.25, 0.5), 0);
  EXPECT_EQ(h, 0.75);
  src_fail = 1;
  CapturedLines lines;
  EXPECT_EQ(dftr2_eval(&hint, &h, nullptr, nullptr, 0.25, 0.5), 2211);
  dftr2_eval_free();
  EXPECT_EQ(src_free_calls, 1);
  // A failing source initialisation.
  EXPECT_EQ(dftr2_eval_inl(0, DFTR2_MODE_SOURCE, &m, 0, 0, 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                           src_h, nullptr, src_xy, 1, 0, 0, 0, Search_Tol, Check_Tol),
            2212);
}

TEST_F(Dftr2Field, ExternalTypeAndEmptySlots)
{
  EXPECT_EQ(dftr2_get_ext_eval_type(), 1);
  dftr2_ext_eval_type(4);
  EXPECT_EQ(dftr2_get_ext_eval_type(), 4);
  dftr2_ext_eval_type(1);
  INT_ hint = 0;
  double h = 0, m[3], l[3];
  EXPECT_EQ(dftr2_ext_eval(&hint, &h, m, l, 0, 0), -1);
  EXPECT_EQ(dftr2_ext_src_eval(&h, m, l, 0, 0), -1);
  EXPECT_EQ(dftr2_ext_eval_check(), 0);
}

// ---------------------------------------------------------------------------
// Three-dimensional-surface mode (process-wide and permanent: in a child)
// ---------------------------------------------------------------------------

// Runs body in a child process; the child's exit status is the result.
int in_child(int (*body)())
{
  const pid_t pid = fork();
  if (pid == 0)
    _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A flat patch z = 0.5 over [0.2, 0.8] x [0.3, 0.7], plane-mapped, in a
// unit-cube tetrahedral background carrying one anisotropic metric M3.
int surface_mode_body()
{
  const double M3[6] = {4.0, 1.0, 0.5, 9.0, 0.0, 16.0};
  dftr_test::TetGrid g = dftr_test::kuhn_cube(2);
  std::vector<double> sp(static_cast<std::size_t>(g.nnode) + 1, 0.0), met(6 * sp.size(), 0.0);
  for (std::size_t k = 1; k < sp.size(); ++k)
    for (int c = 0; c < 6; ++c)
      met[6 * k + c] = M3[c];
  INT_ mmet3 = 1, d1 = 0, d2 = 0, *nbr3 = nullptr;
  if (dftr3_eval_inl(0, DFTR3_MODE_BG, &mmet3, &d1, &d2, g.ntet, g.nnode, 0, 0, &nbr3, g.tet.data(),
                     sp.data(), reinterpret_cast<DFTR3_Met *>(met.data()), nullptr, nullptr, g.xyz.data(),
                     nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0, Search_Tol, Check_Tol))
    return 1;

  dgeom_reset_data_struct(nullptr);
  make_def(1, 0, DGEOM_DISCRETE, Grid(2, 2, [](double u, double v, double *p) {
             p[0] = 0.2 + 0.6 * u, p[1] = 0.3 + 0.4 * v, p[2] = 0.5;
           }));
  INT_ index = -1;
  if (dgeom_def_set_proj_uv(1, &index, 0.0))
    return 2;
  double P[12];
  index = -1;
  if (dgeom_def_get_proj_uv(1, &index, P))
    return 3;

  if (dftr2_eval_check_3d_surf() != 0 || dftr2_set_3d_surf(1) != 0 || dftr2_eval_check_3d_surf() != 1)
    return 4;
  // Initialisation records only the mode and flag: no background needed.
  INT_ mmet = 1;
  if (dftr2_eval_inl(0, DFTR2_MODE_BG, &mmet, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0))
    return 5;

  // Expected: M3 restricted to the plane axes a, b.
  const double *a = P + 3, *b = P + 6;
  auto Mv = [&](const double *p, int r) {
    const double row[3][3] = {{M3[0], M3[1], M3[2]}, {M3[1], M3[3], M3[4]}, {M3[2], M3[4], M3[5]}};
    return row[r][0] * p[0] + row[r][1] * p[1] + row[r][2] * p[2];
  };
  const double e11 = a[0] * Mv(a, 0) + a[1] * Mv(a, 1) + a[2] * Mv(a, 2);
  const double e12 = a[0] * Mv(b, 0) + a[1] * Mv(b, 1) + a[2] * Mv(b, 2);
  const double e22 = b[0] * Mv(b, 0) + b[1] * Mv(b, 1) + b[2] * Mv(b, 2);
  const double pts[2][2] = {{0.0, 0.0}, {0.1, -0.05}};
  for (const auto &p : pts) {
    INT_ hint = 0;
    double h = 0.0, m2[3], l2[3];
    if (dftr2_eval(&hint, &h, m2, l2, p[0], p[1]))
      return 6;
    if (std::fabs(m2[0] - e11) > 1e-9 || std::fabs(m2[1] - e12) > 1e-9 || std::fabs(m2[2] - e22) > 1e-9)
      return 7;
    if (std::fabs(h - std::pow(m2[0] * m2[2] - m2[1] * m2[1], -0.25)) > 1e-14)
      return 8;
    DFTR2_Met back;
    if (dftr2_met_log2met(l2, back, nullptr) || std::fabs(back[0] - e11) > 1e-9)
      return 9;
  }
  // Freeing releases no evaluator and keeps the mode.
  dftr2_eval_free();
  if (dftr2_eval_check_3d_surf() != 1)
    return 10;
  // A definition that does not exist changes nothing.
  {
    CapturedLines lines;
    if (dftr2_set_3d_surf(77) <= 0 || dftr2_eval_check_3d_surf() != 1)
      return 11;
  }
  dftr3_eval_free();
  ug_free(nbr3);
  EXPECT_EQ(dgeom_data_free(1), 0);
  return 0;
}

TEST_F(Dftr2Field, ThreeDimensionalSurfaceModeRestrictsTheMetricToThePlane)
{
  EXPECT_EQ(in_child(surface_mode_body), 0);
  EXPECT_EQ(dftr2_eval_check_3d_surf(), 0); // the parent never switched it on
}

// A three-dimensional field without metrics is isotropic: with metrics on
// in the plane, the planar metric is I / h^2 on the plane axes and the
// spacing h. A zero spacing there would make an infinite metric: error.
int isotropic_surface_body()
{
  dftr_test::TetGrid g = dftr_test::kuhn_cube(1);
  double h3 = 0.2;
  std::vector<double> sp(static_cast<std::size_t>(g.nnode) + 1, h3);
  INT_ mmet3 = 0, d1 = 0, d2 = 0, *nbr3 = nullptr;
  if (dftr3_eval_inl(0, DFTR3_MODE_BG, &mmet3, &d1, &d2, g.ntet, g.nnode, 0, 0, &nbr3, g.tet.data(),
                     sp.data(), nullptr, nullptr, nullptr, g.xyz.data(), nullptr, nullptr, 0, 0, nullptr, 0,
                     0, 0, 0, Search_Tol, Check_Tol))
    return 1;
  dgeom_reset_data_struct(nullptr);
  make_def(4, 0, DGEOM_DISCRETE, Grid(1, 1, [](double u, double v, double *p) {
             p[0] = 0.25 + 0.5 * u, p[1] = 0.5, p[2] = 0.25 + 0.5 * v; // the plane y = 0.5
           }));
  INT_ index = -1;
  if (dgeom_def_set_proj_uv(4, &index, 0.0) || dftr2_set_3d_surf(4))
    return 2;
  INT_ mmet = 1;
  if (dftr2_eval_inl(0, DFTR2_MODE_BG, &mmet, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0))
    return 3;
  INT_ hint = 0;
  double h = 0.0, m2[3], l2[3];
  if (dftr2_eval(&hint, &h, m2, l2, 0.05, 0.1))
    return 4;
  if (std::fabs(h - h3) > 1e-12 || std::fabs(m2[0] - 25.0) > 1e-9 || std::fabs(m2[1]) > 1e-9 ||
      std::fabs(m2[2] - 25.0) > 1e-9)
    return 5;
  // Metrics off in the plane: the three-dimensional spacing itself.
  dftr2_eval_free();
  mmet = 0;
  if (dftr2_eval_inl(0, DFTR2_MODE_BG, &mmet, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0))
    return 6;
  h = 0.0;
  if (dftr2_eval(&hint, &h, m2, l2, 0.05, 0.1) || std::fabs(h - h3) > 1e-12)
    return 7;
  // Zero spacing in the three-dimensional field.
  dftr2_eval_free();
  mmet = 1;
  if (dftr2_eval_inl(0, DFTR2_MODE_BG, &mmet, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0))
    return 8;
  std::fill(sp.begin(), sp.end(), 0.0);
  {
    CapturedLines lines;
    if (dftr2_eval(&hint, &h, m2, l2, 0.05, 0.1) != 2215)
      return 9;
    if (lines.errors().back() !=
        "*** ERROR 2215 : three-dimensional spacing at the surface point is not positive ***")
      return 10;
  }
  // A point off the definition: the geometry database's error.
  {
    CapturedLines lines;
    if (dftr2_eval(&hint, &h, m2, l2, 5.0, 5.0) <= 0)
      return 11;
  }
  dftr2_eval_free();
  dftr3_eval_free();
  ug_free(nbr3);
  EXPECT_EQ(dgeom_data_free(1), 0);
  return 0;
}

TEST_F(Dftr2Field, ThreeDimensionalSurfaceModeWithIsotropicField)
{
  EXPECT_EQ(in_child(isotropic_surface_body), 0);
}

TEST(Dftr2Transform, RestrictionToPlaneAxes)
{
  const double M3[6] = {2.0, 0.5, 0.0, 3.0, 0.25, 5.0};
  const double a[3] = {0.0, 1.0, 0.0}, b[3] = {0.0, 0.0, 1.0};
  DFTR2_Met m = {-1, -1, -1};
  dftr2_tr_3d_to_2d(0, M3, a, b, m);
  EXPECT_EQ(m[0], -1.0); // flag off: nothing
  dftr2_tr_3d_to_2d(1, M3, a, b, m);
  EXPECT_EQ(m[0], 3.0);
  EXPECT_EQ(m[1], 0.25);
  EXPECT_EQ(m[2], 5.0);
}

} // namespace
