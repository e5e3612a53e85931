// The initial grid of a surface: the boundary nodes (with the source and
// length-scale-ratio nodes) inserted into an enclosing hull, the boundary
// faces recovered as element faces, and the outside removed (or kept behind
// the inside for a search grid).
//
// Work record arrays of this phase (type -1):
//   bf[0]      element of each boundary face (0 unrecovered)
//   bf[1..3]   face work (recovery check, object labels, marks)
//   bf3[0]     face neighbours;  bf3[1] node-to-face list
//   edge[0]    boundary-node adjacency list (nodehead[0] its start indices)
//   node[0]    insertion order;  node[1] node work
//   nodehead[1], list   node-to-element lists
//   el[0..3]   active flags and scratch of the local reconnection and flips
//   cand[0], candd[0], candd3, ncarried   the extra nodes (length-scale-ratio
//              nodes, then recovery nodes): node numbers, spacing, coordinates
//   emb        node numbers of the input source nodes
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
#include <cstdint>

namespace
{

// The scalars of one call.
struct InliState {
  INT_ code, mmsg;
  MOLV3_GG_Struct *gg;
  MOLV3_Work_Struct *w;
  UG_Param_Struct *param;
  INT_ mmetb = 0, mtrb = 0, mrecim = 2, mimadd = 1, mrecrbf = 1, mquadp = 0;
  INT_ nhull = 0, nsrc = 0;
  double vtol = 0, stol = 0, fetol = 0;
  double artrmin = 0, cartrm = 0, cbltrm = 0, trmmax = 0;
  INT_ *nunrec = nullptr;
  // The boundary-node adjacency (work edge[0], nodehead[0]) and
  // sorted_faces are those of the boundary faces as they are.
  bool boundary_changed = true;
  std::vector<std::array<INT_, 4>> sorted_faces{};

  INT_ *ibfel() const { return w->bf[0]; }
  INT_ nlsr() const { return w->ncarried; }

  // Recounts the unrecovered faces: the flips and reconnection carry the
  // marks of the faces recovered so far with their elements.
  int recount()
  {
    return ru3_ielibf(3, mmsg, gg->nbface, gg->nelem, gg->nnode, nunrec, gg->ibcibf, gg->ieliel, gg->inibf,
                      gg->iniel, w->bf[1], w->node[1], w->bf[0], nullptr);
  }

  // The boundary-node adjacency and the sorted boundary faces, made again
  // only when the boundary faces changed (face swaps), then the direct flips.
  int face_recovery()
  {
    if (boundary_changed) {
      INT_ length = 0, max_length = w->medge;
      if (int rc = ru3_ibnin(gg->nbface, gg->nnodeb, &length, &max_length, w->bf3[0], gg->inibf, &w->edge[0],
                             w->nodehead[0]))
        return rc;
      w->medge = std::max(w->medge, max_length);
      sorted_faces = molv3_sorted_faces(gg->nbface, gg->inibf);
      boundary_changed = false;
    }
    INT_ nelem = gg->nelem;
    if (int rc = molv3_recb(code, mmsg, gg->nbface, &nelem, gg->nnode, gg->nnodeb, w->edge[0], ibfel(), vtol,
                            w->nodehead[0], gg, w, &sorted_faces))
      return rc;
    gg->nelem = nelem;
    return recount();
  }

  // After a reconnection pass grew ieliel and iniel (and the four element
  // arrays it was given) to melem: the other element arrays follow.
  int follow(INT_ melem)
  {
    if (melem <= gg->melem)
      return 0;
    gg->melem = melem;
    // The reconnection grew el[0], el[2] and el[3] with the grid; every
    // other element array (el[1] among them) grows here.
    INT_ *held[3] = {w->el[0], w->el[2], w->el[3]};
    w->el[0] = w->el[2] = w->el[3] = nullptr;
    const int rc = molv3_realloc_work(mmsg, 0, 0, melem, 0, 0, 0, w);
    w->el[0] = held[0], w->el[2] = held[1], w->el[3] = held[2];
    return rc;
  }

  // Local reconnection of the active elements (four_four: the 4-4 form).
  int reconnect(INT_ criterion, bool four_four)
  {
    molv3_imaddi(mimadd, gg->nbface, gg->nelem, gg->nnode, ibfel(), gg->inibf, gg->iniel, w->el[0],
                 w->node[1]);
    INT_ start = 1, nelem = gg->nelem, melem = gg->melem;
    INT_ *mark_b = nullptr;
    const int rc =
        four_four
            ? rec3_vol4(&start, gg->ielem_start, code, mmsg, criterion, 0, 0, 0, gg->crealloc, vtol, &nelem,
                        &melem, gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel, &w->el[0], &mark_b,
                        &w->el[2], &w->el[3], gg->met, nullptr, gg->trv, nullptr, gg->x, molv3_message)
            : rec3_vol(&start, gg->ielem_start, code, mmsg, criterion, mmetb, mtrb, 0, gg->crealloc, vtol,
                       &nelem, &melem, gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel, &w->el[0], &mark_b,
                       &w->el[2], &w->el[3], gg->met, nullptr, gg->trv, nullptr, gg->x, molv3_message);
    ug_free(mark_b);
    gg->nelem = nelem;
    const int grown = follow(melem);
    if (rc)
      return rc;
    if (grown)
      return grown;
    return recount();
  }

  // Swaps of unrecovered boundary-face pairs at the dihedral limit angle.
  int face_swaps(double angle, double angrbfmxp)
  {
    INT_ max_length = w->mlist, length = 0;
    if (int rc = ru3_ielin(1, gg->nelem, &max_length, gg->nnode, &length, gg->iniel, nullptr, &w->list,
                           w->nodehead[1]))
      return rc;
    w->mlist = std::max(w->mlist, max_length);
    molv3_recbf(angle, angrbfmxp, code, 0, mmsg, mmetb, mtrb, gg->nbface, gg->nelem, gg->nnode, w->bf3[0],
                ibfel(), gg->inibf, w->list, gg->iniel, w->nodehead[1], gg->irfibf, gg->met, gg->trv, gg->x);
    boundary_changed = true;
    return recount();
  }

  int transformation_setup()
  {
    return dftr3_trb(&mmetb, &mtrb, 0, mmsg, gg->nnodeb, gg->nbface, w->bf3[0], gg->inibf, artrmin, cartrm,
                     cbltrm, trmmax, mquadp != 0 ? nullptr : gg->iqibf, nullptr, gg->met, gg->trv, nullptr,
                     gg->x);
  }

  int recovery_loop();
};

// The recovery schedule: rounds of angle sub-passes of flip and reconnection
// iterations, each round that leaves faces unrecovered taking the next
// one-shot step (pair transformation, normal transformation, recovery
// nodes).
int InliState::recovery_loop()
{
  const double angrbfdd = ug_get_double_param_or("angrbfdd", 150.0, param);
  const double angrbfdd2 = ug_get_double_param_or("angrbfdd2", 120.0, param);
  const double angrbfmxp = ug_get_double_param_or("angrbfmxp", 140.0, param);
  const double arrbfn = ug_get_double_param_or("arrbfn", 100.0, param);
  const double arrbfp = ug_get_double_param_or("arrbfp", 2.0, param);
  const double crbf = ug_get_double_param_or("crbf", 1.0, param);
  const double low = std::min(angrbfdd, angrbfdd2), step = (angrbfdd - low) / 2.0;
  int pair_switch = (mmetb != 0 || mtrb != 0) ? 1 : 0, normal_switch = pair_switch, node_switch = 1;
  const INT_ pass_bound = gg->nbface;
  INT_ iteration_bound = 5;
  // A round goes on to the next while the last one recovered something: a
  // face, and with more than a hundred left, one in a hundred of them. Where
  // flips and reconnection gain a handful of faces a round among thousands,
  // every round costs a sweep of the whole grid and the rounds would go on
  // for many minutes: the next step (transformations, recovery nodes, then
  // the sub-grid fill) is taken at once instead.
  const auto recovered_enough = [&](INT_ before) {
    const std::int64_t gained = std::int64_t{before} - *nunrec;
    return gained > 0 && 100 * gained >= before;
  };

  for (INT_ pass = 1; pass <= pass_bound && *nunrec > 0; ++pass) {
    const INT_ pass_ref = *nunrec;
    bool step_taken = false;
    int sub = 2;
    double angle = low;
    if (pass == 1) {
      angle = angrbfdd;
      if (mrecrbf != 0)
        for (INT_ f = 1; f <= gg->nbface; ++f)
          if (ibfel()[f] == 0 && gg->irfibf[f] != 7) {
            sub = 0;
            break;
          }
    }
    for (; sub <= 2 && *nunrec > 0; ++sub, angle -= step) {
      if (mmsg == 2)
        ug_message(ug_sprintf("Initial Volume Grid: angrbfdd          =%10g", angle));
      for (INT_ it = 1;; ++it) {
        if (mmsg == 2)
          ug_message(ug_sprintf("Initial Volume Grid: BFace Recovery It.=%10i", static_cast<int>(it)));
        const INT_ reference = *nunrec;
        if (int rc = face_recovery())
          return rc;
        if (*nunrec > 0)
          if (int rc = reconnect(mrecim, false))
            return rc;
        if (*nunrec > 0)
          if (int rc = face_recovery())
            return rc;
        if (mrecrbf == 1 && *nunrec > 0)
          if (int rc = face_swaps(angle, angrbfmxp))
            return rc;
        if (*nunrec > 0)
          if (int rc = reconnect(1, false))
            return rc;
        if (*nunrec > 0)
          if (int rc = face_recovery())
            return rc;
        if (*nunrec > 0)
          if (int rc = reconnect(mrecim, true))
            return rc;
        if (*nunrec > 0)
          if (int rc = face_recovery())
            return rc;
        if (!(it < iteration_bound && recovered_enough(reference) && *nunrec > 0))
          break;
      }
    }
    if (*nunrec == 0)
      break;
    if (pair_switch == 1 && arrbfp > 1.0) {
      if (int rc = molv3_trrbfp(arrbfp, mmsg, mmetb, mtrb, gg->nnodeb, gg->nbface, w->bf3[0], gg->inibf,
                                ibfel(), gg->df, gg->met, gg->trv, gg->x))
        return rc;
      pair_switch = 2;
      step_taken = true;
    } else if (normal_switch == 1 && arrbfn > 1.0) {
      if (int rc = molv3_trrbfn(arrbfn, mmsg, mmetb, mtrb, gg->nnodeb, gg->nbface, gg->inibf, ibfel(), gg->df,
                                gg->met, gg->trv, gg->x))
        return rc;
      normal_switch = 2;
      step_taken = true;
    } else if (node_switch == 1 && crbf > 0.0) {
      node_switch = 2;
      if (int rc = transformation_setup())
        return rc;
      INT_ nnew = 2 * *nunrec;
      if (int rc = molv3_realloc_gg(mmsg, 0, 0, gg->nnode + nnew, gg))
        return rc;
      if (int rc = molv3_realloc_work(mmsg, 0, nlsr() + nnew, 0, 0, gg->mnode, 0, w))
        return rc;
      INT_ nextra = nlsr(), nnode = gg->nnode;
      molv3_rbfgen(crbf, mmsg, mmetb, mtrb, &nextra, gg->nbface, gg->nelem, nhull, &nnode, &nnew, ibfel(),
                   w->cand[0], gg->inibf, gg->iniel, w->node[0], gg->df, w->candd[0], gg->met, gg->trv,
                   gg->x);
      w->ncarried = nextra;
      gg->nnode = nnode;
      if (nnew > 0) {
        if (int rc = molv3_rbfnins(stol, fetol, vtol, code, mmsg, mmetb, mtrb, mrecim, nunrec, gg, w))
          return rc;
        iteration_bound = gg->nbface;
        step_taken = true;
      }
    }
    if (!((step_taken || recovered_enough(pass_ref)) && *nunrec > 0))
      break;
  }
  return 0;
}

} // namespace

int molv3_inli(INT_ Message_Code, INT_ task, INT_ mmsg, INT_ *nunrec, INT_ *mext, INT_ *nhull,
               MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, UG_Param_Struct *param)
{
  InliState s{Message_Code, mmsg, gg, w, param};
  s.nunrec = nunrec;
  double r = 0.0;
  ug_round_off_error(&r);
  s.vtol = std::pow(r, ug_get_double_param_or("ctol", 0.94, param));
  const double ctoli = std::pow(r, ug_get_double_param_or("ctoli", 0.5, param));
  s.stol = std::pow(r, ug_get_double_param_or("csmin", 0.0, param));
  s.fetol = std::pow(r, ug_get_double_param_or("csmini", 0.0, param));

  INT_ mbackgen = ug_get_int_param_or("mbackgen", 0, param);
  const INT_ mbackgen_entry = mbackgen;
  const bool background_only = mbackgen == 1 || mbackgen == 3;
  INT_ mlsr = ug_get_int_param_or("mlsr", 0, param);
  const INT_ mmet = ug_get_int_param_or("mmet", 0, param);
  const INT_ msrchgen = ug_get_int_param_or("msrchgen", 0, param);
  s.mmetb = gg->met ? ug_get_int_param_or("mmetb", 0, param) : 0;
  s.mtrb = gg->trv ? ug_get_int_param_or("mtrb", 0, param) : 0;
  s.mimadd = ug_get_int_param_or("mimadd", 1, param);
  s.mrecrbf = ug_get_int_param_or("mrecrbf", 1, param);
  s.mrecim = ug_get_int_param_or("mrecim", 2, param);
  s.mquadp = ug_get_int_param_or("mquadp", 0, param);
  s.artrmin = ug_get_double_param_or("artrmin", 0.0, param);
  s.cartrm = ug_get_double_param_or("cartrm", 0.0, param);
  s.cbltrm = ug_get_double_param_or("cbltrm", 0.0, param);
  s.trmmax = ug_get_double_param_or("trmmax", 0.0, param);
  s.nsrc = ug_get_int_param_or("msource", 0, param) == 1 ? gg->nnodesrc : 0;
  const double cdf = ug_get_double_param_or("cdf", 1.0, param);
  const double mult = task == 1 ? cdf : ug_get_double_param_or("cdf2", 1.2, param);
  const double limit =
      ug_get_int_param_or("mdflim", 0, param) != 0 ? ug_get_double_param_or("cdff", 0.0, param) : 0.0;

  if (mmsg == 1)
    molv3_message(Message_Code, gg->nelem, gg->nnode);
  else if (mmsg == 2)
    ug_message(ug_sprintf("Initial Volume Grid: B-Nodes, B-Faces  =%10i%10i", static_cast<int>(gg->nnode),
                          static_cast<int>(gg->nbface)));

  // Boundary set-up.
  if (gg->nbface > 0) {
    ru3_irfibfm(0, gg->nbface, gg->ibcibf, gg->irfibf);
    INT_ max_length = 3 * gg->mbface, length = 0;
    if (int rc =
            ru3_ibfin(gg->nbface, &max_length, gg->nnode, &length, gg->inibf, &w->bf3[1], w->nodehead[0]))
      return rc;
    if (int rc = ru3_ibfibf(1, mmsg, 0, 1, gg->nbface, gg->ibcibf, w->bf3[1], gg->inibf, gg->irfibf, nullptr,
                            w->nodehead[0], w->bf[1], w->bf[2], w->bf3[0], gg->ierribf, gg->x))
      return rc;
    INT_ nobj = 0;
    ru3_iboibf(mmsg, gg->nbface, &nobj, w->bf3[0], w->bf[1], w->bf[2]);
    if (int rc = ru3_ibor(1, 1, mmsg, background_only ? 2 : 1, gg->nbface, nobj, gg->ibcibf, w->bf3[0],
                          w->bf[2], gg->ierribf, gg->inibf, gg->irfibf, gg->x))
      return rc;
    // The object step turns every inner piece out of itself, the wall of a
    // void in a body's solid too: such walls face into their void again.
    if (!background_only)
      if (int rc = ru3_ibor_nested(gg->nbface, nobj, gg->ibcibf, w->bf[2], w->bf3[0], gg->inibf, gg->irfibf,
                                   gg->x))
        return rc;
    ru3_df(gg->nbface, gg->nnodeb, 0, gg->ibcibf, gg->inibf, nullptr, w->node[1], gg->x, gg->df, mult, cdf,
           limit);
    if (int rc = s.transformation_setup())
      return rc;
  }

  // Source nodes.
  if (s.nsrc > 0) {
    if (int rc = molv3_realloc_gg(mmsg, 0, 0, gg->mnode + s.nsrc, gg))
      return rc;
    if (int rc = molv3_realloc_work(mmsg, 0, 0, 0, 0, gg->mnode, s.nsrc, w))
      return rc;
  }

  // Length-scale-ratio nodes.
  w->ncarried = 0;
  if (mlsr != 0 && mbackgen == 0 && gg->nbface > 0) {
    INT_ nnew = 0;
    const int rc = molv3_lsrgen(
        mmsg, gg->nbface, &nnew, ug_get_int_param_or("nlsrgen", 1, param), gg->nnodeb, gg->ibcibf, w->bf[1],
        w->node[1], ug_get_double_param_or("cdfr", 0.0, param), ug_get_double_param_or("lsrcdf", 0.0, param),
        ug_get_double_param_or("lsrlimit", 0.0, param), ug_get_double_param_or("lsrszmin", 0.0, param),
        w->bf3[0], gg->inibf, gg->x, gg->df, w);
    if (rc > 0)
      return rc;
    nnew = rc < 0 ? 0 : nnew;
    if (nnew > 0) {
      if (int g = molv3_realloc_gg(mmsg, 0, 0, gg->mnode + nnew, gg))
        return g;
      if (int g = molv3_realloc_work(mmsg, 0, nnew, 0, 0, gg->mnode, 0, w))
        return g;
      INT_ kept = nnew, positive = 0;
      if (int g =
              molv3_srcchk(mmsg, mmet, gg->nnodeb, ug_get_int_param_or("nnpbchk", 10, param), &kept,
                           &positive, gg->df, gg->x, ug_get_double_param_or("bdfmchk", 0.0, param),
                           ug_get_double_param_or("cdfn", 0.0, param), w->candd[0], w->candmet[0], w->candd3))
        return g;
      nnew = kept;
    }
    w->ncarried = nnew;
    if (nnew == 0)
      mlsr = 0;
  }

  // Insertion order and the hull.
  const INT_ nlsr = w->ncarried;
  if (gg->nbface > 0)
    molv3_bjnin(ug_get_int_param_or("nbngrp", 1, param), gg->nnodeb, gg->nnodeb + s.nsrc + nlsr, w->node[0]);
  INT_ nnode = gg->nnode, nelem = gg->nelem;
  molv3_binl(ug_get_double_param_or("cbidx", 1.5, param), s.mmetb, s.mtrb, nlsr,
             ug_get_int_param_or("nelhull", 5, param), &nnode, &nelem, &s.nhull, s.nsrc, gg->ieliel,
             w->cand[0], gg->iniel, w->emb, w->node[0], gg->df, gg->met, gg->trv, gg->x, w->candd3, gg->xsrc);
  gg->nnode = nnode;
  gg->nelem = nelem;
  *nhull = s.nhull;
  *nunrec = 0;
  if (gg->nbface <= 0)
    return 0;

  if (int rc = molv3_xbsave(gg))
    return rc;
  molv3_dfsrc(nlsr, w->cand[0], gg->df, w->candd[0]);
  molv3_dfsrc(s.nsrc, w->emb, gg->df, gg->dfsrc);
  if (mbackgen == 5 && gg->nnodesrc == 0) {
    mbackgen = 4;
    ug_set_int_param("mbackgen", 4, param);
  }

  // Boundary-node insertion.
  if (int rc = molv3_bnins(
          gg->nnodeb + s.nsrc + nlsr, nlsr, w->cand[0], s.nsrc, 0, w->emb, mbackgen, mmsg, s.mmetb, s.mtrb,
          s.mrecim, ug_get_int_param_or("ninsmax", 0, param), s.nhull,
          ug_get_double_param_or("cbmv1", 0.0, param), ug_get_double_param_or("cbmv2", 0.0, param),
          ug_get_double_param_or("cbmvm", 0.0, param), ug_get_double_param_or("cdvtol", 0.0, param),
          ug_get_double_param_or("cdvtolr", 0.0, param), ug_get_double_param_or("dvtol0", 0.0, param),
          ug_get_double_param_or("csmin", 0.0, param), ug_get_double_param_or("csmini", 0.0, param), 0, gg, w,
          param))
    return rc;

  // Background grid.
  if (mbackgen != 0 && mbackgen != 5) {
    if (int rc = molv3_backgen(mmsg, s.nhull, gg, w, param))
      return rc;
    if (mbackgen == 1 || mbackgen == 3)
      return 0;
    mbackgen = 0;
    ug_set_int_param("mbackgen", 0, param);
  }

  // Boundary nodes insertion moved aside go back where the grid allows
  // before recovery, so that its flips are tested at their true places.
  double dev_max = 0.0;
  if (int rc = molv3_xreset(0, &dev_max, gg, ug_get_double_param_or("ctol", 0.94, param)))
    return rc;

  // Boundary recovery.
  if (int rc = s.recount())
    return rc;
  if (*nunrec > 0)
    if (int rc = s.recovery_loop())
      return rc;

  // Outside elements.
  *mext = 0;
  if ((mbackgen_entry == 4 || msrchgen != 0) && *nunrec == 0) {
    molv3_set_ext_dom(Message_Code, mmsg, 1, w->ncarried, gg->nbface, gg->nelem, mext, gg->nnode, gg->nnodeb,
                      s.nsrc, gg->ieliel, gg->inibf, gg->iniel, w->bf[0], w->bf[1], w->node[1], w->el[0],
                      w->el[1]);
  } else {
    INT_ ne = gg->nelem, nn = gg->nnode;
    const int rc = molv3_dxel(s.vtol, ctoli, Message_Code, mmsg, w->ncarried, gg->nbface, *nunrec, &ne, &nn,
                              gg->nnodeb, s.nsrc, w->bf[0], gg->ieliel, gg->ierribf, gg->inibf, w->cand[0],
                              gg->iniel, w->emb, gg->x);
    gg->nelem = ne;
    gg->nnode = nn;
    if (rc)
      return rc;
  }
  if (ug_get_int_param_or("mbackgen", 0, param) != 0)
    ug_set_int_param("mbackgen", 0, param);
  return 0;
}

int molv3_rbfnins(double stol, double fetol, double vtol, INT_ Message_Code, INT_ mmsg, INT_ mmetb, INT_ mtrb,
                  INT_ mrecim, INT_ *nunrec, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
{
  InliState s{Message_Code, mmsg, gg, w, nullptr};
  s.mmetb = mmetb, s.mtrb = mtrb, s.mrecim = mrecim, s.mimadd = 0;
  s.vtol = vtol, s.stol = stol, s.fetol = fetol;
  s.nunrec = nunrec;
  INT_ *order = w->node[0];
  const INT_ listed = gg->nnode;
  INT_ candidates = 0;
  for (INT_ p = gg->nnodeb + 1; p <= listed; ++p)
    candidates += order[p] > 0;

  INT_ left = candidates;
  for (INT_ l = 1;; ++l) {
    if (mmsg == 2)
      ug_message("B-Node Insertion");
    INT_ nelem = gg->nelem, nnode = gg->nnode, previous = left;
    std::copy(gg->df, gg->df + gg->nnode + 1, w->noded[0]);
    std::swap(gg->df, w->noded[0]);
    const int rc =
        molv3_nins(gg->ielem_start, Message_Code, 1, 2, mmsg, 1, mmetb, mtrb, 0.0, 0.0, 0.0, 0.0, vtol, vtol,
                   stol, fetol, 0, listed, gg->nbface, &nelem, 0, &nnode, &left, vtol, gg, w);
    std::swap(gg->df, w->noded[0]);
    gg->nelem = nelem;
    if (rc)
      return rc;
    if (int r = s.reconnect(mrecim, false))
      return r;
    if (int r = s.reconnect(mrecim, true))
      return r;
    if (*nunrec > 0)
      if (int r = s.face_recovery())
        return r;
    if (l >= gg->nnode || *nunrec == 0 || left == 0 || (l >= 2 && left >= previous))
      break;
  }

  if (left > 0) {
    // The nodes left out are dropped: the others (hull nodes too) move down.
    INT_ *map = w->node[1];
    for (INT_ p = 1; p <= std::min(gg->nnodeb, listed); ++p)
      if (order[p] > 0)
        return ug_error(108, "unable to insert all boundary recovery nodes in the initial triangulation");
    INT_ next = 0;
    for (INT_ n = 1; n <= gg->nnode; ++n) {
      const bool dropped = n > gg->nnodeb && n <= listed && order[n] > 0;
      map[n] = dropped ? 0 : ++next;
      if (dropped || next == n)
        continue;
      std::copy(gg->x + 3 * n, gg->x + 3 * n + 3, gg->x + 3 * next);
      gg->df[next] = gg->df[n];
      if (gg->met)
        std::copy(gg->met + 6 * n, gg->met + 6 * n + 6, gg->met + 6 * next);
      if (gg->trv)
        std::copy(gg->trv + 4 * n, gg->trv + 4 * n + 4, gg->trv + 4 * next);
    }
    for (INT_ j = 1; j <= w->ncarried; ++j)
      if (w->cand[0][j] > 0)
        w->cand[0][j] = map[w->cand[0][j]];
    for (INT_ k = 4; k < 4 * (gg->nelem + 1); ++k)
      gg->iniel[k] = map[gg->iniel[k]];
    for (INT_ p = 1; p <= listed; ++p)
      order[p] = 0;
    gg->nnode = next;
  }
  if (mmsg == 2)
    ug_message(
        ug_sprintf("Boundary Recovery  : Accepted Points   =%10i", static_cast<int>(candidates - left)));
  return 0;
}
