// The boundary loops of a cut surface handed to the surface mesher, with the
// two sides of every seam given nodes of their own.
#include "kibo3_blis_internal.h"
#include "ug.h"

#include <algorithm>

namespace
{

// The edge of the seam's own side next to edge s at its first node (the
// edge ending there, at_end false) or at its second node (the edge starting
// there): the faces round the node are walked from s's face, never across
// a boundary edge. ifeb: per face edge its boundary edge, 0 for none.
INT_ blisbe_side_edge(INT_ s, bool at_second, const INT_ *ief, const INT_ *ifeb, const INT_ *ibfibf,
                      const INT_ *inibf, const INT_ *inibe_global, INT_ nbface)
{
  INT_ f = ief[2 * s];
  const INT_ node = inibe_global[2 * s + (at_second ? 1 : 0)];
  for (INT_ step = 0; f > 0 && step <= nbface; ++step) {
    int p = -1;
    for (int c = 0; c < 3; ++c)
      if (inibf[3 * f + c] == node)
        p = c;
    if (p < 0)
      return 0;
    // Ending at the node: the edge opposite the node after it; starting
    // there: the edge opposite the node before it.
    const int e = at_second ? (p + 2) % 3 : (p + 1) % 3;
    if (ifeb[3 * f + e] > 0 && ifeb[3 * f + e] != s)
      return ifeb[3 * f + e];
    if (ifeb[3 * f + e] == s)
      return 0;
    f = ibfibf[3 * f + e];
  }
  return 0;
}

} // namespace

int kibo3_bedge(INT_ k, INT_ j, INT_ nbedge, INT_ nbface, INT_ *nseam, INT_ nnode, INT_ *idibe, INT_ *inibe,
                double *ds, INT_ *ibnd, INT_ *ibnd2, INT_ *idup, INT_ *iseam, INT_ *imark, INT_ *imark2,
                const INT_ *iblnbinb, const double *dsblp, const INT_ *jpsinb, const INT_ *ibfibf,
                const INT_ *iblisbf, const INT_ *inibf, const INT_ *ibeibf, const INT_ *idbe)
{
  *nseam = 0;
  INT_ error = 0;
  const ug_unique_ptr<INT_> ifeb_own(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1, 3)));
  const ug_unique_ptr<INT_> ief_own(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbedge) + 1, 2)));
  const ug_unique_ptr<INT_> ideg_own(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbedge) + 1)));
  if (error)
    return ug_error(100730, "unable to allocate required memory");
  INT_ *ifeb = ifeb_own.get(), *ief = ief_own.get(), *ideg = ideg_own.get();
  std::fill(ifeb, ifeb + 3 * (nbface + 1), 0);
  std::fill(ief, ief + 2 * (nbedge + 1), 0);
  std::fill(ideg, ideg + nbedge + 1, 0);

  // 1, 2. The surface's nodes; its boundary edges in face order.
  std::fill(imark, imark + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    if (iblisbf[f] == k)
      for (int c = 0; c < 3; ++c)
        imark[inibf[3 * f + c]] = -1;
  INT_ n = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (iblisbf[f] != k)
      continue;
    for (int c = 0; c < 3; ++c) {
      const INT_ g = ibfibf[3 * f + c];
      const INT_ be = ibeibf ? ibeibf[3 * f + c] : 0;
      if (g > 0 && iblisbf[g] == k && be <= 0)
        continue;
      if (++n > nbedge)
        return ug_error(728, "number of duplicate nodes does not equal number of unused nodes");
      inibe[2 * n] = inibf[3 * f + (c + 1) % 3];
      inibe[2 * n + 1] = inibf[3 * f + (c + 2) % 3];
      idibe[n] = be > 0 && idbe ? idbe[be] : 0;
      ifeb[3 * f + c] = n;
      ief[2 * n] = f;
    }
  }
  if (n != nbedge)
    return ug_error(728, "number of duplicate nodes does not equal number of unused nodes");

  // 3. Local nodes: a node starting two edges keeps the later number.
  for (INT_ i = 1; i <= nbedge; ++i) {
    const INT_ g = inibe[2 * i];
    imark[g] = i;
    ibnd[i] = g;
    ds[i] = iblnbinb[g] > 0 ? dsblp[iblnbinb[g]] : 0.0;
    idup[i] = i;
    iseam[i] = 0;
  }
  // 4. The partner's nodes: the periodic images.
  if (j > 0) {
    std::fill(imark2, imark2 + nnode + 1, 0);
    for (INT_ f = 1; f <= nbface; ++f)
      if (iblisbf[f] == j)
        for (int c = 0; c < 3; ++c)
          imark2[inibf[3 * f + c]] = -1;
    for (INT_ i = 1; i <= nbedge; ++i) {
      const INT_ g = jpsinb && jpsinb[ibnd[i]] > 0 ? jpsinb[ibnd[i]] : ibnd[i];
      ibnd2[i] = g;
      imark2[g] = i;
    }
  }
  // 5. Edges in local numbers (the global ones kept in ief's second slot
  // would not be enough: keep a copy of both ends).
  const ug_unique_ptr<INT_> glob_own(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbedge) + 1, 2)));
  if (error)
    return ug_error(100730, "unable to allocate required memory");
  INT_ *glob = glob_own.get();
  std::copy(inibe, inibe + 2 * (nbedge + 1), glob);
  for (INT_ i = 1; i <= nbedge; ++i) {
    inibe[2 * i] = imark[glob[2 * i]];
    inibe[2 * i + 1] = imark[glob[2 * i + 1]];
    ++ideg[inibe[2 * i]];
    ++ideg[inibe[2 * i + 1]];
  }
  // 6. Seams.
  INT_ nfour = 0, nspare = 0;
  for (INT_ i = 1; i <= nbedge; ++i) {
    nfour += ideg[i] == 4 ? 1 : 0;
    nspare += ideg[i] == 0 ? 1 : 0;
  }
  *nseam = nfour;
  if (nfour != nspare || (nfour > 0 && !ibeibf))
    return ug_error(728, "number of duplicate nodes does not equal number of unused nodes");
  if (nfour == 0)
    return 0;
  for (INT_ i = 1; i <= nbedge; ++i)
    if (idibe[i] < 0 && ideg[inibe[2 * i]] == 4 && ideg[inibe[2 * i + 1]] == 4)
      iseam[i] = 3;
  for (INT_ s = 1; s <= nbedge; ++s) {
    if (iseam[s] != 3)
      continue;
    const INT_ in = blisbe_side_edge(s, false, ief, ifeb, ibfibf, inibf, glob, nbface);
    if (in > 0 && iseam[in] == 0 && ideg[inibe[2 * in]] == 2)
      iseam[in] = 2;
    const INT_ out = blisbe_side_edge(s, true, ief, ifeb, ibfibf, inibf, glob, nbface);
    if (out > 0 && iseam[out] == 0 && ideg[inibe[2 * out + 1]] == 2)
      iseam[out] = 1;
  }
  // The spare numbers, from the last one back.
  INT_ spare = nbedge + 1;
  const auto next_spare = [&]() {
    while (--spare >= 1 && ideg[spare] != 0) {
    }
    return spare;
  };
  for (INT_ s = 1; s <= nbedge; ++s) {
    if (iseam[s] != 3)
      continue;
    for (const bool second : {false, true}) {
      const INT_ v = inibe[2 * s + (second ? 1 : 0)];
      if (ideg[v] != 4)
        continue;
      const INT_ e = blisbe_side_edge(s, second, ief, ifeb, ibfibf, inibf, glob, nbface);
      const bool fits = e > 0 && (second ? (iseam[e] == 1 || iseam[e] == 3) && inibe[2 * e] == v
                                         : (iseam[e] == 2 || iseam[e] == 3) && inibe[2 * e + 1] == v);
      if (!fits)
        return ug_error(729, "unable to find duplicate node pair");
      const INT_ c = next_spare();
      if (c < 1)
        return ug_error(730, "error finding duplicate node pairs");
      inibe[2 * s + (second ? 1 : 0)] = c;
      inibe[2 * e + (second ? 0 : 1)] = c;
      idup[c] = v;
      ibnd[c] = ibnd[v];
      ds[c] = ds[v];
      if (j > 0)
        ibnd2[c] = ibnd2[v];
      ideg[v] = 2;
      ideg[c] = 2;
    }
  }
  for (INT_ i = 1; i <= nbedge; ++i)
    if (ideg[i] == 0)
      return ug_error(730, "error finding duplicate node pairs");
  return 0;
}
