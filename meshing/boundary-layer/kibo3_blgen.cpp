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

// The parameters of task 2, each starting at its table's default.
struct Kibo3_Blg_Param {
  UG_Param_Struct *param;
  INT_ i(const char *name, INT_ def) const
  {
    INT_ v = def;
    (void)ug_get_int_param(name, &v, param);
    return v;
  }
  double d(const char *name, double def) const
  {
    double v = def;
    (void)ug_get_double_param(name, &v, param);
    return v;
  }
};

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

} // namespace

int kibo3_blgen(INT_ mmsg, INT_ *nbface_, INT_ *nnode_, INT_ **ibcibf_, INT_ **idibf_, INT_ **ierribf_,
                INT_ **inibf_, INT_ **iqibf_, INT_ **irfibf_, double **del_, double **ds_, double **x_,
                kibo3_bl_struct *bl, kibo3_bl_work_struct *w, UG_Param_Struct *param)
{
  (void)ierribf_;
  INT_ &nbface = *nbface_;
  INT_ &nnode = *nnode_;

  // 1. Parameters, timers, tolerances.
  const Kibo3_Blg_Param p{param};
  const INT_ cpu_timer = p.i("cpu_timer", 0);
  const INT_ iblri = p.i("iblri", 5), mbl = p.i("mbl", 0), mblelc = p.i("mblelc", 0);
  const INT_ mblend = p.i("mblend", 1), mblfinal = p.i("mblfinal", 0), mblidsmth = p.i("mblidsmth", 0);
  const INT_ mdfblminm = p.i("mdfblminm", 0), mnbllim = p.i("mnbllim", 0);
  INT_ mdsblf = p.i("mdsblf", 1);
  const INT_ mbv_mode = p.i("mbv_mode", 1), msetabl = p.i("msetabl", 1);
  const INT_ mw_blds_func = p.i("mw_blds_func", 0), mw_bl_func = p.i("mw_bl_func", 0);
  const INT_ mw_blsd_func = p.i("mw_blsd_func", 0), mw_bl_surf = p.i("mw_bl_surf", 0);
  const INT_ nbl = p.i("nbl", 10000), nbldd = p.i("nbldd", 5), nbldiff = p.i("nbldiff", 0);
  const INT_ nblidsmthl = p.i("nblidsmthl", 20), nblrbf = p.i("nblrbf", 20), nblsmth = p.i("nblsmth", 20);
  const INT_ nblsmthl = p.i("nblsmthl", 10), ndfsmth = p.i("ndfsmth", 100), nnpbchk = p.i("nnpbchk", 100);
  const double angbd = p.d("angbd", 140), angbldd = p.d("angbldd", 15), angbldd2 = p.d("angbldd2", 85);
  const double angblqmax = p.d("angblqmax", 165), angqbfq = p.d("angqbfq", 160);
  const double ang_bv_disc = p.d("ang_bv_disc", 30), ang_bv_sharp = p.d("ang_bv_sharp", 179.99);
  const double ang_bv_smooth = p.d("ang_bv_smooth", 2), bdfmchk = p.d("bdfmchk", 1);
  const double bv_det_tol = p.d("bv_det_tol", 1e-3), bv_diff_tol = p.d("bv_diff_tol", 1e-6);
  const double bv_ev_sharp = p.d("bv_ev_sharp", 1e-6);
  const double cblmnr = p.d("cblmnr", 0.7), cblmnrmin = p.d("cblmnrmin", 0.25);
  const double cblnrchkbf = p.d("cblnrchkbf", 0.7), cblsmax = p.d("cblsmax", 1);
  const double cblsmaxs = p.d("cblsmaxs", 0.5), cblsmaxsd = p.d("cblsmaxsd", 1),
               cblsmthd = p.d("cblsmthd", 0.5);
  const double cblsrchbb = p.d("cblsrchbb", 3), cblsrchbb2 = p.d("cblsrchbb2", 1.2);
  double cbldsm = p.d("cbldsm", 0.5);
  const double cblend = p.d("cblend", 0.1), cslend = p.d("cslend", 0.5);
  const double cdf = p.d("cdf", 1.2), cdf2 = p.d("cdf2", 1.2), cdff = p.d("cdff", 1.5);
  const double cdffblm1 = p.d("cdffblm1", 1.5), cdffblm2 = p.d("cdffblm2", 1);
  const double cdfn = p.d("cdfn", 0.7), cdfnbl = p.d("cdfnbl", 0.25), cdsnbl = p.d("cdsnbl", 10);
  const double cdsblr = p.d("cdsblr", 1.2), cdsblrm = p.d("cdsblrm", 2), dcdsblr = p.d("dcdsblr", 1.1);
  const double csmin = p.d("csmin", 0.8), csmini = p.d("csmini", 0.25), ctol = p.d("ctol", 0.94);
  const double dfsmthlim = p.d("dfsmthlim", 0.1), dfsmthtol = p.d("dfsmthtol", 1e-3);
  const double dsblfmax = p.d("dsblfmax", 100), angdbe = p.d("angdbe", 30);
  const double angblisfqmx1 = p.d("angblisfqmx1", 140), angblisfqmx2 = p.d("angblisfqmx2", 15);
  const INT_ mw_blisf_surf = p.i("mw_blisf_surf", 0), mopen = p.i("mopen", 0);
  const kibo3_blchkq_param qparam{p.d("angblqfmax", 170),
                                  p.d("angblqfmax2", 179),
                                  angblqmax,
                                  p.d("angblqmaxd", 175),
                                  p.d("angblqmaxd2", 179),
                                  p.d("angblsd", 2),
                                  p.d("angrbfsd", 2),
                                  p.d("cblcncv", 0),
                                  p.d("cblcncvmnr", 0.9),
                                  mblelc,
                                  p.i("mblqfchk", 0),
                                  nbldd,
                                  p.i("nblpnmin", 3)};
  const INT_ mblchkv = p.i("mblchkv", 1);
  const double cblchkbb = p.d("cblchkbb", 0), cblisfm = p.d("cblisfm", 0.25), sminj = p.d("sminj", 0.3);
  const double ctolm = p.d("ctolm", 0.88);
  const INT_ mdsblfisf = p.i("mdsblfisf", 1), nblsmthlisf = p.i("nblsmthlisf", 20);
  const double dsblfisfmax = p.d("dsblfisfmax", 50);
  const bool timers = cpu_timer != 0;
  const Kibo3_Timer timed{timers};
  if (timers)
    for (const char *t : kibo3_timers)
      ug_cpu_timer("create", t);
  double r = 0.0;
  ug_round_off_error(&r);
  const double tol_ctol = std::pow(r, ctol), tol_csmin = std::pow(r, csmin), tol_csmini = std::pow(r, csmini);
  const double tol_ctolm = std::pow(r, ctolm);
  const kibo3_blchk_param cparam{cblchkbb, cblisfm, cdfn, cdfnbl, tol_csmini, sminj};
  const INT_ nnode0 = nnode;
  const double cend = mbl == 2 ? cslend : cblend;
  if (timers)
    ug_cpu_timer("start", "kibo3_blinl");

  // 2. Node-normal settings for this task only.
  const Kibo3_Bv_Restore bv_restore;
  ru3_bv_ls_def_param(mbv_mode, ang_bv_disc, ang_bv_sharp, ang_bv_smooth, bv_det_tol, bv_diff_tol,
                      bv_ev_sharp);

  INT_ *ibcibf = *ibcibf_, *idibf = *idibf_, *inibf = *inibf_, *irfibf = *irfibf_;
  INT_ *iqibf = iqibf_ ? *iqibf_ : nullptr;
  double *x = *x_;

  // 3. Faces around nodes, face neighbours, quad pairs.
  INT_ nlist = 0;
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
  INT_ nblis = 0;
  ru3_iblisibf(1, nbface, &nblis, ibcibf, w->ibfibf, idibf, w->ifwork, w->iblisbf);
  Kibo3_Geom_Scope geom;
  if (nblis > 0) {
    if (const int status = geom.make())
      return status;
    if (const int status =
            kibo3_def_geom(tol_csmin, mmsg, nbface, nblis, nnode, ibcibf, w->iblisbf, inibf, x))
      return status;
  }
  // 10. The fixed cut surfaces and the columns their grid lines make.
  INT_ error = 0;
  const auto face_ints = [&]() {
    return ug_unique_ptr<INT_>(
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1)));
  };
  const auto node_ints = [&](std::int64_t width) {
    return ug_unique_ptr<INT_>(
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, width)));
  };
  ug_unique_ptr<INT_> iblisfbf = face_ints(), irow = face_ints(), ipair = face_ints(), iddbg = face_ints();
  ug_unique_ptr<INT_> icol = node_ints(1), ipos = node_ints(1), ifoot = node_ints(1), collen = node_ints(1);
  ug_unique_ptr<INT_> iblisfinb = node_ints(1), colwork = node_ints(5);
  if (error)
    return ug_error(100700, "unable to allocate required memory");
  INT_ nblisf = 0, nblcol = 0;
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
  // 12. BL nodes; the per-node BLIS index (minus the BL node on BL faces).
  INT_ nblnb = 0, nblnb1 = 0;
  kibo3_iblnbinb(nbface, &nblnb, &nblnb1, nnode, ibcibf, w->iblnbinb, inibf);
  kibo3_iblisinb(1, nbface, nnode, w->iblisbf, w->iblnbinb, inibf, w->iblisinb);
  kibo3_iblis_curve_inb(nbface, nnode, ibcibf, w->ibfibf, w->iblisbf, w->iblnbinb, inibf, w->icurvinb);
  kibo3_iblisinb(2, nbface, nnode, iblisfbf.get(), w->iblnbinb, inibf, iblisfinb.get());
  INT_ mcurve = 0;
  for (INT_ n = 1; n <= nnode; ++n)
    mcurve = std::max(mcurve, w->icurvinb[n]);
  // 13. BL faces; the records sized for them.
  INT_ nblf = 0;
  kibo3_iblnbiblf(nbface, &nblf, nnode, ibcibf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  bl->nblf = nblf;
  bl->nbln = bl->nblnb = nblnb;
  if (const int status = kibo3_realloc_bl(mmsg, nblf, nblnb, nnode, bl))
    return status;
  if (const int status = kibo3_realloc_bl_work(mmsg, nbface, nnode, bl, w))
    return status;
  INT_ *iblact = bl->iblact;
  double *xbl = bl->xbl;
  // 14. The curves along the boundaries of the cut surfaces that leave a
  // BL node.
  Kibo3_Curves curves;
  const ug_unique_ptr<INT_> ibfhint(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1)));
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
  kibo3_cut held;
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
  kibo3_columns cols;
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
  // 16. The base-node coordinates open the coordinate stream.
  (void)ug_close_data("KIBO3_xbl_Data+");
  if (nblnb > 0)
    if (const int status = ug_save_double_data("KIBO3_xbl_Data+", 3, nblnb, nblnb, xbl + 3))
      return status;
  // 17. Periodic surfaces.
  INT_ npsurf = 0, *ps_ids = nullptr;
  double *ps_tms = nullptr, *ps_xps0s = nullptr;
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
  INT_ ibl = 0, jbl = 0;
  INT_ *jblibl = w->jblibl;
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
  // 21. Discontinuity levels.
  kibo3_blsd(angbldd, angbldd2, tol_csmin, nbldd, nblf, nblnb, w->iblfiblf, w->iblfiblnb, iblact, w->iniblf,
             w->iblsd, w->bvbl, xbl);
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
  const kibo3_sns_tables sns{w->igsns, w->isns0, w->nsns, w->sns};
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
  INT_ nsmthl = 0;
  kibo3_isliblnb(nblf, nblnb, nblsmthl, &nsmthl, w->iblfiblf, w->iblfiblnb, w->iniblf, w->isliblnb, w->iblsd);
  // 26. The first level.
  ibl = 1;
  jbl = 1;
  jblibl[1] = 1;
  INT_ nblmin = nbl, nblact = 0;
  const kibo3_bldsc_nodes nodes{iblact,  w->idmiblnb, w->delbl, w->dfminbl, w->dflbl, w->dsbl,
                                w->dhbl, w->dsblf,    w->dsblp, w->ds0bl,   w->hbl};
  const auto periodic = [&](INT_ mode, INT_ before) {
    if (nblact > 0 && nblact < before)
      timed("kibo3_blchkps", [&] {
        kibo3_blchkps(ibl, mmsg, mode, &nblact, nblnb, npsurf, iblact, w->jblnbiblnbps, xbl, w->xblc);
      });
  };
  do {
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
      kibo3_isliblnbisf(ibl, mdsblfisf, nblf, nblnb, nblsmthlisf, &nsmthlisf, w->iblfiblf, w->iblfiblnb,
                        iblact, w->iniblf, w->isliblnbisf, cols);
    });
    if (nsmthlisf != 0)
      mdsblf = -1;
    // L6. Spacing thickness factor, then its counterpart near fixed faces.
    timed("kibo3_bldsf", [&] {
      kibo3_bldsf(dsblfmax, ibl, mdsblf, nblf, nblnb, nsmthl, w->iblfiblf, w->iblfiblnb, iblact, w->iniblf,
                  w->isliblnb, w->iblsd, w->bvbl, xbl, w->dsblf, w->dblwork, w->dblwork2, w->bvblw2,
                  mdsblfisf, w->isliblnbisf, &cols);
    });
    timed("kibo3_bldsfisf", [&] {
      kibo3_bldsfisf(dsblfisfmax, ibl, mdsblfisf, nblf, nblnb, nsmthlisf, w->iblfiblf, w->iblfiblnb,
                     w->iniblf, w->isliblnbisf, w->dblwork, w->dsbl, w->dsblf, cols);
    });
    // L7. Spacing of the level and the sub-level jump.
    timed("kibo3_bldsc", [&] {
      kibo3_bldsc(cblmnr, cblsmax, ibl, &jbl, iblri, mbl, nbl, nbldiff, nblmin, nblnb, &cbldsm, nodes, sns,
                  &cols);
    });
    jblibl[ibl + 1] = jbl;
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
                 w->iblfibf, iqibf, w->iblsd, w->bvbl, w->bvblw, w->bvblw2, w->hbl, w->dfmin0bl, &cols,
                 &held);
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
      if (const int status = ru3_write_surf_grid_file(surf, mmsg, nnode, 0, nbface, ibcibf, idibf, nullptr,
                                                      irfibf, inibf, x))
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
            kibo3_blchkv(tol_ctolm, mblchkv, mmsg, &nblact, nblf, nblnb, w->iblfiblf, w->iblfiblnb,
                         bl->iblord, w->iniblf, w->jblord, sub);
          });
          periodic(1, before);
          if (nblact == 0 || nblact >= before)
            break;
        }
        if (!(nblact != 0 && nblact < c4))
          break;
      }
    }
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
  } while (jbl < nbl && nblact != 0 && ibl <= w->nbld);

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
    ibcibf = *ibcibf_, idibf = *idibf_, inibf = *inibf_, irfibf = *irfibf_;
    iqibf = iqibf_ ? *iqibf_ : nullptr;
    x = *x_;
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
    ibcibf = *ibcibf_, idibf = *idibf_, inibf = *inibf_, irfibf = *irfibf_;
    iqibf = iqibf_ ? *iqibf_ : nullptr;
    x = *x_;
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
  const INT_ *iblact_now = iblact;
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
}
