// Node normals of layers that meet a surface they cut: a bump whose layers
// stand on a symmetry plane must get, on its half, the normals the whole
// (mirrored) bump gets, and the nodes on the plane must move in it.
#include "bl_maps_test_util.h"
#include "dgeom.h"
#include "kibo3_blg_internal.h"
#include "kibo3_blis_internal.h"
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_surf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr int kBlvcCells = 4;                 // cells across each half
constexpr double kBlvcStep = 0.25;            // cell size
constexpr INT_ kBlvcRow = 2 * kBlvcCells + 1; // nodes along y

double blvc_height(double x, double y)
{
  return 0.3 * std::exp(-3.0 * (x * x + (y - 0.2) * (y - 0.2))) + 0.1 * y;
}

// A bump on [-1, 1]^2 (whole), or its half x >= 0 with the symmetry plane
// x = 0 standing on it up to z = 1 (ID 2, cut by the layers); the bump's
// faces (ID 1) grow layers. The two halves are triangulated as mirror
// images. Per node of the half, the node of the whole it stands for.
struct BlvcState : BlSurfaceMaps {
  bool half = false;
  std::vector<INT_> idibf, iblact, whole;
  std::vector<double> bvbl;

  INT_ node(INT_ i, INT_ j) const { return 1 + (half ? i - kBlvcCells : i) * kBlvcRow + j; }

  explicit BlvcState(bool half_) : half(half_)
  {
    const INT_ i0 = half ? kBlvcCells : 0;
    x.assign(3, 0.0);
    whole.assign(1, 0);
    for (INT_ i = i0; i <= 2 * kBlvcCells; ++i)
      for (INT_ j = 0; j < kBlvcRow; ++j) {
        const double px = (i - kBlvcCells) * kBlvcStep, py = -1.0 + j * kBlvcStep;
        x.insert(x.end(), {px, py, blvc_height(px, py)});
        whole.push_back(1 + i * kBlvcRow + j);
      }
    inibf.assign(3, 0);
    idibf.assign(1, 0);
    const auto face = [&](INT_ a, INT_ b, INT_ c, INT_ id) {
      inibf.insert(inibf.end(), {a, b, c});
      idibf.push_back(id);
    };
    for (INT_ i = i0; i < 2 * kBlvcCells; ++i)
      for (INT_ j = 0; j + 1 < kBlvcRow; ++j) {
        const INT_ a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
        if (i >= kBlvcCells) {
          face(a, b, c, 1);
          face(a, c, d, 1);
        } else {
          face(a, b, d, 1);
          face(b, c, d, 1);
        }
      }
    if (half) {
      const INT_ top = static_cast<INT_>(x.size() / 3);
      for (INT_ j = 0; j < kBlvcRow; ++j) {
        x.insert(x.end(), {0.0, -1.0 + j * kBlvcStep, 1.0});
        whole.push_back(0);
      }
      for (INT_ j = 0; j + 1 < kBlvcRow; ++j) {
        face(node(kBlvcCells, j), node(kBlvcCells, j + 1), top + j + 1, 2);
        face(node(kBlvcCells, j), top + j + 1, top + j, 2);
      }
    }
    build_maps(idibf, 2);
    iblact.assign(nblnb + 2, 1);
    bvbl.assign(3 * (nblnb + 1), 0.0);
  }

  // The normals of level 0 from the faces around each node.
  void first_normals(const kibo3_cut *cut)
  {
    std::vector<double> bvf(3 * (nblf + 1), 0.0), bvfc(3 * (nblf + 1), 0.0);
    ru3_bv_ls_def_param(1, 30, 179.99, 2, 1e-3, 1e-6, 1e-6);
    std::fill(iblact.begin(), iblact.end(), 0);
    ASSERT_EQ(kibo3_blv(0, nblf, nblnb, iblact.data(), iniblf.data(), iblfiblf.data(), iblfiblnb.data(),
                        bvf.data(), bvfc.data(), bvbl.data(), xbl.data(), nullptr, cut),
              0);
    std::fill(iblact.begin(), iblact.end(), 1);
  }

  // The BL node of grid node (i, j) of the bump.
  INT_ bl(INT_ i, INT_ j) const { return iblnbinb[node(i, j)]; }
};

// The plane x = 0 of the half registered as its cut surface, and the
// record the normals' routines read.
struct BlvcCut {
  std::vector<INT_> iblisbf, iblisinb, icurvinb, ibfiblnb, ibfhint;
  std::vector<double> hbl;
  kibo3_cut cut;
  bool ok = false;

  explicit BlvcCut(const BlvcState &s, double h)
  {
    iblisbf.assign(s.nbface + 1, 0);
    for (INT_ f = 1; f <= s.nbface; ++f)
      iblisbf[f] = s.idibf[f] == 2 ? 1 : 0;
    iblisinb.assign(s.nnode + 1, 0);
    kibo3_iblisinb(1, s.nbface, s.nnode, iblisbf.data(), s.iblnbinb.data(), s.inibf.data(), iblisinb.data());
    icurvinb.assign(s.nnode + 1, 0);
    ibfiblnb.assign(s.nblnb + 1, 0);
    kibo3_ibfiblnb(s.nblnb, s.nbface, ibfiblnb.data(), iblisbf.data(), s.iblnbinb.data(), s.inibf.data());
    ibfhint.assign(s.nbface + 1, 0);
    hbl.assign(s.nblnb + 1, h);
    ok = dgeom_data_inl() == 0 && kibo3_def_geom(1e-12, 0, s.nbface, 1, s.nnode, s.ibcibf.data(),
                                                 iblisbf.data(), s.inibf.data(), s.x.data()) == 0;
    cut.nblis = 1;
    cut.nbface = s.nbface;
    cut.nblnb = s.nblnb;
    cut.ibfhint = ibfhint.data();
    cut.iblisbf = iblisbf.data();
    cut.iblisinb = iblisinb.data();
    cut.icurvinb = icurvinb.data();
    cut.iblnbinb = s.iblnbinb.data();
    cut.inbiblnb = s.inbiblnb.data();
    cut.inibf = s.inibf.data();
    cut.ibfiblnb = ibfiblnb.data();
    cut.hbl = hbl.data();
    cut.xbl = s.xbl.data();
  }
  ~BlvcCut() { (void)dgeom_data_free(1); }
  BlvcCut(const BlvcCut &) = delete;
  BlvcCut &operator=(const BlvcCut &) = delete;
};

// The largest component across the plane of the normals of the plane's BL
// nodes, and the largest departure of any normal from unit length.
void blvc_expect_in_plane(const BlvcState &s)
{
  for (INT_ j = 0; j < kBlvcRow; ++j) {
    const double *v = &s.bvbl[3 * s.bl(kBlvcCells, j)];
    EXPECT_NEAR(v[0], 0.0, 1e-12) << j;
  }
  for (INT_ b = 1; b <= s.nblnb; ++b)
    EXPECT_NEAR(std::hypot(s.bvbl[3 * b], s.bvbl[3 * b + 1], s.bvbl[3 * b + 2]), 1.0, 1e-12) << b;
}

// kibo3_blvm on the state with every node grown past the blend distance.
void blvc_smooth(BlvcState &s, const kibo3_cut *cut)
{
  std::vector<double> w(s.bvbl.size()), p(s.bvbl.size()), hbl(s.nblnb + 1, 1.0), df(s.nblnb + 1, 0.25);
  const std::vector<INT_> iblsd(s.nblnb + 2, 0);
  kibo3_blvm(0.5, 1, 0.5, 1, s.nblf, s.nblnb, 10, s.iblact.data(), s.iniblf.data(), s.iblfiblf.data(),
             s.iblfibf.data(), nullptr, iblsd.data(), s.bvbl.data(), w.data(), p.data(), hbl.data(),
             df.data(), nullptr, cut);
}

// Largest difference between the normals of the half and of the whole.
double blvc_difference(const BlvcState &half, const BlvcState &whole)
{
  double d = 0.0;
  for (INT_ b = 1; b <= half.nblnb; ++b) {
    const INT_ o = whole.iblnbinb[half.whole[half.inbiblnb[b]]];
    for (int c = 0; c < 3; ++c)
      d = std::max(d, std::fabs(half.bvbl[3 * b + c] - whole.bvbl[3 * o + c]));
  }
  return d;
}

TEST(Kibo3BlvCut, FirstNormalsOnTheSymmetryPlaneLieInIt)
{
  BlvcState s(true);
  BlvcCut c(s, 0.0);
  ASSERT_TRUE(c.ok);
  // The faces of one side alone tilt the normals on the plane out of it.
  s.first_normals(nullptr);
  double across = 0.0;
  for (INT_ j = 0; j < kBlvcRow; ++j)
    across = std::max(across, std::fabs(s.bvbl[3 * s.bl(kBlvcCells, j)]));
  EXPECT_GT(across, 0.05);
  s.first_normals(&c.cut);
  blvc_expect_in_plane(s);
}

// The half with the symmetry plane smooths its normals as the whole bump
// does: the groups of faces at the plane count twice (for their mirror
// images) and every iterate is held to the plane.
TEST(Kibo3BlvCut, SmoothingOnTheHalfMatchesTheWhole)
{
  BlvcState whole(false);
  whole.first_normals(nullptr);
  // Exact mirror images on the two sides, none across the plane.
  for (INT_ i = kBlvcCells; i <= 2 * kBlvcCells; ++i)
    for (INT_ j = 0; j < kBlvcRow; ++j) {
      double *v = &whole.bvbl[3 * whole.bl(i, j)];
      if (i == kBlvcCells)
        v[0] = 0.0;
      const double l = std::hypot(v[0], v[1], v[2]);
      for (int k = 0; k < 3; ++k)
        v[k] /= l;
      double *m = &whole.bvbl[3 * whole.bl(2 * kBlvcCells - i, j)];
      m[0] = -v[0];
      m[1] = v[1];
      m[2] = v[2];
    }
  BlvcState half(true);
  BlvcCut c(half, 1.0);
  ASSERT_TRUE(c.ok);
  for (INT_ b = 1; b <= half.nblnb; ++b) {
    const INT_ o = whole.iblnbinb[half.whole[half.inbiblnb[b]]];
    std::copy(&whole.bvbl[3 * o], &whole.bvbl[3 * o] + 3, &half.bvbl[3 * b]);
  }
  const std::vector<double> first = half.bvbl;
  blvc_smooth(whole, nullptr);
  blvc_smooth(half, &c.cut);
  blvc_expect_in_plane(half);
  EXPECT_LT(blvc_difference(half, whole), 1e-12);
  // Holding the normals to the plane only after the smoothing is not the
  // same: the nodes next to the plane see the iterates that left it.
  half.bvbl = first;
  blvc_smooth(half, nullptr);
  c.cut.project(0, half.iblact.data(), half.bvbl.data());
  EXPECT_GT(blvc_difference(half, whole), 1e-4);
}

// The concave smoothing keeps the nodes on the plane in it after each
// sweep, and sees their sums with the component across the plane removed.
TEST(Kibo3BlvCut, ConcaveSmoothingStaysInThePlane)
{
  BlvcState s(true);
  BlvcCut c(s, 0.5);
  ASSERT_TRUE(c.ok);
  s.first_normals(&c.cut);
  // Tilt every normal towards -x: the plane's nodes must not follow.
  for (INT_ b = 1; b <= s.nblnb; ++b) {
    double *v = &s.bvbl[3 * b];
    v[0] -= 0.5;
    const double l = std::hypot(v[0], v[1], v[2]);
    for (int k = 0; k < 3; ++k)
      v[k] /= l;
  }
  const std::vector<INT_> isliblnb(s.nblnb + 2, 2);
  kibo3_blvmd(1, s.nblf, s.nblnb, 2, s.iblact.data(), s.iniblf.data(), s.iblfiblf.data(), s.iblfiblnb.data(),
              s.iblfibf.data(), nullptr, isliblnb.data(), s.bvbl.data(), nullptr, &c.cut);
  blvc_expect_in_plane(s);
}

// A node that starts a curve of the cut surface (the plane's edge y = -1,
// straight up) moves along the curve: its smoothed sum becomes the
// curve's tangent, never a direction across the curve.
TEST(Kibo3BlvCut, NodeOnACurveTakesTheCurvesTangent)
{
  BlvcState s(true);
  BlvcCut c(s, 0.01);
  ASSERT_TRUE(c.ok);
  const INT_ foot = s.node(kBlvcCells, 0), top = s.nnode - kBlvcRow + 1;
  ASSERT_EQ(s.x[3 * top + 2], 1.0);
  ASSERT_EQ(s.x[3 * top + 1], -1.0);
  kibo3_blis_curve_data_struct *curves = nullptr;
  ASSERT_EQ(kibo3_malloc_blis_curve_data(1, &curves), 0);
  const INT_ nodes[3] = {0, foot, top};
  ASSERT_EQ(kibo3_set_curve_data(curves, 0, 1, 2, nodes, s.x.data()), 0);
  c.icurvinb[foot] = 1;
  c.cut.curves = curves;
  const INT_ b = s.iblnbinb[foot];
  double v[3] = {1.0, 0.0, 1.0};
  c.cut.hold(b, v);
  EXPECT_NEAR(v[0], 0.0, 1e-12);
  EXPECT_NEAR(v[1], 0.0, 1e-12);
  EXPECT_NEAR(v[2], 1.0, 1e-12);
  // A node on the plane away from the curve keeps its sum along the plane,
  // doubled.
  double u[3] = {1.0, 0.5, 1.0};
  c.cut.hold(s.iblnbinb[s.node(kBlvcCells, 4)], u);
  EXPECT_NEAR(u[0], 0.0, 1e-12);
  EXPECT_NEAR(u[1], 1.0, 1e-12);
  EXPECT_NEAR(u[2], 2.0, 1e-12);
  kibo3_free_blis_curve_data(curves);
}

} // namespace
