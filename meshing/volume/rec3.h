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

#endif
