// The pyramid sub-grid: the transition pyramids set aside while the
// tetrahedral mesher fills the region outside them, and glued back onto the
// finished grid at the end of the group's run.
//
// Between the pyramid step and the merge the primary grid's boundary is the
// plain trias plus the pyramids' side faces; the sub-grid holds the same side
// faces, the quads (the pyramids' bases) and the pyramids, in a node
// numbering of its own. Gluing the two grids merges the shared nodes and
// drops the side faces, present in both, so that the output carries the
// quads and the pyramids.
#include "molv3_internal.h"

#include "otb_glue.h"

#include <algorithm>

namespace
{

// Process-wide: the sub-grid of the group being meshed (from the pyramid
// step to the pipeline's free after the merge) and the spacing saved for the
// nodes of the pyramid region (from the pyramid step to the initial grid,
// which writes it over the node spacing). Empty at load; one group at a time.
struct Molv3PyramidState {
  INT_ nnode = 0, nbface = 0, nquad = 0, nelemc5 = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *inibf = nullptr, *iniq = nullptr, *inielc5 = nullptr;
  double *x = nullptr;
  INT_ ndf = 0;
  double *df = nullptr;
};
Molv3PyramidState molv3_pyramids;

} // namespace

void molv3_qtria_pyramid_set(INT_ nnode, INT_ nbface, INT_ nquad, INT_ nelemc5, INT_ *ibcibf, INT_ *idibf,
                             INT_ *inibf, INT_ *iniq, INT_ *inielc5, double *x)
{
  Molv3PyramidState &s = molv3_pyramids;
  s.nnode = nnode;
  s.nbface = nbface;
  s.nquad = nquad;
  s.nelemc5 = nelemc5;
  s.ibcibf = ibcibf;
  s.idibf = idibf;
  s.inibf = inibf;
  s.iniq = iniq;
  s.inielc5 = inielc5;
  s.x = x;
}

void molv3_qtria_pyramid_get(INT_ *nnode, INT_ *nbface, INT_ *nquad, INT_ *nelemc5, INT_ **ibcibf,
                             INT_ **idibf, INT_ **inibf, INT_ **iniq, INT_ **inielc5, double **x)
{
  const Molv3PyramidState &s = molv3_pyramids;
  *nnode = s.nnode;
  *nbface = s.nbface;
  *nquad = s.nquad;
  *nelemc5 = s.nelemc5;
  *ibcibf = s.ibcibf;
  *idibf = s.idibf;
  *inibf = s.inibf;
  *iniq = s.iniq;
  *inielc5 = s.inielc5;
  *x = s.x;
}

void molv3_qtria_pyramid_free()
{
  Molv3PyramidState &s = molv3_pyramids;
  for (INT_ *a : {s.ibcibf, s.idibf, s.inibf, s.iniq, s.inielc5})
    ug_free(a);
  ug_free(s.x);
  molv3_qtria_pyramid_set(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void molv3_qtria_pyramid_set_df(INT_ count, double *df)
{
  molv3_pyramids.ndf = count;
  molv3_pyramids.df = df;
}

INT_ molv3_qtria_pyramid_get_df(double **df)
{
  *df = molv3_pyramids.df;
  return molv3_pyramids.ndf;
}

void molv3_qtria_pyramid_free_df()
{
  ug_free(molv3_pyramids.df);
  molv3_qtria_pyramid_set_df(0, nullptr);
}

void molv3_qtria_pyramid_reset_df(double *df)
{
  const Molv3PyramidState &s = molv3_pyramids;
  for (INT_ j = 1; j <= s.ndf; ++j)
    if (s.df[j] != 0.0)
      df[j] = s.df[j];
  molv3_qtria_pyramid_free_df();
}

int molv3_qtria_pyramid_subgrid(INT_ mmsg, INT_ nbface, INT_ *npyr, INT_ *nnode, INT_ *nquad, INT_ *ibcibf,
                                INT_ *idibf, INT_ *inibf, INT_ **inielc5, INT_ **iniq, INT_ **iqibf,
                                double *del, double *ds, double *x)
{
  const INT_ nn = *nnode, nq = *nquad, np = *npyr;
  INT_ nside = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if ((*iqibf)[f] < 0)
      ++nside;

  // Step 1: the sub-grid's arrays, stored at once so that a failure frees
  // them with the state.
  INT_ error = 0;
  INT_ *sbc = ug_alloc_array<INT_>(&error, ug_entries(nside + nq + 1));
  INT_ *sid = ug_alloc_array<INT_>(&error, ug_entries(nside + nq + 1));
  INT_ *stri = ug_alloc_array<INT_>(&error, ug_entries(nside + 1, 3));
  INT_ *squad = ug_alloc_array<INT_>(&error, ug_entries(nq + 1, 4));
  double *sx = ug_alloc_array<double>(&error, ug_entries(nn + 1, 3));
  ug_unique_ptr<INT_> num_mem(ug_alloc_array<INT_>(&error, ug_entries(nn + 1)));
  INT_ *spyr = *inielc5;
  *inielc5 = nullptr;
  *npyr = 0;
  molv3_qtria_pyramid_set(nn, nside, nq, np, sbc, sid, stri, squad, spyr, sx);
  if (error != 0 || !sbc || !sid || !stri || !squad || !sx || !num_mem) {
    molv3_qtria_pyramid_free();
    molv3_qtria_pyramid_free_df();
    return ug_error(100117, "unable to allocate required memory");
  }

  // Step 2: side faces in face order, then the quads' codes and nodes.
  INT_ k = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if ((*iqibf)[f] < 0) {
      ++k;
      sbc[k] = ibcibf[f];
      sid[k] = idibf[f];
      std::copy(&inibf[3 * f], &inibf[3 * f + 3], &stri[3 * k]);
    }
  for (INT_ q = 1; q <= nq; ++q) {
    sbc[nside + q] = ibcibf[nbface + q];
    sid[nside + q] = idibf[nbface + q];
    std::copy(&(*iniq)[4 * q], &(*iniq)[4 * q + 4], &squad[4 * q]);
  }

  // Step 3: the pyramids' nodes numbered in node order.
  INT_ *num = num_mem.get();
  std::fill(num, num + nn + 1, 0);
  for (INT_ p = 1; p <= np; ++p)
    for (int m = 0; m < 5; ++m)
      num[spyr[5 * p + m]] = 1;
  INT_ ns = 0;
  for (INT_ i = 1; i <= nn; ++i)
    if (num[i] != 0) {
      num[i] = ++ns;
      std::copy(&x[3 * i], &x[3 * i + 3], &sx[3 * ns]);
    }
  for (INT_ i = 3; i < 3 * (nside + 1); ++i)
    stri[i] = num[stri[i]];
  for (INT_ i = 4; i < 4 * (nq + 1); ++i)
    squad[i] = num[squad[i]];
  for (INT_ i = 5; i < 5 * (np + 1); ++i)
    spyr[i] = num[spyr[i]];
  double *shrunk = ug_realloc_array<double>(&error, sx, ug_entries(ns + 1, 3));
  if (error != 0) {
    molv3_qtria_pyramid_free();
    molv3_qtria_pyramid_free_df();
    return ug_error(100118, "unable to allocate required memory");
  }
  molv3_qtria_pyramid_set(ns, nside, nq, np, sbc, sid, stri, squad, spyr, shrunk);
  if (mmsg == 2) {
    ug_message(ug_sprintf("Pyramid Sub-Grid   : B-Tria Faces      =%10i", nside));
    ug_message(ug_sprintf("Pyramid Sub-Grid   : B-Quad Faces      =%10i", nq));
    ug_message(ug_sprintf("Pyramid Sub-Grid   : Nodes             =%10i", ns));
    ug_message(ug_sprintf("Pyramid Sub-Grid   : Pyramid Elements  =%10i", np));
  }

  // Step 5: the primary grid keeps the nodes of its boundary faces.
  std::fill(num, num + nn + 1, 0);
  for (INT_ i = 3; i < 3 * (nbface + 1); ++i)
    num[inibf[i]] = 1;
  double *sdf = nullptr;
  const INT_ ndf = molv3_qtria_pyramid_get_df(&sdf);
  INT_ nk = 0;
  for (INT_ i = 1; i <= nn; ++i) {
    if (num[i] == 0)
      continue;
    num[i] = ++nk;
    std::copy(&x[3 * i], &x[3 * i + 3], &x[3 * nk]);
    if (del)
      del[nk] = del[i];
    if (ds)
      ds[nk] = ds[i];
    if (sdf)
      sdf[nk] = i <= ndf ? sdf[i] : 0.0;
  }
  if (sdf)
    molv3_qtria_pyramid_set_df(std::min(nk, ndf), sdf);
  for (INT_ i = 3; i < 3 * (nbface + 1); ++i)
    inibf[i] = num[inibf[i]];
  ug_free(*iniq);
  ug_free(*iqibf);
  *iniq = nullptr;
  *iqibf = nullptr;
  *nquad = 0;
  *nnode = nk;
  if (mmsg == 2) {
    ug_message(ug_sprintf("Primary Grid       : B-Tria Faces      =%10i", nbface));
    ug_message(ug_sprintf("Primary Grid       : Nodes             =%10i", nk));
  }
  return 0;
}

int molv3_qtria_pyramid_merge(INT_ mmsg, INT_ *nbface, INT_ *nnode, INT_ *nquad, INT_ *nelem, INT_ *nelemc5,
                              INT_ nbface_saved, INT_ nquad_saved, double bdfmchk, double tol, INT_ nnpbchk,
                              INT_ **ibcibf, INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **inibf,
                              INT_ **iniq, INT_ **iniel, INT_ **inielc5, INT_ *inibf_saved, INT_ *iniq_saved,
                              double **x, double *x_saved)
{
  INT_ nn2 = 0, nb2 = 0, nq2 = 0, np2 = 0;
  INT_ *bc2 = nullptr, *id2 = nullptr, *tri2 = nullptr, *quad2 = nullptr, *pyr2 = nullptr;
  double *x2 = nullptr;
  molv3_qtria_pyramid_get(&nn2, &nb2, &nq2, &np2, &bc2, &id2, &tri2, &quad2, &pyr2, &x2);
  INT_ nbnode = 0, npri = 0, nhex = 0, nt2 = 0, npri2 = 0, nhex2 = 0;
  INT_ *pri = nullptr, *hex = nullptr, *iq2 = nullptr, *rf2 = nullptr, *tet2 = nullptr, *pri2 = nullptr,
       *hex2 = nullptr;
  double *na = nullptr, *nc = nullptr, *df = nullptr, *met = nullptr, *nab = nullptr, *ncb = nullptr,
         *df2 = nullptr, *met2 = nullptr;
  int status =
      otb_glue(1, 1, 1, mmsg, nbface, nnode, &nbnode, nquad, bdfmchk, tol, nelem, nelemc5, &npri, &nhex, &nb2,
               &nn2, &nq2, &nt2, &np2, &npri2, &nhex2, nnpbchk, ibcibf, idibf, iqibf, irfibf, inibf, iniq,
               iniel, inielc5, &pri, &hex, &bc2, &id2, &iq2, &rf2, &tri2, &quad2, &tet2, &pyr2, &pri2, &hex2,
               &na, &nc, &df, &met, x, &nab, &ncb, &df2, &met2, &x2);
  // What the glue left of the sub-grid stays with the state for the free.
  molv3_qtria_pyramid_set(nn2, nb2, nq2, np2, bc2, id2, tri2, quad2, pyr2, x2);
  for (INT_ *a : {pri, hex, iq2, rf2, tet2, pri2, hex2})
    ug_free(a);
  for (double *a : {na, nc, df, met, nab, ncb, df2, met2})
    ug_free(a);
  if (status != 0)
    return status;
  return otb_reorder_bsurf(mmsg, *nbface, *nquad, *nelem, *nelemc5, 0, 0, 0, bdfmchk, tol, nbface_saved,
                           nquad_saved, nnpbchk, *inibf, *iniq, *iniel, *inielc5, nullptr, nullptr, nullptr,
                           inibf_saved, iniq_saved, nullptr, nullptr, *x, x_saved);
}
