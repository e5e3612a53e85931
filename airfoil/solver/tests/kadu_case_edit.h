#pragma once
// Edits of a case's parameter file that its writer cannot make, shared by
// the sensitivity tests and the sensitivity sweeps (bench/).

#include "af_param.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
