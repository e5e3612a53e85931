// Planar node spacing (the distribution function: one positive real per
// node, 1-based like every grid array of ug2.h).
//
// The blended spacing at a point is gathered in a process-wide accumulator:
// call ug2_df_gr once per contributing node, then ug2_df_gr_get, which also
// empties it. ug2_df_gr_data saves and restores the accumulator so that two
// evaluations can be interleaved. Forked workers each have their own copy.
#ifndef UG2_DF_H
#define UG2_DF_H

#include "ug.h"

// Spacing from the boundary edges: Factor x the mean length of the edges at
// each boundary node, 0 at every other node 1..Number_of_Nodes. Node_Count:
// work, Number_of_Nodes + 1 entries.
void ug2_df(INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, const INT_ *Bnd_Edge_Connectivity,
            INT_ *Node_Count, const double *Coordinates, double *Spacing, double Factor);

// Spacing after meshing; nodes above Number_of_Input_Nodes were added. When
// some node lies neither on a boundary edge nor in a tria of added nodes only,
// input nodes get the mean length of their boundary edges (0 off the
// boundary) and added nodes 0; otherwise every node gets Factor x the mean
// length of the tria edges at it. Returns 0, or 250 when a node would need a
// mean over no tria edge (then Spacing is left unchanged).
[[nodiscard]] INT_ ug2_dff(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                           INT_ Number_of_Input_Nodes, const INT_ *Bnd_Edge_Connectivity,
                           const INT_ *Tria_Connectivity, double Factor, INT_ *Node_Count,
                           const double *Coordinates, double *Spacing);

// Fills nodes of spacing 0 with the mean spacing of the nodes with a value in
// the trias around them, sweep after sweep (a node filled in a sweep serves
// the later nodes of that sweep), until all are filled or a sweep fills
// nothing more; at most Number_of_Nodes sweeps. Node_Flag: work.
void ug2_df0f(INT_ Number_of_Nodes, const INT_ *Node_Tria_List, const INT_ *Tria_Connectivity,
              const INT_ *Node_Tria_Index, INT_ *Node_Flag, double *Spacing);

// Adds node Node's contribution to the blended spacing at (x, y): its spacing
// grown with rate Growth beyond Offset_Factor x spacing from the node,
// weighted by Weight / max(distance, smin x spacing)^2, where the distance is
// raised by Node_Offset[Node] when that array is given. Does nothing unless
// 0 < Node <= Max_Node and Weight > 0.
void ug2_df_gr(INT_ Node, INT_ Max_Node, const double *Spacing, const double *Node_Offset,
               const double *Coordinates, double Growth, double Offset_Factor, double Weight, double x,
               double y);

// Nearest node, blended spacing and nearest distance gathered since the last
// call (0, 0, 0 when nothing was gathered); empties the accumulator. Returns
// 0, or 251 when the blend is not defined (a point on a node of spacing 0, or
// weights beyond the range of doubles): then the outputs are 0, 0, 0.
[[nodiscard]] INT_ ug2_df_gr_get(INT_ *Nearest_Node, double *Spacing, double *Distance);

// Node 0: copies the accumulator out; a positive node: copies the four
// values in; a negative node: empties it.
void ug2_df_gr_data(INT_ *Node, double *Distance, double *Weighted_Sum, double *Weight_Sum);

#endif
