// Field points in metric space: a spacing field that asks for stretched
// elements gets them. The field comes from an outside evaluator (a constant
// stretched metric here, or the analytic test field of the field library);
// the grid must be valid (oracle), its interior edges of unit length in the
// metric, its elements as long along the stretched direction as asked, and
// as many as the metric's volume asks for.
#include "dftr3.h"
#include "dftr3_ext.h"
#include "molv3_internal.h"
#include "molv3_run_fixture.h"
#include "ug_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The constant metric diag(1/hx^2, 1/hy^2, 1/hy^2): spacing hx along x, hy
// across.
constexpr double FMET_HX = 0.3, FMET_HY = 0.1;

int fmet_flags(INT_, INT_ *, INT_ *Data1_Flag, INT_ *Data2_Flag)
{
  *Data1_Flag = 0;
  *Data2_Flag = 0;
  return 0;
}

int fmet_eval(INT_ *, double *Spacing, double *Metric, double *, double *, double, double, double)
{
  const double a = 1.0 / (FMET_HX * FMET_HX), b = 1.0 / (FMET_HY * FMET_HY);
  const double m[6] = {a, 0, 0, b, 0, b};
  if (Metric)
    std::copy(m, m + 6, Metric);
  *Spacing = std::cbrt(FMET_HX * FMET_HY * FMET_HY);
  return 0;
}

// The evaluator slots filled for one test and emptied after it.
struct FmetSlots {
  explicit FmetSlots(bool analytic)
  {
    if (analytic) {
      dftr3_register_eval_inl(&dftr3_test_eval_inl);
    } else {
      dftr3_register_eval_inl_flag_data(&fmet_flags);
    }
    dftr3_register_eval(analytic ? &dftr3_test_eval : &fmet_eval);
  }
  ~FmetSlots()
  {
    dftr3_register_eval_inl(nullptr);
    dftr3_register_eval_inl_flag_data(nullptr);
    dftr3_register_eval(nullptr);
  }
  FmetSlots(const FmetSlots &) = delete;
  FmetSlots &operator=(const FmetSlots &) = delete;
};

// Runs s with every face frozen; the oracle's verdict: every tetrahedron
// positive, the boundary the input face for face, the volume kept.
bool fmet_valid_run(Molv3FxGrid &g, const volume_fixtures::Surface &s, const std::vector<std::string> &words)
{
  for (INT_ f = 1; f <= g.nbface; ++f)
    g.irfibf[f] = 7;
  const int rc = g.run(words);
  EXPECT_EQ(rc, 0);
  if (rc != 0)
    return false;
  const volume_oracle::Grid v = g.oracle_view();
  EXPECT_EQ(volume_oracle::nonpositive_elements(v), 0);
  volume_oracle::Surface os;
  os.nbface = s.nbface, os.inibf = s.inibf.data();
  EXPECT_TRUE(volume_oracle::match_faces(v, &os).ok());
  EXPECT_EQ(volume_oracle::unused_nodes(v), 0);
  const double vol = volume_fixtures::enclosed_volume(s);
  EXPECT_NEAR(volume_oracle::grid_volume(v), vol, 1e-9 * vol);
  return true;
}

// Edges with an interior node: mean length in the constant metric and mean
// absolute extent along each axis.
struct FmetEdges {
  double metric = 0.0, along[3] = {};
};

FmetEdges fmet_edges(const Molv3FxGrid &g, INT_ nnodeb)
{
  std::set<std::pair<INT_, INT_>> edges;
  for (INT_ e = 1; e <= g.nelem; ++e)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        INT_ a = g.iniel[4 * e + i], b = g.iniel[4 * e + j];
        if (a > b)
          std::swap(a, b);
        if (b > nnodeb)
          edges.insert({a, b});
      }
  FmetEdges r;
  const double n = static_cast<double>(edges.size());
  for (const auto &[a, b] : edges) {
    const double d[3] = {g.x[3 * a] - g.x[3 * b], g.x[3 * a + 1] - g.x[3 * b + 1],
                         g.x[3 * a + 2] - g.x[3 * b + 2]};
    r.metric +=
        std::sqrt(d[0] * d[0] / (FMET_HX * FMET_HX) + (d[1] * d[1] + d[2] * d[2]) / (FMET_HY * FMET_HY)) / n;
    for (int k = 0; k < 3; ++k)
      r.along[k] += std::fabs(d[k]) / n;
  }
  return r;
}

} // namespace

// The unit cube (boundary spacing 0.2) under a metric three times longer
// along x than across: edges of unit metric length, clearly longer along x
// than along y and z (the isotropic boundary holds them back from the full
// ratio 3; an isotropic fill gives about 1), and about
// 6 sqrt 2 / (hx hy hy) tetrahedra (the metric volume of the cube filled
// with regular tetrahedra of unit edge).
TEST(FieldPointMetric, StretchedMetricGivesStretchedElements)
{
  const FmetSlots slots(false);
  const volume_fixtures::Surface s = volume_fixtures::cube(5, 0.2);
  const double ideal = 6.0 * std::sqrt(2.0) / (FMET_HX * FMET_HY * FMET_HY);
  const std::vector<std::vector<std::string>> runs = {
      {"mpp=1"}, {"mpp=2"}, {"mpp=3"}, {"mpp=2", "malign=0"}, {"mpp=2", "malign=2"}, {"mpp=2", "mmet=2"}};
  for (const auto &extra : runs) {
    std::string what;
    for (const std::string &w : extra)
      what += w + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> words = {"mmet=1", "meval=1", "nqual=0"};
    words.insert(words.end(), extra.begin(), extra.end());
    Molv3FxGrid g(s);
    if (!fmet_valid_run(g, s, words))
      continue;
    const FmetEdges e = fmet_edges(g, s.nnode);
    EXPECT_GT(e.metric, 0.75);
    EXPECT_LT(e.metric, 1.5);
    // The advancing-front pass stretches less, and how much depends on the
    // initial grid's elements at the cube's faces (ratios 1.4 to 1.6).
    const double ratio = extra[0] == "mpp=3" ? 1.3 : 1.5;
    EXPECT_GT(e.along[0], ratio * e.along[1]);
    EXPECT_GT(e.along[0], ratio * e.along[2]);
    EXPECT_GT(g.nelem, ideal / 2.0);
    EXPECT_LT(g.nelem, ideal * 2.0);
  }
}

// The field library's analytic test field as the outside evaluator: a
// source with stretch (type 2), a sheet of fine spacing across y (type 8)
// and a ring (type 7) give valid grids finer than the boundary alone would.
TEST(FieldPointMetric, AnalyticTestFieldGivesValidGrids)
{
  const FmetSlots slots(true);
  const volume_fixtures::Surface s = volume_fixtures::cube(5, 0.2);
  for (const char *type : {"meval=2", "meval=8", "meval=7"}) {
    SCOPED_TRACE(type);
    Molv3FxGrid plain(s), g(s);
    for (INT_ f = 1; f <= plain.nbface; ++f)
      plain.irfibf[f] = 7;
    ASSERT_EQ(plain.run({"nqual=0"}), 0);
    if (fmet_valid_run(g, s, {"mmet=1", type, "nqual=0"})) {
      EXPECT_GT(g.nnode, plain.nnode);
    }
  }
}

// "mw_met_histo=1" writes the metric edge-length histogram next to the case
// after the last advancing pass; without it nothing is written.
TEST(FieldPointMetric, HistogramFollowsTheLastPass)
{
  const FmetSlots slots(false);
  const volume_fixtures::Surface s = volume_fixtures::cube(5, 0.2);
  for (const bool histo : {false, true}) {
    ScratchDir dir;
    ug_set_case_name(dir.file("case").c_str());
    Molv3FxGrid g(s);
    std::vector<std::string> words = {"mmet=1", "meval=1", "nqual=0"};
    if (histo)
      words.push_back("mw_met_histo=1");
    (void)fmet_valid_run(g, s, words);
    ug_set_case_name(nullptr);
    const std::filesystem::path file = dir.file("length.dat");
    EXPECT_EQ(std::filesystem::exists(file), histo);
    if (histo) {
      EXPECT_GT(std::filesystem::file_size(file), 0u);
    }
  }
}
