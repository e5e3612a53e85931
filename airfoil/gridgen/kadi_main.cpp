// kadi's main program: command line, start-up and the grid generation menu.
#include "grid.h"
#include "kadi.h"
#include "panel.h"
#include "plots.h"
#include "stream.h"

#include "af_grid.h"
#include "af_prompt.h"
#include "af_spline.h"
#include "plot.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{

// The main program's own flags (see the menu below).
struct MainFlags {
  bool LALPHA = false; // streamlines exist for an angle of attack
  bool LGRID = false;  // a grid exists
  bool LSMTH = false;  // the grid was smoothed since it was made
  bool LSAVED = true;  // kdat.<SUFFIX> holds the current grid
  bool LEOF = false;   // the menu stopped at the end of the input
  double CLEL[NBX] = {}, CDEL[NBX] = {}, CMEL[NBX] = {};
};
MainFlags flags;

std::string trimmed_suffix()
{
  std::string s = comc.SUFFIX;
  int nch = 0;
  strip(s, nch);
  return s.substr(0, static_cast<std::size_t>(nch));
}

std::string pad(const std::string &s, std::size_t w)
{
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}

// Command line: kadi <case> [<output suffix> | noplot].  Returns true for
// "noplot" (no screen plotting).
bool command_line()
{
  bool noplot = false;
  getarg0(1, comc.ARGCASE);
  getarg0(2, comc.ARGOUT);
  if (comc.ARGOUT.find("noplot") != std::string::npos) {
    comc.ARGOUT.clear();
    noplot = true;
  }
  // The suffix field holds 80 characters: a blank one, or one so long that
  // it has no blank left, means "use the case".
  if (comc.ARGOUT.empty() || comc.ARGOUT[0] == ' ' || comc.ARGOUT.size() >= 80)
    comc.ARGOUT = comc.ARGCASE;
  comc.SUFFIX = comc.ARGOUT.substr(0, 32);
  return noplot;
}

} // namespace

namespace
{

// The streamlines run from the inlet to the outlet between the bottom and
// the top line: the box (file or editor) must hold every element in that
// order.
bool box_encloses_elements()
{
  const double xi = stats.RSTATE(40), xo = stats.RSTATE(41), yb = stats.RSTATE(42), yt = stats.RSTATE(43);
  bool ok = xi < xo && yb < yt;
  for (int n = 1; ok && n <= NBL(); ++n)
    for (int k = 1; ok && k <= stati.NPT(n); ++k)
      ok = xi < statr.XPT(k, n) && statr.XPT(k, n) < xo && yb < statr.YPT(k, n) && statr.YPT(k, n) < yt;
  if (!ok) {
    char b[160];
    std::snprintf(b, sizeof b, "%.6g %.6g %.6g %.6g", xi, xo, yb, yt);
    af_message(" ***  Grid boundaries " + std::string(b) +
               " do not enclose the element in the order Xinl < Xout, Ybot < Ytop");
  }
  return ok;
}

} // namespace

int kadi_streamline_block()
{
  if (!box_encloses_elements())
    return AF_STOP;
  stats.RSTATE(31) = grdr.ALFINI == 999.0 ? 0.0 : grdr.ALFINI * grdr.GPI / 180.0;
  alset(stats.RSTATE(31));
  double cl = 0, cla = 0, cm = 0;
  clcalc(cl, cla, cm, 0.0, flags.CLEL, flags.CDEL, flags.CMEL);
  af_message("");
  af_message(" alpha =" + af_fmt_f(180.0 * stats.RSTATE(31) / grdr.GPI, 7, 3) +
             "    CL =" + af_fmt_f(cl, 8, 4));
  af_message("");
  const double gam = 0.5 * cl;
  stats.RSTATE(30) = gam;
  grdr.XGINL = stats.RSTATE(40) - 0.25 * gam - std::fabs(gam) * grdr.XINSHF / 6.28;
  grdr.XGOUT = stats.RSTATE(41) + 0.25 * gam;
  grdr.YGBOT = stats.RSTATE(42);
  grdr.YGTOP = stats.RSTATE(43);
  if (strgen(grdr.XGINL, grdr.XGOUT, grdr.YGBOT, grdr.YGTOP) != AF_OK)
    return AF_STOP;
  // Elements are numbered from the top down: their lines' stream function
  // must fall from one element to the next.
  for (int k = 2; k <= 2 * NBL() - 2; k += 2)
    if (skel.PSI(k + 2) > skel.PSI(k)) {
      af_message("");
      af_message(" ***  WARNING  ***");
      af_message(" Incorrect element ordering");
      af_message(" Element" + af_fmt_i(k / 2, 2) + " is below element" + af_fmt_i(k / 2 + 1, 2));
    }
  if (skeleton_splines() != AF_OK || norgen(grdr.XGINL) != AF_OK || norlin() != AF_OK)
    return AF_STOP;
  strplt();
  flags.LALPHA = true;
  return AF_OK;
}

namespace
{

int startup()
{
  const bool noplot = command_line();
  grdr.GPI = 3.141592653589793;
  plti.IDEVS = 1;
  plti.IDEVH = 2;
  plti.IPLUNIT = 0;
  pltr.PLSIZE = 10.0;
  pltr.PLASP = 0.75;
  pltr.CHGT = 0.021;
  pltr.PLWFR = 0.7;
  plinitialize();
  pltr.XPOFF = 0.0;
  pltr.YPOFF = 0.0;
  pltr.PSCALE = 1.0;
  init_solver_state();
  if (noplot)
    plti.IDEVS = 0;

  defpar();
  coml.LSPACE = false;
  if (readai() != AF_OK)
    return AF_STOP;
  getpar();
  SREF() = stats.RSTATE(43) - stats.RSTATE(42);

  double chmax = 0.0;
  for (int n = 1; n <= NBL(); ++n)
    chmax = std::max(chmax, grdr.CHLEN(n));
  for (int n = 1; n <= NBL(); ++n) {
    grdr.PANP1(n) = 1.5;
    grdr.PANP2(n) = 0.2;
    grdi.NPANEL(n) = static_cast<int>(60.0 * std::pow(grdr.CHLEN(n) / chmax, 0.333));
  }
  int nelem = NBL();
  if (pangen(IBX, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1), statr.SPT.col(1),
             stati.NPT(1), nelem, grdi.NPANEL(1), grdr.PANP1(1), grdr.PANP2(1)) != AF_OK)
    return AF_STOP;
  NBL() = nelem;
  stats.RSTATE(31) = 0.0;
  if (pansol(stats.RSTATE(31), grdi.KPSOL) != AF_OK)
    return AF_STOP;
  vcent(stats.RSTATE(38), stats.RSTATE(39), stats.RSTATE(35), stats.RSTATE(36));
  af_message(" Initial Dx,Dy =" + af_free(stats.RSTATE(35)) + af_free(stats.RSTATE(36)));
  if (grdr.ALFINI != 999.0) {
    af_message("");
    af_message("Using default alpha ...");
    if (kadi_streamline_block() != AF_OK)
      return AF_STOP;
  }
  return AF_OK;
}

void show_menu()
{
  const std::string a = trimmed_suffix();
  af_message("");
  af_message(" =============================================");
  af_message("");
  af_message("    1  Specify alpha and generate streamlines");
  af_message("    2  Generate spacing and initialize grid");
  af_message("    3  Elliptic grid smoother");
  af_message("    4  Write  kdat." + a);
  af_message("");
  af_message("    5  Plot grid");
  af_message("    6  Plot Cp vs x/c");
  af_message("");
  af_message("    7  Modify grid parameters");
  af_message("    8  Write  grid parameters to gridpar." + a);
  af_message("");
  af_message("    9  Change plot size");
  af_message("   11  Zoom");
  af_message("   12  Unzoom");
  af_message("");
  af_message("   13  Write  blade." + a);
  af_message("   14  Write  kadu." + a + "  with defaults");
  af_message("   15  Change  \"" + a + "\"  suffix for output");
  af_message("   16  Hardcopy plot");
  af_message("");
  kadi_put(" Select grid generation option (0=Exit):  ");
}

// Option 1: a new alpha, then the streamline block.  The freestream must
// enter through the inlet: an angle of 90 degrees or more either way is
// refused and asked again (999, none given yet, stands for zero).
int new_alpha()
{
  const double before = grdr.ALFINI;
  for (;;) {
    af_message("");
    af_message(" Enter new alpha (deg):" + af_fmt_f(grdr.ALFINI, 9, 3));
    bool fail = false;
    if (kadi_readr(1, &grdr.ALFINI, fail) == AF_END_OF_INPUT)
      break;
    if (fail)
      continue;
    if (kadi_alpha_ok(grdr.ALFINI))
      break;
    grdr.ALFINI = before;
  }
  return kadi_streamline_block();
}

void new_suffix()
{
  af_message("Enter new case suffix: " + pad(comc.SUFFIX, 32));
  std::string line;
  if (kadi_read_line(line) != AF_OK)
    return;
  int nch = 0;
  strip(line, nch);
  if (nch > 0)
    comc.SUFFIX = line.substr(0, static_cast<std::size_t>(std::min(nch, 32)));
}

// Option 4: optional smoothing, the initial state and kdat.<SUFFIX>.  A
// failed write leaves the menu's flags as they were.
int write_case_file()
{
  if (!flags.LSMTH) {
    af_message("Smooth grid first?  Y");
    std::string ans;
    const bool answered = kadi_read_line(ans) == AF_OK;
    const std::size_t c = ans.find_first_not_of(' ');
    const bool no = answered && c != std::string::npos && (ans[c] == 'n' || ans[c] == 'N');
    if (!no) {
      if (smove(50, SREF(), 0.0) != AF_OK)
        return AF_STOP;
      flags.LSMTH = true;
    }
  }
  if (initial_state() != AF_OK)
    return AF_STOP;
  if (write_kdat() == AF_OK)
    flags.LSAVED = true;
  else
    coml.LWFAIL = true;
  return AF_OK;
}

// Quit check: true when the program is to stop.
bool really_quit()
{
  if (flags.LSAVED)
    return true;
  af_message("kdat.xxx not saved.  Really quit ?  Y");
  std::string ans;
  if (kadi_read_line(ans) != AF_OK) {
    flags.LEOF = true;
    return true;
  }
  return ans.empty() || (ans[0] != 'n' && ans[0] != 'N');
}

int menu()
{
  for (;;) {
    show_menu();
    int32_t opt = -1;
    bool fail = false;
    if (kadi_readi(1, &opt, fail) == AF_END_OF_INPUT) {
      af_message("");
      opt = 0;
      flags.LEOF = true;
    } else if (fail) {
      continue;
    }
    switch (opt) {
    case 0:
      if (really_quit())
        return AF_OK;
      break;
    case 1:
      if (new_alpha() != AF_OK)
        return AF_STOP;
      break;
    case 2:
      if (!flags.LALPHA) {
        af_message("***  Specify alpha first");
      } else {
        bool ok = false;
        if (generate_grid(ok) != AF_OK)
          return AF_STOP;
        // A refused size leaves a half-replaced state: no grid then.
        flags.LGRID = ok;
        if (ok) {
          flags.LSMTH = false;
          flags.LSAVED = false;
        }
      }
      break;
    case 3:
      if (!flags.LGRID) {
        af_message("***  Grid not initialized");
      } else {
        af_message(" Smoothing grid ...");
        if (smove(50, SREF(), 0.0) != AF_OK)
          return AF_STOP;
        flags.LSMTH = true;
        flags.LSAVED = false;
      }
      break;
    case 4:
      if (!flags.LGRID) {
        af_message("***  Grid not initialized");
      } else if (write_case_file() != AF_OK) {
        return AF_STOP;
      }
      break;
    case 5:
      if (!flags.LGRID) {
        af_message("***  Grid not initialized");
      } else {
        clrzoom();
        pltgrd();
      }
      break;
    case 6:
      clrzoom();
      pltcpx();
      break;
    case 14:
      // A failed write has printed its message: back to the menu, and the
      // run ends with status 1.
      if (msout() != AF_OK)
        coml.LWFAIL = true;
      break;
    case 7:
      modpar();
      break;
    case 8:
      if (!coml.LSPACE) {
        af_message("");
        af_message("** Must generate grid spacing with option 2 first");
        af_message("** Grid parameters not saved");
      } else {
        savpar();
      }
      break;
    case 9:
      ask_plot_size();
      break;
    case 11:
      // Corners not given (input ended) leave the view as it was.
      (void)usetzoom(true, true);
      replot(plti.IDEVS);
      break;
    case 12:
      clrzoom();
      replot(plti.IDEVS);
      break;
    case 13:
      (void)blout(); // a failed write has printed its message; back to the menu
      break;
    case 15:
      new_suffix();
      break;
    case 16:
      replot(plti.IDEVH);
      break;
    default:
      break;
    }
  }
}

} // namespace

int kadi_run(int argc, const char *const *argv)
{
  af_set_args(argc, argv);
  if (af_arg_count() < 1 || af_blank(af_arg(1))) {
    af_message("Usage: kadi <case> [<output suffix> | noplot]");
    return 1;
  }
  kadi_reset();
  flags = MainFlags{};
  int status = startup();
  if (status == AF_OK)
    status = menu();
  if (status != AF_OK) {
    plclose();
    return 1;
  }
  plot(0.0, 0.0, 999);
  // Work is never dropped silently: a file that could not be written, or
  // a grid left unsaved when the input ran out, ends the run with status 1.
  if (flags.LEOF && !flags.LSAVED) {
    af_message("***  Input ended with the grid not saved to kdat." + trimmed_suffix());
    return 1;
  }
  return coml.LWFAIL || ps_write_status() != 0 ? 1 : 0;
}
