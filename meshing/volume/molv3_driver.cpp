// The volume mesher's drivers: the stand-alone entry that builds the
// parameters from an argument vector, and the driver that checks the input,
// chooses the road and runs it.
//
// Roads (exactly one per run):
//   check     mbackgen 1 or 3 (background grid; the pipeline stops after the
//             initial grid) or mbcheck 1 (input check only, no tetrahedra);
//   plain     no boundary layers: the pipeline, or the interior-core road
//             with m_fyx, on the whole domain;
//   layers    the boundary-layer mesher through its hook slots: the input
//             check, its task 1 (input and BC check; the run stops here
//             with mblchki), task 2 (the layers), then the pipeline (or the
//             interior-core road) on the region the layers left, the
//             isotropic grid parked in temporary data, and task 3 (merge).
// A volume grid given as input always takes the plain road. The stop signal
// of a check-only run ends the road early and is returned as 0.
//
// The temporary data of the layer merge are named "MOLV3_<array>_Data+"
// (the file layer appends the process ID); every one of them is removed
// before the driver returns, whatever the road and the status.
#include "dftr3.h"
#include "molv3_fyx3.h"
#include "molv3_internal.h"
#include "molv3_kibo3.h"
#include "molv3_src.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_quality.h"
#include "ru3_ugrid.h"
#include "ug_extra.h"

#include <algorithm>

namespace
{

// Internal outcome of a road that stops early without error (check-only
// runs); never leaves the driver.
constexpr int MOLV3_STOP = -1;

// Parks n items of dim ints (1-based array a) as temporary data in chunks of
// `chunk` items; a run that fits one chunk is closed by an empty one.
int molv3_save_int(const char *name, INT_ dim, INT_ n, INT_ chunk, const INT_ *a)
{
  chunk = std::max<INT_>(chunk, 1);
  int status = ug_save_int_data(name, dim, n, chunk, n > 0 ? a + dim : nullptr);
  if (status == 0 && n <= chunk && n > 0)
    status = ug_save_int_data(name, dim, 0, chunk, nullptr);
  return status;
}

int molv3_save_double(const char *name, INT_ dim, INT_ n, INT_ chunk, const double *a)
{
  chunk = std::max<INT_>(chunk, 1);
  int status = ug_save_double_data(name, dim, n, chunk, n > 0 ? a + dim : nullptr);
  if (status == 0 && n <= chunk && n > 0)
    status = ug_save_double_data(name, dim, 0, chunk, nullptr);
  return status;
}

void molv3_release(INT_ **a)
{
  ug_free(*a);
  *a = nullptr;
}

void molv3_release(double **a)
{
  ug_free(*a);
  *a = nullptr;
}

} // namespace

int molv3_grid_generator(INT_ argc, char **argv, INT_ *Number_of_BL_Vol_Tets, INT_ *nnodebg, INT_ *nelembg,
                         INT_ *nnode, INT_ *nnodesrc, INT_ *nquad, INT_ *nbface, INT_ *nelemc8, INT_ *nelemc5,
                         INT_ *nelemc6, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf, INT_ **idibf,
                         INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc8, INT_ **inielc5,
                         INT_ **inielc6, INT_ **iniel, INT_ **ielielbg, INT_ **inielbg, double **x,
                         double **ds, double **del, double **xbg, double **dfbg, double **metbg,
                         double **xsrc, double **dfsrc, double **metsrc)
{
  UG_Param_Struct *param = nullptr;
  int status = molv3_setup_param(1, argc, argv, &param);
  if (status == 0)
    status = molv3_grid_generator2(param, Number_of_BL_Vol_Tets, nnodebg, nelembg, nnode, nnodesrc, nquad,
                                   nbface, nelemc8, nelemc5, nelemc6, nelem, ierribf, ibcibf, idibf, irfibf,
                                   iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg, inielbg, x, ds,
                                   del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc);
  ug_free_param(param);
  return status;
}

int molv3_grid_generator2(UG_Param_Struct *param, INT_ *Number_of_BL_Vol_Tets, INT_ *nnodebg, INT_ *nelembg,
                          INT_ *nnode, INT_ *nnodesrc, INT_ *nquad, INT_ *nbface, INT_ *nelemc8,
                          INT_ *nelemc5, INT_ *nelemc6, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf,
                          INT_ **idibf, INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc8,
                          INT_ **inielc5, INT_ **inielc6, INT_ **iniel, INT_ **ielielbg, INT_ **inielbg,
                          double **x, double **ds, double **del, double **xbg, double **dfbg, double **metbg,
                          double **xsrc, double **dfsrc, double **metsrc)
{
  *Number_of_BL_Vol_Tets = 0;
  if (*nelemc5 > 0 || *nelemc6 > 0 || *nelemc8 > 0)
    return ug_error(MOLV3_ERR_MIXED_INPUT, "input grid can not contain pentahedral or hex elements");
  // An empty surface has no hull to start from.
  if (*nelem == 0 && *nbface <= 0 && *nquad <= 0)
    return ug_error(MOLV3_ERR_NO_FACES, "input grid has no boundary faces");

  (void)ug_set_byte_order(ug_get_byte_order());

  // Every local starts at its table's default: a table that is absent (the
  // boundary-layer or core table without its mesher) leaves it there.
  const bool surface = *nelem == 0;
  const INT_ m_fyx = surface ? ug_get_int_param_or("m_fyx", 0, param) : 0;
  const INT_ mbackgen = surface ? ug_get_int_param_or("mbackgen", 0, param) : 0;
  const INT_ mbcheck = surface ? ug_get_int_param_or("mbcheck", 0, param) : 0;
  const INT_ mbl = surface ? ug_get_int_param_or("mbl", 0, param) : 0;
  INT_ mblelc = surface ? ug_get_int_param_or("mblelc", 0, param) : 0;
  const INT_ mlsr = surface ? ug_get_int_param_or("mlsr", 0, param) : 0;
  const INT_ cpu_timer = ug_get_int_param_or("cpu_timer", 0, param);
  const INT_ mblchki = ug_get_int_param_or("mblchki", 0, param);
  const INT_ mmsg = ug_get_int_param_or("mmsg", 1, param);
  const INT_ mopen = ug_get_int_param_or("mopen", 0, param);
  const INT_ mqchk = ug_get_int_param_or("mqchk", 1, param);
  INT_ mquadp = ug_get_int_param_or("mquadp", 0, param);
  std::string tmp_dir;
  ug_get_char_param("TMP_File_Dir", tmp_dir, param);

  if (surface && m_fyx != 0) {
    if (mblelc > 0)
      mblelc = 1;
    mquadp = 0;
    ug_set_int_param("mblelc", mblelc, param);
    ug_set_int_param("mquadp", mquadp, param);
  }

  if (mbackgen == 2 && mlsr != 0) {
    const int status = ug_error(MOLV3_ERR_BACKGEN_LSR, "can not use both mlsr=1 and -backgen2/mbackgen=2");
    ug_error_message("*** either create the background grid separately with -backgen ***");
    ug_error_message("*** or do not use mlsr=1 ***");
    return status;
  }

  if (!tmp_dir.empty() && tmp_dir != "_null_") {
    std::string current;
    ug_get_tmp_file_name("", &current);
    if (current.empty()) {
      const int status = ug_set_tmp_file_dir(tmp_dir);
      if (status != 0)
        return status;
    }
  }

  // Driver-owned arrays: the split map lives to the end of the driver; the
  // neighbours, spacing and metric come back only when kept
  // (molv3_save_ieliel_set owns them then).
  INT_ *iqibf = nullptr, *ieliel = nullptr;
  double *df = nullptr, *df2 = nullptr, *met = nullptr;
  INT_ mext = 0;

  auto pipeline = [&](INT_ task) {
    // What an earlier run kept belongs to the store; each run starts afresh.
    ieliel = nullptr;
    df = df2 = met = nullptr;
    return molv3_grid_generator_i(0, mmsg, task, nbface, nelem, nelemc5, &mext, nnode, nquad, nelembg,
                                  nnodebg, nnodesrc, ibcibf, idibf, &ieliel, ierribf, inibf, iniel, inielc5,
                                  iniq, &iqibf, irfibf, ielielbg, inielbg, &df, &df2, &met, x, del, ds, dfbg,
                                  metbg, xbg, dfsrc, metsrc, xsrc, param);
  };
  auto core = [&](INT_ task) {
    ieliel = nullptr;
    df = df2 = met = nullptr;
    return molv3_grid_generator_fyx(0, mmsg, task, nbface, nelem, nelemc5, nelemc6, nelemc8, nnode, nquad,
                                    nelembg, nnodebg, nnodesrc, ibcibf, idibf, ierribf, inibf, iniel, inielc5,
                                    inielc6, inielc8, iniq, &iqibf, irfibf, ielielbg, inielbg, &df, &df2,
                                    &met, x, del, ds, dfbg, metbg, xbg, dfsrc, metsrc, xsrc, param);
  };
  auto layers = [&](INT_ task) {
    return molv3_kibo3_grid_generator(mmsg, task, nnode, nquad, nbface, Number_of_BL_Vol_Tets, nelemc5,
                                      nelemc6, nelemc8, nelem, ierribf, ibcibf, idibf, &iqibf, irfibf, iniq,
                                      inibf, inielc5, inielc6, inielc8, iniel, x, ds, del, param);
  };

  // The grid of a road that joins elements made elsewhere to the
  // pipeline's (the core's hexahedra, the boundary layers) is judged whole
  // before success is reported, every element as the oracle judges it; the
  // pipeline judges its own tetrahedra and pyramids. An initial grid asked
  // for alone is handed over as it stands.
  const bool judged =
      ug_get_int_param_or("mchkvol", 1, param) != 2 &&
      (ug_get_int_param_or("ngen", 10000, param) != 0 || ug_get_int_param_or("nqual", 2, param) != 0);
  auto judge = [&]() {
    const INT_ count[4] = {*nelem, *nelemc5, *nelemc6, *nelemc8};
    const INT_ *const rows[4] = {*iniel, *inielc5, *inielc6, *inielc8};
    return molv3_chk_positive_elements(*nbface, *inibf, count, rows, *x);
  };

  int status = 0;
  const bool check_road = mbackgen == 1 || mbackgen == 3 || mbcheck == 1;
  // A requested boundary layer or core without its mesher is refused before
  // any phase runs: a run without them would pass for the grid asked for.
  if (!check_road && mbl != 0 && molv3_kibo3_check() == 0)
    status = ug_error(MOLV3_ERR_NO_BL_MESHER,
                      "boundary layers requested but no boundary-layer mesher is registered");
  else if (!check_road && m_fyx != 0 && molv3_fyx3_check() == 0)
    status = ug_error(MOLV3_FYX3_NOT_REGISTERED,
                      "interior core requested but no interior-core mesher is registered");
  else if (check_road) {
    INT_ task = 0;
    if (mbackgen == 1 || mbackgen == 3) {
      ug_set_int_param("mbl", 0, param);
      ug_set_int_param("mopen", 0, param);
      task = 1;
    }
    status = pipeline(task);
    if (mbcheck == 1 && *nelem == 0)
      molv3_release(iniel);
    if (status == 0 && mbcheck == 1)
      status = MOLV3_STOP;
  } else if (mbl == 0) {
    ug_set_int_param("mbl", mbl, param);
    ug_set_int_param("mlsr", mlsr, param);
    ug_set_int_param("mopen", mopen, param);
    if (!surface) {
      INT_ msource = ug_get_int_param_or("msource", 0, param);
      const double cdf_vol = ug_get_double_param_or("cdf_vol", 1.0, param);
      if (msource == 1)
        msource = 0;
      ug_set_int_param("mdf", 1, param);
      ug_set_int_param("msource", msource, param);
      ug_set_double_param("cdf", cdf_vol, param);
      if (*nelembg == 0) {
        ug_set_int_param("mdse", 0, param);
        ug_set_int_param("mfchkn", 1, param);
      }
    }
    molv3_release(ds);
    molv3_release(del);
    status = m_fyx != 0 ? core(1) : pipeline(1);
    if (status == 0 && m_fyx != 0 && judged)
      status = judge();
    if (status == 0 && mmsg > 0 && mqchk != 0) {
      const INT_ m_qvrrchk = ug_get_int_param_or("m_qvrrchk", 0, param);
      const double ang_qmax = ug_get_double_param_or("ang_qmax", 0.0, param);
      const double ang_qmax2 = ug_get_double_param_or("ang_qmax2", 0.0, param);
      const double dx_tol = ug_get_double_param_or("dx_tol", 0.0, param);
      const double qvlr_qmin = ug_get_double_param_or("qvlr_qmin", 0.0, param);
      const double qvlr_qmin2 = ug_get_double_param_or("qvlr_qmin2", 0.0, param);
      const double qvrr_qmin = ug_get_double_param_or("qvrr_qmin", 0.0, param);
      const double qvrr_qmin2 = ug_get_double_param_or("qvrr_qmin2", 0.0, param);
      const double vol_tol = ug_get_double_param_or("vol_tol", 0.0, param);
      ru3_qchk_i(mmsg, 0, m_qvrrchk, *nelem, *nelemc5, *nelemc6, *nelemc8, 3, ang_qmax, ang_qmax2, dx_tol,
                 qvlr_qmin, qvlr_qmin2, qvrr_qmin, qvrr_qmin2, vol_tol, *iniel, *inielc5, *inielc6, *inielc8,
                 nullptr, nullptr, nullptr, nullptr, *x);
    }
  } else {
    // Internal transparent faces are meshed through as source-transparent.
    for (INT_ j = 1; j <= *nbface; ++j)
      if ((*ibcibf)[j] == 6)
        (*ibcibf)[j] = 3;
    status = pipeline(0);
    if (status == 0)
      status = layers(1);
    if (status == 0 && mblchki == 1)
      status = MOLV3_STOP;
    if (status == 0)
      status = layers(2);
    if (status == 0 && mopen == 0)
      status = molv3_trsrcb(mmsg, *nbface, *nnode, nnodesrc, *ibcibf, iqibf, *irfibf, *inibf, *ds, *x, dfsrc,
                            xsrc, metsrc, param);
    *nelemc5 = *nelemc6 = *nelemc8 = 0;
    {
      if (status == 0 && mopen == 0) {
        if (m_fyx != 0) {
          molv3_release(del);
          ug_set_int_param("mquadp", 0, param);
          status = core(2);
        } else {
          status = pipeline(2);
        }
      }
      // The isotropic grid goes to temporary data for the merge: elements in
      // chunks of nbface, coordinates in chunks of the boundary-node count,
      // so that the first chunk of the coordinates is the boundary nodes.
      // An open region (mopen 1, 2) has no isotropic elements, but the merge
      // still reads their (empty) data.
      if (status == 0 && mopen == 0) {
        mquadp = ug_get_int_param_or("mquadp", mquadp, param);
        if (mquadp != 0)
          status = ru3_qtria(1, 1, nbface, nquad, ibcibf, idibf, ierribf, inibf, *iniq, &iqibf, irfibf, *x);
        if (status == 0)
          status = molv3_save_int(MOLV3_TMP_INIEL, 4, *nelem, *nbface, *iniel);
        if (status == 0 && *nelemc5 > 0)
          status = molv3_save_int(MOLV3_TMP_INIELC5, 5, *nelemc5, *nbface, *inielc5);
        if (status == 0 && *nelemc6 > 0)
          status = molv3_save_int(MOLV3_TMP_INIELC6, 6, *nelemc6, *nbface, *inielc6);
        if (status == 0 && *nelemc8 > 0)
          status = molv3_save_int(MOLV3_TMP_INIELC8, 8, *nelemc8, *nbface, *inielc8);
      } else if (status == 0) {
        status = molv3_save_int(MOLV3_TMP_INIEL, 4, 0, 1, nullptr);
      }
      INT_ nnodeb = 0;
      ru3_nnodeb(*nbface, *nquad, &nnodeb, *inibf, *iniq);
      if (status == 0)
        status = molv3_save_double(MOLV3_TMP_X, 3, *nnode, nnodeb, *x);
      const INT_ Write_Interior = ug_get_int_param_or("Write_Interior", 0, param);
      if (status == 0 && Write_Interior != 0 && mopen == 0) {
        std::string name;
        ug_case_name(name);
        // The interior grid is a by-product for inspection: its result is not used.
        (void)ru3_write_grid_file(name + ".interior.b8.ugrid", mmsg, 0, *Number_of_BL_Vol_Tets, *nnode,
                                  *nquad, *nbface, *nelemc8, *nelemc5, *nelemc6, *nelem, *idibf, *iniq,
                                  *inibf, *inielc8, nullptr, *inielc5, *inielc6, *iniel, *x);
      }
      molv3_release(inielc5);
      molv3_release(inielc6);
      molv3_release(inielc8);
      if (status == 0)
        status = layers(3);
      if (status == 0 && judged)
        status = judge();
    }
  }

  molv3_release(&iqibf);
  ug_free_tmp_files();
  dftr3_eval_free();

  if (status != 0 && status != MOLV3_STOP)
    return status;
  if (cpu_timer != 0) {
    ug_message(" ");
    ug_message("MOLV3    : OVERALL CPU USAGE SUMMARY");
    ug_message(" ");
    ug_cpu_timer("output", "OVERALL");
    ug_cpu_timer("cleanup", "");
  }
  return 0;
}
