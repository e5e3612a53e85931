// The per-group pipeline of the volume mesher: one group (the whole domain,
// the gap region around an interior core, or a low-quality region being
// re-meshed) taken through the phases in order.
//
// The grid lives in one grid record for the run. Phases grow, replace and
// free the record's arrays, so after every phase the record's counts and
// pointers are written back to the caller's arguments ("copy back"): an
// array a phase re-allocated is then never lost, whatever happens next.
// Every phase runs only while the status is 0; the clean-up (work record,
// copy back, record, surface copies) runs whatever the status.
#include "dftr3.h"
#include "dftr3_ext.h"
#include "molv3_internal.h"
#include "ru3_file.h"
#include "ru3_ugrid.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cmath>

namespace
{

// The caller's arguments the record is written back to.
struct Molv3PipelineArgs {
  INT_ *nbface, *nelem, *nnode, *nelembg, *nnodebg, *nnodesrc;
  INT_ **ibcibf, **idibf, **ieliel, **ierribf, **inibf, **iniel, **iqibf, **irfibf, **ielielbg, **inielbg;
  double **df, **df2, **met, **x, **dfbg, **metbg, **xbg, **dfsrc, **metsrc, **xsrc;
};

void molv3_copy_back(const MOLV3_GG_Struct *gg, const Molv3PipelineArgs &a)
{
  if (!gg)
    return;
  *a.nbface = gg->nbface;
  *a.nelem = gg->nelem;
  *a.nnode = gg->nnode;
  *a.nelembg = gg->nelembg;
  *a.nnodebg = gg->nnodebg;
  *a.nnodesrc = gg->nnodesrc;
  *a.ibcibf = gg->ibcibf;
  *a.idibf = gg->idibf;
  *a.ieliel = gg->ieliel;
  *a.ierribf = gg->ierribf;
  *a.inibf = gg->inibf;
  *a.iniel = gg->iniel;
  *a.iqibf = gg->iqibf;
  *a.irfibf = gg->irfibf;
  *a.ielielbg = gg->ielielbg;
  *a.inielbg = gg->inielbg;
  *a.df = gg->df;
  *a.df2 = gg->df2;
  *a.met = gg->met;
  *a.x = gg->x;
  *a.dfbg = gg->dfbg;
  *a.metbg = gg->metbg;
  *a.xbg = gg->xbg;
  *a.dfsrc = gg->dfsrc;
  *a.metsrc = gg->metsrc;
  *a.xsrc = gg->xsrc;
}

// Debug grid of the current tetrahedra: "<case><suffix>.b8.ugrid". Its
// result is not used: a debug file never stops a run.
void molv3_write_debug_grid(const std::string &suffix, const MOLV3_GG_Struct *gg)
{
  std::string name;
  ug_case_name(name);
  (void)ru3_write_grid_file(name + suffix + ".b8.ugrid", 0, 1, 0, gg->nnode, 0, gg->nbface, 0, 0, 0,
                            gg->nelem, gg->idibf, nullptr, gg->inibf, nullptr, nullptr, nullptr, nullptr,
                            gg->iniel, gg->x);
}

} // namespace

int molv3_grid_generator_i(INT_ Element_Estimate, INT_ mmsg, INT_ task, INT_ *nbface, INT_ *nelem,
                           INT_ *nelemc5, INT_ *mext, INT_ *nnode, INT_ *nquad, INT_ *nelembg, INT_ *nnodebg,
                           INT_ *nnodesrc, INT_ **ibcibf, INT_ **idibf, INT_ **ieliel, INT_ **ierribf,
                           INT_ **inibf, INT_ **iniel, INT_ **inielc5, INT_ **iniq, INT_ **iqibf,
                           INT_ **irfibf, INT_ **ielielbg, INT_ **inielbg, double **df, double **df2,
                           double **met, double **x, double **del, double **ds, double **dfbg, double **metbg,
                           double **xbg, double **dfsrc, double **metsrc, double **xsrc,
                           UG_Param_Struct *param)
{
  const Molv3PipelineArgs args{nbface,  nelem, nnode, nelembg, nnodebg, nnodesrc, ibcibf,  idibf, ieliel,
                               ierribf, inibf, iniel, iqibf,   irfibf,  ielielbg, inielbg, df,    df2,
                               met,     x,     dfbg,  metbg,   xbg,     dfsrc,    metsrc,  xsrc};

  if (mmsg == -1)
    molv3_message(990, 0, 0);
  else if (mmsg == 1)
    molv3_message(999, 0, 0);
  std::string case_name;
  ug_case_name(case_name);
  if (case_name == "DEBUG")
    ug_set_case_name(".MOLV3");

  task = std::clamp<INT_>(task, 0, 2);
  INT_ mbackgen = ug_get_int_param_or("mbackgen", 0, param);
  INT_ meval = ug_get_int_param_or("meval", 0, param);
  const INT_ msave_df = ug_get_int_param_or("msave_df", 0, param);
  const INT_ msave_ieliel = ug_get_int_param_or("msave_ieliel", 0, param);
  const INT_ msave_met = ug_get_int_param_or("msave_met", 0, param);
  INT_ msource = ug_get_int_param_or("msource", 0, param);
  const INT_ nnpbchk = ug_get_int_param_or("nnpbchk", 0, param);
  const INT_ ngen = ug_get_int_param_or("ngen", 10000, param);

  // The spacing evaluator: the background grid, else the source nodes.
  if (meval == 0 && *nelembg > 0)
    meval = -1;
  else if (meval == 0 && msource == 2 && *nnodesrc > 0)
    meval = -2;
  if (meval > 0 && msource == 2)
    msource = *nelembg > 0 ? 0 : 3;
  ug_set_int_param("meval", meval, param);
  ug_set_int_param("msource", msource, param);
  if (meval != 0)
    ug_set_int_param("mmetblbl", 0, param);

  const double bdfmchk = ug_get_double_param_or("bdfmchk", 0.0, param);
  const double cdf = ug_get_double_param_or("cdf", 1.0, param);
  const double cdf2 = ug_get_double_param_or("cdf2", 1.2, param);
  ug_set_double_param("cdf2", std::min(cdf2, cdf), param);

  // A check-only run applies the ID lists like the run it checks for.
  const INT_ mode = task == 0 ? 1 : task;
  if (task != 2 && *nelem == 0) {
    ug_free(*iqibf); // a previous split map is discarded
    *iqibf = nullptr;
  }

  MOLV3_GG_Struct *gg = nullptr;
  MOLV3_Work_Struct *work = nullptr;
  int status = molv3_malloc_gg(task != 0, mmsg, *nbface, *nelem, *nnode, *nelembg, *nnodebg, *nnodesrc,
                               *ibcibf, *idibf, ierribf, *inibf, iniel, *iqibf, *irfibf, *ielielbg, *inielbg,
                               df, df2, met, x, *dfbg, *metbg, *xbg, *dfsrc, *metsrc, *xsrc, &gg, param);
  if (status != 0) {
    // The node spacing, secondary spacing and metric are the run's own, as
    // the record would have freed them at the end.
    for (double **a : {df, df2, met}) {
      ug_free(*a);
      *a = nullptr;
    }
  }

  // Input check.
  if (status == 0) {
    status = molv3_chki(mode, mmsg, nquad, iniq, *del, *ds, gg, &work, param);
    molv3_copy_back(gg, args);
    molv3_free_work(status, work);
    work = nullptr;
    if (status == 0 && mmsg == 1)
      molv3_message(900, gg->nelem, gg->nnode);
  }

  const INT_ mbl = ug_get_int_param_or("mbl", 0, param);
  INT_ mquadp = ug_get_int_param_or("mquadp", 0, param);
  if (!*iqibf) { // no quads were split
    mquadp = 0;
    ug_set_int_param("mquadp", 0, param);
  }

  // Pyramids on the quads; the surface before them is kept for the merge.
  INT_ nbface_saved = 0, nquad_saved = 0;
  INT_ *inibf_saved = nullptr, *iniq_saved = nullptr;
  double *x_saved = nullptr;
  if (status == 0 && task != 0 && mquadp != 0) {
    nbface_saved = *nbface;
    nquad_saved = *nquad;
    status =
        molv3_save_bsurf(*nbface, *nnode, *nquad, *inibf, *iniq, &inibf_saved, &iniq_saved, *x, &x_saved);
    if (status == 0)
      status = molv3_qtria_pyramid(task, mmsg, del, ds, gg, param);
    molv3_copy_back(gg, args);
  }

  mquadp = ug_get_int_param_or("mquadp", mquadp, param);
  const INT_ mw_debug_grid = ug_get_int_param_or("mw_debug_grid", 0, param);
  const INT_ mw_bc_surf = ug_get_int_param_or("mw_bc_surf", 0, param);
  const INT_ mw_func_type = ug_get_int_param_or("mw_func_type", 1, param);
  if (status == 0 && task != 0 && mquadp != 0 && mw_bc_surf == 1) {
    ug_case_name(case_name);
    std::string name = case_name + ".BCP";
    // A failed debug surface does not fail the run.
    if (ru3_write_surf_grid_file(name, 0, *nnode, *nquad, *nbface, *ibcibf, *idibf, *iniq, *irfibf, *inibf,
                                 *x) != 0)
      ug_error_line_blank("unable to write BC surf grid file");
  }

  // Initial grid.
  if (status == 0 && task != 0) {
    const bool surface = gg->nelem == 0;
    if (surface)
      status = dftr3_set_met_eval_mm_flag(1);
    if (status == 0)
      status = molv3_inl(task, mmsg, &Element_Estimate, mext, gg, &work, param);
    mbackgen = ug_get_int_param_or("mbackgen", mbackgen, param);
    molv3_free_work(mbackgen != 0 ? 1 : status, work);
    work = nullptr;
    molv3_copy_back(gg, args);
    if (mw_debug_grid != 0)
      molv3_write_debug_grid(".0", gg);
    if (status == 0 && mmsg == 1)
      molv3_message(900, gg->nelem, gg->nnode);
    if (surface) {
      const int off = dftr3_set_met_eval_mm_flag(0);
      if (status == 0)
        status = off;
    }
  }

  // Generation: field points, quality improvement, quality re-generation.
  const INT_ mdfb = ug_get_int_param_or("mdfb", 0, param);
  const INT_ mqrgen = ug_get_int_param_or("mqrgen", 1, param);
  const INT_ nqual = ug_get_int_param_or("nqual", 2, param);
  if (status == 0 && task != 0 && (ngen != 0 || nqual != 0) && mbackgen == 0) {
    if (ngen != 0) {
      status = molv3_realloc_gg(mmsg, 0, Element_Estimate, 0, gg);
      molv3_copy_back(gg, args);
      if (gg->nbface > 0 && status == 0) {
        molv3_set_dfb(mbl, mdfb, gg->nbface, gg->nnode, gg->ibcibf, gg->inibf, gg->df, *del);
        status = molv3_trblbl(mmsg, gg->nbface, gg->nnode, gg->mnode, gg->ibcibf, gg->iqibf, gg->irfibf,
                              gg->inibf, gg->df, *ds, &gg->df2, gg->x, &gg->met, param);
      }
      if (status == 0)
        status = molv3_fgen(mmsg, gg, &work, param);
      molv3_free_work(status, work);
      work = nullptr;
      molv3_copy_back(gg, args);
      if (mw_debug_grid != 0)
        molv3_write_debug_grid(ug_sprintf(".%i", ngen), gg);
      if (status == 0 && mmsg == 1)
        molv3_message(900, gg->nelem, gg->nnode);
    }
    if (status == 0 && nqual != 0) {
      status = molv3_qual(mmsg, gg, &work, param);
      molv3_free_work(status, work);
      work = nullptr;
      molv3_copy_back(gg, args);
      if (status == 0 && mmsg == 1)
        molv3_message(900, gg->nelem, gg->nnode);
    }
    if (status == 0 && mqrgen != 0 && nqual != 0) {
      status = molv3_qrgen(mmsg, gg, &work, param);
      molv3_free_work(status, work);
      work = nullptr;
      molv3_copy_back(gg, args);
      if (status == 0 && mmsg == 1)
        molv3_message(900, gg->nelem, gg->nnode);
    }
  }

  // The finished grid is judged by the rule the programs and the tests
  // judge it by; the quality phase judges its own grid at its end. An
  // initial grid asked for alone ("-igen", as the core's search grid is
  // made) is handed over as it stands: its Delaunay elements on lattices of
  // boundary nodes may be flat until field points mend them.
  const INT_ mchkvol = ug_get_int_param_or("mchkvol", 1, param);
  if (status == 0 && task != 0 && mbackgen == 0 && ngen != 0 && nqual == 0 && mchkvol != 2)
    status = molv3_chk_positive(gg->nbface, gg->inibf, gg->nelem, gg->iniel, gg->x);

  // Transparent faces leave the finished grid.
  if (status == 0 && gg->nbface > 0 && task != 0 && mbackgen == 0) {
    status = ru3_rmtbf(&gg->nbface, gg->nelem, gg->ibcibf, gg->idibf, gg->inibf, gg->irfibf, gg->ieliel);
    gg->nbface2 = gg->nbface;
    molv3_copy_back(gg, args);
  }

  const INT_ mw_func = ug_get_int_param_or("mw_func", 0, param);
  const INT_ mmet = ug_get_int_param_or("mmet", 0, param);
  if (status == 0 && task != 0 && mw_func != 0 && mbackgen == 0) {
    ug_case_name(case_name);
    const std::string name = case_name + ".out" + (mw_func_type == 1 ? ".b8.sfunc" : ".solb");
    // The user asked for the function file: one that cannot be written ends
    // the run with the writer's error, which names it and the reason.
    if (mmet != 0)
      status = ru3_write_func_file(name, 1, 3, gg->nnode, 0, 0, 0, 1, nullptr, nullptr, nullptr, "met",
                                   nullptr, nullptr, nullptr, gg->met);
    else
      status = ru3_write_func_file(name, 1, 3, gg->nnode, 1, 0, 0, 0, "df", nullptr, nullptr, nullptr, gg->df,
                                   nullptr, nullptr, nullptr);
  }
  if (status == 0 && task != 0 && mmet != 0 && mbackgen == 0) {
    double angmax = 0.0, angmin = 0.0;
    status = dftr3_minmax_angle(1, 3, mmet, 0, 0, gg->nelem, gg->iniel, &angmax, &angmin, nullptr, gg->met,
                                nullptr, nullptr, gg->x);
    if (status == 0) {
      ug_message(" ");
      ug_message(ug_sprintf("MOLV3    : Metric Max/Min-Ang=%10.3f%10.3f", angmax, angmin));
    }
  }

  // The arrays kept for the caller leave the record before it is freed.
  INT_ *ieliel_kept = nullptr;
  double *df_kept = nullptr, *met_kept = nullptr;
  if (gg) {
    if (msave_ieliel != 0)
      std::swap(ieliel_kept, gg->ieliel);
    if (msave_df != 0)
      std::swap(df_kept, gg->df);
    if (msave_met != 0)
      std::swap(met_kept, gg->met);
  }
  // The split map stays for the pyramid merge; the sources are used up.
  molv3_free_gg(1, task == 1 && mquadp == 0, task == 1 || task == 2, 1, 0, gg);
  molv3_copy_back(gg, args);
  molv3_free_gg(0, 0, 0, 0, 1, gg);
  gg = nullptr;
  *ieliel = ieliel_kept;
  if (df_kept)
    *df = df_kept;
  if (met_kept)
    *met = met_kept;
  molv3_save_ieliel_set(msave_ieliel, msave_df, msave_met, ieliel_kept, df_kept, met_kept);

  if (status == 0 && task != 0 && mquadp != 0 && mbackgen == 0) {
    ug_free(*inielc5);
    *inielc5 = nullptr;
    double round_off = 0.0;
    ug_round_off_error(&round_off);
    const double cbmv_max = ug_get_double_param_or("cbmv_max", 0.0, param);
    const double cgtol = ug_get_double_param_or("cgtol", 10.0, param);
    const double csmin = ug_get_double_param_or("csmin", 0.0, param);
    const double tol = std::max(std::pow(round_off, csmin), cgtol * cbmv_max);
    status = molv3_qtria_pyramid_merge(mmsg, nbface, nnode, nquad, nelem, nelemc5, nbface_saved, nquad_saved,
                                       bdfmchk, tol, nnpbchk, ibcibf, idibf, iqibf, irfibf, inibf, iniq,
                                       iniel, inielc5, inibf_saved, iniq_saved, x, x_saved);
    // The pyramids are judged as the tetrahedra were, each by its four
    // corner tetrahedra.
    if (status == 0 && (ngen != 0 || nqual != 0) && mchkvol != 2) {
      const INT_ count[4] = {0, *nelemc5, 0, 0};
      const INT_ *const rows[4] = {nullptr, *inielc5, nullptr, nullptr};
      status = molv3_chk_positive_elements(*nbface, *inibf, count, rows, *x);
    }
  }
  ug_free(inibf_saved);
  ug_free(iniq_saved);
  ug_free(x_saved);
  if (mquadp != 0) {
    // The saved spacing is gone once the initial grid used it; a run that
    // stopped before leaves none behind either.
    molv3_qtria_pyramid_free();
    molv3_qtria_pyramid_free_df();
  }
  if (*nquad == 0) {
    ug_free(*iniq);
    *iniq = nullptr;
  }

  if (status != 0) {
    // The kept arrays go with the failed run; the caller must not see them.
    molv3_save_ieliel_free();
    if (ieliel_kept)
      *ieliel = nullptr;
    if (df_kept)
      *df = nullptr;
    if (met_kept)
      *met = nullptr;
    if (mmsg != 0)
      molv3_message(-999, 0, 0);
    return status;
  }
  if (mmsg != 0) {
    molv3_message(0, *nelem, *nnode);
    molv3_message(-998, 0, 0);
  }
  return 0;
}
