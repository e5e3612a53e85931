// The intersection, shape and volume checks of a new layer on hand-made
// fronts: a few BL faces, their nodes at current and candidate positions,
// one level of one sub-layer.
#include "bl_run.h"
#include "kibo3_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// A hand-made front: BL nodes 1..n at xbl, candidates at xblc (level 1,
// one sub-layer), faces 1..m with their neighbours and walk starts.
struct ChkFront {
  INT_ nblnb = 0, nblf = 0, ibl = 1;
  std::vector<double> xbl{0, 0, 0}, xblc{0, 0, 0};
  std::vector<INT_> iniblf{0, 0, 0}, iblfiblf, iblfiblnb, iblact{0}, iblord{0}, jblord{0}, iblsd{0},
      iblnbtbf{0}, inbiblnb{0}, stamp, list{0}, start;
  std::vector<double> dsbl{0}, dsblf{0}, dfmin0bl{0};
  INT_ jblibl[3] = {0, 1, 2};
  std::vector<double> x{0, 0, 0};

  // A node at p; a candidate at c when it rises.
  INT_ node(const std::vector<double> &p, const std::vector<double> *c = nullptr)
  {
    ++nblnb;
    xbl.insert(xbl.end(), p.begin(), p.end());
    x.insert(x.end(), p.begin(), p.end());
    xblc.insert(xblc.end(), c ? c->begin() : p.begin(), c ? c->end() : p.end());
    iblact.push_back(c ? -(ibl + 1) : -ibl);
    iblord.push_back(nblnb);
    jblord.push_back(nblnb);
    iblsd.push_back(0);
    iblnbtbf.push_back(-nblnb);
    inbiblnb.push_back(nblnb);
    dsbl.push_back(1.0);
    dsblf.push_back(1.0);
    dfmin0bl.push_back(1.0);
    return nblnb;
  }
  void face(INT_ a, INT_ b, INT_ c)
  {
    ++nblf;
    iniblf.insert(iniblf.end(), {a, b, c});
  }
  // Neighbours across the edge opposite each corner, and walk starts.
  void finish()
  {
    iblfiblf.assign(3 * (nblf + 1), 0);
    for (INT_ f = 1; f <= nblf; ++f)
      for (INT_ k = 0; k < 3; ++k) {
        const INT_ p = iniblf[3 * f + (k + 1) % 3], q = iniblf[3 * f + (k + 2) % 3];
        for (INT_ g = 1; g <= nblf; ++g)
          for (INT_ m = 0; g != f && m < 3; ++m)
            if (iniblf[3 * g + m] == q && iniblf[3 * g + (m + 1) % 3] == p)
              iblfiblf[3 * f + k] = g;
      }
    iblfiblnb.assign(nblnb + 2, 0);
    for (INT_ f = nblf; f >= 1; --f)
      for (INT_ k = 0; k < 3; ++k)
        iblfiblnb[iniblf[3 * f + k]] = f;
    kibo3_iblfiblnb(nblf, iblfiblf.data(), iblfiblnb.data(), iniblf.data());
    stamp.assign(nblnb + 2, 0);
    start.assign(nblnb + 2, 1);
  }
  // Node j's search list.
  void search(INT_ j, const std::vector<INT_> &nodes)
  {
    list = {0};
    list.insert(list.end(), nodes.begin(), nodes.end());
    for (INT_ i = 1; i <= nblnb + 1; ++i)
      start[i] = i <= j ? 1 : static_cast<INT_>(list.size());
  }
  kibo3_blsub sub()
  {
    return kibo3_blsub{1.0,        1.0,
                       ibl,        0,
                       jblibl,     iblact.data(),
                       nullptr,    nullptr,
                       nullptr,    inbiblnb.data(),
                       nullptr,    kibo3_sns_tables{},
                       nullptr,    nullptr,
                       nullptr,    nullptr,
                       nullptr,    x.data(),
                       xbl.data(), xblc.data()};
  }
  INT_ candidates() const
  {
    INT_ n = 0;
    for (INT_ i = 1; i <= nblnb; ++i)
      n += iblact[i] == -(ibl + 1) ? 1 : 0;
    return n;
  }
  void volume(double tol, INT_ mblchkv)
  {
    INT_ n = candidates();
    const kibo3_blsub s = sub();
    kibo3_blchkv(tol, mblchkv, 2, &n, nblf, nblnb, iblfiblf.data(), iblfiblnb.data(), iblord.data(),
                 iniblf.data(), jblord.data(), s);
    EXPECT_EQ(n, candidates());
  }
  void quality(const kibo3_blchkq_param &q)
  {
    INT_ n = candidates();
    const kibo3_blsub s = sub();
    kibo3_blchkq(q, 2, &n, nblf, nblnb, iblfiblf.data(), iblfiblnb.data(), iblord.data(), iniblf.data(),
                 jblord.data(), iblsd.data(), s);
    EXPECT_EQ(n, candidates());
  }
  void intersect(double cdfnbl = 0.25)
  {
    INT_ n = candidates();
    const kibo3_blchk_param c{0.0, 0.25, 0.7, cdfnbl, std::pow(2.220446049250313e-16, 0.25), 0.3};
    kibo3_blchk(c, ibl, 2, nblnb, &n, iblfiblf.data(), iblfiblnb.data(), nullptr, iblact.data(), list.data(),
                iblnbtbf.data(), iniblf.data(), inbiblnb.data(), start.data(), stamp.data(), dfmin0bl.data(),
                dsbl.data(), dsblf.data(), xbl.data(), xblc.data());
    EXPECT_EQ(n, candidates());
  }
  bool refused(INT_ n) const { return iblact[n] == -ibl; }
};

// The shape limits of the parameter table's defaults.
kibo3_blchkq_param chk_defaults()
{
  return kibo3_blchkq_param{170, 179, 165, 175, 179, 2, 2, 0, 0.9, 0, 0, 5, 3};
}

// One face of the plane z = 0 whose three nodes rise by 1, the top turned
// about the vertical through the face's centre by the angle given.
ChkFront chk_twisted_prism(double degrees)
{
  ChkFront s;
  const double base[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  const double cx = 1.0 / 3.0, cy = 1.0 / 3.0, t = degrees * 0.017453292519943295;
  for (const auto &b : base) {
    const double dx = b[0] - cx, dy = b[1] - cy;
    const std::vector<double> c{cx + std::cos(t) * dx - std::sin(t) * dy,
                                cy + std::sin(t) * dx + std::cos(t) * dy, 1.0};
    s.node({b[0], b[1], 0.0}, &c);
  }
  s.face(1, 2, 3);
  s.finish();
  return s;
}

TEST(Kibo3BlChecks, VolumeCheckOfATwistedColumnDependsOnTheSplitsTested)
{
  // A quarter turn leaves the split of the order of rising positive but
  // turns another split of the prism inside out.
  const double tol = std::pow(2.220446049250313e-16, 0.88);
  {
    ChkFront s = chk_twisted_prism(100.0);
    BlRunLines lines;
    s.volume(tol, 1);
    EXPECT_GE(s.candidates(), 0);
    EXPECT_LT(s.candidates(), 3) << "every split of the prism tested";
    EXPECT_TRUE(
        lines.has_out("Checking BL Volumes: Accepted Nodes    =" + ug_sprintf("%10i", s.candidates())));
  }
  {
    ChkFront s = chk_twisted_prism(100.0);
    s.volume(tol, 0);
    EXPECT_EQ(s.candidates(), 3) << "the order of rising gives three positive tetrahedra";
  }
  {
    ChkFront s = chk_twisted_prism(0.0);
    s.volume(tol, 1);
    EXPECT_EQ(s.candidates(), 3) << "a straight prism passes every split";
  }
}

TEST(Kibo3BlChecks, VolumeExactlyAtTheToleranceStands)
{
  const double tol = std::pow(2.220446049250313e-16, 0.88);
  for (const double h : {tol, tol * (1.0 - 1e-6), -1.0}) {
    ChkFront s;
    const std::vector<double> c{0, 0, h};
    s.node({0, 0, 0}, &c);
    s.node({1, 0, 0});
    s.node({0, 1, 0});
    s.face(1, 2, 3);
    s.finish();
    s.volume(tol, 1);
    EXPECT_EQ(s.refused(1), h < tol) << h;
    if (s.refused(1)) {
      EXPECT_EQ(s.xblc[5], 0.0) << "a refused node stays where it is";
    }
  }
}

// A node j at the origin rising to top, beside two nodes a, b that stay,
// with the face across (a, b) when far is given.
ChkFront chk_tetra(const std::vector<double> &top, const std::vector<double> *far = nullptr)
{
  ChkFront s;
  s.node({0, 0, 0}, &top);
  s.node({1, 0, 0});
  s.node({0, 1, 0});
  s.face(1, 2, 3);
  if (far) {
    s.node(*far);
    s.face(3, 2, 4);
  }
  s.finish();
  return s;
}

TEST(Kibo3BlChecks, ShapeCheckAngleLimitsFollowTheDiscontinuityLevels)
{
  // The column leans over the edge (a, b): its dihedral angle there is about
  // 177 degrees, beyond angblqmax but within angblqmaxd2.
  const std::string max_angle = "Checking BL Quality: Max Angle         =         1";
  struct Case {
    INT_ sd_j, sd_a;
    bool refused;
  };
  for (const Case c : {Case{0, 0, true}, Case{1, -1, true}, Case{5, 0, false}, Case{0, 5, false}}) {
    ChkFront s = chk_tetra({2, 2, 0.1});
    s.iblsd[1] = c.sd_j;
    s.iblsd[2] = c.sd_a;
    BlRunLines lines;
    s.quality(chk_defaults());
    EXPECT_EQ(lines.has_out(max_angle), c.refused) << c.sd_j << " " << c.sd_a;
  }
  // At the full level but concave, the limit is angblqmaxd.
  ChkFront s = chk_tetra({2, 2, 0.1});
  s.iblsd[1] = -5;
  s.iblsd[2] = -5;
  kibo3_blchkq_param q = chk_defaults();
  q.angblqmaxd = 176;
  BlRunLines lines;
  s.quality(q);
  EXPECT_TRUE(lines.has_out(max_angle));
}

TEST(Kibo3BlChecks, ShapeCheckNeighbourCountRefusesAPerfectElementWhoseNeighboursStopped)
{
  ChkFront alone = chk_tetra({0, 0, 0.1});
  BlRunLines lines;
  alone.quality(chk_defaults());
  EXPECT_TRUE(alone.refused(1));
  EXPECT_TRUE(lines.has_out("Checking BL Quality: Number Adjacent   =         1"));
  EXPECT_FALSE(lines.has_out("Checking BL Quality: Max Angle         =         1"));

  ChkFront all = chk_twisted_prism(0.0);
  all.quality(chk_defaults());
  EXPECT_EQ(all.candidates(), 3);
}

TEST(Kibo3BlChecks, ShapeCheckRefusesAValleyBelowTheIncludedAngle)
{
  // j folds over the edge (a, b) onto the face beyond it; lenient dihedral
  // limits leave the included angle to refuse it.
  kibo3_blchkq_param q = chk_defaults();
  q.angblqmax = 179.9;
  const std::vector<double> far{1, 1, 0};
  ChkFront folded = chk_tetra({0.9, 0.9, 0.005}, &far);
  BlRunLines lines;
  folded.quality(q);
  EXPECT_TRUE(lines.has_out("Checking BL Quality: Included Angle    =         1"));
  EXPECT_TRUE(folded.refused(1));

  // Rising straight up makes a ridge, not a valley, wherever far lies.
  ChkFront ridge = chk_tetra({0, 0, 0.5}, &far);
  BlRunLines lines2;
  ridge.quality(q);
  EXPECT_FALSE(lines2.has_out("Checking BL Quality: Included Angle    =         1"));
}

// The front of the intersection tests: face 1 of node v in the plane z = 1
// over the quarter x, y >= 0, x + y <= 1; node j below at (0.55, 0.55, 0)
// rising to z = 2, just outside the edge x + y = 1 of face 1. With
// interior set a steep face on that edge makes it an interior edge.
ChkFront chk_crossing(bool interior)
{
  ChkFront s;
  const INT_ v = s.node({0, 0, 1});
  s.node({1, 0, 1});
  s.node({0, 1, 1});
  s.face(v, 2, 3);
  const std::vector<double> up{0.55, 0.55, 2};
  const INT_ j = s.node({0.55, 0.55, 0}, &up);
  s.node({3, 0.55, 0});
  s.node({0.55, 3, 0});
  s.face(j, 5, 6);
  if (interior) {
    s.node({0.5, 0.5, 3});
    s.face(3, 2, 7);
  }
  s.finish();
  s.search(j, {v});
  return s;
}

TEST(Kibo3BlChecks, IntersectionCheckTreatsFreeAndInteriorEdgesApart)
{
  {
    ChkFront s = chk_crossing(false);
    BlRunLines lines;
    s.intersect();
    EXPECT_TRUE(s.refused(4)) << "an edge passing just outside a free edge crosses";
    EXPECT_TRUE(lines.has_out("Checking BL Nodes  : Edge-Face Crossing=         1"));
  }
  {
    ChkFront s = chk_crossing(true);
    s.intersect();
    EXPECT_FALSE(s.refused(4)) << "just outside an interior edge it does not";
  }
  {
    // Right through the face it always crosses.
    ChkFront s = chk_crossing(true);
    s.xbl[3 * 4] = s.xbl[3 * 4 + 1] = s.xblc[3 * 4] = s.xblc[3 * 4 + 1] = 0.3;
    s.intersect();
    EXPECT_TRUE(s.refused(4));
  }
}

TEST(Kibo3BlChecks, IntersectionCheckNeverRefusesANodeWithAnEmptySearchList)
{
  ChkFront s = chk_crossing(false);
  s.xbl[3 * 4] = s.xbl[3 * 4 + 1] = s.xblc[3 * 4] = s.xblc[3 * 4 + 1] = 0.3;
  s.search(4, {});
  s.intersect(0.0);
  EXPECT_FALSE(s.refused(4));
  // Coincident nodes never refuse each other.
  ChkFront t = chk_crossing(false);
  t.xbl[3 * 4] = t.xbl[3 * 4 + 1] = t.xblc[3 * 4] = t.xblc[3 * 4 + 1] = 0.3;
  t.iblnbtbf[4] = t.iblnbtbf[1] = 7;
  t.intersect();
  EXPECT_FALSE(t.refused(4));
}

TEST(Kibo3BlChecks, IntersectionCheckRefusesNodesTooCloseToAFrontNeighbour)
{
  // Two neighbours rising onto almost the same point.
  ChkFront s;
  const std::vector<double> c1{0.5, 0, 1}, c2{0.52, 0, 1};
  s.node({0, 0, 0}, &c1);
  s.node({1, 0, 0}, &c2);
  s.node({0, 1, 0});
  s.face(1, 2, 3);
  s.finish();
  BlRunLines lines;
  s.intersect();
  EXPECT_TRUE(s.refused(1));
  EXPECT_FALSE(s.refused(2));
  EXPECT_TRUE(lines.has_out("Checking BL Nodes  : Nodes Too Close   =         1"));
  ChkFront off;
  off.node({0, 0, 0}, &c1);
  off.node({1, 0, 0}, &c2);
  off.node({0, 1, 0});
  off.face(1, 2, 3);
  off.finish();
  off.intersect(0.0);
  EXPECT_EQ(off.candidates(), 2) << "cdfnbl 0 switches the test off";
}

} // namespace
