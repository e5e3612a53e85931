// The driver of the interior core: level choice, the build steps in order,
// hand-over of the results and clean-up.
#include "fyx3_internal.h"
#include "ru3_vgrid.h"

#include <cmath>

namespace
{

// Reports the two sizes and returns what ug_error gives, so callers can return the result directly
// as their status.
int fyx3_scale_error(double df_ic_min, double df_ic_max)
{
  return ug_error(
      FYX3_ERROR_LENGTH_SCALES,
      ug_sprintf("interior core length scales are invalid (df_ic_min=%g, df_ic_max=%g)", df_ic_min, df_ic_max)
          .c_str());
}

// False for NaN and infinity as well as for zero and negative values.
bool fyx3_size_ok(double v)
{
  return std::isfinite(v) && v > 0;
}

} // namespace

// Picks the coarsest cell size L, the number of levels n and the growth mode. Level j later gets
// the size L / 2^(j-1), so the count follows from the base-2 logarithm of the size ratio. The
// three outputs are written on success alone; an error leaves them as they were.
int fyx3_choose_levels(INT_ nref_max, double df_ic_max, double df_ic_min, double cdf_ic_max,
                       double cdfr_gap_ic, double avg, double dmax, double dmin, double *L, INT_ *n,
                       INT_ *mgrowth)
{
  // Given sizes must be finite and not negative, the smaller not above the
  // larger; sizes taken from the background must be finite and positive.
  // The report names the sizes as given.
  const double given_max = df_ic_max, given_min = df_ic_min;
  // Zero stands for a size that was not given, so the two are compared with each other when both
  // are positive.
  if (!std::isfinite(df_ic_max) || !std::isfinite(df_ic_min) || df_ic_max < 0 || df_ic_min < 0 ||
      (df_ic_max > 0 && df_ic_min > 0 && df_ic_min > df_ic_max))
    return fyx3_scale_error(given_min, given_max);
  const bool growth = cdfr_gap_ic > 1;
  // A single level without a given coarse size uses the average background spacing; a given
  // df_ic_min has no effect here.
  if (nref_max == 1 && df_ic_max <= 0) {
    if (!fyx3_size_ok(avg))
      return fyx3_scale_error(given_min, given_max);
    *n = 1;
    *L = avg;
    *mgrowth = growth ? 1 : 0;
    return 0;
  }
  // Equal sizes need no refinement, whatever nref_max says.
  if (df_ic_max > 0 && df_ic_max == df_ic_min) {
    *n = 1;
    *L = df_ic_max;
    *mgrowth = growth ? 1 : 0;
    return 0;
  }
  INT_ mg = 0;
  if (df_ic_max <= 0) {
    if (!fyx3_size_ok(dmax))
      return fyx3_scale_error(given_min, given_max);
    // The factor multiplies the largest spacing but divides the smallest one below, so a factor
    // under 1 narrows the range from both ends: at 0.9, spacings 10 and 1 become 9 and 1.11.
    df_ic_max = cdf_ic_max * dmax;
  }
  if (df_ic_min == 0) {
    if (!fyx3_size_ok(dmin))
      return fyx3_scale_error(given_min, given_max);
    df_ic_min = dmin / cdf_ic_max;
    mg = 0;
  } else {
    // This value of mg lasts only if the level count is cut below; otherwise the else branch there
    // sets it anew.
    mg = growth ? 2 : 0;
  }
  // Limits the coarse size to what nref_max levels can reach from the fine one: with nref_max = 3,
  // sizes 10 and 1 become 4 and 1. The bound of 1000 on the exponent keeps the power of two
  // finite.
  if (nref_max > 1)
    df_ic_max = std::min(df_ic_max, df_ic_min * std::ldexp(1.0, nref_max - 1 < 1000 ? nref_max - 1 : 1000));
  // The factor and the scaling can still have produced zero, a negative value or infinity, which
  // must not reach the logarithm or the conversion to an integer.
  if (!fyx3_size_ok(df_ic_max) || !fyx3_size_ok(df_ic_min))
    return fyx3_scale_error(given_min, given_max);
  INT_ levels = fyx3_round(std::log2(df_ic_max / df_ic_min)) + 1;
  // Sizes from the background may place the smaller above the larger: one
  // level then.
  if (levels < 1)
    levels = 1;
  // Drops a level when doubling up from the fine size overshoots the coarse one, then makes L an
  // exact multiple. With 4 levels and sizes 7 and 1, 1 * 8 > 7 gives 3 levels and L = 4, so the
  // finest level is exactly 1. Two levels are never cut to one.
  if (levels > 2 && df_ic_min * std::ldexp(1.0, levels - 1) > df_ic_max) {
    levels -= 1;
    df_ic_max = df_ic_min * std::ldexp(1.0, levels - 1);
  } else {
    // Without a cut, L stays as it is and the finest size is L / 2^(levels-1), which may differ
    // from df_ic_min.
    mg = growth && levels > 1 ? 2 : (growth && levels == 1 ? 1 : 0);
  }
  *n = levels;
  *L = df_ic_max;
  *mgrowth = mg;
  return 0;
}

// Runs the build as a chain on one status: after a failure the remaining steps are skipped, but
// control still reaches the hand-back and clean-up at the end. Results collect in ic[0] and move
// to the caller on success.
int fyx3_mesh_generator(INT_ mmsg, INT_ *nbface, INT_ *ngroup, INT_ *nnode, INT_ *nquad, INT_ *nelem_srch,
                        INT_ *nelem_srch_dom, INT_ *nbface_core, INT_ *nhex, INT_ *nnode_core,
                        INT_ *nquad_core, INT_ **ibcibf, INT_ **idibf, INT_ **iwrkbf, INT_ **igrpbf,
                        INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ieliel_srch,
                        INT_ **iniel_srch, INT_ **idq, INT_ **idt, INT_ **iqt, INT_ **inibfc, INT_ **inielc8,
                        INT_ **iniqc, double **rnode, double **x, double **x_srch, double **xc,
                        UG_Param_Struct *param)
{
  if (mmsg == -1)
    fyx3_message(990, 0, 0, 0, 0.0);
  else if (mmsg == 1)
    fyx3_message(999, 0, 0, 0, 0.0);
  const INT_ mw_fyx = ug_get_int_param_or("mw_fyx", 0, param);
  const INT_ nmnrealloc = ug_get_int_param_or("nmnrealloc", 10000, param);
  const INT_ nnpbchk = ug_get_int_param_or("nnpbchk", 100, param);
  const INT_ nref_max = ug_get_int_param_or("nref_max", 0, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 1.0, param);
  const double cdf_ic_max = ug_get_double_param_or("cdf_ic_max", 0.9, param);
  const double cdfn_gap_ic = ug_get_double_param_or("cdfn_gap_ic", 0.7, param);
  const double cdfr_gap_ic = ug_get_double_param_or("cdfr_gap_ic", 1.0, param);
  const double csmin = ug_get_double_param_or("csmin", 0.8, param);
  const double csmini = ug_get_double_param_or("csmini", 0.25, param);
  const double df_ic_max = ug_get_double_param_or("df_ic_max", 0.0, param);
  const double df_ic_min = ug_get_double_param_or("df_ic_min", 0.0, param);
  const double gtol_ic = ug_get_double_param_or("gtol_ic", 1e-6, param);
  double eps = 0;
  ug_round_off_error(&eps);
  // For eps below 1 the larger exponent gives the tighter tolerance: with eps = 1e-16, the default
  // exponents 0.8 and 0.25 give about 1.6e-13 and 1e-4.
  const double tol1 = std::pow(eps, csmin), tol2 = std::pow(eps, csmini);

  double avg = 0, dmax = 0, dmin = 0, L = 0;
  INT_ nlevel = 0, mgrowth = 0;
  int status = fyx3_avg_dfbg(&avg, &dmax, &dmin);
  if (status == 0)
    status = fyx3_choose_levels(nref_max, df_ic_max, df_ic_min, cdf_ic_max, cdfr_gap_ic, avg, dmax, dmin, &L,
                                &nlevel, &mgrowth);

  *nbface_core = *nhex = *nnode_core = *nquad_core = 0;
  // Cleared before the build steps, so that a failed run leaves the caller with null core arrays
  // and zero core counts.
  for (INT_ **p : {idq, idt, iqt, inibfc, inielc8, iniqc})
    *p = nullptr;
  *xc = nullptr;

  // Null until created; the hand-back and clean-up below rely on this to tell how far the run got.
  fyx3_bmesh_struct *bm = nullptr;
  fyx3_srch_struct *srch = nullptr;
  fyx3_ic_struct *ic = nullptr;
  if (status == 0)
    status = fyx3_malloc_bmesh_struct(mgrowth, *nbface, *nquad, nmnrealloc, nnpbchk, *ibcibf, *idibf, iwrkbf,
                                      bdfmchk, cdfn_gap_ic, cdfr_gap_ic, gtol_ic, *inibf, *iniq, *iqibf,
                                      *irfibf, *rnode, *x, &bm);
  if (status == 0) {
    status = fyx3_malloc_srch_struct(*nelem_srch, *nelem_srch_dom, ieliel_srch, *iniel_srch, *x_srch, &srch,
                                     tol1, tol2);
    // Tests the record, not the status: once it exists, the caller's pointers must be dropped even
    // if the call failed, or the clean-up would free the arrays twice.
    if (srch != nullptr) {
      // The search record owns the search grid from here on.
      *ieliel_srch = *iniel_srch = nullptr;
      *x_srch = nullptr;
    }
  }
  if (status == 0)
    status = fyx3_set_bnd_obj_map(0, mmsg, bm->nbface, 0, &bm->nbobj, bm->nquad, &bm->iobjbf, nullptr,
                                  nullptr, bm->inibf, nullptr, bm->iniq, nullptr, nullptr, bm->x);
  if (status == 0)
    status = fyx3_malloc_ic_struct(nlevel, &ic);
  if (status == 0)
    status = fyx3_set_length_scale(mmsg, nlevel, bm, ic, L);
  // The flags go into the base lattice ic[1], whose arrays and origin fyx3_set_length_scale has
  // just set up.
  if (status == 0) {
    fyx3_set_flag(mmsg, bm, ic);
    status = fyx3_set_ref_flag(mmsg, mw_fyx, bm, ic, srch);
  }
  if (status == 0)
    (void)fyx3_set_manifold_core(ic); // the count is for tests
  if (status == 0)
    status = fyx3_set_node_map(ic);
  if (status == 0) {
    fyx3_set_mesh_data(mmsg, ic);
    status = fyx3_set_ref_bnd_data(mmsg, bm, ic);
  }
  if (status == 0) {
    fyx3_set_ref_bnd_obj_map(mmsg, bm, ic);
    status = fyx3_glue_mesh_data(mmsg, mw_fyx, bm, ic);
  }
  if (status == 0)
    status = fyx3_set_bnd_data(mmsg, bm, ic);
  if (status == 0 && mw_fyx != 0)
    (void)fyx3_write_ugrid_file2(mmsg, 0, bm, ic); // diagnostics only

  // The caller's surface arrays, possibly regrown, go back to the caller.
  if (bm != nullptr) {
    *ibcibf = bm->ibcibf;
    *idibf = bm->idibf;
    *iwrkbf = bm->iwrkbf;
    *inibf = bm->inibf;
    *iniq = bm->iniq;
    *iqibf = bm->iqibf;
    *irfibf = bm->irfibf;
    *rnode = bm->rnode;
    *x = bm->x;
    // The caller's old group array is freed only when there is a new one to replace it. This
    // hand-back does not depend on the status, since the arrays may have moved before a later step
    // failed.
    if (bm->igrpbf != nullptr) {
      ug_free(*igrpbf);
      *igrpbf = bm->igrpbf;
    }
  }
  INT_ levels = 0;
  if (status == 0) {
    fyx3_ic_struct &R = ic[0];
    *nbface = bm->nbface;
    *ngroup = bm->ngroup;
    *nnode = bm->nnodeb;
    *nbface_core = R.ntria;
    *nhex = R.nhex;
    *nnode_core = R.nnode;
    *nquad_core = R.nquad;
    *idq = R.idq;
    *idt = R.idt;
    *iqt = R.iqt;
    *inibfc = R.inibfc;
    *inielc8 = R.inielc8;
    *iniqc = R.iniqc;
    *xc = R.xc;
    // The caller owns these arrays now; cleared here so that freeing ic does not release them too.
    R.idq = R.idt = R.iqt = R.inibfc = R.inielc8 = R.iniqc = nullptr;
    R.xc = nullptr;
    // The split records go to ru3 rather than to the caller, and their pointers are cleared for
    // the same reason.
    ru3_save_split_data(R.nsplit, R.ihexs, R.ifaces, reinterpret_cast<RU3_Split_Face_Nodes *>(R.inis));
    R.ihexs = R.ifaces = R.inis = nullptr;
    // Copied because ic is freed before the closing message needs the count.
    levels = R.nlevel;
  }
  fyx3_free_bmesh_struct(bm);
  fyx3_free_ic_struct(ic);
  if (srch != nullptr) {
    fyx3_free_srch_struct(srch);
  } else {
    // No search record was made, so the search grid is still the caller's and is freed here.
    // Either way the caller ends with null pointers and zero counts for it.
    ug_free(*ieliel_srch);
    ug_free(*iniel_srch);
    ug_free(*x_srch);
    *ieliel_srch = *iniel_srch = nullptr;
    *x_srch = nullptr;
  }
  *nelem_srch = *nelem_srch_dom = 0;
  if (status != 0) {
    if (mmsg != 0)
      fyx3_message(-999, 0, 0, 0, 0.0);
    // The surface counts keep their input values here, as they are updated in the success branch
    // alone.
    return status;
  }
  if (mmsg != 0) {
    fyx3_message(0, *nnode_core, *nhex, levels, 0.0);
    fyx3_message(-998, 0, 0, 0, 0.0);
  }
  return 0;
}
