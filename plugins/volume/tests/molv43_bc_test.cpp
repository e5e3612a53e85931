// Internal transparent surfaces through a volume run: meshed as plain
// transparent ones, then given their codes back and dropped from the grid
// with their surface IDs, reconnection flags and nodes moving together.
#include "molv43.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Three definitions: 1 wall (code 1), 2 internal (6), 3 internal viscous (-6).
const std::vector<INT_> bc43_defs = {0, 0, 1, 1, 2, 2, 3, 3};
const std::vector<INT_> bc43_bcs = {0, 0, 1, 1, 6, 5, -6, -5};

TEST(Molv43Bc, VolumeRunCodes)
{
  EXPECT_EQ(molv43_volume_run_code(6), 5);
  EXPECT_EQ(molv43_volume_run_code(-6), -5);
  for (INT_ code : {1, -1, 2, 3, 5, -5, 7})
    EXPECT_EQ(molv43_volume_run_code(code), code);
}

TEST(Molv43Bc, InternalFacesAreMeshedTransparentAndDroppedAfter)
{
  // Triangles 1..4 on definitions 1, 2, 1, 3; one quad on definition 2 and
  // one on definition 1.
  INT_ ntria = 4, nquad = 2;
  std::vector<INT_> surf = {0, 1, 2, 1, 3, 2, 1};
  std::vector<INT_> bc = {0, 1, 6, 1, -6, 6, 1};
  std::vector<INT_> rf = {0, 0, 7, 7, 0, 0, 7};
  std::vector<INT_> trias = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<INT_> quads = {0, 0, 0, 0, 21, 22, 23, 24, 31, 32, 33, 34};
  molv43_bc_mod(2, ntria, nquad, 4, bc.data(), surf.data(), bc43_bcs.data(), bc43_defs.data());
  EXPECT_EQ(bc, (std::vector<INT_>{0, 1, 5, 1, -5, 5, 1}));
  molv43_bc_reset(2, &ntria, &nquad, 4, bc43_bcs.data(), bc43_defs.data(), bc.data(), surf.data(), rf.data(),
                  quads.data(), trias.data());
  ASSERT_EQ(ntria, 2);
  ASSERT_EQ(nquad, 1);
  EXPECT_EQ(std::vector<INT_>(bc.begin() + 1, bc.begin() + 4), (std::vector<INT_>{1, 1, 1}));
  EXPECT_EQ(std::vector<INT_>(surf.begin() + 1, surf.begin() + 4), (std::vector<INT_>{1, 1, 1}));
  EXPECT_EQ(std::vector<INT_>(rf.begin() + 1, rf.begin() + 4), (std::vector<INT_>{0, 7, 7}));
  EXPECT_EQ(std::vector<INT_>(trias.begin() + 3, trias.begin() + 9), (std::vector<INT_>{1, 2, 3, 7, 8, 9}));
  EXPECT_EQ(std::vector<INT_>(quads.begin() + 4, quads.begin() + 8), (std::vector<INT_>{31, 32, 33, 34}));
}

TEST(Molv43Bc, NothingChangesWithoutInternalSurfacesOrWithTheFlagOff)
{
  for (INT_ flag : {0, 1}) {
    INT_ ntria = 2, nquad = 0;
    std::vector<INT_> surf = {0, 1, 2}, bc = {0, 1, 6}, trias = {0, 0, 0, 1, 2, 3, 4, 5, 6};
    molv43_bc_mod(flag, ntria, nquad, 4, bc.data(), surf.data(), bc43_bcs.data(), bc43_defs.data());
    molv43_bc_reset(flag, &ntria, &nquad, 4, bc43_bcs.data(), bc43_defs.data(), bc.data(), surf.data(),
                    nullptr, nullptr, trias.data());
    EXPECT_EQ(ntria, 2);
    EXPECT_EQ(bc, (std::vector<INT_>{0, 1, 6}));
  }
}

} // namespace
