// Grid parameters: defaults, the optional file "gridpar." + case, its writer
// and the key,value editor.
//
// The file holds free-format records in a fixed order (N E I O T B M RPAR8
// A X S, then per element DSRLE DSRTE CURVEX, then per element the six
// refinement values).  A record, as in free-format input, may run over
// several lines and ends with the line that supplies its last value.  The
// file is used only when every record reads whole: one that does not (a
// word, a decimal comma, an item after its values), an end of the file
// before the last record, or a line after it, leaves the defaults.
#include "kadi.h"

#include "af_prompt.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <type_traits>
#include <vector>

namespace
{

// The grid-parameter file read record by record, each line counted, so
// that a record that does not read is named by its line.
class ParamRecords
{
public:
  explicit ParamRecords(FILE *f) : f_(f) {}

  // Reads the next record of n values into vals (their values on entry
  // stand for null values); vals changes only when the whole record was
  // read.  False when the file ends before the record is complete, an item
  // does not read whole as a number of the record's kind (a decimal comma
  // would give a number's first part) or an item follows the record's
  // values on its last line (a line given twice would shift every later
  // value): why() then says so, naming `what` and the line.
  template <class T> bool read(T *vals, int n, const std::string &what)
  {
    std::string text;
    std::vector<T> copy(vals, vals + n);
    const int first = line_ + 1;
    const char *kind = std::is_same_v<T, double> ? "r" : "i";
    for (;;) {
      std::string line;
      const int r = af_file_line(f_, line);
      if (r == AF_END_OF_INPUT) {
        why_ = line_ < first ? "line " + std::to_string(first) + ": the file ends before " + what
                             : "line " + std::to_string(line_) + ": the file ends within " + what;
        return false;
      }
      if (r != AF_OK) {
        why_ = "line " + std::to_string(line_ + 1) + ": the file cannot be read";
        return false;
      }
      ++line_;
      if (!af_decimal_comma_item(line).empty())
        return unreadable(what, line, kind);
      text += " " + line;
      if (af_list_read(text, copy.data(), n) == AF_OK) {
        std::string item;
        if (af_item_after(text, copy.data(), n, item)) {
          why_ =
              "line " + std::to_string(line_) + ": an item after " + what + (item.empty() ? "" : ": " + item);
          return false;
        }
        std::copy(copy.begin(), copy.end(), vals);
        return true;
      }
      // A record that is only short goes on on the next line; anything
      // else is an error.
      if (af_list_read(text + " /", copy.data(), n) != AF_OK)
        return unreadable(what, line, kind);
    }
  }
  // True when nothing but blank lines follows the last record; otherwise
  // why() names the first line after it.
  bool at_end()
  {
    std::string line;
    int r;
    while ((r = af_file_line(f_, line)) == AF_OK) {
      ++line_;
      if (line.find_first_not_of(" \t\r") != std::string::npos) {
        why_ = "line " + std::to_string(line_) + ": a line after the last record: " + line;
        return false;
      }
    }
    if (r != AF_END_OF_INPUT) {
      why_ = "line " + std::to_string(line_ + 1) + ": the file cannot be read";
      return false;
    }
    return true;
  }
  const std::string &why() const { return why_; }

private:
  // The record `what` does not read at the current line: the item that
  // does not read whole, or the line when none is found.
  bool unreadable(const std::string &what, const std::string &line, const char *kind)
  {
    const std::string item = af_number_refusal(line, kind);
    why_ = "line " + std::to_string(line_) + ": " + what + " unreadable: " + (item.empty() ? line : item);
    return false;
  }

  FILE *f_;
  int line_ = 0; // lines read
  std::string why_;
};

// The ranges that the counts must keep: they size fixed arrays later on.
struct CountRange {
  char key;
  int lo, hi;
};
constexpr CountRange kRanges[] = {{'N', 3, IX}, {'I', 2, IX}, {'O', 2, IX},
                                  {'T', 2, JX}, {'B', 2, JX}, {'M', 3, JX}};

// The values of a grid-parameter file, read whole before any is used.
struct ParamFile {
  int32_t counts[std::size(kRanges)]; // in the order of kRanges
  double sidexp, rpar8, aspect, xspace, alfini;
  double spacing[NBX][3];    // DSRLE DSRTE CURVEX
  double refinement[NBX][6]; // SUPL1 SUPL2 SLOL1 SLOL2 RUPL RLOL
};

std::string pad(const std::string &s, std::size_t w)
{
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}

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

namespace
{

// Reads every record of the open file f into p (which holds the current
// values, kept for null values).  False, with the reason, when a record
// does not read or the file ends before its last record.
bool read_param_file(FILE *f, ParamFile &p, std::string &why)
{
  ParamRecords rec(f);
  int k = 0;
  auto count = [&] {
    const int at = k++;
    return rec.read(&p.counts[at], 1, std::string(1, kRanges[at].key));
  };
  bool ok = count() && rec.read(&p.sidexp, 1, "E") && count() && count() && count() && count() && count() &&
            rec.read(&p.rpar8, 1, "the eighth value") && rec.read(&p.aspect, 1, "A") &&
            rec.read(&p.xspace, 1, "X") && rec.read(&p.alfini, 1, "S");
  for (int n = 1; ok && n <= NBL(); ++n)
    ok = rec.read(p.spacing[n - 1], 3, "DSRLE DSRTE CURVEX of element " + std::to_string(n));
  for (int n = 1; ok && n <= NBL(); ++n)
    ok = rec.read(p.refinement[n - 1], 6, "the six refinement values of element " + std::to_string(n));
  ok = ok && rec.at_end();
  why = rec.why();
  return ok;
}

} // namespace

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
  // Nothing is taken from a file that does not read whole: values read
  // before a bad record (or before an early end, where a line left out
  // would shift every later value up one place) would mix with defaults.
  ParamFile p;
  for (std::size_t k = 0; k < std::size(kRanges); ++k)
    p.counts[k] = count_word(kRanges[k].key);
  p.sidexp = grdr.SIDEXP;
  p.rpar8 = grdr.RPAR8;
  p.aspect = grdr.ASPLE;
  p.xspace = stats.RSTATE(74);
  p.alfini = grdr.ALFINI;
  for (int n = 1; n <= NBL(); ++n) {
    const double sp[3] = {grdr.DSRLE(n), grdr.DSRTE(n), grdr.CURVEX(n)};
    const double rf[6] = {grdr.SUPL1(n), grdr.SUPL2(n), grdr.SLOL1(n),
                          grdr.SLOL2(n), grdr.RUPL(n),  grdr.RLOL(n)};
    std::copy(sp, sp + 3, p.spacing[n - 1]);
    std::copy(rf, rf + 6, p.refinement[n - 1]);
  }
  std::string why;
  const bool ok = read_param_file(f, p, why);
  std::fclose(f);
  if (!ok) {
    af_message("");
    af_message("Grid parameter file read error:  " + name + " " + why);
    af_message(" Default parameters will be used.");
    af_message("");
    // Nothing of the file is stored (p is local); the defaults are set again
    // so that the message holds for a caller that skipped defpar.
    keyed_defaults();
    refinement_defaults();
    return;
  }
  for (std::size_t k = 0; k < std::size(kRanges); ++k)
    if (p.counts[k] != count_word(kRanges[k].key))
      set_count(kRanges[k].key, p.counts[k]);
  grdr.SIDEXP = p.sidexp;
  grdr.RPAR8 = p.rpar8;
  if (p.aspect != grdr.ASPLE)
    set_aspect(p.aspect, name);
  stats.RSTATE(74) = p.xspace;
  grdr.ALFINI = p.alfini;
  if (!kadi_alpha_ok(grdr.ALFINI)) {
    af_message(" ** Initial alpha of " + name + " refused: none given");
    grdr.ALFINI = 999.0;
  }
  for (int n = 1; n <= NBL(); ++n) {
    const double *v = p.spacing[n - 1];
    grdr.DSRLE(n) = v[0] <= 0.01 ? 0.4 : v[0];
    grdr.DSRTE(n) = v[1] <= 0.05 ? 0.8 : v[1];
    grdr.CURVEX(n) = v[2];
    floor_curvex(n);
  }
  coml.LSPACE = true;
  for (int n = 1; n <= NBL(); ++n) {
    const double *v = p.refinement[n - 1];
    grdr.SUPL1(n) = v[0];
    grdr.SUPL2(n) = v[1];
    grdr.SLOL1(n) = v[2];
    grdr.SLOL2(n) = v[3];
    grdr.RUPL(n) = v[4];
    grdr.RLOL(n) = v[5];
  }
  af_message("");
  af_message("Grid parameters read from file  " + pad(name, 40));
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
  if (!ug_write_file_atomic(name, text.data(), text.size())) {
    const int reason = errno;
    af_message("");
    kadi_write_failed(name, reason);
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
