// MOLV3's phases and their helpers: what the drivers, the pipeline and the
// folder's tests call below the public entries of molv3.h. The grid and work
// records are in molv3_gg.h.
#ifndef MOLV3_INTERNAL_H
#define MOLV3_INTERNAL_H

#include "molv3.h"
#include "molv3_gg.h"
#include "ug.h"
#include "ug_param.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// Prints the banner, the phase headings, count lines and CPU lines of the
// mesher. Code: -999 arms the banner, -998 resets, 999/990 start a run, 900
// ends a phase, 0 done, -1/-2 body/group headings (Number_of_Nodes is then
// the body or group number), otherwise 10 * pass + step with passes 1 to 6.
// Keeps process-wide state (see molv3_msg.cpp); prints through ug_message.
void molv3_message(INT_ Code, INT_ Number_of_Elements, INT_ Number_of_Nodes);

// ---------------------------------------------------------------------------
// Input-surface check
// ---------------------------------------------------------------------------

struct MOLV3_GG_Struct;
struct MOLV3_Work_Struct;

// Checks and prepares the boundary surface of the grid record before a run
// ("MOLV3 IC"). mode: 0 does nothing (returns 0), 1 a normal run (a
// check-only run passes 1 too), 2 the second run after boundary layers
// (parts skipped). In order: the BC codes and reconnection flags from the
// parameter lists; the *nquad quads of *iniq (1-based, 4 per quad) split
// into tria pairs recorded in iqibf (then *iniq is freed and cleared, *nquad
// 0); the surface checked and repaired by face reconnection; transparent
// faces turned into source nodes; node spacing, metric and transformations
// at the boundary; the spacing-field evaluator installed over the sources;
// the sources checked against each other and the boundary. del and ds
// (1-based per node, may be null) travel with the boundary nodes when they
// are renumbered. Creates the phase-0 work record in *work (the caller frees
// it with molv3_free_work, also on failure). Updates the record's counts,
// arrays, source set and the box of the boundary nodes; writes back msetbc,
// angrbfdd2, mrec4, mrecrbf, msource and mmet into param. Returns 0 or the
// first error of a step (already reported).
[[nodiscard]] int molv3_chki(INT_ mode, INT_ mmsg, INT_ *nquad, INT_ **iniq, double *del, double *ds,
                             MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work, UG_Param_Struct *param);

// Boundary metric of a boundary-layer run (only when mmetblbl is set; then
// mmet becomes mmetblbl in param): grows *met (6 per node) and, with mmetblbl
// 2, *df2 (zeroed) to mnode + 1 entries, and fills the metric of the
// boundary nodes from the faces and ds (1-based per node, may be null).
// 1-based arrays of nbface faces and nnode nodes. Returns 0, 100109
// (reported; the arrays keep their contents) or the error of the metric.
[[nodiscard]] int molv3_trblbl(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ mnode, INT_ *ibcibf, INT_ *iqibf,
                               INT_ *irfibf, INT_ *inibf, double *df, double *ds, double **df2, double *x,
                               double **met, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Input-check companions and the kept arrays
// ---------------------------------------------------------------------------

// When the list "Rec_IDs" has entries: every face j (1 to nbface) gets
// irfibf[j] 0 when idibf[j] is listed, else 7 (never reconnected). Returns
// the lookup's result (1 when the list exists).
INT_ molv3_reset_irfibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param);

// When "BC_IDs" has entries and "Rec_Flag" exactly as many: every face with a
// listed ID gets that ID's flag as irfibf (later pairs win); lists of other
// lengths change nothing. Returns the lookup's result.
INT_ molv3_reset_ibcibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param);

// Spacing at boundary-layer faces (only when mbl and mdfb are both set): the
// nodes of faces with a layer-generating BC code take the smaller of their
// spacing df and their layer spacing del (when positive). 1-based arrays.
void molv3_set_dfb(INT_ mbl, INT_ mdfb, INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *inibf,
                   double *df, const double *del);

// The arrays a run keeps for its caller (process-wide, see molv3_chki.cpp):
// set stores each array whose flag is non-zero (the store owns it); get hands
// back the three pointers (the store keeps them); inl forgets them without
// freeing; molv3_save_ieliel_free (molv3.h) frees and clears them.
void molv3_save_ieliel_set(INT_ save_ieliel, INT_ save_df, INT_ save_met, INT_ *ieliel, double *df,
                           double *met);
void molv3_save_ieliel_get(INT_ **ieliel, double **df, double **met);
void molv3_save_ieliel_inl();

// Copies of the boundary surface kept while pyramids are in the grid: new
// 1-based arrays of nbface trias, nquad quads and nnode coordinates (the
// caller frees them with ug_free). Returns 0 or 100120 (reported; then
// nothing is allocated).
[[nodiscard]] int molv3_save_bsurf(INT_ nbface, INT_ nnode, INT_ nquad, const INT_ *inibf, const INT_ *iniq,
                                   INT_ **inibf_copy, INT_ **iniq_copy, const double *x, double **x_copy);

// ---------------------------------------------------------------------------
// Entry helpers
// ---------------------------------------------------------------------------

// Format code of the boundary-layer mesher's temporary grid files for an
// output grid file name (used when mpfrmt is not 0): a ".ugrid" name gives 1
// (ASCII), 2 (".r8"), -2 (".lr8"), 4 (".b8") or -4 (".lb8"), the sign from its
// format suffix; every other name gives 0, ".mesh" and ".meshb" too (such a
// temporary grid could be neither written by sections nor read back). Leaves
// the process's byte order alone.
INT_ molv3_mpfrmt(const std::string &Output_Grid_File_Name);

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

// The driver: checks the input (100 for pyramids, prisms or hexahedra; 129
// for a surface without faces), chooses the road (input check or background
// grid; plain tetrahedra; interior core; boundary layers through the hook
// slots, 127 when no boundary-layer mesher is registered, 128 when an
// interior core is asked for and none is registered; 125 for mbackgen 2 with
// mlsr), runs it, and removes every temporary data file before it returns.
// The parameters are changed (run state is stored back). Returns 0 (also for
// a check-only run) or the first error.
[[nodiscard]] int molv3_grid_generator2(UG_Param_Struct *param, INT_ *Number_of_BL_Vol_Tets, INT_ *nnodebg,
                                        INT_ *nelembg, INT_ *nnode, INT_ *nnodesrc, INT_ *nquad, INT_ *nbface,
                                        INT_ *nelemc8, INT_ *nelemc5, INT_ *nelemc6, INT_ *nelem,
                                        INT_ **ierribf, INT_ **ibcibf, INT_ **idibf, INT_ **irfibf,
                                        INT_ **iniq, INT_ **inibf, INT_ **inielc8, INT_ **inielc5,
                                        INT_ **inielc6, INT_ **iniel, INT_ **ielielbg, INT_ **inielbg,
                                        double **x, double **ds, double **del, double **xbg, double **dfbg,
                                        double **metbg, double **xsrc, double **dfsrc, double **metsrc);

// ---------------------------------------------------------------------------
// Phases of the pipeline
// ---------------------------------------------------------------------------

// Initial grid: task 1 or 2, mmsg, the element-count estimate and the
// exterior flag by address, the grid record, the work record by address.
[[nodiscard]] int molv3_inl(INT_ task, INT_ mmsg, INT_ *Element_Estimate, INT_ *mext, MOLV3_GG_Struct *gg,
                            MOLV3_Work_Struct **work, UG_Param_Struct *param);
// Field points, quality improvement, quality re-generation: mmsg, the grid
// record, the work record by address.
[[nodiscard]] int molv3_fgen(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work,
                             UG_Param_Struct *param);
[[nodiscard]] int molv3_qual(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work,
                             UG_Param_Struct *param);
[[nodiscard]] int molv3_qrgen(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work,
                              UG_Param_Struct *param);
// Transition pyramids on the boundary quads: mode (the pipeline's task),
// mmsg, the two optional per-node arrays by address, the grid record.
[[nodiscard]] int molv3_qtria_pyramid(INT_ mode, INT_ mmsg, double **del, double **ds, MOLV3_GG_Struct *gg,
                                      UG_Param_Struct *param);
// Glues the pyramids back onto the finished grid and restores the quads,
// matching the boundary numbering to the surface saved before the pyramid
// step (molv3_save_bsurf: its counts, trias, quads and coordinates).
[[nodiscard]] int molv3_qtria_pyramid_merge(INT_ mmsg, INT_ *nbface, INT_ *nnode, INT_ *nquad, INT_ *nelem,
                                            INT_ *nelemc5, INT_ nbface_saved, INT_ nquad_saved,
                                            double bdfmchk, double tol, INT_ nnpbchk, INT_ **ibcibf,
                                            INT_ **idibf, INT_ **iqibf, INT_ **irfibf, INT_ **inibf,
                                            INT_ **iniq, INT_ **iniel, INT_ **inielc5, INT_ *inibf_saved,
                                            INT_ *iniq_saved, double **x, double *x_saved);
// Writes the spacing saved by the pyramid step over df (1-based) and frees
// the saved copy. No status.
void molv3_qtria_pyramid_reset_df(double *df);
// Frees the pyramid step's process-wide data.
void molv3_qtria_pyramid_free();
// The interior-core road: the pipeline's arguments plus nelemc6, nelemc8
// and inielc6, inielc8 (task 1 or 2).
[[nodiscard]] int molv3_grid_generator_fyx(
    INT_ Element_Estimate, INT_ mmsg, INT_ task, INT_ *nbface, INT_ *nelem, INT_ *nelemc5, INT_ *nelemc6,
    INT_ *nelemc8, INT_ *nnode, INT_ *nquad, INT_ *nelembg, INT_ *nnodebg, INT_ *nnodesrc, INT_ **ibcibf,
    INT_ **idibf, INT_ **ierribf, INT_ **inibf, INT_ **iniel, INT_ **inielc5, INT_ **inielc6, INT_ **inielc8,
    INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ielielbg, INT_ **inielbg, double **df, double **df2,
    double **met, double **x, double **del, double **ds, double **dfbg, double **metbg, double **xbg,
    double **dfsrc, double **metsrc, double **xsrc, UG_Param_Struct *param);
// Node insertion into a tetrahedral grid
// ---------------------------------------------------------------------------
//
// The grid record's iniel, ieliel, x, df (and the optional df2, met, trv,
// trv2, ielem_srch) are read and written; nelem and nnode follow the caller's
// counters. Elements below the first element are never split or removed.
// Scratch arrays of the work record used here (element-indexed unless said):
//
//   el[0]   insertion level (optional)    el[1]  change mark (optional)
//   el[2]   search mark                   el[3]  cavity list (type 1)
//   eld     circumsphere radius^2 cache   eld3   circumcentre cache (type 1)
//   tmp3[0] per cavity face: outer element, owning element, new element
//   tmp3[1] per cavity face: its three nodes (rows: mnodet, grown as needed)
//   node[0] the node list of list kind 1 (entries 1 to the list length)
//   cand[0], candd[0..1], cand[3], candmet[0..1], candtrv[0..1], candd3: the
//           candidate list (element, spacing, second spacing, search index,
//           metric, second metric, transformations, coordinates)
//
// Both records grow through molv3_realloc_gg / molv3_realloc_work; callers
// reload every array pointer after a call.

// Inserts the nodes of a list (List_Kind 1: the existing nodes in work->node[0];
// otherwise the candidates) with Delaunay cavity insertion (Type 1) or direct
// insertion (Type 2), retrying refused nodes over descending Delaunay
// tolerances and, for list kind 1 with Cmv1 > 0, over moved positions. An
// inserted list entry becomes 0. *Number_of_Rejected gets the nodes left.
// Max_Level <= 0 sets no level limit. Returns 0 or a positive error
// (reported); the grid keeps every insertion made before an error.
[[nodiscard]] int molv3_nins(INT_ Elem_First, INT_ Message_Code, INT_ mdf, INT_ Type, INT_ Message_Flag,
                             INT_ List_Kind, INT_ mmet, INT_ mtrv, double Tol_Reduction, double Cmv1,
                             double Cmv2, double Cmvm, double Dv_Tol_Final, double Dv_Tol_Initial,
                             double Search_Tol, double Face_Edge_Tol, INT_ mtrw, INT_ List_Length,
                             INT_ Number_of_BFaces, INT_ *Number_of_Elements, INT_ Max_Level,
                             INT_ *Number_of_Nodes, INT_ *Number_of_Rejected, double Vol_Tol,
                             MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work);

// Delaunay cavity insertion of node Node at (x, y, z): 0 inserted, a
// refusal of molv3_ins1_internal.h (not located, containing element below
// Elem_First, circumsphere test undecided within Dv_Tol or the point on a
// node of the cavity, a new element failing the volume test: the grid is
// then unchanged), or a positive error (109, 100105, 100106). A cavity that grows past 4,096 elements
// (ties leaking through rounding) is made again with the elements whose
// circumsphere surely holds the point, an element whose test rounding could
// decide (a tie) joining only where the point does not see the cavity face
// toward it; Dv_Tol < 0 takes that rule at once.
[[nodiscard]] int molv3_ins1(INT_ Elem_Start, INT_ Elem_First, INT_ Node, INT_ *Search_Pass,
                             INT_ Message_Flag, INT_ Number_of_BFaces, INT_ *Number_of_Elements,
                             MOLV3_GG_Struct *gg, double Dv_Tol, double Search_Tol, double Vol_Tol, double x,
                             double y, double z, MOLV3_Work_Struct *work);

// Direct insertion of node Node at (x, y, z) into the element (0), face (1)
// or edge (2) that holds it; *Elem_Start gets the containing element.
// Refusals (the grid unchanged): -1/-4 not located, -2/-5 below Elem_First,
// -3 not inside in Mode 0, -6 level limit, -7 face on the boundary, -8 to -10,
// -12, -14 volume test, -11/-13 edge on the boundary, -15 open ring, -16 at a
// vertex. Positive errors: 103, 100105, 100106.
[[nodiscard]] int molv3_ins2(INT_ *Elem_Start, INT_ Elem_First, INT_ Node, INT_ *Search_Pass,
                             INT_ Message_Flag, INT_ Mode, INT_ *Number_of_Elements, INT_ Max_Level,
                             double Search_Tol, double Face_Edge_Tol, double Vol_Tol, double x, double y,
                             double z, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work);

// ---------------------------------------------------------------------------
// Boundary nodes triangulated inside their hull
// ---------------------------------------------------------------------------

// Insertion order of nt nodes: the added nodes nb+1..nt first, then the
// boundary nodes 1..nb, each block strided over Groups groups. Fills
// Order[1..nt]; nothing when Groups < 1.
void molv3_bjnin(INT_ Groups, INT_ nb, INT_ nt, INT_ *Order);

// Appends the source nodes, then the embedded nodes (their node numbers go to
// Source_List / Embedded_List, 1-based), places a hull of n + 2 nodes (n =
// Hull_Pairs) around the box of the nodes present, radius (max(factor, 1.5)
// + 0.5) * extent, and makes its 2n tetrahedra around the boundary node
// nearest the box centre (its Order entry becomes 0). x, df, met (mmet), trv
// (mtrv) must hold the appended nodes; iniel/ieliel 2n elements. Given no
// boundary node it appends nothing, makes no hull and leaves the counts 0.
void molv3_binl(double Box_Factor, INT_ mmet, INT_ mtrv, INT_ Number_of_Sources, INT_ Hull_Pairs,
                INT_ *Number_of_Nodes, INT_ *Number_of_Elements, INT_ *Number_of_Hull_Nodes,
                INT_ Number_of_Embedded, INT_ *ieliel, INT_ *Source_List, INT_ *iniel, INT_ *Embedded_List,
                INT_ *Order, double *df, double *met, double *trv, double *x, const double *Source_x,
                const double *Embedded_x);

// The background grid from the current triangulation, as mbackgen asks (0
// nothing; 1 copy and write "<case>.back.b8.ugrid" and "<case>.back.b8.sfunc"
// (".back.meshb"/".back.solb" when mw_func_type is not 1: the writers' error);
// 2, 4 copy and set up the spacing field over it (meval -1); 3 take over the
// grid's ieliel, iniel and df (the grid then has no elements and nnode less
// the Number_of_Hull_Nodes last nodes); 5 as 2 with only the nodes its
// elements use, renumbered in order, written too when mw_debug_grid is set).
// The hull nodes take their spacing from their neighbours. Earlier background
// arrays of the record are freed. Returns 0, 100121 (reported) or the error
// of the node lists, a writer or the field.
[[nodiscard]] int molv3_backgen(INT_ Message_Flag, INT_ Number_of_Hull_Nodes, MOLV3_GG_Struct *gg,
                                MOLV3_Work_Struct *work, UG_Param_Struct *param);

// Inserts the nodes of the order list work->node[0][1..Number_of_Listed]
// into the hull grid of gg: a Delaunay round, then direct-insertion rounds
// (level limit ninsmax) with local reconnection (rec3_vol with mrecim, then
// rec3_vol4) while the refused count falls. Source and embedded nodes
// (Source_List, Embedded_List of node numbers) that stay out are dropped and
// the nodes renumbered; boundary nodes that stay out get -1 on their faces in
// ierribf and error 200104. Spacing is read from a copy (work->noded[0]).
// The tolerance exponents apply to the machine round-off error; the volume
// tolerance is its power "ctol" from param. Returns 0 or an error.
[[nodiscard]] int molv3_bnins(INT_ Number_of_Listed, INT_ Number_of_Sources, INT_ *Source_List,
                              INT_ Number_of_Embedded, INT_ Number_of_Embedded_Held, INT_ *Embedded_List,
                              INT_ mbackgen, INT_ Message_Flag, INT_ mmet, INT_ mtrv, INT_ mrecim,
                              INT_ ninsmax, INT_ Number_of_Hull_Nodes, double cbmv1, double cbmv2,
                              double cbmvm, double cdvtol, double cdvtolr, double dvtol0, double csmin,
                              double csmini, INT_ mtrw, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                              UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Boundary coordinates, exterior removal and boundary recovery
// ---------------------------------------------------------------------------

// Saves the coordinates of the boundary nodes 1..nnodeb in gg->xbsave (3 per
// node, 1-based; an earlier copy is replaced). Returns 0 or 100112 (reported;
// the record unchanged).
[[nodiscard]] int molv3_xbsave(MOLV3_GG_Struct *gg);

// Moves every boundary node back toward its saved position: the first of
// the points (k/10) current + (1 - k/10) saved, k = 0..10, at which every
// element around the node passes the volume check with tolerance
// eps^ctol is kept (k = 0 a full reset, k > 0 a partial one; none keeps the
// node where it is). *dev_max gets the largest distance from the saved
// position over the node spacing. Once every node is fully reset the saved
// copy is freed, so later calls do nothing. With mmsg 2 prints the three
// "Reset Coordinates" lines. Returns 0 or 100113 (reported; nothing moved).
[[nodiscard]] int molv3_xreset(INT_ mmsg, double *dev_max, MOLV3_GG_Struct *gg, double ctol);

// With mmet set: reports the metric lengths of the edges of elements
// 1..nelem (1-based iniel, met 6 per node, x) as progress lines and writes
// their histogram to "length.dat" in the directory of the case name.
// Returns 0 (also when mmet is 0), -1 when the file cannot be opened
// ("Cannot open file" reported), or the error of the node-to-element lists
// or of an allocation (before any output).
[[nodiscard]] int molv3_met_histo(INT_ mmet, INT_ nnode, INT_ nelem, const INT_ *iniel, const double *met,
                                  const double *x);

// Exterior removal. Elements are 1-based with 4 nodes (iniel) and 4
// neighbours (ieliel: element across the face, 0 none, -f across recovered
// boundary face f); ibfel[f] is the element of boundary face f (0 when
// unrecovered). Nodes 1..nnodeb are boundary nodes, then come the extra
// (source, recovery) and embedded nodes; nodes above those are hull nodes.

// Flags (1 keep, 0 delete) the elements inside the recovered boundary:
// elements with a hull node or an open face go, and the exterior spreads
// through elements of boundary nodes only as long as no inside element holds
// them (elements touching an extra or embedded node never go this way).
void molv3_dxel_flag_outside(INT_ nbface, INT_ nelem, INT_ last_node, INT_ nnodeb, const INT_ *ibfel,
                             const INT_ *ieliel, const INT_ *iniel, INT_ *flag);

// Sets to 1 (flag cleared by the caller) the elements reached from the
// recovered faces through shared faces; the others (enclosed pockets) stay 0.
void molv3_dxel_flag_inside(INT_ nbface, INT_ nelem, const INT_ *ibfel, const INT_ *ieliel, INT_ *flag);

// Keeps the elements with a non-zero flag, renumbered in order (neighbours
// and ibfel mapped, 0 for a deleted one). With node_limit > 0 also keeps the
// boundary nodes and the nodes up to node_limit that a kept element uses,
// renumbered in order with their coordinates; the extra and embedded lists
// (1-based node numbers) are mapped, -1 for a dropped node. Spacing and
// metric are not moved. flag and map are scratch (nelem + 1, nnode + 1).
// Prints "Element Removal    : Nodes, Elements   =" with mmsg 2, the progress
// line of Message_Code with mmsg 1.
void molv3_dxel_renumber(INT_ Message_Code, INT_ mmsg, INT_ nextra, INT_ nbface, INT_ *nelem, INT_ *nnode,
                         INT_ nnodeb, INT_ node_limit, INT_ nemb, INT_ *ibfel, INT_ *ieliel, INT_ *extra_list,
                         INT_ *iniel, INT_ *emb_list, INT_ *flag, INT_ *map, double *x);

// Removes the exterior elements and the hull nodes of a grid whose boundary
// faces are recovered, then the pockets no recovered face reaches. Marks
// ierribf (may be null): -1 on unrecovered faces, else 0. With unrecovered
// faces (nunrec > 0) a hole is cut around each of them for sub-grid
// recovery (molv3_dxel_flag_unrecovered with the relative inside tolerance
// tol1 and the parallel tolerance tol2; inibf their nodes). Returns 0,
// 100113 or the error of the node-to-element lists.
[[nodiscard]] int molv3_dxel(double tol1, double tol2, INT_ Message_Code, INT_ mmsg, INT_ nextra, INT_ nbface,
                             INT_ nunrec, INT_ *nelem, INT_ *nnode, INT_ nnodeb, INT_ nemb, INT_ *ibfel,
                             INT_ *ieliel, INT_ *ierribf, const INT_ *inibf, INT_ *extra_list, INT_ *iniel,
                             INT_ *emb_list, double *x);

// The hole around the unrecovered faces (ibfel 0; flag 1 keep, 0 delete):
// the elements around a face's nodes that its edges pierce go, and are cut
// off (neighbour entries 0 both ways); then, in passes while they delete,
// elements left without neighbours, pieces in the hole that a flood through
// kept elements finds without reaching a recovered face, and elements within
// pass + 1 layers whose edges pierce the face. ieliel is changed (cut
// entries 0). ielin/ielin_index: node-to-element lists of ru3_ielin.
void molv3_dxel_flag_unrecovered(INT_ nbface, INT_ nelem, const INT_ *ibfel, INT_ *ieliel, const INT_ *inibf,
                                 const INT_ *iniel, const INT_ *ielin, const INT_ *ielin_index, double tol1,
                                 double tol2, INT_ *flag, const double *x);

// Recovery nodes: for each unrecovered boundary face (ibfel 0) two nodes on
// either side of its centroid, at crbf * sqrt(2/3) times its shortest edge
// along its unit normal, with the mean spacing s of its nodes (metric 1/s^2
// with mmet, transformation (normal, 1) with mtrv). They take the numbers
// just before the Number_of_Hull_Nodes hull nodes, which move up (with x, df,
// met, trv and in iniel); they are appended to the extra-node list with
// spacing s; the order list then holds only them (order[n] = n). Arrays must
// hold the grown node count. *Number_of_New gets the count (0 with crbf <= 0
// or no unrecovered face). With mmsg 2 prints "Boundary Recovery  :
// Candidate Points  =".
void molv3_rbfgen(double crbf, INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ *Number_of_Extra, INT_ nbface,
                  INT_ nelem, INT_ Number_of_Hull_Nodes, INT_ *nnode, INT_ *Number_of_New, const INT_ *ibfel,
                  INT_ *Extra_List, const INT_ *inibf, INT_ *iniel, INT_ *Order, double *df, double *Extra_df,
                  double *met, double *trv, double *x);

// Swaps pairs of unrecovered boundary faces (ibfel 0) across their shared
// edge: (F, a, G) + (a, H, G) become (F, a, H) + (F, H, G) when neither face's
// irfibf freezes the edge (bits 1, 2, 4 for the edges opposite nodes 1-3),
// the pair is flat within the dihedral limit angdd, the largest corner
// angle gets smaller or stays below angmxp, and one new face is the face of
// an element (node-to-element lists ielin/ielin_index). ibfibf: per face
// the face across the edge opposite each node, kept up to date. Swapped
// faces get irfibf 5 (Flag_Mode 1: the frozen bits follow their edges); new
// element faces get ibfel -1. Passes repeat while they recover faces (at
// most 100). With mmsg 2 prints the "BF-Reconnection" lines. The metric and
// transformation arguments are accepted; the angles are measured in
// physical space.
void molv3_recbf(double angdd, double angmxp, INT_ Message_Code, INT_ Flag_Mode, INT_ mmsg, INT_ mmet,
                 INT_ mtrv, INT_ nbface, INT_ nelem, INT_ nnode, INT_ *ibfibf, INT_ *ibfel, INT_ *inibf,
                 const INT_ *ielin, const INT_ *iniel, const INT_ *ielin_index, INT_ *irfibf,
                 const double *met, const double *trv, const double *x);

// The input surface check's first step: every pair of neighbouring boundary faces
// that lie in one plane, may swap (neither frozen whole, no quad half, the
// edge not between two nodes of open edges), share their BC and ID, and
// whose shared edge is not the Delaunay diagonal of
// their quadrilateral takes the other diagonal, until none is left. Returns
// the number of swaps ("BF-Reconnection    : Flat Swaps" at mmsg 2).
INT_ molv3_recbf_flat_delaunay(INT_ mmsg, INT_ nbface, INT_ *inibf, const INT_ *ibcibf, const INT_ *idibf,
                               const INT_ *iqibf, INT_ *irfibf, const double *x);

// Normal transformations for recovery (nothing, and no message, unless mmet
// or mtrv is set): every node's transformation becomes (0, 0, 0, 1); the
// nodes of unrecovered faces (ibfel 0) get the normalised sum of their
// faces' unit normals stretched by arrbfn. With mmet the transformation is
// temporary and each node's metric becomes the one of its transformation at
// its spacing df; else it is written to trv. With mmsg 2 prints "Boundary
// Recovery Normal Transformation Added". Returns 0 or 100111 (reported).
[[nodiscard]] int molv3_trrbfn(double arrbfn, INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ nnode, INT_ nbface,
                               const INT_ *inibf, const INT_ *ibfel, const double *df, double *met,
                               double *trv, const double *x);

// ---------------------------------------------------------------------------
// Initial grid: boundary recovery loop, initial-grid phase, background grids
// ---------------------------------------------------------------------------

// Active flags of the local reconnection during recovery: mimadd 1 flags
// (1) the elements touching a node of an unrecovered face (ibfel 0), the
// others 0; any other mimadd flags every element. mark: nnode + 1 scratch.
void molv3_imaddi(INT_ mimadd, INT_ nbface, INT_ nelem, INT_ nnode, const INT_ *ibfel, const INT_ *inibf,
                  const INT_ *iniel, INT_ *active, INT_ *mark);

// Direct recovery of boundary faces by flips of the elements around them
// (3-2 and 2-3 flips towards a boundary edge, 4-4 flips of rings around a
// non-boundary edge), each new element passing the volume test with vtol.
// A recovered face (ibfel > 0) is never flipped; sweeps repeat while they
// flip, at most 500. ibnin/ibnin_index: the boundary-node adjacency of
// ru3_ibnin. Works on gg's ieliel and iniel (grown through the records when
// needed; work->el[3] is scratch) and compacts them at the end (ibfel
// mapped). "B-Reconnection" lines with mmsg 2. sorted_faces, when given, is
// molv3_sorted_faces of the boundary faces as they are; else it is made here.
// Returns 0 or a growth error.
[[nodiscard]] int molv3_recb(INT_ Message_Code, INT_ mmsg, INT_ nbface, INT_ *nelem, INT_ nnode, INT_ nnodeb,
                             const INT_ *ibnin, INT_ *ibfel, double vtol, const INT_ *ibnin_index,
                             MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                             const std::vector<std::array<INT_, 4>> *sorted_faces = nullptr);

// Every boundary face as its three nodes in increasing order, then its
// number; the list sorted.
[[nodiscard]] std::vector<std::array<INT_, 4>> molv3_sorted_faces(INT_ nbface, const INT_ *inibf);

// Elements of four boundary nodes that are flat with the boundary nodes at
// their saved places (gg->xbsave) and hold two recovered boundary faces (a
// planar quad with both diagonals in the grid): with a ring of three around
// the inner diagonal a 3-2 flip gives the boundary pair's pyramid; else the
// ring around the inner diagonal is re-meshed without it; else, when
// neither face freezes the boundary diagonal, the faces take the inner
// diagonal (irfibf 5, inibf turned like the old faces) and the element goes;
// else the ring takes one new inner node (gg->nnode + 1, grown through the
// records; df and df2 the mean of the ring's nodes, met and trv copied).
// Works on gg's ieliel (-f across boundary faces) and iniel, compacted;
// work->el[bits_slot] is scratch; ibfel (may be null) follows. *changed
// gets the number of elements mended. Returns 0 or a growth error.
[[nodiscard]] int molv3_recb_flat(INT_ mmsg, INT_ nbface, INT_ nnodeb, INT_ *inibf, INT_ *irfibf, INT_ *ibfel,
                                  double vtol, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, INT_ bits_slot,
                                  INT_ *changed);

// Face-pair transformations for recovery (nothing without mmet or mtrv):
// each unrecovered face paired with its first unrecovered neighbour
// stretches its four nodes across the shared edge by arrbfp |d| / (u.d) (d
// apex to apex, u its unit part across the edge). ibfibf: face neighbours.
// ibfel is marked -1 during the call and restored. With mmsg 2 prints
// "Boundary Recovery Face Pair Transformation Added". Returns 0 or 100110.
[[nodiscard]] int molv3_trrbfp(double arrbfp, INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ nnode, INT_ nbface,
                               const INT_ *ibfibf, const INT_ *inibf, INT_ *ibfel, const double *df,
                               double *met, double *trv, const double *x);

// Inserts the recovery nodes listed in work->node[0] (from molv3_rbfgen) by
// direct insertion, with local reconnection and flips after each round,
// while the uninserted count falls; the nodes left out are dropped (the
// later nodes move down, the extra-node list is mapped). *nunrec gets the
// faces still unrecovered. "Boundary Recovery  : Accepted Points   =" with
// mmsg 2. Returns 0, 108 or the error of a step.
[[nodiscard]] int molv3_rbfnins(double stol, double fetol, double vtol, INT_ Message_Code, INT_ mmsg,
                                INT_ mmetb, INT_ mtrb, INT_ mrecim, INT_ *nunrec, MOLV3_GG_Struct *gg,
                                MOLV3_Work_Struct *work);

// Keeps the elements outside the recovered boundary behind the domain's:
// the domain's elements (flagged inside, reached from the recovered faces)
// move to the front, their count in *ndomain. Across each boundary face
// link_mode 1 gives the domain side -f and the outside 0; link_mode 0 links
// the two. Scratch: face_elem, face_work (nbface + 1), node_work (nnode + 1),
// flag, map (max(nelem, nbface) + 1).
void molv3_set_ext_dom(INT_ Message_Code, INT_ mmsg, INT_ link_mode, INT_ nextra, INT_ nbface, INT_ nelem,
                       INT_ *ndomain, INT_ nnode, INT_ nnodeb, INT_ nemb, INT_ *ieliel, INT_ *inibf,
                       INT_ *iniel, INT_ *face_elem, INT_ *face_work, INT_ *node_work, INT_ *flag, INT_ *map);

// The initial grid of a surface (work record of type -1): boundary set-up,
// source and length-scale-ratio nodes, hull, boundary-node insertion, the
// background grid (mbackgen 1 or 3 stop there), recovery, then the outside
// removed (molv3_dxel) or kept behind the domain (molv3_set_ext_dom, for
// mbackgen 4 or msrchgen with every face recovered; *mext the domain's
// element count). *nunrec gets the faces left unrecovered, *nhull the hull
// node count. mbackgen is left 0 in param past the background grid.
// Returns 0 or the error of a step.
[[nodiscard]] int molv3_inli(INT_ Message_Code, INT_ task, INT_ mmsg, INT_ *nunrec, INT_ *mext, INT_ *nhull,
                             MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, UG_Param_Struct *param);

// A volume grid given with the input as the initial grid (work type -4):
// boundary nodes first, checks, neighbours, orientation (an all-negative
// grid is flipped, mixed signs give 316), spacing; *Element_Estimate =
// nelem. Returns 0 or the error of a step.
[[nodiscard]] int molv3_inlv(INT_ Message_Code, INT_ mmsg, INT_ *Element_Estimate, MOLV3_GG_Struct *gg,
                             MOLV3_Work_Struct *work, UG_Param_Struct *param);

// Completion of a recovered grid (work type -3): spacing, coordinate reset
// ("cbmv_max" stored), local reconnection, domain first (*mext), grid check
// and the element-count estimate. Returns 0 or the error of a step.
[[nodiscard]] int molv3_inlf(INT_ Message_Code, INT_ task, INT_ mmsg, INT_ *Element_Estimate,
                             INT_ nelem_recovered, INT_ *mext, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                             UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Sub-grid recovery (boundary faces re-meshed inside their cavity)
// ---------------------------------------------------------------------------
//
// When boundary faces stay unrecovered, the elements around them are
// removed and the cavity is filled again from its surface (the front): an
// advancing front that only forms elements from front faces, with interior
// nodes added only when it gets stuck. The front has its own node numbering
// (sub-nodes); all of its arrays are 1-based with entry 0 unused:
//
//   per face (mface):    flag (BC code when extracted, 1 for a wall face of
//                        a remaining element, then the group number, 0 once
//                        the face has left the front), ibf (the boundary face
//                        it stands for; minus it for the second copy of an
//                        embedded face; 0 for walls), mark (-1 at a face that
//                        a check found at fault), work (scratch);
//   3 per face:          inf (sub-nodes, normal into the cavity), nbr (face
//                        across the edge opposite node k), stamp (edge
//                        stamps of molv3_ichke);
//   per sub-node (mnode): gnode (the grid node it stands for; 0 for a new
//                        one), count (front faces of the current group),
//                        3 per sub-node x;
//   4 per element (melem): el, the elements made, sub-node numbers;
//   node-to-face lists:  nfi (mnode + 2), nfl (grown by ru3_ibfin).
// Sub-nodes 1..nnode_grid stand for grid nodes; the ones after them are new.
struct MOLV3_FrontIndex;
// The answers of a fill's front checks (molv3_ichkn, molv3_ichke,
// molv3_ichkf) in the order they were asked, for the second fill of the same
// cavity (MOLV3_Front::needles): it starts from the same front and asks the
// same checks in the same order, so it takes their answers from here up to
// the first check whose answer its rule on flat elements may change (until).
// Each entry: a hash of the check's arguments (bits 2 up), whether the check
// looked at the lattices (bit 1, so that the second fill remakes them at the
// same checks), and the answer (bit 0). A check whose arguments differ from
// the entry's ends the replay: from there the checks are made again.
struct MOLV3_FillReplay {
  std::vector<std::uint32_t> calls;
  std::size_t until = static_cast<std::size_t>(-1);
  std::size_t next = 0;
  bool recording = false, replaying = false;
};
struct MOLV3_Front {
  INT_ nface = 0, mface = 0;
  INT_ nnode = 0, mnode = 0, nnode_grid = 0;
  INT_ nelem = 0, melem = 0;
  INT_ stamp_last = 0;
  INT_ nfl_max = 0;
  INT_ rec_face = 0, rec_partner = 0; // the pair molv3_irec swapped last
  INT_ rec_f = 0, rec_g = 0;          // the pair molv3_iurec would undo
  INT_ rec_save[12] = {};             // their nodes and neighbours before it
  INT_ rec_flags[2] = {};             // and their reconnection flags
  INT_ *flag = nullptr, *ibf = nullptr, *mark = nullptr, *work = nullptr;
  INT_ *inf = nullptr, *nbr = nullptr, *stamp = nullptr;
  INT_ *gnode = nullptr, *count = nullptr;
  INT_ *el = nullptr;
  INT_ *nfi = nullptr, *nfl = nullptr;
  double *x = nullptr;
  // The grid's coordinates and the boundary's extent (none: unknown), for
  // the message of a failed fill.
  const double *grid_x = nullptr;
  double extent = 0;
  // The second fill of a cavity the first could not close: its elements
  // are judged by their own edges where the cube of their extent calls them
  // flat (molv3_ichkn), and a failure of the first is left unreported
  // (quiet; molv3_igen then only marks ierribf and returns its number).
  bool needles = false, quiet = false;
  // The faces by where they lie, for the checks of a new element against
  // the front (made and freed with the front).
  MOLV3_FrontIndex *index = nullptr;
  // The checks' answers, recorded by a first fill and replayed by a second
  // (none: neither; not owned by the front).
  MOLV3_FillReplay *replay = nullptr;
};

// Allocates the front's arrays for the given limits (counts 0). Returns 0
// or 100141 (reported; then nothing stays allocated).
[[nodiscard]] int molv3_front_alloc(INT_ mface, INT_ mnode, INT_ melem, MOLV3_Front *front);
// Frees the front's arrays and clears the record.
void molv3_front_free(MOLV3_Front *front);

// Re-meshes the cavities of the unrecovered boundary faces of gg (progress
// code Message_Code, "MOLV3 IGb"): maps the boundary faces to their elements,
// extracts the cavity surface, checks it, fills it (a cavity the fill could
// not close a second time from the faces as given, with needles let in:
// MOLV3_Front::needles) and adds the new elements and nodes to the grid
// (new nodes also to the carried extra-node list of work, spacing 0). Reads
// mrecrbf, mw_fail, angrbfdd, angrbfdd2, angrbfmxp, csmin, ctol, ctoli.
// Writes and removes the debug and FAIL files named after the case name.
// *nunrec (the unrecovered faces) becomes 0 on success. Returns 0 or the
// reported error (200100 to 200108 for a cavity that cannot be set up or
// filled, with ierribf -1 on the boundary faces concerned).
[[nodiscard]] int molv3_inls(INT_ Message_Code, INT_ mmsg, INT_ *nunrec, MOLV3_GG_Struct *gg,
                             MOLV3_Work_Struct *work, UG_Param_Struct *param);

// Fills the groups of the front (flags are group numbers) with elements.
// Angles in degrees; tolerances already raised (tol_csmin, tol_ctol,
// tol_ctoli); ngrid_elem, ngrid_node are the grid's counts for the progress
// lines; irfibf is read for swaps (and changed by them: 5, or in flag mode 1
// the frozen bits follow their edges) and inibf gets the swapped boundary
// faces (grid nodes). Rounds (node insertion, sweeps, swaps) go on while
// they shrink the front below its smallest size so far; four rounds in a row
// that do not, or a node that finds no place, end the fill with 200102; two
// undone swaps in a row end a group's swaps. Returns 0, a positive error of
// a move, or 200100, 200101, 200102 (reported, ierribf -1 on the boundary
// faces behind the faces left open; when none of those stands for a
// boundary face, on every boundary face whose ibfel entry is 0; ibfel may be
// null).
[[nodiscard]] int molv3_igen(INT_ Message_Code, INT_ Flag_Mode, INT_ mmsg, INT_ mrecrbf, INT_ nbface,
                             INT_ ngrid_elem, INT_ ngrid_node, double angrbfdd, double angrbfdd2,
                             double angrbfmxp, double tol_csmin, double tol_ctol, double tol_ctoli,
                             INT_ *ngroup, const INT_ *ibfel, INT_ *ierribf, INT_ *irfibf, INT_ *inibf,
                             MOLV3_Front *front);

// Extracts the front: the boundary faces without element (ibfel 0) with
// their BC code, then every element face with neighbour 0 (flag 1), in face
// order opposite node 1, 2, 3, 4; sub-nodes numbered in increasing grid
// order. node_mark: scratch of nnode + 1. Returns 0, 117 to 121 (faces
// beyond front->mface) or 106 (sub-nodes beyond front->mnode), reported.
[[nodiscard]] int molv3_iexf(INT_ nbface, INT_ nelem, INT_ nnode, const INT_ *ibcibf, const INT_ *ibfel,
                             const INT_ *ieliel, const INT_ *inibf, const INT_ *iniel, INT_ *node_mark,
                             const double *x, MOLV3_Front *front);

// Doubles the embedded and transparent faces (codes 3, 4, +-5, +-6, +-105,
// +-106) into two opposite faces and links the neighbours of both sides
// (needs the node-to-face lists nfi/nfl of the faces before doubling).
// Returns 0, 122 (face limit) or 200105 (an edge of a doubled face finds no
// partner; its boundary face gets -1 in ierribf), reported.
[[nodiscard]] int molv3_ifif(INT_ nbface, INT_ *ierribf, MOLV3_Front *front);

// With a positive status: clears ierribf and sets -1 on the boundary face
// (|ibf|) behind every front face whose mark is -1.
void molv3_ierrif(INT_ status, INT_ nbface, INT_ *ierribf, const MOLV3_Front *front);

// Groups the faces with a positive flag by connection (flags become group
// numbers 1, 2, ...; group 1 starts at the highest-numbered face) and
// returns the group count.
INT_ molv3_ifgif(MOLV3_Front *front);

// Counts the group's faces at each sub-node (count), clearing the edge
// stamps first unless keep_stamps.
void molv3_iinl(INT_ keep_stamps, INT_ group, MOLV3_Front *front);

// The element moves. Each returns 1 when it made the element, 0 when it was
// refused (the front unchanged; molv3_i1f then takes its node back: the new
// node must be the last sub-node), or a positive error (110 to 116,
// reported). t1: relative inside margin, t2: parallel tolerance.
// molv3_i1f: face f and new sub-node p. molv3_i2f: face f and its neighbour
// across the edge opposite f's node k. molv3_i3f: three faces f1, f2, f3
// around sub-node n (f1 holds n first in its turn, f2 follows across the
// edge of n and f1's third node, f3 closes). molv3_i4f: face f and its three
// neighbours closing a tetrahedron.
[[nodiscard]] int molv3_i1f(INT_ f, INT_ p, INT_ group, double t1, double t2, MOLV3_Front *front);
[[nodiscard]] int molv3_i2f(INT_ f, INT_ k, INT_ group, double t1, double t2, MOLV3_Front *front);
[[nodiscard]] int molv3_i3f(INT_ f1, INT_ f2, INT_ f3, INT_ n, INT_ group, double t1, double t2,
                            MOLV3_Front *front);
[[nodiscard]] int molv3_i4f(INT_ f, INT_ group, MOLV3_Front *front);

// Checks of a candidate against the group's front: 1 when it fails, 0 when
// it passes. ichkf: edge a-b against the faces without a or b; ichke: the
// front edges without a node of tria a, b, c against that tria; ichkn: the
// tetrahedron's volume (by the cube of its extent, or with front->needles
// also by its own edges: molv3_vol_resolved), and the front nodes inside it.
INT_ molv3_ichkf(INT_ group, INT_ a, INT_ b, double t1, double t2, const MOLV3_Front *front);
INT_ molv3_ichke(INT_ group, INT_ a, INT_ b, INT_ c, double t1, double t2, MOLV3_Front *front);
INT_ molv3_ichkn(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double t1, double t2, const MOLV3_Front *front);

// The face of the group across edge u-v of face f (w its third node), chosen
// by angle when several hold the edge: 0 and *nb, *slot (1-based in nb);
// -1 when none; 110 (reported) when more than 100 hold it.
[[nodiscard]] int molv3_ifif1(INT_ f, INT_ group, INT_ u, INT_ v, INT_ w, INT_ *nb, INT_ *slot,
                              const MOLV3_Front *front);

// Adds an interior node to each group and tries molv3_i1f with it.
// *added gets the number of elements made. Returns 0, 106 or 107 (node
// limit), or an error of molv3_i1f.
[[nodiscard]] int molv3_iins(double tol_csmin, double tol_ctol, INT_ ngroup, INT_ *added, MOLV3_Front *front);

// Swaps the diagonal of one pair of the group's faces standing for boundary
// faces (see molv3_igen for irfibf and inibf). Returns 1 when it swapped,
// else 0. molv3_iurec undoes the last swap.
INT_ molv3_irec(INT_ group, INT_ Flag_Mode, double angdd, double angmxp, INT_ *irfibf, INT_ *inibf,
                MOLV3_Front *front);
void molv3_iurec(INT_ Flag_Mode, INT_ *irfibf, INT_ *inibf, MOLV3_Front *front);

// Appends the new sub-nodes as grid nodes (and to the extra-node list of
// work, spacing 0) and the front's elements to iniel, growing both records.
// Returns 0 or the growth error.
[[nodiscard]] int molv3_iaddel(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                               const MOLV3_Front *front);

// Debug files of sub-grid recovery (names: the case name and a suffix).
// Write (mode 1) or remove "<case>.SUBGRID.FAIL.surf": the boundary with ID
// -1 on the faces without element (ibfel not positive); ierribf is used and
// cleared. Returns 0.
[[nodiscard]] int molv3_write_debug_surf_file(INT_ mmsg, INT_ mode, INT_ nbface, INT_ nnode,
                                              const INT_ *ibfel, INT_ *ierribf, const INT_ *idibf,
                                              const INT_ *inibf, const double *x);
// Write (mode 1) or remove "<case>.SUBGRID.ugrid": the remaining elements
// with the boundary and the cavity walls (text UGRID). Returns 0.
[[nodiscard]] int molv3_write_debug_subgrid_file(INT_ mode, INT_ nbface, INT_ nelem, INT_ nnode,
                                                 const INT_ *idibf, const INT_ *ibfel, const INT_ *ieliel,
                                                 const INT_ *inibf, const INT_ *iniel, const double *x);
// Write (mode 1; -1 under the FAIL names) or remove the group files
// "<case>.SUBGRID.<g>.surf" of the front. node_work: mnode + 1.
void molv3_write_debug_subsurf_file(INT_ mode, INT_ ngroup, const INT_ *irfibf, INT_ *node_work,
                                    const MOLV3_Front *front);

// ---------------------------------------------------------------------------
// Field points: creation, candidate checks and element marking
// ---------------------------------------------------------------------------
//
// A field pass proposes candidate nodes in the elements that are still too
// large, filters them and inserts the survivors. The candidate set lives in
// the phase-1 work record (1-based, count kept by the caller):
//
//   cand[0]   host element (0 or less: dropped)   candd[0]  spacing (stored
//   cand[1]   tag (run of one element, node or              negated for a
//             cluster)                                       point inside its
//   cand[2]   check flag                                     own element)
//   cand[3]   start element of field searches     candd[1]  growth distance
//             (only with a spacing field)         candd3    coordinates
//
// Element flags (work->elflag): 1 active, 0 satisfied, -1 marked during a
// pass; search stamps: work->el[2]. Elements below the first modifiable
// element J (gg->ielem_start) are never hosts. Lengths and angles are
// compared as squares and signed squared cosines (c|c| of the angle between
// outward face normals). In metric space (mmet) the lengths and angles are
// measured in the metric interpolated from the nodes' log-metrics (logmet).

// What one creation routine reads: the pass counters and the parameters it
// uses, and the running walk number of its point searches (in/out).
struct MOLV3_Fpt_Pass {
  INT_ J = 1;        // first modifiable element
  INT_ k = 1;        // general pass counter
  INT_ interior = 0; // interior start mode of the advancing passes
  INT_ malign = 0, mdf = 1, meval = 0, mmet = 0, mpp = 2, mmsg = 0;
  INT_ nseedpp = 0;
  double cdfm = 0, cdfn = 0.7, cdfr = 1.1, cdff = 1.5, cdfrsrc = 1.2, cdfs = 1, cdfssrc = 2;
  double dfmax = -1, angqfadd = 179, angdfs = 165, cinlpp = 0.1, lsrpplim = 0.01;
  double stol = 0;                // search tolerance of point location
  INT_ walk = 0;                  // last walk number used (the stamps are cleared per pass)
  const double *logmet = nullptr; // the nodes' log-metric (6 per node) in metric space
  bool barren = false;            // the advancing-front pass skips elements it found barren before
  bool check_barren = false;      // ... and first makes sure they yield nothing (debug builds)
};

// Spacing of a node at P from up to four generating nodes u[0..3] (0 for
// none) with weights w: mdf 1 interpolates s0 toward smin by cdfm, mdf 2 grows
// the nodes' spacing toward P (adding to what the caller accumulated with
// ru3_df_gr); then the spacing field (meval) and dfmax. *start gets the search
// index of the heaviest node (0 without an index), *g the growth distance.
// In metric space (mmet) met (6, may be null) gets the node's metric: the
// weighted mean of the nodes' metrics (mmet 1) or their growth toward P
// (mmet 2), then the field's; the spacing is then the metric's.
// Returns 0, -1 (the point must not be used) or a field error.
[[nodiscard]] int molv3_fadd_eval(const MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, const INT_ u[4],
                                  const double w[4], double s0, double smin, const double P[3], double *s,
                                  double *g, INT_ *start, double *met = nullptr);

// Appends a candidate (tag 0, check flag 1), growing the candidate arrays
// when full; callers reload the work record's pointers. met (may be null):
// the candidate's metric, stored with its log-metric where the work record
// keeps them. Returns 0, 100106 or the logarithm's error.
[[nodiscard]] int molv3_fadd_set(INT_ *count, INT_ start, INT_ host, INT_ mmsg, MOLV3_Work_Struct *work,
                                 const double P[3], double s, double g, const double *met = nullptr);

// Metric alignment of a new point. molv3_fadd_minormax: eigenvalues eig and
// eigenvector rows P of M, the row most aligned with n (*aligned, 0-based,
// the later on ties) and the anisotropy ratio sqrt(max/min eig) (0 when the
// decomposition fails); 1 when n follows the direction of largest length
// scale (ratio >= limit, not the largest eigenvalue's row, and the smallest's
// or max/aligned >= limit^2), else 2.
[[nodiscard]] int molv3_fadd_minormax(const double M[6], const double n[3], double limit, double eig[3],
                                      double P[9], int *aligned, double *ratio);
// point = B + one metric unit along eigenvector row index (or the row most
// aligned with n for -1) of B's decomposition eig, P, turned along n; with a
// spacing field blended with the field's direction at that point and, for
// r below upper, toward n. Nothing happens for r below lower. Returns 0, -1
// (that point lies outside or below J) or a field error.
[[nodiscard]] int molv3_fadd_align(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                                   INT_ start, double r, double upper, double lower, const double n[3],
                                   const double B[3], const double eig[3], const double P[9], int index,
                                   double point[3]);
// Moves point along B-point until its Riemannian length from B is T (up to
// 11 rounds with a spacing field; without one the point stays and takes B's
// metric metB); met gets the metric at the point. Returns 0, -1 (below J) or
// a field error.
[[nodiscard]] int molv3_fadd_optim(MOLV3_Fpt_Pass &p, const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                                   INT_ start, double T, const double B[3], const double metB[6],
                                   double point[3], double met[6]);

// Creation passes. Each starts a new candidate set in *count (molv3_fadd0
// appends to it) from elements *first..nelem and may lower *first to the
// smallest new host. 1 centroid, 2 advancing-front, 3 advancing-point, 0
// very-low-quality centroids (angqfadd), 4 initial centroids (cinlpp,
// angdfs), 5 length-scale-ratio clusters (lsrpplim), 6 clusters at the source
// nodes of the source evaluator, 7 seed clusters on an nseedpp^3 lattice of
// the box gg->xbox_min..xbox_max. Return 0 or an error already reported.
// With p.barren the advancing-front pass (2) leaves an active element that
// yields nothing at 2 or more in work->elflag ("tried and barren": its
// front-face bits, the path over face neighbours to the element that held
// each of its points, at most three steps, and a key of those elements'
// nodes); later passes skip it while the bits stand and the paths lead to
// elements of the same key. The flag travels with the element through
// compaction and reordering, and every element insertion or a swap makes
// starts at 1. An element whose point fell further off, or nowhere, is
// examined every pass. With p.check_barren a skipped element is examined
// all the same, and one that yields a candidate fails the pass with
// MOLV3_ERR_WORK_LIST (reported with its index and nodes).
[[nodiscard]] int molv3_fadd0(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd1(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd2(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd3(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd4(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd5(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd6(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);
[[nodiscard]] int molv3_fadd7(INT_ *first, MOLV3_Fpt_Pass &p, INT_ *count, MOLV3_GG_Struct *gg,
                              MOLV3_Work_Struct *work);

// One cluster around P0 with spacing g: n = 7 (two points at +-g/2 on z, five
// on a ring of radius ring * g in steps of step radians) or 27 (P0 + g (i, j,
// k), i, j, k in -1..1, i outermost, k fastest). A point is kept when it lies
// in an element f >= J whose flag is not 0 and no node of f is closer than
// sqrt(a) g; kept points get the tag *count had on entry and mark f -1. When
// not all n are kept they are withdrawn and P0 alone is tried. *walk is the
// element the searches start from (in/out). In metric space met is the
// centre's metric: the points carry it and keep cdfn from the nodes in it.
// Returns 0 or 100106.
[[nodiscard]] int molv3_fadd_create(INT_ *count, INT_ start, INT_ *walk, INT_ *first, MOLV3_Fpt_Pass &p,
                                    double a, double ring, double step, const double P0[3], double g, INT_ n,
                                    double gdist, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                                    const double *met = nullptr);

// Element marking of elements first..nelem (1-based iniel, x, df): an active
// element (flag not 0) stays active (1, or its value when above 1) while an
// edge is longer than F times the mean spacing of its ends or, with A > 0,
// its largest dihedral angle exceeds A degrees; else it becomes 0. Satisfied
// elements are never re-activated. With mmet and logmet (the nodes'
// log-metric, 6 per node) lengths are Riemannian (long: above F) and angles
// measured in the mean metric of the element's first two nodes. Returns 0 or
// a metric error.
[[nodiscard]] int molv3_fmadd(INT_ first, INT_ mmet, INT_ nelem, const INT_ *iniel, INT_ *flag,
                              const double *df, const double *logmet, const double *x, double A, double F);

// The node sets of a grid's elements (each sorted, the whole list sorted):
// what a field-point pass found before it changed anything.
using MOLV3_Elem_Keys = std::vector<std::array<INT_, 4>>;
void molv3_elem_keys(INT_ nelem, const INT_ *iniel, MOLV3_Elem_Keys *keys);

// The check of a pass's work list against the grid: every element of
// 1..nelem (1-based iniel, mark) whose node set is not among before was made
// by the pass and must carry a change mark. Returns 0, or
// MOLV3_ERR_WORK_LIST for the first one without (reported with its index and
// nodes).
inline constexpr int MOLV3_ERR_WORK_LIST = 118;
[[nodiscard]] int molv3_check_work_list(const MOLV3_Elem_Keys &before, INT_ nelem, const INT_ *iniel,
                                        const INT_ *mark);

struct OTB_Struct;

// Candidate against candidate over the bins otb of the candidates: of two
// candidates closer than cdfn times their mean spacing the lower-numbered is
// dropped when their tags differ (mpp 1: always); equal tags merge at the
// midpoint with the mean spacing (in metric space: closer than cdfn in the
// Riemannian length of their metrics met; a merged pair takes the mean
// metric and its log-metric). Prints the averaged (mpp 3) and rejected
// counts with mmsg 2. Returns 0 or a metric error.
[[nodiscard]] int molv3_fchk(INT_ mmsg, INT_ mpp, INT_ mmet, INT_ n, INT_ *host, const INT_ *tag, double *s,
                             double *logmet, double cdfn, double *met, double *cx, OTB_Struct *otb);

// Candidate against nodes 1..nnode (only with mfchkn 1): a candidate closer
// to a node than cdfn times their mean spacing (metric space: than cdfn in
// the Riemannian length of their metrics) is dropped. Prints the rejected
// count with mmsg 2 (nothing with mfchkn 0).
void molv3_fchkn(INT_ mfchkn, INT_ mmsg, INT_ mmet, INT_ n, INT_ nnode, INT_ *host, const double *s,
                 const double *cmet, double cdfn, const double *cx, const double *df, const double *met,
                 const double *x, OTB_Struct *otb);

// Candidate against the boundary faces near its host (faces of the elements
// in the node-to-element lists ielin/ielin_index of the host's nodes that
// border a boundary face, nothing, or an element below J): a candidate near
// the face's plane (cdfn times the largest spacing), projecting onto the face
// (tolerance ftol) and making a tetrahedron with it whose largest dihedral
// angle exceeds angqmax is dropped. Each candidate is checked on its own
// (visit marks stamped per candidate, clearing marks 1..nelem first). A
// candidate stored with a negative spacing is not checked; its spacing
// becomes positive. In metric space (mmet with the candidates' and nodes'
// metrics and log-metrics) distance and angle are measured in the metric
// interpolated from the face's nodes and the candidate. Prints the count
// with mmsg 2 when not 0. Returns 0 or a metric error.
[[nodiscard]] int molv3_fchkb(INT_ J, INT_ mmsg, INT_ mmet, INT_ n, INT_ nelem, const INT_ *ibcibf,
                              INT_ *host, const INT_ *ieliel, double angqmax, double cdfn, double ftol,
                              const INT_ *ielin, const INT_ *ielin_index, const INT_ *iniel, INT_ *marks,
                              double *s, const double *clogmet, const double *cmet, const double *cx,
                              const double *df, const double *logmet, const double *met, const double *x);

// Cluster check after the length-scale-ratio pass: a run of equal tags
// (one cluster) that lost a member is dropped whole; a run of one stays.
// Prints the number it dropped with mmsg 2.
void molv3_fchk0(INT_ mmsg, INT_ n, INT_ *host, const INT_ *tag);

// Quality improvement and quality re-generation
// ---------------------------------------------------------------------------
//
// Arrays are 1-based. ieliel: 4 neighbours per element (entry k across the
// face opposite node k; -f across boundary face f). Elements below the
// start index are frozen: never split, removed or reconnected. Nodes 1 to
// nnodeb (the first interior node minus 1) are boundary nodes and never
// move or go. Angles are in degrees and measured in physical space.

// Spacing report of the interior edges (only with Message_Flag 2): the
// elements whose longest interior edge exceeds Upper_Ratio times the mean
// spacing of its ends, those whose shortest is below Lower_Ratio, and the
// extremes ("ds/df" lines).
void molv3_qchke(INT_ Message_Flag, INT_ mmet, INT_ nelem, INT_ nnodeb, const INT_ *iniel, const double *df,
                 const double *met, const double *x, double Upper_Ratio, double Lower_Ratio);

// Small-edge removal: collapses interior edges shorter than cdfn_se times
// the mean spacing of their ends (the interior end goes; an edge of two
// boundary nodes is never collapsed) when their shell is closed, active and
// free of boundary faces and every element around the removed node keeps
// the volume test (tol). Passes until one collapses nothing; nodes and
// elements are renumbered after each pass (df, x; ielem_srch, logmet, df2,
// trv and trv2 when given; met with mmet). Prints the spacing report before and after
// (Message_Flag 2). *ielin (length *Max_List_Length) is grown as needed and
// left holding the node-to-element lists (ielin_index, nnode + 2). Scratch:
// elem_map (nelem + 1), node_map (nnode + 1). Nothing happens (but the
// report) when mdse or cdfn_se is 0. Returns 0 or the error of the lists.
[[nodiscard]] int molv3_qdse(INT_ ielem_start, INT_ Message_Code, INT_ mdse, INT_ Message_Flag, INT_ mmet,
                             INT_ *nelem, INT_ *List_Length, INT_ *Max_List_Length, INT_ *nnode, double cdff,
                             double cdfn, double cdfn_se, double tol, INT_ nnodeb, INT_ *ielem_srch,
                             INT_ *ieliel, INT_ **ielin, INT_ *iniel, INT_ *elem_map, INT_ *node_map,
                             INT_ *ielin_index, double *df, double *logmet, double *met, double *x,
                             double *df2, double *trv, double *trv2);

// Boundary-sliver deletion (mdbs non-zero): an active element with exactly
// two boundary faces whose shared edge is free in both (irfibf), whose
// dihedral angle there exceeds angdbs and angrbfdd and at the opposite edge
// angrbfdd, and (with 0 < angrbfmxp < 180) whose replacement faces have a
// largest corner below angrbfmxp or below the old faces' one, is removed:
// the two faces move to its other two faces (orientation kept, irfibf 5).
// Passes (at most 100) while something goes; survivors renumbered, nodes
// untouched. Scratch: elem_map (nelem + 1). Returns 0.
[[nodiscard]] int molv3_qdbs(INT_ ielem_start, INT_ Message_Code, INT_ mdbs, INT_ Message_Flag, INT_ mmet,
                             INT_ *nelem, INT_ nnode, INT_ *ieliel, double angdbs, double angrbfdd,
                             double angrbfmxp, INT_ *inibf, INT_ *iniel, INT_ *irfibf, INT_ *elem_map,
                             const double *logmet, const double *met, const double *x);

// Field-sliver deletion (mdfs non-zero): one sweep over the active elements
// that exist at entry; an element with a dihedral angle above angdfs at two
// opposite edges is replaced, with one new node, by the best of splitting
// either edge's shell or inserting its centroid, when every new element
// passes the volume test (tol) and stays below angdfs. An element no split
// can take loses the edge whose collapse raises the smallest angle of the
// elements it changes most (the dead elements and unused nodes are dropped
// and the rest renumbered in order at the end of the sweep). Mode 1 also
// takes the elements with an angle below 180 - angdfs. Mode 2 takes only
// those, and only those on a frozen boundary face with one interior node:
// a new node above the face takes the elements around whose circumspheres
// hold it, when every new element passes the volume test and their
// smallest angle rises (one sweep). Grows gg and work as needed (callers
// re-read every array). Returns 0, a growth error or 100163.
[[nodiscard]] int molv3_qdfs(double angdfs, double tol, INT_ ielem_start, INT_ Message_Code, INT_ mdfs,
                             INT_ Mode, INT_ Message_Flag, INT_ mmet, INT_ *nelem, INT_ *nnode,
                             MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work);

// Smoothing weights (nothing when nsmth is 0 or csmth <= 0): 0 for boundary
// nodes and nodes of frozen elements, vsmthb for the other nodes of active
// elements that touch the boundary, 1 otherwise.
void molv3_vsmth(INT_ ielem_start, INT_ inode_first, INT_ Message_Code, INT_ Message_Flag, INT_ nelem,
                 INT_ nnode, INT_ nsmth, double csmth, double vsmthb, const INT_ *iniel, double *wsmth);

// Node smoothing: nsmth sweeps of optimal placement (*msmth 1) or centroid
// averaging (2), accepted only when every active element passes the volume
// test; else retried with 0.4 csmth, then with averaging, then given up with
// the coordinates restored bit for bit. *Result: 0 first attempt, 1 retry,
// 2 given up; *msmth becomes 2 when placement was abandoned. Nothing (and
// *Result untouched) when csmth <= 0, nsmth or *msmth is 0. Scratch per
// node: wacc (1), xsave (3), xacc (3). Returns 0.
[[nodiscard]] int molv3_smth(INT_ ielem_start, INT_ inode_first, INT_ Message_Code, INT_ Message_Flag,
                             INT_ *msmth, INT_ mmet, INT_ nelem, INT_ nnode, double csmth, double tol,
                             INT_ nsmth, INT_ *Result, const INT_ *iniel, const double *wsmth,
                             const double *met, double *x, double *wacc, double *xsave, double *xacc);

// Checkpoint of the best grid: measures the largest dihedral angle of
// elements First..nelem of the source into *Angle and, when *Angle_Best is
// 0 or larger, copies the source (faces, elements, nodes; met with mmet and
// both arrays present) to the destination and its counts to *nelem_dst,
// *nnode_dst, with *Angle_Best = *Angle.
void molv3_qcheck(INT_ First, INT_ Message_Flag, INT_ mmet, INT_ nbface, INT_ nelem, INT_ nnode,
                  INT_ *nelem_dst, INT_ *nnode_dst, const INT_ *ieliel, const INT_ *inibf, const INT_ *iniel,
                  const INT_ *irfibf, INT_ *ieliel_dst, INT_ *inibf_dst, INT_ *iniel_dst, INT_ *irfibf_dst,
                  double *Angle, double *Angle_Best, const double *df, const double *met, const double *x,
                  double *df_dst, double *met_dst, double *x_dst);

// Marks the regions to mesh again: level 1 for the active elements whose
// largest dihedral angle exceeds Angle, grown by n levels (L + 1 for the
// elements added at level L) through face and node neighbours; isolated
// active elements are dropped; elements below the start index are never
// flagged. ielin/ielin_index: node-to-element lists of
// the current grid; Node_Flag scratch (nnode + 1). Prints the level counts
// with Message_Flag 2 (n >= 0). Returns 0, or -1 when nothing exceeds Angle
// (all flags 0).
[[nodiscard]] int molv3_qmrgen(INT_ ielem_start, INT_ Message_Flag, INT_ mmet, INT_ nelem, INT_ nnode, INT_ n,
                               const INT_ *ieliel, const INT_ *ielin, double Angle, const INT_ *iniel,
                               const INT_ *ielin_index, INT_ *Node_Flag, INT_ *Elem_Flag, const double *df,
                               const double *met, const double *x);

// ---------------------------------------------------------------------------
// Transition pyramids: creation, repair, spacing and the sub-grid
// ---------------------------------------------------------------------------
//
// Arrays are 1-based. iqibf per face: k > 0 a tria of quad k, 0 a plain
// tria, -p a side face of pyramid p. The quads' BC codes and IDs follow the
// last boundary face in ibcibf and idibf. Quad rows are S, P, Q, R (normal
// (Q - S) x (R - P) into the domain); pyramid rows R, Q, apex, S, P.

// Rebuilds the quads from their tria pairs, removes those trias, and gives
// each quad p an apex (node nnode + p) at h0 = cdfqp * mean side / sqrt(2)
// over its centroid (msetqp 2: min(h0, max(ds, h0 / 2)), 3: ds, both only on
// boundary-layer codes with ds present; ds and del get the base mean there,
// 0 elsewhere) and four side faces (iqibf -p, irfibf 7). Grows every face
// array to the new *mbface and x, del, ds (when present) to *mnode + pairs;
// *iniq and *inielc5 are replaced by the new quad and pyramid lists (the
// caller frees them). Fewer than two quad trias: nothing changes, *nquad 0.
// Returns 0 or 100115 (reported; counts unchanged).
[[nodiscard]] int molv3_qtria_pyramid_create(INT_ mmsg, INT_ msetqp, INT_ *nbface, INT_ *mbface, INT_ *npyr,
                                             INT_ *nnode, INT_ *mnode, INT_ *nquad, double cdfqp,
                                             INT_ **ibcibf, INT_ **idibf, INT_ **ierribf, INT_ **inibf,
                                             INT_ **inielc5, INT_ **iniq, INT_ **iqibf, INT_ **irfibf,
                                             double **del, double **ds, double **x);

// Repairs pyramids that come too close: two pyramids at a folded edge whose
// apexes are nearer than cdfnqp times the local edge (or flat, or sharp past
// angqmax) share one apex (the mean of the merged ones; faces, quads and
// pyramids renumbered, *nbface and *nnode lowered); an apex leaning onto a
// plain tria steps back toward its base centroid (ten steps at most).
// Returns 0, 123 (an apex that cannot be cleared; it keeps its last
// position), 124 (a broken merge chain) or 100116, each reported.
[[nodiscard]] int molv3_qtria_pyramid_check(INT_ mmsg, INT_ *nbface, INT_ npyr, INT_ *nnode, INT_ nquad,
                                            INT_ *ibcibf, INT_ *idibf, INT_ *ierribf, double angqmax,
                                            double cdfnqp, double tol, INT_ *inibf, INT_ *inielc5, INT_ *iniq,
                                            INT_ *iqibf, INT_ *irfibf, double *del, double *ds, double *x);

// Spacing of the nodes of the pyramid region (the side faces' nodes) from
// the base edges and the plain trias that touch the region (edge lengths
// times cdf_mode on boundary-layer codes, else cdf; limited against their
// neighbours by flim when positive); other nodes get 0. Stored as the saved
// spacing (molv3_qtria_pyramid_set_df). Returns 0 or 100119 (reported; the
// saved spacing cleared). Nothing without quads.
[[nodiscard]] int molv3_qtria_pyramid_df(INT_ nbface, INT_ nquad, INT_ nnode, const INT_ *ibcibf,
                                         const INT_ *inibf, const INT_ *iniq, const INT_ *iqibf,
                                         const double *x, double cdf, double cdf_mode, double flim);

// Moves the pyramids into the process-wide sub-grid (side faces, then the
// quads' codes and IDs; nodes renumbered) and takes over *inielc5 (*npyr
// 0); renumbers the primary grid to the nodes of its boundary faces (x, del,
// ds and the saved spacing move with them) and frees *iniq and *iqibf
// (*nquad 0). Returns 0, or 100117 / 100118 (reported; the sub-grid and the
// saved spacing freed).
[[nodiscard]] int molv3_qtria_pyramid_subgrid(INT_ mmsg, INT_ nbface, INT_ *npyr, INT_ *nnode, INT_ *nquad,
                                              INT_ *ibcibf, INT_ *idibf, INT_ *inibf, INT_ **inielc5,
                                              INT_ **iniq, INT_ **iqibf, double *del, double *ds, double *x);

// The sub-grid in the process-wide state: set stores the counts and arrays
// (the state owns the arrays), get hands them back (the state keeps them).
void molv3_qtria_pyramid_set(INT_ nnode, INT_ nbface, INT_ nquad, INT_ nelemc5, INT_ *ibcibf, INT_ *idibf,
                             INT_ *inibf, INT_ *iniq, INT_ *inielc5, double *x);
void molv3_qtria_pyramid_get(INT_ *nnode, INT_ *nbface, INT_ *nquad, INT_ *nelemc5, INT_ **ibcibf,
                             INT_ **idibf, INT_ **inibf, INT_ **iniq, INT_ **inielc5, double **x);

// The saved spacing (1-based, count entries, 0 = no value; the state owns
// it): set stores, get hands it back and returns its count, free frees it.
void molv3_qtria_pyramid_set_df(INT_ count, double *df);
INT_ molv3_qtria_pyramid_get_df(double **df);
void molv3_qtria_pyramid_free_df();

// ---------------------------------------------------------------------------
// Grids graded over many orders of size
// ---------------------------------------------------------------------------

// The part of the boundary's extent below which a length counts as graded
// far below it: the rounding of the tests at the coarse end of such a grid
// (spheres and volumes of its far field's size) says nothing at that
// length.
constexpr double MOLV3_GRADED = 1e-5;

// The part of the edge product below which an element counts as flat in
// molv3_vol_resolved.
constexpr double MOLV3_VOL_RESOLVED = 1e-12;

// Whether the tetrahedron (p0, p1, p2, p3) is positive beyond doubt: six
// times its volume, taken from the node whose three edges have the least
// product, at least tol times that product. The volume test of the mesher
// (at least a tolerance times L^3, L the largest coordinate extent) calls
// an element flat whose extent is many orders above its smallest edges, as
// those of an initial grid between a finely graded body and a far field
// are; such an element is judged here by its own edges.
[[nodiscard]] bool molv3_vol_resolved(const double *p0, const double *p1, const double *p2, const double *p3,
                                      double tol);

// Such elements are for the way only. A finished element is positive when
// six times its volume, taken from its first node, is above MOLV3_POSITIVE
// times L^3 (L its largest coordinate extent): the rounding of that volume
// taken from any of its nodes stays below 1e-14 L^3, so its sign does not
// depend on which node a program starts from. A needle between a finely
// graded body and a far field fails it even when positive at its own
// scale: taken from its far node its volume is noise. The volume oracle of
// the tests and the demonstrations judges a grid by the same rule.
constexpr double MOLV3_POSITIVE = 1e-12;

// The part of the boundary's extent that its shortest edge must reach
// (200324 below it), by how far the far field reaches beyond the body that
// holds the edge: the ratio of the boundary's extent to the extent of that
// body (its boundary object: faces joined through shared nodes; 1 when it
// is the whole boundary). Up to MOLV3_GRADED_FAR[0] the part is
// MOLV3_GRADED_LIMIT[0]; between the measured points it goes linearly in
// the logarithms of both, and past the last one on the last slope.
//
// Measured with the release build's volume demonstration (no quality
// phase) on the unit cube graded towards a corner inside far fields 1e2 to
// 1e6 times its size: a body meshed elsewhere at up to 0.1 whose nodes
// within D = 0.05, 0.2 or 0.4 of the corner were drawn to D (r / D)^P, and
// the cube of rings around the corner of the tests (4 and 6 nodes a ring,
// ratios 1.5 and 2). Every grading at or above the limit meshed into a
// valid grid. Below it gradings meshed, or failed by turns as the grading
// changed, with a finished grid of needles (200325) or faces left
// unrecovered (200102); the highest failures were 1.7e-10 of the extent
// in a far field 1e4 times the body's, 3e-10 at 3e4, 5e-10 at 1e5, 4.8e-10
// at 3e5 and 9.4e-10 at 1e6, none at 1e2 and 1e3 down to 1e-10. The points
// below stand about a quarter above those. The mesher is
// scale-free (a surface scaled by 2^-10 fails alike, at the same element),
// so the part follows the ratio of the sizes, not the extent itself.
// Deeper gradings went on for minutes: one graded to 4e-14 of its extent
// added a few thousand nodes a pass for hundreds of passes and had not
// ended after 25 minutes.
constexpr double MOLV3_GRADED_FAR[] = {1e3, 1e4, 1e5, 1e6};
constexpr double MOLV3_GRADED_LIMIT[] = {1e-10, 2.2e-10, 6.5e-10, 1.2e-9};

// The part of the extent a boundary's shortest edge must reach in a far
// field far_over_body times the extent of the body that holds the edge.
[[nodiscard]] double molv3_graded_limit(double far_over_body);

// Whether the tetrahedron (p0, p1, p2, p3) is positive by the rule above.
[[nodiscard]] bool molv3_tet_positive(const double *p0, const double *p1, const double *p2, const double *p3);

// An element of another kind is positive when every tetrahedron of its
// split is, L there the extent of the whole element: a pyramid's four
// corners (its apex and three of its base nodes: a base folded or bent
// in at a corner leaves one of them negative), a prism's twelve sets of four
// nodes not in one of its quad faces, a hexahedron's eight corners. The
// volume oracle splits them alike. Kinds: 0 tetrahedron, 1 pyramid, 2 prism,
// 3 hexahedron, rows in the grid's node order (ru3.h).
//
// The split of a kind: its tetrahedra as positions in the element's row,
// each ordered to be positive in a valid element (*splits); returns their
// number (0 for an unknown kind).
int molv3_element_splits(int kind, const int (**splits)[4]);
// The first tetrahedron of the split (its index) that is not positive, or
// -1 when the element (row: its nodes, 1-based into x) is positive.
[[nodiscard]] int molv3_element_failed_split(int kind, const INT_ *row, const double *x);

// The grading of a boundary: its shortest face edge (nodes a and b, a the
// lower) and the largest coordinate extent of the nodes of its faces.
struct MOLV3_Grading {
  double shortest = 0.0, extent = 0.0;
  INT_ a = 0, b = 0;
};
MOLV3_Grading molv3_grading(INT_ nbface, const INT_ *inibf, const double *x);

// The largest coordinate extent of the boundary object (faces joined
// through shared nodes) that holds node a (*body; 0 when no face holds it).
// Returns 0 or 100124 (reported).
[[nodiscard]] int molv3_graded_body(INT_ nbface, const INT_ *inibf, const double *x, INT_ a, double *body);

// Refuses a boundary whose shortest edge lies below molv3_graded_limit of
// its extent, for the ratio of its extent to that of the body holding the
// edge: 200324 (reported, naming the grading, the limit and the edge; the
// faces of every edge that short get -1 in ierribf when it is given). Else
// 0, or 100124 (reported).
[[nodiscard]] int molv3_chk_graded(INT_ nbface, const INT_ *inibf, INT_ *ierribf, const double *x);

// The check of a finished grid: every tetrahedron 1..nelem positive by the
// rule above. 0, or 200325 (reported, naming the count, the first such
// element and where it lies, and the boundary's grading from its faces).
[[nodiscard]] int molv3_chk_positive(INT_ nbface, const INT_ *inibf, INT_ nelem, const INT_ *iniel,
                                     const double *x);

// The same check of every element of a grid by kind (count[k] elements in
// the 1-based rows[k], kinds as above; a null row array is skipped): 0, or
// 200325 (reported with the count; tetrahedra alone as above, else a line
// per kind naming its count, its first such element, where it lies and the
// tetrahedron of its split that is not positive; then the grading).
[[nodiscard]] int molv3_chk_positive_elements(INT_ nbface, const INT_ *inibf, const INT_ count[4],
                                              const INT_ *const rows[4], const double *x);

// ---------------------------------------------------------------------------
// Interior-core road: the search grid
// ---------------------------------------------------------------------------

// The search grid of the core road: checks the caller's surface (task 0;
// ierribf freed), then runs the pipeline on copies of the surface up to the
// initial grid, keeping the elements outside the boundary (inside ones
// first, *nelem_srch_dom of them) and their neighbours; without a caller's
// background grid the run makes one (mbackgen 4), hands it back in the
// background arguments and leaves the spacing field over it. The search
// outputs (*ieliel_srch, *iniel_srch, *x_srch: 4, 4 per element, 3 per node)
// are new and the caller's. The caller's source nodes are left in place.
// Returns 0, 100122 (reported) or the pipeline's error.
[[nodiscard]] int molv3_grid_generator_bg_srch(
    INT_ Element_Estimate, INT_ mmsg, INT_ task, INT_ *nbface, INT_ *nnode, INT_ *nquad, INT_ *nelembg,
    INT_ *nnodebg, INT_ *nnodesrc, INT_ *nelem_srch, INT_ *nelem_srch_dom, INT_ **ibcibf, INT_ **idibf,
    INT_ **ierribf, INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ielielbg, INT_ **inielbg,
    INT_ **ieliel_srch, INT_ **iniel_srch, double **x, double **ds, double **dfbg, double **metbg,
    double **xbg, double **dfsrc, double **metsrc, double **xsrc, double **x_srch, UG_Param_Struct *param);

// The boundary trias of a meshed gap group (nt trias tri, ne elements tet,
// coordinates x) that lie on the core surface but reach over two of its
// quads. The core's quad edges are frozen (irfibf), but a boundary-face swap
// of the recovery frees two edges of the pair it swaps: two swaps in two
// coplanar quads can free their common edge and a third swap crosses it,
// which no quad of the core then holds. A tria t = (u, v, w) and the tria
// across its edge u-v are turned onto the other diagonal when each new tria
// lies in one quad and the two elements on them share their fourth node
// (that pair of elements becomes the pair on the new trias, in the grid's
// orientation). The quads are those of the group's surface before meshing
// (nt_g trias tri_g with source quads quad_g). Returns how many such trias
// are left. May throw std::bad_alloc.
INT_ molv3_fyx_mend_quad_reach(INT_ nt_g, const INT_ *tri_g, const INT_ *quad_g, INT_ nt, INT_ *tri, INT_ ne,
                               INT_ *tet, const double *x);

#endif
