// Boundary objects of a tria surface and their orientation.
//
// A boundary for volume meshing is a set of closed pieces: the external
// object (a far-field box or an outer wall) that encloses the region, and
// the bodies inside it. The region lies on the side the face normals point
// to, so the bodies' normals point out of them and the external object's
// normals point inward.
//
// The orientation of a piece is read at one of its extreme nodes: at the
// lowest node in x, say, the surface normal of a body must point towards -x
// (out of the body), that of the external object towards +x. The node
// normal there (ru3_bv_ls) is a safe witness even at a corner or a crease,
// where single faces may lean either way. The external object is the piece
// that reaches the bounding box of all faces on the side first used.
#include "ru3_surf.h"

#include <algorithm>

namespace
{

// The faces of each object in increasing order, as a compressed list:
// faces of object o are face[start[o]] .. face[start[o + 1] - 1].
struct ObjectFaces {
  INT_ *start, *face;

  ObjectFaces(INT_ ntria, INT_ nobj, const INT_ *obj, INT_ *start_array, INT_ *face_array)
      : start(start_array), face(face_array)
  {
    for (INT_ o = 0; o <= nobj + 1; ++o)
      start[o] = 0;
    for (INT_ i = 1; i <= ntria; ++i)
      if (obj[i] >= 1 && obj[i] <= nobj)
        ++start[obj[i] + 1];
    start[1] = 1;
    for (INT_ o = 1; o <= nobj; ++o)
      start[o + 1] += start[o];
    // Filling advances each start by its object's size; shifting back
    // restores them.
    for (INT_ i = 1; i <= ntria; ++i)
      if (obj[i] >= 1 && obj[i] <= nobj)
        face[start[obj[i]]++] = i;
    for (INT_ o = nobj + 1; o >= 2; --o)
      start[o] = start[o - 1];
    start[1] = 1;
  }
  INT_ begin(INT_ o) const { return start[o]; }
  INT_ end(INT_ o) const { return start[o + 1]; }
};

void report_open_external()
{
  (void)ug_error(200317, "boundary surface for external object is not fully connected");
  ug_error_message("*** boundary faces found without neighbor(s) ***");
  ug_error_message("*** there may be extra boundary faces unconnected ***");
  ug_error_message("*** or partially connected to surface ***");
  ug_error_message("*** there may be a hole in the boundary surface ***");
}

inline bool has_open_edge(const INT_ *nbr, INT_ f)
{
  return nbr[3 * f] < 1 || nbr[3 * f + 1] < 1 || nbr[3 * f + 2] < 1;
}

} // namespace

void ru3_iboibf(INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ *Number_of_Objects,
                const INT_ *Surf_Tria_Neighbors, INT_ *Work_List, INT_ *Surf_Object_ID)
{
  if (Surf_Object_ID == nullptr)
    return;
  const INT_ n = Number_of_Surf_Trias;
  INT_ *obj = Surf_Object_ID;
  INT_ *queue = Work_List;
  for (INT_ i = 1; i <= n; ++i)
    obj[i] = 0;
  INT_ nobj = 0;
  for (INT_ seed = 1; seed <= n; ++seed) {
    if (obj[seed] != 0)
      continue;
    obj[seed] = ++nobj;
    INT_ head = 1, tail = 1;
    queue[tail++] = seed;
    while (head < tail) {
      const INT_ f = queue[head++];
      for (int k = 0; k < 3; ++k) {
        const INT_ g = Surf_Tria_Neighbors[3 * f + k];
        if (g > 0 && obj[g] == 0) {
          obj[g] = nobj;
          queue[tail++] = g;
        }
      }
    }
  }
  *Number_of_Objects = nobj;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary Objects   : Objects           =%10i", nobj));
}

int ru3_ibor(INT_ Check, INT_ Marking, INT_ Message_Flag, INT_ External_Mode, INT_ Number_of_Surf_Trias,
             INT_ Number_of_Objects, const INT_ *Surf_Grid_BC_Flag, INT_ *Surf_Tria_Neighbors,
             INT_ *Surf_Object_ID, INT_ *Face_Mark, INT_ *Surf_Tria_Connectivity,
             INT_ *Surf_Reconnection_Flag, const double *Coordinates)
{
  if (Check == 0 || Surf_Object_ID == nullptr)
    return 0;
  const INT_ n = Number_of_Surf_Trias;
  const INT_ nobj = Number_of_Objects;
  const bool marking = Marking != 0 && Face_Mark != nullptr;
  const INT_ *bc = Surf_Grid_BC_Flag;
  const double *xyz = Coordinates;
  INT_ *conn = Surf_Tria_Connectivity;
  INT_ *nbr = Surf_Tria_Neighbors;
  INT_ *obj = Surf_Object_ID;

  // Bounding box of the faces (transparent source faces excepted). It starts
  // at the first node of a face that counts, so that a node no face uses
  // cannot widen it.
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool boxed = false;
  for (INT_ i = 1; i <= n; ++i) {
    if (bc != nullptr && bc[i] == TRANSP_SRC_RU3_GBC)
      continue;
    for (int k = 0; k < 3; ++k) {
      const double *p = xyz + 3 * conn[3 * i + k];
      for (int d = 0; d < 3; ++d) {
        if (!boxed || p[d] < lo[d])
          lo[d] = p[d];
        if (!boxed || p[d] > hi[d])
          hi[d] = p[d];
      }
      boxed = true;
    }
  }
  if (!boxed && n > 0)
    for (int d = 0; d < 3; ++d)
      lo[d] = hi[d] = xyz[3 + d];

  INT_ err = 0;
  ug_unique_ptr<INT_> start(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nobj) + 2));
  ug_unique_ptr<INT_> faces(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 1));
  if (err != 0)
    return ug_error(100312, "unable to allocate required memory");
  const ObjectFaces of(n, nobj, obj, start.get(), faces.get());
  auto transparent = [bc](INT_ f) { return bc != nullptr && ru3_gbc_is_transparent(bc[f]); };

  INT_ external = 0;
  for (INT_ o = 1; o <= nobj; ++o) {
    bool skip = false;
    if (bc != nullptr)
      for (INT_ q = of.begin(o); q < of.end(o) && !skip; ++q)
        skip = transparent(of.face[q]);
    if (skip)
      continue;
    if (n == 0)
      return ug_error(312, "unable to check boundary object face ordering");

    int axis = -1;
    bool low = true;
    double extreme = 0.0, normal[3] = {0.0, 0.0, 0.0};
    for (int d = 0; d < 3 && axis < 0; ++d)
      for (int side = 0; side < 2 && axis < 0; ++side) {
        const bool lo_side = side == 0;
        double best = lo_side ? hi[d] : lo[d];
        INT_ node = 0, face = 0;
        for (INT_ q = of.begin(o); q < of.end(o); ++q) {
          const INT_ f = of.face[q];
          for (int k = 0; k < 3; ++k) {
            const INT_ v = conn[3 * f + k];
            const double x = xyz[3 * v + d];
            if (lo_side ? x < best : x > best) {
              best = x;
              node = v;
              face = f;
            }
          }
        }
        if (node == 0)
          continue;
        double nv[3] = {0.0, 0.0, 0.0};
        INT_ start = face;
        const int status = ru3_bv_ls(&start, node, n, nbr, conn, nv, nullptr, xyz);
        // A node without a normal only rules out this side; running out of
        // memory ends the check, so that it never passes for an oriented
        // surface.
        if (status == 100333)
          return status;
        if (status != 0)
          continue;
        axis = d;
        low = lo_side;
        extreme = best;
        std::copy(nv, nv + 3, normal);
      }
    if (axis < 0)
      return ug_error(312, "unable to check boundary object face ordering");

    const bool is_external = External_Mode < 2 && extreme == (low ? lo[axis] : hi[axis]);
    if (is_external) {
      external = o;
      if (Message_Flag == 2)
        ug_message(ug_sprintf("Boundary Objects   : External Object   =%10i", o));
    }
    const double c = normal[axis];
    const bool wrong = is_external ? (low ? c < 0.0 : c > 0.0) : (low ? c > 0.0 : c < 0.0);
    if (wrong) {
      for (INT_ q = of.begin(o); q < of.end(o); ++q) {
        const INT_ f = of.face[q];
        std::swap(conn[3 * f + 1], conn[3 * f + 2]);
        std::swap(nbr[3 * f + 1], nbr[3 * f + 2]);
        if (Surf_Reconnection_Flag != nullptr) {
          const INT_ v = Surf_Reconnection_Flag[f];
          Surf_Reconnection_Flag[f] = (v & ~6) | ((v & 2) << 1) | ((v & 4) >> 1);
        }
      }
      if (Message_Flag == 2)
        ug_message(ug_sprintf("Boundary Objects   : Re-Ordered Object =%10i", o));
    }
  }

  if (External_Mode >= 2 || external != 0) {
    if (n == 0)
      return 0;
    for (INT_ i = 1; i <= n; ++i) {
      if (obj[i] == 1)
        obj[i] = external;
      else if (obj[i] == external)
        obj[i] = 1;
    }
    if (marking)
      for (INT_ i = 1; i <= n; ++i)
        Face_Mark[i] = 0;
    bool any = false;
    for (INT_ i = 1; i <= n; ++i) {
      if (obj[i] != 1 || !has_open_edge(nbr, i))
        continue;
      if (!marking)
        return ug_error(327, "boundary surface for external object is not fully connected");
      Face_Mark[i] = -1;
      any = true;
    }
    if (any) {
      report_open_external();
      return 200317;
    }
    return 0;
  }

  if (bc == nullptr)
    return ug_error(307, "unable to find an external boundary");
  // No ordinary object reaches the box: a transparent one that does is
  // reported for what it is.
  for (INT_ o = 1; o <= nobj; ++o) {
    bool all_transparent = true, touches = false;
    for (INT_ q = of.begin(o); q < of.end(o); ++q) {
      const INT_ f = of.face[q];
      all_transparent = all_transparent && transparent(f);
      for (int k = 0; k < 3; ++k) {
        const double *p = xyz + 3 * conn[3 * f + k];
        for (int d = 0; d < 3; ++d)
          touches = touches || p[d] == lo[d] || p[d] == hi[d];
      }
    }
    if (!all_transparent || !touches)
      continue;
    if (marking)
      for (INT_ i = 1; i <= n; ++i)
        Face_Mark[i] = 0;
    bool any = false;
    for (INT_ q = of.begin(o); q < of.end(o); ++q) {
      const INT_ f = of.face[q];
      if (!has_open_edge(nbr, f))
        continue;
      if (!marking)
        return ug_error(333, "unable to find an external boundary");
      Face_Mark[f] = -1;
      any = true;
    }
    if (any) {
      report_open_external();
      return 200317;
    }
    if (!marking)
      return ug_error(328, "external boundary object has transparent/embedded faces");
    for (INT_ i = 1; i <= n; ++i)
      Face_Mark[i] = obj[i] == o ? -1 : 0;
    return ug_error(200318, "external boundary object has transparent/embedded faces");
  }
  return ug_error(307, "unable to find an external boundary");
}
