// plot_demo run as a program: its unit argument, and the PostScript file
// written whole or not at all.
#include "plot_test_util.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace
{

struct DemoRun {
  int status = -1;
  std::string out, err;
};

// Runs plot_demo with args in the current folder, standard input from
// /dev/null, in a forked child whose files may grow to fsize bytes (0: no
// limit; writes beyond fail with EFBIG, SIGXFSZ ignored).
DemoRun run_demo(const std::vector<std::string> &args, rlim_t fsize = 0)
{
  DemoRun r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int in = ::open("/dev/null", O_RDONLY),
              out = ::open(".demo_out", O_WRONLY | O_CREAT | O_TRUNC, 0644),
              err = ::open(".demo_err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(126);
    if (fsize > 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim = {fsize, fsize};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
        ::_exit(126);
    }
    std::vector<std::string> argv_s = {PLOT_DEMO_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int st = 0;
  if (pid > 0 && ::waitpid(pid, &st, 0) == pid)
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  auto slurp_demo = [](const char *name) {
    std::ifstream f(name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  r.out = slurp_demo(".demo_out");
  r.err = slurp_demo(".demo_err");
  std::filesystem::remove(".demo_out");
  std::filesystem::remove(".demo_err");
  return r;
}

std::vector<std::string> demo_folder()
{
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator("."))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

// The unit names one of the writer's files: 0 (plot.ps) or 1 to 999 other
// than 81 (the primitive log's overflow unit).  Anything else is refused
// by name before a file is touched.
TEST_F(PlotTest, DemoUnitArgument)
{
  struct Case {
    const char *arg;
    int status;
    const char *err;
    std::vector<std::string> files;
  } cases[] = {
      {"abc", 1, "plot_demo: the unit \"abc\" is not a whole number (0 to 999, not 81)\n", {}},
      {"7x", 1, "plot_demo: the unit \"7x\" is not a whole number (0 to 999, not 81)\n", {}},
      {"2147483648", 1, "plot_demo: the unit 2147483648 is out of range (0 to 999, not 81)\n", {}},
      {"-1", 1, "plot_demo: the unit -1 is out of range (0 to 999, not 81)\n", {}},
      {"81", 1, "plot_demo: the unit 81 is out of range (0 to 999, not 81)\n", {}},
      {"1000", 1, "plot_demo: the unit 1000 is out of range (0 to 999, not 81)\n", {}},
      {"7", 0, "", {"plotunit007.ps"}},
      {"0", 0, "", {"plot.ps"}},
  };
  for (const Case &c : cases) {
    const DemoRun r = run_demo({c.arg});
    EXPECT_EQ(r.status, c.status) << c.arg << r.out;
    EXPECT_EQ(r.err, c.err) << c.arg;
    EXPECT_EQ(demo_folder(), c.files) << c.arg;
    for (const std::string &f : c.files)
      std::filesystem::remove(f);
  }
}

// A file that cannot be written whole: the former plot.ps stays, no
// temporary file is left, the file and the reason are named, status 1.
TEST_F(PlotTest, DemoFailedWriteKeepsTheFormerFile)
{
  {
    std::ofstream old("plot.ps");
    old << "old page\n";
  }
  DemoRun r = run_demo({}, 16 * 1024);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" PS_CLOSE: Write error on plot.ps: File too large\n"), std::string::npos) << r.out;
  EXPECT_EQ(demo_folder(), std::vector<std::string>{"plot.ps"});
  EXPECT_EQ(read_lines("plot.ps"), std::vector<std::string>{"old page"});

  // A folder in the way: named with the reason before the question.
  std::filesystem::remove("plot.ps");
  std::filesystem::create_directory("plot.ps");
  r = run_demo({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, " PS_INIT: Cannot write plot.ps: Is a directory\n Specify new output file: \n"
                   " PS_INIT: no output file given, PostScript output abandoned.\n");
  EXPECT_TRUE(std::filesystem::is_directory("plot.ps"));
}
