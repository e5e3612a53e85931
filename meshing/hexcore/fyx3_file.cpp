// Debug grids of the core build as text UGRID files next to the case: the
// target level map of a root level, the flagged cells of the levels, and a
// level mesh or the merged core, each with the boundary surface.
#include "fyx3_internal.h"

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

// The lattice nodes of a level, then the surface nodes.
void fyx3_write_lattice_nodes(FILE *f, const fyx3_ic_struct &r, const fyx3_bmesh_struct *bm)
{
  for (INT_ k = 1; k <= r.nz + 1; ++k)
    for (INT_ j = 1; j <= r.ny + 1; ++j)
      for (INT_ i = 1; i <= r.nx + 1; ++i)
        std::fprintf(f, "%g %g %g\n", r.xmin + (i - 1) * r.dsize, r.ymin + (j - 1) * r.dsize,
                     r.zmin + (k - 1) * r.dsize);
  if (bm != nullptr)
    for (INT_ n = 1; n <= bm->nnodeb; ++n)
      std::fprintf(f, "%g %g %g\n", bm->x[3 * n], bm->x[3 * n + 1], bm->x[3 * n + 2]);
}

void fyx3_write_surface(FILE *f, const fyx3_bmesh_struct *bm, std::int64_t shift)
{
  if (bm == nullptr)
    return;
  for (INT_ i = 1; i <= bm->nbface; ++i)
    std::fprintf(f, "%i %i %i\n", static_cast<int>(bm->inibf[3 * i] + shift),
                 static_cast<int>(bm->inibf[3 * i + 1] + shift),
                 static_cast<int>(bm->inibf[3 * i + 2] + shift));
}

void fyx3_write_surface_ids(FILE *f, const fyx3_bmesh_struct *bm)
{
  if (bm == nullptr)
    return;
  for (INT_ i = 1; i <= bm->nbface; ++i)
    std::fprintf(f, "%i\n", static_cast<int>(bm->idibf[i]));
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
  fyx3_write_lattice_nodes(f, r, bm);
  fyx3_write_surface(f, bm, nn);
  fyx3_write_surface_ids(f, bm);
  const std::int64_t ny1 = r.nx + 1, nz1 = static_cast<std::int64_t>(r.nx + 1) * (r.ny + 1);
  for (INT_ k = 1; k <= r.nz; ++k)
    for (INT_ j = 1; j <= r.ny; ++j)
      for (INT_ i = 1; i <= r.nx; ++i) {
        const std::int64_t c =
            i + static_cast<std::int64_t>(r.nx) * ((j - 1) + static_cast<std::int64_t>(r.ny) * (k - 1));
        if (!keep(c))
          continue;
        const std::int64_t n1 = i + ny1 * (j - 1) + nz1 * (k - 1);
        std::fprintf(f, "%i %i %i %i %i %i %i %i \n", static_cast<int>(n1), static_cast<int>(n1 + 1),
                     static_cast<int>(n1 + 1 + ny1), static_cast<int>(n1 + ny1), static_cast<int>(n1 + nz1),
                     static_cast<int>(n1 + 1 + nz1), static_cast<int>(n1 + 1 + ny1 + nz1),
                     static_cast<int>(n1 + ny1 + nz1));
      }
  std::fprintf(f, "0\n");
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
  for (INT_ n = 1; n <= r.nnode; ++n)
    std::fprintf(f, "%g %g %g\n", r.xc[3 * n], r.xc[3 * n + 1], r.xc[3 * n + 2]);
  if (bmesh != nullptr)
    for (INT_ n = 1; n <= nb; ++n)
      std::fprintf(f, "%g %g %g\n", bmesh->x[3 * n], bmesh->x[3 * n + 1], bmesh->x[3 * n + 2]);
  fyx3_write_surface(f, bmesh, r.nnode);
  for (INT_ q = 1; q <= r.nquad; ++q)
    std::fprintf(f, "%i %i %i %i\n", static_cast<int>(r.iniqc[4 * q]), static_cast<int>(r.iniqc[4 * q + 1]),
                 static_cast<int>(r.iniqc[4 * q + 2]), static_cast<int>(r.iniqc[4 * q + 3]));
  fyx3_write_surface_ids(f, bmesh);
  for (INT_ q = 1; q <= r.nquad; ++q)
    std::fprintf(f, "%i\n", static_cast<int>(r.idq != nullptr ? r.idq[q] : 0));
  for (INT_ h = 1; h <= r.nhex; ++h) {
    const INT_ *e = &r.inielc8[8 * h];
    std::fprintf(f, "%i %i %i %i %i %i %i %i\n", static_cast<int>(e[0]), static_cast<int>(e[1]),
                 static_cast<int>(e[2]), static_cast<int>(e[3]), static_cast<int>(e[4]),
                 static_cast<int>(e[5]), static_cast<int>(e[6]), static_cast<int>(e[7]));
  }
  std::fprintf(f, "0\n");
  (void)ug_fclose(f);
  return 0;
}
