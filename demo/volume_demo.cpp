// Closed surfaces filled with isotropic tetrahedral grids by the volume mesher
// (initial grid and field points; the quality phase is switched off with
// "nqual=0"). Every boundary face is frozen (irfibf 7), so the grid's
// boundary is its input. Each grid is written as OUTDIR/<name>.lb8.ugrid,
// checked by the volume oracle of the mesher's tests and read back by an
// independent reader (python3-meshio; without it the check is skipped with a
// line, and fails when CI is set).
//
//   volume_demo OUTDIR [SURFACE.ugrid ...]
//
// Without files: the unit sphere (an icosphere, spacing about 0.08) inside
// the box [-5, 5]^3 with 2 x 20^2 trias a side. A given UGRID file is read
// for its boundary surface only.
#include "molv3.h"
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
#include <set>
#include <string>
#include <vector>

namespace
{

void say(const std::string &text)
{
  std::printf("VOLUME   : %s\n", text.c_str());
  std::fflush(stdout);
}

const char *const Meshio_Script = R"(import sys
try:
    import meshio
except ImportError:
    print("python3-meshio is not installed")
    sys.exit(3)
m = meshio.read(sys.argv[1])
tets = sum(len(b.data) for b in m.cells if b.type == "tetra")
trias = sum(len(b.data) for b in m.cells if b.type == "triangle")
print("%d points, %d trias, %d tetrahedra" % (len(m.points), trias, tets))
)";

// The default surface: the sphere in the box, normals into the domain.
volume_fixtures::Surface sphere_in_the_box()
{
  return volume_fixtures::sphere_in_box(4, 20);
}

// The boundary surface of a UGRID file (trias only).
bool read_surface(const std::string &file, volume_fixtures::Surface *s)
{
  INT_ nb = 0, nn = 0, nq = 0, nt = 0, nh = 0, n5 = 0, n6 = 0, ntet = 0;
  INT_ *id = nullptr, *quad = nullptr, *tria = nullptr, *hex = nullptr, *vid = nullptr, *pyr = nullptr,
       *pri = nullptr, *tet = nullptr;
  double *x = nullptr;
  const int rc = ru3_read_grid_file(file, 0, 0, &nb, &nn, &nq, &nt, &nh, &n5, &n6, &ntet, &id, &quad, &tria,
                                    &hex, &vid, &pyr, &pri, &tet, &x);
  const bool ok = rc == 0 && nq == 0 && nt > 0;
  if (ok) {
    *s = volume_fixtures::Surface();
    s->nnode = nn;
    s->nbface = nt;
    s->x.assign(x, x + 3 * (nn + 1));
    s->inibf.assign(tria, tria + 3 * (nt + 1));
    s->idibf.assign(id, id + nt + 1);
    s->ibcibf.assign(nt + 1, 0);
    s->irfibf.assign(nt + 1, 7);
  } else if (rc == 0) {
    say(file + ": not a tria surface");
  }
  for (INT_ *a : {id, quad, tria, hex, vid, pyr, pri, tet})
    ug_free(a);
  ug_free(x);
  return ok;
}

// Meshes one surface; true when the run and every check passed.
bool mesh(const std::string &dir, const std::string &name, const volume_fixtures::Surface &s)
{
  Run r;
  r.nnode = s.nnode;
  r.nbface = s.nbface;
  r.x = copy_of(s.x);
  r.inibf = copy_of(s.inibf);
  r.ibcibf = copy_of(s.ibcibf);
  r.idibf = copy_of(s.idibf);
  r.irfibf = copy_of(std::vector<INT_>(s.nbface + 1, 7));
  // The mesher's failure and debug files go beside the grid, never into the
  // folder the program runs in.
  ug_set_case_name((dir + "/" + name).c_str());
  char a0[] = "volume_demo", a1[] = "nqual=0", a2[] = "mmsg=0";
  char *argv[] = {a0, a1, a2, nullptr};
  say(ug_sprintf("%s: %i boundary nodes, %i trias", name.c_str(), static_cast<int>(s.nnode),
                 static_cast<int>(s.nbface)));
  const int rc = molv3_grid_generator(
      3, argv, &r.nbl, &r.nnodebg, &r.nelembg, &r.nnode, &r.nnodesrc, &r.nquad, &r.nbface, &r.nelemc8,
      &r.nelemc5, &r.nelemc6, &r.nelem, &r.ierribf, &r.ibcibf, &r.idibf, &r.irfibf, &r.iniq, &r.inibf,
      &r.inielc8, &r.inielc5, &r.inielc6, &r.iniel, &r.ielielbg, &r.inielbg, &r.x, &r.ds, &r.del, &r.xbg,
      &r.dfbg, &r.metbg, &r.xsrc, &r.dfsrc, &r.metsrc);
  if (rc != 0) {
    say(ug_sprintf("%s: the mesher failed with %i", name.c_str(), rc));
    return false;
  }
  say(ug_sprintf("%s: %i nodes, %i tetrahedra", name.c_str(), static_cast<int>(r.nnode),
                 static_cast<int>(r.nelem)));
  const volume_oracle::Quality q = volume_oracle::tet_quality(r.nelem, r.iniel, r.x);
  say(ug_sprintf("%s: dihedral angles %.1f to %.1f degrees, mean radius ratio %.3f", name.c_str(),
                 q.dihedral_min, q.dihedral_max, q.ratio_mean));

  volume_oracle::Grid v;
  v.nnode = r.nnode, v.x = r.x, v.ntet = r.nelem, v.tet = r.iniel;
  const INT_ bad = volume_oracle::nonpositive_elements(v);
  volume_oracle::Surface os;
  os.nbface = s.nbface, os.inibf = s.inibf.data();
  const volume_oracle::FaceReport faces = volume_oracle::match_faces(v, &os);
  const bool same_faces =
      r.nbface == s.nbface && volume_oracle::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), r.inibf,
                                                            r.idibf, s.nnode, r.x, r.x);
  double moved = 0.0;
  for (INT_ i = 3; i < 3 * (s.nnode + 1); ++i)
    moved = std::max(moved, std::fabs(r.x[i] - s.x[i]));
  const double vol = volume_fixtures::enclosed_volume(s), got = volume_oracle::grid_volume(v);
  const bool vol_ok = std::fabs(got - vol) <= 1e-9 * std::fabs(vol);
  say(ug_sprintf("%s: every tetrahedron positive: %s", name.c_str(), bad == 0 ? "yes" : "NO"));
  say(ug_sprintf("%s: the boundary is the input face for face: %s", name.c_str(), same_faces ? "yes" : "NO"));
  if (moved == 0.0)
    say(name + ": the boundary nodes bit for bit: yes");
  else
    say(ug_sprintf("%s: the boundary nodes bit for bit: no, largest move %.1e", name.c_str(), moved));
  say(ug_sprintf("%s: every interior face shared by two tetrahedra: %s", name.c_str(),
                 faces.ok() ? "yes" : "NO"));
  say(ug_sprintf("%s: volume equal to the enclosed volume within 1e-9: %s", name.c_str(),
                 vol_ok ? "yes" : "NO"));

  const std::string file = name + ".lb8.ugrid";
  std::vector<INT_> vol_id(r.nelem + 1, 1);
  if (ru3_write_grid_file(dir + "/" + file, 0, 1, 0, r.nnode, 0, r.nbface, 0, 0, 0, r.nelem, r.idibf, nullptr,
                          r.inibf, nullptr, vol_id.data(), nullptr, nullptr, r.iniel, r.x) != 0) {
    say(file + ": cannot be written");
    return false;
  }
  std::string out;
  const int py = run_python({"/usr/bin/python3", "-c", Meshio_Script, dir + "/" + file}, &out);
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  if (py == Meshio_Missing)
    say("meshio check skipped: " + out);
  else
    say("meshio reads " + file + ": " + out);
  const std::string want = ug_sprintf("%i points, %i trias, %i tetrahedra", static_cast<int>(r.nnode),
                                      static_cast<int>(r.nbface), static_cast<int>(r.nelem));
  // A lost check is a failure in CI.
  const bool read_ok = (py == Meshio_Missing && !std::getenv("CI")) || (py == 0 && out == want);
  return bad == 0 && same_faces && faces.ok() && vol_ok && read_ok;
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    std::fprintf(stderr, "usage: volume_demo OUTDIR [SURFACE.ugrid ...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "volume_demo: cannot create %s\n", dir.c_str());
    return 1;
  }
  bool ok = true;
  if (argc == 2) {
    ok = mesh(dir, "sphere_in_box", sphere_in_the_box());
  } else {
    for (int i = 2; i < argc; ++i) {
      volume_fixtures::Surface s;
      std::string name = std::filesystem::path(argv[i]).filename().string();
      const std::string::size_type dot = name.find('.');
      if (dot != std::string::npos && dot > 0)
        name.resize(dot);
      if (!read_surface(argv[i], &s)) {
        say(std::string(argv[i]) + ": cannot be read");
        ok = false;
        continue;
      }
      ok = mesh(dir, name, s) && ok;
    }
  }
  say(ok ? "all grids valid" : "SOME GRIDS FAILED");
  return ok ? 0 : 1;
}
