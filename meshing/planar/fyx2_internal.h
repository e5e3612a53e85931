// Records and steps of the interior quad core (module FYX2), shared by its
// translation units and its tests.
//
// The core is built on a stack of Cartesian levels. Level 1 is a grid of
// square cells as large as the largest spacing of the field, laid over the
// bounding box of the domain boundary; level k has cells 2^(k-1) times
// smaller and a grid only over the region that needs them. Every level keeps
// one flag per cell (1 = core cell) and, while it is built, one value per
// grid node. Once the flags are final each level becomes a small quad mesh
// (its core cells), the levels are joined into entry 0 of the level records,
// and the core boundary is joined to the domain boundary to form the
// boundary of the gap that the planar mesher fills, split into gap groups.
//
// All arrays are 1-based (entry 0 allocated and ignored) and taken from the
// counted memory of ug.h, because the finished core passes to the caller.
//
// Cells and nodes of a level grid (ni x nj cells of size h, lower corner
// xmin, ymin):
//
//   cell (i, j), i = 1..ni, j = 1..nj    iflag[(j-1) ni + i]
//   grid node (i, j), i = 1..ni+1, ...   inode[(j-1)(ni+1) + i]
//   node (i, j) lies at (xmin + (i-1) h, ymin + (j-1) h)
//
// Cell (i, j) has the corners (i, j), (i+1, j), (i+1, j+1), (i, j+1). A side
// of a core cell (flag above 0) is a core boundary side when it lies on the
// grid border or the cell across it is not a core cell; its edge runs with
// the core on its right: left side (i, j) -> (i, j+1), right side
// (i+1, j+1) -> (i+1, j), bottom (i+1, j) -> (i, j), top (i, j+1) ->
// (i+1, j+1). Cells are walked row by row and their boundary sides in the
// order left, right, bottom, top; every walk over core boundary sides uses
// this order.
#ifndef FYX2_INTERNAL_H
#define FYX2_INTERNAL_H

#include "fyx2.h"

struct UG_Param_Struct;

// Internal result of a step: the domain admits no usable core (no core
// cell, a field without positive spacing, a boundary loop that no core loop
// faces, ...). The driver turns it into a successful run with 0 groups.
constexpr int FYX2_NO_CORE = -1;

// The domain boundary and, once the core boundary is added, the boundary of
// the gap. The caller's arrays are only referenced (and replaced when the
// core boundary is joined); Bnd_Edge_Object, bev, bv and df are owned.
struct FYX2_BMesh_Struct {
  INT_ Number_of_Bnd_Edges;
  INT_ Number_of_Init_Bnd_Edges;
  INT_ Number_of_Bnd_Objects;
  INT_ Number_of_Groups;
  INT_ Number_of_Bnd_Nodes;
  INT_ Number_of_Init_Bnd_Nodes;
  INT_ *Bnd_Edge_Grid_BC_Flag;
  INT_ *Bnd_Edge_Object; // loop of each domain edge
  INT_ *Bnd_Edge_ID_Flag;
  INT_ *Bnd_Edge_Error_Flag;
  INT_ *Bnd_Edge_Group; // null until the gap groups are set
  INT_ *Bnd_Edge_Connectivity;
  double cdfn; // cdfn_gap_ic
  double *bev; // 2 per domain edge: unit normal into the domain
  double *bv;  // 2 per domain node: normalised vertex vector
  double *df;  // spacing of the field at each domain node
  double *Coordinates;
};

// Point location in the domain triangulation (the caller's arrays).
struct FYX2_Srch_Struct {
  INT_ isrch;
  INT_ Number_of_Trias;
  INT_ Number_of_Nodes;
  double tol_srch;
  double tol_srch2;
  INT_ *Tria_Neighbors;
  INT_ *Tria_Connectivity;
  INT_ *imark; // owned: visit marks of the walks
  double *Coordinates;
  // Owned: the boundary sides of the triangulation (4 doubles each: x, y of
  // both ends) listed per horizontal strip, strip b holding sides
  // ray_start[b] .. ray_start[b+1]-1 of ray_side. A point whose walk fails
  // is inside when a ray from it crosses an odd number of them, which is
  // what testing every triangle would tell, in time of one strip.
  INT_ ray_strips;
  double ray_y0, ray_dy;
  INT_ *ray_start;
  double *ray_side;
};

// One level of the core; entries 0..n of an array, entry 0 receives the
// joined core. isf, iroot, jroot, niroot, njroot and iflag_root describe the
// level relative to the current root level: isf level cells span one root
// cell side, and (iroot, jroot) is the first root cell its grid covers.
// inode serves in turn as level map (one value per cell), node flags, node
// map and cell labels.
struct FYX2_IC_Struct {
  INT_ nlevel;
  INT_ isf;
  INT_ ni, nj;
  INT_ Number_of_Bnd_Edges;
  INT_ Number_of_Bnd_Objects;
  INT_ Number_of_Nodes;
  INT_ Number_of_Bnd_Nodes;
  INT_ Number_of_Quads;
  double length_scale;
  double xmax, ymax;
  double xmin, ymin;
  INT_ iroot, jroot;
  INT_ niroot, njroot;
  INT_ *iflag_root; // borrowed from the root level
  INT_ *iflag;
  INT_ *inode;
  INT_ *Bnd_Edge_Grid_BC_Flag;
  INT_ *Bnd_Edge_Object;
  INT_ *Bnd_Edge_ID_Flag;
  INT_ *Bnd_Edge_Connectivity;
  INT_ *Quad_Connectivity;
  double *Coordinates;
};

// ---------------------------------------------------------------------------
// Records (102400, 102401, 102403, 102407 on allocation failure)
// ---------------------------------------------------------------------------

// Creates the boundary record over the caller's arrays; resizes
// *Bnd_Edge_Error_Flag to Number_of_Bnd_Edges + 1 (new pointer handed back).
[[nodiscard]] int fyx2_malloc_bmesh_struct(INT_ Number_of_Bnd_Edges, INT_ *Bnd_Edge_Grid_BC_Flag,
                                           INT_ *Bnd_Edge_ID_Flag, INT_ **Bnd_Edge_Error_Flag,
                                           INT_ *Bnd_Edge_Connectivity, double *Coordinates, double cdfn,
                                           FYX2_BMesh_Struct **bmesh);
[[nodiscard]] int fyx2_malloc_srch_struct(INT_ Number_of_Trias, INT_ Number_of_Nodes, INT_ *Tria_Neighbors,
                                          INT_ *Tria_Connectivity, double *Coordinates, double tol,
                                          FYX2_Srch_Struct **srch);
// Entries 0..n, each empty with nlevel = n.
[[nodiscard]] int fyx2_malloc_ic_struct(INT_ n, FYX2_IC_Struct **ic);
// Fresh arrays of a level for every nonzero group of sizes (an array the
// level held before is released first).
[[nodiscard]] int fyx2_realloc_ic_struct(INT_ level, INT_ ni, INT_ nj, INT_ Number_of_Bnd_Edges,
                                         INT_ Number_of_Nodes, INT_ Number_of_Bnd_Nodes, INT_ Number_of_Quads,
                                         FYX2_IC_Struct *ic);
void fyx2_free_ic_flag_i(INT_ level, FYX2_IC_Struct *ic);
void fyx2_free_ic_struct_i(INT_ level, FYX2_IC_Struct *ic);
void fyx2_free_ic_struct(FYX2_IC_Struct *ic);
void fyx2_free_bmesh_struct(FYX2_BMesh_Struct *bmesh);
void fyx2_free_srch_struct(FYX2_Srch_Struct *srch);

// Progress output (the types of the driver and the steps); process-wide
// state, see fyx2_records.cpp.
void fyx2_message(INT_ type, INT_ item1, INT_ item2, INT_ item3);

// Calls f(i) for the levels of a core walk, from level 1 up, ending after
// the first level i whose record has nlevel <= i (a released level has 0,
// so that the levels past a level without core cells are left to the gap:
// joined across the missing level they would face each other 4:1). Levels
// released before any level with cells are passed over: when the base
// level is refined everywhere, the core starts on a finer level. f returns
// false to stop the walk.
template <class F> void fyx2_walk_levels(const FYX2_IC_Struct *ic, F &&f)
{
  const INT_ n = ic[0].nlevel;
  INT_ i = 1;
  while (i <= n && ic[i].nlevel == 0)
    ++i;
  for (; i <= n; ++i)
    if (!f(i) || i >= ic[i].nlevel)
      return;
}

// ---------------------------------------------------------------------------
// Boundary data and loops
// ---------------------------------------------------------------------------

// Turns every domain edge so that the domain triangulation lies on its left.
[[nodiscard]] int fyx2_reorder_bnd(FYX2_BMesh_Struct *bmesh, FYX2_Srch_Struct *srch);
// Numbers the closed loops of a boundary-edge grid into Bnd_Edge_Object.
[[nodiscard]] int fyx2_set_bnd_obj_map(INT_ mmsg, INT_ Number_of_Bnd_Edges, INT_ *Number_of_Bnd_Objects,
                                       INT_ Number_of_Nodes, INT_ *Bnd_Edge_Object,
                                       INT_ *Bnd_Edge_Connectivity, const double *Coordinates);
// Core boundary edges, loops and IDs of every level.
[[nodiscard]] int fyx2_set_ref_bnd_data(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);
// Labels every core boundary edge with the domain loop it faces.
void fyx2_set_ref_bnd_obj_map(FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);
// Gap groups of the labelled core loops (connected components of the facing
// relation): group of each domain loop (1..nd) and core loop (1..nc) in the
// out arrays (0-based vectors of nd and nc entries). Returns the number of
// groups, or FYX2_NO_CORE when a loop of either kind stays without group.
int fyx2_set_groups(INT_ nd, INT_ nc, const INT_ *core_object, const INT_ *core_label, INT_ ncore_edges,
                    INT_ *domain_group, INT_ *core_group);
// Joins the core boundary of entry 0 to the domain boundary and sets the
// gap groups; FYX2_NO_CORE leaves the domain boundary as it was.
[[nodiscard]] int fyx2_set_bnd_data(INT_ mmsg, INT_ nnpbchk, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic,
                                    double bdfmchk, double gtol_ic);

// ---------------------------------------------------------------------------
// Levels, base flags and point location
// ---------------------------------------------------------------------------

// Plans the levels from the spacing field and creates the level records;
// FYX2_NO_CORE when the field has no positive spacing.
[[nodiscard]] int fyx2_set_length_scale(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct **ic);
// Base-level flags: 1 core, 0 enclosed but unreached, -1 band, -2 outside.
void fyx2_set_flag(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);
// Base-level core cells whose centre lies outside the domain become 0: the
// seeds of a row can start inside a hole where the band of the hole meets
// the band of the outer boundary, and the fill would then put core cells
// into the hole.
void fyx2_set_flag_inside(FYX2_IC_Struct *ic, FYX2_Srch_Struct *srch);
// 0 when (x, y) lies in the domain triangulation.
INT_ fyx2_srch(INT_ *start, INT_ *counter, FYX2_Srch_Struct *srch, double x, double y);

// Cell column or row of a coordinate (1-based, truncating toward zero as in
// the band and label rules), clamped to [-1, n + 2] so that far points stay
// representable.
INT_ fyx2_cell_index(double coordinate, double lower, double h, INT_ n);
// Six points of domain edge e: for each end node p its position, the point
// f df(p) along its vertex vector and f df(p) along the edge normal.
void fyx2_six_points(const FYX2_BMesh_Struct *bmesh, INT_ e, double f, double xy[6][2]);
// Band rectangle of edge e on a level grid; false when it marks nothing.
bool fyx2_band_rectangle(const FYX2_BMesh_Struct *bmesh, INT_ e, const FYX2_IC_Struct &level, INT_ *i0,
                         INT_ *j0, INT_ *i1, INT_ *j1);

// ---------------------------------------------------------------------------
// Refinement
// ---------------------------------------------------------------------------

[[nodiscard]] int fyx2_set_ref_flag(INT_ mmsg, INT_ mw_fyx, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic,
                                    FYX2_Srch_Struct *srch);
[[nodiscard]] int fyx2_set_root_data(INT_ *highest, INT_ root, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);
[[nodiscard]] int fyx2_set_ref_map(INT_ root, INT_ *highest, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);
void fyx2_add_root_ic_struct(INT_ root, FYX2_IC_Struct *ic, FYX2_BMesh_Struct *bmesh);

// ---------------------------------------------------------------------------
// Core mesh, joining and debug files
// ---------------------------------------------------------------------------

[[nodiscard]] int fyx2_set_node_map(FYX2_IC_Struct *ic);
void fyx2_set_mesh_data(INT_ mmsg, FYX2_IC_Struct *ic);
[[nodiscard]] int fyx2_glue_mesh_data(INT_ mmsg, INT_ nnpbchk, FYX2_IC_Struct *ic, double bdfmchk,
                                      double gtol_ic);
void fyx2_write_core_data_output(INT_ count, INT_ level, const INT_ *iflag);
void fyx2_write_ugrid_file1(INT_ mmsg, INT_ first, INT_ last, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);
void fyx2_write_ugrid_file2(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic);

#endif
