// Shared fixtures of the service-layer tests, also used by the tests of the
// libraries built on it: capture what the message functions write to
// standard output and standard error, a scratch folder, whole-file reads.
#ifndef UG_TEST_UTIL_H
#define UG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

struct CapturedOutput {
  std::string out;
  std::string err;
};

// Runs fn with stdout and stderr captured by GoogleTest.
template <class Fn> CapturedOutput capture_output(Fn &&fn)
{
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  CapturedOutput c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

// A fresh folder below the working directory (mkdtemp), removed with all its
// contents when the test ends.
class ScratchDir
{
public:
  ScratchDir()
  {
    std::string templ = (std::filesystem::current_path() / "scratch_XXXXXX").string();
    if (::mkdtemp(templ.data()))
      path_ = templ;
  }
  ~ScratchDir()
  {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  bool empty() const { return std::filesystem::is_empty(path_); }
  // Names of the entries of the folder, sorted.
  std::vector<std::string> entries() const
  {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::string path_;
};

inline std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Called first in a forked child: the child is killed when the test process
// ends, so that a child blocked by a regression does not outlive the test
// that CTest stops at its timeout.
inline void die_with_parent()
{
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Runs fn with the soft limit on file size at `bytes` (a write past it fails
// with "File too large"; SIGXFSZ is ignored), then gives the former limit
// back; fn's result. For a forked child.
template <class Fn> auto with_file_size_limit(rlim_t bytes, Fn fn) -> decltype(fn())
{
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {
  };
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlim_t former = limit.rlim_cur;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  auto result = fn();
  limit.rlim_cur = former;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return result;
}

// Whether this is a CI run: the environment variable CI is set (and not
// "false" or "0"). There a test that lacks an outside tool fails instead of
// skipping, because a skipped check in CI is a lost one.
inline bool ug_tools_required()
{
  const char *ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0";
}

// Records that the current test cannot run a check because an outside tool
// (python3-meshio, ghostscript, ...) is missing: a skip with the reason, or a
// failure under CI. The caller goes on; use UG_SKIP_WITHOUT_TOOL to return.
inline void ug_missing_tool(const std::string &reason)
{
  if (ug_tools_required())
    ADD_FAILURE() << reason << " (CI is set, so a missing tool fails the test: scripts/setup.sh installs it)";
  else
    GTEST_SKIP() << reason << " (scripts/setup.sh installs it)";
}

// Ends the test body, SetUp or void helper it stands in after
// ug_missing_tool(reason).
#define UG_SKIP_WITHOUT_TOOL(reason)                                                                         \
  do {                                                                                                       \
    ug_missing_tool(reason);                                                                                 \
    return;                                                                                                  \
  } while (0)

#endif
