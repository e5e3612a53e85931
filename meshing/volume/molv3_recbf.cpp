// Swaps of unrecovered boundary-face pairs: two neighbouring faces that are
// not element faces trade their shared edge for the other diagonal of their
// quadrilateral when the pair is nearly flat, the new corners are no worse,
// and one of the new faces already is an element face.
//
// The angle tests are measured in physical space.
#include "molv3_internal.h"

#include "dftr3_ext.h"

#include <algorithm>
#include <cmath>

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
