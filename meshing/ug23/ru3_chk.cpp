// Checks of tetrahedron connectivity and of tria surface grids, and the full
// check that turns a tria surface into one fit for volume meshing.
#include "ru3_surf.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Faces of a tetrahedron (0-based): face k lies opposite node k, listed so
// that its normal points out of a positive element.
constexpr int kTetFace[4][3] = {{1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 0}};

// Edge k of a tria runs from its node kFrom[k] to its node kTo[k].
constexpr int kFrom[3] = {1, 2, 0};
// Edge k leaves out node k: edge 0 runs from node 1 to node 2. Neighbour slot k of a face refers
// to this edge, which is what ru3_chkb relies on.
constexpr int kTo[3] = {2, 0, 1};

inline double sq(double c)
{
  return c * std::fabs(c);
}
inline double degrees_to_radians(double a)
{
  return a * (M_PI / 4.0) / 45.0;
}

// Open edges are allowed on faces of embedded surfaces.
inline bool may_be_open(const INT_ *bc, INT_ f)
{
  if (bc == nullptr)
    return false;
  // The sign matters for 3 and 4, which count only when positive, while 5, 6, 105 and 106 count
  // with either sign. Without codes no face may be open.
  const INT_ c = bc[f], a = std::abs(c);
  return c == 3 || c == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// Faces that a boundary layer cuts through.
inline bool bl_intersecting(INT_ c)
{
  // The same three codes are tested in ru3_bv3; the two tests have to agree on which faces are
  // cut. Note that -2 counts but -4 does not.
  return c == -2 || c == 2 || c == 4;
}

} // namespace

// Checks each link between tetrahedra from both sides: the neighbour must point back, and both
// must list the shared face in opposite senses. The first fault ends the check with its error
// number. Volumes are looked at only once all links have passed.
int ru3_chk(INT_ Require_Neighbors, INT_ Check_Volume, INT_ Message_Flag, INT_ Number_of_Vol_Tets,
            INT_ Number_of_Nodes, const INT_ *Vol_Tet_Neighbors, double Tolerance,
            const INT_ *Vol_Tet_Connectivity, const double *Coordinates)
{
  const INT_ n = Number_of_Vol_Tets;
  const INT_ *tet = Vol_Tet_Connectivity;
  const INT_ *nbr = Vol_Tet_Neighbors;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking           : Nodes, Elements   =%10i%10i", Number_of_Nodes, n));
  for (INT_ i = 1; i <= n; ++i)
    for (int k = 0; k < 4; ++k) {
      const INT_ f = nbr[4 * i + k];
      if (f == 0) {
        // A zero neighbour is an error only if the caller asks for complete neighbours. Negative
        // entries are passed over further down whatever that flag says.
        if (Require_Neighbors != 0)
          return ug_error(315, "element connectivity not valid");
        continue;
      }
      if (f < 0)
        continue;
      int m = -1;
      // The bound comes before the lookup, since an f above n would read past the table. Such an f
      // leaves m at -1 and ends in error 303, like a neighbour that does not point back.
      if (f <= n)
        for (int q = 0; q < 4 && m < 0; ++q)
          if (nbr[4 * f + q] == i)
            m = q;
      if (m < 0)
        return ug_error(303, "element connectivity not valid");
      const INT_ g = tet[4 * i + kTetFace[k][0]], h = tet[4 * i + kTetFace[k][1]],
                 l = tet[4 * i + kTetFace[k][2]];
      const INT_ *tf = tet + 4 * f;
      // A neighbour without node g would fail the comparison below as well; testing it first gives
      // the case its own number, 301, apart from a face that is present but turned the wrong way.
      if (tf[0] != g && tf[1] != g && tf[2] != g && tf[3] != g)
        return ug_error(301, "element connectivity not valid");
      // The shared face, seen from f, must run g, l, h.
      const INT_ F[3] = {tf[kTetFace[m][0]], tf[kTetFace[m][1]], tf[kTetFace[m][2]]};
      bool matches = false;
      // The neighbour may start the face at a different node, so all three rotations are tried. A
      // tetrahedron 1, 2, 3, 4 lists its face 3 as 3, 2, 1; the neighbour must then show 3, 1, 2
      // or a rotation of it. A neighbour that also shows 3, 2, 1 is inverted relative to this one
      // and gives 302.
      for (int r = 0; r < 3 && !matches; ++r)
        matches = F[r] == g && F[(r + 1) % 3] == l && F[(r + 2) % 3] == h;
      if (!matches)
        return ug_error(302, "element connectivity not valid");
    }
  if (Check_Volume == 0) {
    if (Message_Flag == 2)
      ug_message("Checking           : Connectivity OK");
    return 0;
  }
  const int status = ru3_chkvol(Message_Flag, n, tet, Coordinates, Tolerance);
  if (status == 0 && Message_Flag == 2)
    ug_message("Checking           : Connectivity OK");
  return status;
}

// Two passes: the first tests every link that is present, the second, run only with Open_Edge_Flag
// set, looks for missing ones. A bad link ends the check at once even when marking, while the open
// faces are all marked before the error is returned. Marking also selects the error numbers,
// 200301 and 200308 in place of 304 and 305.
int ru3_chkb(INT_ Open_Edge_Flag, INT_ Marking, INT_ Message_Flag, INT_ Number_of_Surf_Trias,
             const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors,
             const INT_ *Surf_Tria_Connectivity, INT_ *Face_Mark)
{
  const INT_ n = Number_of_Surf_Trias;
  const INT_ *nbr = Surf_Tria_Neighbors;
  const INT_ *conn = Surf_Tria_Connectivity;
  // Asking for marks without an array to hold them falls back to the unmarked check and its error
  // numbers.
  const bool marking = Marking != 0 && Face_Mark != nullptr;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking           : B-Faces           =%10i", n));
  if (marking)
    for (INT_ i = 1; i <= n; ++i)
      Face_Mark[i] = 0;

  for (INT_ i = 1; i <= n; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ f = nbr[3 * i + k];
      // Open edges are left to the second pass; a negative entry is accepted here and does not
      // count as open there.
      if (f <= 0)
        continue;
      bool sound = false;
      // In a consistently turned surface both faces run along the shared edge in opposite
      // directions: if edge k of face i goes from node 7 to node 9, the matching edge of f must go
      // from 9 to 7. The bound on f keeps both table lookups within range.
      if (f <= n)
        for (int s = 0; s < 3 && !sound; ++s)
          sound = nbr[3 * f + s] == i && conn[3 * f + kFrom[s]] == conn[3 * i + kTo[k]] &&
                  conn[3 * f + kTo[s]] == conn[3 * i + kFrom[k]];
      if (sound)
        continue;
      if (!marking)
        return ug_error(304, "boundary face connectivity is wrong");
      Face_Mark[i] = -1;
      // An f above n has no entry in Face_Mark, so then only face i is marked.
      if (f <= n)
        Face_Mark[f] = -1;
      return ug_error(200301, "boundary face connectivity is wrong");
    }

  if (Open_Edge_Flag != 0) {
    bool any = false;
    for (INT_ i = 1; i <= n; ++i) {
      if ((nbr[3 * i] != 0 && nbr[3 * i + 1] != 0 && nbr[3 * i + 2] != 0) ||
          may_be_open(Surf_Grid_BC_Flag, i))
        continue;
      if (!marking)
        return ug_error(305, "boundary faces found without neighbor(s)");
      Face_Mark[i] = -1;
      any = true;
    }
    if (any) {
      (void)ug_error(200308, "boundary faces found without neighbor(s)");
      ug_error_message("*** there may be extra boundary faces unconnected ***");
      ug_error_message("*** or partially connected to surface ***");
      ug_error_message("*** there may be a hole in the boundary surface ***");
      return 200308;
    }
  }
  if (Message_Flag == 2)
    ug_message("Checking           : Connectivity OK");
  return 0;
}

// Passes when there are no codes or no faces, and in that case leaves Face_Mark as it was.
// Otherwise a marking run clears entries 1 to n and sets -1 for each bad face, while an unmarked
// run stops at the first one with error 343.
int ru3_chkbc0(INT_ Marking, INT_ Number_of_Faces, const INT_ *Surf_Grid_BC_Flag, INT_ *Face_Mark)
{
  if (Surf_Grid_BC_Flag == nullptr || Number_of_Faces < 1)
    return 0;
  const bool marking = Marking != 0 && Face_Mark != nullptr;
  // A face still waiting for its code does not pass.
  auto valid = [](INT_ c) { return c != UNSET_RU3_GBC && ru3_gbc_is_valid(c); };
  if (marking)
    for (INT_ i = 1; i <= Number_of_Faces; ++i)
      Face_Mark[i] = 0;
  bool any = false;
  for (INT_ i = 1; i <= Number_of_Faces; ++i) {
    if (valid(Surf_Grid_BC_Flag[i]))
      continue;
    if (!marking)
      return ug_error(343, "surface grid BC flags are not all set to valid values");
    Face_Mark[i] = -1;
    any = true;
  }
  if (any)
    return ug_error(200307, "surface grid BC flags are not all set to valid values");
  return 0;
}

// Looks for faces with repeated or out-of-range nodes, then for nodes that no face uses. Node_Work
// needs entries up to Number_of_Nodes. Marking 1 and 2 both mark faces, but 2 leaves out the
// search for unused nodes, so a caller that accepts loose nodes passes 2.
int ru3_chkbn(INT_ Marking, INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
              const INT_ *Surf_Tria_Connectivity, INT_ *Node_Work, INT_ *Face_Mark, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias, nn = Number_of_Nodes;
  const INT_ *conn = Surf_Tria_Connectivity;
  INT_ *work = Node_Work;
  const bool marking = (Marking == 1 || Marking == 2) && Face_Mark != nullptr;
  auto in_range = [nn](INT_ v) { return v >= 1 && v <= nn; };
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking B-Nodes   : Nodes             =%10i", nn));
  if (marking)
    for (INT_ i = 1; i <= n; ++i)
      Face_Mark[i] = 0;
  // Each node starts as unused and is set to 0 by the first face that names it; whatever is still
  // 1 after the face loop is a loose node.
  for (INT_ v = 1; v <= nn; ++v)
    work[v] = 1;

  enum { none, range, repeat } kind = none;
  INT_ first = 0; // the first face with a fault
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ *t = conn + 3 * i;
    auto fault = none;
    for (int k = 0; k < 3; ++k) {
      // The range test protects the write into the work array, because the node numbers have not
      // been checked before this point.
      if (in_range(t[k]))
        work[t[k]] = 0;
      else
        fault = range;
    }
    // Comes after the range test so that a repeat takes precedence: a face 0, 0, 5 is reported for
    // its duplicate nodes rather than for the node out of range.
    if (t[0] == t[1] || t[0] == t[2] || t[1] == t[2])
      fault = repeat;
    if (fault == none)
      continue;
    kind = fault;
    if (first == 0)
      first = i;
    if (!marking)
      break;
    Face_Mark[i] = -1;
  }

  if (kind == repeat) {
    if (!marking) {
      // The face and its repeated node.
      const INT_ *t = conn + 3 * first;
      // If node 0 takes part in the repeat it is the one; otherwise only nodes 1 and 2 can be
      // equal. A face 4, 9, 9 gives 9.
      const INT_ v = t[0] == t[1] || t[0] == t[2] ? t[0] : t[1];
      std::string text =
          ug_sprintf("boundary surface face found that contains duplicate nodes: face %i, node %i",
                     static_cast<int>(first), static_cast<int>(v));
      // The repeated node may itself be out of range, in which case its coordinates must not be
      // read and the message goes without them.
      if (Coordinates && in_range(v))
        text += ug_sprintf(" at (%g, %g, %g)", Coordinates[3 * v], Coordinates[3 * v + 1],
                           Coordinates[3 * v + 2]);
      return ug_error(326, text.c_str());
    }
    // Every face at a repeated node is marked: the faulty faces' neighbours
    // are where the surface has to be mended.
    for (INT_ v = 1; v <= nn; ++v)
      work[v] = 0;
    // The work array changes its meaning here: 1 now stands for a node repeated within some face.
    // A face marked for its range alone gives v = 0, which is out of range and adds nothing.
    for (INT_ i = 1; i <= n; ++i) {
      const INT_ *t = conn + 3 * i;
      if (Face_Mark[i] != -1)
        continue;
      const INT_ v = t[0] == t[1] ? t[0] : t[0] == t[2] ? t[0] : t[1] == t[2] ? t[1] : 0;
      if (in_range(v))
        work[v] = 1;
    }
    // Runs only after all repeated nodes are known, since a face early in the list may touch a
    // node that is repeated in a later one.
    for (INT_ i = 1; i <= n; ++i)
      for (int k = 0; k < 3; ++k)
        if (in_range(conn[3 * i + k]) && work[conn[3 * i + k]] == 1)
          Face_Mark[i] = -1;
    return ug_error(200319, "boundary surface face found that contains duplicate nodes");
  }
  if (kind == range)
    return marking ? ug_error(200314, "boundary face found with a node that is not specified")
                   : ug_error(331, "boundary face found with a node that is not specified");

  if (Message_Flag == 2)
    ug_message("Checking B-Nodes   : All faces reference included nodes");
  if (Marking != 2) {
    bool unused = false;
    for (INT_ v = 1; v <= nn && !unused; ++v)
      unused = work[v] == 1;
    if (unused) {
      if (!marking)
        return ug_error(318, "found nodes that are not included in boundary surface connectivity");
      // The marks give way to the numbers of the unused nodes.
      const INT_ room = std::min(nn, n);
      INT_ m = 0;
      for (INT_ v = 1; v <= nn && m < room; ++v)
        if (work[v] == 1)
          Face_Mark[++m] = v;
      return ug_error(200312, "found nodes that are not included in boundary surface connectivity");
    }
    if (Message_Flag == 2)
      ug_message("Checking B-Nodes   : All nodes on boundary");
  }
  return 0;
}

// Compares signed squared cosines, so one cosine per limit is enough for all faces. An unmarked
// run answers the first bad face with a bare -1 and no error report; a marking run goes through
// all faces, reports and returns 200302. With limits of 180 and 0 nothing is checked and Face_Mark
// is not touched.
int ru3_chkbq(INT_ Marking, INT_ Message_Flag, INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Connectivity,
              INT_ *Face_Mark, const double *Coordinates, double Max_Angle, double Min_Angle)
{
  if (Max_Angle == 180.0 && Min_Angle == 0.0)
    return 0;
  const INT_ n = Number_of_Surf_Trias;
  const bool marking = Marking != 0 && Face_Mark != nullptr;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking B-Quality : B-Faces           =%10i", n));
  // Larger angles have smaller weights. A maximum of 120 gives a limit of -0.25; a corner of 150
  // degrees has weight -0.75, lies below it and is at fault.
  const double c_large = sq(std::cos(degrees_to_radians(Max_Angle)));
  // A minimum of 30 degrees gives 0.75, and a corner of 20 degrees, about 0.88, lies above it.
  // Zero or a negative minimum gives the limit 1, the weight of a zero angle; the cosine of a
  // negative angle would otherwise act like that of a positive one.
  const double c_small = Min_Angle > 0.0 ? sq(std::cos(degrees_to_radians(Min_Angle))) : 1.0;
  if (marking)
    for (INT_ i = 1; i <= n; ++i)
      Face_Mark[i] = 0;
  bool large = false, small = false;
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ *t = Surf_Tria_Connectivity + 3 * i;
    double w1, w2, w3;
    ru3_tria_face_ang_w(t[0], t[1], t[2], &w1, &w2, &w3, Coordinates);
    bool fault = false;
    // A face that breaks both limits counts as too large only, so the message about small angles
    // needs a face that fails on that side alone.
    if (std::min({w1, w2, w3}) < c_large)
      fault = large = true;
    else if (std::max({w1, w2, w3}) > c_small)
      fault = small = true;
    if (!fault)
      continue;
    if (!marking)
      return -1;
    Face_Mark[i] = -1;
  }
  if (large) {
    (void)ug_error(200302, "face angle is too large for at least one boundary face");
    ug_error_message("*** to disable this check use option angqbf=180 ***");
  }
  if (small) {
    (void)ug_error(200302, "face angle is too small for at least one boundary face");
    ug_error_message("*** this could be intentional with high-aspect-ratio boundary faces ***");
    ug_error_message("*** to disable this check use option angqbfmin=0 ***");
  }
  if (large || small)
    return 200302;
  if (Message_Flag == 2)
    ug_message("Checking B-Quality : B-Quality OK");
  return 0;
}

// Returns 0 if the normals of all chosen faces lie within Angle of the first one's, else -1.
// Comparing with the first face rather than with neighbours means that a slow bend adds up and is
// caught. A surface without faces passes.
int ru3_chkplane(INT_ Surface_ID, INT_ Number_of_Surf_Trias, const INT_ *Surf_ID_Flag,
                 const INT_ *Surf_Tria_Connectivity, const double *Coordinates, double Angle)
{
  const INT_ n = Number_of_Surf_Trias;
  const INT_ *conn = Surf_Tria_Connectivity;
  auto taken = [&](INT_ i) { return Surf_ID_Flag == nullptr || Surf_ID_Flag[i] == Surface_ID; };
  // The reference is the first face of the surface (face 1 without IDs).
  INT_ first = 1;
  while (first <= n && !taken(first))
    ++first;
  if (first > n)
    return 0;
  double x1, y1, z1, l1;
  ru3_face_area(conn[3 * first], conn[3 * first + 1], conn[3 * first + 2], &x1, &y1, &z1, &l1, Coordinates);
  const double limit = sq(std::cos(degrees_to_radians(Angle)));
  for (INT_ i = first + 1; i <= n; ++i) {
    if (!taken(i))
      continue;
    double x, y, z, l;
    ru3_face_area(conn[3 * i], conn[3 * i + 1], conn[3 * i + 2], &x, &y, &z, &l, Coordinates);
    // Both lengths are squared, so the test needs no root or division. With Angle 60 the limit is
    // 0.25; normals of length 2 and 3 at right angles give 0 - 0.25 * 36 = -9 and fail, while at
    // 45 degrees they give 18 - 9 = 9 and pass. The signed square makes opposite normals fail too.
    if (sq(x * x1 + y * y1 + z * z1) - limit * l * l1 < 0.0)
      return -1;
  }
  return 0;
}

// Builds neighbours and object numbers for a tria surface in a fixed order: input checks, faces
// per node, neighbours, neighbour check, objects, orientation, and last the split at intersecting
// faces. Each step uses the results of those before it and is skipped once status is not zero. The
// two returned arrays are not freed here, so the caller holds them after an error too.
int ru3_chkbsurf2(INT_ Message_Flag, INT_ Check_Flag, INT_ Open_Edge_Flag, INT_ Multiple_Connections,
                  INT_ Reordering, INT_ Number_of_Surf_Trias, INT_ *Number_of_Objects, INT_ Number_of_Nodes,
                  INT_ *Surf_Grid_BC_Flag, INT_ **Surf_Tria_Neighbors, INT_ **Surf_Object_ID,
                  INT_ *Surf_Tria_Connectivity, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias, nn = Number_of_Nodes;
  INT_ *bc = Surf_Grid_BC_Flag;
  INT_ *conn = Surf_Tria_Connectivity;
  *Number_of_Objects = 0;

  INT_ err = 0;
  const std::size_t faces = static_cast<std::size_t>(n) + 1;
  *Surf_Tria_Neighbors = ug_alloc_array<INT_>(&err, 3 * faces);
  *Surf_Object_ID = ug_alloc_array<INT_>(&err, faces);
  ug_unique_ptr<INT_> work_list(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> work_flag(ug_alloc_array<INT_>(&err, faces));
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nn) + 2));
  if (err != 0)
    return ug_error(102017, "unable to allocate required memory");
  INT_ *nbr = *Surf_Tria_Neighbors;
  INT_ *obj = *Surf_Object_ID;
  // Zero means no neighbour and no object, so a return after a failed check leaves defined values
  // in both arrays.
  for (std::size_t i = 0; i < 3 * faces; ++i)
    nbr[i] = 0;
  for (std::size_t i = 0; i < faces; ++i)
    obj[i] = 0;

  int status = 0;
  if (Check_Flag != 0 && bc != nullptr)
    status = ru3_chkbc0(0, n, bc, nullptr);
  // The index array is lent as node scratch here, which works only because ru3_ibfin is handed it
  // afterwards.
  if (status == 0 && Check_Flag != 0)
    status = ru3_chkbn(0, Message_Flag, n, nn, conn, index.get(), nullptr, Coordinates);
  if (status == 0 && Check_Flag == 0) {
    // The node lists below index by node number: a number out of range is
    // reported even when the full node check is off.
    for (INT_ i = 3; i <= 3 * n + 2 && status == 0; ++i)
      if (conn[i] < 1 || conn[i] > nn)
        status = ug_error(331, "boundary face found with a node that is not specified");
  }

  INT_ capacity = 0, length = 0;
  INT_ *raw_list = nullptr;
  if (status == 0)
    status = ru3_ibfin(n, &capacity, nn, &length, conn, &raw_list, index.get());
  // Takes ownership whatever the status, so a list left by a failed ru3_ibfin is released as well.
  ug_unique_ptr<INT_> list(raw_list);
  if (status == 0) {
    ru3_ibfibf0(1, n, bc, list.get(), conn, index.get(), work_list.get(), work_flag.get(), nbr);
    status = ru3_ibfibf(0, Message_Flag, Multiple_Connections, Reordering, n, bc, list.get(), conn, nullptr,
                        nullptr, index.get(), work_list.get(), work_flag.get(), nbr, nullptr, Coordinates);
  }
  if (status == 0 && Check_Flag != 0)
    status = ru3_chkb(Open_Edge_Flag, 0, Message_Flag, n, bc, nbr, conn, nullptr);
  // The orientation step needs the object number of each face and the number of objects, so the
  // numbering has to come first.
  if (status == 0) {
    ru3_iboibf(Message_Flag, n, Number_of_Objects, nbr, work_list.get(), obj);
    status = ru3_ibor(Open_Edge_Flag, 0, Message_Flag, 0, n, *Number_of_Objects, bc, nbr, obj, nullptr, conn,
                      nullptr, Coordinates);
  }
  // The object step turns every inner piece out of itself, the wall of a
  // void in a body's solid too: such a wall faces into its void again, out
  // of the solid, as the faces of a body's outer wall do.
  if (status == 0 && Open_Edge_Flag != 0)
    status = ru3_ibor_nested(n, *Number_of_Objects, bc, obj, nbr, conn, nullptr, Coordinates);

  if (status == 0 && bc != nullptr) {
    // Surfaces that a boundary layer cuts through become objects of their
    // own; their links to other surfaces stay in the returned neighbours.
    bool cut = false;
    for (INT_ i = 1; i <= n; ++i) {
      if (!bl_intersecting(bc[i]))
        continue;
      for (int k = 0; k < 3; ++k) {
        const INT_ e = nbr[3 * i + k];
        // Links between two intersecting faces stay whole, as do links to faces with code 0. A
        // value of zero or less is an open edge or a link already cut.
        if (e <= 0 || bl_intersecting(bc[e]) || bc[e] == 0)
          continue;
        nbr[3 * i + k] = -e;
        for (int s = 0; s < 3; ++s)
          if (nbr[3 * e + s] == i) {
            // The link is negated from both sides: if face 4 is intersecting and face 9 is not, 4
            // gets -9 and 9 gets -4. Stopping at the first match is enough even for two faces
            // sharing two edges, since that slot then holds -4 and the next round finds the other
            // one.
            nbr[3 * e + s] = -i;
            break;
          }
        cut = true;
      }
    }
    if (cut) {
      *Number_of_Objects = 0;
      // Numbers the objects again with the cut links in place. This comes after the orientation
      // steps, which saw the surfaces still joined.
      ru3_iboibf(Message_Flag, n, Number_of_Objects, nbr, work_list.get(), obj);
      // Removes the signs again, so that the caller gets neighbours across the cuts as well.
      for (INT_ i = 3; i <= 3 * n + 2; ++i)
        nbr[i] = std::abs(nbr[i]);
    }
  }
  return status;
}

// The limits that reports of boundary-surface quality read.
int ru3_qchkb_initialize_param(UG_Param_Struct *Param)
{
  // One row per parameter. The default and the limits are held as double for both kinds; `real`
  // decides whether they are registered that way or cast to INT_ first.
  struct Entry {
    const char *name, *short_desc, *long_desc;
    bool real;
    double def, min, max;
  };
  static const Entry kEntries[] = {
      {"mqchkb", "Boundary surface quality measure information output flag.",
       "If mqchkb = 0, then do not generate boundary surface quality measure information. ; If mqchkb = 1, "
       "then generate boundary surface  quality measure information.    ",
       false, 1, 0, 1},
      {"m_arearchk", "Output area ratio check flag.",
       "If m_arearchk = 0, then do not check area ratio between faces. ; If m_arearchk = 1, then check area "
       "ratio between faces.    ",
       false, 0, 0, 1},
      {"ang_qbmax", "Output face angle check maximum angle limit.",
       "Typical maximum angle for a good quality boundary surface.    ", true, 120, 60, 180},
      {"ang_qbmax2", "Output face angle check usable maximum angle limit.",
       "Typical maximum angle for a usable boundary surface mesh.    ", true, 170, 60, 180},
      {"ang_qbmin", "Output face angle check minimum angle limit.",
       "Typical minimum angle for a good quality boundary surface.    ", true, 10, 0, 60},
      {"qarear_qmin", "Output quality function Q check quality limit.",
       "Typical minimum quality function q for good quaility elements.    ", true, 0.1, 0, 1},
      {"qarear_qmin2", "Output quality function Q check usable limit.",
       "Typical minimum quality function q for a usable volume mesh.    ", true, 0.01, 0, 1},
      {"arear_qbmin", "Output area ratio check quality limit.",
       "Typical minimum volume ratio for good quaility elements.    ", true, 0.1, 0, 1},
      {"arear_qbmin2", "Output area ratio check quality limit.",
       "Typical minimum volume ratio for a usable surface mesh.    ", true, 0.01, 0, 1},
  };
  for (const Entry &e : kEntries) {
    // The row gives default, minimum and maximum in that order: ang_qbmax starts at 120 and may
    // run from 60 to 180. The first registration that fails ends the loop, and its status is
    // returned before ug_set_param_def is reached.
    const INT_ status = e.real ? ug_set_double_param_struct(e.name, "", e.short_desc, e.long_desc, 4, 0,
                                                            e.def, e.min, e.max, Param)
                               : ug_set_int_param_struct(e.name, "", e.short_desc, e.long_desc, 4, 0,
                                                         static_cast<INT_>(e.def), static_cast<INT_>(e.min),
                                                         static_cast<INT_>(e.max), Param);
    if (status != 0)
      return status;
  }
  ug_set_param_def(Param);
  return 0;
}
