// Damaged case files run through the real program: each is refused with a
// line that names the file and its line, a non-zero status, and the state
// file left as it was.

#include "kadu.h"
#include "kadu_naca_fixture.h"
#include "kadu_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace
{

// The parameter file of the small NACA case as text, a comment line first
// so that a value line and its file line differ by one; value line k is
// file line k + 1.
std::vector<std::string> naca_parameter_lines(bool modes = false)
{
  return {"! a small NACA 0012 case",
          modes ? "   3  4  5  7 20 30" : "   3  4  5  7",
          modes ? "   3  4  5  7 20 30" : "   3  4  5  7",
          "   0.05000   0.00000   4.00000  | MACHin  CLIFin  ALFAin",
          "  3  2  0.0924 -0.0000  0.0000  | ISMOM  IFFBC  [ DOUXin DOUYin SRCEin ]",
          "   0.000E+00   9.000     1      | REYNin ACRIT [ KTRTYP ]",
          "    1.0000    1.0000            | XTR1 XTR2",
          "   0.970  -1.200                | MCRIT  MUCON",
          "    0    0                      | ISMOVE  ISPRES",
          modes ? "    2    1                      | NMODN   NPOSN"
                : "    0    0                      | NMODN   NPOSN"};
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string t;
  for (const std::string &l : lines)
    t += l + "\n";
  return t;
}

// A fresh small NACA case named c with the given parameter file text; the
// state file as written.
std::string naca_case_with(const std::string &c, const std::string &parameters)
{
  EXPECT_TRUE(write_naca_case(".", c, 41, 8, 4.0, 0.05, 0.0));
  write_file("kadu." + c, parameters);
  return read_file("kdat." + c);
}

const std::string two_modes = "1 1 0.01 0.05 0.95 1\n2 2 0.01 0.05 0.95 1\n";
const std::string one_move = "1 1.0 0.25 0.0 1\n";

// A run of a fresh small NACA case against its files: the run's status
// (-1: 0 or 2), a line it prints and whether the state file is left as it
// was (then no iteration ran).  The files are named for case "pert" in the
// lines; the run uses the case it is given.
struct KaduRun {
  const char *name;
  std::string parameters; // kadu.<case>
  const char *count;      // the iteration count
  int status;
  std::string line; // printed
  bool kept;        // the state file is left as it was
  // modes.<case>, moves.<case>, params.<case>; none: no such file.
  std::optional<std::string> modes = std::nullopt, moves = std::nullopt, params = std::nullopt;
  const char *absent = nullptr; // a text the output does not hold
};

void run_kadu_cases(const std::string &c, const std::vector<KaduRun> &runs)
{
  for (const KaduRun &run : runs) {
    SCOPED_TRACE(run.name);
    const std::string before = naca_case_with(c, run.parameters);
    ASSERT_FALSE(before.empty());
    for (const auto &[prefix, text] : {std::pair{"modes.", &run.modes}, std::pair{"moves.", &run.moves},
                                       std::pair{"params.", &run.params}}) {
      std::remove((prefix + c).c_str());
      if (*text)
        write_file(prefix + c, **text);
    }
    const RunResult r = run_kadu({c, run.count});
    // 1 is the program's error status (a leak would end it with the leak
    // checker's own status instead).
    if (run.status >= 0) {
      EXPECT_EQ(r.status, run.status) << r.out;
    } else {
      EXPECT_TRUE(r.status == 0 || r.status == 2) << r.out;
    }
    std::string line = run.line;
    for (std::size_t at = line.find(".pert"); at != std::string::npos; at = line.find(".pert", at + 1))
      line.replace(at, 5, "." + c);
    EXPECT_TRUE(has_line(r.out, line)) << r.out;
    EXPECT_EQ(read_file("kdat." + c) == before, run.kept) << r.out;
    if (run.kept) {
      EXPECT_EQ(r.out.find("Newton iterations will be performed"), std::string::npos) << r.out;
    }
    if (run.absent) {
      EXPECT_EQ(r.out.find(run.absent), std::string::npos) << r.out;
    }
  }
}

// Each file (tests/data/bad-input/kadu.naca.<name>) replaces the parameter
// file of a small NACA 0012 case; its value on the line given does not
// parse.
TEST(KaduBadInput, ParameterFileValueThatDoesNotParseStopsWithItsLine)
{
  const struct {
    const char *name;
    int line;
    const char *damage;
  } files[] = {
      {"doux_nan", 4, "a nan doublet strength would leave the far-field doublet at 0"},
      {"reynolds_nan", 5, "a nan Reynolds number would make the viscous case inviscid"},
  };
  std::vector<KaduRun> runs;
  for (const auto &f : files)
    runs.push_back({f.damage, read_file(data_path(std::string("bad-input/kadu.naca.") + f.name)), "3", 1,
                    " INIT: Read error in kadu.pert line " + std::to_string(f.line) + ": nan: no number",
                    true});
  run_kadu_cases("badin", runs);
}

// A number with a decimal comma reads in free format as two numbers (the
// comma a separator), of which the line would give the first part: on any
// value line it stops the run with the file, its line and the item, before
// any iteration and with the state left as it was.  A word or a fraction
// where a whole number belongs is named too.
TEST(KaduBadInput, ParameterFileNumberThatDoesNotReadWholeStopsWithItsItem)
{
  const std::string comma = " (a number takes a decimal point; a comma separates two numbers)";
  const struct {
    const char *name;
    int value_line; // the value line replaced (1..10)
    const char *text;
    std::string line; // printed
  } cases[] = {
      // Would drive alpha from 4 to 4.
      {"ALFAin 4,50000", 3, "   0.15000   0.00000   4,50000  | MACHin  CLIFin  ALFAin",
       "MSREAD: Read error on value line 3 of kadu.pert (file line 4): a decimal comma in 4,50000" + comma},
      {"MCRIT 0,970", 7, "   0,970  -1.200                | MCRIT  MUCON",
       "MSREAD: Read error on value line 7 of kadu.pert (file line 8): a decimal comma in 0,970" + comma},
      {"DOUXin 0,0924", 4, "  3  2  0,0924 -0.0000  0.0000  | ISMOM  IFFBC  [ DOUXin DOUYin SRCEin ]",
       " INIT: Read error in kadu.pert line 5: a decimal comma in 0,0924" + comma},
      {"REYNin 6,0E+06", 5, "   6,0E+06   9.000     1      | REYNin ACRIT [ KTRTYP ]",
       " INIT: Read error in kadu.pert line 6: a decimal comma in 6,0E+06" + comma},
      {"XTR2 1,0000", 6, "    1.0000    1,0000            | XTR1 XTR2",
       " INIT: Read error in kadu.pert line 7: a decimal comma in 1,0000" + comma},
      {"a fraction for IFFBC", 4, "  3  2.5  0.0924 -0.0000  0.0000",
       " INIT: Read error in kadu.pert line 5: 2.5: no whole number"},
      {"a word for a code", 1, "   3  4  five  7", " INIT: Read error in kadu.pert line 2: five: no number"},
      {"a fraction for ISPRES", 8, "    0    0.5",
       "MSREAD: Read error on value line 8 of kadu.pert (file line 9): "
       "0.5: no whole number"},
  };
  std::vector<KaduRun> runs;
  for (const auto &c : cases) {
    std::vector<std::string> lines = naca_parameter_lines();
    lines[static_cast<std::size_t>(c.value_line)] = c.text;
    runs.push_back({c.name, joined(lines), "3", 1, c.line, true});
  }
  run_kadu_cases("comma", runs);
}

struct OutOfRange {
  const char *name;
  int value_line;      // the value line replaced (1..10)
  const char *text;    // its new text
  const char *refusal; // the line printed, after " INIT: " and before " out of range"
  const char *value;   // the value and the range after "line N: "
  bool near_limit = false;
};

// Values that parse but that the solver cannot run: each is refused with
// the file, its line and the value before any iteration, and the state is
// left as it was.  Values just beyond their limits (near_limit) are printed
// as the file gives them (never as the limit they exceed), and the options
// and the Reynolds number have ranges of their own.
const OutOfRange out_of_range[] = {
    {"negative Mach number", 3, "  -0.5  0.0  4.0", "MACHin", "-0.5 (must be above 0)"},
    {"zero Mach number", 3, "  0.0  0.0  4.0", "MACHin", "0 (must be above 0)"},
    {"sonic Mach number with a subsonic far field", 3, "  1.0  0.0  4.0", "MACHin",
     "1 (must be below 1 with far field 2; 4 and 5 are the supersonic far fields)"},
    {"supersonic Mach number with a subsonic far field", 3, "  1.2  0.0  4.0", "MACHin",
     "1.2 (must be below 1 with far field 2; 4 and 5 are the supersonic far fields)"},
    {"incidence beyond a half turn", 3, "  0.05  0.0  1e300", "ALFAin",
     "1e+300 (degrees, must lie in -180 .. 180)"},
    {"negative Reynolds number", 5, "  -1.0   9.0   1", "REYNin",
     "-1 (0 for an inviscid case, else above 0 and at most 1e+10)"},
    {"transition method 7", 5, "  6.0E+06   9.0   7", "KTRTYP", "7 (1 envelope or 2 full e^n transition)"},
    {"transition method 0", 5, "  6.0E+06   9.0   0", "KTRTYP", "0 (1 envelope or 2 full e^n transition)"},
    {"forced transition far beyond the chord", 6, "  99999999999  1.0", "XTR1",
     "99999999999 (a chord fraction up to 2, or -1 .. 0 for a fraction of the side)"},
    {"forced transition beyond the whole side", 6, "  1.0  -1.5", "XTR2",
     "-1.5 (a chord fraction up to 2, or -1 .. 0 for a fraction of the side)"},
    {"huge critical Mach number", 7, "  1e308  -1.2", "MCRIT", "1e+308 (must lie above 0 and at most 1)"},
    {"zero critical Mach number", 7, "  0.0  -1.2", "MCRIT", "0 (must lie above 0 and at most 1)"},
    {"movement option 9", 8, "  9  0", "ISMOVE",
     "9 (-1 thickness, 0 camber, 1 upper side, 2 lower side movement)"},
    {"pressure option 5", 8, "  0  5", "ISPRES", "5 (0 difference, 1 upper side, 2 lower side pressure)"},
    {"incidence just beyond a half turn", 3, "  0.05  0.0  180.0001", "ALFAin",
     "180.0001 (degrees, must lie in -180 .. 180)", true},
    {"momentum trigger 0", 4, "  0  2  0.0924 -0.0000  0.0000", "ISMOM",
     "0 (1 S-momentum, 2 entropy, 3 S-momentum except near the leading edge, 4 entropy except near shocks)",
     true},
    {"momentum trigger 5", 4, "  5  2", "ISMOM",
     "5 (1 S-momentum, 2 entropy, 3 S-momentum except near the leading edge, 4 entropy except near shocks)",
     true},
    {"far field 0", 4, "  3  0  0.0924 -0.0000  0.0000", "IFFBC", "0 (a far-field option 1 .. 7)", true},
    {"far field 8", 4, "  3  8", "IFFBC", "8 (a far-field option 1 .. 7)", true},
    {"Reynolds number beyond any flow", 5, "  1e308   9.0   1", "REYNin",
     "1e+308 (0 for an inviscid case, else above 0 and at most 1e+10)", true},
    {"Reynolds number just beyond its bound", 5, "  10000000001   9.0   1", "REYNin",
     "10000000001 (0 for an inviscid case, else above 0 and at most 1e+10)", true},
    {"critical Mach number just above 1", 7, "  1.0000001  -1.2", "MCRIT",
     "1.0000001 (must lie above 0 and at most 1)", true},
};

// Runs case c with the line of each row of out_of_range (those near their
// limits, or the others) and checks its refusal.
void check_out_of_range(const std::string &c, bool near_limit)
{
  std::vector<KaduRun> runs;
  for (const OutOfRange &bad : out_of_range) {
    if (bad.near_limit != near_limit)
      continue;
    std::vector<std::string> lines = naca_parameter_lines();
    lines[bad.value_line] = bad.text;
    runs.push_back({bad.name, joined(lines), "3", 1,
                    " INIT: " + std::string(bad.refusal) + " out of range in kadu.pert line " +
                        std::to_string(bad.value_line + 1) + ": " + bad.value,
                    true});
  }
  run_kadu_cases(c, runs);
}

TEST(KaduBadInput, ParameterValueOutOfRangeStopsWithItsLine)
{
  check_out_of_range("range", false);
}

TEST(KaduBadInput, ParameterValueNearItsLimitIsPrintedAsWritten)
{
  check_out_of_range("nearlimit", true);
}

// The parameter file of the case with modes, its counts line (value line
// 9) replaced.
std::string mode_counts(const char *counts)
{
  std::vector<std::string> lines = naca_parameter_lines(true);
  lines[9] = counts;
  return joined(lines);
}

// The mode constraints (20 and 30 here) without modes to hold: refused
// with the line of the counts.
TEST(KaduBadInput, ModeConstraintsWithoutModesStopWithTheCountsLine)
{
  run_kadu_cases(
      "nomodes",
      {
          {"no geometry mode", mode_counts("    0    1"), "3", 1,
           " ? Number of modal DOFs = 0 in kadu.pert line 10 (NMODN: constraints 20 and 40 need at least "
           "one)",
           true},
          {"no position mode", mode_counts("    2    0"), "3", 1,
           " ? Number of position DOFs = 0 in kadu.pert line 10 (NPOSN: constraint 30 needs at least one)",
           true},
      });
}

// The same file within its ranges runs (the table's fixture is sound):
// a transition chord fraction beyond the trailing edge is taken as 1.
TEST(KaduBadInput, ParameterValuesAtTheirLimitsRun)
{
  std::vector<std::string> lines = naca_parameter_lines();
  lines[5] = "   1e10   9.000     1";
  lines[6] = "  2.0  -1.0";
  lines[7] = "  1.0  -1.2";
  run_kadu_cases("inrange", {{"values at their limits", joined(lines), "1", -1,
                              "   1 Newton iterations will be performed", false, std::nullopt, std::nullopt,
                              std::nullopt, "out of range"}});
}

// A run of the small NACA case with shape and position modes against a
// perturbation file: its status (-1: 0 or 2), a line it prints and whether
// the state file is left as it was (then no iteration ran).  The files are
// named for case "pert"; the run uses case c.
struct PerturbationCase {
  const char *name;
  const char *count;
  std::string modes, params;
  int status;
  const char *line; // printed
  bool kept;        // the state file is left as it was
  std::string moves = one_move;
};

void run_perturbation_cases(const std::string &c, const std::vector<PerturbationCase> &cases)
{
  std::vector<KaduRun> runs;
  for (const PerturbationCase &tc : cases)
    runs.push_back({tc.name, joined(naca_parameter_lines(true)), tc.count, tc.status, tc.line, tc.kept,
                    tc.modes, tc.moves,
                    tc.params.empty() ? std::nullopt : std::optional<std::string>(tc.params)});
  run_kadu_cases(c, runs);
}

// The new conditions of params.<case> are held to the ranges of the
// parameter file, and its mode counts must be the case's: refused before
// any iteration, the state left as it was.
TEST(KaduBadInput, PerturbationFiles)
{
  const std::string modes = two_modes;
  run_perturbation_cases(
      "pert",
      {

          {"negative Mach number", "3", modes, "2 1\n0.01\n0.0\n0.0\n2.0 0.0 -0.5 0\n", 1,
           " READOP: MACHIN out of range in params.pert record 5: -0.5 (must be above 0)", true},
          {"negative Reynolds number", "3", modes, "2 1\n0.01\n0.0\n0.0\n2.0 0.0 0.15 -1e6\n", 1,
           " READOP: REYNIN out of range in params.pert record 5: -1e+06 (0 for an inviscid case, else above "
           "0 "
           "and "
           "at most 1e+10)",
           true},
          {"incidence just beyond a half turn", "3", modes, "2 1\n0.01\n0.0\n0.0\n180.0001 0 0.15 0\n", 1,
           " READOP: ALFAIN out of range in params.pert record 5: 180.0001 (degrees, must lie in -180 .. "
           "180)",
           true},
          {"Reynolds number beyond any flow", "3", modes, "2 1\n0.01\n0.0\n\n0.0\n2.0 0.0 0.15 1e308\n", 1,
           " READOP: REYNIN out of range in params.pert record 6: 1e+308 (0 for an inviscid case, else above "
           "0 "
           "and at "
           "most 1e+10)",
           true},
          {"three geometry modes for two", "3", modes, "3 1\n0.01\n0.0\n0.0\n", 1,
           " READOP: Wrong number of geometry modes in params.pert record 1: 3 (NMODN of kadu.pert is 2). "
           "File "
           "not "
           "read.",
           true},
          {"most negative mode count", "0", modes, "\n-2147483648 1\n0.01\n0.0\n0.0\n", 1,
           " READOP: Wrong number of geometry modes in params.pert record 2: -2147483648 (NMODN of kadu.pert "
           "is "
           "2). "
           "File not read.",
           true},
          // An item after the last value of a record is refused, never
          // dropped; a slash ends a record, and a label may follow "|" or
          // "!" as in the parameter file.
          {"an item after a mode's value", "3", modes, "2 1\n0.01 7\n0.0\n0.0\n", 1,
           " READOP: Item after the last of a record in params.pert line 2: 7", true},
          {"an item after the counts", "3", modes, "2 1 0\n0.01\n0.0\n0.0\n", 1,
           " READOP: Item after the last of a record in params.pert line 1: 0", true},
          {"an item after the flow conditions", "3", modes, "2 1\n0.01\n0.0\n0.0\n2.0 0.0 0.15 0 9\n", 1,
           " READOP: Item after the last of a record in params.pert line 5: 9", true},
          // A number that does not read whole is refused with its item.
          {"a decimal comma in the flow conditions", "3", modes, "2 1\n0.01\n0.0\n0.0\n2,5 0.0 0.15 0\n", 1,
           " READOP: Unreadable record 5 in params.pert: a decimal comma in 2,5 (a number takes a decimal "
           "point; a comma separates two numbers)",
           true},
          {"a decimal comma in a mode's value", "3", modes, "2 1\n0,01\n0.0\n0.0\n", 1,
           " READOP: Item after the last of a record in params.pert line 2: 01", true},
          {"a word for a mode's value", "3", modes, "2 1\n0.01\nzero\n0.0\n", 1,
           " READOP: Unreadable record 3 in params.pert: zero: no number", true},
          {"a fraction for a count", "3", modes, "2 1.0\n0.01\n0.0\n0.0\n", 1,
           " READOP: Unreadable record 1 in params.pert: 1.0: no whole number", true},
          {"records ended by slashes and labels", "1", modes,
           "2 1 / counts\n0.01 | first mode\n0.0 ! second mode\n0.0 / rotation\n", -1,
           " *** New flow conditions not set.", false},
          // The flow conditions are the last record: a line after them is
          // refused, not dropped; blank lines may follow.
          {"a second flow record", "3", modes, "2 1\n0.01\n0.0\n0.0\n2.0 0.0 0.15 0\n2.0 0.0 0.15 0\n", 1,
           " READOP: Line after the last record in params.pert line 6: 2.0 0.0 0.15 0", true},
          {"a lone item after the last record", "3", modes, "2 1\n0.01\n0.0\n0.0\n2.0 0.0 0.15 0\n\n7\n", 1,
           " READOP: Line after the last record in params.pert line 7: 7", true},
          {"blank lines after the last record", "1", modes, "2 1\n0.01\n0.0\n0.0\n2.0 0.0 0.15 0\n \t\n\n",
           -1, " New flow conditions:", false},
          // A negative count is the case's count too: it gives the values as
          // changes of the amplitudes.
          {"position count -1", "1", modes, "2 -1\n0.01\n0.0\n0.0\n", -1, " *** New flow conditions not set.",
           false},
          {"position count -5", "3", modes, "2 -5\n0.01\n0.0\n0.0\n", 1,
           " READOP: Wrong number of position modes in params.pert record 1: -5 (NPOSN of kadu.pert is 1). "
           "File not read.",
           true},
          {"position count 0", "3", modes, "2 0\n0.01\n0.0\n", 1,
           " READOP: Wrong number of position modes in params.pert record 1: 0 (NPOSN of kadu.pert is 1). "
           "File not read.",
           true},
          {"two position modes for one", "3", modes, "2 2\n0.01\n0.0\n0.0\n0.0\n", 1,
           " READOP: Wrong number of position modes in params.pert record 1: 2 (NPOSN of kadu.pert is 1). "
           "File "
           "not "
           "read.",
           true},
      });
}

// A modes or moves file that cannot be taken as it stands is refused with
// its file and line before any iteration, the state left as it was; a
// declared mode that no entry defines is warned of with the file's name.
TEST(KaduBadInput, ModeFilesThatCannotBeTaken)
{
  const std::string modes = two_modes;
  run_perturbation_cases(
      "mfile",
      {
          {"most negative mode type", "1", "1 -2147483648 0.01 0.05 0.95 1\n2 2 0.01 0.05 0.95 1\n", "", 1,
           " GMODES: Mode type out of range in modes.pert line 1: -2147483648", true},
          {"seventh item", "3", "1 1 0.01 0.05 0.95 1 7\n2 2 0.01 0.05 0.95 1\n", "", 1,
           " GMODES: Item after the six of an entry in modes.pert line 1: 7", true},
          {"a mode given twice", "3", "1 1 0.01 0.05 0.95 1\n1 2 0.01 0.05 0.95 1\n", "", 1,
           " GMODES: Mode 1 given again over the whole stretch of line 1 in modes.pert line 2", true},
          {"shape 0", "3", "1 0 0.01 0.05 0.95 1\n2 2 0.01 0.05 0.95 1\n", "", 1,
           " GMODES: Shape that moves nothing in modes.pert line 1: 0", true},
          {"empty modes file", "3", "", "", 1, " GMODES: No entry in modes.pert", true},
          {"entry cut short", "3", "1 1 0.01 0.05 0.95 1\n2 2 0.01 0.05\n", "", 1,
           " GMODES: Entry of fewer than six items in modes.pert line 2", true},
          {"element that does not exist", "3", "1 1 0.01 0.05 0.95 1\n2 2 0.01 0.05 0.95 3\n", "", 1,
           " GMODES: Element out of range (1 .. 1) in modes.pert line 2: 3", true},
          {"stretch beyond the trailing edge", "3", "1 1 0.01 0.05 1.5 1\n2 2 0.01 0.05 0.95 1\n", "", 1,
           " GMODES: Stretch end out of range (-1 .. 1) in modes.pert line 1: 1.5", true},
          {"rotation not a number", "3", modes, "", 1,
           " PNSET: Unreadable line in moves.pert line 1: nan: no number", true, "1 nan 0.25 0.0 1\n"},
          {"a decimal comma in a mode's weight", "3", "1 1 0,01 0.05 0.95 1\n2 2 0.01 0.05 0.95 1\n", "", 1,
           " GMODES: Unreadable entry in modes.pert line 1: a decimal comma in 0,01 (a number takes a "
           "decimal "
           "point; a comma separates two numbers)",
           true},
          // Its motion would be dropped: the case solves for mode 1 alone.
          {"a position mode beyond the case's", "3", modes, "", 1,
           " PNSET: Mode not among the case's position modes (NPOSN of kadu.pert is 1) in moves.pert line 1: "
           "2",
           true, "2 1.0 0.25 0.0 1\n"},
          {"a declared mode no entry defines", "1", "1 1 0.01 0.05 0.95 1\n", "", -1,
           " *** Warning: Geometry DOF   2  not defined in file  modes.pert  ***", false},
      });
}

// A disk too small for the new state (the file size limited in a forked
// run): the run says why the state could not be written, and the state and
// its sensitivity file stay the former pair; no temporary file is left.
TEST(KaduFullDisk, StateThatCannotBeWrittenKeepsTheFormerPair)
{
  namespace fs = std::filesystem;
  const std::string c = "disk";
  naca_case_with(c, joined(naca_parameter_lines(true)));
  write_file("modes." + c, two_modes);
  write_file("moves." + c, one_move);
  std::remove(("params." + c).c_str());
  std::remove(("sensx." + c).c_str());
  const RunResult first = run_kadu({c, "2"});
  ASSERT_TRUE(first.status == 0 || first.status == 2) << first.out;
  const std::string state = read_file("kdat." + c), sens = read_file("sensx." + c);
  // Room for the sensitivity file and the run's lines, not for the state.
  const rlim_t limit = (sens.size() + state.size()) / 2;
  ASSERT_LT(sens.size(), limit);
  ASSERT_LT(first.out.size(), limit);
  const RunResult r = run_in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
      return 3;
    const char *argv[] = {"kadu", c.c_str(), "2"};
    return kadu_main(3, argv);
  });
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has_line(r.out, "OUTPUT: Write error on kdat." + c + ": File too large")) << r.out;
  EXPECT_EQ(read_file("kdat." + c), state);
  EXPECT_EQ(read_file("sensx." + c), sens);
  for (const auto &e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("." + c + "."), std::string::npos) << e.path();
}

} // namespace
