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

#include "af_param.h"
#include "af_test_util.h"
#include "kadu_run.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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

} // namespace kadi_naca

#endif
