// The check of candidates on surfaces the layers cut, on a hand-made floor:
// a 4 x 4 lattice of unit cells at z = 0 whose column x > 3 may be a second
// cut surface, one BL node at a floor node moving along +x.
#include "bl_run.h"
#include "dgeom.h"
#include "kibo3_blis_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace
{

struct BlischkFloor {
  INT_ nbface = 0, nnode = 0;
  std::vector<INT_> inibf{0, 0, 0}, ibfibf, iblisbf{0};
  std::vector<double> x{0, 0, 0};
  INT_ node(int i, int j) const { return 1 + i * 5 + j; }
  explicit BlischkFloor(INT_ right)
  {
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) {
        x.insert(x.end(), {double(i), double(j), 0.0});
        ++nnode;
      }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const INT_ a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
        inibf.insert(inibf.end(), {a, b, c, a, c, d});
        iblisbf.insert(iblisbf.end(), 2, i == 3 ? right : 1);
        nbface += 2;
      }
    // Neighbour j lies across the edge opposite vertex j.
    std::map<std::array<INT_, 2>, std::vector<INT_>> edges; // slot 3 f + j of each use
    for (INT_ f = 1; f <= nbface; ++f)
      for (int j = 0; j < 3; ++j) {
        const INT_ p = inibf[3 * f + (j + 1) % 3], q = inibf[3 * f + (j + 2) % 3];
        edges[{std::min(p, q), std::max(p, q)}].push_back(3 * f + j);
      }
    ibfibf.assign(3 * (nbface + 1), 0);
    for (const auto &[e, u] : edges)
      if (u.size() == 2) {
        ibfibf[u[0]] = u[1] / 3;
        ibfibf[u[1]] = u[0] / 3;
      }
  }
};

struct BlischkCase {
  const char *what;
  int gi, gj;         // the BL node's floor node
  double cx, cy;      // its candidate
  INT_ right;         // BLIS index of the column x > 3
  INT_ curve;         // curve number of the node
  INT_ neighbour_act; // iblact of a BL node at the floor node next to it (0: none)
  bool refused;
  const char *message; // the count printed for it
};

} // namespace

TEST(Kibo3Blischk, CandidatesOnACutFloor)
{
  const BlischkCase cases[] = {
      {"inside the surface", 1, 2, 1.6, 3.4, 1, 0, 0, false, nullptr},
      {"near the free border ahead", 3, 2, 3.95, 3.1, 1, 0, 0, true, "Too Close To Edge "},
      {"off the surface", 3, 2, 4.6, 2.0, 1, 0, 0, true, "Not Found         "},
      {"on another cut surface away from the node", 1, 2, 3.5, 2.3, 2, 0, 0, true, "Not Found On BLIS "},
      {"on another cut surface meeting the node", 3, 2, 3.5, 2.3, 2, 0, 0, false, nullptr},
      {"on a curve, a neighbour stopped", 2, 2, 2.5, 2.0, 1, 1, -1, true, "Curve Terminations"},
      {"on a curve, the neighbour rising too", 2, 2, 2.5, 2.0, 1, 1, -3, false, nullptr},
  };
  ASSERT_EQ(dgeom_set_search_tol(2, 1.0e-12, 0.1), 0);
  for (const BlischkCase &c : cases) {
    SCOPED_TRACE(c.what);
    const BlischkFloor s(c.right);
    const INT_ ibl = 2, cand = -(ibl + 1);
    const INT_ g = s.node(c.gi, c.gj), nbr = s.node(c.gi, c.gj + 1);
    const INT_ nblnb = c.neighbour_act != 0 ? 2 : 1;
    std::vector<INT_> iblisinb(s.nnode + 1, 0), iblnbinb(s.nnode + 1, 0), icurvinb(s.nnode + 1, 0);
    for (INT_ f = 1; f <= s.nbface; ++f)
      for (int j = 0; j < 3; ++j)
        iblisinb[s.inibf[3 * f + j]] = s.iblisbf[f];
    iblisinb[g] = 1;
    icurvinb[g] = c.curve;
    std::vector<INT_> inbiblnb{0, g, nbr}, iblact{0, cand, c.neighbour_act};
    iblnbinb[g] = 1;
    if (nblnb == 2)
      iblnbinb[nbr] = 2;
    std::vector<INT_> ibfiblnb(nblnb + 1, 0), iblfiblnb(nblnb + 1, 0), iblfibf{0}, isrch(s.nbface + 1, 0);
    kibo3_ibfiblnb(nblnb, s.nbface, ibfiblnb.data(), s.iblisbf.data(), iblnbinb.data(), s.inibf.data());
    ASSERT_GT(ibfiblnb[1], 0);
    const double *p = s.x.data() + 3 * g;
    std::vector<double> xbl{0, 0, 0, p[0], p[1], 0, 0, 0, 0}, xblc{0, 0, 0, c.cx, c.cy, 0, 0, 0, 0};
    const std::vector<double> bvbl{0, 0, 0, 1, 0, 0, 1, 0, 0}, ones(s.nnode + 1, 1.0);
    INT_ nblact = nblnb == 2 && c.neighbour_act == cand ? 2 : 1;
    const INT_ before = nblact;
    BlRunLines lines;
    kibo3_blchkis(0.25, ibl, 2, s.nbface, &nblact, nblnb, s.ibfibf.data(), iblfibf.data(), ibfiblnb.data(),
                  iblfiblnb.data(), iblact.data(), s.iblisbf.data(), iblisinb.data(), icurvinb.data(),
                  iblnbinb.data(), inbiblnb.data(), s.inibf.data(), isrch.data(), bvbl.data(), ones.data(),
                  ones.data(), ones.data(), ones.data(), s.x.data(), xbl.data(), xblc.data());
    EXPECT_EQ(iblact[1], c.refused ? -ibl : cand);
    EXPECT_EQ(nblact, before - (c.refused ? 1 : 0));
    if (c.refused) {
      EXPECT_EQ(xblc[3], p[0]);
      EXPECT_EQ(xblc[4], p[1]);
    }
    bool printed = c.message == nullptr;
    for (const std::string &t : lines.out)
      if (c.message != nullptr && t.rfind(std::string("Checking BLIS Nodes: ") + c.message + "=", 0) == 0)
        printed = true;
    EXPECT_TRUE(printed);
  }
  EXPECT_EQ(dgeom_data_free(1), 0);
}
