// Evaluator cost per call on a plane, a cylinder, a sphere and the wing's
// B-spline face; CAD set-up cost per hole on plates of 10 x 10 and 40 x 40
// holes (the per-hole cost should stay flat: no search grows with the model).

#include "cad_samples.h"
#include "dgeom.h"
#include "gexon_molv4.h"
#include "molv4.h"
#include "surfgen.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace
{

std::string sample(const std::string &name, const TopoDS_Shape &shape)
{
  static std::map<std::string, std::string> written;
  if (auto it = written.find(name); it != written.end())
    return it->second;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("gexon_molv4_bench_" + std::to_string(getpid()) + name + ".brep"))
                               .string();
  cad_samples::write_brep(shape, path);
  return written[name] = path;
}

// A model set up in its own database; released at the end.
struct Loaded {
  UG_Param_Struct *param = nullptr;
  bool ok = false;
  explicit Loaded(const std::string &path)
  {
    char *argv[] = {const_cast<char *>(""), nullptr};
    ego model = nullptr;
    if (molv4_setup_param(0, 0, 1, argv, &param) != 0 || ug_set_int_param("mmsg", 0, param) != 1 ||
        ug_set_int_param("mclosed", 0, param) != 1 ||
        gexon_cad_geom_file_read(0, path.c_str(), &model) != 0 || dgeom_data_inl() != 0 ||
        gexon_set_ext_cad_data(&model) != 0)
      return;
    ok = gexon_cad_geom_setup(0, param) == 0;
  }
  ~Loaded()
  {
    if (gexon_get_data())
      gexon_cad_geom_data_cleanup(1);
    surfgen_free();
    ug_free_param(param);
  }
};

// The first face whose kernel surface is of the kind asked for, picked by
// its bounding box on the known samples.
INT_ face_of(const char *kind)
{
  gexon_data_struct *r = gexon_get_data();
  for (INT_ f = 1; f <= r->nface; ++f) {
    double b[6];
    (void)GX_getBoundingBox(r->face_list[f - 1], b);
    const bool flat = b[3] - b[0] < 1e-9 || b[4] - b[1] < 1e-9 || b[5] - b[2] < 1e-9;
    if (std::string(kind) == "plane" && flat)
      return f;
    if (std::string(kind) == "cylinder" && !flat && b[3] - b[0] < 0.6 && b[2] > -0.01)
      return f;
    if (std::string(kind) == "sphere" && b[0] < -0.9)
      return f;
    if (std::string(kind) == "bspline" && !flat)
      return f;
  }
  return 1;
}

void BM_Evaluators(benchmark::State &state, const char *kind)
{
  const bool wing = std::string(kind) == "bspline", ball = std::string(kind) == "sphere";
  Loaded m(wing   ? sample("wing", cad_samples::naca_wing())
           : ball ? sample("sphere", cad_samples::sphere_cylinder())
                  : sample("box", cad_samples::holed_box()));
  if (!m.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  gexon_data_struct *r = gexon_get_data();
  const INT_ f = face_of(kind);
  const int which = static_cast<int>(state.range(0));
  int i = 0;
  double x = 0, y = 0, z = 0, k[8], b[8];
  // Points on the face for the inverse evaluation, with their parameters.
  double pts[64][5];
  for (int p = 0; p < 64; ++p) {
    pts[p][3] = 0.05 + 0.9 * ((p * 37) % 64) / 63.0;
    pts[p][4] = 0.05 + 0.9 * ((p * 53) % 64) / 63.0;
    if (gexon_eval_xyz_at_uv(f, r, pts[p][3], pts[p][4], &pts[p][0], &pts[p][1], &pts[p][2]) != 0) {
      state.SkipWithError("the sample points cannot be evaluated");
      return;
    }
  }
  for (auto _ : state) {
    const double u = 0.05 + 0.9 * ((i * 37) % 101) / 100.0, v = 0.05 + 0.9 * ((i * 53) % 103) / 102.0;
    ++i;
    switch (which) {
    case 0:
      benchmark::DoNotOptimize(gexon_eval_xyz_at_uv(f, r, u, v, &x, &y, &z));
      break;
    case 1: {
      const double *p = pts[i % 64];
      double uu = p[3] + 0.01, vv = p[4] - 0.01; // a start near the answer, as the database gives
      benchmark::DoNotOptimize(gexon_eval_uv_at_xyz(f, 1, r, p[0], p[1], p[2], &uu, &vv));
      break;
    }
    case 2:
      benchmark::DoNotOptimize(
          gexon_eval_curv_at_uv(f, r, u, v, 0.01, k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7));
      break;
    case 3:
      benchmark::DoNotOptimize(
          gexon_eval_uv_bounds(f, r, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7));
      break;
    default: {
      const INT_ e = r->face_edge ? std::abs(r->face_edge[r->face_edge_index[f]]) : 1;
      const double t0 = r->edge_range[2 * e], t1 = r->edge_range[2 * e + 1];
      double len = 0, uv[2];
      benchmark::DoNotOptimize(gexon_eval_xyz_at_u(e, r, t0 + u * (t1 - t0), &x, &y, &z));
      benchmark::DoNotOptimize(gexon_eval_uv_at_t(f, e, 1, r, t0 + u * (t1 - t0), uv));
      benchmark::DoNotOptimize(gexon_eval_edge_arclen(e, r, t0, t0 + u * (t1 - t0), &len));
    }
    }
  }
}

// Arguments: 0 xyz at uv, 1 uv at xyz, 2 curvature, 3 bounds, 4 the three
// edge evaluators together.
BENCHMARK_CAPTURE(BM_Evaluators, plane, "plane")->DenseRange(0, 4);
BENCHMARK_CAPTURE(BM_Evaluators, cylinder, "cylinder")->DenseRange(0, 4);
BENCHMARK_CAPTURE(BM_Evaluators, sphere, "sphere")->DenseRange(0, 4);
BENCHMARK_CAPTURE(BM_Evaluators, bspline, "bspline")->DenseRange(0, 4);

// Set-up of a plate face with n x n holes; the counter gives the time per
// hole, which should not grow from 10 x 10 to 40 x 40.
void BM_SetupPerHole(benchmark::State &state)
{
  const int n = static_cast<int>(state.range(0));
  const std::string path = sample("plate" + std::to_string(n), cad_samples::holed_plate(n));
  for (auto _ : state) {
    state.PauseTiming();
    char *argv[] = {const_cast<char *>(""), nullptr};
    UG_Param_Struct *param = nullptr;
    ego model = nullptr;
    if (molv4_setup_param(0, 0, 1, argv, &param) != 0 ||
        gexon_cad_geom_file_read(0, path.c_str(), &model) != 0 || dgeom_data_inl() != 0 ||
        gexon_set_ext_cad_data(&model) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    ug_set_int_param("mmsg", 0, param);
    ug_set_int_param("mclosed", 0, param);
    state.ResumeTiming();
    const int status = gexon_cad_geom_setup(0, param);
    if (status == 0)
      benchmark::DoNotOptimize(gexon_auto_cad_geom_setup());
    state.PauseTiming();
    gexon_cad_geom_data_cleanup(1);
    surfgen_free();
    ug_free_param(param);
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError("set-up failed");
      break;
    }
  }
  state.counters["per_hole"] =
      benchmark::Counter(static_cast<double>(n * n),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetupPerHole)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
