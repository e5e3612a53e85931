// Single mesher settings between kernel attributes and the parameter
// registry, the parameter-attribute table and the boundary-condition names.

#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <cstdlib>
#include <strings.h>

// Moves single settings between attributes on kernel objects and the parameter registry, and
// translates boundary-condition names and codes. The add functions take the value from the
// registry when param_flag is set, otherwise from their argument, and report failures through
// gexon_error. The ret functions read an attribute, copy it to the registry when set_flag is set,
// and return -1 without a message if it is absent or has the wrong form. Each table row holds
// value type, attribute name and parameter name; the last two must both be listed because one does
// not always follow from the other (MOLV4_quad goes with mquad).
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
// A leading minus belongs to the name and goes with the negative code. Not every code that
// gexon_gbc_valid accepts has a name here: 7 and 100 are valid but unnamed.
constexpr GbcName gbc_names[] = {
    {"FARFIELD_RU3_GBC", 0},        {"STD_RU3_GBC", 1},        {"-STD_RU3_GBC", -1},
    {"BL_INT_RU3_GBC", 2},          {"TRANSP_SRC_RU3_GBC", 3}, {"TRANSP_BL_INT_RU3_GBC", 4},
    {"TRANSP_RU3_GBC", 5},          {"-TRANSP_RU3_GBC", -5},   {"TRANSP_INTRNL_RU3_GBC", 6},
    {"-TRANSP_INTRNL_RU3_GBC", -6},
};
} // namespace

// Returns a pointer to a string literal, so the caller must not free it. A code without an entry
// gives nullptr, which has to be tested before the result is printed.
const char *gexon_gbc_name(INT_ code)
{
  for (const GbcName &g : gbc_names)
    if (g.code == code)
      return g.name;
  return nullptr;
}

// The comparison ignores case, so "-std_ru3_gbc" gives -1. On an unknown name *code is left as it
// was, and name must not be null because strcasecmp reads it.
bool gexon_gbc_code(const char *name, INT_ *code)
{
  for (const GbcName &g : gbc_names)
    if (strcasecmp(g.name, name) == 0) {
      *code = g.code;
      return true;
    }
  return false;
}

bool gexon_gbc_valid(INT_ code)
{
  // The sign matters: a negative code is accepted only if it is listed, so -5 passes and -3 does
  // not.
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
    // Codes from 990 upwards have no upper limit, while 8 and 989 are both refused.
    return (code >= 0 && code <= 7) || code >= 990;
  }
}

bool gexon_gbc_transparent(INT_ code)
{
  // Codes 5, 6, 105 and 106 count with either sign, but 3 and 4 only when positive. The 205 and
  // 305 families are not transparent here.
  const INT_ a = std::abs(code);
  return code == 3 || code == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

bool gexon_gbc_bl(INT_ code)
{
  // These are the negative codes of gexon_gbc_valid except -2. The set overlaps
  // gexon_gbc_transparent: -5, -6, -105 and -106 belong to both.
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

int gexon_add_char_param_attr(const char *attr_name, const char *param_name, INT_ param_flag,
                              const char *text, ego object, UG_Param_Struct *param)
{
  // A std::string cannot be built from a null pointer, so a null text becomes an empty value.
  std::string value = text ? text : "";
  if (param_flag && ug_get_char_param(param_name, value, param) != 1)
    return gexon_error(3201, "unable to get char parameter from param structure");
  // An empty value counts as success and adds no attribute, whether it came from text or from the
  // registry.
  if (value.empty())
    return 0;
  if (GX_attributeAdd(object, attr_name, GX_ATTRSTRING, 0, nullptr, nullptr, value.c_str()) != GX_SUCCESS)
    return gexon_error(3203, "unable to add char attribute");
  return 0;
}

// With param_flag set, the value argument is overwritten from the registry and the default decides
// whether anything is written. Without it, the argument is written as it stands and reset_flag has
// no effect.
int gexon_add_int_param_attr(const char *attr_name, const char *param_name, INT_ reset_flag, INT_ param_flag,
                             INT_ value, ego object, UG_Param_Struct *param)
{
  if (param_flag) {
    INT_ def = 0;
    // The default is kept under the parameter's own name with "@def" appended, and both entries
    // must be readable.
    if (ug_get_int_param(param_name, &value, param) != 1 ||
        ug_get_int_param((std::string(param_name) + "@def").c_str(), &def, param) != 1)
      return gexon_error(3233, "unable to get int parameter from param structure");
    // A parameter still at its default leaves no attribute unless reset_flag is set: value 3 with
    // default 3 is skipped, value 4 is written.
    if (!reset_flag && value == def)
      return 0;
  }
  // The kernel takes a pointer to int, so the INT_ value goes through an int copy.
  const int v = value;
  if (GX_attributeAdd(object, attr_name, GX_ATTRINT, 1, &v, nullptr, nullptr) != GX_SUCCESS)
    return gexon_error(3234, "unable to add int attribute");
  return 0;
}

// Works as gexon_add_int_param_attr does, but the value is the last argument.
int gexon_add_dbl_param_attr(const char *attr_name, const char *param_name, INT_ reset_flag, INT_ param_flag,
                             ego object, UG_Param_Struct *param, double value)
{
  if (param_flag) {
    double def = 0.0;
    if (ug_get_double_param(param_name, &value, param) != 1 ||
        ug_get_double_param((std::string(param_name) + "@def").c_str(), &def, param) != 1)
      return gexon_error(3235, "unable to get double parameter from param structure");
    // The comparison is exact, so even a rounding difference from the default makes the attribute
    // appear.
    if (!reset_flag && value == def)
      return 0;
  }
  if (GX_attributeAdd(object, attr_name, GX_ATTRREAL, 1, nullptr, &value, nullptr) != GX_SUCCESS)
    return gexon_error(3239, "unable to add double attribute");
  return 0;
}

int gexon_ret_char_param_attr(const char *attr_name, const char *param_name, INT_ set_flag, std::string &text,
                              ego object, UG_Param_Struct *param)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  // On failure text keeps its earlier content, so a caller can preset it.
  if (GX_attributeRet(object, attr_name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS ||
      atype != GX_ATTRSTRING || !str)
    return -1;
  text = str;
  if (set_flag)
    ug_set_char_param(param_name, str, param);
  return 0;
}

int gexon_ret_int_param_attr(const char *attr_name, const char *param_name, INT_ set_flag, INT_ *value,
                             ego object, UG_Param_Struct *param)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  // An attribute holding several numbers is refused rather than cut down to its first.
  if (GX_attributeRet(object, attr_name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS || len != 1)
    return -1;
  // A real attribute is accepted for an int setting. The open bounds lie one beyond the int range
  // because truncation pulls values inwards: 2147483647.9 becomes 2147483647, while 2147483648.0
  // is refused.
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

int gexon_ret_dbl_param_attr(const char *attr_name, const char *param_name, INT_ set_flag, double *value,
                             ego object, UG_Param_Struct *param)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  // Stricter than the int reader: an integer attribute is not converted here and gives -1, with
  // *value untouched.
  if (GX_attributeRet(object, attr_name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS ||
      atype != GX_ATTRREAL || len != 1 || !reals)
    return -1;
  *value = reals[0];
  if (set_flag)
    ug_set_double_param(param_name, *value, param);
  return 0;
}
