// Boundary curves of the cut surfaces that leave a BL node: their records,
// points along them, and the spreading of their remaining points once the
// layers have grown along them.
#include "egen.h"
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Every record carries the total in ncurve, and the code that frees or walks the array reads it
// from record 0. A count of zero or less succeeds with *curves left null.
int kibo3_malloc_blis_curve_data(INT_ count, kibo3_blis_curve_data_struct **curves)
{
  *curves = nullptr;
  if (count <= 0)
    return 0;
  INT_ error = 0;
  auto *c = ug_alloc_array<kibo3_blis_curve_data_struct>(&error, ug_entries(count));
  if (error)
    return ug_error(100727, "unable to allocate required memory");
  for (INT_ i = 0; i < count; ++i) {
    // The records must be initialised here, because filling one first frees the arrays it already
    // holds.
    c[i] = kibo3_blis_curve_data_struct{};
    c[i].ncurve = count;
  }
  *curves = c;
  return 0;
}

// Records count from 0 but the points in them from 1, hence n + 1 entries per array. Refilling a
// record releases its old arrays, all but the spline, which kibo3_set_curve_data replaces itself.
int kibo3_malloc_blis_curve_data_i(kibo3_blis_curve_data_struct *curves, INT_ rec, INT_ id, INT_ n)
{
  kibo3_blis_curve_data_struct &c = curves[rec];
  c.id = std::abs(id);
  c.n = n;
  ug_free(c.seg);
  ug_free(c.ds);
  ug_free(c.s);
  ug_free(c.tv);
  ug_free(c.xyz);
  INT_ error = 0;
  const auto m = static_cast<std::int64_t>(n) + 1;
  c.seg = ug_alloc_array<INT_>(&error, ug_entries(m, 2));
  c.ds = ug_alloc_array<double>(&error, ug_entries(m));
  c.s = ug_alloc_array<double>(&error, ug_entries(m));
  c.tv = ug_alloc_array<double>(&error, ug_entries(m, 3));
  c.xyz = ug_alloc_array<double>(&error, ug_entries(m, 3));
  if (error)
    return ug_error(100728, "unable to allocate required memory");
  std::fill(c.seg, c.seg + 2 * m, 0);
  std::fill(c.ds, c.ds + m, 0.0);
  std::fill(c.s, c.s + m, 0.0);
  std::fill(c.tv, c.tv + 3 * m, 0.0);
  std::fill(c.xyz, c.xyz + 3 * m, 0.0);
  return 0;
}

void kibo3_free_blis_curve_data(kibo3_blis_curve_data_struct *curves)
{
  if (!curves)
    return;
  for (INT_ i = 0; i < curves[0].ncurve; ++i) {
    kibo3_blis_curve_data_struct &c = curves[i];
    ug_free(c.seg);
    ug_free(c.spline);
    ug_free(c.ds);
    ug_free(c.s);
    ug_free(c.tv);
    ug_free(c.xyz);
  }
  ug_free(curves);
}

// Measures the curve by chord length: s is the running sum, and tv[k] the unit vector of the
// segment ending at point k, so tv of point 1 stays zero. For points at 0, 1 and 3 on a line, s is
// 0, 1, 3 and ds ends as 1, 1.5, 2.
int kibo3_set_curve_data(kibo3_blis_curve_data_struct *curves, INT_ rec, INT_ id, INT_ n, const INT_ *nodes,
                         const double *x)
{
  if (const int status = kibo3_malloc_blis_curve_data_i(curves, rec, id, n))
    return status;
  kibo3_blis_curve_data_struct &c = curves[rec];
  for (INT_ k = 1; k <= n; ++k) {
    for (int d = 0; d < 3; ++d)
      c.xyz[3 * k + d] = x[3 * nodes[k] + d];
    if (k < n) {
      c.seg[2 * k] = nodes[k];
      c.seg[2 * k + 1] = nodes[k + 1];
    }
    if (k == 1)
      continue;
    double len = 0.0, t[3];
    for (int d = 0; d < 3; ++d) {
      t[d] = c.xyz[3 * k + d] - c.xyz[3 * (k - 1) + d];
      len += t[d] * t[d];
    }
    len = std::sqrt(len);
    // Coincident points get a zero vector instead of a division by zero.
    for (int d = 0; d < 3; ++d)
      c.tv[3 * k + d] = len > 0.0 ? t[d] / len : 0.0;
    c.s[k] = c.s[k - 1] + len;
    c.ds[k] = len;
  }
  // This has to come before the loop below, which replaces ds[2] by the mean of its two segments
  // when n > 2.
  if (n >= 2)
    c.ds[1] = c.ds[2];
  for (INT_ k = 2; k < n; ++k)
    c.ds[k] = 0.5 * ((c.s[k] - c.s[k - 1]) + (c.s[k + 1] - c.s[k]));
  ug_free(c.spline);
  c.spline = nullptr;
  return egen_spline(1, n, 3, &c.spline, c.s, c.xyz);
}

int kibo3_eval_xyz_at_s_blis(INT_ k, double *xyz, const kibo3_blis_curve_data_struct *curves, double s)
{
  const kibo3_blis_curve_data_struct &c = curves[k];
  double *spline = c.spline; // the record's coefficients, made with the record
  return egen_intpi(1, c.n, 1, 3, &spline, c.s, s, c.xyz, xyz);
}

// The direction is constant along a segment, not interpolated. With s = 0, 1, 3, a value of 1
// gives tv[2] and 1.5 gives tv[3]; values outside the curve take the first or last segment.
void kibo3_eval_tv_at_s_blis(INT_ k, double *tv, const kibo3_blis_curve_data_struct *curves, double s)
{
  const kibo3_blis_curve_data_struct &c = curves[k];
  INT_ i = c.n;
  for (INT_ j = 2; j < c.n; ++j)
    if (c.s[j] >= s) {
      i = j;
      break;
    }
  for (int d = 0; d < 3; ++d)
    tv[d] = c.tv[3 * i + d];
}

// imap goes through three stages: identity, then dropped curve points pointing to their curve's
// last node, and on return old number to new, with 0 for merged nodes.
int kibo3_xbedge(INT_ *nbface_, INT_ *nnode_, INT_ *ibcibf, INT_ *iblisbf, INT_ *iblnbinb, INT_ *idibf,
                 INT_ *inibf, INT_ *iqibf, double cdfn, double cdfr, INT_ *irfibf, INT_ *imap,
                 const double *hbl, double *x, kibo3_blis_curve_data_struct *curves)
{
  if (!curves || curves[0].ncurve <= 0)
    return 0;
  INT_ &nbface = *nbface_, &nnode = *nnode_;
  for (INT_ v = 0; v <= nnode; ++v)
    imap[v] = v;
  // Signs put back on every return.
  struct Restore {
    INT_ *iblnbinb;
    INT_ nnode;
    ~Restore()
    {
      for (INT_ v = 1; v <= nnode; ++v)
        iblnbinb[v] = std::abs(iblnbinb[v]);
    }
  } restore{iblnbinb, nnode};

  for (INT_ j = 0; j < curves[0].ncurve; ++j) {
    const kibo3_blis_curve_data_struct &c = curves[j];
    const INT_ n = c.n;
    if (n < 2)
      continue;
    // Segment i starts at point i, so the last point is found only as the second end of segment n
    // - 1.
    const auto node = [&](INT_ i) { return i < n ? c.seg[2 * i] : c.seg[2 * (n - 1) + 1]; };
    const INT_ h0 = iblnbinb[node(1)], h1 = iblnbinb[node(n)];
    if (h0 <= 0 && h1 <= 0)
      continue;
    double u = c.s[1], v = c.s[n];
    if (h0 > 0) {
      // The negative sign marks the end as used: a later curve sharing this node reads a value
      // below zero and does not offset that end again.
      iblnbinb[node(1)] = -h0;
      u = hbl[h0];
    }
    if (h1 > 0) {
      iblnbinb[node(n)] = -h1;
      v = c.s[n] - hbl[h1];
    }
    INT_ m = 0;
    double *snew = nullptr;
    // The new points reuse the curve's own nodes, so m may not exceed n. That case is tested
    // before status, which counts only when m fits.
    int status = egen_gen(1, 0, 1, n, &m, c.ds, cdfn, cdfr, 1.0, 0.0, 0.0, u, v, c.s, &snew);
    // More points than the curve had: exactly as many instead.
    if (m > n) {
      ug_free(snew);
      snew = nullptr;
      if (egen_genn(1, 0, 1, n, n, c.ds, cdfn, cdfr, 0.0, 0.0, u, v, c.s, &snew) != 0) {
        ug_free(snew);
        return ug_error(710, "error generating edge grid for surface that intersects the BL region");
      }
      m = n;
    } else if (status != 0) {
      ug_free(snew);
      return ug_error(703, "error generating edge grid for surface that intersects the BL region");
    }
    const ug_unique_ptr<double> own(snew);
    for (INT_ i = 2; i < m; ++i)
      if (const int st = kibo3_eval_xyz_at_s_blis(j, x + 3 * node(i), curves, snew[i]))
        return st;
    // With n = 6 and m = 4, points 2 and 3 are moved, and 4 and 5 merge into point 6. The lower
    // bound of 2 keeps the first point out of the merge.
    for (INT_ i = std::max<INT_>(m, 2); i < n; ++i)
      imap[node(i)] = node(n);
  }

  // Surface edges that collapsed go.
  INT_ nbedge = 0, *idbe = nullptr, *inibe = nullptr;
  kibo3_be_get_surf_edge_data(&nbedge, &idbe, &inibe);
  if (idbe && inibe) {
    INT_ kept = 0;
    for (INT_ e = 1; e <= nbedge; ++e) {
      const INT_ a = imap[inibe[2 * e]], b = imap[inibe[2 * e + 1]];
      if (a == b)
        continue;
      ++kept;
      idbe[kept] = idbe[e];
      inibe[2 * kept] = a;
      inibe[2 * kept + 1] = b;
    }
    nbedge = kept;
    kibo3_be_set_surf_edge_data_size(nbedge);
  }
  // Faces that collapsed go.
  INT_ kept = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ a = imap[inibf[3 * f]], b = imap[inibf[3 * f + 1]], c = imap[inibf[3 * f + 2]];
    if (a == b || b == c || c == a)
      continue;
    ++kept;
    ibcibf[kept] = ibcibf[f];
    iblisbf[kept] = iblisbf[f];
    idibf[kept] = idibf[f];
    irfibf[kept] = irfibf[f];
    if (iqibf)
      iqibf[kept] = iqibf[f];
    inibf[3 * kept] = a;
    inibf[3 * kept + 1] = b;
    inibf[3 * kept + 2] = c;
  }
  nbface = kept;
  // Nodes that merged go; the rest renumbered in order.
  INT_ m = 0;
  // Since m never passes v, the data can be packed in place. If nodes 3 and 4 of five merged into
  // 5, imap becomes 1, 2, 0, 0, 3.
  for (INT_ v = 1; v <= nnode; ++v) {
    if (imap[v] != v) {
      imap[v] = 0;
      continue;
    }
    imap[v] = ++m;
    for (int d = 0; d < 3; ++d)
      x[3 * m + d] = x[3 * v + d];
    iblnbinb[m] = std::abs(iblnbinb[v]);
  }
  // The corners were already replaced by the nodes they merged into, so this second lookup only
  // turns old numbers into new ones.
  for (INT_ f = 1; f <= nbface; ++f)
    for (int d = 0; d < 3; ++d)
      inibf[3 * f + d] = imap[inibf[3 * f + d]];
  for (INT_ e = 1; idbe && inibe && e <= nbedge; ++e) {
    inibe[2 * e] = imap[inibe[2 * e]];
    inibe[2 * e + 1] = imap[inibe[2 * e + 1]];
  }
  restore.nnode = m;
  nnode = m;
  return 0;
}
