// The results of kadu runs, read from their state files: one line per file
// with the Mach and Reynolds numbers, the incidence, the lift, drag and
// moment coefficients and the transition points.
//
//   kadu_demo kdat.inviscid kdat.viscous
//
// The solver keeps its force sums (not coefficients) in the state: lift,
// surface pressure drag, moment, wave drag, wake (momentum-defect) drag and
// friction drag in RSTATE words 44 to 49; dividing by the freestream dynamic
// pressure gives the coefficients on the unit chord.  The drag of a viscous
// state is the wake drag plus the wave drag, split into its friction part
// and the rest (pressure); the drag of an inviscid state is its wave drag
// (the surface pressures measure the same drag once more, less exactly, and
// are not added to it).  Transition: x of the transition point of each side
// (side 1 upper, side 2 lower) once a boundary layer has been computed.  A
// state whose last run did not converge is marked "not converged".

#include "af_io.h"
#include "af_state.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// Words of the state's RSTATE block.
constexpr int W_RHOINF = 21, W_QINF = 22, W_MUINF = 24, W_MINF = 26, W_REYN = 29, W_ALFA = 31;
constexpr int W_LIFT = 44, W_CMOM = 46, W_CDW = 47, W_CDV = 48, W_CDF = 49;
constexpr int I_IBLINI = 7; // ISTATE word: the boundary layer has been computed
constexpr int I_LCONV = 16; // ISTATE word: -1 when the last run converged

std::string fmt(const char *format, double v)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// One result line for a state file; false when it cannot be read.
bool report(const std::string &file)
{
  int unit = 1;
  if (input(unit, file) != AF_OK) {
    std::fprintf(stderr, "kadu_demo: cannot read state file %s\n", file.c_str());
    return false;
  }
  auto w = [](int k) { return stats.RSTATE(k); };
  const double q = 0.5 * w(W_RHOINF) * w(W_QINF) * w(W_QINF);
  if (!(q > 0.0) || !std::isfinite(q)) {
    std::fprintf(stderr, "kadu_demo: %s holds no freestream\n", file.c_str());
    return false;
  }
  // The state holds the Reynolds number of the stagnation state; the chord
  // Reynolds number is that of the freestream.
  const double re = w(W_MUINF) > 0.0 ? w(W_REYN) * w(W_RHOINF) * w(W_QINF) / w(W_MUINF) : 0.0;
  const bool viscous = re > 0.0 && stati.ISTATE(I_IBLINI) != 0;
  const double cdw = w(W_CDW) / q, cdf = viscous ? w(W_CDF) / q : 0.0;
  const double cd = viscous ? w(W_CDV) / q + cdw : cdw;
  std::string line = file + ":  M " + fmt("%.3f", w(W_MINF)) + "  Re " +
                     (re > 0.0 ? fmt("%.2e", re) : std::string("0 (inviscid)")) + "  alpha " +
                     fmt("%.2f", w(W_ALFA) * 180.0 / std::acos(-1.0)) + "  CL " + fmt("%.4f", w(W_LIFT) / q) +
                     "  CD " + fmt("%.5f", cd) + " (friction " + fmt("%.5f", cdf) + ", pressure " +
                     fmt("%.5f", cd - cdf) + ")  CM " + fmt("%.4f", w(W_CMOM) / q);
  if (viscous)
    line += "  transition x upper " + fmt("%.4f", stats.SDC(1)) + " lower " + fmt("%.4f", stats.SDC(2));
  else
    line += "  transition none";
  if (stati.ISTATE(I_LCONV) == 0)
    line += "  not converged";
  std::printf("%s\n", line.c_str());
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: kadu_demo STATE_FILE...\n");
    return 1;
  }
  int status = 0;
  for (int k = 1; k < argc; ++k)
    if (!report(argv[k]))
      status = 1;
  return status;
}
