// Direct boundary recovery: flips of the tetrahedra around boundary faces
// that are not element faces yet (molv3_recb), and the set of active
// elements of the local reconnection between flips (molv3_imaddi).
//
// A flip replaces a small cavity (two, three or four elements) by another
// triangulation of the same cavity. Every new element is an old element with
// one node replaced, so it keeps the old element's orientation exactly when
// the new node lies on the same side of the kept face as the replaced one:
// the volume test of the new elements is also the test that the cavity is
// convex where the flip needs it.
#include "molv3_internal.h"

#include "dftr3_ext.h"
#include "ru3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <queue>
#include <vector>

namespace
{

using Tet = std::array<INT_, 4>;

// The flip state of one call: the grid record's arrays are re-read after any
// growth.
struct RbState {
  MOLV3_GG_Struct *gg;
  MOLV3_Work_Struct *w;
  INT_ mmsg;
  INT_ nnodeb;
  INT_ nelem;
  const INT_ *bn_list;
  const INT_ *bn_index;
  INT_ *ibfel;
  INT_ nbface;
  double vtol;
  std::vector<INT_> free_slots;
  const std::vector<std::array<INT_, 4>> *faces; // molv3_sorted_faces
  int bits_slot = 3;                             // the work record's element array of the face bits
  // Where given, every element whose bits a flip sets is added to it.
  std::vector<INT_> *woken = nullptr;

  INT_ *tet(INT_ e) const { return gg->iniel + 4 * e; }
  INT_ *nbr(INT_ e) const { return gg->ieliel + 4 * e; }
  INT_ *bits() const { return w->el[bits_slot]; }

  // True when a-b is an edge of a boundary face.
  bool boundary_edge(INT_ a, INT_ b) const
  {
    if (a < 1 || a > nnodeb || b < 1 || b > nnodeb)
      return false;
    for (INT_ l = bn_index[a]; l < bn_index[a + 1]; ++l)
      if (bn_list[l] == b)
        return true;
    return false;
  }
  bool boundary_node(INT_ a) const { return a >= 1 && a <= nnodeb; }

  // True when a, b, c is a boundary face not recovered yet.
  bool missing_face(INT_ a, INT_ b, INT_ c) const
  {
    std::array<INT_, 4> key{a, b, c, 0};
    std::sort(key.begin(), key.begin() + 3);
    const auto it = std::lower_bound(faces->begin(), faces->end(), key);
    return it != faces->end() && (*it)[0] == key[0] && (*it)[1] == key[1] && (*it)[2] == key[2] &&
           ibfel[(*it)[3]] == 0;
  }

  // The volume test, or positive beyond doubt by the element's own edges.
  bool vol_ok(INT_ a, INT_ b, INT_ c, INT_ d, const double *x) const
  {
    double v = 0.0;
    if (ru3_chk_tet_vol(a, b, c, d, &v, x, vtol) == 0)
      return true;
    return v > 0.0 && molv3_vol_resolved(x + 3 * a, x + 3 * b, x + 3 * c, x + 3 * d, MOLV3_VOL_RESOLVED);
  }

  // The element e with node `from` replaced by `to`; passes the volume test.
  bool replaced(INT_ e, INT_ from, INT_ to, Tet *out) const
  {
    const INT_ *c = tet(e);
    for (int k = 0; k < 4; ++k)
      (*out)[k] = c[k] == from ? to : c[k];
    if (!vol_ok((*out)[0], (*out)[1], (*out)[2], (*out)[3], gg->x))
      return false;
    // Boundary nodes insertion moved aside go back later: an element must
    // also be valid with them at their saved places.
    if (!gg->xbsave)
      return true;
    double p[15] = {};
    bool moved = false;
    for (int k = 0; k < 4; ++k) {
      const INT_ n = (*out)[k];
      const double *from = n <= nnodeb ? gg->xbsave + 3 * n : gg->x + 3 * n;
      std::copy(from, from + 3, p + 3 * (k + 1));
      moved = moved || (n <= nnodeb && !std::equal(from, from + 3, gg->x + 3 * n));
    }
    return !moved || vol_ok(1, 2, 3, 4, p);
  }

  // The volume tests of replaced() for a given element.
  bool replaced_tet(const Tet &q, Tet *out) const
  {
    *out = q;
    if (!vol_ok(q[0], q[1], q[2], q[3], gg->x))
      return false;
    if (!gg->xbsave)
      return true;
    double p[15] = {};
    for (int k = 0; k < 4; ++k) {
      const double *from = q[k] <= nnodeb ? gg->xbsave + 3 * q[k] : gg->x + 3 * q[k];
      std::copy(from, from + 3, p + 3 * (k + 1));
    }
    return vol_ok(1, 2, 3, 4, p);
  }

  // Room for one more element slot: a freed one, else one at the end.
  int take_slot(INT_ *slot)
  {
    if (!free_slots.empty()) {
      *slot = free_slots.back();
      free_slots.pop_back();
      return 0;
    }
    if (nelem + 1 > gg->melem) {
      if (int rc = molv3_realloc_gg(mmsg, 0, nelem + 1, 0, gg))
        return rc;
      if (int rc = molv3_realloc_work(mmsg, 0, 0, gg->melem, 0, 0, 0, w))
        return rc;
    }
    if (nelem + 1 > w->melem)
      if (int rc = molv3_realloc_work(mmsg, 0, 0, gg->melem, 0, 0, 0, w))
        return rc;
    *slot = ++nelem;
    bits()[*slot] = 0;
    return 0;
  }

  // Replaces the elements old[0..n_old) by the new ones (slots: the old
  // slots first, then slot_extra when there is one more; a surplus old slot
  // is freed). Neighbours follow: faces among the new elements are linked,
  // the others take the old cavity's outside neighbour and tell it, and a
  // recovered boundary face moves its element with it.
  void replace(const INT_ *old, int n_old, const Tet *fresh, int n_new, INT_ slot_extra)
  {
    replace_n(old, n_old, fresh, n_new, &slot_extra);
  }
  void replace_n(const INT_ *old, int n_old, const Tet *fresh, int n_new, const INT_ *extra)
  {
    struct Outer {
      std::array<INT_, 3> key;
      INT_ neighbour;
      int back; // the neighbour's entry across the face
    };
    std::vector<Outer> outer(static_cast<std::size_t>(4 * n_old));
    int n_outer = 0;
    const auto in_old = [&](INT_ e) { return std::find(old, old + n_old, e) != old + n_old; };
    const auto key_of = [](const INT_ *c, int k) {
      std::array<INT_, 3> key{};
      int m = 0;
      for (int j = 0; j < 4; ++j)
        if (j != k)
          key[m++] = c[j];
      std::sort(key.begin(), key.end());
      return key;
    };
    for (int i = 0; i < n_old; ++i)
      for (int k = 0; k < 4; ++k) {
        const INT_ n = nbr(old[i])[k];
        if (n > 0 && in_old(n))
          continue;
        int back = -1;
        if (n > 0)
          for (int m = 0; m < 4; ++m)
            if (nbr(n)[m] == old[i] && key_of(tet(n), m) == key_of(tet(old[i]), k))
              back = m;
        outer[n_outer++] = {key_of(tet(old[i]), k), n, back};
      }
    std::vector<INT_> slots(static_cast<std::size_t>(n_new));
    for (int i = 0; i < n_new; ++i)
      slots[i] = i < n_old ? old[i] : extra[i - n_old];
    for (int i = n_new; i < n_old; ++i) {
      tet(old[i])[0] = 0;
      free_slots.push_back(old[i]);
      bits()[old[i]] = 0;
    }
    for (int i = 0; i < n_new; ++i)
      std::copy(fresh[i].begin(), fresh[i].end(), tet(slots[i]));
    for (int i = 0; i < n_new; ++i) {
      const INT_ s = slots[i];
      INT_ fresh_bits = 0;
      for (int k = 0; k < 4; ++k) {
        const auto key = key_of(fresh[i].data(), k);
        INT_ link = 0;
        bool inner = false;
        for (int j = 0; j < n_new && !inner; ++j)
          for (int m = 0; m < 4 && j != i; ++m)
            if (key_of(fresh[j].data(), m) == key) {
              link = slots[j];
              inner = true;
              break;
            }
        if (!inner)
          for (int o = 0; o < n_outer; ++o)
            if (outer[o].key == key) {
              link = outer[o].neighbour;
              if (link > 0 && outer[o].back >= 0) {
                // The neighbour points here and may try this face again.
                nbr(link)[outer[o].back] = s;
                bits()[link] |= 1 << outer[o].back;
                if (woken)
                  woken->push_back(link);
              } else if (link < 0 && -link <= nbface && ibfel) {
                ibfel[-link] = s;
              }
              break;
            }
        nbr(s)[k] = link;
        if (link > 0)
          fresh_bits |= 1 << k;
      }
      bits()[s] = fresh_bits;
      if (woken && fresh_bits != 0)
        woken->push_back(s);
    }
  }

  // The element across face k of e that holds the face's three nodes (the
  // neighbour entry points back), else 0.
  INT_ across(INT_ e, int k) const
  {
    const INT_ n = nbr(e)[k];
    return n > 0 ? n : 0;
  }
  // The local index of node a in e (-1 none).
  int at(INT_ e, INT_ a) const
  {
    const INT_ *c = tet(e);
    for (int k = 0; k < 4; ++k)
      if (c[k] == a)
        return k;
    return -1;
  }

  // Drops the freed slots; the others move down in order (positive
  // neighbour entries and ibfel mapped).
  void compact()
  {
    if (free_slots.empty())
      return;
    INT_ *map = bits();
    INT_ n = 0;
    for (INT_ e = 1; e <= nelem; ++e)
      map[e] = tet(e)[0] > 0 ? ++n : 0;
    for (INT_ e = 1; e <= nelem; ++e) {
      const INT_ to = map[e];
      if (to == 0)
        continue;
      for (int k = 0; k < 4; ++k) {
        const INT_ v = nbr(e)[k];
        gg->ieliel[4 * to + k] = v > 0 ? map[v] : v;
        gg->iniel[4 * to + k] = gg->iniel[4 * e + k];
      }
    }
    for (INT_ f = 1; ibfel && f <= nbface; ++f)
      if (ibfel[f] > 0)
        ibfel[f] = ibfel[f] <= nelem ? map[ibfel[f]] : 0;
    nelem = n;
    free_slots.clear();
  }

  // Tries the flips across face k of element t; 1 when one was made, 0 when
  // none, or -error.
  int try_face(INT_ t, int k)
  {
    const INT_ u = across(t, k);
    if (u == 0)
      return 0;
    const INT_ K = tet(t)[k];
    const int ku = [&] {
      for (int m = 0; m < 4; ++m)
        if (nbr(u)[m] == t)
          return m;
      return -1;
    }();
    if (ku < 0)
      return 0;
    const INT_ Q = tet(u)[ku];
    INT_ face[3];
    for (int j = 0, m = 0; j < 4; ++j)
      if (j != k)
        face[m++] = tet(t)[j];

    // Rings of three: around edge (L, M) with the third apex J.
    int rings = 0, ring_j = -1;
    INT_ ring_el = 0;
    for (int j = 0; j < 3; ++j) {
      const INT_ J = face[j];
      const INT_ a = across(t, at(t, J)), b = across(u, at(u, J));
      if (a > 0 && a == b) {
        ++rings;
        ring_j = j;
        ring_el = a;
      }
    }
    if (rings == 1) {
      const INT_ J = face[ring_j], L = face[(ring_j + 1) % 3], M = face[(ring_j + 2) % 3];
      const bool both_b = boundary_node(L) && boundary_node(M);
      if (boundary_node(K) && boundary_node(Q) && boundary_node(J) && !(both_b && boundary_edge(L, M)) &&
          boundary_edge(K, Q) && boundary_edge(K, J) && missing_face(K, Q, J)) {
        Tet fresh[2];
        if (replaced(t, M, Q, &fresh[0]) && replaced(t, L, Q, &fresh[1])) {
          const INT_ old[3] = {t, u, ring_el};
          replace(old, 3, fresh, 2, 0);
          return 1;
        }
      }
    } else if (rings == 0 && boundary_node(K) && boundary_node(Q) && boundary_edge(K, Q)) {
      Tet fresh[3];
      if (replaced(t, face[0], Q, &fresh[0]) && replaced(t, face[1], Q, &fresh[1]) &&
          replaced(t, face[2], Q, &fresh[2])) {
        INT_ extra = 0;
        if (int rc = take_slot(&extra))
          return -rc;
        const INT_ old[2] = {t, u};
        replace(old, 2, fresh, 3, extra);
        return 1;
      }
    }

    // Rings of four around an edge (Y, Z) of the shared face, W its third
    // node: t = (K, W, Y, Z), u = (Q, W, Y, Z), a = (K, Y, Z, P), b = (Q, Y,
    // Z, P).
    for (int j = 0; j < 3; ++j) {
      const INT_ W = face[j], Y = face[(j + 1) % 3], Z = face[(j + 2) % 3];
      if (boundary_edge(Y, Z))
        continue;
      const INT_ a = across(t, at(t, W)), b = across(u, at(u, W));
      if (a == 0 || b == 0 || a == b)
        continue;
      const int ka = at(a, K), kb = at(b, Q);
      if (ka < 0 || kb < 0 || across(a, ka) != b)
        continue;
      INT_ P = 0;
      for (int m = 0; m < 4; ++m)
        if (tet(a)[m] != K && tet(a)[m] != Y && tet(a)[m] != Z)
          P = tet(a)[m];
      if (at(b, P) < 0)
        continue;
      const INT_ old[4] = {t, u, a, b};
      // Diagonal K-Q, then W-P.
      if (boundary_node(K) && boundary_node(Q) && boundary_edge(K, Q)) {
        Tet fresh[4];
        if (replaced(t, Z, Q, &fresh[0]) && replaced(t, Y, Q, &fresh[1]) && replaced(a, Z, Q, &fresh[2]) &&
            replaced(a, Y, Q, &fresh[3])) {
          replace(old, 4, fresh, 4, 0);
          return 1;
        }
      }
      if (boundary_node(W) && boundary_node(P) && boundary_edge(W, P)) {
        Tet fresh[4];
        if (replaced(t, Z, P, &fresh[0]) && replaced(t, Y, P, &fresh[1]) && replaced(u, Z, P, &fresh[2]) &&
            replaced(u, Y, P, &fresh[3])) {
          replace(old, 4, fresh, 4, 0);
          return 1;
        }
      }
    }
    return 0;
  }
};

// Replaces the elements around the edge I-J of element e (a closed ring of
// at most eight) by a fan over the ring's apex polygon; true when done.
bool ring_removal(RbState &s, INT_ e, INT_ I, INT_ J)
{
  std::vector<INT_> ring, apex;
  INT_ t = e, from = 0;
  {
    INT_ a = 0;
    for (int m = 0; m < 4; ++m)
      if (s.tet(e)[m] != I && s.tet(e)[m] != J)
        a = s.tet(e)[m];
    from = a; // leave e across the face opposite this apex
  }
  for (int step = 0; step < 8; ++step) {
    ring.push_back(t);
    INT_ other = 0;
    for (int m = 0; m < 4; ++m) {
      const INT_ n = s.tet(t)[m];
      if (n != I && n != J && n != from)
        other = n;
    }
    apex.push_back(other);
    const INT_ next = s.across(t, s.at(t, from));
    if (next <= 0)
      return false;
    from = other;
    // The next element holds I, J and the apex just passed.
    if (next == e)
      break;
    t = next;
    if (step == 7)
      return false;
  }
  const int n = static_cast<int>(ring.size());
  if (n < 3 || static_cast<int>(apex.size()) != n)
    return false;
  // apex[k] is shared by ring[k] and ring[k+1]: the polygon in ring order.
  for (int root = 0; root < n; ++root) {
    std::vector<Tet> fresh;
    bool ok = true;
    for (int k = 1; k + 1 < n && ok; ++k) {
      const INT_ a = apex[root], b = apex[(root + k) % n], c = apex[(root + k + 1) % n];
      Tet up{a, b, c, I}, down{a, c, b, J};
      if (ru3_tet_vol(a, b, c, I, s.gg->x) < 0.0) {
        up = {a, c, b, I};
        down = {a, b, c, J};
      }
      for (const Tet &q : {up, down}) {
        // Valid here and with the boundary nodes at their saved places.
        Tet probe;
        ok = ok && s.replaced_tet(q, &probe);
      }
      fresh.push_back(up);
      fresh.push_back(down);
    }
    if (!ok)
      continue;
    std::vector<INT_> extra;
    for (int k = n; k < static_cast<int>(fresh.size()); ++k) {
      INT_ slot = 0;
      if (s.take_slot(&slot) != 0)
        return false;
      extra.push_back(slot);
    }
    s.replace_n(ring.data(), n, fresh.data(), static_cast<int>(fresh.size()), extra.data());
    return true;
  }
  return false;
}

// The closed ring of elements around the edge I-J of element e, with
// apex[k] shared by ring[k] and ring[k + 1] (at most max_n); false when the
// ring is open or longer.
bool edge_ring(const RbState &s, INT_ e, INT_ I, INT_ J, int max_n, std::vector<INT_> *ring,
               std::vector<INT_> *apex)
{
  ring->clear();
  apex->clear();
  INT_ from = 0;
  for (int m = 0; m < 4; ++m)
    if (s.tet(e)[m] != I && s.tet(e)[m] != J)
      from = s.tet(e)[m];
  for (INT_ t = e; static_cast<int>(ring->size()) < max_n;) {
    ring->push_back(t);
    INT_ other = 0;
    for (int m = 0; m < 4; ++m) {
      const INT_ n = s.tet(t)[m];
      if (n != I && n != J && n != from)
        other = n;
    }
    apex->push_back(other);
    const INT_ next = s.across(t, s.at(t, from));
    if (next <= 0 || s.at(next, I) < 0 || s.at(next, J) < 0)
      return false;
    if (next == e)
      return ring->size() >= 3;
    from = other;
    t = next;
  }
  return false;
}

// The ring around the edge I-J of element e re-meshed from one new inner
// node: every ring element gives two, the node in place of J and in place of
// I. Every element is tested here and with the boundary nodes at their
// saved places. True when done; *rc gets a growth error.
bool ring_insertion(RbState &s, INT_ e, INT_ I, INT_ J, int *rc)
{
  *rc = 0;
  std::vector<INT_> ring, apex;
  if (!edge_ring(s, e, I, J, 64, &ring, &apex))
    return false;
  const int n = static_cast<int>(ring.size());
  MOLV3_GG_Struct *gg = s.gg;
  const auto at_rest = [&](INT_ a) {
    return a <= s.nnodeb && gg->xbsave ? gg->xbsave + 3 * a : gg->x + 3 * a;
  };
  // Scaled volume of an element of the ring with one of I, J replaced by p.
  const auto measure = [&](INT_ r, INT_ from, const double *p, bool rest) {
    double q[4][3];
    const INT_ *c = s.tet(r);
    for (int k = 0; k < 4; ++k) {
      const double *src = c[k] == from ? p : (rest ? at_rest(c[k]) : gg->x + 3 * c[k]);
      std::copy(src, src + 3, q[k]);
    }
    const double v = ru3_vol(q[0][0], q[0][1], q[0][2], q[1][0], q[1][1], q[1][2], q[2][0], q[2][1], q[2][2],
                             q[3][0], q[3][1], q[3][2]);
    double l2 = 0.0;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        l2 += (q[a][0] - q[b][0]) * (q[a][0] - q[b][0]) + (q[a][1] - q[b][1]) * (q[a][1] - q[b][1]) +
              (q[a][2] - q[b][2]) * (q[a][2] - q[b][2]);
    return l2 > 0.0 ? v / std::pow(l2, 1.5) : 0.0;
  };
  const double *xi = at_rest(I), *xj = at_rest(J);
  const double mid[3] = {0.5 * (xi[0] + xj[0]), 0.5 * (xi[1] + xj[1]), 0.5 * (xi[2] + xj[2])};
  std::vector<std::array<double, 3>> toward;
  std::array<double, 3> g{0.0, 0.0, 0.0};
  for (INT_ a : apex) {
    const double *xa = at_rest(a);
    toward.push_back({xa[0], xa[1], xa[2]});
    for (int d = 0; d < 3; ++d)
      g[d] += xa[d] / n;
  }
  toward.push_back(g);
  // The smallest scaled volume with the node at p (here and with the
  // boundary nodes at their saved places).
  const auto worst = [&](const double *p, double floor) {
    double q = 1e300;
    for (const bool rest : {false, true})
      for (int k = 0; k < n && q > floor; ++k)
        q = std::min({q, measure(ring[k], J, p, rest), measure(ring[k], I, p, rest)});
    return q;
  };
  // Halfway from the edge's middle to the centroid of the apexes; else the
  // best of the points between the middle and the apexes, refined by a
  // pattern search whose step is halved when no move along an axis improves
  // the smallest element.
  double best[3] = {mid[0] + 0.5 * (g[0] - mid[0]), mid[1] + 0.5 * (g[1] - mid[1]),
                    mid[2] + 0.5 * (g[2] - mid[2])};
  double best_q = worst(best, 0.0);
  if (!(best_q > 0.0)) {
    best_q = 0.0;
    for (const auto &to : toward)
      for (const double t : {0.5, 0.35, 0.25, 0.15, 0.1, 0.05}) {
        const double p[3] = {mid[0] + t * (to[0] - mid[0]), mid[1] + t * (to[1] - mid[1]),
                             mid[2] + t * (to[2] - mid[2])};
        const double q = worst(p, best_q);
        if (q > best_q) {
          best_q = q;
          std::copy(p, p + 3, best);
        }
      }
    double step = 0.25 * std::hypot(xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]);
    for (int it = 0; it < 60 && best_q > 0.0; ++it) {
      bool moved = false;
      for (int d = 0; d < 3 && !moved; ++d)
        for (const double sign : {1.0, -1.0}) {
          double p[3] = {best[0], best[1], best[2]};
          p[d] += sign * step;
          const double q = worst(p, best_q);
          if (q > best_q) {
            best_q = q;
            std::copy(p, p + 3, best);
            moved = true;
            break;
          }
        }
      if (!moved)
        step *= 0.5;
    }
  }
  if (!(best_q > 0.0))
    return false;

  // The new node, its spacing from the ring's nodes, its metric and
  // transformation from I's.
  const INT_ P = gg->nnode + 1;
  if (P > gg->mnode)
    if ((*rc = molv3_realloc_gg(s.mmsg, 0, 0, P, gg)) != 0)
      return false;
  if (P > s.w->mnode)
    if ((*rc = molv3_realloc_work(s.mmsg, 0, 0, 0, 0, gg->mnode, 0, s.w)) != 0)
      return false;
  std::copy(best, best + 3, gg->x + 3 * P);
  const auto spread = [&](double *a, int width) {
    if (!a)
      return;
    for (int d = 0; d < width; ++d)
      a[width * P + d] = a[width * I + d];
  };
  if (gg->df) {
    double sum = gg->df[I] + gg->df[J];
    for (INT_ a : apex)
      sum += gg->df[a];
    gg->df[P] = sum / (n + 2);
  }
  if (gg->df2) {
    double sum = gg->df2[I] + gg->df2[J];
    for (INT_ a : apex)
      sum += gg->df2[a];
    gg->df2[P] = sum / (n + 2);
  }
  spread(gg->met, 6);
  spread(gg->trv, 4);
  spread(gg->trv2, 4);
  if (gg->ielem_srch)
    gg->ielem_srch[P] = 0;

  std::vector<Tet> fresh(static_cast<std::size_t>(2 * n));
  for (int k = 0; k < n; ++k)
    if (!s.replaced(ring[k], J, P, &fresh[2 * k]) || !s.replaced(ring[k], I, P, &fresh[2 * k + 1]))
      return false;
  std::vector<INT_> extra(static_cast<std::size_t>(n));
  for (INT_ &slot : extra)
    if ((*rc = s.take_slot(&slot)) != 0)
      return false;
  gg->nnode = P;
  s.replace_n(ring.data(), n, fresh.data(), 2 * n, extra.data());
  return true;
}

} // namespace

void molv3_imaddi(INT_ mimadd, INT_ nbface, INT_ nelem, INT_ nnode, const INT_ *ibfel, const INT_ *inibf,
                  const INT_ *iniel, INT_ *active, INT_ *mark)
{
  if (mimadd != 1) {
    std::fill(active + 1, active + nelem + 1, 1);
    return;
  }
  std::fill(mark, mark + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibfel[f] == 0)
      for (int k = 0; k < 3; ++k)
        if (inibf[3 * f + k] >= 1 && inibf[3 * f + k] <= nnode)
          mark[inibf[3 * f + k]] = 1;
  for (INT_ e = 1; e <= nelem; ++e) {
    const INT_ *c = iniel + 4 * e;
    active[e] = 0;
    for (int k = 0; k < 4; ++k)
      if (c[k] >= 1 && c[k] <= nnode && mark[c[k]])
        active[e] = 1;
  }
}

std::vector<std::array<INT_, 4>> molv3_sorted_faces(INT_ nbface, const INT_ *inibf)
{
  std::vector<std::array<INT_, 4>> faces(static_cast<std::size_t>(std::max<INT_>(nbface, 0)));
  for (INT_ f = 1; f <= nbface; ++f) {
    std::array<INT_, 4> &k = faces[static_cast<std::size_t>(f - 1)];
    k = {inibf[3 * f], inibf[3 * f + 1], inibf[3 * f + 2], f};
    std::sort(k.begin(), k.begin() + 3);
  }
  std::sort(faces.begin(), faces.end());
  return faces;
}

int molv3_recb(INT_ Message_Code, INT_ mmsg, INT_ nbface, INT_ *nelem, INT_ nnode, INT_ nnodeb,
               const INT_ *ibnin, INT_ *ibfel, double vtol, const INT_ *ibnin_index, MOLV3_GG_Struct *gg,
               MOLV3_Work_Struct *work, const std::vector<std::array<INT_, 4>> *sorted_faces)
{
  if (mmsg == 2)
    ug_message(ug_sprintf("B-Reconnection     : Nodes, Elements   =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(*nelem)));
  else if (mmsg == 1)
    molv3_message(Message_Code, *nelem, nnode);

  std::vector<std::array<INT_, 4>> own;
  if (!sorted_faces) {
    own = molv3_sorted_faces(nbface, gg->inibf);
    sorted_faces = &own;
  }
  RbState s{gg, work, mmsg, nnodeb, *nelem, ibnin, ibnin_index, ibfel, nbface, vtol, {}, sorted_faces};
  // Every flip makes an edge or a face of a boundary face that no element
  // has yet, and the element it starts from holds a node of it: elements
  // without a node of an unrecovered face can flip nothing, and are not
  // tried until a flip next to them gives them faces to try.
  std::vector<char> open_node(static_cast<std::size_t>(nnode) + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibfel[f] == 0)
      for (int k = 0; k < 3; ++k) {
        const INT_ n = gg->inibf[3 * f + k];
        if (n >= 1 && n <= nnode)
          open_node[static_cast<std::size_t>(n)] = 1;
      }
  const auto may_flip = [&](INT_ e) {
    for (int k = 0; k < 4; ++k) {
      const INT_ n = s.tet(e)[k];
      if (n < 1 || n > nnode || open_node[static_cast<std::size_t>(n)])
        return true;
    }
    return false;
  };
  // The elements to try in the next sweep, in increasing order.
  std::vector<INT_> pending;
  for (INT_ e = 1; e <= s.nelem; ++e) {
    INT_ b = 0;
    for (int k = 0; k < 4; ++k)
      if (s.nbr(e)[k] > 0)
        b |= 1 << k;
    s.bits()[e] = s.tet(e)[0] > 0 && may_flip(e) ? b : 0;
    if (s.bits()[e] != 0)
      pending.push_back(e);
  }
  // A recovered boundary face is never flipped.
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ e = ibfel[f];
    if (e <= 0 || e > s.nelem)
      continue;
    const INT_ *c = gg->inibf + 3 * f;
    for (int k = 0; k < 4; ++k) {
      const INT_ n = s.tet(e)[k];
      if (n == c[0] || n == c[1] || n == c[2])
        continue;
      s.bits()[e] &= ~(1 << k);
      const INT_ u = s.nbr(e)[k];
      if (u > 0)
        for (int m = 0; m < 4; ++m)
          if (s.nbr(u)[m] == e)
            s.bits()[u] &= ~(1 << m);
    }
  }

  // A sweep tries the elements with bits in increasing order, as a pass
  // over every element would: one whose bits a flip sets is tried later in
  // the same sweep when it lies ahead, else in the next one.
  std::vector<INT_> woken, next;
  std::priority_queue<INT_, std::vector<INT_>, std::greater<>> ahead;
  s.woken = &woken;
  for (int sweep = 0; sweep < 500; ++sweep) {
    bool flipped = false;
    std::size_t i = 0;
    INT_ at = 0;
    next.clear();
    const auto sort_woken = [&] {
      for (const INT_ u : woken)
        if (u > at)
          ahead.push(u);
        else
          next.push_back(u);
      woken.clear();
    };
    for (;;) {
      while (!ahead.empty() && ahead.top() <= at)
        ahead.pop();
      while (i < pending.size() && pending[i] <= at)
        ++i;
      INT_ e = 0;
      if (i < pending.size() && (ahead.empty() || pending[i] <= ahead.top())) {
        e = pending[i++];
      } else if (!ahead.empty()) {
        e = ahead.top();
        ahead.pop();
      } else {
        break;
      }
      at = e;
      if (s.tet(e)[0] <= 0)
        continue;
      for (int k = 0; k < 4 && s.bits()[e] != 0; ++k) {
        if (!(s.bits()[e] & (1 << k)))
          continue;
        const int r = s.try_face(e, k);
        sort_woken();
        if (r < 0) {
          *nelem = s.nelem;
          return -r;
        }
        if (r > 0) {
          flipped = true;
          // Bits left to e are tried in the next sweep.
          if (s.bits()[e] != 0)
            next.push_back(e);
          break;
        }
        s.bits()[e] &= ~(1 << k);
        const INT_ u = s.across(e, k);
        if (u > 0)
          for (int m = 0; m < 4; ++m)
            if (s.nbr(u)[m] == e)
              s.bits()[u] &= ~(1 << m);
      }
    }
    if (!flipped)
      break;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    pending.swap(next);
  }
  s.woken = nullptr;

  s.compact();
  *nelem = s.nelem;
  gg->nelem = s.nelem;
  if (mmsg == 2)
    ug_message(ug_sprintf("B-Reconnection     : Nodes, Elements   =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(*nelem)));
  return 0;
}

int molv3_trrbfp(double arrbfp, INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ nnode, INT_ nbface, const INT_ *ibfibf,
                 const INT_ *inibf, INT_ *ibfel, const double *df, double *met, double *trv, const double *x)
{
  if (!mmet && !mtrv)
    return 0;
  if (mmsg == 2)
    ug_message("Boundary Recovery Face Pair Transformation Added");
  INT_ err = 0;
  ug_unique_ptr<double> stretch;
  if (mmet) {
    stretch.reset(ug_alloc_array<double>(&err, ug_entries(nnode + 1)));
    if (err != 0)
      return ug_error(100110, "unable to allocate required memory");
    for (INT_ i = 1; i <= nnode; ++i) {
      stretch.get()[i] = 1.0;
      const double m = df[i] > 0.0 ? 1.0 / (df[i] * df[i]) : 1.0;
      double *q = met + 6 * i;
      q[0] = m, q[1] = 0, q[2] = 0, q[3] = m, q[4] = 0, q[5] = m;
    }
  } else {
    for (INT_ i = 1; i <= nnode; ++i) {
      double *t = trv + 4 * i;
      t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1;
    }
  }
  const auto sigma_of = [&](INT_ n) { return mmet ? stretch.get()[n] : trv[4 * n + 3]; };
  for (INT_ i = 1; i <= nbface; ++i) {
    if (ibfel[i] != 0)
      continue;
    int k = -1;
    INT_ j = 0;
    for (int m = 0; m < 3 && k < 0; ++m) {
      const INT_ n = ibfibf[3 * i + m];
      if (n >= 1 && n <= nbface && ibfel[n] == 0) {
        k = m;
        j = n;
      }
    }
    if (k < 0)
      continue;
    ibfel[i] = ibfel[j] = -1;
    const INT_ *ci = inibf + 3 * i, *cj = inibf + 3 * j;
    const INT_ apex = ci[k], e0 = ci[(k + 2) % 3], e1 = ci[(k + 1) % 3];
    INT_ other = 0;
    for (int m = 0; m < 3; ++m)
      if (cj[m] != e0 && cj[m] != e1)
        other = cj[m];
    double e[3], d[3];
    for (int c = 0; c < 3; ++c) {
      e[c] = x[3 * e1 + c] - x[3 * e0 + c];
      d[c] = x[3 * other + c] - x[3 * apex + c];
    }
    const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    const double de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
    double u[3];
    for (int c = 0; c < 3; ++c)
      u[c] = d[c] - (ee > 0.0 ? de / ee : 0.0) * e[c];
    const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (ul <= 0.0)
      continue;
    for (double &c : u)
      c /= ul;
    const double ud = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    if (ud <= 0.0)
      continue;
    const double sigma = arrbfp * dl / ud;
    const INT_ nodes[4] = {ci[0], ci[1], ci[2], other};
    double smallest = sigma_of(nodes[0]);
    for (INT_ n : nodes)
      smallest = std::min(smallest, sigma_of(n));
    if (mmet && !(sigma > smallest))
      continue;
    double w[3] = {e[1] * d[2] - e[2] * d[1], e[2] * d[0] - e[0] * d[2], e[0] * d[1] - e[1] * d[0]};
    const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (double &c : w)
      c = wl > 0.0 ? c / wl : 0.0;
    for (INT_ n : nodes) {
      if (!(sigma_of(n) < sigma))
        continue;
      if (mmet) {
        stretch.get()[n] = sigma;
        double t1[4] = {u[0], u[1], u[2], sigma}, t2[4] = {w[0], w[1], w[2], 1.0};
        dftr3_met_trv2met(1, 1, t1, t2, met + 6 * n, df[n]);
      } else {
        double *t = trv + 4 * n;
        t[0] = u[0], t[1] = u[1], t[2] = u[2], t[3] = sigma;
      }
    }
  }
  for (INT_ i = 1; i <= nbface; ++i)
    if (ibfel[i] == -1)
      ibfel[i] = 0;
  return 0;
}

int molv3_recb_flat(INT_ mmsg, INT_ nbface, INT_ nnodeb, INT_ *inibf, INT_ *irfibf, INT_ *ibfel, double vtol,
                    MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, INT_ bits_slot, INT_ *changed)
{
  *changed = 0;
  if (!gg->xbsave)
    return 0;
  RbState s{gg, work, mmsg, nnodeb, gg->nelem, nullptr, nullptr, ibfel, nbface, vtol, {}, {}};
  s.bits_slot = static_cast<int>(bits_slot);
  std::fill(s.bits(), s.bits() + s.nelem + 1, 0);
  const auto saved = [&](INT_ n) { return n <= nnodeb ? gg->xbsave + 3 * n : gg->x + 3 * n; };
  const INT_ ne = s.nelem;
  for (INT_ e = 1; e <= ne; ++e) {
    INT_ *c = s.tet(e);
    if (c[0] <= 0 || c[0] > nnodeb || c[1] > nnodeb || c[2] > nnodeb || c[3] > nnodeb)
      continue;
    double v = 0.0;
    double p[15] = {};
    for (int k = 0; k < 4; ++k)
      std::copy(saved(c[k]), saved(c[k]) + 3, p + 3 * (k + 1));
    if (ru3_chk_tet_vol(1, 2, 3, 4, &v, p, vtol) == 0)
      continue;
    // Two faces on the boundary (opposite the local nodes i, j), two inside
    // (opposite k, l): the boundary diagonal is k-l, the inner one i-j.
    int bnd[2], in[2], nb = 0, ni = 0;
    for (int m = 0; m < 4; ++m) {
      const INT_ n = s.nbr(e)[m];
      if (n < 0 && nb < 2)
        bnd[nb++] = m;
      else if (n > 0 && ni < 2)
        in[ni++] = m;
    }
    if (nb != 2 || ni != 2)
      continue;
    const INT_ I = c[bnd[0]], J = c[bnd[1]], K = c[in[0]], L = c[in[1]];
    const INT_ t1 = s.nbr(e)[in[0]], t2 = s.nbr(e)[in[1]];
    // A ring of three around the inner diagonal: 3-2 flip to the pyramid on
    // the boundary pair.
    const int k1 = s.at(t1, I) >= 0 && s.at(t1, J) >= 0 ? [&] {
      for (int m = 0; m < 4; ++m)
        if (s.tet(t1)[m] != I && s.tet(t1)[m] != J && s.tet(t1)[m] != L)
          return m;
      return -1;
    }()
                                                    : -1;
    if (k1 >= 0) {
      const INT_ P = s.tet(t1)[k1];
      if (s.at(t2, P) >= 0 && s.across(t1, s.at(t1, L)) == t2) {
        Tet fresh[2];
        if (s.replaced(e, I, P, &fresh[0]) && s.replaced(e, J, P, &fresh[1])) {
          const INT_ old[3] = {e, t1, t2};
          s.replace(old, 3, fresh, 2, 0);
          ++*changed;
          continue;
        }
      }
    }
    // Otherwise the ring around the inner diagonal I-J is retriangulated:
    // a fan over its polygon of apexes, each triangle with I and with J.
    if (ring_removal(s, e, I, J)) {
      ++*changed;
      continue;
    }
    // Free faces: the boundary takes the inner diagonal, the element goes.
    const INT_ f1 = -s.nbr(e)[bnd[0]], f2 = -s.nbr(e)[bnd[1]];
    if (f1 > nbface || f2 > nbface || !irfibf)
      continue;
    const auto edge_free = [&](INT_ f, INT_ a, INT_ b) {
      for (int m = 0; m < 3; ++m) {
        const INT_ n = inibf[3 * f + m];
        if (n != a && n != b)
          return (irfibf[f] & (1 << m)) == 0;
      }
      return false;
    };
    if (!edge_free(f1, K, L) || !edge_free(f2, K, L)) {
      // Frozen faces keep their diagonal: the ring takes a new inner node.
      int rc = 0;
      if (ring_insertion(s, e, I, J, &rc))
        ++*changed;
      if (rc != 0)
        return rc;
      continue;
    }
    // New faces (I, J, L) on t1's side and (I, J, K) on t2's, each turned
    // like the old face it replaces (the same plane).
    const auto normal = [&](const INT_ *t) {
      const double *a = saved(t[0]), *b = saved(t[1]), *d = saved(t[2]);
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                   w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      return std::array<double, 3>{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                   u[0] * w[1] - u[1] * w[0]};
    };
    const auto n_old = normal(inibf + 3 * f1);
    const auto put = [&](INT_ f, INT_ a, INT_ b, INT_ d) {
      INT_ t[3] = {a, b, d};
      const auto n = normal(t);
      if (n[0] * n_old[0] + n[1] * n_old[1] + n[2] * n_old[2] < 0)
        std::swap(t[1], t[2]);
      std::copy(t, t + 3, inibf + 3 * f);
      irfibf[f] = 5;
    };
    put(f1, I, J, L);
    put(f2, I, J, K);
    const auto link = [&](INT_ t, INT_ other, INT_ f) {
      for (int m = 0; m < 4; ++m)
        if (s.nbr(t)[m] == e && s.tet(t)[m] == other) {
          s.nbr(t)[m] = -f;
          return;
        }
      for (int m = 0; m < 4; ++m)
        if (s.nbr(t)[m] == e)
          s.nbr(t)[m] = -f;
    };
    link(t1, K, f1);
    link(t2, L, f2);
    if (ibfel) {
      ibfel[f1] = t1;
      ibfel[f2] = t2;
    }
    c[0] = 0;
    s.free_slots.push_back(e);
    ++*changed;
  }
  s.compact();
  gg->nelem = s.nelem;
  return 0;
}
