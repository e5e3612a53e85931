// Diagonal swaps of boundary tria pairs ("BF-Reconnection").
//
// Notation for one examined edge k of tria T = (t, v1, v2), with U the tria
// across it, U = (v2, v1, u) up to rotation; the swap replaces the diagonal
// v1-v2 by t-u:
//
//        t ---- v2                 t ---- v2
//        |  T  / |                 | \  U' |
//        |   /   |       ->        |   \   |
//        | /  U  |                 | T'  \ |
//        v1 ---- u                 v1 ---- u
//
// T' = (t, v1, u) and U' = (u, v2, t); a, b, c, d are the outer neighbours
// across (t, v1), (v2, t), (v1, u), (u, v2). Angle comparisons use signed
// squares c|c| so that no square root or inverse trigonometric function is
// evaluated per edge.
#include "rec3.h"

#include "dftr3_ext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace
{

using Vec3 = std::array<double, 3>;

Vec3 rec3_normal(const double *x, INT_ a, INT_ b, INT_ c)
{
  const double *A = x + 3 * a, *B = x + 3 * b, *C = x + 3 * c;
  const Vec3 u{B[0] - A[0], B[1] - A[1], B[2] - A[2]}, v{C[0] - A[0], C[1] - A[1], C[2] - A[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// c|c| of the cosine between two normals; 0 when one has no length.
double rec3_align(const Vec3 &n1, const Vec3 &n2)
{
  const double d = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double l =
      (n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]) * (n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]);
  return l > 0.0 ? d * std::fabs(d) / l : 0.0;
}

double rec3_len2(const double *x, INT_ a, INT_ b)
{
  const double *A = x + 3 * a, *B = x + 3 * b;
  return (B[0] - A[0]) * (B[0] - A[0]) + (B[1] - A[1]) * (B[1] - A[1]) + (B[2] - A[2]) * (B[2] - A[2]);
}

// Position (0-2) of node n in tria f, -1 when absent.
int rec3_pos(const INT_ *inibf, INT_ f, INT_ n)
{
  for (int k = 0; k < 3; ++k)
    if (inibf[3 * f + k] == n)
      return k;
  return -1;
}

} // namespace

int rec3_surf(INT_ Message_Flag, INT_ Current_Dihedral, INT_ mrecbdw, INT_ Method, INT_ mmet, INT_ Use_Trv1,
              INT_ Use_Trv2, INT_ nbface, INT_ nnode, INT_ *ibfibf, INT_ *idibf, INT_ *inibf, INT_ *irfibf,
              INT_ *Reconnection_Mark, INT_ *Edge_Work, INT_ *, void *met, void *trv1, void *trv2,
              const double *x, double angrbfdd, double angrbfmxd, double arrecbf, double bfdwrec)
{
  if (Method == 0)
    return 0;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("BF-Reconnection    : Nodes, Faces      =%10i%10i", nnode, nbface));

  const double deg = std::acos(-1.0) / 180.0;
  const double cd = std::cos(angrbfdd * deg), gd = cd * std::fabs(cd);
  const double ct = 1.0 / std::tan(angrbfmxd * deg), cm = ct * std::fabs(ct);
  const auto *m = static_cast<const double *>(met);
  const auto *t1 = static_cast<const double *>(trv1);
  const auto *t2 = static_cast<const double *>(trv2);
  INT_ *bits = Edge_Work;

  for (INT_ f = 1; f <= nbface; ++f) {
    INT_ b = 0;
    for (int k = 0; k < 3; ++k) {
      const bool open = irfibf ? ((irfibf[f] >> k) & 1) == 0
                               : ibfibf[3 * f + k] > 0 && (!Reconnection_Mark || Reconnection_Mark[f] >= 1);
      if (open)
        b |= 1 << k;
    }
    if (arrecbf > 0.0) {
      const INT_ *c = &inibf[3 * f];
      const double l0 = rec3_len2(x, c[1], c[2]), l1 = rec3_len2(x, c[2], c[0]),
                   l2 = rec3_len2(x, c[0], c[1]);
      const double lmax = std::max({l0, l1, l2}), lmin = std::min({l0, l1, l2});
      if (lmax > arrecbf * arrecbf * lmin)
        b = 0;
    }
    bits[f] = b;
  }

  auto quality = [&](INT_ a, INT_ bb, INT_ c, double *q) {
    return dftr3_q_face_angle(Method == 1 ? 1 : 2, mmet, Use_Trv1, Use_Trv2, a, bb, c, q, nullptr, m, t1, t2,
                              x);
  };

  INT_ swaps = 0, curvature_on = 0, curvature_off = 0;
  for (int sweep = 0; sweep < 2000; ++sweep) {
    INT_ swaps_now = 0;
    for (INT_ T = 1; T <= nbface; ++T) {
      for (int k = 0; k < 3; ++k) {
        if (!((bits[T] >> k) & 1))
          continue;
        const INT_ U = ibfibf[3 * T + k];
        if (U <= 0)
          continue;
        if (idibf && idibf[T] != idibf[U])
          continue;
        const INT_ t = inibf[3 * T + k], v1 = inibf[3 * T + (k + 1) % 3], v2 = inibf[3 * T + (k + 2) % 3];
        const int pv1 = rec3_pos(inibf, U, v1), pv2 = rec3_pos(inibf, U, v2);
        if (pv1 < 0 || pv2 < 0)
          continue;
        const int pu = 3 - pv1 - pv2, kU = pu;
        const INT_ u = inibf[3 * U + pu];
        const INT_ a = ibfibf[3 * T + (k + 2) % 3];  // across (t, v1)
        const INT_ bn = ibfibf[3 * T + (k + 1) % 3]; // across (v2, t)
        const INT_ c = ibfibf[3 * U + pv2];          // across (v1, u)
        const INT_ d = ibfibf[3 * U + pv1];          // across (u, v2)
        auto refuse = [&]() {
          bits[T] &= ~(1 << k);
          bits[U] &= ~(1 << kU);
        };
        if ((a > 0 && a == c) || (bn > 0 && bn == d)) {
          refuse();
          continue;
        }
        const Vec3 nT = rec3_normal(x, t, v1, v2), nU = rec3_normal(x, u, v2, v1);
        const Vec3 n1 = rec3_normal(x, t, v1, u), n2 = rec3_normal(x, u, v2, t);
        const bool current_ok = rec3_align(nT, nU) > -gd;
        if (!(rec3_align(n1, n2) > -gd) || (Current_Dihedral == 1 && !current_ok)) {
          refuse();
          continue;
        }
        double qT = 0, qU = 0, q1 = 0, q2 = 0;
        for (auto [p, q, r, out] : {std::tuple{t, v1, v2, &qT}, std::tuple{u, v2, v1, &qU},
                                    std::tuple{t, v1, u, &q1}, std::tuple{u, v2, t, &q2}})
          if (const int status = quality(p, q, r, out); status != 0)
            return status;
        const double delta =
            Method == 1 ? std::max(qT, qU) - std::max(q1, q2) : std::min(q1, q2) - std::min(qT, qU);
        const bool better = delta >= 0.0001;
        bool swap = better;
        if (mrecbdw == 1) {
          // Change of alignment with the outer trias: (outer, current, new).
          const std::array<std::tuple<INT_, const Vec3 *, const Vec3 *>, 4> outer = {
              std::tuple{a, &nT, &n1}, std::tuple{c, &nU, &n1}, std::tuple{d, &nU, &n2},
              std::tuple{bn, &nT, &n2}};
          double X = 0.0;
          bool outer_bent = false;
          for (const auto &[W, cur, now] : outer) {
            if (W <= 0)
              continue;
            const INT_ *w = &inibf[3 * W];
            const Vec3 nW = rec3_normal(x, w[0], w[1], w[2]);
            const double before = rec3_align(*cur, nW);
            X += rec3_align(*now, nW) - before;
            outer_bent = outer_bent || before <= -gd;
          }
          if (better && std::min(qT, qU) < cm) {
            swap = true;
          } else if (better) {
            swap = -X < bfdwrec || (!current_ok && outer_bent);
            curvature_off += swap ? 0 : 1;
          } else {
            swap = cm <= std::min(q1, q2) && X >= bfdwrec;
            curvature_on += swap ? 1 : 0;
          }
        }
        if (!swap) {
          refuse();
          continue;
        }

        // T' = (t, v1, u) across (v1, u), (u, t), (t, v1); U' = (u, v2, t)
        // across (v2, t), (t, u), (u, v2).
        INT_ fa = 0, fb = 0, fc = 0, fd = 0;
        if (irfibf) {
          fa = (irfibf[T] >> ((k + 2) % 3)) & 1;
          fb = (irfibf[T] >> ((k + 1) % 3)) & 1;
          fc = (irfibf[U] >> pv2) & 1;
          fd = (irfibf[U] >> pv1) & 1;
        }
        inibf[3 * T] = t, inibf[3 * T + 1] = v1, inibf[3 * T + 2] = u;
        ibfibf[3 * T] = c, ibfibf[3 * T + 1] = U, ibfibf[3 * T + 2] = a;
        inibf[3 * U] = u, inibf[3 * U + 1] = v2, inibf[3 * U + 2] = t;
        ibfibf[3 * U] = bn, ibfibf[3 * U + 1] = T, ibfibf[3 * U + 2] = d;
        for (auto [W, from, to] : {std::tuple{c, U, T}, std::tuple{bn, T, U}})
          if (W > 0)
            for (int j = 0; j < 3; ++j)
              if (ibfibf[3 * W + j] == from)
                ibfibf[3 * W + j] = to;
        if (irfibf) {
          irfibf[T] = fc | (fa << 2);
          irfibf[U] = fb | (fd << 2);
          bits[T] = 7 - irfibf[T];
          bits[U] = 7 - irfibf[U];
        } else {
          for (INT_ F : {T, U}) {
            bits[F] = 0;
            for (int j = 0; j < 3; ++j)
              if (ibfibf[3 * F + j] > 0)
                bits[F] |= 1 << j;
            if (Reconnection_Mark)
              Reconnection_Mark[F] = 1;
          }
        }
        ++swaps_now;
        break; // the remaining edges of T are skipped after a swap
      }
    }
    swaps += swaps_now;
    if (swaps_now == 0)
      break;
  }

  if (Message_Flag == 2) {
    ug_message(ug_sprintf("BF-Reconnection    : Faces Reconnected =%10i", swaps));
    ug_message(ug_sprintf("BF-Reconnection    : Curvature ON      =%10i", curvature_on));
    ug_message(ug_sprintf("BF-Reconnection    : Curvature OFF     =%10i", curvature_off));
  }
  return 0;
}
