/*
 * Checks how the trias of a surface are grouped into connected objects and how these objects are
 * oriented. Objects copies a surface, builds its neighbour links and numbers the objects with
 * ru3_iboibf; its ibor method then runs ru3_ibor on that state. In external mode 0 this looks for
 * the external object, gives it number 1 and turns objects so that its normals point inward and
 * those of a body outward. Nodes, neighbour links and edge guards must change together, so the
 * tests look at all of them.
 */
#include "ru3_surf_fixtures.h"

using namespace fixtures;

namespace
{

std::string objects_line(INT_ n)
{
  // The number is right-aligned in ten columns, and the tests compare whole lines, blanks
  // included.
  return ug_sprintf("Boundary Objects   : Objects           =%10i", n);
}
std::string external_line(INT_ o)
{
  return ug_sprintf("Boundary Objects   : External Object   =%10i", o);
}
std::string reordered_line(INT_ o)
{
  return ug_sprintf("Boundary Objects   : Re-Ordered Object =%10i", o);
}

// Expected when marking is on and the external surface is open. The whole list is compared, so the
// order of the lines counts as well.
const std::vector<std::string> kOpenLines = {
    "*** ERROR 200317 : boundary surface for external object is not fully connected ***",
    "*** boundary faces found without neighbor(s) ***",
    "*** there may be extra boundary faces unconnected ***", "*** or partially connected to surface ***",
    "*** there may be a hole in the boundary surface ***"};

// A surface with its neighbours and objects, as the full check builds them.
struct Objects {
  // A copy of its own, because ru3_ibor reorders nodes in place and some tests build several
  // Objects from one surface.
  TriaSurface s;
  std::vector<INT_> nbr, obj, mark, recon;
  INT_ nobj = 0;

  explicit Objects(TriaSurface surface, INT_ message = 0) : s(std::move(surface))
  {
    nbr = reference_tria_neighbors(s.ntria, s.tria);
    obj.assign(s.ntria + 1, 0);
    // Preset to 9, so that a 0 found later was written by ru3_ibor.
    mark.assign(s.ntria + 1, 9);
    recon.assign(s.ntria + 1, 0);
    std::vector<INT_> work(s.ntria + 1);
    ru3_iboibf(message, s.ntria, &nobj, nbr.data(), work.data(), obj.data());
  }
  int ibor(INT_ marking, INT_ external_mode, const std::vector<INT_> &bc = {})
  {
    // The leading 1 turns the check on. An empty bc becomes a null pointer, so the call gets no
    // codes at all.
    return ru3_ibor(1, marking, 2, external_mode, s.ntria, nobj, bc.empty() ? nullptr : bc.data(), nbr.data(),
                    obj.data(), mark.data(), s.tria.data(), recon.data(), s.xyz.data());
  }
};

TEST(Iboibf, ObjectsFollowTheirLowestFace)
{
  TriaSurface s;
  surf::add_box(s, 2, 3, 1);            // trias 1..12
  surf::add_icosphere(s, 0);            // trias 13..32
  surf::add_box(s, -3, -2, 1);          // trias 33..44
  // Exchanging trias 1 and 20 gives the sphere the lowest face, so it becomes object 1. The first
  // box now starts at tria 2 and becomes object 2, and tria 20 belongs to it.
  std::swap(s.tria[3], s.tria[3 * 20]); // tria 1 now belongs to the sphere
  std::swap(s.tria[4], s.tria[3 * 20 + 1]);
  std::swap(s.tria[5], s.tria[3 * 20 + 2]);
  CapturedLines lines;
  Objects o(s, 2);
  EXPECT_EQ(o.nobj, 3);
  EXPECT_EQ(lines.messages(), (std::vector<std::string>{objects_line(3)}));
  for (INT_ i = 1; i <= s.ntria; ++i) {
    const INT_ expected = i == 1 || (i >= 13 && i <= 32 && i != 20) ? 1 : i <= 12 || i == 20 ? 2 : 3;
    EXPECT_EQ(o.obj[i], expected) << "tria " << i;
  }
}

TEST(Ibor, OutwardBoxIsTurnedInward)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 2);
  Objects o(s);
  CapturedLines lines;
  ASSERT_EQ(o.ibor(0, 0), 0);
  EXPECT_EQ(lines.messages(), (std::vector<std::string>{external_line(1), reordered_line(1)}));
  for (INT_ i = 1; i <= o.s.ntria; ++i)
    EXPECT_LT(surf::outward_dot(o.s, i, 0.5, 0.5, 0.5), 0) << "tria " << i;
  // Turning a tria moves its edges to other slots, and the neighbour links have to move with them.
  EXPECT_EQ(surf::check_links(o.s.ntria, o.s.tria, o.nbr.data()), "");
}

// The body comes first, so it is object 1 until the box takes that number.
TEST(Ibor, InwardBodyIsTurnedAndTheBoxBecomesObjectOne)
{
  TriaSurface s;
  surf::add_icosphere(s, 2);
  const INT_ body = s.ntria;
  for (INT_ i = 1; i <= body; ++i)
    surf::flip(s, i);
  // The last argument makes the box point inward, as an external surface should, so only the body
  // needs turning.
  surf::add_box(s, -3, 3, 2, true);
  Objects o(s);
  for (INT_ i = 1; i <= body; ++i)
    o.recon[i] = 2; // guards edge 2, which a flip turns into edge 3
  CapturedLines lines;
  ASSERT_EQ(o.ibor(0, 0), 0);
  // The messages use the numbers from before the exchange, when the body is still 1 and the box 2.
  EXPECT_EQ(lines.messages(), (std::vector<std::string>{reordered_line(1), external_line(2)}));
  EXPECT_TRUE(lines.errors().empty());
  for (INT_ i = 1; i <= o.s.ntria; ++i) {
    const bool in_body = i <= body;
    EXPECT_EQ(o.obj[i], in_body ? 2 : 1) << "tria " << i;
    EXPECT_EQ(surf::outward_dot(o.s, i, 0, 0, 0) > 0, in_body) << "tria " << i;
    // Edge 2 has the bit value 2 and edge 3 the bit value 4, so the guard has followed its edge.
    EXPECT_EQ(o.recon[i], in_body ? 4 : 0) << "tria " << i;
  }
  EXPECT_EQ(surf::check_links(o.s.ntria, o.s.tria, o.nbr.data()), "");
}

TEST(Ibor, NoExternalObjectInExternalModeTwo)
{
  TriaSurface s;
  surf::add_box(s, -3, 3, 1); // outward: right for an inner object
  surf::add_icosphere(s, 1);
  Objects o(s);
  const std::vector<INT_> before = o.s.tria;
  CapturedLines lines;
  ASSERT_EQ(o.ibor(0, 2), 0);
  EXPECT_TRUE(lines.messages().empty());
  EXPECT_EQ(o.s.tria, before);
  // In this mode nothing is turned, but the faces of object 1 get 0, so no face keeps the number
  // that belongs to an external object.
  for (INT_ i = 1; i <= o.s.ntria; ++i)
    EXPECT_EQ(o.obj[i], i <= 12 ? 0 : 2) << "tria " << i;
}

TEST(Ibor, OpenExternalObject)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 2, true);
  // The count and the array shrink together before Objects is built, so the trias next to the hole
  // get a neighbour link of 0.
  s.ntria -= 2; // a hole in the last side
  s.tria.resize(3 * (s.ntria + 1));
  {
    Objects o(s);
    CapturedLines lines;
    EXPECT_EQ(o.ibor(0, 0), 327);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{
                  "*** ERROR 327 : boundary surface for external object is not fully connected ***"}));
  }
  {
    Objects o(s);
    CapturedLines lines;
    // With marking on, the status is 200317 instead of 327, and mark separates the faces at the
    // hole, -1, from the rest, 0.
    EXPECT_EQ(o.ibor(1, 0), 200317);
    EXPECT_EQ(lines.errors(), kOpenLines);
    for (INT_ i = 1; i <= o.s.ntria; ++i) {
      const bool open = o.nbr[3 * i] == 0 || o.nbr[3 * i + 1] == 0 || o.nbr[3 * i + 2] == 0;
      EXPECT_EQ(o.mark[i], open ? -1 : 0) << "tria " << i;
    }
  }
}

// A body inside a box whose faces are all transparent: no ordinary object
// reaches the box.
struct TransparentCase {
  // Becomes part of the test's name, so it has to be unique and free of blanks.
  const char *name;
  bool open;
  // Gives the first two trias, one side of the box, the ordinary code 1. The box is then only
  // partly transparent, and 307 is expected instead of 328.
  bool one_solid_side;
  INT_ marking;
  int status;
  std::vector<std::string> errors;
};

class TransparentBox : public ::testing::TestWithParam<TransparentCase>
{
};

TEST_P(TransparentBox, IsReportedForWhatItIs)
{
  const TransparentCase &c = GetParam();
  TriaSurface s;
  surf::add_box(s, -3, 3, 1, true);
  if (c.open) {
    s.ntria -= 1;
    s.tria.resize(3 * (s.ntria + 1));
  }
  const INT_ box = s.ntria;
  surf::add_icosphere(s, 1);
  std::vector<INT_> bc(s.ntria + 1, 1);
  // Codes 5 and -6 alternate, so the box has transparent faces of both signs, while the body keeps
  // 1.
  for (INT_ i = 1; i <= box; ++i)
    bc[i] = c.one_solid_side && i <= 2 ? 1 : (i % 2 ? 5 : -6);
  Objects o(s);
  CapturedLines lines;
  EXPECT_EQ(o.ibor(c.marking, 0, bc), c.status);
  EXPECT_EQ(lines.errors(), c.errors);
  // Here the whole box is marked, not just faces at an open edge, because each of its faces is
  // transparent.
  if (c.status == 200318) {
    for (INT_ i = 1; i <= o.s.ntria; ++i)
      EXPECT_EQ(o.mark[i], i <= box ? -1 : 0) << "tria " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ibor, TransparentBox,
    ::testing::Values(
        TransparentCase{"closed",
                        false,
                        false,
                        0,
                        328,
                        {"*** ERROR 328 : external boundary object has transparent/embedded faces ***"}},
        TransparentCase{"closed_marked",
                        false,
                        false,
                        1,
                        200318,
                        {"*** ERROR 200318 : external boundary object has transparent/embedded faces ***"}},
        TransparentCase{
            "open", true, false, 0, 333, {"*** ERROR 333 : unable to find an external boundary ***"}},
        TransparentCase{"open_marked", true, false, 1, 200317, kOpenLines},
        TransparentCase{
            "mixed", false, true, 0, 307, {"*** ERROR 307 : unable to find an external boundary ***"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A body whose normals point into it, inside an outward box: the body is
// turned first, then the box. Running out of memory at any allocation, the
// node normals' lists included, ends the call with that allocation's error,
// reported once; what was turned before stays turned and consistently linked.
TEST(Ibor, AllocationFailureIsNeverSuccess)
{
  TriaSurface s;
  surf::add_icosphere(s, 1);
  const INT_ body = s.ntria;
  for (INT_ i = 1; i <= body; ++i)
    surf::flip(s, i);
  surf::add_box(s, -3, 3, 1);
  // The loop ends at the first n for which nothing was injected. If ru3_ibor gains an allocation,
  // the loop covers it too, but the check for n = 5 then has to be changed.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    // Built before the injection is armed, so that only allocations inside ru3_ibor are counted.
    Objects o(s);
    const std::vector<INT_> obj_before = o.obj;
    // Only the change of this counter matters: it tells whether the call got as far as its nth
    // allocation.
    const long injected = ug_injected_failure_count();
    CapturedLines lines;
    ug_fail_allocation_after(n);
    const int status = o.ibor(0, 0);
    ug_fail_allocation_after(0);
    if (ug_injected_failure_count() == injected) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(lines.errors().empty());
      EXPECT_EQ(n, 5); // two object lists, one node normal per object
      break;
    }
    // The object lists come first, then one node normal per object.
    const int expected = n <= 2 ? 100312 : 100333;
    EXPECT_EQ(status, expected);
    EXPECT_EQ(lines.errors(), (std::vector<std::string>{ug_sprintf(
                                  "*** ERROR %d : unable to allocate required memory ***", expected)}));
    EXPECT_EQ(o.obj, obj_before);
    // At n = 3 the normals of the body fail and nothing has been turned. At n = 4 the body is
    // finished and the normals of the box fail, so the box keeps its outward order.
    const bool body_turned = n >= 4;
    for (INT_ i = 1; i <= body; ++i)
      EXPECT_EQ(surf::outward_dot(o.s, i, 0, 0, 0) > 0, body_turned) << "tria " << i;
    for (INT_ i = body + 1; i <= o.s.ntria; ++i)
      EXPECT_GT(surf::outward_dot(o.s, i, 0, 0, 0), 0) << "tria " << i;
    EXPECT_EQ(surf::check_links(o.s.ntria, o.s.tria, o.nbr.data()), "");
  }
}

TEST(Ibor, NothingWithoutCheckOrObjects)
{
  TriaSurface s;
  surf::add_box(s, 0, 1, 1);
  Objects o(s);
  const std::vector<INT_> before = o.s.tria;
  // Marks and guards can be null here, since neither call gets to work: the first has the check
  // off, the second has no object numbers.
  EXPECT_EQ(ru3_ibor(0, 0, 2, 0, o.s.ntria, o.nobj, nullptr, o.nbr.data(), o.obj.data(), nullptr,
                     o.s.tria.data(), nullptr, o.s.xyz.data()),
            0);
  EXPECT_EQ(ru3_ibor(1, 0, 2, 0, o.s.ntria, o.nobj, nullptr, o.nbr.data(), nullptr, nullptr, o.s.tria.data(),
                     nullptr, o.s.xyz.data()),
            0);
  EXPECT_EQ(o.s.tria, before);
}

} // namespace
