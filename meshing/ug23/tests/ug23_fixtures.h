// Small grids shared by the grid-library tests, the consistency checks they
// run on every result, and a capture of the report and error lines (the
// tetrahedral grid, the Kuhn cube and the capture are in tet_grid_fixtures.h).
//
// All arrays are 1-based like the library's (entry 0 present and unused).
#ifndef UG23_FIXTURES_H
#define UG23_FIXTURES_H

#include "ru3.h"
#include "tet_grid_fixtures.h"
#include "ug2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fixtures
{

// ---------------------------------------------------------------------------
// Grids
// ---------------------------------------------------------------------------

struct TriaSurface {
  INT_ nnode = 0, ntria = 0;
  std::vector<double> xyz{0, 0, 0};
  std::vector<INT_> tria{0, 0, 0};

  INT_ add_node(double x, double y, double z)
  {
    xyz.insert(xyz.end(), {x, y, z});
    return ++nnode;
  }
  void add_tria(INT_ a, INT_ b, INT_ c)
  {
    tria.insert(tria.end(), {a, b, c});
    ++ntria;
  }
};

struct PlanarGrid {
  INT_ nnode = 0, ntria = 0;
  std::vector<double> xy{0, 0};
  std::vector<INT_> tria{0, 0, 0};

  INT_ add_node(double x, double y)
  {
    xy.insert(xy.end(), {x, y});
    return ++nnode;
  }
  void add_tria(INT_ a, INT_ b, INT_ c)
  {
    tria.insert(tria.end(), {a, b, c});
    ++ntria;
  }
};

struct EdgeGrid {
  INT_ nnode = 0, nedge = 0;
  std::vector<double> xy{0, 0};
  std::vector<INT_> edge{0, 0};

  INT_ add_node(double x, double y)
  {
    xy.insert(xy.end(), {x, y});
    return ++nnode;
  }
  void add_edge(INT_ a, INT_ b)
  {
    edge.insert(edge.end(), {a, b});
    ++nedge;
  }
};

// The unit right tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1).
inline TetGrid single_tet()
{
  TetGrid g;
  g.add_node(0, 0, 0);
  g.add_node(1, 0, 0);
  g.add_node(0, 1, 0);
  g.add_node(0, 0, 1);
  g.add_tet(1, 2, 3, 4);
  return g;
}

// The unit tetrahedron and (5, 3, 2, 4) across its face 2-3-4, node 5 at (1,1,1).
inline TetGrid tet_pair()
{
  TetGrid g = single_tet();
  g.add_node(1, 1, 1);
  g.add_tet(5, 3, 2, 4);
  return g;
}

// The closed octahedron with vertices on the axes at distance 1, faces
// oriented outward.
inline TriaSurface octahedron()
{
  TriaSurface s;
  s.add_node(1, 0, 0);
  s.add_node(-1, 0, 0);
  s.add_node(0, 1, 0);
  s.add_node(0, -1, 0);
  s.add_node(0, 0, 1);
  s.add_node(0, 0, -1);
  for (INT_ x : {1, 2})
    for (INT_ y : {3, 4})
      for (INT_ z : {5, 6}) {
        double nx, ny, nz, l2;
        ru3_face_area(x, y, z, &nx, &ny, &nz, &l2, s.xyz.data());
        const double *px = &s.xyz[3 * x];
        if (nx * px[0] + ny * s.xyz[3 * y + 1] + nz * s.xyz[3 * z + 2] > 0)
          s.add_tria(x, y, z);
        else
          s.add_tria(x, z, y);
      }
  return s;
}

// The unit square at z = 0 as an open patch of 2 n^2 trias, normals +z.
inline TriaSurface open_patch(int n)
{
  TriaSurface s;
  const double h = 1.0 / n;
  auto id = [n](int i, int j) { return static_cast<INT_>(1 + i + (n + 1) * j); };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      s.add_node(i * h, j * h, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      s.add_tria(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      s.add_tria(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  return s;
}

// The planar unit square as 2 n^2 counter-clockwise trias.
inline PlanarGrid unit_square(int n)
{
  PlanarGrid g;
  const double h = 1.0 / n;
  auto id = [n](int i, int j) { return static_cast<INT_>(1 + i + (n + 1) * j); };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      g.add_node(i * h, j * h);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      g.add_tria(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      g.add_tria(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  return g;
}

// A square loop of 4 edges on nodes (x0,y0) .. (x0+s,y0+s), counter-clockwise
// or clockwise, appended to g (so that several loops can share one grid).
inline void add_square_loop(EdgeGrid &g, double x0, double y0, double s, bool ccw)
{
  const INT_ a = g.add_node(x0, y0), b = g.add_node(x0 + s, y0), c = g.add_node(x0 + s, y0 + s),
             d = g.add_node(x0, y0 + s);
  if (ccw) {
    g.add_edge(a, b);
    g.add_edge(b, c);
    g.add_edge(c, d);
    g.add_edge(d, a);
  } else {
    g.add_edge(a, d);
    g.add_edge(d, c);
    g.add_edge(c, b);
    g.add_edge(b, a);
  }
}

inline EdgeGrid square_loop(bool ccw)
{
  EdgeGrid g;
  add_square_loop(g, 0, 0, 1, ccw);
  return g;
}

// ---------------------------------------------------------------------------
// Reference neighbour builders (independent of the library)
// ---------------------------------------------------------------------------

// Tria neighbours across edges (edge k opposite node k) by an edge map; works
// for planar and surface trias alike. Open edges get 0.
inline std::vector<INT_> reference_tria_neighbors(INT_ ntria, const std::vector<INT_> &tria)
{
  std::map<std::pair<INT_, INT_>, std::vector<std::pair<INT_, int>>> edges;
  for (INT_ i = 1; i <= ntria; ++i)
    for (int k = 0; k < 3; ++k) {
      INT_ a = tria[3 * i + (k + 1) % 3], b = tria[3 * i + (k + 2) % 3];
      edges[{std::min(a, b), std::max(a, b)}].push_back({i, k});
    }
  std::vector<INT_> nbr(3 * (static_cast<std::size_t>(ntria) + 1), 0);
  for (const auto &[key, users] : edges)
    if (users.size() == 2) {
      nbr[3 * users[0].first + users[0].second] = users[1].first;
      nbr[3 * users[1].first + users[1].second] = users[0].first;
    }
  return nbr;
}

// Builds the library's tetrahedron neighbours (lists, then neighbours).
inline std::vector<INT_> tet_neighbors(const TetGrid &g)
{
  INT_ capacity = 0, length = 0;
  INT_ *list = nullptr;
  std::vector<INT_> index(static_cast<std::size_t>(g.nnode) + 2);
  std::vector<INT_> nbr(4 * (static_cast<std::size_t>(g.ntet) + 1), 0);
  EXPECT_EQ(ru3_ielin(1, g.ntet, &capacity, g.nnode, &length, g.tet.data(), nullptr, &list, index.data()), 0);
  EXPECT_EQ(ru3_ieliel(g.ntet, list, g.tet.data(), index.data(), nbr.data()), 0);
  ug_free(list);
  return nbr;
}

// ---------------------------------------------------------------------------
// Consistency checks: "" when the grid is sound, else the first problem
// ---------------------------------------------------------------------------

// References in range, every tetrahedron positive, neighbours reciprocal
// across the same three nodes, and every face shared by at most two
// elements with exactly the interior ones linked.
inline std::string check_tet_grid(const TetGrid &g, const std::vector<INT_> &nbr)
{
  std::ostringstream why;
  std::map<std::array<INT_, 3>, std::vector<std::pair<INT_, int>>> faces;
  static const int face[4][3] = {{1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 0}};
  for (INT_ i = 1; i <= g.ntet; ++i) {
    for (int k = 0; k < 4; ++k) {
      const INT_ n = g.tet[4 * i + k];
      if (n < 1 || n > g.nnode)
        return (why << "tet " << i << " node " << n << " out of range", why.str());
      const INT_ e = nbr[4 * i + k];
      if (e < 0 || e > g.ntet)
        return (why << "tet " << i << " neighbour " << e << " out of range", why.str());
    }
    const INT_ *t = &g.tet[4 * i];
    if (!(ru3_tet_vol(t[0], t[1], t[2], t[3], g.xyz.data()) > 0))
      return (why << "tet " << i << " not positive", why.str());
    for (int k = 0; k < 4; ++k) {
      std::array<INT_, 3> f = {t[face[k][0]], t[face[k][1]], t[face[k][2]]};
      std::sort(f.begin(), f.end());
      faces[f].push_back({i, k});
    }
  }
  for (const auto &[f, users] : faces) {
    if (users.size() > 2)
      return (why << "face shared by " << users.size() << " elements", why.str());
    if (users.size() == 1) {
      if (nbr[4 * users[0].first + users[0].second] != 0)
        return (why << "boundary face of tet " << users[0].first << " has a neighbour", why.str());
      continue;
    }
    const auto [i, k] = users[0];
    const auto [j, m] = users[1];
    if (nbr[4 * i + k] != j || nbr[4 * j + m] != i)
      return (why << "tets " << i << " and " << j << " not linked reciprocally", why.str());
  }
  return "";
}

// Number of tetrahedron faces without a neighbour.
inline INT_ count_boundary_faces(INT_ ntet, const std::vector<INT_> &nbr)
{
  INT_ n = 0;
  for (INT_ i = 1; i <= ntet; ++i)
    for (int k = 0; k < 4; ++k)
      n += nbr[4 * i + k] == 0;
  return n;
}

// Planar trias: references in range, counter-clockwise, neighbours
// reciprocal and running through their shared edge in opposite directions.
inline std::string check_planar_grid(const PlanarGrid &g, const std::vector<INT_> &nbr)
{
  std::ostringstream why;
  const double *p = g.xy.data();
  for (INT_ i = 1; i <= g.ntria; ++i) {
    const INT_ *t = &g.tria[3 * i];
    for (int k = 0; k < 3; ++k)
      if (t[k] < 1 || t[k] > g.nnode)
        return (why << "tria " << i << " node " << t[k] << " out of range", why.str());
    const double a2 = (p[2 * t[1]] - p[2 * t[0]]) * (p[2 * t[2] + 1] - p[2 * t[0] + 1]) -
                      (p[2 * t[1] + 1] - p[2 * t[0] + 1]) * (p[2 * t[2]] - p[2 * t[0]]);
    if (!(a2 > 0))
      return (why << "tria " << i << " not counter-clockwise", why.str());
    for (int k = 0; k < 3; ++k) {
      const INT_ j = nbr[3 * i + k];
      if (j <= 0)
        continue;
      if (j > g.ntria)
        return (why << "tria " << i << " neighbour " << j << " out of range", why.str());
      int m = -1;
      for (int q = 0; q < 3; ++q)
        if (nbr[3 * j + q] == i)
          m = q;
      if (m < 0)
        return (why << "trias " << i << " and " << j << " not reciprocal", why.str());
      const INT_ a = t[(k + 1) % 3], b = t[(k + 2) % 3];
      const INT_ c = g.tria[3 * j + (m + 1) % 3], d = g.tria[3 * j + (m + 2) % 3];
      if (a != d || b != c)
        return (why << "trias " << i << " and " << j << " do not share edge " << k + 1 << " oppositely",
                why.str());
    }
  }
  return "";
}

// Boundary-edge loops: each next edge starts where the edge ends and points
// back through its previous entry, and vice versa.
inline std::string check_loops(INT_ nedge, const std::vector<INT_> &edge, const std::vector<INT_> &nbr)
{
  std::ostringstream why;
  for (INT_ e = 1; e <= nedge; ++e) {
    const INT_ next = nbr[2 * e], prev = nbr[2 * e + 1];
    if (next != 0 && (edge[2 * next] != edge[2 * e + 1] || nbr[2 * next + 1] != e))
      return (why << "edge " << e << " and its next edge " << next << " disagree", why.str());
    if (prev != 0 && (edge[2 * prev + 1] != edge[2 * e] || nbr[2 * prev] != e))
      return (why << "edge " << e << " and its previous edge " << prev << " disagree", why.str());
  }
  return "";
}

// Signed area enclosed by the edges (positive for counter-clockwise loops).
inline double signed_area(const EdgeGrid &g)
{
  double a = 0;
  for (INT_ e = 1; e <= g.nedge; ++e) {
    const INT_ p = g.edge[2 * e], q = g.edge[2 * e + 1];
    a += g.xy[2 * p] * g.xy[2 * q + 1] - g.xy[2 * q] * g.xy[2 * p + 1];
  }
  return a / 2;
}

} // namespace fixtures

#endif
