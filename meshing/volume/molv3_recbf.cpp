// Swaps of unrecovered boundary-face pairs: two neighbouring faces that are
// not element faces trade their shared edge for the other diagonal of their
// quadrilateral when the pair is nearly flat, the new corners are no worse,
// and one of the new faces already is an element face.
//
// The angle tests are measured in physical space.
#include "molv3_internal.h"

#include "dftr3_ext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Smallest corner term (the largest corner angle) of the tria a, b, c.
double rb_worst(INT_ a, INT_ b, INT_ c, const double *x)
{
  double q = 0.0;
  if (dftr3_q_face_angle(2, 0, 0, 0, a, b, c, &q, nullptr, nullptr, nullptr, nullptr, x) != 0)
    return -1e300;
  return q;
}

bool rb_holds(const INT_ *c, INT_ a, INT_ b, INT_ d)
{
  const auto has = [c](INT_ n) { return c[0] == n || c[1] == n || c[2] == n || c[3] == n; };
  return has(a) && has(b) && has(d);
}

} // namespace

void molv3_recbf(double angdd, double angmxp, INT_ Message_Code, INT_ Flag_Mode, INT_ mmsg, INT_ mmet,
                 INT_ mtrv, INT_ nbface, INT_ nelem, INT_ nnode, INT_ *ibfibf, INT_ *ibfel, INT_ *inibf,
                 const INT_ *ielin, const INT_ *iniel, const INT_ *ielin_index, INT_ *irfibf,
                 const double *met, const double *trv, const double *x)
{
  (void)mmet, (void)mtrv, (void)met, (void)trv, (void)nelem;
  if (mmsg == 2)
    ug_message(ug_sprintf("BF-Reconnection    : Nodes, Faces      =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(nbface)));
  else if (mmsg == 1)
    molv3_message(Message_Code, nelem, nnode);
  const double ca = std::cos(angdd * kPi / 180.0), dh_min = -ca * std::fabs(ca);
  const double cb = 1.0 / std::tan(angmxp * kPi / 180.0), planar_min = cb * std::fabs(cb);
  const auto element_face = [&](INT_ a, INT_ b, INT_ c) {
    for (INT_ l = ielin_index[a]; l < ielin_index[a + 1]; ++l)
      if (rb_holds(iniel + 4 * ielin[l], a, b, c))
        return true;
    return false;
  };

  INT_ total = 0;
  for (int pass = 0; pass < 100; ++pass) {
    INT_ count = 0;
    for (INT_ j = 1; j <= nbface; ++j) {
      for (int k = 0; k < 3; ++k) {
        if (ibfel[j] != 0 || (irfibf[j] & (1 << k)))
          continue;
        const INT_ A = ibfibf[3 * j + k];
        if (A <= 0 || A == j || ibfel[A] != 0)
          continue;
        INT_ *cj = inibf + 3 * j, *cA = inibf + 3 * A;
        int kA = -1;
        for (int m = 0; m < 3; ++m)
          if (ibfibf[3 * A + m] == j)
            kA = m;
        if (kA < 0 || (irfibf[A] & (1 << kA)))
          continue;
        const INT_ F = cj[k], a = cj[(k + 1) % 3], G = cj[(k + 2) % 3], H = cA[kA];
        // A = (a, H, G) from its apex H: H, G, a.
        if (cA[(kA + 1) % 3] != G || cA[(kA + 2) % 3] != a || H == F)
          continue;
        const INT_ N1 = ibfibf[3 * j + (k + 2) % 3], N2 = ibfibf[3 * j + (k + 1) % 3];
        const INT_ N3 = ibfibf[3 * A + (kA + 1) % 3], N4 = ibfibf[3 * A + (kA + 2) % 3];
        if ((N1 > 0 && (N1 == N3 || N1 == N4)) || (N2 > 0 && (N2 == N3 || N2 == N4)))
          continue;
        const double *P1 = x + 3 * F, *P2 = x + 3 * a, *P3 = x + 3 * G, *P4 = x + 3 * H;
        double q12 = 0, q13 = 0, q23 = 0, q14 = 0, q24 = 0, q34 = 0;
        if (dftr3_q_dh_angle_w(0, 0, 0, &q12, &q13, &q23, &q14, &q24, P1[0], P1[1], P1[2], P2[0], P2[1],
                               P2[2], P3[0], P3[1], P3[2], P4[0], P4[1], P4[2], &q34, nullptr, nullptr,
                               nullptr, nullptr) != 0)
          continue;
        const double dh = std::max(q23, q14);
        if (dh <= dh_min) {
          if (dh <= 0.0)
            break;
          continue;
        }
        const double old_worst = std::min(rb_worst(F, a, G, x), rb_worst(a, H, G, x));
        const double new_worst = std::min(rb_worst(F, a, H, x), rb_worst(F, H, G, x));
        const double margin = new_worst - std::min(old_worst, planar_min);
        if (margin <= 0.0)
          break;
        const bool first = element_face(F, a, H), second = element_face(F, H, G);
        if (!first && !second)
          continue;
        // (F, a, G) + (a, H, G) become (F, a, H) + (F, H, G).
        const INT_ bj = irfibf[j], bA = irfibf[A];
        const auto bit = [](INT_ flags, int m) { return (flags >> m) & 1; };
        cj[0] = F, cj[1] = a, cj[2] = H;
        cA[0] = F, cA[1] = H, cA[2] = G;
        ibfibf[3 * j] = N3, ibfibf[3 * j + 1] = A, ibfibf[3 * j + 2] = N1;
        ibfibf[3 * A] = N4, ibfibf[3 * A + 1] = N2, ibfibf[3 * A + 2] = j;
        for (int m = 0; m < 3; ++m) {
          if (N2 > 0 && ibfibf[3 * N2 + m] == j)
            ibfibf[3 * N2 + m] = A;
          if (N3 > 0 && ibfibf[3 * N3 + m] == A)
            ibfibf[3 * N3 + m] = j;
        }
        if (Flag_Mode == 1) {
          irfibf[j] = bit(bA, (kA + 1) % 3) | bit(bj, (k + 2) % 3) << 2;
          irfibf[A] = bit(bA, (kA + 2) % 3) | bit(bj, (k + 1) % 3) << 1;
        } else {
          irfibf[j] = irfibf[A] = 5;
        }
        if (first)
          ibfel[j] = -1, ++count;
        if (second)
          ibfel[A] = -1, ++count;
      }
    }
    total += count;
    if (count == 0)
      break;
  }
  if (mmsg == 2)
    ug_message(ug_sprintf("BF-Reconnection    : Faces Reconnected =%10i", static_cast<int>(total)));
}

// Flat pairs of free boundary faces take the Delaunay diagonal of their
// quadrilateral. On a plane, every face whose circumcircle holds another
// node of the plane is crossed by the elements of the Delaunay grid through
// that node, on both sides of the plane; flips cannot remove such crossings
// one face at a time when many slim faces overlap each other's circles, as a
// strip of faces graded across a wall does. Swapped to the Delaunay
// diagonal, the plane's faces are faces of the grid from the start. A
// surface whose flat pairs are all near Delaunay is left as it is.
INT_ molv3_recbf_flat_delaunay(INT_ mmsg, INT_ nbface, INT_ *inibf, const INT_ *ibcibf, const INT_ *idibf,
                               const INT_ *iqibf, INT_ *irfibf, const double *x)
{
  if (nbface <= 1 || !inibf || !x)
    return 0;
  // Edge to the (at most two) faces holding it; a third marks it shared by
  // more than two (never swapped).
  const auto key = [](INT_ a, INT_ b) {
    const auto lo = static_cast<std::uint64_t>(std::min(a, b)),
               hi = static_cast<std::uint64_t>(std::max(a, b));
    return (hi << 32) | lo;
  };
  std::unordered_map<std::uint64_t, std::array<INT_, 2>> edges;
  edges.reserve(static_cast<std::size_t>(3 * nbface / 2 + 16));
  const auto add = [&](INT_ a, INT_ b, INT_ f) {
    auto [it, fresh] = edges.try_emplace(key(a, b), std::array<INT_, 2>{f, 0});
    if (fresh)
      return;
    if (it->second[1] == 0 && it->second[0] > 0)
      it->second[1] = f;
    else
      it->second = {-1, -1};
  };
  const auto drop = [&](INT_ a, INT_ b, INT_ f) {
    auto it = edges.find(key(a, b));
    if (it == edges.end() || it->second[0] < 0)
      return;
    if (it->second[0] == f)
      it->second = {it->second[1], 0};
    else if (it->second[1] == f)
      it->second[1] = 0;
  };
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k)
      add(inibf[3 * f + k], inibf[3 * f + (k + 1) % 3], f);

  const auto free_face = [&](INT_ f) { return (!irfibf || irfibf[f] != 7) && (!iqibf || iqibf[f] == 0); };
  // The reconnection bit of the edge of face f opposite its local node k.
  const auto bit = [&](INT_ f, int k) -> INT_ { return irfibf ? (irfibf[f] >> k) & 1 : 0; };
  const auto sub = [x](INT_ a, INT_ b) {
    return std::array<double, 3>{x[3 * a] - x[3 * b], x[3 * a + 1] - x[3 * b + 1],
                                 x[3 * a + 2] - x[3 * b + 2]};
  };
  const auto cross = [](const std::array<double, 3> &u, const std::array<double, 3> &v) {
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
  };
  const auto dot = [](const std::array<double, 3> &u, const std::array<double, 3> &v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  const auto normal = [&](INT_ a, INT_ b, INT_ c) { return cross(sub(b, a), sub(c, a)); };
  // The corner at c of the tria c, a, b, in radians.
  const auto corner = [&](INT_ c, INT_ a, INT_ b) {
    const auto u = sub(a, c), v = sub(b, c);
    const auto n = cross(u, v);
    return std::atan2(std::sqrt(dot(n, n)), dot(u, v));
  };

  // Nodes on open edges (held by one face): an edge joining two of them
  // stays.
  INT_ nmax = 0;
  for (INT_ j = 3; j < 3 * (nbface + 1); ++j)
    nmax = std::max(nmax, inibf[j]);
  std::vector<char> open_node(static_cast<std::size_t>(nmax) + 1, 0);
  for (const auto &[e, fs] : edges)
    if (fs[0] > 0 && fs[1] == 0) {
      open_node[static_cast<std::size_t>(e >> 32)] = 1;
      open_node[static_cast<std::size_t>(e & 0xffffffffu)] = 1;
    }

  // The free flat pair across the edge of face f opposite its local node
  // k: g, its local node m at the start of the shared edge and its third
  // node d, with the normal of f and the corners at c and d.
  struct Pair {
    INT_ g = 0, d = 0;
    int m = 0;
    std::array<double, 3> nf{};
    double af = 0.0, ag = 0.0, corners = 0.0;
  };
  const auto flat_pair = [&](INT_ f, int k, Pair &r) {
    const INT_ *F = inibf + 3 * f;
    const INT_ c = F[k], p = F[(k + 1) % 3], q = F[(k + 2) % 3];
    const auto it = edges.find(key(p, q));
    if (it == edges.end() || it->second[0] <= 0 || it->second[1] <= 0)
      return false;
    const INT_ g = it->second[0] == f ? it->second[1] : it->second[0];
    if (g == f || bit(f, k) != 0 || !free_face(g) || (open_node[p] && open_node[q]) ||
        (ibcibf && ibcibf[f] != ibcibf[g]) || (idibf && idibf[f] != idibf[g]))
      return false;
    const INT_ *G = inibf + 3 * g;
    // g runs q -> p (the same orientation as f); d is its third node.
    int m = 0;
    while (m < 3 && !(G[m] == q && G[(m + 1) % 3] == p))
      ++m;
    if (m == 3)
      return false;
    const INT_ d = G[(m + 2) % 3];
    if (d == c || bit(g, (m + 2) % 3) != 0)
      return false;
    const auto nf = normal(c, p, q), ng = normal(d, q, p);
    const double af = std::sqrt(dot(nf, nf)), ag = std::sqrt(dot(ng, ng));
    if (!(af > 0.0 && ag > 0.0) || dot(nf, ng) < (1.0 - 1e-10) * af * ag)
      return false;
    r = {g, d, m, nf, af, ag, corner(c, p, q) + corner(d, q, p)};
    return true;
  };

  // A surface whose flat pairs are all near Delaunay is recovered by the
  // flips of the recovery loop and keeps its faces as given; the swaps run
  // only where some pair's corners opposite their edge add up to more than
  // 180 + 30 degrees (slim faces across a wall, which the loop goes round
  // on for many sweeps).
  bool far_from_delaunay = false;
  for (INT_ f = 1; f <= nbface && !far_from_delaunay; ++f)
    if (free_face(f))
      for (int k = 0; k < 3 && !far_from_delaunay; ++k) {
        Pair r;
        far_from_delaunay = flat_pair(f, k, r) && r.corners > M_PI * (210.0 / 180.0);
      }
  if (!far_from_delaunay)
    return 0;

  std::vector<INT_> stack;
  stack.reserve(static_cast<std::size_t>(nbface));
  for (INT_ f = nbface; f >= 1; --f)
    if (free_face(f))
      stack.push_back(f);
  INT_ swaps = 0;
  const INT_ limit = 20 * nbface;
  while (!stack.empty() && swaps < limit) {
    const INT_ f = stack.back();
    stack.pop_back();
    for (int k = 0; k < 3; ++k) {
      INT_ *F = inibf + 3 * f;
      const INT_ c = F[k], p = F[(k + 1) % 3], q = F[(k + 2) % 3];
      Pair r;
      if (!flat_pair(f, k, r))
        continue;
      const INT_ g = r.g, d = r.d;
      const int m = r.m;
      INT_ *G = inibf + 3 * g;
      const auto &nf = r.nf;
      const double af = r.af, ag = r.ag;
      // Delaunay: the corners at c and d add up to at most 180 degrees.
      if (!(r.corners > M_PI + 1e-8))
        continue;
      // The new faces c, p, d and c, d, q must turn as the old ones.
      const auto n1 = normal(c, p, d), n2 = normal(c, d, q);
      const double tol = 1e-12 * (af + ag);
      if (!(dot(n1, nf) > tol * af && dot(n2, nf) > tol * af))
        continue;
      if (edges.count(key(c, d)))
        continue; // the other diagonal is an edge already: no swap
      drop(p, q, f), drop(p, q, g);
      edges.erase(key(p, q));
      drop(p, d, g), drop(q, c, f);
      // The kept edges keep their bits: c-p (f, opposite q), p-d (g,
      // opposite q), d-q (g, opposite p), q-c (f, opposite p).
      const INT_ b_cp = bit(f, (k + 2) % 3), b_qc = bit(f, (k + 1) % 3), b_pd = bit(g, m),
                 b_dq = bit(g, (m + 1) % 3);
      F[0] = c, F[1] = p, F[2] = d;
      G[0] = c, G[1] = d, G[2] = q;
      if (irfibf) {
        irfibf[f] = b_pd | (b_cp << 2);
        irfibf[g] = b_dq | (b_qc << 1);
      }
      add(p, d, f), add(c, d, f), add(c, d, g), add(q, c, g);
      ++swaps;
      stack.push_back(g);
      stack.push_back(f);
      break;
    }
  }
  if (mmsg == 2)
    ug_message(ug_sprintf("BF-Reconnection    : Flat Swaps        =%10i", static_cast<int>(swaps)));
  return swaps;
}
