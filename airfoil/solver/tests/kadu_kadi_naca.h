#pragma once
// The grid generator's NACA 0012 case, shared by the tests that run the
// whole program on it: kadi's grid of the committed blade file and the
// inviscid state converged at zero incidence, Mach 0.15, from which the
// inviscid and the viscous series go on.
//
// Converging that state is the longest single step of those tests, so it
// is made once and kept in the folder "kadi-naca-case" of the working
// directory with a stamp of the two programs that made it (size and time of
// kadu and kadi).  KaduNacaCase.KadiGridAndInviscidStateAtZeroIncidence
// always makes it afresh, and CTest runs that test before the ones that use
// the case (a test fixture); a test that finds no case, or one stamped by
// other programs, makes it itself, so every test also runs on its own.
//
// The series that go on from that state are chains of stages, one test
// each, so that no single test runs for long: a stage continues from the
// state its predecessor left and keeps its own state, parameter file and
// run output in a folder of its own below the case folder, stamped as the
// case is.  A test always makes its stage afresh; a stage it needs that is
// missing or stale is made first (with its own predecessors), and CTest
// runs the chain in order through its fixtures.

#include "af_param.h"
#include "af_test_util.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#ifdef KADI_EXE

namespace kadi_naca
{

namespace fs = std::filesystem;

// Sets angle of attack (degrees), Mach number, Reynolds number and
// transition method in a parameter file.
inline bool set_case(const std::string &file, double alpha_deg, double mach, double reyn, int ktrtyp = 1)
{
  MsParams p;
  bool error = false;
  if (msread(2, file, error, NGLX, 1, p) != AF_OK || error)
    return false;
  p.ALFAin = alpha_deg * std::acos(-1.0) / 180.0;
  p.MACHin = mach;
  p.REYNin = reyn;
  p.KTRTYP = ktrtyp;
  return mswrit(2, file, 1, p) == AF_OK;
}

// Changes the working directory for the life of the object.
class InDir
{
public:
  explicit InDir(const fs::path &dir) : back_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(back_); }
  InDir(const InDir &) = delete;
  InDir &operator=(const InDir &) = delete;

private:
  fs::path back_;
};

inline std::string program_stamp()
{
  std::string s;
  for (const char *p : {KADU_EXE, KADI_EXE}) {
    std::error_code e1, e2;
    const auto size = fs::file_size(p, e1);
    const auto time = fs::last_write_time(p, e2).time_since_epoch().count();
    s += std::string(p) + " " + std::to_string(e1 ? 0 : size) + " " + std::to_string(e2 ? 0 : time) + "\n";
  }
  return s;
}

inline const fs::path &case_dir()
{
  static const fs::path d = fs::absolute("kadi-naca-case");
  return d;
}

// The density measures of a run's change reports, iteration by iteration.
inline std::vector<double> density_history(const std::string &out)
{
  std::vector<double> dr;
  for (const std::string &l : lines_of(out))
    if (l.find(" rms(dR): ") != std::string::npos)
      dr.push_back(std::stod(l.substr(l.find("rms(dR): ") + 9, 9)));
  return dr;
}

// Makes the case: kadi's grid, then 60 inviscid iterations at zero
// incidence, which must converge with falling density measures once they
// are small; kadu.naca then holds Mach 0.15 and kdat.inviscid the state.
// Built in a folder of its own and moved into place when complete.
inline void make_case()
{
  const fs::path dir = case_dir(), build = dir.string() + ".build-" + std::to_string(getpid());
  fs::remove_all(build);
  fs::create_directories(build);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", build / "blade.naca");
  {
    InDir in(build);
    write_file("answers", "NACA 0012\n1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n");
    const RunResult grid = spawn_program(KADI_EXE, {"naca", "noplot"}, "answers", "kadi.out");
    ASSERT_EQ(grid.status, 0) << grid.out;
    ASSERT_TRUE(set_case("kadu.naca", 0.0, 0.15, 0.0));
    const RunResult r = run_kadu({"naca", "60"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find(" Converged on tolerance"), std::string::npos) << r.out;
    const std::vector<double> dr = density_history(r.out);
    for (std::size_t m = 1; m < dr.size(); ++m)
      if (dr[m - 1] < 1e-3) {
        EXPECT_LT(dr[m], dr[m - 1]) << r.out;
      }
    // The tail is Newton's: once the changes are small, an iteration that
    // only cuts them by a constant factor (a linear tail) may come once,
    // when the damping of the stagnation line ends, not again.
    int slow = 0;
    for (std::size_t m = 1; m < dr.size(); ++m)
      if (dr[m - 1] < 1e-5 && dr[m] > 0.1 * dr[m - 1])
        ++slow;
    EXPECT_LE(slow, 1) << r.out;
    fs::rename("kdat.naca", "kdat.inviscid");
    write_file("stamp", program_stamp());
  }
  fs::remove_all(dir);
  fs::rename(build, dir);
}

// The case folder, made first when missing or made by other programs.
inline const fs::path &shared_case()
{
  if (!fs::exists(case_dir() / "stamp") || read_file((case_dir() / "stamp").string()) != program_stamp())
    make_case();
  return case_dir();
}

// A fresh folder, scratch(name) below the working directory, holding the
// case's parameter file and, as kdat.naca, its inviscid state; its absolute
// path.
inline fs::path copy_case(const std::string &name)
{
  const fs::path to = fs::absolute(scratch(name));
  const fs::path &from = shared_case();
  if (::testing::Test::HasFatalFailure())
    return to;
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy_file(from / "kadu.naca", to / "kadu.naca");
  fs::copy_file(from / "kdat.inviscid", to / "kdat.naca");
  return to;
}

// One stage of a chain: its name (its folder below the case folder), the
// stage it continues from ("" for the converged inviscid state, nullptr for
// none) and what it runs in its folder, which holds the predecessor's
// kdat.naca and kadu.naca when it starts; its checks are made there.
struct Stage {
  const char *name;
  const char *from;
  std::function<void()> run;
};

inline fs::path stage_dir(const std::string &name)
{
  return case_dir() / name;
}

inline void make_stage(const std::vector<Stage> &chain, const std::string &name);

// The stage's folder, made first when missing or made by other programs.
inline fs::path need_stage(const std::vector<Stage> &chain, const std::string &name)
{
  const fs::path dir = stage_dir(name);
  if (!fs::exists(dir / "stamp") || read_file((dir / "stamp").string()) != program_stamp())
    make_stage(chain, name);
  return dir;
}

// Makes the stage afresh, in a folder of its own moved into place when
// complete.
inline void make_stage(const std::vector<Stage> &chain, const std::string &name)
{
  const Stage *st = nullptr;
  for (const Stage &s : chain)
    if (name == s.name)
      st = &s;
  ASSERT_NE(st, nullptr) << name;
  fs::path from;
  if (st->from != nullptr)
    from = *st->from == '\0' ? shared_case() : need_stage(chain, st->from);
  if (::testing::Test::HasFatalFailure())
    return;
  const fs::path dir = stage_dir(name), build = dir.string() + ".build-" + std::to_string(getpid());
  fs::remove_all(build);
  fs::create_directories(build);
  if (st->from != nullptr) {
    fs::copy_file(from / "kadu.naca", build / "kadu.naca");
    fs::copy_file(from / (*st->from == '\0' ? "kdat.inviscid" : "kdat.naca"), build / "kdat.naca");
  }
  {
    InDir in(build);
    st->run();
  }
  if (::testing::Test::HasFatalFailure())
    return;
  write_file((build / "stamp").string(), program_stamp());
  fs::remove_all(dir);
  fs::rename(build, dir);
}

// A run of no iteration on the state a stage left computes the forces of
// that state: the six force words (44-49) come back as the converged run
// left them, and the grid and the iteration count are untouched.  The run
// wrote the forces of its last set-up, one (converged, tiny) update before
// the state it saved, so the two agree to that update's change, some 1e-9
// of the lift, not to the last bit.
inline void check_zero_iteration_run(const fs::path &stage)
{
  const fs::path to = fs::absolute(scratch("zero-iterations"));
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy_file(stage / "kadu.naca", to / "kadu.naca");
  fs::copy_file(stage / "kdat.naca", to / "kdat.naca");
  InDir in(to);
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  double before[6];
  for (int k = 0; k < 6; ++k)
    before[k] = stats.RSTATE(44 + k);
  const int itot = ITOT;
  const double x = statr.X(II() / 2, JJ() / 2), y = statr.Y(II() / 2, JJ() / 2);
  const RunResult r = run_kadu({"naca", "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  const char *names[6] = {"LIFT", "CDP", "CMOM", "CDW", "CDV", "CDF"};
  ASSERT_NE(before[0], 0.0);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(stats.RSTATE(44 + k), before[k], 1e-6 * std::fabs(before[0])) << names[k];
  EXPECT_EQ(ITOT, itot);
  EXPECT_EQ(statr.X(II() / 2, JJ() / 2), x);
  EXPECT_EQ(statr.Y(II() / 2, JJ() / 2), y);
}

} // namespace kadi_naca

#endif
