// uv mapping of a triangulated patch (uvmap_gen_uv).
//
// The patch must be a disc: one boundary loop. The boundary goes onto the
// unit circle at angles proportional to its arc length in space, walked in
// the direction of the triangles, so a consistently oriented patch comes out
// counter-clockwise. Each interior node is then placed by the harmonic
// (cotangent) weights of its neighbours, each weight floored at a small
// positive value: with positive weights and a convex boundary the map is an
// embedding (Tutte's theorem), so no triangle flips. The two linear systems
// (u and v) share one symmetric positive definite matrix and are solved with
// Jacobi-preconditioned conjugate gradients.

#include "gexon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{

void *default_malloc(int32_t *error_flag, size_t size)
{
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr && error_flag != nullptr)
    ++*error_flag;
  return p;
}

void *default_realloc(int32_t *error_flag, void *block, size_t size)
{
  void *p = std::realloc(block, size == 0 ? 1 : size);
  if (p == nullptr && error_flag != nullptr)
    ++*error_flag;
  return p;
}

// The registered allocators, for the life of the process (or until a
// caller registers null, which puts the default back). Callers that may be
// unloaded pass their allocators per call instead (uvmap_gen_uv_with).
struct Allocators {
  uvmap_malloc_fn malloc_fn = default_malloc;
  uvmap_realloc_fn realloc_fn = default_realloc;
  uvmap_free_fn free_fn = std::free;
} registered;

enum : int {
  ok = 0,
  many_loops = 1,
  no_boundary = 2,
  non_manifold = 3,
  bad_input = 4,
  no_memory = 5,
  no_convergence = 6
};

double cot(const double *a, const double *b, const double *c)
{
  // Cotangent of the angle at a in triangle a, b, c.
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = b[k] - a[k];
    v[k] = c[k] - a[k];
  }
  const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2], cz = u[0] * v[1] - u[1] * v[0];
  const double cr = std::sqrt(cx * cx + cy * cy + cz * cz);
  return cr > 0 ? dot / cr : 0.0;
}

} // namespace

void uvmap_register_ext_malloc(uvmap_malloc_fn fn)
{
  registered.malloc_fn = fn != nullptr ? fn : default_malloc;
}
void uvmap_register_ext_realloc(uvmap_realloc_fn fn)
{
  registered.realloc_fn = fn != nullptr ? fn : default_realloc;
}
void uvmap_register_ext_free(uvmap_free_fn fn)
{
  registered.free_fn = fn != nullptr ? fn : std::free;
}

int uvmap_gen_uv(int32_t mode, int32_t *nbedge, int32_t *nbface, int32_t *nnode, int32_t **work,
                 int32_t **inibe, int32_t **inibf, double **x, double **u)
{
  return uvmap_gen_uv_with(nullptr, mode, nbedge, nbface, nnode, work, inibe, inibf, x, u);
}

int uvmap_gen_uv_with(const uvmap_allocators *with, int32_t mode, int32_t *nbedge, int32_t *nbface,
                      int32_t *nnode, int32_t **work, int32_t **inibe, int32_t **inibf, double **x,
                      double **u)
{
  if (with != nullptr && (with->malloc_fn == nullptr || with->free_fn == nullptr))
    return bad_input;
  const uvmap_malloc_fn malloc_fn = with != nullptr ? with->malloc_fn : registered.malloc_fn;
  const uvmap_free_fn free_fn = with != nullptr ? with->free_fn : registered.free_fn;
  if (mode != 0 || nbedge == nullptr || nbface == nullptr || nnode == nullptr || work == nullptr ||
      inibe == nullptr || inibf == nullptr || x == nullptr || u == nullptr || *inibf == nullptr ||
      *x == nullptr)
    return bad_input;
  const int nf = *nbface, nn = *nnode;
  if (nf < 1 || nn < 3)
    return bad_input;
  const int32_t *tri = *inibf;
  const double *xyz = *x;
  for (int f = 1; f <= nf; ++f)
    for (int k = 0; k < 3; ++k)
      if (tri[3 * f + k] < 1 || tri[3 * f + k] > nn)
        return bad_input;
  // Directed sides; a side whose reverse is absent is a boundary edge.
  std::map<std::pair<int, int>, int> sides;
  for (int f = 1; f <= nf; ++f)
    for (int k = 0; k < 3; ++k) {
      const int a = tri[3 * f + k], b = tri[3 * f + (k + 1) % 3];
      if (a == b || ++sides[{a, b}] > 1)
        return non_manifold;
    }
  std::vector<int> next(nn + 1, 0);
  int nb = 0;
  for (const auto &[side, count] : sides) {
    if (sides.count({side.second, side.first}))
      continue;
    if (next[side.first] != 0)
      return non_manifold; // two boundary edges leave one node
    next[side.first] = side.second;
    ++nb;
  }
  if (nb == 0)
    return no_boundary;
  // Walk the first loop; every boundary edge must be on it.
  int start = 0;
  for (int i = 1; i <= nn && start == 0; ++i)
    if (next[i] != 0)
      start = i;
  std::vector<int> loop;
  for (int i = start; loop.size() <= static_cast<size_t>(nb);) {
    loop.push_back(i);
    i = next[i];
    if (i == 0)
      return non_manifold;
    if (i == start)
      break;
  }
  if (static_cast<int>(loop.size()) != nb)
    return loop.size() > static_cast<size_t>(nb) ? non_manifold : many_loops;

  std::vector<double> uv(2 * (nn + 1), 0.0);
  std::vector<int> pos(nn + 1, 0); // boundary position from 1, 0 inside
  {
    std::vector<double> s(nb + 1, 0.0);
    for (int i = 0; i < nb; ++i) {
      const double *p = &xyz[3 * loop[i]], *q = &xyz[3 * loop[(i + 1) % nb]];
      s[i + 1] = s[i] + std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                  (p[2] - q[2]) * (p[2] - q[2]));
    }
    if (!(s[nb] > 0))
      return bad_input;
    for (int i = 0; i < nb; ++i) {
      const double a = 2 * M_PI * s[i] / s[nb];
      uv[2 * loop[i]] = std::cos(a);
      uv[2 * loop[i] + 1] = std::sin(a);
      pos[loop[i]] = i + 1;
    }
  }
  // Interior unknowns and the weighted graph.
  std::vector<int> unknown(nn + 1, -1);
  std::vector<char> used(nn + 1, 0);
  for (int f = 1; f <= nf; ++f)
    for (int k = 0; k < 3; ++k)
      used[tri[3 * f + k]] = 1;
  int m = 0;
  for (int i = 1; i <= nn; ++i)
    if (used[i] && pos[i] == 0)
      unknown[i] = m++;
  std::map<std::pair<int, int>, double> w;
  for (int f = 1; f <= nf; ++f)
    for (int k = 0; k < 3; ++k) {
      const int a = tri[3 * f + k], b = tri[3 * f + (k + 1) % 3], c = tri[3 * f + (k + 2) % 3];
      const double half = 0.5 * cot(&xyz[3 * c], &xyz[3 * a], &xyz[3 * b]);
      w[{std::min(a, b), std::max(a, b)}] += half;
    }
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  std::vector<double> diag(m, 0.0), rhs_u(m, 0.0), rhs_v(m, 0.0);
  for (auto &[e, wt] : w) {
    const double we = std::max(wt, 1e-3);
    const int a = e.first, b = e.second;
    const int ia = unknown[a], ib = unknown[b];
    if (ia >= 0) {
      diag[ia] += we;
      if (ib >= 0)
        rows[ia].push_back({ib, we});
      else {
        rhs_u[ia] += we * uv[2 * b];
        rhs_v[ia] += we * uv[2 * b + 1];
      }
    }
    if (ib >= 0) {
      diag[ib] += we;
      if (ia >= 0)
        rows[ib].push_back({ia, we});
      else {
        rhs_u[ib] += we * uv[2 * a];
        rhs_v[ib] += we * uv[2 * a + 1];
      }
    }
  }
  // (D - W) z = rhs by preconditioned conjugate gradients.
  auto apply = [&](const std::vector<double> &z, std::vector<double> &out) {
    for (int i = 0; i < m; ++i) {
      double s = diag[i] * z[i];
      for (const auto &[j, wt] : rows[i])
        s -= wt * z[j];
      out[i] = s;
    }
  };
  auto solve = [&](const std::vector<double> &b, std::vector<double> &z) {
    z.assign(m, 0.0);
    std::vector<double> r = b, p(m), q(m), y(m);
    double bn = 0;
    for (double v : b)
      bn += v * v;
    if (bn == 0)
      return true;
    for (int i = 0; i < m; ++i)
      y[i] = r[i] / diag[i];
    p = y;
    double ry = 0;
    for (int i = 0; i < m; ++i)
      ry += r[i] * y[i];
    for (int it = 0; it < 20 * m + 1000; ++it) {
      apply(p, q);
      double pq = 0;
      for (int i = 0; i < m; ++i)
        pq += p[i] * q[i];
      if (!(pq > 0))
        return false;
      const double a = ry / pq;
      double rn = 0;
      for (int i = 0; i < m; ++i) {
        z[i] += a * p[i];
        r[i] -= a * q[i];
        rn += r[i] * r[i];
      }
      if (rn <= 1e-28 * bn)
        return true;
      double ry2 = 0;
      for (int i = 0; i < m; ++i) {
        y[i] = r[i] / diag[i];
        ry2 += r[i] * y[i];
      }
      const double beta = ry2 / ry;
      ry = ry2;
      for (int i = 0; i < m; ++i)
        p[i] = y[i] + beta * p[i];
    }
    return false;
  };
  if (m > 0) {
    std::vector<double> zu, zv;
    if (!solve(rhs_u, zu) || !solve(rhs_v, zv))
      return no_convergence;
    for (int i = 1; i <= nn; ++i)
      if (unknown[i] >= 0) {
        uv[2 * i] = zu[unknown[i]];
        uv[2 * i + 1] = zv[unknown[i]];
      }
  }
  // Results in the caller's allocator.
  int32_t err = 0;
  auto *new_be = static_cast<int32_t *>(malloc_fn(&err, sizeof(int32_t) * 2 * (nb + 1)));
  auto *new_u = static_cast<double *>(malloc_fn(&err, sizeof(double) * 2 * (nn + 1)));
  auto *new_w = static_cast<int32_t *>(malloc_fn(&err, sizeof(int32_t) * (nn + 1)));
  if (err != 0 || new_be == nullptr || new_u == nullptr || new_w == nullptr) {
    free_fn(new_be);
    free_fn(new_u);
    free_fn(new_w);
    return no_memory;
  }
  new_be[0] = new_be[1] = 0;
  for (int i = 0; i < nb; ++i) {
    new_be[2 * (i + 1)] = loop[i];
    new_be[2 * (i + 1) + 1] = loop[(i + 1) % nb];
  }
  std::copy(uv.begin(), uv.end(), new_u);
  for (int i = 0; i <= nn; ++i)
    new_w[i] = pos[i];
  free_fn(*inibe);
  free_fn(*u);
  free_fn(*work);
  *inibe = new_be;
  *u = new_u;
  *work = new_w;
  *nbedge = nb;
  return ok;
}
