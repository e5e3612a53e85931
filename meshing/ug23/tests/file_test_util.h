// Shared fixtures of the grid-file tests: captured message lines, a scratch
// folder, whole-file reads and a builder of expected binary bytes.
#ifndef UG23_FILE_TEST_UTIL_H
#define UG23_FILE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// A fresh folder below the working directory, removed with its contents.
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

inline bool exists(const std::string &path)
{
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Expected bytes of a binary file: 4-byte integers and 8-byte reals in a
// chosen byte order, independent of the host's.
class Bytes
{
public:
  explicit Bytes(bool little_endian) : little_(little_endian) {}
  Bytes &i4(std::int32_t v) { return put(&v, 4); }
  Bytes &r8(double v) { return put(&v, 8); }
  Bytes &raw(const void *data, std::size_t n)
  {
    bytes_.append(static_cast<const char *>(data), n);
    return *this;
  }
  const std::string &str() const { return bytes_; }

private:
  Bytes &put(const void *value, std::size_t width)
  {
    char b[8];
    std::memcpy(b, value, width);
    const bool host_little = std::endian::native == std::endian::little;
    if (host_little != little_)
      for (std::size_t i = 0; i < width / 2; ++i)
        std::swap(b[i], b[width - 1 - i]);
    bytes_.append(b, width);
    return *this;
  }
  bool little_;
  std::string bytes_;
};

#endif
