// Layer generation (task 2) on closed bodies: the layer law of the columns,
// valid prisms between the layers, the outer surface handed on, proximity
// stops in a narrow gap.
#include "bl1.h"
#include "bl_fixtures.h"
#include "blg_test_util.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> blg_words(std::vector<std::string> extra)
{
  std::vector<std::string> w = {
      "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2", "nbl=20"};
  w.insert(w.end(), extra.begin(), extra.end());
  return w;
}

// Height of node k (1 on the surface) of the columns of the runs below: the
// flat-plate distribution task 1 leaves, first spacing 1e-3.
double blg_height(INT_ k, INT_ n = 0, const double *sx = nullptr)
{
  double s = 0.0, h = 0.0;
  (void)bl1_ds(k, n, &s, &h, sx, 0.0, 1e-3, 1e10, 0.0);
  return h;
}

// The checks every closed body's layers pass: per face of the BL surface and
// per pair of consecutive records, a prism whose three tetrahedra are
// positive; their volume sums to the volume between base and top surfaces.
void blg_check_prisms(const BlgRun &r, INT_ nsphere_faces, double planar = 1e-6)
{
  double sum = 0.0, vbase = 0.0, vtop = 0.0;
  const std::size_t last = r.records.size() - 1;
  INT_ bad = 0;
  for (INT_ f = 1; f <= nsphere_faces; ++f) {
    const INT_ a = r.before.inibf[3 * f], b = r.before.inibf[3 * f + 1], c = r.before.inibf[3 * f + 2];
    for (std::size_t k = 0; k + 1 < r.records.size(); ++k) {
      const auto A = r.at(k, a), B = r.at(k, b), C = r.at(k, c);
      const auto A1 = r.at(k + 1, a), B1 = r.at(k + 1, b), C1 = r.at(k + 1, c);
      const double t1 = blg_tet(A, B, C, A1), t2 = blg_tet(B, C, A1, B1), t3 = blg_tet(C, A1, B1, C1);
      const bool moved = A != A1 || B != B1 || C != C1;
      if (moved && (t1 < 0.0 || t2 < 0.0 || t3 < 0.0))
        ++bad;
      sum += t1 + t2 + t3;
    }
    const std::array<double, 3> o{0, 0, 0};
    vbase += blg_tet(o, r.at(0, a), r.at(0, b), r.at(0, c));
    vtop += blg_tet(o, r.at(last, a), r.at(last, b), r.at(last, c));
  }
  EXPECT_EQ(bad, 0);
  if (planar > 0.0) { // side quads nearly planar: equal heights all round
    EXPECT_NEAR(sum, vtop - vbase, planar * std::fabs(vtop - vbase));
  }
}

struct BlgLawRow {
  const char *name;
  int level; // of the icosphere: 4 gives 5120 trias, 3 gives 1280
  std::vector<std::string> words;
  INT_ levels; // node levels of every column
};

TEST(Kibo3Blgen, LayerLawOnTheSphere)
{
  const std::vector<BlgLawRow> rows = {
      {"default", 4, {}, 21},
      {"mblfinal", 3, {"mblfinal=1"}, 20},
      {"cbldsm0", 3, {"cbldsm=0"}, 21},
  };
  for (const BlgLawRow &row : rows) {
    SCOPED_TRACE(row.name);
    run_in_child([&] {
      BlRunDir dir;
      ug_set_case_name((dir.path + "/case").c_str());
      BlgRun r(volume_fixtures::sphere_in_box(row.level, 2));
      r.run(blg_words(row.words));
      ASSERT_EQ(r.status1, 0) << r.dump();
      ASSERT_EQ(r.status2, 0) << r.dump();
      const INT_ nsphere = row.level == 4 ? 2562 : 642;
      // Near radial: the smoothing of the normals leans them towards the
      // denser side of the mesh next to the icosahedron's five-face
      // corners, by up to 1.2 degrees on the finer sphere.
      const double lean = (row.level == 4 ? 1.5 : 2.0) * M_PI / 180.0;
      ASSERT_GE(r.records.size(), 2u);
      for (INT_ b = 1; b <= nsphere; ++b) {
        const auto col = r.column(b);
        ASSERT_GE(col.size(), static_cast<std::size_t>(row.levels)) << b;
        // Node k's height: the summed segment lengths below it.
        double h = 0.0;
        const auto base = col[0];
        const double rn = std::sqrt(base[0] * base[0] + base[1] * base[1] + base[2] * base[2]);
        for (std::size_t k = 1; k < col.size(); ++k) {
          h += blg_dist(col[k], col[k - 1]);
          ASSERT_NEAR(h, blg_height(static_cast<INT_>(k) + 1), 1e-12 * h) << b << " " << k;
          const double seg[3] = {col[k][0] - col[k - 1][0], col[k][1] - col[k - 1][1],
                                 col[k][2] - col[k - 1][2]};
          const double l = blg_dist(col[k], col[k - 1]);
          const double c = (seg[0] * base[0] + seg[1] * base[1] + seg[2] * base[2]) / (l * rn);
          ASSERT_GT(c, std::cos(lean)) << b << " " << k;
        }
        // The grid node now sits at the column's last kept level.
        const std::array<double, 3> top{r.g.x[3 * b], r.g.x[3 * b + 1], r.g.x[3 * b + 2]};
        EXPECT_EQ(top, col[row.levels - 1]) << b;
      }
      // The coarser sphere's side quads bend more: 2e-5 there.
      blg_check_prisms(r, row.level == 4 ? 5120 : 1280, row.level == 4 ? 1e-6 : 2e-5);
      // The top: a closed, consistently oriented surface with the box as it came.
      volume_fixtures::Surface after = r.before;
      after.x.assign(r.g.x, r.g.x + 3 * (r.g.nnode + 1));
      EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(after), 0);
      for (INT_ n = nsphere + 1; n <= r.g.nnode; ++n)
        for (INT_ k = 0; k < 3; ++k)
          ASSERT_EQ(r.g.x[3 * n + k], r.before.x[3 * n + k]) << n;
      // del holds the node distribution function, ds the last spacing.
      for (INT_ n = 1; n <= r.g.nnode; ++n)
        ASSERT_GT(r.g.del[n], 0.0) << n;
      // ds: the spacing of the layer the last level started from.
      INT_ j0 = 0;
      for (const std::string &l : r.lines.out)
        if (l.rfind("BL Generation      : BL Sub-Level      =", 0) == 0)
          j0 = std::stoi(l.substr(40));
      ASSERT_GT(j0, 1);
      double s = 0.0, h = 0.0;
      (void)bl1_ds(j0, 0, &s, &h, nullptr, 0.0, 1e-3, 1e10, 0.0);
      for (INT_ n = 1; n <= nsphere; ++n)
        ASSERT_NEAR(r.g.ds[n], s, 1e-12 * s) << n;
      for (INT_ n = nsphere + 1; n <= r.g.nnode; ++n)
        ASSERT_EQ(r.g.ds[n], 0.0) << n;
    });
  }
}

// Node levels of BL node b's column.
INT_ blg_levels(const BlgRun &r, INT_ b)
{
  return static_cast<INT_>(r.column(b).size());
}

// Checks every run must pass: valid prisms, a closed top.
void blg_check_valid(const BlgRun &r, INT_ nfaces)
{
  ASSERT_GE(r.records.size(), 2u);
  blg_check_prisms(r, nfaces, 0.0);
  volume_fixtures::Surface after = r.before;
  after.x.assign(r.g.x, r.g.x + 3 * (r.g.nnode + 1));
  EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(after), 0);
}

TEST(Kibo3Blgen, SpecifiedHeightsStructuredLayersAndLayerCounts)
{
  // Specified normal spacing: nodes 1-4 at the given heights, then growth.
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    BlgRun r(volume_fixtures::sphere_in_box(3, 2));
    r.run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-snss", "0,1e-3,3e-3,6e-3", "nbl=12"});
    ASSERT_EQ(r.status1, 0) << r.dump();
    ASSERT_EQ(r.status2, 0) << r.dump();
    blg_check_valid(r, 1280);
    const double given[4] = {0.0, 1e-3, 3e-3, 6e-3};
    for (INT_ b = 1; b <= 642; ++b) {
      const auto col = r.column(b);
      ASSERT_GE(col.size(), 6u) << b;
      double h = 0.0, last = 0.0;
      for (std::size_t k = 1; k < col.size(); ++k) {
        const double seg = blg_dist(col[k], col[k - 1]);
        h += seg;
        if (k < 4)
          ASSERT_NEAR(h, given[k], 1e-12) << b << " " << k;
        else
          ASSERT_LE(seg, 1.2 * last * (1.0 + 1e-9)) << b << " " << k;
        last = seg;
      }
    }
  });
  // Structured layers.
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    BlgRun r(volume_fixtures::sphere_in_box(3, 2));
    r.run({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-sl", "nbl=6"});
    ASSERT_EQ(r.status1, 0) << r.dump();
    ASSERT_EQ(r.status2, 0) << r.dump();
    blg_check_valid(r, 1280);
    for (INT_ b = 1; b <= 642; ++b)
      ASSERT_GE(blg_levels(r, b), 2) << b;
  });
  // Five layers on one half of the sphere, level differences of one.
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    volume_fixtures::Surface s = volume_fixtures::sphere_in_box(3, 2);
    for (INT_ f = 1; f <= 1280; ++f)
      if (s.x[3 * s.inibf[3 * f]] + s.x[3 * s.inibf[3 * f + 1]] + s.x[3 * s.inibf[3 * f + 2]] > 0.0)
        s.idibf[f] = 3;
    BlgRun r(s);
    r.run({"BC_IDs=1,3,2", "Grid_BC_Flag=-1,-1,0", "Number_of_BLs=0,5,0", "nbldiff=1", "-bl", "-blds", "1e-3",
           "-blr", "1.2", "-blrm", "1.2", "nbl=20"});
    ASSERT_EQ(r.status1, 0) << r.dump();
    ASSERT_EQ(r.status2, 0) << r.dump();
    blg_check_valid(r, 1280);
    INT_ far = 0;
    for (INT_ f = 1; f <= 1280; ++f) {
      INT_ lo = 1000, hi = 0;
      for (INT_ k = 0; k < 3; ++k) {
        const INT_ l = blg_levels(r, s.inibf[3 * f + k]);
        lo = std::min(lo, l);
        hi = std::max(hi, l);
      }
      ASSERT_LE(hi - lo, 1) << f;
    }
    for (INT_ b = 1; b <= 642; ++b) {
      if (s.x[3 * b] < -0.9) {
        EXPECT_GT(blg_levels(r, b), 5) << b;
        ++far;
      }
      if (s.x[3 * b] > 0.1) {
        EXPECT_EQ(blg_levels(r, b), 5) << b;
      }
    }
    EXPECT_GT(far, 0);
  });
}

// 1 when segment p-q crosses the tria a b c.
bool blg_crosses(const std::array<double, 3> &p, const std::array<double, 3> &q,
                 const std::array<double, 3> &a, const std::array<double, 3> &b,
                 const std::array<double, 3> &c)
{
  const double v1 = blg_tet(a, b, c, p), v2 = blg_tet(a, b, c, q);
  if ((v1 > 0.0) == (v2 > 0.0))
    return false;
  const double w1 = blg_tet(p, q, a, b), w2 = blg_tet(p, q, b, c), w3 = blg_tet(p, q, c, a);
  return (w1 > 0.0 && w2 > 0.0 && w3 > 0.0) || (w1 < 0.0 && w2 < 0.0 && w3 < 0.0);
}

TEST(Kibo3Blgen, NarrowGapStopsTheColumnsFacingIt)
{
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    const volume_fixtures::Surface s = bl_fixtures::bl_two_spheres(3, 0.1);
    BlgRun r(s);
    r.run({"BC_IDs=1,2,3", "Grid_BC_Flag=-1,0,1", "-bl", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2",
           "nbl=20"});
    ASSERT_EQ(r.status1, 0) << r.dump();
    ASSERT_EQ(r.status2, 0) << r.dump();
    INT_ too_close = 0;
    for (const std::string &l : r.lines.out)
      if (l.rfind("Checking BLB Nodes : Bnd Too Close     =", 0) == 0)
        too_close += std::stoi(l.substr(40));
    EXPECT_GT(too_close, 0) << r.dump();
    blg_check_valid(r, 1280);
    const double c = 1.05;
    std::vector<std::array<std::array<double, 3>, 3>> facing;
    for (INT_ f = 1281; f <= 2560; ++f) {
      std::array<std::array<double, 3>, 3> t;
      for (INT_ j = 0; j < 3; ++j) {
        const INT_ n = s.inibf[3 * f + j];
        t[j] = {s.x[3 * n], s.x[3 * n + 1], s.x[3 * n + 2]};
      }
      if (t[0][0] < c - 0.5 || t[1][0] < c - 0.5 || t[2][0] < c - 0.5)
        facing.push_back(t);
    }
    INT_ near = 0, far = 0;
    for (INT_ b = 1; b <= 642; ++b) {
      const auto col = r.column(b);
      for (const auto &p : col)
        ASSERT_GE(blg_dist(p, {c, 0, 0}), 1.0) << b;
      // The column's segments cross no tria of the other sphere (only the
      // halves facing each other can meet).
      for (std::size_t k = 1; col[0][0] + c > 0.5 && k < col.size(); ++k)
        for (const auto &t : facing)
          ASSERT_FALSE(blg_crosses(col[k - 1], col[k], t[0], t[1], t[2])) << b;
      const double x0 = col[0][0] + c; // from the sphere's centre
      if (x0 > 0.98) {
        EXPECT_LT(col.size(), 21u) << b;
        ++near;
      } else if (x0 < -0.5) {
        EXPECT_EQ(col.size(), 21u) << b;
        ++far;
      }
    }
    EXPECT_GT(near, 0);
    EXPECT_GT(far, 0);
  });
}

} // namespace
