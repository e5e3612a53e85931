// Entry point of the surface mesher: set-up of the surface definitions from
// CAD (through the hooks) or discrete input, their build and, in generation
// mode, the meshing of every definition; repeated once per zone (one zone
// per body) when the geometry has several, with the zones merged at the end.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dcurv.h"
#include "dftr2.h"
#include "dftr3.h"
#include "dgeom.h"
#include "molv2.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "surfgen.h"
#include "ug_mp.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace molv4_geom;

// Releases what a run holds, in this fixed order. Only a flag of zero or more also removes the
// temporary files. The set-up pass calls it with -2, so files written for one zone are still there
// when the next zone starts.
void molv4_free_all(INT_ flag)
{
  if (flag >= 0)
    ug_free_tmp_files();
  dftr2_eval_free();
  dftr3_eval_free();
  molv4_cad_geom_data_cleanup(flag);
  (void)dgeom_data_free(flag);
  surfgen_free();
  dcurv_discrete_edge_geom_cleanup();
  dcurv_discrete_curv_cleanup();
}

// One pass over the geometry. With izone -1 it builds the definitions and reports the zone count
// in *nzone; it goes on to mesh only when that count is 0. With izone 0 or more it meshes that
// zone, and *nzone must still hold the count from the first pass. Returns 0 or the first failing
// status.
int molv4_setup_and_grid_gen_(INT_ mode, INT_ *nzone, INT_ izone, UG_Param_Struct *param)
{
  mode = mode >= 1 ? 1 : 0;
  ug_set_int_param("grid_gen_mode", mode, param);
  const INT_ mmsg = ug_get_int_param_or("mmsg", 1, param);
  if (mmsg || mode == 0) {
    if (mode)
      ug_cpu_message("start_overall");
    molv2_message(990, 0, 0);
    molv4_message(990, 0, 0);
  }
  INT_ auto_mode = ug_get_int_param_or("auto_mode", 2, param);
  const INT_ geom_type = ug_get_int_param_or("geom_type", 1, param);
  INT_ mclosed = ug_get_int_param_or("mclosed", 1, param);
  const INT_ nnpbchk = ug_get_int_param_or("nnpbchk", 100, param);
  const INT_ nnpbchk_min = ug_get_int_param_or("nnpbchk@min", 10, param);
  const INT_ skin_mode = ug_get_int_param_or("skin_mode", 0, param);
  const double gtol = ug_get_double_param_or("gtol", 0.0001, param);
  const double bdfmeval = ug_get_double_param_or("bdfmeval", 1.0, param);
  const double csmin4 = ug_get_double_param_or("csmin4", 0.8, param);
  const double smin2 = ug_get_double_param_or("smin2", 0.1, param);
  // Skin mode overrides mclosed, and through the test further down it also lowers an auto_mode of
  // 2 to 1.
  if (skin_mode) {
    mclosed = 0;
    ug_set_int_param("mclosed", 0, param);
  }

  molv4_free_all(-2);

  if (mclosed == 0 && auto_mode > 1) {
    auto_mode = 1;
    ug_set_int_param("auto_mode", 1, param);
  }
  const double min_scale = ug_get_double_param_or("min_scale", 0.005, param);
  // Keeps the absolute minimum scale strictly below the relative one. With min_scale 0.002 and
  // abs_min_scale left at its default 0.0025, the latter becomes 0.001.
  if (ug_get_double_param_or("abs_min_scale", 0.0025, param) >= min_scale)
    ug_set_double_param("abs_min_scale", 0.5 * min_scale, param);

  double eps = 0.0;
  ug_round_off_error(&eps);
  int status = dgeom_set_glue_tol(gtol);
  // The search tolerance is round-off raised to csmin4: an eps of 1e-15 with the default 0.8 gives
  // 1e-12, so a smaller csmin4 loosens it.
  if (status == 0)
    status = dgeom_set_search_tol(2, std::pow(eps, csmin4), smin2);
  if (status == 0)
    status = dgeom_set_otb_params(nnpbchk, nnpbchk_min, bdfmeval);
  if (status == 0 && geom_type == 2)
    status = molv4_discrete_geom_merge_ids(param);
  if (status == 0)
    status = geom_type == 1 ? molv4_cad_geom_setup(mmsg, param) : molv4_discrete_geom_setup(mmsg, param);
  if (status == 0)
    status = dgeom_set_geom_status(1);
  if (status)
    return status;

  const INT_ ndef = dgeom_get_ndef();
  INT_ mier4 = ug_get_int_param_or("mier4", 1, param);
  if (mier4 == -1)
    ug_set_int_param("min_nseg", 1, param);
  // Slot 0 is passed over. The loop ends at the first definition with a negative value, and only
  // -1 sets min_nseg, so one such definition changes the parameter for the whole geometry.
  for (INT_ k = 1; k < ndef && mier4 >= 0; ++k) {
    INT_ idef = 0, i = k;
    dgeom_def_get_idef(k, &idef);
    (void)dgeom_def_get_mier(idef, &i, &mier4);
    if (mier4 == -1)
      ug_set_int_param("min_nseg", 1, param);
  }

  if (geom_type == 1 && molv4_geom_def_get_status() > 1)
    surfgen_free();
  status = molv4_geom_def_reset(1);
  if (status == 0)
    status = molv4_geom_setup(mmsg, param);
  if (status == 0)
    status = geom_type == 1 ? molv4_auto_cad_geom_setup() : molv4_auto_discrete_geom_setup(param);
  if (status == 0)
    status = molv4_geom_def(mmsg, param);
  if (status)
    return status;

  // With several zones the first pass ends here without a grid, and the caller comes back once per
  // zone. A count of 0 falls through, and this same pass meshes everything.
  if (izone == -1) {
    *nzone = dgeom_get_nzone();
    if (*nzone != 0)
      return 0;
  }
  if (mode == 0)
    return 0;

  const INT_ n_shmem_buffer = ug_get_int_param_or("n_shmem_buffer", 100000, param);
  INT_ nproc = ug_get_int_param_or("nproc", 1, param);
  INT_ parallel_mode = ug_get_int_param_or("parallel_mode", 0, param);
  if (parallel_mode == 1 && !ug_mp_fork_test())
    parallel_mode = 0;
  // One process per definition at most, slot 0 not counted: nproc 8 with ndef 4 gives 3. With ndef
  // 2 it gives 1, which turns the parallel mode off below.
  nproc = parallel_mode == 1 ? std::min<INT_>(nproc, ndef - 1) : 1;
  if (nproc <= 1) {
    nproc = 1;
    parallel_mode = 0;
  }
  ug_set_int_param("nproc", nproc, param);
  ug_set_int_param("parallel_mode", parallel_mode, param);
  // Once the fork set-up has succeeded, no step below may return early: each is skipped on a bad
  // status instead, so that the processes are ended and the zone count is reset at the bottom.
  if (parallel_mode == 1 && (status = ug_mp_fork_init(1, 1, nproc, n_shmem_buffer)))
    return status;

  if (auto_mode == 2 && dgeom_get_ncmp() <= 1) {
    auto_mode = 1;
    ug_set_int_param("auto_mode", 1, param);
  }
  status = dgeom_set_nzone(*nzone);
  if (status == 0)
    status = dgeom_set_zone(izone);
  for (INT_ k = 1; status == 0 && k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, i = k;
    dgeom_def_get_idef(k, &idef);
    status = dgeom_def_set_zone(idef, &i, izone);
  }
  // A face the spacing cannot take round the point it closes to is
  // refused before any grid is made.
  if (status == 0 && geom_type == 1)
    status = molv4_check_turns(param);
  if (status == 0)
    status = molv4_grid_gen(mmsg, 1, param);
  if (status == 0)
    status = molv4_auto_mode_check(mmsg, param);
  if (status == 0)
    status = molv4_auto_grid_gen(mmsg, param);
  if (status == 0)
    status = molv4_grid_mend(mmsg, param);
  // Bodies of one zone that the grid joins are refused here: no volume
  // mesher can take the grid (zones meet on shared faces, which are left
  // alone).
  if (status == 0 && geom_type == 1 && *nzone == 0)
    status = molv4_check_crossings();
  // Only a geometry without zones is written here; a zoned one is written by the caller after the
  // merge.
  const INT_ mw_surf_be = ug_get_int_param_or("mw_surf_be", 0, param);
  if (status == 0 && geom_type == 1 && *nzone == 0 && mw_surf_be)
    status = molv4_write_surf_grid_file_be(mmsg, mw_surf_be);
  if (parallel_mode == 1) {
    ug_mp_fork_end(nproc);
    molv4_grid_gen_mp_reap();
  }
  // Reset even after a failure, but its own status is reported only when nothing failed before it.
  const int reset = dgeom_set_nzone(0);
  if (status == 0)
    status = reset;
  if (status == 0 && mmsg) {
    blank_line();
    ug_cpu_message("end_overall");
  }
  return status;
}

// Runs the passes and joins their results. With nzone 3, izone runs -1, 0, 1, 2 and the merge
// follows; with nzone 0 the pass at -1 has done all the work and the loop ends after it.
int molv4_setup_and_grid_gen(INT_ mode, UG_Param_Struct *param)
{
  const INT_ geom_type = ug_get_int_param_or("geom_type", 1, param);
  const INT_ mmsg = ug_get_int_param_or("mmsg", 1, param);
  const INT_ mw_surf_be = ug_get_int_param_or("mw_surf_be", 0, param);
  const INT_ mw_zone = ug_get_int_param_or("mw_zone", 0, param);
  INT_ nzone = 0, izone = -1;
  const std::string dashes(63, '-');
  while (true) {
    if (int status = molv4_setup_and_grid_gen_(mode, &nzone, izone, param))
      return status;
    if (nzone != 0 && mode == 0)
      return 0;
    if (nzone != 0) {
      // The pass at -1 made no grid, so there is nothing to write for it.
      if (mw_zone && izone >= 0)
        if (int status = molv4_write_surf_grid_file(izone))
          return status;
      // Must come before the next pass, which starts by calling molv4_free_all. It is also called
      // for the pass at -1, before any zone is meshed.
      if (int status = molv4_set_mzone_data(izone, nzone))
        return status;
    }
    ++izone;
    if (izone >= nzone)
      break;
    // Names the single body the next pass is to keep. A status of 1 is let through; only higher
    // ones stop the run.
    if (int status = ug_set_int_param_vector("keep_bodies", 1, &izone, param); status > 1)
      return status;
    if (mmsg) {
      blank_line();
      ug_message(dashes);
      ug_message("MOLV4    : Multi-Zone Mode");
      ug_message(ug_sprintf("MOLV4    : Zone (Body) %i", static_cast<int>(izone)));
      ug_message(dashes);
    }
  }
  if (nzone == 0)
    return 0;
  if (mmsg) {
    blank_line();
    ug_message(dashes);
  }
  int status = molv4_merge_mzone_data(mmsg, nzone);
  if (status == 0 && mw_surf_be && geom_type == 1)
    status = molv4_write_surf_grid_file_be(mmsg, mw_surf_be);
  return status;
}
