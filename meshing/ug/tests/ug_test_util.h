// Shared fixtures of the service-layer tests: capture what the message
// functions write to standard output and standard error.
#ifndef UG_TEST_UTIL_H
#define UG_TEST_UTIL_H

#include <gtest/gtest.h>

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

#endif
