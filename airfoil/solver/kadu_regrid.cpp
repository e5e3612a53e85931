// Grid refinement ("+" before the iteration count) and coarsening ("-"):
// the streamline grid and every state array that lives on its nodes, cells,
// wall stations or wake points move to the doubled or halved grid, and the
// index fields of the state are renumbered.  Both check everything they need
// before the first change: a refused regrid leaves the state as it was.

#include "kadu_regrid.h"
#include "af_grid.h"
#include "af_io.h"
#include "af_spline.h"
#include "af_storage.h"
#include "kadu.h"
#include "kadu_bl.h"
#include "kadu_report.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Input values one doubling rule holds.
constexpr int NTAB = 1000;

// The interpolant's positions and values of one rule call (with the two
// extrapolated ends of the cell-centred forms).
struct Table {
  double t[NTAB + 2];
  double f[NTAB + 2];
};

bool table_overflow(int n, const char *who)
{
  if (std::abs(n) <= NTAB)
    return false;
  af_message(std::string(who) + ": Local-array overflow.");
  return true;
}

void new_count(int &n, int count)
{
  if (n > 0)
    n = count;
}

// The cell-centred forms: positions t[1..n] with the extrapolated ends t[0]
// and t[n+1].
void extend_ends(Table &tb, int n)
{
  tb.t[0] = 2.0 * tb.t[1] - tb.t[2];
  tb.f[0] = 2.0 * tb.f[1] - tb.f[2];
  tb.t[n + 1] = 2.0 * tb.t[n] - tb.t[n - 1];
  tb.f[n + 1] = 2.0 * tb.f[n] - tb.f[n - 1];
}

// fdbl and fdbld: one rule, two overflow lines.
int fdbl_named(const double *f, double *g, int &n, const char *who)
{
  const int m = std::abs(n);
  if (table_overflow(n, who))
    return AF_STOP;
  Table tb;
  for (int k = 0; k < m; ++k) {
    tb.t[k] = k;
    tb.f[k] = f[k];
  }
  for (int k = 0; k < m; ++k)
    g[2 * k] = tb.f[k];
  for (int k = 0; k + 1 < m; ++k)
    g[2 * k + 1] = ssevlin(k + 0.5, tb.f, tb.t, m);
  new_count(n, 2 * m - 1);
  return AF_OK;
}

} // namespace

int fdbl(const double *f, double *g, int &n)
{
  return fdbl_named(f, g, n, "FDBL");
}

int fdbld(const double *f, double *g, int &n)
{
  return fdbl_named(f, g, n, "FDBL");
}

int fdblt(const double *f, double *g, const double *s, int &n)
{
  const int m = std::abs(n);
  if (table_overflow(n, "FDBLT"))
    return AF_STOP;
  Table tb;
  for (int k = 0; k < m; ++k) {
    tb.t[k] = s[2 * k];
    tb.f[k] = f[k];
  }
  for (int k = 0; k < m; ++k)
    g[2 * k] = tb.f[k];
  for (int k = 0; k + 1 < m; ++k)
    g[2 * k + 1] = ssevlin(s[2 * k + 1], tb.f, tb.t, m);
  new_count(n, 2 * m - 1);
  return AF_OK;
}

int fdbl4(const double *f, double *g, int &n)
{
  const int m = std::abs(n);
  if (table_overflow(n, "FDBL4"))
    return AF_STOP;
  if (m == 1) {
    g[0] = g[1] = f[0];
  } else if (m > 1) {
    Table tb;
    for (int k = 1; k <= m; ++k) {
      tb.t[k] = k - 0.5;
      tb.f[k] = f[k - 1];
    }
    extend_ends(tb, m);
    for (int k = 1; k <= m; ++k) {
      g[2 * k - 2] = ssevlin(tb.t[k] - 0.25, tb.f, tb.t, m + 2);
      g[2 * k - 1] = ssevlin(tb.t[k] + 0.25, tb.f, tb.t, m + 2);
    }
  }
  new_count(n, 2 * m);
  return AF_OK;
}

int fdblt4(const double *f, double *g, const double *s, int &n)
{
  const int m = std::abs(n);
  if (table_overflow(n, "FDBLT4"))
    return AF_STOP;
  if (m == 1) {
    g[0] = g[1] = f[0];
  } else if (m > 1) {
    Table tb;
    for (int k = 1; k <= m; ++k) {
      tb.t[k] = s[2 * k - 1];
      tb.f[k] = f[k - 1];
    }
    extend_ends(tb, m);
    for (int k = 1; k <= m; ++k) {
      g[2 * k - 2] = ssevlin(0.5 * (s[2 * k - 2] + s[2 * k - 1]), tb.f, tb.t, m + 2);
      g[2 * k - 1] = ssevlin(0.5 * (s[2 * k - 1] + s[2 * k]), tb.f, tb.t, m + 2);
    }
  }
  new_count(n, 2 * m);
  return AF_OK;
}

namespace
{

// Work space of one regrid: the old grid and cell densities, and the
// tables of the streamline numbering.
struct RegridWork {
  AfMat<double, IX, JX> X, Y, R; // old X, Y, RHOC; after the row pass, doubled rows
  AfMat<double, IX, 3> XPS;      // streamwise coordinates of one smoothing band
  double col[2 * JX + 2];        // one column across a region
  double out[2 * JX + 2];
  double seg[2 * IX + 2]; // one segment along i
  int32_t NSTRM[JX + 1], JNEW[JX + 1], JOLD[JX + 1], JORG[JX + 1];
  double YPS[JX + 1];  // mass coordinate of each old streamline
  double YPSN[JX + 1]; // of each new streamline
  double MFO[JX + 1];  // old mass fractions
};

RegridWork &work()
{
  static RegridWork &w = af_static_block<RegridWork>("regrid work space");
  return w;
}

int ite_of(int k)
{
  return II() - stati.NWAKE(k) + 1;
}

// Streamline regions from the top: region 0 above the first element,
// region r between elements r and r+1, region NBL below the last; js1 the
// lowest, js2 the highest streamline of each (old numbering).
void regions(std::vector<int> &js1, std::vector<int> &js2)
{
  const int nbl = NBL();
  js1.assign(static_cast<std::size_t>(nbl + 1), 0);
  js2.assign(static_cast<std::size_t>(nbl + 1), 0);
  js1[0] = JWALL(1);
  js2[0] = JJ();
  for (int r = 1; r < nbl; ++r) {
    js1[static_cast<std::size_t>(r)] = JWALL(r + 1);
    js2[static_cast<std::size_t>(r)] = JWALL(r) - 1;
  }
  js1[static_cast<std::size_t>(nbl)] = 1;
  js2[static_cast<std::size_t>(nbl)] = JWALL(nbl) - 1;
}

// Mass coordinate of every old streamline: zero at streamline 1, the
// mass fractions summed upward, none across an element's own streamtube.
void mass_coordinates(RegridWork &w)
{
  const int jj = JJ();
  for (int j = 0; j <= JX; ++j)
    w.NSTRM[j] = 0;
  for (int k = 1; k <= NBL(); ++k) {
    w.NSTRM[JWALL(k)] = k;
    if (JWALL(k) >= 2)
      w.NSTRM[JWALL(k) - 1] = k;
  }
  w.YPS[1] = 0.0;
  for (int j = 1; j < jj; ++j) {
    const bool element_tube = w.NSTRM[j] != 0 && w.NSTRM[j + 1] == w.NSTRM[j] && JWALL(w.NSTRM[j]) == j + 1;
    w.YPS[j + 1] = element_tube ? w.YPS[j] : w.YPS[j] + MF(j);
  }
}

// A column of a side's (IX, 2 NBX) array from node i on.
double *at(AfMat<double, IX, 2 * NBX> &a, int i, int s)
{
  return &a(i, s);
}

// Doubles n values of src into dst with the fdbl rule (n >= 1).
int dbl(const double *src, double *dst, int n)
{
  if (n < 1)
    return AF_OK;
  int m = n;
  return fdbl(src, dst, m);
}

// Doubles one boundary-layer column of side s (old counts) in place: the
// wake from ITE, the contour ILE..ITE, the upstream part.
int double_bl_column(double *a, int ile, int ite, int ii, double *old)
{
  a[0] = a[1];
  a[ii - 1] = a[ii - 2];
  std::memcpy(old, a, sizeof(double) * static_cast<std::size_t>(ii));
  const int nwake = ii - ite + 1;
  // The wake's first value is extrapolated from the wake, so that the
  // doubling across the trailing edge does not mix the two.
  double saved = old[ite - 1];
  if (nwake >= 3)
    old[ite - 1] = 2.0 * old[ite] - old[ite + 1];
  int s = dbl(old + ite - 1, a + 2 * ite - 2, nwake);
  old[ite - 1] = saved;
  if (s == AF_OK)
    s = dbl(old + ile - 1, a + 2 * ile - 2, ite - ile + 1);
  if (s == AF_OK && ile >= 2) {
    s = dbl(old, a, ile - 1);
    a[2 * ile - 3] = a[2 * ile - 4];
  }
  return s;
}

// Doubles a column split at the transition node t (0: one segment).
int double_split_column(double *a, int t, int ii, double *old)
{
  std::memcpy(old, a, sizeof(double) * static_cast<std::size_t>(ii));
  if (t < 1)
    return dbl(old, a, ii);
  int s = dbl(old + t - 1, a + 2 * t - 2, ii - t + 1);
  if (s == AF_OK && t >= 2) {
    s = dbl(old, a, t - 1);
    a[2 * t - 3] = a[2 * t - 4];
  }
  return s;
}

int twice(int n)
{
  return n != 0 ? 2 * n - 1 : 0;
}

} // namespace

int double_(bool &done)
{
  done = false;
  const int ii = II(), jj = JJ(), nbl = NBL();
  const int ii2 = 2 * ii - 1, jj2 = 2 * jj - nbl - 1;
  // Said in the grid's terms: how large the refined grid would be, and the
  // largest grid that can be refined (kadi makes the grid).
  std::string largest;
  if (ii2 > IX) {
    kadu_say("DOUBLE:  The refined grid would have " + std::to_string(ii2) +
             " nodes a streamline, more than " + std::to_string(IX) + ".");
    largest = std::to_string((IX + 1) / 2) + " nodes a streamline";
  }
  if (jj2 > JX) {
    kadu_say("DOUBLE:  The refined grid would have " + std::to_string(jj2) + " streamlines, more than " +
             std::to_string(JX) + ".");
    largest += (largest.empty() ? "" : " and ") + std::to_string((JX + nbl + 1) / 2) + " streamlines";
  }
  if (!largest.empty()) {
    af_message("         Cannot refine grid: refine a kadi grid of at most " + largest + ".");
    return AF_OK;
  }
  af_message("Refining grid...");
  RegridWork &w = work();
  std::vector<int> js1, js2;
  regions(js1, js2);

  // Streamline numbering, from the top down; no streamline is inserted
  // inside an element's own streamtube.
  for (int n = 0; n <= JX; ++n)
    w.JOLD[n] = 0;
  int next = jj2;
  for (int r = 0; r <= nbl; ++r) {
    const std::size_t rr = static_cast<std::size_t>(r);
    for (int j = js2[rr]; j >= js1[rr]; --j) {
      w.JNEW[j] = next;
      w.JOLD[next] = j;
      next -= j > js1[rr] ? 2 : 1;
    }
  }

  // Mass coordinates of the new streamlines.
  mass_coordinates(w);
  for (int j = 1; j <= jj; ++j)
    w.MFO[j] = MF(j);
  if (LEVEL() >= 0) {
    for (int r = 0; r <= nbl; ++r) {
      const std::size_t rr = static_cast<std::size_t>(r);
      const int n = js2[rr] - js1[rr] + 1;
      if (n < 1)
        continue;
      int m = n;
      if (int s = fdbld(&w.YPS[js1[rr]], &w.YPSN[w.JNEW[js1[rr]]], m); s != AF_OK)
        return s;
      for (int q = w.JNEW[js1[rr]] + 1; q < w.JNEW[js2[rr]]; q += 2) {
        const double lo = std::min(w.YPSN[q - 1], w.YPSN[q + 1]), hi = std::max(w.YPSN[q - 1], w.YPSN[q + 1]);
        const double d = hi - lo;
        w.YPSN[q] = std::clamp(w.YPSN[q], lo + 0.2 * d, hi - 0.2 * d);
      }
    }
  } else {
    int jj0 = jj;
    for (int l = 0; l < -LEVEL(); ++l)
      jj0 = 2 * jj0 - nbl - 1;
    const int step = 1 << (-LEVEL() - 1);
    int number = jj0;
    for (int r = 0; r <= nbl; ++r) {
      const std::size_t rr = static_cast<std::size_t>(r);
      for (int n = w.JNEW[js2[rr]]; n >= w.JNEW[js1[rr]]; --n) {
        w.JORG[n] = number;
        number -= n > w.JNEW[js1[rr]] ? step : 1;
      }
    }
    for (int n = 1; n <= jj2; ++n)
      w.YPSN[n] = w.JORG[n] >= 1 && w.JORG[n] <= JX ? YORG(w.JORG[n]) : 0.0;
  }

  // Boundary-layer arrays of every side, at the old counts.
  for (int s = 1; s <= 2 * nbl; ++s) {
    const int k = (s + 1) / 2, ile = ILEK(k), ite = ite_of(k);
    for (auto *a : {&DSOFF, &THETA, &DSTAR, &UEDGE, &RHO0FS, &TAUW, &DISS})
      if (int st = double_bl_column(at(*a, 1, s), ile, ite, ii, w.seg); st != AF_OK)
        return st;
    CTAU(1, s) = CTAU(2, s);
    CTAU(ii, s) = CTAU(ii - 1, s);
    const int t = ITRANS(s) >= 1 && ITRANS(s) <= ii ? ITRANS(s) : 0;
    if (int st = double_split_column(at(CTAU, 1, s), t, ii, w.seg); st != AF_OK)
      return st;
    for (int f = 0; f <= std::min(stati.KFREQ(s), NFRQX); ++f)
      for (auto *a : {&AMPF, &BXFK})
        if (int st = double_split_column(&(*a)(1, f, s), t, ii, w.seg); st != AF_OK)
          return st;
    if (t >= 1)
      ITRANS(s) = 2 * t - 1;
    // A doubled contour keeps a kinematic shape parameter of at least 1.05.
    if (IBLINI == 1)
      for (int i = 2 * ile; i <= 2 * ite - 1; ++i) {
        const double ue = UEDGE(i, s);
        const double ma2 = ue * ue / ((GAMMA - 1.0) * (HTINF - 0.5 * ue * ue));
        dslim(DSTAR(i, s), THETA(i, s), ue, ma2, GAMMA, 1.05);
        dslim(DSOFF(i, s), THETA(i, s), ue, ma2, GAMMA, 1.05);
      }
  }

  // Element and side tables.
  for (int k = 1; k <= nbl; ++k) {
    const int ite = ite_of(k), nwake = stati.NWAKE(k);
    int st = dbl(&GAP(ite, k), &GAP(2 * ite - 1, k), nwake);
    for (auto *a : {&statr.XW, &statr.YW, &WFRAC})
      if (st == AF_OK)
        st = dbl(&(*a)(1, k), &(*a)(1, k), nwake);
    if (st == AF_OK)
      st = dbl(&UFRAC(1, k), &UFRAC(1, k), ILEK(k));
    for (int s = 2 * k - 1; st == AF_OK && s <= 2 * k; ++s) {
      st = dbl(&FRAC(1, s), &FRAC(1, s), NWALL(k));
      if (st == AF_OK)
        st = dbl(&statr.SVC(1, s), &statr.SVC(1, s), NWALL(k));
      GCOEF1(s) *= 0.25;
      GCOEF2(s) *= 0.25;
    }
    if (st != AF_OK)
      return st;
  }

  // Rows: each old streamline along i (a wall streamline in its wake,
  // contour and upstream segments), each old streamtube's densities.
  std::memcpy(&w.X, &statr.X, sizeof w.X);
  std::memcpy(&w.Y, &statr.Y, sizeof w.Y);
  std::memcpy(&w.R, &RHOC, sizeof w.R);
  for (int j = 1; j <= jj; ++j) {
    for (auto *a : {&w.X, &w.Y}) {
      std::memcpy(w.seg, &(*a)(1, j), sizeof(double) * static_cast<std::size_t>(ii));
      int st = AF_OK;
      if (const int k = w.NSTRM[j]; k != 0) {
        const int ile = ILEK(k), ite = ite_of(k);
        st = dbl(w.seg + ite - 1, &(*a)(2 * ite - 1, j), ii - ite + 1);
        if (st == AF_OK)
          st = dbl(w.seg + ile - 1, &(*a)(2 * ile - 1, j), ite - ile + 1);
        if (st == AF_OK)
          st = dbl(w.seg, &(*a)(1, j), ile);
      } else {
        st = dbl(w.seg, &(*a)(1, j), ii);
      }
      if (st != AF_OK)
        return st;
    }
  }
  for (int j = 1; j < jj; ++j) {
    int m = ii - 1;
    if (int st = fdbl4(&w.R(1, j), &w.R(1, j), m); st != AF_OK)
      return st;
  }

  // Columns: across each region's streamlines at the new mass coordinates.
  for (int r = 0; r <= nbl; ++r) {
    const std::size_t rr = static_cast<std::size_t>(r);
    const int n = js2[rr] - js1[rr] + 1;
    if (n < 1)
      continue;
    const int n0 = w.JNEW[js1[rr]];
    for (int i = 1; i <= ii2; ++i) {
      for (int pass = 0; pass < 2; ++pass) {
        auto &src = pass == 0 ? w.X : w.Y;
        auto &dst = pass == 0 ? statr.X : statr.Y;
        for (int m = 0; m < n; ++m)
          w.col[m] = src(i, js1[rr] + m);
        int c = n;
        if (int st = fdblt(w.col, w.out, &w.YPSN[n0], c); st != AF_OK)
          return st;
        for (int m = 0; m < 2 * n - 1; ++m)
          dst(i, n0 + m) = w.out[m];
      }
      if (i < ii2 && n >= 2) {
        for (int m = 0; m < n - 1; ++m)
          w.col[m] = w.R(i, js1[rr] + m);
        int c = n - 1;
        if (int st = fdblt4(w.col, w.out, &w.YPSN[n0], c); st != AF_OK)
          return st;
        for (int m = 0; m < 2 * n - 2; ++m)
          RHOC(i, n0 + m) = w.out[m];
      }
    }
  }
  // An element's own streamtube keeps its densities.
  for (int k = 1; k <= nbl; ++k)
    if (JWALL(k) >= 2)
      for (int i = 1; i < ii2; ++i)
        RHOC(i, w.JNEW[JWALL(k)] - 1) = w.R(i, JWALL(k) - 1);
  for (int n = 1; n < jj2; ++n)
    MF(n) = w.YPSN[n + 1] - w.YPSN[n];

  // Each inserted streamline is smoothed between its two neighbours.
  const int32_t jfix[3] = {0, 0, 0};
  for (int q = 2; q < jj2; ++q) {
    if (w.JOLD[q] != 0)
      continue;
    w.XPS(1, 1) = 0.0;
    for (int m = 1; m < ii2; ++m) {
      const double a =
          std::hypot(statr.X(m + 1, q - 1) - statr.X(m, q - 1), statr.Y(m + 1, q - 1) - statr.Y(m, q - 1));
      const double b =
          std::hypot(statr.X(m + 1, q + 1) - statr.X(m, q + 1), statr.Y(m + 1, q + 1) - statr.Y(m, q + 1));
      w.XPS(m + 1, 1) = w.XPS(m, 1) + 0.5 * (a + b);
    }
    for (int m = 1; m <= ii2; ++m)
      w.XPS(m, 2) = w.XPS(m, 3) = w.XPS(m, 1);
    if (int st = ellip(IX, JX, ii2, 3, jfix, &statr.X(1, q - 1), &statr.Y(1, q - 1), &w.XPS(1, 1),
                       &w.YPSN[q - 1], &RHOC(1, q - 1), 0.4 * RHOINF, -3);
        st != AF_OK)
      return st;
  }

  // Index fields.
  for (int k = 1; k <= nbl; ++k) {
    JWALL(k) = w.JNEW[JWALL(k)];
    ILEK(k) = twice(ILEK(k));
    NWALL(k) = twice(NWALL(k));
    stati.NWAKE(k) = twice(stati.NWAKE(k));
  }
  II() = ii2;
  JJ() = jj2;
  for (int s = 1; s <= 2 * nbl; ++s) {
    NSTAG(s) = twice(NSTAG(s));
    KCORN(s) = twice(KCORN(s));
  }
  IINV1 = twice(IINV1);
  IINV2 = twice(IINV2);
  done = true;

  if (int st = indini(); st != AF_OK)
    return st;
  for (int k = 1; k <= nbl; ++k) {
    if (int st = spwake(k); st != AF_OK)
      return st;
    if (int st = gapset(k); st != AF_OK)
      return st;
  }
  // The wake's displacement thickness covers at least half the gap.
  for (int k = 1; k <= nbl; ++k) {
    const int ite = ite_of(k);
    for (int s = 2 * k - 1; s <= 2 * k; ++s)
      for (int i = ite + 1; i <= ii2 - 1; ++i)
        if (DSTAR(i, s) <= 0.5 * GAP(i, k))
          DSTAR(i, s) = 0.5 * GAP(i, k) + 1.1 * THETA(i, s);
  }
  // Upstream of the leading edge the two wall streamlines are one line.
  for (int k = 1; k <= nbl; ++k) {
    const int ju = JWALL(k), jl = ju - 1;
    if (jl < 1)
      continue;
    for (int i = 1; i <= ILEK(k); ++i) {
      const double x = 0.5 * (statr.X(i, ju) + statr.X(i, jl)), y = 0.5 * (statr.Y(i, ju) + statr.Y(i, jl));
      statr.X(i, ju) = statr.X(i, jl) = x;
      statr.Y(i, ju) = statr.Y(i, jl) = y;
    }
  }
  return AF_OK;
}

int halve(bool &done)
{
  done = false;
  const int ii = II(), jj = JJ(), nbl = NBL();
  bool ok = true;
  if (ii % 2 == 0) {
    kadu_say("HALVE:  I dimension is even:", ii);
    ok = false;
  }
  for (int k = 1; k <= nbl; ++k) {
    if (ILEK(k) % 2 == 0) {
      kadu_say("HALVE:  LE i index is even,  element,i:", k, ILEK(k));
      ok = false;
    }
    if (ite_of(k) % 2 == 0) {
      kadu_say("HALVE:  TE i index is even.  element,i:", k, ite_of(k));
      ok = false;
    }
  }
  if ((jj - JWALL(1) + 1) % 2 == 0) {
    kadu_say("HALVE:  Even number of streamlines above element", 1);
    ok = false;
  }
  for (int k = 2; k <= nbl; ++k)
    if ((JWALL(k - 1) - JWALL(k)) % 2 == 0) {
      kadu_say("HALVE:  Even number of streamlines between elements ", k - 1, k);
      ok = false;
    }
  if ((JWALL(nbl) - 1) % 2 == 0) {
    kadu_say("HALVE:  Even number of streamlines below element", nbl);
    ok = false;
  }
  // A corner station must be kept, or the corner moves off the contour's
  // doubled point.
  for (int s = 1; s <= 2 * nbl; ++s) {
    const int ic = ILEK((s + 1) / 2) + KCORN(s) - 1;
    if (KCORN(s) != 0 && ic % 2 == 0) {
      kadu_say("HALVE:  Corner i index is even,  side,i:", s, ic);
      ok = false;
    }
  }
  if (!ok) {
    af_message("        Cannot coarsen grid.");
    return AF_OK;
  }
  af_message("Coarsening grid...");
  RegridWork &w = work();
  const int ii2 = (ii - 1) / 2 + 1, jj2 = (jj + nbl - 1) / 2 + 1;
  std::vector<int> js1, js2;
  regions(js1, js2);
  for (int n = 0; n <= JX; ++n) {
    w.JOLD[n] = 0;
    w.JNEW[n] = 0;
  }
  int next = jj2;
  for (int r = 0; r <= nbl; ++r) {
    const std::size_t rr = static_cast<std::size_t>(r);
    for (int j = js2[rr]; j >= js1[rr]; j -= 2) {
      w.JNEW[j] = next;
      w.JOLD[next] = j;
      --next;
    }
  }

  // Mass coordinates of the kept streamlines; the old fractions weight
  // the cell densities below.
  mass_coordinates(w);
  for (int j = 1; j <= jj; ++j)
    w.MFO[j] = MF(j);
  for (int n = 1; n <= jj2; ++n)
    w.YPSN[n] = w.YPS[w.JOLD[n]];
  for (int n = 1; n < jj2; ++n)
    MF(n) = w.YPSN[n + 1] - w.YPSN[n];

  // Every second node of the boundary-layer arrays and the tables.
  for (int s = 1; s <= 2 * nbl; ++s) {
    for (auto *a : {&DSOFF, &CTAU, &THETA, &DSTAR, &UEDGE, &RHO0FS, &TAUW, &DISS})
      for (int m = 1; m <= ii2; ++m)
        (*a)(m, s) = (*a)(2 * m - 1, s);
    for (int f = 0; f <= std::min(stati.KFREQ(s), NFRQX); ++f)
      for (auto *a : {&AMPF, &BXFK})
        for (int m = 1; m <= ii2; ++m)
          (*a)(m, f, s) = (*a)(2 * m - 1, f, s);
    const int k = (s + 1) / 2;
    for (int m = 1; m <= (NWALL(k) + 1) / 2; ++m) {
      FRAC(m, s) = FRAC(2 * m - 1, s);
      statr.SVC(m, s) = statr.SVC(2 * m - 1, s);
    }
    GCOEF1(s) *= 4.0;
    GCOEF2(s) *= 4.0;
  }
  for (int k = 1; k <= nbl; ++k) {
    const int ite = ite_of(k), ite2 = (ite - 1) / 2 + 1;
    for (int m = 1; m <= (stati.NWAKE(k) + 1) / 2; ++m) {
      WFRAC(m, k) = WFRAC(2 * m - 1, k);
      statr.XW(m, k) = statr.XW(2 * m - 1, k);
      statr.YW(m, k) = statr.YW(2 * m - 1, k);
      GAP(ite2 + m - 1, k) = GAP(ite + 2 * m - 2, k);
    }
    for (int m = 1; m <= (ILEK(k) + 1) / 2; ++m)
      UFRAC(m, k) = UFRAC(2 * m - 1, k);
  }

  // Nodes and cells.
  std::memcpy(&w.R, &RHOC, sizeof w.R);
  for (int n = 1; n <= jj2; ++n)
    for (int m = 1; m <= ii2; ++m) {
      statr.X(m, n) = statr.X(2 * m - 1, w.JOLD[n]);
      statr.Y(m, n) = statr.Y(2 * m - 1, w.JOLD[n]);
    }
  for (int n = 1; n < jj2; ++n) {
    const int jo = w.JOLD[n];
    const double a = w.MFO[jo], b = jo + 1 < jj ? w.MFO[jo + 1] : 0.0;
    for (int m = 1; m < ii2; ++m) {
      const int io = 2 * m - 1;
      const double upper = w.R(io, jo + 1) + w.R(io + 1, jo + 1), lower = w.R(io, jo) + w.R(io + 1, jo);
      RHOC(m, n) = a + b != 0.0 ? 0.5 * (upper * a + lower * b) / (a + b) : 0.25 * (upper + lower);
    }
  }

  // Index fields.
  auto half = [](int n) { return n != 0 ? (n - 1) / 2 + 1 : 0; };
  for (int k = 1; k <= nbl; ++k) {
    ILEK(k) = half(ILEK(k));
    NWALL(k) = half(NWALL(k));
    stati.NWAKE(k) = half(stati.NWAKE(k));
    JWALL(k) = w.JNEW[JWALL(k)];
  }
  II() = ii2;
  JJ() = jj2;
  for (int s = 1; s <= 2 * nbl; ++s) {
    NSTAG(s) = half(NSTAG(s));
    KCORN(s) = half(KCORN(s));
    if (ITRANS(s) != 0)
      ITRANS(s) = ITRANS(s) / 2 + 1;
  }
  IINV1 = half(IINV1);
  IINV2 = half(IINV2);
  done = true;
  return AF_OK;
}
