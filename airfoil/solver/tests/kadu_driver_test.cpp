// The driver's Newton loop with recording stand-ins for its steps: the
// order of the steps, grid smoothing, convergence, the prompt and the count
// argument.  Each run happens in a forked child, which replaces entries of
// the step table and prints the record as its last line.

#include "af_storage.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_run.h"
#include "kadu_state.h"
#include "ug_atomic_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// What the child's stand-ins see and do (the child's own copy).
struct Script {
  std::string log;
  int converge_at = 0; // iteration (ITOT) from which the update reports convergence
  int regrid_at = 0;   // iteration (ITOT) whose update asks for smoothing
  bool explicit_shape = false;
  bool viscous = false;
  bool nan_at_end = false;
  bool grid_done = true; // halve / double succeed
  int glosen_status = AF_OK;
  int snwrit_status = AF_OK;
  bool start_converged = false;     // the state read is marked converged
  bool regrid_always = false;       // every update asks for smoothing
  double growth = 1.0;              // the update's measures grow by this factor per iteration
  bool terminate_in_snwrit = false; // the sensitivity step is sent SIGTERM, then writes its file
  int out_of_memory_at = 0;         // iteration (ITOT) whose set-up finds no memory
  std::string stop_after;           // the step of putting the files in place after which the run stops
  bool stop_by_memory = false;      // ... out of memory there, else killed (SIGKILL)
};
Script script;

void note(const std::string &s)
{
  script.log += (script.log.empty() ? "" : " ") + s;
}

std::string fmt(double v)
{
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

KaduSteps recording_steps()
{
  KaduSteps s = kadu_default_steps();
  s.init = [] {
    const int st = init();
    c10.LGEXP = script.explicit_shape;
    if (script.start_converged)
      LCONV() = -1;
    if (script.viscous)
      c07.REYNIN = 1e6;
    return st;
  };
  s.indini = [] { return note("indini"), AF_OK; };
  s.xysini = [] { return note("xysini"), AF_OK; };
  s.halve = [](bool &done) { return note("halve"), done = script.grid_done, AF_OK; };
  s.double_ = [](bool &done) { return note("double"), done = script.grid_done, AF_OK; };
  s.mfcalc = [] { return note("it" + std::to_string(ITOT) + ":mfcalc"), AF_OK; };
  s.ncalc = [] { return note("ncalc"), AF_OK; };
  s.blnorm = [] { return note("blnorm"), AF_OK; };
  s.geosen = [] { return note("geosen"), AF_OK; };
  s.gnset = [] { return note("gnset"), AF_OK; };
  s.pnset = [] { return note("pnset"), AF_OK; };
  s.sglin = [] { return note("sglin"), AF_OK; };
  s.setht = [] { return note("setht"), AF_OK; };
  s.setup0 = [] {
    note("setup0(" + fmt(WSETUP) + ")");
    c21.C21B = 0.75;
    return AF_OK;
  };
  s.setup = [] {
    if (script.out_of_memory_at > 0 && ITOT == script.out_of_memory_at)
      throw std::bad_alloc();
    return note("setup(" + fmt(WSETUP) + ")"), AF_OK;
  };
  s.setbl = [] { return note("setbl"), AF_OK; };
  s.setbc = [] { return note("setbc"), AF_OK; };
  s.solve = [] { return note("solve"), AF_OK; };
  s.update = [](bool apply) {
    note(apply ? "update" : "update(false)");
    const double m =
        (script.converge_at != 0 && ITOT >= script.converge_at) ? 0.0 : std::pow(script.growth, ITOT - 1);
    RMSDA = RMSDR = RMSDV = DAMAX = DRMAX = DVMAX = m;
    c10.LREGRID = ITOT == script.regrid_at || script.regrid_always;
    if (script.nan_at_end)
      statr.X(2, 2) = std::numeric_limits<double>::quiet_NaN();
    return AF_OK;
  };
  s.smove = [](int kiter, double sref, double denmin) {
    note("smove(" + std::to_string(kiter) + "," + fmt(sref) + "," + fmt(denmin / RHOINF) + "rho)");
    return AF_OK;
  };
  s.glosen = [] { return note("glosen"), script.glosen_status; };
  s.snwrit = [](UG_Atomic_File &file) {
    note("snwrit(" + file.target().substr(0, 6) + ")");
    if (script.snwrit_status != AF_OK) {
      file.discard();
      return script.snwrit_status;
    }
    if (script.terminate_in_snwrit)
      std::raise(SIGTERM);
    const bool written =
        file.write(script.terminate_in_snwrit ? "written after the signal" : "of the new state") &&
        file.close();
    return written ? AF_OK : KADU_SENS_FAILED;
  };
  s.ldcalc = [] { return note("ldcalc"), AF_OK; };
  s.dvcalc = [] { return note("dvcalc"), AF_OK; };
  s.dwcalc = [] { return note("dwcalc"), AF_OK; };
  s.commit_step = [](const char *done) {
    if (script.stop_after != done)
      return;
    if (script.stop_by_memory)
      throw std::bad_alloc();
    std::raise(SIGKILL);
  };
  return s;
}

struct DriverRun {
  int status;
  std::string log; // the recorded steps
  std::string out; // everything printed
};

// Runs kadu_main on a fresh flat-plate case with the recording steps.
DriverRun drive(const Script &sc, const std::vector<std::string> &args, const std::string &input = "")
{
  const std::string c = scratch("c");
  EXPECT_TRUE(write_flat_case(c));
  const RunResult r = run_in_child(
      [&] {
        script = sc;
        kadu_steps() = recording_steps();
        std::vector<const char *> argv = {"kadu", c.c_str()};
        for (const auto &a : args)
          argv.push_back(a.c_str());
        const int st = kadu_main(static_cast<int>(argv.size()), argv.data());
        af_message("LOG " + script.log);
        return st;
      },
      input);
  const std::size_t at = r.out.rfind("LOG ");
  DriverRun d{r.status, at == std::string::npos ? "" : r.out.substr(at + 4), r.out};
  if (!d.log.empty() && d.log.back() == '\n')
    d.log.pop_back();
  return d;
}

const std::string ONE_ITERATION =
    "it1:mfcalc ncalc blnorm geosen setht setup0(0) setup(0.75) setbc solve update";
// With no iteration, the fields of the stored state that the forces read
// are evaluated first.
const std::string NO_ITERATION =
    "it0:mfcalc ncalc blnorm geosen setht setup0(0) setup(0.75) ldcalc dvcalc dwcalc";
// The status of a run that wrote its state short of convergence.
constexpr int UNCONVERGED = KADU_EXIT_NOT_CONVERGED;

TEST(KaduDriver, StepsOfOneIterationInOrder)
{
  DriverRun d = drive({}, {"1"});
  EXPECT_EQ(d.status, UNCONVERGED) << d.out;
  EXPECT_EQ(d.log, ONE_ITERATION + " glosen");
}

TEST(KaduDriver, ViscousAndExplicitCasesAddTheirSteps)
{
  Script sc;
  sc.viscous = true;
  sc.explicit_shape = true;
  DriverRun d = drive(sc, {"1"});
  EXPECT_EQ(d.status, UNCONVERGED) << d.out;
  EXPECT_EQ(d.log,
            "it1:mfcalc ncalc blnorm geosen gnset setht setup0(0) setup(0.75) setbl setbc solve update "
            "glosen snwrit(sensx.)");
}

// Sensitivities or a sensitivity file that could not be made: the state
// is written all the same (the iterations are not lost), the status is 1;
// without sensitivities no file is written, and the file of the former
// state goes (it does not belong to the new one).
TEST(KaduDriver, FailedSensitivitiesStillWriteTheState)
{
  struct Case {
    const char *step; // the one that fails
    bool former;      // a sensitivity file of the former state is there
  } cases[] = {{"glosen", false}, {"snwrit", false}, {"glosen", true}, {"snwrit", true}};
  for (const Case &tc : cases) {
    const bool in_glosen = std::string(tc.step) == "glosen";
    SCOPED_TRACE(std::string(tc.step) + (tc.former ? " with a former file" : ""));
    const std::string c = scratch("c");
    std::remove(("sensx." + c).c_str());
    if (tc.former)
      write_file("sensx." + c, "of the former state");
    Script sc;
    sc.explicit_shape = true;
    sc.converge_at = 1;
    (in_glosen ? sc.glosen_status : sc.snwrit_status) = KADU_SENS_FAILED;
    DriverRun d = drive(sc, {"3"});
    EXPECT_EQ(d.status, 1) << d.out;
    EXPECT_NE(d.log.find(in_glosen ? "glosen" : "glosen snwrit(sensx.)"), std::string::npos) << d.log;
    if (in_glosen) {
      EXPECT_EQ(d.log.find("snwrit"), std::string::npos) << d.log;
    }
    EXPECT_EQ(has_line(d.out, "KADU: sensx." + c + " of the former state removed"), tc.former) << d.out;
    EXPECT_FALSE(std::filesystem::exists("sensx." + c));
    EXPECT_EQ(read_case_result("kdat." + c).itot, 2) << d.out;
  }
}

TEST(KaduDriver, GridSmoothingSkipsTheTestAndRestoresTheCount)
{
  // Converged from iteration 1 in an explicit case: iteration 2 would be
  // the last, but it smooths the grid, so the loop goes on to the count.
  Script sc;
  sc.explicit_shape = true;
  sc.converge_at = 1;
  sc.regrid_at = 2;
  DriverRun d = drive(sc, {"4"});
  EXPECT_EQ(d.status, 0) << d.out;
  EXPECT_NE(d.log.find("it2:mfcalc"), std::string::npos);
  EXPECT_NE(d.log.find("update smove(-4,3,0.4rho) it3:mfcalc"), std::string::npos) << d.log;
  EXPECT_NE(d.log.find("it4:mfcalc"), std::string::npos) << d.log;
  EXPECT_TRUE(has_line(d.out, " Converged on tolerance 1")) << d.out;
  EXPECT_TRUE(has_line(d.out, " Converged on tolerance 3")) << d.out;
}

TEST(KaduDriver, ConvergenceEndsTheLoop)
{
  struct Case {
    const char *name;
    int count, converge_at;
    bool explicit_shape;
    int iterations;
    bool message;
    int status;
  } cases[] = {
      {"BeforeTheLast", 5, 2, false, 2, true, 0},      {"AtTheLast", 2, 2, false, 2, false, 0},
      {"ExplicitRunsOneMore", 5, 2, true, 3, true, 0}, {"ExplicitAtTheLast", 3, 3, true, 3, false, 0},
      {"Never", 3, 0, false, 3, false, UNCONVERGED},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    Script sc;
    sc.converge_at = tc.converge_at;
    sc.explicit_shape = tc.explicit_shape;
    DriverRun d = drive(sc, {std::to_string(tc.count)});
    EXPECT_EQ(d.status, tc.status);
    // A run short of convergence names its count and last changes.
    EXPECT_EQ(
        has_line(d.out,
                 " Not converged after " + std::to_string(tc.iterations) +
                     " iterations:  rms(dA)  0.100E+01  rms(dR)  0.100E+01  rms(dV)  0.100E+01  max(dA)  "
                     "0.100E+01  max(dR)  0.100E+01  max(dV)  0.100E+01"),
        tc.status == UNCONVERGED)
        << d.out;
    EXPECT_NE(d.log.find("it" + std::to_string(tc.iterations) + ":"), std::string::npos) << d.log;
    EXPECT_EQ(d.log.find("it" + std::to_string(tc.iterations + 1) + ":"), std::string::npos) << d.log;
    EXPECT_EQ(d.out.find("Converged on tolerance") != std::string::npos, tc.message) << d.out;
    int unit = 1;
    ASSERT_EQ(input(unit, "kdat." + scratch("c")), AF_OK);
    EXPECT_EQ(stati.ISTATE(16), tc.converge_at != 0 ? -1 : 0); // LCONV
  }
}

// Whether a run converged is decided on its own iterations: a state read
// as converged and iterated only by iterations that smoothed the grid is
// written as not converged, and the run says so.
TEST(KaduDriver, OnlySmoothingIterationsAreNotConverged)
{
  Script sc;
  sc.start_converged = true;
  sc.regrid_always = true;
  sc.converge_at = 1; // the measures are small all along
  DriverRun d = drive(sc, {"3"});
  EXPECT_EQ(d.status, UNCONVERGED) << d.out;
  EXPECT_NE(d.log.find("it3:mfcalc"), std::string::npos) << d.log;
  EXPECT_EQ(d.out.find("Converged on tolerance"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(" Not converged after 3 iterations:"), std::string::npos) << d.out;
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat." + scratch("c")), AF_OK);
  EXPECT_EQ(LCONV(), 0);
  EXPECT_EQ(ITOT, 3);
}

// A run whose changes grow by orders over its iterations leaves the state
// file as it was, makes no sensitivities and ends with the status of an
// unconverged run; growth short of that writes the state.
TEST(KaduDriver, DivergedRunKeepsTheStateItStartedFrom)
{
  struct Case {
    const char *name;
    double growth; // per iteration, over 5 iterations
    bool kept;
  } cases[] = {
      {"GrowthByFourOrders", 10.0, true},
      {"GrowthByTwoOrders", 4.0, false},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    Script sc;
    sc.growth = tc.growth;
    sc.explicit_shape = true;
    const std::string c = scratch("c");
    DriverRun d = drive(sc, {"5"});
    EXPECT_EQ(d.status, UNCONVERGED) << d.out;
    EXPECT_NE(d.log.find("it5:mfcalc"), std::string::npos) << d.log;
    const bool said =
        has_line(d.out, " Diverged after 5 iterations (rms(dA) grew from  0.100E+01 to  0.100E+05); kdat." +
                            c + " is not changed");
    EXPECT_EQ(said, tc.kept) << d.out;
    EXPECT_EQ(d.log.find("glosen") == std::string::npos, tc.kept) << d.log;
    EXPECT_EQ(d.out.find(" Not converged after") == std::string::npos, tc.kept) << d.out;
    fill_flat_state(c);
    ASSERT_EQ(output(1, "kdat.expected"), AF_OK);
    EXPECT_EQ(read_file("kdat." + c) == read_file("kdat.expected"), tc.kept);
  }
}

TEST(KaduDriver, PromptLines)
{
  struct Case {
    const char *name;
    const char *input;
    std::string log;
    int status; // the scripted iterations never converge
  } cases[] = {
      {"EmptyLineAsksAgain", "\n0\n", NO_ITERATION, 0},
      {"PlusRefinesAndAsksAgain", "+\n0\n", "double indini xysini " + NO_ITERATION, 0},
      {"MinusThreeCoarsensAndRuns", "-3\n0\n", "halve indini xysini it1:* it2:* it3:* glosen", UNCONVERGED},
      {"BothSignsCoarsenFirst", "+-2\n0\n", "halve indini xysini double indini xysini it1:* it2:* glosen",
       UNCONVERGED},
      {"ZeroEnds", "0\n1\n", NO_ITERATION, 0},
      {"TextAsksAgain", "abc\n1\n0\n", "it1:* glosen", UNCONVERGED},
      {"EndOfInputFinishes", "1\n", "it1:* glosen", UNCONVERGED},
      {"EndOfInputAtOnce", "", NO_ITERATION, 0},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    DriverRun d = drive({}, {}, tc.input);
    EXPECT_EQ(d.status, tc.status) << d.out;
    // Shorten each iteration to "itN:*".
    std::string log = d.log;
    for (std::size_t p = 0; (p = log.find(":mfcalc", p)) != std::string::npos;) {
      const std::size_t end = log.find(" update", p);
      if (end == std::string::npos)
        break; // the evaluation of a run without iterations
      log.replace(p, end + 7 - p, ":*");
    }
    EXPECT_EQ(log, tc.log);
    EXPECT_TRUE(file_exists("kdat." + scratch("c")));
  }
}

TEST(KaduDriver, CountArguments)
{
  struct Case {
    const char *arg;
    int status;
    std::string start; // the log begins with this
    const char *line;
  } cases[] = {
      {"0", 0, NO_ITERATION, "   0 Newton iterations will be performed"},
      {"-5", UNCONVERGED, "halve indini xysini it1:", "   5 Newton iterations will be performed"},
      {"+5", UNCONVERGED, "double indini xysini it1:", "   5 Newton iterations will be performed"},
      {"x", 1, "", "KADU: iteration count is not an integer: x"},
      {"-+5", UNCONVERGED,
       "halve indini xysini double indini xysini it1:", "   5 Newton iterations will be performed"},
      // The whole argument is the count: nothing before or after it, no
      // second sign, and a count an int holds (refused before the grid
      // is coarsened).
      {" 3", 1, "", "KADU: iteration count is not an integer:  3"},
      {"3 4", 1, "", "KADU: iteration count is not an integer: 3 4"},
      {"2*3", 1, "", "KADU: iteration count is not an integer: 2*3"},
      {"1,2", 1, "", "KADU: iteration count is not an integer: 1,2"},
      {"", 1, "", "KADU: iteration count is not an integer: "},
      {"--5", 1, "", "KADU: iteration count is not an integer: --5"},
      {"5-", 1, "", "KADU: iteration count is not an integer: 5-"},
      {"-2147483648", 1, "", "KADU: iteration count out of range (at most 2147483647): -2147483648"},
      {"99999999999", 1, "", "KADU: iteration count out of range (at most 2147483647): 99999999999"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.arg);
    DriverRun d = drive({}, {tc.arg});
    EXPECT_EQ(d.status, tc.status) << d.out;
    EXPECT_EQ(d.log.rfind(tc.start, 0), 0u) << d.log;
    EXPECT_TRUE(has_line(d.out, tc.line)) << d.out;
    if (tc.status == 1) {
      EXPECT_EQ(d.log, "");
    }
    if (tc.status == UNCONVERGED) {
      EXPECT_NE(d.log.find("it5:"), std::string::npos) << d.log;
    }
  }
}

TEST(KaduDriver, RefusedGridChangeKeepsTheLevel)
{
  Script sc;
  sc.grid_done = false;
  DriverRun d = drive(sc, {"+1"});
  EXPECT_EQ(d.status, UNCONVERGED);
  EXPECT_EQ(d.log.rfind("double it1:", 0), 0u) << d.log;
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat." + scratch("c")), AF_OK);
  EXPECT_EQ(stati.ISTATE(15), 0);

  sc.grid_done = true;
  d = drive(sc, {}, "-1\n0\n");
  ASSERT_EQ(input(unit, "kdat." + scratch("c")), AF_OK);
  EXPECT_EQ(stati.ISTATE(15), -1);
  EXPECT_TRUE(has_line(d.out, " Solution is currently coarsened  1  levels")) << d.out;
}

TEST(KaduDriver, NonFiniteStateIsNotWritten)
{
  Script sc;
  sc.nan_at_end = true;
  const std::string c = scratch("c");
  DriverRun d = drive(sc, {"1"});
  EXPECT_EQ(d.status, 1);
  EXPECT_TRUE(
      has_line(d.out, "KADU: the state holds values that are not finite; kdat." + c + " is not written"))
      << d.out;
  fill_flat_state(c);
  ASSERT_EQ(output(1, "kdat.expected"), AF_OK);
  EXPECT_EQ(read_file("kdat." + c), read_file("kdat.expected"));
}

// A termination signal that arrives while the state and its sensitivities
// are put in place waits until both are written, then ends the run.
TEST(KaduDriver, TerminationSignalWaitsForTheStateAndItsSensitivities)
{
  const std::string c = scratch("c");
  std::remove(("sensx." + c).c_str());
  Script sc;
  sc.explicit_shape = true;
  sc.converge_at = 1;
  sc.terminate_in_snwrit = true;
  DriverRun d = drive(sc, {"3"});
  EXPECT_EQ(d.status, -1) << d.out; // ended by the signal, not by an exit
  EXPECT_EQ(read_file("sensx." + c), "written after the signal");
  EXPECT_EQ(read_case_result("kdat." + c).itot, 2) << d.out;
}

// A run stopped between the steps that put the state and its sensitivity
// file in place, killed or out of memory: on disk the former pair, the
// former state alone, the new state alone or the new pair, never a state
// beside the sensitivities of another; out of memory, the line says which
// file is written.
TEST(KaduDriver, RunStoppedWhileItsFilesGoInPlaceLeavesNoMismatchedPair)
{
  namespace fs = std::filesystem;
  enum Sens { NONE, FORMER, NEW };
  struct Case {
    const char *after; // the step after which the run stops ("": none)
    bool memory;       // out of memory there (else killed)
    int itot;          // 0: the former state, 2: the new one
    Sens sens;
    const char *line; // out of memory: the end of the line
  } cases[] = {
      {"state written", false, 0, FORMER, nullptr},
      {"sensitivities written", false, 0, FORMER, nullptr},
      {"former sensitivities removed", false, 0, NONE, nullptr},
      {"state in place", false, 2, NONE, nullptr},
      {"sensitivities in place", false, 2, NEW, nullptr},
      {"", false, 2, NEW, nullptr},
      {"sensitivities written", true, 0, FORMER, " is not changed"},
      {"state in place", true, 2, NONE, " is written, sensx.<c> is not"},
      {"sensitivities in place", true, 2, NEW, " is written"},
  };
  const std::string c = scratch("c");
  for (const Case &tc : cases) {
    SCOPED_TRACE(std::string(tc.after) + (tc.memory ? ", out of memory" : ""));
    write_file("sensx." + c, "of the former state");
    Script sc;
    sc.explicit_shape = true;
    sc.converge_at = 1;
    sc.stop_after = tc.after;
    sc.stop_by_memory = tc.memory;
    DriverRun d = drive(sc, {"3"});
    EXPECT_EQ(d.status, tc.memory ? 1 : *tc.after != '\0' ? -1 : 0) << d.out;
    EXPECT_EQ(read_case_result("kdat." + c).itot, tc.itot) << d.out;
    const Sens sens = !fs::exists("sensx." + c)                          ? NONE
                      : read_file("sensx." + c) == "of the former state" ? FORMER
                                                                         : NEW;
    EXPECT_EQ(sens, tc.sens);
    EXPECT_FALSE(tc.itot == 0 ? sens == NEW : sens == FORMER); // a mismatched pair
    if (tc.memory) {
      std::string line = "KADU: Out of memory; kdat." + c + tc.line;
      if (const std::size_t at = line.find("<c>"); at != std::string::npos)
        line.replace(at, 3, c);
      EXPECT_TRUE(has_line(d.out, line)) << d.out;
      // Nothing of the run's own is left beside the two files.
      for (const auto &e : fs::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (name != "kdat." + c && name != "sensx." + c) {
          EXPECT_TRUE(name.find("kdat." + c) == std::string::npos &&
                      name.find("sensx." + c) == std::string::npos)
              << name;
        }
      }
    }
  }
}

// Temporary files an earlier run left when it was killed while it wrote
// are removed when the state is written: exactly the state's own names,
// ".kdat.<case>.~part-XXXXXX" (a file or a folder) and a set's
// ".kdat.<case>.~old-XXXXXX", nothing else (a user's names that look like
// them stay). (The sensitivity file's writer, which this script stands in
// for, does the same for "sensx.<case>".)
TEST(KaduDriver, StaleTemporariesOfTheCaseAreRemoved)
{
  namespace fs = std::filesystem;
  const std::string c = scratch("c");
  const std::vector<std::string> stale = {".kdat." + c + ".~part-Ab3xYz", ".kdat." + c + ".~old-Ab3xYz"};
  const std::vector<std::string> kept = {"kdat." + c + ".Ab3xYz.part",    "kdat." + c + ".Ab3xYz.old",
                                         "kdat." + c + ".backup.old",     ".kdat." + c + ".~part-Ab3xY",
                                         ".kdat." + c + ".~part-Ab3xYzz", ".kdat." + c + ".~part-Ab-xYz",
                                         ".kdat." + c + "x.~part-Ab3xYz", ".xkdat." + c + ".~part-Ab3xYz"};
  const std::string dir = ".kdat." + c + ".~part-dirdir"; // a compressed write's folder
  for (const std::string &f : stale)
    write_file(f, "cut");
  for (const std::string &f : kept)
    write_file(f, "other");
  fs::create_directory(dir);
  Script sc;
  sc.explicit_shape = true;
  sc.converge_at = 1;
  DriverRun d = drive(sc, {"3"});
  EXPECT_EQ(d.status, 0) << d.out;
  for (const std::string &f : stale)
    EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string &f : kept) {
    EXPECT_EQ(read_file(f), "other") << f;
    std::remove(f.c_str());
  }
  EXPECT_FALSE(fs::exists(dir));
}

// Memory the run cannot get ends it with status 1 and the state as it was.
TEST(KaduDriver, OutOfMemoryEndsWithStatusOneAndTheStateUnchanged)
{
  const std::string c = scratch("c");
  Script sc;
  sc.out_of_memory_at = 2;
  // The state file of a fresh flat case, as drive() writes it.
  ASSERT_TRUE(write_flat_case(c));
  const std::string before = read_file("kdat." + c);
  DriverRun d = drive(sc, {"3"});
  EXPECT_EQ(d.status, 1) << d.out;
  EXPECT_TRUE(has_line(d.out, "KADU: Out of memory; kdat." + c + " is not changed")) << d.out;
  EXPECT_EQ(read_file("kdat." + c), before);
}

// Maps a gigabyte block with the address space limited to the process's
// present size and 64 MB more; ends the process with 0 when that worked.
void map_a_block_beyond_the_address_space()
{
  long pages = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr || std::fscanf(f, "%ld", &pages) != 1)
    std::_Exit(3);
  std::fclose(f);
  const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
  const rlimit lim{size, size};
  if (setrlimit(RLIMIT_AS, &lim) != 0)
    std::_Exit(4);
  (void)af_map_zeroed(std::size_t{1} << 30, "rhs");
  std::_Exit(0);
}

// A large block that cannot be mapped ends the program with its message and
// status 1, not an abort.
TEST(KaduDriver, BlockThatCannotBeMappedEndsWithStatusOne)
{
  EXPECT_EXIT(map_a_block_beyond_the_address_space(), ::testing::ExitedWithCode(1),
              "Cannot map 1073741824 bytes for rhs");
}

TEST(KaduDriver, StopInAStepEndsWithoutWriting)
{
  // A viscous case without a positive critical amplification exponent
  // stops in the run set-up.
  const std::string c = scratch("c");
  MsParams p = flat_params();
  p.REYNin = 1e6;
  p.ACRIT = 0.0;
  ASSERT_TRUE(write_flat_case(c, p));
  const std::string before = read_file("kdat." + c);
  const RunResult r = run_kadu({c, "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.out, " INIT: ACRIT must be positive in a viscous case")) << r.out;
  EXPECT_EQ(read_file("kdat." + c), before);
}

} // namespace
