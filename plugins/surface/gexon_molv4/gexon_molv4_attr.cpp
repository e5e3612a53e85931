// Attributes of the adaptor: the mesher's codes read from and written to
// the bodies' attributes, body and face flags, and the boundary-condition check.

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "ru3.h"
#include "ug_param.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

// The first line of a notice that the next lines continue.
std::string open_line(const std::string &text)
{
  return ug_error_text(UG_Error_Shape::open, 0, text);
}

} // namespace

// Mesher settings from the registry onto the model, its faces and edges, so
// that the set-up reads every setting from attributes: the table's global
// parameters on the model, per-face lists on the faces, edge scale factors
// on the edges.
namespace
{
// An id list with its values (ids ignored when the lengths differ).
template <class T> struct IdList {
  // The default n of 0 makes find return -1 for whatever id it is given, so a rejected or absent
  // list behaves as if no entity were named.
  INT_ n = 0;
  // Both pointers are borrowed from the vectors given to pair_lists; those vectors must stay alive
  // and unchanged while the list is in use.
  const INT_ *ids = nullptr;
  const T *values = nullptr;
  // Position of the first entry naming id, or -1.
  INT_ find(INT_ id) const
  {
    // The scan runs from the front, so when an id is listed twice its first value wins and the
    // later one is ignored.
    for (INT_ i = 0; i < n; ++i)
      if (ids[i] == id)
        return i;
    return -1;
  }
};

// Reads an integer vector from the registry into a copy of its own. An absent, empty or null
// vector gives an empty result, so callers treat "not set" and "set to nothing" alike and no error
// is raised.
std::vector<INT_> int_list(const char *name, UG_Param_Struct *param)
{
  INT_ n = 0, *v = nullptr;
  if (ug_get_int_param_vector(name, &n, &v, param) != 1 || n <= 0 || !v)
    return {};
  return std::vector<INT_>(v, v + n);
}

// Double counterpart of int_list, with the same rule that an unset or empty parameter gives an
// empty vector.
std::vector<double> dbl_list(const char *name, UG_Param_Struct *param)
{
  INT_ n = 0;
  double *v = nullptr;
  if (ug_get_double_param_vector(name, &n, &v, param) != 1 || n <= 0 || !v)
    return {};
  return std::vector<double>(v, v + n);
}

// Pairs ids with values by position without copying. Three ids with two values give an empty list,
// so the whole setting counts as not given instead of being applied in part. Pass named vectors: a
// temporary would leave the pointers dangling.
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
    // With no flag array, each body counts as active; with one, a body takes part when its flag is
    // 1.
    if (rec->body_flag && rec->body_flag[j] != 1)
      continue;
    const int bclass = gexon_body_class(rec->body_list[j]);
    int n = 0;
    ego *list = nullptr;
    // The faces are counted first, with a null list pointer, even when edges are wanted. This
    // count decides whether the body contributes at all.
    if (bclass < 0 ||
        GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, GX_FACE, &n, nullptr) != GX_SUCCESS)
      return gexon_error(error, "unable to get body topology");
    // A body without faces adds nothing to the numbering, so its edges get no global ID. The
    // write-back loop skips such bodies too, which keeps edge numbers the same in both directions.
    if (n == 0)
      continue;
    if (GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, oclass, &n, &list) != GX_SUCCESS)
      return gexon_error(error, "unable to get body topology");
    // The handles are copied out before the list is freed. Appending body after body makes the
    // position in out, plus one, the global ID.
    out.insert(out.end(), list, list + n);
    GX_free(list);
  }
  return 0;
}
} // namespace

int gexon_cad_geom_add_attr(UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  // With reset set, defaults are written where no setting is given. Without it, such places get no
  // write, so attributes already on the geometry stay in force.
  INT_ reset = 0;
  if (ug_get_int_param("cad_param_reset", &reset, param) != 1)
    reset = 0;
  // Each row holds the type, the attribute name and the registry name. The param flag of 1 makes
  // the helpers fetch the value from the registry, so the 0 and 0.0 passed here are overwritten
  // before use.
  for (const auto &row : molv4_param_attr_table) {
    const int status = std::strcmp(row[0], "int") == 0
                           ? gexon_add_int_param_attr(row[1], row[2], reset, 1, 0, rec->model, param)
                           : gexon_add_dbl_param_attr(row[1], row[2], reset, 1, rec->model, param, 0.0);
    if (status)
      return status;
  }

  std::vector<ego> faces;
  if (const int status = active_topos(rec, GX_FACE, faces, 3215); status)
    return status;
  // The arrays below have nface + 1 entries because face IDs start at 1; entry 0 is unused.
  const INT_ nface = static_cast<INT_>(faces.size());
  // The grid library refuses an unset code (-9999) in its input, so the
  // lists are applied twice over two different valid placeholders: a face
  // whose result follows the placeholder is not named by any list.
  std::vector<INT_> ibc(nface + 1, 999998), ibc2(nface + 1, 999999), ids(nface + 1, 0);
  // An identity map, so that the ID lists in the registry are matched against global face numbers.
  for (INT_ i = 1; i <= nface; ++i)
    ids[i] = i;
  if (const int status = ru3_set_ibcibf(0, 4, nface, ibc.data(), ids.data(), param); status)
    return status;
  if (const int status = ru3_set_ibcibf(0, 4, nface, ibc2.data(), ids.data(), param); status)
    return status;
  for (INT_ i = 1; i <= nface; ++i) {
    // A face outside the lists ends as 999998 in one array and 999999 in the other, and is
    // skipped. A face listed with -1 holds -1 in both and gets its attribute.
    if (ibc[i] != ibc2[i])
      continue;
    // A code without a row in gbc_names, such as 105, has no text form and is written as
    // -STD_RU3_GBC.
    const char *name = gexon_gbc_name(ibc[i]);
    if (const int status =
            gexon_add_char_param_attr("MOLV_GBC", "", 0, name ? name : "-STD_RU3_GBC", faces[i - 1], param);
        status)
      return status;
  }

  // These vectors own the storage that the paired lists below point into, so they have to live
  // until the face loop has finished.
  const std::vector<INT_> cmp_ids = int_list("cmp_ids", param), cmp_list = int_list("cmp_list", param);
  const std::vector<INT_> mier_ids = int_list("mier_ids", param), mier_list = int_list("mier_list", param);
  const std::vector<INT_> erw_ids = int_list("erw_ids", param), quad_ids = int_list("quad_ids", param);
  const std::vector<INT_> rec_ids = int_list("Rec_IDs", param), sf_ids = int_list("sf_ids", param);
  const std::vector<double> erw_list = dbl_list("erw_list", param), sf_list = dbl_list("sf_list", param);
  const auto cmp = pair_lists(cmp_ids, cmp_list), mier = pair_lists(mier_ids, mier_list);
  const auto erw = pair_lists(erw_ids, erw_list), sf = pair_lists(sf_ids, sf_list);
  // Fallbacks for faces that no list names. They are set again after a failed lookup, so the
  // result does not depend on what the lookup left in the variable.
  INT_ mquad = 0, mier4 = 1;
  double sf_min = 0.0;
  if (ug_get_int_param("mquad", &mquad, param) != 1)
    mquad = 0;
  if (ug_get_int_param("mier4", &mier4, param) != 1)
    mier4 = 1;
  if (ug_get_double_param("sf_min", &sf_min, param) != 1)
    sf_min = 0.0;

  // Each setting follows one pattern: a listed value is written, otherwise a default if reset is
  // set, otherwise nothing. The status checks stop the chain at the first failure, so later
  // settings of that face are not attempted.
  for (INT_ i = 1; i <= nface; ++i) {
    ego face = faces[i - 1];
    int status = 0;
    if (INT_ k = cmp.find(i); k >= 0)
      status = gexon_add_int_param_attr("MOLV4_Cmp_ID", "", 0, 0, cmp.values[k], face, param);
    else if (reset)
      status = gexon_add_int_param_attr("MOLV4_Cmp_ID", "", 0, 0, 0, face, param);
    if (!status) {
      // The default for an unlisted face is the global mier4, not a fixed number, so a reset
      // spreads the global choice to the faces.
      if (INT_ k = mier.find(i); k >= 0)
        status = gexon_add_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, 0, mier.values[k],
                                          face, param);
      else if (reset)
        status =
            gexon_add_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, 0, mier4, face, param);
    }
    if (!status) {
      // Listed weights are limited to the range 0 to 1: 1.7 is stored as 1.0 and -0.2 as 0.0.
      if (INT_ k = erw.find(i); k >= 0)
        status = gexon_add_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, 0, face, param,
                                          std::clamp(erw.values[k], 0.0, 1.0));
      else if (reset)
        status = gexon_add_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, 0, face, param, 0.0);
    }
    // quad_ids has no value list beside it; being named means 1, and a reset gives the remaining
    // faces the global mquad.
    const bool quad_listed = std::find(quad_ids.begin(), quad_ids.end(), i) != quad_ids.end();
    if (!status && (quad_listed || reset))
      status = gexon_add_int_param_attr("MOLV4_quad_local", "", 0, 0, quad_listed ? 1 : mquad, face, param);
    const bool rec_listed = std::find(rec_ids.begin(), rec_ids.end(), i) != rec_ids.end();
    // Written as a real, while the write-back stores the same attribute as an integer.
    // gexon_ret_int_param_attr takes either form, so a reader going through it sees 1 in both
    // cases.
    if (!status && (rec_listed || reset))
      status = gexon_add_dbl_param_attr("MOLV_rec_flag", "", 0, 0, face, param, rec_listed ? 1.0 : 0.0);
    if (!status) {
      // sf_min is a lower bound for listed factors: 0.2 with sf_min 0.5 is stored as 0.5. The
      // reset value of 1.0 is written without applying the bound.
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
  // Edge IDs count through the edges of the active bodies that have faces, so an entry in esf_ids
  // refers to this order and not to an edge's number within its own body.
  if (const int status = active_topos(rec, GX_EDGE, edges, 3202); status)
    return status;
  for (INT_ e = 1; e <= static_cast<INT_>(edges.size()); ++e) {
    int status = 0;
    // Same rule as for faces: a listed factor is raised to at least sf_min, and an unlisted edge
    // gets 1.0 on a reset or is left alone.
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

// Single mesher settings between kernel attributes and the parameter
// registry, the parameter-attribute table and the boundary-condition names.
const char *const molv4_param_attr_table[GEXON_PARAM_ATTR_ROWS][3] = {
    {"int", "MOLV4_auto_mode", "auto_mode"},
    {"int", "MOLV4_mer_all", "mer_all"},
    {"int", "MOLV4_quad", "mquad"},
    {"int", "MOLV4_mier", "mier4"},
    {"int", "MOLV4_min_ncell", "min_ncell"},
    {"int", "MOLV4_skin_mode", "skin_mode"},
    {"double", "MOLV4_abs_min_scale", "abs_min_scale"},
    {"double", "MOLV4_BL_thickness", "BL_thickness"},
    {"double", "MOLV4_curv_factor", "curv_factor"},
    {"double", "MOLV4_erw_all", "erw_all"},
    {"double", "MOLV4_ff_cdfr", "ff_cdfr"},
    {"double", "MOLV4_length_ratio", "length_ratio"},
    {"double", "MOLV4_max_scale", "max_scale"},
    {"double", "MOLV4_min_scale", "min_scale"},
    {"double", "MOLV4_ref_len", "ref_len"},
    {"double", "MOLV4_Re_l", "Re_l"},
    {"double", "MOLV4_sf_global", "sf_global"},
};

namespace
{
struct GbcName {
  const char *name;
  INT_ code;
};
// One table serves both directions. Names and codes are each unique in it, so converting a code to
// its name and back returns the same code. A leading minus in a name goes with a negative code.
constexpr GbcName gbc_names[] = {
    {"FARFIELD_RU3_GBC", 0},        {"STD_RU3_GBC", 1},        {"-STD_RU3_GBC", -1},
    {"BL_INT_RU3_GBC", 2},          {"TRANSP_SRC_RU3_GBC", 3}, {"TRANSP_BL_INT_RU3_GBC", 4},
    {"TRANSP_RU3_GBC", 5},          {"-TRANSP_RU3_GBC", -5},   {"TRANSP_INTRNL_RU3_GBC", 6},
    {"-TRANSP_INTRNL_RU3_GBC", -6},
};
} // namespace

// Returns null for a code outside the table, even one that gexon_gbc_valid accepts, such as 7 or
// 100. Callers have to supply a text of their own then.
const char *gexon_gbc_name(INT_ code)
{
  for (const GbcName &g : gbc_names)
    if (g.code == code)
      return g.name;
  return nullptr;
}

// Matching ignores case, so "std_ru3_gbc" gives 1, but the whole name including a leading minus
// must agree. On failure code is left untouched.
bool gexon_gbc_code(const char *name, INT_ *code)
{
  for (const GbcName &g : gbc_names)
    if (strcasecmp(g.name, name) == 0) {
      *code = g.code;
      return true;
    }
  return false;
}

// Accepts the isolated codes of the switch, the range 0 to 7 and anything from 990 up. The
// placeholders 999998 and 999999 therefore pass, while the unset code -9999 does not.
bool gexon_gbc_valid(INT_ code)
{
  switch (code) {
  case -306:
  case -305:
  case -206:
  case -205:
  case -106:
  case -105:
  case -100:
  case -6:
  case -5:
  case -2:
  case -1:
  case 100:
  case 105:
  case 106:
  case 205:
  case 206:
  case 305:
  case 306:
    return true;
  default:
    return (code >= 0 && code <= 7) || code >= 990;
  }
}

// Codes 3 and 4 count only when positive, whereas 5, 6, 105 and 106 count with either sign. For
// example, -5 is transparent and -3 is not.
bool gexon_gbc_transparent(INT_ code)
{
  const INT_ a = std::abs(code);
  return code == 3 || code == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// Covers the negative codes that gexon_gbc_valid accepts, except -2. The groups overlap: -5 is
// both transparent and BL generating, so a test for one does not rule out the other.
bool gexon_gbc_bl(INT_ code)
{
  switch (code) {
  case -1:
  case -5:
  case -6:
  case -100:
  case -105:
  case -106:
  case -205:
  case -206:
  case -305:
  case -306:
    return true;
  default:
    return false;
  }
}

// The text comes from the registry when param_flag is set and from the argument otherwise. An
// empty result, including a null text, writes no attribute and still reports success.
int gexon_add_char_param_attr(const char *attr_name, const char *param_name, INT_ param_flag,
                              const char *text, ego object, UG_Param_Struct *param)
{
  std::string value = text ? text : "";
  if (param_flag && ug_get_char_param(param_name, value, param) != 1)
    return gexon_error(3201, "unable to get char parameter from param structure");
  if (value.empty())
    return 0;
  if (GX_attributeAdd(object, attr_name, GX_ATTRSTRING, 0, nullptr, nullptr, value.c_str()) != GX_SUCCESS)
    return gexon_error(3203, "unable to add char attribute");
  return 0;
}

// With param_flag set, the registry value replaces the argument and is compared with the entry
// named param_name plus "@def". If mquad and mquad@def are both 0 and reset_flag is 0, nothing is
// written. With param_flag 0, the argument is written unconditionally and reset_flag has no
// effect.
int gexon_add_int_param_attr(const char *attr_name, const char *param_name, INT_ reset_flag, INT_ param_flag,
                             INT_ value, ego object, UG_Param_Struct *param)
{
  if (param_flag) {
    INT_ def = 0;
    if (ug_get_int_param(param_name, &value, param) != 1 ||
        ug_get_int_param((std::string(param_name) + "@def").c_str(), &def, param) != 1)
      return gexon_error(3233, "unable to get int parameter from param structure");
    if (!reset_flag && value == def)
      return 0;
  }
  // The kernel call takes a pointer to int, so the value is copied into one instead of passing the
  // address of an INT_.
  const int v = value;
  if (GX_attributeAdd(object, attr_name, GX_ATTRINT, 1, &v, nullptr, nullptr) != GX_SUCCESS)
    return gexon_error(3234, "unable to add int attribute");
  return 0;
}

// Works like the integer version, but value is the last argument here, which is easy to mix up
// when calling the two side by side.
int gexon_add_dbl_param_attr(const char *attr_name, const char *param_name, INT_ reset_flag, INT_ param_flag,
                             ego object, UG_Param_Struct *param, double value)
{
  if (param_flag) {
    double def = 0.0;
    if (ug_get_double_param(param_name, &value, param) != 1 ||
        ug_get_double_param((std::string(param_name) + "@def").c_str(), &def, param) != 1)
      return gexon_error(3235, "unable to get double parameter from param structure");
    // The comparison is exact, so a value that differs from the default by rounding alone counts
    // as changed and is written.
    if (!reset_flag && value == def)
      return 0;
  }
  if (GX_attributeAdd(object, attr_name, GX_ATTRREAL, 1, nullptr, &value, nullptr) != GX_SUCCESS)
    return gexon_error(3239, "unable to add double attribute");
  return 0;
}

// Returns -1 without reporting an error when the attribute is absent or is not a string, so a
// caller can treat it as optional. In that case text and the registry stay as they were.
int gexon_ret_char_param_attr(const char *attr_name, const char *param_name, INT_ set_flag, std::string &text,
                              ego object, UG_Param_Struct *param)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  if (GX_attributeRet(object, attr_name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS ||
      atype != GX_ATTRSTRING || !str)
    return -1;
  text = str;
  if (set_flag)
    ug_set_char_param(param_name, str, param);
  return 0;
}

// Reads a single number; an array of another length gives -1. Value and registry change only once
// a usable number has been found, so a default put in value beforehand survives a miss.
int gexon_ret_int_param_attr(const char *attr_name, const char *param_name, INT_ set_flag, INT_ *value,
                             ego object, UG_Param_Struct *param)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  if (GX_attributeRet(object, attr_name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS || len != 1)
    return -1;
  // The real limits lie one outside the 32-bit range because the cast drops the fraction:
  // 2147483647.9 still becomes 2147483647, while 2147483648.0 is refused.
  if (atype == GX_ATTRINT && ints)
    *value = ints[0];
  else if (atype == GX_ATTRREAL && reals && reals[0] > -2147483649.0 && reals[0] < 2147483648.0)
    *value = static_cast<INT_>(reals[0]); // truncated; NaN and values no int holds are not taken
  else
    return -1;
  if (set_flag)
    ug_set_int_param(param_name, *value, param);
  return 0;
}

// Stricter than the integer reader: an attribute stored as an integer is not converted and gives
// -1, leaving value unchanged.
int gexon_ret_dbl_param_attr(const char *attr_name, const char *param_name, INT_ set_flag, double *value,
                             ego object, UG_Param_Struct *param)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  if (GX_attributeRet(object, attr_name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS ||
      atype != GX_ATTRREAL || len != 1 || !reals)
    return -1;
  *value = reals[0];
  if (set_flag)
    ug_set_double_param(param_name, *value, param);
  return 0;
}

// Write-back of the database's settings onto the model: every table
// parameter on the model, every face's definition settings on its face and
// every edge scale factor on its edge, so that a set-up of the saved model
// reproduces them.
int gexon_cad_geom_reset_attr(UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  // The reset flag is 1 here, so parameters equal to their defaults are written as well and the
  // model carries the complete set.
  for (const auto &row : molv4_param_attr_table) {
    const int status = std::strcmp(row[0], "int") == 0
                           ? gexon_add_int_param_attr(row[1], row[2], 1, 1, 0, rec->model, param)
                           : gexon_add_dbl_param_attr(row[1], row[2], 1, 1, rec->model, param, 0.0);
    if (status)
      return status;
  }
  const INT_ ncmp = dgeom_get_ncmp();
  // Running global IDs over the active bodies, raised before use so that they start at 1. They
  // must follow the same body order as active_topos, or settings would land on other faces and
  // edges.
  INT_ f = 0, e = 0;
  for (INT_ j = 0; j < rec->nbody; ++j) {
    if (!rec->body_flag || rec->body_flag[j] != 1)
      continue;
    const int bclass = gexon_body_class(rec->body_list[j]);
    int n = 0;
    ego *list = nullptr;
    if (bclass < 0 ||
        GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, GX_FACE, &n, &list) != GX_SUCCESS)
      return gexon_error(3200, "unable to get body topology");
    // Takes ownership at once, so the list is released on the early returns inside the loop too.
    gexon_unique_ptr<ego> faces(list);
    for (int i = 0; i < n; ++i) {
      ++f;
      // The ID has already been raised, so a skipped face still uses up its number. The range test
      // comes first because face_flag is indexed by that ID.
      if (f > rec->nface || rec->face_flag[f] != 1)
        continue;
      INT_ index = -1, ibc = 0, icmp = 0, mquad = 0, irf = 0, mier = 0;
      double erw = 0.0, sf = 1.0;
      int status = dgeom_def_get_ibc(f, &index, &ibc);
      if (!status)
        status = dgeom_def_get_icmp(f, &index, &icmp);
      if (!status)
        status = dgeom_def_get_mquad(f, &index, &mquad);
      if (!status)
        status = dgeom_def_get_irf(f, &index, &irf);
      if (!status)
        status = dgeom_def_get_mier(f, &index, &mier);
      if (!status)
        status = dgeom_def_get_erw(f, &index, &erw);
      if (!status)
        status = dgeom_def_get_sf(f, &index, &sf);
      // Nothing is written to the face until its seven settings have been read, so a failed read
      // leaves this face's attributes as they were.
      if (status)
        return status;
      const char *name = gexon_gbc_name(ibc);
      ego face = faces.get()[i];
      if (!status)
        status = gexon_add_char_param_attr("MOLV_GBC", "", 0, name ? name : "-STD_RU3_GBC", face, param);
      // The component ID is stored only when there are at least two components; otherwise -1 takes
      // its place.
      if (!status)
        status = gexon_add_int_param_attr("MOLV4_Cmp_ID", "", 0, 0, ncmp >= 2 ? icmp : -1, face, param);
      if (!status)
        status = gexon_add_int_param_attr("MOLV4_quad_local", "", 0, 0, mquad, face, param);
      if (!status)
        status = gexon_add_int_param_attr("MOLV_rec_flag", "", 0, 0, irf, face, param);
      if (!status)
        status = gexon_add_int_param_attr("MOLV4_Isolated_Edge_Refinement_Flag", "", 0, 0, mier, face, param);
      if (!status)
        status = gexon_add_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, 0, face, param, erw);
      if (!status)
        status = gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, face, param, sf);
      if (status)
        return status;
    }
    // Leaves e unchanged for a body without faces, in step with the edge numbering of
    // active_topos.
    if (n == 0)
      continue;
    // Reuses list and n for the edges. The face list is not lost, because faces already owns it.
    if (GX_getEffBodyTopos(rec->body_list[j], bclass, nullptr, GX_EDGE, &n, &list) != GX_SUCCESS)
      return gexon_error(3214, "unable to get body topology");
    gexon_unique_ptr<ego> edges(list);
    for (int i = 0; i < n; ++i) {
      double esf = 1.0;
      if (const int status = dgeom_get_esf(++e, &esf); status)
        return status;
      if (const int status =
              gexon_add_dbl_param_attr("MOLV4_Scale_Factor", "", 0, 0, edges.get()[i], param, esf);
          status)
        return status;
    }
  }
  return 0;
}

// Body flags: every body meshed, or only the effective bodies when the model
// has any (their underlying bodies are not meshed).
int gexon_cad_geom_bodyFlag()
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  INT_ error = 0;
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nbody + 1));
  if (error)
    return gexon_alloc_error(103208);
  for (INT_ j = 0; j < rec->nbody; ++j) {
    flag[j] = 1;
    // The presence of one effective body changes the outcome for the others: with two plain bodies
    // and one effective body, the flags become 0, 0 and 1. With none, each flag stays 1.
    if (rec->nebody > 0) {
      const int oclass = gexon_body_class(rec->body_list[j]);
      if (oclass < 0) {
        ug_free(flag);
        return gexon_error(3255, "unable to get body topology");
      }
      flag[j] = oclass == GX_EBODY ? 1 : 0;
    }
  }
  // The old array is replaced only after the new one is complete, so a failure above leaves the
  // previous flags in place.
  ug_free(rec->body_flag);
  rec->body_flag = flag;
  return 0;
}

// Face flags, all set: every face of the active bodies is meshed.
int gexon_cad_geom_faceFlag()
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  INT_ error = 0;
  // Indexed by face ID from 1 to nface, hence the extra entry. nface must already be set when this
  // runs.
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 1));
  if (error)
    return gexon_alloc_error(103204);
  for (INT_ i = 0; i <= rec->nface; ++i)
    flag[i] = 1;
  ug_free(rec->face_flag);
  rec->face_flag = flag;
  return 0;
}

// Grid boundary-condition check: faces that meet at an edge must carry codes
// that can be meshed together. Every offending face is reported; the check
// changes nothing.
int gexon_cad_geom_check_bc(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : Check Grid BCs");
    ug_message("");
  }
  // Indexed by face ID. Unflagged faces keep -9999, which belongs to none of the groups tested
  // below.
  std::vector<INT_> code(rec->nface + 1, -9999);
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_flag[f] == 1) {
      INT_ index = -1;
      if (int status = dgeom_def_get_ibc(f, &index, &code[f]); status)
        return status;
    }
  auto flagged = [&](INT_ f) { return rec->face_flag[f] == 1; };
  int nerror = 0;

  // First pass, over face neighbours: a far-field face must not touch a BL generating one. The
  // neighbours of f fill the half-open range from face_face_index[f] to face_face_index[f + 1];
  // with 4 and 7 these are entries 4, 5 and 6.
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (!flagged(f) || code[f] != 0)
      continue;
    bool first = true;
    for (INT_ m = rec->face_face_index[f]; m < rec->face_face_index[f + 1]; ++m) {
      const INT_ k = rec->face_face[m];
      if (!flagged(k) || !gexon_gbc_bl(code[k]))
        continue;
      // The heading is printed once for each far-field face, but the error count rises with each
      // neighbour: two BL neighbours give one heading, two lines and two errors.
      if (first)
        ug_error_message(open_line(ug_sprintf("Face ID %i has a FarField Grid BC and is connected to", f)));
      first = false;
      ug_error_message(open_line(ug_sprintf("Face ID %i with a BL generating Grid BC", k)));
      ++nerror;
    }
  }

  // Unless mclosed is set to 0, an edge with a single flagged face counts as an opening and that
  // face needs a transparent code.
  INT_ mclosed = 1;
  if (ug_get_int_param("mclosed", &mclosed, param) != 1)
    mclosed = 1;
  auto say = [](std::initializer_list<std::string> lines) {
    for (const std::string &l : lines)
      ug_error_message(l);
  };
  // Second pass, over edges, judging the mix of codes around each one. Edges of a type other than
  // GX_TWONODE are left out.
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_type[e] != GX_TWONODE)
      continue;
    // n counts the flagged faces, the others count them by code: nFF 0, nS 1, nBL -1, nI 2, nT
    // positive transparent and nTB negative transparent. Codes outside these groups, such as 7,
    // raise n alone, which matters where n is compared with sums.
    int n = 0, nFF = 0, nS = 0, nBL = 0, nI = 0, nT = 0, nTB = 0;
    std::vector<INT_> faces;
    for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m) {
      const INT_ f = rec->edge_face[m];
      if (!flagged(f))
        continue;
      faces.push_back(f);
      ++n;
      const INT_ c = code[f];
      if (c == 0)
        ++nFF;
      else if (c == 1)
        ++nS;
      else if (c == -1)
        ++nBL;
      else if (c == 2)
        ++nI;
      else if (gexon_gbc_transparent(c))
        ++(c > 0 ? nT : nTB);
    }
    const int nTA = nT + nTB;
    // An edge between two faces passes at once if either has code 1 or 2. Otherwise an unequal
    // pair is reported from both sides: codes 0 and 5 give nFF 1 and nTA 1, so each face gets a
    // message and two errors are counted. Codes 0 and 0 give nFF 2 and pass.
    if (n == 2 && nS + nI == 0) {
      for (INT_ f : faces) {
        const INT_ c = code[f];
        if (nFF == 1 && c == 0) {
          say({open_line(ug_sprintf("Face ID %i has a FarField Grid BC", f)),
               nBL == 1 ? "            and a neighbor with a BL Generating Solid Grid BC"
                        : "            and a neighbor with a Transparent Grid BC"});
          ++nerror;
        } else if (nBL == 1 && c == -1) {
          say({open_line(ug_sprintf("Face ID %i has a BL Generating Solid Grid BC", f)),
               nFF == 1 ? "            and a neighbor with a FarField Solid Grid BC"
                        : "            and a neighbor with a Transparent Grid BC"});
          ++nerror;
        } else if (nTA == 1 && gexon_gbc_transparent(c)) {
          say({open_line(ug_sprintf("Face ID %i has a Transparent Grid BC", f)),
               "            and a neighbor with a Non-Transparent Grid BC"});
          ++nerror;
        }
      }
    } else if (n == 1 && nTA == 0 && mclosed) {
      const INT_ f = rec->edge_face[rec->edge_face_index[e]];
      if (flagged(f) && !gexon_gbc_transparent(code[f])) {
        say({open_line(ug_sprintf("Face ID %i is open and does not have a Transparent Grid BC", f))});
        ++nerror;
      }
    } else if (n >= 3) {
      // True for a lone far-field face without exactly one face of code 2 or exactly one positive
      // transparent face. Codes 0, 1, 1 set it; codes 0, 2, 1 do not.
      const bool A = nFF == 1 && nI != 1 && nT != 1;
      // Two far-field faces may share the edge if the rest are transparent. Codes 0, 0, 5 give n 3
      // and nTA + 2 = 3, which passes; codes 0, 0, 1 give 3 against 2 and fail.
      const bool B = nFF == 2 && n != nTA + 2;
      const int nSol = nBL + nS;
      for (INT_ f : faces) {
        const INT_ c = code[f];
        const std::string mc =
            open_line(ug_sprintf("Face ID %i has a FarField Grid BC and is multiply-connected", f));
        // The three far-field cases need nFF to be 1, at least 3, and 2, so they exclude each
        // other and a far-field face gets at most one report per edge.
        if (c == 0 && A) {
          say({mc, "            and neighbors with an incompatible Grid BC"});
          ++nerror;
        } else if (c == 0 && nFF >= 3) {
          say({mc, "            and neighbors with a FarField Grid BC"});
          ++nerror;
        } else if (c == 0 && B) {
          say({mc, "            and a neighbor with a FarField Grid BC",
               "            and one or more neighbors with incompatible Non-Transparent Grid BCs"});
          ++nerror;
        } else if (c == 2 && nI >= 3) {
          say({open_line(ug_sprintf("Face ID %i has a BL Intersecting Grid BC and is multiply-connected", f)),
               "            with two or more neighbors that have BL Intersecting Grid BCs"});
          ++nerror;
        }
        // An even nSol means this face has an odd number of solid neighbours, which is accepted
        // only if the remaining faces are transparent. Codes -1, -1, 2 give nSol 2 and n 3 against
        // 2, an error; codes 1, 1, 5 give 3 against 3 and pass.
        if ((c == 1 || c == -1) && nSol % 2 == 0 && n != nSol + nTA) {
          say({open_line(ug_sprintf("Face ID %i has a Solid or BL Generating Solid Grid BCs and is", f)),
               "            multiply-connected with an odd number of neighbors that have",
               "            Solid or BL Generating Solid Grid BCs",
               "            and other neighbors that have incompatible Grid BCs"});
          ++nerror;
        }
      }
    }
  }
  // The verdict waits until both passes are done, so one run lists the conflicts found instead of
  // stopping at the first.
  if (nerror > 0)
    return gexon_error(3257, "Grid BCs are wrong");
  if (message_flag)
    ug_message("GEXON    : Grid BCs are OK");
  return 0;
}
