/*
 * Checks the message text of single signals, then lets forked children receive real signals and
 * looks at what their handler leaves behind. A child makes its temporary files, installs the
 * handler with ug_signal and is ended by it; the parent learns the outcome only from the exit
 * status and the files on disk. Forking keeps the handler, the redirected error output and the
 * temporary directory setting out of the test process. Whatever the handler is to clean up or
 * report must be set up before the signal arrives.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

TEST(SignalMessage, TextsOfTheSignals)
{
  const struct {
    int signal;
    const char *text;
  } cases[] = {
      {SIGHUP, "*** terminal line hangup ***"},
      {SIGINT, "*** interrupt program (CTRL+C) ***"},
      {SIGSEGV, "*** segmentation violation (illegal memory access) ***"},
      {SIGPIPE, "*** write on a pipe with no reader ***"},
      {SIGTERM, "*** software generated termination request ***"},
      {SIGKILL, "*** kill program ***"},
      {SIGUSR2, "*** User defined signal 2 ***"},
      {0, "*** unknown system signal ***"},
      {SIGCHLD, "*** unknown system signal ***"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(ug_signal_message(c.signal), c.text) << c.signal;
}

// Path of the marker the cleanup callback creates (set before the fork).
char g_marker[4096];
// Runs while the signal is being handled, so it uses only open and close, which are allowed there.
// It takes no argument, which is why the path is kept in a global.
void cleanup_marker()
{
  const int fd = ::open(g_marker, O_CREAT | O_WRONLY, 0600);
  if (fd >= 0)
    ::close(fd);
}

class SignalHandler : public testing::TestWithParam<int>
{
};

TEST_P(SignalHandler, ReportsRemovesTheTemporaryDirectoryAndExitsWithTheSignal)
{
  const int sig = GetParam();
  ScratchDir scratch;
  const std::string tmp_dir = scratch.file("tmp");
  const std::string err_file = scratch.file("stderr.txt");
  std::snprintf(g_marker, sizeof g_marker, "%s", scratch.file("cleaned").c_str());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Error output goes to a file so the parent can compare it exactly. The codes 201 to 204 tell
    // which step of the child failed and differ from the signal numbers tested.
    const int fd = ::open(err_file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
      ::_exit(201);
    UG_Standard_Output_Flag = 0;
    ug_open_output_file(scratch.file("case"), "prog", 2);
    if (ug_set_tmp_file_dir(tmp_dir) != 0)
      ::_exit(202);
    // Leaves three temporary files open with data written, so the handler has something to clear
    // away.
    for (const char *name : {"a", "b", "c"}) {
      FILE *f = ug_fopen(name, "tmp");
      if (!f)
        ::_exit(203);
      const double x[3] = {1, 2, 3};
      ug_fwrite(x, sizeof(double), 3, f);
    }
    ug_message("before the signal");
    ug_register_signal_cleanup(cleanup_marker);
    ug_signal();
    ::raise(sig);
    ::_exit(204); // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the handler, not by the signal";
  EXPECT_EQ(WEXITSTATUS(status), sig);
  EXPECT_FALSE(fs::exists(tmp_dir)) << "the temporary directory made by the process is gone";
  EXPECT_TRUE(fs::exists(g_marker)) << "the cleanup callback ran";
  // The same two lines must reach error output and the log, where they follow the earlier message.
  const std::string lines =
      ug_sprintf("*** FATAL SYSTEM ERROR SIGNAL %i ***\n%s\n", sig, ug_signal_message(sig));
  EXPECT_EQ(read_file(err_file), lines);
  EXPECT_EQ(read_file(scratch.file("case.prog.log")), "before the signal\n" + lines);
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"case.prog.log", "cleaned", "stderr.txt"}));
}

// Test names must be unique and may not contain spaces or signs, so the signal number is used.
INSTANTIATE_TEST_SUITE_P(Signals, SignalHandler, testing::Values(SIGTERM, SIGINT, SIGUSR1, SIGSEGV, SIGFPE),
                         [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param); });

TEST(SignalHandlerRace, AFileCaughtBetweenCreationAndUnlinkIsRemoved)
{
  // Signals arrive while temporary files are made and dropped in a loop; no
  // file may survive in the directory, whatever moment the signal hits.
  ScratchDir scratch;
  // All rounds use the same path, so each child relies on the one before having removed it.
  const std::string tmp_dir = scratch.file("tmp");
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
      if (ug_set_tmp_file_dir(tmp_dir) != 0)
        ::_exit(202);
      // Must come before the timer: without a handler SIGALRM would kill the child and WIFEXITED
      // would be false.
      ug_signal();
      itimerval timer{};
      // Fires once after 15 milliseconds, as the repeat interval stays zero.
      timer.it_value.tv_usec = 15000;
      ::setitimer(ITIMER_REAL, &timer, nullptr);
      // Has no exit of its own; only the signal ends the child.
      for (;;) {
        FILE *f = ug_fopen("x", "tmp");
        if (f) {
          EXPECT_EQ(ug_close_data("x"), 0);
        }
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SIGALRM);
    EXPECT_FALSE(fs::exists(tmp_dir));
  }
}

} // namespace
