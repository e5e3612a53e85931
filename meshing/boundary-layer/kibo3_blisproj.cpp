// BL nodes that lie on a surface the layers cut move along that surface:
// their normals lose the component across it (or follow the boundary curve
// they start on), and their candidates are put back on it.
//
// The surface is the cut surface's discrete definition as it was before the
// layers grew (kibo3_def_geom), so a node never drifts off it by round-off
// from level to level.
#include "dgeom_point.h"
#include "kibo3_blis_internal.h"

#include <cmath>

void kibo3_blvprojis(INT_ ibl, INT_ nbface, INT_ nblnb, const INT_ *iblact, INT_ *ibfhint,
                     const INT_ *iblisbf, const INT_ *iblisinb, const INT_ *icurvinb, const INT_ *iblnbinb,
                     const INT_ *inbiblnb, const INT_ *inibf, double *bvbl, const double *hbl,
                     const double *xbl, const kibo3_blis_curve_data_struct *curves)
{
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ k = iblisbf[f];
    if (k <= 0)
      continue;
    for (int c = 0; c < 3; ++c) {
      const INT_ g = inibf[3 * f + c];
      const INT_ b = iblnbinb[g];
      if (b <= 0 || iblact[b] < ibl)
        continue;
      double *v = bvbl + 3 * b;
      if (icurvinb[g] > 0 && curves) {
        kibo3_eval_tv_at_s_blis(icurvinb[g] - 1, v, curves, hbl[b]);
        continue;
      }
      double n[3] = {0, 0, 0};
      const double *p = xbl + 3 * b;
      if (dgeom_eval_bv_at_xyz(ibfhint + f, k, 1, &n[0], &n[1], &n[2], p[0], p[1], p[2]) != 0)
        continue;
      const double d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
      for (int e = 0; e < 3; ++e)
        v[e] -= d * n[e];
    }
  }
  for (INT_ b = 1; b <= nblnb; ++b) {
    const INT_ g = inbiblnb[b];
    if (iblact[b] < ibl || g <= 0 || iblisinb[g] <= 0)
      continue;
    double *v = bvbl + 3 * b;
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0)
      for (int e = 0; e < 3; ++e)
        v[e] /= len;
  }
}

void kibo3_bladdis(INT_ ibl, INT_ nblnb, INT_ *nblact, INT_ *iblact, const INT_ *iblisinb,
                   const INT_ *icurvinb, const INT_ *inbiblnb, const double *dhbl, const double *dsblf,
                   const double *hbl, double *xblc, const kibo3_blis_curve_data_struct *curves)
{
  const INT_ mark = -(ibl + 1);
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] != mark)
      continue;
    const INT_ g = inbiblnb[i];
    const INT_ k = g > 0 ? iblisinb[g] : 0;
    if (k <= 0)
      continue;
    double *p = xblc + 3 * i;
    int status = 0;
    if (icurvinb[g] > 0 && curves)
      status = kibo3_eval_xyz_at_s_blis(icurvinb[g] - 1, p, curves, hbl[i] + dhbl[i] * dsblf[i]);
    else
      status = dgeom_eval_xyz_at_xyz(k, 0, 1, &p[0], &p[1], &p[2], p[0], p[1], p[2]);
    if (status != 0) {
      // The node cannot stay on its surface: it stops here.
      iblact[i] = -ibl;
      --*nblact;
    }
  }
}

void kibo3_cut::project(INT_ ibl, const INT_ *iblact, double *v) const
{
  if (nblis > 0)
    kibo3_blvprojis(ibl, nbface, nblnb, iblact, ibfhint, iblisbf, iblisinb, icurvinb, iblnbinb, inbiblnb,
                    inibf, v, hbl, xbl, curves);
}

void kibo3_cut::hold(INT_ b, double *v) const
{
  if (!on(b))
    return;
  const INT_ g = inbiblnb[b];
  if (icurvinb[g] > 0 && curves) {
    // A node on a curve moves along it, whatever its neighbours say.
    kibo3_eval_tv_at_s_blis(icurvinb[g] - 1, v, curves, hbl[b]);
    return;
  }
  INT_ local = 0;
  INT_ *hint = ibfhint && ibfiblnb && ibfiblnb[b] > 0 ? ibfhint + ibfiblnb[b] : &local;
  double n[3] = {0, 0, 0};
  const double *p = xbl + 3 * b;
  if (dgeom_eval_bv_at_xyz(hint, iblisinb[g], 1, &n[0], &n[1], &n[2], p[0], p[1], p[2]) != 0)
    return;
  const double d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
  for (int e = 0; e < 3; ++e)
    v[e] = 2.0 * (v[e] - d * n[e]);
}
