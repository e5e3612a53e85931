// Files that show what sub-grid recovery worked on: the boundary with the
// unrecovered faces marked, the remaining grid around the cavity, and the
// cavity surface of each group. They are removed again when the recovery
// succeeds. Every name is the case name followed by a suffix.
#include "molv3_internal.h"

#include "ru3_quality.h"
#include "ug_extra.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

// Writes plain-text snapshots of a sub-grid recovery case, or deletes them, with the mode argument
// choosing which. Each writer rebuilds its file name from the current case name, so a later
// removal call finds the file only while that name is unchanged. Arrays are 1-based: entry n of a
// three-wide array starts at 3 * n. The writers treat their output as optional: a file that fails
// to open is skipped without an error status. Two of them borrow a caller's integer array as
// scratch and overwrite its contents.
std::string inls_case()
{
  std::string name;
  ug_case_name(name);
  return name;
}

// The file's name without its directory, cut at 50 characters.
std::string inls_display(const std::string &path)
{
  const std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The cut affects messages only; files are opened and removed by their full path.
  if (base.size() > 50)
    base.resize(50);
  return base;
}

// unique_ptr skips its deleter when it holds null, so a failed fopen never reaches fclose.
struct InlsFileCloser {
  void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using InlsFile = std::unique_ptr<std::FILE, InlsFileCloser>;

void inls_remove(const std::string &path, const char *label)
{
  // A file that was never written also ends up here as a failed removal; it is reported but not
  // returned to the caller.
  const bool gone = std::remove(path.c_str()) == 0;
  // The temporary string behind c_str() lives until the whole statement ends, so the pointer is
  // still valid while the text is formatted.
  ug_message(ug_sprintf("Remove Debug File  : %s= %s", label,
                        gone ? inls_display(path).c_str() : "UNABLE TO REMOVE FILE"));
}

// Faces of an element opposite node 1, 2, 3, 4, turned out of the element.
constexpr int kInlsFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

} // namespace

// ierribf is scratch here: on a write its old marks are lost and it comes back zeroed for faces 1
// to nbface. Removal touches none of the arrays.
int molv3_write_debug_surf_file(INT_ mmsg, INT_ mode, INT_ nbface, INT_ nnode, const INT_ *ibfel,
                                INT_ *ierribf, const INT_ *idibf, const INT_ *inibf, const double *x)
{
  const std::string base = inls_case() + ".SUBGRID";
  const std::string name = base + ".FAIL.surf";
  if (mode != 1) {
    const bool gone = std::remove(name.c_str()) == 0;
    if (mmsg == 2)
      ug_message("MOLV3    : Remove FAIL File  = " + (gone ? name : std::string("UNABLE TO REMOVE FILE")));
    return 0;
  }
  // With no faces there is no entry 1 to carry the lowered mark below.
  if (nbface < 1)
    return 0;
  for (INT_ f = 1; f <= nbface; ++f)
    ierribf[f] = ibfel[f] > 0 ? 0 : -1;
  // Lowered by 2: the writer then writes at once, without its notes, and
  // puts the mark back.
  ierribf[1] -= 2;
  ru3_write_surf_grid_error_file(base, 200199, nnode, nbface, ierribf, nullptr, idibf, inibf, x);
  // The line goes through the text wrapper (a long name gets a line of
  // its own).
  if (mmsg == 2)
    ug_parse_text_string(0, "MOLV3    : Write FAIL File   = " + name);
  for (INT_ f = 1; f <= nbface; ++f)
    ierribf[f] = 0;
  return 0;
}

// Boundary faces come first, then the element faces without a neighbour; the id list must follow
// that same order.
int molv3_write_debug_subgrid_file(INT_ mode, INT_ nbface, INT_ nelem, INT_ nnode, const INT_ *idibf,
                                   const INT_ *ibfel, const INT_ *ieliel, const INT_ *inibf,
                                   const INT_ *iniel, const double *x)
{
  const std::string name = inls_case() + ".SUBGRID.ugrid";
  if (mode != 1) {
    inls_remove(name, "Subgrid Vol Grid  ");
    return 0;
  }
  InlsFile file(std::fopen(name.c_str(), "w"));
  if (!file)
    return 0;
  std::FILE *out = file.get();
  // The header needs the total face count, so the open element faces are counted before anything
  // is written. With 100 boundary faces and 20 open ones it announces 120 trias, followed later by
  // 100 ids and 20 lines of 999.
  INT_ nwall = 0;
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      nwall += ieliel[4 * e + k] == 0;
  std::fprintf(out, "%i %i 0 %i 0 0 0\n", static_cast<int>(nnode), static_cast<int>(nbface + nwall),
               static_cast<int>(nelem));
  for (INT_ n = 1; n <= nnode; ++n)
    std::fprintf(out, "%.14g %.14g %.14g\n", x[3 * n], x[3 * n + 1], x[3 * n + 2]);
  for (INT_ f = 1; f <= nbface; ++f)
    std::fprintf(out, "%i %i %i\n", static_cast<int>(inibf[3 * f]), static_cast<int>(inibf[3 * f + 1]),
                 static_cast<int>(inibf[3 * f + 2]));
  // This must use the same test as the count above, or the header would disagree with the faces
  // listed.
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      if (ieliel[4 * e + k] == 0) {
        const INT_ *c = iniel + 4 * e;
        std::fprintf(out, "%i %i %i\n", static_cast<int>(c[kInlsFace[k][0]]),
                     static_cast<int>(c[kInlsFace[k][1]]), static_cast<int>(c[kInlsFace[k][2]]));
      }
  // A face with no positive ibfel entry is unrecovered and shows up under id -1 instead of its own
  // id.
  for (INT_ f = 1; f <= nbface; ++f)
    std::fprintf(out, "%i\n", static_cast<int>(ibfel[f] > 0 ? idibf[f] : -1));
  for (INT_ w = 1; w <= nwall; ++w)
    std::fprintf(out, "999\n");
  for (INT_ e = 1; e <= nelem; ++e)
    std::fprintf(out, "%i %i %i %i\n", static_cast<int>(iniel[4 * e]), static_cast<int>(iniel[4 * e + 1]),
                 static_cast<int>(iniel[4 * e + 2]), static_cast<int>(iniel[4 * e + 3]));
  // Closing first flushes the file, so it is on disk before the message announces it.
  file.reset();
  ug_message(ug_sprintf("Write Debug File   : Subgrid Vol Grid  = %s", inls_display(name).c_str()));
  return 0;
}

// Mode 1 writes plain names and -1 writes names with FAIL; any other mode removes the plain names
// only. node_work needs fr.nnode + 1 entries and is refilled for each group.
void molv3_write_debug_subsurf_file(INT_ mode, INT_ ngroup, const INT_ *irfibf, INT_ *node_work,
                                    const MOLV3_Front *front)
{
  const MOLV3_Front &fr = *front;
  const std::string base = inls_case() + ".SUBGRID.";
  for (INT_ g = 1; g <= ngroup; ++g) {
    const std::string name = base + (mode == -1 ? "FAIL." : "") + std::to_string(g) + ".surf";
    if (mode != 1 && mode != -1) {
      inls_remove(base + std::to_string(g) + ".surf", "Subgrid Surf Grid ");
      continue;
    }
    std::fill(node_work, node_work + fr.nnode + 1, 0);
    INT_ nf = 0;
    for (INT_ f = 1; f <= fr.nface; ++f)
      if (fr.flag[f] == g) {
        ++nf;
        for (int k = 0; k < 3; ++k)
          node_work[fr.inf[3 * f + k]] = 1;
      }
    INT_ nn = 0;
    // Turns the used marks into consecutive file numbers: if only nodes 2, 5 and 9 are used, they
    // become 1, 2 and 3. Unused nodes stay 0.
    for (INT_ n = 1; n <= fr.nnode; ++n)
      if (node_work[n])
        node_work[n] = ++nn;
    if (nf == 0 || nn == 0)
      continue;
    InlsFile file(std::fopen(name.c_str(), "w"));
    if (!file)
      continue;
    std::FILE *out = file.get();
    std::fprintf(out, "%i 0 %i\n", static_cast<int>(nf), static_cast<int>(nn));
    // Same ascending order as the numbering, so a node's position in the file equals its node_work
    // value.
    for (INT_ n = 1; n <= fr.nnode; ++n)
      if (node_work[n])
        std::fprintf(out, "%.14g %.14g %.14g 0.0 0.0\n", fr.x[3 * n], fr.x[3 * n + 1], fr.x[3 * n + 2]);
    for (INT_ f = 1; f <= fr.nface; ++f) {
      if (fr.flag[f] != g)
        continue;
      // Reversed copies of transparent faces carry a negative ibf and are therefore written as
      // cavity faces, not boundary ones.
      const bool boundary = fr.ibf[f] > 0;
      // The fifth value holds edge bits, which molv3_irec tests to refuse a swap. Cavity faces get
      // 7 = 1 + 2 + 4, all three edges held; boundary faces show their own bits, or 0 without
      // irfibf.
      std::fprintf(out, "%i %i %i %i %i 0\n", static_cast<int>(node_work[fr.inf[3 * f]]),
                   static_cast<int>(node_work[fr.inf[3 * f + 1]]),
                   static_cast<int>(node_work[fr.inf[3 * f + 2]]), boundary ? -1 : 1,
                   static_cast<int>(boundary ? (irfibf ? irfibf[fr.ibf[f]] : 0) : 7));
    }
    file.reset();
    ug_message(ug_sprintf("Write Debug File   : Subgrid Surf Grid =%s", inls_display(name).c_str()));
  }
}
