// Planar local reconnection: diagonal swaps of pairs of adjacent triangles,
// pass after pass, until no pair wants a swap.
//
// The triangulation is a planar grid as in ug2.h: elements 1..n with three
// counter-clockwise nodes, neighbour j across the edge opposite node j (0 on
// the boundary), coordinates two doubles per node, optional node metrics.
//
// A pair and its swap (P1 opposite the shared edge in the element visited,
// P4 opposite it in the neighbour):
//
//         P3                     P3
//        /|\                    /  \      |  diagonal P2-P3 becomes
//       / | \                  / F  \     |  diagonal P1-P4; k keeps
//     P1  |  P4     -->      P1 ---- P4   |  the lower triangle, F
//       \ | /                  \ k  /     |  the upper one
//        \|/                    \  /      |
//         P2                     P2
//
//   current (P1, P2, P3) + (P3, P2, P4)    candidate (P1, P2, P4) + (P4, P3, P1)
//
// Angles are compared through their cotangents (u.v)/(u x v) for the edge
// vectors u, v leaving a vertex; with metrics, u'Mv and sqrt(det M)(u x v) of
// that vertex's metric. A pair is swapped only when the gain in cotangent
// is at least 0.001, so nearly co-circular pairs stay as they are.
//
// Criterion 1 (Delaunay): swap when the smallest angle at the ends of the
// diagonal grows; with exact arithmetic this is the empty-circumcircle test.
// Criterion 2 (min-max): swap when the larger angle facing the diagonal
// shrinks. A folded pair whose swap is valid is always swapped; a pair whose
// candidate triangles would not both be positive never is.
#ifndef REC2_H
#define REC2_H

#include "dftr2_met.h"
#include "ug.h"

// Criteria of the swap test.
enum : INT_ {
  REC2_NONE = 0,
  REC2_DELAUNAY = 1,
  REC2_MIN_MAX_ANGLE = 2, // any value other than 0 and 1
};

// Grid display called after every swap while the display flag holds 2: mode
// 0, the display flag, element and node counts, quad count 0, connectivity,
// no quads, coordinates. It may change the display flag.
using REC2_Display_Hook = void (*)(INT_ mode, INT_ *display_flag, INT_ number_of_elements,
                                   INT_ number_of_nodes, INT_ number_of_quads, INT_ *connectivity,
                                   INT_ *quad_connectivity, double *coordinates);

// 1 when the pair (P1, P2, P3) + (P3, P2, P4) should become (P1, P2, P4) +
// (P4, P3, P1) under the criterion, else 0. Node_Metric (1-based, three
// doubles per node) is read only when Metric_Flag is nonzero.
INT_ dftr2_minmax_angle_flag(INT_ Criterion, INT_ Metric_Flag, INT_ P1, INT_ P2, INT_ P3, INT_ P4,
                             const DFTR2_Met *Node_Metric, const double *Coordinates);

// Swap passes over elements max(First_Element, |*Start_Element|) .. n. Only
// elements with Reconnection_Flag > 0 start with edges to test, and only
// edges whose neighbour is at least max(First_Element, -*Start_Element).
// Passes end after one without a swap or after 1000. Neighbours and
// connectivity are updated in place; Changed (may be null, may be the same
// array as Reconnection_Flag) gets 1 for both elements of every swap.
// Pending_Edge: work, one per element, needs no initial values. On return
// *Start_Element holds the lowest element changed, with its sign, and
// *Number_of_Swaps the total. Criterion 0 touches nothing. Message_Flag 2
// prints the two report lines. Returns 0.
INT_ rec2_plane(INT_ *Display_Flag, INT_ *Start_Element, INT_ First_Element, INT_ Message_Flag,
                INT_ Criterion, INT_ Metric_Flag, INT_ Number_of_Elements, INT_ Number_of_Nodes,
                INT_ *Number_of_Swaps, INT_ *Neighbors, INT_ *Connectivity, INT_ *Changed,
                const INT_ *Reconnection_Flag, INT_ *Pending_Edge, const DFTR2_Met *Node_Metric,
                double *Coordinates, REC2_Display_Hook Display_Hook);

#endif
