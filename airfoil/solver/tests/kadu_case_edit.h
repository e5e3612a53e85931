#pragma once
// Edits of a case's files, shared by the sensitivity tests and the
// sensitivity sweeps (bench/): the parameters changed through their reader
// and writer, the sensitivity case, and what the writer cannot make.

#include "af_param.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// Reads the parameter file `name`, lets f change its parameters and writes
// it again; false when it does not read or cannot be written.
inline bool kadu_edit_case(const std::string &name, const std::function<void(MsParams &)> &f)
{
  MsParams p;
  bool error = false;
  if (msread(2, name, error, NGLX, 1, p) != AF_OK || error)
    return false;
  f(p);
  return mswrit(2, name, 1, p) == AF_OK;
}

// The sensitivity case in the working folder, on the NACA case's
// parameter file kadu.naca: variables 3 4 5 7 10 15 20 30, constraints
// 3 4 5 7 15 17 20 30, two shape modes (modes.naca) and one rotation
// (moves.naca), 2 degrees at M 0.15 and Re 6e6; transition free where xtr
// is 1 (x/c of the forcing point per side). False when a file is not
// written.
inline bool kadu_sensitivity_case(double xtr_upper, double xtr_lower)
{
  std::ofstream("modes.naca", std::ios::binary) << "1 1 0.01 0.05 0.95 1\n2 2 0.01 0.05 0.95 1\n";
  std::ofstream("moves.naca", std::ios::binary) << "1 1.0 0.25 0.0 1\n";
  if (!std::ifstream("modes.naca") || !std::ifstream("moves.naca"))
    return false;
  return kadu_edit_case("kadu.naca", [&](MsParams &p) {
    const int vars[] = {3, 4, 5, 7, 10, 15, 20, 30}, cons[] = {3, 4, 5, 7, 15, 17, 20, 30};
    p.NVAR = p.NCON = 8;
    for (int k = 0; k < 8; ++k) {
      p.IGVAR[k] = vars[k];
      p.IGCON[k] = cons[k];
    }
    p.NMODN = 2;
    p.NPOSN = 1;
    p.ALFAin = 2.0 * std::acos(-1.0) / 180.0;
    p.MACHin = 0.15;
    p.REYNin = 6.0e6;
    p.KTRTYP = 1;
    p.XTR[0] = xtr_upper;
    p.XTR[1] = xtr_lower;
  });
}

// Rewrites the REYNin line of the parameter file `name` with its Reynolds
// number plus d, to six digits: the writer keeps three, too few for a step
// that leaves every transition point in its interval.  want receives the
// new value.  False when the file does not read, has no REYNin line or
// cannot be written.
inline bool kadu_set_reynolds_digits(const std::string &name, double d, double &want)
{
  MsParams p;
  bool error = false;
  if (msread(2, name, error, NGLX, 1, p) != AF_OK || error)
    return false;
  want = p.REYNin + d;
  std::ifstream in(name);
  std::string text, l;
  bool done = false;
  while (std::getline(in, l)) {
    if (!done && l.find("| REYNin") != std::string::npos) {
      std::istringstream f(l);
      std::string reyn;
      f >> reyn;
      char v[32];
      std::snprintf(v, sizeof v, "%13.6E", want);
      l = v + l.substr(l.find(reyn) + reyn.size());
      done = true;
    }
    text += l + "\n";
  }
  if (!done)
    return false;
  std::ofstream out(name, std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}
