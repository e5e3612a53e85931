// Speed of a whole surface-meshing run of the plug-in, stage by stage:
//  - kernel load of the CAD files (GX_loadModel),
//  - the check of how the bodies meet (molv4_check_contacts), which must
//    cost a small part of the meshing (check_share) on every body,
//  - surface meshing (the other checks, options, hooks, registry, model,
//    mesher run),
//  - tessellation (kernel tessellations from the mesh, ".eto" files, and
//    their reload in post-analysis),
//  - writing the VTK file (vtkWriter) from post-analysis,
// on the three samples at Mesh_Length_Factor 1, 0.3 and 0.1, on a tapered
// wing lofted through periodic sections at 1 and 0.3 (and at 1 with a unit
// box beside it, and in a far-field box, where the check has two bodies to
// judge: there it tessellates the wing), and on a plate
// with 5 x 5 holes plus the 25 discs that fill them (26 zones). Counters:
// seconds per stage, triangles, triangles per second of the whole run and
// peak memory; the label holds a hash of the files the run wrote. A run
// whose mesher stage fails is reported as an error, not timed.
#include "cad_samples.h"
#include "gexon_molv4.h"
#include "host.h"
#include "molv4_Interface_internal.h"
#include "ug_param.h"

#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_Transform.hxx>
#include <gp_Trsf.hxx>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
int aimInitialize(int, const char *, void *, void **, int *, int *, int *, int *, int *, char ***, int **,
                  int **);
int aimInputs(void *, void *, int, char **, hostValue *);
int aimOutputs(void *, void *, int, char **, hostValue *);
int aimUpdateState(void *, void *, hostValue *);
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
  static const std::string dir = fs::temp_directory_path() / ("molv4_run_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

TopoDS_Shape moved(const TopoDS_Shape &shape, double dy)
{
  gp_Trsf t;
  t.SetTranslation(gp_Vec(0, dy, 0));
  return BRepBuilderAPI_Transform(shape, t, true).Shape();
}

// The files of a case, written once.
std::vector<std::string> case_files(const std::string &name)
{
  std::vector<std::string> files;
  auto write = [&](const std::string &file, const TopoDS_Shape &shape, bool step) {
    const std::string path = scratch() + "/" + file;
    if (!fs::exists(path))
      step ? cad_samples::write_step(shape, path) : cad_samples::write_brep(shape, path);
    files.push_back(path);
  };
  if (name == "samples") {
    write("box_hole.step", cad_samples::holed_box(), true);
    write("sphere_cylinder.step", moved(cad_samples::sphere_cylinder(), 4), true);
    write("wing.step", moved(cad_samples::naca_wing(), 7), true);
  } else if (name == "loft" || name == "loft_box" || name == "loft_farfield") {
    write("tapered_loft.step", cad_samples::naca_loft(cad_samples::Loft::Tapered, true), true);
    if (name == "loft_box")
      write("unit_box.step", BRepPrimAPI_MakeBox(gp_Pnt(5, 5, 5), 1, 1, 1).Shape(), true);
    if (name == "loft_farfield")
      write("farfield.step", BRepPrimAPI_MakeBox(gp_Pnt(-4, -4, -4), 10, 10, 10).Shape(), true);
  } else {
    write("plate5.brep", cad_samples::holed_plate(5), false);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        const gp_Circ circle(gp_Ax2(gp_Pnt(i + 0.5, j + 0.5, 0), gp_Dir(0, 0, 1)), 0.25);
        const TopoDS_Face disc =
            BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle)).Wire()).Face();
        write("plug_" + std::to_string(i) + "_" + std::to_string(j) + ".brep", disc, false);
      }
  }
  return files;
}

// FNV-1a over the files a run leaves in its analysis folder (the
// tessellation files and the VTK file), in the order of their names: equal
// hashes, equal meshes.
std::uint64_t output_hash(const fs::path &dir)
{
  std::vector<fs::path> paths;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (const fs::path &p : paths) {
    for (char c : p.filename().string())
      mix(static_cast<unsigned char>(c));
    std::ifstream in(p, std::ios::binary);
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
      mix(static_cast<unsigned char>(*it));
  }
  return h;
}

// One run; false (with the reason) when a stage fails. *hash: the hash of
// the files the run wrote.
bool run_once(const std::vector<std::string> &files, const char *options, double factor, double t[5],
              int *ntri, std::uint64_t *hash, std::string *why)
{
  const std::string root = scratch() + "/run";
  fs::remove_all(root);
  hostProblem *p = nullptr;
  if (vorn_open(root.c_str(), MOLV4AIM_BENCH_ZIR_ROOT, &p) != 0) {
    *why = "cannot open the problem";
    return false;
  }
  const auto t0 = Clock::now();
  std::vector<ego> bodies;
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
      (void)GX_copyObject(children[i], nullptr, &copy);
      bodies.push_back(copy);
    }
    (void)GX_deleteObject(model);
  }
  const auto t1 = Clock::now();
  const double one = 1.0;
  (void)GX_attributeAdd(bodies[0], "vornMeshLength", GX_ATTRREAL, 1, nullptr, &one, nullptr);
  for (ego b : bodies) {
    int n = 0;
    ego *faces = nullptr;
    (void)GX_getBodyTopos(b, nullptr, GX_FACE, &n, &faces);
    for (int i = 0; i < n; ++i)
      (void)GX_attributeAdd(faces[i], "vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr, "all");
    GX_free(faces);
  }
  aimContext *c = nullptr;
  if (vorn_setBodies(p, static_cast<int>(bodies.size()), bodies.data()) != 0 ||
      vorn_makeAnalysis(p, "molv4AIM", "surf", &c) != 0) {
    *why = "cannot set the analysis up";
    vorn_close(p);
    return false;
  }
  fs::create_directories(root + "/surf");
  int status = 0;
  for (int i = 1; i <= static_cast<int>(NUMINPUT) + static_cast<int>(NUMOUTPUT); ++i) {
    hostValue v;
    vorn_initValue(&v);
    char *name = nullptr;
    if (i <= NUMINPUT) {
      aimInputs(nullptr, c, i, &name, &v);
      status = vorn_addInput(c, name, &v);
    } else {
      aimOutputs(nullptr, c, i - NUMINPUT, &name, &v);
      status = vorn_addOutput(c, name, &v);
    }
    GX_free(name);
    if (status != 0) {
      *why = "cannot add the analysis values";
      vorn_close(p);
      return false;
    }
  }
  hostValue *in = c->analysis->inputValues;
  in[inMesh_Length_Factor - 1].vals.real = factor;
  in[inMesh_Quiet_Flag - 1].vals.integer = 1;
  GX_free(in[inProj_Name - 1].vals.string);
  in[inProj_Name - 1].vals.string = GX_strdup("samples");
  in[inMesh_Format - 1].vals.string = GX_strdup("vtk");
  in[inMesh_Format - 1].length = in[inMesh_Format - 1].rows = 1;
  in[inMesh_Format - 1].nullState = HOST_NOTNULL;
  void *store = nullptr;
  int nin = 0, nout = 0, nf = 0, r1 = 0, r2 = 0, *fr = nullptr, *fio = nullptr;
  char **fn = nullptr;
  aimInitialize(1, nullptr, c, &store, &r1, &r2, &nin, &nout, &nf, &fn, &fr, &fio);
  auto *s = static_cast<aimStorage *>(store);
  status = aimUpdateState(s, c, in);

  // The driver's stages, timed in two groups.
  INT_ argc = 0;
  char **argv = nullptr;
  UG_Param_Struct *param = nullptr;
  ego *copies = nullptr, model = nullptr;
  double refLen = 0;
  const int nbody = static_cast<int>(bodies.size());
  ego *host = c->analysis->bodies;
  const auto t2 = Clock::now();
  if (status == 0)
    status = molv4_check_face_attributes(c, nbody, host);
  if (status == 0)
    status = molv4_check_lengths(c, nbody, host, factor, &refLen);
  if (status == 0)
    status = molv4_build_options(c, in, 1, options, refLen, &argc, &argv);
  if (status == 0) {
    molv4_install_hooks();
    status = molv4_make_param(c, argc, argv, &param);
  }
  const auto c0 = Clock::now();
  if (status == 0)
    status = molv4_check_contacts(c, nbody, host, param);
  const auto c1 = Clock::now();
  if (status == 0)
    status = molv4_copy_bodies(c, nbody, host, &copies, &model);
  if (status == 0)
    status = molv4_run_mesher(c, &model, param);
  const auto t3 = Clock::now();
  if (status == 0)
    status = molv4_make_tessellations(c, nbody);
  if (status == 0) {
    const gexon_data_struct *record = gexon_get_data();
    status = molv4_write_tessellations(c, 1, 0, nbody, record ? record->ntess : 0,
                                       record ? record->tess_list : nullptr);
  }
  molv4_release_run(c, status);
  ug_free_argv(argv);
  ug_free_param(param);
  GX_free(copies);
  if (model)
    (void)GX_deleteObject(model);
  const auto t4 = Clock::now();
  // Post-analysis: reload of the ".eto" files and the VTK file.
  c->entryPoint = AIM_PHASE_POST;
  if (status == 0)
    status = aimPostAnalysis(s, c, 0, in);
  const auto t5 = Clock::now();
  *ntri = s->numTri + 2 * s->numQuad;
  *hash = status == 0 ? output_hash(root + "/surf") : 0;
  if (status != 0) {
    *why = "run failed with status " + std::to_string(status) + " (see the messages above)";
    vorn_printErrors(c, stdout);
  }
  aimCleanup(s);
  vorn_close(p);
  t[0] = seconds(t0, t1);
  t[1] = seconds(t2, t3) - seconds(c0, c1);
  t[2] = seconds(t3, t4);
  t[3] = seconds(t4, t5);
  t[4] = seconds(c0, c1);
  return status == 0;
}

// name: "samples", "loft", "loft_box", "loft_farfield" or "plate"; options: the mesher input string added to
// the run's ("mclosed=0" for the plate and its plugs, open sheets meeting at their circles).
void BM_Run(benchmark::State &state, const std::string &name, double factor, const char *options)
{
  const std::vector<std::string> files = case_files(name);
  double sum[5] = {0, 0, 0, 0, 0};
  int ntri = 0;
  std::uint64_t hash = 0;
  for (auto _ : state) {
    double t[5];
    std::string why;
    if (!run_once(files, options, factor, t, &ntri, &hash, &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    for (int k = 0; k < 5; ++k)
      sum[k] += t[k];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_s"] = sum[0] / n;
  state.counters["check_s"] = sum[4] / n;
  state.counters["mesh_s"] = sum[1] / n;
  state.counters["tess_s"] = sum[2] / n;
  state.counters["write_s"] = sum[3] / n;
  state.counters["check_share"] = sum[4] / sum[1];
  state.counters["triangles"] = ntri;
  state.counters["tri_per_s"] = ntri / ((sum[0] + sum[1] + sum[2] + sum[3] + sum[4]) / n);
  state.counters["peak_rss_MB"] = peak_mb();
  // A change of speed must leave the meshes as they were: compare labels.
  char label[32];
  std::snprintf(label, sizeof label, "hash=%016llx", static_cast<unsigned long long>(hash));
  state.SetLabel(label);
}

BENCHMARK_CAPTURE(BM_Run, samples_1, std::string("samples"), 1.0, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, samples_0_3, std::string("samples"), 0.3, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, samples_0_1, std::string("samples"), 0.1, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// A tapered wing lofted through periodic sections (one seam face): it must
// run at the samples' pace.
BENCHMARK_CAPTURE(BM_Run, periodic_loft_1, std::string("loft"), 1.0, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, periodic_loft_0_3, std::string("loft"), 0.3, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// The wing and a unit box apart from it, and the wing in a far-field box,
// whose trailing edge is a curve far tighter than the sections' chords: the
// check must not tessellate it to that curve.
BENCHMARK_CAPTURE(BM_Run, periodic_loft_box_1, std::string("loft_box"), 1.0, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, periodic_loft_farfield_1, std::string("loft_farfield"), 1.0, nullptr)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, plate5_plugs, std::string("plate"), 1.0, "mclosed=0")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// The plate with explicit spacing at about 1e5 and 1e6 triangles: the
// multi-zone tessellation's time per triangle.
BENCHMARK_CAPTURE(BM_Run, plate5_plugs_auto0_0_2, std::string("plate"), 0.2, "mclosed=0 auto_mode=0")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Run, plate5_plugs_auto0_0_065, std::string("plate"), 0.065, "mclosed=0 auto_mode=0")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
  // The mesh writers are found under $ZIR_ROOT.
  setenv("ZIR_ROOT", MOLV4AIM_BENCH_ZIR_ROOT, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
