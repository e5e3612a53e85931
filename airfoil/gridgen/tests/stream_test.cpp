// The skeleton streamlines, the crossing table and the trailing-edge normal
// lines on NACA 0012 and the Joukowski section: every traced point on its
// streamline, the pieces joined as the grid needs them, the potential lines
// recorded in order, and normal lines that leave the edge across the flow.
#include "gridgen_test_util.h"

#include "stream.h"

using namespace kadi_test;

namespace
{

// Start-up up to the streamline block at alpha (degrees); output discarded.
int trace_section(const ScratchDir &dir, const Points &p, double alpha, std::string *out = nullptr)
{
  int status = solve_section(dir, points_text(p));
  if (status != AF_OK)
    return status;
  grdr.ALFINI = alpha;
  const std::string text = capture_output([&] { status = kadi_streamline_block(); }).out;
  if (out)
    *out = text;
  return status;
}

struct Eval {
  double psi, phi;
};

// psi and phi at point (x, y) of a line whose previous angle was `ang`.
Eval eval_at(double x, double y, double &ang)
{
  ang = atanc(x - panr.XP(1, 1), y - panr.YP(1, 1), ang);
  Eval e{};
  double u, v;
  psiphi(0, 0, x, y, &ang, e.psi, e.phi, u, v);
  return e;
}

struct Section {
  const char *name;
  Points points;
  double alpha;
};

std::vector<Section> sections()
{
  return {{"NACA 0012 at 0", naca0012(), 0.0},
          {"NACA 0012 at 4", naca0012(), 4.0},
          {"Joukowski at 4", joukowski(), 4.0}};
}

} // namespace

TEST(Streamlines, TracedPointsLieOnTheirStreamlines)
{
  ScratchDir dir;
  for (const Section &sec : sections()) {
    std::string out;
    ASSERT_EQ(trace_section(dir, sec.points, sec.alpha, &out), AF_OK) << sec.name;
    const std::size_t w = out.find(" Setting wake for element  1\n"),
                      i = out.find(" Setting inlet streamline for element  1\n"),
                      f1 = out.find(" Setting farfield streamline  1\n"),
                      f2 = out.find(" Setting farfield streamline  2\n");
    EXPECT_TRUE(w < i && i < f1 && f1 < f2 && f2 != std::string::npos) << out;
    // The single-precision panel kernels leave a noise of about 1e-4 in psi
    // a few chords away (2e-5 of the span here), which bounds how closely a
    // traced point can sit on its line.
    const double span = panr.PSITOP - panr.PSIBOT, tol = 5e-5 * span;
    // Wake: on the stream function of node 1, potential rising.
    double ang = panr.ANGREF(1, 1);
    double psiw, phi0, u, v;
    psiphi(1, 1, panr.XP(1, 1), panr.YP(1, 1), &ang, psiw, phi0, u, v);
    ASSERT_LE(trace.NWK(1), IQX);
    for (int i = 2; i <= trace.NWK(1); ++i) {
      const Eval e = eval_at(trace.XWK(i, 1), trace.YWK(i, 1), ang);
      EXPECT_NEAR(e.psi, psiw, tol) << sec.name << " wake " << i;
      EXPECT_GT(trace.PHIWK(i, 1), trace.PHIWK(i - 1, 1)) << sec.name << " wake " << i;
    }
    EXPECT_GT(trace.PHIWK(trace.NWK(1), 1), panr.PHIOUT);
    EXPECT_LE(trace.PHIWK(trace.NWK(1) - 1, 1), panr.PHIOUT);
    // Inlet streamline: potential falling upstream, ends past the inlet.
    ASSERT_LE(trace.NIS(1), IQX);
    ang = atanc(trace.XIS(1, 1) - panr.XP(1, 1), trace.YIS(1, 1) - panr.YP(1, 1), panr.ANGREF(30, 1));
    const double psii = eval_at(trace.XIS(1, 1), trace.YIS(1, 1), ang).psi;
    for (int i = 2; i <= trace.NIS(1); ++i) {
      const Eval e = eval_at(trace.XIS(i, 1), trace.YIS(i, 1), ang);
      EXPECT_NEAR(e.psi, psii, tol) << sec.name << " inlet " << i;
      EXPECT_LT(trace.PHIIS(i, 1), trace.PHIIS(i - 1, 1)) << sec.name << " inlet " << i;
    }
    EXPECT_LT(trace.PHIIS(trace.NIS(1), 1), panr.PHIIN);
    EXPECT_GE(trace.PHIIS(trace.NIS(1) - 1, 1), panr.PHIIN);
    // Far-field lines at their levels; the lower one ends past the outlet
    // potential less the circulation.
    for (int k = 1; k <= 2; ++k) {
      ASSERT_LE(trace.NFS(k), IQX);
      const double target = k == 1 ? panr.PSIBOT : panr.PSITOP;
      ang = atanc(trace.XFS(1, k) - panr.XP(1, 1), trace.YFS(1, k) - panr.YP(1, 1),
                  panr.ANGREF(k == 1 ? pani.NPAN(1) : 1, 1));
      for (int i = 1; i <= trace.NFS(k); ++i) {
        const Eval e = eval_at(trace.XFS(i, k), trace.YFS(i, k), ang);
        EXPECT_NEAR(e.psi, target, tol) << sec.name << " far field " << k << " point " << i;
        if (i > 1) {
          EXPECT_GT(trace.PHIFS(i, k), trace.PHIFS(i - 1, k));
        }
      }
      const double end = k == 1 ? panr.PHIOUT - panr.CIRCTOT : panr.PHIOUT;
      EXPECT_GT(trace.PHIFS(trace.NFS(k), k), end) << sec.name;
      EXPECT_LE(trace.PHIFS(trace.NFS(k) - 1, k), end) << sec.name;
    }
  }
}

TEST(Streamlines, LinesAreJoinedAtDoubledPoints)
{
  ScratchDir dir;
  for (const Section &sec : sections()) {
    ASSERT_EQ(trace_section(dir, sec.points, sec.alpha), AF_OK) << sec.name;
    for (int l = 1; l <= 2; ++l) {
      EXPECT_EQ(skel.I1(l), trace.NIS(1));
      for (int i : {skel.I1(l), skel.I2(l)}) {
        EXPECT_EQ(skel.X(i + 1, l), skel.X(i, l));
        EXPECT_EQ(skel.Y(i + 1, l), skel.Y(i, l));
        EXPECT_EQ(skel.PHI(i + 1, l), skel.PHI(i, l));
      }
      EXPECT_EQ(skel.N(l), skel.I2(l) + trace.NWK(1));
      EXPECT_EQ(skel.PSI(l), panr.PSISURF(1));
    }
    EXPECT_EQ(skel.X(skel.I2(1), 1), panr.XP(1, 1));
    EXPECT_EQ(skel.X(skel.I2(2), 2), panr.XP(pani.NPAN(1), 1));
    EXPECT_EQ(skel.PSI(3), panr.PSIBOT);
    EXPECT_EQ(skel.PSI(4), panr.PSITOP);
    // The potential drops by the circulation across the wake.
    EXPECT_EQ(skel.PHIOUT(1), panr.PHIOUT);
    EXPECT_EQ(skel.PHIOUT(4), panr.PHIOUT);
    EXPECT_EQ(skel.PHIOUT(2), panr.PHIOUT - panr.CIRC(1));
    EXPECT_EQ(skel.PHIOUT(3), panr.PHIOUT - panr.CIRC(1));
    EXPECT_NEAR(skel.PHI(skel.N(2), 2), skel.PHI(skel.N(1), 1) - panr.CIRC(1), 1e-12);
  }
}

TEST(Streamlines, SymmetricSectionAtZeroAlpha)
{
  ScratchDir dir;
  ASSERT_EQ(trace_section(dir, naca0012(), 0.0), AF_OK);
  for (int i = 1; i <= trace.NIS(1); ++i)
    EXPECT_LE(std::fabs(trace.YIS(i, 1)), 1e-4 * panr.CHORDP(1)) << i;
  // Surface parts mirror each other; the wake edges too.
  const int n1 = skel.I2(1) - skel.I1(1), n2 = skel.I2(2) - skel.I1(2);
  ASSERT_EQ(n1, n2);
  for (int k = 2; k <= n1; ++k) { // I1 + 1 is the doubled end of the inlet part
    EXPECT_NEAR(skel.X(skel.I1(1) + k, 1), skel.X(skel.I1(2) + k, 2), 1e-12);
    EXPECT_NEAR(skel.Y(skel.I1(1) + k, 1), -skel.Y(skel.I1(2) + k, 2), 1e-12);
  }
  for (int w = 2; w <= trace.NWK(1); ++w)
    EXPECT_NEAR(skel.Y(skel.I2(1) + w, 1), -skel.Y(skel.I2(2) + w, 2), 1e-3 * panr.CHORDP(1)) << w;
}

TEST(CrossingTable, FourSortedEntriesPerLine)
{
  ScratchDir dir;
  for (const Section &sec : sections()) {
    ASSERT_EQ(trace_section(dir, sec.points, sec.alpha), AF_OK) << sec.name;
    for (int l = 1; l <= 4; ++l) {
      ASSERT_EQ(skel.NPOT(l), 4) << sec.name << " line " << l;
      for (int k = 2; k <= 4; ++k)
        EXPECT_GE(skel.SPOT(k, l), skel.SPOT(k - 1, l));
    }
    // Element lines: inlet, stagnation point, trailing edge, outlet.
    for (int l = 1; l <= 2; ++l) {
      EXPECT_EQ(skel.IPOT(1, l), 0);
      EXPECT_EQ(skel.IPOT(2, l), l);
      EXPECT_TRUE(skel.LPOT(2, l));
      EXPECT_EQ(skel.SPOT(2, l), skel.S(skel.I1(l), l));
      EXPECT_EQ(skel.IPOT(3, l), l);
      EXPECT_FALSE(skel.LPOT(3, l));
      EXPECT_EQ(skel.SPOT(3, l), skel.S(skel.I2(l), l));
      EXPECT_EQ(skel.IPOT(4, l), 0);
    }
    // Far-field lines: the potential lines of the side next to them.
    const int side_of[2] = {2, 1};
    for (int l = 3; l <= 4; ++l) {
      EXPECT_EQ(skel.IPOT(1, l), 0);
      EXPECT_EQ(skel.IPOT(2, l), side_of[l - 3]);
      EXPECT_TRUE(skel.LPOT(2, l));
      EXPECT_EQ(skel.IPOT(3, l), side_of[l - 3]);
      EXPECT_FALSE(skel.LPOT(3, l));
      EXPECT_EQ(skel.IPOT(4, l), 0);
    }
  }
}

TEST(NormalLines, FiveKnotsAcrossTheFlowToTheFarField)
{
  ScratchDir dir;
  for (const Section &sec : sections()) {
    ASSERT_EQ(trace_section(dir, sec.points, sec.alpha), AF_OK) << sec.name;
    const double dphi = panr.PHIOUT - panr.PHIIN;
    for (int s = 1; s <= 2; ++s) {
      ASSERT_EQ(stati.LSIDE(s), 5) << sec.name;
      const int l = s;
      EXPECT_EQ(stats.STB1(1, s), 0.0);
      EXPECT_NEAR(stats.STB2(1, s), skel.X(skel.I2(l), l), 1e-12);
      EXPECT_NEAR(stats.STB4(1, s), skel.Y(skel.I2(l), l), 1e-12);
      for (int k = 1; k <= 5; ++k) {
        if (k > 1) {
          EXPECT_GT(stats.STB1(k, s), stats.STB1(k - 1, s));
        }
        EXPECT_NEAR(std::hypot(stats.STB3(k, s), stats.STB5(k, s)), 1.0, 1e-12);
      }
      // Knots 2..4 on the trailing-edge potential at their stream function;
      // knot 5 on the far-field line.
      const double phite = skel.PHI(skel.I2(l), l);
      double ang = panr.ANGREF(s == 1 ? 1 : pani.NPAN(1), 1);
      for (int k = 2; k <= 4; ++k) {
        const Eval e = eval_at(stats.STB2(k, s), stats.STB4(k, s), ang);
        EXPECT_NEAR(e.phi, phite, 1e-4 * dphi) << sec.name << " side " << s << " knot " << k;
      }
      const Eval last = eval_at(stats.STB2(5, s), stats.STB4(5, s), ang);
      EXPECT_NEAR(last.psi, s == 1 ? panr.PSITOP : panr.PSIBOT, 1e-4) << sec.name;
      // The line leaves the edge across the flow (not along it).
      const double tx = skel.XS(skel.I2(l), l), ty = skel.YS(skel.I2(l), l);
      EXPECT_LT(std::fabs(tx * stats.STB3(1, s) + ty * stats.STB5(1, s)), 0.5) << sec.name;
    }
  }
}

TEST(CrossingTable, UnreachedPotentialIsExtrapolated)
{
  ScratchDir dir;
  ASSERT_EQ(trace_section(dir, naca0012(), 4.0), AF_OK);
  // Cut the upper far-field line short of the trailing-edge potential line.
  const int keep = 8;
  skel.N(4) = keep;
  skel.I2(4) = keep;
  std::string out = capture_output([] { EXPECT_EQ(norgen(grdr.XGINL), AF_OK); }).out;
  EXPECT_TRUE(has_line(out, " NORGEN: potential intersection not found")) << out;
  EXPECT_EQ(skel.NPOT(4), 4);
  EXPECT_GT(skel.SPOT(4, 4), skel.S(keep, 4) - 1e-12);
}

TEST(Sort, StableIndexSort)
{
  const double a[] = {3.0, 1.0, 2.0, 1.0};
  int idx[4];
  sort(a, 4, idx);
  EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{2, 4, 3, 1}));
  const double b[] = {1.0, 2.0, 3.0};
  sort(b, 3, idx);
  EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 2, 3}));
}

TEST(Setexp, Distributions)
{
  double s[6];
  ASSERT_EQ(setexp(s, 0.2, 1.0, 6), AF_OK); // uniform: no Newton step
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(s[i], 0.2 * i, 1e-15);
  ASSERT_EQ(setexp(s, 0.05, 1.0, 6), AF_OK);
  EXPECT_EQ(s[1], 0.05);
  EXPECT_NEAR(s[5], 1.0, 1e-4);
  std::string out = capture_output([&] { EXPECT_EQ(setexp(s, 0.3, 2.0, 2), AF_OK); }).out;
  EXPECT_EQ(out, " SETEXP: N=2 passed in.  Specified DS1 is not set.\n");
  EXPECT_EQ(s[1], 2.0);
  out = capture_output([&] { EXPECT_EQ(setexp(s, 0.3, 2.0, 1), AF_STOP); }).out;
  EXPECT_EQ(out, "SETEXP: Cannot fill array.  N<0 too small.\n");
}

// A ratio lost to overflow leaves no distribution: the step stops instead
// of handing on points that are not numbers.
TEST(Setexp, RatioLostToOverflowStops)
{
  struct Case {
    double ds1, smax;
    int nn;
  } cases[] = {{0.0, 3.5, 23}, {1e-300, 3.5, 23}, {2e-8, 3.5, 23}};
  for (const Case &c : cases) {
    std::vector<double> s(static_cast<std::size_t>(c.nn), -1.0);
    const std::string out =
        capture_output([&] { EXPECT_EQ(setexp(s.data(), c.ds1, c.smax, c.nn), AF_STOP) << c.ds1; }).out;
    EXPECT_NE(out.find(" SETEXP: Cannot space 23 points with first step"), std::string::npos) << out;
  }
}

// Lines with too few points or an element part outside them are refused
// before anything is read from them.
TEST(CrossingTable, LinesThatCannotBeCrossedAreRefused)
{
  ScratchDir dir;
  struct Case {
    int line, n, i1, i2;
    const char *message;
  } cases[] = {
      {3, 1, 1, 1,
       "NORGEN: Streamline 3 has 1 points with its element part at 1..1: no potential lines can cross it"},
      {1, 40, 1, 41,
       "NORGEN: Streamline 1 has 40 points with its element part at 1..41: no potential lines can "
       "cross it"},
      {2, 60, 0, 30,
       "NORGEN: Streamline 2 has 60 points with its element part at 0..30: no potential lines can "
       "cross it"},
      {4, IBX + 1, 1, IBX + 1,
       "NORGEN: Streamline 4 has 1003 points with its element part at 1..1003: no potential lines can cross "
       "it"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(trace_section(dir, naca0012(), 4.0), AF_OK);
    skel.N(c.line) = c.n;
    skel.I1(c.line) = c.i1;
    skel.I2(c.line) = c.i2;
    const std::string out = capture_output([] { EXPECT_EQ(norgen(grdr.XGINL), AF_STOP); }).out;
    EXPECT_EQ(out, std::string(c.message) + "\n");
  }
}
