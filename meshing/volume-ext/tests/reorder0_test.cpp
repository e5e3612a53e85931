// Tetrahedron compaction with a map that holds garbage on entry: every
// neighbour entry must still follow its element, including the entries of
// elements ahead of the first marked one and below the start index.
#include "ru3_vgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// A row of n tets, each sharing a face with the one before and after it;
// element e carries its own number in its first node so that it can be
// followed through the moves.
struct Reorder0Row {
  std::vector<INT_> iniel, ieliel;
  explicit Reorder0Row(INT_ n) : iniel(4 * (n + 1), 0), ieliel(4 * (n + 1), 0)
  {
    for (INT_ e = 1; e <= n; ++e) {
      iniel[4 * e] = e;
      iniel[4 * e + 1] = 100 + e;
      iniel[4 * e + 2] = 200 + e;
      iniel[4 * e + 3] = 300 + e;
      ieliel[4 * e + 1] = e > 1 ? e - 1 : 0;
      ieliel[4 * e + 2] = e < n ? e + 1 : 0;
    }
  }
};

} // namespace

TEST(Reorder0, NeighboursFollowTheirElementsWhateverTheMapHeldOnEntry)
{
  constexpr INT_ n = 8;
  const struct {
    INT_ start;
    std::vector<INT_> marked;
  } cases[] = {
      {1, {1, 2}},       // marked at the front: the whole row moves
      {1, {3, 7}},       // elements 1 and 2 ahead of the first marked one
      {4, {5, 6}},       // start inside the row; 1 to 3 neither move nor get examined
      {3, {3, 4, 5, 6}}, // half the tail marked
      {1, {8}},          // only the last: nothing moves
  };
  for (const auto &c : cases) {
    Reorder0Row row(n);
    std::vector<INT_> mark(n + 1, 0), map(n + 1, 7777);
    for (const INT_ e : c.marked)
      mark[e] = 1;
    INT_ first = 0;
    ru3_reorder0(&first, c.start, n, row.ieliel.data(), row.iniel.data(), map.data(), mark.data(), 0.0);
    const std::string what =
        "start " + std::to_string(c.start) + ", first marked " + std::to_string(c.marked[0]);
    EXPECT_EQ(first, n - static_cast<INT_>(c.marked.size()) + 1) << what;
    std::vector<INT_> where(n + 1, 0);
    for (INT_ e = 1; e <= n; ++e) {
      const INT_ id = row.iniel[4 * e];
      ASSERT_GE(id, 1) << what;
      ASSERT_LE(id, n) << what;
      where[id] = e;
      EXPECT_EQ(row.iniel[4 * e + 1], 100 + id) << what;
      EXPECT_EQ(mark[e] != 0, std::find(c.marked.begin(), c.marked.end(), id) != c.marked.end()) << what;
      // Unmarked elements first, marked ones after them.
      EXPECT_EQ(mark[e] != 0, e >= first) << what;
      // Every map entry that was read was set: an element numbered through
      // the map is one of the row's.
      EXPECT_GE(map[e], 1) << what;
      EXPECT_LE(map[e], n) << what;
    }
    for (INT_ id = 1; id < c.start; ++id)
      EXPECT_EQ(where[id], id) << what;
    for (INT_ id = 1; id <= n; ++id) {
      const INT_ e = where[id];
      EXPECT_EQ(row.ieliel[4 * e + 1], id > 1 ? where[id - 1] : 0) << what << ", element " << id;
      EXPECT_EQ(row.ieliel[4 * e + 2], id < n ? where[id + 1] : 0) << what << ", element " << id;
    }
  }
}
