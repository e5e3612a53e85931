// Proximity background spacing, and the building blocks that both
// background builders share (line edges, node marks, node components).
//
// Where surfaces of different proximity components come close, at least
// "min_ncell" cells must fit across the gap between them. On the surface
// grid of the whole geometry (as the curvature pass generated it) every
// node finds the nearest node of another component that faces it: it lies
// on the outward side of the node's normal, and the two normals point at
// each other (both within one degree of the half-space tests). For a pair
// that lies across from each other, not more than 1.2 spacings to the side,
// both spacings are limited by the growth rule over the gap height, less
// twice the boundary-layer thickness. The field is smoothed, the grid is
// refined where its edges have become too long for it, and the search runs
// again on the refined grid, until a pass adds hardly any trias.
//
// The nearest-node search bins, per component, only the nodes of the other
// components, with their spacing as bin radius, and looks for each node
// only in the bins its own spacing reaches.
#include "molv4_auto.h"
#include "molv4_auto_internal.h"
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "egen_auto.h"
#include "otb.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "surfgen.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace molv4_geom;
using molv4_auto::BgSurface;

namespace
{

// sin 1 degree: the tolerance of the facing tests.
constexpr double Facing_Tol = 0.01745243293042351;

constexpr int Side_Node[3][2] = {{1, 2}, {2, 0}, {0, 1}};

bool transparent_bc(INT_ ibc)
{
  const INT_ a = std::abs(ibc);
  return a == 3 || a == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// Component of every node from the active definitions with a component:
// 0 none, -1 where two components meet.
void node_components(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, INT_ *icmp)
{
  std::fill(icmp, icmp + nnode + 1, 0);
  INT_ last_id = 0, comp = 0;
  bool cached = false;
  for (INT_ t = 1; t <= ntria; ++t) {
    if (!cached || idefibf[t] != last_id) {
      last_id = idefibf[t];
      comp = 0;
      INT_ k = molv4_auto::slot_of_id(last_id);
      if (k >= 0) {
        INT_ idef = 0, idefc = 0, itype = 0, status = 0;
        dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
        if (status >= 0)
          (void)dgeom_def_get_icmp(idef, &k, &comp);
      }
      cached = true;
    }
    if (comp <= 0)
      continue;
    for (int c = 0; c < 3; ++c) {
      INT_ &m = icmp[inibf[3 * t + c]];
      if (m == 0)
        m = comp;
      else if (m != comp)
        m = -1;
    }
  }
}

double dot3(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct Timer {
  bool on;
  const char *name;
  Timer(bool on_, const char *name_) : on(on_), name(name_)
  {
    if (on) {
      ug_cpu_timer("create", name);
      ug_cpu_timer("start", name);
    }
  }
  ~Timer()
  {
    if (on)
      ug_cpu_timer("stop", name);
  }
};

} // namespace

void molv4_auto_mbn(INT_ nnode, INT_ nline, const INT_ *inil, const INT_ *ibfin, const INT_ *ibfin_index,
                    const INT_ *idefibf, const INT_ *ibcibf, INT_ *mark)
{
  for (INT_ n = 1; n <= nnode; ++n)
    mark[n] = ibfin_index[n] < ibfin_index[n + 1] ? idefibf[ibfin[ibfin_index[n]]] : 0;
  // Whether the trias at n (those not transparent when `opaque`) carry at
  // least three surface ids.
  auto three_ids = [&](INT_ n, bool opaque) {
    INT_ lo = 0, hi = 0, third = 0;
    bool any = false;
    for (INT_ p = ibfin_index[n]; p < ibfin_index[n + 1]; ++p) {
      const INT_ t = ibfin[p];
      if (opaque && ibcibf && transparent_bc(ibcibf[t]))
        continue;
      const INT_ id = idefibf[t];
      if (!any)
        lo = hi = id, any = true;
      else if (id < lo) {
        if (lo != hi)
          third = 1;
        lo = id;
      } else if (id > hi) {
        if (lo != hi)
          third = 1;
        hi = id;
      } else if (id != lo && id != hi)
        third = 1;
    }
    return third != 0;
  };
  for (INT_ e = 1; e <= nline; ++e)
    for (int c = 0; c < 2; ++c) {
      const INT_ n = inil[2 * e + c];
      mark[n] = -2;
      if (ibfin_index[n] < ibfin_index[n + 1] && three_ids(n, false) && three_ids(n, true))
        mark[n] = -3;
    }
}

int molv4_auto_get_inibe(INT_ nnode, INT_ ntria, const INT_ *ibcibf, const INT_ *idefibf, INT_ *inibf,
                         INT_ *ninner, INT_ *nline, INT_ **inil, INT_ *mark, const double *x,
                         const double *df, INT_ cpu_timer)
{
  *ninner = *nline = 0;
  *inil = nullptr;
  INT_ err = 0;
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, ug_entries(nnode + 2)));
  if (err)
    return no_memory(103002);
  INT_ max_len = 0, len = 0, *list_raw = nullptr;
  int status = ug2_ielin(1, ntria, &max_len, nnode, &len, inibf, nullptr, &list_raw, index.get());
  ug_unique_ptr<INT_> list(list_raw);
  if (status)
    return status;
  INT_ *nbr_raw = nullptr;
  status = ru3_ibfibf2(0, 0, 1, 1, ntria, ibcibf, inibf, nullptr, nullptr, &nbr_raw, nullptr, x);
  ug_unique_ptr<INT_> nbr(nbr_raw);
  if (status)
    return status;

  // Sides that are open or border a tria of another surface, once each.
  auto is_line = [&](INT_ t, int k) {
    const INT_ j = nbr.get()[3 * t + k];
    return j <= 0 || (idefibf[j] != idefibf[t] && j > t);
  };
  INT_ count = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k)
      count += is_line(t, k) ? 1 : 0;
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&err, ug_entries(count + 1, 2)));
  if (err)
    return no_memory(103003);
  INT_ n = 0;
  edges.get()[0] = edges.get()[1] = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k)
      if (is_line(t, k) && ++n <= count) {
        edges.get()[2 * n] = inibf[3 * t + Side_Node[k][0]];
        edges.get()[2 * n + 1] = inibf[3 * t + Side_Node[k][1]];
      }
  if (n != count)
    return 3000;

  // Inner lines, matched to grid nodes.
  int npt = 0, nin = 0;
  INT_ *pe_raw = nullptr;
  double *px_raw = nullptr, *ps_raw = nullptr;
  status = surfgen_get_inner_edges(&npt, &nin, &pe_raw, &px_raw, &ps_raw);
  ug_unique_ptr<INT_> pe(pe_raw);
  ug_unique_ptr<double> px(px_raw), ps(ps_raw);
  if (status)
    return status;
  if (npt > 0 && nin > 0) {
    Timer timer(cpu_timer != 0, "otb_get_inibe");
    ug_unique_ptr<INT_> pnode(ug_alloc_array<INT_>(&err, ug_entries(npt + 1)));
    if (err)
      return no_memory(103038);
    INT_ node_limit = 100, node_limit_min = 10;
    double size_factor = 1.0;
    if (dgeom_get_data_struct())
      if (dgeom_get_data_struct())
        dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
    OTB_Struct *otb_raw = nullptr;
    if ((status = static_cast<int>(otb_create(0, nnode, node_limit, nullptr, x, &otb_raw, size_factor))))
      return status;
    std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
    const double hmin = nnode > 0 ? ug_min_double(1, nnode, df) : 0.0;
    const double glue_tol = dgeom_get_glue_tol();
    for (int p = 1; p <= npt; ++p) {
      const double *q = px.get() + 3 * p;
      pnode.get()[p] = otb_find_dup(0, 0, x, otb.get(), hmin, q[0], q[1], q[2], glue_tol);
      if (pnode.get()[p] == 0)
        return ug_error(3010, "inner edges can not found in glue-only composite surface");
    }
    if (!ug_realloc_owned(&err, edges, ug_entries(count + nin + 1, 2)))
      return no_memory(103035);
    for (int e = 1; e <= nin; ++e)
      for (int c = 0; c < 2; ++c)
        edges.get()[2 * (count + e) + c] = pnode.get()[pe.get()[2 * e + c]];
    *ninner = nin;
    count += nin;
  }
  *nline = count;
  *inil = edges.release();
  molv4_auto_mbn(nnode, count, *inil, list.get(), index.get(), idefibf, ibcibf, mark);
  return 0;
}

void molv4_auto_get_n2p(INT_ ntria, INT_ nnode, const INT_ *idefibf, const INT_ *inibf, INT_ *icmp)
{
  std::fill(icmp, icmp + nnode + 1, 0);
  if (!dgeom_get_data_struct() || dgeom_get_ncmp() < 2)
    return;
  node_components(ntria, nnode, idefibf, inibf, icmp);
  for (INT_ n = 1; n <= nnode; ++n)
    if (icmp[n] < 0)
      icmp[n] = 0;
}

int molv4_auto_otb_get_minlen_n2n(INT_ nnode, const double *df, const double *x, INT_ ncmp, INT_ cpu_timer,
                                  const double *normal, const INT_ *icmp, INT_ *facing)
{
  INT_ err = 0;
  ug_unique_ptr<double> dist(ug_alloc_array<double>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<double> bx(ug_alloc_array<double>(&err, ug_entries(nnode + 1, 3)));
  ug_unique_ptr<double> bs(ug_alloc_array<double>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<INT_> near_facing(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<double> near_dist(ug_alloc_array<double>(&err, ug_entries(nnode + 1)));
  if (err)
    return no_memory(103001);
  for (INT_ n = 0; n <= nnode; ++n)
    facing[n] = -1, dist.get()[n] = -1.0, near_facing.get()[n] = -1, near_dist.get()[n] = -1.0;
  INT_ node_limit = 100, node_limit_min = 10;
  double size_factor = 1.0;
  if (dgeom_get_data_struct())
    dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  node_limit = std::max<INT_>(node_limit, 50);
  double *D = dist.get(), *ND = near_dist.get();
  INT_ *NF = near_facing.get();
  auto take = [&](INT_ a, INT_ b, double L) {
    if (facing[a] < 0 || L < D[a])
      facing[a] = b, D[a] = L;
  };
  auto take_near = [&](INT_ a, INT_ b, double L) {
    if (NF[a] < 0 || L < ND[a])
      NF[a] = b, ND[a] = L;
  };
  for (INT_ c = 1; c <= ncmp; ++c) {
    // The nodes of the other components, with their spacing.
    INT_ nb = 0;
    for (INT_ n = 1; n <= nnode; ++n)
      if (icmp[n] > 0 && icmp[n] != c) {
        ++nb;
        map.get()[nb] = n;
        std::copy(x + 3 * n, x + 3 * n + 3, bx.get() + 3 * nb);
        bs.get()[nb] = df[n];
      }
    bool any = false;
    for (INT_ n = 1; n <= nnode && !any; ++n)
      any = icmp[n] == c;
    if (nb == 0 || !any)
      continue;
    OTB_Struct *otb_raw = nullptr;
    {
      Timer timer(cpu_timer != 0, "otb_create");
      if (int status = static_cast<int>(otb_create(0, nb, node_limit, bs.get(), bx.get(), &otb_raw, 1.0)))
        return status;
    }
    std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
    Timer timer(cpu_timer != 0, "otb_minlen_search");
    for (INT_ j = 1; j <= nnode; ++j) {
      if (icmp[j] != c)
        continue;
      const double *p = x + 3 * j, *nj = normal + 3 * j;
      INT_ count = 0;
      otb_srch(2, 0, &count, otb.get(), 1.0, df[j], p[0], p[1], p[2]);
      for (INT_ f = 0; f < count; ++f) {
        INT_ first = 0, last = 0;
        otb_leaf_range(otb.get(), otb->ibin_found[f], &first, &last);
        for (INT_ q = first; q < last; ++q) {
          const INT_ B = map.get()[otb->inode_bin[q]];
          const double *pb = x + 3 * B, *nb3 = normal + 3 * B;
          double d[3] = {pb[0] - p[0], pb[1] - p[1], pb[2] - p[2]};
          const double L = std::sqrt(dot3(d, d));
          if (!(L > 0.0))
            continue;
          for (double &v : d)
            v /= L;
          if (!(dot3(nb3, nj) < -Facing_Tol))
            continue;
          const double out_j = dot3(nj, d), out_b = -dot3(nb3, d);
          if (out_j > Facing_Tol && out_b > Facing_Tol) {
            take(j, B, L);
            take(B, j, L);
          } else if (out_j > 0.0 && out_b > 0.0) {
            take_near(j, B, L);
            take_near(B, j, L);
          }
        }
      }
    }
  }
  // A gap narrower than a sixtieth of the distance between the grid's
  // nodes (the first pass's grid, before any refinement) has every node
  // across from it a little to the side, beyond the one-degree tests: a node
  // that found no facing node at all takes the nearest that lies on its
  // outward side and faces it; whether it lies across from the node is
  // left to the gap test. Without it the narrowest gaps lost their
  // refinement and were meshed coarser than wider ones.
  for (INT_ n = 1; n <= nnode; ++n)
    if (facing[n] < 0 && NF[n] > 0)
      facing[n] = NF[n], D[n] = ND[n];
  return 0;
}

int molv4_auto_reset_boundary_df(INT_ ntria, INT_ nnode, const INT_ *inibf, const INT_ *idefibf, double *df)
{
  if (!dgeom_get_data_struct() || dgeom_get_ncmp() < 2)
    return 0;
  INT_ err = 0;
  ug_unique_ptr<INT_> comp(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  if (err)
    return no_memory(103000);
  INT_ *m = comp.get();
  node_components(ntria, nnode, idefibf, inibf, m);
  for (INT_ t = 1; t <= ntria; ++t)
    for (int a = 0; a < 3; ++a) {
      const INT_ n = inibf[3 * t + a];
      if (m[n] != -1)
        continue;
      for (int b = 0; b < 3; ++b) {
        const INT_ k = inibf[3 * t + b];
        if (m[k] > 0)
          df[n] = std::min(df[n], df[k]);
      }
    }
  return 0;
}

namespace
{

// The allowed spacings at n and v over a length by the growth rule.
void allowed(double dn, double dv, double cdfr, double length, double s_min, double ncell, double *an,
             double *av)
{
  double lo = 0.0, hi = 0.0;
  // The growth rule has no failure (always 0).
  (void)egen_auto_df_allow(&lo, &hi, std::min(dn, dv), std::max(dn, dv), cdfr, length, s_min, ncell);
  if (dn <= dv)
    *an = lo, *av = hi;
  else
    *an = hi, *av = lo;
}

// Resizes an array to n + 1 rows of the width, the pointer replaced only on
// success.
template <class T> bool resize(T **p, INT_ n, INT_ width)
{
  INT_ err = 0;
  T *grown = ug_realloc_array<T>(&err, *p, ug_entries(n + 1, width));
  if (err)
    return false;
  *p = grown;
  return true;
}

// The facing test takes node normals that point out of their bodies, away
// from the material. The input check orients every closed object that
// reaches the bounding box of the whole geometry inward (as it would a far
// field), so two bodies side by side, each reaching that box, both come out
// inward. The normals of a component whose trias enclose a negative volume
// are turned round here, so that the test sees every body from outside.
// 0 or 103039.
int orient_outward(INT_ ntria, INT_ nnode, INT_ ncmp, const INT_ *inibf, const double *x, const INT_ *icmp,
                   double *normal)
{
  if (ncmp < 1)
    return 0;
  INT_ err = 0;
  ug_unique_ptr<double> owner(ug_alloc_array<double>(&err, ug_entries(ncmp + 1)));
  if (err)
    return no_memory(103039);
  double *volume = owner.get();
  std::fill(volume, volume + ncmp + 1, 0.0);
  for (INT_ t = 1; t <= ntria; ++t) {
    INT_ c = 0;
    for (int k = 0; k < 3 && c == 0; ++k)
      c = std::max<INT_>(c, icmp[inibf[3 * t + k]]);
    if (c <= 0 || c > ncmp)
      continue;
    const double *a = x + 3 * inibf[3 * t], *b = x + 3 * inibf[3 * t + 1], *d = x + 3 * inibf[3 * t + 2];
    volume[c] += a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                 a[2] * (b[0] * d[1] - b[1] * d[0]);
  }
  for (INT_ n = 1; n <= nnode; ++n)
    if (icmp[n] > 0 && icmp[n] <= ncmp && volume[icmp[n]] < 0.0)
      for (int k = 0; k < 3; ++k)
        normal[3 * n + k] = -normal[3 * n + k];
  return 0;
}

// Smallest scale factor of the active definitions, at most 1.
double smallest_sf()
{
  double sf_min = 1.0;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, status = 0, index = k;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &status);
    if (status < 0)
      continue;
    double sf = 1.0;
    (void)dgeom_def_get_sf(idef, &index, &sf);
    sf_min = std::min(sf_min, sf);
  }
  return sf_min;
}

} // namespace

int molv4_auto_bg_gen(INT_ message_flag, UG_Param_Struct *param)
{
  const double cdfr = ug_get_double_param_or("cdfr", 1.1, param);
  const INT_ min_ncell = ug_get_int_param_or("min_ncell", 3, param);
  const double bl_thickness = ug_get_double_param_or("BL_thickness", 0.0, param);
  const double ref_len = ug_get_double_param_or("ref_len_", 0.0, param);
  const double abs_min_scale = ug_get_double_param_or("abs_min_scale", 0.0025, param);
  const INT_ cpu_timer = ug_get_int_param_or("cpu_timer", 0, param);
  const INT_ ncmp = dgeom_get_ncmp();
  const double s_min = smallest_sf() * abs_min_scale * ref_len;

  BgSurface bg;
  if (int status = bg.fetch())
    return status;
  if (message_flag) {
    blank_line();
    ug_message("MOLV4    : Proximity BG Surface Grid Generation");
    blank_line();
  }
  INT_ index0 = 0, status0 = 0;
  (void)dgeom_def_get_status(bg.id, &index0, &status0);
  if (status0 < 0)
    return 0;
  INT_ *jbf_raw = nullptr;
  if (int status = dgeom_def_get_jbfibf(bg.id, &index0, &jbf_raw)) {
    ug_free(jbf_raw);
    return status;
  }
  ug_unique_ptr<INT_> jbf_owner(jbf_raw);
  INT_ nt = bg.ntria, nn = bg.nnode;
  INT_ err = 0;
  ug_unique_ptr<double> df_owner(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
  {
    ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
    if (err)
      return no_memory(103009);
    df_owner.get()[0] = 0.0;
    ru3_df(nt, nn, 0, nullptr, bg.inibf, nullptr, count.get(), bg.x, df_owner.get(), 1.0, 1.0, 0.0);
  }
  ug_unique_ptr<INT_> mark_owner(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
  if (err)
    return no_memory(103004);
  INT_ ninner = 0, nline = 0, *inil_raw = nullptr;
  int status = molv4_auto_get_inibe(nn, nt, bg.ibcibf, bg.idefibf, bg.inibf, &ninner, &nline, &inil_raw,
                                    mark_owner.get(), bg.x, df_owner.get(), cpu_timer);
  ug_unique_ptr<INT_> inil_owner(inil_raw);
  if (status)
    return status;
  ug_unique_ptr<INT_> inner_owner;
  if (ninner > 0) {
    inner_owner.reset(ug_alloc_array<INT_>(&err, ug_entries(nline + 1)));
    if (err)
      return no_memory(103005);
    for (INT_ l = 0; l <= nline; ++l)
      inner_owner.get()[l] = l > nline - ninner ? 1 : 0;
  }

  // The arrays that refinement grows are handed to it by address; they are
  // released on every path unless handed on.
  struct Arrays {
    double *df = nullptr, *normal = nullptr;
    INT_ *mark = nullptr, *inil = nullptr, *inner = nullptr, *idil = nullptr, *icmp = nullptr,
         *facing = nullptr, *jbfibf = nullptr;
    ~Arrays()
    {
      ug_free(df), ug_free(normal), ug_free(mark), ug_free(inil), ug_free(inner), ug_free(idil),
          ug_free(icmp);
      ug_free(facing), ug_free(jbfibf);
    }
  } w;
  w.df = df_owner.release();
  w.mark = mark_owner.release();
  w.inil = inil_owner.release();
  w.inner = inner_owner.release();
  w.jbfibf = jbf_owner.release();
  double *&df = w.df, *&normal = w.normal;
  INT_ *&mark = w.mark, *&inil = w.inil, *&inner = w.inner, *&idil = w.idil, *&icmp = w.icmp,
       *&facing = w.facing, *&jbfibf = w.jbfibf;
  INT_ **jbf = &jbfibf;

  const INT_ growth_limit = static_cast<INT_>(std::lround(0.01 * static_cast<double>(nt)));
  for (int pass = 0; pass <= 9; ++pass) {
    if (!resize(&icmp, nn, 1) || !resize(&facing, nn, 1) || !resize(&normal, nn, 3))
      return no_memory(103039);
    if ((status = ru3_bv3(nt, nn, bg.ibcibf, bg.inibf, normal, bg.x)))
      return status;
    molv4_auto_get_n2p(nt, nn, bg.idefibf, bg.inibf, icmp);
    if ((status = orient_outward(nt, nn, ncmp, bg.inibf, bg.x, icmp, normal)))
      return status;
    if ((status = molv4_auto_otb_get_minlen_n2n(nn, df, bg.x, ncmp, cpu_timer, normal, icmp, facing)))
      return status;

    // Gap iterations.
    for (int iteration = 1; iteration <= 9; ++iteration) {
      bool changed = false;
      for (INT_ n = 1; n <= nn; ++n) {
        const INT_ v = facing[n];
        if (icmp[n] <= 0 || v <= 0)
          continue;
        const double *pn = bg.x + 3 * n, *pv = bg.x + 3 * v;
        const double d[3] = {pv[0] - pn[0], pv[1] - pn[1], pv[2] - pn[2]};
        const double L2 = dot3(d, d), L = std::sqrt(L2);
        double A = 0.0, B = 0.0;
        allowed(df[n], df[v], cdfr, L, s_min, static_cast<double>(min_ncell), &A, &B);
        if (df[n] < A && df[v] < B)
          continue;
        const double hn = std::fabs(dot3(normal + 3 * n, d)), hv = std::fabs(dot3(normal + 3 * v, d));
        if (L2 > hn * hn + (1.2 * df[n]) * (1.2 * df[n]) && L2 > hv * hv + (1.2 * df[v]) * (1.2 * df[v]))
          continue;
        const double gap = std::max(hn, hv) - 2.0 * bl_thickness;
        allowed(df[n], df[v], cdfr, gap, s_min, static_cast<double>(min_ncell), &A, &B);
        if (df[n] > A)
          df[n] = A, changed = true;
        if (df[v] > B)
          df[v] = B, changed = true;
      }
      if (pass == 0 && iteration == 1 && !changed)
        return -1;
      if (!changed)
        break;
    }

    molv4_auto_smooth_df(nt, bg.inibf, nline, inil, bg.x, df, cdfr, mark);
    if (pass == 0 && (status = surfgen_eval_idibe(static_cast<int>(nn), static_cast<int>(nline), inil, bg.x,
                                                  df, mark, &idil)))
      return status;
    const INT_ nt_before = nt;
    if ((status = molv4_auto_refine_bg_surf(&nt, &nn, &nline, &icmp, &bg.ibcibf, &bg.idefibf, &bg.inibf,
                                            &bg.x, &df, jbf, &inil, &idil, &mark, &inner)))
      return status;
    bg.ntria = nt, bg.nnode = nn;
    if (message_flag)
      ug_message(
          ug_sprintf("MOLV4    : Nodes, Trias      =%10i%10i", static_cast<int>(nn), static_cast<int>(nt)));
    if (nt - nt_before <= growth_limit)
      break;
  }

  if ((status = molv4_auto_reset_boundary_df(nt, nn, bg.inibf, bg.idefibf, df)))
    return status;
  molv4_auto_smooth_df(nt, bg.inibf, nline, inil, bg.x, df, cdfr, mark);

  // Copies for the spacing along lines, the node map of the inner lines;
  // nothing is handed on before all exist.
  ug_unique_ptr<double> x_copy(ug_alloc_array<double>(&err, ug_entries(nn + 1, 3)));
  ug_unique_ptr<double> df_copy(ug_alloc_array<double>(&err, ug_entries(nn + 1)));
  if (err)
    return no_memory(103036);
  ug_unique_ptr<INT_> node_map;
  if (inner) {
    node_map.reset(ug_alloc_array<INT_>(&err, ug_entries(nn + 1)));
    if (err)
      return no_memory(103005);
    INT_ *m = node_map.get();
    std::fill(m, m + nn + 1, 0);
    for (INT_ l = 1; l <= nline; ++l)
      if (inner[l])
        m[inil[2 * l]] = m[inil[2 * l + 1]] = 1;
    INT_ k = 0;
    for (INT_ n = 1; n <= nn; ++n)
      if (m[n])
        m[n] = ++k;
  }
  std::copy(bg.x, bg.x + 3 * (nn + 1), x_copy.get());
  std::copy(df, df + nn + 1, df_copy.get());
  surfgen_set_line_bg(static_cast<int>(nn), static_cast<int>(nline), df_copy.release(), nullptr,
                      x_copy.release(), inil, idil);
  inil = idil = nullptr;
  status = molv4_auto::store_bg_go(nt, nn, bg.inibf, bg.idefibf, node_map.release(), jbfibf, df, bg.x);
  bg.inibf = bg.idefibf = nullptr;
  bg.x = nullptr;
  jbfibf = nullptr;
  df = nullptr;
  return status;
}
