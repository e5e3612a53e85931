// The sensitivity file on test-filled blocks (its records, their sizes and
// their contents, the numbered name, a place it cannot be written to) and
// the stand-alone force-sensitivity and distribution steps.

#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_naca_fixture.h"
#include "kadu_run.h"
#include "kadu_sens.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The records of a file of length-framed records; false when the framing
// does not close.
bool sensfile_records(const std::string &path, std::vector<std::string> &recs)
{
  const std::string bytes = read_file(path);
  recs.clear();
  std::size_t at = 0;
  auto count = [&](std::size_t p) {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
      n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[p + k])) << (8 * k);
    return n;
  };
  while (at < bytes.size()) {
    if (at + 4 > bytes.size())
      return false;
    const uint32_t n = count(at);
    if (at + 8 + n > bytes.size() || count(at + 4 + n) != n)
      return false;
    recs.push_back(bytes.substr(at + 4, n));
    at += 8 + n;
  }
  return true;
}

double sensfile_r8(const std::string &rec, int k)
{
  double v;
  std::memcpy(&v, rec.data() + 8 * k, 8);
  return v;
}
int32_t sensfile_i4(const std::string &rec, int k)
{
  int32_t v;
  std::memcpy(&v, rec.data() + 4 * k, 4);
  return v;
}

class SensFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    kadu_clear_blocks();
    ASSERT_TRUE(fill_naca_state(61, 12, 2.0, 0.3, 0.0, "foil"));
    ASSERT_EQ(indini(), AF_OK);
    for (int k = 1; k <= 99; ++k) {
      compnum.COMPNUM[k][0] = static_cast<char>('0' + k / 10);
      compnum.COMPNUM[k][1] = static_cast<char>('0' + k % 10);
    }
    c07.FFLIN(7) = 0.5;
    LIFT = 0.25;
    CMOM = -0.01;
    CDW = 0.0;
    CDV = 0.004;
    CDF = 0.003;
    for (int a = 1; a <= 5; ++a) {
      SENA(a) = 10.0 + a;
      SENM(a) = 20.0 + a;
      SENR(a) = 30.0 + a;
    }
    c07.DALDA = 1.0;
    c07.DALDM = 0.5;
    c07.DALDR = 0.25;
    c05.KALFA = 2;
    c05.KMASS = 0;
    c05.KREYN = 4;
    // Every station value names its station, side and slot.
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= II(); ++i) {
        for (int k = 0; k <= 46; ++k) {
          gsens.XSEN(i, s, k) = 1000.0 * s + i + 0.001 * k;
          gsens.YSEN(i, s, k) = -(1000.0 * s + i + 0.001 * k);
        }
        for (int k = 1; k <= 50; ++k) {
          psens.CPSEN(i, s, k) = 1e4 * k + 100.0 * s + i;
          psens.HKSEN(i, s, k) = -(1e4 * k + 100.0 * s + i);
        }
      }
  }
  // Runs snwrit for name and number; its status and printed output.
  int write(const std::string &name, int inum, std::string &out)
  {
    Terminal term;
    const int st = snwrit(name, inum);
    out = term.output();
    return st;
  }
  int m_side() const { return II() - ILEK(1); }
};

TEST_F(SensFile, WithoutModesTheFileEndsAfterTheSideRecords)
{
  const std::string name = scratch("sensx.foil");
  std::string out;
  ASSERT_EQ(write(name, 0, out), AF_OK) << out;
  std::vector<std::string> r;
  ASSERT_TRUE(sensfile_records(name, r));
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], "KADU" + std::string(28, ' '));
  EXPECT_EQ(r[1], "foil" + std::string(28, ' '));
  // No mass-flow variable: no Reynolds column either.
  ASSERT_EQ(r[2].size(), 12u);
  EXPECT_EQ(sensfile_i4(r[2], 0), 2);
  EXPECT_EQ(sensfile_i4(r[2], 1), 0);
  EXPECT_EQ(sensfile_i4(r[2], 2), 0);
  ASSERT_EQ(r[3].size(), 8u);
  EXPECT_EQ(sensfile_i4(r[3], 0), 0);
  ASSERT_EQ(r[6].size(), 16u);
  EXPECT_EQ(sensfile_i4(r[6], 0), 61);
  EXPECT_EQ(sensfile_i4(r[6], 1), 1);
  EXPECT_EQ(sensfile_i4(r[7], 0), ILEK(1));
  EXPECT_EQ(sensfile_i4(r[7], 1), ILEK(1) + NWALL(1) - 1);
  ASSERT_EQ(r[9].size(), 23u * 8);
  const double want10[23] = {0.5, -0.02, 0.0, 0.008, 0.006, 1.0,  11, 12, 13, 14, 15, 0.5,
                             21,  22,    23,  24,    25,    0.25, 31, 32, 33, 34, 35};
  for (int k = 0; k < 23; ++k)
    EXPECT_EQ(sensfile_r8(r[9], k), want10[k]) << k;
  for (int s = 1; s <= 2; ++s) {
    const std::string &rec = r[9 + s];
    ASSERT_EQ(rec.size(), 10u * 8 * m_side());
    const int i = ILEK(1) + 3;
    const int at = 10 * (i - ILEK(1));
    EXPECT_EQ(sensfile_r8(rec, at), gsens.XSEN(i, s, 0));
    EXPECT_EQ(sensfile_r8(rec, at + 1), gsens.YSEN(i, s, 0));
    for (int sl = 1; sl <= 4; ++sl) {
      EXPECT_EQ(sensfile_r8(rec, at + 2 * sl), psens.CPSEN(i, s, sl));
      EXPECT_EQ(sensfile_r8(rec, at + 2 * sl + 1), psens.HKSEN(i, s, sl));
    }
    EXPECT_EQ(sensfile_r8(rec, 10 * m_side() - 10), gsens.XSEN(II() - 1, s, 0));
  }
  fs::remove(name);
}

TEST_F(SensFile, ModeAndPositionGroups)
{
  NMOD() = 1;
  NPOS() = 2;
  c03.IGMOD(1) = 3;
  c03.IGPOS(1) = 2;
  c03.IGPOS(2) = 5;
  c05.KMASS = 3;
  AMOD(3) = 0.5;
  c07.DALDMD(3) = -0.125;
  stats.GMS1(3) = 7.0;
  stats.GMS5(3) = 8.0;
  for (int m = 1; m <= NWALL(1); ++m)
    for (int s = 1; s <= 2; ++s)
      c16.DNMODE(3, m, s) = 0.01 * m * (s == 1 ? 1 : -1);
  c03.NELPOS(2) = 1;
  c03.IELPOS(1, 2) = 1;
  c06.XTPOS(1, 2) = 0.25;
  c06.GWTPOS(1, 2) = 1.0;
  APOS(2) = 0.1;
  stats.PMS3(2) = 9.0;
  c03.NELPOS(5) = 0; // tied to no element
  const std::string name = scratch("sensx.foil");
  std::string out;
  ASSERT_EQ(write(name, 0, out), AF_OK) << out;
  std::vector<std::string> r;
  ASSERT_TRUE(sensfile_records(name, r));
  ASSERT_EQ(r.size(), 12u + 5 + 2 * 6);
  EXPECT_EQ(sensfile_i4(r[2], 2), 4); // mass flow and Reynolds number both variables
  EXPECT_EQ(sensfile_i4(r[6], 2), 1);
  EXPECT_EQ(sensfile_i4(r[6], 3), 2);
  // Mode 3: G1, then G2 and G3 for each side.
  const double g1[7] = {0.5, -0.125, 7.0, 0.0, 0.0, 0.0, 8.0};
  ASSERT_EQ(r[12].size(), 56u);
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(sensfile_r8(r[12], k), g1[k]) << k;
  for (int s = 1; s <= 2; ++s) {
    const std::string &g2 = r[11 + 2 * s], &g3 = r[12 + 2 * s];
    ASSERT_EQ(g2.size(), 8u * NWALL(1));
    EXPECT_EQ(sensfile_r8(g2, 4), c16.DNMODE(3, 5, s));
    ASSERT_EQ(g3.size(), 4u * 8 * m_side());
    const int i = ILEK(1) + 2, at = 4 * 2;
    EXPECT_EQ(sensfile_r8(g3, at), gsens.XSEN(i, s, 3));
    EXPECT_EQ(sensfile_r8(g3, at + 1), gsens.YSEN(i, s, 3));
    EXPECT_EQ(sensfile_r8(g3, at + 2), psens.CPSEN(i, s, 7));
    EXPECT_EQ(sensfile_r8(g3, at + 3), psens.HKSEN(i, s, 7));
  }
  // Position mode 2: P1 .. P5.
  EXPECT_EQ(sensfile_i4(r[17], 0), 1);
  ASSERT_EQ(r[18].size(), 4u);
  EXPECT_EQ(sensfile_i4(r[18], 0), 1);
  ASSERT_EQ(r[19].size(), 24u);
  EXPECT_EQ(sensfile_r8(r[19], 0), 0.25);
  EXPECT_EQ(sensfile_r8(r[19], 2), 1.0);
  EXPECT_EQ(sensfile_r8(r[20], 0), 0.1);
  EXPECT_EQ(sensfile_r8(r[20], 4), 9.0);
  EXPECT_EQ(sensfile_r8(r[21], 0), gsens.XSEN(ILEK(1), 1, 42));
  EXPECT_EQ(sensfile_r8(r[21], 2), psens.CPSEN(ILEK(1), 1, 46));
  // Position mode 5, tied to no element: empty P2 and P3.
  EXPECT_EQ(sensfile_i4(r[23], 0), 0);
  EXPECT_EQ(r[24].size(), 0u);
  EXPECT_EQ(r[25].size(), 0u);
  EXPECT_EQ(sensfile_r8(r[28], 1), gsens.YSEN(ILEK(1), 2, 45));
  fs::remove(name);
}

TEST_F(SensFile, NumberedNameAndAPlaceThatCannotBeWritten)
{
  const std::string base = scratch("sensx.foil");
  std::string out;
  ASSERT_EQ(write(base + " trailing", 7, out), AF_OK);
  EXPECT_TRUE(fs::exists(base + "_07"));
  EXPECT_FALSE(fs::exists(base));
  fs::remove(base + "_07");

  // A directory in the file's place: the line, no file and no temporary.
  fs::create_directories(base);
  ASSERT_EQ(write(base, 0, out), KADU_SENS_FAILED);
  EXPECT_TRUE(has_line(out, " SNWRIT: cannot write " + base + ": Is a directory")) << out;
  EXPECT_TRUE(fs::is_directory(base));
  for (const auto &e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().rfind(base + ".", 0), std::string::npos) << e.path();
  fs::remove_all(base);

  // A folder that does not exist: the line, and nothing written.
  const std::string dir = scratch("nodir");
  ASSERT_EQ(write(dir + "/sensx.foil", 0, out), KADU_SENS_FAILED);
  EXPECT_TRUE(has_line(out, " SNWRIT: cannot write " + dir + "/sensx.foil: No such file or directory"))
      << out;

  // A disk too small for the file (its size limited in a forked run): the
  // line with the reason, and the former file stays as it was.
  write_file(base, "former sensitivities\n");
  const RunResult r = run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 3;
    return snwrit(base, 0) == KADU_SENS_FAILED ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_line(r.out, " SNWRIT: cannot write " + base + ": File too large")) << r.out;
  EXPECT_EQ(read_file(base), "former sensitivities\n");
  fs::remove(base);
}

// The force-sensitivity step on its own.
TEST_F(SensFile, ForceSensitivityWordsOfGivenColumns)
{
  c03.NGVAR = 3;
  c03.NRHS = 4;
  c05.KALFA = 2;
  c05.KMASS = 0;
  c05.KREYN = 0;
  NMOD() = 1;
  c03.IGMOD(1) = 2;
  c05.KMOD(2) = 3;
  stats.RSTATE(59) = 5.0;
  stats.GMS2(2) = 5.0;
  c07.DALDMD(2) = 5.0;
  ldmsen(NGLX, 0, nullptr, nullptr);
  for (int w = 59; w <= 73; ++w)
    EXPECT_EQ(stats.RSTATE(w), 0.0) << w;
  EXPECT_EQ(stats.GMS2(2), 0.0);
  EXPECT_EQ(c07.DALDMD(2), 0.0);

  // Responses: column 2 (alpha) and 3 (mode 2); column 4 is no design
  // variable.
  std::vector<double> sol(NGLX * NGLX, 0.0);
  auto at = [&](int g, int k) -> double & { return sol[(g - 1) + NGLX * (k - 1)]; };
  at(1, 2) = 1.0;
  at(2, 2) = 0.5;
  at(1, 3) = 0.25;
  at(2, 3) = 2.0;
  at(3, 4) = 1.0;
  for (int k = 0; k <= NGLX; ++k) {
    c19.LIFT_GL(k) = 0.1 * k;
    c19.CMOM_GL(k) = -0.01 * k;
    c19.CDF_GL(k) = 0.001;
  }
  c07.FFLIN(7) = 0.5;
  const int cols[3] = {2, 3, 4};
  ldmsen(NGLX, 3, cols, sol.data());
  // dCL per alpha: (LIFT_GL(2) x1 + LIFT_GL(3) x2) / q.
  EXPECT_NEAR(SENA(1), (0.2 * 1.0 + 0.3 * 0.5) / 0.5, 1e-15);
  EXPECT_NEAR(SENA(5), (0.001 * 1.5) / 0.5, 1e-15);
  EXPECT_EQ(c07.DALDA, 1.0);
  EXPECT_NEAR(stats.GMS1(2), (0.2 * 0.25 + 0.3 * 2.0) / 0.5 / 2.0, 1e-15);
  EXPECT_NEAR(c07.DALDMD(2), 0.25 / 2.0, 1e-15);
  for (int w = 64; w <= 73; ++w)
    EXPECT_EQ(stats.RSTATE(w), 0.0) << w;
}

// Rewriting a sensitivity file keeps its mode and writes through a link at
// its name; a folder named like a fixed temporary name stays untouched.
TEST_F(SensFile, RewritingKeepsModeAndLinkAndUsesNoFixedTemporaryName)
{
  namespace fs = std::filesystem;
  const std::string name = scratch("sensx.mode"), link = scratch("sensx.link");
  write_file(name, "former");
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  fs::create_directory(name + ".part");
  fs::remove(link);
  fs::create_symlink(name, link);
  for (const std::string &target : {name, link}) {
    SCOPED_TRACE(target);
    write_file(name, "former");
    std::string out;
    ASSERT_EQ(write(target, 0, out), AF_OK) << out;
    EXPECT_NE(read_file(name), "former");
    struct stat st {
    };
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(name + ".part"));
  for (const std::string &path : {name, link, name + ".part"})
    fs::remove(path);
}

// Distribution sensitivities: a variable whose own response is zero is
// reported and keeps its slices; the others are stored.
TEST_F(SensFile, ZeroSelfResponseIsReportedAndSkipped)
{
  c03.NGVAR = 2;
  c03.NRHS = 3;
  c05.KALFA = 2;
  NMOD() = 1;
  c03.IGMOD(1) = 1;
  c05.KMOD(1) = 3;
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= II(); ++i) {
      gsens.CP_GL(i, s, 2) = 1.0;
      gsens.CP_GL(i, s, 3) = 2.0 * i;
      gsens.HK_GL(i, s, 2) = 0.0;
      gsens.HK_GL(i, s, 3) = 1.0;
    }
  std::vector<double> sol(NGLX * NGLX, 0.0);
  sol[0 + NGLX * 1] = 2.0; // column 2: alpha 2, mode 0
  sol[1 + NGLX * 1] = 1.0;
  sol[0 + NGLX * 2] = 1.0; // column 3: no change of its own mode
  const int cols[2] = {2, 3};
  const double before = psens.CPSEN(30, 1, 5);
  Terminal term;
  EXPECT_FALSE(cpvsen(NGLX, 2, cols, sol.data()));
  EXPECT_TRUE(has_line(term.output(), " CPVSEN: Zero perturbation for variable in RHS column 3"))
      << term.output();
  EXPECT_EQ(psens.CPSEN(30, 1, 5), before);
  EXPECT_NEAR(psens.CPSEN(30, 1, 2), (1.0 * 2.0 + 60.0 * 1.0) / 2.0, 1e-13);
  EXPECT_NEAR(psens.HKSEN(30, 2, 2), 0.5, 1e-15);
}

} // namespace
