// Records of the boundary-layer mesher, private to the library.
#ifndef KIBO3_INTERNAL_H
#define KIBO3_INTERNAL_H

#include "kibo3.h"

// The BL record: the one piece of data that passes from layer generation
// (task 2) to the merge (task 3), through the temporary data file
// "KIBO3_BL_Data_File+". Arrays are 1-based (entry 0 spare); the per-BL-node
// arrays have mblnb + 1 entries, itbfn mtbfn + 1. A new record has all
// counts 0 and one-entry arrays; ibltbf and itbfn exist only when mtbf is 1.
struct kibo3_bl_struct {
  INT_ nmnrealloc; // minimum growth step
  double crealloc; // growth factor
  INT_ mtbf;       // 1 when transparent faces were duplicated
  INT_ nblf;       // BL faces
  INT_ mblf;       // BL-face capacity (a count only)
  INT_ nblfm;      // BL faces after the transparent-face merge
  INT_ nbln;       // BL nodes so far (base nodes and every layer)
  INT_ nblnb;      // BL base nodes
  INT_ mblnb;      // capacity of the per-BL-node arrays
  INT_ nblnbm;     // base nodes after the transparent-face merge
  INT_ nbltm;      // BL nodes after the transparent-face merge
  INT_ mtbfn;      // capacity of itbfn
  INT_ *iblact;    // level and activity per BL node
  INT_ *iblord;    // processing order (position -> BL node)
  INT_ *ibltbf;    // BL node after the transparent-face merge
  INT_ *iblbf;     // cleared whenever it grows
  INT_ *itbfn;     // merge partner of each duplicated transparent-face node
  double *xbl;     // BL node coordinates, 3 per node
};

// Creates an empty BL record with the registry's growth settings. 0, 100702
// (record; *bl null) or 100703 (arrays; *bl holds the partial record).
[[nodiscard]] int kibo3_malloc_bl(kibo3_bl_struct **bl, UG_Param_Struct *param);
// Grows the BL-face capacity, the per-BL-node arrays (iblbf then cleared)
// and, with mtbf 1, itbfn, each only when its request exceeds it: new =
// max(request, [crealloc * capacity], capacity + nmnrealloc). A failed
// growth keeps every array and capacity valid. 0, 100708 or 100717.
[[nodiscard]] int kibo3_realloc_bl(INT_ mmsg, INT_ nface, INT_ nblnb, INT_ ntbfn, kibo3_bl_struct *bl);
// Frees the arrays and the record; null is ignored.
void kibo3_free_bl(kibo3_bl_struct *bl);
// Writes the record's counts and arrays to the temporary data file and
// leaves it rewound for the reader. 0 or 708 (file closed).
[[nodiscard]] int kibo3_save_bl_data(INT_ ntbfn, kibo3_bl_struct *bl);
// With nblnb 0 reads the counts (capacities set to 0, file left open at the
// arrays); otherwise reads the arrays into a record sized for them and
// closes the file. 0 or 700 (file closed).
[[nodiscard]] int kibo3_get_bl_data(kibo3_bl_struct *bl);
// target[1..n] := 0, then target[i] := source[map[i]] where map[i] != 0.
void kibo3_save_ds(INT_ n, const INT_ *map, const double *source, double *target);

// The input-check work record: what task 1 builds over the surface grid and
// hands between its steps. Per-face arrays have nbface + 1 entries (face
// neighbours 3 per face), per-node arrays nnode + 2 (normals 3 per node).
struct kibo3_bli_work_struct {
  INT_ mbedge;   // capacity of the node-to-face list
  INT_ nbface;   // faces the record is sized for
  INT_ nnode;    // nodes the record is sized for
  INT_ *ibfibf;  // face neighbours
  INT_ *iwork;   // face scratch
  INT_ *iboibf;  // boundary object per face
  INT_ *iblgibf; // BL group per face; also face scratch
  INT_ *iwork2;  // face scratch
  INT_ *ibfin;   // node-to-face list
  INT_ *ibfinp;  // its start index per node
  INT_ *inwork;  // node scratch (partner map, ID index, marks)
  INT_ *inwork2; // node scratch
  double *bv;    // node normals
  double *df;    // node spacing
  double *dwork; // node scratch
  INT_ nids;     // distinct surface IDs
  INT_ *idlist;  // them, ascending, 1..nids
  INT_ *igsns;   // SNS group per ID position
  INT_ *isns0;   // SNS group start per group (0-based into SNS)
  INT_ *nsns;    // SNS group length per group
};

// Creates the work record for nbface faces and nnode nodes and grows the
// caller's *ierribf to nbface + 1 entries, all 0. 0, 100709 (record; *work
// null) or 100710 (arrays; *work holds the partial record).
[[nodiscard]] int kibo3_malloc_bli_work(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ npsurf, INT_ **ierribf,
                                        kibo3_bli_work_struct **work);
// Frees the record and its arrays; null is ignored.
void kibo3_free_bli_work(kibo3_bli_work_struct *work);

// The input check of a surface for boundary layers (task 1): grid BC flags,
// first-layer heights ds and thicknesses del per node, periodic pairs,
// specified spacings, and the final layer parameters written back to param.
// The counts may shrink (open domain). 0 or the error reported.
[[nodiscard]] int kibo3_blchki(INT_ mmsg, INT_ *nbface, INT_ *nnode, INT_ **ibcibf, INT_ **idibf,
                               INT_ **inibf, INT_ **iqibf, INT_ **irfibf, INT_ **ierribf, double **del,
                               double **ds, double **x, kibo3_bli_work_struct *work, UG_Param_Struct *param);

// Cuts the surface to the faces that take part (mode 1: BL-generating other
// than -5/-6 and BL-intersecting including 7; mode 2: BL-generating other
// than -5/-6; mode 0: none) and, with mode 0 or 1 and reverse set, turns
// every face (nodes 2 and 3 swapped, reconnection edge bits 2 and 4
// exchanged). Optional arrays may be null. 0 or the extraction's error.
[[nodiscard]] int kibo3_extract_surf(INT_ mode, INT_ reverse, INT_ *nbface, INT_ *nnode, INT_ **ibcibf,
                                     INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **inibf, INT_ *keep,
                                     double **del, double **ds, double **x);

// Initial spacing and thickness set-up.
void kibo3_reset_blds(INT_ nbface, const INT_ *idibf, const INT_ *inibf, double *del, double *ds,
                      UG_Param_Struct *param);
void kibo3_set_refx(const double v[3], INT_ nbface, INT_ nobj, const INT_ *ibcibf, const INT_ *iboibf,
                    const INT_ *inibf, double *refx, const double *x);
void kibo3_set_iblgibf(INT_ nbface, INT_ nobj, const INT_ *ibcibf, INT_ *iblgibf, const INT_ *iboibf);
void kibo3_reset_iblgibf(INT_ nbface, const INT_ *idibf, INT_ *iblgibf, UG_Param_Struct *param);
void kibo3_bldsi(double blre, double blyp, double cbldel, double cblxlim, double refx, const double v[3],
                 INT_ mblreseti, INT_ mbltype, INT_ nbface, INT_ nnode, INT_ *iwork, const INT_ *iblgibf,
                 const INT_ *inibf, double *deldef, double *dsdef, const double *bv, double *del, double *ds,
                 const double *x);
void kibo3_bldsisl(double cdfslm, INT_ nnode, const double *df, double *del, double *ds);
[[nodiscard]] int kibo3_bldschk(double dsdef, double dsmul, double tc, INT_ mblreseti, INT_ nbface,
                                INT_ nnode, const INT_ *ibcibf, const INT_ *inibf, const double *df,
                                double *ds);
void kibo3_bldelmax(double cblmnr, double cblsmax, double deldef, double dsdef, INT_ nbface, INT_ nbl,
                    const INT_ *ibcibf, const INT_ *inibf, double *delmax, const double *df);
void kibo3_bldelchk(double deldef, INT_ mblreseti, INT_ nnode, double *del, const double *x);

// Specified normal spacing set-up.
void kibo3_idminb(INT_ nbface, INT_ nids, INT_ nnode, const INT_ *ibcibf, const INT_ *idibf,
                  const INT_ *idlist, INT_ *idnode, const INT_ *inibf);
[[nodiscard]] int kibo3_set_sns(INT_ mbl, INT_ mirror, INT_ nids, INT_ nnode, const INT_ *idlist,
                                const INT_ *idnode, INT_ **igsns, INT_ *isns0, INT_ *nsns, double tc,
                                const double *df, double **sns, UG_Param_Struct *param);

// Periodic surface pairs.
[[nodiscard]] int kibo3_set_ps(INT_ mode, INT_ nbface, INT_ *npsurf, const INT_ *ibcibf, const INT_ *idibf,
                               INT_ *ierribf, INT_ *irfibf, INT_ **ps_ids, double **ps_tms, double **ps_xps0s,
                               UG_Param_Struct *param);

// Pairs the boundary-curve nodes of each pair's parent with the child's
// (partner map jpsinb, marker ipsinb per node). 0, 200702 or a bin error.
[[nodiscard]] int kibo3_jnbinbps(INT_ nbface, INT_ nnode, INT_ nnpbchk, INT_ npsurf, const INT_ *ibfibf,
                                 const INT_ *idibf, const INT_ *ps_ids, INT_ *ierribf, double bdfmchk,
                                 INT_ *ipoint, const INT_ *inibf, INT_ *ipsinb, INT_ *jpsinb, double *dspoint,
                                 const double *ps_tms, const double *x, double *xpoint,
                                 const double *ps_xps0s);
// One pair's pairing (pair -1: nothing).
[[nodiscard]] int kibo3_jnbinbps0(INT_ pair, INT_ first, INT_ nbface, INT_ nnode, INT_ nnpbchk,
                                  const INT_ *ibfibf, const INT_ *idibf, const INT_ *ps_ids, INT_ *ierribf,
                                  double bdfmchk, const INT_ *inibf, INT_ *ipoint, INT_ *jpsinb,
                                  double *dspoint, const double *ps_tms, const double *x, double *xpoint,
                                  const double *ps_xps0s);
// Every parent node maps within ts x df onto a child-only node. 0, 200703 or
// a bin error.
[[nodiscard]] int kibo3_blchkpsi(INT_ nbface, INT_ nnode, INT_ nnpbchk, INT_ npsurf, const INT_ *idibf,
                                 const INT_ *ps_ids, INT_ *ierribf, const INT_ *inibf, double bdfmchk,
                                 double ts, INT_ *iwork, const double *df, const double *ps_tms,
                                 const double *x, const double *ps_xps0s);

#include "kibo3_blg_internal.h"

// ---- Merge of the layer region with the volume grid (task 3) ----

// A growable 1-based int buffer in counted memory.
struct kibo3_ibuf {
  INT_ *p = nullptr;
  std::size_t cap = 0;
  kibo3_ibuf() = default;
  kibo3_ibuf(const kibo3_ibuf &) = delete;
  kibo3_ibuf &operator=(const kibo3_ibuf &) = delete;
  ~kibo3_ibuf() { ug_free(p); }
  // Room for n entries, contents kept; false when it could not grow.
  bool reserve(std::size_t n);
};

// The merge work record: the surface's maps, the BL faces and the edge list
// of the side faces. Arrays 1-based.
struct kibo3_blm_work_struct {
  INT_ mblelc;
  INT_ mbedge;    // capacity of the node-to-face list
  INT_ nblise;    // entries of the edge list
  INT_ *ibfblise; // face whose BC and ID a side face takes (0: open edge)
  INT_ *iblise;   // the two BL nodes of each entry
  INT_ *iblnbinb, *ibfinp, *ibfin, *inwork, *ibfibf, *iblfibf, *ifwork, *iblfiblf, *iniblf, *iblfiblnb;
};

// Creates the merge work record. 0, 100706 (record; *work null) or 100707
// (arrays; *work holds the partial record).
[[nodiscard]] int kibo3_malloc_blm_work(INT_ mblelc, INT_ mmsg, INT_ nbface, INT_ nnodeb, INT_ nquad,
                                        const kibo3_bl_struct *bl, kibo3_blm_work_struct **work);
void kibo3_free_blm_work(kibo3_blm_work_struct *work);
// Grows the caller's face arrays to ntria trias and nquad quads (iqibf only
// when present), then the node int array (may be null) and x to nnode
// nodes. 0, 100715 (faces) or 100726 (nodes).
[[nodiscard]] int kibo3_realloc_blm(INT_ mmsg, INT_ ntria, INT_ nnode, INT_ nquad, INT_ **ibcibf,
                                    INT_ **idibf, INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf,
                                    INT_ **inode, double **x);
// Carries the levels and the node order over to the merged numbering of
// duplicated transparent-face nodes (mtbf 1 only).
void kibo3_blinlm(kibo3_bl_struct *bl);
// The edge list of the side faces: each edge of a BL face or of a BC 4 face
// whose nodes are both BL nodes and that meets a BL-intersecting face (or no
// face). 0 or 100718.
[[nodiscard]] int kibo3_iblnbiblise(INT_ nbface, const INT_ *ibcibf, const INT_ *ibfibf, const INT_ *iblnbinb,
                                    const INT_ *inibf, INT_ *nblise, INT_ **ibfblise, INT_ **iblise);

// What the layers will add.
struct kibo3_blm_counts {
  INT_ ntet, npyr, nprism;
  INT_ ntria_face, nquad_face; // side faces on edges with a face
  INT_ ntria_open, nquad_open; // side faces on open edges
  INT_ nside;                  // layer nodes of the side faces
};
// Counts from the levels per BL node (iblact); inwork is BL-node scratch.
void kibo3_blmdim(INT_ mblelc, INT_ nblf, INT_ nblise, const INT_ *ibfblise, const INT_ *iblise,
                  const INT_ *iblact, const INT_ *iniblf, INT_ *inwork, kibo3_blm_counts *c);

// The inputs of the layer build.
struct kibo3_blm_input {
  INT_ mblelc, nnode, nblnb, nblf, nblise, idmax;
  const INT_ *iblact, *iblord, *inbiblnb, *iniblf, *iblfiblf, *iblfibf, *ibfblise, *iblise, *ibcibf, *idibf;
  INT_ *iqibf; // may be null; pairs that make hexahedra turn negative
  // Per BL node the ID of the surface edge it carries (0: none); null
  // without surface edges.
  const INT_ *ibeiblnb = nullptr;
};
// What the layer build made: the layer element counts (tetrahedra,
// pyramids, prisms, hexahedra, parked in the data "KIBO3_inielc4_Data+",
// "KIBO3_inielc5_Data+", "KIBO3_inielc6_Data+", "KIBO3_inielc8_Data+", one
// record per level); the layer nodes made (numbered from nnode + 1), the
// side flag of each and the top of each column; the side faces (trias: 3
// nodes, BC, ID; quads: 4 nodes, BC, ID); the vertical edges of the columns
// that carry a surface edge (3 each: that edge's ID, lower node, upper node).
struct kibo3_blm_state {
  INT_ nlayer[4] = {};
  INT_ nmade = 0, nsidet = 0, nsideq = 0, nvedge = 0;
  kibo3_ibuf top, side, sidet, sideq, vedge;
};
// Builds the layer elements level by level and the side faces. 0, 100707,
// 725 or the data layer's error.
[[nodiscard]] int kibo3_blmerge1(const kibo3_blm_input &in, kibo3_blm_state *s);

// Name of the merged grid file for an output format code (as
// kibo3_mpfrmt_code gives it): the case name and kibo3_mpfrmt_suffix. With
// code 0 the name is always one the file layer keeps as a temporary file
// (".tmp" before ".b8.ugrid", registered under the name + "+"), in the
// folder its temporary files go to (TMP_File_Dir, else $TMPDIR, else
// /tmp), after the case name's last part: where the case name has none
// (empty, or a folder ending in "/"), ".KIBO3" stands in for it.
std::string kibo3_merge_file_name(INT_ mpfrmt);

// Task 3: merges the layers with the volume mesher's grid, written to the
// file named by kibo3_merge_file_name of mpfrmt. The
// caller's face arrays end up as the faces written (trias, then quads).
[[nodiscard]] int kibo3_blgenm(INT_ mmsg, INT_ *nbface, INT_ *Number_of_BL_Vol_Tets, INT_ nelem, INT_ nelemc5,
                               INT_ nelemc6, INT_ nelemc8, INT_ nnode, INT_ *nquad, INT_ **ibcibf,
                               INT_ **idibf, INT_ **ierribf, INT_ **inibf, INT_ **iniq, INT_ **iqibf,
                               INT_ **irfibf, double **x, kibo3_bl_struct *bl, kibo3_blm_work_struct *blm,
                               UG_Param_Struct *param);

#endif
