// Inputs shared by the utilities' benchmarks: peak memory, a scratch folder,
// a host analysis whose directory the writers write into, and a sphere
// tessellated to about a given triangle count.
#ifndef AIMUTIL_BENCH_UTIL_H
#define AIMUTIL_BENCH_UTIL_H

#include "aim_util.h"
#include "host.h"
#include "mesh_utils.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench
{

// A set-up step that must succeed: a benchmark that carried on after a failed
// step would time nonsense.
inline void must(int status)
{
  if (status != 0) {
    std::fprintf(stderr, "a benchmark set-up step failed with status %d\n", status);
    std::abort();
  }
}

inline double peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// A host problem rooted in a fresh scratch folder with one analysis "a"
// (its directory made, writing allowed); removed with its files at the end.
struct Analysis {
  std::string dir;
  hostProblem *problem = nullptr;
  aimContext *context = nullptr;
  Analysis()
  {
    dir = std::filesystem::temp_directory_path() / ("aimutil_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir + "/root/a");
    if (vorn_open((dir + "/root").c_str(), nullptr, &problem) != 0 ||
        vorn_makeAnalysis(problem, "bench", "a", &context) != 0) {
      std::fprintf(stderr, "cannot set the benchmark's analysis up in %s\n", dir.c_str());
      std::abort();
    }
    context->entryPoint = AIM_PHASE_PRE;
  }
  ~Analysis()
  {
    vorn_close(problem);
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string &name) const { return dir + "/root/a/" + name; }
  Analysis(const Analysis &) = delete;
  Analysis &operator=(const Analysis &) = delete;
};

// A unit sphere whose faces and edges carry "vornGroup" "sphere", tessellated to
// about `triangles` triangles (the kernel makes about twice the triangles
// of the equilateral estimate of the segment length).
struct Sphere {
  ego context = nullptr, body = nullptr, tess = nullptr;
  long triangles = 0;
  explicit Sphere(long target)
  {
    (void)GX_open(&context);
    const double sphere[4] = {0, 0, 0, 1};
    (void)GX_makeSolidBody(context, GX_SPHERE, sphere, &body);
    const double h = 1.45 * std::sqrt(4 * 3.14159265 / (0.433 * static_cast<double>(target)));
    const double params[3] = {h, 0, 0};
    int faces = 0;
    ego *list = nullptr;
    (void)GX_getBodyTopos(body, nullptr, GX_FACE, &faces, &list);
    for (int f = 0; f < faces; ++f)
      (void)GX_attributeAdd(list[f], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "sphere");
    GX_free(list);
    (void)GX_getBodyTopos(body, nullptr, GX_EDGE, &faces, &list);
    for (int e = 0; e < faces; ++e)
      (void)GX_attributeAdd(list[e], "vornGroup", GX_ATTRSTRING, 1, nullptr, nullptr, "sphere");
    GX_free(list);
    (void)GX_getBodyTopos(body, nullptr, GX_FACE, &faces, &list);
    GX_free(list);
    if (GX_makeTessBody(body, params, &tess) != 0) {
      tess = nullptr;
      return;
    }
    for (int f = 1; f <= faces; ++f) {
      int npts = 0, ntri = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
      (void)GX_getTessFace(tess, f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric);
      triangles += ntri;
    }
  }
  ~Sphere() { (void)GX_close(context); }
  Sphere(const Sphere &) = delete;
  Sphere &operator=(const Sphere &) = delete;

  // The sphere's framework mesh (groupMap filled); 0 or the filler's status.
  int mesh(meshStruct &m) const
  {
    bench::must(initiate_meshStruct(&m));
    m.bodyTess = tess;
    bench::must(increment_mapAttrToIndexStruct(&m.groupMap, "sphere"));
    return mesh_surfaceMeshGEXONTess(nullptr, &m, 0);
  }
};

} // namespace bench

#endif
