// Cost of drawing a grid page on the screen: the grid generator's full grid
// is about 261 normal lines by 40 streamlines, some 21000 segments, each a
// logged primitive, a clip, a pixel conversion and one X line request. Runs
// on the display named by DISPLAY, or on a private Xvfb server started here.
#include "gw.h"
#include "gwx.h"
#include "plot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

// A set-up step that must succeed: a benchmark that carried on after a failed
// step would time nonsense.
void bench_must(int status)
{
  if (status != 0) {
    std::fprintf(stderr, "a benchmark set-up step failed with status %d\n", status);
    std::abort();
  }
}

// A private X server for the benchmark's lifetime when none is named; it ends
// by itself two seconds after its last client goes.
struct PrivateServer {
  pid_t pid = -1;
  PrivateServer()
  {
    if (std::getenv("DISPLAY") != nullptr)
      return;
    int fds[2];
    if (pipe(fds) != 0)
      return;
    std::string fd = std::to_string(fds[1]);
    char xvfb[] = "Xvfb", opt[] = "-displayfd", scr[] = "-screen", zero[] = "0", size[] = "1280x1024x24",
         nolisten[] = "-nolisten", tcp[] = "tcp", terminate[] = "-terminate", delay[] = "2";
    char *argv[] = {xvfb, opt, fd.data(), scr, zero, size, nolisten, tcp, terminate, delay, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool started = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (started && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number.push_back(c);
    close(fds[0]);
    if (!number.empty())
      setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~PrivateServer()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_GridPageOnScreen(benchmark::State &state)
{
  static PrivateServer server;
  pl_register_screen_device(gw_device_ops());
  pl_reset_state();
  plinitialize();
  bench_must(plopen(0.0, 0, 1));
  if (!pl_screen_state().lwindow) {
    state.SkipWithError("no X server");
    return;
  }
  const int ni = 261, nj = 40;
  for (auto _ : state) {
    bench_must(plopen(0.0, 0, 1));
    for (int j = 0; j < nj; ++j) { // streamlines
      plot(0.5, 0.5 + 7.0 * j / (nj - 1), 3);
      for (int i = 1; i < ni; ++i)
        plot(0.5 + 10.0 * i / (ni - 1), 0.5 + 7.0 * j / (nj - 1), 2);
    }
    for (int i = 0; i < ni; ++i) { // normal lines
      plot(0.5 + 10.0 * i / (ni - 1), 0.5, 3);
      for (int j = 1; j < nj; ++j)
        plot(0.5 + 10.0 * i / (ni - 1), 0.5 + 7.0 * j / (nj - 1), 2);
    }
    plend();
    int x, y, w, h;
    gwxstatus(x, y, w, h); // wait until the server has drawn it all
  }
  state.SetItemsProcessed(state.iterations() * (nj * (ni - 1) + ni * (nj - 1)));
  plclose();
}
BENCHMARK(BM_GridPageOnScreen)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
