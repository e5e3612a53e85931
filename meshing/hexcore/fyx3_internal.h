// Records and steps of the interior hex core, shared by its source files and
// its tests.
//
// Three records live for one fyx3_mesh_generator call:
//
// fyx3_bmesh_struct: the boundary surface (borrowed caller arrays) with the
// gap settings, its per-face object numbers and normals, and later the
// gap-region surface (the input plus the core-surface trias).
//
// fyx3_ic_struct[0..nlevel]: one record per refinement level, record 0
// receiving the merged core. A level is first a lattice of cells
// whose hexahedra are numbered as drawn at the top of ru3.h, placed on the
// lattice: node 1 (i,j,k), 2 (i+1,j,k), 3 (i+1,j+1,k), 4 (i,j+1,k), 5..8 the
// same at k+1. The core's own face numbers: 1 -x (1 4 8 5), 2 +x (3 2 6 7),
// 3 -y (2 1 5 6), 4 +y (4 3 7 8), 5 -z (1 2 3 4), 6 +z (6 5 8 7); each
// quad's normal points into its hex.
//
// cell (i, j, k) = entry i + nx (j-1) + nx ny (k-1) of iflag, spanning
// [xmin + (i-1) dsize, xmin + i dsize] in x; node (i, j, k) = entry
// i + (nx+1)(j-1) + (nx+1)(ny+1)(k-1) of inode. Cell flags: 1 core, 0 cut
// off, -1 gap, -2 outside. On a root level inode holds the target level of
// each root cell and iflag the root marks (+j core, -j gap, covered by level
// j). Then a level becomes a mesh: nodes (core-surface nodes first),
// hexahedra and core-surface quads with their objects.
//
// A split record (9 nodes) describes a hexahedron face that meets four finer
// faces: the midpoints of its edges 1-2, 2-3, 3-4, 4-1, its centre and its
// four corners in the face's quad order.
//
// fyx3_srch_struct: the tetrahedral search grid (domain elements first) that
// tells whether a point lies in the domain.
#ifndef FYX3_INTERNAL_H
#define FYX3_INTERNAL_H

#include "fyx3.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

struct fyx3_bmesh_struct {
  INT_ mgrowth = 0; // gap growth: 0 distance only, 1 every level, 2 finest level only
  INT_ nbface = 0;
  INT_ nbobj = 0;
  INT_ ngroup = 0;
  INT_ nnodeb = 0;
  INT_ nquad = 0;
  INT_ nquad0 = 0;
  INT_ nmnrealloc = 0;
  INT_ nnpbchk = 0;
  INT_ *ibcibf = nullptr; // borrowed
  INT_ *iobjbf = nullptr; // owned: object per face (trias, then quads)
  INT_ *idibf = nullptr;  // borrowed
  INT_ *iwrkbf = nullptr; // borrowed
  INT_ *igrpbf = nullptr; // borrowed
  INT_ *inibf = nullptr;  // borrowed
  INT_ *iniq = nullptr;   // borrowed
  INT_ *iqibf = nullptr;  // borrowed
  INT_ *irfibf = nullptr; // borrowed
  double bdfmchk = 0, cdfn_gap_ic = 0, cdfr_gap_ic = 0, gtol_ic = 0;
  double *bfv = nullptr;   // owned: unit tria normal
  double *bv = nullptr;    // owned: unit node normal
  double *dfb = nullptr;   // owned: spacing at the node
  double *rnode = nullptr; // borrowed, may be null
  double *x = nullptr;     // borrowed
};

struct fyx3_ic_struct {
  INT_ nlevel = 0;
  INT_ iratio = 1;
  INT_ nx = 0, ny = 0, nz = 0;
  INT_ nbobj = 0;
  INT_ ntria = 0;
  INT_ nhex = 0;
  INT_ nnode = 0;
  INT_ nnodeb = 0;
  INT_ nquad = 0;
  INT_ nsplit = 0, msplit = 0;
  double dsize = 0;
  double xmax = 0, ymax = 0, zmax = 0, xmin = 0, ymin = 0, zmin = 0;
  INT_ ixroot = 0, iyroot = 0, izroot = 0;
  INT_ nxroot = 0, nyroot = 0, nzroot = 0;
  INT_ *iflagroot = nullptr; // borrowed from the root level
  INT_ *iflag = nullptr;
  INT_ *inode = nullptr;
  INT_ *iobjadj = nullptr;
  INT_ *iobjq = nullptr;
  INT_ *idq = nullptr;
  INT_ *idt = nullptr;
  INT_ *iqt = nullptr;
  INT_ *irft = nullptr;
  INT_ *ihexq = nullptr;
  INT_ *ifaceq = nullptr;
  INT_ *isplitq = nullptr;
  INT_ *ihexs = nullptr;
  INT_ *ifaces = nullptr;
  INT_ *inibfc = nullptr;
  INT_ *inielc8 = nullptr;
  INT_ *iniqc = nullptr;
  INT_ *inis = nullptr;
  double *xc = nullptr;
};

struct fyx3_srch_struct {
  INT_ nelem = 0;
  INT_ nelemd = 0;
  double tol1 = 0, tol2 = 0;
  INT_ *ieliel = nullptr;
  INT_ *iniel = nullptr;
  INT_ *isrch = nullptr;
  double *x = nullptr;
};

// Cells of a lattice (64 bits).
inline std::int64_t fyx3_ncell(const fyx3_ic_struct &r)
{
  return static_cast<std::int64_t>(r.nx) * r.ny * r.nz;
}
inline std::int64_t fyx3_nlnode(const fyx3_ic_struct &r)
{
  return static_cast<std::int64_t>(r.nx + 1) * (r.ny + 1) * (r.nz + 1);
}

// Large arrays of the core (lattices, hexahedra, nodes, the glued grids) are
// written once right after they are allocated, so their cost is mostly the
// first touch of each page. fyx3_huge_pages asks the kernel to back the
// whole 2 MB pages of such a block with huge pages (a hint: nothing changes
// when it is refused or unsupported); fyx3_alloc_array and
// fyx3_realloc_array are ug_alloc_array and ug_realloc_array followed by
// the hint.
void fyx3_huge_pages(const void *block, std::size_t bytes);
template <class T> T *fyx3_alloc_array(INT_ *err, std::size_t n)
{
  T *p = ug_alloc_array<T>(err, n);
  fyx3_huge_pages(p, n * sizeof(T));
  return p;
}
template <class T> T *fyx3_realloc_array(INT_ *err, T *block, std::size_t n)
{
  T *p = ug_realloc_array<T>(err, block, n);
  fyx3_huge_pages(p, n * sizeof(T));
  return p;
}

// A work array of n entries of a single step, not a grid array (not
// counted for failure injection; std::bad_alloc like std::vector), with the
// huge-page hint; zeroed unless zero is false.
template <class T> std::unique_ptr<T[]> fyx3_work_array(std::size_t n, bool zero = true)
{
  std::unique_ptr<T[]> p(new T[n]);
  fyx3_huge_pages(p.get(), n * sizeof(T));
  if (zero)
    std::fill_n(p.get(), n, T{});
  return p;
}

// Nearest integer, halves away from zero.
INT_ fyx3_round(double v);

// Level choice of the driver: base cell size *L, level count *n and gap
// growth mode *mgrowth from the parameters and the background spacing
// (average, largest, smallest). 0, or 2500 (reported) when the length
// scales are invalid.
[[nodiscard]] int fyx3_choose_levels(INT_ nref_max, double df_ic_max, double df_ic_min, double cdf_ic_max,
                                     double cdfr_gap_ic, double avg, double dmax, double dmin, double *L,
                                     INT_ *n, INT_ *mgrowth);

// Messages (see fyx3_msg.cpp).
void fyx3_message(INT_ code, INT_ i1, INT_ i2, INT_ i3, double r);
[[nodiscard]] int fyx3_avg_dfbg(double *avg, double *dmax, double *dmin);

// Records.
[[nodiscard]] int fyx3_malloc_bmesh_struct(INT_ mgrowth, INT_ nbface, INT_ nquad, INT_ nmnrealloc,
                                           INT_ nnpbchk, INT_ *ibcibf, INT_ *idibf, INT_ **iwrkbf,
                                           double bdfmchk, double cdfn_gap_ic, double cdfr_gap_ic,
                                           double gtol_ic, INT_ *inibf, INT_ *iniq, INT_ *iqibf, INT_ *irfibf,
                                           double *rnode, double *x, fyx3_bmesh_struct **bmesh);
void fyx3_free_bmesh_struct(fyx3_bmesh_struct *bmesh);
[[nodiscard]] int fyx3_malloc_ic_struct(INT_ nlevel, fyx3_ic_struct **ic);
[[nodiscard]] int fyx3_realloc_ic_struct(INT_ level, INT_ nx, INT_ ny, INT_ nz, INT_ nhex, INT_ nnode,
                                         INT_ nnodeb, INT_ nquad, fyx3_ic_struct *ic);
void fyx3_add_root_ic_struct(INT_ root, fyx3_ic_struct *ic);
void fyx3_free_ic_struct(fyx3_ic_struct *ic);
void fyx3_free_ic_struct_i(INT_ i, fyx3_ic_struct *ic);
void fyx3_free_ic_flag_i(INT_ i, fyx3_ic_struct *ic);
[[nodiscard]] int fyx3_malloc_srch_struct(INT_ nelem, INT_ nelemd, INT_ **ieliel, INT_ *iniel, double *x,
                                          fyx3_srch_struct **srch, double tol1, double tol2);
void fyx3_free_srch_struct(fyx3_srch_struct *srch);
// 0 in the domain, -2 outside it, else the walk's result.
[[nodiscard]] int fyx3_srch(INT_ *ielem, INT_ *ipass, fyx3_srch_struct *srch, double x, double y, double z);
// A point fyx3_srch placed in the domain tetrahedron ielem, walked to again
// from there with the first (strict) tolerance: 0 when it lies in the
// domain, else non-zero. fyx3_srch's walk accepts a point within its second
// tolerance of a tetrahedron, which near the boundary takes in points just
// outside the domain (the walk does not cross the boundary faces); this
// walk does not. The caller's start element for its next search stays.
[[nodiscard]] int fyx3_srch_clear(INT_ ielem, INT_ *ipass, fyx3_srch_struct *srch, double x, double y,
                                  double z);

// Base lattice and gap flags.
[[nodiscard]] int fyx3_set_length_scale(INT_ mmsg, INT_ n, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic,
                                        double L);
void fyx3_set_flag(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
void fyx3_write_core_data_output(std::int64_t ncell, INT_ level, const INT_ *iflag);
// Gap distance at a boundary node of spacing t on a level of cell size h.
double fyx3_gap_distance(const fyx3_bmesh_struct &bm, bool growth, bool growth_small, double h, double t);
// Cell box (1-based, inclusive) of boundary tria ibf at a lattice, by the gap
// rule with distance function gap(t); false when no point lies in the lattice.
bool fyx3_tria_cell_box(const fyx3_bmesh_struct &bm, const fyx3_ic_struct &r, INT_ ibf, bool growth,
                        bool growth_small, INT_ box[6]);

// Refinement levels.
[[nodiscard]] int fyx3_set_ref_map(INT_ mmsg, INT_ mw_fyx, INT_ r, INT_ *deepest, fyx3_bmesh_struct *bmesh,
                                   fyx3_ic_struct *ic);
[[nodiscard]] int fyx3_set_root_data(INT_ mmsg, INT_ mw_fyx, INT_ r, INT_ *deepest, fyx3_bmesh_struct *bmesh,
                                     fyx3_ic_struct *ic);
[[nodiscard]] int fyx3_set_ref_flag(INT_ mmsg, INT_ mw_fyx, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic,
                                    fyx3_srch_struct *srch);

// Manifold core: takes out of the core (flag -1) the core cells of every
// level that meet the rest of the core only along an edge or at a vertex,
// until the core surface is a closed manifold (every edge in two quads,
// every vertex's quads one fan); a coarse face keeps meeting four finer
// core faces or none. Only removes cells. Returns how many it removed.
std::int64_t fyx3_set_manifold_core(fyx3_ic_struct *ic);

// Level meshes and objects.
[[nodiscard]] int fyx3_set_node_map(fyx3_ic_struct *ic);
void fyx3_set_mesh_data(INT_ mmsg, fyx3_ic_struct *ic);
[[nodiscard]] int fyx3_set_ref_bnd_data(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
void fyx3_set_ref_bnd_obj_map(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
[[nodiscard]] int fyx3_set_bnd_obj_map(INT_ offset, INT_ mmsg, INT_ nbface, INT_ nbface_split, INT_ *nbobj,
                                       INT_ nquad, INT_ **iobjbf, INT_ *idibf, INT_ *idt, INT_ *inibf,
                                       INT_ *inibfc, INT_ *iniq, INT_ *iqt, INT_ *irft, double *x);

// Merged core, quad split, gap groups.
// The merged core: fyx3_glue_levels, then fyx3_split_core_surface.
[[nodiscard]] int fyx3_glue_mesh_data(INT_ mmsg, INT_ mw_fyx, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
// Glues the level meshes into record 0 (the first level with hexahedra as
// the start) and frees the levels.
[[nodiscard]] int fyx3_glue_levels(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
// Triangulates the merged core's quads around their hanging nodes and finds
// the objects of the resulting core surface.
[[nodiscard]] int fyx3_split_core_surface(INT_ mmsg, INT_ mw_fyx, fyx3_bmesh_struct *bmesh,
                                          fyx3_ic_struct *ic);
// Passes of fyx3_conform_core_surface. A pass fans each tria along one of
// its edges, and the fan's new open edges lie on that edge, past every node
// found on it: a tria needs a pass for each of its three edges at most, and
// one more finds the surface settled.
inline constexpr int fyx3_conform_passes = 4;
// Closes record 0's core surface where a coarse face meets faces two levels
// finer along an edge: the finer side's nodes at a quarter of the edge are
// no split-record node, and the split trias leave the edge open against its
// half edges. Pass after pass, every core tria with such nodes on an open
// edge of its own is fanned from its third node through them (the new trias
// keep the tria's ID and quad and lock every edge, flag 7), until a pass
// fans nothing. Returns 0, 102514, or FYX3_ERROR_CORE_SURFACE_OPEN when
// each of max_passes passes still fanned trias.
[[nodiscard]] int fyx3_conform_core_surface(fyx3_ic_struct &R, int max_passes = fyx3_conform_passes);
[[nodiscard]] int fyx3_set_qtria_split(INT_ *ntria, INT_ nquad, const INT_ *idq, INT_ **idt, INT_ **inibfc,
                                       const INT_ *iniqc, INT_ **iqt, INT_ **irft, const INT_ *isplitq,
                                       const INT_ *inis);
[[nodiscard]] int fyx3_qtria_split_add(INT_ *nbface, INT_ ntria, INT_ *nnode, INT_ **ibcibf, INT_ **idibf,
                                       const INT_ *idt, INT_ **inibf, const INT_ *inibfc, INT_ **iqibf,
                                       const INT_ *iqt, INT_ **irfibf, const INT_ *irft, double **rnode,
                                       double **x, const double *xc);
[[nodiscard]] int fyx3_set_bnd_data(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
// Gap groups from the (core object, input object) pairs: the connected
// components, numbered in order of first appearance along j then k.
// pairs[j] lists the input objects of core object j (1-based j). Fills
// grp_core[1..ncore] and grp_input[1..ninput] (0: no group); returns the
// group count.
INT_ fyx3_group_objects(INT_ ncore, INT_ ninput, const INT_ *pair_index, const INT_ *pair_list,
                        INT_ *grp_core, INT_ *grp_input);

// Debug files.
int fyx3_write_ugrid_file0(INT_ mmsg, INT_ first, INT_ last, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
int fyx3_write_ugrid_file1(INT_ mmsg, INT_ first, INT_ last, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);
int fyx3_write_ugrid_file2(INT_ mmsg, INT_ level, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic);

#endif
