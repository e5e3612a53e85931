// Planar metric kernel: the two-dimensional twin of dftr3_met.h, with a
// closed-form eigen-decomposition, plus the largest metric determinant of a
// node set, an accumulator that averages metrics through their logarithms,
// a triangle shape measure and a metric built from a direction.
//
// A metric (DFTR2_Met) is three doubles m11, m12, m22; a log-metric has the
// same layout. Eigenvectors: P, four doubles row-major, row k the unit
// eigenvector of eigenvalue k, M = P' diag(l) P. Map diag(sqrt l) P and
// inverse map P' diag(1/sqrt l), four doubles row-major, both with every
// eigenvalue first raised to the eigenvalue floor (default 1e-100). Node
// arrays are 1-based (entry 0 allocated and ignored), three doubles per node.
//
// Functions that decompose a metric return 0 or the error number they have
// reported through ug_error_message; on failure their outputs are unwritten.
//
// State (process-wide, for the life of the process, separate from the
// three-dimensional kernel's): the eigenvalue floor, the exponent bound of
// dftr2_met_log2met, the largest-determinant record and the interpolation
// accumulator.
#ifndef DFTR2_MET_H
#define DFTR2_MET_H

#include "ug.h"

typedef double DFTR2_Met[3];

// Root types of the planar decomposition.
enum : INT_ {
  DFTR2_ROOTS_DISTINCT = 1,
  DFTR2_ROOTS_EQUAL = 2,
};

// ---------------------------------------------------------------------------
// Plain vectors (two doubles)
// ---------------------------------------------------------------------------

double dftr2_loc_dot(const double u[2], const double v[2]);
double dftr2_loc_nrmsqr(const double v[2]);
// u.x v.y - v.x u.y: twice the signed area of the triangle spanned by u, v.
double dftr2_loc_cros(const double u[2], const double v[2]);
double dftr2_loc_area(const double u[2], const double v[2]);

// ---------------------------------------------------------------------------
// Metric products and lengths
// ---------------------------------------------------------------------------

void dftr2_met_det(const DFTR2_Met met, double *det);
void dftr2_met_dot(const DFTR2_Met met, const double u[2], const double v[2], double *d);
void dftr2_met_crd_dot(const DFTR2_Met met, double *d, double ax, double ay, double bx, double by);
void dftr2_met_metvec(const DFTR2_Met met, const double v[2], double w[2]);
void dftr2_met_crd_metvec(const DFTR2_Met met, double *wx, double *wy, double vx, double vy);
void dftr2_met_vec_lensqr_euc(const DFTR2_Met met, const double v[2], double *q);
void dftr2_met_crd_lensqr_euc(const DFTR2_Met met, double *q, double dx, double dy);
void dftr2_met_vec_len_euc(const DFTR2_Met met, const double v[2], double *l);
void dftr2_met_crd_len_euc(const DFTR2_Met met, double *l, double dx, double dy);
// sqrt(det M) (u x v): twice the signed area in metric space.
void dftr2_met_cros(const DFTR2_Met met, const double u[2], const double v[2], double *value);
void dftr2_met_area(const DFTR2_Met met, const double u[2], const double v[2], double *value);

// Riemannian length of (dx, dy) between end metrics M1 and M2: the arithmetic
// mean of l1 and l2 when both metrics are isotropic or l1, l2 differ by at
// most max(10% of l2, 1e-16), else their logarithmic mean.
void dftr2_met_crd_len_rie(const DFTR2_Met met1, const DFTR2_Met met2, double *l1, double *l2, double *len,
                           double dx, double dy);
// The same in squares (1% of q2).
void dftr2_met_crd_lensqr_rie(const DFTR2_Met met1, const DFTR2_Met met2, double *q1, double *q2, double *q,
                              double dx, double dy);

// ---------------------------------------------------------------------------
// Eigen-decomposition
// ---------------------------------------------------------------------------

// Eigenvalues (in non-decreasing order of magnitude) and eigenvector rows of
// M, in closed form on M divided by its largest entry. The zero metric gives
// eigenvalues 0 and P = identity.
[[nodiscard]] INT_ dftr2_met_eigen(const DFTR2_Met met, double eig[2], double P[4]);
// Eigenvalues of the unscaled metric and their type (0 with error 2205).
[[nodiscard]] INT_ dftr2_met_eigval(const DFTR2_Met met, double eig[2], INT_ *type);
// Eigenvector rows for eigenvalues of the given type; may exchange eig[0]
// and eig[1] so that they leave ordered by magnitude (2206, 2207).
[[nodiscard]] INT_ dftr2_met_eigvec(const DFTR2_Met met, double eig[2], INT_ type, double P[4]);

double dftr2_get_min_eigval_limit(double *limit);
void dftr2_set_min_eigval_limit(double limit);

// ---------------------------------------------------------------------------
// Map matrices (four doubles row-major); a null output skips it
// ---------------------------------------------------------------------------

[[nodiscard]] INT_ dftr2_met_map(const DFTR2_Met met, double map[4]);
[[nodiscard]] INT_ dftr2_met_mapinv(const DFTR2_Met met, double mapinv[4]);
[[nodiscard]] INT_ dftr2_met_map_mapinv(const DFTR2_Met met, double map[4], double mapinv[4]);
[[nodiscard]] INT_ dftr2_met_vec_map(const DFTR2_Met met, const double v[2], double w[2]);
[[nodiscard]] INT_ dftr2_met_crd_map(const DFTR2_Met met, double *wx, double *wy, double vx, double vy);
[[nodiscard]] INT_ dftr2_met_vec_mapinv(const DFTR2_Met met, const double v[2], double w[2]);
[[nodiscard]] INT_ dftr2_met_crd_mapinv(const DFTR2_Met met, double *wx, double *wy, double vx, double vy);
// M = P' diag(l) P.
void dftr2_met_getmet(const double eig[2], const double P[4], DFTR2_Met met);

// ---------------------------------------------------------------------------
// Logarithm, exponential, spacing
// ---------------------------------------------------------------------------

[[nodiscard]] INT_ dftr2_met_met2log(const DFTR2_Met met, DFTR2_Met logmet);
// Metric and map (each may be null) of a log-metric; log-eigenvalues clamped
// to +-|ln floor| (bound fixed at the first call).
[[nodiscard]] INT_ dftr2_met_log2met(const DFTR2_Met logmet, DFTR2_Met met, double map[4]);
// Log-metrics of met[1..n]; with alloc_count > 0 *logmet is first grown (or
// allocated) to alloc_count + 1 entries (102206). The caller frees it.
[[nodiscard]] INT_ dftr2_logmet(INT_ n, INT_ alloc_count, const DFTR2_Met *met, DFTR2_Met **logmet);
// h = det(M)^(-1/4), also returned; a determinant below floor^2 is raised to it.
double dftr2_met_met2df(const DFTR2_Met met, double *df);
void dftr2_met_met2df_n(INT_ n, const DFTR2_Met *met, double *df);

// ---------------------------------------------------------------------------
// General 2x2 matrices (four doubles row-major)
// ---------------------------------------------------------------------------

void dftr2_met_matdet(const double A[4], double *det);
// B = inverse of A, det = det A; no test for a zero determinant.
void dftr2_met_matinv(const double A[4], double B[4], double *det);
void dftr2_met_matvec(const double A[4], const double v[2], double w[2]);
void dftr2_met_crd_matvec(const double A[4], double *wx, double *wy, double vx, double vy);
void dftr2_met_matprod_LP(const double eig[2], const double P[4], double out[4]);
void dftr2_met_matprod_tPL(const double eig[2], const double P[4], double out[4]);
void dftr2_met_matprod_tPLP(const double P[4], const double eig[2], DFTR2_Met met);
void dftr2_met_matprod_PLtP(const double P[4], const double eig[2], DFTR2_Met met);
void dftr2_met_matprod_SMS(const DFTR2_Met S, const DFTR2_Met M, DFTR2_Met out);

// ---------------------------------------------------------------------------
// Largest determinant of a node set
// ---------------------------------------------------------------------------

// Records max(0, det met[i]) over i = 1..n and its square root.
void dftr2_met_detmax(INT_ n, const DFTR2_Met *met);
// The recorded values (0 and 0 when nothing is recorded); returns eigmax.
double dftr2_met_get_detmax(double *detmax, double *eigmax);
// flag > 0 stores the given values; flag < 0 clears the record and zeroes
// both values; flag 0 copies the record out (zeros when nothing recorded).
void dftr2_met_detmax_data(INT_ *flag, double *detmax, double *eigmax);

// ---------------------------------------------------------------------------
// Log-Euclidean interpolation accumulator (one per process)
// ---------------------------------------------------------------------------

// Adds weight * log-metric (computed from met when logmet is null). An
// accumulator switched off (count -1) ignores it; another negative count
// empties the accumulator and adds nothing.
[[nodiscard]] INT_ dftr2_met_eval_interpol(const DFTR2_Met logmet, const DFTR2_Met met, double weight);
// The weighted mean as metric, log-metric and map (the last two may be null),
// then the accumulator is emptied. 2203 when nothing was added or the
// weights sum to zero.
[[nodiscard]] INT_ dftr2_met_get_eval_interpol(DFTR2_Met met, DFTR2_Met logmet, double map[4]);
// count > 0 stores the given state; count < 0 sets that count with empty sums
// (-1 switches accumulation off); count 0 copies the state out, or empties
// the sums when nothing was added.
void dftr2_met_eval_interpol_data(INT_ *count, double *weight_sum, double logmet_sum[3]);

// ---------------------------------------------------------------------------
// Builders for the planar mesher
// ---------------------------------------------------------------------------

// Shape measure of triangle (x1,y1), (x2,y2), (x3,y3) in metric M: 1 for a
// triangle equilateral in M, larger is worse, negative when inverted; a
// triangle of zero area gives DBL_MAX.
void dftr2_met_q_vlratio(const DFTR2_Met met, double *q, double x1, double y1, double x2, double y2,
                         double x3, double y3);
// Metric with spacing s across the unit direction (vx, vy) and s / r along
// it, trv = (vx, vy, r). Eigenvalues are capped at 1 / floor.
void dftr2_met_trv2met(const double trv[3], DFTR2_Met met, double s);

#endif
