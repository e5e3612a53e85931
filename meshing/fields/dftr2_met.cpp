// Planar metric kernel (see dftr2_met.h for the layouts).
#include "dftr2_met.h"

#include <cfloat>
#include <cmath>

namespace
{

// Process-wide planar metric state, alive for the whole process:
// - the eigenvalue floor and the exponent bound of the exponential (fixed
//   from the floor at its first call);
// - the largest-determinant record (flag 0: nothing recorded);
// - the log-Euclidean interpolation accumulator: count (0 empty, -1
//   switched off, other negatives ask for a reset), weight sum and weighted
//   sum of log-metrics.
struct Dftr2MetState {
  double min_eigval_limit_ = 1.0e-100;
  // Zero doubles as the marker for "not computed yet"; dftr2_met_log2met replaces it on first use.
  double max_exp_arg = 0.0;
  INT_ idetmax_ = 0;
  double detmax_ = 0.0;
  double eigmax_ = 0.0;
  INT_ imetsum_ = 0;
  double wsum_ = 0.0;
  double logmetsum_[3] = {0.0, 0.0, 0.0};
} g_dftr2;

inline double sqr(double x)
{
  return x * x;
}

// |(m11 - m22)^2 + 4 m12^2| below 1e-24: the metric is isotropic.
inline bool isotropic(const DFTR2_Met m)
{
  return std::fabs(sqr(m[0] - m[2]) + 4.0 * sqr(m[1])) < 1.0e-24;
}

// Also sets the count back to 0, so a caller that wants a negative count to survive must store it
// after this call.
void empty_accumulator()
{
  g_dftr2.imetsum_ = 0;
  g_dftr2.wsum_ = 0.0;
  g_dftr2.logmetsum_[0] = g_dftr2.logmetsum_[1] = g_dftr2.logmetsum_[2] = 0.0;
}

// Eigenvalues of m and their type; 0 or 2205, unreported.
INT_ eigenvalues(const DFTR2_Met m, double eig[2], INT_ *type)
{
  // h is the squared gap between the two eigenvalues. As a sum of squares it is non-negative
  // unless an entry is NaN or infinities cancel, and the negated test below is written so that a
  // NaN takes the error branch.
  const double h = sqr(m[0] - m[2]) + 4.0 * sqr(m[1]);
  if (!(h >= 0.0)) {
    *type = 0;
    return 2205;
  }
  const double tr = m[0] + m[2];
  if (std::fabs(h) < 1.0e-24) {
    // Close roots collapse to their mean, which keeps the trace exact and lets the eigenvector
    // step use the axes instead of normalising a near-zero vector.
    eig[0] = eig[1] = 0.5 * tr;
    *type = DFTR2_ROOTS_EQUAL;
  } else {
    // For m = (2, 1, 2), h = 4 and tr = 4, which gives 1 and 3. The order here is algebraic;
    // ordering by magnitude is left to eigenvectors().
    const double sh = std::sqrt(h);
    eig[0] = 0.5 * (tr - sh);
    eig[1] = 0.5 * (tr + sh);
    *type = DFTR2_ROOTS_DISTINCT;
  }
  return 0;
}

// Eigenvector rows; 0, 2206 or 2207, unreported.
INT_ eigenvectors(const DFTR2_Met m, double eig[2], INT_ type, double P[4])
{
  // With equal roots any orthonormal pair serves, so the axes are taken.
  if (type == DFTR2_ROOTS_EQUAL) {
    P[0] = 1.0, P[1] = 0.0, P[2] = 0.0, P[3] = 1.0;
    return 0;
  }
  if (type != DFTR2_ROOTS_DISTINCT)
    return 2207;
  // Solves the first row of (M - eig[1] I) v = 0. For m = (2, 1, 2) and eig[1] = 3 this gives v =
  // (-1, -1), the diagonal direction.
  double vx = -m[1], vy = m[0] - eig[1];
  double l2 = vx * vx + vy * vy;
  // The first row vanishes when the x axis is itself the eigenvector of eig[1], as for m = (1, 0,
  // 0.5) with eig[1] = 1. The second row then gives (0.5, 0), which normalises to (1, 0).
  if (l2 < 1.0e-30) {
    vx = eig[1] - m[2];
    vy = m[1];
    l2 = vx * vx + vy * vy;
    if (l2 < 1.0e-30)
      return 2206;
  }
  const double f = 1.0 / std::sqrt(l2);
  vx *= f;
  vy *= f;
  // v belongs to eig[1], so it becomes row 1 when eig[1] is larger in magnitude. Row 0 is v turned
  // by a quarter turn, which is enough because the eigenvectors of a symmetric matrix are
  // orthogonal.
  if (std::fabs(eig[0]) < std::fabs(eig[1])) {
    P[0] = -vy, P[1] = vx, P[2] = vx, P[3] = vy;
  } else {
    // Reached when a negative root is at least as large in magnitude, for example -3 and 1. v goes
    // to row 0 and the values are exchanged with it, leaving 1, -3; rows and eigenvalues must move
    // together or P' diag(l) P no longer rebuilds M.
    P[0] = vx, P[1] = vy, P[2] = -vy, P[3] = vx;
    const double t = eig[0];
    eig[0] = eig[1];
    eig[1] = t;
  }
  return 0;
}

// Turns a status from the two silent helpers above into a message. Zero falls to the default
// branch, so callers pass their status without testing it, and the result of ug_error is dropped
// because they return the status themselves.
void report(INT_ status)
{
  switch (status) {
  case 2205:
    (void)ug_error(2205, "unable to get eigen values as metric is not diag in IR");
    break;
  case 2206:
    (void)ug_error(2206, "identical eigen values not filtered");
    break;
  case 2207:
    (void)ug_error(2207, "error in eigen value type");
    break;
  default:
    break;
  }
}

// Shared entry of the map and logarithm functions. The comparison is signed, so negative
// eigenvalues are raised to the floor as well as tiny ones, and the square roots, reciprocals and
// logarithms that follow rely on this. Raising can break the order by magnitude: 1, -3 becomes 1,
// floor.
INT_ floored_eigen(const DFTR2_Met met, double eig[2], double P[4])
{
  const INT_ status = dftr2_met_eigen(met, eig, P);
  if (status)
    return status;
  for (int k = 0; k < 2; ++k)
    if (eig[k] < g_dftr2.min_eigval_limit_)
      eig[k] = g_dftr2.min_eigval_limit_;
  return 0;
}

// The product map' map gives back the metric, so the plain length of map v is the metric length of
// v. Eigenvalues must be non-negative; callers pass floored values or exponentials.
void map_of(const double eig[2], const double P[4], double map[4])
{
  const double s[2] = {std::sqrt(eig[0]), std::sqrt(eig[1])};
  dftr2_met_matprod_LP(s, P, map);
}

// Inverts map_of without a matrix inversion: P is orthonormal, so its transpose undoes it and only
// the square roots need reciprocals. Eigenvalues must be positive.
void mapinv_of(const double eig[2], const double P[4], double mapinv[4])
{
  const double s[2] = {1.0 / std::sqrt(eig[0]), 1.0 / std::sqrt(eig[1])};
  dftr2_met_matprod_tPL(s, P, mapinv);
}

} // namespace

// ---------------------------------------------------------------------------
// Plain vectors
// ---------------------------------------------------------------------------

double dftr2_loc_dot(const double u[2], const double v[2])
{
  return u[0] * v[0] + u[1] * v[1];
}

double dftr2_loc_nrmsqr(const double v[2])
{
  return v[0] * v[0] + v[1] * v[1];
}

double dftr2_loc_cros(const double u[2], const double v[2])
{
  return u[0] * v[1] - v[0] * u[1];
}

// No halving takes place: for the unit axes the result is 1, although their triangle covers 0.5.
double dftr2_loc_area(const double u[2], const double v[2])
{
  return dftr2_loc_cros(u, v);
}

// ---------------------------------------------------------------------------
// Metric products and lengths
// ---------------------------------------------------------------------------

void dftr2_met_det(const DFTR2_Met m, double *det)
{
  *det = m[0] * m[2] - m[1] * m[1];
}

void dftr2_met_crd_dot(const DFTR2_Met m, double *d, double ax, double ay, double bx, double by)
{
  *d = m[0] * ax * bx + m[1] * (ax * by + ay * bx) + m[2] * ay * by;
}

void dftr2_met_dot(const DFTR2_Met m, const double u[2], const double v[2], double *d)
{
  dftr2_met_crd_dot(m, d, u[0], u[1], v[0], v[1]);
}

// The components come in by value, so dftr2_met_metvec may write its result over its input vector.
void dftr2_met_crd_metvec(const DFTR2_Met m, double *wx, double *wy, double vx, double vy)
{
  const double x = m[0] * vx + m[1] * vy;
  const double y = m[1] * vx + m[2] * vy;
  *wx = x;
  *wy = y;
}

void dftr2_met_metvec(const DFTR2_Met m, const double v[2], double w[2])
{
  dftr2_met_crd_metvec(m, &w[0], &w[1], v[0], v[1]);
}

void dftr2_met_crd_lensqr_euc(const DFTR2_Met m, double *q, double dx, double dy)
{
  *q = m[0] * dx * dx + 2.0 * m[1] * dx * dy + m[2] * dy * dy;
}

void dftr2_met_vec_lensqr_euc(const DFTR2_Met m, const double v[2], double *q)
{
  dftr2_met_crd_lensqr_euc(m, q, v[0], v[1]);
}

// The square is not tested before the root: a metric that is not positive along (dx, dy) yields
// NaN.
void dftr2_met_crd_len_euc(const DFTR2_Met m, double *l, double dx, double dy)
{
  double q;
  dftr2_met_crd_lensqr_euc(m, &q, dx, dy);
  *l = std::sqrt(q);
}

void dftr2_met_vec_len_euc(const DFTR2_Met m, const double v[2], double *l)
{
  dftr2_met_crd_len_euc(m, l, v[0], v[1]);
}

// The map of a metric scales areas by sqrt(det M). With M = (4, 0, 4) and the unit axes, det = 16
// and the value is 4. The sign still follows the turn from u to v; a negative determinant gives
// NaN, which dftr2_met_q_vlratio tests for.
void dftr2_met_cros(const DFTR2_Met m, const double u[2], const double v[2], double *value)
{
  double det;
  dftr2_met_det(m, &det);
  *value = std::sqrt(det) * dftr2_loc_cros(u, v);
}

void dftr2_met_area(const DFTR2_Met m, const double u[2], const double v[2], double *value)
{
  dftr2_met_cros(m, u, v, value);
}

void dftr2_met_crd_len_rie(const DFTR2_Met met1, const DFTR2_Met met2, double *l1, double *l2, double *len,
                           double dx, double dy)
{
  double a, b;
  dftr2_met_crd_len_euc(met1, &a, dx, dy);
  dftr2_met_crd_len_euc(met2, &b, dx, dy);
  *l1 = a;
  *l2 = b;
  // The arithmetic mean stands unless the lengths differ clearly, since the logarithmic formula
  // tends to 0/0 as a approaches b. For a = 2 and b = 1 the difference 1 exceeds 0.1, so an
  // anisotropic pair gets 1 / ln 2 = 1.443 instead of 1.5.
  double l = 0.5 * (a + b);
  // The logarithmic mean of 0 and b > 0 is 0, the limit the formula takes.
  if (!(isotropic(met1) && isotropic(met2)) && std::fabs(a - b) > std::fmax(0.1 * b, 1.0e-16))
    l = (a > 0.0 && b > 0.0) ? (a - b) / std::log(a / b) : 0.0;
  *len = l;
}

void dftr2_met_crd_lensqr_rie(const DFTR2_Met met1, const DFTR2_Met met2, double *q1, double *q2, double *q,
                              double dx, double dy)
{
  double a, b;
  dftr2_met_crd_lensqr_euc(met1, &a, dx, dy);
  dftr2_met_crd_lensqr_euc(met2, &b, dx, dy);
  *q1 = a;
  *q2 = b;
  // With f = 2 sqrt(ab), a + f + b is the square of the sum of the two lengths and a - f + b the
  // square of their difference, so both means come out squared. For squares 4 and 1, f = 4 and the
  // arithmetic case gives 9 / 4 = 2.25 = 1.5^2; the logarithmic case gives 1 / (0.25 ln(4)^2) =
  // 2.081 = 1.443^2.
  const double f = 2.0 * std::sqrt(a * b);
  double r = 0.25 * (a + f + b);
  if (!(isotropic(met1) && isotropic(met2)) && std::fabs(a - f + b) > std::fmax(0.01 * b, 1.0e-16))
    r = (a > 0.0 && b > 0.0) ? (a - f + b) / (0.25 * sqr(std::log(a / b))) : 0.0;
  *q = r;
}

// ---------------------------------------------------------------------------
// Eigen-decomposition
// ---------------------------------------------------------------------------

INT_ dftr2_met_eigval(const DFTR2_Met met, double eig[2], INT_ *type)
{
  const INT_ status = eigenvalues(met, eig, type);
  report(status);
  return status;
}

// Expects eig and type as dftr2_met_eigval left them for the same metric, because the row order is
// derived from eig[1] being the algebraically larger root.
INT_ dftr2_met_eigvec(const DFTR2_Met met, double eig[2], INT_ type, double P[4])
{
  const INT_ status = eigenvectors(met, eig, type, P);
  report(status);
  return status;
}

INT_ dftr2_met_eigen(const DFTR2_Met met, double eig[2], double P[4])
{
  // The zero matrix must be caught before the division by s.
  const double s = std::fmax(std::fabs(met[0]), std::fmax(std::fabs(met[1]), std::fabs(met[2])));
  if (s == 0.0) {
    // The zero matrix: eigenvalues 0 along the axes.
    eig[0] = eig[1] = 0.0;
    P[0] = 1.0, P[1] = 0.0, P[2] = 0.0, P[3] = 1.0;
    return 0;
  }
  // Scaling makes the absolute thresholds of the helpers relative to the metric. For diag(1e-13,
  // 2e-13), h is 1e-26 and would count as isotropic; scaled to diag(0.5, 1) it is 0.25 and the
  // roots stay distinct. Eigenvectors are unaffected, and the eigenvalues are multiplied back by s
  // below.
  const double f = 1.0 / s;
  const DFTR2_Met m = {met[0] * f, met[1] * f, met[2] * f};
  // Results are built in locals so that the caller's arrays stay untouched when either step fails.
  double e[2], Q[4];
  INT_ type;
  INT_ status = eigenvalues(m, e, &type);
  if (status == 0)
    status = eigenvectors(m, e, type, Q);
  if (status) {
    report(status);
    return status;
  }
  eig[0] = e[0] * s;
  eig[1] = e[1] * s;
  for (int i = 0; i < 4; ++i)
    P[i] = Q[i];
  return 0;
}

double dftr2_get_min_eigval_limit(double *limit)
{
  *limit = g_dftr2.min_eigval_limit_;
  return *limit;
}

// Applies from the next call on to the maps, the logarithm, dftr2_met_met2df and the cap in
// dftr2_met_trv2met. The value is stored unchecked and must be positive, as its logarithm and
// reciprocal are taken.
void dftr2_set_min_eigval_limit(double limit)
{
  g_dftr2.min_eigval_limit_ = limit;
}

// ---------------------------------------------------------------------------
// Map matrices
// ---------------------------------------------------------------------------

INT_ dftr2_met_map_mapinv(const DFTR2_Met met, double map[4], double mapinv[4])
{
  // One decomposition serves both matrices, so asking for them together costs less than two
  // separate calls and guarantees that they belong to the same eigenvectors.
  double eig[2], P[4];
  const INT_ status = floored_eigen(met, eig, P);
  if (status)
    return status;
  if (map)
    map_of(eig, P, map);
  if (mapinv)
    mapinv_of(eig, P, mapinv);
  return 0;
}

INT_ dftr2_met_map(const DFTR2_Met met, double map[4])
{
  return dftr2_met_map_mapinv(met, map, nullptr);
}

INT_ dftr2_met_mapinv(const DFTR2_Met met, double mapinv[4])
{
  return dftr2_met_map_mapinv(met, nullptr, mapinv);
}

INT_ dftr2_met_vec_map(const DFTR2_Met met, const double v[2], double w[2])
{
  double map[4];
  const INT_ status = dftr2_met_map(met, map);
  if (status)
    return status;
  dftr2_met_matvec(map, v, w);
  return 0;
}

INT_ dftr2_met_crd_map(const DFTR2_Met met, double *wx, double *wy, double vx, double vy)
{
  double map[4];
  const INT_ status = dftr2_met_map(met, map);
  if (status)
    return status;
  dftr2_met_crd_matvec(map, wx, wy, vx, vy);
  return 0;
}

INT_ dftr2_met_vec_mapinv(const DFTR2_Met met, const double v[2], double w[2])
{
  double mapinv[4];
  const INT_ status = dftr2_met_mapinv(met, mapinv);
  if (status)
    return status;
  dftr2_met_matvec(mapinv, v, w);
  return 0;
}

INT_ dftr2_met_crd_mapinv(const DFTR2_Met met, double *wx, double *wy, double vx, double vy)
{
  double mapinv[4];
  const INT_ status = dftr2_met_mapinv(met, mapinv);
  if (status)
    return status;
  dftr2_met_crd_matvec(mapinv, wx, wy, vx, vy);
  return 0;
}

void dftr2_met_getmet(const double eig[2], const double P[4], DFTR2_Met met)
{
  dftr2_met_matprod_tPLP(P, eig, met);
}

// ---------------------------------------------------------------------------
// Logarithm, exponential, spacing
// ---------------------------------------------------------------------------

INT_ dftr2_met_met2log(const DFTR2_Met met, DFTR2_Met logmet)
{
  double eig[2], P[4];
  const INT_ status = floored_eigen(met, eig, P);
  if (status)
    return status;
  // The logarithm acts on the eigenvalues only and the same P reassembles the matrix. At the
  // default floor a zero eigenvalue becomes ln(1e-100), about -230.26, instead of minus infinity.
  eig[0] = std::log(std::fabs(eig[0]));
  eig[1] = std::log(std::fabs(eig[1]));
  dftr2_met_matprod_tPLP(P, eig, logmet);
  return 0;
}

INT_ dftr2_met_log2met(const DFTR2_Met logmet, DFTR2_Met met, double map[4])
{
  double eig[2], P[4];
  const INT_ status = dftr2_met_eigen(logmet, eig, P);
  if (status)
    return status;
  if (g_dftr2.max_exp_arg == 0.0)
    g_dftr2.max_exp_arg = std::fabs(std::log(g_dftr2.min_eigval_limit_));
  // The clamp keeps the exponential finite and above zero: with the default floor the bound is
  // about 230.26, so eigenvalues stay between about 1e-100 and 1e100.
  const double bound = g_dftr2.max_exp_arg;
  for (int k = 0; k < 2; ++k)
    eig[k] = std::exp(std::fmin(std::fmax(eig[k], -bound), bound));
  if (met)
    dftr2_met_matprod_tPLP(P, eig, met);
  if (map)
    map_of(eig, P, map);
  return 0;
}

// Nothing compares n with the array size: alloc_count must be at least n when positive, and
// otherwise *logmet must already hold n + 1 entries. The loop stops at the first metric that
// fails, leaving earlier entries converted.
INT_ dftr2_logmet(INT_ n, INT_ alloc_count, const DFTR2_Met *met, DFTR2_Met **logmet)
{
  if (alloc_count > 0) {
    INT_ err = 0;
    *logmet = ug_realloc_array<DFTR2_Met>(&err, *logmet, static_cast<std::size_t>(alloc_count) + 1);
    if (err)
      return ug_error(102206, "unable to allocate required memory");
  }
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ status = dftr2_met_met2log(met[i], (*logmet)[i]);
    if (status)
      return status;
  }
  return 0;
}

// An isotropic metric of spacing h has determinant h^-4, hence the power -1/4: M = (4, 0, 4) gives
// det 16 and spacing 0.5.
double dftr2_met_met2df(const DFTR2_Met met, double *df)
{
  double det;
  dftr2_met_det(met, &det);
  const double floor = g_dftr2.min_eigval_limit_;
  // DBL_MIN takes over when floor * floor underflows, so the power below never sees zero. The
  // negated test also sends negative and NaN determinants to dmin; at the default floor the
  // spacing is thus at most 1e50.
  const double dmin = std::fmax(floor * floor, DBL_MIN);
  if (!(det >= dmin))
    det = dmin;
  *df = std::pow(det, -0.25);
  return *df;
}

void dftr2_met_met2df_n(INT_ n, const DFTR2_Met *met, double *df)
{
  for (INT_ i = 1; i <= n; ++i)
    dftr2_met_met2df(met[i], &df[i]);
}

// ---------------------------------------------------------------------------
// General 2x2 matrices
// ---------------------------------------------------------------------------

void dftr2_met_matdet(const double A[4], double *det)
{
  *det = A[0] * A[3] - A[1] * A[2];
}

void dftr2_met_matinv(const double A[4], double B[4], double *det)
{
  double d;
  dftr2_met_matdet(A, &d);
  const double f = 1.0 / d;
  // The inverse is completed in a local before B is written, so B may be the same array as A.
  const double b[4] = {A[3] * f, -A[1] * f, -A[2] * f, A[0] * f};
  for (int i = 0; i < 4; ++i)
    B[i] = b[i];
  *det = d;
}

void dftr2_met_crd_matvec(const double A[4], double *wx, double *wy, double vx, double vy)
{
  const double x = A[0] * vx + A[1] * vy;
  const double y = A[2] * vx + A[3] * vy;
  *wx = x;
  *wy = y;
}

void dftr2_met_matvec(const double A[4], const double v[2], double w[2])
{
  dftr2_met_crd_matvec(A, &w[0], &w[1], v[0], v[1]);
}

void dftr2_met_matprod_LP(const double eig[2], const double P[4], double out[4])
{
  out[0] = eig[0] * P[0];
  out[1] = eig[0] * P[1];
  out[2] = eig[1] * P[2];
  out[3] = eig[1] * P[3];
}

void dftr2_met_matprod_tPL(const double eig[2], const double P[4], double out[4])
{
  // The transpose exchanges entries 1 and 2, so the local copy is needed when out is the same
  // array as P.
  const double o[4] = {P[0] * eig[0], P[2] * eig[1], P[1] * eig[0], P[3] * eig[1]};
  for (int i = 0; i < 4; ++i)
    out[i] = o[i];
}

// Here the eigenvectors are the rows of P, as dftr2_met_eigen delivers them. The sums are finished
// before met is written.
void dftr2_met_matprod_tPLP(const double P[4], const double eig[2], DFTR2_Met met)
{
  const double m11 = eig[0] * P[0] * P[0] + eig[1] * P[2] * P[2];
  const double m12 = eig[0] * P[0] * P[1] + eig[1] * P[2] * P[3];
  const double m22 = eig[0] * P[1] * P[1] + eig[1] * P[3] * P[3];
  met[0] = m11;
  met[1] = m12;
  met[2] = m22;
}

// The counterpart for eigenvectors stored as the columns of P; fed with rows from dftr2_met_eigen
// it would in general build a different matrix.
void dftr2_met_matprod_PLtP(const double P[4], const double eig[2], DFTR2_Met met)
{
  const double m11 = eig[0] * P[0] * P[0] + eig[1] * P[1] * P[1];
  const double m12 = eig[0] * P[0] * P[2] + eig[1] * P[1] * P[3];
  const double m22 = eig[0] * P[2] * P[2] + eig[1] * P[3] * P[3];
  met[0] = m11;
  met[1] = m12;
  met[2] = m22;
}

void dftr2_met_matprod_SMS(const DFTR2_Met S, const DFTR2_Met M, DFTR2_Met out)
{
  // T = M S, then S T (both symmetric, so the product is too).
  const double t11 = M[0] * S[0] + M[1] * S[1];
  const double t12 = M[0] * S[1] + M[1] * S[2];
  const double t21 = M[1] * S[0] + M[2] * S[1];
  const double t22 = M[1] * S[1] + M[2] * S[2];
  const double o11 = S[0] * t11 + S[1] * t21;
  const double o12 = S[0] * t12 + S[1] * t22;
  const double o22 = S[1] * t12 + S[2] * t22;
  out[0] = o11;
  out[1] = o12;
  out[2] = o22;
}

// ---------------------------------------------------------------------------
// Largest determinant
// ---------------------------------------------------------------------------

void dftr2_met_detmax(INT_ n, const DFTR2_Met *met)
{
  // Starting from 0 keeps the square root below real when every determinant is negative, and fmax
  // passes over NaN determinants. An empty set still marks the record as present, with zeros.
  double dmax = 0.0;
  for (INT_ i = 1; i <= n; ++i) {
    double det;
    dftr2_met_det(met[i], &det);
    dmax = std::fmax(dmax, det);
  }
  g_dftr2.idetmax_ = 1;
  g_dftr2.detmax_ = dmax;
  g_dftr2.eigmax_ = std::sqrt(dmax);
}

double dftr2_met_get_detmax(double *detmax, double *eigmax)
{
  if (g_dftr2.idetmax_ == 0) {
    *detmax = 0.0;
    *eigmax = 0.0;
  } else {
    *detmax = g_dftr2.detmax_;
    *eigmax = g_dftr2.eigmax_;
  }
  return *eigmax;
}

void dftr2_met_detmax_data(INT_ *flag, double *detmax, double *eigmax)
{
  // A positive flag is stored as given and handed back by a later call with flag 0, so a record
  // read out this way can be put back unchanged.
  if (*flag > 0) {
    g_dftr2.idetmax_ = *flag;
    g_dftr2.detmax_ = *detmax;
    g_dftr2.eigmax_ = *eigmax;
  } else if (*flag < 0) {
    g_dftr2.idetmax_ = 0;
    g_dftr2.detmax_ = 0.0;
    g_dftr2.eigmax_ = 0.0;
    *detmax = 0.0;
    *eigmax = 0.0;
  } else if (g_dftr2.idetmax_ == 0) {
    *detmax = 0.0;
    *eigmax = 0.0;
  } else {
    *flag = g_dftr2.idetmax_;
    *detmax = g_dftr2.detmax_;
    *eigmax = g_dftr2.eigmax_;
  }
}

// ---------------------------------------------------------------------------
// Interpolation accumulator
// ---------------------------------------------------------------------------

INT_ dftr2_met_eval_interpol(const DFTR2_Met logmet, const DFTR2_Met met, double weight)
{
  DFTR2_Met L;
  if (logmet) {
    L[0] = logmet[0], L[1] = logmet[1], L[2] = logmet[2];
  } else {
    // The conversion comes before the test of the count, so a metric that cannot be decomposed
    // reports its error even while accumulation is switched off.
    const INT_ status = dftr2_met_met2log(met, L);
    if (status)
      return status;
  }
  INT_ &count = g_dftr2.imetsum_;
  if (count == -1)
    return 0;
  // The call that meets a count of -2 or lower only resets the accumulator and its own
  // contribution is lost; the next call is the first to be added.
  if (count < 0) {
    empty_accumulator();
    return 0;
  }
  if (count == 0) {
    g_dftr2.wsum_ = 0.0;
    g_dftr2.logmetsum_[0] = g_dftr2.logmetsum_[1] = g_dftr2.logmetsum_[2] = 0.0;
  }
  ++count;
  // Summing logarithms makes the result a weighted geometric mean. M = (1, 0, 1) and (16, 0, 16)
  // with weight 0.5 each average to (4, 0, 4), so spacings 1 and 0.25 give 0.5. Weights need not
  // sum to one, as the total is divided out on reading.
  g_dftr2.wsum_ += weight;
  for (int i = 0; i < 3; ++i)
    g_dftr2.logmetsum_[i] += weight * L[i];
  return 0;
}

INT_ dftr2_met_get_eval_interpol(DFTR2_Met met, DFTR2_Met logmet, double map[4])
{
  // Only the sums are cleared here; the count is kept, so an accumulator switched off with -1
  // stays off after this error.
  if (g_dftr2.imetsum_ <= 0) {
    g_dftr2.wsum_ = 0.0;
    g_dftr2.logmetsum_[0] = g_dftr2.logmetsum_[1] = g_dftr2.logmetsum_[2] = 0.0;
    return ug_error(2203, "no data set for metric interpolation");
  }
  // Weights that cancel leave no mean to take.
  if (!(std::fabs(g_dftr2.wsum_) > 0.0)) {
    empty_accumulator();
    return ug_error(2203, "no data set for metric interpolation");
  }
  const double f = 1.0 / g_dftr2.wsum_;
  const DFTR2_Met mean = {g_dftr2.logmetsum_[0] * f, g_dftr2.logmetsum_[1] * f, g_dftr2.logmetsum_[2] * f};
  // If this step fails the function returns before emptying, so the sums remain in place.
  const INT_ status = dftr2_met_log2met(mean, met, map);
  if (status)
    return status;
  if (logmet) {
    logmet[0] = mean[0];
    logmet[1] = mean[1];
    logmet[2] = mean[2];
  }
  empty_accumulator();
  return 0;
}

void dftr2_met_eval_interpol_data(INT_ *count, double *weight_sum, double logmet_sum[3])
{
  if (*count > 0) {
    g_dftr2.imetsum_ = *count;
    g_dftr2.wsum_ = *weight_sum;
    for (int i = 0; i < 3; ++i)
      g_dftr2.logmetsum_[i] = logmet_sum[i];
  } else if (*count < 0) {
    // Emptying must come first, because it sets the count to 0 and would wipe out the negative
    // value stored next.
    empty_accumulator();
    g_dftr2.imetsum_ = *count;
  } else if (g_dftr2.imetsum_ == 0) {
    // The caller's weight_sum and logmet_sum are not written in this case; the count of 0 tells it
    // that there is nothing to read.
    empty_accumulator();
  } else {
    *count = g_dftr2.imetsum_;
    *weight_sum = g_dftr2.wsum_;
    for (int i = 0; i < 3; ++i)
      logmet_sum[i] = g_dftr2.logmetsum_[i];
  }
}

// ---------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------

void dftr2_met_q_vlratio(const DFTR2_Met met, double *q, double x1, double y1, double x2, double y2,
                         double x3, double y3)
{
  const double e1[2] = {x2 - x1, y2 - y1};
  const double e2[2] = {x3 - x1, y3 - y1};
  const double e3[2] = {x3 - x2, y3 - y2};
  // l1 to l3 are squared edge lengths and area is twice the triangle's area, both in the metric,
  // so the ratio does not change with size. For M = (1, 0, 1), the triangle (0,0), (1,0), (0,1)
  // gives (1 + 2 + 1) * 0.288675 / 1 = 1.155, while a unit equilateral one gives 3 * 0.288675 /
  // 0.866025 = 1.
  double l1, l2, l3, area;
  dftr2_met_vec_lensqr_euc(met, e1, &l1);
  dftr2_met_vec_lensqr_euc(met, e2, &l2);
  dftr2_met_vec_lensqr_euc(met, e3, &l3);
  dftr2_met_area(met, e1, e2, &area);
  // A triangle without area is the worst there is.
  if (area == 0.0 || std::isnan(area))
    *q = DBL_MAX;
  else
    *q = (l1 + l2 + l3) * 0.28867513459481 / area;
}

void dftr2_met_trv2met(const double trv[3], DFTR2_Met met, double s)
{
  const double vx = trv[0], vy = trv[1], r = trv[2];
  // Row 0 is the direction across (vx, vy) and row 1 the direction itself, matching the order of
  // eig below. The rows are not normalised here, so trv must carry a unit vector.
  const double P[4] = {-vy, vx, vx, vy};
  const double cap = 1.0 / g_dftr2.min_eigval_limit_;
  const double s2 = s * s;
  // An eigenvalue is one over the squared spacing: s = 0.5 and r = 2 give 4 and 16, meaning
  // spacing 0.5 across and 0.25 along. The negated test in the loop also caps the infinity from s
  // = 0 and the NaN from s = 0 with r = 0.
  double eig[2] = {1.0 / s2, r * r / s2};
  for (double &e : eig)
    if (!(e <= cap))
      e = cap;
  dftr2_met_matprod_tPLP(P, eig, met);
}
