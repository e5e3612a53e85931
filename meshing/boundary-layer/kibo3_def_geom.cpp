// The surfaces that the layers cut, registered before the layers grow as
// discrete surface definitions of the geometry database: the nodes that move
// along them are projected back onto the surface as it was, and after the
// layers have grown each of them is meshed again over its old shape.
//
// One definition per cut surface, numbered by its cut-surface index, of the
// discrete kind and with the BC flag of its faces; the database's discrete
// input is a copy of the whole boundary grid with the cut-surface index of
// each face as its surface ID (BL faces -1, other faces 0), so that each
// definition sees exactly the faces of its surface.
#include "dcurv.h"
#include "dgeom.h"
#include "kibo3_blis_internal.h"
#include "molv2.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"

#include <algorithm>

namespace
{

// A registry of the surface mesher's parameters, freed on every path.
struct Kibo3_Blis_Param {
  UG_Param_Struct *p = nullptr;
  Kibo3_Blis_Param() = default;
  Kibo3_Blis_Param(const Kibo3_Blis_Param &) = delete;
  Kibo3_Blis_Param &operator=(const Kibo3_Blis_Param &) = delete;
  ~Kibo3_Blis_Param() { ug_free_param(p); }
};

} // namespace

int kibo3_blis_param_make(UG_Param_Struct **param)
{
  *param = nullptr;
  UG_Param_Struct *p = nullptr;
  int status = static_cast<int>(ug_malloc_param(&p));
  if (status == 0)
    status = static_cast<int>(ug_initialize_param(4, p));
  if (status == 0)
    status = static_cast<int>(ug_initialize_molv_param(4, p));
  if (status == 0)
    status = molv2_initialize_param(p);
  if (status == 0)
    status = molv4_initialize_param(p);
  if (status != 0) {
    ug_free_param(p);
    return status;
  }
  *param = p;
  return 0;
}

int kibo3_def_geom(double tol, INT_ mmsg, INT_ nbface, INT_ nblis, INT_ nnode, const INT_ *ibcibf,
                   const INT_ *iblisbf, const INT_ *inibf, const double *x)
{
  if (nblis <= 0)
    return 0;
  Kibo3_Blis_Param reg;
  if (const int status = kibo3_blis_param_make(&reg.p))
    return status;
  if (const int status = dgeom_set_search_tol(1, tol, 1.0))
    return status;
  INT_ index = -1;
  if (const int status = dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY))
    return status;
  for (INT_ k = 1; k <= nblis; ++k) {
    INT_ first = 0;
    for (INT_ f = 1; f <= nbface && first == 0; ++f)
      if (iblisbf[f] == k)
        first = f;
    if (first == 0)
      return ug_error(702, "unable to find BL intersecting surface");
    index = -1;
    if (const int status = dgeom_def_set(k, &index, 0, DGEOM_DISCRETE))
      return status;
    if (const int status = dgeom_def_set_ibc(k, &index, ibcibf[first]))
      return status;
  }
  // The database takes the copies.
  INT_ error = 0;
  ug_unique_ptr<INT_> kind(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1)));
  ug_unique_ptr<INT_> ids(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1)));
  ug_unique_ptr<INT_> faces(
      ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nbface) + 1, 3)));
  ug_unique_ptr<double> xyz(
      ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, 3)));
  if (error)
    return ug_error(100724, "unable to allocate required memory");
  kind.get()[0] = ids.get()[0] = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    kind.get()[f] = 2;
    ids.get()[f] = iblisbf[f];
  }
  std::copy(inibf, inibf + 3 * (static_cast<std::size_t>(nbface) + 1), faces.get());
  std::copy(x, x + 3 * (static_cast<std::size_t>(nnode) + 1), xyz.get());
  // The discrete curvature's node and edge data of an earlier input (of
  // another run, or of the record current before) go with it.
  dcurv_discrete_curv_cleanup();
  dcurv_discrete_edge_geom_cleanup();
  if (const int status =
          dgeom_set_disc_def_data(nbface, nnode, kind.get(), ids.get(), faces.get(), xyz.get()))
    return status;
  (void)kind.release();
  (void)ids.release();
  (void)faces.release();
  (void)xyz.release();
  const INT_ msg = mmsg == 2 ? 2 : 0;
  ug_set_int_param("mmsg", msg, reg.p);
  ug_set_int_param("geom_type", 2, reg.p);
  return molv4_geom_def(msg, reg.p);
}
