// Shared fixtures of the grid-file tests: captured output, a scratch folder
// and whole-file reads (those of the service-layer tests, ug_test_util.h),
// and a builder of expected binary bytes.
#ifndef UG23_FILE_TEST_UTIL_H
#define UG23_FILE_TEST_UTIL_H

#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
