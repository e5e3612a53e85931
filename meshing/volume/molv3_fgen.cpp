// The field-point phase ("MOLV3 GG"): fills the initial grid with interior
// nodes, pass by pass, until every element is as small as the node spacing
// asks.
//
// One pass: choose the creation method (preliminary passes first: initial
// centroids, length-scale-ratio clusters, source clusters, seed clusters;
// then the ordinary method mpp), compact the satisfied elements to the front
// (ru3_reorder0) so the pass scans only from the first active one, mark the
// elements that are still too long or too flat (molv3_fmadd), create the
// candidates, filter them (candidate-candidate and candidate-node through an
// oct-tree over the candidates, then against the boundary faces, then the
// cluster check), insert the survivors directly (molv3_nins, type 2) and
// reconnect locally around the elements the insertion changed (rec3_vol),
// then, when asked for or when the volume check finds a fault, around the
// active elements of poor angle (rec3_vol4). Passes go on while the general pass counter
// stays within ngen and a pass makes and inserts nodes; the preliminary
// passes do not count against ngen.
//
// Element flags live in work->elflag: 1 active, 0 satisfied. Insertion marks
// the elements it makes (work->el[1], the change mark); they become active,
// and the change mark is what the reconnection after it selects. The search stamps
// (work->el[2]) and the cavity list (work->el[3]) are scratch shared with the
// insertion and serve reconnection as its free list and face bits.
#include "dftr3_met.h"
#include "molv3_internal.h"
#include "otb.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{

// Metric space asked for (mmet) without a metric at the nodes.
constexpr int fgen_no_metric = 130;

constexpr const char *FGEN_TIMERS[] = {
    "molv3_fadd0", "molv3_fadd1", "molv3_fadd2",  "molv3_fadd3", "molv3_fadd4", "molv3_fadd5",
    "molv3_fadd6", "molv3_fadd7", "molv3_fchk",   "molv3_fchkn", "molv3_fchkb", "molv3_fchk0",
    "molv3_fmadd", "molv3_nins",  "molv3_xreset", "otb_create",  "rec3_vol",    "rec3_vol4",
    "ru3_chkvol",  "ru3_ielin",   "ru3_reorder0"};

// Times a call when the CPU timers are on.
struct FgenTimer {
  bool on;
  template <class F> auto operator()(const char *name, F &&f) const
  {
    if (on)
      ug_cpu_timer("start", name);
    auto r = f();
    if (on)
      ug_cpu_timer("stop", name);
    return r;
  }
};

// After reconnection grew the grid's element arrays (and the marks and
// scratch arrays it was handed) to melem, the work record's other element
// arrays follow.
int fgen_follow(INT_ mmsg, INT_ melem, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
{
  if (melem <= gg->melem)
    return 0;
  gg->melem = melem;
  INT_ **moved[4] = {&w->elflag, &w->el[1], &w->el[2], &w->el[3]};
  INT_ *held[4] = {};
  for (int i = 0; i < 4; ++i)
    held[i] = *moved[i], *moved[i] = nullptr;
  const int rc = molv3_realloc_work(mmsg, 0, 0, melem, 0, 0, 0, w);
  for (int i = 0; i < 4; ++i)
    *moved[i] = held[i];
  return rc;
}

// Candidates of one pass by its method: 1-3 the ordinary methods, 4 initial
// centroids, 5 length-scale-ratio clusters, 6 source clusters, 7 seed clusters.
int fgen_create(INT_ method, INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                MOLV3_Work_Struct *w, const FgenTimer &timed)
{
  switch (method) {
  case 1:
    return timed("molv3_fadd1", [&]() { return molv3_fadd1(first, p, count, gg, w); });
  case 2:
    return timed("molv3_fadd2", [&]() { return molv3_fadd2(first, p, count, gg, w); });
  case 3:
    return timed("molv3_fadd3", [&]() { return molv3_fadd3(first, p, count, gg, w); });
  case 4:
    return timed("molv3_fadd4", [&]() { return molv3_fadd4(first, p, count, gg, w); });
  case 5:
    return timed("molv3_fadd5", [&]() { return molv3_fadd5(first, p, count, gg, w); });
  case 6:
    return timed("molv3_fadd6", [&]() { return molv3_fadd6(first, p, count, gg, w); });
  default:
    return timed("molv3_fadd7", [&]() { return molv3_fadd7(first, p, count, gg, w); });
  }
}

// The candidates of a pass filtered: against each other and the nodes
// (through an oct-tree over the candidates), against the boundary faces, and
// for length-scale-ratio clusters the cluster check.
int fgen_filter(INT_ first, INT_ J, INT_ mfchkn, INT_ mmsg, INT_ mpp, INT_ mmet, INT_ method, INT_ count,
                INT_ nnpbchk, double bdfmchk, double cdfn, double angqmax, double tol_csmini,
                MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, const FgenTimer &timed)
{
  INT_ *flag = w->elflag;
  int status = 0;
  INT_ length = 0;
  status = timed("ru3_ielin", [&]() {
    return ru3_ielin(first, gg->nelem, &w->mlist, gg->nnode, &length, gg->iniel, flag, &w->list,
                     w->nodehead[0]);
  });
  if (status != 0)
    return status;
  OTB_Struct *otb = nullptr;
  status = static_cast<int>(timed("otb_create", [&]() {
    return otb_create(mmsg, count, nnpbchk, w->candd[0], w->candd3, &otb, bdfmchk);
  }));
  if (status != 0)
    return status;
  status = timed("molv3_fchk", [&]() {
    return molv3_fchk(mmsg, mpp, mmet, count, w->cand[0], w->cand[1], w->candd[0], w->candmet[1], cdfn,
                      w->candmet[0], w->candd3, otb);
  });
  if (status != 0) {
    otb_free(otb);
    return status;
  }
  timed("molv3_fchkn", [&]() {
    molv3_fchkn(mfchkn, mmsg, mmet, count, gg->nnode, w->cand[0], w->candd[0], w->candmet[0], cdfn, w->candd3,
                gg->df, gg->met, gg->x, otb);
    return 0;
  });
  otb_free(otb);
  status = timed("molv3_fchkb", [&]() {
    return molv3_fchkb(J, mmsg, mmet, count, gg->nelem, gg->ibcibf, w->cand[0], gg->ieliel, angqmax, cdfn,
                       tol_csmini, w->list, w->nodehead[0], gg->iniel, w->el[2], w->candd[0], w->candmet[1],
                       w->candmet[0], w->candd3, gg->df, w->nodemet, gg->met, gg->x);
  });
  if (status != 0)
    return status;
  if (method == 5)
    timed("molv3_fchk0", [&]() {
      molv3_fchk0(mmsg, count, w->cand[0], w->cand[1]);
      return 0;
    });

  return 0;
}

// The volume check of a pass's work list (the elements it made): the
// elements whose volume falls below tol count as faults, reported with
// mmsg 2 as the whole-grid check reports them. Returns the number of faults.
INT_ fgen_chkvol(INT_ mmsg, const std::vector<INT_> &list, const INT_ *iniel, const double *x, double tol)
{
  if (mmsg == 2)
    ug_message(ug_sprintf("Checking Tets      : Elements          =%10i", static_cast<INT_>(list.size())));
  INT_ faults = 0;
  for (const INT_ e : list) {
    const INT_ *n = &iniel[4 * e];
    double v = 0.0;
    if (ru3_chk_tet_vol(n[0], n[1], n[2], n[3], &v, x, tol) != 1)
      continue;
    ++faults;
    if (mmsg == 2)
      ug_message(ug_sprintf("VOL CHECK          : %s@%-10i", "Tet Vol<0         ", e));
  }
  if (mmsg == 2 && faults == 0)
    ug_message("Checking           : Volume OK");
  return faults;
}

// Local reconnection after the insertion of a pass that added nodes: around
// the elements the insertion changed, then, when asked for or when the volume
// check finds a fault, the 4-4 pass around the active elements of poor
// angle.
//
// The work list is the change mark: insertion sets it on every element it
// makes and every 2-3/3-2 swap on the elements it makes, and compaction
// moves it with its element, so after the first reconnection it holds every
// element the pass made, and nothing else. From the second ordinary pass on
// the volume check looks at that list alone, which keeps a pass's cost in
// proportion to the nodes it added, whatever the size of the grid behind
// them. The passes up to the first ordinary one (whole_grid) check the
// whole grid: they already reset every element's flag, and the faults the
// initial grid brings (near-flat elements left by the boundary recovery,
// which no pass made) are theirs to mend; the 4-4 pass over the active
// elements they start mends them. A fault left by a later pass had its own
// turn.
//
// The 4-4 selection is the active elements of poor angle from the active
// start on (the elements the pass made and those earlier passes left too
// long or of poor angle), the range the pass's own marking scans: the pass's
// list and its neighbours alone leave poor elements of the front unswapped
// and give a grid of lower radius ratio.
//
// With keys (debug builds) the list is first checked against the node sets
// the grid had before the pass.
int fgen_reconnect(INT_ *first_, INT_ J, INT_ code, INT_ mmsg, INT_ mrecm, INT_ mmet, INT_ mrec4,
                   INT_ nnode_start, double tol_ctol, double tol_ctolm, double angqmsk, bool whole_grid,
                   MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, const MOLV3_Elem_Keys *keys,
                   std::vector<INT_> *changed, const FgenTimer &timed)
{
  INT_ &first = *first_;
  int status = 0;
  // Reconnection selects by the second mark: for the 2-3/3-2 pass the
  // change mark of the insertion (the elements it made or split), for
  // the 4-4 pass the active elements of poor angle. Elements that are
  // only still active (too long, or of poor angle and left by earlier
  // passes) are not examined by the 2-3/3-2 pass again: a Delaunay pass
  // over them would undo the MIN-MAX-Angle swaps of the pass before, pass
  // after pass.
  auto reconnect = [&](bool four) {
    INT_ ne = gg->nelem, melem = gg->melem;
    const int rc = timed(four ? "rec3_vol4" : "rec3_vol", [&]() {
      return (four ? rec3_vol4 : rec3_vol)(&first, J, code, mmsg, mrecm, mmet, 0, 0, gg->crealloc, tol_ctol,
                                           &ne, &melem, gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel,
                                           &w->elflag, &w->el[1], &w->el[2], &w->el[3], gg->met, nullptr,
                                           gg->trv, gg->trv2, gg->x, molv3_message);
    });
    gg->nelem = ne;
    const int grown = fgen_follow(mmsg, melem, gg, w);
    return rc != 0 ? rc : grown;
  };
  if (gg->nnode > nnode_start) {
    if (int rc = reconnect(false))
      return rc;
    INT_ *mark = w->el[1];
    changed->clear();
    for (INT_ e = 1; e <= gg->nelem; ++e)
      if (mark[e] != 0)
        changed->push_back(e);
    if (keys)
      if (int rc = molv3_check_work_list(*keys, gg->nelem, gg->iniel, mark))
        return rc;
    INT_ decision = mrec4;
    if (decision == 0)
      decision = timed("ru3_chkvol",
                       [&]() {
                         return whole_grid ? ru3_chkvol(mmsg, gg->nelem, gg->iniel, gg->x, tol_ctolm)
                                           : fgen_chkvol(mmsg, *changed, gg->iniel, gg->x, tol_ctolm);
                       }) != 0
                     ? 1
                     : 0;
    if (decision == 1) {
      std::copy(w->elflag, w->elflag + gg->nelem + 1, mark);
      status = timed("molv3_fmadd", [&]() {
        return molv3_fmadd(std::max<INT_>(first, 1), mmet, gg->nelem, gg->iniel, mark, gg->df, w->nodemet,
                           gg->x, angqmsk, 0.0);
      });
      if (status != 0)
        return status;
      if (int rc = reconnect(true))
        return rc;
    }
  }
  return 0;
}

} // namespace

int molv3_fgen(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work, UG_Param_Struct *param)
{
  const INT_ cpu_timer = ug_get_int_param_or("cpu_timer", 0, param);
  const INT_ malign = ug_get_int_param_or("malign", 0, param), mdf = ug_get_int_param_or("mdf", 1, param);
  INT_ mdse = ug_get_int_param_or("mdse", 0, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param), mfchkn = ug_get_int_param_or("mfchkn", 0, param);
  INT_ minlpp = ug_get_int_param_or("minlpp", 1, param);
  const INT_ mmet = ug_get_int_param_or("mmet", 0, param), mpp = ug_get_int_param_or("mpp", 2, param);
  const INT_ mrec4 = ug_get_int_param_or("mrec4", 0, param);
  INT_ mrecm = ug_get_int_param_or("mrecm", 2, param);
  const INT_ msource = ug_get_int_param_or("msource", 1, param),
             ngen = ug_get_int_param_or("ngen", 10000, param);
  const INT_ ninlpp = ug_get_int_param_or("ninlpp", 4, param),
             ninsmax = ug_get_int_param_or("ninsmax", 3, param);
  const INT_ ninsmaxgg = ug_get_int_param_or("ninsmaxgg", 100, param),
             nlsrpp = ug_get_int_param_or("nlsrpp", 0, param);
  const INT_ nnpbchk = ug_get_int_param_or("nnpbchk", 100, param),
             nseedpp = ug_get_int_param_or("nseedpp", 3, param);
  const INT_ mw_met_histo = ug_get_int_param_or("mw_met_histo", 0, param);
  if (ngen == 0)
    return 0;

  MOLV3_Fpt_Pass p;
  p.malign = malign, p.mdf = mdf, p.meval = meval, p.mmet = mmet, p.mpp = mpp, p.mmsg = mmsg;
  p.nseedpp = nseedpp;
  p.barren = true;
  p.angdfs = ug_get_double_param_or("angdfs", 165, param);
  double angmax = ug_get_double_param_or("angmax", 150, param);
  p.angqfadd = ug_get_double_param_or("angqfadd", 179, param);
  const double angqmax = ug_get_double_param_or("angqmax", 160, param),
               angqmsk = ug_get_double_param_or("angqmsk", 120, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 1, param);
  double cdff = ug_get_double_param_or("cdff", 1.5, param);
  const double cdff2 = ug_get_double_param_or("cdff2", 2, param);
  p.cdfm = ug_get_double_param_or("cdfm", 0, param);
  double cdfn = ug_get_double_param_or("cdfn", 0.7, param);
  const double cdfn2 = ug_get_double_param_or("cdfn2", 0.65, param);
  p.cdfr = ug_get_double_param_or("cdfr", 1.1, param);
  p.cdfrsrc = ug_get_double_param_or("cdfrsrc", 1.2, param);
  p.cdfs = ug_get_double_param_or("cdfs", 1, param);
  p.cdfssrc = ug_get_double_param_or("cdfssrc", 2, param);
  const double cdvtol = ug_get_double_param_or("cdvtol", 1, param),
               cdvtolr = ug_get_double_param_or("cdvtolr", 0.01, param);
  p.cinlpp = ug_get_double_param_or("cinlpp", 0.1, param);
  const double cmv1 = ug_get_double_param_or("cmv1", 0, param),
               cmv2 = ug_get_double_param_or("cmv2", 0, param);
  const double cmvm = ug_get_double_param_or("cmvm", 2, param);
  const double csmin = ug_get_double_param_or("csmin", 0.8, param),
               csmini = ug_get_double_param_or("csmini", 0.25, param);
  const double ctol = ug_get_double_param_or("ctol", 0.94, param),
               ctolm = ug_get_double_param_or("ctolm", 0.88, param);
  p.dfmax = ug_get_double_param_or("dfmax", -1, param);
  const double dvtol0 = ug_get_double_param_or("dvtol0", 1e-3, param);
  p.lsrpplim = ug_get_double_param_or("lsrpplim", 0.01, param);
  const double relem0 = ug_get_double_param_or("relem0", 0.1, param);

  const FgenTimer timed{cpu_timer != 0};
  if (timed.on)
    for (const char *name : FGEN_TIMERS)
      ug_cpu_timer("create", name);

  if (meval != 0 || mpp == 3)
    cdff = std::max(cdff, cdff2);
  if (mpp == 3)
    cdfn = std::min(cdfn, cdfn2);
  p.cdff = cdff, p.cdfn = cdfn;
  if (mdse == 0) {
    mdse = 1 - mfchkn;
    // A writer by name never reports; the run state goes back as the driver's does.
    (void)ug_set_int_param("mdse", mdse, param);
  }
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol_cdvtol = std::pow(eps, cdvtol), tol_ctol = std::pow(eps, ctol);
  const double tol_ctolm = std::pow(eps, ctolm), tol_csmin = std::pow(eps, csmin);
  const double tol_csmini = std::pow(eps, csmini);
  p.stol = tol_csmin;
  if (mmet != 0) {
    minlpp = 0;
    mrecm = std::min<INT_>(mrecm, 2);
    angmax = 0.0;
  }

  auto progress = [&](INT_ code) {
    if (mmsg == 1)
      molv3_message(code, gg->nelem, gg->nnode);
    else if (mmsg == 2)
      ug_message(ug_sprintf("Field Generation   : Nodes, Elements   =%10i%10i", gg->nnode, gg->nelem));
  };
  INT_ code = 40 + mpp;
  progress(code);

  if (int rc = molv3_malloc_work(mmsg, MOLV3_WORK_FIELD, gg, work, param))
    return rc;
  MOLV3_Work_Struct *w = *work;
  w->count_walks = timed.on;

  if (p.dfmax > 0.0) {
    ug_lim_max_double(1, gg->nnode, gg->df, p.dfmax);
    if (msource == 2 && gg->dfsrc)
      ug_lim_max_double(1, gg->nnodesrc, gg->dfsrc, p.dfmax);
  }
  // Metric space: the nodes' log-metrics, which averages and interpolations
  // of metrics work on; insertion keeps them for the new nodes.
  const bool metric = mmet != 0 && gg->met && w->nodemet;
  if (mmet != 0 && !metric) {
    // Metric space needs a metric at every node, which only a metric field
    // gives: a background grid or sources that carry metrics.
    (void)ug_error(
        fgen_no_metric,
        ug_sprintf("metric-space meshing (mmet=%i) needs node metrics and none were given", mmet).c_str());
    ug_error_message("*** give a metric field (a background grid or sources with metrics) or set mmet=0 ***");
    return fgen_no_metric;
  }
  if (metric) {
    DFTR3_Met *lm = reinterpret_cast<DFTR3_Met *>(w->nodemet);
    if (int rc =
            static_cast<int>(dftr3_logmet(gg->nnode, 0, reinterpret_cast<const DFTR3_Met *>(gg->met), &lm)))
      return rc;
  }

  INT_ field_nodes = msource == 2 || gg->nnode > gg->nnodeb ? 1 : 0;
  const bool bc990 = gg->nbface > 0 && ug_max_int(1, gg->nbface, gg->ibcibf) >= 990;
  INT_ lsr_limit = bc990 ? nlsrpp : 0;
  INT_ seed = bc990 && nseedpp != 0 ? 1 : 0;
  INT_ centroid_limit = minlpp != 0 ? ninlpp : 0;
  INT_ source = msource == 2 ? 1 : 0;
  progress(code);

  const INT_ J = gg->ielem_start;
  p.J = J;
  // Debug builds check every pass's work list against the grid before it.
#ifdef NDEBUG
  const bool check_work_list = false;
#else
  const bool check_work_list = true;
#endif
  p.check_barren = check_work_list;
  MOLV3_Elem_Keys keys;
  std::vector<INT_> changed;
  INT_ first = J, pass = 1, centroid_pass = 1, lsr_pass = 1, count = 0, nnode_start = 0;
  INT_ method = mpp;
  for (;;) {
    nnode_start = gg->nnode;
    if (centroid_pass <= centroid_limit)
      method = 4;
    else if (lsr_pass <= lsr_limit)
      method = 5;
    else if (source == 1)
      method = 6;
    else if (seed == 1)
      method = 7;
    else
      method = mpp;
    code = 40 + method;
    INT_ *flag = w->elflag;

    if (pass == 1 || method == 4) {
      first = std::max<INT_>(first, 1);
      for (INT_ e = 1; e <= gg->nelem; ++e)
        flag[e] = e < first ? 0 : 1;
    } else {
      timed("ru3_reorder0", [&]() {
        ru3_reorder0(&first, first, gg->nelem, gg->ieliel, gg->iniel, w->el[3], flag, relem0);
        return 0;
      });
    }

    int status = 0;
    if (method >= 2)
      status = timed("molv3_fmadd", [&]() {
        return molv3_fmadd(first, mmet, gg->nelem, gg->iniel, flag, gg->df, w->nodemet, gg->x, angmax, cdff);
      });
    p.k = pass;
    p.interior = field_nodes;
    p.logmet = metric ? w->nodemet : nullptr;
    count = 0;
    if (status == 0) {
      status = fgen_create(method, &first, p, &count, gg, w, timed);
    }
    if (status == 0 && (method == 1 || method == 4))
      for (INT_ i = 1; i <= count; ++i)
        w->cand[2][i] = 0;
    if (status == 0 && (method == 2 || method == 3) && pass >= 3) {
      const INT_ before = count;
      status = timed("molv3_fadd0", [&]() { return molv3_fadd0(&first, p, &count, gg, w); });
      for (INT_ i = before + 1; status == 0 && i <= count; ++i)
        w->cand[2][i] = 0;
    }
    if (status != 0)
      return status;
    flag = w->elflag;

    if (count >= 1) {
      if (int rc = fgen_filter(first, J, mfchkn, mmsg, mpp, mmet, method, count, nnpbchk, bdfmchk, cdfn,
                               angqmax, tol_csmini, gg, w, timed))
        return rc;

      if (check_work_list)
        molv3_elem_keys(gg->nelem, gg->iniel, &keys);
      // Insertion levels count the subdivisions of one pass.
      std::fill(w->el[0], w->el[0] + gg->nelem + 1, 0);
      INT_ nelem = gg->nelem, nnode = gg->nnode, rejected = 0;
      status = timed("molv3_nins", [&]() {
        return molv3_nins(J, code, mdf, 2, mmsg, 2, mmet, 0, cdvtolr, cmv1, cmv2, cmvm, tol_cdvtol, dvtol0,
                          tol_csmin, tol_csmini, 0, count, gg->nbface, &nelem,
                          method <= 3 ? ninsmax : ninsmaxgg, &nnode, &rejected, tol_ctol, gg, w);
      });
      gg->nelem = nelem;
      gg->nnode = nnode;
      if (status != 0)
        return status;
      // The elements insertion made are active.
      flag = w->elflag;
      for (INT_ e = 1; e <= gg->nelem; ++e)
        if (w->el[1][e] != 0)
          flag[e] = 1;

      if (int rc =
              fgen_reconnect(&first, J, code, mmsg, mrecm, mmet, mrec4, nnode_start, tol_ctol, tol_ctolm,
                             angqmsk, pass == 1, gg, w, check_work_list ? &keys : nullptr, &changed, timed))
        return rc;
    }

    // Close the pass.
    const bool grew = gg->nnode > nnode_start;
    if (method >= 5 && grew)
      field_nodes = 1;
    if ((method == 2 || method == 3) && field_nodes == 0 && mmet == 0 && (count == 0 || !grew)) {
      // Nothing advanced from the boundary: the next pass starts fronts
      // inside (interior start mode).
      field_nodes = 1;
      count = 1;
      nnode_start = gg->nnode - 1;
    }
    if (method == 4 && (count == 0 || !grew || centroid_pass == centroid_limit))
      centroid_limit = 0;
    if (method == 5 && (count == 0 || !grew || lsr_pass == lsr_limit))
      lsr_limit = 0;
    if (method == 6)
      source = 0;
    if (method == 7)
      seed = 0;
    if (method <= 3) {
      ++pass;
    } else {
      count = 1;
      nnode_start = gg->nnode - 1;
      centroid_pass += method == 4 ? 1 : 0;
      lsr_pass += method == 5 ? 1 : 0;
    }
    if (!(pass <= ngen && count >= 1 && gg->nnode > nnode_start))
      break;
  }

  progress(code);
  double dev_max = 0.0;
  if (int rc = timed("molv3_xreset", [&]() { return molv3_xreset(mmsg, &dev_max, gg, ctol); }))
    return rc;
  // A histogram file that cannot be opened is reported there; the grid
  // stands.
  if (mmet != 0 && mw_met_histo != 0 && (method == 2 || method == 3))
    if (int rc = molv3_met_histo(mmet, gg->nnode, gg->nelem, gg->iniel, gg->met, gg->x); rc > 0)
      return rc;
  if (timed.on) {
    ug_message(" ");
    ug_message("MOLV3 GG : CPU USAGE SUMMARY");
    ug_message(" ");
    for (const char *name : FGEN_TIMERS)
      ug_cpu_timer("output", name);
    if (w->fpt_walk_points > 0)
      ug_message(ug_sprintf(
          "molv3_fwalk          Points=%10lld Steps/Point=%10.2f", static_cast<long long>(w->fpt_walk_points),
          static_cast<double>(w->fpt_walk_steps) / static_cast<double>(w->fpt_walk_points)));
    if (w->fpt_examined > 0)
      ug_message(ug_sprintf("molv3_fadd2          Examined=%10lld", static_cast<long long>(w->fpt_examined)));
  }
  return 0;
}
