// The solver's program entry: state and parameter files, the iteration
// prompt, the Newton loop and the final state file.

#include "af_grid.h"
#include "af_prompt.h"
#include "af_solve.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_report.h"
#include "kadu_state.h"
#include "kadu_update.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

KaduSteps kadu_default_steps()
{
  KaduSteps s;
  s.init = init;
  s.indini = indini;
  s.xysini = xysini;
  s.halve = halve;
  s.double_ = double_;
  s.mfcalc = mfcalc;
  s.ncalc = ncalc;
  s.blnorm = blnorm;
  s.geosen = geosen;
  s.gnset = gnset;
  s.pnset = pnset;
  s.sglin = sglin;
  s.setht = setht;
  s.setup0 = setup0;
  s.setup = setup;
  s.setbl = setbl;
  s.setbc = setbc;
  s.solve = solve;
  s.update = update;
  s.smove = smove;
  s.glosen = glosen;
  s.snwrit = snwrit_file;
  s.ldcalc = ldcalc;
  s.dvcalc = dvcalc;
  s.dwcalc = dwcalc;
  s.commit_step = [](const char *) {};
  return s;
}

KaduSteps &kadu_steps()
{
  // The step table: the real routines from program start; tests replace
  // entries for the rest of their (child) process.
  static KaduSteps steps = kadu_default_steps();
  return steps;
}

namespace
{

// Convergence tolerances of the six measures the update leaves.
constexpr double TOL_RMSDA = 2e-7, TOL_RMSDR = 5e-8, TOL_RMSDV = 5e-7;
constexpr double TOL_DAMAX = 2e-6, TOL_DRMAX = 5e-7, TOL_DVMAX = 5e-6;

bool converged()
{
  return RMSDA < TOL_RMSDA && RMSDR < TOL_RMSDR && RMSDV < TOL_RMSDV && std::fabs(DAMAX) < TOL_DAMAX &&
         std::fabs(DRMAX) < TOL_DRMAX && std::fabs(DVMAX) < TOL_DVMAX;
}

// One line of the terminal into text; false at the end of the input.
bool read_terminal_line(std::string &text)
{
  FILE *in = af_terminal_in();
  text.clear();
  int ch;
  bool any = false;
  while ((ch = std::fgetc(in)) != EOF && ch != '\n') {
    text.push_back(static_cast<char>(ch));
    any = true;
  }
  return any || ch == '\n';
}

// Reads one integer in free format; false when the text gives none.
bool read_count(const std::string &text, int32_t &n)
{
  constexpr int32_t none = -99999;
  n = none;
  return af_list_read(text, &n, 1) == AF_OK && n != none;
}

// The count argument: at most one '-' (coarsen first) and one '+' (refine
// first), then the decimal digits of the count and nothing else.  n gets
// the count; a message names the argument when it is refused.
bool parse_count_argument(const std::string &arg, int32_t &n)
{
  std::size_t p = 0;
  bool plus = false, minus = false;
  while (p < arg.size() && (arg[p] == '+' || arg[p] == '-')) {
    bool &seen = arg[p] == '+' ? plus : minus;
    if (seen)
      break;
    seen = true;
    ++p;
  }
  const bool digits = p < arg.size() && arg.find_first_not_of("0123456789", p) == std::string::npos;
  if (!digits) {
    af_message("KADU: iteration count is not an integer: " + arg);
    return false;
  }
  int64_t v = 0;
  for (; p < arg.size(); ++p) {
    v = 10 * v + (arg[p] - '0');
    if (v > INT32_MAX) {
      af_message("KADU: iteration count out of range (at most " + std::to_string(INT32_MAX) + "): " + arg);
      return false;
    }
  }
  n = static_cast<int32_t>(v);
  return true;
}

// The size of an iteration's changes: its rms measures of the node
// movement, the density and the boundary layer.
struct Changes {
  double da = 0.0, dr = 0.0, dv = 0.0;
};

Changes last_changes()
{
  return {RMSDA, RMSDR, RMSDV};
}

// A run diverged when the changes of its last iteration are not finite, or
// one of them has grown by more than three orders over the first
// iteration's (or over its tolerance, when the run started converged).
// Its state is then worse than the one it started from.
constexpr double DIVERGENCE_GROWTH = 1e3;

bool diverged(const Changes &first, const Changes &last, std::string &why)
{
  const struct {
    const char *name;
    double first, last, tol;
  } m[3] = {{"rms(dA)", first.da, last.da, TOL_RMSDA},
            {"rms(dR)", first.dr, last.dr, TOL_RMSDR},
            {"rms(dV)", first.dv, last.dv, TOL_RMSDV}};
  for (const auto &c : m) {
    if (!std::isfinite(c.last) || c.last > DIVERGENCE_GROWTH * std::max(std::fabs(c.first), c.tol)) {
      why = std::string(c.name) + " grew from " + af_fmt_e(c.first, 10, 3) + " to " + af_fmt_e(c.last, 10, 3);
      return true;
    }
  }
  return false;
}

// One Newton iteration, in the fixed order of its steps.
int iterate(const KaduSteps &st)
{
  ITOT += 1;
  int s = AF_OK;
  if ((s = st.mfcalc()) || (s = st.ncalc()) || (s = st.blnorm()) || (s = st.geosen()))
    return s;
  if (c10.LGEXP || c10.LGINV)
    if ((s = st.gnset()))
      return s;
  if (c10.LPEXP || c10.LPINV)
    if ((s = st.pnset()) || (s = st.sglin()))
      return s;
  if ((s = st.setht()))
    return s;
  WSETUP = 0.0;
  if ((s = st.setup0()))
    return s;
  WSETUP = c21.C21B;
  if ((s = st.setup()))
    return s;
  c10.LVISC = c07.REYNIN > 0;
  if (c10.LVISC)
    if ((s = st.setbl()))
      return s;
  if ((s = st.setbc()) || (s = st.solve()) || (s = st.update(true)))
    return s;
  return AF_OK;
}

// The fields the forces read (wall pressures, edge speeds, tube speeds),
// evaluated for the state as it stands: the steps of an iteration up to its
// set-up, which change no state.  Needed when no iteration ran, since those
// fields are otherwise left by the iteration's own set-up.
int evaluate(const KaduSteps &st)
{
  int s = AF_OK;
  if ((s = st.mfcalc()) || (s = st.ncalc()) || (s = st.blnorm()) || (s = st.geosen()) || (s = st.setht()))
    return s;
  c10.LVISC = c07.REYNIN > 0;
  WSETUP = 0.0;
  if ((s = st.setup0()))
    return s;
  WSETUP = c21.C21B;
  return st.setup();
}

// Coarsening and refinement requested by the signs of the count text; the
// first '-' and the first '+' are replaced by blanks.
int regrid(const KaduSteps &st, std::string &text)
{
  const std::size_t minus = text.find('-');
  const std::size_t plus = text.find('+');
  int s = AF_OK;
  if (minus != std::string::npos) {
    af_message("");
    bool done = false;
    if ((s = st.halve(done)))
      return s;
    if (done) {
      LEVEL() -= 1;
      if ((s = st.indini()) || (s = st.xysini()))
        return s;
    }
    text[minus] = ' ';
  }
  if (plus != std::string::npos) {
    bool done = false;
    if ((s = st.double_(done)))
      return s;
    if (done) {
      LEVEL() += 1;
      if ((s = st.indini()) || (s = st.xysini()))
        return s;
    }
    text[plus] = ' ';
  }
  return AF_OK;
}

// The state must hold finite numbers before it replaces the former file.
bool state_is_finite()
{
  auto finite_block = [](auto &arr, int n1, int n2) {
    for (int j = 1; j <= n2; ++j)
      for (int i = 1; i <= n1; ++i)
        if (!std::isfinite(arr(i, j)))
          return false;
    return true;
  };
  const int ii = II(), jj = JJ(), ns = 2 * NBL();
  if (!finite_block(statr.X, ii, jj) || !finite_block(statr.Y, ii, jj) || !finite_block(RHOC, ii - 1, jj - 1))
    return false;
  for (auto *bl : {&statr.BLV1, &statr.BLV2, &statr.BLV3, &statr.BLV4, &statr.BLV5, &statr.BLV6, &statr.BLV7,
                   &statr.BLV8})
    if (!finite_block(*bl, ii, ns))
      return false;
  for (int k = 1; k <= NRSTAT; ++k)
    if (!std::isfinite(stats.RSTATE(k)))
      return false;
  return true;
}

// Removes the sensitivity file of the former state at path (a regular
// file only); true when one was removed.
bool remove_former_sensitivities(const std::string &path)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && fs::remove(path, ec);
}

void say_former_sensitivities_removed(const std::string &name)
{
  af_message("KADU: " + name + " of the former state removed");
}

// How far the files of a run have gone in place, for the line of a run
// that runs out of memory meanwhile.
struct Placed {
  bool state = false;        // the new state file is in place
  bool sensitivities = true; // no sensitivity file is due, or it is in place
};

// Puts the state and, when the run made them, its sensitivities in place.
// Both are written whole under temporary names first.  The former
// sensitivity file then goes before the state is renamed onto its name, and
// the new sensitivities follow the state: a run cut at any moment leaves
// the former pair, the former state alone, the new state alone or the new
// pair, never a state beside the sensitivities of another.  A state that
// cannot be written keeps the former pair; sensitivities that cannot be
// made or written leave the new state without any.  Termination signals
// wait until all is done.  sens_failed: the sensitivities could not be
// made, or (set here) written.
int place_files(const KaduSteps &st, const std::string &state_name, const std::string &sens_name,
                bool sens_file, bool &sens_failed, Placed &placed)
{
  const UG_Signal_Hold held;
  UG_Atomic_File state(state_name);
  if (output_file(state) != AF_OK)
    return AF_STOP;
  st.commit_step("state written");
  std::unique_ptr<UG_Atomic_File> sens;
  bool removed = false;
  if (sens_file) {
    placed.sensitivities = false;
    if (!sens_failed) {
      sens = std::make_unique<UG_Atomic_File>(sens_name);
      const int s = st.snwrit(*sens);
      if (s == KADU_SENS_FAILED) {
        sens_failed = true;
        sens.reset();
      } else if (s != AF_OK) {
        return s;
      } else {
        st.commit_step("sensitivities written");
      }
    }
    // The file the new sensitivities replace (through a symbolic link, the
    // file it names).
    removed = remove_former_sensitivities(sens ? sens->destination() : sens_name);
    if (removed && sens_failed)
      say_former_sensitivities_removed(sens_name);
    st.commit_step("former sensitivities removed");
  }
  if (!af_place_file(state)) {
    const int error = errno;
    af_message("OUTPUT: Write error on " + state_name + ": " + std::strerror(error));
    if (removed && !sens_failed)
      say_former_sensitivities_removed(sens_name);
    return AF_STOP;
  }
  placed.state = true;
  st.commit_step("state in place");
  if (sens) {
    if (!af_place_file(*sens)) {
      snwrit_failed(sens_name, errno);
      sens_failed = true;
      if (removed)
        say_former_sensitivities_removed(sens_name);
      return AF_OK;
    }
    placed.sensitivities = true;
    st.commit_step("sensitivities in place");
  }
  return AF_OK;
}

int run(int argc, const char *const *argv, bool &unconverged, Placed &placed)
{
  unconverged = false;
  af_set_args(argc, argv);
  const KaduSteps &st = kadu_steps();
  std::string cas;
  getarg0(1, cas);
  const std::string state_file = "kdat." + cas;

  // A count argument is checked whole before anything is done.
  std::string count_arg;
  const bool given = af_arg_count() >= 2;
  int32_t given_n = 0;
  if (given) {
    getarg0(2, count_arg);
    if (!parse_count_argument(count_arg, given_n))
      return AF_STOP;
  }

  int unit = 1;
  if (input(unit, state_file) != AF_OK) {
    af_message("KADU: cannot read state file " + state_file);
    return AF_STOP;
  }
  epsset(com_eps.EPS);
  af_message("");
  kadu_say("Machine epsilon =", com_eps.EPS);
  if (st.init())
    return AF_STOP;

  bool liter = false;
  int ran = 0;           // iterations of this run
  Changes first, latest; // the changes of its first and last iteration
  int s = AF_OK;

  for (;;) {
    if (LEVEL() > 0) {
      af_message("");
      af_message(" Solution is currently refined" + af_fmt_i(LEVEL(), 3) + "  levels");
    } else if (LEVEL() < 0) {
      af_message("");
      af_message(" Solution is currently coarsened" + af_fmt_i(-LEVEL(), 3) + "  levels");
    }
    std::string text;
    int32_t n = 0;
    if (given) {
      text = count_arg;
      n = given_n;
      af_message("");
      af_message(" " + af_fmt_i(n, 3) + " Newton iterations will be performed");
    } else {
      af_message("");
      FILE *out = af_terminal_out();
      std::fputs(" Enter number of iterations (+refine / -coarsen): ", out);
      std::fflush(out);
      if (!read_terminal_line(text)) {
        // End of input: finish as after "0".
        af_message("");
        break;
      }
    }
    if ((s = regrid(st, text)))
      return s;
    if (!given && !read_count(text, n))
      continue;
    n = n < 0 ? -n : n;
    c03.NITER = n;
    c03.ITER = 1;
    for (c03.ITER = 1; n > 0 && c03.ITER <= n; ++c03.ITER) {
      if ((s = iterate(st)))
        return s;
      liter = true;
      if (++ran == 1)
        first = last_changes();
      latest = last_changes();
      // Converged or not is decided on this run's iterations alone; one
      // that smoothed the grid has moved it and is not converged.  A grid
      // smoothed only because the stagnation point drifted gets one sweep
      // at a time: the nodes near the leading edge follow the stagnation
      // point over the iterations instead of jumping there, which would
      // disturb a laminar separation bubble at the leading edge (the flow
      // keeps its densities on the moved cells).  A folded cell or a
      // kinked streamline gets the full four sweeps.
      LCONV() = 0;
      if (c10.LREGRID) {
        if ((s = st.smove(update_drift_only() ? -1 : -4, PSISPN, 0.4 * RHOINF)))
          return s;
        c03.NITER = n;
        continue;
      }
      const bool conv = converged();
      LCONV() = conv ? -1 : 0;
      if (c03.ITER >= std::abs(c03.NITER))
        break;
      if (conv) {
        kadu_say("Converged on tolerance", c03.ITER);
        if (!c10.LGEXP && !c10.LPEXP)
          break;
        c03.NITER = c03.ITER + 1;
      }
    }
    if (given || n == 0)
      break;
  }

  // A run that diverged keeps the state it started from.
  std::string why;
  if (liter && diverged(first, latest, why)) {
    af_message(" Diverged after " + std::to_string(ran) + " iterations (" + why + "); " + state_file +
               " is not changed");
    unconverged = true;
    return AF_OK;
  }

  // Sensitivities that could not be made (their lines printed) leave the
  // converged state to be written all the same; the run then ends with 1.
  bool sens_failed = false;
  const bool sens_file = liter && (c10.LGEXP || c10.LPEXP);
  if (liter) {
    s = st.glosen();
    if (s == KADU_SENS_FAILED)
      sens_failed = true;
    else if (s)
      return s;
  } else {
    if ((s = evaluate(st)) || (s = st.ldcalc()) || (s = st.dvcalc()) || (s = st.dwcalc()))
      return s;
  }
  // The state is saved either way (a run goes on from it), but a run that
  // stopped short of convergence says so and ends with a status of its own.
  const bool short_of = liter && LCONV() == 0;
  if (short_of)
    af_message(" Not converged after " + std::to_string(ran) + " iterations:  rms(dA) " +
               af_fmt_e(RMSDA, 10, 3) + "  rms(dR) " + af_fmt_e(RMSDR, 10, 3) + "  rms(dV) " +
               af_fmt_e(RMSDV, 10, 3) + "  max(dA) " + af_fmt_e(DAMAX, 10, 3) + "  max(dR) " +
               af_fmt_e(DRMAX, 10, 3) + "  max(dV) " + af_fmt_e(DVMAX, 10, 3));
  if (!state_is_finite()) {
    af_message("KADU: the state holds values that are not finite; " + state_file + " is not written");
    return AF_STOP;
  }
  s = place_files(st, state_file, "sensx." + cas, sens_file, sens_failed, placed);
  if (s != AF_OK)
    return s;
  if (sens_failed)
    return AF_STOP;
  unconverged = short_of;
  return AF_OK;
}

} // namespace

int kadu_main(int argc, const char *const *argv)
{
  bool unconverged = false;
  Placed placed;
  // Memory the run cannot get ends it like any other stop: the files are
  // written last, each through a temporary file, so the state stays as it
  // was unless it is already in place.
  try {
    if (run(argc, argv, unconverged, placed) != AF_OK)
      return 1;
  } catch (const std::bad_alloc &) {
    try {
      const std::string cas = argc >= 2 ? std::string(argv[1]) : std::string();
      std::string what =
          argc >= 2 ? "kdat." + cas + " is not changed" : std::string("the state is not changed");
      if (placed.state)
        what = "kdat." + cas + " is written" + (placed.sensitivities ? "" : ", sensx." + cas + " is not");
      af_message("KADU: Out of memory; " + what);
    } catch (const std::bad_alloc &) {
      std::fputs("KADU: Out of memory\n", stderr); // not even the line could be made
    }
    return 1;
  }
  return unconverged ? KADU_EXIT_NOT_CONVERGED : 0;
}
