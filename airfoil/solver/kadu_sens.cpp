// Sensitivities of the converged Newton system: the response of every
// global variable to each design variable (angle of attack, Mach number,
// Reynolds number, geometry-mode and position-mode amplitudes) with the
// other constraints held, the sensitivities of lift, moment and drag, the
// surface distributions of Cp and Hk with theirs, and the sensitivity file
// "sensx." that outside design tools read.

#include "kadu_sens.h"
#include "af_io.h"
#include "af_solve.h"
#include "af_state.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"
#include "kadu_update.h"
#include "ug_atomic_file.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{

// Slots 0 to NGLX, one per right-hand-side column. Column k belongs to global variable k-1, so
// column 5 is variable 4. A design variable whose column is 0 puts its terms in slot 0, which the
// sums over columns in cpcalc and cpvsen leave out.
constexpr int NCOL = NGLX + 1;

// Persistent work of glosen.
struct GlosenWork {
  // Built once per glosen call and copied into GSOLA before each solve, because each solve
  // replaces a different row.
  FArr<double, Ext<NGLX>, Ext<NGLX + 1, 0>> GLSYSM; // the sensitivity template (a copy of GCJAC)
  // Indexed (variable, design column): the response for column k starts NGLX*(k-1) values into the
  // data, the layout ldmsen and cpvsen step through.
  FArr<double, Ext<NGLX>, Ext<NGLX>> DGLSEN;        // response of variable g per unit of design column K
  int LVSEN[NGLX + 7];
  // Marks design columns already solved for, so that two constraint codes naming the same variable
  // give one solve and one entry in LVSEN.
  bool VSPENT[NGLX + 1];
  int NSENS;
};
GlosenWork gs;

// Persistent work of cpcalc.
struct CpWork {
  double PW_GL[2][NCOL];
  double TH_GL[NCOL], DS_GL[NCOL], UE_GL[NCOL];
};
CpWork cw;

// Change of the variable of column c in the response x (x[g-1] the change
// of global variable g); columns 0 and 1 give 0.
double change(const double *x, int c)
{
  return c >= 2 ? x[c - 2] : 0.0;
}

// A response that can be stored: finite throughout and reaching its own
// design variable.
bool usable(const double *x, int k)
{
  // A NaN or infinity in one variable would spread into every sum taken over the response, so a
  // single one rejects the whole column.
  for (int g = 1; g <= c03.NGVAR; ++g)
    if (!std::isfinite(x[g - 1]))
      return false;
  // The callers divide by this change to get a derivative, so zero cannot be accepted.
  return change(x, k) != 0.0;
}

// The change vector of c06 and c04 from a response.
void load_changes(const double *x)
{
  // Clears from -1, the lowest index used, and up to NGLX rather than NGVAR, so nothing of an
  // earlier response is left when the changes are scattered.
  for (int g = -1; g <= NGLX; ++g)
    c06.DGLOB(g) = 0.0;
  for (int g = 1; g <= c03.NGVAR; ++g)
    c06.DGLOB(g) = x[g - 1];
  scatter_global_changes();
}

// Change of the freestream Reynolds number REYN*RHOINF*QINF/MUINF per unit
// mass-flow variable at fixed REYN.
double reynolds_per_mass()
{
  // Quotient rule on the Reynolds number. FFLIN(1), (2) and (5) act as the derivatives of RHOINF,
  // QINF and MUINF with respect to Mach number squared; dividing by FFLIN(4), the derivative of
  // the mass-flow variable, converts the result to a per-mass one.
  const auto &f = c07.FFLIN;
  return ((f(1) * QINF + f(2) * RHOINF) * REYN / MUINF - RHOINF * QINF * REYN * f(5) / (MUINF * MUINF)) /
         f(4);
}

// The five force coefficients' changes for response x.
void force_changes(const double *x, double d[5])
{
  // A coefficient is a force over the dynamic pressure q, FFLIN(7). Its change is the force's
  // change over q, less force times dq over q squared, where dq = FFLIN(6) * dm / FFLIN(4). The
  // second part vanishes when the response leaves the mass-flow variable alone.
  const double q = c07.FFLIN(7), dm = change(x, c05.KMASS);
  const double f[5] = {LIFT, CMOM, CDW, CDV, CDF};
  const ColR *gl[5] = {&c19.LIFT_GL, &c19.CMOM_GL, &c19.CDW_GL, &c19.CDV_GL, &c19.CDF_GL};
  for (int a = 0; a < 5; ++a) {
    double s = 0.0;
    // The gradient arrays are indexed by column, hence g + 1 for variable g.
    for (int g = 1; g <= c03.NGVAR; ++g)
      s += (*gl[a])(g + 1) * x[g - 1] / q;
    if (dm != 0.0)
      s -= dm * f[a] * c07.FFLIN(6) / (q * q * c07.FFLIN(4));
    d[a] = s;
  }
}

// Stores the force sensitivities of design column k from response x.
void store_forces(int k, const double *x)
{
  // Must come before the mode and position loops below, which read the changes from DMOD and DPOS
  // rather than from x.
  load_changes(x);
  double d[5];
  force_changes(x, d);
  const double da = change(x, c05.KALFA), dm = change(x, c05.KMASS);
  if (k == c05.KALFA) {
    // Divides by da unguarded: the caller has to pass a response that passed usable().
    for (int a = 0; a < 5; ++a)
      SENA(a + 1) = d[a] / da;
    c07.DALDA = 1.0;
  } else if (k == c05.KMASS) {
    // Converts the mass-flow change to a Mach change: dm / FFLIN(4) is the change of Mach squared,
    // and dividing by 2*MINF gives that of Mach. With MINF = 0.5, FFLIN(4) = 2 and dm = 1, dmach
    // is 0.5.
    const double dmach = dm * 0.5 / (MINF * c07.FFLIN(4));
    if (dmach != 0.0) {
      for (int a = 0; a < 5; ++a)
        SENM(a + 1) = d[a] / dmach;
      c07.DALDM = da / dmach;
    }
  } else if (k == c05.KREYN) {
    // Total change of the freestream Reynolds number: the part from REYN itself plus the part from
    // a mass-flow change at fixed REYN. These are the two coefficients glosen puts in the row that
    // holds the Reynolds number.
    const double dr = change(x, c05.KREYN) * QINF * RHOINF / MUINF + dm * reynolds_per_mass();
    if (dr != 0.0) {
      for (int a = 0; a < 5; ++a)
        SENR(a + 1) = d[a] / dr;
      c07.DALDR = da / dr;
    }
  }
  // q counts the active modes while m is the mode's own number. Results are filed under m, so they
  // stay in place whichever modes are active. A column belongs to one mode, hence the break.
  for (int q = 1; q <= NMOD(); ++q) {
    const int m = c03.IGMOD(q);
    if (c05.KMOD(m) != k)
      continue;
    const double dmod = c04.DMOD(m);
    stats.GMS1(m) = d[0] / dmod;
    stats.GMS2(m) = d[1] / dmod;
    stats.GMS3(m) = d[2] / dmod;
    stats.GMS4(m) = d[3] / dmod;
    stats.GMS5(m) = d[4] / dmod;
    c07.DALDMD(m) = da / dmod;
    break;
  }
  for (int q = 1; q <= NPOS(); ++q) {
    const int p = c03.IGPOS(q);
    if (c05.KPOS(p) != k)
      continue;
    const double dpos = c04.DPOS(p);
    stats.PMS1(p) = d[0] / dpos;
    stats.PMS2(p) = d[1] / dpos;
    stats.PMS3(p) = d[2] / dpos;
    stats.PMS4(p) = d[3] / dpos;
    stats.PMS5(p) = d[4] / dpos;
    c07.DALDPS(p) = da / dpos;
    break;
  }
}

// Solved column c of unknown r at station i, zero outside the grid.
double sol(int r, int c, int i)
{
  // cpcalc asks for station i - 1, which is 0 when a leading edge sits at station 1; such a
  // neighbour contributes nothing.
  if (i < 1 || i > II())
    return 0.0;
  return rhs.RHS(r, c, i);
}

// Little-endian record writer of the sensitivity file.
class Records
{
public:
  explicit Records(FILE *f) : f_(f) {}
  void i4(int32_t v) { put(static_cast<uint32_t>(v), 4); }
  // True is stored as -1, four bytes of all ones, and false as 0.
  void l4(bool v) { i4(v ? -1 : 0); }
  void r8(double v)
  {
    // Copies the bit pattern into an integer so that put can emit it by shifts, independent of the
    // host's byte order.
    uint64_t b;
    std::memcpy(&b, &v, 8);
    put(b, 8);
  }
  void text(const char *s, std::size_t n)
  {
    const std::size_t at = buf_.size();
    buf_.resize(at + n);
    std::memcpy(buf_.data() + at, s, n);
  }
  // Ends the record being built and writes it.
  void end()
  {
    // A record is framed by its byte count before and after, the usual layout of Fortran
    // unformatted sequential files. Three i4 values give 4 + 12 + 4 = 20 bytes, with 12 in both
    // counts; an empty record is two zero counts.
    const uint32_t n = static_cast<uint32_t>(buf_.size());
    std::vector<unsigned char> frame;
    auto le = [&](uint32_t v) {
      for (int k = 0; k < 4; ++k)
        frame.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    le(n);
    frame.insert(frame.end(), buf_.begin(), buf_.end());
    le(n);
    // After the first failure nothing more is written and the first errno is kept, so a caller can
    // build the whole file and test ok() once at the end.
    if (ok_ && std::fwrite(frame.data(), 1, frame.size(), f_) != frame.size()) {
      ok_ = false;
      error_ = errno;
    }
    buf_.clear();
  }
  bool ok() const { return ok_; }
  // errno of the write that failed (0 while none has).
  int error() const { return error_; }

private:
  void put(uint64_t v, int n)
  {
    for (int k = 0; k < n; ++k)
      buf_.push_back(static_cast<unsigned char>(v >> (8 * k)));
  }
  FILE *f_;
  std::vector<unsigned char> buf_;
  bool ok_ = true;
  int error_ = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Surface distributions.
// ---------------------------------------------------------------------------
void cpcalc()
{
  const int ii = II(), jj = JJ(), nrhs = c03.NRHS;
  const bool visc = c10.LVISC;
  for (int n = 1; n <= NBL(); ++n) {
    // The leading-edge station takes the mean of the two sides' first stations downstream, the
    // same value on both sides. This overwrites the state arrays and must precede the side loop,
    // which starts at this station and forms Hk from them.
    const int i0 = c14.ILE(n), s1 = c14.IS1(n), s2 = c14.IS2(n);
    THETA(i0, s1) = THETA(i0, s2) = 0.5 * (THETA(i0 + 1, s1) + THETA(i0 + 1, s2));
    DSTAR(i0, s1) = DSTAR(i0, s2) = 0.5 * (DSTAR(i0 + 1, s1) + DSTAR(i0 + 1, s2));
  }
  const auto &f = c07.FFLIN;
  for (int s = 1; s <= 2 * NBL(); ++s) {
    // Odd sides are upper, even sides lower: side 3 is the upper and side 4 the lower side of
    // element 2.
    const int n = (s + 1) / 2, a = s % 2 == 1 ? 0 : 1;
    const bool upper = a == 0;
    // jw is the wall streamline and jn its neighbour away from the wall. The tube between them
    // carries the lower streamline's number, so it is jw on the upper side and jw - 1 on the
    // lower. Likewise t1 is the lower and t2 the upper streamline of the pair.
    const int jw = upper ? c14.JW1(n) : c14.JW2(n), jn = upper ? jw + 1 : jw - 1;
    const int tube = upper ? jj + jw : jj + jw - 1;
    const int t1 = upper ? jw : jn, t2 = upper ? jn : jw;
    // Rows of the solved system: streamlines first, then tube j at jj + j, then three rows per
    // side, of which the second and third are the momentum and displacement thickness. With jj =
    // 40, side 2 has them at 84 and 85.
    const int r2 = 2 * jj + 3 * s - 2, r3 = 2 * jj + 3 * s - 1;
    for (int i = c14.ILE(n); i <= ii - 1; ++i) {
      double pw[2];
      pwlin(i, n, pw[0], pw[1], cw.PW_GL[0], cw.PW_GL[1], true);
      const double cp = (pw[a] - (PINF - P0)) / f(7);
      psens.CPSEN(i, s, 1) = cp;
      // PINF and the dynamic pressure move with Mach number, so Cp depends on the mass-flow
      // variable even at fixed wall pressure. This is the derivative per Mach squared; the
      // division by f(4) below makes it per unit mass.
      const double dcpdm = -f(3) / f(7) - cp * f(6) / f(7);
      gsens.CP_GL(i, s, 0) = 0.0;
      for (int k = 1; k <= nrhs; ++k)
        gsens.CP_GL(i, s, k) = cw.PW_GL[a][k] / f(7);
      gsens.CP_GL(i, s, c05.KMASS) += dcpdm / f(4);
      // Without boundary layers Hk is the constant 1 with zero derivatives, and the solved
      // boundary-layer rows are not read.
      if (!visc) {
        psens.HKSEN(i, s, 1) = 1.0;
        for (int k = 0; k <= nrhs; ++k)
          gsens.HK_GL(i, s, k) = 0.0;
        continue;
      }
      double ue, ue_u0, ue_ug, ue_th, ue_ds;
      uef(c11.UEINV(i, s), c11.UEGRAD(i, s), THETA(i, s), DSTAR(i, s), WTH, WDS, ue, ue_u0, ue_ug, ue_th,
          ue_ds);
      // Chain rule through uef: derivative of the edge velocity with respect to the q-th quantity
      // that UEINV and UEGRAD depend on.
      auto q_coef = [&](int q) { return ue_u0 * ues.UEINV_D(i, s, q) + ue_ug * ues.UEGRAD_D(i, s, q); };
      // The solved columns are coefficients standing on the right-hand side, so the change of an
      // unknown per unit global variable is minus its entry. TH_GL and DS_GL are negated at once;
      // v gathers the grid and density terms unsigned and is negated when UE_GL is formed.
      for (int k = 1; k <= nrhs; ++k) {
        cw.TH_GL[k] = -sol(r2, k, i);
        cw.DS_GL[k] = -sol(r3, k, i);
        double v = q_coef(1) * sol(tube, k, i - 1) + q_coef(2) * sol(tube, k, i);
        // Three stations, i - 1 to i + 1, each with a coefficient for the lower and the upper
        // streamline: 4 and 5, then 6 and 7, then 8 and 9.
        for (int off = 0; off < 3; ++off)
          v += q_coef(4 + 2 * off) * sol(t1, k, i - 1 + off) + q_coef(5 + 2 * off) * sol(t2, k, i - 1 + off);
        cw.UE_GL[k] = -v + ue_th * cw.TH_GL[k] + ue_ds * cw.DS_GL[k];
      }
      cw.TH_GL[0] = cw.DS_GL[0] = cw.UE_GL[0] = 0.0;
      // Direct dependence of the edge velocity on the global variables, added to what arrives
      // through the solved unknowns. Adding rather than assigning keeps both parts.
      cw.UE_GL[c05.KMASS] += q_coef(3);
      cw.UE_GL[c05.KALFA] += q_coef(10);
      for (int e = 1; e <= NBL(); ++e) {
        cw.UE_GL[c05.KMAS1(e)] += q_coef(12);
        cw.UE_GL[c05.KSBLE(e)] += q_coef(13);
      }
      for (int m = 1; m <= NPOS(); ++m) {
        const int p = c03.IGPOS(m);
        cw.UE_GL[c05.KPOS(p)] += q_coef(13 + p);
      }
      double hk = 1.0, hk_th = 0.0, hk_ds = 0.0, hk_ue = 0.0;
      // The shape parameter divides by the momentum thickness; where that is not positive, Hk
      // stays 1 with zero derivatives.
      if (THETA(i, s) > 0.0) {
        const double th = THETA(i, s), h = DSTAR(i, s) / th, u = UEDGE(i, s);
        const double den = (HTINF - 0.5 * u * u) * c09.GM1;
        const double msq = u * u / den;
        double hk_h, hk_msq;
        hkin(h, msq, GAMMA, hk, hk_h, hk_msq);
        // Chain rule on h = DSTAR/THETA. For THETA = 0.002 and DSTAR = 0.005, h is 2.5, dh/dTHETA
        // is -1250 and dh/dDSTAR is 500.
        hk_th = -h / th * hk_h;
        hk_ds = hk_h / th;
        // Differentiates msq = u*u/den, including the dependence of den on u, which supplies the
        // msq * GM1 term.
        hk_ue = (msq * c09.GM1 + 2.0) * u / den * hk_msq;
      }
      psens.HKSEN(i, s, 1) = hk;
      gsens.HK_GL(i, s, 0) = 0.0;
      for (int k = 1; k <= nrhs; ++k)
        gsens.HK_GL(i, s, k) = hk_th * cw.TH_GL[k] + hk_ds * cw.DS_GL[k] + hk_ue * cw.UE_GL[k];
    }
  }
}

// Needs the CP_GL and HK_GL that cpcalc left behind. A column without a usable response is
// reported and skipped while the others are still stored, and the result is then false.
bool cpvsen(int ndim, int nsens, const int *lvsen, const double *sol_)
{
  const int ii = II(), ngvar = c03.NGVAR;
  bool all = true;
  for (int n = 1; n <= nsens; ++n) {
    const int k = lvsen[n - 1];
    // Column numbers count from 1 and ndim is the leading dimension, so x[g - 1] is the change of
    // variable g.
    const double *x = sol_ + static_cast<std::ptrdiff_t>(ndim) * (k - 1);
    if (!usable(x, k)) {
      kadu_say("CPVSEN: Zero perturbation for variable in RHS column", k);
      all = false;
      continue;
    }
    const double fk = change(x, k);
    for (int s = 1; s <= 2 * NBL(); ++s) {
      const int e = (s + 1) / 2;
      for (int i = c14.ILE(e); i <= ii - 1; ++i) {
        double cp = 0.0, hk = 0.0;
        for (int g = 1; g <= ngvar; ++g) {
          // Sums the partial derivatives over the global variables, then scales to a unit change
          // of the design variable itself. The result is a total derivative, with the other
          // variables responding.
          cp += gsens.CP_GL(i, s, g + 1) * x[g - 1] / fk;
          hk += gsens.HK_GL(i, s, g + 1) * x[g - 1] / fk;
        }
        // Column 1 is scratch space here: the sums read columns 2 and up, so overwriting it for
        // each design variable does not disturb the next one.
        gsens.CP_GL(i, s, 1) = cp;
        gsens.HK_GL(i, s, 1) = hk;
      }
    }
    // Slice 1 holds the values themselves, 2 to 4 the angle, Mach and Reynolds derivatives, 4 + m
    // those of mode m and NMODX + 4 + p those of position mode p. snwrit_file reads by the same
    // numbering.
    auto store = [&](int slice, double scale) {
      for (int s = 1; s <= 2 * NBL(); ++s) {
        const int e = (s + 1) / 2;
        for (int i = c14.ILE(e); i <= ii - 1; ++i) {
          psens.CPSEN(i, s, slice) = gsens.CP_GL(i, s, 1) * scale;
          psens.HKSEN(i, s, slice) = gsens.HK_GL(i, s, 1) * scale;
        }
      }
    };
    // The Mach slice turns a derivative per unit mass into one per unit Mach by the factor
    // dmass/dMach = 2 * MINF * FFLIN(4); with MINF = 0.5 and FFLIN(4) = 3 that is 3.
    if (k == c05.KALFA)
      store(2, 1.0);
    else if (k == c05.KMASS)
      store(3, 2.0 * MINF * c07.FFLIN(4));
    else if (k == c05.KREYN)
      store(4, 1.0);
    for (int q = 1; q <= NMOD(); ++q)
      if (c05.KMOD(c03.IGMOD(q)) == k) {
        store(4 + c03.IGMOD(q), 1.0);
        break;
      }
    for (int q = 1; q <= NPOS(); ++q)
      if (c05.KPOS(c03.IGPOS(q)) == k) {
        store(NMODX + 4 + c03.IGPOS(q), 1.0);
        break;
      }
  }
  return all;
}

// ---------------------------------------------------------------------------
// Force sensitivities.
// ---------------------------------------------------------------------------
void ldmsen(int ldim, int ncol, const int *kcol, const double *sol_)
{
  // Everything is cleared first, over the full mode and position ranges, so a variable with no
  // stored response reads as zero sensitivity. The columns passed in must already have passed
  // usable(), since store_forces divides by their changes.
  c07.DALDA = c07.DALDM = c07.DALDR = 0.0;
  for (int m = 1; m <= NMODX; ++m) {
    c07.DALDMD(m) = 0.0;
    stats.GMS1(m) = stats.GMS2(m) = stats.GMS3(m) = stats.GMS4(m) = stats.GMS5(m) = 0.0;
  }
  for (int p = 1; p <= NPOSX; ++p) {
    c07.DALDPS(p) = 0.0;
    stats.PMS1(p) = stats.PMS2(p) = stats.PMS3(p) = stats.PMS4(p) = stats.PMS5(p) = 0.0;
  }
  for (int a = 1; a <= 5; ++a)
    SENA(a) = SENM(a) = SENR(a) = 0.0;
  for (int j = 0; j < ncol; ++j) {
    const int k = kcol[j];
    if (k < 2 || k > NGLX)
      continue;
    store_forces(k, sol_ + static_cast<std::ptrdiff_t>(ldim) * (k - 1));
  }
}

// ---------------------------------------------------------------------------
// Global sensitivities.
// ---------------------------------------------------------------------------
int glosen()
{
  const int ngvar = c03.NGVAR, nrhs = c03.NRHS;
  // Template: the constraint rows of the last iteration, with the rows that
  // fixed a design variable during the run turned into rows that hold it.
  for (int k = 0; k <= NGLX; ++k)
    for (int r = 1; r <= NGLX; ++r)
      gs.GLSYSM(r, k) = 0.0;
  for (int k = 2; k <= nrhs; ++k)
    for (int r = 1; r <= ngvar; ++r)
      gs.GLSYSM(r, k) = c06.GCJAC(r, k);
  for (int k = 0; k <= NGLX; ++k)
    gs.VSPENT[k] = false;
  // Only empties a row; the caller then writes the coefficients of what the row is to hold.
  auto hold = [&](int r) {
    for (int k = 2; k <= nrhs; ++k)
      gs.GLSYSM(r, k) = 0.0;
  };
  for (int kc = 1; kc <= c03.NCCODE; ++kc) {
    const int r = c03.KGCON(kc);
    switch (c03.IGCON(kc)) {
    case 6:
      hold(r);
      gs.GLSYSM(r, c05.KALFA) = 1.0;
      break;
    case 15:
    case 16:
      hold(r);
      gs.GLSYSM(r, c05.KMASS) = 1.0;
      break;
    case 17:
    case 18:
      hold(r);
      // Two coefficients, because the quantity held is the freestream Reynolds number: if the mass
      // flow changes, REYN has to change with it to keep that number constant.
      gs.GLSYSM(r, c05.KREYN) = QINF * RHOINF / MUINF;
      gs.GLSYSM(r, c05.KMASS) = reynolds_per_mass();
      break;
    case 40:
      // This code owns one row per active mode, starting at r, so each mode is held by its own
      // row.
      for (int q = 1; q <= NMOD(); ++q) {
        hold(r + q - 1);
        gs.GLSYSM(r + q - 1, c05.KMOD(c03.IGMOD(q))) = 1.0;
      }
      break;
    default:
      break;
    }
  }

  // One solve per design variable.
  gs.NSENS = 0;
  for (int kc = 1; kc <= c03.NCCODE; ++kc) {
    const int code = c03.IGCON(kc);
    // Codes 20 and 40 span a row per active mode and 30 a row per active position mode; other
    // codes are visited once. Codes that name no design variable leave k at 0 and are passed over.
    const int rows = code == 20 || code == 40 ? NMOD() : code == 30 ? NPOS() : 1;
    for (int v = 1; v <= rows; ++v) {
      int k = 0;
      if (code == 5 || code == 6)
        k = c05.KALFA;
      else if (code == 15 || code == 16)
        k = c05.KMASS;
      else if (code == 17 || code == 18)
        k = c05.KREYN;
      else if (code == 20 || code == 40)
        k = c05.KMOD(c03.IGMOD(v));
      else if (code == 30)
        k = c05.KPOS(c03.IGPOS(v));
      if (k < 2 || gs.VSPENT[k])
        continue;
      gs.VSPENT[k] = true;
      // The constraint in row rr is given up and replaced by "variable k - 1 changes by 1"; the
      // remaining rows stay as in the template. For k = 5 the row has its single 1 in column 4,
      // and the solution shows how the other variables must move to keep the other constraints.
      const int rr = c03.KGCON(kc) + v - 1;
      for (int g = 1; g <= ngvar; ++g) {
        for (int r = 1; r <= ngvar; ++r)
          c06.GSOLA(r, g) = gs.GLSYSM(r, g + 1);
        c06.GSOLA(rr, g) = 0.0;
      }
      c06.GSOLA(rr, k - 1) = 1.0;
      for (int g = -1; g <= NGLX; ++g)
        c06.DGLOB(g) = 0.0;
      c06.DGLOB(rr) = 1.0;
      // DGLOB goes in as the right-hand side and comes back as the response.
      solvit(NGLX, ngvar, c06.GSOLA.data(), &c06.DGLOB(1));
      for (int g = 1; g <= ngvar; ++g)
        gs.DGLSEN(g, k) = c06.DGLOB(g);
      gs.LVSEN[gs.NSENS++] = k;
    }
  }

  // Forces and their linearisations, the surface distributions.
  int st = dvcalc();
  if (st == AF_OK)
    st = dwcalc();
  if (st == AF_OK) {
    fhcalc();
    st = ldcalc();
  }
  if (st != AF_OK)
    return st;
  cpcalc();

  // Force sensitivities of the variables whose response can be stored.
  int kept[NGLX + 7], nkept = 0;
  for (int n = 0; n < gs.NSENS; ++n) {
    const int k = gs.LVSEN[n];
    // Filters out responses that would put a zero or non-finite value into the force derivatives.
    // cpvsen below gets the unfiltered list, so that it can report the rejected columns and turn
    // the status into a failure.
    if (usable(&gs.DGLSEN(1, k), k))
      kept[nkept++] = k;
  }
  ldmsen(NGLX, nkept, kept, gs.DGLSEN.data());
  const bool all = cpvsen(NGLX, gs.NSENS, gs.LVSEN, gs.DGLSEN.data());
  if (c10.LGEXP || c10.LPEXP)
    (void)geosen();
  return all ? AF_OK : KADU_SENS_FAILED;
}

// Hands out pointers into glosen's own work space, so the next glosen call overwrites what they
// show. lvsen lists the solved columns and the return value is their count; column k of dglsen
// starts at NGLX*(k-1).
int glosen_columns(const int *&lvsen, const double *&dglsen)
{
  lvsen = gs.LVSEN;
  dglsen = gs.DGLSEN.data();
  return gs.NSENS;
}

// ---------------------------------------------------------------------------
// The sensitivity file.
// ---------------------------------------------------------------------------
int snwrit(const std::string &name, int unit)
{
  std::string fname = name;
  // A nonzero unit cuts the name at its first blank, or keeps it whole if it has none, and appends
  // an underscore and the unit's text.
  if (unit != 0)
    fname = name.substr(0, name.find(' ')) + "_" + compnum(unit);
  // Written beside its final name and renamed into place when complete
  // (UG_Atomic_File); a failure leaves any earlier file as it was.
  UG_Atomic_File file(fname);
  int status = snwrit_file(file);
  // snwrit_file has already reported its own failures, so only a failed move into place is
  // reported here.
  if (status == AF_OK && !af_place_file(file)) {
    snwrit_failed(fname, errno);
    status = KADU_SENS_FAILED;
  }
  return status;
}

void snwrit_failed(const std::string &name, int error)
{
  kadu_say("SNWRIT: cannot write " + name + af_reason_suffix(error));
}

// Writes and closes the file but does not move it to its final name; that is left to the caller,
// once this returns AF_OK. On failure the partial file is discarded and the reason printed.
int snwrit_file(UG_Atomic_File &file)
{
  // The error number is passed by value, so it is fixed before discard() runs and cannot be lost
  // to a later change of errno.
  auto fail = [&](int error) {
    file.discard();
    snwrit_failed(file.target(), error);
    return KADU_SENS_FAILED;
  };
  FILE *f = file.stream();
  if (f == nullptr)
    return fail(errno);

  const double q = c07.FFLIN(7);
  const double re = REYN * RHOINF * QINF / MUINF;
  const int ii = II(), nbl = NBL();
  auto ile = [&](int n) { return ILEK(n); };
  Records w(f);
  char code[32];
  // The identifier record has a fixed length of 32 bytes: four letters and 28 blanks.
  std::memset(code, ' ', 32);
  std::memcpy(code, "KADU", 4);
  w.text(code, 32);
  w.end();
  w.text(stati.CASENM, 32);
  w.end();
  w.i4(c05.KALFA);
  w.i4(c05.KMASS);
  // The Reynolds column is given only if the mass-flow variable is in the system too; otherwise a
  // reader finds 0.
  w.i4(c05.KMASS != 0 && c05.KREYN != 0 ? c05.KREYN : 0);
  w.end();
  w.l4(c10.LMSQCL);
  w.l4(c10.LRSQCL);
  w.end();
  w.r8(ALFA);
  w.r8(MINF);
  w.r8(re);
  w.end();
  for (double v : {RMSDA, RMSDR, RMSDV, DAMAX, DRMAX, DVMAX})
    w.r8(v);
  w.end();
  w.i4(ii);
  w.i4(nbl);
  w.i4(NMOD());
  w.i4(NPOS());
  w.end();
  for (int n = 1; n <= nbl; ++n) {
    // First and last contour station of the element: a leading edge at 21 with 81 wall nodes gives
    // 21 and 101.
    w.i4(ile(n));
    w.i4(ile(n) + NWALL(n) - 1);
  }
  w.end();
  for (int n = 1; n <= nbl; ++n)
    for (double v : {XLE(n), YLE(n), XTE(n), YTE(n), c16.SLEM(n) - SST(n)})
      w.r8(v);
  w.end();
  // One record of 23 reals: five coefficients, then for angle, Mach and Reynolds number the
  // angle's derivative followed by five force derivatives.
  for (double v : {LIFT, CMOM, CDW, CDV, CDF})
    w.r8(v / q);
  w.r8(c07.DALDA);
  for (int a = 1; a <= 5; ++a)
    w.r8(SENA(a));
  w.r8(c07.DALDM);
  for (int a = 1; a <= 5; ++a)
    w.r8(SENM(a));
  w.r8(c07.DALDR);
  for (int a = 1; a <= 5; ++a)
    w.r8(SENR(a));
  w.end();
  // One record per side, ten reals per station from the leading edge to ii - 1. With ii = 161 and
  // a leading edge at 41 that is 120 stations and 1200 reals.
  for (int s = 1; s <= 2 * nbl; ++s) {
    for (int i = ile((s + 1) / 2); i <= ii - 1; ++i) {
      w.r8(gsens.XSEN(i, s, 0));
      w.r8(gsens.YSEN(i, s, 0));
      for (int sl = 1; sl <= 4; ++sl) {
        w.r8(psens.CPSEN(i, s, sl));
        w.r8(psens.HKSEN(i, s, sl));
      }
    }
    w.end();
  }
  // Per active mode: a record of seven reals, then for each side one record of the mode shape at
  // the wall nodes and one of four reals per station. Slices go by the mode's own number k, not by
  // its place m in the list.
  for (int m = 1; m <= NMOD(); ++m) {
    const int k = c03.IGMOD(m);
    for (double v :
         {AMOD(k), c07.DALDMD(k), stats.GMS1(k), stats.GMS2(k), stats.GMS3(k), stats.GMS4(k), stats.GMS5(k)})
      w.r8(v);
    w.end();
    for (int s = 1; s <= 2 * nbl; ++s) {
      const int n = (s + 1) / 2;
      for (int j = 1; j <= NWALL(n); ++j)
        w.r8(c16.DNMODE(k, j, s));
      w.end();
      for (int i = ile(n); i <= ii - 1; ++i) {
        w.r8(gsens.XSEN(i, s, k));
        w.r8(gsens.YSEN(i, s, k));
        w.r8(psens.CPSEN(i, s, 4 + k));
        w.r8(psens.HKSEN(i, s, 4 + k));
      }
      w.end();
    }
  }
  for (int m = 1; m <= NPOS(); ++m) {
    const int p = c03.IGPOS(m);
    // The element count gets a record of its own ahead of the two lists whose lengths it sets.
    const int ne = c03.NELPOS(p);
    w.i4(ne);
    w.end();
    for (int l = 1; l <= ne; ++l)
      w.i4(c03.IELPOS(l, p));
    w.end();
    for (int l = 1; l <= ne; ++l) {
      w.r8(c06.XTPOS(l, p));
      w.r8(c06.YTPOS(l, p));
      w.r8(c06.GWTPOS(l, p));
    }
    w.end();
    for (double v :
         {APOS(p), c07.DALDPS(p), stats.PMS1(p), stats.PMS2(p), stats.PMS3(p), stats.PMS4(p), stats.PMS5(p)})
      w.r8(v);
    w.end();
    for (int s = 1; s <= 2 * nbl; ++s) {
      for (int i = ile((s + 1) / 2); i <= ii - 1; ++i) {
        // The geometry arrays place position modes right after the NMODX shape modes, while the Cp
        // and Hk arrays need 4 more for their leading slices.
        w.r8(gsens.XSEN(i, s, NMODX + p));
        w.r8(gsens.YSEN(i, s, NMODX + p));
        w.r8(psens.CPSEN(i, s, NMODX + 4 + p));
        w.r8(psens.HKSEN(i, s, NMODX + 4 + p));
      }
      w.end();
    }
  }
  // One test covers all the records above, since Records keeps the first write error.
  if (!w.ok())
    return fail(w.error());
  // Buffered data may reach the disk only on closing, so a full disk can first show up here; the
  // file counts as complete only after this succeeds.
  if (!file.close())
    return fail(errno);
  return AF_OK;
}
