// Shared helpers of the geometry-database tests: random metrics with known
// eigen-structure and capture of the error channel.
#ifndef GEOM_TEST_UTIL_H
#define GEOM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

// Runs fn with standard error captured; returns what it wrote.
template <class Fn> std::string capture_errors(Fn &&fn)
{
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// Uniformly random rotation (row-major 3x3) from a random unit quaternion.
inline void random_rotation(std::mt19937_64 &rng, double R[9])
{
  std::normal_distribution<double> g(0.0, 1.0);
  double q[4], n = 0.0;
  for (double &c : q) {
    c = g(rng);
    n += c * c;
  }
  n = 1.0 / std::sqrt(n);
  const double w = q[0] * n, x = q[1] * n, y = q[2] * n, z = q[3] * n;
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                       2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                       2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  for (int i = 0; i < 9; ++i)
    R[i] = r[i];
}

// M = R' diag(l) R in the six-double layout m11, m12, m13, m22, m23, m33.
inline void metric_from(const double l[3], const double R[9], double m[6])
{
  const int idx[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int k = 0; k < 6; ++k) {
    const int i = idx[k][0], j = idx[k][1];
    m[k] = l[0] * R[i] * R[j] + l[1] * R[3 + i] * R[3 + j] + l[2] * R[6 + i] * R[6 + j];
  }
}

inline double max_abs(const double *a, int n)
{
  double s = 0.0;
  for (int i = 0; i < n; ++i)
    s = std::fmax(s, std::fabs(a[i]));
  return s;
}

#endif
