// The two routes of one surface definition on the plane (face 1) and the
// quarter cylinder (face 2) of the analytic faces, boundary spacing
// h = 1/25 to 1/400: the uv route alone (planar mesher in the uv square)
// and the optimal route on the surface with the uv-plane mesh as
// approximate surface (made once, outside the timing), each with mpp 2 and
// with mpp 3 and quads. Reported: trias (a quad as two), quads, trias per
// second and microseconds per tria (processor time of the route call only,
// as the machine may be shared), final count over
// the tria-count estimate (molv4_nbface_est over the uv-plane mesh at
// spacing h), smallest and largest angle in xyz after evaluating the face
// at the result's uv, and peak_rss_MB.
#include "molv4.h"
#include "molv4_gg.h"
#include "surface_faces.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{

using surface_faces::face_xyz;

UG_Param_Struct *make_param(bool quads)
{
  std::string words[] = {"", "mpp=3", "mquad=1"};
  char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
  UG_Param_Struct *param = nullptr;
  if (molv4_setup_param(0, 0, quads ? 3 : 1, argv, &param) != 0) {
    ug_free_param(param);
    return nullptr;
  }
  return param;
}

// The route's caller arrays: the boundary on fresh counted copies; what the
// route hands back is freed with them.
struct Arrays {
  INT_ nbedge = 0, nnode = 0, ntria = 0, nquad = 0;
  INT_ *id = nullptr, *edge = nullptr, *tria = nullptr, *quad = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  Arrays(INT_ face, const std::vector<double> &buv)
  {
    const INT_ nb = INT_(buv.size() / 2);
    INT_ err = 0;
    nbedge = nnode = nb;
    id = ug_alloc_array<INT_>(&err, nb + 1), edge = ug_alloc_array<INT_>(&err, 2 * (nb + 1));
    uv = ug_alloc_array<double>(&err, 2 * (nb + 1)), xyz = ug_alloc_array<double>(&err, 3 * (nb + 1));
    for (INT_ i = 1; i <= nb; ++i) {
      id[i] = 1, edge[2 * i] = i, edge[2 * i + 1] = i % nb + 1;
      uv[2 * i] = buv[2 * i - 2], uv[2 * i + 1] = buv[2 * i - 1];
      face_xyz(face, uv[2 * i], uv[2 * i + 1], xyz + 3 * i);
    }
  }
  Arrays(const Arrays &) = delete;
  Arrays &operator=(const Arrays &) = delete;
  ~Arrays() { ug_free(id), ug_free(edge), ug_free(tria), ug_free(quad), ug_free(uv), ug_free(xyz); }
  int uv_route(bool quads, UG_Param_Struct *param)
  {
    return molv4_qtria_grid_uv(0, quads ? 0 : 1, &nbedge, &nnode, &ntria, &nquad, &id, &edge, &tria, &quad,
                               &uv, param);
  }
};

// The uv-plane mesh of a face (quads deferred) with xyz from the formula,
// and the tria-count estimate over it at spacing h.
struct Approximate {
  INT_ ntria = 0, nnode = 0, estimate = 0;
  std::vector<INT_> tria;
  std::vector<double> uv, xyz;
  Approximate(INT_ face, double h, const std::vector<double> &buv)
  {
    Arrays a(face, buv);
    UG_Param_Struct *param = make_param(false);
    if (!param || a.uv_route(false, param) != 0) {
      ug_free_param(param);
      return;
    }
    ug_free_param(param);
    ntria = a.ntria, nnode = a.nnode;
    tria.assign(a.tria, a.tria + 3 * (ntria + 1));
    uv.assign(a.uv, a.uv + 2 * (nnode + 1));
    xyz.assign(3 * (nnode + 1), 0.0);
    for (INT_ i = 1; i <= nnode; ++i)
      face_xyz(face, uv[2 * i], uv[2 * i + 1], &xyz[3 * i]);
    std::vector<double> spacing(nnode + 1, h);
    MOLV4_Grid_Struct g;
    g.Number_of_Trias = ntria;
    g.Tria_Connectivity = tria.data();
    g.Node_XYZ = xyz.data();
    g.Node_Spacing = spacing.data();
    estimate = molv4_nbface_est(0, nullptr, &g);
  }
};

// Smallest and largest corner angle, in degrees, of the trias and quads at
// the face's xyz for the result's uv.
void angles(INT_ face, const Arrays &a, double &smallest, double &largest)
{
  std::vector<double> xyz(3 * (a.nnode + 1), 0.0);
  for (INT_ i = 1; i <= a.nnode; ++i)
    face_xyz(face, a.uv[2 * i], a.uv[2 * i + 1], &xyz[3 * i]);
  smallest = 180.0, largest = 0.0;
  auto corner = [&](INT_ p, INT_ q, INT_ r) {
    const double *x = &xyz[3 * p], *y = &xyz[3 * q], *z = &xyz[3 * r];
    double uu = 0, vv = 0, uv = 0;
    for (int k = 0; k < 3; ++k) {
      const double u = y[k] - x[k], v = z[k] - x[k];
      uu += u * u, vv += v * v, uv += u * v;
    }
    const double angle = std::acos(std::clamp(uv / std::sqrt(uu * vv), -1.0, 1.0)) * 180.0 / M_PI;
    smallest = std::min(smallest, angle), largest = std::max(largest, angle);
  };
  for (INT_ t = 1; t <= a.ntria; ++t)
    for (int k = 0; k < 3; ++k)
      corner(a.tria[3 * t + k], a.tria[3 * t + (k + 1) % 3], a.tria[3 * t + (k + 2) % 3]);
  for (INT_ q = 1; q <= a.nquad; ++q)
    for (int k = 0; k < 4; ++k)
      corner(a.quad[4 * q + k], a.quad[4 * q + (k + 1) % 4], a.quad[4 * q + (k + 3) % 4]);
}

// Processor time of this process, in seconds.
double cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void report(benchmark::State &state, INT_ face, const Arrays &last, double seconds, INT_ estimate)
{
  double smallest = 0.0, largest = 0.0;
  angles(face, last, smallest, largest);
  const double trias = double(last.ntria + 2 * last.nquad), per = trias * double(state.iterations());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["trias"] = trias;
  state.counters["quads"] = double(last.nquad);
  state.counters["trias_per_s"] = per / seconds;
  state.counters["us_per_tria"] = 1e6 * seconds / per;
  state.counters["count_over_est"] = estimate > 0 ? trias / double(estimate) : 0.0;
  state.counters["min_angle"] = smallest;
  state.counters["max_angle"] = largest;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Arguments: face, 1/h, quads (0: mpp 2; 1: mpp 3 with quads).
void BM_UvRoute(benchmark::State &state)
{
  const INT_ face = INT_(state.range(0));
  const double h = 1.0 / double(state.range(1));
  const bool quads = state.range(2) != 0;
  const std::vector<double> buv = surface_faces::boundary_uv(face, h);
  const Approximate apx(face, h, buv);
  UG_Param_Struct *param = make_param(quads);
  if (!param || apx.ntria == 0) {
    ug_free_param(param);
    state.SkipWithError("set-up failed");
    return;
  }
  double seconds = 0.0;
  std::unique_ptr<Arrays> last;
  for (auto _ : state) {
    auto a = std::make_unique<Arrays>(face, buv);
    const double start = cpu_seconds();
    const int status = a->uv_route(quads, param);
    seconds += cpu_seconds() - start;
    if (status != 0) {
      state.SkipWithError("uv route failed");
      break;
    }
    last = std::move(a);
  }
  ug_free_param(param);
  if (last)
    report(state, face, *last, seconds, apx.estimate);
}

void BM_OptimalRoute(benchmark::State &state)
{
  const INT_ face = INT_(state.range(0));
  const double h = 1.0 / double(state.range(1));
  const bool quads = state.range(2) != 0;
  const std::vector<double> buv = surface_faces::boundary_uv(face, h);
  Approximate apx(face, h, buv);
  UG_Param_Struct *param = make_param(quads);
  if (!param || apx.ntria == 0) {
    ug_free_param(param);
    state.SkipWithError("set-up failed");
    return;
  }
  double seconds = 0.0;
  std::unique_ptr<Arrays> last;
  for (auto _ : state) {
    auto a = std::make_unique<Arrays>(face, buv);
    const double start = cpu_seconds();
    const int status =
        molv4_qtria_grid_opt(0, &a->nbedge, &a->ntria, &a->nnode, &a->nquad, apx.ntria, apx.nnode, 0, 0,
                             a->id, &a->edge, &a->tria, &a->quad, apx.tria.data(), nullptr, &a->uv, &a->xyz,
                             apx.uv.data(), apx.xyz.data(), nullptr, nullptr, nullptr, nullptr, param);
    seconds += cpu_seconds() - start;
    if (status != 0) {
      state.SkipWithError("optimal route failed");
      break;
    }
    last = std::move(a);
  }
  ug_free_param(param);
  if (last)
    report(state, face, *last, seconds, apx.estimate);
}

void sizes(benchmark::internal::Benchmark *b)
{
  b->ArgNames({"face", "inv_h", "quads"});
  for (long face : {1, 2})
    for (long quads : {0, 1})
      for (long n : {25, 50, 100, 200, 400})
        b->Args({face, n, quads});
  b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_UvRoute)->Apply(sizes);
BENCHMARK(BM_OptimalRoute)->Apply(sizes);
BENCHMARK_MAIN();
