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
#include "molv3.h"
#include "ru3.h"
#include "ru3_df.h"
#include "ru3_quality.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double FPT_APEX = 0.816496580927726; // sqrt(2/3)

double fpt_dist2(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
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
    auto long_edge = [&](INT_ a, INT_ b) {
      const double d = p.cdff * (gg->df[a] + gg->df[b]) / 2.0;
      return fpt_dist2(&gg->x[3 * a], &gg->x[3 * b]) > d * d;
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
                 double *g, INT_ *start)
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
  return molv3_fadd_eval(p, gg, n, w, s0, smin, c, s, g, start);
}

void fpt_clear_stamps(const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, MOLV3_Fpt_Pass &p)
{
  std::fill(w->el[2], w->el[2] + gg->nelem + 1, 0);
  p.walk = 0;
}

} // namespace

int molv3_fadd_eval(const MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, const INT_ u[4], const double w[4],
                    double s0, double smin, const double P[3], double *s, double *g, INT_ *start)
{
  double spacing = 0.0, dist = 0.0;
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
    const int rc = dftr3_eval(&hint, &spacing, nullptr, nullptr, nullptr, nullptr, P[0], P[1], P[2]);
    if (rc > 0)
      return rc;
  }
  if (p.dfmax > 0.0)
    spacing = std::min(spacing, p.dfmax);
  *start = hint;
  *s = spacing;
  *g = dist;
  return std::isfinite(spacing) && spacing > 0.0 ? 0 : -1;
}

int molv3_fadd_set(INT_ *count, INT_ start, INT_ host, INT_ mmsg, MOLV3_Work_Struct *work, const double P[3],
                   double s, double g)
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
  *count = n;
  return 0;
}

int molv3_fadd1(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  *count = 0;
  INT_ *flag = work->elflag;
  for (INT_ e = std::max(*first, p.J); e <= gg->nelem; ++e) {
    if (flag[e] == 0)
      continue;
    double c[3], s = 0, g = 0;
    INT_ start = 0;
    const int rc = fpt_centroid(p, gg, e, c, &s, &g, &start);
    if (rc > 0)
      return rc;
    if (rc < 0) {
      flag[e] = 0;
      continue;
    }
    const INT_ *n = &gg->iniel[4 * e];
    double mean = 0.0, dmin2 = fpt_dist2(c, &gg->x[3 * n[0]]);
    for (int i = 0; i < 4; ++i) {
      const double d2 = fpt_dist2(c, &gg->x[3 * n[i]]);
      mean += std::sqrt(d2) / 4.0;
      dmin2 = std::min(dmin2, d2);
    }
    if (mean < s || dmin2 < p.cdfn * p.cdfn * s * s) {
      flag[e] = 0;
      continue;
    }
    if (int r = molv3_fadd_set(count, start, e, p.mmsg, work, c, s, g))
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
  int status = 0;
  for (INT_ e = std::max(*first, p.J); e <= gg->nelem && status == 0; ++e) {
    if (flag[e] < 1 || fpt_max_dh(gg, &gg->iniel[4 * e]) <= qa)
      continue;
    double c[3], s = 0, g = 0;
    INT_ start = 0;
    const int rc = fpt_centroid(p, gg, e, c, &s, &g, &start);
    if (rc != 0) {
      status = rc > 0 ? rc : 0;
      continue;
    }
    bool near = false;
    for (int i = 0; i < 4; ++i)
      near = near || fpt_dist2(c, &gg->x[3 * gg->iniel[4 * e + i]]) < p.cdfn * p.cdfn * s * s;
    if (!near)
      status = molv3_fadd_set(count, start, e, p.mmsg, work, c, s, g);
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
    const int rc = fpt_centroid(p, gg, e, c, &s, &g, &start);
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

int molv3_fadd2(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  fpt_clear_stamps(gg, work, p);
  *count = 0;
  INT_ tag = gg->nnode;
  const INT_ scan_from = std::max(*first, p.J), nelem = gg->nelem;
  for (INT_ e = scan_from; e <= nelem; ++e) {
    if (work->elflag[e] != 1)
      continue;
    const int bits = fpt_front_faces(p, gg, work, e);
    const int nf = fpt_popcount(bits);
    if (nf != 1 && nf != 2)
      continue;
    ++tag;
    // P1 from the higher-numbered front face, P2 from the lower one.
    int faces[2] = {-1, -1};
    for (int i = 3, m = 0; i >= 0; --i)
      if (bits & (1 << i))
        faces[m++] = i;
    FptFace F1 = fpt_face(gg, e, faces[0]);
    auto apex = [&](const FptFace &f, double P[3]) {
      const double h =
          std::min(p.cdfr * f.perimeter / 3.0, (gg->df[f.v[0]] + gg->df[f.v[1]] + gg->df[f.v[2]]) / 3.0);
      for (int k = 0; k < 3; ++k)
        P[k] = f.G[k] + FPT_APEX * h * f.n[k];
      return h;
    };
    double P[3];
    double h = apex(F1, P);
    const INT_ *en = &gg->iniel[4 * e];
    FptFace F2{};
    if (nf == 2) {
      // Without metric space the two points of one element always merge.
      F2 = fpt_face(gg, e, faces[1]);
      double P2[3];
      const double h2 = apex(F2, P2);
      for (int k = 0; k < 3; ++k)
        P[k] = (P[k] + P2[k]) / 2.0;
      h = (h + h2) / 2.0;
      bool near = false;
      for (int i = 0; i < 4; ++i)
        near = near || fpt_dist2(P, &gg->x[3 * en[i]]) < p.cdfn * p.cdfn * h * h;
      if (near)
        continue;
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
    if (p.mdf == 2) {
      const double ex = std::max(p.cdfs - (p.k - 1), 0.0);
      for (const FptFace *ff : {&F1, nf == 2 ? &F2 : nullptr})
        if (ff)
          for (INT_ v : ff->v)
            ru3_df_gr(v, gg->nnode, gg->df, gg->df2, gg->x, p.cdfr, ex, 1.0 / 3.0, P[0], P[1], P[2]);
    } else {
      fpt_interp(gg, f, wt, p.cdfm, h, &s0, &smin);
    }
    double s = 0, g = 0;
    INT_ start = 0;
    const int rc = molv3_fadd_eval(p, gg, fn, wt, s0, smin, P, &s, &g, &start);
    if (rc > 0)
      return rc;
    if (rc < 0)
      continue;
    s = std::min(s, p.cdfr * h);
    // Acceptance against the nodes of f off the own face: at least the limit,
    // and beyond it for the last node examined.
    bool ok = true;
    double last = 1.0;
    for (int i = 0; i < 4 && ok; ++i) {
      const INT_ q = fn[i];
      if (q == F1.v[0] || q == F1.v[1] || q == F1.v[2])
        continue;
      const double d = p.cdfn * std::max(gg->df[q], p.cdfr * h);
      last = fpt_dist2(&gg->x[3 * q], P) - d * d;
      ok = last >= 0.0;
    }
    if (!ok || last <= 0.0)
      continue;
    if (int r = molv3_fadd_set(count, start, f, p.mmsg, work, P, nf == 1 && f == e ? -s : s, g))
      return r;
    work->cand[1][*count] = tag;
    *first = std::min(*first, f);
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
        double P[3];
        for (int k = 0; k < 3; ++k)
          P[k] = gg->x[3 * v + k] + sv * F.n[k];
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
        double s = 0, g = 0;
        INT_ start = 0;
        const int rc = molv3_fadd_eval(p, gg, fn, wt, s0, smin, P, &s, &g, &start);
        if (rc > 0)
          return rc;
        if (rc < 0)
          continue;
        s = std::min(s, p.cdfr * sv);
        bool ok = true;
        for (int m = 0; m < 4 && ok; ++m) {
          const INT_ q = fn[m];
          if (q != F.v[0] && q != F.v[1] && q != F.v[2])
            ok = fpt_dist2(&gg->x[3 * q], P) >= p.cdfn * p.cdfn * s * s;
        }
        if (!ok)
          continue;
        if (int r = molv3_fadd_set(count, start, f, p.mmsg, work, P, s, g))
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
