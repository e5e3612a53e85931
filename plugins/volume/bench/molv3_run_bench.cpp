// Speed of a whole volume-meshing run of the plug-in on the three CAD
// samples in a far-field box 5 units clear of them, its faces sized as a far
// field (as the main command meshes them), at Mesh_Length_Factor 2 and 1
// of the surface analysis, and on a plate with a hole (3.5 x 2.2 x 0.4, the
// hole of radius 0.35 through (1.2, 1.1)) in a box 3 clear of it at
// Mesh_Length_Factor 0.5 with the hexahedral core, alone and with boundary
// layers (spacing 0.001, thickness 0.03): a size no test can afford, where
// the core's levels step two at once beside the hole (the level merge left
// the gap surface open there):
//  - the surface analysis (molv4AIM.so) that the volume run is linked to
//    (not counted below),
//  - the volume analysis' stages: the copies and the import of the
//    tessellations into the geometry database, molv3_vol_gen, the join of
//    the zones with the boundary put back into kernel tessellations, the
//    ".eto" files, the output grid and the UGRID grid files of
//    pre-analysis,
//  - post-analysis: the ".eto" files loaded with their vertex maps and the
//    VTK file written.
// Counters: seconds per stage, the share of the volume analysis spent
// outside molv3_vol_gen (target: under 25 % at the larger size), nodes,
// tetrahedra, pyramids, prisms, hexahedra, tetrahedra per second of the
// volume analysis and peak memory. A run whose analysis fails is reported
// as an error, not timed.
#include "cad_samples.h"
#include "host.h"
#include "molv3_Interface_internal.h"
#include "molv3aim_plate.h"

#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_Transform.hxx>
#include <gp_Trsf.hxx>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
int aimInitialize(int, const char *, void *, void **, int *, int *, int *, int *, int *, char ***, int **,
                  int **);
int aimInputs(void *, void *, int, char **, hostValue *);
int aimOutputs(void *, void *, int, char **, hostValue *);
int aimUpdateState(void *, void *, hostValue *);
int aimPreAnalysis(void *, void *, hostValue *);
int aimPostAnalysis(void *, void *, int, hostValue *);
void aimCleanup(void *);
}

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double peak_mb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

const std::string &scratch()
{
  static const std::string dir = fs::temp_directory_path() / ("molv3_run_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

TopoDS_Shape moved(const TopoDS_Shape &shape, double dy)
{
  gp_Trsf t;
  t.SetTranslation(gp_Vec(0, dy, 0));
  return BRepBuilderAPI_Transform(shape, t, true).Shape();
}

// A problem: STEP files (written once), the group of each body (the far
// field's last), the far field's clearance, the surface analysis' length
// factor and the volume analysis' words and boundary-layer inputs.
struct BenchProblem {
  std::vector<std::string> files, groups;
  double clearance = 5.0, factor = 1.0;
  const char *words = nullptr;
  double bl_spacing = 0.0, bl_thickness = 0.0;
};

// The samples' STEP files.
std::vector<std::string> sample_files()
{
  std::vector<std::string> files;
  auto write = [&](const std::string &file, const TopoDS_Shape &shape) {
    const std::string path = scratch() + "/" + file;
    if (!fs::exists(path))
      cad_samples::write_step(shape, path);
    files.push_back(path);
  };
  write("box_hole.step", cad_samples::holed_box());
  write("sphere_cylinder.step", moved(cad_samples::sphere_cylinder(), 4));
  write("wing.step", moved(cad_samples::naca_wing(), 7));
  return files;
}

BenchProblem samples(double factor)
{
  return {sample_files(), {"box", "sphere_cylinder", "wing", "farfield"}, 5.0, factor, nullptr, 0.0, 0.0};
}

BenchProblem plate(bool layers)
{
  const std::string path = scratch() + "/plate.step";
  if (!fs::exists(path))
    molv3_plate_step(path, 3.5, 2.2, 0.4, 1.2, 1.1, 0.35); // a file not written fails the run
  return {{path}, {"plate", "farfield"}, 3.0, 0.5, "-fyx", layers ? 0.001 : 0.0, layers ? 0.03 : 0.0};
}

struct Timing {
  double stage[6] = {}; // import, vol_gen, join, .eto files, output grid, grid files
  double pre = 0.0, post = 0.0;
  int counts[7] = {}; // nodes, trias, quads, tets, pyramids, prisms, hexes
};

// One run; false (with the reason) when an analysis fails.
bool run_once(const BenchProblem &problem, Timing *t, std::string *why)
{
  const std::vector<std::string> &files = problem.files;
  const double factor = problem.factor, clear = problem.clearance;
  const std::string root = scratch() + "/run";
  fs::remove_all(root);
  hostProblem *p = nullptr;
  if (vorn_open(root.c_str(), MOLV3AIM_BENCH_ZIR_ROOT, &p) != 0) {
    *why = "cannot open the problem";
    return false;
  }
  std::vector<ego> bodies;
  double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (const std::string &f : files) {
    ego model = nullptr, geom = nullptr, *children = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double limits[4];
    if (GX_loadModel(p->kernelContext, 0, f.c_str(), &model) != 0) {
      *why = "cannot load " + f;
      vorn_close(p);
      return false;
    }
    (void)GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses);
    for (int i = 0; i < nchild; ++i) {
      ego copy = nullptr;
      double b[6];
      (void)GX_copyObject(children[i], nullptr, &copy);
      (void)GX_getBoundingBox(copy, b);
      for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], b[k]);
        box[k + 3] = std::max(box[k + 3], b[k + 3]);
      }
      bodies.push_back(copy);
    }
    (void)GX_deleteObject(model);
  }
  const double farfield[6] = {box[0] - clear,
                              box[1] - clear,
                              box[2] - clear,
                              box[3] - box[0] + 2 * clear,
                              box[4] - box[1] + 2 * clear,
                              box[5] - box[2] + 2 * clear};
  ego outer = nullptr;
  (void)GX_makeSolidBody(p->kernelContext, GX_BOX, farfield, &outer);
  bodies.push_back(outer);
  const double one = 1.0;
  (void)GX_attributeAdd(bodies[0], "vornMeshLength", GX_ATTRREAL, 1, nullptr, &one, nullptr);
  const std::vector<std::string> &groups = problem.groups;
  for (size_t b = 0; b < bodies.size(); ++b) {
    int n = 0;
    ego *faces = nullptr;
    (void)GX_getBodyTopos(bodies[b], nullptr, GX_FACE, &n, &faces);
    const size_t last = groups.size() - 1;
    for (int i = 0; i < n; ++i)
      (void)GX_attributeAdd(faces[i], "vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr,
                            groups[std::min(b, last)].c_str());
    if (b == last)
      for (int i = 0; i < n; ++i)
        (void)GX_attributeAdd(faces[i], "vornMesh", GX_ATTRSTRING, 0, nullptr, nullptr, "farfield");
    GX_free(faces);
  }
  aimContext *surf = nullptr, *c = nullptr;
  if (vorn_setBodies(p, static_cast<int>(bodies.size()), bodies.data()) != 0 ||
      vorn_loadAnalysis(p, "molv4AIM", "surf", &surf) != 0 ||
      vorn_makeAnalysis(p, "molv3AIM", "vol", &c) != 0) {
    *why = "cannot set the analyses up";
    vorn_close(p);
    return false;
  }
  hostValue v;
  vorn_initValue(&v);
  v.type = HOST_DOUBLE;
  v.vals.real = factor;
  v.nullState = HOST_NOTNULL;
  int status = vorn_setInput(surf, vorn_inputIndex(surf, "Mesh_Length_Factor"), &v);
  // The box's faces are a far field: meshed coarsely, not at the surface
  // mesher's largest spacing (which would fill the box with tens of
  // millions of tetrahedra).
  vorn_initValue(&v);
  v.type = HOST_TUPLE;
  v.length = v.rows = 1;
  v.vals.tuple = static_cast<hostTuple *>(GX_alloc(sizeof(hostTuple)));
  if (v.vals.tuple) {
    v.vals.tuple[0].name = GX_strdup("farfield");
    v.vals.tuple[0].value = GX_strdup(R"({"bcType": "Farfield"})");
    v.nullState = HOST_NOTNULL;
  }
  if (status == 0)
    status = v.vals.tuple ? vorn_setInput(surf, vorn_inputIndex(surf, "Mesh_Sizing"), &v) : -1;
  vorn_initValue(&v);
  v.type = HOST_BOOLEAN;
  v.vals.integer = 1;
  v.nullState = HOST_NOTNULL;
  if (status == 0)
    status = vorn_setInput(surf, vorn_inputIndex(surf, "Mesh_Quiet_Flag"), &v);
  if (status == 0)
    status = vorn_runAnalysis(surf);
  hostValue *linked = nullptr;
  if (status == 0)
    status = vorn_calcOutput(surf, vorn_outputIndex(surf, "Surface_Mesh"), &linked);
  if (status != 0 || !linked) {
    *why = "the surface analysis failed";
    vorn_printErrors(surf, stdout);
    vorn_close(p);
    return false;
  }

  // The volume analysis, driven entry point by entry point.
  fs::create_directories(root + "/vol");
  for (int i = 1; status == 0 && i <= static_cast<int>(NUMINPUT) + static_cast<int>(NUMOUTPUT); ++i) {
    hostValue value;
    vorn_initValue(&value);
    char *name = nullptr;
    if (i <= NUMINPUT) {
      status = aimInputs(nullptr, c, i, &name, &value);
      if (status == 0)
        status = vorn_addInput(c, name, &value);
    } else {
      status = aimOutputs(nullptr, c, i - NUMINPUT, &name, &value);
      if (status == 0)
        status = vorn_addOutput(c, name, &value);
    }
    GX_free(name);
  }
  hostValue *in = c->analysis->inputValues;
  in[inMesh_Quiet_Flag - 1].vals.integer = 1;
  GX_free(in[inProj_Name - 1].vals.string);
  in[inProj_Name - 1].vals.string = GX_strdup("samples");
  in[inMesh_Format - 1].vals.string = GX_strdup("vtk");
  in[inMesh_Format - 1].length = in[inMesh_Format - 1].rows = 1;
  in[inMesh_Format - 1].nullState = HOST_NOTNULL;
  if (problem.words) {
    GX_free(in[inMesh_Gen_Input_String - 1].vals.string);
    in[inMesh_Gen_Input_String - 1].vals.string = GX_strdup(problem.words);
    in[inMesh_Gen_Input_String - 1].nullState = HOST_NOTNULL;
  }
  if (problem.bl_spacing > 0.0) {
    in[inBL_Initial_Spacing - 1].vals.real = problem.bl_spacing;
    in[inBL_Thickness - 1].vals.real = problem.bl_thickness;
    in[inBL_Initial_Spacing - 1].nullState = in[inBL_Thickness - 1].nullState = HOST_NOTNULL;
  }
  // The surface meshes as a link would hand them over (still surf's).
  hostValue &mesh = in[inSurface_Mesh - 1];
  mesh.vals.pointer = linked->vals.pointer;
  mesh.length = mesh.rows = linked->length;
  mesh.nullState = HOST_NOTNULL;
  void *store = nullptr;
  int nin = 0, nout = 0, nf = 0, r1 = 0, r2 = 0, *fr = nullptr, *fio = nullptr;
  char **fn = nullptr;
  if (status == 0)
    status = aimInitialize(1, nullptr, c, &store, &r1, &r2, &nin, &nout, &nf, &fn, &fr, &fio);
  auto *s = static_cast<aimStorage *>(store);
  if (status == 0)
    status = aimUpdateState(s, c, in);
  const auto t0 = Clock::now();
  c->entryPoint = AIM_PHASE_PRE;
  if (status == 0)
    status = aimPreAnalysis(s, c, in);
  const auto t1 = Clock::now();
  c->entryPoint = AIM_PHASE_POST;
  if (status == 0)
    status = aimPostAnalysis(s, c, 0, in);
  const auto t2 = Clock::now();
  const Molv3StageTimes &st = molv3_stage_times();
  const double stages[6] = {st.import, st.volgen, st.join, st.tessFiles, st.outputGrid, st.gridFiles};
  std::copy(stages, stages + 6, t->stage);
  t->pre = seconds(t0, t1);
  t->post = seconds(t1, t2);
  if (status == 0 && s) {
    int *n = t->counts;
    status = aim_readBinaryUgridHeader(c, &s->meshRef[0], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
  }
  if (status != 0) {
    *why = "the volume analysis failed with status " + std::to_string(status) + " (see the messages above)";
    vorn_printErrors(c, stdout);
  }
  if (s)
    aimCleanup(s);
  mesh.vals.pointer = nullptr;
  mesh.length = mesh.rows = 0;
  mesh.nullState = HOST_ISNULL;
  vorn_close(p);
  return status == 0;
}

// Set when a run failed: the program then ends with status 1.
bool &run_failed()
{
  static bool failed = false;
  return failed;
}

void BM_VolumeRun(benchmark::State &state, const BenchProblem &problem)
{
  Timing sum, last;
  for (auto _ : state) {
    Timing t;
    std::string why;
    if (!run_once(problem, &t, &why)) {
      run_failed() = true; // the program's status says so
      state.SkipWithError(why.c_str());
      return;
    }
    for (int k = 0; k < 6; ++k)
      sum.stage[k] += t.stage[k];
    sum.pre += t.pre;
    sum.post += t.post;
    last = t;
  }
  const double n = static_cast<double>(state.iterations()), total = (sum.pre + sum.post) / n;
  const char *const names[6] = {"import_s", "vol_gen_s", "join_tess_s", "eto_s", "output_grid_s", "ugrid_s"};
  for (int k = 0; k < 6; ++k)
    state.counters[names[k]] = sum.stage[k] / n;
  state.counters["post_vtk_s"] = sum.post / n;
  state.counters["volume_analysis_s"] = total;
  state.counters["outside_vol_gen_pct"] = total > 0 ? 100.0 * (total - sum.stage[1] / n) / total : 0.0;
  const char *const kinds[5] = {"nodes", "tetrahedra", "pyramids", "prisms", "hexahedra"};
  const int *grid = last.counts;
  const int counts[5] = {grid[0], grid[3], grid[4], grid[5], grid[6]};
  for (int k = 0; k < 5; ++k)
    state.counters[kinds[k]] = counts[k];
  state.counters["tet_per_s"] = total > 0 ? grid[3] / total : 0.0;
  state.counters["peak_rss_MB"] = peak_mb();
}

// About 1e5 and 7e5 tetrahedra (the main command's size); the length factor
// scales every spacing, the far field's too, so 0.3 would ask for some 3e7.
BENCHMARK_CAPTURE(BM_VolumeRun, samples_2, samples(2.0))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_VolumeRun, samples_1, samples(1.0))->Unit(benchmark::kSecond)->Iterations(1);
// The plate with a hole at half the spacing, with the core (about 2.3e5
// hexahedra) and with core and layers.
BENCHMARK_CAPTURE(BM_VolumeRun, plate_core, plate(false))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_VolumeRun, plate_core_layers, plate(true))->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
  // The mesh writers are found under $ZIR_ROOT.
  setenv("ZIR_ROOT", MOLV3AIM_BENCH_ZIR_ROOT, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return run_failed() ? 1 : 0;
}
