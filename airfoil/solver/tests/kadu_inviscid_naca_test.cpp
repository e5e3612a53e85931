// The converged inviscid NACA 0012 of the test fixture (141 x 32, Mach
// 0.15, codes 3 4 5 7, vortex + doublet far field) through the whole
// program: zero lift at zero incidence on a mirror-symmetric state with the
// Newton tail converging quadratically, then 2, -2 and 4 degrees from that
// state with the thin-airfoil lift slope and no drag.

#include "af_io.h"
#include "af_param.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_naca_fixture.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

const double INVISCID_PI = std::acos(-1.0);

// Makes the state in the blocks mirror-symmetric about y = 0 from its upper
// half: the lower streamlines and cells become the mirror images of the
// upper ones, the lower side takes the upper side's station fractions and
// boundary-layer arrays, the stagnation point goes back to the leading
// edge (the contour midpoint of the fixture), the stagnation line and the
// wake to y = 0, the circulation and the y-doublet to 0, and the
// stagnation-line fractions are measured on the nodes, as the stagnation
// fix-up measures them.  The fixture is symmetric as written, but the grid
// smoothing of a first run sweeps its streamlines from the bottom up and
// leaves it slightly asymmetric.
void mirror_upper_half()
{
  const int ii = II(), jj = JJ(), ile = ILEK(1), ju = JWALL(1), jl = ju - 1;
  const int ite = ii - stati.NWAKE(1) + 1, nw = NWALL(1);
  for (int j = 1; j <= jj / 2; ++j)
    for (int i = 1; i <= ii; ++i) {
      statr.X(i, j) = statr.X(i, jj + 1 - j);
      statr.Y(i, j) = -statr.Y(i, jj + 1 - j);
    }
  for (int i = 1; i <= ii; ++i)
    if (i <= ile || i >= ite)
      statr.Y(i, ju) = statr.Y(i, jl) = 0.0;
  for (int j = 1; j < jj / 2; ++j)
    for (int i = 1; i < ii; ++i) {
      RHOC(i, j) = RHOC(i, jj - j);
      HTC(i, j) = HTC(i, jj - j);
    }
  // Upper stations keep their contour points; their fractions are measured
  // from the leading edge.
  const double sold = SST(1), sle = SLE(1), end = SB(1, 1);
  for (int m = 1; m <= nw; ++m)
    FRAC(m, 1) = (sold + FRAC(m, 1) * (end - sold) - sle) / (end - sle);
  SST(1) = SSTOLD(1) = sle;
  statr.X(ile, ju) = statr.X(ile, jl) = XB(nw, 1);
  statr.Y(ile, ju) = statr.Y(ile, jl) = YB(nw, 1);
  for (int i = 1; i <= IX; ++i) {
    FRAC(i, 2) = FRAC(i, 1);
    DSOFF(i, 2) = DSOFF(i, 1);
    THETA(i, 2) = THETA(i, 1);
    DSTAR(i, 2) = DSTAR(i, 1);
    UEDGE(i, 2) = UEDGE(i, 1);
    CTAU(i, 2) = CTAU(i, 1);
    RHO0FS(i, 2) = RHO0FS(i, 1);
    TAUW(i, 2) = TAUW(i, 1);
    DISS(i, 2) = DISS(i, 1);
    THSTAR(i, 2) = THSTAR(i, 1);
    statr.YW(i, 1) = 0.0;
  }
  CIRC = 0.0;
  DOUY = 0.0;
  std::vector<double> s(ile + 1, 0.0);
  for (int i = 2; i <= ile; ++i)
    s[i] = s[i - 1] + std::hypot(statr.X(i, ju) - statr.X(i - 1, ju), statr.Y(i, ju) - statr.Y(i - 1, ju));
  for (int i = 1; i <= ile; ++i)
    UFRAC(i, 1) = s[i] / s[ile];
}

bool set_alpha(const std::string &file, double alpha_deg)
{
  MsParams p;
  bool error = false;
  if (msread(2, file, error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = alpha_deg * INVISCID_PI / 180.0;
  return mswrit(2, file, 1, p) == AF_OK;
}

// The rms(dR) and rms(dA) values of the change reports, iteration by
// iteration.
void history(const std::string &out, std::vector<double> &dr, std::vector<double> &da)
{
  for (const std::string &l : lines_of(out)) {
    for (auto [key, v] : {std::pair{"rms(dR): ", &dr}, std::pair{"rms(dA): ", &da}})
      if (const auto at = l.find(key); at != std::string::npos)
        v->push_back(std::stod(l.substr(at + 9, 9)));
  }
}

TEST(KaduInviscidNaca, SymmetricSectionHasNoLiftAtZeroIncidenceAndTheThinAirfoilSlope)
{
  namespace fs = std::filesystem;
  const std::string name = scratch("invnaca");
  const std::string kdat = "kdat." + name, kadu = "kadu." + name;
  ASSERT_TRUE(write_naca_case(".", name, 141, 32, 0.0, 0.15, 0.0));

  // A first run from the freestream; its grid smoothing leaves the grid
  // slightly asymmetric.
  {
    const RunResult r = run_kadu({name, "60"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
    int unit = 1;
    ASSERT_EQ(input(unit, kdat), AF_OK);
    mirror_upper_half();
    ASSERT_EQ(output(1, kdat), AF_OK);
  }

  // Zero incidence from the mirrored state: no grid smoothing is needed,
  // the state stays symmetric and Newton's method converges quadratically.
  // Once both rms measures are below 1e-3, each next one is at most 1e4
  // times the square of the one before, or below 1e-11 (the measures are
  // relative changes in the thin tubes at the leading edge, where the ratio
  // of a change to the square of the one before is some hundreds to a few
  // thousands).  A linear tail (a factor 1/2 per iteration, as the halfway
  // move of the stagnation-line nodes gives when their fractions do not
  // match the grid) fails it below 5e-5.
  const RunResult r0 = run_kadu({name, "60"});
  ASSERT_EQ(r0.status, 0) << r0.out;
  EXPECT_NE(r0.out.find(" Converged on tolerance"), std::string::npos) << r0.out;
  EXPECT_EQ(r0.out.find(" S rms(dR)"), std::string::npos) << r0.out;
  EXPECT_EQ(r0.out.find(" G rms(dR)"), std::string::npos) << r0.out;
  std::vector<double> dr, da;
  history(r0.out, dr, da);
  ASSERT_EQ(dr.size(), da.size());
  int checked = 0;
  std::printf("  rms(dR) / rms(dA) at zero incidence:");
  for (std::size_t k = 0; k < dr.size(); ++k) {
    std::printf(" %.3g/%.3g", dr[k], da[k]);
    if (k > 0 && dr[k - 1] < 1e-3 && da[k - 1] < 1e-3) {
      EXPECT_TRUE(dr[k] <= 1e4 * dr[k - 1] * dr[k - 1] || dr[k] < 1e-11) << "iteration " << k << r0.out;
      EXPECT_TRUE(da[k] <= 1e4 * da[k - 1] * da[k - 1] || da[k] < 1e-11) << "iteration " << k << r0.out;
      ++checked;
    }
  }
  std::printf("\n");
  EXPECT_GE(checked, 2) << r0.out;
  const fs::path zero = kdat + ".zero";
  fs::copy_file(kdat, zero, fs::copy_options::overwrite_existing);

  // 2, -2 and 4 degrees, each from the converged zero-incidence state.
  const double mach = 0.15, slope = 2.0 * INVISCID_PI * (1.0 + 0.77 * 0.12) / std::sqrt(1.0 - mach * mach);
  const double alphas[4] = {0.0, 2.0, -2.0, 4.0};
  CaseResult res[4];
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      fs::copy_file(zero, kdat, fs::copy_options::overwrite_existing);
      ASSERT_TRUE(set_alpha(kadu, alphas[k]));
      const RunResult r = run_kadu({name, "60"});
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
    }
    res[k] = read_case_result(kdat);
    std::printf("  alpha %5.1f  CL %12.9f  CDP/q %10.3e  CDW/q %g  iterations %d\n",
                res[k].alpha * 180 / INVISCID_PI, res[k].cl, res[k].cdp, res[k].cdw, res[k].itot);
    EXPECT_NEAR(res[k].alpha, alphas[k] * INVISCID_PI / 180.0, 1e-12);
    EXPECT_EQ(res[k].cdw, 0.0);
    EXPECT_EQ(res[k].cdv, 0.0);
    EXPECT_LT(std::fabs(res[k].cdp), 0.003);
  }
  EXPECT_LT(std::fabs(res[0].cl), 1e-6);
  for (int k : {1, 2, 3})
    EXPECT_NEAR(res[k].cl / res[k].alpha, slope, 0.05 * slope) << alphas[k];
  // The grid smoothing that the moving stagnation point asks for sweeps the
  // streamlines from the bottom up, so the two incidences end on grids that
  // are not mirror images: their lifts agree to about 2 %.
  EXPECT_NEAR(res[2].cl, -res[1].cl, 0.03 * res[1].cl);
}

} // namespace
