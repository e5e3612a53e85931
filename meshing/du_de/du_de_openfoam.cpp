// OpenFOAM polyMesh writer: the five ASCII files "points", "faces",
// "owner", "neighbour" and "boundary" of a face-based grid, cells numbered
// by a breadth-first search, interior faces ordered by owner and neighbour,
// every face turned to point out of its owner, one patch per surface ID.
#include "du_de.h"
#include "du_de_internal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

// Returns 1 so that a caller can report and leave in one statement.
int foam_error(const char *text)
{
  ug_error_line(text);
  return 1;
}

// The extraction's arrays, freed on every path.
struct FoamRecords {
  INT_ nt = 0, nq = 0, nid = 0;
  INT_ *count = nullptr, *trias = nullptr, *quads = nullptr;
  ~FoamRecords()
  {
    ug_free(count);
    ug_free(trias);
    ug_free(quads);
  }
};

// One face: its nodes (the fourth 0 for a tria), the surface ID (0 for an
// interior face), and its cells in the grid's numbering (b 0 on the
// boundary).
struct FoamFace {
  std::array<INT_, 4> v;
  INT_ nv, id, a, b;
};

// The banner and the FoamFile dictionary that open each of the five files. An empty note leaves
// its entry out.
void foam_header(Out &o, const char *cls, const char *object, const std::string &note)
{
  o.text("/*--------------------------------*- C++ -*----------------------------------*\\\n"
         "| =========                 |                                                 |\n"
         "| \\\\      /  F ield         | OpenFOAM: The Open Source CFD Toolbox           |\n"
         "|  \\\\    /   O peration     | Version:  1.7.1                                 |\n"
         "|   \\\\  /    A nd           | Web:      %-38s|\n"
         "|    \\\\/     M anipulation  |                                                 |\n"
         "\\*---------------------------------------------------------------------------*/\n",
         "www.openfoam.com");
  o.text("FoamFile\n{\n    version     2.0;\n    format      ascii;\n    class       %s;\n", cls);
  if (!note.empty())
    o.text("    note        \"%s\";\n", note.c_str());
  o.text("    location    \"constant/polyMesh\";\n    object      %s;\n}\n", object);
  o.text("// * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * //\n\n\n");
}

// Closes the list that the caller opened with "(" after the header; the points file gets an extra
// line break before the bracket.
void foam_footer(Out &o, bool points)
{
  o.text(points ? "\n)\n\n\n" : ")\n\n\n");
  o.text("// ************************************************************************* //\n");
}

} // namespace

// The face list is built, numbered, ordered and turned in memory before a file is opened, so a
// grid that cannot be converted fails without output. Returns 0 on success and 1 after a reported
// error.
int du_de_write_OpenFOAM_cpp(const std::string &Directory, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                             INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                             INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                             const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                             const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                             const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                             const double *Coordinates)
{
  const INT_ N = Number_of_Nodes;
  FoamRecords r;
  if (ru3_extract_faces_from_volume_elements_cpp(
          Number_of_Surf_Quads, Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5,
          Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity,
          Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
          Vol_Tet_Connectivity, &r.nt, &r.nq, &r.nid, &r.count, &r.trias, &r.quads) != 0)
    return foam_error("unable to extract faces for OpenFOAM grid file");

  const INT_ nface = r.nt + r.nq;
  // The old cell numbers run from 1 through the tets, the five-node, the six-node and the
  // eight-node elements. The centre computation below counts the cells in the same order.
  const INT_ ncell = Number_of_Vol_Tets + Number_of_Vol_Pents_5 + Number_of_Vol_Pents_6 + Number_of_Vol_Hexs;
  INT_ err = 0;
  // The allocations share err, which is tested once after the last. Sizes are formed in 64 bits,
  // since twice the face count may not fit an INT_.
  ug_unique_ptr<FoamFace> faces(ug_alloc_array<FoamFace>(&err, ug_entries(nface)));
  ug_unique_ptr<INT_> first(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{ncell} + 2)));
  ug_unique_ptr<INT_> adjacent(ug_alloc_array<INT_>(&err, ug_entries(2 * std::int64_t{nface})));
  ug_unique_ptr<INT_> number(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{ncell} + 1)));
  ug_unique_ptr<INT_> by_number(ug_alloc_array<INT_>(&err, ug_entries(ncell)));
  // A cell can be queued once through each of its interior faces before it is numbered, so the
  // queue has room for two entries per face besides the cells.
  ug_unique_ptr<INT_> queue(
      ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{ncell} + 2 * std::int64_t{nface})));
  ug_unique_ptr<INT_> order(ug_alloc_array<INT_>(&err, ug_entries(nface)));
  ug_unique_ptr<double> centre(ug_alloc_array<double>(&err, ug_entries(std::int64_t{ncell} + 1, 3)));
  // Negative counts fail the allocations above already; said here too, so
  // that the copies below are seen to have a size.
  if (err || ncell < 0 || nface < 0)
    return foam_error("unable to extract faces for OpenFOAM grid file");

  // Faces from the record pairs: tria faces, then quad faces.
  FoamFace *fc = faces.get();
  for (INT_ k = 0; k < nface; ++k) {
    const bool tria = k < r.nt;
    const int w = tria ? 3 : 4;
    const INT_ *p =
        tria ? r.trias + 10 * static_cast<std::size_t>(k) : r.quads + 12 * static_cast<std::size_t>(k - r.nt);
    // A record is two halves of w + 2 integers, and the entry after each half's nodes tells what
    // lies on that side. For a tria these are entries 3 and 8, for a quad 4 and 10.
    const INT_ o0 = p[w], o1 = p[2 * w + 2];
    FoamFace &f = fc[k];
    f.v = {p[0], p[1], p[2], tria ? 0 : p[3]};
    f.nv = w;
    // A negative first entry is a surface ID with its sign turned. The pair -3, 17 gives ID 3 and
    // cell 17 with b = 0, while 5, 9 gives an interior face between cells 5 and 9.
    f.id = o0 < 0 ? -o0 : 0;
    f.a = o0 < 0 ? o1 : o0;
    f.b = o0 < 0 ? 0 : o1;
  }

  // Each cell's faces in face order (compressed rows).
  INT_ *fi = first.get(), *adj = adjacent.get();
  // Counts go in one place ahead, so that the running sum turns them into row starts. Two cells of
  // four faces each give 0, 0, 4, 8: the row of cell 1 starts at 0 and that of cell 2 at 4.
  std::fill(fi, fi + ncell + 2, 0);
  for (INT_ k = 0; k < nface; ++k) {
    ++fi[fc[k].a + 1];
    if (fc[k].b)
      ++fi[fc[k].b + 1];
  }
  for (INT_ c = 1; c <= ncell + 1; ++c)
    fi[c] += fi[c - 1];
  {
    // Holds the next free place in each cell's row, which leaves the row starts in fi untouched.
    INT_ *fill = queue.get(); // free until the search below
    std::copy(fi, fi + ncell + 1, fill);
    for (INT_ k = 0; k < nface; ++k) {
      adj[fill[fc[k].a]++] = k;
      if (fc[k].b)
        adj[fill[fc[k].b]++] = k;
    }
  }
  // fi[c] .. fi[c + 1] - 1 are the faces of cell c.

  // Breadth-first numbering from each cell not yet reached, in old order.
  INT_ *nb = number.get(), *inv = by_number.get(), *qu = queue.get();
  // -1 marks a cell without a new number, as 0 is the first number given out.
  std::fill(nb, nb + ncell + 1, -1);
  INT_ next = 0;
  // The outer loop starts another search in each part of the grid that earlier ones did not reach,
  // so a grid of separate pieces is numbered without gaps. The queue is used afresh every time.
  for (INT_ start = 1; start <= ncell; ++start) {
    if (nb[start] >= 0)
      continue;
    std::size_t head = 0, tail = 0;
    qu[tail++] = start;
    while (head < tail) {
      const INT_ c = qu[head++];
      // A cell may have been queued through several faces; the later copies are dropped here.
      if (nb[c] >= 0)
        continue;
      // inv leads from new to old numbers and nb from old to new.
      inv[next] = c;
      nb[c] = next++;
      for (INT_ j = fi[c]; j < fi[c + 1]; ++j) {
        const FoamFace &f = fc[adj[j]];
        if (!f.b)
          continue;
        const INT_ other = f.a == c ? f.b : f.a;
        if (nb[other] < 0)
          qu[tail++] = other;
      }
    }
  }

  // Interior faces by owner, then neighbour (new numbers).
  INT_ *ord = order.get();
  // Counts the interior faces. They fill the front of ord, and the boundary faces are added behind
  // them later.
  INT_ nint = 0;
  for (INT_ n = 0; n < ncell; ++n) {
    const INT_ c = inv[n];
    const INT_ from = nint;
    for (INT_ j = fi[c]; j < fi[c + 1]; ++j) {
      const FoamFace &f = fc[adj[j]];
      // An interior face is taken from its lower-numbered cell and passed over from the other, so
      // it enters the list once. The tests here still use the old cell numbers and b = 0 for a
      // boundary face.
      if (f.b && nb[f.a == c ? f.b : f.a] > n)
        ord[nint++] = adj[j];
    }
    // The new number of the cell across face k from c.
    const auto other = [&](INT_ k) { return nb[fc[k].a == c ? fc[k].b : fc[k].a]; };
    // Owners already come in rising order from the outer loop, so just this owner's stretch needs
    // sorting by neighbour.
    std::sort(ord + from, ord + nint, [&](INT_ x, INT_ y) { return other(x) < other(y); });
    // After the sort, faces with the same neighbour stand side by side, so comparing adjacent
    // entries finds them.
    for (INT_ k = from + 1; k < nint; ++k)
      if (other(ord[k]) == other(ord[k - 1])) {
        // Two faces between one pair of cells: no polyMesh has that.
        return foam_error("unable to extract faces for OpenFOAM grid file");
      }
  }
  // The numbers are replaced after the ordering above, which looks cells up by their old ones. The
  // lower new number becomes the owner: old cells with new numbers 8 and 3 give a = 3, b = 8.
  for (INT_ k = 0; k < nface; ++k) {
    FoamFace &f = fc[k];
    if (f.b) {
      const INT_ lo = std::min(nb[f.a], nb[f.b]), hi = std::max(nb[f.a], nb[f.b]);
      f.a = lo;
      f.b = hi;
    } else {
      f.a = nb[f.a];
      f.b = -1;
    }
  }

  // Cell centres (new numbers), then every face turned out of its owner.
  double *g = centre.get();
  // The centres are summed in place, so they have to start from zero.
  std::fill(g, g + 3 * (static_cast<std::size_t>(ncell) + 1), 0.0);
  INT_ cell = 0;
  // The centre is the mean of the element's nodes. cell keeps counting from one call to the next,
  // so the four calls must follow the old cell numbering.
  const auto add_centres = [&](INT_ count, const INT_ *conn, int width) {
    for (INT_ e = 1; e <= count; ++e) {
      double *x = g + 3 * static_cast<std::size_t>(nb[++cell]);
      for (int k = 0; k < width; ++k)
        for (int c = 0; c < 3; ++c)
          x[c] += Coordinates[at(conn[at(e, width) + k], 3) + c] / width;
    }
  };
  add_centres(Number_of_Vol_Tets, Vol_Tet_Connectivity, 4);
  add_centres(Number_of_Vol_Pents_5, Vol_Pent_5_Connectivity, 5);
  add_centres(Number_of_Vol_Pents_6, Vol_Pent_6_Connectivity, 6);
  add_centres(Number_of_Vol_Hexs, Vol_Hex_Connectivity, 8);
  for (INT_ k = 0; k < nface; ++k) {
    FoamFace &f = fc[k];
    const double *x0 = g + 3 * static_cast<std::size_t>(f.a);
    double d[3][3];
    // Vectors from the owner's centre to the first three nodes, which also stand for the plane of
    // a quad.
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c)
        d[i][c] = Coordinates[at(f.v[i], 3) + c] - x0[c];
    // The scalar triple product is positive when the nodes turn counterclockwise seen from outside
    // the owner. Vectors (1,0,0), (0,1,0), (0,0,1) give 1; with the last two exchanged they give
    // -1.
    const double triple = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                          d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                          d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
    // One exchange reverses either kind: tria 1 2 3 becomes 1 3 2, and quad 1 2 3 4 becomes 3 2 1
    // 4, which keeps its sides and runs the other way round.
    if (triple < 0)
      std::swap(f.v[f.nv == 3 ? 1 : 0], f.v[2]);
  }

  // Boundary faces by surface ID, the largest first; trias before quads of
  // one ID, each kind by its nodes.
  INT_ nbf = 0;
  // Boundary faces are now known by b below 0. They go behind the interior faces, as startFace in
  // the boundary file needs one unbroken stretch per patch.
  for (INT_ k = 0; k < nface; ++k)
    if (fc[k].b < 0)
      ord[nint + nbf++] = k;
  // The node lists are compared as they stand after the turning above, so that step has to come
  // first.
  std::sort(ord + nint, ord + nint + nbf, [&](INT_ x, INT_ y) {
    const FoamFace &p = fc[x], &q = fc[y];
    if (p.id != q.id)
      return p.id > q.id;
    if (p.nv != q.nv)
      return p.nv < q.nv;
    return std::lexicographical_compare(p.v.begin(), p.v.begin() + p.nv, q.v.begin(), q.v.begin() + q.nv);
  });
  // A patch is a run of one ID. The test for k == nint comes first so that the first boundary face
  // is not compared with an interior one, or with an entry before the array.
  INT_ npatch = 0;
  for (INT_ k = nint; k < nface; ++k)
    if (k == nint || fc[ord[k]].id != fc[ord[k - 1]].id)
      ++npatch;

  // An empty Directory gives the bare file name, relative to the current folder.
  const auto name = [&](const char *file) {
    return Directory.empty() ? std::string(file) : (std::filesystem::path(Directory) / file).string();
  };
  // The five files go in place together (UG_Atomic_File_Set), so that a
  // failure leaves the former polyMesh whole.
  UG_Atomic_File_Set set;
  UG_Atomic_File *files[5] = {};
  const char *const file_names[5] = {"points", "faces", "owner", "neighbour", "boundary"};
  // The five streams are opened before anything is written to one of them, so a file that cannot
  // be opened ends the write early and without a commit.
  for (int k = 0; k < 5; ++k) {
    files[k] = &set.add(name(file_names[k]));
    if (!files[k]->stream()) {
      ug_error_line(ug_sprintf("unable to open OpenFOAM %s file %s: %s", file_names[k],
                               du_de_detail::shown(files[k]->target()).c_str(), std::strerror(errno))
                        .c_str());
      return 1;
    }
  }
  UG_Atomic_File &points = *files[0], &face_file = *files[1], &owner = *files[2], &neighbour = *files[3],
                 &boundary = *files[4];

  // The first file whose write failed, and why.
  std::string failed_file;
  int failed_reason = 0;
  // Keeps the name and errno of the first failure only, read right after finish because later
  // calls may change errno.
  const auto finished = [&](Out &o, const UG_Atomic_File &file) {
    if (o.finish())
      return true;
    if (failed_file.empty()) {
      failed_reason = errno;
      failed_file = file.target();
    }
    return false;
  };
  bool ok = true;
  {
    // Each writer lives in its own block and is gone before the files are committed.
    Out o(points.stream(), 1);
    foam_header(o, "vectorField", "points", "");
    o.text("%i\n(\n", N);
    for (INT_ i = 1; i <= N; ++i)
      o.text("(%.15g %.15g %.15g)\n", Coordinates[at(i, 3)], Coordinates[at(i, 3) + 1],
             Coordinates[at(i, 3) + 2]);
    foam_footer(o, true);
    // finished stands before ok so that it runs for every file, even after one has failed.
    ok = finished(o, points) && ok;
  }
  {
    Out o(face_file.stream(), 1);
    foam_header(o, "faceList", "faces", "");
    o.text("%i\n(\n", nface);
    for (INT_ k = 0; k < nface; ++k) {
      // Faces, owner and neighbour are all written through ord, so entry k means the same face in
      // each of them. Node numbers drop by one because the file counts from 0.
      const FoamFace &f = fc[ord[k]];
      if (f.nv == 3)
        o.text("3(%i %i %i)\n", f.v[0] - 1, f.v[1] - 1, f.v[2] - 1);
      else
        o.text("4(%i %i %i %i)\n", f.v[0] - 1, f.v[1] - 1, f.v[2] - 1, f.v[3] - 1);
    }
    foam_footer(o, false);
    ok = finished(o, face_file) && ok;
  }
  // These counts go in the headers of the owner and neighbour files; the other three pass an empty
  // note.
  const std::string note =
      ug_sprintf("nPoints:%d  nCells:%d  nFaces:%d  nInternalFaces:%d", N, ncell, nface, nint);
  // The first pass writes the owners and the second the neighbours. Both have nface entries, and
  // boundary faces get -1 as neighbour.
  for (const bool own : {true, false}) {
    Out o((own ? owner : neighbour).stream(), 1);
    foam_header(o, "labelList", own ? "owner" : "neighbour", note);
    o.text("%i\n(\n", nface);
    for (INT_ k = 0; k < nface; ++k)
      o.text("%i\n", own ? fc[ord[k]].a : fc[ord[k]].b);
    foam_footer(o, false);
    ok = finished(o, own ? owner : neighbour) && ok;
  }
  {
    Out o(boundary.stream(), 1);
    foam_header(o, "polyBoundaryMesh", "boundary", "");
    o.text("%i\n(\n", npatch);
    // With 100 interior faces, then 20 of ID 7 and 10 of ID 2, the patches are fixedWalls_7 with
    // startFace 100 and fixedWalls_2 with startFace 120.
    for (INT_ k = nint; k < nface;) {
      INT_ end = k;
      while (end < nface && fc[ord[end]].id == fc[ord[k]].id)
        ++end;
      // A single patch is named without its ID.
      if (npatch == 1)
        o.text("    fixedWalls\n");
      else
        o.text("    fixedWalls_%d\n", fc[ord[k]].id);
      o.text("    {\n        type            wall;\n        nFaces          %d;\n        startFace       "
             "%d;\n    }\n",
             end - k, k);
      k = end;
    }
    foam_footer(o, false);
    ok = finished(o, boundary) && ok;
  }
  // Returns before the commit, so a failed write does not put the set in place.
  if (!ok) {
    (void)foam_error("error writing OpenFOAM cellShape grid file");
    du_de_detail::file_reason(failed_file, failed_reason);
    return 1;
  }
  // On failure errno is saved before the messages are built, as those calls may change it.
  if (!set.commit()) {
    // The head names the folder and the reason; the next line the member.
    const int reason = errno;
    ug_error_line(ug_sprintf("error writing OpenFOAM cellShape grid files in %s: %s",
                             du_de_detail::shown(Directory.empty() ? "." : Directory).c_str(),
                             std::strerror(reason))
                      .c_str());
    ug_error_message(
        ug_sprintf("*** %s: %s ***", du_de_detail::shown(set.failed()).c_str(), std::strerror(reason)));
    return 1;
  }
  return 0;
}

// Passes its arguments on unchanged and returns the result.
int du_de_write_OpenFOAM(const std::string &Directory, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                         INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                         INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                         const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                         const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                         const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                         const double *Coordinates)
{
  return du_de_write_OpenFOAM_cpp(Directory, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias,
                                  Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
                                  Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity,
                                  Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                                  Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
}
