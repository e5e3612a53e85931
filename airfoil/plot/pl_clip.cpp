// Clip window, zoom, segment and polygon clipping, polylines and the
// interactive zoom window.
#include "pl_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int kMaxPolyline = 501;

// Work buffers of the polyline path, reused from call to call so that long
// pages do not allocate per polyline; they grow to the largest input seen.
struct PolylineWork {
  std::vector<double> xabs, yabs; // user polylines converted to absolute
  std::vector<double> xz, yz;     // zoomed input polygon
  std::vector<double> xout, yout; // clipped polygon
};
PolylineWork g_work;

// The effective clip rectangle in zoomed units: the clip window zoomed, cut
// to the page, which is the view of every device.
struct Rect {
  double xmin, xmax, ymin, ymax;
};
Rect effective_rect()
{
  const PlotCore &c = pl_core();
  const PlotPageState &p = pl_page_state();
  Rect r;
  r.xmin = std::max(x_abs2zm(c.xclipmin), 0.0);
  r.xmax = std::min(x_abs2zm(c.xclipmax), p.xpage);
  r.ymin = std::max(y_abs2zm(c.yclipmin), 0.0);
  r.ymax = std::min(y_abs2zm(c.yclipmax), p.ypage);
  return r;
}

template <class F> void for_active_devices(F f)
{
  if (const PlotDeviceOps *s = pl_active_screen())
    f(*s);
  if (pl_ps_flags().lpsdevice)
    f(*pl_ps_device());
}

// Clips one segment against one edge: d = (coordinate - edge) * sign is the
// signed distance, positive inside. Returns false when nothing is visible.
// axis 0 clips x, axis 1 clips y.
bool clip_edge(double &x1, double &y1, double &x2, double &y2, int axis, double edge, double sign)
{
  const double d1 = ((axis == 0 ? x1 : y1) - edge) * sign;
  const double d2 = ((axis == 0 ? x2 : y2) - edge) * sign;
  if (d1 == 0.0 && d2 == 0.0)
    return false; // lying on the edge line
  if (d1 < 0.0 && d2 < 0.0)
    return false;
  if (d1 * d2 <= 0.0) {
    const double t = d1 / (d1 - d2);
    const double xc = x1 + t * (x2 - x1);
    const double yc = y1 + t * (y2 - y1);
    if (d1 < 0.0) {
      x1 = axis == 0 ? edge : xc;
      y1 = axis == 1 ? edge : yc;
    } else if (d2 < 0.0) {
      x2 = axis == 0 ? edge : xc;
      y2 = axis == 1 ? edge : yc;
    }
  }
  return true;
}

// The re-entrant polygon clipper. Each stage holds the state of one clip
// edge: the first vertex it saw, the last one, and whether that was inside.
// A vertex passes from stage k to k+1 as soon as it is known, so the polygon
// is clipped in one sweep without intermediate lists.
struct ClipStage {
  int ivis = -1; // -1 no vertex yet, 0 last outside, 1 last inside, 2 closed
  double xf = 0, yf = 0, xl = 0, yl = 0, sl = 0;
};

class PolyClipper
{
public:
  PolyClipper(const double *xc, const double *yc, int nedges, std::vector<double> &xo,
              std::vector<double> &yo)
      : xc_(xc), yc_(yc), nedges_(nedges), stage_(nedges), xo_(xo), yo_(yo)
  {
  }
  void vertex(double x, double y) { put(0, x, y); }
  void close() { close_stage(0); }

private:
  double side(int k, double x, double y) const
  {
    return (x - xc_[k]) * (yc_[k + 1] - yc_[k]) - (y - yc_[k]) * (xc_[k + 1] - xc_[k]);
  }
  void put(int k, double x, double y)
  {
    if (k == nedges_) {
      xo_.push_back(x);
      yo_.push_back(y);
      return;
    }
    ClipStage &st = stage_[k];
    const double s = side(k, x, y);
    if (st.ivis < 0) {
      st.xf = x;
      st.yf = y;
    } else {
      cross(k, st, x, y, s);
    }
    st.xl = x;
    st.yl = y;
    st.sl = s;
    st.ivis = s > 0.0 ? 1 : 0;
    if (s > 0.0)
      put(k + 1, x, y);
  }
  // Passes on the crossing of the edge from the stage's last vertex to (x, y).
  void cross(int k, const ClipStage &st, double x, double y, double s)
  {
    const bool in_last = st.sl > 0.0, in_now = s > 0.0;
    if (in_last != in_now && st.sl != s) {
      const double t = st.sl / (st.sl - s);
      put(k + 1, st.xl + (x - st.xl) * t, st.yl + (y - st.yl) * t);
    }
  }
  void close_stage(int k)
  {
    if (k == nedges_)
      return;
    ClipStage &st = stage_[k];
    if (st.ivis >= 0 && st.ivis != 2) {
      cross(k, st, st.xf, st.yf, side(k, st.xf, st.yf));
      st.ivis = 2;
    }
    close_stage(k + 1);
  }

  const double *xc_, *yc_;
  int nedges_;
  std::vector<ClipStage> stage_;
  std::vector<double> &xo_, &yo_;
};

// Parses two numbers separated by blanks or commas; false when there are not two.
bool two_numbers(const std::string &s, double &a, double &b)
{
  std::string t = s;
  std::replace(t.begin(), t.end(), ',', ' ');
  char rest = 0;
  int got = std::sscanf(t.c_str(), "%lf %lf %c", &a, &b, &rest);
  return got >= 2 && std::isfinite(a) && std::isfinite(b);
}

// One zoom corner, unzoomed absolute units; false when the question was given up.
bool zoom_corner(int which, bool lcursor, double &xa, double &ya)
{
  if (lcursor) {
    char key = ' ';
    if (getcursorxyabs(xa, ya, key) != 0) {
      pl_say("SET_ZOOM: no screen cursor available, zoom unchanged.");
      return false;
    }
    std::printf(" Pt %d  usr x,y  %11.6f  %11.6f   abs X,Y  %11.6f  %11.6f\n", which, xabs2usr(xa),
                yabs2usr(ya), xa, ya);
    return true;
  }
  for (;;) {
    pl_say("point %d: ", which);
    std::string line;
    if (!pl_read_line(line)) {
      pl_say("SET_ZOOM: end of input, zoom unchanged.");
      return false;
    }
    if (line.size() > 80)
      line.resize(80);
    if (line.find_first_not_of(" \t") == std::string::npos) {
      xa = 0.0;
      ya = 0.0;
      return true;
    }
    const std::size_t b = line.find_first_not_of(" \t");
    double a1 = 0, a2 = 0;
    if (line.compare(b, 3, "abs") == 0 || line.compare(b, 3, "ABS") == 0) {
      if (two_numbers(line.substr(b + 3), a1, a2)) {
        xa = a1;
        ya = a2;
        return true;
      }
    } else if (two_numbers(line, a1, a2)) {
      xa = xusr2abs(a1);
      ya = yusr2abs(a2);
      return true;
    }
  }
}

void mark_corner(double xa, double ya, double w, double h)
{
  const PlotDeviceOps *s = pl_active_screen();
  if (s == nullptr)
    return;
  if (s->color != nullptr)
    s->color(1);
  if (s->line != nullptr) {
    s->line(x_abs2zm(xa), 0.0, x_abs2zm(xa), h);
    s->line(0.0, y_abs2zm(ya), w, y_abs2zm(ya));
  }
  if (s->flush != nullptr)
    s->flush();
}

} // namespace

void pl_clip_reset_state()
{
  g_work = PolylineWork();
}

// ---------------------------------------------------------------------------
// Clip window
// ---------------------------------------------------------------------------

bool set_clip(double xmin, double ymin, double xmax, double ymax)
{
  // A window that is not finite, or whose minimum lies above its maximum,
  // would switch clipping off (every comparison with NaN is false).
  if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax) ||
      xmin > xmax || ymin > ymax) {
    pl_say("NEWCLIP: invalid clip window: %g %g %g %g; clip window unchanged", xmin, xmax, ymin, ymax);
    return false;
  }
  PlotCore &c = pl_core();
  c.xclipmin = std::max(xmin, 0.0);
  c.yclipmin = std::max(ymin, 0.0);
  c.xclipmax = std::min(xmax, pl_page_state().xpage);
  c.yclipmax = std::min(ymax, pl_page_state().ypage);
  return true;
}

void newclipabs(double xmin, double xmax, double ymin, double ymax)
{
  if (!set_clip(xmin, ymin, xmax, ymax))
    return;
  putprim(9, 0, xmin, ymin);
  putprim(10, 0, xmax, ymax);
}

void newclip(double xmin, double xmax, double ymin, double ymax)
{
  newclipabs(xusr2abs(xmin), xusr2abs(xmax), yusr2abs(ymin), yusr2abs(ymax));
}

void clrclip()
{
  const PlotPageState &p = pl_page_state();
  set_clip(0.0, 0.0, p.xpage, p.ypage);
  putprim(9, 0, 0.0, 0.0);
  putprim(10, 0, p.xpage, p.ypage);
}

void getclipabs(double &xmin, double &xmax, double &ymin, double &ymax)
{
  const PlotCore &c = pl_core();
  xmin = c.xclipmin;
  xmax = c.xclipmax;
  ymin = c.yclipmin;
  ymax = c.yclipmax;
}

void getclip(double &xmin, double &xmax, double &ymin, double &ymax)
{
  getclipabs(xmin, xmax, ymin, ymax);
  xmin = xabs2usr(xmin);
  xmax = xabs2usr(xmax);
  ymin = yabs2usr(ymin);
  ymax = yabs2usr(ymax);
}

// ---------------------------------------------------------------------------
// Zoom
// ---------------------------------------------------------------------------

void clrzoom()
{
  newzoomabs(0.0, 0.0, 1.0, 1.0);
}

void getzoomabs(double &xoff, double &yoff, double &xfac, double &yfac)
{
  const PlotCore &c = pl_core();
  xoff = c.xzoff;
  yoff = c.yzoff;
  xfac = c.xzfac;
  yfac = c.yzfac;
}

bool valid_zoom(double xoff, double yoff, double xfac, double yfac)
{
  // Factors divide on the way back: they must be finite and positive.
  return std::isfinite(xoff) && std::isfinite(yoff) && std::isfinite(xfac) && std::isfinite(yfac) &&
         xfac > 0.0 && yfac > 0.0 && std::isfinite(1.0 / xfac) && std::isfinite(1.0 / yfac);
}

void newzoomabs(double xoff, double yoff, double xfac, double yfac)
{
  if (!valid_zoom(xoff, yoff, xfac, yfac)) {
    pl_say("NEWZOOM: invalid zoom: %g %g %g %g; zoom unchanged", xoff, yoff, xfac, yfac);
    return;
  }
  PlotCore &c = pl_core();
  c.xzoff = xoff;
  c.yzoff = yoff;
  c.xzfac = xfac;
  c.yzfac = yfac;
}

double x_abs2zm(double x)
{
  return (x + pl_core().xzoff) * pl_core().xzfac;
}
double y_abs2zm(double y)
{
  return (y + pl_core().yzoff) * pl_core().yzfac;
}
double x_zm2abs(double x)
{
  return x / pl_core().xzfac - pl_core().xzoff;
}
double y_zm2abs(double y)
{
  return y / pl_core().yzfac - pl_core().yzoff;
}

int usetzoom(bool lsame, bool lcursor)
{
  PlotCore &c = pl_core();
  return set_zoom(c.xzoff, c.yzoff, c.xzfac, c.yzfac, lsame, lcursor);
}

int set_zoom(double &xoff, double &yoff, double &xfac, double &yfac, bool lsame, bool lcursor)
{
  double w = 0, h = 0;
  getwinsize(w, h);
  int icol = 1;
  getcolorindex(icol);
  std::printf("\n");
  if (lcursor) {
    pl_say("Mark off corners of blowup area");
    pl_say("(2 identical points default to current area)");
  } else {
    pl_say("Enter x,y  coordinates of blowup area corners");
    pl_say("(2 identical points default to current area)");
    pl_say("(default is     user coords, use input \"x y\")");
    pl_say("(to specify absolute coords, use input \"abs x y\")");
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!zoom_corner(1, lcursor, x1, y1))
    return 1;
  mark_corner(x1, y1, w, h);
  if (!zoom_corner(2, lcursor, x2, y2))
    return 1;
  mark_corner(x2, y2, w, h);
  if (const PlotDeviceOps *s = pl_active_screen(); s != nullptr && s->color != nullptr)
    s->color(icol);

  if (x1 == x2 && y1 == y2)
    return 0;
  double dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1);
  if (dx == 0.0)
    dx = 0.0001 * w;
  if (dy == 0.0)
    dy = 0.0001 * h;
  double nxoff, nyoff, nxfac, nyfac;
  if (lsame) {
    const double f = std::min(w / dx, h / dy);
    nxfac = nyfac = f;
    nxoff = -std::min(x1, x2) + (w / f - dx) / 2.0;
    nyoff = -std::min(y1, y2) + (h / f - dy) / 2.0;
  } else {
    nxfac = w / dx;
    nyfac = h / dy;
    nxoff = -std::min(x1, x2);
    nyoff = -std::min(y1, y2);
  }
  // Corners far apart or nearly together can give a zoom of zero or
  // infinity, which no drawing survives.
  if (!valid_zoom(nxoff, nyoff, nxfac, nyfac)) {
    pl_say("SET_ZOOM: zoom out of range, zoom unchanged.");
    return 1;
  }
  xoff = nxoff;
  yoff = nyoff;
  xfac = nxfac;
  yfac = nyfac;
  return 0;
}

// ---------------------------------------------------------------------------
// Segment and polygon clipping
// ---------------------------------------------------------------------------

void clip_ls(double &x1, double &y1, double &x2, double &y2, int &ivis)
{
  const Rect r = effective_rect();
  x1 = x_abs2zm(x1);
  y1 = y_abs2zm(y1);
  x2 = x_abs2zm(x2);
  y2 = y_abs2zm(y2);
  ivis = 0;
  // A point at infinity or not a number has no place on the page.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
    return;
  if (!clip_edge(x1, y1, x2, y2, 0, r.xmin, 1.0))
    return;
  if (!clip_edge(x1, y1, x2, y2, 1, r.ymin, 1.0))
    return;
  if (!clip_edge(x1, y1, x2, y2, 0, r.xmax, -1.0))
    return;
  if (!clip_edge(x1, y1, x2, y2, 1, r.ymax, -1.0))
    return;
  // Crossings of far-away segments lose precision: keep them in the window.
  x1 = std::clamp(x1, r.xmin, r.xmax);
  x2 = std::clamp(x2, r.xmin, r.xmax);
  y1 = std::clamp(y1, r.ymin, r.ymax);
  y2 = std::clamp(y2, r.ymin, r.ymax);
  ivis = 1;
}

void clip_poly0(const double *x, const double *y, int n, const double *xc, const double *yc, int nc,
                std::vector<double> &xout, std::vector<double> &yout)
{
  xout.clear();
  yout.clear();
  if (n < 1 || nc < 2)
    return;
  PolyClipper clipper(xc, yc, nc - 1, xout, yout);
  for (int i = 0; i < n; ++i)
    clipper.vertex(x[i], y[i]);
  clipper.close();
}

// ---------------------------------------------------------------------------
// Polylines
// ---------------------------------------------------------------------------

void polyline_1(const double *x, const double *y, int n, int ifill)
{
  PlotCore &c = pl_core();
  if (ifill < 1) {
    for (int k = 1; k < n; ++k) {
      double x1 = x[k - 1], y1 = y[k - 1], x2 = x[k], y2 = y[k];
      int ivis = 0;
      clip_ls(x1, y1, x2, y2, ivis);
      if (ivis != 0) {
        pl_send_attributes();
        for_active_devices([&](const PlotDeviceOps &d) {
          if (d.line != nullptr)
            d.line(x1, y1, x2, y2);
        });
      }
    }
    if (n >= 1) {
      c.xlast = x[n - 1];
      c.ylast = y[n - 1];
    }
    return;
  }

  if (n > kMaxPolyline) {
    pl_say("polyline_1: array overflow.  Increase MaxPolyline.");
    return;
  }
  if (n < 2)
    return;
  c.xlast = x[n - 1];
  c.ylast = y[n - 1];

  PolylineWork &w = g_work;
  w.xz.resize(n);
  w.yz.resize(n);
  double bxmin = 0, bxmax = 0, bymin = 0, bymax = 0;
  for (int i = 0; i < n; ++i) {
    w.xz[i] = x_abs2zm(x[i]);
    w.yz[i] = y_abs2zm(y[i]);
    if (!std::isfinite(w.xz[i]) || !std::isfinite(w.yz[i]))
      return;
    if (i == 0 || w.xz[i] < bxmin)
      bxmin = w.xz[i];
    if (i == 0 || w.xz[i] > bxmax)
      bxmax = w.xz[i];
    if (i == 0 || w.yz[i] < bymin)
      bymin = w.yz[i];
    if (i == 0 || w.yz[i] > bymax)
      bymax = w.yz[i];
  }
  const Rect r = effective_rect();
  if (bxmin > r.xmax || bxmax < r.xmin || bymin > r.ymax || bymax < r.ymin)
    return;
  const double *px = w.xz.data(), *py = w.yz.data();
  int nout = n;
  if (bxmin < r.xmin || bxmax > r.xmax || bymin < r.ymin || bymax > r.ymax) {
    const double xc[5] = {r.xmin, r.xmin, r.xmax, r.xmax, r.xmin};
    const double yc[5] = {r.ymin, r.ymax, r.ymax, r.ymin, r.ymin};
    clip_poly0(w.xz.data(), w.yz.data(), n, xc, yc, 5, w.xout, w.yout);
    // Crossings of far-away edges lose precision: keep them in the window.
    for (std::size_t i = 0; i < w.xout.size(); ++i) {
      w.xout[i] = std::clamp(w.xout[i], r.xmin, r.xmax);
      w.yout[i] = std::clamp(w.yout[i], r.ymin, r.ymax);
    }
    px = w.xout.data();
    py = w.yout.data();
    nout = static_cast<int>(w.xout.size());
  }
  if (nout < 2)
    return;
  pl_send_attributes();
  for_active_devices([&](const PlotDeviceOps &d) {
    if (d.polyline != nullptr)
      d.polyline(px, py, nout, ifill);
  });
}

void polylineabs(const double *x, const double *y, int n, int ifill)
{
  if (n < 2)
    return;
  for (int i = 0; i < n - 1; ++i)
    putprim(7, ifill, x[i], y[i]);
  putprim(8, ifill, x[n - 1], y[n - 1]);
  polyline_1(x, y, n, ifill);
}

void polyline(const double *x, const double *y, int n, int ifill)
{
  if (n < 2)
    return;
  PolylineWork &w = g_work;
  w.xabs.resize(n);
  w.yabs.resize(n);
  for (int i = 0; i < n; ++i) {
    w.xabs[i] = xusr2abs(x[i]);
    w.yabs[i] = yusr2abs(y[i]);
  }
  polylineabs(w.xabs.data(), w.yabs.data(), n, ifill);
}
