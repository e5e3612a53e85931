// Triangulation of the boundary nodes: the enlarged box, node insertion by
// point location and splitting, and the sweeps of boundary-node insertion.
//
// molv2_ins is the insertion primitive of every later step. It locates the
// point by a walk (ug2_srch) and classifies it with its area coordinates:
// clearly inside (split into three), near one edge (split that edge and the
// triangle across it into four), or on a node (refused). Near-edge points
// are deferred in mode 0 so that boundary insertion first takes the easy
// points; modes 1 and 2 decide with a second, tighter walk. It never swaps:
// its callers reconnect afterwards.
#include "molv2_internal.h"
#include "rec2.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>

namespace
{

inline double area2(const double *xy, INT_ a, INT_ b, INT_ c)
{
  return (xy[2 * b] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * a + 1]) -
         (xy[2 * b + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * a]);
}

// In triangle t, the entry that names triangle old becomes new_t.
inline void renamed(INT_ *nbr, INT_ t, INT_ old_t, INT_ new_t)
{
  if (t < 1)
    return;
  INT_ *n = nbr + 3 * t;
  for (int k = 0; k < 3; ++k)
    if (n[k] == old_t) {
      n[k] = new_t;
      return;
    }
}

// Progress interval of boundary insertion: 10^max(log10(n) - 1, 0), rounded.
INT_ progress_interval(INT_ n)
{
  const double e = std::max(std::log10(static_cast<double>(std::max<INT_>(n, 1))) - 1.0, 0.0);
  return static_cast<INT_>(std::round(std::pow(10.0, e)));
}

} // namespace

void molv2_binl(INT_ *Number_of_Nodes, INT_ *Number_of_Trias, INT_ *Number_of_Box_Nodes, INT_ *Tria_Neighbors,
                INT_ *Tria_Connectivity, double *Coordinates, double cbidx)
{
  const INT_ n = *Number_of_Nodes;
  double *xy = Coordinates;
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
  if (n >= 1) {
    xmin = xmax = xy[2];
    ymin = ymax = xy[3];
  }
  for (INT_ i = 2; i <= n; ++i) {
    xmin = std::min(xmin, xy[2 * i]), xmax = std::max(xmax, xy[2 * i]);
    ymin = std::min(ymin, xy[2 * i + 1]), ymax = std::max(ymax, xy[2 * i + 1]);
  }
  const double d = cbidx * std::max(xmax - xmin, ymax - ymin);
  const double corner[4][2] = {
      {xmin - d, ymin - d}, {xmax + d, ymin - d}, {xmax + d, ymax + d}, {xmin - d, ymax + d}};
  for (INT_ k = 0; k < 4; ++k) {
    xy[2 * (n + 1 + k)] = corner[k][0];
    xy[2 * (n + 1 + k) + 1] = corner[k][1];
  }
  INT_ *t = Tria_Connectivity, *nb = Tria_Neighbors;
  t[3] = n + 1, t[4] = n + 2, t[5] = n + 3;
  nb[3] = 0, nb[4] = 2, nb[5] = 0;
  t[6] = n + 1, t[7] = n + 3, t[8] = n + 4;
  nb[6] = 0, nb[7] = 0, nb[8] = 1;
  *Number_of_Trias = 2;
  *Number_of_Box_Nodes = 4;
  *Number_of_Nodes = n + 4;
}

INT_ molv2_ins(INT_ *Tria, INT_ First_Tria, INT_ Node, INT_ *Search_Counter, INT_ *Second_Tria, INT_ Mode,
               double tol1, double tol2, double tol3, double x, double y, INT_ Number_of_Trias,
               INT_ Max_Number_of_Trias, INT_ ninsmax, INT_ *Near_Edge_Count, INT_ *Tria_Neighbors,
               INT_ *Tria_Connectivity, INT_ *Tria_Subdivision, INT_ *Tria_Mark, const double *Coordinates)
{
  INT_ *conn = Tria_Connectivity, *nbr = Tria_Neighbors, *sub = Tria_Subdivision;
  const double *xy = Coordinates;
  const INT_ ntria = Number_of_Trias;

  // 1. Locate.
  double w[3];
  INT_ t = *Tria;
  if (t < 1 || t > ntria)
    t = ntria;
  ++*Search_Counter;
  if (ug2_srch(&t, *Search_Counter, 0, ntria, nbr, conn, tol1, tol1, x, y, Tria_Mark, w, xy) !=
      UG2_SRCH_FOUND)
    return MOLV2_INS_NOT_FOUND;
  *Tria = t;
  if (t < First_Tria)
    return MOLV2_INS_LOW1;
  INT_ level = 1;
  if (sub) {
    if (sub[t] >= ninsmax)
      return MOLV2_INS_LIMIT;
    level = sub[t] + 1;
  }

  // 2. Classify.
  int edge = -1; // local node whose coordinate marks the edge to split
  const bool below2 = w[0] < tol2 || w[1] < tol2 || w[2] < tol2;
  const bool below1 = w[0] < tol1 || w[1] < tol1 || w[2] < tol1;
  if (below2 && below1) {
    if (Mode == 0) {
      if ((w[0] < tol1) + (w[1] < tol1) + (w[2] < tol1) == 1)
        ++*Near_Edge_Count;
      return MOLV2_INS_DEFERRED;
    }
    const double tolg = std::exp(0.5 * (std::log(tol3) + std::log(tol1)));
    ++*Search_Counter;
    if (ug2_srch(&t, *Search_Counter, 0, ntria, nbr, conn, tolg, tolg, x, y, Tria_Mark, w, xy) !=
        UG2_SRCH_FOUND)
      return MOLV2_INS_LOST2;
    *Tria = t;
    if (t < First_Tria)
      return MOLV2_INS_LOW2;
    if (sub) {
      if (sub[t] >= ninsmax)
        return MOLV2_INS_LIMIT;
      level = sub[t] + 1;
    }
    double threshold = tol2;
    auto count_below = [&](double tol) { return (w[0] < tol) + (w[1] < tol) + (w[2] < tol); };
    int count = count_below(tol2);
    if (Mode == 2 && count == 2) {
      // Tighter thresholds decide between an edge and a node; a point
      // exactly on a node keeps two zero coordinates and is refused.
      for (double tol : {tol1, tol3}) {
        const int c = count_below(tol);
        count = c;
        threshold = tol;
        if (c != 2)
          break;
      }
    }
    if (count >= 2)
      return MOLV2_INS_ON_NODE;
    if (count == 1)
      for (int k = 0; k < 3; ++k)
        if (w[k] < threshold)
          edge = k;
  }

  if (edge < 0) {
    // 3. Split into three.
    if (ntria + 2 > Max_Number_of_Trias)
      return MOLV2_INS_NO_ROOM;
    const INT_ t1 = ntria + 1, t2 = ntria + 2;
    INT_ *c = conn + 3 * t, *n = nbr + 3 * t;
    const INT_ a = c[0], b = c[1], cc = c[2];
    const INT_ na = n[0], nb = n[1], nc = n[2];
    c[0] = a, c[1] = b, c[2] = Node;
    n[0] = t1, n[1] = t2, n[2] = nc;
    INT_ *c1 = conn + 3 * t1, *n1 = nbr + 3 * t1;
    c1[0] = b, c1[1] = cc, c1[2] = Node;
    n1[0] = t2, n1[1] = t, n1[2] = na;
    INT_ *c2 = conn + 3 * t2, *n2 = nbr + 3 * t2;
    c2[0] = cc, c2[1] = a, c2[2] = Node;
    n2[0] = t, n2[1] = t1, n2[2] = nb;
    renamed(nbr, na, t, t1);
    renamed(nbr, nb, t, t2);
    Tria_Mark[t] = Tria_Mark[t1] = Tria_Mark[t2] = 0;
    if (sub)
      sub[t] = sub[t1] = sub[t2] = level;
    *Second_Tria = 0;
    return MOLV2_INS_SPLIT3;
  }

  // 4. Split of the edge opposite local node `edge`.
  const int k = edge, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  INT_ *c = conn + 3 * t, *n = nbr + 3 * t;
  const INT_ f = n[k];
  if (f < 1)
    return MOLV2_INS_HULL_EDGE;
  if (sub) {
    level = std::max(level, sub[f] + 1);
    if (level > ninsmax)
      return MOLV2_INS_EDGE_REFUSED;
  }
  const INT_ a = c[k], b = c[k1], cc = c[k2];
  INT_ *cf = conn + 3 * f, *nf = nbr + 3 * f;
  int m = 0;
  while (m < 3 && nf[m] != t)
    ++m;
  if (m == 3)
    return MOLV2_INS_HULL_EDGE;
  const INT_ d = cf[m];
  // Each of the four new triangles must pass the relative area test of the
  // grid check: doubled area at least tol3 times the square of its own
  // larger coordinate extent. (Measuring them all against the extent of the
  // whole quadrilateral would refuse splits next to a far apex, such as a
  // box corner, on finely sampled curves, whose triangles are well shaped
  // on their own scale.) The new node's coordinates are read from (x, y).
  auto too_thin = [&](INT_ u, INT_ v) {
    const double ux = xy[2 * u], uy = xy[2 * u + 1], vx = xy[2 * v], vy = xy[2 * v + 1];
    const double a2 = (ux - x) * (vy - y) - (uy - y) * (vx - x);
    const double sx = std::max({x, ux, vx}) - std::min({x, ux, vx});
    const double sy = std::max({y, uy, vy}) - std::min({y, uy, vy});
    const double s = std::max(sx, sy);
    return a2 < tol3 * s * s;
  };
  if (too_thin(cc, a) || too_thin(a, b) || too_thin(b, d) || too_thin(d, cc))
    return MOLV2_INS_EDGE_REFUSED;
  if (ntria + 2 > Max_Number_of_Trias)
    return MOLV2_INS_NO_ROOM;

  const INT_ tb = n[k1], tc = n[k2];                     // across from b and from c
  const INT_ fc = nf[(m + 1) % 3], fb = nf[(m + 2) % 3]; // F: d = m, c = m+1, b = m+2
  const INT_ t1 = ntria + 1, t2 = ntria + 2;
  c[0] = b, c[1] = Node, c[2] = a;
  n[0] = t1, n[1] = tc, n[2] = t2;
  INT_ *c1 = conn + 3 * t1, *n1 = nbr + 3 * t1;
  c1[0] = Node, c1[1] = cc, c1[2] = a;
  n1[0] = tb, n1[1] = t, n1[2] = f;
  cf[0] = cc, cf[1] = Node, cf[2] = d;
  nf[0] = t2, nf[1] = fb, nf[2] = t1;
  INT_ *c2 = conn + 3 * t2, *n2 = nbr + 3 * t2;
  c2[0] = Node, c2[1] = b, c2[2] = d;
  n2[0] = fc, n2[1] = f, n2[2] = t;
  renamed(nbr, tb, t, t1);
  renamed(nbr, fc, f, t2);
  Tria_Mark[t] = Tria_Mark[t1] = Tria_Mark[f] = Tria_Mark[t2] = 0;
  if (sub)
    sub[t] = sub[t1] = sub[f] = sub[t2] = level;
  *Second_Tria = f;
  return MOLV2_INS_SPLIT4;
}

int molv2_bins(INT_ Message_Code, INT_ Message_Flag, INT_ Criterion, INT_ *Display_Flag,
               INT_ *Number_of_Trias, INT_ Max_Number_of_Trias, double tol1, double tol2, double tol3,
               INT_ ninsmax, INT_ Number_of_Box_Nodes, INT_ Number_of_Nodes, INT_ *Tria_Neighbors,
               INT_ *Node_Insert_Flag, INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Scratch,
               INT_ *Tria_Mark, double *Coordinates)
{
  const INT_ nnode = Number_of_Nodes, nins = Number_of_Nodes - Number_of_Box_Nodes;
  INT_ &ntria = *Number_of_Trias;
  const INT_ every = 2 * progress_interval(nnode);
  INT_ inserted = 0;
  auto report = [&](INT_ done) {
    if (Message_Flag == 1)
      molv2_message(Message_Code, ntria, done);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("B-Node Insertion   : Nodes, Faces      =%10i%10i", done, ntria));
  };
  report(0);
  for (INT_ i = 1; i <= nins; ++i)
    Node_Insert_Flag[i] = 1;

  // Walks start from the newest triangle, or where the last walk ended when
  // its node was left for later (a run of deferred nodes would otherwise
  // walk ever farther from the last insertion).
  INT_ start = 1, round_inserted = 0, top = 1, hint = ntria;
  while (top <= nins / 2)
    top *= 2;
  for (INT_ pass = 1; pass <= 4 && inserted < nins; ++pass) {
    const INT_ mode = pass <= 2 ? 0 : pass - 2;
    INT_ counter = 0;
    for (INT_ sweep = 1; sweep <= nnode; ++sweep) {
      for (INT_ t = 1; t <= ntria; ++t)
        Tria_Flag[t] = Tria_Mark[t] = 0;
      INT_ sweep_inserted = 0;
      // The sweep visits the nodes in rounds of halving stride along their
      // numbering (every top-th node, then the ones halfway between, ...),
      // each round in index order and followed by reconnection. Boundary
      // nodes are numbered along their loops, so consecutive nodes of a
      // round lie close together and the walks stay short, while nodes
      // already inserted separate them so that no triangle is split over
      // and over (which would exhaust ninsmax and leave most nodes for
      // another sweep over all of them).
      for (INT_ h = top; h >= 1; h /= 2) {
        const INT_ j0 = h == top ? 0 : 1, dj = h == top ? 1 : 2;
        for (INT_ j = j0; 1 + static_cast<long>(h) * j <= nins; j += dj) {
          const INT_ v = 1 + h * j;
          if (Node_Insert_Flag[v] != 1)
            continue;
          INT_ t = hint, second = 0, near = 0;
          const INT_ r = molv2_ins(&t, 1, v, &counter, &second, mode, tol1, tol2, tol3, Coordinates[2 * v],
                                   Coordinates[2 * v + 1], ntria, Max_Number_of_Trias, ninsmax, &near,
                                   Tria_Neighbors, Tria_Connectivity, Tria_Flag, Tria_Mark, Coordinates);
          hint = r == MOLV2_INS_SPLIT3 || r == MOLV2_INS_SPLIT4 ? ntria + 2 : t;
          if (r == MOLV2_INS_NO_ROOM) {
            return ug_error(2100, "hard memory limit exceeded inserting boundary nodes");
          }
          if (r != MOLV2_INS_SPLIT3 && r != MOLV2_INS_SPLIT4)
            continue;
          ntria += 2;
          Node_Insert_Flag[v] = 0;
          ++inserted, ++sweep_inserted, ++round_inserted;
          if (inserted % every == 0)
            report(inserted);
        }
        if (h > 1 && round_inserted > 0) {
          INT_ swaps = 0;
          rec2_plane(Display_Flag, &start, 1, 0, Criterion, 0, ntria, nnode, &swaps, Tria_Neighbors,
                     Tria_Connectivity, Tria_Flag, Tria_Flag, Tria_Scratch, nullptr, Coordinates, molv2_gvis);
          for (INT_ t = 1; t <= ntria; ++t)
            Tria_Flag[t] = 0;
        }
        round_inserted = 0;
      }
      molv2_gvis(0, Display_Flag, ntria, nnode, 0, Tria_Connectivity, nullptr, Coordinates);
      INT_ swaps = 0;
      rec2_plane(Display_Flag, &start, 1, 0, Criterion, 0, ntria, nnode, &swaps, Tria_Neighbors,
                 Tria_Connectivity, Tria_Flag, Tria_Flag, Tria_Scratch, nullptr, Coordinates, molv2_gvis);
      report(inserted);
      molv2_gvis(0, Display_Flag, ntria, nnode, 0, Tria_Connectivity, nullptr, Coordinates);
      if (sweep_inserted == 0 || inserted == nins)
        break;
    }
  }

  if (inserted == nins) {
    if (Message_Flag == 1)
      molv2_message(Message_Code, ntria, nnode);
    else if (Message_Flag == 2)
      ug_message("B-Node Insertion   : All Nodes Inserted");
    molv2_gvis(0, Display_Flag, ntria, nnode, 0, Tria_Connectivity, nullptr, Coordinates);
    return 0;
  }
  INT_ m = 0;
  for (INT_ v = 1; v <= nins; ++v)
    if (Node_Insert_Flag[v] == 1)
      Node_Insert_Flag[++m] = v;
  for (INT_ v = m + 1; v <= nins; ++v)
    Node_Insert_Flag[v] = 0;
  (void)ug_error(202106, "unable to insert all boundary nodes");
  ug_error_message("*** there may be duplicate or very close nodes ***");
  return 202106;
}
