// Outside MESH/SOL library slots: check flags, forwarding, and the fixed
// line of an empty slot.
#include "file_test_util.h"
#include "ru3_file.h"

#include <functional>
#include <vector>

namespace
{

// Checks the slots through which the ru3 and ug2 mesh and solution calls reach an outside library.
// The slots keep their function pointers between calls, so the fixture empties them around each
// test. A table of forwarding calls run against empty slots pins the status 1 and the line on
// stderr. For filled slots, a spy copies its arguments into the shared g_spy and answers with the
// status stored there, and the test compares both with what went in and came back. Reset g_spy and
// set its status before calling a forwarder.
const char *const Grid_Line = "*** ERROR : MESH grid file type is not available ***\n";
const char *const Func_Line = "*** ERROR : MESH function file type is not available ***\n";

// Passing null empties a slot. The eight calls match the eight rows of forwarders(), so a new slot
// needs a line here and a row there; otherwise a function registered by one test could still
// answer in the next.
void empty_all_slots()
{
  ru3_mesh_register_read_grid(nullptr);
  ru3_p2_mesh_register_read_grid(nullptr);
  ru3_mesh_register_read_func(nullptr);
  ru3_mesh_register_write_grid(nullptr);
  ru3_p2_mesh_register_write_grid(nullptr);
  ru3_mesh_register_write_func(nullptr);
  ug2_mesh_register_read_grid(nullptr);
  ug2_mesh_register_write_grid(nullptr);
}

class MeshHooks : public testing::Test
{
protected:
  void SetUp() override { empty_all_slots(); }
  // Emptying again afterwards keeps a spy from staying registered for other tests in the same
  // process.
  void TearDown() override { empty_all_slots(); }
};

// Every forwarding function with the same dummy arguments, and the line an
// empty slot gives.
struct Forwarder {
  const char *name;
  std::function<int()> call;
  const char *line;
};

std::vector<Forwarder> forwarders()
{
  // Static storage lets the captureless lambdas name these variables and keeps them alive after
  // the function returns. One variable stands in for many outputs, so the rows suit empty slots,
  // where no output value is looked at.
  static INT_ n;
  static INT_ *ip;
  static double *dp;
  return {
      {"ru3_read_mesh",
       [] {
         return ru3_read_mesh("g.mesh", 1, &n, &n, &n, &n, &n, &n, &n, &n, &ip, &ip, &ip, &ip, &ip, &ip, &ip,
                              &ip, &dp);
       },
       Grid_Line},
      {"ru3_p2_read_mesh",
       [] {
         return ru3_p2_read_mesh("g.mesh", 1, &n, &n, &n, &n, &n, &n, &n, &n, &ip, &ip, &ip, &ip, &ip, &ip,
                                 &ip, &ip, &dp, &n, &ip, &ip);
       },
       Grid_Line},
      {"ru3_read_sol", [] { return ru3_read_sol("f.sol", &n, &n, &n, &n, &n, &n, &dp, &dp, &dp, &dp); },
       Func_Line},
      {"ru3_write_mesh",
       [] {
         return ru3_write_mesh("g.mesh", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
       },
       Grid_Line},
      {"ru3_p2_write_mesh",
       [] {
         return ru3_p2_write_mesh("g.mesh", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, 2, nullptr, nullptr);
       },
       Grid_Line},
      {"ru3_write_sol",
       [] { return ru3_write_sol("f.sol", 3, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); },
       Func_Line},
      {"ug2_read_mesh", [] { return ug2_read_mesh("p.mesh", &n, &n, &n, &n, &ip, &ip, &ip, &ip, &ip, &dp); },
       Grid_Line},
      {"ug2_write_mesh",
       [] {
         return ug2_write_mesh("p.mesh", 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       Grid_Line},
  };
}

TEST_F(MeshHooks, NothingRegisteredReportsEverySlotEmpty)
{
  // The 9 is neither flag value, so a flag that the check fails to write shows up as a mismatch.
  INT_ f[4] = {9, 9, 9, 9};
  ru3_check_read_write_mesh_sol(&f[0], &f[1], &f[2], &f[3]);
  EXPECT_EQ(std::vector<INT_>(f, f + 4), (std::vector<INT_>{0, 0, 0, 0}));
  INT_ p2[2] = {9, 9};
  ru3_p2_check_read_write_mesh_sol(&p2[0], &p2[1]);
  EXPECT_EQ(std::vector<INT_>(p2, p2 + 2), (std::vector<INT_>{0, 0}));
  INT_ planar[2] = {9, 9};
  ug2_check_read_write_mesh(&planar[0], &planar[1]);
  EXPECT_EQ(std::vector<INT_>(planar, planar + 2), (std::vector<INT_>{0, 0}));
}

TEST_F(MeshHooks, EmptySlotGivesItsLineAndOneAndTouchesNoFile)
{
  ScratchDir dir;
  const auto old = std::filesystem::current_path();
  // The table uses relative names such as "g.mesh", so a file created by a call would land in the
  // scratch directory and fail the empty() check at the end.
  std::filesystem::current_path(dir.path());
  for (const Forwarder &f : forwarders()) {
    // Starts at 0 so that the expected 1 has to come from the call.
    int status = 0;
    const CapturedOutput out = capture_output([&] { status = f.call(); });
    EXPECT_EQ(status, 1) << f.name;
    EXPECT_EQ(out.err, f.line) << f.name;
    EXPECT_EQ(out.out, "") << f.name;
  }
  // The working directory belongs to the whole process and has to be put back for the tests that
  // follow.
  std::filesystem::current_path(old);
  EXPECT_TRUE(dir.empty());
}

// Spies: remember what reached them and answer with a chosen status.
struct Spy {
  int status = 0;
  int calls = 0;
  std::string file_name;
  // Scalar arguments in the order the spy lists them: eight values from the grid write spy, three
  // from the second-order one. The solution reader leaves it empty.
  std::vector<INT_> ints;
  // Kept only to compare addresses, which shows that the caller's own array arrived and not a
  // copy. Which argument it holds depends on the spy.
  const void *first_array = nullptr;
} g_spy;

int spy_write_mesh(const char *name, INT_ task, INT_ nnode, INT_ nquad, INT_ ntria, INT_ nhex, INT_ npyr,
                   INT_ nprism, INT_ ntet, const INT_ *id, const INT_ *, const INT_ *, const INT_ *,
                   const INT_ *, const INT_ *, const INT_ *, const INT_ *, const double *)
{
  ++g_spy.calls;
  g_spy.file_name = name;
  g_spy.ints = {task, nnode, nquad, ntria, nhex, npyr, nprism, ntet};
  g_spy.first_array = id;
  return g_spy.status;
}

// Records the order and tria_p2, which come after the arrays shared with the plain grid write, to
// show that the extra second-order arguments get through.
int spy_p2_write_mesh(const char *name, INT_ task, INT_ nnode, INT_, INT_, INT_, INT_, INT_, INT_,
                      const INT_ *, const INT_ *, const INT_ *, const INT_ *, const INT_ *, const INT_ *,
                      const INT_ *, const INT_ *, const double *, INT_ order, const INT_ *tria_p2,
                      const INT_ *)
{
  ++g_spy.calls;
  g_spy.file_name = name;
  g_spy.ints = {task, nnode, order};
  g_spy.first_array = tria_p2;
  return g_spy.status;
}

// Writes 2 and 17 through the caller's pointers, so the test can tell that the outputs reach the
// caller's variables.
int spy_read_sol(const char *name, INT_ *dim, INT_ *nnode, INT_ *, INT_ *, INT_ *, INT_ *, double **,
                 double **, double **, double **)
{
  ++g_spy.calls;
  g_spy.file_name = name;
  *dim = 2;
  *nnode = 17;
  return g_spy.status;
}

TEST_F(MeshHooks, SecondOrderWriteSlotIsIndependentOfTheGridWriteSlot)
{
  g_spy = Spy{};
  g_spy.status = 0;
  ru3_p2_mesh_register_write_grid(spy_p2_write_mesh);

  INT_ f[4];
  ru3_check_read_write_mesh_sol(&f[0], &f[1], &f[2], &f[3]);
  // Index 2 is the grid write flag. It has to stay 0 although the second-order write slot,
  // reported by p2[1], is filled.
  EXPECT_EQ(f[2], 0);
  INT_ p2[2];
  ru3_p2_check_read_write_mesh_sol(&p2[0], &p2[1]);
  EXPECT_EQ(p2[0], 0);
  EXPECT_EQ(p2[1], 1);

  const INT_ tria_p2[6] = {0, 0, 0, 4, 5, 6};
  EXPECT_EQ(ru3_p2_write_mesh("w.mesh", 1, 6, 0, 1, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 2, tria_p2, nullptr),
            0);
  EXPECT_EQ(g_spy.calls, 1);
  EXPECT_EQ(g_spy.file_name, "w.mesh");
  // Task 1, 6 nodes and order 2, as passed in the call above.
  EXPECT_EQ(g_spy.ints, (std::vector<INT_>{1, 6, 2}));
  EXPECT_EQ(g_spy.first_array, tria_p2);

  // The plain grid write must still find its own slot empty and not fall back on the second-order
  // spy.
  int status = 0;
  const CapturedOutput out = capture_output([&] {
    status = ru3_write_mesh("w.mesh", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.err, Grid_Line);
}

// The reverse of the test above: a filled grid write slot must not serve a second-order call.
TEST_F(MeshHooks, GridWriteSlotLeavesTheSecondOrderSlotEmpty)
{
  ru3_mesh_register_write_grid(spy_write_mesh);
  INT_ f[4];
  ru3_check_read_write_mesh_sol(&f[0], &f[1], &f[2], &f[3]);
  EXPECT_EQ(std::vector<INT_>(f, f + 4), (std::vector<INT_>{0, 0, 1, 0}));
  int status = 0;
  const CapturedOutput out = capture_output([&] {
    status = ru3_p2_write_mesh("w.mesh", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, 2, nullptr, nullptr);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.err, Grid_Line);
}

TEST_F(MeshHooks, ForwardersPassArgumentsAndReturnTheSlotStatusUnchanged)
{
  ru3_mesh_register_write_grid(spy_write_mesh);
  const INT_ ids[3] = {0, 5, 6};
  // The 1 equals the status of an empty slot, so only the recorded arguments show that the spy ran
  // in that pass. The 77 and -3 show that the status is not reduced to 0 or 1.
  for (int answer : {0, 1, 77, -3}) {
    // A fresh spy in each pass keeps arguments recorded in the previous pass from satisfying the
    // checks.
    g_spy = Spy{};
    g_spy.status = answer;
    EXPECT_EQ(ru3_write_mesh("a/b.meshb", 1, 4, 1, 2, 3, 4, 5, 6, ids, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              answer);
    EXPECT_EQ(g_spy.file_name, "a/b.meshb");
    // Neighbouring values all differ, so two adjacent counts swapped on the way would be noticed.
    EXPECT_EQ(g_spy.ints, (std::vector<INT_>{1, 4, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(g_spy.first_array, ids);
  }

  ru3_mesh_register_read_func(spy_read_sol);
  g_spy = Spy{};
  g_spy.status = 12;
  INT_ dim = 0, nnode = 0, n = 0;
  double *dp = nullptr;
  EXPECT_EQ(ru3_read_sol("f.solb", &dim, &nnode, &n, &n, &n, &n, &dp, &dp, &dp, &dp), 12);
  EXPECT_EQ(dim, 2);
  EXPECT_EQ(nnode, 17);

  // Registering null empties the slot again.
  ru3_mesh_register_write_grid(nullptr);
  INT_ f[4];
  ru3_check_read_write_mesh_sol(&f[0], &f[1], &f[2], &f[3]);
  // Only the solution read flag, index 1, is still set: emptying the grid write slot leaves the
  // other registration in place.
  EXPECT_EQ(std::vector<INT_>(f, f + 4), (std::vector<INT_>{0, 1, 0, 0}));
}

} // namespace
