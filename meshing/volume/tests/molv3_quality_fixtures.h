// Boundary-conforming tetrahedral grids full of slivers for the tests of
// quality improvement and re-generation: a closed surface triangulated in
// its hull, its exterior removed, then random interior points inserted by
// Delaunay insertion (no GoogleTest here).
#ifndef MOLV3_QUALITY_FIXTURES_H
#define MOLV3_QUALITY_FIXTURES_H

#include "molv3_initial_fixtures.h"
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <cmath>
#include <functional>
#include <vector>

namespace quality_fixtures
{

// Machine round-off and the mesher's volume tolerance (ctol 0.94).
inline double quality_tol()
{
  double eps = 0;
  ug_round_off_error(&eps);
  return std::pow(eps, 0.94);
}

// Triangulates r's surface, removes the exterior and inserts npts random
// points (fixed seed) drawn in the box [lo, hi]^3 and kept by `inside`, each
// with spacing `spacing`. Returns 0 or the first failing step's status (-1
// for a face left unrecovered or a point refused).
inline int sliver_grid(initial_fixtures::HullRun &r, INT_ npts, double lo, double hi,
                       const std::function<bool(double, double, double)> &inside, double spacing,
                       std::uint64_t seed = 4321)
{
  if (r.status != 0)
    return r.status;
  if (const int st = r.triangulate(); st != 0)
    return st;
  if (r.find_faces() != 0)
    return -1;
  MOLV3_GG_Struct &g = *r.gg;
  std::vector<INT_> extra(1, 0), emb(1, 0);
  if (const int st =
          molv3_dxel(1e-6, 1e-6, 0, 0, 0, g.nbface, 0, &g.nelem, &g.nnode, g.nnodeb, 0, r.ibfel.data(),
                     g.ieliel, g.ierribf, g.inibf, extra.data(), g.iniel, emb.data(), g.x);
      st != 0)
    return st;
  if (npts <= 0)
    return 0;
  if (const int st = molv3_realloc_gg(0, 0, 0, g.nnode + npts, &g); st != 0)
    return st;
  if (const int st = molv3_realloc_work(0, 0, 0, g.melem, 0, g.mnode, 0, r.w); st != 0)
    return st;
  kernel_fixtures::KernelRandom rnd(seed);
  for (INT_ i = 1; i <= npts;) {
    const double a = lo + (hi - lo) * rnd.next(), b = lo + (hi - lo) * rnd.next(),
                 c = lo + (hi - lo) * rnd.next();
    if (!inside(a, b, c))
      continue;
    const INT_ n = ++g.nnode;
    g.x[3 * n] = a, g.x[3 * n + 1] = b, g.x[3 * n + 2] = c;
    g.df[n] = spacing;
    r.w->node[0][i++] = n;
  }
  double eps = 0;
  ug_round_off_error(&eps);
  INT_ nelem = g.nelem, nnode = g.nnode, rejected = 0;
  if (const int st = molv3_nins(1, 0, 1, 1, 0, 1, 0, 0, 0.01, 0.0, 0.001, 10.0, eps, 1e-4, std::pow(eps, 0.8),
                                std::pow(eps, 0.25), 0, npts, g.nbface, &nelem, 3 * npts, &nnode, &rejected,
                                quality_tol(), &g, r.w);
      st != 0)
    return st;
  g.nelem = nelem;
  g.nnode = nnode;
  return rejected == 0 ? 0 : -1;
}

// The unit ball (icosphere of the given level, 162 boundary nodes at level
// 2) with npts interior points within radius 0.9.
inline int sliver_ball(initial_fixtures::HullRun &r, INT_ npts, std::uint64_t seed = 4321)
{
  return sliver_grid(
      r, npts, -0.9, 0.9, [](double a, double b, double c) { return a * a + b * b + c * c < 0.81; }, 0.25,
      seed);
}

inline volume_fixtures::Surface quality_ball_surface(int level = 2)
{
  volume_fixtures::Surface s = volume_fixtures::icosphere(level);
  s.flip();
  return s;
}

// The boundary as the grid holds it now.
inline volume_oracle::Surface quality_surface(const MOLV3_GG_Struct &g)
{
  volume_oracle::Surface o;
  o.nbface = g.nbface;
  o.inibf = g.inibf;
  return o;
}

// Volume enclosed by the grid's own boundary faces.
inline double quality_enclosed(const MOLV3_GG_Struct &g)
{
  const volume_oracle::Surface s = quality_surface(g);
  return volume_oracle::surface_volume(s, g.x);
}

// A snapshot of the grid record's grid (counts and arrays).
struct QualitySnapshot {
  INT_ nelem = 0, nnode = 0, nbface = 0;
  std::vector<INT_> iniel, ieliel, inibf, irfibf;
  std::vector<double> x;
  explicit QualitySnapshot(const MOLV3_GG_Struct &g)
      : nelem(g.nelem), nnode(g.nnode), nbface(g.nbface), iniel(g.iniel, g.iniel + 4 * (g.nelem + 1)),
        ieliel(g.ieliel, g.ieliel + 4 * (g.nelem + 1)), inibf(g.inibf, g.inibf + 3 * (g.nbface + 1)),
        irfibf(g.irfibf, g.irfibf + g.nbface + 1), x(g.x, g.x + 3 * (g.nnode + 1))
  {
  }
};

} // namespace quality_fixtures

#endif
