// Stroke text, numbers and point symbols. Every stroke is an ordinary logged
// pen motion, so text is clipped, zoomed and replayed like any line.
#include "pl_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr double kPi = 3.141592653589793;

// Pen position for a coordinate that may be 999 ("continue where the pen is").
void resolve_999(double &x, double &y)
{
  if (x == 999.0)
    x = pl_core().xlast;
  if (y == 999.0)
    y = pl_core().ylast;
}

// Switches to a solid line for the duration of a string or symbol; returns
// the pattern to restore (or 0 when nothing was switched; -1 is solid).
struct SolidScope {
  int saved;
  bool switched;
  SolidScope() : saved(pl_core().ipat), switched(saved != -1)
  {
    if (switched)
      newpat(-1);
  }
  ~SolidScope()
  {
    if (switched)
      newpat(saved);
  }
};

// Draws one stroke row (20 words, 0 ends it) with reference point (ref, ref).
void draw_row(const int *row, double x0, double y0, double size, double co, double si, int ref)
{
  for (int k = 0; k < 20; ++k) {
    const int word = row[k];
    const int pen = word / 10000;
    if (pen == 0)
      break;
    const double u = ((word / 100) % 100 - ref) / 64.0;
    const double v = (word % 100 - ref) / 64.0;
    plotabs(x0 + (co * u - si * v) * size, y0 + (si * u + co * v) * size, pen == 1 ? 2 : 3);
  }
}

int char_index(char ch)
{
  if (ch == '\0')
    return -1;
  const char *p = std::strchr(PL_CHARS, ch);
  return p == nullptr ? -1 : static_cast<int>(p - PL_CHARS);
}

// User-unit front of the text calls.
void to_abs(double &x, double &y, double &size)
{
  if (x != 999.0)
    x = xusr2abs(x);
  if (y != 999.0)
    y = yusr2abs(y);
  size *= pl_core().xfac;
}

} // namespace

void pl_draw_text(int font, double x, double y, double size, const std::string &text, double angle, int n)
{
  resolve_999(x, y);
  const double a = angle * kPi / 180.0;
  const double co = std::cos(a), si = std::sin(a);
  SolidScope solid;
  if (n < 0)
    n = static_cast<int>(text.size());
  if (n == 0)
    return;
  // Characters past the end of the text count as blanks: they only advance.
  const int drawn = std::min(n, static_cast<int>(text.size()));
  for (int i = 0; i < drawn; ++i) {
    const int idx = char_index(text[i]);
    if (idx < 0)
      continue;
    const double ox = x + i * size * co, oy = y + i * size * si;
    draw_row(pl_text_strokes(font, idx), ox, oy, size, co, si, 16);
  }
  plotabs(x + n * size * co, y + n * size * si, 3);
}

void plcharabs(double x, double y, double size, const std::string &text, double angle, int n)
{
  pl_draw_text(0, x, y, size, text, angle, n);
}

void plslanabs(double x, double y, double size, const std::string &text, double angle, int n)
{
  pl_draw_text(1, x, y, size, text, angle, n);
}

void plmathabs(double x, double y, double size, const std::string &text, double angle, int n)
{
  pl_draw_text(2, x, y, size, text, angle, n);
}

void plchar(double x, double y, double size, const std::string &text, double angle, int n)
{
  to_abs(x, y, size);
  plcharabs(x, y, size, text, angle, n);
}

void plslan(double x, double y, double size, const std::string &text, double angle, int n)
{
  to_abs(x, y, size);
  plslanabs(x, y, size, text, angle, n);
}

void plmath(double x, double y, double size, const std::string &text, double angle, int n)
{
  to_abs(x, y, size);
  plmathabs(x, y, size, text, angle, n);
}

void plnumbabs(double x, double y, double size, double value, double angle, int ndig)
{
  static const char kDigits[] = "0123456789";
  // At most as many decimals as integer digits (400): a huge count would
  // draw without bound, and -ndig must not overflow.
  constexpr int kMostDigits = 400;
  ndig = std::clamp(ndig, -kMostDigits, kMostDigits);
  if (value < 0.0) {
    plcharabs(x, y, size, "-", angle, 1);
    x = 999.0;
    y = 999.0;
    value = -value;
  }
  double v;
  if (ndig > 0)
    v = value + 0.5 * std::pow(10.0, -ndig);
  else if (ndig >= -1)
    v = std::trunc(value + 0.5) + 0.5;
  else
    v = std::trunc((value + 0.5) / std::pow(10.0, -ndig - 1)) + 0.5;
  if (!std::isfinite(v))
    v = 0.5;

  int n = 1;
  while (v >= 10.0 && n < kMostDigits) {
    v /= 10.0;
    ++n;
  }
  auto digit = [&]() {
    int d = static_cast<int>(std::trunc(v));
    d = d < 0 ? 0 : (d > 9 ? 9 : d);
    v = (v - d) * 10.0;
    plcharabs(x, y, size, std::string(1, kDigits[d]), angle, 1);
    x = 999.0;
    y = 999.0;
  };
  for (int i = 0; i < n; ++i)
    digit();
  if (ndig >= 0) {
    plcharabs(x, y, size, ".", angle, 1);
    x = 999.0;
    y = 999.0;
  }
  for (int i = 0; i < ndig; ++i)
    digit();
}

void plnumb(double x, double y, double size, double value, double angle, int ndig)
{
  to_abs(x, y, size);
  plnumbabs(x, y, size, value, angle, ndig);
}

void plsymbabs(double x, double y, double size, int isym, double angle, int ldraw)
{
  resolve_999(x, y);
  if (ldraw != 0)
    plotabs(x, y, 2);
  const double a = angle * kPi / 180.0;
  const double co = std::cos(a), si = std::sin(a);
  SolidScope solid;
  const int k = isym % 14;
  if (k >= 0)
    draw_row(pl_symbol_strokes(k), x, y, size, co, si, 48);
  plotabs(x, y, 3);
}

void plsymb(double x, double y, double size, int isym, double angle, int ldraw)
{
  to_abs(x, y, size);
  plsymbabs(x, y, size, isym, angle, ldraw);
}
