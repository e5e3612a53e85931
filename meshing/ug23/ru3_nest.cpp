// Closed pieces of the boundary nested inside one another: a body with a
// void in its solid brings two, its outer wall and the wall of the void, and
// a body may sit inside that void. The domain is every region that lies
// inside the enclosing surface and outside the bodies' solid, so it takes
// turns with the depth of the nesting: the region just inside a body's wall
// is solid, the void within it is domain again, a body inside the void is
// solid once more. A piece faces into itself when it bounds a region of the
// domain from outside (the enclosing surface, the wall of a void) and out of
// itself when it bounds solid (a body's wall).
//
// Whether a piece lies inside another is read from the winding number of
// the other around a point of the first (the sum of the solid angles its
// faces subtend there, over 4 pi): 0 outside a closed surface, +-1 inside
// it, whichever way it faces. Pieces cross nowhere, so one point of a piece
// speaks for all of it; a point that lies on the other surface (pieces that
// touch there) gives about one half and the next face's centroid is asked.
#include "ru3_surf.h"

#include "ru3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace
{

struct NestPiece {
  std::vector<INT_> faces;
  bool transparent = false;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

// The winding number of the faces around p.
double nest_winding(const std::vector<INT_> &faces, const INT_ *conn, const double *x, const double *p)
{
  double sum = 0.0;
  for (const INT_ f : faces) {
    double a[3], b[3], c[3];
    for (int d = 0; d < 3; ++d) {
      a[d] = x[3 * conn[3 * f] + d] - p[d];
      b[d] = x[3 * conn[3 * f + 1] + d] - p[d];
      c[d] = x[3 * conn[3 * f + 2] + d] - p[d];
    }
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]),
                 lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]),
                 lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0]);
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2], ac = a[0] * c[0] + a[1] * c[1] + a[2] * c[2],
                 bc = b[0] * c[0] + b[1] * c[1] + b[2] * c[2];
    sum += 2.0 * std::atan2(det, la * lb * lc + ab * lc + ac * lb + bc * la);
  }
  return sum / (4.0 * M_PI);
}

// Does closed piece a hold piece b? Up to eight face centroids of b are
// asked; none clearly inside or outside (b touches a there): no.
bool nest_holds(const NestPiece &a, const NestPiece &b, const INT_ *conn, const double *x)
{
  for (int d = 0; d < 3; ++d)
    if (b.lo[d] < a.lo[d] || b.hi[d] > a.hi[d])
      return false;
  const std::size_t tries = std::min<std::size_t>(b.faces.size(), 8);
  for (std::size_t k = 0; k < tries; ++k) {
    const INT_ f = b.faces[k * (b.faces.size() / tries)];
    double p[3];
    for (int d = 0; d < 3; ++d)
      p[d] = (x[3 * conn[3 * f] + d] + x[3 * conn[3 * f + 1] + d] + x[3 * conn[3 * f + 2] + d]) / 3.0;
    const double w = std::fabs(nest_winding(a.faces, conn, x, p));
    if (w < 0.25)
      return false;
    if (w > 0.75)
      return true;
  }
  return false;
}

} // namespace

int ru3_ibo_depth(INT_ Enclosing_Object, INT_ Number_of_Surf_Trias, INT_ Number_of_Objects,
                  const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Object_ID,
                  const INT_ *Surf_Tria_Connectivity, INT_ *Object_Depth, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias, nobj = Number_of_Objects;
  const INT_ *conn = Surf_Tria_Connectivity;
  const double *x = Coordinates;
  std::fill(Object_Depth, Object_Depth + nobj + 1, 0);
  std::vector<NestPiece> piece;
  try {
    piece.resize(static_cast<std::size_t>(nobj) + 1);
    for (INT_ f = 1; f <= n; ++f) {
      const INT_ o = Surf_Object_ID[f];
      if (o < 1 || o > nobj)
        continue;
      NestPiece &p = piece[static_cast<std::size_t>(o)];
      p.transparent =
          p.transparent || (Surf_Grid_BC_Flag != nullptr && ru3_gbc_is_transparent(Surf_Grid_BC_Flag[f]));
      for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d) {
          const double v = x[3 * conn[3 * f + k] + d];
          p.lo[d] = p.faces.empty() && k == 0 ? v : std::min(p.lo[d], v);
          p.hi[d] = p.faces.empty() && k == 0 ? v : std::max(p.hi[d], v);
        }
      p.faces.push_back(f);
    }
  } catch (const std::bad_alloc &) {
    return ug_error(100365, "unable to allocate required memory");
  }
  for (INT_ b = 1; b <= nobj; ++b) {
    const NestPiece &inner = piece[static_cast<std::size_t>(b)];
    if (b == Enclosing_Object || inner.transparent || inner.faces.empty())
      continue;
    for (INT_ a = 1; a <= nobj; ++a) {
      const NestPiece &outer = piece[static_cast<std::size_t>(a)];
      if (a == b || a == Enclosing_Object || outer.transparent || outer.faces.empty())
        continue;
      if (nest_holds(outer, inner, conn, x))
        ++Object_Depth[b];
    }
  }
  return 0;
}

namespace
{

// The volume each piece encloses (Object_Volume, positive with its normals
// into it) and the enclosing piece: the closed piece without transparent
// faces that encloses the most (0: none; -1: out of memory).
INT_ nest_enclosing(INT_ Number_of_Surf_Trias, INT_ Number_of_Objects, const INT_ *Surf_Grid_BC_Flag,
                    const INT_ *Surf_Object_ID, const INT_ *Surf_Tria_Connectivity, double *Object_Volume,
                    const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias, nobj = Number_of_Objects;
  const INT_ *conn = Surf_Tria_Connectivity;
  const double *x = Coordinates;
  std::vector<INT_> anchor;
  std::vector<char> transparent;
  try {
    anchor.assign(static_cast<std::size_t>(nobj) + 1, 0);
    transparent.assign(static_cast<std::size_t>(nobj) + 1, 0);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  std::fill(Object_Volume, Object_Volume + nobj + 1, 0.0);
  for (INT_ f = 1; f <= n; ++f) {
    const INT_ o = Surf_Object_ID[f];
    if (o < 1 || o > nobj)
      continue;
    const auto k = static_cast<std::size_t>(o);
    if (Surf_Grid_BC_Flag != nullptr && ru3_gbc_is_transparent(Surf_Grid_BC_Flag[f]))
      transparent[k] = 1;
    // Measured from the piece's first node: the products keep the size of
    // the piece, not its distance from the origin.
    if (anchor[k] == 0)
      anchor[k] = conn[3 * f];
    const double *q = x + 3 * anchor[k];
    double u[3], v[3], w[3];
    for (int d = 0; d < 3; ++d) {
      u[d] = x[3 * conn[3 * f] + d] - q[d];
      v[d] = x[3 * conn[3 * f + 1] + d] - q[d];
      w[d] = x[3 * conn[3 * f + 2] + d] - q[d];
    }
    Object_Volume[k] -= (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                         u[2] * (v[0] * w[1] - v[1] * w[0])) /
                        6.0;
  }
  INT_ enclosing = 0;
  double largest = -1.0;
  for (INT_ o = 1; o <= nobj; ++o)
    if (anchor[static_cast<std::size_t>(o)] != 0 && transparent[static_cast<std::size_t>(o)] == 0 &&
        std::fabs(Object_Volume[o]) > largest) {
      largest = std::fabs(Object_Volume[o]);
      enclosing = o;
    }
  return enclosing;
}

} // namespace

int ru3_ibor_nested(INT_ Number_of_Surf_Trias, INT_ Number_of_Objects, const INT_ *Surf_Grid_BC_Flag,
                    const INT_ *Surf_Object_ID, INT_ *Surf_Tria_Neighbors, INT_ *Surf_Tria_Connectivity,
                    INT_ *Surf_Reconnection_Flag, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias, nobj = Number_of_Objects;
  INT_ *conn = Surf_Tria_Connectivity;
  std::vector<INT_> depth;
  std::vector<double> volume;
  try {
    depth.assign(static_cast<std::size_t>(nobj) + 1, 0);
    volume.assign(static_cast<std::size_t>(nobj) + 1, 0.0);
  } catch (const std::bad_alloc &) {
    return ug_error(100365, "unable to allocate required memory");
  }
  const INT_ enclosing =
      nest_enclosing(n, nobj, Surf_Grid_BC_Flag, Surf_Object_ID, conn, volume.data(), Coordinates);
  if (enclosing < 0)
    return ug_error(100365, "unable to allocate required memory");
  if (enclosing == 0)
    return 0;
  if (const int status = ru3_ibo_depth(enclosing, n, nobj, Surf_Grid_BC_Flag, Surf_Object_ID, conn,
                                       depth.data(), Coordinates);
      status != 0)
    return status;
  for (INT_ f = 1; f <= n; ++f) {
    const INT_ o = Surf_Object_ID[f];
    if (o < 1 || o > nobj || depth[static_cast<std::size_t>(o)] == 0)
      continue;
    if ((volume[static_cast<std::size_t>(o)] > 0.0) == (depth[static_cast<std::size_t>(o)] % 2 == 1))
      continue;
    std::swap(conn[3 * f + 1], conn[3 * f + 2]);
    std::swap(Surf_Tria_Neighbors[3 * f + 1], Surf_Tria_Neighbors[3 * f + 2]);
    if (Surf_Reconnection_Flag != nullptr) {
      const INT_ r = Surf_Reconnection_Flag[f];
      Surf_Reconnection_Flag[f] = (r & ~6) | ((r & 2) << 1) | ((r & 4) >> 1);
    }
  }
  return 0;
}

int ru3_ibo_nest(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                 const INT_ *Surf_Tria_Connectivity, INT_ *Number_of_Objects, INT_ **Surf_Object_ID,
                 INT_ **Object_Depth, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias;
  const INT_ *conn = Surf_Tria_Connectivity;
  *Number_of_Objects = 0;
  *Surf_Object_ID = *Object_Depth = nullptr;
  // Pieces: the faces joined through their nodes.
  std::vector<INT_> root, label;
  std::vector<double> volume;
  try {
    root.resize(static_cast<std::size_t>(Number_of_Nodes) + 1);
    label.assign(static_cast<std::size_t>(Number_of_Nodes) + 1, 0);
  } catch (const std::bad_alloc &) {
    return ug_error(100365, "unable to allocate required memory");
  }
  for (INT_ v = 0; v <= Number_of_Nodes; ++v)
    root[static_cast<std::size_t>(v)] = v;
  const auto find = [&](INT_ v) {
    while (root[static_cast<std::size_t>(v)] != v) {
      root[static_cast<std::size_t>(v)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(v)])];
      v = root[static_cast<std::size_t>(v)];
    }
    return v;
  };
  for (INT_ f = 1; f <= n; ++f)
    for (int k = 1; k < 3; ++k) {
      const INT_ a = find(conn[3 * f]), b = find(conn[3 * f + k]);
      if (a != b)
        root[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  INT_ error = 0;
  *Surf_Object_ID = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{n} + 1));
  if (error != 0)
    return ug_error(100365, "unable to allocate required memory");
  INT_ nobj = 0, *obj = *Surf_Object_ID;
  obj[0] = 0;
  for (INT_ f = 1; f <= n; ++f) {
    INT_ &l = label[static_cast<std::size_t>(find(conn[3 * f]))];
    if (l == 0)
      l = ++nobj;
    obj[f] = l;
  }
  *Object_Depth = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nobj} + 1));
  try {
    volume.assign(static_cast<std::size_t>(nobj) + 1, 0.0);
  } catch (const std::bad_alloc &) {
    error = 1;
  }
  if (error != 0)
    return ug_error(100365, "unable to allocate required memory");
  *Number_of_Objects = nobj;
  const INT_ enclosing = nest_enclosing(n, nobj, Surf_Grid_BC_Flag, obj, conn, volume.data(), Coordinates);
  if (enclosing < 0)
    return ug_error(100365, "unable to allocate required memory");
  return ru3_ibo_depth(enclosing, n, nobj, Surf_Grid_BC_Flag, obj, conn, *Object_Depth, Coordinates);
}
