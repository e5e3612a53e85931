// The amplification database reader and lookup, on synthetic databases
// whose node data come from tricubic polynomials (which the tricubic
// Hermite lookup reproduces exactly).  The loaded database is process-wide,
// so every case runs in a forked child.

#include "af_state.h"
#include "af_test_util.h"
#include "kadu_osmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr double L10 = 2.302585093, L10SQ = 5.301898110505817;

// A polynomial of degree 3 in each of x (log Re), y (log W sqrt Re) and
// z (HK), with its partial derivatives of order (dx, dy, dz).
struct Poly {
  double c[4][4][4] = {};
  double eval(double x, double y, double z, int dx, int dy, int dz) const
  {
    auto term = [](double v, int p, int d) {
      double f = 1.0;
      for (int n = 0; n < d; ++n)
        f *= p - n;
      return p < d ? 0.0 : f * std::pow(v, p - d);
    };
    double s = 0.0;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        for (int e = 0; e < 4; ++e)
          if (c[a][b][e] != 0.0)
            s += c[a][b][e] * term(x, a, dx) * term(y, b, dy) * term(z, e, dz);
    return s;
  }
};

Poly poly(int seed)
{
  Poly p;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int e = 0; e < 4; ++e)
        p.c[a][b][e] = std::sin(1.7 * (a + 1) + 2.3 * (b + 1) * seed + 0.9 * (e + 2)) / (1 + a + b + e);
  return p;
}

// A 3 x 3 x 3 table of two polynomials; nr > 3 only to exceed a limit.
OsTable synthetic(int nr = 3)
{
  OsTable t;
  t.resize(nr, 3, 3);
  for (int i = 0; i < nr; ++i)
    t.rtlog[i] = 2.0 + 0.5 * i;
  t.wslog = {-1.0, -0.5, 0.0};
  t.hktab = {2.5, 3.0, 4.0};
  const int ord[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                         {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int s = 0; s < 2; ++s) {
    Poly p = poly(s + 1);
    for (int q = 0; q < 8; ++q)
      for (int j = 1; j <= 3; ++j)
        for (int k = 1; k <= 3; ++k)
          for (int i = 1; i <= nr; ++i)
            t.at(s, q, i, k, j) =
                p.eval(t.rtlog[i - 1], t.wslog[k - 1], t.hktab[j - 1], ord[q][0], ord[q][1], ord[q][2]);
  }
  return t;
}

// Runs body in a forked child; its terminal output lands in term.
int in_child(const std::function<int()> &body)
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

// The lookup's expected outputs from the polynomial of slice s.
void expected(const Poly &p, double rt, double w, double hk, double *e)
{
  double x = std::log10(rt), y = std::log10(w) + 0.5 * x, z = hk;
  double px = p.eval(x, y, z, 1, 0, 0), py = p.eval(x, y, z, 0, 1, 0), pyy = p.eval(x, y, z, 0, 2, 0);
  e[0] = p.eval(x, y, z, 0, 0, 0);
  e[1] = (px + 0.5 * py) / (rt * L10);
  e[2] = py / (w * L10);
  e[3] = p.eval(x, y, z, 0, 0, 1);
  e[4] = (0.5 * pyy + p.eval(x, y, z, 1, 1, 0)) / (rt * w * L10SQ);
  e[5] = (pyy - L10 * py) / (w * w * L10SQ);
  e[6] = p.eval(x, y, z, 0, 1, 1) / (w * L10);
}

// Compares a lookup with the polynomials; prints each mismatch.
int compare(const OsLookup &o, double rt, double w, double hk, bool derivs, bool slice1 = true)
{
  const double got[2][7] = {{o.a1, o.a1_rt, o.a1_w, o.a1_h, o.a1w_rt, o.a1w_w, o.a1w_h},
                            {o.a2, o.a2_rt, o.a2_w, o.a2_h, o.a2w_rt, o.a2w_w, o.a2w_h}};
  int bad = 0;
  for (int s = 0; s < 2; ++s) {
    double e[7];
    expected(poly(s + 1), rt, w, hk, e);
    for (int n = 0; n < 7; ++n) {
      double want = (!derivs && n > 0) || (s == 0 && !slice1) ? 0.0 : e[n];
      if (std::fabs(got[s][n] - want) > 1e-12 * (1.0 + std::fabs(want))) {
        af_message("mismatch slice " + std::to_string(s + 1) + " output " + std::to_string(n) +
                   af_free(got[s][n]) + af_free(want));
        ++bad;
      }
    }
  }
  return bad ? 1 : 0;
}

std::string osmap_scratch(const std::string &name)
{
  return std::filesystem::absolute("osmap-" + std::to_string(getpid()) + "-" + name).string();
}

TEST(Osmap, ValuesAndDerivativesOfTricubicData)
{
  Terminal term;
  std::string path = osmap_scratch("poly.bin");
  ASSERT_EQ(osmap_write(path, synthetic()), AF_OK);
  int rc = in_child([&] {
    osmap_reset(path);
    int bad = 0;
    const double pts[][3] = {
        {150.0, 0.01, 2.7}, {800.0, 0.004, 3.6}, {120.0, 0.0095, 2.51}, {990.0, 0.03, 3.99}};
    for (auto &p : pts) {
      OsLookup o;
      if (osmap(p[0], p[1], p[2], o) != AF_OK)
        return 9;
      bad |= compare(o, p[0], p[1], p[2], true);
    }
    // HK below the table: clamped, still in range with derivatives.
    OsLookup o;
    if (osmap(300.0, 0.01, 1.2, o) != AF_OK)
      return 9;
    bad |= compare(o, 300.0, 0.01, 2.5, true);
    // Re_theta outside the axis: the clamped value, no derivatives.
    if (osmap(50.0, 0.05, 3.0, o) != AF_OK)
      return 9;
    bad |= compare(o, 100.0, 0.05 * std::sqrt(50.0 / 100.0), 3.0, false);
    return bad;
  });
  EXPECT_EQ(rc, 0) << term.output();
  EXPECT_EQ(term.output(), "");
  std::filesystem::remove(path);
}

TEST(Osmap, StoredSubRangesAndSliceTwoOnly)
{
  Terminal term;
  OsTable t = synthetic();
  t.irlo = {2, 1, 2}; // levels 1 and 3 store Re nodes 2..3 only
  std::string path = osmap_scratch("sub.bin");
  ASSERT_EQ(osmap_write(path, t), AF_OK);
  std::string only2 = osmap_scratch("only2.bin");
  ASSERT_EQ(osmap_write(only2, synthetic(), true), AF_OK);
  int rc = in_child([&] {
    osmap_reset(path);
    OsLookup o;
    int bad = 0;
    // Cell index IR = 3 = HI: valid.
    if (osmap(500.0, 0.01, 2.8, o) != AF_OK)
      return 9;
    bad |= compare(o, 500.0, 0.01, 2.8, true);
    // IR = 2 = LO: outside the stored range of the cell's levels; the value
    // of the nearest valid point (log Re = 2.5), no derivatives.
    double rt = std::pow(10.0, 2.2);
    if (osmap(rt, 0.01, 2.8, o) != AF_OK)
      return 9;
    double gw = std::log10(0.01) + 0.5 * 2.2;
    bad |= compare(o, std::pow(10.0, 2.5), std::pow(10.0, gw - 1.25), 2.8, false);
    if (osmap_aicom_i().LFIRST != 1)
      bad |= 2;

    osmap_reset(only2);
    if (osmap(500.0, 0.01, 2.8, o) != AF_OK)
      return 9;
    bad |= compare(o, 500.0, 0.01, 2.8, true, false);
    if (osmap_aicom_i().LFIRST != 2)
      bad |= 4;
    return bad;
  });
  EXPECT_EQ(rc, 0) << term.output();
  std::filesystem::remove(path);
  std::filesystem::remove(only2);
}

TEST(Osmap, MissingDatabaseIsNoNewsToTheEnvelopeMethod)
{
  Terminal term;
  int rc = in_child([&] {
    unsetenv("KADU_OSMAP");
    KTRTYP() = 1;
    osmap_reset(osmap_scratch("nowhere.bin"));
    OsLookup o;
    if (osmap(500.0, 0.01, 2.6, o) != AF_OK)
      return 9;
    return o.a1 == 0.0 && o.a2 == 0.0 ? 0 : 8;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(term.output(), "");
}

TEST(Osmap, MissingDatabaseIsReportedOnce)
{
  Terminal term;
  int rc = in_child([&] {
    unsetenv("KADU_OSMAP");
    KTRTYP() = 2;
    osmap_reset(osmap_scratch("nowhere.bin"));
    OsLookup o;
    for (int n = 0; n < 3; ++n) {
      if (osmap(500.0, 0.01, 2.6, o) != AF_OK)
        return 9;
      if (o.a1 != 0.0 || o.a2 != 0.0 || o.a2_w != 0.0)
        return 8;
    }
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(term.output(),
            "\nOSMAP:  OS database file not found: \n        Will return zero amplification rates\n");

  // A long path from the environment, leading blanks removed.
  std::string dir = osmap_scratch(std::string(120, 'd'));
  std::string deep = dir + "/" + std::string(120, 'e');
  std::filesystem::create_directories(deep);
  std::string path = deep + "/" + std::string(60, 'f') + ".bin";
  ASSERT_GT(path.size(), 300u);
  ASSERT_EQ(osmap_write(path, synthetic()), AF_OK);
  Terminal term2;
  rc = in_child([&] {
    setenv("KADU_OSMAP", ("  " + path).c_str(), 1);
    osmap_reset(osmap_scratch("nowhere.bin"));
    OsLookup o;
    if (osmap(500.0, 0.01, 2.8, o) != AF_OK)
      return 9;
    return compare(o, 500.0, 0.01, 2.8, true);
  });
  EXPECT_EQ(rc, 0) << term2.output();
  EXPECT_EQ(term2.output(), "");
  std::filesystem::remove_all(dir);
}

// Rewriting a database keeps the former file's mode and never uses a
// fixed temporary name beside it (a folder of that name stays untouched).
TEST(Osmap, RewritingKeepsTheModeAndUsesNoFixedTemporaryName)
{
  const std::string path = osmap_scratch("mode.bin");
  write_file(path, "former");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  std::filesystem::create_directory(path + ".part");
  Terminal term;
  ASSERT_EQ(osmap_write(path, synthetic()), AF_OK) << term.output();
  struct stat st {
  };
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(read_file(path), "former");
  EXPECT_TRUE(std::filesystem::is_directory(path + ".part"));
  std::filesystem::remove(path + ".part");
  std::filesystem::remove(path);
}

// Bytes of a valid database, to cut or alter.
std::string bytes_of(const OsTable &t)
{
  std::string path = osmap_scratch("bytes.bin");
  EXPECT_EQ(osmap_write(path, t), AF_OK);
  std::string b = read_file(path);
  std::filesystem::remove(path);
  return b;
}

TEST(Osmap, BadDatabasesStopWithOneMessage)
{
  std::string good = bytes_of(synthetic());
  // IRHI of level 2 (record 5, second group of four) raised to 4 > NR.
  std::string wide_bytes = good;
  wide_bytes[20 + 96 + 4 + 16 + 4] = 4;
  const size_t header = 4 + 12 + 4 + 3 * (8 + 24) + (8 + 48);
  const size_t group = 8 * (8 + 24);
  struct Case {
    const char *name;
    std::string bytes;
    std::string message; // printed before ": <path>"
  };
  const Case cases[] = {
      {"cut inside a group", good.substr(0, header + 3 * group + 40),
       "OSMAP: database cut inside a record group"},
      {"cut inside the growth-rate slice", good.substr(0, header + 5 * group),
       "OSMAP: database ends inside the growth-rate slice"},
      {"IRHI above NR", wide_bytes, "OSMAP: index range outside the axes at HK level 2"},
      {"text file", std::string("RTLOG 1.7 2.0 2.3\nWSLOG -1 0 1\nHK 2.3 2.6 3.0\n"),
       "OSMAP: not a database (bad first record)"},
      {"one node", good.substr(0, 4) + std::string("\x01\0\0\0", 4) + good.substr(8),
       "OSMAP: fewer than two nodes on an axis"},
  };
  for (const Case &c : cases) {
    std::string path = osmap_scratch("bad.bin");
    write_file(path, c.bytes);
    Terminal term;
    int rc = in_child([&] {
      unsetenv("KADU_OSMAP");
      osmap_reset(path);
      OsLookup o;
      int first = osmap(500.0, 0.01, 2.8, o);
      int second = osmap(500.0, 0.01, 2.8, o);
      return first == AF_STOP && second == AF_STOP && o.a2 == 0.0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(term.output(), c.message + ": " + path + "\n") << c.name;
    std::filesystem::remove(path);
  }

  // Slice 1 cut at a group boundary is a valid database (slice 2 only).
  std::string path = osmap_scratch("cut1.bin");
  write_file(path, good.substr(0, header + 9 * group));
  Terminal term;
  int rc = in_child([&] {
    osmap_reset(path);
    OsLookup o;
    if (osmap(500.0, 0.01, 2.8, o) != AF_OK)
      return 9;
    return osmap_aicom_i().LFIRST == 2 ? compare(o, 500.0, 0.01, 2.8, true, false) : 3;
  });
  EXPECT_EQ(rc, 0) << term.output();
  std::filesystem::remove(path);
}

TEST(Osmap, ArrayLimits)
{
  std::string path = osmap_scratch("big.bin");
  ASSERT_EQ(osmap_write(path, synthetic(32)), AF_OK);
  Terminal term;
  int rc = in_child([&] {
    osmap_reset(path);
    OsLookup o;
    return osmap(500.0, 0.01, 2.8, o) == AF_STOP ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(term.output(), "OSMAP: Array limit exceeded.\n       Increase NRX to 32\n");
  std::filesystem::remove(path);
}

} // namespace
