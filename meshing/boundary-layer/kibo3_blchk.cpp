// Layer generation: the intersection check of the new front. A candidate is
// sent back when it comes too close to a front neighbour, when one of its new
// edges pierces a new face of a nearby node (or the reverse), or when it
// comes too close to such a face. Each candidate meets only the BL nodes of
// its search list; passes repeat while they send nodes back, since a node
// sent back may make a new conflict.
#include "kibo3_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

using Kibo3_C3 = std::array<double, 3>;

Kibo3_C3 kibo3_c_at(const double *p)
{
  return {p[0], p[1], p[2]};
}
Kibo3_C3 kibo3_c_sub(const Kibo3_C3 &a, const Kibo3_C3 &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double kibo3_c_dot(const Kibo3_C3 &a, const Kibo3_C3 &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Kibo3_C3 kibo3_c_cross(const Kibo3_C3 &a, const Kibo3_C3 &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// An axis-aligned box.
struct Kibo3_Box {
  Kibo3_C3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  void add(const Kibo3_C3 &p)
  {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  void widen(double d)
  {
    for (int k = 0; k < 3; ++k) {
      lo[k] -= d;
      hi[k] += d;
    }
  }
  bool overlaps(const Kibo3_Box &o) const
  {
    for (int k = 0; k < 3; ++k)
      if (hi[k] < o.lo[k] || o.hi[k] < lo[k])
        return false;
    return true;
  }
};

// A triangle of the new front: corners, BL nodes, and which of its edges
// (opposite corner k) are free edges of the front.
struct Kibo3_Tri {
  Kibo3_C3 c[3];
  INT_ node[3];
  bool free[3];
  Kibo3_C3 n;    // (c1 - c0) x (c2 - c0)
  double nn, ln; // |n|^2 and |n|
  INT_ tbf[3];   // the twin key of each corner
  void set_normal()
  {
    n = kibo3_c_cross(kibo3_c_sub(c[1], c[0]), kibo3_c_sub(c[2], c[0]));
    nn = kibo3_c_dot(n, n);
    ln = std::sqrt(nn);
  }
};

// Unscaled barycentric weights of X (in the plane of t) with normal n.
void kibo3_c_weights(const Kibo3_Tri &t, const Kibo3_C3 &n, const Kibo3_C3 &X, double nn, double *w)
{
  w[0] = kibo3_c_dot(n, kibo3_c_cross(kibo3_c_sub(t.c[1], X), kibo3_c_sub(t.c[2], X)));
  w[1] = kibo3_c_dot(n, kibo3_c_cross(kibo3_c_sub(t.c[2], X), kibo3_c_sub(t.c[0], X)));
  w[2] = nn - w[0] - w[1];
}

// The edge (E1, E2) crosses t, within the bands eps and del (relative to
// |n|^2 for the weights), with the length scale fJ for the plane distance.
bool kibo3_c_crosses(const Kibo3_C3 &E1, const Kibo3_C3 &E2, const Kibo3_Tri &t, double fe, double fd,
                     double feJ)
{
  const Kibo3_C3 &n = t.n;
  const double nn = t.nn;
  if (nn <= 0.0)
    return false;
  const double ln = t.ln;
  const double s1 = kibo3_c_dot(n, kibo3_c_sub(E1, t.c[0])), s2 = kibo3_c_dot(n, kibo3_c_sub(E2, t.c[0]));
  if (std::max(s1, s2) < -feJ * ln || std::min(s1, s2) > feJ * ln)
    return false;
  const Kibo3_C3 e = kibo3_c_sub(E2, E1);
  const double ne = kibo3_c_dot(n, e);
  if (ne == 0.0 || ne * ne < fe * fe * kibo3_c_dot(e, e) * nn)
    return false;
  const double tt = -s1 / ne;
  if (tt < -fe || tt > 1.0 + fe)
    return false;
  const Kibo3_C3 X{E1[0] + tt * e[0], E1[1] + tt * e[1], E1[2] + tt * e[2]};
  double w[3];
  kibo3_c_weights(t, n, X, nn, w);
  const double lo = std::min({w[0], w[1], w[2]});
  if (lo >= -fe * nn)
    return true;
  if (lo < -fd * nn)
    return false;
  for (int k = 0; k < 3; ++k)
    if (w[k] >= -fd * nn && w[k] < 0.0 && t.free[k])
      return true;
  return false;
}

// P lies too close to t: within dist of its plane (on its front side within
// the band feJ) and over it within the weight bands be and bd, or near one
// of its edges within edge.
bool kibo3_c_close(const Kibo3_C3 &P, const Kibo3_Tri &t, double feJ, double dist, double be, double bd,
                   double eps, double edge)
{
  const Kibo3_C3 &n = t.n;
  const double nn = t.nn;
  if (nn <= 0.0)
    return false;
  const double a = kibo3_c_dot(n, kibo3_c_sub(P, t.c[0]));
  if (a < -feJ * t.ln || a * a >= dist * dist * nn)
    return false;
  const double s = a / nn;
  const Kibo3_C3 X{P[0] - s * n[0], P[1] - s * n[1], P[2] - s * n[2]};
  double w[3];
  kibo3_c_weights(t, n, X, nn, w);
  const double lo = std::min({w[0], w[1], w[2]});
  if (lo >= -be * nn)
    return true;
  if (lo < -bd * nn)
    return false;
  for (int k = 0; k < 3; ++k) {
    if (!(w[k] >= -bd * nn && w[k] < 0.0))
      continue;
    const Kibo3_C3 &A = t.c[(k + 1) % 3], &B = t.c[(k + 2) % 3];
    const Kibo3_C3 e = kibo3_c_sub(B, A), d = kibo3_c_sub(P, A);
    const double ee = kibo3_c_dot(e, e);
    if (ee <= 0.0)
      continue;
    const double u = kibo3_c_dot(d, e) / ee;
    if (u < -eps || u > 1.0 + eps)
      continue;
    const Kibo3_C3 c = kibo3_c_cross(d, e);
    if (kibo3_c_dot(c, c) < edge * edge * ee)
      return true;
  }
  return false;
}

} // namespace

void kibo3_blchk(const kibo3_blchk_param &c, INT_ ibl, INT_ mmsg, INT_ nblnb, INT_ *nblact,
                 const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *icolinb, INT_ *iblact,
                 const INT_ *iblnbiblnb, const INT_ *iblnbtbf, const INT_ *iniblf, const INT_ *inbiblnb,
                 const INT_ *start, INT_ *stamp, const double *dfmin0bl, const double *dsbl,
                 const double *dsblf, const double *xbl, double *xblc)
{
  const INT_ mark = -(ibl + 1);
  const auto candidate = [&](INT_ n) { return iblact[n] == mark; };
  const auto same = [&](INT_ a, INT_ b) { return a == b || iblnbtbf[a] == iblnbtbf[b]; };
  const auto step = [&](INT_ n) { return dsbl[n] * dsblf[n]; };
  const auto P = [&](INT_ n) { return kibo3_c_at(xblc + 3 * n); };
  const auto factor = [&](INT_ n) { return icolinb && icolinb[inbiblnb[n]] > 0 ? c.cblisfm : 1.0; };
  const auto scale = [&](INT_ j, INT_ v) { return std::min({step(j), step(v), dfmin0bl[j], dfmin0bl[v]}); };
  const auto refuse = [&](INT_ n) {
    iblact[n] = -ibl;
    std::copy(xbl + 3 * n, xbl + 3 * n + 3, xblc + 3 * n);
  };
  // The ring of each node, taken once: its faces and its neighbours in ring
  // order (the topology does not change during the check).
  const INT_ limit = nblnb + 1;
  std::vector<INT_> ring_start(static_cast<std::size_t>(nblnb) + 2, 0), ring_faces, nbr_start(ring_start),
      ring_nbrs;
  for (INT_ i = 1; i <= nblnb; ++i) {
    ring_start[i] = static_cast<INT_>(ring_faces.size());
    nbr_start[i] = static_cast<INT_>(ring_nbrs.size());
    kibo3_walk(i, limit, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ p) {
      ring_faces.push_back(f);
      for (const INT_ n : {iniblf[3 * f + (p + 1) % 3], iniblf[3 * f + (p + 2) % 3]})
        if (std::find(ring_nbrs.begin() + nbr_start[i], ring_nbrs.end(), n) == ring_nbrs.end())
          ring_nbrs.push_back(n);
    });
  }
  ring_start[static_cast<std::size_t>(nblnb) + 1] = static_cast<INT_>(ring_faces.size());
  nbr_start[static_cast<std::size_t>(nblnb) + 1] = static_cast<INT_>(ring_nbrs.size());
  // The twin key of each ring neighbour, beside it.
  std::vector<INT_> ring_tbf(ring_nbrs.size());
  for (std::size_t k = 0; k < ring_nbrs.size(); ++k)
    ring_tbf[k] = iblnbtbf[ring_nbrs[k]];
  // Per node the box of its candidate position and those of all its ring
  // neighbours, made when first asked for in a pass and made again once a
  // node of it is sent back (its position changes).
  std::vector<Kibo3_Box> full_box(static_cast<std::size_t>(nblnb) + 1);
  std::vector<INT_> full_stamp(static_cast<std::size_t>(nblnb) + 1, 0);
  INT_ full_now = 0;
  const auto full = [&](INT_ v) -> const Kibo3_Box & {
    Kibo3_Box &b = full_box[v];
    if (full_stamp[v] != full_now) {
      b = Kibo3_Box{};
      b.add(P(v));
      for (INT_ k = nbr_start[v]; k < nbr_start[v + 1]; ++k)
        b.add(P(ring_nbrs[k]));
      full_stamp[v] = full_now;
    }
    return b;
  };
  // Likewise the faces of each ring at the candidate positions.
  INT_ nface = 0;
  for (const INT_ f : ring_faces)
    nface = std::max(nface, f);
  std::vector<Kibo3_Tri> face_tri(static_cast<std::size_t>(nface) + 1);
  std::vector<INT_> face_stamp(static_cast<std::size_t>(nface) + 1, 0);
  // The faces of the ring of i made current; their range in ring_faces.
  const auto faces_of = [&](INT_ i) {
    for (INT_ k = ring_start[i]; k < ring_start[i + 1]; ++k) {
      const INT_ f = ring_faces[k];
      if (face_stamp[f] == full_now)
        continue;
      Kibo3_Tri &t = face_tri[f];
      for (INT_ m = 0; m < 3; ++m) {
        t.node[m] = iniblf[3 * f + m];
        t.c[m] = P(t.node[m]);
        t.free[m] = iblfiblf[3 * f + m] <= 0;
        t.tbf[m] = iblnbtbf[t.node[m]];
      }
      t.set_normal();
      face_stamp[f] = full_now;
    }
    return std::pair<INT_, INT_>(ring_start[i], ring_start[i + 1]);
  };
  const auto tri = [&](INT_ k) -> const Kibo3_Tri & { return face_tri[ring_faces[k]]; };
  const auto moved = [&](INT_ n) {
    full_stamp[n] = 0;
    for (INT_ k = nbr_start[n]; k < nbr_start[n + 1]; ++k)
      full_stamp[ring_nbrs[k]] = 0;
    for (INT_ k = ring_start[n]; k < ring_start[n + 1]; ++k)
      face_stamp[ring_faces[k]] = 0;
  };
  // 1. Candidates.
  INT_ before = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    if (candidate(i))
      ++before;
  if (mmsg == 2)
    ug_message(ug_sprintf("Checking BL Nodes  : Candidate Nodes   =%10i", before));
  // 2. Nodes too close to a front neighbour.
  if (c.cdfnbl > 0.0) {
    INT_ close = 0;
    for (INT_ j = 1; j <= nblnb; ++j) {
      if (!candidate(j))
        continue;
      for (INT_ k = nbr_start[j]; k < nbr_start[j + 1]; ++k) {
        const INT_ a = ring_nbrs[k];
        if (a <= j || same(a, j))
          continue;
        const double f = factor(j), J = scale(j, a);
        const Kibo3_C3 d = kibo3_c_sub(P(a), P(j));
        if (kibo3_c_dot(d, d) < c.cdfnbl * c.cdfnbl * f * f * J * J) {
          refuse(j);
          ++close;
          break;
        }
      }
    }
    if (mmsg == 2 && close > 0)
      ug_message(ug_sprintf("Checking BL Nodes  : Nodes Too Close   =%10i", close));
  }
  struct Edge {
    Kibo3_C3 e1, e2;
    INT_ n1, n2;
    Kibo3_Box box;
    INT_ t1 = 0, t2 = 0; // the twin keys of n1 and n2
    bool hit = false;    // the box meets the one of the node met
  };
  std::vector<Edge> edges;
  std::vector<Kibo3_Box> fjbox;
  // 3. Passes over the search lists.
  const double eps = c.tol, del = c.sminj;
  std::fill(stamp, stamp + nblnb + 1, 0);
  const INT_ passes = std::max<INT_>(nblnb, 1);
  for (INT_ pass = 1; pass <= passes; ++pass) {
    full_now = pass;
    enum { edge_face, face_close, face_edge, face_close2, kinds };
    INT_ count[kinds] = {};
    for (INT_ j = 1; j <= nblnb; ++j) {
      if (!candidate(j) || start[j] >= start[j + 1])
        continue;
      const auto [fj0, fj1] = faces_of(j);
      const std::size_t nfj = static_cast<std::size_t>(fj1 - fj0);
      const auto fjt = [&](std::size_t k) -> const Kibo3_Tri & { return tri(fj0 + static_cast<INT_>(k)); };
      const INT_ *nj0 = ring_nbrs.data() + nbr_start[j], *nj1 = ring_nbrs.data() + nbr_start[j + 1];
      const double f = factor(j);
      const Kibo3_C3 Pj = P(j), P0 = kibo3_c_at(xbl + 3 * j);
      // New edges of j: to each ring neighbour, last the column edge.
      edges.clear();
      for (const INT_ *a = nj0; a < nj1; ++a)
        edges.push_back({Pj, P(*a), j, *a, {}});
      edges.push_back({P0, Pj, j, j, {}});
      for (Edge &e : edges) {
        e.box.add(e.e1);
        e.box.add(e.e2);
        e.t1 = iblnbtbf[e.n1];
        e.t2 = iblnbtbf[e.n2];
      }
      fjbox.assign(nfj, Kibo3_Box{});
      for (std::size_t k = 0; k < nfj; ++k)
        for (const Kibo3_C3 &p : fjt(k).c)
          fjbox[k].add(p);
      // Everything of j in one box: what misses it misses every part.
      Kibo3_Box jbox;
      for (const Edge &e : edges) {
        jbox.add(e.box.lo);
        jbox.add(e.box.hi);
      }
      for (const Kibo3_Box &b : fjbox) {
        jbox.add(b.lo);
        jbox.add(b.hi);
      }
      const INT_ tbfj = iblnbtbf[j];
      int fired = -1;
      for (INT_ q = start[j]; q < start[j + 1] && fired < 0; ++q) {
        const INT_ v = iblnbiblnb[q];
        if (v <= 0 || v > nblnb || stamp[v] == j || same(v, j) || (pass > 1 && candidate(v)))
          continue;
        stamp[v] = j;
        const double J = scale(j, v), fJ = f * J;
        // The box of v and its ring neighbours but j and its twin; the
        // box of the whole ring holds it, so j far from that is far.
        const double grow = (c.cblchkbb + c.cdfn) * std::max(step(j), step(v));
        Kibo3_Box box = full(v);
        box.widen(grow);
        // Nothing of j near v: no test can fire.
        if (!jbox.overlaps(box))
          continue;
        bool whole = true;
        for (INT_ k = nbr_start[v]; k < nbr_start[v + 1] && whole; ++k)
          whole = ring_nbrs[k] != j && ring_tbf[k] != tbfj;
        if (!whole) {
          box = Kibo3_Box{};
          box.add(P(v));
          for (INT_ k = nbr_start[v]; k < nbr_start[v + 1]; ++k)
            if (!same(ring_nbrs[k], j))
              box.add(P(ring_nbrs[k]));
          box.widen(grow);
          if (!jbox.overlaps(box))
            continue;
        }
        bool near = false;
        for (Edge &e : edges) {
          e.hit = e.box.overlaps(box);
          near = near || e.hit;
        }
        for (std::size_t k = 0; k < fjbox.size() && !near; ++k)
          near = fjbox[k].overlaps(box);
        if (!near)
          continue;
        const auto [fv0, fv1] = faces_of(v);
        const INT_ nnv = nbr_start[v + 1] - nbr_start[v];
        const INT_ tbfv = iblnbtbf[v];
        // No node of a is b's node or its twin (keys beside the nodes).
        const auto apart = [](const INT_ *a, const INT_ *ta, int na, const Kibo3_Tri &t) {
          for (int x = 0; x < na; ++x)
            for (int y = 0; y < 3; ++y)
              if (a[x] == t.node[y] || ta[x] == t.tbf[y])
                return false;
          return true;
        };
        // 3.2, 3.3: new edges of j against new faces of v.
        for (INT_ kv = fv0; kv < fv1; ++kv) {
          const Kibo3_Tri &t = tri(kv);
          int close = -1; // j too close to t: worked out when first asked
          for (const Edge &e : edges) {
            const INT_ en[2] = {e.n1, e.n2}, et[2] = {e.t1, e.t2};
            if (!e.hit || !apart(en, et, 2, t))
              continue;
            if (kibo3_c_crosses(e.e1, e.e2, t, f * eps, f * del, eps * fJ)) {
              fired = edge_face;
              break;
            }
            if (e.n2 != j && close < 0)
              close =
                  kibo3_c_close(Pj, t, eps * fJ, c.cdfn * fJ, f * eps, f * del, eps, c.cdfnbl * fJ) ? 1 : 0;
            if (e.n2 != j && close == 1) {
              fired = face_close;
              break;
            }
          }
          if (fired >= 0)
            break;
        }
        // 3.4, 3.5: new faces of j against the new edges and the position
        // of v.
        for (std::size_t k = 0; k < nfj && fired < 0; ++k) {
          const Kibo3_Tri &t = fjt(k);
          if (!fjbox[k].overlaps(box))
            continue;
          for (INT_ m = 0; m < nnv; ++m) {
            const INT_ d = ring_nbrs[nbr_start[v] + m];
            const INT_ en[2] = {v, d}, et[2] = {tbfv, ring_tbf[nbr_start[v] + m]};
            if (!apart(en, et, 2, t))
              continue;
            if (kibo3_c_crosses(P(v), P(d), t, f * eps, f * del, eps * fJ)) {
              fired = face_edge;
              break;
            }
          }
          if (fired >= 0)
            break;
          const INT_ vn[1] = {v}, vt[1] = {tbfv};
          if (apart(vn, vt, 1, t) &&
              kibo3_c_close(P(v), t, eps * fJ, c.cdfn * fJ, eps, del, eps, c.cdfnbl * fJ))
            fired = face_close2;
        }
      }
      if (fired >= 0) {
        refuse(j);
        moved(j);
        ++count[fired];
      }
    }
    if (mmsg == 2) {
      static const char *const labels[kinds] = {
          "Checking BL Nodes  : Edge-Face Crossing=%10i", "Checking BL Nodes  : Face Too Close    =%10i",
          "Checking BL Nodes  : Face-Edge Crossing=%10i", "Checking BL Nodes  : Face Too Close (2)=%10i"};
      for (int k = 0; k < kinds; ++k)
        if (count[k] > 0)
          ug_message(ug_sprintf(labels[k], count[k]));
    }
    if (count[0] + count[1] + count[2] + count[3] == 0)
      break;
    // A node met again in the next pass.
    std::fill(stamp, stamp + nblnb + 1, 0);
  }
  // 5. Candidates left.
  *nblact = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    if (candidate(i))
      ++*nblact;
  if (mmsg == 2) {
    if (*nblact < before)
      ug_message(ug_sprintf("Checking BL Nodes  : Rejected Nodes    =%10i", before - *nblact));
    if (*nblact > 0)
      ug_message(ug_sprintf("Checking BL Nodes  : Accepted Nodes    =%10i", *nblact));
  }
}
