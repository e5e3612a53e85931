// Mesher settings from the registry onto the model, its faces and edges, so
// that the set-up reads every setting from attributes: the table's global
// parameters on the model, per-face lists on the faces, edge scale factors
// on the edges.

#include "gexon_molv4_internal.h"
#include "ru3.h"
#include "ug_param.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// An id list with its values (ids ignored when the lengths differ).
template <class T> struct IdList {
  INT_ n = 0;
  const INT_ *ids = nullptr;
  const T *values = nullptr;
  // Position of the first entry naming id, or -1.
  INT_ find(INT_ id) const
  {
    for (INT_ i = 0; i < n; ++i)
      if (ids[i] == id)
        return i;
    return -1;
  }
};

// Copies the registry's list into a vector. A missing parameter, a count of zero or a null pointer
// all give an empty vector, so callers need no separate error path.
std::vector<INT_> int_list(const char *name, UG_Param_Struct *param)
{
  INT_ n = 0, *v = nullptr;
  if (ug_get_int_param_vector(name, &n, &v, param) != 1 || n <= 0 || !v)
    return {};
  return std::vector<INT_>(v, v + n);
}

std::vector<double> dbl_list(const char *name, UG_Param_Struct *param)
{
  INT_ n = 0;
  double *v = nullptr;
  if (ug_get_double_param_vector(name, &n, &v, param) != 1 || n <= 0 || !v)
    return {};
  return std::vector<double>(v, v + n);
}

// The result only points into the two vectors, so both must outlive it. With three ids and two
// values n stays 0, find returns -1 for every id, and the setting counts as not listed.
template <class T> IdList<T> pair_lists(const std::vector<INT_> &ids, const std::vector<T> &values)
{
  IdList<T> l;
  if (!ids.empty() && ids.size() == values.size()) {
    l.n = static_cast<INT_>(ids.size());
    l.ids = ids.data();
    l.values = values.data();
  }
  return l;
}

// Faces (or edges of bodies with faces) of the active bodies, in global order.
int active_topos(gexon_data_struct *rec, int oclass, std::vector<ego> &out, int error)
{
  out.clear();
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (rec->body_flag && rec->body_flag[j] != 1)
      continue;
    const int bclass = gexon_body_class(rec->body_list[j]);
    int n = 0;
    ego *list = nullptr;
    // The first query always asks for faces, whatever oclass is, because a body without faces is
    // passed over even when edges are wanted. Its edges then take no number, and the ids of later
    // bodies do not shift.
    if (bclass < 0 ||
        GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, GX_FACE, &n, nullptr) != GX_SUCCESS)
      return gexon_error(error, "unable to get body topology");
    if (n == 0)
      continue;
    if (GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, oclass, &n, &list) != GX_SUCCESS)
      return gexon_error(error, "unable to get body topology");
    // Appending in body order fixes the numbering: with active bodies of 6 and 4 faces, the first
    // face of the second is out[6], which callers address as id 7.
    out.insert(out.end(), list, list + n);
    GX_free(list);
  }
  return 0;
}
} // namespace

// Works from the whole model down to single entities: table parameters, then boundary codes, then
// the per-face settings, then edge scale factors. The first failure returns its status, and
// attributes added before it stay in place.
int gexon_cad_geom_add_attr(UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  // Decides what happens to entities that no list names: when nonzero they are given default
  // values, when zero the per-face and per-edge steps leave them alone.
  INT_ reset = 0;
  if (ug_get_int_param("cad_param_reset", &reset, param) != 1)
    reset = 0;
  for (const auto &row : molv4_param_attr_table) {
    // A row holds the type word followed by the two names handed on; any type word other than
    // "int" takes the double path.
    const int status = std::strcmp(row[0], "int") == 0
                           ? gexon_add_int_param_attr(row[1], row[2], reset, 1, 0, rec->model, param)
                           : gexon_add_dbl_param_attr(row[1], row[2], reset, 1, rec->model, param, 0.0);
    if (status)
      return status;
  }

  std::vector<ego> faces;
  if (const int status = active_topos(rec, GX_FACE, faces, 3215); status)
    return status;
  const INT_ nface = static_cast<INT_>(faces.size());
  // The grid library refuses an unset code (-9999) in its input, so the
  // lists are applied twice over two different valid placeholders: a face
  // whose result follows the placeholder is not named by any list.
  std::vector<INT_> ibc(nface + 1, 999998), ibc2(nface + 1, 999999), ids(nface + 1, 0);
  // Ids are 1-based and entry 0 is padding, hence the nface + 1 sizes here and faces[i - 1] below.
  for (INT_ i = 1; i <= nface; ++i)
    ids[i] = i;
  if (const int status = ru3_set_ibcibf(0, 4, nface, ibc.data(), ids.data(), param); status)
    return status;
  if (const int status = ru3_set_ibcibf(0, 4, nface, ibc2.data(), ids.data(), param); status)
    return status;
  for (INT_ i = 1; i <= nface; ++i) {
    // An unnamed face holds 999998 in one array and 999999 in the other, so it is skipped and no
    // MOLV_GBC is added here.
    if (ibc[i] != ibc2[i])
      continue;
    const char *name = gexon_gbc_name(ibc[i]);
    // A code without a known name still gets an attribute, with the generic text as fallback.
    if (const int status =
            gexon_add_char_param_attr("MOLV_GBC", "", 0, name ? name : "-STD_RU3_GBC", faces[i - 1], param);
        status)
      return status;
  }

  // These vectors are named locals because the paired lists below keep pointers into them until
  // the face loop ends.
  const std::vector<INT_> cmp_ids = int_list("cmp_ids", param), cmp_list = int_list("cmp_list", param);
  const std::vector<INT_> mier_ids = int_list("mier_ids", param), mier_list = int_list("mier_list", param);
  const std::vector<INT_> erw_ids = int_list("erw_ids", param), quad_ids = int_list("quad_ids", param);
  const std::vector<INT_> rec_ids = int_list("Rec_IDs", param), sf_ids = int_list("sf_ids", param);
  const std::vector<double> erw_list = dbl_list("erw_list", param), sf_list = dbl_list("sf_list", param);
  const auto cmp = pair_lists(cmp_ids, cmp_list), mier = pair_lists(mier_ids, mier_list);
  const auto erw = pair_lists(erw_ids, erw_list), sf = pair_lists(sf_ids, sf_list);
  // mquad and mier4 are the values unlisted faces get on reset; sf_min is the lower limit for
  // listed scale factors of faces and edges.
  INT_ mquad = 0, mier4 = 1;
  double sf_min = 0.0;
  if (ug_get_int_param("mquad", &mquad, param) != 1)
    mquad = 0;
  if (ug_get_int_param("mier4", &mier4, param) != 1)
    mier4 = 1;
  if (ug_get_double_param("sf_min", &sf_min, param) != 1)
    sf_min = 0.0;

  for (INT_ i = 1; i <= nface; ++i) {
    ego face = faces[i - 1];
    int status = 0;
    // The same pattern serves each setting: a listed value wins, otherwise reset writes the
    // default, otherwise the face is not touched.
    if (INT_ k = cmp.find(i); k >= 0)
      status = gexon_add_int_param_attr("MOLV4_Cmp_ID", "", 0, 0, cmp.values[k], face, param);
    else if (reset)
      status = gexon_add_int_param_attr("MOLV4_Cmp_ID", "", 0, 0, 0, face, param);
    // Each later setting runs only while status is zero, so the single check at the end of the
    // loop body reports the first failure.
    if (!status) {
      if (INT_ k = mier.find(i); k >= 0)
        status = gexon_add_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, 0, mier.values[k],
                                          face, param);
      else if (reset)
        status =
            gexon_add_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, 0, mier4, face, param);
    }
    if (!status) {
      // Listed weights are held within 0 to 1: 1.7 is stored as 1.0 and -0.2 as 0.0.
      if (INT_ k = erw.find(i); k >= 0)
        status = gexon_add_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, 0, face, param,
                                          std::clamp(erw.values[k], 0.0, 1.0));
      else if (reset)
        status = gexon_add_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, 0, face, param, 0.0);
    }
    // quad_ids has no value list, so being named is enough: a listed face gets 1, an unlisted one
    // gets mquad, and that only on reset.
    const bool quad_listed = std::find(quad_ids.begin(), quad_ids.end(), i) != quad_ids.end();
    if (!status && (quad_listed || reset))
      status = gexon_add_int_param_attr("MOLV4_quad_local", "", 0, 0, quad_listed ? 1 : mquad, face, param);
    const bool rec_listed = std::find(rec_ids.begin(), rec_ids.end(), i) != rec_ids.end();
    if (!status && (rec_listed || reset))
      status = gexon_add_dbl_param_attr("MOLV_rec_flag", "", 0, 0, face, param, rec_listed ? 1.0 : 0.0);
    if (!status) {
      // A listed factor is raised to sf_min if it is smaller: 0.1 with sf_min 0.25 is stored as
      // 0.25. The reset value 1.0 is not compared with sf_min.
      if (INT_ k = sf.find(i); k >= 0)
        status = gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, face, param,
                                          std::max(sf.values[k], sf_min));
      else if (reset)
        status = gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, face, param, 1.0);
    }
    if (status)
      return status;
  }

  const std::vector<INT_> esf_ids = int_list("esf_ids", param);
  const std::vector<double> esf_list = dbl_list("esf_list", param);
  const auto esf = pair_lists(esf_ids, esf_list);
  std::vector<ego> edges;
  // Edge ids in esf_ids are positions in this list, counted from 1 over the active bodies that
  // have faces.
  if (const int status = active_topos(rec, GX_EDGE, edges, 3202); status)
    return status;
  for (INT_ e = 1; e <= static_cast<INT_>(edges.size()); ++e) {
    int status = 0;
    // Listed edge factors obey the same lower limit as face factors.
    if (INT_ k = esf.find(e); k >= 0)
      status = gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, edges[e - 1], param,
                                        std::max(esf.values[k], sf_min));
    else if (reset)
      status = gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, edges[e - 1], param, 1.0);
    if (status)
      return status;
  }
  return 0;
}
