// Node spacing of the volume side (module RU3): the spacing of every node
// from a grid's edge lengths, unset values filled from neighbours, shortest
// and longest boundary edges per node, spacing grown from nearby nodes,
// smoothing over the boundary surface and averaged node vectors.
//
// Spacing arrays hold one double per node, 1-based (entry 0 unused), 0
// meaning "not set". Boundary trias hold three node numbers each, tets four;
// nodes 1..Number_of_Bnd_Nodes are the boundary nodes, interior nodes follow.
//
// The growth accumulator (ru3_df_gr, ru3_df_gr_get, ru3_df_gr_data) is
// process-wide: one accumulation (the nodes of one face or element seen from
// one point, then a get) at a time.
#ifndef RU3_DF_H
#define RU3_DF_H

#include "ug.h"

// Spacing of every node from the grid's edge lengths. When some tet has all
// four nodes above Number_of_Bnd_Nodes: Factor x the mean length of the tet
// edges at each node (an edge counted once per tet). Otherwise boundary nodes
// get the mean length of their boundary-face edges (no factor) and interior
// nodes Factor x the mean spacing of the boundary nodes sharing a tet with
// them. A node that receives no contribution stays 0 (unset). Node_Work: one
// INT_ per node, overwritten.
void ru3_dff(INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets, INT_ Number_of_Nodes,
             INT_ Number_of_Bnd_Nodes, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity,
             INT_ *Node_Work, const double *Coordinates, double Factor, double *Spacing);

// Fills unset spacings: sweeps over the nodes in order (at most
// Number_of_Nodes sweeps) give an unset node of a tet with set nodes the mean
// of the set nodes of all its tets (a node counted once per tet) at once.
// Node i's tets are Node_Elem_List[Node_Elem_Index[i]] ..
// Node_Elem_List[Node_Elem_Index[i + 1] - 1] (ru3_ielin). Set_Flag (out): 1
// for a set node, 0 for one still unset.
void ru3_df0f(INT_ Number_of_Nodes, const INT_ *Node_Elem_List, const INT_ *Vol_Tet_Connectivity,
              const INT_ *Node_Elem_Index, INT_ *Set_Flag, double *Spacing);

// Spacing[i] = Factor x the shortest edge of the boundary trias at node i; a
// node on no tria gets Factor x (largest - smallest) over all coordinate
// components of nodes 1..Number_of_Nodes together.
void ru3_dfmin(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
               const double *Coordinates, double *Spacing, double Factor);

// Spacing[i] = Factor x the longest edge of the boundary trias at node i; 0
// on no tria.
void ru3_dfmax(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
               const double *Coordinates, double *Spacing, double Factor);

// Adds the spacing of Node grown towards (x, y, z) to the growth
// accumulator, with weight Weight / max(rho, s eps^0.8)^2 (rho the distance
// plus Extra_Distance[Node] when that array is given, s the node's spacing):
// over the distance beyond Offset_Factor x s the spacing grows at
// Growth_Rate - 1. The node of smallest rho is kept as the nearest node.
// Nothing happens for Node outside 1..Number_of_Nodes or Weight <= 0.
void ru3_df_gr(INT_ Node, INT_ Number_of_Nodes, const double *Spacing, const double *Extra_Distance,
               const double *Coordinates, double Growth_Rate, double Offset_Factor, double Weight, double x,
               double y, double z);

// The nearest node, the weighted mean grown spacing and the nearest
// distance (0, 0, 0 when empty); empties the accumulator.
void ru3_df_gr_get(INT_ *Node, double *Spacing, double *Distance);

// Saves or restores the accumulator: *Mode 0 copies it out (the nearest node
// into *Mode), below 0 empties it, above 0 loads it (*Mode the nearest node).
void ru3_df_gr_data(INT_ *Mode, double *Distance, double *Weighted_Sum, double *Weight_Sum);

// Smooths Spacing over the boundary trias: each sweep moves every node half
// way to the mean of the node values of its faces. Stops after Max_Sweeps
// sweeps, or from sweep min(Max_Sweeps, 3) + 1 on when the largest change is
// at most Tolerance x that of the first sweep, or (Ratio_Limit > 0) when no
// face's largest value exceeds (1 + Ratio_Limit) x its smallest. Message_Flag
// 2 reports the node and face counts and the sweeps run. Node_Work (INT_) and
// Real_Work (double): one entry per node each, overwritten.
void ru3_bsmth(INT_ Message_Flag, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, INT_ Max_Sweeps,
               const INT_ *Surf_Tria_Connectivity, INT_ *Node_Work, double *Spacing, double *Real_Work,
               double Ratio_Limit, double Tolerance);

// Node_Vectors[i] (3 per node) = unit sum of Face_Vectors (3 per face) of the
// trias at node i; the zero vector where they cancel or no tria uses node i.
void ru3_bv(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
            const double *Face_Vectors, double *Node_Vectors);

#endif
