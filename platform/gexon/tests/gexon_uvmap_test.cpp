// uv mapping of triangulated patches: a hemisphere maps onto the unit disc
// with no flipped triangle; a patch with two boundary loops and bad input are
// refused with positive errors; all arrays come from the registered
// allocators.

#include "gexon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

// Registered allocators that count what is live.
int live = 0;
void *count_malloc(int32_t *error_flag, size_t size)
{
  void *p = std::malloc(size);
  if (p == nullptr)
    ++*error_flag;
  else
    ++live;
  return p;
}
void *count_realloc(int32_t *error_flag, void *block, size_t size)
{
  void *p = std::realloc(block, size);
  if (p == nullptr)
    ++*error_flag;
  else if (block == nullptr)
    ++live;
  return p;
}
void count_free(void *block)
{
  if (block != nullptr)
    --live;
  std::free(block);
}

// A latitude-longitude patch of the unit sphere from the pole down to the
// equator (rings 1..nr, ns points per ring), 1-based arrays. With hole set,
// the polar cap is left out (an annulus: two boundary loops).
struct Patch {
  int32_t nnode = 0, nface = 0, nbedge = 0;
  int32_t *inibf = nullptr, *inibe = nullptr, *work = nullptr;
  double *x = nullptr, *u = nullptr;

  Patch(int nr, int ns, bool hole)
  {
    std::vector<double> xyz = {0, 0, 0, 0, 0, 1}; // entry 0 unused, node 1 the pole
    std::vector<int32_t> tri = {0, 0, 0};
    auto node = [&](int r, int s) { return 2 + (r - 1) * ns + (s % ns); };
    for (int r = 1; r <= nr; ++r)
      for (int s = 0; s < ns; ++s) {
        const double th = 0.5 * M_PI * r / nr, ph = 2 * M_PI * s / ns;
        xyz.insert(xyz.end(), {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)});
      }
    for (int s = 0; s < ns && !hole; ++s)
      tri.insert(tri.end(), {1, node(1, s), node(1, s + 1)});
    for (int r = 1; r < nr; ++r)
      for (int s = 0; s < ns; ++s) {
        tri.insert(tri.end(), {node(r, s), node(r + 1, s), node(r + 1, s + 1)});
        tri.insert(tri.end(), {node(r, s), node(r + 1, s + 1), node(r, s + 1)});
      }
    nnode = static_cast<int32_t>(xyz.size() / 3) - 1;
    nface = static_cast<int32_t>(tri.size() / 3) - 1;
    int32_t err = 0;
    x = static_cast<double *>(count_malloc(&err, xyz.size() * sizeof(double)));
    inibf = static_cast<int32_t *>(count_malloc(&err, tri.size() * sizeof(int32_t)));
    std::copy(xyz.begin(), xyz.end(), x);
    std::copy(tri.begin(), tri.end(), inibf);
  }
  ~Patch()
  {
    for (void *p : {static_cast<void *>(inibf), static_cast<void *>(inibe), static_cast<void *>(work),
                    static_cast<void *>(x), static_cast<void *>(u)})
      count_free(p);
  }
  int map() { return uvmap_gen_uv(0, &nbedge, &nface, &nnode, &work, &inibe, &inibf, &x, &u); }
};

class UvMap : public testing::Test
{
protected:
  void SetUp() override
  {
    live = 0;
    uvmap_register_ext_free(count_free);
    uvmap_register_ext_malloc(count_malloc);
    uvmap_register_ext_realloc(count_realloc);
  }
  void TearDown() override
  {
    EXPECT_EQ(live, 0);
    uvmap_register_ext_malloc(nullptr);
    uvmap_register_ext_realloc(nullptr);
    uvmap_register_ext_free(nullptr);
  }
};

TEST_F(UvMap, HemisphereMapsToTheDiscWithoutFlips)
{
  const int ns = 24;
  Patch p(12, ns, false);
  ASSERT_EQ(p.map(), 0);
  EXPECT_EQ(p.nbedge, ns);
  ASSERT_NE(p.u, nullptr);
  ASSERT_NE(p.work, nullptr);
  int flipped = 0;
  for (int f = 1; f <= p.nface; ++f) {
    const double *a = &p.u[2 * p.inibf[3 * f]], *b = &p.u[2 * p.inibf[3 * f + 1]],
                 *c = &p.u[2 * p.inibf[3 * f + 2]];
    flipped += (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]) <= 0;
  }
  EXPECT_EQ(flipped, 0);
  // Boundary on the unit circle, evenly spaced (the equator is uniform),
  // each edge oriented with its triangle.
  for (int e = 1; e <= p.nbedge; ++e) {
    const int a = p.inibe[2 * e], b = p.inibe[2 * e + 1];
    EXPECT_NEAR(std::hypot(p.u[2 * a], p.u[2 * a + 1]), 1.0, 1e-14);
    EXPECT_GT(p.work[a], 0);
    const double ang = std::atan2(p.u[2 * a] * p.u[2 * b + 1] - p.u[2 * a + 1] * p.u[2 * b],
                                  p.u[2 * a] * p.u[2 * b] + p.u[2 * a + 1] * p.u[2 * b + 1]);
    EXPECT_NEAR(ang, 2 * M_PI / ns, 1e-12);
  }
  // The pole, by symmetry, goes to the centre.
  EXPECT_NEAR(p.u[2], 0.0, 1e-9);
  EXPECT_NEAR(p.u[3], 0.0, 1e-9);
  EXPECT_EQ(p.work[1], 0);
}

TEST_F(UvMap, RefusesPatchesItCannotMap)
{
  {
    Patch annulus(6, 12, true);
    EXPECT_EQ(annulus.map(), 1);
    EXPECT_EQ(annulus.u, nullptr);
  }
  {
    Patch bad(4, 8, false);
    bad.inibf[3 * 2] = bad.nnode + 5;
    EXPECT_EQ(bad.map(), 4);
  }
  {
    // A closed surface has no boundary: two triangles back to back.
    Patch twice(4, 8, false);
    twice.nface = 2;
    twice.inibf[6] = twice.inibf[3], twice.inibf[7] = twice.inibf[5], twice.inibf[8] = twice.inibf[4];
    EXPECT_EQ(twice.map(), 2);
  }
  Patch p(3, 6, false);
  EXPECT_EQ(uvmap_gen_uv(1, &p.nbedge, &p.nface, &p.nnode, &p.work, &p.inibe, &p.inibf, &p.x, &p.u), 4);
}

} // namespace

// Allocators passed per call serve that call alone: the arrays come from
// them, the registered ones are neither used nor changed, and a set without
// malloc or free is bad input.
TEST(UvMapWith, ArraysComeFromTheAllocatorsOfTheCall)
{
  live = 0;
  int registered_calls = 0;
  static int *calls = nullptr;
  calls = &registered_calls;
  uvmap_register_ext_malloc([](int32_t *error_flag, size_t size) {
    ++*calls;
    return count_malloc(error_flag, size);
  });
  {
    Patch p(4, 8, false);
    const uvmap_allocators counted{count_malloc, count_realloc, count_free};
    ASSERT_EQ(uvmap_gen_uv_with(&counted, 0, &p.nbedge, &p.nface, &p.nnode, &p.work, &p.inibe, &p.inibf, &p.x,
                                &p.u),
              0);
    EXPECT_EQ(p.nbedge, 8);
    EXPECT_EQ(live, 5); // x, inibf and the three arrays handed out
    EXPECT_EQ(registered_calls, 0);
    const uvmap_allocators no_free{count_malloc, nullptr, nullptr};
    EXPECT_EQ(uvmap_gen_uv_with(&no_free, 0, &p.nbedge, &p.nface, &p.nnode, &p.work, &p.inibe, &p.inibf, &p.x,
                                &p.u),
              4);
  }
  EXPECT_EQ(live, 0);
  uvmap_register_ext_malloc(nullptr);
}
