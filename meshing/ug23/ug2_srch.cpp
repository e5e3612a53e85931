// Planar tria compaction, boundary-node renumbering, orientation and the
// walking point search (see ug2_srch.h for the weights).
//
// Both renumberings pair entries from the two ends of a range and exchange
// only the pairs, so no second copy of any array is needed; the map they
// build is its own inverse.
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Weights of (x, y) in tria t and S, made positive for a clockwise tria.
inline double tria_weights(const INT_ *tria, const double *xy, INT_ t, double x, double y, double w[3])
{
  const INT_ *n = tria + 3 * t;
  const double x1 = xy[2 * n[0]] - x, y1 = xy[2 * n[0] + 1] - y;
  const double x2 = xy[2 * n[1]] - x, y2 = xy[2 * n[1] + 1] - y;
  const double x3 = xy[2 * n[2]] - x, y3 = xy[2 * n[2] + 1] - y;
  w[0] = x2 * y3 - y2 * x3;
  w[1] = x3 * y1 - y3 * x1;
  w[2] = x1 * y2 - y1 * x2;
  double s = w[0] + w[1] + w[2];
  if (s < 0.0) {
    w[0] = -w[0], w[1] = -w[1], w[2] = -w[2];
    s = -s;
  }
  return s;
}

// Position (0..2) of the smallest weight, the first one on a tie.
inline int min_position(const double w[3])
{
  int k = 0;
  if (w[1] < w[k])
    k = 1;
  if (w[2] < w[k])
    k = 2;
  return k;
}

inline bool holds(double tol, double s, const double w[3])
{
  return s > 0.0 && tol * s + w[min_position(w)] >= 0.0;
}

inline void relative_weights(const double w[3], double s, double *out)
{
  out[0] = w[0] / s;
  out[1] = w[1] / s;
  out[2] = w[2] / s;
}

} // namespace

bool ug2_reorder0_pairs(INT_ First_Tria, INT_ Number_of_Trias, const INT_ *Tria_Flag, double Min_Fraction,
                        INT_ *Tria_Map, INT_ *First, INT_ *After)
{
  const INT_ n = Number_of_Trias;
  INT_ f = std::max<INT_>(First_Tria, 1);
  while (f <= n && Tria_Flag[f] == 0)
    ++f;
  *First = *After = f;
  if (f > n)
    return false;
  INT_ *map = Tria_Map;
  INT_ marked = 0;
  for (INT_ j = f; j <= n; ++j) {
    map[j] = j;
    marked += Tria_Flag[j] != 0;
  }
  // Pair marked trias from the front with unmarked ones from the back.
  INT_ end = n;
  for (INT_ j = f; j <= n; ++j) {
    if (Tria_Flag[j] == 0)
      continue;
    while (end > j && Tria_Flag[end] != 0)
      --end;
    if (end <= j)
      break;
    map[j] = end;
    map[end] = j;
    --end;
  }
  const INT_ c = n - marked + 1;
  *After = c;
  return static_cast<double>(c - f) / static_cast<double>(n + 1 - f) >= Min_Fraction;
}

void ug2_reorder0(INT_ First_Tria, INT_ Number_of_Trias, INT_ *Position, INT_ *Tria_Neighbors,
                  INT_ *Tria_Connectivity, INT_ *Tria_Flag, double Min_Fraction, INT_ *Tria_Map)
{
  const INT_ n = Number_of_Trias;
  INT_ *map = Tria_Map;
  INT_ f = 0, c = 0;
  const bool apply = ug2_reorder0_pairs(First_Tria, n, Tria_Flag, Min_Fraction, map, &f, &c);
  *Position = f;
  if (!apply)
    return;

  if (Tria_Neighbors) {
    for (INT_ j = f; j <= n; ++j)
      if (map[j] > j)
        for (int k = 0; k < 3; ++k)
          std::swap(Tria_Neighbors[3 * j + k], Tria_Neighbors[3 * map[j] + k]);
    // Every tria below f keeps its number, so only entries from f up can
    // change. The mesher calls this once per pass with f near the end of a
    // growing grid: most rows are finished trias that name no active one.
    // The entries are therefore tested in fixed blocks without branches
    // (which the compiler turns into vector compares), and the map is read
    // only in a block that names a tria from f up.
    INT_ *entry = Tria_Neighbors;
    const auto renumber = [entry, map, f](INT_ from, INT_ to) {
      for (INT_ i = from; i < to; ++i) {
        const INT_ e = entry[i];
        if (e >= f && map[e] != e)
          entry[i] = map[e];
      }
    };
    constexpr INT_ kBlock = 64;
    const INT_ end = 3 * n + 3;
    INT_ i = 3;
    for (; i + kBlock <= end; i += kBlock) {
      int hit = 0;
      for (INT_ b = 0; b < kBlock; ++b)
        hit |= entry[i + b] >= f;
      if (hit)
        renumber(i, i + kBlock);
    }
    renumber(i, end);
  }
  for (INT_ j = f; j <= n; ++j)
    if (map[j] > j) {
      for (int k = 0; k < 3; ++k)
        std::swap(Tria_Connectivity[3 * j + k], Tria_Connectivity[3 * map[j] + k]);
      std::swap(Tria_Flag[j], Tria_Flag[map[j]]);
    }
  *Position = c;
}

void ug2_reorderb0(INT_ Number_of_Nodes, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Bnd_Edges,
                   INT_ Number_of_Trias, INT_ Number_of_Quads, INT_ *Bnd_Edge_Connectivity,
                   INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, INT_ *Node_Map, INT_ *Node_Work,
                   double *Node_Value, double *Node_Vector, double *Coordinates)
{
  const INT_ nn = Number_of_Nodes;
  INT_ *work = Node_Work, *map = Node_Map;
  ug_set_int(1, nn, 1, work);
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e) {
    work[Bnd_Edge_Connectivity[2 * e]] = 0;
    work[Bnd_Edge_Connectivity[2 * e + 1]] = 0;
  }
  INT_ nb = 0;
  for (INT_ i = 1; i <= nn; ++i)
    nb += work[i] == 0;
  *Number_of_Bnd_Nodes = nb;
  if (nb == nn)
    return;

  for (INT_ i = 1; i <= nn; ++i)
    map[i] = i;
  INT_ lo = 1, hi = nn;
  for (;;) {
    while (lo < hi && work[lo] == 0)
      ++lo;
    while (hi > lo && work[hi] != 0)
      --hi;
    if (lo >= hi)
      break;
    map[lo] = hi;
    map[hi] = lo;
    ++lo, --hi;
  }

  auto renumber = [map](INT_ *conn, INT_ count) {
    for (INT_ j = 1; j <= count; ++j)
      conn[j] = map[conn[j]];
  };
  renumber(Bnd_Edge_Connectivity + 1, 2 * Number_of_Bnd_Edges);
  if (Tria_Connectivity)
    renumber(Tria_Connectivity + 2, 3 * Number_of_Trias);
  if (Quad_Connectivity)
    renumber(Quad_Connectivity + 3, 4 * Number_of_Quads);
  for (INT_ i = 1; i <= nn; ++i) {
    const INT_ j = map[i];
    if (j <= i)
      continue;
    std::swap(Coordinates[2 * i], Coordinates[2 * j]);
    std::swap(Coordinates[2 * i + 1], Coordinates[2 * j + 1]);
    if (Node_Value)
      std::swap(Node_Value[i], Node_Value[j]);
    if (Node_Vector)
      for (int k = 0; k < 3; ++k)
        std::swap(Node_Vector[3 * i + k], Node_Vector[3 * j + k]);
  }
}

void ug2_reorderb(INT_ Number_of_Nodes, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Bnd_Edges,
                  INT_ Number_of_Trias, INT_ Number_of_Quads, INT_ *Bnd_Edge_Connectivity,
                  INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, INT_ *Node_Map, INT_ *Node_Work,
                  double *Coordinates)
{
  ug2_reorderb0(Number_of_Nodes, Number_of_Bnd_Nodes, Number_of_Bnd_Edges, Number_of_Trias, Number_of_Quads,
                Bnd_Edge_Connectivity, Tria_Connectivity, Quad_Connectivity, Node_Map, Node_Work, nullptr,
                nullptr, Coordinates);
}

INT_ ug2_reorderb2(INT_ Number_of_Nodes, INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Quads,
                   INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity, INT_ *Quad_Connectivity,
                   double *Node_Value, double *Node_Vector, double *Coordinates)
{
  INT_ err = 0;
  const std::size_t n1 = static_cast<std::size_t>(std::max<INT_>(Number_of_Nodes, 0)) + 1;
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, n1));
  ug_unique_ptr<INT_> work(ug_alloc_array<INT_>(&err, n1));
  if (err)
    return ug_error(100208, "unable to allocate required memory");
  INT_ nb = 0;
  ug2_reorderb0(Number_of_Nodes, &nb, Number_of_Bnd_Edges, Number_of_Trias, Number_of_Quads,
                Bnd_Edge_Connectivity, Tria_Connectivity, Quad_Connectivity, map.get(), work.get(),
                Node_Value, Node_Vector, Coordinates);
  return 0;
}

INT_ ug2_sign(INT_ Number_of_Trias, INT_ *Tria_Connectivity, const double *Coordinates)
{
  if (Number_of_Trias < 1)
    return 0;
  const double *xy = Coordinates;
  double smin = HUGE_VAL, smax = -HUGE_VAL;
  for (INT_ t = 1; t <= Number_of_Trias; ++t) {
    const INT_ *n = Tria_Connectivity + 3 * t;
    const double s = (xy[2 * n[1]] - xy[2 * n[0]]) * (xy[2 * n[2] + 1] - xy[2 * n[0] + 1]) -
                     (xy[2 * n[1] + 1] - xy[2 * n[0] + 1]) * (xy[2 * n[2]] - xy[2 * n[0]]);
    smin = std::min(smin, s);
    smax = std::max(smax, s);
  }
  // Signs are compared directly: the product of two tiny areas may round to 0.
  if (!(smin > 0.0) && !(smax < 0.0))
    return ug_error(216, "found element with negative area");
  if (smax < 0.0)
    for (INT_ t = 1; t <= Number_of_Trias; ++t)
      std::swap(Tria_Connectivity[3 * t], Tria_Connectivity[3 * t + 2]);
  return 0;
}

INT_ ug2_srch(INT_ *Tria, INT_ Search_Stamp, INT_ Search_Mode, INT_ Number_of_Trias,
              const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, double Tol_Inside,
              double Tol_Boundary, double x, double y, INT_ *Visit_Mark, double *Weights,
              const double *Coordinates)
{
  const INT_ nt = Number_of_Trias;
  const INT_ *nbr = Tria_Neighbors;
  const INT_ stamp = Search_Stamp;
  const INT_ start = *Tria;
  if (nt < 1)
    return UG2_SRCH_NOT_FOUND;
  if (stamp == 1)
    ug_set_int(1, nt, 0, Visit_Mark);

  // The walk: each tria is entered at most once per search.
  double w[3], s;
  INT_ t = start >= 1 && start <= nt ? start : 1;
  for (;;) {
    Visit_Mark[t] = stamp;
    s = tria_weights(Tria_Connectivity, Coordinates, t, x, y, w);
    if (holds(Tol_Inside, s, w)) {
      *Tria = t;
      relative_weights(w, s, Weights);
      return UG2_SRCH_FOUND;
    }
    INT_ next = 0;
    int exit_kind = 0; // of the last edge with a negative weight: 1 boundary, 2 visited
    for (int k = 0; k < 3; ++k) {
      if (!(w[k] < 0.0))
        continue;
      const INT_ e = nbr[3 * t + k];
      if (e > 0 && Visit_Mark[e] != stamp) {
        next = e;
        break;
      }
      exit_kind = e > 0 ? 2 : 1;
    }
    if (next) {
      t = next;
      continue;
    }
    if (exit_kind == 1 && holds(Tol_Boundary, s, w)) {
      *Tria = t;
      relative_weights(w, s, Weights);
      return UG2_SRCH_FOUND;
    }
    break;
  }

  if (Search_Mode != 1 && Search_Mode != 2) {
    *Tria = start;
    return UG2_SRCH_NOT_FOUND;
  }

  // Exhaustive scan of the trias the walk did not reach.
  INT_ bnd = 0, nearest = 0;
  double bnd_ratio = Tol_Boundary, near_ratio = 0.0, bnd_w[3] = {0, 0, 0}, near_w[3] = {0, 0, 0};
  double bnd_s = 1.0, near_s = 1.0;
  for (INT_ j = 1; j <= nt; ++j) {
    if (Visit_Mark[j] == stamp)
      continue;
    Visit_Mark[j] = stamp;
    s = tria_weights(Tria_Connectivity, Coordinates, j, x, y, w);
    if (holds(Tol_Inside, s, w)) {
      *Tria = j;
      relative_weights(w, s, Weights);
      return UG2_SRCH_FOUND;
    }
    if (!(s > 0.0))
      continue;
    const int k = min_position(w);
    if (nbr[3 * j + k] > 0)
      continue;
    const double ratio = std::fabs(w[k]) / s;
    bool taken = false;
    if (Tol_Inside < Tol_Boundary && Tol_Boundary * s + w[k] >= 0.0 && ratio <= bnd_ratio) {
      bnd = j, bnd_ratio = ratio, bnd_s = s;
      std::copy(w, w + 3, bnd_w);
      taken = true;
    }
    if (!taken && Search_Mode == 2 && (nearest == 0 || ratio <= near_ratio)) {
      nearest = j, near_ratio = ratio, near_s = s;
      std::copy(w, w + 3, near_w);
    }
  }
  if (bnd) {
    *Tria = bnd;
    relative_weights(bnd_w, bnd_s, Weights);
    return UG2_SRCH_FOUND;
  }
  if (nearest) {
    *Tria = nearest;
    relative_weights(near_w, near_s, Weights);
    return UG2_SRCH_NEAREST;
  }
  *Tria = start;
  return UG2_SRCH_NOT_FOUND;
}
