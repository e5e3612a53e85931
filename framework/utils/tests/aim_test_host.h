// A real host problem for the utilities' tests: a scratch root with the
// analyses "a" and "b" (their directories made) and "c", linked to "a" by its
// ".clnk" file, and helpers to read the error list as the host prints it.
#ifndef AIM_TEST_HOST_H
#define AIM_TEST_HOST_H

#include "aim_util.h"
#include "host.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

struct TestHost {
  ScratchDir dir;
  hostProblem *p = nullptr;
  aimContext *a = nullptr, *b = nullptr, *c = nullptr;

  TestHost()
  {
    EXPECT_EQ(vorn_open(root().c_str(), nullptr, &p), 0);
    EXPECT_EQ(vorn_makeAnalysis(p, "testKind", "a", &a), 0);
    EXPECT_EQ(vorn_makeAnalysis(p, "TESTKIND", "b", &b), 0);
    EXPECT_EQ(vorn_makeAnalysis(p, "testKind", "c", &c), 0);
    std::filesystem::create_directories(root() + "/a");
    std::filesystem::create_directories(root() + "/b");
    EXPECT_EQ(vorn_linkDirectory(c, a), 0);
  }
  ~TestHost() { vorn_close(p); }
  TestHost(const TestHost &) = delete;
  TestHost &operator=(const TestHost &) = delete;

  std::string root() const { return dir.file("root"); }

  // The error list as the host prints it (then freed), line numbers masked.
  static std::string printed(aimContext *context)
  {
    testing::internal::CaptureStdout();
    vorn_printErrors(context, stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // "<source>:<digits> in " becomes "<source>:<line> in ".
    for (size_t at = 0; (at = out.find(':', at)) != std::string::npos; ++at) {
      size_t end = at + 1;
      while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])))
        ++end;
      if (end > at + 1 && out.compare(end, 4, " in ") == 0)
        out.replace(at + 1, end - at - 1, "<line>");
    }
    return out;
  }
};

#endif
