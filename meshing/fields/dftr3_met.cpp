// Three-dimensional metric kernel (see dftr3_met.h for the layouts).
//
// The eigen-decomposition works on the metric divided by its largest entry:
// the roots of the characteristic cubic come from a critical-point test for
// multiple roots, then Newton's method started at the inflection point and a
// deflation to a quadratic; the eigenvectors from cross products of the rows
// of M - lI. The cubic loses the small eigenvalues of a strongly anisotropic
// metric when two of them lie close together (their product, the
// determinant, drowns in the rounding of the large entries) and resolves
// close eigenvalues only to the square root of the rounding. So every
// decomposition is checked against the metric it came from and, where it
// does not reproduce it to working accuracy, redone by cyclic Jacobi
// rotations, which are backward stable for any symmetric matrix.
#include "dftr3_met.h"

#include <cfloat>
#include <cmath>

namespace
{

// Process-wide metric state, alive for the whole process: the eigenvalue
// floor, and the exponent bound of the exponential, fixed from the floor at
// its first call.
struct Dftr3MetState {
  // Must stay positive: the floored eigenvalues go into logarithms and reciprocal square roots.
  double min_eigval_limit_ = 1.0e-100;
  // 0 means not computed yet; with the default floor it becomes |log 1e-100|, about 230.26.
  double max_exp_arg = 0.0;
} g_dftr3;

// Index of (i, j) in the six-double layout m11, m12, m13, m22, m23, m33.
constexpr int sym[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

// Horner form with leading coefficient 1. The solver compares this value with absolute limits,
// which suit coefficients of a metric whose largest entry is 1.
inline double cubic(double x, double a, double b, double c)
{
  return ((x + a) * x + b) * x + c;
}

// Two roots y, z count as one when they agree to 1e-5 relative.
inline bool same_root(double y, double z, double scale)
{
  // The callers pass |y| + |z| as scale, twice the mean size, hence the factor 2. Roots 1 and
  // 1.000001 give 2e-6 < 2e-5 and merge; 1 and 1.0001 give 2e-4 and stay apart.
  return 2.0 * std::fabs(y - z) < 1.0e-5 * scale;
}

inline double sqr(double x)
{
  return x * x;
}

// Normalises v in place; false when it has no direction.
bool normalise(double v[3])
{
  // The negated test also turns away NaN; on failure v is left as it was.
  const double l2 = dftr3_loc_nrmsqr(v);
  if (!(l2 > 0.0) || !std::isfinite(l2))
    return false;
  const double f = 1.0 / std::sqrt(l2);
  v[0] *= f;
  v[1] *= f;
  v[2] *= f;
  return true;
}

void row_of(const DFTR3_Met m, double lambda, int i, double r[3])
{
  for (int j = 0; j < 3; ++j)
    r[j] = m[sym[i][j]] - (i == j ? lambda : 0.0);
}

// Eigenvector of lambda from the longest cross product of two rows of M - lI.
bool cross_rule(const DFTR3_Met m, double lambda, double e[3])
{
  // For a simple eigenvalue the rows of M - lI span the plane perpendicular to its eigenvector, so
  // the cross product of two independent rows points along it. For diag(1, 2, 3) and lambda 3 the
  // rows are (-2,0,0), (0,-1,0) and (0,0,0), and the first two give (0,0,2), normalised to
  // (0,0,1).
  double r1[3], r2[3], r3[3], c1[3], c2[3], c3[3];
  row_of(m, lambda, 0, r1);
  row_of(m, lambda, 1, r2);
  row_of(m, lambda, 2, r3);
  const double l1 = dftr3_loc_cros_nrm(r2, r3, c1);
  const double l2 = dftr3_loc_cros_nrm(r1, r2, c2);
  const double l3 = dftr3_loc_cros_nrm(r1, r3, c3);
  const double *best = c1;
  double lbest = l1;
  // The longest product comes from the most independent pair and suffers least from cancellation.
  // The lengths compared are squared, which does not change their order.
  if (l2 > lbest) {
    best = c2;
    lbest = l2;
  }
  if (l3 > lbest)
    best = c3;
  e[0] = best[0];
  e[1] = best[1];
  e[2] = best[2];
  // For a repeated eigenvalue the rows are parallel and all three products vanish up to rounding,
  // which is why eigenvectors does not use this rule for double roots.
  return normalise(e);
}

// Roots of x^3 + a x^2 + b x + c; returns 0 or the error number, unreported.
INT_ solve_cubic(double r[3], INT_ *type, double a, double b, double c)
{
  // e is the discriminant of the derivative 3x^2 + 2ax + b, and f is the level, relative to
  // (2a)^2, below which the two critical points count as one.
  const double d = 2.0 * a;
  const double e = d * d - 12.0 * b;
  const double f = 1.0e-10 * d * d;

  if (e <= f) {
    // A discriminant clearly below zero means the cubic has no extrema and so cannot have three
    // real roots; within the tolerance the triple root is -a/3. For (x-1)^3, a = -3 and b = 3 give
    // d = -6, e = 0 and x = 1.
    if (std::fabs(e) > f)
      return 2309;
    const double x = -d / 6.0;
    r[0] = r[1] = r[2] = x;
    if (cubic(x, a, b, c) > 1.0e-12)
      return 2308;
    *type = DFTR3_ROOTS_TRIPLE;
    return 0;
  }

  const double se = std::sqrt(e);
  // A double root is a critical point at which the cubic itself vanishes, so both critical points
  // are tried, the larger first. Roots 1, 1, 3 give a = -5, b = 7, c = -3, hence se = 4 and
  // candidates 7/3 and 1; the second fits, and the remaining root is -2 + 5 = 3.
  for (int side = 0; side < 2; ++side) {
    const double g = side == 0 ? (se - d) / 6.0 : (-d - se) / 6.0;
    if (std::fabs(cubic(g, a, b, c)) < 1.0e-15) {
      // The repeated root goes into r[0] and r[1] and the simple one into r[2]; eigenvectors
      // relies on this order for DFTR3_ROOTS_DOUBLE.
      r[0] = r[1] = g;
      r[2] = -2.0 * g - a;
      if (std::fabs(cubic(r[2], a, b, c)) > 1.0e-12)
        return side == 0 ? 2306 : 2307;
      *type = DFTR3_ROOTS_DOUBLE;
      return 0;
    }
  }

  // Newton from the inflection point, keeping the best iterate seen.
  double m = -a / 3.0;
  // At m = -a/3 the derivative 3m^2 + 2am + b reduces to am + b. It is negative here, because e >
  // 0 means a^2 > 3b, so the first Newton step does not divide by zero.
  double dp = a * m + b;
  double pm = cubic(m, a, b, c);
  double best = m;
  double best_p = std::fabs(pm);
  double x = 0.0;
  bool done = false;
  for (int step = 0; step < 100 && !done; ++step) {
    const double t = m - pm / dp;
    const double pt = cubic(t, a, b, c);
    if (std::fabs(pt) < 1.0e-18) {
      x = t;
      done = true;
      break;
    }
    if (std::fabs(pt) < best_p) {
      best = t;
      best_p = std::fabs(pt);
    }
    // Once the steps stall, the best iterate is taken rather than the last, and only if its
    // residual is small enough. The negated comparison makes a NaN residual fail as well.
    if (std::fabs((t - m) / t) < 1.0e-7) {
      if (!(best_p <= 1.0e-12))
        return 2310;
      x = best;
      done = true;
      break;
    }
    dp = (3.0 * t + 2.0 * a) * t + b;
    m = t;
    pm = pt;
  }
  if (!done) {
    if (!(best_p <= 1.0e-12))
      return 2311;
    x = best;
  }

  // Deflation to y^2 + t y + q.
  const double t = x + a;
  // Dividing the cubic by (y - x) leaves these coefficients. For roots 1, 2, 4 (a = -7, b = 14, c
  // = -8) and x = 2, t = -5, q = 4 and u = 9, so w = 1 and v = 4.
  const double q = x * t + b;
  const double u = t * t - 4.0 * q;
  if (std::fabs(u) < 1.0e-10 * t * t) {
    r[0] = r[1] = -0.5 * t;
    r[2] = x;
    *type = DFTR3_ROOTS_DOUBLE;
    return 0;
  }
  // The near-zero case has to be handled first, since rounding can push the discriminant of a
  // double root slightly below zero. What is clearly negative here stands for a complex pair.
  if (u < 0.0)
    return 2312;
  const double su = std::sqrt(u);
  const double w = -0.5 * (t + su);
  const double v = 0.5 * (su - t);
  const double res_w = std::fabs(cubic(w, a, b, c));
  // This is the remainder of the division, equal to the cubic at x, so it can be compared with the
  // other two residuals.
  const double res_x = std::fabs(q * x + c);
  const double res_v = std::fabs(cubic(v, a, b, c));

  // Roots that agree are merged into the one with the smaller residual. A merged pair is then
  // checked against the third root, which may turn a double root into a triple one.
  if (same_root(w, x, std::fabs(w) + std::fabs(x))) {
    const bool take_x = res_x <= res_w;
    const double chosen = take_x ? x : w;
    const double chosen_res = take_x ? res_x : res_w;
    r[0] = r[1] = chosen;
    r[2] = v;
    if (same_root(chosen, v, std::fabs(x) + std::fabs(v))) {
      if (res_v <= chosen_res)
        r[1] = v;
      else
        r[2] = chosen;
      *type = DFTR3_ROOTS_TRIPLE;
    } else {
      *type = DFTR3_ROOTS_DOUBLE;
    }
  } else if (same_root(x, v, std::fabs(x) + std::fabs(v))) {
    r[0] = r[1] = res_v < res_x ? v : x;
    r[2] = w;
    *type = DFTR3_ROOTS_DOUBLE;
  } else if (same_root(w, v, std::fabs(w) + std::fabs(v))) {
    r[0] = r[1] = res_v < res_w ? v : w;
    r[2] = x;
    *type = DFTR3_ROOTS_DOUBLE;
  } else {
    r[0] = w;
    r[1] = x;
    r[2] = v;
    *type = DFTR3_ROOTS_DISTINCT;
  }
  return 0;
}

// Characteristic cubic of M: x^3 + a x^2 + b x + c.
void char_poly(const DFTR3_Met m, double *a, double *b, double *c)
{
  // The coefficients are minus the trace, the sum of the principal 2x2 minors and minus the
  // determinant. For diag(1, 0.5, 0.25) they are -1.75, 0.875 and -0.125.
  double det;
  dftr3_met_det(m, &det);
  *a = -(m[0] + m[3] + m[5]);
  *b = m[0] * m[3] + m[0] * m[5] + m[3] * m[5] - m[1] * m[1] - m[2] * m[2] - m[4] * m[4];
  *c = -det;
}

// Eigenvector rows for eigenvalues of the given type; 0 or the error number.
INT_ eigenvectors(const DFTR3_Met m, const double eig[3], INT_ type, double P[9])
{
  switch (type) {
  case DFTR3_ROOTS_DISTINCT:
    // Two vectors come from their own eigenvalues and the third from their cross product, which
    // makes the rows a right-handed triple.
    if (!cross_rule(m, eig[0], P) || !cross_rule(m, eig[1], P + 3))
      return 2313;
    dftr3_loc_cros(P, P + 3, P + 6);
    return normalise(P + 6) ? 0 : 2313;
  case DFTR3_ROOTS_DOUBLE: {
    // The simple eigenvalue sits in eig[2] and has a well-defined direction, so its vector is
    // found first.
    if (!cross_rule(m, eig[2], P + 6))
      return 2313;
    double r[3][3];
    for (int i = 0; i < 3; ++i)
      row_of(m, eig[2], i, r[i]);
    int k = 2;
    double lk = dftr3_loc_nrmsqr(r[2]);
    for (int i = 1; i >= 0; --i) {
      const double li = dftr3_loc_nrmsqr(r[i]);
      if (li > lk) {
        k = i;
        lk = li;
      }
    }
    P[0] = r[k][0];
    P[1] = r[k][1];
    P[2] = r[k][2];
    if (!normalise(P))
      return 2313;
    dftr3_loc_cros(P + 6, P, P + 3);
    return normalise(P + 3) ? 0 : 2313;
  }
  case DFTR3_ROOTS_TRIPLE:
    // With a triple root each direction is an eigenvector, so the coordinate axes do; i % 4 == 0
    // picks the diagonal entries 0, 4 and 8.
    for (int i = 0; i < 9; ++i)
      P[i] = (i % 4 == 0) ? 1.0 : 0.0;
    return 0;
  default:
    return 2305;
  }
}

// Kept apart from the solvers so that dftr3_met_eigen can try the cubic silently and fall back on
// Jacobi without a message. Status 0 passes through without effect.
void report(INT_ status)
{
  switch (status) {
  case 2305:
    (void)ug_error(2305, "error in eigval type");
    break;
  case 2306:
  case 2307:
  case 2308:
    (void)ug_error(status, "newton method for 3rd order polynomial did not coverge");
    break;
  case 2309:
    (void)ug_error(2309, "newton method for 3rd order polynomial found no real roots");
    break;
  case 2310:
  case 2311:
    (void)ug_error(status, "newton method for 3rd order polynomial did not converge");
    break;
  case 2312:
    (void)ug_error(2312, "newton method for 3rd order polynomial found only one real root");
    break;
  case 2313:
    (void)ug_error(2313, "unable to form metric eigenvectors");
    break;
  default:
    break;
  }
}

// True when (eig, P) reproduces the scaled metric m (largest entry 1) to
// working accuracy: every residual |m e - l e| and every departure of P P'
// from the identity within 1e-13. Roots that the cubic merged (within 1e-5)
// or resolved poorly (close eigenvalues, small ones drowned in rounding)
// fail here.
bool reproduces(const DFTR3_Met m, const double eig[3], const double P[9])
{
  for (int k = 0; k < 3; ++k) {
    double w[3];
    dftr3_met_metvec(m, P + 3 * k, w);
    const double res =
        sqr(w[0] - eig[k] * P[3 * k]) + sqr(w[1] - eig[k] * P[3 * k + 1]) + sqr(w[2] - eig[k] * P[3 * k + 2]);
    // The residual is a squared length, so the limit is 1e-13 squared; the negated form also
    // rejects NaN.
    if (!(res <= 1.0e-26))
      return false;
    // Starting at l = k covers the unit length of each row and each pair of rows once.
    for (int l = k; l < 3; ++l) {
      const double d = dftr3_loc_dot(P + 3 * k, P + 3 * l) - (k == l ? 1.0 : 0.0);
      if (!(std::fabs(d) <= 1.0e-13))
        return false;
    }
  }
  return true;
}

// Cyclic Jacobi rotations on a symmetric 3x3 matrix; eigenvector k is row k
// of P. Converges quadratically; a few sweeps reach rounding.
void jacobi(const DFTR3_Met m, double eig[3], double P[9])
{
  // A is the full matrix being driven to diagonal form, and V gathers the rotations, so its
  // columns end up as the eigenvectors.
  double A[3][3], V[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      A[i][j] = m[sym[i][j]];
      V[i][j] = i == j ? 1.0 : 0.0;
    }
  static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = sqr(A[0][1]) + sqr(A[0][2]) + sqr(A[1][2]);
    const double diag = sqr(A[0][0]) + sqr(A[1][1]) + sqr(A[2][2]);
    // Both sums are of squares, so 1e-36 corresponds to off-diagonal entries about 1e-18 of the
    // diagonal, below double rounding.
    if (off <= 1.0e-36 * diag || off == 0.0)
      break;
    for (const auto &pq : pairs) {
      const int p = pq[0], q = pq[1];
      // Nothing to eliminate, and theta would divide by zero.
      if (A[p][q] == 0.0)
        continue;
      // t is the tangent of the rotation angle that zeroes A[p][q], the smaller root of t^2 + 2
      // theta t - 1 = 0. For the block 2, 1, 2 theta is 0, t is 1 and c = s = 0.7071, which leaves
      // 1 and 3 on the diagonal.
      const double theta = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
      double t;
      // theta * theta would overflow for such values; 1 / (2 theta) is the limit of the general
      // formula.
      if (std::fabs(theta) > 1.0e150)
        t = 0.5 / theta;
      else
        t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
      const double c = 1.0 / std::sqrt(t * t + 1.0);
      const double s = t * c;
      // The columns are rotated first and then the rows of the result. Both passes are needed to
      // keep A symmetric and its eigenvalues unchanged.
      for (int k = 0; k < 3; ++k) {
        const double akp = A[k][p], akq = A[k][q];
        A[k][p] = c * akp - s * akq;
        A[k][q] = s * akp + c * akq;
      }
      for (int k = 0; k < 3; ++k) {
        const double apk = A[p][k], aqk = A[q][k];
        A[p][k] = c * apk - s * aqk;
        A[q][k] = s * apk + c * aqk;
      }
      for (int k = 0; k < 3; ++k) {
        const double vkp = V[k][p], vkq = V[k][q];
        V[k][p] = c * vkp - s * vkq;
        V[k][q] = s * vkp + c * vkq;
      }
    }
  }
  // V is transposed on the way out, because P holds eigenvectors as rows. The eigenvalues come in
  // the order of the diagonal, not sorted.
  for (int k = 0; k < 3; ++k) {
    eig[k] = A[k][k];
    for (int i = 0; i < 3; ++i)
      P[3 * k + i] = V[i][k];
  }
}

// Shared body of the map operations: decomposition with floored eigenvalues.
INT_ floored_eigen(const DFTR3_Met met, double eig[3], double P[9])
{
  const INT_ status = dftr3_met_eigen(met, eig, P);
  if (status)
    return status;
  // Tiny, zero and negative eigenvalues are raised to the floor so that the square roots,
  // reciprocals and logarithms taken by the callers stay finite.
  for (int k = 0; k < 3; ++k)
    if (eig[k] < g_dftr3.min_eigval_limit_)
      eig[k] = g_dftr3.min_eigval_limit_;
  return 0;
}

void map_of(const double eig[3], const double P[9], double map[9])
{
  // Scaling eigenvector row k by sqrt(eig[k]) gives a matrix whose transpose times itself is the
  // metric, so the plain length of map v is the metric length of v. For diag(4, 1, 1) the vector
  // (0.5, 0, 0) gets length 1.
  const double s[3] = {std::sqrt(eig[0]), std::sqrt(eig[1]), std::sqrt(eig[2])};
  dftr3_met_matprod_LP(s, P, map);
}

void mapinv_of(const double eig[3], const double P[9], double mapinv[9])
{
  // P is orthonormal, so its transpose with column k divided by sqrt(eig[k]) is the inverse of the
  // matrix from map_of.
  const double s[3] = {1.0 / std::sqrt(eig[0]), 1.0 / std::sqrt(eig[1]), 1.0 / std::sqrt(eig[2])};
  dftr3_met_matprod_tPL(s, P, mapinv);
}

} // namespace

// ---------------------------------------------------------------------------
// Plain vectors
// ---------------------------------------------------------------------------

double dftr3_loc_dot(const double u[3], const double v[3])
{
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

double dftr3_loc_nrmsqr(const double v[3])
{
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

void dftr3_loc_cros(const double u[3], const double v[3], double w[3])
{
  // The products go through locals so that w may be the same array as u or v.
  const double w0 = u[1] * v[2] - u[2] * v[1];
  const double w1 = u[2] * v[0] - u[0] * v[2];
  const double w2 = u[0] * v[1] - u[1] * v[0];
  w[0] = w0;
  w[1] = w1;
  w[2] = w2;
}

double dftr3_loc_cros_nrm(const double u[3], const double v[3], double w[3])
{
  dftr3_loc_cros(u, v, w);
  // The returned value is the squared length, not the length.
  return std::fabs(dftr3_loc_nrmsqr(w));
}

double dftr3_loc_vol(const double a[3], const double b[3], const double c[3])
{
  // The sign follows the handedness of a, b, c. The value is the volume of the parallelepiped, six
  // times that of the tetrahedron on the same edges.
  double w[3];
  dftr3_loc_cros(b, c, w);
  return dftr3_loc_dot(a, w);
}

// ---------------------------------------------------------------------------
// Metric products and lengths
// ---------------------------------------------------------------------------

void dftr3_met_det(const DFTR3_Met m, double *det)
{
  *det = m[0] * (m[3] * m[5] - m[4] * m[4]) - m[1] * (m[1] * m[5] - m[4] * m[2]) +
         m[2] * (m[1] * m[4] - m[3] * m[2]);
}

void dftr3_met_crd_metvec(const DFTR3_Met m, double *wx, double *wy, double *wz, double vx, double vy,
                          double vz)
{
  *wx = m[0] * vx + m[1] * vy + m[2] * vz;
  *wy = m[1] * vx + m[3] * vy + m[4] * vz;
  *wz = m[2] * vx + m[4] * vy + m[5] * vz;
}

void dftr3_met_metvec(const DFTR3_Met m, const double v[3], double w[3])
{
  double x, y, z;
  dftr3_met_crd_metvec(m, &x, &y, &z, v[0], v[1], v[2]);
  w[0] = x;
  w[1] = y;
  w[2] = z;
}

void dftr3_met_crd_dot(const DFTR3_Met m, double *d, double ux, double uy, double uz, double vx, double vy,
                       double vz)
{
  double wx, wy, wz;
  dftr3_met_crd_metvec(m, &wx, &wy, &wz, vx, vy, vz);
  *d = ux * wx + uy * wy + uz * wz;
}

void dftr3_met_dot(const DFTR3_Met m, const double u[3], const double v[3], double *d)
{
  dftr3_met_crd_dot(m, d, u[0], u[1], u[2], v[0], v[1], v[2]);
}

// The off-diagonal entries are stored once but occur twice in the quadratic form, hence the factor
// 2.
void dftr3_met_crd_lensqr_euc(const DFTR3_Met m, double *q, double dx, double dy, double dz)
{
  *q = m[0] * dx * dx + m[3] * dy * dy + m[5] * dz * dz +
       2.0 * (m[1] * dx * dy + m[2] * dx * dz + m[4] * dy * dz);
}

void dftr3_met_vec_lensqr_euc(const DFTR3_Met m, const double v[3], double *q)
{
  dftr3_met_crd_lensqr_euc(m, q, v[0], v[1], v[2]);
}

void dftr3_met_crd_len_euc(const DFTR3_Met m, double *l, double dx, double dy, double dz)
{
  // The metric must not give a negative square for this vector, or the root is NaN.
  double q;
  dftr3_met_crd_lensqr_euc(m, &q, dx, dy, dz);
  *l = std::sqrt(q);
}

void dftr3_met_vec_len_euc(const DFTR3_Met m, const double v[3], double *l)
{
  dftr3_met_crd_len_euc(m, l, v[0], v[1], v[2]);
}

void dftr3_met_crd_len_rie(const DFTR3_Met met1, const DFTR3_Met met2, double *l1, double *l2, double *len,
                           double dx, double dy, double dz)
{
  double a, b;
  dftr3_met_crd_len_euc(met1, &a, dx, dy, dz);
  dftr3_met_crd_len_euc(met2, &b, dx, dy, dz);
  *l1 = a;
  *l2 = b;
  // With the length scale varying geometrically along the edge, the exact length is the
  // logarithmic mean (a - b) / log(a / b). It tends to 0/0 as a nears b, so close values use the
  // plain average: for 1 and 1.1 that is 1.05 against 1.0492. For 1 and 2 the formula gives
  // 1.4427.
  double l = 0.5 * (a + b);
  // The logarithmic mean of 0 and b > 0 is 0, the limit the formula takes.
  if (l >= 1.0e-12 && std::fabs(a - b) > std::fmax(0.1 * b, 1.0e-12))
    l = (a > 0.0 && b > 0.0) ? (a - b) / std::log(a / b) : 0.0;
  *len = l;
}

void dftr3_met_crd_lensqr_rie(const DFTR3_Met met1, const DFTR3_Met met2, double *q1, double *q2, double *q,
                              double dx, double dy, double dz)
{
  double a, b;
  dftr3_met_crd_lensqr_euc(met1, &a, dx, dy, dz);
  dftr3_met_crd_lensqr_euc(met2, &b, dx, dy, dz);
  *q1 = a;
  *q2 = b;
  // The squared counterpart of the function above, with a and b already squared: a + f + b is
  // (sqrt a + sqrt b)^2 and a - f + b is (sqrt a - sqrt b)^2. The factor 0.25 appears because
  // log(a / b) is twice the log of the length ratio. For 1 and 4 the result is 2.0814, the square
  // of 1.4427.
  const double f = 2.0 * std::sqrt(a * b);
  double r = 0.25 * (a + f + b);
  if (r >= 1.0e-12 && std::fabs(a - f + b) > std::fmax(0.01 * b, 1.0e-12))
    r = (a > 0.0 && b > 0.0) ? (a - f + b) / (0.25 * sqr(std::log(a / b))) : 0.0;
  *q = r;
}

INT_ dftr3_met_cros(const DFTR3_Met met, const double u[3], const double v[3], double w[3])
{
  double eig[3], P[9];
  const INT_ status = floored_eigen(met, eig, P);
  if (status)
    return status;
  double mapinv[9], c[3], det;
  mapinv_of(eig, P, mapinv);
  dftr3_loc_cros(u, v, c);
  dftr3_met_det(met, &det);
  const double f = std::sqrt(det);
  dftr3_met_matvec(mapinv, c, w);
  w[0] *= f;
  w[1] *= f;
  w[2] *= f;
  return 0;
}

double dftr3_met_vol(const DFTR3_Met met, const double a[3], const double b[3], const double c[3])
{
  double det;
  dftr3_met_det(met, &det);
  // Volumes scale with the square root of the determinant, which must not be negative. For diag(4,
  // 4, 4) the factor is 8.
  return std::sqrt(det) * dftr3_loc_vol(a, b, c);
}

INT_ dftr3_met_volmap(const DFTR3_Met met, const double a[3], const double b[3], const double c[3],
                      double *vol)
{
  // Reaches the metric volume by mapping the three vectors instead of using the determinant, so
  // floored eigenvalues enter here. The eigenvectors form a right-handed triple, so the sign of
  // the volume is kept.
  double map[9];
  const INT_ status = dftr3_met_map(met, map);
  if (status)
    return status;
  double ma[3], mb[3], mc[3];
  dftr3_met_matvec(map, a, ma);
  dftr3_met_matvec(map, b, mb);
  dftr3_met_matvec(map, c, mc);
  *vol = dftr3_loc_vol(ma, mb, mc);
  return 0;
}

// ---------------------------------------------------------------------------
// Eigen-decomposition
// ---------------------------------------------------------------------------

INT_ dftr3_met_newton(double roots[3], INT_ *type, double a, double b, double c)
{
  const INT_ status = solve_cubic(roots, type, a, b, c);
  report(status);
  return status;
}

INT_ dftr3_met_eigval(const DFTR3_Met met, double eig[3], INT_ *type)
{
  double a, b, c;
  // The metric is used as given, without the scaling and the Jacobi fallback of dftr3_met_eigen,
  // so the solver's absolute limits apply to the raw entries.
  char_poly(met, &a, &b, &c);
  return dftr3_met_newton(eig, type, a, b, c);
}

INT_ dftr3_met_eigvec(const DFTR3_Met met, const double eig[3], INT_ type, double P[9])
{
  // eig and type must belong together as dftr3_met_newton returns them: for a double root the
  // simple eigenvalue has to be in eig[2].
  const INT_ status = eigenvectors(met, eig, type, P);
  report(status);
  return status;
}

INT_ dftr3_met_eigen(const DFTR3_Met met, double eig[3], double P[9])
{
  double s = 0.0;
  for (int i = 0; i < 6; ++i)
    s = std::fmax(s, std::fabs(met[i]));
  // Returning early also avoids the division by s below.
  if (s == 0.0) {
    // The zero matrix: eigenvalues 0 along the axes.
    eig[0] = eig[1] = eig[2] = 0.0;
    for (int i = 0; i < 9; ++i)
      P[i] = (i % 4 == 0) ? 1.0 : 0.0;
    return 0;
  }
  // fmax passes over a NaN argument, so s alone cannot reveal one; the entries are tested one by
  // one.
  bool finite = std::isfinite(s);
  for (int i = 0; i < 6; ++i)
    finite = finite && std::isfinite(met[i]);

  DFTR3_Met m;
  const double f = 1.0 / s;
  for (int i = 0; i < 6; ++i)
    m[i] = met[i] * f;

  double a, b, c, roots[3], Q[9];
  INT_ type = 0;
  char_poly(m, &a, &b, &c);
  INT_ status = solve_cubic(roots, &type, a, b, c);
  if (status == 0)
    status = eigenvectors(m, roots, type, Q);

  if (status == 0 && reproduces(m, roots, Q)) {
    for (int i = 0; i < 9; ++i)
      P[i] = Q[i];
  } else if (finite) {
    // A cubic that failed or was imprecise is not reported: Jacobi overwrites both the roots and
    // the vectors, and the call succeeds.
    jacobi(m, roots, P);
  } else {
    eig[0] = roots[0];
    eig[1] = roots[1];
    eig[2] = roots[2];
    // The cubic may have returned 0 on input that is not finite, but the caller must still get an
    // error.
    if (status == 0)
      status = 2311;
    report(status);
    return status;
  }
  // Scaling a matrix scales its eigenvalues alike and leaves its eigenvectors as they are, so only
  // the roots are multiplied back.
  eig[0] = roots[0] * s;
  eig[1] = roots[1] * s;
  eig[2] = roots[2] * s;
  return 0;
}

void dftr3_met_eigen_sort(double eig[3], double P[9])
{
  // Orders the eigenvalues from largest to smallest and moves the rows of P with them. Eigenvalues
  // 1, 3, 2 give the order 1, 2, 0 and become 3, 2, 1. An order such as 1, 0, 2 exchanges two rows
  // and so reverses the handedness of P.
  const double l1 = eig[0], l2 = eig[1], l3 = eig[2];
  int order[3];
  if (l1 <= l2) {
    if (l3 < l1) {
      order[0] = 1, order[1] = 0, order[2] = 2;
    } else if (l3 <= l2) {
      order[0] = 1, order[1] = 2, order[2] = 0;
    } else {
      order[0] = 2, order[1] = 1, order[2] = 0;
    }
  } else {
    if (l3 < l2) {
      return;
    } else if (l3 <= l1) {
      order[0] = 0, order[1] = 2, order[2] = 1;
    } else {
      order[0] = 2, order[1] = 0, order[2] = 1;
    }
  }
  const double e[3] = {l1, l2, l3};
  double Q[9];
  for (int i = 0; i < 9; ++i)
    Q[i] = P[i];
  for (int k = 0; k < 3; ++k) {
    eig[k] = e[order[k]];
    for (int j = 0; j < 3; ++j)
      P[3 * k + j] = Q[3 * order[k] + j];
  }
}

double dftr3_get_min_eigval_limit(double *limit)
{
  *limit = g_dftr3.min_eigval_limit_;
  return *limit;
}

void dftr3_set_min_eigval_limit(double limit)
{
  // To affect the exponent bound as well, the floor has to be set before the first
  // dftr3_met_log2met.
  g_dftr3.min_eigval_limit_ = limit;
}

// ---------------------------------------------------------------------------
// Map matrices
// ---------------------------------------------------------------------------

INT_ dftr3_met_map_mapinv(const DFTR3_Met met, double map[9], double mapinv[9])
{
  // One decomposition serves both results; either pointer may be null if that matrix is not
  // wanted.
  double eig[3], P[9];
  const INT_ status = floored_eigen(met, eig, P);
  if (status)
    return status;
  if (map)
    map_of(eig, P, map);
  if (mapinv)
    mapinv_of(eig, P, mapinv);
  return 0;
}

INT_ dftr3_met_map(const DFTR3_Met met, double map[9])
{
  return dftr3_met_map_mapinv(met, map, nullptr);
}

INT_ dftr3_met_mapinv(const DFTR3_Met met, double mapinv[9])
{
  return dftr3_met_map_mapinv(met, nullptr, mapinv);
}

INT_ dftr3_met_map_mapinv_OLD(const DFTR3_Met met, DFTR3_Met S, DFTR3_Met T)
{
  // Gives the symmetric square root S, with S S equal to the floored metric, and its inverse T,
  // both in the six-entry layout. The map of dftr3_met_map is a different root, generally not
  // symmetric.
  double eig[3], P[9];
  const INT_ status = floored_eigen(met, eig, P);
  if (status)
    return status;
  if (S) {
    const double s[3] = {std::sqrt(eig[0]), std::sqrt(eig[1]), std::sqrt(eig[2])};
    dftr3_met_matprod_tPLP(P, s, S);
  }
  if (T) {
    const double s[3] = {1.0 / std::sqrt(eig[0]), 1.0 / std::sqrt(eig[1]), 1.0 / std::sqrt(eig[2])};
    dftr3_met_matprod_tPLP(P, s, T);
  }
  return 0;
}

INT_ dftr3_met_vec_map(const DFTR3_Met met, const double v[3], double w[3])
{
  // The metric is decomposed anew on each call; for many vectors under one metric, dftr3_met_map
  // followed by dftr3_met_matvec does that work once.
  double map[9];
  const INT_ status = dftr3_met_map(met, map);
  if (status)
    return status;
  dftr3_met_matvec(map, v, w);
  return 0;
}

INT_ dftr3_met_crd_map(const DFTR3_Met met, double *wx, double *wy, double *wz, double vx, double vy,
                       double vz)
{
  double map[9];
  const INT_ status = dftr3_met_map(met, map);
  if (status)
    return status;
  dftr3_met_crd_matvec(map, wx, wy, wz, vx, vy, vz);
  return 0;
}

INT_ dftr3_met_vec_mapinv(const DFTR3_Met met, const double v[3], double w[3])
{
  double mapinv[9];
  const INT_ status = dftr3_met_mapinv(met, mapinv);
  if (status)
    return status;
  dftr3_met_matvec(mapinv, v, w);
  return 0;
}

INT_ dftr3_met_crd_mapinv(const DFTR3_Met met, double *wx, double *wy, double *wz, double vx, double vy,
                          double vz)
{
  double mapinv[9];
  const INT_ status = dftr3_met_mapinv(met, mapinv);
  if (status)
    return status;
  dftr3_met_crd_matvec(mapinv, wx, wy, wz, vx, vy, vz);
  return 0;
}

void dftr3_met_getmet(const double eig[3], const double P[9], DFTR3_Met met)
{
  // Undoes dftr3_met_eigen: the sum of eig[k] times the outer product of row k of P with itself.
  dftr3_met_matprod_tPLP(P, eig, met);
}

// ---------------------------------------------------------------------------
// Logarithm, exponential, spacing
// ---------------------------------------------------------------------------

INT_ dftr3_met_met2log(const DFTR3_Met met, DFTR3_Met logmet)
{
  double eig[3], P[9];
  const INT_ status = floored_eigen(met, eig, P);
  if (status)
    return status;
  // The eigenvectors are kept and only the eigenvalues change, so diag(4, 1, 1) becomes
  // diag(1.3863, 0, 0).
  for (int k = 0; k < 3; ++k)
    eig[k] = std::log(std::fabs(eig[k]));
  dftr3_met_matprod_tPLP(P, eig, logmet);
  return 0;
}

INT_ dftr3_met_log2met(const DFTR3_Met logmet, DFTR3_Met met, double map[9], double mapinv[9])
{
  double eig[3], P[9];
  // No floor is applied here, because eigenvalues of a log-metric are rightly negative where the
  // metric's are below 1.
  const INT_ status = dftr3_met_eigen(logmet, eig, P);
  if (status)
    return status;
  if (g_dftr3.max_exp_arg == 0.0)
    g_dftr3.max_exp_arg = std::fabs(std::log(g_dftr3.min_eigval_limit_));
  const double bound = g_dftr3.max_exp_arg;
  // The clamp keeps the exponential from overflowing or vanishing; with the default floor the
  // results lie between 1e-100 and 1e100.
  for (int k = 0; k < 3; ++k)
    eig[k] = std::exp(std::fmin(std::fmax(eig[k], -bound), bound));
  const double lmin = std::fmin(eig[0], std::fmin(eig[1], eig[2]));
  const double lmax = std::fmax(eig[0], std::fmax(eig[1], eig[2]));
  // With nearly equal eigenvalues the directions are ill-determined, so the coordinate axes
  // replace them and the metric comes out diagonal. 0.9801 is 0.99 squared, so the square roots of
  // the eigenvalues differ by less than about 1%.
  if (lmin > 0.9801 * lmax)
    for (int i = 0; i < 9; ++i)
      P[i] = (i % 4 == 0) ? 1.0 : 0.0;
  if (met)
    dftr3_met_matprod_tPLP(P, eig, met);
  if (map)
    map_of(eig, P, map);
  if (mapinv)
    mapinv_of(eig, P, mapinv);
  return 0;
}

INT_ dftr3_logmet(INT_ n, INT_ alloc_count, const DFTR3_Met *met, DFTR3_Met **logmet)
{
  // With alloc_count 0 the array must already hold n + 1 entries, as in the background grid;
  // otherwise it is resized here, and alloc_count must be at least n.
  if (alloc_count > 0) {
    INT_ err = 0;
    *logmet = ug_realloc_array<DFTR3_Met>(&err, *logmet, static_cast<std::size_t>(alloc_count) + 1);
    if (err)
      return ug_error(102306, "unable to allocate required memory");
  }
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ status = dftr3_met_met2log(met[i], (*logmet)[i]);
    if (status)
      return status;
  }
  return 0;
}

double dftr3_met_met2df(const DFTR3_Met met, double *df)
{
  // Sizes along the eigenvectors are 1 / sqrt(eig), and their geometric mean is det^(-1/6). For
  // diag(4, 4, 4) the determinant is 64 and the spacing 0.5.
  double det;
  dftr3_met_det(met, &det);
  const double floor = g_dftr3.min_eigval_limit_;
  // The cube of the eigenvalue floor is the smallest determinant of a floored metric. DBL_MIN
  // takes over when a very small floor makes the cube underflow, so the power below does not see
  // zero.
  const double dmin = std::fmax(floor * floor * floor, DBL_MIN);
  // Written in the negated form so that a NaN determinant is replaced too.
  if (!(det >= dmin))
    det = dmin;
  *df = std::pow(det, -1.0 / 6.0);
  return *df;
}

void dftr3_met_met2df_n(INT_ n, const DFTR3_Met *met, double *df)
{
  for (INT_ i = 1; i <= n; ++i)
    dftr3_met_met2df(met[i], &df[i]);
}

// ---------------------------------------------------------------------------
// General 3x3 matrices
// ---------------------------------------------------------------------------

void dftr3_met_matdet(const double A[9], double *det)
{
  *det = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) +
         A[2] * (A[3] * A[7] - A[4] * A[6]);
}

void dftr3_met_matinv(const double A[9], double B[9], double *det)
{
  double d;
  dftr3_met_matdet(A, &d);
  // A must not be singular; the determinant is handed back so that the caller can judge it.
  const double f = 1.0 / d;
  // The cofactors, transposed and divided by the determinant, are gathered in a local array first,
  // so B may be A.
  const double b[9] = {
      (A[4] * A[8] - A[5] * A[7]) * f, (A[2] * A[7] - A[1] * A[8]) * f, (A[1] * A[5] - A[2] * A[4]) * f,
      (A[5] * A[6] - A[3] * A[8]) * f, (A[0] * A[8] - A[2] * A[6]) * f, (A[2] * A[3] - A[0] * A[5]) * f,
      (A[3] * A[7] - A[4] * A[6]) * f, (A[1] * A[6] - A[0] * A[7]) * f, (A[0] * A[4] - A[1] * A[3]) * f};
  for (int i = 0; i < 9; ++i)
    B[i] = b[i];
  *det = d;
}

void dftr3_met_crd_matvec(const double A[9], double *wx, double *wy, double *wz, double vx, double vy,
                          double vz)
{
  // All three results are formed before the first is stored, so the outputs may overlay A.
  const double x = A[0] * vx + A[1] * vy + A[2] * vz;
  const double y = A[3] * vx + A[4] * vy + A[5] * vz;
  const double z = A[6] * vx + A[7] * vy + A[8] * vz;
  *wx = x;
  *wy = y;
  *wz = z;
}

void dftr3_met_matvec(const double A[9], const double v[3], double w[3])
{
  dftr3_met_crd_matvec(A, &w[0], &w[1], &w[2], v[0], v[1], v[2]);
}

void dftr3_met_matprod_LP(const double eig[3], const double P[9], double out[9])
{
  // Multiplies row k of P by eig[k]. Each entry depends on its own position alone, so out may be
  // P.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      out[3 * k + j] = eig[k] * P[3 * k + j];
}

void dftr3_met_matprod_tPL(const double eig[3], const double P[9], double out[9])
{
  // The transposition reads entries of P that an in-place result would already have overwritten,
  // hence the temporary.
  double o[9];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      o[3 * i + k] = P[3 * k + i] * eig[k];
  for (int i = 0; i < 9; ++i)
    out[i] = o[i];
}

void dftr3_met_matprod_tPLP(const double P[9], const double eig[3], DFTR3_Met met)
{
  // The rows of P are the eigenvectors here. The product is symmetric, so the upper triangle is
  // enough.
  double m[6];
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      m[sym[i][j]] = eig[0] * P[i] * P[j] + eig[1] * P[3 + i] * P[3 + j] + eig[2] * P[6 + i] * P[6 + j];
  for (int i = 0; i < 6; ++i)
    met[i] = m[i];
}

void dftr3_met_matprod_PLtP(const double P[9], const double eig[3], DFTR3_Met met)
{
  // The counterpart for eigenvectors stored as the columns of P.
  double m[6];
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      m[sym[i][j]] = eig[0] * P[3 * i] * P[3 * j] + eig[1] * P[3 * i + 1] * P[3 * j + 1] +
                     eig[2] * P[3 * i + 2] * P[3 * j + 2];
  for (int i = 0; i < 6; ++i)
    met[i] = m[i];
}

void dftr3_met_matprod_SMS(const DFTR3_Met S, const DFTR3_Met M, DFTR3_Met out)
{
  double s[3][3], m[3][3], t[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      s[i][j] = S[sym[i][j]];
      m[i][j] = M[sym[i][j]];
    }
  // Forms t = M S first and S t afterwards. t is in general not symmetric and needs all nine
  // entries, while the final product is, so only its upper triangle is computed.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      t[i][j] = m[i][0] * s[0][j] + m[i][1] * s[1][j] + m[i][2] * s[2][j];
  double o[6];
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      o[sym[i][j]] = s[i][0] * t[0][j] + s[i][1] * t[1][j] + s[i][2] * t[2][j];
  for (int i = 0; i < 6; ++i)
    out[i] = o[i];
}
