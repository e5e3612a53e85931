// Records of the on-surface generation of one definition (private to the
// surface mesher).
//
// The surface grid record is the mesh being built: counts, allocation sizes
// and 1-based arrays (entry 0 allocated and ignored). Boundary nodes are
// nodes 1..Number_of_Bnd_Nodes, one per boundary edge of closed loops. The
// caller's arrays (edge ids and nodes, uv, xyz) are resized in place and
// stay the caller's; the record owns only the neighbours, the spacing and
// the two metric arrays. Stages read and write the fields directly, and no
// stage may keep a pointer into a record across a call that can grow it.
//
// The generation work record holds forty numbered slots W1..W40 shared by
// the stages. Slots of stages that never run together point at the same
// storage (W9, W15 at W18; W12 at W19; W17 at W13 in generation mode; W26
// at W25; W29 at W37; W32, W34 at W39; W33, W38 at W40; in initial mode
// W16 at W14 and W24 at W25); a shared slot owns nothing and is pointed at
// its owner again after every growth.
#ifndef MOLV4_GG_H
#define MOLV4_GG_H

#include "dftr2.h"
#include "ug.h"

#include <vector>

struct MOLV4_Grid_Struct {
  INT_ nmnrealloc = 0;
  double crealloc = 0.0;
  INT_ First_Tria = 1;
  INT_ First_Free_Node = 1;
  INT_ First_Quad = 1;
  INT_ Number_of_Bnd_Edges = 0;
  INT_ Max_Number_of_Bnd_Edges = 0;
  INT_ Number_of_Trias = 0;
  INT_ Max_Number_of_Trias = 0;
  INT_ Number_of_Nodes = 0;
  INT_ Number_of_Bnd_Nodes = 0;
  INT_ Max_Number_of_Nodes = 0;
  INT_ Number_of_Quads = 0;
  INT_ Max_Number_of_Quads = 0;
  INT_ *Bnd_Edge_ID = nullptr;           // caller's, 1 per edge
  INT_ *Bnd_Edge_Connectivity = nullptr; // caller's, 2 per edge
  INT_ *Tria_Connectivity = nullptr;     // 3 per tria, handed to the caller at the end
  INT_ *Tria_Neighbors = nullptr;        // own, 3 per tria
  INT_ *Quad_Connectivity = nullptr;     // 4 per quad, only with quads
  double *Node_Spacing = nullptr;        // own
  double *Node_Metric1 = nullptr;        // own, 6 per node, only with the metric flag
  double *Node_Metric2 = nullptr;        // own, 6 per node, only with the metric flag
  double *Node_UV = nullptr;             // caller's, 2 per node
  double *Node_XYZ = nullptr;            // caller's, 3 per node
};

struct MOLV4_Work_Struct {
  INT_ Mode = 1; // -1 initial triangulation, 1 generation
  INT_ Face_Size = 0;
  INT_ nmnrealloc = 0;
  INT_ Mixed_Size = 0;
  INT_ Node_Size = 0;
  INT_ Wide_Size = 0;
  INT_ List_Size = 0;
  INT_ Small_Size = 0;
  INT_ *W1 = nullptr, *W2 = nullptr, *W3 = nullptr, *W4 = nullptr, *W5 = nullptr, *W6 = nullptr,
       *W7 = nullptr, *W8 = nullptr, *W9 = nullptr, *W10 = nullptr, *W11 = nullptr, *W12 = nullptr,
       *W13 = nullptr, *W14 = nullptr, *W15 = nullptr, *W16 = nullptr, *W17 = nullptr, *W18 = nullptr,
       *W19 = nullptr, *W20 = nullptr, *W21 = nullptr, *W22 = nullptr, *W23 = nullptr, *W24 = nullptr,
       *W25 = nullptr, *W26 = nullptr, *W27 = nullptr, *W28 = nullptr;
  double *W29 = nullptr, *W30 = nullptr, *W31 = nullptr, *W32 = nullptr, *W33 = nullptr, *W34 = nullptr,
         *W35 = nullptr, *W36 = nullptr, *W37 = nullptr, *W38 = nullptr, *W39 = nullptr, *W40 = nullptr;
  // While one generation loop owns the visit marks in W19: no entry is above
  // this stamp, so the searches of the next pass go on from it instead of
  // clearing the whole array. 0: W19 holds unknown values (clear first).
  INT_ W19_Stamp = 0;
  // Likewise for the grid-walk stamps in W18, whose other users in the loop
  // write only values up to max(Face_Size, Small_Size) (tria and candidate
  // numbers, flags): the walks stamp above both.
  INT_ W18_Stamp = 0;
};

// Creates the surface grid record in *Grid from e boundary edges and n
// boundary nodes, resizing the caller's four arrays in place (mbedge + 1
// edges, mnode + 1 nodes). Sizes: mbface = max(3n, 100), mnode = max(100,
// round(1.5n), mbface/2), mbedge = max(mnode, round(2e)), mquad = mbface
// with quads. Message flag 2 writes the sizes. 0, 102034 (record) or 102035
// (an array; the record stays stored for molv4_free_gg).
[[nodiscard]] int molv4_malloc_gg(INT_ Metric_Flag, INT_ Message_Flag, INT_ Quad_Flag, INT_ nmnrealloc,
                                  INT_ Number_of_Bnd_Edges, INT_ Number_of_Bnd_Nodes, double crealloc,
                                  INT_ **Bnd_Edge_ID, INT_ **Bnd_Edge_Connectivity, double **Node_UV,
                                  double **Node_XYZ, MOLV4_Grid_Struct **Grid);
// Grows trias, nodes (a requirement of 0 grows by at least nmnrealloc) and
// quads; the edge arrays never grow. 0 or 102036.
[[nodiscard]] int molv4_realloc_gg(INT_ Message_Flag, INT_ Required_Trias, INT_ Required_Nodes,
                                   INT_ Required_Quads, MOLV4_Grid_Struct *Grid);
// Frees the record and its own arrays (not the caller's); null is accepted.
void molv4_free_gg(MOLV4_Grid_Struct *Grid);

// Creates the work record of Mode (-1 or 1) for Grid in *Work, freeing a
// record stored there first. 0, 102038 (record), 102039 or 102040 (a slot;
// the record stays stored for molv4_free_work).
[[nodiscard]] int molv4_malloc_work(INT_ BG_Flag, INT_ mpp, INT_ Metric_Flag, INT_ Message_Flag,
                                    INT_ Quad_Flag, INT_ Mode, INT_ List_Size, const MOLV4_Grid_Struct *Grid,
                                    MOLV4_Work_Struct **Work);
// Grows the small, face and node sizes of a generation record to at least
// the requirements (0: nothing asked). 0 or 102041.
[[nodiscard]] int molv4_realloc_work(INT_ Message_Flag, INT_ Required_Small, INT_ Required_Faces,
                                     INT_ Required_Nodes, MOLV4_Work_Struct *Work);
// Frees the owned slots and the record; null is accepted.
void molv4_free_work(MOLV4_Work_Struct *Work);

// A view of the definition's background surface grid (the geometry
// database's arrays), with the planar spacing evaluator set up on it.
struct MOLV4_BG_Struct {
  INT_ Number_of_Trias = 0;
  INT_ Number_of_Nodes = 0;
  INT_ *Tria_Connectivity = nullptr;
  double *Node_Spacing = nullptr;
  DFTR2_Met *Node_Metric = nullptr; // may be null
  double *Node_UV = nullptr;
  double *Node_XYZ = nullptr;
};

// Orients the background trias in uv (ug2_sign, error returned), creates the
// record in *BG, sets up the planar spacing evaluator on the background
// (type BG_Flag, bin node limit nnpbeval, bin factor bdfmeval, the two
// tolerances) and stores for every grid node the background tria holding
// its uv in Work->W22 (1 when none; the search starts from the previous
// node's tria). 0, 102032 or the evaluator's error.
[[nodiscard]] int molv4_malloc_bg(INT_ BG_Flag, INT_ *Metric_Flag, INT_ Number_of_BG_Trias,
                                  INT_ Number_of_BG_Nodes, INT_ nnpbeval, INT_ *BG_Tria_Connectivity,
                                  double bdfmeval, double Search_Tolerance, double Overall_Tolerance,
                                  double *BG_Spacing, DFTR2_Met *BG_Metric, double *BG_UV, double *BG_XYZ,
                                  MOLV4_BG_Struct **BG, const MOLV4_Grid_Struct *Grid,
                                  MOLV4_Work_Struct *Work);
// Frees the record and releases the planar spacing evaluator; null is
// accepted (and releases nothing).
void molv4_free_bg(MOLV4_BG_Struct *BG);

// Marks boundary sides in the tria-neighbour array: entries below
// -Number_of_Bnd_Edges are cleared, then -e is stored on the side of the tria
// holding edge e reversed and then on the side of the tria holding it in its
// own direction; Bnd_Edge_Tria keeps the latter (0 none). Work arrays: one
// per edge, one per node.
void molv4_ibfibe(INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ Number_of_Trias,
                  const INT_ *Bnd_Edge_Connectivity, INT_ *Edge_Work, INT_ *Node_Work, INT_ *Bnd_Edge_Tria,
                  INT_ *Tria_Neighbors, const INT_ *Tria_Connectivity);

struct MOLV4_Apx_Struct;
// On a face that closes to a point (Apx->Surface_Def set), improves the
// complete grid on the face itself: swaps judged in x,y,z without the uv
// check; in the band a quarter of the plane's range about the point, the
// split of a poor tria's (below 20 degrees) longest inner side, half again as
// long as the other sides of its two trias, at its middle put on the face
// (the grid grows), and smoothing of the free nodes about trias below 25
// degrees, each node put back on the face and kept where its worst corner
// improves; then, as on every CAD face, the free nodes are put where the face
// has their uv and those of trias below 25 degrees moved once more on the
// face. On any other CAD face, the free nodes are put where the face has
// their uv, and those of trias below 25 degrees are moved on the face to
// where the worst corner about each is largest, every tria about them kept
// positive in uv and none folded sharper than 10 degrees (or than it was);
// the longest side of a tria still below 20 degrees, an inner side half again
// as long as the other sides of its two trias, is split at its middle in uv
// (the grid grows); then swaps for the smallest angle with the uv check; up
// to three rounds. On a face that closes all round a point no swap, split or
// move makes a side run over a third of a short turn about it
// (molv4_apx_wide_side, reach Turn_Reach times the side's mean end spacing;
// molv4_turn_reach). Work->W14 and W17 serve as swap marks and queue. Does
// nothing for a grid with quads. 0 or a growth error.
[[nodiscard]] int molv4_face_improve(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
                                     MOLV4_Work_Struct *Work, double Tolerance, double Turn_Reach);
// Mends the generated grid of CAD definition idef, as the geometry database
// holds it, when the face closes to a point and trias lie turned over on it
// (their normal against the face's own about them): swaps and moves of the
// free nodes on the face (see molv4_face3d.cpp); the node and tria counts
// and the boundary stay, and the database takes the new arrays (dropping
// what it derived from the old). A grid without a tria turned over, with
// most of them turned over, with quads, or whose boundary nodes do not come
// first, is left bit for bit; one that keeps as many trias turned over is
// put back. No node in a short turn about the point moves and no swap makes
// a side over a third of one (Turn_Reach, molv4_turn_reach; the spacing
// of a node is the mean length of its sides). *mended tells
// whether the grid changed. 0, 102046, or the lookup's, the uv map's, the
// neighbour search's or the database's error.
[[nodiscard]] int molv4_face_mend_turned_over(INT_ idef, double Turn_Reach, bool *mended);

// What the swap tests of one generation loop remember from one call of
// molv4_rec to the next. A swap test reads only the rows (nodes and
// neighbours) of the pair's two trias and the nodes of the four trias
// around them, and the nodes do not move while field points are added; a
// side refused once stays refused until one of these rows changes. Each
// tria keeps the clock time at which its own row or a neighbour's last
// changed, each side of a tria and criterion the time of its last refused
// test; a test is skipped (refused again) while the refusal is not older
// than both trias' changes. Rows are indexed like the trias: the owner
// fits the arrays to the tria count, exchanges rows where the trias are
// exchanged, and calls touch() for every change that molv4_rec does not
// make itself (insertions, swaps in uv). A side test is skipped only when it
// would give the very same refusal, so the grid is the same as without the
// record. Growth failures switch it off.
struct MOLV4_Rec_Memo {
  std::vector<INT_> changed; // per tria: the last change of its row or a neighbour's
  std::vector<INT_> refused; // 6 per tria: side k under criterion c at 6 t + 3 (c - 1) + k
  INT_ clock = 1;
  bool on = true;
  long long skipped = 0;                      // tests answered from the record
  double settings[7] = {0, 0, 0, 0, 0, 0, 0}; // of the calls the refusals belong to

  // Room for trias 1..n (new rows: never changed, never refused).
  void fit(INT_ n);
  // Starts a change: every touch until the next begin() is one event.
  void begin() { ++clock; }
  // Tria t and its neighbours (nbr: 3 per tria, below 1 none) changed.
  void touch(INT_ t, const INT_ *nbr);
  // Exchanges the rows of trias i and j.
  void exchange(INT_ i, INT_ j);
};

// Diagonal swaps towards better trias in xyz (see molv4_rec.cpp). Trias
// from First_Tria to Number_of_Trias with a positive Tria_Mark start swaps;
// sides with a neighbour below 1 (the boundary) are never swapped. Dihedral
// mode 1 limits the fold between the new trias by angdd, 0 by 90 degrees;
// UV_Check 1 keeps every new tria positive in uv (relative Tolerance);
// Curvature_Mode 1 adds curvature swaps and the curvature veto (angrbfmxd4,
// dwrec). Criterion 1 maximises the minimum angle, 2 minimises the maximum
// angle, 0 does nothing; min(Criterion_Passes, Criterion_Flag) passes run,
// the last one with Criterion_Flag. Message flag 2 reports each pass. The
// two node limits and the extra angle have no effect (callers pass 0, 0,
// 0). With Apx (a face closing all round a point), the node spacing and a
// positive Turn_Reach, no swap makes a side over a third of a short turn
// about the point (molv4_apx_wide_side, reach Turn_Reach times the new
// side's mean end spacing). Memo (may be null; fitted to
// Number_of_Trias by the caller, and not used with message flag 2, whose
// counts include every refusal): refusals kept from earlier calls with the
// same settings are not tested again, and this call's refusals and swaps
// are recorded. A swap may rewrite a tria below First_Tria (the neighbour
// of a tria from First_Tria on) and marks it active; *Lowest_Swapped (may
// be null) gets the lowest tria a swap rewrote, 0 when none.
void molv4_rec(INT_ First_Tria, INT_ Message_Flag, INT_ Dihedral_Mode, INT_ UV_Check, INT_ Curvature_Mode,
               INT_ Criterion_Flag, double angdd, double angrbfmxd4, double dwrec, double Tolerance,
               INT_ Number_of_Trias, INT_ Criterion_Passes, INT_ Node_Limit1, INT_ Node_Limit2,
               double Extra_Angle, INT_ *Tria_Neighbors, INT_ *Tria_Connectivity, INT_ *Tria_Mark,
               INT_ *Tria_Edge_Queue, const double *Node_UV, const double *Node_XYZ,
               const double *Node_Spacing, MOLV4_Rec_Memo *Memo = nullptr, INT_ *Lowest_Swapped = nullptr,
               const MOLV4_Apx_Struct *Apx = nullptr, double Turn_Reach = 0.0);

struct UG_Param_Struct;

// Initial triangulation of the definition's uv domain from its boundary
// (Grid's boundary nodes, edges and uv) with Work in initial mode: box,
// boundary-node insertion, edge recovery, exterior removal and removal of
// the nodes recovery added; the result has exactly the boundary nodes, every
// boundary edge a tria side in its own direction, and passes ug2_chk.
// Parameters read: mrecim, nbr, ninsmax, cbidx, csmin, csmini, ctol. Returns
// 0 or the first failing step's number (2100, 202106, 202100-202105, 2101,
// 200-202, ...); the grid keeps the state that step left.
[[nodiscard]] int molv4_inl(INT_ Message_Flag, MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work,
                            UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Coincident boundary nodes and the approximate surface
// ---------------------------------------------------------------------------

// Finds boundary nodes that coincide in uv with an earlier unshifted node
// (within half the glue tolerance times their summed local lengths) and
// moves each by max(0.001, 10 x glue tolerance) times its local length
// along the unit left normal of its shifted edges (an isolated node: of its
// own two edges, the outgoing edge alone where they cancel), to the inside
// unless an unshifted neighbour lies behind. *Node_Map (node itself, or its
// partner) and *Saved_UV (positions of shifted nodes) are the caller's to
// free with ug_free. 0, 102007 or the bins' error.
[[nodiscard]] int molv4_adj_ben(INT_ *Number_of_Shifted, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes,
                                const INT_ *Bnd_Edge_Connectivity, INT_ **Node_Map, double *Node_UV,
                                double **Saved_UV);
// Shifted nodes back to their saved positions.
void molv4_adj_ben2(INT_ Number_of_Nodes, const INT_ *Node_Map, double *Node_UV, const double *Saved_UV);
// Shifted nodes onto their partners.
void molv4_reset_ben(INT_ Number_of_Nodes, const INT_ *Node_Map, double *Node_UV);

// A fixed triangulation of the definition in uv that locates the nodes of
// the growing grid. Faces, uv and xyz are borrowed; the neighbours (0 for
// none) are owned.
struct MOLV4_Apx_Struct {
  INT_ Number_of_Faces = 0;
  INT_ Number_of_Nodes = 0;
  INT_ *Face_Connectivity = nullptr;
  INT_ *Face_Neighbors = nullptr;
  const double *Node_UV = nullptr;
  const double *Node_XYZ = nullptr;
  // The CAD face whose points are put on the face itself rather than on
  // the approximate surface (0: none). Set for a face that closes to a
  // point (a pole, an apex): there its uv plane closes to the tip of a
  // wedge whose parameter lines fan out, and uv taken linearly over an
  // approximate-surface face lands far from the point it stands for.
  INT_ Surface_Def = 0;
  INT_ Surface_Index = -1;
  // The CAD face of the definition, whatever its form (0: none): the final
  // points of every face are its points at their uv, so the last
  // improvement judges trias there.
  INT_ Eval_Def = 0;
  INT_ Eval_Index = -1;
  // Where the face closes: along the face's v (1) or its u (2), the range
  // of that parameter, and whether it closes at the low end, the high end
  // or both.
  INT_ Surface_Dir = 0;
  double Collapse_Min = 0.0, Collapse_Max = 0.0;
  bool Collapsed_Low = false, Collapsed_High = false;
  // Whether that end is a pole: the plane's wedge there is much narrower
  // than the face's own angle about the point (a sphere's pole, 360
  // degrees, against a wedge of about 150). Elsewhere the two nearly agree
  // (the apex of a cone) and the end is an apex.
  bool Pole_Low = false, Pole_High = false;
  // The range of the other parameter (across the collapsing lines), and
  // whether the lines across close on themselves (a seam: a whole turn
  // about the point).
  double Across_Min = 0.0, Across_Range = 0.0;
  bool Closed_Around = false;
};
// Whether uv of the grid's plane lies within `band` (a fraction of the
// range) of an end where the face closes to a point (false without a face).
// Field points near such an end go onto the face itself.
bool molv4_apx_near_collapse(const MOLV4_Apx_Struct *Apx, const double *uv, double band);
// The same, only of an end that is an apex rather than a pole.
bool molv4_apx_near_apex(const MOLV4_Apx_Struct *Apx, const double *uv, double band);

// Creates the record in *Apx (faces oriented consistently in uv, in place),
// builds its neighbours and stores for every grid node the face holding its
// uv (face 1 when none) in Work->W21, searching from the previous node's
// face with W19 as visit marks. 0, 102030, or the orientation or neighbour
// error; the record stays stored for molv4_free_apx.
[[nodiscard]] int molv4_malloc_apx(INT_ Number_of_Faces, INT_ Number_of_Nodes, INT_ *Face_Connectivity,
                                   const double *Face_UV, const double *Face_XYZ, MOLV4_Apx_Struct **Apx,
                                   double Tol_Inside, double Tol_Boundary, const MOLV4_Grid_Struct *Grid,
                                   MOLV4_Work_Struct *Work);
// Frees the record and its neighbours; null is accepted.
void molv4_free_apx(MOLV4_Apx_Struct *Apx);
// Makes CAD definition idef the face under *Apx when the face closes to a
// point at an end of its parameter range (Apx->Surface_Def stays 0 for any
// other definition), and measures at each such end the face's angle about
// the point against the plane's wedge (Pole_Low, Pole_High). 0, the
// lookup's or an evaluation's error.
[[nodiscard]] int molv4_apx_set_face(INT_ idef, MOLV4_Apx_Struct *Apx);
// x,y,z of the face under Apx at uv of the grid's plane. False when the
// record has no face or the evaluation fails.
bool molv4_apx_face_xyz(const MOLV4_Apx_Struct *Apx, const double *uv, double *xyz);
// The same on the CAD face of any definition (Apx->Eval_Def).
bool molv4_apx_eval_xyz(const MOLV4_Apx_Struct *Apx, const double *uv, double *xyz);
// The face's own u,v of uv of the grid's plane (false without a face).
bool molv4_apx_face_uv(const MOLV4_Apx_Struct *Apx, const double *uv, double *face_uv);
// Whether the side from uv_a to uv_b of the grid's plane spans over a third
// of the turn about the point where the face closes (the difference of its
// ends' parameters across the collapsing lines over the range of that
// parameter; no side with an end at the point does) where that turn, the
// face's parameter line across at the side's middle (16 chords), is shorter
// than pi times `reach`: there even a side half round the turn has a chord
// within `reach` (the length up to which field generation takes a side as
// done), and such sides part the turn in fewer than the three trias a
// surface needs about the point. False without such a face.
bool molv4_apx_wide_side(const MOLV4_Apx_Struct *Apx, const double *uv_a, const double *uv_b, double reach);
// The same from the face's own u,v of the side's ends (molv4_apx_face_uv),
// for callers that keep them.
bool molv4_apx_wide_face_side(const MOLV4_Apx_Struct *Apx, const double *face_a, const double *face_b,
                              double reach);
// Whether the grid's side from node a to node b is such a side, its reach
// Turn_Reach times its ends' mean spacing. False without a face, nodes'
// spacings or a positive Turn_Reach.
bool molv4_apx_wide_edge(const MOLV4_Apx_Struct *Apx, const double *Node_UV, const double *Node_Spacing,
                         double Turn_Reach, INT_ a, INT_ b);
// The length of the face's turn about the point where it closes at `along`
// (its parameter along the collapsing lines) into *length: nchord chords of
// its parameter line across, summed only while below `limit` (a length of
// at least `limit` once reached). 0 or the evaluation's error.
[[nodiscard]] int molv4_apx_turn_length(const MOLV4_Apx_Struct *Apx, double along, int nchord, double limit,
                                        double *length);

// The middle of the side from uv_a to uv_b on the face under Apx: the face's
// point at the middle of its ends' own u,v, in uv of the grid's plane and in
// x,y,z. False without a face or where the face cannot be evaluated.
bool molv4_apx_side_middle(const MOLV4_Apx_Struct *Apx, const double *uv_a, const double *uv_b, double *uv,
                           double *xyz);
// Moves uv (the grid's plane) so that the face there lies nearest xyz, by
// Gauss-Newton steps with the face's own derivatives from start uv; xyz
// becomes the face's point. h is the local spacing: steps are kept within
// half of it and stop below 1e-4 h. A uv beyond the face's parameter range
// (across a seam) is not evaluated. False (uv and xyz unchanged) without a
// face, when the start cannot be evaluated, or when the point found lies
// farther than `reach` h from xyz; near an apex, farther along the face
// (its distance off the face not counted).
bool molv4_apx_onto_face(const MOLV4_Apx_Struct *Apx, double h, double reach, double *uv, double *xyz);

// ---------------------------------------------------------------------------
// Quad formation, smoothing, boundary-first numbering
// ---------------------------------------------------------------------------

// Pairs trias into quads by an advancing sweep from the boundary edges
// (Work->W8 gives each edge's tria), each quad's 3-D corner angles below the
// aligned limit (degrees) until a pass forms none, then below the non-aligned
// one. Quads go to the quad list (front edge first), partners to W10. With
// Final_Pass 1 closed fans of four unpaired trias around an interior node
// become one quad, the node removed and nodes and trias renumbered. With
// Apx (a face closing all round a point) and a positive Turn_Reach, no quad
// has a diagonal over a third of a short turn about the point
// (molv4_apx_wide_side, reach Turn_Reach times its ends' mean spacing).
// Message mode 1 code messages, 2 text lines. mquad 0: only the quad count
// is reset.
void molv4_quad(INT_ Final_Pass, INT_ Message_Mode, INT_ mquad, INT_ Message_Code, MOLV4_Grid_Struct *Grid,
                MOLV4_Work_Struct *Work, double Aligned_Angle, double Nonaligned_Angle,
                const MOLV4_Apx_Struct *Apx = nullptr, double Turn_Reach = 0.0);
// Removes the paired trias from the tria list (the quads stay) and rebuilds
// the tria neighbours. 0 or the neighbour builder's error.
[[nodiscard]] int molv4_quadm(INT_ mquad, MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work);
// Smooths the free nodes (W36 weights) in uv, relocating each on the
// approximate surface; an attempt that loses a node or leaves a tria below
// Min_Relative_Area x (its uv extent)^2 is undone and retried up to
// Max_Attempts times. *Failed_Attempts: the attempts undone (Max_Attempts
// when smoothing was given up). With a positive Turn_Reach, a node's move
// that makes more of its sides run over a third of a short turn about a
// point where the face closes (molv4_apx_wide_side, reach Turn_Reach times
// the side's mean end spacing) is undone for that node. nsmth 0 or csmth <=
// 0: nothing. Always 0.
int molv4_smth(INT_ Message_Code, INT_ Message_Mode, INT_ nsmth, INT_ *Failed_Attempts, INT_ Max_Attempts,
               const MOLV4_Apx_Struct *Apx, double csmth, double Search_Tolerance, double Min_Relative_Area,
               MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work, double Turn_Reach = 0.0);
// Renumbers the nodes of a planar grid so that the boundary-edge nodes come
// first, exchanging each interior node with the highest boundary node above
// it. Node_UV may be null. 0 or 102024 (nothing changed).
[[nodiscard]] int molv4_reorderb(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Quads,
                                 INT_ Number_of_Nodes, INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity,
                                 INT_ *Quad_Connectivity, double *Node_UV, double *Node_XYZ);

// Satisfied-tria test: every active tria (mark > 0) of First_Tria..
// Number_of_Trias stays active (1) exactly when one of its edges is longer
// than cdff times the mean spacing of its end nodes (with the metric flag:
// its metric length squared, under the nodes' metrics of 6 reals, above
// cdff^2); the others become 0. With Node_UV and a positive UV_Length
// (the face's mean length per unit of uv), an edge also counts as too long
// when its uv length times UV_Length is more than four times that spacing: a
// chord joining the two sides of a seam is short in space but crosses the
// whole face. With Apx (the face closing all round a point), an edge that
// spans over a third of a short turn about the point counts too
// (molv4_apx_wide_side, reach cdff times that spacing).
void molv4_fmadd(INT_ First_Tria, INT_ Metric_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                 INT_ *Tria_Mark, const double *Node_Spacing, double cdff, const double *Node_Metric,
                 const double *Node_XYZ, const double *Node_UV = nullptr, double UV_Length = 0.0,
                 const MOLV4_Apx_Struct *Apx = nullptr);
// The length, over the mean spacing of its ends, up to which field
// generation takes a side as done: "cdff", or "cdff2" with "mpp" 3 (1.5 and
// 2 when the table has none). The stages after it keep the turns about a
// point where a face closes parted by this reach (molv4_apx_wide_side).
double molv4_turn_reach(UG_Param_Struct *param);
// Estimated final tria count: the sum of 2 A / s^2 over the background's
// trias (BG_Flag and a record) or the grid's, A the area in xyz and s the
// mean nodal spacing; rounded half away from zero.
INT_ molv4_nbface_est(INT_ BG_Flag, const MOLV4_BG_Struct *BG, const MOLV4_Grid_Struct *Grid);

// Candidate check of one pass (two passes with mpp 3, the first merging
// close advancing points from one node at their middle): a candidate too
// close to a later one of its tria or of the trias around its tria's nodes
// drops the one of smaller spacing (the lower number on a tie). Candidates
// 1..n; status (the containing tria) rewritten in place, 0 for dropped.
// Tria-to-candidate lists (index per tria), node-to-tria lists (index per
// node), visit marks per candidate.
void molv4_fchk(INT_ mpp, INT_ Number_of_Candidates, const INT_ *Tria_Cand_List, const INT_ *Cand_Apx_Tria,
                INT_ *Cand_Status, const INT_ *Node_Tria_List, double cdfn, double cwds,
                INT_ *Cand_Origin_Node, const INT_ *Apx_Tria_Nodes, const INT_ *Tria_Connectivity,
                const INT_ *Tria_Cand_Index, const INT_ *Node_Tria_Index, INT_ *Cand_Visit,
                double *Cand_Spacing, double *Cand_XYZ, const double *Apx_XYZ);
// Compares candidate j with the candidates listed for tria t (see molv4_fchk).
void molv4_fchk_jadd(INT_ j, INT_ t, INT_ Pass, INT_ mpp, INT_ Number_of_Passes, INT_ *Highest,
                     double Normal_Length, double nx, double ny, double nz, double cdfn, double cwds,
                     INT_ *Rejected, const INT_ *Tria_Cand_List, const INT_ *Cand_Apx_Tria, INT_ *Cand_Status,
                     INT_ *Cand_Origin_Node, const INT_ *Apx_Tria_Nodes, const INT_ *Tria_Cand_Index,
                     INT_ *Cand_Visit, double *Cand_Spacing, double *Cand_XYZ, const double *Apx_XYZ);

// Inserts the candidates with positive status (W4: containing tria; uv W32,
// xyz W33, spacing W29, approximate-surface tria W2, background tria W3,
// metrics W30, W31) as new nodes by the planar insertion, growing the
// records as needed; a point deferred near an edge waits for the next
// sweep, the third one relaxed. New and split trias become active (W14) and
// touched (W18); inserted candidates get status 0. 0 or a growth error.
[[nodiscard]] int molv4_fins(INT_ Metric_Flag, INT_ Message_Flag, INT_ Number_of_Candidates, INT_ ninsmax,
                             INT_ Message_Code, MOLV4_Grid_Struct *Grid, double Search_Tolerance,
                             double Initial_Search_Tolerance, double Overall_Tolerance,
                             MOLV4_Work_Struct *Work);

// Candidates at the middle of isolated interior edges (both end nodes on
// the boundary), one edge per tria and pass (the longer of the first two
// qualifying ones), kept when the middle lies inside the edge's two trias
// in uv, on the approximate surface, bends away from the tria by at least
// cier x the edge length (mode 1 only) and makes angles within angiermax4
// at the point and angiermin4 at the opposite nodes. Mode 1 or 2, others
// give none. Trias next to a candidate become active (W14). 0 or a growth
// error.
[[nodiscard]] int molv4_isoadd(INT_ Mode, INT_ Message_Flag, INT_ *Number_of_Candidates,
                               const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work,
                               double angiermax4, double angiermin4, double cier, double Search_Tolerance,
                               double Overall_Tolerance);
// Isolated-edge refinement passes (candidates, insertion, reconnection)
// while they add nodes, then the uv check of the grid. mier4 below 1:
// nothing. 0 or the first error.
[[nodiscard]] int molv4_iso(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
                            MOLV4_Work_Struct *Work, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Field-point generation
// ---------------------------------------------------------------------------

// Candidate field points of one pass on the front edges of the active trias
// (W14) from *First_Tria on: the apex of an equilateral tria over each front
// edge (fadd2) or a point over each end node perpendicular to the edge
// (fadd3, origin node in W5), placed on the approximate surface, located in
// the grid (an active tria) and accepted by distance and angle. On a face
// closing all round a point, first the middle on the face of every inner
// edge of an active tria that spans over a third of a short turn about the
// point (molv4_apx_wide_side, reach cdff times its ends' mean spacing),
// located likewise, whatever its distance from the nodes. BG_Flag -1: spacing from the background
// evaluator (placement done again with it). *First_Tria drops to the lowest containing tria; containing trias
// become active. 0 or a growth error.
//
// Memo (fadd2; may be null): a front tria whose point was refused is not
// placed again while nothing it depends on changed. The point and its
// spacing follow from the front edge alone (the approximate surface, the
// background grid and the nodes are fixed while points are added); the
// refusal then depends only on the trias the point was found in: their
// rows (and neighbours) and whether they are active. Each refusal keeps
// the front side, those trias, their activity and the clock of the
// surface reconnection's memo (which learns of every change of a row);
// it holds while the front tria and those trias have not changed since.
struct MOLV4_Front_Memo {
  struct Refusal {
    INT_ at = 0;            // clock of the refusal, 0: none
    INT_ found[2] = {0, 0}; // trias the point was found in (0: none)
    signed char front = -1; // the front side
    signed char active[2] = {0, 0};
  };
  const MOLV4_Rec_Memo *rec = nullptr; // the clock and the changes of rows
  std::vector<Refusal> refusal;        // per tria
  bool on = true;
  long long skipped = 0;

  // Room for trias 1..n.
  void fit(INT_ n);
};
[[nodiscard]] int molv4_fadd2(INT_ *First_Tria, INT_ Message_Flag, INT_ BG_Flag, INT_ *Number_of_Candidates,
                              const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid, double angmax,
                              double cdfn, double cdfr, double cdff, double Search_Tolerance,
                              MOLV4_Work_Struct *Work, MOLV4_Front_Memo *Memo = nullptr);
[[nodiscard]] int molv4_fadd3(INT_ *First_Tria, INT_ Message_Flag, INT_ BG_Flag, INT_ *Number_of_Candidates,
                              const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid, double angmax,
                              double cdfn, double cdfr, double cdff, double Search_Tolerance,
                              MOLV4_Work_Struct *Work);
// Fills the initial triangulation with field points until every tria is
// satisfied (boundary spacing, estimate and growth, reconnection, passes of
// placement, check, insertion and reconnection). ngen 0: nothing. BG may be
// null. 0 or the first growth or insertion error; the grid keeps every point
// inserted so far.
[[nodiscard]] int molv4_fgen(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, const MOLV4_BG_Struct *BG,
                             MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work, UG_Param_Struct *param);

// Quality improvement after field generation: passes of quad forming (the
// quad-angle schedule), smoothing on the approximate surface and diagonal
// swaps, then isolated-edge refinement, a final quad forming, the uv check
// and, with quads, the paired trias moved out of the tria list. nqual 0:
// nothing. 0 or the first error; the grid keeps the changes made so far.
[[nodiscard]] int molv4_qual(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
                             MOLV4_Work_Struct *Work, UG_Param_Struct *param);

#endif
