// The built-in analytic spacing field: ten test cases on the box of a grid,
// installed in the external evaluator slots of the 3-D spacing field.
#include "dftr3_ext.h"

#include <algorithm>
#include <cmath>

namespace
{

// Settings of the test field, written by each initialisation and read by
// every evaluation until the next, for the life of the process: the case
// type (1..10), the output flags, the nodes' box and mean spacing D, and the
// source law of types 1 to 4 (base spacing s0, slope g, base stretch t0,
// stretch slope k).
struct DFTR3_Test_Field_State {
  INT_ type = 1;
  INT_ trv_out = 0;
  INT_ met_out = 0;
  double xmax = 0.0, xmin = 0.0, ymax = 0.0, ymin = 0.0, zmax = 0.0, zmin = 0.0;
  double D = 0.0;
  double s0 = 0.0, g = 0.0, t0 = 0.0, k = 0.0;
};
DFTR3_Test_Field_State g_test;

// 0 up to t = 0.5, 1 at t = 1, smooth in between.
double blend(double t)
{
  const double tau = 2.0 * (std::max(t, 0.5) - 0.5);
  return tau * tau * (3.0 - 2.0 * tau);
}

// Metric of eigenvalue a along (cos th, sin th, 0), b across it in the x-y
// plane and c along z.
void ring_metric(double *met, double th, double a, double b, double c)
{
  const double co = std::cos(th), si = std::sin(th);
  met[0] = co * co * a + si * si * b;
  met[1] = si * co * (a - b);
  met[2] = 0.0;
  met[3] = si * si * a + co * co * b;
  met[4] = 0.0;
  met[5] = c;
}

void diagonal(double *met, double hx, double hy, double hz)
{
  met[0] = 1.0 / (hx * hx);
  met[1] = met[2] = 0.0;
  met[3] = 1.0 / (hy * hy);
  met[4] = 0.0;
  met[5] = 1.0 / (hz * hz);
}

} // namespace

int dftr3_test_eval_inl(INT_, INT_ Type, INT_ *Metric_Flag, INT_ *Data1_Flag, INT_ *Data2_Flag, INT_,
                        INT_ Number_of_Nodes, INT_, INT_ **, INT_ *, double *Spacing, DFTR3_Met *, double *,
                        double *, double *Coordinates, double *, DFTR3_Met *, INT_, INT_, double *, double,
                        double, double)
{
  DFTR3_Test_Field_State &s = g_test;
  if (*Metric_Flag != 0) {
    *Data1_Flag = 0;
    s.trv_out = 0;
  } else {
    s.trv_out = *Data1_Flag;
  }
  s.met_out = *Metric_Flag;
  *Data2_Flag = 0;
  s.type = std::clamp<INT_>(Type, 1, 10);
  const INT_ n = Number_of_Nodes;
  if (n < 1 || !Coordinates || !Spacing) // no nodes: no box and no mean spacing
    return 1;
  const double *x = Coordinates;
  s.xmax = s.xmin = x[3];
  s.ymax = s.ymin = x[4];
  s.zmax = s.zmin = x[5];
  double sum = 0.0;
  for (INT_ i = 1; i <= n; ++i) {
    s.xmax = std::max(s.xmax, x[3 * i]);
    s.xmin = std::min(s.xmin, x[3 * i]);
    s.ymax = std::max(s.ymax, x[3 * i + 1]);
    s.ymin = std::min(s.ymin, x[3 * i + 1]);
    s.zmax = std::max(s.zmax, x[3 * i + 2]);
    s.zmin = std::min(s.zmin, x[3 * i + 2]);
    sum += Spacing[i];
  }
  s.D = sum / n;
  const double hx = (s.xmax - s.xmin) / 2.0, hy = (s.ymax - s.ymin) / 2.0, hz = (s.zmax - s.zmin) / 2.0;
  if (s.type >= 5) {
    s.s0 = s.g = s.t0 = s.k = 0.0;
    // The extents each case divides by.
    const bool x_used = s.type != 8 && s.type != 10, y_used = s.type != 10,
               z_used = s.type != 8 && s.type != 10;
    if ((x_used && hx == 0.0) || (y_used && hy == 0.0) || (z_used && hz == 0.0))
      return 1;
    return 0;
  }
  double R = 0.0;
  switch (s.type) {
  case 1:
    R = std::sqrt(hx * hx + hy * hy + hz * hz);
    break;
  case 2:
    R = std::sqrt(hy * hy + hz * hz);
    break;
  case 3:
    R = std::sqrt(hx * hx + hz * hz);
    break;
  default:
    R = std::sqrt(hx * hx + hy * hy);
    break;
  }
  if (R == 0.0)
    return 1;
  const double phi = s.met_out ? 0.5 : (s.trv_out ? 1.0 : 0.1);
  s.s0 = phi * s.D;
  s.g = (s.D - phi * s.D) / R;
  s.t0 = s.met_out ? 5.0 : 3.0;
  s.k = (1.0 - s.t0) / R;
  return 0;
}

int dftr3_test_eval(INT_ *, double *Spacing, double *Metric, double *Data1, double *, double x, double y,
                    double z)
{
  const DFTR3_Test_Field_State &s = g_test;
  const double cx = (s.xmax + s.xmin) / 2.0, cy = (s.ymax + s.ymin) / 2.0, cz = (s.zmax + s.zmin) / 2.0;
  const double D = s.D;
  if (s.type <= 4) {
    double r[3] = {x - cx, y - cy, z - cz};
    if (s.type >= 2)
      r[s.type - 2] = 0.0;
    const double rho = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // At the centre itself the direction is taken along x.
    const double dir[3] = {rho > 0.0 ? r[0] / rho : 1.0, rho > 0.0 ? r[1] / rho : 0.0,
                           rho > 0.0 ? r[2] / rho : 0.0};
    const double df = std::min(s.s0 + s.g * rho, D);
    const double stretch = std::max(s.t0 + s.k * rho, 1.0);
    *Spacing = df;
    if (s.trv_out && Data1) {
      std::copy(dir, dir + 3, Data1);
      Data1[3] = stretch;
    } else if (s.met_out && Metric) {
      double t1[4] = {dir[0], dir[1], dir[2], stretch}, t2[4] = {1, 0, 0, 1};
      dftr3_met_trv2met(1, 0, t1, t2, Metric, df);
    }
    return 0;
  }
  if (!s.met_out) {
    *Spacing = 0.0;
    return 0;
  }
  const double xi = std::fabs(x - cx) / (s.xmax - cx), eta = std::fabs(y - cy) / (s.ymax - cy);
  const double zeta = std::fabs(z - cz) / (s.zmax - cz);
  double met[6];
  switch (s.type) {
  case 5: {
    double h = std::min(0.05 * D * std::pow(2.0, 20.0 * eta), D);
    h = blend(xi) * D + (1.0 - blend(xi)) * h;
    h = blend(zeta) * D + (1.0 - blend(zeta)) * h;
    diagonal(met, D, h, D);
    break;
  }
  case 6:
  case 9: {
    double hx = std::min(0.05 * D * std::pow(2.0, 20.0 * xi), D);
    double hy = std::min(0.05 * D * std::pow(2.0, 20.0 * eta), D);
    double hz = std::min(0.05 * D * std::pow(2.0, 20.0 * zeta), D);
    if (s.type == 6) {
      const double b = std::max({blend(xi), blend(eta), blend(zeta)});
      hx = b * D + (1.0 - b) * hx;
      hy = b * D + (1.0 - b) * hy;
      hz = b * D + (1.0 - b) * hz;
    }
    diagonal(met, hx, hy, hz);
    break;
  }
  case 7: {
    const double X = (x - cx) / (s.xmax - cx), Y = (y - cy) / (s.ymax - cy);
    const double th = std::atan2(Y, X);
    const double t = 10.0 * std::fabs(0.5 - std::sqrt(X * X + Y * Y));
    double hn = std::min(0.02 * D * std::pow(5.0, t), D);
    double ht = std::min(0.5 * D * std::pow(2.0, t), D);
    hn = blend(zeta) * D + (1.0 - blend(zeta)) * hn;
    ht = blend(zeta) * D + (1.0 - blend(zeta)) * ht;
    ring_metric(met, th, 1.0 / (hn * hn), 1.0 / (ht * ht), 1.0 / (D * D));
    break;
  }
  case 8: {
    const double h = std::min(0.1 * D * std::pow(2.0, 10.0 * eta), D);
    diagonal(met, D, h, D);
    break;
  }
  default: {
    const double X = x + 0.5, Y = y + 0.5;
    const double th = std::atan2(Y, X);
    const double t = 10.0 * std::fabs(0.75 - std::sqrt(X * X + Y * Y));
    const double a = std::min(0.002 * std::pow(5.0, t), 0.1), b = std::min(0.05 * std::pow(2.0, t), 0.1);
    ring_metric(met, th, 1.0 / (a * a * a * a), 1.0 / (b * b * b * b), 1.0 / (D * D));
    break;
  }
  }
  if (Metric)
    std::copy(met, met + 6, Metric);
  dftr3_met_met2df(met, Spacing);
  return 0;
}
