// Mesh files for structural solvers and geometry tools: NASTRAN and ASTROS
// bulk-data grids (small, large and free field), STL (text and binary) and
// Abaqus node and element files. Like the flow writers, every file is
// written through a temporary name and appears only when complete.
#include "aim_internal.h"
#include "mesh_files_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace meshfiles;

namespace
{

#define MU_STATUS(ctx, status, ...) aim_status(ctx, status, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// The type tag is tested before the untyped pointer is cast, so data of another analysis kind is
// never read as structural data. Callers must handle null and supply their own fallback.
const feaMeshDataStruct *fea_of(meshAnalysisTypeEnum type, const void *data)
{
  return type == MeshStructure && data ? static_cast<const feaMeshDataStruct *>(data) : nullptr;
}

// Used both for the PID field of a card and for the property filter in write(), so the two always
// agree. Elements without structural data fall back to their marker.
int property_of(const meshElementStruct &e)
{
  const feaMeshDataStruct *f = fea_of(e.analysisType, e.analysisData);
  return f ? f->propertyID : e.markerID;
}

// Zero stands for no coordinate system, and the cards then leave the field out.
int coord_of(const meshElementStruct &e)
{
  const feaMeshDataStruct *f = fea_of(e.analysisType, e.analysisData);
  return f ? f->coordID : 0;
}

// An element without structural data is never suppressed.
bool suppressed(const meshElementStruct &e)
{
  const feaMeshDataStruct *f = fea_of(e.analysisType, e.analysisData);
  return f && f->writeSuppress != 0;
}

// Lines that start with a dollar sign are comments in bulk data, so the rulers only help a reader
// find the columns.
const char *const Small_Ruler =
    "$---1---|---2---|---3---|---4---|---5---|---6---|---7---|---8---|---9---|---10--|\n";
const char *const Large_Ruler_A =
    "$---1A--|-------2-------|-------3-------|-------4-------|-------5-------|-10A--|\n";
const char *const Large_Ruler_B =
    "$---1B--|-------6-------|-------7-------|-------8-------|-------9-------|-10B--|\n";

// The bulk-data writer shared by NASTRAN and ASTROS.
struct BulkWriter {
  void *aimContext;
  // Borrowed: bulk() opens the file before the writer runs and commits it afterwards.
  MeshFile &out;
  meshStruct *mesh;
  double scale;
  // 2 is large field, 3 is free field, and other values are treated as small field. Large field
  // changes only the grid cards and the opening rulers; element cards keep the small layout.
  int fieldFormat;
  bool astros;
  const char *writer; // for the status report

  // In the fixed forms the blank is the first column of each field: one blank plus seven
  // characters make the eight columns of a small field.
  const char *sep() const { return fieldFormat == 3 ? "," : " "; }

  // All four numbers of a node are converted before any of its card is written, so a value that
  // does not fit stops the writer between cards.
  int grid_cards()
  {
    const bool large = fieldFormat == 2;
    const char *S = sep();
    const char *cont = astros ? "*C" : "*";
    char id[32], x[32], y[32], z[32];
    for (int i = 0; i < mesh->numNode; ++i) {
      const meshNodeStruct &n = mesh->node[i];
      const feaMeshDataStruct *f = fea_of(n.analysisType, n.analysisData);
      const int cid = f ? f->coordID : 0;
      // One less than the field's 16 or 8 columns, which leaves room for the separator.
      const int width = large ? 15 : 7;
      // Each conversion runs only if the one before it succeeded, so the status reported below is
      // that of the first field that failed.
      int status = convert_integerToString(n.nodeID, width, 1, id);
      if (status == 0)
        status = convert_doubleToString(n.xyz[0] * scale, width, 1, x);
      if (status == 0)
        status = convert_doubleToString(n.xyz[1] * scale, width, 1, y);
      if (status == 0)
        status = convert_doubleToString(n.xyz[2] * scale, width, 1, z);
      if (status != 0) {
        MU_STATUS(aimContext, status, 1, "%s: a grid field does not fit", writer);
        return status;
      }
      // With numbers at their full 15 characters, the first line is 8 columns of keyword, four
      // fields of 16 and 8 of continuation mark, 80 in all. The third coordinate goes to a second
      // line that opens with the same mark. An unset coordinate system still takes 16 blanks, or x
      // would slide into its field.
      if (large) {
        out.printf("%-8s %s", "GRID*", id);
        if (cid != 0)
          out.printf(" %15d", cid);
        else
          out.printf("%16s", "");
        out.printf(" %s", x);
        out.printf(" %s%-8s\n", y, cont);
        out.printf("%-8s %s\n", cont, z);
      } else {
        out.printf("%-8s", "GRID");
        out.printf("%s%s", S, id);
        if (cid != 0)
          out.printf("%s%7d", S, cid);
        else
          out.printf("%s%7s", S, "");
        out.printf("%s%s%s%s%s%s\n", S, x, S, y, S, z);
      }
    }
    return 0;
  }

  bool considered(const meshElementStruct &e) const
  {
    // In a volume mesh only the four solid types below get cards, so its boundary triangles and
    // quads are left out. Other mesh types offer every element to card().
    if (mesh->meshType != VolumeMesh)
      return true;
    return e.elementType == Tetrahedral || e.elementType == Pyramid || e.elementType == Prism ||
           e.elementType == Hexahedral;
  }

  // keyword, EID, PID, then the given nodes, each "%s%7d".
  void fields(const char *keyword, const meshElementStruct &e, int first, int count)
  {
    const char *S = sep();
    out.printf("%-8s%s%7d%s%7d", keyword, S, e.elementID, S, property_of(e));
    // Node numbers are written as stored. The line is left open so that card() can add a
    // coordinate system, a continuation mark or the line end.
    for (int k = first; k < first + count; ++k)
      out.printf("%s%7d", S, e.connectivity[k]);
  }
  // The continuation mark ending the first line of a two-line card. In the
  // fixed-column forms it is not padded: padded, the line would run past
  // column 80, which fixed-field readers refuse.
  void mark(const char *m)
  {
    // Six nodes bring a line to 8 + 8 + 8 + 48 = 72 columns. A blank and a three-character mark
    // end at 76, where a mark padded to eight would end at 81.
    if (fieldFormat == 3)
      out.printf("%s%-8s\n", sep(), m);
    else
      out.printf("%s%s\n", sep(), m);
  }
  // Here first is an index into the connectivity, not a field number. The caller writes the
  // leading mark and the line end.
  void more(const meshElementStruct &e, int first, int count)
  {
    for (int k = first; k < first + count; ++k)
      out.printf("%s%7d", sep(), e.connectivity[k]);
  }

  // One element's card (or ASTROS warning); propertyFilter < 0 writes all.
  void card(const meshElementStruct &e)
  {
    const char *S = sep();
    const int cid = coord_of(e);
    // Selection by mesh type and property has already taken place in write(). The suppress flag is
    // tested for lines and surface elements only, and types without a case produce no output.
    switch (e.elementType) {
    case Line:
      if (!suppressed(e)) {
        fields("CROD", e, 0, 2);
        out.ch('\n');
      }
      break;
    case Triangle:
    case Quadrilateral:
      if (!suppressed(e)) {
        fields(e.elementType == Triangle ? "CTRIA3" : "CQUAD4", e, 0, e.elementType == Triangle ? 3 : 4);
        // The coordinate system takes the field right after the last node, so it can simply be
        // appended to the same line.
        if (cid != 0)
          out.printf("%s%7d", S, cid);
        out.ch('\n');
      }
      break;
    case Triangle_6:
      if (!astros && !suppressed(e)) {
        fields("CTRIA6", e, 0, 6);
        // Six nodes already fill the first line, so a coordinate system needs a continuation line.
        // Without one the card ends here.
        if (cid != 0) {
          mark("+CT");
          out.printf("%-8s%s%7d\n", "+CT", S, cid);
        } else {
          out.ch('\n');
        }
      }
      break;
    case Quadrilateral_8:
      if (!astros && !suppressed(e)) {
        // Eight nodes are split six and two, since only six fit after the element and property
        // numbers.
        fields("CQUAD8", e, 0, 6);
        mark("+CQ");
        out.printf("%-8s", "+CQ");
        more(e, 6, 2);
        // The mark and two nodes occupy fields 1 to 3 of the continuation. Four empty fields then
        // put the coordinate system in field 8.
        if (cid != 0)
          out.printf("%s%7s%s%7s%s%7s%s%7s%s%7d", S, "", S, "", S, "", S, "", S, cid);
        out.ch('\n');
      }
      break;
    case Tetrahedral:
      if (astros) {
        std::printf("\tWarning: Astros doesn't support tetrahedral elements - skipping element %d\n",
                    e.elementID);
      } else {
        fields("CTETRA", e, 0, 4);
        out.ch('\n');
      }
      break;
    case Tetrahedral_10:
      if (!astros) {
        // Ten nodes are split six and four over the two lines.
        fields("CTETRA", e, 0, 6);
        mark("+CT");
        out.printf("%-8s", "+CT");
        more(e, 6, 4);
        out.ch('\n');
      }
      break;
    case Pyramid:
      if (astros) {
        std::printf("\tWarning: Astros doesn't support pyramid elements - skipping element %d\n",
                    e.elementID);
      } else {
        fields("CPYRAM", e, 0, 5);
        out.ch('\n');
      }
      break;
    case Prism:
      if (astros) {
        std::printf("\tWarning: Astros doesn't support prism elements - skipping element %d\n", e.elementID);
      } else {
        fields("CPENTA", e, 0, 6);
        out.ch('\n');
      }
      break;
    case Hexahedral:
      // Both dialects share the layout of six nodes and then two, and only the keyword differs.
      fields(astros ? "CIHEX1" : "CHEXA", e, 0, 6);
      mark("+CH");
      out.printf("%-8s", "+CH");
      more(e, 6, 2);
      out.ch('\n');
      break;
    default:
      break;
    }
  }

  int write(int numProp, const meshPropertyStruct *props)
  {
    if (fieldFormat == 2) {
      out.text(Large_Ruler_A);
      out.text(Large_Ruler_B);
    } else {
      out.text(Small_Ruler);
    }
    if (int status = grid_cards())
      return status;
    out.text(Small_Ruler);
    // Every element is checked before the first card is written, because card() reads the
    // connectivity without testing it.
    for (int i = 0; i < mesh->numElement; ++i) {
      const meshElementStruct &e = mesh->element[i];
      if (considered(e) && e.elementType != UnknownMeshElement &&
          (!e.connectivity && mesh_numMeshConnectivity(e.elementType) > 0))
        return AIM_STRINGERR;
    }
    // With numProp 0 there is one pass and no filter; with 3 there are three, one per property. A
    // negative count writes the grid but no elements.
    const int passes = numProp < 0 ? 0 : (numProp > 0 ? numProp : 1);
    for (int pass = 0; pass < passes; ++pass) {
      const meshPropertyStruct *prop = numProp > 0 && props ? &props[pass] : nullptr;
      if (prop)
        out.printf("$ Femap Property : %s\n", prop->name ? prop->name : "");
      for (int i = 0; i < mesh->numElement; ++i) {
        const meshElementStruct &e = mesh->element[i];
        if (!considered(e))
          continue;
        // Each pass scans the whole mesh, which groups the cards by property. An element that
        // matches no listed property gets no card, and the listed IDs must be distinct or its card
        // would be repeated.
        if (prop && property_of(e) != prop->propertyID)
          continue;
        card(e);
      }
    }
    out.text(Small_Ruler);
    return 0;
  }
};

// Also used when the final commit fails, so this message does not always mean that the open itself
// went wrong.
int open_failed(const std::string &name)
{
  std::printf("\tUnable to open file: %s\n", name.c_str());
  return AIM_IOERR;
}

int bulk(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, int numProp,
         const meshPropertyStruct *props, double scale, int fieldFormat, bool astros)
{
  const char *who = astros ? "Astros" : "Nastran";
  if (fieldFormat == 2)
    std::printf("\nWriting %s grid and connectivity file (in large field format) ....\n", who);
  else if (fieldFormat == 3)
    std::printf("\nWriting %s grid and connectivity file (in free field format) ....\n", who);
  else if (astros)
    std::printf("\nWriting Astros grid and connectivity file ....\n");
  else
    std::printf("\nWriting Nastran grid and connectivity file (in small field format) ....\n");
  // A request for binary is only reported, and the text file is written all the same.
  if (asciiOut == 0) {
    std::printf("\tBinary output is not currently supported for working with %s\n", who);
    std::printf("\t..... switching to ASCII!\n");
  }
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + ".bdf";
  MeshFile out;
  if (!out.open(aimContext, name, false))
    return open_failed(name);
  BulkWriter w{
      aimContext, out, mesh, scale, fieldFormat, astros, astros ? "mesh_writeAstros" : "mesh_writeNASTRAN"};
  // Returning here skips the commit, so a half-written deck never appears under the final name.
  if (int status = w.write(numProp, props))
    return status;
  if (!out.commit())
    return open_failed(name);
  std::printf("Finished writing %s grid file\n", who);
  return 0;
}

// ---- STL ----

int write_stl(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scale)
{
  std::printf("\nWriting STL file ....\n");
  // Facets are counted before the file is opened because a binary STL states their number ahead of
  // the records. The same loop validates the connectivity, so the writing loop below can index
  // without checks.
  long long facets = 0;
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    if (e.elementType != Triangle && e.elementType != Quadrilateral)
      continue;
    if (!e.connectivity)
      return AIM_STRINGERR;
    // Node numbers in the connectivity run from 1 to numNode, and point() subtracts one to index
    // the node array.
    for (int k = 0; k < mesh_numMeshConnectivity(e.elementType); ++k)
      if (e.connectivity[k] < 1 || e.connectivity[k] > mesh->numNode)
        return AIM_RANGEERR;
    facets += e.elementType == Triangle ? 1 : 2;
  }
  // The binary format stores the count in 32 bits. The limit is applied to text output as well.
  if (facets > 0xffffffffLL)
    return AIM_RANGEERR;
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + ".stl";
  const bool text = asciiOut != 0;
  MeshFile out;
  if (!out.open(aimContext, name, !text))
    return open_failed(name);
  const bool swap = get_MachineENDIANNESS() == 1; // binary STL is little-endian
  if (text) {
    out.text("solid VORN_STL\n");
  } else {
    // The binary layout is an 80-byte header, a 4-byte count and 50 bytes per facet. One triangle
    // and two quads make 5 facets and a file of 84 + 250 = 334 bytes.
    char header[80] = {};
    std::memcpy(header, "VORN_STL", 8);
    out.bytes(header, 80);
    uint32_t n = static_cast<uint32_t>(facets);
    if (swap)
      n = __builtin_bswap32(n);
    out.bytes(&n, 4);
  }
  auto point = [&](int node, double p[3]) {
    for (int k = 0; k < 3; ++k)
      p[k] = mesh->node[node - 1].xyz[k] * scale;
  };
  auto facet = [&](int a, int b, int c) {
    double p[3][3], n[3];
    point(a, p[0]);
    point(b, p[1]);
    point(c, p[2]);
    // The normal is computed from the scaled points, in the corner order given, so reversing a, b
    // and c would turn it round.
    get_Surface_Norm(p[0], p[1], p[2], n);
    if (text) {
      auto triple = [&](const char *lead, const double v[3]) {
        out.text(lead);
        for (int k = 0; k < 3; ++k) {
          out.ch(' ');
          out.e(v[k], 16);
        }
        out.ch('\n');
      };
      triple(" facet normal", n);
      out.text("  outer loop\n");
      for (auto &v : p)
        triple("   vertex", v);
      out.text("  endloop\n endfacet\n");
    } else {
      // Twelve floats fill 48 bytes, and the last two, the format's attribute count, stay zero.
      unsigned char record[50] = {};
      float f[12];
      for (int k = 0; k < 3; ++k) {
        f[k] = static_cast<float>(n[k]);
        // The normal takes f[0] to f[2], and vertex j starts at f[3 + 3j]. The z of the second
        // vertex (j = 1, k = 2) thus lands in f[8].
        for (int j = 0; j < 3; ++j)
          f[3 + 3 * j + k] = static_cast<float>(p[j][k]);
      }
      if (swap)
        for (float &v : f) {
          uint32_t u;
          // The bits are moved with memcpy, since reading a float through an integer pointer would
          // break the aliasing rules.
          std::memcpy(&u, &v, 4);
          u = __builtin_bswap32(u);
          std::memcpy(&v, &u, 4);
        }
      std::memcpy(record, f, 48);
      out.bytes(record, 50);
    }
  };
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    const int *c = e.connectivity;
    if (e.elementType == Triangle) {
      facet(c[0], c[1], c[2]);
    } else if (e.elementType == Quadrilateral) {
      // The quad is split along the diagonal from its first to its third corner: nodes 1, 2, 3, 4
      // give 1, 2, 3 and 1, 3, 4. Both halves keep the quad's winding, so their normals point to
      // the same side.
      facet(c[0], c[1], c[2]);
      facet(c[0], c[2], c[3]);
    }
  }
  if (text)
    out.text("endsolid");
  if (!out.commit())
    return open_failed(name);
  std::printf("Done Writing STL\n");
  return 0;
}

// ---- Abaqus ----

int write_abaqus(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scale)
{
  std::printf("\nWriting Abaqus grid and connectivity file ....\n");
  if (asciiOut == 0) {
    std::printf("\tBinary output is not currently supported when writing Abaqus mesh files\n");
    std::printf("\t..... switching to ASCII!\n");
  }
  scale = scale_rule(scale);
  const std::string name = std::string(fname) + "_Mesh.inp";
  MeshFile out;
  if (!out.open(aimContext, name, false))
    return open_failed(name);
  if (int status = ensure_quick_ref(aimContext, mesh))
    return status;
  out.text("*NODE\n");
  for (int i = 0; i < mesh->numNode; ++i) {
    // Nodes are listed under their own IDs, and it is these that the element connectivity has to
    // refer to.
    out.i(mesh->node[i].nodeID);
    for (int k = 0; k < 3; ++k) {
      out.text(", ");
      out.e(mesh->node[i].xyz[k] * scale, 6);
    }
    out.ch('\n');
  }
  for (int i = 0; i < mesh->numElement; ++i) {
    const meshElementStruct &e = mesh->element[i];
    // Tested before the type is looked up, so a suppressed element of an unsupported type does not
    // stop the export.
    if (suppressed(e))
      continue;
    const char *type = nullptr;
    switch (e.elementType) {
    case Line:
      type = "B21";
      break;
    case Triangle:
      type = "S3R";
      break;
    case Quadrilateral:
      type = "S4";
      break;
    case Tetrahedral:
      type = "C3D4";
      break;
    case Hexahedral:
      type = "C3D8";
      break;
    // One unsupported element ends the whole export without a commit, whereas the bulk-data writer
    // skips types it cannot express.
    default:
      std::printf("Unsupported element type!\n");
      return AIM_BADSUBTYPE;
    }
    if (!e.connectivity)
      return AIM_STRINGERR;
    // The type belongs to the keyword line, so each element gets its own block and element types
    // may be mixed in any order.
    out.text("*ELEMENT, TYPE=");
    out.text(type);
    out.ch('\n');
    out.i(e.elementID);
    for (int k = 0; k < mesh_numMeshConnectivity(e.elementType); ++k) {
      out.text(", ");
      out.i(e.connectivity[k]);
    }
    out.ch('\n');
  }
  if (!out.commit())
    return open_failed(name);
  std::printf("Finished writing Abaqus grid file\n");
  return 0;
}

} // namespace

extern "C" {

// A null mesh or name is rejected before any output. Later failures are printed together with
// their status, which is also returned.
int mesh_writeNASTRAN(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, int numProp,
                      const meshPropertyStruct *props, double scaleFactor, int fieldFormat)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = bulk(aimContext, fname, asciiOut, mesh, numProp, props, scaleFactor, fieldFormat, false);
  if (status != 0)
    std::printf("\tPremature exit in mesh_writeNastran, status = %d\n", status);
  return status;
}

// The last two parameters are in the opposite order to mesh_writeNASTRAN: fieldFormat comes before
// scaleFactor. No properties are passed on, so all elements go through a single unfiltered pass.
int mesh_writeAstros(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, int fieldFormat,
                     double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = bulk(aimContext, fname, asciiOut, mesh, 0, nullptr, scaleFactor, fieldFormat, true);
  if (status != 0)
    std::printf("\tPremature exit in mesh_writeAstros, status = %d\n", status);
  return status;
}

int mesh_writeSTL(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scaleFactor)
{
  int status = AIM_NULLVALUE;
  // A mesh without elements is an error here, since it would have no facets to write. Unlike the
  // other three writers, this one also prints a message for null arguments.
  if (mesh && fname)
    status = mesh->numElement > 0 && mesh->element ? write_stl(aimContext, fname, asciiOut, mesh, scaleFactor)
                                                   : AIM_STRINGERR;
  if (status != 0)
    std::printf("Error: Premature exit in mesh_writeSTL, status %d\n", status);
  return status;
}

int mesh_writeAbaqus(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh, double scaleFactor)
{
  if (!mesh || !fname)
    return AIM_NULLVALUE;
  const int status = write_abaqus(aimContext, fname, asciiOut, mesh, scaleFactor);
  if (status != 0)
    std::printf("Error: Premature exit in mesh_writeAbaqus, status %d\n", status);
  return status;
}

} // extern "C"
