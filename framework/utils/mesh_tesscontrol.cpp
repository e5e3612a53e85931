// Body tessellation control: the sizing input expressed as kernel
// attributes on edges and faces (".tParam", ".nPos", ".rPos") that the next
// tessellation honours, and the tessellation of one body with optional
// conversion to quadrilaterals.
//
// Edge point counts start from a trial tessellation, are bounded, replaced
// by the user's "numEdgePoints", and for quadrilateral meshing matched on
// opposite sides of four-sided faces so that those faces can be filled by
// transfinite interpolation. Tanh spacing follows Vinokur's stretching
// functions (two-sided: sinh(x)/x = B; one-sided: a root in x of the end
// spacing), found by bisection.
#include "aim_internal.h"
#include "mesh_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace aimutil;

namespace
{

// A macro so that the reported line and function are those of the failing call.
#define MU_STATUS(ctx, status, ...) aim_status(ctx, status, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// Frees the list from GX_getBodyTopos when it goes out of scope, on early returns too. It must not
// be copied, since both copies would free the same array.
struct TopoList {
  int count = 0;
  ego *list = nullptr;
  ~TopoList() { GX_free(list); }
};

// Bisection on [0, hi]: the midpoint replaces the upper end when f(m) f(hi)
// >= 0; an exact zero at a midpoint ends the search there.
template <class F> double bisect(F f, double hi)
{
  double lo = 0;
  // With no sign change hi is halved towards 0: from 100, 27 halvings leave about 7.5e-7, and from
  // 1000, 30 leave about 9.3e-7. Both are under the 1e-6 that tanh_positions takes as no root, so
  // this tolerance and that test belong together.
  while (hi - lo > 1e-6) {
    const double m = 0.5 * (lo + hi);
    const double fm = f(m);
    if (fm == 0)
      return m;
    // Just the signs at the midpoint and at hi are compared; the value at 0 is not looked at.
    if (fm * f(hi) >= 0)
      hi = m;
    else
      lo = m;
  }
  return hi;
}

// N positions in [0, 1] with end spacings d0, d1 (<= 0: free end).
void tanh_positions(int n, double d0, double d1, std::vector<double> &s)
{
  s.assign(static_cast<size_t>(n), 0.0);
  // Even spacing in the index, which needs n >= 2. The caller passes the interior count plus both
  // ends.
  auto xi = [n](int k) { return static_cast<double>(k) / (n - 1); };
  if (d0 > 0 && d1 > 0) {
    // A skews the curve towards the end with the smaller spacing and is 1 when both are equal. B
    // compares the even spacing with the requested one: n = 11 with d0 = d1 = 0.05 gives B = 2 and
    // a stretched curve, while 0.1 at both ends gives B = 1 and even positions.
    const double A = std::sqrt(d1) / std::sqrt(d0), B = 1.0 / ((n - 1) * std::sqrt(d0 * d1));
    // sinh(v) / v tends to 1 at v = 0, so the value there is written out to avoid dividing by
    // zero.
    const double x = bisect([B](double v) { return v == 0 ? 1 - B : std::sinh(v) / v - B; }, 100);
    for (int k = 0; k < n; ++k) {
      // End spacings at least the even spacing have no root: the x -> 0 limit.
      const double u = x < 1e-6 ? xi(k) : 0.5 * (1 + std::tanh(x * (xi(k) - 0.5)) / std::tanh(0.5 * x));
      s[k] = u / (A + (1 - A) * u);
    }
  } else if (d0 > 0 || d1 > 0) {
    const double d = d0 > 0 ? d0 : d1;
    // The terms before d cancel as x goes to 0, which is why -d is returned there without dividing
    // by zero. For large x they vanish as well, so f is negative at both ends, and the search
    // lowers hi until a midpoint turns positive.
    auto f = [n, d](double x) {
      if (x == 0)
        return -d;
      const double tn = std::tanh(n * x), t = std::tanh(x);
      return n * (tn * tn - 1) / t - (t * t - 1) * tn / (t * t) - d;
    };
    const double x = bisect(f, 1000);
    for (int k = 0; k < n; ++k) {
      // v runs from -1 to 0 and changes slowest near -1. 1 + v therefore gathers the points at the
      // start, and the mirrored -v gathers them at the end when d1 is the spacing given.
      const double v = x < 1e-6 ? xi(k) - 1 : std::tanh(x * (xi(k) - 1)) / std::tanh(x);
      if (d0 > 0)
        s[k] = 1 + v;
      else
        s[n - 1 - k] = -v;
    }
  } else {
    for (int k = 0; k < n; ++k)
      s[k] = xi(k);
  }
  // Sets both ends exactly, whatever rounding the formulas left there.
  s.front() = 0;
  s.back() = 1;
}

// The sizing entry of an entity's "vornMesh" value; null when none. status
// carries an attribute failure other than absence.
const meshSizingStruct *entry_of(ego entity, const mapAttrToIndexStruct *map, int numProp,
                                 const meshSizingStruct *props, int *status)
{
  *status = 0;
  const char *value = nullptr;
  const int s = retrieve_VORNMeshAttr(entity, &value);
  // Absence is the normal case and leaves *status at 0, so a caller must look at *status to tell a
  // null for no entry from a null for a failure.
  if (s == GX_NOTFOUND)
    return nullptr;
  if (s != 0) {
    *status = s;
    return nullptr;
  }
  int index = 0;
  // A name that the map cannot resolve counts as no entry, not as an error.
  if (get_mapAttrToIndexIndex(map, value, &index) != 0)
    return nullptr;
  // If several entries share the index, the first one is used.
  for (int i = 0; i < numProp; ++i)
    if (props[i].attrIndex == index)
      return &props[i];
  return nullptr;
}

// ".qParams" disables quadding unless it is a real list with a positive first value.
bool quads_disabled(ego object)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  if (GX_attributeRet(object, ".qParams", &atype, &len, &ints, &reals, &str) != 0)
    return false;
  // The type and length are tested first, so reals is read only when it has a value. An attribute
  // that cannot be read at all leaves quadding enabled.
  return !(atype == GX_ATTRREAL && len > 0 && reals[0] > 0);
}

// Matches point counts on opposite sides of four-sided faces.
int match_opposite_sides(ego body, const TopoList &faces, std::vector<int> &count, std::vector<int> &marked)
{
  if (quads_disabled(body)) {
    std::printf("\tTFI quading on all faces disabled with .qParams attribute on the body\n");
    return 0;
  }
  // One entry per face that qualifies, holding the 1-based body indices of its edges in loop
  // order. Sides 0 and 2 are then opposite each other, as are 1 and 3.
  std::vector<std::array<int, 4>> quads;
  for (int f = 1; f <= faces.count; ++f) {
    ego face = faces.list[f - 1];
    if (quads_disabled(face)) {
      std::printf("\tFace %d TFI quading disabled with attribute .qParams\n", f);
      continue;
    }
    ego geom = nullptr, *loops = nullptr;
    int oclass = 0, mtype = 0, nloop = 0, *senses = nullptr;
    double limits[4];
    int status = GX_getTopology(face, &geom, &oclass, &mtype, limits, &nloop, &loops, &senses);
    if (status != 0)
      return status;
    // A second loop is a hole, and opposite sides make sense only for a face with a single
    // outline.
    if (nloop != 1)
      continue;
    ego *edges = nullptr;
    int nedge = 0;
    if ((status = GX_getTopology(loops[0], &geom, &oclass, &mtype, limits, &nedge, &edges, &senses)) != 0)
      return status;
    if (nedge != 4)
      continue;
    std::array<int, 4> sides{};
    double tangent[4][3];
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
      ego *nodes = nullptr;
      int nn = 0, *s2 = nullptr, emtype = 0;
      double range[4];
      if ((status = GX_getTopology(edges[k], &geom, &oclass, &emtype, range, &nn, &nodes, &s2)) != 0)
        return status;
      if (emtype == GX_DEGENERATE) {
        std::printf("\tFace %d has a degenerate edge - no TFI quading\n", f);
        ok = false;
        break;
      }
      double r[9];
      // Evaluated at the start of the edge's parameter range; r[3] to r[5] hold the first
      // derivative there, that is, the tangent.
      if ((status = GX_evaluate(edges[k], &range[0], r)) != 0)
        return status;
      const double len = std::sqrt(r[3] * r[3] + r[4] * r[4] + r[5] * r[5]);
      // A tangent of zero length is stored as zeros, which avoids a division by zero and never
      // counts as parallel below.
      for (int c = 0; c < 3; ++c)
        tangent[k][c] = len > 0 ? r[3 + c] / len : 0;
      sides[k] = GX_indexBodyTopo(body, edges[k]);
      // 0 means the edge was not found in the body and a negative value is an error. Neither may
      // be stored, because the index minus 1 addresses count and marked.
      if (sides[k] < 1)
        return sides[k] < 0 ? sides[k] : GX_NOTFOUND;
    }
    for (int k = 0; ok && k < 4; ++k) {
      const double *a = tangent[k], *b = tangent[(k + 1) % 4];
      // Neighbouring sides with the same or opposite direction give a dot product of 1 or -1
      // between unit tangents. The face then has no real corner pair for a four-sided fill and is
      // left out. The modulo compares the last side with the first.
      if (std::abs(std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) - 1) < 1e-6) {
        std::printf("\tFace %d has parallel edges - no TFI quading\n", f);
        ok = false;
      }
    }
    if (ok)
      quads.push_back(sides);
  }
  // An edge may border two such faces, so a change on one face can upset another, and the passes
  // repeat until nothing changes. The limit keeps the loop finite: 3 faces allow 30 passes, and
  // there are never fewer than 20.
  const int passes = std::max(20, 10 * static_cast<int>(quads.size()));
  bool changed = true;
  for (int pass = 0; pass < passes && changed; ++pass) {
    changed = false;
    for (const auto &q : quads)
      for (const auto &pair : {std::array<int, 2>{q[1], q[3]}, std::array<int, 2>{q[0], q[2]}}) {
        const int a = pair[0] - 1, b = pair[1] - 1;
        // A marked count wins over an unmarked one even if it is smaller: 12 marked against 20
        // unmarked gives 12 on both. The other side is marked too, so the count carries on across
        // the next face.
        if (marked[a] != marked[b]) {
          const int from = marked[a] ? a : b, to = marked[a] ? b : a;
          count[to] = count[from];
          marked[to] = 1;
          changed = true;
        }
        // When both or neither are marked the larger count is taken: 8 and 5 become 8 and 8. This
        // can raise a count set by the user.
        if (marked[a] == marked[b] && count[a] != count[b]) {
          const int big = std::max(count[a], count[b]);
          count[a] = count[b] = big;
          changed = true;
        }
      }
    // Running out of passes is no failure: the counts stay as they are and the function still
    // returns 0.
    if (changed && pass == passes - 1)
      std::printf(
          "\tExceeded number of tries making \"opposite\" sides of four-sided Faces (with only one loop) "
          "match\n");
  }
  return 0;
}

// The order matters. Edge and face .tParam attributes go on first so that the trial tessellation
// sees them; its edge counts are then bounded, overridden and matched, and finally written as
// .nPos or .rPos. Counts in here are interior points, without the two ends.
int modify_body(int numProp, const meshSizingStruct *props, int minInt, int maxInt, int quad, double refLen,
                const double tessParam[3], const mapAttrToIndexStruct *map, ego body)
{
  TopoList edges, faces;
  int status = GX_getBodyTopos(body, nullptr, GX_EDGE, &edges.count, &edges.list);
  if (status == 0)
    status = GX_getBodyTopos(body, nullptr, GX_FACE, &faces.count, &faces.list);
  if (status != 0)
    return status;
  // A marked edge has its count fixed by the user's sizing: it takes precedence in
  // match_opposite_sides and is always written out for the default distributions.
  std::vector<int> marked(static_cast<size_t>(edges.count), 0), count(static_cast<size_t>(edges.count), 0);
  std::vector<const meshSizingStruct *> entry(static_cast<size_t>(edges.count), nullptr);
  for (int e = 0; e < edges.count; ++e) {
    entry[e] = entry_of(edges.list[e], map, numProp, props, &status);
    if (status != 0)
      return status;
  }
  auto put_tparam = [&](ego object, const meshSizingStruct *p) {
    // The first two parameters are relative to the reference length and are scaled by it; the
    // third is passed on unscaled.
    const double t[3] = {p->tessParams[0] * refLen, p->tessParams[1] * refLen, p->tessParams[2]};
    return GX_attributeAdd(object, ".tParam", GX_ATTRREAL, 3, nullptr, t, nullptr);
  };
  for (int e = 0; e < edges.count; ++e)
    if (entry[e] && entry[e]->useTessParams == 1) {
      if ((status = put_tparam(edges.list[e], entry[e])) != 0)
        return status;
      marked[e] = 1;
    }
  for (int f = 0; f < faces.count; ++f) {
    const meshSizingStruct *p = entry_of(faces.list[f], map, numProp, props, &status);
    if (status != 0)
      return status;
    if (p && p->useTessParams == 1 && (status = put_tparam(faces.list[f], p)) != 0)
      return status;
  }
  // The first parameter goes in negated here, unlike in mesh_surfaceMeshGEXONBody. Nothing but the
  // edge point counts is read from this trial before it is deleted.
  const double params[3] = {-tessParam[0] * refLen, tessParam[1] * refLen, tessParam[2]};
  ego tess = nullptr;
  if ((status = GX_makeTessBody(body, params, &tess)) != 0)
    return status;
  for (int e = 0; e < edges.count; ++e) {
    int np = 0;
    const double *xyz = nullptr, *t = nullptr;
    if ((status = GX_getTessEdge(tess, e + 1, &np, &xyz, &t)) != 0) {
      (void)GX_deleteObject(tess); // clean-up: one still in use goes with its context
      return status;
    }
    // np includes both ends, so 12 points give 10 interior ones; with bounds of 2 and 8 that
    // becomes 8. A negative bound means no bound.
    int c = np - 2;
    if (minInt >= 0)
      c = std::max(c, minInt);
    if (maxInt >= 0)
      c = std::min(c, maxInt);
    // The user's number replaces the bounded count, so the bounds do not apply to it. 11 points
    // give 9 interior ones, and (9 + 1) / 2 = 5 when quad is 1.
    if (entry[e] && entry[e]->numEdgePoints >= 2) {
      c = entry[e]->numEdgePoints - 2;
      if (quad == 1)
        c = (c + 1) / 2;
      marked[e] = 1;
    }
    count[e] = c;
  }
  (void)GX_deleteObject(tess); // clean-up: one still in use goes with its context
  // Matching runs for any positive quad mode, while the halving above is for mode 1 alone. It must
  // come before the attributes are written, since it changes the counts.
  if (quad > 0 && (status = match_opposite_sides(body, faces, count, marked)) != 0) {
    std::printf("Error: Premature exit in mesh_edgeVertexTFI, status = %d\n", status);
    return status;
  }
  for (int e = 0; e < edges.count; ++e) {
    const int dist = entry[e] ? entry[e]->edgeDistribution : 0;
    if (dist == 0 || dist == 1) {
      // An edge that was neither bounded nor marked gets no attribute outside quad mode, which
      // leaves its points to the next tessellation.
      if (quad > 0 || count[e] == minInt || count[e] == maxInt || marked[e])
        if ((status = GX_attributeAdd(edges.list[e], ".nPos", GX_ATTRINT, 1, &count[e], nullptr, nullptr)) !=
            0)
          return status;
    } else if (dist == 2) {
      // With no interior points there are no positions to list, so the edge gets a point count of
      // 0 instead.
      if (count[e] == 0) {
        status = GX_attributeAdd(edges.list[e], ".nPos", GX_ATTRINT, 1, &count[e], nullptr, nullptr);
      } else {
        std::vector<double> s;
        // The positions include both ends, but .rPos takes the interior ones: 3 interior points
        // give 5 positions, and s[1] to s[3] are written.
        tanh_positions(count[e] + 2, entry[e]->initialNodeSpacing[0], entry[e]->initialNodeSpacing[1], s);
        status =
            GX_attributeAdd(edges.list[e], ".rPos", GX_ATTRREAL, count[e], nullptr, s.data() + 1, nullptr);
      }
      if (status != 0)
        return status;
    } else {
      std::printf("Unknown distribution function\n");
      return AIM_BADVALUE;
    }
  }
  return 0;
}

} // namespace

extern "C" {

// Checks the bounds, settles one reference length for all bodies and then applies the sizing to
// each body in turn. *refLen is both input and output: a value of 0 or less is replaced by a
// computed length.
int mesh_modifyBodyTess(int numMeshProp, const meshSizingStruct *meshProp, int minEdgePoint, int maxEdgePoint,
                        int quadMesh, double *refLen, const double tessParam[3],
                        const mapAttrToIndexStruct *attrMap, int numBody, ego *bodies)
{
  // The bounds are compared only when both are at least 2.
  if (minEdgePoint >= 2 && maxEdgePoint >= 2 && maxEdgePoint < minEdgePoint) {
    const char *stars = "**********************************************************";
    std::printf("%s\n", stars);
    std::printf("Edge_Point_Max must be greater or equal Edge_Point_Min\n");
    std::printf("Edge_Point_Max = %d, Edge_Point_Min = %d\n\n", maxEdgePoint, minEdgePoint);
    std::printf("%s\n", stars);
    return AIM_STRINGERR;
  }
  // Turns a bound on edge points into one on interior points: 10 becomes 8, and (8 + 1) / 2 = 4
  // when quadMesh is 1. Values below 2 are not reduced by the ends, and a negative one stays
  // negative so that modify_body sees no bound.
  auto interior = [quadMesh](int bound) {
    if (bound >= 2)
      bound -= 2;
    if (quadMesh == 1 && bound >= 0)
      bound = (bound + 1) / 2;
    return bound;
  };
  const int minInt = interior(minEdgePoint), maxInt = interior(maxEdgePoint);
  if (numBody <= 0 || !bodies) {
    std::printf("Error: numBody == 0 in mesh_modifyBodyTess\n");
    return AIM_BADTESS;
  }
  if (!refLen || !tessParam)
    return AIM_NULLVALUE;
  int status = 0;
  if (*refLen <= 0) {
    double box[6];
    if ((status = GX_getBoundingBox(bodies[0], box)) != 0) {
      std::printf(" GX_getBoundingBox = %d\n\n", status);
      return status;
    }
    for (int b = 1; b < numBody; ++b) {
      double other[6];
      if ((status = GX_getBoundingBox(bodies[b], other)) != 0) {
        std::printf(" GX_getBoundingBox = %d\n\n", status);
        return status;
      }
      if (other[0] <= box[0] && other[1] <= box[1] && other[2] <= box[2] && other[3] >= box[3] &&
          other[4] >= box[4] && other[5] >= box[5])
        std::copy(other, other + 6, box);
    }
    *refLen = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                        (box[5] - box[2]) * (box[5] - box[2]));
  }
  // The doubled length goes back to the caller through the pointer, whether it was given or
  // computed.
  if (quadMesh == 1)
    *refLen *= 2;
  // Stops at the first body that fails; bodies already done keep their new attributes.
  for (int b = 0; b < numBody && status == 0; ++b)
    status =
        modify_body(numMeshProp, meshProp, minInt, maxInt, quadMesh, *refLen, tessParam, attrMap, bodies[b]);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_modifyBodyTess, status = %d\n", status);
  return status;
}

// Tessellates one body, with tessType 1 for quadrilaterals over the whole body, 2 for face by face
// and other values for triangles. *tess stays null unless everything succeeds, and the result then
// belongs to the caller.
int mesh_surfaceMeshGEXONBody(void *aimContext, ego body, const double tessParam[3], int tessType, ego *tess,
                              double refLen)
{
  if (!tess || !tessParam)
    return AIM_NULLVALUE;
  *tess = nullptr;
  int status = 0;
  // Without a given length the diagonal of this body's bounding box is used: sides of 3, 4 and 12
  // give 13. The doubling for tessType 1 applies to this computed length; a given one is taken as
  // it is.
  if (refLen <= 0) {
    double box[6];
    if ((status = GX_getBoundingBox(body, box)) != 0) {
      MU_STATUS(aimContext, status, 0);
      return status;
    }
    refLen = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                       (box[5] - box[2]) * (box[5] - box[2]));
    if (tessType == 1)
      refLen *= 2;
  }
  const double params[3] = {tessParam[0] * refLen, tessParam[1] * refLen, tessParam[2]};
  ego made = nullptr;
  if ((status = GX_makeTessBody(body, params, &made)) != 0) {
    MU_STATUS(aimContext, status, 0);
    return status;
  }
  int nface = 0;
  if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr)) != 0) {
    (void)GX_deleteObject(made); // clean-up: one still in use goes with its context
    return status;
  }
  double point[3];
  const bool nodeBody = aim_isNodeBody(body, point) == 0;
  if (tessType == 1 && nface > 0 && !nodeBody) {
    ego quads = nullptr;
    status = GX_quadTess(made, &quads);
    if (status != 0) {
      std::printf(" GX_quadTess = %d  -- reverting...\n", status);
      // Falls back to the face by face conversion, so this block has to stay ahead of the one for
      // tessType 2. The triangle tessellation in made is still intact for it.
      tessType = 2;
    } else {
      (void)GX_deleteObject(made); // clean-up: one still in use goes with its context
      made = quads;
    }
  }
  // A triangle result must not carry quad marks: mesh_surfaceMeshGEXONTess reads .mixed and would
  // pair triangles by it.
  if (tessType != 1 && tessType != 2) {
    // Either may be absent: nothing to delete then.
    (void)GX_attributeDel(made, ".tessType");
    (void)GX_attributeDel(made, ".mixed");
  }
  if (tessType == 2 && nface > 0 && !nodeBody) {
    for (int f = 1; f <= nface; ++f) {
      // Faces whose quad flag is 0 keep their triangles.
      if (GXS_tessFaceQuadFlag(made, f) == 0)
        continue;
      const double zero[3] = {0, 0, 0};
      // A face that cannot be converted is reported but does not end the run by itself; the query
      // below decides that by its status.
      if (GX_makeQuads(made, zero, f) != 0)
        std::printf("Face = %d, failed to make quads\n", f - 1);
      int npts = 0, npatch = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *pt = nullptr, *pi = nullptr;
      status = GX_getQuads(made, f, &npts, &xyz, &uv, &pt, &pi, &npatch);
      if (status != 0) {
        MU_STATUS(aimContext, status, 0);
        (void)GX_deleteObject(made); // clean-up: one still in use goes with its context
        return status;
      }
      // More than one patch on a face is refused, because the local to global numbering that later
      // steps rely on does not cover it.
      if (npatch > 1) {
        aim_message(
            aimContext, AIM_ERROR, 0, "meshUtils", __LINE__, __func__,
            "GX_localToGlobal accidentally only works for a single quad patch! This needs to go away!\n");
        (void)GX_deleteObject(made); // clean-up: one still in use goes with its context
        return AIM_BADTYPE;
      }
    }
  }
  *tess = made;
  return 0;
}

} // extern "C"
