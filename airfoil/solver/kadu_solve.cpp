// Block elimination of the Newton system along the stations.

#include "kadu_solve.h"

#include "af_cpu.h"
#include "af_storage.h"
#include "kadu.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{

// Work storage of the solver, reused by every call: the four blocks of the
// current station, the reduced downstream coupling of every station (kept
// from the forward to the backward sweep), and the boundary-layer block of
// the reduced method.  The coupling of a station is an n x JJ block stored
// densely (leading dimension n, the unknowns per station of this call), the
// stations one after the other: the sweeps touch only what they use.
constexpr int PATTERN_WORDS = (NSX + 63) / 64;
using Pattern = std::uint64_t[NSX][PATTERN_WORDS];

struct SolveWork {
  double V[NSX * NSX], Z[NSX * NSX], B[NSX * NSX], A[NSX * NSX];
  // The entries of V, Z and B that may hold nonzeros, a bit for each
  // column of each row (the rest are zero): the stencils touch a few
  // entries of a row, and far from sonic cells the upstream blocks are
  // nearly empty.  The nonzeros are found from these bits alone, and only
  // the marked entries are cleared for the next station.
  Pattern pattern[3];
  int pattern_rows; // rows of the patterns that any call has marked
  double ERED[NSX * JX * IX];
  int ld; // leading dimension of ERED in this call
  double VMAT[6 * 6];
  int cols[NGLX]; // right-hand-side columns solved
  int ncols;
  // An upstream block as the removal takes it.  A node row k (from 0)
  // within its stencil has entries only in the node columns k-1, k, k+1
  // and the cell columns of its cells k-1 and k (JJ+k-1, JJ+k); a cell row
  // JJ+t only in the node columns t, t+1 and its own cell column.  These
  // rows are held as diagonals, zero where a row has no entry, and swept
  // down the columns: node[0..4][k] are the entries of node row k in the
  // columns k-1, k, k+1, JJ+k-1, JJ+k; cell[0..2][t] those of cell row
  // JJ+t in the columns t, t+1, JJ+t.  Every other row that has entries
  // (the boundary-layer rows, the wall rows reaching across their element,
  // any row that an earlier removal filled) is one lane of a group of
  // four: group g has rows grow[g][0..3] (an unused lane repeats the first
  // row, with no entries) and, for each column gcol[g][0..gn[g]-1] that
  // any of them has, the four entries in gf[g][..][lane].
  double node[5][JX], cell[3][JX];
  bool nodes_on, cells_on; // any nonzero on the diagonals
  int ngroups;
  int grow[NSX / 4 + 1][4];
  int gn[NSX / 4 + 1];
  int gcol[NSX / 4 + 1][NSX];
  double gf[NSX / 4 + 1][NSX][4];
  // Row operations of the reduced method's first step: the cell rows
  // scale_first + k times scale[k], then, in order, row q -= s * row p of
  // the node and boundary-layer rows q.  No operation changes a cell row
  // but its scaling, so the scalings may all go first, and the operations
  // on different rows may go in any order.  Node row k (from 0) takes at
  // most those of cell k and then of cell k - 1 (its own stencil): these
  // are held as two diagonals, here[k] and before[k] (zero where there is
  // none), and swept over all node rows at once.  The rest (the
  // boundary-layer rows, and every operation of a node row that reaches
  // other cells, as the wall rows do) are listed in ops.
  struct RowOp {
    int q, p;
    double s;
  };
  double scale[NSX];
  int scale_first, nscales;
  double here[JX], before[JX];
  RowOp ops[NSX * NSX];
  int nops;
  SolveTimes times;
};
SolveWork &work = af_static_block<SolveWork>("solver work space");

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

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

// Asks for the coefficients of station i ahead of their use: their
// members are some fifty arrays apart, more streams than the processor
// follows by itself.
void prefetch_station(int i, int jj)
{
  auto fetch = [&](const NodeI &m) {
    const char *p = reinterpret_cast<const char *>(&m(1, i));
    for (int b = 0; b < jj * static_cast<int>(sizeof(double)); b += 64)
      __builtin_prefetch(p + b);
  };
  for (const AbcGroup *g : {&abc.V, &abc.Z, &abc.B, &abc.A})
    for (const NodeI *m : {&g->NN1, &g->NN2, &g->NN3, &g->NC1, &g->NC2, &g->CN1, &g->CN2, &g->CC})
      fetch(*m);
  for (const NodeI *m : {&abc.E.NN1, &abc.E.NN2, &abc.E.NN3, &abc.E.CN1, &abc.E.CN2})
    fetch(*m);
}

// Fills the blocks of station i from the coefficient members by the
// stencils of the system.
void assemble(int i, int n, bool coupled)
{
  const int jj = JJ();
  if (i < II())
    prefetch_station(i + 1, jj);
  // Only the marked entries of the upstream blocks were written.
  double *upstream[3] = {work.V, work.Z, work.B};
  for (int g = 0; g < 3; ++g)
    for (int r = 0; r < work.pattern_rows; ++r)
      for (int w = 0; w < PATTERN_WORDS; ++w) {
        std::uint64_t bits = work.pattern[g][r][w];
        if (bits == 0)
          continue;
        work.pattern[g][r][w] = 0;
        for (; bits != 0; bits &= bits - 1)
          upstream[g][r + NSX * (64 * w + std::countr_zero(bits))] = 0.0;
      }
  work.pattern_rows = std::max(work.pattern_rows, n);
  for (int c = 1; c <= n; ++c)
    std::fill_n(&at(work.A, 1, c), n, 0.0);
  std::fill_n(&ered(1, 1, i), static_cast<std::ptrdiff_t>(work.ld) * jj, 0.0);

  const AbcGroup *groups[4] = {&abc.V, &abc.Z, &abc.B, &abc.A};
  double *blocks[4] = {work.V, work.Z, work.B, work.A};
  // A zero adds nothing (the blocks hold no -0), so it is added like the
  // rest, without a branch on the pattern of the coefficients; it marks no
  // entry.
  auto put = [&](int g, int r, int c, double v) {
    if (c < 1 || c > n)
      return;
    if (g == 4) {
      if (c <= jj)
        ered(r, c, i) += v;
      return;
    }
    at(blocks[g], r, c) += v;
    if (g < 3 && v != 0.0)
      work.pattern[g][r - 1][(c - 1) >> 6] |= std::uint64_t{1} << ((c - 1) & 63);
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
#pragma GCC unroll 5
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
#pragma GCC unroll 5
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

// L doubles side by side (the compiler's vector extension), loaded and
// stored without alignment.  Without registers of that width the compiler
// splits them.  They pass by reference only: as a value argument or result
// their calling convention would depend on the registers.
template <int L> struct Lanes {
  typedef double V __attribute__((vector_size(8 * L)));
};
template <int L> using Vec = typename Lanes<L>::V;
// Doubles to a register in the kernels.
constexpr int W = 4;
template <class V> [[gnu::always_inline]] inline void vload(V &v, const double *p)
{
  std::memcpy(&v, p, sizeof v);
}
template <class V> [[gnu::always_inline]] inline void vstore(double *p, const V &v)
{
  std::memcpy(p, &v, sizeof v);
}
template <class V> [[gnu::always_inline]] inline void vsub(double *p, const V &v) // p[..] -= v
{
  V x;
  vload(x, p);
  x -= v;
  vstore(p, x);
}
template <class V> [[gnu::always_inline]] inline void splat(V &v, double x) // every entry x
{
  v = x - V{}; // exact for every x, -0 included
}

// x -= U y for p columns of x (leading dimension lx) and of y (leading
// dimension ly), U as eliminate left it in work: the diagonals down each
// column (the inner node rows and the cell rows each in one sweep that
// takes their diagonals in turn), then the groups, four rows side by side.
// Each entry of x takes the products of its row in the order of the
// columns of U.
AF_WIDE_CLONES void remove_block(double *__restrict x, std::ptrdiff_t lx, const double *__restrict y,
                                 std::ptrdiff_t ly, int p, int jj)
{
  const bool nodes = work.nodes_on, cells = work.cells_on;
  const double *__restrict n0 = work.node[0], *__restrict n1 = work.node[1], *__restrict n2 = work.node[2],
                           *__restrict n3 = work.node[3], *__restrict n4 = work.node[4];
  const double *__restrict c0 = work.cell[0], *__restrict c1 = work.cell[1], *__restrict c2 = work.cell[2];
  for (int q = 0; q < p; ++q) {
    double *__restrict xq = x + lx * q;
    const double *__restrict yq = y + ly * q;
    if (nodes) {
      // The first and the last node row have no diagonal before or after.
      xq[0] = xq[0] - n1[0] * yq[0] - n2[0] * yq[1] - n4[0] * yq[jj];
      const double *__restrict yc = yq + jj;
      for (int k = 1; k < jj - 1; ++k)
        xq[k] =
            xq[k] - n0[k] * yq[k - 1] - n1[k] * yq[k] - n2[k] * yq[k + 1] - n3[k] * yc[k - 1] - n4[k] * yc[k];
      const int k = jj - 1;
      xq[k] = xq[k] - n0[k] * yq[k - 1] - n1[k] * yq[k] - n3[k] * yc[k - 1];
    }
    if (cells) {
      double *__restrict xc = xq + jj;
      const double *__restrict yc = yq + jj;
      for (int t = 0; t < jj - 1; ++t)
        xc[t] = xc[t] - c0[t] * yq[t] - c1[t] * yq[t + 1] - c2[t] * yc[t];
    }
    using V = Vec<4>;
    for (int g = 0; g < work.ngroups; ++g) {
      const int *rows = work.grow[g];
      V acc;
      for (int l = 0; l < 4; ++l)
        acc[l] = xq[rows[l]];
      const int *col = work.gcol[g];
      const double(*f)[4] = work.gf[g];
      const int ne = work.gn[g];
#pragma GCC unroll 4
      for (int e = 0; e < ne; ++e) {
        V fe, yk;
        vload(fe, f[e]);
        splat(yk, yq[col[e]]);
        acc -= fe * yk;
      }
      for (int l = 3; l >= 0; --l) // lane 0 last: an unused lane repeats its row
        xq[rows[l]] = acc[l];
    }
  }
}

// Removes the block `up` (coupling to station i-d) into `down`, using the
// stored results of station i-d: columns 1..kmax of `up`.  The block is
// sparse: its rows are sorted once into the diagonals and the groups
// (above), then every column of the coupling and of the right-hand sides
// takes them in turn.
void eliminate(const double *up, const Pattern &up_marks, double *down, Pattern *down_marks, int n, int kmax,
               int i, int d)
{
  const int jj = JJ();
  const int src = i - d;
  auto below = [](int c, int w) { // bits of the columns < c in word w
    const int left = c - 64 * w;
    return left >= 64 ? ~std::uint64_t{0} : left <= 0 ? 0 : (std::uint64_t{1} << left) - 1;
  };
  std::uint64_t limit[PATTERN_WORDS], marks[NSX][PATTERN_WORDS];
  for (int w = 0; w < PATTERN_WORDS; ++w)
    limit[w] = below(kmax, w);
  std::uint64_t all = 0;
  for (int r = 0; r < n; ++r)
    for (int w = 0; w < PATTERN_WORDS; ++w) {
      marks[r][w] = up_marks[r][w] & limit[w];
      all |= marks[r][w];
    }
  if (all == 0)
    return;
  auto entry = [&](int r, int c) { return up[r + NSX * c]; };
  // Whether row r has a nonzero entry.
  auto filled = [&](int r) {
    for (int w = 0; w < PATTERN_WORDS; ++w)
      for (std::uint64_t bits = marks[r][w]; bits != 0; bits &= bits - 1)
        if (entry(r, 64 * w + std::countr_zero(bits)) != 0.0)
          return true;
    return false;
  };
  // Whether row r has marks outside the columns cols[0..nc-1].
  auto outside = [&](int r, const int *cols, int nc) {
    std::uint64_t m[PATTERN_WORDS];
    for (int w = 0; w < PATTERN_WORDS; ++w)
      m[w] = marks[r][w];
    for (int e = 0; e < nc; ++e)
      m[cols[e] >> 6] &= ~(std::uint64_t{1} << (cols[e] & 63));
    std::uint64_t rest = 0;
    for (int w = 0; w < PATTERN_WORDS; ++w)
      rest |= m[w];
    return rest != 0;
  };
  int irregular[NSX], nirr = 0;
  bool nodes = false, cells = false;
  for (int k = 0; k < jj; ++k) {
    // The node row's columns: k-1, k, k+1, its cells JJ+k-1 and JJ+k
    // (those that exist, in the order of the diagonals).
    const bool first = k == 0, last = k == jj - 1;
    const int cols[5] = {k - 1, k, k + 1, jj + k - 1, jj + k};
    const int own[3] = {k, k + 1, jj + k};     // the first row's
    const int end[3] = {k - 1, k, jj + k - 1}; // the last row's
    const bool regular = first ? !outside(k, own, 3) : last ? !outside(k, end, 3) : !outside(k, cols, 5);
    const double *row = up + k;
    double f[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    if (regular) {
      f[1] = row[NSX * k];
      if (!first) {
        f[0] = row[NSX * (k - 1)];
        f[3] = row[NSX * (jj + k - 1)];
      }
      if (!last) {
        f[2] = row[NSX * (k + 1)];
        f[4] = row[NSX * (jj + k)];
      }
    } else {
      irregular[nirr++] = k;
    }
    for (int o = 0; o < 5; ++o) {
      work.node[o][k] = f[o];
      nodes = nodes || f[o] != 0.0;
    }
  }
  for (int t = 0; t < jj - 1; ++t) {
    const int r = jj + t;
    const int cols[3] = {t, t + 1, r};
    const bool regular = !outside(r, cols, 3);
    const double *row = up + r;
    const double f[3] = {regular ? row[NSX * t] : 0.0, regular ? row[NSX * (t + 1)] : 0.0,
                         regular ? row[NSX * r] : 0.0};
    for (int o = 0; o < 3; ++o) {
      work.cell[o][t] = f[o];
      cells = cells || f[o] != 0.0;
    }
    if (!regular)
      irregular[nirr++] = r;
  }
  work.nodes_on = nodes;
  work.cells_on = cells;
  for (int r = 2 * jj - 1; r < n; ++r)
    irregular[nirr++] = r;
  // The irregular rows with a nonzero entry, four to a group; an unused
  // lane repeats the group's first row with no entries.
  int ng = 0, lane = 4;
  for (int m = 0; m < nirr; ++m) {
    const int r = irregular[m];
    if (!filled(r))
      continue;
    if (lane == 4) {
      ++ng;
      lane = 0;
    }
    work.grow[ng - 1][lane++] = r;
  }
  if (lane < 4)
    for (; lane < 4; ++lane)
      work.grow[ng - 1][lane] = -1;
  work.ngroups = ng;
  for (int g = 0; g < ng; ++g) {
    int *rows = work.grow[g];
    int e = 0;
    for (int w = 0; w < PATTERN_WORDS; ++w) {
      std::uint64_t bits = 0;
      for (int l = 0; l < 4; ++l)
        if (rows[l] >= 0)
          bits |= marks[rows[l]][w];
      for (; bits != 0; bits &= bits - 1) {
        const int c = 64 * w + std::countr_zero(bits);
        work.gcol[g][e] = c;
        for (int l = 0; l < 4; ++l)
          work.gf[g][e][l] = rows[l] >= 0 ? entry(rows[l], c) : 0.0;
        ++e;
      }
    }
    work.gn[g] = e;
    for (int l = 1; l < 4; ++l)
      if (rows[l] < 0)
        rows[l] = rows[0];
  }
  if (!nodes && !cells && ng == 0)
    return;
  // The removal fills the node columns of the rows it changes.
  if (down_marks != nullptr) {
    std::uint64_t fill[PATTERN_WORDS];
    for (int w = 0; w < PATTERN_WORDS; ++w)
      fill[w] = below(jj, w);
    for (int r = 0; r < n; ++r)
      if (filled(r))
        for (int w = 0; w < PATTERN_WORDS; ++w)
          (*down_marks)[r][w] |= fill[w];
  }
  remove_block(&at(down, 1, 1), NSX, &ered(1, 1, src), work.ld, jj, jj);
  for_column_runs(
      [&](int c, int p) { remove_block(&rhs.RHS(1, c, i), NSX, &rhs.RHS(1, c, src), NSX, p, jj); });
}

// The rows r.. of sweep_columns, L at a time while they last.
template <int L>
[[gnu::always_inline]] inline void sweep_rows(double *c, int &r, int m, const double *a, std::ptrdiff_t lda,
                                              const double *x, int nk)
{
  using U = Vec<L>;
  for (; r + L <= m; r += L) {
    U c0;
    vload(c0, c + r);
    for (int k = 0; k < nk; ++k) {
      const double xk = x[k];
      if (xk == 0.0)
        continue;
      U xv, a0;
      splat(xv, xk);
      vload(a0, a + lda * k + r);
      c0 -= a0 * xv;
    }
    vstore(c + r, c0);
  }
}

// c[r] -= a_k[r] * x[k] for k = 0..nk-1 in that order, skipping the zero
// x[k], for rows r = 0..m-1, where a_k = a + lda k: the column sweep of the
// factorisation and of a single right-hand side, with 4 W (then W) entries
// of c held in registers over k.  Each entry takes the same operations in
// the same order as the plain sweep.
[[gnu::always_inline]] inline void sweep_columns(double *c, int m, const double *a, std::ptrdiff_t lda,
                                                 const double *x, int nk)
{
  using V = Vec<W>;
  int r = 0;
  for (; r + 4 * W <= m; r += 4 * W) {
    V c0, c1, c2, c3;
    vload(c0, c + r);
    vload(c1, c + r + W);
    vload(c2, c + r + 2 * W);
    vload(c3, c + r + 3 * W);
    for (int k = 0; k < nk; ++k) {
      const double xk = x[k];
      if (xk == 0.0)
        continue;
      V xv;
      splat(xv, xk);
      const double *ak = a + lda * k + r;
      V a0, a1, a2, a3;
      vload(a0, ak);
      vload(a1, ak + W);
      vload(a2, ak + 2 * W);
      vload(a3, ak + 3 * W);
      c0 -= a0 * xv;
      c1 -= a1 * xv;
      c2 -= a2 * xv;
      c3 -= a3 * xv;
    }
    vstore(c + r, c0);
    vstore(c + r + W, c1);
    vstore(c + r + 2 * W, c2);
    vstore(c + r + 3 * W, c3);
  }
  sweep_rows<W>(c, r, m, a, lda, x, nk);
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

// The rows r.. of four columns of gemm_sub_body, L at a time while they
// last.
template <int L>
[[gnu::always_inline]] inline void gemm_rows(int &r, int m, int k, const double *a, int lda, const double *b0,
                                             const double *b1, const double *b2, const double *b3, double *c0,
                                             double *c1, double *c2, double *c3)
{
  using U = Vec<L>;
  for (; r + L <= m; r += L) {
    U s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int j = 0; j < k; ++j) {
      U aj, x0, x1, x2, x3;
      vload(aj, a + static_cast<std::ptrdiff_t>(lda) * j + r);
      splat(x0, b0[j]);
      splat(x1, b1[j]);
      splat(x2, b2[j]);
      splat(x3, b3[j]);
      s0 += aj * x0;
      s1 += aj * x1;
      s2 += aj * x2;
      s3 += aj * x3;
    }
    vsub(c0 + r, s0);
    vsub(c1 + r, s1);
    vsub(c2 + r, s2);
    vsub(c3 + r, s3);
  }
}

// C -= A B for column-major blocks: A is m x k, B k x p, C m x p, with
// leading dimensions lda, ldb, ldc.  Four columns of C at a time against
// 2 W (then W) of its rows, summed in registers over k from zero,
// the sum then taken from C (the dense kernel of the reduced method and of
// the triangular solves); the last p mod 4 columns by column sweeps.  Every
// entry of C takes its products in the order of k, so the result does not
// depend on the row blocking or on the width of the registers.
[[gnu::always_inline]] inline void gemm_sub_body(int m, int p, int k, const double *a, int lda,
                                                 const double *b, int ldb, double *c, int ldc)
{
  using V = Vec<W>;
  int col = 0;
  for (; col + 4 <= p; col += 4) {
    const double *b0 = b + static_cast<std::ptrdiff_t>(ldb) * col;
    const double *b1 = b0 + ldb, *b2 = b1 + ldb, *b3 = b2 + ldb;
    double *c0 = c + static_cast<std::ptrdiff_t>(ldc) * col;
    double *c1 = c0 + ldc, *c2 = c1 + ldc, *c3 = c2 + ldc;
    int r = 0;
    for (; r + 2 * W <= m; r += 2 * W) {
      // s<column><half>.
      V s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {}, s30 = {}, s31 = {};
      for (int j = 0; j < k; ++j) {
        const double *aj = a + static_cast<std::ptrdiff_t>(lda) * j + r;
        V a0, a1, x0, x1, x2, x3;
        vload(a0, aj);
        vload(a1, aj + W);
        splat(x0, b0[j]);
        splat(x1, b1[j]);
        splat(x2, b2[j]);
        splat(x3, b3[j]);
        s00 += a0 * x0;
        s01 += a1 * x0;
        s10 += a0 * x1;
        s11 += a1 * x1;
        s20 += a0 * x2;
        s21 += a1 * x2;
        s30 += a0 * x3;
        s31 += a1 * x3;
      }
      vsub(c0 + r, s00);
      vsub(c0 + r + W, s01);
      vsub(c1 + r, s10);
      vsub(c1 + r + W, s11);
      vsub(c2 + r, s20);
      vsub(c2 + r + W, s21);
      vsub(c3 + r, s30);
      vsub(c3 + r + W, s31);
    }
    gemm_rows<W>(r, m, k, a, lda, b0, b1, b2, b3, c0, c1, c2, c3);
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
// off the diagonal blocks go through gemm_sub_body.
constexpr int TRI_BLOCK = 8;

// The diagonal block kb..ke-1 of the triangular solves for the L columns
// x[0..L-1], held as rows of L entries, one column to each lane: the
// lower solve (unit diagonal) or the upper one (dividing by the diagonal).
// A step k changes row r only where the multiplier x(k) is not zero, as
// the single-column solves skip it; each entry takes the same operations
// in the same order as there.
// v = entry i of the columns x[0..L-1], one to each lane.
template <int L, int... Q>
[[gnu::always_inline]] inline void lanes_of(Vec<L> &v, double *const *x, int i,
                                            std::integer_sequence<int, Q...>)
{
  const double e[L] = {x[Q][i]...};
  vload(v, e);
}

template <int L, int NB>
[[gnu::always_inline]] inline void diag_block(bool lower, double *const *x, const double *t,
                                              std::ptrdiff_t ldt, int kb)
{
  using U = Vec<L>;
  U row[NB];
  // Fully unrolled, so that the rows stay in registers.
#pragma GCC unroll 8
  for (int r = 0; r < NB; ++r)
    lanes_of<L>(row[r], x, kb + r, std::make_integer_sequence<int, L>{});
  if (lower) {
#pragma GCC unroll 8
    for (int k = 0; k < NB; ++k) {
      const U xk = row[k];
      const auto nz = xk != 0.0;
      const double *tk = t + ldt * (kb + k) + kb;
#pragma GCC unroll 8
      for (int r = k + 1; r < NB; ++r) {
        U f;
        splat(f, tk[r]);
        const U s = row[r] - f * xk;
        row[r] = nz ? s : row[r];
      }
    }
  } else {
#pragma GCC unroll 8
    for (int k = NB - 1; k >= 0; --k) {
      const double *tk = t + ldt * (kb + k) + kb;
      U d;
      splat(d, tk[k]);
      row[k] = row[k] / d;
      const U xk = row[k];
      const auto nz = xk != 0.0;
#pragma GCC unroll 8
      for (int r = 0; r < k; ++r) {
        U f;
        splat(f, tk[r]);
        const U s = row[r] - f * xk;
        row[r] = nz ? s : row[r];
      }
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < NB; ++r)
#pragma GCC unroll 8
    for (int q = 0; q < L; ++q)
      x[q][kb + r] = row[r][q];
}

// diag_block for the columns c.. of b, L at a time while they last, with
// its rows' count fixed for the full blocks.
template <int L>
[[gnu::always_inline]] inline void diag_blocks(bool lower, int &c, int p, double *b, int ldb, const double *t,
                                               int ldt, int kb, int ke)
{
  for (; c + L <= p; c += L) {
    double *x[L];
    for (int q = 0; q < L; ++q)
      x[q] = b + static_cast<std::ptrdiff_t>(ldb) * (c + q);
    switch (ke - kb) {
    case 8:
      diag_block<L, 8>(lower, x, t, ldt, kb);
      break;
    case 7:
      diag_block<L, 7>(lower, x, t, ldt, kb);
      break;
    case 6:
      diag_block<L, 6>(lower, x, t, ldt, kb);
      break;
    case 5:
      diag_block<L, 5>(lower, x, t, ldt, kb);
      break;
    case 4:
      diag_block<L, 4>(lower, x, t, ldt, kb);
      break;
    case 3:
      diag_block<L, 3>(lower, x, t, ldt, kb);
      break;
    case 2:
      diag_block<L, 2>(lower, x, t, ldt, kb);
      break;
    default:
      diag_block<L, 1>(lower, x, t, ldt, kb);
      break;
    }
  }
}
static_assert(TRI_BLOCK == 8, "diag_blocks lists the block sizes");

// L X = B in place for the p columns of b (leading dimension ldb), L the
// unit lower triangle of a matrix factored by ludcmp.  Rows before `first`
// are zero in every column and stay zero.
[[gnu::always_inline]] inline void lower_solve(int n, const double *l, int ldl, double *b, int ldb, int p,
                                               int first)
{
  for (int kb = first; kb < n; kb += TRI_BLOCK) {
    const int ke = std::min(n, kb + TRI_BLOCK);
    // W columns side by side, one to each lane.
    int c = 0;
    diag_blocks<W>(true, c, p, b, ldb, l, ldl, kb, ke);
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
      gemm_sub_body(n - ke, p, ke - kb, l + static_cast<std::ptrdiff_t>(ldl) * kb + ke, ldl, b + kb, ldb,
                    b + ke, ldb);
  }
}

// U X = B in place for the p columns of b, U the upper triangle (with its
// diagonal) of a matrix factored by ludcmp.
[[gnu::always_inline]] inline void upper_solve(int n, const double *u, int ldu, double *b, int ldb, int p)
{
  for (int ke = n; ke > 0; ke -= TRI_BLOCK) {
    const int kb = std::max(0, ke - TRI_BLOCK);
    // Columns side by side, as in lower_solve.
    int c = 0;
    diag_blocks<W>(false, c, p, b, ldb, u, ldu, kb, ke);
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
      gemm_sub_body(kb, p, ke - kb, u + static_cast<std::ptrdiff_t>(ldu) * kb, ldu, b + kb, ldb, b, ldb);
  }
}

// L U X = B in place for the p columns of b (leading dimension ldb) with
// the factors of ludcmp (n x n, leading dimension ldm).  Groups of columns
// start at the first row that is not zero in all of them.
[[gnu::always_inline]] inline void lu_solve_body(int n, const double *m, int ldm, double *b, int ldb, int p)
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

// c_q[r] -= a_k[r] * c_q[k] for the four columns c_q, the rows r.. (NV L
// at a time while they last) and k = k0..k1-1 in that order, skipping a
// zero multiplier c_q[k]; a_k = a + lda k.  The rows r.. lie below k1.
template <int L, int NV>
[[gnu::always_inline]] inline void panel_rows(double *c0, double *c1, double *c2, double *c3, int &r, int m,
                                              const double *a, std::ptrdiff_t lda, int k0, int k1)
{
  using U = Vec<L>;
  for (; r + NV * L <= m; r += NV * L) {
    U s00, s10, s20, s30, s01 = {}, s11 = {}, s21 = {}, s31 = {};
    vload(s00, c0 + r);
    vload(s10, c1 + r);
    vload(s20, c2 + r);
    vload(s30, c3 + r);
    if constexpr (NV == 2) {
      vload(s01, c0 + r + L);
      vload(s11, c1 + r + L);
      vload(s21, c2 + r + L);
      vload(s31, c3 + r + L);
    }
    for (int k = k0; k < k1; ++k) {
      const double *ak = a + lda * k + r;
      U a0, a1 = {}, v = {};
      vload(a0, ak);
      if constexpr (NV == 2)
        vload(a1, ak + L);
      if (const double x = c0[k]; x != 0.0) {
        splat(v, x);
        s00 -= a0 * v;
        if constexpr (NV == 2)
          s01 -= a1 * v;
      }
      if (const double x = c1[k]; x != 0.0) {
        splat(v, x);
        s10 -= a0 * v;
        if constexpr (NV == 2)
          s11 -= a1 * v;
      }
      if (const double x = c2[k]; x != 0.0) {
        splat(v, x);
        s20 -= a0 * v;
        if constexpr (NV == 2)
          s21 -= a1 * v;
      }
      if (const double x = c3[k]; x != 0.0) {
        splat(v, x);
        s30 -= a0 * v;
        if constexpr (NV == 2)
          s31 -= a1 * v;
      }
    }
    vstore(c0 + r, s00);
    vstore(c1 + r, s10);
    vstore(c2 + r, s20);
    vstore(c3 + r, s30);
    if constexpr (NV == 2) {
      vstore(c0 + r + L, s01);
      vstore(c1 + r + L, s11);
      vstore(c2 + r + L, s21);
      vstore(c3 + r + L, s31);
    }
  }
}

// Scales column j of m below its pivot; false when the pivot is zero or
// not finite.
[[gnu::always_inline]] inline bool pivot_scale(double *m, std::ptrdiff_t ld, int n, int j)
{
  double *cj = m + ld * j;
  const double piv = cj[j];
  if (piv == 0.0 || !std::isfinite(piv))
    return false;
  const double inv = 1.0 / piv;
  for (int r = j + 1; r < n; ++r)
    cj[r] *= inv;
  return true;
}

// Column by column (left-looking): column j takes the updates of the
// columns before it, k = 0..j-1 in order, skipping a zero multiplier, and
// is then scaled below its pivot.  Four columns go together: the columns
// before them, eight at a time, update first their rows of that block
// (one column to each lane of a register) and then every row below it;
// then the four take the updates of each other in turn.  Each entry takes
// the same operations in the same order as in a column-by-column sweep.
[[gnu::always_inline]] inline bool ludcmp_body(int nsiz, int n, double *m)
{
  const std::ptrdiff_t ld = nsiz;
  int j0 = 0;
  for (; j0 + 4 <= n; j0 += 4) {
    double *c0 = m + ld * j0, *c1 = c0 + ld, *c2 = c1 + ld, *c3 = c2 + ld;
    for (int kb = 0; kb < j0; kb += TRI_BLOCK) {
      const int ke = std::min(j0, kb + TRI_BLOCK);
      int c = 0;
      diag_blocks<4>(true, c, 4, c0, nsiz, m, nsiz, kb, ke);
      int r = ke;
      panel_rows<4, 2>(c0, c1, c2, c3, r, n, m, ld, kb, ke);
      panel_rows<4, 1>(c0, c1, c2, c3, r, n, m, ld, kb, ke);
      for (; r < n; ++r)
        for (double *cq : {c0, c1, c2, c3}) {
          double v = cq[r];
          for (int k = kb; k < ke; ++k)
            if (const double x = cq[k]; x != 0.0)
              v -= m[ld * k + r] * x;
          cq[r] = v;
        }
    }
    for (int q = 0; q < 4; ++q) {
      const int j = j0 + q;
      double *cj = m + ld * j;
      for (int k = j0; k < j; ++k) {
        const double x = cj[k];
        if (x == 0.0)
          continue;
        const double *ck = m + ld * k;
        for (int r = k + 1; r < n; ++r)
          cj[r] -= ck[r] * x;
      }
      if (!pivot_scale(m, ld, n, j))
        return false;
    }
  }
  for (int j = j0; j < n; ++j) {
    double *cj = m + ld * j;
    for (int k = 0; k < j; ++k) {
      const double x = cj[k];
      if (x == 0.0)
        continue;
      const double *ck = m + ld * k;
      for (int r = k + 1; r < j; ++r)
        cj[r] -= ck[r] * x;
    }
    sweep_columns(cj + j, n - j, m + j, nsiz, cj, j);
    if (!pivot_scale(m, ld, n, j))
      return false;
  }
  return true;
}

// The kernels, each in a version for wide registers where the processor
// has them (the same results bit for bit: each entry takes the same
// operations in order).
AF_WIDE_CLONES void gemm_sub(int m, int p, int k, const double *a, int lda, const double *b, int ldb,
                             double *c, int ldc)
{
  gemm_sub_body(m, p, k, a, lda, b, ldb, c, ldc);
}
AF_WIDE_CLONES void lu_solve(int n, const double *m, int ldm, double *b, int ldb, int p)
{
  lu_solve_body(n, m, ldm, b, ldb, p);
}

// baksub for the p columns x (leading dimension ld) with a small matrix
// factored by ludcmp (n x n, n <= TRI_BLOCK, leading dimension nsiz):
// four columns side by side as in the triangular solves, the rest one by
// one, each entry by the same operations as in baksub.
AF_WIDE_CLONES void small_solve(int nsiz, int n, const double *m, double *x, int ld, int p)
{
  int c = 0, c_upper = 0;
  diag_blocks<4>(true, c, p, x, ld, m, nsiz, 0, n);
  diag_blocks<4>(false, c_upper, p, x, ld, m, nsiz, 0, n);
  for (; c < p; ++c)
    baksub(nsiz, n, m, x + static_cast<std::ptrdiff_t>(ld) * c);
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

// The row operations of the reduced method on p columns x (leading
// dimension L): the scalings, the two diagonals of the node rows, then the
// listed operations, four columns at a time while they last.
AF_WIDE_CLONES void row_ops(double *x, std::ptrdiff_t L, int p)
{
  const int nops = work.nops, nscales = work.nscales, jj = work.scale_first;
  const double *sc = work.scale;
  const double *__restrict here = work.here;
  const double *__restrict before = work.before;
  for (int c = 0; c < p; ++c) {
    double *xc = x + L * c;
    double *__restrict cell = xc + jj;
    for (int k = 0; k < nscales; ++k)
      cell[k] *= sc[k];
    const double *__restrict cells = cell;
    double *__restrict node = xc;
    for (int k = 0; k < jj - 1; ++k)
      node[k] -= here[k] * cells[k];
    double *__restrict next = xc + 1;
    for (int k = 0; k < jj - 1; ++k)
      next[k] -= before[k + 1] * cells[k];
  }
  int c = 0;
  for (; c + 4 <= p; c += 4, x += 4 * L)
    for (int o = 0; o < nops; ++o) {
      const auto &op = work.ops[o];
      const int q = op.q, pr = op.p;
      x[q] -= op.s * x[pr];
      x[q + L] -= op.s * x[pr + L];
      x[q + 2 * L] -= op.s * x[pr + 2 * L];
      x[q + 3 * L] -= op.s * x[pr + 3 * L];
    }
  for (; c < p; ++c, x += L)
    for (int o = 0; o < nops; ++o) {
      const auto &op = work.ops[o];
      x[op.q] -= op.s * x[op.p];
    }
}

// Factors the diagonal block A of station i in place, by the full LU or
// by the reduced method (below).  AF_STOP on a zero pivot.
int factor_full(int i, int n)
{
  if (!ludcmp(NSX, n, work.A))
    return zero_pivot(i);
  return AF_OK;
}

// The reduced method: the cell densities are divided out first (the
// cell-to-cell part is diagonal), then the node block is factored, the node
// columns are removed from the cell and boundary-layer rows, and the
// boundary-layer block is factored.  The row operations of the first step
// are listed in work.scale and work.ops (their multipliers come from the
// cell columns, which the operations leave alone) for the coupling and the
// right-hand sides; A keeps what apply_reduced needs.
int factor_reduced(int i, int n)
{
  const int jj = JJ();
  double *a = work.A;
  int nops = 0, nscales = 0;
  for (int r = 2 * jj - 1; r >= jj + 1; --r) {
    const double d = 1.0 / at(a, r, r);
    if (!std::isfinite(d))
      return zero_pivot(i);
    work.scale[r - 1 - jj] = d;
    ++nscales;
    auto remove = [&](int q) {
      const double f = at(a, q, r);
      if (f != 0.0)
        work.ops[nops++] = {q - 1, r - 1, f};
    };
    for (int q = n; q >= 2 * jj; --q)
      remove(q);
  }
  // The node rows: a row whose operations all come from its own cells
  // takes them as the diagonals, any other row from the list (after the
  // boundary-layer rows: the rows are independent).
  bool other[JX] = {};
  for (int r = jj + 1; r <= 2 * jj - 1; ++r) {
    const double *col = &at(a, 1, r);
    for (int q = 1; q <= jj; ++q)
      other[q - 1] |= col[q - 1] != 0.0 && q != r - jj && q != r - jj + 1;
  }
  for (int q = 1; q <= jj; ++q) {
    const int own = jj + q, prev = jj + q - 1; // its cells, when they are cells
    work.here[q - 1] = 0.0;
    work.before[q - 1] = 0.0;
    if (!other[q - 1]) {
      if (own <= 2 * jj - 1)
        work.here[q - 1] = at(a, q, own);
      if (prev >= jj + 1)
        work.before[q - 1] = at(a, q, prev);
      continue;
    }
    for (int r = 2 * jj - 1; r >= jj + 1; --r)
      if (const double f = at(a, q, r); f != 0.0)
        work.ops[nops++] = {q - 1, r - 1, f};
  }
  work.nops = nops;
  work.nscales = nscales;
  work.scale_first = jj;
  row_ops(&at(a, 1, 1), NSX, jj);
  if (!ludcmp(NSX, jj, a))
    return zero_pivot(i);
  if (n >= 2 * jj) {
    lu_solve(jj, a, NSX, &at(a, 1, 2 * jj), NSX, n - 2 * jj + 1);
    gemm_sub(n - jj, n - 2 * jj + 1, jj, &at(a, jj + 1, 1), NSX, &at(a, 1, 2 * jj), NSX,
             &at(a, jj + 1, 2 * jj), NSX);
  }
  const int nv = n - (2 * jj - 1);
  if (nv > 0) {
    for (int c = 1; c <= nv; ++c)
      for (int r = 1; r <= nv; ++r)
        work.VMAT[(r - 1) + 6 * (c - 1)] = at(a, 2 * jj - 1 + r, 2 * jj - 1 + c);
    if (!ludcmp(6, nv, work.VMAT))
      return zero_pivot(i);
  }
  return AF_OK;
}

// Solves the factored reduced block for p columns x (leading dimension
// ld): the listed row operations, the node rows, the node columns out of
// the other rows, the boundary-layer rows and their columns out of the
// rest.  The removals take `chunk` columns per product (the coupling all
// together, the right-hand sides one by one).
void apply_reduced(int n, double *x, std::ptrdiff_t ld, int p, int chunk)
{
  const int jj = JJ();
  const double *a = work.A;
  row_ops(x, ld, p);
  lu_solve(jj, a, NSX, x, static_cast<int>(ld), p);
  const double *an = &at(work.A, jj + 1, 1); // node columns below the node rows
  for (int c = 0; c < p; c += chunk)
    gemm_sub(n - jj, std::min(chunk, p - c), jj, an, NSX, x + ld * c, static_cast<int>(ld), x + ld * c + jj,
             static_cast<int>(ld));
  const int nv = n - (2 * jj - 1);
  if (nv <= 0)
    return;
  small_solve(6, nv, work.VMAT, x + 2 * jj - 1, static_cast<int>(ld), p);
  const double *ab = &at(work.A, 1, 2 * jj); // boundary-layer columns
  for (int c = 0; c < p; c += chunk)
    gemm_sub(2 * jj - 1, std::min(chunk, p - c), nv, ab, NSX, x + ld * c + 2 * jj - 1, static_cast<int>(ld),
             x + ld * c, static_cast<int>(ld));
}

// Solves the factored block of station i for its downstream coupling and
// the right-hand-side columns of this call.
void apply_block(int i, int n, bool reduced)
{
  const int jj = JJ();
  if (reduced) {
    apply_reduced(n, &ered(1, 1, i), work.ld, jj, jj);
    for_column_runs([&](int c, int p) { apply_reduced(n, &rhs.RHS(1, c, i), NSX, p, 1); });
  } else {
    lu_solve(n, work.A, NSX, &ered(1, 1, i), work.ld, jj);
    lu_solve_rhs(n, work.A, NSX, i);
  }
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

AF_WIDE_CLONES bool ludcmp(int nsiz, int n, double *m)
{
  return ludcmp_body(nsiz, n, m);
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
  SolveTimes &tm = work.times;
  auto t0 = Clock::now();
  for (int i = 1; i <= ii; ++i) {
    assemble(i, n, coupled);
    if (i >= 4)
      eliminate(work.V, work.pattern[0], work.Z, &work.pattern[1], n, 2 * jj - 1, i, 3);
    if (i >= 3)
      eliminate(work.Z, work.pattern[1], work.B, &work.pattern[2], n, 2 * jj - 1, i, 2);
    if (i >= 2)
      eliminate(work.B, work.pattern[2], work.A, nullptr, n, n, i, 1);
    double m = -HTINF;
    for (int r = jj + 1; r <= 2 * jj - 1; ++r)
      m = std::max(m, at(work.A, r, r));
    const bool reduced = m <= -0.004 * HTINF;
    const auto t1 = Clock::now();
    const int st = reduced ? factor_reduced(i, n) : factor_full(i, n);
    if (st != AF_OK)
      return st;
    const auto t2 = Clock::now();
    apply_block(i, n, reduced);
    const auto t3 = Clock::now();
    tm.eliminate += seconds(t0, t1);
    tm.factor += seconds(t1, t2);
    tm.apply += seconds(t2, t3);
    (reduced ? tm.reduced : tm.full) += 1;
    t0 = t3;
  }
  // Backward: the runs of consecutive columns together.
  for (int i = ii - 1; i >= 1; --i)
    for_column_runs([&](int c, int p) {
      gemm_sub(n, p, jj, &ered(1, 1, i), work.ld, &rhs.RHS(1, c, i + 1), NSX, &rhs.RHS(1, c, i), NSX);
    });
  tm.backward += seconds(t0, Clock::now());
  return AF_OK;
}

SolveTimes solve_times(bool reset)
{
  const SolveTimes t = work.times;
  if (reset)
    work.times = SolveTimes{};
  return t;
}
