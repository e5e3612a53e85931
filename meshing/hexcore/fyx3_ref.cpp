// Refinement levels: the target level map of a root lattice, the root marks,
// the finer lattices and the flags of their cells.
//
// A pass starts at a root level r (level 1 first). Every root cell gets a
// target level from the spacing field and the surface, graded so that
// neighbouring root cells differ by at most one level and capped so that no
// surface cell would be refined deeper than its own spacing asks. Each level
// j above r gets a lattice over the box of the root cells that target it
// (plus one root cell); its cells start as the subdivision of those root
// cells and are trimmed by the gap rule, a point search that drops cells
// lying wholly outside the domain, 2x2 blocks along coarser neighbours and a
// smoothing. When the cap stopped a pass short, the deepest level reached is
// the root of the next pass.
#include "dftr3.h"
#include "fyx3_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Fyx3_Lattice {
  INT_ nx, ny, nz;
  std::int64_t sy, sz;
  explicit Fyx3_Lattice(const fyx3_ic_struct &r)
      : nx(r.nx), ny(r.ny), nz(r.nz), sy(r.nx), sz(static_cast<std::int64_t>(r.nx) * r.ny)
  {
  }
  std::int64_t c(INT_ i, INT_ j, INT_ k) const { return i + sy * (j - 1) + sz * (k - 1); }
  bool has3() const { return nx >= 3 && ny >= 3 && nz >= 3; }
  INT_ in_x(double v) const { return cell(v, nx); }
  static INT_ cell(double v, INT_ n)
  {
    if (!(v > -1.0) || v >= static_cast<double>(n))
      return 0;
    const auto i = static_cast<INT_>(v);
    return (i >= 0 && i < n) ? i + 1 : 0;
  }
};

// Root cell of a point, or 0.
std::int64_t fyx3_point_cell(const fyx3_ic_struct &r, const Fyx3_Lattice &g, double x, double y, double z)
{
  const INT_ i = Fyx3_Lattice::cell((x - r.xmin) / r.dsize, g.nx);
  const INT_ j = Fyx3_Lattice::cell((y - r.ymin) / r.dsize, g.ny);
  const INT_ k = Fyx3_Lattice::cell((z - r.zmin) / r.dsize, g.nz);
  return (i == 0 || j == 0 || k == 0) ? 0 : g.c(i, j, k);
}

INT_ fyx3_level_increment(double e, double t)
{
  return fyx3_round(std::log(e / t) * (1.0 / std::log(2.0)));
}

// The three points of a boundary node used by the map and the cap: the node,
// and the node moved by 2t along its node normal and along the tria normal.
template <class Fn> void fyx3_surface_points(const fyx3_bmesh_struct &bm, Fn &&fn)
{
  for (INT_ ibf = 1; ibf <= bm.nbface; ++ibf) {
    const double *fv = &bm.bfv[3 * static_cast<std::size_t>(ibf)];
    for (int c = 0; c < 3; ++c) {
      const INT_ n = bm.inibf[3 * static_cast<std::size_t>(ibf) + c];
      const double *p = &bm.x[3 * static_cast<std::size_t>(n)];
      const double *nv = &bm.bv[3 * static_cast<std::size_t>(n)];
      const double t = bm.dfb[n], u = 2 * t;
      fn(t, p[0], p[1], p[2]);
      fn(t, p[0] + u * nv[0], p[1] + u * nv[1], p[2] + u * nv[2]);
      fn(t, p[0] + u * fv[0], p[1] + u * fv[1], p[2] + u * fv[2]);
    }
  }
}

bool fyx3_any_core(const fyx3_ic_struct &r)
{
  const std::int64_t n = fyx3_ncell(r);
  for (std::int64_t c = 1; c <= n; ++c)
    if (r.iflag[c] == 1)
      return true;
  return false;
}

void fyx3_count_line(INT_ mmsg, INT_ f, const fyx3_ic_struct &r)
{
  if (mmsg > 0)
    fyx3_write_core_data_output(fyx3_ncell(r), f, r.iflag);
}

} // namespace

int fyx3_set_ref_map(INT_ mmsg, INT_ mw_fyx, INT_ r, INT_ *deepest, fyx3_bmesh_struct *bmesh,
                     fyx3_ic_struct *ic)
{
  (void)mmsg;
  fyx3_ic_struct &R = ic[r];
  const Fyx3_Lattice g(R);
  const std::int64_t ncell = fyx3_ncell(R);
  const INT_ n = R.nlevel;
  INT_ *map = R.inode;
  const double e = R.dsize;
  if (n == 1) {
    *deepest = 1;
    for (std::int64_t c = 1; c <= ncell; ++c)
      map[c] = r;
    return 0;
  }
  INT_ hint = 1;
  for (INT_ k = 1; k <= g.nz; ++k)
    for (INT_ j = 1; j <= g.ny; ++j)
      for (INT_ i = 1; i <= g.nx; ++i) {
        double t = 0;
        const int status = dftr3_eval(&hint, &t, nullptr, nullptr, nullptr, nullptr, R.xmin + (i - 0.5) * e,
                                      R.ymin + (j - 0.5) * e, R.zmin + (k - 0.5) * e);
        if (status > 0)
          return status;
        INT_ v = r;
        if (status == 0 && t > 0)
          v = std::max(r, std::min(n, r + fyx3_level_increment(e, t)));
        map[g.c(i, j, k)] = v;
      }
  fyx3_surface_points(*bmesh, [&](double t, double x, double y, double z) {
    const std::int64_t c = fyx3_point_cell(R, g, x, y, z);
    if (c != 0 && t > 0)
      map[c] = std::max(map[c], std::min(n, r + fyx3_level_increment(e, t)));
  });
  INT_ d = r;
  for (std::int64_t c = 1; c <= ncell; ++c)
    d = std::max(d, map[c]);
  if (mw_fyx == 2)
    (void)fyx3_write_ugrid_file0(mmsg, r, d, bmesh, ic); // diagnostics only
  // Grading down, one sweep per level value.
  if (d - 2 > r && g.has3())
    for (INT_ b = r; b <= d - 3; ++b)
      for (INT_ k = 2; k < g.nz; ++k)
        for (INT_ j = 2; j < g.ny; ++j)
          for (INT_ i = 2; i < g.nx; ++i) {
            if (map[g.c(i, j, k)] != b)
              continue;
            for (INT_ dk = -1; dk <= 1; ++dk)
              for (INT_ dj = -1; dj <= 1; ++dj)
                for (INT_ di = -1; di <= 1; ++di) {
                  INT_ &m = map[g.c(i + di, j + dj, k + dk)];
                  m = std::min(m, b + 1);
                }
          }
  // Grading up to a fixed point.
  if (g.has3()) {
    bool changed = true;
    for (std::int64_t pass = 0; changed && pass < ncell; ++pass) {
      changed = false;
      for (INT_ b = r; b < d - 1; ++b)
        for (INT_ k = 2; k < g.nz; ++k)
          for (INT_ j = 2; j < g.ny; ++j)
            for (INT_ i = 2; i < g.nx; ++i) {
              INT_ &m = map[g.c(i, j, k)];
              if (m != b)
                continue;
              bool raise = false;
              for (INT_ dk = -1; dk <= 1 && !raise; ++dk)
                for (INT_ dj = -1; dj <= 1 && !raise; ++dj)
                  for (INT_ di = -1; di <= 1 && !raise; ++di)
                    raise = map[g.c(i + di, j + dj, k + dk)] > b + 1;
              if (raise) {
                m = b + 1;
                changed = true;
              }
            }
    }
  }
  // Cap: no pass goes deeper than one level below a surface cell whose own
  // spacing asks for more than the cell got.
  d = r;
  for (std::int64_t c = 1; c <= ncell; ++c)
    d = std::max(d, map[c]);
  INT_ cap_c = d;
  fyx3_surface_points(*bmesh, [&](double t, double x, double y, double z) {
    const std::int64_t c = fyx3_point_cell(R, g, x, y, z);
    if (c == 0 || !(t > 0))
      return;
    const INT_ q = std::min(n, r + fyx3_level_increment(e, t));
    if (map[c] < q)
      cap_c = std::min(cap_c, map[c]);
  });
  const INT_ cap = std::max(r + 1, cap_c - 1);
  if (cap < d) {
    d = cap;
    for (std::int64_t c = 1; c <= ncell; ++c)
      map[c] = std::min(map[c], cap);
  }
  // Smoothing: a cell surrounded on all six faces by the next level joins it.
  if (g.has3())
    for (INT_ l = r + 1; l <= d - 1; ++l)
      for (INT_ k = 2; k < g.nz; ++k)
        for (INT_ j = 2; j < g.ny; ++j)
          for (INT_ i = 2; i < g.nx; ++i) {
            const std::int64_t c = g.c(i, j, k);
            if (map[c] == l && map[c - 1] == l + 1 && map[c + 1] == l + 1 && map[c - g.sy] == l + 1 &&
                map[c + g.sy] == l + 1 && map[c - g.sz] == l + 1 && map[c + g.sz] == l + 1)
              map[c] = l + 1;
          }
  *deepest = d;
  if (mw_fyx == 2)
    (void)fyx3_write_ugrid_file0(mmsg, r, d, bmesh, ic); // diagnostics only
  return 0;
}

int fyx3_set_root_data(INT_ mmsg, INT_ mw_fyx, INT_ r, INT_ *deepest, fyx3_bmesh_struct *bmesh,
                       fyx3_ic_struct *ic)
{
  fyx3_add_root_ic_struct(r, ic);
  int status = fyx3_set_ref_map(mmsg, mw_fyx, r, deepest, bmesh, ic);
  if (status != 0)
    return status;
  const INT_ d = *deepest;
  if (d == r)
    return 0;
  fyx3_ic_struct &R = ic[r];
  const Fyx3_Lattice g(R);
  const std::int64_t ncell = fyx3_ncell(R);
  const INT_ *map = R.inode;
  const std::unique_ptr<INT_[]> flag_owner =
      fyx3_work_array<INT_>(static_cast<std::size_t>(ncell) + 1, false);
  INT_ *flag = flag_owner.get();
  std::copy(R.iflag, R.iflag + ncell + 1, flag);
  INT_ *m = R.iflag;
  for (INT_ k = 1; k <= g.nz; ++k)
    for (INT_ j = 1; j <= g.ny; ++j)
      for (INT_ i = 1; i <= g.nx; ++i) {
        const std::int64_t c = g.c(i, j, k);
        const INT_ f = flag[c], T = map[c];
        if (f != 1 && f != -1) {
          m[c] = 0;
          continue;
        }
        if (i == 1 || i == g.nx || j == 1 || j == g.ny || k == 1 || k == g.nz) {
          m[c] = f == 1 ? r : -T;
          continue;
        }
        const std::int64_t nb[6] = {c - 1, c + 1, c - g.sy, c + g.sy, c - g.sz, c + g.sz};
        bool all_flagged = true, all_same = true;
        for (const std::int64_t q : nb) {
          all_flagged = all_flagged && flag[q] != 0;
          all_same = all_same && map[q] == T;
        }
        m[c] = (all_flagged || all_same) ? T * f : r * f;
      }
  if (g.has3()) {
    bool changed = true;
    const std::int64_t max_pass = static_cast<std::int64_t>(g.nx) * g.ny;
    for (std::int64_t pass = 0; changed && pass < max_pass; ++pass) {
      changed = false;
      for (INT_ k = 2; k < g.nz; ++k)
        for (INT_ j = 2; j < g.ny; ++j)
          for (INT_ i = 2; i < g.nx; ++i) {
            const std::int64_t c = g.c(i, j, k);
            if (m[c] != r)
              continue;
            int count = 0;
            for (const std::int64_t q : {c - 1, c + 1, c - g.sy, c + g.sy, c - g.sz, c + g.sz})
              count += std::abs(m[q]) == r + 1;
            if (count > 4) {
              m[c] = r + 1;
              changed = true;
            }
          }
    }
  }
  const double e = R.dsize;
  for (INT_ j = r + 1; j <= d; ++j) {
    INT_ lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {0, 0, 0};
    for (INT_ kk = 1; kk <= g.nz; ++kk)
      for (INT_ jj = 1; jj <= g.ny; ++jj)
        for (INT_ ii = 1; ii <= g.nx; ++ii)
          if (std::abs(m[g.c(ii, jj, kk)]) == j) {
            const INT_ v[3] = {ii, jj, kk};
            for (int a = 0; a < 3; ++a) {
              lo[a] = std::min(lo[a], v[a]);
              hi[a] = std::max(hi[a], v[a]);
            }
          }
    fyx3_ic_struct &L = ic[j];
    if (hi[0] == 0) {
      // No root cell targets this level in this pass.
      fyx3_free_ic_flag_i(j, ic);
      continue;
    }
    const INT_ nroot[3] = {g.nx, g.ny, g.nz};
    const double org[3] = {R.xmin, R.ymin, R.zmin};
    double mn[3], mx[3];
    INT_ cells[3], iroot[3];
    for (int a = 0; a < 3; ++a) {
      iroot[a] = std::max(lo[a] - 1, 1);
      mn[a] = org[a] + (std::max(lo[a], 2) - 2) * e;
      mx[a] = org[a] + std::min(hi[a] + 1, nroot[a] - 1) * e;
      cells[a] = fyx3_round((mx[a] - mn[a]) / L.dsize) + 1;
    }
    status = fyx3_realloc_ic_struct(j, cells[0], cells[1], cells[2], 0, 0, 0, 0, ic);
    if (status != 0)
      return status;
    L.ixroot = iroot[0];
    L.iyroot = iroot[1];
    L.izroot = iroot[2];
    L.xmin = mn[0];
    L.ymin = mn[1];
    L.zmin = mn[2];
    L.xmax = mx[0];
    L.ymax = mx[1];
    L.zmax = mx[2];
  }
  return 0;
}

namespace
{

// Calls fn(root cell index, fine i0, j0, k0) for every root cell whose block
// of fine cells lies wholly in level L's lattice (i0.. the block's first
// fine cell).
template <class Fn> void fyx3_for_blocks(const fyx3_ic_struct &L, Fn &&fn)
{
  const INT_ q = L.iratio;
  for (INT_ bk = 0; (bk + 1) * q <= L.nz; ++bk)
    for (INT_ bj = 0; (bj + 1) * q <= L.ny; ++bj)
      for (INT_ bi = 0; (bi + 1) * q <= L.nx; ++bi) {
        const INT_ I = L.ixroot + bi, J = L.iyroot + bj, K = L.izroot + bk;
        if (I > L.nxroot || J > L.nyroot || K > L.nzroot)
          continue;
        fn(I, J, K, bi * q + 1, bj * q + 1, bk * q + 1);
      }
}

void fyx3_process_fine_level(INT_ mmsg, INT_ mw_fyx, INT_ f, INT_ r, fyx3_bmesh_struct *bmesh,
                             fyx3_ic_struct *ic, fyx3_srch_struct *srch, INT_ *ipass)
{
  fyx3_ic_struct &L = ic[f];
  const Fyx3_Lattice g(L);
  const std::int64_t ncell = fyx3_ncell(L);
  INT_ *fl = L.iflag;
  const INT_ *root = L.iflagroot;
  const Fyx3_Lattice rg(ic[r]);
  const INT_ q = L.iratio;
  for (std::int64_t c = 0; c <= ncell; ++c)
    fl[c] = 0;
  fyx3_for_blocks(L, [&](INT_ I, INT_ J, INT_ K, INT_ i0, INT_ j0, INT_ k0) {
    if (std::abs(root[rg.c(I, J, K)]) != f)
      return;
    for (INT_ k = k0; k < k0 + q; ++k)
      for (INT_ j = j0; j < j0 + q; ++j)
        for (INT_ i = i0; i < i0 + q; ++i)
          fl[g.c(i, j, k)] = 1;
  });
  fyx3_count_line(mmsg, f, L);
  if (mw_fyx != 0)
    (void)fyx3_write_ugrid_file1(mmsg, f, f, bmesh, ic); // diagnostics only
  // Gap rule at this level.
  const INT_ mg = bmesh->mgrowth;
  const bool growth = mg == 1 || (mg == 2 && f == L.nlevel);
  for (INT_ ibf = 1; ibf <= bmesh->nbface; ++ibf) {
    INT_ b[6];
    if (!fyx3_tria_cell_box(*bmesh, L, ibf, growth, mg == 1, b))
      continue;
    for (INT_ k = b[4]; k <= b[5]; ++k)
      for (INT_ j = b[2]; j <= b[3]; ++j)
        for (INT_ i = b[0]; i <= b[1]; ++i) {
          INT_ &c = fl[g.c(i, j, k)];
          if (c != 0)
            c = -1;
        }
  }
  fyx3_count_line(mmsg, f, L);
  if (mw_fyx == 2)
    (void)fyx3_write_ugrid_file1(mmsg, f, f, bmesh, ic); // diagnostics only
  // Point search: core cells whose eight corners all lie outside the domain
  // (or within the search's loose tolerance beyond its boundary).
  if (srch != nullptr) {
    INT_ *nf = L.inode;
    const std::int64_t nn = fyx3_nlnode(L);
    const std::int64_t ny1 = L.nx + 1, nz1 = static_cast<std::int64_t>(L.nx + 1) * (L.ny + 1);
    for (std::int64_t p = 0; p <= nn; ++p)
      nf[p] = 2;
    auto corner = [&](INT_ i, INT_ j, INT_ k, int m) {
      return (i + (m & 1 ? 1 : 0)) + ny1 * (j - 1 + (m & 2 ? 1 : 0)) + nz1 * (k - 1 + (m & 4 ? 1 : 0));
    };
    for (INT_ k = 1; k <= g.nz; ++k)
      for (INT_ j = 1; j <= g.ny; ++j)
        for (INT_ i = 1; i <= g.nx; ++i)
          if (fl[g.c(i, j, k)] == 1)
            for (int m = 0; m < 8; ++m)
              nf[corner(i, j, k, m)] = 1;
    INT_ ielem = 1;
    const double h = L.dsize;
    for (INT_ k = 1; k <= g.nz + 1; ++k)
      for (INT_ j = 1; j <= g.ny + 1; ++j)
        for (INT_ i = 1; i <= g.nx + 1; ++i) {
          const std::int64_t p = i + ny1 * (j - 1) + nz1 * (k - 1);
          if (nf[p] != 1)
            continue;
          // A corner counts as in the domain only beyond the search's loose
          // tolerance: within it lie the corners of cells inside a body whose
          // face runs just under the body's surface.
          const double px = L.xmin + (i - 1) * h, py = L.ymin + (j - 1) * h, pz = L.zmin + (k - 1) * h;
          if (fyx3_srch(&ielem, ipass, srch, px, py, pz) == 0 &&
              fyx3_srch_clear(ielem, ipass, srch, px, py, pz) == 0)
            nf[p] = 0;
        }
    for (INT_ k = 1; k <= g.nz; ++k)
      for (INT_ j = 1; j <= g.ny; ++j)
        for (INT_ i = 1; i <= g.nx; ++i) {
          INT_ &c = fl[g.c(i, j, k)];
          if (c != 1)
            continue;
          bool all = true;
          for (int m = 0; m < 8 && all; ++m)
            all = nf[corner(i, j, k, m)] == 1;
          if (all)
            c = -1;
        }
  }
}

void fyx3_smooth_level(INT_ mmsg, INT_ mw_fyx, INT_ f, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  fyx3_ic_struct &L = ic[f];
  const Fyx3_Lattice g(L);
  INT_ *fl = L.iflag;
  fyx3_count_line(mmsg, f, L);
  if (mw_fyx == 2)
    (void)fyx3_write_ugrid_file1(mmsg, f, f, bmesh, ic); // diagnostics only
  if (g.has3())
    for (INT_ k = 2; k < g.nz; ++k)
      for (INT_ j = 2; j < g.ny; ++j)
        for (INT_ i = 2; i < g.nx; ++i) {
          const std::int64_t c = g.c(i, j, k);
          if (fl[c] != 1)
            continue;
          INT_ lo = 2, hi = -3;
          for (const std::int64_t q : {c - 1, c + 1, c - g.sy, c + g.sy, c - g.sz, c + g.sz}) {
            lo = std::min(lo, fl[q]);
            hi = std::max(hi, fl[q]);
          }
          if (lo == -1 && hi <= 0)
            fl[c] = -1;
        }
  fyx3_count_line(mmsg, f, L);
  if (mw_fyx == 2)
    (void)fyx3_write_ugrid_file1(mmsg, f, f, bmesh, ic); // diagnostics only
}

void fyx3_interface_blocks(INT_ mmsg, INT_ mw_fyx, INT_ f, INT_ r, fyx3_bmesh_struct *bmesh,
                           fyx3_ic_struct *ic)
{
  fyx3_ic_struct &L = ic[f];
  const Fyx3_Lattice g(L);
  const Fyx3_Lattice rg(ic[r]);
  const INT_ *root = L.iflagroot;
  INT_ *fl = L.iflag;
  const INT_ q = L.iratio;
  bool changed = true;
  const std::int64_t max_pass = fyx3_ncell(L);
  for (std::int64_t pass = 0; changed && pass < max_pass; ++pass) {
    changed = false;
    fyx3_for_blocks(L, [&](INT_ I, INT_ J, INT_ K, INT_ i0, INT_ j0, INT_ k0) {
      if (std::abs(root[rg.c(I, J, K)]) != f)
        return;
      for (int side = 0; side < 6; ++side) {
        const int axis = side / 2, dir = side % 2 == 0 ? -1 : 1;
        INT_ N[3] = {I, J, K};
        N[axis] += dir;
        const INT_ nr[3] = {rg.nx, rg.ny, rg.nz};
        if (N[axis] < 1 || N[axis] > nr[axis])
          continue;
        const INT_ mk = root[rg.c(N[0], N[1], N[2])];
        if (!(std::abs(mk) == f - 1 || (mk == 0 && f == r + 1)))
          continue;
        // The layer of fine cells touching N, in aligned 2x2 blocks.
        const INT_ b0[3] = {i0, j0, k0};
        const INT_ layer = dir < 0 ? b0[axis] : b0[axis] + q - 1;
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        for (INT_ u = 0; u < q; u += 2)
          for (INT_ v = 0; v < q; v += 2) {
            INT_ cells[4];
            int n = 0;
            for (INT_ du = 0; du < 2; ++du)
              for (INT_ dv = 0; dv < 2; ++dv) {
                INT_ idx[3];
                idx[axis] = layer;
                idx[a1] = b0[a1] + u + du;
                idx[a2] = b0[a2] + v + dv;
                cells[n++] = static_cast<INT_>(g.c(idx[0], idx[1], idx[2]));
              }
            const bool all = fl[cells[0]] == 1 && fl[cells[1]] == 1 && fl[cells[2]] == 1 && fl[cells[3]] == 1;
            if (all)
              continue;
            for (const INT_ c : cells)
              if (fl[c] != 0) {
                fl[c] = 0;
                changed = true;
              }
          }
      }
    });
  }
  // Thin cells: a core cell needs core neighbours along two axes.
  if (g.nx >= 3 && g.ny >= 3 && g.nz >= 3)
    for (INT_ k = 2; k < g.nz; ++k)
      for (INT_ j = 2; j < g.ny; ++j)
        for (INT_ i = 2; i < g.nx; ++i) {
          const std::int64_t c = g.c(i, j, k);
          if (fl[c] != 1)
            continue;
          const int axes = (fl[c - 1] > 0 || fl[c + 1] > 0) + (fl[c - g.sy] > 0 || fl[c + g.sy] > 0) +
                           (fl[c - g.sz] > 0 || fl[c + g.sz] > 0);
          if (axes < 2)
            fl[c] = -1;
        }
  fyx3_count_line(mmsg, f, L);
  if (mw_fyx == 2)
    (void)fyx3_write_ugrid_file1(mmsg, f, f, bmesh, ic); // diagnostics only
}

} // namespace

int fyx3_set_ref_flag(INT_ mmsg, INT_ mw_fyx, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic,
                      fyx3_srch_struct *srch)
{
  const INT_ nlevel = ic[1].nlevel;
  if (mmsg > 0)
    fyx3_message(3, 0, 0, 0, 0.0);
  if (mw_fyx != 0)
    (void)fyx3_write_ugrid_file1(mmsg, 1, 1, bmesh, ic); // diagnostics only
  INT_ r = 1, p = 1, K = nlevel, c = 1, ipass = 0;
  for (;;) {
    const int status = fyx3_set_root_data(mmsg, mw_fyx, r, &c, bmesh, ic);
    if (status != 0)
      return status;
    const INT_ d = (r < c || p < 2) ? c : 0;
    if (d >= r)
      for (INT_ f = d; f >= r; --f) {
        fyx3_ic_struct &L = ic[f];
        if (f == r) {
          // Marks r + 1 exist only when the pass marked the root (c > r);
          // otherwise the root still holds its flags, -2 for outside.
          const bool next = c == r || (r + 1 <= nlevel && ic[r + 1].nx > 0);
          const std::int64_t n = fyx3_ncell(L);
          for (std::int64_t q = 1; q <= n; ++q) {
            INT_ &v = L.iflag[q];
            if (!next && (v == r + 1 || v == -(r + 1)))
              v = v > 0 ? r : -r;
            if (v < -r || v > r)
              v = 0;
            else if (v == -r)
              v = -1;
            else if (v == r)
              v = 1;
          }
          fyx3_smooth_level(mmsg, mw_fyx, f, bmesh, ic);
        } else if (L.nx > 0) {
          fyx3_process_fine_level(mmsg, mw_fyx, f, r, bmesh, ic, srch, &ipass);
          fyx3_smooth_level(mmsg, mw_fyx, f, bmesh, ic);
          fyx3_interface_blocks(mmsg, mw_fyx, f, r, bmesh, ic);
        }
        // An empty level lowers the level count; an empty base level whose
        // cells all went to finer levels does not (the core would vanish).
        if (f > 1 && (L.nx == 0 || !fyx3_any_core(L)))
          K = f - 1;
      }
    p = (K < nlevel ? nlevel : p) + 1;
    if (p < nlevel && c < nlevel && r < c)
      r = c;
    else
      break;
  }
  const INT_ final_count = std::max<INT_>(std::min(K, c), 1);
  if (final_count < nlevel) {
    for (INT_ i = final_count + 1; i <= nlevel; ++i)
      fyx3_free_ic_struct_i(i, ic);
    for (INT_ i = 0; i <= final_count; ++i)
      ic[i].nlevel = final_count;
  }
  if (mw_fyx != 0)
    (void)fyx3_write_ugrid_file1(mmsg, 1, ic[1].nlevel, bmesh, ic); // diagnostics only
  if (mmsg > 0)
    fyx3_message(900, 0, 0, 0, 0.0);
  return 0;
}
