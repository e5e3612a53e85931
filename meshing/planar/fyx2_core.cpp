// Core mesh of the interior quad core: node numbering and quads of every
// level, the joining of the levels into one core mesh, and the text grid
// files that show the core for debugging.
#include "fyx2_internal.h"
#include "qtb.h"
#include "ug2.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

// Call counter of the per-level debug grids, process-wide, so that the
// file names of one run never repeat.
struct DebugFileState {
  // Raised before use, so the first call writes files with suffix 1.
  int calls = 0;
};
DebugFileState g_fyx2_debug;

// True for anything that isn't a core cell, including positions outside the grid. Callers can
// therefore ask about the neighbour of a border cell, such as i - 1 = 0, without a check of their
// own.
bool core_side(const FYX2_IC_Struct &l, INT_ i, INT_ j)
{
  // The range tests must come first: they stop the evaluation before iflag is read with an index
  // outside the row or the array.
  return i < 1 || i > l.ni || j < 1 || j > l.nj || l.iflag[(j - 1) * l.ni + i] <= 0;
}

// Opens a debug file after keeping a copy of an existing one; the messages
// name it when mmsg is above 0.
FILE *open_debug_file(INT_ mmsg, const std::string &name)
{
  if (mmsg > 0) {
    // Directory and excess length are dropped for the message only; the file itself is opened
    // under the full name.
    std::string base = std::filesystem::path(name).filename().string();
    if (base.size() > 50)
      base.resize(50);
    ug_message(" ");
    ug_message("FYX2     : OUTPUT DEBUG MESH");
    ug_message(" ");
    ug_message(ug_sprintf("FYX2     : Mesh File Name    = %s", base.c_str()));
  }
  (void)ug_backup_file(name);
  return ug_fopen(name, "w");
}

// The counts are those the caller put into the file header; nothing is counted again here.
void close_debug_file(INT_ mmsg, FILE *file, INT_ nodes, INT_ quads)
{
  (void)ug_fclose(file);
  if (mmsg > 0) {
    ug_message(ug_sprintf("FYX2     : Nodes             =%10i", static_cast<int>(nodes)));
    ug_message(ug_sprintf("FYX2     : Quad Faces        =%10i", static_cast<int>(quads)));
  }
}

// The domain boundary nodes, their band nodes, and the band quad of every
// domain edge (nodes numbered after the first g nodes of the file).
void write_band_nodes(FILE *file, const FYX2_BMesh_Struct *b)
{
  // The initial count limits the output to domain nodes, the ones that have df and bv values. The
  // boundary record may already hold the joined core boundary as well when fyx2_write_ugrid_file2
  // gets here.
  const INT_ nb = b->Number_of_Init_Bnd_Nodes;
  for (INT_ p = 1; p <= nb; ++p)
    std::fprintf(file, "%g %g 0.0\n", b->Coordinates[2 * p], b->Coordinates[2 * p + 1]);
  // Each node is moved by cdfn times its spacing along its vertex vector. With cdfn 1.5, df 0.2
  // and bv (0, 1), node (1, 0) gives the band node (1, 0.3).
  for (INT_ p = 1; p <= nb; ++p)
    std::fprintf(file, "%g %g 0.0\n", b->Coordinates[2 * p] + b->cdfn * b->df[p] * b->bv[2 * p],
                 b->Coordinates[2 * p + 1] + b->cdfn * b->df[p] * b->bv[2 * p + 1]);
}

// Relies on write_band_nodes having written its two runs of nb nodes directly after node g: domain
// node p has file number g + p, and its band node g + nb + p.
void write_band_quads(FILE *file, const FYX2_BMesh_Struct *b, INT_ g)
{
  const INT_ nb = b->Number_of_Init_Bnd_Nodes;
  for (INT_ e = 1; e <= b->Number_of_Init_Bnd_Edges; ++e) {
    // Domain edges run with the domain on their left, so going along the edge and back through the
    // band nodes keeps the quad counterclockwise. With g = 12 and nb = 4, edge 1 -> 2 gives 13 14
    // 18 17.
    const INT_ p = b->Bnd_Edge_Connectivity[2 * e], q = b->Bnd_Edge_Connectivity[2 * e + 1];
    std::fprintf(file, "%i %i %i %i\n", static_cast<int>(g + p), static_cast<int>(g + q),
                 static_cast<int>(g + nb + q), static_cast<int>(g + nb + p));
  }
}

} // namespace

// Counts the quads, nodes and boundary edges of each walked level, numbers its nodes in inode and
// allocates the mesh arrays to those sizes. For a 3 x 3 grid of core cells that is 9 quads, 12
// boundary edges and 16 nodes, 12 of them on the boundary.
int fyx2_set_node_map(FYX2_IC_Struct *ic)
{
  int status = 0;
  fyx2_walk_levels(ic, [&](INT_ k) {
    FYX2_IC_Struct &l = ic[k];
    if (l.ni < 1 || l.nj < 1)
      return true;
    const INT_ ni = l.ni, nj = l.nj, nn = (ni + 1) * (nj + 1);
    INT_ *node = l.inode;
    auto at = [&](INT_ i, INT_ j) -> INT_ & { return node[(j - 1) * (ni + 1) + i]; };
    // Whatever inode held in its earlier uses must go, because a 0 left after the marking means
    // that the node touches no core cell.
    std::fill(node, node + nn + 1, 0);
    INT_ quads = 0, edges = 0;
    for (INT_ j = 1; j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i)
        if (!core_side(l, i, j)) {
          ++quads;
          // -2 marks a corner of a core cell, for now taken as interior.
          at(i, j) = at(i + 1, j) = at(i + 1, j + 1) = at(i, j + 1) = -2;
        }
    // Boundary marks need a pass of their own: in a single pass, a later core cell sharing the
    // corner would turn -1 back into -2.
    for (INT_ j = 1; j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i) {
        if (core_side(l, i, j))
          continue;
        // A side counts once, since only the core cell on one side of it gets here; the cell
        // across is not core or does not exist.
        if (core_side(l, i - 1, j))
          at(i, j) = at(i, j + 1) = -1, ++edges;
        if (core_side(l, i + 1, j))
          at(i + 1, j) = at(i + 1, j + 1) = -1, ++edges;
        if (core_side(l, i, j - 1))
          at(i, j) = at(i + 1, j) = -1, ++edges;
        if (core_side(l, i, j + 1))
          at(i, j + 1) = at(i + 1, j + 1) = -1, ++edges;
      }
    // Boundary nodes are numbered first, so they fill 1..bnd_nodes and interior nodes follow. In
    // the 3 x 3 example grid node (2, 2), entry 6 of the map, becomes node 13.
    INT_ number = 0;
    for (INT_ p = 1; p <= nn; ++p)
      if (node[p] == -1)
        node[p] = ++number;
    const INT_ bnd_nodes = number;
    for (INT_ p = 1; p <= nn; ++p)
      if (node[p] == -2)
        node[p] = ++number;
    // Zero for ni and nj leaves the flag and node arrays of the level in place; fyx2_set_mesh_data
    // still reads both.
    status = fyx2_realloc_ic_struct(k, 0, 0, edges, number, bnd_nodes, quads, ic);
    // A failed allocation ends the walk, and its status is what the function returns.
    return status == 0;
  });
  return status;
}

// Fills the arrays sized by fyx2_set_node_map, which must have run on the same, unchanged flags:
// the quads are found again by the same core_side test, and a further core cell would write past
// the end.
void fyx2_set_mesh_data(INT_ mmsg, FYX2_IC_Struct *ic)
{
  if (mmsg > 0)
    fyx2_message(4, 0, 0, 0);
  fyx2_walk_levels(ic, [&](INT_ k) {
    FYX2_IC_Struct &l = ic[k];
    if (l.ni < 1 || l.nj < 1)
      return true;
    const INT_ ni = l.ni, nj = l.nj;
    const double h = l.length_scale;
    auto node = [&](INT_ i, INT_ j) { return l.inode[(j - 1) * (ni + 1) + i]; };
    for (INT_ j = 1; j <= nj + 1; ++j)
      for (INT_ i = 1; i <= ni + 1; ++i) {
        const INT_ p = node(i, j);
        // Nodes with number 0 belong to no core cell and have no place in Coordinates.
        if (p > 0) {
          // Computed from the index rather than by adding h repeatedly, so rounding doesn't build
          // up along a row.
          l.Coordinates[2 * p] = l.xmin + static_cast<double>(i - 1) * h;
          l.Coordinates[2 * p + 1] = l.ymin + static_cast<double>(j - 1) * h;
        }
      }
    INT_ q = 0;
    for (INT_ j = 1; j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i)
        if (!core_side(l, i, j)) {
          // Raised before use because quads are 1-based: quad 1 fills entries 4 to 7.
          ++q;
          l.Quad_Connectivity[4 * q] = node(i, j);
          l.Quad_Connectivity[4 * q + 1] = node(i + 1, j);
          l.Quad_Connectivity[4 * q + 2] = node(i + 1, j + 1);
          l.Quad_Connectivity[4 * q + 3] = node(i, j + 1);
        }
    if (mmsg > 0)
      fyx2_message(4, l.Number_of_Nodes, l.Number_of_Quads, k);
    return true;
  });
  if (mmsg > 0)
    fyx2_message(900, 0, 0, 0);
}

// Entry 0 takes over the arrays of level 1 and then absorbs the finer levels one at a time, from
// coarse to fine. The level records no longer hold separate meshes afterwards, so work on single
// levels has to come before this call.
int fyx2_glue_mesh_data(INT_ mmsg, INT_ nnpbchk, FYX2_IC_Struct *ic, double bdfmchk, double gtol_ic)
{
  FYX2_IC_Struct &e0 = ic[0], &l1 = ic[1];
  e0.Number_of_Bnd_Edges = l1.Number_of_Bnd_Edges;
  e0.Number_of_Nodes = l1.Number_of_Nodes;
  e0.Number_of_Bnd_Nodes = l1.Number_of_Bnd_Nodes;
  e0.Number_of_Quads = l1.Number_of_Quads;
  // The arrays change owner without a copy. Clearing the pointer in level 1 keeps the later
  // release of the records from freeing them a second time.
  for (auto field : {&FYX2_IC_Struct::Bnd_Edge_Grid_BC_Flag, &FYX2_IC_Struct::Bnd_Edge_Object,
                     &FYX2_IC_Struct::Bnd_Edge_ID_Flag, &FYX2_IC_Struct::Bnd_Edge_Connectivity,
                     &FYX2_IC_Struct::Quad_Connectivity}) {
    ug_free(e0.*field);
    e0.*field = l1.*field;
    l1.*field = nullptr;
  }
  ug_free(e0.Coordinates);
  e0.Coordinates = l1.Coordinates;
  l1.Coordinates = nullptr;
  l1.Number_of_Bnd_Edges = l1.Number_of_Nodes = l1.Number_of_Bnd_Nodes = l1.Number_of_Quads = 0;

  for (INT_ k = 1; k <= e0.nlevel; ++k)
    fyx2_free_ic_flag_i(k, ic);

  int status = 0;
  if (e0.nlevel >= 2)
    fyx2_walk_levels(ic, [&](INT_ k) {
      FYX2_IC_Struct &l = ic[k];
      // Level 1 has already moved to entry 0, and a level without nodes or quads has nothing to
      // join.
      if (k >= 2 && l.Number_of_Nodes > 0 && l.Number_of_Quads > 0) {
        INT_ t1 = 0, t2 = 0;
        INT_ *tria1 = nullptr, *tria2 = nullptr;
        // Counts and arrays go in by address because the join changes them; entry 0 carries the
        // result on to the next level. The triangle counts and arrays are empty, as the core
        // consists of quads only.
        status = static_cast<int>(qtb_glue(
            1, 1, mmsg, nnpbchk, &e0.Number_of_Bnd_Edges, &e0.Number_of_Nodes, bdfmchk, gtol_ic,
            &e0.Number_of_Quads, &t1, &l.Number_of_Bnd_Edges, &l.Number_of_Nodes, &l.Number_of_Quads, &t2,
            &e0.Bnd_Edge_Grid_BC_Flag, &e0.Bnd_Edge_ID_Flag, &e0.Bnd_Edge_Connectivity, &e0.Quad_Connectivity,
            &tria1, &l.Bnd_Edge_Grid_BC_Flag, &l.Bnd_Edge_ID_Flag, &l.Bnd_Edge_Connectivity,
            &l.Quad_Connectivity, &tria2, &e0.Coordinates, &l.Coordinates));
        if (status != 0)
          return false;
        // The loop array isn't among the arguments of qtb_glue, so it is released here.
        ug_free(l.Bnd_Edge_Object);
        l.Bnd_Edge_Object = nullptr;
        l.Number_of_Bnd_Nodes = 0;
      }
      return true;
    });
  if (status != 0)
    return status;
  // Joining changes the boundary edges, so the number of boundary nodes is taken afresh from the
  // new connectivity.
  ug2_nnodeb(e0.Number_of_Bnd_Edges, &e0.Number_of_Bnd_Nodes, e0.Bnd_Edge_Connectivity);
  INT_ error = 0;
  // This array still has the size it had in level 1 and must fit the joined edge count, plus the
  // ignored entry 0.
  INT_ *grown = ug_realloc_array<INT_>(&error, e0.Bnd_Edge_Object,
                                       ug_entries(static_cast<std::int64_t>(e0.Number_of_Bnd_Edges) + 1));
  if (error != 0)
    return ug_error(102406, "unable to allocate required memory");
  e0.Bnd_Edge_Object = grown;
  // Loop numbers of the single levels don't describe the joined boundary, so the loops are
  // numbered anew.
  return fyx2_set_bnd_obj_map(0, e0.Number_of_Bnd_Edges, &e0.Number_of_Bnd_Objects, e0.Number_of_Bnd_Nodes,
                              e0.Bnd_Edge_Object, e0.Bnd_Edge_Connectivity, e0.Coordinates);
}

// Reports the number of cells with a flag above 0. Level 0 selects the message of the base flags,
// other levels the one that names the level.
void fyx2_write_core_data_output(INT_ count, INT_ level, const INT_ *iflag)
{
  INT_ core = 0;
  for (INT_ c = 1; c <= count; ++c)
    core += iflag[c] > 0;
  if (level == 0)
    fyx2_message(2, core, 0, 0);
  else
    fyx2_message(3, core, level, 0);
}

void fyx2_write_ugrid_file1(INT_ mmsg, INT_ first, INT_ last, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  // Levels written by one call share its number: the third call writes level 2 to a name ending in
  // .FYX2__2_3.ugrid.
  const int call = ++g_fyx2_debug.calls;
  std::string case_name;
  ug_case_name(case_name);
  const INT_ nb = bmesh->Number_of_Init_Bnd_Nodes, ne = bmesh->Number_of_Init_Bnd_Edges;
  for (INT_ k = first; k <= last; ++k) {
    const FYX2_IC_Struct &l = ic[k];
    if (l.ni < 1 || l.nj < 1 || !l.iflag)
      continue;
    const std::string name = case_name + ug_sprintf(".FYX2__%i_%i.ugrid", static_cast<int>(k), call);
    FILE *file = open_debug_file(mmsg, name);
    if (!file)
      return;
    // The whole grid is written, not just the core, so that band and outside cells can be seen
    // too. For ni = 3, nj = 2 and 4 domain nodes and edges, g is 12, with 20 nodes and 10 quads in
    // total.
    const INT_ ni = l.ni, nj = l.nj, g = (ni + 1) * (nj + 1);
    const INT_ nodes = g + 2 * nb, quads = ni * nj + ne;
    if (std::fprintf(file, "%i 0 %i 0 0 0 0\n", static_cast<int>(nodes), static_cast<int>(quads)) < 0) {
      (void)ug_fclose(file);
      return;
    }
    const double h = l.length_scale;
    for (INT_ j = 1; j <= nj + 1; ++j)
      for (INT_ i = 1; i <= ni + 1; ++i)
        std::fprintf(file, "%g %g 0.0\n", l.xmin + static_cast<double>(i - 1) * h,
                     l.ymin + static_cast<double>(j - 1) * h);
    write_band_nodes(file, bmesh);
    for (INT_ j = 1; j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i) {
        // Lower left and upper left corner of the cell: with ni = 3, cell (2, 1) has a = 2 and b =
        // 6, giving the quad 2 3 7 6.
        const INT_ a = (j - 1) * (ni + 1) + i, b = j * (ni + 1) + i;
        std::fprintf(file, "%i %i %i %i\n", static_cast<int>(a), static_cast<int>(a + 1),
                     static_cast<int>(b + 1), static_cast<int>(b));
      }
    write_band_quads(file, bmesh, g);
    for (INT_ c = 1; c <= ni * nj; ++c) {
      const INT_ v = l.iflag[c];
      // Core flags stay as they are and the rest moves to 10 and above: 0 becomes 10, -1 becomes
      // 11 and -2 becomes 12.
      std::fprintf(file, "%i\n", static_cast<int>(v > 0 ? v : 10 + (v < 0 ? -v : v)));
    }
    for (INT_ e = 1; e <= ne; ++e)
      std::fprintf(file, "20\n20\n");
    std::fprintf(file, "0\n");
    close_debug_file(mmsg, file, nodes, quads);
  }
}

// Writes the joined core of entry 0 with the domain band, so it needs fyx2_glue_mesh_data to have
// run. The name has no call number; a file from an earlier run is backed up before it is replaced.
void fyx2_write_ugrid_file2(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  std::string case_name;
  ug_case_name(case_name);
  FILE *file = open_debug_file(mmsg, case_name + ".FYX2.ugrid");
  if (!file)
    return;
  const FYX2_IC_Struct &e0 = ic[0];
  const INT_ nb = bmesh->Number_of_Init_Bnd_Nodes, ne = bmesh->Number_of_Init_Bnd_Edges;
  const INT_ nodes = e0.Number_of_Nodes + 2 * nb, quads = ne + e0.Number_of_Quads;
  if (std::fprintf(file, "%i 0 %i 0 0 0 0\n", static_cast<int>(nodes), static_cast<int>(quads)) < 0) {
    (void)ug_fclose(file);
    return;
  }
  for (INT_ p = 1; p <= e0.Number_of_Nodes; ++p)
    std::fprintf(file, "%g %g 0.0\n", e0.Coordinates[2 * p], e0.Coordinates[2 * p + 1]);
  write_band_nodes(file, bmesh);
  for (INT_ q = 1; q <= e0.Number_of_Quads; ++q)
    std::fprintf(file, "%i %i %i %i\n", static_cast<int>(e0.Quad_Connectivity[4 * q]),
                 static_cast<int>(e0.Quad_Connectivity[4 * q + 1]),
                 static_cast<int>(e0.Quad_Connectivity[4 * q + 2]),
                 static_cast<int>(e0.Quad_Connectivity[4 * q + 3]));
  // Core nodes come first in this file, so their count is the offset of the domain nodes.
  write_band_quads(file, bmesh, e0.Number_of_Nodes);
  for (INT_ q = 1; q <= e0.Number_of_Quads; ++q)
    std::fprintf(file, "1\n");
  for (INT_ e = 1; e <= ne; ++e)
    std::fprintf(file, "2\n2\n");
  std::fprintf(file, "0\n");
  close_debug_file(mmsg, file, nodes, quads);
}
