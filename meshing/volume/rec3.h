// Local reconnection of the volume mesher's boundary surface: diagonal swaps
// of adjacent tria pairs that improve the trias' angles, optionally following
// the surface's curvature.
#ifndef REC3_H
#define REC3_H

#include "ru3_bsurf.h"
#include "ug.h"

// Swaps the shared edge of adjacent trias ("BF-Reconnection") while that
// raises the smallest angle (Method 1) or lowers the largest (Method 2) by at
// least 0.0001 in the angle measure of dftr3_q_face_angle; Method 0 does
// nothing. Neither swapped nor current pair (Current_Dihedral 1) may bend
// below the dihedral limit angrbfdd (degrees); trias of other IDs, fixed edges
// (irfibf bits 1, 2, 4 for the edges opposite nodes 1, 2, 3) and, with
// arrecbf > 0, trias longer than arrecbf times their shortest edge are never
// swapped. mrecbdw 1 also weighs the alignment with the neighbouring trias
// (threshold bfdwrec, maximum angle angrbfmxd). 1-based arrays: ibfibf (3 per
// tria, the tria across the edge opposite node k), idibf (may be null),
// inibf, irfibf (may be null: then Reconnection_Mark, when given, selects
// trias with a mark of 1 or more), Edge_Work (1 per tria, work), x. The
// metric flag and the two transformation flags with met, trv1, trv2 give the
// space the angles are measured in. Changes inibf, ibfibf, irfibf and the
// marks in place; with Message_Flag 2 prints its counts. Returns 0 or the
// error of the angle measure. Its argument list is RU3_Rec_Surf_Function.
[[nodiscard]] int rec3_surf(INT_ Message_Flag, INT_ Current_Dihedral, INT_ mrecbdw, INT_ Method, INT_ mmet,
                            INT_ Use_Trv1, INT_ Use_Trv2, INT_ nbface, INT_ nnode, INT_ *ibfibf, INT_ *idibf,
                            INT_ *inibf, INT_ *irfibf, INT_ *Reconnection_Mark, INT_ *Edge_Work, INT_ *Unused,
                            void *met, void *trv1, void *trv2, const double *x, double angrbfdd,
                            double angrbfmxd, double arrecbf, double bfdwrec);

// ---------------------------------------------------------------------------
// 3-D local reconnection
// ---------------------------------------------------------------------------
//
// Arrays 1-based. iniel: 4 nodes per element (first node 0: deleted, waiting
// for compaction); ieliel: 4 neighbours (entry k across the face opposite
// node k; 0 or less none); Mark_A and Mark_B (Mark_B may be null or point to
// null): the selection mark is B when present, else A; only elements whose
// selection mark is 1 or more are examined, and every element a swap makes
// gets 1 in both; Free_List and Face_Bits: work, one per element. The six int
// arrays are passed by reference: growth may move them (the caller reloads
// them and grows its own element arrays to *Max_Elements). Optional node
// data: met and met2 (6 per node, with mmet), trv (4, with mtr), trv2 (4,
// with mtr and mtr2); criteria are then measured in the transformed space.
// Volume tests use true coordinates.

// Progress callback of a pass: (code, element count, node count).
typedef void (*REC3_Message_Callback)(INT_ Code, INT_ Number_of_Elements, INT_ Number_of_Nodes);

// 2-3 and 3-2 swaps: Method 1 one Delaunay pass; 2 (MIN-MAX-Angle) or 3
// (MAX-MIN-Rratio) a Delaunay pass followed by one of that method; negative
// one pass of |Method|; 0 nothing. Elements from max(Elem_First,
// |*Elem_Start|) up are examined; elements below Elem_First keep their
// indices and nodes. Each pass ends with a compaction (no deleted element
// remains; marks A and B move with their elements). Message_Flag 1 calls
// callback, 2 prints report lines. Returns 0, 101400 or an error of the
// metric routines (the grid is then consistent but not compacted).
[[nodiscard]] int rec3_vol(INT_ *Elem_Start, INT_ Elem_First, INT_ Message_Code, INT_ Message_Flag,
                           INT_ Method, INT_ mmet, INT_ mtr, INT_ mtr2, double crealloc, double Vol_Tol,
                           INT_ *Number_of_Elements, INT_ *Max_Elements, INT_ nmnrealloc,
                           INT_ Number_of_Nodes, INT_ **ieliel, INT_ **iniel, INT_ **Mark_A, INT_ **Mark_B,
                           INT_ **Free_List, INT_ **Face_Bits, const double *met, const double *met2,
                           const double *trv, const double *trv2, const double *x,
                           REC3_Message_Callback callback);

// One pass of method 2 or 3 (Method <= 1: nothing) that tries the 2-3/3-2
// swap of each marked face and, when the quality or volume test refuses it,
// the 4-4 swaps of the rings of four elements around the face's edges. Faces
// toward elements numbered at least max(Elem_First, -*Elem_Start) are
// examined; on return *Elem_Start is min(|start|, lowest changed element)
// with its sign. A 4-4 variant that only ties with the ring's least quality
// is taken only when its diagonal has lower node numbers than the ring's
// axis (the swap back would tie too). The compaction moves mark A, not the
// selection mark B.
[[nodiscard]] int rec3_vol4(INT_ *Elem_Start, INT_ Elem_First, INT_ Message_Code, INT_ Message_Flag,
                            INT_ Method, INT_ mmet, INT_ mtr, INT_ mtr2, double crealloc, double Vol_Tol,
                            INT_ *Number_of_Elements, INT_ *Max_Elements, INT_ nmnrealloc,
                            INT_ Number_of_Nodes, INT_ **ieliel, INT_ **iniel, INT_ **Mark_A, INT_ **Mark_B,
                            INT_ **Free_List, INT_ **Face_Bits, const double *met, const double *met2,
                            const double *trv, const double *trv2, const double *x,
                            REC3_Message_Callback callback);

// Delaunay test of the five nodes (K = (a, b, c, d), W = (b, c, d, e)) for
// *Swap_Type 1 (2-3) or 2 (3-2): left unchanged when the swap is to be made,
// else -111 (volume test), -112 or -113. Returns 0 or a metric error.
[[nodiscard]] int rec3_vol_mt12_mr1(INT_ a, INT_ b, INT_ c, INT_ d, INT_ e, INT_ mmet, INT_ mtr, INT_ mtr2,
                                    double Vol_Tol, INT_ *Swap_Type, const double *met, const double *met2,
                                    const double *trv, const double *trv2, const double *x);

// Quality test (Method 2 or 3) of the same configuration: unchanged when the
// least quality rises by at least 0.001 of the larger quality range, else
// -11/-12 (2-3: volume, quality) or -21/-22 (3-2). Returns 0 or a metric
// error.
[[nodiscard]] int rec3_vol_mt12_mr23(INT_ a, INT_ b, INT_ c, INT_ d, INT_ e, INT_ Method, INT_ mmet, INT_ mtr,
                                     double Vol_Tol, INT_ mtr2, INT_ *Swap_Type, const double *met,
                                     const double *met2, const double *trv, const double *trv2,
                                     const double *x);

// 4-4 test of the ring (p, q, r_i, r_i+1), i = 0..3: *Swap_Type 3 (around
// r0-r2) or 4 (around r3-r1; ties go to 4), else -31 (both variants fail the
// volume test at Vol_Tol44), -32 (worse) or -33 (too small against the
// current elements). *Extra_Face 0, 1 or 2 names one more face to examine.
[[nodiscard]] int rec3_vol_mt3_mr23(INT_ r0, INT_ p, INT_ q, INT_ r1, INT_ r2, INT_ r3, INT_ Method,
                                    INT_ mmet, double Vol_Tol44, double Vol_Tol, INT_ mtr, INT_ mtr2,
                                    INT_ *Extra_Face, INT_ *Swap_Type, const double *met, const double *met2,
                                    const double *trv, const double *trv2, const double *x);

// Grows the pass arrays (those present) to max(round(crealloc * dim), dim +
// nmnrealloc, Required) when that exceeds *Max_Elements. Returns 0 or 101400
// (reported; *Max_Elements unchanged).
[[nodiscard]] int rec3_realloc(INT_ Message_Flag, INT_ Required, INT_ *Max_Elements, INT_ nmnrealloc,
                               INT_ **Free_List, INT_ **ieliel, INT_ **iniel, INT_ **Mark_A, double crealloc,
                               INT_ **Face_Bits, INT_ **Mark_B);

#endif
