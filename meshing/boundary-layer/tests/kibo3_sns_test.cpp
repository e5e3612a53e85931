// Specified normal spacing tables straight from the set-up routines.
#include "kibo3_internal.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// A registry holding the two lists only.
ParamPtr sns_param(const std::vector<double> &sns, const std::vector<INT_> &ids)
{
  UG_Param_Struct *raw = nullptr;
  EXPECT_EQ(ug_malloc_param(&raw), 0);
  ParamPtr p(raw);
  EXPECT_EQ(ug_set_double_param_struct("SNS", "", "", "", 2, 1, 0, 0, 0, p.get()), 0);
  EXPECT_EQ(ug_set_int_param_struct("SNS_IDs", "", "", "", 4, 1, 0, 0, 0, p.get()), 0);
  ug_set_param_def(p.get());
  // An empty list leaves its parameter without an explicit vector; the 717 row passes two empty
  // lists to reach that state.
  if (!sns.empty()) {
    EXPECT_EQ(ug_set_double_param_vector("SNS", static_cast<INT_>(sns.size()), sns.data(), p.get()), 1);
  }
  if (!ids.empty()) {
    EXPECT_EQ(ug_set_int_param_vector("SNS_IDs", static_cast<INT_>(ids.size()), ids.data(), p.get()), 1);
  }
  return p;
}

TEST(Kibo3Sns, GroupsStartsAndLengths)
{
  // Surfaces 1, 5, 7 at list positions 1, 2, 3; nodes 1..3 on them.
  const INT_ idlist[] = {0, 1, 5, 7};
  // Index 0 is padding in these arrays, since nodes and list positions count from 1.
  const INT_ idnode[] = {0, 1, 2, 3};
  const double df[] = {0, 0.1, 0.1, 0.1};
  // groups[k] is the table expected for node k + 1, while starts and lengths describe table k. In
  // the second row the values 0, 1e-3, 0, 2e-3 form two tables, each opening with a zero: offsets
  // 0 and 2, two values long. Node 3, on surface 7, gets table 1 and the other two nodes get table
  // 0.
  struct Case {
    std::vector<double> sns;
    std::vector<INT_> ids;
    int status;
    std::vector<INT_> groups, starts, lengths;
  } cases[] = {
      {{0, 1e-3, 3e-3}, {}, 0, {0, 0, 0}, {0}, {3}},
      {{0, 1e-3, 0, 2e-3}, {1, 5, 1, 7}, 0, {0, 0, 1}, {0, 2}, {2, 2}},
      {{0, 1e-3}, {2, 5}, 718, {}, {}, {}},
      {{1e-3, 2e-3}, {}, 709, {}, {}, {}},
      {{0, 1e-20}, {}, 707, {}, {}, {}},
      {{0, 1e-3, 0}, {1, 5, 1, 7}, 707, {}, {}, {}},
      {{}, {}, 717, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.sns.size());
    ParamPtr p = sns_param(c.sns, c.ids);
    // Reset for every row, because the call hands back the array through this pointer and the row
    // frees it at its end.
    INT_ *igsns = nullptr;
    INT_ starts[8] = {}, lengths[8] = {};
    double *values = nullptr;
    int status = 0;
    capture_output([&] {
      status =
          kibo3_set_sns(-1, 0, 3, 3, idlist, idnode, &igsns, starts, lengths, 1e-13, df, &values, p.get());
    });
    EXPECT_EQ(status, c.status);
    // Rows that expect an error leave these lists empty, so igsns is not read after a failed call.
    for (size_t k = 0; k < c.groups.size(); ++k)
      EXPECT_EQ(igsns[k + 1], c.groups[k]) << k;
    for (size_t k = 0; k < c.starts.size(); ++k) {
      EXPECT_EQ(starts[k], c.starts[k]) << k;
      EXPECT_EQ(lengths[k], c.lengths[k]) << k;
    }
    ug_free(igsns);
  }
  // Other modes create nothing.
  INT_ *igsns = nullptr;
  double *values = nullptr;
  EXPECT_EQ(kibo3_set_sns(1, 0, 3, 3, idlist, idnode, &igsns, nullptr, nullptr, 1e-13, df, &values, nullptr),
            0);
  EXPECT_EQ(igsns, nullptr);
}

TEST(Kibo3Sns, SurfaceOfEveryNode)
{
  // Two trias sharing the edge 2-3: surface 5 (solid with layers) and 7.
  const INT_ inibf[] = {0, 0, 0, 1, 2, 3, 3, 2, 4};
  const INT_ ibcibf[] = {0, -1, 1};
  const INT_ idibf[] = {0, 5, 7};
  const INT_ idlist[] = {0, 5, 7};
  INT_ idnode[5] = {};
  kibo3_idminb(2, 2, 4, ibcibf, idibf, idlist, idnode, inibf);
  EXPECT_EQ(idnode[1], 1);
  EXPECT_EQ(idnode[2], 1); // the layer surface wins at shared nodes
  EXPECT_EQ(idnode[3], 1);
  // The result is a position in idlist, not a surface ID: node 4 touches only surface 7, which
  // stands at position 2.
  EXPECT_EQ(idnode[4], 2);
}

} // namespace

namespace
{

// One tria with layers: heights and thicknesses that are no numbers.
TEST(Kibo3Heights, NotANumberIsNoHeightAndNoThickness)
{
  const INT_ inibf[] = {0, 0, 0, 1, 2, 3};
  const INT_ ibcibf[] = {0, -1};
  const double df[] = {0, 0.1, 0.1, 0.1};
  // The nodes are (0,0,0), (1,0,0) and (0,2,0), so the largest extent is 2 and the thickness 5.0
  // below is cut to that.
  const double x[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0};
  const double nan = std::nan("");
  double ds[] = {0, 1e-3, nan, 1e-3};
  int status = 0;
  capture_output([&] { status = kibo3_bldschk(0.0, 1.0, 1e-13, 0, 1, 3, ibcibf, inibf, df, ds); });
  // Comparisons with NaN are false, so a plain test for a too small height would let it pass.
  EXPECT_EQ(status, 701);
  double del[] = {0, 0.5, nan, 5.0};
  kibo3_bldelchk(-1.0, 0, 3, del, x);
  EXPECT_EQ(del[1], 0.5);
  EXPECT_EQ(del[2], 0.0);
  EXPECT_EQ(del[3], 2.0); // cut to the grid's extent
  double ok[] = {0, 1e-3, 2e-3, 1e-3};
  EXPECT_EQ(kibo3_bldschk(0.0, 2.0, 1e-13, 0, 1, 3, ibcibf, inibf, df, ok), 0);
  // The factor 2.0 turns 2e-3 into 4e-3, well under the 0.1 in df. Doubling is exact in binary,
  // which permits the exact comparison.
  EXPECT_EQ(ok[2], 4e-3); // multiplied, then limited by the spacing
}

} // namespace
