#pragma once
// Helpers shared by the airfoil library tests: a stand-in terminal, scratch
// files in the test's working directory, and clearing of the state blocks.

#include "af_io.h"
#include "af_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// An unnamed scratch file in the working directory (removed at close).
inline FILE *anonymous_file()
{
  char name[] = "terminal-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0)
    return nullptr;
  unlink(name);
  return fdopen(fd, "w+");
}

// Points the airfoil terminal at two scratch files for the life of the
// object: `input` is what the user "types"; output() is what was printed.
class Terminal
{
public:
  explicit Terminal(const std::string &input = "")
  {
    in_ = anonymous_file();
    out_ = anonymous_file();
    std::fputs(input.c_str(), in_);
    std::rewind(in_);
    af_set_terminal(in_, out_);
  }
  ~Terminal()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(in_);
    std::fclose(out_);
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  std::string output()
  {
    std::fflush(out_);
    std::rewind(out_);
    std::string s;
    int c;
    while ((c = std::fgetc(out_)) != EOF)
      s.push_back(static_cast<char>(c));
    return s;
  }

private:
  FILE *in_;
  FILE *out_;
};

inline std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline bool file_exists(const std::string &path)
{
  return std::ifstream(path).good();
}

inline void clear_state()
{
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
}

// A scratch file name of the running test: tests run in parallel in one
// working directory, so each writes under its own names.
inline std::string scratch(const std::string &name)
{
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name() + "." + name;
}

inline std::string data_path(const std::string &name)
{
  return std::string(AT_TEST_DATA_DIR) + "/" + name;
}
