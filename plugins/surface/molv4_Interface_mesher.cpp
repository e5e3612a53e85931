// The driver's stages that talk to the surface mesher itself: the hook slots
// it calls the kernel adaptor through, the whole-geometry run, the
// tessellations made from its grid, and the release of its state.
//
// The kernel adaptor fills the mesher's CAD slots and evaluators
// (gexon_molv4_install_hooks, shared with the volume plug-in); the plug-in
// adds the process functions its parallel surface workers use.
#include "molv4_Interface_internal.h"

#include "gexon_molv4.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "ug_mp.h"
#include "ug_param.h"

#include <filesystem>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

void molv4_install_hooks()
{
  gexon_molv4_install_hooks();

  ug_mp_register_fork_function(fork);
  ug_mp_register_mmap_function(mmap);
  ug_mp_register_pipe_function(pipe);
}

int molv4_run_mesher(void *aimInfo, ego *model, UG_Param_Struct *param)
{
  ug_set_int_param("geom_type", 1, param);
  // From here on the model is the CAD data record's (the hook deletes it
  // itself when it fails).
  ego handed = *model;
  *model = nullptr;
  int status = molv4_set_ext_cad_data(&handed);
  if (status != 0) {
    // A hook that deleted the model cleared the handle; one that refused it
    // without deleting it and without a record holding it leaves it to us.
    const gexon_data_struct *record = gexon_get_data();
    if (handed && (!record || record->model != handed))
      (void)GX_deleteObject(handed); // clean-up: one still in use goes with its context
    aim_status(aimInfo, AIM_SYSTEMERR, "molv4_Interface", __LINE__, __func__, 1,
               "molv4_set_ext_cad_data = %d", status);
    return AIM_SYSTEMERR;
  }
  if ((status = molv4_setup_and_grid_gen(1, param)) != 0) {
    aim_status(aimInfo, AIM_SYSTEMERR, "molv4_Interface", __LINE__, __func__, 1,
               "molv4_setup_and_grid_gen = %d", status);
    return AIM_SYSTEMERR;
  }
  return 0;
}

int molv4_make_tessellations(void *aimInfo, int numBody)
{
  (void)numBody;
  const int status = molv4_cad_geom_create_tess(0, 1, 0);
  if (status != 0) {
    aim_status(aimInfo, AIM_SYSTEMERR, "molv4_Interface", __LINE__, __func__, 1,
               "molv4_cad_geom_create_tess = %d", status);
    return AIM_SYSTEMERR;
  }
  return 0;
}

void molv4_release_run(void *aimInfo, int status)
{
  gexon_data_struct *record = gexon_get_data();
  if (status != 0 && record) {
    char path[AIM_PATHMAX];
    if (aim_file(aimInfo, "molv4_debug.gexon", path) == 0) {
      aim_message(aimInfo, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__,
                  "MOLV4 mesh generation failed...");
      std::error_code ec;
      std::filesystem::remove(path, ec);
      ego debug = gexon_get_model(0);
      if (debug && GX_saveModel(debug, path) == GX_SUCCESS) {
        aim_addLine(aimInfo, "An GEXON file with all MOLV4 parameters");
        aim_addLine(aimInfo, "has been written to '%s'", path);
      }
    }
  }
  // The record's current model (after the tessellation step the one holding
  // the bodies and tessellations) is taken before the mesher's clean-up,
  // whose CAD clean-up leaves models alone, and deleted once afterwards.
  ego model = record ? gexon_get_model(1) : nullptr;
  molv4_free_all(0);
  if (model)
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
}
