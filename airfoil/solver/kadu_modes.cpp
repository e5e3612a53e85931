// Geometry modes (shape changes of an element's wall, from the case's
// "modes." file), position modes (rigid moves of an element, from its
// "moves." file) with the grid-node motion they cause, the linearisation
// of the line fractions for position modes, and the coordinates of every
// wall and wake node with their derivatives per mode.

#include "af_io.h"
#include "af_prompt.h"
#include "af_spline.h"
#include "kadu.h"
#include "kadu_geom.h"
#include "kadu_report.h"
#include "kadu_sens.h"
#include "kadu_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int LMAX = 125;    // entries of the modes file
constexpr int MOVEMAX = 100; // lines of the moves file
constexpr int NLINE = 2 * NBX + 2;

// One line of a text file without its end; false at the end of the file.
bool next_line(FILE *f, std::string &line)
{
  line.clear();
  int ch;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    line.push_back(static_cast<char>(ch));
    any = true;
  }
  return any || ch == '\n';
}

// The items of a free-format line (separated by blanks, tabs or commas).
void split_items(const std::string &line, std::vector<std::string> &items)
{
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == ',' || line[k] == '\r'))
      ++k;
    const std::size_t b = k;
    while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != ',' && line[k] != '\r')
      ++k;
    if (k > b)
      items.push_back(line.substr(b, k - b));
  }
}

bool read_int(const std::string &item, int32_t &v)
{
  return af_list_read(item, &v, 1) == AF_OK;
}
bool read_real(const std::string &item, double &v)
{
  return af_list_read(item, &v, 1) == AF_OK && std::isfinite(v);
}

// Opens prefix + case on channel unit, or prefix + the part of the case
// before its first '_'; name is the last name tried.
bool open_case_file(int unit, const std::string &prefix, std::string &name)
{
  std::string arg;
  getarg0(1, arg);
  name = prefix + arg;
  if (af_open_unit(unit, name, "r") == AF_OK)
    return true;
  const std::size_t us = arg.find('_');
  if (us == std::string::npos)
    return false;
  name = prefix + arg.substr(0, us);
  return af_open_unit(unit, name, "r") == AF_OK;
}

void open_error(const std::string &name)
{
  af_message(" Open error on file " + name.substr(0, 60));
}

// One entry of the modes file and the file line it starts on.
struct ModeEntry {
  int32_t kdof, imode;
  double gwt, st1, st2;
  int32_t iel;
  int line;
};

// Why the first n items do not read as numbers of the given kinds
// (af_number_refusal): the item and what it is not.
std::string unreadable_item(const std::vector<std::string> &items, std::size_t n, const char *kinds)
{
  std::string text;
  for (std::size_t k = 0; k < n && k < items.size(); ++k)
    text += " " + items[k];
  return af_number_refusal(text, kinds);
}

// A line of the modes or moves file is blank when it holds no item.
bool blank_line(const std::string &line)
{
  return line.find_first_not_of(" \t,\r") == std::string::npos;
}

// Reads the entries of the modes file open on f (named fname) for a case of
// nside sides: false, after a line naming the file and the line, when the
// file cannot be taken as it stands.  Every entry must paint a shape that
// moves stations: a readable entry of six items (an entry may go on over
// the next lines; an item after its six is refused, never dropped), a mode
// number within the limit, an existing element, a shape other than 0 and a
// weight other than 0, and a stretch of some length within the surface
// coordinate (-1 at the lower, 1 at the upper trailing edge), not covered
// whole by a later entry of the same mode and element (which would paint
// over all of it).  A file without an entry is refused when the case has
// geometry modes.
bool read_mode_entries(FILE *f, const std::string &fname, int nside, ModeEntry *entries, int &count)
{
  count = 0;
  int line_no = 0;
  std::string line;
  std::vector<std::string> items;
  auto refuse = [&](const std::string &what, int at, const std::string &value = "") {
    kadu_say("GMODES: " + what + " in " + fname + " line " + std::to_string(at) +
             (value.empty() ? "" : ": " + value));
    return false;
  };
  for (int l = 1; l <= LMAX; ++l) {
    // An entry starts on a new line and may go on over the next ones.
    items.clear();
    int first = 0;
    while (items.size() < 6 && next_line(f, line)) {
      ++line_no;
      // A number with a decimal comma would split into two items.
      if (!af_decimal_comma_item(line).empty())
        return refuse("Unreadable entry", line_no, af_number_refusal(line));
      split_items(line, items);
      if (first == 0 && !items.empty())
        first = line_no;
    }
    if (items.empty())
      break; // the end of the file
    if (items.size() < 6)
      return refuse("Entry of fewer than six items", first);
    if (items.size() > 6)
      return refuse("Item after the six of an entry", line_no, items[6]);
    ModeEntry &m = entries[l - 1];
    m.line = first;
    if (!read_int(items[0], m.kdof) || !read_int(items[1], m.imode) || !read_real(items[2], m.gwt) ||
        !read_real(items[3], m.st1) || !read_real(items[4], m.st2) || !read_int(items[5], m.iel))
      return refuse("Unreadable entry", first, unreadable_item(items, 6, "iirrri"));
    // The trigonometric member is |IMODE|, which the most negative int
    // does not have.
    if (m.imode == INT32_MIN)
      return refuse("Mode type out of range", first, items[1]);
    if (m.kdof < 1 || m.kdof > NMODX)
      return refuse("Mode number out of range (1 .. " + std::to_string(NMODX) + ")", first, items[0]);
    if (m.iel < 1 || m.iel > nside / 2)
      return refuse("Element out of range (1 .. " + std::to_string(nside / 2) + ")", first, items[5]);
    if (m.imode == 0)
      return refuse("Shape that moves nothing", first, items[1]);
    if (m.gwt == 0.0)
      return refuse("Weight that moves nothing", first, items[2]);
    for (int k : {3, 4})
      if (!(std::fabs(k == 3 ? m.st1 : m.st2) <= 1.0))
        return refuse("Stretch end out of range (-1 .. 1)", first, items[k]);
    if (m.st1 == m.st2)
      return refuse("Stretch of zero length", first, items[3] + " .. " + items[4]);
    // Where the stretches of one mode overlap the later entry wins; an
    // earlier entry it covers whole would paint nothing.
    for (int k = 0; k < l - 1; ++k) {
      const ModeEntry &o = entries[k];
      if (o.kdof == m.kdof && o.iel == m.iel && std::min(m.st1, m.st2) <= std::min(o.st1, o.st2) &&
          std::max(o.st1, o.st2) <= std::max(m.st1, m.st2))
        return refuse("Mode " + std::to_string(m.kdof) + " given again over the whole stretch of line " +
                          std::to_string(o.line),
                      first);
    }
    count = l;
    if (l == LMAX)
      kadu_say("GMODES: Array limit reached. Increase LMAX.");
  }
  if (count == 0 && NMOD() > 0) {
    kadu_say("GMODES: No entry in " + fname);
    return false;
  }
  return true;
}

// Persistent work of gnset and geosen.
double ST[IX * 2 * NBX];
double SBSIDE_G[2 * NBX];

// Persistent work of nposet (lines 0 .. 2*NBL+1 of the grid).
struct MoveWork {
  double SGI[NLINE][IX + 1], XSI[NLINE][IX + 1], YSI[NLINE][IX + 1];
  double XMOVE[NLINE][IX + 1], YMOVE[NLINE][IX + 1];
  double FRACT[NLINE][IX + 1], FRACN[NLINE][IX + 1];
  double DNXP[NLINE][IX + 1], DNYP[NLINE][IX + 1];
  int IFIXL[NLINE][2], IMOVE[NLINE][2], IFIXR[NLINE][2];
  double MFSUM[JX + 1];
  double SBSIDE[2 * NBX + 1];
};
MoveWork mw;

// Persistent work of sglin: one polyline.
struct LineWork {
  double XX[IX], YY[IX], XP[IX], YP[IX], SS[IX], SP[IX], FP[IX];
};
LineWork lw;

} // namespace

// ---------------------------------------------------------------------------
// Shape functions.
// ---------------------------------------------------------------------------
double gfuncv(double x, double b)
{
  constexpr double ACON = 2.0;
  return 16.0 * b * x * x * (1.0 - x) * std::exp(-std::min(ACON * b * x, 15.0));
}

double gfuntp(int n, double x)
{
  // The member n = 0 vanishes identically.
  if (n == 0)
    return 0.0;
  const double xp = 2.0 * x / (x + 1.0);
  const double c = std::clamp(1.0 - 2.0 * xp, -1.0, 1.0);
  const double th = std::acos(c);
  const double r = n + 1.0;
  if (n % 2 != 0)
    return (1.0 - std::cos(r * th)) / r;
  return (c - std::cos(r * th)) / r;
}

double gfun(int n, double x)
{
  const double pi = std::acos(-1.0);
  // n = 0: the limit of the family, pi * x.
  if (n == 0)
    return pi * x;
  return std::sin(pi * n * x) / n;
}

double gfunsb(int n, double x)
{
  const double pi = std::acos(-1.0);
  const double y = 1.0 - x;
  auto s2 = [&](double v) {
    const double s = std::sin(pi * v);
    return s * s;
  };
  switch (n) {
  case 2:
    return std::sin(pi * x * x);
  case 3:
    return s2(std::pow(x, 4));
  case 4:
    return std::sin(pi * y * y);
  case 5:
    return std::sin(pi * std::pow(y, 4));
  case 6:
    return s2(std::pow(y, 7));
  case 7:
    return s2(std::pow(y, 9));
  case 8:
    return s2(std::pow(y, 11));
  case 9:
    return s2(std::pow(y, 13));
  default:
    return std::sin(pi * x);
  }
}

// ---------------------------------------------------------------------------
// The modes file.
// ---------------------------------------------------------------------------
int gmodes(double *dn, const double *st, int nmodx, int ix, const int32_t *nwall, int nside, double e)
{
  const int unit = 9;
  std::string fname;
  if (!open_case_file(unit, "modes.", fname)) {
    open_error(fname);
    return NMOD() > 0 ? AF_STOP : AF_OK;
  }
  static ModeEntry entries[LMAX];
  int count = 0;
  const bool read = read_mode_entries(af_unit(unit), fname, nside, entries, count);
  af_close_unit(unit);
  if (!read)
    return AF_STOP;

  auto DN = [&](int k, int m, int s) -> double & { return dn[(k - 1) + nmodx * ((m - 1) + ix * (s - 1))]; };
  for (int l = 1; l <= count; ++l) {
    const ModeEntry &m = entries[l - 1];
    if (m.kdof > nmodx)
      continue; // (a table narrower than the file's limit)
    const double b = std::fabs(m.st2 - m.st1) * e;
    const double lo = std::min(m.st1, m.st2), hi = std::max(m.st1, m.st2);
    for (int s = 2 * m.iel - 1; s <= 2 * m.iel; ++s)
      for (int k = 1; k <= nwall[m.iel - 1]; ++k) {
        const double x = st[(k - 1) + ix * (s - 1)];
        if (x < lo || x > hi)
          continue;
        const double p = (x - m.st1) / (m.st2 - m.st1);
        double fv;
        if (m.imode == 20)
          fv = gfuncv(p, b);
        else if (m.imode == 60)
          fv = p;
        else
          fv = gfuntp(m.imode > 20 ? m.imode - 20 : std::abs(m.imode), p);
        DN(m.kdof, k, s) = m.gwt * fv;
      }
  }
  // A declared mode that no entry defines moves nothing.
  for (int l = 1; l <= NMOD(); ++l) {
    const int g = c03.IGMOD(l);
    bool defined = false;
    for (int k = 1; k <= count && !defined; ++k) {
      const ModeEntry &m = entries[k - 1];
      defined = m.kdof == g && m.iel >= 1 && m.iel <= nside / 2;
    }
    if (g >= 1 && g <= nmodx && !defined)
      af_message(" *** Warning: Geometry DOF" + af_fmt_i(g, 4) + "  not defined in file  " + fname + "  ***");
  }
  return AF_OK;
}

int modes_file_check()
{
  const int unit = 9;
  std::string fname;
  if (!open_case_file(unit, "modes.", fname)) {
    open_error(fname);
    return NMOD() > 0 ? AF_STOP : AF_OK;
  }
  static ModeEntry entries[LMAX];
  int count = 0;
  const bool read = read_mode_entries(af_unit(unit), fname, 2 * NBL(), entries, count);
  af_close_unit(unit);
  return read ? AF_OK : AF_STOP;
}

int gnset()
{
  double e = 0.0;
  for (int n = 1; n <= NBL(); ++n) {
    const int s1 = c14.IS1(n), s2 = c14.IS2(n), npt = stati.NPT(n), nw = NWALL(n);
    for (int s : {s1, s2})
      for (int k = 1; k <= nw; ++k)
        for (int m = 1; m <= NMODX; ++m)
          c16.DNMODE(m, k, s) = 0.0;
    c16.SLEM(n) = SLE(n);
    const double *xb = XB.col(n), *yb = YB.col(n), *xbp = XBP.col(n), *ybp = YBP.col(n), *sb = SB.col(n);
    const double stot = sb[npt - 1] - sb[0];
    const double ds = 0.125 * stot * ((FRAC(2, s1) - FRAC(1, s1)) + (FRAC(2, s2) - FRAC(1, s2)));
    const double sle = SLE(n), sst = SST(n);
    auto c = [&](double s) { return curv(s, xb, xbp, yb, ybp, sb, npt); };
    double kappa = c(sle);
    for (int k = 1; k <= 3; ++k)
      kappa += 0.5 * (c(sle - k * ds) + c(sle + k * ds));
    const double cavg = std::fabs(kappa) * 0.25;
    for (int k = 1; k <= nw; ++k) {
      double s = sst + FRAC(k, s1) * (sb[0] - sst);
      double t = (sle - s) / (sle - sb[0]);
      if (t < 0.0)
        t = (sle - s) / (sb[npt - 1] - sle);
      ST[(k - 1) + IX * (s1 - 1)] = t;
      s = sst + FRAC(k, s2) * (sb[npt - 1] - sst);
      t = (sle - s) / (sb[npt - 1] - sle);
      if (t > 0.0)
        t = (sle - s) / (sle - sb[0]);
      ST[(k - 1) + IX * (s2 - 1)] = t;
    }
    e = 0.5 * stot * cavg;
  }
  return gmodes(c16.DNMODE.data(), ST, NMODX, IX, NWALL.data(), 2 * NBL(), e);
}

// ---------------------------------------------------------------------------
// Coordinates of the wall and wake nodes and their derivatives per mode.
// ---------------------------------------------------------------------------
namespace
{

// A geometry mode moves the wall stations of side s of element n along
// the normal.  The contour is rebuilt through the moved stations, and each
// station keeps its place on it (its fraction of the side is taken from
// the new contour's arc length): XI of a wall node changes by the change of
// the arc length from the stagnation point up to it, the wake nodes, at
// their distance behind the trailing edge, by that of the whole side.
void station_arc_change(int n, int s)
{
  const int ile = c14.ILE(n), ite = c14.ITE(n);
  for (int m = 1; m <= NMOD(); ++m) {
    const int g = c03.IGMOD(m);
    // Arc length from the stagnation point, per unit amplitude, of the
    // polyline through the stations as the normal displacement moves them.
    double arc = 0.0;
    ues.XI_MOD(ile, s, g) = 0.0;
    for (int i = ile + 1; i <= ite; ++i) {
      const double ex = gsens.XSEN(i, s, 0) - gsens.XSEN(i - 1, s, 0);
      const double ey = gsens.YSEN(i, s, 0) - gsens.YSEN(i - 1, s, 0);
      const double len = std::hypot(ex, ey);
      if (len > 0.0)
        arc += (ex * (gsens.XSEN(i, s, g) - gsens.XSEN(i - 1, s, g)) +
                ey * (gsens.YSEN(i, s, g) - gsens.YSEN(i - 1, s, g))) /
               len;
      ues.XI_MOD(i, s, g) = arc;
    }
    for (int i = ite + 1; i <= II(); ++i)
      ues.XI_MOD(i, s, g) = arc;
  }
}

} // namespace

int geosen()
{
  for (int n = 1; n <= NBL(); ++n) {
    const int s1 = c14.IS1(n), s2 = c14.IS2(n), npt = stati.NPT(n), nw = NWALL(n), nwake = stati.NWAKE(n);
    const double *xb = XB.col(n), *yb = YB.col(n), *xbp = XBP.col(n), *ybp = YBP.col(n), *sb = SB.col(n);
    const double sst = SST(n);
    SBSIDE_G[s1 - 1] = sb[0] - sst;
    SBSIDE_G[s2 - 1] = sb[npt - 1] - sst;
    for (int s : {s1, s2}) {
      const double side = SBSIDE_G[s - 1];
      for (int k = 1; k <= nw; ++k) {
        const int i = c14.ILE(n) + k - 1;
        const double a = sst + FRAC(k, s) * side;
        gsens.XSEN(i, s, 0) = seval(a, xb, xbp, sb, npt);
        gsens.YSEN(i, s, 0) = seval(a, yb, ybp, sb, npt);
        const double xs = deval(a, xb, xbp, sb, npt), ys = deval(a, yb, ybp, sb, npt);
        const double len = std::hypot(xs, ys);
        const double nx = len > 0.0 ? ys / len : 0.0, ny = len > 0.0 ? -xs / len : 0.0;
        for (int m = 1; m <= NMOD(); ++m) {
          const int g = c03.IGMOD(m);
          gsens.XSEN(i, s, g) = nx * c16.DNMODE(g, k, s);
          gsens.YSEN(i, s, g) = ny * c16.DNMODE(g, k, s);
        }
        for (int m = 1; m <= NPOS(); ++m) {
          const int p = c03.IGPOS(m);
          gsens.XSEN(i, s, NMODX + p) = c18.XWPOS(i, s, p);
          gsens.YSEN(i, s, NMODX + p) = c18.YWPOS(i, s, p);
        }
      }
      station_arc_change(n, s);
      const double sigma = side < 0.0 ? -1.0 : 1.0;
      for (int m = 2; m <= nwake - 1; ++m) {
        const int i = c14.ITE(n) + m - 1;
        gsens.XSEN(i, s, 0) = statr.XW(m, n);
        gsens.YSEN(i, s, 0) = statr.YW(m, n);
        for (int q = 1; q <= NMOD(); ++q) {
          const int g = c03.IGMOD(q);
          gsens.XSEN(i, s, g) = 0.0;
          gsens.YSEN(i, s, g) = 0.0;
        }
        for (int q = 1; q <= NPOS(); ++q) {
          const int p = c03.IGPOS(q);
          const double d = c18.FRAC_POS(nw, s, p) * side + sigma * SWTOT(n) * c18.WFRAC_POS(m, n, p);
          gsens.XSEN(i, s, NMODX + p) = c17.XWP(m, n) * d;
          gsens.YSEN(i, s, NMODX + p) = c17.YWP(m, n) * d;
        }
      }
    }
  }
  return AF_OK;
}

// ---------------------------------------------------------------------------
// Position modes.
// ---------------------------------------------------------------------------
namespace
{

// A wall-streamline node stands off its contour point by DSOFF along the
// boundary-layer normal, where the displacement-surface step puts it back
// after every update.  When element k turns, the contour turns and with it
// the normals that step's smoothing aims at, but not the normal at the
// trailing edge: the closure curve it is taken from moves with the element
// unturned (and without one it points at the node, which moves with its
// contour point).  So the smoothed normals turn with the element away from
// the trailing edge and less and less towards it.  The nodes' displacements
// of mode p (gwt radians clockwise per unit) get the turn of their
// offsets, the normals' turn taken from the smoothing equations linearised
// about the present normals.
void turn_wall_offsets(int p, int k, double gwt)
{
  const int ile = c14.ILE(k), ite = c14.ITE(k), npt = stati.NPT(k);
  const double *xb = XB.col(k), *yb = YB.col(k), *xbp = XBP.col(k), *ybp = YBP.col(k), *sb = SB.col(k);
  for (int s : {c14.IS1(k), c14.IS2(k)}) {
    const int jw = s == c14.IS1(k) ? c14.JW1(k) : c14.JW2(k);
    const double len = (s == c14.IS1(k) ? sb[0] : sb[npt - 1]) - SST(k);
    bool offset = false;
    for (int i = ile; i <= ite; ++i)
      offset = offset || DSOFF(i, s) != 0.0;
    if (!offset)
      continue; // no boundary layer: the nodes are the contour points
    double frac[IX + 1];
    for (int i = ile; i <= ite; ++i)
      frac[i] = 1.0;
    for (int n = 1; n <= c14.NBNFIX(s) - 1; ++n) {
      const int i1 = c14.KBNFIX(n, s), i2 = c14.KBNFIX(n + 1, s);
      if (i2 != ite || i1 < ile || i1 >= i2)
        continue;
      const int np = i2 - i1 + 1;
      double ds[IX], bx[IX], by[IX], xn[IX], yn[IX], xc[IX], yc[IX], sc[IX], turn[IX];
      for (int q = 0; q < np; ++q) {
        const int i = i1 + q;
        sc[q] = SST(k) + FRAC(i - ile + 1, s) * len;
        xc[q] = seval(sc[q], xb, xbp, sb, npt);
        yc[q] = seval(sc[q], yb, ybp, sb, npt);
        const double xs = deval(sc[q], xb, xbp, sb, npt), ys = deval(sc[q], yb, ybp, sb, npt);
        const double l = std::hypot(xs, ys);
        xn[q] = l > 0.0 ? ys / l : 0.0;
        yn[q] = l > 0.0 ? -xs / l : 0.0;
        ds[q] = DSOFF(i, s);
        bx[q] = c17.BNX(i, s);
        by[q] = c17.BNY(i, s);
      }
      // Held at the trailing edge: the turn of the element less the
      // normals' response to turning the last one back.
      dstell_end_turn(ds, bx, by, xn, yn, xc, yc, sc, np, turn);
      for (int q = 0; q < np; ++q)
        frac[i1 + q] = 1.0 - turn[q];
    }
    for (int i = ile; i <= ite; ++i) {
      const double ox = DSOFF(i, s) * c17.BNX(i, s), oy = DSOFF(i, s) * c17.BNY(i, s);
      c01.DXPOS(i, jw, p) += gwt * frac[i] * oy;
      c01.DYPOS(i, jw, p) -= gwt * frac[i] * ox;
    }
  }
}

// One line of the moves file and its file line.
struct MoveLine {
  int32_t kdof, iel;
  double gwt, xt, yt;
  int line;
};

// Reads the lines of the moves file open on f (named fname): false, after
// a line naming the file and the line, when the file cannot be taken as
// it stands.  Each line that is not blank is one motion of five items
// (mode, rotation, centre or translation x, y, element), all readable and
// finite, a mode within the limit and given once, an existing element, and
// a mode among the case's position modes; an item after the five is
// refused, never dropped.  Lines after the 100th
// are not read.  A file without a motion is refused when the case has
// position modes.
bool read_move_lines(FILE *f, const std::string &fname, MoveLine *moves, int &count)
{
  count = 0;
  int line_no = 0;
  std::string line;
  std::vector<std::string> items;
  auto refuse = [&](const std::string &what, const std::string &value = "") {
    kadu_say("PNSET: " + what + " in " + fname + " line " + std::to_string(line_no) +
             (value.empty() ? "" : ": " + value));
    return false;
  };
  while (line_no < MOVEMAX && next_line(f, line)) {
    ++line_no;
    if (blank_line(line))
      continue;
    // A number with a decimal comma would split into two items.
    if (!af_decimal_comma_item(line).empty())
      return refuse("Unreadable line", af_number_refusal(line));
    items.clear();
    split_items(line, items);
    MoveLine &mv = moves[count];
    mv.line = line_no;
    if (items.size() < 5 || !read_int(items[0], mv.kdof) || !read_real(items[1], mv.gwt) ||
        !read_real(items[2], mv.xt) || !read_real(items[3], mv.yt) || !read_int(items[4], mv.iel))
      return refuse("Unreadable line", unreadable_item(items, 5, "irrri"));
    if (items.size() > 5)
      return refuse("Item after the five of a line", items[5]);
    if (mv.kdof < 1 || mv.kdof > NPOSX)
      return refuse("Mode number out of range (1 .. " + std::to_string(NPOSX) + ")", items[0]);
    for (int k = 0; k < count; ++k)
      if (moves[k].kdof == mv.kdof)
        return refuse("Only one element motion per DOF currently permitted: mode " + items[0] +
                      " is given on line " + std::to_string(moves[k].line) + " too");
    if (mv.iel < 1 || mv.iel > NBL())
      return refuse("Element out of range (1 .. " + std::to_string(NBL()) + ")", items[4]);
    // A motion of a mode that is no position mode of the case moves
    // nothing the case solves for.
    bool solved = false;
    for (int l = 1; l <= NPOS() && !solved; ++l)
      solved = c03.IGPOS(l) == mv.kdof;
    if (!solved) {
      std::string arg;
      getarg0(1, arg);
      return refuse("Mode not among the case's position modes (NPOSN of kadu." + arg + " is " +
                        std::to_string(NPOS()) + ")",
                    items[0]);
    }
    ++count;
  }
  if (count == 0 && NPOS() > 0) {
    kadu_say("PNSET: No element motion in " + fname);
    return false;
  }
  return true;
}

} // namespace

int moves_file_check()
{
  const int unit = 9;
  std::string fname;
  if (!open_case_file(unit, "moves.", fname)) {
    // Without position modes a missing file is said by the iterations.
    if (NPOS() == 0)
      return AF_OK;
    open_error(fname);
    return AF_STOP;
  }
  static MoveLine moves[MOVEMAX];
  int count = 0;
  const bool read = read_move_lines(af_unit(unit), fname, moves, count);
  af_close_unit(unit);
  return read ? AF_OK : AF_STOP;
}

int pnset()
{
  const int unit = 9;
  std::string fname;
  bool defined[NPOSX] = {};
  if (!open_case_file(unit, "moves.", fname)) {
    open_error(fname);
    return NPOS() > 0 ? AF_STOP : AF_OK;
  }
  static MoveLine moves[MOVEMAX];
  int count = 0;
  const bool read = read_move_lines(af_unit(unit), fname, moves, count);
  af_close_unit(unit);
  if (!read)
    return AF_STOP;

  const int ii = II(), jj = JJ();
  for (int p = 1; p <= NPOSX; ++p) {
    for (int j = 1; j <= jj; ++j)
      for (int i = 1; i <= ii; ++i) {
        c01.DXPOS(i, j, p) = 0.0;
        c01.DYPOS(i, j, p) = 0.0;
      }
    for (int s = 1; s <= 2 * NBX; ++s)
      for (int i = 1; i <= IX; ++i)
        c18.XWPOS(i, s, p) = c18.YWPOS(i, s, p) = 0.0;
    c03.NELPOS(p) = 0;
  }
  for (int l = 1; l <= count; ++l) {
    const MoveLine &mv = moves[l - 1];
    const int p = mv.kdof;
    c03.NELPOS(p) = 1;
    c03.IELPOS(1, p) = mv.iel;
    c06.XTPOS(1, p) = mv.xt;
    c06.YTPOS(1, p) = mv.yt;
    c06.GWTPOS(1, p) = mv.gwt;
    nposet(p, mv.iel, mv.xt, mv.yt, mv.gwt);
    defined[p - 1] = true;
  }
  for (int l = 1; l <= NPOS(); ++l) {
    const int p = c03.IGPOS(l);
    if (p >= 1 && p <= NPOSX && !defined[p - 1])
      af_message(" *** Warning: Position DOF" + af_fmt_i(p, 4) + "  not defined in file  " + fname + "  ***");
  }
  return AF_OK;
}

void nposet(int p, int iel, double xt, double yt, double gwt)
{
  const int ii = II(), jj = JJ(), nbl = NBL(), k = iel;
  const int nl = 2 * nbl + 1; // last line
  const int ilek = c14.ILE(k), itek = c14.ITE(k), s1k = c14.IS1(k), s2k = c14.IS2(k);
  for (int l = 0; l <= nl; ++l)
    for (int i = 1; i <= ii; ++i) {
      mw.FRACN[l][i] = mw.FRACT[l][i] = 0.0;
      mw.XMOVE[l][i] = mw.YMOVE[l][i] = 0.0;
    }
  mw.MFSUM[1] = 0.0;
  for (int j = 2; j <= jj; ++j)
    mw.MFSUM[j] = c14.JWFLAG(j) < 0 ? 0.0 : mw.MFSUM[j - 1] + MF(j - 1);
  for (int e = 1; e <= nbl; ++e) {
    mw.SBSIDE[c14.IS1(e)] = SB(1, e) - SST(e);
    mw.SBSIDE[c14.IS2(e)] = SB(stati.NPT(e), e) - SST(e);
  }

  // Line coordinates and unit tangents.
  auto line_j = [&](int l) {
    if (l == 0)
      return jj;
    if (l == nl)
      return 1;
    const int e = (l + 1) / 2;
    return l % 2 == 1 ? c14.JW1(e) : c14.JW2(e);
  };
  auto tangent = [&](int l, int i, int j, int lo, int hi) {
    const int im = std::max(i - 1, lo), ip = std::min(i + 1, hi);
    double tx = statr.X(ip, j) - statr.X(im, j), ty = statr.Y(ip, j) - statr.Y(im, j);
    const double len = std::hypot(tx, ty);
    if (len > 0.0) {
      tx /= len;
      ty /= len;
    }
    mw.XSI[l][i] = tx;
    mw.YSI[l][i] = ty;
  };
  for (int l = 0; l <= nl; ++l) {
    const int j = line_j(l);
    if (l == 0 || l == nl) {
      mw.SGI[l][1] = 0.0;
      for (int i = 2; i <= ii; ++i)
        mw.SGI[l][i] = mw.SGI[l][i - 1] +
                       std::hypot(statr.X(i, j) - statr.X(i - 1, j), statr.Y(i, j) - statr.Y(i - 1, j));
      for (int i = 1; i <= ii; ++i)
        tangent(l, i, j, 1, ii);
      continue;
    }
    const int e = (l + 1) / 2, ile = c14.ILE(e), ite = c14.ITE(e);
    for (int i = 1; i <= ile; ++i)
      mw.SGI[l][i] = UFRAC(i, e);
    for (int i = ile; i <= ite; ++i)
      mw.SGI[l][i] = mw.SGI[l][ile] + FRAC(i - ile + 1, l);
    for (int i = ite + 1; i <= ii; ++i)
      mw.SGI[l][i] = mw.SGI[l][ite] + WFRAC(i - ite + 1, e);
    for (int i = 1; i <= ii; ++i) {
      if (i < ile)
        tangent(l, i, j, 1, ile);
      else if (i <= ite)
        tangent(l, i, j, ile, ite);
      else
        tangent(l, i, j, ite, ii);
    }
  }

  // Motion of the element's two sides.
  const int npt = stati.NPT(k);
  const double *xb = XB.col(k), *yb = YB.col(k), *xbp = XBP.col(k), *ybp = YBP.col(k), *sb = SB.col(k);
  for (int s : {s1k, s2k}) {
    if (gwt != 0.0) {
      for (int i = ilek; i <= itek; ++i) {
        const double a = SST(k) + FRAC(i - ilek + 1, s) * mw.SBSIDE[s];
        const double x = seval(a, xb, xbp, sb, npt), y = seval(a, yb, ybp, sb, npt);
        mw.XMOVE[s][i] = gwt * (y - yt);
        mw.YMOVE[s][i] = -gwt * (x - xt);
      }
      for (int i = 1; i < ilek; ++i) {
        mw.XMOVE[s][i] = mw.XMOVE[s][ilek];
        mw.YMOVE[s][i] = mw.YMOVE[s][ilek];
      }
      for (int i = itek + 1; i <= ii; ++i) {
        mw.XMOVE[s][i] = mw.XMOVE[s][itek];
        mw.YMOVE[s][i] = mw.YMOVE[s][itek];
      }
    } else {
      for (int i = 1; i <= ii; ++i) {
        mw.XMOVE[s][i] = xt;
        mw.YMOVE[s][i] = yt;
      }
    }
  }
  // The other lines slide along themselves with the side next to them.
  for (int l = 0; l <= nl; ++l) {
    if (l >= s1k && l <= s2k)
      continue;
    const int side = l < s1k ? s1k : s2k;
    for (int i = 1; i <= ii; ++i) {
      const int ic = std::clamp(i, ilek, itek);
      const double d = mw.XMOVE[side][i] * mw.XSI[side][ic] + mw.YMOVE[side][i] * mw.YSI[side][ic];
      mw.XMOVE[l][i] = d * mw.XSI[l][i];
      mw.YMOVE[l][i] = d * mw.YSI[l][i];
    }
  }

  // Moving and fixed nodes of the two intervals of every line.
  for (int l = 0; l <= nl; ++l) {
    mw.IFIXL[l][0] = 1;
    mw.IMOVE[l][0] = 0;
    mw.IFIXR[l][0] = itek;
    mw.IFIXL[l][1] = ilek;
    mw.IMOVE[l][1] = 0;
    mw.IFIXR[l][1] = ii;
  }
  for (int m = 0; m < 2; ++m) {
    const int ilt = m == 0 ? ilek : itek;
    auto inside = [&](int e) { return e >= 1 && e <= nbl && c14.ILE(e) <= ilt && ilt <= c14.ITE(e); };
    for (int l = s1k, e = k;; l -= 2) {
      mw.IMOVE[l][m] = ilt;
      mw.IMOVE[l - 1][m] = ilt;
      if (l - 1 <= 0 || inside(--e))
        break;
    }
    for (int l = s2k, e = k;; l += 2) {
      mw.IMOVE[l][m] = ilt;
      mw.IMOVE[l + 1][m] = ilt;
      if (l + 1 >= nl || inside(++e))
        break;
    }
    // Every other element is a fixed obstacle for the lines between it and
    // the moving one.
    for (int e = 1; e <= nbl; ++e) {
      if (e == k)
        continue;
      const int la = e < k ? c14.IS2(e) : s2k + 1, lb = e < k ? s1k - 1 : c14.IS1(e);
      for (int l = la; l <= lb; ++l) {
        if (mw.IMOVE[l][m] == 0)
          continue;
        for (int f : {c14.ILE(e), c14.ITE(e)}) {
          if (f < mw.IMOVE[l][m])
            mw.IFIXL[l][m] = std::max(mw.IFIXL[l][m], f);
          if (f > mw.IMOVE[l][m])
            mw.IFIXR[l][m] = std::min(mw.IFIXR[l][m], f);
        }
      }
    }
  }

  // Weights: a hat in the line coordinate over each interval; the full
  // normal part on the element's sides.
  for (int l = 0; l <= nl; ++l) {
    for (int m = 0; m < 2; ++m) {
      const int il = mw.IFIXL[l][m], im = mw.IMOVE[l][m], ir = mw.IFIXR[l][m];
      if (im == 0)
        continue;
      const double *sg = mw.SGI[l];
      const double up = sg[im] - sg[il], down = sg[ir] - sg[im];
      for (int i = il; i <= im; ++i)
        mw.FRACT[l][i] += up != 0.0 ? (sg[i] - sg[il]) / up : (i == im ? 1.0 : 0.0);
      for (int i = im + 1; i <= ir; ++i)
        mw.FRACT[l][i] += down != 0.0 ? (sg[ir] - sg[i]) / down : 0.0;
    }
    if (l == s1k || l == s2k)
      for (int i = 1; i <= ii; ++i)
        mw.FRACN[l][i] = 1.0;
  }
  for (int l = 0; l <= nl; ++l)
    for (int i = 1; i <= ii; ++i) {
      const double xs = mw.XSI[l][i], ys = mw.YSI[l][i];
      const double t = xs * mw.XMOVE[l][i] + ys * mw.YMOVE[l][i];
      const double nn = ys * mw.XMOVE[l][i] - xs * mw.YMOVE[l][i];
      mw.DNXP[l][i] = xs * t * mw.FRACT[l][i] + ys * nn * mw.FRACN[l][i];
      mw.DNYP[l][i] = ys * t * mw.FRACT[l][i] - xs * nn * mw.FRACN[l][i];
    }

  // Onto the grid: streamlines between two lines by their mass flow.
  int la = nl, lb = c14.IS2(nbl), jt = c14.JW2(nbl);
  for (int j = 1; j <= jj; ++j) {
    if (c14.JWFLAG(j) < 0) {
      const int e = (-c14.JWFLAG(j) + 1) / 2;
      la = c14.IS1(e);
      if (e > 1) {
        lb = c14.IS2(e - 1);
        jt = c14.JW2(e - 1);
      } else {
        lb = 0;
        jt = jj;
      }
    }
    const double w = mw.MFSUM[jt] != 0.0 ? mw.MFSUM[j] / mw.MFSUM[jt] : 0.0;
    for (int i = 1; i <= ii; ++i) {
      c01.DXPOS(i, j, p) += (1.0 - w) * mw.DNXP[la][i] + w * mw.DNXP[lb][i];
      c01.DYPOS(i, j, p) += (1.0 - w) * mw.DNYP[la][i] + w * mw.DNYP[lb][i];
    }
  }

  // The contour points of the wall stations move with their side lines.
  for (int e = 1; e <= nbl; ++e)
    for (int s : {c14.IS1(e), c14.IS2(e)}) {
      const int jw = s == c14.IS1(e) ? c14.JW1(e) : c14.JW2(e);
      for (int i = c14.ILE(e); i <= c14.ITE(e); ++i) {
        c18.XWPOS(i, s, p) = c01.DXPOS(i, jw, p);
        c18.YWPOS(i, s, p) = c01.DYPOS(i, jw, p);
      }
    }
  if (gwt != 0.0)
    turn_wall_offsets(p, k, gwt);
}

// ---------------------------------------------------------------------------
// Line fractions and their derivatives per position mode.
// ---------------------------------------------------------------------------
void slin(const double *x, const double *y, double *s, const double *xp, const double *yp, double *sp, int n)
{
  if (n < 1)
    return;
  s[0] = 0.0;
  sp[0] = 0.0;
  for (int m = 1; m < n; ++m) {
    const double dx = x[m] - x[m - 1], dy = y[m] - y[m - 1];
    const double d = std::hypot(dx, dy);
    s[m] = s[m - 1] + d;
    // Coinciding points add no length and no length change.
    sp[m] = sp[m - 1] + (d > 0.0 ? (dx * (xp[m] - xp[m - 1]) + dy * (yp[m] - yp[m - 1])) / d : 0.0);
  }
}

void fraction_lin(const double *s, const double *sp, double *fp, int n)
{
  if (n < 1)
    return;
  const double len = s[n - 1] - s[0];
  for (int m = 0; m < n; ++m) {
    if (len == 0.0) {
      fp[m] = 0.0;
      continue;
    }
    const double f = (s[m] - s[0]) / len;
    fp[m] = ((sp[m] - sp[0]) - f * (sp[n - 1] - sp[0])) / len;
  }
}

int sglin()
{
  const int ii = II();
  for (int k = 1; k <= NBL(); ++k) {
    const int s1 = c14.IS1(k), s2 = c14.IS2(k), j1 = c14.JW1(k), j2 = c14.JW2(k);
    const int npt = stati.NPT(k), nw = NWALL(k), nwake = stati.NWAKE(k), ile = c14.ILE(k), ite = c14.ITE(k);
    const double *xb = XB.col(k), *yb = YB.col(k), *xbp = XBP.col(k), *ybp = YBP.col(k), *sb = SB.col(k);
    const double side[2] = {sb[0] - SST(k), sb[npt - 1] - SST(k)};
    for (int l = 1; l <= NPOS(); ++l) {
      const int p = c03.IGPOS(l);
      for (int i = 1; i <= ii; ++i) {
        c18.FRAC_POS(i, s1, p) = c18.FRAC_POS(i, s2, p) = 0.0;
        c18.UFRAC_POS(i, k, p) = c18.WFRAC_POS(i, k, p) = 0.0;
      }
      // Upstream stagnation line.
      const int nu = ILEK(k);
      for (int i = 1; i <= nu; ++i) {
        lw.XX[i - 1] = statr.X(i, j1);
        lw.YY[i - 1] = statr.Y(i, j1);
        lw.XP[i - 1] = c01.DXPOS(i, j1, p);
        lw.YP[i - 1] = c01.DYPOS(i, j1, p);
      }
      slin(lw.XX, lw.YY, lw.SS, lw.XP, lw.YP, lw.SP, nu);
      fraction_lin(lw.SS, lw.SP, lw.FP, nu);
      for (int i = 1; i <= nu; ++i)
        c18.UFRAC_POS(i, k, p) = lw.FP[i - 1];
      // Contour sides.
      for (int a = 0; a < 2; ++a) {
        const int s = a == 0 ? s1 : s2;
        for (int m = 1; m <= nw; ++m) {
          const double arc = SST(k) + FRAC(m, s) * side[a];
          const int i = ile + m - 1;
          lw.XX[m - 1] = seval(arc, xb, xbp, sb, npt);
          lw.YY[m - 1] = seval(arc, yb, ybp, sb, npt);
          lw.XP[m - 1] = c18.XWPOS(i, s, p);
          lw.YP[m - 1] = c18.YWPOS(i, s, p);
        }
        slin(lw.XX, lw.YY, lw.SS, lw.XP, lw.YP, lw.SP, nw);
        fraction_lin(lw.SS, lw.SP, lw.FP, nw);
        for (int m = 1; m <= nw; ++m)
          c18.FRAC_POS(m, s, p) = lw.FP[m - 1];
      }
      // Wake: the displacement-thickness weighted mean of the two wall
      // streamlines, the weights held fixed.
      for (int m = 1; m <= nwake; ++m) {
        const int i = ite + m - 1;
        const double sum = DSTAR(i, s1) + DSTAR(i, s2);
        const double d1 = sum == 0.0 ? 0.5 : DSTAR(i, s1) / sum, d2 = sum == 0.0 ? 0.5 : DSTAR(i, s2) / sum;
        lw.XX[m - 1] = d1 * statr.X(i, j1) + d2 * statr.X(i, j2);
        lw.YY[m - 1] = d1 * statr.Y(i, j1) + d2 * statr.Y(i, j2);
        lw.XP[m - 1] = d1 * c01.DXPOS(i, j1, p) + d2 * c01.DXPOS(i, j2, p);
        lw.YP[m - 1] = d1 * c01.DYPOS(i, j1, p) + d2 * c01.DYPOS(i, j2, p);
      }
      slin(lw.XX, lw.YY, lw.SS, lw.XP, lw.YP, lw.SP, nwake);
      fraction_lin(lw.SS, lw.SP, lw.FP, nwake);
      for (int m = 1; m <= nwake; ++m)
        c18.WFRAC_POS(m, k, p) = lw.FP[m - 1];
      c18.SWTOT_POS(k, p) = nwake >= 1 ? lw.SP[nwake - 1] - lw.SP[0] : 0.0;
    }
  }
  return AF_OK;
}
