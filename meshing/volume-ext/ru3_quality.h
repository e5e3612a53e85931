// Volume-grid element quality (module RU3): the measures of single elements
// (dihedral angles, the two normalised quality functions, smallest edges,
// circumspheres), the quality report sections with their accumulators and
// element marks, the failure surface files after an invalid input grid, and
// the quality check of a finished grid with its parameter table.
//
// Coordinates: 3 doubles per node from node 1. Element nodes are numbered as
// drawn at the top of ru3.h. Element volumes V are six times the
// geometric volume, positive for a valid element.
//
// Dihedral cosines are taken between the two faces at an edge, both normals
// outward (or both inward for an inverted element); a face without area
// counts as a 180-degree angle. Edge orders of the outputs:
//   tet      1-2 1-3 2-3 1-4 2-4 3-4
//   pyramid  1-2 1-3 2-3 1-4 3-4 2-5 3-5 4-5
//   prism    1-2 1-3 2-3 1-4 2-5 4-5 3-6 4-6 5-6
//   hex      1-2 2-3 1-4 3-4 1-5 2-6 5-6 3-7 6-7 4-8 5-8 7-8
//
// No measure returns a NaN or an infinity: a flat element has Q 0.
#ifndef RU3_QUALITY_H
#define RU3_QUALITY_H

#include "ug.h"

#include <string>

struct UG_Param_Struct;

// ---------------------------------------------------------------------------
// Element measures (leaf computations: no allocation, no state)
// ---------------------------------------------------------------------------

// Cosines of the interior dihedral angles, clamped to [-1, 1].
void ru3_tet_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double *Cosines, const double *Coordinates);
void ru3_pyramid_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, double *Cosines,
                          const double *Coordinates);
void ru3_prism_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, double *Cosines,
                        const double *Coordinates);
void ru3_hex_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8, double *Cosines,
                      const double *Coordinates);

// For the tet of four points given by value: w = c|c| per edge, c the cosine
// between the outward normals (the negative interior cosine); unclamped.
void ru3_dh_ang_w(double *Weights, double x1, double y1, double z1, double x2, double y2, double z2,
                  double x3, double y3, double z3, double x4, double y4, double z4);

// Volume-to-length ratio Q: 1 for the ideal element, 0 flat, negative
// inverted. Length_Ratio_Flag scales the edge sums (BL aspect ratio).
double ru3_tet_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ Length_Ratio_Flag, const double *Coordinates);
double ru3_pyramid_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ Length_Ratio_Flag,
                        const double *Coordinates);
double ru3_prism_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ Length_Ratio_Flag,
                      const double *Coordinates);
double ru3_hex_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                    INT_ Length_Ratio_Flag, const double *Coordinates);
double ru3_qvlr(INT_ Length_Ratio_Flag, double x1, double y1, double z1, double x2, double y2, double z2,
                double x3, double y3, double z3, double x4, double y4, double z4);

// Volume-to-circumradius ratio Q (tet: 1 regular; other kinds: the best
// split into tets, scored by its worst tet capped at 1). Nodes: the
// element's node list (4, 5, 6 or 8 entries).
double ru3_tet_qvrr(const INT_ *Nodes, const double *Coordinates);
double ru3_pyramid_qvrr(const INT_ *Nodes, const double *Coordinates);
double ru3_prism_qvrr(const INT_ *Nodes, const double *Coordinates);
double ru3_hex_qvrr(const INT_ *Nodes, const double *Coordinates);
double ru3_qvrr(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,
                double z3, double x4, double y4, double z4);

// Smallest squared edge length of the element.
double ru3_tet_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, const double *Coordinates);
double ru3_pyramid_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, const double *Coordinates);
double ru3_prism_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, const double *Coordinates);
double ru3_hex_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                      const double *Coordinates);

// Small-edge test of element Element of the kind's 1-based connectivity:
// *Min_Length the smallest edge, *Tol_Length ru3_dxref of its nodes times
// Tolerance; 1 when the smallest edge is shorter, else 0.
[[nodiscard]] int ru3_tet_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length,
                                double *Tol_Length, const double *Coordinates, double Tolerance);
[[nodiscard]] int ru3_pyramid_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length,
                                    double *Tol_Length, const double *Coordinates, double Tolerance);
[[nodiscard]] int ru3_prism_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length,
                                  double *Tol_Length, const double *Coordinates, double Tolerance);
[[nodiscard]] int ru3_hex_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length,
                                double *Tol_Length, const double *Coordinates, double Tolerance);

// Largest side of the bounding box of Nodes[0..n-1] (0 when n < 2).
double ru3_dxref(INT_ n, const INT_ *Nodes, const double *Coordinates);
// Squared distance of two nodes.
double ru3_dxs(INT_ n1, INT_ n2, const double *Coordinates);
// Circumsphere of tet Element (1-based connectivity): squared radius and
// centre. A flat tet gives its centroid and DBL_MAX.
void ru3_dv(INT_ Element, const INT_ *Vol_Tet_Connectivity, double *Radius2, double *xc, double *yc,
            double *zc, const double *Coordinates);

// ---------------------------------------------------------------------------
// Quality report sections
// ---------------------------------------------------------------------------
//
// Arguments: the four element counts (tets, pyramids, prisms, hexes), the
// report mode, the four 1-based connectivity arrays, the four per-element
// mark arrays (each may be null), the coordinates, then the limits. Mode 1
// accumulates over the given elements, 2 prints the section (Message_Flag
// non-zero) and resets, 3 does both, others nothing. The accumulators live
// for the process between calls; averages come from the accumulated
// element counts. An element failing a usable limit gets the report's code
// added to its mark: angle 1, edge 2, Q 4, volume 8, neighbour ratio 16.

void ru3_write_angchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                      const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                      INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                      double ang_qmax, double ang_qmax2);
// The section only appears when some element fails; modes 2 and 3 reset
// regardless.
void ru3_write_dxchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                     INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                     const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                     const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                     INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                     double dx_tol);
void ru3_write_volchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                      const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                      INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                      double vol_tol);
void ru3_write_qvlrchk(INT_ Message_Flag, INT_ Length_Ratio_Flag, INT_ Number_of_Vol_Tets,
                       INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
                       INT_ Mode, const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                       INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                       double qvlr_qmin, double qvlr_qmin2);
void ru3_write_qvrrchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                       INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                       const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                       INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                       double qvrr_qmin, double qvrr_qmin2);

// Volume ratio min/max of the two elements of every interior face of the
// face map (ru3_face_map records); Volume[1..] per element, tets first.
// One call, one section; both elements of a failing pair get 16.
void ru3_write_volrchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                       INT_ Number_of_Vol_Pents_6, INT_ Number_of_Tria_Faces, INT_ Number_of_Quad_Faces,
                       const INT_ *Tria_Faces, const INT_ *Quad_Faces, INT_ *Tet_Mark, INT_ *Pent_5_Mark,
                       INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Volume, double volr_qmin,
                       double volr_qmin2);
// The same over tet neighbour pairs (each once); the higher tet of a
// failing pair gets 16.
void ru3_write_volrchk2(INT_ Message_Flag, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Neighbors,
                        INT_ *Tet_Mark, const double *Volume, double volr_qmin, double volr_qmin2);

// Failure files after an invalid input grid (errors 200000 to 299999; others
// write nothing). A positive first entry of Fault_List makes it a node list:
// "<case>.FAIL.node" lists those nodes with their coordinates (written
// under a temporary name, then renamed). Otherwise it holds a value per tria
// (negative: at fault; a first entry below -1 asks for no messages and gets
// 2 added back): "<case>.FAIL.surf" carries ID -1 on the faulty trias. Its
// own problems are reported as messages; true when a file was written.
bool ru3_write_surf_grid_error_file(const std::string &Case_Name, INT_ Error_Number, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Trias, INT_ *Fault_List,
                                    const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                    const INT_ *Surf_Tria_Connectivity, const double *Coordinates);

// ---------------------------------------------------------------------------
// Volume-grid quality check
// ---------------------------------------------------------------------------

// Defines the quality-check parameters in Param (level 4, scalars, no
// alternative names): integers mqchk, m_volrchk, m_qvrrchk; reals ang_qmax,
// ang_qmax2, qvlr_qmin, qvlr_qmin2, qvrr_qmin, qvrr_qmin2, volr_qmin,
// volr_qmin2, dx_tol, vol_tol; then sets their defaults. Returns 0 or the
// first definition error.
[[nodiscard]] int ru3_qchk_initialize_param(UG_Param_Struct *Param);

// The element reports in Mode (see above): angles, small edges, volumes,
// volume-to-length Q and, with Circumradius_Flag, volume-to-circumradius Q.
void ru3_qchk_i(INT_ Message_Flag, INT_ Length_Ratio_Flag, INT_ Circumradius_Flag, INT_ Number_of_Vol_Tets,
                INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                double ang_qmax, double ang_qmax2, double dx_tol, double qvlr_qmin, double qvlr_qmin2,
                double qvrr_qmin, double qvrr_qmin2, double vol_tol, const INT_ *Vol_Tet_Connectivity,
                const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark, INT_ *Pent_5_Mark, INT_ *Pent_6_Mark,
                INT_ *Hex_Mark, const double *Coordinates);

// The full check of a finished grid with the limits of Param (mmsg, mqchk,
// m_volrchk, m_qvrrchk and the real limits; missing ones take their
// defaults): nothing when mmsg <= 0, mqchk 0 or no element; mqchk 2 adds the
// neighbour volume ratio (face map, or tet neighbours with m_volrchk 2),
// skipped silently when the face map refuses the grid. Surf_Face_Array goes
// to the face map; Unused_1 and Unused_2 are not read. Always returns 0.
[[nodiscard]] int ru3_qchk2(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ Number_of_Vol_Tets,
                            INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
                            INT_ Number_of_Nodes, INT_ Number_of_Split_Hexs,
                            const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                            const INT_ *Surf_Face_Array, const INT_ *Vol_Tet_Connectivity,
                            const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                            const INT_ *Vol_Hex_Connectivity, const void *Unused_1, const void *Unused_2,
                            const double *Coordinates, UG_Param_Struct *Param);

// ru3_qchk2 with a registry built from the argument vector (ug_set_prog_param,
// no clamping). Returns 0 or the registry's error.
[[nodiscard]] int ru3_qchk(int argc, char **argv, INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads,
                           INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                           INT_ Number_of_Vol_Hexs, INT_ Number_of_Nodes, INT_ Number_of_Split_Hexs,
                           const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                           const INT_ *Surf_Face_Array, const INT_ *Vol_Tet_Connectivity,
                           const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                           const INT_ *Vol_Hex_Connectivity, const void *Unused_1, const void *Unused_2,
                           const double *Coordinates);

// Fast dihedral-angle test of tets First..Last: Angle 0 returns 0; Check_Mode
// 0 returns -1 at the first tet whose largest interior dihedral angle
// exceeds Angle (no message); Check_Mode 1 marks every such tet -1 in
// Elem_Mark and returns 317. Message_Flag 2 prints progress lines.
[[nodiscard]] int ru3_chkq(INT_ First, INT_ Check_Mode, INT_ Message_Flag, INT_ Last,
                           const INT_ *Vol_Tet_Connectivity, INT_ *Elem_Mark, const double *Coordinates,
                           double Angle);

#endif
