// The primitive log: in-memory capacity, the overflow file, replay order,
// and what replay does with damaged logs.
#include "pl_internal.h"
#include "plot_test_util.h"

#include <array>
#include <filesystem>
#include <sys/wait.h>

using namespace plot_test;

namespace
{

constexpr int kCapacity = 100000;
constexpr long kChunkBytes = 4 + kCapacity * (4 + 4 + 8 + 8L);

// Bytes in the overflow file, -1 when there is none. The file is private
// (unlinked when made), so it is measured through the log itself.
long log_file_size()
{
  return pl_log_file_bytes();
}

// No overflow file is open and none is left in the working directory.
bool no_log_file_left()
{
  for (const auto &entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind("vismark_logfile", 0) == 0)
      return false;
  return log_file_size() == -1;
}

// Logs primitives first..last with values that tell them apart.
void log_range(int first, int last)
{
  for (int i = first; i <= last; ++i)
    putprim(2, i, i * 0.5, -i * 0.25);
}

// Walks the whole log; returns the count and whether every primitive came
// out once, in order, as logged by log_range(1, n).
int replay_count(bool &in_order)
{
  in_order = true;
  int istat = -1, code = 0, iarg = 0, count = 0;
  double x = 0, y = 0;
  for (;;) {
    getprim(istat, code, iarg, x, y);
    if (istat < 0)
      break;
    ++count;
    if (istat != count || code != 2 || iarg != count || x != count * 0.5 || y != -count * 0.25)
      in_order = false;
  }
  return count;
}

struct OverflowCase {
  int n;
  long file_before_replay; // bytes; -1 means no file
  long file_after_replay;
};

class LogOverflow : public PlotTest, public ::testing::WithParamInterface<OverflowCase>
{
};

TEST_P(LogOverflow, EveryPrimitiveReplaysOnceInOrder)
{
  const OverflowCase c = GetParam();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  log_range(1, c.n);
  EXPECT_EQ(log_file_size(), c.file_before_replay);

  bool in_order = false;
  EXPECT_EQ(replay_count(in_order), c.n);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(log_file_size(), c.file_after_replay);

  // A second replay writes nothing new and hands out the same primitives.
  EXPECT_EQ(replay_count(in_order), c.n);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(log_file_size(), c.file_after_replay);

  // Primitives logged after a replay come out once each on the next one.
  log_range(c.n + 1, c.n + 7);
  EXPECT_EQ(replay_count(in_order), c.n + 7);
  EXPECT_TRUE(in_order);

  plclose();
  EXPECT_TRUE(no_log_file_left());
}

INSTANTIATE_TEST_SUITE_P(
    Capacity, LogOverflow,
    ::testing::Values(OverflowCase{kCapacity, -1, -1},                   // exactly at capacity: no file
                      OverflowCase{kCapacity + 1, kChunkBytes,           // one over: one full chunk,
                                   kChunkBytes + 4 + 24},                // then a 1-entry tail on replay
                      OverflowCase{250000, 2 * kChunkBytes,              // well over: two chunks,
                                   2 * kChunkBytes + 4 + 50000L * 24})); // then a 50000 tail

TEST_F(PlotTest, NewPageEmptiesTheLogAndReusesTheFile)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  log_range(1, kCapacity + 10);
  ASSERT_GT(log_file_size(), 0);
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  log_range(1, 3);
  bool in_order = false;
  EXPECT_EQ(replay_count(in_order), 3);
  EXPECT_TRUE(in_order);
  plclose();
  EXPECT_TRUE(no_log_file_left());
}

TEST_F(PlotTest, UnopenableLogFileDisablesLoggingButKeepsWhatIsHeld)
{
  // No file can be made in a working directory that has been removed.
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(home / "gone");
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  testing::internal::CaptureStdout();
  log_range(1, kCapacity + 50);
  const std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(home);
  EXPECT_EQ(out, " *** Open error on vismark_logfile, logging disabled\n");
  testing::internal::CaptureStdout();
  bool in_order = false;
  EXPECT_EQ(replay_count(in_order), kCapacity);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Vismark: Cannot read log file.\n");
  plclose();
}

// A file or link named like the log is never opened: the overflow file is a
// new private one.
TEST_F(PlotTest, LogFileThatIsASymlinkIsNotFollowed)
{
  std::ofstream("precious.txt") << "keep me";
  std::filesystem::create_symlink("precious.txt", "vismark_logfile");
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  testing::internal::CaptureStdout();
  log_range(1, kCapacity + 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  bool in_order = false;
  EXPECT_EQ(replay_count(in_order), kCapacity + 1);
  EXPECT_TRUE(in_order);
  plclose();
  EXPECT_EQ(read_file("precious.txt"), "keep me");
  std::filesystem::remove("vismark_logfile");
  std::filesystem::remove("precious.txt");
}

// Two plotting programs in one working directory, both past the in-core
// capacity at the same time: each replays its own page and nothing of the
// other's.
TEST_F(PlotTest, TwoProgramsInOneDirectoryKeepTheirOwnLogs)
{
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const bool parent = child != 0;
  // The parent logs 1..n, the child the same count shifted by a million, so
  // a primitive of the other program shows in the order check.
  const int shift = parent ? 0 : 1000000;
  const int n = kCapacity + kCapacity / 2;
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  for (int i = 1; i <= n; ++i)
    putprim(2, i + shift, (i + shift) * 0.5, 0.0);
  char byte = 'x';
  // Both have written their first chunk before either replays.
  if (parent) {
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(write(go[1], &byte, 1), 1);
  } else {
    (void)!write(ready[1], &byte, 1);
    (void)!read(go[0], &byte, 1);
  }
  int istat = -1, code = 0, iarg = 0, count = 0;
  double x = 0, y = 0;
  bool own = true;
  for (;;) {
    getprim(istat, code, iarg, x, y);
    if (istat < 0)
      break;
    ++count;
    own = own && iarg == count + shift && x == (count + shift) * 0.5;
  }
  plclose();
  if (!parent)
    _exit(own && count == n ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program saw a foreign page";
  EXPECT_EQ(count, n);
  EXPECT_TRUE(own);
  for (int fd : {ready[0], ready[1], go[0], go[1]})
    close(fd);
  EXPECT_TRUE(no_log_file_left());
}

// A page longer than memory replays on a device exactly as it was drawn.
TEST_F(PlotTest, OverflowedPageReplaysIdenticallyOnADevice)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  for (int i = 0; i < 60000; ++i) { // 120000 primitives
    const double x = 0.5 + (i % 97) * 0.1, y = 0.5 + (i % 71) * 0.1;
    plotabs(x, y, 3);
    plotabs(x + 0.05, y + 0.03, 2);
  }
  plend();
  ASSERT_GT(log_file_size(), 0);
  const std::vector<DeviceCall> first = recorded_ops("line");
  ASSERT_EQ(first.size(), 60000u);
  recorded().clear();
  replot(1);
  const std::vector<DeviceCall> again = recorded_ops("line");
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(first[i].x, again[i].x) << i;
    ASSERT_EQ(first[i].y, again[i].y) << i;
  }
  plclose();
  EXPECT_TRUE(no_log_file_left());
}

// Damaged logs: the bad primitive is skipped with its message, the rest of
// the page is drawn, and the program goes on.
struct DamagedCase {
  const char *name;
  std::vector<std::array<double, 4>> prims; // code, arg, x, y
  const char *message;
  int lines_expected;
};

class DamagedLog : public PlotTest, public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P(DamagedLog, BadPrimitiveIsSkipped)
{
  const DamagedCase &c = GetParam();
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 0), 0);
  for (const auto &p : c.prims)
    putprim(static_cast<int>(p[0]), static_cast<int>(p[1]), p[2], p[3]);
  // A good segment after the damage is still drawn.
  putprim(2, 3, 1.0, 1.0);
  putprim(2, 2, 2.0, 2.0);
  testing::internal::CaptureStdout();
  replot(1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(c.message), std::string::npos) << out;
  EXPECT_EQ(static_cast<int>(recorded_ops("line").size()), c.lines_expected);
}

std::vector<std::array<double, 4>> long_filled_polygon()
{
  std::vector<std::array<double, 4>> p;
  for (int i = 0; i < 600; ++i)
    p.push_back({i + 1 < 600 ? 7.0 : 8.0, 1.0, 1.0 + 0.01 * i, 1.0 + (i % 2) * 0.5});
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLog,
    ::testing::Values(
        DamagedCase{"long_fill", long_filled_polygon(), " *** Error - too many polyline points\n", 1},
        DamagedCase{
            "clip_without_corner", {{10, 0, 5.0, 5.0}}, " *** Error - no previous MinClip stored\n", 1},
        DamagedCase{"illegal_code", {{42, 0, 0.0, 0.0}}, " ? REPLOT -- Illegal Command: 42\n", 1},
        DamagedCase{"lowest_pen_code",
                    {{2, -2147483648.0, 1.0, 1.0}},
                    " PLOTABS_1: unknown function code -2147483648\n",
                    1},
        DamagedCase{"unended_polyline",
                    {{2, 3, 0.5, 0.5}, {7, 0, 3.0, 3.0}},
                    " ? REPLOT -- No end to polyline command.\n",
                    1}),
    [](const ::testing::TestParamInfo<DamagedCase> &i) { return std::string(i.param.name); });

TEST_F(PlotTest, LongOpenPolylineReplaysInFull)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  std::vector<double> x, y;
  for (int i = 0; i < 800; ++i) {
    x.push_back(0.5 + 0.01 * i);
    y.push_back(1.0 + 0.5 * (i % 2));
  }
  polylineabs(x.data(), y.data(), 800, 0);
  const std::size_t drawn = recorded_ops("line").size();
  EXPECT_EQ(drawn, 799u);
  recorded().clear();
  replot(1);
  EXPECT_EQ(recorded_ops("line").size(), drawn);
}

TEST_F(PlotTest, ZeroDashMaskIsSentAsSolid)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  newpat(0x10000); // no bit in the low 16
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  plend();
  recorded().clear();
  replot(1);
  for (const DeviceCall &c : recorded_ops("pat"))
    EXPECT_EQ(c.arg, -1);
  EXPECT_EQ(recorded_ops("line").size(), 1u);
}

TEST_F(PlotTest, AttributesReachDevicesOnlyWithVisibleDrawing)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  recorded().clear();
  newpat(0xFF00);
  plotabs(1, 1, 3);
  plotabs(2, 2, 3);
  EXPECT_TRUE(recorded_ops("pat").empty()); // moves only: never sent
  newpen(4);
  plotabs(3, 3, 2);
  ASSERT_EQ(recorded_ops("pat").size(), 1u);
  EXPECT_EQ(recorded_ops("pat")[0].arg, 0xFF00);
  ASSERT_EQ(recorded_ops("pen").size(), 1u);
  EXPECT_EQ(recorded_ops("pen")[0].arg, 4);
  plotabs(4, 3, 2); // unchanged attributes are not sent again
  EXPECT_EQ(recorded_ops("pen").size(), 1u);
}

TEST_F(PlotTest, ReplotOnPostScriptRestoresTheScreenSelection)
{
  use_recorder();
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 1), 0);
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  plend();
  recorded().clear();
  replot(2);
  EXPECT_TRUE(recorded_ops("line").empty());
  recorded().clear();
  replot(0); // current devices: the screen again
  EXPECT_EQ(recorded_ops("line").size(), 1u);
  plclose();
  EXPECT_TRUE(std::filesystem::exists("plot.ps")); // put in place when closed
}

TEST_F(PlotTest, PageEndWithOtherArgumentDoesNothingOnReplay)
{
  plinitialize();
  EXPECT_EQ(plopen(0.0, 0, 2), 0);
  plotabs(1, 1, 3);
  plotabs(2, 2, 2);
  putprim(1, 5, 0, 0);
  plend();
  replot(2);
  plclose();
  int ends = 0;
  for (const std::string &l : read_lines("plot.ps"))
    ends += l == "stroke showpage grestore";
  EXPECT_EQ(ends, 2);
}

} // namespace
