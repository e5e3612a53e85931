// Shared fixtures of the service-layer tests, also used by the tests of the
// libraries built on it: capture what the message functions write to
// standard output and standard error, a scratch folder, whole-file reads.
#ifndef UG_TEST_UTIL_H
#define UG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

#endif
