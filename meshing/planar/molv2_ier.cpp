// Isolated edge removal: an interior edge whose two ends are boundary nodes
// is split at its midpoint when the split gives acceptable angles, pass
// after pass, with reconnection of the touched triangles after each pass.
// Angles are compared through signed squared cosines (c x |c|, which keeps
// the order of the cosines), so no roots or inverse cosines are needed.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"
#include "rec2.h"
#include "ug2.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>

namespace
{

// Signed squared cosine of the angle between u and v (under metric m when
// given).
inline double scos2(const double *m, double ux, double uy, double vx, double vy)
{
  double d, lu, lv;
  if (m) {
    dftr2_met_crd_dot(m, &d, ux, uy, vx, vy);
    dftr2_met_crd_lensqr_euc(m, &lu, ux, uy);
    dftr2_met_crd_lensqr_euc(m, &lv, vx, vy);
  } else {
    d = ux * vx + uy * vy, lu = ux * ux + uy * uy, lv = vx * vx + vy * vy;
  }
  const double l = lu * lv;
  // Multiplying d by its own magnitude keeps the sign that squaring would lose: u=(1,0) and
  // v=(-1,1) give d=-1 and l=2, so -0.5 for 135 degrees. A zero-length side gets 1.0, the value of
  // a zero angle, which fails the minimum-angle test in molv2_ieradd when angiermin is above zero.
  return l > 0.0 ? d * std::fabs(d) / l : 1.0;
}

} // namespace

// Collects midpoints of edges to split in the 1-based Cand_ arrays of Work and leaves the grid
// itself unchanged. The first sweep looks at triangles with two boundary sides; the second, run
// when the first found nothing, also takes those with one or none. On success Tria_Flag is 1 for
// the triangles beside a chosen edge and 0 for the others. A failing call ends the search with the
// candidate count still 0.
int molv2_ieradd(INT_ Message_Flag, INT_ mmet, double angiermax, double angiermin, INT_ Number_of_Trias,
                 INT_ Number_of_Bnd_Nodes, INT_ *Number_of_Cands, const INT_ *Node_Eval_Hint,
                 const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                 const double *Node_Spacing, const double *Node_Log_Metric, const double *Node_Metric,
                 const double *Coordinates, MOLV2_Work_Struct *Work)
{
  // Degrees to radians: pi/4 divided by 45 is pi/180.
  const double k = 0.7853981633974483 / 45.0;
  const double cA = std::cos(angiermax * k), cB = std::cos(angiermin * k);
  // The cosine falls as the angle grows, so an angle is at most angiermax when its value is at
  // least sA, and at least angiermin when its value is at most sB. Limits of 120 and 30 degrees
  // give -0.25 and 0.75.
  const double sA = cA * std::fabs(cA), sB = cB * std::fabs(cB);
  const INT_ K = Number_of_Bnd_Nodes;
  const double *xy = Coordinates;
  INT_ count = 0;
  *Number_of_Cands = 0;
  if (Number_of_Trias < 1)
    return 0;
  std::fill(Tria_Flag + 1, Tria_Flag + Number_of_Trias + 1, 0);
  // Angle test of the split of edge (t, o) at W seen from the apex P of a
  // triangle with corners tc (mean metric of its nodes with metrics).
  auto passes = [&](const INT_ *tc, INT_ P, INT_ t, INT_ o, double wx, double wy, bool *ok) -> int {
    DFTR2_Met m, lm;
    const double *mp = nullptr;
    if (mmet > 0) {
      if (const int st = dftr2_tr_get_eval_mean(
              tc[0], tc[1], tc[2], 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), 1.0, 1.0, 1.0,
              0.0, reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), m, lm, nullptr);
          st != 0)
        return st;
      mp = m;
    }
    // The angles at t and o need no test, since W lies on the edge and the split leaves them as
    // they were. The two angles at W add up to 180 degrees, so an angiermax below 90 rejects any
    // proper triangle.
    const double px = xy[2 * P], py = xy[2 * P + 1];
    const double wpx = px - wx, wpy = py - wy;
    const double wtx = xy[2 * t] - wx, wty = xy[2 * t + 1] - wy, wox = xy[2 * o] - wx,
                 woy = xy[2 * o + 1] - wy;
    const double ptx = xy[2 * t] - px, pty = xy[2 * t + 1] - py, pox = xy[2 * o] - px,
                 poy = xy[2 * o + 1] - py;
    *ok = scos2(mp, wpx, wpy, wtx, wty) >= sA && scos2(mp, wpx, wpy, wox, woy) >= sA &&
          scos2(mp, -wpx, -wpy, ptx, pty) <= sB && scos2(mp, -wpx, -wpy, pox, poy) <= sB;
    return 0;
  };
  for (int sweep = 1; sweep <= 2; ++sweep) {
    for (INT_ e = 1; e <= Number_of_Trias; ++e) {
      const INT_ *c = Tria_Connectivity + 3 * e, *nb = Tria_Neighbors + 3 * e;
      // A negative neighbour marks a boundary side. Side j lies opposite corner j, so its ends are
      // corners (j+1)%3 and (j+2)%3.
      const int g = (nb[0] < 0) + (nb[1] < 0) + (nb[2] < 0);
      int w = -1;
      if (g == 2) {
        for (int j = 0; j < 3; ++j)
          if (nb[j] >= 0)
            w = j;
      } else if (g == 1 && sweep == 2) {
        int wall = 0;
        for (int j = 0; j < 3; ++j)
          if (nb[j] < 0)
            wall = j;
        // Nodes 1 to K are the boundary nodes. The wall's ends are among them, so a boundary apex
        // A makes both other sides qualify, while an interior A makes neither.
        const INT_ A = c[wall];
        if (A > K)
          continue;
        const INT_ before = c[(wall + 2) % 3], after = c[(wall + 1) % 3];
        double lb, la;
        const double bx = xy[2 * before] - xy[2 * A], by = xy[2 * before + 1] - xy[2 * A + 1];
        const double ax = xy[2 * after] - xy[2 * A], ay = xy[2 * after + 1] - xy[2 * A + 1];
        if (mmet > 0) {
          DFTR2_Met m, lm;
          if (const int st = dftr2_tr_get_eval_mean(
                  c[0], c[1], c[2], 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), 1.0, 1.0, 1.0,
                  0.0, reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), m, lm, nullptr);
              st != 0)
            return st;
          dftr2_met_crd_lensqr_euc(m, &lb, bx, by);
          dftr2_met_crd_lensqr_euc(m, &la, ax, ay);
        } else {
          lb = bx * bx + by * by, la = ax * ax + ay * ay;
        }
        // Edge A-before is opposite `after`; edge A-after is opposite `before`.
        w = lb < la ? (wall + 1) % 3 : (wall + 2) % 3;
      } else if (g == 0 && sweep == 2) {
        // The first qualifying side in corner order wins; another one can still be proposed from
        // the triangle across it.
        for (int j = 0; j < 3 && w < 0; ++j)
          if (c[(j + 1) % 3] <= K && c[(j + 2) % 3] <= K)
            w = j;
      }
      if (w < 0 || nb[w] < 1)
        continue;
      // The bit is set when the triangle across this side has already proposed the edge, so one
      // edge does not yield two nodes.
      if (Tria_Flag[e] & (1 << w))
        continue;
      const INT_ P = c[w], t = c[(w + 1) % 3], o = c[(w + 2) % 3];
      const double wx = 0.5 * (xy[2 * t] + xy[2 * o]), wy = 0.5 * (xy[2 * t + 1] + xy[2 * o + 1]);
      bool ok = false;
      if (const int st = passes(c, P, t, o, wx, wy, &ok); st != 0)
        return st;
      if (!ok)
        continue;
      const INT_ f = nb[w];
      const INT_ *cf = Tria_Connectivity + 3 * f;
      int wf = 0;
      // Finds the side of f that faces e, which also gives f's apex cf[wf]. If f does not name e
      // as a neighbour, the edge is passed over.
      while (wf < 3 && Tria_Neighbors[3 * f + wf] != e)
        ++wf;
      if (wf == 3)
        continue;
      if (const int st = passes(cf, cf[wf], t, o, wx, wy, &ok); st != 0)
        return st;
      if (!ok)
        continue;
      // The midpoint starts from the equal-weight mean of its ends, for the metric here and the
      // spacing below: 0.2 and 0.4 give 0.3. Both go to dftr2_eval by address, so what that call
      // leaves in them is what gets stored.
      DFTR2_Met m = {0, 0, 0}, lm = {0, 0, 0};
      if (mmet > 0)
        if (const int st = dftr2_tr_get_eval_mean(
                t, o, 0, 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), 0.5, 0.5, 0.0, 0.0,
                reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), m, lm, nullptr);
            st != 0)
          return st;
      INT_ hint = Node_Eval_Hint ? std::max({INT_(0), Node_Eval_Hint[t], Node_Eval_Hint[o]}) : 0;
      double s = 0.5 * (Node_Spacing[t] + Node_Spacing[o]);
      const int st = dftr2_eval(&hint, &s, mmet > 0 ? m : nullptr, mmet > 0 ? lm : nullptr, wx, wy);
      if (st > 0)
        return st;
      // A negative status drops just this candidate, whereas a positive one has already stopped
      // the search.
      if (st < 0)
        continue;
      // Slot 0 stays free, so candidate count+1 needs a size above count+1. The Cand_ pointers are
      // read through Work afterwards, because growing the arrays can move them.
      if (count + 1 >= Work->Max_Number_of_Cands)
        if (const int e2 = molv2_realloc_work(Message_Flag, count + 2, 0, 0, Work); e2 != 0)
          return e2;
      const INT_ j = ++count;
      if (Work->Cand_Eval_Hint)
        Work->Cand_Eval_Hint[j] = hint;
      Work->Cand_Tria[j] = e;
      Work->Cand_Coordinates[2 * j] = wx, Work->Cand_Coordinates[2 * j + 1] = wy;
      Work->Cand_Spacing[j] = s;
      if (mmet > 0) {
        std::copy(m, m + 3, Work->Cand_Metric + 3 * j);
        std::copy(lm, lm + 3, Work->Cand_Log_Metric + 3 * j);
      }
      Tria_Flag[e] |= 1 << w;
      Tria_Flag[f] |= 1 << wf;
    }
    if (count > 0)
      break;
  }
  // Reduces the side masks to plain flags: a mask of 5, for sides 0 and 2, becomes 1.
  for (INT_ e = 1; e <= Number_of_Trias; ++e)
    Tria_Flag[e] = std::min<INT_>(Tria_Flag[e], 1);
  *Number_of_Cands = count;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Iso-Edge Refinement: Candidate Nodes   =%10i", static_cast<int>(count)));
  return 0;
}

// Inserts the candidates one at a time, each accepted one adding a node and two triangles. Up to
// three passes are made, so that a candidate turned down in one can be tried again in the next.
// Tria_Flag and Tria_Work_2 gather the touched triangles for the reconnection that follows. The
// counts reached go back to the caller even when an allocation fails.
int molv2_ierins(double tol1, double tol2, double tol3, INT_ Tria_Start, INT_ Message_Code, INT_ Message_Flag,
                 INT_ mmet, INT_ Number_of_Cands, INT_ *Number_of_Trias, INT_ *Number_of_Nodes,
                 MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  INT_ ntria = *Number_of_Trias, nnode = *Number_of_Nodes;
  std::fill(w->Tria_Work_2 + 1, w->Tria_Work_2 + ntria + 1, 0);
  for (INT_ pass = 1; pass <= 3 && Number_of_Cands > 0; ++pass) {
    std::fill(w->Tria_Mark + 1, w->Tria_Mark + ntria + 1, 0);
    INT_ counter = 0, near = 0;
    for (INT_ j = 1; j <= Number_of_Cands; ++j) {
      // Zero marks a candidate inserted in an earlier pass.
      if (w->Cand_Tria[j] <= 0)
        continue;
      // Room for two more triangles and one more node must exist before the insertion writes them.
      // Grid's counts are updated first, as they lag behind the local ones during the loop.
      if (g->Max_Number_of_Trias < ntria + 2 || g->Max_Number_of_Nodes <= nnode ||
          w->Max_Number_of_Trias < ntria + 2 || w->Max_Number_of_Nodes <= nnode) {
        g->Number_of_Trias = ntria, g->Number_of_Nodes = nnode;
        int st = molv2_realloc_gg(Message_Flag, ntria + 2, nnode + 1, 0, g);
        if (st == 0)
          st = molv2_realloc_work(Message_Flag, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w);
        if (st != 0) {
          *Number_of_Trias = ntria, *Number_of_Nodes = nnode;
          return st;
        }
        // Marks and counter are reset together, so no mark from earlier counter values meets the
        // restarted counter.
        std::fill(w->Tria_Mark + 1, w->Tria_Mark + ntria + 1, 0);
        counter = 0;
      }
      INT_ t = w->Cand_Tria[j], second = 0;
      const INT_ node = nnode + 1;
      const double x = w->Cand_Coordinates[2 * j], y = w->Cand_Coordinates[2 * j + 1];
      const INT_ r = molv2_ins(&t, Tria_Start, node, &counter, &second, pass == 3 ? 1 : 0, tol1, tol2, tol3,
                               x, y, ntria, g->Max_Number_of_Trias, 1, &near, g->Tria_Neighbors,
                               g->Tria_Connectivity, nullptr, w->Tria_Mark, g->Coordinates);
      if (r != MOLV2_INS_SPLIT3 && r != MOLV2_INS_SPLIT4)
        continue;
      // Must run before ntria grows, because the new triangles are numbered from the old count:
      // 100 gives 101 and 102. The 0 used when there is no fourth triangle is skipped.
      for (INT_ f : {t, ntria + 1, ntria + 2, r == MOLV2_INS_SPLIT4 ? second : INT_(0)})
        if (f > 0)
          w->Tria_Flag[f] = w->Tria_Work_2[f] = 1;
      ntria += 2;
      w->Cand_Tria[j] = 0;
      if (g->Node_Eval_Hint && w->Cand_Eval_Hint)
        g->Node_Eval_Hint[node] = w->Cand_Eval_Hint[j];
      g->Node_Spacing[node] = w->Cand_Spacing[j];
      if (mmet > 0) {
        std::copy(w->Cand_Metric + 3 * j, w->Cand_Metric + 3 * j + 3, g->Node_Metric + 3 * node);
        std::copy(w->Cand_Log_Metric + 3 * j, w->Cand_Log_Metric + 3 * j + 3, g->Node_Log_Metric + 3 * node);
      }
      g->Coordinates[2 * node] = x, g->Coordinates[2 * node + 1] = y;
      nnode = node;
    }
    // `near` is cleared at each pass and handed to molv2_ins by address; unless it comes back
    // positive, no retry is made.
    if (near <= 0)
      break;
  }
  *Number_of_Trias = ntria, *Number_of_Nodes = nnode;
  g->Number_of_Trias = ntria, g->Number_of_Nodes = nnode;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Direct Insertion   : Nodes, Faces      =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(ntria)));
  else if (Message_Flag == 1)
    molv2_message(Message_Code, ntria, nnode);
  return 0;
}

// Repeats three steps in a fixed order: molv2_ieradd proposes nodes, molv2_ierins inserts them and
// rec2_plane reconnects the triangles they flagged. Each round works on the grid the last one
// left, and ug2_chk tests the final result. A failing call in the insertion steps or the check
// ends the run with its status.
int molv2_ier(INT_ Message_Flag, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work, UG_Param_Struct *param)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  const INT_ mier = ug_get_int_param_or("mier", 0, param), mmet = ug_get_int_param_or("mmet", 0, param),
             mrecm = ug_get_int_param_or("mrecm", 0, param);
  const INT_ ngen = ug_get_int_param_or("ngen", 0, param);
  INT_ mgvis = ug_get_int_param_or("mgvis", 0, param);
  const double angiermax = ug_get_double_param_or("angiermax", 0.0, param),
               angiermin = ug_get_double_param_or("angiermin", 0.0, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  // The tolerances are powers of the round-off unit: eps=1e-16 with exponent 0.5 gives 1e-8, and a
  // larger exponent gives a tighter tolerance.
  const double tol1 = std::pow(eps, ug_get_double_param_or("csmin", 0.0, param)),
               tol2 = std::pow(eps, ug_get_double_param_or("csmini", 0.0, param));
  const double tol3 = std::pow(eps, ug_get_double_param_or("ctol", 0.0, param));
  // A single triangle has no interior edge to split, and grids that contain quads are left as they
  // are.
  if (mier == 0 || ngen == 0 || g->Number_of_Trias == 1 || g->Number_of_Quads > 0) {
    molv2_gvis(-1, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, g->Number_of_Quads, g->Tria_Connectivity,
               g->Quad_Connectivity, g->Coordinates);
    return 0;
  }
  molv2_gvis(2, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity, g->Quad_Connectivity,
             g->Coordinates);
  auto report = [&]() {
    if (Message_Flag == 1)
      molv2_message(5, g->Number_of_Trias, g->Number_of_Nodes);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("Iso-Edge Refinement: Nodes, Faces      =%10i%10i",
                            static_cast<int>(g->Number_of_Nodes), static_cast<int>(g->Number_of_Trias)));
  };
  report();
  INT_ start = g->Tria_Start;
  for (INT_ pass = 1;; ++pass) {
    const INT_ before = g->Number_of_Nodes;
    INT_ ncand = 0;
    if (const int st =
            molv2_ieradd(Message_Flag, mmet, angiermax, angiermin, g->Number_of_Trias, g->Number_of_Bnd_Nodes,
                         &ncand, g->Node_Eval_Hint, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag,
                         g->Node_Spacing, g->Node_Log_Metric, g->Node_Metric, g->Coordinates, w);
        st != 0)
      return st;
    if (ncand > 0) {
      INT_ ntria = g->Number_of_Trias, nnode = g->Number_of_Nodes;
      if (const int st = molv2_ierins(tol1, tol2, tol3, g->Tria_Start, 5, Message_Flag, mmet, ncand, &ntria,
                                      &nnode, g, w);
          st != 0)
        return st;
      molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity,
                 g->Quad_Connectivity, g->Coordinates);
      if (g->Number_of_Nodes > before) {
        INT_ swaps = 0;
        rec2_plane(&mgvis, &start, g->Tria_Start, Message_Flag, mrecm, mmet, g->Number_of_Trias,
                   g->Number_of_Nodes, &swaps, g->Tria_Neighbors, g->Tria_Connectivity, w->Tria_Flag,
                   w->Tria_Work_2, w->Tria_Mark, reinterpret_cast<const DFTR2_Met *>(g->Node_Metric),
                   g->Coordinates, molv2_gvis);
        molv2_gvis(0, &mgvis, g->Number_of_Trias, g->Number_of_Nodes, 0, g->Tria_Connectivity,
                   g->Quad_Connectivity, g->Coordinates);
      }
    }
    // The test follows the body, so ngen=1 gives one round. A round whose candidates were all
    // rejected also ends the loop, as the unchanged grid would propose the same edges again.
    if (!(pass < ngen && ncand > 0 && g->Number_of_Nodes > before))
      break;
  }
  report();
  if (const int st = ug2_chk(Message_Flag, 1, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Neighbors,
                             g->Tria_Connectivity, tol3, g->Coordinates);
      st != 0)
    return st;
  (void)ug_set_int_param("mgvis", mgvis, param);
  return 0;
}
