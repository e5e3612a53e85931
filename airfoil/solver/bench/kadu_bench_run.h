#pragma once
// Runs of the programs for the solver benchmarks that start from the grid
// generator's NACA 0012 case: kadu in this process, kadi as a child whose
// answers come from a file (KADI_EXE names it in the benchmarks that need
// it).

#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_osmap.h"
#include "kadu_state.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// Runs kadu on case "naca" of the working directory with the iteration
// count text `count`; the Newton iterations of its last loop, or -1 when
// it stopped.
inline int run_kadu(const char *count)
{
  const char *argv[] = {"kadu", "naca", count};
  // A run short of convergence (a start of a few iterations) wrote its state.
  const int status = kadu_main(3, argv);
  if (status != 0 && status != KADU_EXIT_NOT_CONVERGED)
    return -1;
  return c03.ITER;
}

// Runs the grid generator on case "naca" with the answers in file
// `answers`, its output in "kadi.out"; true when it ended with status 0.
inline bool run_kadi(const std::string &answers)
{
#ifdef KADI_EXE
  std::string exe = KADI_EXE, a1 = "naca", a2 = "noplot";
  char *argv[] = {exe.data(), a1.data(), a2.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, answers.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "kadi.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  int ws = 0;
  return rc == 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
#else
  (void)answers;
  return false;
#endif
}

// Removes `dir` when the process ends.
inline void bench_scratch_remove_at_exit(const std::filesystem::path &dir)
{
  static std::vector<std::filesystem::path> dirs;
  if (dirs.empty())
    std::atexit([] {
      std::error_code ec;
      for (const std::filesystem::path &d : dirs)
        std::filesystem::remove_all(d, ec);
    });
  dirs.push_back(dir);
}

// Kadi's NACA 0012 grid of ii normal lines (a seventh of them, rounded up,
// on each of the inlet and outlet lines) and jj streamlines, made in the
// scratch directory "<tag>_<ii>_<process id>" (removed when the process
// ends) that becomes the working directory, with
// no amplification table file; true when the grid generator ended with
// status 0.
inline bool kadi_naca_grid(const std::string &tag, int ii, int jj)
{
#ifdef KADI_EXE
  namespace fs = std::filesystem;
  const int ends = (ii - 1) / 7 + 1;
  // One folder per process: two benchmark runs at once do not share a case.
  const fs::path dir =
      fs::temp_directory_path() / (tag + "_" + std::to_string(ii) + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  bench_scratch_remove_at_exit(dir);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", dir / "blade.naca");
  fs::current_path(dir);
  FILE *f = std::fopen("answers", "w");
  if (f == nullptr)
    return false;
  std::fprintf(f, "NACA 0012\n7\nN,%d\nI,%d\nO,%d\nT,%d\nB,%d\n\n1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n",
               ii - 2 * ends + 2, ends, ends, (jj + 1) / 2, jj / 2);
  std::fclose(f);
  unsetenv("KADU_OSMAP");
  osmap_reset("no-such-directory/osmap.bin");
  return run_kadi("answers");
#else
  (void)tag, (void)ii, (void)jj;
  return false;
#endif
}
