// Three-dimensional metric kernel: vector and metric arithmetic, Riemannian
// edge lengths, eigen-decomposition, map matrices, matrix logarithm and
// exponential, and the isotropic spacing of a metric.
//
// A metric (DFTR3_Met) is a symmetric positive definite 3x3 matrix stored as
// six doubles in the order m11, m12, m13, m22, m23, m33. The length of a
// vector v under M is sqrt(v' M v); eigenvalue l with unit eigenvector e asks
// for spacing 1/sqrt(l) along e. A log-metric has the same layout and holds
// the matrix logarithm (same eigenvectors, logarithms of the eigenvalues); it
// is what spacing fields interpolate and average.
//
// Eigenvectors come as a 3x3 matrix P, nine doubles row-major, row k being
// the unit eigenvector of eigenvalue k, so that M = P' diag(l) P. The map
// matrix diag(sqrt l) P takes a physical vector into metric space (where the
// metric is the identity); the inverse map is P' diag(1/sqrt l). Both raise
// every eigenvalue to the eigenvalue floor first (default 1e-100).
//
// Node arrays of metrics are 1-based (entry 0 allocated and ignored), six
// doubles per node, taken through the counted memory of ug.h.
//
// Every function that decomposes a metric returns a status: 0, or the error
// number it has reported through ug_error_message. On a failed decomposition
// its outputs are left unwritten (the eigenvalue output of the decomposition
// itself may hold provisional roots).
//
// State: the eigenvalue floor and the exponent bound of dftr3_met_log2met,
// process-wide, for the life of the process.
#ifndef DFTR3_MET_H
#define DFTR3_MET_H

#include "ug.h"

typedef double DFTR3_Met[6];

// Root types of the characteristic cubic.
enum : INT_ {
  DFTR3_ROOTS_DISTINCT = 1, // three distinct roots
  DFTR3_ROOTS_DOUBLE = 2,   // roots 0 and 1 equal, root 2 simple
  DFTR3_ROOTS_TRIPLE = 3,
};

// ---------------------------------------------------------------------------
// Plain vectors (three doubles)
// ---------------------------------------------------------------------------

double dftr3_loc_dot(const double u[3], const double v[3]);
double dftr3_loc_nrmsqr(const double v[3]);
// w = u x v.
void dftr3_loc_cros(const double u[3], const double v[3], double w[3]);
// w = u x v; returns |w.w| (no square root).
double dftr3_loc_cros_nrm(const double u[3], const double v[3], double w[3]);
// a . (b x c).
double dftr3_loc_vol(const double a[3], const double b[3], const double c[3]);

// ---------------------------------------------------------------------------
// Metric products and lengths
// ---------------------------------------------------------------------------

void dftr3_met_det(const DFTR3_Met met, double *det);
// d = u' M v.
void dftr3_met_dot(const DFTR3_Met met, const double u[3], const double v[3], double *d);
void dftr3_met_crd_dot(const DFTR3_Met met, double *d, double ux, double uy, double uz, double vx, double vy,
                       double vz);
// w = M v.
void dftr3_met_metvec(const DFTR3_Met met, const double v[3], double w[3]);
void dftr3_met_crd_metvec(const DFTR3_Met met, double *wx, double *wy, double *wz, double vx, double vy,
                          double vz);
// q = v' M v and l = sqrt(v' M v).
void dftr3_met_vec_lensqr_euc(const DFTR3_Met met, const double v[3], double *q);
void dftr3_met_crd_lensqr_euc(const DFTR3_Met met, double *q, double dx, double dy, double dz);
void dftr3_met_vec_len_euc(const DFTR3_Met met, const double v[3], double *l);
void dftr3_met_crd_len_euc(const DFTR3_Met met, double *l, double dx, double dy, double dz);

// Riemannian length of the edge vector d between end metrics M1 and M2:
// l1, l2 its lengths under each; len the logarithmic mean of l1 and l2, or
// their arithmetic mean when they differ by at most 10% of l2 (or the mean is
// below 1e-12).
void dftr3_met_crd_len_rie(const DFTR3_Met met1, const DFTR3_Met met2, double *l1, double *l2, double *len,
                           double dx, double dy, double dz);
// The same in squares (thresholds 1% of q2 and 1e-12), without square roots
// of the final value.
void dftr3_met_crd_lensqr_rie(const DFTR3_Met met1, const DFTR3_Met met2, double *q1, double *q2, double *q,
                              double dx, double dy, double dz);

// w = sqrt(det M) (inverse map)(u x v): the metric-space normal of u and v.
[[nodiscard]] INT_ dftr3_met_cros(const DFTR3_Met met, const double u[3], const double v[3], double w[3]);
// sqrt(det M) a.(b x c).
double dftr3_met_vol(const DFTR3_Met met, const double a[3], const double b[3], const double c[3]);
// vol = (A a).((A b) x (A c)) with A the map matrix of M.
[[nodiscard]] INT_ dftr3_met_volmap(const DFTR3_Met met, const double a[3], const double b[3],
                                    const double c[3], double *vol);

// ---------------------------------------------------------------------------
// Eigen-decomposition
// ---------------------------------------------------------------------------

// Eigenvalues (unsorted, not floored) and eigenvector rows P of M. The
// metric is scaled by its largest entry, the characteristic cubic solved
// with dftr3_met_newton and the eigenvectors formed by dftr3_met_eigvec; a
// result that does not reproduce the metric to 1e-13 of its largest entry
// (close or merged eigenvalues, clustered small eigenvalues of a strongly
// anisotropic metric, a failure of the cubic) is replaced by a Jacobi
// decomposition. An all-zero metric gives eigenvalues 0 and P = identity;
// one with a non-finite entry fails with the cubic's error (2306 to 2313).
[[nodiscard]] INT_ dftr3_met_eigen(const DFTR3_Met met, double eig[3], double P[9]);
// Roots of the unscaled characteristic cubic and their root type.
[[nodiscard]] INT_ dftr3_met_eigval(const DFTR3_Met met, double eig[3], INT_ *type);
// Eigenvector rows P of M for eigenvalues of the given root type (2305 for
// an unknown type, 2313 when no eigenvector can be formed).
[[nodiscard]] INT_ dftr3_met_eigvec(const DFTR3_Met met, const double eig[3], INT_ type, double P[9]);
// Roots of x^3 + a x^2 + b x + c and their root type (errors 2306 to 2312).
[[nodiscard]] INT_ dftr3_met_newton(double roots[3], INT_ *type, double a, double b, double c);
// Sorts eigenvalues into non-increasing order; the rows of P move with them.
void dftr3_met_eigen_sort(double eig[3], double P[9]);

// The eigenvalue floor (also returned) and its replacement.
double dftr3_get_min_eigval_limit(double *limit);
void dftr3_set_min_eigval_limit(double limit);

// ---------------------------------------------------------------------------
// Map matrices (nine doubles row-major); a null output skips it
// ---------------------------------------------------------------------------

[[nodiscard]] INT_ dftr3_met_map(const DFTR3_Met met, double map[9]);
[[nodiscard]] INT_ dftr3_met_mapinv(const DFTR3_Met met, double mapinv[9]);
[[nodiscard]] INT_ dftr3_met_map_mapinv(const DFTR3_Met met, double map[9], double mapinv[9]);
// S = P' diag(sqrt l) P and T = P' diag(1/sqrt l) P, as metrics.
[[nodiscard]] INT_ dftr3_met_map_mapinv_OLD(const DFTR3_Met met, DFTR3_Met S, DFTR3_Met T);
// w = (map) v and w = (inverse map) v.
[[nodiscard]] INT_ dftr3_met_vec_map(const DFTR3_Met met, const double v[3], double w[3]);
[[nodiscard]] INT_ dftr3_met_crd_map(const DFTR3_Met met, double *wx, double *wy, double *wz, double vx,
                                     double vy, double vz);
[[nodiscard]] INT_ dftr3_met_vec_mapinv(const DFTR3_Met met, const double v[3], double w[3]);
[[nodiscard]] INT_ dftr3_met_crd_mapinv(const DFTR3_Met met, double *wx, double *wy, double *wz, double vx,
                                        double vy, double vz);

// M = P' diag(l) P.
void dftr3_met_getmet(const double eig[3], const double P[9], DFTR3_Met met);

// ---------------------------------------------------------------------------
// Logarithm, exponential, spacing
// ---------------------------------------------------------------------------

// Log-metric of M: eigenvalues raised to the floor, then their logarithms.
[[nodiscard]] INT_ dftr3_met_met2log(const DFTR3_Met met, DFTR3_Met logmet);
// Metric, map and inverse map (each may be null) of a log-metric. The
// log-eigenvalues are clamped to +-|ln floor| (bound fixed at the first
// call); when the smallest eigenvalue exceeds 0.9801 times the largest the
// eigenvectors are replaced by the axes.
[[nodiscard]] INT_ dftr3_met_log2met(const DFTR3_Met logmet, DFTR3_Met met, double map[9], double mapinv[9]);
// Log-metrics of met[1..n]. With alloc_count != 0, *logmet is first grown (or
// allocated when null) to alloc_count + 1 entries through ug_realloc
// (102306); the caller owns and frees it. Stops at the first failing entry,
// keeping the entries already converted.
[[nodiscard]] INT_ dftr3_logmet(INT_ n, INT_ alloc_count, const DFTR3_Met *met, DFTR3_Met **logmet);
// Isotropic spacing h = det(M)^(-1/6), also returned. A determinant below
// floor^3 (a singular or indefinite metric) is raised to it.
double dftr3_met_met2df(const DFTR3_Met met, double *df);
// df[i] = dftr3_met_met2df(met[i]) for i = 1..n; n <= 0 does nothing.
void dftr3_met_met2df_n(INT_ n, const DFTR3_Met *met, double *df);

// ---------------------------------------------------------------------------
// General 3x3 matrices (nine doubles row-major)
// ---------------------------------------------------------------------------

void dftr3_met_matdet(const double A[9], double *det);
// B = inverse of A by cofactors, det = det A. No test for a zero
// determinant: callers check det before using B.
void dftr3_met_matinv(const double A[9], double B[9], double *det);
void dftr3_met_matvec(const double A[9], const double v[3], double w[3]);
void dftr3_met_crd_matvec(const double A[9], double *wx, double *wy, double *wz, double vx, double vy,
                          double vz);
// diag(l) P, P' diag(l), P' diag(l) P, P diag(l) P' and S M S.
void dftr3_met_matprod_LP(const double eig[3], const double P[9], double out[9]);
void dftr3_met_matprod_tPL(const double eig[3], const double P[9], double out[9]);
void dftr3_met_matprod_tPLP(const double P[9], const double eig[3], DFTR3_Met met);
void dftr3_met_matprod_PLtP(const double P[9], const double eig[3], DFTR3_Met met);
void dftr3_met_matprod_SMS(const DFTR3_Met S, const DFTR3_Met M, DFTR3_Met out);

#endif
