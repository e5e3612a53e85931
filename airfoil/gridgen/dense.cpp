// Small dense solvers of the panel method: Gaussian elimination with the
// pivot rows scaled during the exchange (gaussn), and Crout's LU
// decomposition with implicit pivoting and its substitution step (ludcmp,
// baksub; W. H. Press et al., Numerical Recipes, section 2.3).
#include "panel.h"

#include <cmath>

namespace
{

// /lucom/: reciprocal of each row's largest magnitude, kept between calls.
struct LuWork {
  // Filled again for rows 1 to n by each ludcmp call and not read by baksub. Its size is the
  // reason ludcmp refuses n above NVMAX.
  double VV[NVMAX];
};
LuWork lu_work;

} // namespace

// Solves for nrs right-hand sides at once, leaving the solutions in r and destroying z. Both
// arrays are stored by column with the same leading dimension ldim, which must not be below neq.
int gaussn(int ldim, int neq, double *z, double *r, int nrs)
{
  if (neq < 1)
    return AF_OK;
  auto Z = [&](int i, int j) -> double & { return z[(i - 1) + static_cast<long>(ldim) * (j - 1)]; };
  auto R = [&](int i, int j) -> double & { return r[(i - 1) + static_cast<long>(ldim) * (j - 1)]; };
  auto singular = [] {
    af_message("GAUSSN: Singular matrix");
    return AF_STOP;
  };
  for (int kcol = 1; kcol <= neq - 1; ++kcol) {
    int kpiv = kcol;
    for (int n = kcol + 1; n <= neq; ++n)
      if (std::fabs(Z(n, kcol)) > std::fabs(Z(kpiv, kcol)))
        kpiv = n;
    if (Z(kpiv, kcol) == 0.0 || !std::isfinite(Z(kpiv, kcol)))
      return singular();
    const double rpiv = 1.0 / Z(kpiv, kcol);
    // The old diagonal entry becomes the multiplier of the exchanged row. Z(kcol, kcol) itself is
    // not set to 1, since nothing reads it again.
    Z(kpiv, kcol) = Z(kcol, kcol);
    // Exchange the pivot row into place, scaling it by the pivot.
    for (int l = kcol + 1; l <= neq; ++l) {
      // Writing t back last also scales the row correctly when kpiv equals kcol and no exchange
      // takes place.
      const double t = Z(kpiv, l) * rpiv;
      Z(kpiv, l) = Z(kcol, l);
      Z(kcol, l) = t;
    }
    for (int l = 1; l <= nrs; ++l) {
      const double t = R(kpiv, l) * rpiv;
      R(kpiv, l) = R(kcol, l);
      R(kcol, l) = t;
    }
    for (int k = kcol + 1; k <= neq; ++k) {
      const double fmul = Z(k, kcol);
      for (int l = kcol + 1; l <= neq; ++l)
        Z(k, l) -= fmul * Z(kcol, l);
      for (int l = 1; l <= nrs; ++l)
        R(k, l) -= fmul * R(kcol, l);
    }
  }
  // The elimination loop stops at neq - 1, so the last pivot is tested here; for neq = 1 this is
  // the only pivot test.
  if (Z(neq, neq) == 0.0)
    return singular();
  for (int l = 1; l <= nrs; ++l)
    R(neq, l) /= Z(neq, neq);
  // The pivot rows were scaled to a unit diagonal, so no division is needed: x1 + 2 x2 = 8 with x2
  // = 3 gives 8 - 6 = 2.
  for (int kcol = neq - 1; kcol >= 1; --kcol)
    for (int l = 1; l <= nrs; ++l) {
      double sum = R(kcol, l);
      for (int k = kcol + 1; k <= neq; ++k)
        sum -= Z(kcol, k) * R(k, l);
      R(kcol, l) = sum;
    }
  for (int l = 1; l <= nrs; ++l)
    for (int k = 1; k <= neq; ++k)
      if (!std::isfinite(R(k, l)))
        return singular();
  return AF_OK;
}

// Overwrites a with both factors: multipliers below the diagonal, whose own 1s are implied, and
// the upper factor on and above it. iperm records, 1-based, the row exchanged at each step.
int ludcmp(int ldim, int n, double *a, int *iperm)
{
  if (n > NVMAX) {
    af_message("LUDCMP: Array overflow. Increase NVMAX.");
    return AF_STOP;
  }
  if (n < 1)
    return AF_OK;
  auto A = [&](int i, int j) -> double & { return a[(i - 1) + static_cast<long>(ldim) * (j - 1)]; };
  double *vv = lu_work.VV;
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j)
      big = std::fmax(big, std::fabs(A(i, j)));
    vv[i - 1] = 1.0 / big;
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j - 1; ++i) {
      double sum = A(i, j);
      for (int k = 1; k <= i - 1; ++k)
        sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
    }
    double aamax = 0.0;
    int ibig = j;
    for (int i = j; i <= n; ++i) {
      double sum = A(i, j);
      for (int k = 1; k <= j - 1; ++k)
        sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
      const double dum = vv[i - 1] * std::fabs(sum);
      // Candidates compete relative to their row's largest original entry: 10 in a row with
      // maximum 1000 scores 0.01 and loses to 1 in a row with maximum 2, which scores 0.5. Ties go
      // to the later row.
      if (dum >= aamax) {
        ibig = i;
        aamax = dum;
      }
    }
    if (ibig != j) {
      for (int k = 1; k <= n; ++k) {
        const double t = A(ibig, k);
        A(ibig, k) = A(j, k);
        A(j, k) = t;
      }
      vv[ibig - 1] = vv[j - 1];
    }
    iperm[j - 1] = ibig;
    if (j < n) {
      const double dum = 1.0 / A(j, j);
      for (int i = j + 1; i <= n; ++i)
        A(i, j) *= dum;
    }
  }
  return AF_OK;
}

// Needs a and iperm as ludcmp left them and replaces b by the solution. The factors are not
// changed, so they can serve further right-hand sides.
void baksub(int ldim, int n, const double *a, const int *iperm, double *b)
{
  auto A = [&](int i, int j) { return a[(i - 1) + static_cast<long>(ldim) * (j - 1)]; };
  // Index of the first nonzero entry met in b, or 0 so far; leading zeros skip the inner sum.
  int ifnz = 0;
  for (int i = 1; i <= n; ++i) {
    const int ip = iperm[i - 1];
    double acc = b[ip - 1];
    b[ip - 1] = b[i - 1];
    if (ifnz != 0) {
      for (int j = ifnz; j <= i - 1; ++j)
        acc -= A(i, j) * b[j - 1];
    } else if (acc != 0.0) {
      ifnz = i;
    }
    b[i - 1] = acc;
  }
  for (int i = n; i >= 1; --i) {
    double sum = b[i - 1];
    for (int j = i + 1; j <= n; ++j)
      sum -= A(i, j) * b[j - 1];
    b[i - 1] = sum / A(i, i);
  }
}
