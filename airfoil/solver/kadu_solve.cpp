// Block elimination of the Newton system along the stations.

#include "kadu_solve.h"

#include "af_cpu.h"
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
// the reduced method.  The coupling of a station is an n x JJ block stored
// densely (leading dimension n, the unknowns per station of this call), the
// stations one after the other: the sweeps touch only what they use.
struct SolveWork {
  double V[NSX * NSX], Z[NSX * NSX], B[NSX * NSX], A[NSX * NSX];
  // Columns of V, Z and B that may hold nonzeros (the rest are zero); far
  // from sonic cells the upstream blocks are nearly empty.
  bool used[3][NSX];
  double ERED[NSX * JX * IX];
  int ld; // leading dimension of ERED in this call
  double VMAT[6 * 6];
  int cols[NGLX]; // right-hand-side columns solved
  int ncols;
  // Nonzeros of an upstream block, row by row (in each row in the order
  // of the columns): entry e of row r is nz[r][e], nnz[r] of them; `rows`
  // lists the rows that have any.
  struct Entry {
    int k;
    double f;
  };
  Entry nz[NSX][NSX];
  int nnz[NSX];
  int rows[NSX];
  // Row operations of the reduced method's first step, in order: row q
  // times s (p < 0), or row q -= s * row p.
  struct RowOp {
    int q, p;
    double s;
  };
  RowOp ops[NSX * NSX];
};
SolveWork &work = af_static_block<SolveWork>("solver work space");
using WorkEntry = SolveWork::Entry;

// Calls f(c, p) for each run of consecutive right-hand-side columns of this
// call: columns c .. c+p-1.
template <class F> void for_column_runs(F f)
{
  for (int a = 0; a < work.ncols;) {
    int e = a + 1;
    while (e < work.ncols && work.cols[e] == work.cols[e - 1] + 1)
      ++e;
    f(work.cols[a], e - a);
    a = e;
  }
}

inline double &at(double *m, int r, int c)
{
  return m[(r - 1) + NSX * (c - 1)];
}

// Entry (r, c) of the downstream coupling of station i.
inline double &ered(int r, int c, int i)
{
  return work.ERED[(r - 1) + static_cast<std::ptrdiff_t>(work.ld) * ((c - 1) + JJ() * (i - 1))];
}

// Fills the blocks of station i from the coefficient members by the
// stencils of the system.
void assemble(int i, int n, bool coupled)
{
  const int jj = JJ();
  double *upstream[3] = {work.V, work.Z, work.B};
  for (int g = 0; g < 3; ++g)
    for (int c = 0; c < NSX; ++c)
      if (work.used[g][c]) {
        std::fill_n(upstream[g] + NSX * c, NSX, 0.0);
        work.used[g][c] = false;
      }
  for (int c = 1; c <= n; ++c)
    std::fill_n(&at(work.A, 1, c), n, 0.0);
  std::fill_n(&ered(1, 1, i), static_cast<std::ptrdiff_t>(work.ld) * jj, 0.0);

  const AbcGroup *groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  double *blocks[4] = {work.V, work.Z, work.B, work.A};
  auto put = [&](int g, int r, int c, double v) {
    if (v == 0.0 || c < 1 || c > n)
      return;
    if (g == 4) {
      if (c <= jj)
        ered(r, c, i) += v;
      return;
    }
    at(blocks[g], r, c) += v;
    if (g < 3)
      work.used[g][c - 1] = true;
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
// stored results of station i-d: columns 1..kmax of `up`.  The block is
// sparse: its nonzeros are listed once, then every column of the coupling
// and of the right-hand sides takes them in turn.
void eliminate(const double *up, const bool *up_used, double *down, bool *down_used, int n, int kmax, int i,
               int d)
{
  const int jj = JJ();
  const int src = i - d;
  std::fill_n(work.nnz, n, 0);
  bool any = false;
  for (int k = 0; k < kmax; ++k) {
    if (!up_used[k])
      continue;
    const double *col = up + NSX * k;
    for (int r = 0; r < n; ++r)
      if (col[r] != 0.0) {
        work.nz[r][work.nnz[r]++] = {k, col[r]};
        any = true;
      }
  }
  if (!any)
    return;
  int nrows = 0;
  for (int r = 0; r < n; ++r)
    if (work.nnz[r] > 0)
      work.rows[nrows++] = r;
  if (down_used != nullptr)
    std::fill_n(down_used, jj, true);
  // p columns (leading dimension NSX for x, ly for y) at a time, four
  // while they last; an entry of x takes the products of its row in a
  // register, in the order of the columns of the block.
  auto apply = [&](double *x, const double *y, std::ptrdiff_t ly, int p) {
    constexpr std::ptrdiff_t L = NSX;
    int c = 0;
    for (; c + 4 <= p; c += 4, x += 4 * L, y += 4 * ly)
      for (int m = 0; m < nrows; ++m) {
        const int r = work.rows[m];
        const WorkEntry *e = work.nz[r], *end = e + work.nnz[r];
        double x0 = x[r], x1 = x[r + L], x2 = x[r + 2 * L], x3 = x[r + 3 * L];
        for (; e != end; ++e) {
          const double *yk = y + e->k;
          x0 -= e->f * yk[0];
          x1 -= e->f * yk[ly];
          x2 -= e->f * yk[2 * ly];
          x3 -= e->f * yk[3 * ly];
        }
        x[r] = x0;
        x[r + L] = x1;
        x[r + 2 * L] = x2;
        x[r + 3 * L] = x3;
      }
    for (; c < p; ++c, x += L, y += ly)
      for (int m = 0; m < nrows; ++m) {
        const int r = work.rows[m];
        double x0 = x[r];
        for (int e = 0; e < work.nnz[r]; ++e)
          x0 -= work.nz[r][e].f * y[work.nz[r][e].k];
        x[r] = x0;
      }
  };
  apply(&at(down, 1, 1), &ered(1, 1, src), work.ld, jj);
  for_column_runs([&](int c, int p) { apply(&rhs.RHS(1, c, i), &rhs.RHS(1, c, src), NSX, p); });
}

// Four doubles side by side (the compiler's vector extension), loaded and
// stored without alignment.  Without wide registers the compiler splits
// them into pairs.  They pass by reference only: as a value argument or
// result their calling convention would depend on the registers.
using V4 = double __attribute__((vector_size(32)));
inline void load4(V4 &v, const double *p)
{
  std::memcpy(&v, p, sizeof v);
}
inline void store4(double *p, const V4 &v)
{
  std::memcpy(p, &v, sizeof v);
}
inline void sub4(double *p, const V4 &v) // p[0..3] -= v
{
  V4 x;
  load4(x, p);
  x -= v;
  store4(p, x);
}

// c[r] -= a_k[r] * x[k] for k = 0..nk-1 in that order, skipping the zero
// x[k], for rows r = 0..m-1, where a_k = a + lda k: the column sweep of the
// factorisation and of a single right-hand side, with sixteen (then four)
// entries of c held in registers over k.  Each entry takes the same
// operations in the same order as the plain sweep.
[[gnu::always_inline]] inline void sweep_columns(double *c, int m, const double *a, std::ptrdiff_t lda,
                                                 const double *x, int nk)
{
  int r = 0;
  for (; r + 16 <= m; r += 16) {
    V4 c0, c1, c2, c3;
    load4(c0, c + r);
    load4(c1, c + r + 4);
    load4(c2, c + r + 8);
    load4(c3, c + r + 12);
    for (int k = 0; k < nk; ++k) {
      const double xk = x[k];
      if (xk == 0.0)
        continue;
      const V4 xv = {xk, xk, xk, xk};
      const double *ak = a + lda * k + r;
      V4 a0, a1, a2, a3;
      load4(a0, ak);
      load4(a1, ak + 4);
      load4(a2, ak + 8);
      load4(a3, ak + 12);
      c0 -= a0 * xv;
      c1 -= a1 * xv;
      c2 -= a2 * xv;
      c3 -= a3 * xv;
    }
    store4(c + r, c0);
    store4(c + r + 4, c1);
    store4(c + r + 8, c2);
    store4(c + r + 12, c3);
  }
  for (; r + 4 <= m; r += 4) {
    V4 c0;
    load4(c0, c + r);
    for (int k = 0; k < nk; ++k) {
      const double xk = x[k];
      if (xk == 0.0)
        continue;
      const V4 xv = {xk, xk, xk, xk};
      V4 a0;
      load4(a0, a + lda * k + r);
      c0 -= a0 * xv;
    }
    store4(c + r, c0);
  }
  for (; r < m; ++r) {
    double cr = c[r];
    for (int k = 0; k < nk; ++k) {
      const double xk = x[k];
      if (xk != 0.0)
        cr -= a[lda * k + r] * xk;
    }
    c[r] = cr;
  }
}

// C -= A B for column-major blocks: A is m x k, B k x p, C m x p, with
// leading dimensions lda, ldb, ldc.  Four columns of C at a time against
// eight (then four) of its rows, summed in registers over k (the dense
// kernel of the reduced method and of the triangular solves).  Every
// entry of C takes its products in the order of k, so the result does not
// depend on the blocking or on the width of the registers; the program
// picks a version for wide registers where the processor has them.
AF_WIDE_CLONES void gemm_sub(int m, int p, int k, const double *a, int lda, const double *b, int ldb,
                             double *c, int ldc)
{
  int col = 0;
  for (; col + 4 <= p; col += 4) {
    const double *b0 = b + static_cast<std::ptrdiff_t>(ldb) * col;
    const double *b1 = b0 + ldb, *b2 = b1 + ldb, *b3 = b2 + ldb;
    double *c0 = c + static_cast<std::ptrdiff_t>(ldc) * col;
    double *c1 = c0 + ldc, *c2 = c1 + ldc, *c3 = c2 + ldc;
    int r = 0;
    for (; r + 8 <= m; r += 8) {
      // s<column><half>.
      V4 s00 = {0.0, 0.0, 0.0, 0.0}, s01 = s00, s10 = s00, s11 = s00, s20 = s00, s21 = s00, s30 = s00,
         s31 = s00;
      for (int j = 0; j < k; ++j) {
        const double *aj = a + static_cast<std::ptrdiff_t>(lda) * j + r;
        V4 a0, a1;
        load4(a0, aj);
        load4(a1, aj + 4);
        const V4 x0 = {b0[j], b0[j], b0[j], b0[j]}, x1 = {b1[j], b1[j], b1[j], b1[j]};
        const V4 x2 = {b2[j], b2[j], b2[j], b2[j]}, x3 = {b3[j], b3[j], b3[j], b3[j]};
        s00 += a0 * x0;
        s01 += a1 * x0;
        s10 += a0 * x1;
        s11 += a1 * x1;
        s20 += a0 * x2;
        s21 += a1 * x2;
        s30 += a0 * x3;
        s31 += a1 * x3;
      }
      sub4(c0 + r, s00);
      sub4(c0 + r + 4, s01);
      sub4(c1 + r, s10);
      sub4(c1 + r + 4, s11);
      sub4(c2 + r, s20);
      sub4(c2 + r + 4, s21);
      sub4(c3 + r, s30);
      sub4(c3 + r + 4, s31);
    }
    for (; r + 4 <= m; r += 4) {
      V4 s0 = {0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
      for (int j = 0; j < k; ++j) {
        V4 aj;
        load4(aj, a + static_cast<std::ptrdiff_t>(lda) * j + r);
        s0 += aj * V4{b0[j], b0[j], b0[j], b0[j]};
        s1 += aj * V4{b1[j], b1[j], b1[j], b1[j]};
        s2 += aj * V4{b2[j], b2[j], b2[j], b2[j]};
        s3 += aj * V4{b3[j], b3[j], b3[j], b3[j]};
      }
      sub4(c0 + r, s0);
      sub4(c1 + r, s1);
      sub4(c2 + r, s2);
      sub4(c3 + r, s3);
    }
    for (; r < m; ++r) {
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      for (int j = 0; j < k; ++j) {
        const double arj = a[static_cast<std::ptrdiff_t>(lda) * j + r];
        s0 += arj * b0[j];
        s1 += arj * b1[j];
        s2 += arj * b2[j];
        s3 += arj * b3[j];
      }
      c0[r] -= s0;
      c1[r] -= s1;
      c2[r] -= s2;
      c3[r] -= s3;
    }
  }
  for (; col < p; ++col)
    sweep_columns(c + static_cast<std::ptrdiff_t>(ldc) * col, m, a, lda,
                  b + static_cast<std::ptrdiff_t>(ldb) * col, k);
}

// Rows of the diagonal blocks of the triangular solves below; the parts
// off the diagonal blocks go through gemm_sub.
constexpr int TRI_BLOCK = 8;

// L X = B in place for the p columns of b (leading dimension ldb), L the
// unit lower triangle of a matrix factored by ludcmp.  Rows before `first`
// are zero in every column and stay zero.
void lower_solve(int n, const double *l, int ldl, double *b, int ldb, int p, int first)
{
  for (int kb = first; kb < n; kb += TRI_BLOCK) {
    const int ke = std::min(n, kb + TRI_BLOCK);
    // Four columns side by side: their chains of dependent steps overlap.
    int c = 0;
    for (; c + 4 <= p; c += 4) {
      double *x[4];
      for (int q = 0; q < 4; ++q)
        x[q] = b + static_cast<std::ptrdiff_t>(ldb) * (c + q);
      for (int k = kb; k < ke; ++k) {
        const double *lk = l + static_cast<std::ptrdiff_t>(ldl) * k;
        const double xk[4] = {x[0][k], x[1][k], x[2][k], x[3][k]};
        for (int r = k + 1; r < ke; ++r)
          for (int q = 0; q < 4; ++q) {
            const double t = x[q][r] - lk[r] * xk[q];
            x[q][r] = xk[q] != 0.0 ? t : x[q][r];
          }
      }
    }
    for (; c < p; ++c) {
      double *x = b + static_cast<std::ptrdiff_t>(ldb) * c;
      for (int k = kb; k < ke; ++k) {
        const double xk = x[k];
        if (xk == 0.0)
          continue;
        const double *lk = l + static_cast<std::ptrdiff_t>(ldl) * k;
        for (int r = k + 1; r < ke; ++r)
          x[r] -= lk[r] * xk;
      }
    }
    if (ke < n)
      gemm_sub(n - ke, p, ke - kb, l + static_cast<std::ptrdiff_t>(ldl) * kb + ke, ldl, b + kb, ldb, b + ke,
               ldb);
  }
}

// U X = B in place for the p columns of b, U the upper triangle (with its
// diagonal) of a matrix factored by ludcmp.
void upper_solve(int n, const double *u, int ldu, double *b, int ldb, int p)
{
  for (int ke = n; ke > 0; ke -= TRI_BLOCK) {
    const int kb = std::max(0, ke - TRI_BLOCK);
    // Four columns side by side, as in lower_solve.
    int c = 0;
    for (; c + 4 <= p; c += 4) {
      double *x[4];
      for (int q = 0; q < 4; ++q)
        x[q] = b + static_cast<std::ptrdiff_t>(ldb) * (c + q);
      for (int k = ke - 1; k >= kb; --k) {
        const double *uk = u + static_cast<std::ptrdiff_t>(ldu) * k;
        double xk[4];
        for (int q = 0; q < 4; ++q)
          x[q][k] = xk[q] = x[q][k] / uk[k];
        for (int r = kb; r < k; ++r)
          for (int q = 0; q < 4; ++q) {
            const double t = x[q][r] - uk[r] * xk[q];
            x[q][r] = xk[q] != 0.0 ? t : x[q][r];
          }
      }
    }
    for (; c < p; ++c) {
      double *x = b + static_cast<std::ptrdiff_t>(ldb) * c;
      for (int k = ke - 1; k >= kb; --k) {
        const double *uk = u + static_cast<std::ptrdiff_t>(ldu) * k;
        const double xk = x[k] / uk[k];
        x[k] = xk;
        if (xk == 0.0)
          continue;
        for (int r = kb; r < k; ++r)
          x[r] -= uk[r] * xk;
      }
    }
    if (kb > 0)
      gemm_sub(kb, p, ke - kb, u + static_cast<std::ptrdiff_t>(ldu) * kb, ldu, b + kb, ldb, b, ldb);
  }
}

// L U X = B in place for the p columns of b (leading dimension ldb) with
// the factors of ludcmp (n x n, leading dimension ldm).  Groups of columns
// start at the first row that is not zero in all of them.
AF_WIDE_CLONES void lu_solve(int n, const double *m, int ldm, double *b, int ldb, int p)
{
  constexpr int GROUP = 8;
  for (int c0 = 0; c0 < p; c0 += GROUP) {
    const int pc = std::min(GROUP, p - c0);
    double *bc = b + static_cast<std::ptrdiff_t>(ldb) * c0;
    int first = n;
    for (int c = 0; c < pc; ++c) {
      const double *x = bc + static_cast<std::ptrdiff_t>(ldb) * c;
      int f = 0;
      while (f < first && x[f] == 0.0)
        ++f;
      first = std::min(first, f);
    }
    if (first == n)
      continue;
    lower_solve(n, m, ldm, bc, ldb, pc, first);
    upper_solve(n, m, ldm, bc, ldb, pc);
  }
}

// lu_solve for the right-hand-side columns of this call at station i: the
// runs of consecutive columns go together.
void lu_solve_rhs(int n, const double *m, int ldm, int i)
{
  for_column_runs([&](int c, int p) { lu_solve(n, m, ldm, &rhs.RHS(1, c, i), NSX, p); });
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
  lu_solve(n, work.A, NSX, &ered(1, 1, i), work.ld, JJ());
  lu_solve_rhs(n, work.A, NSX, i);
  return AF_OK;
}

int factor_reduced(int i, int n)
{
  const int jj = JJ();
  double *a = work.A;
  // a. Divide out the cell densities (the cell-to-cell part is diagonal).
  // The multipliers come from the cell columns, which the row operations
  // leave alone: they are listed first, then applied column by column to
  // the node columns, the coupling and the right-hand sides.
  int nops = 0;
  for (int r = 2 * jj - 1; r >= jj + 1; --r) {
    const double d = 1.0 / at(a, r, r);
    if (!std::isfinite(d))
      return zero_pivot(i);
    work.ops[nops++] = {r - 1, -1, d};
    auto remove = [&](int q) {
      const double f = at(a, q, r);
      if (f != 0.0)
        work.ops[nops++] = {q - 1, r - 1, f};
    };
    for (int q = n; q >= 2 * jj; --q)
      remove(q);
    for (int q = jj; q >= 1; --q)
      remove(q);
  }
  // On p columns (leading dimension L), four at a time while they last.
  auto row_ops = [&](double *x, std::ptrdiff_t L, int p) {
    int c = 0;
    for (; c + 4 <= p; c += 4, x += 4 * L)
      for (int o = 0; o < nops; ++o) {
        const auto &op = work.ops[o];
        const int q = op.q;
        if (op.p < 0) {
          x[q] *= op.s;
          x[q + L] *= op.s;
          x[q + 2 * L] *= op.s;
          x[q + 3 * L] *= op.s;
        } else {
          const int pr = op.p;
          x[q] -= op.s * x[pr];
          x[q + L] -= op.s * x[pr + L];
          x[q + 2 * L] -= op.s * x[pr + 2 * L];
          x[q + 3 * L] -= op.s * x[pr + 3 * L];
        }
      }
    for (; c < p; ++c, x += L)
      for (int o = 0; o < nops; ++o) {
        const auto &op = work.ops[o];
        if (op.p < 0)
          x[op.q] *= op.s;
        else
          x[op.q] -= op.s * x[op.p];
      }
  };
  const std::ptrdiff_t ld = work.ld;
  row_ops(&at(a, 1, 1), NSX, jj);
  row_ops(&ered(1, 1, i), ld, jj);
  for_column_runs([&](int c, int p) { row_ops(&rhs.RHS(1, c, i), NSX, p); });
  // b. Factor the node block and solve its rows.
  if (!ludcmp(NSX, jj, a))
    return zero_pivot(i);
  if (n >= 2 * jj)
    lu_solve(jj, a, NSX, &at(a, 1, 2 * jj), NSX, n - 2 * jj + 1);
  lu_solve(jj, a, NSX, &ered(1, 1, i), work.ld, jj);
  lu_solve_rhs(jj, a, NSX, i);
  // c. Remove the node columns from the cell and boundary-layer rows of
  // the boundary-layer columns, the coupling and the right-hand sides.
  const double *an = &at(a, jj + 1, 1); // node columns below the node rows
  if (n >= 2 * jj)
    gemm_sub(n - jj, n - 2 * jj + 1, jj, an, NSX, &at(a, 1, 2 * jj), NSX, &at(a, jj + 1, 2 * jj), NSX);
  gemm_sub(n - jj, jj, jj, an, NSX, &ered(1, 1, i), work.ld, &ered(jj + 1, 1, i), work.ld);
  for (int m = 0; m < work.ncols; ++m)
    gemm_sub(n - jj, 1, jj, an, NSX, &rhs.RHS(1, work.cols[m], i), NSX, &rhs.RHS(jj + 1, work.cols[m], i),
             NSX);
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
      solve_bl(&ered(1, j, i));
    for (int m = 0; m < work.ncols; ++m)
      solve_bl(&rhs.RHS(1, work.cols[m], i));
    const double *ab = &at(a, 1, 2 * jj); // boundary-layer columns
    gemm_sub(2 * jj - 1, jj, nv, ab, NSX, &ered(2 * jj, 1, i), work.ld, &ered(1, 1, i), work.ld);
    for (int m = 0; m < work.ncols; ++m)
      gemm_sub(2 * jj - 1, 1, nv, ab, NSX, &rhs.RHS(2 * jj, work.cols[m], i), NSX,
               &rhs.RHS(1, work.cols[m], i), NSX);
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

// In a version for wide registers where the processor has them (the same
// results bit for bit: each entry takes the same operations in order).
AF_WIDE_CLONES bool ludcmp(int nsiz, int n, double *m)
{
  // Column by column (left-looking): column j takes the updates of the
  // columns before it, each a contiguous sweep, then is scaled below its
  // pivot.
  // The rows above the diagonal first (each update gives a multiplier of
  // the next), then the rows from the diagonal down in one sweep.
  for (int j = 0; j < n; ++j) {
    double *cj = m + static_cast<std::ptrdiff_t>(nsiz) * j;
    for (int k = 0; k < j; ++k) {
      const double x = cj[k];
      if (x == 0.0)
        continue;
      const double *ck = m + static_cast<std::ptrdiff_t>(nsiz) * k;
      for (int r = k + 1; r < j; ++r)
        cj[r] -= ck[r] * x;
    }
    sweep_columns(cj + j, n - j, m + j, nsiz, cj, j);
    const double piv = cj[j];
    if (piv == 0.0 || !std::isfinite(piv))
      return false;
    const double inv = 1.0 / piv;
    for (int r = j + 1; r < n; ++r)
      cj[r] *= inv;
  }
  return true;
}

void baksub(int nsiz, int n, const double *m, double *b)
{
  int first = 0;
  while (first < n && b[first] == 0.0)
    ++first;
  if (first == n)
    return;
  for (int k = first; k < n; ++k) {
    const double x = b[k];
    if (x == 0.0)
      continue;
    const double *ck = m + static_cast<std::ptrdiff_t>(nsiz) * k;
    for (int r = k + 1; r < n; ++r)
      b[r] -= ck[r] * x;
  }
  for (int k = n - 1; k >= 0; --k) {
    const double *ck = m + static_cast<std::ptrdiff_t>(nsiz) * k;
    const double x = b[k] / ck[k];
    b[k] = x;
    if (x == 0.0)
      continue;
    for (int r = 0; r < k; ++r)
      b[r] -= ck[r] * x;
  }
}

int solve()
{
  const int ii = II(), jj = JJ();
  const bool coupled = c10.LVISC;
  const int n = 2 * jj - 1 + (coupled ? 6 * NBL() : 0);
  work.ld = n;
  choose_columns();
  for (int i = 1; i <= ii; ++i) {
    assemble(i, n, coupled);
    if (i >= 4)
      eliminate(work.V, work.used[0], work.Z, work.used[1], n, 2 * jj - 1, i, 3);
    if (i >= 3)
      eliminate(work.Z, work.used[1], work.B, work.used[2], n, 2 * jj - 1, i, 2);
    if (i >= 2)
      eliminate(work.B, work.used[2], work.A, nullptr, n, n, i, 1);
    double m = -HTINF;
    for (int r = jj + 1; r <= 2 * jj - 1; ++r)
      m = std::max(m, at(work.A, r, r));
    const int st = m <= -0.004 * HTINF ? factor_reduced(i, n) : factor_full(i, n);
    if (st != AF_OK)
      return st;
  }
  // Backward: the runs of consecutive columns together.
  for (int i = ii - 1; i >= 1; --i)
    for_column_runs([&](int c, int p) {
      gemm_sub(n, p, jj, &ered(1, 1, i), work.ld, &rhs.RHS(1, c, i + 1), NSX, &rhs.RHS(1, c, i), NSX);
    });
  return AF_OK;
}
