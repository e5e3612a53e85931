// Small face-based test grids: cells given by their nodes, the boundary
// made of the faces that only one cell has (reversed, into the domain).
#ifndef DU_DE_FACE_GRID_H
#define DU_DE_FACE_GRID_H

#include "mixed_grid.h"

#include <algorithm>
#include <map>
#include <vector>

namespace du_de_face_test
{

// Outward faces of each kind (positions of the stored nodes).
inline const std::vector<std::vector<int>> xf_tet = {{1, 2, 4}, {2, 3, 4}, {4, 3, 1}, {1, 3, 2}};
inline const std::vector<std::vector<int>> xf_pyr = {
    {5, 2, 3}, {5, 3, 4}, {4, 3, 1}, {1, 3, 2}, {1, 2, 5, 4}};
inline const std::vector<std::vector<int>> xf_hex = {{1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7},
                                                     {5, 8, 4, 1}, {5, 6, 7, 8}, {4, 3, 2, 1}};

// A grid of tets, pyramids and hexes whose boundary faces are the faces
// that only one cell has, reversed (into the domain), trias first, with the
// surface ID id_of(face nodes). Faces listed in `inner` are left out (the
// halves of a split face and the quad they cover).
inline fixtures::MixedGrid xf_grid(const std::vector<std::vector<INT_>> &tets,
                                   const std::vector<std::vector<INT_>> &pyrs,
                                   const std::vector<std::vector<INT_>> &hexes,
                                   INT_ (*id_of)(const std::vector<INT_> &),
                                   const std::vector<std::vector<INT_>> &inner = {})
{
  fixtures::MixedGrid g;
  std::map<std::vector<INT_>, std::pair<int, std::vector<INT_>>> seen;
  const auto faces = [&](const std::vector<std::vector<INT_>> &cells,
                         const std::vector<std::vector<int>> &table, std::vector<INT_> &conn, INT_ &count) {
    for (const auto &c : cells) {
      conn.insert(conn.end(), c.begin(), c.end());
      ++count;
      for (const auto &f : table) {
        std::vector<INT_> v;
        for (int p : f)
          v.push_back(c[p - 1]);
        std::vector<INT_> key = v;
        std::sort(key.begin(), key.end());
        auto &e = seen[key];
        ++e.first;
        e.second = v;
      }
    }
  };
  faces(tets, xf_tet, g.tet, g.ntet);
  faces(pyrs, xf_pyr, g.pyr, g.npyr);
  faces(hexes, xf_hex, g.hex, g.nhex);
  INT_ top = 0;
  for (const auto &[key, e] : seen)
    top = std::max(top, key.back());
  for (INT_ i = 1; i <= top; ++i)
    g.add_node(i, 0, 0);
  std::vector<INT_> qids;
  for (int width : {3, 4})
    for (const auto &[key, e] : seen) {
      if (e.first != 1 || static_cast<int>(key.size()) != width)
        continue;
      if (std::any_of(inner.begin(), inner.end(), [&](std::vector<INT_> f) {
            std::sort(f.begin(), f.end());
            return f == key;
          }))
        continue;
      std::vector<INT_> v(e.second.rbegin(), e.second.rend());
      (width == 3 ? g.tria : g.quad).insert((width == 3 ? g.tria : g.quad).end(), v.begin(), v.end());
      ++(width == 3 ? g.ntria : g.nquad);
      g.surf_id.push_back(id_of(v));
    }
  return g;
}

inline INT_ xf_id_one(const std::vector<INT_> &)
{
  return 1;
}
inline INT_ xf_id_seven(const std::vector<INT_> &)
{
  return 7;
}

} // namespace du_de_face_test

#endif
