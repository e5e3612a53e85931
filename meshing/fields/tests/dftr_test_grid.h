// Background grids and line capture for the spacing-field tests and
// benchmarks: a Kuhn-split cube of tetrahedra, analytic node fields on it,
// and a collector of ug_message / ug_error_message lines.
//
// All arrays are 1-based like the library's (entry 0 present and unused).
#ifndef DFTR_TEST_GRID_H
#define DFTR_TEST_GRID_H

#include "dftr3_met.h"
#include "tet_grid_fixtures.h"

#include <cmath>

namespace dftr_test
{

// The tetrahedral grid, the Kuhn-split cube of [0,L]^3 and the line capture
// are the grid-library tests' own.
using fixtures::CapturedLines;
using fixtures::kuhn_cube;
using fixtures::TetGrid;

// Analytic anisotropic metric at (x, y, z): spacings hx, hy, hz along the
// axes rotated by an angle that turns with z about the z axis, the first
// spacing refined towards the plane x = 0.5 (a shear layer).
inline void analytic_metric(double x, double y, double z, DFTR3_Met m)
{
  const double hx = 0.002 + 0.2 * std::fabs(x - 0.5);
  const double hy = 0.05 + 0.05 * y;
  const double hz = 0.1;
  const double t = 0.5 * z;
  const double c = std::cos(t), s = std::sin(t);
  // Rows of R are the unit directions of hx, hy, hz.
  const double R[9] = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
  const double l[3] = {1.0 / (hx * hx), 1.0 / (hy * hy), 1.0 / (hz * hz)};
  const int idx[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int k = 0; k < 6; ++k) {
    const int i = idx[k][0], j = idx[k][1];
    m[k] = l[0] * R[i] * R[j] + l[1] * R[3 + i] * R[3 + j] + l[2] * R[6 + i] * R[6 + j];
  }
}

} // namespace dftr_test

#endif
