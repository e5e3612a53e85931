// Layer generation: the light checks of a new layer (SNS layer limit,
// periodic pairing, closeness to surfaces that grow no layers, growth of the
// BL face edges). A refused candidate stops where it is: iblact -ibl, xblc
// back at xbl.
#include "bl1.h"
#include "kibo3_internal.h"

#include <algorithm>
#include <cmath>

namespace
{

// Status and position must change together: later loops then no longer take node i for a
// candidate, while neighbours that read xblc find it where it really stands. Node numbers start at
// 1, so the first three entries of the coordinate arrays are not used.
void kibo3_refuse(INT_ i, INT_ ibl, INT_ *iblact, const double *xbl, double *xblc)
{
  iblact[i] = -ibl;
  std::copy(xbl + 3 * i, xbl + 3 * i + 3, xblc + 3 * i);
}

double kibo3_dist2(const double *a, const double *b)
{
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

} // namespace

// Reports the outcome through msns: 0 when mbl is not -1, 2 when the spacing parameters are
// available with r3 above 1, and 1 when the limit was applied node by node. Only the last case
// touches iblact.
void kibo3_blchksns(INT_ ibl, INT_ jbl, INT_ mbl, INT_ *msns, INT_ nblnb, INT_ *iblact, const INT_ *idmiblnb,
                    const INT_ *igsns, const INT_ *nsns)
{
  *msns = 0;
  if (mbl != -1)
    return;
  INT_ n1 = 0, n2 = 0, n3 = 0;
  double f1 = 0, f2 = 0, r1 = 0, r2 = 0, r3 = 0;
  if (bl1_get_ds_param(&n1, &n2, &n3, &f1, &f2, &r1, &r2, &r3) == 0 && r3 > 1.0) {
    *msns = 2;
    return;
  }
  *msns = 1;
  // A node stops when its specified layers run out before sub-level jbl: with nsns = 4 it passes
  // at jbl = 4 and becomes -ibl at jbl = 5. Here the nodes looked at still carry the positive
  // status ibl, not the candidate value -(ibl + 1).
  for (INT_ i = 1; i <= nblnb; ++i)
    if (iblact[i] == ibl && nsns[igsns[idmiblnb[i]]] < jbl)
      iblact[i] = -ibl;
}

// Keeps periodic partners in step: when just one of the two holds the status h, that one is
// stopped and put back at xbl, and nblact drops by the number stopped.
void kibo3_blchkps(INT_ ibl, INT_ mmsg, INT_ mode, INT_ *nblact, INT_ nblnb, INT_ npsurf, INT_ *iblact,
                   const INT_ *jblnbiblnbps, const double *xbl, double *xblc)
{
  if (npsurf == 0)
    return;
  // For ibl = 3, mode 1 looks for candidates (-4) and turns an unmatched one into -3; any other
  // mode looks for 4 and turns it into -4.
  const INT_ h = mode == 1 ? -(ibl + 1) : ibl + 1;
  const INT_ r = mode == 1 ? -ibl : -(ibl + 1);
  INT_ changed = 0;
  for (INT_ i = 1; i <= nblnb; ++i) {
    const INT_ p = jblnbiblnbps[i];
    if (p <= 0)
      continue;
    INT_ lost = 0;
    if (iblact[i] == h && iblact[p] != h)
      lost = i;
    else if (iblact[p] == h && iblact[i] != h)
      lost = p;
    if (lost == 0)
      continue;
    // Since r differs from h, neither end holds h once the loop reaches the partner, so a mutual
    // pair is not counted twice.
    iblact[lost] = r;
    std::copy(xbl + 3 * lost, xbl + 3 * lost + 3, xblc + 3 * lost);
    ++changed;
  }
  *nblact -= changed;
  if (mmsg == 2 && changed > 0)
    ug_message(ug_sprintf("Checking Periodics : Rejected Nodes    =%10i", changed));
}

// Makes accepted periodic pairs match exactly by overwriting the partner's new position with the
// transformed position of node i. Both must still be candidates, so a refused node keeps its place
// at xbl.
void kibo3_blchkpsx(INT_ ibl, INT_ nblnb, INT_ npsurf, const INT_ *iblact, const INT_ *ipsiblnb,
                    const INT_ *jblnbiblnbps, const double *ps_tms, double *xblc, const double *ps_xps0s)
{
  if (npsurf == 0)
    return;
  const INT_ c = -(ibl + 1);
  for (INT_ i = 1; i <= nblnb; ++i) {
    const INT_ p = jblnbiblnbps[i];
    // A node that is its own partner is left out, since the transform would move it off its own
    // position.
    if (p <= 0 || p == i || iblact[i] != c || iblact[p] != c)
      continue;
    const INT_ pair = std::abs(ipsiblnb[i]) - 1;
    if (pair < 0)
      continue;
    // ipsiblnb counts pairs from 1 with a sign that is dropped here; 0 means no pair. Each pair
    // has nine matrix entries stored by rows and three for the translation.
    const double *m = ps_tms + 9 * pair;
    const double *t = ps_xps0s + 3 * pair;
    const double *xi = xblc + 3 * i;
    double r[3];
    for (INT_ k = 0; k < 3; ++k)
      r[k] = m[3 * k] * xi[0] + m[3 * k + 1] * xi[1] + m[3 * k + 2] * xi[2] + t[k];
    std::copy(r, r + 3, xblc + 3 * p);
  }
}

// Refuses candidates whose new position comes too close to a surface node lying ahead of them.
// Without a search tree nothing is refused, but the counts are still refreshed. imark is scratch
// space of nnode + 1 entries, and its old contents are lost.
void kibo3_blchkb(double cblsrchbb2, double cdfn, double cdfnbl, double tol, INT_ ibl, INT_ mmsg, INT_ nblnb,
                  INT_ nnode, INT_ *nblact, INT_ *iblact, const INT_ *iblisinb, const INT_ *icurvinb,
                  const INT_ *icolinb, const INT_ *inbiblnb, INT_ *imark, const double *dfmin0bl,
                  const double *dfminb, const double *dsbl, const double *dsblf, const double *x,
                  const double *xbl, double *xblc, OTB_Struct *otb)
{
  (void)cblsrchbb2;
  (void)cdfnbl;
  (void)tol;
  (void)icurvinb;
  const INT_ c = -(ibl + 1);
  INT_ candidates = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    candidates += iblact[i] == c ? 1 : 0;
  if (mmsg == 2)
    ug_message(ug_sprintf("Checking BLB Nodes : Candidate Nodes   =%10i", candidates));
  std::fill(imark, imark + nnode + 1, 0);
  INT_ too_close = 0;
  for (INT_ i = 1; i <= nblnb && otb; ++i) {
    if (iblact[i] != c)
      continue;
    const INT_ g = inbiblnb[i];
    if (iblisinb[g] >= 0 || icolinb[g] != 0)
      continue;
    const double s = dsbl[i] * dsblf[i];
    const double r = std::max(s, dfmin0bl[i]);
    const double *p = xblc + 3 * i;
    const double *p0 = xbl + 3 * i;
    const double d[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
    INT_ count = 0;
    otb_srch(2, 0, &count, otb, 1.0, r, p[0], p[1], p[2]);
    bool refused = false;
    for (INT_ m = 0; m < count && !refused; ++m) {
      INT_ first = 0, end = 0;
      otb_leaf_range(otb, otb->ibin_found[m], &first, &end);
      for (INT_ q = first; q < end && !refused; ++q) {
        const INT_ xn = otb->inode_bin[q];
        // Marking with the candidate's own grid node g avoids clearing imark for each candidate.
        // Nodes with negative iblisinb, which include g itself, are not obstacles.
        if (imark[xn] == g || iblisinb[xn] < 0)
          continue;
        imark[xn] = g;
        const double *xx = x + 3 * xn;
        // Obstacles beside or behind the step are ignored; a candidate that has not moved has d =
        // 0 and so passes.
        if (d[0] * (xx[0] - p[0]) + d[1] * (xx[1] - p[1]) + d[2] * (xx[2] - p[2]) <= 0.0)
          continue;
        // The larger spacing of the two sides sets the clearance. With cdfn = 0.5 and rr = 2, a
        // distance below 1 refuses the node.
        const double rr = std::max(r, dfminb[xn]);
        // Surfaces that the layers cut are checked against their geometry
        // where they exist; every other surface node is a plain obstacle.
        if (iblisinb[xn] == 0 && icolinb[xn] == 0 && kibo3_dist2(p, xx) < cdfn * cdfn * rr * rr) {
          refused = true;
          ++too_close;
        }
      }
    }
    if (refused)
      kibo3_refuse(i, ibl, iblact, xbl, xblc);
  }
  *nblact = 0;
  // nblact is recounted from the statuses, so the value passed in does not matter.
  for (INT_ i = 1; i <= nblnb; ++i)
    *nblact += iblact[i] == c ? 1 : 0;
  if (mmsg == 2) {
    if (too_close > 0)
      ug_message(ug_sprintf("Checking BLB Nodes : Bnd Too Close     =%10i", too_close));
    if (*nblact < candidates)
      ug_message(ug_sprintf("Checking BLB Nodes : Rejected Nodes    =%10i", candidates - *nblact));
    if (*nblact > 0)
      ug_message(ug_sprintf("Checking BLB Nodes : Accepted Nodes    =%10i", *nblact));
  }
}

// Limits the stretching of face edges. dfbf2 must persist between levels: for each face it holds
// three squared lengths from level 1, then three from the last level at which this check measured
// the face with all its nodes as candidates. Level 1 just fills both sets. Faces are handled in
// order, so a refusal changes what later faces see.
void kibo3_blchkbf(double cblnrchkbf, double cdffblm1, double cdffblm2, INT_ ibl, INT_ mmsg, INT_ *nblact,
                   INT_ nblf, INT_ *iblact, const INT_ *icolinb, const INT_ *iniblf, const INT_ *inbiblnb,
                   const double *dfmin0bl, const double *dsbl, double *dfbf2, const double *xbl, double *xblc)
{
  const INT_ c = -(ibl + 1);
  INT_ nside = 0, ntop = 0;
  for (INT_ k = 1; k <= nblf; ++k) {
    const INT_ *p = iniblf + 3 * k;
    double *e0 = dfbf2 + 6 * k, *el = e0 + 3;
    if (ibl == 1) {
      for (INT_ j = 0; j < 3; ++j)
        e0[j] = el[j] = kibo3_dist2(xbl + 3 * p[(j + 1) % 3], xbl + 3 * p[(j + 2) % 3]);
      continue;
    }
    const bool cand[3] = {iblact[p[0]] == c, iblact[p[1]] == c, iblact[p[2]] == c};
    const INT_ ncand = (cand[0] ? 1 : 0) + (cand[1] ? 1 : 0) + (cand[2] ? 1 : 0);
    if (ncand == 0)
      continue;
    if (icolinb[inbiblnb[p[0]]] != 0 || icolinb[inbiblnb[p[1]]] != 0 || icolinb[inbiblnb[p[2]]] != 0)
      continue;
    // With ibl = 3 a candidate is -4 and a node refused at this level is -3, so neither counts
    // here; -2 and above do.
    const auto alive = [&](INT_ j) { return iblact[p[j]] > -ibl; };
    // A side edge needs one such end, so a partly advancing face without any has nothing to test.
    if (ncand < 3 && !alive(0) && !alive(1) && !alive(2))
      continue;
    double en[3];
    for (INT_ j = 0; j < 3; ++j)
      en[j] = kibo3_dist2(xblc + 3 * p[(j + 1) % 3], xblc + 3 * p[(j + 2) % 3]);
    bool refuse = false, top = false;
    if (ncand == 3) {
      std::copy(en, en + 3, el);
      if (cdffblm2 > 1.0) {
        double m = 1e300;
        for (INT_ j = 0; j < 3; ++j)
          m = std::min(m, dfmin0bl[p[j]] > 0.0 ? dsbl[p[j]] / dfmin0bl[p[j]] : 0.0);
        // The limit eases from 2 * cdffblm2 down to cdffblm2 as the smallest spacing ratio m grows
        // to cblnrchkbf. With cdffblm2 = 1.5, cblnrchkbf = 2 and m = 1 it is 3 - 0.75 = 2.25.
        // Lengths are squared, hence kf * kf.
        const double kf = 2.0 * cdffblm2 - (cdffblm2 / cblnrchkbf) * std::min(m, cblnrchkbf);
        for (INT_ j = 0; j < 3 && !refuse; ++j)
          refuse = en[j] > kf * kf * e0[j];
        top = refuse;
      }
    } else if (ibl >= 3) {
      // Edge j joins nodes j + 1 and j + 2.
      for (INT_ j = 0; j < 3 && !refuse; ++j) {
        const INT_ a = (j + 1) % 3, b = (j + 2) % 3;
        const bool side = (cand[a] && alive(b)) || (cand[b] && alive(a));
        refuse = side && en[j] > cdffblm1 * cdffblm1 * el[j];
      }
    }
    if (!refuse)
      continue;
    // All candidates of the face go back together. Each loses its candidate status at once, so a
    // node shared with later faces is counted once, under the first face that refused it.
    for (INT_ j = 0; j < 3; ++j)
      if (iblact[p[j]] == c) {
        iblact[p[j]] = -ibl;
        std::copy(xbl + 3 * p[j], xbl + 3 * p[j] + 3, xblc + 3 * p[j]);
        ++(top ? ntop : nside);
        --*nblact;
      }
  }
  if (mmsg == 2) {
    if (nside > 0)
      ug_message(ug_sprintf("Checking BL Face   : Large Side Edge   =%10i", nside));
    if (ntop > 0)
      ug_message(ug_sprintf("Checking BL Face   : Large Top Edge    =%10i", ntop));
    if (nside > 0 || ntop > 0)
      ug_message(ug_sprintf("Checking BL Face   : Accepted Nodes    =%10i", *nblact));
  }
}
