/*
 * Exercises the log file behind the message functions: how the mode given to ug_open_output_file
 * decides between a fresh log with a backup and appending, and whether standard output stays on.
 * The log handle UG_Output_File and the flag UG_Standard_Output_Flag are globals, so the fixture
 * resets both around each test. Tests open a log in a scratch directory, send messages while
 * output is captured, and then compare the streams, the log, its backup and the globals.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// The directory iterator itself holds a descriptor while it counts. That adds the same one to
// every call, so differences between two counts are exact.
std::size_t open_descriptors()
{
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Each test starts with no log and standard output on, and leaves it so.
class LogFile : public testing::Test
{
protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Closing goes through the reserved program name with mode 0. The flag is set separately because
  // closing does not turn standard output back on.
  static void reset()
  {
    ug_open_output_file("", "close_output_file", 0);
    UG_Standard_Output_Flag = 1;
  }
  ScratchDir scratch;
};

// The sign of the mode picks fresh (positive) or append (negative), and a magnitude of 2 silences
// standard output. Other magnitudes behave like 1: 3 gives the results of 1, and -5 those of -1.
struct RoutingCase {
  INT_ mode;
  const char *out; // what standard output receives
  const char *log; // the log afterwards ("old\n" was there before)
  const char *bak; // the backup, "" when none is made
  INT_ flag_after; // UG_Standard_Output_Flag after the run
};

TEST_F(LogFile, RoutingInEveryMode)
{
  const RoutingCase cases[] = {
      {1, "info\n", "info\nerr\n", "old\n", 1},  {2, "", "info\nerr\n", "old\n", 0},
      {-1, "info\n", "old\ninfo\nerr\n", "", 1}, {-2, "", "old\ninfo\nerr\n", "", 0},
      {3, "info\n", "info\nerr\n", "old\n", 1},  {-5, "info\n", "old\ninfo\nerr\n", "", 1},
  };
  for (const RoutingCase &c : cases) {
    SCOPED_TRACE(c.mode);
    // A mode 2 case leaves the flag at 0, which would silence the next case.
    reset();
    const std::string log = scratch.file("wing.molv4.log");
    // A backup left by the previous case would be mistaken for one made by an appending mode.
    fs::remove(log + ".bak");
    write_file(log, "old\n");
    auto captured = capture_output([&] {
      ug_open_output_file(scratch.file("wing"), "molv4", c.mode);
      ug_message("info");
      ug_error_message("err");
      ug_open_output_file("", "close_output_file", 0);
      ug_message("after close");
    });
    // For mode 1 the capture is "info\nafter close\n"; for mode 2 it is empty, as the flag is
    // still 0 after the close.
    const std::string after_close = c.flag_after == 1 ? "after close\n" : "";
    EXPECT_EQ(captured.out, c.out + after_close) << "file-only modes switch standard output off for good";
    EXPECT_EQ(captured.err, "err\n");
    EXPECT_EQ(read_file(log), c.log);
    EXPECT_EQ(fs::exists(log + ".bak") ? read_file(log + ".bak") : "", c.bak);
    EXPECT_EQ(UG_Standard_Output_Flag, c.flag_after);
    EXPECT_EQ(UG_Output_File, nullptr);
  }
}

TEST_F(LogFile, AppendCreatesAMissingFileAndWritesNoBackup)
{
  const std::string log = scratch.file("c.p.log");
  capture_output([&] {
    ug_open_output_file(scratch.file("c"), "p", -1);
    ug_message("line");
    ug_open_output_file("", "close_output_file", 0);
  });
  EXPECT_EQ(read_file(log), "line\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"c.p.log"});
}

TEST_F(LogFile, ModeZeroClosesOnlyOnRequest)
{
  ug_open_output_file(scratch.file("c"), "p", 1);
  ASSERT_NE(UG_Output_File, nullptr);
  ug_open_output_file(scratch.file("c"), "p", 0);
  ug_open_output_file("", "close", 0);
  EXPECT_NE(UG_Output_File, nullptr) << "any other program name leaves the log open";
  ug_open_output_file("", "close_output_file", 0);
  EXPECT_EQ(UG_Output_File, nullptr);
  ug_open_output_file("", "close_output_file", 0); // nothing open: nothing happens
  EXPECT_EQ(UG_Output_File, nullptr);
}

TEST_F(LogFile, AnEarlierLogIsClosedNotLeaked)
{
  const std::size_t before = open_descriptors();
  capture_output([&] {
    ug_open_output_file(scratch.file("first"), "p", 1);
    ug_message("one");
    ug_open_output_file(scratch.file("second"), "p", 1);
    ug_message("two");
    ug_open_output_file(scratch.file("third"), "p", 1);
  });
  // The third log is still open here, which accounts for the one extra descriptor; TearDown closes
  // it.
  EXPECT_EQ(open_descriptors(), before + 1) << "only the current log is open";
  EXPECT_EQ(read_file(scratch.file("first.p.log")), "one\n");
  EXPECT_EQ(read_file(scratch.file("second.p.log")), "two\n");
}

TEST_F(LogFile, ReopeningTheSameLogBacksUpWhatWasWritten)
{
  const std::string log = scratch.file("w.p.log");
  capture_output([&] {
    ug_open_output_file(scratch.file("w"), "p", 2);
    ug_message("first run");
    ug_open_output_file(scratch.file("w"), "p", 1);
    ug_message("second run");
  });
  // The first log must be closed, and so flushed, before it is moved to the backup, or its last
  // line could be missing there.
  EXPECT_EQ(read_file(log + ".bak"), "first run\n");
  // The second log is still open, so this also requires that a message reaches the file without
  // waiting for the close.
  EXPECT_EQ(read_file(log), "second run\n");
}

TEST_F(LogFile, AFileThatCannotBeOpenedLeavesNoLogAndTheFlag)
{
  capture_output([&] {
    ug_open_output_file(scratch.file("ok"), "p", 1);
    ug_open_output_file(scratch.file("no/such/dir/c"), "p", 2);
  });
  // The earlier log was closed before the new one was tried, so a failure ends with no log at all
  // rather than with the old one.
  EXPECT_EQ(UG_Output_File, nullptr);
  EXPECT_EQ(UG_Standard_Output_Flag, 1) << "the flag changes only when the file opened";
  auto captured = capture_output([] { ug_message("to the terminal"); });
  EXPECT_EQ(captured.out, "to the terminal\n");
}

TEST_F(LogFile, WorkerLogNamesFollowThePattern)
{
  // A parallel worker appends "_" and its number to the case name.
  capture_output([&] {
    ug_open_output_file(scratch.file("wing_3"), "molv4", 2);
    ug_message("worker");
  });
  EXPECT_EQ(read_file(scratch.file("wing_3.molv4.log")), "worker\n");
}

} // namespace
