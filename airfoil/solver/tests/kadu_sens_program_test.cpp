// Cases with geometry and position modes through the real program on a
// small NACA 0012 case: damaged or missing modes and moves files, mode
// counts the case cannot take, a stretch beyond the surface, a sensitivity
// file that cannot be written and a modal-inverse mode whose short stretch
// reaches no wall station.  Each stops with
// its line and status 1 (the modal-inverse run does not converge); the
// state file is kept as it was unless the run
// got as far as its sensitivities, and then it holds finite numbers.

#include "af_param.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_naca_fixture.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct ModesRun {
  const char *name;
  std::vector<int> vars, cons;
  int nmodn, npos;
  const char *modes, *moves;                                          // file contents (nullptr: no file)
  const char *count;                                                  // iteration count
  std::function<std::vector<std::string>(const std::string &)> lines; // lines the run must print
  bool state_written;                                                 // the run rewrites kdat
};

TEST(KaduModesProgram, CasesThatStopWithTheirLine)
{
  const std::vector<ModesRun> runs = {
      {"nomodes",
       {3, 4, 5, 7, 20},
       {3, 4, 5, 7, 20},
       1,
       0,
       nullptr,
       nullptr,
       "3",
       [](const std::string &c) { return std::vector<std::string>{" Open error on file modes." + c}; },
       false},
      {"nomoves",
       {3, 4, 5, 7, 30},
       {3, 4, 5, 7, 30},
       0,
       1,
       nullptr,
       nullptr,
       "3",
       [](const std::string &c) { return std::vector<std::string>{" Open error on file moves." + c}; },
       false},
      {"badentry",
       {3, 4, 5, 7, 20},
       {3, 4, 5, 7, 20},
       1,
       0,
       "1 20 x 0 1 1\n",
       nullptr,
       "3",
       [](const std::string &c) {
         return std::vector<std::string>{" GMODES: Unreadable entry in modes." + c + " line 1: x: no number"};
       },
       false},
      {"toomany",
       {3, 4, 5, 7, 20},
       {3, 4, 5, 7, 20},
       41,
       0,
       "1 60 0.01 0 1 1\n",
       nullptr,
       "3",
       [](const std::string &c) {
         return std::vector<std::string>{"MSREAD: Value out of range on value line 9 of kadu." + c +
                                         " (file line 9)"};
       },
       false},
      {"nomodecount",
       {3, 4, 5, 7, 20},
       {3, 4, 5, 7, 20},
       0,
       0,
       "1 60 0.01 0 1 1\n",
       nullptr,
       "3",
       [](const std::string &c) {
         return std::vector<std::string>{" ? Number of modal DOFs = 0 in kadu." + c +
                                         " line 9 (NMODN: constraints 20 and 40 need at least one)"};
       },
       false},
      {"sensdir",
       {3, 4, 5, 7, 20, 30},
       {3, 4, 5, 7, 20, 30},
       1,
       1,
       "1 60 0.01 0.1 0.9 1\n",
       "1 1.0 0.25 0.0 1\n",
       "1",
       [](const std::string &c) {
         return std::vector<std::string>{" SNWRIT: cannot write sensx." + c + ": Is a directory"};
       },
       true},
      {"farstretch",
       {3, 4, 5, 7, 20},
       {3, 4, 5, 7, 40},
       1,
       0,
       "1 60 1.0 2 3 1\n",
       nullptr,
       "1",
       [](const std::string &c) {
         return std::vector<std::string>{" GMODES: Stretch end out of range (-1 .. 1) in modes." + c +
                                         " line 1: 2"};
       },
       false},
      {"nostation",
       {3, 4, 5, 7, 20},
       {3, 4, 5, 7, 40},
       1,
       0,
       "1 60 1.0 0.5 0.5000001 1\n",
       nullptr,
       "1",
       [](const std::string &) {
         return std::vector<std::string>{" Modal-Inverse mode", " GLOBIT: Singular global system 40"};
       },
       true},
  };
  for (const ModesRun &run : runs) {
    SCOPED_TRACE(run.name);
    const std::string c = std::string("msp") + run.name;
    ASSERT_TRUE(write_naca_case(".", c, 41, 8, 2.0, 0.15, 0.0));
    MsParams p = naca_params(2.0, 0.15, 0.0);
    p.NVAR = static_cast<int>(run.vars.size());
    p.NCON = static_cast<int>(run.cons.size());
    for (std::size_t k = 0; k < run.vars.size(); ++k)
      p.IGVAR[k] = run.vars[k];
    for (std::size_t k = 0; k < run.cons.size(); ++k)
      p.IGCON[k] = run.cons[k];
    p.NMODN = std::min(run.nmodn, 40);
    p.ISPRES = 1; // the modal-inverse fit to the upper wall
    p.NPOSN = run.npos;
    ASSERT_EQ(mswrit(2, "kadu." + c, 1, p), AF_OK);
    if (run.nmodn > 40) {
      // The writer keeps the count in range: put it into the file itself.
      std::string text = read_file("kadu." + c);
      const std::size_t at = text.find("| NMODN");
      ASSERT_NE(at, std::string::npos);
      const std::size_t bol = text.rfind('\n', at) + 1;
      text.replace(bol, at - bol, "   41    0                      ");
      write_file("kadu." + c, text);
    }
    for (const char *f : {"modes.", "moves.", "sensx."}) {
      std::error_code ec;
      fs::remove_all(f + c, ec);
    }
    if (run.modes != nullptr)
      write_file("modes." + c, run.modes);
    if (run.moves != nullptr)
      write_file("moves." + c, run.moves);
    if (std::string(run.name) == "sensdir")
      fs::create_directories("sensx." + c);
    const std::string before = read_file("kdat." + c);

    const RunResult r = run_kadu({c, run.count});
    // A modal-inverse row that reaches no station leaves the global system
    // singular in every iteration: the run goes on without converging.
    EXPECT_EQ(r.status, std::string(run.name) == "nostation" ? KADU_EXIT_NOT_CONVERGED : 1) << r.out;
    for (const std::string &l : run.lines(c))
      EXPECT_TRUE(has_line(r.out, l)) << l << "\n" << r.out;
    if (run.state_written) {
      EXPECT_NE(read_file("kdat." + c), before);
      int unit = 1;
      ASSERT_EQ(input(unit, "kdat." + c), AF_OK);
      EXPECT_EQ(ITOT, 1);
      for (int w = 1; w <= NRSTAT; ++w)
        ASSERT_TRUE(std::isfinite(stats.RSTATE(w))) << w;
    } else {
      EXPECT_EQ(read_file("kdat." + c), before);
    }
    EXPECT_FALSE(fs::is_regular_file("sensx." + c));
    for (const auto &e : fs::directory_iterator("."))
      EXPECT_EQ(e.path().filename().string().rfind("sensx." + c + ".", 0), std::string::npos) << e.path();
    for (const char *f : {"modes.", "moves.", "sensx.", "kdat.", "kadu."}) {
      std::error_code ec;
      fs::remove_all(f + c, ec);
    }
  }
}

} // namespace
