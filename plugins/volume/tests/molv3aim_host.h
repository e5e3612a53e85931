// vorn_host as the main command runs it, for the plug-in's tests: a problem
// file run in a child process with its analysis root, both output channels
// caught in one text.
#ifndef MOLV3AIM_HOST_H
#define MOLV3AIM_HOST_H

#include "run_caught.h"
#include "ug_test_util.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Runs vorn_host on problem with root as its analysis root; out gets both
// output channels. The exit status, -1 when it did not exit.
inline int molv3_host_run(const ScratchDir &dir, const std::string &problem, const std::string &root,
                          std::string &out)
{
  return run_caught({std::string(MOLV3AIM_ZIR_ROOT) + "/bin/vorn_host", problem, "--root", root},
                    dir.file("host_out.txt"), &out);
}

// As molv3_host_run, with vorn_host started in the working folder `from`
// (the test's own stays as it is).
inline int molv3_host_run_from(const std::string &from, const ScratchDir &dir, const std::string &problem,
                               const std::string &root, std::string &out)
{
  std::vector<std::string> words = {std::string(MOLV3AIM_ZIR_ROOT) + "/bin/vorn_host", problem, "--root",
                                    root};
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string caught = dir.file("host_out.txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, from.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(caught, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names of the entries of dir (none when it does not exist).
inline std::set<std::string> molv3_host_dir_names(const std::string &dir)
{
  std::set<std::string> names;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
    names.insert(entry.path().filename().string());
  return names;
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
  return run_caught({"/usr/bin/python3", "-c", script, path}, dir.file("meshio_out.txt"), &out);
}

#endif
