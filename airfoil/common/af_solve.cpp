#include "af_solve.h"

ComEps com_eps;

void solvit(int ndim, int n, double *am, double *rv)
{
  auto A = [am, ndim](int i, int j) -> double & { return am[(i - 1) + static_cast<long>(ndim) * (j - 1)]; };
  auto R = [rv](int i) -> double & { return rv[i - 1]; };
  for (int p = 1; p <= n - 1; ++p) {
    int q = p;
    for (int k = p + 1; k <= n; ++k)
      if (__builtin_fabs(A(k, p)) > __builtin_fabs(A(q, p)))
        q = k;
    // Swap rows p and q and normalise the pivot row in one pass.
    const double g = 1.0 / A(q, p);
    A(q, p) = A(p, p);
    for (int l = p + 1; l <= n; ++l) {
      const double t = A(q, l) * g;
      A(q, l) = A(p, l);
      A(p, l) = t;
    }
    const double t = R(q) * g;
    R(q) = R(p);
    R(p) = t;
    // Eliminate below the pivot; column by column for unit stride.  Column
    // p below the diagonal is left as it is: nothing reads it again.
    for (int l = p + 1; l <= n; ++l) {
      const double apl = A(p, l);
      for (int k = p + 1; k <= n; ++k)
        A(k, l) -= A(k, p) * apl;
    }
    for (int k = p + 1; k <= n; ++k)
      R(k) -= A(k, p) * R(p);
  }
  if (n < 1)
    return;
  R(n) /= A(n, n);
  for (int p = n - 1; p >= 1; --p) {
    double sum = R(p);
    for (int l = p + 1; l <= n; ++l)
      sum -= A(p, l) * R(l);
    R(p) = sum;
  }
}

void epsset(double &eps)
{
  // volatile keeps every sum rounded to double, whatever the optimiser does.
  volatile double e = 0.5;
  volatile double sum = 1.0 + e / 2.0;
  while (sum != 1.0) {
    e = e / 2.0;
    sum = 1.0 + e / 2.0;
  }
  eps = e;
}
