// Levels of the interior quad core: the level plan from the spacing field,
// the flags of the base level (boundary band, outside, core) and point
// location in the domain triangulation.
//
// The base level flags by scan lines: the band of every boundary edge (the
// cells spanned by its nodes and by the points cdfn x spacing away from them
// into the domain) is laid down first; rows are filled from the first band
// cell on, emptied again from the grid border up to the band, and whatever
// an emptied cell reaches through the fill is outside too. The core is then
// what spreads from seeds placed just inside the band of every row; cells
// enclosed by a band that no seed reaches (the inside of a hole) stay out.
#include "dftr2.h"
#include "fyx2_internal.h"
#include "ug2.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Largest number of cells per axis of a level grid; beyond it the grid could
// not be allocated anyway.
constexpr double kMaxCellsPerAxis = 1073741824.0;

// Largest number of planned refinements: the size factor 2^(k-1) of the
// finest level must fit an INT_.
constexpr INT_ kMaxRefinements = 30;

// The 4-neighbour flood of the flag passes: every cell with value `from`
// that is interior (rows 2..nj-1, columns 2..ni-1) and joined through such
// cells to a cell with value `to` takes `to`. Repeated sweeps until nothing
// changes reach the same cells; the queue reaches them in one pass.
void flood(INT_ ni, INT_ nj, INT_ *flag, INT_ from, INT_ to)
{
  std::vector<INT_> queue;
  for (INT_ c = 1; c <= ni * nj; ++c)
    if (flag[c] == to)
      queue.push_back(c);
  auto interior = [&](INT_ i, INT_ j) { return i >= 2 && i <= ni - 1 && j >= 2 && j <= nj - 1; };
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const INT_ c = queue[q], i = (c - 1) % ni + 1, j = (c - 1) / ni + 1;
    const INT_ di[4] = {-1, 1, 0, 0}, dj[4] = {0, 0, -1, 1};
    for (int k = 0; k < 4; ++k) {
      const INT_ a = i + di[k], b = j + dj[k];
      if (!interior(a, b))
        continue;
      const INT_ n = (b - 1) * ni + a;
      if (flag[n] == from) {
        flag[n] = to;
        queue.push_back(n);
      }
    }
  }
}

} // namespace

INT_ fyx2_cell_index(double coordinate, double lower, double h, INT_ n)
{
  const double t = (coordinate - lower) / h;
  if (!(t == t))
    return -1;
  const double c = std::trunc(t) + 1.0;
  return static_cast<INT_>(std::clamp(c, -1.0, static_cast<double>(n) + 2.0));
}

void fyx2_six_points(const FYX2_BMesh_Struct *bmesh, INT_ e, double f, double xy[6][2])
{
  const double *x = bmesh->Coordinates;
  for (int end = 0; end < 2; ++end) {
    const INT_ p = bmesh->Bnd_Edge_Connectivity[2 * e + end];
    const double d = f * bmesh->df[p];
    double *a = xy[3 * end], *b = xy[3 * end + 1], *c = xy[3 * end + 2];
    a[0] = x[2 * p], a[1] = x[2 * p + 1];
    b[0] = a[0] + d * bmesh->bv[2 * p], b[1] = a[1] + d * bmesh->bv[2 * p + 1];
    c[0] = a[0] + d * bmesh->bev[2 * e], c[1] = a[1] + d * bmesh->bev[2 * e + 1];
  }
}

bool fyx2_band_rectangle(const FYX2_BMesh_Struct *bmesh, INT_ e, const FYX2_IC_Struct &level, INT_ *i0,
                         INT_ *j0, INT_ *i1, INT_ *j1)
{
  double xy[6][2];
  fyx2_six_points(bmesh, e, bmesh->cdfn, xy);
  const double h = level.length_scale;
  INT_ lo_i = level.ni, lo_j = level.nj, hi_i = 1, hi_j = 1;
  for (const auto &p : xy) {
    const INT_ i = fyx2_cell_index(p[0], level.xmin, h, level.ni);
    const INT_ j = fyx2_cell_index(p[1], level.ymin, h, level.nj);
    if (i < 1 || i > level.ni || j < 1 || j > level.nj)
      continue;
    lo_i = std::min(lo_i, i), lo_j = std::min(lo_j, j);
    hi_i = std::max(hi_i, i), hi_j = std::max(hi_j, j);
  }
  if (lo_i > hi_i || lo_j > hi_j)
    return false;
  *i0 = lo_i, *j0 = lo_j, *i1 = hi_i, *j1 = hi_j;
  return true;
}

int fyx2_set_length_scale(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct **ic)
{
  *ic = nullptr;
  if (mmsg > 0)
    fyx2_message(1, 0, 0, 0);
  const INT_ nb = bmesh->Number_of_Bnd_Nodes;
  const double *x = bmesh->Coordinates;
  double x0 = x[2], y0 = x[3], x1 = x[2], y1 = x[3];
  for (INT_ n = 2; n <= nb; ++n) {
    x0 = std::min(x0, x[2 * n]), x1 = std::max(x1, x[2 * n]);
    y0 = std::min(y0, x[2 * n + 1]), y1 = std::max(y1, x[2 * n + 1]);
  }
  const double dx = x1 - x0, dy = y1 - y0;
  double dfmin = std::max(dx, dy), dfmax = 0.0;

  INT_ hint = 0;
  for (INT_ n = 1; n <= nb; ++n) {
    double df = 0.0;
    const int status = dftr2_eval(&hint, &df, nullptr, nullptr, x[2 * n], x[2 * n + 1]);
    if (status > 0)
      return status;
    if (status < 0)
      return ug_error(2400, "unable to find all boundary nodes in domain mesh");
    bmesh->df[n] = df;
    dfmin = std::min(dfmin, df), dfmax = std::max(dfmax, df);
  }
  ug2_bev(bmesh->Number_of_Init_Bnd_Edges, bmesh->Bnd_Edge_Connectivity, x, bmesh->bev);
  ug2_bv(bmesh->Number_of_Init_Bnd_Edges, nb, bmesh->Bnd_Edge_Connectivity, bmesh->bev, bmesh->bv);

  // A field without positive spacing gives no cell size.
  if (!(dfmax > 0.0) || !std::isfinite(dfmax))
    return FYX2_NO_CORE;
  if (dx / dfmax > kMaxCellsPerAxis || dy / dfmax > kMaxCellsPerAxis)
    return ug_error(102403, "unable to allocate required memory");

  const INT_ ni = static_cast<INT_>(std::round(dx / dfmax)), nj = static_cast<INT_>(std::round(dy / dfmax));
  hint = 1;
  for (INT_ j = 1; j <= nj + 2; ++j)
    for (INT_ i = 0; i <= ni + 1; ++i) {
      const double h = dfmax;
      double df = 0.0;
      const int status = dftr2_eval(&hint, &df, nullptr, nullptr, x0 + i * h, y0 + (j - 1) * h);
      if (status > 0)
        return status;
      // A point just outside the triangulation may be answered by
      // extrapolation, down to spacings of no size; only positive spacings
      // are samples.
      if (status == 0 && df > 0.0)
        dfmin = std::min(dfmin, df), dfmax = std::max(dfmax, df);
    }
  if (!(dfmin > 0.0))
    return FYX2_NO_CORE;

  const INT_ nref =
      std::min<INT_>(static_cast<INT_>(std::max(0.0, std::round(std::log2(dfmax / dfmin)))), kMaxRefinements);
  const double bx0 = x0 - 0.5 * dfmax, by0 = y0 - 0.5 * dfmax, bx1 = x1 + 0.5 * dfmax, by1 = y1 + 0.5 * dfmax;
  const double wi = (bx1 - bx0) / dfmax, wj = (by1 - by0) / dfmax;
  if (wi > kMaxCellsPerAxis || wj > kMaxCellsPerAxis)
    return ug_error(102403, "unable to allocate required memory");
  const INT_ bi = static_cast<INT_>(std::round(wi)), bj = static_cast<INT_>(std::round(wj));

  int status = fyx2_malloc_ic_struct(nref + 1, ic);
  if (status == 0)
    status = fyx2_realloc_ic_struct(1, bi + 1, bj + 1, 0, 0, 0, 0, *ic);
  if (status != 0)
    return status;
  FYX2_IC_Struct *r = *ic;
  for (INT_ k : {0, 1}) {
    r[k].xmin = bx0, r[k].ymin = by0, r[k].xmax = bx1, r[k].ymax = by1;
  }
  r[1].isf = 1;
  r[1].length_scale = dfmax;
  for (INT_ k = 2; k <= nref + 1; ++k) {
    r[k].isf = INT_{1} << (k - 1);
    r[k].length_scale = dfmax / static_cast<double>(r[k].isf);
  }
  if (mmsg > 0) {
    for (INT_ k = 1; k <= nref + 1; ++k)
      fyx2_message(1, r[k].isf, k, 0);
    fyx2_message(900, 0, 0, 0);
  }
  return 0;
}

void fyx2_set_flag(INT_ mmsg, FYX2_BMesh_Struct *bmesh, FYX2_IC_Struct *ic)
{
  FYX2_IC_Struct &l = ic[1];
  const INT_ ni = l.ni, nj = l.nj;
  INT_ *f = l.iflag;
  auto at = [&](INT_ i, INT_ j) -> INT_ & { return f[(j - 1) * ni + i]; };
  auto report = [&]() {
    if (mmsg > 0)
      fyx2_write_core_data_output(ni * nj, 0, f);
  };
  if (mmsg > 0)
    fyx2_message(2, 0, 0, 0);
  std::fill(f, f + ni * nj + 1, 0);

  // Band.
  for (INT_ e = 1; e <= bmesh->Number_of_Init_Bnd_Edges; ++e) {
    INT_ i0, j0, i1, j1;
    if (fyx2_band_rectangle(bmesh, e, l, &i0, &j0, &i1, &j1))
      for (INT_ j = j0; j <= j1; ++j)
        for (INT_ i = i0; i <= i1; ++i)
          at(i, j) = -1;
  }

  // Fill every inner row from its first band cell on.
  if (nj >= 3)
    for (INT_ j = 2; j <= nj - 1; ++j) {
      bool met = false;
      for (INT_ i = 1; i <= ni; ++i) {
        if (at(i, j) == -1)
          met = true;
        else if (met)
          at(i, j) = 1;
      }
    }
  report();

  // Outside from the grid border up to the band.
  for (INT_ j = 1; j <= nj; ++j)
    for (INT_ i = ni; i >= 1 && at(i, j) != -1; --i)
      at(i, j) = 0;
  for (INT_ i = 1; i <= ni; ++i) {
    for (INT_ j = 1; j <= nj && at(i, j) != -1; ++j)
      at(i, j) = 0;
    for (INT_ j = nj; j >= 1 && at(i, j) != -1; --j)
      at(i, j) = 0;
  }
  report();

  // Outside through the fill.
  if (ni >= 3 && nj >= 3)
    flood(ni, nj, f, 1, 0);
  for (INT_ c = 1; c <= ni * nj; ++c)
    if (f[c] == 0)
      f[c] = -2;
  report();

  // Seeds just inside the band of every inner row, from both ends.
  if (nj >= 3)
    for (INT_ j = 2; j <= nj - 1; ++j) {
      INT_ i = 1;
      while (i <= ni && at(i, j) >= 0)
        ++i;
      while (i <= ni && at(i, j) < 0)
        ++i;
      for (; i <= ni && at(i, j) == 1; ++i)
        at(i, j) = 2;
      i = ni;
      while (i >= 1 && at(i, j) >= 0)
        --i;
      while (i >= 1 && at(i, j) < 0)
        --i;
      for (; i >= 1 && at(i, j) == 1; --i)
        at(i, j) = 2;
    }

  // Spread and finish.
  if (ni >= 3 && nj >= 3)
    flood(ni, nj, f, 1, 2);
  for (INT_ c = 1; c <= ni * nj; ++c) {
    if (f[c] == 1)
      f[c] = 0;
    else if (f[c] == 2)
      f[c] = 1;
  }
  report();
  if (mmsg > 0)
    fyx2_message(900, 0, 0, 0);
}

void fyx2_set_flag_inside(FYX2_IC_Struct *ic, FYX2_Srch_Struct *srch)
{
  FYX2_IC_Struct &l = ic[1];
  const double h = l.length_scale;
  INT_ start = 1, counter = 0;
  for (INT_ j = 1; j <= l.nj; ++j)
    for (INT_ i = 1; i <= l.ni; ++i) {
      INT_ &f = l.iflag[(j - 1) * l.ni + i];
      if (f == 1 && fyx2_srch(&start, &counter, srch, l.xmin + (static_cast<double>(i) - 0.5) * h,
                              l.ymin + (static_cast<double>(j) - 0.5) * h) != 0)
        f = 0;
    }
}

INT_ fyx2_srch(INT_ *start, INT_ *counter, FYX2_Srch_Struct *srch, double x, double y)
{
  if (srch->Number_of_Trias < 1)
    return 1;
  ++*counter;
  if (*start < 1 || *start > srch->Number_of_Trias)
    *start = 1;
  // A point lies in the triangulation when a ray from it to the right
  // crosses the triangulation's boundary sides an odd number of times: the
  // answer a walk through the triangles gives (testing every triangle where
  // the walk is stopped by the boundary), found among the sides of one
  // horizontal strip. Walks through a triangulation of boundary nodes only,
  // whose triangles are long slivers, would cost many steps per point.
  const double strip = std::floor((y - srch->ray_y0) / srch->ray_dy);
  const INT_ b = static_cast<INT_>(
      std::clamp(strip == strip ? strip : 0.0, 0.0, static_cast<double>(srch->ray_strips - 1)));
  bool inside = false;
  for (INT_ e = srch->ray_start[b]; e < srch->ray_start[b + 1]; ++e) {
    const double *p = srch->ray_side + 4 * e;
    if ((p[1] > y) != (p[3] > y) && x < p[0] + (y - p[1]) * (p[2] - p[0]) / (p[3] - p[1]))
      inside = !inside;
  }
  return inside ? 0 : 1;
}
