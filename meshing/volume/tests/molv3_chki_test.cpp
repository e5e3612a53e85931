// Companions of the input check: reconnection flags from the ID lists,
// spacing at boundary-layer faces, the kept arrays and the surface copy.
#include "molv3_internal.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

ParamPtr molv3_chki_param(const std::vector<std::string> &words)
{
  Argv a(words);
  UG_Param_Struct *p = nullptr;
  EXPECT_EQ(molv3_setup_param(0, a.argc, a.get(), &p), 0);
  return ParamPtr(p);
}

TEST(VolumeInputCheck, ReconnectionFlagsFromTheIdLists)
{
  // Faces 1 to 6 on surfaces 1, 2, 3, 1, 2, 3, all reconnectable at first.
  const std::vector<INT_> ids = {0, 1, 2, 3, 1, 2, 3};
  struct Case {
    const char *what;
    std::vector<std::string> words;
    std::vector<INT_> irfibf; // faces 1 to 6 after both resets
  } cases[] = {
      {"no lists", {}, {0, 0, 0, 0, 0, 0}},
      {"one ID freezes every other surface", {"Rec_IDs=2,"}, {7, 0, 7, 7, 0, 7}},
      {"two IDs", {"Rec_IDs=2,3"}, {7, 0, 0, 7, 0, 0}},
      {"flags per ID", {"BC_IDs=1,3", "Rec_Flag=5,6"}, {5, 0, 6, 5, 0, 6}},
      {"the later pair wins", {"BC_IDs=1,1", "Rec_Flag=5,6"}, {6, 0, 0, 6, 0, 0}},
      {"lists of unequal length change nothing", {"BC_IDs=1,3", "Rec_Flag=5,"}, {0, 0, 0, 0, 0, 0}},
      {"IDs first, then flags", {"Rec_IDs=2,", "BC_IDs=1,", "Rec_Flag=3,"}, {3, 0, 7, 3, 0, 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ParamPtr p = molv3_chki_param(c.words);
    std::vector<INT_> irfibf(7, 0);
    (void)molv3_reset_irfibf(6, ids.data(), irfibf.data(), p.get()); // absent lists answer 0
    (void)molv3_reset_ibcibf(6, ids.data(), irfibf.data(), p.get());
    EXPECT_EQ(std::vector<INT_>(irfibf.begin() + 1, irfibf.end()), c.irfibf);
  }
}

TEST(VolumeInputCheck, SpacingAtBoundaryLayerFaces)
{
  // Face 1 (nodes 1 2 3) grows layers, face 2 (nodes 2 3 4) does not.
  const std::vector<INT_> ibcibf = {0, -1, 1}, inibf = {0, 0, 0, 1, 2, 3, 2, 3, 4};
  const std::vector<double> del = {0, 0.5, 0.1, 0.0, 0.01};
  struct Case {
    INT_ mbl, mdfb;
    std::vector<double> df;
  } cases[] = {
      // The shared nodes 2 and 3 take the layer spacing where it is smaller;
      // node 3 has none; node 4 is not on a layer face.
      {1, 1, {0, 0.2, 0.1, 0.2, 0.2}},
      {0, 1, {0, 0.2, 0.2, 0.2, 0.2}},
      {1, 0, {0, 0.2, 0.2, 0.2, 0.2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mbl * 10 + c.mdfb);
    std::vector<double> df = {0, 0.2, 0.2, 0.2, 0.2};
    molv3_set_dfb(c.mbl, c.mdfb, 2, 4, ibcibf.data(), inibf.data(), df.data(), del.data());
    EXPECT_EQ(df, c.df);
  }
}

TEST(VolumeInputCheck, KeptArrays)
{
  INT_ e = 0;
  INT_ *ieliel = ug_alloc_array<INT_>(&e, 8);
  double *df = ug_alloc_array<double>(&e, 2);
  double *met = ug_alloc_array<double>(&e, 12);
  molv3_save_ieliel_set(1, 1, 0, ieliel, df, met);
  INT_ *a = nullptr;
  double *b = nullptr, *c = nullptr;
  molv3_save_ieliel_get(&a, &b, &c);
  EXPECT_EQ(a, ieliel);
  EXPECT_EQ(b, df);
  EXPECT_EQ(c, nullptr);
  ug_free(met); // not kept: still the caller's
  // A newer spacing replaces (and frees) the kept one.
  double *df2 = ug_alloc_array<double>(&e, 2);
  molv3_save_ieliel_set(0, 1, 0, nullptr, df2, nullptr);
  molv3_save_ieliel_get(&a, &b, &c);
  EXPECT_EQ(a, ieliel);
  EXPECT_EQ(b, df2);
  molv3_save_ieliel_free();
  molv3_save_ieliel_get(&a, &b, &c);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // inl forgets without freeing: the arrays are then the taker's.
  INT_ *mine = ug_alloc_array<INT_>(&e, 8);
  molv3_save_ieliel_set(1, 0, 0, mine, nullptr, nullptr);
  molv3_save_ieliel_inl();
  molv3_save_ieliel_get(&a, &b, &c);
  EXPECT_EQ(a, nullptr);
  ug_free(mine);
  EXPECT_EQ(e, 0);
}

TEST(VolumeInputCheck, SurfaceCopy)
{
  const std::vector<INT_> inibf = {0, 0, 0, 1, 2, 3}, iniq = {0, 0, 0, 0, 1, 2, 3, 4};
  const std::vector<double> x = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  INT_ *t = nullptr, *q = nullptr;
  double *c = nullptr;
  ASSERT_EQ(molv3_save_bsurf(1, 4, 1, inibf.data(), iniq.data(), &t, &q, x.data(), &c), 0);
  EXPECT_EQ(std::vector<INT_>(t + 3, t + 6), (std::vector<INT_>{1, 2, 3}));
  EXPECT_EQ(std::vector<INT_>(q + 4, q + 8), (std::vector<INT_>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<double>(c + 3, c + 15), std::vector<double>(x.begin() + 3, x.end()));
  ug_free(t), ug_free(q), ug_free(c);
  for (long n = 1; n <= 3; ++n) {
    t = q = nullptr;
    c = nullptr;
    ug_fail_allocation_after(n);
    int status = 0;
    const CapturedOutput out = capture_output(
        [&] { status = molv3_save_bsurf(1, 4, 1, inibf.data(), iniq.data(), &t, &q, x.data(), &c); });
    ug_fail_allocation_after(0);
    EXPECT_EQ(status, 100120);
    EXPECT_EQ(out.err, "*** ERROR 100120 : unable to allocate required memory ***\n");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(c, nullptr);
  }
}

} // namespace
