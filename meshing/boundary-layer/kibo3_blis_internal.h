// Surfaces that the layers cut: the fixed kind (BC 7), whose own grid lines
// carry the layers, and the order and boundary of the kind that is re-meshed.
// Private to the library. Grid arrays are 1-based: inibf and ibfibf hold
// three entries per face (entry j of ibfibf is the face across the edge
// opposite node j, 0 for none), x three doubles per node.
#ifndef KIBO3_BLIS_INTERNAL_H
#define KIBO3_BLIS_INTERNAL_H

#include "kibo3.h"
#include "ug.h"
#include "ug_param.h"

#include <cstddef>

// Band rows and columns of the fixed faces (iblisfbf > 0, the fixed index
// per face). Row 1 is every fixed face with an edge on a BL face; each row
// pairs its faces into quads (through iqibf when it pairs any fixed face, or
// else by the squarer of the two side neighbours) and marks the face above
// for the next row, for at most nbl + 1 rows. From row 2 on a quad with a
// corner above angqmx1 degrees, or with a side edge turning by more than
// angqmx2 degrees from the one below it, ends its columns.
// Out, per face (nbface + 1): irow (the band row, 0 outside the band),
// ipair (the face a band face forms its quad with, 0 outside), iddbg (the
// surface ID, or the largest ID + row for band faces). Per node
// (nnode + 1): icolinb (the node's column entry, 0 for none). Per entry
// (nnode + 1): icol (grid node), ifoot (the column's foot node), ipos
// (position, 1 at the foot) and len (the column length at a column's first
// entry, 0 elsewhere); the entries of one column follow each other from the
// foot up, and a column holds at most nbl + 1 nodes. *nblcol: entries made
// while the rows grew (can exceed the entries that belong to a column).
// iwork: 5 x (nnode + 1). With nblisf 0 everything is cleared, count 0.
void kibo3_blisfinl(INT_ nbface, INT_ nblisf, INT_ nnode, INT_ nbl, INT_ *nblcol, const INT_ *ibcibf,
                    const INT_ *iblisfbf, const INT_ *ibfibf, double angqmx1, double angqmx2,
                    const INT_ *idibf, const INT_ *inibf, const INT_ *iqibf, INT_ *irow, INT_ *ipos,
                    INT_ *icolinb, INT_ *icol, INT_ *ipair, INT_ *iddbg, INT_ *ifoot, INT_ *iwork, INT_ *len,
                    const double *x);

// Junction edges of the fixed faces: an edge whose two nodes lie on BL faces
// while the face's third node does not, in the face's node order. Per edge
// (1-based): its nodes (iedge, 2 per edge), its successor and predecessor
// (ilink, 2 per edge: the edge starting at its end, the edge ending at its
// start; 0 for none) and its type (1 when the free node is the next entry up
// the column of the edge's first node, else 2). The arrays are allocated
// here (freed by the caller with ug_free, also on error). 0 or 100713.
[[nodiscard]] int kibo3_blisfinibe(INT_ *nedge, INT_ nbface, INT_ nnode, const INT_ *ibcibf,
                                   const INT_ *iblisfbf, const INT_ *icolinb, const INT_ *inibf, INT_ **iedge,
                                   INT_ **ilink, INT_ **itype);

// Ranks of the BL nodes (irank, nblnb + 1): the BL nodes of the junctions
// first, in chain order along the junction edges, then the other BL nodes in
// BL node order. *count: the number of junction BL nodes (0 with nblisf 0,
// when nothing else changes). 0, 704, 715, 716, 100713 or 100716.
[[nodiscard]] int kibo3_blisforder(INT_ nbface, INT_ nblisf, INT_ nblnb, INT_ *count, INT_ nnode,
                                   const INT_ *ibcibf, const INT_ *iblisfbf, const INT_ *icolinb,
                                   const INT_ *iblnbinb, const INT_ *inibf, INT_ *irank);

// After the layers grew: the first iblact[b] nodes of the column of each BL
// node b standing at a column's foot get the levels 1, 2, ... (ilev, per
// node) and are merged into the foot; the band faces whose three nodes
// reach their row's level are dropped, each with the first fixed face
// outside the band across an edge whose levels differ by one; the other
// faces move forward (ibcibf, iblisbf, iblisfbf, idibf, iqibf when given,
// irfibf: 7 on BC 7 faces) with their nodes merged, and the nodes no face
// uses any more are dropped (x and iblisfinb move). imap (nnode + 1, out):
// the new number of every old node (of its foot for a merged column node),
// 0 for a dropped one. irow is consumed; ilev holds the levels until the
// nodes are renumbered and is work after that. Nothing changes with nblisf
// 0 (imap then the identity).
void kibo3_blisfgen(INT_ mmsg, INT_ *nbface, INT_ nblisf, INT_ nblnb, INT_ *nnode, INT_ *ibcibf,
                    const INT_ *ibfibf, INT_ *irow, INT_ *ilev, const INT_ *iblact, INT_ *iblisfinb,
                    const INT_ *icolinb, INT_ *iblisfbf, INT_ *iblisbf, INT_ *idibf, const INT_ *icol,
                    const INT_ *inbiblnb, INT_ *inibf, INT_ *iqibf, INT_ *irfibf, INT_ *imap, const INT_ *len,
                    double *x);

// Order of the cut surfaces (nblis of them, iblisbf per face): the
// surfaces of periodic pair p = 1..npsurf (IDs ps_ids[2p-2], ps_ids[2p-1];
// first ID's surface first) get pair number p (ipair, per surface) and go
// first, pair after pair; then the others in increasing index (ilist,
// nblis + 1). 0, 723 (a list of the wrong length) or 724 (a surface
// missing).
[[nodiscard]] int kibo3_jblisiblis(INT_ nbface, INT_ nblis, INT_ npsurf, const INT_ *idibf,
                                   const INT_ *iblisbf, const INT_ *ps_ids, INT_ *ipair, INT_ *ilist);

// Number of boundary edges of cut surface k: edges of its faces whose
// neighbour is missing or of another surface, or (ibeibf given: the surface
// edge on each face edge, 3 per face) that lie on a surface edge.
INT_ kibo3_nbedge(INT_ k, INT_ nbface, const INT_ *ibfibf, const INT_ *iblisbf, const INT_ *ibeibf);

// Counts a re-meshed surface k (and its periodic partner j, 0 for none) will
// need: with nngen nodes and nfgen faces generated, nbedge of them boundary
// nodes, the surface's own faces and the nodes marked negative (imark,
// imark2: per node, -1 for the surface's interior nodes) give way.
// *nfmax, *nnmax: the largest face and node counts of the merge.
void kibo3_blisdim(INT_ k, INT_ j, INT_ nngen, INT_ nbface, INT_ nbedge, INT_ nfgen, INT_ nnode, INT_ *nfmax,
                   INT_ *nnmax, const INT_ *imark, const INT_ *imark2, const INT_ *iblisbf);

// Puts the generated grid of cut surface k (nngen nodes, the first nbedge
// its boundary nodes in loop order, whose global nodes ibmap holds; nfgen
// faces, inibf_gen; x_gen) in place of the surface's faces and interior
// nodes (imark -1; boundary nodes hold their local number). Freed node and
// face slots are reused first, then appended, then the rest compacted. New
// faces carry the BC flag and ID of the surface's first face, BLIS index
// -k, iqibf 0 (when given) and reconnection flag 0, or 7 with a partner.
// Partner j (pair q; imark2 and ibmap2 as imark and ibmap, its boundary
// nodes the images of k's): its faces and interior nodes give way to the
// image of the new grid under the pair's transformation (x' = ps_xps0s +
// ps_tms x), faces reversed (1, 3, 2), BLIS index -j, flag 7. Every array
// must hold the counts of kibo3_blisdim (imark, imark2 per node; ibmap,
// ibmap2 nngen + 1). Always 0.
[[nodiscard]] int kibo3_blismerge(INT_ k, INT_ j, INT_ q, INT_ nbedge, INT_ nfgen, INT_ nngen, INT_ *nbface,
                                  INT_ *nnode, const INT_ *inibf_gen, INT_ *imark, INT_ *imark2, INT_ *ibcibf,
                                  INT_ *iblisbf, INT_ *idibf, INT_ *ibmap, INT_ *inibf, INT_ *iqibf,
                                  INT_ *irfibf, INT_ *ibmap2, const double *ps_tms, double *x,
                                  const double *x_gen, const double *ps_xps0s);

// Seam copies of a boundary loop (idup: per local node the node it copies,
// itself when none; iseam: per edge 3 on a seam, 2 entering, 1 leaving, 0
// else; inibe two local nodes per edge; uv two per node): every copy moves
// off the seam towards its own side in u, v by tol / 2 times the u, v
// lengths of its seam edges (an edge leaving the seam counts its copy's sum
// twice), tol = max(10 x the geometry glue tolerance, 0.001). Nothing
// without seam nodes (nseam 0) or surface-edge data (have_edges false).
// 0 or 100731.
[[nodiscard]] int kibo3_adj_ben(INT_ nbedge, INT_ nseam, bool have_edges, const INT_ *inibe, const INT_ *idup,
                                const INT_ *iseam, double *uv);
// After meshing: every copy among the first nbnode generated nodes takes
// the coordinates of the node it copies (x_gen, three per node).
void kibo3_adj_ben2(INT_ nbnode, INT_ nseam, const INT_ *idup, double *x_gen);

// The boundary loops of cut surface k (nbedge boundary edges, as
// kibo3_nbedge counts them; partner j, 0 for none) as the boundary of its
// new mesh. Per edge (1-based, in face order, each in its face's node
// order): its surface-edge ID (idibe; 0 without surface-edge data) and its
// two local nodes (inibe). Per local node i = 1..nbedge: the global node
// ibnd[i] (ibnd2[i] its periodic image on j through jpsinb, itself where
// jpsinb is not positive), the target spacing ds[i] (dsblp of its BL node,
// 0 for no BL node) and idup[i], the local node it copies (itself when
// none). Per global node: imark (imark2 for j) -1 on the surface's faces,
// the local number on its boundary, 0 elsewhere. With surface-edge data
// (ibeibf: the surface edge on each face edge, 3 per face; idbe: their
// IDs) a node the loop passes twice, along a seam, is split: the edges on
// one side take a spare local number copying it (iseam marks the seam
// edges 3, the edges entering and leaving a seam 2 and 1). *nseam: the
// number of seam nodes. 0, 728, 729, 730 or 100730.
[[nodiscard]] int kibo3_bedge(INT_ k, INT_ j, INT_ nbedge, INT_ nbface, INT_ *nseam, INT_ nnode, INT_ *idibe,
                              INT_ *inibe, double *ds, INT_ *ibnd, INT_ *ibnd2, INT_ *idup, INT_ *iseam,
                              INT_ *imark, INT_ *imark2, const INT_ *iblnbinb, const double *dsblp,
                              const INT_ *jpsinb, const INT_ *ibfibf, const INT_ *iblisbf, const INT_ *inibf,
                              const INT_ *ibeibf, const INT_ *idbe);

// A work array that only grows, freed on every path.
template <class T> struct kibo3_blis_array {
  ug_unique_ptr<T> p;
  std::size_t n = 0;
  // Room for at least m entries; false (error flag set) when that fails.
  bool fit(INT_ *error, std::size_t m)
  {
    if (m <= n)
      return true;
    if (!ug_realloc_owned(error, p, m))
      return false;
    n = m;
    return true;
  }
  T *get() const { return p.get(); }
};

// The BLIS work record of a re-meshing of the cut surfaces
// (kibo3_blisgen): per face, per node, per surface and per loop (boundary
// edge) groups of arrays, all empty at creation, which only grow.
struct kibo3_blis_work_struct {
  INT_ mbedge = 0;
  ug_unique_ptr<INT_> ibfin; // node-to-face list, grown by ru3_ibfin
  kibo3_blis_array<INT_> ibfinp, ibfibf, iblisbf, ifwork, ifwork2;
  kibo3_blis_array<INT_> imark, imark2, jpsinb, iblnb, imap;
  kibo3_blis_array<INT_> ipair, ilist;
  kibo3_blis_array<INT_> ibmap, ibmap2, idup, iseam;
  kibo3_blis_array<INT_> ipoint;
  kibo3_blis_array<double> dspoint, xpoint;
  ug_unique_ptr<INT_> ibeibf; // face-to-surface-edge map of the surface mesher
  UG_Param_Struct *reg = nullptr;
  kibo3_blis_work_struct() = default;
  kibo3_blis_work_struct(const kibo3_blis_work_struct &) = delete;
  kibo3_blis_work_struct &operator=(const kibo3_blis_work_struct &) = delete;
  ~kibo3_blis_work_struct() { ug_free_param(reg); }
};

// Creates an empty BLIS work record in *work (the caller frees it with
// kibo3_free_blis_work). 0 or 100711.
[[nodiscard]] int kibo3_malloc_blis_work(kibo3_blis_work_struct **work);
// Grows the record's groups, each only when it holds less: the loop group
// for nbedge boundary edges, the face and node groups for nbface faces and
// nnode nodes (both or neither), the surface group for nblis surfaces; a
// negative count leaves its group alone. Contents kept. 0 or 100712.
[[nodiscard]] int kibo3_realloc_blis_work(INT_ nbedge, INT_ nbface, INT_ nblis, INT_ nnode,
                                          kibo3_blis_work_struct *work);
// Frees the record and every array it holds (null: nothing).
void kibo3_free_blis_work(kibo3_blis_work_struct *work);
// Grows a surface grid's arrays for re-meshing to nf faces and nn nodes
// when *mbface or *mnode (what they hold) is below: ibcibf, idibf, irfibf,
// inibf (3 per face) and, when present, ierribf and iqibf (iqibf may be a
// null holder), and x (3 per node); all of them or none, new entries 0.
// *mbface and *mnode follow. 0 or 100719.
[[nodiscard]] int kibo3_realloc_blis_gg(INT_ nf, INT_ nn, INT_ *mbface, INT_ *mnode, INT_ **ibcibf,
                                        INT_ **idibf, INT_ **ierribf, INT_ **inibf, INT_ **iqibf,
                                        INT_ **irfibf, double **x);

// One boundary curve of a cut surface that leaves a BL node: n points along
// boundary edges, 1-based. seg: entries 0..n of two nodes, entry k (1 to
// n - 1) the nodes of points k and k + 1; ds: per point the mean length of
// its segments (at the ends the adjacent one); s: arc length from point 1;
// tv: per point the unit vector of the segment ending there (0 at point
// 1); xyz: the points; spline: the cubic-spline coefficients of xyz
// against s. The records of one run form one array (ncurve in each).
struct kibo3_blis_curve_data_struct {
  INT_ id = 0;
  INT_ ncurve = 0;
  INT_ n = 0;
  INT_ *seg = nullptr;
  double *spline = nullptr;
  double *ds = nullptr;
  double *s = nullptr;
  double *tv = nullptr;
  double *xyz = nullptr;
};

// count zeroed records, each knowing the count (*curves null for count 0).
// 0 or 100727.
[[nodiscard]] int kibo3_malloc_blis_curve_data(INT_ count, kibo3_blis_curve_data_struct **curves);
// Record rec gets |id|, n and its arrays for n + 1 entries. 0 or 100728.
[[nodiscard]] int kibo3_malloc_blis_curve_data_i(kibo3_blis_curve_data_struct *curves, INT_ rec, INT_ id,
                                                 INT_ n);
// Frees the records and every array they hold.
void kibo3_free_blis_curve_data(kibo3_blis_curve_data_struct *curves);
// Fills record rec from the n nodes of a walk along the boundary (nodes
// 1..n): segments, spacings, arc lengths, tangents, points and the spline.
// 0, 100728 or the spline's error.
[[nodiscard]] int kibo3_set_curve_data(kibo3_blis_curve_data_struct *curves, INT_ rec, INT_ id, INT_ n,
                                       const INT_ *nodes, const double *x);
// The point of curve k (record index) at arc length s; past an end, the end
// point. 0 or the interpolation's error.
[[nodiscard]] int kibo3_eval_xyz_at_s_blis(INT_ k, double *xyz, const kibo3_blis_curve_data_struct *curves,
                                           double s);
// The tangent of curve k at arc length s: that of the first segment from
// point 2 on that ends at or beyond s (the last one past the end).
void kibo3_eval_tv_at_s_blis(INT_ k, double *tv, const kibo3_blis_curve_data_struct *curves, double s);

// After the layers grew: on every curve with a BL node at an end, the points
// between the ends are spread anew (cdfn, cdfr) between the heights the
// layers reached there (hbl per BL node) - a BL node trims only the first
// curve that reaches it. Surplus points merge into the curve's last node;
// faces and surface edges that collapse go, and the grid is compacted
// (x, iblnbinb, and per face ibcibf, iblisbf, idibf, irfibf, iqibf when
// given). imap: nnode + 1 of work. Nothing without curves. 0, 703, 710,
// 100701 or the interpolation's error.
[[nodiscard]] int kibo3_xbedge(INT_ *nbface, INT_ *nnode, INT_ *ibcibf, INT_ *iblisbf, INT_ *iblnbinb,
                               INT_ *idibf, INT_ *inibf, INT_ *iqibf, double cdfn, double cdfr, INT_ *irfibf,
                               INT_ *imap, const double *hbl, double *x,
                               kibo3_blis_curve_data_struct *curves);

// Ranks on the cut surfaces (iblisbf, nblis of them): per face its rank
// among its surface's faces (1, 2, ... in face order, 0 elsewhere); per
// node the rank of the last face, surface after surface, that uses it.
// Nothing with nblis 0.
void kibo3_blisinl(INT_ nbface, INT_ nblis, INT_ nnode, const INT_ *iblisbf, const INT_ *inibf, INT_ *irankf,
                   INT_ *irankn);
// Per node the index (iblisbf, or the fixed index) of the last face with a
// positive index that uses it; in mode 1 every other BL node holds minus
// its BL node number; other nodes 0.
void kibo3_iblisinb(INT_ mode, INT_ nbface, INT_ nnode, const INT_ *iblisbf, const INT_ *iblnbinb,
                    const INT_ *inibf, INT_ *iblisinb);
// Curve starts (icurvinb, per node 0..nnode): a BL node at one end of a
// boundary edge of a cut surface, whose other end is no BL node, gets that
// face; on transparent cut faces (BC 4) the first non-BL node of an edge
// without neighbour gets -1.
void kibo3_iblis_curve_inb(INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *ibfibf,
                           const INT_ *iblisbf, const INT_ *iblnbinb, const INT_ *inibf, INT_ *icurvinb);
// The curves that leave the BL nodes marked by kibo3_iblis_curve_inb along
// the boundary of their cut surface (a surface edge counts as boundary when
// ibeibf is given; idbe: surface-edge IDs), each up to a corner sharper than
// angdbe degrees, the end of the boundary or nnode points. The marker of
// each starting node becomes its curve's number; idcurv (per BL node) the
// ID of the surface edge it leaves along (0 without surface-edge data).
// *curves: the records (null when there are none; free with
// kibo3_free_blis_curve_data). 0, 100727, 100728 or the spline's error.
[[nodiscard]] int kibo3_set_blis_curve_data(INT_ nbface, INT_ nnode, const INT_ *ibfibf, const INT_ *ibfin,
                                            const INT_ *ibfinp, const INT_ *iblisbf, INT_ *icurvinb,
                                            const INT_ *iblnbinb, INT_ *idcurv, double angdbe,
                                            const INT_ *inibf, const double *x, const INT_ *ibeibf,
                                            const INT_ *idbe, kibo3_blis_curve_data_struct **curves);

// ---- Re-meshing of the cut surfaces ----

// A fresh registry of the surface mesher's parameters (the shared tables
// for program code 4, then the planar and surface meshers' own); the
// caller frees it with ug_free_param. 0 or the first table's error.
[[nodiscard]] int kibo3_blis_param_make(UG_Param_Struct **param);

// Registers every cut surface k = 1..nblis (iblisbf per face, -1 on BL
// faces) as discrete definition k of the current geometry database, with
// the BC flag of its first face, over a copy of the whole boundary grid (the
// database keeps the copy), and builds the definitions with the surface
// mesher (tol: the database's search tolerance). Nothing with nblis 0.
// 0, 702 (a surface without faces), 100724 or the database's and surface
// mesher's errors.
[[nodiscard]] int kibo3_def_geom(double tol, INT_ mmsg, INT_ nbface, INT_ nblis, INT_ nnode,
                                 const INT_ *ibcibf, const INT_ *iblisbf, const INT_ *inibf, const double *x);

// After the layers grew: the points on the curves are spread anew beyond
// the layers (mcurve non-zero: curves exist), then every cut surface is
// meshed again by the surface mesher inside its current boundary loops
// over its registered definition (kibo3_def_geom), its new faces and
// interior nodes put in place of the old ones; the partner of a periodic
// pair becomes the turned image of the new mesh. The grid arrays (by the
// address of their pointers; iqibf and *iqibf may be null) are grown as
// needed; iblnbinb (per node at entry), dsblp and hbl (per BL node) are
// read only. Afterwards every face's reconnection bits are set from its
// neighbours. Nothing with nblis 0. 0 or the first error of a step
// (100712, 100719, 723, 724, the curves', the loops', the surface
// mesher's).
[[nodiscard]] int kibo3_blisgen(INT_ mcurve, INT_ mmsg, INT_ *nbface, INT_ nblis, INT_ *nnode, INT_ **ibcibf,
                                const INT_ *iblnbinb, INT_ **idibf, INT_ **ierribf, INT_ **inibf,
                                INT_ **iqibf, INT_ **irfibf, const double *dsblp, const double *hbl,
                                double **x, kibo3_blis_curve_data_struct *curves, UG_Param_Struct *param);

// Normals of the BL nodes on cut surfaces (iblact at least ibl; iblisinb
// per node > 0 there): along the tangent of the curve a node starts
// (icurvinb, at arc length hbl), else with the component across the cut
// surface's registered definition removed; then of unit length. ibfhint:
// per face a search hint of the definition, kept between calls.
void kibo3_blvprojis(INT_ ibl, INT_ nbface, INT_ nblnb, const INT_ *iblact, INT_ *ibfhint,
                     const INT_ *iblisbf, const INT_ *iblisinb, const INT_ *icurvinb, const INT_ *iblnbinb,
                     const INT_ *inbiblnb, const INT_ *inibf, double *bvbl, const double *hbl,
                     const double *xbl, const kibo3_blis_curve_data_struct *curves);
// Candidates (iblact -(ibl + 1)) of the BL nodes on cut surfaces: on the
// curve a node starts, at arc length hbl + dhbl x dsblf, else projected onto
// the registered definition. A node whose point cannot be found stops
// (iblact -ibl, *nblact one less).
void kibo3_bladdis(INT_ ibl, INT_ nblnb, INT_ *nblact, INT_ *iblact, const INT_ *iblisinb,
                   const INT_ *icurvinb, const INT_ *inbiblnb, const double *dhbl, const double *dsblf,
                   const double *hbl, double *xblc, const kibo3_blis_curve_data_struct *curves);

// A BLIS face holding each BL node (0 for none).
void kibo3_ibfiblnb(INT_ nblnb, INT_ nbface, INT_ *ibfiblnb, const INT_ *iblisbf, const INT_ *iblnbinb,
                    const INT_ *inibf);
// The check of candidates on BL-intersecting surfaces at level ibl: refuses
// those that leave the surface (or those meeting it at the node), come too
// close to its border, or rise on a curve while a neighbour on the surface
// stays; lowers *nblact by the refusals. isrch: search marks, nbface + 1.
void kibo3_blchkis(double cdfnbl, INT_ ibl, INT_ mmsg, INT_ nbface, INT_ *nblact, INT_ nblnb,
                   const INT_ *ibfibf, const INT_ *iblfibf, INT_ *ibfiblnb, const INT_ *iblfiblnb,
                   INT_ *iblact, const INT_ *iblisbf, const INT_ *iblisinb, const INT_ *icurvinb,
                   const INT_ *iblnbinb, const INT_ *inbiblnb, const INT_ *inibf, INT_ *isrch,
                   const double *bvbl, const double *dfmin0bl, const double *dfminb, const double *dsbl,
                   const double *dsblf, const double *x, const double *xbl, double *xblc);

// The BL nodes on the cut surfaces of a run, for the node normals: the
// arguments of kibo3_blvprojis that stay the same through a run. With nblis
// 0 (or no record) the normals are left as they are.
struct kibo3_cut {
  INT_ nblis = 0, nbface = 0, nblnb = 0;
  INT_ *ibfhint = nullptr;
  const INT_ *iblisbf = nullptr, *iblisinb = nullptr, *icurvinb = nullptr, *iblnbinb = nullptr;
  const INT_ *inbiblnb = nullptr, *inibf = nullptr, *ibfiblnb = nullptr;
  const double *hbl = nullptr, *xbl = nullptr;
  const kibo3_blis_curve_data_struct *curves = nullptr;

  // Whether the grid node of BL node b lies on a cut surface.
  bool on(INT_ b) const { return nblis > 0 && iblisinb[inbiblnb[b]] > 0; }
  // kibo3_blvprojis at level ibl on the normals v.
  void project(INT_ ibl, const INT_ *iblact, double *v) const;
  // A sum v of normals around BL node b held to b's cut surface: the
  // component across the surface removed and the rest doubled (the sum the
  // mirror image of the faces would add); on a curve, v becomes the curve's
  // tangent. Unchanged when b is on no cut surface or the surface cannot be
  // evaluated there.
  void hold(INT_ b, double *v) const;
};

#endif
