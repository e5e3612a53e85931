// The volume mesher's grid record: the grid a pipeline run builds, with its
// capacities, created from the caller's counts and arrays, grown while the
// grid grows, and freed in groups.
//
// All arrays are 1-based (entry 0 allocated and unused): an array of
// capacity n holds n + 1 rows of its width. Arrays marked "caller's" are the
// caller's and are only carried; the others belong to the record while it
// lives and are handed back to the caller's arguments after every phase.
#ifndef MOLV3_GG_H
#define MOLV3_GG_H

#include "ug.h"
#include "ug_param.h"

#include <cstdint>

// The grid record. Elements numbered below `ielem_start` are frozen (the
// phases leave them unchanged; quality re-generation moves the index). Nodes
// 1 to nnodeb are the boundary nodes; the source (embedded) nodes are held
// apart in dfsrc/metsrc/xsrc until they are inserted.
//
//   count    capacity  arrays (width)
//   nbface   mbface    ibcibf, idibf, ierribf, irfibf, iqibf (1), inibf (3)
//   nelem    melem     iniel, ieliel (4)
//   nnode    mnode     df, df2, ielem_srch (1), x (3), met (6), trv, trv2 (4)
//
// met is the upper triangle of the node metric by rows (11 12 13 22 23 33);
// trv a direction and its stretch (identity 1 0 0 1); ielem_srch the start
// element of background-grid searches; df2, met, trv, trv2, ielem_srch are
// optional. xbsave (3 per boundary node, optional) keeps the boundary
// coordinates before insertion may move them.
struct MOLV3_GG_Struct {
  INT_ nmnrealloc = 0;  // smallest growth step of elements and nodes
  double crealloc = 0;  // growth factor of elements and nodes
  INT_ ielem_start = 1; // first element the phases work on
  INT_ inode_first = 1; // first interior node: nnodeb + 1
  INT_ nbface = 0;
  INT_ nbface2 = 0; // kept by quality re-generation
  INT_ mbface = 0;  // largest nbface seen
  INT_ nelem = 0;
  INT_ melem = 0;
  INT_ nnode = 0;
  INT_ nnodeb = 0;
  INT_ nnodeb2 = 0;
  INT_ mnode = 0;
  INT_ *ibcibf = nullptr;  // caller's
  INT_ *idibf = nullptr;   // caller's
  INT_ *ieliel = nullptr;  // 4 neighbours per element
  INT_ *ierribf = nullptr; // created when the caller has none
  INT_ *inibf = nullptr;   // caller's
  INT_ *iniel = nullptr;   // 4 nodes per element
  INT_ *iqibf = nullptr;   // caller's, may be absent
  INT_ *irfibf = nullptr;  // caller's
  double *df = nullptr;
  double *df2 = nullptr;
  double *met = nullptr;
  double *trv = nullptr;
  double *trv2 = nullptr;
  double *x = nullptr;
  double *xbsave = nullptr;
  INT_ nelembg = 0;
  INT_ nnodebg = 0;
  INT_ *ielem_srch = nullptr;
  INT_ *ielielbg = nullptr; // caller's background grid
  INT_ *inielbg = nullptr;
  double *dfbg = nullptr;
  double *metbg = nullptr;
  double *xbg = nullptr;
  // Source nodes: nnodesrc of them; the input check sets nnodesrc2 (not above
  // nnodesrc), the ones past it are held back in the first insertion loop.
  INT_ nnodesrc = 0;
  INT_ nnodesrc2 = 0;
  double *dfsrc = nullptr; // caller's
  double *metsrc = nullptr;
  double *xsrc = nullptr;
  // Box of the boundary nodes (the seed box of the input check).
  double xbox_min[3] = {0, 0, 0};
  double xbox_max[3] = {0, 0, 0};
};

// Creates *gg from the caller's grid. Generation_Flag: the run generates a
// grid (the secondary spacing then exists when mdf, mtr or mmet is 2).
// Capacities: with nelem > 0, melem = max(nelem, nelemdm) and mnode =
// max(nnode, nelemdm); with a surface, melem = max(nelpnni * nnode, melem,
// nelemdm) and mnode = max(3 * nelhull + 2 + round(cnnpnni * nnode), melem /
// nelpnn, nnode, nelemdm). Grows the caller's *iniel, *df, *x to the
// capacities (entries past the old ones unset), creates *ierribf (zeros) when
// null, *df2 and *met when switched on (else frees and clears them), and the
// record's own ieliel, trv (identity), ielem_srch. Prints the capacities when
// mmsg is 2. Returns 0, 100101 or 100102 (reported; also when a capacity is
// past an INT_ index): then *gg is null, the record's own arrays are freed,
// and the caller's arrays (possibly grown or created) keep their contents
// and are still the caller's to free.
[[nodiscard]] int molv3_malloc_gg(INT_ Generation_Flag, INT_ mmsg, INT_ nbface, INT_ nelem, INT_ nnode,
                                  INT_ nelembg, INT_ nnodebg, INT_ nnodesrc, INT_ *ibcibf, INT_ *idibf,
                                  INT_ **ierribf, INT_ *inibf, INT_ **iniel, INT_ *iqibf, INT_ *irfibf,
                                  INT_ *ielielbg, INT_ *inielbg, double **df, double **df2, double **met,
                                  double **x, double *dfbg, double *metbg, double *xbg, double *dfsrc,
                                  double *metsrc, double *xsrc, MOLV3_GG_Struct **gg, UG_Param_Struct *param);

// Frees groups of the record's arrays (a selector is set when it equals 1):
// 1 df, df2, trv2, xbsave, ielem_srch; 1 or 4 met, trv, trv2; 2 iqibf; 3 the
// source arrays (nnodesrc and nnodesrc2 become 0); 5 ieliel and the record.
// Freed slots are cleared. A null record is ignored.
void molv3_free_gg(INT_ Free_Flag1, INT_ Free_Flag2, INT_ Free_Flag3, INT_ Free_Flag4, INT_ Free_Flag5,
                   MOLV3_GG_Struct *gg);

// Grows the record so that it holds nbface faces (exactly), nelem elements and
// nnode nodes (each to the largest of the count, round(crealloc * capacity)
// and capacity + nmnrealloc); a count not above its capacity (or 0) leaves
// its group alone. Every present array of a group grows; absent ones stay
// absent. With mmsg 2 prints "Memory Reallocation: Nodes, Elements   =". All
// or none: returns 0, or reports 100105 and leaves the record as it was.
[[nodiscard]] int molv3_realloc_gg(INT_ mmsg, INT_ nbface, INT_ nelem, INT_ nnode, MOLV3_GG_Struct *gg);

// ---------------------------------------------------------------------------
// Work records
// ---------------------------------------------------------------------------

// Phase types of a work record.
enum MOLV3_Work_Type : INT_ {
  MOLV3_WORK_CHECK = 0,     // input check
  MOLV3_WORK_INSERT = -1,   // boundary insertion and recovery
  MOLV3_WORK_SUBGRID = -2,  // sub-grid recovery
  MOLV3_WORK_COMPLETE = -3, // completion of the initial grid
  MOLV3_WORK_VOLUME = -4,   // volume grid given as input
  MOLV3_WORK_FIELD = 1,     // field points
  MOLV3_WORK_QUALITY = 2,   // quality improvement
  MOLV3_WORK_REGEN = 3,     // quality re-generation
};

// The scratch arrays of one phase, grouped by what they are sized by (rows;
// each array holds rows + 1 entries of its width, a head array rows + 2):
//
//   class       rows                       grown by molv3_realloc_work
//   bf*         mbface (F)                 nbface, exactly (phase 2)
//   edge        medge = 7 * (F / 2)        never
//   el*         melem                      nelem, exactly; elhead melem + 1
//   node*       mnode                      nnode, exactly; nodehead mnode + 1
//   list        mlist = 25 * mnode         never
//   bnoded3     nnodeb of the grid         never
//   tmp3        mnodet (F at creation)     temporary count, geometrically
//                                          (phases -1 and 1)
//   cand*       mnodec (melem / 3 phase 1) extra-node count, geometrically
//   emb         mnodeemb (0)               embedded count, exactly
//   sbf*, sel4, snoded3  sub-grid faces, elements, nodes (1) (phase 3)
//   maxne       max(melem, mnode)          max(nnode, nelem), exactly
//
// The candidate (cand*) and embedded (emb) arrays and `ncarried` are carried:
// set up empty only in a fresh record, kept across the initial-grid chain
// -1, -2, -3. A phase uses its arrays by class and index; molv3_gg.cpp
// (molv3_work_layout) says which a type has. Absent arrays are null.
struct MOLV3_Work_Struct {
  INT_ type = 0;
  INT_ mbfacej = 1;
  INT_ mbface = 0;
  INT_ melemj = 1;
  INT_ mnodeelem = 0;
  INT_ melem = 0;
  INT_ nmnrealloc = 0;
  INT_ mnodej = 1;
  INT_ mnode = 0;
  double crealloc = 0;
  INT_ ncarried = 0;
  INT_ mnodec = 0;
  INT_ medge = 0;
  INT_ medge2 = 0;
  INT_ mlist = 0;
  INT_ medge3 = 0;
  INT_ mnodet = 0;
  INT_ mnodeemb = 0;
  INT_ nnodeb = 0;

  INT_ *bf[7] = {};
  INT_ *bf3[3] = {};
  INT_ *edge[2] = {};
  INT_ *el[4] = {};
  INT_ *el4[2] = {};
  INT_ *elhead = nullptr;
  INT_ *elflag = nullptr; // field points: 1 active, 0 satisfied, -1 marked in a pass
  double *eld = nullptr;
  double *eld3 = nullptr;
  INT_ *node[4] = {};
  INT_ *nodehead[2] = {};
  double *noded[3] = {};
  double *nodemet = nullptr;
  double *nodetrv[2] = {};
  double *noded3[3] = {};
  INT_ *list = nullptr;
  INT_ *maxne = nullptr;
  double *bnoded3 = nullptr;
  INT_ *tmp3[2] = {};
  INT_ *cand[4] = {};
  double *candd[2] = {};
  double *candmet[2] = {};
  double *candtrv[2] = {};
  double *candd3 = nullptr;
  INT_ *emb = nullptr;
  INT_ *sbf[4] = {};
  INT_ *sbf3 = nullptr;
  INT_ *sel4[2] = {};
  double *snoded3 = nullptr;

  // Point location of node lists, counted when count_walks is set (with
  // the CPU timers): the points located and the walk steps they took.
  bool count_walks = false;
  std::int64_t walk_points = 0;
  std::int64_t walk_steps = 0;
  // The same for the candidates of the field-point passes, whose walks
  // start from the element each was made in.
  std::int64_t fpt_walk_points = 0;
  std::int64_t fpt_walk_steps = 0;
  // Nodes inserted into a Delaunay cavity, and the elements taken into the
  // cavities of all tries (refused ones too) beyond each try's first.
  std::int64_t cavity_nodes = 0;
  std::int64_t cavity_elems = 0;
  // The near tie that refused the last Delaunay cavity insertion while its
  // cavity grew: |d2 - r2| and r2 of the element whose sphere the point all
  // but lay on (tie_r2 0 when the try ended otherwise).
  double tie_gap = 0, tie_r2 = 0;
  // Set by a run of insertion over a node list: the squared distance below
  // which a node's nearest node counts as graded far below the extent of
  // the list (Delaunay cavity insertion then takes its strict rule).
  double ins_fine2 = 0;
  // Elements the advancing-front passes examined (their front faces placed
  // and tested); elements that yielded nothing before and have not changed
  // since are skipped and not counted.
  std::int64_t fpt_examined = 0;
};

// Creates the work record of a phase in *work (types -2 and -3 reuse the
// record of the chain's previous step in *work, keeping its carried arrays).
// First raises gg->mbface to gg->nbface. Reads mdf, meval, mmet, msource,
// mtrv, mtrw. With mmsg 2 prints the capacities. Returns 0, 100103 or 100104
// (reported; then this call's arrays are freed, a fresh record too and
// *work is null, a reused record keeps its carried arrays).
[[nodiscard]] int molv3_malloc_work(INT_ mmsg, INT_ type, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work,
                                    UG_Param_Struct *param);

// Frees the arrays of the record's type. Types -1 and -2 keep the record and
// its carried arrays for the next step unless Release_Flag is non-zero; every
// other type frees everything and the record. A null record is ignored.
void molv3_free_work(INT_ Release_Flag, MOLV3_Work_Struct *work);

// Grows the groups of the record's type (see the class table above):
// counts not above their capacity leave their group alone. All or none:
// returns 0, or reports 100106 and leaves the record as it was. With mmsg 2
// prints the "Memory Reallocation" lines of the type.
[[nodiscard]] int molv3_realloc_work(INT_ mmsg, INT_ nbface, INT_ nextra, INT_ nelem, INT_ ntmp, INT_ nnode,
                                     INT_ nemb, MOLV3_Work_Struct *work);

#endif
