// Task 1 of the boundary-layer mesher: the check of a surface grid and its
// grid BC flags for layers, the per-node first-layer heights and
// thicknesses, and the consolidation of the layer parameters in the
// registry, so that layer generation finds them final.
#include "bl1.h"
#include "kibo3_internal.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_df.h"
#include "ru3_surf.h"
#include "ug_extra.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// Reports the given code through ug_error with one fixed text and hands back its result, so a
// failed allocation can be reported and returned in one statement. The code tells the places
// apart: 100709 is the work struct itself, 100710 its arrays and the scratch of the checks, 100714
// the SNS lists.
int chki_memory(INT_ n)
{
  return ug_error(n, "unable to allocate required memory");
}

} // namespace

// Builds the work set in two stages, first the struct and then its arrays, and also resizes and
// clears the caller's ierribf. If the struct fails, *work is null; if an array fails, *work still
// points to the partly filled set, so the caller has to pass it to kibo3_free_bli_work on failure
// too, as kibo3_grid_generator does.
int kibo3_malloc_bli_work(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ npsurf, INT_ **ierribf,
                          kibo3_bli_work_struct **work)
{
  (void)npsurf; // the periodic scratch is taken where the pairing runs
  INT_ error = 0;
  *work = static_cast<kibo3_bli_work_struct *>(ug_malloc(&error, sizeof(kibo3_bli_work_struct)));
  if (error || !*work) {
    *work = nullptr;
    return chki_memory(100709);
  }
  // The struct is value-initialised before the first array is requested, because
  // kibo3_free_bli_work walks over every array member, including idlist, igsns, isns0 and nsns,
  // which are not allocated here.
  kibo3_bli_work_struct *w = *work;
  *w = kibo3_bli_work_struct{};
  // Faces and nodes are numbered from 1 and entry 0 is spare, hence the added entries. The counts
  // are widened before the addition so that products such as 3 * n2 are formed in 64 bits.
  const std::int64_t f1 = static_cast<std::int64_t>(nbface) + 1, n2 = static_cast<std::int64_t>(nnode) + 2;
  w->nbface = nbface;
  w->nnode = nnode;
  // The integer division comes first, so an odd face count rounds down: 101 faces give 7 * 50 =
  // 350. This is a starting size, since ru3_ibfin later receives the address of both mbedge and
  // ibfin.
  w->mbedge = 7 * (nbface / 2);
  w->ibfibf = ug_alloc_array<INT_>(&error, ug_entries(f1, 3));
  w->iwork = ug_alloc_array<INT_>(&error, ug_entries(f1));
  w->iboibf = ug_alloc_array<INT_>(&error, ug_entries(f1));
  w->iblgibf = ug_alloc_array<INT_>(&error, ug_entries(f1));
  w->iwork2 = ug_alloc_array<INT_>(&error, ug_entries(f1));
  w->ibfin = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(w->mbedge) + 1));
  w->ibfinp = ug_alloc_array<INT_>(&error, ug_entries(n2));
  w->inwork = ug_alloc_array<INT_>(&error, ug_entries(n2));
  w->inwork2 = ug_alloc_array<INT_>(&error, ug_entries(n2));
  w->bv = ug_alloc_array<double>(&error, ug_entries(n2, 3));
  w->df = ug_alloc_array<double>(&error, ug_entries(n2));
  w->dwork = ug_alloc_array<double>(&error, ug_entries(n2));
  if (error)
    return chki_memory(100710);
  // The result goes into a local first, so the caller's pointer is replaced only once the request
  // is known to have succeeded.
  INT_ *grown = ug_realloc_array<INT_>(&error, *ierribf, ug_entries(f1));
  if (error)
    return chki_memory(100710);
  *ierribf = grown;
  // Error marks left on faces by an earlier run must not count in this one, so the flags start at
  // zero for faces 1 to nbface and the spare entry.
  std::fill(grown, grown + f1, 0);
  std::fill(w->iblgibf, w->iblgibf + f1, 0);
  std::fill(w->iboibf, w->iboibf + f1, 0);
  std::fill(w->df, w->df + n2, 0.0);
  std::fill(w->bv, w->bv + 3 * n2, 0.0);
  if (mmsg == 2) {
    ug_message(ug_sprintf("Memory Allocation  : B-Faces           =%10i", nbface));
    ug_message(ug_sprintf("Memory Allocation  : B-Nodes           =%10i", nnode));
  }
  return 0;
}

// Releases the arrays before the struct that holds their addresses. It serves a complete set as
// well as one left by a failed allocation or an early return from kibo3_blchki. The ierribf array
// is not touched, since it belongs to the caller.
void kibo3_free_bli_work(kibo3_bli_work_struct *w)
{
  // The pointer is null when the struct could not be allocated, or when task 1 stopped before
  // asking for it; kibo3_grid_generator makes this call in either case.
  if (!w)
    return;
  // The last four are filled only in the SNS branch of kibo3_blchki and otherwise keep their
  // initial value.
  for (INT_ *a : {w->ibfibf, w->iwork, w->iboibf, w->iblgibf, w->iwork2, w->ibfin, w->ibfinp, w->inwork,
                  w->inwork2, w->idlist, w->igsns, w->isns0, w->nsns})
    ug_free(a);
  for (double *a : {w->bv, w->df, w->dwork})
    ug_free(a);
  ug_free(w);
}

// Mode 2 only extracts, mode 0 only reverses, and mode 1 extracts and then reverses if asked. The
// extracted grid is written back over the caller's arrays, which keep their size while the counts
// shrink, so pointers to them stay valid but counts read earlier do not. The keep array needs
// nbface + 1 entries and stays indexed by the old face numbers.
int kibo3_extract_surf(INT_ mode, INT_ reverse, INT_ *nbface, INT_ *nnode, INT_ **ibcibf, INT_ **idibf,
                       INT_ **iqibf, INT_ **irfibf, INT_ **inibf, INT_ *keep, double **del, double **ds,
                       double **x)
{
  if (mode == 1 || mode == 2) {
    for (INT_ f = 1; f <= *nbface; ++f) {
      const INT_ bc = (*ibcibf)[f];
      // Flags -5 and -6 do not count as growing here, even where ru3_gbc_is_bl_gen accepts them;
      // such a face stays only if the mode 1 rule below takes it.
      const bool grows = ru3_gbc_is_bl_gen(bc) && bc != -5 && bc != -6;
      // Mode 2 keeps growing faces alone. Mode 1 also keeps the faces that layers intersect and
      // those with flag 7, which kibo3_blchki looks for later when it decides on mblfinal.
      keep[f] = (grows || (mode == 1 && (ru3_gbc_is_bl_int(bc) || bc == 7))) ? 1 : 0;
    }
    INT_ nf = 0, nn = 0, nq = 0;
    INT_ *bc = nullptr, *id = nullptr, *tri = nullptr, *quad = nullptr, *q3 = nullptr, *q4 = nullptr;
    double *d5 = nullptr, *d6 = nullptr, *d7 = nullptr, *xn = nullptr;
    // Faces kept get ID 1 in a selector copy; the real IDs travel as data.
    INT_ error = 0;
    ug_unique_ptr<INT_> select(
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(*nbface) + 1)));
    if (error)
      return chki_memory(100710);
    // Entry 0 is set explicitly because the loop above starts at face 1 and never writes keep[0].
    for (INT_ f = 0; f <= *nbface; ++f)
      select.get()[f] = f == 0 ? 0 : (keep[f] ? 1 : 0);
    // Face arrays 1 and 2 carry BC and ID; the per-tria arrays the pair map
    // and reconnection flags; the node arrays del and ds.
    const int status =
        ru3_extract_surf(1, *nbface, *nnode, 0, &nf, &nn, &nq, *ibcibf, *idibf, select.get(), *inibf, nullptr,
                         iqibf ? *iqibf : nullptr, irfibf ? *irfibf : nullptr, &bc, &id, &tri, &quad, &q3,
                         &q4, del ? *del : nullptr, ds ? *ds : nullptr, nullptr, *x, &d5, &d6, &d7, &xn);
    if (status != 0)
      return status;
    // With nothing dropped the caller's arrays already hold the answer, and only the temporary
    // copies are released. Otherwise the new counts are no larger than the old, so the copies fit.
    if (nf < *nbface || nn < *nnode) {
      // Face f has its nodes at 3f to 3f + 2, so nf faces span 3 * (nf + 1) entries with the spare
      // triple: for 10 faces, 33 entries, indices 0 to 32.
      std::copy(tri, tri + 3 * (nf + 1), *inibf);
      std::copy(bc, bc + nf + 1, *ibcibf);
      std::copy(id, id + nf + 1, *idibf);
      // The pair map and the reconnection flags are optional, so both the caller's array and the
      // extracted copy must exist before anything is copied.
      if (iqibf && *iqibf && q3)
        std::copy(q3, q3 + nf + 1, *iqibf);
      if (irfibf && *irfibf && q4)
        std::copy(q4, q4 + nf + 1, *irfibf);
      std::copy(xn, xn + 3 * (nn + 1), *x);
      // The node arrays went in as del, then ds, so d5 returns del and d6 returns ds; exchanging
      // them would swap thicknesses with first-layer heights.
      if (ds && *ds && d6)
        std::copy(d6, d6 + nn + 1, *ds);
      if (del && *del && d5)
        std::copy(d5, d5 + nn + 1, *del);
      *nbface = nf;
      *nnode = nn;
    }
    for (INT_ *a : {bc, id, tri, quad, q3, q4})
      ug_free(a);
    for (double *a : {d5, d6, d7, xn})
      ug_free(a);
  }
  // Exchanging the second and third node of a triangle turns its winding, and with it the side its
  // normal points to. It comes after the extraction so that only kept faces are turned.
  if ((mode == 0 || mode == 1) && reverse && *nbface > 0) {
    for (INT_ f = 1; f <= *nbface; ++f)
      std::swap((*inibf)[3 * f + 1], (*inibf)[3 * f + 2]);
    if (irfibf && *irfibf)
      for (INT_ f = 1; f <= *nbface; ++f) {
        // The flag holds one bit per corner position, so bits 1 and 2 must change places along
        // with the nodes while bit 0 stays. For example 3 becomes 1 + 0 + 4 = 5, 4 becomes 2, and
        // 6 stays 6.
        const INT_ v = (*irfibf)[f];
        (*irfibf)[f] = (v % 2) + 2 * (v / 4) + 4 * ((v / 2) % 2);
      }
  }
  return 0;
}

// Works in a fixed order: flags, optional extraction, connectivity, checks that need the
// connectivity, periodic pairing, then heights and growth rates by layer type, and last the
// write-back to the registry. A failing step returns its status at once, so the registry may then
// hold only part of the changes. The work set must be sized for the incoming counts, and del and
// ds must exist.
int kibo3_blchki(INT_ mmsg, INT_ *nbface, INT_ *nnode, INT_ **ibcibf, INT_ **idibf, INT_ **inibf,
                 INT_ **iqibf, INT_ **irfibf, INT_ **ierribf, double **del, double **ds, double **x,
                 kibo3_bli_work_struct *w, UG_Param_Struct *param)
{
  if (mmsg == 1)
    kibo3_message(1, 0, *nnode);
  const INT_ mbl = ug_get_int_param_or("mbl", 0, param);
  if (mbl == 0)
    return ug_error(711, "BL/SL/SNS grid generation flag is not set");
  if (const int status = ru3_set_ibcibf(0, -3, *nbface, *ibcibf, *idibf, param))
    return status;
  if (const int status = ru3_chkbc0(1, *nbface, *ibcibf, *ierribf))
    return status;
  bool grows = false;
  // One growing face is enough, so the scan stops at the first; with none there is nothing for the
  // later tasks to do.
  for (INT_ f = 1; f <= *nbface && !grows; ++f)
    grows = ru3_gbc_is_bl_gen((*ibcibf)[f]);
  if (!grows)
    return ug_error(712, "no boundary faces were found with a grid BC set for BL/SL/SNS generation");
  kibo3_reset_blds(*nbface, *idibf, *inibf, *del, *ds, param);

  // The second argument is the value used when the registry has no entry. Values declared without
  // const are adjusted further down, so code that needs the final ones must come after those
  // adjustments.
  INT_ iblri = ug_get_int_param_or("iblri", 5, param);
  const INT_ mblauto = ug_get_int_param_or("mblauto", 0, param);
  const INT_ mblchki = ug_get_int_param_or("mblchki", 0, param);
  const INT_ mbldelmax = ug_get_int_param_or("mbldelmax", 0, param);
  INT_ mblelc = ug_get_int_param_or("mblelc", 0, param);
  const INT_ mblfinal = ug_get_int_param_or("mblfinal", 0, param);
  const INT_ mblreseti = ug_get_int_param_or("mblreseti", 0, param);
  const INT_ mbltype = ug_get_int_param_or("mbltype", 2, param);
  const INT_ mopen = ug_get_int_param_or("mopen", 0, param);
  INT_ mquadp = ug_get_int_param_or("mquadp", 0, param);
  INT_ mrevbl = ug_get_int_param_or("mrevbl", 0, param);
  const INT_ msetbc = ug_get_int_param_or("msetbc", 0, param);
  const INT_ nsetblip = ug_get_int_param_or("nsetblip", 4, param);
  INT_ nbl = ug_get_int_param_or("nbl", 10000, param);
  INT_ nbld = ug_get_int_param_or("nbld", 10000, param);
  INT_ nbldiff = ug_get_int_param_or("nbldiff", 0, param);
  const INT_ ndfsmth = ug_get_int_param_or("ndfsmth", 100, param);
  const INT_ nnpbchk = ug_get_int_param_or("nnpbchk", 100, param);
  const double angbfmax = ug_get_double_param_or("angbfmax", 160, param);
  double angbldd = ug_get_double_param_or("angbldd", 15, param);
  const double angbldd2 = ug_get_double_param_or("angbldd2", 85, param);
  const double angblisimx = ug_get_double_param_or("angblisimx", 170, param);
  const double angblipmax = ug_get_double_param_or("angblipmax", 0.5, param);
  double angblqfmax = ug_get_double_param_or("angblqfmax", 170, param);
  double angblqfmax2 = ug_get_double_param_or("angblqfmax2", 179, param);
  double angblqmax = ug_get_double_param_or("angblqmax", 165, param);
  double angblqmaxd = ug_get_double_param_or("angblqmaxd", 175, param);
  double angblqmaxd2 = ug_get_double_param_or("angblqmaxd2", 179, param);
  const double angbd = ug_get_double_param_or("angbd", 140, param);
  const double angqbf = ug_get_double_param_or("angqbf", 179.5, param);
  double angslqmax = ug_get_double_param_or("angslqmax", 165, param);
  const double angslqmaxd = ug_get_double_param_or("angslqmaxd", 175, param);
  double bldup = ug_get_double_param_or("bldup", 0, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 1, param);
  const double blre = ug_get_double_param_or("blre", 1.0e6, param);
  double blyp = ug_get_double_param_or("blyp", 0, param);
  const double cbldel = ug_get_double_param_or("cbldel", 0.5, param);
  const double cblmnr = ug_get_double_param_or("cblmnr", 0.7, param);
  double cblmnrmin = ug_get_double_param_or("cblmnrmin", 0.25, param);
  double cblnrchkbf = ug_get_double_param_or("cblnrchkbf", 0.7, param);
  const double cblsmax = ug_get_double_param_or("cblsmax", 1, param);
  double cdfrbl = ug_get_double_param_or("cdfrbl", 1, param);
  double cdfrblm = ug_get_double_param_or("cdfrblm", 1.5, param);
  const double cdfrsl = ug_get_double_param_or("cdfrsl", 1.2, param);
  const double cdfrsns = ug_get_double_param_or("cdfrsns", 1.2, param);
  const double cdfslm = ug_get_double_param_or("cdfslm", 0.5, param);
  const double csmini = ug_get_double_param_or("csmini", 0.25, param);
  const double ctol = ug_get_double_param_or("ctol", 0.94, param);
  const double cblxlim = ug_get_double_param_or("cblxlim", 0.25, param);
  double dcdfrbl = ug_get_double_param_or("dcdfrbl", 1.05, param);
  double deldef = ug_get_double_param_or("deldef", -1, param);
  const double dfsmthlim = ug_get_double_param_or("dfsmthlim", 0.1, param);
  const double dfsmthtol = ug_get_double_param_or("dfsmthtol", 0.001, param);
  double dsdef = ug_get_double_param_or("dsdef", 0, param);
  const double dsmul = ug_get_double_param_or("dsmul", 1, param);
  double refx = ug_get_double_param_or("refx", 0, param);
  const double v[3] = {ug_get_double_param_or("vx", 0, param), ug_get_double_param_or("vy", 0, param),
                       ug_get_double_param_or("vz", 0, param)};

  // Reversal happens only together with the extraction for mopen 2. Otherwise the flag is cleared
  // in the registry as well as locally, so that later readers do not act on it.
  if (mopen != 2) {
    mrevbl = 0;
    (void)ug_set_int_param("mrevbl", 0, param);
  }
  // Neither limit may exceed cblmnr: with cblmnr at 0.2, the defaults 0.7 and 0.25 both become
  // 0.2.
  cblnrchkbf = std::min(cblnrchkbf, cblmnr);
  cblmnrmin = std::min(cblmnrmin, cblmnr);
  (void)ug_set_double_param("cblnrchkbf", cblnrchkbf, param);
  (void)ug_set_double_param("cblmnrmin", cblmnrmin, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  // Both tolerances are powers of the round-off: if eps were 1e-16, the default exponents would
  // give ts = 1e-4 and tc of about 9e-16. The loose one serves the periodic check, the tight one
  // the spacing checks.
  const double ts = std::pow(eps, csmini), tc = std::pow(eps, ctol);

  // The extraction must precede the connectivity below, which is built on the new face and node
  // numbers. The iwork array serves as the keep list and is free for reuse afterwards.
  if (mopen == 2)
    if (const int status = kibo3_extract_surf(1, mrevbl, nbface, nnode, ibcibf, idibf, iqibf, irfibf, inibf,
                                              w->iwork, del, ds, x))
      return status;
  // Counts and pointers are taken only now, because the extraction may have lowered nbface and
  // nnode.
  const INT_ nf = *nbface, nn = *nnode;
  INT_ *bc = *ibcibf, *id = *idibf, *tri = *inibf, *err = *ierribf;
  const double *xs = *x;

  INT_ nlist = 0;
  // The next steps build on each other: the faces around each node give the face neighbours, and
  // these give the connected objects that ru3_chkbc needs.
  if (const int status = ru3_ibfin(nf, &w->mbedge, nn, &nlist, tri, &w->ibfin, w->ibfinp))
    return status;
  if (const int status = ru3_ibfibf(1, mmsg, 1, 0, nf, bc, w->ibfin, tri, *irfibf, nullptr, w->ibfinp,
                                    w->iwork, w->iwork2, w->ibfibf, err, xs))
    return status;
  INT_ nobj = 0;
  ru3_iboibf(mmsg, nf, &nobj, w->ibfibf, w->iblgibf, w->iboibf);
  if (const int status = ru3_chkbc(1, nf, nobj, bc, w->ibfibf, w->iboibf, err))
    return status;
  ru3_setbcp(msetbc, nf, nsetblip, bc, w->ibfibf, id, tri, w->iwork, angblipmax, w->iwork2, xs);
  ru3_chkbcp1(msetbc, nf, bc, id, tri, xs, angblipmax);
  ru3_chkbcp2(msetbc, nf, bc, w->ibfibf, id, tri, xs, angbd);
  if (const int status =
          ru3_chkblis(1, msetbc, nf, bc, w->ibfibf, w->ibfin, err, tri, angblisimx, w->ibfinp, xs))
    return status;

  INT_ npsurf = 0, *ps_ids = nullptr;
  double *ps_tms = nullptr, *ps_xps0s = nullptr;
  if (const int status =
          kibo3_set_ps(1, nf, &npsurf, bc, id, err, *irfibf, &ps_ids, &ps_tms, &ps_xps0s, param))
    return status;
  if (npsurf > 0) {
    INT_ error = 0;
    // Leaves room for three points per face plus the spare entry 0: 1000 faces give 3001. The
    // scratch is released at the end of this block.
    const std::int64_t np = 3 * static_cast<std::int64_t>(nf) + 1;
    ug_unique_ptr<INT_> ipoint(ug_alloc_array<INT_>(&error, ug_entries(np)));
    ug_unique_ptr<double> dspoint(ug_alloc_array<double>(&error, ug_entries(np)));
    ug_unique_ptr<double> xpoint(ug_alloc_array<double>(&error, ug_entries(np, 3)));
    if (error)
      return chki_memory(100710);
    if (const int status =
            kibo3_jnbinbps(nf, nn, nnpbchk, npsurf, w->ibfibf, id, ps_ids, err, bdfmchk, ipoint.get(), tri,
                           w->inwork2, w->inwork, dspoint.get(), ps_tms, xs, xpoint.get(), ps_xps0s))
      return status;
  }
  // The node spacing in df has to be computed before the periodic check, which takes it as input;
  // the layer branches below go on from the same array.
  ru3_df(nf, nn, 0, bc, tri, nullptr, w->inwork, xs, w->df, 1.0, 1.0, 0.0);
  if (npsurf > 0)
    if (const int status = kibo3_blchkpsi(nf, nn, nnpbchk, npsurf, id, ps_ids, err, tri, bdfmchk, ts,
                                          w->inwork2, w->df, ps_tms, xs, ps_xps0s))
      return status;

  // The order of these limits matters, as each one caps the next: an angqbf of 160 first lowers
  // angblqfmax2 from 179 to 160, which then lowers angblqfmax from 170 to 160.
  angbldd = std::min(angbldd, angbldd2);
  angblqfmax2 = std::min(angblqfmax2, angqbf);
  angblqfmax = std::min(angblqfmax, angblqfmax2);
  angblqmaxd = std::min(angblqmaxd, angblqmaxd2);
  angblqmax = std::min(angblqmax, angblqmaxd);
  angslqmax = std::min(angslqmax, angslqmaxd);
  // A surface that already has an angle above angbfmax turns the mblqfchk setting off.
  if (ru3_angmaxb(nf, tri, xs) > angbfmax)
    (void)ug_set_int_param("mblqfchk", 0, param);

  double delmax = deldef;
  double max_rate = cdfrblm;
  // Type 1 derives heights from the flow parameters, type 2 from the surface spacing, and any
  // other nonzero value takes the SNS branch. Each branch also leaves the growth rates and
  // max_rate ready for the common call that follows.
  if (mbl == 1) {
    ru3_iboibf(mmsg, nf, &nobj, w->ibfibf, w->iblgibf, w->iboibf);
    kibo3_set_refx(v, nf, nobj, bc, w->iboibf, tri, &refx, xs);
    if (mblauto == 1) {
      // A given first height is turned into the equivalent blyp at refx and then cleared, so that
      // kibo3_bldsi sets the height from blyp. This is why refx must be settled first.
      if (dsdef > 0.0) {
        blyp = bl1_yp_y(mbltype, blre, refx, dsdef);
        dsdef = 0.0;
      }
      if (blyp > 0.0 || bldup > 0.0) {
        bl1_param(&iblri, mbltype, &bldup, &blyp, &dcdfrbl, &cdfrbl, &cdfrblm, blre, refx);
        (void)ug_set_double_param("bldup", bldup, param);
        (void)ug_set_double_param("blyp", blyp, param);
      }
    }
    ru3_dfmin(nf, nn, tri, xs, w->df, 1.0);
    ru3_bsmth(mmsg, nf, nn, ndfsmth, tri, w->inwork, w->df, w->dwork, dfsmthlim, dfsmthtol);
    kibo3_set_iblgibf(nf, nobj, bc, w->iblgibf, w->iboibf);
    kibo3_reset_iblgibf(nf, id, w->iblgibf, param);
    ru3_bv2(nf, nn, tri, w->bv, xs);
    kibo3_bldsi(blre, blyp, cbldel, cblxlim, refx, v, mblreseti, mbltype, nf, nn, w->inwork, w->iblgibf, tri,
                &deldef, &dsdef, w->bv, *del, *ds, xs);
    if (const int status = kibo3_bldschk(dsdef, dsmul, tc, mblreseti, nf, nn, bc, tri, w->df, *ds))
      return status;
    bl1_set_ds_param(iblri, 1.0, dcdfrbl, cdfrblm, cdfrbl, cdfrblm);
    delmax = deldef;
    // Without a positive thickness and a nonzero height there is nothing to limit, and delmax
    // stays equal to deldef, which makes the mbldelmax step below harmless.
    if (deldef > 0.0 && dsdef != 0.0)
      kibo3_bldelmax(cblmnr, cblsmax, deldef, dsdef, nf, nbl, bc, tri, &delmax, w->df);
    if (mbldelmax == 1)
      deldef = delmax;
    kibo3_bldelchk(deldef, mblreseti, nn, *del, xs);
  } else if (mbl == 2) {
    // This type grows at one constant rate: cdfrbl and cdfrblm are equal and the rate's own growth
    // dcdfrbl is 1.
    iblri = 0;
    nbldiff = 1;
    // The angle limits of this type replace the general ones. Since angslqmax was capped by
    // angslqmaxd above, angblqmax still does not exceed angblqmaxd.
    angblqmax = angslqmax;
    angblqmaxd = angblqmaxd2 = angslqmaxd;
    cdfrbl = cdfrblm = cdfrsl;
    dcdfrbl = 1.0;
    delmax = deldef;
    max_rate = cdfrsl;
    // Smoothing comes first because kibo3_bldsisl takes the heights from df.
    ru3_bsmth(mmsg, nf, nn, ndfsmth, tri, w->inwork, w->df, w->dwork, dfsmthlim, dfsmthtol);
    kibo3_bldsisl(cdfslm, nn, w->df, *del, *ds);
  } else {
    // As in type 2 the rate is constant, here cdfrsns, while the general angle limits stay in
    // force.
    iblri = 0;
    cdfrbl = cdfrblm = cdfrsns;
    dcdfrbl = 1.0;
    delmax = deldef;
    max_rate = cdfrsns;
    // The list of surface IDs and its length nids are needed by the two calls below, which work
    // per ID rather than per face.
    if (const int status = ug_ivivm(nf, &w->nids, id, &w->idlist))
      return status;
    kibo3_idminb(nf, w->nids, nn, bc, id, w->idlist, w->inwork, tri);
    INT_ n = 0;
    double *values = nullptr;
    // A missing SNS vector is no error here: n becomes 0 and the two lists are still allocated
    // with their single spare entry.
    if (ug_get_double_param_vector("SNS", &n, &values, param) != 1)
      n = 0;
    INT_ error = 0;
    w->isns0 = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1));
    w->nsns = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(n) + 1));
    if (error)
      return chki_memory(100714);
    double *sns = nullptr;
    if (const int status = kibo3_set_sns(mbl, 0, w->nids, nn, w->idlist, w->inwork, &w->igsns, w->isns0,
                                         w->nsns, tc, w->df, &sns, param))
      return status;
  }
  bl1_set_ds_param(iblri, 1.0, dcdfrbl, max_rate, cdfrbl, cdfrblm);

  // Both limits are raised so that nbld stays at least one above nbl. The defaults of 10000 give
  // nbl 10001 and nbld 10002; nbl 5 with nbld 3 gives 6 and 7. Task 2 sizes its work arrays with
  // the stored nbld.
  const INT_ old_nbl = nbl;
  nbl = old_nbl + 1;
  nbld = std::max(old_nbl + 1, nbld) + 1;
  // Setting 2 needs at least one growing face with a partner in iqibf. Without one, or without the
  // array, it drops to 1 and mquadp is switched off, which in turn skips the mblfinal step below.
  if (mblelc == 2) {
    bool pair = false;
    if (iqibf && *iqibf)
      for (INT_ f = 1; f <= nf && !pair; ++f)
        pair = ru3_gbc_is_bl_gen(bc[f]) && (*iqibf)[f] != 0;
    if (!pair) {
      mblelc = 1;
      mquadp = 0;
    }
  }
  // With mquadp still on and no face of flag 7, mblfinal is set to 1 for the later tasks; a single
  // such face leaves it at 0.
  if (mquadp != 0 && mblfinal == 0) {
    bool fixed = false;
    for (INT_ f = 1; f <= nf && !fixed; ++f)
      fixed = bc[f] == 7;
    if (!fixed)
      (void)ug_set_int_param("mblfinal", 1, param);
  }
  (void)ug_set_int_param("iblri", iblri, param);
  (void)ug_set_int_param("mblelc", mblelc, param);
  (void)ug_set_int_param("mquadp", mquadp, param);
  (void)ug_set_int_param("nbl", nbl, param);
  (void)ug_set_int_param("nbld", nbld, param);
  (void)ug_set_int_param("nbldiff", nbldiff, param);
  (void)ug_set_double_param("angbldd", angbldd, param);
  (void)ug_set_double_param("angbldd2", angbldd2, param);
  (void)ug_set_double_param("angblqfmax", angblqfmax, param);
  (void)ug_set_double_param("angblqfmax2", angblqfmax2, param);
  (void)ug_set_double_param("angblqmax", angblqmax, param);
  (void)ug_set_double_param("angblqmaxd", angblqmaxd, param);
  (void)ug_set_double_param("angblqmaxd2", angblqmaxd2, param);
  (void)ug_set_double_param("angslqmax", angslqmax, param);
  (void)ug_set_double_param("angslqmaxd", angslqmaxd, param);
  (void)ug_set_double_param("cdfrbl", cdfrbl, param);
  (void)ug_set_double_param("cdfrblm", cdfrblm, param);
  (void)ug_set_double_param("deldef", deldef, param);
  (void)ug_set_double_param("dcdfrbl", dcdfrbl, param);

  // The report comes after the registry is written, so the stored parameters it prints are the
  // final ones and not the user's input.
  if (mblchki == 1) {
    const auto line = [](const char *label, double value) {
      ug_message(ug_sprintf("BL Parameters  : %-22s=%20g", label, value).substr(0, 132));
    };
    ug_message(" ");
    // The Reynolds number is per unit length, so a blre of 1e6 at a refx of 2 prints 2e6.
    line("Re @ refx", blre * refx);
    if (mbl == 1)
      line("delmax", delmax);
    ug_message(" ");
    line("-Re (blre)", blre);
    line("-refx (refx)", refx);
    // The meaning of bldup and blyp depends on mbltype, so the labels differ; for other types
    // neither is printed.
    if (mbltype == 1) {
      line("-du (bldup)", bldup);
      line("-blf (blyp)", blyp);
    } else if (mbltype == 2) {
      line("-du+ (bldup)", bldup);
      line("-y+ (blyp)", blyp);
    }
    line("-blds (dsdef)", dsdef);
    line("-bldel (deldef)", deldef);
    ug_message(ug_sprintf("BL Parameters  : %-22s=%20i", "-bli (iblri)", iblri));
    line("-bldr (dcdfrbl)", dcdfrbl);
    line("-blr (cdfrbl)", cdfrbl);
    line("-blrm (cdfrblm)", cdfrblm);
  }
  return 0;
}
