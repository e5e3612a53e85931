// Fluent case file writer: text section headers around binary blocks of
// cells, faces (each with its two cells) and nodes, in the host's byte
// order, with boundary zones by surface ID.
#include "du_de.h"
#include "du_de_internal.h"

#include "ug_extra.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <numeric>

using du_de_detail::at;
using du_de_detail::Out;

namespace
{

int fluent_error(const char *text)
{
  ug_error_line(text);
  return 1;
}

struct FluentRecords {
  // Two records per face as the extraction returns them: nodes, owner, flag, then the same for the
  // other side. That is 10 entries for a tria face and 12 for a quad face.
  INT_ nt = 0, nq = 0, nid = 0;
  INT_ *count = nullptr, *trias = nullptr, *quads = nullptr;
  ~FluentRecords()
  {
    ug_free(count);
    ug_free(trias);
    ug_free(quads);
  }
};

// Binary items in the host's byte order.
void host_i4(Out &o, std::int32_t v)
{
  // The four bytes are taken as they lie in memory. The machine line in the header tells the
  // reader which order that is.
  o.bytes(&v, 4);
}

// A boundary condition name of the side file and the zone type code written for it. Different
// names may share a code, as "fan" and "radiator" share 14.
struct FluentBc {
  const char *name;
  INT_ code;
};
constexpr FluentBc Fluent_Bcs[] = {
    {"axis", 37},       {"outflow", 36},       {"exhaust-fan", 5},      {"periodic", 12},
    {"fan", 14},        {"porous-jump", 14},   {"inlet-vent", 4},       {"pressure-far-field", 9},
    {"intake-fan", 4},  {"pressure-inlet", 4}, {"interface", 24},       {"pressure-outlet", 5},
    {"interior", 2},    {"radiator", 14},      {"mass-flow-inlet", 20}, {"shadow", 8},
    {"outlet-vent", 5}, {"symmetry", 7},       {"velocity-inlet", 10},  {"wall", 3}};

// A tiny reader of one side-file line.
class FluentLine
{
public:
  // Keeps a reference to the line, which therefore has to outlive the reader and stay unchanged.
  explicit FluentLine(const std::string &line) : s_(line) {}
  void blanks()
  {
    // The cast matters for bytes above 127: isspace is undefined for a negative char.
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
      ++i_;
  }
  // Consumes c when it is the next character after any blanks. On a mismatch the blanks stay
  // skipped but the character is left for the next call.
  bool literal(char c)
  {
    blanks();
    if (i_ >= s_.size() || s_[i_] != c)
      return false;
    ++i_;
    return true;
  }
  // A decimal integer in the INT_ range.
  bool number(INT_ *value)
  {
    blanks();
    // The scan uses its own index, so after a failure the reader still stands at the start of the
    // number, sign included.
    std::size_t j = i_;
    if (j < s_.size() && (s_[j] == '-' || s_[j] == '+'))
      ++j;
    const std::size_t digits = j;
    long long v = 0;
    // Reading stops as soon as v passes INT32_MAX, so a long run of digits cannot overflow the
    // 64-bit value.
    while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j])) && v <= INT32_MAX)
      v = 10 * v + (s_[j++] - '0');
    // Refuses a missing number, a lone sign, and a magnitude above 2147483647 with either sign.
    // Past this test s_[i_] exists and can be looked at for the minus.
    if (j == digits || v > INT32_MAX)
      return false;
    *value = static_cast<INT_>(s_[i_] == '-' ? -v : v);
    i_ = j;
    return true;
  }
  // Characters up to a blank (or, with stop_at_parens, a parenthesis).
  bool word(std::string *w, bool stop_at_parens, bool blanks_inside = false)
  {
    // Leading blanks are dropped even with blanks_inside, which lets a name such as "upper wing"
    // run on to the next parenthesis. An empty word counts as failure.
    blanks();
    const std::size_t from = i_;
    while (i_ < s_.size() && (blanks_inside || !std::isspace(static_cast<unsigned char>(s_[i_]))) &&
           !(stop_at_parens && (s_[i_] == '(' || s_[i_] == ')')))
      ++i_;
    *w = s_.substr(from, i_ - from);
    return !w->empty();
  }

private:
  const std::string &s_;
  std::size_t i_ = 0;
};

bool fluent_blank(const std::string &line)
{
  // An empty line is blank too, which lets the tags loop look at line[0] without a length test.
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

} // namespace

int du_de_bnd_tria_sort(const void *a, const void *b)
{
  // Entry 5 of a set-aside tria is its surface ID, after three nodes and two cells. Comparing
  // instead of subtracting avoids overflow.
  const INT_ x = static_cast<const INT_ *>(a)[5], y = static_cast<const INT_ *>(b)[5];
  return x < y ? -1 : x > y ? 1 : 0;
}

int du_de_bnd_quad_sort(const void *a, const void *b)
{
  // A quad has one node more, so its surface ID is entry 6.
  const INT_ x = static_cast<const INT_ *>(a)[6], y = static_cast<const INT_ *>(b)[6];
  return x < y ? -1 : x > y ? 1 : 0;
}

void du_de_swap_int(INT_ *a, INT_ *b)
{
  std::swap(*a, *b);
}

int du_de_write_fluent(FILE *Grid_File, const std::string &Case_Name, INT_ Number_of_Nodes,
                       INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                       INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                       const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                       const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                       const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                       const double *Coordinates)
{
  const INT_ N = Number_of_Nodes, Q = Number_of_Surf_Quads, T = Number_of_Surf_Trias, HX = Number_of_Vol_Hexs,
             P5 = Number_of_Vol_Pents_5, P6 = Number_of_Vol_Pents_6, TT = Number_of_Vol_Tets;
  // A system without a label (aarch64 Linux, arm64 macOS) is described by
  // its byte order, as a Mac is.
  std::string a1, a2, a3, system, a5, a6;
  // A failed query leaves no label, and the choice of the machine line then falls through to the
  // byte order.
  if (ug_get_arch_info(&a1, &a2, &a3, &system, &a5, &a6) != 0)
    system.clear();
  // Refused before anything is written to Grid_File.
  if (system.find("WIN") != std::string::npos)
    return fluent_error("unable to write FLUENT grid file for Windows systems");

  FluentRecords r;
  if (ru3_extract_faces_from_volume_elements(
          Q, T, HX, P5, P6, TT, Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity,
          Vol_Hex_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, &r.nt,
          &r.nq, &r.nid, &r.count, &r.trias, &r.quads) != 0)
    return fluent_error("unable to extract faces for FLUENT grid file");
  // The largest surface ID fixes the zone numbers: 1..nid for boundary zones, nid + 1 for interior
  // faces, nid + 2 for the cells. Without surface faces it is 0.
  const INT_ nid = T + Q > 0 ? ug_max_int(1, T + Q, Surf_ID_Flag) : 0;
  const INT_ ncell = TT + P5 + P6 + HX, nface = r.nt + r.nq;

  Out o(Grid_File, 1);
  o.text("(0 \"DU_DE to FLUENT File\")\n(1 \"File generated using ZQM Parvex DU_DE\")\n(0 \"Machine "
         "Config:\")\n");
  const char *irix = "(4 (23 1 0 1 2 4 4 4 8 4 4))\n", *linux_line = "(4 (60 0 0 1 2 4 4 4 8 4 4))\n";
  // The known labels are tried first. For another or empty label a positive ug_get_byte_order()
  // selects the same line as IRIX, otherwise the Linux one is used.
  if (system.find("IRIX") != std::string::npos)
    o.text("%s", irix);
  else if (system.find("SunOS") != std::string::npos)
    o.text("(4 (10 1 0 1 2 4 4 4 8 4 4))\n");
  else if (system.find("Linux") != std::string::npos)
    o.text("%s", linux_line);
  else
    o.text("%s", ug_get_byte_order() > 0 ? irix : linux_line);
  o.text("(0 \"Dimension:\")\n(2 3)\n(0 \"Grid:\")\n\n");
  // Numbers in the section headers are hexadecimal, so 255 cells appear as ff. Zone 0 declares the
  // total for the whole grid; the sections per zone follow later.
  o.text("(0 \"Cells:\")\n(12 (%x %x %x %x))\n", 0, 1, ncell, 0);
  o.text("(0 \"Faces:\")\n(13 (%x %x %x %x))\n", 0, 1, nface, 0);
  o.text("(0 \"Nodes:\")\n(10 (%x %x %x %x %x))\n\n", 0, 1, N, 0, 3);

  // Per surface ID: tria and quad counts and the zone type; the boundary
  // faces set aside (nodes, c0, c1, ID).
  INT_ err = 0;
  ug_unique_ptr<INT_> zone_type(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nid} + 1)));
  ug_unique_ptr<INT_> ntria_of(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nid} + 1)));
  ug_unique_ptr<INT_> nquad_of(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nid} + 1)));
  // Room for T trias of 6 entries and Q quads of 7, at least one of each so that an empty kind
  // still allocates.
  ug_unique_ptr<INT_> btria(ug_alloc_array<INT_>(&err, ug_entries(std::max<INT_>(T, 1), 6)));
  ug_unique_ptr<INT_> bquad(ug_alloc_array<INT_>(&err, ug_entries(std::max<INT_>(Q, 1), 7)));
  if (err)
    return fluent_error("unable to malloc FLUENT I/O work arrays");
  INT_ *zt = zone_type.get(), *nto = ntria_of.get(), *nqo = nquad_of.get();
  // Code 3, "wall" in the table above, is the type of a zone until a grid flag or the side file
  // changes it.
  std::fill(zt, zt + nid + 1, 3);
  std::fill(nto, nto + nid + 1, 0);
  std::fill(nqo, nqo + nid + 1, 0);
  // Faces up to T are trias and the rest quads, so the face number picks the counter. These counts
  // later set the length of each boundary section.
  for (INT_ f = 1; f <= T + Q; ++f) {
    ++(f <= T ? nto : nqo)[Surf_ID_Flag[f]];
    if (Surf_Grid_BC_Flag) {
      const INT_ bc = std::abs(Surf_Grid_BC_Flag[f]);
      // Flags 3 and 4 count with a positive sign only, the others with either sign. One such face
      // turns the whole surface ID into type 2, "interior".
      if (Surf_Grid_BC_Flag[f] == 3 || Surf_Grid_BC_Flag[f] == 4 || bc == 5 || bc == 6 || bc == 105 ||
          bc == 106)
        zt[Surf_ID_Flag[f]] = 2;
    }
  }

  if (ncell > 0) {
    // One shared cell type is named in the header and the body stays empty. A mixture gives 0, and
    // then one code per cell follows: 3 tetrahedra and 1 hexahedron give 2 2 2 4.
    const INT_ type = TT == ncell ? 2 : P5 == ncell ? 5 : P6 == ncell ? 6 : HX == ncell ? 4 : 0;
    o.text("(3012 (%x %x %x %x %x)\n(", nid + 2, 1, ncell, 1, type);
    if (type == 0)
      for (const auto &[count, code] :
           {std::pair{TT, 2}, std::pair{P5, 5}, std::pair{P6, 6}, std::pair{HX, 4}})
        for (INT_ e = 0; e < count; ++e)
          host_i4(o, code);
    o.text(")\nEnd of Binary Section 3012)\n\n");
  }

  o.text("(0 \"Zones:\")\n(45 (%d fluid fluid)())\n(45 (%d interior interior-faces)())\n", nid + 2, nid + 1);
  // The boundary condition file takes precedence; the tags file is tried only when this one cannot
  // be opened. With neither, the zones keep the types found above.
  if (std::ifstream bc_file(Case_Name + ".fluent.bc"); bc_file) {
    for (std::string line; std::getline(bc_file, line);) {
      if (fluent_blank(line))
        continue;
      FluentLine l(line);
      INT_ section = 0, id = 0;
      std::string name, zone;
      // A line reads like "(45 (3 wall upper wing)())": section 45, surface ID 3, condition
      // "wall", zone name "upper wing". The ID must lie in 1..nid because it indexes zt next, and
      // text after the last parenthesis is not looked at.
      if (!l.literal('(') || !l.number(&section) || !l.literal('(') || !l.number(&id) ||
          !l.word(&name, false) || !l.word(&zone, true, true) || !l.literal(')') || !l.literal('(') ||
          !l.literal(')') || !l.literal(')') || id < 1 || id > nid)
        return fluent_error("error reading FLUENT boundary condition file");
      const auto bc = std::find_if(std::begin(Fluent_Bcs), std::end(Fluent_Bcs),
                                   [&](const FluentBc &b) { return name == b.name; });
      if (bc == std::end(Fluent_Bcs))
        return fluent_error("invalid FLUENT boundary conditions");
      // Replaces the type derived from the grid flags. It must happen before the boundary
      // sections, whose headers take their type from zt.
      zt[id] = bc->code;
      o.text("(%d (%d %s %s %d)())\n", section, id, name.c_str(), zone.c_str(), bc->code);
    }
    // The loop ends on end of file as well as on a read error; bad() tells the two apart.
    if (bc_file.bad())
      return fluent_error("error reading FLUENT boundary condition file");
  } else if (std::ifstream tags(Case_Name + ".tags"); tags) {
    for (std::string line; std::getline(tags, line);) {
      if (fluent_blank(line))
        continue;
      // "#3: body steel" is an entry, while a line starting with # and no digit right after it is
      // skipped as a comment.
      const bool numbered =
          line.size() > 1 && line[0] == '#' && std::isdigit(static_cast<unsigned char>(line[1]));
      if (line[0] == '#' && !numbered)
        continue;
      FluentLine l(line);
      INT_ id = 0;
      std::string first, second;
      // Accepts "3 body steel" and "#3: body steel". The first word becomes the zone name; the
      // second has to be present but is not written.
      if ((numbered && !l.literal('#')) || !l.number(&id) || (numbered && !l.literal(':')) ||
          !l.word(&first, false) || !l.word(&second, false) || id < 1 || id > nid)
        return fluent_error("error reading Kolvitrak tags file for FLUENT grid file");
      o.text("(%d (%d %s %s %d)())\n", 45, id, "wall", first.c_str(), 3);
    }
    if (tags.bad())
      return fluent_error("error reading Kolvitrak tags file for FLUENT grid file");
  }
  o.text("\n");

  // Interior faces; boundary faces set aside in their grid orientation.
  INT_ nbt = 0, nbq = 0;
  INT_ *bt = btria.get(), *bq = bquad.get();
  if (ncell > 0) {
    // Each surface face is expected once among the extracted faces, so the interior ones are the
    // remainder. The header needs this number before the faces are sorted out; the check after the
    // loop confirms it.
    const INT_ nint = nface - T - Q;
    INT_ int_trias = 0, int_quads = 0;
    // A positive owner in the first record means an interior face; a boundary face has its
    // negative owner there.
    for (INT_ k = 0; k < r.nt; ++k)
      int_trias += r.trias[10 * static_cast<std::size_t>(k) + 3] > 0;
    for (INT_ k = 0; k < r.nq; ++k)
      int_quads += r.quads[12 * static_cast<std::size_t>(k) + 4] > 0;
    // As with the cells, one shared kind goes into the header as its node count, 3 or 4, and a
    // mixture gives 0. No interior faces at all gives 3.
    const INT_ type = int_quads == 0 ? 3 : int_trias == 0 ? 4 : 0;
    o.text("(3013 (%x %x %x %x %d)\n(", nid + 1, 1, nint, 2, type);
    for (INT_ k = 0; k < nface; ++k) {
      const bool tria = k < r.nt;
      const int w = tria ? 3 : 4;
      const INT_ *p = tria ? r.trias + 10 * static_cast<std::size_t>(k)
                           : r.quads + 12 * static_cast<std::size_t>(k - r.nt);
      // The record of the other side, past w nodes, the owner and the flag.
      const INT_ *s = p + w + 2;
      // A negative first owner is the surface ID with its sign changed: -4 stands for surface 4.
      // Such a face goes into bt or bq and is written later with its zone.
      if (p[w] < 0) {
        // bt and bq have room for exactly T and Q faces, so a surplus boundary face must stop the
        // writer before it is stored.
        if (tria ? nbt >= T : nbq >= Q)
          return fluent_error("unable to match boundary surface faces in FLUENT grid data");
        INT_ *b = tria ? bt + 6 * static_cast<std::size_t>(nbt++) : bq + 7 * static_cast<std::size_t>(nbq++);
        // With flag 1 the nodes are copied backwards, 7 8 9 as 9 8 7, which restores the
        // orientation of the surface grid.
        for (int j = 0; j < w; ++j)
          b[j] = p[p[w + 1] == 1 ? w - 1 - j : j];
        // The cell comes from the second record, since the first holds the surface ID. The 0 after
        // it stands for the side without a cell.
        b[w] = s[w];
        b[w + 1] = 0;
        b[w + 2] = -p[w];
        continue;
      }
      // In a mixed section the node count precedes the nodes of each face; in a uniform one the
      // header has already given it.
      if (type == 0)
        host_i4(o, w);
      for (int j = 0; j < w; ++j)
        host_i4(o, p[j]);
      // Flag 1 exchanges the two cells and leaves the nodes alone, so the cell order has to follow
      // the flag to match the node order.
      host_i4(o, p[w + 1] == 1 ? p[w] : s[w]);
      host_i4(o, p[w + 1] == 1 ? s[w] : p[w]);
    }
    o.text(")\nEnd of Binary Section 3013)\n\n");
  }
  // Too few boundary faces would make the interior range in the header wrong. A grid with surface
  // faces but no cells also ends here, because nothing was set aside for it.
  if (nbt != T || nbq != Q)
    return fluent_error("unable to match boundary surface faces in FLUENT grid data");

  // Boundary zones by surface ID, faces in their order within a zone.
  ug_unique_ptr<INT_> order(ug_alloc_array<INT_>(&err, ug_entries(std::max<INT_>(T + Q, 1))));
  if (err)
    return fluent_error("unable to malloc FLUENT I/O work arrays");
  INT_ *ord = order.get();
  // Each kind is indexed from 0 in its own half of the array, trias in the first T entries and
  // quads in the Q after them.
  std::iota(ord, ord + T, 0);
  std::iota(ord + T, ord + T + Q, 0);
  std::stable_sort(ord, ord + T,
                   [&](INT_ a, INT_ b) { return du_de_bnd_tria_sort(bt + 6 * a, bt + 6 * b) < 0; });
  std::stable_sort(ord + T, ord + T + Q,
                   [&](INT_ a, INT_ b) { return du_de_bnd_quad_sort(bq + 7 * a, bq + 7 * b) < 0; });
  // Boundary faces are numbered on from the interior ones: with 20 faces, 12 of them on the
  // boundary, the first zone starts at 9.
  INT_ next = nface - T - Q + 1, it = 0, iq = 0;
  for (INT_ j = 1; j <= nid; ++j) {
    // Surface IDs may have gaps; an ID without faces gets no section.
    if (nto[j] + nqo[j] == 0)
      continue;
    const INT_ type = nqo[j] == 0 ? 3 : nto[j] == 0 ? 4 : 0;
    // The range is inclusive, so 4 faces from 9 on are written as 9 c.
    o.text("(3013 (%x %x %x %x %x)\n(", j, next, next + nto[j] + nqo[j] - 1, zt[j], type);
    // it and iq run on from zone to zone without a reset. This works because the sorted faces come
    // in ascending ID and the counts per ID add up to T and Q.
    for (INT_ k = 0; k < nto[j]; ++k, ++it) {
      const INT_ *b = bt + 6 * static_cast<std::size_t>(ord[it]);
      if (type == 0)
        host_i4(o, 3);
      // Three nodes and the cell; the 0 after them says that there is no cell on the outer side.
      for (int m = 0; m < 4; ++m)
        host_i4(o, b[m]);
      host_i4(o, 0);
    }
    for (INT_ k = 0; k < nqo[j]; ++k, ++iq) {
      const INT_ *b = bq + 7 * static_cast<std::size_t>(ord[T + iq]);
      if (type == 0)
        host_i4(o, 4);
      for (int m = 0; m < 5; ++m)
        host_i4(o, b[m]);
      host_i4(o, 0);
    }
    next += nto[j] + nqo[j];
    o.text(")\nEnd of Binary Section 3013)\n\n");
  }

  o.text("(3010 (%x %x %x %x %x)\n(", 1, 1, N, 1, 3);
  // Each node goes out as three 8-byte reals straight from the array, in node order, since the
  // faces refer to nodes by position.
  for (INT_ i = 1; i <= N; ++i)
    o.bytes(Coordinates + at(i, 3), 3 * sizeof(double));
  o.text(")\nEnd of Binary Section 3010)\n\n");
  if (!o.finish())
    return fluent_error("error writing FLUENT grid file");
  return 0;
}
