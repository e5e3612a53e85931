// Inspection files: their names, their contents as an outside MESH reader
// (python3-meshio) sees them, the uv-modification sample of a CAD face and
// the allocation failures of the writers. The case name is process-wide, so
// every test runs in a child process.
#include "analytic_cad.h"
#include "run_python.h"
#include "surface_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace
{

struct Counts {
  INT_ points = -1, trias = -1, quads = -1;
};

// Counts of every file as meshio reads it; false when meshio is missing.
bool read_back(const std::vector<std::string> &files, std::map<std::string, Counts> *counts)
{
  std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                   "import sys\ntry:\n import meshio\nexcept ImportError:\n sys.exit(3)\n"
                                   "for f in sys.argv[1:]:\n"
                                   " m = meshio.read(f, file_format='medit')\n"
                                   " n = lambda t: sum(len(b.data) for b in m.cells if b.type == t)\n"
                                   " print(f, len(m.points), n('triangle'), n('quad'))"};
  args.insert(args.end(), files.begin(), files.end());
  std::string out;
  const int rc = run_python(args, &out);
  if (rc == 3) {
    ug_missing_tool("python3-meshio is not installed: the MESH read-back is skipped");
    return false;
  }
  EXPECT_EQ(rc, 0) << out;
  std::istringstream in(out);
  std::string name;
  Counts c;
  while (in >> name >> c.points >> c.trias >> c.quads)
    (*counts)[name] = c;
  EXPECT_EQ(counts->size(), files.size()) << out;
  return true;
}

// A writer's status, with what it printed when it failed.
template <class Fn> void expect_quiet_success(Fn &&fn, const char *what)
{
  int status = -1;
  const CapturedOutput c = capture_output([&] { status = fn(); });
  EXPECT_EQ(status, 0) << what << ": " << c.out << c.err;
  EXPECT_EQ(c.err, "") << what;
}

std::set<std::string> entries(const ScratchDir &dir)
{
  const std::vector<std::string> e = dir.entries();
  return {e.begin(), e.end()};
}

const std::vector<std::string> Sphere_Words = {"geom_type=2",   "auto_mode=0",   "ref_len=1",
                                               "max_scale=0.1", "min_scale=0.1", "abs_min_scale=0.05",
                                               "curv_factor=0", "mmsg=0"};

TEST(SurfaceFiles, DefinitionZoneAndEdgeFiles)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("t").c_str());
    KernelSurface s;
    ASSERT_TRUE(kernel_surface::sampled(s, kernel_surface::Shape::Sphere, 64, 32, 4, 2, false));
    MeshRun r;
    std::vector<std::string> words = Sphere_Words;
    words.push_back("mw_surf=1");
    run(r, s, words);
    ASSERT_EQ(r.status, 0) << r.out;

    // The stages of definition 7: the uv-plane mesh, the result in
    // modified uv and the final mesh.
    const std::set<std::string> stages = entries(dir);
    for (const char *name :
         {"t_z-1_f7.mesh", "t_z-1_f7_uv.mesh", "t_z-1_f7.sfunc", "t_z-1_f7_bg.mesh", "t_z-1_f7_uv_bg.mesh",
          "t_z-1_f7_bg.sfunc", "t_z-1_f7_uv_m.mesh", "t_z-1_f7_m.sfunc"})
      EXPECT_TRUE(stages.count(name)) << name;
    for (const std::string &name : stages)
      EXPECT_EQ(name.rfind("t_z-1_f", 0), 0u) << name;

    // Edge-id files: the whole model only, then per definition as well.
    expect_quiet_success([] { return molv4_write_surf_grid_file_be(0, 2); }, "mode 2");
    std::set<std::string> added = entries(dir);
    for (const std::string &name : stages)
      added.erase(name);
    EXPECT_EQ(added, (std::set<std::string>{"t_be.mesh"}));
    expect_quiet_success([] { return molv4_write_surf_grid_file_be(0, 1); }, "mode 1");
    expect_quiet_success([] { return molv4_write_surf_grid_file(0); }, "zone");
    added = entries(dir);
    for (const std::string &name : stages)
      added.erase(name);
    std::set<std::string> expected = {"t_be.mesh", "t_be.mesh.bak", "t_0.mesh"};
    for (int id = 1; id <= 8; ++id)
      for (const char *form : {"t_be_%d.mesh", "t_be_uv_%d.mesh"})
        expected.insert(ug_sprintf(form, id));
    EXPECT_EQ(added, expected);

    // Every MESH file reads back; the final mesh of definition 7 has its
    // generated counts, the zone file the glued surface's.
    std::vector<std::string> files;
    for (const std::string &name : entries(dir))
      if (name.size() > 5 && name.substr(name.size() - 5) == ".mesh")
        files.push_back(dir.file(name));
    std::map<std::string, Counts> counts;
    if (read_back(files, &counts)) {
      INT_ index = -1, nbe, nf, nn, *idefibf, *idibe, *inibe, *inibf, *qmap;
      double *u, *x;
      ASSERT_EQ(dgeom_def_find(7, &index), 0);
      EXPECT_EQ(dgeom_def_get_gen(7, &index, &nbe, &nf, &nn, &idefibf, &idibe, &inibe, &inibf, &qmap, &u, &x),
                0);
      for (const char *name : {"t_z-1_f7.mesh", "t_z-1_f7_uv.mesh"}) {
        const Counts c = counts[dir.file(name)];
        EXPECT_EQ(c.points, nn) << name;
        EXPECT_EQ(c.trias, nf) << name;
      }
      INT_ total = 0;
      for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
        INT_ i = k, id = 0, e, f, n;
        dgeom_def_get_idef(k, &id);
        EXPECT_EQ(dgeom_def_get_gen_dim(id, &i, &e, &f, &n), 0);
        total += f;
      }
      EXPECT_EQ(counts[dir.file("t_0.mesh")].trias, total);
      EXPECT_EQ(counts[dir.file("t_be.mesh")].trias, total);
      for (const auto &[name, c] : counts)
        EXPECT_GT(c.trias + c.quads, 0) << name;
    }

    // Allocation failures of the definition writer: its number, reported
    // once, at every allocation until it succeeds.
    INT_ index = -1, nbe, nf, nn, *idefibf, *idibe, *inibe, *inibf, *qmap;
    double *u, *x;
    ASSERT_EQ(dgeom_def_find(7, &index), 0);
    EXPECT_EQ(dgeom_def_get_gen(7, &index, &nbe, &nf, &nn, &idefibf, &idibe, &inibe, &inibf, &qmap, &u, &x),
              0);
    std::set<int> seen;
    for (long n = 1;; ++n) {
      int status = -1;
      ug_fail_allocation_after(n);
      const CapturedOutput c = capture_output(
          [&] { status = molv4_write_idef(7, 0, 1, 1, nf, 0, nn, nullptr, inibf, nullptr, u, x); });
      ug_fail_allocation_after(0);
      if (status == 0)
        break;
      seen.insert(status);
      EXPECT_EQ(c.err, ug_sprintf("*** ERROR %d : unable to allocate required memory ***\n", status));
      ASSERT_LT(n, 20);
    }
    EXPECT_TRUE(seen.count(102010) && seen.count(102011) && seen.count(102012));
    free_all_and_input();
  });
}

// A CAD face's uv modification sampled on 21 x 21 points: the cone, whose
// tip line is collapsed, in xyz and in modified uv; a discrete definition
// writes nothing.
TEST(SurfaceFiles, UvModificationSample)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("t").c_str());
    dgeom_reset_data_struct(nullptr);
    Analytic_CAD cad;
    ASSERT_EQ(dgeom_set_ext_cad_data(&cad), 0);
    analytic_cad::register_all();
    INT_ index = -1;
    ASSERT_EQ(dgeom_def_set(4, &index, 4, DGEOM_CAD), 0);
    ASSERT_EQ(dgeom_def_set(5, &index, 5, DGEOM_DISCRETE), 0);
    ASSERT_EQ(dgeom_cad_setup_uvmod(4, 0.1, 1e-6, 0.0), 0);
    expect_quiet_success([] { return molv4_write_uvmod_surf(5, 0); }, "discrete");
    EXPECT_TRUE(dir.empty());
    expect_quiet_success([] { return molv4_write_uvmod_surf(4, 0); }, "cone");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t_def_f4.mesh", "t_def_f4_uvm.mesh"}));
    // At the tip (v = 0) the cone's u lines collapse, and so does the
    // modified u: node 21 (u = 1, v = 0) lies at u' = 0.
    std::istringstream uvm(read_file(dir.file("t_def_f4_uvm.mesh")));
    std::string word;
    while (uvm >> word && word != "Vertices") {
    }
    INT_ nnode = 0;
    uvm >> nnode;
    EXPECT_EQ(nnode, 441);
    double p[4] = {};
    for (int k = 0; k < 21; ++k)
      uvm >> p[0] >> p[1] >> p[2] >> p[3];
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    std::map<std::string, Counts> counts;
    if (read_back({dir.file("t_def_f4.mesh"), dir.file("t_def_f4_uvm.mesh")}, &counts))
      for (const auto &[name, c] : counts) {
        EXPECT_EQ(c.points, 441) << name;
        EXPECT_EQ(c.quads, 400) << name;
        EXPECT_EQ(c.trias, 0) << name;
      }
    analytic_cad::unregister_all();
    EXPECT_EQ(dgeom_data_free(1), 0);
    dgeom_reset_data_struct(nullptr);
  });
}

} // namespace
