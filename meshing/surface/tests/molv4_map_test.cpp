// Boundary edge and face maps on small hand-made triangulations.
#include "molv4.h"
#include "molv4_gg.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Unit square with a centre node 5, four trias (1,2,5) (2,3,5) (3,4,5)
// (4,1,5), each with its outer edge on side 2.
const std::vector<INT_> k_fan = {0, 0, 0, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5};
// Unit square split along 1-3: tria 1 (1,2,3) holds edges 1-2 (side 2) and
// 2-3 (side 0).
const std::vector<INT_> k_pair = {0, 0, 0, 1, 2, 3, 1, 3, 4};
const std::vector<INT_> k_loop = {0, 0, 1, 2, 2, 3, 3, 4, 4, 1};

std::vector<INT_> face_ids(INT_ max_id, INT_ n_edges, const std::vector<INT_> &edge_ids,
                           const std::vector<INT_> &edges, const std::vector<INT_> &trias,
                           const INT_ *surf_ids = nullptr)
{
  INT_ *face = nullptr;
  const INT_ nt = static_cast<INT_>(trias.size() / 3) - 1, ne = static_cast<INT_>(edges.size() / 2) - 1;
  EXPECT_EQ(molv4_idibf_be(5, n_edges, max_id, ne, nt, 5, edge_ids.data(), surf_ids, &face, edges.data(),
                           trias.data()),
            0);
  std::vector<INT_> out(face + 1, face + nt + 1);
  ug_free(face);
  return out;
}

TEST(SurfaceMaps, FaceIdsOfAnEdgeIdFile)
{
  // Edges 1-2 id 12, 2-3 id -3, 3-4 id 0, and 1-4 against every tria.
  const std::vector<INT_> edges = {0, 0, 1, 2, 2, 3, 3, 4, 1, 4};
  const std::vector<INT_> ids = {0, 12, -3, 0, 1};
  EXPECT_EQ(face_ids(7, 40, ids, edges, k_fan), (std::vector<INT_>{22, 103, 5, 5}));
  const INT_ surf[] = {0, 31, 32, 33, 34};
  EXPECT_EQ(face_ids(7, 40, ids, edges, k_fan, surf), (std::vector<INT_>{22, 103, 33, 34}));

  struct Case {
    INT_ max_id, n_edges, g, h;
  } cases[] = {{7, 40, 10, 100}, {10, 40, 10, 100}, {11, 40, 100, 1000}, {7, 95, 10, 1000}, {0, 0, 10, 100}};
  const std::vector<INT_> edge_in = {0, 0, 1, 2, 2, 3};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.max_id);
    EXPECT_EQ(face_ids(c.max_id, c.n_edges, {0, 1, -1}, edge_in, k_fan),
              (std::vector<INT_>{c.g + 1, c.h + 1, 5, 5}));
  }
  // Two boundary edges on one tria: the lower side (0: edge 2-3) decides.
  EXPECT_EQ(face_ids(7, 40, {0, 1, 2, 3, 4}, k_loop, k_pair), (std::vector<INT_>{12, 13}));
}

TEST(SurfaceMaps, EdgeToSideMap)
{
  const std::vector<INT_> edges = {0, 0, 1, 2, 2, 3, 3, 4, 1, 4};
  INT_ *map = nullptr, *list = nullptr, *index = nullptr;
  ASSERT_EQ(molv4_ibeibf2(4, 4, 5, edges.data(), k_fan.data(), &map, &list, &index), 0);
  EXPECT_EQ(std::vector<INT_>(map + 3, map + 15), (std::vector<INT_>{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(index[6] - index[1], 12); // every tria listed under its three nodes
  ug_free(map);
  ug_free(list);
  ug_free(index);
}

TEST(SurfaceMaps, BoundarySidesInTheNeighbourArray)
{
  // Edge 5 (1,5) is an inner side: tria 4 (4,1,5) runs it forwards on side 0,
  // tria 1 (1,2,5) backwards on side 1.
  const std::vector<INT_> edges = {0, 0, 1, 2, 2, 3, 3, 4, 4, 1, 1, 5};
  std::vector<INT_> nbr = {0, 0, 0, 2, 4, -99, 3, 1, 0, 4, 2, 0, 1, 3, 0};
  std::vector<INT_> edge_tria(6, 7), ew(8), nw(8);
  molv4_ibfibe(5, 5, 4, edges.data(), ew.data(), nw.data(), edge_tria.data(), nbr.data(), k_fan.data());
  EXPECT_EQ(nbr, (std::vector<INT_>{0, 0, 0, 2, -5, -1, 3, 1, -2, 4, 2, -3, -5, 3, -4}));
  EXPECT_EQ(std::vector<INT_>(edge_tria.begin() + 1, edge_tria.end()), (std::vector<INT_>{1, 2, 3, 4, 4}));
}

} // namespace
