// Diagnostic sweeps of the sensitivity case of the grid generator's NACA
// 0012 (Mach 0.15, Reynolds number 6e6, Ncrit 9, 2 degrees, two shape modes
// and a rotation): how the forces and the stored derivatives go as the
// free transition points move over the stations.  Not a timing: a program
// that prints tables, one converged run per setting, each from the base
// state.
//
//   sensitivity_sweeps [alpha] [xtr] [rows]     (all three when none is named)
//
// alpha: the angle of attack in steps of KADU_SWEEP_STEP degrees (0.005)
//   over +-KADU_SWEEP_SPAN (0.06) around 2 degrees shifted by
//   KADU_SWEEP_ALPHA (0), free transition; the derivatives per radian.
// xtr: transition forced on side KADU_SWEEP_SIDE (2, the lower one) at
//   chord fractions in steps of KADU_SWEEP_STEP (0.001) from KADU_SWEEP_XTR
//   (0.5) over KADU_SWEEP_COUNT (30) runs, the other side where the forced
//   base has it (upper 0.2, lower 0.5), the angle KADU_SWEEP_ALPHA degrees
//   (0) from 2 and the Reynolds number KADU_SWEEP_RE (0: 6e6).
// rows: the Reynolds number, the first mode and the rotation with free
//   transition, each stored derivative against central differences whose
//   steps carry transition points past stations.
//
// Each sweep prints per run the transition coordinate and node of both
// sides, the four coefficients and the stored derivatives, and between
// neighbouring runs the change of each coefficient per unit of the swept
// variable and, where only one transition point moved, the viscous and
// friction drags per unit of its movement.

#include "af_io.h"
#include "af_param.h"
#include "af_state.h"
#include "kadu.h"
#include "kadu_bench_run.h"
#include "kadu_blocks.h"
#include "kadu_case_edit.h"
#include "kadu_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const double PI = std::acos(-1.0);

struct Coef {
  double cl = 0, cm = 0, cdv = 0, cdf = 0;
};

double env_or(const char *name, double fallback)
{
  const char *v = std::getenv(name);
  return v != nullptr ? std::atof(v) : fallback;
}

void spill(const std::string &path, const std::string &text)
{
  std::ofstream(path, std::ios::binary) << text;
}

bool edit_case(const std::function<void(MsParams &)> &f)
{
  return kadu_edit_case("kadu.naca", f);
}

// The sensitivity case; transition free where xtr is 1.
bool sensitivity_case(double xtr_upper, double xtr_lower)
{
  return kadu_sensitivity_case(xtr_upper, xtr_lower);
}

// A run of the program on the case of the working directory, its lines
// dropped, as a fresh process would start it; its exit status.
int run(const char *count)
{
  kadu_clear_blocks();
  FILE *null = std::fopen("/dev/null", "w");
  af_set_terminal(nullptr, null);
  const char *argv[] = {"kadu", "naca", count};
  const int status = kadu_main(3, argv);
  af_set_terminal(nullptr, nullptr);
  std::fclose(null);
  return status;
}

// Converged once on its own contour (the shape modes rebuild it), then the
// run that writes the derivatives.
bool converge_sensitivity_run()
{
  const int settle = run("100");
  return (settle == 0 || settle == KADU_EXIT_NOT_CONVERGED) && run("100") == 0;
}

// The base states in folders "free" and "forced" below the scratch folder
// of kadi's default grid: the inviscid state at 0 degrees, from it the
// free-transition sensitivity case, from that one the case with transition
// forced at 20 % (upper) and 50 % (lower) of the chord.
bool make_bases(fs::path &free_dir, fs::path &forced_dir)
{
#ifdef KADI_EXE
  const fs::path dir = fs::temp_directory_path() / ("kadu_sensitivity_sweeps_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  bench_scratch_remove_at_exit(dir);
  fs::copy_file(fs::path(KADI_DATA) / "blade.naca", dir / "blade.naca");
  fs::current_path(dir);
  spill("answers", "NACA 0012\n1\n0\n2\n\n3\n14\n4\n5\n1\n5\n\n0\n");
  unsetenv("KADU_OSMAP");
  if (!run_kadi("answers") || !edit_case([](MsParams &p) {
        p.ALFAin = 0.0;
        p.MACHin = 0.15;
        p.REYNin = 0.0;
      }) ||
      run("60") != 0)
    return false;
  if (!sensitivity_case(1.0, 1.0) || !converge_sensitivity_run())
    return false;
  free_dir = dir / "free";
  forced_dir = dir / "forced";
  fs::create_directories(free_dir);
  for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
    fs::copy_file(f, free_dir / f);
  if (!sensitivity_case(0.2, 0.5) || !converge_sensitivity_run())
    return false;
  fs::create_directories(forced_dir);
  for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
    fs::copy_file(f, forced_dir / f);
  return true;
#else
  (void)free_dir, (void)forced_dir;
  return false;
#endif
}

// A fresh run folder holding the base's files; it becomes the working
// directory.
void enter_copy(const fs::path &base, const std::string &name)
{
  const fs::path dir = base.parent_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
    fs::copy_file(base / f, dir / f);
  fs::current_path(dir);
}

// The coefficients of the state in kdat.naca (the state stays loaded).
bool coefficients(Coef &c)
{
  kadu_clear_blocks();
  int unit = 1;
  if (input(unit, "kdat.naca") != AF_OK)
    return false;
  const double q = 0.5 * RHOINF * QINF * QINF;
  c = {LIFT / q, CMOM / q, CDV / q, CDF / q};
  return true;
}

Coef words(int first)
{
  return {stats.RSTATE(first), stats.RSTATE(first + 1), stats.RSTATE(first + 3), stats.RSTATE(first + 4)};
}

struct SweepPoint {
  double at = 0;
  double xit[2] = {};
  int node[2] = {};
  Coef c, d;
};

bool sweep(const fs::path &base, const char *tag, const std::vector<double> &settings,
           const std::function<bool(double)> &set, const std::function<Coef()> &sens)
{
  std::vector<SweepPoint> pts;
  for (std::size_t n = 0; n < settings.size(); ++n) {
    enter_copy(base, std::string(tag) + "-" + std::to_string(n));
    SweepPoint p;
    p.at = settings[n];
    if (!set(p.at) || run("100") != 0 || !coefficients(p.c)) {
      std::fprintf(stderr, "%s: the run at %.9g did not converge\n", tag, p.at);
      return false;
    }
    for (int s = 0; s < 2; ++s) {
      p.xit[s] = XIT(s + 1);
      p.node[s] = ITRANS(s + 1);
    }
    p.d = sens();
    pts.push_back(p);
  }
  std::printf("  %-10s %12s %10s %4s %10s %4s %11s %11s %11s %11s | %11s %11s %11s %11s\n", tag, "setting",
              "XT1", "i1", "XT2", "i2", "CL", "CM", "CDV", "CDF", "dCL", "dCM", "dCDV", "dCDF");
  for (const SweepPoint &p : pts)
    std::printf(
        "  %-10s %12.9f %10.7f %4d %10.7f %4d %11.7f %11.7f %11.8f %11.8f | %11.4e %11.4e %11.4e %11.4e\n",
        tag, p.at, p.xit[0], p.node[0], p.xit[1], p.node[1], p.c.cl, p.c.cm, p.c.cdv, p.c.cdf, p.d.cl, p.d.cm,
        p.d.cdv, p.d.cdf);
  std::printf("  %-10s %12s %11s %11s %11s %11s | %11s %11s %11s\n", tag, "between", "dCL", "dCM", "dCDV",
              "dCDF", "side", "dCDV/dXT", "dCDF/dXT");
  for (std::size_t n = 1; n < pts.size(); ++n) {
    const SweepPoint &a = pts[n - 1], &b = pts[n];
    const double h = b.at - a.at;
    std::printf("  %-10s %12.9f %11.4e %11.4e %11.4e %11.4e", tag, 0.5 * (a.at + b.at), (b.c.cl - a.c.cl) / h,
                (b.c.cm - a.c.cm) / h, (b.c.cdv - a.c.cdv) / h, (b.c.cdf - a.c.cdf) / h);
    const double m1 = b.xit[0] - a.xit[0], m2 = b.xit[1] - a.xit[1];
    // One point moved, the other less than a hundredth as far.
    if (std::fabs(m1) > 100.0 * std::fabs(m2) || std::fabs(m2) > 100.0 * std::fabs(m1)) {
      const double m = std::fabs(m1) > std::fabs(m2) ? m1 : m2;
      std::printf(" | %11d %11.4e %11.4e\n", m == m1 ? 1 : 2, (b.c.cdv - a.c.cdv) / m,
                  (b.c.cdf - a.c.cdf) / m);
    } else {
      std::printf(" |\n");
    }
  }
  return true;
}

// The Reynolds number written to six digits: the parameter file keeps
// three, too few for small steps.
bool set_reynolds_digits(double d)
{
  double want = 0.0;
  return kadu_set_reynolds_digits("kadu.naca", d, want);
}

// New amplitudes of the two modes and the rotation.
bool set_amplitudes(double a1, double a2, double r)
{
  char text[200];
  std::snprintf(text, sizeof text, "2 1\n%.10g\n%.10g\n%.10g\n", a1, a2, r);
  spill("params.naca", text);
  return true;
}

// One row: the stored derivatives of the base state against central
// differences over +-step and +-step2.
struct Row {
  const char *name;
  double step, step2;
  std::function<bool(double)> set;
  std::function<Coef()> sens;
};

bool row_across_stations(const fs::path &base, const Row &row)
{
  fs::current_path(base);
  Coef base_c;
  if (!coefficients(base_c))
    return false;
  const Coef s = row.sens();
  const char *names[4] = {"CL", "CM", "CDV", "CDF"};
  const double sv[4] = {s.cl, s.cm, s.cdv, s.cdf};
  for (double step : {row.step, row.step2}) {
    Coef c[2];
    for (int k = 0; k < 2; ++k) {
      enter_copy(base, std::string(row.name) + (k == 0 ? "-plus" : "-minus"));
      if (!row.set(k == 0 ? step : -step) || run("100") != 0 || !coefficients(c[k])) {
        std::fprintf(stderr, "%s: the run at %+.6g did not converge\n", row.name, k == 0 ? step : -step);
        return false;
      }
    }
    const double h2 = 2.0 * step;
    const double dv[4] = {(c[0].cl - c[1].cl) / h2, (c[0].cm - c[1].cm) / h2, (c[0].cdv - c[1].cdv) / h2,
                          (c[0].cdf - c[1].cdf) / h2};
    for (int k = 0; k < 4; ++k)
      std::printf("  %-16s d%-3s  step %10.3e  sensitivity %12.5e  difference %12.5e  ratio %8.5f\n",
                  row.name, names[k], step, sv[k], dv[k], dv[k] != 0.0 ? sv[k] / dv[k] : 0.0);
  }
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  bool alpha = argc == 1, xtr = argc == 1, rows = argc == 1;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "alpha")
      alpha = true;
    else if (a == "xtr")
      xtr = true;
    else if (a == "rows")
      rows = true;
    else {
      std::fprintf(stderr, "usage: sensitivity_sweeps [alpha] [xtr] [rows]\n");
      return 2;
    }
  }
  fs::path free_dir, forced_dir;
  if (!make_bases(free_dir, forced_dir)) {
    std::fprintf(stderr,
                 "sensitivity_sweeps: the base states were not made (is the grid generator built?)\n");
    return 1;
  }
  bool ok = true;
  if (alpha) {
    const double step = env_or("KADU_SWEEP_STEP", 0.005), span = env_or("KADU_SWEEP_SPAN", 0.06),
                 shift = env_or("KADU_SWEEP_ALPHA", 0.0);
    std::vector<double> settings;
    for (double a = -span; a <= span + 0.5 * step; a += step)
      settings.push_back((shift + a) * PI / 180.0);
    ok = ok && sweep(
                   free_dir, "alpha", settings,
                   [](double d) { return edit_case([&](MsParams &p) { p.ALFAin += d; }); },
                   [] { return words(59); });
  }
  if (xtr) {
    const double from = env_or("KADU_SWEEP_XTR", 0.5), step = env_or("KADU_SWEEP_STEP", 0.001);
    const int count = static_cast<int>(env_or("KADU_SWEEP_COUNT", 30));
    const int side = static_cast<int>(env_or("KADU_SWEEP_SIDE", 2));
    const double dalpha = env_or("KADU_SWEEP_ALPHA", 0.0) * PI / 180.0, reyn = env_or("KADU_SWEEP_RE", 0.0);
    if (side < 1 || side > 2) {
      std::fprintf(stderr, "sensitivity_sweeps: KADU_SWEEP_SIDE must be 1 or 2\n");
      return 2;
    }
    std::vector<double> settings;
    for (int n = 0; n < count; ++n)
      settings.push_back(from + step * n);
    ok = ok && sweep(
                   forced_dir, "xtr", settings,
                   [=](double x) {
                     return edit_case([&](MsParams &p) {
                       p.XTR[side - 1] = x;
                       p.ALFAin += dalpha;
                       if (reyn > 0.0)
                         p.REYNin = reyn;
                     });
                   },
                   [] { return words(59); });
  }
  if (rows) {
    const Row table[] = {
        {"FreeReynoldsAcross", 0.05e6, 0.02e6, set_reynolds_digits, [] { return words(69); }},
        {"FreeFirstModeAcross", 0.01, 0.005, [](double d) { return set_amplitudes(d, 0.0, 0.0); },
         [] {
           return Coef{stats.GMS1(1), stats.GMS2(1), stats.GMS4(1), stats.GMS5(1)};
         }},
        {"FreeRotationAcross", 0.05 * PI / 180.0, 0.025 * PI / 180.0,
         [](double d) { return set_amplitudes(0.0, 0.0, d); },
         [] {
           return Coef{stats.PMS1(1), stats.PMS2(1), stats.PMS4(1), stats.PMS5(1)};
         }},
    };
    for (const Row &row : table)
      ok = ok && row_across_stations(free_dir, row);
  }
  return ok ? 0 : 1;
}
