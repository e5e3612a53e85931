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

// Stand-in of the merge until it is built: reports 799 and returns it.
[[nodiscard]] int kibo3_blgenm(const char *caller);

#include "kibo3_blg_internal.h"

#endif
