// The colour table: ten named defaults, appended named and RGB colours, and
// one spectrum addressed by indices <= 0.
#include "pl_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Keeps one global colour table and turns the ways a caller can name a colour (index, spectrum
// index, name, RGB triple) into a 1-based entry of it. The selecting calls end in select_index,
// which stores that entry in the shared plot core and hands the change to putprim. New names and
// RGB values are appended behind the entries already there. The spectrum builders feed one
// another: hue letters become base colours, those are interpolated into a list of triples, and
// colorspectrumrgb writes the list behind the base entries. Defaults have to be loaded through
// colormapdefault or a spectrum builder before positive indices are accepted by newcolor.
constexpr int kMaxColors = 256;
constexpr int kNameLen = 22;
constexpr int kMaxHues = 8;

// The table. Entries are 1-based (entry 0 unused): a packed RGB value
// red*65536 + green*256 + blue and a 22-character upper-case, blank-padded
// name. The spectrum occupies entries ifirstspectrum .. ifirstspectrum +
// nspectrum - 1; spectrum index s <= 0 means entry ifirstspectrum - s - 1.
// Lives for the run; plopen and plclose never touch it.
struct ColorTable {
  int ncolors = 0;
  int nspectrum = 0;
  int ifirstspectrum = 0;
  bool initialised = false;
  int irgb[kMaxColors + 1] = {};
  std::string names[kMaxColors + 1];
};
ColorTable g_table;

// Name i belongs to row i of both RGB arrays below and lands in entry i + 1, so RED is colour 3;
// the three lists must keep the same order.
const char *const kDefaultNames[10] = {"BLACK", "WHITE", "RED",  "ORANGE", "YELLOW",
                                       "GREEN", "CYAN",  "BLUE", "VIOLET", "MAGENTA"};
// Used when lreverse is false. Yellow, green and cyan are darker here than in the other palette;
// the remaining rows are equal.
const int kDefaultRgbWhite[10][3] = {{0, 0, 0},      {255, 255, 255}, {255, 0, 0},   {255, 165, 0},
                                     {220, 220, 0},  {0, 225, 0},     {0, 210, 210}, {30, 140, 255},
                                     {205, 55, 255}, {255, 0, 255}};
const int kDefaultRgbBlack[10][3] = {{0, 0, 0},      {255, 255, 255}, {255, 0, 0},   {255, 165, 0},
                                     {255, 255, 0},  {0, 255, 0},     {0, 255, 255}, {30, 140, 255},
                                     {205, 55, 255}, {255, 0, 255}};

// A letter's position here is the row used in kHueRgb and kHueWidth, so the three must be changed
// together.
const char kHueLetters[] = "MBCGYOR";
const int kHueRgb[7][3] = {{240, 0, 240}, {32, 32, 255}, {0, 240, 240}, {32, 255, 32},
                           {240, 240, 0}, {255, 160, 0}, {255, 32, 32}};
const double kHueWidth[7] = {1.5, 1.0, 1.0, 1.0, 1.0, 1.0, 1.5};

// Components are not range-checked: one above 255 spills into the next
// (wrapping, never overflowing).
int pack_rgb(int r, int g, int b)
{
  // Unsigned arithmetic makes an oversized component wrap, where signed overflow would be
  // undefined. Orange (255, 165, 0) packs to 16753920.
  const unsigned v =
      (static_cast<unsigned>(r) * 256u + static_cast<unsigned>(g)) * 256u + static_cast<unsigned>(b);
  return static_cast<int>(v);
}

void unpack_rgb(int v, int &r, int &g, int &b)
{
  // Undoes pack_rgb for components of 0 to 255: 16753920 gives r = 255, then 65445 - 65280 = 165
  // for g, and b = 0.
  r = v / 65536;
  g = v / 256 - r * 256;
  b = v % 256;
}

std::string pad_name(const std::string &s)
{
  // Cutting and padding to one width lets names be compared with a plain ==. Case is left alone,
  // so callers convert it themselves.
  std::string f = s.substr(0, std::min<std::size_t>(s.size(), kNameLen));
  f.resize(kNameLen, ' ');
  return f;
}

void set_entry(int i, int packed, const char *name)
{
  // The stored pixel is reset along with the colour, so one belonging to the slot's former colour
  // is not kept. The count ncolors is left to the caller.
  g_table.irgb[i] = packed;
  g_table.names[i] = pad_name(name);
  pl_screen_state().ipixel[i] = -1;
}

// Loads the ten defaults (the reset steps shared by colormapdefault and the
// spectrum builders); frees screen colours when the table held entries.
void load_defaults(bool free_pixels)
{
  if (free_pixels) {
    const PlotDeviceOps *s = pl_screen_device();
    if (s != nullptr && s->newcmap != nullptr)
      s->newcmap();
  }
  // lreverse is read at this moment only, so it must be settled before the defaults are loaded;
  // plinitialize does so.
  const int(*rgb)[3] = pl_screen_state().lreverse ? kDefaultRgbBlack : kDefaultRgbWhite;
  for (int i = 0; i < 10; ++i)
    set_entry(i + 1, pack_rgb(rgb[i][0], rgb[i][1], rgb[i][2]), kDefaultNames[i]);
  g_table.ncolors = 10;
}

// Maps a caller index to a table index; false (with the message) when a
// spectrum index is out of bounds.
bool table_index(int icol, int &index, const char *who)
{
  // Positive indices pass unchecked; newcolor checks them beforehand and getcolorrgb afterwards.
  if (icol >= 1) {
    index = icol;
    return true;
  }
  if (icol < -g_table.nspectrum) { // compared, never negated: -INT_MIN does not exist
    pl_say("%s: spectrum index out of bounds: %lld %d", who, -static_cast<long long>(icol),
           g_table.nspectrum);
    return false;
  }
  // With ifirstspectrum = 11 and five spectrum colours, -1 gives entry 11 and -5 gives entry 15,
  // while -6 was refused above.
  index = g_table.ifirstspectrum - icol - 1;
  return true;
}

void select_index(int index)
{
  // Choosing the current colour again sends nothing to putprim.
  if (index == pl_core().icolor)
    return;
  pl_core().icolor = index;
  putprim(6, index, 0.0, 0.0);
}

} // namespace

int pl_num_colors()
{
  return g_table.ncolors;
}
int pl_num_spectrum()
{
  return g_table.nspectrum;
}

void pl_color_reset_state()
{
  // Clearing initialised as well makes the next colormapdefault take its first-load path, which
  // does not call newcmap.
  g_table = ColorTable();
}

void convrt2uc(std::string &text)
{
  // Converts ASCII letters only, whatever the locale; other bytes stay as they are.
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
}

void lwr2upr(std::string &text)
{
  convrt2uc(text);
}

void newcolor(int icol)
{
  // A refused index leaves the current colour in force.
  if (icol >= 1 && icol > g_table.ncolors) {
    pl_say("NEWCOLOR: color index out of bounds: %d %d", icol, g_table.ncolors);
    return;
  }
  int index = 0;
  if (!table_index(icol, index, "NEWCOLOR"))
    return;
  select_index(index);
}

void getcolorindex(int &icol)
{
  // Gives the raw table entry, even for a spectrum colour; getcolor gives the caller's form of the
  // index.
  icol = pl_core().icolor;
}

void getcolor(int &icol)
{
  const int c = pl_core().icolor;
  // Inverse of table_index: with the spectrum in entries 11 to 15, entry 13 comes back as -3. With
  // no spectrum the range is empty and the entry itself is returned.
  if (c >= g_table.ifirstspectrum && c < g_table.ifirstspectrum + g_table.nspectrum)
    icol = g_table.ifirstspectrum - c - 1;
  else
    icol = c;
}

void newcolorname(const std::string &name)
{
  // Brought to the stored form, so the search ignores case and trailing blanks. The first match
  // wins where several entries share a name.
  std::string field = pad_name(name);
  convrt2uc(field);
  for (int i = 1; i <= g_table.ncolors; ++i) {
    if (g_table.names[i] == field) {
      select_index(i);
      return;
    }
  }
  // A negative red means "not found", and it stays so when there is no screen device or the device
  // has no name lookup.
  int ir = -1, ig = 0, ib = 0;
  const PlotDeviceOps *s = pl_screen_device();
  if (s != nullptr && s->cname2rgb != nullptr)
    s->cname2rgb(name.data(), static_cast<int>(name.size()), &ir, &ig, &ib);
  if (ir < 0) {
    pl_say("NEWCOLORNAME: Color not found %s", name.c_str());
    return;
  }
  if (g_table.ncolors + 1 > kMaxColors) {
    pl_say("NEWCOLORNAME: Colortable overflow. New color ignored.");
    return;
  }
  const int n = g_table.ncolors + 1;
  set_entry(n, pack_rgb(ir, ig, ib), field.c_str());
  g_table.ncolors = n;
  select_index(n);
}

void newcolorrgb(int ir, int ig, int ib)
{
  const int packed = pack_rgb(ir, ig, ib);
  // The search covers defaults and spectrum too, so (255, 0, 0) selects entry 3 and adds nothing.
  for (int i = 1; i <= g_table.ncolors; ++i) {
    if (g_table.irgb[i] == packed) {
      select_index(i);
      return;
    }
  }
  if (g_table.ncolors + 1 > kMaxColors) {
    pl_say("NEWCOLORRGB: Colortable overflow. New color ignored.");
    return;
  }
  const int n = g_table.ncolors + 1;
  set_entry(n, packed, "RGBCOLOR");
  g_table.ncolors = n;
  select_index(n);
}

void getcolorrgb(int icol, int &ir, int &ig, int &ib, std::string &name, int name_len)
{
  // Preset so that a refused index still leaves defined results: -1 for each component and a blank
  // name.
  ir = ig = ib = -1;
  // A negative length asks for the full 22 characters; a shorter one cuts the name and a longer
  // one leaves blanks behind it.
  const std::size_t len = name_len < 0 ? kNameLen : static_cast<std::size_t>(name_len);
  name.assign(len, ' ');
  int index = 0;
  if (!table_index(icol, index, "GETCOLORRGB"))
    return;
  // The lower bound matters too: index 0 with no spectrum set comes out of table_index as -1.
  if (index > g_table.ncolors || index < 1) {
    pl_say("GETCOLORRGB: color index out of bounds: %d %d", index, g_table.ncolors);
    return;
  }
  unpack_rgb(g_table.irgb[index], ir, ig, ib);
  const std::string &n = g_table.names[index];
  for (std::size_t i = 0; i < len && i < n.size(); ++i)
    name[i] = n[i];
}

void getnumcolor(int &n)
{
  n = g_table.ncolors;
}
void getnumspectrum(int &n)
{
  n = g_table.nspectrum;
}

void colormapdefault()
{
  if (!g_table.initialised) {
    g_table.initialised = true;
    g_table.ncolors = 0;
    g_table.nspectrum = 0;
    g_table.ifirstspectrum = 0;
    load_defaults(false);
    return;
  }
  // Exactly ten entries are taken to be the defaults; any other count causes a reload, which drops
  // appended colours from the count.
  if (g_table.ncolors == 10)
    return;
  load_defaults(g_table.ncolors > 0);
}

int colorspectrumrgb(int ncols, const int *irgb)
{
  int nc = g_table.ncolors;
  // A spectrum goes behind at most ten base colours. A larger table is first cut back to the
  // defaults, so a new spectrum replaces the old one and any appended colours.
  if (nc <= 0 || nc > 10) {
    if (!g_table.initialised) {
      g_table.initialised = true;
      g_table.nspectrum = 0;
      g_table.ifirstspectrum = 0;
      load_defaults(false);
    } else {
      load_defaults(nc > 0);
    }
    nc = 10;
  }
  if (ncols < 0)
    ncols = 0;
  if (nc + ncols > kMaxColors) {
    pl_say("COLORSPECTRUMRGB: Too many colors specified.");
    return 1;
  }
  g_table.ifirstspectrum = nc + 1;
  for (int k = 1; k <= ncols; ++k) {
    const int *c = irgb + 3 * (k - 1);
    set_entry(nc + k, pack_rgb(c[0], c[1], c[2]), "SPECTRUM");
  }
  g_table.nspectrum = ncols;
  g_table.ncolors = nc + ncols;
  return 0;
}

int colorspectrumtrp(int ncols, int nbase, const int *irgbbase, const double *colwidth)
{
  if (nbase > kMaxColors) {
    pl_say("COLORSPECTRUM: Local IRGBBASE array overflow.");
    return 1;
  }
  // Must come before the interpolation, which divides by ncols - 1. The table stays unchanged.
  if (ncols < 2)
    return 0;
  if (nbase < 2) {
    pl_say("COLORSPECTRUM: At least two base colors are needed, %d given.", nbase);
    return 1;
  }
  if (ncols + g_table.ncolors > 255) {
    pl_say("COLORSPECTRUMTRP: Too many colors specified.");
    return 1;
  }
  std::vector<double> axis(nbase);
  axis[0] = 0.0;
  for (int i = 1; i < nbase; ++i) {
    // Neighbours lie half of each width apart: widths 1.5, 1.0, 1.0 give positions 0, 1.25, 2.25.
    axis[i] = axis[i - 1] + 0.5 * (colwidth[i - 1] + colwidth[i]);
    // Written as a negation so that NaN widths are refused too; a positive step also keeps the
    // divisions below off zero.
    if (!(axis[i - 1] < axis[i])) {
      pl_say("COLORSPECTRUM: Non-monotonic color axis. Check COLWIDTH.");
      return 1;
    }
  }
  std::vector<int> tbl(3 * ncols);
  int k = 0; // segment index, 0-based: axis[k] .. axis[k+1]
  for (int i = 0; i < ncols; ++i) {
    const double x = i * axis[nbase - 1] / (ncols - 1);
    double f = (x - axis[k]) / (axis[k + 1] - axis[k]);
    // x only grows, so k never has to step back. The bound keeps k + 1 inside the axis if rounding
    // puts the last sample just past the end.
    while (f > 1.0 && k < nbase - 2) {
      ++k;
      f = (x - axis[k]) / (axis[k + 1] - axis[k]);
    }
    const double w1 = colwidth[k], w2 = colwidth[k + 1];
    // Bends the blend towards the wider colour while keeping 0 at 0 and 1 at 1. Widths 1.5 and 1.0
    // at f = 0.5 give 0.5 / 1.25 = 0.4.
    const double g = f * w2 / (w1 + (w2 - w1) * f);
    for (int c = 0; c < 3; ++c) {
      const int c1 = irgbbase[3 * k + c], c2 = irgbbase[3 * (k + 1) + c];
      // Adding 0.5 before cutting rounds to nearest for non-negative values: from 240 to 32 at g =
      // 0.4 is 157.3 with the half, stored as 157.
      tbl[3 * i + c] = static_cast<int>(std::trunc(0.5 + c1 + (c2 - c1) * g));
    }
  }
  return colorspectrumrgb(ncols, tbl.data());
}

int colorspectrumhues(int ncols, std::string &hues)
{
  // Changes the caller's string in place.
  convrt2uc(hues);
  int rgb[3 * kMaxHues];
  double width[kMaxHues];
  int nbase = 0;
  bool cut = false;
  for (char ch : hues) {
    // strchr would match the terminator for a zero byte, hence the test. Letters not in the list
    // are skipped and do not count towards the limit.
    const char *p = ch != '\0' ? std::strchr(kHueLetters, ch) : nullptr;
    if (p == nullptr)
      continue;
    if (nbase == kMaxHues) {
      cut = true;
      break;
    }
    const int h = static_cast<int>(p - kHueLetters);
    for (int c = 0; c < 3; ++c)
      rgb[3 * nbase + c] = kHueRgb[h][c];
    width[nbase] = kHueWidth[h];
    ++nbase;
  }
  if (cut)
    pl_say("COLORSPECTRUMHUES: more than %d hue letters, using the first %d.", kMaxHues, kMaxHues);
  return colorspectrumtrp(ncols, nbase, rgb, width);
}
