// Curvature background spacing: the first spacing field of the automatic
// mode, built on the surface grid of the whole geometry as the first
// generation pass left it.
//
// Every node inside a surface gets curv_factor times the radius of
// curvature of its surface there, kept between min_scale and max_scale
// times the reference length and scaled by the surface's factor "sf"; it
// never rises above the mean edge length of the first grid. Nodes on lines
// are refined further where two surfaces meet at a sharp angle (edge
// refinement, weighted per definition by "erw") and by the lines' own scale
// factors. The field is smoothed under the growth ratio "cdfr" and handed
// back twice: as the background spacing of slot 0, which the next pass
// splits into one background grid per definition, and as the spacing along
// lines, from which the lines are re-spaced.
#include "molv4_auto.h"
#include "molv4_auto_internal.h"
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "surfgen.h"

#include <algorithm>
#include <cmath>

using namespace molv4_geom;
using molv4_auto::BgSurface;

namespace
{

// Nodes with these flags keep their first-grid spacing in the curvature step, and trias with them
// add no sharpness to their edges.
bool interface_bc(INT_ ibc)
{
  return ibc == -2 || ibc == 0 || ibc == 2 || ibc == 4;
}

// A node flag that a later definition may overwrite.
bool weak_bc(INT_ ibc)
{
  // The absolute value lets 5, 6, 105 and 106 match with either sign, while 3 and 4 count only
  // when positive. Any flag not listed, such as 0 or 1, is final once set.
  const INT_ a = std::abs(ibc);
  return ibc == -9999 || ibc == 2 || ibc == -2 || ibc == 3 || ibc == 4 || a == 5 || a == 6 || a == 105 ||
         a == 106;
}

} // namespace

// Visits the trias grouped by definition slot, so slot order decides which flag wins at a shared
// node. With flags 2, 1 and 3 from slots 1, 2 and 3, the node takes 2, then 1, and keeps 1 because
// it is not weak. Nodes used only by inactive definitions stay at -9999.
int molv4_auto_get_bc_nm(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, INT_ *ibcin)
{
  for (INT_ n = 0; n <= nnode; ++n)
    ibcin[n] = -9999;
  const INT_ ndef = dgeom_get_ndef();
  ug_unique_ptr<INT_> start, order;
  if (int status = molv4_auto::faces_by_slot(ntria, idefibf, ndef, start, order, 103040))
    return status;
  const INT_ *st = start.get(), *o = order.get();
  for (INT_ k = 0; k < ndef; ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, status = 0, index = k, ibc = 0;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
    if (status < 0)
      continue;
    if (int e = dgeom_def_get_ibc(idef, &index, &ibc))
      return e;
    // Entries st[k] up to, but not including, st[k + 1] of the order list are the trias of slot k.
    for (INT_ p = st[k]; p < st[k + 1]; ++p)
      for (int c = 0; c < 3; ++c) {
        const INT_ n = inibf[3 * o[p] + c];
        if (weak_bc(ibcin[n]))
          ibcin[n] = ibc;
      }
  }
  return 0;
}

void molv4_auto_get_nodal_erw(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, double *erw)
{
  std::fill(erw, erw + nnode + 1, 0.0);
  INT_ last_id = 0;
  double w = 0.0;
  // Needed because the first surface id could equal the starting value of last_id; without the
  // flag its weight would never be looked up.
  bool cached = false;
  for (INT_ t = 1; t <= ntria; ++t) {
    if (!cached || idefibf[t] != last_id) {
      last_id = idefibf[t];
      INT_ index = molv4_auto::slot_of_id(last_id);
      // An id without a slot weighs 0, which leaves the nodes' maximum as it was.
      w = 0.0;
      if (index >= 0)
        (void)dgeom_def_get_erw(last_id, &index, &w);
      cached = true;
    }
    for (int c = 0; c < 3; ++c)
      erw[inibf[3 * t + c]] = std::max(erw[inibf[3 * t + c]], w);
  }
}

int molv4_auto_get_cerw(INT_ nnode, INT_ ntria, const INT_ *ibcibf, const INT_ *idefibf, INT_ *inibf,
                        const double *x, double *cerw, const INT_ *mark)
{
  std::fill(cerw, cerw + nnode + 1, 1.0);
  INT_ *nbr_raw = nullptr;
  const int status = ru3_ibfibf2(0, 0, 1, 1, ntria, ibcibf, inibf, nullptr, nullptr, &nbr_raw, nullptr, x);
  ug_unique_ptr<INT_> nbr(nbr_raw);
  if (status)
    return status;
  INT_ err = 0;
  ug_unique_ptr<double> normal(ug_alloc_array<double>(&err, ug_entries(ntria + 1, 3)));
  if (err)
    return no_memory(103007);
  ru3_bfv(ntria, inibf, x, normal.get());
  const double *nv = normal.get();
  // Side k lies opposite node k, the same numbering as the neighbour entries, so nbr[3 * t + k] is
  // the tria across this side.
  static constexpr int Side[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * t + Side[k][0]], b = inibf[3 * t + Side[k][1]];
      if (mark[a] >= 0 && mark[b] >= 0)
        continue;
      const INT_ j = nbr.get()[3 * t + k];
      // An open side gives both ends -1. No later minimum can raise that, because the cosines
      // below are clamped to -1 or more.
      if (j <= 0) {
        cerw[a] = cerw[b] = -1.0;
        continue;
      }
      // The j < t test handles each shared side once, from its lower-numbered tria. Sides within
      // one surface and sides touching an interface flag do not count as sharp.
      if (j < t || idefibf[j] == idefibf[t] || interface_bc(ibcibf[t]) || interface_bc(ibcibf[j]))
        continue;
      const double c = std::clamp(
          nv[3 * t] * nv[3 * j] + nv[3 * t + 1] * nv[3 * j + 1] + nv[3 * t + 2] * nv[3 * j + 2], -1.0, 1.0);
      cerw[a] = std::min(cerw[a], c);
      cerw[b] = std::min(cerw[b], c);
    }
  return 0;
}

// Interpolates between b and s_min on a log scale. At or below cosine c2 the full weight applies,
// at c1 none, and the result equals b * (s_min / b)^(w * (1 - t)). With b = 1, s_min = 0.01 and w
// = 1, t = 0 gives 0.01 and t = 0.5 gives 0.1; w = 0 keeps b. An open edge, with cosine -1, clamps
// to c2 and so gets the strongest refinement.
double egen_auto_cerw2df(double a, double b, double w, double c1, double c2, double s_min)
{
  // Equal limits also return here, which avoids a division by zero and makes c1 = c2 = 0 mean no
  // edge refinement.
  if (a > c1 || c1 <= c2 || b <= s_min)
    return b;
  a = std::clamp(a, c2, c1);
  const double t = (a - c2) / (c1 - c2);
  const double L = std::log(b), m = std::log(s_min);
  return std::exp(L - w * (L - (m + t * (L - m))));
}

int esf_specified(INT_ *flag)
{
  *flag = 0;
  const INT_ nedge = dgeom_get_nedge();
  for (INT_ e = 1; e <= nedge; ++e) {
    double esf = 1.0;
    if (int status = dgeom_get_esf(e, &esf))
      return status;
    // Only factors below 1 matter, because the caller starts each node's factor at 1 and takes
    // minima.
    if (esf < 1.0) {
      *flag = 1;
      break;
    }
  }
  return 0;
}

int molv4_auto_bg_gen_curv(INT_ message_flag, UG_Param_Struct *param)
{
  const INT_ geom_type = ug_get_int_param_or("geom_type", 1, param);
  const double curv_factor = ug_get_double_param_or("curv_factor", 0.1, param);
  const double min_scale = ug_get_double_param_or("min_scale", 0.005, param);
  const double max_scale = ug_get_double_param_or("max_scale", 0.1, param);
  const INT_ mer = ug_get_int_param_or("mer", 0, param);
  const double angerw1 = ug_get_double_param_or("angerw1", 10.0, param);
  const double angerw2 = ug_get_double_param_or("angerw2", 30.0, param);
  const double cdfr = ug_get_double_param_or("cdfr", 1.1, param);
  const double ref_len = ug_get_double_param_or("ref_len_", 0.0, param);
  const double uv_curv_lim = geom_type == 1 ? ug_get_double_param_or("uv_curv_lim", 0.01, param) : 0.0;
  const INT_ cpu_timer = ug_get_int_param_or("cpu_timer", 0, param);
  // Both stay 0 unless 0 < angerw1 < angerw2, which switches the sharp-edge refinement off. The
  // defaults of 10 and 30 degrees give about 0.985 and 0.866; the smaller angle has the larger
  // cosine.
  double c1 = 0.0, c2 = 0.0;
  if (angerw1 > 0.0 && angerw1 < angerw2) {
    c1 = std::cos(angerw1 * M_PI / 180.0);
    c2 = std::cos(angerw2 * M_PI / 180.0);
  }
  const double s_min = min_scale * ref_len, s_max = ref_len * max_scale;

  BgSurface bg;
  if (int status = bg.fetch())
    return status;
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Curvature BG Surface Grid Generation");
    blank_line();
  }
  const INT_ nt = bg.ntria, nn = bg.nnode;
  INT_ err = 0;
  ug_unique_ptr<double> df(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
  ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
  ug_unique_ptr<INT_> mark(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
  ug_unique_ptr<INT_> ibcin(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
  if (err)
    return no_memory(103040);
  double *d = df.get();
  d[0] = 0.0;
  // Fills the starting spacing that later steps only lower, so it must come before the line edges,
  // the curvature and the edge refinement, which all read it.
  ru3_df(nt, nn, 0, nullptr, bg.inibf, nullptr, count.get(), bg.x, d, 1.0, 1.0, 0.0);
  count.reset();
  INT_ ninner = 0, nline = 0, *inil_raw = nullptr;
  int status = molv4_auto_get_inibe(nn, nt, bg.ibcibf, bg.idefibf, bg.inibf, &ninner, &nline, &inil_raw,
                                    mark.get(), bg.x, d, cpu_timer);
  // Taken over before the status test, so the array is freed on the error return too.
  ug_unique_ptr<INT_> inil(inil_raw);
  if (status)
    return status;
  if ((status = molv4_auto_get_bc_nm(nt, nn, bg.idefibf, bg.inibf, ibcin.get())))
    return status;

  // Curvature spacing at the nodes inside surfaces.
  const INT_ *mk = mark.get();
  // No mark handled below is 0, so the first node always looks up its surface's factor. After that
  // the lookup repeats only when the surface changes.
  INT_ last = 0;
  double sf = 1.0;
  for (INT_ n = 1; n <= nn; ++n) {
    // Line nodes have negative marks and are left to the edge refinement and line factors below.
    if (interface_bc(ibcin.get()[n]) || mk[n] <= 0)
      continue;
    const INT_ m = mk[n];
    if (m != last) {
      INT_ index = -1;
      sf = 1.0;
      if ((status = dgeom_def_get_sf(m, &index, &sf)))
        return status;
      last = m;
    }
    double d1[3], d2[3], k1 = 0.0, k2 = 0.0;
    const int r = dgeom_eval_curv_at_uv(m, bg.u[2 * n], bg.u[2 * n + 1], uv_curv_lim, &d1[0], &d1[1], &d1[2],
                                        &d2[0], &d2[1], &d2[2], &k1, &k2);
    if (r > 0)
      return r;
    // Fallback when the evaluation returns a negative status or a curvature of 1e300 or more: the
    // finest spacing, scaled by the surface factor.
    double candidate = sf * s_min;
    if (r == 0) {
      const double k = std::max(std::fabs(k1), std::fabs(k2));
      // With reference length 10 and default settings the limits are 0.05 and 1. Curvature 0.5
      // gives 0.1 / 0.5 = 0.2, and a flat spot is capped at 1, the 1e-17 floor preventing a
      // division by zero. The factor sf is applied after the limits, so it can take the result
      // outside them.
      if (k < 1e300)
        candidate = sf * std::max(s_min, std::min(s_max, curv_factor / std::max(k, 1e-17)));
    }
    d[n] = std::min(d[n], candidate);
  }

  // Edge refinement at sharp lines.
  if (mer) {
    ug_unique_ptr<double> erw(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
    ug_unique_ptr<double> cerw(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
    if (err)
      return no_memory(103006);
    molv4_auto_get_nodal_erw(nt, nn, bg.idefibf, bg.inibf, erw.get());
    if ((status = molv4_auto_get_cerw(nn, nt, bg.ibcibf, bg.idefibf, bg.inibf, bg.x, cerw.get(), mk)))
      return status;
    // A line node with no sharp edge still has cosine 1, above c1, and keeps its spacing.
    for (INT_ n = 1; n <= nn; ++n)
      if (mk[n] < 0)
        d[n] = egen_auto_cerw2df(cerw.get()[n], d[n], erw.get()[n], c1, c2, s_min);
  }

  INT_ *idil_raw = nullptr;
  status =
      surfgen_eval_idibe(static_cast<int>(nn), static_cast<int>(nline), inil.get(), bg.x, d, mk, &idil_raw);
  ug_unique_ptr<INT_> idil(idil_raw);
  if (status)
    return status;

  // Scale factors of the lines.
  INT_ esf_flag = 0;
  if ((status = esf_specified(&esf_flag)))
    return status;
  if (esf_flag) {
    ug_unique_ptr<double> esf(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
    if (err)
      return no_memory(103041);
    double *f = esf.get();
    // Each node takes the smallest factor of the line edges meeting there: 0.5 and 0.8 give 0.5,
    // and factors above 1 have no effect. The scaling follows the edge refinement, so a line node
    // can end below s_min.
    std::fill(f, f + nn + 1, 1.0);
    for (INT_ l = 1; l <= nline; ++l) {
      double s = 1.0;
      if ((status = dgeom_get_esf(idil.get()[l], &s)))
        return status;
      for (int c = 0; c < 2; ++c)
        f[inil.get()[2 * l + c]] = std::min(f[inil.get()[2 * l + c]], s);
    }
    for (INT_ n = 1; n <= nn; ++n)
      if (mk[n] < 0)
        d[n] *= f[n];
  }

  // Runs after every local reduction so that each one spreads to its neighbours. At cdfr 1.1, a
  // node at distance 1 from one with spacing 0.1 may have at most 0.1 + 0.1 * 1 = 0.2.
  molv4_auto_smooth_df(nt, bg.inibf, nline, inil.get(), bg.x, d, cdfr, mk);

  // The field goes to two receivers, each given its own array. Copying before either hand-over
  // means an allocation failure returns with the background of slot 0 not yet replaced.
  ug_unique_ptr<double> copy(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
  if (err)
    return no_memory(103037);
  std::copy(d, d + nn + 1, copy.get());
  if ((status = molv4_auto::store_bg_go(nt, nn, nullptr, nullptr, nullptr, nullptr, df.release(), nullptr)))
    return status;
  surfgen_set_line_bg(static_cast<int>(nn), static_cast<int>(nline), copy.release(), nullptr, bg.x,
                      inil.release(), idil.release());
  // The coordinates were passed on with the line background, so bg must stop holding them.
  bg.x = nullptr;
  if (message_flag)
    ug_message(
        ug_sprintf("MOLV4    : Nodes, Faces      =%10i%10i", static_cast<int>(nn), static_cast<int>(nt)));
  return 0;
}
