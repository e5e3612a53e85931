// The far-field zone's input surface: its own faces and the other zones'
// faces but those two zones share, nodes joined by their coordinates; a
// shared face whose copies do not share their points exactly is refused.
#include "molv3_Interface_internal.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A zone's surface of triangles (1-based arrays of the counted allocator,
// which the record frees), without edges.
std::unique_ptr<Molv3ZoneSurface> zw_zone(const std::vector<std::array<double, 3>> &points,
                                          const std::vector<std::array<INT_, 3>> &trias, INT_ id0)
{
  auto z = std::make_unique<Molv3ZoneSurface>();
  INT_ err = 0;
  const size_t nn = points.size(), nt = trias.size();
  z->x = ug_alloc_array<double>(&err, 3 * (nn + 1));
  z->trias = ug_alloc_array<INT_>(&err, 3 * (nt + 1));
  z->quads = ug_alloc_array<INT_>(&err, 4);
  z->bcFlag = ug_alloc_array<INT_>(&err, nt + 1);
  z->surfId = ug_alloc_array<INT_>(&err, nt + 1);
  z->reconnection = ug_alloc_array<INT_>(&err, nt + 1);
  z->edgeId = ug_alloc_array<INT_>(&err, 1);
  z->edgeNodes = ug_alloc_array<INT_>(&err, 2);
  EXPECT_EQ(err, 0);
  for (size_t n = 0; n < nn; ++n)
    for (int d = 0; d < 3; ++d)
      z->x[3 * (n + 1) + d] = points[n][static_cast<size_t>(d)];
  for (size_t t = 0; t < nt; ++t) {
    for (int k = 0; k < 3; ++k)
      z->trias[3 * (t + 1) + k] = trias[t][static_cast<size_t>(k)];
    z->bcFlag[t + 1] = 1;
    z->surfId[t + 1] = id0 + static_cast<INT_>(t);
    z->reconnection[t + 1] = 0;
  }
  z->nnode = static_cast<INT_>(nn);
  z->ntria = static_cast<INT_>(nt);
  return z;
}

// The far-field box (a large tetrahedron) and two tetrahedra sharing the
// face (p1, p2, p3), the second's copy of p3 at `p3y`.
std::vector<std::unique_ptr<Molv3ZoneSurface>> zw_zones(double p3y)
{
  std::vector<std::unique_ptr<Molv3ZoneSurface>> zones;
  zones.push_back(zw_zone({{-10, -10, -10}, {10, -10, -10}, {0, 10, -10}, {0, 0, 10}},
                          {{{1, 2, 3}}, {{1, 4, 2}}, {{2, 4, 3}}, {{3, 4, 1}}}, 1));
  zones.push_back(zw_zone({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                          {{{1, 3, 2}}, {{1, 2, 4}}, {{2, 3, 4}}, {{3, 1, 4}}}, 5));
  zones.push_back(zw_zone({{0, 0, 0}, {1, 0, 0}, {0, p3y, 0}, {0, 0, -1}},
                          {{{1, 2, 3}}, {{1, 4, 2}}, {{2, 4, 3}}, {{3, 4, 1}}}, 9));
  return zones;
}

} // namespace

TEST(VolFarFieldZone, SharedFacesGoAndTheOthersComeIn)
{
  const auto zones = zw_zones(1.0);
  Molv3ZoneSurface wrapped;
  ASSERT_EQ(molv3_wrap_zones(zones, 0, &wrapped), 0);
  // Its own four faces, three of each tetrahedron; its own four nodes and
  // the five of the two tetrahedra (the shared face's three once).
  EXPECT_EQ(wrapped.ntria, 10);
  EXPECT_EQ(wrapped.nquad, 0);
  EXPECT_EQ(wrapped.nnode, 9);
  for (INT_ j = 1; j <= wrapped.ntria; ++j)
    EXPECT_NE(wrapped.surfId[j], 5) << "the shared face of zone 2 came in";
  for (INT_ j = 1; j <= wrapped.ntria; ++j)
    EXPECT_NE(wrapped.surfId[j], 9) << "the shared face of zone 3 came in";
}

TEST(VolFarFieldZone, ASharedFaceWhosePointsDifferInTheLastDigitIsRefused)
{
  // The second tetrahedron's copy of p3 one unit in the last place off:
  // matched by exact coordinates, neither copy of the shared face finds
  // the other, and both would come in as a wall inside the region.
  const auto zones = zw_zones(std::nextafter(1.0, 2.0));
  Molv3ZoneSurface wrapped;
  int status = 0;
  const CapturedOutput out = capture_output([&] { status = molv3_wrap_zones(zones, 0, &wrapped); });
  EXPECT_EQ(status, 103604);
  EXPECT_NE(out.err.find("*** ERROR 103604 : far-field zone: a face of zone"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("(surface ID 5)"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("(surface ID 9)"), std::string::npos) << out.err;
  EXPECT_EQ(wrapped.ntria, 0);
  EXPECT_EQ(wrapped.x, nullptr);
}
