// The initial volume grid ("MOLV3 IG"): the road (a volume grid given with
// the input, or boundary insertion and recovery with sub-grid recovery for
// the faces left), and the completion of a recovered grid (spacing, local
// reconnection, element order, checks and the element-count estimate).
#include "molv3_internal.h"
#include "molv3_src.h"

#include "dftr3_ext.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_df.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cmath>

namespace
{

// Prints the hint only and returns nothing; callers print it beside a failure and still return
// their own code.
void il_non_manifold()
{
  ug_error_message("*** there may be separate volumes that are non-manifold ***");
  ug_error_message("*** and connected only at a point or along a set of edges ***");
}

// Node-to-element lists of the whole grid into the work record's list and
// nodehead[0].
int il_ielin(MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
{
  // max_length goes in as the capacity of w->list and comes back as the capacity after the call.
  // The record keeps the larger of the two and is updated before the return code is passed on, so
  // the stored capacity never shrinks.
  INT_ max_length = w->mlist, length = 0;
  const int rc =
      ru3_ielin(1, gg->nelem, &max_length, gg->nnode, &length, gg->iniel, nullptr, &w->list, w->nodehead[0]);
  w->mlist = std::max(w->mlist, max_length);
  return rc;
}

// A reconnection pass (4-4 form with four_four) over the elements from the
// first element on, growing the records as it needs.
int il_reconnect(INT_ code, INT_ mmsg, INT_ criterion, INT_ mmet, double vtol, bool four_four,
                 MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
{
  // Local copies, because the pass takes these pointers by address and may replace the arrays.
  // mark is 0 for elements before ielem_start and 1 from there on: with ielem_start = 101,
  // elements 1 to 100 get 0.
  INT_ *mark = w->el[0], *free_list = w->el[1], *bits = w->el[2];
  for (INT_ e = 1; e <= gg->nelem; ++e)
    mark[e] = e < gg->ielem_start ? 0 : 1;
  INT_ start = 1, nelem = gg->nelem, melem = gg->melem;
  INT_ *mark_b = nullptr;
  auto pass = four_four ? rec3_vol4 : rec3_vol;
  const int rc = pass(&start, gg->ielem_start, code, mmsg, criterion, mmet, 0, 0, gg->crealloc, vtol, &nelem,
                      &melem, gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel, &mark, &mark_b, &free_list,
                      &bits, gg->met, nullptr, nullptr, nullptr, gg->x, molv3_message);
  // The pointers and the element count go back into the records before the return code is looked
  // at, so a failed pass does not leave w or gg holding replaced arrays.
  ug_free(mark_b);
  w->el[0] = mark, w->el[1] = free_list, w->el[2] = bits;
  gg->nelem = nelem;
  int grown = 0;
  // The element capacity grew inside the pass, so the rest of the work record has to follow. The
  // three arrays the pass handed back are taken out of the record during the call and put back
  // afterwards, so w->el ends up with exactly those pointers.
  if (melem > gg->melem) {
    gg->melem = melem;
    INT_ *held[3] = {w->el[0], w->el[1], w->el[2]};
    std::fill(w->el, w->el + 3, nullptr);
    grown = molv3_realloc_work(mmsg, 0, 0, melem, 0, 0, 0, w);
    std::copy(held, held + 3, w->el);
  }
  // An error of the pass itself takes precedence over one from growing the work record.
  return rc ? rc : grown;
}

} // namespace

// Prepares a volume grid that came with the input: nodes are renumbered, elements oriented, faces
// and neighbours matched, spacing computed and the result checked. The first nonzero code ends it,
// and the estimate is written only on success, as the actual element count.
int molv3_inlv(INT_ Message_Code, INT_ mmsg, INT_ *Element_Estimate, MOLV3_GG_Struct *gg,
               MOLV3_Work_Struct *w, UG_Param_Struct *param)
{
  double r = 0.0;
  ug_round_off_error(&r);
  // The tolerance is the round-off error raised to a power: r = 1e-16 with 0.94 gives about 9e-16.
  // An exponent below 1 makes it slightly looser than round-off.
  const double vtol = std::pow(r, ug_get_double_param_or("ctolm", 0.94, param));
  const INT_ mchkvoli = ug_get_int_param_or("mchkvoli", 1, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param);
  const INT_ mmet = ug_get_int_param_or("mmet", 0, param);
  const double cdf = ug_get_double_param_or("cdf", 1.0, param);
  if (mmsg == 1)
    molv3_message(Message_Code, gg->nelem, gg->nnode);
  else if (mmsg == 2)
    ug_message(ug_sprintf("Initializing       : Nodes, Elements   =%10i%10i", static_cast<int>(gg->nnode),
                          static_cast<int>(gg->nelem)));

  INT_ nnodeb = 0;
  // Runs before any node-based list is built, since renumbering nodes would make such lists stale.
  // Boundary nodes take the low numbers, so nnodeb = 500 makes 501 the first interior node.
  ru3_reorderb(gg->nbface, gg->nelem, 0, 0, 0, gg->nnode, &nnodeb, 0, gg->inibf, gg->iniel, nullptr, nullptr,
               nullptr, nullptr, w->node[0], w->nodehead[0], nullptr, nullptr, nullptr, gg->met, gg->trv,
               gg->trv2, gg->x);
  gg->nnodeb = gg->nnodeb2 = nnodeb;
  gg->inode_first = nnodeb + 1;

  // The elements are oriented before their neighbours and boundary faces
  // are matched, so that a flipped grid keeps its faces as given.
  if (int rc = ru3_sign(gg->nelem, gg->iniel, gg->x))
    return rc;
  if (int rc = ru3_chkbc(0, gg->nbface, 0, gg->ibcibf, nullptr, nullptr, gg->ierribf))
    return rc;
  // w->edge[0] and nodehead[0] now form the node-to-face list, which ru3_ibfibf reads. That call
  // must stay ahead of il_ielin, which reuses nodehead[0] for the element lists.
  INT_ max_length = w->medge, length = 0;
  if (int rc = ru3_ibfin(gg->nbface, &max_length, gg->nnode, &length, gg->inibf, &w->edge[0], w->nodehead[0]))
    return rc;
  w->medge = std::max(w->medge, max_length);
  if (int rc = ru3_ibfibf(0, mmsg, 1, 0, gg->nbface, gg->ibcibf, w->edge[0], gg->inibf, gg->irfibf, nullptr,
                          w->nodehead[0], w->bf[0], w->bf[1], w->bf3[0], nullptr, gg->x))
    return rc;
  if (int rc = ru3_chkb(1, 0, mmsg, gg->nbface, gg->ibcibf, w->bf3[0], gg->inibf, gg->ierribf))
    return rc;
  ru3_irfibf(gg->nbface, gg->nnode, gg->ibcibf, w->bf3[0], gg->idibf, gg->inibf, gg->irfibf, w->node[0]);
  // From here nodehead[0] indexes w->list, node to elements. The neighbour search needs it, and
  // ru3_ielibf in turn needs the neighbours in ieliel.
  if (int rc = il_ielin(gg, w))
    return rc;
  if (int rc = ru3_ieliel(gg->nelem, w->list, gg->iniel, w->nodehead[0], gg->ieliel))
    return rc;
  INT_ nunrec = 0;
  if (int rc = ru3_ielibf(0, mmsg, gg->nbface, gg->nelem, gg->nnode, &nunrec, gg->ibcibf, gg->ieliel,
                          gg->inibf, gg->iniel, w->bf[0], w->node[0], w->bf[1], gg->ierribf))
    return rc;

  // Nodes are numbered from 1, so the array has nnode + 1 entries and the fill covers entry 0 as
  // well.
  std::fill(gg->df, gg->df + gg->nnode + 1, 0.0);
  ru3_dff(gg->nbface, gg->nelem, gg->nnode, gg->nnodeb, gg->inibf, gg->iniel, w->node[0], gg->x, cdf, gg->df);
  if (mmet != 0 && gg->met)
    dftr3_trb2(mmet, 0, 0, gg->nnode, gg->nbface, gg->inibf, gg->df, gg->met, gg->trv, gg->trv2, gg->x);
  if (int rc = il_ielin(gg, w))
    return rc;
  if (meval != 0 && gg->ielem_srch)
    if (int rc = molv3_dftr3_eval_n(meval, gg->nnode, gg->nnode, gg->ielem_srch, w->list, w->nodehead[0],
                                    w->node[0], gg->iniel, gg->x, gg->df, gg->met, nullptr))
      return rc;
  if (int rc = ru3_chk(1, mchkvoli, mmsg, gg->nelem, gg->nnode, gg->ieliel, vtol, gg->iniel, gg->x))
    return rc;
  *Element_Estimate = gg->nelem;
  return 0;
}

// Completes a recovered grid. A nonzero *mext on entry means that outside elements are kept: face
// matching is skipped, and molv3_set_ext_dom later receives mext, whose value then serves as the
// number of elements to check.
int molv3_inlf(INT_ Message_Code, INT_ task, INT_ mmsg, INT_ *Element_Estimate, INT_ nelem_recovered,
               INT_ *mext, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, UG_Param_Struct *param)
{
  double r = 0.0;
  ug_round_off_error(&r);
  const double ctol = ug_get_double_param_or("ctol", 0.94, param);
  const double vtol = std::pow(r, ctol), vtolm = std::pow(r, ug_get_double_param_or("ctolm", 0.94, param));
  const INT_ mdf = ug_get_int_param_or("mdf", 1, param), meval = ug_get_int_param_or("meval", 0, param),
             msource = ug_get_int_param_or("msource", 0, param);
  const INT_ mmet = ug_get_int_param_or("mmet", 0, param), mquadp = ug_get_int_param_or("mquadp", 0, param);
  INT_ mreciqm = ug_get_int_param_or("mreciqm", 2, param);
  const double cdf = ug_get_double_param_or("cdf", 1.0, param);
  // Task 1 uses cdf itself as the factor, other tasks cdf2. The limit stays 0 unless mdflim is
  // set.
  const double factor = task == 1 ? cdf : ug_get_double_param_or("cdf2", 1.2, param);
  const double limit =
      ug_get_int_param_or("mdflim", 0, param) != 0 ? ug_get_double_param_or("cdff", 0.0, param) : 0.0;

  if (*mext == 0) {
    INT_ nunrec = 0;
    if (int rc = ru3_ielibf(0, mmsg, gg->nbface, gg->nelem, gg->nnode, &nunrec, gg->ibcibf, gg->ieliel,
                            gg->inibf, gg->iniel, w->el[0], w->node[0], w->el[1], gg->ierribf)) {
      il_non_manifold();
      return rc;
    }
  }
  if (int rc = il_ielin(gg, w))
    return rc;

  // Spacing: the boundary, the extra and source nodes from their lists, the
  // rest filled from their neighbours.
  std::fill(gg->df, gg->df + gg->nnode + 1, 0.0);
  ru3_df(gg->nbface, gg->nnode, 0, gg->ibcibf, gg->inibf, nullptr, w->node[0], gg->x, gg->df, factor, cdf,
         limit);
  if (mmet != 0 && msource < 2 && gg->met)
    dftr3_trb2(mmet, 0, 0, gg->nnodeb, gg->nbface, gg->inibf, gg->df, gg->met, gg->trv, gg->trv2, gg->x);
  if (w->ncarried > 0) {
    molv3_dfsrc(w->ncarried, w->cand[0], gg->df, w->candd[0]);
    molv3_trsrc(0, mmet, w->ncarried, w->cand[0], gg->df, gg->met, nullptr);
  }
  if (msource == 1 && gg->nnodesrc > 0) {
    molv3_dfsrc(gg->nnodesrc, w->emb, gg->df, gg->dfsrc);
    molv3_trsrc(1, mmet, gg->nnodesrc, w->emb, gg->df, gg->met, gg->metsrc);
  }
  if (mquadp != 0)
    molv3_qtria_pyramid_reset_df(gg->df);
  // Comes after all the direct assignments above, because it spreads the values they left in df to
  // the remaining nodes. It walks the node-to-element list built at the start, so the elements
  // must not change in between.
  ru3_df0f(gg->nnode, w->list, gg->iniel, w->nodehead[0], w->node[0], gg->df);
  if (mmet != 0 && gg->met)
    if (int rc = dftr3_tr0f(mmet, 0, 0, gg->nnode, w->list, gg->iniel, w->nodehead[0], w->node[0], gg->met,
                            gg->trv, gg->trv2))
      return rc;

  // The source spacing and metric have been copied to their nodes by now, so the source data can
  // be released. The parameter is cleared in param itself, so later readers see no sources; the
  // local msource keeps its value.
  if (msource == 1) {
    gg->nnodesrc = 0;
    ug_set_int_param("msource", 0, param);
    molv3_free_gg(0, 0, 1, 0, 0, gg);
  }
  // With a metric the criterion is capped at 2: 3 becomes 2, while 1 stays 1.
  if (mmet != 0)
    mreciqm = std::min<INT_>(mreciqm, 2);

  // Pass 2 runs again while a reset left boundary nodes aside: the
  // reconnection may have removed the elements that held them (at most four
  // more times).
  double dev_max = 0.0;
  for (int pass = 1; pass <= 6; ++pass) {
    // An unchanged element count since recovery means there is nothing new for the first pass to
    // improve, so work starts at pass 2.
    if (pass == 1 && gg->nelem == nelem_recovered)
      continue;
    // Pass 2 always resets and reconnects. If its reset leaves dev_max above 0, pass 3 resets
    // again; should that bring dev_max to 0, the loop ends before another reconnection.
    if (pass > 2 && dev_max <= 0.0)
      break;
    if (pass >= 2) {
      // Only the reset of pass 2 gets the message level; repeats run silently.
      if (int rc = molv3_xreset(pass == 2 ? mmsg : 0, &dev_max, gg, ctol))
        return rc;
      ug_set_double_param("cbmv_max", dev_max, param);
      if (pass > 2 && dev_max <= 0.0)
        break;
    }
    if (int rc = il_reconnect(Message_Code, mmsg, mreciqm, mmet, vtol, false, gg, w))
      return rc;
    if (int rc = il_reconnect(Message_Code, mmsg, mreciqm, mmet, vtol, true, gg, w))
      return rc;
  }
  // Flat elements on planar boundary pairs hold their nodes aside: mended,
  // the nodes go back.
  if (dev_max > 0.0) {
    INT_ changed = 0;
    if (int rc = molv3_recb_flat(mmsg, gg->nbface, gg->nnodeb, gg->inibf, gg->irfibf, nullptr, vtol, gg, w, 2,
                                 &changed))
      return rc;
    // Another reset is worthwhile only if elements were changed; otherwise dev_max and cbmv_max
    // stand.
    if (changed > 0) {
      if (int rc = molv3_xreset(0, &dev_max, gg, ctol))
        return rc;
      ug_set_double_param("cbmv_max", dev_max, param);
    }
  }

  if (*mext != 0) {
    // The element work arrays must hold the larger of the two counts: 900 elements with 1200
    // boundary faces ask for 1200.
    if (int rc = molv3_realloc_work(mmsg, 0, 0, std::max(gg->nelem, gg->nbface), 0, 0, 0, w))
      return rc;
    molv3_set_ext_dom(Message_Code, mmsg, 1, w->ncarried, gg->nbface, gg->nelem, mext, gg->nnode, gg->nnodeb,
                      0, gg->ieliel, gg->inibf, gg->iniel, w->el[1], w->el[2], w->node[0], w->el[0],
                      w->el[2]);
  }
  if ((mdf == 2 || mmet == 2) && gg->df2)
    std::fill(gg->df2 + 1, gg->df2 + gg->nnode + 1, 0.0);

  // Without outside elements the whole grid is checked with require set to 1. Otherwise only
  // elements 1 to *mext are checked, with require 0.
  const INT_ require = *mext == 0 ? 1 : 0;
  const INT_ nchk = *mext != 0 ? *mext : gg->nelem;
  if (mmsg == 2)
    (void)ru3_chk(require, 1, mmsg, nchk, gg->nnode, gg->ieliel, vtolm, gg->iniel, gg->x); // a report only
  // This check decides, with a zero volume tolerance, whereas the report above uses vtolm. Code
  // 325 is returned without the non-manifold hint.
  if (int rc = ru3_chk(require, 1, mmsg, nchk, gg->nnode, gg->ieliel, 0.0, gg->iniel, gg->x)) {
    if (rc != 325)
      il_non_manifold();
    return rc;
  }

  // Reconnection has changed the elements since the lists were built, so they are rebuilt before
  // the evaluation reads them.
  if (int rc = il_ielin(gg, w))
    return rc;
  if (meval != 0 && gg->ielem_srch)
    if (int rc = molv3_dftr3_eval_n(meval, gg->nnode, gg->nnode, gg->ielem_srch, w->list, w->nodehead[0],
                                    w->node[0], gg->iniel, gg->x, gg->df, gg->met, nullptr))
      return rc;
  *Element_Estimate = ru3_nelem_est(mmsg, gg->nelem, gg->iniel, gg->df, gg->x);
  return 0;
}

// Chooses the road by gg->nelem: a grid that already has elements goes to molv3_inlv, an empty one
// through insertion, sub-grid recovery if faces remain, and completion. The work record is set up
// anew for each stage through the same pointer.
int molv3_inl(INT_ task, INT_ mmsg, INT_ *Element_Estimate, INT_ *mext, MOLV3_GG_Struct *gg,
              MOLV3_Work_Struct **work, UG_Param_Struct *param)
{
  const bool timers = ug_get_int_param_or("cpu_timer", 0, param) != 0;
  const char *names[] = {"molv3_inli", "molv3_inls", "molv3_inlf", "molv3_inlv"};
  if (timers)
    for (const char *n : names)
      ug_cpu_timer("create", n);
  // Runs one step between its timer's start and stop.
  const auto timed = [&](const char *name, auto &&step) {
    if (timers)
      ug_cpu_timer("start", name);
    // A failed step leaves its timer running; every caller then returns at once, so no summary is
    // printed.
    const int rc = step();
    if (timers && rc == 0)
      ug_cpu_timer("stop", name);
    return rc;
  };

  *mext = 0;
  if (gg->nelem > 0) {
    if (int rc = molv3_malloc_work(mmsg, MOLV3_WORK_VOLUME, gg, work, param))
      return rc;
    if (int rc =
            timed("molv3_inlv", [&] { return molv3_inlv(24, mmsg, Element_Estimate, gg, *work, param); }))
      return rc;
  } else {
    if (int rc = molv3_malloc_work(mmsg, MOLV3_WORK_INSERT, gg, work, param))
      return rc;
    (*work)->count_walks = timers;
    INT_ nunrec = 0, nhull = 0;
    if (int rc = timed("molv3_inli",
                       [&] { return molv3_inli(21, task, mmsg, &nunrec, mext, &nhull, gg, *work, param); }))
      return rc;
    // A background grid ends after insertion: no sub-grid recovery or completion, and
    // Element_Estimate is not written here.
    if (ug_get_int_param_or("mbackgen", 0, param) != 0)
      return 0;
    // Taken before sub-grid recovery so that molv3_inlf can tell whether it added elements: 10000
    // then 10040 runs its first reconnection pass, 10000 then 10000 skips it.
    const INT_ nelem_recovered = gg->nelem;
    if (nunrec > 0) {
      if (int rc = molv3_malloc_work(mmsg, MOLV3_WORK_SUBGRID, gg, work, param))
        return rc;
      if (int rc = timed("molv3_inls", [&] { return molv3_inls(22, mmsg, &nunrec, gg, *work, param); }))
        return rc;
    }
    if (int rc = molv3_malloc_work(mmsg, MOLV3_WORK_COMPLETE, gg, work, param))
      return rc;
    if (int rc = timed("molv3_inlf", [&] {
          return molv3_inlf(23, task, mmsg, Element_Estimate, nelem_recovered, mext, gg, *work, param);
        }))
      return rc;
  }
  if (timers) {
    ug_message(" ");
    ug_message("MOLV3 IG : CPU USAGE SUMMARY");
    ug_message(" ");
    for (const char *n : names)
      ug_cpu_timer("output", n);
    const MOLV3_Work_Struct *w = *work;
    // The counts are tested first because they are the divisors: 2500 steps over 1000 points print
    // 2.50.
    if (w && w->walk_points > 0)
      ug_message(ug_sprintf("molv3_walk           Points=%10lld Steps/Point=%10.2f",
                            static_cast<long long>(w->walk_points),
                            static_cast<double>(w->walk_steps) / static_cast<double>(w->walk_points)));
    if (w && w->cavity_nodes > 0)
      ug_message(ug_sprintf("molv3_cavity         Nodes=%10lld Elements/Node=%10.2f",
                            static_cast<long long>(w->cavity_nodes),
                            static_cast<double>(w->cavity_elems) / static_cast<double>(w->cavity_nodes)));
  }
  return 0;
}
