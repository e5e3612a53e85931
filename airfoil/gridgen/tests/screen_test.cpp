// kadi on a screen: the streamline plot drawn in the "Vismark" window of a
// private X server (skipped when none can be started).
#include "gridgen_test_util.h"
#include "x_server.h"

#include <chrono>
#include <thread>

using namespace kadi_test;

namespace
{

class KadiScreen : public xtest::ScreenTest
{
};

// Pixels of the image that are not the white background.
int drawn_pixels(const xtest::Image &image)
{
  int n = 0;
  for (std::uint32_t p : image.rgb)
    n += p != 0xFFFFFFu ? 1 : 0;
  return n;
}

} // namespace

TEST_F(KadiScreen, StreamlinePlotAppearsInTheWindow)
{
  xtest::EnvVar background("VISMARK_BACKGROUND", "white");
  ScratchDir dir;
  write_file(dir.file("blade.naca"), read_file(std::string(AT_TEST_DATA_DIR) + "/blade.naca"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  const std::string out_path = dir.file(".stdout");
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  std::string bin = KADI_BINARY, arg = "naca";
  char *argv[] = {bin.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  ASSERT_EQ(rc, 0);
  const std::string answers = "NACA 0012\n1\n4\n";
  ASSERT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));

  // Wait (at most 30 s) for the window to show the plot.
  int drawn = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && drawn < 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (xtest::vismark_window() == 0)
      continue;
    xtest::Image image;
    if (xtest::screenshot(image))
      drawn = drawn_pixels(image);
  }
  const std::string quit = "0\n";
  EXPECT_EQ(write(fds[1], quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(out_path);
  EXPECT_GE(drawn, 200) << "line pixels in the Vismark window";
}

// A session whose display goes away keeps the pages it finished: after two
// hardcopies the X server ends, the next plot ends the program, and
// plot.ps holds both pages as a whole document.
TEST(KadiLostDisplay, HardcopiesOutliveTheDisplay)
{
  xtest::OwnServer server;
  if (!server.up())
    UG_SKIP_WITHOUT_TOOL("no X server of its own for the test: " + server.why_not());
  ScratchDir dir;
  write_file(dir.file("blade.naca"), read_file(std::string(AT_TEST_DATA_DIR) + "/blade.naca"));
  KadiSession kadi(dir, {"naca"}, {"DISPLAY=" + server.display()});
  ASSERT_TRUE(kadi.started());
  ASSERT_TRUE(kadi.send("NACA 0012\n1\n4\n16\n6\n16\n"));
  ASSERT_TRUE(kadi.wait_for("Select grid generation option (0=Exit):", 5)) << kadi.out();
  server.end();
  ASSERT_TRUE(kadi.send("6\n")); // the Cp plot again, on the display that is gone
  EXPECT_NE(kadi.wait(), 0) << kadi.out();
  expect_whole_plot_file(dir.file("plot.ps"), 2);
}
