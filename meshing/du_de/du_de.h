// DU_DE, the grid-file library: the registry of file types, formats, modes
// and compressions by which a file name is read, the dispatch that writes a
// grid to the file its name asks for, and the writers of the outside grid
// formats (Cart3D TRI, FGRID, CFD++, NASTRAN, TetGen, STL).
//
// Writing by suffix covers UGRID, SURF, STL, POLY, TetGen, Cart3D TRI,
// FGRID, NASTRAN, CFD++ and, for flow solvers, Cobalt, EnSight Gold,
// OpenFOAM polyMesh, Fluent case, FieldView, GAMBIT neutral and NSU3D (VGRID
// by direct call), with backup, summary and compression; the face-based
// forms take the unique faces of a volume grid. The DO_RU surface and volume
// quality statistics and their data files are in do_ru.h.
//
// File names
// ----------
// A file name is read as five consecutive pieces,
//
//    File_Name = Case_Name + mode + format + type + compression
//
// as in "run/wing.tmp.b8.ugrid.gz": case "run/wing", mode ".tmp", format
// ".b8", type ".ugrid", compression ".gz". Every piece but the case may be
// empty, and each is found by matching the suffixes of one registry table in
// the base name (the directory always belongs to the case). A suffix S
// matches where the base name holds S followed by "." or by its end; of the
// rows of a table that match, the one whose match lies nearest the end of
// the name wins (ties: the earlier row). The pieces must then stand in the
// order above at the end of the name, else the name is refused (633).
//
// Format codes: 1 text, or a binary layout fixed by the type; 2 Fortran
// records of doubles; 3 Fortran records of floats; 4 raw binary doubles; 5
// raw binary floats. Negative: the same in little-endian byte order. The name
// check hands the sign to ug_set_byte_order, which the binary writers follow.
//
// Grid arrays follow the family's conventions: 1-based (entry 0 unused),
// per-face arrays over the trias first, then the quads; per-element arrays
// over tets, pyramids, prisms, hexes.
#ifndef DU_DE_H
#define DU_DE_H

#include "ug.h"

#include <cstdio>
#include <string>

class UG_Atomic_File_Set; // ug_atomic_file.h

// ---------------------------------------------------------------------------
// The file-type registry
// ---------------------------------------------------------------------------
//
// Four tables, each a set of parallel arrays with a capacity (slots
// allocated) and a count (slots in use), searched in insertion order. Labels
// hold at most 80 characters, suffixes 20 (both cut to fit); descriptions are
// heap strings owned by the registry. A type's flag word is read + 2 write +
// 4 TMP-mode allowed + 8 format suffix allowed + 16 (a per-type property that
// is stored and returned, tested by nothing here).
struct DU_DE_Param_Struct {
  INT_ Max_File_Types = 0, Number_of_File_Types = 0;
  INT_ *File_Type_Code = nullptr;
  INT_ *File_Type_Flag = nullptr;
  char (*File_Type_Label)[81] = nullptr;
  char **File_Type_Description = nullptr;
  char (*File_Type_Suffix)[21] = nullptr;

  INT_ Max_File_Formats = 0, Number_of_File_Formats = 0;
  INT_ *File_Format_Code = nullptr;
  char (*File_Format_Label)[81] = nullptr;
  char **File_Format_Description = nullptr;
  char (*File_Format_Suffix)[21] = nullptr;

  INT_ Max_File_Modes = 0, Number_of_File_Modes = 0;
  INT_ *File_Mode_Code = nullptr;
  char (*File_Mode_Label)[81] = nullptr;
  char **File_Mode_Description = nullptr;
  char (*File_Mode_Suffix)[21] = nullptr;

  INT_ Max_File_Compressions = 0, Number_of_File_Compressions = 0;
  char (*File_Compression_Label)[81] = nullptr;
  char **File_Compression_Description = nullptr;
  char (*File_Compression_Suffix)[21] = nullptr;
};

// Allocates a registry with empty tables (100 type slots, 10 of each other
// kind) into *Param. 0; 100603 (no record, *Param null) or 100604 (a table
// missing; the caller frees *Param with du_de_free_param).
[[nodiscard]] int du_de_malloc_param(DU_DE_Param_Struct **Param);
// Grows each table whose count exceeds its capacity to floor(1.25 x
// capacity), rows kept. 0 or 100614 (the table keeps its old arrays).
[[nodiscard]] int du_de_realloc_param(DU_DE_Param_Struct *Param);
// Frees every description, table and the record; null is ignored.
void du_de_free_param(DU_DE_Param_Struct *Param);

// Append one row (growing the table first when it is full). Errors: growth
// 100614; the description copy 100611 (types), 100612 (formats), 100613
// (modes), 100615 (compressions).
[[nodiscard]] int du_de_set_file_type_param_struct(const char *Suffix, const char *Label,
                                                   const char *Description, INT_ Code, INT_ Read, INT_ Write,
                                                   INT_ TMP, INT_ Formats, INT_ Property_16,
                                                   DU_DE_Param_Struct *Param);
[[nodiscard]] int du_de_set_file_format_param_struct(const char *Suffix, const char *Label,
                                                     const char *Description, INT_ Code,
                                                     DU_DE_Param_Struct *Param);
[[nodiscard]] int du_de_set_file_mode_param_struct(const char *Suffix, const char *Label,
                                                   const char *Description, INT_ Code,
                                                   DU_DE_Param_Struct *Param);
[[nodiscard]] int du_de_set_file_compression_param_struct(const char *Suffix, const char *Label,
                                                          const char *Description, DU_DE_Param_Struct *Param);

// Fills the registry: type rows whose kind selector (functions, geometry,
// grids, sources) and dimension selector (two_d, three_d) are both 1; every
// format, mode and compression row. Rows of outside libraries (CGNS, MESH,
// SOL) only while their read or write slot is filled. 0 or the first error.
[[nodiscard]] int du_de_initialize_param(INT_ Two_D, INT_ Three_D, INT_ Functions, INT_ Geometry, INT_ Grids,
                                         INT_ Sources, DU_DE_Param_Struct *Param);

// Splits and checks a file name (see above). File_Name loses a trailing "."
// and, with the input check, may gain the compression suffix of the file
// found on disk. Outputs: the case and the four suffixes ("" where none), the
// type code (0 when no type matched), the signed format code, the mode (0
// standard, 1 TMP) and the type's flag word; every output pointer may be
// null. Input_Check_Flag: 0 a name to write; 1 a file to read (it must open,
// as it is or with ".bz2", ".gz" or ".Z" appended); 2 as 1 but without the
// report of 611. Dimension_Flag 2 or 3 keeps only that dimension's types.
// Sets the file byte order from the format. 0, or 600, 611, 633 to 637, or
// the registry's allocation error (each reported).
[[nodiscard]] int du_de_file_info(std::string &File_Name, std::string *Case_Name,
                                  std::string *Compression_Suffix, std::string *Format_Suffix,
                                  std::string *Mode_Suffix, std::string *File_Type, INT_ Input_Check_Flag,
                                  INT_ Dimension_Flag, INT_ *File_Type_Code, INT_ *File_Format,
                                  INT_ *File_Mode, INT_ *File_Type_Flag);

// The build date ("mm/dd/yy @ hh:mmAM"), the build platform (system, release,
// processor), the version date and the version number, each into a caller
// buffer of at least 41 bytes (at most 40 characters copied). Returns 0.
[[nodiscard]] int du_de_version(char *Compile_Date, char *Compile_OS, char *Version_Date,
                                char *Version_Number);

// ---------------------------------------------------------------------------
// Writing a grid by file name
// ---------------------------------------------------------------------------

// Writes a grid (boundary faces and optional volume elements) in the form
// its name's suffixes ask for. Message_Flag >= 1 prints the "DU_DE    :
// OUTPUT GRID" lines and the summary. Surf_Grid_BC_Flag,
// Surf_Reconnection_Flag, Vol_ID_Flag, Initial_Normal_Spacing and
// BL_Thickness may be null; every other array must hold its items.
//
// Nothing is left half-written: the grid goes to a temporary name beside the
// output and is renamed once the writer (and the compression the name asks
// for, run in the foreground) succeeded; a failure leaves any earlier file as
// it was (an existing file is still copied to "<name>.bak" first, in the
// standard mode). The multi-file forms (".face", ".cfd++", ".foam") write
// every file of the set first and then put them in place together
// (UG_Atomic_File_Set): a failure leaves the former set whole. A form that
// makes its own files asked for compressed (".face.gz" and the like) is
// written in a folder of its own beside the name, compressed there and put
// in place with its companions as one set; the plain file the compression
// replaces goes with the former set. Counts and node numbers are checked
// before anything is touched.
//
// Forms that cannot hold every element of the grid refuse it (615, naming
// the element type) rather than write a part: FGRID (".fgrid") and the
// TetGen set (".face") hold trias and tetrahedra only, so a grid with quad
// faces, pyramids, prisms or hexahedra is refused.
//
// Returns 0; -1 (silently) for a registered type that is not a 3-D grid or
// surface; the error of du_de_file_info when the name is refused; 615 for
// every other failure (reported).
[[nodiscard]] int du_de_write_grid_file(
    const std::string &File_Name, INT_ Message_Flag, INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes,
    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_Grid_BC_Flag,
    const INT_ *Surf_ID_Flag, const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Quad_Connectivity,
    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag,
    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, const double *Coordinates, const double *Initial_Normal_Spacing,
    const double *BL_Thickness);

// As du_de_write_grid_file, with every file made in Folder: File_Name is
// the name within it, and what the files record of their case (EnSight's
// geometry line, a side file's name) is read from File_Name alone, as if
// Folder were the working folder. For a caller that writes a set into a
// folder of its own (a UG_Atomic_Folder) without changing the process's
// working folder (which every thread shares), and then moves the files into
// the folder that holds it: the messages name each file there, where the
// user will look for it, never by the hidden folder.
[[nodiscard]] int du_de_write_grid_file_in(
    const std::string &Folder, const std::string &File_Name, INT_ Message_Flag, INT_ Number_of_BL_Vol_Tets,
    INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
    INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
    const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, const INT_ *Surf_Reconnection_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, const double *Coordinates, const double *Initial_Normal_Spacing,
    const double *BL_Thickness);

// What the writer of a grid file type (the type suffix and signed format
// code du_de_file_info gives, e.g. ".ugrid" and -4) can hold, as a sum of
// DU_DE_HOLDS_* bits: the boundary faces, tetrahedra, the other element
// kinds (pyramids, prisms, hexahedra), and quad faces met by two triangles
// on the other side (a hexahedral core's split faces), which the
// face-based forms cannot pair. 0 for a type no writer takes, or a format
// its writer refuses.
enum DU_DE_Holds {
  DU_DE_HOLDS_BOUNDARY = 1,
  DU_DE_HOLDS_TETS = 2,
  DU_DE_HOLDS_MIXED = 4,
  DU_DE_HOLDS_SPLIT_FACES = 8
};
INT_ du_de_grid_file_holds(const std::string &Type_Suffix, INT_ File_Format);

// Releases three arrays with ug_free (each may be null).
void du_de_free_node(double *Array_1, double *Array_2, double *Array_3);

// ---------------------------------------------------------------------------
// CGNS slots
// ---------------------------------------------------------------------------
// An outside CGNS library may serve ".cgns" files through these two slots;
// nothing in this system fills them. While both are empty the registry has no
// ".cgns" row, so such a name is refused by the name check.

// Reader: file name, task flag, then the addresses of the boundary-node
// count, the BL-tet count, the seven counts and the 13 arrays of a grid in
// the order of du_de_write_grid_file.
using DU_DE_CGNS_Read_Grid =
    int (*)(const char *File_Name, INT_ Task_Flag, INT_ *Number_of_Bnd_Nodes, INT_ *Number_of_BL_Vol_Tets,
            INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
            INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
            INT_ *Number_of_Vol_Tets, INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag,
            INT_ **Surf_Reconnection_Flag, INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
            INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag, INT_ **Vol_Pent_5_Connectivity,
            INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Tet_Connectivity, double **Coordinates,
            double **Initial_Normal_Spacing, double **BL_Thickness);
// Writer: case name, output name, then arguments 3 to 23 of
// du_de_write_grid_file in their order.
using DU_DE_CGNS_Write_Grid =
    int (*)(const char *Case_Name, const char *Output_Name, INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes,
            INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
            INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
            const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
            const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Tria_Connectivity,
            const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
            const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity, const double *Coordinates,
            const double *Initial_Normal_Spacing, const double *BL_Thickness);

// Fill (or, with null, empty) a slot. The slot keeps the function until it
// is replaced.
void du_de_cgns_register_read_grid(DU_DE_CGNS_Read_Grid function);
void du_de_cgns_register_write_grid(DU_DE_CGNS_Write_Grid function);
// 0 both slots empty, 1 read only, 2 write only, 3 both.
INT_ du_de_cgns_grid_lib_check();
// Calls the read slot with the same arguments and returns its result; 1
// after "*** ERROR : unknown input grid file type ***" when it is empty.
[[nodiscard]] int
du_de_read_cgns_grid(const std::string &File_Name, INT_ Task_Flag, INT_ *Number_of_Bnd_Nodes,
                     INT_ *Number_of_BL_Vol_Tets, INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads,
                     INT_ *Number_of_Surf_Trias, INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5,
                     INT_ *Number_of_Vol_Pents_6, INT_ *Number_of_Vol_Tets, INT_ **Surf_Grid_BC_Flag,
                     INT_ **Surf_ID_Flag, INT_ **Surf_Reconnection_Flag, INT_ **Surf_Quad_Connectivity,
                     INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                     INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                     INT_ **Vol_Tet_Connectivity, double **Coordinates, double **Initial_Normal_Spacing,
                     double **BL_Thickness);
// Calls the write slot with the same arguments and returns its result; 1
// after "*** ERROR : unknown output grid file type ***" when it is empty.
[[nodiscard]] int du_de_write_cgns_grid(
    const std::string &Case_Name, const std::string &Output_Name, INT_ Number_of_BL_Vol_Tets,
    INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
    INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
    const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
    const INT_ *Surf_Reconnection_Flag, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, const double *Coordinates, const double *Initial_Normal_Spacing,
    const double *BL_Thickness);

// ---------------------------------------------------------------------------
// Writers of the outside formats
// ---------------------------------------------------------------------------
// Writers on a stream write into a stream the dispatch opened (and closes);
// File_Format is the absolute format code 1 to 5. Every print, binary write
// and the final flush is checked: a failure reports the writer's one line
// ("*** ERROR : error writing ... ***") and returns 1; what was written
// stays. *Number_of_Bnd_Nodes receives the count of nodes written.

// Cart3D TRI: the nodes of the trias (in increasing node order, numbered 1..NB
// in the file) and the trias with their surface IDs. 0, 1, or the error of
// ru3_bnd_nodes.
[[nodiscard]] int du_de_write_cart3d(FILE *Grid_File, INT_ File_Format, INT_ *Number_of_Bnd_Nodes,
                                     INT_ Number_of_Nodes, INT_ Number_of_Surf_Trias,
                                     const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                                     const double *Coordinates);

// FGRID: all nodes, the trias with their surface IDs and the tets. 0 or 1.
[[nodiscard]] int du_de_write_fgrid(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                                    const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                                    const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// The CFD++ binary file set "cellsin.bin", "nodesin.bin" and "exbcsin.bin" in
// Directory ("" for the current one), put in place together once all three
// are complete (a failure leaves the former set). Node numbers in the files are 0-based; surface IDs
// become boundary numbers 1, 2, ... in increasing order. A grid without
// volume elements is refused before any file is made. 0 or 1.
[[nodiscard]] int du_de_write_cfdpp(const std::string &Directory, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                    const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                                    const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// NASTRAN bulk data: GRID* nodes, CTRIA3/CQUAD4 faces, CTETRA, CPENTA (a
// pyramid as a wedge with its last node repeated) and CHEXA solids, with "$"
// comment records of the counts and flags (and, for a surface grid, the
// per-node spacing and thickness). The five optional arrays may be null.
// 0 or 1.
[[nodiscard]] int du_de_write_nas(FILE *Grid_File, INT_ Number_of_BL_Vol_Tets, INT_ Number_of_Nodes,
                                  INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                  INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                  INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                  const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                  const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Reconnection_Flag,
                                  const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                  const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                                  const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                  const double *Coordinates, const double *Initial_Normal_Spacing,
                                  const double *BL_Thickness);

// TetGen POLY: the boundary nodes (numbered 1..NB in increasing node order)
// and the faces as facets with their surface IDs. 0, 1 or the error of
// ru3_bnd_nodes.
[[nodiscard]] int du_de_write_poly(FILE *Grid_File, INT_ *Number_of_Bnd_Nodes, INT_ Number_of_Nodes,
                                   INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                   const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                   const INT_ *Surf_Tria_Connectivity, const double *Coordinates);

// TetGen file set Case_Name + ".node", ".ele" (only with tets; without, an
// earlier ".ele" is removed with the set) and ".face" (the trias; the format
// has no quads), put in place together once all are complete (a failure
// leaves the former set). Surf_ID_Flag is not used. 0 or
// 1.
[[nodiscard]] int du_de_write_tetgen(const std::string &Case_Name, INT_ Number_of_Nodes,
                                     INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                                     const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                                     const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// STL of the boundary faces, ASCII (format 1: one "solid ID<n>" per surface
// ID) or binary floats (format 5); quads become two facets. Facets come by
// surface ID in increasing order, trias then quads. A facet of zero area gets
// the normal 0 0 0. 0, 1 or the error of ru3_bnd_nodes.
[[nodiscard]] int du_de_write_stl(FILE *Grid_File, INT_ File_Format, INT_ *Number_of_Bnd_Nodes,
                                  INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                  const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                  const INT_ *Surf_Tria_Connectivity, const double *Coordinates);

// ---------------------------------------------------------------------------
// Unique faces of a volume grid (for the face-based writers)
// ---------------------------------------------------------------------------
// Cells are numbered from 1: tets, then pyramids, prisms, hexes. Every face
// of every cell and every boundary face becomes one record: a tria record is
// five ints (three nodes ascending, owner, orientation flag), a quad record
// six (four nodes in canonical order: the smallest, the smaller of its two
// neighbours, the opposite node, the larger neighbour; owner, flag). The
// owner is the cell number, or minus the surface ID for a boundary face; the
// flag is 1 when the record's node order runs against the owner's listing.
// On success records 2k and 2k + 1 (0-based) of each array are the two sides
// of one face, the smaller owner first, the arrays sorted by nodes, then
// owner. A quad face covered by two trias of the cells across (a split face)
// is answered by two tria records of the quad's cell and leaves the quad
// array. Outputs: the tria and quad face counts, the number of distinct
// surface IDs, the count of boundary faces per ID (indexed 0 to the largest
// ID) and the two record arrays; all three arrays are the caller's to
// ug_free. Returns 0; 347 no cells; 348 a surface ID below 1 (with a line
// naming the face); 349 a record left without its other side; 100317.
[[nodiscard]] int ru3_extract_faces_from_volume_elements(
    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, INT_ *Number_of_Tria_Faces, INT_ *Number_of_Quad_Faces,
    INT_ *Number_of_Surf_IDs, INT_ **Surf_ID_Count, INT_ **Tria_Face_Records, INT_ **Quad_Face_Records);
// The same, with the same arguments (the entry the OpenFOAM writer calls).
[[nodiscard]] int ru3_extract_faces_from_volume_elements_cpp(
    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
    const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
    const INT_ *Vol_Tet_Connectivity, INT_ *Number_of_Tria_Faces, INT_ *Number_of_Quad_Faces,
    INT_ *Number_of_Surf_IDs, INT_ **Surf_ID_Count, INT_ **Tria_Face_Records, INT_ **Quad_Face_Records);

// Cobalt face-based grid (big-endian Fortran records): the counts, the
// nodes, then each tria face and each quad face with its nodes and its two
// sides (cell numbers, minus the surface ID on the boundary), the side whose
// listing runs along the written node order first. 0 or 1.
[[nodiscard]] int du_de_write_cobalt(FILE *Grid_File, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                                     INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                                     INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                                     INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                                     const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                                     const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                                     const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                     const double *Coordinates);

// EnSight Gold geometry, "C Binary" (big-endian): one part per surface ID
// and face kind (IDs ascending, trias before quads), each with its own nodes
// numbered in ascending grid order, then an "Entire Mesh" part of all nodes
// and the volume elements. Beside it, named after Case_Name: the node map
// Case_Name + ".ensight.nmap" (the surface parts' nodes in grid numbers)
// and the case file Case_Name + ".case". With Set (the set that holds the geometry
// file), the two are added to it and go in place when the caller commits
// it, so the three files change together; without it they are committed
// together here. With Folder, the companions are made in it (Folder /
// Case_Name + ...) while the geometry still records Case_Name as given.
// 0 or 1.
[[nodiscard]] int du_de_write_egrid(FILE *Grid_File, const std::string &Case_Name, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                    const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                                    const INT_ *Vol_Tet_Connectivity, const double *Coordinates,
                                    UG_Atomic_File_Set *Set = nullptr, const std::string &Folder = {});

// OpenFOAM polyMesh: the files "points", "faces", "owner", "neighbour" and
// "boundary" in Directory ("" for the current one), put in place together
// once all five are complete (a failure leaves the former set). Cells are numbered
// by a breadth-first search from the first cell; interior faces come by
// owner, then neighbour (owner < neighbour), every face turned to point out
// of its owner; the boundary faces form one patch per surface ID, the
// largest ID first ("fixedWalls" when there is one patch, else
// "fixedWalls_<ID>"). 0 or 1.
[[nodiscard]] int du_de_write_OpenFOAM(
    const std::string &Directory, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
    const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
    const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
    const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity, const double *Coordinates);
// The same, with the same arguments.
[[nodiscard]] int du_de_write_OpenFOAM_cpp(
    const std::string &Directory, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
    const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
    const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
    const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// GAMBIT neutral file (revision 1.2.1): control section, nodes, elements
// (numbered tets, pyramids, prisms, hexes), one element group per element
// kind present, and one boundary set per surface ID and face kind (IDs
// ascending, trias first) naming the element and local face of each
// boundary face. 0; 1 (a write failed, or a boundary face lies on no
// element: always so for a grid without volume elements); or the error of
// ru3_ielibfm.
[[nodiscard]] int du_de_write_gambit(FILE *Grid_File, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                                     INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                                     INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                                     INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag,
                                     const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                                     const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                                     const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                     const double *Coordinates);

// FieldView unstructured grid, version 3.0: ASCII (File_Format 1) or binary
// 4-byte ints and floats (5; any other format is refused). One boundary
// type "patch  <ID>" per surface ID 1 to the largest (IDs below 1 are
// refused before anything is written); a grid without volume elements gets
// one degenerate tet on node 1. 0 or 1.
[[nodiscard]] int du_de_write_fvuns(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                    const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                                    const INT_ *Vol_Tet_Connectivity, const double *Coordinates);
// A text as an 80-byte field (its first 80 characters, zero bytes after).
void fwrite_str80(const std::string &String, FILE *File);
// Binary FieldView element header: the base code of Element_Type (1 tet, 2
// hex, 3 prism, 4 pyramid) with 3 wall bits per face (Wall_Info, one per
// face, may be null); 0 for a type outside 1..4 or a wall code above 7.
INT_ fv_encode_elem_header(INT_ Element_Type, const INT_ *Wall_Info);

// NSU3D mixed-element grid: counts, then columns (one value per element of
// a kind) of element nodes, coordinates, boundary faces and their tags, as
// text (File_Format 1, 20 values to a line, each column ending its line) or
// one record per column (2 to 5: Fortran or raw, 8- or 4-byte reals).
// Surf_ID_Flag must already be numbered 1..nid (the dispatch renumbers).
// 0 or 1.
[[nodiscard]] int du_de_write_nsu3d(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                    INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                    const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                                    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                                    const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                                    const INT_ *Vol_Tet_Connectivity, const double *Coordinates);

// VGRID: the tets and coordinates as two Fortran records on Grid_File (the
// first Number_of_BL_Vol_Tets tets are the boundary layer's), and beside it
// Case_Name + ".bc" (the boundary trias with their surface IDs) and
// Case_Name + ".mapbc" (one line "<ID> 0" per distinct surface ID,
// ascending). With Set (the set that holds the grid file) the two are added
// to it, to go in place with the grid when the caller commits it; without
// it they are committed together here. No file name suffix selects this
// writer. 0 or 1.
[[nodiscard]] int du_de_write_vgrid(FILE *Grid_File, const std::string &Case_Name, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Tets,
                                    INT_ Number_of_BL_Vol_Tets, const INT_ *Surf_ID_Flag,
                                    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                    const double *Coordinates, UG_Atomic_File_Set *Set = nullptr);

// Fluent case file: text section headers around binary blocks (host byte
// order, announced by the machine-configuration line) of cell types,
// interior faces, boundary faces zone by zone (one zone per surface ID,
// faces in their order) and node coordinates. Zone types: 3 (wall), 2 where
// a face of the ID carries a transparent BC flag (Surf_Grid_BC_Flag may be
// null), or as Case_Name + ".fluent.bc" lines "(<section> (<ID> <bc name>
// <zone name>)())" set them; else Case_Name + ".tags" lines name wall
// zones. A side-file line missing an item or naming an ID outside 1..nid
// is refused. Windows systems are refused. 0 or 1.
[[nodiscard]] int du_de_write_fluent(FILE *Grid_File, const std::string &Case_Name, INT_ Number_of_Nodes,
                                     INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                                     INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5,
                                     INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                                     const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                     const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                                     const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                                     const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                                     const double *Coordinates);
// Comparators of the set-aside boundary faces (trias: 3 nodes, c0, c1, ID;
// quads: 4 nodes, c0, c1, ID) by surface ID alone: -1, 0 or 1.
[[nodiscard]] int du_de_bnd_tria_sort(const void *a, const void *b);
[[nodiscard]] int du_de_bnd_quad_sort(const void *a, const void *b);
void du_de_swap_int(INT_ *a, INT_ *b);

#endif
