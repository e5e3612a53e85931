// Point distribution along one chain: interpolation of chain data, natural
// cubic splines, chord length, smoothing, edge spacing from a boundary and
// the two-front march of egen_gen with its point-count search egen_genn.
//
// The march (egen_gen) places points from both ends at once: front A moves
// up from s0, front B down from s1, each step the logarithmic mean of the
// spacing at the front and at the trial point (iterated to a fixed point in
// interpolation mode), so that a graded spacing is followed from both sides
// and the two fronts meet in the middle with a closing point when the gap
// left is wide enough. The points are then smoothed lightly.
#include "egen.h"

#include <algorithm>
#include <cmath>

namespace
{

// Half away from zero, held inside a range that a count can take.
double round_count(double x)
{
  // The clamp keeps the value inside the range of a 32-bit integer, so the casts to INT_ in
  // egen_gen stay defined for huge lengths or tiny spacings.
  const double r = std::round(x);
  return std::clamp(r, -1.0e9, 1.0e9);
}

// First k in first..last-1 with x <= s[k+1] (positions increase), the last
// interval when there is none.
INT_ find_interval(INT_ first, INT_ last, const double *s, double x)
{
  INT_ lo = first, hi = last - 1;
  if (x > s[hi + 1])
    return hi;
  // The answer stays within lo..hi on each turn. A query equal to an interior position takes the
  // interval on its left: with s = 0, 1, 2 and x = 1 the result is first.
  while (lo < hi) {
    const INT_ mid = lo + (hi - lo) / 2;
    if (x <= s[mid + 1])
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

int spacing_error()
{
  return ug_error(802, "edge grid spacing is not positive");
}

// Logarithmic mean of two positive spacings, the arithmetic mean when they
// are within the relative tolerance tol of each other (measured against b).
double log_mean(double a, double b, double tol_ref)
{
  // Equal spacings would give 0 / 0 in the quotient below, and nearly equal ones lose digits
  // there. Spacings 1 and 2 give 1 / ln 2 = 1.443 instead of 1.5.
  if (std::fabs(a - b) <= 0.01 * tol_ref)
    return 0.5 * (a + b);
  return (a - b) / std::log(a / b);
}

// Interpolated spacing of mode 1, scaled; the slot keeps spline coefficients.
struct SpacingFunction {
  INT_ mode, spline, first, last;
  const double *ds, *s;
  double scale;
  // Filled by egen_intpi at the first evaluation that needs a spline and reused by later ones. The
  // struct owns it, so a copy would free it twice.
  double *coef = nullptr;

  ~SpacingFunction() { ug_free(coef); }
  int at(double x, double *d)
  {
    double v = 0.0;
    if (const int status = egen_intpi(first, last, spline, 1, &coef, s, x, ds, &v); status != 0)
      return status;
    *d = v * scale;
    return 0;
  }
};

} // namespace

int egen_check_point_count(double length, double spacing)
{
  const double count = std::fabs(length) / spacing;
  // Written as a condition to pass, so that a NaN count, or the infinite one from a zero spacing,
  // ends in the error.
  if (spacing > 0.0 && std::isfinite(count) && count <= EGEN_MAX_EDGE_POINTS)
    return 0;
  return ug_error(803, ug_sprintf("edge spacing too small: edge grid would need more than %.0f points",
                                  EGEN_MAX_EDGE_POINTS)
                           .c_str());
}

// Accumulates chord length from 0 at First; coordinates are stored point by point. Points (0,0),
// (3,4), (3,5) give positions 0, 5, 6, and coincident neighbours give equal positions.
void egen_sd(INT_ First, INT_ Last, INT_ Number_of_Dimensions, double *Positions, const double *Points)
{
  if (Last < First)
    return;
  const INT_ nd = Number_of_Dimensions;
  Positions[First] = 0.0;
  for (INT_ k = First + 1; k <= Last; ++k) {
    double q = 0.0;
    for (INT_ i = 0; i < nd; ++i) {
      const double d = Points[nd * k + i] - Points[nd * (k - 1) + i];
      q += d * d;
    }
    Positions[k] = Positions[k - 1] + std::sqrt(q);
  }
}

// Each pass reads the copy in Work and writes Positions, so the result does not depend on the
// sweep direction. The first and last positions never move, and evenly spaced points stay where
// they are because the weights add up to one.
void egen_smth(INT_ First, INT_ Last, INT_ Number_of_Passes, double *Positions, double *Work, double Weight)
{
  if (Last < First + 2 || Number_of_Passes <= 0)
    return;
  const double w = Weight;
  for (INT_ pass = 0; pass < Number_of_Passes; ++pass) {
    for (INT_ k = First; k <= Last; ++k)
      Work[k] = Positions[k];
    // The points next to the ends move half as much as the inner ones.
    Positions[First + 1] = (1.0 - 0.5 * w) * Work[First + 1] + 0.25 * w * (Work[First] + Work[First + 2]);
    for (INT_ k = First + 2; k <= Last - 2; ++k)
      Positions[k] = (1.0 - w) * Work[k] + 0.5 * w * (Work[k - 1] + Work[k + 1]);
    // With three points this is the same point as First + 1 above; both formulas read Work and
    // agree, so writing it twice does no harm.
    Positions[Last - 1] = (1.0 - 0.5 * w) * Work[Last - 1] + 0.25 * w * (Work[Last - 2] + Work[Last]);
  }
}

// Computes for each of n interleaved components half the second derivative at every position, the
// form egen_intpi evaluates. The caller owns the array left in the slot and releases it with
// ug_free; the slot is null after a failure.
int egen_spline(INT_ First, INT_ Last, INT_ n, double **Spline_Slot, const double *Positions,
                const double *Data)
{
  INT_ error = 0;
  const std::size_t size = static_cast<std::size_t>(Last + 1) * static_cast<std::size_t>(n > 0 ? n : 1);
  double *c = static_cast<double *>(ug_malloc(&error, size * sizeof(double)));
  ug_unique_ptr<double> diag;
  if (error == 0 && Last >= First + 3)
    diag.reset(ug_alloc_array<double>(&error, static_cast<std::size_t>(Last) + 1));
  if (error != 0) {
    ug_free(c);
    *Spline_Slot = nullptr;
    return ug_error(100805, "unable to allocate required memory");
  }
  *Spline_Slot = c;
  for (INT_ k = First; k <= Last; ++k)
    for (INT_ i = 0; i < n; ++i)
      c[k * n + i] = 0.0;
  // Up to three points keep zero coefficients, which turns the cubic of egen_intpi into linear
  // interpolation.
  if (Last < First + 3)
    return 0;

  // Tridiagonal system of the interior coefficients (natural ends), solved
  // by forward elimination and back substitution without pivoting: the
  // matrix is diagonally dominant.
  const double *s = Positions;
  double *d = diag.get();
  for (INT_ i = 0; i < n; ++i) {
    auto y = [&](INT_ k) { return Data[k * n + i]; };
    // Elimination overwrites the diagonal, so it is refilled for each component. Positions must
    // increase strictly, since both interval widths are divisors.
    for (INT_ k = First + 1; k <= Last - 1; ++k) {
      const double h0 = s[k] - s[k - 1], h1 = s[k + 1] - s[k];
      d[k] = 2.0 * (h0 + h1);
      c[k * n + i] = 3.0 * ((y(k + 1) - y(k)) / h1 - (y(k) - y(k - 1)) / h0);
    }
    for (INT_ k = First + 2; k <= Last - 1; ++k) {
      const double h0 = s[k] - s[k - 1];
      const double f = h0 / d[k - 1];
      d[k] -= f * h0;
      c[k * n + i] -= f * c[(k - 1) * n + i];
    }
    // The coefficients at First and Last stay zero, the natural end condition. For positions 0, 1,
    // 2, 3 and data 0, 1, 0, 1 the right sides are -6 and 6, the second pivot is 3.75, and the
    // interior coefficients come out as -2 and 2.
    c[(Last - 1) * n + i] /= d[Last - 1];
    for (INT_ k = Last - 2; k >= First + 1; --k) {
      const double h1 = s[k + 1] - s[k];
      c[k * n + i] = (c[k * n + i] - h1 * c[(k + 1) * n + i]) / d[k];
    }
  }
  return 0;
}

// Evaluates n components at x. The spline slot acts as a cache tied to First, Last, n, Positions
// and Data: start it at null, pass it again only with the same data, and free it afterwards.
int egen_intpi(INT_ First, INT_ Last, INT_ Spline_Flag, INT_ n, double **Spline_Slot, const double *Positions,
               double x, const double *Data, double *Result)
{
  if (Last <= First) {
    for (INT_ i = 0; i < n; ++i)
      Result[i] = Data[First * n + i];
    return 0;
  }
  const double *s = Positions;
  const INT_ k = find_interval(First, Last, s, x);
  // Queries outside the range take the end value, without extrapolation, and exact hits return the
  // data unchanged. What passes this test lies strictly inside an interval, so h below is
  // positive.
  if (x <= s[k] || x >= s[k + 1]) {
    const INT_ p = x <= s[k] ? k : k + 1;
    for (INT_ i = 0; i < n; ++i)
      Result[i] = Data[p * n + i];
    return 0;
  }
  const double h = s[k + 1] - s[k], t = x - s[k];
  if (Spline_Flag == 0) {
    for (INT_ i = 0; i < n; ++i) {
      const double y0 = Data[k * n + i], y1 = Data[(k + 1) * n + i];
      Result[i] = y0 + (y1 - y0) * t / h;
    }
    return 0;
  }
  if (*Spline_Slot == nullptr)
    if (const int status = egen_spline(First, Last, n, Spline_Slot, Positions, Data); status != 0)
      return status;
  const double *c = *Spline_Slot;
  for (INT_ i = 0; i < n; ++i) {
    const double y0 = Data[k * n + i], y1 = Data[(k + 1) * n + i];
    const double c0 = c[k * n + i], c1 = c[(k + 1) * n + i];
    // The linear term is chosen so that t = h gives y1. With the data 0, 1, 0, 1 at unit steps and
    // x = 0.5, c0 = 0 and c1 = -2 give 0.8333 - 0.0833 = 0.75, where linear interpolation gives
    // 0.5.
    Result[i] = y0 + ((y1 - y0) / h - h * (2.0 * c0 + c1) / 3.0) * t + c0 * t * t +
                ((c1 - c0) / (3.0 * h)) * t * t * t;
  }
  return 0;
}

int egen_intp(INT_ First, INT_ Last, INT_ First_Query, INT_ Last_Query, INT_ Spline_Flag, INT_ n,
              const double *Positions, const double *Data, const double *Query, double *Results)
{
  // One slot serves all queries, so the spline is built at most once. The loop stops at the first
  // error and leaves the later results unwritten.
  double *coef = nullptr;
  int status = 0;
  for (INT_ j = First_Query; j <= Last_Query && status == 0; ++j)
    status = egen_intpi(First, Last, Spline_Flag, n, &coef, Positions, Query[j], Data, Results + j * n);
  ug_free(coef);
  return status;
}

// Derives one spacing per boundary edge, with edges and nodes counted from 1 and the nodes of edge
// j at 2j and 2j+1. Node_Spacing is also an output: a metric, or a single nodal value that is not
// positive, causes all of it to be replaced by mean lengths of the adjoining edges. Allocation
// comes before any such write, so a failure leaves it unchanged. The caller owns *Edge_Spacing.
int egen_df(INT_ Number_of_Bnd_Edges, INT_ Number_of_Dimensions, INT_ Number_of_Nodes,
            const INT_ *Bnd_Edge_Connectivity, double *Node_Spacing, double **Edge_Spacing,
            const double *Node_Metric, const double *Coordinates)
{
  const INT_ nb = Number_of_Bnd_Edges, nd = Number_of_Dimensions, nn = Number_of_Nodes;
  const INT_ *e = Bnd_Edge_Connectivity;
  const double *x = Coordinates;
  *Edge_Spacing = nullptr;
  INT_ error = 0;
  double *df = ug_alloc_array<double>(&error, static_cast<std::size_t>(nb) + 1);
  ug_unique_ptr<INT_> count;
  bool recompute = Node_Metric != nullptr;
  // The negated comparison also catches NaN.
  for (INT_ i = 1; i <= nn && !recompute; ++i)
    recompute = !(Node_Spacing[i] > 0.0);
  if (error == 0 && recompute)
    count.reset(ug_alloc_array<INT_>(&error, static_cast<std::size_t>(nn) + 1));
  if (error != 0) {
    ug_free(df);
    return ug_error(100800, "unable to allocate required memory");
  }
  *Edge_Spacing = df;

  auto length = [&](INT_ j) {
    double q = 0.0;
    for (INT_ i = 0; i < nd; ++i) {
      const double d = x[nd * e[2 * j + 1] + i] - x[nd * e[2 * j] + i];
      q += d * d;
    }
    return std::sqrt(q);
  };
  if (!recompute) {
    for (INT_ j = 1; j <= nb; ++j)
      df[j] = 0.5 * (Node_Spacing[e[2 * j]] + Node_Spacing[e[2 * j + 1]]);
    return 0;
  }

  INT_ *c = count.get();
  for (INT_ i = 1; i <= nn; ++i) {
    Node_Spacing[i] = 0.0;
    c[i] = 0;
  }
  // Sums lengths and counts edges at both end nodes; a node between edges of length 1 and 3 ends
  // up with spacing 2.
  for (INT_ j = 1; j <= nb; ++j) {
    const double len = length(j);
    for (int k = 0; k < 2; ++k) {
      Node_Spacing[e[2 * j + k]] += len;
      ++c[e[2 * j + k]];
    }
  }
  // A node on no edge keeps 0.
  for (INT_ i = 1; i <= nn; ++i)
    if (c[i] > 0)
      Node_Spacing[i] /= c[i];

  // Entries per node of a symmetric metric, stored as the upper triangle row by row.
  const INT_ ms = nd == 2 ? 3 : 6;
  for (INT_ j = 1; j <= nb; ++j) {
    const double len = length(j);
    if (!Node_Metric) {
      df[j] = len;
      continue;
    }
    double v[3] = {0.0, 0.0, 0.0};
    for (INT_ i = 0; i < nd && i < 3; ++i)
      v[i] = x[nd * e[2 * j + 1] + i] - x[nd * e[2 * j] + i];
    auto metric_length = [&](INT_ node) {
      const double *m = Node_Metric + ms * node;
      double q;
      if (nd == 2)
        q = m[0] * v[0] * v[0] + 2.0 * m[1] * v[0] * v[1] + m[2] * v[1] * v[1];
      else
        q = m[0] * v[0] * v[0] + m[3] * v[1] * v[1] + m[5] * v[2] * v[2] +
            2.0 * (m[1] * v[0] * v[1] + m[2] * v[0] * v[2] + m[4] * v[1] * v[2]);
      // Guards the root against a slightly negative quadratic form.
      return std::sqrt(std::max(q, 0.0));
    };
    const double la = metric_length(e[2 * j]), lb = metric_length(e[2 * j + 1]);
    // The spacing is the edge length divided by the logarithmic mean of its two metric lengths, so
    // that an edge of this size has metric length about one. Lengths 1 and 2 give 0.693 len, and 2
    // and 2 give len / 2. Near-equal or vanishing lengths avoid the logarithm, and two zeros fall
    // back to len.
    if (std::fabs(la - lb) <= 0.01 * lb || la < 1e-12 || lb < 1e-12)
      df[j] = la + lb > 0.0 ? 2.0 * len / (la + lb) : len;
    else
      df[j] = len * std::log(la / lb) / (la - lb);
  }
  return 0;
}

// Points are appended after the incoming *Count: they fill *Count + 1 up to the new *Count, with
// s0 first and s1 last. *Count changes only on success, and the caller frees *Output.
int egen_gen(INT_ Mode, INT_ Spline_Flag, INT_ First, INT_ Last, INT_ *Count, const double *Spacing,
             double cdfn, double Ratio, double Scale, double ds0, double ds1, double s0, double s1,
             const double *Positions, double **Output)
{
  *Output = nullptr;
  const bool interp = Mode == 1;
  const INT_ base = *Count > 0 ? *Count : 0;
  SpacingFunction f{Mode, Spline_Flag, First, Last, Spacing, Positions, Scale};

  double mean;
  if (interp) {
    double sum = 0.0;
    for (INT_ k = First; k <= Last; ++k)
      sum += Spacing[k];
    mean = Last >= First ? sum / (Last - First + 1) : 0.0;
  } else {
    mean = 0.5 * (ds0 + ds1);
  }
  if (!(mean > 0.0))
    return spacing_error();

  // Front spacings.
  double dA = ds0 * Scale, dB = ds1 * Scale;
  // In interpolation mode the end spacings come from the data, and ds0 and ds1 are ignored.
  if (interp) {
    if (const int status = f.at(s0, &dA); status != 0)
      return status;
    if (const int status = f.at(s1, &dB); status != 0)
      return status;
  }
  if (!(dA > 0.0) || !(dB > 0.0))
    return spacing_error();
  // Checked before anything is allocated, since the number of march steps and the memory grow with
  // length over spacing.
  if (const int status = egen_check_point_count(s1 - s0, mean * Scale); status != 0)
    return status;

  // A's points go up in the output, B's are kept in the work array and
  // copied down behind them at the end.
  const double estimate = round_count((s1 - s0) / mean);
  INT_ capacity = estimate < 4.0 ? 3 : static_cast<INT_>(std::min(estimate, 6.0e7));
  capacity = std::max(capacity, base + 2);
  INT_ error = 0;
  double *out = ug_alloc_array<double>(&error, static_cast<std::size_t>(capacity) + 1);
  double *work =
      error == 0 ? ug_alloc_array<double>(&error, static_cast<std::size_t>(capacity) + 1) : nullptr;
  if (error != 0) {
    ug_free(out);
    ug_free(work);
    return ug_error(100801, "unable to allocate required memory");
  }
  auto fail = [&](int status) {
    ug_free(out);
    ug_free(work);
    *Output = nullptr;
    return status;
  };

  double sA = s0, sB = s1;
  INT_ nA = 1, nB = 1; // the two end positions
  out[base + 1] = s0;
  work[1] = s1;
  INT_ k = base + 2;
  const double ratio = Ratio;

  // One front's step from position s0f with spacing d0f towards the other
  // front; returns the new position and spacing.
  auto advance = [&](double sf, double df, double direction, double *new_s, double *new_d) -> int {
    double d = df, p = sf;
    const INT_ evaluations = interp ? 20 : 1;
    // The first evaluation steps by the front's own spacing, as d equals df. Later ones average
    // the old and new trial points to damp oscillation, and after 20 the last trial is used even
    // if it still moves.
    for (INT_ eval = 1; eval <= evaluations; ++eval) {
      const double step = log_mean(df, d, d);
      const double c = sf + direction * step;
      const double nw = eval == 1 ? c : 0.5 * (p + c);
      double dn;
      if (interp) {
        if (const int status = f.at(nw, &dn); status != 0)
          return status;
      } else {
        const double span = sA - sB;
        // Linear between the two current fronts, then held within a factor ratio of the old
        // spacing. From 0 towards 1 with spacings 0.1 and 0.2, the first step lands at 0.1 and
        // gets 0.11.
        dn = span != 0.0 ? dB + (nw - sB) * (dA - dB) / span : df;
        dn = std::max(std::min(dn, df * ratio), df / ratio);
      }
      if (!(dn > 0.0))
        return spacing_error();
      const double moved = std::fabs(nw - p);
      p = nw;
      d = dn;
      if (!interp || moved <= 0.001 * d)
        break;
    }
    *new_s = p;
    *new_d = d;
    return 0;
  };

  for (long pass = 0;; ++pass) {
    double nsA = 0.0, ndA = 0.0, nsB = 0.0, ndB = 0.0;
    if (const int status = advance(sA, dA, 1.0, &nsA, &ndA); status != 0)
      return fail(status);
    // A step counts only if the gap left to the other front is at least cdfn new spacings. A moves
    // first, so B's step already sees A's new position. Length 1 at uniform spacing 0.1 with cdfn
    // 0.7 ends with A at 0.5 and B at 0.6, 11 points in all.
    const bool accA = (sB - nsA) - cdfn * ndA >= 0.0;
    if (accA)
      sA = nsA, dA = ndA;
    if (const int status = advance(sB, dB, -1.0, &nsB, &ndB); status != 0)
      return fail(status);
    const bool accB = (nsB - sA) - cdfn * ndB >= 0.0;
    if (accB)
      sB = nsB, dB = ndB;

    double storeA = 0.0, storeB = 0.0;
    bool hasA = accA, hasB = accB;
    if (accA)
      storeA = sA;
    if (accB)
      storeB = sB;
    // A refused step ends the march. The midpoint is added if half the gap exceeds cdfn mean
    // spacings, and goes into the slot of a front that did not move. At spacing 0.1 and cdfn 0.7 a
    // gap of 0.15 gets one (0.075 > 0.07), a gap of 0.13 does not.
    if (!(accA && accB)) {
      const double m = log_mean(dB, dA, std::min(dA, dB));
      const double h = 0.5 * (sA + sB);
      if ((h - sA) - cdfn * m > 0.0) {
        if (accA) {
          hasB = true, storeB = h;
        } else {
          hasA = true, storeA = h;
        }
      }
    }

    // k stays equal to base + nA + nB, so a capacity of k also leaves room in out for B's points
    // at the end.
    const INT_ need = k + (hasA ? 1 : 0) + (hasB ? 1 : 0);
    if (need > capacity) {
      capacity = std::max(need, static_cast<INT_>(round_count(1.25 * capacity)));
      // Each pointer is updated as soon as its own call succeeds, so that fail() releases the
      // current blocks.
      double *o2 = ug_realloc_array<double>(&error, out, static_cast<std::size_t>(capacity) + 1);
      if (error == 0)
        out = o2;
      double *w2 =
          error == 0 ? ug_realloc_array<double>(&error, work, static_cast<std::size_t>(capacity) + 1) : work;
      if (error == 0)
        work = w2;
      if (error != 0)
        return fail(ug_error(100802, "unable to allocate required memory"));
    }
    if (hasA)
      out[base + ++nA] = storeA;
    if (hasB)
      work[++nB] = storeB;
    k = need;

    if (!(accA && accB) || pass + 1 > 99999999)
      break;
  }

  // B's points, made from the end downwards, follow A's in increasing order.
  for (INT_ j = 1; j <= nB; ++j)
    out[base + nA + j] = work[nB - j + 1];
  *Count = k;
  // work is free for scratch use only after B's points have been copied out of it.
  egen_smth(base + 1, k, 10, out, work, 0.5);
  ug_free(work);
  *Output = out;
  return 0;
}

// Searches for the factor Scale at which egen_gen yields exactly Requested points; a larger scale
// gives fewer. *Output must be null or a ug allocation on entry, because it is freed first.
int egen_genn(INT_ Mode, INT_ Spline_Flag, INT_ First, INT_ Last, INT_ Requested, const double *Spacing,
              double cdfn, double Ratio, double ds0, double ds1, double s0, double s1,
              const double *Positions, double **Output)
{
  ug_free(*Output);
  *Output = nullptr;
  const INT_ N = Requested;
  if (N < 2)
    return ug_error(800, "unable to generate edge grid with specified number of nodes");
  const INT_ limit = N >= 1001 ? N : 1000;
  INT_ trials = 0;
  auto trial = [&](double scale, INT_ *points) {
    ug_free(*Output);
    *Output = nullptr;
    INT_ count = 0;
    ++trials;
    const int status = egen_gen(Mode, Spline_Flag, First, Last, &count, Spacing, cdfn, Ratio, scale, ds0, ds1,
                                s0, s1, Positions, Output);
    *points = count;
    return status;
  };

  INT_ n1 = 0;
  if (const int status = trial(1.0, &n1); status != 0)
    return status;
  if (n1 == N)
    return 0;
  // Both bounds are positive, which keeps a long step from driving the scale to zero or below.
  const double lo = 0.001 * N / n1, hi = 1000.0 * N / n1;
  auto limited = [&](double s) { return std::clamp(s, lo, hi); };

  // Bracketing: move the scale until the count changes.
  double step = n1 < N ? -0.1 : 0.1;
  double s_prev = 1.0, s_last = 1.0;
  INT_ k_prev = n1, k_last = n1;
  for (;;) {
    const double s = limited(s_last + step);
    INT_ kn = 0;
    if (const int status = trial(s, &kn); status != 0)
      return status;
    if (kn == N)
      return 0;
    s_last = s;
    k_last = kn;
    // Leaving only on a changed count guarantees a nonzero divisor in the first secant step.
    if (kn != n1)
      break;
    if (trials >= limit)
      return ug_error(800, "unable to generate edge grid with specified number of nodes");
    step *= 2.0;
  }

  // Secant steps, the first from the first trial.
  for (;;) {
    if (trials >= limit)
      return ug_error(800, "unable to generate edge grid with specified number of nodes");
    // If scale 1 gave 20 points and 1.3 gave 16, a request for 18 tries 1.3 + 0.3 * 2 / (-4) =
    // 1.15.
    const double s =
        limited(s_last + (s_last - s_prev) * (N - k_last) / static_cast<double>(k_last - k_prev));
    INT_ kn = 0;
    if (const int status = trial(s, &kn); status != 0)
      return status;
    if (kn == N)
      return 0;
    // Two equal counts in a row leave no slope for another secant step, so the search gives up.
    if (kn == k_last)
      return ug_error(800, "unable to generate edge grid with specified number of nodes");
    s_prev = s_last, k_prev = k_last;
    s_last = s, k_last = kn;
  }
}
