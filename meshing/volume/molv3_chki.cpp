// The input-surface check of the volume mesher and its companions:
// reconnection flags from the surface-ID lists, spacing at boundary-layer
// faces, the boundary metric of boundary-layer runs, the store of the arrays
// a run keeps for its caller, and the copy of the boundary surface kept while
// pyramids are in the grid.
#include "dftr3.h"
#include "dftr3_ext.h"
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "molv3_src.h"
#include "rec3.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>

namespace
{

// The arrays kept after a run (element neighbours, node spacing, node
// metric), process-wide: set by the pipeline at the end of a successful run,
// freed by the next failed one or by the caller that took them.
struct Molv3SavedArrays {
  INT_ *ieliel = nullptr;
  double *df = nullptr;
  double *met = nullptr;
};
Molv3SavedArrays g_molv3_saved;

} // namespace

INT_ molv3_reset_irfibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param)
{
  INT_ n = 0, *ids = nullptr;
  const INT_ found = ug_get_int_param_vector("Rec_IDs", &n, &ids, param);
  if (found != 1 || n <= 0 || !ids)
    return found;
  for (INT_ j = 1; j <= nbface; ++j)
    irfibf[j] = std::find(ids, ids + n, idibf[j]) != ids + n ? 0 : 7;
  return found;
}

INT_ molv3_reset_ibcibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param)
{
  INT_ n = 0, m = 0, *ids = nullptr, *flags = nullptr;
  const INT_ found = ug_get_int_param_vector("BC_IDs", &n, &ids, param);
  if (found != 1 || n <= 0 || !ids)
    return found;
  const INT_ found_flags = ug_get_int_param_vector("Rec_Flag", &m, &flags, param);
  if (found_flags != 1 || m != n || !flags)
    return found_flags;
  for (INT_ k = 0; k < n; ++k)
    for (INT_ j = 1; j <= nbface; ++j)
      if (idibf[j] == ids[k])
        irfibf[j] = flags[k];
  return found;
}

void molv3_set_dfb(INT_ mbl, INT_ mdfb, INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *inibf,
                   double *df, const double *del)
{
  if (mbl == 0 || mdfb == 0)
    return;
  // A negative spacing marks a node of a layer-generating face.
  for (INT_ j = 1; j <= nbface; ++j)
    if (ru3_gbc_is_bl_gen(ibcibf[j]))
      for (INT_ k = 0; k < 3; ++k) {
        double &d = df[inibf[3 * j + k]];
        d = -std::abs(d);
      }
  for (INT_ i = 1; i <= nnode; ++i)
    if (df[i] < 0.0) {
      df[i] = -df[i];
      if (del && del[i] > 0.0)
        df[i] = std::min(df[i], del[i]);
    }
}

void molv3_save_ieliel_set(INT_ save_ieliel, INT_ save_df, INT_ save_met, INT_ *ieliel, double *df,
                           double *met)
{
  // A newer array replaces (and frees) the one kept before.
  if (save_ieliel != 0 && ieliel != g_molv3_saved.ieliel) {
    ug_free(g_molv3_saved.ieliel);
    g_molv3_saved.ieliel = ieliel;
  }
  if (save_df != 0 && df != g_molv3_saved.df) {
    ug_free(g_molv3_saved.df);
    g_molv3_saved.df = df;
  }
  if (save_met != 0 && met != g_molv3_saved.met) {
    ug_free(g_molv3_saved.met);
    g_molv3_saved.met = met;
  }
}

void molv3_save_ieliel_get(INT_ **ieliel, double **df, double **met)
{
  *ieliel = g_molv3_saved.ieliel;
  *df = g_molv3_saved.df;
  *met = g_molv3_saved.met;
}

void molv3_save_ieliel_inl()
{
  g_molv3_saved = Molv3SavedArrays{};
}

void molv3_save_ieliel_free()
{
  ug_free(g_molv3_saved.ieliel);
  ug_free(g_molv3_saved.df);
  ug_free(g_molv3_saved.met);
  g_molv3_saved = Molv3SavedArrays{};
}

int molv3_save_bsurf(INT_ nbface, INT_ nnode, INT_ nquad, const INT_ *inibf, const INT_ *iniq,
                     INT_ **inibf_copy, INT_ **iniq_copy, const double *x, double **x_copy)
{
  INT_ error = 0;
  INT_ *t = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nbface} + 1, 3));
  INT_ *q = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{nquad} + 1, 4));
  double *c = ug_alloc_array<double>(&error, ug_entries(std::int64_t{nnode} + 1, 3));
  if (error != 0) {
    ug_free(t);
    ug_free(q);
    ug_free(c);
    return ug_error(100120, "unable to allocate required memory");
  }
  if (nbface > 0)
    std::copy(inibf + 3, inibf + 3 * (nbface + 1), t + 3);
  if (nquad > 0)
    std::copy(iniq + 4, iniq + 4 * (nquad + 1), q + 4);
  if (nnode > 0)
    std::copy(x + 3, x + 3 * (nnode + 1), c + 3);
  *inibf_copy = t;
  *iniq_copy = q;
  *x_copy = c;
  return 0;
}

namespace
{

// The settings the check reads, each starting at its table's default (a
// table that is not defined leaves its entries there).
struct Molv3ChkiParam {
  INT_ m_fyx = 0, mbackgen = 0, mbl = 0, mchkbfo = 1, meval = 0, mmet = 0, mmetb = 0, mopen = 0, mquadp = 0,
       mrecbdw = 0, mrecbm = 0, mrecrbf = 1, msetbc = 0, msource = 1, mtrb = 1, mtransp = 0, mw_bc_surf = 0,
       nnpbchk = 100, nnpbeval = 10;
  double angbd = 140.0, angqbf = 179.5, angqbfm = 160.0, angqbfmin = 0.0001, angrbfdd = 150.0,
         angrbfdd2 = 120.0, angrbfmxd = 110.0, angrbfmxp = 140.0, angrbfsd = 2.0, angrbfsd2 = 2.0,
         arrecbf = 0.0, artrmin = 1.0, bdfmchk = 1.0, bdfmeval = 1.0, bfdwrec = 0.25, cartrm = 0.866,
         cbltrm = 1.0, cdf = 1.0, cdf_def = 1.0, cdfn = 0.7, cdfrsrc = 1.2, cdfssrc = 2.0, csmini = 0.25,
         csrcw = 0.8, ctol = 0.94, dfmax = -1.0, trds = 0.0, trmmax = 100.0;

  void read(UG_Param_Struct *param)
  {
    for (auto [name, v] : {std::pair{"m_fyx", &m_fyx},
                           std::pair{"mchkbfo", &mchkbfo},
                           {"mbackgen", &mbackgen},
                           {"mbl", &mbl},
                           {"meval", &meval},
                           {"mmet", &mmet},
                           {"mmetb", &mmetb},
                           {"mopen", &mopen},
                           {"mquadp", &mquadp},
                           {"mrecbdw", &mrecbdw},
                           {"mrecbm", &mrecbm},
                           {"mrecrbf", &mrecrbf},
                           {"msetbc", &msetbc},
                           {"msource", &msource},
                           {"mtrb", &mtrb},
                           {"mtransp", &mtransp},
                           {"mw_bc_surf", &mw_bc_surf},
                           {"nnpbchk", &nnpbchk},
                           {"nnpbeval", &nnpbeval}})
      ug_get_int_param(name, v, param);
    for (auto [name, v] : {std::pair{"angbd", &angbd},
                           {"angqbf", &angqbf},
                           {"angqbfm", &angqbfm},
                           {"angqbfmin", &angqbfmin},
                           {"angrbfdd", &angrbfdd},
                           {"angrbfdd2", &angrbfdd2},
                           {"angrbfmxd", &angrbfmxd},
                           {"angrbfmxp", &angrbfmxp},
                           {"angrbfsd", &angrbfsd},
                           {"arrecbf", &arrecbf},
                           {"artrmin", &artrmin},
                           {"bdfmchk", &bdfmchk},
                           {"bdfmeval", &bdfmeval},
                           {"bfdwrec", &bfdwrec},
                           {"cartrm", &cartrm},
                           {"cbltrm", &cbltrm},
                           {"cdf", &cdf},
                           {"cdfn", &cdfn},
                           {"cdfrsrc", &cdfrsrc},
                           {"cdfssrc", &cdfssrc},
                           {"csmini", &csmini},
                           {"csrcw", &csrcw},
                           {"ctol", &ctol},
                           {"dfmax", &dfmax},
                           {"trds", &trds},
                           {"trmmax", &trmmax}})
      ug_get_double_param(name, v, param);
    // The second small dihedral angle belongs to the boundary-layer table;
    // without it the first one serves.
    angrbfsd2 = angrbfsd;
    ug_get_double_param("angrbfsd2", &angrbfsd2, param);
    cdf_def = cdf;
    ug_get_double_param("cdf@def", &cdf_def, param);
  }
};

// The surface check's controls from the settings.
RU3_Chkbsurf_Param molv3_chkbsurf_param(const Molv3ChkiParam &p, INT_ mode, INT_ mmsg, INT_ reconnect)
{
  RU3_Chkbsurf_Param c;
  c.Closed_Domain_Flag = 1;
  c.Check_Mode = 1;
  c.mmsg = mmsg;
  c.Multiple_Connections = 1;
  c.mopen = p.mopen;
  c.mrecbdw = p.mrecbdw;
  c.Reconnection_Allowed = reconnect;
  // The second run fills what the layers left: a surface the layer mesher
  // made, oriented by the check as before.
  c.Orientation_Check = mode == 2 ? 0 : p.mchkbfo;
  c.mrecbm = p.mrecbm;
  c.angbd = p.angbd;
  c.angqbf = p.angqbf;
  c.angqbfm = p.angqbfm;
  c.angqbfmin = p.angqbfmin;
  c.angrbfdd = p.angrbfdd;
  c.angrbfdd2 = p.angrbfdd2;
  c.msetbc = p.msetbc;
  c.mw_bc_surf = p.mw_bc_surf;
  c.angrbfmxd = p.angrbfmxd;
  c.angrbfmxp = p.angrbfmxp;
  c.angrbfsd = mode == 2 ? p.angrbfsd2 : p.angrbfsd;
  c.arrecbf = p.arrecbf;
  c.bfdwrec = p.bfdwrec;
  return c;
}

// One run of the surface check on the record's trias with the phase-0 work
// arrays: neighbours into bf3[0], the node-to-face list into edge[0] (grown
// when needed), the fault marks into ierribf.
int molv3_chki_surface(const RU3_Chkbsurf_Param &c, MOLV3_GG_Struct &g, MOLV3_Work_Struct &w, INT_ *low)
{
  // The check lists unused nodes in its mark array too: it needs
  // max(faces, nodes) + 1 entries, more than ierribf may hold.
  const std::int64_t n = std::max<std::int64_t>(g.nbface, g.nnode) + 1;
  INT_ error = 0;
  ug_unique_ptr<INT_> mark(ug_alloc_array<INT_>(&error, ug_entries(n)));
  if (error != 0)
    return ug_error(100124, "unable to allocate required memory");
  std::fill(mark.get(), mark.get() + n, 0);
  INT_ max_list = w.medge + 1;
  const int status = ru3_chkbsurf(c, g.nbface, g.nnode, &max_list, low, g.ibcibf, g.idibf, g.inibf, g.irfibf,
                                  w.nodehead[0], &w.edge[0], w.bf[0], w.bf[1], w.bf[2], w.bf3[0], mark.get(),
                                  g.x, g.met, g.trv, g.trv2, rec3_surf);
  w.medge = std::max(w.medge, max_list - 1);
  std::copy(mark.get() + 1, mark.get() + g.nbface + 1, g.ierribf + 1);
  return status;
}

// Splits the quads into tria pairs (recorded in iqibf) and frees the quad
// array. ierribf grows first, cleared, so that every face array keeps one
// entry per face.
int molv3_chki_split_quads(INT_ *nquad, INT_ **iniq, MOLV3_GG_Struct &g)
{
  const std::int64_t total = std::int64_t{g.nbface} + 2 * std::int64_t{*nquad} + 1;
  INT_ error = 0;
  INT_ *mark = ug_realloc_array<INT_>(&error, g.ierribf, ug_entries(total));
  if (error != 0)
    return ug_error(100124, "unable to allocate required memory");
  g.ierribf = mark;
  std::fill(mark, mark + total, 0);
  if (const int status = ru3_qtria(1, 0, &g.nbface, nquad, &g.ibcibf, &g.idibf, &g.ierribf, &g.inibf, *iniq,
                                   &g.iqibf, &g.irfibf, g.x);
      status > 0)
    return status;
  ug_free(*iniq);
  *iniq = nullptr;
  *nquad = 0;
  return 0;
}

// Boundary node count and, for a surface input, the node count with it.
void molv3_chki_recount(MOLV3_GG_Struct &g)
{
  ru3_nnodeb(g.nbface, 0, &g.nnodeb, g.inibf, nullptr);
  if (g.nelem == 0)
    g.nnode = g.nnodeb;
  g.inode_first = g.nnodeb + 1;
}

} // namespace

int molv3_chki(INT_ mode, INT_ mmsg, INT_ *nquad, INT_ **iniq, double *del, double *ds, MOLV3_GG_Struct *gg,
               MOLV3_Work_Struct **work, UG_Param_Struct *param)
{
  if (mode == 0)
    return 0;
  MOLV3_GG_Struct &g = *gg;
  int status = 0;

  // 1 to 3: settings and tolerances.
  Molv3ChkiParam p;
  p.read(param);
  const INT_ mmet_in = p.mmet;
  if (p.angrbfdd2 > p.angrbfdd) {
    p.angrbfdd2 = p.angrbfdd;
    ug_set_double_param("angrbfdd2", p.angrbfdd2, param);
  }
  double r = 0.0;
  ug_round_off_error(&r);
  const double tol_search = std::pow(r, p.csmini), tol = std::pow(r, p.ctol);

  // 4: heading; no face starts marked.
  if (mmsg == 1)
    molv3_message(1, g.nelem, g.nnode);
  if (g.ierribf)
    std::fill(g.ierribf, g.ierribf + g.nbface + 1, 0);

  // 5: coordinates the arithmetic carries (before any step computes with
  // them; a grid handed in memory has not met a reader's checks); flags
  // from the lists, quads into trias.
  if ((status = ru3_chkbx(1, g.nbface, g.nnode, g.inibf, g.ierribf, g.x)) > 0)
    return status;
  const INT_ nq = nquad ? *nquad : 0;
  if (g.nelem > 0) {
    if (mode == 1) {
      (void)molv3_reset_irfibf(g.nbface, g.idibf, g.irfibf, param); // an absent list changes nothing
      if ((status = ru3_set_ibcibf(mmsg, 3, g.nbface, g.ibcibf, g.idibf, param)) > 0)
        return status;
      (void)molv3_reset_ibcibf(g.nbface, g.idibf, g.irfibf, param);
    }
  } else if ((mode != 2 || p.m_fyx != 0) && (nq > 0 || g.nbface > 0)) {
    if (mode == 1) {
      const INT_ nf = g.nbface + nq;
      (void)molv3_reset_irfibf(nf, g.idibf, g.irfibf, param);
      if ((status = ru3_set_ibcibf(mmsg, 3, nf, g.ibcibf, g.idibf, param)) > 0)
        return status;
      (void)molv3_reset_ibcibf(nf, g.idibf, g.irfibf, param);
    }
    if (nq > 0 && (status = molv3_chki_split_quads(nquad, iniq, g)) > 0)
      return status;
    molv3_chki_recount(g);
    g.mbface = std::max(g.mbface, g.nbface);
  }

  // 6: the phase's work record.
  if ((status = molv3_malloc_work(mmsg, MOLV3_WORK_CHECK, gg, work, param)) > 0)
    return status;
  MOLV3_Work_Struct &w = **work;

  // 7: first run of a surface input: codes, optional repair, transparent
  // faces into sources.
  const bool surface = g.nelem == 0 && g.nbface > 0;
  if (mode != 2 && surface) {
    if (p.mbl == 0)
      for (INT_ j = 1; j <= g.nbface; ++j)
        g.ibcibf[j] = std::abs(g.ibcibf[j]);
    if (p.msetbc != 0) {
      if ((status = molv3_chki_surface(molv3_chkbsurf_param(p, mode, mmsg, 0), g, w, nullptr)) > 0)
        return status;
      p.msetbc = 0;
      ug_set_int_param("msetbc", 0, param);
    }
    status = molv3_tbf2src1(mmsg, mmet_in, p.msource, p.mtransp, &g.nbface, &g.nnodeb, &g.nnodesrc, g.ibcibf,
                            g.idibf, g.ierribf, g.inibf, g.iqibf, g.irfibf, del, ds, g.df, g.met, g.x,
                            &g.dfsrc, &g.metsrc, &g.xsrc);
    if (status != 0)
      return status;
    g.nnodesrc2 = g.nnodesrc;
    if (g.nelem == 0)
      g.nnode = g.nnodeb;
    g.inode_first = g.nnodeb + 1;
  }

  // 8: check and repair, reconnecting faces where allowed.
  if (surface && p.mbackgen != 1 && p.mbackgen != 3) {
    if (p.mrecrbf == 0)
      std::fill(g.irfibf + 1, g.irfibf + g.nbface + 1, 7);
    INT_ low = 0;
    const INT_ reconnect = mode != 2 && p.mrecrbf != 0 ? 1 : 0;
    // Flat stretches take their Delaunay diagonals where the input lets
    // their edges be swapped, so that the initial grid has their faces.
    if (reconnect != 0)
      (void)molv3_recbf_flat_delaunay(mmsg, g.nbface, g.inibf, g.ibcibf, g.idibf, g.iqibf, g.irfibf, g.x);
    if ((status = molv3_chki_surface(molv3_chkbsurf_param(p, mode, mmsg, reconnect), g, w, &low)) > 0)
      return status;
    ru3_irfibfm(0, g.nbface, g.ibcibf, g.irfibf);
    if (low != 0)
      ug_set_int_param("mrec4", 1, param);
    if (p.mrecrbf != 0 && *std::min_element(g.irfibf + 1, g.irfibf + g.nbface + 1) > 6) {
      p.mrecrbf = 0;
      ug_set_int_param("mrecrbf", 0, param);
    }
  }

  // A boundary graded beyond what the mesher resolves is refused before the
  // initial grid spends its passes on it.
  if (surface && (status = molv3_chk_graded(g.nbface, g.inibf, g.ierribf, g.x)) > 0)
    return status;

  // 9: no sources, no source handling.
  if (g.nnodesrc == 0)
    p.msource = 0;

  // 10: spacing, metric and transformations at the boundary.
  double b = 0.0;
  if (mode != 2 && g.nbface > 0) {
    b = std::min(p.cdf, p.cdf_def);
    ru3_df(g.nbface, g.nnodeb, 0, g.ibcibf, g.inibf, nullptr, w.nodehead[0], g.x, g.df, b, b, 0.0);
    if (p.mmet != 0 && g.met)
      dftr3_trb2(p.mmet, 0, 0, g.nnodeb, g.nbface, g.inibf, g.df, g.met, g.trv, g.trv2, g.x);
    molv3_tbf2src2(mmsg, p.mmet, p.msource, p.mtransp, &g.nbface, &g.nnodeb, g.nnodesrc, g.ibcibf, g.inibf,
                   g.df, g.met, g.dfsrc, g.metsrc);
    molv3_chki_recount(g);
    INT_ max_list = w.medge + 1, length = 0;
    if ((status = ru3_ibfin(g.nbface, &max_list, g.nnodeb, &length, g.inibf, &w.edge[0], w.nodehead[0])) > 0)
      return status;
    w.medge = std::max(w.medge, max_list - 1);
    if ((status = ru3_ibfibf(0, mmsg, 1, 0, g.nbface, g.ibcibf, w.edge[0], g.inibf, g.irfibf, nullptr,
                             w.nodehead[0], w.bf[0], w.bf[1], w.bf3[0], nullptr, g.x)) > 0)
      return status;
    INT_ mmetb = g.met ? p.mmetb : 0, mtrb = g.trv ? p.mtrb : 0;
    if ((status = dftr3_trb(&mmetb, &mtrb, 0, mmsg, g.nnodeb, g.nbface, w.bf3[0], g.inibf, p.artrmin,
                            p.cartrm, p.cbltrm, p.trmmax, p.mquadp != 0 ? nullptr : g.iqibf, nullptr, g.met,
                            g.trv, nullptr, g.x)) > 0)
      return status;
  }

  // 12: the largest boundary spacing as the spacing limit.
  if (mode != 2 && g.nbface > 0 && p.dfmax == 0.0) {
    p.dfmax = *std::max_element(g.df + 1, g.df + g.nnodeb + 1);
    ug_set_double_param("dfmax", p.dfmax, param);
  }

  // 13: sources against each other, then against the boundary nodes. This
  // comes before the evaluator is set up, which keeps references to the
  // source arrays.
  if (p.msource == 1 && mode != 2 && g.nelem == 0 && g.nnodesrc > 0) {
    const double f = p.cdfn / b;
    if ((status = molv3_srcchk(mmsg, p.mmet, g.nnodesrc, p.nnpbchk, &g.nnodesrc, &g.nnodesrc2, g.dfsrc,
                               g.xsrc, p.bdfmchk, f, g.dfsrc, g.metsrc, g.xsrc)) > 0)
      return status;
    if ((status = molv3_srcchk(mmsg, p.mmet, g.nnodeb, p.nnpbchk, &g.nnodesrc, &g.nnodesrc2, g.df, g.x,
                               p.bdfmchk, f, g.dfsrc, g.metsrc, g.xsrc)) > 0)
      return status;
    if (g.nnodesrc > 0)
      for (INT_ i = 1; i <= g.nnodesrc; ++i)
        g.dfsrc[i] = std::abs(g.dfsrc[i]);
    else {
      p.msource = 0;
      if (p.mmet != 0 && p.meval != 0 && p.mmetb == 0)
        p.mmet = 0;
    }
  }

  // 11: the spacing field, with the sources' evaluator unless the caller
  // gave a background grid.
  if (p.meval != 0) {
    INT_ mmet = p.mmet, data1 = 0, data2 = 0;
    if (g.nelembg != 0 || g.nnodebg != 0)
      status =
          dftr3_eval_inl(mmsg, p.meval, &mmet, &data1, &data2, g.nelembg, g.nnodebg, p.nnpbeval, g.nnodesrc,
                         &g.ielielbg, g.inielbg, g.dfbg, reinterpret_cast<DFTR3_Met *>(g.metbg), nullptr,
                         nullptr, g.xbg, g.dfsrc, reinterpret_cast<DFTR3_Met *>(g.metsrc), 0, 0, g.xsrc,
                         p.bdfmeval, p.cdfrsrc, p.cdfssrc, p.csrcw, tol_search, tol);
    else {
      dftr3_register_src_eval(molv3_src_eval);
      dftr3_register_src_eval_inl(molv3_src_eval_inl);
      dftr3_register_src_eval_free(molv3_src_eval_free);
      // An outside evaluator sets itself up on the boundary nodes (their
      // box, spacing and metrics); counts without arrays would leave it
      // nothing to read.
      const bool outside = p.meval > 0;
      status = dftr3_eval_inl(mmsg, p.meval, &mmet, &data1, &data2, g.nelem, g.nnode, p.nnpbeval, g.nnodesrc,
                              nullptr, nullptr, outside ? g.df : nullptr,
                              outside ? reinterpret_cast<DFTR3_Met *>(g.met) : nullptr, nullptr, nullptr,
                              outside ? g.x : nullptr, g.dfsrc, reinterpret_cast<DFTR3_Met *>(g.metsrc), 0, 0,
                              g.xsrc, p.bdfmeval, p.cdfrsrc, p.cdfssrc, p.csrcw, tol_search, tol);
    }
    if (status > 0)
      return status;
    p.mmet = mmet;
  }

  // 14: what is no longer used.
  if (p.msource == 0 && g.nnodesrc > 0)
    molv3_free_gg(0, 0, 1, 0, 0, gg);
  if (p.mmet == 0 && mmet_in != 0) {
    // The metric alone: the boundary transformations in trv stay in use.
    ug_free(g.met);
    g.met = nullptr;
  }

  // 15: settings back; the box of the boundary nodes.
  ug_set_int_param("msource", p.msource, param);
  ug_set_int_param("mmet", p.mmet, param);
  for (int k = 0; k < 3; ++k) {
    g.xbox_min[k] = g.nnodeb > 0 ? g.x[3 + k] : 0.0;
    g.xbox_max[k] = g.xbox_min[k];
  }
  for (INT_ i = 2; i <= g.nnodeb; ++i)
    for (int k = 0; k < 3; ++k) {
      g.xbox_min[k] = std::min(g.xbox_min[k], g.x[3 * i + k]);
      g.xbox_max[k] = std::max(g.xbox_max[k], g.x[3 * i + k]);
    }
  return 0;
}

int molv3_trblbl(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ mnode, INT_ *ibcibf, INT_ *iqibf, INT_ *irfibf,
                 INT_ *inibf, double *df, double *ds, double **df2, double *x, double **met,
                 UG_Param_Struct *param)
{
  INT_ mmetblbl = 0;
  ug_get_int_param("mmetblbl", &mmetblbl, param);
  if (mmetblbl == 0)
    return 0;
  INT_ mmet = 0;
  double artrmin = 1.0, cartrm = 0.866, cbltrm = 1.0, trmmax = 100.0;
  ug_get_int_param("mmet", &mmet, param);
  ug_get_double_param("artrmin", &artrmin, param);
  ug_get_double_param("cartrm", &cartrm, param);
  ug_get_double_param("cbltrm", &cbltrm, param);
  ug_get_double_param("trmmax", &trmmax, param);
  ug_set_int_param("mmet", mmetblbl, param);

  // Every array first; the caller's grow only when all could be had.
  const std::int64_t faces = std::int64_t{nbface} + 1, nodes = std::int64_t{nnode} + 2;
  const std::int64_t dim = std::max<std::int64_t>(mnode, nnode) + 1;
  INT_ error = 0;
  ug_unique_ptr<INT_> nbr(ug_alloc_array<INT_>(&error, ug_entries(faces, 3)));
  ug_unique_ptr<INT_> work1(ug_alloc_array<INT_>(&error, ug_entries(faces)));
  ug_unique_ptr<INT_> work2(ug_alloc_array<INT_>(&error, ug_entries(faces)));
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&error, ug_entries(nodes)));
  ug_unique_ptr<INT_> list;
  double *grown_met = error == 0 ? ug_realloc_array<double>(&error, *met, ug_entries(dim, 6)) : nullptr;
  if (error == 0)
    *met = grown_met;
  if (error == 0 && mmetblbl == 2) {
    double *grown = ug_realloc_array<double>(&error, *df2, ug_entries(dim));
    if (error == 0) {
      *df2 = grown;
      std::fill(grown, grown + nnode + 1, 0.0);
    }
  }
  if (error != 0)
    return ug_error(100109, "unable to allocate required memory");

  INT_ max_list = 0, length = 0, nnodeb = 0;
  INT_ *list_ptr = nullptr;
  int status = ru3_ibfin(nbface, &max_list, nnode, &length, inibf, &list_ptr, index.get());
  list.reset(list_ptr);
  if (status > 0)
    return status;
  if ((status = ru3_ibfibf(0, mmsg, 1, 0, nbface, ibcibf, list.get(), inibf, irfibf, nullptr, index.get(),
                           work1.get(), work2.get(), nbr.get(), nullptr, x)) > 0)
    return status;
  ru3_nnodeb(nbface, 0, &nnodeb, inibf, nullptr);
  if (mmet == 0)
    dftr3_tr_inl(1, 0, 0, nnodeb, df, *met, nullptr, nullptr);
  INT_ mmetb = 1, mtrb = 0;
  return dftr3_trb(&mmetb, &mtrb, 1, mmsg, nnodeb, nbface, nbr.get(), inibf, artrmin, cartrm, cbltrm, trmmax,
                   iqibf, ds, *met, nullptr, nullptr, x);
}
