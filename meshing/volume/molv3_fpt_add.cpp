// Field-point creation: the spacing of a new node, the candidate set, and
// the element passes (centroids, very-low-quality centroids, initial
// centroids) and advancing passes (front, point).
//
// The advancing passes grow layers from the front: a face of an active
// element lies on the front when the element across it is satisfied, or when
// it is a boundary face whose grid BC code is below 990 (transparent and
// source faces never advance). An advancing-front point stands on its face as
// the apex of a regular tetrahedron of edge h; an advancing-point candidate
// goes out from each face node along the face normal. Both take the size h
// from the face and are then located, spaced and tested against the nodes of
// the element that holds them.
#include "dftr3.h"
#include "dftr3_ext.h"
#include "dftr3_met.h"
#include "molv3_internal.h"
#include "ru3.h"
#include "ru3_df.h"
#include "ru3_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

constexpr double FPT_APEX = 0.816496580927726; // sqrt(2/3)

double fpt_dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Metric-space helpers: squared length of d under met, the Riemannian
// squared length of b - a between end metrics, the mean metric of nodes.
double fpt_len2(const double *met, const double *d)
{
  double q = 0.0;
  dftr3_met_crd_lensqr_euc(met, &q, d[0], d[1], d[2]);
  return q;
}

double fpt_rie2(const double *ma, const double *mb, const double *a, const double *b)
{
  double q1 = 0.0, q2 = 0.0, q = 0.0;
  dftr3_met_crd_lensqr_rie(ma, mb, &q1, &q2, &q, b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  return q;
}

int fpt_mean_met(const MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, const INT_ *u, const double *w, int n,
                 double *met)
{
  for (int i = 0; i < n; ++i)
    if (u[i] >= 1 && w[i] > 0.0)
      if (int rc =
              dftr3_met_eval_interpol(p.logmet ? &p.logmet[6 * u[i]] : nullptr, &gg->met[6 * u[i]], w[i]))
        return rc;
  return dftr3_met_get_eval_interpol(met, nullptr, nullptr, nullptr);
}

double fpt_angle_limit(double A)
{
  const double c = std::cos(A * (M_PI / 4.0) / 45.0);
  return -c * std::fabs(c);
}

double fpt_max_dh(const MOLV3_GG_Struct *gg, const INT_ *n)
{
  const double *a = &gg->x[3 * n[0]], *b = &gg->x[3 * n[1]], *c = &gg->x[3 * n[2]], *d = &gg->x[3 * n[3]];
  double w[6];
  ru3_dh_ang_w(w, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]);
  return *std::max_element(w, w + 6);
}

// Locates P from *e with a fresh walk number: 0 found (weights in wt), 1 not
// found or below J, or the search's error.
int fpt_locate(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, INT_ *e, const double *P,
               double wt[4])
{
  INT_ f = std::clamp<INT_>(*e, 1, gg->nelem);
  const int rc = ru3_srch(&f, ++p.walk, 0, gg->nelem, gg->ieliel, gg->iniel, p.stol, p.stol, P[0], P[1], P[2],
                          w->el[2], wt, gg->x);
  if (rc > 1)
    return rc;
  if (rc != 0 || f < p.J)
    return 1;
  *e = f;
  return 0;
}

// The search index of the node of f with the largest location weight.
INT_ fpt_hint(const MOLV3_GG_Struct *gg, INT_ f, const double wt[4])
{
  if (!gg->ielem_srch)
    return 0;
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (wt[i] > wt[best])
      best = i;
  return gg->ielem_srch[gg->iniel[4 * f + best]];
}

void fpt_normalise(double d[3])
{
  const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (l > 0.0)
    d[0] /= l, d[1] /= l, d[2] /= l;
}

// The face of element e opposite its node position i, ordered so that its
// normal points into e: nodes, unit normal, centroid and perimeter.
struct FptFace {
  INT_ v[3];
  double n[3], G[3], perimeter;
};

FptFace fpt_face(const MOLV3_GG_Struct *gg, INT_ e, int i)
{
  const INT_ *en = &gg->iniel[4 * e];
  FptFace f{};
  f.v[0] = en[(i + 1) % 4], f.v[1] = en[(i + 2) % 4], f.v[2] = en[(i + 3) % 4];
  const double *x = gg->x, *a = &x[3 * f.v[0]], *b = &x[3 * f.v[1]], *c = &x[3 * f.v[2]];
  const double *o = &x[3 * en[i]];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double N[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  if (N[0] * (o[0] - a[0]) + N[1] * (o[1] - a[1]) + N[2] * (o[2] - a[2]) < 0.0) {
    std::swap(f.v[1], f.v[2]);
    N[0] = -N[0], N[1] = -N[1], N[2] = -N[2];
  }
  const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
  for (int k = 0; k < 3; ++k) {
    f.n[k] = len > 0.0 ? N[k] / len : 0.0;
    f.G[k] = (a[k] + b[k] + c[k]) / 3.0;
  }
  f.perimeter = std::sqrt(fpt_dist2(a, b)) + std::sqrt(fpt_dist2(b, c)) + std::sqrt(fpt_dist2(c, a));
  return f;
}

// Front faces of element e (bit i: the face opposite node i).
int fpt_front_faces(const MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, const MOLV3_Work_Struct *w, INT_ e)
{
  int bits = 0;
  for (int i = 0; i < 4; ++i) {
    const INT_ nb = gg->ieliel[4 * e + i];
    if ((nb > 0 && w->elflag[nb] == 0) || (nb < 0 && gg->ibcibf[-nb] < 990))
      bits |= 1 << i;
  }
  if (bits == 0 && p.interior == 1) {
    // Interior start: faces none of whose edges is long.
    const INT_ *en = &gg->iniel[4 * e];
    const bool metric = p.mmet != 0 && gg->met;
    auto long_edge = [&](INT_ a, INT_ b) {
      const double *xa = &gg->x[3 * a], *xb = &gg->x[3 * b];
      if (metric)
        return fpt_rie2(&gg->met[6 * a], &gg->met[6 * b], xa, xb) > p.cdff * p.cdff;
      const double d = p.cdff * (gg->df[a] + gg->df[b]) / 2.0;
      return fpt_dist2(xa, xb) > d * d;
    };
    for (int i = 0; i < 4; ++i) {
      const INT_ a = en[(i + 1) % 4], b = en[(i + 2) % 4], c = en[(i + 3) % 4];
      if (!long_edge(a, b) && !long_edge(b, c) && !long_edge(c, a))
        bits |= 1 << i;
    }
  }
  return bits;
}

int fpt_popcount(int bits)
{
  return (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1) + ((bits >> 3) & 1);
}

// Spacing interpolated at a point of element f with location weights wt
// (the mdf 1 start values; smin_cap bounds the minimum from above).
void fpt_interp(const MOLV3_GG_Struct *gg, INT_ f, const double wt[4], double cdfm, double smin_cap,
                double *s0, double *smin)
{
  const INT_ *n = &gg->iniel[4 * f];
  double sum = 0.0, mean = 0.0, dmin = gg->df[n[0]];
  for (int i = 0; i < 4; ++i) {
    sum += wt[i] * gg->df[n[i]];
    mean += gg->df[n[i]] / 4.0;
    dmin = std::min(dmin, gg->df[n[i]]);
  }
  *s0 = sum;
  *smin = std::min(mean - cdfm * (mean - dmin), smin_cap);
}

// Centroid of element e with its spacing (weights 1/4): -1 when unusable.
int fpt_centroid(const MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, INT_ e, double c[3], double *s,
                 double *g, INT_ *start, double *met)
{
  const INT_ *n = &gg->iniel[4 * e];
  const double w[4] = {0.25, 0.25, 0.25, 0.25};
  double s0 = 0.0, smin = gg->df[n[0]];
  c[0] = c[1] = c[2] = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k)
      c[k] += 0.25 * gg->x[3 * n[i] + k];
    s0 += 0.25 * gg->df[n[i]];
    smin = std::min(smin, gg->df[n[i]]);
  }
  return molv3_fadd_eval(p, gg, n, w, s0, smin, c, s, g, start, met);
}

// Squared distances from c to the nodes of e, in metric met when given.
void fpt_node_dist2(const MOLV3_GG_Struct *gg, const INT_ *n, const double *c, const double *met,
                    double d2[4])
{
  for (int i = 0; i < 4; ++i) {
    const double *xi = &gg->x[3 * n[i]];
    const double d[3] = {xi[0] - c[0], xi[1] - c[1], xi[2] - c[2]};
    d2[i] = met ? fpt_len2(met, d) : d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  }
}

// A running key of elements' nodes (0 to 16382).
std::uint32_t fpt_key(std::uint32_t key, const INT_ *n)
{
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key;
  for (int i = 0; i < 4; ++i)
    h = (h ^ static_cast<std::uint32_t>(n[i])) * 0xff51afd7ed558ccdull;
  return static_cast<std::uint32_t>((h ^ (h >> 29)) % 16383u);
}

// Paths over face neighbours of at most three steps, coded 1 (no step) to
// 85: a path of L steps over the face positions s1..sL is coded
// 1 + (4^L - 1) / 3 + (s1 s2 .. sL in base 4). 0: no path.
constexpr int FPT_PATHS = 86;

// The code of a path from element e to f, -1 when f is further off.
int fpt_path(const MOLV3_GG_Struct *gg, INT_ e, INT_ f)
{
  if (f == e)
    return 1;
  const INT_ *nb = gg->ieliel;
  for (int i = 0; i < 4; ++i)
    if (nb[4 * e + i] == f)
      return 2 + i;
  for (int i = 0; i < 4; ++i) {
    const INT_ g = nb[4 * e + i];
    if (g > 0)
      for (int j = 0; j < 4; ++j)
        if (nb[4 * g + j] == f)
          return 6 + 4 * i + j;
  }
  for (int i = 0; i < 4; ++i) {
    const INT_ g = nb[4 * e + i];
    if (g <= 0)
      continue;
    for (int j = 0; j < 4; ++j) {
      const INT_ h = nb[4 * g + j];
      if (h > 0)
        for (int k = 0; k < 4; ++k)
          if (nb[4 * h + k] == f)
            return 22 + 16 * i + 4 * j + k;
    }
  }
  return -1;
}

// The element a path code leads to from e (0 or less: none).
INT_ fpt_path_end(const MOLV3_GG_Struct *gg, INT_ e, int code)
{
  int steps = 0, first = 1;
  while (steps < 3 && code >= first + (1 << (2 * steps)))
    first += 1 << (2 * steps), ++steps;
  const int index = code - first;
  INT_ f = e;
  for (int k = steps - 1; k >= 0 && f > 0; --k)
    f = gg->ieliel[4 * f + ((index >> (2 * k)) & 3)];
  return f;
}

// A barren element's flag less 2: front-face bits (4 bits), the path codes
// c0 + 86 c1 of the elements that held its points (13 bits) and their key.
INT_ fpt_barren(int bits, const int paths[2], std::uint32_t key)
{
  return static_cast<INT_>(bits | (paths[0] + FPT_PATHS * paths[1]) << 4 | key << 17);
}

// Whether element e, barren with value v (its flag less 2), still is: the
// same front faces, and its points' paths lead to elements of the same key.
bool fpt_still_barren(const MOLV3_GG_Struct *gg, INT_ e, INT_ v, int bits)
{
  if ((v & 15) != bits)
    return false;
  const int joint = static_cast<int>((v >> 4) & 0x1fff);
  const int paths[2] = {joint % FPT_PATHS, joint / FPT_PATHS};
  std::uint32_t key = 0;
  for (const int code : paths) {
    if (code == 0)
      break;
    const INT_ f = fpt_path_end(gg, e, code);
    if (f <= 0)
      return false;
    key = fpt_key(key, &gg->iniel[4 * f]);
  }
  return key == static_cast<std::uint32_t>(v >> 17);
}

void fpt_clear_stamps(const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, MOLV3_Fpt_Pass &p)
{
  std::fill(w->el[2], w->el[2] + gg->nelem + 1, 0);
  p.walk = 0;
}

} // namespace

int molv3_fadd_eval(const MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, const INT_ u[4], const double w[4],
                    double s0, double smin, const double P[3], double *s, double *g, INT_ *start, double *met)
{
  double spacing = 0.0, dist = 0.0, m[6] = {};
  const bool metric = p.mmet != 0 && gg->met;
  if (metric && p.mmet == 2) {
    // Every eigen-spacing grows from the generating nodes toward P.
    const double eM = std::max(p.cdfssrc - (p.k - 1), 0.0);
    for (int i = 0; i < 4; ++i)
      if (u[i] >= 1 && u[i] <= gg->nnode && w[i] > 0.0)
        if (int rc = dftr3_tr_eval_gr(u[i], p.mmet, 0, 0, gg->nnode, gg->df, gg->df2, gg->met, p.cdfrsrc, eM,
                                      w[i], P[0], P[1], P[2], nullptr, nullptr, gg->x))
          return rc;
    INT_ nearest = 0;
    double gdist = 0.0;
    if (int rc = dftr3_tr_get_eval_gr(&nearest, p.mmet, 0, 0, &gdist, m, nullptr, nullptr, nullptr, nullptr))
      return rc;
    dist = gdist;
  } else if (metric) {
    if (int rc = fpt_mean_met(p, gg, u, w, 4, m))
      return rc;
  }
  if (p.mdf == 2) {
    const double e = std::max(p.cdfs - (p.k - 1), 0.0);
    for (int i = 0; i < 4; ++i)
      if (u[i] >= 1 && u[i] <= gg->nnode && w[i] > 0.0)
        ru3_df_gr(u[i], gg->nnode, gg->df, gg->df2, gg->x, p.cdfr, e, w[i], P[0], P[1], P[2]);
    INT_ nearest = 0;
    ru3_df_gr_get(&nearest, &spacing, &dist);
  } else {
    spacing = s0 - p.cdfm * (s0 - smin);
  }
  INT_ hint = 0;
  if (gg->ielem_srch) {
    int best = -1;
    for (int i = 0; i < 4; ++i)
      if (u[i] >= 1 && u[i] <= gg->nnode && (best < 0 || w[i] > w[best]))
        best = i;
    if (best >= 0)
      hint = gg->ielem_srch[u[best]];
  }
  if (p.meval != 0) {
    const int rc =
        dftr3_eval(&hint, &spacing, metric ? m : nullptr, nullptr, nullptr, nullptr, P[0], P[1], P[2]);
    if (rc > 0)
      return rc;
  }
  if (metric)
    dftr3_met_met2df(m, &spacing);
  if (p.dfmax > 0.0)
    spacing = std::min(spacing, p.dfmax);
  *start = hint;
  *s = spacing;
  *g = dist;
  if (met)
    std::copy(m, m + 6, met);
  return std::isfinite(spacing) && spacing > 0.0 ? 0 : -1;
}

int molv3_fadd_set(INT_ *count, INT_ start, INT_ host, INT_ mmsg, MOLV3_Work_Struct *work, const double P[3],
                   double s, double g, const double *met)
{
  const INT_ n = *count + 1;
  if (n > work->mnodec)
    if (int rc = molv3_realloc_work(mmsg, 0, n, 0, 0, 0, 0, work))
      return rc;
  MOLV3_Work_Struct &w = *work;
  w.cand[0][n] = host;
  w.cand[1][n] = 0;
  w.cand[2][n] = 1;
  if (w.cand[3])
    w.cand[3][n] = start;
  for (int k = 0; k < 3; ++k)
    w.candd3[3 * n + k] = P[k];
  w.candd[0][n] = s;
  if (w.candd[1])
    w.candd[1][n] = g;
  if (met && w.candmet[0])
    std::copy(met, met + 6, &w.candmet[0][6 * n]);
  if (met && w.candmet[1])
    if (INT_ rc = dftr3_met_met2log(met, &w.candmet[1][6 * n]))
      return static_cast<int>(rc);
  *count = n;
  return 0;
}

int molv3_fadd_minormax(const double M[6], const double n[3], double limit, double eig[3], double P[9],
                        int *aligned, double *ratio)
{
  *aligned = 0;
  *ratio = 0.0;
  if (dftr3_met_eigen(M, eig, P) != 0)
    return 2;
  int imax = 0, imin = 0;
  double best = -1.0;
  for (int k = 0; k < 3; ++k) {
    const double a = std::fabs(P[3 * k] * n[0] + P[3 * k + 1] * n[1] + P[3 * k + 2] * n[2]);
    if (a >= best)
      best = a, *aligned = k;
    if (eig[k] > eig[imax])
      imax = k;
    if (eig[k] < eig[imin])
      imin = k;
  }
  if (!(eig[imin] > 0.0))
    return 2;
  *ratio = std::sqrt(eig[imax] / eig[imin]);
  if (*ratio >= limit && *aligned != imax && (*aligned == imin || eig[imax] / eig[*aligned] >= limit * limit))
    return 1;
  return 2;
}

int molv3_fadd_align(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, INT_ start,
                     double r, double upper, double lower, const double n[3], const double B[3],
                     const double eig[3], const double P[9], int index, double point[3])
{
  if (r < lower)
    return 0;
  if (index < 0) {
    double best = -1.0;
    for (int k = 0; k < 3; ++k) {
      const double a = std::fabs(P[3 * k] * n[0] + P[3 * k + 1] * n[1] + P[3 * k + 2] * n[2]);
      if (a >= best)
        best = a, index = k;
    }
  }
  double v[3] = {P[3 * index], P[3 * index + 1], P[3 * index + 2]};
  if (v[0] * n[0] + v[1] * n[1] + v[2] * n[2] < 0.0)
    v[0] = -v[0], v[1] = -v[1], v[2] = -v[2];
  const double step = 1.0 / std::sqrt(eig[index]);
  double d[3] = {v[0], v[1], v[2]};
  if (p.meval != 0) {
    double Q[3] = {B[0] + step * v[0], B[1] + step * v[1], B[2] + step * v[2]}, wt[4];
    INT_ f = start;
    if (int rc = fpt_locate(p, gg, work, &f, Q, wt); rc != 0)
      return rc > 1 ? rc : -1;
    INT_ hint = fpt_hint(gg, f, wt);
    double s = 0.0, m[6] = {}, e2[3], P2[9];
    if (int rc = dftr3_eval(&hint, &s, m, nullptr, nullptr, nullptr, Q[0], Q[1], Q[2]); rc != 0)
      return rc > 0 ? rc : -1;
    if (int rc = static_cast<int>(dftr3_met_eigen(m, e2, P2)))
      return rc;
    int j = 0;
    double best = -1.0;
    for (int k = 0; k < 3; ++k) {
      const double a = std::fabs(P2[3 * k] * v[0] + P2[3 * k + 1] * v[1] + P2[3 * k + 2] * v[2]);
      if (a >= best)
        best = a, j = k;
    }
    double u[3] = {P2[3 * j], P2[3 * j + 1], P2[3 * j + 2]};
    if (u[0] * n[0] + u[1] * n[1] + u[2] * n[2] < 0.0)
      u[0] = -u[0], u[1] = -u[1], u[2] = -u[2];
    for (int k = 0; k < 3; ++k)
      d[k] = (v[k] + u[k]) / 2.0;
    fpt_normalise(d);
    if (r < upper) {
      const double t = (r - lower) / (upper - lower);
      for (int k = 0; k < 3; ++k)
        d[k] = (1.0 - t) * n[k] + t * d[k];
      fpt_normalise(d);
    }
  }
  for (int k = 0; k < 3; ++k)
    point[k] = B[k] + step * d[k];
  return 0;
}

int molv3_fadd_optim(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, INT_ start,
                     double T, const double B[3], const double metB[6], double point[3], double met[6])
{
  std::copy(metB, metB + 6, met);
  if (p.meval == 0)
    return 0;
  INT_ current = start;
  // Locates the point from the current element and evaluates the field's
  // metric there: 0, -1 (an element below J) or an error.
  auto evaluate = [&]() {
    INT_ f = std::clamp<INT_>(current, 1, gg->nelem);
    double wt[4];
    const int rc = ru3_srch(&f, ++p.walk, 0, gg->nelem, gg->ieliel, gg->iniel, p.stol, p.stol, point[0],
                            point[1], point[2], work->el[2], wt, gg->x);
    if (rc > 1)
      return rc;
    INT_ hint = 0;
    if (rc == 0) {
      if (f < p.J)
        return -1;
      current = f;
      hint = fpt_hint(gg, f, wt);
    }
    double s = 0.0;
    const int ev = dftr3_eval(&hint, &s, met, nullptr, nullptr, nullptr, point[0], point[1], point[2]);
    return ev > 0 ? ev : (ev < 0 ? -1 : 0);
  };
  double previous = -1.0;
  for (int round = 1; round <= 11; ++round) {
    if (int rc = evaluate())
      return rc;
    double lB = 0.0, lP = 0.0, len = 0.0;
    const double d[3] = {point[0] - B[0], point[1] - B[1], point[2] - B[2]};
    dftr3_met_crd_len_rie(metB, met, &lB, &lP, &len, d[0], d[1], d[2]);
    if (!(len > 0.0))
      break;
    for (int k = 0; k < 3; ++k)
      point[k] = B[k] + d[k] * (1.0 + T / len) / 2.0;
    if (std::fabs(lB - len) < 0.01 * len || (previous > 0.0 && std::fabs(len - previous) < 0.002 * previous))
      break;
    previous = len;
  }
  return evaluate();
}

int molv3_fadd1(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  *count = 0;
  INT_ *flag = work->elflag;
  const bool metric = p.mmet != 0 && gg->met;
  for (INT_ e = std::max(*first, p.J); e <= gg->nelem; ++e) {
    if (flag[e] == 0)
      continue;
    double c[3], s = 0, g = 0, met[6];
    INT_ start = 0;
    const int rc = fpt_centroid(p, gg, e, c, &s, &g, &start, met);
    if (rc > 0)
      return rc;
    if (rc < 0) {
      flag[e] = 0;
      continue;
    }
    // In metric space the spacing is 1.
    const double unit = metric ? 1.0 : s;
    double d2[4];
    fpt_node_dist2(gg, &gg->iniel[4 * e], c, metric ? met : nullptr, d2);
    double mean = 0.0, dmin2 = d2[0];
    for (int i = 0; i < 4; ++i) {
      mean += std::sqrt(d2[i]) / 4.0;
      dmin2 = std::min(dmin2, d2[i]);
    }
    if (mean < unit || dmin2 < p.cdfn * p.cdfn * unit * unit) {
      flag[e] = 0;
      continue;
    }
    if (int r = molv3_fadd_set(count, start, e, p.mmsg, work, c, s, g, metric ? met : nullptr))
      return r;
  }
  if (p.mmsg == 2)
    ug_message(ug_sprintf("Centroid           : Candidate Nodes   =%10i", *count));
  return 0;
}

int molv3_fadd0(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  if (p.angqfadd == 0.0)
    return 0;
  INT_ *flag = work->elflag;
  const INT_ n0 = *count;
  for (INT_ i = 1; i <= n0; ++i)
    if (work->cand[0][i] > 0)
      flag[work->cand[0][i]] = -1;
  const double qa = fpt_angle_limit(p.angqfadd);
  const bool metric = p.mmet != 0 && gg->met;
  int status = 0;
  for (INT_ e = std::max(*first, p.J); e <= gg->nelem && status == 0; ++e) {
    if (flag[e] < 1 || fpt_max_dh(gg, &gg->iniel[4 * e]) <= qa)
      continue;
    double c[3], s = 0, g = 0, met[6];
    INT_ start = 0;
    const int rc = fpt_centroid(p, gg, e, c, &s, &g, &start, met);
    if (rc != 0) {
      status = rc > 0 ? rc : 0;
      continue;
    }
    const double unit = metric ? 1.0 : s;
    double d2[4];
    fpt_node_dist2(gg, &gg->iniel[4 * e], c, metric ? met : nullptr, d2);
    bool near = false;
    for (int i = 0; i < 4; ++i)
      near = near || d2[i] < p.cdfn * p.cdfn * unit * unit;
    if (!near)
      status = molv3_fadd_set(count, start, e, p.mmsg, work, c, s, g, metric ? met : nullptr);
  }
  for (INT_ i = 1; i <= n0; ++i)
    if (work->cand[0][i] > 0)
      flag[work->cand[0][i]] = 1;
  if (status == 0 && p.mmsg == 2)
    ug_message(ug_sprintf("Centroid           : Candidate Nodes   =%10i", *count - n0));
  return status;
}

int molv3_fadd4(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  *count = 0;
  if (p.cinlpp <= 0.0)
    return 0;
  INT_ *flag = work->elflag;
  const double qa = fpt_angle_limit(p.angdfs), c2 = p.cinlpp * p.cinlpp;
  static const int edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (INT_ e = std::max(*first, p.J); e <= gg->nelem; ++e) {
    if (flag[e] == 0)
      continue;
    flag[e] = 0;
    const INT_ *n = &gg->iniel[4 * e];
    bool inner = true;
    for (int i = 0; i < 4; ++i)
      inner = inner && gg->ieliel[4 * e + i] >= p.J;
    if (!inner)
      continue;
    bool large = true;
    for (const auto &ed : edges) {
      const INT_ a = n[ed[0]], b = n[ed[1]];
      const double d = std::max(gg->df[a], gg->df[b]);
      large = large && c2 * fpt_dist2(&gg->x[3 * a], &gg->x[3 * b]) >= d * d;
    }
    if (!large || fpt_max_dh(gg, n) > qa)
      continue;
    double c[3], s = 0, g = 0;
    INT_ start = 0;
    const int rc = fpt_centroid(p, gg, e, c, &s, &g, &start, nullptr);
    if (rc > 0)
      return rc;
    if (rc < 0)
      continue;
    bool near = false;
    for (int i = 0; i < 4; ++i)
      near = near || fpt_dist2(c, &gg->x[3 * n[i]]) < p.cdfn * p.cdfn * s * s;
    if (near)
      continue;
    if (int r = molv3_fadd_set(count, start, e, p.mmsg, work, c, s, g))
      return r;
    flag[e] = 1;
  }
  if (p.mmsg == 2)
    ug_message(ug_sprintf("Centroid Initial PP: Candidate Nodes   =%10i", *count));
  return 0;
}

namespace
{

// A point placed from a front face: position, size h, metric (metric space)
// and the face position (0..3 in its element) it stands on.
struct FptPoint {
  double P[3] = {};
  double h = 0.0;
  double M[6] = {};
  int face = 0;
  bool below = false; // placed in metric space with alignment on and a ratio below 1.4
};

// The apex of a regular tetrahedron of edge h on face f of element e; in
// metric space of edge h measured in the mean metric M of the face's nodes,
// aligned with M's directions when alignment is on and M is stretched.
// Returns 0, -1 (the alignment failed: no point) or an error.
int fpt_apex(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, INT_ e, const FptFace &f,
             bool metric, FptPoint *pt)
{
  pt->h = std::min(p.cdfr * f.perimeter / 3.0, (gg->df[f.v[0]] + gg->df[f.v[1]] + gg->df[f.v[2]]) / 3.0);
  double step = FPT_APEX * pt->h;
  if (metric) {
    const double w[3] = {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
    if (int rc = fpt_mean_met(p, gg, f.v, w, 3, pt->M))
      return rc;
    const double hn[3] = {pt->h * f.n[0], pt->h * f.n[1], pt->h * f.n[2]};
    const double L = std::sqrt(fpt_len2(pt->M, hn));
    if (L > 0.0)
      step /= L;
  }
  for (int k = 0; k < 3; ++k)
    pt->P[k] = f.G[k] + step * f.n[k];
  if (!metric || p.malign == 0)
    return 0;
  double eig[3], P[9], ratio = 0.0;
  int aligned = 0;
  const int side = molv3_fadd_minormax(pt->M, f.n, 1.4, eig, P, &aligned, &ratio);
  if (ratio < 1.4) {
    pt->below = true;
    return 0;
  }
  if (p.malign == 2 && side == 1) {
    // Along the largest length scale: from the face node of smallest index,
    // one unit of its own metric.
    const INT_ v = std::min({f.v[0], f.v[1], f.v[2]});
    const double *mv = &gg->met[6 * v], *xv = &gg->x[3 * v];
    double ev[3], Pv[9], rv = 0.0;
    int av = 0;
    (void)molv3_fadd_minormax(mv, f.n, 1.4, ev, Pv, &av, &rv);
    std::copy(xv, xv + 3, pt->P);
    if (int rc = molv3_fadd_align(p, gg, work, e, rv, 2.0, 1.4, f.n, xv, ev, Pv, -1, pt->P))
      return rc;
    return molv3_fadd_optim(p, gg, work, e, 1.0, xv, mv, pt->P, pt->M);
  }
  if (int rc = molv3_fadd_align(p, gg, work, e, ratio, 2.0, 1.4, f.n, f.G, eig, P, aligned, pt->P))
    return rc;
  double MG[6];
  std::copy(pt->M, pt->M + 6, MG);
  return molv3_fadd_optim(p, gg, work, e, FPT_APEX, f.G, MG, pt->P, pt->M);
}

} // namespace

int molv3_fadd2(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  fpt_clear_stamps(gg, work, p);
  *count = 0;
  INT_ tag = gg->nnode;
  const bool metric = p.mmet != 0 && gg->met;
  const double c2 = p.cdfn * p.cdfn;
  const INT_ scan_from = std::max(*first, p.J), nelem = gg->nelem;
  // An element's outcome can be kept from one pass to the next when it
  // depends on the element, its neighbours' flags and the elements that
  // hold its points alone: not while the spacing still grows with the pass
  // counter, nor with aligned placement in metric space (its further walks
  // reach elsewhere).
  const double growth = std::max(
      {p.mdf == 2 ? p.cdfs - (p.k - 1) : 0.0, metric && p.mmet == 2 ? p.cdfssrc - (p.k - 1) : 0.0, 0.0});
  const bool keep_barren = p.barren && growth == 0.0 && !(metric && p.malign != 0);
  // Where the points of the element under examination fell: per point the
  // code of the path to the element that holds it (fpt_path) and a running
  // key of the elements reached.
  int paths[2] = {0, 0}, located_points = 0;
  std::uint32_t key = 0;
  // Examines element e with front-face bits `bits`: sets *yielded when it
  // made a candidate and clears *local when the outcome cannot be kept (a
  // point not located, or held by an element more than three steps off).
  // Returns 0 or an error.
  auto examine = [&](INT_ e, int bits, bool *yielded, bool *local) -> int {
    const int nf = fpt_popcount(bits);
    if (nf != 1 && nf != 2)
      return 0;
    ++tag;
    // P1 from the higher-numbered front face, P2 from the lower one.
    int faces[2] = {-1, -1};
    for (int i = 3, m = 0; i >= 0; --i)
      if (bits & (1 << i))
        faces[m++] = i;
    const INT_ *en = &gg->iniel[4 * e];
    FptFace F[2] = {fpt_face(gg, e, faces[0]), {}};
    FptPoint pts[2];
    bool placed[2] = {false, false};
    for (int i = 0; i < nf; ++i) {
      if (i == 1)
        F[1] = fpt_face(gg, e, faces[1]);
      pts[i].face = i;
      const int rc = fpt_apex(p, gg, work, e, F[i], metric, &pts[i]);
      if (rc > 0)
        return rc;
      placed[i] = rc == 0;
    }
    // Clear of the node of e opposite the point's own face (metric space).
    auto clear_of_opposite = [&](const FptPoint &pt) {
      const INT_ o = en[faces[pt.face]];
      return fpt_rie2(pt.M, &gg->met[6 * o], pt.P, &gg->x[3 * o]) >= c2;
    };
    int np = 0;
    if (nf == 1) {
      if (!placed[0])
        return 0;
      np = 1;
    } else if (!placed[0] || !placed[1]) {
      // One placement failed: the other stands alone.
      const int i = placed[0] ? 0 : 1;
      if (!placed[i] || ((i == 0 || !pts[1].below) && !clear_of_opposite(pts[i])))
        return 0;
      pts[0] = pts[i];
      np = 1;
    } else if (metric && !pts[1].below && fpt_rie2(pts[0].M, pts[1].M, pts[0].P, pts[1].P) >= c2) {
      // Far enough apart in metric space: both stand.
      FptPoint kept[2];
      for (int i = 0; i < 2; ++i)
        if (clear_of_opposite(pts[i]))
          kept[np++] = pts[i];
      if (np == 0)
        return 0;
      pts[0] = kept[0], pts[1] = kept[1];
    } else {
      // Merged at the midpoint (always without metric space).
      FptPoint m;
      for (int k = 0; k < 3; ++k)
        m.P[k] = (pts[0].P[k] + pts[1].P[k]) / 2.0;
      m.h = (pts[0].h + pts[1].h) / 2.0;
      m.face = 0;
      if (metric) {
        int rc = 0;
        if (p.meval != 0) {
          INT_ hint = gg->ielem_srch ? gg->ielem_srch[en[0]] : 0;
          double sp = m.h;
          std::copy(pts[0].M, pts[0].M + 6, m.M);
          rc = dftr3_eval(&hint, &sp, m.M, nullptr, nullptr, nullptr, m.P[0], m.P[1], m.P[2]);
          if (rc > 0)
            return rc;
          if (rc < 0)
            return 0;
        } else {
          rc = dftr3_met_eval_interpol(nullptr, pts[0].M, 0.5);
          if (rc == 0)
            rc = dftr3_met_eval_interpol(nullptr, pts[1].M, 0.5);
          if (rc == 0)
            rc = dftr3_met_get_eval_interpol(m.M, nullptr, nullptr, nullptr);
          if (rc != 0)
            return rc;
        }
      }
      bool near = false;
      for (int i = 0; i < 4 && !near; ++i) {
        const double *xi = &gg->x[3 * en[i]];
        near =
            metric ? fpt_rie2(m.M, &gg->met[6 * en[i]], m.P, xi) < c2 : fpt_dist2(m.P, xi) < c2 * m.h * m.h;
      }
      if (near)
        return 0;
      pts[0] = m;
      np = 1;
    }
    for (int ip = 0; ip < np; ++ip) {
      const FptPoint &pt = pts[ip];
      const FptFace &own = F[pt.face];
      const double *P = pt.P;
      const double h = pt.h;
      INT_ f = e;
      double wt[4];
      const int located = fpt_locate(p, gg, work, &f, P, wt);
      if (located > 1)
        return located;
      const int path = located == 0 ? fpt_path(gg, e, f) : -1;
      if (path < 0 || located_points == 2) {
        *local = false;
      } else {
        paths[located_points++] = path;
        key = fpt_key(key, &gg->iniel[4 * f]);
      }
      if (located != 0)
        continue;
      const INT_ *fn = &gg->iniel[4 * f];
      double s0 = 0, smin = 0;
      if (p.mdf == 2) {
        const double ex = std::max(p.cdfs - (p.k - 1), 0.0);
        for (int i = 0; i < nf; ++i)
          for (INT_ v : F[i].v)
            ru3_df_gr(v, gg->nnode, gg->df, gg->df2, gg->x, p.cdfr, ex, 1.0 / 3.0, P[0], P[1], P[2]);
      } else {
        fpt_interp(gg, f, wt, p.cdfm, h, &s0, &smin);
      }
      double s = 0, g = 0, met[6];
      INT_ start = 0;
      const int rc = molv3_fadd_eval(p, gg, fn, wt, s0, smin, P, &s, &g, &start, met);
      if (rc > 0)
        return rc;
      if (rc < 0)
        continue;
      s = std::min(s, p.cdfr * h);
      // Acceptance against the nodes of f off the own face: at least the
      // limit, and beyond it for the last node examined.
      bool ok = true;
      double last = 1.0;
      for (int i = 0; i < 4 && ok; ++i) {
        const INT_ q = fn[i];
        if (q == own.v[0] || q == own.v[1] || q == own.v[2])
          continue;
        if (metric) {
          last = fpt_rie2(met, &gg->met[6 * q], P, &gg->x[3 * q]) - c2;
        } else {
          const double d = p.cdfn * std::max(gg->df[q], p.cdfr * h);
          last = fpt_dist2(&gg->x[3 * q], P) - d * d;
        }
        ok = last >= 0.0;
      }
      if (!ok || last <= 0.0)
        continue;
      if (int r = molv3_fadd_set(count, start, f, p.mmsg, work, P, nf == 1 && f == e ? -s : s, g,
                                 metric ? met : nullptr))
        return r;
      work->cand[1][*count] = tag;
      *first = std::min(*first, f);
      *yielded = true;
    }
    return 0;
  };
  for (INT_ e = scan_from; e <= nelem; ++e) {
    const INT_ flag = work->elflag[e];
    if (flag < 1)
      continue;
    const int bits = fpt_front_faces(p, gg, work, e);
    if (flag >= 2 && keep_barren && fpt_still_barren(gg, e, flag - 2, bits)) {
      if (p.check_barren) {
        // The element must yield nothing: examined, its candidates dropped.
        const INT_ count0 = *count, first0 = *first, tag0 = tag;
        bool yielded = false, local = true;
        located_points = 0;
        key = 0;
        if (int rc = examine(e, bits, &yielded, &local))
          return rc;
        *count = count0, *first = first0, tag = tag0;
        if (yielded) {
          const INT_ *n = &gg->iniel[4 * e];
          return ug_error(
              MOLV3_ERR_WORK_LIST,
              ug_sprintf("element %i (nodes %i %i %i %i) was taken for barren by a field-point pass "
                         "but yields a candidate",
                         e, n[0], n[1], n[2], n[3])
                  .c_str());
        }
      }
      // Tried and barren, nothing changed since: keeps its tag number.
      const int nf = fpt_popcount(bits);
      tag += nf == 1 || nf == 2 ? 1 : 0;
      continue;
    }
    ++work->fpt_examined;
    bool yielded = false, local = true;
    located_points = 0;
    paths[0] = paths[1] = 0;
    key = 0;
    if (int rc = examine(e, bits, &yielded, &local))
      return rc;
    work->elflag[e] = !yielded && local && keep_barren ? 2 + fpt_barren(bits, paths, key) : 1;
  }
  for (INT_ i = 1; i <= *count; ++i)
    work->elflag[work->cand[0][i]] = 1;
  if (p.mmsg == 2)
    ug_message(ug_sprintf("Advancing-Front    : Candidate Nodes   =%10i", *count));
  return 0;
}

int molv3_fadd3(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  fpt_clear_stamps(gg, work, p);
  *count = 0;
  const bool metric = p.mmet != 0 && gg->met;
  const double c2 = p.cdfn * p.cdfn;
  const INT_ scan_from = std::max(*first, p.J), nelem = gg->nelem;
  const double ex = std::max(p.cdfs - (p.k - 1), 0.0);
  for (INT_ e = scan_from; e <= nelem; ++e) {
    if (work->elflag[e] != 1)
      continue;
    const int bits = fpt_front_faces(p, gg, work, e);
    const int nf = fpt_popcount(bits);
    if (nf != 1 && nf != 2)
      continue;
    for (int i = 3; i >= 0; --i) {
      if (!(bits & (1 << i)))
        continue;
      const FptFace F = fpt_face(gg, e, i);
      const double s0f = p.cdfr * F.perimeter / 3.0;
      for (INT_ v : F.v) {
        const double sv = std::min(gg->df[v], s0f);
        // Out along the normal by sv (in metric space by sv measured in v's
        // metric).
        double step = sv;
        if (metric) {
          const double d[3] = {sv * F.n[0], sv * F.n[1], sv * F.n[2]};
          const double L = std::sqrt(fpt_len2(&gg->met[6 * v], d));
          if (L > 0.0)
            step = sv / L;
        }
        double P[3];
        for (int k = 0; k < 3; ++k)
          P[k] = gg->x[3 * v + k] + step * F.n[k];
        if (metric && p.malign != 0) {
          const double *mv = &gg->met[6 * v], *xv = &gg->x[3 * v];
          double eig[3], Pv[9], ratio = 0.0, mP[6];
          int aligned = 0;
          (void)molv3_fadd_minormax(mv, F.n, 1.4, eig, Pv, &aligned, &ratio);
          if (ratio >= 1.4) {
            int rc = molv3_fadd_align(p, gg, work, e, ratio, 2.0, 1.4, F.n, xv, eig, Pv, -1, P);
            if (rc == 0)
              rc = molv3_fadd_optim(p, gg, work, e, 1.0, xv, mv, P, mP);
            if (rc > 0)
              return rc;
            if (rc < 0)
              continue;
          }
        }
        INT_ f = e;
        double wt[4];
        if (int rc = fpt_locate(p, gg, work, &f, P, wt); rc != 0) {
          if (rc > 1)
            return rc;
          continue;
        }
        const INT_ *fn = &gg->iniel[4 * f];
        double s0 = 0, smin = 0;
        if (p.mdf == 2)
          ru3_df_gr(v, gg->nnode, gg->df, gg->df2, gg->x, p.cdfr, ex, 1.0, P[0], P[1], P[2]);
        else
          fpt_interp(gg, f, wt, p.cdfm, sv, &s0, &smin);
        double s = 0, g = 0, met[6];
        INT_ start = 0;
        const int rc = molv3_fadd_eval(p, gg, fn, wt, s0, smin, P, &s, &g, &start, met);
        if (rc > 0)
          return rc;
        if (rc < 0)
          continue;
        s = std::min(s, p.cdfr * sv);
        bool ok = true;
        for (int m = 0; m < 4 && ok; ++m) {
          const INT_ q = fn[m];
          if (q == F.v[0] || q == F.v[1] || q == F.v[2])
            continue;
          ok = metric ? fpt_rie2(met, &gg->met[6 * q], P, &gg->x[3 * q]) >= c2
                      : fpt_dist2(&gg->x[3 * q], P) >= c2 * s * s;
        }
        if (!ok)
          continue;
        if (int r = molv3_fadd_set(count, start, f, p.mmsg, work, P, s, g, metric ? met : nullptr))
          return r;
        work->cand[1][*count] = v;
        *first = std::min(*first, f);
      }
    }
  }
  for (INT_ i = 1; i <= *count; ++i)
    work->elflag[work->cand[0][i]] = 1;
  if (p.mmsg == 2)
    ug_message(ug_sprintf("Advancing-Point    : Candidate Nodes   =%10i", *count));
  return 0;
}
