// Node smoothing of quality improvement: the smoothing weights of the nodes
// (the "Smoothing Map") and the moves themselves, accepted only as a whole.
#include "molv3_internal.h"

#include "dftr3_met.h"
#include "ru3.h"

#include <algorithm>
#include <cmath>

namespace
{

// Height of the regular tetrahedron over its base, per unit edge.
constexpr double smth_height = 0.816496580927726;
// Coefficient factor of the retry.
constexpr double smth_retry = 0.4;

// The four faces of a tetrahedron, each with the node opposite it.
constexpr int smth_face[4][4] = {{1, 2, 3, 0}, {0, 3, 2, 1}, {0, 1, 3, 2}, {0, 2, 1, 3}};

void smth_progress(INT_ code, INT_ nelem, INT_ nnode)
{
  molv3_message(code, nelem, nnode);
}

// One sweep of proposals of type 1 (optimal placement) or 2 (centroids).
void smth_accumulate(INT_ type, INT_ mmet, INT_ first, INT_ nelem, const INT_ *iniel, const double *met,
                     const double *x, double *wacc, double *xacc)
{
  // The sweep reads the elements in order but their nodes anywhere: the
  // nodes of an element a few places ahead are asked for early.
  constexpr INT_ ahead = 8;
  auto dist = [](const double *s, const double *t) {
    return std::sqrt((s[0] - t[0]) * (s[0] - t[0]) + (s[1] - t[1]) * (s[1] - t[1]) +
                     (s[2] - t[2]) * (s[2] - t[2]));
  };
  for (INT_ e = first; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (e + ahead <= nelem)
      for (int k = 0; k < 4; ++k) {
        const INT_ m = n[4 * ahead + k];
        __builtin_prefetch(x + 3 * m);
        __builtin_prefetch(xacc + 3 * m, 1);
        __builtin_prefetch(wacc + m, 1);
      }
    if (type == 2) {
      double s[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k)
        for (int d = 0; d < 3; ++d)
          s[d] += x[3 * n[k] + d];
      for (int k = 0; k < 4; ++k) {
        for (int d = 0; d < 3; ++d)
          xacc[3 * n[k] + d] += s[d];
        wacc[n[k]] += 4.0;
      }
      continue;
    }
    // Edge lengths, each shared by two faces: len[i][j] = |x(n[i]) - x(n[j])|
    // (the same number whichever way round).
    double len6[4][4] = {};
    if (!mmet)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
          len6[i][j] = len6[j][i] = dist(x + 3 * n[i], x + 3 * n[j]);
    for (const auto &f : smth_face) {
      const double *a = x + 3 * n[f[0]], *b = x + 3 * n[f[1]], *c = x + 3 * n[f[2]];
      const INT_ v = n[f[3]];
      const double *p = x + 3 * v;
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      double nv[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const double len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
      if (len <= 0.0)
        continue;
      const double g[3] = {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0,
                           (a[2] + b[2] + c[2]) / 3.0};
      double side = 0;
      for (int d = 0; d < 3; ++d) {
        nv[d] /= len;
        side += nv[d] * (p[d] - g[d]);
      }
      const double sign = side < 0.0 ? -1.0 : 1.0;
      double h = 0;
      if (mmet) {
        double l = 0;
        dftr3_met_crd_len_euc(met + 6 * v, &l, nv[0], nv[1], nv[2]);
        h = l > 0.0 ? smth_height / l : 0.0;
      } else {
        h = smth_height * (len6[f[0]][f[1]] + len6[f[1]][f[2]] + len6[f[2]][f[0]]) / 3.0;
      }
      double q[3], d2 = 0;
      for (int d = 0; d < 3; ++d) {
        q[d] = g[d] + sign * h * nv[d];
        d2 += (p[d] - q[d]) * (p[d] - q[d]);
      }
      const double wt = d2 * d2;
      for (int d = 0; d < 3; ++d)
        xacc[3 * v + d] += wt * q[d];
      wacc[v] += wt;
    }
  }
}

// One attempt: nsmth iterations with coefficient c, then the volume test.
// True when every active element passed.
bool smth_attempt(INT_ type, INT_ mmet, INT_ first, INT_ nb, INT_ nelem, INT_ nnode, INT_ nsmth, double c,
                  double tol, const INT_ *iniel, const double *wsmth, const double *met, double *x,
                  double *wacc, double *xacc)
{
  for (INT_ it = 0; it < nsmth; ++it) {
    std::fill(wacc, wacc + nnode + 1, 0.0);
    std::fill(xacc, xacc + 3 * (nnode + 1), 0.0);
    smth_accumulate(type, mmet, first, nelem, iniel, met, x, wacc, xacc);
    for (INT_ j = nb + 1; j <= nnode; ++j) {
      const double W = wacc[j];
      if (W <= 0.0)
        continue;
      const double cw = c * wsmth[j];
      if (cw == 0.0)
        continue;
      for (int d = 0; d < 3; ++d)
        x[3 * j + d] = (1.0 - cw) * x[3 * j + d] + (cw / W) * xacc[3 * j + d];
    }
  }
  for (INT_ e = first; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (e + 8 <= nelem)
      for (int k = 0; k < 4; ++k)
        __builtin_prefetch(x + 3 * n[32 + k]);
    double vol = 0;
    if (ru3_chk_tet_vol(n[0], n[1], n[2], n[3], &vol, x, tol) != 0)
      return false;
  }
  return true;
}

} // namespace

void molv3_vsmth(INT_ ielem_start, INT_ inode_first, INT_ Message_Code, INT_ Message_Flag, INT_ nelem,
                 INT_ nnode, INT_ nsmth, double csmth, double vsmthb, const INT_ *iniel, double *wsmth)
{
  if (nsmth == 0 || csmth <= 0.0)
    return;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Smoothing Map      : Nodes, Elements   =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(nelem)));
  else if (Message_Flag == 1)
    smth_progress(Message_Code, nelem, nnode);
  const INT_ nb = inode_first - 1;
  for (INT_ j = 1; j <= nnode; ++j)
    wsmth[j] = j <= nb ? 0.0 : 1.0;
  for (INT_ e = std::max<INT_>(ielem_start, 1); e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (std::min({n[0], n[1], n[2], n[3]}) > nb)
      continue;
    for (int k = 0; k < 4; ++k)
      if (n[k] > nb)
        wsmth[n[k]] = vsmthb;
  }
  for (INT_ e = 1; e < ielem_start && e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      if (iniel[4 * e + k] > nb)
        wsmth[iniel[4 * e + k]] = 0.0;
}

int molv3_smth(INT_ ielem_start, INT_ inode_first, INT_ Message_Code, INT_ Message_Flag, INT_ *msmth,
               INT_ mmet, INT_ nelem, INT_ nnode, double csmth, double tol, INT_ nsmth, INT_ *Result,
               const INT_ *iniel, const double *wsmth, const double *met, double *x, double *wacc,
               double *xsave, double *xacc)
{
  if (csmth <= 0.0 || nsmth == 0 || *msmth == 0)
    return 0;
  auto counts = [&](const char *head) {
    ug_message(ug_sprintf("%s: Nodes, Elements   =%10i%10i", head, static_cast<int>(nnode),
                          static_cast<int>(nelem)));
  };
  INT_ type = *msmth == 2 ? 2 : 1;
  if (Message_Flag == 1)
    smth_progress(Message_Code, nelem, nnode);
  else if (Message_Flag == 2) {
    counts(type == 1 ? "Smoothing          " : "Smoothing Type II  ");
    ug_message(ug_sprintf("Smoothing          : Staring with csmth=%10g", csmth));
  }
  const INT_ nb = inode_first - 1, first = std::max<INT_>(ielem_start, 1);
  std::copy(x + 3 * (nb + 1), x + 3 * (nnode + 1), xsave + 3 * (nb + 1));
  auto restore = [&]() { std::copy(xsave + 3 * (nb + 1), xsave + 3 * (nnode + 1), x + 3 * (nb + 1)); };
  for (;;) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const double c = attempt == 0 ? csmth : smth_retry * csmth;
      if (smth_attempt(type, mmet, first, nb, nelem, nnode, nsmth, c, tol, iniel, wsmth, met, x, wacc,
                       xacc)) {
        *Result = attempt;
        return 0;
      }
      restore();
      if (attempt == 0) {
        if (Message_Flag == 1)
          smth_progress(Message_Code, nelem, nnode);
        else if (Message_Flag == 2)
          ug_message(ug_sprintf("Smoothing          : Restart with csmth=%10g", smth_retry * csmth));
      }
    }
    if (type == 2)
      break;
    type = 2;
    *msmth = 2;
    if (Message_Flag == 1)
      smth_progress(Message_Code, nelem, nnode);
    else if (Message_Flag == 2) {
      counts("Smoothing Type II  ");
      ug_message(ug_sprintf("Smoothing          : Restart with csmth=%10g", csmth));
    }
  }
  if (Message_Flag == 1)
    smth_progress(Message_Code, nelem, nnode);
  else if (Message_Flag == 2)
    ug_message("Smoothing          : Turned OFF");
  *Result = 2;
  return 0;
}
