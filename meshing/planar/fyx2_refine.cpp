// Refinement of the interior quad core: level maps of a root level, the
// grids of the finer levels and their cell flags.
//
// A refinement pass starts from a root level (first the base level). Every
// root cell gets the level its spacing needs (the level map), graded so that
// neighbouring cells differ by one level at most and limited where the
// boundary cannot follow; the root flags then carry the target level with
// their sign (+v core, -v band). Each finer level k gets a grid over the
// root cells that need it (blocks of isf x isf of its cells per root cell),
// loses what lies in its own boundary band or outside the domain, and along
// a coarser neighbour keeps its core cells only in aligned pairs, two fine
// sides to one coarse side, so that the levels can be joined. The deepest
// level reached becomes the next root.
#include "dftr2.h"
#include "fyx2_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// L + round(log2(h / df)) held at most at n (the finest planned level); a
// spacing that is not positive asks for the finest level.
INT_ needed_level(double h, double df, INT_ L, INT_ n)
{
  if (!(df > 0.0))
    return n;
  const double v = static_cast<double>(L) + std::round(std::log2(h / df));
  return static_cast<INT_>(std::clamp(v, -1.0e9, static_cast<double>(n)));
}

// The four edge neighbours of cell (i, j).
constexpr INT_ kDi[4] = {-1, 1, 0, 0}, kDj[4] = {0, 0, -1, 1};

// Run of the refinement passes: the search counter of the corner location
// runs on over the whole refinement.
struct Refinement {
  INT_ mmsg, mw_fyx;
  FYX2_BMesh_Struct *bmesh;
  FYX2_IC_Struct *ic;
  FYX2_Srch_Struct *srch;
  INT_ counter = 0;

  void report(INT_ k)
  {
    if (mmsg > 0)
      fyx2_write_core_data_output(ic[k].ni * ic[k].nj, k, ic[k].iflag);
  }
  void debug(INT_ k)
  {
    if (mw_fyx == 2)
      fyx2_write_ugrid_file1(mmsg, k, k, bmesh, ic);
  }

  void finer_level(INT_ k, INT_ R);
  void root_level(INT_ R);
  void common_steps(INT_ k, INT_ R);
};

void Refinement::finer_level(INT_ k, INT_ R)
{
  FYX2_IC_Struct &l = ic[k];
  if (l.ni < 1 || l.nj < 1) {
    common_steps(k, R);
    return;
  }
  const INT_ ni = l.ni, nj = l.nj, isf = l.isf;
  INT_ *f = l.iflag;
  auto at = [&](INT_ i, INT_ j) -> INT_ & { return f[(j - 1) * ni + i]; };
  std::fill(f, f + ni * nj + 1, 0);
  for (INT_ c = 0; (c + 1) * isf <= nj; ++c)
    for (INT_ b = 0; (b + 1) * isf <= ni; ++b) {
      const INT_ ri = l.iroot + b, rj = l.jroot + c;
      if (ri < 1 || ri > l.niroot || rj < 1 || rj > l.njroot)
        continue;
      const INT_ rf = l.iflag_root[(rj - 1) * l.niroot + ri];
      if (rf != k && rf != -k)
        continue;
      for (INT_ j = c * isf + 1; j <= (c + 1) * isf; ++j)
        for (INT_ i = b * isf + 1; i <= (b + 1) * isf; ++i)
          at(i, j) = rf > 0 ? 1 : 2;
    }
  report(k);
  debug(k);

  // Band of this level.
  for (INT_ e = 1; e <= bmesh->Number_of_Init_Bnd_Edges; ++e) {
    INT_ i0, j0, i1, j1;
    if (fyx2_band_rectangle(bmesh, e, l, &i0, &j0, &i1, &j1))
      for (INT_ j = j0; j <= j1; ++j)
        for (INT_ i = i0; i <= i1; ++i)
          if (at(i, j) != 0)
            at(i, j) = -1;
  }
  report(k);
  debug(k);

  // Corners: 2 no candidate corner, 1 outside the domain, 0 inside.
  const INT_ nn = (ni + 1) * (nj + 1);
  INT_ *node = l.inode;
  auto corner = [&](INT_ i, INT_ j) -> INT_ & { return node[(j - 1) * (ni + 1) + i]; };
  std::fill(node, node + nn + 1, 2);
  for (INT_ j = 1; j <= nj; ++j)
    for (INT_ i = 1; i <= ni; ++i)
      if (at(i, j) > 0)
        corner(i, j) = corner(i + 1, j) = corner(i + 1, j + 1) = corner(i, j + 1) = 1;
  INT_ start = 1;
  const double h = l.length_scale;
  for (INT_ j = 1; j <= nj + 1; ++j)
    for (INT_ i = 1; i <= ni + 1; ++i)
      if (corner(i, j) == 1 && fyx2_srch(&start, &counter, srch, l.xmin + static_cast<double>(i - 1) * h,
                                         l.ymin + static_cast<double>(j - 1) * h) == 0)
        corner(i, j) = 0;
  for (INT_ j = 1; j <= nj; ++j)
    for (INT_ i = 1; i <= ni; ++i)
      if (at(i, j) > 0 && corner(i, j) == 1 && corner(i + 1, j) == 1 && corner(i + 1, j + 1) == 1 &&
          corner(i, j + 1) == 1)
        at(i, j) = -1;

  // Cells inside root band cells join the core.
  for (INT_ j = 1; j <= nj; ++j)
    for (INT_ i = 1; i <= ni; ++i) {
      if (at(i, j) != 2)
        continue;
      for (int d = 0; d < 4; ++d) {
        const INT_ a = i + kDi[d], b = j + kDj[d];
        if (a >= 1 && a <= ni && b >= 1 && b <= nj && at(a, b) == 0) {
          at(i, j) = 1;
          break;
        }
      }
    }
  debug(k);
  std::vector<INT_> queue;
  for (INT_ c = 1; c <= ni * nj; ++c)
    if (f[c] == 1)
      queue.push_back(c);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const INT_ c = queue[q], i = (c - 1) % ni + 1, j = (c - 1) / ni + 1;
    for (int d = 0; d < 4; ++d) {
      const INT_ a = i + kDi[d], b = j + kDj[d];
      if (a >= 1 && a <= ni && b >= 1 && b <= nj && at(a, b) == 2) {
        at(a, b) = 1;
        queue.push_back((b - 1) * ni + a);
      }
    }
  }
  debug(k);
  for (INT_ c = 1; c <= ni * nj; ++c)
    if (f[c] == 2)
      f[c] = 1;
  common_steps(k, R);
}

void Refinement::root_level(INT_ R)
{
  FYX2_IC_Struct &l = ic[R];
  for (INT_ c = 1; c <= l.ni * l.nj; ++c) {
    INT_ &v = l.iflag[c];
    if (v == R)
      v = 1;
    else if (v == -R)
      v = -1;
    else if (v > R || v < -R)
      v = 0;
  }
  common_steps(R, R);
}

void Refinement::common_steps(INT_ k, INT_ R)
{
  FYX2_IC_Struct &l = ic[k];
  const INT_ ni = l.ni, nj = l.nj;
  if (ni < 1 || nj < 1) {
    // A level whose box has no extent has no cells.
    fyx2_free_ic_struct_i(k, ic);
    return;
  }
  INT_ *f = l.iflag;
  auto at = [&](INT_ i, INT_ j) -> INT_ & { return f[(j - 1) * ni + i]; };
  report(k);
  if (ni >= 3 && nj >= 3) {
    for (INT_ j = 2; j <= nj - 1; ++j)
      for (INT_ i = 2; i <= ni - 1; ++i) {
        if (at(i, j) != 1)
          continue;
        bool all = true, band = false;
        for (int d = 0; d < 4; ++d) {
          const INT_ v = at(i + kDi[d], j + kDj[d]);
          all = all && v <= 0;
          band = band || v == -1;
        }
        if (all && band)
          at(i, j) = -1;
      }
    report(k);
  }

  // Transitions. On the root level itself its block data would describe
  // an earlier root, whose final flags never carry a level number: only
  // the finer levels have transitions.
  if (k >= 2 && k > R) {
    const INT_ isf = l.isf;
    auto root = [&](INT_ ri, INT_ rj) { return l.iflag_root[(rj - 1) * l.niroot + ri]; };
    auto in_root = [&](INT_ ri, INT_ rj) { return ri >= 1 && ri <= l.niroot && rj >= 1 && rj <= l.njroot; };
    bool changed = true;
    for (INT_ pass = 0; changed && pass < ni * nj; ++pass) {
      changed = false;
      for (INT_ c = 0; (c + 1) * isf <= nj; ++c)
        for (INT_ b = 0; (b + 1) * isf <= ni; ++b) {
          const INT_ ri = l.iroot + b, rj = l.jroot + c;
          if (!in_root(ri, rj) || (root(ri, rj) != k && root(ri, rj) != -k))
            continue;
          // Sides right, top, left, bottom: the neighbouring root cell and
          // the first block cell of the side with the step along it.
          const INT_ side_ri[4] = {ri + 1, ri, ri - 1, ri}, side_rj[4] = {rj, rj + 1, rj, rj - 1};
          const INT_ i0[4] = {(b + 1) * isf, b * isf + 1, b * isf + 1, b * isf + 1};
          const INT_ j0[4] = {c * isf + 1, (c + 1) * isf, c * isf + 1, c * isf + 1};
          const INT_ si[4] = {0, 1, 0, 1}, sj[4] = {1, 0, 1, 0};
          for (int s = 0; s < 4; ++s) {
            if (!in_root(side_ri[s], side_rj[s]))
              continue;
            const INT_ nf = root(side_ri[s], side_rj[s]);
            if (!(nf == k - 1 || nf == -(k - 1) || (k == R + 1 && nf == 0)))
              continue;
            for (INT_ p = 0; p + 1 < isf; p += 2) {
              INT_ &u = at(i0[s] + p * si[s], j0[s] + p * sj[s]);
              INT_ &w = at(i0[s] + (p + 1) * si[s], j0[s] + (p + 1) * sj[s]);
              if ((u == 1) != (w == 1)) {
                (u == 1 ? u : w) = 0;
                changed = true;
              }
            }
          }
        }
    }
    report(k);
  }
  debug(k);

  bool core = false;
  for (INT_ c = 1; c <= ni * nj && !core; ++c)
    core = f[c] == 1;
  if (!core)
    fyx2_free_ic_struct_i(k, ic);
}

} // namespace

void fyx2_add_root_ic_struct(INT_ root, FYX2_IC_Struct *ic, FYX2_BMesh_Struct *)
{
  const INT_ n = ic[0].nlevel;
  const INT_ isf = std::max<INT_>(ic[root].isf, 1);
  for (INT_ k = root + 1; k <= n; ++k) {
    ic[k].isf /= isf;
    ic[k].niroot = ic[root].ni;
    ic[k].njroot = ic[root].nj;
    ic[k].iflag_root = ic[root].iflag;
  }
}

int fyx2_set_ref_map(INT_ root, INT_ *highest, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  const INT_ L = root, n = ic[0].nlevel;
  FYX2_IC_Struct &r = ic[L];
  const INT_ ni = r.ni, nj = r.nj;
  const double h = r.length_scale;
  INT_ *map = r.inode;
  auto at = [&](INT_ i, INT_ j) -> INT_ & { return map[(j - 1) * ni + i]; };
  const bool cells = ni >= 1 && nj >= 1;

  if (cells) {
    INT_ hint = 0;
    for (INT_ j = 1; j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i) {
        double df = 0.0;
        const int status =
            dftr2_eval(&hint, &df, nullptr, nullptr, r.xmin + (static_cast<double>(i) - 0.5) * h,
                       r.ymin + (static_cast<double>(j) - 0.5) * h);
        if (status > 0)
          return status;
        // Not located, or answered without a positive spacing: the root
        // level.
        at(i, j) = status < 0 || !(df > 0.0) ? L : std::max(L, needed_level(h, df, L, n));
      }
  }

  // The boundary asks for the level of its own spacing.
  struct Point {
    INT_ i, j, need;
  };
  std::vector<Point> points;
  if (cells)
    for (INT_ e = 1; e <= bmesh->Number_of_Init_Bnd_Edges; ++e) {
      double xy[6][2];
      fyx2_six_points(bmesh, e, 2.0, xy);
      for (int q = 0; q < 6; ++q) {
        const INT_ p = bmesh->Bnd_Edge_Connectivity[2 * e + q / 3];
        const INT_ i = fyx2_cell_index(xy[q][0], r.xmin, h, ni), j = fyx2_cell_index(xy[q][1], r.ymin, h, nj);
        if (i < 1 || i > ni || j < 1 || j > nj)
          continue;
        const INT_ need = needed_level(h, bmesh->df[p], L, n);
        points.push_back({i, j, need});
        at(i, j) = std::max(at(i, j), need);
      }
    }
  // Cells of a finer root that its grid lays over a coarser core (the ring
  // of root cells the grid was widened by) take the coarser level the
  // previous root planned for them, so that the grading below keeps the
  // next levels one level off that core too. Without it a level two steps
  // finer could grow next to the coarser quads, whose sides could then not
  // be joined.
  std::vector<char> coarser(cells ? static_cast<std::size_t>(ni * nj) + 1 : 0, 0);
  if (cells && L >= 2 && r.iflag_root && r.isf >= 1) {
    const INT_ *previous = nullptr;
    for (INT_ q = 1; q < L && !previous; ++q)
      if (ic[q].iflag == r.iflag_root)
        previous = ic[q].inode;
    for (INT_ j = 1; previous && j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i) {
        const INT_ b = (i - 1) / r.isf, c = (j - 1) / r.isf;
        const INT_ ri = r.iroot + b, rj = r.jroot + c;
        if ((b + 1) * r.isf > ni || (c + 1) * r.isf > nj || ri < 1 || ri > r.niroot || rj < 1 ||
            rj > r.njroot || r.iflag[(j - 1) * ni + i] != 0)
          continue;
        const INT_ m = previous[(rj - 1) * r.niroot + ri];
        if (m >= 1 && m < L) {
          at(i, j) = m;
          coarser[static_cast<std::size_t>((j - 1) * ni + i)] = 1;
        }
      }
  }
  auto largest = [&]() {
    INT_ H = L;
    for (INT_ c = 1; cells && c <= ni * nj; ++c)
      H = std::max(H, map[c]);
    return H;
  };
  INT_ H = largest();

  // Grading: neighbouring cells differ by one level at most.
  if (H > L && ni >= 3 && nj >= 3) {
    for (INT_ v = 1; v < H; ++v)
      for (INT_ j = 2; j <= nj - 1; ++j)
        for (INT_ i = 2; i <= ni - 1; ++i) {
          if (at(i, j) != v)
            continue;
          for (INT_ b = j - 1; b <= j + 1; ++b)
            for (INT_ a = i - 1; a <= i + 1; ++a)
              if (at(a, b) > v)
                at(a, b) = coarser[static_cast<std::size_t>((b - 1) * ni + a)] ? v + 1 : std::max(v + 1, L);
        }
  }
  H = largest();

  // Limit where the boundary asks for more than the grading allowed.
  INT_ m = H;
  for (const Point &p : points)
    if (p.need > at(p.i, p.j))
      m = std::min(m, at(p.i, p.j));
  const INT_ c = std::max(m - 1, L + 1);
  if (c < H) {
    H = c;
    for (INT_ q = 1; cells && q <= ni * nj; ++q)
      map[q] = std::min(map[q], c);
  }

  // Fill-in of cells surrounded by the next level.
  if (L + 1 < H && ni >= 3 && nj >= 3)
    for (INT_ v = L + 1; v < H; ++v)
      for (INT_ j = 2; j <= nj - 1; ++j)
        for (INT_ i = 2; i <= ni - 1; ++i) {
          if (at(i, j) != v)
            continue;
          bool all = true;
          for (int d = 0; d < 4; ++d)
            all = all && at(i + kDi[d], j + kDj[d]) == v + 1;
          if (all)
            at(i, j) = v + 1;
        }
  *highest = H;
  return 0;
}

int fyx2_set_root_data(INT_ *highest, INT_ root, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  const INT_ L = root;
  fyx2_add_root_ic_struct(L, ic, bmesh);
  const int status = fyx2_set_ref_map(L, highest, bmesh, ic);
  if (status != 0)
    return status;
  const INT_ H = *highest;
  if (H == L)
    return 0;
  FYX2_IC_Struct &r = ic[L];
  const INT_ ni = r.ni, nj = r.nj;
  INT_ *f = r.iflag;
  const INT_ *map = r.inode;
  for (INT_ c = 1; c <= ni * nj; ++c) {
    if (f[c] == 1 || f[c] == -1)
      f[c] *= map[c];
    else
      f[c] = f[c] == 0 && map[c] >= 2 ? -map[c] : 0;
  }

  // A core cell of level L surrounded on three sides by the next level
  // joins it.
  auto at = [&](INT_ i, INT_ j) -> INT_ & { return f[(j - 1) * ni + i]; };
  if (ni >= 3 && nj >= 3) {
    std::vector<INT_> queue;
    for (INT_ j = 2; j <= nj - 1; ++j)
      for (INT_ i = 2; i <= ni - 1; ++i)
        if (at(i, j) == L)
          queue.push_back((j - 1) * ni + i);
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const INT_ c = queue[q], i = (c - 1) % ni + 1, j = (c - 1) / ni + 1;
      if (f[c] != L)
        continue;
      int next = 0;
      for (int d = 0; d < 4; ++d) {
        const INT_ v = at(i + kDi[d], j + kDj[d]);
        next += v == L + 1 || v == -(L + 1);
      }
      if (next < 3)
        continue;
      f[c] = L + 1;
      for (int d = 0; d < 4; ++d) {
        const INT_ a = i + kDi[d], b = j + kDj[d];
        if (a >= 2 && a <= ni - 1 && b >= 2 && b <= nj - 1 && at(a, b) == L)
          queue.push_back((b - 1) * ni + a);
      }
    }
  }

  // Grids of the finer levels over the root cells that need them, widened
  // by one root cell and kept off the root grid's outer cells.
  const double hL = r.length_scale;
  for (INT_ k = L + 1; k <= H; ++k) {
    INT_ lo_i = ni, lo_j = nj, up_i = 0, up_j = 0;
    for (INT_ j = 1; j <= nj; ++j)
      for (INT_ i = 1; i <= ni; ++i)
        if (at(i, j) == k || at(i, j) == -k) {
          lo_i = std::min(lo_i, i), lo_j = std::min(lo_j, j);
          up_i = std::max(up_i, i), up_j = std::max(up_j, j);
        }
    lo_i = std::max<INT_>(lo_i, 3), lo_j = std::max<INT_>(lo_j, 3);
    const INT_ hi_i = std::min(up_i + 1, ni - 1), hi_j = std::min(up_j + 1, nj - 1);
    FYX2_IC_Struct &l = ic[k];
    l.iroot = lo_i - 1, l.jroot = lo_j - 1;
    l.xmin = r.xmin + static_cast<double>(lo_i - 2) * hL,
    l.ymin = r.ymin + static_cast<double>(lo_j - 2) * hL;
    l.xmax = r.xmin + static_cast<double>(hi_i) * hL, l.ymax = r.ymin + static_cast<double>(hi_j) * hL;
    if (hi_i - lo_i + 2 <= 0 || hi_j - lo_j + 2 <= 0) {
      fyx2_free_ic_flag_i(k, ic); // a level without cells
      continue;
    }
    const INT_ cni = static_cast<INT_>(std::round((l.xmax - l.xmin) / l.length_scale)) + 1;
    const INT_ cnj = static_cast<INT_>(std::round((l.ymax - l.ymin) / l.length_scale)) + 1;
    const int s = fyx2_realloc_ic_struct(k, cni, cnj, 0, 0, 0, 0, ic);
    if (s != 0)
      return s;
  }
  return 0;
}

int fyx2_set_ref_flag(INT_ mmsg, INT_ mw_fyx, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic,
                      FYX2_Srch_Struct *srch)
{
  if (mmsg > 0)
    fyx2_message(3, 0, 0, 0);
  const INT_ n = ic[0].nlevel;
  Refinement run{mmsg, mw_fyx, bmesh, ic, srch};
  INT_ R = 1, H = 1, pass = 1;
  for (;;) {
    const int status = fyx2_set_root_data(&H, R, bmesh, ic);
    if (status != 0)
      return status;
    if (mw_fyx != 0)
      fyx2_write_ugrid_file1(mmsg, R, R, bmesh, ic);
    if (pass == 1 || R < H)
      for (INT_ k = H; k >= R; --k) {
        if (k > R)
          run.finer_level(k, R);
        else
          run.root_level(R);
      }
    ++pass;
    if (pass >= n || H >= n || H <= R)
      break;
    R = H;
  }
  // Levels past the highest used one are never walked; a released level
  // keeps its count 0 and so still ends every walk.
  if (H < n)
    for (INT_ k = 1; k <= n; ++k)
      if (ic[k].nlevel != 0)
        ic[k].nlevel = H;
  if (mw_fyx != 0)
    fyx2_write_ugrid_file1(mmsg, 1, H, bmesh, ic);
  if (mmsg > 0)
    fyx2_message(900, 0, 0, 0);
  return 0;
}
