// Boundary-face flag passes: automatic BL-intersecting BCs, surface IDs,
// BL-intersecting regions, reconnection flags from codes, topology and
// geometry, and the smoothing of BL spacing across surface-ID boundaries.
//
// Every pass walks the tria neighbour array: entry 3f + k is the tria across
// the edge opposite node k (edge k runs node k+1 -> node k+2), 0 an open
// edge. Region growth is breadth-first with the caller's face list as queue.
#include "ru3_bsurf.h"

#include "ru3.h"
#include "ru3_geom_internal.h"

#include <algorithm>
#include <limits>

using namespace ru3_geom;

bool ru3_gbc_is_bl_int(INT_ code)
{
  return code == -2 || code == 2 || code == 4;
}

// Contains every code of ru3_gbc_is_bl_gen_transp and none of ru3_gbc_is_bl_int, so a face is
// never both generating and intersecting; ru3_iblisibf relies on this when it writes its -1
// labels. A negative code alone is not enough: -2 is intersecting.
bool ru3_gbc_is_bl_gen(INT_ code)
{
  switch (code) {
  case -1:
  case -5:
  case -6:
  case -100:
  case -105:
  case -106:
  case -205:
  case -206:
  case -305:
  case -306:
    return true;
  default:
    return false;
  }
}

bool ru3_gbc_is_bl_gen_transp(INT_ code)
{
  return code == -5 || code == -6 || code == -105 || code == -106;
}

namespace
{

// Slot (0..2) of face g whose neighbour entry is f; -1 when none.
int slot_of(const INT_ *nbr, INT_ g, INT_ f)
{
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * g + k] == f)
      return k;
  return -1;
}

// Only faces with these codes can be recoded by ru3_setbcp; all others act as barriers to patch
// growth.
bool setbcp_candidate(INT_ code)
{
  return code == 0 || code == 1 || code == 100;
}

} // namespace

// Grows patches of nearly coplanar faces from candidates that border a face with a negative code,
// then gives each patch the BL-intersecting code if it is large enough and the standard code if
// not. Candidates no patch reaches keep their code.
void ru3_setbcp(INT_ Mode, INT_ Number_of_Surf_Trias, INT_ Min_Patch_Faces, INT_ *Surf_Grid_BC_Flag,
                const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                INT_ *Mark_Work, double Angle, INT_ *List_Work, const double *Coordinates)
{
  if (!Surf_Grid_BC_Flag || !Surf_ID_Flag || Mode == 0 || Angle == 0.0)
    return;
  const INT_ n = Number_of_Surf_Trias;
  const INT_ *nbr = Surf_Tria_Neighbors, *conn = Surf_Tria_Connectivity;
  INT_ *bc = Surf_Grid_BC_Flag, *mark = Mark_Work;
  // Mark values: 0 candidate, -1 seed, -2 closed (not a candidate, or already in a finished patch)
  // and -3 in the patch now growing.
  for (INT_ f = 1; f <= n; ++f)
    mark[f] = setbcp_candidate(bc[f]) ? 0 : -2;
  bool seeds = false;
  // All seeds are collected before any code is rewritten, so new codes cannot create further
  // seeds.
  for (INT_ f = 1; f <= n; ++f) {
    if (bc[f] >= 0)
      continue;
    for (int k = 0; k < 3; ++k) {
      const INT_ g = nbr[3 * f + k];
      if (g > 0 && setbcp_candidate(bc[g])) {
        mark[g] = -1;
        seeds = true;
      }
    }
  }
  if (!seeds)
    return;
  const double limit = cos_ssq(Angle);
  INT_ next = 1;
  for (INT_ pass = 1; pass <= n; ++pass) {
    // The cursor never has to go back, since no mark returns to -1 once patches start to grow.
    while (next <= n && mark[next] != -1)
      ++next;
    if (next > n)
      return;
    const INT_ seed = next;
    const V3 ns = tri_normal(Coordinates, conn[3 * seed], conn[3 * seed + 1], conn[3 * seed + 2]);
    const double ns2 = norm2(ns);
    // Faces in the patch carry -3 while it grows.
    INT_ count = 0;
    List_Work[++count] = seed;
    mark[seed] = -3;
    for (INT_ head = 1; head <= count; ++head) {
      const INT_ h = List_Work[head];
      for (int k = 0; k < 3; ++k) {
        const INT_ g = nbr[3 * h + k];
        // Other seeds may be absorbed as well as plain candidates, and an absorbed seed starts no
        // patch of its own.
        if (g <= 0 || (mark[g] != -1 && mark[g] != 0) || Surf_ID_Flag[g] != Surf_ID_Flag[h])
          continue;
        const V3 ng = tri_normal(Coordinates, conn[3 * g], conn[3 * g + 1], conn[3 * g + 2]);
        // The comparison is with the seed's normal, not that of the adjacent face h, so small
        // turns cannot add up across a curved surface and the patch stays within Angle of its
        // seed.
        if (ssq(dot(ns, ng)) < limit * ns2 * norm2(ng))
          continue;
        mark[g] = -3;
        List_Work[++count] = g;
      }
    }
    // With Min_Patch_Faces 10, a patch of 12 faces becomes BL-intersecting and one of 4 becomes
    // standard.
    const INT_ code = count >= Min_Patch_Faces ? BL_INT_RU3_GBC : STD_RU3_GBC;
    for (INT_ i = 1; i <= count; ++i) {
      bc[List_Work[i]] = code;
      mark[List_Work[i]] = -2;
    }
  }
}

// Splits a surface that has a single ID into connected pieces bounded by sharp edges and by
// changes of the Reference value, numbered from 1 in order of their lowest face. List_Work needs
// room for every face, as one piece may hold them all.
void ru3_idibf(INT_ Message_Flag, INT_ Switch, INT_ Number_of_Surf_Trias, const INT_ *Reference,
               const INT_ *Surf_Tria_Neighbors, INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
               INT_ *List_Work, double Angle, const double *Coordinates)
{
  if (Switch == 0 || !Surf_ID_Flag)
    return;
  const INT_ n = Number_of_Surf_Trias;
  INT_ *id = Surf_ID_Flag;
  const INT_ *nbr = Surf_Tria_Neighbors, *conn = Surf_Tria_Connectivity;
  if (n < 1)
    return;
  if (std::all_of(id + 1, id + n + 1, [](INT_ v) { return v == 0; }))
    std::fill(id + 1, id + n + 1, 1);
  // IDs that already differ are taken as given and left untouched.
  if (!std::all_of(id + 1, id + n + 1, [&](INT_ v) { return v == id[1]; }))
    return;
  auto ref = [&](INT_ f) { return Reference ? Reference[f] : 0; };
  // At Angle 0 the split rests on Reference, so equal values everywhere leave the single ID in
  // place, even on a surface in several separate parts.
  if (Angle == 0.0) {
    bool equal = true;
    for (INT_ f = 2; f <= n && equal; ++f)
      equal = ref(f) == ref(1);
    if (equal)
      return;
  }
  // Faces meet at a dihedral angle above the limit when the angle between
  // their normals is below 180 - limit: c + cos(limit) > 0.
  const double limit = cos_ssq(Angle);
  // From here 0 means not yet reached.
  std::fill(id + 1, id + n + 1, 0);
  INT_ nid = 0, next = 1;
  while (true) {
    while (next <= n && id[next] != 0)
      ++next;
    if (next > n)
      break;
    const INT_ seed = next;
    id[seed] = ++nid;
    INT_ count = 0;
    List_Work[++count] = seed;
    for (INT_ head = 1; head <= count; ++head) {
      const INT_ h = List_Work[head];
      const V3 nh = tri_normal(Coordinates, conn[3 * h], conn[3 * h + 1], conn[3 * h + 2]);
      for (int k = 0; k < 3; ++k) {
        const INT_ g = nbr[3 * h + k];
        if (g <= 0 || id[g] != 0 || ref(g) != ref(seed))
          continue;
        const V3 ng = tri_normal(Coordinates, conn[3 * g], conn[3 * g + 1], conn[3 * g + 2]);
        // Compared with the adjacent face h, so a piece may bend gradually through any total
        // angle. For Angle 120 the limit is -0.25: normals 30 degrees apart give 0.75 - 0.25 > 0
        // and join, while a right-angled edge gives -0.25 and splits. A face without area gives 0
        // and ends up with an ID of its own.
        if (ssq(dot(nh, ng)) + limit * norm2(nh) * norm2(ng) <= 0.0)
          continue;
        id[g] = nid;
        List_Work[++count] = g;
      }
    }
  }
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary ID        : IDs               =%10i", nid));
}

// Labels connected regions of BL-intersecting faces 1, 2, ... in order of their lowest face; Mode
// 2 takes only the fixed ones. The labels and the count are cleared first, so an unused Mode or
// missing codes give zero regions rather than old values.
void ru3_iblisibf(INT_ Mode, INT_ Number_of_Surf_Trias, INT_ *Number_of_Regions,
                  const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag,
                  INT_ *List_Work, INT_ *Region_Label)
{
  const INT_ n = Number_of_Surf_Trias;
  std::fill(Region_Label + 1, Region_Label + n + 1, 0);
  *Number_of_Regions = 0;
  if ((Mode != 1 && Mode != 2) || !Surf_Grid_BC_Flag)
    return;
  const INT_ *bc = Surf_Grid_BC_Flag, *nbr = Surf_Tria_Neighbors;
  auto member = [&](INT_ f) { return Mode == 1 ? ru3_gbc_is_bl_int(bc[f]) : bc[f] == FIXED_BL_INT_RU3_GBC; };
  // Without surface IDs a region may spread over any member face; with them it also stops at a
  // change of ID.
  auto same_id = [&](INT_ a, INT_ b) { return !Surf_ID_Flag || Surf_ID_Flag[a] == Surf_ID_Flag[b]; };
  INT_ nreg = 0;
  for (INT_ seed = 1; seed <= n; ++seed) {
    if (Region_Label[seed] != 0 || !member(seed))
      continue;
    Region_Label[seed] = ++nreg;
    INT_ count = 0;
    List_Work[++count] = seed;
    for (INT_ head = 1; head <= count; ++head) {
      const INT_ h = List_Work[head];
      for (int k = 0; k < 3; ++k) {
        const INT_ g = nbr[3 * h + k];
        if (g > 0 && Region_Label[g] == 0 && member(g) && same_id(g, seed)) {
          Region_Label[g] = nreg;
          List_Work[++count] = g;
        }
      }
    }
  }
  // Generating and intersecting codes do not overlap, so no region label is overwritten by -1.
  if (Mode == 1)
    for (INT_ f = 1; f <= n; ++f)
      if (ru3_gbc_is_bl_gen(bc[f]))
        Region_Label[f] = -1;
  *Number_of_Regions = nreg;
}

// In a reconnection flag, bit k set means that edge k must not be swapped, so 7 fixes all three
// edges and 0 frees them. Faces that are neither transparent nor coded 990 or above keep the flag
// they came with.
void ru3_irfibfm(INT_ Mode, INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                 INT_ *Surf_Reconnection_Flag)
{
  if (!Surf_Grid_BC_Flag || !Surf_Reconnection_Flag)
    return;
  for (INT_ f = 1; f <= Number_of_Surf_Trias; ++f) {
    const INT_ code = Surf_Grid_BC_Flag[f];
    if (code >= 990)
      Surf_Reconnection_Flag[f] = 7;
    else if (ru3_gbc_is_transparent(code))
      Surf_Reconnection_Flag[f] = Mode == 0 ? 7 : 0;
  }
}

// Adds fixed bits to the reconnection flags in three steps and never clears one, so bits set by
// the caller survive. Surf_Grid_BC_Flag and Surf_ID_Flag may each be null, which drops that
// comparison.
void ru3_irfibf(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                INT_ *Surf_Reconnection_Flag, INT_ *Node_Work)
{
  INT_ *rf = Surf_Reconnection_Flag;
  if (!rf)
    return;
  const INT_ n = Number_of_Surf_Trias;
  const INT_ *nbr = Surf_Tria_Neighbors, *conn = Surf_Tria_Connectivity;
  auto node = [&](INT_ f, int k) { return conn[3 * f + (k % 3)]; };
  // Slot of face f whose edge holds node v and is not edge k (the other edge
  // of f at v).
  auto other_edge_at = [&](INT_ f, int k, INT_ v) {
    for (int j = 0; j < 3; ++j)
      if (j != k && node(f, j) != v)
        return j;
    return -1;
  };
  // Step 1: edges closing a three-face fan are fixed; others take the
  // neighbour's bit.
  for (INT_ j = 1; j <= n; ++j)
    for (int k = 0; k < 3; ++k) {
      const INT_ bit = INT_{1} << k;
      const INT_ g = nbr[3 * j + k];
      if ((rf[j] & bit) || g <= 0)
        continue;
      const int kg = slot_of(nbr, g, j);
      if (kg < 0)
        continue;
      const INT_ gbit = INT_{1} << kg;
      bool fan = false;
      // At each end v of the shared edge, the other edges of j and g at v are followed. If both
      // lead to the same third face, only three faces meet at v, and swapping the edge would leave
      // v with two.
      for (INT_ v : {node(j, k + 1), node(j, k + 2)}) {
        const int ej = other_edge_at(j, k, v), eg = other_edge_at(g, kg, v);
        if (ej < 0 || eg < 0)
          continue;
        const INT_ hj = nbr[3 * j + ej], hg = nbr[3 * g + eg];
        if (hj > 0 && hj == hg && hj != j && hj != g)
          fan = true;
      }
      if (fan) {
        rf[j] |= bit;
        rf[g] |= gbit;
      } else if (rf[g] & gbit) {
        // The bit is copied from the neighbour here; the reverse case is met when the loop visits
        // g, so both sides agree after this step.
        rf[j] |= bit;
      }
    }
  // Step 2: free only between faces of the same BC and ID.
  for (INT_ j = 1; j <= n; ++j)
    for (int k = 0; k < 3; ++k) {
      const INT_ bit = INT_{1} << k;
      const INT_ g = nbr[3 * j + k];
      const int kg = g > 0 ? slot_of(nbr, g, j) : -1;
      // An open edge or a neighbour that does not list j back also counts as not the same, so its
      // bit is set.
      const bool same = kg >= 0 && (!Surf_Grid_BC_Flag || Surf_Grid_BC_Flag[g] == Surf_Grid_BC_Flag[j]) &&
                        (!Surf_ID_Flag || Surf_ID_Flag[g] == Surf_ID_Flag[j]);
      if (!same || (rf[g] & (INT_{1} << kg)))
        rf[j] |= bit;
    }
  // Step 3: an edge joining two nodes of open edges across a face whose
  // third node is not on an open edge is fixed.
  std::fill(Node_Work + 1, Node_Work + Number_of_Nodes + 1, 0);
  for (INT_ j = 1; j <= n; ++j)
    for (int k = 0; k < 3; ++k)
      if (nbr[3 * j + k] == 0) {
        Node_Work[node(j, k + 1)] = 1;
        Node_Work[node(j, k + 2)] = 1;
      }
  // Only the bit in j's own flag is set here, so code that reads the flags has to look at both
  // sides of an edge, as ru3_set_irfibf does.
  for (INT_ j = 1; j <= n; ++j)
    for (int k = 0; k < 3; ++k)
      if (Node_Work[node(j, k + 1)] && Node_Work[node(j, k + 2)] && !Node_Work[node(j, k)])
        rf[j] |= INT_{1} << k;
  if (Surf_Grid_BC_Flag)
    for (INT_ j = 1; j <= n; ++j)
      if (Surf_Grid_BC_Flag[j] == FIXED_BL_INT_RU3_GBC)
        rf[j] = 7;
}

namespace
{

// Smallest cot|cot| over the three corners of tria (a, b, c): the largest
// corner angle has the smallest value. A tria without area gives the lowest
// value there is.
double min_cot_ssq(const double *x, INT_ a, INT_ b, INT_ c)
{
  // The cotangent falls steadily from 0 to 180 degrees, so the smallest value belongs to the
  // largest corner, with no inverse trigonometry: 60 degrees gives 1/3, 90 gives 0 and 120 gives
  // -1/3.
  const V3 p[3] = {pt(x, a), pt(x, b), pt(x, c)};
  double m = 0.0;
  for (int i = 0; i < 3; ++i) {
    const V3 u = p[(i + 1) % 3] - p[i], w = p[(i + 2) % 3] - p[i];
    const double c2 = norm2(cross(u, w));
    if (c2 <= 0.0)
      return -std::numeric_limits<double>::max();
    const double v = ssq(dot(u, w)) / c2;
    // The first corner sets m, because the initial 0 would otherwise hide the positive minimum of
    // an acute tria.
    m = i == 0 ? v : std::min(m, v);
  }
  return m;
}

// Dihedral angle of two faces (by their normals) at least the limit.
bool dihedral_at_least(V3 na, V3 nb, double limit_ssq)
{
  return ssq(dot(na, nb)) + limit_ssq * norm2(na) * norm2(nb) >= 0.0;
}

} // namespace

// Fixes the edges whose swap would join different surface IDs, cross or create a sharp fold, or
// produce a corner that is too large. Edges left free keep a clear bit on both sides.
void ru3_set_irfibf(INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag,
                    const INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag,
                    const double *Coordinates, double Dihedral_Angle, double Max_Angle)
{
  INT_ *rf = Surf_Reconnection_Flag;
  if (!rf)
    return;
  const INT_ *nbr = Surf_Tria_Neighbors, *conn = Surf_Tria_Connectivity;
  const double *x = Coordinates;
  const double dh = cos_ssq(Dihedral_Angle);
  const bool angle_test = Max_Angle > 0.0 && Max_Angle < 180.0;
  double cot_limit = 0.0;
  // The limit is put in the same cot|cot| form as min_cot_ssq: for Max_Angle 150 the cotangent is
  // -1.732 and the limit -3, so a larger value means a smaller corner.
  if (angle_test) {
    const double t = std::tan(Max_Angle * std::numbers::pi / 180.0);
    cot_limit = ssq(1.0 / t);
  }
  for (INT_ j = 1; j <= Number_of_Surf_Trias; ++j) {
    if (rf[j] == 7)
      continue;
    for (int k = 0; k < 3; ++k) {
      const INT_ bit = INT_{1} << k;
      if (rf[j] & bit)
        continue;
      const INT_ g = nbr[3 * j + k];
      const int kg = g > 0 ? slot_of(nbr, g, j) : -1;
      // An open edge, a one-sided neighbour entry or a bit already set on g's side fixes this side
      // too.
      if (kg < 0 || (rf[g] & (INT_{1} << kg))) {
        rf[j] |= bit;
        continue;
      }
      const INT_ gbit = INT_{1} << kg;
      auto fix = [&] {
        rf[j] |= bit;
        rf[g] |= gbit;
      };
      if (Surf_ID_Flag && Surf_ID_Flag[j] != Surf_ID_Flag[g]) {
        fix();
        continue;
      }
      // P and S are the nodes opposite the shared edge Q-R in g and j. The swap replaces Q-R by
      // P-S, turning the pair into P, Q, S and P, S, R.
      const INT_ P = conn[3 * g + kg], Q = conn[3 * g + (kg + 1) % 3], R = conn[3 * g + (kg + 2) % 3];
      const INT_ S = conn[3 * j + k];
      const V3 ng = tri_normal(x, P, Q, R), nj = tri_normal(x, conn[3 * j], conn[3 * j + 1], conn[3 * j + 2]);
      const V3 n1 = tri_normal(x, P, Q, S), n2 = tri_normal(x, P, S, R);
      // Both the present pair and the swapped pair must be flat enough; testing only the first
      // would let a swap create a new crease.
      bool keep = dihedral_at_least(ng, nj, dh) && dihedral_at_least(n1, n2, dh);
      if (keep && angle_test && norm2(n1) > 0.0 && norm2(n2) > 0.0) {
        const double now =
            std::min(min_cot_ssq(x, P, Q, R), min_cot_ssq(x, conn[3 * j], conn[3 * j + 1], conn[3 * j + 2]));
        const double swapped = std::min(min_cot_ssq(x, P, Q, S), min_cot_ssq(x, P, S, R));
        // A swap stays allowed if it does not enlarge the largest corner or if that corner is
        // within Max_Angle. With a limit of -3, going from 1/3 to -1/3 is still accepted.
        keep = swapped >= now || swapped >= cot_limit;
      }
      if (!keep)
        fix();
    }
  }
}

// Evens out the initial spacing and the BL thickness near lines where BL-generating surfaces with
// different IDs meet. Nodes get layer numbers counted from those lines, and only the layers kept
// are averaged. Either array may be null.
void ru3_idsmth(INT_ Switch, INT_ Number_of_Surf_Trias, INT_ Number_of_Layers, INT_ Number_of_Nodes,
                const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors, const INT_ *Node_Face_List,
                const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity, INT_ *Node_Work,
                const INT_ *Node_Face_Index, double *Initial_Normal_Spacing, double *BL_Thickness)
{
  if (Switch == 0 || !Surf_Grid_BC_Flag || !Surf_ID_Flag)
    return;
  const INT_ n = Number_of_Surf_Trias, nn = Number_of_Nodes;
  const INT_ *bc = Surf_Grid_BC_Flag, *id = Surf_ID_Flag, *conn = Surf_Tria_Connectivity,
             *nbr = Surf_Tria_Neighbors;
  INT_ *mark = Node_Work;
  // Step 1: surface IDs with BL-generating faces.
  INT_ idmin = 0, idmax = 0;
  bool any = false;
  for (INT_ f = 1; f <= n; ++f)
    if (ru3_gbc_is_bl_gen(bc[f])) {
      idmin = any ? std::min(idmin, id[f]) : id[f];
      idmax = any ? std::max(idmax, id[f]) : id[f];
      any = true;
    }
  // With a single ID there are no meeting lines, so nothing needs smoothing.
  if (!any || idmin == idmax)
    return;
  // Step 2: marks on the meeting lines of different BL-generating IDs.
  std::fill(mark + 1, mark + nn + 1, 0);
  // Mark values: 0 not on a BL-generating face, -1 on one but not smoothed, 1 on a meeting line,
  // and k + 1 one layer further out than k.
  for (INT_ f = 1; f <= n; ++f)
    if (ru3_gbc_is_bl_gen(bc[f]))
      for (int k = 0; k < 3; ++k)
        mark[conn[3 * f + k]] = -1;
  for (INT_ f = 1; f <= n; ++f) {
    if (!ru3_gbc_is_bl_gen(bc[f]))
      continue;
    for (int k = 0; k < 3; ++k) {
      const INT_ g = nbr[3 * f + k];
      if (g > 0 && ru3_gbc_is_bl_gen(bc[g]) && id[g] != id[f]) {
        mark[conn[3 * f + (k + 1) % 3]] = 1;
        mark[conn[3 * f + (k + 2) % 3]] = 1;
      }
    }
  }
  // Step 3: layers spread from the lines.
  for (INT_ k = 1; k < nn; ++k) {
    bool spread = false;
    for (INT_ v = 1; v <= nn; ++v) {
      if (mark[v] != k)
        continue;
      for (INT_ i = Node_Face_Index[v]; i < Node_Face_Index[v + 1]; ++i) {
        const INT_ f = Node_Face_List[i];
        for (int j = 0; j < 3; ++j)
          if (mark[conn[3 * f + j]] == -1) {
            mark[conn[3 * f + j]] = k + 1;
            spread = true;
          }
      }
    }
    // A layer that reaches no new node ends the spread; nodes not connected to a line keep -1.
    if (!spread)
      break;
  }
  // Step 4: per ID, the outer layers are left out again.
  for (INT_ s = idmin; s <= idmax; ++s) {
    INT_ m = 0;
    bool present = false;
    for (INT_ f = 1; f <= n; ++f)
      if (id[f] == s && ru3_gbc_is_bl_gen(bc[f])) {
        present = true;
        for (int j = 0; j < 3; ++j)
          m = std::max(m, mark[conn[3 * f + j]]);
      }
    if (!present || m <= 0)
      continue;
    // At least the two outermost layers of each ID are held fixed. With 3 layers asked for, m = 6
    // gives a cut of 3, m = 4 gives 2, and m = 2 gives 0, which takes out all of the ID's nodes.
    // IDs are handled in ascending order, so nodes shared with a later ID already show the earlier
    // cut.
    const INT_ cut = std::min(m - 2, Number_of_Layers);
    for (INT_ f = 1; f <= n; ++f)
      if (id[f] == s && ru3_gbc_is_bl_gen(bc[f]))
        for (int j = 0; j < 3; ++j)
          if (mark[conn[3 * f + j]] > cut)
            mark[conn[3 * f + j]] = -1;
  }
  // Step 5: sweeps of averaging, in place.
  if (Number_of_Layers <= 0)
    return;
  const INT_ sweeps = std::max<INT_>(1, 2 * Number_of_Layers);
  // Updates are made in place, so later nodes in a sweep already see the new values of earlier
  // ones and the result depends on the node numbering.
  for (INT_ s = 0; s < sweeps; ++s)
    for (INT_ v = 1; v <= nn; ++v) {
      if (mark[v] <= 0)
        continue;
      double a = 0.0, b = 0.0;
      INT_ count = 0;
      for (INT_ i = Node_Face_Index[v]; i < Node_Face_Index[v + 1]; ++i) {
        const INT_ f = Node_Face_List[i];
        for (int j = 0; j < 3; ++j) {
          const INT_ w = conn[3 * f + j];
          // Nodes marked -1 are not moved but do count, which ties the smoothed band to the values
          // around it; nodes off the BL-generating faces are left out.
          if (mark[w] == 0)
            continue;
          a += Initial_Normal_Spacing ? Initial_Normal_Spacing[w] : 0.0;
          b += BL_Thickness ? BL_Thickness[w] : 0.0;
          ++count;
        }
      }
      if (count == 0)
        continue;
      // The sum runs over face corners, so v counts once per face and a neighbour once per shared
      // face. With six faces around v, v at 1 and its neighbours at 2, the mean is (6 + 24) / 18 =
      // 1.667 and the new value 1.333.
      if (Initial_Normal_Spacing)
        Initial_Normal_Spacing[v] = 0.5 * (Initial_Normal_Spacing[v] + a / count);
      if (BL_Thickness)
        BL_Thickness[v] = 0.5 * (BL_Thickness[v] + b / count);
    }
}
