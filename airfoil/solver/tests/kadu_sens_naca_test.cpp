// Sensitivities of the grid generator's NACA 0012 case (Mach 0.15,
// Reynolds number 6e6, Ncrit 9, 2 degrees) with two upper-surface shape
// modes and a nose-up rotation about the quarter chord as explicit
// perturbations: the sensitivity file of the converged case, and each
// sensitivity against the central difference of two converged runs, with
// free transition and with transition tripped at 5 % chord.
//
// The two converged base states are stages of the chain of the whole
// program tests (kadu_kadi_naca.h); each difference pair is one row of a
// table and one test, run from its base state.

#include "af_param.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_case_edit.h"
#include "kadu_kadi_naca.h"
#include "kadu_run.h"
#include "kadu_sens.h"
#include "kadu_state.h"
#include "kadu_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

#ifdef KADI_EXE
namespace fs = std::filesystem;

const double PI = std::acos(-1.0);

// Edits the parameter file.
bool edit_case(const std::string &file, const std::function<void(MsParams &)> &f)
{
  return kadu_edit_case(file, f);
}

// The records of a file of length-framed records.
std::vector<std::string> framed_records(const std::string &path)
{
  const std::string b = read_file(path);
  std::vector<std::string> recs;
  std::size_t at = 0;
  while (at + 4 <= b.size()) {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
      n |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    if (at + 8 + n > b.size())
      break;
    recs.push_back(b.substr(at + 4, n));
    at += 8 + n;
  }
  return recs;
}

double real_at(const std::string &rec, int k)
{
  double v;
  std::memcpy(&v, rec.data() + 8 * k, 8);
  return v;
}

// The sensitivity case (two shape modes and one rotation); transition is
// free where xtr is 1 (x/c of the forcing point per side).
void write_sensitivity_case(double xtr_upper, double xtr_lower)
{
  ASSERT_TRUE(kadu_sensitivity_case(xtr_upper, xtr_lower));
}

// Transition nodes of the last report of a run.
std::vector<int> transition_nodes(const std::string &out)
{
  std::vector<int> nodes(2, 0);
  for (const std::string &l : lines_of(out))
    for (int s = 1; s <= 2; ++s)
      if (l.rfind(" Side " + std::to_string(s) + " ", 0) == 0 && l.find("transition at") != std::string::npos)
        nodes[s - 1] = std::stoi(l.substr(l.rfind(' ') + 1));
  return nodes;
}

// The check the real sensitivity file step runs after in the tripped case:
// the stand-alone force step reproduces the run's words from its columns,
// and the wall-shear linearisation per unit angle of attack at every wall
// station goes to "taulin.txt".
int checked_snwrit(UG_Atomic_File &file)
{
  std::vector<double> words;
  auto keep = [&] {
    std::vector<double> w;
    for (int k = 59; k <= 73; ++k)
      w.push_back(stats.RSTATE(k));
    for (int m = 1; m <= NMODX; ++m)
      for (double v :
           {stats.GMS1(m), stats.GMS2(m), stats.GMS3(m), stats.GMS4(m), stats.GMS5(m), c07.DALDMD(m)})
        w.push_back(v);
    for (int p = 1; p <= NPOSX; ++p)
      for (double v :
           {stats.PMS1(p), stats.PMS2(p), stats.PMS3(p), stats.PMS4(p), stats.PMS5(p), c07.DALDPS(p)})
        w.push_back(v);
    for (double v : {c07.DALDA, c07.DALDM, c07.DALDR})
      w.push_back(v);
    return w;
  };
  const std::vector<double> before = keep();
  const int *lvsen = nullptr;
  const double *dglsen = nullptr;
  const int nsens = glosen_columns(lvsen, dglsen);
  ldmsen(NGLX, nsens, lvsen, dglsen);
  const std::vector<double> after = keep();
  FILE *f = std::fopen("taulin.txt", "w");
  if (f == nullptr)
    return AF_STOP;
  std::fprintf(f, "%d %d\n", nsens,
               std::memcmp(before.data(), after.data(), before.size() * sizeof(double)) == 0 ? 1 : 0);
  const double *x = dglsen + static_cast<std::ptrdiff_t>(NGLX) * (c05.KALFA - 1);
  double tau[NGLX + 1];
  for (int s = 1; s <= 2; ++s)
    for (int i = c14.ILE(1) + 1; i <= c14.ITE(1); ++i) {
      taulin(i, s, tau);
      double d = 0.0;
      for (int g = 1; g <= c03.NGVAR; ++g)
        d += tau[g + 1] * x[g - 1];
      std::fprintf(f, "%d %d %.17g\n", s, i, d);
    }
  std::fclose(f);
  return snwrit_file(file);
}

// Free transition: the case converged once on its own contour (the shape
// modes rebuild the contour from the wall stations in every iteration,
// which moves the converged state a little), then the sensitivity run.
void free_stage()
{
  write_sensitivity_case(1.0, 1.0);
  const RunResult settle = run_kadu({"naca", "100"});
  ASSERT_TRUE(settle.status == 0 || settle.status == KADU_EXIT_NOT_CONVERGED) << settle.out;
  const RunResult r = run_kadu({"naca", "100"});
  write_file("out", r.out);
  EXPECT_EQ(r.status, 0) << r.out;
}

// Tripped: from the free-transition state, converged, then the sensitivity
// run with the stand-alone steps checked beside it.
void tripped_stage()
{
  write_sensitivity_case(0.05, 0.05);
  const RunResult settle = run_kadu({"naca", "100"});
  ASSERT_TRUE(settle.status == 0 || settle.status == KADU_EXIT_NOT_CONVERGED) << settle.out;
  const RunResult r = run_in_child([] {
    kadu_steps().snwrit = checked_snwrit;
    const char *argv[] = {"kadu", "naca", "100", nullptr};
    return kadu_main(3, argv);
  });
  write_file("out", r.out);
  EXPECT_EQ(r.status, 0) << r.out;
}

// Transition forced at 20 % chord on the upper side and at 50 % on the
// lower one, both ahead of the free transition points: from the
// free-transition state, converged, then the sensitivity run.
void forced_stage()
{
  write_sensitivity_case(0.2, 0.5);
  const RunResult settle = run_kadu({"naca", "100"});
  ASSERT_TRUE(settle.status == 0 || settle.status == KADU_EXIT_NOT_CONVERGED) << settle.out;
  const RunResult r = run_kadu({"naca", "100"});
  write_file("out", r.out);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char *l : {" Side 1 forced transition at", " Side 2 forced transition at"})
    EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
}

// Inviscid: the same case without boundary layers, from the shared
// converged state.
void inviscid_stage()
{
  write_sensitivity_case(1.0, 1.0);
  ASSERT_TRUE(edit_case("kadu.naca", [](MsParams &p) { p.REYNin = 0.0; }));
  const RunResult settle = run_kadu({"naca", "100"});
  ASSERT_TRUE(settle.status == 0 || settle.status == KADU_EXIT_NOT_CONVERGED) << settle.out;
  const RunResult r = run_kadu({"naca", "100"});
  write_file("out", r.out);
  EXPECT_EQ(r.status, 0) << r.out;
}

const std::vector<kadi_naca::Stage> &sensitivity_chain()
{
  static const std::vector<kadi_naca::Stage> chain = {
      {"sensfree", "", [] { free_stage(); }},
      {"senstrip", "sensfree", [] { tripped_stage(); }},
      {"sensforced", "sensfree", [] { forced_stage(); }},
      {"sensinv", "", [] { inviscid_stage(); }},
  };
  return chain;
}

// The sensitivity file of a stage's run against its state file.
void check_sensitivity_file(const fs::path &dir)
{
  const std::string out = read_file((dir / "out").string());
  for (const char *l : {" Explicit element shape perturbation", " Explicit element position perturbation",
                        " Number of global variables : 11", " Number of global constraints : 11"})
    EXPECT_TRUE(has_line(out, l)) << l << "\n" << out;
  // Converged, then one more iteration that solves every column.
  const std::size_t conv = out.find(" Converged on tolerance");
  ASSERT_NE(conv, std::string::npos) << out;
  EXPECT_NE(out.find(" rms(dR): ", conv), std::string::npos) << out;
  const std::vector<std::string> r = framed_records((dir / "sensx.naca").string());
  ASSERT_EQ(r.size(), 28u);
  int unit = 1;
  ASSERT_EQ(input(unit, (dir / "kdat.naca").string()), AF_OK);
  const int m = II() - ILEK(1);
  const std::size_t sizes[28] = {32,
                                 32,
                                 12,
                                 8,
                                 24,
                                 48,
                                 16,
                                 8,
                                 40,
                                 184,
                                 80u * m,
                                 80u * m,
                                 56,
                                 8u * NWALL(1),
                                 32u * m,
                                 8u * NWALL(1),
                                 32u * m,
                                 56,
                                 8u * NWALL(1),
                                 32u * m,
                                 8u * NWALL(1),
                                 32u * m,
                                 4,
                                 4,
                                 24,
                                 56,
                                 32u * m,
                                 32u * m};
  for (int k = 0; k < 28; ++k)
    EXPECT_EQ(r[k].size(), sizes[k]) << "record " << k + 1;
  EXPECT_EQ(r[0], "KADU" + std::string(28, ' '));
  const double q = 0.5 * RHOINF * QINF * QINF;
  const double forces[5] = {LIFT, CMOM, CDW, CDV, CDF};
  for (int k = 0; k < 5; ++k)
    EXPECT_NEAR(real_at(r[9], k), forces[k] / q, 1e-12 * std::fabs(LIFT / q)) << k;
  for (int g = 0; g < 3; ++g)
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(real_at(r[9], 6 + 6 * g + k), stats.RSTATE(59 + 5 * g + k)) << g << " " << k;
  EXPECT_EQ(real_at(r[9], 5), 1.0);
  // No wave drag at this Mach number.
  for (int g = 0; g < 3; ++g)
    EXPECT_EQ(stats.RSTATE(61 + 5 * g), 0.0);
}

// One difference pair: its base stage, what it changes and by how much,
// the sensitivity words it checks and how close each must come.
struct Coef {
  double cl, cm, cdv, cdf;
};
struct Tol {
  double rel, abs; // |sens - difference| <= rel |difference| + abs; rel < 0: printed only
};
struct DiffRow {
  const char *name;
  const char *base;                // "sensfree", "senstrip", "sensforced" or "sensinv"
  double step;                     // half the difference, in the variable's unit
  std::function<void(double)> set; // sets the variable's change in the run folder
  std::function<Coef()> sens;      // the base state's sensitivities
  Tol cl, cm, cdv, cdf;
  double step2 = 0.0;   // a second half-difference checked the same way (0: none)
  bool crosses = false; // with free transition: the runs may move a transition node
};

Coef coefficients(const std::string &kdat)
{
  int unit = 1;
  EXPECT_EQ(input(unit, kdat), AF_OK);
  const double q = 0.5 * RHOINF * QINF * QINF;
  return {LIFT / q, CMOM / q, CDV / q, CDF / q};
}

void set_alpha(double d)
{
  ASSERT_TRUE(edit_case("kadu.naca", [&](MsParams &p) { p.ALFAin += d; }));
}
void set_mach(double d)
{
  ASSERT_TRUE(edit_case("kadu.naca", [&](MsParams &p) { p.MACHin += d; }));
}
void set_reynolds(double d)
{
  ASSERT_TRUE(edit_case("kadu.naca", [&](MsParams &p) { p.REYNin += d; }));
}
// The same with the Reynolds number written to six digits: the parameter
// file keeps three, too few for a step that leaves every transition point
// in its interval.
void set_reynolds_digits(double d)
{
  double want = 0.0;
  ASSERT_TRUE(kadu_set_reynolds_digits("kadu.naca", d, want));
  MsParams p;
  bool error = false;
  ASSERT_TRUE(msread(2, "kadu.naca", error, NGLX, 1, p) == AF_OK && !error);
  ASSERT_NEAR(p.REYNin, want, 1e-9 * want);
}
// New amplitudes of the two modes and the rotation.
void set_amplitudes(double a1, double a2, double r)
{
  char text[200];
  std::snprintf(text, sizeof text, "2 1\n%.10g\n%.10g\n%.10g\n", a1, a2, r);
  write_file("params.naca", text);
}

Coef words(int first)
{
  return {stats.RSTATE(first), stats.RSTATE(first + 1), stats.RSTATE(first + 3), stats.RSTATE(first + 4)};
}

// One amplitude moved at a time, and the sensitivities a geometry mode's
// (m) or the rotation's row of the state holds.
void set_first_mode(double d)
{
  set_amplitudes(d, 0.0, 0.0);
}
void set_second_mode(double d)
{
  set_amplitudes(0.0, d, 0.0);
}
void set_rotation(double d)
{
  set_amplitudes(0.0, 0.0, d);
}
Coef mode_words(int m)
{
  return {stats.GMS1(m), stats.GMS2(m), stats.GMS4(m), stats.GMS5(m)};
}
Coef rotation_words()
{
  return {stats.PMS1(1), stats.PMS2(1), stats.PMS4(1), stats.PMS5(1)};
}

// The runs of one row, from the base stage's state, each in a folder of its
// own; the checks of the sensitivities against their difference.
void difference_test(
    const DiffRow &row,
    const std::function<void(const fs::path &, const fs::path &, const fs::path &)> &more = {})
{
  const fs::path base = kadi_naca::need_stage(sensitivity_chain(), row.base);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int unit = 1;
  ASSERT_EQ(input(unit, (base / "kdat.naca").string()), AF_OK);
  const Coef s = row.sens();
  const std::vector<int> base_nodes = transition_nodes(read_file((base / "out").string()));
  const char *names[4] = {"CL", "CM", "CDV", "CDF"};
  const double sv[4] = {s.cl, s.cm, s.cdv, s.cdf};
  const Tol tol[4] = {row.cl, row.cm, row.cdv, row.cdf};
  fs::path dirs[2];
  double first[4] = {};
  const double steps[2] = {row.step, row.step2};
  for (int n = 0; n < 2 && steps[n] > 0.0; ++n) {
    const double step = steps[n];
    SCOPED_TRACE("step " + std::to_string(step));
    fs::path run_dirs[2];
    Coef c[2];
    for (int k = 0; k < 2; ++k) {
      const double sign = k == 0 ? 1.0 : -1.0;
      run_dirs[k] = fs::absolute(
          scratch(std::string(row.name) + (k == 0 ? "-plus" : "-minus") + (n == 0 ? "" : "-second")));
      fs::remove_all(run_dirs[k]);
      fs::create_directories(run_dirs[k]);
      for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
        fs::copy_file(base / f, run_dirs[k] / f);
      kadi_naca::InDir in(run_dirs[k]);
      row.set(sign * step);
      const RunResult r = run_kadu({"naca", "100"});
      ASSERT_EQ(r.status, 0) << r.out;
      write_file("out", r.out);
      if (std::string(row.base) == "sensfree" && !row.crosses) {
        EXPECT_EQ(transition_nodes(r.out), base_nodes) << r.out;
      }
      c[k] = coefficients("kdat.naca");
    }
    if (n == 0) {
      dirs[0] = run_dirs[0];
      dirs[1] = run_dirs[1];
    }
    const double h2 = 2.0 * step;
    const double dv[4] = {(c[0].cl - c[1].cl) / h2, (c[0].cm - c[1].cm) / h2, (c[0].cdv - c[1].cdv) / h2,
                          (c[0].cdf - c[1].cdf) / h2};
    for (int k = 0; k < 4; ++k) {
      std::printf("  %-16s d%-3s  step %10.3e  sensitivity %12.5e  difference %12.5e  ratio %8.5f\n",
                  row.name, names[k], step, sv[k], dv[k], dv[k] != 0.0 ? sv[k] / dv[k] : 0.0);
      if (tol[k].rel >= 0.0) {
        EXPECT_NEAR(sv[k], dv[k], tol[k].rel * std::fabs(dv[k]) + tol[k].abs) << names[k];
        // The two differences agree: the difference itself has converged.
        if (n == 1) {
          EXPECT_NEAR(dv[k], first[k], tol[k].rel * std::fabs(first[k]) + tol[k].abs) << names[k];
        }
      }
      first[k] = n == 0 ? dv[k] : first[k];
    }
  }
  if (more)
    more(base, dirs[0], dirs[1]);
}

// Tripped rows.  The steps are small enough that the stagnation point
// stays between the same two wall nodes.
const double ALPHA_STEP = 0.01 * PI / 180.0;

// A shape mode moves the wall stations along the normal, and the contour is
// rebuilt through them with each station keeping its place on it: XI of a
// station changes by the change of the arc length up to it.  Without the
// change of XI the viscous and friction drags per mode missed by 6 to 56 %.
// Taken as an even stretch of the side (the stations keeping their
// fractions of it) the second mode's drags, forty times smaller than the
// first's (6e-6 per unit), were 6 and 13 % high; with the arc length up to
// each station every mode row is within 0.6 %.
//
// The moment sensitivities to the angle of attack and the rotation differ
// from the differences by 1.6e-4 and 2.8e-4 (3.6 % and 5.3 %, moments about
// the rotation centre are small here).  The moment integration itself
// holds both to 2 % (the inviscid rows).  The miss is the
// displacement-surface step's doing: after every update it slides each
// wall-streamline node along the streamline back over its station, which
// the Newton system does not carry.  Difference runs with that
// repositioning left out agree with the sensitivities to 0.4 % in the
// moment (the turn of the offsets alone is not the cause: without the turn
// the slide grows, 13 %).  One more solve with the residual the step
// leaves along the computed response would bring both moments within
// 0.1 %.  With boundary layers the Newton iteration converges only
// linearly, its largest changes a few stations behind the stagnation
// point, and the wall-pressure sensitivities miss by about 1e-4 of the
// largest dCp/dalpha, mostly near the trailing edge: 1e-4 of the lift
// slope, but several per cent of the nearly zero moment slope.  The
// boundary-layer rows themselves agree with differences of their equations
// (KaduJacobianNaca); the alternating part of the miss just behind the
// stagnation point is the similarity exponent of the first station, which
// each iteration takes from the edge velocity of the first two stations
// and the Newton system holds fixed (held fixed in the difference runs too,
// the alternation goes and the friction drag per angle of attack comes
// within 0.05 %, the moment does not move).
const std::vector<DiffRow> &tripped_rows()
{
  static const std::vector<DiffRow> rows = {
      {"TrippedAlpha",
       "senstrip",
       ALPHA_STEP,
       set_alpha,
       [] { return words(59); },
       {0.02, 0},
       {0.05, 0},
       {0.02, 0},
       {0.02, 0},
       0.5 * ALPHA_STEP},
      {"TrippedMach",
       "senstrip",
       0.005,
       set_mach,
       [] { return words(64); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0}},
      {"TrippedReynolds",
       "senstrip",
       0.01e6,
       set_reynolds,
       [] { return words(69); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.02e6},
      {"TrippedFirstMode",
       "senstrip",
       0.01,
       set_first_mode,
       [] { return mode_words(1); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.005},
      {"TrippedSecondMode",
       "senstrip",
       0.01,
       set_second_mode,
       [] { return mode_words(2); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0}},
      {"TrippedRotation",
       "senstrip",
       0.0002,
       set_rotation,
       rotation_words,
       {0.02, 0},
       {0.08, 0},
       {0.02, 0},
       {0.02, 0},
       0.0001},
  };
  return rows;
}

// Inviscid rows: the moment per angle of attack and per rotation, the
// moment's own linearisation without the boundary layers, and the forces
// per Mach number through the far-field condition.
const std::vector<DiffRow> &inviscid_rows()
{
  static const std::vector<DiffRow> rows = {
      {"InviscidAlpha",
       "sensinv",
       ALPHA_STEP,
       set_alpha,
       [] { return words(59); },
       {0.02, 0},
       {0.02, 0},
       {-1, 0},
       {-1, 0}},
      {"InviscidMach",
       "sensinv",
       0.005,
       set_mach,
       [] { return words(64); },
       {0.02, 0},
       {0.02, 0},
       {-1, 0},
       {-1, 0}},
      {"InviscidRotation",
       "sensinv",
       0.0002,
       set_rotation,
       rotation_words,
       {0.02, 0},
       {0.02, 0},
       {-1, 0},
       {-1, 0}},
  };
  return rows;
}

// Free transition.  The sensitivities are those of the transition points
// moving inside their station intervals: the transition point follows the
// amplification exponent and the rates of its interval's two stations, and
// the interval's equations follow it.  Differences whose runs keep every
// transition point inside its interval (the transition nodes of the base
// run, each step and half of it) check exactly that, and within 2 % of the
// stored values in every coefficient; with the transition point held where
// it is, the viscous drag per angle of attack came out at a third of the
// difference and the friction drag at a twentieth.
//
// Larger steps move a transition point into the next interval.  The
// transition point and the forces go on continuously there, but the
// forces change their slope: each interval has its own.  Inside an
// interval the point's rate per angle of attack varies by 13 % either way,
// largest in the middle of the interval (the exponent there is the
// integral of the rate interpolated between the stations, and station 2
// carries the turbulent profile's rate; the exponent's slope at the point
// itself is continuous as the point passes a station).  The viscous drag
// per unit movement of the point falls by 40 % from the start of an
// interval to its end and jumps back at the next station (a forced point
// moved in steps of 0.001 chord: 4.2e-3 to 2.6e-3 per chord, on the upper
// side at 20 % chord 7.1e-3 to 3.7e-3).  The resolution of the turbulent
// layer behind the point does not enter: with the turbulent part of the
// transition interval, and every turbulent interval, integrated in four
// sub-steps the figures stay within 1 %.  The transition state does: it is
// interpolated between the laminar station 1 and station 2, which already
// carries the turbulent layer.  Taken instead from the laminar momentum
// and shape equations of the part ahead of the point, the trend reverses
// (2.5e-3 to 3.7e-3), and 0.65 of that state with 0.35 of the interpolated
// one holds the drag and the lift per unit movement within 1 to 2 % along
// the interval on both sides, also at 4 degrees and at Reynolds number
// 3e6.  With that state, and station 2's rate in the transition search
// taken from its laminar state, the slopes go on without steps at the
// stations, but the points' rates per angle of attack still vary by 6 to
// 9 % along an interval, largest at the stations: the laminar rate at
// station 2 doubles as the point moves to the start of its interval, under
// the dip of the edge velocity the turbulent layer behind the point
// brings.  The viscous drag per angle of attack then swings between 1.0e-2
// and 1.7e-2, the friction drag between -2e-4 and 5.5e-3, and runs at 8
// degrees no longer settle evenly; neither change is in use.  The drag per
// angle of attack is the small difference of the
// upper point moving forward and the lower one moving back, each as large
// as the net, so its slope swings between a quarter and one and a half
// times its mean.  Differences over several intervals depend on the step
// (0.025 degrees: viscous drag 0.0145, 0.05 degrees: 0.0124, 0.1 degrees:
// 0.0133, against 0.0185 inside the interval), so FreeAlpha checks the lift
// at both steps and prints the drags and moment only.
const std::vector<DiffRow> &free_rows()
{
  static const std::vector<DiffRow> rows = {
      {"FreeAlpha",
       "sensfree",
       0.05 * PI / 180.0,
       set_alpha,
       [] { return words(59); },
       {0.02, 0},
       {-1, 0},
       {-1, 0},
       {-1, 0},
       0.025 * PI / 180.0,
       true},
      {"FreeMach",
       "sensfree",
       0.001,
       set_mach,
       [] { return words(64); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {-1, 0}},
      {"FreeAlphaInInterval",
       "sensfree",
       0.002 * PI / 180.0,
       set_alpha,
       [] { return words(59); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.001 * PI / 180.0},
      {"FreeReynolds",
       "sensfree",
       3000.0,
       set_reynolds_digits,
       [] { return words(69); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       1000.0},
      {"FreeFirstMode",
       "sensfree",
       0.001,
       set_first_mode,
       [] { return mode_words(1); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.0005},
      {"FreeRotation",
       "sensfree",
       5e-5,
       set_rotation,
       rotation_words,
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       2e-5},
  };
  return rows;
}

// Transition forced at 20 % and 50 % chord: the forcing points stay where
// they are, the forces are smooth in every variable, and the differences
// of the steps the free rows cannot use (0.05 degrees moves both free
// transition points across a station) agree with the sensitivities.  A
// forcing point given as a chord fraction moves among the stations as a
// shape mode changes the stations' chord fractions (1.6e-3 per unit of the
// first mode in XI, three times the stretch of the side): with the stretch
// alone the friction drag per unit of the first mode was 3.4 % high.
const std::vector<DiffRow> &forced_rows()
{
  static const std::vector<DiffRow> rows = {
      {"ForcedAlpha",
       "sensforced",
       0.05 * PI / 180.0,
       set_alpha,
       [] { return words(59); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.025 * PI / 180.0},
      {"ForcedReynolds",
       "sensforced",
       0.02e6,
       set_reynolds,
       [] { return words(69); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.01e6},
      {"ForcedFirstMode",
       "sensforced",
       0.01,
       set_first_mode,
       [] { return mode_words(1); },
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.005},
      {"ForcedRotation",
       "sensforced",
       0.0002,
       set_rotation,
       rotation_words,
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       {0.02, 0},
       0.0001},
  };
  return rows;
}

const DiffRow &row_named(const std::vector<DiffRow> &rows, const std::string &name)
{
  for (const DiffRow &r : rows)
    if (name == r.name)
      return r;
  ADD_FAILURE() << name;
  return rows.front();
}

// Wall values of side s from one of a sensitivity file's station records:
// slot k of the `per` reals of each node, at the wall stations.  Record
// 10 + s holds the distributions (10 per node), record 26 + s those of the
// position mode (4 per node) in the sensitivity case.
std::vector<double> station_slot(const fs::path &dir, int record, int per, int k)
{
  const std::vector<std::string> r = framed_records((dir / "sensx.naca").string());
  std::vector<double> v;
  if (static_cast<int>(r.size()) < record)
    return v;
  int unit = 1;
  EXPECT_EQ(input(unit, (dir / "kdat.naca").string()), AF_OK);
  for (int m = 0; m < NWALL(1); ++m)
    v.push_back(real_at(r[record - 1], per * m + k));
  return v;
}

// Wall values of side s from a sensitivity file's side record: slot k of
// the ten per node, at the wall stations.
std::vector<double> side_slot(const fs::path &dir, int s, int k)
{
  return station_slot(dir, 10 + s, 10, k);
}

// dCp at every wall station of both sides, slot k of the base run's side
// records, against the difference of the two runs' Cp over h2, within
// rel of the side's largest.
void wall_cp_test(const fs::path &base, const fs::path &plus, const fs::path &minus, int k, double h2,
                  double rel)
{
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    const std::vector<double> sens = side_slot(base, s, k), cpp = side_slot(plus, s, 2),
                              cpm = side_slot(minus, s, 2);
    ASSERT_EQ(sens.size(), cpp.size());
    ASSERT_EQ(sens.size(), cpm.size());
    double big = 0.0;
    for (double v : sens)
      big = std::max(big, std::fabs(v));
    for (std::size_t m = 0; m < sens.size(); ++m)
      EXPECT_NEAR(sens[m], (cpp[m] - cpm[m]) / h2, rel * big) << "station " << m + 1;
  }
}

// Modal-inverse design.  The target: the explicit case taken to the
// amplitudes (0.5, -0.3), whose wall pressures (without the offset to the
// wall) become the prescribed pressures of the state it writes.
int target_glosen()
{
  const int st = glosen();
  static double g1[NGLX + 1], g2[NGLX + 1];
  for (int i = c14.ILE(1); i <= c14.ITE(1); ++i) {
    double p1, p2;
    pwlin(i, 1, p1, p2, g1, g2, false);
    statr.SVC(i - c14.ILE(1) + 1, c14.IS1(1)) = p1;
    statr.SVC(i - c14.ILE(1) + 1, c14.IS2(1)) = p2;
  }
  return st;
}

// The inverse run's fit: the largest |p - SVC| / FFLIN(7) over the
// stations the fit rows take (a mode's displacement above 1e-6 on either
// side), to "fit.txt".
int fit_glosen()
{
  static double g1[NGLX + 1], g2[NGLX + 1];
  double worst = 0.0;
  int stations = 0;
  for (int i = c14.ILE(1); i <= c14.ITE(1); ++i) {
    const int m = i - c14.ILE(1) + 1;
    bool fitted = false;
    for (int q = 1; q <= NMOD(); ++q) {
      const int k = c03.IGMOD(q);
      fitted = fitted || std::fabs(c16.DNMODE(k, m, 1)) >= 1e-6 || std::fabs(c16.DNMODE(k, m, 2)) >= 1e-6;
    }
    if (!fitted)
      continue;
    double p1, p2;
    pwlin(i, 1, p1, p2, g1, g2, false);
    worst = std::max(worst, std::fabs(p1 - statr.SVC(m, 1)) / c07.FFLIN(7));
    ++stations;
  }
  FILE *f = std::fopen("fit.txt", "w");
  if (f == nullptr)
    return AF_STOP;
  std::fprintf(f, "%d %.17g\n", stations, worst);
  std::fclose(f);
  return glosen();
}

// From the state in the working directory (converged with the explicit
// case at zero amplitudes): the target run, then the inverse run from the
// same state with the target's prescribed pressures.
void modal_inverse_test()
{
  namespace fs = std::filesystem;
  fs::copy_file("kdat.naca", "kdat.start", fs::copy_options::overwrite_existing);
  fs::copy_file("kadu.naca", "kadu.start", fs::copy_options::overwrite_existing);
  set_amplitudes(0.5, -0.3, 0.0);
  const RunResult target = run_in_child([] {
    kadu_steps().glosen = target_glosen;
    const char *argv[] = {"kadu", "naca", "100", nullptr};
    return kadu_main(3, argv);
  });
  ASSERT_EQ(target.status, 0) << target.out;
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  EXPECT_NEAR(AMOD(1), 0.5, 1e-9);
  EXPECT_NEAR(AMOD(2), -0.3, 1e-9);
  static double svc[IX * 2];
  for (int s = 1; s <= 2; ++s)
    for (int m = 1; m <= IX; ++m)
      svc[(m - 1) + IX * (s - 1)] = statr.SVC(m, s);
  ASSERT_EQ(input(unit, "kdat.start"), AF_OK);
  for (int s = 1; s <= 2; ++s)
    for (int m = 1; m <= IX; ++m)
      statr.SVC(m, s) = svc[(m - 1) + IX * (s - 1)];
  ASSERT_EQ(output(unit, "kdat.naca"), AF_OK);
  fs::remove("params.naca");
  fs::copy_file("kadu.start", "kadu.naca", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(edit_case("kadu.naca", [](MsParams &p) {
    const int codes[] = {3, 4, 5, 7};
    p.NVAR = p.NCON = 5;
    for (int k = 0; k < 4; ++k)
      p.IGVAR[k] = p.IGCON[k] = codes[k];
    p.IGVAR[4] = 20;
    p.IGCON[4] = 40;
    p.NMODN = 2;
    p.NPOSN = 0;
    p.ISMOVE = 0;
    p.ISPRES = 1;
  }));
  const RunResult inv = run_in_child([] {
    kadu_steps().glosen = fit_glosen;
    const char *argv[] = {"kadu", "naca", "100", nullptr};
    return kadu_main(3, argv);
  });
  write_file("out", inv.out);
  EXPECT_EQ(inv.status, 0) << inv.out;
  EXPECT_TRUE(has_line(inv.out, " Modal-Inverse mode")) << inv.out;
  EXPECT_NE(inv.out.find(" Converged on tolerance"), std::string::npos) << inv.out;
  ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
  std::printf("  amplitudes %.8f %.8f\n", AMOD(1), AMOD(2));
  EXPECT_NEAR(AMOD(1), 0.5, 1e-4);
  EXPECT_NEAR(AMOD(2), -0.3, 1e-4);
  std::ifstream fit("fit.txt");
  int stations = 0;
  double worst = 1.0;
  fit >> stations >> worst;
  std::printf("  fitted stations %d, largest |p - SVC| / q %.3e\n", stations, worst);
  EXPECT_GT(stations, 100);
  EXPECT_LE(worst, 1e-4);
}

#endif

} // namespace

#ifdef KADI_EXE

TEST(KaduNacaSensitivity, FreeTransitionCaseWritesItsSensitivityFile)
{
  kadi_naca::make_stage(sensitivity_chain(), "sensfree");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  check_sensitivity_file(kadi_naca::stage_dir("sensfree"));
}

TEST(KaduNacaSensitivity, TrippedCaseWritesItsSensitivityFile)
{
  kadi_naca::make_stage(sensitivity_chain(), "senstrip");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const fs::path dir = kadi_naca::stage_dir("senstrip");
  check_sensitivity_file(dir);
  // The stand-alone force step gave the run's words bit for bit.
  std::ifstream t((dir / "taulin.txt").string());
  int nsens = 0, same = 0;
  t >> nsens >> same;
  EXPECT_EQ(nsens, 6);
  EXPECT_EQ(same, 1);
  // The rotation is an incidence change.
  int unit = 1;
  ASSERT_EQ(input(unit, (dir / "kdat.naca").string()), AF_OK);
  EXPECT_NEAR(stats.PMS1(1), stats.RSTATE(59), 0.05 * std::fabs(stats.RSTATE(59)));
}

TEST(KaduNacaSensitivityTripped, Alpha)
{
  // Beside the forces: dCp per unit angle of attack at every wall station
  // (the sensitivity file's record of each side) and the wall shear's
  // linearisation at the turbulent wall stations, each within 2 % of the
  // side's largest.
  difference_test(row_named(tripped_rows(), "TrippedAlpha"),
                  [](const fs::path &base, const fs::path &plus, const fs::path &minus) {
                    const double h2 = 2.0 * ALPHA_STEP;
                    wall_cp_test(base, plus, minus, 4, h2, 0.02);
                    // Wall shear: the base run's linearisation against the two runs' TAUW.
                    int unit = 1;
                    std::vector<double> tp[3], tm[3];
                    for (int k = 0; k < 2; ++k) {
                      ASSERT_EQ(input(unit, ((k == 0 ? plus : minus) / "kdat.naca").string()), AF_OK);
                      for (int s = 1; s <= 2; ++s)
                        for (int i = 1; i <= II(); ++i)
                          (k == 0 ? tp : tm)[s].push_back(TAUW(i, s));
                    }
                    ASSERT_EQ(input(unit, (base / "kdat.naca").string()), AF_OK);
                    std::ifstream t((base / "taulin.txt").string());
                    int nsens = 0, same = 0;
                    t >> nsens >> same;
                    std::vector<double> lin[3];
                    for (int s = 1; s <= 2; ++s)
                      lin[s].assign(II() + 1, 0.0);
                    int s = 0, i = 0;
                    double d = 0.0;
                    while (t >> s >> i >> d)
                      lin[s][i] = d;
                    for (int side = 1; side <= 2; ++side) {
                      double big = 0.0;
                      for (int n = ITRANS(side) + 1; n <= ILEK(1) + NWALL(1) - 1; ++n)
                        big = std::max(big, std::fabs(lin[side][n]));
                      EXPECT_GT(big, 0.0);
                      for (int n = ITRANS(side) + 1; n <= ILEK(1) + NWALL(1) - 1; ++n)
                        EXPECT_NEAR(lin[side][n], (tp[side][n - 1] - tm[side][n - 1]) / h2, 0.02 * big)
                            << "side " << side << " node " << n;
                    }
                  });
}

TEST(KaduNacaSensitivityTripped, Mach)
{
  // dCp per unit Mach number at every wall station within 0.2 % of the
  // side's largest: the far-field pressure's linearisation is that of the
  // value the condition imposes.
  const DiffRow &row = row_named(tripped_rows(), "TrippedMach");
  difference_test(row, [&](const fs::path &base, const fs::path &plus, const fs::path &minus) {
    wall_cp_test(base, plus, minus, 6, 2.0 * row.step, 0.002);
  });
}

TEST(KaduNacaSensitivityTripped, Reynolds)
{
  difference_test(row_named(tripped_rows(), "TrippedReynolds"));
}

TEST(KaduNacaSensitivityTripped, FirstMode)
{
  difference_test(row_named(tripped_rows(), "TrippedFirstMode"));
}

TEST(KaduNacaSensitivityTripped, SecondMode)
{
  difference_test(row_named(tripped_rows(), "TrippedSecondMode"));
}

TEST(KaduNacaSensitivityTripped, Rotation)
{
  // Beside the forces: dCp and dHk per unit rotation at the last fifteen
  // wall stations of each side against the two runs' distributions, within
  // 2 % of the largest there.  The rotation turns the contour and with it
  // the boundary-layer normals along which the wall nodes stand off it,
  // except at the trailing edge; without that turn in the nodes' motion
  // these stations carried an extra loading of opposite sign on the two
  // sides.
  difference_test(row_named(tripped_rows(), "TrippedRotation"),
                  [](const fs::path &base, const fs::path &plus, const fs::path &minus) {
                    const double h2 = 2.0 * 0.0002;
                    const char *names[2] = {"Cp", "Hk"};
                    for (int s = 1; s <= 2; ++s)
                      for (int k = 2; k <= 3; ++k) {
                        SCOPED_TRACE(std::string(names[k - 2]) + " side " + std::to_string(s));
                        const std::vector<double> sens = station_slot(base, 26 + s, 4, k),
                                                  vp = station_slot(plus, 10 + s, 10, k),
                                                  vm = station_slot(minus, 10 + s, 10, k);
                        ASSERT_EQ(sens.size(), vp.size());
                        ASSERT_EQ(sens.size(), vm.size());
                        const int n = static_cast<int>(sens.size());
                        ASSERT_GT(n, 15);
                        double big = 0.0;
                        for (int m = n - 15; m < n; ++m)
                          big = std::max(big, std::fabs(sens[m]));
                        EXPECT_GT(big, 0.0);
                        for (int m = n - 15; m < n; ++m)
                          EXPECT_NEAR(sens[m], (vp[m] - vm[m]) / h2, 0.02 * big) << "station " << m + 1;
                      }
                  });
}

TEST(KaduNacaSensitivityFree, Alpha)
{
  difference_test(row_named(free_rows(), "FreeAlpha"));
}

TEST(KaduNacaSensitivityFree, Mach)
{
  difference_test(row_named(free_rows(), "FreeMach"));
}

TEST(KaduNacaSensitivityFree, AlphaInsideTheTransitionIntervals)
{
  difference_test(row_named(free_rows(), "FreeAlphaInInterval"));
}

TEST(KaduNacaSensitivityFree, Reynolds)
{
  difference_test(row_named(free_rows(), "FreeReynolds"));
}

TEST(KaduNacaSensitivityFree, FirstMode)
{
  difference_test(row_named(free_rows(), "FreeFirstMode"));
}

TEST(KaduNacaSensitivityFree, Rotation)
{
  difference_test(row_named(free_rows(), "FreeRotation"));
}

TEST(KaduNacaSensitivityForced, Alpha)
{
  difference_test(row_named(forced_rows(), "ForcedAlpha"));
}

TEST(KaduNacaSensitivityForced, Reynolds)
{
  difference_test(row_named(forced_rows(), "ForcedReynolds"));
}

TEST(KaduNacaSensitivityForced, FirstMode)
{
  difference_test(row_named(forced_rows(), "ForcedFirstMode"));
}

TEST(KaduNacaSensitivityForced, Rotation)
{
  difference_test(row_named(forced_rows(), "ForcedRotation"));
}

// From the free-transition state at 2 degrees, whose lower-surface
// transition point lies close to the end of its station interval, small
// increases of the angle of attack carry that point just past the
// station.  Every run converges with the point in the next interval, and
// the lift follows the base state's slope.
TEST(KaduNacaSensitivityFree, TransitionPointPassesAStation)
{
  const fs::path base = kadi_naca::need_stage(sensitivity_chain(), "sensfree");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int unit = 1;
  ASSERT_EQ(input(unit, (base / "kdat.naca").string()), AF_OK);
  const double q = 0.5 * RHOINF * QINF * QINF, cl0 = LIFT / q, slope = stats.RSTATE(59);
  const std::vector<int> base_nodes = transition_nodes(read_file((base / "out").string()));
  for (double deg : {0.005, 0.006, 0.007}) {
    SCOPED_TRACE("alpha + " + std::to_string(deg));
    const fs::path dir = fs::absolute(scratch("past-station-" + std::to_string(deg)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
      fs::copy_file(base / f, dir / f);
    kadi_naca::InDir in(dir);
    set_alpha(deg * PI / 180.0);
    const RunResult r = run_kadu({"naca", "100"});
    write_file("out", r.out);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<int> nodes = transition_nodes(r.out);
    EXPECT_EQ(nodes[0], base_nodes[0]) << r.out;
    EXPECT_EQ(nodes[1], base_nodes[1] + 1) << r.out;
    ASSERT_EQ(input(unit, "kdat.naca"), AF_OK);
    EXPECT_NEAR(LIFT / q, cl0 + slope * deg * PI / 180.0, 1e-4 * cl0);
  }
}

// The forces as the lower-surface transition point passes a station: four
// runs at equal steps of the angle of attack, the point in the base run's
// interval in the first two and in the next one in the last two.  The
// forces are continuous there; their slopes may change (each interval has
// its own).  The change over the step across the station lies between
// those of the steps beside it, up to a quarter of the larger.  The
// friction drag stepped there by ten times its change per step when the
// panel of the transition interval took the mean of its stations' wall
// shears, laminar at one end and turbulent at the other: the passed station
// changes its closure.
TEST(KaduNacaSensitivityFree, ForcesAreContinuousAsTheTransitionPointPassesAStation)
{
  const fs::path base = kadi_naca::need_stage(sensitivity_chain(), "sensfree");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<int> base_nodes = transition_nodes(read_file((base / "out").string()));
  const double degs[4] = {0.0030, 0.0038, 0.0046, 0.0054};
  Coef c[4];
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("alpha + " + std::to_string(degs[n]));
    const fs::path dir = fs::absolute(scratch("crossing-" + std::to_string(n)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
      fs::copy_file(base / f, dir / f);
    kadi_naca::InDir in(dir);
    set_alpha(degs[n] * PI / 180.0);
    const RunResult r = run_kadu({"naca", "100"});
    write_file("out", r.out);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<int> nodes = transition_nodes(r.out);
    ASSERT_EQ(nodes[0], base_nodes[0]) << r.out;
    ASSERT_EQ(nodes[1], base_nodes[1] + (n < 2 ? 0 : 1)) << r.out;
    c[n] = coefficients("kdat.naca");
  }
  const char *names[4] = {"CL", "CM", "CDV", "CDF"};
  for (int k = 0; k < 4; ++k) {
    double v[4];
    for (int n = 0; n < 4; ++n)
      v[n] = k == 0 ? c[n].cl : k == 1 ? c[n].cm : k == 2 ? c[n].cdv : c[n].cdf;
    const double before = v[1] - v[0], across = v[2] - v[1], after = v[3] - v[2];
    const double slack = 0.25 * std::max(std::fabs(before), std::fabs(after));
    std::printf("  %-4s changes per step %12.4e  across the station %12.4e  %12.4e\n", names[k], before,
                across, after);
    EXPECT_GE(across, std::min(before, after) - slack) << names[k];
    EXPECT_LE(across, std::max(before, after) + slack) << names[k];
  }
}

TEST(KaduNacaSensitivityInviscid, Alpha)
{
  difference_test(row_named(inviscid_rows(), "InviscidAlpha"));
}

TEST(KaduNacaSensitivityInviscid, Mach)
{
  difference_test(row_named(inviscid_rows(), "InviscidMach"));
}

TEST(KaduNacaSensitivityInviscid, Rotation)
{
  difference_test(row_named(inviscid_rows(), "InviscidRotation"));
}

// Inviscid: the shared converged state, at 2 degrees with the explicit
// case at zero amplitudes, then the target and the inverse run.
TEST(KaduNacaInverse, InviscidModalInverseFindsTheTargetAmplitudes)
{
  const std::filesystem::path dir = kadi_naca::copy_case("modal-inverse-inviscid");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  kadi_naca::InDir in(dir);
  write_sensitivity_case(1.0, 1.0);
  ASSERT_TRUE(edit_case("kadu.naca", [](MsParams &p) { p.REYNin = 0.0; }));
  const RunResult settle = run_kadu({"naca", "100"});
  ASSERT_TRUE(settle.status == 0 || settle.status == KADU_EXIT_NOT_CONVERGED) << settle.out;
  const RunResult again = run_kadu({"naca", "100"});
  ASSERT_EQ(again.status, 0) << again.out;
  modal_inverse_test();
}

// Tripped: from the tripped sensitivity case's state.
TEST(KaduNacaInverse, TrippedModalInverseFindsTheTargetAmplitudes)
{
  namespace fs = std::filesystem;
  const fs::path base = kadi_naca::need_stage(sensitivity_chain(), "senstrip");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const fs::path dir = fs::absolute(scratch("modal-inverse-tripped"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char *f : {"kdat.naca", "kadu.naca", "modes.naca", "moves.naca"})
    fs::copy_file(base / f, dir / f);
  kadi_naca::InDir in(dir);
  modal_inverse_test();
}

#endif
