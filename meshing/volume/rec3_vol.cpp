// 3-D local reconnection of a tetrahedral grid: 2-3 and 3-2 swaps under the
// Delaunay, MIN-MAX-Angle or MAX-MIN-Rratio criterion (rec3_vol), and the 4-4
// swap of an octahedron around another diagonal (rec3_vol4).
//
// Five-node notation of a face shared by K (apex a) and W (apex e), the face
// (b, c, d) in K's outward order:
//
//          a             two elements   K = (a, b, c, d), W = (b, c, d, e)
//        / | \           three elements (a, e, b, c), (a, e, c, d),
//      b---|---d                        (a, e, d, b) around the edge (a, e)
//        \ | /
//          c             A 3-2 candidate is the face whose K and W have the
//          |             same neighbour Z opposite one face node d: K, W, Z
//          e             lie around the edge (b, c), which the swap removes.
//
// Local faces (opposite node k of (n0, n1, n2, n3), counter-clockwise seen
// from outside a positive element): 0 (n1, n2, n3), 1 (n0, n3, n2),
// 2 (n0, n1, n3), 3 (n0, n2, n1).
//
// A pass marks the faces to examine in one bit per face, sweeps the elements
// in index order, and keeps deleted elements (first node 0) on a free list
// until the compaction that ends the pass.
#include "molv3_internal.h"
#include "rec3.h"

#include "dftr3_ext.h"
#include "ru3.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

constexpr int rec3_face[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

INT_ rec3_round(double v)
{
  return static_cast<INT_>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

using P3 = std::array<double, 3>;

P3 rec3_sub(const P3 &a, const P3 &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
P3 rec3_cross(const P3 &a, const P3 &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double rec3_dot(const P3 &a, const P3 &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double rec3_v6(const P3 &a, const P3 &b, const P3 &c, const P3 &d)
{
  return rec3_dot(rec3_sub(b, a), rec3_cross(rec3_sub(c, a), rec3_sub(d, a)));
}

// The nodes of a test in the space the criterion is measured in: with any
// metric or transformation flag, the node data are combined and every node
// is placed at the mapped vector from the lowest-numbered node; else true
// coordinates.
struct Rec3Space {
  INT_ mmet, mtr, mtr2;
  const double *met, *met2, *trv, *trv2, *x;

  int place(const INT_ *nodes, int n, P3 *out) const
  {
    for (int i = 0; i < n; ++i)
      out[i] = {x[3 * nodes[i]], x[3 * nodes[i] + 1], x[3 * nodes[i] + 2]};
    if (!(mmet != 0 && met) && !(mtr != 0 && (trv || (mtr2 != 0 && trv2))))
      return 0;
    return mapped(nodes, n, out);
  }

  int mapped(const INT_ *nodes, int n, P3 *out) const
  {
    // The nodes in ascending number: the same node set always maps to the
    // same positions, whichever test or configuration asks.
    const INT_ use1 = mtr != 0 && trv, use2 = mtr != 0 && mtr2 != 0 && trv2, mm = mmet != 0 && met;
    int order[8];
    for (int i = 0; i < n; ++i)
      order[i] = i;
    std::sort(order, order + n, [&](int i, int j) { return nodes[i] < nodes[j]; });
    const double w = 1.0 / n;
    for (int m = 0; m < n; ++m) {
      const INT_ k = nodes[order[m]];
      if (int rc = dftr3_tr_eval_mm(mm, use1, use2, mm && met2 ? &met2[6 * k] : nullptr,
                                    mm ? &met[6 * k] : nullptr, use1 ? &trv[4 * k] : nullptr,
                                    use2 ? &trv2[4 * k] : nullptr, w))
        return rc;
    }
    double emet[6] = {0, 0, 0, 0, 0, 0}, map[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double t1[4] = {1, 0, 0, 1}, t2[4] = {1, 0, 0, 1};
    if (int rc = dftr3_tr_get_eval_mm(mm, use1, use2, emet, mm ? map : nullptr, nullptr, t1, t2))
      return rc;
    const P3 o = out[order[0]];
    for (int i = 0; i < n; ++i) {
      double dx = out[i][0] - o[0], dy = out[i][1] - o[1], dz = out[i][2] - o[2];
      if (int rc = dftr3_tr_dx(mm, use1, use2, emet, mm ? map : nullptr, t1, t2, &dx, &dy, &dz))
        return rc;
      out[i] = {dx, dy, dz};
    }
    return 0;
  }
};

// One compare-exchange of a sorting network: the smaller number first,
// the swap counted in Swaps (mod 2).
inline void rec3_exchange(INT_ &va, INT_ &vb, int &ta, int &tb, int &swaps)
{
  const bool swap = vb < va;
  const INT_ lo = swap ? vb : va, hi = swap ? va : vb;
  const int tl = swap ? tb : ta, th = swap ? ta : tb;
  va = lo, vb = hi, ta = tl, tb = th;
  swaps ^= static_cast<int>(swap);
}

// Sorts the positions s[0..N) by their node numbers ids[s[i]] (stable) and
// returns the parity of the sorting permutation, +1 or -1. Distinct numbers
// (the rule) go through a sorting network of compare-exchanges, each swap a
// transposition that turns the parity. With a repeated number the network's
// order of the equal ones is not the given one: then each position's place
// is the count of those before it in the result (smaller numbers, and equal
// ones standing earlier), and the inversions are the pairs out of order.
template <int N> [[gnu::always_inline]] inline int rec3_sort_parity(const INT_ *ids, int (&s)[N])
{
  static_assert(N == 4 || N == 5);
  int swaps = 0;
  if constexpr (N == 4) {
    INT_ v0 = ids[s[0]], v1 = ids[s[1]], v2 = ids[s[2]], v3 = ids[s[3]];
    int t0 = s[0], t1 = s[1], t2 = s[2], t3 = s[3];
    rec3_exchange(v0, v1, t0, t1, swaps);
    rec3_exchange(v2, v3, t2, t3, swaps);
    rec3_exchange(v0, v2, t0, t2, swaps);
    rec3_exchange(v1, v3, t1, t3, swaps);
    rec3_exchange(v1, v2, t1, t2, swaps);
    if (v0 != v1 && v1 != v2 && v2 != v3) {
      s[0] = t0, s[1] = t1, s[2] = t2, s[3] = t3;
      return swaps ? -1 : 1;
    }
  } else {
    INT_ v0 = ids[s[0]], v1 = ids[s[1]], v2 = ids[s[2]], v3 = ids[s[3]], v4 = ids[s[4]];
    int t0 = s[0], t1 = s[1], t2 = s[2], t3 = s[3], t4 = s[4];
    rec3_exchange(v0, v1, t0, t1, swaps);
    rec3_exchange(v3, v4, t3, t4, swaps);
    rec3_exchange(v2, v4, t2, t4, swaps);
    rec3_exchange(v2, v3, t2, t3, swaps);
    rec3_exchange(v0, v3, t0, t3, swaps);
    rec3_exchange(v0, v2, t0, t2, swaps);
    rec3_exchange(v1, v4, t1, t4, swaps);
    rec3_exchange(v1, v3, t1, t3, swaps);
    rec3_exchange(v1, v2, t1, t2, swaps);
    if (v0 != v1 && v1 != v2 && v2 != v3 && v3 != v4) {
      s[0] = t0, s[1] = t1, s[2] = t2, s[3] = t3, s[4] = t4;
      return swaps ? -1 : 1;
    }
  }
  INT_ v[N];
  int rank[N], out[N];
  for (int i = 0; i < N; ++i)
    v[i] = ids[s[i]], rank[i] = 0;
  int inversions = 0;
  for (int i = 0; i < N; ++i)
    for (int j = i + 1; j < N; ++j) {
      const int lower = v[j] < v[i];
      inversions += lower;
      rank[i] += lower;
      rank[j] += 1 - lower;
    }
  for (int i = 0; i < N; ++i)
    out[rank[i]] = s[i];
  std::copy(out, out + N, s);
  return inversions % 2 == 0 ? 1 : -1;
}

// Six times the signed volume of the nodes k[0..3] (positions p[k[i]])
// taken in ascending node number, times the parity of their order: one
// tetrahedron gets bit-identical values whichever order it is named in.
double rec3_orient(const INT_ *ids, const P3 *p, const int *k)
{
  int s[4] = {k[0], k[1], k[2], k[3]};
  const int parity = rec3_sort_parity(ids, s);
  return parity * rec3_v6(p[s[0]], p[s[1]], p[s[2]], p[s[3]]);
}

// The lifted determinant of five nodes (positions p[0..4]) in the order
// given: det [u_i, |u_i|^2], u_i the vectors from the first node to the
// others. Evaluated in ascending node number and signed by the parity of
// the given order, so that every circumsphere test of one five-node set
// reads one and the same number and the tests never contradict each other.
// s gets the positions in ascending node number, *Parity the sign.
double rec3_lifted(const INT_ *ids, const P3 *p, int (&s)[5], int *Parity)
{
  s[0] = 0, s[1] = 1, s[2] = 2, s[3] = 3, s[4] = 4;
  const int parity = rec3_sort_parity(ids, s);
  *Parity = parity;
  double m[4][4];
  for (int r = 0; r < 4; ++r) {
    const P3 u = rec3_sub(p[s[r + 1]], p[s[0]]);
    m[r][0] = u[0], m[r][1] = u[1], m[r][2] = u[2], m[r][3] = rec3_dot(u, u);
  }
  // 4x4 determinant by expansion in 2x2 minors of the first two columns.
  const double a01 = m[0][0] * m[1][1] - m[0][1] * m[1][0], a02 = m[0][0] * m[2][1] - m[0][1] * m[2][0],
               a03 = m[0][0] * m[3][1] - m[0][1] * m[3][0], a12 = m[1][0] * m[2][1] - m[1][1] * m[2][0],
               a13 = m[1][0] * m[3][1] - m[1][1] * m[3][0], a23 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
  const double b01 = m[0][2] * m[1][3] - m[0][3] * m[1][2], b02 = m[0][2] * m[2][3] - m[0][3] * m[2][2],
               b03 = m[0][2] * m[3][3] - m[0][3] * m[3][2], b12 = m[1][2] * m[2][3] - m[1][3] * m[2][2],
               b13 = m[1][2] * m[3][3] - m[1][3] * m[3][2], b23 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
  const double det = a01 * b23 - a02 * b13 + a03 * b12 + a12 * b03 - a13 * b02 + a23 * b01;
  return parity * det;
}

// True when the fifth node of a five-node sequence lies strictly inside the
// circumsphere of the first four, given V, six times the volume of the
// first four, and D, the lifted determinant of the sequence: D = V (|r|^2 -
// 2 r.o), r and o the vectors from the first node to the fifth and to the
// circumcentre, so the node is inside when D V < 0. A flat tetrahedron has
// no sphere; a tie counts as outside.
bool rec3_in_sphere(double v, double d)
{
  return (v > 0 && d < 0) || (v < 0 && d > 0);
}

// Edge-length-times-cotangent of the dihedral angle at the edge of the
// tetrahedron that leaves out its nodes k and l: -(A_k . A_l) / (6 |V|), A_k
// and A_l the area vectors of the faces opposite k and l (the two faces at
// the edge). The product does not depend on the orientation: both vectors
// turn together. A flat tetrahedron gets -infinity.
double rec3_edge_q(const P3 *A, double v6, int k, int l)
{
  if (v6 == 0.0)
    return -HUGE_VAL;
  return -rec3_dot(A[k], A[l]) / std::fabs(v6);
}

// Inscribed radius over twice the circumscribed radius (1/6 regular).
double rec3_rratio(const std::array<P3, 4> &t)
{
  const double v6 = std::fabs(rec3_v6(t[0], t[1], t[2], t[3]));
  double s = 0.0;
  for (const auto &f : rec3_face) {
    const P3 n = rec3_cross(rec3_sub(t[f[1]], t[f[0]]), rec3_sub(t[f[2]], t[f[0]]));
    s += std::sqrt(rec3_dot(n, n));
  }
  const P3 u = rec3_sub(t[1], t[0]), v = rec3_sub(t[2], t[0]), w = rec3_sub(t[3], t[0]);
  const double det = 2.0 * rec3_dot(u, rec3_cross(v, w));
  if (det == 0.0 || s == 0.0)
    return 0.0;
  const P3 vw = rec3_cross(v, w), wu = rec3_cross(w, u), uv = rec3_cross(u, v);
  P3 o;
  for (int i = 0; i < 3; ++i)
    o[i] = (rec3_dot(u, u) * vw[i] + rec3_dot(v, v) * wu[i] + rec3_dot(w, w) * uv[i]) / det;
  const double R = std::sqrt(rec3_dot(o, o));
  return (v6 / s) / (2.0 * R);
}

// One element of a configuration: positions (indices into the node set) and
// the edges whose measure it takes (method 2).
struct Rec3Elem {
  int n[4];
  int edges[3][2];
  int nedges;
};

// The quality of one element of a configuration (ids: the node numbers of
// the positions). The element's nodes are taken in ascending node number so
// that one element always gets a bit-identical quality, whichever
// configuration it is measured in: a swap and its reverse then see the same
// numbers and cannot both pass a test that accepts equality.
// Order5, when given, holds the five positions of a five-node configuration
// in ascending node number, the numbers distinct: the element's four are
// then that order without the fifth.
double rec3_elem_q(INT_ method, const P3 *pos, const INT_ *ids, const Rec3Elem &e,
                   const int *order5 = nullptr)
{
  int s[4] = {e.n[0], e.n[1], e.n[2], e.n[3]};
  if (order5) {
    const int left_out = 10 - (e.n[0] + e.n[1] + e.n[2] + e.n[3]);
    int t[5];
    for (int i = 0, n = 0; i < 5; ++i) {
      t[n] = order5[i];
      n += order5[i] != left_out;
    }
    std::copy(t, t + 4, s);
  } else {
    (void)rec3_sort_parity(ids, s);
  }
  const std::array<P3, 4> t{pos[s[0]], pos[s[1]], pos[s[2]], pos[s[3]]};
  if (method == 3)
    return rec3_rratio(t);
  P3 A[4];
  for (int k = 0; k < 4; ++k) {
    const int *f = rec3_face[k];
    A[k] = rec3_cross(rec3_sub(t[f[1]], t[f[0]]), rec3_sub(t[f[2]], t[f[0]]));
  }
  // The area vector of face 1 (0, 3, 2) is (t3 - t0) x (t2 - t0), the exact
  // negative of the product rec3_v6 forms: six times the volume, bit for bit.
  const double v6 = -rec3_dot(rec3_sub(t[1], t[0]), A[1]);
  double q = HUGE_VAL;
  for (int m = 0; m < e.nedges; ++m) {
    int other[2], n = 0;
    for (int k = 0; k < 4; ++k)
      if (s[k] != e.edges[m][0] && s[k] != e.edges[m][1])
        other[n++] = k;
    q = std::min(q, rec3_edge_q(A, v6, other[0], other[1]));
  }
  return q;
}

// The volume test of ru3_chk_tet_vol, passed when it finds no fault: six
// times the volume neither negative nor below tol times the cube of the
// nodes' largest box extent. Written out here, term for term as there (the
// same bits), since the swap tests make it three times per face.
bool rec3_vol_ok(INT_ n1, INT_ n2, INT_ n3, INT_ n4, const double *x, double tol, double *v = nullptr)
{
  const double *pa = x + 3 * n1, *pb = x + 3 * n2, *pc = x + 3 * n3, *pd = x + 3 * n4;
  const double bx = pb[0] - pa[0], by = pb[1] - pa[1], bz = pb[2] - pa[2];
  const double cx = pc[0] - pa[0], cy = pc[1] - pa[1], cz = pc[2] - pa[2];
  const double dx = pd[0] - pa[0], dy = pd[1] - pa[1], dz = pd[2] - pa[2];
  const double vol = bx * (cy * dz - cz * dy) + by * (cz * dx - cx * dz) + bz * (cx * dy - cy * dx);
  if (v)
    *v = vol;
  if (vol < 0.0) // refused whatever the extent
    return false;
  double ext[3];
  for (int c = 0; c < 3; ++c)
    ext[c] = std::max(std::max(pa[c], pb[c]), std::max(pc[c], pd[c])) -
             std::min(std::min(pa[c], pb[c]), std::min(pc[c], pd[c]));
  const double l = std::max(std::max(ext[0], ext[1]), ext[2]);
  if (!(vol < ((tol * l) * l) * l) && !(vol < 0.0))
    return true;
  return vol > 0.0 && molv3_vol_resolved(pa, pb, pc, pd, MOLV3_VOL_RESOLVED);
}

// The six arrays of a pass, by reference, with their dimensions.
struct Rec3Arrays {
  INT_ **ieliel, **iniel, **mark_a, **mark_b, **free_list, **bits;
  INT_ *nelem, *melem;
  INT_ nmnrealloc;
  double crealloc;
  INT_ mmsg;
  // One bit per element that may have face bits set: a sweep steps from one
  // such element to the next instead of reading every element of the range.
  std::vector<std::uint64_t> *live;

  INT_ *sel() const { return mark_b && *mark_b ? *mark_b : *mark_a; }

  void touch(INT_ e) const
  {
    const std::size_t w = static_cast<std::size_t>(e) >> 6;
    if (w >= live->size())
      live->resize(std::max(w + 1, 2 * live->size()), 0);
    (*live)[w] |= std::uint64_t{1} << (e & 63);
  }

  // The first element from e up to the element count that is undeleted and
  // has face bits set; the element count + 1 when there is none. Entries
  // found without bits are dropped on the way.
  INT_ next(INT_ e) const
  {
    const INT_ n = *nelem, *bits_ = *bits, *iniel_ = *iniel;
    std::size_t w = static_cast<std::size_t>(e) >> 6;
    const std::size_t last = static_cast<std::size_t>(n) >> 6;
    if (w > last || w >= live->size())
      return n + 1;
    std::uint64_t word = (*live)[w] & (~std::uint64_t{0} << (e & 63));
    for (;;) {
      while (word == 0) {
        if (++w > last || w >= live->size())
          return n + 1;
        word = (*live)[w];
      }
      const INT_ k = static_cast<INT_>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
      if (k > n)
        return n + 1;
      if (bits_[k] != 0 && iniel_[4 * k] > 0)
        return k;
      (*live)[w] &= ~(std::uint64_t{1} << (k & 63));
      word &= word - 1;
    }
  }
};

// Replaces the elements old[0..nold) by the new elements (nodes nn, indices
// idx): neighbours inside the group and toward the outside, whose entries
// are redirected; marks set; face bits of the new elements set toward
// outside elements numbered at least H (inner bits: the caller).
void rec3_replace(const Rec3Arrays &r, const INT_ *old, int nold, const INT_ (*nn)[4], const INT_ *idx,
                  int nnew, INT_ H)
{
  INT_ *ieliel = *r.ieliel, *iniel = *r.iniel;
  struct Outer {
    INT_ key[3];
    INT_ nb;
    int slot; // the entry of nb that points at the old element
  } outer[16];
  int nout = 0;
  auto sorted3 = [](INT_ a, INT_ b, INT_ c, INT_ *k) {
    if (a > b)
      std::swap(a, b);
    if (b > c)
      std::swap(b, c);
    if (a > b)
      std::swap(a, b);
    k[0] = a, k[1] = b, k[2] = c;
  };
  for (int i = 0; i < nold; ++i) {
    const INT_ o = old[i];
    for (int k = 0; k < 4; ++k) {
      const INT_ nb = ieliel[4 * o + k];
      if (nb > 0 && std::find(old, old + nold, nb) != old + nold)
        continue;
      const int *f = rec3_face[k];
      sorted3(iniel[4 * o + f[0]], iniel[4 * o + f[1]], iniel[4 * o + f[2]], outer[nout].key);
      // The outside element's entry toward the old element (two elements
      // share one face at most), found before any entry is rewritten: its
      // own row is all it takes.
      outer[nout].slot = -1;
      if (nb > 0)
        for (int m = 0; m < 4; ++m)
          if (ieliel[4 * nb + m] == o)
            outer[nout].slot = m;
      outer[nout++].nb = nb;
    }
  }
  for (int t = 0; t < nnew; ++t)
    std::copy(nn[t], nn[t] + 4, &iniel[4 * idx[t]]);
  INT_ *sel = r.sel();
  for (int t = 0; t < nnew; ++t) {
    const INT_ e = idx[t];
    (*r.bits)[e] = 0;
    for (int j = 0; j < 4; ++j) {
      const int *f = rec3_face[j];
      INT_ key[3];
      sorted3(nn[t][f[0]], nn[t][f[1]], nn[t][f[2]], key);
      INT_ nb = 0;
      bool found = false;
      for (int i = 0; i < nout && !found; ++i)
        if (key[0] == outer[i].key[0] && key[1] == outer[i].key[1] && key[2] == outer[i].key[2]) {
          nb = outer[i].nb;
          found = true;
          if (nb > 0 && outer[i].slot >= 0)
            ieliel[4 * nb + outer[i].slot] = e;
          else if (nb > 0) // no entry back: the face across from the node off the key
            for (int m = 0; m < 4; ++m) {
              const INT_ v = iniel[4 * nb + m];
              if (v != key[0] && v != key[1] && v != key[2]) {
                ieliel[4 * nb + m] = e;
                break;
              }
            }
          if (nb >= H && nb > 0)
            (*r.bits)[e] |= 1 << j;
          r.touch(e);
        }
      for (int u = 0; u < nnew && !found; ++u) {
        if (u == t)
          continue;
        int hits = 0;
        for (int m = 0; m < 4; ++m)
          hits += nn[u][m] == key[0] || nn[u][m] == key[1] || nn[u][m] == key[2];
        if (hits == 3) {
          nb = idx[u];
          found = true;
        }
      }
      ieliel[4 * e + j] = nb;
    }
    (*r.mark_a)[e] = 1;
    sel[e] = 1;
  }
}

// Sets the bit of element e's face toward element f.
void rec3_set_bit(const Rec3Arrays &r, INT_ e, INT_ f)
{
  for (int k = 0; k < 4; ++k)
    if ((*r.ieliel)[4 * e + k] == f)
      (*r.bits)[e] |= 1 << k, r.touch(e);
}

void rec3_clear_bit(const Rec3Arrays &r, INT_ e, INT_ f)
{
  for (int k = 0; k < 4; ++k)
    if ((*r.ieliel)[4 * e + k] == f)
      (*r.bits)[e] &= ~(1 << k);
}

// One classified face of K: the five nodes, the type (1 2-3, 2 3-2, 0 left
// alone), W and Z.
struct Rec3Face {
  INT_ a, b, c, d, e;
  INT_ K, W, Z;
  int type;
  INT_ face[3]; // the face in K's order, rotated for 3-2 so that d is last
};

Rec3Face rec3_classify(const Rec3Arrays &r, INT_ K, int k, INT_ first)
{
  const INT_ *iniel = *r.iniel, *ieliel = *r.ieliel;
  Rec3Face f{};
  f.K = K;
  f.W = ieliel[4 * K + k];
  f.a = iniel[4 * K + k];
  const INT_ W = f.W;
  INT_ fn[3];
  for (int i = 0; i < 3; ++i)
    fn[i] = iniel[4 * K + rec3_face[k][i]];
  // One read of W's row gives its far node and the places of the face's
  // nodes in it (the first place of each; 0 when absent): the last place
  // whose node is none of the face's is the far node's. Selections rather
  // than branches, since which place matches is anyone's guess.
  const INT_ w[4] = {iniel[4 * W], iniel[4 * W + 1], iniel[4 * W + 2], iniel[4 * W + 3]};
  int posW[3];
  for (int i = 0; i < 3; ++i) {
    const INT_ v = fn[i];
    posW[i] = w[0] == v ? 0 : w[1] == v ? 1 : w[2] == v ? 2 : w[3] == v ? 3 : 0;
  }
  int jw = -1;
  for (int m = 0; m < 4; ++m) {
    const bool in_face = (w[m] == fn[0]) | (w[m] == fn[1]) | (w[m] == fn[2]);
    jw = in_face ? jw : m;
  }
  f.e = jw >= 0 ? w[jw] : 0;
  INT_ nK[3], nW[3];
  for (int i = 0; i < 3; ++i) {
    nK[i] = ieliel[4 * K + rec3_face[k][i]];
    nW[i] = ieliel[4 * W + posW[i]];
  }
  int match = -1;
  for (int i : {2, 0, 1})
    if (nK[i] == nW[i] && nK[i] >= first) {
      match = i;
      break;
    }
  if (match >= 0) {
    for (int i = 0; i < 3; ++i)
      if (i != match && nK[i] == nW[i]) {
        f.type = 0;
        return f;
      }
    f.type = 2;
    f.Z = nK[match];
    for (int i = 0; i < 3; ++i)
      f.face[i] = fn[(match + 1 + i) % 3];
  } else {
    f.type = 1;
    std::copy(fn, fn + 3, f.face);
  }
  f.b = f.face[0], f.c = f.face[1], f.d = f.face[2];
  return f;
}

// Growth of the pass arrays to hold Required elements.
int rec3_grow(const Rec3Arrays &r, INT_ required)
{
  return rec3_realloc(r.mmsg, required, r.melem, r.nmnrealloc, r.free_list, r.ieliel, r.iniel, r.mark_a,
                      r.crealloc, r.bits, r.mark_b);
}

// The 2-3 and 3-2 replacements written out. In the plain configuration
// (the old rows hold the five nodes once each and point at each other as
// the classification found them) every outside face of an old element lies
// at a known place of a known new element, and rec3_replace's search of the
// faces by their nodes gives exactly this. Returns false, with nothing
// changed, for any other configuration: rec3_replace then does the work.
bool rec3_replace_swap(const Rec3Arrays &r, const Rec3Face &f, INT_ third, INT_ H)
{
  INT_ *ieliel = *r.ieliel, *iniel = *r.iniel, *bits = *r.bits;
  const bool two_three = f.type == 1;
  const int nold = two_three ? 2 : 3, nnew = two_three ? 3 : 2;
  const INT_ a = f.a, b = f.b, c = f.c, d = f.d, e = f.e;
  if (a == e || a <= 0 || e <= 0)
    return false;
  const INT_ old[3] = {f.K, f.W, f.Z};
  const INT_ idx[3] = {f.K, f.W, third};
  const INT_ node[5] = {a, b, c, d, e};
  enum : signed char { A, B, C, D, E };
  // Per old element, its four nodes (letters) with, for each, the new
  // element t and place j its opposite face goes to, or t -1 and the old
  // element j the entry must name (a face inside the group).
  struct Slot {
    signed char letter, t, j;
  };
  // 2-3: K = (a, b, c, d), W = (b, c, d, e); new (a, e, b, c), (a, e, c, d),
  // (a, e, d, b) at K, W, third.
  static constexpr Slot plan23[2][4] = {{{A, -1, 1}, {B, 1, 1}, {C, 2, 1}, {D, 0, 1}},
                                        {{E, -1, 0}, {B, 1, 0}, {C, 2, 0}, {D, 0, 0}}};
  // 3-2: K, W and Z = (a, e, b, c) around (b, c); new (a, e, c, d),
  // (a, e, d, b) at K and W.
  static constexpr Slot plan32[3][4] = {{{A, -1, 1}, {D, -1, 2}, {B, 0, 1}, {C, 1, 1}},
                                        {{E, -1, 0}, {D, -1, 2}, {B, 0, 0}, {C, 1, 0}},
                                        {{A, -1, 1}, {E, -1, 0}, {B, 0, 3}, {C, 1, 2}}};
  const Slot(*plan)[4] = two_three ? plan23 : plan32;
  // Each planned node once in its old row, faces inside the group toward
  // the old element named, outside faces toward no old element; the
  // outside neighbour and its entry back toward the old element (found
  // before any entry is rewritten) filed under the new element's face.
  INT_ out_nb[3][4], out_slot[3][4];
  unsigned outside = 0; // bit 4 t + j: face j of new element t lies outside
  for (int o = 0; o < nold; ++o) {
    const INT_ *row = &iniel[4 * old[o]], *nbs = &ieliel[4 * old[o]];
    for (int i = 0; i < 4; ++i) {
      const Slot sl = plan[o][i];
      const INT_ v = node[sl.letter];
      const int count = (row[0] == v) + (row[1] == v) + (row[2] == v) + (row[3] == v);
      if (count != 1)
        return false;
      const int at = row[0] == v ? 0 : row[1] == v ? 1 : row[2] == v ? 2 : 3;
      const INT_ nb = nbs[at];
      if (sl.t < 0) {
        if (nb != old[sl.j])
          return false;
        continue;
      }
      if (nb > 0 && (nb == old[0] || nb == old[1] || (nold == 3 && nb == old[2])))
        return false;
      INT_ slot = -1;
      if (nb > 0)
        for (int m = 0; m < 4; ++m)
          if (ieliel[4 * nb + m] == old[o])
            slot = m;
      out_nb[sl.t][sl.j] = nb;
      out_slot[sl.t][sl.j] = slot;
      outside |= 1u << (4 * sl.t + sl.j);
    }
  }
  INT_ nn[3][4];
  if (two_three) {
    const INT_ rows[3][4] = {{a, e, b, c}, {a, e, c, d}, {a, e, d, b}};
    std::copy(&rows[0][0], &rows[0][0] + 12, &nn[0][0]);
  } else {
    const INT_ rows[2][4] = {{a, e, c, d}, {a, e, d, b}};
    std::copy(&rows[0][0], &rows[0][0] + 8, &nn[0][0]);
  }
  for (int t = 0; t < nnew; ++t)
    std::copy(nn[t], nn[t] + 4, &iniel[4 * idx[t]]);
  // The faces inside the new group: 2-3 (a, e, c) between the first two,
  // (a, e, d) between the last two, (a, e, b) between the first and last;
  // 3-2 (a, e, d) between the two.
  static constexpr int inner23[3][4] = {{-1, -1, 1, 2}, {-1, -1, 2, 0}, {-1, -1, 0, 1}};
  static constexpr int inner32[2][4] = {{-1, -1, 1, -1}, {-1, -1, -1, 0}};
  INT_ *sel = r.sel();
  for (int t = 0; t < nnew; ++t) {
    const INT_ el = idx[t];
    bits[el] = 0;
    for (int j = 0; j < 4; ++j) {
      INT_ nb = 0;
      if (outside & (1u << (4 * t + j))) {
        nb = out_nb[t][j];
        if (nb > 0 && out_slot[t][j] >= 0)
          ieliel[4 * nb + out_slot[t][j]] = el;
        else if (nb > 0) {
          const int *fj = rec3_face[j];
          const INT_ k0 = nn[t][fj[0]], k1 = nn[t][fj[1]], k2 = nn[t][fj[2]];
          for (int m = 0; m < 4; ++m) {
            const INT_ v = iniel[4 * nb + m];
            if (v != k0 && v != k1 && v != k2) {
              ieliel[4 * nb + m] = el;
              break;
            }
          }
        }
        if (nb >= H && nb > 0)
          bits[el] |= 1 << j;
        r.touch(el);
      } else {
        nb = idx[two_three ? inner23[t][j] : inner32[t][j]];
      }
      ieliel[4 * el + j] = nb;
    }
    (*r.mark_a)[el] = 1;
    sel[el] = 1;
  }
  return true;
}

// The 2-3 or 3-2 swap of a classified face, once rec3_vol_mt12_mr1 or
// rec3_vol_mt12_mr23 has accepted it (it works on the pass's arrays, so it
// stays beside the pass). free_count: the free list's length (LIFO).
// Returns 0 or 101400.
int rec3_vol_mt12(const Rec3Arrays &r, const Rec3Face &f, INT_ *free_count, INT_ H, INT_ *lowest, INT_ *swaps)
{
  ++*swaps;
  *lowest = std::min(*lowest, f.W);
  const INT_ a = f.a, b = f.b, c = f.c, d = f.d, e = f.e;
  if (f.type == 1) {
    INT_ third = 0;
    if (*free_count > 0) {
      third = (*r.free_list)[(*free_count)--];
    } else {
      if (*r.nelem >= *r.melem)
        if (int rc = rec3_grow(r, *r.nelem + 1))
          return rc;
      third = ++*r.nelem;
      (*r.iniel)[4 * third] = 0;
    }
    const INT_ old[2] = {f.K, f.W};
    const INT_ nn[3][4] = {{a, e, b, c}, {a, e, c, d}, {a, e, d, b}};
    const INT_ idx[3] = {f.K, f.W, third};
    if (!rec3_replace_swap(r, f, third, H))
      rec3_replace(r, old, 2, nn, idx, 3, H);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j)
          rec3_set_bit(r, idx[i], idx[j]);
  } else {
    const INT_ old[3] = {f.K, f.W, f.Z};
    const INT_ nn[2][4] = {{a, e, c, d}, {a, e, d, b}};
    const INT_ idx[2] = {f.K, f.W};
    if (!rec3_replace_swap(r, f, 0, H))
      rec3_replace(r, old, 3, nn, idx, 2, H);
    (*r.iniel)[4 * f.Z] = 0;
    (*r.bits)[f.Z] = 0;
    (*r.free_list)[++*free_count] = f.Z;
  }
  return 0;
}

// The first deleted element from `first` up; the element count + 1 when
// there is none.
INT_ rec3_first_hole(const Rec3Arrays &r, INT_ first)
{
  const INT_ *iniel = *r.iniel, n = *r.nelem;
  INT_ hole = first;
  while (hole <= n && iniel[4 * hole] > 0)
    ++hole;
  return hole;
}

// Compaction: from the first element up, undeleted elements renumbered in
// index order (the free list becomes the map); Move_B also moves mark B.
void rec3_compact(const Rec3Arrays &r, INT_ first, bool move_b)
{
  INT_ *iniel = *r.iniel, *ieliel = *r.ieliel, *map = *r.free_list, *A = *r.mark_a;
  INT_ *B = r.mark_b ? *r.mark_b : nullptr;
  const INT_ n = *r.nelem;
  // Elements before the first deleted one keep their numbers: the map is
  // written, and read back, only from there on.
  const INT_ hole = rec3_first_hole(r, first);
  if (hole > n)
    return;
  // Only rows that point at a moved element change: the moved rows
  // themselves, and the entries back toward them in the rows of their
  // neighbours below the hole (which stay where they are). The back entry
  // is rewritten as its element moves; the values written are below every
  // old number still to come, so no entry is rewritten twice.
  INT_ next = hole - 1;
  for (INT_ e = hole; e <= n; ++e) {
    if (iniel[4 * e] <= 0) {
      map[e] = 0;
      continue;
    }
    map[e] = ++next;
    if (next != e) {
      for (int k = 0; k < 4; ++k) {
        const INT_ v = ieliel[4 * e + k];
        if (v > 0 && v < hole)
          for (int m = 0; m < 4; ++m)
            if (ieliel[4 * v + m] == e) {
              ieliel[4 * v + m] = next;
              break;
            }
      }
      std::copy(&iniel[4 * e], &iniel[4 * e + 4], &iniel[4 * next]);
      std::copy(&ieliel[4 * e], &ieliel[4 * e + 4], &ieliel[4 * next]);
      A[next] = A[e];
      if (move_b && B)
        B[next] = B[e];
    }
  }
  *r.nelem = next;
  for (INT_ e = hole; e <= next; ++e)
    for (int k = 0; k < 4; ++k) {
      const INT_ v = ieliel[4 * e + k];
      if (v >= hole)
        ieliel[4 * e + k] = map[v];
    }
}

// Face bits at the start of a pass: elements from S up whose selection mark
// is set get the bits of faces toward elements numbered at least H.
void rec3_init_bits(const Rec3Arrays &r, INT_ S, INT_ H)
{
  const INT_ *sel = r.sel(), *ieliel = *r.ieliel;
  r.live->assign(static_cast<std::size_t>(*r.melem) / 64 + 1, 0);
  for (INT_ e = S; e <= *r.nelem; ++e) {
    INT_ bits = 0;
    if (sel[e] >= 1 && (*r.iniel)[4 * e] > 0)
      for (int k = 0; k < 4; ++k)
        if (ieliel[4 * e + k] >= H)
          bits |= 1 << k;
    (*r.bits)[e] = bits;
    if (bits != 0)
      r.touch(e);
  }
}

INT_ rec3_count_kept(const Rec3Arrays &r, INT_ first)
{
  INT_ n = first - 1;
  for (INT_ e = first; e <= *r.nelem; ++e)
    n += (*r.iniel)[4 * e] > 0;
  return n;
}

// The 4-4 ring of face (K, W) around the edge of its face that leaves out
// face position k3 (face in K's order): -1 when there is none.
struct Rec3Ring {
  INT_ el[4];    // K, W, Y, X in ring order
  INT_ nodes[6]; // r0, p, q, r1, r2, r3
};

bool rec3_find_ring(const Rec3Arrays &r, const Rec3Face &f, int k3, INT_ first, Rec3Ring *ring)
{
  const INT_ *iniel = *r.iniel, *ieliel = *r.ieliel;
  const INT_ r1 = f.face[k3], p = f.face[(k3 + 1) % 3], q = f.face[(k3 + 2) % 3];
  auto across = [&](INT_ el, INT_ node) {
    for (int m = 0; m < 4; ++m)
      if (iniel[4 * el + m] == node)
        return ieliel[4 * el + m];
    return INT_{0};
  };
  const INT_ X = across(f.K, r1), Y = across(f.W, r1);
  if (X < first || Y < first || X == Y)
    return false;
  bool adjacent = false;
  for (int m = 0; m < 4; ++m)
    adjacent = adjacent || ieliel[4 * X + m] == Y;
  if (!adjacent)
    return false;
  auto far = [&](INT_ el, INT_ u, INT_ v, INT_ w) {
    for (int m = 0; m < 4; ++m) {
      const INT_ n = iniel[4 * el + m];
      if (n != u && n != v && n != w)
        return n;
    }
    return INT_{0};
  };
  const INT_ r3 = far(X, p, q, f.a);
  if (r3 == 0 || far(Y, p, q, f.e) != r3)
    return false;
  *ring = Rec3Ring{{f.K, f.W, Y, X}, {f.a, p, q, r1, f.e, r3}};
  return true;
}

// The variants of a ring: 3 around (r0, r2), 4 around (r3, r1); positions in
// (r0, p, q, r1, r2, r3) = 0..5.
constexpr int rec3_variant[2][4][4] = {
    {{0, 4, 2, 3}, {0, 4, 3, 1}, {0, 4, 1, 5}, {0, 4, 5, 2}},
    {{5, 3, 2, 0}, {5, 3, 0, 1}, {5, 3, 1, 4}, {5, 3, 4, 2}},
};
constexpr int rec3_current[4][4] = {{1, 2, 0, 3}, {1, 2, 3, 4}, {1, 2, 4, 5}, {1, 2, 5, 0}};

// The 4-4 swap of a ring to variant `type` (3 or 4) once rec3_vol_mt3_mr23
// has accepted it, on the pass's arrays like rec3_vol_mt12.
int rec3_vol_mt34(const Rec3Arrays &r, const Rec3Ring &ring, int type, INT_ extra, INT_ H, INT_ *lowest,
                  INT_ *swaps)
{
  ++*swaps;
  for (int i = 1; i < 4; ++i)
    *lowest = std::min(*lowest, ring.el[i]);
  INT_ nn[4][4];
  for (int t = 0; t < 4; ++t)
    for (int m = 0; m < 4; ++m)
      nn[t][m] = ring.nodes[rec3_variant[type - 3][t][m]];
  rec3_replace(r, ring.el, 4, nn, ring.el, 4, H);
  rec3_set_bit(r, ring.el[3], ring.el[0]);
  rec3_set_bit(r, ring.el[2], ring.el[1]);
  const bool first_to_fourth = type == 4 ? extra == 2 : extra == 1;
  const bool second_to_third = type == 4 ? extra == 1 : extra == 2;
  if (first_to_fourth)
    rec3_set_bit(r, ring.el[0], ring.el[3]);
  if (second_to_third)
    rec3_set_bit(r, ring.el[1], ring.el[2]);
  return 0;
}

using Rec3Msg = void (*)(INT_, INT_, INT_);

// Asks the memory for what the examination of element e will read: its
// neighbours' rows. The sweep runs in index order, but the neighbours lie
// anywhere in the arrays.
void rec3_prefetch(const Rec3Arrays &r, INT_ e)
{
  if (e > *r.nelem)
    return;
  const INT_ *nb = *r.ieliel + 4 * e, bits = (*r.bits)[e];
  for (int k = 0; k < 4; ++k) {
    if ((bits & (1 << k)) && nb[k] > 0) {
      __builtin_prefetch(*r.iniel + 4 * nb[k]);
      __builtin_prefetch(*r.ieliel + 4 * nb[k]);
    }
  }
}

// The 4-4 test of rec3_vol_mt3_mr23; *Tie tells whether an accepted variant
// only equals the current ring's least quality.
int rec3_test44(INT_ r0, INT_ p, INT_ q, INT_ r1, INT_ r2, INT_ r3, INT_ Method, INT_ mmet, double Vol_Tol44,
                double Vol_Tol, INT_ mtr, INT_ mtr2, INT_ *Extra_Face, INT_ *Swap_Type, bool *Tie,
                const double *met, const double *met2, const double *trv, const double *trv2, const double *x)
{
  *Tie = false;
  const INT_ nodes[6] = {r0, p, q, r1, r2, r3};
  *Extra_Face = 0;
  bool ok[2] = {true, true};
  double vmin[2] = {HUGE_VAL, HUGE_VAL}, vcur = HUGE_VAL;
  for (int v = 0; v < 2; ++v)
    for (const auto &t : rec3_variant[v]) {
      double vol = 0;
      ok[v] = rec3_vol_ok(nodes[t[0]], nodes[t[1]], nodes[t[2]], nodes[t[3]], x, Vol_Tol44, &vol) && ok[v];
      vmin[v] = std::min(vmin[v], vol);
    }
  for (const auto &t : rec3_current)
    vcur = std::min(vcur, ru3_tet_vol(nodes[t[0]], nodes[t[1]], nodes[t[2]], nodes[t[3]], x));
  if (!ok[0] && !ok[1]) {
    *Swap_Type = -31;
    return 0;
  }
  const Rec3Space sp{mmet, mtr, mtr2, met, met2, trv, trv2, x};
  P3 P[6];
  if (int rc = sp.place(nodes, 6, P))
    return rc;
  // The least quality of four elements; -infinity as soon as it is below
  // `stop`. A variant below the current ring's least is refused whatever
  // its exact value: when the other variant is not below, that one is the
  // better (and -infinity keeps it so); when it is below too, both are
  // refused.
  auto least = [&](const int(*els)[4], double stop) {
    double lo = HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
      // Axis edge: the first two nodes; ring edge: the last two.
      const Rec3Elem el{
          {els[i][0], els[i][1], els[i][2], els[i][3]}, {{els[i][0], els[i][1]}, {els[i][2], els[i][3]}}, 2};
      lo = std::min(lo, rec3_elem_q(Method, P, nodes, el));
      if (lo < stop)
        return -HUGE_VAL;
    }
    return lo;
  };
  const double qcur = least(rec3_current, -HUGE_VAL);
  double qv[2];
  for (int v = 0; v < 2; ++v)
    qv[v] = ok[v] ? least(rec3_variant[v], qcur) : -2.0 * std::fabs(qcur);
  const int best = qv[1] >= qv[0] ? 1 : 0;
  if (qv[best] < qcur) {
    *Swap_Type = -32;
    return 0;
  }
  if (!ok[best] || !(vmin[best] > Vol_Tol * vcur)) {
    *Swap_Type = -33;
    return 0;
  }
  *Swap_Type = best + 3;
  *Tie = qv[best] == qcur;
  const double V = ru3_tet_vol(r0, r1, r2, r3, x);
  auto v6 = [&](INT_ n1, INT_ n2, INT_ n3, INT_ n4) { return ru3_tet_vol(n1, n2, n3, n4, x); };
  if (V > Vol_Tol44 * std::max(v6(r3, r1, q, r0), v6(r3, r1, r2, q)))
    *Extra_Face =
        rec3_vol_ok(r3, r1, q, r0, x, Vol_Tol44) && rec3_vol_ok(r3, r1, r2, q, x, Vol_Tol44) ? 1 : 0;
  else if (V < -Vol_Tol44 * std::max(v6(r3, r1, r0, p), v6(r3, r1, p, r2)))
    *Extra_Face =
        rec3_vol_ok(r3, r1, r0, p, x, Vol_Tol44) && rec3_vol_ok(r3, r1, p, r2, x, Vol_Tol44) ? 2 : 0;
  return 0;
}

// The Delaunay test of rec3_vol_mt12_mr1. A swap is made when the new
// elements pass the volume test and a node lies inside the other's sphere;
// with Sphere_First (the pass, which needs only the decision) the cheaper
// and mostly refusing sphere test goes first, and a refusal may then carry
// -112 or -113 where the volume test would also have refused.
int rec3_test_mr1(INT_ a, INT_ b, INT_ c, INT_ d, INT_ e, const Rec3Space &sp, double Vol_Tol,
                  bool Sphere_First, INT_ *Swap_Type)
{
  const bool two_three = *Swap_Type == 1;
  const double *x = sp.x;
  auto volumes_ok = [&]() {
    return rec3_vol_ok(a, e, c, d, x, Vol_Tol) && rec3_vol_ok(a, e, d, b, x, Vol_Tol) &&
           (!two_three || rec3_vol_ok(a, e, b, c, x, Vol_Tol));
  };
  if (!Sphere_First && !volumes_ok()) {
    *Swap_Type = -111;
    return 0;
  }
  const INT_ nodes[5] = {a, b, c, d, e};
  P3 P[5];
  if (int rc = sp.place(nodes, 5, P)) {
    // As without Sphere_First: no error when the volume test refuses.
    if (Sphere_First && !volumes_ok()) {
      *Swap_Type = -111;
      return 0;
    }
    return rc;
  }
  // One lifted determinant for the three tests: (a, b, c, d, e) as it
  // stands; (b, c, d, e, a) is an even reordering of it, (a, e, b, c, d) an
  // odd one.
  int s5[5], p5 = 1;
  const double D = rec3_lifted(nodes, P, s5, &p5);
  // The four nodes left when position x is taken out, in ascending number,
  // are the five's order without x; the parity of their order as given
  // (ascending positions) is the five's, turned when x and its place in the
  // order differ in parity. Repeated numbers go the long way.
  const bool distinct = nodes[s5[0]] != nodes[s5[1]] && nodes[s5[1]] != nodes[s5[2]] &&
                        nodes[s5[2]] != nodes[s5[3]] && nodes[s5[3]] != nodes[s5[4]];
  auto orient_without = [&](int x, const int *k) {
    if (!distinct)
      return rec3_orient(nodes, P, k);
    int s4[4], n = 0, rank = 0;
    for (int i = 0; i < 5; ++i)
      if (s5[i] == x)
        rank = i;
      else
        s4[n++] = s5[i];
    const int parity = (x + rank) % 2 == 0 ? p5 : -p5;
    return parity * rec3_v6(P[s4[0]], P[s4[1]], P[s4[2]], P[s4[3]]);
  };
  // (a, e, b, c) is an even reordering of (a, b, c, e).
  static constexpr int abcd[4] = {0, 1, 2, 3}, bcde[4] = {1, 2, 3, 4}, aebc[4] = {0, 4, 1, 2};
  const bool flip = rec3_in_sphere(orient_without(4, abcd), D) || rec3_in_sphere(orient_without(0, bcde), D);
  if (two_three) {
    if (!flip)
      *Swap_Type = -112;
  } else if (!flip && !rec3_in_sphere(orient_without(3, aebc), -D)) {
    *Swap_Type = -113;
  }
  if (Sphere_First && *Swap_Type > 0 && !volumes_ok())
    *Swap_Type = -111;
  return 0;
}

// One pass of rec3_vol (method 1, 2 or 3) or rec3_vol4 (Four set).
int rec3_pass(const Rec3Arrays &r, bool four, INT_ method, INT_ S, INT_ H, INT_ first, INT_ nnode,
              const Rec3Space &sp, double vtol, INT_ threshold, INT_ *lowest, INT_ *iterations, INT_ *total)
{
  const char *label = four ? "Local Recon. 4-4   " : "Local Reconnection ";
  rec3_init_bits(r, S, H);
  INT_ free_count = 0, low_sweeps = 0;
  double w44 = vtol;
  *iterations = 0;
  *total = 0;
  for (INT_ sweep = 1; sweep <= 500; ++sweep) {
    if (four && sweep > 50)
      w44 = std::min(10.0 * w44, 1.0);
    INT_ swaps = 0;
    for (INT_ K = r.next(S); K <= *r.nelem; K = r.next(K + 1)) {
      rec3_prefetch(r, r.next(K + 1));
      for (int k = 0; k < 4; ++k) {
        if (!((*r.bits)[K] & (1 << k)))
          continue;
        const INT_ W = (*r.ieliel)[4 * K + k];
        if (W < H) {
          (*r.bits)[K] &= ~(1 << k);
          continue;
        }
        Rec3Face f = rec3_classify(r, K, k, first);
        int type = f.type;
        if (type != 0) {
          const int rc = method == 1
                             ? rec3_test_mr1(f.a, f.b, f.c, f.d, f.e, sp, vtol, true, &f.type)
                             : rec3_vol_mt12_mr23(f.a, f.b, f.c, f.d, f.e, method, sp.mmet, sp.mtr, vtol,
                                                  sp.mtr2, &f.type, sp.met, sp.met2, sp.trv, sp.trv2, sp.x);
          if (rc)
            return rc;
        }
        if (type != 0 && f.type == type) {
          if (int rc = rec3_vol_mt12(r, f, &free_count, H, lowest, &swaps))
            return rc;
          break;
        }
        if (four) {
          // A refused 2-3 or 3-2 swap may still be a 4-4 swap of a ring
          // around one of the face's edges.
          Rec3Ring ring{}, found{};
          bool any = false;
          const bool refused = f.type == -11 || f.type == -12 || f.type == -21 || f.type == -22;
          for (int k3 : {2, 0, 1}) // edges (f1, f2), (f2, f3), (f1, f3): the last found wins
            if (refused && rec3_find_ring(r, f, k3, first, &ring)) {
              found = ring;
              any = true;
            }
          if (any) {
            INT_ extra = 0, t44 = 0;
            bool tie = false;
            const INT_ *n = found.nodes;
            if (int rc = rec3_test44(n[0], n[1], n[2], n[3], n[4], n[5], method, sp.mmet, w44, vtol, sp.mtr,
                                     sp.mtr2, &extra, &t44, &tie, sp.met, sp.met2, sp.trv, sp.trv2, sp.x))
              return rc;
            // A variant that only ties with the ring is taken only toward a
            // diagonal of lower node numbers: else the new ring would find
            // the old one tied in turn and swap back, sweep after sweep,
            // until the rising volume tolerance ends it.
            auto key = [](INT_ u, INT_ v) { return std::pair(std::min(u, v), std::max(u, v)); };
            if (tie)
              tie = !((t44 == 3 ? key(n[0], n[4]) : key(n[5], n[3])) < key(n[1], n[2]));
            if ((t44 == 3 || t44 == 4) && !tie) {
              if (int rc = rec3_vol_mt34(r, found, static_cast<int>(t44), extra, H, lowest, &swaps))
                return rc;
              break;
            }
          }
          (*r.bits)[K] &= ~(1 << k);
          if (W >= *lowest)
            rec3_clear_bit(r, W, K);
          continue;
        }
        (*r.bits)[K] &= ~(1 << k);
        rec3_clear_bit(r, W, K);
      }
    }
    ++*iterations;
    *total += swaps;
    if (r.mmsg == 2) {
      ug_message(ug_sprintf("%s: Method, Reconnects=%10i%10i", label, static_cast<int>(method), swaps));
      ug_message(ug_sprintf("%s: Nodes, Elements   =%10i%10i", label, nnode, rec3_count_kept(r, first)));
    }
    if (swaps == 0)
      break;
    low_sweeps = swaps < threshold ? low_sweeps + 1 : 0;
    if (low_sweeps >= 11)
      break;
  }
  return 0;
}

int rec3_driver(bool four, INT_ *Elem_Start, INT_ Elem_First, INT_ Message_Code, INT_ Message_Flag,
                INT_ Method, INT_ mmet, INT_ mtr, INT_ mtr2, double crealloc, double Vol_Tol,
                INT_ *Number_of_Elements, INT_ *Max_Elements, INT_ nmnrealloc, INT_ Number_of_Nodes,
                INT_ **ieliel, INT_ **iniel, INT_ **Mark_A, INT_ **Mark_B, INT_ **Free_List, INT_ **Face_Bits,
                const double *met, const double *met2, const double *trv, const double *trv2, const double *x,
                Rec3Msg callback)
{
  std::vector<std::uint64_t> live;
  const Rec3Arrays r{
      ieliel,       iniel,      Mark_A,   Mark_B,       Free_List, Face_Bits, Number_of_Elements,
      Max_Elements, nmnrealloc, crealloc, Message_Flag, &live};
  const Rec3Space sp{mmet, mtr, mtr2, met, met2, trv, trv2, x};
  const char *label = four ? "Local Recon. 4-4   " : "Local Reconnection ";
  const bool call = Message_Flag == 1 && callback;
  if (call)
    callback(Message_Code, *Number_of_Elements, Number_of_Nodes);
  else if (Message_Flag == 2)
    ug_message(ug_sprintf("%s: Nodes, Elements   =%10i%10i", label, Number_of_Nodes, *Number_of_Elements));
  const INT_ start = *Elem_Start, astart = start < 0 ? -start : start;
  INT_ lowest = astart;
  int methods[2] = {static_cast<int>(Method < 0 ? -Method : Method), 0};
  int npass = 1;
  if (!four && Method >= 2) {
    methods[0] = 1;
    methods[1] = static_cast<int>(Method);
    npass = 2;
  }
  const INT_ threshold = std::max<INT_>(10, rec3_round(*Number_of_Elements * 0.001));
  const INT_ S = std::max(Elem_First, astart);
  const INT_ H = four ? std::max(Elem_First, -start) : S;
  for (int i = 0; i < npass; ++i) {
    INT_ iterations = 0, total = 0;
    if (int rc = rec3_pass(r, four, methods[i], S, H, Elem_First, Number_of_Nodes, sp, Vol_Tol, threshold,
                           &lowest, &iterations, &total))
      return rc;
    // The compaction between the Delaunay pass and the quality pass is left
    // to the end when no deleted element lies below S: it renumbers in
    // index order, so the second pass meets the same elements in the same
    // order, the same ones on either side of S and H, and hands out its
    // own free list either way; the one compaction at the end then gives
    // the numbering the two would have given.
    INT_ kept = 0;
    if (i + 1 < npass && rec3_first_hole(r, Elem_First) >= S) {
      if (call || Message_Flag == 2)
        kept = rec3_count_kept(r, Elem_First);
    } else {
      rec3_compact(r, Elem_First, !four);
      kept = *Number_of_Elements;
    }
    if (call) {
      callback(Message_Code, kept, Number_of_Nodes);
    } else if (Message_Flag == 2) {
      ug_message(ug_sprintf("%s: Iter,Reconnections=%10i%10i", label, iterations, total));
      ug_message(ug_sprintf("%s: Nodes, Elements   =%10i%10i", label, Number_of_Nodes, kept));
    }
  }
  if (four) {
    const INT_ m = std::min(astart, lowest);
    *Elem_Start = start < 0 ? -m : m;
  }
  return 0;
}

} // namespace

int rec3_realloc(INT_ Message_Flag, INT_ Required, INT_ *Max_Elements, INT_ nmnrealloc, INT_ **Free_List,
                 INT_ **ieliel, INT_ **iniel, INT_ **Mark_A, double crealloc, INT_ **Face_Bits, INT_ **Mark_B)
{
  const std::int64_t m = *Max_Elements;
  const std::int64_t grown =
      std::max<std::int64_t>({static_cast<std::int64_t>(std::floor(crealloc * static_cast<double>(m) + 0.5)),
                              m + nmnrealloc, Required});
  if (grown <= m)
    return 0;
  INT_ error = 0;
  if (grown > INT32_MAX - 2)
    ++error;
  auto grow = [&](INT_ **slot, std::int64_t width) {
    if (error || !slot || !*slot)
      return;
    INT_ *p = ug_realloc_array<INT_>(&error, *slot, ug_entries(grown + 1, width));
    if (!error)
      *slot = p;
  };
  grow(Free_List, 1);
  grow(ieliel, 4);
  grow(iniel, 4);
  grow(Mark_A, 1);
  grow(Face_Bits, 1);
  grow(Mark_B, 1);
  if (error)
    return ug_error(101400, "unable to reallocate required memory for local reconnection");
  *Max_Elements = static_cast<INT_>(grown);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Memory Reallocation: Elements          =          %10i", *Max_Elements));
  return 0;
}

int rec3_vol_mt12_mr1(INT_ a, INT_ b, INT_ c, INT_ d, INT_ e, INT_ mmet, INT_ mtr, INT_ mtr2, double Vol_Tol,
                      INT_ *Swap_Type, const double *met, const double *met2, const double *trv,
                      const double *trv2, const double *x)
{
  const Rec3Space sp{mmet, mtr, mtr2, met, met2, trv, trv2, x};
  return rec3_test_mr1(a, b, c, d, e, sp, Vol_Tol, false, Swap_Type);
}

int rec3_vol_mt12_mr23(INT_ a, INT_ b, INT_ c, INT_ d, INT_ e, INT_ Method, INT_ mmet, INT_ mtr,
                       double Vol_Tol, INT_ mtr2, INT_ *Swap_Type, const double *met, const double *met2,
                       const double *trv, const double *trv2, const double *x)
{
  const bool two_three = *Swap_Type == 1;
  if (!rec3_vol_ok(a, e, c, d, x, Vol_Tol) || !rec3_vol_ok(a, e, d, b, x, Vol_Tol) ||
      (two_three && !rec3_vol_ok(a, e, b, c, x, Vol_Tol))) {
    *Swap_Type = two_three ? -11 : -21;
    return 0;
  }
  const Rec3Space sp{mmet, mtr, mtr2, met, met2, trv, trv2, x};
  const INT_ nodes[5] = {a, b, c, d, e};
  P3 P[5];
  if (int rc = sp.place(nodes, 5, P))
    return rc;
  // The five positions in ascending node number, sorted once for the five
  // elements measured; repeated numbers leave each element to sort its own.
  int order5[5] = {0, 1, 2, 3, 4};
  (void)rec3_sort_parity(nodes, order5);
  const bool distinct = nodes[order5[0]] != nodes[order5[1]] && nodes[order5[1]] != nodes[order5[2]] &&
                        nodes[order5[2]] != nodes[order5[3]] && nodes[order5[3]] != nodes[order5[4]];
  const int *order = distinct ? order5 : nullptr;
  enum { A = 0, B = 1, C = 2, D = 3, E = 4 };
  // 2-3: two elements sharing (b, c, d) (apexes a, e), three around (a, e).
  // 3-2: three elements around (b, c), two sharing (a, e, d) (apexes c, b).
  static const Rec3Elem two23[2] = {{{A, B, C, D}, {{A, B}, {A, C}, {A, D}}, 3},
                                    {{B, C, D, E}, {{E, B}, {E, C}, {E, D}}, 3}};
  static const Rec3Elem three23[3] = {{{A, E, B, C}, {{A, E}, {B, C}}, 2},
                                      {{A, E, C, D}, {{A, E}, {C, D}}, 2},
                                      {{A, E, D, B}, {{A, E}, {D, B}}, 2}};
  static const Rec3Elem three32[3] = {{{A, B, C, D}, {{B, C}, {A, D}}, 2},
                                      {{B, C, D, E}, {{B, C}, {D, E}}, 2},
                                      {{A, E, C, B}, {{B, C}, {A, E}}, 2}};
  static const Rec3Elem two32[2] = {{{A, E, C, D}, {{C, A}, {C, E}, {C, D}}, 3},
                                    {{A, E, D, B}, {{B, A}, {B, E}, {B, D}}, 3}};
  auto range = [&](const Rec3Elem *els, int n, double *qmin) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < n; ++i) {
      const double q = rec3_elem_q(Method, P, nodes, els[i], order);
      lo = std::min(lo, q);
      hi = std::max(hi, q);
    }
    *qmin = lo;
    return hi - lo;
  };
  double qcur = 0, qnew = 0;
  const double rcur = two_three ? range(two23, 2, &qcur) : range(three32, 3, &qcur);
  // A new element below the current least quality refuses the swap
  // whatever the ranges (they are not negative): the others need no
  // measure.
  const Rec3Elem *made = two_three ? three23 : two32;
  const int nmade = two_three ? 3 : 2;
  double hi = -HUGE_VAL;
  qnew = HUGE_VAL;
  for (int i = 0; i < nmade; ++i) {
    const double q = rec3_elem_q(Method, P, nodes, made[i], order);
    if (q < qcur) {
      *Swap_Type = two_three ? -12 : -22;
      return 0;
    }
    qnew = std::min(qnew, q);
    hi = std::max(hi, q);
  }
  const double rnew = hi - qnew;
  if (!(qnew - qcur >= 0.001 * std::max(rnew, rcur)))
    *Swap_Type = two_three ? -12 : -22;
  return 0;
}

int rec3_vol_mt3_mr23(INT_ r0, INT_ p, INT_ q, INT_ r1, INT_ r2, INT_ r3, INT_ Method, INT_ mmet,
                      double Vol_Tol44, double Vol_Tol, INT_ mtr, INT_ mtr2, INT_ *Extra_Face,
                      INT_ *Swap_Type, const double *met, const double *met2, const double *trv,
                      const double *trv2, const double *x)
{
  bool tie = false;
  return rec3_test44(r0, p, q, r1, r2, r3, Method, mmet, Vol_Tol44, Vol_Tol, mtr, mtr2, Extra_Face, Swap_Type,
                     &tie, met, met2, trv, trv2, x);
}

int rec3_vol(INT_ *Elem_Start, INT_ Elem_First, INT_ Message_Code, INT_ Message_Flag, INT_ Method, INT_ mmet,
             INT_ mtr, INT_ mtr2, double crealloc, double Vol_Tol, INT_ *Number_of_Elements,
             INT_ *Max_Elements, INT_ nmnrealloc, INT_ Number_of_Nodes, INT_ **ieliel, INT_ **iniel,
             INT_ **Mark_A, INT_ **Mark_B, INT_ **Free_List, INT_ **Face_Bits, const double *met,
             const double *met2, const double *trv, const double *trv2, const double *x,
             REC3_Message_Callback callback)
{
  if (Method == 0)
    return 0;
  return rec3_driver(false, Elem_Start, Elem_First, Message_Code, Message_Flag, Method, mmet, mtr, mtr2,
                     crealloc, Vol_Tol, Number_of_Elements, Max_Elements, nmnrealloc, Number_of_Nodes, ieliel,
                     iniel, Mark_A, Mark_B, Free_List, Face_Bits, met, met2, trv, trv2, x, callback);
}

int rec3_vol4(INT_ *Elem_Start, INT_ Elem_First, INT_ Message_Code, INT_ Message_Flag, INT_ Method, INT_ mmet,
              INT_ mtr, INT_ mtr2, double crealloc, double Vol_Tol, INT_ *Number_of_Elements,
              INT_ *Max_Elements, INT_ nmnrealloc, INT_ Number_of_Nodes, INT_ **ieliel, INT_ **iniel,
              INT_ **Mark_A, INT_ **Mark_B, INT_ **Free_List, INT_ **Face_Bits, const double *met,
              const double *met2, const double *trv, const double *trv2, const double *x,
              REC3_Message_Callback callback)
{
  if (Method < 2)
    return 0;
  return rec3_driver(true, Elem_Start, Elem_First, Message_Code, Message_Flag, Method, mmet, mtr, mtr2,
                     crealloc, Vol_Tol, Number_of_Elements, Max_Elements, nmnrealloc, Number_of_Nodes, ieliel,
                     iniel, Mark_A, Mark_B, Free_List, Face_Bits, met, met2, trv, trv2, x, callback);
}
