// Volume-grid element quality (module RU3): the measures of single elements
// (dihedral angles, the two normalised quality functions, smallest edges,
// circumspheres), the quality report sections with their accumulators and
// element marks, the failure surface files after an invalid input grid, and
// the quality check of a finished grid with its parameter table.
//
// Coordinates: 3 doubles per node from node 1. Element node order follows
// ru3.h (pyramid base 1-2-5-4 with apex 3; prism trias 1-2-3 and 4-5-6;
// hex quads 1-2-3-4 and 5-6-7-8). Element volumes V are six times the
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
int ru3_tet_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                  const double *Coordinates, double Tolerance);
int ru3_pyramid_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                      const double *Coordinates, double Tolerance);
int ru3_prism_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                    const double *Coordinates, double Tolerance);
int ru3_hex_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                  const double *Coordinates, double Tolerance);

// Largest side of the bounding box of Nodes[0..n-1] (0 when n < 2).
double ru3_dxref(INT_ n, const INT_ *Nodes, const double *Coordinates);
// Squared distance of two nodes.
double ru3_dxs(INT_ n1, INT_ n2, const double *Coordinates);
// Circumsphere of tet Element (1-based connectivity): squared radius and
// centre. A flat tet gives its centroid and DBL_MAX.
void ru3_dv(INT_ Element, const INT_ *Vol_Tet_Connectivity, double *Radius2, double *xc, double *yc,
            double *zc, const double *Coordinates);

#endif
