// Short-edge deletion after the field passes of a metric-space grid: every
// edge much shorter than the local length scale (Riemannian length below
// cdfn_se, 1 being ideal) with at least one interior end is collapsed into
// one of its ends, in passes, and the node and triangle arrays are
// compacted after each pass.
//
// Within a pass the maps carry the state: Node_Map[n] is n for an untouched
// node and -k for both ends of a collapsed edge (k the survivor), Tria_Map[e]
// is e for a live triangle and 0 for one that vanished. A collapse that
// touches a node or triangle already changed in the pass is refused and
// taken up in the next pass.
#include "dftr2_met.h"
#include "molv2_internal.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>

namespace
{

// Squared length of edge a-b, measured with the metrics of both ends (three values per node, nodes
// counted from 1). Callers compare it with the square of their limit, which saves the root: for
// cdfn_se = 0.5 the bound is 0.25.
inline double lensqr(const double *met, const double *xy, INT_ a, INT_ b)
{
  double q1 = 0.0, q2 = 0.0, q = 0.0;
  dftr2_met_crd_lensqr_rie(met + 3 * a, met + 3 * b, &q1, &q2, &q, xy[2 * b] - xy[2 * a],
                           xy[2 * b + 1] - xy[2 * a + 1]);
  return q;
}

// In triangle t (if a triangle), the entry that names old_t becomes new_t.
inline void rename(INT_ *nbr, INT_ t, INT_ old_t, INT_ new_t)
{
  // Entries below 1 stand for no triangle, such as the -e of a boundary edge, so there is nothing
  // to patch.
  if (t < 1)
    return;
  for (int k = 0; k < 3; ++k)
    if (nbr[3 * t + k] == old_t) {
      nbr[3 * t + k] = new_t;
      return;
    }
}

} // namespace

// Report only, the grid is not changed. Returns the number of triangles, not edges, that have a
// too short edge with an interior end; a short edge between two triangles therefore counts twice.
INT_ molv2_qchkse(INT_ Number_of_Trias, INT_ Number_of_Bnd_Nodes, const INT_ *Tria_Connectivity,
                  const double *Node_Metric, const double *Coordinates, double cdfn_se)
{
  INT_ count = 0, worst = 0;
  double dworst = 1.0;
  static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (INT_ e = 1; e <= Number_of_Trias; ++e) {
    const INT_ *c = Tria_Connectivity + 3 * e;
    double d = 1.0;
    for (const auto &p : pairs)
      if (c[p[0]] > Number_of_Bnd_Nodes || c[p[1]] > Number_of_Bnd_Nodes)
        d = std::min(d, lensqr(Node_Metric, Coordinates, c[p[0]], c[p[1]]));
    if (d < cdfn_se * cdfn_se) {
      ++count;
      if (d < dworst)
        dworst = d, worst = e;
    }
  }
  ug_message(ug_sprintf("QDSE: len < %g for %i faces", cdfn_se, static_cast<int>(count)));
  if (count == 0 || worst == 0)
    return count;
  const INT_ *c = Tria_Connectivity + 3 * worst;
  ug_message(ug_sprintf("QDSE: smallest length = %g at face %i", std::sqrt(dworst), static_cast<int>(worst)));
  ug_message(ug_sprintf("QDSE: inode1, inode2, inode3 = %i %i %i", static_cast<int>(c[0]),
                        static_cast<int>(c[1]), static_cast<int>(c[2])));
  for (int k = 0; k < 3; ++k) {
    const double *m = Node_Metric + 3 * c[k];
    ug_message(ug_sprintf("QDSE: met%d = %g %g %g", k + 1, m[0], m[1], m[2]));
  }
  // Edges between two boundary nodes are passed over here as in the count, since they are never
  // collapsed.
  for (const auto &p : pairs) {
    const INT_ a = c[p[0]], b = c[p[1]];
    if (a <= Number_of_Bnd_Nodes && b <= Number_of_Bnd_Nodes)
      continue;
    double l1 = 0.0, l2 = 0.0, l = 0.0;
    dftr2_met_crd_len_rie(Node_Metric + 3 * a, Node_Metric + 3 * b, &l1, &l2, &l,
                          Coordinates[2 * b] - Coordinates[2 * a],
                          Coordinates[2 * b + 1] - Coordinates[2 * a + 1]);
    ug_message(ug_sprintf("QDSE: dx = %g for edge %i_%i", l, static_cast<int>(a), static_cast<int>(b)));
  }
  return count;
}

// Each pass resets the maps, rebuilds the node-to-triangle list, sweeps the triangles for
// collapses, then renumbers and compacts. Boundary nodes are never the removed end, so nodes
// 1..Number_of_Bnd_Nodes keep their numbers. Node_Eval_Hint and Node_Bnd_Distance may be null.
// Returns 0 or the error of ug2_ielin or ug2_chk.
int molv2_qdse(INT_ *First_Tria, INT_ Tria_Start, INT_ Message_Code, INT_ mdse, INT_ Message_Flag, INT_ mmet,
               double cdfn_se, double tol3, INT_ *Number_of_Trias, INT_ *Max_Node_Tria_List,
               INT_ *Number_of_Nodes, INT_ Number_of_Bnd_Nodes, INT_ *Node_Eval_Hint, INT_ *Tria_Neighbors,
               INT_ **Node_Tria_List, INT_ *Tria_Connectivity, INT_ *Node_Tria_Offset, INT_ *Tria_Map,
               INT_ *Node_Map, INT_ *Tria_Flag, INT_ *Tria_Changed_Flag, double *Node_Spacing,
               double *Node_Log_Metric, double *Node_Metric, double *Coordinates, double *Node_Bnd_Distance)
{
  if (mdse == 0 || mmet == 0 || cdfn_se == 0.0)
    return 0;
  const INT_ nbn = Number_of_Bnd_Nodes;
  if (Message_Flag == 2) {
    if (molv2_qchkse(*Number_of_Trias, nbn, Tria_Connectivity, Node_Metric, Coordinates, cdfn_se) == 0)
      return 0;
    ug_message(ug_sprintf("QDSE: Remove Small Edges : Nodes, Faces      =%10i%10i",
                          static_cast<int>(*Number_of_Nodes), static_cast<int>(*Number_of_Trias)));
  }
  const double lim2 = cdfn_se * cdfn_se;
  // Both run over all passes; skipped counts quality refusals only, and the same edge can add to
  // it again in a later pass.
  INT_ deleted = 0, skipped = 0;
  INT_ *conn = Tria_Connectivity, *nbr = Tria_Neighbors;
  double *xy = Coordinates;
  for (INT_ pass = 1;; ++pass) {
    const INT_ ntria = *Number_of_Trias, nnode = *Number_of_Nodes;
    for (INT_ n = 1; n <= nnode; ++n)
      Node_Map[n] = n;
    for (INT_ e = 1; e <= ntria; ++e)
      Tria_Map[e] = e;
    INT_ total = 0;
    // Needed anew in each pass because compaction renumbers everything. The call may replace the
    // list, so its pointer is read only afterwards.
    if (const int st = ug2_ielin(1, ntria, Max_Node_Tria_List, nnode, &total, conn, nullptr, Node_Tria_List,
                                 Node_Tria_Offset);
        st != 0)
      return st;
    const INT_ *list = *Node_Tria_List;
    const INT_ deleted0 = deleted;

    // Would removing node r (into survivor k) keep every other triangle of r
    // valid and untouched? 0 yes, 1 refused, 2 refused for quality.
    auto test = [&](INT_ r, INT_ k) -> int {
      for (INT_ p = Node_Tria_Offset[r]; p < Node_Tria_Offset[r + 1]; ++p) {
        const INT_ o = list[p];
        // The list dates from the start of the pass; a vanished triangle here means the
        // surroundings of r have changed since.
        if (Tria_Map[o] == 0)
          return 1;
        const INT_ *c = conn + 3 * o;
        // Triangles holding both r and k disappear with the edge, so their shape does not matter.
        if (c[0] == k || c[1] == k || c[2] == k)
          continue;
        INT_ v[3];
        for (int j = 0; j < 3; ++j) {
          v[j] = c[j] == r ? k : c[j];
          if (Node_Map[v[j]] <= 0)
            return 1;
        }
        const double x0 = xy[2 * v[0]], y0 = xy[2 * v[0] + 1];
        const double ax = xy[2 * v[1]] - x0, ay = xy[2 * v[1] + 1] - y0;
        const double bx = xy[2 * v[2]] - x0, by = xy[2 * v[2] + 1] - y0;
        const double a2 = ax * by - ay * bx;
        const double sx = std::max({0.0, ax, bx}) - std::min({0.0, ax, bx});
        const double sy = std::max({0.0, ay, by}) - std::min({0.0, ay, by});
        const double m = std::max(sx, sy);
        // a2 is twice the signed area and m the larger side of the bounding box, so the test is
        // independent of scale. Extent 2 and a2 = 0.002 give a ratio of 0.002 / 4 = 0.0005, which
        // must reach tol3. A triangle turned over has a negative a2 and fails as well.
        if (a2 < m * m * tol3)
          return 2;
      }
      return 0;
    };

    for (INT_ e = std::max<INT_>(Tria_Start, 1); e <= ntria; ++e) {
      if (Tria_Map[e] == 0)
        continue;
      // D = 0 takes edge c[0]-c[1], D = 1 edge c[1]-c[2]; the neighbour entry across an edge sits
      // at the index of the vertex opposite, 2 or 0.
      for (int D = 0; D < 2; ++D) {
        INT_ *c = conn + 3 * e;
        const INT_ F = c[D], G = c[D + 1];
        if (Node_Map[F] <= 0 || Node_Map[G] <= 0)
          continue;
        if (F <= nbn && G <= nbn)
          continue;
        if (lensqr(Node_Metric, xy, F, G) >= lim2)
          continue;
        const int X_local = D == 0 ? 2 : 0;
        const INT_ H = nbr[3 * e + X_local];
        // The collapse also removes H, so there must be a triangle across the edge and it must not
        // lie below Tria_Start.
        if (H < Tria_Start || H < 1)
          continue;
        // The removed node is always interior. With nbn = 10, the edge 4-15 gives r = 15 and k = 4
        // whichever end comes first; with both ends interior, G goes.
        INT_ r = G > nbn ? G : F, k = r == G ? F : G;
        int result = test(r, k);
        // The other direction is tried only after a quality refusal and only if k is interior too,
        // as a boundary node must stay.
        if (result == 2 && k > nbn) {
          std::swap(r, k);
          result = test(r, k);
        }
        if (result != 0) {
          skipped += result == 2 ? 1 : 0;
          continue;
        }
        // Collapse F-G: e and H vanish; their outer neighbours meet.
        const INT_ X = c[X_local];
        int lf = 0, lg = 0;
        for (int j = 0; j < 3; ++j) {
          if (c[j] == F)
            lf = j;
          if (c[j] == G)
            lg = j;
        }
        const INT_ across_GX = nbr[3 * e + lf], across_FX = nbr[3 * e + lg];
        // Edges G-X and F-X become one, so the triangles beyond them become neighbours. With e =
        // 7, 12 beyond G-X and -3 beyond F-X, triangle 12 gets -3 in place of 7, and the second
        // call does nothing.
        rename(nbr, across_GX, e, across_FX);
        rename(nbr, across_FX, e, across_GX);
        const INT_ *ch = conn + 3 * H;
        int hf = 0, hg = 0;
        for (int j = 0; j < 3; ++j) {
          if (ch[j] == F)
            hf = j;
          if (ch[j] == G)
            hg = j;
        }
        const INT_ h_across_G = nbr[3 * H + hf], h_across_F = nbr[3 * H + hg];
        rename(nbr, h_across_G, H, h_across_F);
        rename(nbr, h_across_F, H, h_across_G);
        (void)X;
        Tria_Map[e] = Tria_Map[H] = 0;
        // The survivor is marked too, which keeps further collapses away from it in this pass: for
        // 15 into 4 both entries become -4.
        Node_Map[F] = Node_Map[G] = -k;
        ++deleted;
        break;
      }
    }

    // References to removed nodes go to their survivors.
    for (INT_ e = 1; e <= ntria; ++e) {
      if (Tria_Map[e] == 0)
        continue;
      INT_ *c = conn + 3 * e;
      // Catches triangles round the survivor as well as those round the removed node, as the shape
      // or surroundings of both have changed.
      if (Node_Map[c[0]] < 0 || Node_Map[c[1]] < 0 || Node_Map[c[2]] < 0) {
        Tria_Flag[e] = Tria_Changed_Flag[e] = 1;
        *First_Tria = std::min(*First_Tria, e);
      }
      for (int j = 0; j < 3; ++j)
        c[j] = ug_abs(Node_Map[c[j]]);
    }
    // Compact the nodes.
    INT_ kept = 0;
    for (INT_ n = 1; n <= nnode; ++n) {
      // Tells the two ends apart: entry -4 at node 4 is the survivor and stays, -4 at node 15 is
      // dropped.
      if (ug_abs(Node_Map[n]) != n) {
        Node_Map[n] = 0;
        continue;
      }
      // m never exceeds n, so copying downwards in place overwrites no node still to be read. From
      // here Node_Map holds new numbers.
      const INT_ m = ++kept;
      Node_Map[n] = m;
      if (m == n)
        continue;
      if (Node_Eval_Hint)
        Node_Eval_Hint[m] = Node_Eval_Hint[n];
      Node_Spacing[m] = Node_Spacing[n];
      xy[2 * m] = xy[2 * n], xy[2 * m + 1] = xy[2 * n + 1];
      if (Node_Bnd_Distance)
        Node_Bnd_Distance[m] = Node_Bnd_Distance[n];
      for (int j = 0; j < 3; ++j) {
        Node_Log_Metric[3 * m + j] = Node_Log_Metric[3 * n + j];
        Node_Metric[3 * m + j] = Node_Metric[3 * n + j];
      }
    }
    *Number_of_Nodes = kept;
    // Compact the triangles.
    INT_ live = 0;
    for (INT_ e = 1; e <= ntria; ++e) {
      if (Tria_Map[e] == 0)
        continue;
      const INT_ k = ++live;
      Tria_Map[e] = k;
      for (int j = 0; j < 3; ++j) {
        conn[3 * k + j] = Node_Map[conn[3 * e + j]];
        // Still old numbers: a neighbour further up has no new number yet, hence the separate loop
        // below.
        nbr[3 * k + j] = nbr[3 * e + j];
      }
      Tria_Flag[k] = Tria_Flag[e];
      Tria_Changed_Flag[k] = Tria_Changed_Flag[e];
    }
    for (INT_ k = 1; k <= live; ++k)
      for (int j = 0; j < 3; ++j)
        if (nbr[3 * k + j] > 0)
          nbr[3 * k + j] = Tria_Map[nbr[3 * k + j]];
    *Number_of_Trias = live;
    if (*First_Tria > live + 1)
      *First_Tria = live + 1;
    else if (*First_Tria >= 1 && *First_Tria <= ntria && Tria_Map[*First_Tria] > 0)
      *First_Tria = Tria_Map[*First_Tria];

    if (Message_Flag == 1) {
      molv2_message(Message_Code, live, kept);
    } else if (Message_Flag == 2) {
      ug_message(ug_sprintf("QDSE: Remove Small Edges : Edges Deleted,Skip=%10i%10i",
                            static_cast<int>(deleted), static_cast<int>(skipped)));
      ug_message(ug_sprintf("QDSE: Remove Small Edges : Nodes, Faces      =%10i%10i", static_cast<int>(kept),
                            static_cast<int>(live)));
    }
    // A pass without a deletion ends the loop; otherwise another one takes up the edges refused
    // because of changes nearby. The comparison with live bounds the number of passes.
    if (pass < live && deleted > deleted0)
      continue;
    // The closing report and grid check run only at this message level, so only there can ug2_chk
    // turn the result into an error.
    if (Message_Flag == 2) {
      (void)molv2_qchkse(live, nbn, conn, Node_Metric, xy, cdfn_se);
      if (const int st = ug2_chk(2, 1, live, kept, nbr, conn, tol3, xy); st != 0)
        return st;
    }
    break;
  }
  return 0;
}
