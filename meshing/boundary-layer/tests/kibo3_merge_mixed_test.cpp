// Whole runs of the merge beyond the plain body: surface edges carried up
// the columns, a two-sided baffle with layers on both sides, and quads
// given to the layers with transition pyramids on their tops.
#include "bl_fixtures.h"
#include "bl_run.h"
#include "ug_param_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// The volume mesher's tetrahedra, from the merge's first progress line at
// message level 2; -1 without it.
INT_ mx_volume_tets(const BlRunLines &l)
{
  for (const std::string &t : l.out)
    if (t.rfind("BL Merge Grid      : Nodes, Elements   =", 0) == 0)
      return std::stoi(t.substr(t.size() - 10));
  return -1;
}

volume_oracle::Grid mx_grid(const BlRunGrid &g)
{
  return volume_oracle::Grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                             g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
}

// Surface edges handed to the boundary-layer mesher's record (which owns
// the arrays until it is freed), with their definition copy: the edges
// given as they were defined on the nodes x, unless given apart.
using MxEdges = std::vector<std::array<INT_, 3>>;
void mx_set_edges(const MxEdges &edges, const volume_fixtures::Surface &s, const MxEdges *def = nullptr,
                  const std::vector<double> *x = nullptr)
{
  INT_ error = 0;
  const auto arrays = [&](const MxEdges &e, INT_ **ids, INT_ **pairs) {
    const INT_ n = static_cast<INT_>(e.size());
    *ids = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(n) + 1);
    *pairs = ug_alloc_array<INT_>(&error, 2 * (static_cast<std::size_t>(n) + 1));
    for (INT_ k = 1; error == 0 && k <= n; ++k) {
      (*ids)[k] = e[k - 1][0];
      (*pairs)[2 * k] = e[k - 1][1];
      (*pairs)[2 * k + 1] = e[k - 1][2];
    }
    return n;
  };
  INT_ *ids = nullptr, *pairs = nullptr, *dids = nullptr, *dpairs = nullptr;
  const INT_ n = arrays(edges, &ids, &pairs);
  const INT_ nd = arrays(def ? *def : edges, &dids, &dpairs);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(kibo3_be_set_surf_edge_data(n, ids, pairs), 0);
  ASSERT_EQ(
      kibo3_be_set_surf_edge_data_def(nd, s.nnode, dids, dpairs, const_cast<double *>((x ? *x : s.x).data())),
      0);
  ug_free(dids);
  ug_free(dpairs);
}

// The record's edges, and the record freed.
MxEdges mx_take_edges()
{
  INT_ n = 0, *ids = nullptr, *pairs = nullptr;
  kibo3_be_get_surf_edge_data(&n, &ids, &pairs);
  MxEdges got;
  for (INT_ k = 1; ids && pairs && k <= n; ++k)
    got.push_back({ids[k], pairs[2 * k], pairs[2 * k + 1]});
  kibo3_be_free_data();
  return got;
}

TEST(Kibo3MergeMixed, SurfaceEdgesRiseWithTheirColumns)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
    // A chain of two edges on the sphere (ID 7) and one edge of the box
    // (ID 3), whose nodes carry no layers.
    const INT_ a = s.inibf[3], b = s.inibf[4], c = s.inibf[5];
    INT_ box = 0;
    for (INT_ f = 1; f <= s.nbface && !box; ++f)
      if (s.idibf[f] == 2)
        box = f;
    // A chain (ID 9) on three nodes of another tria, defined from p over q
    // and r on to a fourth node, given shorter and the other way round: it
    // comes back turned to run as defined.
    const INT_ p = s.inibf[3 * 200], q = s.inibf[3 * 200 + 1], r = s.inibf[3 * 200 + 2];
    for (const INT_ n : {p, q, r})
      ASSERT_TRUE(n != a && n != b && n != c);
    const INT_ far = s.inibf[3 * 300] != p && s.inibf[3 * 300] != q && s.inibf[3 * 300] != r
                         ? s.inibf[3 * 300]
                         : s.inibf[3 * 300 + 1];
    const MxEdges edges = {
        {7, a, b}, {7, b, c}, {3, s.inibf[3 * box], s.inibf[3 * box + 1]}, {9, r, q}, {9, q, p}};
    MxEdges def(edges.begin(), edges.begin() + 3);
    def.insert(def.end(), {{9, p, q}, {9, q, r}, {9, r, far}});
    mx_set_edges(edges, s, &def);
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const INT_ nbl = 5;
    const int status = bl_run_volume(g,
                                     {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc", "-blds", "1e-3", "-blr",
                                      "1.2", "nbl=" + std::to_string(nbl)},
                                     dir);
    const MxEdges got = mx_take_edges();
    ASSERT_EQ(status, 0) << lines.dump();
    EXPECT_EQ(g.nelemc6, nbl * 320) << "every column at full height";
    // The edges given stay first, in their places (each edge of the
    // shortened chain turned round); then one vertical edge per layer node
    // of each node of the two chains, with the chain's ID negated.
    ASSERT_EQ(got.size(), edges.size() + 6 * nbl);
    const MxEdges turned = {edges[0], edges[1], edges[2], {9, q, r}, {9, p, q}};
    for (std::size_t k = 0; k < edges.size(); ++k)
      EXPECT_EQ(got[k], turned[k]) << k;
    std::map<INT_, INT_> up; // lower node -> upper node
    for (std::size_t k = edges.size(); k < got.size(); ++k) {
      const INT_ id = got[k][0];
      EXPECT_TRUE(id == -7 || id == -9) << id;
      EXPECT_TRUE(up.emplace(got[k][1], got[k][2]).second) << "one edge leaves each node";
    }
    const volume_oracle::Grid grid = mx_grid(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid), 0);
    for (const INT_ foot : {a, b, c, p, q, r}) {
      SCOPED_TRACE(foot);
      // From the foot on the sphere straight out through every layer to
      // the top of the column.
      INT_ p = foot;
      const volume_oracle::Vec3 base = volume_oracle::ora_pt(g.x, foot);
      double last = 1.0;
      for (INT_ k = 0; k < nbl; ++k) {
        const auto it = up.find(p);
        ASSERT_NE(it, up.end()) << "level " << k;
        const INT_ q = it->second;
        ASSERT_GE(q, 1);
        ASSERT_LE(q, g.nnode);
        const volume_oracle::Vec3 x = volume_oracle::ora_pt(g.x, q);
        const double r = std::sqrt(volume_oracle::ora_dot(x, x));
        EXPECT_GT(r, last);
        EXPECT_NEAR(volume_oracle::ora_dot(x, base) / r, 1.0, 1e-2) << "along the normal";
        last = r;
        p = q;
      }
      EXPECT_EQ(up.count(p), 0u) << "the column ends at its top";
    }
  });
}

// A definition copy whose chain starts where no current edge is: the
// merge's grid is not handed back, the run ends with 2029 and leaves no
// grid file behind.
TEST(Kibo3MergeMixed, ChainWithoutItsStartEndsTheMerge)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
    const INT_ a = s.inibf[3], b = s.inibf[4], c = s.inibf[5];
    const MxEdges edges = {{7, a, b}};
    const MxEdges def = {{7, a, b}, {7, b, c}};
    std::vector<double> x = s.x;
    x[3 * a] += 0.5; // the start point moved off the sphere
    mx_set_edges(edges, s, &def, &x);
    for (const INT_ mpfrmt : {0, 4}) {
      SCOPED_TRACE(mpfrmt);
      if (mpfrmt == 4)
        mx_set_edges(edges, s, &def, &x);
      BlRunDir dir;
      BlRunGrid g(s);
      BlRunLines lines;
      bl_run_register();
      ug_set_case_name((dir.path + "/case").c_str());
      BlRunArgv args({"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc", "-blds", "1e-3", "nbl=3",
                      "mpfrmt=" + std::to_string(mpfrmt), "TMP_File_Dir=" + dir.path + "/tmp"});
      const int status = molv3_grid_generator(
          args.argc(), args.argv.data(), &g.nbl, &g.nnodebg, &g.nelembg, &g.nnode, &g.nnodesrc, &g.nquad,
          &g.nbface, &g.nelemc8, &g.nelemc5, &g.nelemc6, &g.nelem, &g.ierribf, &g.ibcibf, &g.idibf, &g.irfibf,
          &g.iniq, &g.inibf, &g.inielc8, &g.inielc5, &g.inielc6, &g.iniel, &g.ielielbg, &g.inielbg, &g.x,
          &g.ds, &g.del, &g.xbg, &g.dfbg, &g.metbg, &g.xsrc, &g.dfsrc, &g.metsrc);
      (void)mx_take_edges();
      EXPECT_EQ(status, 2029) << lines.dump();
      EXPECT_TRUE(lines.has_err("*** ERROR 2029 : to find starting boundary-edge ***")) << lines.dump();
      for (const auto &e : std::filesystem::directory_iterator(dir.path))
        ADD_FAILURE() << "left behind: " << e.path();
    }
  });
}

// A square plate (ID 3, 4 x 4 squares of 0.25 round the origin at z = 0,
// normals up) in the box.
volume_fixtures::Surface mx_plate_in_box()
{
  volume_fixtures::Surface s;
  INT_ n[5][5];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      n[i][j] = s.add_node(-0.5 + 0.25 * i, -0.5 + 0.25 * j, 0.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      s.add_tria(n[i][j], n[i + 1][j], n[i + 1][j + 1], 3);
      s.add_tria(n[i][j], n[i + 1][j + 1], n[i][j + 1], 3);
    }
  s.append(bl_fixtures::bl_box());
  return s;
}

TEST(Kibo3MergeMixed, TransparentBaffleGrowsLayersOnBothSides)
{
  run_in_child([] {
    const volume_fixtures::Surface s = mx_plate_in_box();
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    const int status = bl_run_volume(
        g, {"BC_IDs=2,3", "Grid_BC_Flag=0,-5", "-blc", "-blds", "1e-2", "nbl=3", "mmsg=2"}, dir);
    ASSERT_EQ(status, 0) << lines.dump();
    // The faces read back and their flags, face for face: the box as it
    // came, the plate once (its copy for the other side's layers gone).
    INT_ plate = 0;
    for (INT_ f = 1; f <= g.nbface; ++f) {
      if (g.idibf[f] == 2) {
        EXPECT_EQ(g.ibcibf[f], 0) << f;
      } else {
        EXPECT_EQ(g.idibf[f], 3) << f;
        EXPECT_TRUE(g.ibcibf[f] == -205 || g.ibcibf[f] == 5) << f << " " << g.ibcibf[f];
        ++plate;
      }
    }
    EXPECT_EQ(g.nbface, 48 + plate);
    EXPECT_GE(plate, 32);
    const volume_oracle::Grid grid = mx_grid(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid), 0);
    EXPECT_EQ(volume_oracle::unused_nodes(grid), 0);
    EXPECT_EQ(volume_oracle::duplicate_nodes(grid), 0) << "the copies of the plate's nodes folded back";
    // Layers on both sides of the plate.
    INT_ above = 0, below = 0;
    for (INT_ e = 1; e <= g.nelemc6; ++e) {
      double z = 0.0;
      for (int k = 0; k < 6; ++k)
        z += g.x[3 * g.inielc6[6 * e + k] + 2];
      above += z > 0.0 ? 1 : 0;
      below += z < 0.0 ? 1 : 0;
    }
    EXPECT_GT(above, 0);
    EXPECT_EQ(above, below) << "the plate's two sides alike";
    EXPECT_EQ(g.nbl, g.nelemc5 + g.nelemc6 + g.nelemc8 + (g.nelem - mx_volume_tets(lines)));
    // The plate is two-sided; against the box alone the grid is closed.
    std::vector<INT_> tri(3, 0), box(3, 0), boxid(1, 0);
    for (INT_ f = 1; f <= g.nbface; ++f) {
      std::vector<INT_> &to = g.idibf[f] == 3 ? tri : box;
      to.insert(to.end(), g.inibf + 3 * f, g.inibf + 3 * f + 3);
      if (g.idibf[f] != 3)
        boxid.push_back(2);
    }
    EXPECT_EQ(volume_oracle::two_sided_faults(grid, plate, tri.data()), 0);
    const INT_ nbox = static_cast<INT_>(boxid.size()) - 1;
    volume_oracle::Surface outer{nbox, box.data(), 0, nullptr, boxid.data()};
    const volume_oracle::FaceReport r = volume_oracle::match_faces(grid, &outer);
    EXPECT_TRUE(r.ok()) << r.overused << " " << r.same_orientation << " " << r.open << " "
                        << r.input_unmatched << " " << r.input_misoriented;
    EXPECT_NEAR(volume_oracle::grid_volume_split(grid), 1000.0, 1e-9 * 1000.0);
    // Near the plate every point in exactly one element.
    std::vector<volume_oracle::Vec3> pts;
    unsigned seed = 4711;
    const auto rnd = [&] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<double>((seed >> 8) & 0xffff) / 65535.0 - 0.5;
    };
    for (int i = 0; i < 3000; ++i)
      pts.push_back({1.2 * rnd(), 1.2 * rnd(), 0.2 * rnd()});
    INT_ wrong = 0;
    for (const INT_ h : volume_oracle::containment_counts(grid, pts))
      wrong += h != 1 ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "of " << pts.size();
  });
}

TEST(Kibo3MergeMixed, TransitionPyramidsStandOnTheLayersQuads)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_of_quads_in_box();
    BlRunDir dir;
    BlRunGrid g(s);
    g.nquad = s.nquad;
    g.iniq = BlRunGrid::copy(s.iniq);
    BlRunLines lines;
    ASSERT_EQ(bl_run_volume(
                  g, {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc3", "-blds", "1e-2", "nbl=3", "mmsg=2"}, dir),
              0)
        << lines.dump();
    const volume_oracle::Grid grid = mx_grid(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid), 0);
    volume_oracle::Surface out{g.nbface, g.inibf, g.nquad, g.iniq, g.idibf};
    const volume_oracle::FaceReport r = volume_oracle::match_faces(grid, &out);
    EXPECT_TRUE(r.ok()) << r.overused << " " << r.same_orientation << " " << r.open << " "
                        << r.input_unmatched << " " << r.input_misoriented;
    EXPECT_NEAR(volume_oracle::grid_volume_split(grid), 999.0, 1e-9 * 999.0);
    // The top of every column of hexahedra is the base of a pyramid.
    std::set<std::array<INT_, 4>> bottoms, tops, bases;
    const auto key = [](const INT_ *n) {
      std::array<INT_, 4> k{n[0], n[1], n[2], n[3]};
      std::sort(k.begin(), k.end());
      return k;
    };
    for (INT_ e = 1; e <= g.nelemc8; ++e) {
      bottoms.insert(key(g.inielc8 + 8 * e));
      tops.insert(key(g.inielc8 + 8 * e + 4));
    }
    for (INT_ e = 1; e <= g.nelemc5; ++e) {
      // The base of a pyramid: its nodes 1, 2, 5, 4; node 3 the apex.
      const INT_ *p = g.inielc5 + 5 * e, base[4] = {p[0], p[1], p[4], p[3]};
      bases.insert(key(base));
    }
    INT_ columns = 0, capped = 0;
    for (const auto &t : tops)
      if (!bottoms.count(t)) {
        ++columns;
        capped += bases.count(t) ? 1 : 0;
      }
    EXPECT_EQ(columns, g.nquad) << "one wall quad per column";
    EXPECT_GT(columns, 0);
    EXPECT_EQ(capped, columns);
    // The layer elements are the prisms, hexahedra, the tetrahedra the
    // volume mesher did not make and the pyramids but the transition ones.
    const INT_ layer_tets = g.nelem - mx_volume_tets(lines);
    EXPECT_EQ(g.nbl, g.nelemc6 + g.nelemc8 + layer_tets + (g.nelemc5 - columns));
  });
}

} // namespace
