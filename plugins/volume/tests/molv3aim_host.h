// vorn_host as the main command runs it, for the plug-in's tests: a problem
// file run in a child process with its analysis root, both output channels
// caught in one text.
#ifndef MOLV3AIM_HOST_H
#define MOLV3AIM_HOST_H

#include "ug_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

// Runs vorn_host on problem with root as its analysis root; out gets both
// output channels. The exit status, -1 when it did not exit.
inline int molv3_host_run(const ScratchDir &dir, const std::string &problem, const std::string &root,
                          std::string &out)
{
  std::string prog = std::string(MOLV3AIM_ZIR_ROOT) + "/bin/vorn_host", p = problem, flag = "--root",
              r = root;
  char *argv[] = {prog.data(), p.data(), flag.data(), r.data(), nullptr};
  const std::string outPath = dir.file("host_out.txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outPath, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What python3-meshio reads from a grid file: "points <n>" and one
// "<type> <count>" line per cell block (types summed), in a text; the exit
// status is 3 when meshio (or numpy) is missing, -1 when python did not run.
inline int molv3_meshio_read(const ScratchDir &dir, const std::string &path, std::string &out)
{
  static const char *const script = R"(import sys
try:
    import meshio
except ImportError:
    sys.exit(3)
m = meshio.read(sys.argv[1])
print("points", len(m.points))
counts = {}
for b in m.cells:
    counts[b.type] = counts.get(b.type, 0) + len(b.data)
for t in sorted(counts):
    print(t, counts[t])
)";
  std::string prog = "/usr/bin/python3", flag = "-c", code = script, file = path;
  char *argv[] = {prog.data(), flag.data(), code.data(), file.data(), nullptr};
  const std::string outPath = dir.file("meshio_out.txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outPath, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
