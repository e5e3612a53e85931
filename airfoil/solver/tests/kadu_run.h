#pragma once
// Running the solver from a test: the real program as a child process with
// its own standard input and output, or kadu_main in a forked child (so that
// the process-wide blocks and the step table of the test process stay as
// they were).

#include "af_io.h"
#include "af_test_util.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

struct RunResult {
  int status = -1; // exit status, or -1 when the child did not exit normally
  std::string out; // standard output (and error) of the child
};

inline int exit_status(int wstatus)
{
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Runs `program args...` with stdin from the file `stdin_path` and stdout
// and stderr to a scratch file.
inline RunResult spawn_program(const std::string &program, const std::vector<std::string> &args,
                               const std::string &stdin_path, const std::string &out_path)
{
  RunResult r;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = exit_status(ws);
  r.out = read_file(out_path);
  return r;
}

// Runs the real kadu with the given arguments and standard input text
// (nullptr: /dev/null, an input at its end at once).
inline RunResult run_kadu(const std::vector<std::string> &args, const char *input = nullptr)
{
  std::string in = "/dev/null";
  if (input != nullptr) {
    in = scratch("stdin");
    write_file(in, input);
  }
  return spawn_program(KADU_EXE, args, in, scratch("stdout"));
}

// Runs body() in a forked child with the airfoil terminal reading `input`
// and writing to a scratch file; body's value is the child's exit status.
inline RunResult run_in_child(const std::function<int()> &body, const std::string &input = "")
{
  RunResult r;
  const std::string out_path = scratch("child-out");
  const std::string in_path = scratch("child-in");
  write_file(in_path, input);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    FILE *in = std::fopen(in_path.c_str(), "r");
    FILE *out = std::fopen(out_path.c_str(), "w");
    af_set_terminal(in, out);
    const int st = body();
    std::fflush(out);
    _exit(st);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = exit_status(ws);
  r.out = read_file(out_path);
  return r;
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> v;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t q = text.find('\n', p);
    if (q == std::string::npos)
      q = text.size();
    v.push_back(text.substr(p, q - p));
    p = q + 1;
  }
  return v;
}

inline bool has_line(const std::string &text, const std::string &line)
{
  for (const auto &l : lines_of(text))
    if (l == line)
      return true;
  return false;
}

// The coefficients a run leaves in its solution file: incidence, lift and the
// pressure and wave drag over the dynamic pressure, the viscous drag word as
// stored, and the iteration count.
struct CaseResult {
  double alpha, cl, cdp, cdw, cdv;
  int itot;
};

inline CaseResult read_case_result(const std::string &file)
{
  int unit = 1;
  EXPECT_EQ(input(unit, file), AF_OK);
  const double q = 0.5 * RHOINF * QINF * QINF;
  return {ALFA, LIFT / q, CDP / q, CDW / q, CDV, ITOT};
}
