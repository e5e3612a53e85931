// Between candidate creation and reconnection: which active triangles are
// already satisfied, the node checks of each candidate against the grid
// (outside, too close to a boundary edge, or seeing one under too large an
// angle), the insertion of the survivors, and the insertion of source nodes
// before the field passes.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"
#include "rec2.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>

namespace
{

inline const double *met_of(const double *m, INT_ i)
{
  // A metric takes three doubles per node. Widening the index before the product keeps 3 * i from
  // overflowing a narrower INT_.
  return m + 3 * static_cast<std::size_t>(i);
}

inline double lensqr_rie(const double *m1, const double *m2, double dx, double dy)
{
  // The result is a squared length, so callers compare it with squared limits and need no square
  // root. The two partial lengths are dropped.
  double q1 = 0.0, q2 = 0.0, q = 0.0;
  dftr2_met_crd_lensqr_rie(m1, m2, &q1, &q2, &q, dx, dy);
  return q;
}

// Progress interval of source insertion: 2 x 10^max(log10(n) - 1, 0), rounded.
INT_ source_interval(INT_ n)
{
  // For 1000 sources the exponent is 2 and the interval 200; up to 10 sources it is 2. Raising n
  // to at least 1 keeps the logarithm finite, and the result is never 0, so it can be used as a
  // divisor.
  const double e = std::max(std::log10(static_cast<double>(std::max<INT_>(n, 1))) - 1.0, 0.0);
  return 2 * static_cast<INT_>(std::round(std::pow(10.0, e)));
}

} // namespace

// Takes a triangle off the list of those needing points once its three edges are short enough.
// Flags go from 1 to 0 and never back, so the caller has to set them first. An evaluation error
// ends the scan, and the flags cleared up to then stay cleared.
int molv2_fmadd(INT_ First_Tria, INT_ mmet, INT_ Last_Tria, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                double cdff, const double *Node_Spacing, const double *Node_Log_Metric,
                const double *Node_Metric, const double *Coordinates)
{
  const double *xy = Coordinates;
  const double cdff2 = cdff * cdff;
  for (INT_ t = std::max<INT_>(First_Tria, 1); t <= Last_Tria; ++t) {
    if (Tria_Flag[t] != 1)
      continue;
    const INT_ *c = Tria_Connectivity + 3 * t;
    if (mmet > 0) {
      DFTR2_Met m, lm;
      if (const int st = dftr2_tr_get_eval_mean(
              c[0], c[1], c[2], 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), 1.0, 1.0, 1.0, 0.0,
              reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), m, lm, nullptr);
          st != 0)
        return st;
    }
    static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    bool all = true;
    for (const auto &pr : pairs) {
      const INT_ a = c[pr[0]], b = c[pr[1]];
      const double dx = xy[2 * b] - xy[2 * a], dy = xy[2 * b + 1] - xy[2 * a + 1];
      bool ok = false;
      // With a metric, an edge passes if either its metric length or, failing that, its plain
      // length against the node spacings is within the limit.
      if (mmet > 0)
        ok = lensqr_rie(met_of(Node_Metric, a), met_of(Node_Metric, b), dx, dy) <= cdff2;
      if (!ok) {
        // The factor 0.25 turns the squared sum into the squared mean spacing. With spacings 1 and
        // 3 and cdff 1.5 the limit is 3, so an edge of length 2.9 passes with 8.41 against 9.
        const double s = Node_Spacing[a] + Node_Spacing[b];
        ok = dx * dx + dy * dy - 0.25 * cdff2 * s * s <= 0.0;
      }
      if (!ok) {
        // One long edge is enough to keep the triangle flagged, so the others need no test.
        all = false;
        break;
      }
    }
    if (all)
      Tria_Flag[t] = 0;
  }
  return 0;
}

// Finds the triangle of each candidate and tests the candidate against the edges that bound the
// region. On entry Cand_Tria is 0 for an unknown triangle and negative for a known one; positive
// entries are left alone. On exit an examined candidate holds its triangle as a positive number,
// or 0 if rejected. An evaluation error returns at once, with the rejection count still 0.
int molv2_nnchk(INT_ Tria_Start, INT_ Message_Flag, INT_ mmet, INT_ Number_of_Cands, INT_ Number_of_Trias,
                double angmax, double cdfn, double tol1, INT_ *Number_Rejected, INT_ *Cand_Tria,
                const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, INT_ *Tria_Mark,
                const double *Node_Spacing, const double *Node_Log_Metric, const double *Node_Metric,
                const double *Coordinates, const double *Cand_Spacing, const double *Cand_Metric,
                const double *Cand_Coordinates)
{
  const double c = std::cos(angmax * 0.7853981633974483 / 45.0);
  // The cosine is squared with its sign kept, so that angles beyond 90 degrees still compare in
  // the right order without a square root. For angmax 120 the cosine is -0.5 and cc is -0.25.
  const double cc = c * std::fabs(c);
  *Number_Rejected = 0;
  if (Number_of_Cands < 1)
    return 0;
  // The array may still hold the map of molv2_reorder or old stamps, and either could be mistaken
  // for a mark of this call.
  std::fill(Tria_Mark + 1, Tria_Mark + Number_of_Trias + 1, 0);
  INT_ start = 1, stamp = 1, outside = 0, close = 0, angle = 0; // marks cleared above
  const double *xy = Coordinates;
  for (INT_ j = 1; j <= Number_of_Cands; ++j) {
    INT_ t = Cand_Tria[j];
    if (t > 0)
      continue;
    const double px = Cand_Coordinates[2 * j], py = Cand_Coordinates[2 * j + 1];
    // A known triangle needs no search. It also becomes the starting point of the next one, as
    // neighbouring candidates often follow each other.
    if (t < 0) {
      t = -t;
      start = t;
    } else {
      // A fresh stamp for each search makes the marks of earlier searches invalid without clearing
      // the array.
      ++stamp;
      double w[3];
      INT_ e = start;
      if (ug2_srch(&e, stamp, 0, Number_of_Trias, Tria_Neighbors, Tria_Connectivity, tol1, tol1, px, py,
                   Tria_Mark, w, xy) != UG2_SRCH_FOUND) {
        // Any result other than a hit counts as outside. The next search starts from triangle 1
        // again instead of the place where this one got lost.
        ++outside;
        Cand_Tria[j] = 0;
        start = 1;
        continue;
      }
      t = start = e;
    }
    const INT_ *cn = Tria_Connectivity + 3 * t, *nb = Tria_Neighbors + 3 * t;
    int reject = 0;
    for (int k = 0; k < 3 && reject == 0; ++k) {
      // Numbers below Tria_Start cover two cases: no triangle beyond the edge, and a triangle in
      // front of the range being filled. Both make the edge a boundary; edges shared inside the
      // range are not tested.
      if (nb[k] >= Tria_Start)
        continue;
      // Edge k lies opposite corner k, so for k = 1 it runs from corner 2 to corner 0.
      const INT_ A = cn[(k + 1) % 3], B = cn[(k + 2) % 3];
      const double ex = xy[2 * B] - xy[2 * A], ey = xy[2 * B + 1] - xy[2 * A + 1];
      const double ux = px - xy[2 * A], uy = py - xy[2 * A + 1];
      const double vx = px - xy[2 * B], vy = py - xy[2 * B + 1];
      const double e2 = ex * ex + ey * ey;
      if (mmet == 0) {
        // The squared cross product over the squared edge length is the squared distance to the
        // line AB. For A (0,0), B (4,0) and P (1,0.5) it is 4 / 16 = 0.25; with a smallest spacing
        // of 1 and cdfn 0.6 the limit is 0.36, so P is rejected. An edge of no length falls back
        // to the distance from A.
        const double cr = ex * uy - ey * ux;
        const double d2 = e2 > 0.0 ? cr * cr / e2 : ux * ux + uy * uy;
        const double smin = std::min({Cand_Spacing[j], Node_Spacing[A], Node_Spacing[B]});
        if (d2 - (cdfn * smin) * (cdfn * smin) < 0.0) {
          reject = 2;
          break;
        }
      } else {
        DFTR2_Met m, lm;
        if (const int st = dftr2_tr_get_eval_mean(
                A, B, 0, 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), 1.0, 1.0, 0.0, 0.0,
                reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), m, lm, nullptr);
            st != 0)
          return st;
        // Perpendicular from the line AB to P.
        const double tpar = e2 > 0.0 ? (ux * ex + uy * ey) / e2 : 0.0;
        // What is left of AP after removing its part along the edge. Its length is then measured
        // with the mean metric of the edge and the metric of the candidate, so the limit is cdfn
        // alone, without a spacing.
        const double qx = ux - tpar * ex, qy = uy - tpar * ey;
        if (lensqr_rie(m, met_of(Cand_Metric, j), qx, qy) < cdfn * cdfn) {
          reject = 2;
          break;
        }
      }
      double d1, d2;
      // The signs tell whether P projects strictly between A and B. In the metric case each end
      // uses its own metric.
      if (mmet > 0) {
        dftr2_met_crd_dot(met_of(Node_Metric, A), &d1, ex, ey, ux, uy);
        dftr2_met_crd_dot(met_of(Node_Metric, B), &d2, ex, ey, vx, vy);
      } else {
        d1 = ex * ux + ey * uy, d2 = ex * vx + ey * vy;
      }
      // Beyond either end the edge is not seen face on, and the angle test is left out. The
      // distance test above has already been applied to such points.
      if (!(d1 > 0.0 && d2 < 0.0))
        continue;
      double q, LA, LB;
      if (mmet > 0) {
        dftr2_met_crd_dot(met_of(Cand_Metric, j), &q, ux, uy, vx, vy);
        LA = lensqr_rie(met_of(Cand_Metric, j), met_of(Node_Metric, A), ux, uy);
        LB = lensqr_rie(met_of(Cand_Metric, j), met_of(Node_Metric, B), vx, vy);
      } else {
        q = ux * vx + uy * vy, LA = ux * ux + uy * uy, LB = vx * vx + vy * vy;
      }
      // True when the angle at P is larger than angmax. For the same A, B and P, q is -2.75 and LA
      // * LB is 1.25 * 9.25 = 11.5625, so the left side is -7.56. With angmax 120 the right side
      // is -2.89 and P goes; with 150 it is -8.67 and P stays.
      if (std::fabs(q) * q < cc * LA * LB)
        reject = 3;
    }
    if (reject == 0) {
      // Also turns a negative entry positive, which is how the later steps recognise a survivor.
      Cand_Tria[j] = t;
    } else {
      Cand_Tria[j] = 0;
      start = 1;
      (reject == 2 ? close : angle) += 1;
    }
  }
  *Number_Rejected = outside + close + angle;
  if (Message_Flag == 2) {
    if (outside > 0)
      ug_message(ug_sprintf("Nodes rejected that are outside domain = %i", static_cast<int>(outside)));
    if (close > 0)
      ug_message(ug_sprintf("Nodes rejected that are too close to boundary = %i", static_cast<int>(close)));
    if (angle > 0)
      ug_message(
          ug_sprintf("Nodes rejected that could produce poor quality angle = %i", static_cast<int>(angle)));
  }
  return 0;
}

// Tries each survivor up to three times. An inserted candidate has its Cand_Tria set to 0; one
// that is refused stays positive and is taken up by the next pass. The passes end early when
// molv2_ins deferred nothing, and the last one calls it with a different setting. The arrays may
// be reallocated here, so pointers read from the records before the call are no longer valid.
int molv2_fins(INT_ Tria_Start, INT_ Message_Code, INT_ mdf, INT_ Message_Flag, INT_ mmet,
               INT_ Number_of_Cands, double tol1, double tol2, double tol3, INT_ *Number_of_Trias,
               INT_ ninsmax, INT_ *Number_of_Nodes, MOLV2_Grid_Struct *Grid, MOLV2_Work_Struct *Work)
{
  MOLV2_Grid_Struct *g = Grid;
  MOLV2_Work_Struct *w = Work;
  INT_ c0 = 0;
  // The number of survivors at the start is needed for the report, because the entries are zeroed
  // as nodes go in.
  for (INT_ j = 1; j <= Number_of_Cands; ++j)
    c0 += w->Cand_Tria[j] > 0 ? 1 : 0;
  const INT_ m0 = *Number_of_Nodes;
  INT_ ntria = *Number_of_Trias, nnode = *Number_of_Nodes;
  {
    INT_ *changed = molv2_Tria_Changed_Flag(w);
    // Triangles created below need no clearing, as their flags are set at the moment of the split.
    for (INT_ t = std::max<INT_>(Tria_Start, 1); t <= ntria; ++t)
      changed[t] = 0;
  }
  int status = 0;
  for (INT_ pass = 1; pass <= 3 && status == 0; ++pass) {
    std::fill(w->Tria_Mark + 1, w->Tria_Mark + ntria + 1, 0);
    INT_ deferred = 0, counter = 1; // marks cleared above
    for (INT_ j = 1; j <= Number_of_Cands; ++j) {
      if (w->Cand_Tria[j] <= 0)
        continue;
      // Room for two triangles and one node is secured before each attempt, since molv2_ins writes
      // into the arrays directly.
      if (ntria + 2 > g->Max_Number_of_Trias || nnode >= g->Max_Number_of_Nodes) {
        // The record must describe the arrays as filled so far before they are grown. The work
        // arrays follow to the new maxima, so that both records accept the same triangle numbers.
        g->Number_of_Trias = ntria, g->Number_of_Nodes = nnode;
        status = molv2_realloc_gg(Message_Flag, ntria + 2, nnode + 1, 0, g);
        if (status == 0)
          status = molv2_realloc_work(Message_Flag, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w);
        if (status != 0)
          break;
        // The marks of the new triangles are cleared by the growth.
        std::fill(w->Tria_Mark + 1, w->Tria_Mark + ntria + 1, 0);
        counter = 1;
      }
      // Earlier splits do not update Cand_Tria, so this number is a place to start from. The local
      // copy comes back as the triangle that was really split.
      INT_ t = w->Cand_Tria[j], second = 0;
      const INT_ node = nnode + 1;
      const double x = w->Cand_Coordinates[2 * j], y = w->Cand_Coordinates[2 * j + 1];
      const INT_ r = molv2_ins(&t, Tria_Start, node, &counter, &second, pass == 3 ? 1 : 0, tol1, tol2, tol3,
                               x, y, ntria, g->Max_Number_of_Trias, ninsmax, &deferred, g->Tria_Neighbors,
                               g->Tria_Connectivity, nullptr, w->Tria_Mark, g->Coordinates);
      // The node number was not yet taken, so the next candidate gets it and the numbering has no
      // gaps.
      if (r != MOLV2_INS_SPLIT3 && r != MOLV2_INS_SPLIT4)
        continue;
      // Read after the possible growth above. With 100 triangles a split reuses t and adds 101 and
      // 102; a split on an edge also alters the triangle on its other side, given by second. All
      // of these need another look by placement and reconnection.
      INT_ *flag = w->Tria_Flag, *changed = molv2_Tria_Changed_Flag(w);
      flag[t] = flag[ntria + 1] = flag[ntria + 2] = 1;
      changed[t] = changed[ntria + 1] = changed[ntria + 2] = 1;
      if (r == MOLV2_INS_SPLIT4 && second > 0)
        flag[second] = changed[second] = 1;
      ntria += 2;
      if (g->Node_Eval_Hint && w->Cand_Eval_Hint)
        g->Node_Eval_Hint[node] = w->Cand_Eval_Hint[j];
      if ((mdf == 2 || mmet == 2) && g->Node_Bnd_Distance && w->Cand_Bnd_Distance)
        g->Node_Bnd_Distance[node] = w->Cand_Bnd_Distance[j];
      g->Node_Spacing[node] = w->Cand_Spacing[j];
      // The candidate brings both forms of its metric, so nothing is evaluated again here.
      if (mmet > 0) {
        std::copy(w->Cand_Log_Metric + 3 * j, w->Cand_Log_Metric + 3 * j + 3, g->Node_Log_Metric + 3 * node);
        std::copy(w->Cand_Metric + 3 * j, w->Cand_Metric + 3 * j + 3, g->Node_Metric + 3 * node);
      }
      g->Coordinates[2 * node] = x, g->Coordinates[2 * node + 1] = y;
      // Keeps the next pass from inserting the same point twice.
      w->Cand_Tria[j] = 0;
      nnode = node;
    }
    if (deferred == 0)
      break;
  }
  *Number_of_Trias = ntria, *Number_of_Nodes = nnode;
  // Counts are stored even after a failure, so that the record includes the nodes inserted before
  // it. This is also why molv2_fgen does not copy them itself.
  g->Number_of_Trias = ntria, g->Number_of_Nodes = nnode;
  if (status != 0)
    return status;
  if (Message_Flag == 2) {
    ug_message(ug_sprintf("Direct Insertion   : Inserted Nodes    =%10i", static_cast<int>(nnode - m0)));
    ug_message(
        ug_sprintf("Direct Insertion   : Rejected Nodes    =%10i", static_cast<int>(c0 - (nnode - m0))));
    // The rejected count above is a difference: 120 survivors and 113 inserted nodes give 7.
    ug_message(ug_sprintf("Direct Insertion   : Nodes, Faces      =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(ntria)));
  } else if (Message_Flag == 1) {
    molv2_message(Message_Code, ntria, nnode);
  }
  return 0;
}

// Inserts source nodes in cycles, with a reconnection after each, until a cycle adds none; then
// the next of three passes begins. The caller must provide room for two triangles and one node per
// source. Spacings are negated to mark inserted sources and made positive again at the end, so
// they must be positive on entry.
int molv2_sins(INT_ Message_Code, INT_ Message_Flag, INT_ mmet, INT_ mrecm, INT_ *msource, INT_ *mgvis,
               double tol1, double tol2, double tol3, INT_ *Number_of_Trias, INT_ Max_Number_of_Trias,
               INT_ ninsmax, INT_ *Number_of_Nodes, INT_ Number_of_Source_Nodes, INT_ *Tria_Neighbors,
               INT_ *Tria_Connectivity, INT_ *Tria_Insert_Level, INT_ *Rec_Work, INT_ *Tria_Mark,
               double *Node_Spacing, double *Node_Log_Metric, double *Node_Metric, double *Coordinates,
               double *Source_Spacing, const double *Source_Metric, const double *Source_Coordinates)
{
  if (Number_of_Source_Nodes == 0 || *msource != 1)
    return 0;
  const INT_ interval = source_interval(Number_of_Source_Nodes);
  INT_ ntria = *Number_of_Trias, nnode = *Number_of_Nodes;
  // The counts are captured by reference, so the same helper prints the current totals whenever it
  // is called.
  auto opening = [&]() {
    if (Message_Flag == 1)
      molv2_message(Message_Code, ntria, nnode);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("Src-Node Insertion : Nodes, Faces      =%10i%10i", static_cast<int>(nnode),
                            static_cast<int>(ntria)));
  };
  opening();
  INT_ inserted = 0, remaining = Number_of_Source_Nodes;
  int status = 0;
  for (INT_ pass = 1; pass <= 3 && remaining > 0 && status == 0; ++pass) {
    // Reconnection reshapes the triangles, so a source refused in one cycle may fit in the next.
    // The loop ends because a cycle that leads to another has inserted at least one source.
    for (;;) {
      std::fill(Tria_Insert_Level + 1, Tria_Insert_Level + ntria + 1, 0);
      std::fill(Tria_Mark + 1, Tria_Mark + ntria + 1, 0);
      INT_ counter = 0, cycle = 0, near = 0;
      for (INT_ s = 1; s <= Number_of_Source_Nodes; ++s) {
        // Passes over the sources already inserted, whose spacing is negative by now.
        if (!(Source_Spacing[s] > 0.0))
          continue;
        INT_ t = ntria, second = 0;
        const INT_ node = nnode + 1;
        const double x = Source_Coordinates[2 * s], y = Source_Coordinates[2 * s + 1];
        const INT_ r = molv2_ins(&t, 1, node, &counter, &second, pass == 3 ? 1 : 0, tol1, tol2, tol3, x, y,
                                 ntria, Max_Number_of_Trias, ninsmax, &near, Tria_Neighbors,
                                 Tria_Connectivity, Tria_Insert_Level, Tria_Mark, Coordinates);
        if (r != MOLV2_INS_SPLIT3 && r != MOLV2_INS_SPLIT4)
          continue;
        ntria += 2;
        nnode = node;
        Coordinates[2 * node] = x, Coordinates[2 * node + 1] = y;
        // Has to come before the spacing is negated below, or the node would receive a negative
        // one.
        Node_Spacing[node] = Source_Spacing[s];
        if (mmet > 0) {
          std::copy(Source_Metric + 3 * s, Source_Metric + 3 * s + 3, Node_Metric + 3 * node);
          // Sources carry just the metric, so its logarithm is computed here. On failure the loops
          // are left with the node already counted; the spacings are still restored further down.
          if (const INT_ st = dftr2_met_met2log(Node_Metric + 3 * node, Node_Log_Metric + 3 * node);
              st != 0) {
            status = static_cast<int>(st);
            break;
          }
        }
        Source_Spacing[s] = -Source_Spacing[s];
        ++inserted, ++cycle, --remaining;
        if (inserted % interval == 0)
          opening();
      }
      if (status != 0)
        break;
      molv2_gvis(0, mgvis, ntria, nnode, 0, Tria_Connectivity, nullptr, Coordinates);
      INT_ start = 1, swaps = 0;
      // The level array serves here as both flag arguments. It is cleared at the top of the next
      // cycle, so nothing written to it carries over.
      rec2_plane(mgvis, &start, 1, Message_Flag, mrecm, mmet, ntria, nnode, &swaps, Tria_Neighbors,
                 Tria_Connectivity, Tria_Insert_Level, Tria_Insert_Level, Rec_Work,
                 reinterpret_cast<const DFTR2_Met *>(Node_Metric), Coordinates, molv2_gvis);
      opening();
      molv2_gvis(0, mgvis, ntria, nnode, 0, Tria_Connectivity, nullptr, Coordinates);
      if (cycle == 0 || remaining == 0)
        break;
    }
  }
  // Done before the status test, so that the caller gets its spacings back after an error too.
  for (INT_ s = 1; s <= Number_of_Source_Nodes; ++s)
    Source_Spacing[s] = std::fabs(Source_Spacing[s]);
  *Number_of_Trias = ntria, *Number_of_Nodes = nnode;
  if (status != 0)
    return status;
  if (Message_Flag == 1) {
    molv2_message(Message_Code, ntria, nnode);
  } else if (Message_Flag == 2) {
    if (remaining == 0)
      ug_message("Src-Node Insertion : All Source Nodes Inserted");
    else if (inserted == 0)
      ug_message("Src-Node Insertion : All Source Nodes Rejected");
    else
      ug_message(ug_sprintf("Src-Node Insertion : Rejected Src-Nodes=%10i", static_cast<int>(remaining)));
  }
  // Tells the caller that the sources had no effect, upon which it frees their arrays.
  if (inserted == 0)
    *msource = 0;
  molv2_gvis(0, mgvis, ntria, nnode, 0, Tria_Connectivity, nullptr, Coordinates);
  return 0;
}
