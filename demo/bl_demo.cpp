// Boundary layers through the volume mesher: the unit sphere (an icosphere
// of 1280 trias) inside the box [-5, 5]^3 grows 10 layers of prisms
// ("-blc -blds 1e-3 -blr 1.2 -blrm 1.2 nbl=10"), the region beyond is
// filled with tetrahedra, and the merged grid is written by the mesher as
// OUTDIR/sphere_bl.lb8.ugrid. The demo reads it back, checks it with the
// volume oracle of the mesher's tests and has an independent reader
// (python3-meshio) read it again (without it the check is skipped with a
// line, and fails when CI is set).
//
//   bl_demo OUTDIR
#include "kibo3.h"
#include "molv3.h"
#include "molv3_kibo3.h"
#include "ru3_ugrid.h"
#include "run_python.h"
#include "ug.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"
#include "volume_run.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

void say(const std::string &text)
{
  std::printf("BL DEMO  : %s\n", text.c_str());
  std::fflush(stdout);
}

const char *const Meshio_Script = R"(import sys
try:
    import meshio
except ImportError:
    print("python3-meshio is not installed")
    sys.exit(3)
m = meshio.read(sys.argv[1])
count = lambda t: sum(len(b.data) for b in m.cells if b.type == t)
print("%d points, %d prisms, %d tetrahedra" % (len(m.points), count("wedge"), count("tetra")))
)";

// The grid read back from its file, owned here.
struct Grid {
  INT_ nb = 0, nn = 0, nq = 0, nt = 0, nh = 0, n5 = 0, n6 = 0, n4 = 0;
  INT_ *id = nullptr, *quad = nullptr, *tria = nullptr, *hex = nullptr, *vid = nullptr, *pyr = nullptr,
       *pri = nullptr, *tet = nullptr;
  double *x = nullptr;
  Grid() = default;
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  ~Grid()
  {
    for (INT_ *a : {id, quad, tria, hex, vid, pyr, pri, tet})
      ug_free(a);
    ug_free(x);
  }
};

// The smallest six-fold volume of a corner or split tetrahedron of any
// element over the cube of the element's largest coordinate extent.
double smallest_normalised_volume(const volume_oracle::Grid &g)
{
  double least = 1e300;
  volume_oracle::ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    const volume_oracle::Kind &K = volume_oracle::ora_kind(k);
    volume_oracle::Vec3 lo = volume_oracle::ora_pt(g.x, n[0]), hi = lo;
    for (int i = 1; i < K.nn; ++i) {
      const volume_oracle::Vec3 p = volume_oracle::ora_pt(g.x, n[i]);
      for (int c = 0; c < 3; ++c)
        lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    }
    const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (const auto &t : volume_oracle::ora_subtets(k))
      least = std::min(least, volume_oracle::ora_vol6(
                                  volume_oracle::ora_pt(g.x, n[t[0]]), volume_oracle::ora_pt(g.x, n[t[1]]),
                                  volume_oracle::ora_pt(g.x, n[t[2]]), volume_oracle::ora_pt(g.x, n[t[3]])) /
                                  (L * L * L));
  });
  return least;
}

bool run(const std::string &dir)
{
  const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(3, 2);
  say(ug_sprintf("sphere_bl: %i boundary nodes, %i trias", static_cast<int>(s.nnode),
                 static_cast<int>(s.nbface)));
  molv3_kibo3_register_grid_generator(kibo3_grid_generator);
  molv3_kibo3_register_initialize_param(kibo3_initialize_param);
  molv3_kibo3_register_be_set_surf_edge_data(kibo3_be_set_surf_edge_data);
  molv3_kibo3_register_be_set_surf_edge_data_def(kibo3_be_set_surf_edge_data_def);
  molv3_kibo3_register_be_get_surf_edge_data(kibo3_be_get_surf_edge_data);
  molv3_kibo3_register_be_free_data(kibo3_be_free_data);
  ug_set_case_name((dir + "/sphere_bl").c_str());
  Run r;
  r.nnode = s.nnode;
  r.nbface = s.nbface;
  r.x = copy_of(s.x);
  r.inibf = copy_of(s.inibf);
  r.ibcibf = copy_of(s.ibcibf);
  r.idibf = copy_of(s.idibf);
  r.irfibf = copy_of(s.irfibf);
  std::vector<std::string> words = {
      "bl_demo", "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-blc",   "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2",
      "nbl=10",  "mmsg=0",     "mpfrmt=-4",         "nqual=0"};
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  const int rc = molv3_grid_generator(
      static_cast<INT_>(words.size()), argv.data(), &r.nbl, &r.nnodebg, &r.nelembg, &r.nnode, &r.nnodesrc,
      &r.nquad, &r.nbface, &r.nelemc8, &r.nelemc5, &r.nelemc6, &r.nelem, &r.ierribf, &r.ibcibf, &r.idibf,
      &r.irfibf, &r.iniq, &r.inibf, &r.inielc8, &r.inielc5, &r.inielc6, &r.iniel, &r.ielielbg, &r.inielbg,
      &r.x, &r.ds, &r.del, &r.xbg, &r.dfbg, &r.metbg, &r.xsrc, &r.dfsrc, &r.metsrc);
  if (rc != 0) {
    say(ug_sprintf("sphere_bl: the mesher failed with %i", rc));
    return false;
  }
  const std::string file = "sphere_bl.lb8.ugrid";
  Grid g;
  if (ru3_read_grid_file(dir + "/" + file, 0, 0, &g.nb, &g.nn, &g.nq, &g.nt, &g.nh, &g.n5, &g.n6, &g.n4,
                         &g.id, &g.quad, &g.tria, &g.hex, &g.vid, &g.pyr, &g.pri, &g.tet, &g.x) != 0) {
    say(file + ": cannot be read");
    return false;
  }
  say(ug_sprintf("sphere_bl: %i nodes, %i prisms, %i tetrahedra, %i layer elements", static_cast<int>(g.nn),
                 static_cast<int>(g.n6), static_cast<int>(g.n4), static_cast<int>(r.nbl)));
  const volume_oracle::Grid v{g.nn, g.x, g.n4, g.tet, g.n5, g.pyr, g.n6, g.pri, g.nh, g.hex};
  say(ug_sprintf("sphere_bl: smallest normalised volume %.2e", smallest_normalised_volume(v)));
  const INT_ bad = volume_oracle::nonpositive_elements(v);
  volume_oracle::Surface os{s.nbface, s.inibf.data(), 0, nullptr, s.idibf.data()};
  const volume_oracle::FaceReport faces = volume_oracle::match_faces(v, &os);
  const double vol = volume_oracle::surface_volume(os, g.x), got = volume_oracle::grid_volume_split(v);
  const bool vol_ok = std::fabs(got - vol) <= 1e-9 * std::fabs(vol);
  const bool same = g.nt == s.nbface &&
                    std::equal(g.tria + 3, g.tria + 3 * (g.nt + 1), s.inibf.begin() + 3) &&
                    std::equal(g.x + 3, g.x + 3 * (s.nnode + 1), s.x.begin() + 3);
  say(ug_sprintf("sphere_bl: every element positive in every split: %s", bad == 0 ? "yes" : "NO"));
  say(ug_sprintf("sphere_bl: the boundary is the input face for face: %s", same ? "yes" : "NO"));
  say(ug_sprintf("sphere_bl: every interior face shared by two elements: %s", faces.ok() ? "yes" : "NO"));
  say(ug_sprintf("sphere_bl: volume equal to the enclosed volume within 1e-9: %s", vol_ok ? "yes" : "NO"));
  const bool oracle = bad == 0 && same && faces.ok() && vol_ok;
  say(std::string("sphere_bl: oracle: ") + (oracle ? "valid" : "INVALID"));
  std::string out;
  const int py = run_python({"/usr/bin/python3", "-c", Meshio_Script, dir + "/" + file}, &out);
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  if (py == Meshio_Missing)
    say("meshio check skipped: " + out);
  else
    say("meshio reads " + file + ": " + out);
  const std::string want = ug_sprintf("%i points, %i prisms, %i tetrahedra", static_cast<int>(g.nn),
                                      static_cast<int>(g.n6), static_cast<int>(g.n4));
  // A lost check is a failure in CI.
  const bool read_ok = (py == Meshio_Missing && !std::getenv("CI")) || (py == 0 && out == want);
  return oracle && read_ok;
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bl_demo OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "bl_demo: cannot create %s\n", dir.c_str());
    return 1;
  }
  const bool ok = run(dir);
  say(ok ? "the grid is valid" : "THE GRID FAILED");
  return ok ? 0 : 1;
}
