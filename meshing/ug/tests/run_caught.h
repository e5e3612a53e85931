// Runs a program (by its path, no shell) with an argument vector in a child
// process, as a user runs it: standard output and error caught together in
// one file, read back when it ends. For the tests of the command-line
// programs and of the host command (bad input above all), whose every line
// and exit status count.
#ifndef RUN_CAUGHT_H
#define RUN_CAUGHT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

// args[0] is the program's path. Both output channels go to out_path (made
// or emptied), whose text then lands in *out. With a working folder `from`,
// the program starts there (the test's own stays as it is). The exit
// status; -1 when the program cannot be started or does not exit normally.
inline int run_caught(const std::vector<std::string> &args, const std::string &out_path, std::string *out,
                      const std::string &from = {})
{
  std::vector<std::string> words = args;
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!from.empty())
    posix_spawn_file_actions_addchdir_np(&fa, from.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out_path, std::ios::binary);
  out->assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
