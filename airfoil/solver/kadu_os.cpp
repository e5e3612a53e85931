// Falkner-Skan profiles, Orr-Sommerfeld eigenvalues and the generation of
// the amplification table.

#include "kadu_os.h"

#include "af_io.h"
#include "af_spline.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

extern "C" void zggev_(const char *jobvl, const char *jobvr, const int *n, cplx *a, const int *lda, cplx *b,
                       const int *ldb, cplx *alpha, cplx *beta, cplx *vl, const int *ldvl, cplx *vr,
                       const int *ldvr, cplx *work, const int *lwork, double *rwork, int *info, size_t,
                       size_t);

namespace
{

// ---------------------------------------------------------------------------
// Falkner-Skan shooting.
// ---------------------------------------------------------------------------

struct Shot {
  double fp_end;   // f'(eta_max), capped when the solution runs away
  double h, theta; // shape factor and theta in eta units
};

// Integrates the Falkner-Skan equation by fourth-order Runge-Kutta and
// evaluates the displacement and momentum integrals (trapezoidal).
Shot shoot(double beta, double s, double eta_max, double d, FsProfile *keep = nullptr)
{
  int steps = static_cast<int>(std::lround(eta_max / d));
  double y[3] = {0.0, 0.0, s};
  auto rhs = [beta](const double *v, double *dv) {
    dv[0] = v[1];
    dv[1] = v[2];
    dv[2] = -v[0] * v[2] - beta * (1.0 - v[1] * v[1]);
  };
  if (keep) {
    keep->f.assign(1, 0.0);
    keep->fp.assign(1, 0.0);
    keep->fpp.assign(1, s);
  }
  double dstar = 0.0, theta = 0.0, prev = 0.0;
  for (int n = 0; n < steps; ++n) {
    double k1[3], k2[3], k3[3], k4[3], t[3];
    rhs(y, k1);
    for (int c = 0; c < 3; ++c)
      t[c] = y[c] + 0.5 * d * k1[c];
    rhs(t, k2);
    for (int c = 0; c < 3; ++c)
      t[c] = y[c] + 0.5 * d * k2[c];
    rhs(t, k3);
    for (int c = 0; c < 3; ++c)
      t[c] = y[c] + d * k3[c];
    rhs(t, k4);
    for (int c = 0; c < 3; ++c)
      y[c] += d * (k1[c] + 2.0 * k2[c] + 2.0 * k3[c] + k4[c]) / 6.0;
    if (std::fabs(y[1]) > 5.0)
      return {y[1] > 0 ? 5.0 : -5.0, 0.0, 0.0};
    dstar += 0.5 * d * ((1.0 - prev) + (1.0 - y[1]));
    theta += 0.5 * d * (prev * (1.0 - prev) + y[1] * (1.0 - y[1]));
    prev = y[1];
    if (keep) {
      keep->f.push_back(y[0]);
      keep->fp.push_back(y[1]);
      keep->fpp.push_back(y[2]);
    }
  }
  return {y[1], theta > 0 ? dstar / theta : 0.0, theta};
}

double eta_end(double h)
{
  return 8.0 + 2.0 * std::min(h, 8.0);
}

// For a wall shear s = f''(0), the pressure-gradient parameter beta with
// f'(eta_max) = 1, by Newton's method from the start value in beta.
bool fs_beta(double s, double em, double d, double &beta, Shot &shot)
{
  for (int it = 0; it < 50; ++it) {
    shot = shoot(beta, s, em, d);
    double r = shot.fp_end - 1.0;
    if (std::fabs(r) < 1e-12 && shot.theta > 0.0)
      return true;
    const double e = 1e-7;
    double rb = shoot(beta + e, s, em, d).fp_end - 1.0;
    double db = -r * e / (rb - r);
    if (!std::isfinite(db))
      return false;
    beta += std::clamp(db, -0.02, 0.02);
  }
  return false;
}

// The profile of shape factor h_target: the shape factor falls steadily
// with the wall shear along the attached and the reverse-flow branch, so
// the outer unknown is s (secant iteration), the inner one beta.
bool fs_newton(double h_target, double &beta, double &s, double d)
{
  double em = eta_end(h_target);
  Shot sh;
  double b = beta;
  if (!fs_beta(s, em, d, b, sh))
    return false;
  double s0 = s, h0 = sh.h, b0 = b;
  double s1 = s0 - 0.5 * (h_target - h0); // dH/ds is about -2 near Blasius
  for (int it = 0; it < 60; ++it) {
    if (std::fabs(h0 - h_target) < 1e-9) {
      beta = b0;
      s = s0;
      return true;
    }
    double b1 = b0;
    if (!fs_beta(s1, em, d, b1, sh))
      return false;
    double h1 = sh.h;
    double slope = (h1 - h0) / (s1 - s0);
    s0 = s1;
    h0 = h1;
    b0 = b1;
    if (!std::isfinite(slope) || slope == 0.0)
      return std::fabs(h0 - h_target) < 1e-9;
    s1 = s0 + std::clamp((h_target - h0) / slope, -0.02, 0.02);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Chebyshev collocation.
// ---------------------------------------------------------------------------

// Derivative matrix on the Chebyshev points x_j = cos(pi j / n), j = 0..n
// (column-major).
std::vector<double> cheb(int n, std::vector<double> &x)
{
  int m = n + 1;
  x.resize(m);
  for (int j = 0; j < m; ++j)
    x[j] = std::cos(M_PI * j / n);
  std::vector<double> dm(static_cast<size_t>(m) * m, 0.0);
  auto c = [n](int j) { return (j == 0 || j == n ? 2.0 : 1.0) * ((j % 2) ? -1.0 : 1.0); };
  for (int i = 0; i < m; ++i) {
    double diag = 0.0;
    for (int j = 0; j < m; ++j) {
      if (i == j)
        continue;
      double v = c(i) / c(j) / (x[i] - x[j]);
      dm[i + m * j] = v;
      diag -= v;
    }
    dm[i + m * i] = diag; // negative sum trick
  }
  return dm;
}

std::vector<double> matmul(const std::vector<double> &a, const std::vector<double> &b, int m)
{
  std::vector<double> c(static_cast<size_t>(m) * m, 0.0);
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) {
      double bk = b[k + m * j];
      if (bk == 0.0)
        continue;
      for (int i = 0; i < m; ++i)
        c[i + m * j] += a[i + m * k] * bk;
    }
  return c;
}

// Dense complex LU solve with partial pivoting: a (m x m, column-major) is
// destroyed, b holds the right-hand side and returns the solution.
bool lu_solve(std::vector<cplx> &a, std::vector<cplx> &b, int m)
{
  for (int k = 0; k < m; ++k) {
    int p = k;
    double best = std::abs(a[k + m * k]);
    for (int i = k + 1; i < m; ++i)
      if (std::abs(a[i + m * k]) > best) {
        best = std::abs(a[i + m * k]);
        p = i;
      }
    if (best == 0.0 || !std::isfinite(best))
      return false;
    if (p != k) {
      for (int j = 0; j < m; ++j)
        std::swap(a[k + m * j], a[p + m * j]);
      std::swap(b[k], b[p]);
    }
    cplx piv = a[k + m * k];
    for (int i = k + 1; i < m; ++i) {
      cplx f = a[i + m * k] / piv;
      if (f == 0.0)
        continue;
      a[i + m * k] = f;
      for (int j = k + 1; j < m; ++j)
        a[i + m * j] -= f * a[k + m * j];
      b[i] -= f * b[k];
    }
  }
  for (int i = m - 1; i >= 0; --i) {
    cplx s = b[i];
    for (int j = i + 1; j < m; ++j)
      s -= a[i + m * j] * b[j];
    b[i] = s / a[i + m * i];
  }
  return true;
}

// Operator L(alpha, omega) (rows of the equation and the boundary rows) and,
// when dl is given, dL/dalpha.
void os_operator(const OsProblem &pb, cplx a, cplx w, std::vector<cplx> &l, std::vector<cplx> *dl)
{
  int m = pb.n + 1;
  const cplx I(0.0, 1.0);
  l.assign(static_cast<size_t>(m) * m, 0.0);
  if (dl)
    dl->assign(static_cast<size_t>(m) * m, 0.0);
  cplx a2 = a * a;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      size_t ij = i + static_cast<size_t>(m) * j;
      double d2 = pb.d2[ij], d4 = pb.d4[ij], e = i == j ? 1.0 : 0.0;
      cplx lap = d2 - a2 * e;
      l[ij] = d4 - 2.0 * a2 * d2 + a2 * a2 * e - I * pb.re * (a * pb.u[i] * lap - a * pb.upp[i] * e) +
              I * pb.re * w * lap;
      if (dl)
        (*dl)[ij] = -4.0 * a * d2 + 4.0 * a * a2 * e -
                    I * pb.re * (pb.u[i] * (d2 - 3.0 * a2 * e) - pb.upp[i] * e) - 2.0 * I * pb.re * w * a * e;
    }
  // Boundary rows: 0 and 1 at the far end (node 0), n and n-1 at the wall.
  int n = pb.n;
  for (int r : {0, 1, n - 1, n})
    for (int j = 0; j < m; ++j) {
      l[r + static_cast<size_t>(m) * j] = 0.0;
      if (dl)
        (*dl)[r + static_cast<size_t>(m) * j] = 0.0;
    }
  for (int j = 0; j < m; ++j) {
    l[n + static_cast<size_t>(m) * j] = j == n ? 1.0 : 0.0;
    l[(n - 1) + static_cast<size_t>(m) * j] = pb.d1[n + static_cast<size_t>(m) * j];
    if (pb.channel) {
      l[0 + static_cast<size_t>(m) * j] = j == 0 ? 1.0 : 0.0;
      l[1 + static_cast<size_t>(m) * j] = pb.d1[0 + static_cast<size_t>(m) * j];
    } else {
      l[0 + static_cast<size_t>(m) * j] = pb.d1[static_cast<size_t>(m) * j] + (j == 0 ? a : 0.0);
      l[1 + static_cast<size_t>(m) * j] = pb.d2[static_cast<size_t>(m) * j] - (j == 0 ? a2 : 0.0);
    }
  }
  if (dl && !pb.channel) {
    (*dl)[0] = 1.0;
    (*dl)[1] = -2.0 * a;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Profiles.
// ---------------------------------------------------------------------------

void FsProfile::at(double y, double &u, double &upp) const
{
  double eta = y * theta_eta;
  if (eta >= eta_max || f.empty()) {
    u = 1.0;
    upp = 0.0;
    return;
  }
  if (eta <= 0.0)
    eta = 0.0;
  int k = std::min(static_cast<int>(eta / deta), static_cast<int>(f.size()) - 2);
  double t = (eta - k * deta) / deta;
  // Cubic Hermite for f, f', f'' with their derivatives from the equation.
  auto herm = [&](double v0, double v1, double s0, double s1) {
    double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * v0 + (t3 - 2 * t2 + t) * deta * s0 + (-2 * t3 + 3 * t2) * v1 +
           (t3 - t2) * deta * s1;
  };
  auto f3 = [&](int i) { return -f[i] * fpp[i] - beta * (1.0 - fp[i] * fp[i]); };
  double fv = herm(f[k], f[k + 1], fp[k], fp[k + 1]);
  double fpv = herm(fp[k], fp[k + 1], fpp[k], fpp[k + 1]);
  double fppv = herm(fpp[k], fpp[k + 1], f3(k), f3(k + 1));
  u = fpv;
  upp = (-fv * fppv - beta * (1.0 - fpv * fpv)) * theta_eta * theta_eta;
}

int fs_profiles(const std::vector<double> &h_targets, std::vector<FsProfile> &out)
{
  const double d = 0.01;
  out.assign(h_targets.size(), FsProfile{});
  std::vector<size_t> order(h_targets.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return h_targets[a] < h_targets[b]; });
  // Blasius as the starting point, then continuation upward and downward.
  double b0 = 0.0, s0 = 0.4696;
  double hb = shoot(b0, s0, eta_end(2.6), d).h;
  if (!fs_newton(hb, b0, s0, d))
    return static_cast<int>(h_targets.size());
  int failed = 0;
  for (int dir : {+1, -1}) {
    double beta = b0, s = s0, h = hb;
    for (size_t n = 0; n < order.size(); ++n) {
      size_t idx = dir > 0 ? order[n] : order[order.size() - 1 - n];
      double target = h_targets[idx];
      if ((dir > 0 && target < hb) || (dir < 0 && target >= hb))
        continue;
      bool ok = true;
      while (ok && h != target) {
        double step = std::clamp(target - h, -0.05, 0.05);
        double b = beta, ss = s;
        ok = fs_newton(h + step, b, ss, d);
        if (ok) {
          beta = b;
          s = ss;
          h += step;
          if (std::fabs(h - target) < 1e-12)
            h = target;
        }
      }
      if (!ok) {
        ++failed;
        break;
      }
      FsProfile &p = out[idx];
      p.beta = beta;
      p.fpp0 = s;
      p.eta_max = eta_end(target);
      p.deta = d;
      Shot sh = shoot(beta, s, p.eta_max, d, &p);
      p.h = sh.h;
      p.theta_eta = sh.theta;
    }
  }
  for (const FsProfile &p : out)
    if (p.f.empty())
      ++failed;
  return failed ? std::max(failed, 1) : 0;
}

// ---------------------------------------------------------------------------
// Problems.
// ---------------------------------------------------------------------------

OsProblem os_channel(int n, double re)
{
  OsProblem pb;
  pb.n = n;
  pb.channel = true;
  pb.re = re;
  int m = n + 1;
  pb.d1 = cheb(n, pb.y);
  pb.d2 = matmul(pb.d1, pb.d1, m);
  pb.d4 = matmul(pb.d2, pb.d2, m);
  pb.u.resize(m);
  pb.upp.assign(m, -2.0);
  for (int i = 0; i < m; ++i)
    pb.u[i] = 1.0 - pb.y[i] * pb.y[i];
  return pb;
}

OsProblem os_boundary_layer(const FsProfile &p, int n, double re)
{
  OsProblem pb;
  pb.n = n;
  pb.re = re;
  int m = n + 1;
  std::vector<double> x;
  std::vector<double> dx = cheb(n, x);
  // y = a (1 + x)/(b - x): y(-1) = 0, y(1) = ymax, y(0) = yhalf.
  double ymax = std::max(40.0, 1.5 * p.eta_max / p.theta_eta);
  double yhalf = p.h;
  double a = yhalf / (1.0 - 2.0 * yhalf / ymax);
  double b = 1.0 + 2.0 * a / ymax;
  pb.y.resize(m);
  std::vector<double> dxdy(m);
  for (int i = 0; i < m; ++i) {
    pb.y[i] = a * (1.0 + x[i]) / (b - x[i]);
    dxdy[i] = (b - x[i]) * (b - x[i]) / (a * (b + 1.0));
  }
  pb.d1.resize(static_cast<size_t>(m) * m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i)
      pb.d1[i + m * j] = dxdy[i] * dx[i + m * j];
  pb.d2 = matmul(pb.d1, pb.d1, m);
  pb.d4 = matmul(pb.d2, pb.d2, m);
  pb.u.resize(m);
  pb.upp.resize(m);
  for (int i = 0; i < m; ++i)
    p.at(pb.y[i], pb.u[i], pb.upp[i]);
  return pb;
}

// ---------------------------------------------------------------------------
// Eigenvalues.
// ---------------------------------------------------------------------------

std::vector<cplx> os_temporal(const OsProblem &pb, double alpha, std::vector<std::vector<cplx>> *vecs)
{
  int m = pb.n + 1;
  std::vector<cplx> a, b(static_cast<size_t>(m) * m, 0.0);
  os_operator(pb, alpha, 0.0, a, nullptr);
  // L = A + omega * i R (D2 - alpha^2): A phi = omega B phi, B = -i R (D2 - a^2).
  const cplx I(0.0, 1.0);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      bool bc = i == 0 || i == 1 || i == pb.n - 1 || i == pb.n;
      if (!bc)
        b[i + m * j] = -I * pb.re * (pb.d2[i + m * j] - (i == j ? alpha * alpha : 0.0));
    }
  std::vector<cplx> al(m), be(m), vr(vecs ? static_cast<size_t>(m) * m : 1), work(1);
  std::vector<double> rwork(8 * m);
  int info = 0, lwork = -1, one = 1;
  const char *jobvr = vecs ? "V" : "N";
  zggev_("N", jobvr, &m, a.data(), &m, b.data(), &m, al.data(), be.data(), nullptr, &one, vr.data(), &m,
         work.data(), &lwork, rwork.data(), &info, 1, 1);
  lwork = std::max(1, static_cast<int>(work[0].real()));
  work.resize(lwork);
  zggev_("N", jobvr, &m, a.data(), &m, b.data(), &m, al.data(), be.data(), nullptr, &one, vr.data(), &m,
         work.data(), &lwork, rwork.data(), &info, 1, 1);
  std::vector<cplx> out;
  if (info != 0)
    return out;
  if (vecs)
    vecs->clear();
  for (int i = 0; i < m; ++i) {
    // Infinite eigenvalues (boundary rows) and their numerical shadows.
    if (std::abs(be[i]) == 0.0 || std::abs(al[i]) > 1e3 * (1.0 + std::fabs(alpha)) * std::abs(be[i]))
      continue;
    out.push_back(al[i] / be[i]);
    if (vecs)
      vecs->emplace_back(vr.begin() + static_cast<long>(m) * i, vr.begin() + static_cast<long>(m) * (i + 1));
  }
  return out;
}

bool os_spatial(const OsProblem &pb, double omega, cplx &alpha, std::vector<cplx> &phi)
{
  int m = pb.n + 1, mm = m + 1;
  // Normalisation at the largest component of the start vector.
  int norm = 0;
  for (int i = 1; i < m; ++i)
    if (std::abs(phi[i]) > std::abs(phi[norm]))
      norm = i;
  if (std::abs(phi[norm]) == 0.0)
    return false;
  cplx sc = phi[norm];
  for (cplx &v : phi)
    v /= sc;
  std::vector<cplx> l, dl, jac(static_cast<size_t>(mm) * mm), rhs(mm);
  for (int it = 0; it < 40; ++it) {
    os_operator(pb, alpha, omega, l, &dl);
    std::fill(jac.begin(), jac.end(), 0.0);
    for (int i = 0; i < m; ++i) {
      cplx r = 0.0, da = 0.0;
      for (int j = 0; j < m; ++j) {
        r += l[i + static_cast<size_t>(m) * j] * phi[j];
        da += dl[i + static_cast<size_t>(m) * j] * phi[j];
        jac[i + static_cast<size_t>(mm) * j] = l[i + static_cast<size_t>(m) * j];
      }
      jac[i + static_cast<size_t>(mm) * m] = da;
      rhs[i] = -r;
    }
    jac[m + static_cast<size_t>(mm) * norm] = 1.0;
    rhs[m] = 1.0 - phi[norm];
    if (!lu_solve(jac, rhs, mm))
      return false;
    for (int i = 0; i < m; ++i)
      phi[i] += rhs[i];
    alpha += rhs[m];
    if (!std::isfinite(alpha.real()) || !std::isfinite(alpha.imag()))
      return false;
    // Accepted: a wave travelling downstream slower than the fast modes of
    // the outer flow (phase speeds near 0.8 and above).
    if (std::abs(rhs[m]) < 1e-12 * (1.0 + std::abs(alpha)))
      return alpha.real() > 0.0 && omega < 0.65 * alpha.real();
  }
  return false;
}

bool os_seed(const OsProblem &pb, double alpha_r, double &omega, cplx &alpha, std::vector<cplx> &phi)
{
  std::vector<std::vector<cplx>> vecs;
  std::vector<cplx> ev = os_temporal(pb, alpha_r, &vecs);
  int best = -1;
  for (size_t i = 0; i < ev.size(); ++i) {
    double c = ev[i].real() / alpha_r;
    if (c < 0.01 || c > 0.65)
      continue; // also drops a spurious mode near c = 0.93
    if (best < 0 || ev[i].imag() > ev[best].imag())
      best = static_cast<int>(i);
  }
  if (best < 0)
    return false;
  cplx w0 = ev[best];
  // Group velocity from a neighbouring wavenumber.
  double da = 1e-4 * alpha_r;
  std::vector<cplx> ev2 = os_temporal(pb, alpha_r + da);
  double cg = 0.0, dist = 1e300;
  for (const cplx &e : ev2)
    if (std::abs(e - w0) < dist) {
      dist = std::abs(e - w0);
      cg = (e.real() - w0.real()) / da;
    }
  if (!(cg > 0.0))
    cg = w0.real() / alpha_r;
  omega = w0.real();
  alpha = cplx(alpha_r, -w0.imag() / cg);
  phi = vecs[best];
  if (os_spatial(pb, omega, alpha, phi))
    return true;
  // Gaster's estimate too far off: continue from the temporal wave by
  // moving the frequency's imaginary part to zero in steps.
  return false;
}

// ---------------------------------------------------------------------------
// Table generation.
// ---------------------------------------------------------------------------

OsGenOptions os_gen_full()
{
  OsGenOptions o;
  o.nr = 29;
  o.nw = 41;
  o.wslog_lo = -1.6;
  o.wslog_hi = 1.6;
  o.hk = {2.3, 2.4, 2.5,  2.6, 2.7,  2.8, 2.9,  3.0, 3.2,  3.4, 3.6,
          3.8, 4.0, 4.25, 4.5, 4.75, 5.0, 5.25, 5.5, 5.75, 6.0};
  return o;
}

OsGenOptions os_gen_small()
{
  OsGenOptions o;
  o.nr = 9;
  o.nw = 17;
  o.wslog_lo = -1.6;
  o.wslog_hi = 1.6;
  o.hk = {2.3, 2.6, 3.2, 4.5, 6.0};
  o.n_low = 56;
  o.n_high = 64;
  return o;
}

namespace
{

// Spatial solutions at the frequencies w (increasing) for one profile and
// Re_theta, continued along frequency from a temporal seed.  ok[k] false
// where no solution was found.
void solve_line(const OsProblem &pb, double h, const std::vector<double> &w, std::vector<cplx> &alpha,
                std::vector<char> &ok)
{
  int nw = static_cast<int>(w.size());
  alpha.assign(nw, 0.0);
  ok.assign(nw, 0);
  double omega0 = 0.0;
  cplx a0;
  std::vector<cplx> phi0;
  bool seeded = false;
  // Seeds over a range of wavenumbers; the most amplified one is followed.
  for (double ar : {0.45 / h, 0.3 / h, 0.2 / h, 0.13 / h, 0.08 / h}) {
    double om;
    cplx a;
    std::vector<cplx> phi;
    if (os_seed(pb, ar, om, a, phi) && (!seeded || a.imag() < a0.imag())) {
      seeded = true;
      omega0 = om;
      a0 = a;
      phi0 = phi;
    }
  }
  if (!seeded)
    return;
  int k0 = 0;
  while (k0 < nw && w[k0] < omega0)
    ++k0;
  // March from the seed frequency to each node, halving a step that fails.
  for (int dir : {+1, -1}) {
    double om = omega0;
    cplx a = a0;
    std::vector<cplx> phi = phi0;
    for (int k = dir > 0 ? k0 : k0 - 1; k >= 0 && k < nw; k += dir) {
      double target = w[k];
      bool good = true;
      int depth = 0;
      while (good && om != target) {
        double lo = std::log(om), step = std::log(target) - lo;
        double frac = std::ldexp(1.0, -depth);
        double next = frac >= 1.0 ? target : std::exp(lo + step * frac);
        cplx at = a * (next / om);
        std::vector<cplx> ph = phi;
        if (os_spatial(pb, next, at, ph)) {
          om = next;
          a = at;
          phi = ph;
          depth = std::max(0, depth - 1);
        } else if (++depth > 7) {
          good = false;
        }
      }
      if (!good)
        break;
      alpha[k] = a;
      ok[k] = 1;
    }
  }
}

// Derivative of y along one axis of n nodes at positions x (natural spline).
void axis_derivative(const std::vector<double> &x, std::vector<double> &y, std::vector<double> &dy)
{
  int n = static_cast<int>(x.size());
  dy.assign(n, 0.0);
  (void)spline(y.data(), dy.data(), x.data(), n);
}

} // namespace

int os_generate(const OsGenOptions &opt, OsTable &t, OsGenReport &rep)
{
  constexpr double OS_DAMPED_CAP = 0.02;
  int nr = opt.nr, nw = opt.nw, nh = static_cast<int>(opt.hk.size());
  t.resize(nr, nw, nh);
  for (int i = 0; i < nr; ++i)
    t.rtlog[i] = opt.rtlog_lo + (opt.rtlog_hi - opt.rtlog_lo) * i / (nr - 1);
  for (int k = 0; k < nw; ++k)
    t.wslog[k] = opt.wslog_lo + (opt.wslog_hi - opt.wslog_lo) * k / (nw - 1);
  t.hktab = opt.hk;

  std::vector<FsProfile> prof;
  if (fs_profiles(opt.hk, prof) != 0) {
    af_message("KADU_OSGEN: Falkner-Skan profile not found");
    return AF_STOP;
  }
  for (int j = 1; j <= nh; ++j) {
    for (int i = 1; i <= nr; ++i) {
      double rt = std::pow(10.0, t.rtlog[i - 1]);
      OsProblem pb = os_boundary_layer(prof[j - 1], rt < 3000.0 ? opt.n_low : opt.n_high, rt);
      std::vector<double> w(nw);
      for (int k = 0; k < nw; ++k)
        w[k] = std::pow(10.0, t.wslog[k]) / std::sqrt(rt);
      std::vector<cplx> alpha;
      std::vector<char> ok;
      solve_line(pb, prof[j - 1].h, w, alpha, ok);
      // Nodes without a solution take the nearest solved one on the line.
      int nok = 0;
      for (char c : ok)
        nok += c;
      rep.solves += nok;
      for (int k = 0; k < nw; ++k) {
        if (!ok[k]) {
          ++rep.filled;
          int best = -1;
          for (int q = 0; q < nw; ++q)
            if (ok[q] && (best < 0 || std::abs(q - k) < std::abs(best - k)))
              best = q;
          alpha[k] = best >= 0 ? alpha[best] : cplx(0.0, 0.0);
        }
        t.at(0, 0, i, k + 1, j) = alpha[k].real();
        // Strongly damped waves are stored at one common damping rate: their
        // exact rate never matters to the e^n method (an exponent below zero
        // restarts at zero), and the large jumps between the damped modes of
        // neighbouring nodes would make the spline derivatives overshoot
        // into false amplification.
        t.at(1, 0, i, k + 1, j) = std::min(alpha[k].imag(), OS_DAMPED_CAP);
      }
    }
  }

  // Derivative tables along each axis by spline differentiation; mixed
  // ones by differentiating the single derivatives again.
  auto diff = [&](int s, int from, int to, int axis) {
    std::vector<double> y, dy;
    if (axis == 0) {
      for (int j = 1; j <= nh; ++j)
        for (int k = 1; k <= nw; ++k) {
          y.assign(nr, 0.0);
          for (int i = 1; i <= nr; ++i)
            y[i - 1] = t.at(s, from, i, k, j);
          axis_derivative(t.rtlog, y, dy);
          for (int i = 1; i <= nr; ++i)
            t.at(s, to, i, k, j) = dy[i - 1];
        }
    } else if (axis == 1) {
      for (int j = 1; j <= nh; ++j)
        for (int i = 1; i <= nr; ++i) {
          y.assign(nw, 0.0);
          for (int k = 1; k <= nw; ++k)
            y[k - 1] = t.at(s, from, i, k, j);
          axis_derivative(t.wslog, y, dy);
          for (int k = 1; k <= nw; ++k)
            t.at(s, to, i, k, j) = dy[k - 1];
        }
    } else {
      for (int k = 1; k <= nw; ++k)
        for (int i = 1; i <= nr; ++i) {
          y.assign(nh, 0.0);
          for (int j = 1; j <= nh; ++j)
            y[j - 1] = t.at(s, from, i, k, j);
          axis_derivative(t.hktab, y, dy);
          for (int j = 1; j <= nh; ++j)
            t.at(s, to, i, k, j) = dy[j - 1];
        }
    }
  };
  for (int s = 0; s < 2; ++s) {
    diff(s, 0, 1, 0); // R
    diff(s, 0, 2, 1); // W
    diff(s, 0, 3, 2); // H
    diff(s, 1, 4, 1); // RW
    diff(s, 1, 5, 2); // RH
    diff(s, 2, 6, 2); // WH
    diff(s, 4, 7, 2); // RWH
  }
  return AF_OK;
}

bool os_direct(double rt, double w, double hk, int n, cplx &alpha)
{
  std::vector<FsProfile> prof;
  if (fs_profiles({hk}, prof) != 0)
    return false;
  OsProblem pb = os_boundary_layer(prof[0], n, rt);
  std::vector<double> ws = {w};
  std::vector<cplx> a;
  std::vector<char> ok;
  solve_line(pb, prof[0].h, ws, a, ok);
  alpha = a[0];
  return ok[0] != 0;
}

int kadu_osgen_main(int argc, const char *const *argv)
{
  std::string out;
  bool small = false;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg == "--small") {
      small = true;
    } else if (arg == "--out" && a + 1 < argc) {
      out = argv[++a];
    } else {
      af_message("KADU_OSGEN: unknown argument " + arg);
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    af_message("Usage: kadu_osgen --out FILE [--small]");
    return 1;
  }
  // A missing output folder is reported before the long generation.
  std::filesystem::path folder = std::filesystem::path(out).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder)) {
    af_message("KADU_OSGEN: no folder " + folder.string() + " for " + out);
    return 1;
  }
  OsTable t;
  OsGenReport rep;
  if (os_generate(small ? os_gen_small() : os_gen_full(), t, rep) != AF_OK)
    return 1;
  if (osmap_write(out, t) != AF_OK)
    return 1;
  af_message("KADU_OSGEN: " + std::to_string(t.nr) + " x " + std::to_string(t.nw) + " x " +
             std::to_string(t.nh) + " nodes, " + std::to_string(rep.solves) + " solved, " +
             std::to_string(rep.filled) + " taken from a neighbour; written to " + out);
  return 0;
}
