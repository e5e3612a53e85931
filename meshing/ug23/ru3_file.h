// Grid files of the grid data library: boundary node maps, the slots through
// which an outside library serves MESH/MESHB grids and SOL/SOLB functions,
// and the library's own writers of SURF surface grids, ASCII MESH grids,
// SFUNC/UFUNC function files and planar UGRID files.
//
// Arrays follow the family's grid conventions: indexed from 1 with entry 0
// allocated and ignored; item i of width w occupies positions i*w .. i*w+w-1
// (Coordinates: 3 reals per node, planar grids 2). Per-face arrays run over
// the trias first, then the quads. Every array argument marked "may be null"
// is optional; the others must hold their items whenever their count is
// above 0.
//
// Writers that take a file name never leave a partly written file behind:
// an existing file is first saved as "<name>.bak"; when writing fails after
// that, the named file is removed again, so the name holds either a complete
// file or nothing. Requests that cannot be served (an unknown file type, a
// MESH/SOL type with no outside library) fail before any file is touched.
#ifndef RU3_FILE_H
#define RU3_FILE_H

#include "ug.h"

#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Boundary node maps
// ---------------------------------------------------------------------------
// The nodes that boundary faces use, numbered 1..m in increasing order of
// their old index. *Node_Map is allocated here (Number_of_Nodes + 1 entries,
// ug_malloc); entry j is the new number of node j, 0 when no face uses it.
// Modes:
//    1  compact the surface grid in place (coordinates and the two optional
//       per-node arrays move down, face nodes are renumbered);
//       *Number_of_Bnd_Nodes = m; the map is freed and *Node_Map set to null.
//    0  *Number_of_Bnd_Nodes = m; the caller frees the map.
//   -1  as 0, and unused nodes get m+1, m+2, ... (a permutation).
//  any other: *Number_of_Bnd_Nodes = the largest node used; map kept.
// Face node numbers outside 1..Number_of_Nodes are ignored when marking.
// Returns 0 or 100314 (map not allocated; *Number_of_Bnd_Nodes then holds
// the largest node used and nothing else changed).
[[nodiscard]] int ru3_bnd_nodes(INT_ mode, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                                INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads,
                                INT_ *Surf_Tria_Connectivity, INT_ *Surf_Quad_Connectivity, INT_ **Node_Map,
                                double *Node_Data_A, double *Node_Data_B, double *Coordinates);

// ru3_bnd_nodes for second-order surface grids: with Order 2 the mid-edge
// tria nodes (3 per tria) and the mid-edge and mid-face quad nodes (5 per
// quad) count as used too and are renumbered in mode 1. Returns 0 or 100355.
[[nodiscard]] int ru3_p2_bnd_nodes(INT_ mode, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                                   INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ Order,
                                   INT_ *Surf_Tria_Connectivity, INT_ *Surf_Quad_Connectivity,
                                   INT_ *Surf_Tria_P2_Connectivity, INT_ *Surf_Quad_P2_Connectivity,
                                   INT_ **Node_Map, double *Node_Data_A, double *Node_Data_B,
                                   double *Coordinates);

// ---------------------------------------------------------------------------
// Outside MESH/MESHB and SOL/SOLB library slots
// ---------------------------------------------------------------------------
// Eight process-wide slots, empty at start and empty in every production
// build; an outside library may register its functions during set-up.
// Registering replaces a slot's function, registering null empties it. Each
// forwarding function passes its arguments unchanged to its slot and returns
// the slot function's status; with the slot empty it reports
// "*** ERROR : MESH grid file type is not available ***" (function files:
// "... MESH function file type ...") and returns 1 without touching any file.

// Grid read: Read_Task_Flag 1 returns the counts, 2 fills the arrays that the
// caller allocated from them (pointers to the caller's array pointers).
using RU3_Read_Mesh_Function = int (*)(const char *File_Name, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes,
                                       INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads,
                                       INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs,
                                       INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                                       INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag,
                                       INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
                                       INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                                       INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                                       INT_ **Vol_Tet_Connectivity, double **Coordinates);
// As the grid read, with the second-order surface nodes after the rest.
using RU3_P2_Read_Mesh_Function =
    int (*)(const char *File_Name, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Nodes,
            INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs,
            INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets,
            INT_ **Surf_ID_Flag, INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
            INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag, INT_ **Vol_Pent_5_Connectivity,
            INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Tet_Connectivity, double **Coordinates, INT_ *Order,
            INT_ **Surf_Tria_P2_Connectivity, INT_ **Surf_Quad_P2_Connectivity);
// Function read: the counts and the value arrays (allocated by the reader
// with ug_malloc, owned by the caller afterwards).
using RU3_Read_Sol_Function = int (*)(const char *File_Name, INT_ *Number_of_Dimensions,
                                      INT_ *Number_of_Nodes, INT_ *Number_of_Scalars, INT_ *Number_of_Vectors,
                                      INT_ *Number_of_Matrices, INT_ *Number_of_Metrics, double **Scalar_Func,
                                      double **Vector_Func, double **Matrix_Func, double **Metric_Func);
// Grid write: the slot function opens, writes and closes the file itself.
// Write_Task_Flag is 1 for a whole grid in one call.
using RU3_Write_Mesh_Function = int (*)(const char *File_Name, INT_ Write_Task_Flag, INT_ Number_of_Nodes,
                                        INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                        INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                        INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                        const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                        const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                        const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                                        const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                        const double *Coordinates);
using RU3_P2_Write_Mesh_Function =
    int (*)(const char *File_Name, INT_ Write_Task_Flag, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
            INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
            INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
            const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
            const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
            const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity, const double *Coordinates,
            INT_ Order, const INT_ *Surf_Tria_P2_Connectivity, const INT_ *Surf_Quad_P2_Connectivity);
// Function write: values laid out as for ru3_write_func_file; no labels.
using RU3_Write_Sol_Function = int (*)(const char *File_Name, INT_ Number_of_Dimensions, INT_ Number_of_Nodes,
                                       INT_ Number_of_Scalars, INT_ Number_of_Vectors,
                                       INT_ Number_of_Matrices, INT_ Number_of_Metrics,
                                       const double *Scalar_Func, const double *Vector_Func,
                                       const double *Matrix_Func, const double *Metric_Func);
// Planar grid read and write (Coordinates: 2 reals per node). Face_ID_Flag
// (per face, trias first) is passed null by this library.
using UG2_Read_Mesh_Function = int (*)(const char *File_Name, INT_ *Number_of_Nodes,
                                       INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Quads,
                                       INT_ *Number_of_Trias, INT_ **Bnd_Edge_ID_Flag,
                                       INT_ **Bnd_Edge_Connectivity, INT_ **Face_ID_Flag,
                                       INT_ **Quad_Connectivity, INT_ **Tria_Connectivity,
                                       double **Coordinates);
using UG2_Write_Mesh_Function = int (*)(const char *File_Name, INT_ Number_of_Nodes, INT_ Number_of_Bnd_Edges,
                                        INT_ Number_of_Quads, INT_ Number_of_Trias,
                                        const INT_ *Bnd_Edge_ID_Flag, const INT_ *Bnd_Edge_Connectivity,
                                        const INT_ *Face_ID_Flag, const INT_ *Quad_Connectivity,
                                        const INT_ *Tria_Connectivity, const double *Coordinates);

void ru3_mesh_register_read_grid(RU3_Read_Mesh_Function function);
void ru3_p2_mesh_register_read_grid(RU3_P2_Read_Mesh_Function function);
void ru3_mesh_register_read_func(RU3_Read_Sol_Function function);
void ru3_mesh_register_write_grid(RU3_Write_Mesh_Function function);
void ru3_p2_mesh_register_write_grid(RU3_P2_Write_Mesh_Function function);
void ru3_mesh_register_write_func(RU3_Write_Sol_Function function);
void ug2_mesh_register_read_grid(UG2_Read_Mesh_Function function);
void ug2_mesh_register_write_grid(UG2_Write_Mesh_Function function);

// Which slots are filled (1) or empty (0). The three-dimensional check leaves
// the second-order slots out.
void ru3_check_read_write_mesh_sol(INT_ *Read_Mesh_Flag, INT_ *Read_Sol_Flag, INT_ *Write_Mesh_Flag,
                                   INT_ *Write_Sol_Flag);
void ru3_p2_check_read_write_mesh_sol(INT_ *Read_Mesh_Flag, INT_ *Write_Mesh_Flag);
void ug2_check_read_write_mesh(INT_ *Read_Mesh_Flag, INT_ *Write_Mesh_Flag);

[[nodiscard]] int ru3_read_mesh(const std::string &File_Name, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes,
                                INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
                                INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5,
                                INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag,
                                INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
                                INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                                INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                                INT_ **Vol_Tet_Connectivity, double **Coordinates);
[[nodiscard]] int ru3_p2_read_mesh(const std::string &File_Name, INT_ Read_Task_Flag,
                                   INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Nodes,
                                   INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
                                   INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5,
                                   INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag,
                                   INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
                                   INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                                   INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                                   INT_ **Vol_Tet_Connectivity, double **Coordinates, INT_ *Order,
                                   INT_ **Surf_Tria_P2_Connectivity, INT_ **Surf_Quad_P2_Connectivity);
[[nodiscard]] int ru3_read_sol(const std::string &File_Name, INT_ *Number_of_Dimensions,
                               INT_ *Number_of_Nodes, INT_ *Number_of_Scalars, INT_ *Number_of_Vectors,
                               INT_ *Number_of_Matrices, INT_ *Number_of_Metrics, double **Scalar_Func,
                               double **Vector_Func, double **Matrix_Func, double **Metric_Func);
[[nodiscard]] int ru3_write_mesh(const std::string &File_Name, INT_ Write_Task_Flag, INT_ Number_of_Nodes,
                                 INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                 INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                 INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                 const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                 const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                 const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                                 const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                 const double *Coordinates);
[[nodiscard]] int ru3_p2_write_mesh(
    const std::string &File_Name, INT_ Write_Task_Flag, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
    INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, const double *Coordinates, INT_ Order,
    const INT_ *Surf_Tria_P2_Connectivity, const INT_ *Surf_Quad_P2_Connectivity);
[[nodiscard]] int ru3_write_sol(const std::string &File_Name, INT_ Number_of_Dimensions, INT_ Number_of_Nodes,
                                INT_ Number_of_Scalars, INT_ Number_of_Vectors, INT_ Number_of_Matrices,
                                INT_ Number_of_Metrics, const double *Scalar_Func, const double *Vector_Func,
                                const double *Matrix_Func, const double *Metric_Func);
[[nodiscard]] int ug2_read_mesh(const std::string &File_Name, INT_ *Number_of_Nodes,
                                INT_ *Number_of_Bnd_Edges, INT_ *Number_of_Quads, INT_ *Number_of_Trias,
                                INT_ **Bnd_Edge_ID_Flag, INT_ **Bnd_Edge_Connectivity, INT_ **Face_ID_Flag,
                                INT_ **Quad_Connectivity, INT_ **Tria_Connectivity, double **Coordinates);
[[nodiscard]] int ug2_write_mesh(const std::string &File_Name, INT_ Number_of_Nodes, INT_ Number_of_Bnd_Edges,
                                 INT_ Number_of_Quads, INT_ Number_of_Trias, const INT_ *Bnd_Edge_ID_Flag,
                                 const INT_ *Bnd_Edge_Connectivity, const INT_ *Face_ID_Flag,
                                 const INT_ *Quad_Connectivity, const INT_ *Tria_Connectivity,
                                 const double *Coordinates);

// ---------------------------------------------------------------------------
// ASCII MESH grid file
// ---------------------------------------------------------------------------
// Writes a surface or volume grid as a text MESH file into an open stream
// (neither opened nor closed here). Every node is written, in the grid's own
// numbering, with reference 0; faces carry Surf_ID_Flag (required when there
// are faces); volume elements carry Vol_ID_Flag (tets, then pyramids, prisms,
// hexes; may be null: all 1). Pyramids are written in the file's node order
// 1, 4, 5, 2, 3 of ours. Returns 0, or 1 after
// "*** ERROR : error writing MESH grid file ***".
[[nodiscard]] int ru3_write_mesh0(FILE *Grid_File, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                                  INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                                  INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                                  INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                                  const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                                  const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag,
                                  const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                                  const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// ---------------------------------------------------------------------------
// SURF surface grid file
// ---------------------------------------------------------------------------
// Writes a surface grid to File_Name. A name that does not end in ".surf",
// ".mesh" or ".meshb" gets ".surf" appended (File_Name is changed). ".surf"
// writes a SURF file; ".mesh" the outside MESH writer when one is registered,
// else the ASCII MESH file; ".meshb" only the outside writer. Surf_ID_Flag,
// Surf_Reconnection_Flag and Surf_Grid_BC_Flag may be null (written as 0, 0
// and -1). Message_Flag != 0 writes the report lines. A former file of the
// name is backed up and stays until the new one is whole: our own writers
// write beside the name and rename onto it (UG_Atomic_File), so a failure
// leaves the former file as it was and its line names the file and the
// reason. Returns 0, 339 or 100358.
[[nodiscard]] int ru3_write_surf_grid_file(std::string &File_Name, INT_ Message_Flag, INT_ Number_of_Nodes,
                                           INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                           const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                           const INT_ *Surf_Quad_Connectivity,
                                           const INT_ *Surf_Reconnection_Flag,
                                           const INT_ *Surf_Tria_Connectivity, const double *Coordinates);

// Writes the SURF text of a surface grid into an open stream: only the nodes
// that faces use, renumbered 1..*Number_of_Bnd_Nodes in increasing order.
// Null arrays are written as defaults: surface ID 1, reconnection flag 0,
// grid BC flag -1, spacing and thickness 0. Returns 0; 1 after
// "*** ERROR : error writing SURF surface grid file ***"; or the error of the
// boundary node map (nothing written then).
[[nodiscard]] int ru3_write_surf(FILE *Grid_File, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                                 INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                 const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                 const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Reconnection_Flag,
                                 const INT_ *Surf_Tria_Connectivity, const double *Coordinates,
                                 const double *Initial_Normal_Spacing, const double *BL_Thickness);

// ---------------------------------------------------------------------------
// Function files (SFUNC, UFUNC; SOL/SOLB through the outside slot)
// ---------------------------------------------------------------------------
// Node data of scalar, vector, matrix and symmetric-metric variables. With d
// dimensions (2 or 3) a variable has 1, d, d*d or 3d-3 components per node.
// Each kind's value array holds its variables one after the other, each with
// (Number_of_Nodes + 1) * components entries, node 0 first and unused:
// component c of node i of variable v is at (v*(Number_of_Nodes+1) + i)*nc + c.
// Label arrays hold one 21-character field per variable, back to back, each
// a text of at most 20 characters ended by a zero. Any label or value array
// may be null: a null value array counts as 0 variables in the file, a null
// label array gives the labels "Func-<index>".
// The name's suffixes give the type (".sfunc", ".ufunc", ".sol", ".solb"),
// the format (text; ".r8"/".lr8" Fortran records; ".b8"/".lb8" raw binary,
// big- or little-endian) and temporary mode (".tmp" before a binary format:
// a registered temporary file, left open and rewound for reading back).
// UFUNC files drop matrices and metrics. Message_Flag > 0 writes the report.
// An SFUNC or UFUNC file of a name is written as the grid files are: the
// former file is backed up and stays until the new one is whole, and a
// failure's line names the file and the reason.
// Returns 0, 341, or 433 from the format check.
[[nodiscard]] int ru3_write_func_file(const std::string &File_Name, INT_ Message_Flag,
                                      INT_ Number_of_Dimensions, INT_ Number_of_Nodes, INT_ Number_of_Scalars,
                                      INT_ Number_of_Vectors, INT_ Number_of_Matrices, INT_ Number_of_Metrics,
                                      const char *Scalar_Label, const char *Vector_Label,
                                      const char *Matrix_Label, const char *Metric_Label,
                                      const double *Scalar_Func, const double *Vector_Func,
                                      const double *Matrix_Func, const double *Metric_Func);

// Writes an SFUNC (SFUNC_Flag 1) or UFUNC (0) file into an open stream in
// format 1 (text), 2 (records) or 4 (binary); the byte order is the file
// layer's current one. Returns 0, or 1 after
// "*** ERROR : error writing SFUNC function file ***".
[[nodiscard]] int ru3_write_sfunc(FILE *Func_File, INT_ File_Format, INT_ Number_of_Dimensions,
                                  INT_ Number_of_Nodes, INT_ Number_of_Scalars, INT_ Number_of_Vectors,
                                  INT_ Number_of_Matrices, INT_ Number_of_Metrics, INT_ SFUNC_Flag,
                                  const char *Scalar_Label, const char *Vector_Label,
                                  const char *Matrix_Label, const char *Metric_Label,
                                  const double *Scalar_Func, const double *Vector_Func,
                                  const double *Matrix_Func, const double *Metric_Func);
// One kind's labels (Label may be null). Returns 0 or 1 as above.
[[nodiscard]] int ru3_write_sfunc_label(FILE *Func_File, INT_ File_Format, INT_ Number_of_Variables,
                                        const char *Label);
// One kind's values, nodes 1..Number_of_Nodes of each variable. Returns 0 or 1.
[[nodiscard]] int ru3_write_sfunc_func(FILE *Func_File, INT_ File_Format, INT_ Number_of_Components,
                                       INT_ Number_of_Nodes, INT_ Number_of_Variables, const double *Func);

// ---------------------------------------------------------------------------
// Planar UGRID file with boundary-edge data
// ---------------------------------------------------------------------------
// Writes a planar grid (Coordinates: 2 reals per node) as a UGRID file with
// z = 0, tria face ID 1 and quad face ID 2, followed by the boundary edges
// (ID from Bnd_Edge_ID_Flag, 1 when null). For a grid without faces the
// per-edge BC flags follow when given, then the per-node spacing and
// thickness, each only when every array before it was given. ".mesh" and
// ".meshb" names go to the outside planar MESH writer. Format and temporary
// mode as for ru3_write_func_file; the report (Message_Flag > 0) is left out
// for temporary files. A UGRID file of a name is written beside it and
// renamed onto it once whole (UG_Atomic_File, after the backup of a former
// one): a failure leaves the former file as it was and its line names the
// file and the reason. Returns 0, 236, or 433 from the format check.
[[nodiscard]] int ug2_write_grid_file(const std::string &File_Name, INT_ Message_Flag,
                                      INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ Number_of_Quads,
                                      INT_ Number_of_Trias, const INT_ *Bnd_Edge_Connectivity,
                                      const INT_ *Bnd_Edge_Grid_BC_Flag, const INT_ *Bnd_Edge_ID_Flag,
                                      const INT_ *Quad_Connectivity, const INT_ *Tria_Connectivity,
                                      const double *Coordinates, const double *Initial_Normal_Spacing,
                                      const double *BL_Thickness);

// The UGRID part, into an open stream in format 1, 2 or 4. Returns 0, or 1
// after "*** ERROR : error writing 2D UGRID grid file ***".
[[nodiscard]] int ug2_write_ugrid(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes,
                                  INT_ Number_of_Quads, INT_ Number_of_Trias, const INT_ *Quad_Connectivity,
                                  const INT_ *Tria_Connectivity, const double *Coordinates);
// The boundary-edge data that follows it. Returns 0, or 1 after
// "*** ERROR : error writing 2D grid file boundary data ***".
[[nodiscard]] int ug2_write_gdata(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Bnd_Edges,
                                  INT_ Number_of_Nodes, INT_ Number_of_Quads, INT_ Number_of_Trias,
                                  const INT_ *Bnd_Edge_Connectivity, const INT_ *Bnd_Edge_Grid_BC_Flag,
                                  const INT_ *Bnd_Edge_ID_Flag, const double *Initial_Normal_Spacing,
                                  const double *BL_Thickness);

#endif
