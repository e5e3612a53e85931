// Runs a test executable built for an x86-64 processor level only where the
// processor has the level's instructions (asked of the processor itself:
// run elsewhere the test would stop on the first one it lacks). Compiled
// for baseline x86-64. Without them it exits 77 (the test's
// SKIP_RETURN_CODE), or 1 when CI=true: CI must run the test.
//
// Usage: cpu_level <x86-64-v2|x86-64-v3|x86-64-v4> <executable> [arguments...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: cpu_level <x86-64-v2|x86-64-v3|x86-64-v4> <executable> [arguments...]\n");
    return 2;
  }
  __builtin_cpu_init();
  const char *level = argv[1];
  int has = -1;
  if (std::strcmp(level, "x86-64-v2") == 0)
    has = __builtin_cpu_supports("x86-64-v2");
  else if (std::strcmp(level, "x86-64-v3") == 0)
    has = __builtin_cpu_supports("x86-64-v3");
  else if (std::strcmp(level, "x86-64-v4") == 0)
    has = __builtin_cpu_supports("x86-64-v4");
  if (has < 0) {
    std::fprintf(stderr, "cpu_level: unknown level %s\n", level);
    return 2;
  }
  if (has == 0) {
    std::printf("this processor lacks the instructions of %s: %s not run\n", level, argv[2]);
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0 ? 1 : 77;
  }
  std::fflush(stdout);
  execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 1;
}
