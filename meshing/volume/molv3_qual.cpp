// The quality-improvement phase ("MOLV3 QI"): small-edge removal, then
// passes of local reconnection and node smoothing, with sliver deletion as
// the last resort, a best-grid checkpoint while field-sliver deletion has
// added nodes, the closing step for the flat elements left
// (molv3_qual_close.cpp), and a last connectivity and volume check.
#include "molv3_internal.h"

#include "dftr3_met.h"
#include "molv3_qual_internal.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_quality.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace molv3_qual_detail;

namespace
{

constexpr INT_ qual_code = 5;

const char *const qual_timers[] = {"molv3_fmadd", "molv3_qcheck", "molv3_qdbs",  "molv3_qdfs", "molv3_qdse",
                                   "molv3_smth",  "molv3_vsmth",  "rec3_vol",    "rec3_vol4",  "ru3_chk",
                                   "ru3_chkq",    "ru3_msd_elem", "ru3_reorder0"};

void qual_counts(INT_ mmsg, const MOLV3_GG_Struct &g)
{
  if (mmsg == 1)
    molv3_message(qual_code, g.nelem, g.nnode);
  else if (mmsg == 2)
    ug_message(ug_sprintf("Quality            : Nodes, Elements   =%10i%10i", static_cast<int>(g.nnode),
                          static_cast<int>(g.nelem)));
}

// True when an element from first to nelem has a dihedral angle below
// 180 - A degrees: a flat element whose large angles may all stay below A.
bool qual_small_angle(INT_ first, INT_ nelem, const INT_ *iniel, const double *x, double A)
{
  const double lim = -qd_angle_term(A);
  for (INT_ e = std::max<INT_>(first, 1); e <= nelem; ++e) {
    double q[6];
    qd_dh_terms(iniel + 4 * e, x, q);
    if (*std::min_element(q, q + 6) < lim)
      return true;
  }
  return false;
}

// The number of elements from first to nelem whose four nodes are boundary
// nodes and that have a dihedral angle below 180 - A or above A degrees.
INT_ qual_surface_slivers(INT_ first, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *x, double A)
{
  const double lim = qd_angle_term(A);
  INT_ n = 0;
  for (INT_ e = std::max<INT_>(first, 1); e <= nelem; ++e) {
    const INT_ *m = iniel + 4 * e;
    if (std::max({m[0], m[1], m[2], m[3]}) > nnodeb)
      continue;
    double q[6];
    qd_dh_terms(m, x, q);
    n += *std::min_element(q, q + 6) < -lim || qd_max_term(q) > lim;
  }
  return n;
}

} // namespace

void molv3_qcheck(INT_ First, INT_ Message_Flag, INT_ mmet, INT_ nbface, INT_ nelem, INT_ nnode,
                  INT_ *nelem_dst, INT_ *nnode_dst, const INT_ *ieliel, const INT_ *inibf, const INT_ *iniel,
                  const INT_ *irfibf, INT_ *ieliel_dst, INT_ *inibf_dst, INT_ *iniel_dst, INT_ *irfibf_dst,
                  double *Angle, double *Angle_Best, const double *df, const double *met, const double *x,
                  double *df_dst, double *met_dst, double *x_dst)
{
  *Angle = qd_max_angle(First, nelem, iniel, x);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Checking Quality   : Max Dihedral Angle=%10g", *Angle));
  if (*Angle_Best != 0.0 && !(*Angle < *Angle_Best))
    return;
  *Angle_Best = *Angle;
  *nelem_dst = nelem;
  *nnode_dst = nnode;
  std::copy(inibf + 3, inibf + 3 * (nbface + 1), inibf_dst + 3);
  std::copy(irfibf + 1, irfibf + nbface + 1, irfibf_dst + 1);
  std::copy(ieliel + 4, ieliel + 4 * (nelem + 1), ieliel_dst + 4);
  std::copy(iniel + 4, iniel + 4 * (nelem + 1), iniel_dst + 4);
  std::copy(df + 1, df + nnode + 1, df_dst + 1);
  std::copy(x + 3, x + 3 * (nnode + 1), x_dst + 3);
  if (mmet && met && met_dst)
    std::copy(met + 6, met + 6 * (nnode + 1), met_dst + 6);
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Saving             : Nodes, Elements   =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(nelem)));
}

namespace molv3_qual_detail
{

int QualRun::follow(INT_ melem)
{
  if (melem <= gg->melem)
    return 0;
  if (const int st = molv3_realloc_gg(mmsg, 0, melem, 0, gg); st != 0)
    return st;
  return molv3_realloc_work(mmsg, 0, 0, gg->melem, 0, 0, 0, w);
}

int QualRun::reconnect(INT_ method, INT_ from_node)
{
  INT_ *mark = w->el[0];
  for (INT_ e = 1; e <= gg->nelem; ++e) {
    const INT_ *n = gg->iniel + 4 * e;
    mark[e] =
        e < gg->ielem_start || (from_node > 0 && std::max({n[0], n[1], n[2], n[3]}) < from_node) ? 0 : 1;
  }
  if (from_node > 0) {
    // And those that share a node with them.
    std::vector<char> near(static_cast<std::size_t>(gg->nnode) + 1, 0);
    for (INT_ e = gg->ielem_start; e <= gg->nelem; ++e)
      if (mark[e] != 0)
        for (int k = 0; k < 4; ++k)
          near[static_cast<std::size_t>(gg->iniel[4 * e + k])] = 1;
    for (INT_ e = gg->ielem_start; e <= gg->nelem; ++e)
      for (int k = 0; k < 4; ++k)
        if (near[static_cast<std::size_t>(gg->iniel[4 * e + k])])
          mark[e] = 1;
  }
  timed("molv3_fmadd", [&] {
    qd_mark_poor(gg->ielem_start, gg->nelem, gg->iniel, mark, gg->x, angqual);
    return 0;
  });
  for (int four = 0; four < 2; ++four) {
    INT_ start = gg->ielem_start, nelem = gg->nelem, melem = gg->melem;
    const int st = timed(four ? "rec3_vol4" : "rec3_vol", [&] {
      auto fn = four ? rec3_vol4 : rec3_vol;
      return fn(&start, gg->ielem_start, qual_code, mmsg, four ? mrecqm : method, mmet, 0, 0, gg->crealloc,
                tol, &nelem, &melem, gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel, &w->el[0], nullptr,
                &w->el[1], &w->el[2], gg->met, nullptr, nullptr, nullptr, gg->x, molv3_message);
    });
    gg->nelem = nelem;
    if (st != 0)
      return st;
    if (const int g = follow(melem); g != 0)
      return g;
  }
  return 0;
}

// Flat elements that only their smallest angle shows are taken too.
int QualRun::delete_field_slivers(INT_ mode)
{
  INT_ nelem = gg->nelem, nnode = gg->nnode;
  if (mode == 0 && mdfs != 0 && timed("ru3_chkq", [&] {
        return qual_small_angle(gg->ielem_start, gg->nelem, gg->iniel, gg->x, angdfs);
      }))
    mode = 1;
  const int st = timed("molv3_qdfs", [&] {
    return molv3_qdfs(angdfs, tol, gg->ielem_start, qual_code, mdfs, mode, mmsg, mmet, &nelem, &nnode, gg, w);
  });
  gg->nelem = nelem;
  gg->nnode = nnode;
  return st;
}

bool QualRun::flat_left() const
{
  return timed("ru3_chkq",
               [&] { return qual_small_angle(gg->ielem_start, gg->nelem, gg->iniel, gg->x, angdfs); });
}

void QualRun::relocate_flat() const
{
  if (mmet == 0 && msmth != 0 && nsmth != 0)
    timed("molv3_smth", [&] {
      return molv3_qflat(gg->ielem_start, gg->nnodeb, gg->nelem, gg->nnode, gg->iniel, gg->x, tol, angdfs,
                         qual_flat_sweeps);
    });
}

} // namespace molv3_qual_detail

int molv3_qual(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work, UG_Param_Struct *param)
{
  const INT_ nqual = ug_get_int_param_or("nqual", 2, param);
  if (nqual == 0)
    return 0;
  const INT_ nqualf = ug_get_int_param_or("nqualf", 1, param), mdbs = ug_get_int_param_or("mdbs", 1, param);
  const INT_ mdfs = ug_get_int_param_or("mdfs", 1, param), nsmth = ug_get_int_param_or("nsmth", 3, param);
  const INT_ nlayer_sd = ug_get_int_param_or("nlayer_sd", 2, param),
             mmet = ug_get_int_param_or("mmet", 0, param);
  const INT_ meval = ug_get_int_param_or("meval", 0, param), mpp = ug_get_int_param_or("mpp", 1, param);
  const INT_ mlsr = ug_get_int_param_or("mlsr", 0, param), mchkvol = ug_get_int_param_or("mchkvol", 1, param);
  const bool timers = ug_get_int_param_or("cpu_timer", 0, param) != 0;
  INT_ mrecqm = ug_get_int_param_or("mrecqm", 2, param), mrecqmf = ug_get_int_param_or("mrecqmf", 3, param);
  INT_ mdse = ug_get_int_param_or("mdse", 0, param), msmth = ug_get_int_param_or("msmth", 1, param);
  const double angqmax = ug_get_double_param_or("angqmax", 160, param),
               angqual = ug_get_double_param_or("angqual", 120, param);
  const double cdfn_se = ug_get_double_param_or("cdfn_se", 0.5, param),
               cdfn = ug_get_double_param_or("cdfn", 0.7, param);
  const double cdff2 = ug_get_double_param_or("cdff2", 2, param),
               angdbs = ug_get_double_param_or("angdbs", 160, param);
  const double angrbfdd = ug_get_double_param_or("angrbfdd", 150, param),
               angrbfmxp = ug_get_double_param_or("angrbfmxp", 140, param);
  const double angdfs = ug_get_double_param_or("angdfs", 165, param),
               vsmthb = ug_get_double_param_or("vsmthb", 0.5, param);
  const double ctol = ug_get_double_param_or("ctol", 0.94, param);
  double cdff = ug_get_double_param_or("cdff", 1.5, param),
         csmth = ug_get_double_param_or("csmth", 0.5, param);

  if (timers)
    for (const char *t : qual_timers)
      ug_cpu_timer("create", t);
  if (meval != 0 || mpp == 3)
    cdff = std::max(cdff, cdff2);
  if (mmet != 0) {
    mrecqm = std::min<INT_>(mrecqm, 2);
    mrecqmf = std::min<INT_>(mrecqmf, 2);
  }
  if (mlsr != 0)
    mdse = 0;
  if (mpp == 3)
    msmth = 0;
  else if (mmet != 0 && msmth != 0)
    msmth = 2;

  double eps = 0;
  ug_round_off_error(&eps);
  const double tol = std::pow(eps, ctol);

  if (const int st = molv3_malloc_work(mmsg, MOLV3_WORK_QUALITY, gg, work, param); st != 0)
    return st;
  MOLV3_Work_Struct *w = *work;
  QualRun run;
  run.gg = gg, run.w = w, run.mmsg = mmsg, run.mmet = mmet, run.mdfs = mdfs, run.mrecqm = mrecqm;
  run.msmth = msmth, run.nsmth = nsmth, run.tol = tol, run.angqual = angqual, run.angdfs = angdfs;
  run.timers = timers;
  auto timed = [&run](const char *name, auto &&call) { return run.timed(name, call); };
  const INT_ first0 = gg->ielem_start;
  qual_counts(mmsg, *gg);

  auto logmet_all = [&]() -> int {
    if (mmet == 0 || !gg->met)
      return 0;
    DFTR3_Met *lm = reinterpret_cast<DFTR3_Met *>(w->nodemet);
    const INT_ st = dftr3_logmet(gg->nnode, gg->mnode, reinterpret_cast<const DFTR3_Met *>(gg->met), &lm);
    w->nodemet = reinterpret_cast<double *>(lm);
    return static_cast<int>(st);
  };
  if (const int st = logmet_all(); st != 0)
    return st;

  bool subdomain = false;
  for (INT_ f = 1; f <= gg->nbface; ++f)
    subdomain = subdomain || gg->ibcibf[f] >= 990;

  // With interface faces only the elements near them are open to change,
  // from the first operation on (also small-edge removal and the first
  // reconnection). Each later application starts from the current start
  // index, so that an element once frozen stays exactly as it came (from
  // the phase's own start index, the layers of a changed grid could reach
  // and re-open elements far from the interface).
  bool frozen_once = false;
  auto subdomain_rule = [&]() -> int {
    if (!subdomain)
      return 0;
    const INT_ base = frozen_once ? gg->ielem_start : first0;
    frozen_once = true;
    gg->ielem_start = base;
    INT_ list_size = 0, *list = nullptr, *index = nullptr;
    const int st = timed("ru3_msd_elem", [&] {
      return ru3_msd_elem(base, 990, gg->nbface, gg->nelem, nlayer_sd, gg->nnode, &list_size, gg->inibf,
                          gg->iniel, gg->ibcibf, &list, &index, &w->el[0]);
    });
    ug_free(list);
    ug_free(index);
    if (st != 0)
      return st;
    INT_ first = base;
    timed("ru3_reorder0", [&] {
      ru3_reorder0(&first, base, gg->nelem, gg->ieliel, gg->iniel, w->el[1], w->el[0], 0.0);
      return 0;
    });
    gg->ielem_start = first;
    return 0;
  };

  if (const int st = subdomain_rule(); st != 0)
    return st;

  {
    INT_ nelem = gg->nelem, nnode = gg->nnode, length = 0;
    const int st = timed("molv3_qdse", [&] {
      return molv3_qdse(gg->ielem_start, qual_code, mdse, mmsg, mmet, &nelem, &length, &w->mlist, &nnode,
                        cdff, cdfn, cdfn_se, tol, gg->nnodeb, gg->ielem_srch, gg->ieliel, &w->list, gg->iniel,
                        w->el[1], w->node[0], w->nodehead[0], gg->df, w->nodemet, gg->met, gg->x, gg->df2,
                        gg->trv, gg->trv2);
    });
    gg->nelem = nelem;
    gg->nnode = nnode;
    if (st != 0)
      return st;
  }

  // The metric of the best grid (only with a metric), grown with the nodes.
  ug_unique_ptr<double> best_met;
  INT_ best_met_rows = 0, best_nelem = 0, best_nnode = 0;
  double angle = 0, angle_best = 0;
  auto checkpoint = [&](bool restore) -> int {
    if (!restore && mmet != 0 && gg->met && best_met_rows < gg->nnode) {
      INT_ err = 0;
      if (!ug_realloc_owned(&err, best_met, ug_entries(gg->mnode + 1, 6)) || err != 0)
        return ug_error(100164, "unable to allocate required memory");
      best_met_rows = gg->mnode;
    }
    return timed("molv3_qcheck", [&] {
      if (!restore) {
        molv3_qcheck(gg->ielem_start, mmsg, mmet, gg->nbface, gg->nelem, gg->nnode, &best_nelem, &best_nnode,
                     gg->ieliel, gg->inibf, gg->iniel, gg->irfibf, w->el4[0], w->bf3[0], w->el4[1], w->bf[0],
                     &angle, &angle_best, gg->df, gg->met, gg->x, w->noded[0], best_met.get(), w->noded3[0]);
      } else {
        INT_ ne = gg->nelem, nn = gg->nnode;
        molv3_qcheck(gg->ielem_start, mmsg, mmet, gg->nbface, best_nelem, best_nnode, &ne, &nn, w->el4[0],
                     w->bf3[0], w->el4[1], w->bf[0], gg->ieliel, gg->inibf, gg->iniel, gg->irfibf,
                     &angle_best, &angle, w->noded[0], best_met.get(), w->noded3[0], gg->df, gg->met, gg->x);
        gg->nelem = ne;
        gg->nnode = nn;
      }
      return 0;
    });
  };

  // Boundary- and field-sliver deletion; a deletion that added nodes starts
  // save mode with a checkpoint of the grid it left.
  auto delete_slivers = [&](bool &save) -> int {
    INT_ nelem = gg->nelem;
    int st = timed("molv3_qdbs", [&] {
      return molv3_qdbs(gg->ielem_start, qual_code, mdbs, mmsg, mmet, &nelem, gg->nnode, gg->ieliel, angdbs,
                        angrbfdd, angrbfmxp, gg->inibf, gg->iniel, gg->irfibf, w->el[1], w->nodemet, gg->met,
                        gg->x);
    });
    gg->nelem = nelem;
    if (st != 0)
      return st;
    const INT_ nnode0 = gg->nnode;
    if (st = run.delete_field_slivers(0); st != 0)
      return st;
    if (gg->nnode > nnode0) {
      angle_best = 0;
      if (const int c = checkpoint(false); c != 0)
        return c;
      save = true;
    }
    return 0;
  };

  INT_ smooth_result = 0, chk = -1;
  for (INT_ r = 0;;) {
    INT_ p = 1;
    for (;;) {
      chk = -1;
      bool save = false;
      for (INT_ i = 0;;) {
        if ((p == 1 && r == 0 && i == 0) || save)
          if (const int st = run.reconnect(mrecqm); st != 0)
            return st;
        if (const int st = subdomain_rule(); st != 0)
          return st;
        if (save)
          if (const int c = checkpoint(false); c != 0)
            return c;
        if (gg->ielem_start <= gg->nelem && run.msmth != 0 && nsmth != 0) {
          timed("molv3_vsmth", [&] {
            molv3_vsmth(gg->ielem_start, gg->nnodeb + 1, qual_code, mmsg, gg->nelem, gg->nnode, nsmth, csmth,
                        vsmthb, gg->iniel, w->noded[1]);
            return 0;
          });
          if (smooth_result >= 2)
            csmth *= 0.5;
          const int st = timed("molv3_smth", [&] {
            return molv3_smth(gg->ielem_start, gg->nnodeb + 1, qual_code, mmsg, &run.msmth, mmet, gg->nelem,
                              gg->nnode, csmth, tol, nsmth, &smooth_result, gg->iniel, w->noded[1], gg->met,
                              gg->x, w->noded[2], w->noded3[1], w->noded3[2]);
          });
          if (st != 0)
            return st;
          if (save)
            if (const int c = checkpoint(false); c != 0)
              return c;
        }
        if (const int st = run.reconnect(p < nqual ? mrecqm : mrecqmf); st != 0)
          return st;
        if (const int st = subdomain_rule(); st != 0)
          return st;
        if (save) {
          if (const int c = checkpoint(false); c != 0)
            return c;
        } else {
          chk = timed("ru3_chkq", [&] {
            return ru3_chkq(gg->ielem_start, 0, mmsg, gg->nelem, gg->iniel, nullptr, gg->x, angqmax);
          });
          // The largest angles alone miss a flat element whose large angles
          // stay below the bound: one with an angle below the complement of
          // the field-sliver angle first has its nodes moved, and when one
          // is left, goes to the sliver deletion made for it at once, as in
          // the last pass (further passes would only reshape the rest of the
          // grid).
          if (chk == 0 && mdfs != 0 && gg->ielem_start <= gg->nelem && run.flat_left()) {
            run.relocate_flat();
            if (run.flat_left()) {
              chk = -1;
              p = nqual;
              r = nqualf;
            }
          }
        }
        if (chk == -1 && p == nqual && r == nqualf && !save && gg->ielem_start <= gg->nelem) {
          if (const int st = delete_slivers(save); st != 0)
            return st;
        } else if (save) {
          if (angle_best < angle) {
            (void)checkpoint(true); // a restore allocates nothing
            if (mmet != 0 && w->nodemet)
              if (const int st = logmet_all(); st != 0)
                return st;
          }
          save = false;
        }
        ++i;
        if (!(i < nqualf || save))
          break;
      }
      ++p;
      if (!(p <= nqual && chk == -1))
        break;
    }
    ++r;
    if (!(r <= nqualf && chk == -1))
      break;
  }

  // Flat elements the passes left: the closing step.
  if (const int st = molv3_qual_close(run); st != 0)
    return st;
  // Slivers whose four nodes all lie on the frozen boundary cannot go
  // without changing it: they are counted and reported.
  if (mmsg == 2)
    if (const INT_ n = qual_surface_slivers(gg->ielem_start, gg->nelem, gg->nnodeb, gg->iniel, gg->x, angdfs);
        n > 0)
      ug_message(ug_sprintf("Surface-Slivers    : Elements          =%10i", static_cast<int>(n)));
  qual_counts(mmsg, *gg);
  // An element not positive beyond rounding is named first (the volume test
  // below says only that there is one, and at message flag 2).
  if (mchkvol != 2)
    if (const int st = molv3_chk_positive(gg->nbface, gg->inibf, gg->nelem, gg->iniel, gg->x); st != 0)
      return st;
  const int check = timed("ru3_chk", [&] {
    return ru3_chk(1, 1, mchkvol == 2 ? 3 : mmsg, gg->nelem, gg->nnode, gg->ieliel, tol, gg->iniel, gg->x);
  });
  if (check > 0 && mchkvol != 2)
    return check;
  if (check < 0 && mmsg == 1)
    molv3_message(qual_code, check, gg->nnode);
  if (timers) {
    ug_message("");
    ug_message("MOLV3 QI : CPU USAGE SUMMARY");
    ug_message("");
    for (const char *t : qual_timers)
      ug_cpu_timer("output", t);
  }
  return 0;
}
