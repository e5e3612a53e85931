// Topological repairs of quality improvement: the spacing report of the
// interior edges, small-edge removal by edge collapse, and boundary-sliver
// deletion by swapping two boundary faces to the element's other two faces.
#include "molv3_internal.h"

#include "dftr3_ext.h"
#include "dftr3_met.h"
#include "molv3_qual_internal.h"
#include "ru3.h"

#include <algorithm>
#include <cmath>

using namespace molv3_qual_detail;

namespace
{

// Squared ratio of an edge's length to the mean spacing of its ends (its
// squared Riemannian length with a metric).
double qd_len_ratio2(INT_ mmet, INT_ a, INT_ b, const double *df, const double *met, const double *x)
{
  // Both branches return squares, so callers compare with squared limits and need no root per
  // edge.
  if (mmet && met) {
    double q1 = 0, q2 = 0, q = 0;
    dftr3_met_crd_lensqr_rie(met + 6 * a, met + 6 * b, &q1, &q2, &q, x[3 * b] - x[3 * a],
                             x[3 * b + 1] - x[3 * a + 1], x[3 * b + 2] - x[3 * a + 2]);
    return q;
  }
  // Without a metric the ends' spacings are averaged: spacings 1 and 3 give s = 2, so an edge of
  // length 1 returns 1/4, a ratio of 0.5.
  const double s = 0.5 * (df[a] + df[b]);
  return qd_dist2(x, a, b) / (s * s);
}

} // namespace

void molv3_qchke(INT_ Message_Flag, INT_ mmet, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *df,
                 const double *met, const double *x, double Upper_Ratio, double Lower_Ratio)
{
  if (Message_Flag != 2)
    return;
  INT_ nupper = 0, nlower = 0;
  // vmin starts at 1, so the reported minimum cannot exceed 1; a grid without interior edges
  // reports a maximum of 0 and a minimum of 1.
  double vmax = 0.0, vmin = 1.0;
  const double up2 = Upper_Ratio * Upper_Ratio, lo2 = Lower_Ratio * Lower_Ratio;
  for (INT_ e = 1; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    double emin = 1.0, emax = 0.0;
    for (const auto &ed : qd_edge) {
      const INT_ a = n[ed[0]], b = n[ed[1]];
      // One boundary end is enough to leave an edge out here, while molv3_qdse also collapses
      // edges with one boundary node.
      if (a <= nnodeb || b <= nnodeb)
        continue;
      const double r = qd_len_ratio2(mmet, a, b, df, met, x);
      emin = std::min(emin, r);
      emax = std::max(emax, r);
    }
    // An element counts at most once per limit however many of its edges break it, but it may
    // count for both limits.
    nupper += emax > up2;
    nlower += emin < lo2;
    vmax = std::max(vmax, emax);
    vmin = std::min(vmin, emin);
  }
  ug_message(ug_sprintf("ds/df > %g for %i elements", Upper_Ratio, static_cast<int>(nupper)));
  ug_message(ug_sprintf("max (ds/df) = %g", std::sqrt(vmax)));
  ug_message(ug_sprintf("ds/df < %g for %i elements", Lower_Ratio, static_cast<int>(nlower)));
  ug_message(ug_sprintf("min (ds/df) = %g", std::sqrt(vmin)));
}

int molv3_qdse(INT_ ielem_start, INT_ Message_Code, INT_ mdse, INT_ Message_Flag, INT_ mmet, INT_ *nelem,
               INT_ *List_Length, INT_ *Max_List_Length, INT_ *nnode, double cdff, double cdfn,
               double cdfn_se, double tol, INT_ nnodeb, INT_ *ielem_srch, INT_ *ieliel, INT_ **ielin,
               INT_ *iniel, INT_ *elem_map, INT_ *node_map, INT_ *ielin_index, double *df, double *logmet,
               double *met, double *x, double *df2, double *trv, double *trv2)
{
  // Used for the two reports only, not for choosing edges. With cdfn 0.8, cdfn_se 0.5 and cdff 1.6
  // it gives 0.3 * 1.6 / 0.8 + 1.6 = 2.2; the test on cdfn avoids a division by zero.
  const double upper = cdfn > 0.0 ? (cdfn - cdfn_se) * cdff / cdfn + cdff : cdff;
  molv3_qchke(Message_Flag, mmet, *nelem, nnodeb, iniel, df, met, x, upper, cdfn_se);
  if (mdse == 0 || cdfn_se == 0.0)
    return 0;
  const INT_ first = std::max<INT_>(ielem_start, 1);
  const double lim2 = cdfn_se * cdfn_se;
  INT_ ndel = 0, nskip = 0;
  std::vector<INT_> shell; // grows with the longest shell seen (a few dozen)
  for (INT_ pass = 1;; ++pass) {
    const INT_ ne = *nelem, nn = *nnode;
    // A positive entry means the node has not been merged in this pass. The maps start afresh each
    // pass because the previous one renumbered nodes and elements.
    for (INT_ j = 1; j <= nn; ++j)
      node_map[j] = j;
    for (INT_ k = 1; k <= ne; ++k)
      elem_map[k] = k;
    // The node-to-element lists must match the current numbering, so they are rebuilt each pass.
    // The call may replace the array, hence *ielin is read only afterwards.
    const int status = ru3_ielin(1, ne, Max_List_Length, nn, List_Length, iniel, nullptr, ielin, ielin_index);
    if (status != 0)
      return status;
    const INT_ *list = *ielin;
    INT_ pass_del = 0;
    for (INT_ e = first; e <= ne; ++e) {
      for (const auto &ed : qd_edge) {
        // Collapsing one edge of e deletes e itself, so this is tested again before each of its
        // edges.
        if (elem_map[e] == 0)
          break;
        const INT_ a = iniel[4 * e + ed[0]], b = iniel[4 * e + ed[1]];
        // An end already merged in this pass waits for the next one, since iniel and the lists
        // still show the grid from before that merge.
        if ((a <= nnodeb && b <= nnodeb) || node_map[a] <= 0 || node_map[b] <= 0)
          continue;
        if (!(qd_len_ratio2(mmet, a, b, df, met, x) < lim2))
          continue;
        if (!qd_shell(e, a, b, first, ne, ieliel, iniel, shell))
          continue;
        // A boundary node is never dropped: with nnodeb = 100, a = 150 and b = 40, node 40 stays
        // and 150 goes. If both are interior, a is kept first.
        INT_ keep = b > nnodeb ? a : b, drop = b > nnodeb ? b : a;
        int verdict = 1;
        for (int attempt = 0; attempt < 2; ++attempt) {
          verdict = 0;
          for (INT_ l = ielin_index[drop]; l < ielin_index[drop + 1] && verdict == 0; ++l) {
            const INT_ m = list[l];
            // Verdict 0 allows the collapse, 1 means a failed volume test and 2 a refusal that the
            // other direction is not tried for.
            if (elem_map[m] == 0 || m < first) {
              verdict = 2; // deleted or frozen: refused
              break;
            }
            const INT_ *mn = iniel + 4 * m;
            bool holds_keep = false;
            for (int k = 0; k < 4; ++k) {
              // A corner merged earlier in this pass makes the stored element out of date, so its
              // volume test would judge the wrong shape.
              if (node_map[mn[k]] <= 0)
                verdict = 2;
              holds_keep = holds_keep || mn[k] == keep;
            }
            // Elements holding both ends vanish with the edge and need no volume test.
            if (verdict || holds_keep)
              continue;
            INT_ t[4];
            // The surviving node does not move, so only the elements around the dropped node
            // change shape and need the test.
            for (int k = 0; k < 4; ++k)
              t[k] = mn[k] == drop ? keep : mn[k];
            double vol = 0;
            if (ru3_chk_tet_vol(t[0], t[1], t[2], t[3], &vol, x, tol) != 0)
              verdict = 1;
          }
          // The second attempt swaps the roles of the ends, which is possible only if the node
          // kept so far is interior.
          if (verdict != 1 || attempt == 1 || keep <= nnodeb)
            break;
          std::swap(keep, drop);
        }
        if (verdict != 0) {
          // This counts refusals, not distinct edges: the same edge may be met again from another
          // element or in a later pass.
          nskip += verdict == 1;
          continue;
        }
        for (const INT_ s : shell) {
          const INT_ *sn = iniel + 4 * s;
          int ia = 0, ib = 0;
          for (int k = 0; k < 4; ++k) {
            if (sn[k] == a)
              ia = k;
            if (sn[k] == b)
              ib = k;
          }
          // The neighbours across the faces opposite a and b become each other's neighbours. iniel
          // keeps the old nodes until the pass ends.
          qd_bridge(ieliel, s, ia, ib);
          elem_map[s] = 0;
        }
        // The minus sign marks both ends as used in this pass, and the absolute value names the
        // survivor: keeping 40 and dropping 150 sets both entries to -40.
        node_map[a] = -keep;
        node_map[b] = -keep;
        ++pass_del;
        ++ndel;
      }
    }
    // Nodes through the map, then drop the removed nodes and renumber.
    for (INT_ k = 1; k <= ne; ++k)
      if (elem_map[k] != 0)
        for (int i = 0; i < 4; ++i)
          iniel[4 * k + i] = std::abs(node_map[iniel[4 * k + i]]);
    INT_ count = 0;
    for (INT_ j = 1; j <= nn; ++j) {
      // Only dropped nodes map to another number. If node 3 of 5 merged into 2, the final map is
      // 1, 2, 0, 3, 4.
      if (std::abs(node_map[j]) != j) {
        node_map[j] = 0;
        continue;
      }
      // The new number never exceeds the old one, so copying in ascending order overwrites no node
      // still to be read. Boundary nodes come first and are never dropped, so they keep their
      // numbers.
      const INT_ to = ++count;
      node_map[j] = to;
      if (to == j)
        continue;
      df[to] = df[j];
      std::copy(x + 3 * j, x + 3 * j + 3, x + 3 * to);
      if (ielem_srch)
        ielem_srch[to] = ielem_srch[j];
      if (logmet)
        std::copy(logmet + 6 * j, logmet + 6 * j + 6, logmet + 6 * to);
      if (mmet && met)
        std::copy(met + 6 * j, met + 6 * j + 6, met + 6 * to);
      if (df2)
        df2[to] = df2[j];
      for (double *t : {trv, trv2})
        if (t)
          std::copy(t + 4 * j, t + 4 * j + 4, t + 4 * to);
    }
    *nnode = count;
    INT_ kept = 0;
    // The map must be complete before the next loop, because a neighbour may have a higher number
    // than the element being moved.
    for (INT_ k = 1; k <= ne; ++k)
      elem_map[k] = elem_map[k] != 0 ? ++kept : 0;
    for (INT_ k = 1; k <= ne; ++k) {
      const INT_ to = elem_map[k];
      if (to == 0)
        continue;
      for (int i = 0; i < 4; ++i) {
        iniel[4 * to + i] = node_map[iniel[4 * k + i]];
        const INT_ m = ieliel[4 * k + i];
        ieliel[4 * to + i] = m > 0 ? elem_map[m] : m;
      }
    }
    *nelem = kept;
    if (Message_Flag == 2) {
      ug_message(ug_sprintf("Remove Small Edges : Edges Deleted,Skip=%10i%10i", static_cast<int>(ndel),
                            static_cast<int>(nskip)));
      ug_message(ug_sprintf("Remove Small Edges : Nodes, Elements   =%10i%10i", static_cast<int>(*nnode),
                            static_cast<int>(*nelem)));
    } else if (Message_Flag == 1)
      molv3_message(Message_Code, *nelem, *nnode);
    // A further pass can take edges that were held back because a node or element near them had
    // already changed.
    if (pass_del == 0 || pass >= *nelem)
      break;
  }
  molv3_qchke(Message_Flag, mmet, *nelem, nnodeb, iniel, df, met, x, upper, cdfn_se);
  return 0;
}

int molv3_qdbs(INT_ ielem_start, INT_ Message_Code, INT_ mdbs, INT_ Message_Flag, INT_ mmet, INT_ *nelem,
               INT_ nnode, INT_ *ieliel, double angdbs, double angrbfdd, double angrbfmxp, INT_ *inibf,
               INT_ *iniel, INT_ *irfibf, INT_ *elem_map, const double *logmet, const double *met,
               const double *x)
{
  // The angles are measured in physical space.
  (void)mmet;
  (void)logmet;
  (void)met;
  if (mdbs == 0)
    return 0;
  // A limit outside the open range 0 to 180 switches off the comparison of old and new faces
  // below.
  const bool planar = angrbfmxp > 0.0 && angrbfmxp < 180.0;
  const double qlim = planar ? qd_cot_term(angrbfmxp) : 0.0;
  const double tdbs = qd_angle_term(angdbs), tdd = qd_angle_term(angrbfdd);
  const INT_ first = std::max<INT_>(ielem_start, 1), ne = *nelem;
  INT_ total = 0;
  for (INT_ k = 1; k <= ne; ++k)
    elem_map[k] = k;
  if (first <= ne) {
    // A deletion turns inner faces of two neighbours into boundary faces, which may make them
    // candidates in turn, so sweeps repeat until one deletes nothing, at most 100 times.
    for (int pass = 0; pass < 100; ++pass) {
      INT_ deleted = 0;
      for (INT_ e = first; e <= ne; ++e) {
        if (elem_map[e] == 0)
          continue;
        INT_ *nb = ieliel + 4 * e;
        const INT_ *n = iniel + 4 * e;
        int bf[4], nbf = 0, other[4], nother = 0;
        for (int k = 0; k < 4; ++k) {
          // A negative neighbour entry is a boundary face number with its sign changed: -17 stands
          // for face 17.
          if (nb[k] < 0)
            bf[nbf++] = k;
          else
            other[nother++] = k;
        }
        if (nbf != 2)
          continue;
        // F1 lies opposite the local node of a2, F2 opposite that of a1.
        const int la2 = bf[0], la1 = bf[1], ls1 = other[0], ls2 = other[1];
        // F1 holds a1, s1, s2 and F2 holds a2, s1, s2, so s1-s2 is their common edge and a1-a2
        // replaces it.
        const INT_ F1 = -nb[la2], F2 = -nb[la1];
        const INT_ a1 = n[la1], a2 = n[la2], s1 = n[ls1], s2 = n[ls2];
        if (nb[ls1] <= 0 || nb[ls2] <= 0)
          continue;
        // a1 and a2 are the nodes opposite the common edge in F1 and F2; a set bit on either side
        // keeps that edge.
        if ((irfibf[F1] & qd_face_bit(inibf + 3 * F1, a1)) || (irfibf[F2] & qd_face_bit(inibf + 3 * F2, a2)))
          continue;
        double q[6];
        qd_dh_terms(n, x, q);
        const double t_s = q[qd_edge_index(ls1, ls2)], t_a = q[qd_edge_index(la1, la2)];
        // The common edge must pass both limits, the opposite edge only tdd. The negated tests
        // also refuse terms that are not numbers.
        if (!(t_s > tdbs) || !(t_s > tdd) || !(t_a > tdd))
          continue;
        // New faces: F1 the face opposite s1, F2 the face opposite s2. The
        // element leaves the domain, so each is turned against the element
        // the other way round from the old faces.
        const bool reversed = !qd_same_cycle(inibf + 3 * F1, qd_inward(n, la2));
        INT_ f1[3] = {a1, s2, a2}, f2[3] = {a2, s1, a1};
        // If F1 ran in the inward order, reversed is false, so a new face that also runs inward
        // has its ends swapped to run the other way.
        if (qd_same_cycle(f1, qd_inward(n, ls1)) != reversed)
          std::swap(f1[0], f1[2]);
        if (qd_same_cycle(f2, qd_inward(n, ls2)) != reversed)
          std::swap(f2[0], f2[2]);
        if (planar) {
          const double o1 = qd_face_term(inibf + 3 * F1, x), o2 = qd_face_term(inibf + 3 * F2, x);
          const double w1 = qd_face_term(f1, x), w2 = qd_face_term(f2, x);
          // The worse new face must beat the worse old one or qlim, whichever is lower: old terms
          // 0.3 and 0.5 with qlim 0.2 require more than 0.2.
          if (!(std::min(w1, w2) > std::min(std::min(o1, o2), qlim)))
            continue;
        }
        std::copy(f1, f1 + 3, inibf + 3 * F1);
        std::copy(f2, f2 + 3, inibf + 3 * F2);
        irfibf[F1] = 5;
        irfibf[F2] = 5;
        const INT_ m1 = nb[ls1], m2 = nb[ls2];
        // The element across from s1 receives F1, matching the nodes in f1, and the one across
        // from s2 receives F2. Both are read before e's entries are cleared.
        qd_replace(ieliel + 4 * m1, e, -F1);
        qd_replace(ieliel + 4 * m2, e, -F2);
        for (int k = 0; k < 4; ++k)
          nb[k] = 0;
        elem_map[e] = 0;
        ++deleted;
      }
      total += deleted;
      if (deleted == 0)
        break;
    }
  }
  // Only elements are renumbered, since the swap removes no node and reuses both boundary face
  // numbers.
  if (total > 0) {
    INT_ kept = 0;
    for (INT_ k = 1; k <= ne; ++k)
      elem_map[k] = elem_map[k] != 0 ? ++kept : 0;
    for (INT_ k = 1; k <= ne; ++k) {
      const INT_ to = elem_map[k];
      if (to == 0)
        continue;
      for (int i = 0; i < 4; ++i) {
        iniel[4 * to + i] = iniel[4 * k + i];
        const INT_ m = ieliel[4 * k + i];
        // Boundary entries are copied unchanged; only positive entries go through the map.
        ieliel[4 * to + i] = m > 0 ? elem_map[m] : m;
      }
    }
    *nelem = kept;
  }
  (void)nnode;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Boundary-Slivers   : B-Slivers Deleted =%10i", static_cast<int>(total)));
  else if (Message_Flag == 1)
    molv3_message(Message_Code, *nelem, nnode);
  return 0;
}
