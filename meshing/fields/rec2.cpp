// Planar local reconnection (see rec2.h for the pair, the criteria and the
// cotangent measure). The passes follow Lawson's edge-swapping scheme: every
// element keeps a word of pending edges (bit j: the edge opposite node j is
// still to be tested), a tested edge is settled on both sides, and a swap
// makes the four outer edges of the new pair pending again from its side.
#include "rec2.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kMinGain = 0.001;
constexpr INT_ kMaxPasses = 1000;

struct Point {
  double x, y;
};

inline Point node(const double *xy, INT_ n)
{
  return {xy[2 * n], xy[2 * n + 1]};
}

// Twice the signed area of (a, b, c).
inline double area2(Point a, Point b, Point c)
{
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Cotangent of the angle at vertex v of the counter-clockwise triangle
// (v, b, c) whose doubled area is a2 > 0.
inline double cot_at(Point v, Point b, Point c, double a2)
{
  const double ux = b.x - v.x, uy = b.y - v.y, wx = c.x - v.x, wy = c.y - v.y;
  return (ux * wx + uy * wy) / a2;
}

// The same in the metric of vertex v.
inline double cot_at(Point v, Point b, Point c, double a2, const double *m)
{
  const double ux = b.x - v.x, uy = b.y - v.y, wx = c.x - v.x, wy = c.y - v.y;
  const double dot = ux * (m[0] * wx + m[1] * wy) + uy * (m[1] * wx + m[2] * wy);
  return dot / (std::sqrt(m[0] * m[2] - m[1] * m[1]) * a2);
}

} // namespace

INT_ dftr2_minmax_angle_flag(INT_ Criterion, INT_ Metric_Flag, INT_ P1, INT_ P2, INT_ P3, INT_ P4,
                             const DFTR2_Met *Node_Metric, const double *Coordinates)
{
  const Point p1 = node(Coordinates, P1), p2 = node(Coordinates, P2), p3 = node(Coordinates, P3),
              p4 = node(Coordinates, P4);
  const double n124 = area2(p1, p2, p4), n143 = area2(p1, p4, p3);
  if (!(n124 > 0.0 && n143 > 0.0))
    return 0;
  const double c243 = area2(p2, p4, p3), c123 = area2(p1, p2, p3);
  if (!(c243 > 0.0 && c123 > 0.0))
    return 1;

  const bool metric = Metric_Flag != 0 && Node_Metric != nullptr;
  auto cot = [&](INT_ iv, Point v, Point b, Point c, double a2) {
    return metric ? cot_at(v, b, c, a2, Node_Metric[iv]) : cot_at(v, b, c, a2);
  };
  if (Criterion == 1) {
    // Current: (P1, P2, P3) at P2 and P3, (P3, P2, P4) at P2 and P3.
    const double cc = std::max(std::max(cot(P2, p2, p3, p1, c123), cot(P3, p3, p1, p2, c123)),
                               std::max(cot(P2, p2, p4, p3, c243), cot(P3, p3, p2, p4, c243)));
    // Candidate: (P1, P2, P4) at P1 and P4, (P4, P3, P1) at P4 and P1.
    const double cn = std::max(std::max(cot(P1, p1, p2, p4, n124), cot(P4, p4, p1, p2, n124)),
                               std::max(cot(P4, p4, p3, p1, n143), cot(P1, p1, p4, p3, n143)));
    return cc - cn >= kMinGain ? 1 : 0;
  }
  // Angles facing the diagonals: candidate at P2 and P3, current at P1, P4.
  const double dn = std::min(cot(P2, p2, p4, p1, n124), cot(P3, p3, p1, p4, n143));
  const double dc = std::min(cot(P1, p1, p2, p3, c123), cot(P4, p4, p3, p2, c243));
  return dn - dc >= kMinGain ? 1 : 0;
}

INT_ rec2_plane(INT_ *Display_Flag, INT_ *Start_Element, INT_ First_Element, INT_ Message_Flag,
                INT_ Criterion, INT_ Metric_Flag, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                INT_ *Number_of_Swaps, INT_ *Neighbors, INT_ *Connectivity, INT_ *Changed,
                const INT_ *Reconnection_Flag, INT_ *Pending_Edge, const DFTR2_Met *Node_Metric,
                double *Coordinates, REC2_Display_Hook Display_Hook)
{
  if (Criterion == 0)
    return 0;
  const INT_ nelem = Number_of_Elements;
  INT_ *nbr = Neighbors, *conn = Connectivity, *pending = Pending_Edge;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("2D-Reconnection    : Nodes, Elements   =%10i%10i", Number_of_Nodes, nelem));

  const INT_ start = *Start_Element;
  const INT_ s = start < 0 ? -start : start;
  INT_ l = std::max(First_Element, s);
  // Neighbours below h are never partners; 0 and boundary links never are.
  const INT_ h = std::max<INT_>(std::max(First_Element, -start), 1);
  INT_ m = s;

  for (INT_ k = l; k <= nelem; ++k) {
    INT_ word = 0;
    if (Reconnection_Flag[k] > 0)
      for (int j = 0; j < 3; ++j)
        if (nbr[3 * k + j] >= h)
          word |= 1 << j;
    pending[k] = word;
  }
  *Number_of_Swaps = 0;

  INT_ total = 0;
  for (INT_ pass = 1; pass <= kMaxPasses; ++pass) {
    INT_ swaps = 0;
    for (INT_ k = l; k <= nelem; ++k) {
      if (pending[k] == 0)
        continue;
      bool swapped = false;
      for (int j = 0; j < 3 && !swapped; ++j) {
        if (!(pending[k] & (1 << j)))
          continue;
        INT_ *ck = conn + 3 * k, *nk = nbr + 3 * k;
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        const INT_ p1 = ck[j], p2 = ck[j1], p3 = ck[j2];
        const INT_ f = nk[j];
        INT_ *cf = conn + 3 * f, *nf = nbr + 3 * f;
        int g = 0;
        while (g < 3 && nf[g] != k)
          ++g;
        if (g == 3) // not a reciprocal neighbour: leave the edge alone
          continue;
        const int g1 = (g + 1) % 3, g2 = (g + 2) % 3;
        const INT_ p4 = cf[g];
        // Outer neighbours: across P3-P1 and P1-P2 of k, P2-P4 and P4-P3 of F.
        const INT_ k31 = nk[j1], k12 = nk[j2], f24 = nf[g1], f43 = nf[g2];
        const bool pinned = (k31 != 0 && k31 == f43) || (k12 != 0 && k12 == f24);
        if (!pinned &&
            dftr2_minmax_angle_flag(Criterion, Metric_Flag, p1, p2, p3, p4, Node_Metric, Coordinates) == 1) {
          if (f < m) {
            for (INT_ i = std::max(First_Element, f); i < m; ++i)
              pending[i] = 0;
            m = f;
          }
          ck[0] = p1, ck[1] = p2, ck[2] = p4;
          nk[0] = f24, nk[1] = f, nk[2] = k12;
          cf[0] = p4, cf[1] = p3, cf[2] = p1;
          nf[0] = k31, nf[1] = k, nf[2] = f43;
          if (k31 > 0)
            for (int q = 0; q < 3; ++q)
              if (nbr[3 * k31 + q] == k) {
                nbr[3 * k31 + q] = f;
                break;
              }
          if (f24 > 0)
            for (int q = 0; q < 3; ++q)
              if (nbr[3 * f24 + q] == f) {
                nbr[3 * f24 + q] = k;
                break;
              }
          if (Changed)
            Changed[k] = Changed[f] = 1;
          pending[f] = (k31 >= h ? 1 : 0) | (f43 >= h ? 4 : 0);
          pending[k] = (f24 >= h ? 1 : 0) | (k12 >= h ? 4 : 0);
          ++swaps;
          if (Display_Hook && *Display_Flag == 2)
            Display_Hook(0, Display_Flag, nelem, Number_of_Nodes, 0, Connectivity, nullptr, Coordinates);
          swapped = true;
        } else if (f >= m) {
          pending[f] &= ~(1 << g);
        }
      }
      if (!swapped)
        pending[k] = 0;
    }
    total += swaps;
    if (swaps == 0)
      break;
    l = std::max(First_Element, m);
    if (l > nelem)
      break;
  }
  *Number_of_Swaps = total;
  *Start_Element = start < 0 ? -m : m;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("2D-Reconnection    : Trias Reconnected =%10i", total));
  return 0;
}
