// The DU_DE file-type registry and the reading of file names by it.
//
// The registry lives only inside one call of du_de_file_info: it is built,
// searched and freed on every call, so the tables below are the single
// source of what the library knows about file names.
#include "du_de.h"

#include "ru3_file.h"

#include <cstring>

namespace
{

// Starting sizes in rows, not limits. The setters ask du_de_realloc_param for a larger table when
// a row would not fit. The nine format rows, two mode rows and four compression rows registered
// below fit in 10, so those tables start large enough.
constexpr INT_ Type_Capacity = 100;
constexpr INT_ Table_Capacity = 10;

// Fills a fixed-size field whose full size, terminator included, is given. strncpy writes no
// terminator when the text fills the space, so the last byte is set by hand. Longer text is cut
// silently: a 21-byte suffix field keeps 20 characters. A null text becomes an empty string.
void copy_field(char *field, std::size_t size, const char *text)
{
  std::strncpy(field, text ? text : "", size - 1);
  field[size - 1] = '\0';
}

// A heap copy of a description (counted memory); null on failure.
char *copy_text(const char *text)
{
  INT_ error = 0;
  // The terminator is counted, so an empty or null description still asks for one byte and yields
  // a real pointer. The setters can therefore read a null result as failure.
  const std::size_t n = std::strlen(text ? text : "") + 1;
  char *copy = static_cast<char *>(ug_malloc(&error, n));
  if (copy)
    std::memcpy(copy, text ? text : "", n);
  return copy;
}

// Resizes one array to capacity entries. T may itself be a fixed-size char array, as in the suffix
// and label tables, so sizeof(T) is then the size of a whole text field. The pointer is replaced
// only on success, so on failure the struct still holds the old one.
template <class T> bool grow(T *&array, INT_ capacity)
{
  INT_ error = 0;
  T *grown = static_cast<T *>(ug_realloc(&error, array, ug_entries(capacity) * sizeof(T)));
  if (error || !grown)
    return false;
  array = grown;
  return true;
}

// First allocation of one table column. The result is stored even when it is null, and the caller
// judges success by the shared error variable.
template <class T> void take(T *&array, INT_ capacity, INT_ *error)
{
  array = static_cast<T *>(ug_malloc(error, ug_entries(capacity) * sizeof(T)));
}

} // namespace

// Makes an empty registry: the struct itself, then one array per column of each table. The row
// counts are not set here, so the setters start from the values the struct gives itself on
// construction.
int du_de_malloc_param(DU_DE_Param_Struct **Param)
{
  INT_ error = 0;
  void *block = ug_malloc(&error, sizeof(DU_DE_Param_Struct));
  // The caller's pointer is cleared on this path, which du_de_free_param accepts, so cleanup needs
  // no special case.
  if (!block) {
    *Param = nullptr;
    return ug_error(100603, "unable to allocate space for DU_DE parameter structure");
  }
  // The block is raw memory, so the struct is constructed in place and its member initialisers
  // run. du_de_free_param has the matching explicit destructor call. The pointer is handed out
  // before the columns are allocated, so that the caller can free a registry that was only partly
  // built.
  DU_DE_Param_Struct *p = new (block) DU_DE_Param_Struct;
  *Param = p;
  error = 0;
  take(p->File_Type_Code, Type_Capacity, &error);
  take(p->File_Type_Flag, Type_Capacity, &error);
  take(p->File_Type_Label, Type_Capacity, &error);
  take(p->File_Type_Description, Type_Capacity, &error);
  take(p->File_Type_Suffix, Type_Capacity, &error);
  take(p->File_Format_Code, Table_Capacity, &error);
  take(p->File_Format_Label, Table_Capacity, &error);
  take(p->File_Format_Description, Table_Capacity, &error);
  take(p->File_Format_Suffix, Table_Capacity, &error);
  take(p->File_Mode_Code, Table_Capacity, &error);
  take(p->File_Mode_Label, Table_Capacity, &error);
  take(p->File_Mode_Description, Table_Capacity, &error);
  take(p->File_Mode_Suffix, Table_Capacity, &error);
  take(p->File_Compression_Label, Table_Capacity, &error);
  take(p->File_Compression_Description, Table_Capacity, &error);
  take(p->File_Compression_Suffix, Table_Capacity, &error);
  // Nothing is released here on failure. The caller already holds the struct and must pass it to
  // du_de_free_param, as the owner object in du_de_file_info does.
  if (error)
    return ug_error(100604, "unable to allocate space for DU_DE parameter structure");
  // The capacities are recorded only after the column allocations have passed the check, because
  // the setters trust them when deciding whether row i can be written.
  p->Max_File_Types = Type_Capacity;
  p->Max_File_Formats = p->Max_File_Modes = p->Max_File_Compressions = Table_Capacity;
  return 0;
}

// Grows each table whose row count exceeds its capacity, and leaves the others alone. A setter
// triggers this by raising its count for the length of the call. Each call grows a table by one
// step only, which suffices because rows are added one at a time.
int du_de_realloc_param(DU_DE_Param_Struct *p)
{
  // A table is grown only as a whole: its capacity changes once every one of
  // its arrays has the new size.
  auto next = [](INT_ capacity) { return static_cast<INT_>(capacity * 1.25); };
  // If a later column fails to grow, the earlier ones stay larger than the recorded capacity. That
  // does no harm: the old capacity still holds for all of them, and a later call can resize them
  // again.
  if (p->Number_of_File_Types > p->Max_File_Types) {
    // The product is truncated, so 100 becomes 125 and 10 becomes 12. A capacity below 4 would not
    // grow at all (3 * 1.25 gives 3), so the starting capacities must not be set that low.
    const INT_ n = next(p->Max_File_Types);
    if (!grow(p->File_Type_Code, n) || !grow(p->File_Type_Flag, n) || !grow(p->File_Type_Label, n) ||
        !grow(p->File_Type_Description, n) || !grow(p->File_Type_Suffix, n))
      return ug_error(100614, "unable to reallocate space for DU_DE parameter structure");
    p->Max_File_Types = n;
  }
  if (p->Number_of_File_Formats > p->Max_File_Formats) {
    const INT_ n = next(p->Max_File_Formats);
    if (!grow(p->File_Format_Code, n) || !grow(p->File_Format_Label, n) ||
        !grow(p->File_Format_Description, n) || !grow(p->File_Format_Suffix, n))
      return ug_error(100614, "unable to reallocate space for DU_DE parameter structure");
    p->Max_File_Formats = n;
  }
  if (p->Number_of_File_Modes > p->Max_File_Modes) {
    const INT_ n = next(p->Max_File_Modes);
    if (!grow(p->File_Mode_Code, n) || !grow(p->File_Mode_Label, n) || !grow(p->File_Mode_Description, n) ||
        !grow(p->File_Mode_Suffix, n))
      return ug_error(100614, "unable to reallocate space for DU_DE parameter structure");
    p->Max_File_Modes = n;
  }
  // Compressions have no code column: they are known by their suffix alone, so three arrays grow
  // here instead of four.
  if (p->Number_of_File_Compressions > p->Max_File_Compressions) {
    const INT_ n = next(p->Max_File_Compressions);
    if (!grow(p->File_Compression_Label, n) || !grow(p->File_Compression_Description, n) ||
        !grow(p->File_Compression_Suffix, n))
      return ug_error(100614, "unable to reallocate space for DU_DE parameter structure");
    p->Max_File_Compressions = n;
  }
  return 0;
}

// Releases the whole registry, including one whose allocation stopped halfway. A null pointer is
// accepted.
void du_de_free_param(DU_DE_Param_Struct *p)
{
  if (!p)
    return;
  // Each description is a separate heap copy, so the texts must go before the array that holds
  // their pointers. Only entries below the row count are visited, since those above it were never
  // filled in. A missing array skips the loop.
  auto free_texts = [](char **texts, INT_ n) {
    if (texts)
      for (INT_ i = 0; i < n; ++i)
        ug_free(texts[i]);
    ug_free(texts);
  };
  free_texts(p->File_Type_Description, p->Number_of_File_Types);
  free_texts(p->File_Format_Description, p->Number_of_File_Formats);
  free_texts(p->File_Mode_Description, p->Number_of_File_Modes);
  free_texts(p->File_Compression_Description, p->Number_of_File_Compressions);
  // Suffixes and labels are stored inside their arrays, so one call frees a whole column, unlike
  // the descriptions above.
  ug_free(p->File_Type_Code);
  ug_free(p->File_Type_Flag);
  ug_free(p->File_Type_Label);
  ug_free(p->File_Type_Suffix);
  ug_free(p->File_Format_Code);
  ug_free(p->File_Format_Label);
  ug_free(p->File_Format_Suffix);
  ug_free(p->File_Mode_Code);
  ug_free(p->File_Mode_Label);
  ug_free(p->File_Mode_Suffix);
  ug_free(p->File_Compression_Label);
  ug_free(p->File_Compression_Suffix);
  // The struct was built by placement new in a ug_malloc block, so it is destroyed explicitly and
  // its memory is then returned through ug_free. A plain delete would not match that allocation.
  p->~DU_DE_Param_Struct();
  ug_free(p);
}

// The four setters append at index count. The count is raised only once the
// row is complete, so that a failed row leaves nothing half-made for
// du_de_free_param to trip over.
int du_de_set_file_type_param_struct(const char *Suffix, const char *Label, const char *Description,
                                     INT_ Code, INT_ Read, INT_ Write, INT_ TMP, INT_ Formats,
                                     INT_ Property_16, DU_DE_Param_Struct *p)
{
  const INT_ i = p->Number_of_File_Types;
  // The table is full. du_de_realloc_param grows a table only when its count exceeds its capacity,
  // so the count is raised for the call and put back at once, whether or not the call succeeded.
  // With 100 rows and capacity 100, the count becomes 101 and the capacity 125.
  if (i >= p->Max_File_Types) {
    p->Number_of_File_Types = i + 1;
    const int status = du_de_realloc_param(p);
    p->Number_of_File_Types = i;
    if (status)
      return status;
  }
  // The one step that can still fail comes before any write to the row. If it fails, the count is
  // unchanged and the row does not exist for readers or for du_de_free_param.
  char *description = copy_text(Description);
  if (!description)
    return ug_error(100611, "unable to allocate space for DU_DE parameters");
  p->File_Type_Description[i] = description;
  copy_field(p->File_Type_Suffix[i], 21, Suffix);
  copy_field(p->File_Type_Label[i], 81, Label);
  p->File_Type_Code[i] = Code;
  // Packs five yes/no answers into bits, so each argument must be exactly 0 or 1; a larger value
  // would spill into its neighbour's bit. The 3D .ugrid row gives 1+2+4+8+16 = 31, the 3D .fgrid
  // row 1+2+8 = 11. du_de_file_info tests bit 4 for TMP mode and bit 8 for a choice of formats.
  p->File_Type_Flag[i] = Read + 2 * Write + 4 * TMP + 8 * Formats + 16 * Property_16;
  p->Number_of_File_Types = i + 1;
  return 0;
}

int du_de_set_file_format_param_struct(const char *Suffix, const char *Label, const char *Description,
                                       INT_ Code, DU_DE_Param_Struct *p)
{
  // Same scheme as the type setter: borrow a higher count to force growth, copy the description
  // first, and raise the count last. An eleventh format would take the capacity from 10 to 12.
  const INT_ i = p->Number_of_File_Formats;
  if (i >= p->Max_File_Formats) {
    p->Number_of_File_Formats = i + 1;
    const int status = du_de_realloc_param(p);
    p->Number_of_File_Formats = i;
    if (status)
      return status;
  }
  char *description = copy_text(Description);
  if (!description)
    return ug_error(100612, "unable to allocate space for DU_DE parameters");
  p->File_Format_Description[i] = description;
  copy_field(p->File_Format_Suffix[i], 21, Suffix);
  copy_field(p->File_Format_Label[i], 81, Label);
  p->File_Format_Code[i] = Code;
  p->Number_of_File_Formats = i + 1;
  return 0;
}

int du_de_set_file_mode_param_struct(const char *Suffix, const char *Label, const char *Description,
                                     INT_ Code, DU_DE_Param_Struct *p)
{
  // The first mode added becomes row 0, whose label du_de_file_info uses when a name carries no
  // mode suffix, so the standard mode has to be registered first.
  const INT_ i = p->Number_of_File_Modes;
  if (i >= p->Max_File_Modes) {
    p->Number_of_File_Modes = i + 1;
    const int status = du_de_realloc_param(p);
    p->Number_of_File_Modes = i;
    if (status)
      return status;
  }
  char *description = copy_text(Description);
  if (!description)
    return ug_error(100613, "unable to allocate space for DU_DE parameters");
  p->File_Mode_Description[i] = description;
  copy_field(p->File_Mode_Suffix[i], 21, Suffix);
  copy_field(p->File_Mode_Label[i], 81, Label);
  p->File_Mode_Code[i] = Code;
  p->Number_of_File_Modes = i + 1;
  return 0;
}

int du_de_set_file_compression_param_struct(const char *Suffix, const char *Label, const char *Description,
                                            DU_DE_Param_Struct *p)
{
  // The order in which compressions are added matters later: du_de_file_info tries their suffixes
  // in this order when an input file does not open under its plain name.
  const INT_ i = p->Number_of_File_Compressions;
  if (i >= p->Max_File_Compressions) {
    p->Number_of_File_Compressions = i + 1;
    const int status = du_de_realloc_param(p);
    p->Number_of_File_Compressions = i;
    if (status)
      return status;
  }
  char *description = copy_text(Description);
  if (!description)
    return ug_error(100615, "unable to allocate space for DU_DE parameters");
  p->File_Compression_Description[i] = description;
  copy_field(p->File_Compression_Suffix[i], 21, Suffix);
  copy_field(p->File_Compression_Label[i], 81, Label);
  p->Number_of_File_Compressions = i + 1;
  return 0;
}

namespace
{

// Kinds of type rows, for the selectors of du_de_initialize_param.
enum Kind { Geometry, Source, Grid, Function };

// Which outside-library slot a row depends on (the row is present only
// while that slot is filled).
enum Hook { None, Cgns, Mesh3, Mesh2, Sol3, Sol2 };

// One file type as written in the table below. du_de_initialize_param filters these rows by kind,
// dimension and hook, and copies those that pass into the registry.
struct TypeRow {
  // Includes the leading dot and may hold further dots, as in .cobalt.grd. At most 20 characters
  // survive the copy into the registry.
  const char *suffix;
  Kind kind;
  // A value of 2 is governed by the Two_D selector, and other values by Three_D.
  int dim;
  INT_ code;
  const char *label;
  const char *description;
  // Read, write, TMP mode, choice of formats, and the last flag, in the order the type setter
  // takes them. They become bits 1, 2, 4, 8 and 16 of the type flag.
  INT_ r, w, t, f, p;
  Hook hook;
};

const char *const D_Iges = "An IGES file contains geometry definition data.";
const char *const D_Step = "A STEP file contains geometry definition data.";
const char *const D_Snode = "An SNODE file contains a list of node coordinates and spacing function.";
const char *const D_Mnode = "A MNODE file contains a list of node coordinates and symmetric metric.";
const char *const D_Mesh3 =
    "A MESH file contains a tria/quad face boundary surface grid and (optionally) a "
    "polyhedral element volume grid. This file type is supported by the Gamma Project of "
    "INRIA.";
const char *const D_Nas = "A NASTRAN file contains a tria/quad face boundary surface grid and (optionally) a "
                          "polyhedral element volume grid. The suffix .nas and .bdf are equivalent.";
const char *const D_Mesh2 =
    "A MESH file contains a boundary edge grid and (optionally) a tria/quad face planar "
    "grid. ; This file type is supported by the Gamma Project of INRIA.";
const char *const D_Ufunc = "A UFUNC file contains field function data (scalar and/or vector).";
const char *const D_Sfunc =
    "An SFUNC file contains field function data (scalar, vector, matrix, and/or symmetric metric).";
const char *const D_Sol =
    "A MESH SOL file contains field function data (scalar, vector, matrix, and/or symmetric "
    "metric). This file type is supported by the Gamma Project of INRIA.";

// The type rows in registry order. For rows with a hook, r and w say what
// the row carries when the matching slot is filled (-1: taken from the slot).
const TypeRow Type_Rows[] = {
    {".igs", Geometry, 3, 7, "IGES geometry data file.", D_Iges, 1, 0, 0, 0, 0, None},
    {".iges", Geometry, 3, 7, "IGES geometry data file.", D_Iges, 1, 0, 0, 0, 0, None},
    {".gexon", Geometry, 3, 7, "GEXON fgeometry data file.",
     "An GEXON file contains geometry definition data.", 1, 1, 0, 0, 0, None},
    {".step", Geometry, 3, 7, "STEP geometry data file.", D_Step, 1, 0, 0, 0, 0, None},
    {".stp", Geometry, 3, 7, "STEP geometry data file.", D_Step, 1, 0, 0, 0, 0, None},
    {".brep", Geometry, 3, 7, "BRep geometry data file.",
     "An OpenCASCADE BRep file contains geometry definition data.", 1, 0, 0, 0, 0, None},
    {".xy", Geometry, 2, 10, "XY 2D geometry data file.",
     "An XY file contains x,y coordinate geometry definition data.", 1, 1, 0, 0, 0, None},
    {".snode", Source, 3, 8, "SNODE 3D source node data file.", D_Snode, 1, 1, 0, 0, 1, None},
    {".mnode", Source, 3, 8, "MNODE 3D metric source node data file.", D_Mnode, 1, 1, 0, 0, 1, None},
    {".snode2d", Source, 2, 9, "SNODE 2D source node data file.", D_Snode, 1, 1, 0, 0, 0, None},
    {".mnode2d", Source, 2, 9, "MNODE 2D metric source node data file.", D_Mnode, 1, 1, 0, 0, 0, None},
    {".tags", Grid, 3, 11, "TAGS surface tags data file.",
     "A TAGS file contains a list of surface IDs and surface BC properties.", 1, 0, 0, 0, 1, None},
    {".split", Grid, 3, 14, "SPLIT split-face hex-element data file.",
     "A SPLIT file contains a list of hex-elements with 2:1 split faces.", 1, 1, 0, 1, 1, None},
    {".snsdata", Grid, 3, 12, "SNS specified normal spacing data file.",
     "An SNS file contains the specified normal spacing data for BL grid generation.", 1, 0, 0, 0, 1, None},
    {".psdata", Grid, 3, 13, "PSDATA periodic surface definition data file.",
     "A PSDATA file contains the definitions for periodic surface pairs.", 1, 0, 0, 0, 1, None},
    {".poly", Grid, 3, 3, "POLY unstructured b-surf grid file.",
     "A POLY file contains a tria/quad face boundary surface grid. This file type is used by TetGen.", 0, 1,
     0, 0, 1, None},
    {".stl", Grid, 3, 3, "A 3D stereo-lithography b-surf grid file.",
     "A STL file contains a tria face boundary surface grid.", 1, 1, 0, 1, 0, None},
    {".surf", Grid, 3, 3, "SURF 3D unstructured b-surf grid file.",
     "A SURF file contains a tria/quad face boundary surface grid.", 1, 1, 0, 0, 1, None},
    {".tri", Grid, 3, 3, "Cart3D TRI unstructured b-surf grid file.",
     "A Cart3D TRI file contains a tria face boundary surface grid. This file type is generated by the "
     "Cart3D "
     "system.",
     1, 1, 0, 1, 1, None},
    {".cfd++", Grid, 3, 4, "CFD++ grid file set.",
     "A CFD++ grid file set contains a tria/quad face boundary surface grid and a polyhedral element volume "
     "grid. "
     "This file type uses multiple files for coordinates (nodesin.bin), elements (cellsin.bin), and surface "
     "faces "
     "(exbcsin.bin).",
     0, 1, 0, 0, 1, None},
    {".cgns", Grid, 3, 4, "CGNS data file.",
     "A CGNS data file contains a tria/quad face boundary surface grid and (optionally) a polyhedral element "
     "volume grid.",
     -1, -1, 0, 0, 0, Cgns},
    {".cobalt.grd", Grid, 3, 4, "Cobalt grid file.",
     "A Cobalt grid file contains a tria/quad face boundary surface grid and a polyhedral element volume "
     "grid.",
     0, 1, 0, 0, 1, None},
    {".egrid", Grid, 3, 4, "Ensight Gold grid file.",
     "An Ensight Gold grid file contains a tria/quad face boundary surface grid and a polyhedral element "
     "volume "
     "grid. This file type writes an additional case file (case_name.case).",
     0, 1, 0, 0, 0, None},
    {".face", Grid, 3, 4, "TETGEN 3D unstructured grid file set.",
     "A TETGEN file set contains a tria face boundary surface grid and (optionally) a tetrahedral volume "
     "grid. "
     "This file type uses multiple files for coordinates (.node), elements (.ele), and faces (.face). This "
     "file "
     "type is used by TetGen.",
     1, 1, 0, 0, 1, None},
    {".fgrid", Grid, 3, 4, "FGRID 3D unstructured grid file.",
     "An FGRID file contains a triangulated boundary surface grid and (optionally) a tetrahedral volume "
     "grid. The "
     "FGRID file type is derived from the FAST (PLOT3D) unstructured grid file type. FGRID and FAST files "
     "are the "
     "same except for optional FGRID boundary reconnection, boundary condition, and initial normal spacing "
     "data "
     "records.",
     1, 1, 0, 1, 0, None},
    {".fluent.cas", Grid, 3, 4, "Fluent grid file.",
     "A Fluent grid file contains a tria/quad face boundary surface grid and a polyhedral element volume "
     "grid.",
     0, 1, 0, 0, 0, None},
    {".foam", Grid, 3, 4, "OpenFOAM polyMesh grid files",
     "A cellShape file contains a volume grid that is comprised of points and polyhedral elements defined by "
     "faces.",
     0, 1, 0, 1, 0, None},
    {".fvuns", Grid, 3, 4, "Fieldview frid file.",
     "A Fieldview grid file contains boundary surface grid and (optionally) a polyhedral element volume "
     "grid.",
     0, 1, 0, 1, 0, None},
    {".gambit", Grid, 3, 4, "GAMBIT (Fluent) neutral file.",
     "A GAMBIT Neutral file contains a tria/quad  face boundary surface grid and (optionally) a polyhedral "
     "element "
     "volume grid.",
     0, 1, 0, 0, 0, None},
    {".mcell", Grid, 3, 4, "NSU3D grid file.",
     "A NSU3D grid file contains a tria/quad boundary surface grid and (optionally) a polyhedral element "
     "volume "
     "grid.",
     1, 1, 0, 1, 1, None},
    {".mesh", Grid, 3, 4, "MESH 3D unstructured grid file.", D_Mesh3, -1, -1, 0, 0, 1, Mesh3},
    {".meshb", Grid, 3, 4, "Binary MESH 3D unstructured grid file.", D_Mesh3, 1, 1, 0, 0, 1, Mesh3},
    {".bdf", Grid, 3, 4, "NASTRAN 3D unstructured grid file.", D_Nas, 1, 1, 0, 0, 1, None},
    {".nas", Grid, 3, 4, "NASTRAN 3D unstructured grid file.", D_Nas, 1, 1, 0, 0, 1, None},
    {".ufast", Grid, 3, 4, "UFAST 3D unstructured grid file.",
     "A UFAST file contains a triangulated boundary surface grid and (optionally) a tetrahedral volume grid. "
     "The "
     "UFAST file type is identical to the FAST (PLOT3D) unstructured grid file type.",
     1, 1, 0, 1, 1, None},
    {".ugrid", Grid, 3, 4, "UGRID 3D unstructured grid file.",
     "A UGRID file contains a tria/quad face boundary surface grid and (optionally) a polyhedral element "
     "volume "
     "grid.",
     1, 1, 1, 1, 1, None},
    {".bedge", Grid, 2, 1, "BEDGE 2D B-Edge Grid File.", "A BEDGE file contains a boundary edge grid.", 1, 0,
     0, 0, 0, None},
    {".fgrid", Grid, 2, 2, "FGRID 2D unstructured grid file.",
     "An FGRID file contains a boundary edge grid and (optionally) a tria face planar grid. The FGRID 2D "
     "file type "
     "is derived from the 3D FGRID file type. Differences include additional boundary edge grid data, no "
     "volume "
     "elements, and all z-coordinates are zero.",
     1, 1, 0, 1, 0, None},
    {".mesh", Grid, 2, 2, "MESH 2D unstructured grid file.", D_Mesh2, -1, -1, 0, 0, 0, Mesh2},
    {".meshb", Grid, 2, 2, "Binary MESH 2D unstructured grid file.", D_Mesh2, 1, 1, 0, 0, 0, Mesh2},
    {".ugrid", Grid, 2, 2, "UGRID 2D Unstructured Grid File.",
     "A UGRID file contains a boundary edge grid and (optionally) a mixed tria/quad face planar grid. The "
     "UGRID 2D "
     "file type is derived from the 3D UGRID file type. Differences include additional boundary edge grid "
     "data, "
     "no volume elements, and all z-coordinates are zero.",
     1, 1, 0, 1, 0, None},
    {".efunc", Function, 3, 6, "Ensight Gold function file.",
     "An Ensight Gold function file contains field function data (scalar and/or vector). This file type "
     "assumes "
     "that a grid data file will also be written out. It also writes to an additional case file "
     "(case_name.case).",
     0, 1, 0, 0, 0, None},
    {".ufunc", Function, 3, 6, "UFUNC 3D function file.", D_Ufunc, 1, 1, 1, 1, 1, None},
    {".sfunc", Function, 3, 6, "SFUNC 3D function file.", D_Sfunc, 1, 1, 1, 1, 1, None},
    {".sol", Function, 3, 6, "MESH SOL 3D unstructured function file.", D_Sol, -1, -1, 0, 0, 1, Sol3},
    {".solb", Function, 3, 6, "Binary MESH SOL 3D unstructured function file.", D_Sol, 1, 1, 0, 0, 1, Sol3},
    {".ufunc", Function, 2, 5, "UFUNC 2D function file.", D_Ufunc, 1, 1, 1, 1, 0, None},
    {".sfunc", Function, 2, 5, "SFUNC 2D function file.", D_Sfunc, 1, 1, 1, 1, 0, None},
    {".sol", Function, 2, 5, "MESH SOL 2D unstructured function file.", D_Sol, -1, -1, 0, 0, 0, Sol2},
    {".solb", Function, 2, 5, "Binary MESH SOL 2D unstructured function file.", D_Sol, 1, 1, 0, 0, 0, Sol2},
};

// One file format: the suffix that names it in a file name, and the code reported for it.
struct CodeRow {
  const char *suffix;
  INT_ code;
  const char *label;
};

// A little endian format has the negated code of its big endian twin, as with 4 for .b8 and -4 for
// .lb8. Code 1, with the empty suffix, is the default. It is never found by searching a name;
// du_de_file_info starts from it instead.
const CodeRow Format_Rows[] = {
    {"", 1, "Formatted ASCII file or binary format specific to file type."},
    {".b8", 4, "C Binary double file format with big endian ordering."},
    {".b4", 5, "C Binary float file format with big endian ordering."},
    {".lb8", -4, "C Binary double file format with little endian ordering."},
    {".lb4", -5, "C Binary float file format with little endian ordering."},
    {".r8", 2, "FORTRAN unformatted real*8 file format with big endian ordering."},
    {".r4", 3, "FORTRAN unformatted real*4 file format with big endian ordering."},
    {".lr8", -2, "FORTRAN unformatted real*8 file format with little endian ordering."},
    {".lr4", -3, "FORTRAN unformatted real*4 file format with little endian ordering."},
};

} // namespace

// Fills an allocated registry with the type rows the selectors allow, then with all formats, modes
// and compressions. A selector counts as on only when it is exactly 1. The first failing setter
// ends the work, and its status is returned with the rows added so far left in place for the
// caller to free.
int du_de_initialize_param(INT_ Two_D, INT_ Three_D, INT_ Functions, INT_ Geometry_Flag, INT_ Grids,
                           INT_ Sources, DU_DE_Param_Struct *Param)
{
  // What the outside-library slots offer, asked once before the rows go in.
  INT_ read_mesh3 = 0, read_sol3 = 0, write_mesh3 = 0, write_sol3 = 0, read_mesh2 = 0, write_mesh2 = 0;
  ru3_check_read_write_mesh_sol(&read_mesh3, &read_sol3, &write_mesh3, &write_sol3);
  ug2_check_read_write_mesh(&read_mesh2, &write_mesh2);
  const INT_ cgns = du_de_cgns_grid_lib_check();

  int status = 0;
  for (const TypeRow &row : Type_Rows) {
    if (status)
      break;
    // A row needs both its kind and its dimension switched on. With Two_D = 0 and Three_D = 1, the
    // 2D .ugrid row is dropped and the 3D one stays.
    const INT_ kind_on = row.kind == Geometry ? Geometry_Flag
                         : row.kind == Source ? Sources
                         : row.kind == Grid   ? Grids
                                              : Functions;
    const INT_ dim_on = row.dim == 2 ? Two_D : Three_D;
    if (kind_on != 1 || dim_on != 1)
      continue;
    INT_ read = row.r, write = row.w;
    // Decides whether a row that depends on an outside library is present at all. The continue
    // statements belong to the row loop, not to the switch, so they drop the row.
    switch (row.hook) {
    case None:
      break;
    case Cgns:
      if (cgns == 0)
        continue;
      // The answer is a bit set: 1 for reading, 2 for writing. An answer of 2 registers .cgns as
      // write only, with a type flag of 2.
      read = (cgns & 1) ? 1 : 0;
      write = (cgns & 2) ? 1 : 0;
      break;
    case Mesh3:
      if (!read_mesh3 && !write_mesh3)
        continue;
      break;
    case Mesh2:
      if (!read_mesh2 && !write_mesh2)
        continue;
      break;
    case Sol3:
      if (!read_sol3 && !write_sol3)
        continue;
      break;
    case Sol2:
      // The planar SOL rows follow the same function slots.
      if (!read_sol3 && !write_sol3)
        continue;
      break;
    }
    // Only rows marked -1 take the slot's answer. The .cgns row was already settled in the switch,
    // so what falls through to the last choice is a .sol row, 2D or 3D.
    if (read < 0)
      read = row.hook == Mesh3 ? read_mesh3 : row.hook == Mesh2 ? read_mesh2 : read_sol3;
    if (write < 0)
      write = row.hook == Mesh3 ? write_mesh3 : row.hook == Mesh2 ? write_mesh2 : write_sol3;
    // The slot answers are reduced to 0 or 1 because the setter multiplies and adds them. A read
    // value of 2 passed on as it is would set the write bit.
    status = du_de_set_file_type_param_struct(row.suffix, row.label, row.description, row.code, read ? 1 : 0,
                                              write ? 1 : 0, row.t, row.f, row.p, Param);
  }
  // Once status is set, the remaining steps are skipped, so the first error is the one returned.
  // The same test guards each call below.
  for (const CodeRow &row : Format_Rows)
    if (!status)
      status = du_de_set_file_format_param_struct(row.suffix, row.label, "", row.code, Param);
  // Must come before the TMP row, because du_de_file_info takes the label of mode row 0 as its
  // default.
  if (!status)
    status = du_de_set_file_mode_param_struct("", "Standard file mode.", "", 0, Param);
  if (!status)
    status = du_de_set_file_mode_param_struct(".tmp", "Binary TMP file mode.",
                                              "Binary TMP files are not directly accessible and exist only "
                                              "temporarily in computer disk scratch space.",
                                              1, Param);
  if (!status)
    status = du_de_set_file_compression_param_struct("", "No file compression.", "", Param);
  if (!status)
    status = du_de_set_file_compression_param_struct(".bz2", "BZIP2 file compression.", "", Param);
  if (!status)
    status = du_de_set_file_compression_param_struct(".gz", "GZIP file compression.", "", Param);
  if (!status)
    status = du_de_set_file_compression_param_struct(".Z", "COMPRESS file compression.", "", Param);
  return status;
}

namespace
{

// End of the last place in the base name (from position base) where suffix
// matches: followed by "." or by the end of the name. 0 when it does not
// match (an empty suffix never does).
std::size_t match_end(const std::string &name, std::size_t base, const char *suffix)
{
  const std::size_t n = std::strlen(suffix);
  // The size test also covers a name that ends in a slash, where base equals the length and there
  // is nothing to search.
  if (n == 0 || name.size() < base + n)
    return 0;
  std::size_t best = 0;
  // The search goes on past the first hit because the last valid one counts. In a.gz.ugrid.gz the
  // suffix .gz ends at 4 and again at 13, and 13 is returned. The check on the following character
  // keeps .mesh from matching inside .meshb, and .snode inside .snode2d.
  for (std::size_t at = name.find(suffix, base); at != std::string::npos; at = name.find(suffix, at + 1)) {
    const std::size_t end = at + n;
    if (end == name.size() || name[end] == '.')
      best = end;
  }
  return best;
}

// Row of a table (suffix fields, count) matched nearest the end; -1 none.
INT_ nearest_row(const std::string &name, std::size_t base, const char (*suffixes)[21], INT_ count)
{
  INT_ row = -1;
  std::size_t best = 0;
  for (INT_ i = 0; i < count; ++i) {
    const std::size_t end = match_end(name, base, suffixes[i]);
    // The comparison is strict, so on a tie the earlier row wins. This decides between types that
    // share a suffix: with both dimensions registered, .ugrid resolves to its 3D row (code 4),
    // which stands before the 2D row (code 2). Reordering the type table would change that. An
    // empty suffix ends at 0 and so cannot win.
    if (end > best) {
      best = end;
      row = i;
    }
  }
  return row;
}

// Reports the error, then the file name on a line of its own, cut to 1023 characters. The result
// of ug_error is dropped, so callers return the error number themselves.
void report_name(int number, const char *text, const std::string &name)
{
  (void)ug_error(number, text);
  ug_error_message(ug_sprintf("*** %s ***", name.c_str()).substr(0, 1023));
}

// Frees the registry on every way out of du_de_file_info, including the early error returns. It
// also covers a failed du_de_malloc_param, which leaves either null or a partly built struct in p.
struct RegistryOwner {
  DU_DE_Param_Struct *p = nullptr;
  ~RegistryOwner() { du_de_free_param(p); }
};

} // namespace

// Splits a name into case, mode, format, type and compression, checks that the type allows the
// combination, and on request checks that the file can be opened. The result is 0 or an error
// number. File_Name may be changed: one trailing dot is dropped, and a compression suffix may be
// added. Any output pointer may be null.
int du_de_file_info(std::string &File_Name, std::string *Case_Name, std::string *Compression_Suffix,
                    std::string *Format_Suffix, std::string *Mode_Suffix, std::string *File_Type,
                    INT_ Input_Check_Flag, INT_ Dimension_Flag, INT_ *File_Type_Code, INT_ *File_Format,
                    INT_ *File_Mode, INT_ *File_Type_Flag)
{
  std::string case_name, compression, format_suffix, mode_suffix, type;
  // These defaults stand for a name without the matching suffix: format 1 and standard mode 0.
  // They are also what the caller receives when the work stops before a type is found.
  INT_ type_code = 0, format = 1, mode = 0, type_flag = 0;
  // Copies the results found so far to the outputs the caller asked for. It captures by reference,
  // so each exit hands back the values as they are at that moment, and it has to be called before
  // each return.
  auto hand_back = [&]() {
    if (Case_Name)
      *Case_Name = case_name;
    if (Compression_Suffix)
      *Compression_Suffix = compression;
    if (Format_Suffix)
      *Format_Suffix = format_suffix;
    if (Mode_Suffix)
      *Mode_Suffix = mode_suffix;
    if (File_Type)
      *File_Type = type;
    if (File_Type_Code)
      *File_Type_Code = type_code;
    if (File_Format)
      *File_Format = format;
    if (File_Mode)
      *File_Mode = mode;
    if (File_Type_Flag)
      *File_Type_Flag = type_flag;
  };

  // Must come before the call to back() below, which is undefined on an empty string.
  if (File_Name.empty()) {
    hand_back();
    return ug_error(600, "file name is empty");
  }
  if (File_Name.back() == '.')
    File_Name.pop_back();

  RegistryOwner registry;
  // A Dimension_Flag of 2 or 3 registers only the types of that dimension; any other value
  // registers both. All four kinds of types are always switched on.
  int status = du_de_malloc_param(&registry.p);
  if (!status)
    status = du_de_initialize_param(Dimension_Flag == 3 ? 0 : 1, Dimension_Flag == 2 ? 0 : 1, 1, 1, 1, 1,
                                    registry.p);
  if (status) {
    hand_back();
    return status;
  }
  const DU_DE_Param_Struct &p = *registry.p;

  // Suffixes are looked for in the base name only: a directory is part of
  // the case, whatever its name holds.
  const std::size_t slash = File_Name.find_last_of('/');
  // With no slash the base name starts at 0. For runs.b8/wing.ugrid it starts at 8, so the .b8 in
  // the directory is not taken for a format.
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;

  const INT_ type_row = nearest_row(File_Name, base, p.File_Type_Suffix, p.Number_of_File_Types);
  // An unknown type still returns 611 when Input_Check_Flag is 2, but without a message, so a
  // caller can test a name quietly.
  if (type_row < 0) {
    hand_back();
    if (Input_Check_Flag != 2) {
      // The unknown suffix is the base name's last one.
      const std::size_t dot = File_Name.find_last_of('.');
      // A dot before base belongs to a directory: runs.v2/wing has no suffix of its own and gets
      // the first of the two messages.
      const std::string suffix = dot == std::string::npos || dot < base ? "" : File_Name.substr(dot);
      // The pointer from c_str() refers to a temporary string, which lives until the end of this
      // whole call. Storing it in a variable first would leave it dangling.
      report_name(611,
                  suffix.empty() ? "file has no file type suffix"
                                 : ug_sprintf("file has an unknown file type \"%s\"", suffix.c_str()).c_str(),
                  File_Name);
    }
    return 611;
  }
  type = p.File_Type_Suffix[type_row];
  type_code = p.File_Type_Code[type_row];
  type_flag = p.File_Type_Flag[type_row];
  const std::string type_label = p.File_Type_Label[type_row];

  // Format, mode and compression are optional. A result of -1 keeps the defaults, which is also
  // how the registered rows with an empty suffix come into effect.
  const INT_ format_row = nearest_row(File_Name, base, p.File_Format_Suffix, p.Number_of_File_Formats);
  if (format_row >= 0) {
    format_suffix = p.File_Format_Suffix[format_row];
    format = p.File_Format_Code[format_row];
  }
  const INT_ mode_row = nearest_row(File_Name, base, p.File_Mode_Suffix, p.Number_of_File_Modes);
  std::string mode_label = p.File_Mode_Label[0];
  if (mode_row >= 0) {
    mode_suffix = p.File_Mode_Suffix[mode_row];
    mode = p.File_Mode_Code[mode_row];
    mode_label = p.File_Mode_Label[mode_row];
  }
  const INT_ compression_row =
      nearest_row(File_Name, base, p.File_Compression_Suffix, p.Number_of_File_Compressions);
  if (compression_row >= 0)
    compression = p.File_Compression_Suffix[compression_row];

  // The suffixes were found independently, so their order and position are checked here: the name
  // must end in mode, format, type, compression, with nothing between. For wing.tmp.b8.ugrid.gz
  // the tail is .tmp.b8.ugrid.gz and the case is wing. The names wing.ugrid.old and
  // wing.b8.v2.ugrid fail, since known suffixes were found but do not form the end.
  const std::string tail = mode_suffix + format_suffix + type + compression;
  // The length test has to come first: it keeps the unsigned subtraction in the comparison from
  // wrapping, and keeps the tail within the base name.
  if (tail.size() > File_Name.size() - base ||
      File_Name.compare(File_Name.size() - tail.size(), tail.size(), tail) != 0) {
    // The type, format and mode found are handed back here although the name is refused, while the
    // case name is still empty.
    hand_back();
    report_name(633, "file has an unknown file type, format, and/or mode", File_Name);
    return 633;
  }
  // The directory stays part of the case name: grids/wing.ugrid gives grids/wing.
  case_name = File_Name.substr(0, File_Name.size() - tail.size());

  // The mode is checked before the format, so that a TMP name of a type
  // without TMP mode is refused for its mode (635) whatever its format.
  if (!(type_flag & 4) && mode != 0) {
    hand_back();
    return ug_error(635, ug_sprintf("%s must use standard mode", type_label.c_str()).c_str());
  }
  // Types without bit 8 accept only format 1, the name without a format suffix. For example,
  // part.b8.igs is refused with 634, because the .igs flag is just 1.
  if (!(type_flag & 8) && format != 1) {
    hand_back();
    return ug_error(634, ug_sprintf("%s files must use a fixed file format", type_label.c_str()).c_str());
  }
  // TMP mode demands format 4, so the name must carry .b8. The name wing.tmp.ugrid has format 1
  // and is refused with 636, while wing.tmp.b8.ugrid passes.
  if ((type_flag & 4) && mode != 0 && format != 4) {
    hand_back();
    return ug_error(636,
                    ug_sprintf("%s files must use C binary double file format", mode_label.c_str()).c_str());
  }

  // The file is looked for only when the caller asks for it, and never for a TMP name. The probe
  // opens the file for reading and closes it again at once.
  if (Input_Check_Flag != 0 && mode == 0) {
    FILE *probe = ug_fopen(File_Name, "r");
    if (probe)
      (void)ug_fclose(probe);
    else {
      bool found = false;
      // A name that already carries a compression suffix is not tried with a second one.
      if (compression.empty())
        for (INT_ i = 0; i < p.Number_of_File_Compressions && !found; ++i) {
          const std::string suffix = p.File_Compression_Suffix[i];
          // The row for no compression would only repeat the open that has just failed.
          if (suffix.empty())
            continue;
          FILE *other = ug_fopen(File_Name + suffix, "r");
          if (other) {
            (void)ug_fclose(other);
            // The caller's name is changed to the file that was found, so wing.ugrid may come back
            // as wing.ugrid.gz with the compression set to match. The first suffix that opens
            // wins, in the order .bz2, .gz, .Z. The case name was cut off earlier and is not
            // affected.
            File_Name += suffix;
            compression = suffix;
            found = true;
          }
        }
      if (!found) {
        hand_back();
        report_name(637, "unable to open input file", File_Name);
        return 637;
      }
    }
  }

  // Reached only when all checks have passed, so a refused name does not change the byte order
  // setting. The signed format code is passed on as it is.
  ug_set_byte_order(format);
  hand_back();
  return 0;
}
