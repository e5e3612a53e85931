// The surfaces that the layers cut, meshed again once the layers have grown.
//
// While the layers grew, the BL nodes on the boundary of a cut surface moved
// out along it (its old faces now overlap the foot of the layers), and the
// points left on its boundary curves were spread anew beyond the layers.
// Each cut surface is then meshed again, one after the other: the current
// boundary loops of its faces become the boundary of its discrete
// definition (registered over its old faces before the layers grew), the
// surface mesher meshes that definition with a parameter registry of its
// own, and the new faces and interior nodes take the place of the old ones.
// A periodic pair is meshed once: the partner receives the image of the new
// mesh under the pair's transformation, turned over.
//
// Faces and nodes are renumbered by every merge, so the neighbours and the
// node-to-face lists are built again before each surface; the work arrays
// only grow.
#include "dftr2.h"
#include "dgeom.h"
#include "dgeom_point.h"
#include "kibo3_blg_internal.h"
#include "kibo3_blis_internal.h"
#include "kibo3_internal.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "molv4_vol.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_surf.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{

// The caller's boundary grid, every array by the address of its pointer.
struct Blisg_Grid {
  INT_ &nbface, &nnode;
  INT_ **ibcibf, **idibf, **ierribf, **inibf, **iqibf, **irfibf;
  double **x;
  INT_ mbface, mnode; // what the arrays hold (at least the counts)
  INT_ *qibf() const { return iqibf ? *iqibf : nullptr; }
};

// Node-to-face lists and face neighbours of the grid as it stands.
int blisg_neighbours(INT_ mmsg, Blisg_Grid &g, kibo3_blis_work_struct &w)
{
  INT_ nlist = 0;
  INT_ *list = w.ibfin.release();
  const int status = ru3_ibfin(g.nbface, &w.mbedge, g.nnode, &nlist, *g.inibf, &list, w.ibfinp.get());
  w.ibfin.reset(list);
  if (status)
    return status;
  return ru3_ibfibf(0, mmsg, 1, 0, g.nbface, *g.ibcibf, w.ibfin.get(), *g.inibf, *g.irfibf, nullptr,
                    w.ibfinp.get(), w.ifwork.get(), w.ifwork2.get(), w.ibfibf.get(), nullptr, *g.x);
}

// The face-to-surface-edge map of the current grid when surface-edge data
// exist; none otherwise.
int blisg_edge_map(const Blisg_Grid &g, kibo3_blis_work_struct &w, INT_ **idbe)
{
  w.ibeibf.reset();
  *idbe = nullptr;
  if (!kibo3_be_check_struct())
    return 0;
  INT_ nbe = 0, *inibe = nullptr;
  kibo3_be_get_surf_edge_data(&nbe, idbe, &inibe);
  INT_ *map = nullptr;
  const int status = molv4_ibeibf(nbe, g.nbface, g.nnode, inibe, *g.inibf, &map);
  w.ibeibf.reset(map);
  return status;
}

} // namespace

int kibo3_realloc_blis_gg(INT_ nf, INT_ nn, INT_ *mbface, INT_ *mnode, INT_ **ibcibf, INT_ **idibf,
                          INT_ **ierribf, INT_ **inibf, INT_ **iqibf, INT_ **irfibf, double **x)
{
  if (nf <= *mbface && nn <= *mnode)
    return 0;
  nf = std::max(nf, *mbface);
  nn = std::max(nn, *mnode);
  INT_ error = 0;
  const std::size_t f1 = ug_entries(static_cast<std::int64_t>(nf) + 1);
  const auto grow_int = [&](INT_ *a, std::size_t n, std::size_t old) {
    INT_ *b = ug_alloc_array<INT_>(&error, n);
    if (b) {
      std::copy(a, a + old, b);
      std::fill(b + old, b + n, 0);
    }
    return b;
  };
  INT_ *qibf = iqibf ? *iqibf : nullptr;
  const std::size_t of1 = ug_entries(static_cast<std::int64_t>(*mbface) + 1);
  INT_ *bc = grow_int(*ibcibf, f1, of1), *id = grow_int(*idibf, f1, of1), *rf = grow_int(*irfibf, f1, of1),
       *in = grow_int(*inibf, 3 * f1, 3 * of1);
  INT_ *er = *ierribf ? grow_int(*ierribf, f1, of1) : nullptr;
  INT_ *iq = qibf ? grow_int(qibf, f1, of1) : nullptr;
  double *xx = ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nn) + 1, 3));
  if (error) {
    for (INT_ *a : {bc, id, rf, in, er, iq})
      ug_free(a);
    ug_free(xx);
    return ug_error(100719, "unable to allocate required memory");
  }
  const std::size_t on3 = 3 * ug_entries(static_cast<std::int64_t>(*mnode) + 1);
  std::copy(*x, *x + on3, xx);
  std::fill(xx + on3, xx + 3 * (static_cast<std::size_t>(nn) + 1), 0.0);
  const auto swap_in = [](INT_ **holder, INT_ *a) {
    ug_free(*holder);
    *holder = a;
  };
  swap_in(ibcibf, bc);
  swap_in(idibf, id);
  swap_in(irfibf, rf);
  swap_in(inibf, in);
  if (er)
    swap_in(ierribf, er);
  if (iq)
    swap_in(iqibf, iq);
  ug_free(*x);
  *x = xx;
  *mbface = nf;
  *mnode = nn;
  return 0;
}

int kibo3_malloc_blis_work(kibo3_blis_work_struct **work)
{
  *work = new (std::nothrow) kibo3_blis_work_struct;
  if (!*work)
    return ug_error(100711, "unable to allocate required memory");
  return 0;
}

int kibo3_realloc_blis_work(INT_ nbedge, INT_ nbface, INT_ nblis, INT_ nnode, kibo3_blis_work_struct *w)
{
  INT_ error = 0;
  bool ok = true;
  if (nbface >= 0 && nnode >= 0) {
    const std::size_t f1 = ug_entries(static_cast<std::int64_t>(nbface) + 1);
    const std::size_t n1 = ug_entries(static_cast<std::int64_t>(nnode) + 1);
    ok = w->ibfibf.fit(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1, 3)) &&
         w->iblisbf.fit(&error, f1) && w->ifwork.fit(&error, f1) && w->ifwork2.fit(&error, f1) &&
         w->ibfinp.fit(&error, n1 + 1) && w->imark.fit(&error, n1) && w->imark2.fit(&error, n1) &&
         w->jpsinb.fit(&error, n1) && w->iblnb.fit(&error, n1) && w->imap.fit(&error, n1) &&
         w->ipoint.fit(&error, ug_entries(3 * static_cast<std::int64_t>(nbface) + 1)) &&
         w->dspoint.fit(&error, ug_entries(3 * static_cast<std::int64_t>(nbface) + 1)) &&
         w->xpoint.fit(&error, ug_entries(3 * static_cast<std::int64_t>(nbface) + 1, 3));
  }
  if (ok && nblis >= 0) {
    const std::size_t s1 = ug_entries(static_cast<std::int64_t>(nblis) + 1);
    ok = w->ipair.fit(&error, s1) && w->ilist.fit(&error, s1);
  }
  if (ok && nbedge >= 0) {
    const std::size_t n1 = ug_entries(static_cast<std::int64_t>(nbedge) + 1);
    ok = w->ibmap.fit(&error, n1) && w->ibmap2.fit(&error, n1) && w->idup.fit(&error, n1) &&
         w->iseam.fit(&error, n1);
  }
  if (!ok || error)
    return ug_error(100712, "unable to allocate required memory");
  return 0;
}

void kibo3_free_blis_work(kibo3_blis_work_struct *work)
{
  delete work;
}

int kibo3_blisgen(INT_ mcurve, INT_ mmsg, INT_ *nbface, INT_ nblis, INT_ *nnode, INT_ **ibcibf,
                  const INT_ *iblnbinb, INT_ **idibf, INT_ **ierribf, INT_ **inibf, INT_ **iqibf,
                  INT_ **irfibf, const double *dsblp, const double *hbl, double **x,
                  kibo3_blis_curve_data_struct *curves, UG_Param_Struct *param)
{
  if (nblis <= 0)
    return 0;
  // 1. Parameters.
  const INT_ meval = ug_get_int_param_or("meval", 0, param),
             mmetblbl = ug_get_int_param_or("mmetblbl", 0, param),
             nnpbchk = ug_get_int_param_or("nnpbchk", 100, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 1.0, param),
               cdfn = ug_get_double_param_or("cdfn", 0.7, param),
               cdfr = ug_get_double_param_or("cdfr", 1.1, param);
  const double cdfrsrc = ug_get_double_param_or("cdfrsrc", 1.1, param),
               cdfssrc = ug_get_double_param_or("cdfssrc", 0.1, param);
  if (mmsg == 1) {
    kibo3_message(900, 0, 0);
    kibo3_message(4, *nbface, *nnode);
  }
  Blisg_Grid g{*nbface, *nnode, ibcibf, idibf, ierribf, inibf, iqibf, irfibf, x, *nbface, *nnode};
  kibo3_blis_work_struct *work = nullptr;
  if (const int status = kibo3_malloc_blis_work(&work))
    return status;
  const std::unique_ptr<kibo3_blis_work_struct, void (*)(kibo3_blis_work_struct *)> work_owner(
      work, kibo3_free_blis_work);
  kibo3_blis_work_struct &w = *work;

  // 2. Neighbours, the cut surfaces again, the periodic pairs, the order.
  if (const int status = kibo3_realloc_blis_work(-1, g.nbface, -1, g.nnode, &w))
    return status;
  std::copy(iblnbinb, iblnbinb + g.nnode + 1, w.iblnb.get());
  if (const int status = blisg_neighbours(mmsg, g, w))
    return status;
  ru3_iblisibf(1, g.nbface, &nblis, *g.ibcibf, w.ibfibf.get(), *g.idibf, w.ifwork.get(), w.iblisbf.get());
  // The pair data stay the registry's.
  INT_ npsurf = 0, *ps_ids = nullptr;
  double *ps_tms = nullptr, *ps_xps0s = nullptr;
  if (const int status = kibo3_set_ps(0, g.nbface, &npsurf, *g.ibcibf, *g.idibf, *g.ierribf, *g.irfibf,
                                      &ps_ids, &ps_tms, &ps_xps0s, param))
    return status;
  if (const int status = kibo3_realloc_blis_work(-1, -1, nblis, -1, &w))
    return status;
  if (const int status = kibo3_jblisiblis(g.nbface, nblis, npsurf, *g.idibf, w.iblisbf.get(), ps_ids,
                                          w.ipair.get(), w.ilist.get()))
    return status;

  // 3. The points on the curves spread anew beyond the layers.
  if (mcurve != 0) {
    if (const int status =
            kibo3_xbedge(&g.nbface, &g.nnode, *g.ibcibf, w.iblisbf.get(), w.iblnb.get(), *g.idibf, *g.inibf,
                         g.qibf(), cdfn, cdfr, *g.irfibf, w.imap.get(), hbl, *g.x, curves))
      return status;
    if (const int status = kibo3_realloc_blis_work(-1, g.nbface, -1, g.nnode, &w))
      return status;
  }

  // 4. The surface mesher's own registry.
  if (const int status = kibo3_blis_param_make(&w.reg))
    return status;
  ug_set_int_param("mmetds", mmetblbl, w.reg);
  const INT_ msg = mmsg != 0 ? -1 : 0;
  ug_set_int_param("mmsg", msg, w.reg);
  ug_set_double_param("cdfrsrc", cdfrsrc, w.reg);
  ug_set_double_param("cdfssrc", cdfssrc, w.reg);

  // 5. The surfaces, a periodic pair at a time.
  for (INT_ p = 1; p <= nblis; ++p) {
    const INT_ k = w.ilist.get()[p];
    const INT_ q = w.ipair.get()[k];
    INT_ j = 0;
    if (q > 0 && p < nblis)
      j = w.ilist.get()[++p];
    // 5.1, 5.2.
    if (const int status = blisg_neighbours(mmsg, g, w))
      return status;
    INT_ *idbe = nullptr;
    if (const int status = blisg_edge_map(g, w, &idbe))
      return status;
    const INT_ nbedge = kibo3_nbedge(k, g.nbface, w.ibfibf.get(), w.iblisbf.get(), w.ibeibf.get());
    if (nbedge == 0)
      continue;
    // 5.3.
    if (const int status = kibo3_realloc_blis_work(nbedge, -1, -1, -1, &w))
      return status;
    INT_ index = -1, *idibe = nullptr, *inibe = nullptr;
    double *uv = nullptr, *ds = nullptr;
    if (const int status = dgeom_def_alloc_bgen(k, &index, nbedge, &idibe, &inibe, &uv))
      return status;
    if (const int status = dgeom_def_alloc_ds(k, &index, nbedge, &ds))
      return status;
    // 5.4. The periodic images of the surface's nodes.
    std::fill(w.jpsinb.get(), w.jpsinb.get() + g.nnode + 1, 0);
    if (const int status =
            kibo3_jnbinbps0(q - 1, 1, g.nbface, g.nnode, nnpbchk, w.ibfibf.get(), *g.idibf, ps_ids,
                            *g.ierribf, bdfmchk, *g.inibf, w.ipoint.get(), w.jpsinb.get(), w.dspoint.get(),
                            ps_tms, *g.x, w.xpoint.get(), ps_xps0s))
      return status;
    // 5.6. The loops, the u, v of their nodes and the seams kept apart.
    INT_ nseam = 0;
    if (const int status = kibo3_bedge(k, j, nbedge, g.nbface, &nseam, g.nnode, idibe, inibe, ds,
                                       w.ibmap.get(), w.ibmap2.get(), w.idup.get(), w.iseam.get(),
                                       w.imark.get(), w.imark2.get(), w.iblnb.get(), dsblp, w.jpsinb.get(),
                                       w.ibfibf.get(), w.iblisbf.get(), *g.inibf, w.ibeibf.get(), idbe))
      return status;
    for (INT_ i = 1; i <= nbedge; ++i) {
      const double *pt = *g.x + 3 * w.ibmap.get()[i];
      INT_ jdef = 0;
      double uj = 0, vj = 0;
      if (const int status =
              dgeom_eval_uv_at_xyz(k, &jdef, &uv[2 * i], &uv[2 * i + 1], &uj, &vj, pt[0], pt[1], pt[2]))
        return status;
    }
    if (const int status =
            kibo3_adj_ben(nbedge, nseam, w.ibeibf != nullptr, inibe, w.idup.get(), w.iseam.get(), uv))
      return status;
    // 5.7.
    if (mmsg == 2) {
      INT_ first = 1;
      for (INT_ f = 1; f <= g.nbface; ++f)
        if (w.iblisbf.get()[f] == k) {
          first = f;
          break;
        }
      ug_message(ug_sprintf("BL Int Surf ReGen  : Surface Index, ID =%10i%10i", k, (*g.idibf)[first]));
    }
    // 5.8, 5.9.
    if (meval != 0)
      if (const int status = dftr2_set_3d_surf(k))
        return status;
    if (const int status = molv4_grid_gen_idef(k, &index, DGEOM_DISCRETE, DGEOM_DISCRETE, msg, 2, 1, w.reg))
      return status;
    // 5.10.
    INT_ nbe_gen = 0, nfgen = 0, nngen = 0, *idefibf_gen = nullptr, *idibe_gen = nullptr,
         *inibe_gen = nullptr, *inibf_gen = nullptr, *idibf_gen = nullptr;
    double *u_gen = nullptr, *x_gen = nullptr;
    if (const int status = dgeom_def_get_gen(k, &index, &nbe_gen, &nfgen, &nngen, &idefibf_gen, &idibe_gen,
                                             &inibe_gen, &inibf_gen, &idibf_gen, &u_gen, &x_gen))
      return status;
    kibo3_adj_ben2(nbedge, nseam, w.idup.get(), x_gen);
    // 5.11. Room for the merge.
    if (const int status = kibo3_realloc_blis_work(std::max(nngen, nbedge), -1, -1, -1, &w))
      return status;
    INT_ nfmax = 0, nnmax = 0;
    kibo3_blisdim(k, j, nngen, g.nbface, nbedge, nfgen, g.nnode, &nfmax, &nnmax, w.imark.get(),
                  w.imark2.get(), w.iblisbf.get());
    // The marks are read up to the grown node count.
    const INT_ nnode_before = g.nnode;
    if (const int status = kibo3_realloc_blis_work(-1, nfmax, -1, nnmax, &w))
      return status;
    std::fill(w.imark.get() + nnode_before + 1, w.imark.get() + nnmax + 1, 0);
    std::fill(w.imark2.get() + nnode_before + 1, w.imark2.get() + nnmax + 1, 0);
    if (const int status = kibo3_realloc_blis_gg(nfmax, nnmax, &g.mbface, &g.mnode, g.ibcibf, g.idibf,
                                                 g.ierribf, g.inibf, g.iqibf, g.irfibf, g.x))
      return status;
    // 5.12. The BL node numbers go with the nodes (the merge moves nodes
    // forward in order and puts no BL node among the new ones).
    (void)kibo3_blismerge(k, j, q, nbedge, nfgen, nngen, &g.nbface, &g.nnode, inibf_gen, w.imark.get(),
                          w.imark2.get(), *g.ibcibf, w.iblisbf.get(), *g.idibf, w.ibmap.get(), *g.inibf,
                          g.qibf(), *g.irfibf, w.ibmap2.get(), ps_tms, *g.x, x_gen, ps_xps0s);
    INT_ nblnb = 0, nblnb1 = 0;
    kibo3_iblnbinb(g.nbface, &nblnb, &nblnb1, g.nnode, *g.ibcibf, w.iblnb.get(), *g.inibf);
    // 5.13.
    w.ibeibf.reset();
  }

  // 6. The registry goes; neighbours and reconnection flags of the whole
  // boundary, the face edges on surface edges frozen.
  ug_free_param(w.reg);
  w.reg = nullptr;
  if (const int status = blisg_neighbours(mmsg, g, w))
    return status;
  ru3_irfibf(g.nbface, g.nnode, *g.ibcibf, w.ibfibf.get(), *g.idibf, *g.inibf, *g.irfibf, w.imap.get());
  INT_ *idbe = nullptr;
  if (const int status = blisg_edge_map(g, w, &idbe))
    return status;
  if (w.ibeibf)
    molv4_irfibf(g.nbface, w.ibeibf.get(), *g.irfibf);
  w.ibeibf.reset();
  if (mmsg == 1)
    kibo3_message(4, g.nbface, g.nnode);
  return 0;
}
