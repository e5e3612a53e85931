// Grid parameters: defaults, the optional file "gridpar." + case, its writer
// and the key,value editor.
//
// The file holds free-format records in a fixed order (N E I O T B M RPAR8
// A X S, then per element DSRLE DSRTE CURVEX, then per element the six
// refinement values).  A record, as in free-format input, may run over
// several lines and ends with the line that supplies its last value.
#include "kadi.h"

#include "af_prompt.h"
#include "ug_atomic_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

namespace
{

enum class Rec { ok, end, error };

// Reads one free-format record of n values from f.  Values are assigned
// only when the whole record was read.
template <class T> Rec read_record(FILE *f, T *vals, int n)
{
  std::string text;
  for (;;) {
    std::string line;
    int c;
    bool got = false;
    while ((c = std::fgetc(f)) != EOF) {
      got = true;
      if (c == '\n')
        break;
      line.push_back(static_cast<char>(c));
    }
    if (!got)
      return Rec::end;
    text += " " + line;
    std::vector<T> copy(vals, vals + n);
    if (af_list_read(text, copy.data(), n) == AF_OK) {
      for (int k = 0; k < n; ++k)
        vals[k] = copy[static_cast<std::size_t>(k)];
      return Rec::ok;
    }
    // A record that is only short goes on on the next line; anything else
    // is an error.
    if (af_list_read(text + " /", copy.data(), n) != AF_OK)
      return Rec::error;
  }
}

std::string pad(const std::string &s, std::size_t w)
{
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}

// The ranges that the counts must keep: they size fixed arrays later on.
struct CountRange {
  char key;
  int lo, hi;
};
constexpr CountRange kRanges[] = {{'N', 3, IX}, {'I', 2, IX}, {'O', 2, IX},
                                  {'T', 2, JX}, {'B', 2, JX}, {'M', 3, JX}};

int &count_word(char key)
{
  switch (key) {
  case 'N':
    return grdi.NSIDE;
  case 'I':
    return grdi.NINL;
  case 'O':
    return grdi.NOUTL;
  case 'T':
    return grdi.NTOP;
  case 'B':
    return grdi.NBOT;
  default:
    return grdi.NBETW;
  }
}

// Stores a count when it lies in its range; otherwise one line naming the
// key and its range, and the old value stays.
bool set_count(char key, long value)
{
  for (const CountRange &r : kRanges)
    if (r.key == key) {
      if (value < r.lo || value > r.hi) {
        af_message(" ** " + std::string(1, key) + " must lie in " + std::to_string(r.lo) + ".." +
                   std::to_string(r.hi) + ": " + std::to_string(value) + " refused");
        return false;
      }
      count_word(key) = static_cast<int>(value);
      return true;
    }
  return false;
}

// source: where the value comes from (kept in ASPSRC).
bool set_aspect(double value, const std::string &source)
{
  if (!(value > 0.0)) {
    af_message(" ** A must be above 0:" + af_free(value) + " refused");
    return false;
  }
  grdr.ASPLE = value;
  grdr.ASPSRC = source;
  return true;
}

// The grid boundaries, when they come in the order Xinl < Xout, Ybot <
// Ytop; otherwise one line and the old box stays.
void set_box(const double *bb)
{
  if (!(bb[0] < bb[1] && bb[2] < bb[3])) {
    char b[160];
    std::snprintf(b, sizeof b, "%.6g %.6g %.6g %.6g", bb[0], bb[1], bb[2], bb[3]);
    af_message(" ** G must come as Xinl < Xout, Ybot < Ytop: " + std::string(b) + " refused");
    return;
  }
  for (int k = 0; k < 4; ++k)
    stats.RSTATE(40 + k) = bb[k];
}

void keyed_defaults()
{
  grdi.NSIDE = 181;
  grdr.SIDEXP = 0.4;
  grdi.NINL = 41;
  grdi.NOUTL = 41;
  grdi.NTOP = 23;
  grdi.NBOT = 17;
  grdi.NBETW = 13;
  grdr.RPAR8 = 1.3;
  grdr.ASPLE = 2.5;
  grdr.ASPSRC.clear();
  stats.RSTATE(74) = 0.85;
  grdi.KPSOL = 2;
  grdr.ALFINI = 999.0;
}

void refinement_defaults()
{
  for (int n = 1; n <= NBX; ++n) {
    grdr.SUPL1(n) = grdr.SUPL2(n) = grdr.SLOL1(n) = grdr.SLOL2(n) = 1.0;
    grdr.RUPL(n) = grdr.RLOL(n) = 0.0;
  }
}

void floor_curvex(int n)
{
  if (grdr.CURVEX(n) < 0.0001)
    grdr.CURVEX(n) = 0.0001;
}

} // namespace

bool kadi_alpha_ok(double alpha)
{
  if (std::fabs(alpha) < 90.0 || alpha == 999.0)
    return true;
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", alpha);
  af_message(" alpha must lie between -90 and 90 degrees: " + std::string(b));
  return false;
}

void defpar()
{
  keyed_defaults();
  refinement_defaults();
}

void getpar()
{
  const std::string name = "gridpar." + comc.ARGCASE;
  FILE *f = std::fopen(name.c_str(), "r");
  if (!f) {
    af_message("");
    af_message("Grid parameter file open error:  " + pad(name, 40));
    af_message(" Default parameters will be used.");
    af_message("");
    return;
  }
  auto read_failed = [&] {
    std::fclose(f);
    af_message("");
    af_message("Grid parameter file read error:  " + pad(name, 40));
    af_message(" Default parameters will be used.");
    af_message("");
    keyed_defaults();
    refinement_defaults();
  };
  auto count = [&](char key) {
    int32_t v = count_word(key);
    const Rec r = read_record(f, &v, 1);
    if (r == Rec::ok && v != count_word(key))
      set_count(key, v);
    return r != Rec::error;
  };
  auto real = [&](double &target) { return read_record(f, &target, 1) != Rec::error; };
  double aspect = grdr.ASPLE;
  if (!count('N') || !real(grdr.SIDEXP) || !count('I') || !count('O') || !count('T') || !count('B') ||
      !count('M') || !real(grdr.RPAR8) || !real(aspect) || !real(stats.RSTATE(74)) || !real(grdr.ALFINI)) {
    read_failed();
    return;
  }
  if (aspect != grdr.ASPLE)
    set_aspect(aspect, name);
  if (!kadi_alpha_ok(grdr.ALFINI)) {
    af_message(" ** Initial alpha of " + name + " refused: none given");
    grdr.ALFINI = 999.0;
  }
  for (int n = 1; n <= NBL(); ++n) {
    double v[3] = {grdr.DSRLE(n), grdr.DSRTE(n), grdr.CURVEX(n)};
    if (read_record(f, v, 3) == Rec::error) {
      read_failed();
      return;
    }
    grdr.DSRLE(n) = v[0] <= 0.01 ? 0.4 : v[0];
    grdr.DSRTE(n) = v[1] <= 0.05 ? 0.8 : v[1];
    grdr.CURVEX(n) = v[2];
    floor_curvex(n);
  }
  coml.LSPACE = true;
  for (int n = 1; n <= NBL(); ++n) {
    double v[6] = {grdr.SUPL1(n), grdr.SUPL2(n), grdr.SLOL1(n), grdr.SLOL2(n), grdr.RUPL(n), grdr.RLOL(n)};
    const Rec r = read_record(f, v, 6);
    if (r == Rec::error)
      break;
    grdr.SUPL1(n) = v[0];
    grdr.SUPL2(n) = v[1];
    grdr.SLOL1(n) = v[2];
    grdr.SLOL2(n) = v[3];
    grdr.RUPL(n) = v[4];
    grdr.RLOL(n) = v[5];
  }
  af_message("");
  af_message("Grid parameters read from file  " + pad(name, 40));
  std::fclose(f);
}

void savpar()
{
  const std::string name = "gridpar." + comc.SUFFIX;
  auto ival = [](int v) { return " " + std::to_string(v) + "\n"; };
  auto rval = [](double v) { return af_free(v) + "\n"; };
  std::string text = ival(grdi.NSIDE) + rval(grdr.SIDEXP) + ival(grdi.NINL) + ival(grdi.NOUTL) +
                     ival(grdi.NTOP) + ival(grdi.NBOT) + ival(grdi.NBETW) + rval(grdr.RPAR8) +
                     rval(grdr.ASPLE) + rval(stats.RSTATE(74)) + rval(grdr.ALFINI);
  for (int n = 1; n <= NBL(); ++n)
    text += af_free(grdr.DSRLE(n)) + af_free(grdr.DSRTE(n)) + af_free(grdr.CURVEX(n)) + "\n";
  for (int n = 1; n <= NBL(); ++n) {
    text += " ";
    for (double v : {grdr.SUPL1(n), grdr.SUPL2(n), grdr.SLOL1(n), grdr.SLOL2(n), grdr.RUPL(n), grdr.RLOL(n)})
      text += af_fmt_f(v, 12, 6);
    text += "\n";
  }
  // Written beside the target and moved over it once complete (the former
  // file's mode and a link at the name kept).
  const bool ok = ug_write_file_atomic(name, text.data(), text.size());
  if (!ok) {
    af_message("");
    af_message("File OPEN error:  " + name);
    coml.LWFAIL = true;
    return;
  }
  af_message("");
  af_message("Current grid  parameters saved to file  " + pad(name, 48));
}

namespace
{

void show_table()
{
  af_message("");
  af_message("    Current grid parameters:");
  auto irow = [](char k, int v, const char *label) {
    af_message(" " + std::string(1, k) + " " + af_fmt_i(v, 7) + label);
  };
  auto rrow = [](char k, double v, int d, const char *label) {
    af_message(" " + std::string(1, k) + " " + af_fmt_f(v, 7, d) + label);
  };
  irow('N', grdi.NSIDE, "   Airfoil side points (for chord = 1)          E");
  rrow('E', grdr.SIDEXP, 3, "   Exponent for airfoil side points: n = N*chord ");
  irow('I', grdi.NINL, "   Inlet  points on leftmost  airfoil streamline");
  irow('O', grdi.NOUTL, "   Outlet points on rightmost airfoil streamline");
  irow('T', grdi.NTOP, "   Number of streamlines in top of domain");
  irow('B', grdi.NBOT, "   Number of streamlines in bottom of domain");
  irow('M', grdi.NBETW, "   Maximum streamlines between two airfoils");
  rrow('X', stats.RSTATE(74), 3, "   X-spacing parameter");
  rrow('A', grdr.ASPLE, 3, "   Aspect ratio of each cell at stagnation point");
  rrow('S', grdr.ALFINI, 2, "   Initial alpha for streamline generation");
  af_message("");
  std::string g = " G ";
  for (int k = 40; k <= 43; ++k)
    g += af_fmt_f(stats.RSTATE(k), 7, 2);
  af_message(g + "  Grid boundaries (override blade.xxx values)");
}

// Asks question q (no line end) and reads n values into vals until a line
// parses; the end of the input keeps the values.
template <class T> void ask_values(const std::string &q, T *vals, int n)
{
  for (;;) {
    kadi_put(q);
    bool fail = false;
    int r;
    if constexpr (std::is_same_v<T, double>)
      r = kadi_readr(n, vals, fail);
    else
      r = kadi_readi(n, vals, fail);
    if (r == AF_END_OF_INPUT || !fail)
      return;
  }
}

const char *question(char key)
{
  switch (key) {
  case 'N':
    return " Enter number of airfoil side points:  ";
  case 'E':
    return " Enter exponent for airfoil side points:  ";
  case 'I':
    return " Enter number of inlet points:  ";
  case 'O':
    return " Enter number of outlet points:  ";
  case 'T':
    return " Enter number of streamlines in top of domain:  ";
  case 'B':
    return " Enter number of streamlines in bottom of domain:  ";
  case 'M':
    return " Enter max number of streamlines between two elements:  ";
  case 'A':
    return " Enter LE cell aspect ratio:  ";
  case 'X':
    return " Enter x-spacing exponent (0..1):  ";
  default:
    return " Enter initial alpha for streamline generation:  ";
  }
}

} // namespace

void modpar()
{
  show_table();
  for (;;) {
    std::string cmd, args;
    if (askc2(" Specify  key,value  ^", cmd, args) == AF_END_OF_INPUT)
      return;
    const char key = cmd.empty() ? ' ' : cmd[0];
    // "N,201" and "N 201" alike: the separator after the key is no value.
    if (!args.empty() && args[0] == ',')
      args.erase(0, 1);
    if (key == ' ')
      return;
    int32_t ival = 0;
    int ni = 1;
    bool ifail = false;
    getint(args, &ival, ni, ifail);
    double rv[4] = {0, 0, 0, 0};
    int nr = 4;
    bool rfail = false;
    getflt(args, rv, nr, rfail);
    if (rfail)
      nr = 0;
    switch (key) {
    case '?':
      break;
    case 'N':
    case 'I':
    case 'O':
    case 'T':
    case 'B':
    case 'M':
      if (nr >= 1 && !ifail && ni >= 1) {
        set_count(key, ival);
      } else {
        int32_t v = count_word(key);
        ask_values(question(key), &v, 1);
        if (v != count_word(key))
          set_count(key, v);
      }
      break;
    case 'E':
    case 'A':
    case 'X':
    case 'S': {
      double &target = key == 'E'   ? grdr.SIDEXP
                       : key == 'X' ? stats.RSTATE(74)
                       : key == 'S' ? grdr.ALFINI
                                    : grdr.ASPLE;
      double v = target;
      if (nr >= 1) {
        v = rv[0];
      } else {
        if (key == 'X') {
          af_message("");
          af_message(" 0 : nodes tend to uniform spacing away from surfaces");
          af_message(" 1 : nodes stay the same spacing as on surfaces");
          af_message("");
        }
        ask_values(question(key), &v, 1);
      }
      if (key == 'A') {
        if (v != grdr.ASPLE)
          set_aspect(v, "the editor");
      } else if (key == 'S') {
        if (kadi_alpha_ok(v))
          target = v;
      } else {
        target = v;
      }
      break;
    }
    case 'G': {
      double bb[4] = {stats.RSTATE(40), stats.RSTATE(41), stats.RSTATE(42), stats.RSTATE(43)};
      if (nr >= 4) {
        for (int k = 0; k < 4; ++k)
          bb[k] = rv[k];
      } else if (nr >= 2) {
        bb[0] = rv[0];
        bb[1] = rv[1];
        ask_values(" Enter  Ybot Ytop:  ", bb + 2, 2);
      } else {
        ask_values(" Enter  Xinl Xout Ybot Ytop:  ", bb, 4);
      }
      set_box(bb);
      break;
    }
    default:
      af_message("* Command not recognized");
      break;
    }
    show_table();
  }
}
