// Discrete surface input made from geometry-kernel bodies, for the surface
// mesher's tests and benchmarks (no GoogleTest here):
//  - box_tess: the kernel's tessellation of a box 2 x 1 x 0.5, one surface
//    id per kernel face;
//  - sampled: a kernel face (sphere of radius 1, torus R 1 r 0.4) evaluated
//    with GX_evaluate on a regular (u, v) grid; points at seams and poles
//    merged, collapsed trias dropped, one id per block of bu x bv blocks.
// Trias face outward. The record keeps the kernel body alive, so that tests
// can measure distances from the kernel surface; it knows its own largest
// distance from that surface (at tria centroids and edge midpoints).
// Including this header also fills the mesher's uv-map slot with the
// kernel's map (as the kernel adaptor does in the plug-ins).
#ifndef KERNEL_SURFACE_H
#define KERNEL_SURFACE_H

#include "dgeom.h"
#include "gexon.h"
#include "molv4_cad.h"
#include "ug.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// Stores a copy of 1-based discrete input (3 coordinates per node, 3 nodes
// and one surface id per tria, entry 0 unused) as the geometry database's
// discrete input, creating the database when none is current. 0, 100000 when
// the copy cannot be allocated, or the database's error.
inline int load_disc_def(const std::vector<double> &x, const std::vector<INT_> &tri,
                         const std::vector<INT_> &id)
{
  INT_ err = 0;
  INT_ *t = ug_alloc_array<INT_>(&err, tri.size());
  INT_ *s = ug_alloc_array<INT_>(&err, id.size());
  double *p = ug_alloc_array<double>(&err, x.size());
  if (err) {
    ug_free(t), ug_free(s), ug_free(p);
    return 100000;
  }
  std::copy(tri.begin(), tri.end(), t);
  std::copy(id.begin(), id.end(), s);
  std::copy(x.begin(), x.end(), p);
  const int status = dgeom_set_disc_def_data(static_cast<INT_>(id.size()) - 1,
                                             static_cast<INT_>(x.size() / 3) - 1, nullptr, s, t, p);
  if (status)
    ug_free(t), ug_free(s), ug_free(p);
  return status;
}

// The kernel's free-boundary uv map with the mesher's counted allocator,
// passed per call.
inline int kernel_uvmap_gen_uv(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe,
                               INT_ **inibf, double **x, double **u)
{
  static const uvmap_allocators counted{
      [](int32_t *error_flag, size_t size) { return ug_malloc(error_flag, size); },
      [](int32_t *error_flag, void *block, size_t size) { return ug_realloc(error_flag, block, size); },
      [](void *block) { ug_free(block); }};
  return uvmap_gen_uv_with(&counted, 0, nbedge, nbface, nnode, work, inibe, inibf, x, u);
}
inline const bool kernel_uvmap_installed = (molv4_register_uvmap_gen_uv(kernel_uvmap_gen_uv), true);

struct KernelSurface {
  std::vector<double> x{0.0, 0.0, 0.0}; // 3 per node, 1-based
  std::vector<INT_> tri{0, 0, 0};       // 3 per tria, outward
  std::vector<INT_> id{0};              // surface id per tria
  std::vector<INT_> face_of_id;         // kernel face (1-based) of each id
  double max_dist = 0.0;                // largest distance of the trias from the kernel surface
  double area = 0.0;
  ego context = nullptr, body = nullptr;
  std::vector<ego> faces; // kernel faces, index 0 = face 1

  KernelSurface() = default;
  KernelSurface(const KernelSurface &) = delete;
  KernelSurface &operator=(const KernelSurface &) = delete;
  ~KernelSurface()
  {
    if (context)
      (void)GX_close(context);
  }
  INT_ nnode() const { return static_cast<INT_>(x.size() / 3) - 1; }
  INT_ ntria() const { return static_cast<INT_>(id.size()) - 1; }
  INT_ nid() const { return static_cast<INT_>(face_of_id.size()) - 1; }

  // Distance of p from the kernel face that holds surface id sid.
  double distance(INT_ sid, const double *p) const
  {
    ego face = faces[static_cast<std::size_t>(face_of_id[static_cast<std::size_t>(sid)] - 1)];
    double params[2], q[3];
    if (GX_invEvaluate(face, p, params, q) != GX_SUCCESS)
      return HUGE_VAL;
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
  }

  // Stores a copy as the geometry database's discrete input (creating the
  // database when none is current). 0 or the database's error.
  int load() const { return load_disc_def(x, tri, id); }
};

namespace kernel_surface
{

inline void sub(const double *a, const double *b, double *c)
{
  for (int k = 0; k < 3; ++k)
    c[k] = a[k] - b[k];
}
inline void cross(const double *a, const double *b, double *c)
{
  c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2], c[2] = a[0] * b[1] - a[1] * b[0];
}
inline double dot(const double *a, const double *b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Appends tria (a, b, c) turned so that its normal points away from the
// interior point `inside`; drops it when two nodes coincide.
inline void add_outward(KernelSurface &s, INT_ a, INT_ b, INT_ c, INT_ sid, const double *inside)
{
  if (a == b || b == c || c == a)
    return;
  const double *p = &s.x[3 * static_cast<std::size_t>(a)], *q = &s.x[3 * static_cast<std::size_t>(b)],
               *r = &s.x[3 * static_cast<std::size_t>(c)];
  double u[3], v[3], n[3], m[3];
  sub(q, p, u), sub(r, p, v), cross(u, v, n);
  for (int k = 0; k < 3; ++k)
    m[k] = (p[k] + q[k] + r[k]) / 3.0 - inside[k];
  if (dot(n, m) < 0.0)
    std::swap(b, c);
  s.tri.insert(s.tri.end(), {a, b, c});
  s.id.push_back(sid);
  s.area += 0.5 * std::sqrt(dot(n, n));
}

// Largest distance from the kernel surface at tria centroids and edge
// midpoints.
inline void measure(KernelSurface &s)
{
  s.max_dist = 0.0;
  for (INT_ t = 1; t <= s.ntria(); ++t) {
    const double *p[3];
    for (int k = 0; k < 3; ++k)
      p[k] = &s.x[3 * static_cast<std::size_t>(s.tri[3 * static_cast<std::size_t>(t) + k])];
    double probe[4][3];
    for (int a = 0; a < 3; ++a) {
      probe[0][a] = (p[0][a] + p[1][a] + p[2][a]) / 3.0;
      for (int k = 0; k < 3; ++k)
        probe[k + 1][a] = 0.5 * (p[k][a] + p[(k + 1) % 3][a]);
    }
    for (const auto &q : probe)
      s.max_dist = std::max(s.max_dist, s.distance(s.id[static_cast<std::size_t>(t)], q));
  }
}

// The kernel's tessellation of the box [0, 2] x [0, 1] x [0, 0.5] with
// segments of at most maxlen; one id per kernel face.
inline bool box_tess(KernelSurface &s, double maxlen)
{
  const double data[6] = {0.0, 0.0, 0.0, 2.0, 1.0, 0.5};
  if (GX_open(&s.context) || GX_makeSolidBody(s.context, GX_BOX, data, &s.body))
    return false;
  int nface = 0;
  ego *list = nullptr;
  if (GX_getBodyTopos(s.body, nullptr, GX_FACE, &nface, &list))
    return false;
  s.faces.assign(list, list + nface);
  GX_free(list);
  const double params[3] = {maxlen, 0.0, 0.0};
  ego tess = nullptr, tb = nullptr;
  int state = 0, npts = 0;
  if (GX_makeTessBody(s.body, params, &tess) || GX_statusTessBody(tess, &tb, &state, &npts) < 0 || npts <= 0)
    return false;
  for (int g = 1; g <= npts; ++g) {
    int ptype, pindex;
    double p[3];
    if (GX_getGlobal(tess, g, &ptype, &pindex, p))
      return false;
    s.x.insert(s.x.end(), p, p + 3);
  }
  const double centre[3] = {1.0, 0.5, 0.25};
  s.face_of_id.assign(static_cast<std::size_t>(nface) + 1, 0);
  for (int f = 1; f <= nface; ++f) {
    s.face_of_id[static_cast<std::size_t>(f)] = f;
    int np = 0, ntri = 0;
    const double *xyz, *uv;
    const int *ptype, *pindex, *tris, *tric;
    if (GX_getTessFace(tess, f, &np, &xyz, &uv, &ptype, &pindex, &ntri, &tris, &tric))
      return false;
    for (int t = 0; t < ntri; ++t) {
      int g[3];
      for (int k = 0; k < 3; ++k)
        if (GX_localToGlobal(tess, f, tris[3 * t + k], &g[k]))
          return false;
      add_outward(s, g[0], g[1], g[2], f, centre);
    }
  }
  measure(s);
  return true;
}

enum class Shape { Sphere, Torus };

// The face of a sphere (radius 1) or torus (R 1, r 0.4) about the origin,
// sampled on nu x nv cells of its (u, v) range, ids by bu x bv blocks.
// measure: compute max_dist (slow for large grids).
inline bool sampled(KernelSurface &s, Shape shape, int nu, int nv, int bu, int bv, bool measure_it = true)
{
  const double sphere[4] = {0.0, 0.0, 0.0, 1.0};
  const double torus[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.4};
  if (GX_open(&s.context) || GX_makeSolidBody(s.context, shape == Shape::Sphere ? GX_SPHERE : GX_TORUS,
                                              shape == Shape::Sphere ? sphere : torus, &s.body))
    return false;
  int nface = 0;
  ego *list = nullptr;
  if (GX_getBodyTopos(s.body, nullptr, GX_FACE, &nface, &list) || nface != 1)
    return false;
  s.faces.assign(list, list + nface);
  GX_free(list);
  ego face = s.faces[0];
  double range[4];
  int periodic = 0;
  if (GX_getRange(face, range, &periodic))
    return false;
  std::vector<double> pts(static_cast<std::size_t>((nu + 1) * (nv + 1)) * 3);
  auto at = [&](int i, int j) { return &pts[3 * static_cast<std::size_t>(j * (nu + 1) + i)]; };
  double size = 0.0;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      const double uv[2] = {range[0] + (range[1] - range[0]) * i / nu,
                            range[2] + (range[3] - range[2]) * j / nv};
      double r[18];
      if (GX_evaluate(face, uv, r))
        return false;
      std::copy(r, r + 3, at(i, j));
      size = std::max({size, std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2])});
    }
  const double tol = 1e-9 * size;
  auto same = [&](const double *a, const double *b) {
    return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol && std::fabs(a[2] - b[2]) <= tol;
  };
  // Representative grid point of each grid point: seams (periodic
  // directions) and rows or columns that collapse to one point (poles).
  std::vector<int> rep(static_cast<std::size_t>((nu + 1) * (nv + 1)));
  auto key = [&](int i, int j) { return j * (nu + 1) + i; };
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i)
      rep[static_cast<std::size_t>(key(i, j))] = key(i, j);
  for (int j = 0; j <= nv; ++j) {
    bool collapsed = true;
    for (int i = 1; i <= nu && collapsed; ++i)
      collapsed = same(at(i, j), at(0, j));
    for (int i = 0; i <= nu; ++i) {
      int ri = i, rj = j;
      if (collapsed)
        ri = 0;
      if (ri == nu && same(at(nu, j), at(0, j)))
        ri = 0;
      rep[static_cast<std::size_t>(key(i, j))] = key(ri, rj);
    }
  }
  for (int i = 0; i <= nu; ++i)
    if (same(at(i, nv), at(i, 0))) {
      // v seam: the last row is the first one.
      rep[static_cast<std::size_t>(key(i, nv))] = rep[static_cast<std::size_t>(key(i, 0))];
    }
  std::vector<INT_> node(rep.size(), 0);
  for (std::size_t k = 0; k < rep.size(); ++k) {
    const std::size_t r = static_cast<std::size_t>(rep[k]);
    if (node[r] == 0) {
      s.x.insert(s.x.end(), &pts[3 * r], &pts[3 * r] + 3);
      node[r] = static_cast<INT_>(s.x.size() / 3) - 1;
    }
    node[k] = node[r];
  }
  s.face_of_id.assign(static_cast<std::size_t>(bu * bv) + 1, 1);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const INT_ sid = 1 + (i * bu / nu) + bu * (j * bv / nv);
      const INT_ a = node[static_cast<std::size_t>(key(i, j))],
                 b = node[static_cast<std::size_t>(key(i + 1, j))];
      const INT_ c = node[static_cast<std::size_t>(key(i + 1, j + 1))],
                 d = node[static_cast<std::size_t>(key(i, j + 1))];
      double inside[3] = {0.0, 0.0, 0.0};
      if (shape == Shape::Torus) {
        const double *p = at(i, j);
        const double rho = std::hypot(p[0], p[1]);
        inside[0] = p[0] / rho, inside[1] = p[1] / rho;
      }
      add_outward(s, a, b, c, sid, inside);
      add_outward(s, a, c, d, sid, inside);
    }
  if (measure_it)
    measure(s);
  return true;
}

} // namespace kernel_surface

#endif
