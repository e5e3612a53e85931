// Cluster passes: small clusters of candidates dropped around chosen centres
// instead of advanced from fronts. The length-scale-ratio pass takes the
// corner of smallest spacing of elements that are large against it, the
// source pass the source nodes (one per bin of their oct-tree), the seed pass
// a regular lattice over the box of the boundary nodes.
//
// The 7-point pattern around P0 with spacing g (z up):
//
//          2  (P0 + g/2 ez)
//          |
//     7  6 |  5       points 3..7 on a ring of radius (sqrt(3)/2) g in the
//       \  | /        plane of P0, at angles (A - 3) 2 pi / 5
//     ----P0---- 3
//       /  | \        the 27-point pattern: P0 + g (i, j, k) over i, j, k
//     4    |          in -1, 0, 1, i outermost and k fastest (P0 among them)
//          1  (P0 - g/2 ez)
//
// A cluster is kept whole or not at all: when any point fails, the centre
// alone is tried. Every candidate of a cluster carries the candidate count at
// the cluster's start as its tag, so a cluster is one run of equal tags.
#include "dftr3_met.h"
#include "molv3_internal.h"
#include "molv3_src.h"
#include "otb.h"
#include "ru3.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double CLU_RING = 0.8660254037844386; // sqrt(3)/2

double clu_dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Squared length of b - a under metric met.
double clu_len2(const double *met, const double *a, const double *b)
{
  double q = 0.0;
  dftr3_met_crd_lensqr_euc(met, &q, b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  return q;
}

// Locates P from *walk (a fresh walk number): the element on success, else 0
// (not found, or below J); a search error in *status.
INT_ clu_locate(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, INT_ *walk,
                const double *P, double wt[4], int *status)
{
  INT_ f = std::clamp<INT_>(*walk, 1, gg->nelem);
  const int rc = ru3_srch(&f, ++p.walk, 0, gg->nelem, gg->ieliel, gg->iniel, p.stol, p.stol, P[0], P[1], P[2],
                          w->el[2], wt, gg->x);
  if (rc > 1)
    *status = rc;
  if (rc != 0)
    return 0;
  *walk = f;
  return f >= p.J ? f : 0;
}

void clu_start(const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, MOLV3_Fpt_Pass &p, INT_ *count)
{
  std::fill(w->el[2], w->el[2] + gg->nelem + 1, 0);
  p.walk = 0;
  *count = 0;
}

void clu_unmark(const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, INT_ first)
{
  for (INT_ e = std::max<INT_>(first, 1); e <= gg->nelem; ++e)
    if (w->elflag[e] == -1)
      w->elflag[e] = 1;
}

INT_ clu_points(const MOLV3_Fpt_Pass &p)
{
  return p.mpp < 3 ? 7 : 27;
}

} // namespace

int molv3_fadd_create(INT_ *count, INT_ start, INT_ *walk, INT_ *first, MOLV3_Fpt_Pass &p, double a,
                      double ring, double step, const double P0[3], double g, INT_ n, double gdist,
                      MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, const double *met)
{
  const bool metric = p.mmet != 0 && met && gg->met;
  const INT_ t = *count;
  int status = 0;
  // Tries one point; true when it was appended.
  auto place = [&](const double P[3]) {
    double wt[4];
    const INT_ f = clu_locate(p, gg, work, walk, P, wt, &status);
    if (status != 0 || f == 0 || work->elflag[f] == 0)
      return false;
    for (int i = 0; i < 4; ++i) {
      const double *xi = &gg->x[3 * gg->iniel[4 * f + i]];
      if (metric ? clu_len2(met, P, xi) < p.cdfn * p.cdfn : clu_dist2(P, xi) < a * g * g)
        return false;
    }
    if ((status = molv3_fadd_set(count, start, f, p.mmsg, work, P, g, gdist, metric ? met : nullptr)) != 0)
      return false;
    work->cand[1][*count] = t;
    work->elflag[f] = -1;
    *first = std::min(*first, f);
    return true;
  };
  INT_ placed = 0;
  for (INT_ A = 1; A <= n && status == 0; ++A) {
    double P[3] = {P0[0], P0[1], P0[2]};
    if (n == 27) {
      const INT_ m = A - 1;
      P[0] += g * (m / 9 - 1);
      P[1] += g * ((m / 3) % 3 - 1);
      P[2] += g * (m % 3 - 1);
    } else if (A <= 2) {
      P[2] += (A == 1 ? -0.5 : 0.5) * g;
    } else {
      const double th = (A - 3) * step;
      P[0] += ring * g * std::cos(th);
      P[1] += ring * g * std::sin(th);
    }
    placed += place(P) ? 1 : 0;
  }
  if (status == 0 && placed < n) {
    *count = t;
    (void)place(P0);
  }
  return status;
}

int molv3_fadd5(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  clu_start(gg, work, p, count);
  const INT_ n = clu_points(p), scan_from = std::max(*first, p.J);
  const double l2 = p.lsrpplim * p.lsrpplim;
  // lsrpplim 0 turns the pass off: nothing made, no flag touched.
  const INT_ last = p.lsrpplim == 0.0 ? 0 : gg->nelem;
  int status = 0;
  for (INT_ e = scan_from; e <= last && status == 0; ++e) {
    if (work->elflag[e] != 1)
      continue;
    const INT_ *en = &gg->iniel[4 * e];
    int v = 0;
    double emax2 = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (gg->df[en[i]] < gg->df[en[v]])
        v = i;
      for (int j = i + 1; j < 4; ++j)
        emax2 = std::max(emax2, clu_dist2(&gg->x[3 * en[i]], &gg->x[3 * en[j]]));
    }
    const double dmin = gg->df[en[v]];
    if (l2 * emax2 < dmin * dmin)
      continue;
    double c[3], w[4], s0 = 0.0;
    for (int k = 0; k < 3; ++k)
      c[k] = 0.0;
    for (int i = 0; i < 4; ++i) {
      w[i] = i == v ? 0.5 : 1.0 / 6.0;
      s0 += w[i] * gg->df[en[i]];
      for (int k = 0; k < 3; ++k)
        c[k] += w[i] * gg->x[3 * en[i] + k];
    }
    const double tg = (p.cdfr - 1.0) * std::sqrt(clu_dist2(&gg->x[3 * en[v]], c)) + dmin;
    s0 = (s0 + std::min(s0, tg)) / 2.0;
    double s = 0, g = 0, met[6];
    INT_ start = 0;
    const int rc = molv3_fadd_eval(p, gg, en, w, s0, dmin, c, &s, &g, &start, met);
    if (rc > 0)
      status = rc;
    if (rc != 0)
      continue;
    INT_ walk = e;
    status = molv3_fadd_create(count, start, &walk, first, p, p.cdfn * p.cdfn, CLU_RING, 2.0 * M_PI / (n - 2),
                               c, s, n, g, gg, work, met);
  }
  if (last > 0)
    clu_unmark(gg, work, scan_from);
  if (status == 0 && p.mmsg == 2)
    ug_message(ug_sprintf("LSR Cluster        : Candidate Nodes   =%10i", *count));
  return status;
}

int molv3_fadd6(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  clu_start(gg, work, p, count);
  double *xs = nullptr, *u1 = nullptr, *u2 = nullptr, *ds = nullptr;
  DFTR3_Met *ms = nullptr;
  OTB_Struct *otb = nullptr;
  molv3_src_eval_get_data(&xs, &ms, &u1, &u2, &ds, &otb);
  const INT_ n = clu_points(p);
  int status = 0;
  INT_ walk = std::max(*first, p.J);
  for (INT_ b = 0; otb && xs && ds && b < otb->nbin && status == 0; ++b) {
    if (otb->ibin_first[b] < 0)
      continue;
    INT_ lo = 0, hi = 0;
    otb_leaf_range(otb, b, &lo, &hi);
    if (hi <= lo)
      continue;
    double mid[3];
    for (int k = 0; k < 3; ++k)
      mid[k] = otb->x0bin[3 * b + k] + otb->dxbin[3 * b + k] / 2.0;
    INT_ src = 0;
    double best = 0.0;
    for (INT_ q = lo; q < hi; ++q) {
      const INT_ j = otb->inode_bin[q];
      const double d = clu_dist2(&xs[3 * j], mid);
      if (src == 0 || d < best)
        src = j, best = d;
    }
    const double *P = &xs[3 * src], s = ds[src];
    const double *met = p.mmet != 0 && ms && gg->met ? ms[src] : nullptr;
    double wt[4];
    const INT_ f = clu_locate(p, gg, work, &walk, P, wt, &status);
    if (status != 0 || f == 0)
      continue;
    const INT_ *fn = &gg->iniel[4 * f];
    bool near = false;
    int heavy = 0;
    for (int i = 0; i < 4; ++i) {
      const double *xi = &gg->x[3 * fn[i]];
      near =
          near || (met ? clu_len2(met, P, xi) < p.cdfn * p.cdfn : clu_dist2(P, xi) < p.cdfn * p.cdfn * s * s);
      if (wt[i] > wt[heavy])
        heavy = i;
    }
    if (near)
      continue;
    const INT_ start = gg->ielem_srch ? gg->ielem_srch[fn[heavy]] : 0;
    const INT_ before = *count;
    status = molv3_fadd_create(count, start, &walk, first, p, p.cdfn * p.cdfn, CLU_RING, 2.0 * M_PI / (n - 2),
                               P, s, n, 0.0, gg, work, met);
    for (INT_ i = before + 1; i <= *count && status == 0; ++i)
      work->elflag[work->cand[0][i]] = 1;
  }
  clu_unmark(gg, work, p.J);
  if (status == 0 && p.mmsg == 2)
    ug_message(ug_sprintf("OTB Source Cluster : Candidate Nodes   =%10i", *count));
  return status;
}

int molv3_fadd7(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  clu_start(gg, work, p, count);
  const INT_ n = clu_points(p), m = p.nseedpp;
  const INT_ scan_from = std::max(*first, p.J);
  INT_ walk = scan_from;
  int status = 0;
  for (INT_ l = 1; l <= m && status == 0; ++l)
    for (INT_ j = 1; j <= m && status == 0; ++j)
      for (INT_ i = 1; i <= m && status == 0; ++i) {
        const INT_ ijk[3] = {i, j, l};
        double P[3];
        for (int k = 0; k < 3; ++k)
          P[k] = gg->xbox_min[k] + (gg->xbox_max[k] - gg->xbox_min[k]) * ijk[k] / static_cast<double>(m + 1);
        double wt[4];
        const INT_ f = clu_locate(p, gg, work, &walk, P, wt, &status);
        if (status != 0 || f == 0 || work->elflag[f] == 0)
          continue;
        const INT_ *fn = &gg->iniel[4 * f];
        double s0 = 0.0, smin = gg->df[fn[0]];
        for (int k = 0; k < 4; ++k) {
          s0 += wt[k] * gg->df[fn[k]];
          smin = std::min(smin, gg->df[fn[k]]);
        }
        double s = 0, g = 0, met[6];
        INT_ start = 0;
        const int rc = molv3_fadd_eval(p, gg, fn, wt, s0, smin, P, &s, &g, &start, met);
        if (rc > 0)
          status = rc;
        if (rc != 0)
          continue;
        status = molv3_fadd_create(count, start, &walk, first, p, p.cdfn * p.cdfn, CLU_RING,
                                   2.0 * M_PI / (n - 2), P, s, n, g, gg, work, met);
      }
  clu_unmark(gg, work, p.J);
  if (status == 0 && p.mmsg == 2)
    ug_message(ug_sprintf("Seed Cluster       : Candidate Nodes   =%10i", *count));
  return status;
}
