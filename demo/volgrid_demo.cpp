// Volume grids on disk: a mixed-element cube written in every UGRID encoding
// and read back, two cubes merged side by side with their boundary nodes
// first, two tet blocks glued along their shared side, and every file read
// by an independent reader (python3-meshio).
// Then the quality check of the cube ("mqchk=2"), the input surface check of
// its boundary (quads split into trias) and, with one tria taken away, the
// refusal and its failure surface file. A file the run cannot write ends it
// with status 1 ("some grids did NOT come back").
//
//   volgrid_demo OUTDIR
#include "glue_blocks.h"
#include "mixed_grid.h"
#include "otb_glue.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_quality.h"
#include "ru3_surf.h"
#include "ru3_ugrid.h"
#include "ru3_vgrid.h"
#include "run_python.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using fixtures::MixedGrid;

void say(const std::string &text)
{
  // The text goes through "%s" and not as the format itself, so a percent sign in it, for example
  // in output captured from Python, is printed as it stands.
  std::printf("VOLGRID  : %s\n", text.c_str());
}

// The grid as read back by the front end; freed when it goes.
struct Grid {
  // Every count starts at 0 and every pointer at null, so the destructor has defined values to
  // work on even when the read stops halfway.
  INT_ nbnode = 0, nnode = 0, nquad = 0, ntria = 0, nhex = 0, npyr = 0, npri = 0, ntet = 0;
  INT_ *id = nullptr, *quad = nullptr, *tria = nullptr, *hex = nullptr, *vol_id = nullptr, *pyr = nullptr,
       *pri = nullptr, *tet = nullptr;
  double *xyz = nullptr;
  Grid() = default;
  // The struct owns its arrays and frees them in the destructor; a copy would hold the same
  // pointers and free them a second time, so copying is ruled out.
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  ~Grid()
  {
    for (INT_ *a : {id, quad, tria, hex, vol_id, pyr, pri, tet})
      ug_free(a);
    ug_free(xyz);
  }
};

// True when got holds the same entries as want. Arrays are 1-based: element e of a kind with width
// w sits at w * e, and the first w entries are an unused slot, so the comparison starts at i =
// width. An element kind with no members has want.size() == width, the loop does not run, and a
// null got counts as equal. The length of got is not known here, so the caller must compare the
// counts first.
bool same_ints(const std::vector<INT_> &want, const INT_ *got, std::size_t width)
{
  for (std::size_t i = width; i < want.size(); ++i)
    if (!got || got[i] != want[i])
      return false;
  return true;
}

// Equal to the written coordinates, or to their single-precision values.
bool same_reals(const std::vector<double> &want, const double *got, bool single)
{
  for (std::size_t i = 3; i < want.size(); ++i) {
    // Rounding the expected value to float and back gives what a single-precision file can hold at
    // best; the comparison can then be exact, with no tolerance. For example 0.1 is expected back
    // as the double nearest to 0.1f, not as 0.1.
    const double w = single ? static_cast<double>(static_cast<float>(want[i])) : want[i];
    if (!got || got[i] != w)
      return false;
  }
  return true;
}

// Copies the whole vector, the unused slot 0 included, into memory from ug_alloc_array that the
// caller releases with ug_free. A failed allocation shows only as a null result, since the error
// code stays local.
INT_ *copy_ints(const std::vector<INT_> &v)
{
  INT_ error = 0;
  INT_ *a = ug_alloc_array<INT_>(&error, v.size());
  if (a)
    std::copy(v.begin(), v.end(), a);
  return a;
}

// Like copy_ints, but moves every node by dx along x. The stride of 3 from i = 3 touches the x of
// node 1, node 2 and so on; y, z and the unused slot of node 0 keep their values.
double *copy_reals(const std::vector<double> &v, double dx)
{
  INT_ error = 0;
  double *a = ug_alloc_array<double>(&error, v.size());
  if (!a)
    return nullptr;
  std::copy(v.begin(), v.end(), a);
  for (std::size_t i = 3; i < v.size(); i += 3)
    a[i] += dx;
  return a;
}

// Python source passed with -c, so sys.argv[1] is the grid file. The volume comes from the
// boundary faces alone: each tria adds -p0 . (p1 x p2) / 6, and quads are cut along corners 0 and
// 2. The minus sign makes the sum positive for faces whose normals point into the grid: the
// outward tria (0,0,1), (1,0,1), (0,1,1) on top of a cube would give -1/6. Volume cells are only
// counted. Exit status 3 marks a missing meshio.
const char *const Meshio_Script = R"(import sys
try:
    import meshio
    import numpy as np
except ImportError:
    print("python3-meshio is not installed")
    sys.exit(3)
m = meshio.read(sys.argv[1])
p = m.points
vol = 0.0
cells = 0
for b in m.cells:
    cells += len(b.data)
    if b.type == "triangle":
        t = b.data
    elif b.type == "quad":
        t = np.concatenate([b.data[:, [0, 1, 2]], b.data[:, [0, 2, 3]]])
    else:
        continue
    vol -= np.einsum("ij,ij->i", p[t[:, 0]], np.cross(p[t[:, 1]], p[t[:, 2]])).sum() / 6.0
print("%d points, %d cells, volume %.6f" % (len(p), cells, vol))
)";

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string dir = argc > 1 ? argv[1] : ".";
  std::error_code ec;
  // The overload with ec reports a failure through ec instead of throwing. The result is not
  // looked at, so a folder that could not be made shows up when the first grid is written.
  std::filesystem::create_directories(dir, ec);
  const MixedGrid g = fixtures::mixed_cube(4);
  const std::vector<INT_> vol_id = g.vol_id();
  say(ug_sprintf("mixed_cube(4): %i nodes, %i trias, %i quads, %i tets, %i pyramids, %i prisms, %i hexes",
                 g.nnode, g.ntria, g.nquad, g.ntet, g.npyr, g.npri, g.nhex));
  // Two kinds of failure are kept apart: a call that returns an error ends the program with 1 at
  // once, while a result that is merely wrong clears ok, so that the remaining stages still run
  // and report before the exit status is formed.
  bool ok = true;
  std::vector<std::string> files;
  for (const char *suffix : {"", ".b8", ".lb8", ".r8", ".lr8", ".b4", ".lb4", ".r4", ".lr4"}) {
    const std::string base = std::string("cube") + suffix + ".ugrid";
    const std::string name = dir + "/" + base;
    // The name is listed before the write, but a failed write returns, so the meshio loop further
    // down sees only names of files that were written.
    files.push_back(base);
    if (ru3_write_grid_file(name, 0, 1, 0, g.nnode, g.nquad, g.ntria, g.nhex, g.npyr, g.npri, g.ntet,
                            g.surf_id.data(), g.quad.data(), g.tria.data(), g.hex.data(), vol_id.data(),
                            g.pyr.data(), g.pri.data(), g.tet.data(), g.xyz.data()) != 0)
      return 1;
    // Declared inside the loop so that each encoding is read into empty fields and the arrays are
    // freed before the next pass.
    Grid r;
    if (ru3_read_grid_file(name, 1, 1, &r.nbnode, &r.nnode, &r.nquad, &r.ntria, &r.nhex, &r.npyr, &r.npri,
                           &r.ntet, &r.id, &r.quad, &r.tria, &r.hex, &r.vol_id, &r.pyr, &r.pri, &r.tet,
                           &r.xyz) != 0)
      return 1;
    // Only the suffixes with a 4 store single precision. The empty suffix contains none, so
    // cube.ugrid is also held to an exact match in double precision.
    const bool single = std::string(suffix).find('4') != std::string::npos;
    // The order matters: the counts come first and && stops at the first difference, so the array
    // comparisons run only when the arrays read have the lengths that the loops over the written
    // ones assume.
    const bool same =
        r.nnode == g.nnode && r.ntria == g.ntria && r.nquad == g.nquad && r.ntet == g.ntet &&
        r.npyr == g.npyr && r.npri == g.npri && r.nhex == g.nhex && same_ints(g.tria, r.tria, 3) &&
        same_ints(g.quad, r.quad, 4) && same_ints(g.surf_id, r.id, 1) && same_ints(g.tet, r.tet, 4) &&
        same_ints(g.pyr, r.pyr, 5) && same_ints(g.pri, r.pri, 6) && same_ints(g.hex, r.hex, 8) &&
        same_ints(vol_id, r.vol_id, 1) && same_reals(g.xyz, r.xyz, single);
    say(base + (same ? (single ? ": read back identical to single precision" : ": read back identical")
                     : ": read back DIFFERENT"));
    ok = ok && same;
  }

  // Two cubes side by side, appended and renumbered boundary nodes first.
  struct Pieces {
    // acc carries the grid from one merge call to the next; add brings in each piece and, after
    // the last call, holds the merged grid that is measured and written below.
    INT_ nedge = 0, ntria = 0, nquad = 0, nbnode = 0, ntet = 0, npyr = 0, npri = 0, nhex = 0, nnode = 0;
    INT_ *edge_id = nullptr, *edge = nullptr, *bc = nullptr, *id = nullptr, *rf = nullptr, *tria = nullptr,
         *quad = nullptr, *vol_id = nullptr, *tet = nullptr, *pyr = nullptr, *pri = nullptr, *hex = nullptr;
    double *xyz = nullptr, *spacing = nullptr, *thickness = nullptr;
    // An explicit call instead of a destructor. The pointers are not reset, so it may run only
    // once per object, and nothing may return between the merge and the two calls below.
    void free_all()
    {
      for (INT_ *a : {edge_id, edge, bc, id, rf, tria, quad, vol_id, tet, pyr, pri, hex})
        ug_free(a);
      for (double *a : {xyz, spacing, thickness})
        ug_free(a);
    }
  } acc, add;
  INT_ boundary_nodes = 0;
  {
    // One flag per node, since a node shared by several faces must count once. The flags are 0 or
    // 1, so their sum is the number of distinct boundary nodes; slot 0 stays 0 because the face
    // loops skip the unused first entries.
    std::vector<char> on_face(static_cast<std::size_t>(g.nnode) + 1, 0);
    for (std::size_t i = 3; i < g.tria.size(); ++i)
      on_face[g.tria[i]] = 1;
    for (std::size_t i = 4; i < g.quad.size(); ++i)
      on_face[g.quad[i]] = 1;
    for (char c : on_face)
      boundary_nodes += c;
  }
  int status = 0;
  for (int piece = 0; piece < 2 && status == 0; ++piece) {
    add.ntria = g.ntria;
    add.nquad = g.nquad;
    add.nbnode = boundary_nodes;
    add.ntet = g.ntet;
    add.npyr = g.npyr;
    add.npri = g.npri;
    add.nhex = g.nhex;
    add.nnode = g.nnode;
    // Fresh copies are needed on each pass: the merge gets the addresses of these pointers and may
    // replace them, and g must stay unchanged for the second piece and the quality check.
    add.id = copy_ints(g.surf_id);
    add.tria = copy_ints(g.tria);
    add.quad = copy_ints(g.quad);
    add.tet = copy_ints(g.tet);
    add.pyr = copy_ints(g.pyr);
    add.pri = copy_ints(g.pri);
    add.hex = copy_ints(g.hex);
    // The shift equals the piece number: 0 leaves the first cube in place, 1 puts the second
    // against its x = 1 side.
    add.xyz = copy_reals(g.xyz, piece);
    status = ru3_merge_mesh(
        piece, &add.nedge, &add.ntria, &add.nquad, &add.nbnode, &add.ntet, &add.npyr, &add.npri, &add.nhex,
        &add.nnode, piece + 1, &add.edge_id, &add.edge, &add.bc, &add.id, &add.rf, &add.tria, &add.quad,
        &add.vol_id, &add.tet, &add.pyr, &add.pri, &add.hex, &add.xyz, &add.spacing, &add.thickness,
        &acc.nedge, &acc.ntria, &acc.nquad, &acc.nbnode, &acc.ntet, &acc.npyr, &acc.npri, &acc.nhex,
        &acc.nnode, &acc.edge_id, &acc.edge, &acc.bc, &acc.id, &acc.rf, &acc.tria, &acc.quad, &acc.vol_id,
        &acc.tet, &acc.pyr, &acc.pri, &acc.hex, &acc.xyz, &acc.spacing, &acc.thickness);
  }
  if (status == 0) {
    INT_ highest = 0;
    // The merged grid has nbnode distinct boundary nodes, so they fill the numbers 1 to nbnode
    // exactly when the highest number used by a face equals nbnode. With 5 such nodes and a
    // highest number of 7, some interior node would sit among them.
    ru3_nnodeb(add.ntria, add.nquad, &highest, add.tria, add.quad);
    const double volume =
        ru3_tvolm(add.ntet, add.npyr, add.npri, add.nhex, add.tet, add.pyr, add.pri, add.hex, add.xyz) / 6.0;
    say(ug_sprintf(
        "two_cubes.lb8.ugrid: %i nodes, boundary nodes 1 to %i first%s, %i trias, %i quads, %i elements, "
        "volume %.6f",
        add.nnode, add.nbnode, highest == add.nbnode ? "" : " (NOT)", add.ntria, add.nquad,
        add.ntet + add.npyr + add.npri + add.nhex, volume));
    say(ug_sprintf(
        "two_cubes.lb8.ugrid: the touching sides kept twice: %i nodes and %i faces on x = 1",
        [&] {
          INT_ n = 0;
          // Counts the nodes of both cubes, as coincident nodes are not joined by this merge; the
          // tolerance absorbs rounding in the coordinates.
          for (INT_ i = 1; i <= add.nnode; ++i)
            n += std::fabs(add.xyz[3 * i] - 1.0) < 1e-12;
          return n;
        }(),
        [&] {
          INT_ n = 0;
          for (INT_ q = 1; q <= add.nquad; ++q) {
            bool all = true;
            for (int k = 0; k < 4; ++k)
              all = all && std::fabs(add.xyz[3 * add.quad[4 * q + k]] - 1.0) < 1e-12;
            // A face counts only if all its corners lie on the plane, which leaves out the side
            // faces that merely touch x = 1 with an edge.
            n += all;
          }
          for (INT_ t = 1; t <= add.ntria; ++t) {
            bool all = true;
            for (int k = 0; k < 3; ++k)
              all = all && std::fabs(add.xyz[3 * add.tria[3 * t + k]] - 1.0) < 1e-12;
            n += all;
          }
          return n;
        }()));
    ok = ok && highest == add.nbnode;
    status = ru3_write_grid_file(dir + "/two_cubes.lb8.ugrid", 0, 1, 0, add.nnode, add.nquad, add.ntria,
                                 add.nhex, add.npyr, add.npri, add.ntet, add.id, add.quad, add.tria, add.hex,
                                 add.vol_id, add.pyr, add.pri, add.tet, add.xyz);
    files.push_back("two_cubes.lb8.ugrid");
  }
  // Both grids are released before status is looked at, so that a failed merge or write frees them
  // too.
  acc.free_all();
  add.free_all();
  if (status != 0)
    return 1;

  // Two Kuhn-split blocks, [0,1]^3 and [1,2]x[0,1]^2, glued: the coincident
  // nodes of the shared side merged, its trias (now interior) removed.
  {
    glue_fixture::GlueGrid a, b;
    const MixedGrid k = fixtures::kuhn_grid(6);
    glue_fixture::glue_fill(a, k, 0.0);
    glue_fixture::glue_fill(b, k, 1.0);
    // Taken before the glue, because a then holds the joined grid and the numbers of removed nodes
    // and trias are differences against these sums.
    const INT_ nodes = a.nnode + b.nnode, trias = a.ntria + b.ntria;
    status = glue_fixture::glue_run(a, b, 1, 1, 0, 1);
    if (status != 0)
      return 1;
    INT_ highest = 0;
    ru3_nnodeb(a.ntria, a.nquad, &highest, a.tria, a.quad);
    INT_ *neighbours = nullptr;
    // The neighbour table must exist before ru3_chk can examine it, so the check is skipped when
    // building the table fails; either way check ends up nonzero on failure.
    int check = ru3_ieliel2(a.ntet, a.nnode, a.tet, &neighbours);
    if (check == 0)
      check = ru3_chk(0, 1, 0, a.ntet, a.nnode, neighbours, 0.0, a.tet, a.xyz);
    ug_free(neighbours);
    // The two unit blocks should add up to 2. The value is printed for the reader only; the node
    // order and the neighbour check decide ok.
    const double volume = ru3_tvolm(a.ntet, 0, 0, 0, a.tet, nullptr, nullptr, nullptr, a.xyz) / 6.0;
    say(ug_sprintf(
        "glued.lb8.ugrid: %i nodes (%i fewer), %i trias (%i fewer), %i tets, boundary nodes 1 to %i "
        "first%s, volume %.6f, neighbours and volumes %s",
        a.nnode, nodes - a.nnode, a.ntria, trias - a.ntria, a.ntet, a.nbnode,
        highest == a.nbnode ? "" : " (NOT)", volume, check == 0 ? "valid" : "INVALID"));
    ok = ok && highest == a.nbnode && check == 0;
    // One entry per tet plus the unused slot 0, all with volume ID 1; it hides the cube's vol_id
    // of the outer scope, which has a different length.
    std::vector<INT_> vol_id(static_cast<std::size_t>(a.ntet) + 1, 1);
    status =
        ru3_write_grid_file(dir + "/glued.lb8.ugrid", 0, 1, 0, a.nnode, 0, a.ntria, 0, 0, 0, a.ntet, a.f[0],
                            nullptr, a.tria, nullptr, vol_id.data(), nullptr, nullptr, a.tet, a.xyz);
    if (status != 0)
      return 1;
    files.push_back("glued.lb8.ugrid");
  }

  for (const std::string &base : files) {
    std::string out;
    const int rc = run_python({"/usr/bin/python3", "-c", Meshio_Script, dir + "/" + base}, &out);
    if (!out.empty() && out.back() == '\n')
      out.pop_back();
    say("meshio reads " + base + ": " + out);
    // Any nonzero result counts as a failure, including status 3, so a machine without
    // python3-meshio ends with exit status 1.
    ok = ok && rc == 0;
  }

  // Quality check of the cube with the neighbour volume ratio.
  {
    // Registers the parameter set of the quality check, which has to be in place before ru3_qchk
    // parses "mqchk=2" from its argument list.
    ug_set_prog_param_function2(ru3_qchk_initialize_param);
    char arg0[] = "volgrid_demo", arg1[] = "mqchk=2";
    char *qargv[] = {arg0, arg1, nullptr};
    say("ru3_qchk2 with mqchk=2 on mixed_cube(4):");
    if (ru3_qchk(2, qargv, g.ntria, g.nquad, g.ntet, g.npyr, g.npri, g.nhex, g.nnode, 0, g.tria.data(),
                 g.quad.data(), nullptr, g.tet.data(), g.pyr.data(), g.pri.data(), g.hex.data(), nullptr,
                 nullptr, g.xyz.data()) != 0)
      return 1;
  }
  // The cube's boundary as quads, split into trias and checked; then the
  // same surface with one tria taken away.
  {
    const MixedGrid s = fixtures::cube_surface(4, true);
    INT_ ntria = 0, nquad = s.nquad;
    INT_ err = 0;
    // The surface starts without trias, so tria holds only the unused slot 0; ru3_qtria takes its
    // address, as it does for id, and can put larger arrays in their place.
    INT_ *tria = ug_alloc_array<INT_>(&err, 3), *id = copy_ints(s.surf_id), *bc = nullptr, *rf = nullptr,
         *rec = nullptr;
    std::vector<INT_> quad = s.quad;
    if (err != 0 || !id)
      return 1;
    if (ru3_qtria(0, 0, &ntria, &nquad, &bc, &id, nullptr, &tria, quad.data(), &rec, &rf, s.xyz.data()) != 0)
      return 1;
    say(ug_sprintf("ru3_qtria: %i quads of the cube's boundary into %i trias", s.nquad, ntria));
    // Checks the first n trias of the shared id and tria arrays, so passing a smaller n drops
    // trias from the end without copying the surface. Returns the status together with the face
    // marks.
    auto check = [&](INT_ n) {
      std::vector<INT_> bcs(static_cast<std::size_t>(n) + 1, 1), rfs(static_cast<std::size_t>(n) + 1, 0);
      std::vector<INT_> nbr(3 * (static_cast<std::size_t>(n) + 1)), w1(n + 1), w2(n + 1), w3(n + 1),
          node_work(static_cast<std::size_t>(s.nnode) + 2);
      // Sized for the larger of the face and node counts, plus the unused slot 0.
      std::vector<INT_> mark(std::max<std::size_t>(n, s.nnode) + 1, 0);
      RU3_Chkbsurf_Param p;
      p.Check_Mode = 1;
      INT_ *list = nullptr, max_list = 0, low = 0;
      const int rc = ru3_chkbsurf(p, n, s.nnode, &max_list, &low, bcs.data(), id, tria, rfs.data(),
                                  node_work.data(), &list, w1.data(), w2.data(), w3.data(), nbr.data(),
                                  mark.data(), s.xyz.data(), nullptr, nullptr, nullptr, nullptr);
      ug_free(list);
      return std::make_pair(rc, mark);
    };
    const auto whole = check(ntria);
    say(ug_sprintf("ru3_chkbsurf: the cube's boundary (%i trias): %i", ntria, whole.first));
    // Take the last tria away: its three neighbours get an open edge.
    const INT_ open_n = ntria - 1;
    auto open = check(open_n);
    INT_ marked = 0;
    for (INT_ f = 1; f <= open_n; ++f)
      marked += open.second[f] == -1;
    say(ug_sprintf("ru3_chkbsurf: the same less one tria: %i, %i faces marked", open.first, marked));
    // The writer reports a file it could not write and leaves the former
    // one: only a file it says it wrote is this run's to read back.
    const std::string fail = dir + "/cube_open.FAIL.surf";
    const bool written = ru3_write_surf_grid_error_file(dir + "/cube_open", open.first, s.nnode, open_n,
                                                        open.second.data(), nullptr, id, tria, s.xyz.data());
    // Stays false when no file was written, which makes the final test of this stage fail.
    bool exact = false;
    INT_ minus = 0;
    if (!written) {
      say("cube_open.FAIL.surf: NOT written by this run");
    } else {
      // Read the file back: ID -1 on exactly the marked faces.
      std::ifstream in(fail);
      // If the file cannot be opened these stay 0, nt then differs from open_n, and exact becomes
      // false.
      INT_ nt = 0, nq = 0, nn = 0;
      in >> nt >> nq >> nn;
      std::string line;
      // Takes the rest of the header line; without it the first getline of the node loop would
      // return that remainder and the faces would be read one line too early.
      std::getline(in, line);
      for (INT_ i = 0; i < nn; ++i)
        std::getline(in, line);
      exact = nt == open_n;
      for (INT_ f = 1; f <= nt && exact; ++f) {
        INT_ a, b, c, fid;
        in >> a >> b >> c >> fid;
        std::getline(in, line);
        minus += fid == -1;
        // Tests both directions: a marked face without ID -1 and an unmarked face with it each end
        // the loop.
        exact = (fid == -1) == (open.second[f] == -1);
      }
      say(ug_sprintf("cube_open.FAIL.surf: %i faces with ID -1, %s", minus,
                     exact ? "exactly the marked ones" : "NOT the marked ones"));
    }
    // The whole surface must pass with 0 and the open one must be refused with status 200308.
    // Requiring marked > 0 keeps the comparison from succeeding on a file and a mark array that
    // both show no bad face.
    ok = ok && whole.first == 0 && open.first == 200308 && exact && minus == marked && marked > 0;
    for (INT_ *a : {tria, id, bc, rf, rec})
      ug_free(a);
  }
  say(ok ? "all grids came back" : "some grids did NOT come back");
  return ok ? 0 : 1;
}
