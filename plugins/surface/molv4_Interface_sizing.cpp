// What the plug-in makes of its sizing inputs, said in one line each where
// it does not take a value as given. The Mesh_Sizing reader fills every key
// it knows and passes over the rest; of those, the surface mesher takes
// "bcType" and "edgeWeight" on faces and "scaleFactor" on faces and edges,
// "scaleFactor" only above 0 and "edgeWeight" only from 0 up (the mesher
// holds it within 0 to 1). The scale inputs must be positive, with
// min_scale not above max_scale; the numbers the mesher's registry holds
// within a range are noted where it does.
#include "molv4_Interface_internal.h"

#include "egen_auto.h"
#include "gexon_molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <queue>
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
  double erw = 0; // "MOLV4_Edge_Refinement_Weight", 0 without one
  // Priced on the body's tessellation: the faces it asks for and the
  // finest spacing on it.
  bool priced = false;
  double count = 0, finest = 0;
};

// The face's own scale factor as the mesher's CAD set-up reads it: one
// real, else 1.
double own_scale_factor(ego object)
{
  double sf = 1.0;
  if (gexon_ret_dbl_param_attr("MOLV4_Scale_Factor", "", 0, &sf, object, nullptr) != 0)
    sf = 1.0;
  return sf;
}

PricedFace priced_face(ego face, int body, int index, UG_Param_Struct *param)
{
  PricedFace out;
  out.body = body;
  out.face = index;
  if (GX_getArea(face, &out.area) != GX_SUCCESS)
    out.area = 0;
  out.boxed = GX_getBoundingBox(face, out.box) == GX_SUCCESS;
  out.sf = own_scale_factor(face);
  if (gexon_ret_dbl_param_attr("MOLV4_Edge_Refinement_Weight", "", 0, &out.erw, face, nullptr) != 0)
    out.erw = 0;
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  if (GX_attributeRet(face, "MOLV_GBC", &atype, &len, &ints, &reals, &text) == GX_SUCCESS &&
      atype == GX_ATTRSTRING && text && !gexon_gbc_code(text, &out.code))
    out.code = -1;
  if (ug_get_int_param_or("skin_mode", 0, param))
    out.code = 5;
  return out;
}

// The faces with a box as the mesher's far-field choice and spacing set-up
// see them.
std::vector<Molv4BoxedSurface> boxed_surfaces(const std::vector<PricedFace> &faces)
{
  std::vector<Molv4BoxedSurface> out;
  for (const PricedFace &f : faces)
    if (f.boxed) {
      Molv4BoxedSurface d;
      d.body = f.body;
      d.ibc = f.code;
      std::copy(f.box + 3, f.box + 6, d.max);
      std::copy(f.box, f.box + 3, d.min);
      out.push_back(d);
    }
  return out;
}

// The body (from 1) that encloses the others, its faces' box the box of
// all, of more than one body; 0 when none does.
int enclosing_body(const std::vector<PricedFace> &faces, int numBody)
{
  if (numBody < 2)
    return 0;
  const std::vector<Molv4BoxedSurface> boxed = boxed_surfaces(faces);
  return static_cast<int>(molv4_enclosing_body(static_cast<INT_>(boxed.size()), boxed.data(), numBody));
}

// The spacing the mesher gives the far field's faces (its edges are spaced
// at it, and the automatic passes leave its faces as the first pass meshed
// them from their edges), or 0 without a far field. The far field is the
// faces of the far-field code, or, with the automatic choice on and none
// given, those of the body that encloses the others; its spacing grows with
// the gap between the walls' box and its sides: the mesher's own choice
// and reference box (molv4_enclosing_body, molv4_reference_box).
double far_field_spacing(std::vector<PricedFace> &faces, int numBody, double ref_len, UG_Param_Struct *param)
{
  auto far = [](const PricedFace &f) { return f.code == 0; };
  if (!std::any_of(faces.begin(), faces.end(), far) && numBody > 1 &&
      ug_get_int_param_or("auto_set_ff_bc", 0, param) != 0 &&
      ug_get_int_param_or("add_ff_geom", 0, param) == 0)
    if (const int b = enclosing_body(faces, numBody); b > 0)
      for (PricedFace &f : faces)
        if (f.body == b)
          f.code = 0;
  const std::vector<Molv4BoxedSurface> boxed = boxed_surfaces(faces);
  double ref_max[3], ref_min[3], global_max[3], global_min[3];
  if (!std::any_of(faces.begin(), faces.end(), far) ||
      !molv4_reference_box(static_cast<INT_>(boxed.size()), boxed.data(), ref_max, ref_min, global_max,
                           global_min))
    return 0;
  return molv4_ff_spacing(global_max, global_min, ref_max, ref_min, ref_len, param);
}

// The spacing the mesher's automatic passes give a point of a wall: its
// face's scale factor times curv_factor times the face's smallest radius
// of curvature there, kept between the smallest and the largest spacing
// (egen_auto_curvature2df, as the edges and the curvature pass take it),
// the curvature taken at least uv_curv_lim of the face's range inside it
// and a point on an edge taking the finer of its faces'; a point on a
// sharp edge refined by the faces' edge weight (egen_auto_cerw2df, as the
// curvature pass refines its lines), then scaled by the edge's own factor
// below 1; from the finest points the spacing grows by at most the ratio
// "cdfr" per length (egen_auto_df), across the faces of a body but not
// between bodies. A face of an interface code (symmetry, transparent)
// takes no spacing from its own curvature, only what grows into it; with
// "auto_mode" 0 only the edges follow the curvature.
struct CurvatureRule {
  double curv_factor = 0.1, smallest = 0, largest = 0, ratio = 1.1, margin = 0.01;
  double sf_global = 1, sf_min = 0.001;
  bool inside = true;
  // Edge refinement: every face's weight erw_all when mer_all is on, and
  // the cosines of angerw1 (mild) and angerw2 (sharp), both 0 without it.
  bool mer_all = false;
  double erw_all = 0, mild = 0, sharp = 0;
  double scale(double sf) const { return molv4_surface_scale(sf, sf_min, sf_global); }
  double weight(double erw) const { return std::clamp(mer_all ? erw_all : erw, 0.0, 1.0); }
};

CurvatureRule curvature_rule(const Molv4SizingReading &sizing, UG_Param_Struct *param)
{
  CurvatureRule r;
  r.curv_factor = ug_get_double_param_or("curv_factor", 0.1, param);
  r.smallest = sizing.min_scale * sizing.ref_len;
  r.largest = sizing.max_scale * sizing.ref_len;
  r.ratio = ug_get_double_param_or("cdfr", 1.1, param);
  r.margin = ug_get_double_param_or("uv_curv_lim", 0.01, param);
  r.sf_global = sizing.sf_global;
  r.sf_min = sizing.sf_min;
  r.inside = ug_get_int_param_or("auto_mode", 2, param) != 0;
  r.mer_all = ug_get_int_param_or("mer_all", 0, param) != 0;
  r.erw_all = ug_get_double_param_or("erw_all", 0.8, param);
  const double angerw1 = ug_get_double_param_or("angerw1", 10.0, param),
               angerw2 = ug_get_double_param_or("angerw2", 30.0, param);
  if (angerw1 > 0.0 && angerw1 < angerw2) {
    r.mild = std::cos(angerw1 * M_PI / 180.0);
    r.sharp = std::cos(angerw2 * M_PI / 180.0);
  }
  return r;
}

bool interface_code(INT_ code)
{
  return code == -2 || code == 0 || code == 2 || code == 4;
}

// The larger magnitude of the face's principal curvatures at (u, v), taken
// at least the margin of its range inside it; 1e300 at a degenerate point,
// 0 where the kernel has none.
double face_curvature(ego face, const double *range, double margin, const double *uv)
{
  double at[2];
  for (int k = 0; k < 2; ++k) {
    const double lo = range[2 * k], d = range[2 * k + 1] - lo;
    at[k] = std::clamp(uv[k], lo + margin * d, lo + (1.0 - margin) * d);
  }
  double r[8];
  const int status = GX_curvature(face, at, r);
  if (status == GX_DEGEN)
    return 1e300;
  if (status != GX_SUCCESS || !std::isfinite(r[0]) || !std::isfinite(r[4]))
    return 0;
  return std::max(std::fabs(r[0]), std::fabs(r[4]));
}

// The integral of 1 / h^2 over a triangle of the given area on which h runs
// linearly between its corner values: twice the area times the second
// divided difference of -log h (exact where h grows linearly with the
// distance from a finer point, as it does away from a curved region).
double inverse_square_integral(double area, double a, double b, double c)
{
  double h[3] = {a, b, c};
  std::sort(h, h + 3);
  if (h[2] - h[0] < 1e-3 * h[0]) {
    const double m = (h[0] + h[1] + h[2]) / 3;
    return area / (m * m);
  }
  auto slope = [](double x, double y) { return y - x < 1e-9 * x ? 1 / x : std::log(y / x) / (y - x); };
  return 2 * area * (slope(h[0], h[1]) - slope(h[1], h[2])) / (h[2] - h[0]);
}

double distance(const double *p, const double *q)
{
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

double triangle_area(const double *p, const double *q, const double *r)
{
  const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  return 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
}

// The unit normal Su x Sv of a face's evaluation (point, Su, Sv, ...),
// zero where it has none (a pole).
void unit_normal(const double *r, double *n)
{
  const double *su = r + 3, *sv = r + 6;
  n[0] = su[1] * sv[2] - su[2] * sv[1];
  n[1] = su[2] * sv[0] - su[0] * sv[2];
  n[2] = su[0] * sv[1] - su[1] * sv[0];
  const double len = std::hypot(n[0], n[1], n[2]);
  for (int k = 0; k < 3; ++k)
    n[k] = len > 0 ? n[k] / len : 0;
}

// How the pricing samples a body: the kernel's tessellation, coarse (sides
// up to a tenth of the body's size, chords within 0.005 of it; no angle
// limit, which a lofted wing's trailing edge takes to millions of
// triangles), its triangles halved in (u, v) across the side along which
// the face turns by more than 30 degrees, so that the peaks of the
// curvature are seen (a wing's leading edge), down to sides of twice the
// finest spacing, at most 12 times from a triangle of the tessellation and
// at most 20000 points added in all (some 0.1 s of the kernel's
// evaluations).
constexpr double sampling_side = 0.1, sampling_sag = 0.005;
const double sampling_turn = std::cos(30.0 * M_PI / 180.0);
constexpr int sampling_depth = 12, sampling_points = 20000;

// The faces of one body (faces[k] its face k + 1) priced on its sampling:
// the spacing at each point the finest the rule asks for there, lowered by
// growth from finer points, integrated over each triangle; a far-field
// face is left to its own price. price() answers false, pricing nothing,
// when the body cannot be sampled. *budget: the points the refinement may
// still add, shared by the bodies of a check.
class BodyPricing
{
public:
  BodyPricing(ego body, PricedFace *faces, int nface, const CurvatureRule &rule, int *budget)
      : body_(body), faces_(faces), nface_(nface), rule_(rule), budget_(budget)
  {
  }
  ~BodyPricing()
  {
    // The pricing's own tessellation, which nothing else holds.
    if (tess_)
      (void)GX_deleteObject(tess_);
  }
  BodyPricing(const BodyPricing &) = delete;
  BodyPricing &operator=(const BodyPricing &) = delete;

  bool price()
  {
    if (!tessellate())
      return false;
    for (int f = 0; f < nface_; ++f)
      if (faces_[f].code != 0 && !sample_face(f))
        return false;
    refine_sharp_edges();
    scale_edges();
    grow();
    return integrate();
  }

private:
  // A point of a face: its number among the body's points, its (u, v) and
  // unit normal (zero where the face has none).
  struct FacePoint {
    size_t id = 0;
    double uv[2] = {}, normal[3] = {};
  };
  // The outward normal of a face at a point of one of its edges.
  struct Rim {
    size_t id;
    int face;
    double normal[3];
  };
  static constexpr double unset = std::numeric_limits<double>::infinity();

  bool tessellate()
  {
    double box[6];
    if (GX_getBoundingBox(body_, box) != GX_SUCCESS)
      return false;
    const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    const double params[3] = {sampling_side * size, sampling_sag * size, 0.0};
    ego owner = nullptr;
    int state = 0, npts = 0, n = 0;
    ego *list = nullptr;
    if (!(size > 0) || GX_makeTessBody(body_, params, &tess_) != GX_SUCCESS ||
        GX_statusTessBody(tess_, &owner, &state, &npts) != GX_SUCCESS || npts <= 0)
      return false;
    if (GX_getBodyTopos(body_, nullptr, GX_FACE, &n, &list) != GX_SUCCESS || n != nface_) {
      GX_free(list);
      return false;
    }
    face_list_.assign(list, list + n);
    GX_free(list);
    npts_ = static_cast<size_t>(npts);
    xyz_.assign(3 * (npts_ + 1), 0.0);
    h_.assign(npts_ + 1, unset);
    tris_.resize(static_cast<size_t>(nface_));
    return true;
  }

  size_t add_point(const double *p)
  {
    xyz_.insert(xyz_.end(), p, p + 3);
    h_.push_back(unset);
    return h_.size() - 1;
  }

  // The point takes the spacing the face's curvature asks for there, if
  // finer than what it has.
  void curvature_spacing(int f, const double *range, size_t id, const double *uv, bool inside)
  {
    const PricedFace &pf = faces_[f];
    const double k = !interface_code(pf.code) && (!inside || rule_.inside)
                         ? face_curvature(face_list_[static_cast<size_t>(f)], range, rule_.margin, uv)
                         : 0;
    h_[id] = std::min(h_[id], egen_auto_curvature2df(k, rule_.curv_factor, rule_.scale(pf.sf), rule_.smallest,
                                                     rule_.largest));
  }

  // The face's points and triangles, refined where it turns.
  bool sample_face(int f)
  {
    ego face = face_list_[static_cast<size_t>(f)];
    int np = 0, ntri = 0, periodic = 0, oclass = 0, mtype = 0;
    const double *fx = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tri = nullptr, *tric = nullptr;
    double range[4];
    ego top = nullptr, prev = nullptr, next = nullptr;
    if (GX_getTessFace(tess_, f + 1, &np, &fx, &uv, &ptype, &pindex, &ntri, &tri, &tric) != GX_SUCCESS ||
        GX_getRange(face, range, &periodic) != GX_SUCCESS ||
        GX_getInfo(face, &oclass, &mtype, &top, &prev, &next) != GX_SUCCESS)
      return false;
    const double outward = mtype == GX_SREVERSE ? -1 : 1;
    // The tessellation's points, numbered as the body numbers them (a
    // point it numbers apart, a copy of a pole, gets a number of its own).
    std::vector<FacePoint> pts(static_cast<size_t>(np));
    for (int i = 0; i < np; ++i) {
      FacePoint &p = pts[static_cast<size_t>(i)];
      int at = 0;
      if (GX_localToGlobal(tess_, f + 1, i + 1, &at) != GX_SUCCESS || at < 1 ||
          static_cast<size_t>(at) > npts_)
        p.id = add_point(fx + 3 * i);
      else {
        p.id = static_cast<size_t>(at);
        std::copy(fx + 3 * i, fx + 3 * i + 3, xyz_.begin() + static_cast<std::ptrdiff_t>(3 * p.id));
      }
      p.uv[0] = uv[2 * i];
      p.uv[1] = uv[2 * i + 1];
      double r[18];
      if (GX_evaluate(face, p.uv, r) == GX_SUCCESS)
        unit_normal(r, p.normal);
      curvature_spacing(f, range, p.id, p.uv, ptype[i] < 0);
      if (ptype[i] >= 0 && p.id <= npts_)
        rims_.push_back({p.id, f, {outward * p.normal[0], outward * p.normal[1], outward * p.normal[2]}});
    }
    // Halve each triangle across the side along which the face turns the
    // most, while it turns more than the limit there.
    auto turn = [&](size_t a, size_t b) {
      const double *p = pts[a].normal, *q = pts[b].normal;
      const bool none = (p[0] == 0 && p[1] == 0 && p[2] == 0) || (q[0] == 0 && q[1] == 0 && q[2] == 0);
      return none ? 1.0 : p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    };
    const double shortest = 2 * rule_.scale(faces_[f].sf) * rule_.smallest;
    struct Piece {
      size_t v[3];
      int depth;
    };
    std::vector<Piece> stack;
    for (int k = 0; k < ntri; ++k)
      stack.push_back({{static_cast<size_t>(tri[3 * k] - 1), static_cast<size_t>(tri[3 * k + 1] - 1),
                        static_cast<size_t>(tri[3 * k + 2] - 1)},
                       0});
    std::map<std::pair<size_t, size_t>, size_t> middle;
    std::vector<size_t> &out = tris_[static_cast<size_t>(f)];
    while (!stack.empty()) {
      const Piece piece = stack.back();
      stack.pop_back();
      int side = -1;
      double lowest = sampling_turn;
      const bool may = *budget_ > 0 && piece.depth < sampling_depth;
      for (int s = 0; s < 3 && may; ++s) {
        const size_t a = piece.v[s], b = piece.v[(s + 1) % 3];
        const double c = turn(a, b);
        if (c < lowest && distance(&xyz_[3 * pts[a].id], &xyz_[3 * pts[b].id]) > shortest)
          lowest = c, side = s;
      }
      size_t m = 0;
      if (side >= 0) {
        const size_t a = piece.v[side], b = piece.v[(side + 1) % 3];
        const std::pair<size_t, size_t> key{std::min(a, b), std::max(a, b)};
        if (auto it = middle.find(key); it != middle.end())
          m = it->second;
        else {
          FacePoint p;
          p.uv[0] = 0.5 * (pts[a].uv[0] + pts[b].uv[0]);
          p.uv[1] = 0.5 * (pts[a].uv[1] + pts[b].uv[1]);
          double r[18];
          if (GX_evaluate(face, p.uv, r) != GX_SUCCESS)
            side = -1;
          else {
            unit_normal(r, p.normal);
            p.id = add_point(r);
            curvature_spacing(f, range, p.id, p.uv, true);
            --*budget_;
            m = pts.size();
            pts.push_back(p);
            middle.emplace(key, m);
          }
        }
      }
      if (side < 0) {
        for (size_t v : piece.v)
          out.push_back(pts[v].id);
        continue;
      }
      const size_t a = piece.v[side], b = piece.v[(side + 1) % 3], c = piece.v[(side + 2) % 3];
      stack.push_back({{a, m, c}, piece.depth + 1});
      stack.push_back({{m, b, c}, piece.depth + 1});
    }
    return true;
  }

  // The edges' points refined for sharpness: the cosine between the
  // outward normals of the edge's two faces there (-1 on an edge of one
  // face), with the larger weight of its faces.
  void refine_sharp_edges()
  {
    if (!(rule_.mild > rule_.sharp) ||
        std::none_of(faces_, faces_ + nface_, [&](const PricedFace &f) { return rule_.weight(f.erw) > 0; }))
      return;
    std::sort(rims_.begin(), rims_.end(),
              [](const Rim &a, const Rim &b) { return a.id != b.id ? a.id < b.id : a.face < b.face; });
    auto normal_at = [&](size_t id, int face) -> const double * {
      const auto it = std::lower_bound(rims_.begin(), rims_.end(), std::pair<size_t, int>{id, face},
                                       [](const Rim &r, const std::pair<size_t, int> &k) {
                                         return r.id != k.first ? r.id < k.first : r.face < k.second;
                                       });
      if (it == rims_.end() || it->id != id || it->face != face)
        return nullptr;
      const double *n = it->normal;
      return n[0] == 0 && n[1] == 0 && n[2] == 0 ? nullptr : n;
    };
    std::vector<double> cosine(npts_ + 1, 1.0), weight(npts_ + 1, 0.0);
    int nedge = 0;
    ego *edges = nullptr;
    if (GX_getBodyTopos(body_, nullptr, GX_EDGE, &nedge, &edges) != GX_SUCCESS)
      return;
    for (int e = 0; e < nedge; ++e) {
      int on[2] = {-1, -1}, count = 0;
      if (!edge_faces(edges[e], on, &count))
        continue;
      double w = rule_.weight(faces_[on[0]].erw);
      if (count == 2) {
        if (interface_code(faces_[on[0]].code) || interface_code(faces_[on[1]].code))
          continue;
        w = std::max(w, rule_.weight(faces_[on[1]].erw));
      }
      int np = 0;
      const double *ex = nullptr, *et = nullptr;
      if (GX_getTessEdge(tess_, e + 1, &np, &ex, &et) != GX_SUCCESS)
        continue;
      for (int i = 1; i <= np; ++i) {
        int at = 0;
        if (GX_localToGlobal(tess_, -(e + 1), i, &at) != GX_SUCCESS || at < 1 ||
            static_cast<size_t>(at) > npts_)
          continue;
        const size_t id = static_cast<size_t>(at);
        double c = -1;
        if (count == 2) {
          const double *p = normal_at(id, on[0]), *q = normal_at(id, on[1]);
          if (!p || !q)
            continue;
          c = std::clamp(p[0] * q[0] + p[1] * q[1] + p[2] * q[2], -1.0, 1.0);
        }
        cosine[id] = std::min(cosine[id], c);
        weight[id] = std::max(weight[id], w);
      }
    }
    GX_free(edges);
    for (size_t i = 1; i <= npts_; ++i)
      if (cosine[i] < 1.0 && h_[i] < unset)
        h_[i] = egen_auto_cerw2df(cosine[i], h_[i], weight[i], rule_.mild, rule_.sharp, rule_.smallest);
  }

  // The faces (0-based) of a non-degenerate edge that has one face or two
  // different ones.
  bool edge_faces(ego edge, int *on, int *count)
  {
    int oclass = 0, mtype = 0, nf = 0;
    ego top = nullptr, prev = nullptr, next = nullptr, *ef = nullptr;
    if (GX_getInfo(edge, &oclass, &mtype, &top, &prev, &next) != GX_SUCCESS || mtype == GX_DEGENERATE ||
        GX_getBodyTopos(body_, edge, GX_FACE, &nf, &ef) != GX_SUCCESS)
      return false;
    for (int k = 0; k < std::min(nf, 2); ++k)
      on[k] = GX_indexBodyTopo(body_, ef[k]) - 1;
    GX_free(ef);
    *count = nf;
    auto ok = [&](int k) { return on[k] >= 0 && on[k] < nface_ && faces_[on[k]].code != 0; };
    return (nf == 1 && ok(0)) || (nf == 2 && ok(0) && ok(1) && on[0] != on[1]);
  }

  // An edge's own scale factor below 1 makes its points finer.
  void scale_edges()
  {
    int nedge = 0;
    ego *edges = nullptr;
    if (GX_getBodyTopos(body_, nullptr, GX_EDGE, &nedge, &edges) != GX_SUCCESS)
      return;
    for (int e = 0; e < nedge; ++e) {
      int np = 0;
      const double *ex = nullptr, *et = nullptr;
      const double esf = std::max(own_scale_factor(edges[e]), rule_.sf_min);
      if (!(esf < 1) || GX_getTessEdge(tess_, e + 1, &np, &ex, &et) != GX_SUCCESS)
        continue;
      for (int i = 1; i <= np; ++i) {
        int at = 0;
        if (GX_localToGlobal(tess_, -(e + 1), i, &at) == GX_SUCCESS && at >= 1 &&
            static_cast<size_t>(at) <= npts_)
          h_[static_cast<size_t>(at)] *= esf;
      }
    }
    GX_free(edges);
  }

  // Growth from the finest points along the triangles' sides, as the
  // mesher's smoothing grows it along the sides of its grid: the shortest
  // paths from all points at once, each started at its own spacing.
  void grow()
  {
    const size_t n = h_.size();
    std::vector<size_t> start(n + 1, 0), next;
    for (const std::vector<size_t> &t : tris_)
      for (size_t c : t)
        start[c + 1] += 2;
    for (size_t i = 1; i <= n; ++i)
      start[i] += start[i - 1];
    next.resize(start[n]);
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (const std::vector<size_t> &t : tris_)
      for (size_t k = 0; k < t.size(); k += 3)
        for (size_t s = 0; s < 3; ++s) {
          const size_t a = t[k + s], b = t[k + (s + 1) % 3];
          next[fill[a]++] = b;
          next[fill[b]++] = a;
        }
    using Entry = std::pair<double, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (size_t i = 0; i < n; ++i)
      if (h_[i] < unset)
        queue.emplace(h_[i], i);
    while (!queue.empty()) {
      const auto [d, a] = queue.top();
      queue.pop();
      if (d > h_[a])
        continue;
      for (size_t k = start[a]; k < start[a + 1]; ++k) {
        const size_t b = next[k];
        const double grown = egen_auto_df(d, distance(&xyz_[3 * a], &xyz_[3 * b]), rule_.ratio);
        if (grown < h_[b]) {
          h_[b] = grown;
          queue.emplace(grown, b);
        }
      }
    }
  }

  bool integrate()
  {
    for (int f = 0; f < nface_; ++f) {
      PricedFace &pf = faces_[f];
      if (pf.code == 0)
        continue;
      const std::vector<size_t> &t = tris_[static_cast<size_t>(f)];
      double sum = 0, finest = unset;
      for (size_t k = 0; k < t.size(); k += 3) {
        const double a = h_[t[k]], b = h_[t[k + 1]], c = h_[t[k + 2]];
        if (!(std::min({a, b, c}) > 0 && std::max({a, b, c}) < unset))
          return false;
        sum += inverse_square_integral(
            triangle_area(&xyz_[3 * t[k]], &xyz_[3 * t[k + 1]], &xyz_[3 * t[k + 2]]), a, b, c);
        finest = std::min({finest, a, b, c});
      }
      if (t.empty())
        return false;
      pf.count = sum / 0.433;
      pf.finest = finest;
    }
    for (int f = 0; f < nface_; ++f)
      faces_[f].priced = faces_[f].code != 0;
    return true;
  }

  ego body_;
  PricedFace *faces_;
  int nface_;
  const CurvatureRule &rule_;
  ego tess_ = nullptr;
  std::vector<ego> face_list_;
  size_t npts_ = 0;                       // the tessellation's points, 1 .. npts_
  std::vector<double> xyz_;               // 3 per point
  std::vector<double> h_;                 // spacing per point
  std::vector<std::vector<size_t>> tris_; // per face: 3 points per triangle
  std::vector<Rim> rims_;
  int *budget_;
};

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

namespace
{

Molv4SizingReading run_sizing;

} // namespace

double Molv4SizingReading::scale(ego object) const
{
  return molv4_surface_scale(own_scale_factor(object), sf_min, sf_global);
}

Molv4SizingReading molv4_sizing_reading(const UG_Param_Struct *param)
{
  auto *p = const_cast<UG_Param_Struct *>(param);
  Molv4SizingReading r;
  r.ref_len = ug_get_double_param_or("ref_len", 0.0, p);
  r.min_scale = ug_get_double_param_or("min_scale", 0.005, p);
  r.max_scale = ug_get_double_param_or("max_scale", 0.1, p);
  r.sf_global = ug_get_double_param_or("sf_global", 1.0, p);
  r.sf_min = ug_get_double_param_or("sf_min", 0.001, p);
  return r;
}

const Molv4SizingReading &molv4_run_sizing()
{
  return run_sizing;
}

int molv4_face_budget(void *aimInfo, int numBody, ego *bodies, const UG_Param_Struct *param,
                      Molv4FaceBudget *budget)
{
  *budget = Molv4FaceBudget();
  auto *p = const_cast<UG_Param_Struct *>(param);
  run_sizing = molv4_sizing_reading(param);
  const double ref_len = run_sizing.ref_len;
  const CurvatureRule rule = curvature_rule(run_sizing, p);
  std::vector<PricedFace> list;
  std::vector<size_t> first(static_cast<size_t>(numBody) + 1, 0);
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
    first[static_cast<size_t>(b) + 1] = list.size();
  }
  const double far = far_field_spacing(list, numBody, ref_len, p);
  if (!(far > 0))
    budget->untagged_far_field = enclosing_body(list, numBody);
  // The walls at the spacing the mesher gives them; a body of far-field
  // faces alone costs no sampling, and one the kernel cannot tessellate
  // stays unpriced.
  int points = sampling_points;
  for (int b = 0; b < numBody; ++b) {
    PricedFace *faces = list.data() + first[static_cast<size_t>(b)];
    const int nface = static_cast<int>(first[static_cast<size_t>(b) + 1] - first[static_cast<size_t>(b)]);
    if (std::any_of(faces, faces + nface, [](const PricedFace &f) { return f.code != 0; }))
      (void)BodyPricing(bodies[b], faces, nface, rule, &points).price();
  }
  for (const PricedFace &face : list) {
    // The far field at its own spacing; a wall as priced, or at its
    // largest spacing where it could not be: curvature and proximity only
    // make it finer.
    const bool far_field = face.code == 0 && far > 0;
    const double largest = far_field ? far : rule.scale(face.sf) * rule.largest;
    if (!(face.area > 0) || !(largest > 0))
      continue;
    // An edge that would take a million points is the mesher's own
    // refusal (edge spacing too small).
    if (!(std::sqrt(face.area) < 1e6 * largest))
      continue;
    const double count = face.priced ? face.count : face.area / (0.433 * largest * largest);
    budget->total += count;
    if (count > budget->count) {
      budget->count = count;
      budget->body = face.body;
      budget->face = face.face;
      budget->sf = face.sf;
      budget->finest = face.priced ? face.finest : largest;
      budget->largest = largest;
      budget->far_field = far_field;
    }
  }
  return 0;
}

int molv4_check_face_count(void *aimInfo, int numBody, ego *bodies, const UG_Param_Struct *param)
{
  Molv4FaceBudget b;
  if (const int status = molv4_face_budget(aimInfo, numBody, bodies, param, &b); status != 0)
    return status;
  if (!(b.total > molv4_face_count_limit))
    return 0;
  if (b.far_field) {
    SIZING_ERROR(aimInfo,
                 "The sizing asks for at least %.3g surface faces: face %d of body %d alone (far field, "
                 "spacing %g) takes %.3g",
                 b.total, b.face, b.body, b.finest, b.count);
    aim_addLine(aimInfo, "Refused above %.3g faces: raise ff_cdfr, max_scale or Mesh_Length_Factor",
                molv4_face_count_limit);
    return AIM_RANGEERR;
  }
  // Finer than its largest spacing where it is curved, or where finer
  // spacing grows into it from a curved face or a sharp edge.
  if (b.finest < (1 - 1e-9) * b.largest) {
    SIZING_ERROR(
        aimInfo,
        "The sizing asks for at least %.3g surface faces: face %d of body %d alone (scale factor %g, "
        "spacing %g where finest, %g at most) takes %.3g",
        b.total, b.face, b.body, b.sf, b.finest, b.largest, b.count);
    aim_addLine(
        aimInfo,
        "Refused above %.3g faces: raise curv_factor, min_scale, the face's Mesh_Sizing scaleFactor or "
        "Mesh_Length_Factor",
        molv4_face_count_limit);
    return AIM_RANGEERR;
  }
  SIZING_ERROR(aimInfo,
               "The sizing asks for at least %.3g surface faces: face %d of body %d alone (scale factor %g, "
               "spacing %g) takes %.3g",
               b.total, b.face, b.body, b.sf, b.finest, b.count);
  if (b.untagged_far_field == b.body)
    aim_addLine(aimInfo,
                "Body %d encloses the others as a far field does, but none of its faces is tagged as one: "
                "give them a \"vornMesh\" name whose Mesh_Sizing entry has \"bcType\": \"Farfield\" to "
                "mesh it at the far field's spacing",
                b.body);
  aim_addLine(aimInfo,
              "Refused above %.3g faces: raise the face's Mesh_Sizing scaleFactor, max_scale or "
              "Mesh_Length_Factor",
              molv4_face_count_limit);
  return AIM_RANGEERR;
}
