// Local geometry and topology helpers shared by the quality-improvement
// operations (private to the folder).
#ifndef MOLV3_QUAL_INTERNAL_H
#define MOLV3_QUAL_INTERNAL_H

#include "ug.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct MOLV3_GG_Struct;
struct MOLV3_Work_Struct;

namespace molv3_qual_detail
{

// Edges of a tetrahedron in the order edges are examined for collapse.
inline constexpr int qd_edge[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Index of edge (i, j) in the dihedral-term order N1N2, N1N3, N2N3, N1N4,
// N2N4, N3N4.
inline int qd_edge_index(int i, int j)
{
  static constexpr int table[4][4] = {{-1, 0, 1, 3}, {0, -1, 2, 4}, {1, 2, -1, 5}, {3, 4, 5, -1}};
  return table[i][j];
}

// The face opposite local node k, ordered so that its right-hand normal
// points into the element.
inline std::array<INT_, 3> qd_inward(const INT_ *n, int k)
{
  static constexpr int face[4][3] = {{3, 2, 1}, {2, 3, 0}, {1, 0, 3}, {0, 1, 2}};
  return {n[face[k][0]], n[face[k][1]], n[face[k][2]]};
}

// True when f is a rotation of g.
inline bool qd_same_cycle(const INT_ *f, const std::array<INT_, 3> &g)
{
  for (int r = 0; r < 3; ++r)
    if (f[0] == g[r] && f[1] == g[(r + 1) % 3] && f[2] == g[(r + 2) % 3])
      return true;
  return false;
}

// Reconnection bit of the edge opposite `node` in a boundary face.
inline INT_ qd_face_bit(const INT_ *face, INT_ node)
{
  for (int k = 0; k < 3; ++k)
    if (face[k] == node)
      return INT_{1} << k;
  return 0;
}

// Replaces the entry `from` by `to` in a row of four neighbours.
inline void qd_replace(INT_ *row, INT_ from, INT_ to)
{
  for (int k = 0; k < 4; ++k)
    if (row[k] == from) {
      row[k] = to;
      return;
    }
}

// Element s, flattened away, leaves its neighbours across its faces ka and
// kb facing each other: each takes the other in s's place (a boundary or
// absent neighbour, <= 0, has no row to change).
inline void qd_bridge(INT_ *ieliel, INT_ s, int ka, int kb)
{
  const INT_ na = ieliel[4 * s + ka], nb = ieliel[4 * s + kb];
  if (na > 0)
    qd_replace(ieliel + 4 * na, s, nb);
  if (nb > 0)
    qd_replace(ieliel + 4 * nb, s, na);
}

inline double qd_dist2(const double *x, INT_ a, INT_ b)
{
  const double dx = x[3 * b] - x[3 * a], dy = x[3 * b + 1] - x[3 * a + 1], dz = x[3 * b + 2] - x[3 * a + 2];
  return dx * dx + dy * dy + dz * dz;
}

// The dihedral term -cos A |cos A| of an angle A in degrees.
inline double qd_angle_term(double A)
{
  const double c = std::cos(A * M_PI / 180.0);
  return -c * std::abs(c);
}

// The planar term cot A |cot A| of an angle A in degrees.
inline double qd_cot_term(double A)
{
  const double t = std::cos(A * M_PI / 180.0) / std::sin(A * M_PI / 180.0);
  return t * std::abs(t);
}

// A face's normal (right-hand, taken from its first node) and its squared
// length.
struct QdNormal {
  double n[3], len2;
};

[[gnu::always_inline]] inline QdNormal qd_normal(const double *a, const double *b, const double *c)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  QdNormal r;
  r.n[0] = u[1] * v[2] - u[2] * v[1];
  r.n[1] = u[2] * v[0] - u[0] * v[2];
  r.n[2] = u[0] * v[1] - u[1] * v[0];
  r.len2 = r.n[0] * r.n[0] + r.n[1] * r.n[1] + r.n[2] * r.n[2];
  return r;
}

// The normal of the face of the tetrahedron of points p opposite its node
// k, toward that node: the faces are (3, 2, 1), (2, 3, 0), (1, 0, 3) and
// (0, 1, 2).
template <int K> [[gnu::always_inline]] inline QdNormal qd_face_normal(const double *const p[4])
{
  static_assert(K >= 0 && K < 4);
  if constexpr (K == 0)
    return qd_normal(p[3], p[2], p[1]);
  else if constexpr (K == 1)
    return qd_normal(p[2], p[3], p[0]);
  else if constexpr (K == 2)
    return qd_normal(p[1], p[0], p[3]);
  else
    return qd_normal(p[0], p[1], p[2]);
}

// The dihedral term at the edge where the faces of normals s and t meet
// (inward normals: the interior angle's cosine is -d / sqrt(l)).
[[gnu::always_inline]] inline double qd_pair_term(const QdNormal &s, const QdNormal &t)
{
  const double d = s.n[0] * t.n[0] + s.n[1] * t.n[1] + s.n[2] * t.n[2];
  const double l = s.len2 * t.len2;
  return l > 0.0 ? d * std::abs(d) / l : 1.0;
}

// The six dihedral terms from the four face normals (the pair of faces at
// edge (i, j) are the two faces opposite the other two nodes), in the order
// of qd_edge_index.
[[gnu::always_inline]] inline void qd_dh_terms_of(const QdNormal &f0, const QdNormal &f1, const QdNormal &f2,
                                                  const QdNormal &f3, double *q)
{
  q[0] = qd_pair_term(f2, f3); // edge (0, 1)
  q[1] = qd_pair_term(f1, f3); // edge (0, 2)
  q[2] = qd_pair_term(f0, f3); // edge (1, 2)
  q[3] = qd_pair_term(f1, f2); // edge (0, 3)
  q[4] = qd_pair_term(f0, f2); // edge (1, 3)
  q[5] = qd_pair_term(f0, f1); // edge (2, 3)
}

// The six dihedral terms of the tetrahedron of points p[0..3], in the order
// of qd_edge_index. A flat face gives the term of 180 degrees (1). Written
// out face by face and edge by edge (the hottest arithmetic of the quality
// phase: the relocation and the apex search judge every trial place by it).
inline void qd_dh_terms_xyz(const double *const p[4], double *q)
{
  qd_dh_terms_of(qd_face_normal<0>(p), qd_face_normal<1>(p), qd_face_normal<2>(p), qd_face_normal<3>(p), q);
}

// The same terms for a tetrahedron one of whose nodes (p[kv]) moves from
// trial to trial: `fixed` is the normal of the face opposite it
// (qd_moving_face), worked out once; the numbers are those of
// qd_dh_terms_xyz to the bit.
inline QdNormal qd_moving_face(const double *const p[4], int kv)
{
  switch (kv) {
  case 0:
    return qd_face_normal<0>(p);
  case 1:
    return qd_face_normal<1>(p);
  case 2:
    return qd_face_normal<2>(p);
  default:
    return qd_face_normal<3>(p);
  }
}

inline void qd_dh_terms_moving(const double *const p[4], int kv, const QdNormal &fixed, double *q)
{
  switch (kv) {
  case 0:
    qd_dh_terms_of(fixed, qd_face_normal<1>(p), qd_face_normal<2>(p), qd_face_normal<3>(p), q);
    break;
  case 1:
    qd_dh_terms_of(qd_face_normal<0>(p), fixed, qd_face_normal<2>(p), qd_face_normal<3>(p), q);
    break;
  case 2:
    qd_dh_terms_of(qd_face_normal<0>(p), qd_face_normal<1>(p), fixed, qd_face_normal<3>(p), q);
    break;
  default:
    qd_dh_terms_of(qd_face_normal<0>(p), qd_face_normal<1>(p), qd_face_normal<2>(p), fixed, q);
    break;
  }
}

// The normal of face F of the tetrahedron p whose node K moves: `fixed`
// for the face opposite K.
template <int K, int F>
[[gnu::always_inline]] inline QdNormal qd_face_or_fixed(const double *const p[4], const QdNormal &fixed)
{
  if constexpr (K == F)
    return fixed;
  else
    return qd_face_normal<F>(p);
}

// The verdict on the terms of qd_dh_terms_moving (same arguments) that
// std::min_element and std::max_element of them give: true when the
// smallest is above `above` and the largest not above `cap` (then in low and
// high). False as soon as one term shows it is not so, without the terms
// left (a term that is not a number is passed over after the first, as the
// two take it); `term` is then its index. A `term` given (not negative) is
// asked first, by the same test as in its turn: an element refused by a
// term is mostly refused by it again at the next trial place, for the cost
// of one term and a face or two.
template <int K>
[[gnu::always_inline]] inline bool qd_dh_within_at(const double *const p[4], const QdNormal &fixed,
                                                   double above, double cap, double &low, double &high,
                                                   int &term)
{
  auto out = [&](double q) { return q <= above || q > cap; };
  switch (term) {
  case 0: {
    const double q = qd_pair_term(qd_face_or_fixed<K, 2>(p, fixed), qd_face_or_fixed<K, 3>(p, fixed));
    if (!(q > above && q <= cap))
      return false;
    break;
  }
  case 1:
    if (out(qd_pair_term(qd_face_or_fixed<K, 1>(p, fixed), qd_face_or_fixed<K, 3>(p, fixed))))
      return false;
    break;
  case 2:
    if (out(qd_pair_term(qd_face_or_fixed<K, 0>(p, fixed), qd_face_or_fixed<K, 3>(p, fixed))))
      return false;
    break;
  case 3:
    if (out(qd_pair_term(qd_face_or_fixed<K, 1>(p, fixed), qd_face_or_fixed<K, 2>(p, fixed))))
      return false;
    break;
  case 4:
    if (out(qd_pair_term(qd_face_or_fixed<K, 0>(p, fixed), qd_face_or_fixed<K, 2>(p, fixed))))
      return false;
    break;
  case 5:
    if (out(qd_pair_term(qd_face_or_fixed<K, 0>(p, fixed), qd_face_or_fixed<K, 1>(p, fixed))))
      return false;
    break;
  default:
    break;
  }
  const QdNormal f0 = qd_face_or_fixed<K, 0>(p, fixed), f1 = qd_face_or_fixed<K, 1>(p, fixed),
                 f2 = qd_face_or_fixed<K, 2>(p, fixed), f3 = qd_face_or_fixed<K, 3>(p, fixed);
  low = high = qd_pair_term(f2, f3);
  if (!(low > above && high <= cap)) {
    term = 0;
    return false;
  }
  auto next = [&](const QdNormal &s, const QdNormal &t, int k) {
    const double q = qd_pair_term(s, t);
    if (out(q)) {
      term = k;
      return false;
    }
    low = q < low ? q : low;
    high = high < q ? q : high;
    return true;
  };
  return next(f1, f3, 1) && next(f0, f3, 2) && next(f1, f2, 3) && next(f0, f2, 4) && next(f0, f1, 5);
}

inline bool qd_dh_within(const double *const p[4], int kv, const QdNormal &fixed, double above, double cap,
                         double &low, double &high, int &term)
{
  switch (kv) {
  case 0:
    return qd_dh_within_at<0>(p, fixed, above, cap, low, high, term);
  case 1:
    return qd_dh_within_at<1>(p, fixed, above, cap, low, high, term);
  case 2:
    return qd_dh_within_at<2>(p, fixed, above, cap, low, high, term);
  default:
    return qd_dh_within_at<3>(p, fixed, above, cap, low, high, term);
  }
}

inline void qd_dh_terms(const INT_ *n, const double *x, double *q)
{
  const double *p[4] = {x + 3 * n[0], x + 3 * n[1], x + 3 * n[2], x + 3 * n[3]};
  qd_dh_terms_xyz(p, q);
}

inline double qd_max_term(const double *q)
{
  return *std::max_element(q, q + 6);
}

// The largest-angle term cot A |cot A| of a triangle (A its largest angle);
// a degenerate triangle gives the lowest value.
inline double qd_face_term(const INT_ *f, const double *x)
{
  double best = 1e300;
  for (int k = 0; k < 3; ++k) {
    const double *a = x + 3 * f[k], *b = x + 3 * f[(k + 1) % 3], *c = x + 3 * f[(k + 2) % 3];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double s2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double t = s2 > 0.0 ? d * std::abs(d) / s2 : -1e300;
    best = std::min(best, t);
  }
  return best;
}

// Six times the volume of the tetrahedron a, b, c, d.
inline double qd_vol6(const double *a, const double *b, const double *c, const double *d)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// The largest extent of the box of the points p[0..3].
inline double qd_extent(const double *const p[4])
{
  double L = 0;
  for (int d = 0; d < 3; ++d) {
    const double lo = std::min(std::min(p[0][d], p[1][d]), std::min(p[2][d], p[3][d]));
    const double hi = std::max(std::max(p[0][d], p[1][d]), std::max(p[2][d], p[3][d]));
    L = std::max(L, hi - lo);
  }
  return L;
}

// The volume test of the tetrahedron of points p: six times its volume at
// least tol L^3, L the largest extent of its box (tol alone with a metric,
// `scaled` false). A negative volume fails before the box is measured.
inline bool qd_volume_ok(const double *const p[4], double tol, bool scaled = true)
{
  const double v6 = qd_vol6(p[0], p[1], p[2], p[3]);
  if (!scaled)
    return v6 >= tol;
  if (!(v6 >= 0.0))
    return false;
  const double L = qd_extent(p);
  return v6 >= tol * L * L * L;
}

// The radius ratio (3 times the inradius over the circumradius: 1 for the
// regular element, 0 for a flat one) of the tetrahedron of points p.
inline double qd_radius_ratio(const double *const p[4])
{
  const double v6 = std::abs(qd_vol6(p[0], p[1], p[2], p[3]));
  double area2 = 0; // twice the surface area
  for (int k = 0; k < 4; ++k) {
    const double *a = p[(k + 1) % 4], *b = p[(k + 2) % 4], *c = p[(k + 3) % 4];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    area2 += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  // The circumcentre from p[0]: (|a|^2 b x c + |b|^2 c x a + |c|^2 a x b) / (2 (6 V)),
  // a, b and c the edges from p[0].
  double e[3][3], l2[3];
  for (int i = 0; i < 3; ++i) {
    for (int d = 0; d < 3; ++d)
      e[i][d] = p[i + 1][d] - p[0][d];
    l2[i] = e[i][0] * e[i][0] + e[i][1] * e[i][1] + e[i][2] * e[i][2];
  }
  double r[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const double *s = e[(i + 1) % 3], *t = e[(i + 2) % 3];
    const double c[3] = {s[1] * t[2] - s[2] * t[1], s[2] * t[0] - s[0] * t[2], s[0] * t[1] - s[1] * t[0]};
    for (int d = 0; d < 3; ++d)
      r[d] += l2[i] * c[d];
  }
  if (!(v6 > 0.0) || !(area2 > 0.0))
    return 0.0;
  const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) / (2.0 * v6);
  return 3.0 * (v6 / area2) / R;
}

// The box of the corners of a tetrahedron but its node kv (the one that
// moves from trial to trial), to measure qd_extent with the moving node
// anywhere (qd_extent_with): the smallest and largest of four numbers are
// the same whichever way they are taken.
struct QdBox {
  double lo[3], hi[3];
};

inline QdBox qd_box_but(const double *const p[4], int kv)
{
  QdBox b;
  const int k0 = kv == 0 ? 1 : 0, k1 = kv <= 1 ? 2 : 1, k2 = kv <= 2 ? 3 : 2;
  for (int d = 0; d < 3; ++d) {
    b.lo[d] = std::min(std::min(p[k0][d], p[k1][d]), p[k2][d]);
    b.hi[d] = std::max(std::max(p[k0][d], p[k1][d]), p[k2][d]);
  }
  return b;
}

// qd_extent of the tetrahedron of box b's corners and pv.
inline double qd_extent_with(const QdBox &b, const double *pv)
{
  double L = 0;
  for (int d = 0; d < 3; ++d)
    L = std::max(L, std::max(b.hi[d], pv[d]) - std::min(b.lo[d], pv[d]));
  return L;
}

// qd_volume_ok (scaled) of the tetrahedron of points p whose node kv is at
// pv, b the box of its other corners (qd_box_but).
inline bool qd_volume_ok_with(const double *const p[4], const QdBox &b, const double *pv, double tol)
{
  const double v6 = qd_vol6(p[0], p[1], p[2], p[3]);
  if (!(v6 >= 0.0))
    return false;
  const double L = qd_extent_with(b, pv);
  return v6 >= tol * L * L * L;
}

// Two tetrahedra side by side in the two lanes of an SSE2 register: each
// lane goes through the operations of the one-element helpers above in
// their order, and each operation is rounded in a lane as alone (the build
// compiles with -ffp-contract=off: no fused multiply-add contracts either
// form, whatever the processor), so the numbers are theirs to the bit. The
// arithmetic of the node relocations, which judge every trial place of a
// node by all the elements around it, costs about half as much.
// Where the one-element code tests a quantity before it divides by it, a
// lane that fails the test divides by 1 instead and its quotient is not
// used: a lane never divides by zero, so a host that traps floating-point
// exceptions does not stop where the one-element code would not.
using qd_two = double __attribute__((vector_size(16)));
using qd_two_bits = long long __attribute__((vector_size(16)));

inline qd_two qd_two_sqrt(qd_two a)
{
#if defined(__SSE2__)
  return _mm_sqrt_pd(a);
#else
  return qd_two{std::sqrt(a[0]), std::sqrt(a[1])};
#endif
}

// Lane by lane, a where m is set, else b.
inline qd_two qd_two_pick(qd_two_bits m, qd_two a, qd_two b)
{
  return (qd_two)((m & (qd_two_bits)a) | (~m & (qd_two_bits)b));
}

// Lane by lane, a < b ? a : b (std::min(b, a)) and a > b ? a : b
// (std::max(b, a)).
inline qd_two qd_two_min(qd_two a, qd_two b)
{
#if defined(__SSE2__)
  return _mm_min_pd(a, b);
#else
  return qd_two_pick(a < b, a, b);
#endif
}

inline qd_two qd_two_max(qd_two a, qd_two b)
{
#if defined(__SSE2__)
  return _mm_max_pd(a, b);
#else
  return qd_two_pick(a > b, a, b);
#endif
}

inline qd_two qd_two_abs(qd_two a)
{
  const qd_two sign = {-0.0, -0.0};
  return (qd_two)((qd_two_bits)a & ~(qd_two_bits)sign);
}

// The corners of two tetrahedra: c[k][d] holds coordinate d of corner k of
// the one of points a in lane 0 and of the one of points b in lane 1.
struct QdTwo {
  qd_two c[4][3];
};

[[gnu::always_inline]] inline QdTwo qd_two_of(const double *const a[4], const double *const b[4])
{
  QdTwo t;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k)
#pragma GCC unroll 3
    for (int d = 0; d < 3; ++d)
      t.c[k][d] = qd_two{a[k][d], b[k][d]};
  return t;
}

struct QdTwoNormal {
  qd_two n[3], len2;
};

// qd_normal in both lanes.
[[gnu::always_inline]] inline QdTwoNormal qd_two_normal(const qd_two *a, const qd_two *b, const qd_two *c)
{
  const qd_two u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const qd_two v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  QdTwoNormal r;
  r.n[0] = u[1] * v[2] - u[2] * v[1];
  r.n[1] = u[2] * v[0] - u[0] * v[2];
  r.n[2] = u[0] * v[1] - u[1] * v[0];
  r.len2 = r.n[0] * r.n[0] + r.n[1] * r.n[1] + r.n[2] * r.n[2];
  return r;
}

// qd_pair_term in both lanes (a lane whose l is not positive gives 1 / 1).
[[gnu::always_inline]] inline qd_two qd_two_pair_term(const QdTwoNormal &s, const QdTwoNormal &t)
{
  const qd_two d = s.n[0] * t.n[0] + s.n[1] * t.n[1] + s.n[2] * t.n[2];
  const qd_two l = s.len2 * t.len2;
  const qd_two zero = {0.0, 0.0}, one = {1.0, 1.0};
  const qd_two_bits ok = l > zero;
  return qd_two_pick(ok, d * qd_two_abs(d), one) / qd_two_pick(ok, l, one);
}

// The smallest and the largest of the six dihedral terms of qd_dh_terms_xyz
// (taken as std::min_element and std::max_element take them) in both lanes.
[[gnu::always_inline]] inline void qd_two_low_high(const QdTwo &t, qd_two &low, qd_two &high)
{
  const QdTwoNormal f0 = qd_two_normal(t.c[3], t.c[2], t.c[1]), f1 = qd_two_normal(t.c[2], t.c[3], t.c[0]),
                    f2 = qd_two_normal(t.c[1], t.c[0], t.c[3]), f3 = qd_two_normal(t.c[0], t.c[1], t.c[2]);
  const qd_two q[6] = {qd_two_pair_term(f2, f3), qd_two_pair_term(f1, f3), qd_two_pair_term(f0, f3),
                       qd_two_pair_term(f1, f2), qd_two_pair_term(f0, f2), qd_two_pair_term(f0, f1)};
  low = high = q[0];
#pragma GCC unroll 5
  for (int k = 1; k < 6; ++k) {
    low = qd_two_min(q[k], low);
    high = qd_two_max(q[k], high);
  }
}

// qd_vol6 of the corners in order, in both lanes.
[[gnu::always_inline]] inline qd_two qd_two_vol6(const QdTwo &t)
{
  const qd_two *a = t.c[0], *b = t.c[1], *c = t.c[2], *d = t.c[3];
  const qd_two u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const qd_two v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const qd_two w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// The verdicts of qd_volume_ok (scaled) of two tetrahedra whose moving
// corners are both at pv: v6 their qd_vol6, a and b the boxes of their other
// corners (lane set: passed).
[[gnu::always_inline]] inline qd_two_bits qd_two_volume_ok(qd_two v6, const QdBox &a, const QdBox &b,
                                                           const double *pv, double tol)
{
  qd_two L = {0.0, 0.0};
#pragma GCC unroll 3
  for (int d = 0; d < 3; ++d) {
    const qd_two p = {pv[d], pv[d]}, lo = {a.lo[d], b.lo[d]}, hi = {a.hi[d], b.hi[d]};
    const qd_two e = qd_two_max(p, hi) - qd_two_min(p, lo);
    L = qd_two_max(e, L);
  }
  const qd_two zero = {0.0, 0.0}, t = {tol, tol};
  return (v6 >= zero) & (v6 >= t * L * L * L);
}

// qd_radius_ratio in both lanes, v6 their qd_vol6.
[[gnu::always_inline]] inline qd_two qd_two_radius_ratio(const QdTwo &t, qd_two v6)
{
  const qd_two zero = {0.0, 0.0};
  v6 = qd_two_abs(v6);
  qd_two area2 = zero;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const qd_two *a = t.c[(k + 1) % 4], *b = t.c[(k + 2) % 4], *c = t.c[(k + 3) % 4];
    const qd_two u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const qd_two n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    area2 += qd_two_sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  qd_two e[3][3], l2[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
    for (int d = 0; d < 3; ++d)
      e[i][d] = t.c[i + 1][d] - t.c[0][d];
    l2[i] = e[i][0] * e[i][0] + e[i][1] * e[i][1] + e[i][2] * e[i][2];
  }
  qd_two r[3] = {zero, zero, zero};
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const qd_two *s = e[(i + 1) % 3], *u = e[(i + 2) % 3];
    const qd_two c[3] = {s[1] * u[2] - s[2] * u[1], s[2] * u[0] - s[0] * u[2], s[0] * u[1] - s[1] * u[0]};
#pragma GCC unroll 3
    for (int d = 0; d < 3; ++d)
      r[d] += l2[i] * c[d];
  }
  // A lane whose volume or area is not positive divides 1 by 1 (the
  // result 0).
  const qd_two two = {2.0, 2.0}, three = {3.0, 3.0}, one = {1.0, 1.0};
  const qd_two_bits ok = (v6 > zero) & (area2 > zero);
  const qd_two v6_ok = qd_two_pick(ok, v6, one);
  const qd_two R = qd_two_pick(ok, qd_two_sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), one) / (two * v6_ok);
  return qd_two_pick(ok, three * (v6_ok / qd_two_pick(ok, area2, one)) / R, zero);
}

// The shell of elements around edge (a, b) of element e, walked across the
// faces that hold the edge. True (and the shell in `shell`) only when the
// walk closes on e through elements at or above `first`, meeting no boundary
// face; at most `limit` steps.
inline bool qd_shell(INT_ e, INT_ a, INT_ b, INT_ first, INT_ limit, const INT_ *ieliel, const INT_ *iniel,
                     std::vector<INT_> &shell)
{
  shell.clear();
  INT_ cur = e, t = 0;
  {
    const INT_ *n = iniel + 4 * e;
    int o[2], m = 0;
    for (int k = 0; k < 4; ++k)
      if (n[k] != a && n[k] != b)
        o[m++] = k;
    t = n[o[0]];
    shell.push_back(e);
    cur = ieliel[4 * e + o[1]];
  }
  for (INT_ step = 0; step <= limit; ++step) {
    if (cur == e)
      return true;
    if (cur < first)
      return false;
    const INT_ *n = iniel + 4 * cur;
    int lt = -1, lo = -1;
    for (int k = 0; k < 4; ++k) {
      if (n[k] == t)
        lt = k;
      else if (n[k] != a && n[k] != b)
        lo = k;
    }
    if (lt < 0 || lo < 0)
      return false;
    shell.push_back(cur);
    t = n[lo];
    cur = ieliel[4 * cur + lt];
  }
  return false;
}

// Largest dihedral angle in degrees of elements first..last (0 when none).
inline double qd_max_angle(INT_ first, INT_ last, const INT_ *iniel, const double *x)
{
  double t = -1.0;
  bool any = false;
  for (INT_ e = std::max<INT_>(first, 1); e <= last; ++e) {
    double q[6];
    qd_dh_terms(iniel + 4 * e, x, q);
    t = std::max(t, qd_max_term(q));
    any = true;
  }
  if (!any)
    return 0.0;
  // term = -cos A |cos A|
  const double c = t >= 0.0 ? -std::sqrt(t) : std::sqrt(-t);
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

// Element marking for reconnection and re-generation: every element from
// first to nelem whose flag is not 0 keeps 1 only when its largest dihedral
// angle exceeds A degrees (A <= 0: every flag becomes 0).
inline void qd_mark_poor(INT_ first, INT_ nelem, const INT_ *iniel, INT_ *flag, const double *x, double A)
{
  const double lim = qd_angle_term(A);
  for (INT_ e = std::max<INT_>(first, 1); e <= nelem; ++e) {
    if (flag[e] == 0)
      continue;
    double q[6];
    qd_dh_terms(iniel + 4 * e, x, q);
    flag[e] = A > 0.0 && qd_max_term(q) > lim ? 1 : 0;
  }
}

// Sweeps of the relocation of the nodes of flat elements in the closing
// step (and after the checks of the passes).
inline constexpr int qual_flat_sweeps = 3;

// The grid, the work record and the settings in force that the passes of
// the quality phase and its closing step share, with the operations both
// apply. msmth is the passes' own copy (smoothing may switch it to 2).
struct QualRun {
  MOLV3_GG_Struct *gg = nullptr;
  MOLV3_Work_Struct *w = nullptr;
  INT_ mmsg = 0, mmet = 0, mdfs = 0, mrecqm = 0, msmth = 0, nsmth = 0;
  double tol = 0, angqual = 0, angdfs = 0;
  bool timers = false; // the phase's routine timers

  // Runs one call under its timer.
  template <class Call> auto timed(const char *name, Call &&call) const
  {
    if (timers)
      ug_cpu_timer("start", name);
    auto result = call();
    if (timers)
      ug_cpu_timer("stop", name);
    return result;
  }
  // Grows both records after a reconnection enlarged its element arrays to
  // melem.
  [[nodiscard]] int follow(INT_ melem);
  // Reconnection of the active elements whose largest angle exceeds
  // angqual, or of those with a node from `from_node` on and their
  // neighbours by a node only (0: all), by `method`; then the 4-4
  // reconnection with mrecqm.
  [[nodiscard]] int reconnect(INT_ method, INT_ from_node = 0);
  // Field-sliver deletion in `mode`; mode 0 becomes 1 when an element is
  // flat by its smallest angle only.
  [[nodiscard]] int delete_field_slivers(INT_ mode);
  // True when an active element has an angle below 180 - angdfs.
  bool flat_left() const;
  // Relocation of the interior nodes of flat elements (Euclidean grids
  // with smoothing on; otherwise nothing).
  void relocate_flat() const;
};

// The flat elements with an interior node (of `region`'s nodes, when given)
// among elements first to nelem: their shortfall (the sum, in degrees, of
// what their smallest angles lack of 180 - A); the smallest and the largest
// dihedral term of all those elements; and the worst flat element whose
// sorted nodes are not among `skip`; how many flat elements there are.
struct QualFlatState {
  double shortfall = 0, low = 1e300, high = -1e300;
  INT_ worst = 0, count = 0;
};
// Over the elements of `only` (ascending) from first to nelem instead, when
// given.
QualFlatState qual_flat_state(INT_ first, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *x,
                              double A, const char *region, const std::vector<std::array<INT_, 4>> &skip,
                              const std::vector<INT_> *only = nullptr);

// A copy of the elements and nodes of a grid (without a metric), to go back
// to after a way of mending its flat elements that fared worse.
struct QualGridCopy {
  INT_ nelem = 0, nnode = 0;
  std::vector<INT_> iniel, ieliel;
  std::vector<double> x, df, df2;
  void save(const MOLV3_GG_Struct &g);
  // The arrays of g hold at least as many elements and nodes as when saved
  // (they only grow).
  void restore(MOLV3_GG_Struct &g) const;
};

// What one split trial changes, saved to undo it: the rows of the elements
// around the split edge and of their neighbours (the elements appended go
// with the element count), and the coordinates of the nodes that may move.
struct QualTrialUndo {
  INT_ nelem = 0, nnode = 0;
  std::vector<INT_> rows, nodes;
  std::vector<std::array<INT_, 8>> saved;
  std::vector<std::array<double, 3>> x;
  void save_rows(const MOLV3_GG_Struct &g, const std::vector<INT_> &shell);
  void save_node(const MOLV3_GG_Struct &g, INT_ v);
  void restore(MOLV3_GG_Struct &g) const;
};

// Splits of edges of the flat elements left with an interior node (see
// molv3_qual_close.cpp), with the scratch its trials share.
class QualSplitFlat
{
public:
  explicit QualSplitFlat(QualRun &run) : run_(run) {}
  // Up to qual_split_rounds rounds, each the worst flat element left.
  [[nodiscard]] int rounds();
  // One trial on element e: the shortfall of the grid's flat elements
  // (`before` theirs before it) after the split of edge (a, b) at t and the
  // moves near the new node, and whether the split is allowed (false when
  // it cannot be made); the grid is then as it was.
  [[nodiscard]] int trial(INT_ e, INT_ a, INT_ b, double t, double before, double &shortfall, bool &allowed);

private:
  // The split of edge (a, b) of e at t; then the nodes near the new one
  // move. With `keep` false what it changes is saved in `undo_` first.
  [[nodiscard]] int split(INT_ e, INT_ a, INT_ b, double t, bool keep, bool &done);
  void clear_region();

  QualRun &run_;
  QualTrialUndo undo_;
  // The region's nodes are marked in `region_` and those that may move in
  // `movable_` (both cleared after each split); `seeds_` and `near_` list
  // the nodes with an element of theirs to walk from.
  std::vector<char> region_, movable_;
  std::vector<INT_> elems_, shell_, ball_;
  std::vector<std::pair<INT_, INT_>> seeds_, near_;
};

// The splits' way of the closing step on the grid `before_apex` held (the
// grid before the apex rounds, which the grid now holds the result of, its
// flat elements' state `apex_only`): splits, the apex rounds, the splits
// again for what is left. Kept (*kept true) only when its flat elements
// fall less short than apex_only's and its smallest angle is no smaller;
// else the grid is the one it started from again.
[[nodiscard]] int qual_close_splits_way(QualRun &run, const QualGridCopy &before_apex,
                                        const QualFlatState &apex_only, bool *kept);

// The closing step for the flat elements the passes left (see
// molv3_qual_close.cpp). Returns 0 or the first error.
[[nodiscard]] int molv3_qual_close(QualRun &run);

} // namespace molv3_qual_detail

// Relocation of the interior nodes of flat elements: every interior node of
// an active element with a dihedral angle below 180 - A degrees, all of whose
// elements are active, moves to the trial position that raises the smallest
// angle of its elements most without making any angle larger than their
// largest or a volume below tol L^3. Up to `sweeps` sweeps; returns the
// number of moves.
INT_ molv3_qflat(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                 double tol, double A, int sweeps);

// The same over the elements `elems` only (ascending, all active), moving
// only the nodes v with movable[v] set (every interior node of `elems` when
// null); every element around such a node must be among `elems` (so none of
// them is frozen). Costs what `elems` costs, whatever the grid's size.
INT_ molv3_qflat_near(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                      double tol, double A, int sweeps, const std::vector<INT_> &elems, const char *movable);

// Relocation of interior nodes for the radius ratios of their elements:
// every interior node v with want[v] set, all of whose elements are active,
// moves to the trial position found that raises the sum of the radius
// ratios of its elements most, each element passing the volume test
// (tol L^3), its smallest dihedral angle falling below neither floor_angle
// degrees nor its own, whichever is lower, and its largest growing past
// neither A degrees nor its own, whichever is higher. Up to `sweeps` sweeps;
// returns the number of moves.
INT_ molv3_qround(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                  double tol, double A, double floor_angle, const char *want, int sweeps);

// Splits edge (a, b) of active element e at the point a + t (b - a): every
// element around the edge becomes two, the new node taking the place of a in
// one and of b in the other. Nothing (*done false) when the elements around
// the edge do not close on e through active elements or a new element fails
// the volume test (tol). Grows gg and work as needed (callers re-read every
// array). Returns 0, a growth error or 100163.
[[nodiscard]] int molv3_qsplit(INT_ e, INT_ a, INT_ b, double t, double tol, INT_ ielem_start,
                               INT_ Message_Flag, INT_ mmet, INT_ *nelem, INT_ *nnode, MOLV3_GG_Struct *gg,
                               MOLV3_Work_Struct *work, bool *done);

#endif
