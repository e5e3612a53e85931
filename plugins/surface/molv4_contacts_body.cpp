// A wall body as the contact check sees it: its coarse kernel tessellation
// as samples and triangles in the skew frame, its faces and edges with the
// tessellation's deviation from them (see molv4_contacts_internal.h).
#include "molv4_contacts_internal.h"

#include <algorithm>
#include <cmath>

namespace molv4_contacts
{

namespace
{

// Turns a kernel body into the samples, triangles and tolerances that later distance checks work
// on. The steps in load_body depend on one another: the bounding box sets the tessellation's
// limits, the edges read their points from that tessellation, and linking faces to edges needs
// both lists already sized. A loop over the faces then measures how well each one fits its
// surface, builds its parameter grid and appends its samples and triangles. Which way the normals
// point is settled last, from the sign of the volume summed over the triangles. The first kernel
// call to fail ends the load, and load_body reports its status.
#define BODY_STATUS(ctx, st) aim_status(ctx, st, "molv4_Interface", __LINE__, __func__, 0)

using body_contacts::Tri;

// The tessellation's limits relative to the body's size: sides up to a
// tenth of it, chords up to 0.005 of it off the surface, no angle limit.
double body_size(const Body &b)
{
  // The longest side of the box, so b.box must be filled before this or either limit below is
  // asked for.
  return std::max({b.box[3] - b.box[0], b.box[4] - b.box[1], b.box[5] - b.box[2]});
}
double tess_sag(const Body &b)
{
  return 0.005 * body_size(b);
}
int tessellate(Body *b)
{
  // A body of 2 x 1 x 0.5 has size 2, which gives a side limit of 0.2 and a sag limit of 0.01.
  const double params[3] = {0.1 * body_size(*b), tess_sag(*b), 0.0};
  return GX_makeTessBody(b->body, params, &b->tess);
}

// How far the face's tessellation points lie from its surface at their own
// parameters: the points on its edges are the edges' points, placed on the
// face by the edges' parameter curves, so that a face whose edges miss its
// surface has them off it.
int face_stray(FacePatch *patch, int n, const double *xyz, const double *uv)
{
  for (int k = 0; k < n; ++k) {
    double r[18];
    if (const int status = GX_evaluate(patch->face, uv + 2 * k, r); status != GX_SUCCESS)
      return status;
    patch->stray = std::max(
        patch->stray, length(sub(Vec{r[0], r[1], r[2]}, Vec{xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]})));
  }
  return GX_SUCCESS;
}

// The body's edges: ranges, tessellation points and deviations.
int load_edges(Body *b)
{
  int nedge = 0;
  ego *edges = nullptr;
  int status = GX_getBodyTopos(b->body, nullptr, GX_EDGE, &nedge, &edges);
  if (status != GX_SUCCESS)
    return status;
  b->edges.assign(static_cast<size_t>(nedge), {});
  for (int e = 0; e < nedge && status == GX_SUCCESS; ++e) {
    EdgeCurve &c = b->edges[static_cast<size_t>(e)];
    c.edge = edges[e];
    ego geom = nullptr, *children = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double range[4] = {};
    // Failures in this loop break instead of returning, so that the edge list is still freed at
    // the end.
    if ((status = GX_getTopology(c.edge, &geom, &oclass, &mtype, range, &nchild, &children, &senses)) !=
        GX_SUCCESS)
      break;
    c.degenerate = mtype == GX_DEGENERATE;
    c.range[0] = range[0];
    c.range[1] = range[1];
    // A degenerate edge keeps its slot, so that edge e stays at e - 1, but has no points and a
    // deviation of 0.
    if (c.degenerate)
      continue;
    int n = 0;
    const double *xyz = nullptr, *t = nullptr;
    if ((status = GX_getTessEdge(b->tess, e + 1, &n, &xyz, &t)) != GX_SUCCESS)
      break;
    c.t.assign(t, t + n);
    for (int k = 0; k + 1 < n && status == GX_SUCCESS; ++k) {
      const Vec p = {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]};
      const Vec q = {xyz[3 * k + 3], xyz[3 * k + 4], xyz[3 * k + 5]};
      c.spacing = std::max(c.spacing, length(sub(q, p)));
      const double mid = 0.5 * (t[k] + t[k + 1]);
      double r[9];
      if ((status = GX_evaluate(c.edge, &mid, r)) != GX_SUCCESS)
        break;
      const Vec chord = {0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2])};
      // The curve point at the middle parameter is compared with the chord's midpoint. A quarter
      // of a unit circle as one segment has its chord midpoint at (0.5, 0.5) and its curve point
      // at (0.707, 0.707), a deviation of 0.293.
      c.deviation = std::max(c.deviation, length(sub(Vec{r[0], r[1], r[2]}, chord)));
    }
    b->deviation = std::max(b->deviation, c.deviation);
  }
  GX_free(edges);
  return status;
}

// The edges of face f (from 1), and that face as the face of each of them
// that has none yet.
int face_edges(Body *b, int f)
{
  FacePatch &patch = b->faces[static_cast<size_t>(f - 1)];
  int n = 0;
  ego *edges = nullptr;
  int status = GX_getBodyTopos(b->body, patch.face, GX_EDGE, &n, &edges);
  if (status != GX_SUCCESS)
    return status;
  for (int k = 0; k < n; ++k) {
    const int e = GX_indexBodyTopo(b->body, edges[k]);
    // A negative index is itself a kernel status and is passed on; 0 or a number past the list
    // becomes GX_NOTFOUND.
    if (e < 1 || static_cast<size_t>(e) > b->edges.size()) {
      status = e < 0 ? e : GX_NOTFOUND;
      break;
    }
    patch.edges.push_back(e);
    // load_body calls this for ascending f, so an edge between faces 2 and 5 keeps face 2.
    if (b->edges[static_cast<size_t>(e - 1)].face == 0)
      b->edges[static_cast<size_t>(e - 1)].face = f;
  }
  GX_free(edges);
  return status;
}

} // namespace

// Sorts the triangles into square-root-many cells a side, about one triangle a cell, so that
// contains needs to test just the few listed in one cell.
void FacePatch::index()
{
  double hi[2] = {-HUGE_VAL, -HUGE_VAL};
  lo[0] = lo[1] = HUGE_VAL;
  for (size_t k = 0; k < uv.size(); ++k) {
    lo[k % 2] = std::min(lo[k % 2], uv[k]);
    hi[k % 2] = std::max(hi[k % 2], uv[k]);
  }
  margin = 1e-9 * std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const size_t ntri = tris.size() / 3;
  // 100 triangles give 10 cells a side; the count stays at 64 from 4096 triangles up, and is 1 for
  // a face without triangles.
  cells = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(ntri))), 1, 64);
  for (int d = 0; d < 2; ++d)
    cell[d] = std::max(hi[d] - lo[d], 1e-300) / cells;
  grid.assign(static_cast<size_t>(cells) * cells, {});
  for (size_t t = 0; t < ntri; ++t) {
    int range[2][2];
    for (int d = 0; d < 2; ++d) {
      double a = HUGE_VAL, b = -HUGE_VAL;
      for (int v = 0; v < 3; ++v) {
        a = std::min(a, uv[2 * static_cast<size_t>(tris[3 * t + v]) + d]);
        b = std::max(b, uv[2 * static_cast<size_t>(tris[3 * t + v]) + d]);
      }
      // The box is widened by the margin so that a point just outside a triangle, but in the
      // neighbouring cell, still finds it. The clamp puts the upper end of the range, which would
      // fall in cell number cells, into the last one.
      range[d][0] = std::clamp(static_cast<int>(std::floor((a - margin - lo[d]) / cell[d])), 0, cells - 1);
      range[d][1] = std::clamp(static_cast<int>(std::floor((b + margin - lo[d]) / cell[d])), 0, cells - 1);
    }
    for (int i = range[0][0]; i <= range[0][1]; ++i)
      for (int j = range[1][0]; j <= range[1][1]; ++j)
        grid[static_cast<size_t>(i) * cells + j].push_back(static_cast<int>(t));
  }
}

// Gives false until index has run. The cell is computed as index computes it, u first and then v,
// and the two must stay in step.
bool FacePatch::contains(const double p[2]) const
{
  if (grid.empty())
    return false;
  int at[2];
  for (int d = 0; d < 2; ++d) {
    const double c = std::floor((p[d] - lo[d]) / cell[d]);
    // Tested while still a double, because converting a NaN or a huge value to int is undefined.
    if (!(c >= -1 && c <= cells)) // beyond the range and its margin (or not a number)
      return false;
    at[d] = std::clamp(static_cast<int>(c), 0, cells - 1);
  }
  for (int t : grid[static_cast<size_t>(at[0]) * cells + at[1]]) {
    const double *a = &uv[2 * static_cast<size_t>(tris[3 * t])],
                 *b = &uv[2 * static_cast<size_t>(tris[3 * t + 1])],
                 *c = &uv[2 * static_cast<size_t>(tris[3 * t + 2])];
    const double area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    // A triangle flat in the parameter plane has no inside, and its area has no sign to orient the
    // side test.
    if (area == 0)
      continue;
    // p's side of each of the three sides: inside, or within the margin.
    bool inside = true;
    for (int s = 0; s < 3 && inside; ++s) {
      const double *x = s == 0 ? a : s == 1 ? b : c, *y = s == 0 ? b : s == 1 ? c : a;
      const double dx = y[0] - x[0], dy = y[1] - x[1];
      // The area's sign makes o positive inside for either winding. For the corners (0,0), (1,0),
      // (0,1) and p = (0.25, -0.1), the first side gives o = -0.1, so p is outside.
      const double o = (area > 0 ? 1 : -1) * (dx * (p[1] - x[1]) - (p[0] - x[0]) * dy);
      // o divided by the side's length is p's distance from that side's line; comparing squares
      // applies the margin as a distance without a root or a division.
      inside = o >= 0 || o * o <= margin * margin * (dx * dx + dy * dy);
    }
    if (inside)
      return true;
  }
  return false;
}

// Needs b->body set and b otherwise fresh: samples, surface.tris, tri_face and tri_uv are appended
// to without being cleared first.
int load_body(void *aimInfo, const SkewFrame &frame, Body *b)
{
  int status = GX_getBoundingBox(b->body, b->box);
  if (status == GX_SUCCESS)
    status = tessellate(b);
  int nface = 0;
  ego *faces = nullptr;
  if (status == GX_SUCCESS)
    status = GX_getBodyTopos(b->body, nullptr, GX_FACE, &nface, &faces);
  if (status == GX_SUCCESS) {
    b->faces.assign(static_cast<size_t>(nface), {});
    for (int f = 0; f < nface; ++f)
      b->faces[static_cast<size_t>(f)].face = faces[f];
    // Frees the list alone; the face handles copied from it are evaluated further down.
    GX_free(faces);
    status = load_edges(b);
  }
  for (int f = 1; f <= nface && status == GX_SUCCESS; ++f)
    status = face_edges(b, f);
  if (status != GX_SUCCESS) {
    BODY_STATUS(aimInfo, status);
    return status;
  }
  // One slot more than there are faces, so that face numbers from 1 index it directly.
  b->face_points.assign(static_cast<size_t>(nface) + 1, {});
  std::vector<char> seen;
  double volume = 0;
  for (int f = 1; f <= nface; ++f) {
    FacePatch &patch = b->faces[static_cast<size_t>(f - 1)];
    int n = 0, nt = 0;
    const double *xyz = nullptr, *uv = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    if ((status = GX_getTessFace(b->tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric)) !=
        GX_SUCCESS) {
      BODY_STATUS(aimInfo, status);
      return status;
    }
    if ((status = face_stray(&patch, n, xyz, uv)) != GX_SUCCESS) {
      BODY_STATUS(aimInfo, status);
      return status;
    }
    patch.unfit = patch.stray > tess_sag(*b);
    patch.uv.assign(uv, uv + 2 * n);
    patch.tris.assign(tris, tris + 3 * nt);
    // The patch's copy counts points from 0, while the kernel's own tris still counts from 1,
    // hence the - 1 where it is read below.
    for (int &k : patch.tris)
      --k;
    patch.index();
    for (int k = 1; k <= n; ++k) {
      int global = 0;
      if ((status = GX_localToGlobal(b->tess, f, k, &global)) != GX_SUCCESS) {
        BODY_STATUS(aimInfo, status);
        return status;
      }
      // Recorded before the duplicate test: a vertex shared by faces 1 and 3 is listed under both,
      // but gives one sample, with face 1 and its parameters there.
      b->face_points[static_cast<size_t>(f)].push_back(global);
      if (static_cast<size_t>(global) >= seen.size())
        seen.resize(static_cast<size_t>(global) + 1, 0);
      if (seen[static_cast<size_t>(global)])
        continue;
      seen[static_cast<size_t>(global)] = 1;
      const double *x = xyz + 3 * (k - 1);
      b->samples.push_back(
          {frame.to({x[0], x[1], x[2]}), f, global, {}, 0.0, {uv[2 * k - 2], uv[2 * k - 1]}});
    }
    for (int t = 0; t < nt; ++t) {
      Tri tri;
      Vec model[3];
      double mean[2] = {};
      for (int v = 0; v < 3; ++v) {
        const int k = tris[3 * t + v] - 1;
        const double *x = xyz + 3 * k;
        model[v] = {x[0], x[1], x[2]};
        tri.p[v] = frame.to(model[v]);
        mean[0] += uv[2 * k] / 3.0;
        mean[1] += uv[2 * k + 1] / 3.0;
      }
      // Measured in model coordinates and before the degenerate test, so slivers dropped below
      // still count towards the spacing.
      for (int v = 0; v < 3; ++v)
        patch.spacing = std::max(patch.spacing, length(sub(model[(v + 1) % 3], model[v])));
      const Vec nrm = cross(sub(tri.p[1], tri.p[0]), sub(tri.p[2], tri.p[0]));
      const double area2 = std::sqrt(dot(nrm, nrm));
      // Written so that a NaN is dropped too. A dropped triangle adds to none of the lists below,
      // which keeps them aligned.
      if (!(area2 > 0))
        continue;
      // Six times the signed volume of the tetrahedron from the origin to this triangle: corners
      // (1,0,0), (0,1,0), (0,0,1) add 1 for a volume of 1/6. Just the sum's sign is used.
      volume += dot(model[0], cross(sub(model[1], model[0]), sub(model[2], model[0])));
      tri.unit = {nrm[0] / area2, nrm[1] / area2, nrm[2] / area2};
      Vec c{};
      for (int d = 0; d < 3; ++d)
        c[d] = (tri.p[0][d] + tri.p[1][d] + tri.p[2][d]) / 3.0;
      b->samples.push_back({c, f, 0, tri.unit, 0.5 * area2, {mean[0], mean[1]}});
      // surface.tris, tri_face and tri_uv grow together: triangle i has its face at i and its
      // corner parameters from 6 * i.
      b->surface.tris.push_back(tri);
      b->tri_face.push_back(f);
      for (int v = 0; v < 3; ++v) {
        const int k = tris[3 * t + v] - 1;
        b->tri_uv.push_back(uv[2 * k]);
        b->tri_uv.push_back(uv[2 * k + 1]);
      }
      // How far the triangle lies off the surface.
      double r[18];
      if ((status = GX_evaluate(patch.face, mean, r)) != GX_SUCCESS) {
        BODY_STATUS(aimInfo, status);
        return status;
      }
      const Vec centroid = {(model[0][0] + model[1][0] + model[2][0]) / 3.0,
                            (model[0][1] + model[1][1] + model[2][1]) / 3.0,
                            (model[0][2] + model[1][2] + model[2][2]) / 3.0};
      // Compared in model coordinates, where the kernel evaluates, and not with the skew-frame
      // centroid c.
      patch.deviation = std::max(patch.deviation, length(sub(Vec{r[0], r[1], r[2]}, centroid)));
    }
    if (!patch.unfit)
      b->deviation = std::max(b->deviation, patch.deviation);
  }
  // Normals out of the body, whichever way the faces' triangles run.
  if (volume < 0) {
    // The corners keep their order, so after a flip the outward direction must be taken from unit
    // and not from the winding.
    for (body_contacts::Tri &t : b->surface.tris)
      t.unit = {-t.unit[0], -t.unit[1], -t.unit[2]};
    // Vertex samples carry a zero normal, which the flip leaves zero.
    for (Sample &s : b->samples)
      s.normal = {-s.normal[0], -s.normal[1], -s.normal[2]};
  }
  return 0;
}

} // namespace molv4_contacts
