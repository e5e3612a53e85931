// Unique faces of a volume grid: record layout, pairing, split faces and
// the refusals.
#include "du_de.h"
#include "du_de_face_grid.h"
#include "mixed_grid.h"
#include "ug_test_util.h"

#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace
{

using du_de_face_test::xf_grid;
using du_de_face_test::xf_id_one;
using du_de_face_test::xf_id_seven;

// Each face takes two records in a row, one per side, so trias holds 2 * nt records and quads 2 *
// nq. A record is the nodes, the owner and a flag. A positive owner is a cell number, a negative
// one a surface ID with its sign changed. The flag is 0 where the owner's outward order, or the
// boundary face as stored, runs the same way as the record, and 1 where it runs the other way.
struct XfResult {
  int status = -1;
  INT_ nt = 0, nq = 0, nid = 0;
  std::vector<INT_> count;
  std::vector<std::array<INT_, 5>> trias;
  std::vector<std::array<INT_, 6>> quads;
};

// Runs the extraction and copies its raw arrays into vectors before they are freed. The ids
// argument replaces the grid's surface IDs, so a test can pass bad ones without changing the grid.
XfResult xf_extract(const fixtures::MixedGrid &g, const INT_ *ids = nullptr)
{
  XfResult r;
  INT_ *count = nullptr, *t = nullptr, *q = nullptr;
  r.status = ru3_extract_faces_from_volume_elements(g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                                                    ids ? ids : g.surf_id.data(), g.quad.data(),
                                                    g.tria.data(), g.hex.data(), g.pyr.data(), g.pri.data(),
                                                    g.tet.data(), &r.nt, &r.nq, &r.nid, &count, &t, &q);
  if (r.status == 0) {
    // The count array is indexed by surface ID, so its length is the highest ID plus one, with
    // entry 0 unused.
    INT_ top = 0;
    for (INT_ f = 1; f <= g.nface(); ++f)
      top = std::max(top, (ids ? ids : g.surf_id.data())[f]);
    r.count.assign(count, count + top + 1);
    for (INT_ k = 0; k < 2 * r.nt; ++k)
      r.trias.push_back({t[5 * k], t[5 * k + 1], t[5 * k + 2], t[5 * k + 3], t[5 * k + 4]});
    for (INT_ k = 0; k < 2 * r.nq; ++k)
      r.quads.push_back({q[6 * k], q[6 * k + 1], q[6 * k + 2], q[6 * k + 3], q[6 * k + 4], q[6 * k + 5]});
  }
  ug_free(count);
  ug_free(t);
  ug_free(q);
  return r;
}

// Every pair: same nodes, owners ascending, and (for a consistently
// oriented grid) opposite flags, the arrays in ascending order.
template <class Rec> void xf_expect_paired(const std::vector<Rec> &r)
{
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(r.size() % 2, 0u);
  for (std::size_t k = 0; k < r.size(); k += 2) {
    // The node count follows from the record: 5 - 2 = 3 for a tria, 6 - 2 = 4 for a quad. r[k][n]
    // is then the owner and r[k][n + 1] the flag.
    const std::size_t n = r[k].size() - 2;
    EXPECT_TRUE(std::equal(r[k].begin(), r[k].begin() + n, r[k + 1].begin())) << k;
    // Ascending owners put the negative boundary entry ahead of the cell, so the second record of
    // a pair has to be a cell.
    EXPECT_LT(r[k][n], r[k + 1][n]) << k;
    EXPECT_NE(r[k][n + 1], r[k + 1][n + 1]) << k;
    EXPECT_GT(r[k + 1][n], 0) << k;
  }
  // The last item, the flag, is left out: the order rests on nodes and owner alone.
  EXPECT_TRUE(std::is_sorted(r.begin(), r.end(), [](const Rec &a, const Rec &b) {
    return std::lexicographical_compare(a.begin(), a.end() - 1, b.begin(), b.end() - 1);
  }));
}

TEST(Ru3ExtractFaces, OneTetIsFourBoundaryPairs)
{
  const auto g = xf_grid({{1, 2, 3, 4}}, {}, {}, xf_id_seven);
  const XfResult r = xf_extract(g);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.nt, 4);
  EXPECT_EQ(r.nq, 0);
  EXPECT_EQ(r.nid, 1);
  // With the single surface ID 7 the array has eight entries, and the four faces are counted in
  // the last.
  EXPECT_EQ(r.count, (std::vector<INT_>{0, 0, 0, 0, 0, 0, 0, 4}));
  xf_expect_paired(r.trias);
  for (std::size_t k = 0; k < r.trias.size(); k += 2) {
    EXPECT_EQ(r.trias[k][3], -7);
    EXPECT_EQ(r.trias[k + 1][3], 1);
  }
}

TEST(Ru3ExtractFaces, TwoTetsShareOneFacePairedByCellNumber)
{
  const auto g = xf_grid({{1, 2, 3, 4}, {1, 3, 2, 5}}, {}, {}, xf_id_one);
  ASSERT_EQ(g.ntria, 6);
  const XfResult r = xf_extract(g);
  ASSERT_EQ(r.status, 0);
  // Eight tet sides and six boundary faces make 14 records, which is seven pairs.
  EXPECT_EQ(r.nt, 7);
  xf_expect_paired(r.trias);
  // The shared face (1, 2, 3) comes first by its nodes.
  EXPECT_EQ(r.trias[0], (std::array<INT_, 5>{1, 2, 3, 1, 1}));
  // Tet 1 has the face as (1, 3, 2) seen from outside, against the record, so its flag is 1. Tet 2
  // has it as (1, 2, 3), hence 0.
  EXPECT_EQ(r.trias[1], (std::array<INT_, 5>{1, 2, 3, 2, 0}));
}

TEST(Ru3ExtractFaces, NodeOrderAndFlagsOfTriaAndQuadRecords)
{
  // A pyramid listing its base as (4, 7, 2, 9): the boundary quad is stored
  // (4, 9, 2, 7). A tet listing (5, 3, 8): the boundary tria is (8, 3, 5).
  const auto p = xf_grid({}, {{4, 7, 1, 9, 2}}, {}, xf_id_one);
  const XfResult rp = xf_extract(p);
  ASSERT_EQ(rp.status, 0);
  ASSERT_EQ(rp.quads.size(), 2u);
  // A quad starts at its lowest node and runs towards the lower of that node's two neighbours,
  // here 2, then 7. The nodes are not sorted, since (2, 4, 7, 9) would lose which corners are
  // opposite.
  EXPECT_EQ(rp.quads[0], (std::array<INT_, 6>{2, 7, 4, 9, -1, 0}));
  EXPECT_EQ(rp.quads[1], (std::array<INT_, 6>{2, 7, 4, 9, 1, 1}));
  xf_expect_paired(rp.trias);

  const auto t = xf_grid({{5, 3, 1, 8}}, {}, {}, xf_id_one);
  const XfResult rt = xf_extract(t);
  ASSERT_EQ(rt.status, 0);
  const auto it = std::find_if(rt.trias.begin(), rt.trias.end(),
                               [](const auto &r) { return r[0] == 3 && r[1] == 5 && r[2] == 8; });
  ASSERT_NE(it, rt.trias.end());
  // The search stops at the first record of the pair, the boundary side, so it[1] is the cell's
  // side of the same face.
  EXPECT_EQ(it[0], (std::array<INT_, 5>{3, 5, 8, -1, 0}));
  EXPECT_EQ(it[1], (std::array<INT_, 5>{3, 5, 8, 1, 1}));
}

TEST(Ru3ExtractFaces, HexFaceSplitByTwoTetsIsAnsweredByTheHex)
{
  // Hex 1..8 (face (1, 2, 6, 5) outward); two tets across it, split along
  // 1-6, with apex 9.
  const auto g = xf_grid({{1, 6, 2, 9}, {1, 5, 6, 9}}, {}, {{1, 2, 3, 4, 5, 6, 7, 8}}, xf_id_one,
                         {{1, 2, 6, 5}, {1, 6, 2}, {1, 5, 6}});
  // The last argument lists the faces at the split, which are not part of the surface. That leaves
  // five of the hex's six quads, and four of the eight tet sides once the two halves and both
  // sides of the shared face are gone.
  ASSERT_EQ(g.nquad, 5);
  ASSERT_EQ(g.ntria, 4);
  const XfResult r = xf_extract(g);
  ASSERT_EQ(r.status, 0);
  // The split quad itself must not appear; it is replaced by its two halves among the trias.
  EXPECT_EQ(r.nq, 5); // the hex's other faces
  EXPECT_EQ(r.nt, 7); // four boundary trias, the shared tet face, the halves
  EXPECT_EQ(r.nt * 2, static_cast<INT_>(r.trias.size()));
  xf_expect_paired(r.trias);
  xf_expect_paired(r.quads);
  int halves = 0;
  // Cells are numbered with the tets first, so the hex is cell 3, the higher owner, and stands
  // second in each pair.
  for (std::size_t k = 0; k < r.trias.size(); k += 2)
    if (r.trias[k + 1][3] == 3) { // the hex is cell 3
      ++halves;
      EXPECT_TRUE(r.trias[k][3] == 1 || r.trias[k][3] == 2);
    }
  EXPECT_EQ(halves, 2);
}

TEST(Ru3ExtractFaces, MixedCubePairsEveryFaceAndItsSplitFaces)
{
  const fixtures::MixedGrid g = fixtures::mixed_cube(4);
  const XfResult r = xf_extract(g);
  ASSERT_EQ(r.status, 0);
  xf_expect_paired(r.trias);
  xf_expect_paired(r.quads);
  EXPECT_EQ(r.nid, 6);
  // Counts the records with a positive owner, those that belong to a cell.
  INT_ faces_of_cells = 0;
  for (const auto &t : r.trias)
    faces_of_cells += t[3] > 0;
  for (const auto &q : r.quads)
    faces_of_cells += q[4] > 0;
  // Every record beyond the boundary's is a cell's face; the split halves
  // add tria faces beyond the plain count.
  EXPECT_GT(2 * r.nt, 4 * g.npyr + 4 * g.ntet + 2 * g.npri + g.ntria);
  // Whatever is not a cell's record must be one of the boundary faces, each used once. For the two
  // tets above this would read 14 - 6 = 8.
  EXPECT_EQ(2 * r.nq + 2 * r.nt - g.nface(), faces_of_cells);
}

TEST(Ru3ExtractFaces, RefusalsReportTheirNumbers)
{
  // Stays alive for the whole test, so the list at the end holds the messages of all the refusals
  // in order.
  fixtures::CapturedLines lines;
  fixtures::MixedGrid empty;
  EXPECT_EQ(xf_extract(empty).status, 347);
  const auto g = xf_grid({{1, 2, 3, 4}}, {}, {}, xf_id_one);
  for (INT_ bad : {0, -3}) {
    std::vector<INT_> ids = g.surf_id;
    // Index 2 is boundary face 2, the number the message has to name.
    ids[2] = bad;
    EXPECT_EQ(xf_extract(g, ids.data()).status, 348);
  }
  // A boundary tria on no cell.
  fixtures::MixedGrid extra = g;
  // The new tria needs its node, its count and a valid surface ID as well. Otherwise the call
  // would not get as far as the pairing, where (1, 2, 5) finds no cell with that face.
  extra.add_node(5, 0, 0);
  extra.tria.insert(extra.tria.end(), {1, 2, 5});
  ++extra.ntria;
  extra.surf_id.push_back(1);
  EXPECT_EQ(xf_extract(extra).status, 349);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{
                                "*** ERROR 347 : number of cells for face extraction are zero ***",
                                "*** ERROR 348 : error extracting cell faces ***",
                                "*** boundary face 2 has surface ID 0; surface IDs must be 1 or more ***",
                                "*** ERROR 348 : error extracting cell faces ***",
                                "*** boundary face 2 has surface ID -3; surface IDs must be 1 or more ***",
                                "*** ERROR 349 : extracted cell faces are mismatched ***"}));
}

// Lets the first allocation fail, then the second, and so on, expecting the same status and the
// same single message each time. The run in which no failure was injected has passed every
// allocation; it must succeed and ends the loop.
TEST(Ru3ExtractFaces, AllocationFailureAtEveryStepGives100317)
{
  const fixtures::MixedGrid g = fixtures::mixed_cube(2);
  for (long n = 1;; ++n) {
    fixtures::CapturedLines lines;
    // The counter tells whether the failure really took place, which the status alone could not
    // show.
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    const XfResult r = xf_extract(g);
    const bool injected = ug_injected_failure_count() > before;
    // Reset straight after the call, so that a failure not yet used up cannot strike later code.
    ug_fail_allocation_after(0);
    if (!injected) {
      EXPECT_EQ(r.status, 0);
      break;
    }
    EXPECT_EQ(r.status, 100317) << n;
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{
                  "*** ERROR 100317 : unable to allocate required array space for face extraction ***"})
        << n;
  }
}

} // namespace
