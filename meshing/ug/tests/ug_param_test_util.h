// Shared helpers of the parameter tests: registries, vectors and a printable
// view of any entry's value.
#ifndef UG_PARAM_TEST_UTIL_H
#define UG_PARAM_TEST_UTIL_H

#include "ug_param.h"
#include "ug_test_util.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

struct ParamDeleter {
  void operator()(UG_Param_Struct *p) const { ug_free_param(p); }
};
using ParamPtr = std::unique_ptr<UG_Param_Struct, ParamDeleter>;

struct ArgvDeleter {
  void operator()(char **v) const { ug_free_argv(v); }
};

// The closing line of every refused argument vector.
inline const std::string k434 = "*** ERROR 434: error in input parameters ***\n";

// An argument vector with an empty program word followed by words.
struct Argv {
  std::unique_ptr<char *, ArgvDeleter> v;
  INT_ argc = 0;
  explicit Argv(const std::vector<std::string> &words)
  {
    char **raw = nullptr;
    EXPECT_EQ(ug_add_list_arg(nullptr, &argc, &raw), 0);
    for (const std::string &w : words) {
      EXPECT_EQ(ug_add_new_arg(&raw, w.c_str()), 0);
      ++argc;
    }
    v.reset(raw);
  }
  char **get() const { return v.get(); }
};

// The value of an entry as text: integers "%d", reals "%g", lists joined by
// commas, text as it is; "<none>" when no entry has the name.
inline std::string value_of(UG_Param_Struct *p, const char *name)
{
  INT_ i = 0, n = 0;
  double d = 0.0;
  INT_ *iv = nullptr;
  double *dv = nullptr;
  std::string s;
  if (ug_get_int_param(name, &i, p) == 1)
    return std::to_string(i);
  if (ug_get_double_param(name, &d, p) == 1)
    return ug_sprintf("%g", d);
  if (ug_get_int_param_vector(name, &n, &iv, p) == 1) {
    for (INT_ k = 0; k < n; ++k)
      s += (k ? "," : "") + std::to_string(iv[k]);
    return "[" + s + "]";
  }
  if (ug_get_double_param_vector(name, &n, &dv, p) == 1) {
    for (INT_ k = 0; k < n; ++k)
      s += (k ? "," : "") + ug_sprintf("%g", dv[k]);
    return "[" + s + "]";
  }
  if (ug_get_char_param(name, s, p) == 1)
    return s;
  return "<none>";
}

// Runs body in a child process (for process-wide registrations that must
// not reach other tests) and expects it to end cleanly: no failed check and,
// under the sanitizers, no leak.
inline void run_in_child(const std::function<void()> &body)
{
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    die_with_parent();
    body();
    int leaks = 0;
#if defined(__SANITIZE_ADDRESS__)
    leaks = __lsan_do_recoverable_leak_check();
#endif
    std::fflush(stdout);
    _exit(testing::Test::HasFailure() || leaks ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks in the child process failed (see its output above)";
}

#endif
