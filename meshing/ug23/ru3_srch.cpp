// Point location in a tetrahedral grid and on a boundary tria surface.
//
// Both searches are visibility walks: from the current element, step across
// a face whose barycentric weight of the opposite node is negative (the point
// lies beyond that face) into a neighbour not yet examined in this search.
// Marks stamped with the caller's search number make "examined" a single
// comparison and spare any clearing between searches. A walk that cannot go
// on (all useful neighbours visited, or the grid boundary reached) ends
// either in acceptance within tolerance 2 at the boundary or in the
// exhaustive fallback of modes 1 and 2.
#include "ru3.h"

#include <algorithm>
#include <cmath>

namespace
{

enum class Walk { Found, Stuck, Boundary };

// Unnormalised barycentric weights of X in tetrahedron e; returns the
// element measure V, which their sum equals in exact arithmetic. V is taken
// from the element's own nodes: for a point far from a thin element the sum
// of the weights carries a rounding error larger than the element's measure
// and can even come out zero or of the wrong sign.
inline double tet_weights(const INT_ *tet, const double *p, INT_ e, double x, double y, double z, double w[4])
{
  const double *p1 = p + 3 * tet[4 * e], *p2 = p + 3 * tet[4 * e + 1];
  const double *p3 = p + 3 * tet[4 * e + 2], *p4 = p + 3 * tet[4 * e + 3];
  const double q1x = p1[0] - x, q1y = p1[1] - y, q1z = p1[2] - z;
  const double q2x = p2[0] - x, q2y = p2[1] - y, q2z = p2[2] - z;
  const double q3x = p3[0] - x, q3y = p3[1] - y, q3z = p3[2] - z;
  const double q4x = p4[0] - x, q4y = p4[1] - y, q4z = p4[2] - z;
  // q3 x q4 and q1 x q2
  const double ax = q3y * q4z - q3z * q4y, ay = q3z * q4x - q3x * q4z, az = q3x * q4y - q3y * q4x;
  const double bx = q1y * q2z - q1z * q2y, by = q1z * q2x - q1x * q2z, bz = q1x * q2y - q1y * q2x;
  w[0] = q2x * ax + q2y * ay + q2z * az;
  w[1] = -(q1x * ax + q1y * ay + q1z * az);
  w[2] = q4x * bx + q4y * by + q4z * bz;
  w[3] = -(q3x * bx + q3y * by + q3z * bz);
  const double ux = p2[0] - p1[0], uy = p2[1] - p1[1], uz = p2[2] - p1[2];
  const double vx = p3[0] - p1[0], vy = p3[1] - p1[1], vz = p3[2] - p1[2];
  const double sx = p4[0] - p1[0], sy = p4[1] - p1[1], sz = p4[2] - p1[2];
  return ux * (vy * sz - vz * sy) + uy * (vz * sx - vx * sz) + uz * (vx * sy - vy * sx);
}

// Unnormalised weights of the projection of X onto the plane of tria f;
// returns their sum A = |N|^2.
inline double tria_weights(const INT_ *tria, const double *p, INT_ f, double x, double y, double z,
                           double w[3])
{
  const double *p1 = p + 3 * tria[3 * f], *p2 = p + 3 * tria[3 * f + 1], *p3 = p + 3 * tria[3 * f + 2];
  const double ux = p2[0] - p1[0], uy = p2[1] - p1[1], uz = p2[2] - p1[2];
  const double vx = p3[0] - p1[0], vy = p3[1] - p1[1], vz = p3[2] - p1[2];
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const double q1x = p1[0] - x, q1y = p1[1] - y, q1z = p1[2] - z;
  const double q2x = p2[0] - x, q2y = p2[1] - y, q2z = p2[2] - z;
  const double q3x = p3[0] - x, q3y = p3[1] - y, q3z = p3[2] - z;
  auto triple = [&](double ax, double ay, double az, double bx, double by, double bz) {
    return nx * (ay * bz - az * by) + ny * (az * bx - ax * bz) + nz * (ax * by - ay * bx);
  };
  w[0] = triple(q2x, q2y, q2z, q3x, q3y, q3z);
  w[1] = triple(q3x, q3y, q3z, q1x, q1y, q1z);
  w[2] = triple(q1x, q1y, q1z, q2x, q2y, q2z);
  return nx * nx + ny * ny + nz * nz;
}

template <int N> inline double smallest(const double (&w)[N])
{
  double m = w[0];
  for (int k = 1; k < N; ++k)
    m = std::min(m, w[k]);
  return m;
}

// The divisor of an accepted tetrahedron's weights: their sum, so that they
// sum to one and a point on a node gets exactly that node's weight. An
// accepted point lies in or next to its element, where the sum is the
// element's measure to rounding; the measure itself stands in should the
// sum ever fail to be positive.
inline double tet_divisor(const double (&w)[4], double v)
{
  const double sum = w[0] + w[1] + w[2] + w[3];
  return sum > 0.0 ? sum : v;
}

template <int N> inline void normalise(const double (&w)[N], double v, double *out)
{
  for (int k = 0; k < N; ++k)
    out[k] = w[k] / v;
}

} // namespace

int ru3_sign(INT_ Number_of_Vol_Tets, INT_ *Vol_Tet_Connectivity, const double *Coordinates)
{
  if (Number_of_Vol_Tets < 1)
    return ug_error(373, "volume grid has no elements");
  INT_ *tet = Vol_Tet_Connectivity;
  double vmin = ru3_tet_vol(tet[4], tet[5], tet[6], tet[7], Coordinates);
  double vmax = vmin;
  for (INT_ i = 2; i <= Number_of_Vol_Tets; ++i) {
    const double v = ru3_tet_vol(tet[4 * i], tet[4 * i + 1], tet[4 * i + 2], tet[4 * i + 3], Coordinates);
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
  }
  if (vmin * vmax <= 0.0)
    return ug_error(316, "found element with negative volume");
  if (vmax < 0.0)
    for (INT_ i = 1; i <= Number_of_Vol_Tets; ++i)
      std::swap(tet[4 * i], tet[4 * i + 2]);
  return 0;
}

int ru3_srch(INT_ *Element, INT_ Search_Number, INT_ Mode, INT_ Number_of_Vol_Tets,
             const INT_ *Vol_Tet_Neighbors, const INT_ *Vol_Tet_Connectivity, double Tolerance_1,
             double Tolerance_2, double x, double y, double z, INT_ *Search_Marks, double Weights[4],
             const double *Coordinates)
{
  const INT_ *tet = Vol_Tet_Connectivity;
  const INT_ *nbr = Vol_Tet_Neighbors;
  const double *p = Coordinates;
  INT_ *marks = Search_Marks;
  const INT_ start = *Element;
  double w[4];

  auto zero_measure = [&]() {
    *Element = start;
    return ug_error(371, "found element with zero volume");
  };

  INT_ cur = start;
  for (;;) {
    marks[cur] = Search_Number;
    // Most steps leave across the face opposite the first node: when its
    // weight alone puts the point beyond that face, beyond tolerance, and
    // the neighbour there is open, the step is the one the full test would
    // take, and the other three weights are not needed.
    {
      const INT_ *n = tet + 4 * cur;
      const double *p1 = p + 3 * n[0], *p2 = p + 3 * n[1], *p3 = p + 3 * n[2], *p4 = p + 3 * n[3];
      const INT_ across = nbr[4 * cur];
      if (across > 0 && marks[across] != Search_Number) {
        const double ux = p2[0] - p1[0], uy = p2[1] - p1[1], uz = p2[2] - p1[2];
        const double vx = p3[0] - p1[0], vy = p3[1] - p1[1], vz = p3[2] - p1[2];
        const double sx = p4[0] - p1[0], sy = p4[1] - p1[1], sz = p4[2] - p1[2];
        const double v = ux * (vy * sz - vz * sy) + uy * (vz * sx - vx * sz) + uz * (vx * sy - vy * sx);
        const double q2x = p2[0] - x, q2y = p2[1] - y, q2z = p2[2] - z;
        const double q3x = p3[0] - x, q3y = p3[1] - y, q3z = p3[2] - z;
        const double q4x = p4[0] - x, q4y = p4[1] - y, q4z = p4[2] - z;
        const double ax = q3y * q4z - q3z * q4y, ay = q3z * q4x - q3x * q4z, az = q3x * q4y - q3y * q4x;
        const double w0 = q2x * ax + q2y * ay + q2z * az;
        if (v != 0.0 && w0 < 0.0 && Tolerance_1 * v + w0 < 0.0) {
          cur = across;
          continue;
        }
      }
    }
    const double v = tet_weights(tet, p, cur, x, y, z, w);
    if (v == 0.0)
      return zero_measure();
    const double wmin = smallest(w);
    if (Tolerance_1 * v + wmin >= 0.0) {
      *Element = cur;
      normalise(w, tet_divisor(w, v), Weights);
      return 0;
    }
    INT_ next = 0;
    Walk state = Walk::Stuck;
    for (int k = 0; k < 4 && next == 0; ++k) {
      if (w[k] >= 0.0)
        continue;
      const INT_ e = nbr[4 * cur + k];
      if (e > 0 && marks[e] != Search_Number)
        next = e;
      else
        state = e > 0 ? Walk::Stuck : Walk::Boundary;
    }
    if (next != 0) {
      cur = next;
      continue;
    }
    if (state == Walk::Boundary && Tolerance_2 * v + wmin >= 0.0) {
      *Element = cur;
      normalise(w, tet_divisor(w, v), Weights);
      return 0;
    }
    break;
  }

  if (Mode == 0) {
    *Element = start;
    return 1;
  }

  // Exhaustive fallback: the first element that holds the point, else the
  // boundary element whose outside distance (relative weight) is smallest.
  double best = Tolerance_2;
  INT_ candidate = 0;
  double cw[4] = {0.0, 0.0, 0.0, 0.0};
  double cv = 1.0;
  for (INT_ e = 1; e <= Number_of_Vol_Tets; ++e) {
    if (marks[e] == Search_Number)
      continue;
    marks[e] = Search_Number;
    const double v = tet_weights(tet, p, e, x, y, z, w);
    if (v == 0.0)
      return zero_measure();
    const double wmin = smallest(w);
    if (Tolerance_1 * v + wmin >= 0.0) {
      *Element = e;
      normalise(w, tet_divisor(w, v), Weights);
      return 0;
    }
    if (Tolerance_1 < Tolerance_2 && Tolerance_2 * v + wmin >= 0.0 && best * v + wmin >= 0.0) {
      bool at_boundary = false;
      for (int k = 0; k < 4; ++k)
        if (w[k] == wmin && nbr[4 * e + k] <= 0)
          at_boundary = true;
      if (at_boundary) {
        candidate = e;
        best = std::fabs(wmin) / v;
        std::copy(w, w + 4, cw);
        cv = v;
      }
    }
  }
  if (candidate != 0) {
    *Element = candidate;
    normalise(cw, tet_divisor(cw, cv), Weights);
    return 0;
  }
  *Element = start;
  return 1;
}

int ru3_srchbf(INT_ *Face, INT_ Surface_ID, INT_ *Search_Number, INT_ Mode, INT_ Number_of_Surf_Trias,
               const INT_ *Surf_Tria_Neighbors, double Tolerance_1, double Tolerance_2, double x, double y,
               double z, const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity, INT_ *Search_Marks,
               double Weights[3], const double *Coordinates)
{
  const INT_ *tria = Surf_Tria_Connectivity;
  const INT_ *nbr = Surf_Tria_Neighbors;
  const INT_ *id = Surf_ID_Flag;
  const double *p = Coordinates;
  INT_ *marks = Search_Marks;
  const INT_ start = *Face;
  double w[3];

  auto zero_area = [&]() {
    *Face = start;
    return ug_error(372, "found boundary face with zero area");
  };
  // A neighbour the walk may enter: a face of the searched surface.
  auto usable = [&](INT_ f) { return f > 0 && (id == nullptr || id[f] == Surface_ID); };

  INT_ cur = start;
  double tolerance = Tolerance_1;
  bool raised = false;
  Walk state = Walk::Stuck;
  double v = 0.0, wmin = 0.0;
  for (;;) {
    marks[cur] = *Search_Number;
    v = tria_weights(tria, p, cur, x, y, z, w);
    if (v == 0.0)
      return zero_area();
    wmin = smallest(w);
    if (tolerance * v + wmin >= 0.0) {
      *Face = cur;
      normalise(w, v, Weights);
      return 0;
    }
    INT_ next = 0;
    state = Walk::Stuck;
    for (int k = 0; k < 3 && next == 0; ++k) {
      if (w[k] >= 0.0)
        continue;
      const INT_ f = nbr[3 * cur + k];
      if (usable(f) && marks[f] != *Search_Number)
        next = f;
      else
        state = usable(f) ? Walk::Stuck : Walk::Boundary;
    }
    if (next != 0) {
      cur = next;
      continue;
    }
    // Points near an edge between two slightly kinked faces can fall
    // between their projections; one more walk with a looser tolerance
    // (and a fresh search number, so every face is unvisited again) finds
    // the face they belong to.
    if (!raised && Tolerance_1 < 0.01) {
      raised = true;
      tolerance = 0.01;
      ++*Search_Number;
      continue;
    }
    break;
  }
  if (state == Walk::Boundary && Tolerance_2 * v + wmin >= 0.0) {
    *Face = cur;
    normalise(w, v, Weights);
    return 0;
  }
  if (Mode == 0) {
    *Face = start;
    return 1;
  }

  // An edge is at the boundary of the searched surface when no face of the
  // surface lies across it (an open edge, entry <= 0, or another surface).
  auto boundary_edge = [&](INT_ f, int k) { return !usable(nbr[3 * f + k]); };

  double best = Tolerance_2;
  INT_ candidate = 0;
  double cw[3] = {0.0, 0.0, 0.0}, cv = 1.0;
  double far_best = 0.0;
  INT_ far = 0;
  double fw[3] = {0.0, 0.0, 0.0}, fv = 1.0;
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f) {
    if (marks[f] == *Search_Number || (id != nullptr && id[f] != Surface_ID))
      continue;
    marks[f] = *Search_Number;
    v = tria_weights(tria, p, f, x, y, z, w);
    if (v == 0.0)
      return zero_area();
    wmin = smallest(w);
    if (Tolerance_1 * v + wmin >= 0.0) {
      *Face = f;
      normalise(w, v, Weights);
      return 0;
    }
    bool at_boundary = false;
    for (int k = 0; k < 3; ++k)
      if (w[k] == wmin && boundary_edge(f, k))
        at_boundary = true;
    bool taken = false;
    if (Tolerance_1 < Tolerance_2 && Tolerance_2 * v + wmin >= 0.0 && at_boundary && best * v + wmin >= 0.0) {
      candidate = f;
      best = std::fabs(wmin) / v;
      std::copy(w, w + 3, cw);
      cv = v;
      taken = true;
    }
    if (Mode == 2 && !taken && wmin < 0.0 && at_boundary) {
      const double d = std::fabs(wmin) / v;
      if (far == 0 || d <= far_best) {
        far = f;
        far_best = d;
        std::copy(w, w + 3, fw);
        fv = v;
      }
    }
  }
  if (candidate != 0) {
    *Face = candidate;
    normalise(cw, cv, Weights);
    return 0;
  }
  if (far != 0) {
    *Face = far;
    normalise(fw, fv, Weights);
    return -1;
  }
  *Face = start;
  return 1;
}
