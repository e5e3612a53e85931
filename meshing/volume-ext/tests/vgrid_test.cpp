// Volume-grid topology and surgery: compaction and renumbering, merging,
// element neighbours and boundary matching, the unique face map, surface
// incidence lists, boundary objects and the split-face store.
#include "mixed_grid.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

using fixtures::CapturedLines;
using fixtures::MixedGrid;

namespace
{

// A grid in counted memory, as ru3_merge_mesh takes and gives it.
struct OwnedGrid {
  // Zero counts with null arrays are the empty grid, which is also what a merge leaves behind in
  // the grid it has emptied. Arrays that are present have an unused row 0.
  INT_ nedge = 0, ntria = 0, nquad = 0, nbnode = 0, ntet = 0, npyr = 0, npri = 0, nhex = 0, nnode = 0;
  INT_ *edge_id = nullptr, *edge = nullptr, *bc = nullptr, *id = nullptr, *rf = nullptr, *tria = nullptr,
       *quad = nullptr, *vol_id = nullptr, *tet = nullptr, *pyr = nullptr, *pri = nullptr, *hex = nullptr;
  double *xyz = nullptr, *spacing = nullptr, *thickness = nullptr;

  OwnedGrid() = default;
  // The destructor frees the arrays, so a copied object would free them a second time.
  OwnedGrid(const OwnedGrid &) = delete;
  OwnedGrid &operator=(const OwnedGrid &) = delete;
  ~OwnedGrid()
  {
    for (INT_ *a : {edge_id, edge, bc, id, rf, tria, quad, vol_id, tet, pyr, pri, hex})
      ug_free(a);
    for (double *a : {xyz, spacing, thickness})
      ug_free(a);
  }
  // The arrays must come from the ug_ allocator, because the merge takes them over and the
  // destructor releases them with ug_free. The storage of a vector could not be handed on this
  // way.
  template <class T> static T *copy(const std::vector<T> &v)
  {
    INT_ error = 0;
    T *a = ug_alloc_array<T>(&error, v.size());
    std::copy(v.begin(), v.end(), a);
    return a;
  }
  // The grid shifted by dx along x; every optional array on request.
  void take(const MixedGrid &g, double dx, bool with_ids, bool with_bc, bool with_nodes_data)
  {
    ntria = g.ntria;
    nquad = g.nquad;
    ntet = g.ntet;
    npyr = g.npyr;
    npri = g.npri;
    nhex = g.nhex;
    nnode = g.nnode;
    // Collects the distinct nodes of the faces, skipping row 0 (3 entries for trias, 4 for quads),
    // which would otherwise count node 0 as a boundary node.
    std::set<INT_> on_faces(g.tria.begin() + 3, g.tria.end());
    on_faces.insert(g.quad.begin() + 4, g.quad.end());
    nbnode = static_cast<INT_>(on_faces.size());
    std::vector<double> x = g.xyz;
    // Starts at row 1 and steps by whole rows, so that just the x values move.
    for (std::size_t i = 3; i < x.size(); i += 3)
      x[i] += dx;
    xyz = copy(x);
    tria = copy(g.tria);
    quad = copy(g.quad);
    tet = copy(g.tet);
    pyr = copy(g.pyr);
    pri = copy(g.pri);
    hex = copy(g.hex);
    if (with_ids) {
      id = copy(g.surf_id);
      vol_id = copy(g.vol_id());
    }
    if (with_bc) {
      // The values 2 and 4 differ from the defaults 1 and 0 that a merge fills in, so a test can
      // tell kept values from made ones. The same holds for 0.25 and 0.5 below against a default
      // of 0.
      std::vector<INT_> b(static_cast<std::size_t>(g.nface()) + 1, 2), r(b.size(), 4);
      bc = copy(b);
      rf = copy(r);
    }
    if (with_nodes_data) {
      std::vector<double> s(static_cast<std::size_t>(nnode) + 1, 0.25), t(s.size(), 0.5);
      spacing = copy(s);
      thickness = copy(t);
    }
  }
  // Everything a test compares: counts and the contents of every array.
  std::string state() const
  {
    std::string s =
        ug_sprintf("%i %i %i %i %i %i %i %i %i|", nedge, ntria, nquad, nbnode, ntet, npyr, npri, nhex, nnode);
    // A missing array is written as "null", which keeps it apart from an array that is present but
    // has no entries. The comma with void() gives both exits of the lambda the same return type.
    auto ints = [&](const INT_ *a, std::int64_t n) {
      if (!a)
        return s += "null|", void();
      for (std::int64_t i = 1; i <= n; ++i)
        s += std::to_string(a[i]) + ",";
      s += "|";
    };
    auto reals = [&](const double *a, std::int64_t n) {
      if (!a)
        return s += "null|", void();
      // Seventeen significant digits tell any two different doubles apart, so equal strings mean
      // equal values and not just close ones.
      for (std::int64_t i = 1; i <= n; ++i)
        s += ug_sprintf("%.17g,", a[i]);
      s += "|";
    };
    const INT_ nface = ntria + nquad, nvol = ntet + npyr + npri + nhex;
    // The factors below are 64-bit constants, so the lengths are worked out in 64 bits before they
    // reach the lambdas.
    ints(edge_id, nedge);
    ints(edge, 2LL * nedge);
    ints(bc, nface);
    ints(id, nface);
    ints(rf, nface);
    ints(tria, 3LL * ntria);
    ints(quad, 4LL * nquad);
    ints(vol_id, nvol);
    ints(tet, 4LL * ntet);
    ints(pyr, 5LL * npyr);
    ints(pri, 6LL * npri);
    ints(hex, 8LL * nhex);
    reals(xyz, 3LL * nnode);
    reals(spacing, nnode);
    reals(thickness, nnode);
    return s;
  }
};

// Counts and arrays of both grids go in by address because the merge replaces them. With last = 0
// the result is left in acc and add is emptied; with last = 1 the result is in add and acc is
// emptied.
int merge(INT_ last, OwnedGrid &add, INT_ volume_id, OwnedGrid &acc)
{
  return ru3_merge_mesh(last, &add.nedge, &add.ntria, &add.nquad, &add.nbnode, &add.ntet, &add.npyr,
                        &add.npri, &add.nhex, &add.nnode, volume_id, &add.edge_id, &add.edge, &add.bc,
                        &add.id, &add.rf, &add.tria, &add.quad, &add.vol_id, &add.tet, &add.pyr, &add.pri,
                        &add.hex, &add.xyz, &add.spacing, &add.thickness, &acc.nedge, &acc.ntria, &acc.nquad,
                        &acc.nbnode, &acc.ntet, &acc.npyr, &acc.npri, &acc.nhex, &acc.nnode, &acc.edge_id,
                        &acc.edge, &acc.bc, &acc.id, &acc.rf, &acc.tria, &acc.quad, &acc.vol_id, &acc.tet,
                        &acc.pyr, &acc.pri, &acc.hex, &acc.xyz, &acc.spacing, &acc.thickness);
}

double total_volume(const OwnedGrid &g)
{
  // The routine returns six times the volume, the plain determinant sum for tets, hence the
  // division.
  return ru3_tvolm(g.ntet, g.npyr, g.npri, g.nhex, g.tet, g.pyr, g.pri, g.hex, g.xyz) / 6.0;
}

const MixedGrid &vgrid_cube4()
{
  static const MixedGrid g = fixtures::mixed_cube(4);
  return g;
}

} // namespace

// ---------------------------------------------------------------------------
// Compaction and renumbering
// ---------------------------------------------------------------------------

TEST(Compaction, EdgeCasesOfTheSwapCompaction)
{
  // Five trias with a per-face value; the tet neighbour entry -f follows.
  const struct {
    // A nonzero mark sends a face to the tail. The value first is where the tail starts, so it is
    // 6 for five faces with no mark, and map gives the new number of each old face.
    std::vector<INT_> mark;
    INT_ first;
    std::vector<INT_> map;
  } cases[] = {{{0, 0, 0, 0, 0, 0}, 6, {}},
               {{0, 0, 0, 0, 1, 1}, 4, {0, 1, 2, 3, 4, 5}},
               {{0, 1, 0, 0, 0, 0}, 5, {0, 5, 2, 3, 4, 1}}};
  for (std::size_t c = 0; c < 3; ++c) {
    // The -7 in map shows whether the routine wrote to it: with nothing marked it must leave the
    // map as it is.
    std::vector<INT_> mark = cases[c].mark, map(6, -7), value{0, 10, 20, 30, 40, 50};
    std::vector<INT_> tria{0, 0, 0, 1, 2, 3, 2, 3, 4, 3, 4, 5, 4, 5, 6, 5, 6, 7};
    // The row of the one tet lists faces 1 and 5 as negative numbers. These are the two faces that
    // trade places in the third case, so both entries have to change.
    std::vector<INT_> ieliel{0, 0, 0, 0, -1, -5, 0, 0};
    INT_ first = 0;
    ru3_reorder0bf(&first, 5, 1, value.data(), nullptr, nullptr, ieliel.data(), tria.data(), nullptr, nullptr,
                   map.data(), mark.data());
    EXPECT_EQ(first, cases[c].first) << c;
    if (cases[c].map.empty()) {
      EXPECT_EQ(value, (std::vector<INT_>{0, 10, 20, 30, 40, 50}));
      EXPECT_EQ(map, std::vector<INT_>(6, -7));
      continue;
    }
    EXPECT_EQ(std::vector<INT_>(map.begin() + 1, map.end()),
              std::vector<INT_>(cases[c].map.begin() + 1, cases[c].map.end()))
        << c;
    // A face must carry its value to its new place. In the third case face 1 goes to 5, so
    // value[5] is 10.
    for (INT_ f = 1; f <= 5; ++f)
      EXPECT_EQ(value[map[f]], 10 * f) << c;
    // The negative entries follow the faces: in the third case -1 turns into -5 and -5 into -1.
    EXPECT_EQ(ieliel[4], -map[1]);
    EXPECT_EQ(ieliel[5], -map[5]);
  }
}

TEST(Compaction, TetsMoveWithTheirNeighboursAndALimitStopsThem)
{
  // Three tets in a row: 1-2 and 2-3 share faces.
  std::vector<INT_> tet{0, 0, 0, 0, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6};
  // Tet 1 lists 2 in its last slot, tet 2 lists 1 and 3, and tet 3 lists 2 in its first slot.
  // Swapping tets 1 and 3 thus changes both entries of the row in the middle, although tet 2
  // itself does not move.
  std::vector<INT_> ieliel{0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 3, 2, 0, 0, 0};
  std::vector<INT_> mark{0, 1, 0, 0}, map(4, 0);
  INT_ first = 0;
  ru3_reorder0(&first, 1, 3, ieliel.data(), tet.data(), map.data(), mark.data(), 0.9);
  EXPECT_EQ(first, 1); // two of three kept in the tail: below the limit
  EXPECT_EQ(tet[4], 1);
  // The same call with a limit of 0 goes through: tet 1 changes places with tet 3 and the tail
  // starts at 3.
  ru3_reorder0(&first, 1, 3, ieliel.data(), tet.data(), map.data(), mark.data(), 0.0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(std::vector<INT_>(tet.begin() + 4, tet.begin() + 8), (std::vector<INT_>{3, 4, 5, 6}));
  EXPECT_EQ(std::vector<INT_>(tet.begin() + 12, tet.end()), (std::vector<INT_>{1, 2, 3, 4}));
  // Old tet 3 (now 1) neighbours old 2; old 1 (now 3) neighbours old 2.
  EXPECT_EQ(ieliel[4 + 0], 2);
  EXPECT_EQ(ieliel[12 + 3], 2);
  EXPECT_EQ(ieliel[8 + 0], 3);
  EXPECT_EQ(ieliel[8 + 3], 1);
  // The mark travels with its tet, so after the swap it is found at the new number and still
  // describes the same tet.
  EXPECT_EQ(mark[3], 1);
}

TEST(Compaction, BoundaryFirstRenumbering)
{
  // Nodes 1 and 5 interior, 2, 3, 4, 6 on the one face pair.
  std::vector<INT_> tria{0, 0, 0, 2, 3, 4, 2, 4, 6};
  std::vector<INT_> tet{0, 0, 0, 0, 1, 2, 3, 4, 5, 2, 4, 6};
  std::vector<double> xyz(21), a(7), b(7);
  // The x coordinate holds the old node number, so any node can be recognised after the
  // renumbering, and the two data arrays are multiples of it.
  for (int i = 1; i <= 6; ++i) {
    xyz[3 * i] = i;
    a[i] = 10 * i;
    b[i] = 100 * i;
  }
  std::vector<INT_> map(7), mark(7);
  INT_ nb = -1;
  ru3_reorderb(2, 2, 0, 0, 0, 6, &nb, 0, tria.data(), tet.data(), nullptr, nullptr, nullptr, nullptr,
               map.data(), mark.data(), a.data(), nullptr, b.data(), nullptr, nullptr, nullptr, xyz.data());
  EXPECT_EQ(nb, -1); // test mode: an interior node comes first
  // A count of 0 asks for the renumbering itself, where -1 above only tested the order and left -1
  // for a grid that is not in order.
  nb = 0;
  ru3_reorderb(2, 2, 0, 0, 0, 6, &nb, 0, tria.data(), tet.data(), nullptr, nullptr, nullptr, nullptr,
               map.data(), mark.data(), a.data(), nullptr, b.data(), nullptr, nullptr, nullptr, xyz.data());
  EXPECT_EQ(nb, 4);
  for (std::size_t i = 3; i < tria.size(); ++i)
    EXPECT_LE(tria[i], 4);
  // Here n is a new number and x gives the old one. Data that had not moved along with its
  // coordinates would no longer be 10 or 100 times that value.
  for (INT_ n = 1; n <= 6; ++n) {
    EXPECT_EQ(a[n], 10 * xyz[3 * n]) << n;
    EXPECT_EQ(b[n], 100 * xyz[3 * n]) << n;
  }
  // Already in order: the count and the identity.
  nb = 0;
  ru3_reorderb(2, 2, 0, 0, 0, 6, &nb, 0, tria.data(), tet.data(), nullptr, nullptr, nullptr, nullptr,
               map.data(), mark.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, xyz.data());
  EXPECT_EQ(nb, 4);
  // Entry 0 is unused and is compared with itself, so the check makes no demand on it.
  EXPECT_EQ(map, (std::vector<INT_>{map[0], 1, 2, 3, 4, 5, 6}));
}

TEST(Compaction, ArraysAAndBChangeOnlyWithinTheBoundaryRange)
{
  // Node 1 marked, swapped with node 4 (beyond the range 3): A and B stay.
  std::vector<INT_> tria{0, 0, 0, 1, 2, 3};
  // The arrays a and b end at node 3, as data kept for boundary nodes only would. Moving them
  // along with the swap of 1 and 4 would reach past their end. The array eight covers all four
  // nodes and must follow.
  std::vector<double> xyz(15), a{0, 1, 2, 3}, b{0, 5, 6, 7}, eight{0, 1, 2, 3, 4};
  std::vector<INT_> map(5), mark{0, 1, 0, 0, 0};
  INT_ first = 0;
  ru3_reorder0n(&first, 1, 0, 0, 0, 0, 4, 3, 0, tria.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                map.data(), mark.data(), a.data(), eight.data(), b.data(), nullptr, nullptr, nullptr,
                xyz.data());
  // One marked node of four leaves the tail starting at 4. The node in the tria is renumbered to
  // match.
  EXPECT_EQ(first, 4);
  EXPECT_EQ(map[1], 4);
  EXPECT_EQ(a, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(b, (std::vector<double>{0, 5, 6, 7}));
  EXPECT_EQ(eight, (std::vector<double>{0, 4, 2, 3, 1}));
  EXPECT_EQ(tria[3], 4);
}

// ---------------------------------------------------------------------------
// Merging
// ---------------------------------------------------------------------------

TEST(Merge, TwoCubesSideBySideSumTheirCountsAndComeBackBoundaryFirst)
{
  const MixedGrid &g = fixtures::mixed_cube(2);
  // The cubes touch in the plane x = 1: the first spans 0 to 1 and the second is shifted to 1 to
  // 2.
  OwnedGrid acc, a, b;
  a.take(g, 0.0, true, true, true);
  b.take(g, 1.0, true, true, true);
  ASSERT_EQ(merge(0, a, 1, acc), 0);
  // The merge has taken the arrays over, so the added grid is back to zero counts and null
  // pointers and its destructor has nothing to free.
  EXPECT_TRUE(a.state() == OwnedGrid().state());
  // As the last merge, this one leaves the total in b and empties the accumulated grid, the other
  // way round from the call above.
  ASSERT_EQ(merge(1, b, 2, acc), 0);
  EXPECT_EQ(acc.state(), OwnedGrid().state());
  EXPECT_EQ(b.nnode, 2 * g.nnode); // the touching sides are kept twice
  EXPECT_EQ(b.ntria, 2 * g.ntria);
  EXPECT_EQ(b.nquad, 2 * g.nquad);
  EXPECT_EQ(b.nhex, 2 * g.nhex);
  EXPECT_EQ(b.npri, 2 * g.npri);
  INT_ highest = 0;
  // The highest node number on a face equals the number of boundary nodes just when these are
  // numbered first and without gaps. This is what shows that the interior nodes of the first cube
  // were moved behind the boundary nodes of the second.
  ru3_nnodeb(b.ntria, b.nquad, &highest, b.tria, b.quad);
  EXPECT_EQ(b.nbnode, highest);
  EXPECT_NEAR(total_volume(b), 2.0, 1e-12);
  // Faces keep their values, volume IDs their grid's.
  for (INT_ f = 1; f <= b.ntria + b.nquad; ++f)
    ASSERT_TRUE(b.bc[f] == 2 && b.rf[f] == 4 && b.id[f] >= 1 && b.id[f] <= 6) << f;
  const std::vector<INT_> ids = g.vol_id();
  // Both grids bring their own volume IDs, and these win over the numbers 1 and 2 passed to the
  // merge.
  EXPECT_EQ(b.vol_id[1], ids[1]);
  // The first grid's elements lie at x < 1, the second's at x > 1.
  for (INT_ e = 1; e <= b.nhex; ++e) {
    // The mean x of the eight corners tells which cube a hex lies in. The first nhex numbers must
    // belong to the cube at x below 1, so the order of the grids is kept within a type.
    double cx = 0;
    for (int k = 0; k < 8; ++k)
      cx += b.xyz[3 * b.hex[8 * e + k]] / 8;
    EXPECT_EQ(cx < 1.0, e <= g.nhex) << e;
  }
}

TEST(Merge, AnArrayOnlyOneGridHasGetsTheDefaultsForTheOther)
{
  const MixedGrid &g = fixtures::mixed_cube(1);
  OwnedGrid acc, a, b;
  a.take(g, 0.0, false, true, true);  // BC and node data, no IDs
  b.take(g, 1.0, true, false, false); // IDs, no BC
  ASSERT_EQ(merge(0, a, -3, acc), 0);
  for (INT_ e = 1; e <= acc.nhex; ++e)
    EXPECT_EQ(acc.vol_id[e], 0); // a volume ID below 0 counts as 0
  ASSERT_EQ(merge(0, b, 5, acc), 0);
  const INT_ nq = g.nquad;
  ASSERT_EQ(acc.nquad, 2 * nq);
  // Faces are numbered trias first, so using the quad number as the face number relies on this
  // cube having no trias. The first nq faces lack IDs and get 1; the next nq lack BC and flags and
  // get 1 and 0.
  for (INT_ q = 1; q <= nq; ++q) {
    EXPECT_EQ(acc.id[q], 1);
    EXPECT_EQ(acc.bc[q], 2);
    EXPECT_EQ(acc.rf[q], 4);
    EXPECT_EQ(acc.id[nq + q], g.surf_id[q]);
    EXPECT_EQ(acc.bc[nq + q], 1);
    EXPECT_EQ(acc.rf[nq + q], 0);
  }
  // The first grid brought node data and keeps it. The nodes of the second follow after nnode and
  // are filled with zeros.
  for (INT_ n = 1; n <= g.nnode; ++n) {
    EXPECT_EQ(acc.spacing[n], 0.25);
    EXPECT_EQ(acc.spacing[g.nnode + n], 0.0);
    EXPECT_EQ(acc.thickness[g.nnode + n], 0.0);
  }
  // Element 2 is the first element of the second grid. It keeps its own ID, and the 5 given to the
  // merge is not used for it.
  EXPECT_EQ(acc.vol_id[2], g.vol_id()[1]);
}

TEST(Merge, AnAllocationFailureAtEveryStepLeavesBothGridsAsTheyWere)
{
  const MixedGrid &g = fixtures::mixed_cube(1);
  // Each pass lets a later allocation fail, starting with the first, until n is larger than the
  // number the merge makes and it succeeds. That pass ends the loop.
  for (long n = 1;; ++n) {
    OwnedGrid acc, first, added;
    first.take(g, 0.0, true, true, false);
    ASSERT_EQ(merge(0, first, 1, acc), 0);
    // The two grids have different optional arrays, so the merge must also allocate the ones that
    // are missing on either side, which adds steps that can fail.
    added.take(g, 1.0, false, false, true);
    const std::string acc_before = acc.state(), added_before = added.state();
    CapturedLines lines;
    // The failure is armed just around the merge and switched off at once, so that the setup and
    // the checks are not hit by it.
    ug_fail_allocation_after(n);
    const int status = merge(0, added, 2, acc);
    ug_fail_allocation_after(0);
    if (status == 0) {
      // Success at a very low n would mean that hardly any failure had been tried.
      EXPECT_GT(n, 3);
      break;
    }
    ASSERT_EQ(status, 100361) << n;
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{"*** ERROR 100361 : unable to allocate required memory ***"});
    // Comparing the full state before and after shows that a failed merge changes neither grid, so
    // the caller can go on using both or free them as usual.
    EXPECT_EQ(acc.state(), acc_before) << n;
    EXPECT_EQ(added.state(), added_before) << n;
  }
}

// ---------------------------------------------------------------------------
// Neighbours and boundary matching
// ---------------------------------------------------------------------------

namespace
{

struct KuhnMatch {
  MixedGrid g = fixtures::kuhn_grid(4);
  // Allocated by ru3_ieliel2 in each test and released by the destructor. Each tet has four
  // entries: a positive neighbour, 0 for an open face, or -f once boundary face f is matched to
  // it.
  INT_ *ieliel = nullptr;
  std::vector<INT_> ielibf, face_work, node_work;
  KuhnMatch()
  {
    // Two entries beyond the faces: the unused row 0 and room for the one extra face that some
    // tests add to the surface.
    ielibf.assign(static_cast<std::size_t>(g.ntria) + 2, 0);
    face_work = ielibf;
    node_work.assign(static_cast<std::size_t>(g.nnode) + 1, 0);
  }
  ~KuhnMatch() { ug_free(ieliel); }
  KuhnMatch(const KuhnMatch &) = delete;
  KuhnMatch &operator=(const KuhnMatch &) = delete;
};

} // namespace

TEST(Neighbours, KuhnCubeNeighboursAreReciprocalAndTheBoundaryCarriesItsFaces)
{
  KuhnMatch m;
  ASSERT_EQ(ru3_ieliel2(m.g.ntet, m.g.nnode, m.g.tet.data(), &m.ieliel), 0);
  INT_ zeros = 0;
  for (INT_ t = 1; t <= m.g.ntet; ++t)
    for (int k = 0; k < 4; ++k) {
      const INT_ u = m.ieliel[4 * t + k];
      zeros += u == 0;
      if (u > 0) {
        // If t lists u, then u must list t once; a second entry would mean that the two tets share
        // two faces.
        ASSERT_EQ(std::count(m.ieliel + 4 * u, m.ieliel + 4 * u + 4, t), 1) << t;
      }
    }
  // Before the matching, the open tet faces must be exactly as many as the boundary trias, one for
  // each.
  EXPECT_EQ(zeros, m.g.ntria);
  ASSERT_EQ(ru3_ieliel3b(m.g.ntria, m.g.ntet, m.g.nnode, nullptr, m.g.tria.data(), m.g.tet.data(),
                         m.ielibf.data(), m.ieliel),
            0);
  // The match is stored on both sides: the face names its tet, and that tet has the zero entry
  // replaced by the negative face number.
  for (INT_ f = 1; f <= m.g.ntria; ++f) {
    const INT_ t = m.ielibf[f];
    ASSERT_GT(t, 0);
    EXPECT_EQ(std::count(m.ieliel + 4 * t, m.ieliel + 4 * t + 4, -f), 1) << f;
  }
  std::vector<INT_> back(static_cast<std::size_t>(m.g.ntria) + 1);
  // Rebuilds the list of tets from the negative entries alone, so it must agree with the list from
  // the matching.
  EXPECT_EQ(ru3_ielibf2(m.g.ntria, m.g.ntet, m.ieliel, back.data()), 0);
  EXPECT_EQ(std::vector<INT_>(back.begin() + 1, back.end()),
            std::vector<INT_>(m.ielibf.begin() + 1, m.ielibf.begin() + 1 + m.g.ntria));
  // One more face than there are marks: the count does not come out and the call reports it with
  // 313.
  EXPECT_EQ(ru3_ielibf2(m.g.ntria + 1, m.g.ntet, m.ieliel, m.ielibf.data()), 313);
}

TEST(Neighbours, AReversedSurfaceIsMatchedOnTheSecondTryAndComesBackReversed)
{
  KuhnMatch m;
  ASSERT_EQ(ru3_ieliel2(m.g.ntet, m.g.nnode, m.g.tet.data(), &m.ieliel), 0);
  std::vector<INT_> tria = m.g.tria;
  // Swapping two nodes of each face turns the whole surface inside out.
  for (INT_ f = 1; f <= m.g.ntria; ++f)
    std::swap(tria[3 * f + 1], tria[3 * f + 2]);
  INT_ unrecovered = -1;
  ASSERT_EQ(ru3_ielibf(0, 0, m.g.ntria, m.g.ntet, m.g.nnode, &unrecovered, nullptr, m.ieliel, tria.data(),
                       m.g.tet.data(), m.face_work.data(), m.node_work.data(), m.ielibf.data(), nullptr),
            0);
  EXPECT_EQ(unrecovered, 0);
  // The routine has turned the faces itself, so the caller's array is changed and now equals the
  // original surface.
  EXPECT_EQ(tria, m.g.tria);
}

TEST(Neighbours, AnInnerFaceIsOnBothTetsWhenTransparentAndOnOneOtherwise)
{
  // Code 5 is the transparent surface, code 1 an ordinary one. All else is the same in both
  // passes.
  for (INT_ bc_inner : {5, 1}) {
    KuhnMatch m;
    ASSERT_EQ(ru3_ieliel2(m.g.ntet, m.g.nnode, m.g.tet.data(), &m.ieliel), 0);
    // An inner face of tet t, towards neighbour u, added as boundary face.
    INT_ t = 0, k = 0;
    // Stops at the first tet face with a neighbour behind it; t is set at that point and ends both
    // loops.
    for (INT_ e = 1; e <= m.g.ntet && !t; ++e)
      for (int j = 0; j < 4 && !t; ++j)
        if (m.ieliel[4 * e + j] > 0) {
          t = e;
          k = j;
        }
    const INT_ u = m.ieliel[4 * t + k];
    // Row k gives the three local nodes of the face opposite node k, in the tet's own order. The
    // push loop below runs from 2 to 0 because boundary faces are stored the other way round.
    static const int opposite[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
    std::vector<INT_> tria = m.g.tria;
    for (int j = 2; j >= 0; --j) // reversed: into t
      tria.push_back(m.g.tet[4 * t + opposite[k][j]]);
    const INT_ nf = m.g.ntria + 1;
    std::vector<INT_> bc(static_cast<std::size_t>(nf) + 1, 1);
    bc[nf] = bc_inner;
    INT_ unrecovered = -1;
    ASSERT_EQ(ru3_ielibf(1, 0, nf, m.g.ntet, m.g.nnode, &unrecovered, bc.data(), m.ieliel, tria.data(),
                         m.g.tet.data(), m.face_work.data(), m.node_work.data(), m.ielibf.data(), nullptr),
              0);
    // Either of the two tets may be the one that is matched, so the test accepts both and works
    // out the other from the result.
    const INT_ matched = m.ielibf[nf], other = matched == t ? u : t;
    ASSERT_TRUE(matched == t || matched == u);
    EXPECT_EQ(std::count(m.ieliel + 4 * matched, m.ieliel + 4 * matched + 4, -nf), 1);
    // A transparent face is marked on both of its tets. An ordinary one is marked on the matched
    // tet alone.
    EXPECT_EQ(std::count(m.ieliel + 4 * other, m.ieliel + 4 * other + 4, -nf), bc_inner == 5 ? 1 : 0);
    // In both cases the link from the other tet to the matched one is cut, so a walk over
    // neighbours cannot pass through the face.
    EXPECT_EQ(std::count(m.ieliel + 4 * other, m.ieliel + 4 * other + 4, matched), 0);
  }
}

TEST(Neighbours, UnrecoveredFacesFailInStrictModeAndAreCountedOtherwise)
{
  KuhnMatch m;
  ASSERT_EQ(ru3_ieliel2(m.g.ntet, m.g.nnode, m.g.tet.data(), &m.ieliel), 0);
  std::vector<INT_> tria = m.g.tria;
  // Appended last, so the original faces keep their numbers and the failing one is nf.
  tria.insert(tria.end(), {1, 2, m.g.nnode}); // a face of no tet
  const INT_ nf = m.g.ntria + 1;
  std::vector<INT_> marks(static_cast<std::size_t>(nf) + 1);
  INT_ unrecovered = 0;
  {
    CapturedLines lines;
    EXPECT_EQ(ru3_ielibf(0, 0, nf, m.g.ntet, m.g.nnode, &unrecovered, nullptr, m.ieliel, tria.data(),
                         m.g.tet.data(), m.face_work.data(), m.node_work.data(), m.ielibf.data(),
                         marks.data()),
              200306);
    // The marks are filled in even though the call fails, -1 for a face without a tet and 0 for a
    // matched one, so the caller can see which faces are missing.
    EXPECT_EQ(marks[nf], -1);
    EXPECT_EQ(marks[1], 0);
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{
                  "*** ERROR 200306 : boundary recovery failed finding boundary elements ***"});
  }
  CapturedLines lines;
  // With 1 as the first argument a missing face is counted and no longer makes the call fail, and
  // the count is also reported in a message.
  EXPECT_EQ(ru3_ielibf(1, 2, nf, m.g.ntet, m.g.nnode, &unrecovered, nullptr, m.ieliel, tria.data(),
                       m.g.tet.data(), m.face_work.data(), m.node_work.data(), m.ielibf.data(), nullptr),
            0);
  EXPECT_EQ(unrecovered, 1);
  EXPECT_EQ(lines.messages(), std::vector<std::string>{"Boundary Recovery  : Unrecovered Faces =         1"});
}

TEST(Neighbours, AMatchStartedFromTheMarksOfAFormerOneIsTheFullMatch)
{
  // A former match marks each face on its tet. The tets then move to new
  // numbers with their rows (as a compaction moves them); one face loses
  // its mark (a flip that made it again), one mark is left on a tet face
  // that is not its face, and one face is on no tet. The recount from the
  // marks must give what the full match gives, on a second try as well
  // when the surface is read reversed.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "surface reversed, no marks" : "marks of a former match");
    KuhnMatch m;
    ASSERT_EQ(ru3_ieliel2(m.g.ntet, m.g.nnode, m.g.tet.data(), &m.ieliel), 0);
    std::vector<INT_> tria = m.g.tria;
    tria.insert(tria.end(), {1, 2, m.g.nnode});
    const INT_ nf = m.g.ntria + 1, nt = m.g.ntet;
    INT_ unrecovered = 0;
    // The first pass runs a normal match, which leaves marks in the neighbour array. The other
    // pass turns the faces around instead and leaves the array without any mark.
    if (!reversed)
      ASSERT_EQ(ru3_ielibf(1, 0, nf, nt, m.g.nnode, &unrecovered, nullptr, m.ieliel, tria.data(),
                           m.g.tet.data(), m.face_work.data(), m.node_work.data(), m.ielibf.data(), nullptr),
                0);
    else
      for (INT_ f = 1; f <= nf; ++f)
        std::swap(tria[3 * f + 1], tria[3 * f + 2]);
    std::vector<INT_> tet(4 * (static_cast<std::size_t>(nt) + 1)), nbr(tet.size());
    // Tet t gets number nt + 1 - t, so of 10 tets number 3 becomes 8. Positive neighbour entries
    // are renumbered the same way, while zeros and face marks are copied as they are.
    for (INT_ t = 1; t <= nt; ++t)
      for (int k = 0; k < 4; ++k) {
        const INT_ u = m.ieliel[4 * t + k];
        tet[4 * (nt + 1 - t) + k] = m.g.tet[4 * t + k];
        nbr[4 * (nt + 1 - t) + k] = u > 0 ? nt + 1 - u : u;
      }
    if (!reversed) {
      // The tet that held face 1, under its new number. Its mark is set back to 0, as if the face
      // had never been found.
      const INT_ t1 = nt + 1 - m.ielibf[1];
      *std::find(nbr.begin() + 4 * t1, nbr.begin() + 4 * t1 + 4, -1) = 0;
      // The search begins after row 0 and takes the first link between two tets. It is overwritten
      // with the mark of face 3, which does not belong there, so the match has to restore a link
      // as well as find a face.
      const auto inner = std::find_if(nbr.begin() + 4, nbr.end(), [](INT_ u) { return u > 0; });
      ASSERT_NE(inner, nbr.end());
      *inner = -3;
    }
    // Both matches change their arrays, so each one needs its own copy of the same start.
    std::vector<INT_> full_tria = tria, full_nbr = nbr, full(static_cast<std::size_t>(nf) + 1, -1);
    std::vector<INT_> marked(full.size(), -1);
    INT_ full_left = -1, marked_left = -1;
    ASSERT_EQ(ru3_ielibf(1, 0, nf, nt, m.g.nnode, &full_left, nullptr, full_nbr.data(), full_tria.data(),
                         tet.data(), m.face_work.data(), m.node_work.data(), full.data(), nullptr),
              0);
    // Task 3 begins from the marks, task 1 above ignores them and matches from nothing. The
    // results must be equal in the faces left over, the tet of each face, the neighbour array and
    // the direction of the trias.
    ASSERT_EQ(ru3_ielibf(3, 0, nf, nt, m.g.nnode, &marked_left, nullptr, nbr.data(), tria.data(), tet.data(),
                         m.face_work.data(), m.node_work.data(), marked.data(), nullptr),
              0);
    EXPECT_EQ(full_left, 1);
    EXPECT_EQ(marked_left, full_left);
    EXPECT_EQ(marked, full);
    EXPECT_EQ(nbr, full_nbr);
    EXPECT_EQ(tria, full_tria);
  }
}

TEST(Neighbours, AFaceMatchesItsTetInAnyRotationAndOnlyTheWayItFaces)
{
  // Tets 1 and 2 are the same tet (the later wins a face of both); tet 3 is
  // flat, with node 5 twice. Faces are stored reversed from the tet's own
  // faces for orientation 1, in the same order otherwise.
  const std::vector<INT_> tet = {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 5, 5, 6, 7};
  struct Case {
    const char *what;
    std::array<INT_, 3> face;
    // A value of 0 stands for no match. Where the answer is tet 2, tet 1 would fit as well, and
    // the later tet is the one kept.
    INT_ reversed, same; // the tet matched with orientation 1 and 0
  };
  const Case cases[] = {
      {"face opposite node 4, reversed", {1, 2, 3}, 2, 0},
      {"the same, rotated once", {2, 3, 1}, 2, 0},
      {"the same, rotated twice", {3, 1, 2}, 2, 0},
      {"the tet's own order", {1, 3, 2}, 0, 2},
      {"its rotation", {3, 2, 1}, 0, 2},
      {"face opposite node 1", {2, 4, 3}, 2, 0},
      {"nodes of no face", {1, 2, 6}, 0, 0},
      // Read back, three nodes with one twice are the same cycle.
      {"a repeated node, as the flat tet has it", {5, 5, 6}, 3, 3},
      {"a repeated node, rotated", {5, 6, 5}, 3, 3},
      {"a repeated node the other way", {5, 6, 6}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<INT_> tria = {0, 0, 0, c.face[0], c.face[1], c.face[2]};
    for (const INT_ orientation : {1, 0}) {
      std::vector<INT_> elem(2, -1), face_work(2), node_work(9);
      ru3_ielibf0(orientation, 1, 3, 7, tria.data(), tet.data(), face_work.data(), node_work.data(),
                  elem.data());
      // Tet 1-2-3-4 has 1-3-2 as its own face opposite node 4. The stored face 1-2-3 runs against
      // it and matches with orientation 1, while 3-2-1 is a rotation of it and matches with
      // orientation 0.
      EXPECT_EQ(elem[1], orientation == 1 ? c.reversed : c.same) << "orientation " << orientation;
    }
  }
}

TEST(Neighbours, BoundaryFacesOfTheMixedCubeFindTheirElementAndLocalFace)
{
  const MixedGrid &g = vgrid_cube4();
  INT_ *local = nullptr, *elem = nullptr;
  ASSERT_EQ(ru3_ielibfm(g.ntria, g.ntet, g.npyr, g.npri, g.nhex, g.nquad, g.tria.data(), g.quad.data(),
                        g.tet.data(), g.pyr.data(), g.pri.data(), g.hex.data(), &local, &elem),
            0);
  // The key is the kind of element (0 tet, 1 pyramid, 2 prism, 3 hex) and the local face number;
  // the value lists the element's nodes on that face, counted from 1.
  static const std::map<std::pair<int, int>, std::vector<int>> table = {
      {{0, 1}, {1, 2, 3}},    {{0, 2}, {1, 2, 4}},    {{0, 3}, {2, 3, 4}},    {{0, 4}, {1, 3, 4}},
      {{1, 1}, {1, 2, 4, 5}}, {{1, 2}, {1, 2, 3}},    {{1, 3}, {1, 3, 4}},    {{1, 4}, {3, 4, 5}},
      {{1, 5}, {2, 3, 5}},    {{2, 1}, {1, 2, 5, 4}}, {{2, 2}, {2, 3, 6, 5}}, {{2, 3}, {1, 3, 6, 4}},
      {{2, 4}, {1, 2, 3}},    {{2, 5}, {4, 5, 6}},    {{3, 1}, {1, 2, 6, 5}}, {{3, 2}, {2, 3, 7, 6}},
      {{3, 3}, {3, 4, 8, 7}}, {{3, 4}, {1, 4, 8, 5}}, {{3, 5}, {1, 2, 3, 4}}, {{3, 6}, {5, 6, 7, 8}}};
  // Elements are numbered through the types in this order, so subtracting the offset gives the
  // number within the type. With 10 tets and 4 pyramids, element 12 would be pyramid 2.
  const INT_ first[4] = {0, g.ntet, g.ntet + g.npyr, g.ntet + g.npyr + g.npri};
  const std::vector<INT_> *conn[4] = {&g.tet, &g.pyr, &g.pri, &g.hex};
  const int width[4] = {4, 5, 6, 8};
  for (INT_ f = 1; f <= g.nface(); ++f) {
    const INT_ e = elem[f];
    const int kind = e > first[3] ? 3 : e > first[2] ? 2 : e > first[1] ? 1 : 0;
    const INT_ local_e = e - first[kind];
    const auto it = table.find({kind, local[f]});
    ASSERT_NE(it, table.end()) << f;
    // Sets are compared because the order of the nodes and the starting corner do not matter here,
    // just which nodes the face has.
    std::set<INT_> want, got;
    for (int p : it->second)
      want.insert((*conn[kind])[static_cast<std::size_t>(width[kind] * local_e + p - 1)]);
    // Boundary faces are numbered trias first; a quad needs ntria taken off before it can be
    // looked up in its own array.
    const bool is_tria = f <= g.ntria;
    for (int k = 0; k < (is_tria ? 3 : 4); ++k)
      got.insert(is_tria ? g.tria[3 * f + k] : g.quad[4 * (f - g.ntria) + k]);
    ASSERT_EQ(got, want) << f;
    // z = 0 is the hex layer: numbered after every prism.
    if (!is_tria && g.surf_id[f] == 5) {
      EXPECT_GT(e, first[3]);
    }
  }
  ug_free(local);
  ug_free(elem);
}

// ---------------------------------------------------------------------------
// Unique face map
// ---------------------------------------------------------------------------

TEST(FaceMap, TheMixedCubeHasEveryFaceOnceWithItsTwoSides)
{
  const MixedGrid &g = vgrid_cube4();
  INT_ nt = 0, nq = 0, *tf = nullptr, *qf = nullptr;
  ASSERT_EQ(ru3_face_map(1, g.ntria, g.nquad, g.ntet, g.npyr, g.npri, g.nhex, 0, &nt, &nq, nullptr,
                         g.tria.data(), g.quad.data(), g.tet.data(), g.pyr.data(), g.pri.data(), g.hex.data(),
                         nullptr, nullptr, &tf, &qf),
            0);
  std::vector<int> boundary_seen(static_cast<std::size_t>(g.nface()) + 1, 0);
  std::map<INT_, int> element_faces;
  INT_ split_halves = 0;
  const INT_ first_hex = g.ntet + g.npyr + g.npri + 1;
  // A side below 0 is a boundary face, one above 0 an element. Counting them separately shows
  // below whether each face and element was met the right number of times.
  auto count_side = [&](INT_ side) {
    if (side < 0)
      ++boundary_seen[-side];
    else
      ++element_faces[side];
  };
  for (INT_ r = 1; r <= nt; ++r) {
    // A tria row has six entries: three nodes, the two sides, and the number of a transparent face
    // lying on it, which is 0 throughout this grid.
    const INT_ *v = tf + 6 * r;
    ASSERT_NE(v[3], 0) << r;
    ASSERT_NE(v[4], 0) << r; // something on the other side of every face
    ASSERT_TRUE(v[3] > 0 || v[4] > 0) << r;
    count_side(v[3]);
    count_side(v[4]);
    // A hex has no three-sided faces, so a hex beside a tria row means that its quad was split in
    // two to meet the elements across it.
    split_halves += v[3] >= first_hex || v[4] >= first_hex;
    EXPECT_EQ(v[5], 0);
  }
  for (INT_ r = 1; r <= nq; ++r) {
    // A quad row has seven entries, of which the first four are the nodes and the next two the
    // sides.
    const INT_ *v = qf + 7 * r;
    ASSERT_NE(v[4], 0) << r;
    ASSERT_NE(v[5], 0) << r;
    ASSERT_TRUE(v[4] > 0 || v[5] > 0) << r;
    count_side(v[4]);
    count_side(v[5]);
  }
  // A boundary face missing from the map would count 0, and one listed both whole and split would
  // count more than 1.
  for (INT_ f = 1; f <= g.nface(); ++f)
    ASSERT_EQ(boundary_seen[f], 1) << f;
  // Every element shows all its faces (a split quad counts twice).
  EXPECT_EQ(element_faces[1], 4);             // a tet
  EXPECT_EQ(element_faces[first_hex], 6 + 1); // a bottom hex: its top is split
  EXPECT_GT(split_halves, 0);
  ug_free(tf);
  ug_free(qf);
}

TEST(FaceMap, SmallCasesPrismAgainstTetsTransparentTriaAndSplitHexes)
{
  // A unit prism and the two tets beside its quad side 2-3-6-5 (x + y = 1).
  const std::vector<double> xyz{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1};
  const std::vector<INT_> pri{0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  // Tets on the far side of the quad, split along 2-6.
  std::vector<INT_> tet{0, 0, 0, 0, 2, 7, 3, 6, 2, 8, 7, 6, 2, 5, 8, 6};
  // The node order above was not chosen for orientation. A negative volume is turned positive by
  // swapping two nodes, which leaves the faces of the tet the same.
  for (INT_ t = 1; t <= 3; ++t)
    if (ru3_tet_vol(tet[4 * t], tet[4 * t + 1], tet[4 * t + 2], tet[4 * t + 3], xyz.data()) < 0)
      std::swap(tet[4 * t + 1], tet[4 * t + 2]);
  INT_ nt = 0, nq = 0, *tf = nullptr, *qf = nullptr;
  // The prism's two other sides as boundary quads; the open tria faces stay
  // alone.
  const std::vector<INT_> sides{0, 0, 0, 0, 1, 2, 5, 4, 1, 4, 6, 3};
  ASSERT_EQ(ru3_face_map(0, 0, 2, 3, 0, 1, 0, 0, &nt, &nq, nullptr, nullptr, sides.data(), tet.data(),
                         nullptr, pri.data(), nullptr, nullptr, nullptr, &tf, &qf),
            0);
  int halves = 0, lone = 0;
  for (INT_ r = 1; r <= nt; ++r) {
    const INT_ *v = tf + 6 * r;
    // The prism comes after the three tets, hence number 4. Its side towards the tets must appear
    // as two trias, each with a tet as the first side.
    halves += v[4] == 4; // the prism is element 4
    lone += v[4] == 0;
    if (v[4] == 4) {
      EXPECT_TRUE(v[3] >= 1 && v[3] <= 3);
    }
  }
  EXPECT_EQ(halves, 2);
  EXPECT_GT(lone, 0);
  for (INT_ r = 1; r <= nq; ++r)
    EXPECT_FALSE((qf[7 * r] == 2 && qf[7 * r + 2] == 6)); // the split quad has left the list
  ug_free(tf);
  ug_free(qf);

  // Two tets sharing face 2-3-4 with that face transparent.
  const std::vector<INT_> two{0, 0, 0, 0, 1, 2, 3, 4, 5, 2, 4, 3};
  const std::vector<double> pts{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  std::vector<INT_> t2 = two;
  for (INT_ t = 1; t <= 2; ++t)
    if (ru3_tet_vol(t2[4 * t], t2[4 * t + 1], t2[4 * t + 2], t2[4 * t + 3], pts.data()) < 0)
      std::swap(t2[4 * t + 1], t2[4 * t + 2]);
  // The same three nodes as the shared face, in the opposite direction. This is what makes the
  // sign of the last entry negative below.
  const std::vector<INT_> face{0, 0, 0, 4, 3, 2}, bc{0, 5};
  ASSERT_EQ(ru3_face_map(1, 1, 0, 2, 0, 0, 0, 0, &nt, &nq, bc.data(), face.data(), nullptr, t2.data(),
                         nullptr, nullptr, nullptr, nullptr, nullptr, &tf, &qf),
            0);
  int transparent = 0;
  for (INT_ r = 1; r <= nt; ++r) {
    const INT_ *v = tf + 6 * r;
    if (v[0] == 2 && v[1] == 3 && v[2] == 4) {
      ++transparent;
      EXPECT_EQ(std::abs(v[5]), 1);
      EXPECT_EQ(v[5], -1); // 4-3-2 runs against 2-3-4
      // The transparent face does not take the place of either side; both tets stay in the row,
      // and the face is noted beside them.
      EXPECT_TRUE(v[3] > 0 && v[4] > 0);
    }
  }
  EXPECT_EQ(transparent, 1);
  // Two tets have eight faces, and the shared one is listed once.
  EXPECT_EQ(nt, 7);
  ug_free(tf);
  ug_free(qf);

  CapturedLines lines;
  // The pointers still hold freed addresses, so they are cleared first; otherwise the null check
  // after the refused calls would say nothing.
  tf = qf = nullptr;
  EXPECT_EQ(ru3_face_map(1, 0, 0, 0, 0, 0, 1, 1, &nt, &nq, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, &tf, &qf),
            368);
  // With 0 as the first argument the same refusal is returned as -1 and without a message, so just
  // the line of the call before is captured.
  EXPECT_EQ(ru3_face_map(0, 0, 0, 0, 0, 0, 1, 1, &nt, &nq, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, &tf, &qf),
            -1);
  EXPECT_EQ(tf, nullptr);
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{
                "*** ERROR 368 : split face hexes not allowed for face map data structure ***"});
}

// ---------------------------------------------------------------------------
// Surface incidence lists, boundary objects, split-face store
// ---------------------------------------------------------------------------

TEST(SurfaceLists, FacesAtNodesAndRingsAroundNodes)
{
  // One tria and one quad sharing the edge 2-3.
  const std::vector<INT_> tria{0, 0, 0, 1, 2, 3}, quad{0, 0, 0, 0, 2, 4, 5, 3};
  INT_ *list = nullptr, *index = nullptr;
  ASSERT_EQ(ru3_ifin(1, 1, 5, tria.data(), quad.data(), &list, &index), 0);
  // The faces at a node are the entries from index[node] up to but not including index[node + 1].
  // The quad counts as face 2, after the one tria.
  for (INT_ node : {2, 3})
    EXPECT_EQ(std::vector<INT_>(list + index[node], list + index[node + 1]), (std::vector<INT_>{1, 2}))
        << node;
  EXPECT_EQ(std::vector<INT_>(list + index[1], list + index[2]), std::vector<INT_>{1});
  // The lists begin at entry 1. Three corners of the tria and four of the quad make 7 entries, so
  // the end is at 8.
  EXPECT_EQ(index[6], 8);
  ug_free(list);
  ug_free(index);

  // Rings on the closed surface of the Kuhn cube: as many nodes as faces.
  MixedGrid k = fixtures::kuhn_grid(2);
  INT_ *nbr = nullptr;
  ASSERT_EQ(
      ru3_ibfibf2(0, 0, 0, 0, k.ntria, nullptr, k.tria.data(), nullptr, nullptr, &nbr, nullptr, k.xyz.data()),
      0);
  INT_ nb = 0;
  ru3_nnodeb(k.ntria, 0, &nb, k.tria.data(), nullptr);
  std::vector<INT_> faces_at(static_cast<std::size_t>(nb) + 1, 0);
  for (INT_ i = 3; i < 3 * (k.ntria + 1); ++i)
    ++faces_at[k.tria[i]];
  std::vector<INT_> ring_index(static_cast<std::size_t>(nb) + 2);
  // With no capacity and a null pointer the routine allocates the ring list itself, and the caller
  // frees it.
  INT_ length = 0, capacity = 0, *ring = nullptr;
  ASSERT_EQ(ru3_ibnin(k.ntria, nb, &length, &capacity, nbr, k.tria.data(), &ring, ring_index.data()), 0);
  // Nodes that are on no face are passed over, since they have no ring to compare.
  for (INT_ node = 1; node <= nb; ++node)
    if (faces_at[node] > 0) {
      const INT_ n = ring_index[node + 1] - ring_index[node];
      // On a closed surface the faces around a node form a full circle, so there are as many
      // neighbour nodes as faces. The set below makes sure that none is listed twice.
      ASSERT_EQ(n, faces_at[node]) << node;
      std::set<INT_> distinct(ring + ring_index[node], ring + ring_index[node + 1]);
      EXPECT_EQ(static_cast<INT_>(distinct.size()), n) << node;
    }
  ug_free(ring);
  ug_free(nbr);

  // An open patch of one face: each corner's ring holds the other two nodes.
  const std::vector<INT_> one{0, 0, 0, 1, 2, 3}, open{0, 0, 0, 0, 0, 0};
  std::vector<INT_> idx(5);
  length = capacity = 0;
  ring = nullptr;
  ASSERT_EQ(ru3_ibnin(1, 3, &length, &capacity, open.data(), one.data(), &ring, idx.data()), 0);
  // On an open patch a ring has one node more than faces: one face gives two nodes at each of its
  // three corners, 6 in all.
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::vector<INT_>(ring + idx[1], ring + idx[2]), (std::vector<INT_>{2, 3}));
  ug_free(ring);
}

TEST(SurfaceLists, BoundaryObjectsDropSurfacesOfTransparentFacesOnly)
{
  // The outer box (Kuhn cube of side 3), a body inside it and a transparent
  // closed surface inside too.
  MixedGrid box = fixtures::kuhn_grid(1);
  std::vector<INT_> tria;
  std::vector<double> xyz{0, 0, 0};
  std::vector<INT_> bc{0};
  INT_ nnode = 0, ntria = 0;
  // Appends a scaled and shifted copy of the box. Its node numbers are raised by the nodes already
  // present, so the counts must be updated after the loops and not before.
  auto add_box = [&](double scale, double shift, INT_ code) {
    for (INT_ n = 1; n <= box.nnode; ++n)
      for (int a = 0; a < 3; ++a)
        xyz.push_back(box.xyz[3 * n + a] * scale + shift);
    for (INT_ f = 1; f <= box.ntria; ++f) {
      for (int k = 0; k < 3; ++k)
        tria.push_back(box.tria[3 * f + k] + nnode);
      bc.push_back(code);
    }
    nnode += box.nnode;
    ntria += box.ntria;
  };
  tria.assign(3, 0);
  // The outer box spans 0 to 3, the body 0.5 to 1 and the transparent surface 2 to 2.5. The three
  // do not touch, so each is a closed surface of its own.
  add_box(3.0, 0.0, 0);
  add_box(0.5, 0.5, 1);
  add_box(0.5, 2.0, 5);
  INT_ objects = 0, *object = nullptr;
  ASSERT_EQ(ru3_iboibf0(0, ntria, &objects, bc.data(), &object, tria.data(), xyz.data()), 0);
  EXPECT_EQ(objects, 2);
  for (INT_ f = 1; f <= ntria; ++f) {
    // Whole division recovers the box a face came from: with 12 trias per box, faces 13 to 24 give
    // 1. The transparent faces get object 0 and are not counted.
    const INT_ piece = (f - 1) / box.ntria;
    EXPECT_EQ(object[f], piece == 0 ? 1 : piece == 1 ? 2 : 0) << f;
  }
  ug_free(object);
}

TEST(SplitStore, GetLendsSaveReplacesFreeEmpties)
{
  INT_ count = -1, *first = nullptr, *second = nullptr;
  RU3_Split_Face_Nodes *nodes = nullptr;
  ru3_free_split_data(); // harmless when empty
  ru3_get_split_data(&count, &first, &second, &nodes);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(nodes, nullptr);
  INT_ error = 0;
  INT_ *a1 = ug_alloc_array<INT_>(&error, 3), *a2 = ug_alloc_array<INT_>(&error, 3);
  INT_ *b1 = ug_alloc_array<INT_>(&error, 3), *b2 = ug_alloc_array<INT_>(&error, 3);
  auto *bn = static_cast<RU3_Split_Face_Nodes *>(ug_malloc(&error, 3 * sizeof(RU3_Split_Face_Nodes)));
  ASSERT_EQ(error, 0);
  // The store takes over the arrays and will free them, so the test must not do that itself.
  ru3_save_split_data(2, a1, a2, nullptr);
  // The second save frees the first set (the leak checker at exit, and the
  // address checker on a second free, stand guard), except what it saves
  // again: a2 stays, now in the second slot.
  ru3_save_split_data(2, b1, a2, bn);
  ru3_get_split_data(&count, &first, &second, &nodes);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, b1);
  EXPECT_EQ(second, a2);
  EXPECT_EQ(nodes, bn);
  // Saving the held pointers back frees nothing.
  ru3_save_split_data(1, b1, a2, bn);
  // Marks both arrays with values that are read again after the next save. If that save had freed
  // them, the address checker would report the read.
  b1[1] = 7;
  a2[1] = 8;
  // Taking hands them over and empties the store without freeing; the next
  // save frees nothing of them.
  ru3_take_split_data(&count, &first, &second, &nodes);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(first, b1);
  EXPECT_EQ(second, a2);
  ru3_save_split_data(0, nullptr, nullptr, nullptr);
  // The sum 7 + 8 shows that both arrays are still intact after the store was emptied and saved to
  // again.
  EXPECT_EQ(first[1] + second[1], 15);
  // Gives the arrays back to the store, which again has to free them. Without this the test would
  // own them and leak them.
  ru3_save_split_data(2, first, second, nodes);
  ru3_save_split_data(2, b2, nullptr, nullptr); // b1, a2 and bn go
  ru3_free_split_data();
  ru3_get_split_data(&count, &first, &second, &nodes);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(first, nullptr);
}
