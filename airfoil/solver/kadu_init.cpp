// Run initialisation: the case's parameter file, the global variables and
// constraints, suction, actuator disk, freestream and the set-up report.

#include "af_param.h"
#include "af_prompt.h"
#include "af_spline.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_report.h"
#include "kadu_sens.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr double SOLVER_VERSION = 3.12;

std::string case_suffix()
{
  std::string arg;
  getarg0(1, arg);
  return arg;
}

bool has_code(const FArr<int32_t, Ext<NGLX>> &codes, int n, int code)
{
  for (int k = 1; k <= n; ++k)
    if (codes(k) == code)
      return true;
  return false;
}

// The grid counts and element indices of the state must lie inside the
// blocks before any table is built from them.
int check_state_counts()
{
  bool ok = II() >= 2 && II() <= IX && JJ() >= 2 && JJ() <= JX && NBL() >= 1 && NBL() <= NBX;
  for (int k = 1; ok && k <= NBL(); ++k) {
    const int ile = ILEK(k);
    const int ite = II() - stati.NWAKE(k) + 1;
    ok = ile >= 1 && stati.NWAKE(k) >= 1 && ite >= ile && ite <= II() && JWALL(k) >= 1 && JWALL(k) <= JJ() &&
         stati.NPT(k) >= 1 && stati.NPT(k) <= IBX;
    // The wall-station count bounds every loop over a side (and a
    // refinement writes 2 NWALL - 1 of them).
    ok = ok && NWALL(k) == ite - ile + 1;
    for (int s = 2 * k - 1; ok && s <= 2 * k; ++s)
      ok = KCORN(s) >= 0 && ile + KCORN(s) - 1 <= II() && NSTAG(s) >= 0 && NSTAG(s) <= NWALL(k) &&
           ITRANS(s) >= 0 && ITRANS(s) <= II();
  }
  ok = ok && ((IINV1 == 0 && IINV2 == 0) || (1 <= IINV1 && IINV1 <= IINV2 && IINV2 <= II()));
  if (!ok) {
    kadu_say("INIT: Grid counts of the state file out of range: II, JJ, NBL =", II(), JJ(), NBL());
    return AF_STOP;
  }
  return AF_OK;
}

// The stagnation state of the file gives gamma; a state without one (no
// freestream ever set) cannot be run.
int set_gas_constants()
{
  const double denom = RHO0 * HTINF;
  const double gamma = denom != 0.0 ? 1.0 / (1.0 - P0 / denom) : 0.0;
  if (!(std::isfinite(gamma) && gamma > 1.0)) {
    kadu_say("INIT: Stagnation state of the state file gives no ratio of specific heats:", RHO0, P0, HTINF);
    return AF_STOP;
  }
  GAMMA = gamma;
  c09.GM1 = gamma - 1.0;
  c09.GP1 = gamma + 1.0;
  c09.GM1G = (gamma - 1.0) / gamma;
  return AF_OK;
}

// A value as the file gave it: the shortest form, of at most `digits`
// significant digits, that reads back as the same number (a value just
// outside its range is never printed as the limit it exceeds); %.17g when
// none of them does.
std::string value_text(double v, int digits = 17)
{
  char b[40];
  for (int p = 6; p <= digits; ++p) {
    std::snprintf(b, sizeof b, "%.*g", p, v);
    if (std::strtod(b, nullptr) == v || !std::isfinite(v))
      return b;
  }
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// A value the solver cannot run, named with its file and line.
int refuse_text(const std::string &file, int line, const char *name, const std::string &v,
                const std::string &range)
{
  kadu_say("INIT: " + std::string(name) + " out of range in " + file + " line " + std::to_string(line) +
           ": " + v + " (" + range + ")");
  return AF_STOP;
}
int refuse_value(const std::string &file, int line, const char *name, double v, const std::string &range)
{
  return refuse_text(file, line, name, value_text(v), range);
}

// The largest Reynolds number taken: a generous bound over any flight or
// tunnel condition (some 1e9 for the largest aircraft at cruise), below
// which the boundary-layer march and its transition prediction keep
// finite, representable station values.
constexpr double REYN_MAX = 1e10;

bool is_subsonic_far_field(int iffbc)
{
  return iffbc == 1 || iffbc == 2 || iffbc == 3 || iffbc == 6 || iffbc == 7;
}

// The values of the parameter file the solver can run: every one that is
// not is refused before anything is set up.  The far-field option itself
// is checked with the set-up report.
int check_parameters(const MsParams &p, const std::string &file)
{
  const auto line = [&](int k) { return static_cast<int>(p.LINE[k - 1]); };
  // Line 3: a freestream Mach number above 0, and below 1 for the subsonic
  // far fields (their vortex and doublet are those of subsonic flow; 4 and
  // 5 are the supersonic ones).  With Mach*sqrt(CL) driven (constraint 16)
  // the value is that product.
  bool mach_sqrt_cl = false;
  for (int k = 0; k < p.NCON; ++k)
    mach_sqrt_cl = mach_sqrt_cl || p.IGCON[k] == 16;
  if (!(std::isfinite(p.MACHin) && p.MACHin > 0.0))
    return refuse_value(file, line(3), "MACHin", p.MACHin, "must be above 0");
  const double mach = mach_sqrt_cl && p.CLIFin > 0.0 ? p.MACHin / std::sqrt(p.CLIFin) : p.MACHin;
  if (is_subsonic_far_field(p.IFFBC) && !(mach < 1.0))
    return refuse_value(file, line(3), "MACHin", p.MACHin,
                        "must be below 1 with far field " + std::to_string(p.IFFBC) +
                            "; 4 and 5 are the supersonic far fields");
  if (!std::isfinite(p.CLIFin))
    return refuse_value(file, line(3), "CLIFin", p.CLIFin, "must be finite");
  // (The angle is kept in radians: printed back in degrees to 15 digits,
  // which the file's own text has.)
  if (!(std::fabs(p.ALFAin) <= c09.PI))
    return refuse_text(file, line(3), "ALFAin", value_text(p.ALFAin * 180.0 / c09.PI, 15),
                       "degrees, must lie in -180 .. 180");
  // Line 4: the momentum-equation trigger and the far-field option.
  if (p.ISMOM < 1 || p.ISMOM > 4)
    return refuse_value(file, line(4), "ISMOM", p.ISMOM,
                        "1 S-momentum, 2 entropy, 3 S-momentum except near the leading edge, "
                        "4 entropy except near shocks");
  if (p.IFFBC < 1 || p.IFFBC > 7)
    return refuse_value(file, line(4), "IFFBC", p.IFFBC, "a far-field option 1 .. 7");
  // Line 4: the far-field strengths.
  if (!std::isfinite(p.DOUXin) || !std::isfinite(p.DOUYin) || !std::isfinite(p.SRCEin))
    return refuse_value(file, line(4),
                        !std::isfinite(p.DOUXin)   ? "DOUXin"
                        : !std::isfinite(p.DOUYin) ? "DOUYin"
                                                   : "SRCEin",
                        !std::isfinite(p.DOUXin)   ? p.DOUXin
                        : !std::isfinite(p.DOUYin) ? p.DOUYin
                                                   : p.SRCEin,
                        "must be finite");
  // Line 5: a Reynolds number of 0 is an inviscid case, a positive one a
  // viscous case; the transition method is 1 (envelope) or 2 (full e^n).
  if (!(std::isfinite(p.REYNin) && p.REYNin >= 0.0 && p.REYNin <= REYN_MAX))
    return refuse_value(file, line(5), "REYNin", p.REYNin,
                        "0 for an inviscid case, else above 0 and at most " + value_text(REYN_MAX));
  if (std::isinf(p.ACRIT))
    return refuse_value(file, line(5), "ACRIT", p.ACRIT, "must be finite");
  if (const double t = std::trunc(p.KTRTYP_given + 0.001); t != 1.0 && t != 2.0)
    return refuse_value(file, line(5), "KTRTYP", p.KTRTYP_given, "1 envelope or 2 full e^n transition");
  // Line 6: XTR is a chord fraction of forced transition (beyond 1: none
  // before the trailing edge, taken as 1), or -f, the fraction f of the
  // side's length.
  for (int s = 0; s < 2 * NBL(); ++s)
    if (!(p.XTR[s] >= -1.0 && p.XTR[s] <= 2.0))
      return refuse_value(file, line(6), ("XTR" + std::to_string(s + 1)).c_str(), p.XTR[s],
                          "a chord fraction up to 2, or -1 .. 0 for a fraction of the side");
  // Line 7: the critical Mach number of the upwinding, above 0 and at most
  // 1 (taken as 0.99999), and a finite upwinding constant.
  if (!(p.MCRIT > 0.0 && p.MCRIT <= 1.0))
    return refuse_value(file, line(7), "MCRIT", p.MCRIT, "must lie above 0 and at most 1");
  if (!std::isfinite(p.MUCON))
    return refuse_value(file, line(7), "MUCON", p.MUCON, "must be finite");
  // Line 8: the inverse options, 999 when not given.
  if (p.ISMOVE != 999 && (p.ISMOVE < -1 || p.ISMOVE > 2))
    return refuse_value(file, line(8), "ISMOVE", p.ISMOVE,
                        "-1 thickness, 0 camber, 1 upper side, 2 lower side movement");
  if (p.ISPRES != 999 && (p.ISPRES < 0 || p.ISPRES > 2))
    return refuse_value(file, line(8), "ISPRES", p.ISPRES,
                        "0 difference, 1 upper side, 2 lower side pressure");
  // Line 10: the actuator disk's pressure and efficiency ratios.
  if (p.ISDELH > 0 && !(std::isfinite(p.PTRHin) && p.PTRHin > 0.0 && std::isfinite(p.ETAH) && p.ETAH > 0.0))
    return refuse_value(file, line(10), std::isfinite(p.PTRHin) && p.PTRHin > 0.0 ? "ETAH" : "PTRHin",
                        std::isfinite(p.PTRHin) && p.PTRHin > 0.0 ? p.ETAH : p.PTRHin, "must be above 0");
  // Line 9: the mode counts that constraints 20, 40 (shape modes) and 30
  // (explicit position modes) need.
  bool shape = false, explicit_position = false;
  for (int k = 0; k < p.NCON; ++k) {
    shape = shape || p.IGCON[k] == 20 || p.IGCON[k] == 40;
    explicit_position = explicit_position || p.IGCON[k] == 30;
  }
  const int counts_line = line(9) != 0 ? line(9) : line(8) != 0 ? line(8) : line(7);
  if (shape && p.NMODN <= 0) {
    kadu_say("? Number of modal DOFs = " + std::to_string(p.NMODN) + " in " + file + " line " +
             std::to_string(counts_line) + " (NMODN: constraints 20 and 40 need at least one)");
    return AF_STOP;
  }
  if (explicit_position && p.NPOSN <= 0) {
    kadu_say("? Number of position DOFs = " + std::to_string(p.NPOSN) + " in " + file + " line " +
             std::to_string(counts_line) + " (NPOSN: constraint 30 needs at least one)");
    return AF_STOP;
  }
  return AF_OK;
}

void take_parameters(const MsParams &p, int &nvar)
{
  nvar = p.NVAR;
  for (int k = 1; k <= NGLX; ++k) {
    c03.IGVAR(k) = k <= p.NVAR ? p.IGVAR[k - 1] : 0;
    c03.IGCON(k) = k <= p.NCON ? p.IGCON[k - 1] : 0;
  }
  c03.NCCODE = p.NCON;
  c07.MACHIN = p.MACHin;
  c07.CLIFIN = p.CLIFin;
  c07.ALFAIN = p.ALFAin;
  c03.ISMOM = p.ISMOM;
  c03.IFFBC = p.IFFBC;
  c07.DOUXIN = p.DOUXin;
  c07.DOUYIN = p.DOUYin;
  c07.SRCEIN = p.SRCEin;
  c07.REYNIN = p.REYNin;
  ACRIT() = p.ACRIT;
  KTRTYP() = p.KTRTYP;
  for (int s = 1; s <= 2 * NBX; ++s)
    c08.XTR(s) = p.XTR[s - 1];
  MCRIT() = p.MCRIT;
  MUCON() = p.MUCON;
  c03.ISMOVE = p.ISMOVE;
  c03.ISPRES = p.ISPRES;
  NMOD() = p.NMODN;
  NPOS() = p.NPOSN;
  c03.ISDELH = p.ISDELH;
  c07.XCDELH = p.XCDELH;
  c07.PTRHIN = p.PTRHin;
  c07.ETAH = p.ETAH;
}

// Wall suction from "suct." + case: up to NSCTX records "Q XA XB IS", one
// a line.  A record that does not read whole (a decimal comma, a word, a
// side number that is no whole number, a value left out) stops the run
// with its line and the item: suction read in part, or none, would solve
// another case than the one asked for.
int read_suction(const std::string &cas)
{
  NSUC() = 0;
  const int unit = 3;
  const std::string name = "suct." + cas;
  if (af_open_unit(unit, name, "r") != AF_OK) {
    c10.LSUCT = false;
    return AF_OK;
  }
  FILE *f = af_unit(unit);
  int stored = 0;
  int line_no = 0;
  std::string line;
  int ch = 0;
  while (ch != EOF) {
    line.clear();
    while ((ch = std::fgetc(f)) != EOF && ch != '\n')
      line.push_back(static_cast<char>(ch));
    if (ch == EOF && line.empty())
      break;
    ++line_no;
    if (line.find_first_not_of(" \t\r,") == std::string::npos)
      continue; // blank lines hold no record
    double v[4];
    std::string why = af_number_refusal(line);
    if (why.empty() && af_list_read(line, v, 4) != AF_OK)
      why = "fewer than four numbers (Q XA XB IS)";
    if (why.empty() && (v[3] != std::trunc(v[3]) || std::fabs(v[3]) > 1e9))
      why = "side number " + value_text(v[3]) + ": no whole number";
    if (!why.empty()) {
      af_close_unit(unit);
      kadu_say("*** Suction file " + name + " line " + std::to_string(line_no) + " unreadable: " + why);
      NSUC() = 0;
      c10.LSUCT = false;
      return AF_STOP;
    }
    if (stored == NSCTX) {
      kadu_say("*** Suction array limit reached.  Increase NSCTX");
      break;
    }
    ++stored;
    const double xa = v[1];
    const double xb = v[2];
    const int is = static_cast<int>(v[3]);
    stats.QSUC(stored) = v[0];
    stats.XSUC(1, stored) = std::min({xa, xb + 1e-5, 1.0});
    stats.XSUC(2, stored) = std::max({xb, xa - 1e-5, 0.0});
    ISSUC(stored) = is;
    if (is < 1 || is > 2 * NBL()) {
      kadu_say("*** Suction specified on non-existent side:", is);
      ISSUC(stored) = 0;
    }
  }
  af_close_unit(unit);
  NSUC() = stored;
  c10.LSUCT = NSUC() >= 1;
  return AF_OK;
}

const char *far_field_name(int iffbc)
{
  switch (iffbc) {
  case 1:
    return "Solid wall far field";
  case 2:
    return "Vortex + doublet far field";
  case 3:
    return "Constant pressure far field";
  case 4:
    return "Supersonic wave far field";
  case 5:
    return "Supersonic wall far field";
  case 6:
    return "Solid wall far field with prescribed wall shape";
  case 7:
    return "Vortex + doublet far field with prescribed Cp(x)";
  default:
    return nullptr;
  }
}

void ispres_line()
{
  switch (c03.ISPRES) {
  case 0:
    kadu_say("...Delta(p) specified");
    break;
  case 1:
    kadu_say("...Upper side (1) pressure specified");
    break;
  case 2:
    kadu_say("...Lower side (2) pressure specified");
    break;
  default:
    break;
  }
}

int report_header()
{
  af_message("");
  af_message(" KADU v" + af_fmt_f(VERSN, 5, 2));
  af_message("");
  af_message(" " + std::string(stati.CASENM, sizeof stati.CASENM));
  for (int n = 1; n <= NBL(); ++n)
    af_message(" Element" + af_fmt_i(n, 2) + ":" + "   Jtop =" + af_fmt_i(c14.JW1(n), 3) +
               "  Jbot =" + af_fmt_i(c14.JW2(n), 3) + "    iLE =" + af_fmt_i(c14.ILE(n), 4) +
               "  iTE =" + af_fmt_i(c14.ITE(n), 4));
  af_message("");
  const char *ff = far_field_name(c03.IFFBC);
  if (ff == nullptr) {
    af_message(" INIT: Illegal far field BC option: " + std::to_string(c03.IFFBC));
    return AF_STOP;
  }
  kadu_say(ff);
  af_message("");

  if (c10.LMIXIN) {
    kadu_say("Mixed-Inverse mode on element", static_cast<int>(IELINV), "  ...");
    switch (c03.ISMOVE) {
    case -1:
      kadu_say("...Thickness-only geometry movement");
      break;
    case 0:
      kadu_say("...Camber-only geometry movement");
      break;
    case 1:
      kadu_say("...Upper side (1) geometry movement");
      break;
    case 2:
      kadu_say("...Lower side (2) geometry movement");
      break;
    default:
      break;
    }
    ispres_line();
    kadu_say("Freewall segment endpoints: ", static_cast<int>(IINV1), static_cast<int>(IINV2));
    const int k = IELINV;
    if (k < 1 || k > NBL() || IINV1 < c14.ILE(k) || IINV2 > c14.ITE(k)) {
      af_message("");
      af_message(" *** Mixed-Inverse case has not been properly set up in KADI");
      af_message("");
      return AF_STOP;
    }
    const int p = c03.ISPRES;
    const int m = c03.ISMOVE;
    if ((p == 0 && m == -1) || (p == 2 && m == 1) || (p == 1 && m == 2) || (p == 0 && m == 2))
      kadu_say("Inverse problem is likely to be ill-conditioned !!!");
  }
  if (c10.LGINV) {
    kadu_say("Modal-Inverse mode");
    ispres_line();
  }
  if (c10.LPINV) {
    kadu_say("Position-Inverse mode");
    ispres_line();
  }
  if (!c10.LMIXIN && !c10.LGINV && !c10.LPINV)
    kadu_say("Analysis mode");
  if (c10.LGEXP)
    kadu_say("Explicit element shape perturbation");
  if (c10.LPEXP)
    kadu_say("Explicit element position perturbation");

  if (c10.LVISC) {
    kadu_say("Boundary Layer coupling with");
    if (KTRTYP() == 1)
      kadu_say("   envelope transition prediction");
    else if (KTRTYP() == 2)
      kadu_say("   full e^n transition prediction");
  }
  if (NSUC() >= 1)
    kadu_say("Wall suction imposed at", NSUC(), "  locations");
  switch (c03.ISMOM) {
  case 1:
    kadu_say("S-momentum will be conserved");
    break;
  case 2:
    kadu_say("Entropy will be conserved");
    break;
  case 3:
    kadu_say("S-momentum will be conserved, except near near leading edge");
    break;
  case 4:
    kadu_say("Entropy will be conserved, except near shocks");
    break;
  default:
    break;
  }
  if (MUCON() < 0)
    kadu_say("1st-order upwinding will be used");
  else if (MUCON() > 0)
    kadu_say("2nd-order upwinding will be used");
  return AF_OK;
}

// Numbers the right-hand-side columns of the global variables (from 2, in
// file order) and prints their table.
int number_variables(int nvar)
{
  int col = 1;
  af_message("");
  kadu_say("Active global variables ...");
  for (int k = 1; k <= nvar; ++k) {
    const int code = c03.IGVAR(k);
    switch (code) {
    case 1:
      af_message(" " + std::string(" 1  DFREQ  critical frequency for") + af_fmt_i(2 * NBL(), 3) + "  Sides");
      for (int s = 1; s <= 2 * NBL(); ++s)
        c05.KFREQ(s) = ++col;
      break;
    case 2:
      kadu_say(" 2  DDELH  h_total jump across actuator disk");
      c05.KDELH = ++col;
      break;
    case 3:
      kadu_say(" 3  DCIRC  far-field vortex strength");
      c05.KCIRC = ++col;
      break;
    case 4:
      kadu_say(" 4  DALFA  angle of attack");
      c05.KALFA = ++col;
      break;
    case 5:
      kadu_say(" 5  DSBLE  LE stagnation point for element ", 1);
      c05.KSBLE(1) = ++col;
      for (int n = 2; n <= NBL(); ++n) {
        kadu_say(" 5  DSBLE  LE stagnation point for element ", n);
        c05.KSBLE(n) = ++col;
        kadu_say("    DMAS1  mass fraction DOF   for element ", n - 1);
        c05.KMAS1(n - 1) = ++col;
      }
      break;
    case 7:
      kadu_say(" 7  DDOUB  x,y-doublet, source strengths");
      c05.KDOUX = ++col;
      c05.KDOUY = ++col;
      c05.KSRCE = ++col;
      break;
    case 9:
      kadu_say(" 9  DPREX  grid-exit static pressure");
      c05.KPREX = ++col;
      break;
    case 10:
      kadu_say("10  DREYN  stagnation Reynolds number DOF");
      c05.KREYN = ++col;
      break;
    case 11:
      kadu_say("11  DPDX0  zeroth mixed inverse prescribed Pi DOF");
      c05.KPDX0 = ++col;
      break;
    case 12:
      kadu_say("12  DPDX1  first  mixed inverse prescribed Pi DOF");
      c05.KPDX1 = ++col;
      break;
    case 13:
      kadu_say("13  DPDD0  second mixed inverse prescribed Pi DOF");
      c05.KPDD0 = ++col;
      break;
    case 14:
      kadu_say("14  DPDD1  third  mixed inverse prescribed Pi DOF");
      c05.KPDD1 = ++col;
      break;
    case 15:
      kadu_say("15  DMASS  total mass flow");
      c05.KMASS = ++col;
      break;
    case 16: {
      const int ne = (c03.IFFBC == 1 || c03.IFFBC == 6) ? NBL() : NBL() - 1;
      for (int n = 1; n <= ne; ++n) {
        if (c05.KMAS1(n) != 0)
          continue;
        kadu_say("16  DMAS1  mass fraction DOF for element ", n);
        c05.KMAS1(n) = ++col;
      }
      break;
    }
    case 20:
      af_message(" " + std::string("    DMOD   modal geometry DOFs  (") + af_fmt_i(NMOD(), 2) + ")");
      for (int m = 1; m <= NMOD(); ++m) {
        c05.KMOD(m) = ++col;
        c03.IGMOD(m) = m;
      }
      break;
    case 30:
      af_message(" " + std::string("    DPOS   element position DOFs  (") + af_fmt_i(NPOS(), 2) + ")");
      for (int m = 1; m <= NPOS(); ++m) {
        c05.KPOS(m) = ++col;
        c03.IGPOS(m) = m;
      }
      break;
    default:
      kadu_say("Illegal variable code:", code);
      return AF_STOP;
    }
  }
  if ((c10.LGEXP || c10.LGINV) && NMOD() == 0) {
    kadu_say("? Number of modal DOFs = 0");
    return AF_STOP;
  }
  if (c10.LPEXP && NPOS() == 0) {
    kadu_say("? Number of position DOFs = 0");
    return AF_STOP;
  }
  c03.NRHS = col;
  c03.NGVAR = col - 1;
  af_message("");
  af_message(" Number of global variables : " + af_fmt_i(c03.NGVAR, 2));
  if (c03.NRHS > NGLX) {
    kadu_say("INIT: Too many righthand sides. Increase NGLX.");
    return AF_STOP;
  }
  return AF_OK;
}

int number_constraints(double clc, double rec)
{
  const double deg = 180.0 / c09.PI;
  int rows = 0;
  af_message("");
  kadu_say("Active global constraints ...");
  for (int k = 1; k <= c03.NCCODE; ++k) {
    const int code = c03.IGCON(k);
    c03.KGCON(k) = rows + 1;
    switch (code) {
    case 1:
      kadu_say(" 1  Set critical frequency constraint for", 2 * NBL(), "  Sides");
      rows += 2 * NBL();
      break;
    case 2:
      kadu_say(" 2  Set h_total jump from ", DELH, " to", c07.DELHIN);
      rows += 1;
      break;
    case 3:
      kadu_say(" 3  Set LE Kutta condition for", NBL(), "  Elements");
      rows += NBL();
      break;
    case 4:
      kadu_say(" 4  Set TE Kutta condition for", NBL(), "  Elements");
      rows += NBL();
      break;
    case 5:
      kadu_say(" 5  Drive alpha from ", ALFA * deg, " to ", c07.ALFAIN * deg);
      rows += 1;
      break;
    case 6:
      kadu_say(" 6  Drive CL from ", clc, " to ", c07.CLIFIN);
      rows += 1;
      break;
    case 7:
      kadu_say(" 7  Drive x,y-doublets,source to farfield match");
      rows += 3;
      break;
    case 8:
      kadu_say(" 8  Drive x-doublet from ", DOUX, " to ", c07.DOUXIN);
      kadu_say("    Drive y-doublet from ", DOUY, " to ", c07.DOUYIN);
      kadu_say("    Drive source    from ", SRCE, " to ", c07.SRCEIN);
      rows += 3;
      break;
    case 10:
      kadu_say("10  Fix TE point");
      rows += 1;
      break;
    case 11:
      kadu_say("11  Fix left  endpoint of freewall segment");
      rows += 1;
      break;
    case 12:
      kadu_say("12  Fix right endpoint of freewall segment");
      rows += 1;
      break;
    case 13:
      kadu_say("13  Fix Pxx at left  endpoint of freewall segment");
      rows += 1;
      break;
    case 14:
      kadu_say("14  Fix Pxx at right endpoint of freewall segment");
      rows += 1;
      break;
    case 15:
      kadu_say("15  Drive Mach from", MINF, "to", c07.MACHIN);
      rows += 1;
      break;
    case 16:
      kadu_say("16  Drive Mach*sqrt(CL) from", MINF * std::sqrt(std::fabs(clc)), "to", c07.MACHIN);
      c10.LMSQCL = true;
      rows += 1;
      break;
    case 17:
      kadu_say("17  Drive Reyn from", rec, "to", c07.REYNIN);
      rows += 1;
      break;
    case 18:
      kadu_say("18  Drive Reyn*sqrt(CL) from", rec * std::sqrt(std::fabs(clc)), "to", c07.REYNIN);
      c10.LRSQCL = true;
      rows += 1;
      break;
    case 19:
      kadu_say("19  Drive mass-averaged inlet Pst to Pstinf");
      rows += 1;
      break;
    case 20:
      af_message(" " + std::string("    DMOD  fixing constraints   (") + af_fmt_i(NMOD(), 2) + ")");
      rows += NMOD();
      break;
    case 30:
      af_message(" " + std::string("    DPOS  fixing constraints   (") + af_fmt_i(NPOS(), 2) + ")");
      rows += NPOS();
      break;
    case 40:
      af_message(" " + std::string("    DMOD  inverse constraints   (") + af_fmt_i(NMOD(), 2) + ")");
      rows += NMOD();
      break;
    case 50:
      af_message(" " + std::string("    DPOS  inverse constraints   (") + af_fmt_i(NPOS(), 2) + ")");
      rows += NPOS();
      break;
    default:
      kadu_say("Illegal constraint code:", code);
      return AF_STOP;
    }
  }
  af_message("");
  af_message(" Number of global constraints : " + af_fmt_i(rows, 2));
  if (rows != c03.NGVAR) {
    kadu_say("*** Different number of global variables and constraints. ***");
    return AF_STOP;
  }
  return AF_OK;
}

// Freestream state from the Mach number alone (stagnation density and
// speed of sound 1), and its derivatives with respect to M^2.
void freestream()
{
  const double g = GAMMA;
  if (ITOT == 0 || c05.KMASS == 0)
    MINF = c07.MACHIN;
  double m = MINF;
  if (ITOT == 0 && c10.LMSQCL) {
    m = c07.CLIFIN > 0 ? c07.MACHIN / std::sqrt(c07.CLIFIN) : c07.MACHIN;
    MINF = m;
    af_message("");
    kadu_say("Freestream Mach initialized to", m);
  }
  const double qold = QINF;
  const double t = 1.0 + 0.5 * (g - 1.0) * m * m;
  HTINF = 1.0 / (g - 1.0);
  RHO0 = 1.0;
  P0 = 1.0 / g;
  RHOINF = std::pow(t, -1.0 / (g - 1.0));
  PINF = std::pow(t, -g / (g - 1.0)) / g;
  QINF = m / std::sqrt(t);
  const double h = HTINF - 0.5 * QINF * QINF;
  MUINF = std::pow(h / HTINF, 1.5) * (HSUTH + HTINF) / (HSUTH + h);

  auto &f = c07.FFLIN;
  f(1) = -0.5 * RHOINF / t;
  f(2) = 1.0 / (2.0 * QINF * t * t);
  f(3) = -0.5 * g * PINF / t;
  f(4) = (f(1) * QINF + RHOINF * f(2)) * PSISPN;
  f(5) = -QINF * (1.5 * MUINF / h - MUINF / (HSUTH + h)) * f(2);
  f(6) = (0.5 * f(1) * QINF + RHOINF * f(2)) * QINF;
  f(7) = 0.5 * RHOINF * QINF * QINF;

  if (qold > 0) {
    const double ratio = QINF / qold;
    for (int s = 1; s <= 2 * NBL(); ++s)
      for (int i = 1; i <= II() - 1; ++i)
        UEDGE(i, s) *= ratio;
  }
  QSTAR = std::sqrt(2.0 / (g + 1.0));
  PSTAR = std::pow((g + 1.0) / 2.0, -g / (g - 1.0)) / g;
  RSTAR = std::pow((g + 1.0) / 2.0, -1.0 / (g - 1.0));
  PSISPN = PSITOP - PSIBOT;
  c07.MASSREF = PSISPN * RHOINF * QINF;
  if (ITOT == 0 || c05.KMASS == 0)
    MFREF = c07.MASSREF;
  if (ITOT == 0 || REYN == 0 || c05.KREYN == 0)
    REYN = c07.REYNIN * MUINF / (RHOINF * QINF);
  if ((ITOT == 0 || REYN == 0) && c10.LRSQCL) {
    REYN = c07.REYNIN * MUINF / (RHOINF * QINF);
    if (c07.CLIFIN > 0)
      REYN /= std::sqrt(c07.CLIFIN);
    af_message("");
    kadu_say("Reynolds number initialized to", REYN * RHOINF * QINF / MUINF);
  }
}

} // namespace

void rqinit()
{
  for (int j = 1; j <= JJ() - 1; ++j) {
    if (c14.JWFLAG(j) >= 1)
      continue;
    for (int i = 1; i <= II() - 1; ++i) {
      RHOC(i, j) = RHOINF;
      c01.Q(i, j) = QINF;
      HTC(i, j) = HTINF;
    }
  }
  if (MINF < 1.0) {
    const double b = 1.0 / std::sqrt(1.0 - MINF * MINF);
    CIRC *= b;
    DOUY *= b;
    DOUX *= b * b * b;
  }
  INITFL = 1;
}

int dhini()
{
  IDELH = 1;
  JDELH1 = 0;
  JDELH2 = -1;
  const int k = (c03.ISDELH + 1) / 2;
  if (k < 1 || k > NBL() || c03.ISDELH < 1)
    return AF_OK;
  if (c07.XCDELH < 0 || c07.XCDELH > 1) {
    kadu_say("** XCDELH must be 0..1");
    return AF_STOP;
  }
  const int is = c03.ISDELH;
  const bool upper = is % 2 == 1;
  const int npt = stati.NPT(k);
  const double ds = (upper ? SB(1, k) : SB(npt, k)) - SST(k);
  const double dx = XTE(k) - XLE(k);
  const double dy = YTE(k) - YLE(k);
  const double c2 = dx * dx + dy * dy;
  auto xoc = [&](double s) {
    const double x = seval(s, XB.col(k), XBP.col(k), SB.col(k), npt);
    const double y = seval(s, YB.col(k), YBP.col(k), SB.col(k), npt);
    return c2 > 0 ? ((x - XLE(k)) * dx + (y - YLE(k)) * dy) / c2 : 0.0;
  };
  if (c07.XCDELH > 0) {
    double prev = xoc(SST(k));
    for (int i = c14.ILE(k) + 1; i <= c14.ITE(k); ++i) {
      const double cur = xoc(SST(k) + ds * FRAC(i - c14.ILE(k) + 1, is));
      if (prev < c07.XCDELH && c07.XCDELH <= cur) {
        IDELH = i - 1;
        break;
      }
      prev = cur;
    }
  }
  auto inside = [&](int m) { return c14.ILE(m) <= IDELH && IDELH < c14.ITE(m); };
  if (upper) {
    JDELH1 = c14.JW1(k);
    JDELH2 = JJ() - 1;
    for (int m = k - 1; m >= 1; --m)
      if (inside(m)) {
        JDELH2 = c14.JW2(m) - 1;
        break;
      }
  } else {
    JDELH2 = c14.JW2(k) - 1;
    JDELH1 = 1;
    for (int m = k + 1; m <= NBL(); ++m)
      if (inside(m)) {
        JDELH1 = c14.JW1(m);
        break;
      }
  }
  const double g = GAMMA;
  const double htr = (std::pow(c07.PTRHIN, (g - 1.0) / g) - 1.0) / c07.ETAH + 1.0;
  c07.DELHIN = (htr - 1.0) * HTINF;
  const double mach = c07.MACHIN;
  const double dcpo = (c07.PTRHIN - 1.0) * std::pow(1.0 + 0.5 * (g - 1.0) * mach * mach, g / (g - 1.0)) /
                      (0.5 * g * mach * mach);
  af_message("");
  af_message(" Actuator disk plane at x/c =" + af_fmt_f(c07.XCDELH, 6, 3) + "   i =" + af_fmt_i(IDELH, 4) +
             "   j =" + af_fmt_i(JDELH1, 4) + " .." + af_fmt_i(JDELH2, 4));
  af_message(" pt2/pt1 =" + af_fmt_g(c07.PTRHIN, 14, 6) + "   dCpo =" + af_fmt_g(dcpo, 14, 6));
  af_message(" ht2/ht1 =" + af_fmt_g(htr, 14, 6) + "   etah =" + af_fmt_g(c07.ETAH, 14, 6));
  return AF_OK;
}

int readop()
{
  const int unit = 4;
  const std::string name = "params." + case_suffix();
  if (af_open_unit(unit, name, "r") != AF_OK)
    return AF_OK;
  af_message("");
  af_message(" Reading new parameters from  " + name.substr(0, name.find(' ')) + " ...");
  FILE *f = af_unit(unit);
  int record = 0;
  // Next non-blank line of the file; false at its end.
  auto next = [&](std::string &line) {
    for (;;) {
      line.clear();
      int ch;
      bool any = false;
      while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
        line.push_back(static_cast<char>(ch));
        any = true;
      }
      if (!any && ch == EOF)
        return false;
      ++record;
      if (line.find_first_not_of(" \t\r") != std::string::npos)
        return true;
    }
  };
  auto bad = [&] {
    kadu_say("READOP: Unreadable record", record, "in", name);
    af_close_unit(unit);
    return AF_STOP;
  };
  // A record whose items do not read whole as numbers of their kind (a
  // decimal comma would give the first part of a number) is refused with
  // the item.  kinds: as af_number_refusal takes them.
  auto unreadable = [&](const std::string &line, const char *kinds) {
    const std::string why = af_number_refusal(line.substr(0, line.find_first_of("|!")), kinds);
    if (why.empty())
      return false;
    kadu_say("READOP: Unreadable record " + std::to_string(record) + " in " + name + ": " + why);
    af_close_unit(unit);
    return true;
  };
  // An item after the last value of a record is refused, never dropped.
  auto extra = [&](const std::string &item) {
    kadu_say("READOP: Item after the last of a record in " + name + " line " + std::to_string(record) +
             (item.empty() ? "" : ": " + item));
    af_close_unit(unit);
    return AF_STOP;
  };
  std::string line, after;
  int32_t counts[2];
  if (!next(line))
    return bad();
  if (unreadable(line, "i"))
    return AF_STOP;
  if (af_list_read(line, counts, 2) != AF_OK)
    return bad();
  if (af_item_after(line, counts, 2, after))
    return extra(after);
  // A count's magnitude is the case's number of modes of its kind; its
  // sign says how the values below are meant: negative, changes of the
  // amplitudes; positive (or 0 for no modes), the new amplitudes.  The
  // counts are compared as 64-bit magnitudes (the most negative int has no
  // int magnitude).
  const int nmodn = counts[0];
  const int nposn = counts[1];
  // Counts that do not match the case's modes would give its amplitudes to
  // the wrong modes or none: the file is refused, before any iteration.
  const auto wrong_count = [&](const char *what, int given, int declared, const char *word) {
    kadu_say("READOP: Wrong number of " + std::string(what) + " modes in " + name + " record " +
             std::to_string(record) + ": " + std::to_string(given) + " (" + word + " of kadu." +
             case_suffix() + " is " + std::to_string(declared) + "). File not read.");
    af_close_unit(unit);
    return AF_STOP;
  };
  if (std::llabs(static_cast<long long>(nmodn)) != NMOD())
    return wrong_count("geometry", nmodn, NMOD(), "NMODN");
  if (std::llabs(static_cast<long long>(nposn)) != NPOS())
    return wrong_count("position", nposn, NPOS(), "NPOSN");
  for (int m = 1; m <= NMOD(); ++m) {
    double v;
    if (!next(line))
      return bad();
    if (unreadable(line, "r"))
      return AF_STOP;
    if (af_list_read(line, &v, 1) != AF_OK)
      return bad();
    if (af_item_after(line, &v, 1, after))
      return extra(after);
    const int k = c03.IGMOD(m);
    RMOD(k) = nmodn < 0 ? v : v - AMOD(k);
  }
  for (int m = 1; m <= NPOS(); ++m) {
    double v;
    if (!next(line))
      return bad();
    if (unreadable(line, "r"))
      return AF_STOP;
    if (af_list_read(line, &v, 1) != AF_OK)
      return bad();
    if (af_item_after(line, &v, 1, after))
      return extra(after);
    const int k = c03.IGPOS(m);
    RPOS(k) = nposn < 0 ? v : v - APOS(k);
  }
  if (!next(line)) {
    kadu_say("*** New flow conditions not set.");
    af_close_unit(unit);
    return AF_OK;
  }
  double v[4];
  if (unreadable(line, "r"))
    return AF_STOP;
  if (af_list_read(line, v, 4) != AF_OK)
    return bad();
  if (af_item_after(line, v, 4, after))
    return extra(after);
  // The flow conditions are the last record: a line after them (a second
  // set of conditions, a stray item) would be dropped.
  if (next(line)) {
    kadu_say("READOP: Line after the last record in " + name + " line " + std::to_string(record) + ": " +
             line.substr(0, line.find_last_not_of(" \t\r") + 1));
    af_close_unit(unit);
    return AF_STOP;
  }
  af_close_unit(unit);
  double a = v[0], c = v[1], m = v[2], r = v[3];
  // The new conditions are held to the ranges of the parameter file.
  const auto out_of_range = [&](const char *what, double value, const std::string &range) {
    kadu_say("READOP: " + std::string(what) + " out of range in " + name + " record " +
             std::to_string(record) + ": " + value_text(value) + " (" + range + ")");
    return AF_STOP;
  };
  if (!(std::isfinite(a) && std::fabs(a) <= 180.0))
    return out_of_range("ALFAIN", a, "degrees, must lie in -180 .. 180");
  if (!std::isfinite(c))
    return out_of_range("CLIFIN", c, "must be finite");
  if (!(std::isfinite(m) && m > 0.0))
    return out_of_range("MACHIN", m, "must be above 0");
  if (is_subsonic_far_field(c03.IFFBC) && !(m < 1.0))
    return out_of_range("MACHIN", m, "must be below 1 with far field " + std::to_string(c03.IFFBC));
  if (!(std::isfinite(r) && r >= 0.0 && r <= REYN_MAX))
    return out_of_range("REYNIN", r,
                        "0 for an inviscid case, else above 0 and at most " + value_text(REYN_MAX));
  if (r > 0.0 && !(ACRIT() > 0.0))
    return out_of_range("REYNIN", r, "a viscous case needs ACRIT above 0 in kadu." + case_suffix());
  if (c10.LMSQCL)
    m *= std::sqrt(c);
  if (c10.LRSQCL)
    r *= std::sqrt(c);
  c07.ALFAIN = a * c09.PI / 180.0;
  c07.CLIFIN = c;
  c07.MACHIN = m;
  c07.REYNIN = r;
  af_message("");
  af_message(" New flow conditions:");
  af_message(" ALFAIN =" + af_fmt_f(c07.ALFAIN * 180.0 / c09.PI, 10, 5) +
             "     CLIFIN =" + af_fmt_f(c07.CLIFIN, 10, 5));
  af_message(" MACHIN =" + af_fmt_f(c07.MACHIN, 10, 5) + "     REYNIN =" + af_fmt_f(c07.REYNIN / 1e6, 10, 5) +
             "e6");
  af_message("");
  return AF_OK;
}

int init()
{
  // Constants.
  VERSN = SOLVER_VERSION;
  c09.PI = 3.141592653589793;
  compnum.COMPNUM[0][0] = compnum.COMPNUM[0][1] = ' ';
  for (int k = 1; k <= 99; ++k) {
    compnum.COMPNUM[k][0] = static_cast<char>('0' + k / 10);
    compnum.COMPNUM[k][1] = static_cast<char>('0' + k % 10);
  }
  if (int st = check_state_counts(); st != AF_OK)
    return st;
  if (int st = set_gas_constants(); st != AF_OK)
    return st;
  if (int st = indini(); st != AF_OK)
    return st;

  // Parameter file.
  const std::string cas = case_suffix();
  MsParams p;
  bool error = false;
  int error_line = 0;
  std::string error_why;
  if (msread(2, "kadu." + cas, error, NGLX, NBL(), p, &error_line, &error_why) != AF_OK)
    return AF_STOP;
  // A value that does not parse would leave its setting at a default (a
  // "nan" Reynolds number makes the case inviscid), one with a decimal
  // comma would give its first part: refuse the file.
  if (error) {
    kadu_say("INIT: Read error in kadu." + cas + " line " + std::to_string(error_line) +
             (error_why.empty() ? "" : ": " + error_why));
    return AF_STOP;
  }
  if (check_parameters(p, "kadu." + cas) != AF_OK)
    return AF_STOP;
  int nvar = 0;
  take_parameters(p, nvar);
  CSETUP = 15.0;
  c21.C21A = 1.8;
  WOFFD = WOFFT = WDS = WTH = 0.0;

  // Case flags.
  const int nc = c03.NCCODE;
  const auto &con = c03.IGCON;
  c10.LMIXIN = has_code(con, nc, 11) || has_code(con, nc, 12);
  c10.LPTINL = has_code(con, nc, 19);
  c10.LGEXP = has_code(con, nc, 20);
  c10.LPEXP = has_code(con, nc, 30);
  c10.LGINV = has_code(con, nc, 40);
  c10.LPINV = has_code(con, nc, 50);
  if (!c10.LGEXP && !c10.LGINV)
    NMOD() = 0;
  if (!c10.LPEXP && !c10.LPINV)
    NPOS() = 0;
  if (NMOD() > NMODX) {
    kadu_say("INIT: Array overflow. NMODX too small.");
    return AF_STOP;
  }
  if (NPOS() > NPOSX) {
    kadu_say("INIT: Array overflow. NPOSX too small.");
    return AF_STOP;
  }
  if ((c10.LMIXIN || c10.LGINV || c10.LPINV) && (c03.ISMOVE == 999 || c03.ISPRES == 999)) {
    kadu_say("** Must specify ISMOVE and ISPRES in kadu." + cas);
    return AF_STOP;
  }
  MCRIT() = std::min(MCRIT(), 0.99999);
  c10.LVISC = c07.REYNIN != 0.0;
  // The march measures changes of the amplification exponent against
  // ACRIT and the update relaxes by it: a viscous case needs it positive.
  if (c07.REYNIN > 0.0 && !(ACRIT() > 0.0)) {
    kadu_say("INIT: ACRIT must be positive in a viscous case");
    return AF_STOP;
  }

  if (read_suction(cas) != AF_OK)
    return AF_STOP;
  if (int st = report_header(); st != AF_OK)
    return st;
  if (int st = dhini(); st != AF_OK)
    return st;

  // Global variables and constraints.
  c05 = C05{};
  for (int m = 1; m <= NMODX; ++m)
    c03.IGMOD(m) = 0;
  for (int m = 1; m <= NPOSX; ++m)
    c03.IGPOS(m) = 0;
  c10.LMSQCL = c10.LRSQCL = false;
  double clc = 0.0;
  double rec = 0.0;
  if (ITOT != 0) {
    clc = LIFT / (0.5 * RHOINF * QINF * QINF);
    rec = RHOINF * QINF / MUINF * REYN;
  }
  if (int st = number_variables(nvar); st != AF_OK)
    return st;
  if (int st = number_constraints(clc, rec); st != AF_OK)
    return st;
  if (c10.LGEXP || c10.LPEXP)
    if (int st = readop(); st != AF_OK)
      return st;
  // The files of the case's modes are read in every iteration: one that
  // cannot be taken stops the run here, before the first.
  if (NMOD() > 0)
    if (int st = modes_file_check(); st != AF_OK)
      return st;
  if (c10.LPEXP || c10.LPINV)
    if (int st = moves_file_check(); st != AF_OK)
      return st;

  freestream();

  for (int s = 1; s <= 2 * NBL(); ++s) {
    c08.XTR(s) = std::clamp(c08.XTR(s), -1.0, 1.0);
    if (c08.XTR(s) == 0.0) {
      kadu_say("Cannot have transition exactly at x/c=0.  Setting XTR1 = 0.005");
      c08.XTR(s) = 0.005;
    }
  }
  for (int k = 1; k <= NBL(); ++k)
    c16.SLEM(k) = SLE(k);
  if (c05.KDELH == 0)
    DELH = c07.DELHIN;
  if (INITFL == 0)
    rqinit();
  if (int st = xysini(); st != AF_OK)
    return st;

  if (c03.IFFBC == 1 && c05.KCIRC != 0)
    kadu_say("*** Circulation DOF(3) incompatible with solid-wall BCs !");
  if (c03.IFFBC == 2 && c05.KMAS1(NBL()) != 0)
    kadu_say("*** Mass-fraction DOF(16) incompatible with vortex BCs !");
  if ((c03.IFFBC == 4 || c03.IFFBC == 5) && c05.KCIRC != 0)
    kadu_say("*** Circulation DOF(3) incompatible with supersonic BCs !");
  return AF_OK;
}
