// Whole geometries meshed end to end from discrete input made of kernel
// bodies: every definition meshed, the glued surface closed, neighbouring
// boundaries bit-identical, nodes on the kernel surface, quality and counts
// near the spacing's estimate, and the result readable by an outside
// reader.
#include "dgeom.h"
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ru3_file.h"
#include "ru3_surf.h"
#include "run_python.h"
#include "surface_oracle.h"
#include "surface_run.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace
{

const std::vector<std::string> Base_Words = {"geom_type=2",   "auto_mode=0",   "ref_len=1",
                                             "max_scale=0.1", "min_scale=0.1", "abs_min_scale=0.05",
                                             "curv_factor=0"};

struct DefMesh {
  INT_ idef = 0, nbedge = 0, nbface = 0, nnode = 0;
  INT_ *inibe = nullptr, *inibf = nullptr, *qmap = nullptr;
  double *x = nullptr;
};

std::vector<DefMesh> generated()
{
  std::vector<DefMesh> out;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    DefMesh m;
    INT_ idefc, itype, status, index = k, *idefibf, *idibe;
    double *u;
    dgeom_def_get_info(k, &m.idef, &idefc, &itype, &status);
    EXPECT_EQ(status, 2) << "definition " << m.idef;
    EXPECT_EQ(dgeom_def_get_gen(m.idef, &index, &m.nbedge, &m.nbface, &m.nnode, &idefibf, &idibe, &m.inibe,
                                &m.inibf, &m.qmap, &u, &m.x),
              0);
    out.push_back(m);
  }
  return out;
}

// The checks every end-to-end case shares; euler: V - E + F of the glued
// surface, tol: allowed distance from the kernel surface.
void check_geometry(const KernelSurface &s, INT_ euler, double tol, double angle, const std::string &name)
{
  SCOPED_TRACE(name);
  const std::vector<DefMesh> defs = generated();
  ASSERT_EQ(static_cast<INT_>(defs.size()), s.nid());

  // Boundary nodes: each one is, bit for bit, a boundary node of another
  // definition.
  std::map<std::tuple<double, double, double>, std::set<INT_>> owners;
  for (const DefMesh &m : defs)
    for (INT_ n = 1; n <= m.nbedge; ++n)
      owners[{m.x[3 * n], m.x[3 * n + 1], m.x[3 * n + 2]}].insert(m.idef);
  for (const auto &[p, ids] : owners)
    EXPECT_GE(ids.size(), 2u) << "boundary node " << std::get<0>(p) << " " << std::get<1>(p) << " "
                              << std::get<2>(p) << " of definition " << *ids.begin() << " alone";

  // Nodes on the kernel surface; quality and counts.
  double worst = 0.0, min_angle = 180.0;
  INT_ ntria = 0;
  for (const DefMesh &m : defs) {
    for (INT_ n = 1; n <= m.nnode; ++n)
      worst = std::max(worst, s.distance(m.idef, m.x + 3 * n));
    for (INT_ t = 1; t <= m.nbface; ++t) {
      for (int k = 0; k < 3; ++k)
        min_angle = std::min(min_angle, surface_oracle::angle_deg(m.x + 3 * m.inibf[3 * t + k],
                                                                  m.x + 3 * m.inibf[3 * t + (k + 1) % 3],
                                                                  m.x + 3 * m.inibf[3 * t + (k + 2) % 3]));
    }
    ntria += m.nbface;
  }
  EXPECT_LE(worst, tol);
  EXPECT_GE(min_angle, angle);
  const double estimate = s.area / (std::sqrt(3.0) / 4.0 * 0.01);
  EXPECT_NEAR(ntria, estimate, 0.3 * estimate);

  // Slot 0 re-glued: a closed surface.
  INT_ id0 = 0, idefc, itype, status;
  dgeom_def_get_info(0, &id0, &idefc, &itype, &status);
  INT_ nbedge, nbface, nnode, nquad, *ibcibf, *idibe, *idefibf, *inibe, *inibf, *iniq;
  double *u, *x;
  ASSERT_EQ(molv4_get_def(id0, 1, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe, &inibf,
                          &iniq, &u, &x),
            0);
  EXPECT_EQ(nquad, 0);
  EXPECT_EQ(nbface, ntria);
  const surface_oracle::Report r = surface_oracle::check(
      surface_oracle::from_trias(nbface, nnode, inibf, u, x), {}, [](const double *) { return 0.1; });
  EXPECT_EQ(r.topology, "");
  EXPECT_EQ(r.euler, euler);
  INT_ nobj = 0, *nbr = nullptr, *obj = nullptr;
  std::vector<INT_> bc(ibcibf, ibcibf + nbface + 1);
  EXPECT_EQ(capture_output([&] {
              EXPECT_EQ(ru3_chkbsurf2(0, 1, 1, 0, 0, nbface, &nobj, nnode, bc.data(), &nbr, &obj, inibf, x),
                        0);
            }).err,
            "");
  ug_free(nbr), ug_free(obj);

  // Written as MESH and read back by an outside reader.
  ScratchDir dir;
  std::string file = dir.file(name + ".mesh");
  EXPECT_EQ(capture_output([&] {
              EXPECT_EQ(ru3_write_surf_grid_file(file, 0, nnode, 0, nbface, ibcibf, idefibf, nullptr, nullptr,
                                                 inibf, x),
                        0);
            }).err,
            "");
  std::string read;
  const int rc =
      run_python({"/usr/bin/python3", "-c",
                  "import sys\ntry:\n import meshio\nexcept ImportError:\n sys.exit(3)\n"
                  "m = meshio.read(sys.argv[1], file_format='medit')\n"
                  "print(len(m.points), sum(len(b.data) for b in m.cells if b.type == 'triangle'))",
                  file},
                 &read);
  if (rc == 3)
    ug_missing_tool("python3-meshio is not installed: the MESH read-back of " + name + " is skipped");
  else {
    EXPECT_EQ(rc, 0);
    std::istringstream in(read);
    INT_ points = -1, trias = -1;
    in >> points >> trias;
    EXPECT_EQ(points, nnode);
    EXPECT_EQ(trias, nbface);
  }
  for (void *p : {static_cast<void *>(ibcibf), static_cast<void *>(idibe), static_cast<void *>(idefibf),
                  static_cast<void *>(inibe), static_cast<void *>(inibf), static_cast<void *>(iniq),
                  static_cast<void *>(u), static_cast<void *>(x)})
    ug_free(p);
}

TEST(SurfaceDriver, BoxFromItsTessellation)
{
  KernelSurface s;
  ASSERT_TRUE(kernel_surface::box_tess(s, 0.2));
  MeshRun r;
  run(r, s, Base_Words);
  ASSERT_EQ(r.status, 0) << r.out;
  check_geometry(s, 2, 1e-12, 15.0, "box");
  free_all_and_input();
}

TEST(SurfaceDriver, SphereAndTorusFromSampledFaces)
{
  struct Case {
    const char *name;
    kernel_surface::Shape shape;
    INT_ euler;
    const char *extra;
    double min_angle;
  };
  // Every block's corners are corners of about 90 degrees that the
  // free-boundary mapping flattens to about 180 degrees in uv; isolated-edge
  // refinement (on by default) splits the corner's diagonal at its uv
  // midpoint, right next to the corner, and leaves angles near 10 degrees
  // there. Without it every angle is at least 15 degrees.
  const Case cases[] = {{"sphere", kernel_surface::Shape::Sphere, 2, nullptr, 10.0},
                        {"torus", kernel_surface::Shape::Torus, 0, nullptr, 9.5},
                        {"sphere_noier", kernel_surface::Shape::Sphere, 2, "mier4=0", 15.0},
                        {"torus_noier", kernel_surface::Shape::Torus, 0, "mier4=0", 15.0}};
  for (const Case &c : cases) {
    KernelSurface s;
    ASSERT_TRUE(kernel_surface::sampled(s, c.shape, 64, 32, 4, 2));
    MeshRun r;
    std::vector<std::string> words = Base_Words;
    if (c.extra)
      words.push_back(c.extra);
    run(r, s, words);
    ASSERT_EQ(r.status, 0) << r.out;
    check_geometry(s, c.euler, 2.0 * s.max_dist, c.min_angle, c.name);
    free_all_and_input();
  }
}

TEST(SurfaceDriver, BoxWithQuads)
{
  KernelSurface s;
  ASSERT_TRUE(kernel_surface::box_tess(s, 0.2));
  MeshRun r;
  std::vector<std::string> words = Base_Words;
  words.push_back("mquad=1");
  run(r, s, words);
  ASSERT_EQ(r.status, 0) << r.out;
  INT_ quads = 0, trias = 0;
  for (const DefMesh &m : generated()) {
    EXPECT_EQ(molv4_check_iqibf(0, m.nbface, m.inibf, m.qmap), 0) << m.idef;
    INT_ nbedge, nbface, nnode, nquad, *ibcibf, *idibe, *idefibf, *inibe, *inibf, *iniq;
    double *u, *x;
    ASSERT_EQ(molv4_get_def(m.idef, 0, &nbedge, &nbface, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe,
                            &inibf, &iniq, &u, &x),
              0);
    quads += nquad, trias += nbface;
    for (void *p : {static_cast<void *>(ibcibf), static_cast<void *>(idibe), static_cast<void *>(idefibf),
                    static_cast<void *>(inibe), static_cast<void *>(inibf), static_cast<void *>(iniq),
                    static_cast<void *>(u), static_cast<void *>(x)})
      ug_free(p);
  }
  EXPECT_GT(quads, trias) << "quad-dominant";
  INT_ mpp = 0, mquad = 0;
  ug_get_int_param("mpp", &mpp, r.param);
  ug_get_int_param("mquad", &mquad, r.param);
  EXPECT_EQ(mpp, 2);
  EXPECT_EQ(mquad, 1);
  free_all_and_input();
}

} // namespace

namespace
{

// A failed allocation anywhere in a whole run ends it with the allocation
// error of the place, reported once with its number; everything is given
// back; and the next run in the process succeeds.
TEST(SurfaceDriver, AllocationFailureAtEveryPointOfABoxRun)
{
  KernelSurface s;
  ASSERT_TRUE(kernel_surface::box_tess(s, 10.0));
  const std::vector<std::string> words = {"geom_type=2",   "auto_mode=0",   "ref_len=1",
                                          "max_scale=0.5", "min_scale=0.5", "abs_min_scale=0.25",
                                          "curv_factor=0", "mmsg=0"};
  // Every allocation of the set-up, the build and the first definitions;
  // beyond that the six faces repeat one path, and every 11th is enough.
  if (dgeom_get_data_struct()) {
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
  long n = 1, recovered = 0;
  for (;; n += n < 600 ? 1 : 11) {
    MeshRun r;
    {
      Argv a(words);
      ASSERT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &r.param), 0);
    }
    ASSERT_EQ(s.load(), 0);
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    const CapturedOutput c = capture_output([&] { r.status = molv4_setup_and_grid_gen(1, r.param); });
    ug_fail_allocation_after(0);
    const bool injected = ug_injected_failure_count() > before;
    // The per-definition parameters are back whatever happened.
    for (const auto &[name, value] :
         {std::pair<const char *, INT_>{"mpp", 2}, {"mquad", 0}, {"mier4", 1}, {"mdf", 1}}) {
      INT_ now = -1;
      ug_get_int_param(name, &now, r.param);
      EXPECT_EQ(now, value) << name << " after allocation " << n;
    }
    free_all_and_input();
    if (!injected) {
      ASSERT_EQ(r.status, 0) << c.err;
      break;
    }
    // A few callees recover from a failed allocation by another way (the
    // surface check tries another extreme node); a failure that ends the
    // run must have been reported with its number.
    if (r.status != 0)
      EXPECT_NE(c.err.find(ug_sprintf("*** ERROR %d : ", r.status)), std::string::npos)
          << "allocation " << n << ": " << c.err;
    else
      ++recovered;
  }
  EXPECT_GT(n, 100);
  EXPECT_LT(recovered, 10);
}

} // namespace
