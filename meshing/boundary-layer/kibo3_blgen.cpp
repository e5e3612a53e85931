// Layer generation (task 2): grows layers of BL nodes along node normals from
// the BL faces, one level at a time, until the requested number of layers is
// reached or no node can advance; then hands the outer surface of the layers
// on as the boundary the tetrahedral mesher fills, saves what the merge needs
// and writes the debug files asked for.
#include "bl1.h"
#include "dcurv.h"
#include "dgeom.h"
#include "kibo3_blgx_internal.h"
#include "kibo3_blis_internal.h"
#include "kibo3_internal.h"
#include "molv4.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_df.h"
#include "ru3_file.h"
#include "ru3_surf.h"
#include "ug_extra.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

// The timers of task 2, in the order of their summary.
constexpr const char *kibo3_timers[] = {
    "kibo3_bladd",      "kibo3_blchk",       "kibo3_blchkb",  "kibo3_blchkbf",  "kibo3_blchkis",
    "kibo3_blchkps",    "kibo3_blchkpsx",    "kibo3_blchkq",  "kibo3_blchksns", "kibo3_blchkv",
    "kibo3_blendg",     "kibo3_blend",       "kibo3_blfinal", "kibo3_blinl",    "kibo3_blins",
    "kibo3_blisfgen",   "kibo3_blisgen",     "kibo3_bldsc",   "kibo3_bldsf",    "kibo3_bldsfisf",
    "kibo3_blexbf",     "kibo3_blv",         "kibo3_blvm",    "kibo3_blvmd",    "kibo3_extract_surf",
    "kibo3_iblnbiblnb", "kibo3_isliblnbisf", "kibo3_nblidm",  "otb_create",     "ru3_bsmth",
    "ru3_dfmin",        "ru3_dfmax"};

// The parameters of task 2, read once from the table, each starting at the
// default the table gives it. Two change during the run: mdsblf (once rings
// round fixed-face columns appear) and cbldsm (the spacing step).
struct Kibo3_Blg_Settings {
  INT_ cpu_timer = 0, iblri = 0, mbl = 0, mblelc = 0, mblend = 0, mblfinal = 0, mblidsmth = 0, mdfblminm = 0,
       mnbllim = 0, mdsblf = 0, mbv_mode = 0, msetabl = 0, mw_blds_func = 0, mw_bl_func = 0, mw_blsd_func = 0,
       mw_bl_surf = 0, nbl = 0, nbldd = 0, nbldiff = 0, nblidsmthl = 0, nblrbf = 0, nblsmth = 0, nblsmthl = 0,
       ndfsmth = 0, nnpbchk = 0, mw_blisf_surf = 0, mopen = 0, mblchkv = 0, mdsblfisf = 0, nblsmthlisf = 0;
  double angbd = 0, angbldd = 0, angbldd2 = 0, angblqmax = 0, angqbfq = 0, ang_bv_disc = 0, ang_bv_sharp = 0,
         ang_bv_smooth = 0, bdfmchk = 0, bv_det_tol = 0, bv_diff_tol = 0, bv_ev_sharp = 0, cblmnr = 0,
         cblmnrmin = 0, cblnrchkbf = 0, cblsmax = 0, cblsmaxs = 0, cblsmaxsd = 0, cblsmthd = 0, cblsrchbb = 0,
         cblsrchbb2 = 0, cbldsm = 0, cblend = 0, cslend = 0, cdf = 0, cdf2 = 0, cdff = 0, cdffblm1 = 0,
         cdffblm2 = 0, cdfn = 0, cdfnbl = 0, cdsnbl = 0, cdsblr = 0, cdsblrm = 0, dcdsblr = 0, csmin = 0,
         csmini = 0, ctol = 0, dfsmthlim = 0, dfsmthtol = 0, dsblfmax = 0, angdbe = 0, angblisfqmx1 = 0,
         angblisfqmx2 = 0, cblchkbb = 0, cblisfm = 0, sminj = 0, ctolm = 0, dsblfisfmax = 0;
  kibo3_blchkq_param qparam{};
};

Kibo3_Blg_Settings kibo3_blg_settings(UG_Param_Struct *param)
{
  Kibo3_Blg_Settings s;
  s.cpu_timer = ug_get_int_param_or("cpu_timer", 0, param);
  s.iblri = ug_get_int_param_or("iblri", 5, param);
  s.mbl = ug_get_int_param_or("mbl", 0, param);
  s.mblelc = ug_get_int_param_or("mblelc", 0, param);
  s.mblend = ug_get_int_param_or("mblend", 1, param);
  s.mblfinal = ug_get_int_param_or("mblfinal", 0, param);
  s.mblidsmth = ug_get_int_param_or("mblidsmth", 0, param);
  s.mdfblminm = ug_get_int_param_or("mdfblminm", 0, param);
  s.mnbllim = ug_get_int_param_or("mnbllim", 0, param);
  s.mdsblf = ug_get_int_param_or("mdsblf", 1, param);
  s.mbv_mode = ug_get_int_param_or("mbv_mode", 1, param);
  s.msetabl = ug_get_int_param_or("msetabl", 1, param);
  s.mw_blds_func = ug_get_int_param_or("mw_blds_func", 0, param);
  s.mw_bl_func = ug_get_int_param_or("mw_bl_func", 0, param);
  s.mw_blsd_func = ug_get_int_param_or("mw_blsd_func", 0, param);
  s.mw_bl_surf = ug_get_int_param_or("mw_bl_surf", 0, param);
  s.nbl = ug_get_int_param_or("nbl", 10000, param);
  s.nbldd = ug_get_int_param_or("nbldd", 5, param);
  s.nbldiff = ug_get_int_param_or("nbldiff", 0, param);
  s.nblidsmthl = ug_get_int_param_or("nblidsmthl", 20, param);
  s.nblrbf = ug_get_int_param_or("nblrbf", 20, param);
  s.nblsmth = ug_get_int_param_or("nblsmth", 20, param);
  s.nblsmthl = ug_get_int_param_or("nblsmthl", 10, param);
  s.ndfsmth = ug_get_int_param_or("ndfsmth", 100, param);
  s.nnpbchk = ug_get_int_param_or("nnpbchk", 100, param);
  s.angbd = ug_get_double_param_or("angbd", 140, param);
  s.angbldd = ug_get_double_param_or("angbldd", 15, param);
  s.angbldd2 = ug_get_double_param_or("angbldd2", 85, param);
  s.angblqmax = ug_get_double_param_or("angblqmax", 165, param);
  s.angqbfq = ug_get_double_param_or("angqbfq", 160, param);
  s.ang_bv_disc = ug_get_double_param_or("ang_bv_disc", 30, param);
  s.ang_bv_sharp = ug_get_double_param_or("ang_bv_sharp", 179.99, param);
  s.ang_bv_smooth = ug_get_double_param_or("ang_bv_smooth", 2, param);
  s.bdfmchk = ug_get_double_param_or("bdfmchk", 1, param);
  s.bv_det_tol = ug_get_double_param_or("bv_det_tol", 1e-3, param);
  s.bv_diff_tol = ug_get_double_param_or("bv_diff_tol", 1e-6, param);
  s.bv_ev_sharp = ug_get_double_param_or("bv_ev_sharp", 1e-6, param);
  s.cblmnr = ug_get_double_param_or("cblmnr", 0.7, param);
  s.cblmnrmin = ug_get_double_param_or("cblmnrmin", 0.25, param);
  s.cblnrchkbf = ug_get_double_param_or("cblnrchkbf", 0.7, param);
  s.cblsmax = ug_get_double_param_or("cblsmax", 1, param);
  s.cblsmaxs = ug_get_double_param_or("cblsmaxs", 0.5, param);
  s.cblsmaxsd = ug_get_double_param_or("cblsmaxsd", 1, param);
  s.cblsmthd = ug_get_double_param_or("cblsmthd", 0.5, param);
  s.cblsrchbb = ug_get_double_param_or("cblsrchbb", 3, param);
  s.cblsrchbb2 = ug_get_double_param_or("cblsrchbb2", 1.2, param);
  s.cbldsm = ug_get_double_param_or("cbldsm", 0.5, param);
  s.cblend = ug_get_double_param_or("cblend", 0.1, param);
  s.cslend = ug_get_double_param_or("cslend", 0.5, param);
  s.cdf = ug_get_double_param_or("cdf", 1.2, param);
  s.cdf2 = ug_get_double_param_or("cdf2", 1.2, param);
  s.cdff = ug_get_double_param_or("cdff", 1.5, param);
  s.cdffblm1 = ug_get_double_param_or("cdffblm1", 1.5, param);
  s.cdffblm2 = ug_get_double_param_or("cdffblm2", 1, param);
  s.cdfn = ug_get_double_param_or("cdfn", 0.7, param);
  s.cdfnbl = ug_get_double_param_or("cdfnbl", 0.25, param);
  s.cdsnbl = ug_get_double_param_or("cdsnbl", 10, param);
  s.cdsblr = ug_get_double_param_or("cdsblr", 1.2, param);
  s.cdsblrm = ug_get_double_param_or("cdsblrm", 2, param);
  s.dcdsblr = ug_get_double_param_or("dcdsblr", 1.1, param);
  s.csmin = ug_get_double_param_or("csmin", 0.8, param);
  s.csmini = ug_get_double_param_or("csmini", 0.25, param);
  s.ctol = ug_get_double_param_or("ctol", 0.94, param);
  s.dfsmthlim = ug_get_double_param_or("dfsmthlim", 0.1, param);
  s.dfsmthtol = ug_get_double_param_or("dfsmthtol", 1e-3, param);
  s.dsblfmax = ug_get_double_param_or("dsblfmax", 100, param);
  s.angdbe = ug_get_double_param_or("angdbe", 30, param);
  s.angblisfqmx1 = ug_get_double_param_or("angblisfqmx1", 140, param);
  s.angblisfqmx2 = ug_get_double_param_or("angblisfqmx2", 15, param);
  s.mw_blisf_surf = ug_get_int_param_or("mw_blisf_surf", 0, param);
  s.mopen = ug_get_int_param_or("mopen", 0, param);
  s.mblchkv = ug_get_int_param_or("mblchkv", 1, param);
  s.cblchkbb = ug_get_double_param_or("cblchkbb", 0, param);
  s.cblisfm = ug_get_double_param_or("cblisfm", 0.25, param);
  s.sminj = ug_get_double_param_or("sminj", 0.3, param);
  s.ctolm = ug_get_double_param_or("ctolm", 0.88, param);
  s.mdsblfisf = ug_get_int_param_or("mdsblfisf", 1, param);
  s.nblsmthlisf = ug_get_int_param_or("nblsmthlisf", 20, param);
  s.dsblfisfmax = ug_get_double_param_or("dsblfisfmax", 50, param);
  s.qparam = {ug_get_double_param_or("angblqfmax", 170, param),
              ug_get_double_param_or("angblqfmax2", 179, param),
              s.angblqmax,
              ug_get_double_param_or("angblqmaxd", 175, param),
              ug_get_double_param_or("angblqmaxd2", 179, param),
              ug_get_double_param_or("angblsd", 2, param),
              ug_get_double_param_or("angrbfsd", 2, param),
              ug_get_double_param_or("cblcncv", 0, param),
              ug_get_double_param_or("cblcncvmnr", 0.9, param),
              s.mblelc,
              ug_get_int_param_or("mblqfchk", 0, param),
              s.nbldd,
              ug_get_int_param_or("nblpnmin", 3, param)};
  return s;
}

// Wraps a call in its timer's start and stop when the timers are on.
struct Kibo3_Timer {
  bool on;
  template <class F> auto operator()(const char *name, F f) const
  {
    if (on)
      ug_cpu_timer("start", name);
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (on)
        ug_cpu_timer("stop", name);
    } else {
      auto r = f();
      if (on)
        ug_cpu_timer("stop", name);
      return r;
    }
  }
};

// Puts the node-normal settings in force at entry back on every return.
struct Kibo3_Bv_Restore {
  INT_ mode = 1;
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  Kibo3_Bv_Restore() { ru3_bv_ls_get_param(&mode, &a, &b, &c, &d, &e, &f); }
  ~Kibo3_Bv_Restore() { ru3_bv_ls_def_param(mode, a, b, c, d, e, f); }
  Kibo3_Bv_Restore(const Kibo3_Bv_Restore &) = delete;
  Kibo3_Bv_Restore &operator=(const Kibo3_Bv_Restore &) = delete;
};

// The geometry database of the cut surfaces: a record of the task's own,
// made current for the task and released with everything in it at the end;
// the record current at entry (the caller's, if any) is current again. The
// discrete curvature's node and edge data are built from the current
// record's discrete input and kept until cleaned up: the task's input
// (kibo3_def_geom) and the release of its record drop them, so that neither
// record is measured with the other's arrays.
struct Kibo3_Geom_Scope {
  DGEOM_Data_Struct *saved = dgeom_get_data_struct();
  bool made = false;
  Kibo3_Geom_Scope() = default;
  int make()
  {
    const int status = dgeom_data_inl();
    made = status == 0;
    return status;
  }
  ~Kibo3_Geom_Scope()
  {
    if (made) {
      (void)dgeom_data_free(1); // releasing a record has nothing to report
      kibo3_drop_discrete_curvature();
    }
    dgeom_reset_data_struct(saved);
  }
  static void kibo3_drop_discrete_curvature()
  {
    dcurv_discrete_curv_cleanup();
    dcurv_discrete_edge_geom_cleanup();
  }
  Kibo3_Geom_Scope(const Kibo3_Geom_Scope &) = delete;
  Kibo3_Geom_Scope &operator=(const Kibo3_Geom_Scope &) = delete;
};

// The curves of the cut surfaces, freed with their arrays.
struct Kibo3_Curves {
  kibo3_blis_curve_data_struct *p = nullptr;
  Kibo3_Curves() = default;
  ~Kibo3_Curves() { kibo3_free_blis_curve_data(p); }
  Kibo3_Curves(const Kibo3_Curves &) = delete;
  Kibo3_Curves &operator=(const Kibo3_Curves &) = delete;
};

// A 21-character label field.
struct Kibo3_Label {
  char text[21] = {};
  explicit Kibo3_Label(const char *s) { std::strncpy(text, s, 20); }
};

// One run of task 2. The parameters (the base) are read once; the members
// are what the steps hand on to each other, in the order the steps make
// them: the caller's surface arrays, the tables of the BL nodes and faces,
// the cut surfaces and columns, and the state of the level loop. run() takes
// the steps in their order; each returns 0 or the status that ends the run.
class Kibo3_Blg_Run : Kibo3_Blg_Settings
{
public:
  Kibo3_Blg_Run(INT_ mmsg_, INT_ *nbface_, INT_ *nnode_, INT_ **ibcibf_, INT_ **idibf_, INT_ **ierribf_,
                INT_ **inibf_, INT_ **iqibf_, INT_ **irfibf_, double **del_, double **ds_, double **x_,
                kibo3_bl_struct *bl_, kibo3_bl_work_struct *w_, UG_Param_Struct *param_)
      : Kibo3_Blg_Settings(kibo3_blg_settings(param_)), mmsg(mmsg_), nbface(*nbface_), nnode(*nnode_),
        ibcibf_(ibcibf_), idibf_(idibf_), ierribf_(ierribf_), inibf_(inibf_), iqibf_(iqibf_),
        irfibf_(irfibf_), del_(del_), ds_(ds_), x_(x_), bl(bl_), w(w_), param(param_)
  {
  }
  Kibo3_Blg_Run(const Kibo3_Blg_Run &) = delete;
  Kibo3_Blg_Run &operator=(const Kibo3_Blg_Run &) = delete;

  int run()
  {
    for (int (Kibo3_Blg_Run::*step)() :
         {&Kibo3_Blg_Run::start, &Kibo3_Blg_Run::surface_tables, &Kibo3_Blg_Run::fixed_columns,
          &Kibo3_Blg_Run::bl_records, &Kibo3_Blg_Run::base_level, &Kibo3_Blg_Run::search_tables,
          &Kibo3_Blg_Run::grow_levels, &Kibo3_Blg_Run::outer_surface, &Kibo3_Blg_Run::remesh_cuts,
          &Kibo3_Blg_Run::merge_and_spacing, &Kibo3_Blg_Run::debug_files})
      if (const int status = (this->*step)())
        return status;
    return 0;
  }

private:
  int start();
  int surface_tables();
  int fixed_columns();
  int bl_records();
  int base_level();
  int search_tables();
  int grow_levels();
  int level_spacing();
  int level_candidates();
  int check_sweeps();
  int level_end();
  int outer_surface();
  int remesh_cuts();
  int merge_and_spacing();
  int debug_files();

  // The caller's surface arrays as they stand (again after each re-meshing).
  void take_surface()
  {
    ibcibf = *ibcibf_, idibf = *idibf_, inibf = *inibf_, irfibf = *irfibf_;
    iqibf = iqibf_ ? *iqibf_ : nullptr;
    x = *x_;
  }
  // Work arrays of one entry per face or width entries per node (0 unused);
  // a failure is counted in error.
  ug_unique_ptr<INT_> face_ints()
  {
    return ug_unique_ptr<INT_>(
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1)));
  }
  ug_unique_ptr<INT_> node_ints(std::int64_t width)
  {
    return ug_unique_ptr<INT_>(
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, width)));
  }
  // Candidates removed by a check: their periodic partners go too.
  void periodic(INT_ mode, INT_ before)
  {
    if (nblact > 0 && nblact < before)
      timed("kibo3_blchkps", [&] {
        kibo3_blchkps(ibl, mmsg, mode, &nblact, nblnb, npsurf, iblact, w->jblnbiblnbps, xbl, w->xblc);
      });
  }

  // The call's arguments.
  const INT_ mmsg;
  INT_ &nbface;
  INT_ &nnode;
  INT_ **ibcibf_, **idibf_, **ierribf_, **inibf_, **iqibf_, **irfibf_;
  double **del_, **ds_, **x_;
  kibo3_bl_struct *bl;
  kibo3_bl_work_struct *w;
  UG_Param_Struct *param;

  // Timers and tolerances; the node-normal settings in force at entry, put
  // back when the run ends.
  bool timers = false;
  Kibo3_Timer timed{false};
  double tol_ctol = 0, tol_csmin = 0, tol_csmini = 0, tol_ctolm = 0;
  kibo3_blchk_param cparam{};
  INT_ nnode0 = 0;
  double cend = 0;
  const Kibo3_Bv_Restore bv_restore;

  // The surface (the caller's arrays) and its tables.
  INT_ *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr, *irfibf = nullptr, *iqibf = nullptr;
  double *x = nullptr;
  INT_ nlist = 0;
  // The surfaces the layers cut, in a geometry database of the task's own;
  // the fixed ones and the columns of their grid lines.
  INT_ nblis = 0;
  Kibo3_Geom_Scope geom;
  INT_ error = 0;
  ug_unique_ptr<INT_> iblisfbf, irow, ipair, iddbg, icol, ipos, ifoot, collen, iblisfinb, colwork;
  INT_ nblisf = 0, nblcol = 0;
  // BL nodes and faces; the curves of the cut surfaces.
  INT_ nblnb = 0, nblnb1 = 0, mcurve = 0, nblf = 0;
  INT_ *iblact = nullptr;
  double *xbl = nullptr;
  Kibo3_Curves curves;
  ug_unique_ptr<INT_> ibfhint;
  kibo3_cut held;
  kibo3_columns cols;
  // Per BL node, the global smoothing's iterations it takes part in (fewer
  // beside sharp edges).
  ug_unique_ptr<INT_> nsharp;
  // Periodic surfaces.
  INT_ npsurf = 0, *ps_ids = nullptr;
  double *ps_tms = nullptr, *ps_xps0s = nullptr;
  // The level loop: level, sub-level, the sub-level reached after each
  // level, the SNS tables, the nodes still growing.
  INT_ ibl = 0, jbl = 0;
  INT_ *jblibl = nullptr;
  kibo3_sns_tables sns{};
  INT_ nsmthl = 0, nblmin = 0, nblact = 0;
  kibo3_bldsc_nodes nodes{};
  // The BL-node marks in the final numbering.
  const INT_ *iblact_now = nullptr;
};

// 1, 2. Timers, tolerances; the node-normal settings of this task.
int Kibo3_Blg_Run::start()
{
  timers = cpu_timer != 0;
  timed = Kibo3_Timer{timers};
  if (timers)
    for (const char *t : kibo3_timers)
      ug_cpu_timer("create", t);
  double r = 0.0;
  ug_round_off_error(&r);
  tol_ctol = std::pow(r, ctol);
  tol_csmin = std::pow(r, csmin);
  tol_csmini = std::pow(r, csmini);
  tol_ctolm = std::pow(r, ctolm);
  cparam = {cblchkbb, cblisfm, cdfn, cdfnbl, tol_csmini, sminj};
  nnode0 = nnode;
  cend = mbl == 2 ? cslend : cblend;
  if (timers)
    ug_cpu_timer("start", "kibo3_blinl");

  // 2. Node-normal settings for this task only (bv_restore puts the
  // caller's back).
  ru3_bv_ls_def_param(mbv_mode, ang_bv_disc, ang_bv_sharp, ang_bv_smooth, bv_det_tol, bv_diff_tol,
                      bv_ev_sharp);

  take_surface();
  return 0;
}

// 3-8. Face tables, spacing blends, and the surfaces the layers cut.
int Kibo3_Blg_Run::surface_tables()
{
  // 3. Faces around nodes, face neighbours, quad pairs.
  if (const int status = ru3_ibfin(nbface, &w->mbedge, nnode, &nlist, inibf, &w->ibfin, w->ibfinp))
    return status;
  if (const int status = ru3_ibfibf(1, mmsg, 1, 0, nbface, ibcibf, w->ibfin, inibf, irfibf, nullptr,
                                    w->ibfinp, w->ifwork, w->ifwork2, w->ibfibf, nullptr, x))
    return status;
  if (iqibf) {
    ru3_qtria_recd(nbface, nnode, ibcibf, w->ibfibf, w->inwork, inibf, iqibf, irfibf, w->icolinb, x, angbd,
                   angblqmax);
    std::fill(w->icolinb, w->icolinb + nnode + 1, 0);
    if (const int status = ru3_ibfin(nbface, &w->mbedge, nnode, &nlist, inibf, &w->ibfin, w->ibfinp))
      return status;
  }
  // 4. Spacing smoothed across surfaces of different ID.
  if (mbl == 1)
    ru3_idsmth(mblidsmth, nbface, nblidsmthl, nnode, ibcibf, w->ibfibf, w->ibfin, idibf, inibf, w->inwork,
               w->ibfinp, *ds_, *del_);
  // 5, 6. Smallest surface edge length per node; the surface IDs.
  timed("ru3_dfmin", [&] { ru3_dfmin(nbface, nnode, inibf, x, w->dfminb, 1.0); });
  ug_free(w->idlist);
  w->idlist = nullptr;
  if (const int status = ug_ivivm(nbface, &w->nid, idibf, &w->idlist))
    return status;
  // 7. Initial spacing blended into adjacent surfaces.
  if (mbl == 1)
    kibo3_blds(cdsblr, cdsblrm, dcdsblr, msetabl, nbface, w->nid, nnode, ibcibf, w->ibfibf, w->ibfin,
               w->ibfinp, idibf, w->idlist, inibf, w->ifwork, w->inwork, w->dfminb, *ds_);
  // 8. The surfaces the layers cut, registered in a geometry database of
  // this task's own.
  ru3_iblisibf(1, nbface, &nblis, ibcibf, w->ibfibf, idibf, w->ifwork, w->iblisbf);
  if (nblis > 0) {
    if (const int status = geom.make())
      return status;
    if (const int status =
            kibo3_def_geom(tol_csmin, mmsg, nbface, nblis, nnode, ibcibf, w->iblisbf, inibf, x))
      return status;
  }
  return 0;
}

// 10, 11, 9. The fixed cut surfaces and their columns; progress.
int Kibo3_Blg_Run::fixed_columns()
{
  // 10. The fixed cut surfaces and the columns their grid lines make.
  iblisfbf = face_ints();
  irow = face_ints();
  ipair = face_ints();
  iddbg = face_ints();
  icol = node_ints(1);
  ipos = node_ints(1);
  ifoot = node_ints(1);
  collen = node_ints(1);
  iblisfinb = node_ints(1);
  colwork = node_ints(5);
  if (error)
    return ug_error(100700, "unable to allocate required memory");
  ru3_iblisibf(2, nbface, &nblisf, ibcibf, w->ibfibf, idibf, w->ifwork, iblisfbf.get());
  kibo3_blisfinl(nbface, nblisf, nnode, nbl, &nblcol, ibcibf, iblisfbf.get(), w->ibfibf, angblisfqmx1,
                 angblisfqmx2, idibf, inibf, iqibf, irow.get(), ipos.get(), w->icolinb, icol.get(),
                 ipair.get(), iddbg.get(), ifoot.get(), colwork.get(), collen.get(), x);
  // 11. The fixed surfaces with their band rows as surface IDs.
  if (mw_blisf_surf != 0 && nblisf != 0) {
    std::string name;
    ug_case_name(name);
    name += ".BLISF";
    if (const int status = ru3_write_surf_grid_file(name, mmsg, nnode, 0, nbface, ibcibf, iddbg.get(),
                                                    nullptr, irfibf, inibf, x))
      return status;
  }
  // 9. Progress.
  if (mmsg == 1) {
    kibo3_message(2, 0, bl->nbln);
  } else if (mmsg == 2) {
    ug_message(ug_sprintf("BL Generation      : Nodes             =%10i", nnode));
    ug_message(ug_sprintf("BL Gen. Memory     : BL-BNodes         =%10i", bl->mblnb));
  }
  return 0;
}

// 12-15. BL nodes and faces, their records, the cut-surface curves, the columns.
int Kibo3_Blg_Run::bl_records()
{
  // 12. BL nodes; the per-node BLIS index (minus the BL node on BL faces).
  kibo3_iblnbinb(nbface, &nblnb, &nblnb1, nnode, ibcibf, w->iblnbinb, inibf);
  kibo3_iblisinb(1, nbface, nnode, w->iblisbf, w->iblnbinb, inibf, w->iblisinb);
  kibo3_iblis_curve_inb(nbface, nnode, ibcibf, w->ibfibf, w->iblisbf, w->iblnbinb, inibf, w->icurvinb);
  kibo3_iblisinb(2, nbface, nnode, iblisfbf.get(), w->iblnbinb, inibf, iblisfinb.get());
  for (INT_ n = 1; n <= nnode; ++n)
    mcurve = std::max(mcurve, w->icurvinb[n]);
  // 13. BL faces; the records sized for them.
  kibo3_iblnbiblf(nbface, &nblf, nnode, ibcibf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  bl->nblf = nblf;
  bl->nbln = bl->nblnb = nblnb;
  if (const int status = kibo3_realloc_bl(mmsg, nblf, nblnb, nnode, bl))
    return status;
  if (const int status = kibo3_realloc_bl_work(mmsg, nbface, nnode, bl, w))
    return status;
  iblact = bl->iblact;
  xbl = bl->xbl;
  // 14. The curves along the boundaries of the cut surfaces that leave a
  // BL node.
  ibfhint.reset(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1)));
  if (error)
    return ug_error(100700, "unable to allocate required memory");
  std::fill(ibfhint.get(), ibfhint.get() + nbface + 1, 0);
  if (nblis != 0 && mcurve != 0) {
    const ug_unique_ptr<INT_> idcurv(
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nblnb) + 1)));
    if (error)
      return ug_error(100700, "unable to allocate required memory");
    INT_ *ibeibf = nullptr, *idbe = nullptr;
    if (kibo3_be_check_struct()) {
      INT_ nbe = 0, *inibe = nullptr;
      kibo3_be_get_surf_edge_data(&nbe, &idbe, &inibe);
      if (const int status = molv4_ibeibf(nbe, nbface, nnode, inibe, inibf, &ibeibf))
        return status;
    }
    const ug_unique_ptr<INT_> ibeibf_own(ibeibf);
    if (const int status =
            kibo3_set_blis_curve_data(nbface, nnode, w->ibfibf, w->ibfin, w->ibfinp, w->iblisbf, w->icurvinb,
                                      w->iblnbinb, idcurv.get(), angdbe, inibf, x, ibeibf, idbe, &curves.p))
      return status;
    mcurve = 0;
    for (INT_ n = 1; n <= nnode; ++n)
      mcurve = std::max(mcurve, w->icurvinb[n]);
  }
  // Normals of the nodes on cut surfaces held to those surfaces.
  held.nblis = nblis;
  held.nbface = nbface;
  held.nblnb = nblnb;
  held.ibfhint = ibfhint.get();
  held.iblisbf = w->iblisbf;
  held.iblisinb = w->iblisinb;
  held.icurvinb = w->icurvinb;
  held.iblnbinb = w->iblnbinb;
  held.inbiblnb = w->inbiblnb;
  held.inibf = inibf;
  held.ibfiblnb = w->ibfiblnb;
  held.hbl = w->hbl;
  held.xbl = xbl;
  held.curves = curves.p;
  // 15. BL faces, BL nodes, neighbours and walk starts; the columns of the
  // fixed faces.
  cols.nblcol = nblcol;
  cols.icolinb = w->icolinb;
  cols.col = icol.get();
  cols.len = collen.get();
  cols.inbiblnb = w->inbiblnb;
  cols.iblnbinb = w->iblnbinb;
  cols.jblibl = w->jblibl;
  cols.x = x;
  kibo3_blinl_columns(cols, *ds_);
  kibo3_iblnbiblf(nbface, &nblf, nnode, ibcibf, w->iblfibf, w->iblfiblnb, w->inwork, w->iblnbinb, w->iniblf,
                  inibf);
  kibo3_blinl(nblnb, nblnb1, nnode, iblact, w->iblnbinb, w->inbiblnb, *del_, w->delbl, *ds_, w->dsbl,
              w->ds0bl, w->hbl, x, xbl);
  if (bl->mtbf == 1)
    for (INT_ d = 1; d <= nblnb; ++d)
      bl->ibltbf[d] = d;
  kibo3_iblfiblf(nbface, nblf, w->iblfibf, w->ibfibf, w->ifwork, w->iblfiblf);
  kibo3_iblfiblnb(nblf, w->iblfiblf, w->iblfiblnb, w->iniblf);
  kibo3_ibfiblnb(nblnb, nbface, w->ibfiblnb, w->iblisbf, w->iblnbinb, inibf);
  return 0;
}

// 16-21. The base level: coordinates, periodic pairs, normals, order, discontinuities.
int Kibo3_Blg_Run::base_level()
{
  // 16. The base-node coordinates open the coordinate stream.
  (void)ug_close_data("KIBO3_xbl_Data+");
  if (nblnb > 0)
    if (const int status = ug_save_double_data("KIBO3_xbl_Data+", 3, nblnb, nblnb, xbl + 3))
      return status;
  // 17. Periodic surfaces.
  if (const int status = kibo3_set_ps(0, nbface, &npsurf, ibcibf, idibf, *ierribf_, irfibf, &ps_ids, &ps_tms,
                                      &ps_xps0s, param))
    return status;
  if (npsurf > 0) {
    INT_ error = 0;
    const std::int64_t np = 3 * static_cast<std::int64_t>(nbface) + 1;
    ug_unique_ptr<INT_> ipoint(ug_alloc_array<INT_>(&error, ug_entries(np)));
    ug_unique_ptr<double> dspoint(ug_alloc_array<double>(&error, ug_entries(np)));
    ug_unique_ptr<double> xpoint(ug_alloc_array<double>(&error, ug_entries(np, 3)));
    if (error)
      return ug_error(100725, "unable to allocate required memory");
    if (const int status = kibo3_jnbinbps(nbface, nnode, nnpbchk, npsurf, w->ibfibf, idibf, ps_ids, *ierribf_,
                                          bdfmchk, ipoint.get(), inibf, w->idminb, w->inwork, dspoint.get(),
                                          ps_tms, x, xpoint.get(), ps_xps0s))
      return status;
    kibo3_jblnbiblnbps(nnode, npsurf, w->iblnbinb, w->idminb, w->inwork, w->ipsiblnb, w->jblnbiblnbps);
  }
  // 18. Smallest edge length per BL node on the BL surface, smoothed.
  timed("ru3_dfmin", [&] { ru3_dfmin(nblf, nblnb, w->iniblf, xbl, w->dfmin0bl, 1.0); });
  timed("ru3_bsmth", [&] {
    ru3_bsmth(mmsg, nblf, nblnb, ndfsmth, w->iniblf, w->iblwork, w->dfmin0bl, w->dblwork, dfsmthlim,
              dfsmthtol);
  });
  // 19. Face normals and the first node normals.
  jblibl = w->jblibl;
  jblibl[0] = 0;
  ru3_bfv(nblf, w->iniblf, xbl, w->bvf);
  if (const int status = timed("kibo3_blv", [&] {
        return kibo3_blv(0, nblf, nblnb, iblact, w->iniblf, w->iblfiblf, w->iblfiblnb, w->bvf, w->bvfc,
                         w->bvbl, xbl, &cols, &held);
      }))
    return status;
  // 20. Processing order: the BL nodes along the fixed faces first.
  INT_ nisf = 0;
  const ug_unique_ptr<INT_> irank(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nblnb) + 1)));
  if (error)
    return ug_error(100700, "unable to allocate required memory");
  if (const int status = kibo3_blisforder(nbface, nblisf, nblnb, &nisf, nnode, ibcibf, iblisfbf.get(),
                                          w->icolinb, w->iblnbinb, inibf, irank.get()))
    return status;
  kibo3_blorder(nblf, nblnb, bl->iblord, w->iniblf, w->jblord, w->bvbl, xbl, w->dblwork, w->iblwork, nisf,
                irank.get(), &cols);
  if (const int status = kibo3_blorder_ps(nblnb, npsurf, bl->iblord, w->jblord, w->jblnbiblnbps))
    return status;
  // 21. Discontinuity levels; the smoothing iterations of the nodes beside
  // sharp edges.
  kibo3_blsd(angbldd, angbldd2, tol_csmin, nbldd, nblf, nblnb, w->iblfiblf, w->iblfiblnb, iblact, w->iniblf,
             w->iblsd, w->bvbl, xbl);
  nsharp.reset(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nblnb) + 1)));
  if (error)
    return ug_error(100700, "unable to allocate required memory");
  kibo3_blsharp(nbldd, nblf, nblnb, nblsmth, w->iniblf, w->iblfiblf, w->iblsd, nsharp.get());
  return 0;
}

// 22-25. Surface-ID indices, SNS tables, the oct-tree, coincident nodes.
int Kibo3_Blg_Run::search_tables()
{
  // 22, 23. Surface-ID index per node and per BL node; SNS tables.
  kibo3_idminb(nbface, w->nid, nnode, ibcibf, idibf, w->idlist, w->idminb, inibf);
  kibo3_idmiblnb(nblnb, w->idmiblnb, w->idminb, w->inbiblnb);
  if (mbl == -1) {
    INT_ n = 0;
    double *values = nullptr;
    if (ug_get_double_param_vector("SNS", &n, &values, param) != 1)
      n = 0;
    INT_ error = 0;
    ug_free(w->isns0);
    ug_free(w->nsns);
    w->isns0 = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1));
    w->nsns = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1));
    if (error)
      return ug_error(100725, "unable to allocate required memory");
    if (const int status = kibo3_set_sns(mbl, 0, w->nid, nnode, w->idlist, w->idminb, &w->igsns, w->isns0,
                                         w->nsns, tol_ctol, w->dfminb, &w->sns, param))
      return status;
  }
  sns = {w->igsns, w->isns0, w->nsns, w->sns};
  // 24. Oct-tree of the grid nodes.
  if (timers)
    ug_cpu_timer("stop", "kibo3_blinl");
  otb_free(w->otb);
  w->otb = nullptr;
  if (const INT_ status = timed(
          "otb_create", [&] { return otb_create(mmsg, nnode, nnpbchk, w->dfminb, x, &w->otb, bdfmchk); }))
    return static_cast<int>(status);
  // 25. Coincident BL nodes; concave smoothing layers.
  kibo3_iblnbtbf(bl->mtbf, nbface, nblnb, ibcibf, w->iblnbinb, w->iblnbtbf, w->inbiblnb, inibf, w->dfminb, x,
                 w->otb);
  kibo3_isliblnb(nblf, nblnb, nblsmthl, &nsmthl, w->iblfiblf, w->iblfiblnb, w->iniblf, w->isliblnb, w->iblsd);
  return 0;
}

// 26, L1-L20. The levels, from the first until the layers are done.
int Kibo3_Blg_Run::grow_levels()
{
  // 26. The first level.
  ibl = 1;
  jbl = 1;
  jblibl[1] = 1;
  nblmin = nbl;
  nblact = 0;
  nodes = {iblact,  w->idmiblnb, w->delbl, w->dfminbl, w->dflbl, w->dsbl,
           w->dhbl, w->dsblf,    w->dsblp, w->ds0bl,   w->hbl};
  do {
    if (const int status = level_spacing())
      return status;
    if (const int status = level_candidates())
      return status;
    if (const int status = check_sweeps())
      return status;
    if (const int status = level_end())
      return status;
  } while (jbl < nbl && nblact != 0 && ibl <= w->nbld);
  return 0;
}

// L1-L7. The front's lengths, layer counts and the spacing of the level.
int Kibo3_Blg_Run::level_spacing()
{
  // L1.
  if (mmsg == 2) {
    ug_message(ug_sprintf("BL Generation      : BL Level          =%10i", ibl));
    ug_message(ug_sprintf("BL Generation      : BL Sub-Level      =%10i", jbl));
  }
  // L2, L3. Front edge lengths and the isotropic length scale.
  timed("ru3_dfmin", [&] { ru3_dfmin(nblf, nblnb, w->iniblf, xbl, w->dfminbl, 1.0); });
  if (mdfblminm == 0) {
    std::copy(w->dfmin0bl, w->dfmin0bl + nblnb + 1, w->dflbl);
  } else {
    std::copy(w->dfminbl, w->dfminbl + nblnb + 1, w->dflbl);
    timed("ru3_bsmth", [&] {
      ru3_bsmth(mmsg, nblf, nblnb, ndfsmth, w->iniblf, w->iblwork, w->dflbl, w->dblwork, dfsmthlim,
                dfsmthtol);
    });
    for (INT_ i = 1; i <= nblnb; ++i)
      w->dflbl[i] = std::min(w->dflbl[i], w->dfmin0bl[i]);
  }
  // L4. Specified layer counts.
  if (ibl == 1) {
    const int status = timed("kibo3_nblidm", [&] {
      int s = kibo3_nblidm(nbl, &nblmin, w->nid, w->idlist, &w->nblidm, param);
      if (s == 0)
        s = kibo3_nblidm_lim(cblmnrmin, cblsmax, cdsnbl, mbl, mnbllim, nbl, nblnb, w->nid, w->idmiblnb,
                             w->nblidm, w->delbl, w->dflbl, w->ds0bl);
      return s;
    });
    if (status)
      return status;
  }
  // L5. Rings round the nodes on fixed-face columns; once there are any,
  // the thickness factor is made at every later level.
  INT_ nsmthlisf = 0;
  timed("kibo3_isliblnbisf", [&] {
    kibo3_isliblnbisf(ibl, mdsblfisf, nblf, nblnb, nblsmthlisf, &nsmthlisf, w->iblfiblf, w->iblfiblnb, iblact,
                      w->iniblf, w->isliblnbisf, cols);
  });
  if (nsmthlisf != 0)
    mdsblf = -1;
  // L6. Spacing thickness factor, then its counterpart near fixed faces.
  timed("kibo3_bldsf", [&] {
    kibo3_bldsf(dsblfmax, ibl, mdsblf, nblf, nblnb, nsmthl, w->iblfiblf, w->iblfiblnb, iblact, w->iniblf,
                w->isliblnb, w->iblsd, w->bvbl, xbl, w->dsblf, w->dblwork, w->dblwork2, w->bvblw2, mdsblfisf,
                w->isliblnbisf, &cols);
  });
  timed("kibo3_bldsfisf", [&] {
    kibo3_bldsfisf(dsblfisfmax, ibl, mdsblfisf, nblf, nblnb, nsmthlisf, w->iblfiblf, w->iblfiblnb, w->iniblf,
                   w->isliblnbisf, w->dblwork, w->dsbl, w->dsblf, cols);
  });
  // L7. Spacing of the level and the sub-level jump.
  timed("kibo3_bldsc", [&] {
    kibo3_bldsc(cblmnr, cblsmax, ibl, &jbl, iblri, mbl, nbl, nbldiff, nblmin, nblnb, &cbldsm, nodes, sns,
                &cols);
  });
  jblibl[ibl + 1] = jbl;
  return 0;
}

// L8-L14. Normals and the candidate nodes, checked against periodic pairs, cut surfaces and nearby surfaces.
int Kibo3_Blg_Run::level_candidates()
{
  // L8. Node normals.
  if (const int status = timed("kibo3_blv", [&] {
        return kibo3_blv(ibl, nblf, nblnb, iblact, w->iniblf, w->iblfiblf, w->iblfiblnb, w->bvf, w->bvfc,
                         w->bvbl, xbl, &cols, &held);
      }))
    return status;
  timed("kibo3_blvmd", [&] {
    kibo3_blvmd(ibl, nblf, nblnb, nsmthl, iblact, w->iniblf, w->iblfiblf, w->iblfiblnb, w->iblfibf, iqibf,
                w->isliblnb, w->bvbl, &cols, &held);
  });
  timed("kibo3_blvm", [&] {
    kibo3_blvm(cblsmaxs, cblsmaxsd, cblsmthd, ibl, nblf, nblnb, nblsmth, iblact, w->iniblf, w->iblfiblf,
               w->iblfibf, iqibf, w->iblsd, w->bvbl, w->bvblw, w->bvblw2, w->hbl, w->dfmin0bl, &cols, &held,
               nsharp.get());
  });
  // L9. Discontinuity function file.
  if (ibl == 1 && mw_blsd_func == 1) {
    std::string name;
    ug_case_name(name);
    kibo3_func_blsd(nblnb, nnode, w->inbiblnb, w->iblsd, w->bvbl, w->dnwork, w->xnwork);
    const Kibo3_Label s("BL_SD_Function"), v("BL_Normal_Vector");
    if (const int status =
            ru3_write_func_file(name + ".BLSD.sfunc", mmsg, 3, nnode, 1, 1, 0, 0, s.text, v.text, nullptr,
                                nullptr, w->dnwork, w->xnwork, nullptr, nullptr))
      return status;
    std::string surf = name + ".BLSD";
    if (const int status =
            ru3_write_surf_grid_file(surf, mmsg, nnode, 0, nbface, ibcibf, idibf, nullptr, irfibf, inibf, x))
      return status;
  }
  // L10, L11. SNS limit; candidates.
  INT_ msns = 0;
  timed("kibo3_blchksns",
        [&] { kibo3_blchksns(ibl, jbl, mbl, &msns, nblnb, iblact, w->idmiblnb, w->igsns, w->nsns); });
  timed("kibo3_bladd", [&] {
    kibo3_bladd(ibl, mmsg, nblnb, &nblact, iblact, w->bvbl, w->dhbl, w->dsblf, xbl, w->xblc, &cols);
  });
  if (nblis > 0 && nblact > 0)
    kibo3_bladdis(ibl, nblnb, &nblact, iblact, w->iblisinb, w->icurvinb, w->inbiblnb, w->dhbl, w->dsblf,
                  w->hbl, w->xblc, curves.p);
  // L12. Periodic pairs.
  if (nblact != 0) {
    timed("kibo3_blchkps", [&] {
      kibo3_blchkps(ibl, mmsg, 1, &nblact, nblnb, npsurf, iblact, w->jblnbiblnbps, xbl, w->xblc);
    });
    if (nblact != 0)
      timed("kibo3_blchkpsx", [&] {
        kibo3_blchkpsx(ibl, nblnb, npsurf, iblact, w->ipsiblnb, w->jblnbiblnbps, ps_tms, w->xblc, ps_xps0s);
      });
  }
  // L13. Candidates on the surfaces the layers cut.
  if (nblis > 0 && nblact != 0) {
    const INT_ before = nblact;
    timed("kibo3_blchkis", [&] {
      kibo3_blchkis(cdfnbl, ibl, mmsg, nbface, &nblact, nblnb, w->ibfibf, w->iblfibf, w->ibfiblnb,
                    w->iblfiblnb, iblact, w->iblisbf, w->iblisinb, w->icurvinb, w->iblnbinb, w->inbiblnb,
                    inibf, w->ifwork2, w->bvbl, w->dfmin0bl, w->dfminb, w->dsbl, w->dsblf, x, xbl, w->xblc);
    });
    periodic(1, before);
  }
  // L14. Search list and closeness to surfaces that grow no layers.
  if (nblact != 0) {
    timed("ru3_dfmax", [&] { ru3_dfmax(nblf, nblnb, w->iniblf, xbl, w->dfmaxbl, 1.0); });
    const int status = timed("kibo3_iblnbiblnb", [&] {
      return kibo3_iblnbiblnb(bdfmchk, cblsrchbb, ibl, mmsg, &w->mlist, nblnb, nnpbchk, iblact,
                              &w->iblnbiblnb, w->iblnbtbf, w->iblnbiblnbp, w->iblwork, w->dfmaxbl, w->dsbl,
                              w->dsblf, w->xblc);
    });
    if (status)
      return status;
    const INT_ before = nblact;
    timed("kibo3_blchkb", [&] {
      kibo3_blchkb(cblsrchbb2, cdfn, cdfnbl, tol_csmini, ibl, mmsg, nblnb, nnode, &nblact, iblact,
                   w->iblisinb, w->icurvinb, w->icolinb, w->inbiblnb, w->inwork, w->dfmin0bl, w->dfminb,
                   w->dsbl, w->dsblf, x, xbl, w->xblc, w->otb);
    });
    periodic(1, before);
  }
  return 0;
}

// L15. The check sweeps, repeated while they remove candidates.
int Kibo3_Blg_Run::check_sweeps()
{
  // L15. Check sweeps.
  if (nblact != 0) {
    const kibo3_blsub sub{cblmnr,   cblsmax,  ibl,         mbl,         jblibl, iblact,   w->icolinb,
                          cols.col, cols.len, w->inbiblnb, w->idmiblnb, sns,    w->delbl, w->dflbl,
                          w->dhbl,  w->ds0bl, w->hbl,      x,           xbl,    w->xblc};
    INT_ c4 = nblact, c8 = nblact;
    for (INT_ sweep = 1;; ++sweep) {
      const INT_ cc = nblact;
      if (nblact != 0 && (sweep == 1 || nblact < c4)) {
        const INT_ before = nblact;
        timed("kibo3_blchk", [&] {
          kibo3_blchk(cparam, ibl, mmsg, nblnb, &nblact, w->iblfiblf, w->iblfiblnb, w->icolinb, iblact,
                      w->iblnbiblnb, w->iblnbtbf, w->iniblf, w->inbiblnb, w->iblnbiblnbp, w->iblwork,
                      w->dfmin0bl, w->dsbl, w->dsblf, xbl, w->xblc);
        });
        periodic(1, before);
      }
      c4 = nblact;
      if (nblact != 0 && sweep == 1) {
        const INT_ before = nblact;
        timed("kibo3_blchkbf", [&] {
          kibo3_blchkbf(cblnrchkbf, cdffblm1, cdffblm2, ibl, mmsg, &nblact, nblf, iblact, w->icolinb,
                        w->iniblf, w->inbiblnb, w->dfmin0bl, w->dsbl, w->dfbf2, xbl, w->xblc);
        });
        periodic(1, before);
      }
      if (nblact != 0 && (sweep == 1 || nblact < c8)) {
        const INT_ before = nblact;
        timed("kibo3_blchkq", [&] {
          kibo3_blchkq(qparam, mmsg, &nblact, nblf, nblnb, w->iblfiblf, w->iblfiblnb, bl->iblord, w->iniblf,
                       w->jblord, w->iblsd, sub);
        });
        periodic(1, before);
        c8 = nblact;
      }
      for (;;) {
        if (!(nblact != 0 && (sweep == 1 || nblact < cc)))
          break;
        const INT_ before = nblact;
        timed("kibo3_blchkv", [&] {
          kibo3_blchkv(tol_ctolm, mblchkv, mmsg, &nblact, nblf, nblnb, w->iblfiblf, w->iblfiblnb, bl->iblord,
                       w->iniblf, w->jblord, sub);
        });
        periodic(1, before);
        if (nblact == 0 || nblact >= before)
          break;
      }
      if (!(nblact != 0 && nblact < c4))
        break;
    }
  }
  return 0;
}

// L16-L20. Insertion and the end of the layers at this level.
int Kibo3_Blg_Run::level_end()
{
  // L16. Insertion.
  if (nblact != 0) {
    const int status = timed("kibo3_blins", [&] {
      return kibo3_blins(cblmnr, cblsmax, ibl, 2, mbl, mmsg, &bl->nbln, nblnb, jblibl, iblact, w->idmiblnb,
                         sns, w->delbl, w->dflbl, w->dhbl, w->ds0bl, w->hbl, xbl, w->xblc, w->xblp, &cols);
    });
    if (status)
      return status;
  }
  // L17, L18. Termination.
  if (nblact != 0) {
    const INT_ before = nblact;
    timed("kibo3_blendg", [&] {
      kibo3_blendg(cend, cblmnr, cblmnrmin, cblsmax, ibl, mbl, mblend, mmsg, &nblact, nblnb, jblibl, iblact,
                   w->icolinb, w->idmiblnb, w->igsns, w->inbiblnb, cols.len, w->nsns, w->delbl, w->dflbl,
                   w->dsbl, w->hbl);
    });
    periodic(2, before);
  }
  if (nblact != 0) {
    const INT_ before = nblact;
    timed("kibo3_blend", [&] {
      kibo3_blend(ibl, mbl, mmsg, &nblact, nbldiff, nblf, nblnb, jblibl, w->iblfiblf, w->iblfiblnb, iblact,
                  w->iblisinb, w->icolinb, w->iniblf, w->idmiblnb, w->inbiblnb, w->nblidm);
    });
    periodic(2, before);
  }
  // L19, L20.
  ++ibl;
  return 0;
}

// 27-31. The last layer and the outer surface of the layers.
int Kibo3_Blg_Run::outer_surface()
{
  // 27, 28. Final layer; the coordinate stream closed.
  timed("kibo3_blfinal", [&] {
    kibo3_blfinal(jbl, 2, mblelc, mblfinal, mmsg, &bl->nbln, nblnb, npsurf, jblibl, iblact, w->icolinb,
                  w->inbiblnb, w->jblnbiblnbps, xbl, w->xblp);
  });
  if (const int status = ug_save_double_data("KIBO3_xbl_Data+", 3, 0, 1, xbl + 3))
    return status;
  // 29. Reconnection flags; the outer surface of the layers.
  kibo3_irfibf(nbface, nbldiff, nblrbf, ibcibf, w->iblfiblf, iblact, w->iniblf, irfibf);
  timed("kibo3_blexbf", [&] { kibo3_blexbf(nbface, ibcibf, w->iniblf, inibf, x, xbl); });
  ru3_irfibf(nbface, nnode, ibcibf, w->ibfibf, idibf, inibf, irfibf, w->inwork);
  // 30. Progress.
  if (mmsg == 1)
    kibo3_message(2, jbl, bl->nbln);
  else if (mmsg == 2)
    ug_message(ug_sprintf("BL Generation      : BL Nodes          =%10i", bl->nbln));
  // 31. Quads on the outer surface.
  kibo3_iqibfm2(angbd, angqbfq, mblelc, mmsg, nbface, ibcibf, w->ibfibf, iblact, w->iblnbinb, iqibf, inibf,
                x);
  return 0;
}

// 32, 33. The cut surfaces meshed again around the layers; the records regrown.
int Kibo3_Blg_Run::remesh_cuts()
{
  // 32. For an open domain the cut surfaces go: the layers' faces alone are
  // kept. Otherwise the fixed faces the layers covered are removed, the
  // column nodes the layers took merged into their feet; then the other cut
  // surfaces are meshed again around the foot of the layers.
  const bool cut = nblis > 0 || nblisf > 0;
  if (mopen == 2 && cut) {
    if (const int status = timed("kibo3_extract_surf", [&] {
          return kibo3_extract_surf(2, 0, &nbface, &nnode, ibcibf_, idibf_, iqibf_, irfibf_, inibf_,
                                    w->ifwork, del_, ds_, x_);
        }))
      return status;
    take_surface();
    nblis = nblisf = 0;
  }
  if (nblisf > 0) {
    const ug_unique_ptr<INT_> ilev = node_ints(1), imap = node_ints(1);
    if (error)
      return ug_error(100700, "unable to allocate required memory");
    timed("kibo3_blisfgen", [&] {
      kibo3_blisfgen(mmsg, &nbface, nblisf, nblnb, &nnode, ibcibf, w->ibfibf, irow.get(), ilev.get(), iblact,
                     iblisfinb.get(), w->icolinb, iblisfbf.get(), w->iblisbf, idibf, icol.get(), w->inbiblnb,
                     inibf, iqibf, irfibf, imap.get(), collen.get(), x);
    });
    INT_ nb = 0, nb1 = 0;
    kibo3_iblnbinb(nbface, &nb, &nb1, nnode, ibcibf, w->iblnbinb, inibf);
  }
  if (nblis > 0) {
    if (const int status = timed("kibo3_blisgen", [&] {
          return kibo3_blisgen(mcurve, mmsg, &nbface, nblis, &nnode, ibcibf_, w->iblnbinb, idibf_, ierribf_,
                               inibf_, iqibf_, irfibf_, w->dsblp, w->hbl, x_, curves.p, param);
        }))
      return status;
    take_surface();
  }
  // 33. Records grown again for the counts the re-meshing left.
  if (const int status = kibo3_realloc_bl(mmsg, nblf, nblnb, nnode, bl))
    return status;
  if (const int status = kibo3_realloc_bl_work(mmsg, nbface, nnode, bl, w))
    return status;
  if (cut) {
    // The nodes were renumbered in order: the BL nodes keep their numbers.
    INT_ nb = 0, nb1 = 0;
    kibo3_iblnbinb(nbface, &nb, &nb1, nnode, ibcibf, w->iblnbinb, inibf);
    for (INT_ n = 1; n <= nnode; ++n)
      if (w->iblnbinb[n] > 0)
        w->inbiblnb[w->iblnbinb[n]] = n;
  }
  return 0;
}

// 34-39. Transparent faces merged, the BL record saved, spacing for the new boundary.
int Kibo3_Blg_Run::merge_and_spacing()
{
  // 34. Transparent faces on which no layer grew on either side are one
  // face again; the BL nodes may be numbered anew (ibltbf).
  bool renumbered = false;
  if (bl->mtbf == 1) {
    kibo3_tbfm(bl->mtbf, &nbface, nblf, &bl->nblfm, bl->nbln, nblnb, &bl->nblnbm, &bl->nbltm, &nnode, ibcibf,
               iblact, w->iblnbinb, bl->ibltbf, idibf, *ierribf_, bl->itbfn, iqibf, irfibf, inibf, w->inwork,
               w->icurvinb, x);
    for (INT_ d = 1; d <= nblnb && !renumbered; ++d)
      renumbered = bl->ibltbf[d] != d;
  } else {
    bl->nblfm = bl->nblf;
    bl->nblnbm = bl->nblnb;
    bl->nbltm = bl->nbln;
  }
  // 35. The BL record saved for the merge.
  if (const int status = kibo3_save_bl_data(bl->mtbf == 1 ? nnode : 0, bl))
    return status;
  // 36. del and ds for the nodes the layers added.
  if (nnode > nnode0) {
    INT_ error = 0;
    const std::size_t n1 = ug_entries(static_cast<std::int64_t>(nnode) + 1);
    double *d1 = ug_realloc_array<double>(&error, *del_, n1);
    if (!error)
      *del_ = d1;
    double *d2 = error ? nullptr : ug_realloc_array<double>(&error, *ds_, n1);
    if (!error)
      *ds_ = d2;
    if (error)
      return ug_error(100700, "unable to allocate required memory");
  }
  // 37, 38. Node distribution function of the new boundary into del; the
  // last layer spacing of each BL node into ds.
  ru3_df(nbface, nnode, 0, ibcibf, inibf, nullptr, w->inwork, x, *del_, cdf, cdf2, cdff);
  INT_ nblnbm = 0;
  kibo3_iblnbinb(nbface, &nblnbm, &nblnb1, nnode, ibcibf, w->iblnbinb, inibf);
  // After a merge the per-BL-node values are carried to the new numbering,
  // and the grid node of every old BL node is the merged grid's.
  const double *dsblp = w->dsblp;
  iblact_now = iblact;
  if (renumbered) {
    std::fill(w->iblwork, w->iblwork + nblnb + 1, 0);
    for (INT_ n = 1; n <= nnode; ++n)
      if (w->iblnbinb[n] > 0)
        w->iblwork[w->iblnbinb[n]] = n;
    for (INT_ d = 1; d <= nblnb; ++d)
      w->inbiblnb[d] = bl->ibltbf[d] > 0 ? w->iblwork[bl->ibltbf[d]] : 0;
    std::fill(w->dblwork, w->dblwork + nblnb + 1, 0.0);
    kibo3_tbfm_carry(nblnb, bl->ibltbf, w->dsblp, w->dblwork);
    std::fill(w->iblwork, w->iblwork + nblnb + 1, 0);
    kibo3_tbfm_carry(nblnb, bl->ibltbf, iblact, w->iblwork);
    dsblp = w->dblwork;
    iblact_now = w->iblwork;
  }
  kibo3_save_ds(nnode, w->iblnbinb, dsblp, *ds_);
  // 39. Quad marks whose partner the merge removed.
  if (bl->mtbf != 0 && iqibf) {
    if (const int status = ru3_ibfin(nbface, &w->mbedge, nnode, &nlist, inibf, &w->ibfin, w->ibfinp))
      return status;
    if (const int status = ru3_ibfibf(1, mmsg, 1, 0, nbface, ibcibf, w->ibfin, inibf, irfibf, nullptr,
                                      w->ibfinp, w->ifwork, w->ifwork2, w->ibfibf, nullptr, x))
      return status;
    kibo3_iqibfm(bl->mtbf, nbface, w->ibfibf, iqibf);
  }
  return 0;
}

// 40. Debug files and the timers' summary.
int Kibo3_Blg_Run::debug_files()
{
  // 40. Debug files.
  std::string name;
  ug_case_name(name);
  if (mw_bl_func != 0) {
    kibo3_func_bl(nbface, nnode, ibcibf, iblact_now, inibf, w->dnwork);
    const Kibo3_Label s("BL_Layers");
    if (const int status =
            ru3_write_func_file(name + ".BL.sfunc", mmsg, 3, nnode, 1, 0, 0, 0, s.text, nullptr, nullptr,
                                nullptr, w->dnwork, nullptr, nullptr, nullptr))
      return status;
  }
  if (mw_blds_func != 0) {
    kibo3_func_blds(nblnb, nnode, w->inbiblnb, w->dsblp, w->bvbl, w->dnwork, w->xnwork);
    const Kibo3_Label s("BL_Normal_Spacing"), v("BL_Normal_Vector");
    if (const int status =
            ru3_write_func_file(name + ".BLDS.sfunc", mmsg, 3, nnode, 1, 1, 0, 0, s.text, v.text, nullptr,
                                nullptr, w->dnwork, w->xnwork, nullptr, nullptr))
      return status;
  }
  if (mw_bl_func != 0 || mw_blds_func != 0 || mw_bl_surf != 0) {
    std::string surf = name + (mw_blds_func != 0 ? ".BLDS" : ".BL");
    if (const int status =
            ru3_write_surf_grid_file(surf, mmsg, nnode, 0, nbface, ibcibf, idibf, nullptr, irfibf, inibf, x))
      return status;
  }
  if (timers) {
    ug_message("");
    ug_message("KIBO3 BLG: CPU USAGE SUMMARY");
    ug_message("");
    for (const char *t : kibo3_timers)
      ug_cpu_timer("output", t);
  }
  return 0;
  return 0;
}

} // namespace

int kibo3_blgen(INT_ mmsg, INT_ *nbface_, INT_ *nnode_, INT_ **ibcibf_, INT_ **idibf_, INT_ **ierribf_,
                INT_ **inibf_, INT_ **iqibf_, INT_ **irfibf_, double **del_, double **ds_, double **x_,
                kibo3_bl_struct *bl, kibo3_bl_work_struct *w, UG_Param_Struct *param)
{
  Kibo3_Blg_Run run(mmsg, nbface_, nnode_, ibcibf_, idibf_, ierribf_, inibf_, iqibf_, irfibf_, del_, ds_, x_,
                    bl, w, param);
  return run.run();
}
