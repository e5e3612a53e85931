// Three-dimensional grid utilities of the meshing family (module RU3).
//
// Grid arrays
// -----------
// Grids travel between the meshing libraries as plain arrays, never as
// records. Every array is 1-based: entry 0 is allocated and ignored, so an
// array of n items of width w holds (n + 1) * w values and item i occupies
// positions i*w .. i*w + w - 1. Node, face and element number 0 never denote
// an object. Integers are INT_ (32 bit), reals double. Counts travel as
// separate arguments; a node count passed in is at least the largest node
// number the connectivity uses.
//
//   Coordinates               3 doubles per node (x, y, z)
//   Surf_Tria_Connectivity    3 nodes per boundary tria
//   Surf_Quad_Connectivity    4 nodes per boundary quad, in order around it
//   Surf_ID_Flag, Surf_Grid_BC_Flag, Surf_Reconnection_Flag
//                             1 per boundary face: trias first, then quads
//   Vol_Tet_Connectivity      4 nodes per tetrahedron
//   Vol_Pent_5_Connectivity   5 nodes per pyramid
//   Vol_Pent_6_Connectivity   6 nodes per prism
//   Vol_Hex_Connectivity      8 nodes per hexahedron
//
// Local numbering of a tria (nodes 1, 2, 3 as stored):
//
//            3
//           / \        edge k lies opposite node k, in the face's direction:
//   edge 2 /   \ edge 1    edge 1 = 2 -> 3, edge 2 = 3 -> 1, edge 3 = 1 -> 2
//         /     \      normal = (P2 - P1) x (P3 - P1)
//        1-------2     Surf_Tria_Neighbors entry k = tria across edge k
//          edge 3      (0 none, < 0 a builder-specific code)
//
// Reconnection flag bits: value 1 guards edge 1, 2 edge 2, 4 edge 3.
//
// Local numbering of the volume elements: the one drawing of each that the
// rest of the family refers to. Nodes as stored (1-based within the row of
// the connectivity array), each element drawn with a positive measure (see
// the element volumes below).
//
//   tetrahedron (4 over 1-2-3)          pyramid (seen from its apex 3)
//
//            4                            1-------------2
//           /|\                           | \         / |
//          / | \                          |   \     /   |
//         /  3  \                         |      3      |
//        / .   . \                        |   /     \   |
//       1---------2                       | /         \ |
//                                         4-------------5
//
//   1-2-3 runs counterclockwise seen     base quad 1-2-5-4, clockwise seen
//   from 4. Face k lies opposite         from the apex (its right-hand
//   node k: face 1 = (2,3,4), face 2 =   normal points away from it); side
//   (3,1,4), face 3 = (1,2,4), face 4    triangles on the base edges 1-2,
//   = (3,2,1), each normal in this       2-5, 5-4 and 4-1 with the apex.
//   order pointing out of the element.
//   Vol_Tet_Neighbors entry k =
//   element across face k, 0 on the
//   boundary.
//
//   prism (4-5-6 over 1-2-3)            hexahedron (5-6-7-8 over 1-2-3-4)
//
//              6                             8-----------7
//            / | \                          /|          /|
//          /   |   \                       / |         / |
//        4-----------5                     5-----------6  |
//        |     3     |                     |  4--------|--3
//        |   /   \   |                     | /         | /
//        | /       \ |                     |/          |/
//        1-----------2                     1-----------2
//
//   triangles 1-2-3 and 4-5-6, 1-2-3     quads 1-2-3-4 and 5-6-7-8, 1-2-3-4
//   counterclockwise seen from 4-5-6;    counterclockwise seen from 5-6-7-8;
//   side edges 1-4, 2-5, 3-6.            side edges 1-5, 2-6, 3-7, 4-8.
//
// The measure of a tetrahedron is V = (P2 - P1) . ((P3 - P1) x (P4 - P1)) =
// 6 * signed volume, > 0 valid.
//
// Node lists: an index array of Number_of_Nodes + 2 entries and a list; the
// items of node n are list[index[n]] .. list[index[n + 1] - 1], in increasing
// item number. The caller keeps the list's capacity (entries, 0 when not yet
// allocated) beside the list pointer; builders grow the list with ug_realloc
// only when the new total exceeds it, and raise the capacity only once the
// growth succeeded.
//
// Status: 0 or an error number already reported through ug_error_message:
// 3xx invalid input, 1003xx failed allocations.
#ifndef RU3_H
#define RU3_H

#include "ug.h"

struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Connectivity builders
// ---------------------------------------------------------------------------

// Node-to-tria lists of trias 1..Number_of_Surf_Trias. *Node_Face_List is
// grown (ug_realloc, owned by the caller) when *List_Length exceeds
// *Max_List_Length. Node_Face_Index: Number_of_Nodes + 2 entries.
// Returns 0 or 100317 (list and capacity unchanged).
[[nodiscard]] int ru3_ibfin(INT_ Number_of_Surf_Trias, INT_ *Max_List_Length, INT_ Number_of_Nodes,
                            INT_ *List_Length, const INT_ *Surf_Tria_Connectivity, INT_ **Node_Face_List,
                            INT_ *Node_Face_Index);

// Node-to-tetrahedron lists: elements 1..Last when First <= 1 (Elem_Flag not
// read, may be null), else the elements First..Last whose Elem_Flag entry is
// positive. List handling as ru3_ibfin. Returns 0 or 100301.
[[nodiscard]] int ru3_ielin(INT_ First, INT_ Last, INT_ *Max_List_Length, INT_ Number_of_Nodes,
                            INT_ *List_Length, const INT_ *Vol_Tet_Connectivity, const INT_ *Elem_Flag,
                            INT_ **Node_Elem_List, INT_ *Node_Elem_Index);

// Tetrahedron neighbours across faces from the lists of ru3_ielin (built over
// all elements). Vol_Tet_Neighbors (caller's, 4 per element) is overwritten.
// Returns 0, or 314 when a face is shared by more than two elements (the
// neighbour array is then incomplete).
[[nodiscard]] int ru3_ieliel(INT_ Number_of_Vol_Tets, const INT_ *Node_Elem_List,
                             const INT_ *Vol_Tet_Connectivity, const INT_ *Node_Elem_Index,
                             INT_ *Vol_Tet_Neighbors);

// Largest node number used by the trias and quads (0 when there are none).
void ru3_nnodeb(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ *Number_of_Bnd_Nodes,
                const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity);

// As ru3_nnodeb; with Order 2 also over the 3 second-order nodes of each tria
// and the 5 of each quad (those arrays may be null otherwise).
void ru3_p2_nnodeb(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ *Number_of_Bnd_Nodes,
                   INT_ Order, const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                   const INT_ *Surf_P2_Tria_Nodes, const INT_ *Surf_P2_Quad_Nodes);

// Right-handed orthonormal plane frame (u, v, n) of the vector (x, y, z),
// u x v = n. The vector must not be zero.
void ru3_proj_vector(double *ux, double *uy, double *uz, double *vx, double *vy, double *vz, double x,
                     double y, double z);
// u = u-axis . vector, v = v-axis . vector.
void ru3_proj_uv_from_xyz(double *u, double *v, double x, double y, double z, double ux, double uy, double uz,
                          double vx, double vy, double vz);
// (x, y, z) = u * u-axis + v * v-axis.
void ru3_proj_xyz_from_uv(double *x, double *y, double *z, double u, double v, double ux, double uy,
                          double uz, double vx, double vy, double vz);

// ---------------------------------------------------------------------------
// Grid boundary-condition codes (one per boundary face in Surf_Grid_BC_Flag)
// ---------------------------------------------------------------------------
//
// A negative code is the same kind of surface generating a boundary layer
// (-1 solid with BL, -5 transparent with BL, -6 internal transparent with BL).
// Other subsystems also pass -2, +-100, +-105, +-106, +-205, +-206, +-305,
// +-306, the "not yet assigned" marker -9999 and any code >= 990; those are
// valid and passed on unchanged.

inline constexpr INT_ FARFIELD_RU3_GBC = 0;
inline constexpr INT_ STD_RU3_GBC = 1;
inline constexpr INT_ BL_INT_RU3_GBC = 2;
inline constexpr INT_ TRANSP_SRC_RU3_GBC = 3;
inline constexpr INT_ TRANSP_BL_INT_RU3_GBC = 4;
inline constexpr INT_ TRANSP_RU3_GBC = 5;
inline constexpr INT_ TRANSP_INTRNL_RU3_GBC = 6;
inline constexpr INT_ FIXED_BL_INT_RU3_GBC = 7;
inline constexpr INT_ UNSET_RU3_GBC = -9999;

// True for every code a grid may carry.
bool ru3_gbc_is_valid(INT_ code);
// True when |code| is 3, 4, 5, 6, 105 or 106 (embedded surfaces).
bool ru3_gbc_is_transparent(INT_ code);
// The name the BC table prints ("FarField", "Solid w/BL", ... "Not Defined").
const char *ru3_gbc_name(INT_ code);

// Surface-ID lists that ru3_set_ibcibf applies, lowest precedence first.
// Each is n values from ids[0] (as the parameter registry hands out lists;
// null when empty).
struct RU3_BC_ID_Lists {
  struct List {
    INT_ n = 0;
    const INT_ *ids = nullptr;
  };
  List BL_IDs, BL_Int_IDs, Fixed_BL_Int_IDs, FF_IDs, Std_IDs, Trnsp_IDs, Trnsp_BL_IDs, Trnsp_BL_Int_IDs,
      Trnsp_Intl_IDs, Trnsp_Intl_BL_IDs, Trnsp_Src_IDs, BC_IDs, Grid_BC_Flag;
};

// Sets Surf_Grid_BC_Flag[1..Number_of_Faces] from the lists by Surf_ID_Flag
// (later lists win; BC_IDs / Grid_BC_Flag pairs last and only when both have
// the same length; Fixed_BL_Int_IDs only for |Program_Code| 3 or 43,
// Trnsp_Src_IDs only for 3, 4, 43, 44), then validates every code and, when
// Message_Flag != 0, prints the BC table per surface ID. Lists may be null.
// Returns 0 or 370 (first invalid code; the codes set stay set).
[[nodiscard]] int ru3_set_ibcibf_lists(INT_ Message_Flag, INT_ Program_Code, INT_ Number_of_Faces,
                                       INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                       const RU3_BC_ID_Lists *Lists);

// The same with the lists read from the parameter registry (integer lists
// of the family-wide mesher options: BL_IDs, BL_Int_IDs, Fixed_BL_Int_IDs,
// FF_IDs, Std_IDs, Trnsp_IDs, Trnsp_BL_IDs, Trnsp_BL_Int_IDs, Trnsp_Intl_IDs,
// Trnsp_Intl_BL_IDs, Trnsp_Src_IDs, BC_IDs with Grid_BC_Flag). A list the
// registry does not hold counts as empty; without a registry the codes are
// only validated and reported. Returns 0 or 370.
[[nodiscard]] int ru3_set_ibcibf(INT_ Message_Flag, INT_ Program_Code, INT_ Number_of_Faces,
                                 INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, UG_Param_Struct *Param);

// ---------------------------------------------------------------------------
// Boundary normals
// ---------------------------------------------------------------------------

// Unit normal (3 doubles per face, 1-based) of trias 1..n. A face of zero
// area gets a normal that is not a number.
void ru3_bfv(INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Connectivity, const double *Coordinates,
             double *Face_Normals);
// Unit normal of one tria.
void ru3_bfv_i(INT_ Face, const INT_ *Surf_Tria_Connectivity, double *x, double *y, double *z,
               const double *Coordinates);
// Largest interior corner angle in degrees over all trias (0 with none).
// Corners at an edge of zero length are skipped.
double ru3_angmaxb(INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Connectivity, const double *Coordinates);
// Averaged unit node normals of nodes 1..Number_of_Nodes (3 per node) from
// the unit face normals; a node no face reaches keeps the zero vector.
void ru3_bv2(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
             double *Node_Normals, const double *Coordinates);
// ru3_bv2, then at nodes shared by BL-intersecting faces (BC -2, 2, 4) and
// other faces the normal is turned into the plane of the intersecting faces.
// Returns 0 or 100353 (the ru3_bv2 normals stay).
[[nodiscard]] int ru3_bv3(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
                          const INT_ *Surf_Tria_Connectivity, double *Node_Normals,
                          const double *Coordinates);

// ---------------------------------------------------------------------------
// Surface spacing, extraction and face measures
// ---------------------------------------------------------------------------

// Node spacing[1..Number_of_Nodes] = mean of the scaled edge lengths of the
// faces at each node (faces with BC >= 990 take no part; BL codes take
// BL_Scale, others Other_Scale; null BC: all Other_Scale). With Ratio > 0 each
// edge is limited against its two neighbouring edges of the face. Nodes of no
// taking-part face get 0. Count: caller's work array, one per node.
void ru3_df(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
            const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Connectivity,
            const INT_ *Surf_Quad_Connectivity, INT_ *Count, const double *Coordinates, double *Spacing,
            double Other_Scale, double BL_Scale, double Ratio);

// Node spacing = Scale * mean length of the edges (2 nodes each) at the node;
// 0 at nodes of no edge.
void ru3_dfbe(INT_ Number_of_Edges, INT_ Number_of_Nodes, const INT_ *Edge_Connectivity, INT_ *Count,
              const double *Coordinates, double *Spacing, double Scale);

// Extracts the faces whose Surf_ID_Flag equals Surface_ID (all faces when it
// is null) as a grid of its own, nodes renumbered 1..m in increasing old
// number. Inputs marked "may be null" are copied only when given; every
// output array is allocated here (counted memory) and owned by the caller:
// per-face arrays 1, 2 (trias then quads) and per-tria arrays 3, 4 (quads
// get 0) with trias + quads + 1 entries, connectivity only when faces of that
// kind were found, per-node arrays 5, 6 (1 real) and 7 (2 reals) and the
// coordinates with m + 1 entries. Returns 0, 100330 or 100331; on failure
// every output is freed and left null with zero counts.
[[nodiscard]] int
ru3_extract_surf(INT_ Surface_ID, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                 INT_ *New_Number_of_Surf_Trias, INT_ *New_Number_of_Nodes, INT_ *New_Number_of_Surf_Quads,
                 const INT_ *Face_Array_1, const INT_ *Face_Array_2, const INT_ *Surf_ID_Flag,
                 const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                 const INT_ *Tria_Array_3, const INT_ *Tria_Array_4, INT_ **New_Face_Array_1,
                 INT_ **New_Face_Array_2, INT_ **New_Surf_Tria_Connectivity,
                 INT_ **New_Surf_Quad_Connectivity, INT_ **New_Tria_Array_3, INT_ **New_Tria_Array_4,
                 const double *Node_Array_5, const double *Node_Array_6, const double *Node_Array_7,
                 const double *Coordinates, double **New_Node_Array_5, double **New_Node_Array_6,
                 double **New_Node_Array_7, double **New_Coordinates);

// Angle weights: the signed squared cosine (a.b)|a.b| / (|a|^2 |b|^2) of the
// corner between the two edges leaving a node (1 at 0 deg, 0 at 90, -1 at
// 180). Any zero-length edge makes all weights -1.
void ru3_face_ang_w(INT_ Node_1, INT_ Node_2, INT_ Node_3, double *Weight_1, double *Weight_2,
                    double *Weight_3, double *Smallest_Weight, const double *Coordinates);
void ru3_tria_face_ang_w(INT_ Node_1, INT_ Node_2, INT_ Node_3, double *Weight_1, double *Weight_2,
                         double *Weight_3, const double *Coordinates);
void ru3_quad_face_ang_w(INT_ Node_1, INT_ Node_2, INT_ Node_3, INT_ Node_4, double *Weight_1,
                         double *Weight_2, double *Weight_3, double *Weight_4, const double *Coordinates);

// Unnormalised normal (P2 - P1) x (P3 - P1) and its squared length.
void ru3_face_area(INT_ Node_1, INT_ Node_2, INT_ Node_3, double *x, double *y, double *z, double *Length2,
                   const double *Coordinates);

// Chooses, among the candidate trias 1..Number_of_Candidates (1-based lists
// of tria numbers and of the local slot, 1..3, of each tria's node opposite
// edge A-B), the one that continues the reference tria (A, B, R) across A-B:
// preferred are candidates on the side its normal points to, the one whose
// normal turns least from the reference normal first. A single candidate is
// taken as it is. Writes slot and tria; 0 and 0 when no candidate qualifies
// (none given, or all through R's position or without area).
void ru3_ibfe(INT_ Node_A, INT_ Node_B, INT_ Node_R, INT_ Number_of_Candidates, INT_ *Slot, INT_ *Face,
              const INT_ *Candidate_Slot, const INT_ *Candidate_Face, const INT_ *Surf_Tria_Connectivity,
              const double *Coordinates);

// ---------------------------------------------------------------------------
// Element volumes (each measure is 6 * signed volume)
// ---------------------------------------------------------------------------
//
// Nodes numbered as drawn at the top of this header:
//   tetrahedron  T(1,2,3,4)
//   pyramid      T(1,2,3,5) + T(1,3,4,5)
//   prism        T(1,2,3,6) + T(1,2,6,5) + T(1,4,5,6)
//   hexahedron   six tetrahedra around the diagonal 1-7
//
// T(a,b,c,d) = (Pb - Pa) . ((Pc - Pa) x (Pd - Pa)).

double ru3_vol(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,
               double z3, double x4, double y4, double z4);
double ru3_tet_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, const double *Coordinates);
double ru3_pyramid_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, const double *Coordinates);
double ru3_prism_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, const double *Coordinates);
double ru3_hex_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                   const double *Coordinates);

// Element checks: *Volume gets the measure V; with L the largest bounding-box
// extent, result 1 when V < Tolerance * L^3, else 2 when V < 0, else 0.
[[nodiscard]] int ru3_chk_tet_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double *Volume,
                                  const double *Coordinates, double Tolerance);
[[nodiscard]] int ru3_chk_pyramid_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, double *Volume,
                                      double Tolerance, const double *Coordinates);
[[nodiscard]] int ru3_chk_prism_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, double Tolerance,
                                    double *Volume, const double *Coordinates);
[[nodiscard]] int ru3_chk_hex_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                                  double Tolerance, double *Volume, const double *Coordinates);

// Checks every element (check code 1 is a fault). Report lines with
// Message_Flag 2. Returns 0 or 325 (its error line only with Message_Flag >= 2).
[[nodiscard]] int ru3_chkvolm(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                              INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
                              const INT_ *Vol_Tet_Connectivity, double Tolerance,
                              const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                              const INT_ *Vol_Hex_Connectivity, const double *Coordinates);
[[nodiscard]] int ru3_chkvol(INT_ Message_Flag, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Connectivity,
                             const double *Coordinates, double Tolerance);

// Sum of the measures of the tetrahedra / of all elements.
double ru3_tvol(INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Connectivity, const double *Coordinates);
double ru3_tvolm(INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                 INT_ Number_of_Vol_Hexs, const INT_ *Vol_Tet_Connectivity,
                 const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                 const INT_ *Vol_Hex_Connectivity, const double *Coordinates);

// Per-element measures from entry 1: tets, pyramids, prisms, hexes. When
// *Volume is null an array of (all elements + 1) doubles is allocated here
// and handed to the caller. Returns 0 or 100345.
[[nodiscard]] int ru3_volm(INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                           INT_ Number_of_Vol_Hexs, const INT_ *Vol_Tet_Connectivity,
                           const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                           const INT_ *Vol_Hex_Connectivity, double **Volume, const double *Coordinates);

// ---------------------------------------------------------------------------
// Point search
// ---------------------------------------------------------------------------
//
// Search marks: one INT_ per element (or face), owned by the caller. A search
// stamps its search number on every element it examines; a new number per
// search makes clearing unnecessary.
//
// Tolerances are relative to the element measure: tolerance 1 accepts a
// point whose smallest barycentric weight is >= -tolerance 1; tolerance 2
// accepts a point just outside a boundary face of the grid.

// Makes every tetrahedron positive: all-negative grids get nodes 1 and 3
// exchanged everywhere. Returns 0, 316 (mixed signs or a zero measure; the
// connectivity is unchanged) or 373 (no elements).
[[nodiscard]] int ru3_sign(INT_ Number_of_Vol_Tets, INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// Finds the tetrahedron containing (x, y, z) by walking from *Element
// through the neighbours; Mode 1 or 2 falls back to an exhaustive search.
// Returns 0 (found: *Element and Weights[0..3], summing to one, for nodes
// 1..4), 1 (not found: *Element restored, weights not written), or 371
// (an element of zero measure was met; reported; *Element restored).
[[nodiscard]] int ru3_srch(INT_ *Element, INT_ Search_Number, INT_ Mode, INT_ Number_of_Vol_Tets,
                           const INT_ *Vol_Tet_Neighbors, const INT_ *Vol_Tet_Connectivity,
                           double Tolerance_1, double Tolerance_2, double x, double y, double z,
                           INT_ *Search_Marks, double Weights[4], const double *Coordinates);

// Finds the boundary tria of surface Surface_ID (every tria when
// Surf_ID_Flag is null) onto which (x, y, z) projects, walking over the face
// neighbours from *Face. If the first walk fails and Tolerance_1 < 0.01 it
// walks once more with 0.01 and *Search_Number + 1. Mode 2 also takes the
// nearest face at the surface's boundary. Returns 0 found, -1 nearest
// boundary face taken (Mode 2), 1 not found (*Face restored), or 372 (a face
// of zero area was met; reported; *Face restored). Weights[0..2] are written
// only for 0 and -1.
[[nodiscard]] int ru3_srchbf(INT_ *Face, INT_ Surface_ID, INT_ *Search_Number, INT_ Mode,
                             INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Neighbors, double Tolerance_1,
                             double Tolerance_2, double x, double y, double z, const INT_ *Surf_ID_Flag,
                             const INT_ *Surf_Tria_Connectivity, INT_ *Search_Marks, double Weights[3],
                             const double *Coordinates);

#endif
