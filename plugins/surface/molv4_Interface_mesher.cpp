// The driver's stages that talk to the surface mesher itself: the hook slots
// it calls the kernel adaptor through, the whole-geometry run, the
// tessellations made from its grid, and the release of its state.
//
// The surface mesher's whole-geometry driver (its thirteen CAD hook slots,
// molv4_setup_and_grid_gen, molv4_cad_geom_create_tess, molv4_free_all) is
// not part of this build yet. Until it is, the hook stage installs what
// exists (the adaptor's evaluators, the discrete line evaluator, the process
// functions), and the run stage reports that the mesher is missing and
// fails the run; no mesh is ever made up here. The release stage already
// does its full job for the kernel adaptor's side.
#include "molv4_Interface_internal.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "gexon_molv4.h"
#include "surfgen.h"
#include "ug_mp.h"
#include "ug_param.h"

#include <filesystem>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

void molv4_install_hooks()
{
  gexon_register_cad_evals();
  dgeom_register_discrete_eval_xyz_at_t(surfgen_discrete_eval_xyz_at_t);
  ug_mp_register_fork_function(fork);
  ug_mp_register_mmap_function(mmap);
  ug_mp_register_pipe_function(pipe);
}

int molv4_run_mesher(void *aimInfo, ego *model, UG_Param_Struct *param)
{
  (void)model;
  (void)param;
  aim_message(aimInfo, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__,
              "The MOLV4 whole-geometry surface mesher (molv4_setup_and_grid_gen) is not part of this build");
  return AIM_SYSTEMERR;
}

int molv4_make_tessellations(void *aimInfo, int numBody)
{
  (void)numBody;
  aim_message(aimInfo, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__,
              "The MOLV4 tessellation hook (molv4_cad_geom_create_tess) is not part of this build");
  return AIM_SYSTEMERR;
}

void molv4_release_run(void *aimInfo, int status)
{
  gexon_data_struct *record = gexon_get_data();
  if (status != 0 && record) {
    char path[AIM_PATHMAX];
    if (aim_file(aimInfo, "molv4_debug.gexon", path) == 0) {
      aim_message(aimInfo, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__,
                  "MOLV4 mesh generation failed...");
      aim_addLine(aimInfo, "An GEXON file with all MOLV4 parameters");
      aim_addLine(aimInfo, "has been written to '%s'", path);
      std::error_code ec;
      std::filesystem::remove(path, ec);
      if (ego debug = gexon_get_model(0))
        GX_saveModel(debug, path);
    }
  }
  // The record's current model (after the tessellation step the one holding
  // the bodies and tessellations) is taken before the adaptor's clean-up,
  // which leaves models alone, and deleted once afterwards.
  ego model = record ? gexon_get_model(1) : nullptr;
  gexon_cad_geom_data_cleanup(0);
  if (model)
    GX_deleteObject(model);
}
