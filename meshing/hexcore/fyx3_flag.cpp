// The base lattice over the box of the boundary surface and the flags of its
// cells: gap cells within the gap distance of the surface, outside cells
// reached from the lattice border, core cells reached from the inside of the
// outer boundary, and cells enclosed by inner bodies.
#include "fyx3_internal.h"

#include <cmath>
#include <vector>

namespace
{

inline std::int64_t fyx3_cidx(const fyx3_ic_struct &r, INT_ i, INT_ j, INT_ k)
{
  return i + static_cast<std::int64_t>(r.nx) * ((j - 1) + static_cast<std::int64_t>(r.ny) * (k - 1));
}

// Lattice cell of one coordinate: the integer part of (c - origin) / h
// (truncated toward zero) plus 1, or 0 when outside.
inline INT_ fyx3_cell_of(double c, double origin, double h, INT_ n)
{
  const double v = (c - origin) / h;
  if (!(v > -1.0) || v >= static_cast<double>(n))
    return 0;
  const auto i = static_cast<INT_>(v); // truncation toward zero
  return (i >= 0 && i < n) ? i + 1 : 0;
}

// Breadth-first spreading of value `to` from cells of value `seed` into the
// interior cells of value `from` (face neighbours): the fixed point of the
// repeated interior sweeps, reached in one pass over a work queue.
void fyx3_spread(fyx3_ic_struct &r, INT_ seed, INT_ from, INT_ to)
{
  const INT_ nx = r.nx, ny = r.ny, nz = r.nz;
  INT_ *f = r.iflag;
  std::vector<std::int64_t> queue;
  const std::int64_t sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  auto interior = [&](std::int64_t c) {
    const std::int64_t c0 = c - 1;
    const INT_ i = static_cast<INT_>(c0 % nx) + 1;
    const INT_ j = static_cast<INT_>((c0 / nx) % ny) + 1;
    const INT_ k = static_cast<INT_>(c0 / sz) + 1;
    return i > 1 && i < nx && j > 1 && j < ny && k > 1 && k < nz;
  };
  // Interior cells of value `from` next to a seed cell start the queue.
  for (INT_ k = 2; k < nz; ++k)
    for (INT_ j = 2; j < ny; ++j)
      for (INT_ i = 2; i < nx; ++i) {
        const std::int64_t c = fyx3_cidx(r, i, j, k);
        if (f[c] == from && (f[c - 1] == seed || f[c + 1] == seed || f[c - sy] == seed || f[c + sy] == seed ||
                             f[c - sz] == seed || f[c + sz] == seed)) {
          f[c] = to;
          queue.push_back(c);
        }
      }
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const std::int64_t c = queue[q];
    for (const std::int64_t d : {std::int64_t{1}, -std::int64_t{1}, sy, -sy, sz, -sz}) {
      const std::int64_t n = c + d;
      if (f[n] == from && interior(n)) {
        f[n] = to;
        queue.push_back(n);
      }
    }
  }
}

} // namespace

double fyx3_gap_distance(const fyx3_bmesh_struct &bm, bool growth, bool growth_small, double h, double t)
{
  const double r = bm.cdfr_gap_ic;
  if (growth && h > t && r > 1)
    return std::max((h - t) / (r - 1), bm.cdfn_gap_ic * h);
  if (growth && growth_small && h <= t && r > 1)
    return std::max((t - h) / (r - 1), bm.cdfn_gap_ic * t);
  return bm.cdfn_gap_ic * t;
}

bool fyx3_tria_cell_box(const fyx3_bmesh_struct &bm, const fyx3_ic_struct &r, INT_ ibf, bool growth,
                        bool growth_small, INT_ box[6])
{
  bool any = false;
  const double h = r.dsize;
  const double *fv = &bm.bfv[3 * static_cast<std::size_t>(ibf)];
  for (int c = 0; c < 3; ++c) {
    const INT_ n = bm.inibf[3 * static_cast<std::size_t>(ibf) + c];
    const double *p = &bm.x[3 * static_cast<std::size_t>(n)];
    const double *nv = &bm.bv[3 * static_cast<std::size_t>(n)];
    const double u = fyx3_gap_distance(bm, growth, growth_small, h, bm.dfb[n]);
    const double pts[3][3] = {{p[0], p[1], p[2]},
                              {p[0] + u * nv[0], p[1] + u * nv[1], p[2] + u * nv[2]},
                              {p[0] + u * fv[0], p[1] + u * fv[1], p[2] + u * fv[2]}};
    for (const auto &q : pts) {
      const INT_ i = fyx3_cell_of(q[0], r.xmin, h, r.nx);
      const INT_ j = fyx3_cell_of(q[1], r.ymin, h, r.ny);
      const INT_ k = fyx3_cell_of(q[2], r.zmin, h, r.nz);
      if (i == 0 || j == 0 || k == 0)
        continue;
      if (!any) {
        box[0] = box[1] = i;
        box[2] = box[3] = j;
        box[4] = box[5] = k;
        any = true;
      } else {
        box[0] = std::min(box[0], i);
        box[1] = std::max(box[1], i);
        box[2] = std::min(box[2], j);
        box[3] = std::max(box[3], j);
        box[4] = std::min(box[4], k);
        box[5] = std::max(box[5], k);
      }
    }
  }
  return any;
}

int fyx3_set_length_scale(INT_ mmsg, INT_ n, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic, double L)
{
  if (mmsg > 0)
    fyx3_message(1, 0, 0, 0, 0.0);
  const double *x = bmesh->x;
  double lo[3] = {x[3], x[4], x[5]}, hi[3] = {x[3], x[4], x[5]};
  for (INT_ i = 2; i <= bmesh->nnodeb; ++i)
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], x[3 * static_cast<std::size_t>(i) + d]);
      hi[d] = std::max(hi[d], x[3 * static_cast<std::size_t>(i) + d]);
    }
  INT_ cells[3];
  for (int d = 0; d < 3; ++d) {
    hi[d] += L / 3;
    lo[d] -= L / 3;
    const double c = std::floor((hi[d] - lo[d]) / L + 0.5) + 1;
    // A lattice an INT_ cannot count fails as an allocation below.
    cells[d] = c < 2e9 ? static_cast<INT_>(c) : -1;
  }
  const int status = fyx3_realloc_ic_struct(1, cells[0], cells[1], cells[2], 0, 0, 0, 0, ic);
  if (status != 0)
    return status;
  fyx3_ic_struct &r1 = ic[1];
  r1.iratio = 1;
  r1.dsize = L;
  r1.xmax = hi[0];
  r1.ymax = hi[1];
  r1.zmax = hi[2];
  r1.xmin = lo[0];
  r1.ymin = lo[1];
  r1.zmin = lo[2];
  ic[0].xmax = hi[0];
  ic[0].ymax = hi[1];
  ic[0].zmax = hi[2];
  ic[0].xmin = lo[0];
  ic[0].ymin = lo[1];
  ic[0].zmin = lo[2];
  if (mmsg > 0)
    fyx3_message(1, 1, 1, 0, L);
  for (INT_ j = 2; j <= n; ++j) {
    ic[j].iratio = 1 << (j - 1 < 30 ? j - 1 : 30);
    ic[j].dsize = L / std::ldexp(1.0, j - 1);
    if (mmsg > 0)
      fyx3_message(1, ic[j].iratio, j, 0, ic[j].dsize);
  }
  if (mmsg > 0)
    fyx3_message(900, 0, 0, 0, 0.0);
  return 0;
}

void fyx3_write_core_data_output(std::int64_t ncell, INT_ level, const INT_ *iflag)
{
  INT_ count = 0;
  for (std::int64_t i = 1; i <= ncell; ++i)
    if (iflag[i] > 0)
      ++count;
  if (level != 0)
    fyx3_message(3, count, level, 0, 0.0);
  else
    fyx3_message(2, count, 0, 0, 0.0);
}

void fyx3_set_flag(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  fyx3_ic_struct &r = ic[1];
  const INT_ nx = r.nx, ny = r.ny, nz = r.nz;
  const std::int64_t n = fyx3_ncell(r);
  INT_ *f = r.iflag;
  if (mmsg >= 1)
    fyx3_message(2, 0, 0, 0, 0.0);
  for (std::int64_t c = 0; c <= n; ++c)
    f[c] = 0;
  // Gap marking.
  const bool growth = bmesh->mgrowth == 1;
  for (INT_ ibf = 1; ibf <= bmesh->nbface; ++ibf) {
    INT_ b[6];
    if (!fyx3_tria_cell_box(*bmesh, r, ibf, growth, growth, b))
      continue;
    for (INT_ k = b[4]; k <= b[5]; ++k)
      for (INT_ j = b[2]; j <= b[3]; ++j)
        for (INT_ i = b[0]; i <= b[1]; ++i)
          f[fyx3_cidx(r, i, j, k)] = -1;
  }
  // Row scan: every cell after the first gap cell of an interior x-row.
  if (ny >= 3 && nz >= 3)
    for (INT_ k = 2; k < nz; ++k)
      for (INT_ j = 2; j < ny; ++j) {
        bool after = false;
        for (INT_ i = 1; i <= nx; ++i) {
          INT_ &c = f[fyx3_cidx(r, i, j, k)];
          if (c == -1)
            after = true;
          else if (after)
            c = 1;
        }
      }
  if (mmsg >= 1)
    fyx3_write_core_data_output(n, 0, f);
  // Border sweeps, each stopping at the first gap cell.
  for (INT_ k = 1; k <= nz; ++k)
    for (INT_ j = 1; j <= ny; ++j)
      for (INT_ i = nx; i >= 1 && f[fyx3_cidx(r, i, j, k)] != -1; --i)
        f[fyx3_cidx(r, i, j, k)] = 0;
  for (INT_ k = 1; k <= nz; ++k)
    for (INT_ i = 1; i <= nx; ++i) {
      for (INT_ j = 1; j <= ny && f[fyx3_cidx(r, i, j, k)] != -1; ++j)
        f[fyx3_cidx(r, i, j, k)] = 0;
      for (INT_ j = ny; j >= 1 && f[fyx3_cidx(r, i, j, k)] != -1; --j)
        f[fyx3_cidx(r, i, j, k)] = 0;
    }
  for (INT_ j = 1; j <= ny; ++j)
    for (INT_ i = 1; i <= nx; ++i)
      for (INT_ k = nz; k >= 1 && f[fyx3_cidx(r, i, j, k)] != -1; --k)
        f[fyx3_cidx(r, i, j, k)] = 0;
  if (mmsg >= 1)
    fyx3_write_core_data_output(n, 0, f);
  // Erosion: core cells connected through core cells to a cut-off cell.
  if (nx >= 3 && ny >= 3 && nz >= 3)
    fyx3_spread(r, 0, 1, 0);
  for (std::int64_t c = 1; c <= n; ++c)
    if (f[c] == 0)
      f[c] = -2;
  if (mmsg >= 1)
    fyx3_write_core_data_output(n, 0, f);
  // Seeding from both ends of every interior x-row.
  if (ny >= 3 && nz >= 3)
    for (INT_ k = 2; k < nz; ++k)
      for (INT_ j = 2; j < ny; ++j)
        for (int dir = 0; dir < 2; ++dir) {
          INT_ i = dir == 0 ? 1 : nx;
          const INT_ step = dir == 0 ? 1 : -1;
          auto in = [&](INT_ ii) { return ii >= 1 && ii <= nx; };
          while (in(i) && f[fyx3_cidx(r, i, j, k)] >= 0)
            i += step;
          while (in(i) && f[fyx3_cidx(r, i, j, k)] < 0)
            i += step;
          while (in(i) && f[fyx3_cidx(r, i, j, k)] == 1) {
            f[fyx3_cidx(r, i, j, k)] = 2;
            i += step;
          }
        }
  // Flood from the seeds.
  if (nx >= 3 && ny >= 3 && nz >= 3)
    fyx3_spread(r, 2, 1, 2);
  for (std::int64_t c = 1; c <= n; ++c)
    f[c] = f[c] == 1 ? 0 : (f[c] == 2 ? 1 : f[c]);
  if (mmsg >= 1) {
    fyx3_write_core_data_output(n, 0, f);
    fyx3_message(900, 0, 0, 0, 0.0);
  }
}
