// The primitive log of the current page, its overflow file, replay, and the
// pen-motion core that every move and draw goes through.
#include "pl_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The log.
//
// A page's primitives (code, argument, x, y in absolute units) are kept in
// four parallel in-core arrays of kCapacity entries. When they are full the
// writer dumps them as one chunk to the overflow file and starts again at
// entry 1, so memory never grows with the page. A chunk is three records:
// the count n, then n codes followed by n arguments (4-byte integers), then
// n x values followed by n y values (8-byte reals), written raw.
//
// Replay (getprim) first writes whatever is still only in memory as a tail
// chunk, so from then on every primitive stands in the file exactly once and
// the reader can walk the chunks in order through the same in-core arrays.
// The writer then counts its in-core part as empty; primitives logged after
// a replay join the file as the next tail.
//
// Counters: nprim primitives since plopen (kDisabled: logging stopped after
// the file could not be opened), ndumped of them in the file, wr_incore held
// by the writer, rd_incore handed out of the nread loaded by the reader.
// file_end is the byte offset where the next chunk goes. Lives for the run.
constexpr int kCapacity = 100000;
constexpr int kDisabled = kCapacity + 1;
constexpr int kMaxPolyline = 501;
// The overflow file is made unique in the working directory from this
// pattern and unlinked at once: private to this program, so two plotting
// programs in one directory never replay each other's pages, and gone with
// the program whatever way it ends.
constexpr const char *kLogFilePattern = "vismark_logfile.XXXXXX";

struct PrimitiveLog {
  int nprim = 0;
  int ndumped = 0;
  int nread = 0;
  int wr_incore = 0;
  int rd_incore = 0;
  bool logfile = false;
  std::FILE *fp = nullptr;
  long file_end = 0;
  int icode[kCapacity];
  int iarg[kCapacity];
  double xprim[kCapacity];
  double yprim[kCapacity];
};
PrimitiveLog g_log;

void wr_array(std::FILE *fp, int n, const int *codes, const int *args, const double *xs, const double *ys)
{
  std::fwrite(codes, sizeof(int), n, fp);
  std::fwrite(args, sizeof(int), n, fp);
  std::fwrite(xs, sizeof(double), n, fp);
  std::fwrite(ys, sizeof(double), n, fp);
}

bool write_chunk(int n)
{
  PrimitiveLog &L = g_log;
  std::fseek(L.fp, L.file_end, SEEK_SET);
  std::fwrite(&n, sizeof(int), 1, L.fp);
  wr_array(L.fp, n, L.icode, L.iarg, L.xprim, L.yprim);
  std::fflush(L.fp);
  L.file_end = std::ftell(L.fp);
  return !std::ferror(L.fp);
}

// Reads records 2 and 3 of a chunk; entries that could not be read keep what
// the arrays held.
bool rd_array(std::FILE *fp, int n, int *codes, int *args, double *xs, double *ys)
{
  bool ok = std::fread(codes, sizeof(int), n, fp) == static_cast<std::size_t>(n) &&
            std::fread(args, sizeof(int), n, fp) == static_cast<std::size_t>(n) &&
            std::fread(xs, sizeof(double), n, fp) == static_cast<std::size_t>(n) &&
            std::fread(ys, sizeof(double), n, fp) == static_cast<std::size_t>(n);
  if (!ok)
    pl_say("? Vismark: Error on reading log file.");
  return ok;
}

// Reads the next chunk into the in-core arrays; false when its count record
// cannot be read.
bool read_chunk()
{
  PrimitiveLog &L = g_log;
  int n = 0;
  if (std::fread(&n, sizeof(int), 1, L.fp) != 1 || n < 0 || n > kCapacity) {
    pl_say("? Vismark: Error on reading log file.");
    return false;
  }
  // A short chunk stops the replay: the arrays would still hold the
  // primitives of the chunk before.
  if (!rd_array(L.fp, n, L.icode, L.iarg, L.xprim, L.yprim)) {
    L.nread = L.rd_incore = 0;
    return false;
  }
  L.nread = n;
  L.rd_incore = 0;
  return true;
}

// A new private overflow file (see kLogFilePattern).
std::FILE *open_log_file()
{
  std::string path = kLogFilePattern;
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  ::unlink(path.c_str());
  std::FILE *fp = ::fdopen(fd, "w+b");
  if (fp == nullptr)
    ::close(fd);
  return fp;
}

// Screen first, then PostScript: the order every device operation uses.
template <class F> void for_active_devices(F f)
{
  if (const PlotDeviceOps *s = pl_active_screen())
    f(*s);
  if (pl_ps_flags().lpsdevice)
    f(*pl_ps_device());
}

} // namespace

// ---------------------------------------------------------------------------
// Log
// ---------------------------------------------------------------------------

void pl_log_new_page()
{
  PrimitiveLog &L = g_log;
  L.nprim = 0;
  if (L.logfile) {
    std::rewind(L.fp);
    L.file_end = 0;
  }
}

void pl_log_close_file()
{
  PrimitiveLog &L = g_log;
  if (L.fp == nullptr)
    return;
  std::fclose(L.fp); // the file was unlinked when it was made
  L.fp = nullptr;
  L.logfile = false;
  // The head of the page lived only in the file: what is left is no page.
  L.nprim = L.ndumped = L.nread = L.wr_incore = L.rd_incore = 0;
  L.file_end = 0;
}

long pl_log_file_bytes()
{
  const PrimitiveLog &L = g_log;
  if (L.fp == nullptr)
    return -1;
  std::fflush(L.fp);
  struct stat st;
  if (::fstat(::fileno(L.fp), &st) != 0)
    return -1;
  return static_cast<long>(st.st_size);
}

void pl_log_reset_state()
{
  PrimitiveLog &L = g_log;
  pl_log_close_file();
  L.nprim = L.ndumped = L.nread = L.wr_incore = L.rd_incore = 0;
  L.file_end = 0;
}

void putprim(int code, int iarg, double x, double y)
{
  PrimitiveLog &L = g_log;
  if (L.nprim == 0) {
    L.ndumped = 0;
    L.wr_incore = 0;
    L.file_end = 0;
  } else if (L.nprim > kCapacity && !L.logfile) {
    return;
  } else if (L.wr_incore == kCapacity) {
    if (!L.logfile) {
      L.fp = open_log_file();
      if (L.fp == nullptr) {
        pl_say("*** Open error on vismark_logfile, logging disabled");
        L.nprim = kDisabled;
        return;
      }
      L.logfile = true;
      L.ndumped = 0;
      L.file_end = 0;
    }
    if (!write_chunk(kCapacity))
      pl_say("*** Write error on vismark_logfile");
    L.ndumped += kCapacity;
    L.wr_incore = 0;
  }
  L.icode[L.wr_incore] = code;
  L.iarg[L.wr_incore] = iarg;
  L.xprim[L.wr_incore] = x;
  L.yprim[L.wr_incore] = y;
  ++L.wr_incore;
  ++L.nprim;
}

void getprim(int &istat, int &code, int &iarg, double &x, double &y)
{
  PrimitiveLog &L = g_log;
  if (istat < 0) {
    if (L.nprim == 0) {
      istat = -1;
      return;
    }
    if (!L.logfile) {
      L.nread = L.nprim < kCapacity ? L.nprim : kCapacity;
    } else {
      if (L.ndumped < L.nprim) {
        if (!write_chunk(L.nprim - L.ndumped))
          pl_say("*** Write error on vismark_logfile");
        L.ndumped = L.nprim;
        L.wr_incore = 0;
      }
      std::fseek(L.fp, 0, SEEK_SET);
      if (!read_chunk()) {
        istat = -1;
        return;
      }
    }
    L.rd_incore = 0;
    istat = 0;
  } else {
    if (istat == L.nprim) {
      istat = -1;
      return;
    }
    if (L.rd_incore == L.nread && istat != 0) {
      if (!L.logfile) {
        pl_say("Vismark: Cannot read log file.");
        istat = -1;
        return;
      }
      if (!read_chunk()) {
        istat = -1;
        return;
      }
    }
  }
  if (L.rd_incore >= L.nread) { // a short chunk: nothing more to hand out
    istat = -1;
    return;
  }
  code = L.icode[L.rd_incore];
  iarg = L.iarg[L.rd_incore];
  x = L.xprim[L.rd_incore];
  y = L.yprim[L.rd_incore];
  ++L.rd_incore;
  ++istat;
}

// ---------------------------------------------------------------------------
// Attributes and pen motion
// ---------------------------------------------------------------------------

void set_pen(int ipen)
{
  pl_core().ipensent = ipen;
  for_active_devices([&](const PlotDeviceOps &d) {
    if (d.pen != nullptr)
      d.pen(ipen);
  });
}

void set_pat(int ipat)
{
  pl_core().ipatsent = ipat;
  // A mask without any set bit in its low 16 would draw nothing: it is solid.
  const int mask = (ipat & 0xFFFF) == 0 ? -1 : ipat;
  for_active_devices([&](const PlotDeviceOps &d) {
    if (d.linepattern != nullptr)
      d.linepattern(mask);
  });
}

void set_color(int icol)
{
  pl_core().icolorsent = icol;
  for_active_devices([&](const PlotDeviceOps &d) {
    if (d.color != nullptr)
      d.color(icol);
  });
}

void set_scl(double fx, double fy)
{
  pl_core().xfac = fx;
  pl_core().yfac = fy;
}

void pl_send_attributes()
{
  PlotCore &c = pl_core();
  if (c.ipen != c.ipensent)
    set_pen(c.ipen);
  if (c.ipat != c.ipatsent)
    set_pat(c.ipat);
  if (c.icolor != c.icolorsent)
    set_color(c.icolor);
}

void plot_1(double x, double y, int ipen)
{
  PlotCore &c = pl_core();
  // Compared, never negated: -INT_MIN does not exist.
  const int a = ipen == -2 || ipen == 2 ? 2 : (ipen == -3 || ipen == 3 ? 3 : 0);
  if (a == 0) {
    pl_say("PLOTABS_1: unknown function code %d", ipen);
    pl_say("       at point X,Y = %g %g", x, y);
    return;
  }
  if (a == 2) {
    double x1 = c.xlast, y1 = c.ylast, x2 = x, y2 = y;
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
  c.xlast = x;
  c.ylast = y;
  if (ipen < 0) {
    c.xorg = x;
    c.yorg = y;
  }
}

// ---------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------

void replot(int idev)
{
  PlotCore &c = pl_core();
  const int saved = c.idevice;
  if (idev >= 1 && idev <= 5)
    c.idevice = idev;
  pl_select_devices(c.idevice);

  if (const PlotDeviceOps *s = pl_active_screen(); s != nullptr && s->init != nullptr)
    s->init();
  if (pl_ps_flags().lpsdevice)
    (void)ps_init();

  c.ipen = 1;
  c.icolor = 1;
  c.ipat = -1;
  set_pen(c.ipen);
  set_pat(c.ipat);
  set_color(c.icolor);
  c.xfac = c.yfac = 1.0;
  c.xorg = c.yorg = 0.0;
  c.xlast = c.ylast = 0.0;
  set_clip(0.0, 0.0, pl_page_state().xpage, pl_page_state().ypage);

  // Open polylines replay at any length, as they were drawn; a filled polygon
  // beyond the device limit was not drawn the first time and is skipped.
  std::vector<double> xpoly, ypoly;
  bool poly_bad = false;
  bool have_min = false;
  double xmin_clip = 0, ymin_clip = 0;

  int istat = -1, code = 0, iarg = 0;
  double x = 0, y = 0;
  for (;;) {
    getprim(istat, code, iarg, x, y);
    if (istat < 0)
      break;
    switch (code) {
    case 1:
      if (iarg == -999 && pl_ps_flags().lpsdevice)
        ps_endpage();
      break;
    case 2:
      plot_1(x, y, iarg);
      break;
    case 3:
      c.ipen = iarg;
      break;
    case 4:
      set_scl(x, y);
      break;
    case 5:
      c.ipat = iarg;
      break;
    case 6:
      c.icolor = iarg;
      break;
    case 7:
    case 8:
      if (!poly_bad) {
        if (iarg >= 1 && static_cast<int>(xpoly.size()) >= kMaxPolyline) {
          pl_say("*** Error - too many polyline points");
          poly_bad = true;
          xpoly.clear();
          ypoly.clear();
        } else {
          xpoly.push_back(x);
          ypoly.push_back(y);
        }
      }
      if (code == 8) {
        if (!poly_bad)
          polyline_1(xpoly.data(), ypoly.data(), static_cast<int>(xpoly.size()), iarg);
        xpoly.clear();
        ypoly.clear();
        poly_bad = false;
      }
      break;
    case 9:
      xmin_clip = x;
      ymin_clip = y;
      have_min = true;
      break;
    case 10:
      if (!have_min) {
        pl_say("*** Error - no previous MinClip stored");
      } else {
        set_clip(xmin_clip, ymin_clip, x, y);
        have_min = false;
      }
      break;
    default:
      pl_say("? REPLOT -- Illegal Command: %d", code);
    }
  }
  if (!xpoly.empty() || poly_bad)
    pl_say("? REPLOT -- No end to polyline command.");

  if (const PlotDeviceOps *s = pl_active_screen(); s != nullptr && s->flush != nullptr)
    s->flush();
  if (pl_ps_flags().lpsdevice) {
    ps_flush();
    // The page is drawn whole: a hardcopy is kept even before its page ends.
    ps_keep_pages();
  }
  c.idevice = saved;
  pl_select_devices(saved);
}
