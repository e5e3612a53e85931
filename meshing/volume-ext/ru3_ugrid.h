// UGRID volume-grid files: the format on an open stream (ru3_write_ugrid,
// ru3_read_ugrid and the appended data) and the front ends that work by file
// name (ru3_read_grid_file, ru3_write_grid_file and their full forms).
//
// The UGRID layout
// ----------------
// One layout in five encodings. Sections in file order:
//
//    1  header: Number_of_Nodes, _Surf_Trias, _Surf_Quads, _Vol_Tets,
//       _Vol_Pents_5 (pyramids), _Vol_Pents_6 (prisms), _Vol_Hexs
//    2  coordinates, x y z per node          6  tetrahedra, 4 nodes each
//    3  trias, 3 nodes each                  7  pyramids, 5
//    4  quads, 4 nodes each                  8  prisms, 6
//    5  surface IDs, trias then quads        9  hexahedra, 8
//   10  Number_of_BL_Vol_Tets (only when the grid has volume elements)
//   11  volume IDs, tets, pyramids, prisms, hexes (only after 10, and only
//       when the writer was given them)
//   12  appended data (ru3_write_gdata): reconnection flags and grid BC per
//       face, initial normal spacing and BL thickness per node
//
// File_Format (always its absolute value here; the sign chose the file byte
// order before the call):
//   1 text, one item per line ("%.15g" reals), read free-format
//   2 Fortran records, 8-byte reals     3 Fortran records, 4-byte reals
//   4 raw binary, 8-byte reals          5 raw binary, 4-byte reals
// Binary integers are 4 bytes. Fortran records are framed by their byte
// count before and after: record 1 the header (28), record 2 sections 2 to 9
// (24 or 12 per node, 16 per tria, 20 per quad, 16/20/24/32 per tet/pyramid/
// prism/hex), record 3 section 10 (4), record 4 the volume IDs (written
// whenever IDs were given, empty without volume elements).
//
// Name suffixes (front ends): "case[.tmp][.fmt].ugrid" with .fmt one of
//   (none) 1   .r8 2  .lr8 -2   .r4 3  .lr4 -3   .b8 4  .lb8 -4   .b4 5  .lb4 -5
// (negative: little-endian). ".tmp" before a binary format keeps the grid in
// the file layer's temporary-file registry under the name + "+" instead of
// a file on disk.
#ifndef RU3_UGRID_H
#define RU3_UGRID_H

#include "ug.h"

#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// The format on an open stream
// ---------------------------------------------------------------------------

// Write_Task_Flag: 1 everything (sections 1-11) and the file's end; -1 header;
// -2 coordinates; -3 trias, quads and surface IDs; -4 tets; -5 pyramids;
// -6 prisms; -7 hexes; -8 Number_of_BL_Vol_Tets; -9 volume IDs; -10 the end
// (Fortran: record 4's closing marker). A sectioned write issues -1 to -10 in
// order, each at least once; repeated calls of -2 to -7 append chunks (counts
// and arrays of the chunk, the arrays 1-based from the chunk's first item);
// -9 once, with the counts of the whole grid. Other values write nothing.
// Vol_ID_Flag may be null (no section 11). Returns 0, or 1 when a write fell
// short (nothing reported; the caller reports).
[[nodiscard]] int ru3_write_ugrid(FILE *Grid_File, INT_ File_Format, INT_ Write_Task_Flag,
                                  INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                                  INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                                  INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                                  INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                                  const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                                  const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag,
                                  const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                                  const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// Read_Task_Flag 1: the header into the counts (the arrays are not touched
// and may be null); 2: header and data into the caller's arrays (entries 1 to
// n), whose counts the caller passes in and the header must match. Both start
// at the stream's beginning. *Number_of_Bnd_Nodes: task 1 with -1 scans the
// faces and returns the highest node they use in it and in *Number_of_Nodes
// (0 / the header's count without faces); task 2 with m >= 1 stores nodes 1
// to m, the faces and surface IDs only (elements read past, no volume IDs);
// below 1 it becomes 0 and everything is read. Surf_ID_Flag and Vol_ID_Flag
// may be null (values dropped).
//
// The header's counts fix the exact size of each layout the writers make:
// the grid (sections 1 to 9), with Number_of_BL_Vol_Tets, with the volume
// IDs after it, each with or without the appended data (bytes with their
// record markers, or items of a text file). A file of any other size is
// refused before the caller allocates (task 1), so that data is never read
// out of step with its counts; a temporary grid of the file layer, whose
// stream may hold an earlier grid past its end, need only be long enough.
// Then Fortran markers of records 1 and 2 are checked against the layout,
// every coordinate for being finite, node numbers against
// 1..Number_of_Nodes, trias and tets for naming a node twice and
// Number_of_BL_Vol_Tets against 0..elements. A boundary read (m >= 1)
// checks the data it does not store in the same way, so it refuses what the
// whole read refuses. The optional sections are read as the layout the file
// fits holds them (IDs not asked for are read past), so that the stream is
// left at the appended data; volume IDs that are missing read as 0 (where
// two layouts have one size, the one with the IDs is taken). Returns 0, or
// 1 after "*** ERROR : error reading UGRID grid file: <cause> ***" (the
// count, node or element at fault).
[[nodiscard]] int ru3_read_ugrid(FILE *Grid_File, INT_ File_Format, INT_ Read_Task_Flag,
                                 INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads,
                                 INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs,
                                 INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                                 INT_ *Number_of_Vol_Tets, INT_ *Surf_ID_Flag, INT_ *Surf_Quad_Connectivity,
                                 INT_ *Surf_Tria_Connectivity, INT_ *Vol_Hex_Connectivity, INT_ *Vol_ID_Flag,
                                 INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity,
                                 INT_ *Vol_Tet_Connectivity, double *Coordinates);

// Appended data right after the grid: Surf_Reconnection_Flag and
// Surf_Grid_BC_Flag per face (trias then quads), initial normal spacing and
// BL thickness per node. A null array is written as its default (0, 1, 0.0,
// 0.0); with all four null nothing is written. Returns 0, or 1 on a failed
// write.
[[nodiscard]] int ru3_write_gdata(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes,
                                  INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                  const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Reconnection_Flag,
                                  const double *Initial_Normal_Spacing, const double *BL_Thickness);

// Reads the appended data into the given arrays (each may be null: values
// dropped), preset first to 0 / 0.0; reconnection flags are clamped to 0..7.
// Missing or short parts keep the presets; never fails.
void ru3_read_gdata(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                    INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag, INT_ *Surf_Reconnection_Flag,
                    double *Initial_Normal_Spacing, double *BL_Thickness);

// ---------------------------------------------------------------------------
// Front ends by file name
// ---------------------------------------------------------------------------

// Signed format code of a name's format suffix (table above; 1 for none or an
// unknown one), its type suffix and its TMP mode (1: ".tmp" before a binary
// format suffix). Sets nothing.
INT_ ru3_grid_file_format(const std::string &File_Name, std::string *File_Type, INT_ *TMP_Mode);

// Reads a grid by name. Read_Task_Flag 0: header, allocation, data; 1: header
// only (counts); 2: data only, into arrays the caller allocated for the counts
// it passes. With task 0 every array is allocated here (counted memory, count
// + 1 entries, only for positive counts; Vol_ID_Flag only with Vol_ID_Mode,
// the appended arrays only with Appended_Data_Flag) and owned by the caller;
// on any failure they are freed again and left null. Without appended data a
// given Surf_Grid_BC_Flag becomes -1 and Surf_Reconnection_Flag 0. With
// *Number_of_Bnd_Nodes -1 only the boundary grid is read and the element
// counts come back 0. Message_Flag > 0 prints the "RU3      : INPUT GRID"
// report. Types ".ugrid", ".mesh" and ".meshb" (the last two through the
// MESH read hook). Returns 0, 338 (unknown type, open or read failure; the
// line names the file and, for an open, the system's reason), 100305 or
// 433.
[[nodiscard]] int
ru3_read_grid_file2(const std::string &File_Name, INT_ Message_Flag, INT_ Appended_Data_Flag,
                    INT_ Vol_ID_Mode, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Nodes,
                    INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs,
                    INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets,
                    INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag, INT_ **Surf_Reconnection_Flag,
                    INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity,
                    INT_ **Vol_ID_Flag, INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                    INT_ **Vol_Tet_Connectivity, double **Coordinates, double **Initial_Normal_Spacing,
                    double **BL_Thickness);

// ru3_read_grid_file2 with task 0 and no appended data.
[[nodiscard]] int
ru3_read_grid_file(const std::string &File_Name, INT_ Message_Flag, INT_ Vol_ID_Mode,
                   INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads,
                   INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5,
                   INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag,
                   INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity,
                   INT_ **Vol_ID_Flag, INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                   INT_ **Vol_Tet_Connectivity, double **Coordinates);

// Writes a grid by name, whole (task 1) or by sections (tasks -1 to -10 of
// ru3_write_ugrid on one name; the stream is kept here between the calls;
// one file at a time). A file on disk is written under a temporary name
// beside it and renamed when the end is written, so that a failed write
// leaves no partial grid and an earlier file as it was (its ".bak" copy is
// still made when the write begins); in TMP mode the grid stays in the
// temporary-file registry, rewound. Message_Flag > 0 prints the
// "RU3      : OUTPUT GRID" report. Types ".ugrid" and ".mesh" (".meshb"
// through the MESH write hook). Returns 0, 340 or 433.
[[nodiscard]] int ru3_write_grid_file2(
    const std::string &File_Name, INT_ Message_Flag, INT_ Appended_Data_Flag, INT_ Write_Task_Flag,
    INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
    const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, const INT_ *Surf_Reconnection_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, const double *Coordinates, const double *Initial_Normal_Spacing,
    const double *BL_Thickness);

// ru3_write_grid_file2 without appended data.
[[nodiscard]] int ru3_write_grid_file(
    const std::string &File_Name, INT_ Message_Flag, INT_ Write_Task_Flag, INT_ Number_of_BL_Vol_Tets,
    INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
    INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// Drops a sectioned write that its caller gives up on: the stream is closed
// and the partial file removed (a temporary grid is released). Nothing when
// no write is open.
void ru3_write_grid_file_abandon();

#endif
