// Whole runs with boundary layers through the volume mesher: the layers,
// the tetrahedra beyond them and the merge give one valid mixed grid.
#include "bl_fixtures.h"
#include "bl_run.h"
#include "kibo3_internal.h"
#include "ru3_ugrid.h"
#include "ug_param_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

volume_oracle::Grid mrg_grid(const BlRunGrid &g)
{
  return volume_oracle::Grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                             g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
}

// The volume mesher's tetrahedra, from the merge's first progress line at
// message level 2; -1 without it.
INT_ mrg_volume_tets(const BlRunLines &l)
{
  for (const std::string &t : l.out)
    if (t.rfind("BL Merge Grid      : Nodes, Elements   =", 0) == 0)
      return std::stoi(t.substr(t.size() - 10));
  return -1;
}

// The oracle's verdict on a run's grid against its input surface; the
// element count of each kind.
struct MrgVerdict {
  INT_ nonpositive = -1;
  volume_oracle::FaceReport faces;
  double volume = 0, enclosed = 0;
  INT_ unused = -1;
};

MrgVerdict mrg_judge(const BlRunGrid &g, const volume_fixtures::Surface &s)
{
  volume_oracle::Grid grid{g.nnode,   g.x,       g.nelem,   g.iniel,   g.nelemc5,
                           g.inielc5, g.nelemc6, g.inielc6, g.nelemc8, g.inielc8};
  volume_oracle::Surface in{s.nbface, s.inibf.data(), 0, nullptr, s.idibf.data()};
  MrgVerdict v;
  v.nonpositive = volume_oracle::nonpositive_elements(grid, 0.0);
  v.faces = volume_oracle::match_faces(grid, &in);
  v.volume = volume_oracle::grid_volume_split(grid);
  v.enclosed = volume_oracle::surface_volume(in, g.x);
  v.unused = volume_oracle::unused_nodes(grid);
  return v;
}

// The layer counts a face of levels (a, b, c) gives: prisms, pyramids and
// tetrahedra (element combination) or tetrahedra alone.
struct MrgCase {
  const char *name;
  std::vector<std::string> words;
  INT_ mblelc;
};

TEST(Kibo3MergeRun, SphereInABoxGivesOneValidMixedGrid)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
    for (const MrgCase &c : {MrgCase{"-bl", {"-bl"}, 0}, MrgCase{"-blc", {"-blc"}, 1}}) {
      SCOPED_TRACE(c.name);
      BlRunDir dir;
      BlRunGrid g(s);
      std::vector<std::string> words = {
          "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2", "nbl=6"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      BlRunLines lines;
      const int status = bl_run_volume(g, words, dir);
      ASSERT_EQ(status, 0) << lines.dump();
      EXPECT_TRUE(lines.err.empty()) << lines.dump();
      const MrgVerdict v = mrg_judge(g, s);
      EXPECT_EQ(v.nonpositive, 0);
      EXPECT_TRUE(v.faces.ok()) << v.faces.overused << " " << v.faces.same_orientation << " " << v.faces.open
                                << " " << v.faces.input_unmatched << " " << v.faces.input_misoriented;
      EXPECT_NEAR(v.volume, v.enclosed, 1e-9 * std::abs(v.enclosed));
      EXPECT_EQ(v.unused, 0);
      // Six full layers over the 320 trias of the sphere.
      const INT_ nsphere = 320;
      EXPECT_EQ(g.nbl, c.mblelc == 0 ? 3 * 6 * nsphere : 6 * nsphere) << "the layer elements";
      if (c.mblelc == 0) {
        EXPECT_EQ(g.nelemc6, 0);
        EXPECT_GE(g.nelem, 3 * nsphere);
      } else {
        EXPECT_GT(g.nelemc6, 0);
        EXPECT_EQ(g.nelemc6 % nsphere, 0) << "a full layer of prisms over every tria";
      }
      // Nothing left in the scratch folder but what the run was asked for.
      EXPECT_FALSE(std::filesystem::exists(dir.path + "/tmp"));
    }
  });
}

// A body of ID 1 (normals into the domain) in the box [-5, 5]^3 of ID 2.
volume_fixtures::Surface mrg_in_box(volume_fixtures::Surface body)
{
  body.append(volume_fixtures::voxel_surface({{0, 0, 0}}, 10.0, {-5, -5, -5}, 2));
  return body;
}

volume_fixtures::Surface mrg_l_shape()
{
  volume_fixtures::Surface b = volume_fixtures::l_shaped_body();
  b.flip();
  return mrg_in_box(b);
}

volume_fixtures::Surface mrg_two_spheres()
{
  volume_fixtures::Surface b = volume_fixtures::icosphere(2, 1.0, {-1.05, 0, 0}, 1);
  b.append(volume_fixtures::icosphere(2, 1.0, {1.05, 0, 0}, 1));
  return mrg_in_box(b);
}

// Random points of the domain: in the box, off every sphere given (centre,
// radius: points within the radius plus margin of a centre are left out).
std::vector<volume_oracle::Vec3> mrg_points(const volume_oracle::Vec3 &lo, const volume_oracle::Vec3 &hi,
                                            const std::vector<std::array<double, 4>> &holes, int n)
{
  std::vector<volume_oracle::Vec3> pts;
  unsigned seed = 12345;
  const auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xffff) / 65535.0;
  };
  for (int i = 0; i < n; ++i) {
    const volume_oracle::Vec3 p{lo[0] + (hi[0] - lo[0]) * rnd(), lo[1] + (hi[1] - lo[1]) * rnd(),
                                lo[2] + (hi[2] - lo[2]) * rnd()};
    bool off = true;
    for (const auto &h : holes)
      off = off && std::hypot(p[0] - h[0], p[1] - h[1], p[2] - h[2]) > h[3];
    if (off)
      pts.push_back(p);
  }
  return pts;
}

TEST(Kibo3MergeRun, TableOfBodiesAndOptions)
{
  run_in_child([] {
    struct Row {
      const char *name;
      volume_fixtures::Surface (*surface)();
      std::vector<std::string> words;
      INT_ prisms; // expected prisms, -1 when not fixed
    };
    const std::vector<Row> rows = {
        {"L-shaped body -blc", mrg_l_shape, {"-blc", "-blds", "1e-2", "nbl=4"}, -1},
        {"L-shaped body -bl", mrg_l_shape, {"-bl", "-blds", "1e-2", "nbl=4"}, 0},
        {"two spheres 0.1 apart", mrg_two_spheres, {"-blc", "-blds", "1e-2", "-blr", "1.5", "nbl=10"}, -1},
    };
    for (const Row &r : rows) {
      SCOPED_TRACE(r.name);
      const volume_fixtures::Surface s = r.surface();
      BlRunDir dir;
      BlRunGrid g(s);
      std::vector<std::string> words = {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "mmsg=2"};
      words.insert(words.end(), r.words.begin(), r.words.end());
      BlRunLines lines;
      const int status = bl_run_volume(g, words, dir);
      ASSERT_EQ(status, 0) << lines.dump();
      const MrgVerdict v = mrg_judge(g, s);
      EXPECT_EQ(v.nonpositive, 0);
      EXPECT_TRUE(v.faces.ok()) << v.faces.overused << " " << v.faces.same_orientation << " " << v.faces.open
                                << " " << v.faces.input_unmatched << " " << v.faces.input_misoriented;
      EXPECT_NEAR(v.volume, v.enclosed, 1e-9 * std::abs(v.enclosed));
      EXPECT_EQ(v.unused, 0);
      EXPECT_GT(g.nbl, 0);
      // The layer elements are all the pyramids, prisms and hexahedra and
      // the tetrahedra the volume mesher did not make.
      EXPECT_EQ(g.nbl, g.nelemc5 + g.nelemc6 + g.nelemc8 + (g.nelem - mrg_volume_tets(lines)));
      if (r.prisms >= 0) {
        EXPECT_EQ(g.nelemc6, r.prisms);
      }
      if (std::string(r.name) == "two spheres 0.1 apart") {
        // The fronts stop where they meet: no element of one column inside
        // another's, every point of the domain in exactly one element.
        bool stopped = false;
        for (const std::string &l : lines.out)
          stopped = stopped || l.rfind("Checking BL Nodes  : Edge-Face Crossing=", 0) == 0 ||
                    l.rfind("Checking BL Nodes  : Face Too Close    =", 0) == 0;
        EXPECT_TRUE(stopped);
        const auto pts =
            mrg_points({-0.6, -1.5, -1.5}, {0.6, 1.5, 1.5}, {{-1.05, 0, 0, 1.0}, {1.05, 0, 0, 1.0}}, 6000);
        const std::vector<INT_> held = volume_oracle::containment_counts(mrg_grid(g), pts);
        INT_ wrong = 0;
        for (const INT_ h : held)
          wrong += h != 1 ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "of " << pts.size();
      }
    }
  });
}

TEST(Kibo3MergeRun, OpenLayerRegions)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
    const std::vector<std::string> base = {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc", "-blds", "1e-3",
                                           "nbl=4"};
    {
      // In a closed domain: the layers alone, the box kept, the top open.
      BlRunDir dir;
      BlRunGrid g(s);
      std::vector<std::string> words = base;
      words.push_back("-open");
      BlRunLines lines;
      ASSERT_EQ(bl_run_volume(g, words, dir), 0) << lines.dump();
      EXPECT_EQ(g.nelemc6, 4 * 320);
      EXPECT_EQ(g.nelem, 0);
      EXPECT_EQ(g.nbl, 4 * 320);
      EXPECT_EQ(g.nbface, s.nbface);
      const MrgVerdict v = mrg_judge(g, s);
      EXPECT_EQ(v.nonpositive, 0);
      EXPECT_EQ(v.faces.overused + v.faces.same_orientation + v.faces.input_misoriented, 0);
      EXPECT_EQ(v.faces.open, 320) << "the top of the layers";
      EXPECT_EQ(v.faces.input_unmatched, 48) << "the box";
    }
    {
      // In an open domain: the sphere, the top of the layers (ID 1 + 2, BC
      // 1, facing the layers) and nothing else.
      BlRunDir dir;
      BlRunGrid g(s);
      std::vector<std::string> words = base;
      words.push_back("-open2");
      BlRunLines lines;
      ASSERT_EQ(bl_run_volume(g, words, dir), 0) << lines.dump();
      EXPECT_EQ(g.nelemc6, 4 * 320);
      ASSERT_EQ(g.nbface, 2 * 320);
      INT_ top = 0;
      for (INT_ f = 1; f <= g.nbface; ++f)
        if (g.idibf[f] == 3) {
          ++top;
          EXPECT_EQ(g.ibcibf[f], 1);
        }
      EXPECT_EQ(top, 320);
      volume_oracle::Surface out{g.nbface, g.inibf, g.nquad, g.iniq, g.idibf};
      const volume_oracle::Grid grid = mrg_grid(g);
      EXPECT_EQ(volume_oracle::nonpositive_elements(grid), 0);
      EXPECT_TRUE(volume_oracle::match_faces(grid, &out).ok());
      const double vol = volume_oracle::grid_volume_split(grid);
      EXPECT_NEAR(vol, volume_oracle::surface_volume(out, g.x), 1e-9 * vol);
      EXPECT_GT(vol, 0.0);
    }
  });
}

// The volume mesher run with the output format given instead of 0.
int mrg_run_format(BlRunGrid &g, std::vector<std::string> words, const BlRunDir &dir, INT_ mpfrmt)
{
  bl_run_register();
  ug_set_case_name((dir.path + "/case").c_str());
  words.push_back(ug_sprintf("mpfrmt=%i", mpfrmt));
  words.push_back("TMP_File_Dir=" + dir.path + "/tmp");
  return bl_run_generator(g, words);
}

const std::vector<std::string> kMrgSphere = {
    "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2", "nbl=4"};

TEST(Kibo3MergeRun, GridFileOfTheRunHoldsTheSameGrid)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 2);
    BlRunDir d0;
    BlRunGrid whole(s);
    {
      BlRunLines lines;
      ASSERT_EQ(mrg_run_format(whole, kMrgSphere, d0, 0), 0) << lines.dump();
    }
    // The per-face arrays match the faces read back one for one.
    ASSERT_EQ(whole.nbface, s.nbface);
    for (INT_ f = 1; f <= whole.nbface; ++f)
      EXPECT_EQ(whole.ibcibf[f], whole.idibf[f] == 1 ? -1 : 0) << f;
    for (const INT_ mpfrmt : {4, -4}) {
      SCOPED_TRACE(mpfrmt);
      BlRunDir dir;
      BlRunGrid g(s);
      BlRunLines lines;
      ASSERT_EQ(mrg_run_format(g, kMrgSphere, dir, mpfrmt), 0) << lines.dump();
      // In memory only the boundary: the grid stays in its file.
      EXPECT_EQ(g.nelem + g.nelemc6, 0);
      EXPECT_EQ(g.nbface, whole.nbface);
      EXPECT_EQ(g.nbl, whole.nbl);
      const std::string file = dir.path + "/case" + (mpfrmt == 4 ? ".b8.ugrid" : ".lb8.ugrid");
      ASSERT_TRUE(std::filesystem::exists(file));
      INT_ nb = 0, nn = 0, nq = 0, nt = 0, nh = 0, n5 = 0, n6 = 0, n4 = 0;
      INT_ *id = nullptr, *q = nullptr, *t = nullptr, *h = nullptr, *vid = nullptr, *p5 = nullptr,
           *p6 = nullptr, *t4 = nullptr;
      double *x = nullptr;
      ASSERT_EQ(ru3_read_grid_file(file, 0, 0, &nb, &nn, &nq, &nt, &nh, &n5, &n6, &n4, &id, &q, &t, &h, &vid,
                                   &p5, &p6, &t4, &x),
                0);
      EXPECT_EQ(nn, whole.nnode);
      EXPECT_EQ(nt, whole.nbface);
      EXPECT_EQ(n4, whole.nelem);
      EXPECT_EQ(n6, whole.nelemc6);
      EXPECT_EQ(n5, whole.nelemc5);
      EXPECT_TRUE(std::equal(t4 + 4, t4 + 4 * (n4 + 1), whole.iniel + 4));
      EXPECT_TRUE(std::equal(p6 + 6, p6 + 6 * (n6 + 1), whole.inielc6 + 6));
      EXPECT_TRUE(std::equal(x + 3, x + 3 * (nn + 1), whole.x + 3));
      EXPECT_TRUE(std::equal(t + 3, t + 3 * (nt + 1), whole.inibf + 3));
      for (void *a : {static_cast<void *>(id), static_cast<void *>(q), static_cast<void *>(t),
                      static_cast<void *>(h), static_cast<void *>(vid), static_cast<void *>(p5),
                      static_cast<void *>(p6), static_cast<void *>(t4), static_cast<void *>(x)})
        ug_free(a);
    }
  });
}

// The boundary-layer entry in its slot, with every allocation after the
// n-th failing during the merge only.
long mrg_fail_after = 0;
int mrg_failing_merge(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface, INT_ *nbl, INT_ *nelemc5,
                      INT_ *nelemc6, INT_ *nelemc8, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf, INT_ **idibf,
                      INT_ **iqibf, INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc5, INT_ **inielc6,
                      INT_ **inielc8, INT_ **iniel, double **x, double **ds, double **del,
                      UG_Param_Struct *param)
{
  if (task == 3)
    ug_fail_allocation_after(mrg_fail_after);
  const int status = kibo3_grid_generator(mmsg, task, nnode, nquad, nbface, nbl, nelemc5, nelemc6, nelemc8,
                                          nelem, ierribf, ibcibf, idibf, iqibf, irfibf, iniq, inibf, inielc5,
                                          inielc6, inielc8, iniel, x, ds, del, param);
  ug_fail_allocation_after(0);
  return status;
}

TEST(Kibo3MergeRun, AllocationFailureAtEveryAllocationOfTheMerge)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 1);
    int failures = 0;
    for (long n = 1; n < 2000; ++n) {
      BlRunDir dir;
      BlRunGrid g(s);
      BlRunLines lines;
      mrg_fail_after = n;
      std::vector<std::string> words = kMrgSphere;
      words.back() = "nbl=2";
      bl_run_register();
      molv3_kibo3_register_grid_generator(mrg_failing_merge);
      const long before = ug_injected_failure_count();
      ug_set_case_name((dir.path + "/case").c_str());
      words.push_back("mpfrmt=4");
      words.push_back("TMP_File_Dir=" + dir.path + "/tmp");
      BlRunArgv a(words);
      const int status = molv3_grid_generator(
          a.argc(), a.argv.data(), &g.nbl, &g.nnodebg, &g.nelembg, &g.nnode, &g.nnodesrc, &g.nquad, &g.nbface,
          &g.nelemc8, &g.nelemc5, &g.nelemc6, &g.nelem, &g.ierribf, &g.ibcibf, &g.idibf, &g.irfibf, &g.iniq,
          &g.inibf, &g.inielc8, &g.inielc5, &g.inielc6, &g.iniel, &g.ielielbg, &g.inielbg, &g.x, &g.ds,
          &g.del, &g.xbg, &g.dfbg, &g.metbg, &g.xsrc, &g.dfsrc, &g.metsrc);
      const bool file = std::filesystem::exists(dir.path + "/case.b8.ugrid");
      const bool tmp = std::filesystem::exists(dir.path + "/tmp");
      if (ug_injected_failure_count() == before) {
        EXPECT_EQ(status, 0) << n << lines.dump();
        EXPECT_TRUE(file);
        break;
      }
      ++failures;
      ASSERT_NE(status, 0) << n;
      ASSERT_FALSE(lines.err.empty()) << n;
      EXPECT_EQ(lines.err.front().rfind(ug_sprintf("*** ERROR %d : ", status), 0), 0u)
          << n << lines.err.front();
      // Its number: the merge's records, the face and node arrays, the
      // edge list, the file layer, the grid reader.
      EXPECT_TRUE(status == 100702 || status == 100703 || status == 100706 || status == 100707 ||
                  status == 100708 || status == 100715 || status == 100718 || status == 100723 ||
                  status == 100726 || status == 100305 || status == 100307 || status == 100308 ||
                  status == 100317 || status == 407 || status == 401 || status == 400 || status == 340 ||
                  status == 700)
          << n << " " << status;
      EXPECT_FALSE(file) << n << " no half-made grid file";
      EXPECT_FALSE(tmp) << n;
    }
    EXPECT_GT(failures, 10);
  });
}

TEST(Kibo3MergeRun, CubeOfQuadsGrowsHexahedra)
{
  run_in_child([] {
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_of_quads_in_box();
    BlRunDir dir;
    BlRunGrid g(s);
    g.nquad = s.nquad;
    g.iniq = BlRunGrid::copy(s.iniq);
    BlRunLines lines;
    ASSERT_EQ(bl_run_volume(g, {"BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc2", "-blds", "1e-2", "nbl=3"}, dir),
              0)
        << lines.dump();
    // Hexahedra where both prisms of a quad's pair rise together; the wall
    // of each hexahedron given back as its quad, the trias of the other
    // pairs kept; the tops of the hexahedra met by the tetrahedra's trias
    // on a diagonal.
    EXPECT_GT(g.nelemc8, 24);
    EXPECT_EQ(g.nelemc8 % 3, 0);
    EXPECT_GE(g.nbl, g.nelemc6 + g.nelemc8);
    EXPECT_EQ(g.nbface + 2 * g.nquad, 12 + 2 * 24);
    EXPECT_EQ(g.nquad, g.nelemc8 / 3) << "one wall quad per column of hexahedra";
    const volume_oracle::Grid grid = mrg_grid(g);
    EXPECT_EQ(volume_oracle::nonpositive_elements(grid), 0);
    volume_oracle::Surface out{g.nbface, g.inibf, g.nquad, g.iniq, g.idibf};
    INT_ split = 0;
    const volume_oracle::FaceReport r = volume_oracle::match_faces_split_quads(grid, &out, &split);
    EXPECT_TRUE(r.ok()) << r.overused << " " << r.same_orientation << " " << r.open << " "
                        << r.input_unmatched << " " << r.input_misoriented;
    EXPECT_EQ(split, g.nquad) << "the tops of the hexahedra";
    // Without the exception the tops are open faces.
    EXPECT_EQ(volume_oracle::match_faces(grid, &out).open, 3 * split);
    EXPECT_NEAR(volume_oracle::surface_volume(out, g.x), 999.0, 1e-9 * 999.0);
    // A warped top is split on one diagonal by its hexahedron and on the
    // other by the tetrahedra: the volumes differ by at most the
    // tetrahedron of its four corners.
    double warp = 0.0;
    for (INT_ e = 1; e <= g.nelemc8; ++e) {
      const INT_ *h = g.inielc8 + 8 * e;
      warp += std::abs(volume_oracle::ora_vol6(
                  volume_oracle::ora_pt(g.x, h[4]), volume_oracle::ora_pt(g.x, h[5]),
                  volume_oracle::ora_pt(g.x, h[6]), volume_oracle::ora_pt(g.x, h[7]))) /
              6.0;
    }
    EXPECT_LE(std::abs(volume_oracle::grid_volume_split(grid) - 999.0), warp + 1e-9 * 999.0);
  });
}

} // namespace
