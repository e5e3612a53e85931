// Velocities of every point of a sphere tessellation of about 1e5 points
// with respect to the radius: the two perturbed builds are made once per
// velocity setting, then each point costs two evaluations. Reports the time
// per point.
#include "dulm.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{

void BM_SphereTessVelocities(benchmark::State &state)
{
  ego context = nullptr;
  (void)GX_open(&context);
  char path[] = "dulm_bench_XXXXXX";
  const int fd = ::mkstemp(path);
  const std::string model = R"({"parameters": [{"name": "r", "value": 1.0}],
    "bodies": [{"primitive": "sphere", "center": [0, 0, 0], "radius": "r"}]})";
  if (fd < 0 || ::write(fd, model.data(), model.size()) != static_cast<ssize_t>(model.size())) {
    state.SkipWithError("cannot write the model file");
    return;
  }
  ::close(fd);
  dulmModel *m = nullptr;
  const int status = dulmLoadModel(context, path, &m);
  ::unlink(path);
  ego tess = nullptr;
  const double params[3] = {0.018, 0.001, 15};
  if (status != 0 || GX_makeTessBody(m->bodies[1].body, params, &tess) != GX_SUCCESS) {
    state.SkipWithError("cannot build and tessellate the sphere");
    dulmFree(m);
    (void)GX_close(context);
    return;
  }
  m->bodies[1].tess = tess;
  int nface = 0, points = 0;
  (void)GX_getBodyTopos(m->bodies[1].body, nullptr, GX_FACE, &nface, nullptr);
  (void)dulmSetOutLevel(m, 0); // answers the former level, not needed here
  for (auto _ : state) {
    // Setting a velocity drops the perturbed builds: each pass rebuilds.
    if (dulmSetVelocity(m, 0, 0, 0, 0) != 0 || dulmSetVelocity(m, 1, 1, 1, 1.0) != 0) {
      state.SkipWithError("cannot set the velocity");
      break;
    }
    points = 0;
    for (int f = 1; f <= nface; ++f) {
      int n = 0;
      const double *vels = nullptr;
      if (dulmGetTessVel(m, 1, DULM_FACE, f, &n, &vels) != 0) {
        state.SkipWithError("velocity query failed");
        break;
      }
      benchmark::DoNotOptimize(vels);
      points += n;
    }
  }
  state.counters["points"] = points;
  state.counters["per point"] =
      benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  (void)GX_deleteObject(tess);
  dulmFree(m);
  (void)GX_close(context);
}

BENCHMARK(BM_SphereTessVelocities)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
