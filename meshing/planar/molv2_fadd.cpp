// Candidate creation of the field passes: the shared evaluation and
// appending of a candidate, and the six placement methods (centroid,
// initial centroid, advancing front, advancing point, length-scale
// reduction clusters, source clusters), plus the metric alignment and
// length correction of the front methods.
//
// A candidate is only a proposal: its position, spacing (and metric), the
// triangle that produced or holds it, and a group. The node checks, the
// pair checks and the insertion decide whether it becomes a node.
//
// Every method sweeps the active triangles once with constant work per
// triangle; the front methods locate each candidate by a short walk from
// the triangle that produced it, with one stamp per walk and one clear of
// the stamps per call.
#include "dftr2.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"
#include "qtb.h"
#include "ug2_df.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>

namespace
{

// Height of an equilateral triangle with sides of length one, sqrt(3)/2. The advancing-front
// placement puts its candidate at this height over the base edge's midpoint, so that all three
// sides come out equal.
constexpr double kHalfSqrt3 = 0.8660254037844386;

// Metrics lie three numbers to a node, so entry i starts at 3 * i. The cast widens the index
// before the product is formed, which keeps a large node number from overflowing INT_.
inline const double *met_of(const double *m, INT_ i)
{
  return m + 3 * static_cast<std::size_t>(i);
}

// Squared Riemannian length of (dx, dy) between two metrics.
inline double lensqr_rie(const double *m1, const double *m2, double dx, double dy)
{
  // The callee also yields the squared length in each end's own metric. Those two are dropped
  // here, and only the combined value for the pair is handed back.
  double q1 = 0.0, q2 = 0.0, q = 0.0;
  dftr2_met_crd_lensqr_rie(m1, m2, &q1, &q2, &q, dx, dy);
  return q;
}

// Squared length of (dx, dy) in one symmetric 2x2 metric. The off-diagonal term is stored once, as
// m[1], hence the factor 2. With m = (4, 0, 1) the vector (1, 0) has squared length 4, so the
// wanted spacing along x is 0.5.
inline double lensqr_m(const double *m, double dx, double dy)
{
  return m[0] * dx * dx + 2.0 * m[1] * dx * dy + m[2] * dy * dy;
}

void count_line(INT_ Message_Flag, const char *label, INT_ n)
{
  if (Message_Flag == 2)
    ug_message(ug_sprintf("%s: Candidate Nodes   =%10i", label, static_cast<int>(n)));
}

// Exclusion factors shrunk with the pass number when growth is on.
inline void shrink_factors(INT_ pass, INT_ mdf, INT_ mmet, double cdfs, double cdfssrc, double *cdfs_p,
                           double *cdfssrc_p)
{
  // Pass 1 keeps the factors as given and each later pass takes one more off, down to zero. With
  // cdfs = 2.5, pass 3 uses 0.5 and pass 4 uses 0. Both factors shrink together, whichever of the
  // two modes is 2.
  if (mdf == 2 || mmet == 2) {
    *cdfs_p = std::max(cdfs - static_cast<double>(pass - 1), 0.0);
    *cdfssrc_p = std::max(cdfssrc - static_cast<double>(pass - 1), 0.0);
  } else {
    *cdfs_p = cdfs;
    *cdfssrc_p = cdfssrc;
  }
}

// Everything the front methods hand to the evaluation and the appending of
// one candidate.
struct Front {
  INT_ mdf, mmet, level, ntria, nnode, tria_start, mpp;
  // cdfs_p and cdfssrc_p hold the factors already shrunk for this pass, so users of the struct
  // must not shrink them again.
  double cdfn, cdfr, cdfrsrc, cdfs_p, cdfssrc_p, dfmax, tol1;
  const INT_ *hint_n;
  // All arrays are borrowed from the caller. The centroid sweep passes null for nbr and mark, so
  // such a Front must not reach place(), which walks the mesh with both.
  const INT_ *nbr, *conn;
  INT_ *mark;
  const double *df, *dist, *logm, *met, *xy;
  MOLV2_Work_Struct *w;
};

} // namespace

// Fixes spacing and metric of a candidate at (x, y) inside triangle a, b, c with weights wa, wb,
// wc. The order is: spacing by growth or interpolation, limit by the front size, metric, and last
// the external evaluation, which sees the results of the earlier steps. Callers in this code pass
// a positive status on as an error and drop the candidate on a negative one.
int molv2_fadd_eval(INT_ *Hint, INT_ *Nearest_Node, INT_ a, INT_ b, INT_ c, INT_ Number_of_Nodes, double cdfr,
                    double cdfrsrc, double cdfssrc_p, double cdfs_p, double dfmax, double wa, double wb,
                    double wc, INT_ mdf, INT_ mmet, const INT_ *Node_Eval_Hint, double *Spacing,
                    double *Front_Size, double *Distance, double x, double y, const double *Node_Spacing,
                    const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                    const double *Coordinates, double *Log_Metric, double *Metric)
{
  double s = *Spacing;
  // The three nodes are entered one by one and the result is fetched afterwards by a call that
  // takes no nodes. place() enters the nodes of the base edge before it calls here, so those take
  // part in the same result. The fetch must therefore stay after the last entry.
  if (mdf == 2) {
    for (INT_ n : {a, b, c})
      ug2_df_gr(n, Number_of_Nodes, Node_Spacing, Node_Bnd_Distance, Coordinates, cdfr, cdfs_p, 1.0, x, y);
    INT_ nearest = 0;
    double d = 0.0;
    if (const INT_ status = ug2_df_gr_get(&nearest, &s, &d); status != 0)
      return status;
    *Nearest_Node = nearest;
    *Distance = d;
  } else if (s == 0.0) {
    // Interpolation only fills in for a caller that gave no spacing. The initial centroid (without
    // a metric) and the length-scale clusters with mdf == 1 bring their own value, which is kept.
    s = wa * Node_Spacing[a] + wb * Node_Spacing[b] + wc * Node_Spacing[c];
  }
  // A front size of zero switches this limit off. Otherwise the spacing is held to the root mean
  // square of itself and the grown front size. With s = 1, h = 0.5 and cdfr = 1.2 the grown size
  // is 0.6, the mean is sqrt(0.68) = 0.825, and s becomes 0.825. A spacing already below the mean
  // stays as it is.
  if (*Front_Size != 0.0) {
    const double h = *Front_Size;
    const double hp = std::sqrt(0.5 * (s * s + (cdfr * h) * (cdfr * h)));
    *Front_Size = hp;
    s = std::min(s, hp);
  }
  // The metric goes the same way as the growth spacing above: enter each node with its weight,
  // then fetch.
  if (mmet == 2) {
    const double weight[3] = {wa, wb, wc};
    const INT_ node[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
      if (const int status = dftr2_tr_eval_gr(node[k], mmet, Node_Bnd_Distance,
                                              reinterpret_cast<const DFTR2_Met *>(Node_Metric), Coordinates,
                                              cdfrsrc, cdfssrc_p, weight[k], x, y);
          status != 0)
        return status;
    // When mdf is 2 as well, the nearest node and distance found here replace those of the spacing
    // step.
    INT_ nearest = 0;
    double d = 0.0;
    if (const int status = dftr2_tr_get_eval_gr(&nearest, mmet, &d, Metric, Log_Metric, nullptr); status != 0)
      return status;
    *Nearest_Node = nearest;
    *Distance = d;
  } else if (mmet == 1) {
    // The fourth node does not exist for a triangle, so node 0 goes in with weight 0.
    if (const int status = dftr2_tr_get_eval_mean(
            a, b, c, 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), wa, wb, wc, 0.0,
            reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), Metric, Log_Metric, nullptr);
        status != 0)
      return status;
  }
  // The search hint starts from the largest hint of the three nodes and is not allowed below zero.
  // Without a hint array it starts at 0.
  INT_ hint = 0;
  if (Node_Eval_Hint)
    hint = std::max({INT_(0), Node_Eval_Hint[a], Node_Eval_Hint[b], Node_Eval_Hint[c]});
  const int status =
      dftr2_eval(&hint, &s, mmet > 0 ? Metric : nullptr, mmet > 0 ? Log_Metric : nullptr, x, y);
  *Hint = hint;
  *Spacing = s;
  // The cap applies only if dfmax is positive and the evaluation succeeded. It acts on the spacing
  // alone; the metric stays as evaluated.
  if (status == 0 && dfmax > 0.0)
    *Spacing = std::min(s, dfmax);
  return status;
}

// Appends one candidate. Numbering starts at 1 and slot 0 stays free, so Count is both the number
// of candidates and the index of the last one. Callers rely on this and patch the sign of the
// triangle or the group at index *Count right after a successful call.
int molv2_fadd_set(INT_ *Count, INT_ Hint, INT_ Tria, INT_ mdf, INT_ Message_Flag, INT_ mmet, double x,
                   double y, double Spacing, double Distance, const double *Log_Metric, const double *Metric,
                   MOLV2_Work_Struct *Work)
{
  const INT_ k = *Count + 1;
  // The arrays must hold index k, and slot 0 takes up room too, so k + 1 entries are asked for.
  // With room for 10, candidate 9 still fits and candidate 10 triggers the growth. The count is
  // raised only afterwards, so a failed growth leaves it unchanged.
  if (k >= Work->Max_Number_of_Cands)
    if (const int status = molv2_realloc_work(Message_Flag, k + 1, 0, 0, Work); status != 0)
      return status;
  *Count = k;
  // The arrays are read through the struct from here on, after the possible growth, because a
  // pointer fetched earlier could be out of date.
  MOLV2_Work_Struct *w = Work;
  if (w->Cand_Eval_Hint)
    w->Cand_Eval_Hint[k] = Hint;
  // The triangle is stored negated by default. Only place() turns it positive, for an unmerged
  // candidate that lies in the very triangle that produced it. Readers that need the triangle
  // number have to take the absolute value.
  w->Cand_Tria[k] = -Tria;
  w->Cand_Group[k] = 0;
  w->Cand_Coordinates[2 * k] = x;
  w->Cand_Coordinates[2 * k + 1] = y;
  w->Cand_Spacing[k] = Spacing;
  // The distance is meaningful only where one of the growth modes computed it, and the array may
  // be absent.
  if ((mdf == 2 || mmet == 2) && w->Cand_Bnd_Distance)
    w->Cand_Bnd_Distance[k] = Distance;
  if (mmet > 0) {
    std::copy(Log_Metric, Log_Metric + 3, w->Cand_Log_Metric + 3 * k);
    std::copy(Metric, Metric + 3, w->Cand_Metric + 3 * k);
  }
  return 0;
}

namespace
{

// Centroid placement of one triangle (modes 1 and -4); 1 when it appended.
int centroid_one(INT_ t, bool initial, double cinlpp, const Front &f, INT_ *count, int *appended)
{
  *appended = 0;
  // c is the triangle's connectivity entry here, so the third node is called d.
  const INT_ *c = f.conn + 3 * t;
  const INT_ a = c[0], b = c[1], d = c[2];
  const double *xy = f.xy;
  double s0 = 0.0;
  // The initial pass first sorts out triangles too small to hold a cluster. The shortest edge
  // times cinlpp must reach one spacing; with cinlpp = 0.5 that edge has to be at least two
  // spacings long. Squares are compared, which saves the root.
  if (initial) {
    auto edge2 = [&](INT_ p, INT_ q, const double *m) {
      const double dx = xy[2 * q] - xy[2 * p], dy = xy[2 * q + 1] - xy[2 * p + 1];
      return m ? lensqr_m(m, dx, dy) : dx * dx + dy * dy;
    };
    // With a metric the edges are measured in the equal-weight mean of the three node metrics,
    // where one spacing is length 1.
    if (f.mmet > 0) {
      DFTR2_Met m, lm;
      if (const int st = dftr2_tr_get_eval_mean(
              a, b, d, 0, f.mmet, reinterpret_cast<const DFTR2_Met *>(f.met), 1.0 / 3, 1.0 / 3, 1.0 / 3, 0.0,
              reinterpret_cast<const DFTR2_Met *>(f.logm), m, lm, nullptr);
          st != 0)
        return st;
      const double L = std::min({edge2(a, b, m), edge2(b, d, m), edge2(d, a, m)});
      if (L * cinlpp * cinlpp - 1.0 < 0.0)
        return 0;
    } else {
      // The mean spacing found for this test is passed on to the evaluation below as its starting
      // value.
      s0 = (f.df[a] + f.df[b] + f.df[d]) / 3.0;
      const double L = std::min({edge2(a, b, nullptr), edge2(b, d, nullptr), edge2(d, a, nullptr)});
      if (L * cinlpp * cinlpp - s0 * s0 < 0.0)
        return 0;
    }
  }
  const double x = (xy[2 * a] + xy[2 * b] + xy[2 * d]) / 3.0;
  const double y = (xy[2 * a + 1] + xy[2 * b + 1] + xy[2 * d + 1]) / 3.0;
  // A zero spacing asks the evaluation to interpolate, and h = 0 turns its front-size limit off,
  // since a centroid has no base edge to grow from.
  double s = initial && f.mmet == 0 ? s0 : 0.0, h = 0.0, dist = 0.0;
  INT_ hint = 0, nearest = 0;
  DFTR2_Met m = {0, 0, 0}, lm = {0, 0, 0};
  const int st = molv2_fadd_eval(&hint, &nearest, a, b, d, f.nnode, f.cdfr, f.cdfrsrc, f.cdfssrc_p, f.cdfs_p,
                                 f.dfmax, 1.0 / 3, 1.0 / 3, 1.0 / 3, f.mdf, f.mmet, f.hint_n, &s, &h, &dist,
                                 x, y, f.df, f.dist, f.logm, f.met, xy, lm, m);
  // A positive status ends the whole sweep. A negative one only gives up this triangle, which then
  // counts as having no candidate.
  if (st > 0)
    return st;
  if (st < 0)
    return 0;
  double dd[3];
  const INT_ node[3] = {a, b, d};
  for (int k = 0; k < 3; ++k) {
    const double dx = xy[2 * node[k]] - x, dy = xy[2 * node[k] + 1] - y;
    // Rounding can make the quadratic form slightly negative for a tiny distance; the clamp keeps
    // the root from giving NaN.
    dd[k] = f.mmet > 0 ? std::sqrt(std::max(lensqr_m(m, dx, dy), 0.0)) : std::sqrt(dx * dx + dy * dy);
  }
  // Distances in the metric are already in units of the spacing, so the reference is 1 there and s
  // otherwise.
  const double ref = f.mmet > 0 ? 1.0 : s;
  const double dmin = std::min({dd[0], dd[1], dd[2]});
  // The initial pass asks only that no corner is nearer than cdfn spacings. The ordinary pass also
  // wants the mean corner distance to reach a full spacing. With s = 1 and cdfn = 0.7, distances
  // 0.8, 1.1 and 1.2 pass: their mean is 1.03 and the nearest is above 0.7. Distances 0.8, 0.9 and
  // 1.0 fail on the mean.
  if (initial) {
    if (dmin < f.cdfn * ref)
      return 0;
  } else if ((dd[0] + dd[1] + dd[2]) / 3.0 < ref || dmin < f.cdfn * ref) {
    return 0;
  }
  if (const int e = molv2_fadd_set(count, hint, t, f.mdf, f.level, f.mmet, x, y, s, dist, lm, m, f.w); e != 0)
    return e;
  *appended = 1;
  return 0;
}

// Gathers the arguments of a sweep in one struct and shrinks the exclusion factors once for the
// pass. Nothing is copied but pointers and numbers, so the arrays must outlive the returned
// struct.
Front make_front(INT_ Tria_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mmet, INT_ Number_of_Trias,
                 INT_ Number_of_Nodes, double cdfn, double cdfr, double cdfrsrc, double cdfs, double cdfssrc,
                 double dfmax, double tol1, const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                 const INT_ *Tria_Connectivity, INT_ *Tria_Mark, const double *Node_Spacing,
                 const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                 const double *Coordinates, MOLV2_Work_Struct *Work)
{
  Front f{};
  f.mdf = mdf, f.mmet = mmet, f.level = Message_Flag, f.ntria = Number_of_Trias, f.nnode = Number_of_Nodes;
  f.tria_start = Tria_Start;
  f.cdfn = cdfn, f.cdfr = cdfr, f.cdfrsrc = cdfrsrc, f.dfmax = dfmax, f.tol1 = tol1;
  shrink_factors(pass, mdf, mmet, cdfs, cdfssrc, &f.cdfs_p, &f.cdfssrc_p);
  f.hint_n = Node_Eval_Hint, f.nbr = Tria_Neighbors, f.conn = Tria_Connectivity, f.mark = Tria_Mark;
  f.df = Node_Spacing, f.dist = Node_Bnd_Distance, f.logm = Node_Log_Metric, f.met = Node_Metric;
  f.xy = Coordinates, f.w = Work;
  return f;
}

// Sweep shared by both centroid methods. It calls centroid_one for each active triangle and lets
// the result decide whether the triangle stays active. On an error it returns at once and leaves
// *Count unset.
int centroid_sweep(bool initial, INT_ Active_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mmet,
                   INT_ Number_of_Trias, double cdfn, double cdfr, double cdfrsrc, double cdfs,
                   double cdfssrc, double cinlpp, double dfmax, INT_ Number_of_Nodes, INT_ *Count,
                   const INT_ *Node_Eval_Hint, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                   const double *Node_Spacing, const double *Node_Bnd_Distance, const double *Node_Log_Metric,
                   const double *Node_Metric, const double *Coordinates, MOLV2_Work_Struct *Work)
{
  INT_ count = 0;
  // A cinlpp of zero or less switches the initial placement off: the count is 0 and the triangle
  // flags keep their values.
  if (!initial || cinlpp > 0.0) {
    const Front f =
        make_front(1, pass, mdf, Message_Flag, mmet, Number_of_Trias, Number_of_Nodes, cdfn, cdfr, cdfrsrc,
                   cdfs, cdfssrc, dfmax, 0.0, Node_Eval_Hint, nullptr, Tria_Connectivity, nullptr,
                   Node_Spacing, Node_Bnd_Distance, Node_Log_Metric, Node_Metric, Coordinates, Work);
    for (INT_ t = std::max<INT_>(Active_Start, 1); t <= Number_of_Trias; ++t) {
      if (Tria_Flag[t] == 0)
        continue;
      int appended = 0;
      if (const int st = centroid_one(t, initial, cinlpp, f, &count, &appended); st != 0)
        return st;
      // A triangle that got no candidate is switched off here, so later passes skip it unless
      // something sets its flag again.
      Tria_Flag[t] = appended;
    }
  }
  *Count = count;
  count_line(Message_Flag, initial ? "Centroid Cluster   " : "Centroid           ", count);
  return 0;
}

} // namespace

// Ordinary centroid pass. The 0.0 handed on stands in the place of cinlpp, which the sweep reads
// only for the initial placement.
int molv2_fadd1(INT_ Active_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mmet, INT_ Number_of_Trias,
                double cdfn, double cdfr, double cdfrsrc, double cdfs, double cdfssrc, double dfmax,
                INT_ Number_of_Nodes, INT_ *Count, const INT_ *Node_Eval_Hint, const INT_ *Tria_Connectivity,
                INT_ *Tria_Flag, const double *Node_Spacing, const double *Node_Bnd_Distance,
                const double *Node_Log_Metric, const double *Node_Metric, const double *Coordinates,
                MOLV2_Work_Struct *Work)
{
  return centroid_sweep(false, Active_Start, pass, mdf, Message_Flag, mmet, Number_of_Trias, cdfn, cdfr,
                        cdfrsrc, cdfs, cdfssrc, 0.0, dfmax, Number_of_Nodes, Count, Node_Eval_Hint,
                        Tria_Connectivity, Tria_Flag, Node_Spacing, Node_Bnd_Distance, Node_Log_Metric,
                        Node_Metric, Coordinates, Work);
}

// Initial centroid pass: the same sweep with the test on the shortest edge switched on and the
// test on the mean corner distance left out.
int molv2_fadd4(INT_ Active_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mmet, INT_ Number_of_Trias,
                double cdfn, double cdfr, double cdfrsrc, double cdfs, double cdfssrc, double cinlpp,
                double dfmax, INT_ Number_of_Nodes, INT_ *Count, const INT_ *Node_Eval_Hint,
                const INT_ *Tria_Connectivity, INT_ *Tria_Flag, const double *Node_Spacing,
                const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                const double *Coordinates, MOLV2_Work_Struct *Work)
{
  return centroid_sweep(true, Active_Start, pass, mdf, Message_Flag, mmet, Number_of_Trias, cdfn, cdfr,
                        cdfrsrc, cdfs, cdfssrc, cinlpp, dfmax, Number_of_Nodes, Count, Node_Eval_Hint,
                        Tria_Connectivity, Tria_Flag, Node_Spacing, Node_Bnd_Distance, Node_Log_Metric,
                        Node_Metric, Coordinates, Work);
}

// ---------------------------------------------------------------------------
// Metric alignment and length correction
// ---------------------------------------------------------------------------

int molv2_fadd_align(INT_ *Hint, INT_ Eval_State, double *Blend, double *Spacing, double *dx, double *dy,
                     double bx, double by, double *px, double *py, const double *Metric)
{
  // Turns the step direction from base point (bx, by) onto the closest principal axis of the
  // metric. With an evaluator it then looks at the metric one step ahead and uses the bisector of
  // both axes, so the step follows a field that turns. On the early returns with 0 the direction
  // and point stay as the caller set them.
  double eig[2], P[4];
  if (const INT_ st = dftr2_met_eigen(Metric, eig, P); st != 0)
    return static_cast<int>(st);
  if (!(eig[0] > 0.0) || !(eig[1] > 0.0))
    return 0;
  // An eigenvalue is one over the squared spacing along its axis, so 4 gives a spacing of 0.5.
  // Both must be positive, which the test above ensures.
  const double h1 = 1.0 / std::sqrt(eig[0]), h2 = 1.0 / std::sqrt(eig[1]);
  const double r = std::max(h1, h2) / std::min(h1, h2);
  // With nearly equal spacings the axes say little about a preferred direction, so the straight
  // step is kept.
  if (r < 1.2)
    return 0;
  const double len = std::hypot(*dx, *dy);
  if (!(len > 0.0))
    return 0;
  const double ux = *dx / len, uy = *dy / len;
  const double d1 = ux * P[0] + uy * P[1], d2 = ux * P[2] + uy * P[3];
  double ex, ey, h;
  // An eigenvector is defined only up to its sign. The axis with the larger projection is taken
  // and turned to point along the given direction, so that the step does not go backwards out of
  // the front.
  if (std::fabs(d1) > std::fabs(d2)) {
    const double sg = d1 > 0.0 ? 1.0 : -1.0;
    ex = sg * P[0], ey = sg * P[1], h = h1;
  } else {
    const double sg = d2 > 0.0 ? 1.0 : -1.0;
    ex = sg * P[2], ey = sg * P[3], h = h2;
  }
  const double p1x = bx + h * ex, p1y = by + h * ey;
  // Without an evaluator there is no metric to look up ahead, so one step of unit metric length
  // along the axis is the result.
  if (Eval_State == 0) {
    *dx = ex, *dy = ey, *px = p1x, *py = p1y;
    return 0;
  }
  // The evaluation works on a copy because the caller's metric belongs to the base point and has
  // to stay unchanged. Hint and Spacing are updated in place.
  DFTR2_Met m1 = {Metric[0], Metric[1], Metric[2]}, l1;
  if (const int st = dftr2_eval(Hint, Spacing, m1, l1, p1x, p1y); st != 0)
    return st;
  double eig1[2], Q[4];
  if (const INT_ st = dftr2_met_eigen(m1, eig1, Q); st != 0)
    return static_cast<int>(st);
  const double f1 = ex * Q[0] + ey * Q[1], f2 = ex * Q[2] + ey * Q[3];
  const double fx = std::fabs(f1) > std::fabs(f2) ? Q[0] : Q[2];
  const double fy = std::fabs(f1) > std::fabs(f2) ? Q[1] : Q[3];
  const double ef = ex * fx + ey * fy;
  // Sum of two unit vectors, the second flipped if it points the other way, gives the bisector of
  // the axis here and the axis ahead. If the sum vanishes, the axis at the base point is used.
  double vx = ef > 0.0 ? ex + fx : ex - fx, vy = ef > 0.0 ? ey + fy : ey - fy;
  double vl = std::hypot(vx, vy);
  if (vl > 0.0)
    vx /= vl, vy /= vl;
  else
    vx = ex, vy = ey;
  // Between ratios 1.2 and 1.4 the straight and the aligned direction are mixed, so the placement
  // does not jump when the metric changes a little. A ratio of 1.3 gives w = 0.5, half of each.
  // Blend is written only in this band.
  if (r < 1.4) {
    const double w = (r - 1.2) / (1.4 - 1.2);
    vx = (1.0 - w) * ux + w * vx, vy = (1.0 - w) * uy + w * vy;
    vl = std::hypot(vx, vy);
    if (vl > 0.0)
      vx /= vl, vy /= vl;
    *Blend = w;
  }
  *dx = vx, *dy = vy, *px = bx + h * vx, *py = by + h * vy;
  return 0;
}

int molv2_fadd_optim(INT_ *Hint, INT_ Eval_State, double *Spacing, double *px, double *py,
                     const double *Metric, double Target, double bx, double by, double *Metric_Out,
                     double *Log_Metric_Out)
{
  // Without an evaluator the point stays and the output metrics are not written, so a caller must
  // not read them in that case.
  if (Eval_State == 0)
    return 0;
  double x = *px, y = *py, lprev = 0.0;
  // Moves the point along the ray from (bx, by) until its length between the base metric and the
  // metric at the point reaches Target. Since that metric changes as the point moves, the length
  // is measured anew in each round, for at most 11 rounds.
  for (int it = 0; it < 11; ++it) {
    DFTR2_Met m = {Metric[0], Metric[1], Metric[2]}, lm;
    if (const int st = dftr2_eval(Hint, Spacing, m, lm, x, y); st != 0)
      return st;
    double l0 = 0.0, l1 = 0.0, L = 0.0;
    dftr2_met_crd_len_rie(Metric, m, &l0, &l1, &L, x - bx, y - by);
    if (!(L > 0.0))
      break;
    const double f = Target / L;
    // Only half of the correction is applied per round, which damps swings where the metric varies
    // strongly. With the base at 0, x = 4, L = 2 and Target = 1, f is 0.5, the full correction
    // gives 2, and x becomes 3.
    x = 0.5 * (x + bx + f * (x - bx));
    y = 0.5 * (y + by + f * (y - by));
    // Stops when the length changed by less than 0.2 percent since the last round, or when the
    // length in the one metric and the combined length agree within 1 percent, so the metric
    // hardly varies along the step. The move made in this round is kept.
    const bool done = std::fabs(lprev - L) < 0.002 * L || std::fabs(l0 - L) < 0.01 * L;
    lprev = L;
    if (done)
      break;
  }
  *px = x, *py = y;
  // The loop moves the point after its last evaluation, so metric, log metric and spacing are
  // evaluated once more at the final position.
  Metric_Out[0] = Metric[0], Metric_Out[1] = Metric[1], Metric_Out[2] = Metric[2];
  return dftr2_eval(Hint, Spacing, Metric_Out, Log_Metric_Out, x, y);
}

// ---------------------------------------------------------------------------
// Advancing front and advancing point
// ---------------------------------------------------------------------------

namespace
{

// Whether edge p-q is no longer than cdff wanted spacings. In the metric its length is compared
// with cdff itself, otherwise with cdff times the mean node spacing. For spacings 1 and 2 with
// cdff = 1.5 the limit is 2.25.
inline bool edge_satisfied(const Front &f, INT_ p, INT_ q, double cdff)
{
  const double dx = f.xy[2 * q] - f.xy[2 * p], dy = f.xy[2 * q + 1] - f.xy[2 * p + 1];
  if (f.mmet > 0)
    return lensqr_rie(met_of(f.met, p), met_of(f.met, q), dx, dy) <= cdff * cdff;
  const double s = 0.5 * cdff * (f.df[p] + f.df[q]);
  return dx * dx + dy * dy <= s * s;
}

// Base edges of triangle t (0, 1 or 2 local edge numbers in out[]).
int base_edges(const Front &f, INT_ t, INT_ Interior_Front_Flag, const INT_ *flag, double cdff, int out[2])
{
  // Edge k lies opposite local node k, between nodes k + 1 and k + 2 modulo 3. a[k] becomes 1
  // where the neighbour across it is active. A zero marks a base edge: the boundary, or a
  // neighbour that is already done.
  const INT_ *nb = f.nbr + 3 * t, *c = f.conn + 3 * t;
  int a[3];
  for (int k = 0; k < 3; ++k)
    a[k] = nb[k] > 0 ? (flag[nb[k]] != 0 ? 1 : 0) : 0;
  bool interior = false;
  // A triangle with three active neighbours has no front edge. If allowed, its edges that already
  // have the right length serve as bases instead, and the negative return value tells the caller
  // so.
  if (Interior_Front_Flag == 1 && a[0] + a[1] + a[2] == 3) {
    interior = true;
    for (int k = 0; k < 3; ++k)
      a[k] = edge_satisfied(f, c[(k + 1) % 3], c[(k + 2) % 3], cdff) ? 0 : 1;
  }
  // Two ones leave one base edge and a single one leaves two. With no ones or three there is
  // nothing to advance from or no side to advance to, and the result is 0.
  const int sum = a[0] + a[1] + a[2];
  if (sum == 2) {
    for (int k = 0; k < 3; ++k)
      if (a[k] == 0)
        out[0] = k;
    return interior ? -1 : 1;
  }
  // The two bases are stored in cyclic order, so the pair 2 and 0 comes out as 2 first.
  if (sum == 1) {
    if (a[0] == 0 && a[1] == 0)
      out[0] = 0, out[1] = 1;
    else if (a[1] == 0 && a[2] == 0)
      out[0] = 1, out[1] = 2;
    else
      out[0] = 2, out[1] = 0;
    return interior ? -2 : 2;
  }
  return 0;
}

// One proposal of a front method before it is evaluated. S is the size it was placed with and
// later serves as the front size that limits its spacing. nodes holds the ends of its base edge,
// or of both base edges (nn = 4) once two proposals were merged.
struct Cand {
  double x, y, S;
  INT_ nodes[4];
  int nn;
  INT_ group;
  bool merged;
};

// Locates, evaluates, tests and appends one candidate of triangle t.
int place(const Front &f, INT_ t, Cand &c, bool front_method, INT_ *search, INT_ *active_start, INT_ *count)
{
  // The walk starts in the producing triangle, which is near the candidate, and takes a new stamp
  // so that marks of earlier walks do not count as visited.
  INT_ e = t;
  double w[3];
  ++*search;
  // A point outside the mesh, or in a triangle before tria_start, is dropped without an error.
  if (ug2_srch(&e, *search, 0, f.ntria, f.nbr, f.conn, f.tol1, f.tol1, c.x, c.y, f.mark, w, f.xy) !=
          UG2_SRCH_FOUND ||
      e < f.tria_start)
    return 0;
  // The candidate may lie in another triangle than the one it grew from. Entering the base nodes
  // here lets them limit the spacing too; molv2_fadd_eval then adds the nodes of the containing
  // triangle and fetches the common result.
  if (f.mdf == 2)
    for (int k = 0; k < c.nn; ++k)
      ug2_df_gr(c.nodes[k], f.nnode, f.df, f.dist, f.xy, f.cdfr, f.cdfs_p, 1.0, c.x, c.y);
  if (f.mmet == 2)
    for (int k = 0; k < c.nn; ++k)
      if (const int st =
              dftr2_tr_eval_gr(c.nodes[k], f.mmet, f.dist, reinterpret_cast<const DFTR2_Met *>(f.met), f.xy,
                               f.cdfrsrc, f.cdfssrc_p, k % 2 == 0 ? w[0] : w[1], c.x, c.y);
          st != 0)
        return st;
  const INT_ *ec = f.conn + 3 * e;
  // s = 0 asks for interpolation with the walk's weights, and h = c.S switches on the limit by the
  // front size.
  double s = 0.0, h = c.S, dist = 0.0;
  INT_ hint = 0, nearest = c.group;
  DFTR2_Met m = {0, 0, 0}, lm = {0, 0, 0};
  const int st = molv2_fadd_eval(&hint, &nearest, ec[0], ec[1], ec[2], f.nnode, f.cdfr, f.cdfrsrc,
                                 f.cdfssrc_p, f.cdfs_p, f.dfmax, w[0], w[1], w[2], f.mdf, f.mmet, f.hint_n,
                                 &s, &h, &dist, c.x, c.y, f.df, f.dist, f.logm, f.met, f.xy, lm, m);
  if (st > 0)
    return st;
  if (st < 0)
    return 0;
  // In the metric the limits are squared lengths: 0.09 means 0.3 of a spacing for the advancing
  // front, while the advancing point uses cdfn. All three corners of the containing triangle are
  // tested, base nodes included.
  if (f.mmet > 0) {
    const double limit = front_method ? 0.09 : f.cdfn * f.cdfn;
    for (int k = 0; k < 3; ++k) {
      const INT_ n = ec[k];
      if (lensqr_rie(m, met_of(f.met, n), f.xy[2 * n] - c.x, f.xy[2 * n + 1] - c.y) < limit)
        return 0;
    }
  } else {
    const double lim2 = (f.cdfn * s) * (f.cdfn * s);
    for (int k = 0; k < 3; ++k) {
      const INT_ n = ec[k];
      // An unmerged candidate stands at a chosen distance from its own base nodes, so they are
      // left out of this test. A merged one was moved off its place and is tested against every
      // corner.
      if (!c.merged && (n == c.nodes[0] || n == c.nodes[1]))
        continue;
      const double dx = f.xy[2 * n] - c.x, dy = f.xy[2 * n + 1] - c.y;
      if (dx * dx + dy * dy < lim2)
        return 0;
    }
  }
  if (const int e2 = molv2_fadd_set(count, hint, e, f.mdf, f.level, f.mmet, c.x, c.y, s, dist, lm, m, f.w);
      e2 != 0)
    return e2;
  // A positive triangle number marks a candidate that stayed in the triangle it came from. Merged
  // candidates keep the negative number even there.
  if (e == t && !c.merged)
    f.w->Cand_Tria[*count] = e;
  // The advancing front puts everything in group 0. The advancing point groups candidates by the
  // nearest node when a growth mode supplied one, otherwise by the node they advanced from.
  f.w->Cand_Group[*count] = front_method ? 0 : (f.mdf == 2 || f.mmet == 2 ? nearest : c.group);
  *active_start = std::min(*active_start, e);
  return 0;
}

// Sweep shared by advancing front and advancing point. For each active triangle it finds the base
// edges, builds one proposal per edge or one per edge end, merges close front proposals, and hands
// the rest to place(). Triangle flags are only read until the sweep ends, so a candidate placed
// early does not change the front that later triangles see.
int front_sweep(bool front_method, INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ Interior_Front_Flag,
                INT_ mdf, INT_ Message_Flag, double cdff, double cdfn, double cdfr, double cdfrsrc,
                double cdfs, double cdfssrc, double dfmax, double tol1, INT_ mmet, INT_ Number_of_Trias,
                INT_ Number_of_Nodes, INT_ *Count, const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark, const double *Node_Spacing,
                const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                const double *Coordinates, MOLV2_Work_Struct *Work)
{
  const Front f =
      make_front(Tria_Start, pass, mdf, Message_Flag, mmet, Number_of_Trias, Number_of_Nodes, cdfn, cdfr,
                 cdfrsrc, cdfs, cdfssrc, dfmax, tol1, Node_Eval_Hint, Tria_Neighbors, Tria_Connectivity,
                 Tria_Mark, Node_Spacing, Node_Bnd_Distance, Node_Log_Metric, Node_Metric, Coordinates, Work);
  const INT_ state = dftr2_eval_check_3d_surf();
  const double *xy = Coordinates;
  // Stamps start above 1: the marks are cleared here, and stamp 1 would
  // make the search clear them all again.
  INT_ count = 0, search = 1, active = *Active_Start;
  if (*Active_Start <= Number_of_Trias)
    std::fill(Tria_Mark + 1, Tria_Mark + Number_of_Trias + 1, 0);
  for (INT_ t = std::max<INT_>(*Active_Start, 1); t <= Number_of_Trias; ++t) {
    // Only a flag of exactly 1 makes a triangle produce candidates, while base_edges counts any
    // nonzero neighbour as active.
    if (Tria_Flag[t] != 1)
      continue;
    int edges[2];
    const int kind = base_edges(f, t, Interior_Front_Flag, Tria_Flag, cdff, edges);
    if (kind == 0)
      continue;
    const int nbase = kind < 0 ? -kind : kind;
    const bool interior = kind < 0;
    const INT_ *c = Tria_Connectivity + 3 * t;
    // Room for the largest case: two base edges with a candidate from each of their two ends.
    Cand cand[4];
    int ncand = 0;
    bool drop = false;
    int status = 0;
    for (int b = 0; b < nbase && !drop; ++b) {
      const int k = edges[b];
      const INT_ v = c[(k + 1) % 3], u = c[(k + 2) % 3];
      // Edge vector v to u turned left by 90 degrees; it points into a counterclockwise triangle
      // and has the edge's own length. For v = (0, 0) and u = (1, 0) it is (0, 1).
      const double nx = xy[2 * v + 1] - xy[2 * u + 1], ny = xy[2 * u] - xy[2 * v];
      const double l = std::hypot(nx, ny);
      // An edge without length gives no direction, so the whole triangle is passed over.
      if (!(l > 0.0)) {
        drop = true;
        break;
      }
      if (front_method) {
        const double mx = 0.5 * (xy[2 * v] + xy[2 * u]), my = 0.5 * (xy[2 * v + 1] + xy[2 * u + 1]);
        const double sm = 0.5 * (Node_Spacing[v] + Node_Spacing[u]);
        Cand cd{};
        cd.nodes[0] = v, cd.nodes[1] = u, cd.nn = 2;
        if (mmet == 0) {
          // The side length is the mean spacing of the ends, but at most cdfr times the base, so
          // sizes grow gradually away from a short edge. For a base of 1, a mean spacing of 2 and
          // cdfr = 1.2 the side is 1.2 and the apex lies 1.039 above the midpoint.
          cd.S = std::min(sm, cdfr * l);
          cd.x = mx + cd.S * kHalfSqrt3 * nx / l, cd.y = my + cd.S * kHalfSqrt3 * ny / l;
        } else {
          DFTR2_Met M, LM;
          status = dftr2_tr_get_eval_mean(
              v, u, 0, 0, mmet, reinterpret_cast<const DFTR2_Met *>(Node_Metric), 0.5, 0.5, 0.0, 0.0,
              reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), M, LM, nullptr);
          if (status != 0)
            break;
          // Length of the unscaled normal in the metric at the midpoint. Dividing the normal by it
          // gives a step of one spacing in that direction, which is then scaled to the triangle
          // height.
          const double ln = std::sqrt(std::max(lensqr_m(M, nx, ny), 0.0));
          if (!(ln > 0.0)) {
            drop = true;
            break;
          }
          cd.S = sm;
          cd.x = mx + kHalfSqrt3 * nx / ln, cd.y = my + kHalfSqrt3 * ny / ln;
          INT_ hint = Node_Eval_Hint ? std::max({INT_(0), Node_Eval_Hint[v], Node_Eval_Hint[u]}) : 0;
          // Alignment and length correction work on copies of spacing and direction; only the
          // position goes back into the proposal. place() evaluates spacing and metric again where
          // the point ends up.
          double blend = 0.0, sp = cd.S, dx = nx, dy = ny;
          int st = molv2_fadd_align(&hint, state, &blend, &sp, &dx, &dy, mx, my, &cd.x, &cd.y, M);
          if (st == 0) {
            DFTR2_Met mo, lo;
            st = molv2_fadd_optim(&hint, state, &sp, &cd.x, &cd.y, M, kHalfSqrt3, mx, my, mo, lo);
          }
          // Same convention as elsewhere: positive aborts the sweep, negative gives up this
          // triangle together with any proposal already made for it.
          if (st > 0) {
            status = st;
            break;
          }
          if (st < 0) {
            drop = true;
            break;
          }
        }
        cand[ncand++] = cd;
      } else {
        const INT_ ends[2] = {v, u};
        // The hint is kept outside the loop over the ends, so the second end starts its search
        // where the first one finished.
        INT_ hint = 0;
        for (int j = 0; j < 2; ++j) {
          const INT_ p = ends[j];
          Cand cd{};
          cd.nodes[0] = v, cd.nodes[1] = u, cd.nn = 2;
          // Both candidates of an edge carry the node they advance from as group. For an interior
          // base they share group 0.
          cd.group = interior ? 0 : p;
          if (mmet == 0) {
            // The candidate stands straight above its own end node at that node's spacing, held to
            // cdfr times the base length. Two neighbouring ends thus propose two points side by
            // side.
            cd.S = std::min(Node_Spacing[p], cdfr * l);
            cd.x = xy[2 * p] + cd.S * nx / l, cd.y = xy[2 * p + 1] + cd.S * ny / l;
          } else {
            const double *Mp = met_of(Node_Metric, p);
            const double ln = std::sqrt(std::max(lensqr_m(Mp, nx, ny), 0.0));
            if (!(ln > 0.0)) {
              drop = true;
              break;
            }
            cd.S = Node_Spacing[p];
            cd.x = xy[2 * p] + nx / ln, cd.y = xy[2 * p + 1] + ny / ln;
            if (Node_Eval_Hint)
              hint = std::max({INT_(0), hint, Node_Eval_Hint[p]});
            double blend = 0.0, sp = cd.S, dx = nx, dy = ny;
            int st = molv2_fadd_align(&hint, state, &blend, &sp, &dx, &dy, xy[2 * p], xy[2 * p + 1], &cd.x,
                                      &cd.y, Mp);
            if (st == 0) {
              DFTR2_Met mo, lo;
              // The target is one full spacing from the node here, not the triangle height used
              // from a midpoint.
              st = molv2_fadd_optim(&hint, state, &sp, &cd.x, &cd.y, Mp, 1.0, xy[2 * p], xy[2 * p + 1], mo,
                                    lo);
            }
            if (st > 0) {
              status = st;
              break;
            }
            if (st < 0) {
              drop = true;
              break;
            }
          }
          cand[ncand++] = cd;
        }
        // A break in the loop over the ends leaves only that loop; this one ends the loop over the
        // base edges as well, so the error reaches the return below.
        if (status != 0)
          break;
      }
    }
    if (status != 0)
      return status;
    if (drop)
      continue;
    // Two base edges of one triangle often aim at nearly the same spot. Proposals closer than cdfn
    // spacings are replaced by their midpoint, since keeping both would only give nodes too near
    // each other.
    if (front_method && ncand == 2) {
      Cand &c1 = cand[0], &c2 = cand[1];
      const double dx = c2.x - c1.x, dy = c2.y - c1.y;
      bool close;
      if (mmet == 0) {
        const double lim = cdfn * 0.5 * (c1.S + c2.S);
        close = dx * dx + dy * dy < lim * lim;
      } else {
        DFTR2_Met M, LM;
        // Mean metric over the ends of both edges with a quarter each. The node the two edges
        // share occurs twice and so weighs one half.
        status =
            dftr2_tr_get_eval_mean(c1.nodes[0], c1.nodes[1], c2.nodes[0], c2.nodes[1], mmet,
                                   reinterpret_cast<const DFTR2_Met *>(Node_Metric), 0.25, 0.25, 0.25, 0.25,
                                   reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), M, LM, nullptr);
        if (status != 0)
          return status;
        close = lensqr_m(M, dx, dy) < cdfn * cdfn;
      }
      if (close) {
        Cand mc{};
        mc.x = 0.5 * (c1.x + c2.x), mc.y = 0.5 * (c1.y + c2.y), mc.S = 0.5 * (c1.S + c2.S);
        mc.nodes[0] = c1.nodes[0], mc.nodes[1] = c1.nodes[1], mc.nodes[2] = c2.nodes[0],
        mc.nodes[3] = c2.nodes[1];
        mc.nn = 4, mc.merged = true;
        bool ok = true;
        // The midpoint is a new position, so its distance to all four edge ends is checked before
        // it may replace the pair. In the metric case the metric is first evaluated at the
        // midpoint.
        if (mmet == 0) {
          const double lim2 = (cdfn * mc.S) * (cdfn * mc.S);
          for (int k = 0; k < 4 && ok; ++k) {
            const INT_ n = mc.nodes[k];
            const double ex = xy[2 * n] - mc.x, ey = xy[2 * n + 1] - mc.y;
            ok = ex * ex + ey * ey >= lim2;
          }
        } else {
          INT_ hint = 0;
          if (Node_Eval_Hint)
            for (int k = 0; k < 4; ++k)
              hint = std::max(hint, Node_Eval_Hint[mc.nodes[k]]);
          DFTR2_Met M = {0, 0, 0}, LM;
          double sp = mc.S;
          const int st =
              dftr2_tr_get_eval_mean(c1.nodes[0], c1.nodes[1], c2.nodes[0], c2.nodes[1], mmet,
                                     reinterpret_cast<const DFTR2_Met *>(Node_Metric), 0.25, 0.25, 0.25, 0.25,
                                     reinterpret_cast<const DFTR2_Met *>(Node_Log_Metric), M, LM, nullptr);
          if (st != 0)
            return st;
          const int st2 = dftr2_eval(&hint, &sp, M, LM, mc.x, mc.y);
          if (st2 > 0)
            return st2;
          ok = st2 == 0;
          for (int k = 0; k < 4 && ok; ++k) {
            const INT_ n = mc.nodes[k];
            ok = lensqr_rie(M, met_of(Node_Metric, n), xy[2 * n] - mc.x, xy[2 * n + 1] - mc.y) >= cdfn * cdfn;
          }
        }
        // If the midpoint does not qualify, the triangle yields nothing; the two close proposals
        // are not restored.
        if (!ok)
          continue;
        cand[0] = mc;
        ncand = 1;
      }
    }
    for (int j = 0; j < ncand; ++j) {
      if (!front_method && j >= 2) {
        // The second base edge's candidates advance along its own nodes.
        cand[j].nodes[0] = c[(edges[1] + 1) % 3], cand[j].nodes[1] = c[(edges[1] + 2) % 3];
      }
      if (front_method && j == 1) {
        const int k = edges[1];
        cand[j].nodes[0] = c[(k + 1) % 3], cand[j].nodes[1] = c[(k + 2) % 3];
      }
      if (const int st = place(f, t, cand[j], front_method, &search, &active, &count); st != 0)
        return st;
    }
  }
  *Count = count;
  *Active_Start = active;
  MOLV2_Work_Struct *w = Work;
  // Each triangle that received a candidate is made active now that the sweep is over. The
  // absolute value is needed because most paths store the number negated.
  for (INT_ k = 1; k <= count; ++k)
    Tria_Flag[ug_abs(w->Cand_Tria[k])] = 1;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("%s: Candidate Nodes   =%10i",
                          front_method ? "Advancing-Front    " : "Node Creation      ",
                          static_cast<int>(count)));
  return 0;
}

} // namespace

// Advancing front: one proposal over the midpoint of each base edge, with merging of close pairs.
int molv2_fadd2(INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ Interior_Front_Flag, INT_ mdf,
                INT_ Message_Flag, double cdff, double cdfn, double cdfr, double cdfrsrc, double cdfs,
                double cdfssrc, double dfmax, double tol1, INT_ mmet, INT_ Number_of_Trias,
                INT_ Number_of_Nodes, INT_ *Count, const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark, const double *Node_Spacing,
                const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                const double *Coordinates, MOLV2_Work_Struct *Work)
{
  return front_sweep(true, Active_Start, Tria_Start, pass, Interior_Front_Flag, mdf, Message_Flag, cdff, cdfn,
                     cdfr, cdfrsrc, cdfs, cdfssrc, dfmax, tol1, mmet, Number_of_Trias, Number_of_Nodes, Count,
                     Node_Eval_Hint, Tria_Neighbors, Tria_Connectivity, Tria_Flag, Tria_Mark, Node_Spacing,
                     Node_Bnd_Distance, Node_Log_Metric, Node_Metric, Coordinates, Work);
}

// Advancing point: one proposal from each end of a base edge. Pairs are not merged here; the
// groups recorded with the candidates are left to tell them apart later.
int molv2_fadd3(INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ Interior_Front_Flag, INT_ mdf,
                INT_ Message_Flag, double cdff, double cdfn, double cdfr, double cdfrsrc, double cdfs,
                double cdfssrc, double dfmax, double tol1, INT_ mmet, INT_ Number_of_Trias,
                INT_ Number_of_Nodes, INT_ *Count, const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark, const double *Node_Spacing,
                const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                const double *Coordinates, MOLV2_Work_Struct *Work)
{
  return front_sweep(false, Active_Start, Tria_Start, pass, Interior_Front_Flag, mdf, Message_Flag, cdff,
                     cdfn, cdfr, cdfrsrc, cdfs, cdfssrc, dfmax, tol1, mmet, Number_of_Trias, Number_of_Nodes,
                     Count, Node_Eval_Hint, Tria_Neighbors, Tria_Connectivity, Tria_Flag, Tria_Mark,
                     Node_Spacing, Node_Bnd_Distance, Node_Log_Metric, Node_Metric, Coordinates, Work);
}

// ---------------------------------------------------------------------------
// Clusters
// ---------------------------------------------------------------------------

namespace
{

// Cluster state of one pass, set when a pass starts its first cluster.
struct ClusterState {
  // Six satellites stand on a circle when mpp is 2, otherwise eight on the rim of a 3 by 3 square
  // pattern. step is the angle between neighbours and is read only for the circle.
  int satellites = 8;
  double cdfn2 = 0.0;
  double step = 0.0;
};
ClusterState g_cluster; // lives for the process; reset by every first cluster of a pass

} // namespace

// Places one cluster: the centre first, then its satellites at distance s around it. Each point is
// located, tested and appended by itself, so part of a cluster can survive and a rejected centre
// does not stop the satellites.
int molv2_fadd_create(INT_ *Count, INT_ Hint, INT_ *Search_Tria, INT_ Tria_Start, INT_ *Search_Stamp,
                      INT_ *Lowest_Tria, double cdfn, double s, double Distance, double tol1, double x,
                      double y, INT_ mdf, INT_ Message_Flag, INT_ mmet, INT_ mpp, INT_ Number_of_Trias,
                      const INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity, INT_ *Tria_Flag,
                      INT_ *Tria_Mark, const double *Coordinates, const double *Log_Metric,
                      const double *Metric, MOLV2_Work_Struct *Work)
{
  // A count of zero stands for the start of a pass. The caller must therefore begin each pass with
  // its counter at 0, or the settings of the previous pass stay in force.
  if (*Count == 0) {
    g_cluster.satellites = mpp == 2 ? 6 : 8;
    g_cluster.cdfn2 = cdfn * cdfn;
    g_cluster.step = 2.0 * M_PI / g_cluster.satellites;
  }
  // The count before the cluster names its group. If 7 candidates exist, the new ones are 8, 9 and
  // so on, all in group 7. Appending raises the count, so the next cluster gets another group.
  const INT_ group = *Count;
  auto try_point = [&](double px, double py) -> int {
    // Each point needs its own stamp, while the walk starts in the triangle where the last point
    // was found, which is close by.
    ++*Search_Stamp;
    INT_ e = *Search_Tria;
    double w[3];
    if (ug2_srch(&e, *Search_Stamp, 0, Number_of_Trias, Tria_Neighbors, Tria_Connectivity, tol1, tol1, px, py,
                 Tria_Mark, w, Coordinates) != UG2_SRCH_FOUND)
      return 0;
    *Search_Tria = e;
    // Inactive triangles take no points. A flag of -1, set by an earlier cluster point, passes
    // this test, so one triangle can take several.
    if (e < Tria_Start || Tria_Flag[e] == 0)
      return 0;
    const INT_ *c = Tria_Connectivity + 3 * e;
    double dmin = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
      const double dx = Coordinates[2 * c[k]] - px, dy = Coordinates[2 * c[k] + 1] - py;
      dmin = std::min(dmin, dx * dx + dy * dy);
    }
    // The nearest corner has to be at least cdfn times s away. This is a plain distance, also when
    // a metric is in use.
    if (dmin - g_cluster.cdfn2 * s * s < 0.0)
      return 0;
    if (const int st = molv2_fadd_set(Count, Hint, e, mdf, Message_Flag, mmet, px, py, s, Distance,
                                      Log_Metric, Metric, Work);
        st != 0)
      return st;
    Work->Cand_Group[*Count] = group;
    // -1 keeps the triangle from starting a cluster of its own in the running length-scale sweep,
    // which looks for 1, and still lets it receive points. The callers turn it back to 1 at the
    // end.
    Tria_Flag[e] = -1;
    *Lowest_Tria = std::min(*Lowest_Tria, e);
    return 0;
  };
  if (const int st = try_point(x, y); st != 0)
    return st;
  for (int k = 0; k < g_cluster.satellites; ++k) {
    double px, py;
    if (mpp == 2) {
      px = x + s * std::cos(k * g_cluster.step), py = y + s * std::sin(k * g_cluster.step);
    } else {
      // h runs over the cells 0 to 8 of a 3 by 3 pattern and leaves out 4, the centre. k = 0 gives
      // h = 0 and the corner (-1, -1); k = 4 gives h = 5 and the side (1, 0). Corner satellites
      // thus lie sqrt(2) times s from the centre.
      const int j = k + 1, h = j < 5 ? j - 1 : j;
      px = x + s * ((h % 3) - 1), py = y + s * ((h / 3) - 1);
    }
    if (const int st = try_point(px, py); st != 0)
      return st;
  }
  return 0;
}

int molv2_fadd5(INT_ *Active_Start, INT_ Tria_Start, INT_ pass, INT_ mdf, INT_ Message_Flag, INT_ mpp,
                double cdfn, double cdfr, double cdfrsrc, double cdfs, double cdfssrc, double dfmax,
                double lsrpplim, double tol1, INT_ mmet, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                INT_ *Count, const INT_ *Node_Eval_Hint, const INT_ *Tria_Neighbors,
                const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark, const double *Node_Spacing,
                const double *Node_Bnd_Distance, const double *Node_Log_Metric, const double *Node_Metric,
                const double *Coordinates, MOLV2_Work_Struct *Work)
{
  INT_ count = 0;
  *Count = 0;
  // A limit of zero switches the clusters off, with a count of 0 and the flags untouched.
  if (lsrpplim == 0.0) {
    count_line(Message_Flag, "LSR Cluster        ", 0);
    return 0;
  }
  double cdfs_p, cdfssrc_p;
  shrink_factors(pass, mdf, mmet, cdfs, cdfssrc, &cdfs_p, &cdfssrc_p);
  std::fill(Tria_Mark + 1, Tria_Mark + Number_of_Trias + 1, 0);
  // The stamp starts at 1 and is raised before each walk, so the first walk uses 2, as in the
  // front sweep.
  INT_ stamp = 1, lowest = *Active_Start;
  const double *xy = Coordinates;
  for (INT_ t = std::max<INT_>(*Active_Start, 1); t <= Number_of_Trias; ++t) {
    // Triangles marked -1 by a cluster earlier in this sweep fail this test, so clusters do not
    // start on top of each other.
    if (Tria_Flag[t] != 1)
      continue;
    const INT_ *c = Tria_Connectivity + 3 * t;
    double size[3];
    for (int k = 0; k < 3; ++k) {
      if (mmet > 0) {
        double eig[2], P[4];
        if (const INT_ st = dftr2_met_eigen(met_of(Node_Metric, c[k]), eig, P); st != 0)
          return static_cast<int>(st);
        // The size at a node is the spacing along its second principal axis. A non-positive
        // eigenvalue counts as unlimited, so that node is not picked as the finest while another
        // has a finite size.
        size[k] = eig[1] > 0.0 ? 1.0 / std::sqrt(eig[1]) : HUGE_VAL;
      } else {
        size[k] = Node_Spacing[c[k]];
      }
    }
    // Local number of the node with the smallest size; on a tie the lower number wins.
    int fi = 0;
    if (size[1] < size[fi])
      fi = 1;
    if (size[2] < size[fi])
      fi = 2;
    const double h = size[fi];
    double L = 0.0;
    for (int k = 0; k < 3; ++k) {
      const INT_ p = c[k], q = c[(k + 1) % 3];
      const double dx = xy[2 * q] - xy[2 * p], dy = xy[2 * q + 1] - xy[2 * p + 1];
      L = std::max(L, dx * dx + dy * dy);
    }
    // A cluster is worth placing only where the triangle is coarse against its finest node. With
    // lsrpplim = 0.1 the longest edge must be at least ten times the smallest size.
    if (L * lsrpplim * lsrpplim - h * h < 0.0)
      continue;
    // The centre is a weighted mean that leans towards the finest node: half for it and a quarter
    // for each of the others, which sum to 1.
    double wt[3] = {0.25, 0.25, 0.25};
    wt[fi] = 0.5;
    const INT_ f = c[fi];
    const double px = wt[0] * xy[2 * c[0]] + wt[1] * xy[2 * c[1]] + wt[2] * xy[2 * c[2]];
    const double py = wt[0] * xy[2 * c[0] + 1] + wt[1] * xy[2 * c[1] + 1] + wt[2] * xy[2 * c[2] + 1];
    double s = 0.0;
    // sg is the spacing that grows from the finest node at rate cdfr - 1 over the distance. The
    // result is midway between the interpolated spacing and the smaller of both: sw = 2 and sg = 1
    // give 1.5, while sg above sw gives sw itself.
    if (mdf == 1) {
      const double sw = wt[0] * Node_Spacing[c[0]] + wt[1] * Node_Spacing[c[1]] + wt[2] * Node_Spacing[c[2]];
      const double sg = std::hypot(px - xy[2 * f], py - xy[2 * f + 1]) * (cdfr - 1.0) + Node_Spacing[f];
      s = 0.5 * (std::min(sw, sg) + sw);
    }
    double hf = 0.0, dist = 0.0;
    INT_ hint = 0, nearest = 0;
    DFTR2_Met m = {0, 0, 0}, lm = {0, 0, 0};
    const int st =
        molv2_fadd_eval(&hint, &nearest, c[0], c[1], c[2], Number_of_Nodes, cdfr, cdfrsrc, cdfssrc_p, cdfs_p,
                        dfmax, wt[0], wt[1], wt[2], mdf, mmet, Node_Eval_Hint, &s, &hf, &dist, px, py,
                        Node_Spacing, Node_Bnd_Distance, Node_Log_Metric, Node_Metric, xy, lm, m);
    if (st > 0)
      return st;
    if (st < 0)
      continue;
    // The first walk starts in t itself; the cluster then carries the start along from point to
    // point.
    INT_ search = t;
    if (const int e =
            molv2_fadd_create(&count, hint, &search, Tria_Start, &stamp, &lowest, cdfn, s, dist, tol1, px, py,
                              mdf, Message_Flag, mmet, mpp, Number_of_Trias, Tria_Neighbors,
                              Tria_Connectivity, Tria_Flag, Tria_Mark, xy, lm, m, Work);
        e != 0)
      return e;
  }
  *Count = count;
  *Active_Start = lowest;
  // The whole range is swept because a satellite may have landed in a triangle before the start of
  // the active range.
  for (INT_ t = 1; t <= Number_of_Trias; ++t)
    if (Tria_Flag[t] == -1)
      Tria_Flag[t] = 1;
  count_line(Message_Flag, "LSR Cluster        ", count);
  return 0;
}

// Places one cluster for each usable bin of the source tree, around the source node nearest the
// bin's middle. Spacing and metric come straight from that source node; molv2_fadd_eval is not
// called, so hint and distance are passed as 0.
int molv2_fadd6(INT_ Active_Start, INT_ Tria_Start, INT_ mdf, INT_ Message_Flag, INT_ mpp, INT_ mmet,
                double cdfn, double tol1, INT_ Number_of_Trias, INT_ *Count, const INT_ *Tria_Neighbors,
                const INT_ *Tria_Connectivity, INT_ *Tria_Flag, INT_ *Tria_Mark, const double *Coordinates,
                MOLV2_Work_Struct *Work)
{
  INT_ count = 0;
  *Count = 0;
  const double *sdf = nullptr, *smet = nullptr, *sxy = nullptr;
  QTB_Struct *bins = nullptr;
  molv2_src_eval_get_data(&sdf, &smet, &sxy, &bins);
  INT_ stamp = 1, search = std::max<INT_>(Active_Start, 1), lowest = Active_Start;
  std::fill(Tria_Mark + 1, Tria_Mark + Number_of_Trias + 1, 0);
  // Without the tree, the source spacings or the source coordinates no cluster is made. The source
  // metric is optional.
  if (bins && sdf && sxy) {
    for (INT_ b = 0; b < bins->nbin; ++b) {
      if (bins->ibin_first[b] < 0)
        continue;
      INT_ first = 0, last = 0;
      // The range is half open, so last <= first means an empty bin.
      qtb_leaf_range(bins, b, &first, &last);
      if (last <= first)
        continue;
      // Middle of the bin: its lower corner plus half its size in each direction.
      const double cx = bins->x0bin[2 * b] + 0.5 * bins->dxbin[2 * b];
      const double cy = bins->x0bin[2 * b + 1] + 0.5 * bins->dxbin[2 * b + 1];
      // Node numbers start at 1, so 0 stands for no node found.
      INT_ best = 0;
      double dbest = HUGE_VAL;
      for (INT_ i = first; i < last; ++i) {
        const INT_ n = bins->inode_bin[i];
        const double d = std::hypot(sxy[2 * n] - cx, sxy[2 * n + 1] - cy);
        if (d < dbest)
          dbest = d, best = n;
      }
      if (best == 0)
        continue;
      // The sign of a source spacing is ignored; only its magnitude is used as a length.
      const double px = sxy[2 * best], py = sxy[2 * best + 1], s = std::fabs(sdf[best]);
      DFTR2_Met m = {0, 0, 0}, lm = {0, 0, 0};
      if (mmet > 0 && smet) {
        std::copy(smet + 3 * best, smet + 3 * best + 3, m);
        if (const INT_ st = dftr2_met_met2log(m, lm); st != 0)
          return static_cast<int>(st);
      }
      ++stamp;
      INT_ e = search;
      double w[3];
      if (ug2_srch(&e, stamp, 0, Number_of_Trias, Tria_Neighbors, Tria_Connectivity, tol1, tol1, px, py,
                   Tria_Mark, w, Coordinates) != UG2_SRCH_FOUND) {
        // The walk's start is left where it was, so the next bin begins from the last triangle
        // that was found.
        continue;
      }
      search = e;
      if (e < Tria_Start)
        continue;
      const INT_ *c = Tria_Connectivity + 3 * e;
      double dmin = HUGE_VAL;
      for (int k = 0; k < 3; ++k) {
        const double dx = Coordinates[2 * c[k]] - px, dy = Coordinates[2 * c[k] + 1] - py;
        dmin = std::min(dmin, mmet > 0 && smet ? lensqr_m(m, dx, dy) : dx * dx + dy * dy);
      }
      // The centre is tested before the cluster is tried. If it is too near a corner, its
      // satellites are not tried either, unlike inside molv2_fadd_create. With a source metric the
      // distance is measured in it and compared with cdfn alone.
      if (dmin - (mmet > 0 && smet ? cdfn * cdfn : cdfn * cdfn * s * s) < 0.0)
        continue;
      if (const int st =
              molv2_fadd_create(&count, 0, &search, Tria_Start, &stamp, &lowest, cdfn, s, 0.0, tol1, px, py,
                                mdf, Message_Flag, mmet, mpp, Number_of_Trias, Tria_Neighbors,
                                Tria_Connectivity, Tria_Flag, Tria_Mark, Coordinates, lm, m, Work);
          st != 0)
        return st;
    }
  }
  *Count = count;
  // Receiving triangles become active for the passes that follow.
  for (INT_ k = 1; k <= count; ++k)
    Tria_Flag[ug_abs(Work->Cand_Tria[k])] = 1;
  for (INT_ t = 1; t <= Number_of_Trias; ++t)
    if (Tria_Flag[t] == -1)
      Tria_Flag[t] = 1;
  count_line(Message_Flag, "QTB Source Cluster ", count);
  return 0;
}

// ---------------------------------------------------------------------------
// Offered variants of the front placement (nothing in the mesher calls them)
// ---------------------------------------------------------------------------

int molv2_fadd_minormax(const double *Metric, double dx, double dy, double *Ratio, INT_ *Which)
{
  // Tells how stretched the metric is and which principal axis the direction (dx, dy) follows more
  // closely. The ratio is one of spacings, not of eigenvalues: eigenvalues 1 and 4 give 2. A zero
  // eigenvalue gives an infinite ratio.
  double eig[2], P[4];
  if (const INT_ st = dftr2_met_eigen(Metric, eig, P); st != 0)
    return static_cast<int>(st);
  const double lo = std::min(std::fabs(eig[0]), std::fabs(eig[1]));
  const double hi = std::max(std::fabs(eig[0]), std::fabs(eig[1]));
  *Ratio = lo > 0.0 ? std::sqrt(hi / lo) : HUGE_VAL;
  // Row 0 belongs to the eigenvalue of smaller magnitude.
  const double small = std::fabs(dx * P[0] + dy * P[1]), large = std::fabs(dx * P[2] + dy * P[3]);
  *Which = small >= large ? 1 : 2;
  return 0;
}

int molv2_fadd_align_RK(INT_ Trace, INT_ *Hint, double *Spacing, double dx, double dy, double bx, double by,
                        const double *Metric, double *px, double *py)
{
  // Walks one spacing from (bx, by) in four quarter steps and realigns with the local principal
  // axis at each, so the path bends with the field. A zero direction returns at once and leaves px
  // and py unset.
  double x = bx, y = by;
  double l = std::hypot(dx, dy);
  if (!(l > 0.0))
    return 0;
  double ux = dx / l, uy = dy / l;
  DFTR2_Met m = {Metric[0], Metric[1], Metric[2]};
  for (int step = 0; step < 4; ++step) {
    // The first step uses the metric handed in for the base point; later ones evaluate it where
    // the path has arrived.
    if (step > 0) {
      DFTR2_Met lm;
      if (const int st = dftr2_eval(Hint, Spacing, m, lm, x, y); st != 0)
        return st;
    }
    double eig[2], P[4];
    if (const INT_ st = dftr2_met_eigen(m, eig, P); st != 0)
      return static_cast<int>(st);
    const double h1 = eig[0] > 0.0 ? 1.0 / std::sqrt(eig[0]) : 0.0,
                 h2 = eig[1] > 0.0 ? 1.0 / std::sqrt(eig[1]) : 0.0;
    // A missing spacing counts as infinitely stretched, which sends the step to the aligned
    // branch.
    const double r = std::min(h1, h2) > 0.0 ? std::max(h1, h2) / std::min(h1, h2) : HUGE_VAL;
    double vx = ux, vy = uy, h;
    int germ = 0;
    // Nearly equal spacings: the direction is kept and the step has unit length along it in the
    // metric.
    if (r < 1.2) {
      const double q = m[0] * ux * ux + 2.0 * m[1] * ux * uy + m[2] * uy * uy;
      h = q > 0.0 ? 1.0 / std::sqrt(q) : 0.0;
    } else {
      const double d1 = ux * P[0] + uy * P[1], d2 = ux * P[2] + uy * P[3];
      germ = std::fabs(d1) > std::fabs(d2) ? 1 : 2;
      const double sg = (germ == 1 ? d1 : d2) > 0.0 ? 1.0 : -1.0;
      vx = sg * P[2 * (germ - 1)], vy = sg * P[2 * (germ - 1) + 1];
      h = germ == 1 ? h1 : h2;
    }
    if (Trace) {
      ug_message(ug_sprintf(" xp %le %le  and cdfh %le", x, y, h));
      ug_message(ug_sprintf(" xp %le %le and germ %d with met %le %le %le", x, y, germ, m[0], m[1], m[2]));
    }
    // A quarter of the local spacing is covered, so h = 0.8 moves the point by 0.2. The direction
    // just used is the reference for the next step and decides the axis and its sign there.
    x += 0.25 * h * vx, y += 0.25 * h * vy;
    ux = vx, uy = vy;
    if (Trace)
      ug_message(ug_sprintf(" xy %le %le", x, y));
  }
  if (Trace) {
    double l1 = 0.0, l2 = 0.0, L = 0.0;
    dftr2_met_crd_len_rie(Metric, m, &l1, &l2, &L, x - bx, y - by);
    ug_message(ug_sprintf("  vec %le %le  met %le %le %le  metn_ %le %le %le", x - bx, y - by, Metric[0],
                          Metric[1], Metric[2], m[0], m[1], m[2]));
    ug_message(ug_sprintf("  LenEuc1 %le  lenEuc2 %le  LenRie %le", l1, l2, L));
  }
  *px = x, *py = y;
  return 0;
}

// Seeks the apex over edge a-b whose two sides have unit length, each in the metric of its own
// end. Returns 0 for an acceptable apex and 1 otherwise.
int molv2_fadd_optfront(INT_ Trace, const double *Metric1, const double *Metric2, double ax, double ay,
                        double bx, double by, double *px, double *py)
{
  auto len = [](const double *m, double vx, double vy) {
    return std::sqrt(std::max(m[0] * vx * vx + 2.0 * m[1] * vx * vy + m[2] * vy * vy, 0.0));
  };
  const double ex = bx - ax, ey = by - ay;
  const double e1 = len(Metric1, ex, ey), e2 = len(Metric2, ex, ey);
  // An edge this long in either metric is refused before an apex is computed, so px and py stay
  // unset.
  if (e1 > 1.8 || e2 > 2.0)
    return 1;
  // Apex over the midpoint along the left normal, at sqrt(3)/2 of a unit
  // length in the mean of the two metrics, then corrected so that both
  // sides reach unit length in their end's metric.
  const DFTR2_Met mean = {0.5 * (Metric1[0] + Metric2[0]), 0.5 * (Metric1[1] + Metric2[1]),
                          0.5 * (Metric1[2] + Metric2[2])};
  const double nx = -ey, ny = ex;
  const double ln = len(mean, nx, ny);
  if (!(ln > 0.0))
    return 1;
  const double mx = 0.5 * (ax + bx), my = 0.5 * (ay + by);
  double height = kHalfSqrt3 / ln, shift = 0.0;
  double x = mx + height * nx, y = my + height * ny, l1 = 0.0, l2 = 0.0;
  for (int it = 0; it < 10; ++it) {
    l1 = len(Metric1, x - ax, y - ay), l2 = len(Metric2, x - bx, y - by);
    if (Trace) {
      ug_message(ug_sprintf("\n   MET1 => edgLen %le  len1 = %le  len2 = %le", e1, l1, l2));
      ug_message(ug_sprintf("   MET2 => edgLen %le  len1 = %le  len2 = %le", e2, l1, l2));
    }
    if (std::fabs(l1 - 1.0) < 0.01 && std::fabs(l2 - 1.0) < 0.01)
      break;
    if (!(l1 > 0.0) || !(l2 > 0.0))
      break;
    // Longer towards a: move along the edge towards a, and the other way;
    // the height follows the mean of the two lengths.
    shift += 0.25 * (l2 - l1) / std::max(e1, e2);
    // Dividing by the mean of both lengths pulls an apex that is too far back to the edge: lengths
    // 1.2 and 1.3 scale the height by 0.8.
    height *= 2.0 / (l1 + l2);
    x = mx + shift * ex + height * nx, y = my + shift * ey + height * ny;
  }
  // The last round may have moved the apex after measuring it, so both lengths are taken again for
  // the final position.
  l1 = len(Metric1, x - ax, y - ay), l2 = len(Metric2, x - bx, y - by);
  if (Trace)
    ug_message(ug_sprintf("  Position is %le %le with len1 = %le and len2 = %le", x, y, l1, l2));
  *px = x, *py = y;
  // The apex has been written by now even if it is refused. Either side shorter than half a
  // spacing or longer than two makes the result 1.
  return l1 < 0.5 || l1 > 2.0 || l2 < 0.5 || l2 > 2.0 ? 1 : 0;
}
