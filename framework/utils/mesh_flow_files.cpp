// Mesh files for flow solvers: UGRID (text and binary) and its binary
// reader, legacy VTK, SU2, Tecplot, an airfoil coordinate file, the FAST mesh
// file, and the extrusion of a planar mesh into one layer of volume cells.
//
// Every writer writes through meshfiles::MeshFile: the file appears under
// its name only when it is complete. Binary blocks go out one array at a
// time (byte-swapped through a staging buffer for big-endian VTK).
#include "aim_internal.h"
#include "mesh_files_internal.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

using namespace meshfiles;

namespace
{

// Turns a mesh in memory into solver input files, reads the binary UGRID form back, and grows a
// planar mesh into a one-layer volume mesh. The extern "C" functions at the end check their
// pointers and hand over to the workers in the unnamed namespace. Workers that need per-type
// counts first make sure the quick reference exists. A writer then opens a MeshFile, streams
// header, nodes and elements, and ends with commit(); an earlier return drops the temporary file.
// Connectivity holds 1-based node ids, so formats that count from zero get each id less one.
#define MU_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// This is also the order of the volume sections in a UGRID file. It has to agree with the counts
// at the head of the file and with the order in which read_ugrid takes the sections.
constexpr std::array<meshElementTypeEnum, 4> Volume_Types = {Tetrahedral, Pyramid, Prism, Hexahedral};

// An answer other than 1 counts as little-endian here, whereas write_ugrid refuses anything but 0
// and 1.
bool host_big_endian()
{
  return get_MachineENDIANNESS() == 1;
}

// Node ids start at 1: with numNode 4, ids 1 to 4 pass while 0 and 5 fail. Test an id with this
// before using id - 1 as an index into mesh->node.
bool node_in_range(const meshStruct *mesh, int n)
{
  return n >= 1 && n <= mesh->numNode;
}

// ---- UGRID ----

// Every element of a type in quick-reference order; false when the quick
// reference names a missing or mistyped element.
template <class Fn> bool each(const meshStruct *mesh, meshElementTypeEnum type, Fn fn)
{
  const int n = quick_count(mesh, type);
  for (int k = 0; k < n; ++k) {
    const meshElementStruct *e = kth_element(mesh, type, k);
    if (!e || e->elementType != type || !e->connectivity)
      return false;
    // fn has already run for the elements ahead of a bad one, so a false result means partial
    // output and the writer has to return without commit().
    fn(*e);
  }
  return true;
}

// The sections have a fixed order: seven counts, coordinates, triangles, quadrilaterals, the
// surface ids of both, the volume elements, then volume ids if there are any and, for a 2D mesh,
// the lines. Binary output has no separators or section names, so a reader finds each section only
// from the counts and this order.
int write_ugrid(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scale)
{
  int status = ensure_quick_ref(aimContext, mesh);
  if (status != 0)
    return status;
  std::printf("\nWriting MOLV3 file ....\n");
  scale = scale_rule(scale);
  const bool text = asciiOut != 0;
  std::string name = fname;
  if (text) {
    name += ".ugrid";
  } else {
    const int endian = get_MachineENDIANNESS();
    if (endian != 0 && endian != 1) {
      MU_MSG(aimContext, "Unable to determine the ENDIANNESS of the current machine for binary file output");
      return AIM_IOERR;
    }
    // The suffix records the byte order of the host, which is why the binary values below can go
    // out as they lie in memory, without a swap.
    name += endian == 0 ? ".lb8.ugrid" : ".b8.ugrid";
  }
  MeshFile out;
  if (!out.open(aimContext, name, !text)) {
    if (text)
      std::printf("\tUnable to open file: %s\n", name.c_str());
    else
      MU_MSG(aimContext, "Unable to open file: %s", name.c_str());
    return AIM_IOERR;
  }
  // Numbers go straight from the records into the file's buffer: as text,
  // or in binary as each element's connectivity array in one piece.
  auto number = [&](int32_t v, char after) {
    if (text) {
      out.i(v);
      out.ch(after);
    } else {
      out.bytes(&v, 4);
    }
  };
  auto connectivity = [&](const meshElementStruct &e) {
    const int nodes = mesh_numMeshConnectivity(e.elementType);
    if (!text) {
      // The connectivity array is written as raw memory at four bytes an id, which holds only
      // while int has that size.
      static_assert(sizeof(int) == sizeof(int32_t));
      out.bytes(e.connectivity, static_cast<size_t>(nodes) * 4);
      return;
    }
    for (int j = 0; j < nodes; ++j)
      number(e.connectivity[j], j + 1 < nodes ? ' ' : '\n');
  };
  const meshQuickRefStruct &q = mesh->meshQuickRef;
  // One tetrahedron with its four triangles gives 4 4 0 1 0 0 0. read_ugrid decodes the same seven
  // slots, so the order must change in both places or in neither.
  const int32_t counts[7] = {mesh->numNode, q.numTriangle, q.numQuadrilateral, q.numTetrahedral,
                             q.numPyramid,  q.numPrism,    q.numHexahedral};
  for (int k = 0; k < 7; ++k)
    number(counts[k], k < 6 ? ' ' : '\n');
  for (int i = 0; i < mesh->numNode; ++i) {
    const double x[3] = {mesh->node[i].xyz[0] * scale, mesh->node[i].xyz[1] * scale,
                         mesh->node[i].xyz[2] * scale};
    if (!text) {
      out.reals(x, 3, false);
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      out.f(x[k]);
      out.ch(k < 2 ? ' ' : '\n');
    }
  }
  // Surface ids form one block behind both surface sections, triangles first. read_ugrid depends
  // on this when it assigns ids by position.
  auto surfaceId = [&](const meshElementStruct &e) { number(marker_of(e), '\n'); };
  if (!each(mesh, Triangle, connectivity) || !each(mesh, Quadrilateral, connectivity) ||
      !each(mesh, Triangle, surfaceId) || !each(mesh, Quadrilateral, surfaceId))
    return AIM_STRINGERR;
  // Volume elements; their IDs are written only when one is non-zero.
  bool anyVolumeId = false;
  // The flag has to be settled over all four types before the id block can be decided on, so the
  // ids need a second pass. Volume elements use markerID directly, not marker_of().
  for (meshElementTypeEnum type : Volume_Types)
    if (!each(mesh, type, [&](const meshElementStruct &e) {
          connectivity(e);
          anyVolumeId = anyVolumeId || e.markerID != 0;
        }))
      return AIM_STRINGERR;
  if (anyVolumeId) {
    number(0, '\n');
    // The result of each() can be ignored here, because the loop above has already checked the
    // same elements.
    for (meshElementTypeEnum type : Volume_Types)
      each(mesh, type, [&](const meshElementStruct &e) { number(e.markerID, '\n'); });
  }
  // A line carries its marker in its own record instead of a separate block. In binary that makes
  // three 32-bit integers per line.
  if (mesh->meshType == Surface2DMesh) {
    number(q.numLine, '\n');
    if (!each(mesh, Line, [&](const meshElementStruct &e) {
          number(e.connectivity[0], ' ');
          number(e.connectivity[1], ' ');
          number(marker_of(e), '\n');
        }))
      return AIM_STRINGERR;
  }
  if (!out.commit()) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing MOLV3 file\n");
  return 0;
}

// Reads exactly n values or fails.
template <class T> bool read_block(FILE *fp, T *v, size_t n)
{
  // An empty vector may hand over a null pointer, so fread is not called at all for n == 0.
  return n == 0 || std::fread(v, sizeof(T), n, fp) == n;
}

// Checks the sizes claimed by the header against the real file size before allocating anything,
// then reads the sections in file order, each starting where the last one stopped. A failure
// returns with the mesh partly filled; the caller mesh_readMOLV3 destroys it.
int read_ugrid(void *aimContext, const char *fname, meshStruct *mesh, double scale)
{
  const char *ugrid = std::strstr(fname, ".ugrid");
  if (!ugrid) {
    std::printf("Unrecognized file name, no \".ugrid\" extension found!\n");
    return AIM_STRINGERR;
  }
  if (!std::strstr(fname, ".lb8.ugrid") && !std::strstr(fname, ".b8.ugrid")) {
    std::printf("Function mesh_readMOLV3 doesn't currently support reading ASCII meshes!\n");
    return AIM_STRINGERR;
  }
  std::printf("\nReading MOLV3 file ....\n");
  scale = scale_rule(scale);
  FILE *fp = aim_fopen(aimContext, fname, "rb");
  if (!fp) {
    std::printf("\tUnable to open file: %s\n", fname);
    return AIM_IOERR;
  }
  // Closes the stream on every return path below, of which there are many.
  struct Closer {
    FILE *fp;
    ~Closer() { std::fclose(fp); }
  } closer{fp};
  struct stat st {
  };
  if (fstat(fileno(fp), &st) != 0)
    return AIM_IOERR;
  const long long fileSize = st.st_size;
  int32_t c[7];
  if (!read_block(fp, c, 7))
    return AIM_IOERR;
  static const int per[7] = {3, 3, 4, 4, 5, 6, 8};
  // 28 bytes of counts and 24 per node, to which the loop adds four bytes per connectivity entry.
  // One tetrahedron with its four triangles needs 28 + 96 + 48 + 16, plus 16 for the surface ids,
  // so 204 bytes. The sum is kept in 64 bits because large counts would overflow an int. The loop
  // refuses negative counts, the node count included, before the sum is used.
  long long need = 28 + 24LL * c[0];
  for (int k = 0; k < 7; ++k) {
    if (c[k] < 0)
      return AIM_IOERR;
    if (k > 0)
      need += 4LL * per[k] * c[k];
  }
  need += 4LL * (static_cast<long long>(c[1]) + c[2]);
  long long total = 0;
  for (int k = 1; k < 7; ++k)
    total += c[k];
  // A longer file is accepted, since optional sections may follow the hexahedra. A shorter one is
  // refused before its counts can size an allocation. total must also fit numElement, which is an
  // int.
  if (need > fileSize || total > 0x7fffffffLL)
    return AIM_IOERR;

  meshQuickRefStruct &q = mesh->meshQuickRef;
  mesh->numNode = c[0];
  q.numTriangle = c[1];
  q.numQuadrilateral = c[2];
  q.numTetrahedral = c[3];
  q.numPyramid = c[4];
  q.numPrism = c[5];
  q.numHexahedral = c[6];
  mesh->numElement = static_cast<int>(total);
  // Elements of one type lie next to each other in the file and in the array, so a start index per
  // type is enough and no lists are built. read_type fills in the start indices.
  q.startIndexValid = 1;
  // Volume cells decide first, because a volume mesh normally brings its boundary faces along. A
  // file without elements leaves meshType as it was.
  if (c[3] + c[4] + c[5] + c[6] > 0)
    mesh->meshType = VolumeMesh;
  else if (c[1] + c[2] > 0)
    mesh->meshType = SurfaceMesh;

  if (mesh->numNode > 0) {
    // Zeroed memory matters here: the coordinate read further down can fail before the node
    // records are initialised, and the caller then destroys the mesh with numNode already set.
    mesh->node =
        static_cast<meshNodeStruct *>(GX_calloc(static_cast<size_t>(mesh->numNode), sizeof(meshNodeStruct)));
    if (!mesh->node) {
      mesh->numNode = 0;
      return AIM_NOMEMORY;
    }
  }
  if (mesh->numElement > 0) {
    mesh->element = static_cast<meshElementStruct *>(
        GX_alloc(static_cast<size_t>(mesh->numElement) * sizeof(meshElementStruct)));
    if (!mesh->element) {
      mesh->numElement = 0;
      return AIM_NOMEMORY;
    }
    // All records are initialised before any connectivity is read, so clean-up after a later
    // failure finds each of the numElement records in a defined state.
    for (int i = 0; i < mesh->numElement; ++i) {
      (void)initiate_meshElementStruct(&mesh->element[i], UnknownMeshAnalysis);
      mesh->element[i].elementID = i + 1;
    }
  }
  // The coordinates are read in one call; node i has its three values at 3i to 3i + 2.
  std::vector<double> xyz(3 * static_cast<size_t>(mesh->numNode));
  if (!read_block(fp, xyz.data(), xyz.size()))
    return AIM_IOERR;
  for (int i = 0; i < mesh->numNode; ++i) {
    (void)initiate_meshNodeStruct(&mesh->node[i], UnknownMeshAnalysis);
    mesh->node[i].nodeID = i + 1;
    for (int k = 0; k < 3; ++k)
      mesh->node[i].xyz[k] = xyz[3 * static_cast<size_t>(i) + k] * scale;
  }
  xyz = {};

  // at runs on from one read_type call to the next. With four triangles in records 0 to 3 and no
  // quadrilaterals, the first tetrahedron lands in record 4 and startIndexTetrahedral becomes 4.
  int at = 0;
  std::vector<int32_t> conn;
  auto read_type = [&](meshElementTypeEnum type, int n, int *startIndex) {
    const int nodes = mesh_numMeshConnectivity(type);
    conn.resize(static_cast<size_t>(n) * static_cast<size_t>(nodes));
    if (!read_block(fp, conn.data(), conn.size()))
      return AIM_IOERR;
    // A type that does not occur keeps its start index untouched, so it cannot appear to begin at
    // the first element of the next type.
    if (n > 0)
      *startIndex = at;
    for (int k = 0; k < n; ++k, ++at) {
      meshElementStruct &e = mesh->element[at];
      // The type has to be set before the allocation, which is given nothing but the element to
      // size the array from.
      e.elementType = type;
      if (int s = mesh_allocMeshElementConnectivity(&e))
        return s;
      for (int j = 0; j < nodes; ++j) {
        const int32_t v = conn[static_cast<size_t>(k) * nodes + j];
        // An id outside 1 to numNode fails the whole read, so no element of a mesh that was read
        // successfully refers to a missing node.
        if (!node_in_range(mesh, v))
          return AIM_IOERR;
        e.connectivity[j] = v;
      }
    }
    return 0;
  };
  if (int s = read_type(Triangle, c[1], &q.startIndexTriangle))
    return s;
  if (int s = read_type(Quadrilateral, c[2], &q.startIndexQuadrilateral))
    return s;
  std::vector<int32_t> ids(static_cast<size_t>(c[1]) + c[2]);
  if (!read_block(fp, ids.data(), ids.size()))
    return AIM_IOERR;
  // The ids can be assigned by position because the surface elements are the first c[1] + c[2]
  // records, triangles before quadrilaterals, just as the file lists the ids.
  for (size_t k = 0; k < ids.size(); ++k)
    mesh->element[k].markerID = ids[k];
  if (int s = read_type(Tetrahedral, c[3], &q.startIndexTetrahedral))
    return s;
  if (int s = read_type(Pyramid, c[4], &q.startIndexPyramid))
    return s;
  if (int s = read_type(Prism, c[5], &q.startIndexPrism))
    return s;
  // Reading stops after the hexahedra. Volume ids that write_ugrid may have added behind them are
  // not taken in.
  return read_type(Hexahedral, c[6], &q.startIndexHexahedral);
}

// ---- VTK ----

int vtk_cell_type(int type)
{
  // The element type is the index into the table, so the bounds test turns an unknown type into 0
  // instead of reading outside it.
  return type >= 0 && type <= 11 ? mesh_elementCodes[type].vtkCell : 0;
}

// The header totals come from the quick reference while the cells come from a walk over the
// element array. The two are compared after the walk, and the file is committed only if they
// agree.
int write_vtk(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scale)
{
  int status = ensure_quick_ref(aimContext, mesh);
  if (status != 0)
    return status;
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + ".vtk";
  std::printf("\nWriting VTK file: %s....\n", name.c_str());
  const bool text = asciiOut != 0;
  MeshFile out;
  if (!out.open(aimContext, name, !text)) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  // The range relies on the numbering of the element types. Surface meshes take Line through
  // Quadrilateral_8, all others Tetrahedral through Hexahedral, so the triangles bounding a volume
  // are left out.
  const bool surface = mesh->meshType == Surface2DMesh || mesh->meshType == SurfaceMesh;
  const int first = surface ? Line : Tetrahedral, last = surface ? Quadrilateral_8 : Hexahedral;
  long long numCells = 0, size = 0;
  for (int t = first; t <= last; ++t) {
    const int n = quick_count(mesh, static_cast<meshElementTypeEnum>(t));
    numCells += n;
    // A cell record starts with its node count, hence the + 1. Two tetrahedra add 2 * (4 + 1) =
    // 10.
    size += static_cast<long long>(n) * (mesh_numMeshConnectivity(static_cast<meshElementTypeEnum>(t)) + 1);
  }
  // Legacy VTK binary data is big-endian. Each binary block ends with a line
  // break, which the readers of the format expect before the next keyword.
  const bool swap = !host_big_endian();
  auto ints = [&](const int32_t *v, size_t n, bool lastOfLine) {
    if (!text) {
      out.ints(v, n, swap);
      return;
    }
    for (size_t k = 0; k < n; ++k) {
      out.i(v[k]);
      out.ch(' ');
    }
    if (lastOfLine)
      out.ch('\n');
  };
  out.text("# vtk DataFile Version 2.0\nUnstructured Grid\n");
  out.text(text ? "ASCII\n" : "BINARY\n");
  out.text("DATASET UNSTRUCTURED_GRID\n");
  out.printf("POINTS %d double\n", mesh->numNode);
  for (int i = 0; i < mesh->numNode; ++i) {
    const double x[3] = {mesh->node[i].xyz[0] * scale, mesh->node[i].xyz[1] * scale,
                         mesh->node[i].xyz[2] * scale};
    if (!text) {
      out.reals(x, 3, swap);
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      out.f(x[k]);
      out.ch(k < 2 ? ' ' : '\n');
    }
  }
  if (!text)
    out.ch('\n');
  // The cells in element-array order; the counts written in the headers
  // must agree with what is found.
  auto wanted = [&](const meshElementStruct &e) { return e.elementType >= first && e.elementType <= last; };
  out.printf("CELLS %lld %lld\n", numCells, size);
  long long found = 0, values = 0;
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    if (!wanted(e))
      continue;
    if (!e.connectivity)
      return AIM_STRINGERR;
    const int nodes = mesh_numMeshConnectivity(e.elementType);
    // Room for the node count and up to ten nodes. A tetrahedron with nodes 1 2 3 4 becomes 4 0 1
    // 2 3.
    int32_t cell[11];
    cell[0] = nodes;
    for (int k = 0; k < nodes; ++k)
      cell[k + 1] = e.connectivity[k] - 1;
    ints(cell, static_cast<size_t>(nodes) + 1, true);
    ++found;
    values += nodes + 1;
  }
  // The header with numCells and size has already been written by now, so a disagreement can only
  // be answered by giving up the file, which the return does.
  if (found != numCells || values != size)
    return AIM_STRINGERR;
  if (!text)
    out.ch('\n');
  // Writes one value per cell through the same filter and in the same order as the CELLS block.
  // The formats match values to cells by position alone, so the n-th value belongs to the n-th
  // cell.
  auto perCell = [&](auto value) {
    for (int i = 0; i < mesh->numElement; ++i)
      if (wanted(mesh->element[i])) {
        const int32_t v = value(mesh->element[i]);
        if (text) {
          out.i(v);
          out.ch('\n');
        } else {
          out.ints(&v, 1, swap);
        }
      }
    if (!text)
      out.ch('\n');
  };
  out.printf("CELL_TYPES %lld\n", numCells);
  perCell([](const meshElementStruct &e) { return vtk_cell_type(e.elementType); });
  out.printf("CELL_DATA %lld\n", numCells);
  out.text("SCALARS cell_scalars int 1\nLOOKUP_TABLE default\n");
  // The scalar is markerID itself. For a CFD element it can differ from the bcID that marker_of()
  // hands to the other writers.
  perCell([](const meshElementStruct &e) { return e.markerID; });
  if (!out.commit()) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing VTK file\n");
  return 0;
}

// ---- SU2 ----

int write_su2(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, int numBnd,
              const int *bndID, double scale)
{
  // bndID may be null only when no boundaries are asked for; the file then says NMARK= 0.
  if (numBnd > 0 && !bndID)
    return AIM_NULLVALUE;
  int status = ensure_quick_ref(aimContext, mesh);
  if (status != 0)
    return status;
  std::printf("\nWriting SU2 file ....\n");
  if (asciiOut == 0) {
    std::printf("\tBinary output is not supported by SU2\n");
    std::printf("\t..... switching to ASCII!\n");
  }
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + ".su2";
  MeshFile out;
  if (!out.open(aimContext, name, false)) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  const bool planar = mesh->meshType == Surface2DMesh;
  if (planar)
    std::printf("\tThe supplied mesh appears to be a 2D mesh!\n");
  const meshQuickRefStruct &q = mesh->meshQuickRef;
  out.printf("NDIME= %d\n", planar ? 2 : 3);
  // In a planar mesh the faces are the cells and the lines their boundary. Otherwise the volume
  // elements are the cells and the faces the boundary. The same split decides the filter in the
  // loop below and faceTypes further down, so the three must change together.
  const long long nelem =
      planar ? static_cast<long long>(q.numTriangle) + q.numQuadrilateral
             : static_cast<long long>(q.numTetrahedral) + q.numPyramid + q.numPrism + q.numHexahedral;
  out.printf("NELEM= %lld\n", nelem);
  // Counts the cells written, not the array position. If four triangles come first in the array,
  // the tetrahedron behind them still gets index 0.
  long long running = 0;
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    const bool wanted = planar ? (e.elementType == Triangle || e.elementType == Quadrilateral)
                               : (e.elementType == Tetrahedral || e.elementType == Pyramid ||
                                  e.elementType == Prism || e.elementType == Hexahedral);
    if (!wanted)
      continue;
    if (!e.connectivity)
      return AIM_STRINGERR;
    out.i(vtk_cell_type(e.elementType));
    out.ch(' ');
    for (int k = 0; k < mesh_numMeshConnectivity(e.elementType); ++k) {
      out.i(e.connectivity[k] - 1);
      out.ch(' ');
    }
    out.i(running++);
    out.ch('\n');
  }
  out.printf("NPOIN= %d\n", mesh->numNode);
  for (int i = 0; i < mesh->numNode; ++i) {
    for (int k = 0; k < 3; ++k) {
      // 18 decimals make 19 significant digits, more than the 17 that are enough to bring a double
      // back unchanged.
      out.e(mesh->node[i].xyz[k] * scale, 18);
      out.ch(' ');
    }
    out.i(mesh->node[i].nodeID - 1);
    out.ch('\n');
  }
  // The boundary elements of every marker, in quick-reference order, once.
  std::unordered_map<int, std::array<std::vector<const meshElementStruct *>, 2>> byMarker;
  // Slot 0 holds lines or triangles and slot 1 quadrilaterals. A planar mesh has only one kind of
  // boundary element, so its slot 1 is skipped and stays empty. Grouping everything in one pass
  // avoids walking the elements again for each marker.
  const meshElementTypeEnum faceTypes[2] = {planar ? Line : Triangle,
                                            planar ? UnknownMeshElement : Quadrilateral};
  for (int t = 0; t < 2; ++t) {
    if (faceTypes[t] == UnknownMeshElement)
      continue;
    const int n = quick_count(mesh, faceTypes[t]);
    for (int k = 0; k < n; ++k) {
      const meshElementStruct *e = kth_element(mesh, faceTypes[t], k);
      if (!e || !e->connectivity)
        return AIM_STRINGERR;
      // The lists keep pointers into the mesh's element array, so that array must stay as it is
      // until the markers have been written.
      byMarker[marker_of(*e)][t].push_back(e);
    }
  }
  auto entry = [&](int id) -> const std::array<std::vector<const meshElementStruct *>, 2> * {
    // find() is used because [] would insert an empty entry for an unknown id, which would then
    // count as present.
    auto it = byMarker.find(id);
    return it == byMarker.end() ? nullptr : &it->second;
  };
  int nmark = 0;
  // Ids without elements are left out here and skipped by the same test below, so NMARK matches
  // the sections that follow. Ids 1, 2 and 3 with elements only on 1 and 3 give NMARK= 2. An id
  // listed twice is counted twice and written twice.
  for (int b = 0; b < numBnd; ++b)
    if (entry(bndID[b]))
      ++nmark;
  out.printf("NMARK= %d\n", nmark);
  for (int b = 0; b < numBnd; ++b) {
    const auto *lists = entry(bndID[b]);
    if (!lists)
      continue;
    out.printf("MARKER_TAG= BC_%d\n", bndID[b]);
    out.printf("MARKER_ELEMS= %zu\n", (*lists)[0].size() + (*lists)[1].size());
    for (int t = 0; t < 2; ++t)
      for (const meshElementStruct *e : (*lists)[t]) {
        const int nodes = mesh_numMeshConnectivity(e->elementType);
        // Boundary elements are written with VTK cell codes like the volume cells; 3 is the code
        // of a line.
        out.i(e->elementType == Line ? 3 : vtk_cell_type(e->elementType));
        for (int k = 0; k < nodes; ++k) {
          out.ch(' ');
          out.i(e->connectivity[k] - 1);
        }
        out.ch('\n');
      }
  }
  if (!out.commit()) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing SU2 file\n");
  return 0;
}

// ---- Tecplot ----

int write_tecplot(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh)
{
  std::printf("\nWriting TECPLOT file: %s.dat ....\n", fname);
  if (asciiOut == 0) {
    std::printf("\tBinary output is not currently supported for Tecplot output\n");
    std::printf("\t..... switching to ASCII!\n");
  }
  const std::string name = std::string(fname) + ".dat";
  int status = ensure_quick_ref(aimContext, mesh);
  if (status != 0)
    return status;
  MeshFile out;
  if (!out.open(aimContext, name, false)) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  const meshQuickRefStruct &q = mesh->meshQuickRef;
  out.printf("TITLE = \"%s\"\n", fname);
  out.text("VARIABLES = \"x\", \"y\", \"z\"\n");
  const bool volume = mesh->meshType == VolumeMesh;
  const long long faces = static_cast<long long>(q.numTriangle) + q.numQuadrilateral;
  // The file has a single zone, and the highest kind of element decides its form: a volume mesh by
  // its meshType, then faces, lines and nodes by their counts. Elements of a lower kind are not
  // written, so a surface mesh loses its lines.
  if (volume) {
    out.printf("ZONE N = %d, E = %lld, DATAPACKING = POINT, ZONETYPE = FEBRICK\n", mesh->numNode,
               static_cast<long long>(q.numTetrahedral) + q.numPyramid + q.numPrism + q.numHexahedral);
  } else if (faces > 0) {
    out.printf("ZONE N = %d, E = %lld, DATAPACKING = POINT, ZONETYPE = FEQUADRILATERAL\n", mesh->numNode,
               faces);
  } else if (q.numLine > 0) {
    out.printf("ZONE N = %d, E = %d, DATAPACKING = POINT, ZONETYPE = FELINESEG\n", mesh->numNode, q.numLine);
  } else if (q.numNode > 0) {
    out.text("ZONE DATAPACKING = POINT\n");
  } else {
    std::printf("No elements to write out!\n");
    // The file is already open at this point; returning without commit() removes it again.
    return AIM_STRINGERR;
  }
  for (int i = 0; i < mesh->numNode; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (k)
        out.ch(' ');
      out.f(mesh->node[i].xyz[k]);
    }
    out.ch('\n');
  }
  // Every cell in the zone's form: repeated nodes fill the brick or quad.
  static const std::array<std::vector<int>, 12> Pattern = {{
      {},
      {},
      {0, 1},
      {0, 1, 2, 2},
      {},
      {0, 1, 2, 3},
      {},
      {0, 1, 2, 2, 3, 3, 3, 3},
      {},
      {0, 1, 2, 3, 4, 4, 4, 4},
      {0, 1, 2, 2, 3, 4, 5, 5},
      {0, 1, 2, 3, 4, 5, 6, 7},
  }};
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    const int t = e.elementType;
    // The choice has to mirror the zone header above, because E announces exactly the kinds of
    // element let through here.
    bool wanted = false;
    if (volume)
      wanted = t == Tetrahedral || t == Pyramid || t == Prism || t == Hexahedral;
    else if (faces > 0)
      wanted = t == Triangle || t == Quadrilateral;
    else
      wanted = t == Line;
    if (!wanted)
      continue;
    if (!e.connectivity)
      return AIM_STRINGERR;
    // The table is indexed by element type and has a filled row for each type let through above. A
    // tetrahedron 1 2 3 4 is printed as 1 2 3 3 4 4 4 4: its third node is doubled to close the
    // bottom of the brick and the fourth serves as the whole top. A prism 1 to 6 becomes 1 2 3 3 4
    // 5 6 6. The ids stay 1-based.
    const std::vector<int> &p = Pattern[static_cast<size_t>(t)];
    for (size_t k = 0; k < p.size(); ++k) {
      if (k)
        out.ch(' ');
      out.i(e.connectivity[p[k]]);
    }
    out.ch('\n');
  }
  if (!out.commit()) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing TECPLOT file\n");
  return 0;
}

// ---- airfoil ----

int write_airfoil(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scale)
{
  std::printf("\nWriting Airfoil file ....\n");
  if (asciiOut == 0) {
    std::printf("\tBinary output is not currently supported when writing Airfoil files\n");
    std::printf("\t..... switching to ASCII!\n");
  }
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + ".af";
  MeshFile out;
  if (!out.open(aimContext, name, false)) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  // Plane test: an axis is flat when no Line node differs from the first
  // Line's first node by more than 1e-7 in that coordinate, in either
  // direction (so a loop starting at its largest coordinate is classified
  // like any other).
  const meshElementStruct *firstLine = nullptr, *lastLine = nullptr;
  // Finds the first and last Line in array order. Both nodes of each Line are checked here, so the
  // later loops can index mesh->node without testing again.
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    if (e.elementType != Line)
      continue;
    if (!e.connectivity || !node_in_range(mesh, e.connectivity[0]) || !node_in_range(mesh, e.connectivity[1]))
      return AIM_RANGEERR;
    if (!firstLine)
      firstLine = &e;
    lastLine = &e;
  }
  if (!firstLine) {
    std::printf("\tNo edge boundaries saved - cannot write Airfoil file!\n");
    return AIM_STRINGERR;
  }
  // The comparison uses the stored coordinates, so the tolerance applies before scaling.
  const double *ref = mesh->node[firstLine->connectivity[0] - 1].xyz;
  bool flat[3] = {true, true, true};
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    if (e.elementType != Line)
      continue;
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 3; ++k)
        if (std::fabs(mesh->node[e.connectivity[j] - 1].xyz[k] - ref[k]) > 1e-7)
          flat[k] = false;
  }
  // a and b are the coordinate columns written as a pair, x and y unless the mesh leaves the x-y
  // plane. A mesh flat in x is written as z and y, one flat in y as x and z. When z varies and
  // both or neither of the others are flat, there is no single plane to choose and the writer
  // gives up.
  int a = 0, b = 1;
  if (!flat[2]) {
    std::printf("\tMesh is not in x-y plane... attempting to rotate mesh through node swapping!\n");
    if (flat[0] && !flat[1]) {
      std::printf("\tSwapping z and x coordinates!\n");
      a = 2;
    } else if (!flat[0] && flat[1]) {
      std::printf("\tSwapping z and y coordinates!\n");
      b = 2;
    } else {
      std::printf("\tUnable to rotate mesh!\n");
      return AIM_STRINGERR;
    }
  }
  out.printf("%s\n", fname);
  auto pair = [&](int node) {
    const double *p = mesh->node[node - 1].xyz;
    out.f(p[a] * scale);
    out.ch(' ');
    out.f(p[b] * scale);
    out.ch('\n');
  };
  for (int i = 0; i < mesh->numElement; ++i)
    if (mesh->element[i].elementType == Line)
      pair(mesh->element[i].connectivity[0]);
  pair(lastLine->connectivity[1]);
  if (!out.commit()) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing Airfoil file\n");
  return 0;
}

// ---- FAST ----

int write_fast(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scale)
{
  std::printf("\nWriting FAST mesh file ....\n");
  if (asciiOut == 0) {
    std::printf("\tBinary output is not currently supported when writing FAST mesh files\n");
    std::printf("\t..... switching to ASCII!\n");
  }
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + ".msh";
  MeshFile out;
  if (!out.open(aimContext, name, false)) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  int status = ensure_quick_ref(aimContext, mesh);
  if (status != 0)
    return status;
  const meshQuickRefStruct &q = mesh->meshQuickRef;
  // Only triangles and tetrahedra have a place in this file; other elements are neither counted
  // nor written.
  out.printf("%d %d %d\n", mesh->numNode, q.numTriangle, q.numTetrahedral);
  // The coordinates go out by column: all x values, then all y, then all z, one to a line.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < mesh->numNode; ++i) {
      out.f(mesh->node[i].xyz[k] * scale);
      out.ch('\n');
    }
  // Writes either the nodes or the marker of each element of one type, and returns false at an
  // element without connectivity. Nodes and markers are written by separate calls over the same
  // order, so the n-th marker belongs to the n-th triangle.
  auto cells = [&](meshElementTypeEnum type, bool markers) {
    for (int i = 0; i < mesh->numElement; ++i) {
      const meshElementStruct &e = mesh->element[i];
      if (e.elementType != type)
        continue;
      if (!e.connectivity)
        return false;
      if (markers) {
        out.i(marker_of(e));
      } else {
        for (int k = 0; k < mesh_numMeshConnectivity(type); ++k) {
          out.i(e.connectivity[k]);
          out.ch(' ');
        }
      }
      out.ch('\n');
    }
    return true;
  };
  // The order of the calls is the order of the sections, and || stops at the first one that fails.
  if (!cells(Triangle, false) || !cells(Triangle, true) || !cells(Tetrahedral, false))
    return AIM_STRINGERR;
  if (!out.commit()) {
    std::printf("\tUnable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing FAST file\n");
  return 0;
}

// ---- extrusion ----

int extrude(void *aimContext, int extrusionBCIndex, meshStruct *in, meshStruct *out, double distance)
{
  int status = ensure_quick_ref(aimContext, in);
  if (status != 0)
    return status;
  const meshQuickRefStruct &qi = in->meshQuickRef;
  if (qi.numLine <= 0) {
    std::printf("No edge boundaries saved - cannot use extrude_SurfaceMesh function!\n");
    return AIM_STRINGERR;
  }
  const int N = in->numNode, T = qi.numTriangle, Q = qi.numQuadrilateral, L = qi.numLine;
  // Each node and face is doubled, each line becomes a side wall and each face also gives one
  // volume cell. Two triangles with four edge lines on four nodes make 8 nodes and 4 + 4 + 2 = 10
  // elements. The sums are formed in 64 bits so that they can be compared with the int limit
  // before they are stored.
  const long long nodes = 2LL * N, elements = 2LL * T + 2LL * Q + L + T + Q;
  if (nodes > 0x7fffffffLL || elements > 0x7fffffffLL)
    return AIM_RANGEERR;
  out->meshType = VolumeMesh;
  out->analysisType = in->analysisType;
  out->node = static_cast<meshNodeStruct *>(GX_alloc(static_cast<size_t>(nodes) * sizeof(meshNodeStruct)));
  if (!out->node)
    return AIM_NOMEMORY;
  out->numNode = static_cast<int>(nodes);
  // On a failure only the records set so far are counted, so the caller's
  // clean-up never reads an uninitialised one.
  for (int i = 0; i < out->numNode; ++i)
    if (const int status = initiate_meshNodeStruct(&out->node[i], in->analysisType); status != 0) {
      out->numNode = i + 1;
      return status;
    }
  out->element =
      static_cast<meshElementStruct *>(GX_alloc(static_cast<size_t>(elements) * sizeof(meshElementStruct)));
  if (!out->element)
    return AIM_NOMEMORY;
  out->numElement = static_cast<int>(elements);
  for (int i = 0; i < out->numElement; ++i)
    if (const int status = initiate_meshElementStruct(&out->element[i], in->analysisType); status != 0) {
      out->numElement = i + 1;
      return status;
    }
  meshQuickRefStruct &qo = out->meshQuickRef;
  // These counts must equal what the loops below place. The side walls made from lines count as
  // quadrilaterals, next to the two copies of each source quadrilateral.
  qo.numTriangle = 2 * T;
  qo.numQuadrilateral = 2 * Q + L;
  qo.numPrism = T;
  qo.numHexahedral = Q;
  std::printf("\tNumber of Nodes =  %d\n", out->numNode);
  std::printf("\tNumber of Prisms =  %d\n", T);
  std::printf("\tNumber of Hexahedral =  %d\n", Q);

  // Extrusion direction: the absolute components of the first face's normal.
  double dir[3] = {0, 0, 0};
  bool haveFace = false;
  for (int i = 0; i < in->numElement; ++i) {
    const meshElementStruct &e = in->element[i];
    if (e.elementType != Triangle && e.elementType != Quadrilateral)
      continue;
    if (!e.connectivity)
      return AIM_STRINGERR;
    // The ids are used as indices into in->node just below, so they are checked first.
    for (int k = 0; k < mesh_numMeshConnectivity(e.elementType); ++k)
      if (!node_in_range(in, e.connectivity[k]))
        return AIM_RANGEERR;
    double n[3];
    get_Surface_Norm(in->node[e.connectivity[0] - 1].xyz, in->node[e.connectivity[1] - 1].xyz,
                     in->node[e.connectivity[2] - 1].xyz, n);
    for (double &v : n)
      v = std::fabs(v);
    if (!haveFace) {
      std::memcpy(dir, n, sizeof dir);
      haveFace = true;
    } else if (std::fabs(n[0] - dir[0]) > 1e-5 && std::fabs(n[1] - dir[1]) > 1e-5 &&
               std::fabs(n[2] - dir[2]) > 1e-5) {
      std::printf("Warning points are not all on a single plane!!!\n");
    }
  }
  // Node i is copied to slots i and N + i and only the second copy is moved. A 1-based node v
  // therefore has its extruded twin at v + N, which the connectivity below relies on.
  for (int i = 0; i < N; ++i) {
    if ((status = mesh_copyMeshNodeStruct(&in->node[i], 0, &out->node[i])) != 0)
      return status;
    if ((status = mesh_copyMeshNodeStruct(&in->node[i], N, &out->node[N + i])) != 0)
      return status;
    for (int k = 0; k < 3; ++k)
      out->node[N + i].xyz[k] += dir[k] * distance;
  }
  // Next free element slot. The fill order is triangles, quadrilaterals, side walls, prisms,
  // hexahedra, which keeps each type in one run so that a start index can describe it.
  int at = 0;
  // Fills the next slot with an element derived from src, including a copy of its analysis data,
  // and advances at only on success. conn must hold exactly as many ids as the type has nodes,
  // because all of it is copied into an array sized by the type.
  auto place = [&](const meshElementStruct &src, meshElementTypeEnum type, const std::vector<int> &conn,
                   int markerID) {
    meshElementStruct &e = out->element[at];
    // The slots were initialised for the analysis type of the mesh. A source element with a
    // different type needs the slot set up again before its data can be copied into it.
    if (e.analysisType != src.analysisType) {
      (void)destroy_meshElementStruct(&e);
      if (int s = initiate_meshElementStruct(&e, src.analysisType))
        return s;
    }
    if (int s = mesh_copyMeshAnalysisData(src.analysisData, src.analysisType, e.analysisData))
      return s;
    e.elementType = type;
    e.elementID = at + 1;
    e.markerID = markerID;
    e.topoIndex = -1;
    if (int s = mesh_allocMeshElementConnectivity(&e))
      return s;
    std::copy(conn.begin(), conn.end(), e.connectivity);
    ++at;
    return 0;
  };
  // marker_of() prefers the bcID of CFD data, and place() has just copied the one of the source
  // face. Setting markerID alone would leave the extruded face on the old boundary.
  auto upper = [&](meshElementStruct &e) {
    e.markerID = extrusionBCIndex;
    if (e.analysisType == MeshCFD && e.analysisData)
      static_cast<cfdMeshDataStruct *>(e.analysisData)->bcID = extrusionBCIndex;
  };
  // Fetches the k-th source element and checks its node ids, so that adding N to them stays within
  // the doubled node array.
  auto source = [&](meshElementTypeEnum type, int k, const meshElementStruct *&e) {
    e = kth_element(in, type, k);
    if (!e || !e->connectivity)
      return AIM_STRINGERR;
    for (int j = 0; j < mesh_numMeshConnectivity(type); ++j)
      if (!node_in_range(in, e->connectivity[j]))
        return AIM_RANGEERR;
    return 0;
  };
  const meshElementStruct *e = nullptr;
  for (meshElementTypeEnum type : {Triangle, Quadrilateral}) {
    const int n = type == Triangle ? T : Q;
    if (n > 0) {
      if (type == Triangle)
        qo.startIndexTriangle = at;
      else
        qo.startIndexQuadrilateral = at;
    }
    const int nn = mesh_numMeshConnectivity(type);
    for (int k = 0; k < n; ++k) {
      if ((status = source(type, k, e)) != 0)
        return status;
      std::vector<int> conn(e->connectivity, e->connectivity + nn), up(conn);
      for (int &v : up)
        v += N;
      // A face and its twin are placed one after the other. The original keeps its marker; the 0
      // given to the twin is only a filler until upper() replaces it.
      if ((status = place(*e, type, conn, e->markerID)) != 0 || (status = place(*e, type, up, 0)) != 0)
        return status;
      // place() has already moved on, so the twin is the slot before at.
      upper(out->element[at - 1]);
    }
  }
  // Without source quadrilaterals the side walls are the first of their type and start here.
  // Otherwise the start index set above already covers them, because they follow the
  // quadrilaterals directly.
  if (Q == 0 && L > 0)
    qo.startIndexQuadrilateral = at;
  for (int k = 0; k < L; ++k) {
    if ((status = source(Line, k, e)) != 0)
      return status;
    const int a = e->connectivity[0], b = e->connectivity[1];
    if ((status = place(*e, Quadrilateral, {a, b, b + N, a + N}, e->markerID)) != 0)
      return status;
  }
  // Second pass over the same faces, now for the volume cells. It cannot be merged with the first,
  // since that would mix surface and volume elements and break the runs behind the start indices.
  for (meshElementTypeEnum type : {Triangle, Quadrilateral}) {
    const int n = type == Triangle ? T : Q;
    if (n > 0) {
      if (type == Triangle)
        qo.startIndexPrism = at;
      else
        qo.startIndexHexahedral = at;
    }
    const int nn = mesh_numMeshConnectivity(type);
    for (int k = 0; k < n; ++k) {
      if ((status = source(type, k, e)) != 0)
        return status;
      // The lower face comes first and its twin follows in the same order. With N = 4 the triangle
      // 1 2 3 gives the prism 1 2 3 5 6 7.
      std::vector<int> conn(e->connectivity, e->connectivity + nn);
      for (int j = 0; j < nn; ++j)
        conn.push_back(e->connectivity[j] + N);
      if ((status = place(*e, type == Triangle ? Prism : Hexahedral, conn, 1)) != 0)
        return status;
    }
  }
  // Set last, when every type present has its start index.
  qo.startIndexValid = 1;
  return 0;
}

} // namespace

extern "C" {

// Returns AIM_NULLVALUE for a null mesh or name without a message; a failure of the worker is
// printed and its status passed on unchanged. fname comes without an extension, as write_ugrid
// adds one.
int mesh_writeMOLV3(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_ugrid(aimContext, fname, asciiOut, mesh, scaleFactor);
  if (status != 0)
    std::printf("\tPremature exit in mesh_writeMOLV3, status = %d\n", status);
  return status;
}

// The old contents of mesh are released before the file is even opened, so a failed read leaves an
// emptied mesh and not the previous one. fname must be the full name with its extension, unlike in
// the writers.
int mesh_readMOLV3(void *aimContext, const char *fname, meshStruct *mesh, double scaleFactor)
{
  if (!fname || !mesh)
    return AIM_NULLVALUE;
  (void)destroy_meshStruct(mesh);
  const int status = read_ugrid(aimContext, fname, mesh, scaleFactor);
  if (status != 0) {
    (void)destroy_meshStruct(mesh);
    std::printf("\tPremature exit in mesh_readMOLV3, status = %d\n", status);
  }
  return status;
}

int mesh_writeVTK(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_vtk(aimContext, fname, asciiOut, mesh, scaleFactor);
  if (status != 0)
    std::printf("\tPremature exit in mesh_writeVTK, status = %d\n", status);
  return status;
}

int mesh_writeSU2(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, int numBnds,
                  const int *bndID, double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_su2(aimContext, fname, asciiOut, mesh, numBnds, bndID, scaleFactor);
  if (status != 0)
    std::printf("\tPremature exit in mesh_writeSU2, status = %d\n", status);
  return status;
}

// Takes no scale factor; the coordinates are written as stored.
int mesh_writeTecplot(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_tecplot(aimContext, fname, asciiOut, mesh);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_writeTecplot, status %d\n", status);
  return status;
}

int mesh_writeAirfoil(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_airfoil(aimContext, fname, asciiOut, mesh, scaleFactor);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_writeAirfoil, status %d\n", status);
  return status;
}

int mesh_writeFAST(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_fast(aimContext, fname, asciiOut, mesh, scaleFactor);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_writeFAST, status %d\n", status);
  return status;
}

// volumeMesh is destroyed before surfaceMesh is read, so the two must be different structs. It is
// destroyed again when extrude() fails, so the caller never receives a half-built volume mesh.
// surfaceMesh may gain a quick reference on the way.
int extrude_SurfaceMesh(void *aimContext, int extrusionBCIndex, meshStruct *surfaceMesh,
                        meshStruct *volumeMesh, double extrusionDistance)
{
  if (!surfaceMesh || !volumeMesh)
    return AIM_NULLVALUE;
  std::printf("\nCreating a 3D volume mesh from a 2D surface\n");
  (void)destroy_meshStruct(volumeMesh);
  const int status = extrude(aimContext, extrusionBCIndex, surfaceMesh, volumeMesh, extrusionDistance);
  if (status != 0)
    (void)destroy_meshStruct(volumeMesh);
  return status;
}

} // extern "C"
