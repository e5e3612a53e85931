// Quality improvement of a planar grid: passes of quad formation with
// maximum quad angles that relax from pass to pass, each followed by cycles
// of weighted Laplace smoothing of the interior nodes and local
// reconnection; then the final quads, the grid check and the separation of
// paired from unpaired triangles.
//
// Smoothing is a Jacobi sweep: every movable node moves by csmth x w
// towards the mean of the element nodes around it (each element counted
// with all of its nodes, the node itself once per element). A smoothing
// that would flatten or invert a triangle is undone bit for bit.
//
// Quads are formed in rows from the boundary: each boundary triangle is
// paired with the neighbour whose quad best continues the square built on
// the boundary edge, and each new quad hands its far side on as the base of
// the next one.
#include "dftr2.h"
#include "molv2_internal.h"
#include "rec2.h"
#include "ug2.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Twice the signed area of triangle (o, a, b), positive when the corners run counterclockwise:
// (0,0), (1,0), (0,1) gives 1. Node n keeps x at 2n and y at 2n+1.
inline double cross(const double *xy, INT_ o, INT_ a, INT_ b)
{
  return (xy[2 * a] - xy[2 * o]) * (xy[2 * b + 1] - xy[2 * o + 1]) -
         (xy[2 * a + 1] - xy[2 * o + 1]) * (xy[2 * b] - xy[2 * o]);
}

// Cosines of the four interior angles of quad (q0..q3) all above c.
bool angles_above(const double *xy, const INT_ q[4], double c)
{
  // A larger cosine means a smaller angle, so c is an upper limit on the angles: c = -0.5 admits
  // corners below 120 degrees. The cosine cannot tell a reflex corner from its mirror image, so
  // the callers test convexity with cross first.
  for (int k = 0; k < 4; ++k) {
    const INT_ p = q[k], a = q[(k + 1) % 4], b = q[(k + 3) % 4];
    const double ux = xy[2 * a] - xy[2 * p], uy = xy[2 * a + 1] - xy[2 * p + 1];
    const double vx = xy[2 * b] - xy[2 * p], vy = xy[2 * b + 1] - xy[2 * p + 1];
    const double l = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
    // Both tests are negated so that a zero-length side or a NaN rejects the quad instead of
    // letting it through.
    if (!(l > 0.0) || !((ux * vx + uy * vy) / l > c))
      return false;
  }
  return true;
}

// Answers 2 also when n is not a corner of the triangle, so callers that cannot be sure of n
// compare the corner found with it.
inline int local_of(const INT_ *c, INT_ n)
{
  return c[0] == n ? 0 : (c[1] == n ? 1 : 2);
}

// Redirects the link of triangle t from old_t to new_t. Entries below 1 stand for a side without a
// neighbour and are left alone.
inline void rename(INT_ *nbr, INT_ t, INT_ old_t, INT_ new_t)
{
  if (t < 1)
    return;
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * t + k] == old_t) {
      nbr[3 * t + k] = new_t;
      return;
    }
}

// Reports in one of two forms: Message_Flag 1 sends the code with faces and nodes, 2 prints the
// text with a and b, and other values are silent. The two forms take their numbers in opposite
// order, hence the four arguments.
void line2(INT_ Message_Flag, INT_ code, const char *text, INT_ a, INT_ b, INT_ faces, INT_ nodes)
{
  if (Message_Flag == 1)
    molv2_message(code, faces, nodes);
  else if (Message_Flag == 2)
    ug_message(ug_sprintf("%s=%10i%10i", text, static_cast<int>(a), static_cast<int>(b)));
}

} // namespace

// Prepares the flags that the reconnection receives: 0 is passed for triangles below Tria_Start
// and 1 from there on. With Tria_Start 1 the first range is empty.
void molv2_qmadd(INT_ Tria_Start, INT_ Number_of_Trias, INT_ *Tria_Flag)
{
  ug_set_int(1, Tria_Start - 1, 0, Tria_Flag);
  ug_set_int(Tria_Start, Number_of_Trias, 1, Tria_Flag);
}

// Sets the per-node weight that molv2_smth multiplies into csmth: 1 in general, vsmthb for movable
// nodes that share a triangle with a boundary node. With csmth 0.5 and vsmthb 0.2, a node in that
// layer moves by 0.1 of the way per sweep.
void molv2_vsmth(INT_ First_Tria, INT_ First_Node, INT_ Message_Code, INT_ Message_Flag, INT_ Number_of_Trias,
                 INT_ Number_of_Nodes, double csmth, double vsmthb, INT_ Number_of_Bnd_Nodes, INT_ nsmth,
                 const INT_ *Tria_Connectivity, double *Weight)
{
  if (nsmth == 0 || csmth <= 0.0)
    return;
  line2(Message_Flag, Message_Code, "Smoothing Map      : Nodes, Faces      ", Number_of_Nodes,
        Number_of_Trias, Number_of_Trias, Number_of_Nodes);
  for (INT_ n = First_Node; n <= Number_of_Nodes; ++n)
    Weight[n] = 1.0;
  for (INT_ t = std::max<INT_>(First_Tria, 1); t <= Number_of_Trias; ++t) {
    const INT_ *c = Tria_Connectivity + 3 * t;
    // Relies on the boundary nodes having the lowest numbers: a triangle whose smallest node lies
    // above Number_of_Bnd_Nodes does not touch the boundary.
    if (std::min({c[0], c[1], c[2]}) > Number_of_Bnd_Nodes)
      continue;
    for (int k = 0; k < 3; ++k)
      if (c[k] >= First_Node)
        Weight[c[k]] = vsmthb;
  }
}

// Runs nsmth sweeps over nodes Node_Start to Number_of_Nodes, then tests the triangles. Retry
// returns 0 or 1 for the attempt that was accepted, or 2 when neither was and the coordinates are
// back at their input values; it stays untouched when smoothing is switched off. Factor, Saved and
// Sum are scratch arrays that are overwritten.
void molv2_smth(INT_ Tria_Start, INT_ Node_Start, INT_ Message_Code, INT_ Quad_Start, INT_ Message_Flag,
                INT_ Number_of_Trias, double csmth, double tol3, INT_ Number_of_Nodes, INT_ Number_of_Quads,
                INT_ nsmth, INT_ *Retry, const INT_ *Tria_Partner, const INT_ *Tria_Connectivity,
                const INT_ *Quad_Connectivity, const double *Weight, double *Coordinates, double *Factor,
                double *Saved, double *Sum)
{
  if (nsmth == 0 || csmth <= 0.0)
    return;
  line2(Message_Flag, Message_Code, "Smoothing          : Nodes, Faces      ", Number_of_Nodes,
        Number_of_Trias, Number_of_Trias, Number_of_Nodes);
  double *xy = Coordinates;
  const INT_ n0 = Node_Start, n1 = Number_of_Nodes, t0 = std::max<INT_>(Tria_Start, 1);
  // Only movable nodes are saved, since no others are written below.
  std::copy(xy + 2 * n0, xy + 2 * (n1 + 1), Saved + 2 * n0);
  // Without quads Tria_Partner must not be read: molv2_quad leaves it unset when quad formation is
  // off.
  const bool quads = Number_of_Quads > 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::fill(Factor + 1, Factor + n1 + 1, 0.0);
    for (INT_ t = t0; t <= Number_of_Trias; ++t) {
      // The halves of a quad are represented by the quad itself; counting them too would weight
      // its nodes twice.
      if (quads && Tria_Partner[t] != 0)
        continue;
      // Factor first counts the node entries that Sum will collect: 3 per triangle, 4 per quad. A
      // node in six triangles gets 18, and its mean is then one third itself and two thirds the
      // average of its six neighbours.
      for (int k = 0; k < 3; ++k)
        Factor[Tria_Connectivity[3 * t + k]] += 3.0;
    }
    if (quads)
      for (INT_ q = Quad_Start; q <= Number_of_Quads; ++q)
        for (int k = 0; k < 4; ++k)
          Factor[Quad_Connectivity[4 * q + k]] += 4.0;
    // A movable node in no counted element stays where it is.
    for (INT_ n = n0; n <= n1; ++n)
      Factor[n] = Factor[n] > 0.0 ? Weight[n] * csmth / Factor[n] : 0.0;
    for (INT_ sweep = 0; sweep < nsmth; ++sweep)
      for (int d = 0; d < 2; ++d) {
        // The sums for one coordinate are completed before any node moves, so the result does not
        // depend on the node order. Treating x and y in turn lets one Sum array serve both.
        std::fill(Sum + 1, Sum + n1 + 1, 0.0);
        for (INT_ t = t0; t <= Number_of_Trias; ++t) {
          if (quads && Tria_Partner[t] != 0)
            continue;
          const INT_ *c = Tria_Connectivity + 3 * t;
          const double s = xy[2 * c[0] + d] + xy[2 * c[1] + d] + xy[2 * c[2] + d];
          Sum[c[0]] += s, Sum[c[1]] += s, Sum[c[2]] += s;
        }
        if (quads)
          for (INT_ q = Quad_Start; q <= Number_of_Quads; ++q) {
            const INT_ *c = Quad_Connectivity + 4 * q;
            const double s = xy[2 * c[0] + d] + xy[2 * c[1] + d] + xy[2 * c[2] + d] + xy[2 * c[3] + d];
            for (int k = 0; k < 4; ++k)
              Sum[c[k]] += s;
          }
        for (INT_ n = n0; n <= n1; ++n)
          if (Factor[n] > 0.0)
            xy[2 * n + d] = (1.0 - csmth * Weight[n]) * xy[2 * n + d] + Factor[n] * Sum[n];
      }
    bool failed = false;
    // The test covers the paired triangles as well, because they remain in the triangulation and
    // are used by the reconnection.
    for (INT_ t = t0; t <= Number_of_Trias && !failed; ++t) {
      const INT_ *c = Tria_Connectivity + 3 * t;
      const double a2 = cross(xy, c[0], c[1], c[2]);
      const double sx = std::max({xy[2 * c[0]], xy[2 * c[1]], xy[2 * c[2]]}) -
                        std::min({xy[2 * c[0]], xy[2 * c[1]], xy[2 * c[2]]});
      const double sy = std::max({xy[2 * c[0] + 1], xy[2 * c[1] + 1], xy[2 * c[2] + 1]}) -
                        std::min({xy[2 * c[0] + 1], xy[2 * c[1] + 1], xy[2 * c[2] + 1]});
      const double m = std::max(sx, sy);
      // Compares twice the area with the square of the longer bounding box side, which makes the
      // limit independent of the grid's scale. A right triangle with unit legs gives 1 against
      // tol3; an inverted one is negative and fails for any positive tol3.
      failed = a2 < m * m * tol3;
    }
    if (!failed) {
      *Retry = attempt;
      return;
    }
    std::copy(Saved + 2 * n0, Saved + 2 * (n1 + 1), xy + 2 * n0);
    if (Message_Flag == 1)
      molv2_message(Message_Code, Number_of_Trias, Number_of_Nodes);
    else if (Message_Flag == 2)
      ug_message("Smoothing          : Retry");
  }
  if (Message_Flag == 1)
    molv2_message(Message_Code, Number_of_Trias, Number_of_Nodes);
  else if (Message_Flag == 2)
    ug_message("Smoothing          : Turned OFF");
  *Retry = 2;
}

// Works in two stages: rows of pairs grow from the boundary, then, without a metric, interior
// nodes surrounded by four unpaired triangles are removed to leave one quad each. Number_of_Trias
// still includes the paired triangles on return, and Tria_Partner links the two halves. Angles are
// in degrees, a1 for the start and a2 for the relaxed limit.
int molv2_quad(INT_ Message_Code, INT_ Message_Flag, INT_ mmet, INT_ mquad, double a1, double a2,
               INT_ Number_of_Bnd_Edges, INT_ *Quad_Start, INT_ *Number_of_Trias, INT_ *Number_of_Nodes,
               INT_ *Number_of_Quads, INT_ *Bnd_Edge_Tria, INT_ *Tria_Neighbors, INT_ *Bnd_Edge_Connectivity,
               INT_ *Tria_Connectivity, INT_ *Tria_Base_Index, INT_ *Quad_Front_List, INT_ *Node_Tria_Count,
               INT_ *Tria_Quad_State, INT_ *Tria_Partner, INT_ *Quad_Connectivity, double *Coordinates,
               double *Tria_Target_Point)
{
  *Number_of_Quads = 0;
  if (mquad == 0)
    return 0;
  INT_ ntria = *Number_of_Trias, nnode = *Number_of_Nodes, nquad = 0;
  line2(Message_Flag, Message_Code, "Quad Formation     : Nodes, Faces      ", nnode, ntria, ntria, nnode);
  // Pi/4 divided by 45 converts degrees to radians, so an angle of 120 becomes the cosine -0.5.
  const double k = 0.7853981633974483 / 45.0;
  const double c1 = std::cos(a1 * k), c2 = std::cos(a2 * k);
  *Quad_Start = 1;
  // In the row stage a state of 0 is free, 1 is queued as a base, 2 is a side candidate held back
  // for later, and -1 is paired.
  INT_ *conn = Tria_Connectivity, *nbr = Tria_Neighbors, *state = Tria_Quad_State;
  double *xy = Coordinates, *target = Tria_Target_Point;
  std::fill(Tria_Partner + 1, Tria_Partner + ntria + 1, 0);
  std::fill(Quad_Front_List + 1, Quad_Front_List + ntria + 1, 0);
  std::fill(state + 1, state + ntria + 1, 0);
  if (ntria == 1)
    return 0;
  std::vector<INT_> next;
  INT_ nfront = 0;
  for (INT_ i = 1; i <= Number_of_Bnd_Edges; ++i) {
    const INT_ P = Bnd_Edge_Tria[i];
    // A triangle with two boundary edges is queued once, from the first of them.
    if (P < 1 || state[P] != 0)
      continue;
    const INT_ n1 = Bnd_Edge_Connectivity[2 * i], n2 = Bnd_Edge_Connectivity[2 * i + 1];
    Quad_Front_List[++nfront] = P;
    state[P] = 1;
    // The base edge runs from this local corner to the next one, so the boundary edge must have
    // the same direction as in its triangle.
    Tria_Base_Index[P] = local_of(conn + 3 * P, n1);
    const double x1 = xy[2 * n1], y1 = xy[2 * n1 + 1], x2 = xy[2 * n2], y2 = xy[2 * n2 + 1];
    // The target is the edge midpoint shifted to the left by the full edge length, the middle of
    // the square's far side. The edge (0,0) to (2,0) gives (1,2).
    target[2 * P] = 0.5 * (x1 + x2) + (y1 - y2);
    target[2 * P + 1] = 0.5 * (y1 + y2) + (x2 - x1);
  }
  double t = c1;
  bool rescan = true;
  // Caps the number of rounds at the number of triangles.
  const INT_ limit = ntria;
  for (INT_ iter = 1; nfront > 0; ++iter) {
    next.clear();
    INT_ formed = 0;
    for (INT_ f = 1; f <= nfront; ++f) {
      const INT_ P = Quad_Front_List[f];
      // A queued triangle may have been taken as a partner earlier in this round.
      if (state[P] != 1)
        continue;
      // Back to free before the attempt: if no quad is found, the triangle can still become a
      // partner or be queued again.
      state[P] = 0;
      const INT_ b = Tria_Base_Index[P];
      const INT_ *cp = conn + 3 * P;
      const INT_ A = cp[b], B = cp[(b + 1) % 3], D = cp[(b + 2) % 3];
      const double Tx = target[2 * P], Ty = target[2 * P + 1];
      const double Mx = 0.5 * (xy[2 * A] + xy[2 * B]), My = 0.5 * (xy[2 * A + 1] + xy[2 * B + 1]);
      // Neighbour j lies across the side opposite corner j. N1 is therefore behind B-D and N2
      // behind D-A; the neighbour across the base A-B is not tried.
      const INT_ N1 = nbr[3 * P + b], N2 = nbr[3 * P + (b + 1) % 3];
      INT_ q1[4] = {0, 0, 0, 0}, q2[4] = {0, 0, 0, 0};
      bool v1 = false, v2 = false;
      double s1 = 0.0, s2 = 0.0;
      // Cosine, without sign, of the angle at the quad centre between the target and the base
      // midpoint. With midpoint (1,0) and target (1,2), a centre at (1,1) scores 1 and one at
      // (2,1) scores 0, so straight rows win.
      auto score = [&](const INT_ q[4]) {
        const double Qx = 0.25 * (xy[2 * q[0]] + xy[2 * q[1]] + xy[2 * q[2]] + xy[2 * q[3]]);
        const double Qy = 0.25 * (xy[2 * q[0] + 1] + xy[2 * q[1] + 1] + xy[2 * q[2] + 1] + xy[2 * q[3] + 1]);
        const double ax = Qx - Tx, ay = Qy - Ty, bx = Qx - Mx, by = Qy - My;
        const double l = std::hypot(ax, ay) * std::hypot(bx, by);
        return l > 0.0 ? std::fabs(ax * bx + ay * by) / l : 1.0;
      };
      if (N1 >= 1 && state[N1] >= 0) {
        const INT_ *cn = conn + 3 * N1;
        // The corner of N1 that is not on the shared side completes the quad.
        const INT_ X = cn[0] != B && cn[0] != D ? cn[0] : (cn[1] != B && cn[1] != D ? cn[1] : cn[2]);
        q1[0] = A, q1[1] = B, q1[2] = X, q1[3] = D;
        // The existing triangles use diagonal B-D; positive areas on the other diagonal A-X make
        // the quad convex. Only then do the cosines describe the real interior angles.
        v1 = cross(xy, A, B, X) > 0.0 && cross(xy, A, X, D) > 0.0 && angles_above(xy, q1, t);
        if (v1)
          s1 = score(q1);
      }
      if (N2 >= 1 && state[N2] >= 0) {
        const INT_ *cn = conn + 3 * N2;
        const INT_ Y = cn[0] != D && cn[0] != A ? cn[0] : (cn[1] != D && cn[1] != A ? cn[1] : cn[2]);
        q2[0] = A, q2[1] = B, q2[2] = D, q2[3] = Y;
        v2 = cross(xy, A, B, Y) > 0.0 && cross(xy, B, D, Y) > 0.0 && angles_above(xy, q2, t);
        if (v2)
          s2 = score(q2);
      }
      const INT_ *q = nullptr;
      INT_ N = 0;
      // The score matters only when both quads are valid, and a tie goes to the second.
      if (v1 && (!v2 || s1 > s2))
        q = q1, N = N1;
      else if (v2)
        q = q2, N = N2;
      if (!q)
        continue;
      Tria_Partner[P] = N, Tria_Partner[N] = P;
      state[P] = state[N] = -1;
      ++nquad;
      std::copy(q, q + 4, Quad_Connectivity + 4 * nquad);
      ++formed;
      const double Qx = 0.25 * (xy[2 * q[0]] + xy[2 * q[1]] + xy[2 * q[2]] + xy[2 * q[3]]);
      const double Qy = 0.25 * (xy[2 * q[0] + 1] + xy[2 * q[1] + 1] + xy[2 * q[2] + 1] + xy[2 * q[3] + 1]);
      // The triangle across side (u, v) of the quad, from either half.
      auto across = [&](INT_ u, INT_ v) -> INT_ {
        for (INT_ h : {P, N}) {
          const INT_ *c = conn + 3 * h;
          for (int j = 0; j < 3; ++j)
            if (c[(j + 1) % 3] == u && c[(j + 2) % 3] == v)
              return nbr[3 * h + j];
        }
        return 0;
      };
      // The base is q0-q1 in either quad, which leaves these three sides, the middle one being
      // opposite the base.
      const INT_ sides[3][2] = {{q[1], q[2]}, {q[2], q[3]}, {q[3], q[0]}};
      for (int s = 0; s < 3; ++s) {
        const INT_ E = across(sides[s][0], sides[s][1]);
        if (E < 1)
          continue;
        const bool opposite = s == 1;
        // The opposite side may promote a held-back candidate to a base; a triangle already queued
        // or paired keeps its state, so it cannot enter the next front twice.
        if (!(state[E] == 0 || (opposite && state[E] == 2)))
          continue;
        state[E] = opposite ? 1 : 2;
        // The neighbour sees the side reversed, from v to u, so its base starts at v. Its target
        // is this quad's centre, which makes the next quad continue the row.
        Tria_Base_Index[E] = local_of(conn + 3 * E, sides[s][1]);
        target[2 * E] = Qx, target[2 * E + 1] = Qy;
        if (opposite)
          next.push_back(E);
      }
    }
    // A round without any quad relaxes the limit for good; it does not return to c1 in this call.
    if (formed == 0)
      t = c2;
    else
      rescan = true;
    // Side candidates start new rows only when no row can be continued forwards.
    if (next.empty())
      for (INT_ e = 1; e <= ntria; ++e)
        if (state[e] == 2)
          state[e] = 1, next.push_back(e);
    // As a last source, free triangles next to a quad are queued. This is allowed once until
    // another quad forms, otherwise the same triangles could be queued again without progress.
    if (next.empty() && rescan) {
      for (INT_ e = 1; e <= ntria; ++e) {
        if (state[e] != 0)
          continue;
        const INT_ *n = nbr + 3 * e;
        if ((n[0] > 0 && state[n[0]] == -1) || (n[1] > 0 && state[n[1]] == -1) ||
            (n[2] > 0 && state[n[2]] == -1))
          state[e] = 1, next.push_back(e);
      }
      rescan = false;
    }
    if (iter >= limit)
      break;
    nfront = static_cast<INT_>(next.size());
    std::copy(next.begin(), next.end(), Quad_Front_List + 1);
  }

  INT_ removed = 0;
  if (mmet == 0) {
    // The states change meaning here: 1 is unpaired, 0 is paired, and -1 marks a triangle removed
    // below.
    for (INT_ e = 1; e <= ntria; ++e)
      state[e] = Tria_Partner[e] == 0 ? 1 : 0;
    std::fill(Node_Tria_Count + 1, Node_Tria_Count + nnode + 1, 0);
    for (INT_ e = 1; e <= ntria; ++e)
      for (int j = 0; j < 3; ++j)
        ++Node_Tria_Count[conn[3 * e + j]];
    // Clearing the count of each node of a paired triangle means that a count of 4 now implies
    // four triangles, all unpaired.
    for (INT_ e = 1; e <= ntria; ++e)
      if (state[e] == 0)
        for (int j = 0; j < 3; ++j)
          Node_Tria_Count[conn[3 * e + j]] = 0;
    INT_ *cnt = Node_Tria_Count;
    // A corner must survive, so it may be neither removed nor a candidate for removal itself. Two
    // adjacent nodes with count 4 thus block each other.
    auto ok = [&](INT_ n) { return cnt[n] != -1 && cnt[n] != 4; };
    for (INT_ e = 1; e <= ntria; ++e) {
      if (state[e] != 1)
        continue;
      const INT_ *c = conn + 3 * e;
      int iv = -1;
      for (int j = 0; j < 3 && iv < 0; ++j)
        if (cnt[c[j]] == 4)
          iv = j;
      if (iv < 0)
        continue;
      const INT_ V = c[iv], a = c[(iv + 1) % 3], b = c[(iv + 2) % 3];
      if (!ok(a) || !ok(b))
        continue;
      // Walks around V from e through E1 and E2 to E3, finding the outer corners W1 and W2 on the
      // way. Each triangle must still be unpaired and unchanged.
      const INT_ E1 = nbr[3 * e + (iv + 1) % 3]; // across b-V
      if (E1 < 1 || state[E1] != 1)
        continue;
      const INT_ *c1p = conn + 3 * E1;
      const int l1 = local_of(c1p, V);
      if (c1p[l1] != V)
        continue;
      const INT_ W1 = c1p[(l1 + 2) % 3] == b ? c1p[(l1 + 1) % 3] : c1p[(l1 + 2) % 3];
      if (!ok(W1))
        continue;
      const INT_ E2 = nbr[3 * E1 + local_of(c1p, b)]; // across V-W1
      if (E2 < 1 || state[E2] != 1)
        continue;
      const INT_ *c2p = conn + 3 * E2;
      const int l2 = local_of(c2p, V);
      if (c2p[l2] != V)
        continue;
      const INT_ W2 = c2p[(l2 + 2) % 3] == W1 ? c2p[(l2 + 1) % 3] : c2p[(l2 + 2) % 3];
      if (!ok(W2))
        continue;
      const INT_ E3 = nbr[3 * e + (iv + 2) % 3]; // across V-a
      // E2 must lead to the same E3 that borders e. This closes the ring and excludes a node on an
      // open boundary, which can also have four triangles.
      if (E3 < 1 || state[E3] != 1 || nbr[3 * E2 + local_of(c2p, W1)] != E3)
        continue;
      const INT_ qd[4] = {a, b, W1, W2};
      // The four areas are positive on both diagonals, so the quad is convex and can be split
      // along a-W1.
      if (!(cross(xy, a, b, W1) > 0.0 && cross(xy, a, W1, W2) > 0.0 && cross(xy, a, b, W2) > 0.0 &&
            cross(xy, b, W1, W2) > 0.0 && angles_above(xy, qd, c2)))
        continue;
      // Outer neighbours of the four triangles.
      const INT_ n_ab = nbr[3 * e + iv];
      const INT_ n_bW1 = nbr[3 * E1 + l1];
      const INT_ n_W1W2 = nbr[3 * E2 + l2];
      const INT_ *c3p = conn + 3 * E3;
      const INT_ n_W2a = nbr[3 * E3 + local_of(c3p, V)];
      cnt[V] = -1;
      INT_ *ce = conn + 3 * e, *c3 = conn + 3 * E3;
      // Slots e and E3 are reused for (a, b, W1) and (a, W1, W2), each the other's neighbour
      // across a-W1. The outer triangles at a-b and W2-a already point to these slots; only those
      // at b-W1 and W1-W2 need a new link.
      ce[0] = a, ce[1] = b, ce[2] = W1;
      nbr[3 * e + 0] = n_bW1, nbr[3 * e + 1] = E3, nbr[3 * e + 2] = n_ab;
      c3[0] = a, c3[1] = W1, c3[2] = W2;
      nbr[3 * E3 + 0] = n_W1W2, nbr[3 * E3 + 1] = n_W2a, nbr[3 * E3 + 2] = e;
      rename(nbr, n_bW1, E1, e);
      rename(nbr, n_W1W2, E2, E3);
      state[e] = state[E3] = 0;
      state[E1] = state[E2] = -1;
      Tria_Partner[e] = E3, Tria_Partner[E3] = e;
      ++nquad;
      std::copy(qd, qd + 4, Quad_Connectivity + 4 * nquad);
      ++removed;
    }
    if (removed > 0) {
      // Nodes: consecutive numbers for the survivors (removed nodes keep -1
      // in Node_Tria_Count so that the caller can move its own per-node
      // arrays with the same map).
      std::vector<INT_> map(static_cast<std::size_t>(nnode) + 1, 0);
      INT_ m = 0;
      for (INT_ n = 1; n <= nnode; ++n) {
        if (cnt[n] == -1)
          continue;
        // Survivors close up in order, so copying in place is possible: m never exceeds n. If node
        // 5 of 7 goes, 6 becomes 5 and 7 becomes 6.
        map[n] = ++m;
        xy[2 * m] = xy[2 * n], xy[2 * m + 1] = xy[2 * n + 1];
      }
      // Triangles: each removed slot takes the last surviving triangle.
      std::vector<INT_> tmap(static_cast<std::size_t>(ntria) + 1);
      for (INT_ e = 1; e <= ntria; ++e)
        tmap[e] = e;
      INT_ last = ntria;
      for (INT_ e = 1; e <= ntria; ++e) {
        if (state[e] != -1)
          continue;
        // Slots emptied by earlier swaps carry state -1 and are skipped here. With 6 triangles and
        // 2 and 5 removed, 6 moves into slot 2 and then the search stops at 5, leaving 1 to 4
        // live.
        while (last > e && state[last] == -1)
          --last;
        if (last <= e)
          break;
        for (int j = 0; j < 3; ++j) {
          std::swap(conn[3 * e + j], conn[3 * last + j]);
          std::swap(nbr[3 * e + j], nbr[3 * last + j]);
        }
        std::swap(state[e], state[last]);
        std::swap(Tria_Partner[e], Tria_Partner[last]);
        // No slot is swapped twice, so the map is its own inverse and the links can be translated
        // after all the swaps.
        tmap[last] = e, tmap[e] = last;
      }
      const INT_ live = ntria - 2 * removed;
      for (INT_ e = 1; e <= ntria; ++e) {
        for (int j = 0; j < 3; ++j) {
          if (nbr[3 * e + j] > 0)
            nbr[3 * e + j] = tmap[nbr[3 * e + j]];
          // Rows of removed triangles still name the removed node, whose map entry is 0; they keep
          // the old number.
          conn[3 * e + j] = map[conn[3 * e + j]] > 0 ? map[conn[3 * e + j]] : conn[3 * e + j];
        }
        if (Tria_Partner[e] > 0)
          Tria_Partner[e] = tmap[Tria_Partner[e]];
      }
      for (INT_ i = 1; i <= Number_of_Bnd_Edges; ++i) {
        if (Bnd_Edge_Tria[i] > 0)
          Bnd_Edge_Tria[i] = tmap[Bnd_Edge_Tria[i]];
        Bnd_Edge_Connectivity[2 * i] = map[Bnd_Edge_Connectivity[2 * i]];
        Bnd_Edge_Connectivity[2 * i + 1] = map[Bnd_Edge_Connectivity[2 * i + 1]];
      }
      for (INT_ qd = 1; qd <= nquad; ++qd)
        for (int j = 0; j < 4; ++j)
          Quad_Connectivity[4 * qd + j] = map[Quad_Connectivity[4 * qd + j]];
      nnode = m;
      ntria = live;
    }
  }
  *Number_of_Trias = ntria, *Number_of_Nodes = nnode, *Number_of_Quads = nquad;
  if (Message_Flag == 1) {
    // The paired triangles are subtracted, so this reports the triangles that remain outside
    // quads.
    molv2_message(Message_Code, ntria - 2 * nquad, nnode);
    molv2_message(Message_Code, nquad, nnode);
  } else if (Message_Flag == 2) {
    ug_message(ug_sprintf("Quad Formation     : Nodes Deleted     =%20i", static_cast<int>(removed)));
    ug_message(ug_sprintf("Quad Formation     : Nodes, Trias      =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(ntria - 2 * nquad)));
    ug_message(ug_sprintf("Quad Formation     :        Quads      =%20i", static_cast<int>(nquad)));
  }
  return 0;
}

// Moves the halves of quads behind the unpaired triangles and reduces Number_of_Trias to the
// latter. Partners 0, 3, 2, 0 give the new numbers 1, 3, 4, 2 and a count of 2. The paired rows
// stay in the arrays beyond the new count, and neighbour links may point to them.
void molv2_quadm(INT_ mquad, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Trias, INT_ *Bnd_Edge_Tria,
                 INT_ *Tria_Neighbors, INT_ *Tria_Partner, INT_ *Tria_Connectivity, INT_ *Map)
{
  if (mquad == 0)
    return;
  const INT_ n = *Number_of_Trias;
  // Stable split: unpaired triangles first in their order, then the paired.
  INT_ k = 0, paired = 0;
  for (INT_ e = 1; e <= n; ++e)
    if (Tria_Partner[e] == 0)
      Map[e] = ++k;
  const INT_ unpaired = k;
  for (INT_ e = 1; e <= n; ++e)
    if (Tria_Partner[e] != 0)
      Map[e] = ++k, ++paired;
  // Apply the permutation through a copy of the rows.
  std::vector<INT_> conn(3 * (static_cast<std::size_t>(n) + 1)), nbr(conn.size()),
      part(static_cast<std::size_t>(n) + 1);
  for (INT_ e = 1; e <= n; ++e) {
    const INT_ m = Map[e];
    for (int j = 0; j < 3; ++j) {
      conn[3 * m + j] = Tria_Connectivity[3 * e + j];
      const INT_ f = Tria_Neighbors[3 * e + j];
      // Entries that are not triangle numbers are kept as they are; Map has no value for them.
      nbr[3 * m + j] = f > 0 ? Map[f] : f;
    }
    part[m] = Tria_Partner[e] > 0 ? Map[Tria_Partner[e]] : Tria_Partner[e];
  }
  std::copy(conn.begin() + 3, conn.end(), Tria_Connectivity + 3);
  std::copy(nbr.begin() + 3, nbr.end(), Tria_Neighbors + 3);
  std::copy(part.begin() + 1, part.end(), Tria_Partner + 1);
  for (INT_ i = 1; i <= Number_of_Bnd_Edges; ++i)
    if (Bnd_Edge_Tria[i] > 0)
      Bnd_Edge_Tria[i] = Map[Bnd_Edge_Tria[i]];
  *Number_of_Trias = unpaired;
  (void)paired;
}

// Each pass forms quads, then runs nqual cycles of smoothing and reconnection; quad formation is
// repeated at the end. Parameters that are not found count as 0, and nqual 0 leaves the grid
// unchanged. A nonzero status from a step ends the routine at once, with the grid as that step
// left it.
int molv2_qual(INT_ Message_Flag, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work, UG_Param_Struct *param)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  const INT_ mmet = ug_get_int_param_or("mmet", 0, param), mquad = ug_get_int_param_or("mquad", 0, param),
             mrecm = ug_get_int_param_or("mrecm", 0, param);
  INT_ mgvis = ug_get_int_param_or("mgvis", 0, param);
  const INT_ nquadc = ug_get_int_param_or("nquadc", 0, param), nqual = ug_get_int_param_or("nqual", 0, param);
  INT_ nsmth = ug_get_int_param_or("nsmth", 0, param);
  const double aq1 = ug_get_double_param_or("angquad1", 0.0, param),
               aq2 = ug_get_double_param_or("angquad2", 0.0, param);
  const double aq3 = ug_get_double_param_or("angquad3", 0.0, param),
               aq1i = ug_get_double_param_or("angquad1i", 0.0, param);
  const double aq2i = ug_get_double_param_or("angquad2i", 0.0, param),
               ctol = ug_get_double_param_or("ctol", 0.0, param);
  const double vsmthb = ug_get_double_param_or("vsmthb", 0.0, param);
  double csmth = ug_get_double_param_or("csmth", 0.0, param);
  if (nqual == 0)
    return 0;
  double eps = 0.0;
  ug_round_off_error(&eps);
  // The exponent sets how strict the flatness limit is: a round-off of 1e-16 with ctol 0.5 would
  // give 1e-8.
  const double tol3 = std::pow(eps, ctol);
  line2(Message_Flag, 4, "Quality            : Nodes, Faces      ", g->Number_of_Nodes, g->Number_of_Trias,
        g->Number_of_Trias, g->Number_of_Nodes);
  // Room for the quads; the triangle and node capacities are requested as
  // they are, so that only the quad array grows (and only when quads are
  // formed at all).
  if (mquad != 0)
    if (const int st = molv2_realloc_gg(Message_Flag, g->Max_Number_of_Trias, g->Max_Number_of_Nodes,
                                        g->Max_Number_of_Trias / 2 + 1, g);
        st != 0)
      return st;

  INT_ passes = 1;
  double a1 = aq1, a2 = aq2, d1 = 0.0, d2 = 0.0;
  if (mquad == 1 && nquadc > 1) {
    // The angles step evenly from the initial to the normal values, with one more pass at aq3 if
    // that is larger than aq2. For nquadc 3, aq1i 100 and aq1 120 the steps are 100, 110, 120. The
    // condition nquadc > 1 also keeps the divisor from being zero.
    passes = nquadc + (aq3 > aq2 ? 1 : 0);
    a1 = aq1i, a2 = aq2i;
    d1 = (aq1 - aq1i) / (nquadc - 1), d2 = (aq2 - aq2i) / (nquadc - 1);
  }
  // The smoothing takes no account of a metric, so it is switched off when there is one.
  if (mmet > 0)
    nsmth = 0;
  // Kept outside the loop because the final quad formation uses the angles of the last pass.
  double pa1 = a1, pa2 = a2;
  // Removed nodes of quad formation: the record's own per-node arrays
  // follow the coordinates.
  auto renumber_nodes = [&](INT_ old_count) {
    // The marks in Node_Tria_Count are valid only if this call removed nodes; otherwise the array
    // may hold older values.
    if (g->Number_of_Nodes == old_count)
      return;
    const INT_ *cnt = molv2_Node_Tria_Count(w);
    INT_ m = 0;
    for (INT_ n = 1; n <= old_count; ++n) {
      if (cnt[n] == -1)
        continue;
      ++m;
      if (m == n)
        continue;
      g->Node_Spacing[m] = g->Node_Spacing[n];
      if (g->Node_Bnd_Distance)
        g->Node_Bnd_Distance[m] = g->Node_Bnd_Distance[n];
      if (g->Node_Eval_Hint)
        g->Node_Eval_Hint[m] = g->Node_Eval_Hint[n];
      for (double *a : {g->Node_Metric, g->Node_Log_Metric})
        if (a)
          std::copy(a + 3 * n, a + 3 * n + 3, a + 3 * m);
    }
  };
  auto quad = [&](double x1, double x2) {
    // Taken before the call, since molv2_quad overwrites the node count.
    const INT_ before = g->Number_of_Nodes;
    const int st = molv2_quad(4, Message_Flag, mmet, mquad, x1, x2, g->Number_of_Bnd_Edges, &g->Quad_Start,
                              &g->Number_of_Trias, &g->Number_of_Nodes, &g->Number_of_Quads,
                              molv2_Bnd_Edge_Tria(w), g->Tria_Neighbors, g->Bnd_Edge_Connectivity,
                              g->Tria_Connectivity, molv2_Tria_Base_Index(w), molv2_Quad_Front_List(w),
                              molv2_Node_Tria_Count(w), molv2_Tria_Quad_State(w), molv2_Tria_Partner(w),
                              g->Quad_Connectivity, g->Coordinates, molv2_Tria_Target_Point(w));
    renumber_nodes(before);
    return st;
  };
  for (INT_ k = 1; k <= passes; ++k) {
    // The second condition covers a single pass with nquadc 0, where the increments are zero and
    // aq1 and aq2 apply unchanged.
    if (k <= nquadc || passes == 1) {
      pa1 = a1 + (k - 1) * d1, pa2 = a2 + (k - 1) * d2;
    } else {
      pa1 = aq1, pa2 = aq3;
    }
    // Quad rows start from Bnd_Edge_Tria, which has to match the triangles after the previous pass
    // has reconnected them.
    if (const int st = ug2_ielibe2(g->Number_of_Bnd_Edges, g->Number_of_Trias, g->Tria_Neighbors,
                                   molv2_Bnd_Edge_Tria(w));
        st != 0)
      return st;
    if (const int st = quad(pa1, pa2); st != 0)
      return st;
    INT_ retry = 0;
    for (INT_ cycle = 0; cycle < nqual; ++cycle) {
      molv2_vsmth(g->Tria_Start, g->Node_Start, 4, Message_Flag, g->Number_of_Trias, g->Number_of_Nodes,
                  csmth, vsmthb, g->Number_of_Bnd_Nodes, nsmth, g->Tria_Connectivity,
                  w->Node_Smoothing_Weight);
      // After a cycle whose smoothing was rejected, the step is halved, for example 0.8 to 0.4.
      // The reduced value also holds for later passes, while retry starts again at 0 in each pass.
      if (retry >= 2)
        csmth *= 0.5;
      molv2_smth(g->Tria_Start, g->Node_Start, 4, g->Quad_Start, Message_Flag, g->Number_of_Trias, csmth,
                 tol3, g->Number_of_Nodes, g->Number_of_Quads, nsmth, &retry, molv2_Tria_Partner(w),
                 g->Tria_Connectivity, g->Quad_Connectivity, w->Node_Smoothing_Weight, g->Coordinates,
                 w->Node_Double_Work, w->Cand_Coordinates, w->Cand_Spacing);
      molv2_qmadd(g->Tria_Start, g->Number_of_Trias, w->Tria_Flag);
      INT_ start = g->Tria_Start, swaps = 0;
      // The reconnection works on all triangles, halves of quads included, and receives no
      // pairing. Quads therefore have to be formed again afterwards.
      rec2_plane(&mgvis, &start, g->Tria_Start, Message_Flag, mrecm, mmet, g->Number_of_Trias,
                 g->Number_of_Nodes, &swaps, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag,
                 w->Tria_Flag, w->Tria_Mark, reinterpret_cast<const DFTR2_Met *>(g->Node_Metric),
                 g->Coordinates, molv2_gvis);
      molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, g->Number_of_Quads, g->Tria_Connectivity,
                 g->Quad_Connectivity, g->Coordinates);
    }
    line2(Message_Flag, 4, "Quality            : Nodes, Faces      ", g->Number_of_Nodes, g->Number_of_Trias,
          g->Number_of_Trias, g->Number_of_Nodes);
  }
  if (const int st =
          ug2_ielibe2(g->Number_of_Bnd_Edges, g->Number_of_Trias, g->Tria_Neighbors, molv2_Bnd_Edge_Tria(w));
      st != 0)
    return st;
  if (const int st = quad(pa1, pa2); st != 0)
    return st;
  // The check has to precede molv2_quadm: afterwards neighbour links can exceed Number_of_Trias.
  if (const int st = ug2_chk(Message_Flag, 1, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Neighbors,
                             g->Tria_Connectivity, tol3, g->Coordinates);
      st != 0)
    return st;
  // Tria_Mark serves only as scratch space for the permutation here.
  molv2_quadm(mquad, g->Number_of_Bnd_Edges, &g->Number_of_Trias, molv2_Bnd_Edge_Tria(w), g->Tria_Neighbors,
              molv2_Tria_Partner(w), g->Tria_Connectivity, w->Tria_Mark);
  molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, g->Number_of_Quads, g->Tria_Connectivity,
             g->Quad_Connectivity, g->Coordinates);
  // Number_of_Trias now excludes the halves of quads, so triangles and quads are reported as
  // separate elements.
  if (Message_Flag == 1) {
    molv2_message(4, g->Number_of_Trias, g->Number_of_Nodes);
    if (g->Number_of_Quads > 0)
      molv2_message(4, g->Number_of_Quads, g->Number_of_Nodes);
  } else if (Message_Flag == 2) {
    ug_message(ug_sprintf("Quality            : Nodes, Trias      =%10i%10i",
                          static_cast<int>(g->Number_of_Nodes), static_cast<int>(g->Number_of_Trias)));
    if (g->Number_of_Quads > 0)
      ug_message(ug_sprintf("Quality            : Nodes, Quads      =%10i%10i",
                            static_cast<int>(g->Number_of_Nodes), static_cast<int>(g->Number_of_Quads)));
  }
  (void)ug_set_int_param("mgvis", mgvis, param);
  return 0;
}
