// uv mapping of discrete definitions and standard composites: a projection
// onto a plane when the surface is flat enough, else a free-boundary mapping
// computed through the uv-map hook slot (the kernel adaptor fills it with
// the kernel's map; the rectangular kind falls back to it when four corners
// are not found).
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "molv4_cad.h"
#include "molv4_gg.h"
#include "ru3.h"
#include "ru3_surf.h"

#include <algorithm>

using namespace molv4_geom;

namespace
{

// The kernel's map returns its code without a line; an empty slot has
// already reported itself (2011), and is not reported twice.
int map_failed(int status, const char *text)
{
  return status == 2011 ? status : ug_error(status, text);
}

} // namespace

int molv4_uvmap_gen(INT_ idef, INT_ message_flag, UG_Param_Struct *param)
{
  const INT_ level = message_flag < 0 ? -1 : (message_flag > 1 ? 2 : message_flag);
  INT_ index = -1, m_uv_type = 0;
  if (int status = dgeom_def_get_m_uv_type(idef, &index, &m_uv_type))
    return status;
  if (m_uv_type == 1) {
    const int status = dgeom_def_set_rect_uv(idef, &index, ug_get_double_param_or("angdbe", 30.0, param));
    if (status > 0)
      return status;
    if (status < 0) {
      m_uv_type = 0;
      (void)dgeom_def_set_m_uv_type(idef, &index, 0);
    }
  }
  INT_ itype = 0, nbedge = 0, nbface = 0, nnode = 0, *idibe = nullptr, *inibe = nullptr, *inibf = nullptr,
       *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  if (int status = dgeom_def_get(idef, &index, &itype, &nbedge, &nbface, &nnode, &idibe, &inibe, &inibf,
                                 &idibf, &u, &x))
    return status;
  if (m_uv_type <= 1 &&
      ru3_chkplane(0, nbface, nullptr, inibf, x, ug_get_double_param_or("angndev", 10.0, param)) == 0) {
    m_uv_type = 2;
    (void)dgeom_def_set_m_uv_type(idef, &index, 2);
  }
  if (m_uv_type == 2) {
    const double quality =
        std::max(ru3_angmaxb(nbface, inibf, x), ug_get_double_param_or("angqprojuv", 0.0, param));
    if (int status = dgeom_def_set_proj_uv(idef, &index, quality))
      return status;
    if (int status = dgeom_proj_eval_uv_at_xyz_n(idef, nnode, x, u))
      return status;
  }
  (void)dgeom_def_get_m_uv_type(idef, &index, &m_uv_type);
  if (level != 0) {
    const char *kind =
        m_uv_type == 0 ? "free-boundary  " : (m_uv_type == 1 ? "rectangular    " : "projected-plane");
    ug_message(ug_sprintf("MOLV4    : Generate %s mapping for discrete surface definition %i", kind,
                          static_cast<int>(idef)));
  }
  int status = 0;
  if (m_uv_type <= 1 && itype != DGEOM_COMPOSITE && itype != DGEOM_GLUE_ONLY) {
    // The map returns new boundary edges and u,v from the mesher's own
    // allocator; the old ones are released first and the record takes the
    // new ones whatever the kernel's answer, so that it never holds freed
    // arrays.
    ug_free(inibe);
    ug_free(u);
    inibe = nullptr;
    u = nullptr;
    nbedge = 0;
    INT_ *work = nullptr;
    const int map_status = molv4_uvmap_gen_uv(&nbedge, &nbface, &nnode, &work, &inibe, &inibf, &x, &u);
    ug_free(work);
    INT_ *no_ids = nullptr;
    status = dgeom_def_reset(idef, &index, nbedge, nbface, nnode, &no_ids, &inibe, &inibf, &idibf, &u, &x);
    if (status == 0 && map_status != 0)
      status = map_failed(map_status, "the uv mapping of a discrete surface definition failed");
    if (status)
      return status;
  } else if (m_uv_type <= 1) {
    // A composite's arrays are the record's own, resized in place by the
    // record: the map works on copies, which are copied back.
    INT_ err = 0, nbe = 0, nf = nbface, nn = nnode, *work = nullptr, *k_inibe = nullptr;
    double *k_u = nullptr;
    INT_ *k_inibf = ug_alloc_array<INT_>(&err, ug_entries(nbface + 1, 3));
    double *k_x = ug_alloc_array<double>(&err, ug_entries(nnode + 1, 3));
    if (err) {
      ug_free(k_inibf), ug_free(k_x);
      return ug_error(102040, "unable to allocate required memory");
    }
    std::copy(inibf, inibf + 3 * (nbface + 1), k_inibf);
    std::copy(x, x + 3 * (nnode + 1), k_x);
    const int map_status = molv4_uvmap_gen_uv(&nbe, &nf, &nn, &work, &k_inibe, &k_inibf, &k_x, &k_u);
    ug_free(work);
    if (map_status == 0) {
      idibe = nullptr;
      status = dgeom_def_reset(idef, &index, nbe, nf, nn, &idibe, &inibe, &inibf, &idibf, &u, &x);
      if (status == 0) {
        std::copy(k_inibe, k_inibe + 2 * (nbe + 1), inibe);
        std::copy(k_inibf, k_inibf + 3 * (nf + 1), inibf);
        std::copy(k_u, k_u + 2 * (nn + 1), u);
        std::copy(k_x, k_x + 3 * (nn + 1), x);
        nbedge = nbe, nbface = nf, nnode = nn;
      }
    } else
      status = map_failed(map_status, "the uv mapping of a composite surface definition failed");
    ug_free(k_inibe), ug_free(k_inibf), ug_free(k_u), ug_free(k_x);
    if (status)
      return status;
  }
  if ((status = molv4_reorderb(nbedge, nbface, 0, nnode, inibe, inibf, nullptr, u, x)))
    return status;
  return dgeom_def_mod(idef, &index);
}
