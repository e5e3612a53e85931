// The layer build of the merge on hand-made BL records: a strip of four BL
// faces in the plane z = 0 whose nodes rise by 0.1 per level, with the
// levels of each column given.
#include "bl_run.h"
#include "kibo3_internal.h"
#include "ug_extra.h"
#include "ug_param_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace
{

// Nodes 1 2 3 along y = 0 and 4 5 6 along y = 1; faces (1 2 5) (1 5 4)
// (2 3 6) (2 6 5), their normals along +z.
struct MrgStrip {
  INT_ nnode = 6, nblnb = 6, nblf = 4;
  std::vector<double> x{0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
  std::vector<INT_> iniblf{0, 0, 0, 1, 2, 5, 1, 5, 4, 2, 3, 6, 2, 6, 5};
  std::vector<INT_> iblact, iblord{0, 1, 2, 3, 4, 5, 6}, inbiblnb{0, 1, 2, 3, 4, 5, 6},
      iblfibf{0, 1, 2, 3, 4};
  std::vector<INT_> iblfiblf, iqibf{0, 0, 0, 0, 0}, ibcibf{0, -1, -1, -1, -1}, idibf{0, 1, 1, 1, 1};
  std::vector<INT_> ibfblise{0}, iblise{0, 0};
  INT_ nblise = 0;
  kibo3_blm_state st;

  explicit MrgStrip(std::vector<INT_> levels) : iblact(std::move(levels))
  {
    iblact.insert(iblact.begin(), 0);
    iblfiblf.assign(3 * (nblf + 1), 0);
    for (INT_ f = 1; f <= nblf; ++f)
      for (INT_ k = 0; k < 3; ++k) {
        const INT_ p = iniblf[3 * f + (k + 1) % 3], q = iniblf[3 * f + (k + 2) % 3];
        for (INT_ g = 1; g <= nblf; ++g)
          for (INT_ m = 0; g != f && m < 3; ++m)
            if (iniblf[3 * g + m] == q && iniblf[3 * g + (m + 1) % 3] == p)
              iblfiblf[3 * f + k] = g;
      }
  }
  void edge(INT_ a, INT_ b)
  {
    ++nblise;
    ibfblise.push_back(0);
    iblise.insert(iblise.end(), {a, b});
  }
  int build(INT_ mblelc)
  {
    const kibo3_blm_input in{
        mblelc,          nnode,         nblnb,           nblf,          nblise,          1,
        iblact.data(),   iblord.data(), inbiblnb.data(), iniblf.data(), iblfiblf.data(), iblfibf.data(),
        ibfblise.data(), iblise.data(), ibcibf.data(),   idibf.data(),  iqibf.data()};
    return kibo3_blmerge1(in, &st);
  }
  kibo3_blm_counts counts(INT_ mblelc)
  {
    std::vector<INT_> work(nblnb + 1, 0);
    kibo3_blm_counts c{};
    kibo3_blmdim(mblelc, nblf, nblise, ibfblise.data(), iblise.data(), iblact.data(), iniblf.data(),
                 work.data(), &c);
    return c;
  }
  // The elements of one kind read back (1-based, width per element).
  static std::vector<INT_> elements(int kind)
  {
    static const char *const names[4] = {"KIBO3_inielc4_Data+", "KIBO3_inielc5_Data+", "KIBO3_inielc6_Data+",
                                         "KIBO3_inielc8_Data+"};
    static const INT_ width[4] = {4, 5, 6, 8};
    std::vector<INT_> all(width[kind], 0);
    if (ug_get_file_name_tmp_file_index(names[kind]) < 0)
      return all;
    for (int guard = 0; guard < 1000; ++guard) {
      INT_ c = 0;
      if (ug_get_int_data(names[kind], width[kind], &c, nullptr) != 0 || c <= 0)
        break;
      std::vector<INT_> r(static_cast<std::size_t>(width[kind]) * (c + 1), 0);
      if (ug_get_int_data(names[kind], width[kind], &c, r.data() + width[kind]) != 0)
        break;
      all.insert(all.end(), r.begin() + width[kind], r.end());
    }
    return all;
  }
  // Node positions: the base, then the layer nodes in the order they are
  // made (level by level, in the BL node order), 0.1 higher per level.
  std::vector<double> positions() const
  {
    std::vector<double> p = x;
    INT_ top = 1;
    for (INT_ b = 1; b <= nblnb; ++b)
      top = std::max(top, iblact[b]);
    for (INT_ l = 1; l < top; ++l)
      for (INT_ r = 1; r <= nblnb; ++r) {
        const INT_ b = iblord[r];
        if (iblact[b] > l)
          p.insert(p.end(), {x[3 * b], x[3 * b + 1], 0.1 * static_cast<double>(l)});
      }
    return p;
  }
};

struct MrgElems {
  std::vector<INT_> tet, pyr, pri, hex;
  MrgElems()
      : tet(MrgStrip::elements(0)), pyr(MrgStrip::elements(1)), pri(MrgStrip::elements(2)),
        hex(MrgStrip::elements(3))
  {
  }
  INT_ n(int k) const
  {
    static const INT_ width[4] = {4, 5, 6, 8};
    const std::vector<INT_> *v[4] = {&tet, &pyr, &pri, &hex};
    return static_cast<INT_>(v[k]->size() / static_cast<std::size_t>(width[k])) - 1;
  }
  volume_oracle::Grid grid(const std::vector<double> &x) const
  {
    return volume_oracle::Grid{static_cast<INT_>(x.size() / 3) - 1,
                               x.data(),
                               n(0),
                               tet.data(),
                               n(1),
                               pyr.data(),
                               n(2),
                               pri.data(),
                               n(3),
                               hex.data()};
  }
};

TEST(Kibo3Blmerge, LayerCountsOfAFaceFollowItsColumns)
{
  run_in_child([] {
    BlRunDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    struct Case {
      std::vector<INT_> levels;
      INT_ mblelc, tet, pyr, pri;
    };
    // Face 1 is (1 2 5); the other nodes stay (one level).
    for (const Case &c : {Case{{3, 3, 1, 1, 3, 1}, 1, 0, 0, 2}, Case{{3, 3, 1, 1, 3, 1}, 0, 6, 0, 0},
                          Case{{2, 3, 1, 1, 4, 1}, 1, 1, 1, 1}, Case{{2, 3, 1, 1, 4, 1}, 0, 6, 0, 0}}) {
      MrgStrip s(c.levels);
      const kibo3_blm_counts n = s.counts(c.mblelc);
      ASSERT_EQ(s.build(c.mblelc), 0);
      const MrgElems e;
      SCOPED_TRACE(::testing::Message()
                   << c.levels[0] << c.levels[1] << c.levels[4] << " mblelc " << c.mblelc);
      // The faces beside face 1 get elements too where its nodes rise; the
      // counts of all faces agree with the estimate.
      EXPECT_EQ(e.n(0), n.ntet);
      EXPECT_EQ(e.n(1), n.npyr);
      EXPECT_EQ(e.n(2), n.nprism);
      EXPECT_EQ(e.n(3), 0);
      const std::vector<double> x = s.positions();
      EXPECT_EQ(volume_oracle::nonpositive_elements(e.grid(x)), 0);
      // Face 1 alone: count the elements whose base nodes are all of face 1.
      INT_ kinds[3] = {};
      const auto on_face1 = [&](INT_ node) {
        if (node <= s.nnode)
          return node == 1 || node == 2 || node == 5;
        return true;
      };
      const std::vector<INT_> *lists[3] = {&e.tet, &e.pyr, &e.pri};
      const INT_ width[3] = {4, 5, 6};
      for (int k = 0; k < 3; ++k)
        for (std::size_t i = static_cast<std::size_t>(width[k]); i < lists[k]->size();
             i += static_cast<std::size_t>(width[k])) {
          bool all = true;
          for (INT_ j = 0; j < width[k]; ++j)
            all = all && on_face1((*lists[k])[i + static_cast<std::size_t>(j)]);
          // Elements of other faces hold a node that is not on face 1.
          bool base_ok = true;
          for (INT_ j = 0; j < width[k]; ++j) {
            const INT_ v = (*lists[k])[i + static_cast<std::size_t>(j)];
            if (v <= s.nnode && !(v == 1 || v == 2 || v == 5))
              base_ok = false;
          }
          if (all && base_ok)
            ++kinds[k];
        }
      EXPECT_EQ(kinds[0], c.tet);
      EXPECT_EQ(kinds[1], c.pyr);
      EXPECT_EQ(kinds[2], c.pri);
      ug_free_tmp_files();
      ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    }
  });
}

TEST(Kibo3Blmerge, ColumnsOfDifferentHeightsAgreeOnTheirSharedSides)
{
  run_in_child([] {
    BlRunDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    // Every node its own height, and an order of rising that is not the
    // node order.
    for (const INT_ mblelc : {0, 1}) {
      MrgStrip s({4, 2, 5, 3, 6, 1});
      s.iblord = {0, 5, 3, 1, 6, 2, 4};
      ASSERT_EQ(s.build(mblelc), 0);
      const MrgElems e;
      const std::vector<double> x = s.positions();
      const volume_oracle::Grid g = e.grid(x);
      EXPECT_EQ(volume_oracle::nonpositive_elements(g), 0) << mblelc;
      const volume_oracle::FaceReport r = volume_oracle::match_faces(g, nullptr);
      EXPECT_EQ(r.overused, 0);
      EXPECT_EQ(r.same_orientation, 0);
      // The layer region is a solid whose volume is that of its columns.
      double expected = 0;
      for (INT_ f = 1; f <= s.nblf; ++f) {
        double h = 0;
        for (INT_ k = 0; k < 3; ++k)
          h += 0.1 * static_cast<double>(s.iblact[s.iniblf[3 * f + k]] - 1) / 3.0;
        expected += 0.5 * h;
      }
      EXPECT_NEAR(volume_oracle::grid_volume(g), expected, 1e-12) << mblelc;
      // Every shared side face is split alike from both columns: an open
      // face standing upright lies on the outer sides of the strip.
      std::map<std::array<INT_, 4>, std::vector<INT_>> faces;
      volume_oracle::ora_each_element(g, [&](int k, INT_, const INT_ *n) {
        for (const auto &f : volume_oracle::ora_kind(k).faces) {
          std::vector<INT_> fn;
          for (const int i : f)
            fn.push_back(n[i]);
          bool fw = false;
          const auto key = volume_oracle::ora_key(fn.data(), static_cast<int>(fn.size()), &fw);
          auto &u = faces[key];
          u.insert(u.end(), fn.begin(), fn.end());
          u.push_back(-1);
        }
      });
      INT_ inner_open = 0;
      for (const auto &[key, uses] : faces) {
        if (std::count(uses.begin(), uses.end(), -1) != 1)
          continue;
        std::vector<INT_> fn(uses.begin(), uses.end() - 1);
        const auto at = [&](INT_ v, int c) {
          return x[3 * static_cast<std::size_t>(v) + static_cast<std::size_t>(c)];
        };
        const auto ux = at(fn[1], 0) - at(fn[0], 0), uy = at(fn[1], 1) - at(fn[0], 1),
                   uz = at(fn[1], 2) - at(fn[0], 2);
        const auto vx = at(fn[2], 0) - at(fn[0], 0), vy = at(fn[2], 1) - at(fn[0], 1),
                   vz = at(fn[2], 2) - at(fn[0], 2);
        const double nz = ux * vy - uy * vx;
        (void)uz;
        (void)vz;
        if (std::abs(nz) > 1e-12)
          continue; // a bottom or top face
        bool outer = false;
        for (const auto &[c, v] : {std::pair<int, double>{0, 0.0}, {0, 2.0}, {1, 0.0}, {1, 1.0}}) {
          bool all = true;
          for (const INT_ n : fn)
            all = all && at(n, c) == v;
          outer = outer || all;
        }
        if (!outer)
          ++inner_open;
      }
      EXPECT_EQ(inner_open, 0) << mblelc;
      EXPECT_EQ(e.n(3), 0);
      ug_free_tmp_files();
      ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    }
  });
}

TEST(Kibo3Blmerge, SideFacesOnAnOpenEdge)
{
  run_in_child([] {
    BlRunDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    struct Case {
      INT_ mblelc, quads, trias;
    };
    for (const Case c : {Case{1, 2, 2}, Case{0, 0, 6}}) {
      // The open edge from 1 to 2 of face 1, listed against the face.
      MrgStrip s({3, 5, 1, 1, 1, 1});
      s.edge(2, 1);
      const kibo3_blm_counts n = s.counts(c.mblelc);
      EXPECT_EQ(n.nquad_open, c.quads);
      EXPECT_EQ(n.ntria_open, c.trias);
      EXPECT_EQ(n.nside, 2 + 4);
      ASSERT_EQ(s.build(c.mblelc), 0);
      EXPECT_EQ(s.st.nsideq, c.quads);
      EXPECT_EQ(s.st.nsidet, c.trias);
      // An open edge takes BC 2 and the largest ID + 1.
      for (INT_ k = 1; k <= s.st.nsidet; ++k) {
        EXPECT_EQ(s.st.sidet.p[5 * k + 3], 2);
        EXPECT_EQ(s.st.sidet.p[5 * k + 4], 2);
      }
      // The side faces are faces of the layer elements beside the edge.
      const MrgElems e;
      const std::vector<double> x = s.positions();
      volume_oracle::Surface sides{s.st.nsidet, s.st.nsidet > 0 ? nullptr : nullptr, 0, nullptr, nullptr};
      std::vector<INT_> tri{0, 0, 0};
      for (INT_ k = 1; k <= s.st.nsidet; ++k)
        tri.insert(tri.end(), s.st.sidet.p + 5 * k, s.st.sidet.p + 5 * k + 3);
      std::vector<INT_> quad{0, 0, 0, 0};
      for (INT_ k = 1; k <= s.st.nsideq; ++k)
        quad.insert(quad.end(), s.st.sideq.p + 6 * k, s.st.sideq.p + 6 * k + 4);
      sides.inibf = tri.data();
      sides.nquad = s.st.nsideq;
      sides.iniq = quad.data();
      const volume_oracle::FaceReport r = volume_oracle::match_faces(e.grid(x), &sides);
      EXPECT_EQ(r.input_unmatched, 0);
      EXPECT_EQ(r.input_misoriented, 0);
      ug_free_tmp_files();
      ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    }
  });
}

TEST(Kibo3Blmerge, TriaPairsMakeHexahedraWhileBothPrismsExist)
{
  run_in_child([] {
    BlRunDir dir;
    ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    {
      // Faces 1 (1 2 5) and 2 (1 5 4) are a pair; every node has 3 levels.
      MrgStrip s({3, 3, 3, 3, 3, 3});
      s.iqibf = {0, 1, 1, 0, 0};
      ASSERT_EQ(s.build(2), 0);
      const MrgElems e;
      ASSERT_EQ(e.n(3), 2);
      EXPECT_EQ(e.n(2), 2 * 2);
      // The pair's quad from the end of the shared edge (5 -> 1 in face 1).
      EXPECT_EQ(std::vector<INT_>(e.hex.begin() + 8, e.hex.begin() + 12), (std::vector<INT_>{1, 2, 5, 4}));
      EXPECT_LT(s.iqibf[1], 0);
      EXPECT_LT(s.iqibf[2], 0);
      EXPECT_EQ(volume_oracle::nonpositive_elements(e.grid(s.positions())), 0);
      ug_free_tmp_files();
      ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    }
    {
      // Node 4 never rises: the pair never has two prisms at once.
      MrgStrip s({3, 3, 3, 1, 3, 3});
      s.iqibf = {0, 1, 1, 0, 0};
      ASSERT_EQ(s.build(2), 0);
      const MrgElems e;
      EXPECT_EQ(e.n(3), 0);
      EXPECT_EQ(s.iqibf[1], 1);
      ug_free_tmp_files();
      ASSERT_EQ(ug_set_tmp_file_dir(dir.path), 0);
    }
    {
      // A pair value that no neighbour carries.
      MrgStrip s({3, 3, 3, 3, 3, 3});
      s.iqibf = {0, 7, 1, 0, 0};
      BlRunLines lines;
      EXPECT_EQ(s.build(2), 725);
      EXPECT_TRUE(lines.has_err(
          "*** ERROR 725 : unable to find matching tria-par for quad face during BL merge ***"));
    }
  });
}

} // namespace
