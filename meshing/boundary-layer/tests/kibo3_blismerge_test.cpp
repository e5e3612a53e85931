// A cut surface's new mesh put in place of its old faces and interior
// nodes, and its periodic partner made the exact image of the new mesh.
#include "kibo3_blis_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

using BlismTri = std::array<double, 9>;

// The unit square x, z in [0, 1] at y = -5 (surface 1, ID 3, a 3 x 3
// lattice of 8 faces) and its image at y = +5 (surface 2, ID 4, faces turned
// over), joined by a strip of other faces (ID 9) at z = 0, with one more
// face off to the side. The node of each surface's middle comes first in
// the node numbering, so that removing it moves every other node.
struct BlismGrid {
  INT_ nbface = 0, nnode = 0;
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> inibf{0, 0, 0}, ibcibf{0}, idibf{0}, iblisbf{0}, irfibf{0}, iqibf{0};
  INT_ k[3][3] = {}, p[3][3] = {};

  INT_ node(double a, double b, double c)
  {
    x.insert(x.end(), {a, b, c});
    return ++nnode;
  }
  void face(INT_ a, INT_ b, INT_ c, INT_ bc, INT_ id, INT_ blis)
  {
    inibf.insert(inibf.end(), {a, b, c});
    ibcibf.push_back(bc);
    idibf.push_back(id);
    iblisbf.push_back(blis);
    irfibf.push_back(3);
    iqibf.push_back(5);
    ++nbface;
  }
  BlismGrid()
  {
    k[1][1] = node(0.5, -5, 0.5);
    p[1][1] = node(0.5, 5, 0.5);
    for (int i = 0; i < 3; ++i)
      for (int l = 0; l < 3; ++l)
        if (i != 1 || l != 1) {
          k[i][l] = node(0.5 * i, -5, 0.5 * l);
          p[i][l] = node(0.5 * i, 5, 0.5 * l);
        }
    face(k[0][0], k[1][0], p[1][0], 1, 9, 0);
    face(k[0][0], p[1][0], p[0][0], 1, 9, 0);
    for (int i = 0; i < 2; ++i)
      for (int l = 0; l < 2; ++l) {
        face(k[i][l], k[i + 1][l], k[i + 1][l + 1], 2, 3, 1);
        face(k[i][l], k[i + 1][l + 1], k[i][l + 1], 2, 3, 1);
      }
    for (int i = 0; i < 2; ++i)
      for (int l = 0; l < 2; ++l) {
        face(p[i][l], p[i + 1][l + 1], p[i + 1][l], 2, 4, 2);
        face(p[i][l], p[i][l + 1], p[i + 1][l + 1], 2, 4, 2);
      }
    face(k[1][0], k[2][0], p[2][0], 1, 9, 0);
    face(k[1][0], p[2][0], p[1][0], 1, 9, 0);
    face(k[2][2], p[2][2], node(5, 5, 5), 1, 9, 0);
  }
  // The boundary loop of the square, counter-clockwise in x, z.
  std::vector<std::array<int, 2>> loop() const
  {
    return {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  }
  BlismTri coords(INT_ f) const
  {
    BlismTri t{};
    for (int c = 0; c < 3; ++c)
      for (int d = 0; d < 3; ++d)
        t[3 * c + d] = x[3 * inibf[3 * f + c] + d];
    return t;
  }
};

// A generated grid of the square: its 8 boundary nodes in loop order, then
// its interior nodes.
struct BlismGen {
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> inibf{0, 0, 0};
  INT_ nn = 0, nf = 0;
};

BlismGen blism_gen(bool more)
{
  BlismGen g;
  const double bx[8] = {0, 0.5, 1, 1, 1, 0.5, 0, 0}, bz[8] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
  for (int i = 0; i < 8; ++i)
    g.x.insert(g.x.end(), {bx[i], -5, bz[i]});
  g.nn = 8;
  const auto tri = [&](INT_ a, INT_ b, INT_ c) {
    g.inibf.insert(g.inibf.end(), {a, b, c});
    ++g.nf;
  };
  if (!more) {
    // A fan from the first node: fewer faces and nodes than before.
    for (INT_ i = 2; i < 8; ++i)
      tri(1, i, i + 1);
    return g;
  }
  // A star round the middle, its first face split round one more node: more
  // faces and nodes than before.
  g.x.insert(g.x.end(), {0.5, -5, 0.5, 0.3, -5, 0.15});
  g.nn = 10;
  tri(1, 2, 10);
  tri(2, 9, 10);
  tri(9, 1, 10);
  for (INT_ i = 2; i <= 8; ++i)
    tri(i, i % 8 + 1, 9);
  return g;
}

void blism_run(BlismGrid &g, const BlismGen &gen, bool pair)
{
  // Marks and maps as the loop extraction leaves them.
  const std::size_t cap = 64;
  std::vector<INT_> mark(cap, 0), mark2(cap, 0), map(cap, 0), map2(cap, 0);
  for (INT_ f = 1; f <= g.nbface; ++f)
    for (int c = 0; c < 3; ++c) {
      if (g.iblisbf[f] == 1)
        mark[g.inibf[3 * f + c]] = -1;
      if (g.iblisbf[f] == 2)
        mark2[g.inibf[3 * f + c]] = -1;
    }
  const auto lp = g.loop();
  for (std::size_t i = 0; i < lp.size(); ++i) {
    map[i + 1] = g.k[lp[i][0]][lp[i][1]];
    mark[map[i + 1]] = static_cast<INT_>(i + 1);
    map2[i + 1] = g.p[lp[i][0]][lp[i][1]];
    mark2[map2[i + 1]] = static_cast<INT_>(i + 1);
  }
  INT_ nfmax = 0, nnmax = 0;
  kibo3_blisdim(1, pair ? 2 : 0, gen.nn, g.nbface, 8, gen.nf, g.nnode, &nfmax, &nnmax, mark.data(),
                mark2.data(), g.iblisbf.data());
  EXPECT_GE(nfmax, g.nbface);
  EXPECT_GE(nnmax, g.nnode);
  // Exactly the sizes asked for: the sanitizers catch any write beyond.
  g.x.resize(3 * static_cast<std::size_t>(nnmax + 1));
  g.inibf.resize(3 * static_cast<std::size_t>(nfmax + 1));
  for (auto *v : {&g.ibcibf, &g.idibf, &g.iblisbf, &g.irfibf, &g.iqibf})
    v->resize(static_cast<std::size_t>(nfmax + 1));
  mark.resize(static_cast<std::size_t>(nnmax + 1));
  mark2.resize(static_cast<std::size_t>(nnmax + 1));
  const double tm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t0[3] = {0, 10, 0};
  ASSERT_EQ(kibo3_blismerge(1, pair ? 2 : 0, 1, 8, gen.nf, gen.nn, &g.nbface, &g.nnode, gen.inibf.data(),
                            mark.data(), mark2.data(), g.ibcibf.data(), g.iblisbf.data(), g.idibf.data(),
                            map.data(), g.inibf.data(), g.iqibf.data(), g.irfibf.data(), map2.data(), tm,
                            g.x.data(), gen.x.data(), t0),
            0);
}

TEST(Kibo3Blismerge, NewMeshReplacesTheSurfaceAndThePartnerIsItsImage)
{
  for (const bool more : {false, true})
    for (const bool pair : {true, false}) {
      SCOPED_TRACE(testing::Message() << (more ? "more faces" : "fewer faces") << (pair ? ", pair" : ""));
      BlismGrid g;
      const BlismGen gen = blism_gen(more);
      std::vector<BlismTri> others;
      for (INT_ f = 1; f <= g.nbface; ++f)
        if (g.iblisbf[f] == 0)
          others.push_back(g.coords(f));
      const INT_ nnode0 = g.nnode, nbface0 = g.nbface;
      blism_run(g, gen, pair);
      const INT_ dn = gen.nn - 9, df = gen.nf - 8;
      EXPECT_EQ(g.nnode, nnode0 + dn * (pair ? 2 : 1));
      EXPECT_EQ(g.nbface, nbface0 + df * (pair ? 2 : 1));
      // Faces of other surfaces keep their order and their points.
      std::vector<BlismTri> others1, kf, jf;
      std::vector<bool> used(static_cast<std::size_t>(g.nnode + 1), false);
      for (INT_ f = 1; f <= g.nbface; ++f) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_GE(g.inibf[3 * f + c], 1);
          ASSERT_LE(g.inibf[3 * f + c], g.nnode);
          used[g.inibf[3 * f + c]] = true;
        }
        if (g.iblisbf[f] == 0)
          others1.push_back(g.coords(f));
        else if (g.iblisbf[f] == -1)
          kf.push_back(g.coords(f));
        else if (g.iblisbf[f] == (pair ? -2 : 2))
          jf.push_back(g.coords(f));
        else
          ADD_FAILURE() << "face " << f << " left with BLIS index " << g.iblisbf[f];
        if (g.iblisbf[f] < 0) {
          EXPECT_EQ(g.ibcibf[f], 2);
          EXPECT_EQ(g.idibf[f], g.iblisbf[f] == -1 ? 3 : 4);
          EXPECT_EQ(g.irfibf[f], pair ? 7 : 0);
          EXPECT_EQ(g.iqibf[f], 0);
        } else {
          EXPECT_EQ(g.irfibf[f], 3); // faces not re-meshed keep theirs
          EXPECT_EQ(g.iqibf[f], 5);
        }
      }
      EXPECT_EQ(others1, others);
      EXPECT_EQ(std::count(used.begin() + 1, used.end(), false), 0);
      // The surface's faces are the generated ones, in their order.
      ASSERT_EQ(kf.size(), static_cast<std::size_t>(gen.nf));
      for (INT_ f = 1; f <= gen.nf; ++f)
        for (int c = 0; c < 3; ++c)
          for (int d = 0; d < 3; ++d)
            EXPECT_EQ(kf[f - 1][3 * c + d], gen.x[3 * gen.inibf[3 * f + c] + d]);
      if (!pair) {
        EXPECT_EQ(jf.size(), 8u); // the partner's old faces, untouched
        continue;
      }
      // Node for node the image, faces turned over (1, 3, 2).
      ASSERT_EQ(jf.size(), kf.size());
      for (std::size_t f = 0; f < kf.size(); ++f) {
        const int order[3] = {0, 2, 1};
        for (int c = 0; c < 3; ++c)
          for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(jf[f][3 * c + d], kf[f][3 * order[c] + d] + (d == 1 ? 10.0 : 0.0), 1e-12);
      }
    }
}

} // namespace
