// vorn_host PROBLEM.json [--root DIR] [--trace]: runs the analyses of a
// problem file. Plug-ins are loaded from <root>/lib, the root being $ZIR_ROOT
// or, when it is not set, the directory above this program's own directory,
// so a build tree (bin/, lib/) runs as it is. The root is passed to the host;
// the environment is never changed.
#include "host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace
{

int usage()
{
  std::printf("usage: vorn_host PROBLEM.json [--root DIR] [--trace]\n");
  return 2;
}

int run(int argc, char **argv)
{
  const char *file = nullptr;
  const char *root = nullptr;
  int trace = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0) {
      if (i + 1 >= argc)
        return usage();
      root = argv[++i];
      if (root[0] == '\0') // an empty root names no folder
        return usage();
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      trace = 1;
    } else if (argv[i][0] == '-' || file) {
      return usage();
    } else {
      file = argv[i];
    }
  }
  if (!file)
    return usage();
  // The plug-in root goes down to the host as an argument; the host hands it
  // on to everything that loads plug-ins (analyses, tools, mesh writers).
  std::string zir;
  if (const char *env = std::getenv("ZIR_ROOT")) {
    zir = env;
  } else {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      std::printf("vorn_host: ZIR_ROOT is not set and this program's location is unknown\n");
      return 2;
    }
    zir = self.parent_path().parent_path().string();
  }
  return vorn_runProblemFile(file, root, zir.c_str(), trace);
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  // The host reports its own failures; anything the standard library throws
  // past it (a path it cannot resolve, memory) still ends with a message
  // and a status, never an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception &e) {
    std::fflush(stdout);
    std::printf("vorn_host: %s\n", e.what());
  } catch (...) {
    std::fflush(stdout);
    std::printf("vorn_host: stopped by an unexpected error\n");
  }
  std::fflush(stdout);
  return 1;
}
