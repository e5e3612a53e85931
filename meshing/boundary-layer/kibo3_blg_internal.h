// Layer generation (task 2), private to the library: the BL work record and
// the routines of the generation loop. Included by kibo3_internal.h.
//
// All arrays are 1-based with entry 0 spare. Per BL face: nblf entries (3
// per face for iniblf, iblfiblf and the face normals, 6 for the stored edge
// lengths); per BL node: nblnb entries (3 per node for vectors); per grid
// node: nnode entries; per boundary face: nbface entries.
//
// iblact of a BL node during level ibl: ibl active; -(ibl + 1) holds a
// candidate (after the insertion: inserted and stopped); -ibl refused at this
// level; ibl + 1 inserted and advancing; other negative values stopped
// earlier; 0 never active. After the last level it holds the number of node
// positions of the node's column, the surface node counted.
#ifndef KIBO3_BLG_INTERNAL_H
#define KIBO3_BLG_INTERNAL_H

#include "kibo3.h"
#include "otb.h"

struct kibo3_bl_struct;
struct kibo3_columns; // fixed-face columns: kibo3_blgx_internal.h
struct kibo3_cut;     // the nodes on cut surfaces: kibo3_blis_internal.h

// The BL work record: what task 2 builds over the surface grid and the BL
// nodes. Created by kibo3_malloc_bl_work, grown by kibo3_realloc_bl_work,
// freed with its oct-tree by kibo3_free_bl_work.
struct kibo3_bl_work_struct {
  INT_ nbld;    // entries of jblibl: nbld + 2
  INT_ mbface;  // boundary faces the face group holds
  INT_ mnode;   // grid nodes the node group holds
  INT_ mblf;    // BL faces the BL-face group holds
  INT_ mblnb;   // BL nodes the BL-node group holds
  INT_ mbedge;  // capacity of the node-to-face list
  INT_ mlist;   // capacity of the BL node search list
  INT_ *jblibl; // sub-level reached after each level
  // boundary faces
  INT_ *ibfibf;  // face neighbours, 3 per face
  INT_ *iblisbf; // BL-intersecting surface index per face
  INT_ *ifwork;  // face scratch
  INT_ *ifwork2; // face scratch
  // node-to-face lists
  INT_ *ibfin;  // list
  INT_ *ibfinp; // start per node, nnode + 2
  // grid nodes
  INT_ *iblnbinb; // BL node of the node, 0 for none
  INT_ *iblisinb; // > 0 BL-intersecting index, -(BL node) on a BL face only, 0 else
  INT_ *icurvinb; // curve number
  INT_ *icolinb;  // column start on a fixed BL-intersecting face
  INT_ *idminb;   // surface-ID index
  INT_ *inwork;   // node scratch
  double *dfminb; // smallest surface edge length
  double *dnwork; // node scratch (function file scalar)
  double *xnwork; // node scratch, 3 per node (function file vector)
  // surface IDs and per-ID tables
  INT_ nid;     // distinct surface IDs
  INT_ *idlist; // the IDs, ascending, 1..nid
  INT_ *igsns;  // SNS group per ID index
  INT_ *isns0;  // SNS group start (0-based into sns)
  INT_ *nsns;   // SNS group length
  double *sns;  // specified heights
  INT_ *nblidm; // specified layer count per ID index, 0 for none
  // BL faces
  INT_ *iblfibf;  // boundary face of the BL face
  INT_ *iniblf;   // BL nodes, 3 per face
  INT_ *iblfiblf; // neighbour BL faces, 3 per face
  INT_ *ifblwork; // BL-face scratch
  double *bvf;    // kept face normals, 3 per face
  double *bvfc;   // current face normals, 3 per face
  double *dfbf2;  // stored squared edge lengths, 6 per face
  // BL node search list
  INT_ *iblnbiblnb; // list, from 1
  // BL nodes
  INT_ *ibfiblnb, *iblfiblnb, *iblnbtbf, *idmiblnb, *inbiblnb, *jblord, *isliblnb, *isliblnbisf, *iblnbiblnbp,
      *iblsd, *iblwork, *ipsiblnb, *jblnbiblnbps;
  double *bvbl, *bvblw, *bvblw2; // normals and two work copies, 3 per node
  double *delbl, *dfmaxbl, *dfminbl, *dfmin0bl, *dflbl, *dsbl, *dhbl, *dsblf, *dsblp, *ds0bl, *hbl, *dblwork,
      *dblwork2;
  double *xblp; // position one sub-layer below, 3 per node
  double *xblc; // candidate position, 3 per node
  // search tree of the grid nodes
  OTB_Struct *otb;
};

// Creates the BL work record (jblibl of nbld + 2 entries, the face and node
// groups for nbface faces and nnode nodes; the BL groups empty). 0, 100704
// (record; *work null) or 100705 (arrays; *work holds the partial record).
[[nodiscard]] int kibo3_malloc_bl_work(INT_ mmsg, INT_ nbface, INT_ nbld, INT_ nnode,
                                       kibo3_bl_work_struct **work);
// Grows each group whose capacity is below its request (contents kept):
// faces and nodes from the counts, BL faces and BL nodes from the BL record.
// 0 or 100725.
[[nodiscard]] int kibo3_realloc_bl_work(INT_ mmsg, INT_ nbface, INT_ nnode, const kibo3_bl_struct *bl,
                                        kibo3_bl_work_struct *work);
// Frees the arrays, the oct-tree and the record; null is ignored.
void kibo3_free_bl_work(kibo3_bl_work_struct *work);

// Task 2: grows the layers. On success the arrays hold the boundary of the
// region still to be meshed (the outer surface of the layers and all other
// surfaces), del the node distribution function and ds the last layer
// spacing of each BL node (0 elsewhere); the BL record is saved. 0 or the
// error reported.
[[nodiscard]] int kibo3_blgen(INT_ mmsg, INT_ *nbface, INT_ *nnode, INT_ **ibcibf, INT_ **idibf,
                              INT_ **ierribf, INT_ **inibf, INT_ **iqibf, INT_ **irfibf, double **del,
                              double **ds, double **x, kibo3_bl_struct *bl, kibo3_bl_work_struct *w,
                              UG_Param_Struct *param);

// 1 when the grid BC flag grows layers.
bool kibo3_is_bl_face(INT_ ibc);

// ---- Connectivity and index maps ----
void kibo3_iblnbinb(INT_ nbface, INT_ *nblnb, INT_ *nblnb1, INT_ nnode, const INT_ *ibcibf, INT_ *iblnbinb,
                    const INT_ *inibf);
void kibo3_iblnbiblf(INT_ nbface, INT_ *nblf, INT_ nnode, const INT_ *ibcibf, INT_ *iblfibf, INT_ *iblfiblnb,
                     INT_ *inwork, const INT_ *iblnbinb, INT_ *iniblf, const INT_ *inibf);
void kibo3_iblfiblf(INT_ nbface, INT_ nblf, const INT_ *iblfibf, const INT_ *ibfibf, INT_ *ifwork,
                    INT_ *iblfiblf);
void kibo3_iblfiblnb(INT_ nblf, const INT_ *iblfiblf, INT_ *iblfiblnb, const INT_ *iniblf);
void kibo3_idmiblnb(INT_ nblnb, INT_ *idmiblnb, const INT_ *idminb, const INT_ *inbiblnb);
void kibo3_iblnbtbf(INT_ mtbf, INT_ nbface, INT_ nblnb, const INT_ *ibcibf, const INT_ *iblnbinb,
                    INT_ *iblnbtbf, const INT_ *inbiblnb, const INT_ *inibf, const double *dfminb,
                    const double *x, OTB_Struct *otb);
// BL nodes near each candidate (iblact -(ibl + 1)): the entries of node i
// are list[start[i] .. start[i + 1] - 1]. 0, the oct-tree's error or 100721.
[[nodiscard]] int kibo3_iblnbiblnb(double bdfmchk, double cblsrchbb, INT_ ibl, INT_ mmsg, INT_ *mlist,
                                   INT_ nblnb, INT_ nnpbchk, const INT_ *iblact, INT_ **list,
                                   const INT_ *iblnbtbf, INT_ *start, INT_ *iwork, double *dfmaxbl,
                                   const double *dsbl, const double *dsblf, const double *xblc);
void kibo3_iqibfm2(double angbd, double angqbfq, INT_ mblelc, INT_ mmsg, INT_ nbface, const INT_ *ibcibf,
                   const INT_ *ibfibf, const INT_ *iblact, const INT_ *iblnbinb, INT_ *iqibf,
                   const INT_ *inibf, const double *x);
void kibo3_irfibf(INT_ nbface, INT_ nbldiff, INT_ nblrbf, const INT_ *ibcibf, const INT_ *iblfiblf,
                  const INT_ *iblact, const INT_ *iniblf, INT_ *irfibf);
void kibo3_func_bl(INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *iblact, const INT_ *inibf,
                   double *f);
void kibo3_jblnbiblnbps(INT_ nnode, INT_ npsurf, const INT_ *iblnbinb, const INT_ *ipsinb, const INT_ *jpsinb,
                        INT_ *ipsiblnb, INT_ *jblnbiblnbps);

// ---- Node order ----
// With nisf > 0 nodes ranked along the fixed faces (rank per BL node), the
// nodes on fixed-face columns come first in their ranks.
void kibo3_blorder(INT_ nblf, INT_ nblnb, INT_ *iblord, const INT_ *iniblf, INT_ *jblord, const double *bvbl,
                   const double *xbl, double *measure, INT_ *count, INT_ nisf = 0, const INT_ *rank = nullptr,
                   const kibo3_columns *cols = nullptr);
// 0, 727 (partner relation not mutual) or 100729.
[[nodiscard]] int kibo3_blorder_ps(INT_ nblnb, INT_ npsurf, INT_ *iblord, INT_ *jblord,
                                   const INT_ *jblnbiblnbps);

// ---- Node normals ----
// The faces of BL node i from its start face, at most limit faces, each
// handed to visit(face, position of i in the face).
template <class F>
void kibo3_walk(INT_ i, INT_ limit, const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iniblf, F visit)
{
  const INT_ start = iblfiblnb[i];
  INT_ f = start;
  for (INT_ n = 0; f > 0 && n < limit; ++n) {
    INT_ p = 0;
    while (p < 3 && iniblf[3 * f + p] != i)
      ++p;
    if (p == 3)
      return;
    visit(f, p);
    f = iblfiblf[3 * f + (p + 1) % 3];
    if (f == start)
      return;
  }
}
// Node normals from the kept face normals. A node whose faces give no
// normal keeps its last one; an allocation failure of the normal's
// computation is returned (reported), else 0.
[[nodiscard]] int kibo3_blv(INT_ ibl, INT_ nblf, INT_ nblnb, const INT_ *iblact, const INT_ *iniblf,
                            const INT_ *iblfiblf, const INT_ *iblfiblnb, double *bvf, double *bvfc,
                            double *bvbl, const double *xbl, const kibo3_columns *cols = nullptr,
                            const kibo3_cut *cut = nullptr);
void kibo3_blvmd(INT_ ibl, INT_ nblf, INT_ nblnb, INT_ nsmthl, const INT_ *iblact, const INT_ *iniblf,
                 const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblfibf, const INT_ *iqibf,
                 const INT_ *isliblnb, double *bvbl, const kibo3_columns *cols = nullptr,
                 const kibo3_cut *cut = nullptr);
// Global smoothing of the normals (nblsmth iterations). nsharp, when
// given, holds per BL node the number of iterations the node takes part in
// (kibo3_blsharp); after them its normal stays as it is.
void kibo3_blvm(double cblsmaxs, double cblsmaxsd, double cblsmthd, INT_ ibl, INT_ nblf, INT_ nblnb,
                INT_ nblsmth, const INT_ *iblact, const INT_ *iniblf, const INT_ *iblfiblf,
                const INT_ *iblfibf, const INT_ *iqibf, const INT_ *iblsd, double *bvbl, double *w, double *p,
                const double *hbl, const double *dfmin0bl, const kibo3_columns *cols = nullptr,
                const kibo3_cut *cut = nullptr, const INT_ *nsharp = nullptr);
// The smoothing iterations of the nodes beside sharp edges: nodes of
// discontinuity level nbldd - 1 or more (wedges narrower than about 60
// degrees with the defaults) whose faces close round them, and the nodes
// within r = floor(sqrt(nblsmth)) rings of them, get r - 1, every other
// node nblsmth. nsharp: nblnb + 1 entries (1-based), filled here. Returns
// the number of nodes limited.
INT_ kibo3_blsharp(INT_ nbldd, INT_ nblf, INT_ nblnb, INT_ nblsmth, const INT_ *iniblf, const INT_ *iblfiblf,
                   const INT_ *iblsd, INT_ *nsharp);
void kibo3_blsd(double angbldd, double angbldd2, double tol, INT_ nbldd, INT_ nblf, INT_ nblnb,
                const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblact, const INT_ *iniblf,
                INT_ *iblsd, const double *bvbl, const double *xbl);
void kibo3_isliblnb(INT_ nblf, INT_ nblnb, INT_ nblsmthl, INT_ *largest, const INT_ *iblfiblf,
                    const INT_ *iblfiblnb, const INT_ *iniblf, INT_ *isliblnb, const INT_ *iblsd);
void kibo3_func_blsd(INT_ nblnb, INT_ nnode, const INT_ *inbiblnb, const INT_ *iblsd, const double *bvbl,
                     double *f, double *v);
// Fixed-face columns: col[e] grid node of column entry e, len[e] the column
// length at its first entry (0 elsewhere), nblcol entries.
void kibo3_blisfblv(INT_ ibl, INT_ nblcol, const INT_ *jblibl, const INT_ *iblact, const INT_ *iblnbinb,
                    const INT_ *col, const INT_ *len, const double *x, double *bvbl);

// ---- Spacing ----
void kibo3_blds(double cdsblr, double cdsblrm, double dcdsblr, INT_ msetabl, INT_ nbface, INT_ nid,
                INT_ nnode, INT_ *ibcibf, const INT_ *ibfibf, const INT_ *ibfin, const INT_ *ibfinp,
                const INT_ *idibf, const INT_ *idlist, const INT_ *inibf, INT_ *ifflag, INT_ *iring,
                const double *dfminb, double *ds);
// 0 or 100722.
[[nodiscard]] int kibo3_nblidm(INT_ nbl, INT_ *nblmin, INT_ nid, const INT_ *idlist, INT_ **nblidm,
                               UG_Param_Struct *param);
// 0 or 100720.
[[nodiscard]] int kibo3_nblidm_lim(double cblmnrmin, double cblsmax, double cdsnbl, INT_ mbl, INT_ mnbllim,
                                   INT_ nbl, INT_ nblnb, INT_ nid, const INT_ *idmiblnb, INT_ *nblidm,
                                   const double *delbl, const double *dflbl, const double *ds0bl);
void kibo3_bldsf(double dsblfmax, INT_ ibl, INT_ mdsblf, INT_ nblf, INT_ nblnb, INT_ nsmthl,
                 const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblact, const INT_ *iniblf,
                 const INT_ *isliblnb, const INT_ *iblsd, const double *bvbl, const double *xbl,
                 double *dsblf, double *sum, double *cnt, double *wgt, INT_ mdsblfisf = 0,
                 const INT_ *isliblnbisf = nullptr, const kibo3_columns *cols = nullptr);
// The per-node arrays of the layer spacing, by BL node.
struct kibo3_bldsc_nodes {
  INT_ *iblact;
  const INT_ *idmiblnb;
  double *delbl, *dfminbl, *dflbl, *dsbl, *dhbl, *dsblf, *dsblp, *ds0bl, *hbl;
};
// SNS heights by surface-ID index: group, group start (0-based) and length.
struct kibo3_sns_tables {
  const INT_ *igsns, *isns0, *nsns;
  const double *sns;
  // Heights and count of a node's group (null and 0 without SNS).
  const double *heights(INT_ idm, INT_ *n) const;
};
void kibo3_bldsc(double cblmnr, double cblsmax, INT_ ibl, INT_ *jbl, INT_ iblri, INT_ mbl, INT_ nbl,
                 INT_ nbldiff, INT_ nblmin, INT_ nblnb, double *cbldsm, const kibo3_bldsc_nodes &b,
                 const kibo3_sns_tables &sns, const kibo3_columns *cols = nullptr);
void kibo3_func_blds(INT_ nblnb, INT_ nnode, const INT_ *inbiblnb, const double *dsblp, const double *bvbl,
                     double *f, double *v);

// ---- Candidates and insertion ----
void kibo3_blinl(INT_ nblnb, INT_ nblnb1, INT_ nnode, INT_ *iblact, const INT_ *iblnbinb, INT_ *inbiblnb,
                 const double *del, double *delbl, const double *ds, double *dsbl, double *ds0bl, double *hbl,
                 const double *x, double *xbl);
void kibo3_bladd(INT_ ibl, INT_ mmsg, INT_ nblnb, INT_ *nblact, INT_ *iblact, const double *bvbl,
                 const double *dhbl, const double *dsblf, const double *xbl, double *xblc,
                 const kibo3_columns *cols = nullptr);
// 0, the error of the data write, or 713 / 714 when a column is shorter than
// the sub-levels to insert.
[[nodiscard]] int kibo3_blins(double cblmnr, double cblsmax, INT_ ibl, INT_ mcode, INT_ mbl, INT_ mmsg,
                              INT_ *nbln, INT_ nblnb, const INT_ *jblibl, const INT_ *iblact,
                              const INT_ *idmiblnb, const kibo3_sns_tables &sns, const double *delbl,
                              const double *dflbl, const double *dhbl, const double *ds0bl, double *hbl,
                              double *xbl, const double *xblc, double *xblp,
                              const kibo3_columns *cols = nullptr);

// ---- Checks ----
void kibo3_blchksns(INT_ ibl, INT_ jbl, INT_ mbl, INT_ *msns, INT_ nblnb, INT_ *iblact, const INT_ *idmiblnb,
                    const INT_ *igsns, const INT_ *nsns);
void kibo3_blchkps(INT_ ibl, INT_ mmsg, INT_ mode, INT_ *nblact, INT_ nblnb, INT_ npsurf, INT_ *iblact,
                   const INT_ *jblnbiblnbps, const double *xbl, double *xblc);
void kibo3_blchkpsx(INT_ ibl, INT_ nblnb, INT_ npsurf, const INT_ *iblact, const INT_ *ipsiblnb,
                    const INT_ *jblnbiblnbps, const double *ps_tms, double *xblc, const double *ps_xps0s);
void kibo3_blchkb(double cblsrchbb2, double cdfn, double cdfnbl, double tol, INT_ ibl, INT_ mmsg, INT_ nblnb,
                  INT_ nnode, INT_ *nblact, INT_ *iblact, const INT_ *iblisinb, const INT_ *icurvinb,
                  const INT_ *icolinb, const INT_ *inbiblnb, INT_ *imark, const double *dfmin0bl,
                  const double *dfminb, const double *dsbl, const double *dsblf, const double *x,
                  const double *xbl, double *xblc, OTB_Struct *otb);
void kibo3_blchkbf(double cblnrchkbf, double cdffblm1, double cdffblm2, INT_ ibl, INT_ mmsg, INT_ *nblact,
                   INT_ nblf, INT_ *iblact, const INT_ *icolinb, const INT_ *iniblf, const INT_ *inbiblnb,
                   const double *dfmin0bl, const double *dsbl, double *dfbf2, const double *xbl,
                   double *xblc);

// ---- Termination ----
void kibo3_blendg(double cend, double cblmnr, double cblmnrmin, double cblsmax, INT_ ibl, INT_ mbl,
                  INT_ mblend, INT_ mmsg, INT_ *nblact, INT_ nblnb, const INT_ *jblibl, INT_ *iblact,
                  const INT_ *icolinb, const INT_ *idmiblnb, const INT_ *igsns, const INT_ *inbiblnb,
                  const INT_ *collen, const INT_ *nsns, const double *delbl, const double *dflbl,
                  const double *dsbl, const double *hbl);
void kibo3_blend(INT_ ibl, INT_ mbl, INT_ mmsg, INT_ *nblact, INT_ nbldiff, INT_ nblf, INT_ nblnb,
                 const INT_ *jblibl, const INT_ *iblfiblf, const INT_ *iblfiblnb, INT_ *iblact,
                 const INT_ *iblisinb, const INT_ *icolinb, const INT_ *iniblf, const INT_ *idmiblnb,
                 const INT_ *inbiblnb, const INT_ *nblidm);
void kibo3_blfinal(INT_ jbl, INT_ mcode, INT_ mblelc, INT_ mblfinal, INT_ mmsg, INT_ *nbln, INT_ nblnb,
                   INT_ npsurf, const INT_ *jblibl, INT_ *iblact, const INT_ *icolinb, const INT_ *inbiblnb,
                   const INT_ *jblnbiblnbps, double *xbl, const double *xblp);
void kibo3_blexbf(INT_ nbface, const INT_ *ibcibf, const INT_ *iniblf, const INT_ *inibf, double *x,
                  const double *xbl);

// ---- Intersection, shape and volume checks of a new layer ----

// Positions of the BL nodes at the sub-levels of level ibl: a node that is
// not a candidate stands at xbl; a candidate at xbl up to sub-level
// jblibl[ibl], at xblc from jblibl[ibl + 1], in between where the insertion
// will put it (on a fixed-surface column at the column's grid node: col
// lists the grid nodes of the columns, collen the length at a column's
// first entry, icolinb the first entry per grid node; each may be null).
struct kibo3_blsub {
  double cblmnr, cblsmax;
  INT_ ibl, mbl;
  const INT_ *jblibl;
  INT_ *iblact;
  const INT_ *icolinb, *col, *collen, *inbiblnb, *idmiblnb;
  kibo3_sns_tables sns;
  const double *delbl, *dflbl, *dhbl, *ds0bl, *hbl, *x, *xbl;
  double *xblc;
  // iblact marks n as a candidate of level ibl.
  bool candidate(INT_ n) const;
  // The position of BL node n at sub-level l into p[0..2].
  void at(INT_ n, INT_ l, double *p) const;
};

// The limits of the shape check (angles in degrees).
struct kibo3_blchkq_param {
  double angblqfmax, angblqfmax2, angblqmax, angblqmaxd, angblqmaxd2, angblsd, angrbfsd, cblcncv, cblcncvmnr;
  INT_ mblelc, mblqfchk, nbldd, nblpnmin;
};

// The settings of the intersection check; tol is the round-off raised to
// csmini.
struct kibo3_blchk_param {
  double cblchkbb, cblisfm, cdfn, cdfnbl, tol, sminj;
};

// Refuses the candidates of level ibl whose new front would cross itself or
// come too close to itself, meeting each candidate only with the nodes of
// its search list (entries start[i] .. start[i + 1] - 1 of iblnbiblnb).
// stamp is BL-node scratch. *nblact becomes the candidates left.
void kibo3_blchk(const kibo3_blchk_param &c, INT_ ibl, INT_ mmsg, INT_ nblnb, INT_ *nblact,
                 const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *icolinb, INT_ *iblact,
                 const INT_ *iblnbiblnb, const INT_ *iblnbtbf, const INT_ *iniblf, const INT_ *inbiblnb,
                 const INT_ *start, INT_ *stamp, const double *dfmin0bl, const double *dsbl,
                 const double *dsblf, const double *xbl, double *xblc);
// Refuses the candidates whose top layer element around them is badly
// shaped, then those with too few advancing neighbours; *nblact becomes the
// candidates left.
void kibo3_blchkq(const kibo3_blchkq_param &q, INT_ mmsg, INT_ *nblact, INT_ nblf, INT_ nblnb,
                  const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblord, const INT_ *iniblf,
                  const INT_ *jblord, const INT_ *iblsd, const kibo3_blsub &sub);
// Refuses the candidates of which a tetrahedron of the new sub-layers has a
// six-fold volume below tol D^3 (D the largest coordinate extent of the
// element): with mblchkv 0 the split of the order of rising, with 1 every
// split. *nblact is lowered by the refusals.
void kibo3_blchkv(double tol, INT_ mblchkv, INT_ mmsg, INT_ *nblact, INT_ nblf, INT_ nblnb,
                  const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblord, const INT_ *iniblf,
                  const INT_ *jblord, const kibo3_blsub &sub);

#endif
