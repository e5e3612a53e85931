// The input boundary surface of the volume mesher (module RU3): per-face flag
// passes (surface IDs, boundary-layer-intersecting BCs and regions,
// reconnection flags, spacing smoothing across ID boundaries), the BC and
// surface-angle checks, the full input check ru3_chkbsurf with its repairs,
// and the splitting of boundary quads into trias.
//
// Arrays follow ru3.h: 1-based, entry 0 allocated and unused. Per boundary
// tria: Surf_Tria_Connectivity (inibf, 3 nodes; the right-hand normal points
// into the domain), Surf_Tria_Neighbors (ibfibf, the tria across the edge
// opposite node k, 0 for an open edge), Surf_Grid_BC_Flag (ibcibf),
// Surf_ID_Flag (idibf) and Surf_Reconnection_Flag (irfibf: bit 1, 2, 4 fixes
// the edge opposite node 1, 2, 3; 7 fixes the face).
//
// BC groups: BL-intersecting -2, 2, 4; BL-generating -1, -5, -6, -100, -105,
// -106, -205, -206, -305, -306 (transparent among them -5, -6, -105, -106);
// transparent 3, 4, +-5, +-6, +-105, +-106; fixed BL-intersecting 7; codes
// from 990 up are never reconnected.
//
// Angles are degrees, compared through signed squared cosines c|c|. The
// dihedral angle of two faces is 180 minus the angle between their normals:
// 180 on a flat surface, 90 at a cube's edge.
//
// Checks take a check mode: 0 stops at the first fault with a three-digit
// error; 1 clears Face_Mark, sets -1 on every faulty face and returns the
// 2003xx error after the pass. Errors are reported once through the message
// funnel.
#ifndef RU3_BSURF_H
#define RU3_BSURF_H

#include "ru3_surf.h"
#include "ug.h"

// ---------------------------------------------------------------------------
// BC code groups
// ---------------------------------------------------------------------------

bool ru3_gbc_is_bl_int(INT_ code);        // -2, 2, 4
bool ru3_gbc_is_bl_gen(INT_ code);        // -1, -5, -6, -100, -105, -106, -205, -206, -305, -306
bool ru3_gbc_is_bl_gen_transp(INT_ code); // -5, -6, -105, -106

// ---------------------------------------------------------------------------
// Flag passes (none allocates or fails; neighbour arrays must be consistent)
// ---------------------------------------------------------------------------

// Automatic BL-intersecting BCs: planar patches of code 0, 1 or 100 next to
// BL-generating faces, grown from the lowest seed across same-ID faces whose
// normal stays within Angle of the seed's, become code 2 when they have at
// least Min_Patch_Faces faces, else 1. Nothing happens unless both arrays are
// given and Mode and Angle are non-zero. Mark_Work, List_Work: faces + 1.
void ru3_setbcp(INT_ Mode, INT_ Number_of_Surf_Trias, INT_ Min_Patch_Faces, INT_ *Surf_Grid_BC_Flag,
                const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                INT_ *Mark_Work, double Angle, INT_ *List_Work, const double *Coordinates);

// Surface IDs for a surface that has none (all IDs 0 or all equal): faces
// connected across edges with the seed's reference code and meeting at a
// dihedral angle above Angle share an ID (1, 2, ... by lowest face). Angle 0
// with equal reference codes keeps one ID; a null Reference counts as equal
// codes. Switch 0 or a null Surf_ID_Flag: nothing. Message_Flag 2 prints the
// ID count. List_Work: faces + 1.
void ru3_idibf(INT_ Message_Flag, INT_ Switch, INT_ Number_of_Surf_Trias, const INT_ *Reference,
               const INT_ *Surf_Tria_Neighbors, INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
               INT_ *List_Work, double Angle, const double *Coordinates);

// Region labels (out, faces + 1): Mode 1 connected same-ID faces of codes -2,
// 2, 4 (BL-generating faces then get -1), Mode 2 faces of code 7, other modes
// nothing; labels 1, 2, ... by lowest face, count in *Number_of_Regions.
void ru3_iblisibf(INT_ Mode, INT_ Number_of_Surf_Trias, INT_ *Number_of_Regions,
                  const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag,
                  INT_ *List_Work, INT_ *Region_Label);

// Reconnection flags from codes: code >= 990 gets 7; transparent faces 7 in
// Mode 0, 0 otherwise; other faces keep theirs.
void ru3_irfibfm(INT_ Mode, INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                 INT_ *Surf_Reconnection_Flag);

// Reconnection flags from topology: edges between faces of different BC
// (Surf_Grid_BC_Flag may be null) or ID, open edges, edges closing a
// three-face fan and edges joining two nodes of open edges across a face are
// fixed; code-7 faces get 7. Node_Work: nodes + 1. Null flags: nothing.
void ru3_irfibf(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                INT_ *Surf_Reconnection_Flag, INT_ *Node_Work);

// Reconnection flags from geometry: a free edge is fixed on both faces unless
// the faces and the swapped pair meet at a dihedral angle of at least
// Dihedral_Angle and (with 0 < Max_Angle < 180) the swap does not make the
// largest corner angle worse beyond Max_Angle. Surf_ID_Flag may be null.
void ru3_set_irfibf(INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag,
                    const INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag,
                    const double *Coordinates, double Dihedral_Angle, double Max_Angle);

// Smooths the two per-node BL arrays across the meeting lines of different
// BL-generating surface IDs over Number_of_Layers node layers. Node_Face_List
// and Node_Face_Index as ru3_ibfin; Node_Work: nodes + 1.
void ru3_idsmth(INT_ Switch, INT_ Number_of_Surf_Trias, INT_ Number_of_Layers, INT_ Number_of_Nodes,
                const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors, const INT_ *Node_Face_List,
                const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity, INT_ *Node_Work,
                const INT_ *Node_Face_Index, double *Initial_Normal_Spacing, double *BL_Thickness);

// ---------------------------------------------------------------------------
// BC and surface-angle checks
// ---------------------------------------------------------------------------

// Valid codes (ru3_chkbc0), code-7 faces only beside -1, 0, 1, 7, 100 or -100
// (342 / 200305), no closed object made only of -5, -6, -105, -106 faces
// (345 / 200316). Surf_Object_ID from ru3_iboibf (Number_of_Objects 0 skips
// that test). A null BC array: 0. Returns 0, 342, 343, 345, 200305, 200307,
// 200316 or 100362 (work array).
[[nodiscard]] int ru3_chkbc(INT_ Check_Mode, INT_ Number_of_Surf_Trias, INT_ Number_of_Objects,
                            const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors,
                            const INT_ *Surf_Object_ID, INT_ *Face_Mark);

// With msetbc 1, a non-zero Angle and both arrays: every surface ID whose
// BL-intersecting faces are not planar within Angle gets code 1 on all its
// faces.
void ru3_chkbcp1(INT_ msetbc, INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                 const INT_ *Surf_Tria_Connectivity, const double *Coordinates, double Angle);

// Same preconditions: every surface ID whose BL-intersecting faces meet a
// face of another code at a dihedral angle above Angle (a smooth edge) gets
// code 1 on all its faces. IDs are handled in increasing order.
void ru3_chkbcp2(INT_ msetbc, INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag,
                 const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_ID_Flag,
                 const INT_ *Surf_Tria_Connectivity, const double *Coordinates, double Angle);

// Sets (from ru3_iblisibf, Kind 1 or 2) that touch no node of a BL-generating
// face are converted (Kind 1: code 2 -> 1, 4 and -2 -> 5; Kind 2: all -> 1)
// and no longer counted; Kind 2 first gives code-7 faces flag 7 (null flags:
// skipped). Node_Work: nodes + 1. *Number_of_Sets 0: nothing.
void ru3_chkblisbc(INT_ Kind, INT_ Number_of_Surf_Trias, INT_ *Number_of_Sets, INT_ Number_of_Nodes,
                   INT_ *Surf_Grid_BC_Flag, INT_ *Node_Work, const INT_ *Set_Number,
                   const INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag);

// Included angle between BL-intersecting and BL-generating faces at most
// Angle (a transparent BL-generating sheet at the edge splits the angle).
// Skipped with msetbc 1, Angle 0 or >= 180, no BC array or no
// BL-intersecting face. Node lists as ru3_ibfin. Returns 0, 310 or 200304.
[[nodiscard]] int ru3_chkblis(INT_ Check_Mode, INT_ msetbc, INT_ Number_of_Surf_Trias,
                              const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Neighbors,
                              const INT_ *Node_Face_List, INT_ *Face_Mark, const INT_ *Surf_Tria_Connectivity,
                              double Angle, const INT_ *Node_Face_Index, const double *Coordinates);

// No two faces folded inside the domain to a dihedral angle below Angle
// (Angle 0: skipped). Edge_Work: faces + 1. Returns 0, 332 or 200300.
[[nodiscard]] int ru3_chkbda(INT_ Check_Mode, INT_ Message_Flag, INT_ Number_of_Surf_Trias,
                             const INT_ *Surf_Tria_Neighbors, const INT_ *Surf_Tria_Connectivity,
                             INT_ *Edge_Work, INT_ *Face_Mark, const double *Coordinates, double Angle);

// ---------------------------------------------------------------------------
// Coordinates
// ---------------------------------------------------------------------------

// Largest coordinate magnitude and smallest extent the mesher's arithmetic
// carries: its in-sphere determinants are of fifth degree in coordinate
// differences and overflow soon above the first; below the second its
// absolute tolerances swallow elements (a unit cube scaled by 1e-40 came out
// with 8 % of its volume missing, one scaled by 1e-30 or 1e45 whole).
inline constexpr double RU3_COORDINATE_LIMIT = 1e50;
inline constexpr double RU3_EXTENT_LIMIT = 1e-30;
// Smallest extent relative to the largest coordinate magnitude: farther out
// the coordinates keep too few digits for the extent (a unit cube moved
// 1e14 from the origin keeps two of sixteen) and recovery and the face
// angles fail on rounding alone.
inline constexpr double RU3_RELATIVE_EXTENT_LIMIT = 1e-12;
// Two distinct boundary nodes closer than this fraction of the shortest edge
// at either (an edge joining them aside) are taken for one place: the
// elements between them come out flat, or the surface is not recovered (two
// unit cubes 4e-8 of their edges apart give flat elements, 4e-9 apart
// boundary recovery fails; 1.2e-7 apart they mesh).
inline constexpr double RU3_NEAR_NODE_FRACTION = 1e-7;

// Every coordinate of nodes 1..Number_of_Nodes a finite number of magnitude
// at most RU3_COORDINATE_LIMIT, and the box of the nodes at least
// RU3_EXTENT_LIMIT and RU3_RELATIVE_EXTENT_LIMIT times the largest
// magnitude across. The error names the first node at fault and its
// coordinates, or the range. With Check_Mode 1 and Face_Mark given, the
// faces (Surf_Tria_Connectivity may be null) using a non-finite or out-of-
// range node get -1 (Face_Mark cleared first; node numbers outside
// 1..Number_of_Nodes are passed over). Returns 0, 322 / 200320 (a number
// that is not finite) or 323 / 200321 (out of range).
[[nodiscard]] int ru3_chkbx(INT_ Check_Mode, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
                            const INT_ *Surf_Tria_Connectivity, INT_ *Face_Mark, const double *Coordinates);

// ---------------------------------------------------------------------------
// Input surface check
// ---------------------------------------------------------------------------

// Face-reconnection callback (the volume mesher's rec3_surf): may swap the
// diagonals of adjacent tria pairs, keeping inibf, ibfibf and irfibf
// consistent and counts, IDs and BCs unchanged. Arguments: message flag, 1,
// mrecbdw, reconnection mode, the three pass-through integers, faces, nodes;
// ibfibf, idibf, inibf, irfibf, null, set-number work, null, the three
// opaque pointers, coordinates; angrbfdd, angrbfmxd, arrecbf, bfdwrec.
// Returns 0 or an error already reported.
using RU3_Rec_Surf_Function = int (*)(INT_ Message_Flag, INT_ One, INT_ mrecbdw, INT_ Mode, INT_ Pass_Int_1,
                                      INT_ Pass_Int_2, INT_ Pass_Int_3, INT_ Number_of_Surf_Trias,
                                      INT_ Number_of_Nodes, INT_ *Surf_Tria_Neighbors, INT_ *Surf_ID_Flag,
                                      INT_ *Surf_Tria_Connectivity, INT_ *Surf_Reconnection_Flag,
                                      INT_ *Null_1, INT_ *Set_Work, INT_ *Null_2, void *Opaque_1,
                                      void *Opaque_2, void *Opaque_3, const double *Coordinates,
                                      double angrbfdd, double angrbfmxd, double arrecbf, double bfdwrec);

// The controls of ru3_chkbsurf.
struct RU3_Chkbsurf_Param {
  INT_ Closed_Domain_Flag = 1;   // free-edge test, outer-object checks
  INT_ Check_Mode = 1;           // 0 first fault, 1 mark all
  INT_ mmsg = 0;                 // 2: progress lines
  INT_ Multiple_Connections = 1; // passed to ru3_ibfibf
  INT_ mopen = 0;                // passed to ru3_ibor
  INT_ mrecbdw = 0;              // callback
  INT_ Reconnection_Allowed = 0; // 0: the callback never runs
  INT_ Orientation_Check = 1;    // 0: turn faces silently, refuse nothing
  INT_ mrecbm = 0;               // < 0 mode |mrecbm|; > 0 mode mrecbm when of low quality
  double angblismx = 0.0;        // largest included BL-intersecting angle (0 off)
  double angbcp = 0.0;           // planar-patch angle (0 off)
  double angbd = 30.0;           // discontinuity angle
  double angqbf = 180.0;         // largest allowed face angle
  double angqbfm = 180.0;        // face angle above which quality is low
  double angqbfmin = 0.0;        // smallest allowed face angle
  double angrbfdd = 0.0;         // callback
  double angrbfdd2 = 0.0;        // ru3_set_irfibf dihedral angle
  INT_ msetbc = 0;               // 0..3: transparent codes for open pieces, surface IDs
  INT_ Pass_Int_1 = 0, Pass_Int_2 = 0, Pass_Int_3 = 0; // callback
  INT_ mw_bc_surf = 0;                                 // 1: write <case>.BC.surf
  INT_ Min_Patch_Faces = 0;                            // ru3_setbcp
  double angrbfmxd = 0.0;                              // callback
  double angrbfmxp = 0.0;                              // ru3_set_irfibf largest angle
  double angrbfsd = 0.0;                               // ru3_chkbda
  double arrecbf = 0.0, bfdwrec = 0.0;                 // callback
};

// Checks and repairs the closed tria surface the volume mesher is to fill:
// node use, coordinates (ru3_chkbx), face angles, distinct boundary nodes at
// distinct places, no two closer than RU3_NEAR_NODE_FRACTION of the
// shortest edge at either (337 / 200322, naming the first pair at one place
// or the pair closest for its edges), neighbours and
// orientation, BCs, BL-intersecting surfaces, reconnection flags, the
// optional reconnection callback (may be null), objects and their
// orientation, dihedral angles; with mw_bc_surf 1 writes "<case>.BC.surf".
// Orientation: a face turned against its neighbours is turned back, and a
// closed surface facing out of the domain as a whole is turned, each with a
// "WARNING" line giving the count and the surface IDs; closed surfaces of
// which some face the domain and others away from it contradict each other
// and are refused (319 / 200323, naming them; with marking, the faces of the
// surfaces against the rule get -1: normals into the enclosing surface, out
// of the bodies). With Orientation_Check 0 (a surface the mesher made itself,
// nested deeper than a far field around bodies) faces are turned silently.
// A closed piece nested inside a body (ru3_ibor_nested: the wall of a void
// in the body's solid, a body inside the void) is turned silently to face
// by its depth, whichever way it was given, and has no say in the rule.
// Node_Work: nodes + 2;
// Face_Work_1..3 and Surf_Tria_Neighbors (out): faces + 1; Face_Mark (out): max(faces, nodes)
// + 1 (unused nodes are listed there). *Node_Face_List (capacity
// *Max_List_Length) may be grown, also on failure. *Low_Quality (out): 1
// when faces above angqbfm remain. Returns 0, 313, 100364 or 100365 (work
// arrays) or the first step's error.
[[nodiscard]] int ru3_chkbsurf(const RU3_Chkbsurf_Param &Param, INT_ Number_of_Surf_Trias,
                               INT_ Number_of_Nodes, INT_ *Max_List_Length, INT_ *Low_Quality,
                               INT_ *Surf_Grid_BC_Flag, INT_ *Surf_ID_Flag, INT_ *Surf_Tria_Connectivity,
                               INT_ *Surf_Reconnection_Flag, INT_ *Node_Work, INT_ **Node_Face_List,
                               INT_ *Face_Work_1, INT_ *Face_Work_2, INT_ *Face_Work_3,
                               INT_ *Surf_Tria_Neighbors, INT_ *Face_Mark, const double *Coordinates,
                               void *Opaque_1, void *Opaque_2, void *Opaque_3,
                               RU3_Rec_Surf_Function Rec_Surf);

// ---------------------------------------------------------------------------
// Boundary quads into trias
// ---------------------------------------------------------------------------

// Splits the quads (all, or with Selective only those of the BL-generating
// codes and 7) into tria pairs appended after the trias, diagonal by corner
// angles; kept quads move to the front of the quad list. Per-face arrays
// (trias then quads; each may be null, the quad record too) are grown with
// ug_realloc to trias + 2 quads + 1 entries; a record is kept (the source
// quad of each new tria) with Record_Mode 1 or a given record. Code-7 quads
// come first. Returns 0 or 100300 (counts and contents unchanged).
[[nodiscard]] int ru3_qtria(INT_ Record_Mode, INT_ Selective, INT_ *Number_of_Surf_Trias,
                            INT_ *Number_of_Surf_Quads, INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag,
                            INT_ **Face_Mark, INT_ **Surf_Tria_Connectivity, INT_ *Surf_Quad_Connectivity,
                            INT_ **Quad_Record, INT_ **Surf_Reconnection_Flag, const double *Coordinates);

// Re-chooses the diagonals of split quads (Quad_Record from ru3_qtria) on
// BL-generating surfaces so that a diagonal does not end at a surface corner
// (a node with more than two fan dihedral angles of at most Corner_Angle):
// the pair is flipped when that keeps its largest face angle or stays within
// Face_Angle. Flipped trias get flag 7 (the flags may be null); neighbours
// follow. Node_Work, Corner_Mark: nodes + 1. A null record: nothing.
void ru3_qtria_recd(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                    INT_ *Surf_Tria_Neighbors, INT_ *Node_Work, INT_ *Surf_Tria_Connectivity,
                    const INT_ *Quad_Record, INT_ *Surf_Reconnection_Flag, INT_ *Corner_Mark,
                    const double *Coordinates, double Corner_Angle, double Face_Angle);

#endif
