// The driver's check of the finished surface, between the mesher's
// tessellations and the ".eto" files: a mesh that is open, inside out, or
// whose face leaves out or folds over part of its CAD face must end the run
// as a failure, never be saved and reported as done.
//
// Per body: every triangle side (in global point numbers, so that edge
// points shared by two faces count as one) must be run once in each
// direction; the volume enclosed by the triangles (divergence theorem over
// the outward-facing tessellation) must be positive; and each face's
// triangles must cover the kernel's area of the face within the tolerance
// below. A coarse mesh of a curved face falls short of its area by the
// chord height of its sides; a face pinched to a strip or folded over
// itself misses it by far. A curved face meshed at its smallest spacing
// can fall short by its chords alone (a small disc, whose circle is parted
// in a dozen chords, loses 3 %): a face short of its area by less than a
// quarter is told the smallest spacing at which its chords would cut off
// no more than the mesher's limit for them, as a face that closes round a
// point is before meshing.
#include "molv4.h"
#include "molv4_Interface_internal.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace
{

#define CHECK_ERROR(ctx, ...)                                                                                \
  aim_message(ctx, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__, __VA_ARGS__)

// Relative difference allowed between a face's mesh area and its area.
constexpr double face_area_tolerance = molv4_area_tolerance;

// Below this part of its area, a face's shortfall is taken for its chords'.
constexpr double chord_shortfall_limit = 0.25;

// The triangle sides of one body, keyed by their global end points; the
// count goes up for the side run from the smaller to the larger point and
// down for the other direction, and a side seen more than once each way is
// flagged.
struct SideCount {
  int balance = 0;
  int uses = 0;
};

std::uint64_t side_key(int a, int b)
{
  const auto lo = static_cast<std::uint32_t>(std::min(a, b)), hi = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

struct FaceResult {
  double mesh_area = 0;
  double surface_area = 0;
  double smallest = 0; // the smallest spacing the run's sizing may give it
  double chord = 0;    // the mean length of its triangles' sides along its edges
};

// Measures one body's tessellation: its faces' mesh and surface areas, the
// sides not run once each way and the enclosed volume. A kernel status on
// failure (reported).
int measure_body(void *aimInfo, ego tess, std::vector<FaceResult> *faces, int *bad_sides, double *volume)
{
  ego body = nullptr;
  int state = 0, npts = 0;
  int status = GX_statusTessBody(tess, &body, &state, &npts);
  int nface = 0;
  if (status >= 0)
    status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr);
  if (status < 0) {
    aim_status(aimInfo, status, "molv4_Interface", __LINE__, __func__, 0);
    return status;
  }
  std::unordered_map<std::uint64_t, SideCount> sides;
  *volume = 0;
  *bad_sides = 0;
  faces->assign(static_cast<size_t>(nface), FaceResult{});
  ego *list = nullptr;
  if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, &list)) != GX_SUCCESS) {
    aim_status(aimInfo, status, "molv4_Interface", __LINE__, __func__, 0);
    return status;
  }
  for (int f = 1; f <= nface && status == GX_SUCCESS; ++f) {
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    if ((status = GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric)) != GX_SUCCESS ||
        (status = GX_getArea(list[f - 1], &(*faces)[f - 1].surface_area)) != GX_SUCCESS)
      break;
    std::vector<int> global(static_cast<size_t>(n) + 1, 0);
    for (int k = 1; k <= n && status == GX_SUCCESS; ++k)
      status = GX_localToGlobal(tess, f, k, &global[k]);
    double area = 0;
    std::unordered_map<std::uint64_t, int> own_sides; // the face's own, by local points
    for (int t = 0; t < nt && status == GX_SUCCESS; ++t)
      for (int k = 0; k < 3; ++k)
        ++own_sides[side_key(tris[3 * t + k], tris[3 * t + (k + 1) % 3])];
    double edge_length = 0;
    int edge_sides = 0;
    for (const auto &[key, uses] : own_sides)
      if (uses == 1) {
        const double *a = xyz + 3 * ((key >> 32) - 1), *b = xyz + 3 * ((key & 0xffffffffu) - 1);
        edge_length += std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                 (b[2] - a[2]) * (b[2] - a[2]));
        ++edge_sides;
      }
    (*faces)[f - 1].chord = edge_sides > 0 ? edge_length / edge_sides : 0;
    for (int t = 0; t < nt && status == GX_SUCCESS; ++t) {
      const int *c = tris + 3 * t;
      const double *a = xyz + 3 * (c[0] - 1), *b = xyz + 3 * (c[1] - 1), *d = xyz + 3 * (c[2] - 1);
      const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                   e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      const double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
      area += 0.5 * std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
      *volume += (a[0] * nrm[0] + a[1] * nrm[1] + a[2] * nrm[2]) / 6.0;
      for (int k = 0; k < 3; ++k) {
        const int p = global[c[k]], q = global[c[(k + 1) % 3]];
        SideCount &s = sides[side_key(p, q)];
        s.balance += p < q ? 1 : -1;
        ++s.uses;
      }
    }
    (*faces)[f - 1].mesh_area = area;
    (*faces)[f - 1].smallest = molv4_run_sizing().smallest(list[f - 1]);
  }
  GX_free(list);
  if (status != GX_SUCCESS) {
    aim_status(aimInfo, status, "molv4_Interface", __LINE__, __func__, 0);
    return status;
  }
  for (const auto &entry : sides)
    if (entry.second.uses != 2 || entry.second.balance != 0)
      ++*bad_sides;
  return 0;
}

} // namespace

int molv4_check_surfaces(void *aimInfo, int numBody, int ntess, ego *tess)
{
  if (!tess || ntess != numBody) {
    CHECK_ERROR(aimInfo, "molv4 body count missmatch!");
    return AIM_NULLCONTEXT;
  }
  bool failed = false;
  auto report = [&](const char *format, auto... values) {
    if (!failed)
      CHECK_ERROR(aimInfo, format, values...);
    else
      aim_addLine(aimInfo, format, values...);
    failed = true;
  };
  for (int i = 0; i < numBody; ++i) {
    std::vector<FaceResult> faces;
    int bad_sides = 0;
    double volume = 0;
    if (const int status = measure_body(aimInfo, tess[i], &faces, &bad_sides, &volume))
      return status;
    for (size_t f = 0; f < faces.size(); ++f) {
      const FaceResult &r = faces[f];
      if (std::fabs(r.mesh_area - r.surface_area) <= face_area_tolerance * r.surface_area)
        continue;
      report("Face %d of body %d: mesh area %g, surface area %g", static_cast<int>(f) + 1, i + 1, r.mesh_area,
             r.surface_area);
      // The chords it lost its area to: along its edges, where the edges'
      // own spacing can be finer than the face's smallest.
      const double shortfall = 1.0 - r.mesh_area / r.surface_area;
      const double chord = r.chord > 0 ? std::min(r.chord, r.smallest) : r.smallest;
      const double wanted = molv4_chord_loss_spacing(chord, shortfall);
      if (shortfall > 0 && shortfall < chord_shortfall_limit && wanted < r.smallest)
        aim_addLine(
            aimInfo,
            "its trias fall %.3g %% short of its area (smallest spacing %g, sides along its edges %.3g "
            "long), over the %g %% allowed; %s",
            100.0 * shortfall, r.smallest, chord, 100.0 * face_area_tolerance,
            molv4_spacing_advice(wanted, r.smallest / molv4_run_sizing().min_scale).c_str());
    }
    if (bad_sides > 0)
      report("Body %d: surface is not closed: %d triangle sides are not shared by two triangles run in "
             "opposite directions",
             i + 1, bad_sides);
    if (!(volume > 0))
      report("Body %d: enclosed volume %g is not positive", i + 1, volume);
  }
  if (failed) {
    aim_addLine(aimInfo, "The surface mesh does not represent the bodies: no tessellation is saved");
    return AIM_SYSTEMERR;
  }
  return 0;
}
