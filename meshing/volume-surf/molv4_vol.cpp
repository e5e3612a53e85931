// The surface mesher's routines for the volume side: an input surface grid
// into the geometry database, reconnection flags from edge marks.
#include "molv4_vol.h"

#include "dgeom.h"
#include "molv4.h"
#include "ru3.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cstdint>

namespace
{

template <class T> T *copy_of(INT_ *error, const T *from, std::int64_t rows, std::int64_t width)
{
  const std::size_t n = ug_entries(rows + 1, width);
  T *a = ug_alloc_array<T>(error, std::max<std::size_t>(n, 1));
  if (a && from && n != SIZE_MAX)
    std::copy(from, from + n, a);
  return a;
}

} // namespace

int molv4_input_to_dgeom(INT_ nedge, INT_ nbface, INT_ nquad, const INT_ *edge_id, const INT_ *edge_nodes,
                         const INT_ *face_id, const INT_ *inibf, const INT_ *iniq, const double *xyz)
{
  INT_ nnode = 0;
  ru3_nnodeb(nbface, nquad, &nnode, inibf, iniq);
  INT_ error = 0;
  ug_unique_ptr<INT_> eid(copy_of(&error, edge_id, nedge, 1));
  ug_unique_ptr<INT_> fid(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + nquad + 2)));
  ug_unique_ptr<INT_> enodes(copy_of(&error, edge_nodes, nedge, 2));
  ug_unique_ptr<INT_> tria(copy_of(&error, inibf, nbface, 3));
  ug_unique_ptr<INT_> quad(copy_of(&error, iniq, nquad, 4));
  ug_unique_ptr<double> coords(copy_of(&error, xyz, nnode, 3));
  if (error)
    return ug_error(102008, "unable to allocate required memory");
  std::fill(fid.get(), fid.get() + nbface + nquad + 2, 0);
  if (face_id)
    std::copy(face_id, face_id + nbface + nquad + 1, fid.get());

  INT_ nt = nbface, nq = nquad, *ids = fid.release(), *trias = tria.release(), *qmap = nullptr;
  const int split = molv4_qtria(&nt, &nq, &ids, nullptr, &trias, quad.get(), &qmap, coords.get());
  fid.reset(ids);
  tria.reset(trias);
  ug_unique_ptr<INT_> qmap_owner(qmap);
  if (split != 0)
    return split;

  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1)));
  ug_unique_ptr<INT_> mark(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1)));
  // The u,v array the record would otherwise allocate itself after taking
  // the others: made here, a failure leaves the database untouched.
  ug_unique_ptr<double> uv(
      ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, 2)));
  if (error)
    return ug_error(102042, "unable to allocate required memory");
  std::fill(uv.get(), uv.get() + 2 * (static_cast<std::size_t>(nnode) + 1), 0.0);
  INT_ nused = 0;
  ru3_reorderb(nt, 0, 0, 0, 0, nnode, &nused, 0, tria.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
               map.get(), mark.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, coords.get());
  if (nnode < 1)
    nused = 0;

  // Edges on the trias' nodes only, in order, renumbered.
  INT_ kept = 0;
  for (INT_ e = 1; e <= nedge; ++e) {
    const INT_ a = enodes.get()[2 * e], b = enodes.get()[2 * e + 1];
    if (a < 1 || a > nnode || b < 1 || b > nnode)
      continue;
    const INT_ ma = map.get()[a], mb = map.get()[b];
    if (ma > nused || mb > nused)
      continue;
    ++kept;
    enodes.get()[2 * kept] = ma;
    enodes.get()[2 * kept + 1] = mb;
    eid.get()[kept] = eid.get()[e];
  }

  // The first definition's id; without a record (or definitions) the
  // replacement's lookup reports what is missing.
  INT_ idef = 0, index = -1;
  if (dgeom_get_def_struct() && dgeom_get_ndefd() > 0)
    (void)dgeom_def_get_idef(0, &idef); // the id is also returned
  // The database keeps no quad index: the record has no place for it (its
  // per-face member ids serve composites), so the map goes with the work
  // arrays.
  const int status = dgeom_def_replace(idef, &index, kept, nt, nused, nullptr, eid.get(), enodes.get(),
                                       tria.get(), fid.get(), uv.get(), coords.get());
  if (status == 1800 || status == 1801) // the lookup failed: nothing was taken
    return status;
  // The record owns them now (the edge arrays only when it has edges).
  if (kept != 0) {
    (void)eid.release();
    (void)enodes.release();
  }
  (void)tria.release();
  (void)fid.release();
  (void)uv.release();
  (void)coords.release();
  return status;
}

void molv4_irfibf(INT_ nbface, const INT_ *marks, INT_ *irfibf)
{
  if (!irfibf || nbface < 1)
    return;
  for (INT_ i = 1; i <= nbface; ++i) {
    INT_ q = irfibf[i];
    const INT_ *m = marks + 3 * static_cast<std::size_t>(i);
    if (m[0])
      q = 4 * (q / 4) + 2 * ((q % 4) / 2) + 1;
    if (m[1])
      q = 4 * (q / 4) + (q % 4) % 2 + 2;
    if (m[2])
      q = (q % 4) + 4;
    irfibf[i] = q;
  }
}

int molv4_irfibf2(INT_ nbface, const INT_ *marks, INT_ **irfibf)
{
  if (!*irfibf) {
    INT_ error = 0;
    INT_ *a =
        ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(std::max<INT_>(nbface, 0)) + 1));
    if (error)
      return ug_error(102028, "unable to allocate required memory");
    std::fill(a, a + std::max<INT_>(nbface, 0) + 1, 0);
    *irfibf = a;
  }
  molv4_irfibf(nbface, marks, *irfibf);
  return 0;
}
