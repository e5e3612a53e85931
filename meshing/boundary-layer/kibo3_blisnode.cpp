// Markers of the cut surfaces' nodes, and the walk along their boundaries
// that finds the curves leaving the BL nodes.
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double blisn_pi = 3.14159265358979323846;

// Edge c of face f (opposite node c) is a boundary edge of its surface.
bool blisn_boundary(INT_ f, int c, const INT_ *ibfibf, const INT_ *iblisbf, const INT_ *ibeibf)
{
  const INT_ g = ibfibf[3 * f + c];
  // The test on g comes first because iblisbf is indexed with it. A null ibeibf drops the last
  // test, so kibo3_iblis_curve_inb sees only the outer edges of a surface, while
  // kibo3_set_blis_curve_data also stops at marked edges inside it.
  return g <= 0 || iblisbf[g] != iblisbf[f] || (ibeibf && ibeibf[3 * f + c] > 0);
}

} // namespace

// Ranks restart at 1 for each surface, so a rank means nothing without its surface number: faces
// on surfaces 2, 1, 2, 1 get ranks 1, 1, 2, 2. A node keeps the rank of the last face written,
// which is from the highest-numbered surface that touches it. With no cut surface both arrays stay
// as they were.
void kibo3_blisinl(INT_ nbface, INT_ nblis, INT_ nnode, const INT_ *iblisbf, const INT_ *inibf, INT_ *irankf,
                   INT_ *irankn)
{
  if (nblis <= 0)
    return;
  std::fill(irankn, irankn + nnode + 1, 0);
  std::fill(irankf, irankf + nbface + 1, 0);
  for (INT_ k = 1; k <= nblis; ++k) {
    INT_ r = 0;
    for (INT_ f = 1; f <= nbface; ++f)
      if (iblisbf[f] == k) {
        irankf[f] = ++r;
        for (int c = 0; c < 3; ++c)
          irankn[inibf[3 * f + c]] = r;
      }
  }
}

void kibo3_iblisinb(INT_ mode, INT_ nbface, INT_ nnode, const INT_ *iblisbf, const INT_ *iblnbinb,
                    const INT_ *inibf, INT_ *iblisinb)
{
  // In mode 1 a BL node off the cut surfaces ends up with its negated BL number. Tests for a value
  // above 0, as in kibo3_blvprojis, therefore still pick out only the nodes on a surface.
  for (INT_ v = 0; v <= nnode; ++v)
    iblisinb[v] = mode == 1 ? -iblnbinb[v] : 0;
  // A node shared by two cut surfaces takes the surface of its last face.
  for (INT_ f = 1; f <= nbface; ++f)
    if (iblisbf[f] > 0)
      for (int c = 0; c < 3; ++c)
        iblisinb[inibf[3 * f + c]] = iblisbf[f];
}

// A positive entry is the face where a boundary edge leaves a BL node. kibo3_set_blis_curve_data
// later replaces it with a curve number, so the meaning of icurvinb depends on which of the two
// has run.
void kibo3_iblis_curve_inb(INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *ibfibf,
                           const INT_ *iblisbf, const INT_ *iblnbinb, const INT_ *inibf, INT_ *icurvinb)
{
  std::fill(icurvinb, icurvinb + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f) {
    if (iblisbf[f] <= 0)
      continue;
    for (int c = 0; c < 3; ++c) {
      if (!blisn_boundary(f, c, ibfibf, iblisbf, nullptr))
        continue;
      const INT_ a = inibf[3 * f + (c + 1) % 3], b = inibf[3 * f + (c + 2) % 3];
      // Only an edge with exactly one BL end counts, and the mark goes to that end; edges between
      // two BL nodes or two other nodes start no curve.
      if ((iblnbinb[a] != 0) != (iblnbinb[b] != 0))
        icurvinb[iblnbinb[a] != 0 ? a : b] = f;
    }
  }
  // Open ends of transparent cut faces: edge 1 = (2, 3), 2 = (1, 3), 3 = (1, 2).
  for (INT_ f = 1; f <= nbface; ++f) {
    if (iblisbf[f] <= 0 || ibcibf[f] != 4)
      continue;
    const INT_ *v = &inibf[3 * f];
    const INT_ ends[3][2] = {{v[1], v[2]}, {v[0], v[2]}, {v[0], v[1]}};
    for (int c = 0; c < 3; ++c) {
      if (ibfibf[3 * f + c] != 0)
        continue;
      // The mark goes to an end that is no BL node. Being negative, it passes none of the later
      // tests for a curve start.
      if (iblnbinb[ends[c][0]] == 0)
        icurvinb[ends[c][0]] = -1;
      else if (iblnbinb[ends[c][1]] == 0)
        icurvinb[ends[c][1]] = -1;
    }
  }
}

// The same start test runs twice, first to count the curves for the allocation and then to walk
// them, so both passes must see the same input. With no curve the result is 0 and *curves stays
// null.
int kibo3_set_blis_curve_data(INT_ nbface, INT_ nnode, const INT_ *ibfibf, const INT_ *ibfin,
                              const INT_ *ibfinp, const INT_ *iblisbf, INT_ *icurvinb, const INT_ *iblnbinb,
                              INT_ *idcurv, double angdbe, const INT_ *inibf, const double *x,
                              const INT_ *ibeibf, const INT_ *idbe, kibo3_blis_curve_data_struct **curves)
{
  (void)nbface;
  *curves = nullptr;
  // The face and direction a node starts its curve with, 0 when none:
  // +1 along the edge to the node before it in the face, -1 after it.
  const auto start = [&](INT_ a, INT_ *face, int *dir, INT_ *second) {
    if (a < 1 || iblnbinb[a] == 0 || icurvinb[a] <= 0)
      return false;
    for (INT_ q = ibfinp[a]; q < ibfinp[a + 1]; ++q) {
      const INT_ f = ibfin[q];
      if (iblisbf[f] <= 0)
        continue;
      int p = 0;
      while (p < 3 && inibf[3 * f + p] != a)
        ++p;
      if (p == 3)
        continue;
      for (const int d : {1, -1}) {
        const int other = d == 1 ? (p + 2) % 3 : (p + 1) % 3;
        // The three local indices add up to 3, so this is the node off the edge. With p = 0 and d
        // = 1, other is 2 and edge is 1, the edge joining nodes 2 and 0.
        const int edge = 3 - p - other;
        if (blisn_boundary(f, edge, ibfibf, iblisbf, ibeibf) && iblnbinb[inibf[3 * f + other]] == 0) {
          *face = f;
          *dir = d;
          *second = inibf[3 * f + other];
          return true;
        }
      }
    }
    return false;
  };
  INT_ count = 0, face = 0, second = 0;
  int dir = 0;
  for (INT_ a = 1; a <= nnode; ++a)
    count += start(a, &face, &dir, &second) ? 1 : 0;
  if (count == 0)
    return 0;
  if (const int status = kibo3_malloc_blis_curve_data(count, curves))
    return status;
  INT_ error = 0;
  const ug_unique_ptr<INT_> nodes_own(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 2)));
  if (error)
    return ug_error(100728, "unable to allocate required memory");
  INT_ *nodes = nodes_own.get();
  // angdbe is in degrees.
  const double cmin = std::cos(angdbe * blisn_pi / 180.0);
  INT_ j = 0;
  for (INT_ a = 1; a <= nnode && j < count; ++a) {
    if (!start(a, &face, &dir, &second))
      continue;
    ++j;
    icurvinb[a] = j;
    const INT_ k = iblisbf[face];
    // The walk: from the last point, through a face of the same surface
    // not holding the point before, along its boundary edge in the walk's
    // direction.
    INT_ n = 0, used = face, id = 0;
    // The curve takes the id of its first edge; it stays 0 when that edge is not in the edge list
    // or no list is given.
    for (int c = 0; c < 3 && ibeibf && idbe; ++c) {
      const INT_ e = ibeibf[3 * face + c];
      const INT_ u = inibf[3 * face + (c + 1) % 3], w = inibf[3 * face + (c + 2) % 3];
      if (e > 0 && ((u == a && w == second) || (u == second && w == a)))
        id = idbe[e];
    }
    nodes[++n] = a;
    nodes[++n] = second;
    // The limit on n keeps the list inside its allocation and ends the walk on a closed boundary.
    for (INT_ last = second, prev = a; n < nnode;) {
      INT_ next = 0, via = 0;
      const INT_ nfaces = ibfinp[last + 1] - ibfinp[last];
      for (INT_ q = ibfinp[last]; q < ibfinp[last + 1] && next == 0; ++q) {
        const INT_ g = ibfin[q];
        // The face just used is skipped unless it is the only one at this node, where the curve
        // has to turn the corner of that same triangle.
        if (iblisbf[g] != k || (g == used && nfaces > 1))
          continue;
        int p = 0;
        while (p < 3 && inibf[3 * g + p] != last)
          ++p;
        bool holds_prev = false;
        for (int c = 0; c < 3; ++c)
          holds_prev = holds_prev || inibf[3 * g + c] == prev;
        if (p == 3 || (holds_prev && nfaces > 1))
          continue;
        const int other = dir == 1 ? (p + 2) % 3 : (p + 1) % 3;
        const int edge = 3 - p - other;
        if (!blisn_boundary(g, edge, ibfibf, iblisbf, ibeibf) || inibf[3 * g + other] == prev)
          continue;
        next = inibf[3 * g + other];
        via = g;
      }
      if (next == 0)
        break;
      {
        double u[3], w[3], uu = 0.0, ww = 0.0, uw = 0.0;
        for (int d = 0; d < 3; ++d) {
          u[d] = x[3 * last + d] - x[3 * prev + d];
          w[d] = x[3 * next + d] - x[3 * last + d];
          uu += u[d] * u[d];
          ww += w[d] * w[d];
          uw += u[d] * w[d];
        }
        // The curve ends before a turn sharper than angdbe, and the point beyond is not added.
        // With 60 degrees cmin is 0.5: unit segments meeting at a right angle give 0 and stop, a
        // 30 degree turn gives 0.87 and goes on. A zero-length segment compares 0 with 0 and goes
        // on.
        if (uw < std::sqrt(uu * ww) * cmin)
          break;
      }
      nodes[++n] = next;
      prev = last;
      last = next;
      used = via;
    }
    if (iblnbinb[a] > 0)
      idcurv[iblnbinb[a]] = id;
    // Curves are stored from 0 but icurvinb holds j from 1, hence the subtraction of 1 wherever a
    // curve is evaluated.
    if (const int status = kibo3_set_curve_data(*curves, j - 1, id, n, nodes, x))
      return status;
  }
  return 0;
}
