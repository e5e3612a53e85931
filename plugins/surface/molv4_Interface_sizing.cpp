// What the plug-in makes of its sizing inputs, said in one line each where
// it does not take a value as given. The Mesh_Sizing reader fills every key
// it knows and passes over the rest; of those, the surface mesher takes
// "bcType" and "edgeWeight" on faces and "scaleFactor" on faces and edges,
// "scaleFactor" only above 0 and "edgeWeight" only from 0 up (the mesher
// holds it within 0 to 1). The scale inputs must be positive, with
// min_scale not above max_scale; the numbers the mesher's registry holds
// within a range are noted where it does.
#include "molv4_Interface_internal.h"

#include "gexon_molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{

#define SIZING_ERROR(ctx, ...)                                                                               \
  aim_message(ctx, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__, __VA_ARGS__)

// The keys the Mesh_Sizing reader knows that the surface mesher does not use.
const char *const unused_keys[] = {"edgeDistribution",
                                   "numEdgePoints",
                                   "initialNodeSpacing",
                                   "boundaryLayerThickness",
                                   "boundaryLayerSpacing",
                                   "boundaryLayerMaxLayers",
                                   "boundaryLayerFullLayers",
                                   "boundaryLayerGrowthRate",
                                   "nodeSpacing",
                                   "minSpacing",
                                   "maxSpacing",
                                   "avgSpacing",
                                   "maxAngle",
                                   "maxDeviation",
                                   "boundaryDecay",
                                   "tessParams"};
const char *const used_keys[] = {"bcType", "scaleFactor", "edgeWeight"};

// The top-level keys of a dictionary text with their value texts; stops at
// the first thing that is not a key and a value.
std::vector<std::pair<std::string, std::string>> dictionary_entries(const char *text)
{
  std::vector<std::pair<std::string, std::string>> out;
  const char *p = text;
  auto skip_space = [&] {
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
      ++p;
  };
  auto quoted = [&](std::string *into) {
    if (*p != '"')
      return false;
    for (++p; *p && *p != '"'; ++p) {
      if (*p == '\\' && p[1])
        ++p;
      into->push_back(*p);
    }
    if (*p != '"')
      return false;
    ++p;
    return true;
  };
  skip_space();
  if (*p != '{')
    return out;
  ++p;
  for (;;) {
    skip_space();
    std::string key, value;
    if (!quoted(&key))
      break;
    skip_space();
    if (*p != ':')
      break;
    ++p;
    skip_space();
    const char *begin = p;
    int depth = 0;
    for (; *p; ++p) {
      if (*p == '"') {
        std::string ignored;
        if (!quoted(&ignored))
          break;
        --p;
        continue;
      }
      if (*p == '{' || *p == '[')
        ++depth;
      else if ((*p == '}' || *p == ']') && depth > 0)
        --depth;
      else if ((*p == ',' || *p == '}') && depth == 0)
        break;
    }
    value.assign(begin, static_cast<size_t>(p - begin));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
      value.pop_back();
    out.emplace_back(key, value);
    if (*p != ',')
      break;
    ++p;
  }
  return out;
}

bool in(const char *key, const char *const *list, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(key, list[i]) == 0)
      return true;
  return false;
}

// The known key that a key differs from only in case, or null.
const char *case_match(const char *key)
{
  for (const char *k : used_keys)
    if (strcasecmp(key, k) == 0)
      return k;
  for (const char *k : unused_keys)
    if (strcasecmp(key, k) == 0)
      return k;
  return nullptr;
}

// Whether the "vornMesh" name is carried by a face, by an edge.
void carriers(const char *name, int numBody, ego *bodies, bool *face, bool *edge)
{
  *face = *edge = false;
  for (int b = 0; b < numBody; ++b)
    for (int oclass : {GX_FACE, GX_EDGE}) {
      int n = 0;
      ego *list = nullptr;
      if (GX_getBodyTopos(bodies[b], nullptr, oclass, &n, &list) != GX_SUCCESS)
        continue;
      for (int k = 0; k < n; ++k) {
        const char *value = nullptr;
        if (retrieve_VORNMeshAttr(list[k], &value) == 0 && value && std::strcmp(value, name) == 0)
          (oclass == GX_FACE ? *face : *edge) = true;
      }
      GX_free(list);
    }
}

// A face as the face budget prices it: its area, box (smallest corner,
// then largest), scale factor and the grid boundary-condition code the
// mesher's CAD set-up gives it ("MOLV_GBC", -1 without one; 5 for every face
// of a skin).
struct PricedFace {
  int body = 0, face = 0; // from 1
  double area = 0, sf = 1;
  double box[6] = {};
  bool boxed = false;
  INT_ code = -1;
};

PricedFace priced_face(ego face, int body, int index, UG_Param_Struct *param)
{
  PricedFace out;
  out.body = body;
  out.face = index;
  if (GX_getArea(face, &out.area) != GX_SUCCESS)
    out.area = 0;
  out.boxed = GX_getBoundingBox(face, out.box) == GX_SUCCESS;
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  if (GX_attributeRet(face, "MOLV4_Scale_Factor", &atype, &len, &ints, &reals, &text) == GX_SUCCESS &&
      atype == GX_ATTRREAL && len == 1 && reals[0] > 0)
    out.sf = reals[0];
  if (GX_attributeRet(face, "MOLV_GBC", &atype, &len, &ints, &reals, &text) == GX_SUCCESS &&
      atype == GX_ATTRSTRING && text && !gexon_gbc_code(text, &out.code))
    out.code = -1;
  if (ug_get_int_param_or("skin_mode", 0, param))
    out.code = 5;
  return out;
}

// The spacing the mesher gives the far field's faces (its edges are spaced
// at it, and the automatic passes leave its faces as the first pass meshed
// them from their edges), or 0 without a far field. The far field is the
// faces of the far-field code, or, with the automatic choice on and none
// given, those of the body whose box is the whole model's; its spacing
// grows with the gap between the walls' box (the faces of code -1, else
// of code 1) and its sides, as the mesher's set-up works it out.
double far_field_spacing(std::vector<PricedFace> &faces, int numBody, double ref_len, UG_Param_Struct *param)
{
  struct Corners {
    double max[3] = {}, min[3] = {};
    bool set = false;
    void merge(const double *box)
    {
      for (int k = 0; k < 3; ++k) {
        min[k] = set ? std::min(min[k], box[k]) : box[k];
        max[k] = set ? std::max(max[k], box[k + 3]) : box[k + 3];
      }
      set = true;
    }
    bool operator==(const Corners &o) const
    {
      return std::equal(max, max + 3, o.max) && std::equal(min, min + 3, o.min);
    }
  };
  Corners global;
  for (const PricedFace &f : faces)
    if (f.boxed)
      global.merge(f.box);
  auto far = [](const PricedFace &f) { return f.code == 0; };
  if (!std::any_of(faces.begin(), faces.end(), far) && numBody > 1 &&
      ug_get_int_param_or("auto_set_ff_bc", 0, param) != 0 &&
      ug_get_int_param_or("add_ff_geom", 0, param) == 0)
    for (int b = 1; b <= numBody; ++b) {
      Corners box;
      for (const PricedFace &f : faces)
        if (f.body == b && f.boxed)
          box.merge(f.box);
      if (!box.set || !(box == global))
        continue;
      for (PricedFace &f : faces)
        if (f.body == b)
          f.code = 0;
      break;
    }
  if (!global.set || !std::any_of(faces.begin(), faces.end(), far))
    return 0;
  auto box_of = [&](INT_ code) {
    Corners box;
    for (const PricedFace &f : faces)
      if (f.code == code && f.boxed)
        box.merge(f.box);
    return box;
  };
  Corners walls = box_of(-1);
  if (!walls.set)
    walls = box_of(1);
  if (!walls.set)
    walls = global;
  return molv4_ff_spacing(global.max, global.min, walls.max, walls.min, ref_len, param);
}

} // namespace

void molv4_sizing_notes(int numTuple, const hostTuple *tuples, int numBody, ego *bodies)
{
  for (int t = 0; t < numTuple; ++t) {
    const char *name = tuples[t].name ? tuples[t].name : "";
    const char *dict = tuples[t].value;
    if (!dict || dict[0] != '{')
      continue;
    bool face = false, edge = false;
    carriers(name, numBody, bodies, &face, &edge);
    for (const auto &[key, value] : dictionary_entries(dict)) {
      const char *k = key.c_str(), *v = value.c_str();
      if (in(k, unused_keys, std::size(unused_keys))) {
        std::printf("molv4AIM: Mesh_Sizing \"%s\": %s = %s is not used by the surface mesher: ignored\n",
                    name, k, v);
        continue;
      }
      if (!in(k, used_keys, std::size(used_keys))) {
        if (const char *known = case_match(k))
          std::printf("molv4AIM: Mesh_Sizing \"%s\": key \"%s\" is not a sizing key (\"%s\" is): ignored\n",
                      name, k, known);
        else
          std::printf("molv4AIM: Mesh_Sizing \"%s\": key \"%s\" is not a sizing key: ignored\n", name, k);
        continue;
      }
      char *end = nullptr;
      const double number = std::strtod(v, &end);
      const bool numeric = end != v;
      if (std::strcmp(k, "scaleFactor") == 0) {
        if (numeric && !(number > 0))
          std::printf(
              "molv4AIM: Mesh_Sizing \"%s\": scaleFactor = %s is not applied: it applies only above 0\n",
              name, v);
        else if (!face && !edge)
          std::printf(
              "molv4AIM: Mesh_Sizing \"%s\": scaleFactor = %s is not applied: no face or edge carries "
              "\"%s\"\n",
              name, v, name);
        continue;
      }
      if (!face) {
        std::printf("molv4AIM: Mesh_Sizing \"%s\": %s = %s is not applied: it applies to faces, and no face "
                    "carries \"%s\"\n",
                    name, k, v, name);
        continue;
      }
      if (std::strcmp(k, "edgeWeight") == 0 && numeric) {
        if (!(number >= 0))
          std::printf(
              "molv4AIM: Mesh_Sizing \"%s\": edgeWeight = %s is not applied: it applies only from 0 up\n",
              name, v);
        else if (number > 1)
          std::printf("molv4AIM: Mesh_Sizing \"%s\": edgeWeight = %s is above 1: the surface mesher uses 1\n",
                      name, v);
      }
    }
  }
}

int molv4_check_scales(void *aimInfo, double maxScale, double minScale, double absMinScale)
{
  const struct {
    const char *name;
    double value;
  } scales[] = {{"max_scale", maxScale}, {"min_scale", minScale}, {"abs_min_scale", absMinScale}};
  for (const auto &s : scales)
    if (!(s.value > 0)) {
      SIZING_ERROR(aimInfo, "%s = %g must be above 0", s.name, s.value);
      aim_addLine(aimInfo, "It is a surface spacing relative to vornMeshLength");
      return AIM_RANGEERR;
    }
  if (minScale > maxScale) {
    SIZING_ERROR(aimInfo, "min_scale = %g must not be above max_scale = %g", minScale, maxScale);
    aim_addLine(aimInfo, "They are the smallest and the largest surface spacing relative to vornMeshLength");
    return AIM_RANGEERR;
  }
  return 0;
}

void molv4_note_clamped(const hostValue *inputs, const UG_Param_Struct *param)
{
  auto *p = const_cast<UG_Param_Struct *>(param);
  const struct {
    int index;
    const char *word;
  } reals[] = {{inff_cdfr, "ff_cdfr"},
               {inBL_thickness, "BL_thickness"},
               {inRe_l, "Re_l"},
               {incurv_factor, "curv_factor"},
               {inabs_min_scale, "abs_min_scale"},
               {inmax_scale, "max_scale"},
               {inmin_scale, "min_scale"},
               {inerw_all, "erw_all"},
               {inMesh_Length_Factor, "sf_global"}};
  for (const auto &r : reals) {
    const double given = inputs[r.index - 1].vals.real;
    double used = 0;
    const INT_ i = ug_get_double_param_(r.word, &used, p);
    if (i >= 0 && used != given && (given < p->Double_Param_Min[i] || given > p->Double_Param_Max[i]))
      std::printf("molv4AIM: %s = %.15g is outside the range %.15g to %.15g of %s: %s = %.15g is used\n",
                  r.index == inMesh_Length_Factor ? "Mesh_Length_Factor" : r.word, given,
                  p->Double_Param_Min[i], p->Double_Param_Max[i], r.word, r.word, used);
  }
  const int given = inputs[inmin_ncell - 1].vals.integer;
  INT_ used = 0;
  const INT_ i = ug_get_int_param_("min_ncell", &used, p);
  if (i >= 0 && used != given && (given < p->Int_Param_Min[i] || given > p->Int_Param_Max[i]))
    std::printf(
        "molv4AIM: min_ncell = %d is outside the range %d to %d of min_ncell: min_ncell = %d is used\n",
        given, static_cast<int>(p->Int_Param_Min[i]), static_cast<int>(p->Int_Param_Max[i]),
        static_cast<int>(used));
}

int molv4_check_face_count(void *aimInfo, int numBody, ego *bodies, const UG_Param_Struct *param)
{
  auto *p = const_cast<UG_Param_Struct *>(param);
  const double ref_len = ug_get_double_param_or("ref_len", 0.0, p);
  const double largest = ug_get_double_param_or("max_scale", 0.1, p) * ref_len;
  const double sf_global = ug_get_double_param_or("sf_global", 1.0, p);
  const double sf_min = ug_get_double_param_or("sf_min", 0.001, p);
  std::vector<PricedFace> list;
  for (int b = 0; b < numBody; ++b) {
    int nface = 0;
    ego *faces = nullptr;
    if (const int status = GX_getBodyTopos(bodies[b], nullptr, GX_FACE, &nface, &faces);
        status != GX_SUCCESS) {
      aim_status(aimInfo, status, "molv4_Interface", __LINE__, __func__, 0);
      return status;
    }
    for (int f = 0; f < nface; ++f)
      list.push_back(priced_face(faces[f], b + 1, f + 1, p));
    GX_free(faces);
  }
  const double far = far_field_spacing(list, numBody, ref_len, p);
  double total = 0, worst = -1;
  const PricedFace *worst_face = nullptr;
  double worst_spacing = 0;
  for (const PricedFace &face : list) {
    // The far field at its own spacing; any other face at its largest:
    // curvature and proximity only make it finer.
    const double spacing = face.code == 0 && far > 0 ? far : sf_global * std::max(face.sf, sf_min) * largest;
    if (!(face.area > 0) || !(spacing > 0))
      continue;
    // An edge that would take a million points is the mesher's own
    // refusal (edge spacing too small).
    if (!(std::sqrt(face.area) < 1e6 * spacing))
      continue;
    const double count = face.area / (0.433 * spacing * spacing);
    total += count;
    if (count > worst)
      worst = count, worst_face = &face, worst_spacing = spacing;
  }
  if (!(total > molv4_face_count_limit))
    return 0;
  if (worst_face->code == 0 && far > 0) {
    SIZING_ERROR(aimInfo,
                 "The sizing asks for at least %.3g surface faces: face %d of body %d alone (far field, "
                 "spacing %g) takes %.3g",
                 total, worst_face->face, worst_face->body, worst_spacing, worst);
    aim_addLine(aimInfo, "Refused above %.3g faces: raise ff_cdfr, max_scale or Mesh_Length_Factor",
                molv4_face_count_limit);
    return AIM_RANGEERR;
  }
  SIZING_ERROR(aimInfo,
               "The sizing asks for at least %.3g surface faces: face %d of body %d alone (scale factor %g, "
               "spacing %g) takes %.3g",
               total, worst_face->face, worst_face->body, worst_face->sf, worst_spacing, worst);
  aim_addLine(aimInfo,
              "Refused above %.3g faces: raise the face's Mesh_Sizing scaleFactor, max_scale or "
              "Mesh_Length_Factor",
              molv4_face_count_limit);
  return AIM_RANGEERR;
}
