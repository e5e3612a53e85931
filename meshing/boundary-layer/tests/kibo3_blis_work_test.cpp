// The growth routines of the cut-surface re-meshing: the surface grid's
// arrays grow all together or not at all, keeping what they held, and the
// work record's groups grow one by one as asked.
#include "kibo3_blis_internal.h"
#include "ug.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

template <class T> T *blis_work_array(const std::vector<T> &v)
{
  INT_ error = 0;
  T *a = ug_alloc_array<T>(&error, v.size());
  std::copy(v.begin(), v.end(), a);
  return a;
}

// A surface of two faces and four nodes in 1-based arrays, with or without
// the error flags and the tria-pair map.
struct BlisWorkGrid {
  INT_ mbface = 2, mnode = 4;
  INT_ *ibcibf, *idibf, *ierribf, *inibf, *iqibf, *irfibf;
  double *x;
  explicit BlisWorkGrid(bool optional)
  {
    ibcibf = blis_work_array<INT_>({0, 3, 3});
    idibf = blis_work_array<INT_>({0, 7, 8});
    irfibf = blis_work_array<INT_>({0, 1, 2});
    inibf = blis_work_array<INT_>({0, 0, 0, 1, 2, 3, 1, 3, 4});
    ierribf = optional ? blis_work_array<INT_>({0, -1, 0}) : nullptr;
    iqibf = optional ? blis_work_array<INT_>({0, 1, 1}) : nullptr;
    x = blis_work_array<double>({0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  }
  ~BlisWorkGrid()
  {
    for (INT_ *a : {ibcibf, idibf, ierribf, inibf, iqibf, irfibf})
      ug_free(a);
    ug_free(x);
  }
  BlisWorkGrid(const BlisWorkGrid &) = delete;
  BlisWorkGrid &operator=(const BlisWorkGrid &) = delete;

  int grow(INT_ nf, INT_ nn)
  {
    return kibo3_realloc_blis_gg(nf, nn, &mbface, &mnode, &ibcibf, &idibf, &ierribf, &inibf, &iqibf, &irfibf,
                                 &x);
  }
  // Every entry the grid should hold, in one list (what was, then zeros).
  std::vector<double> contents() const
  {
    std::vector<double> all;
    const auto add = [&](const auto *a, INT_ n) {
      for (INT_ i = 0; i < n; ++i)
        all.push_back(a ? static_cast<double>(a[i]) : -99.0);
    };
    add(ibcibf, mbface + 1);
    add(idibf, mbface + 1);
    add(irfibf, mbface + 1);
    add(ierribf, mbface + 1);
    add(iqibf, mbface + 1);
    add(inibf, 3 * (mbface + 1));
    add(x, 3 * (mnode + 1));
    return all;
  }
};

TEST(Kibo3BlisGrowth, GridArraysGrowTogetherKeepingTheirEntries)
{
  for (bool optional : {true, false}) {
    SCOPED_TRACE(optional ? "with error flags and pair map" : "without them");
    BlisWorkGrid g(optional);
    const std::vector<double> before = g.contents();
    const INT_ *kept = g.ibcibf;
    // Room enough: nothing moves.
    ASSERT_EQ(g.grow(2, 3), 0);
    EXPECT_EQ(g.ibcibf, kept);
    EXPECT_EQ(g.contents(), before);
    // More faces only: the node count grows with them to what it held.
    ASSERT_EQ(g.grow(5, 2), 0);
    EXPECT_EQ(g.mbface, 5);
    EXPECT_EQ(g.mnode, 4);
    std::vector<double> now = g.contents();
    EXPECT_EQ(g.ierribf == nullptr, !optional);
    EXPECT_EQ(g.iqibf == nullptr, !optional);
    EXPECT_EQ(g.ibcibf[2], 3);
    EXPECT_EQ(g.idibf[1], 7);
    EXPECT_EQ(g.inibf[8], 4);
    for (INT_ f = 3; f <= 5; ++f) {
      EXPECT_EQ(g.ibcibf[f], 0);
      EXPECT_EQ(g.irfibf[f], 0);
      EXPECT_EQ(g.inibf[3 * f + 2], 0);
    }
    ASSERT_EQ(g.grow(5, 9), 0);
    EXPECT_EQ(g.mnode, 9);
    EXPECT_EQ(g.x[3 * 3 + 1], 1.0);
    EXPECT_EQ(g.x[3 * 9 + 2], 0.0);
  }
}

TEST(Kibo3BlisGrowth, FailedGridGrowthLeavesEveryArrayAsItWas)
{
  for (long at = 1; at <= 7; ++at) {
    SCOPED_TRACE(testing::Message() << "allocation " << at << " fails");
    BlisWorkGrid g(true);
    const std::vector<double> before = g.contents();
    const INT_ *bc = g.ibcibf, *in = g.inibf, *iq = g.iqibf;
    const double *x = g.x;
    int status = 0;
    ug_fail_allocation_after(at);
    const CapturedOutput out = capture_output([&] { status = g.grow(6, 10); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, 100719);
    EXPECT_EQ(out.err, "*** ERROR 100719 : unable to allocate required memory ***\n");
    EXPECT_EQ(g.mbface, 2);
    EXPECT_EQ(g.mnode, 4);
    EXPECT_EQ(g.ibcibf, bc);
    EXPECT_EQ(g.inibf, in);
    EXPECT_EQ(g.iqibf, iq);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.contents(), before);
  }
}

TEST(Kibo3BlisGrowth, WorkRecordGroupsGrowAsAsked)
{
  kibo3_blis_work_struct *w = nullptr;
  ASSERT_EQ(kibo3_malloc_blis_work(&w), 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ibfibf.n, 0u);
  EXPECT_EQ(w->ibmap.n, 0u);
  EXPECT_EQ(w->ipair.n, 0u);
  // Faces and nodes only: the surface and loop groups stay empty.
  ASSERT_EQ(kibo3_realloc_blis_work(-1, 10, -1, 20, w), 0);
  EXPECT_EQ(w->ibfibf.n, 33u);
  EXPECT_EQ(w->iblisbf.n, 11u);
  EXPECT_EQ(w->ibfinp.n, 22u);
  EXPECT_EQ(w->imark.n, 21u);
  EXPECT_EQ(w->xpoint.n, 93u);
  EXPECT_EQ(w->ipair.n, 0u);
  EXPECT_EQ(w->ibmap.n, 0u);
  w->iblisbf.get()[10] = 42;
  // The surface and loop groups; the face group, asked for less, keeps its
  // size and its entries.
  ASSERT_EQ(kibo3_realloc_blis_work(6, 4, 3, 5, w), 0);
  EXPECT_EQ(w->ipair.n, 4u);
  EXPECT_EQ(w->ilist.n, 4u);
  EXPECT_EQ(w->ibmap.n, 7u);
  EXPECT_EQ(w->iseam.n, 7u);
  EXPECT_EQ(w->iblisbf.n, 11u);
  EXPECT_EQ(w->iblisbf.get()[10], 42);
  // A failed growth is reported.
  int status = 0;
  ug_fail_allocation_after(1);
  const CapturedOutput out = capture_output([&] { status = kibo3_realloc_blis_work(50, -1, -1, -1, w); });
  ug_fail_allocation_after(0);
  EXPECT_EQ(status, 100712);
  EXPECT_EQ(out.err, "*** ERROR 100712 : unable to allocate required memory ***\n");
  kibo3_free_blis_work(w);
  kibo3_free_blis_work(nullptr);
}

} // namespace
