// Triangulated surfaces built by formula, and their loading into the
// geometry database as its discrete input: the whole triangulation with a
// surface id per face, index 0 the glue-only composite, and one discrete
// definition per id with its own surface (u, v the nodes' x and y), BC code
// and scale factor.
// Free of GoogleTest, so that benchmarks build the same surfaces.
#ifndef DISC_SURFACE_H
#define DISC_SURFACE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "dgeom.h"

// A triangulation in the family's 1-based layout (entry 0 of each array
// present and unused).
struct DiscSurface {
  std::vector<double> x{0.0, 0.0, 0.0}; // 3 per node
  std::vector<INT_> tri{0, 0, 0};       // 3 per face
  std::vector<INT_> id{0};              // surface id per face

  INT_ nnode() const { return static_cast<INT_>(x.size() / 3) - 1; }
  INT_ nbface() const { return static_cast<INT_>(id.size()) - 1; }
  INT_ add_node(double px, double py, double pz)
  {
    x.insert(x.end(), {px, py, pz});
    return nnode();
  }
  void add_face(INT_ a, INT_ b, INT_ c, INT_ s)
  {
    tri.insert(tri.end(), {a, b, c});
    id.push_back(s);
  }
  const double *node(INT_ n) const { return x.data() + 3 * n; }
};

// BC code and scale factor of one definition.
struct DiscDefinition {
  INT_ id;
  INT_ ibc = 1;
  double sf = 1.0;
};

namespace disc_surface
{

constexpr double Pi = 3.14159265358979323846;

// Node numbering of a lattice whose points are shared between patches.
class Lattice
{
public:
  explicit Lattice(DiscSurface &s) : s_(s) {}
  INT_ at(std::tuple<int, int, int> key, double px, double py, double pz)
  {
    auto [it, added] = nodes_.try_emplace(key, 0);
    if (added)
      it->second = s_.add_node(px, py, pz);
    return it->second;
  }

private:
  DiscSurface &s_;
  std::map<std::tuple<int, int, int>, INT_> nodes_;
};

// Adds a face oriented so that its normal points away from centre c (or
// along +z for a planar surface when c is null).
inline void add_outward(DiscSurface &s, INT_ a, INT_ b, INT_ c, INT_ sid, const double *centre)
{
  const double *p = s.node(a), *q = s.node(b), *r = s.node(c);
  const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  double out;
  if (centre)
    out = n[0] * (p[0] + q[0] + r[0] - 3 * centre[0]) + n[1] * (p[1] + q[1] + r[1] - 3 * centre[1]) +
          n[2] * (p[2] + q[2] + r[2] - 3 * centre[2]);
  else
    out = n[2];
  if (out < 0.0)
    s.add_face(a, c, b, sid);
  else
    s.add_face(a, b, c, sid);
}

// Unit cube [0, 1]^3, every side n x n squares of two trias, outward; side
// ids 1..6: z = 0, z = 1, y = 0, y = 1, x = 0, x = 1.
inline DiscSurface cube(int n)
{
  DiscSurface s;
  Lattice lat(s);
  const double c[3] = {0.5, 0.5, 0.5};
  auto node = [&](int i, int j, int k) {
    return lat.at({i, j, k}, double(i) / n, double(j) / n, double(k) / n);
  };
  for (int side = 0; side < 6; ++side) {
    const int axis = 2 - side / 2, level = (side % 2) * n;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        INT_ q[4];
        const int da[4] = {0, 1, 1, 0}, db[4] = {0, 0, 1, 1};
        for (int m = 0; m < 4; ++m) {
          int ijk[3];
          ijk[axis] = level;
          ijk[(axis + 1) % 3] = a + da[m];
          ijk[(axis + 2) % 3] = b + db[m];
          q[m] = node(ijk[0], ijk[1], ijk[2]);
        }
        add_outward(s, q[0], q[1], q[2], side + 1, c);
        add_outward(s, q[0], q[2], q[3], side + 1, c);
      }
  }
  return s;
}

// Sphere of radius r about the origin: an octahedron whose faces are split
// into level^2 trias, nodes projected onto the sphere; one id.
inline DiscSurface sphere(double r, int level, INT_ sid = 1)
{
  DiscSurface s;
  Lattice lat(s);
  const double c[3] = {0.0, 0.0, 0.0};
  for (int oct = 0; oct < 8; ++oct) {
    const int sx = oct & 1 ? -1 : 1, sy = oct & 2 ? -1 : 1, sz = oct & 4 ? -1 : 1;
    auto node = [&](int i, int j) {
      const int k = level - i - j;
      const double p[3] = {double(sx * i), double(sy * j), double(sz * k)};
      const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      return lat.at({sx * i, sy * j, sz * k}, r * p[0] / len, r * p[1] / len, r * p[2] / len);
    };
    for (int i = 0; i < level; ++i)
      for (int j = 0; i + j < level; ++j) {
        add_outward(s, node(i, j), node(i + 1, j), node(i, j + 1), sid, c);
        if (i + j + 2 <= level)
          add_outward(s, node(i + 1, j), node(i + 1, j + 1), node(i, j + 1), sid, c);
      }
  }
  return s;
}

// Open tube of radius r about the z axis, z in [0, h], nc nodes around and
// nz + 1 rings; one id.
inline DiscSurface cylinder(double r, double h, int nc, int nz, INT_ sid = 1)
{
  DiscSurface s;
  std::vector<INT_> ring;
  for (int j = 0; j <= nz; ++j)
    for (int i = 0; i < nc; ++i) {
      const double t = 2.0 * Pi * i / nc;
      ring.push_back(s.add_node(r * std::cos(t), r * std::sin(t), h * j / nz));
    }
  for (int j = 0; j < nz; ++j)
    for (int i = 0; i < nc; ++i) {
      const INT_ a = ring[j * nc + i], b = ring[j * nc + (i + 1) % nc];
      const INT_ c = ring[(j + 1) * nc + (i + 1) % nc], d = ring[(j + 1) * nc + i];
      const double centre[3] = {0.0, 0.0, h * (j + 0.5) / nz};
      add_outward(s, a, b, c, sid, centre);
      add_outward(s, a, c, d, sid, centre);
    }
  return s;
}

// Cone with its tip at (0, 0, h) over the circle of radius r in z = 0 (open
// base), nc nodes around and nr rings below the tip; one id.
inline DiscSurface cone(double r, double h, int nc, int nr, INT_ sid = 1)
{
  DiscSurface s;
  const INT_ tip = s.add_node(0.0, 0.0, h);
  std::vector<INT_> ring;
  for (int j = 1; j <= nr; ++j)
    for (int i = 0; i < nc; ++i) {
      const double t = 2.0 * Pi * i / nc, f = double(j) / nr;
      ring.push_back(s.add_node(f * r * std::cos(t), f * r * std::sin(t), h * (1.0 - f)));
    }
  const double centre[3] = {0.0, 0.0, -h};
  for (int i = 0; i < nc; ++i)
    add_outward(s, tip, ring[i], ring[(i + 1) % nc], sid, centre);
  for (int j = 0; j + 1 < nr; ++j)
    for (int i = 0; i < nc; ++i) {
      const INT_ a = ring[j * nc + i], b = ring[j * nc + (i + 1) % nc];
      const INT_ c = ring[(j + 1) * nc + (i + 1) % nc], d = ring[(j + 1) * nc + i];
      add_outward(s, a, b, c, sid, centre);
      add_outward(s, a, c, d, sid, centre);
    }
  return s;
}

// Open flat disc of radius r in z = 0: a centre node and nr rings of nc
// nodes, normals +z; one id.
inline DiscSurface disc(double r, int nc, int nr, INT_ sid = 1)
{
  DiscSurface s;
  const INT_ centre = s.add_node(0.0, 0.0, 0.0);
  std::vector<INT_> ring;
  for (int j = 1; j <= nr; ++j)
    for (int i = 0; i < nc; ++i) {
      const double t = 2.0 * Pi * i / nc, f = double(j) / nr;
      ring.push_back(s.add_node(f * r * std::cos(t), f * r * std::sin(t), 0.0));
    }
  for (int i = 0; i < nc; ++i)
    add_outward(s, centre, ring[i], ring[(i + 1) % nc], sid, nullptr);
  for (int j = 0; j + 1 < nr; ++j)
    for (int i = 0; i < nc; ++i) {
      const INT_ a = ring[j * nc + i], b = ring[j * nc + (i + 1) % nc];
      const INT_ c = ring[(j + 1) * nc + (i + 1) % nc], d = ring[(j + 1) * nc + i];
      add_outward(s, a, b, c, sid, nullptr);
      add_outward(s, a, c, d, sid, nullptr);
    }
  return s;
}

// Two planes meeting along the x axis: the square x in [0, 1], y in [-1, 0]
// of z = 0 and the same square turned up about the x axis by `angle`
// degrees (so their normals differ by that angle); n x n squares each, ids
// id1 and id2.
inline DiscSurface crease(double angle, int n, INT_ id1 = 1, INT_ id2 = 1)
{
  DiscSurface s;
  const double a = angle * Pi / 180.0;
  std::vector<INT_> grid;
  for (int j = -n; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double t = double(j) / n;
      if (j <= 0)
        grid.push_back(s.add_node(double(i) / n, t, 0.0));
      else
        grid.push_back(s.add_node(double(i) / n, t * std::cos(a), t * std::sin(a)));
    }
  auto at = [&](int i, int j) { return grid[(j + n) * (n + 1) + i]; };
  for (int j = -n; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const INT_ sid = j < 0 ? id1 : id2;
      s.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1), sid);
      s.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1), sid);
    }
  return s;
}

} // namespace disc_surface

// Makes a new current database record holding s as its discrete input and
// the definitions: index 0 the glue-only composite (id 0), then one discrete
// definition per entry of defs (ids >= 1), each with its own surface, BC
// code and scale factor. Without defs, one definition per distinct id (BC 1,
// sf 1). 0 or the first database error.
inline int load_disc_surface(const DiscSurface &s, std::vector<DiscDefinition> defs = {})
{
  if (defs.empty()) {
    std::vector<INT_> ids(s.id.begin() + 1, s.id.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (INT_ v : ids)
      defs.push_back({v});
  }
  if (int status = dgeom_data_inl())
    return status;
  INT_ err = 0;
  const INT_ nnode = s.nnode(), nbface = s.nbface();
  INT_ *tri = ug_alloc_array<INT_>(&err, s.tri.size());
  INT_ *ids = ug_alloc_array<INT_>(&err, s.id.size());
  double *x = ug_alloc_array<double>(&err, s.x.size());
  if (err) {
    ug_free(tri), ug_free(ids), ug_free(x);
    return ug_error(100000, "unable to allocate required memory");
  }
  std::copy(s.tri.begin(), s.tri.end(), tri);
  std::copy(s.id.begin(), s.id.end(), ids);
  std::copy(s.x.begin(), s.x.end(), x);
  if (int status = dgeom_set_disc_def_data(nbface, nnode, nullptr, ids, tri, x))
    return status;
  INT_ index = -1;
  if (int status = dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY))
    return status;
  for (const DiscDefinition &d : defs) {
    index = -1;
    if (int status = dgeom_def_set(d.id, &index, 0, DGEOM_DISCRETE))
      return status;
    if (int status = dgeom_def_set_ibc(d.id, &index, d.ibc))
      return status;
    if (int status = dgeom_def_set_sf(d.id, &index, d.sf))
      return status;
  }
  for (const DiscDefinition &d : defs) {
    INT_ nf = 0, nn = 0, *inibf = nullptr, *idibf = nullptr;
    double *u = nullptr, *xl = nullptr;
    if (int status = dgeom_get_disc_def_data_idef(d.id, &nf, &nn, &inibf, &u, &xl))
      return status;
    u[0] = u[1] = 0.0;
    for (INT_ i = 1; i <= nn; ++i) { // u, v: the node's x and y
      u[2 * i] = xl[3 * i];
      u[2 * i + 1] = xl[3 * i + 1];
    }
    index = -1;
    if (int status = dgeom_def_reset(d.id, &index, 0, nf, nn, nullptr, nullptr, &inibf, &idibf, &u, &xl))
      return status;
  }
  return 0;
}

#endif
