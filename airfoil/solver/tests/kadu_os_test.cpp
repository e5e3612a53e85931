// Linear stability numerics and the amplification table generator: known
// eigenvalues, the Blasius neutral point, the e^n envelope of the generated
// (reduced) table along a flat plate, and its interpolation against direct
// solves.

#include "af_test_util.h"
#include "kadu_os.h"
#include "kadu_osmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

TEST(OsSolver, PlaneChannelEigenvalue)
{
  // The least stable mode of plane Poiseuille flow at Re 10^4, alpha 1.
  OsProblem pb = os_channel(60, 1.0e4);
  std::vector<cplx> ev = os_temporal(pb, 1.0);
  ASSERT_FALSE(ev.empty());
  cplx c = *std::max_element(ev.begin(), ev.end(), [](cplx a, cplx b) { return a.imag() < b.imag(); });
  EXPECT_NEAR(c.real(), 0.23752649, 1e-6);
  EXPECT_NEAR(c.imag(), 0.00373967, 1e-6);
}

TEST(OsSolver, FalknerSkanProfiles)
{
  // Blasius, the separation profile and a reverse-flow profile.
  std::vector<FsProfile> p;
  ASSERT_EQ(fs_profiles({2.5911, 4.0292, 6.0}, p), 0);
  EXPECT_NEAR(p[0].beta, 0.0, 2e-4);
  EXPECT_NEAR(p[0].fpp0, 0.4696, 2e-3);
  EXPECT_NEAR(p[1].beta, -0.19884, 1e-4);
  EXPECT_NEAR(p[1].fpp0, 0.0, 2e-3);
  EXPECT_LT(p[2].fpp0, 0.0);
  double u, upp;
  p[2].at(0.5, u, upp);
  EXPECT_LT(u, 0.0); // reverse flow at the wall
  p[0].at(100.0, u, upp);
  EXPECT_EQ(u, 1.0);
}

// Largest temporal growth rate over a range of wavenumbers.
double max_growth(const FsProfile &p, double rt)
{
  OsProblem pb = os_boundary_layer(p, 48, rt);
  double best = -1.0;
  for (double a = 0.09; a <= 0.151; a += 0.005) {
    for (const cplx &w : os_temporal(pb, a)) {
      double c = w.real() / a;
      if (c > 0.01 && c < 0.65)
        best = std::max(best, w.imag());
    }
  }
  return best;
}

TEST(OsSolver, BlasiusNeutralPoint)
{
  std::vector<FsProfile> p;
  ASSERT_EQ(fs_profiles({2.5911}, p), 0);
  double lo = 150.0, hi = 260.0;
  ASSERT_LT(max_growth(p[0], lo), 0.0);
  ASSERT_GT(max_growth(p[0], hi), 0.0);
  for (int it = 0; it < 12; ++it) {
    double m = 0.5 * (lo + hi);
    (max_growth(p[0], m) > 0.0 ? hi : lo) = m;
  }
  double re_dstar = 0.5 * (lo + hi) * p[0].h;
  EXPECT_NEAR(re_dstar, 519.0, 0.03 * 519.0);
}

// The reduced table, generated once per process.
const OsTable &small_table()
{
  static OsTable t;
  static bool done = false;
  if (!done) {
    OsGenReport rep;
    EXPECT_EQ(os_generate(os_gen_small(), t, rep), AF_OK);
    EXPECT_GT(rep.solves, 9 * rep.filled);
    done = true;
  }
  return t;
}

// Runs body in a forked child (the loaded database is process-wide).
int os_in_child(const std::function<int()> &body)
{
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = body();
    std::fflush(nullptr);
    _exit(rc);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 255;
}

TEST(OsTableGen, FlatPlateEnvelopeAndInterpolation)
{
  const OsTable &t = small_table();
  std::string path = std::filesystem::absolute("osgen-" + std::to_string(getpid()) + ".bin").string();
  ASSERT_EQ(osmap_write(path, t), AF_OK);

  // e^n envelope over fixed frequencies F = omega nu / U^2 along a flat
  // plate as the boundary-layer closures see it (the similarity solution
  // of the laminar closures: Re_theta = 0.666 sqrt(Rex), HK = 2.568):
  // W = F Re_theta, dN/dRex = -A2/Re_theta, a negative exponent restarting
  // at zero.  The envelope method reaches N = 9 at Rex 4.02e6.
  Terminal term;
  int rc = os_in_child([&] {
    osmap_reset(path);
    const int nf = 40;
    std::vector<double> n(nf, 0.0), rate(nf, 0.0);
    double x0 = std::log(2.0e4), x1 = std::log(1.0e7);
    const int steps = 1500;
    double dx = (x1 - x0) / steps;
    for (int s = 0; s <= steps; ++s) {
      double rex = std::exp(x0 + s * dx);
      double rt = 0.666 * std::sqrt(rex);
      double envelope = 0.0;
      for (int f = 0; f < nf; ++f) {
        double freq = std::pow(10.0, -5.5 + 2.0 * f / (nf - 1));
        OsLookup o;
        if (osmap(rt, freq * rt, 2.568, o) != AF_OK)
          return 9;
        double r = -o.a2 / rt * rex; // dN / d ln Rex
        if (s > 0)
          n[f] = std::max(0.0, n[f] + 0.5 * dx * (rate[f] + r));
        rate[f] = r;
        envelope = std::max(envelope, n[f]);
      }
      if (envelope >= 9.0) {
        af_message(std::to_string(rex));
        return 0;
      }
    }
    return 1;
  });
  ASSERT_EQ(rc, 0) << term.output();
  double rex9 = std::stod(term.output());
  EXPECT_NEAR(rex9, 4.02e6, 0.2 * 4.02e6);

  // Lookups at cell centres of the unstable band against direct solves:
  // centres in all three axes between the two finest HK levels, and centres
  // in Re_theta and frequency on the separated level HK 4.5 at moderate
  // Re_theta (the reduced table is too coarse in HK between 3.2 and 6 for
  // a centre there, and at high Re_theta the low-frequency waves of a
  // separated profile have a second, stable branch that a single direct
  // solve may find instead of the continued one).
  struct Centre {
    double rt, w, hk, lookup, direct;
  };
  std::vector<Centre> centres;
  for (int j : {1, 4})
    for (int i : {3, 6})
      for (int k = 1; k < t.nw; ++k) {
        if (j == 4 && i == 6)
          continue;
        double gr = 0.5 * (t.rtlog[i - 1] + t.rtlog[i]), gw = 0.5 * (t.wslog[k - 1] + t.wslog[k]);
        double hk = j == 1 ? 0.5 * (t.hktab[0] + t.hktab[1]) : t.hktab[j - 1];
        double rt = std::pow(10.0, gr), w = std::pow(10.0, gw) / std::sqrt(rt);
        // Only cells whose corner nodes are amplified at this level.
        if (t.at(1, 0, i, k, j) >= 0.0 || t.at(1, 0, i + 1, k + 1, j) >= 0.0)
          continue;
        centres.push_back({rt, w, hk, 0.0, 0.0});
      }
  ASSERT_GE(centres.size(), 4u);
  Terminal term2;
  rc = os_in_child([&] {
    osmap_reset(path);
    for (const Centre &c : centres) {
      OsLookup o;
      if (osmap(c.rt, c.w, c.hk, o) != AF_OK)
        return 9;
      af_message(std::to_string(o.a2));
    }
    return 0;
  });
  ASSERT_EQ(rc, 0);
  std::istringstream lines(term2.output());
  for (Centre &c : centres) {
    lines >> c.lookup;
    cplx a;
    ASSERT_TRUE(os_direct(c.rt, c.w, c.hk, c.rt < 3000.0 ? 56 : 64, a)) << c.rt << " " << c.w << " " << c.hk;
    c.direct = a.imag();
  }
  // The largest rate of the band on the same (Re_theta, HK) line.
  for (const Centre &c : centres) {
    double largest = 0.0;
    for (const Centre &d : centres)
      if (d.rt == c.rt && d.hk == c.hk)
        largest = std::max(largest, -d.direct);
    EXPECT_NEAR(c.lookup, c.direct, 0.05 * largest) << "Re_theta " << c.rt << " W " << c.w << " HK " << c.hk;
  }
  std::filesystem::remove(path);
}

TEST(OsTableGen, DeterministicOutputAndProgramArguments)
{
  OsGenOptions o = os_gen_small();
  o.nr = 3;
  o.nw = 4;
  o.hk = {2.6, 4.0};
  OsTable a, b;
  OsGenReport ra, rb;
  ASSERT_EQ(os_generate(o, a, ra), AF_OK);
  ASSERT_EQ(os_generate(o, b, rb), AF_OK);
  std::string pa = "osgen-a-" + std::to_string(getpid()), pb = "osgen-b-" + std::to_string(getpid());
  ASSERT_EQ(osmap_write(pa, a), AF_OK);
  ASSERT_EQ(osmap_write(pb, b), AF_OK);
  EXPECT_EQ(read_file(pa), read_file(pb));
  std::filesystem::remove(pa);
  std::filesystem::remove(pb);

  struct Case {
    std::vector<const char *> argv;
    std::string out;
  };
  const Case cases[] = {
      {{"kadu_osgen"}, "Usage: kadu_osgen --out FILE [--small]\n"},
      {{"kadu_osgen", "--out"},
       "KADU_OSGEN: unknown argument --out\nUsage: kadu_osgen --out FILE [--small]\n"},
      {{"kadu_osgen", "--fast", "--out", "x.bin"},
       "KADU_OSGEN: unknown argument --fast\nUsage: kadu_osgen --out FILE [--small]\n"},
  };
  for (const Case &c : cases) {
    Terminal term;
    EXPECT_EQ(kadu_osgen_main(static_cast<int>(c.argv.size()), c.argv.data()), 1);
    EXPECT_EQ(term.output(), c.out);
    EXPECT_FALSE(std::filesystem::exists("x.bin"));
  }
  // An output path in a missing folder: the message, no file.
  Terminal term;
  const char *argv[] = {"kadu_osgen", "--small", "--out", "no/such/dir/t.bin"};
  EXPECT_EQ(kadu_osgen_main(4, argv), 1);
  EXPECT_EQ(term.output(), "KADU_OSGEN: no folder no/such/dir for no/such/dir/t.bin\n");
}

} // namespace
