// Benchmarks of the kernel: loading a STEP file of a few hundred faces, and
// tessellating a sphere and a torus to about 1e5 triangles (time, triangle
// count and the process's peak resident memory).

#include "gexon.h"
#include "gexon_lsan.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// The scratch folder of the STEP file, removed at exit.
struct Scratch {
  std::string dir;
  // This runs during static destruction, where a thrown exception would terminate the process, so
  // removal uses the overload that reports through an error code.
  ~Scratch()
  {
    std::error_code ec;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ec);
  }
} scratch;

// A plate with a 15 x 15 grid of round holes: 231 faces.
std::string plate_step()
{
  // Kept across calls, so repeated runs of the benchmark reuse one file. It is set only after both
  // transfer and write succeed; an empty path tells the caller of failure.
  static std::string path;
  if (!path.empty())
    return path;
  // mkdtemp replaces the X characters in place, so the template must be a writable array.
  char dir[] = "/tmp/gexon_bench_XXXXXX";
  if (::mkdtemp(dir) == nullptr)
    return path;
  scratch.dir = dir;
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 16, 16, 1).Shape();
  BRep_Builder b;
  TopoDS_Compound pins;
  b.MakeCompound(pins);
  // Pins of radius 0.3 at unit spacing stay 0.4 apart and clear of the plate's sides. They run
  // from z = -1 to 2, past both faces of the plate, so each cut adds one cylindrical wall: 6 + 225
  // = 231 faces.
  for (int i = 1; i <= 15; ++i)
    for (int j = 1; j <= 15; ++j)
      b.Add(pins, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(i, j, -1), gp_Dir(0, 0, 1)), 0.3, 3).Shape());
  plate = BRepAlgoAPI_Cut(plate, pins).Shape();
  const GexonExchangeGuard exchange;
  STEPControl_Writer w;
  const std::string file = std::string(dir) + "/plate.step";
  if (w.Transfer(plate, STEPControl_AsIs) == IFSelect_RetDone && w.Write(file.c_str()) == IFSelect_RetDone)
    path = file;
  return path;
}

double peak_mb()
{
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in kilobytes. It is a high-water mark for the whole process, so a
  // benchmark's figure includes peaks reached by earlier ones.
  return ru.ru_maxrss / 1024.0;
}

void BM_LoadStepPlate(benchmark::State &state)
{
  const std::string path = plate_step();
  if (path.empty()) {
    state.SkipWithError("could not write the STEP file");
    return;
  }
  int faces = 0;
  // Opening and closing the context is timed along with the load; closing deletes the model, so
  // models do not pile up across iterations.
  for (auto _ : state) {
    ego context = nullptr, model = nullptr;
    (void)GX_open(&context);
    if (GX_loadModel(context, 0, path.c_str(), &model) != GX_SUCCESS) {
      state.SkipWithError("load failed");
      (void)GX_close(context);
      return;
    }
    ego *kids = nullptr;
    int nbody = 0;
    (void)GX_getTopology(model, nullptr, nullptr, nullptr, nullptr, &nbody, &kids, nullptr);
    (void)GX_getBodyTopos(kids[0], nullptr, GX_FACE, &faces, nullptr);
    (void)GX_close(context);
  }
  state.counters["faces"] = faces;
  state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_LoadStepPlate)->Unit(benchmark::kMillisecond);

void tessellate(benchmark::State &state, int stype, std::vector<double> data, double h)
{
  ego context = nullptr, body = nullptr;
  (void)GX_open(&context);
  (void)GX_makeSolidBody(context, stype, data.data(), &body);
  // Only the segment length is limited; because h is nonzero, the default 15 degree angle limit
  // does not apply.
  const double params[3] = {h, 0, 0};
  long triangles = 0;
  for (auto _ : state) {
    ego tess = nullptr;
    if (GX_makeTessBody(body, params, &tess) != GX_SUCCESS) {
      state.SkipWithError("tessellation failed");
      // Leaving by break still reaches the GX_close below.
      break;
    }
    int nface = 0;
    (void)GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr);
    // Restarted so that the counter reports one tessellation, not the sum over iterations.
    triangles = 0;
    for (int f = 1; f <= nface; ++f) {
      int np = 0, nt = 0;
      (void)GX_getTessFace(tess, f, &np, nullptr, nullptr, nullptr, nullptr, &nt, nullptr, nullptr);
      triangles += nt;
    }
    (void)GX_deleteObject(tess);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["peak_MB"] = peak_mb();
  (void)GX_close(context);
}

void BM_TessSphere(benchmark::State &state)
{
  tessellate(state, GX_SPHERE, {0, 0, 0, 1}, 0.0254);
}
void BM_TessTorus(benchmark::State &state)
{
  // The torus area, about 118.4, is 9.4 times the unit sphere's 12.6. Triangle count varies
  // roughly as area over h squared, so h is about 3.1 times larger for a similar count.
  tessellate(state, GX_TORUS, {0, 0, 0, 0, 0, 1, 3, 1}, 0.0786);
}
BENCHMARK(BM_TessSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessTorus)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
