// Discrete surface input of the geometry database: a triangulation with a
// surface id per face, the list of distinct ids, per-face boundary-condition
// flags derived once from the definitions, and the extraction of the faces
// of one id as a surface of their own.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "dgeom.h"
#include "dgeom_internal.h"
#include "ru3.h"

namespace
{

DGEOM_Data_Struct *cur()
{
  return dgeom_get_data_struct();
}

} // namespace

int dgeom_set_disc_def_data(INT_ nbface, INT_ nnode, INT_ *ibcibf, INT_ *idibf, INT_ *inibf, double *x)
{
  // Every later use indexes node arrays by these numbers: a face naming a
  // node outside 1..nnode would write past the extraction's node map.
  bool valid = nbface >= 0 && nnode >= 0 && (nbface == 0 || inibf);
  for (INT_ f = 1; valid && f <= nbface; ++f)
    for (INT_ k = 0; k < 3; ++k)
      if (inibf[3 * f + k] < 1 || inibf[3 * f + k] > nnode)
        valid = false;
  if (!valid)
    return ug_error(1860, "discrete surface data with an invalid count or node number");
  DGEOM_Data_Struct *d;
  if (int status = dgeom_detail::current_or_create(&d))
    return status;
  d->disc_nbface = nbface;
  d->disc_nnode = nnode;
  d->disc_idibf = idibf;
  d->disc_inibf = inibf;
  d->disc_x = x;
  d->disc_ibcibf = ibcibf;
  d->disc_ibcibf_set = 0;
  if (!ibcibf) {
    INT_ err = 0;
    INT_ *flags = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nbface > 0 ? nbface : 0) + 1);
    if (err)
      return ug_error(101807, "unable to allocate required memory");
    flags[0] = -1;
    ug_set_int(1, nbface, -1, flags);
    d->disc_ibcibf = flags;
  }
  return dgeom_set_id_list_disc_def();
}

int dgeom_set_id_list_disc_def()
{
  DGEOM_Data_Struct *d = cur();
  if (!d || d->disc_nbface <= 0 || !d->disc_idibf)
    return 0;
  d->disc_nid = 0;
  ug_free(d->disc_id_list);
  d->disc_id_list = nullptr;
  const INT_ n = d->disc_nbface;
  const INT_ *ids = d->disc_idibf;
  INT_ err = 0;
  INT_ *list = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 1);
  if (err)
    return ug_error(101822, "unable to allocate required memory");
  // The distinct ids in ascending order: the face ids sorted, repeats
  // dropped. O(n log n) whatever the spread of the ids.
  std::copy(ids + 1, ids + n + 1, list);
  std::sort(list, list + n);
  const INT_ nid = static_cast<INT_>(std::unique(list, list + n) - list);
  d->disc_id_list = list;
  d->disc_nid = nid;
  return 0;
}

int dgeom_set_disc_def_ibcibf()
{
  DGEOM_Data_Struct *d = cur();
  if (!d || d->disc_ibcibf_set == 1 || d->disc_nbface == 0)
    return 0;
  if (!d->disc_ibcibf || !d->disc_idibf)
    return 0;
  const INT_ n = d->disc_nbface;
  ug_set_int(1, n, -1, d->disc_ibcibf);
  if (d->ndef < 2 || !d->def) {
    d->disc_ibcibf_set = 1;
    return 0;
  }
  // Definitions 1..ndef-1 as (id, flag) pairs sorted by id, so that each
  // face finds its definition by bisection instead of a scan per definition.
  // Of equal ids the later record wins, as it would when each definition's
  // flag is laid over the faces in record order. Without memory for the
  // pairs, the faces are scanned once per definition.
  std::vector<std::pair<INT_, INT_>> by_id;
  bool sorted = true;
  try {
    by_id.reserve(static_cast<std::size_t>(d->ndef - 1));
  } catch (const std::bad_alloc &) {
    sorted = false;
  }
  for (INT_ i = 1; i < d->ndef; ++i) {
    INT_ idef, index = i, ibc;
    dgeom_def_get_idef(i, &idef);
    if (int status = dgeom_def_get_ibc(idef, &index, &ibc))
      return status;
    if (sorted) {
      by_id.emplace_back(idef, ibc);
      continue;
    }
    for (INT_ f = 1; f <= n; ++f)
      if (d->disc_idibf[f] == idef)
        d->disc_ibcibf[f] = ibc;
  }
  if (sorted) {
    std::stable_sort(by_id.begin(), by_id.end(),
                     [](const auto &p, const auto &q) { return p.first < q.first; });
    for (INT_ f = 1; f <= n; ++f) {
      const INT_ id = d->disc_idibf[f];
      auto it =
          std::upper_bound(by_id.begin(), by_id.end(), id, [](INT_ v, const auto &p) { return v < p.first; });
      if (it != by_id.begin() && (it - 1)->first == id)
        d->disc_ibcibf[f] = (it - 1)->second;
    }
  }
  d->disc_ibcibf_set = 1;
  return 0;
}

int dgeom_get_disc_def_data(INT_ *nbface, INT_ *nnode, INT_ **ibcibf, INT_ **idibf, INT_ **inibf, double **x)
{
  const int status = dgeom_set_disc_def_ibcibf();
  const DGEOM_Data_Struct *d = cur();
  *nbface = d ? d->disc_nbface : 0;
  *nnode = d ? d->disc_nnode : 0;
  *ibcibf = d ? d->disc_ibcibf : nullptr;
  *idibf = d ? d->disc_idibf : nullptr;
  *inibf = d ? d->disc_inibf : nullptr;
  *x = d ? d->disc_x : nullptr;
  return status;
}

int dgeom_get_disc_def_idibf(INT_ *nbface, INT_ **idibf)
{
  const DGEOM_Data_Struct *d = cur();
  *nbface = d ? d->disc_nbface : 0;
  *idibf = d ? d->disc_idibf : nullptr;
  return 0;
}

int dgeom_get_id_list_disc_def(INT_ *nid, INT_ **id_list)
{
  const DGEOM_Data_Struct *d = cur();
  *nid = d ? d->disc_nid : 0;
  *id_list = d ? d->disc_id_list : nullptr;
  return 0;
}

int dgeom_get_disc_def_data_idef(INT_ idef, INT_ *nbface, INT_ *nnode, INT_ **inibf, double **u, double **x)
{
  *nbface = 0;
  *nnode = 0;
  *inibf = nullptr;
  *u = nullptr;
  *x = nullptr;
  if (int status = dgeom_set_disc_def_ibcibf())
    return status;
  const DGEOM_Data_Struct *d = cur();
  if (!d)
    return 0;
  INT_ ntria = 0, nquad = 0;
  INT_ *new_ibc = nullptr, *new_id = nullptr, *new_quads = nullptr, *new_a3 = nullptr, *new_a4 = nullptr;
  double *new_a5 = nullptr, *new_a6 = nullptr, *new_a7 = nullptr;
  int status = ru3_extract_surf(idef, d->disc_nbface, d->disc_nnode, 0, &ntria, nnode, &nquad, d->disc_ibcibf,
                                d->disc_idibf, d->disc_idibf, d->disc_inibf, nullptr, nullptr, nullptr,
                                &new_ibc, &new_id, inibf, &new_quads, &new_a3, &new_a4, nullptr, nullptr,
                                nullptr, d->disc_x, &new_a5, &new_a6, &new_a7, x);
  ug_free(new_ibc);
  ug_free(new_id);
  ug_free(new_quads);
  ug_free(new_a3);
  ug_free(new_a4);
  ug_free(new_a5);
  ug_free(new_a6);
  ug_free(new_a7);
  *nbface = ntria;
  if (status == 0) {
    INT_ err = 0;
    *u = ug_alloc_array<double>(&err, 2 * (static_cast<std::size_t>(*nnode > 0 ? *nnode : 0) + 1));
    if (err)
      status = ug_error(101821, "unable to allocate required memory");
  }
  if (status) {
    ug_free(*inibf);
    ug_free(*u);
    ug_free(*x);
    *inibf = nullptr;
    *u = nullptr;
    *x = nullptr;
    *nbface = 0;
    *nnode = 0;
  }
  return status;
}
