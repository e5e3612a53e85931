// Block elimination of the Newton system along the stations.

#include "kadu_solve.h"

#include "af_storage.h"
#include "kadu.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Work storage of the solver, reused by every call: the four blocks of the
// current station, the reduced downstream coupling of every station (kept
// from the forward to the backward sweep), and the boundary-layer block of
// the reduced method.
struct SolveWork {
  double V[NSX * NSX], Z[NSX * NSX], B[NSX * NSX], A[NSX * NSX];
  FArr<double, Ext<NSX>, Ext<JX>, Ext<IX>> ERED;
  double VMAT[6 * 6];
  int cols[NGLX]; // right-hand-side columns solved
  int ncols;
};
SolveWork &work = af_static_block<SolveWork>("solver work space");

inline double &at(double *m, int r, int c)
{
  return m[(r - 1) + NSX * (c - 1)];
}

// Fills the blocks of station i from the coefficient members by the
// stencils of the system.
void assemble(int i, int n, bool coupled)
{
  const int jj = JJ();
  for (double *m : {work.V, work.Z, work.B, work.A})
    for (int c = 1; c <= n; ++c)
      std::fill_n(&at(m, 1, c), n, 0.0);
  for (int j = 1; j <= jj; ++j)
    std::fill_n(&work.ERED(1, j, i), n, 0.0);

  const AbcGroup *groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  double *blocks[4] = {work.V, work.Z, work.B, work.A};
  auto put = [&](int g, int r, int c, double v) {
    if (v == 0.0 || c < 1 || c > n)
      return;
    if (g == 4) {
      if (c <= jj)
        work.ERED(r, c, i) += v;
      return;
    }
    at(blocks[g], r, c) += v;
  };

  // Node rows; the wall rows reach across their element.
  for (int k = 1; k <= jj; ++k) {
    int lo = k - 1, hi = k + 1, clo = k - 1, chi = k, partner = 0, side = 0, elem = 0;
    const int flag = c14.JWFLAG(k);
    if (flag != 0) {
      elem = flag < 0 ? (1 - flag) / 2 : flag / 2;
      lo = c14.JW2(elem) - 1;
      hi = c14.JW1(elem) + 1;
      clo = c14.JW2(elem) - 1;
      chi = c14.JW1(elem);
      partner = flag < 0 ? c14.JW2(elem) : c14.JW1(elem);
      side = flag < 0 ? c14.IS1(elem) : c14.IS2(elem);
    }
    for (int g = 0; g < 5; ++g) {
      const bool e = g == 4;
      const FArr<double, Ext<JX>, Ext<IX>> &nn1 = e ? abc.E.NN1 : groups[g]->NN1;
      const FArr<double, Ext<JX>, Ext<IX>> &nn2 = e ? abc.E.NN2 : groups[g]->NN2;
      const FArr<double, Ext<JX>, Ext<IX>> &nn3 = e ? abc.E.NN3 : groups[g]->NN3;
      if (lo >= 1)
        put(g, k, lo, nn1(k, i));
      put(g, k, k, nn2(k, i));
      if (hi <= jj)
        put(g, k, hi, nn3(k, i));
      if (!e) {
        if (clo >= 1)
          put(g, k, jj + clo, groups[g]->NC1(k, i));
        if (chi <= jj - 1)
          put(g, k, jj + chi, groups[g]->NC2(k, i));
      }
      if (side != 0)
        put(g, k, partner, (e ? abc.E.NW : groups[g]->NW)(side, i));
    }
    if (side != 0 && coupled) {
      const int base = 2 * jj - 1 + 6 * (elem - 1);
      for (int c = 1; c <= 6; ++c) {
        put(2, k, base + c, vis.WLBV(side, c, i));
        put(3, k, base + c, vis.WLAV(side, c, i));
      }
    }
  }
  // Cell rows.
  for (int t = 1; t <= jj - 1; ++t) {
    const int r = jj + t;
    for (int g = 0; g < 5; ++g) {
      const bool e = g == 4;
      put(g, r, t, (e ? abc.E.CN1 : groups[g]->CN1)(t, i));
      put(g, r, t + 1, (e ? abc.E.CN2 : groups[g]->CN2)(t, i));
      if (!e)
        put(g, r, r, groups[g]->CC(t, i));
    }
  }
  // Boundary-layer rows.
  if (coupled) {
    for (int el = 1; el <= NBL(); ++el) {
      const int ju = c14.JW1(el), jl = c14.JW2(el);
      const int ncol[4] = {ju, ju + 1, jl - 1, jl};
      const int ccol[2] = {jj + ju, jj + jl - 1};
      const int base = 2 * jj - 1 + 6 * (el - 1);
      for (int s = 2 * el - 1; s <= 2 * el; ++s)
        for (int k = 1; k <= 3; ++k) {
          const int r = base + 3 * (s - (2 * el - 1)) + k;
          const Vis::BlN *bn[4] = {&vis.BLZN, &vis.BLBN, &vis.BLAN, &vis.BLEN};
          const int bg[4] = {1, 2, 3, 4};
          for (int b = 0; b < 4; ++b)
            for (int c = 1; c <= 4; ++c)
              if (ncol[c - 1] >= 1 && ncol[c - 1] <= jj)
                put(bg[b], r, ncol[c - 1], (*bn[b])(k, s, c, i));
          const Vis::BlC *bc[3] = {&vis.BLZC, &vis.BLBC, &vis.BLAC};
          for (int b = 0; b < 3; ++b)
            for (int c = 1; c <= 2; ++c)
              if (ccol[c - 1] > jj && ccol[c - 1] < 2 * jj)
                put(bg[b], r, ccol[c - 1], (*bc[b])(k, s, c, i));
          for (int c = 1; c <= 6; ++c) {
            put(2, r, base + c, vis.BLBV(k, s, c, i));
            put(3, r, base + c, vis.BLAV(k, s, c, i));
          }
        }
    }
  }
}

// Removes the block `up` (coupling to station i-d) into `down`, using the
// stored results of station i-d: columns 1..kmax of `up`.
void eliminate(double *up, double *down, int n, int kmax, int i, int d)
{
  const int jj = JJ();
  const int src = i - d;
  for (int k = 1; k <= kmax; ++k) {
    for (int r = 1; r <= n; ++r) {
      const double f = at(up, r, k);
      if (f == 0.0)
        continue;
      for (int j = 1; j <= jj; ++j)
        at(down, r, j) -= f * work.ERED(k, j, src);
      for (int m = 0; m < work.ncols; ++m) {
        const int c = work.cols[m];
        rhs.RHS(r, c, i) -= f * rhs.RHS(k, c, src);
      }
    }
  }
}

// Applies a row operation "row q -= f * row p" to the station's coupling
// and right-hand sides.
void row_update(int q, int p, double f, int i)
{
  const int jj = JJ();
  for (int j = 1; j <= jj; ++j)
    work.ERED(q, j, i) -= f * work.ERED(p, j, i);
  for (int m = 0; m < work.ncols; ++m) {
    const int c = work.cols[m];
    rhs.RHS(q, c, i) -= f * rhs.RHS(p, c, i);
  }
}

int zero_pivot(int i)
{
  kadu_say("SOLVE:  Zero pivot at station", i);
  return AF_STOP;
}

int factor_full(int i, int n)
{
  if (!ludcmp(NSX, n, work.A))
    return zero_pivot(i);
  for (int j = 1; j <= JJ(); ++j)
    baksub(NSX, n, work.A, &work.ERED(1, j, i));
  for (int m = 0; m < work.ncols; ++m)
    baksub(NSX, n, work.A, &rhs.RHS(1, work.cols[m], i));
  return AF_OK;
}

int factor_reduced(int i, int n)
{
  const int jj = JJ();
  double *a = work.A;
  // a. Divide out the cell densities (the cell-to-cell part is diagonal).
  for (int r = 2 * jj - 1; r >= jj + 1; --r) {
    const double d = 1.0 / at(a, r, r);
    if (!std::isfinite(d))
      return zero_pivot(i);
    for (int j = 1; j <= jj; ++j)
      at(a, r, j) *= d;
    for (int j = 1; j <= jj; ++j)
      work.ERED(r, j, i) *= d;
    for (int m = 0; m < work.ncols; ++m)
      rhs.RHS(r, work.cols[m], i) *= d;
    auto remove = [&](int q) {
      const double f = at(a, q, r);
      if (f == 0.0)
        return;
      for (int j = 1; j <= jj; ++j)
        at(a, q, j) -= f * at(a, r, j);
      row_update(q, r, f, i);
    };
    for (int q = n; q >= 2 * jj; --q)
      remove(q);
    for (int q = jj; q >= 1; --q)
      remove(q);
  }
  // b. Factor the node block and solve its rows.
  if (!ludcmp(NSX, jj, a))
    return zero_pivot(i);
  double col[NSX];
  for (int v = 2 * jj; v <= n; ++v) {
    for (int r = 1; r <= jj; ++r)
      col[r - 1] = at(a, r, v);
    baksub(NSX, jj, a, col);
    for (int r = 1; r <= jj; ++r)
      at(a, r, v) = col[r - 1];
  }
  for (int j = 1; j <= jj; ++j)
    baksub(NSX, jj, a, &work.ERED(1, j, i));
  for (int m = 0; m < work.ncols; ++m)
    baksub(NSX, jj, a, &rhs.RHS(1, work.cols[m], i));
  // c. Remove the node columns from the cell and boundary-layer rows,
  // column by column of the coupling and the right-hand sides.
  for (int j = 1; j <= jj; ++j)
    for (int q = jj + 1; q <= n; ++q) {
      const double f = at(a, q, j);
      if (f != 0.0)
        for (int v = 2 * jj; v <= n; ++v)
          at(a, q, v) -= f * at(a, j, v);
    }
  auto remove_nodes = [&](double *x) {
    for (int j = 1; j <= jj; ++j) {
      const double xj = x[j - 1];
      if (xj == 0.0)
        continue;
      const double *col = &at(a, 1, j);
      for (int q = jj + 1; q <= n; ++q)
        x[q - 1] -= col[q - 1] * xj;
    }
  };
  for (int j = 1; j <= jj; ++j)
    remove_nodes(&work.ERED(1, j, i));
  for (int m = 0; m < work.ncols; ++m)
    remove_nodes(&rhs.RHS(1, work.cols[m], i));
  // d. The boundary-layer block, then its columns out of the other rows.
  const int nv = n - (2 * jj - 1);
  if (nv > 0) {
    for (int c = 1; c <= nv; ++c)
      for (int r = 1; r <= nv; ++r)
        work.VMAT[(r - 1) + 6 * (c - 1)] = at(a, 2 * jj - 1 + r, 2 * jj - 1 + c);
    if (!ludcmp(6, nv, work.VMAT))
      return zero_pivot(i);
    double b[6];
    auto solve_bl = [&](double *v) {
      for (int r = 0; r < nv; ++r)
        b[r] = v[2 * jj - 1 + r];
      baksub(6, nv, work.VMAT, b);
      for (int r = 0; r < nv; ++r)
        v[2 * jj - 1 + r] = b[r];
    };
    for (int j = 1; j <= jj; ++j)
      solve_bl(&work.ERED(1, j, i));
    for (int m = 0; m < work.ncols; ++m)
      solve_bl(&rhs.RHS(1, work.cols[m], i));
    auto remove_bl = [&](double *x) {
      for (int v = 2 * jj; v <= n; ++v) {
        const double xv = x[v - 1];
        if (xv == 0.0)
          continue;
        const double *col = &at(a, 1, v);
        for (int q = 1; q <= 2 * jj - 1; ++q)
          x[q - 1] -= col[q - 1] * xv;
      }
    };
    for (int j = 1; j <= jj; ++j)
      remove_bl(&work.ERED(1, j, i));
    for (int m = 0; m < work.ncols; ++m)
      remove_bl(&rhs.RHS(1, work.cols[m], i));
  }
  return AF_OK;
}

// The right-hand-side columns of this call.
void choose_columns()
{
  bool dropped[NGLX + 1] = {};
  if (c03.ITER < std::abs(c03.NITER)) {
    bool remaining = false;
    for (int m = 1; m <= NMOD(); ++m)
      remaining = remaining || std::fabs(RMOD(c03.IGMOD(m))) > 1e-8;
    for (int m = 1; m <= NPOS(); ++m)
      remaining = remaining || std::fabs(RPOS(c03.IGPOS(m))) > 1e-8;
    if (!remaining) {
      if (!c10.LGINV)
        for (int m = 1; m <= NMOD(); ++m)
          dropped[c05.KMOD(c03.IGMOD(m))] = true;
      if (!c10.LPINV)
        for (int m = 1; m <= NPOS(); ++m)
          dropped[c05.KPOS(c03.IGPOS(m))] = true;
    }
  }
  work.ncols = 0;
  for (int c = 1; c <= std::min(c03.NRHS, NGLX); ++c)
    if (!dropped[c])
      work.cols[work.ncols++] = c;
}

} // namespace

bool ludcmp(int nsiz, int n, double *m)
{
  auto a = [&](int r, int c) -> double & { return m[(r - 1) + nsiz * (c - 1)]; };
  for (int j = 1; j <= n; ++j) {
    for (int r = 1; r < j; ++r) {
      double s = a(r, j);
      for (int k = 1; k < r; ++k)
        s -= a(r, k) * a(k, j);
      a(r, j) = s;
    }
    for (int r = j; r <= n; ++r) {
      double s = a(r, j);
      for (int k = 1; k < j; ++k)
        s -= a(r, k) * a(k, j);
      a(r, j) = s;
    }
    const double piv = a(j, j);
    if (piv == 0.0 || !std::isfinite(piv))
      return false;
    const double inv = 1.0 / piv;
    for (int r = j + 1; r <= n; ++r)
      a(r, j) *= inv;
  }
  return true;
}

void baksub(int nsiz, int n, const double *m, double *b)
{
  auto a = [&](int r, int c) { return m[(r - 1) + nsiz * (c - 1)]; };
  int first = 0;
  while (first < n && b[first] == 0.0)
    ++first;
  if (first == n)
    return;
  for (int r = first + 2; r <= n; ++r) {
    double s = b[r - 1];
    for (int k = first + 1; k < r; ++k)
      s -= a(r, k) * b[k - 1];
    b[r - 1] = s;
  }
  for (int r = n; r >= 1; --r) {
    double s = b[r - 1];
    for (int k = r + 1; k <= n; ++k)
      s -= a(r, k) * b[k - 1];
    b[r - 1] = s / a(r, r);
  }
}

int solve()
{
  const int ii = II(), jj = JJ();
  const bool coupled = c10.LVISC;
  const int n = 2 * jj - 1 + (coupled ? 6 * NBL() : 0);
  choose_columns();
  for (int i = 1; i <= ii; ++i) {
    assemble(i, n, coupled);
    if (i >= 4)
      eliminate(work.V, work.Z, n, 2 * jj - 1, i, 3);
    if (i >= 3)
      eliminate(work.Z, work.B, n, 2 * jj - 1, i, 2);
    if (i >= 2)
      eliminate(work.B, work.A, n, n, i, 1);
    double m = -HTINF;
    for (int r = jj + 1; r <= 2 * jj - 1; ++r)
      m = std::max(m, at(work.A, r, r));
    const int st = m <= -0.004 * HTINF ? factor_reduced(i, n) : factor_full(i, n);
    if (st != AF_OK)
      return st;
  }
  for (int i = ii - 1; i >= 1; --i)
    for (int mc = 0; mc < work.ncols; ++mc) {
      const int c = work.cols[mc];
      for (int j = 1; j <= jj; ++j) {
        const double xj = rhs.RHS(j, c, i + 1);
        if (xj == 0.0)
          continue;
        for (int r = 1; r <= n; ++r)
          rhs.RHS(r, c, i) -= work.ERED(r, j, i) * xj;
      }
    }
  return AF_OK;
}
