// Layer generation: node normals (from the faces of the current front,
// smoothed around concave regions and over the whole front, blended by the
// distance grown) and the classification of the nodes by the discontinuity
// of the surface around them.
#include "kibo3_blgx_internal.h"
#include "kibo3_blis_internal.h"
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

double *kibo3_v(double *a, INT_ i)
{
  return a + 3 * i;
}
const double *kibo3_v(const double *a, INT_ i)
{
  return a + 3 * i;
}

void kibo3_unit(double *v)
{
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0.0)
    for (INT_ k = 0; k < 3; ++k)
      v[k] /= l;
}

double kibo3_dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The neighbour of BL face k carrying k's tria-pair mark, 0 when none.
INT_ kibo3_pair_face(INT_ k, const INT_ *iblfiblf, const INT_ *iblfibf, const INT_ *iqibf)
{
  const INT_ t = iqibf[iblfibf[k]];
  for (INT_ j = 0; j < 3; ++j) {
    const INT_ o = iblfiblf[3 * k + j];
    if (o > 0 && iqibf[iblfibf[o]] == t)
      return o;
  }
  return 0;
}

// The node of BL face o that is not a node of face k.
INT_ kibo3_fourth_node(INT_ k, INT_ o, const INT_ *iniblf)
{
  for (INT_ m = 0; m < 3; ++m) {
    const INT_ v = iniblf[3 * o + m];
    if (v != iniblf[3 * k] && v != iniblf[3 * k + 1] && v != iniblf[3 * k + 2])
      return v;
  }
  return 0;
}

// Nodes on fixed-face columns follow their column, whatever the faces say.
void kibo3_blv_columns(INT_ ibl, const INT_ *iblact, double *bvbl, const kibo3_columns *cols)
{
  if (cols && cols->nblcol > 0)
    kibo3_blisfblv(ibl, cols->nblcol, cols->jblibl, iblact, cols->iblnbinb, cols->col, cols->len, cols->x,
                   bvbl);
}

// The normals held to the surfaces the layers cut (from the nodes active at
// level lcut on), then to the fixed-face columns (level ibl).
void kibo3_blv_hold(INT_ lcut, INT_ ibl, const INT_ *iblact, double *bvbl, const kibo3_columns *cols,
                    const kibo3_cut *cut)
{
  if (cut)
    cut->project(lcut, iblact, bvbl);
  kibo3_blv_columns(ibl, iblact, bvbl, cols);
}

} // namespace

int kibo3_blv(INT_ ibl, INT_ nblf, INT_ nblnb, const INT_ *iblact, const INT_ *iniblf, const INT_ *iblfiblf,
              const INT_ *iblfiblnb, double *bvf, double *bvfc, double *bvbl, const double *xbl,
              const kibo3_columns *cols, const kibo3_cut *cut)
{
  ru3_bfv(nblf, iniblf, xbl, bvfc);
  for (INT_ k = 1; k <= nblf; ++k) {
    const INT_ *p = iniblf + 3 * k;
    if (iblact[p[0]] >= ibl && iblact[p[1]] >= ibl && iblact[p[2]] >= ibl)
      std::copy(bvfc + 3 * k, bvfc + 3 * k + 3, bvf + 3 * k);
  }
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] < ibl)
      continue;
    INT_ start = iblfiblnb[i];
    double n[3] = {0.0, 0.0, 0.0};
    const int status = ru3_bv_ls(&start, i, nblf, iblfiblf, iniblf, n, bvf, xbl);
    if (status == 0)
      std::copy(n, n + 3, kibo3_v(bvbl, i));
    else if (status >= 100000)
      return status;
  }
  kibo3_blv_hold(ibl, ibl, iblact, bvbl, cols, cut);
  return 0;
}

void kibo3_blvmd(INT_ ibl, INT_ nblf, INT_ nblnb, INT_ nsmthl, const INT_ *iblact, const INT_ *iniblf,
                 const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblfibf, const INT_ *iqibf,
                 const INT_ *isliblnb, double *bvbl, const kibo3_columns *cols, const kibo3_cut *cut)
{
  const INT_ s = nsmthl;
  if (s <= 1)
    return;
  const INT_ sweeps = std::max<INT_>(1, 4 * s);
  for (INT_ it = 0; it < sweeps; ++it)
    for (INT_ j = 2; j <= s; ++j) {
      for (INT_ i = 1; i <= nblnb; ++i) {
        if (iblact[i] != ibl || isliblnb[i] != j)
          continue;
        double v[3] = {0.0, 0.0, 0.0};
        const auto add = [&](INT_ node, double c) {
          for (INT_ k = 0; k < 3; ++k)
            v[k] += c * bvbl[3 * node + k];
        };
        kibo3_walk(i, nblf + 1, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ p) {
          const INT_ a = iniblf[3 * f + (p + 1) % 3], b = iniblf[3 * f + (p + 2) % 3];
          if (iqibf && iqibf[iblfibf[f]] != 0) {
            const INT_ o = kibo3_pair_face(f, iblfiblf, iblfibf, iqibf);
            if (o == 0)
              return;
            add(i, 3.0);
            add(a, 1.0);
            add(b, 1.0);
            add(kibo3_fourth_node(f, o, iniblf), 1.0);
          } else {
            add(i, 2.0);
            add(a, 1.0);
            add(b, 1.0);
          }
        });
        if (cut)
          cut->hold(i, v);
        kibo3_unit(v);
        if (kibo3_dot(v, v) > 0.0)
          std::copy(v, v + 3, kibo3_v(bvbl, i));
      }
      kibo3_blv_hold(0, ibl, iblact, bvbl, cols, cut);
    }
}

void kibo3_blvm(double cblsmaxs, double cblsmaxsd, double cblsmthd, INT_ ibl, INT_ nblf, INT_ nblnb,
                INT_ nblsmth, const INT_ *iblact, const INT_ *iniblf, const INT_ *iblfiblf,
                const INT_ *iblfibf, const INT_ *iqibf, const INT_ *iblsd, double *bvbl, double *w, double *p,
                const double *hbl, const double *dfmin0bl, const kibo3_columns *cols, const kibo3_cut *cut,
                const INT_ *nsharp)
{
  if (nblsmth == 0)
    return;
  std::copy(bvbl, bvbl + 3 * (nblnb + 1), w);
  for (INT_ it = 0; it < nblsmth; ++it) {
    std::copy(w, w + 3 * (nblnb + 1), p);
    for (INT_ k = 1; k <= nblf; ++k) {
      INT_ group[4] = {iniblf[3 * k], iniblf[3 * k + 1], iniblf[3 * k + 2], 0};
      INT_ n = 3;
      if (iqibf && iqibf[iblfibf[k]] != 0) {
        const INT_ o = kibo3_pair_face(k, iblfiblf, iblfibf, iqibf);
        if (o == 0 || k >= o)
          continue;
        group[n++] = kibo3_fourth_node(k, o, iniblf);
      }
      double sum[3] = {0.0, 0.0, 0.0};
      for (INT_ m = 0; m < n; ++m)
        for (INT_ c = 0; c < 3; ++c)
          sum[c] += p[3 * group[m] + c];
      for (INT_ m = 0; m < n; ++m) {
        // A node on a cut surface counts the group twice, as if the
        // group's mirror image across the surface were there too.
        const double twice = cut && cut->on(group[m]) ? 2.0 : 1.0;
        for (INT_ c = 0; c < 3; ++c)
          w[3 * group[m] + c] += twice * sum[c];
      }
    }
    kibo3_blv_hold(0, ibl, iblact, w, cols, cut);
    for (INT_ i = 1; i <= nblnb; ++i) {
      double *wi = kibo3_v(w, i);
      const double *pi = kibo3_v(p, i);
      if (iblsd[i] < 0 || (nsharp && it >= nsharp[i])) {
        std::copy(pi, pi + 3, wi);
        continue;
      }
      kibo3_unit(wi);
      if (iblsd[i] > 0) {
        const double d = dfmin0bl[i] * cblsmaxsd;
        const double q = (d > 0.0 ? std::min(hbl[i] / d, 1.0) : 1.0) * cblsmthd;
        for (INT_ c = 0; c < 3; ++c)
          wi[c] = q * wi[c] + (1.0 - q) * pi[c];
        kibo3_unit(wi);
      }
    }
  }
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] != ibl)
      continue;
    const double d = dfmin0bl[i] * cblsmaxs;
    const double q = d > 0.0 ? std::min(hbl[i] / d, 1.0) : 1.0;
    if (q <= 0.0)
      continue;
    double *b = kibo3_v(bvbl, i);
    const double *wi = kibo3_v(w, i);
    for (INT_ c = 0; c < 3; ++c)
      b[c] = q * wi[c] + (1.0 - q) * b[c];
    kibo3_unit(b);
  }
  kibo3_blv_hold(0, ibl, iblact, bvbl, cols, cut);
}

// At a sharp convex edge the node normals fan out from one side's normal to
// the other's, and the top nodes of the layers share the way round the edge
// as the directions share the fan. The global smoothing pulls every node
// towards the mean of its neighbours: the edge's own nodes move only part of
// the way (their convex rule), but the nodes beside them, whose faces all
// lie on one side, follow the edge's direction in full at every iteration.
// Over many iterations the directions of several rings on both sides lean
// over towards the edge, their top nodes crowd round it, and the top's faces
// there grow thinner than the body's own; the twisted directions also make
// the layer checks refuse nodes where the edge meets other faces, and the
// layers then end ragged. The nodes within reach of a sharp edge therefore
// take part only in as many iterations as the rings they span: the edge's
// direction spreads over those rings once and pulls no further.
INT_ kibo3_blsharp(INT_ nbldd, INT_ nblf, INT_ nblnb, INT_ nblsmth, const INT_ *iniblf, const INT_ *iblfiblf,
                   const INT_ *iblsd, INT_ *nsharp)
{
  std::fill(nsharp, nsharp + nblnb + 1, nblsmth);
  const INT_ sharp = std::max<INT_>(nbldd - 1, 1);
  const auto rings = static_cast<INT_>(std::sqrt(static_cast<double>(std::max<INT_>(nblsmth, 0))));
  if (rings < 2)
    return 0;
  // Ring of each node round the sharp nodes: 0 on them, rings + 1 beyond.
  // A node on the border of the layer region (next to a surface the layers
  // cut or stand on) has faces on one side only: its level says nothing of
  // an edge of the body.
  std::vector<INT_> ring(static_cast<std::size_t>(nblnb) + 1, rings + 1);
  for (INT_ i = 1; i <= nblnb; ++i)
    if (iblsd[i] >= sharp)
      ring[i] = 0;
  for (INT_ k = 1; k <= nblf; ++k)
    for (INT_ j = 0; j < 3; ++j)
      if (iblfiblf[3 * k + j] == 0) {
        ring[iniblf[3 * k + (j + 1) % 3]] = rings + 1;
        ring[iniblf[3 * k + (j + 2) % 3]] = rings + 1;
      }
  for (INT_ r = 1; r <= rings; ++r)
    for (INT_ k = 1; k <= nblf; ++k) {
      const INT_ *f = iniblf + 3 * k;
      if (ring[f[0]] == r - 1 || ring[f[1]] == r - 1 || ring[f[2]] == r - 1)
        for (INT_ m = 0; m < 3; ++m)
          ring[f[m]] = std::min(ring[f[m]], r);
    }
  INT_ limited = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    if (ring[i] <= rings) {
      nsharp[i] = rings - 1;
      ++limited;
    }
  return limited;
}

void kibo3_blsd(double angbldd, double angbldd2, double tol, INT_ nbldd, INT_ nblf, INT_ nblnb,
                const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblact, const INT_ *iniblf,
                INT_ *iblsd, const double *bvbl, const double *xbl)
{
  const auto s = [](double c) { return c * std::fabs(c); };
  const double c1 = s(std::cos(angbldd * M_PI / 180.0));
  const double c2 = s(std::cos(angbldd2 * M_PI / 180.0));
  const double step = nbldd > 1 ? (c2 - c1) / static_cast<double>(nbldd - 1) : c2 - c1;
  const double t2 = tol * tol;
  std::fill(iblsd, iblsd + nblnb + 1, 0);
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] == 0)
      continue;
    double sum_cc = 0.0, sum_cv = 0.0;
    INT_ n_cc = 0, n_cv = 0;
    const double *n = kibo3_v(bvbl, i);
    const double *xi = kibo3_v(xbl, i);
    kibo3_walk(i, nblf + 1, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ p) {
      const double *xa = kibo3_v(xbl, iniblf[3 * f + (p + 1) % 3]);
      const double *xb = kibo3_v(xbl, iniblf[3 * f + (p + 2) % 3]);
      const double e1[3] = {xa[0] - xi[0], xa[1] - xi[1], xa[2] - xi[2]};
      const double e2[3] = {xb[0] - xi[0], xb[1] - xi[1], xb[2] - xi[2]};
      const double d1 = kibo3_dot(n, e1), d2 = kibo3_dot(n, e2);
      const double q = std::min(d1 * d1 - t2 * kibo3_dot(e1, e1), d2 * d2 - t2 * kibo3_dot(e2, e2));
      double side = 0.0;
      if (q <= 0.0)
        side = d1 + d2;
      else if (d1 * d2 > 0.0)
        side = d1;
      else
        return;
      const double m[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
      const double mm = kibo3_dot(m, m);
      if (mm <= 0.0 || step == 0.0)
        return;
      const double c = kibo3_dot(n, m);
      const double level = std::min((s(c) / mm - c1) / step + 1.0, static_cast<double>(nbldd));
      if (side > 0.0) {
        sum_cc += level;
        ++n_cc;
      } else if (side < 0.0) {
        sum_cv += level;
        ++n_cv;
      }
    });
    if (n_cv == 0 || n_cv < n_cc)
      iblsd[i] = n_cc > 0 ? -static_cast<INT_>(sum_cc / n_cc) : 0;
    else
      iblsd[i] = static_cast<INT_>(sum_cv / n_cv);
  }
}

void kibo3_isliblnb(INT_ nblf, INT_ nblnb, INT_ nblsmthl, INT_ *largest, const INT_ *iblfiblf,
                    const INT_ *iblfiblnb, const INT_ *iniblf, INT_ *isliblnb, const INT_ *iblsd)
{
  *largest = 0;
  const INT_ l = nblsmthl;
  if (l == 0 || nblnb == 0)
    return;
  bool any = false;
  for (INT_ i = 1; i <= nblnb; ++i) {
    isliblnb[i] = iblsd[i] < 0 ? 1 : iblsd[i] > 0 ? -1 : 0;
    any = any || isliblnb[i] == 1;
  }
  if (!any)
    return;
  for (INT_ j = 2;; ++j) {
    INT_ count = 0;
    for (INT_ i = 1; i <= nblnb; ++i) {
      INT_ value = 0;
      if (isliblnb[i] == 1 - j && j <= std::max<INT_>(2, l / 2))
        value = -j;
      else if (isliblnb[i] == j - 1)
        value = j;
      else
        continue;
      kibo3_walk(i, nblf + 1, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_) {
        for (INT_ m = 0; m < 3; ++m) {
          const INT_ v = iniblf[3 * f + m];
          if (isliblnb[v] == 0) {
            isliblnb[v] = value;
            if (value > 0)
              ++count;
          }
        }
      });
    }
    if (j >= l || count == 0) {
      *largest = j;
      return;
    }
  }
}

void kibo3_func_blsd(INT_ nblnb, INT_ nnode, const INT_ *inbiblnb, const INT_ *iblsd, const double *bvbl,
                     double *f, double *v)
{
  std::fill(f, f + nnode + 1, 0.0);
  std::fill(v, v + 3 * (nnode + 1), 0.0);
  for (INT_ b = 1; b <= nblnb; ++b) {
    const INT_ g = inbiblnb[b];
    f[g] = iblsd[b];
    std::copy(bvbl + 3 * b, bvbl + 3 * b + 3, v + 3 * g);
  }
}

void kibo3_blisfblv(INT_ ibl, INT_ nblcol, const INT_ *jblibl, const INT_ *iblact, const INT_ *iblnbinb,
                    const INT_ *col, const INT_ *len, const double *x, double *bvbl)
{
  const INT_ jj = jblibl[ibl];
  for (INT_ e = 1; e <= nblcol; ++e) {
    const INT_ m = len[e];
    if (m <= 0)
      continue;
    const INT_ b = iblnbinb[col[e]];
    if (b <= 0 || iblact[b] < ibl)
      continue;
    const INT_ k = std::max<INT_>(std::min(m - 1, jj), 1);
    const double *p0 = x + 3 * col[e + k - 1];
    const double *p1 = x + 3 * col[e + k];
    double d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    kibo3_unit(d);
    std::copy(d, d + 3, bvbl + 3 * b);
  }
}
