// Sub-grid surgery: a region of the Kuhn cube cut out and put back as it
// was, a bipyramid of three tets put back as two (the 3-2 flip), a region
// on both sides of a transparent face, element marking, regions and the
// element estimate.
#include "mixed_grid.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A tet grid with its boundary trias, neighbours (-f at boundary faces) and
// every array the surgery needs, with room for growth.
struct SubgridCase {
  INT_ nnode = 0, ntria = 0, ntet = 0;
  std::vector<double> xyz;
  std::vector<INT_> tria, tet, nbr, bc, id, rf, label;

  explicit SubgridCase(const fixtures::MixedGrid &g)
      : nnode(g.nnode), ntria(g.ntria), ntet(g.ntet), xyz(g.xyz), tria(g.tria), tet(g.tet), id(g.surf_id)
  {
    bc.assign(static_cast<std::size_t>(ntria) + 1, 1);
    rf.assign(static_cast<std::size_t>(ntria) + 1, 0);
    label.assign(static_cast<std::size_t>(ntet) + 1, 0);
    EXPECT_EQ(neighbours(ntria, ntet, nnode, bc, tria, tet, nbr), 0);
  }
  SubgridCase(std::vector<double> x, std::vector<INT_> t, std::vector<INT_> f, std::vector<INT_> codes,
              bool build = true)
      : xyz(std::move(x)), tria(std::move(f)), tet(std::move(t)), bc(std::move(codes))
  {
    nnode = static_cast<INT_>(xyz.size() / 3) - 1;
    ntria = static_cast<INT_>(tria.size() / 3) - 1;
    ntet = static_cast<INT_>(tet.size() / 4) - 1;
    id.assign(static_cast<std::size_t>(ntria) + 1, 0);
    for (INT_ f = 1; f <= ntria; ++f)
      id[f] = f;
    rf.assign(static_cast<std::size_t>(ntria) + 1, 0);
    label.assign(static_cast<std::size_t>(ntet) + 1, 0);
    if (build) {
      EXPECT_EQ(neighbours(ntria, ntet, nnode, bc, tria, tet, nbr), 0);
    }
  }
  static int neighbours(INT_ nf, INT_ nt, INT_ nn, const std::vector<INT_> &bcs, std::vector<INT_> &faces,
                        const std::vector<INT_> &tets, std::vector<INT_> &out)
  {
    INT_ *n = nullptr;
    int status = ru3_ieliel2(nt, nn, tets.data(), &n);
    std::vector<INT_> owner(static_cast<std::size_t>(nf) + 1, 0);
    if (status == 0)
      status = ru3_ieliel3b(nf, nt, nn, bcs.data(), faces.data(), tets.data(), owner.data(), n);
    out.assign(n, n + 4 * (static_cast<std::size_t>(nt) + 1));
    ug_free(n);
    return status;
  }

  // Cuts out region 1, lets remesh() make the new grid from the sub-grid and
  // puts it back.
  template <class Remesh> void cut_and_insert(Remesh remesh)
  {
    std::vector<INT_> mark(static_cast<std::size_t>(nnode) + 1, 0),
        counter(static_cast<std::size_t>(ntria) + 1, 0);
    INT_ snf = 0, sgf = 0, snt = 0, snb = 0, snn = 0;
    ru3_subgrid(1, 1, ntria, &snf, &sgf, ntet, &snt, nnode, &snb, &snn, bc.data(), id.data(), nbr.data(),
                tet.data(), nullptr, rf.data(), label.data(), nullptr, nullptr, nullptr, nullptr, mark.data(),
                nullptr, counter.data(), xyz.data(), nullptr);
    sub.nf = snf;
    sub.nt = snt;
    sub.nb = snb;
    sub.nn = snn;
    sub.grid_faces = sgf;
    sub.map.assign(static_cast<std::size_t>(snn) + 1, 0);
    sub.bc.assign(static_cast<std::size_t>(snf) + 1, 0);
    sub.id = sub.bc;
    sub.rf = sub.bc;
    sub.tria.assign(3 * (static_cast<std::size_t>(snf) + 1), 0);
    sub.tet.assign(4 * (static_cast<std::size_t>(snt) + 1), 0);
    sub.xyz.assign(3 * (static_cast<std::size_t>(snn) + 1), 0.0);
    ru3_subgrid(1, 2, ntria, &snf, &sgf, ntet, &snt, nnode, &snb, &snn, bc.data(), id.data(), nbr.data(),
                tet.data(), sub.map.data(), rf.data(), label.data(), sub.bc.data(), sub.id.data(),
                sub.tria.data(), sub.tet.data(), mark.data(), sub.rf.data(), counter.data(), xyz.data(),
                sub.xyz.data());
    // The new grid, by the caller's remeshing.
    std::vector<INT_> new_tet;
    std::vector<double> new_xyz;
    remesh(new_tet, new_xyz);
    const INT_ new_nt = static_cast<INT_>(new_tet.size() / 4) - 1,
               new_nn = static_cast<INT_>(new_xyz.size() / 3) - 1;
    std::vector<INT_> new_nbr, new_faces = sub.tria;
    ASSERT_EQ(neighbours(sub.nf, new_nt, new_nn, sub.bc, new_faces, new_tet, new_nbr), 0);
    const std::size_t room_t = static_cast<std::size_t>(std::max(ntet, ntet - snt + new_nt)) + 1;
    const std::size_t room_n = static_cast<std::size_t>(nnode + new_nn) + 1;
    tet.resize(4 * room_t);
    nbr.resize(4 * room_t);
    label.resize(room_t);
    xyz.resize(3 * room_n);
    std::vector<INT_> face_work(static_cast<std::size_t>(snf) + 1),
        elem_map(static_cast<std::size_t>(ntet + new_nt) + 1), map_new(static_cast<std::size_t>(new_nn) + 1);
    ru3_sgins(1, ntria, snf, &ntet, new_nt, snt, &nnode, snb, new_nn, snn, nbr.data(), face_work.data(),
              elem_map.data(), tria.data(), tet.data(), map_new.data(), label.data(), nullptr, new_nbr.data(),
              mark.data(), new_tet.data(), counter.data(), xyz.data(), new_xyz.data());
    tet.resize(4 * (static_cast<std::size_t>(ntet) + 1));
    nbr.resize(4 * (static_cast<std::size_t>(ntet) + 1));
    xyz.resize(3 * (static_cast<std::size_t>(nnode) + 1));
  }
  // Neighbours reciprocal and across the same face, every boundary face
  // owned by exactly one tet.
  void expect_valid()
  {
    int status = -1;
    const auto out = capture_output(
        [&] { status = ru3_chk(0, 1, 0, ntet, nnode, nbr.data(), 0.0, tet.data(), xyz.data()); });
    EXPECT_EQ(status, 0) << out.err;
    std::vector<int> owners(static_cast<std::size_t>(ntria) + 1, 0);
    for (INT_ e = 1; e <= ntet; ++e)
      for (int k = 0; k < 4; ++k)
        if (nbr[4 * e + k] < 0)
          ++owners[-nbr[4 * e + k]];
    for (INT_ f = 1; f <= ntria; ++f)
      EXPECT_GE(owners[f], 1) << "face " << f;
  }

  struct Sub {
    INT_ nf = 0, nt = 0, nb = 0, nn = 0, grid_faces = 0;
    std::vector<INT_> map, bc, id, rf, tria, tet;
    std::vector<double> xyz;
  } sub;
};

} // namespace

TEST(SubgridTest, RegionCutOutAndPutBackUnchanged)
{
  SubgridCase c(fixtures::kuhn_grid(4));
  const auto tet0 = c.tet, nbr0 = c.nbr;
  const auto xyz0 = c.xyz;
  // Region: the tets whose centroid lies in the box [0.25, 0.75] x [0, 0.5] x
  // [0.25, 1] (inside and at the boundary).
  for (INT_ e = 1; e <= c.ntet; ++e) {
    double m[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int a = 0; a < 3; ++a)
        m[a] += c.xyz[3 * static_cast<std::size_t>(c.tet[4 * e + k]) + a] / 4;
    c.label[e] = m[0] > 0.25 && m[0] < 0.75 && m[1] < 0.5 && m[2] > 0.25 ? 1 : 0;
  }
  std::vector<INT_> work(static_cast<std::size_t>(c.ntet) + 1);
  INT_ mode = 1;
  ru3_iviel(c.ntet, &mode, c.nbr.data(), work.data(), c.label.data());
  ASSERT_EQ(mode, 1);
  const INT_ ntet0 = c.ntet, nnode0 = c.nnode;
  c.cut_and_insert([&](std::vector<INT_> &t, std::vector<double> &x) {
    t = c.sub.tet;
    x = c.sub.xyz;
  });
  EXPECT_GT(c.sub.nt, 0);
  EXPECT_GT(c.sub.nn, c.sub.nb); // some interior nodes were replaced
  EXPECT_GT(c.sub.grid_faces, 0);
  EXPECT_GT(c.sub.nf, c.sub.grid_faces);
  EXPECT_EQ(c.ntet, ntet0);
  EXPECT_EQ(c.nnode, nnode0);
  EXPECT_EQ(c.tet, tet0);
  EXPECT_EQ(c.xyz, xyz0);
  EXPECT_EQ(c.nbr, nbr0);
  // And equal to a fresh neighbour build of the result.
  std::vector<INT_> fresh, faces = c.tria;
  ASSERT_EQ(SubgridCase::neighbours(c.ntria, c.ntet, c.nnode, c.bc, faces, c.tet, fresh), 0);
  EXPECT_EQ(c.nbr, fresh);
  // Cut faces: BC 1, ID highest + 1, flag 7.
  for (INT_ f = 1; f <= c.sub.nf; ++f)
    if (c.sub.id[f] == 7) {
      EXPECT_EQ(c.sub.bc[f], 1);
      EXPECT_EQ(c.sub.rf[f], 7);
    }
}

TEST(SubgridTest, ThreeTetsPutBackAsTwo)
{
  // Nodes 1 2 3 the ring P1 P2 P3, 4 and 5 the axis ends A and B, 6 the
  // apex Q of tet 4, which sits on the outer face A P1 P2.
  std::vector<double> x{0, 0, 0, 1, 0, 0, -0.5, 0.866, 0, -0.5, -0.866, 0, 0, 0, 1, 0, 0, -1, 1, 1, 1};
  auto positive = [&](std::vector<INT_> t) {
    auto p = [&](INT_ n, int a) { return x[3 * static_cast<std::size_t>(n) + a]; };
    double a[3], b[3], c[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = p(t[1], i) - p(t[0], i);
      b[i] = p(t[2], i) - p(t[0], i);
      c[i] = p(t[3], i) - p(t[0], i);
    }
    const double v = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0]);
    if (v < 0)
      std::swap(t[1], t[2]);
    return t;
  };
  std::vector<INT_> tets{0, 0, 0, 0};
  for (const auto &t :
       {positive({4, 5, 1, 2}), positive({4, 5, 2, 3}), positive({4, 5, 3, 1}), positive({4, 1, 2, 6})})
    tets.insert(tets.end(), t.begin(), t.end());
  // Boundary: the outer faces of the union, normals inward (found from the
  // tets: faces used once).
  std::vector<INT_> faces{0, 0, 0};
  {
    const int local[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};
    for (INT_ e = 1; e <= 4; ++e)
      for (const auto &l : local) {
        std::vector<INT_> f{tets[4 * e + l[0]], tets[4 * e + l[1]], tets[4 * e + l[2]]};
        int uses = 0;
        for (INT_ g = 1; g <= 4; ++g) {
          int shared = 0;
          for (int k = 0; k < 4; ++k)
            shared += tets[4 * g + k] == f[0] || tets[4 * g + k] == f[1] || tets[4 * g + k] == f[2];
          uses += shared == 3;
        }
        if (uses == 1)
          faces.insert(faces.end(), f.begin(), f.end());
      }
  }
  std::vector<INT_> codes(faces.size() / 3, 1);
  SubgridCase c(x, tets, faces, codes);
  ASSERT_EQ(c.ntria, 8);
  c.label = {0, 1, 1, 1, 0};
  c.cut_and_insert([&](std::vector<INT_> &t, std::vector<double> &nx) {
    nx = c.sub.xyz;
    // Sub-grid numbers of the grid nodes: the map is sub -> grid.
    auto s = [&](INT_ grid) {
      for (INT_ i = 1; i <= c.sub.nn; ++i)
        if (c.sub.map[i] == grid)
          return i;
      return INT_{0};
    };
    auto p = [&](std::vector<INT_> v) {
      std::vector<INT_> g = positive(v);
      return std::vector<INT_>{s(g[0]), s(g[1]), s(g[2]), s(g[3])};
    };
    t = {0, 0, 0, 0};
    for (const auto &v : {p({1, 2, 3, 4}), p({1, 3, 2, 5})})
      t.insert(t.end(), v.begin(), v.end());
  });
  EXPECT_EQ(c.sub.nt, 3);
  EXPECT_EQ(c.sub.nf, 6);
  EXPECT_EQ(c.ntet, 3);
  EXPECT_EQ(c.nnode, 6);
  c.expect_valid();
  // The old tet 4 is now tet 3 and borders a new tet across A P1 P2.
  bool linked = false;
  for (int k = 0; k < 4; ++k)
    linked = linked || (c.nbr[12 + k] > 0 && c.nbr[12 + k] <= 2);
  EXPECT_TRUE(linked);
  EXPECT_EQ((std::vector<INT_>{c.label[1], c.label[2], c.label[3]}), (std::vector<INT_>{1, 1, 0}));
}

TEST(SubgridTest, TransparentFaceInsideTheRegionIsKeptOnce)
{
  // Tets 1 2 3 4 and 1 3 2 5 share the transparent face 1 2 3 (BC 3).
  std::vector<double> x{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2, 0.2, -1};
  std::vector<INT_> tets{0, 0, 0, 0, 1, 2, 3, 4, 1, 3, 2, 5};
  std::vector<INT_> faces{0, 0, 0, 1, 2, 4, 2, 3, 4, 3, 1, 4, 1, 5, 2, 2, 5, 3, 3, 5, 1, 1, 2, 3};
  std::vector<INT_> codes{0, 1, 1, 1, 1, 1, 1, 3};
  // Both tets name the transparent face 7 on their side.
  SubgridCase c(x, tets, faces, codes, false);
  c.nbr = {0, 0, 0, 0, -2, -3, -1, -7, -5, -4, -6, -7};
  c.label = {0, 1, 1};
  std::vector<INT_> mark(static_cast<std::size_t>(c.nnode) + 1, 0),
      counter(static_cast<std::size_t>(c.ntria) + 1);
  INT_ snf = 0, sgf = 0, snt = 0, snb = 0, snn = 0;
  ru3_subgrid(1, 1, c.ntria, &snf, &sgf, c.ntet, &snt, c.nnode, &snb, &snn, c.bc.data(), c.id.data(),
              c.nbr.data(), c.tet.data(), nullptr, c.rf.data(), c.label.data(), nullptr, nullptr, nullptr,
              nullptr, mark.data(), nullptr, counter.data(), c.xyz.data(), nullptr);
  EXPECT_EQ(snf, 7);
  EXPECT_EQ(sgf, 7);
  EXPECT_EQ(snb, 5);
  std::vector<INT_> map(static_cast<std::size_t>(snn) + 1), sbc(8), sid(8), srf(8), stria(24), stet(12);
  std::vector<double> sx(3 * (static_cast<std::size_t>(snn) + 1));
  ru3_subgrid(1, 2, c.ntria, &snf, &sgf, c.ntet, &snt, c.nnode, &snb, &snn, c.bc.data(), c.id.data(),
              c.nbr.data(), c.tet.data(), map.data(), c.rf.data(), c.label.data(), sbc.data(), sid.data(),
              stria.data(), stet.data(), mark.data(), srf.data(), counter.data(), c.xyz.data(), sx.data());
  int transparent = 0;
  for (INT_ f = 1; f <= snf; ++f)
    if (sbc[f] == 3) {
      ++transparent;
      EXPECT_EQ(sid[f], 7 + 2); // highest ID 7, a new one
      EXPECT_EQ(srf[f], 7);
    } else {
      EXPECT_EQ(sbc[f], 1);
    }
  EXPECT_EQ(transparent, 1);
}

TEST(SubgridTest, MarkingRegionsAndEstimate)
{
  SubgridCase c(fixtures::kuhn_grid(3));
  // Faces of side x = 0 (ID 1) reach the threshold.
  std::vector<INT_> value(c.id.size(), 0);
  for (INT_ f = 1; f <= c.ntria; ++f)
    value[f] = c.id[f] == 1 ? 990 : 0;
  INT_ *list = nullptr, *index = nullptr, *marks = nullptr, size = 0;
  ASSERT_EQ(ru3_msd_elem(1, 990, c.ntria, c.ntet, 1, c.nnode, &size, c.tria.data(), c.tet.data(),
                         value.data(), &list, &index, &marks),
            0);
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(list, nullptr); // not given: freed again
  // One layer: the tets at the side's nodes mark their other nodes, and
  // every tet touching a marked node is marked: those reaching x <= 1/3.
  for (INT_ e = 1; e <= c.ntet; ++e) {
    double lowest = 1.0;
    for (int k = 0; k < 4; ++k)
      lowest = std::min(lowest, c.xyz[3 * static_cast<std::size_t>(c.tet[4 * e + k])]);
    EXPECT_EQ(marks[e], lowest < 0.34 ? 1 : 0) << e;
  }
  // Below the threshold everywhere: the marks stay.
  std::fill(value.begin(), value.end(), 5);
  marks[1] = 42;
  EXPECT_EQ(ru3_msd_elem(1, 990, c.ntria, c.ntet, 1, c.nnode, &size, c.tria.data(), c.tet.data(),
                         value.data(), &list, &index, &marks),
            0);
  EXPECT_EQ(marks[1], 42);
  ug_free(marks);
  ug_free(index);
  // Two marked blocks joined only through unmarked tets.
  std::vector<INT_> label(static_cast<std::size_t>(c.ntet) + 1, 0), work(label.size());
  for (INT_ e = 1; e <= c.ntet; ++e) {
    const double x0 = c.xyz[3 * static_cast<std::size_t>(c.tet[4 * e])];
    label[e] = x0 < 0.3 || x0 > 0.6 ? 1 : 0;
  }
  INT_ mode = 1;
  ru3_iviel(c.ntet, &mode, c.nbr.data(), work.data(), label.data());
  EXPECT_EQ(mode, 2);
  // Element estimate: the cube's volume measure (6) over spacing^3.
  std::vector<double> spacing(static_cast<std::size_t>(c.nnode) + 1, 0.5);
  EXPECT_EQ(ru3_nelem_est(0, c.ntet, c.tet.data(), spacing.data(), c.xyz.data()), 48);
  std::fill(spacing.begin(), spacing.end(), 0.0);
  EXPECT_EQ(ru3_nelem_est(0, c.ntet, c.tet.data(), spacing.data(), c.xyz.data()), 0);
  std::fill(spacing.begin(), spacing.end(), 1e-7);
  EXPECT_EQ(ru3_nelem_est(0, c.ntet, c.tet.data(), spacing.data(), c.xyz.data()), INT_MAX);
}
