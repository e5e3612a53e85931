// Boundary-layer step of a Newton iteration: the march and the coupling of
// its equations into the global Newton system.
//
// The march converges the boundary layer for the edge velocity the state
// holds; the Newton system must see how its equations change when the
// inviscid flow moves.  The edge velocity of a station is not an unknown of
// the global system: it is UE = UEINV + UEGRAD*(WTH*TH + WDS*DS), where
// UEINV, UEGRAD and the edge density factor depend on the grid nodes and
// cell densities next to the wall and on the global variables through the
// sensitivity tables of /ues/.  Each derivative of an equation with respect
// to UE (and EN, UN) is therefore spread by the chain rule over the node
// displacements, the cell densities, the boundary-layer thicknesses and the
// global-variable columns.

#include "af_io.h"
#include "af_spline.h"
#include "af_state.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_blocks.h"
#include "kadu_march.h"
#include "kadu_march_internal.h"
#include "kadu_newton.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>

namespace
{

// Chord fraction of each side's transition point, kept for the report.
struct SetblState {
  double XTRLOC[2 * NBX + 1];
};
SetblState sbs;

void add_col(int r, int col, int i, double v)
{
  if (col > 0)
    rhs.RHS(r, col, i) += v;
}
void set_col(int r, int col, int i, double v)
{
  if (col > 0)
    rhs.RHS(r, col, i) = v;
}

// Change of XI at node n of side s per unit stagnation-point movement,
// relative to the stagnation node.
double wall_move(int n, int s)
{
  int k = (s + 1) / 2;
  int j = s % 2 == 1 ? c14.JW1(k) : c14.JW2(k);
  double sign = s % 2 == 1 ? 1.0 : -1.0;
  return sign * std::hypot(c01.DXE(n, j, k), c01.DYE(n, j, k));
}

void couple_station(int i)
{
  const int jj = JJ();
  const double f_mass =
      c05.KREYN == 0 && c07.FFLIN(4) != 0.0
          ? REYN * (c07.FFLIN(5) / MUINF - c07.FFLIN(1) / RHOINF - c07.FFLIN(2) / QINF) / c07.FFLIN(4)
          : 0.0;
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const int k = (s + 1) / 2, sl = s - 2 * (k - 1);
    const int ile = c14.ILE(k);
    const double l_ile = wall_move(ile, s);
    const double xf_sble = c08.XTR(s) <= 0.0 ? l_ile * std::fabs(c08.XTR(s)) : l_ile;
    double xf_mod[NMODX + 1] = {};
    for (int mm = 1; mm <= NMOD(); ++mm)
      xf_mod[c03.IGMOD(mm)] = xiforc_mode(s, c03.IGMOD(mm));
    for (int e = 1; e <= 3; ++e) {
      const int r = 2 * jj + 3 * s - 4 + e;
      const int er = 3 * (sl - 1) + e;
      // a. Direct entries.
      rhs.RHS(r, 1, i) = c12.BLRES(er, k, i);
      double p_re = c12.BLJP[JP_RE](er, k, i);
      set_col(r, c05.KREYN, i, p_re);
      set_col(r, c05.KMASS, i, p_re * f_mass + c12.BLJP[JP_UT](er, k, i));
      for (int kk = 1; kk <= NBL(); ++kk) {
        set_col(r, c05.KMAS1(kk), i, 0.0);
        set_col(r, c05.KSBLE(kk), i, 0.0);
      }
      set_col(r, c05.KFREQ(s), i, c12.BLJP[JP_FR](er, k, i));
      set_col(r, c05.KSBLE(k), i, xf_sble * c12.BLJP[JP_XF](er, k, i));
      // A forcing point given as a chord fraction moves with the geometry
      // modes as the stations around it move.
      for (int mm = 1; mm <= NMOD(); ++mm) {
        const int g = c03.IGMOD(mm);
        add_col(r, c05.KMOD(g), i, xf_mod[g] * c12.BLJP[JP_XF](er, k, i));
      }

      for (int js = 1; js <= 2; ++js) {
        const int sj = js == 1 ? c14.IS1(k) : c14.IS2(k);
        const double lj = wall_move(ile, sj);
        for (int sg = 1; sg <= 2; ++sg) {
          const int n = i - 2 + sg;
          auto J = [&](int v) {
            return sg == 1 ? c12.BLJ1(e, sl, v, js, k, i) : c12.BLJ2(e, sl, v, js, k, i);
          };
          auto Q = [&](int q1) { return c12.BLJQ[q1 + sg - 1](e, sl, js, k, i); };
          const double a_ue = J(4), a_en = Q(Q_EN1), a_ht = Q(Q_HT1), a_xi = Q(Q_XI1);
          const double tk = WTH * THETA(n, sj) + WDS * DSTAR(n, sj);
          const double a_un = Q(Q_UN1) + tk * a_ue;
          auto S = [&](int q) {
            return ues.UEINV_D(n, sj, q) * a_ue + ues.RHO0F_D(n, sj, q) * a_en +
                   ues.UEGRAD_D(n, sj, q) * a_un;
          };
          // b. Blocks.
          vis.VBL(e, s, 1, js, i, sg) = J(1);
          vis.VBL(e, s, 2, js, i, sg) = J(2) + WTH * c11.UEGRAD(n, sj) * a_ue;
          vis.VBL(e, s, 3, js, i, sg) = J(3) + WDS * c11.UEGRAD(n, sj) * a_ue;
          // c. Right-hand-side columns.
          const double ue_inv = c11.UEINV(n, sj) + c11.UEGRAD(n, sj) * tk;
          rhs.RHS(r, 1, i) += (UEDGE(n, sj) - ue_inv) * a_ue + (RHO0FS(n, sj) - c11.RHO0F(n, sj)) * a_en;
          add_col(r, c05.KMASS, i, S(3));
          add_col(r, c05.KALFA, i, S(10));
          add_col(r, c05.KDELH, i, S(11) + ues.H0_DELH(n, sj) * a_ht);
          add_col(r, c05.KMAS1(k), i, S(12));
          add_col(r, c05.KSBLE(k), i, S(13));
          for (int mm = 1; mm <= NPOS(); ++mm) {
            int p = c03.IGPOS(mm);
            if (p >= 1 && p <= NPOSX)
              add_col(r, c05.KPOS(p), i, S(13 + p) + ues.XI_POS(n, sj, p) * a_xi);
          }
          for (int mm = 1; mm <= NMOD(); ++mm) {
            const int g = c03.IGMOD(mm);
            add_col(r, c05.KMOD(g), i, ues.XI_MOD(n, sj, g) * a_xi);
          }
          // The stagnation point moving changes XI of every station.
          add_col(r, c05.KSBLE(k), i, a_xi * (lj - wall_move(n, sj)));
        }
        for (int t = 1; t <= 2; ++t) {
          for (int d = 1; d <= 4; ++d) {
            const int node = i - 3 + d;
            double sum = 0.0;
            for (int sg = 1; sg <= 2; ++sg) {
              const int n = i - 2 + sg, off = node - n;
              if (off < -1 || off > 1)
                continue;
              const double a_ue = sg == 1 ? c12.BLJ1(e, sl, 4, js, k, i) : c12.BLJ2(e, sl, 4, js, k, i);
              const double a_en = c12.BLJQ[Q_EN1 + sg - 1](e, sl, js, k, i);
              const double tk = WTH * THETA(n, sj) + WDS * DSTAR(n, sj);
              const double a_un = c12.BLJQ[Q_UN1 + sg - 1](e, sl, js, k, i) + tk * a_ue;
              const int q = 4 + 2 * (off + 1) + (t - 1);
              sum +=
                  ues.UEINV_D(n, sj, q) * a_ue + ues.RHO0F_D(n, sj, q) * a_en + ues.UEGRAD_D(n, sj, q) * a_un;
            }
            vis.VDN(e, s, t, js, i, d) = sum;
          }
        }
        for (int c = 1; c <= 3; ++c) {
          const int cell = i - 3 + c;
          double sum = 0.0;
          for (int sg = 1; sg <= 2; ++sg) {
            const int n = i - 2 + sg, off = cell - n;
            if (off < -1 || off > 0)
              continue;
            const double a_ue = sg == 1 ? c12.BLJ1(e, sl, 4, js, k, i) : c12.BLJ2(e, sl, 4, js, k, i);
            const double a_en = c12.BLJQ[Q_EN1 + sg - 1](e, sl, js, k, i);
            const double tk = WTH * THETA(n, sj) + WDS * DSTAR(n, sj);
            const double a_un = c12.BLJQ[Q_UN1 + sg - 1](e, sl, js, k, i) + tk * a_ue;
            const int q = off == -1 ? 1 : 2;
            sum +=
                ues.UEINV_D(n, sj, q) * a_ue + ues.RHO0F_D(n, sj, q) * a_en + ues.UEGRAD_D(n, sj, q) * a_un;
          }
          vis.VDR(e, s, js, i, c) = sum;
        }
      }
    }
  }
}

void transition_report()
{
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const int k = (s + 1) / 2, npt = stati.NPT(k);
    const double arc = s % 2 == 1 ? SST(k) - XIT(s) : SST(k) + XIT(s);
    XTRX(s) = seval(arc, &XB(1, k), &XBP(1, k), &SB(1, k), npt);
    const double y = seval(arc, &YB(1, k), &YBP(1, k), &SB(1, k), npt);
    const double cx = XTE(k) - XLE(k), cy = YTE(k) - YLE(k), c2 = cx * cx + cy * cy;
    sbs.XTRLOC[s] = c2 > 0.0 ? ((XTRX(s) - XLE(k)) * cx + (y - YLE(k)) * cy) / c2 : 0.0;
  }
  af_message(" ");
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const char *kind =
        c03.ITRTYP(s) == 1 ? " forced transition at  X (x/c) i = " : "  free  transition at  X (x/c) i = ";
    af_message(" Side" + af_fmt_i(s, 2) + kind + af_fmt_f(XTRX(s), 9, 4) + " (" +
               af_fmt_f(sbs.XTRLOC[s], 6, 4) + ")" + af_fmt_i(ITRANS(s), 5));
  }
}

} // namespace

double xiforc_mode(int s, int g)
{
  const int k = (s + 1) / 2, ile = c14.ILE(k), ite = c14.ITE(k);
  const double len = c11.XI(ite, s), xf = c11.XIFORC(s);
  const double stretch = len > 0.0 ? xf * ues.XI_MOD(ite, s, g) / len : 0.0;
  const double xtr = c08.XTR(s);
  const double cx = XTE(k) - XLE(k), cy = YTE(k) - YLE(k), c2 = cx * cx + cy * cy;
  if (xtr <= 0.0 || c2 <= 0.0)
    return stretch;
  // Chord fraction of wall node i and its change per unit of the mode (the
  // node moves along the normal).
  auto proj = [&](int i) {
    return ((gsens.XSEN(i, s, 0) - XLE(k)) * cx + (gsens.YSEN(i, s, 0) - YLE(k)) * cy) / c2;
  };
  auto proj_mode = [&](int i) { return (gsens.XSEN(i, s, g) * cx + gsens.YSEN(i, s, g) * cy) / c2; };
  for (int i = ile + 1; i <= ite; ++i) {
    const double p1 = proj(i - 1), p2 = proj(i);
    if (!(p2 >= xtr && p1 < xtr))
      continue;
    const double x1 = c11.XI(i - 1, s), x2 = c11.XI(i, s);
    const double t = (xtr - p1) / (p2 - p1);
    // A point held by one of the limits (a corner, the first stations,
    // the trailing edge) moves with the stretch of the side.
    if (std::fabs(x1 + t * (x2 - x1) - xf) > 1e-6 * std::max(1.0, len))
      return stretch;
    const double dp = (1.0 - t) * proj_mode(i - 1) + t * proj_mode(i);
    return (1.0 - t) * ues.XI_MOD(i - 1, s, g) + t * ues.XI_MOD(i, s, g) - (x2 - x1) / (p2 - p1) * dp;
  }
  return stretch;
}

int setbl()
{
  for (int k = 1; k <= NBL(); ++k) {
    const int npt = stati.NPT(k);
    if (npt < 2 || npt > IBX) {
      af_message("SETBL: element " + std::to_string(k) + " has " + std::to_string(npt) + " contour points");
      return AF_STOP;
    }
  }
  if (int st = xicalc(); st != AF_OK)
    return st;
  xifset();
  for (int k = 1; k <= NBL(); ++k)
    for (int s : {c14.IS1(k), c14.IS2(k)})
      for (int i = c14.ILE(k); i <= II() - 1; ++i)
        RHO0FS(i, s) = c11.RHO0F(i, s);
  if (IBLINI != 0) {
    buset();
    if (mrchbl(2) != AF_OK)
      return AF_STOP;
  } else {
    af_message("");
    af_message(" Initializing BL ...");
    for (int k = 1; k <= NBL(); ++k)
      for (int s : {c14.IS1(k), c14.IS2(k)})
        for (int i = c14.ILE(k); i <= II(); ++i)
          UEDGE(i, s) = c11.UEINV(i, s);
    buset();
    if (mrchbl(1) != AF_OK)
      return AF_STOP;
    IBLINI = 1;
  }
  int imin = II();
  for (int k = 1; k <= NBL(); ++k)
    imin = std::min(imin, static_cast<int>(c14.ILE(k)));
  for (int i = imin + 1; i <= II() - 1; ++i)
    couple_station(i);
  transition_report();
  return AF_OK;
}
