// Debug grids of the core build as text UGRID files next to the case: the
// target level map of a root level, the flagged cells of the levels, and a
// level mesh or the merged core, each with the boundary surface.
#include "fyx3_internal.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

// Call counters of the map and level-cell writers, for the life of the
// process; each call adds one before it writes, so that the files of one
// call carry its number.
struct Fyx3_File_State {
  INT_ calls0 = 0;
  INT_ calls1 = 0;
};
Fyx3_File_State fyx3_file_state;

// Opens case name + suffix for writing after backing up an existing file;
// reports the name (cut to `cut` characters) when mmsg > 0. Null when it
// cannot be opened.
FILE *fyx3_open(INT_ mmsg, const std::string &suffix, std::size_t cut)
{
  std::string name;
  ug_case_name(name);
  name += suffix;
  if (mmsg > 0) {
    std::string shown = std::filesystem::path(name).filename().string();
    if (shown.size() > cut)
      shown.resize(cut);
    ug_message("FYX3     : Mesh File Name    = " + shown);
  }
  if (std::filesystem::exists(name))
    (void)ug_backup_file(name); // a failed backup does not stop a diagnostic file
  return ug_fopen(name, "w");
}

// Lines of numbers gathered in a buffer that goes to the file in large
// writes: numbers as printf's "%g" and "%i" make them, without a format
// string to parse per number.
class Fyx3_Text
{
public:
  explicit Fyx3_Text(FILE *f) : f_(f) { buf_.reserve(Flush_Size + 256); }
  ~Fyx3_Text() { flush(); }
  Fyx3_Text(const Fyx3_Text &) = delete;
  Fyx3_Text &operator=(const Fyx3_Text &) = delete;
  // "%g" (six significant digits).
  Fyx3_Text &g(double v)
  {
    char t[32];
    const auto r = std::to_chars(t, t + sizeof(t), v, std::chars_format::general, 6);
    buf_.append(t, r.ptr);
    return *this;
  }
  // "%i".
  Fyx3_Text &i(std::int64_t v)
  {
    char t[24];
    const auto r = std::to_chars(t, t + sizeof(t), static_cast<int>(v));
    buf_.append(t, r.ptr);
    return *this;
  }
  Fyx3_Text &c(char ch)
  {
    buf_.push_back(ch);
    return *this;
  }
  // Ends a line and writes the buffer out when it is full.
  void end()
  {
    buf_.push_back('\n');
    if (buf_.size() >= Flush_Size)
      flush();
  }

private:
  static constexpr std::size_t Flush_Size = std::size_t{1} << 20;
  void flush()
  {
    if (!buf_.empty())
      (void)std::fwrite(buf_.data(), 1, buf_.size(), f_); // checked at the close, as the lines were
    buf_.clear();
  }
  FILE *f_;
  std::string buf_;
};

// Three coordinates on a line.
void fyx3_xyz_line(Fyx3_Text &t, double x, double y, double z)
{
  t.g(x).c(' ').g(y).c(' ').g(z).end();
}

// The lattice nodes of a level, then the surface nodes.
void fyx3_write_lattice_nodes(Fyx3_Text &t, const fyx3_ic_struct &r, const fyx3_bmesh_struct *bm)
{
  for (INT_ k = 1; k <= r.nz + 1; ++k)
    for (INT_ j = 1; j <= r.ny + 1; ++j)
      for (INT_ i = 1; i <= r.nx + 1; ++i)
        fyx3_xyz_line(t, r.xmin + (i - 1) * r.dsize, r.ymin + (j - 1) * r.dsize, r.zmin + (k - 1) * r.dsize);
  if (bm != nullptr)
    for (INT_ n = 1; n <= bm->nnodeb; ++n)
      fyx3_xyz_line(t, bm->x[3 * n], bm->x[3 * n + 1], bm->x[3 * n + 2]);
}

void fyx3_write_surface(Fyx3_Text &t, const fyx3_bmesh_struct *bm, std::int64_t shift)
{
  if (bm == nullptr)
    return;
  for (INT_ i = 1; i <= bm->nbface; ++i)
    t.i(bm->inibf[3 * i] + shift)
        .c(' ')
        .i(bm->inibf[3 * i + 1] + shift)
        .c(' ')
        .i(bm->inibf[3 * i + 2] + shift)
        .end();
}

void fyx3_write_surface_ids(Fyx3_Text &t, const fyx3_bmesh_struct *bm)
{
  if (bm == nullptr)
    return;
  for (INT_ i = 1; i <= bm->nbface; ++i)
    t.i(bm->idibf[i]).end();
}

// Writes the cells of lattice r selected by keep(cell) as hexahedra.
template <class Keep>
int fyx3_write_cells(FILE *f, const fyx3_ic_struct &r, const fyx3_bmesh_struct *bm, Keep &&keep)
{
  const std::int64_t ncell = fyx3_ncell(r), nn = fyx3_nlnode(r);
  std::int64_t nh = 0;
  for (std::int64_t c = 1; c <= ncell; ++c)
    nh += keep(c) ? 1 : 0;
  const INT_ nb = bm != nullptr ? bm->nnodeb : 0, nt = bm != nullptr ? bm->nbface : 0;
  if (std::fprintf(f, "%i %i 0 0 0 0 %i\n", static_cast<int>(nn + nb), static_cast<int>(nt),
                   static_cast<int>(nh)) < 0)
    return 1;
  Fyx3_Text t(f);
  fyx3_write_lattice_nodes(t, r, bm);
  fyx3_write_surface(t, bm, nn);
  fyx3_write_surface_ids(t, bm);
  const std::int64_t ny1 = r.nx + 1, nz1 = static_cast<std::int64_t>(r.nx + 1) * (r.ny + 1);
  for (INT_ k = 1; k <= r.nz; ++k)
    for (INT_ j = 1; j <= r.ny; ++j)
      for (INT_ i = 1; i <= r.nx; ++i) {
        const std::int64_t c =
            i + static_cast<std::int64_t>(r.nx) * ((j - 1) + static_cast<std::int64_t>(r.ny) * (k - 1));
        if (!keep(c))
          continue;
        const std::int64_t n1 = i + ny1 * (j - 1) + nz1 * (k - 1);
        for (const std::int64_t n :
             {n1, n1 + 1, n1 + 1 + ny1, n1 + ny1, n1 + nz1, n1 + 1 + nz1, n1 + 1 + ny1 + nz1, n1 + ny1 + nz1})
          t.i(n).c(' ');
        t.end();
      }
  t.c('0').end();
  return 0;
}

} // namespace

int fyx3_write_ugrid_file0(INT_ mmsg, INT_ first, INT_ last, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  const INT_ call = ++fyx3_file_state.calls0;
  const fyx3_ic_struct &r = ic[first];
  if (r.nx == 0 || r.inode == nullptr || first > last)
    return 0;
  for (INT_ level = first; level <= last; ++level) {
    FILE *f = fyx3_open(
        mmsg, ug_sprintf(".FYX3_ref_%i_%i.ugrid", static_cast<int>(level), static_cast<int>(call)), 50);
    if (f == nullptr)
      return 0;
    const int status = fyx3_write_cells(f, r, bmesh, [&](std::int64_t c) { return r.inode[c] == level; });
    (void)ug_fclose(f);
    if (status != 0)
      return status;
  }
  return 0;
}

int fyx3_write_ugrid_file1(INT_ mmsg, INT_ first, INT_ last, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  const INT_ call = ++fyx3_file_state.calls1;
  for (INT_ level = first; level <= last; ++level) {
    const fyx3_ic_struct &r = ic[level];
    if (r.nx == 0 || r.iflag == nullptr)
      continue;
    FILE *f = fyx3_open(
        mmsg, ug_sprintf(".FYX3__%i_%i.ugrid", static_cast<int>(level), static_cast<int>(call)), 29);
    if (f == nullptr)
      return 0;
    const int status = fyx3_write_cells(f, r, bmesh, [&](std::int64_t c) { return r.iflag[c] == 1; });
    (void)ug_fclose(f);
    if (status != 0)
      return status;
  }
  return 0;
}

int fyx3_write_ugrid_file2(INT_ mmsg, INT_ level, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  const fyx3_ic_struct &r = ic[level];
  if (r.nnode == 0)
    return 0;
  FILE *f = fyx3_open(
      mmsg, level == 0 ? std::string(".FYX3.ugrid") : ug_sprintf(".FYX3___%i.ugrid", static_cast<int>(level)),
      50);
  if (f == nullptr)
    return 0;
  const INT_ nb = bmesh != nullptr ? bmesh->nnodeb : 0, nt = bmesh != nullptr ? bmesh->nbface : 0;
  if (std::fprintf(f, "%i %i %i 0 0 0 %i\n", static_cast<int>(r.nnode + nb), static_cast<int>(nt),
                   static_cast<int>(r.nquad), static_cast<int>(r.nhex)) < 0) {
    (void)ug_fclose(f);
    return 1;
  }
  {
    Fyx3_Text t(f);
    for (INT_ n = 1; n <= r.nnode; ++n)
      fyx3_xyz_line(t, r.xc[3 * n], r.xc[3 * n + 1], r.xc[3 * n + 2]);
    if (bmesh != nullptr)
      for (INT_ n = 1; n <= nb; ++n)
        fyx3_xyz_line(t, bmesh->x[3 * n], bmesh->x[3 * n + 1], bmesh->x[3 * n + 2]);
    fyx3_write_surface(t, bmesh, r.nnode);
    for (INT_ q = 1; q <= r.nquad; ++q)
      t.i(r.iniqc[4 * q])
          .c(' ')
          .i(r.iniqc[4 * q + 1])
          .c(' ')
          .i(r.iniqc[4 * q + 2])
          .c(' ')
          .i(r.iniqc[4 * q + 3])
          .end();
    fyx3_write_surface_ids(t, bmesh);
    for (INT_ q = 1; q <= r.nquad; ++q)
      t.i(r.idq != nullptr ? r.idq[q] : 0).end();
    for (INT_ h = 1; h <= r.nhex; ++h) {
      const INT_ *e = &r.inielc8[8 * h];
      for (int m = 0; m < 7; ++m)
        t.i(e[m]).c(' ');
      t.i(e[7]).end();
    }
    t.c('0').end();
  }
  (void)ug_fclose(f);
  return 0;
}
