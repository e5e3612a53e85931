// Boundary-condition and surface-angle checks of the input surface: fixed
// and closed embedded BL-generating surfaces, the planar and sharp-edge tests
// that undo automatic BL-intersecting codes, BL-intersecting sets that touch
// no BL-generating face, the included angle at BL-intersecting surfaces and
// folds of the boundary inside the domain.
#include "ru3_bsurf.h"

#include "ru3.h"
#include "ru3_geom_internal.h"
#include "ru3_surf.h"

#include <algorithm>
#include <limits>

using namespace ru3_geom;

namespace
{

// Returns the slot (0 to 2) in row g of the neighbour array that holds f, from which callers get
// g's node opposite the shared edge. g must be a real face number (above 0); -1 means g does not
// list f back, and the angle tests then skip the pair.
int slot_of(const INT_ *nbr, INT_ g, INT_ f)
{
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * g + k] == f)
      return k;
  return -1;
}

// This list is narrower than ru3_gbc_is_bl_gen: -5, -6, -105 and -106, for example, generate a BL
// but are refused next to a fixed surface.
bool fixed_neighbour_ok(INT_ code)
{
  return code == -1 || code == 0 || code == 1 || code == 7 || code == 100 || code == -100;
}

void clear_marks(INT_ n, INT_ *mark)
{
  if (mark)
    std::fill(mark + 1, mark + n + 1, 0);
}

void set_mark(INT_ *mark, INT_ f)
{
  if (mark)
    mark[f] = -1;
}

// Next surface ID above `after` (or the smallest with `first`) among faces
// with a BL-intersecting code; false when there is none.
bool next_bl_int_id(INT_ n, const INT_ *bc, const INT_ *id, bool first, INT_ after, INT_ *out)
{
  // Each call is a full scan, so the IDs need not be sorted: with IDs 5, 2 and 9 in use,
  // successive calls give 2, 5, 9 and then false. `after` is a copy and *out is read only once
  // found is set, so callers may pass one variable for both.
  bool found = false;
  for (INT_ f = 1; f <= n; ++f)
    if (ru3_gbc_is_bl_int(bc[f]) && (first || id[f] > after) && (!found || id[f] < *out)) {
      *out = id[f];
      found = true;
    }
  return found;
}

} // namespace

// Check_Mode 1 marks every offending face and reports once at the end with a 200xxx code; any
// other mode returns at the first fault and leaves the marks alone. The fixed-surface rule is
// tested first, and a fault there returns before the closed-object test is reached.
int ru3_chkbc(INT_ Check_Mode, INT_ Number_of_Surf_Trias, INT_ Number_of_Objects,
              const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_Object_ID,
              INT_ *Face_Mark)
{
  const INT_ *bc = Surf_Grid_BC_Flag, *nbr = Surf_Tria_Neighbors;
  if (!bc)
    return 0;
  const INT_ n = Number_of_Surf_Trias;
  const bool marking = Check_Mode == 1;
  if (const int status = ru3_chkbc0(marking ? 1 : 0, n, bc, Face_Mark); status != 0)
    return status;
  if (marking)
    clear_marks(n, Face_Mark);
  bool fault = false;
  for (INT_ f = 1; f <= n; ++f) {
    if (bc[f] != FIXED_BL_INT_RU3_GBC)
      continue;
    for (int k = 0; k < 3; ++k) {
      const INT_ g = nbr[3 * f + k];
      if (g <= 0 || fixed_neighbour_ok(bc[g]))
        continue;
      if (!marking)
        return ug_error(342, "fixed surface that intersects BL found adjacent to an invalid grid BC");
      set_mark(Face_Mark, f);
      set_mark(Face_Mark, g);
      fault = true;
    }
  }
  if (fault) {
    (void)ug_error(200305, "fixed surface that intersects BL found adjacent to an invalid grid BC");
    ug_error_message("*** neighbors of fixed surfaces may only be another fixed surface that ***");
    ug_error_message("*** intersects the BL region, a standard solid BL generating surface, or a ***");
    ug_error_message("*** standard solid surface ***");
    return 200305;
  }
  if (Number_of_Objects <= 0 || !Surf_Object_ID)
    return 0;
  // An object is closed, embedded and transparent BL-generating when none of
  // its faces breaks the rule; 1 marks a broken object.
  ug_unique_ptr<INT_> broken_owner;
  {
    INT_ err = 0;
    broken_owner.reset(ug_alloc_array<INT_>(&err, ug_entries(Number_of_Objects + 1)));
    if (err != 0)
      return ug_error(100362, "unable to allocate required memory");
  }
  INT_ *broken = broken_owner.get();
  std::fill(broken, broken + Number_of_Objects + 1, 0);
  for (INT_ f = 1; f <= n; ++f) {
    const INT_ o = Surf_Object_ID[f];
    if (o < 1 || o > Number_of_Objects)
      continue;
    // One failing face is enough to clear its object: a face of object 3 with an open edge
    // (neighbour 0), a neighbour in another object or a neighbour of another kind sets broken[3] =
    // 1.
    bool ok = ru3_gbc_is_bl_gen_transp(bc[f]);
    for (int k = 0; k < 3 && ok; ++k) {
      const INT_ g = nbr[3 * f + k];
      ok = g > 0 && Surf_Object_ID[g] == o && ru3_gbc_is_bl_gen_transp(bc[g]);
    }
    if (!ok)
      broken[o] = 1;
  }
  // Objects that have no face at all stay unmarked but are never reported.
  bool closed = false;
  // Objects are reached only through their faces here, and in marking mode the loop runs on so
  // that all faces of a closed object are marked.
  for (INT_ f = 1; f <= n; ++f) {
    const INT_ o = Surf_Object_ID[f];
    if (o < 1 || o > Number_of_Objects || broken[o])
      continue;
    if (!marking)
      return ug_error(345, "closed embedded transparent BL generating surface found");
    set_mark(Face_Mark, f);
    closed = true;
  }
  if (closed)
    return ug_error(200316, "closed embedded transparent BL generating surface found");
  return 0;
}

// For each surface ID with BL-intersecting faces, compares the face normals with their mean
// direction; one face turned by more than Angle resets the whole ID to the standard code. IDs are
// visited in ascending order, so a reset cannot disturb the search for the next one.
void ru3_chkbcp1(INT_ msetbc, INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                 const INT_ *Surf_Tria_Connectivity, const double *Coordinates, double Angle)
{
  INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ *id = Surf_ID_Flag, *conn = Surf_Tria_Connectivity;
  const INT_ n = Number_of_Surf_Trias;
  if (msetbc != 1 || !bc || !id || Angle == 0.0)
    return;
  const double limit = cos_ssq(Angle);
  auto normal = [&](INT_ f) {
    return tri_normal(Coordinates, conn[3 * f], conn[3 * f + 1], conn[3 * f + 2]);
  };
  INT_ s = 0;
  for (bool first = true; next_bl_int_id(n, bc, id, first, s, &s); first = false) {
    V3 sum;
    for (INT_ f = 1; f <= n; ++f)
      if (id[f] == s && ru3_gbc_is_bl_int(bc[f]))
        sum = sum + normal(f);
    // If the normals cancel, as on a closed surface, N stays zero instead of being divided by a
    // zero length.
    const double len2 = norm2(sum);
    const V3 N = len2 > 0.0 ? (1.0 / std::sqrt(len2)) * sum : sum;
    bool planar = true;
    for (INT_ f = 1; f <= n && planar; ++f)
      if (id[f] == s && ru3_gbc_is_bl_int(bc[f])) {
        const V3 nf = normal(f);
        // The signed squares compare cosines without a square root. For Angle 30 the limit is
        // 0.75: with norm2(nf) = 4 and a dot product of 1.6, 2.56 < 3 fails the test (about 37
        // degrees). A face without area gives 0 < 0 and passes.
        planar = !(ssq(dot(nf, N)) < limit * norm2(nf));
      }
    // The reset goes by ID alone, so faces of this ID that had some other code become standard
    // too.
    if (!planar)
      for (INT_ f = 1; f <= n; ++f)
        if (id[f] == s)
          bc[f] = STD_RU3_GBC;
  }
}

// Looks at the edges where a BL-intersecting surface meets faces of other kinds. A single such
// edge with a dihedral angle above Angle counts as smooth and resets the whole ID to the standard
// code.
void ru3_chkbcp2(INT_ msetbc, INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag,
                 const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag,
                 const INT_ *Surf_Tria_Connectivity, const double *Coordinates, double Angle)
{
  INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ *id = Surf_ID_Flag, *conn = Surf_Tria_Connectivity, *nbr = Surf_Tria_Neighbors;
  const INT_ n = Number_of_Surf_Trias;
  if (msetbc != 1 || !bc || !id || Angle == 0.0)
    return;
  const double limit = cos_ssq(Angle);
  const double *x = Coordinates;
  INT_ s = 0;
  for (bool first = true; next_bl_int_id(n, bc, id, first, s, &s); first = false) {
    bool smooth = false;
    for (INT_ f = 1; f <= n && !smooth; ++f) {
      if (id[f] != s || !ru3_gbc_is_bl_int(bc[f]))
        continue;
      for (int k = 0; k < 3 && !smooth; ++k) {
        const INT_ g = nbr[3 * f + k];
        if (g <= 0 || ru3_gbc_is_bl_int(bc[g]))
          continue;
        const int kg = slot_of(nbr, g, f);
        if (kg < 0)
          continue;
        const V3 P1 = pt(x, conn[3 * f + k]), P2 = pt(x, conn[3 * f + (k + 1) % 3]),
                 P3 = pt(x, conn[3 * f + (k + 2) % 3]), P4 = pt(x, conn[3 * g + kg]);
        // Both normals are built from the shared edge P2-P3, so they are oriented alike whatever
        // node g's row starts with.
        const V3 nf = cross(P2 - P1, P3 - P1), ng = cross(P4 - P2, P3 - P2);
        // True when the angle between the normals is below 180 - Angle. For Angle 150 the limit is
        // -0.75: with unit normals, coplanar faces give 1 - 0.75 > 0 (smooth) and a right-angled
        // edge gives 0 - 0.75 < 0 (sharp).
        smooth = ssq(dot(nf, ng)) + limit * norm2(nf) * norm2(ng) > 0.0;
      }
    }
    if (smooth)
      for (INT_ f = 1; f <= n; ++f)
        if (id[f] == s)
          bc[f] = STD_RU3_GBC;
  }
}

// Takes BL-intersecting codes away from sets that share no node with a BL-generating face. Contact
// is judged by nodes, so a set touching at a single corner is kept.
void ru3_chkblisbc(INT_ Kind, INT_ Number_of_Surf_Trias, INT_ *Number_of_Sets, INT_ Number_of_Nodes,
                   INT_ *Surf_Grid_BC_Flag, INT_ *Node_Work, const INT_ *Set_Number,
                   const INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag)
{
  INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ n = Number_of_Surf_Trias, *conn = Surf_Tria_Connectivity;
  if (*Number_of_Sets == 0 || !bc)
    return;
  if (Kind == 2 && Surf_Reconnection_Flag)
    for (INT_ f = 1; f <= n; ++f)
      if (bc[f] == FIXED_BL_INT_RU3_GBC)
        Surf_Reconnection_Flag[f] = 7;
  std::fill(Node_Work + 1, Node_Work + Number_of_Nodes + 1, 0);
  bool any = false;
  for (INT_ f = 1; f <= n; ++f)
    if (ru3_gbc_is_bl_gen(bc[f]))
      for (int k = 0; k < 3; ++k) {
        Node_Work[conn[3 * f + k]] = 1;
        any = true;
      }
  // With no BL-generating face at all every set would fail the test, so the codes are left as they
  // are.
  if (!any)
    return;
  // The loop bound is a copy because the caller's count falls as sets are dropped. Set_Number is
  // not renumbered: dropping set 2 of 3 leaves a count of 2 with labels 1 and 3.
  const INT_ nset = *Number_of_Sets;
  for (INT_ s = 1; s <= nset; ++s) {
    bool touches = false;
    for (INT_ f = 1; f <= n && !touches; ++f)
      if (Set_Number[f] == s)
        touches = Node_Work[conn[3 * f]] || Node_Work[conn[3 * f + 1]] || Node_Work[conn[3 * f + 2]];
    if (touches)
      continue;
    --*Number_of_Sets;
    for (INT_ f = 1; f <= n; ++f) {
      if (Set_Number[f] != s)
        continue;
      if (Kind == 1)
        bc[f] = bc[f] == BL_INT_RU3_GBC ? STD_RU3_GBC : TRANSP_RU3_GBC;
      else
        bc[f] = STD_RU3_GBC;
    }
  }
}

// Tests each edge between a BL-intersecting face f and a BL-generating face g. It does nothing
// when msetbc is 1 or Angle is outside 0 to 180, and these early returns, like the one for no
// BL-intersecting face, leave Face_Mark uncleared.
int ru3_chkblis(INT_ Check_Mode, INT_ msetbc, INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                const INT_ *Surf_Tria_Neighbors, const INT_ *Node_Face_List, INT_ *Face_Mark,
                const INT_ *Surf_Tria_Connectivity, double Angle, const INT_ *Node_Face_Index,
                const double *Coordinates)
{
  const INT_ *bc = Surf_Grid_BC_Flag, *nbr = Surf_Tria_Neighbors, *conn = Surf_Tria_Connectivity;
  const INT_ n = Number_of_Surf_Trias;
  if (msetbc == 1 || Angle == 0.0 || Angle >= 180.0 || !bc)
    return 0;
  if (std::none_of(bc + 1, bc + n + 1, ru3_gbc_is_bl_int))
    return 0;
  const bool marking = Check_Mode == 1;
  if (marking)
    clear_marks(n, Face_Mark);
  const double c = -cos_ssq(Angle);
  const double *x = Coordinates;
  bool fault = false;
  for (INT_ f = 1; f <= n; ++f) {
    if (!ru3_gbc_is_bl_int(bc[f]))
      continue;
    for (int k = 0; k < 3; ++k) {
      const INT_ g = nbr[3 * f + k];
      if (g <= 0 || !ru3_gbc_is_bl_gen(bc[g]))
        continue;
      const int kg = slot_of(nbr, g, f);
      if (kg < 0)
        continue;
      const INT_ i1 = conn[3 * f + (k + 1) % 3], i2 = conn[3 * f + (k + 2) % 3];
      const V3 P0 = pt(x, conn[3 * f + k]), P1 = pt(x, i1), P2 = pt(x, i2), P3 = pt(x, conn[3 * g + kg]);
      const V3 nn = cross(P1 - P0, P2 - P0);
      const double n2 = norm2(nn);
      // Negative when the dihedral angle at edge P1-P2 between f and the tria through P exceeds
      // Angle. For Angle 120, c is 0.25: with unit normals, a right angle gives 0.25 and passes,
      // while coplanar faces give 0.25 - 1 = -0.75.
      auto included = [&](V3 P) {
        const V3 m = cross(P - P1, P2 - P1);
        return c * n2 * norm2(m) - ssq(dot(nn, m));
      };
      // A P3 behind the plane of f, against its normal, is already too large an angle; only
      // otherwise is the angle measured.
      double D = dot(nn, P3 - P1);
      if (D >= 0.0)
        D = included(P3);
      // A pair that fails can still be cleared by a transparent BL-generating face at node i1: the
      // search stops at the first of its nodes off the edge that brings D to zero or above.
      if (D < 0.0)
        for (INT_ i = Node_Face_Index[i1]; i < Node_Face_Index[i1 + 1] && D < 0.0; ++i) {
          const INT_ F = Node_Face_List[i];
          if (F == f || F == g || !ru3_gbc_is_bl_gen_transp(bc[F]))
            continue;
          for (int j = 0; j < 3 && D < 0.0; ++j) {
            const INT_ h = conn[3 * F + j];
            if (h != i1 && h != i2)
              D = included(pt(x, h));
          }
        }
      if (D >= 0.0)
        continue;
      if (!marking)
        return ug_error(310, "surface that intersects BL found with a large included angle");
      set_mark(Face_Mark, f);
      set_mark(Face_Mark, g);
      fault = true;
    }
  }
  if (fault)
    return ug_error(200304, "surface that intersects BL found with a large included angle");
  return 0;
}

// Finds adjacent faces folded onto each other with a dihedral angle below Angle, on the side their
// normals point to. Angle 0 turns the check off.
int ru3_chkbda(INT_ Check_Mode, INT_ Message_Flag, INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Neighbors,
               const INT_ *Surf_Tria_Connectivity, INT_ *Edge_Work, INT_ *Face_Mark,
               const double *Coordinates, double Angle)
{
  if (Angle == 0.0)
    return 0;
  const INT_ n = Number_of_Surf_Trias, *nbr = Surf_Tria_Neighbors, *conn = Surf_Tria_Connectivity;
  const double *x = Coordinates;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking D-Angles  : B-Faces           =%10i", n));
  const bool marking = Check_Mode == 1;
  if (marking)
    clear_marks(n, Face_Mark);
  // Bit j stands for edge j still to be tested, so 7 means all three.
  std::fill(Edge_Work + 1, Edge_Work + n + 1, 7);
  const double limit = cos_ssq(Angle);
  bool fault = false;
  for (INT_ f = 1; f <= n; ++f)
    for (int j = 0; j < 3; ++j) {
      const INT_ g = nbr[3 * f + j];
      if (!(Edge_Work[f] & (INT_{1} << j)) || g <= 0)
        continue;
      const int kg = slot_of(nbr, g, f);
      if (kg < 0)
        continue;
      // Clearing the bit on g's side makes each shared edge tested once: if the edge is slot 2 of
      // g, its 7 becomes 3.
      Edge_Work[g] &= ~(INT_{1} << kg);
      const V3 P0 = pt(x, conn[3 * f + j]), P1 = pt(x, conn[3 * f + (j + 1) % 3]),
               P2 = pt(x, conn[3 * f + (j + 2) % 3]), P3 = pt(x, conn[3 * g + kg]);
      const V3 e = P2 - P1, nf = cross(P1 - P0, e), ng = cross(P3 - P1, e);
      // The first condition holds for a dihedral angle below Angle; the second holds only when P3
      // lies on the side nf points to, so an equally sharp edge bent the other way passes. For
      // Angle 10 and normals 175 degrees apart, -0.992 + 0.970 is negative, a fold of 5 degrees.
      if (!(ssq(dot(nf, ng)) + limit * norm2(nf) * norm2(ng) < 0.0 && dot(e, cross(nf, ng)) < 0.0))
        continue;
      if (!marking)
        return ug_error(332, "dihedral angle between adjacent boundary faces too small");
      set_mark(Face_Mark, f);
      set_mark(Face_Mark, g);
      fault = true;
    }
  if (fault)
    return ug_error(200300, "dihedral angle between adjacent boundary faces too small");
  if (Message_Flag == 2)
    ug_message("Checking D-Angles  : Angles OK");
  return 0;
}
