// Planar grid checks and the topology of boundary-edge grids: node lists,
// next/previous edges, loops (boundary objects) and their orientation.
//
// A boundary-edge grid is a set of directed edges that should form closed
// loops: each edge's node 2 is the node 1 of its next edge. The neighbour
// builder links edges at nodes of degree two directly and treats the other
// nodes (open ends, nodes where several loops touch, edges given in the
// wrong direction) separately, failing or repairing as the options allow.
#include "ug2.h"
#include "ug23_lists.h"

#include <cmath>
#include <utility>

namespace
{

// Tests planar tria grids and turns a set of directed boundary edges into linked, numbered and
// oriented loops. For boundary edges ug2_chkbedge fixes the order: node numbers are range-tested,
// node lists built, edges linked, loops numbered and oriented, and the final links checked, with
// later steps reading what earlier ones filled. The shared state is the neighbour array, entry 2e
// for the next and 2e + 1 for the previous edge; whoever reverses an edge swaps its two nodes and
// these two entries together. The node lists survive such reversals, since they record that an
// edge touches a node but not at which end.
const char *const kCannotReorder = "*** multiply connected boundary edges can not be reordered ***";

// Twice the signed area of tria i and the larger side of its bounding box.
inline double twice_area(const INT_ *tria, const double *p, INT_ i, double *size)
{
  const INT_ a = tria[3 * i], b = tria[3 * i + 1], c = tria[3 * i + 2];
  const double xa = p[2 * a], ya = p[2 * a + 1], xb = p[2 * b], yb = p[2 * b + 1];
  const double xc = p[2 * c], yc = p[2 * c + 1];
  // The box size is needed by the relative test only; the sign-only test passes null and skips it.
  if (size) {
    const double w = std::fmax(xa, std::fmax(xb, xc)) - std::fmin(xa, std::fmin(xb, xc));
    const double h = std::fmax(ya, std::fmax(yb, yc)) - std::fmin(ya, std::fmin(yb, yc));
    *size = std::fmax(w, h);
  }
  // Nodes (0,0), (1,0), (0,1) give 1 * 1 - 0 * 0 = 1, twice the area 0.5; exchanging the last two
  // nodes gives -1.
  return (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa);
}

// Both sides scale with length squared, so the tolerance is a pure ratio that does not depend on
// the units of the grid. A base of 10 with height 0.01 gives a2 = 0.1 against l * l = 100, a ratio
// of 0.001. A tolerance of 0 lets a zero area pass, while a NaN area compares false and fails.
inline bool relative_area_ok(const INT_ *tria, const double *p, INT_ i, double tolerance)
{
  double l = 0.0;
  const double a2 = twice_area(tria, p, i, &l);
  return a2 >= tolerance * l * l;
}

// Edge k (0-based, opposite node k) of a tria runs from node kFrom[k] to kTo[k].
constexpr int kFrom[3] = {1, 2, 0};
// Local indices, added to 3 * i. Two trias of equal orientation run along their common edge in
// opposite directions, which is what ug2_chk compares through these tables.
constexpr int kTo[3] = {2, 0, 1};

} // namespace

// Stops at the first fault and writes nothing to the grid. Links are tested before areas, so a
// grid with both faults reports the link. Positive neighbour entries index the arrays directly and
// must not exceed Number_of_Trias; Number_of_Nodes serves the message only.
int ug2_chk(INT_ Message_Flag, INT_ Area_Test, INT_ Number_of_Trias, INT_ Number_of_Nodes,
            const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, double Tolerance,
            const double *Coordinates)
{
  const INT_ *tria = Tria_Connectivity;
  const INT_ *nbr = Tria_Neighbors;
  if (Message_Flag == 2)
    ug_message(
        ug_sprintf("Checking           : Nodes, Elements   =%10i%10i", Number_of_Nodes, Number_of_Trias));
  for (INT_ i = 1; i <= Number_of_Trias; ++i)
    for (int k = 0; k < 3; ++k) {
      const INT_ j = nbr[3 * i + k];
      // Zero or negative entries have no tria on the other side, so there is nothing to
      // reciprocate.
      if (j <= 0)
        continue;
      // m becomes the local edge of j that points back to i; it stays -1 when j does not know i.
      int m = -1;
      for (int q = 0; q < 3; ++q)
        if (nbr[3 * j + q] == i)
          m = q;
      if (m < 0)
        return ug_error(201, "element connectivity is not valid");
      // The start of the edge in j must be its end in i and the reverse. With i = (1,2,3) and j =
      // (4,3,2), edge 0 runs 2->3 in i and 3->2 in j, which passes; j = (4,2,3) would run 2->3 as
      // well and give error 200.
      if (tria[3 * j + kFrom[m]] != tria[3 * i + kTo[k]] || tria[3 * j + kTo[m]] != tria[3 * i + kFrom[k]])
        return ug_error(200, "element connectivity is not valid");
    }
  if (Message_Flag == 2)
    ug_message("Checking           : Connectivity OK");
  // Any other value ends the check after the links, so the coordinates are not read in that case.
  if (Area_Test != 1 && Area_Test != 2)
    return 0;
  for (INT_ i = 1; i <= Number_of_Trias; ++i) {
    // The sign-only test accepts a tria of exactly zero area; the relative test rejects it once
    // the tolerance is positive and the tria has some extent.
    const bool ok = Area_Test == 1 ? relative_area_ok(tria, Coordinates, i, Tolerance)
                                   : twice_area(tria, Coordinates, i, nullptr) >= 0.0;
    if (!ok)
      return ug_error(202, "found element with negative area");
  }
  if (Message_Flag == 2)
    ug_message("Checking           : Area OK");
  return 0;
}

// Tria_Mark also selects how far the test goes: without it the first failing tria settles the
// result, with it the loop visits all trias so that each failing one is marked.
int ug2_chkarea(INT_ Message_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity, INT_ *Tria_Mark,
                const double *Coordinates, double Tolerance)
{
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking           : Elements          =%10i", Number_of_Trias));
  // Old marks are cleared first, so that after the call a -1 belongs to this test.
  if (Tria_Mark)
    ug_set_int(1, Number_of_Trias, 0, Tria_Mark);
  bool failed = false;
  for (INT_ i = 1; i <= Number_of_Trias; ++i) {
    if (relative_area_ok(Tria_Connectivity, Coordinates, i, Tolerance))
      continue;
    failed = true;
    if (!Tria_Mark)
      break;
    Tria_Mark[i] = -1;
  }
  if (failed) {
    // Silencing affects the error line only; the caller still gets 227.
    if (Message_Flag != -2)
      (void)ug_error(227, "found element with negative area");
    return 227;
  }
  if (Message_Flag == 2)
    ug_message("Checking           : Area OK");
  return 0;
}

// Tests the three corner angles of each tria against the limit without computing an angle or a
// square root. Marks are handled as in ug2_chkarea, but the error line cannot be silenced here.
int ug2_chkq(INT_ Message_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity, INT_ *Tria_Mark,
             const double *Coordinates, double Max_Angle)
{
  // The test is off before the marks are cleared, so Tria_Mark keeps its former contents.
  if (Max_Angle == 0.0)
    return 0;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking Max-Angle : Elements          =%10i", Number_of_Trias));
  const double c = std::cos(Max_Angle * M_PI / 180.0);
  // The square keeps the sign of the cosine, because x * |x| grows with x over the whole range
  // whereas x * x would confuse 60 with 120 degrees. For a limit of 120 degrees c = -0.5 and cc =
  // -0.25.
  const double cc = c * std::fabs(c);
  const double *p = Coordinates;
  auto poor = [&](INT_ i) {
    const INT_ *n = Tria_Connectivity + 3 * i;
    for (int k = 0; k < 3; ++k) {
      // o is the corner whose angle is tested; a and b are the other two nodes.
      const INT_ o = n[k], a = n[(k + 1) % 3], b = n[(k + 2) % 3];
      const double ux = p[2 * a] - p[2 * o], uy = p[2 * a + 1] - p[2 * o + 1];
      const double vx = p[2 * b] - p[2 * o], vy = p[2 * b + 1] - p[2 * o + 1];
      const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy, uv = ux * vx + uy * vy;
      // A side of zero length has no angle. Without this test both terms below would be 0 and the
      // collapsed tria would pass.
      if (uu == 0.0 || vv == 0.0)
        return true;
      // cos(angle) < cos(limit), compared as signed squares.
      if (cc * uu * vv - std::fabs(uv) * uv > 0.0)
        return true;
    }
    return false;
  };
  if (Tria_Mark)
    ug_set_int(1, Number_of_Trias, 0, Tria_Mark);
  bool failed = false;
  for (INT_ i = 1; i <= Number_of_Trias; ++i) {
    if (!poor(i))
      continue;
    failed = true;
    if (!Tria_Mark)
      break;
    Tria_Mark[i] = -1;
  }
  if (failed)
    return ug_error(212, "found element with poor quality");
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking Max-Angle : All Angles       <=%10g", Max_Angle));
  return 0;
}

// Has to come before the node lists are built, because the list builder uses node numbers as
// indices without testing them. Outside marking mode Bnd_Edge_Mark is not touched.
int ug2_chkbn(INT_ Marking_Mode, INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
              const INT_ *Bnd_Edge_Connectivity, INT_ *Node_Work, INT_ *Bnd_Edge_Mark)
{
  const bool marking = Marking_Mode == 1;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking B-Nodes   : Nodes             =%10i", Number_of_Nodes));
  // 1 means not yet seen; the loop over the edges sets the entry of each valid node it meets to 0.
  ug_set_int(1, Number_of_Nodes, 1, Node_Work);
  bool bad = false;
  for (INT_ e = 1; e <= Number_of_Bnd_Edges; ++e)
    for (int k = 0; k < 2; ++k) {
      const INT_ n = Bnd_Edge_Connectivity[2 * e + k];
      // The range is tested before n is used as an index into Node_Work.
      if (n < 1 || n > Number_of_Nodes) {
        if (!marking)
          return ug_error(210, "boundary edge found with a node that is not specified");
        Bnd_Edge_Mark[e] = -1;
        bad = true;
      } else {
        Node_Work[n] = 0;
      }
    }
  // Leaves before the unused-node test, which would overwrite the edge marks with node numbers.
  if (bad)
    return ug_error(200210, "boundary edge found with a node that is not specified");
  if (Message_Flag == 2)
    ug_message("Checking B-Nodes   : All faces reference included nodes");

  bool unused = false;
  INT_ listed = 0;
  // The mark array has one entry per edge but is about to receive node numbers, so the list is cut
  // to the edge count: with 10 unused nodes and 4 edges only the first 4 are listed.
  const INT_ room = Number_of_Nodes < Number_of_Bnd_Edges ? Number_of_Nodes : Number_of_Bnd_Edges;
  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    if (Node_Work[n] != 1)
      continue;
    unused = true;
    if (!marking)
      break;
    if (listed < room)
      Bnd_Edge_Mark[++listed] = n;
  }
  if (unused) {
    const int number = marking ? 200211 : 211;
    (void)ug_error(number, "found nodes that are not included in boundary edge connectivity");
    ug_error_message("*** edge grid may have an extra or duplicate node ***");
    return number;
  }
  if (Message_Flag == 2)
    ug_message("Checking B-Nodes   : All nodes on boundary");
  return 0;
}

namespace
{

// Open ends are allowed for embedded and transparent edges.
bool open_end_allowed(INT_ code)
{
  // Codes are compared with their sign: 5, 6, 105 and 106 count in both signs, 3 and 4 only when
  // positive.
  switch (code) {
  case 3:
  case 4:
  case 5:
  case -5:
  case 6:
  case -6:
  case 105:
  case -105:
  case 106:
  case -106:
    return true;
  default:
    return false;
  }
}

} // namespace

// Tests every link from both ends, then optionally looks for zero entries. Only positive entries
// are followed, so an open end passes the first part and is reported by the second part alone.
int ug2_chkb(INT_ Open_Check, INT_ Marking_Mode, INT_ Message_Flag, INT_ Number_of_Bnd_Edges,
             const INT_ *Bnd_Edge_Grid_BC_Flag, const INT_ *Bnd_Edge_Neighbors,
             const INT_ *Bnd_Edge_Connectivity, INT_ *Bnd_Edge_Mark)
{
  const bool marking = Marking_Mode == 1;
  const INT_ *nbr = Bnd_Edge_Neighbors;
  const INT_ *bedge = Bnd_Edge_Connectivity;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking           : B-Edges           =%10i", Number_of_Bnd_Edges));
  // Entry 0 (next) connects through node 2, entry 1 (previous) through node 1.
  auto via = [bedge](INT_ e, int k) { return k == 0 ? bedge[2 * e + 1] : bedge[2 * e]; };
  bool bad = false;
  for (INT_ i = 1; i <= Number_of_Bnd_Edges; ++i)
    for (int k = 0; k < 2; ++k) {
      const INT_ e = nbr[2 * i + k];
      if (e <= 0)
        continue;
      bool ok = false;
      // Edge e may name i in either of its entries, provided both entries meet at the same node.
      // For edge 1 = 1->2 and edge 2 = 2->3, the next entry of 1 and the previous entry of 2 both
      // connect through node 2.
      for (int j = 0; j < 2; ++j)
        if (nbr[2 * e + j] == i && via(e, j) == via(i, k))
          ok = true;
      if (ok)
        continue;
      if (!marking)
        return ug_error(203, "boundary edge connectivity is not valid");
      Bnd_Edge_Mark[i] = Bnd_Edge_Mark[e] = -1;
      bad = true;
    }
  if (bad)
    return ug_error(200200, "boundary edge connectivity is not valid");

  if (Open_Check == 1) {
    bool open = false;
    for (INT_ i = 1; i <= Number_of_Bnd_Edges; ++i) {
      if (nbr[2 * i] != 0 && nbr[2 * i + 1] != 0)
        continue;
      // Without a code array no edge is excused.
      if (Bnd_Edge_Grid_BC_Flag && open_end_allowed(Bnd_Edge_Grid_BC_Flag[i]))
        continue;
      if (!marking)
        return ug_error(209, "open boundary curve found");
      Bnd_Edge_Mark[i] = -1;
      open = true;
    }
    if (open)
      return ug_error(200213, "open boundary curve found");
  }
  if (Message_Flag == 2)
    ug_message("Checking           : Connectivity OK");
  return 0;
}

// Starting at item 1 selects all edges, so the null flag array is not read. Each node's run lists
// its edges in increasing number.
int ug2_ibein(INT_ Number_of_Bnd_Edges, INT_ *Max_List_Length, INT_ Number_of_Nodes, INT_ *List_Length,
              const INT_ *Bnd_Edge_Connectivity, INT_ **Node_Bnd_Edge_List, INT_ *Node_Bnd_Edge_Index)
{
  return ug23_build_node_list(2, 1, Number_of_Bnd_Edges, nullptr, Max_List_Length, Number_of_Nodes,
                              List_Length, Bnd_Edge_Connectivity, Node_Bnd_Edge_List, Node_Bnd_Edge_Index,
                              100203, "unable to allocate required memory");
}

// Works in stages and returns as soon as the links are complete: duplicates, plain links, the
// remaining nodes, and only if head-on edges were met a full relink and reversal. Edge_Work holds
// the chain class (0 or -1) in stage 3 and the visited flag in stage 5. Bnd_Edge_Mark is only ever
// set to -1 here, never cleared. Connectivity changes in stage 5 alone.
int ug2_ibeibe(INT_ Marking_Mode, INT_ Message_Flag, INT_ Multiply_Connected_Option, INT_ Reorient_Option,
               INT_ Number_of_Bnd_Edges, INT_ Coordinate_Switch, const INT_ *Node_Bnd_Edge_List,
               INT_ *Bnd_Edge_Connectivity, const INT_ *Node_Bnd_Edge_Index, INT_ *Edge_Work,
               INT_ *Bnd_Edge_Neighbors, INT_ *Bnd_Edge_Mark, const double *Coordinates)
{
  const bool marking = Marking_Mode == 1;
  const INT_ nb = Number_of_Bnd_Edges;
  INT_ *bedge = Bnd_Edge_Connectivity;
  INT_ *nbr = Bnd_Edge_Neighbors;
  INT_ *work = Edge_Work;
  const INT_ *list = Node_Bnd_Edge_List;
  const INT_ *index = Node_Bnd_Edge_Index;
  auto n1 = [bedge](INT_ e) { return bedge[2 * e]; };
  auto n2 = [bedge](INT_ e) { return bedge[2 * e + 1]; };
  // The run of v ends where the run of v + 1 starts, which is why the index needs an entry after
  // the last node.
  auto degree = [index](INT_ v) { return index[v + 1] - index[v]; };
  // next(r) = s and previous(s) = r
  auto link = [nbr](INT_ r, INT_ s) {
    nbr[2 * r] = s;
    nbr[2 * s + 1] = r;
  };

  // 1. Duplicate edges, in either direction.
  bool duplicate = false;
  for (INT_ m = 1; m <= nb; ++m) {
    const INT_ a = n1(m), b = n2(m);
    // Searching the edges at node a is enough, since a duplicate in either direction touches a as
    // well.
    for (INT_ p = index[a]; p < index[a + 1]; ++p) {
      const INT_ e = list[p];
      if (e == m || !((n1(e) == a && n2(e) == b) || (n1(e) == b && n2(e) == a)))
        continue;
      if (!marking)
        return ug_error(241, "duplicate boundary edges found");
      Bnd_Edge_Mark[m] = Bnd_Edge_Mark[e] = -1;
      duplicate = true;
    }
  }
  if (duplicate)
    return ug_error(200212, "duplicate boundary edges found");

  // 2. Simple links at nodes of degree two.
  for (INT_ e = 1; e <= nb; ++e) {
    // All entries are cleared before the first link, because linking r also writes an entry of
    // another edge.
    nbr[2 * e] = nbr[2 * e + 1] = 0;
    work[e] = 0;
  }
  for (INT_ r = 1; r <= nb; ++r) {
    const INT_ v = n2(r);
    if (degree(v) != 2)
      continue;
    // The other one of the two edges at v. It equals r when r starts and ends at v, and such an
    // edge is not linked to itself.
    const INT_ s = list[index[v]] != r ? list[index[v]] : list[index[v] + 1];
    if (s != r && n1(s) == v)
      link(r, s);
  }
  // At a node of degree two an edge can be the next of just one other edge. When all next entries
  // are set they are therefore a permutation, the previous entries are set too, and only closed
  // loops remain.
  bool all_linked = true;
  for (INT_ r = 1; r <= nb && all_linked; ++r)
    all_linked = nbr[2 * r] != 0;
  if (all_linked)
    return 0;

  // 3a. Edges of open chains form a class of their own (work -1).
  for (INT_ e = 1; e <= nb; ++e) {
    // A node of degree one marks the end of a chain; the class then spreads along the links made
    // so far in both directions. Stage 3b compares only edges of equal class, so a chain that ends
    // on a loop does not count there: the loop still sees one edge in and one out at that node.
    if (work[e] == -1 || (degree(n1(e)) != 1 && degree(n2(e)) != 1))
      continue;
    work[e] = -1;
    for (INT_ t = nbr[2 * e]; t != 0 && work[t] != -1; t = nbr[2 * t])
      work[t] = -1;
    for (INT_ t = nbr[2 * e + 1]; t != 0 && work[t] != -1; t = nbr[2 * t + 1])
      work[t] = -1;
  }

  // 3b. Every edge at its node 2.
  int failure = 0;
  bool failed = false, resolved = false, reorient = false;
  const double *xy = Coordinates;
  for (INT_ r = 1; r <= nb; ++r) {
    const INT_ v = n2(r);
    // r itself ends at v, hence ending starts at 1.
    INT_ starting = 0, ending = 1, s = 0;
    for (INT_ p = index[v]; p < index[v + 1]; ++p) {
      const INT_ t = list[p];
      if (t == r || work[t] != work[r])
        continue;
      if (n1(t) == v) {
        ++starting;
        s = t;
      }
      if (n2(t) == v)
        ++ending;
    }
    int f = 0;
    // Three cases are left. One in and none out is an open end and stays unlinked, one in and one
    // out is a plain link, and two in with none out means two edges meet head-on, so one of them
    // has to be reversed.
    if (starting + ending < 3) {
      if (starting == 1)
        link(r, s);
      if (ending == 2) {
        if (Reorient_Option == 1) {
          // Reversal and angle choice exclude each other, whichever comes first: the relink of
          // stage 4 starts from empty entries and accepts only two edges per node, so a choice
          // made by angle could not survive it.
          if (resolved)
            f = 4;
          else
            reorient = true;
        } else {
          f = 5;
        }
      }
    } else if (Multiply_Connected_Option == 0) {
      f = 2;
    } else if (Multiply_Connected_Option == 1 && Coordinate_Switch == 2) {
      // Edges can be paired only when as many leave v as arrive. Two in and two out go on to the
      // angle choice, two in and one out give f = 1, three in and one out give f = 3.
      if ((starting + ending) % 2 != 0) {
        f = 1;
      } else if (starting != ending) {
        f = 3;
      } else if (reorient) {
        f = 4;
      } else {
        // Leave v along the edge that turns most to the right of r's
        // direction, so that loops touching at v stay apart.
        const double dx = xy[2 * v] - xy[2 * n1(r)], dy = xy[2 * v + 1] - xy[2 * n1(r) + 1];
        // Lies below the range of the measure, which runs from -3 to 1, so the first comparable
        // edge is taken.
        double best = -4.0;
        INT_ chosen = 0;
        for (INT_ p = index[v]; p < index[v + 1]; ++p) {
          const INT_ t = list[p];
          if (t == r || work[t] != work[r] || n1(t) != v)
            continue;
          const double wx = xy[2 * v] - xy[2 * n2(t)], wy = xy[2 * v + 1] - xy[2 * n2(t) + 1];
          const double c =
              (dx * wx + dy * wy) / (std::sqrt(dx * dx + dy * dy) * std::sqrt(wx * wx + wy * wy));
          // Ranks the leaving edges by turn without an arc function. w points back from the far
          // node of t to v. Arriving eastwards, d = (1,0), an edge going north gives w = (0,-1)
          // and 0, one straight on gives -1, and one going south gives -2; the largest value, the
          // sharpest turn to the left, wins. An edge of zero length yields NaN, which fails the
          // comparison below and is not chosen.
          const double measure = wx * dy - wy * dx >= 0.0 ? c : -2.0 - c;
          if (measure >= best) {
            best = measure;
            chosen = t;
          }
        }
        // An edge can follow only one other. If the chosen edge already has a different
        // predecessor, the pairing at v is contradictory.
        if (chosen == 0 || (nbr[2 * chosen + 1] != 0 && nbr[2 * chosen + 1] != r)) {
          f = 4;
        } else {
          link(r, chosen);
          resolved = true;
        }
      }
    } else if (reorient) {
      f = 4;
    }
    if (f != 0) {
      // A later failing node replaces the number of an earlier one, so the last failure decides
      // which error is reported.
      failure = f;
      failed = true;
    }
    // `failed` is sticky on purpose: once one node has failed, the edges at
    // every node visited after it are marked as well, so that the marks show
    // all of the region the check could no longer vouch for.
    if (failed) {
      // Outside marking mode every kind of failure gives the same number; the distinction by f
      // reaches the caller only through marking mode.
      if (!marking)
        return ug_error(204, "boundary edge ordering is wrong");
      for (INT_ p = index[v]; p < index[v + 1]; ++p)
        Bnd_Edge_Mark[list[p]] = -1;
    }
  }
  if (failed) {
    switch (failure) {
    case 1:
      return ug_error(200201, "multiply connected boundary edge connectivity is wrong");
    case 2:
      return ug_error(200202, "multiply connected boundary edges found");
    case 3:
      (void)ug_error(200214, "boundary edges not ordered correctly");
      ug_error_message(kCannotReorder);
      return 200214;
    case 4:
      (void)ug_error(200215, "boundary edges not ordered correctly");
      ug_error_message(kCannotReorder);
      return 200215;
    default:
      return ug_error(200216, "boundary edges not ordered correctly");
    }
  }
  // Without head-on edges the links of stages 2 and 3 stand, including zero entries at open ends.
  if (!reorient)
    return 0;

  // 4. Re-orientation: relink every edge at both of its nodes, whatever the
  // directions; each node must then join exactly two edges. (Linking only at
  // one end of each edge can leave a node between two edges that both start
  // there without a link.)
  bool extra = false, lonely = false;
  for (INT_ e = 1; e <= nb; ++e)
    nbr[2 * e] = nbr[2 * e + 1] = 0;
  for (INT_ r = 1; r <= nb; ++r)
    for (int slot = 0; slot < 2; ++slot) {
      // Entry 0 takes the other edge at node 2 and entry 1 the one at node 1. Until stage 5 has
      // passed, two neighbours may therefore name each other in the same entry.
      const INT_ v = slot == 0 ? n2(r) : n1(r);
      INT_ u = 0, count = 0;
      for (INT_ p = index[v]; p < index[v + 1]; ++p) {
        const INT_ t = list[p];
        if (t == r)
          continue;
        if (++count == 1) {
          u = t;
          continue;
        }
        if (!marking)
          return ug_error(205, "duplicate boundary edges found");
        Bnd_Edge_Mark[t] = -1;
        extra = true;
      }
      // An open end has no second edge, so a grid that needs reversal must consist of closed loops
      // only.
      if (count == 0) {
        if (!marking)
          return ug_error(206, "duplicate boundary edges found");
        Bnd_Edge_Mark[r] = -1;
        lonely = true;
      }
      nbr[2 * r + slot] = u;
    }
  if (extra) {
    (void)ug_error(200203, "boundary edges not ordered correctly");
    ug_error_message(kCannotReorder);
    return 200203;
  }
  if (lonely)
    return ug_error(200204, "reordered boundary edge found without neighbor");

  // 5. Walk each loop from its lowest-numbered edge, which keeps its
  // direction, and reverse every edge met backwards.
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Re-ordering B-Edges: B-Edges           =%10i", nb));
  INT_ reversed = 0;
  int walk_error = 0;
  for (INT_ e = 1; e <= nb; ++e)
    work[e] = 0;
  // Starts rise and visited edges are skipped, so each loop is entered at its lowest edge.
  for (INT_ start = 1; start <= nb; ++start) {
    if (work[start] != 0)
      continue;
    work[start] = 1;
    INT_ prev = start, cur = nbr[2 * start], steps = 0;
    while (cur != 0 && cur != start) {
      // A walk longer than the number of edges is circling without returning to its start; the
      // count ends it.
      if (++steps > nb) {
        if (!marking)
          return ug_error(208, "boundary edge connectivity is not valid");
        Bnd_Edge_Mark[cur] = Bnd_Edge_Mark[start] = -1;
        walk_error = 200206;
        break;
      }
      // The edge is met backwards when its next entry leads to where the walk came from. With
      // edges 1->2, 3->2, 3->1 the walk reaches edge 2 from edge 1 and finds 1 in its next entry;
      // after the swap it is 2->3 with next edge 3. The test is unambiguous because a loop of two
      // edges was already rejected as a duplicate.
      if (nbr[2 * cur] == prev) {
        std::swap(bedge[2 * cur], bedge[2 * cur + 1]);
        std::swap(nbr[2 * cur], nbr[2 * cur + 1]);
        ++reversed;
      } else if (nbr[2 * cur + 1] != prev) {
        if (!marking)
          return ug_error(207, "boundary edge connectivity is not valid");
        Bnd_Edge_Mark[cur] = Bnd_Edge_Mark[prev] = -1;
        walk_error = 200205;
        break;
      }
      work[cur] = 1;
      prev = cur;
      cur = nbr[2 * cur];
    }
  }
  if (walk_error == 200205)
    return ug_error(200205, "boundary edge connectivity is not valid");
  if (walk_error == 200206)
    return ug_error(200206, "boundary edge connectivity is not valid");
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Re-ordering B-Edges: Re-ordered B-Edges=%10i", reversed));
  return 0;
}

// Scanning from edge 1 gives objects numbers in the order of their lowest edge, and ug2_ibor
// depends on that order. A closed loop ends when the walk meets an edge that has a number.
void ug2_iboibe(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Objects,
                const INT_ *Bnd_Edge_Neighbors, INT_ *Bnd_Edge_Object)
{
  const INT_ *nbr = Bnd_Edge_Neighbors;
  INT_ *obj = Bnd_Edge_Object;
  ug_set_int(1, Number_of_Bnd_Edges, 0, obj);
  INT_ n = 0;
  for (INT_ s = 1; s <= Number_of_Bnd_Edges; ++s) {
    if (obj[s] != 0)
      continue;
    obj[s] = ++n;
    INT_ t = nbr[2 * s];
    while (t > 0 && obj[t] == 0) {
      obj[t] = n;
      t = nbr[2 * t];
    }
    // The forward walk ran off an open end, so the part of the chain before s still has to be
    // numbered.
    if (t == 0)
      for (t = nbr[2 * s + 1]; t > 0 && obj[t] == 0; t = nbr[2 * t + 1])
        obj[t] = n;
  }
  *Number_of_Objects = n;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary Objects   : Objects           =%10i", n));
}

namespace
{

// Calls f(edge) for the edges of the object that starts at edge s: forward
// along next edges until the loop closes, and for an open chain also
// backward from s. f may reverse the edge it is given.
template <class F> void for_each_object_edge(INT_ s, INT_ n, const INT_ *nbr, const INT_ *obj, F f)
{
  const INT_ object = obj[s];
  // Read before the first call of f, which may swap the entries of s and would then send the
  // backward walk the wrong way.
  const INT_ before = nbr[2 * s + 1];
  INT_ t = s, steps = 0;
  bool open = false;
  for (;;) {
    const INT_ next = nbr[2 * t];
    f(t);
    if (next == s)
      break;
    // The step limit keeps inconsistent links from looping for ever; only a real open end leads to
    // the backward walk.
    if (next <= 0 || obj[next] != object || ++steps > n) {
      open = next <= 0;
      break;
    }
    t = next;
  }
  if (!open)
    return;
  for (t = before, steps = 0; t > 0 && t != s && obj[t] == object && ++steps <= n;) {
    const INT_ prev = nbr[2 * t + 1];
    f(t);
    t = prev;
  }
}

} // namespace

// Finds the external loop by its extent, orients the objects one at a time, and renumbers last.
// Neighbour links and node lists must be complete, and the objects must be numbered as ug2_iboibe
// does it.
void ug2_ibor(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Objects, INT_ Number_of_Nodes,
              INT_ *Bnd_Edge_Neighbors, const INT_ *Node_Bnd_Edge_List, INT_ *Bnd_Edge_Object,
              INT_ *Bnd_Edge_Connectivity, const INT_ *Node_Bnd_Edge_Index, const double *Coordinates)
{
  const INT_ nb = Number_of_Bnd_Edges;
  INT_ *nbr = Bnd_Edge_Neighbors;
  INT_ *obj = Bnd_Edge_Object;
  INT_ *bedge = Bnd_Edge_Connectivity;
  const double *xy = Coordinates;
  if (nb < 1 || Number_of_Nodes < 1 || Number_of_Objects < 1)
    return;

  double xmin = xy[2], xmax = xy[2], ymin = xy[3], ymax = xy[3];
  for (INT_ n = 2; n <= Number_of_Nodes; ++n) {
    xmin = std::fmin(xmin, xy[2 * n]);
    xmax = std::fmax(xmax, xy[2 * n]);
    ymin = std::fmin(ymin, xy[2 * n + 1]);
    ymax = std::fmax(ymax, xy[2 * n + 1]);
  }

  // Objects are numbered in the order of their lowest edge, so a scan of the
  // edges meets the first edge of each object in object order.
  INT_ external = 0, external_first = 0;
  for (INT_ e = 1, seen = 0; e <= nb && external == 0; ++e) {
    if (obj[e] <= seen)
      continue;
    seen = obj[e];
    double oxmin = xy[2 * bedge[2 * e]], oxmax = oxmin;
    double oymin = xy[2 * bedge[2 * e] + 1], oymax = oymin;
    for_each_object_edge(e, nb, nbr, obj, [&](INT_ t) {
      // In a closed loop every node is node 1 of some edge, so looking at one end is enough.
      const INT_ a = bedge[2 * t];
      oxmin = std::fmin(oxmin, xy[2 * a]);
      oxmax = std::fmax(oxmax, xy[2 * a]);
      oymin = std::fmin(oymin, xy[2 * a + 1]);
      oymax = std::fmax(oymax, xy[2 * a + 1]);
    });
    // Exact comparison works because both boxes hold copies of the same coordinates, with no
    // arithmetic in between.
    if (oxmin == xmin && oxmax == xmax && oymin == ymin && oymax == ymax) {
      external = seen;
      external_first = e;
    }
  }

  // The external loop runs counter-clockwise, every other one clockwise;
  // without an external loop all are taken as outer loops.
  auto orient = [&](INT_ first, INT_ number, bool outer) {
    const INT_ object = obj[first];
    // Leftmost node (the later edge wins ties) and the steepest edge there
    // tell which way the loop runs.
    INT_ left = 0, left_edge = 0;
    for_each_object_edge(first, nb, nbr, obj, [&](INT_ t) {
      const INT_ a = bedge[2 * t];
      if (left == 0 || xy[2 * a] < xy[2 * left] || (xy[2 * a] == xy[2 * left] && t > left_edge)) {
        left = a;
        left_edge = t;
      }
    });
    double best = -1.0, sign = 0.0;
    // At the leftmost node a counter-clockwise loop runs downwards, so sign is positive. In the
    // unit square 1 (0,0), 2 (1,0), 3 (1,1), 4 (0,1) with edges 1->2, 2->3, 3->4, 4->1, the tie at
    // x = 0 goes to edge 4 and node 4. Edge 3 is level there, edge 4 has dy = -1 and gives sign =
    // 1: kept as an outer loop, reversed as a hole.
    for (INT_ p = Node_Bnd_Edge_Index[left]; p < Node_Bnd_Edge_Index[left + 1]; ++p) {
      const INT_ t = Node_Bnd_Edge_List[p];
      // Another loop may touch this one at the node and must not decide its direction.
      if (obj[t] != object)
        continue;
      const double dx = xy[2 * bedge[2 * t + 1]] - xy[2 * bedge[2 * t]];
      const double dy = xy[2 * bedge[2 * t + 1] + 1] - xy[2 * bedge[2 * t] + 1];
      const double l = std::sqrt(dx * dx + dy * dy);
      if (l == 0.0)
        continue;
      if (std::fabs(dy) / l > best) {
        best = std::fabs(dy) / l;
        sign = -dy / l;
      }
    }
    // A sign of zero, as when all edges at the node are level, leaves the loop as it is.
    if ((outer && sign < 0.0) || (!outer && sign > 0.0)) {
      for_each_object_edge(first, nb, nbr, obj, [&](INT_ t) {
        std::swap(bedge[2 * t], bedge[2 * t + 1]);
        std::swap(nbr[2 * t], nbr[2 * t + 1]);
      });
      if (Message_Flag == 2)
        ug_message(ug_sprintf("Boundary Objects   : Re-Ordered Object =%10i", number));
    }
  };
  if (external != 0)
    orient(external_first, 1, true);
  for (INT_ e = 1, seen = 0; e <= nb; ++e) {
    if (obj[e] <= seen)
      continue;
    seen = obj[e];
    if (seen == external)
      continue;
    // Objects before the external one move up by one place, so the message shows the number they
    // will have.
    orient(e, seen < external ? seen + 1 : seen, external == 0);
  }
  // Done after all loops are oriented, because the scan above relies on object numbers rising with
  // the lowest edge. With external object 3 of 4, the numbers 1, 2, 3, 4 become 2, 3, 1, 4.
  if (external > 1)
    for (INT_ e = 1; e <= nb; ++e) {
      if (obj[e] == external)
        obj[e] = 1;
      else if (obj[e] > 0 && obj[e] < external)
        ++obj[e];
    }
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary Objects   : External Object   =%10i", external));
}

// Owns the work arrays for the whole sequence and ends at the first step that fails. A reversal
// made by an earlier step stays in the caller's connectivity even when a later step reports an
// error.
int ug2_chkbedge(INT_ Message_Flag, INT_ Open_Check, INT_ Marking_Mode, INT_ Multiply_Connected_Option,
                 INT_ Reorient_Option, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                 const INT_ *Bnd_Edge_Grid_BC_Flag, INT_ *Bnd_Edge_Connectivity, INT_ *Bnd_Edge_Mark,
                 const double *Coordinates)
{
  // The node list is built with one index entry per node: a negative count
  // would size it below what the build writes.
  if (Number_of_Bnd_Edges < 0 || Number_of_Nodes < 0)
    return ug_error(214, "negative boundary edge or node count");
  const std::size_t ne1 = static_cast<std::size_t>(Number_of_Bnd_Edges) + 1;
  const std::size_t nn1 = static_cast<std::size_t>(Number_of_Nodes) + 1;
  INT_ err = 0;
  ug_unique_ptr<INT_> nbr(ug_alloc_array<INT_>(&err, 2 * ne1));
  ug_unique_ptr<INT_> obj(ug_alloc_array<INT_>(&err, ne1));
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, nn1 + 1));
  ug_unique_ptr<INT_> edge_work(ug_alloc_array<INT_>(&err, ne1));
  ug_unique_ptr<INT_> node_work(ug_alloc_array<INT_>(&err, nn1));
  if (err != 0)
    return ug_error(100206, "unable to allocate required memory");

  int status = ug2_chkbn(Marking_Mode, Message_Flag, Number_of_Bnd_Edges, Number_of_Nodes,
                         Bnd_Edge_Connectivity, node_work.get(), Bnd_Edge_Mark);
  if (status != 0)
    return status;
  // Capacity 0 and a null list make the builder allocate what it needs. With no edges the total
  // does not exceed 0 and the list stays null, which the later steps never read in that case.
  INT_ capacity = 0, length = 0;
  INT_ *list_raw = nullptr;
  status = ug2_ibein(Number_of_Bnd_Edges, &capacity, Number_of_Nodes, &length, Bnd_Edge_Connectivity,
                     &list_raw, index.get());
  // Ownership is taken before the status is tested, so the early returns do not leave the list
  // behind.
  ug_unique_ptr<INT_> list(list_raw);
  if (status != 0)
    return status;
  // The value 2 states that planar coordinates are present, which the choice by angle requires.
  status = ug2_ibeibe(Marking_Mode, Message_Flag, Multiply_Connected_Option, Reorient_Option,
                      Number_of_Bnd_Edges, 2, list.get(), Bnd_Edge_Connectivity, index.get(), edge_work.get(),
                      nbr.get(), Bnd_Edge_Mark, Coordinates);
  if (status != 0)
    return status;
  INT_ objects = 0;
  ug2_iboibe(Message_Flag, Number_of_Bnd_Edges, &objects, nbr.get(), obj.get());
  ug2_ibor(Message_Flag, Number_of_Bnd_Edges, objects, Number_of_Nodes, nbr.get(), list.get(), obj.get(),
           Bnd_Edge_Connectivity, index.get(), Coordinates);
  // Runs last so that it sees the links after all reversals.
  return ug2_chkb(Open_Check, Marking_Mode, Message_Flag, Number_of_Bnd_Edges, Bnd_Edge_Grid_BC_Flag,
                  nbr.get(), Bnd_Edge_Connectivity, Bnd_Edge_Mark);
}
