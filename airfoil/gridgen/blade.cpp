// The blade geometry file: parsing, start-up analysis and writing.
//
// A blade file is plain text read through the common line reader (comments
// and blank lines skipped).  A named file starts with the case name and an
// optional domain line (4 numbers: the box; 5 numbers: margins round the
// blade); a plain file starts with the first point.  Points follow one per
// line; a line whose x is 999.0 ends an element.
#include "kadi.h"

#include "af_prompt.h"
#include "af_spline.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{

constexpr int kBladeUnit = 3;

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

// line: the file line that could not be read (one past the last line at
// an early end).
int read_error(const std::string &name, int line)
{
  af_close_unit(kBladeUnit);
  NBL() = 0;
  af_message("");
  af_message("File READ error:  " + name + " line " + std::to_string(line));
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
  std::string line;
  int nch = 0, nread = 0;
  if (rdline(kBladeUnit, line, nch, nread) != AF_OK)
    return read_error(name, nread + 1);
  double dom[5] = {0, 0, 0, 0, 0};
  int m = 2;
  bool fail = false;
  getflt(line.substr(0, static_cast<std::size_t>(nch)), dom, m, fail);
  if (!fail && m >= 2) {
    kadi_set_case_name("");
    m = 0;
    std::rewind(af_unit(kBladeUnit));
    nread = 0;
    af_message("");
    af_message("Reading plain coordinate file");
  } else {
    kadi_set_case_name(line.substr(0, static_cast<std::size_t>(nch)));
    if (rdline(kBladeUnit, line, nch, nread) != AF_OK)
      return read_error(name, nread + 1);
    m = 5;
    getflt(line.substr(0, static_cast<std::size_t>(nch)), dom, m, fail);
    if (fail)
      return read_error(name, nread);
    if (m < 4) {
      std::rewind(af_unit(kBladeUnit));
      nread = 0;
      if (rdline(kBladeUnit, line, nch, nread) != AF_OK)
        return read_error(name, nread + 1);
    }
    af_message("");
    af_message("Reading in coordinate file for: " + std::string(stati.CASENM, sizeof stati.CASENM));
    af_message("");
  }

  int n = 1, i = 1;
  for (;;) {
    const int r = rdline(kBladeUnit, line, nch, nread);
    if (r == AF_END_OF_INPUT)
      break;
    if (r != AF_OK)
      return read_error(name, nread + 1);
    const std::string text = line.substr(0, static_cast<std::size_t>(nch));
    double xy[2] = {0, 0};
    if (af_list_read(text, xy, 2) != AF_OK) {
      double probe[2];
      if (af_list_read(text + " /", probe, 2) == AF_OK)
        break; // the line ends after one value: taken as the end of the file
      return read_error(name, nread);
    }
    if (!std::isfinite(xy[0]) || !std::isfinite(xy[1]))
      return read_error(name, nread);
    if (xy[0] == 999.0) {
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
    if (i > IBX) {
      af_close_unit(kBladeUnit);
      af_message("READBL: Too many airfoil points.  Increase IBX.");
      return AF_STOP;
    }
    statr.XPT(i, n) = xy[0];
    statr.YPT(i, n) = xy[1];
    ++i;
  }
  af_close_unit(kBladeUnit);
  if (i == 1) {
    NBL() = std::min(n - 1, NBX);
  } else {
    NBL() = n;
    stati.NPT(n) = i - 1;
  }
  if (NBL() == 0)
    return AF_OK;

  double xmin = statr.XPT(1, 1), xmax = xmin, ymin = statr.YPT(1, 1), ymax = ymin;
  for (int e = 1; e <= NBL(); ++e)
    for (int k = 1; k <= stati.NPT(e); ++k) {
      xmin = std::min(xmin, statr.XPT(k, e));
      xmax = std::max(xmax, statr.XPT(k, e));
      ymin = std::min(ymin, statr.YPT(k, e));
      ymax = std::max(ymax, statr.YPT(k, e));
    }
  for (int e = 1; e <= NBL(); ++e)
    if (element_area(e) < 0.0) {
      const int np = stati.NPT(e);
      std::reverse(statr.XPT.col(e), statr.XPT.col(e) + np);
      std::reverse(statr.YPT.col(e), statr.YPT.col(e) + np);
    }

  const double d = std::max(xmax - xmin, ymax - ymin);
  if (m == 4) {
    for (int k = 0; k < 4; ++k)
      stats.RSTATE(40 + k) = dom[k];
  } else if (m == 5) {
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
  return AF_OK;
}

int readai()
{
  kadi_set_case_name("");
  if (readbl("blade." + comc.ARGOUT) != AF_OK)
    return AF_STOP;
  if (NBL() == 0) {
    kadi_set_case_name("");
    if (readbl(comc.ARGOUT) != AF_OK)
      return AF_STOP;
  }
  bool usable = NBL() >= 1;
  for (int n = 1; usable && n <= NBL(); ++n)
    usable = stati.NPT(n) >= 4 && element_area(n) != 0.0;
  if (!usable) {
    af_message("READAI: No usable airfoil element");
    return AF_STOP;
  }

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
    lefind(snose, xb, xbp, yb, ybp, sb, np);
    stats.UEL1(n) = seval(snose, xb, xbp, sb, np);
    stats.UEL2(n) = seval(snose, yb, ybp, sb, np);
    stats.UEL3(n) = 0.5 * (xb[0] + xb[np - 1]);
    stats.UEL4(n) = 0.5 * (yb[0] + yb[np - 1]);
    grdr.CHLEN(n) = std::hypot(stats.UEL3(n) - stats.UEL1(n), stats.UEL4(n) - stats.UEL2(n));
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
    af_message("File WRITE error:  " + name);
  return AF_OK;
}
