// The quality phase's one-element numbers and their SSE2 pairs (the
// helpers of molv3_qual_internal.h), compared to the bit. The pairs equal
// the one-element code only when neither is contracted into fused
// multiply-adds: the build compiles with -ffp-contract=off, and this file
// alone is also built and run with -march=x86-64-v3 (CONTRIBUTING.md).
#include "molv3_qual_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace
{

// Tetrahedra of the kinds the quality phase meets, degenerate ones too.
struct LaneShape {
  const char *what;
  std::array<std::array<double, 3>, 4> x;
};
const LaneShape lane_shapes[] = {
    {"regular", {{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}}},
    {"inverted", {{{1, -1, -1}, {1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}}}},
    {"sliver", {{{0, 0, 0}, {1, 0, 1e-3}, {1, 1, 0}, {0, 1, 1e-3}}}},
    {"near-flat cap", {{{0, 0, 0}, {1, 0, 0}, {0.4, 1, 0}, {0.45, 0.4, 1e-9}}}},
    {"flat", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}},
    {"coincident nodes", {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {"one point", {{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}}},
    {"skewed far out", {{{1000.3, -2.1, 7.7}, {1001.9, 0.2, 6.1}, {999.3, 1.3, 8.4}, {1000.8, 0.9, 5.2}}}},
};

} // namespace

// The dihedral terms that every trial place of the relocations and the
// apex search is judged by: the form with one moving node and the face
// opposite it worked out beforehand gives the full form's numbers to the
// bit, whichever node moves, and the full form those of a plain loop over
// the face pairs (the grids of the benchmarks rest on both); flat elements
// (a face of no area) get the term of 180 degrees.
TEST(QualityDihedralTerms, MovingNodeFormAndFullFormAgreeToTheBit)
{
  namespace qd = molv3_qual_detail;
  auto plain = [](const double *const p[4], double *q) {
    static constexpr int face[4][3] = {{3, 2, 1}, {2, 3, 0}, {1, 0, 3}, {0, 1, 2}};
    double n[4][3], len2[4];
    for (int k = 0; k < 4; ++k) {
      const double *a = p[face[k][0]], *b = p[face[k][1]], *c = p[face[k][2]];
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                   v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      n[k][0] = u[1] * v[2] - u[2] * v[1];
      n[k][1] = u[2] * v[0] - u[0] * v[2];
      n[k][2] = u[0] * v[1] - u[1] * v[0];
      len2[k] = n[k][0] * n[k][0] + n[k][1] * n[k][1] + n[k][2] * n[k][2];
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        int s = -1, t = -1;
        for (int k = 0; k < 4; ++k)
          if (k != i && k != j)
            (s < 0 ? s : t) = k;
        const double d = n[s][0] * n[t][0] + n[s][1] * n[t][1] + n[s][2] * n[t][2], l = len2[s] * len2[t];
        q[qd::qd_edge_index(i, j)] = l > 0.0 ? d * std::abs(d) / l : 1.0;
      }
  };
  const std::array<std::array<double, 3>, 4> regular = {{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}};
  struct Case {
    const char *what;
    std::array<std::array<double, 3>, 4> x;
  };
  const Case cases[] = {
      {"regular", regular},
      {"sliver", {{{0, 0, 0}, {1, 0, 1e-3}, {1, 1, 0}, {0, 1, 1e-3}}}},
      {"cap", {{{0, 0, 0}, {1, 0, 0}, {0.4, 1, 0}, {0.45, 0.4, 1e-4}}}},
      {"skewed", {{{0.3, -2.1, 7.7}, {1.9, 0.2, 6.1}, {-0.7, 1.3, 8.4}, {0.8, 0.9, 5.2}}}},
      {"flat", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}},
      {"coincident nodes", {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
  };
  for (const Case &c : cases)
    for (int kv = 0; kv < 4; ++kv) {
      SCOPED_TRACE(testing::Message() << c.what << ", node " << kv << " moving");
      const double *p[4] = {c.x[0].data(), c.x[1].data(), c.x[2].data(), c.x[3].data()};
      const qd::QdNormal fixed = qd::qd_moving_face(p, kv);
      // The moving node somewhere else than where its face was taken.
      const double moved[3] = {c.x[kv][0] + 0.25, c.x[kv][1] - 0.5, c.x[kv][2] + 0.125};
      for (const double *at : {c.x[kv].data(), moved}) {
        p[kv] = at;
        double full[6], moving[6], reference[6];
        qd::qd_dh_terms_xyz(p, full);
        qd::qd_dh_terms_moving(p, kv, fixed, moving);
        plain(p, reference);
        for (int e = 0; e < 6; ++e) {
          EXPECT_EQ(std::memcmp(&full[e], &reference[e], sizeof(double)), 0) << "edge " << e;
          EXPECT_EQ(std::memcmp(&moving[e], &full[e], sizeof(double)), 0) << "edge " << e;
        }
      }
    }
  // The regular element's angles are all acos(1/3): the term -1/9.
  const double *p[4] = {regular[0].data(), regular[1].data(), regular[2].data(), regular[3].data()};
  double q[6];
  qd::qd_dh_terms_xyz(p, q);
  for (const double t : q)
    EXPECT_NEAR(t, -1.0 / 9.0, 1e-15);
}

// Two elements judged side by side (the relocations' trial places): each
// lane gives the numbers and verdicts of the one-element helpers to the bit
// (smallest and largest dihedral term, six times the volume, the volume
// test, the radius ratio), whatever node of each moves and wherever the
// moving node is put (its own place, another's, through the opposite face);
// the box of the other corners with the moving node gives qd_extent and
// the volume test; the verdict on the terms that stops at the first term
// out of bounds is that of their smallest and largest.
TEST(QualityDihedralTerms, TwoAtATimeAgreeWithOneAtATimeToTheBit)
{
  namespace qd = molv3_qual_detail;
  using Shape = std::array<std::array<double, 3>, 4>;
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const double tols[] = {0.0, 1e-3, 0.1};
  for (const LaneShape &ca : lane_shapes)
    for (const LaneShape &cb : lane_shapes)
      for (int ka = 0; ka < 4; ++ka)
        for (int kb = 0; kb < 4; ++kb) {
          // The moving node of both where either had it, beside it, and
          // through the face opposite it in the first.
          const std::array<double, 3> &xa = ca.x[static_cast<std::size_t>(ka)];
          const Shape &fa = ca.x;
          const double through[3] = {fa[0][0] + fa[1][0] + fa[2][0] + fa[3][0] - 2 * xa[0],
                                     fa[0][1] + fa[1][1] + fa[2][1] + fa[3][1] - 2 * xa[1],
                                     fa[0][2] + fa[1][2] + fa[2][2] + fa[3][2] - 2 * xa[2]};
          const double beside[3] = {xa[0] + 0.25, xa[1] - 0.5, xa[2] + 0.125};
          for (const double *pv : {xa.data(), cb.x[static_cast<std::size_t>(kb)].data(), beside, through}) {
            SCOPED_TRACE(testing::Message()
                         << ca.what << " (node " << ka << ") beside " << cb.what << " (node " << kb
                         << "), moving node at " << pv[0] << " " << pv[1] << " " << pv[2]);
            const double *pa[4] = {ca.x[0].data(), ca.x[1].data(), ca.x[2].data(), ca.x[3].data()};
            const double *pb[4] = {cb.x[0].data(), cb.x[1].data(), cb.x[2].data(), cb.x[3].data()};
            const qd::QdBox box_a = qd::qd_box_but(pa, ka), box_b = qd::qd_box_but(pb, kb);
            pa[ka] = pv;
            pb[kb] = pv;
            const qd::QdTwo two = qd::qd_two_of(pa, pb);
            qd::qd_two low, high;
            qd::qd_two_low_high(two, low, high);
            const qd::qd_two v6 = qd::qd_two_vol6(two), rr = qd::qd_two_radius_ratio(two, v6);
            const double *const *lanes[2] = {pa, pb};
            const qd::QdBox *boxes[2] = {&box_a, &box_b};
            for (int l = 0; l < 2; ++l) {
              SCOPED_TRACE(testing::Message() << "lane " << l);
              const double *const *p = lanes[l];
              double q[6];
              qd::qd_dh_terms_xyz(p, q);
              EXPECT_TRUE(same(low[l], *std::min_element(q, q + 6)));
              EXPECT_TRUE(same(high[l], qd::qd_max_term(q)));
              EXPECT_TRUE(same(v6[l], qd::qd_vol6(p[0], p[1], p[2], p[3])));
              EXPECT_TRUE(same(rr[l], qd::qd_radius_ratio(p)));
              EXPECT_TRUE(same(qd::qd_extent_with(*boxes[l], pv), qd::qd_extent(p)));
              for (const double tol : tols) {
                EXPECT_EQ(qd::qd_two_volume_ok(v6, box_a, box_b, pv, tol)[l] != 0, qd::qd_volume_ok(p, tol))
                    << "tol " << tol;
                EXPECT_EQ(qd::qd_volume_ok_with(p, *boxes[l], pv, tol), qd::qd_volume_ok(p, tol))
                    << "tol " << tol;
              }
              // The verdict on the terms against bounds at, between and
              // beside the smallest and the largest.
              const int kv = l == 0 ? ka : kb;
              const double *fixed_at[4] = {p[0], p[1], p[2], p[3]};
              fixed_at[kv] = (l == 0 ? ca : cb).x[static_cast<std::size_t>(kv)].data();
              const qd::QdNormal fixed = qd::qd_moving_face(fixed_at, kv);
              const double lo = *std::min_element(q, q + 6), hi = qd::qd_max_term(q);
              for (const double above : {-2.0, std::nextafter(lo, -2.0), lo, (lo + hi) / 2})
                for (const double cap : {2.0, hi, std::nextafter(hi, -2.0), (lo + hi) / 2}) {
                  // Without a term to ask first and with each.
                  for (int first = -1; first < 6; ++first) {
                    double wl = 0, wh = 0;
                    int term = first;
                    const bool within = qd::qd_dh_within(p, kv, fixed, above, cap, wl, wh, term);
                    EXPECT_EQ(within, lo > above && hi <= cap)
                        << "above " << above << ", cap " << cap << ", first " << first;
                    if (within) {
                      EXPECT_TRUE(same(wl, lo) && same(wh, hi));
                    } else {
                      // The term named is out of bounds.
                      ASSERT_TRUE(term >= 0 && term < 6);
                      EXPECT_FALSE(q[term] > above && q[term] <= cap) << "term " << term;
                    }
                  }
                }
            }
          }
        }
}

// A lane whose element has a face of no area, or no volume, divides by 1
// where the one-element code tests before it divides (and gives what that
// code gives, above): the pairs raise no division by zero and no invalid
// operation, on which a host that traps floating-point exceptions would
// stop.
TEST(QualityDihedralTerms, TwoAtATimeRaiseNoExceptionOnDegenerateElements)
{
  namespace qd = molv3_qual_detail;
  // The results go to memory before the flags are read, so that the
  // arithmetic cannot move past that.
  volatile double sink = 0;
  for (const LaneShape &ca : lane_shapes)
    for (const LaneShape &cb : lane_shapes) {
      SCOPED_TRACE(testing::Message() << ca.what << " beside " << cb.what);
      const double *pa[4] = {ca.x[0].data(), ca.x[1].data(), ca.x[2].data(), ca.x[3].data()};
      const double *pb[4] = {cb.x[0].data(), cb.x[1].data(), cb.x[2].data(), cb.x[3].data()};
      ASSERT_EQ(std::feclearexcept(FE_ALL_EXCEPT), 0);
      const qd::QdTwo two = qd::qd_two_of(pa, pb);
      qd::qd_two low, high;
      qd::qd_two_low_high(two, low, high);
      const qd::qd_two rr = qd::qd_two_radius_ratio(two, qd::qd_two_vol6(two));
      for (int l = 0; l < 2; ++l)
        sink = low[l] + high[l] + rr[l];
      EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0);
    }
  (void)sink;
}
