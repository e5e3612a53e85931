// The blade geometry file: parsing, start-up analysis and writing.
//
// A blade file is plain text read through the common line reader (comments
// and blank lines skipped).  A named file starts with the case name and an
// optional domain line (4 numbers: the box; 5 numbers: margins round the
// blade); a plain file starts with the first point.  Points follow one per
// line, x and y and nothing after them, or x y z with the same z on every
// line (a section in its plane, as drawing programs export one); a line
// whose x is 999.0 ends an element.  A point given twice in a row is a
// corner (the splines start anew there); a point given more often stands
// for the same corner and is kept twice; neither end of an element can be
// one.
#include "kadi.h"

#include "af_prompt.h"
#include "af_spline.h"
#include "panel.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace
{

constexpr int kBladeUnit = 3;

// Where the points of the last readbl stand in its file: for each element
// the file's number of each stored point (1 for its first point), in the
// stored order, so that messages name points as the file does after a
// clockwise element was reversed or a run of copies was cut to two.
struct BladeOrder {
  std::vector<int> file_point[NBX];
};
BladeOrder blade_order;

std::string pad(const std::string &s, std::size_t w)
{
  std::string r = s.substr(0, w);
  r.resize(w, ' ');
  return r;
}

// Signed area of element n (positive counter-clockwise), closing edge
// included.
double element_area(int n)
{
  const int np = stati.NPT(n);
  double a = 0.0;
  for (int k = 1; k <= np; ++k) {
    const int k1 = k < np ? k + 1 : 1;
    const double x0 = statr.XPT(k, n), y0 = statr.YPT(k, n), x1 = statr.XPT(k1, n), y1 = statr.YPT(k1, n);
    a += 0.25 * ((x0 + x1) * (y1 - y0) - (y0 + y1) * (x1 - x0));
  }
  return a;
}

// Largest coordinate magnitude of a blade point.
constexpr double kCoordinateLimit = 1.0e30;

// The domain box Xinl Xout Ybot Ytop as free-format text.
std::string box_text()
{
  std::string t;
  for (int k = 40; k <= 43; ++k) {
    char b[32];
    std::snprintf(b, sizeof b, " %.6g", stats.RSTATE(k));
    t += b;
  }
  return t;
}

// Orientation of c against the line a-b: twice the signed triangle area.
double orient(double ax, double ay, double bx, double by, double cx, double cy)
{
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// True when c, on the line through a and b, lies within their box.
bool within(double ax, double ay, double bx, double by, double cx, double cy)
{
  return std::min(ax, bx) <= cx && cx <= std::max(ax, bx) && std::min(ay, by) <= cy && cy <= std::max(ay, by);
}

// The first pair of contour segments k-(k+1) of element n that cross or
// touch each other.  A run of equal points is one point of the contour (a
// corner given twice, or a point given more often), so the segments of no
// length inside a run are none; the segment that leaves a run is counted
// from the run's last point.  Segments that share a point of the contour
// (its neighbours, the first and last segment at a closed trailing edge)
// may only not cross; the closing edge across the trailing edge is no
// segment.  False when there is none.
bool find_self_crossing(int n, int &seg1, int &seg2)
{
  const int np = stati.NPT(n);
  const double *x = statr.XPT.col(n), *y = statr.YPT.col(n);
  auto same = [&](int a, int b) { return x[a] == x[b] && y[a] == y[b]; };
  // The last point of each run of equal points, in contour order.
  std::vector<int> at;
  at.reserve(static_cast<std::size_t>(np));
  for (int k = 0; k < np; ++k) {
    if (!at.empty() && same(at.back(), k))
      at.back() = k;
    else
      at.push_back(k);
  }
  const int m = static_cast<int>(at.size());
  auto px = [&](int r) { return x[at[static_cast<std::size_t>(r)]]; };
  auto py = [&](int r) { return y[at[static_cast<std::size_t>(r)]]; };
  for (int i = 0; i + 1 < m; ++i) {
    const double xi0 = px(i), yi0 = py(i), xi1 = px(i + 1), yi1 = py(i + 1);
    const double xmin = std::min(xi0, xi1), xmax = std::max(xi0, xi1);
    const double ymin = std::min(yi0, yi1), ymax = std::max(yi0, yi1);
    for (int j = i + 2; j + 1 < m; ++j) {
      const double xj0 = px(j), yj0 = py(j), xj1 = px(j + 1), yj1 = py(j + 1);
      if (std::max(xj0, xj1) < xmin || std::min(xj0, xj1) > xmax || std::max(yj0, yj1) < ymin ||
          std::min(yj0, yj1) > ymax)
        continue;
      const double o1 = orient(xi0, yi0, xi1, yi1, xj0, yj0);
      const double o2 = orient(xi0, yi0, xi1, yi1, xj1, yj1);
      const double o3 = orient(xj0, yj0, xj1, yj1, xi0, yi0);
      const double o4 = orient(xj0, yj0, xj1, yj1, xi1, yi1);
      bool meet = ((o1 < 0 && o2 > 0) || (o1 > 0 && o2 < 0)) && ((o3 < 0 && o4 > 0) || (o3 > 0 && o4 < 0));
      const bool shared = i == 0 && j + 2 == m && same(at[0], at[static_cast<std::size_t>(m - 1)]);
      if (!meet && !shared)
        meet = (o1 == 0 && within(xi0, yi0, xi1, yi1, xj0, yj0)) ||
               (o2 == 0 && within(xi0, yi0, xi1, yi1, xj1, yj1)) ||
               (o3 == 0 && within(xj0, yj0, xj1, yj1, xi0, yi0)) ||
               (o4 == 0 && within(xj0, yj0, xj1, yj1, xi1, yi1));
      if (meet) {
        seg1 = at[static_cast<std::size_t>(i)] + 1;
        seg2 = at[static_cast<std::size_t>(j)] + 1;
        return true;
      }
    }
  }
  return false;
}

// Refuses an element the generator cannot panel: one whose points span no
// length the arithmetic can resolve, one left open (the gap between its
// first and last point large against its size: a cut file), or one whose
// contour crosses itself.
int check_element(int n, const std::string &file)
{
  const int np = stati.NPT(n);
  const double *x = statr.XPT.col(n), *y = statr.YPT.col(n);
  const std::string what = "READAI: Element " + std::to_string(n) + " of " + file;
  double xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
  for (int k = 1; k < np; ++k) {
    xmin = std::min(xmin, x[k]);
    xmax = std::max(xmax, x[k]);
    ymin = std::min(ymin, y[k]);
    ymax = std::max(ymax, y[k]);
  }
  const double extent = std::max(xmax - xmin, ymax - ymin);
  const double far = std::max({std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax)});
  if (!(extent >= 1.0e-30 && extent >= 1.0e-10 * far)) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g at a distance of %.6g", extent, far);
    af_message(what + " spans " + b + " from the origin: too small to resolve");
    return AF_STOP;
  }
  const double xte = 0.5 * (x[0] + x[np - 1]), yte = 0.5 * (y[0] + y[np - 1]);
  double size = 0.0;
  for (int k = 0; k < np; ++k)
    size = std::max(size, std::hypot(x[k] - xte, y[k] - yte));
  const double gap = std::hypot(x[np - 1] - x[0], y[np - 1] - y[0]);
  if (gap > 0.25 * size) {
    char b[160];
    std::snprintf(b, sizeof b,
                  "%.6g between its first and last point, more than a quarter of %.6g, the farthest distance "
                  "of a point from the gap's midpoint",
                  gap, size);
    af_message(what + " is not closed: a gap of " + b);
    return AF_STOP;
  }
  int s1 = 0, s2 = 0;
  if (find_self_crossing(n, s1, s2)) {
    // The segments from stored point s to s + 1, as the file numbers their
    // ends (first the one nearer the file's start).
    const std::vector<int> &fp = blade_order.file_point[n - 1];
    const auto ends = [&](int s) {
      const int a = fp[static_cast<std::size_t>(s - 1)], b = fp[static_cast<std::size_t>(s)];
      return std::make_pair(std::min(a, b), std::max(a, b));
    };
    auto e1 = ends(s1), e2 = ends(s2);
    if (e2 < e1)
      std::swap(e1, e2);
    af_message(what + " crosses itself: segment " + std::to_string(e1.first) + "-" +
               std::to_string(e1.second) + " meets segment " + std::to_string(e2.first) + "-" +
               std::to_string(e2.second));
    return AF_STOP;
  }
  return AF_OK;
}

// What a coordinate line gives: x and y (has[k]: value k is given; one
// left out, as when the line ends or a slash ends it first, or an empty
// item between commas, is not), a third number z when the line has one,
// and whether another item follows (a fourth number, a word, the rest of a
// number cut by a decimal comma), which the reader refuses rather than
// drop.  A slash ends the line's data as in free format.
struct PointLine {
  double xy[2] = {0.0, 0.0};
  bool has[2] = {false, false};
  bool has_z = false;
  double z = 0.0;
  bool more = false;

  // The line ends an element: its x is 999 (its y may be left out).
  bool separator() const { return has[0] && xy[0] == 999.0; }
};

// A value read alike over either start value is given by the line.
bool same_value(double a, double b)
{
  return a == b || (std::isnan(a) && std::isnan(b));
}

// Reads a coordinate line into p: false when x or y is no number.  Each
// value is read over two start values: one the line leaves out keeps them.
// A read that fails keeps the count of the items before the bad one, so x
// and y are good when that count reaches two.
bool read_point_line(const std::string &text, PointLine &p)
{
  double a[4] = {0.0, 0.0, 0.0, 0.0}, b[4] = {1.0, 1.0, 1.0, 1.0};
  int na = 0, nb = 0;
  const bool read_a = af_list_read_upto(text, a, 4, na) == AF_OK;
  const bool read_b = af_list_read_upto(text, b, 4, nb) == AF_OK; // the same items as a
  if (na < 2 && !(read_a && read_b))
    return false;
  for (int k = 0; k < 2; ++k) {
    p.xy[k] = a[k];
    p.has[k] = k < na && same_value(a[k], b[k]);
  }
  if (!read_a || !read_b || na == 4) {
    p.more = true;
  } else if (na == 3) {
    p.has_z = same_value(a[2], b[2]);
    p.z = a[2];
    p.more = !p.has_z;
  }
  return true;
}

// The shortest text that reads back as v.
std::string shortest(double v)
{
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// One blade file as readbl reads it: the line last read and the count of
// file lines read so far, what the lines before the points gave, and the
// notes printed once the whole file has been taken (none for a file that
// is refused).
struct BladeReader {
  std::string name;
  std::string line;
  int nch = 0;
  int nread = 0;
  int domain_count = 0; // numbers of the domain line; 0: none
  double dom[5] = {0, 0, 0, 0, 0};
  int domain_line = 0; // the file line of a named file's second line
  std::vector<std::string> notes;

  int next() { return rdline(kBladeUnit, line, nch, nread); }
  std::string text() const { return line.substr(0, static_cast<std::size_t>(nch)); }
  // Reads the file again from its start.
  void restart()
  {
    std::rewind(af_unit(kBladeUnit));
    nread = 0;
  }
  // The head of a line of readbl about file line l.
  std::string at(int l) const { return "READBL: " + name + " line " + std::to_string(l) + ": "; }
};

// Refuses the file at its line l with the reason `what`.
int refuse_line(const BladeReader &r, int l, const std::string &what)
{
  af_close_unit(kBladeUnit);
  af_message(r.at(l) + what);
  return AF_STOP;
}

// The file could not be read at its line l (one past the last line at an
// early end): no element, and readai tries the next name.
int read_error(const BladeReader &r, int l)
{
  af_close_unit(kBladeUnit);
  NBL() = 0;
  af_message("");
  af_message("File READ error:  " + r.name + " line " + std::to_string(l));
  return AF_OK;
}

// The lines before the points.  A first line of two numbers or more begins
// a plain file (no name, no domain line): it is read again as the first
// point.  Any other first line is the case name, and a second line of
// four or five numbers the domain line; with fewer it is the first point,
// read again.  nullopt when the points follow; otherwise readbl's status.
std::optional<int> read_name_and_domain(BladeReader &r)
{
  if (r.next() != AF_OK)
    return read_error(r, r.nread + 1);
  int m = 2;
  bool fail = false;
  const std::string first = r.text();
  getflt(first, r.dom, m, fail);
  if (!fail && m >= 2) {
    kadi_set_case_name("");
    r.domain_count = 0;
    r.restart();
    af_message("");
    af_message("Reading plain coordinate file");
    return std::nullopt;
  }
  // A name may be a number ("0012"), but a lone number may as well be a
  // point that lost its y: the note lets a damaged first line be seen.
  if (!fail && m == 1)
    af_message(r.at(r.nread) + "one number, taken as the case name (a point needs two, x y): " + first);
  kadi_set_case_name(first);
  if (r.next() != AF_OK)
    return read_error(r, r.nread + 1);
  r.domain_line = r.nread;
  const std::string second = r.text();
  m = 5;
  getflt(second, r.dom, m, fail);
  if (fail)
    return read_error(r, r.nread);
  double probe[6];
  int six = 0;
  if (m == 5 && (af_list_read_upto(second, probe, 6, six) != AF_OK || six == 6))
    return refuse_line(r, r.nread, "an item after the five numbers of a domain line: " + second);
  r.domain_count = m;
  if (m < 4) {
    r.domain_count = 0;
    r.restart();
    if (r.next() != AF_OK)
      return read_error(r, r.nread + 1);
  }
  af_message("");
  af_message("Reading in coordinate file for: " + std::string(stati.CASENM, sizeof stati.CASENM));
  af_message("");
  return std::nullopt;
}

// What a point line holds, for the messages that refuse one.
constexpr const char *kPointForm = "a point line holds x y, or x y and the same z on every line";

// The third column of a file that gives x y z: the z of its first point
// line, which every point line gives again (a section lies in one plane).
struct ThirdColumn {
  bool seen = false; // the first point line was read
  bool given = false;
  double z = 0.0;
  int line = 0;
};

// Checks the items after x y of point line l: none, or a z that is the
// first point line's (a separator may leave it out).  A refusal's message,
// or an empty text.
std::string check_after_xy(const BladeReader &r, int l, const std::string &text, const PointLine &p,
                           bool separator, ThirdColumn &third)
{
  if ((p.more || p.has_z) && !af_decimal_comma_item(text).empty())
    return "a decimal comma (a number takes a decimal point; a comma separates two numbers): " + text;
  if (!third.seen && !separator)
    third = {true, p.has_z, p.z, l};
  if (p.more || (p.has_z && !third.given))
    return std::string("an item after x y (") + kPointForm +
           (l == r.domain_line ? ", a domain line four or five numbers" : "") + "): " + text;
  if (p.has_z && p.z != third.z)
    return "a z of " + shortest(p.z) + " where line " + std::to_string(third.line) + " gives " +
           shortest(third.z) + " (" + kPointForm + "): " + text;
  if (!p.has_z && third.given && !separator)
    return "x y without the z that line " + std::to_string(third.line) + " gives (" + kPointForm +
           "): " + text;
  return "";
}

// "twice" or "<n> times".
std::string times(int n)
{
  return n == 2 ? "twice" : std::to_string(n) + " times";
}

// The run of equal points that ends at the last point stored in an
// element: how often the file gives it and the file line of its first
// copy.  A point given twice is a corner, where the splines start anew;
// further copies are read past (they would give the splines segments of
// no length to span, and another grid).
struct CopyRun {
  int copies = 0;
  int line = 0;
  bool first = false; // the run holds the element's first point
};

// Ends the run: a corner gets its note; a run at either end of the element
// is refused, since a corner needs points on both sides of it.  last: the
// element ends with the run.  nullopt, or readbl's status after a refusal.
std::optional<int> end_run(BladeReader &r, CopyRun &run, bool last)
{
  const CopyRun ended = std::exchange(run, CopyRun());
  if (ended.copies < 2)
    return std::nullopt;
  if (ended.first || last)
    return refuse_line(r, ended.line,
                       std::string(ended.first ? "the first" : "the last") + " point given " +
                           times(ended.copies) +
                           " in a row: an end of the section cannot be a corner (a corner needs points on "
                           "both sides)");
  r.notes.push_back(r.at(ended.line) + "a point given " + times(ended.copies) +
                    " in a row, read as a corner" + (ended.copies > 2 ? " (given twice)" : ""));
  return std::nullopt;
}

// The first point line of a file that gives each surface from the leading
// edge holds, after the name, the point counts of the two surfaces ("61.
// 61."): read as a point, it leaves an element that is no closed contour.
// True when the first point (x, y) of the element holds two whole numbers
// whose sum is the count of the point lines after it.
bool surface_counts(double x, double y, int lines_after)
{
  return x >= 1.0 && y >= 1.0 && x == std::floor(x) && y == std::floor(y) && x + y == lines_after;
}

// Reads the next point line into p: nullopt when it is usable (a point,
// or a separator: x = 999), otherwise readbl's status after the refusal or
// the read error.
std::optional<int> take_point_line(BladeReader &r, ThirdColumn &third, PointLine &p)
{
  const std::string text = r.text();
  if (!read_point_line(text, p))
    return read_error(r, r.nread);
  // A separator needs its x alone; a point both numbers (a line cut
  // short would end the element there and lose the rest of it).
  const bool separator = p.separator();
  const int given = static_cast<int>(p.has[0]) + static_cast<int>(p.has[1]);
  if (given < 2 && !separator)
    return refuse_line(
        r, r.nread, std::string(given == 0 ? "no number" : "one number") + " where a point needs two (x y)");
  // What follows y would be lost, but a third number that is the same on
  // every point line is the plane of the section.  The second line of a
  // named file that is no domain line is its first point.
  if (const std::string why = check_after_xy(r, r.nread, text, p, separator, third); !why.empty())
    return refuse_line(r, r.nread, why);
  if (!std::isfinite(p.xy[0]) || (p.has[1] && !std::isfinite(p.xy[1])) || (p.has_z && !std::isfinite(p.z)))
    return read_error(r, r.nread);
  // Squares of coordinate differences must stay finite and non-zero for
  // the arc length, the splines and the panel influences.
  for (const double v : p.xy)
    if (std::fabs(v) > kCoordinateLimit) {
      char b[48];
      std::snprintf(b, sizeof b, "%.6g", v);
      return refuse_line(r, r.nread, "coordinate " + std::string(b) + " beyond the limit of 1e30");
    }
  return std::nullopt;
}

// The point lines: for each element its points, up to a separator (x =
// 999) or the end of the file.  nullopt when the whole file was read (NBL
// and NPT set); otherwise readbl's status.
std::optional<int> read_points(BladeReader &r)
{
  blade_order = BladeOrder();
  int n = 1, i = 1;
  CopyRun run;
  ThirdColumn third;
  int first_line = 0; // the file line of the first point, and its text
  std::string first_text;
  for (;;) {
    const int got = r.next();
    if (got == AF_END_OF_INPUT)
      break;
    if (got != AF_OK)
      return read_error(r, r.nread + 1);
    PointLine p;
    if (const std::optional<int> s = take_point_line(r, third, p))
      return *s;
    if (p.separator()) {
      if (const std::optional<int> s = end_run(r, run, true))
        return *s;
      if (n <= NBX)
        stati.NPT(n) = i - 1;
      ++n;
      i = 1;
      continue;
    }
    if (n > NBX) {
      af_close_unit(kBladeUnit);
      af_message("READBL: Too many airfoil elements. Increase NBX.");
      return AF_STOP;
    }
    std::vector<int> &fp = blade_order.file_point[n - 1];
    const int number = fp.empty() ? 1 : fp.back() + 1;
    if (i > 1 && statr.XPT(i - 1, n) == p.xy[0] && statr.YPT(i - 1, n) == p.xy[1]) {
      ++run.copies;
    } else {
      if (const std::optional<int> s = end_run(r, run, false))
        return *s;
      run = {1, r.nread, i == 1};
    }
    if (first_line == 0) {
      first_line = r.nread;
      first_text = r.text();
    }
    if (run.copies > 2) {
      fp.back() = number; // the kept copy stands for the run's last
      continue;
    }
    if (i > IBX) {
      af_close_unit(kBladeUnit);
      af_message("READBL: Too many airfoil points.  Increase IBX.");
      return AF_STOP;
    }
    statr.XPT(i, n) = p.xy[0];
    statr.YPT(i, n) = p.xy[1];
    fp.push_back(number);
    ++i;
  }
  if (const std::optional<int> s = end_run(r, run, true))
    return *s;
  af_close_unit(kBladeUnit);
  if (i == 1) {
    NBL() = std::min(n - 1, NBX);
  } else {
    NBL() = n;
    stati.NPT(n) = i - 1;
  }
  if (NBL() == 1 && surface_counts(statr.XPT(1, 1), statr.YPT(1, 1), blade_order.file_point[0].back() - 1)) {
    NBL() = 0;
    af_message(
        r.at(first_line) + first_text +
        " looks like the point counts of a file that gives each surface from the leading edge; kadi "
        "reads the points once around the section, x y a line, from the trailing edge over one surface "
        "to the leading edge and back over the other");
    return AF_STOP;
  }
  if (third.given)
    r.notes.push_back("READBL: " + r.name +
                      ": the point lines give x y z, all with z = " + shortest(third.z) + ": read as x y");
  return std::nullopt;
}

// Turns every element counter-clockwise (the file's numbering of its
// points turned with it).
void orient_elements()
{
  for (int e = 1; e <= NBL(); ++e)
    if (element_area(e) < 0.0) {
      const int np = stati.NPT(e);
      std::reverse(statr.XPT.col(e), statr.XPT.col(e) + np);
      std::reverse(statr.YPT.col(e), statr.YPT.col(e) + np);
      std::vector<int> &fp = blade_order.file_point[e - 1];
      std::reverse(fp.begin(), fp.end());
    }
}

// The domain box: from the domain line (four numbers: the box; five:
// margins round the elements), else twice the elements' size upstream and
// downstream and six times it across.  AF_STOP when the box given does not
// enclose the elements in its order.
int set_domain_box(const BladeReader &r)
{
  double xmin = statr.XPT(1, 1), xmax = xmin, ymin = statr.YPT(1, 1), ymax = ymin;
  for (int e = 1; e <= NBL(); ++e)
    for (int k = 1; k <= stati.NPT(e); ++k) {
      xmin = std::min(xmin, statr.XPT(k, e));
      xmax = std::max(xmax, statr.XPT(k, e));
      ymin = std::min(ymin, statr.YPT(k, e));
      ymax = std::max(ymax, statr.YPT(k, e));
    }
  const double d = std::max(xmax - xmin, ymax - ymin);
  const double *dom = r.dom;
  if (r.domain_count == 4) {
    for (int k = 0; k < 4; ++k)
      stats.RSTATE(40 + k) = dom[k];
  } else if (r.domain_count == 5) {
    stats.RSTATE(40) = xmin - dom[2];
    stats.RSTATE(41) = xmax + dom[3];
    stats.RSTATE(42) = ymin - dom[4] / 2.3;
    stats.RSTATE(43) = ymax + 1.3 * dom[4] / 2.3;
  } else {
    stats.RSTATE(40) = xmin - 2.0 * d;
    stats.RSTATE(41) = xmax + 2.0 * d;
    stats.RSTATE(42) = ymin - 6.0 * d / 2.3;
    stats.RSTATE(43) = ymax + (1.3 * 6.0) * d / 2.3;
  }
  // The streamlines run from the inlet to the outlet between the bottom
  // and the top line: the box must hold the element in that order.
  if (r.domain_count >= 4 && !(stats.RSTATE(40) < xmin && xmax < stats.RSTATE(41) &&
                               stats.RSTATE(42) < ymin && ymax < stats.RSTATE(43))) {
    af_message(r.at(r.domain_line) + "domain box" + box_text() +
               " does not enclose the element in the order Xinl < Xout, Ybot < Ytop");
    return AF_STOP;
  }
  return AF_OK;
}

} // namespace

int readbl(const std::string &name)
{
  NBL() = 0;
  if (af_open_unit(kBladeUnit, name, "r") != AF_OK) {
    af_message("");
    af_message("File OPEN error:  " + name);
    return AF_OK;
  }
  BladeReader r;
  r.name = name;
  if (const std::optional<int> s = read_name_and_domain(r))
    return *s;
  if (const std::optional<int> s = read_points(r))
    return *s;
  if (NBL() == 0)
    return AF_OK;
  orient_elements();
  if (set_domain_box(r) != AF_OK)
    return AF_STOP;
  for (const std::string &note : r.notes)
    af_message(note);
  return AF_OK;
}

int readai()
{
  kadi_set_case_name("");
  std::string file = "blade." + comc.ARGOUT;
  if (readbl(file) != AF_OK)
    return AF_STOP;
  if (NBL() == 0) {
    kadi_set_case_name("");
    file = comc.ARGOUT;
    if (readbl(file) != AF_OK)
      return AF_STOP;
  }
  bool usable = NBL() >= 1;
  for (int n = 1; usable && n <= NBL(); ++n)
    usable = stati.NPT(n) >= 4 && element_area(n) != 0.0;
  if (!usable) {
    af_message("READAI: No usable airfoil element");
    return AF_STOP;
  }
  for (int n = 1; n <= NBL(); ++n)
    if (check_element(n, file) != AF_OK)
      return AF_STOP;

  if (kadi_case_name().empty()) {
    af_message("");
    af_message("Enter case name:");
    std::string name;
    if (kadi_read_line(name) == AF_OK)
      kadi_set_case_name(name);
  }

  double chsum = 0.0, dxle = 1.0e30;
  for (int n = 1; n <= NBL(); ++n) {
    const int np = stati.NPT(n);
    double *xb = statr.XPT.col(n), *yb = statr.YPT.col(n), *xbp = statr.XPTS.col(n), *ybp = statr.YPTS.col(n),
           *sb = statr.SPT.col(n);
    scalc(xb, yb, sb, np);
    if (segspl(xb, xbp, sb, np) != AF_OK || segspl(yb, ybp, sb, np) != AF_OK)
      return AF_STOP;
    double &snose = stats.TEL4(n);
    if (!lefind(snose, xb, xbp, yb, ybp, sb, np)) {
      af_message("READAI: Element " + std::to_string(n) + " of " + file +
                 ": no leading edge found, the section cannot be panelled");
      return AF_STOP;
    }
    stats.UEL1(n) = seval(snose, xb, xbp, sb, np);
    stats.UEL2(n) = seval(snose, yb, ybp, sb, np);
    stats.UEL3(n) = 0.5 * (xb[0] + xb[np - 1]);
    stats.UEL4(n) = 0.5 * (yb[0] + yb[np - 1]);
    grdr.CHLEN(n) = std::hypot(stats.UEL3(n) - stats.UEL1(n), stats.UEL4(n) - stats.UEL2(n));
    // A gap up to a quarter of the section's size is taken as an open
    // (blunt) trailing edge, which a file cut short by a few lines gives as
    // well: the note lets a user who meant a closed section see it.  The
    // chord is the farthest distance of a point from the trailing edge (the
    // leading edge found above may lie near a cut end).  A gap below
    // SHARP_TE_GAP of the chord the paneling closes.
    double chord = 0.0;
    for (int k = 0; k < np; ++k)
      chord = std::max(chord, std::hypot(xb[k] - stats.UEL3(n), yb[k] - stats.UEL4(n)));
    const double gap = std::hypot(xb[np - 1] - xb[0], yb[np - 1] - yb[0]);
    if (gap >= SHARP_TE_GAP * chord) {
      char b[200];
      std::snprintf(
          b, sizeof b,
          ": the trailing edge is open, a gap of %.6g between the first and last points, %.3g %% of "
          "the chord %.6g",
          gap, 100.0 * gap / chord, chord);
      af_message("READAI: Element " + std::to_string(n) + " of " + file + b);
    }
    double &scmax = stats.TEL5(n);
    scmax = snose;
    if (nsfind(scmax, xb, xbp, yb, ybp, sb, np) != AF_OK)
      return AF_STOP;
    const double r = scmax / (sb[np - 1] - sb[0]);
    if (r < 0.45 || r > 0.55) {
      af_message("");
      af_message("READAI: Questionable max-curvature location on element" + af_fmt_i(n, 3));
      af_message("         Scmax/Stotal  =" + af_fmt_f(r, 8, 5));
      af_message("         setting Scmax = Snose.");
      scmax = snose;
    }
    chsum += grdr.CHLEN(n);
    dxle = std::min(dxle, stats.UEL1(n) - stats.RSTATE(40));
  }
  grdr.XINSHF = std::log(1.0 + std::max(0.0, dxle / chsum));
  return AF_OK;
}

int blout()
{
  const std::string name = "blade." + comc.SUFFIX;
  if (FILE *f = std::fopen(name.c_str(), "r")) {
    std::fclose(f);
    af_message("");
    af_message(" **  File  " + name.substr(0, name.find(' ')) + "  exists.  Overwrite?  Y");
    std::string ans;
    if (kadi_read_line(ans) == AF_OK && !ans.empty() && (ans[0] == 'n' || ans[0] == 'N'))
      return AF_OK;
  } else {
    af_message(" Writing file " + name + " ...");
  }
  std::string text = pad(std::string(stati.CASENM, sizeof stati.CASENM), 32) + "\n";
  text += " ";
  for (int k = 40; k <= 43; ++k)
    text += af_fmt_e(stats.RSTATE(k), 12, 4);
  text += "\n";
  for (int n = 1; n <= NBL(); ++n) {
    if (n > 1)
      text += " 999.0    999.0\n";
    for (int i = 1; i <= stati.NPT(n); ++i)
      text += " " + af_fmt_e(statr.XPT(i, n), 14, 6) + af_fmt_e(statr.YPT(i, n), 14, 6) + "\n";
  }
  // Written beside the target and moved over it once complete, so that a
  // failed write keeps the former file (its mode and a link at the name kept).
  if (!ug_write_file_atomic(name, text.data(), text.size()))
    kadi_write_failed(name, errno);
  return AF_OK;
}
