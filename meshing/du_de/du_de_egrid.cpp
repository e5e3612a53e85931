// EnSight Gold geometry writer ("C Binary"): one part per surface ID and
// face kind, one part for the volume grid, and the companions named after
// the case: the node map of the surface parts and the case file.
#include "du_de.h"
#include "du_de_internal.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

int egrid_error(const char *text)
{
  ug_error_line(text);
  return 1;
}

// A text record: the text, its NUL, zeros to 80 bytes.
void egrid_text(Out &o, const std::string &text)
{
  // At most 79 characters are copied into the zeroed buffer, so the last byte stays NUL and a
  // longer text is cut.
  char record[80] = {};
  std::memcpy(record, text.data(), std::min<std::size_t>(text.size(), 79));
  o.bytes(record, 80);
}

void egrid_ints(Out &o, const INT_ *v, std::size_t n)
{
  for (std::size_t k = 0; k < n; ++k)
    o.i4(v[k]);
}

// The message, then the file and the reason on the line after it.
int egrid_file_error(const char *text, const std::string &file, int reason)
{
  // The caller passes errno as an argument, so its value is taken before the calls here can change
  // it.
  ug_error_line(text);
  ug_error_message(ug_sprintf("*** %s: %s ***", du_de_detail::shown(file).c_str(), std::strerror(reason)));
  return 1;
}

} // namespace

int du_de_write_egrid(FILE *Grid_File, const std::string &Case_Name, INT_ Number_of_Nodes,
                      INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                      INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                      const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                      const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                      const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                      const INT_ *Vol_Tet_Connectivity, const double *Coordinates, UG_Atomic_File_Set *Set,
                      const std::string &Folder)
{
  const INT_ N = Number_of_Nodes, T = Number_of_Surf_Trias, Q = Number_of_Surf_Quads;
  Out o(Grid_File, 1);
  egrid_text(o, "C Binary");
  egrid_text(o, "Ensight Unstructured Data");
  egrid_text(o, "Geometry File = " + Case_Name);
  egrid_text(o, "node id given");
  egrid_text(o, "element id assign");

  // The boundary faces in order of surface ID, trias before quads of one
  // ID and each kind in stored order: a part is a run of this list.
  INT_ err = 0;
  // Negative counts are raised to zero before the cast, which would otherwise turn them into a
  // huge size.
  const std::size_t nface = static_cast<std::size_t>(std::max(T, 0) + std::max(Q, 0));
  ug_unique_ptr<INT_> order(ug_alloc_array<INT_>(&err, std::max<std::size_t>(nface, 1)));
  // The two arrays are inverse maps for the part being written: local leads from a grid node to
  // its number in the part, nodes from that number back to the grid node. Both are indexed from 1.
  ug_unique_ptr<INT_> local(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{N} + 1)));
  ug_unique_ptr<INT_> nodes(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{N} + 1)));
  if (err)
    return egrid_error("unable to malloc Ensight grid file work array");
  INT_ *f = order.get();
  // One numbering covers both kinds: 1..T are trias and T+1..T+Q are quads, which is also how
  // Surf_ID_Flag is indexed.
  std::iota(f, f + nface, 1);
  // Stability keeps the stored order within one ID and kind. With T = 2, Q = 1 and IDs 2, 1, 1 the
  // order becomes 2, 3, 1: the tria of ID 1, the quad of ID 1, then the tria of ID 2.
  std::stable_sort(f, f + nface, [&](INT_ a, INT_ b) {
    const bool qa = a > T, qb = b > T;
    return Surf_ID_Flag[a] != Surf_ID_Flag[b] ? Surf_ID_Flag[a] < Surf_ID_Flag[b] : qa < qb;
  });
  INT_ nparts = 0;
  // A part starts where the ID or the kind changes; the order 2, 3, 1 of the example gives three
  // parts. They are counted ahead because the node map opens with their number, and the test must
  // agree with the one that ends a run below.
  for (std::size_t i = 0; i < nface; ++i)
    if (i == 0 || Surf_ID_Flag[f[i]] != Surf_ID_Flag[f[i - 1]] || (f[i] > T) != (f[i - 1] > T))
      ++nparts;

  const std::string files = Folder.empty() ? Case_Name : (std::filesystem::path(Folder) / Case_Name).string();
  const std::string map_name = files + ".ensight.nmap", case_name = files + ".case";
  // The companions go in place with the geometry (Set), or at least
  // together (a set of their own).
  UG_Atomic_File_Set own;
  // With a Set from the caller, committing is left to the caller; the local set is committed at
  // the end of this function and otherwise stays unused.
  UG_Atomic_File_Set &set = Set ? *Set : own;
  ug_backup_file_before_write(map_name);
  UG_Atomic_File &map_file = set.add(map_name);
  if (!map_file.stream())
    return egrid_file_error("error opening Ensight node map data file", map_name, errno);
  Out m(map_file.stream(), 1);
  // The map header carries the volume cell count after the part count; the same sum later decides
  // whether a volume part is written.
  const INT_ nvol = Number_of_Vol_Hexs + Number_of_Vol_Pents_5 + Number_of_Vol_Pents_6 + Number_of_Vol_Tets;
  m.i4(nparts);
  m.i4(nvol);

  INT_ part = 0;
  INT_ *lo = local.get(), *nd = nodes.get();
  // A nonzero entry means that the node is used by the current part, so the array has to be all
  // zero whenever a part begins.
  std::fill(lo, lo + N + 1, 0);
  for (std::size_t first = 0; first < nface;) {
    const INT_ id = Surf_ID_Flag[f[first]];
    const bool quad = f[first] > T;
    std::size_t last = first;
    // Since the faces are sorted by ID and kind, one forward scan finds the whole part as [first,
    // last).
    while (last < nface && Surf_ID_Flag[f[last]] == id && (f[last] > T) == quad)
      ++last;
    const int width = quad ? 4 : 3;
    // Quads have their own connectivity array numbered from 1, so T comes off the common face
    // number first.
    const auto face_nodes = [&](INT_ face) {
      return quad ? Surf_Quad_Connectivity + at(face - T, 4) : Surf_Tria_Connectivity + at(face, 3);
    };
    // The part's nodes in ascending order, numbered 1..n.
    for (std::size_t i = first; i < last; ++i)
      for (int k = 0; k < width; ++k)
        lo[face_nodes(f[i])[k]] = 1;
    // The marks become numbers in a pass over the grid nodes. A part touching nodes 9, 4 and 7
    // gets lo[4] = 1, lo[7] = 2, lo[9] = 3, and nd holds 4, 7, 9.
    INT_ n = 0;
    for (INT_ i = 1; i <= N; ++i)
      if (lo[i]) {
        lo[i] = ++n;
        nd[n] = i;
      }
    egrid_text(o, "part");
    o.i4(++part);
    egrid_text(o, ug_sprintf("Surface ID %i %s Faces", id, quad ? "Quad" : "Tria"));
    egrid_text(o, "coordinates");
    o.i4(n);
    // The header announces given node ids, so the numbers 1..n go out ahead of the coordinates.
    for (INT_ i = 1; i <= n; ++i)
      o.i4(i);
    // Coordinates go out by component, all x, then all y, then all z, narrowed to single
    // precision.
    for (int c = 0; c < 3; ++c)
      for (INT_ i = 1; i <= n; ++i)
        o.r4(static_cast<float>(Coordinates[at(nd[i], 3) + c]));
    egrid_text(o, quad ? "quad4" : "tria3");
    o.i4(static_cast<INT_>(last - first));
    // Corners are written as part numbers through lo, so they refer to the coordinate list just
    // written and not to the grid.
    for (std::size_t i = first; i < last; ++i)
      for (int k = 0; k < width; ++k)
        o.i4(lo[face_nodes(f[i])[k]]);
    // The map entry of a part is its face width, surface ID and node count, then the grid nodes in
    // part order. Part node i can thus be traced back to grid node nd[i].
    m.i4(width);
    m.i4(id);
    m.i4(n);
    egrid_ints(m, nd + 1, static_cast<std::size_t>(n));
    // Only the nodes of this part are cleared, which restores the all-zero state. A leftover mark
    // would put a foreign node into the next part.
    for (INT_ i = 1; i <= n; ++i)
      lo[nd[i]] = 0;
    first = last;
  }
  if (!m.finish())
    return egrid_error("error writing Ensight node map data file");

  // A grid of surface faces alone ends after its surface parts. The volume part contains the full
  // node list, so its cells use grid numbers unchanged.
  if (nvol > 0) {
    egrid_text(o, "part");
    o.i4(++part);
    egrid_text(o, "Entire Mesh");
    egrid_text(o, "coordinates");
    o.i4(N);
    for (INT_ i = 1; i <= N; ++i)
      o.i4(i);
    for (int c = 0; c < 3; ++c)
      for (INT_ i = 1; i <= N; ++i)
        o.r4(static_cast<float>(Coordinates[at(i, 3) + c]));
    // Writes one cell type, or nothing when its count is zero. The positions are 1-based places in
    // the stored cell, listed in the order of output.
    const auto block = [&](const char *label, INT_ count, const INT_ *conn, int width,
                           std::initializer_list<int> positions) {
      if (count <= 0)
        return;
      egrid_text(o, label);
      o.i4(count);
      for (INT_ e = 1; e <= count; ++e)
        for (int p : positions)
          o.i4(conn[at(e, width) + p - 1]);
    };
    block("tetra4", Number_of_Vol_Tets, Vol_Tet_Connectivity, 4, {1, 2, 3, 4});
    // The stored five-node cell has its apex in third place, while pyramid5 wants it last. Nodes a
    // b c d e go out as b a d e c.
    block("pyramid5", Number_of_Vol_Pents_5, Vol_Pent_5_Connectivity, 5, {2, 1, 4, 5, 3});
    block("penta6", Number_of_Vol_Pents_6, Vol_Pent_6_Connectivity, 6, {1, 2, 3, 4, 5, 6});
    block("hexa8", Number_of_Vol_Hexs, Vol_Hex_Connectivity, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  }
  // The geometry is finished before the case file is opened, so a failed write returns without
  // creating a case file that points to it.
  if (!o.finish())
    return egrid_error("error writing Ensight grid file");

  // The model line names the geometry beside the case file, without the
  // directory both stand in.
  ug_backup_file_before_write(case_name);
  UG_Atomic_File &case_file = set.add(case_name);
  if (!case_file.stream())
    return egrid_file_error("error opening Ensight case file", case_name, errno);
  Out c(case_file.stream(), 1);
  // Case_Name may hold a directory, which filename() strips: "runs/wing" gives "model:
  // wing.egrid".
  c.text("FORMAT\ntype: ensight gold\nGEOMETRY\nmodel: %s.egrid\n",
         std::filesystem::path(Case_Name).filename().string().c_str());
  if (!c.finish())
    return egrid_error("error writing Ensight case file");
  // Without a caller's set both companions are put in place here. errno is saved at once, before
  // the string work below can overwrite it.
  if (!Set && !own.commit()) {
    const int reason = errno;
    // The set names the file that failed, and that name picks the matching message.
    return egrid_file_error(own.failed() == map_name ? "error writing Ensight node map data file"
                                                     : "error writing Ensight case file",
                            own.failed(), reason);
  }
  return 0;
}
