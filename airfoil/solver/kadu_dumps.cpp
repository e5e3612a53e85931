// Diagnostic dumps and routines no step of a run calls: the right-hand
// sides of the Newton system, the boundary layer written to and read back
// from text files, the cross-stream width of a cell and the wall-suction
// distribution.

#include "af_io.h"
#include "af_prompt.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_newton.h"
#include "kadu_report.h"
#include "kadu_state.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace
{

// One line on channel `unit`, or on the terminal when the channel is not
// open.
void put_line(int unit, const std::string &line)
{
  if (FILE *f = af_unit(unit)) {
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
  } else {
    af_message(line);
  }
}

// The boundary-layer file of side s of the present case.
std::string bl_file(int s)
{
  // Trailing blanks of the argument are cut before it becomes the extension, so side 3 of "wing  "
  // gives "bldmp3.wing"; an all-blank argument leaves just the dot.
  std::string cas;
  getarg0(1, cas);
  const std::size_t end = cas.find_last_not_of(' ');
  cas = end == std::string::npos ? std::string() : cas.substr(0, end + 1);
  return "bldmp" + std::to_string(s) + "." + cas;
}

} // namespace

// Prints column c station by station, with row jj + j beside row j on one line. Column 0 is
// accepted; one below 0 or above NGLX returns AF_STOP before any row is printed.
int shorhs(int unit, int c)
{
  if (c < 0 || c > NGLX) {
    kadu_say("SHORHS: Column out of range:", c);
    return AF_STOP;
  }
  const int jj = JJ();
  put_line(unit, "  ");
  put_line(unit, " " + kadu_item(c14.ILE(1)) + " " + kadu_item(c14.ITE(1)));
  for (int i = 1; i <= II(); ++i) {
    put_line(unit, "");
    for (int j = 1; j <= jj; ++j)
      put_line(unit, " " + af_fmt_i(i, 4) + af_fmt_i(j, 4) + af_fmt_e(rhs.RHS(j, c, i), 12, 4) +
                         af_fmt_e(rhs.RHS(jj + j, c, i), 12, 4));
    if (c10.LVISC)
      for (int k = 1; k <= NBL(); ++k)
        for (int r = 2 * jj; r <= 2 * jj + 5; ++r)
          put_line(unit, " " + af_fmt_i(i, 4) + af_fmt_e(rhs.RHS(r, c, i), 13, 4));
  }
  return AF_OK;
}

int bldmp()
{
  if (int st = xicalc(); st != AF_OK)
    return st;
  for (int s = 1; s <= 2 * NBL(); ++s) {
    // Two sides belong to each element: sides 1 and 2 give k = 1, sides 3 and 4 give k = 2.
    const int k = (s + 1) / 2;
    const std::string name = bl_file(s);
    std::string text;
    for (int i = c14.ILE(k) + 1; i <= II() - 1; ++i) {
      // The file holds the ratio DSTAR / THETA instead of DSTAR itself. Zero stands in where THETA
      // is zero, and blget then gets DSTAR = 0 back from the product.
      const double h = THETA(i, s) != 0.0 ? DSTAR(i, s) / THETA(i, s) : 0.0;
      text += ' ' + af_fmt_i(i, 5) + af_fmt_g(c11.XI(i, s), 16, 6) + af_fmt_g(UEDGE(i, s), 16, 6) +
              af_fmt_g(h, 16, 6) + af_fmt_g(THETA(i, s), 16, 6) + af_fmt_g(CTAU(i, s), 16, 6) + '\n';
    }
    // Replaced whole or not at all (UG_Atomic_File).
    if (!ug_write_file_atomic(name, text.data(), text.size()))
      af_message("BLDMP: Cannot write file " + name + ": " + af_reason(errno));
  }
  // The dump ends the run: the state is not written.
  return AF_STOP;
}

// Reads back what bldmp writes, in two stages: all lines of all sides go into a list first, and
// the arrays change only after the last one was accepted. A bad line in the last file therefore
// leaves UEDGE, THETA, DSTAR and CTAU as they were.
int blget()
{
  if (int st = xicalc(); st != AF_OK)
    return st;
  struct Station {
    int s, i;
    double v[6];
  };
  std::vector<Station> read;
  for (int s = 1; s <= 2 * NBL(); ++s) {
    const int k = (s + 1) / 2;
    const std::string name = bl_file(s);
    std::ifstream f(name);
    for (int i = c14.ILE(k) + 1; i <= II() - 1; ++i) {
      // The six values stand in the column order of bldmp: station, XI, UEDGE, ratio, THETA, CTAU.
      // Lines are matched to stations by position, so the file must cover the same range of i.
      Station st{s, i, {0.0, c11.XI(i, s), UEDGE(i, s), 0.0, THETA(i, s), CTAU(i, s)}};
      st.v[3] = THETA(i, s) != 0.0 ? DSTAR(i, s) / THETA(i, s) : 0.0;
      std::string line;
      // A decimal comma would give a number's first part.
      const bool got = f && std::getline(f, line);
      if (!got || !af_decimal_comma_item(line).empty() || af_list_read(line, st.v, 6) != AF_OK) {
        const std::string why = got ? af_number_refusal(line) : std::string();
        af_message("BLGET: Cannot read station " + std::to_string(i) + " from file " + name +
                   (why.empty() ? "" : ": " + why));
        return AF_STOP;
      }
      read.push_back(st);
    }
  }
  // Station number and XI are read but not stored. DSTAR is rebuilt from the ratio: THETA 0.002
  // with ratio 2.5 gives 0.005.
  for (const Station &st : read) {
    UEDGE(st.i, st.s) = st.v[2];
    THETA(st.i, st.s) = st.v[4];
    DSTAR(st.i, st.s) = st.v[4] * st.v[3];
    CTAU(st.i, st.s) = st.v[5];
  }
  return AF_OK;
}

// Returns a width, not an area: the cross product of the cell's mean i-vector and mean j-vector
// over the length of the first, which must not be zero. For (2, 0) and (1, 3) that is 6 / 2 = 3.
// The sign follows the orientation of the cell.
void area(int i, int j, double &a)
{
  const auto &X = statr.X;
  const auto &Y = statr.Y;
  const double ax = 0.5 * ((X(i + 1, j) - X(i, j)) + (X(i + 1, j + 1) - X(i, j + 1)));
  const double ay = 0.5 * ((Y(i + 1, j) - Y(i, j)) + (Y(i + 1, j + 1) - Y(i, j + 1)));
  const double bx = 0.5 * ((X(i, j + 1) - X(i, j)) + (X(i + 1, j + 1) - X(i + 1, j)));
  const double by = 0.5 * ((Y(i, j + 1) - Y(i, j)) + (Y(i + 1, j + 1) - Y(i + 1, j)));
  a = (ax * by - ay * bx) / std::sqrt(ax * ax + ay * ay);
}

void setsuction()
{
  const int ii = II(), nbl = NBL();
  for (int s = 1; s <= 2 * nbl; ++s)
    for (int i = 1; i <= ii; ++i)
      c11.CSUC(i, s) = c11.VSUC(i, s) = c11.SUCSRC(i, s) = 0.0;
  // The arrays are cleared before this test, so switching suction off also removes what an earlier
  // call left in them.
  if (!c10.LSUCT)
    return;
  const double per_psispn = (c07.FFLIN(1) * QINF + RHOINF * c07.FFLIN(2)) / c07.FFLIN(4);
  for (int k = 1; k <= NSUC() && k <= NSCTX; ++k) {
    const int s = ISSUC(k);
    if (s < 1 || s > 2 * nbl)
      continue;
    const int n = (s + 1) / 2, ile = c14.ILE(n), ite = c14.ITE(n);
    const double q = stats.QSUC(k) * per_psispn, x1 = stats.XSUC(1, k), x2 = stats.XSUC(2, k);
    for (int m = 1; m <= ite - ile + 1; ++m) {
      // Smooth ramp from 0 at x1 to the full q at x2, with zero slope at both ends: t = 0.25 gives
      // 0.15625 q. Slots on the same side add up.
      const double t = std::clamp((FRAC(m, s) - x1) / (x2 - x1), 0.0, 1.0);
      c11.CSUC(ile + m - 1, s) += q * (3.0 * t * t - 2.0 * t * t * t);
    }
    for (int i = ite + 1; i <= ii; ++i)
      c11.CSUC(i, s) += q;
  }
  const double expo = 1.0 / (GAMMA - 1.0);
  for (int s = 1; s <= 2 * nbl; ++s) {
    const int ile = c14.ILE((s + 1) / 2);
    for (int i = ile; i <= ii - 1; ++i) {
      const double u = c11.UEINV(i, s);
      // The edge density with its stagnation-density factor.
      const double rhoe = RHO0 * std::pow((HTINF - 0.5 * u * u) / HTINF, expo) * c11.RHO0F(i, s);
      c11.VSUC(i, s) = u * rhoe != 0.0 ? c11.CSUC(i, s) / (u * rhoe) : 0.0;
    }
    for (int i = ile; i <= ii - 1; ++i) {
      const double dxi = c11.XI(i + 1, s) - c11.XI(i, s);
      if (dxi == 0.0)
        continue;
      // Each interval gives half its negative slope to both of its ends, so an interior station
      // ends up with the mean of its two neighbouring slopes. A rise of CSUC by 0.2 over 0.1 adds
      // -1 to either end.
      const double src = 0.5 * (c11.CSUC(i, s) - c11.CSUC(i + 1, s)) / dxi;
      c11.SUCSRC(i, s) += src;
      c11.SUCSRC(i + 1, s) += src;
    }
  }
}
