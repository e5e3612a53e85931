// The check of candidates that stand on surfaces the layers cut: a foot
// node must stay on its own surface (or on one that meets it at the node),
// keep clear of that surface's border, and a node on a curve may only rise
// while its neighbours on the surface rise with it.
#include "dgeom.h"
#include "kibo3_blis_internal.h"
#include "ru3.h"
#include "ug.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

void blchkis_refuse(INT_ i, INT_ ibl, INT_ *iblact, const double *xbl, double *xblc)
{
  iblact[i] = -ibl;
  std::copy(xbl + 3 * i, xbl + 3 * i + 3, xblc + 3 * i);
}

// The faces around node v connected to face f0 across edges holding v, the
// walk restricted to faces that `allowed` accepts. Returns true when the
// walk met a free edge or a face it may not enter (v on the border).
template <class Allowed>
bool blchkis_ring(INT_ v, INT_ f0, const INT_ *ibfibf, const INT_ *inibf, Allowed allowed,
                  std::vector<INT_> &ring)
{
  ring.assign(1, f0);
  bool border = false;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const INT_ f = ring[k];
    for (int j = 0; j < 3; ++j) {
      if (inibf[3 * f + j] == v)
        continue; // the edge opposite v does not hold it
      const INT_ n = ibfibf[3 * f + j];
      if (n <= 0 || !allowed(n)) {
        border = true;
        continue;
      }
      if (std::find(ring.begin(), ring.end(), n) == ring.end())
        ring.push_back(n);
    }
  }
  return border;
}

} // namespace

void kibo3_ibfiblnb(INT_ nblnb, INT_ nbface, INT_ *ibfiblnb, const INT_ *iblisbf, const INT_ *iblnbinb,
                    const INT_ *inibf)
{
  std::fill(ibfiblnb, ibfiblnb + nblnb + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f) {
    if (iblisbf[f] <= 0)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ b = iblnbinb[inibf[3 * f + j]];
      if (b > 0 && ibfiblnb[b] == 0)
        ibfiblnb[b] = f;
    }
  }
}

void kibo3_blchkis(double cdfnbl, INT_ ibl, INT_ mmsg, INT_ nbface, INT_ *nblact, INT_ nblnb,
                   const INT_ *ibfibf, const INT_ *iblfibf, INT_ *ibfiblnb, const INT_ *iblfiblnb,
                   INT_ *iblact, const INT_ *iblisbf, const INT_ *iblisinb, const INT_ *icurvinb,
                   const INT_ *iblnbinb, const INT_ *inbiblnb, const INT_ *inibf, INT_ *isrch,
                   const double *bvbl, const double *dfmin0bl, const double *dfminb, const double *dsbl,
                   const double *dsblf, const double *x, const double *xbl, double *xblc)
{
  INT_ mode = 0;
  double tol = 0.0, bnd_rtol = 0.0;
  dgeom_get_search_tol(&mode, &tol, &bnd_rtol);
  std::fill(isrch, isrch + nbface + 1, 0);
  const INT_ c = -(ibl + 1);
  INT_ checked = 0, near_edge = 0, off_blis = 0, not_found = 0, curve = 0, nsearch = 0;
  std::vector<INT_> around, ring;
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] != c)
      continue;
    const INT_ g = inbiblnb[i];
    const INT_ k = iblisinb[g];
    if (k <= 0)
      continue;
    const INT_ start = iblfiblnb[i] > 0 ? iblfibf[iblfiblnb[i]] : ibfiblnb[i];
    if (start > 0)
      (void)blchkis_ring(
          g, start, ibfibf, inibf, [](INT_) { return true; }, around);
    else
      around.clear();
    if (icurvinb[g] > 0) {
      // A node on a curve rises only with its neighbours on the surface.
      bool held = false;
      for (const INT_ f : around)
        for (int j = 0; j < 3 && !held; ++j) {
          const INT_ n = inibf[3 * f + j];
          const INT_ b = n != g && iblisinb[n] == k ? iblnbinb[n] : 0;
          held = b > 0 && iblact[b] > -ibl;
        }
      if (held) {
        ++curve;
        blchkis_refuse(i, ibl, iblact, xbl, xblc);
      }
      continue;
    }
    ++checked;
    const auto touches = [&](INT_ q) {
      for (const INT_ f : around)
        if (iblisbf[f] == q)
          return true;
      return false;
    };
    INT_ face = ibfiblnb[i] > 0 ? ibfiblnb[i] : std::max<INT_>(start, 1);
    double wts[3] = {0.0, 0.0, 0.0};
    const double *p = xblc + 3 * i;
    const int found = face <= nbface ? ru3_srchbf(&face, 0, &nsearch, 1, nbface, ibfibf, tol, tol, p[0], p[1],
                                                  p[2], nullptr, inibf, isrch, wts, x)
                                     : 1;
    if (found != 0) {
      ++not_found;
      blchkis_refuse(i, ibl, iblact, xbl, xblc);
      continue;
    }
    const INT_ q = iblisbf[face];
    if (!(q > 0 && (q == k || touches(q)))) {
      ++off_blis;
      blchkis_refuse(i, ibl, iblact, xbl, xblc);
      continue;
    }
    ibfiblnb[i] = face;
    if (inibf[3 * face] == g || inibf[3 * face + 1] == g || inibf[3 * face + 2] == g)
      continue;
    const double step = dsbl[i] * dsblf[i];
    const double w = std::max(std::min(step, dfmin0bl[i]), dfminb[g]);
    const auto allowed = [&](INT_ f) {
      const INT_ b = iblisbf[f];
      return b > 0 && (b == k || b == q || touches(b));
    };
    const double *n = bvbl + 3 * i;
    const double *p0 = xbl + 3 * i;
    bool refused = false;
    for (int j = 0; j < 3 && !refused; ++j) {
      const INT_ v = inibf[3 * face + j];
      if (!blchkis_ring(v, face, ibfibf, inibf, allowed, ring))
        continue;
      const double *xv = x + 3 * v;
      const double ahead = n[0] * (xv[0] - p0[0]) + n[1] * (xv[1] - p0[1]) + n[2] * (xv[2] - p0[2]);
      const double d = std::sqrt((xv[0] - p[0]) * (xv[0] - p[0]) + (xv[1] - p[1]) * (xv[1] - p[1]) +
                                 (xv[2] - p[2]) * (xv[2] - p[2]));
      refused = ahead > 0.0 && d < cdfnbl * w;
    }
    if (refused) {
      ++near_edge;
      blchkis_refuse(i, ibl, iblact, xbl, xblc);
    }
  }
  const INT_ refused = near_edge + off_blis + not_found + curve;
  *nblact -= refused;
  if (mmsg == 2) {
    const std::pair<const char *, INT_> counts[] = {
        {"Checked Nodes     ", checked},  {"Too Close To Edge ", near_edge},
        {"Not Found On BLIS ", off_blis}, {"Not Found         ", not_found},
        {"Curve Terminations", curve},    {"Rejected Nodes    ", refused}};
    for (const auto &[label, count] : counts)
      if (count > 0)
        ug_message(ug_sprintf("Checking BLIS Nodes: %s=%10i", label, count));
  }
}
