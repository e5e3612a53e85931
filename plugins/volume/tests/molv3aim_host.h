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
  return run_caught({std::string(MOLV3AIM_ZIR_ROOT) + "/bin/vorn_host", problem, "--root", root},
                    dir.file("host_out.txt"), &out, from);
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
