// The PostScript device: a DSC text file, one PostScript page per plot page.
#include "pl_internal.h"

#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The writer's state for the run. file names, unit and page counters survive
// pages; the bounding box and the path state belong to the current page.
// Coordinates are written in tenths of a point (the file's rscal divides).
struct PsWriter {
  std::string psfile = "plot.ps"; // without padding; the title pads to 80
  int ilandscape = 1;
  int ipsunit = -1;
  int ipsfilenum = 0;
  int ipspage = 0;
  int npssegs = 0;
  bool lpspage = false;
  bool lpsexternal = false;
  bool lpsnamed = true;
  double psxoff = 10, psyoff = 10;
  double pspagew = 0, pspageh = 0;
  double psscale = 0;
  // Extent of the strokes in the drawing's own coordinates (before the
  // landscape rotation), each end widened by half the line width then in
  // force; ps_endpage turns it into the page's default user space.
  double bbxmin = 99999, bbxmax = -99999, bbymin = 99999, bbymax = -99999;
  double linew = 0.25; // current line width in points
  double psxlast = -99999, psylast = -99999;
  // The file's bounding box: the union of its pages' boxes in default user
  // space, which the trailer resolves the header's "(atend)" with.
  int docbox[4] = {0, 0, 0, 0};
  bool docboxed = false;
  std::FILE *fp = nullptr; // the page stream: own file's temporary or the caller's unit
  // The writer's own file goes whole to a temporary beside its name and is
  // renamed onto it when closed (UG_Atomic_File), so that a failed write
  // keeps the former file.  Meanwhile each finished page is kept: a copy of
  // the temporary, finished as a whole document, goes in place under the
  // name (keep_pages), so that a run that never closes the plot (a signal,
  // a lost display) leaves every page it finished.
  std::unique_ptr<UG_Atomic_File> own;
  bool unkept = false;      // written to the own file since it was last kept
  int kept_pages = 0;       // pages the name holds of the current file
  bool keep_failed = false; // keeping the current file failed once (reported)
  int write_errno = 0;      // reason of the first failed write to the current file, 0 while none failed
  int status = 0;           // 1 once a file of the run could not be opened or written
  std::map<int, std::FILE *> external; // units the program opened itself
};
PsWriter g_ps;

// A coordinate field holds five characters.
int tenths(double points)
{
  double t = std::trunc(10.0 * points);
  if (!(t >= -9999.0))
    t = -9999.0;
  if (t > 99999.0)
    t = 99999.0;
  return static_cast<int>(t);
}

void out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void out(const char *fmt, ...)
{
  std::va_list ap;
  va_start(ap, fmt);
  const int n = std::vfprintf(g_ps.fp, fmt, ap);
  va_end(ap);
  if (n < 0 && g_ps.write_errno == 0)
    g_ps.write_errno = errno != 0 ? errno : EIO;
  g_ps.unkept = true;
}

// Why path cannot take the plot: 0 when it can be written (a new file in a
// writable folder, or a file the user may write), else the errno reason.
int unwritable(const std::string &path)
{
  struct stat st {
  };
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return EISDIR;
    if (::access(path.c_str(), W_OK) != 0)
      return errno;
  }
  return 0;
}

void stroke_pending()
{
  if (g_ps.npssegs > 0) {
    out(" CPSM\n");
    g_ps.npssegs = 0;
  }
}

void write_header()
{
  std::string title = g_ps.psfile;
  if (title.size() < 80)
    title.resize(80, ' ');
  out("%%!PS-Adobe-2.0\n");
  out("%%%%Title: %s\n", title.c_str());
  out("%%%%Creator: Vismark\n");
  out("%%%%Pages: (atend)\n");
  out("%%%%BoundingBox: (atend)\n");
  if (g_ps.ilandscape == 1)
    out("%%%%Orientation: Landscape\n");
  out("%%%%EndComments\n");
  out("\n");
  g_ps.docboxed = false;
}

// The x shift of the landscape transform: the page's height in points.
int landscape_shift()
{
  return static_cast<int>(std::trunc(g_ps.psscale * pl_page_state().ypage));
}

// The page's bounding box in default user space, as whole points that
// enclose every stroke: a landscape drawing point (X, Y) lies at
// (shift - Y, X) on the portrait sheet.  What lies beyond the sheet is not
// drawn, so the box is cut to it.  False for a page with nothing on it.
bool page_box(int box[4])
{
  const PsWriter &w = g_ps;
  if (w.bbxmin > w.bbxmax || w.bbymin > w.bbymax)
    return false;
  double x0 = w.bbxmin, y0 = w.bbymin, x1 = w.bbxmax, y1 = w.bbymax;
  double sheetw = w.pspagew, sheeth = w.pspageh;
  if (w.ilandscape == 1) {
    const double t = landscape_shift();
    x0 = t - w.bbymax;
    x1 = t - w.bbymin;
    y0 = w.bbxmin;
    y1 = w.bbxmax;
    sheetw = t;
    sheeth = w.pspagew;
  }
  x0 = std::fmax(std::floor(x0), 0.0);
  y0 = std::fmax(std::floor(y0), 0.0);
  x1 = std::fmin(std::ceil(x1), std::ceil(sheetw));
  y1 = std::fmin(std::ceil(y1), std::ceil(sheeth));
  if (x0 > x1 || y0 > y1)
    return false;
  box[0] = static_cast<int>(x0);
  box[1] = static_cast<int>(y0);
  box[2] = static_cast<int>(x1);
  box[3] = static_cast<int>(y1);
  return true;
}

// Widens a file's box (doc, boxed: it holds a page's box) by the current
// page's.
void add_page_to_box(int doc[4], bool &boxed)
{
  int box[4];
  if (!page_box(box))
    return;
  if (!boxed) {
    std::copy(box, box + 4, doc);
    boxed = true;
    return;
  }
  doc[0] = std::min(doc[0], box[0]);
  doc[1] = std::min(doc[1], box[1]);
  doc[2] = std::max(doc[2], box[2]);
  doc[3] = std::max(doc[3], box[3]);
}

void add_page_to_document_box()
{
  add_page_to_box(g_ps.docbox, g_ps.docboxed);
}

// The lines that end the current page.
std::string page_end_text()
{
  int box[4] = {99999, 99999, -99999, -99999};
  (void)page_box(box);
  char line[64];
  std::snprintf(line, sizeof line, "%%%%BoundingBox: %8d%8d%8d%8d\n", box[0], box[1], box[2], box[3]);
  return std::string("stroke showpage grestore\n") + line + "\n";
}

// The trailer of a file of `pages` pages whose box is doc (boxed: any page
// drew something; a file with nothing drawn declares an empty box at the
// origin).
std::string trailer_text(const int doc[4], bool boxed, int pages)
{
  const int none[4] = {0, 0, 0, 0};
  const int *box = boxed ? doc : none;
  char lines[128];
  std::snprintf(lines, sizeof lines, "%%%%Trailer\n%%%%BoundingBox: %8d%8d%8d%8d\n%%%%Pages: %4d\n", box[0],
                box[1], box[2], box[3], pages);
  return lines;
}

// Copies the file at path to `to`; false with errno set.
bool copy_into(const std::string &path, UG_Atomic_File &to)
{
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr)
    return false;
  char buffer[1 << 16];
  bool ok = true;
  std::size_t n = 0;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = to.write(buffer, n);
  if (ok && std::ferror(in)) {
    ok = false;
    errno = EIO;
  }
  const int reason = errno;
  std::fclose(in);
  errno = reason;
  return ok;
}

// Puts what the writer's own file holds so far in place under its name as a
// whole document: the page still open ended as ps_endpage ends it, then the
// trailer.  The temporary itself goes on as it was, and the file the close
// puts in place is the same byte for byte.  A failure leaves the name as it
// was and is reported once per file; the close still decides the run's
// status.
void keep_pages()
{
  PsWriter &w = g_ps;
  if (!pl_ps_flags().lpsopen || w.lpsexternal || !w.own || !w.unkept || w.write_errno != 0)
    return;
  if (std::fflush(w.fp) != 0) {
    w.write_errno = errno != 0 ? errno : EIO;
    return;
  }
  int doc[4];
  std::copy(w.docbox, w.docbox + 4, doc);
  bool boxed = w.docboxed;
  std::string tail;
  if (w.lpspage) {
    tail = page_end_text();
    add_page_to_box(doc, boxed);
  }
  tail += trailer_text(doc, boxed, w.ipspage);
  errno = 0;
  UG_Atomic_File copy(w.own->target());
  const bool kept = copy && copy_into(w.own->temporary(), copy) && copy.write(tail) && copy.commit();
  const int reason = errno != 0 ? errno : EIO;
  if (kept) {
    w.unkept = false;
    w.kept_pages = w.ipspage;
  } else if (!w.keep_failed) {
    w.keep_failed = true;
    pl_say("PS_ENDPAGE: Write error on %s: %s", w.own->target().c_str(), std::strerror(reason));
  }
}

void write_page_start(int p)
{
  out("%%%%Page: %4d  %4d\n", p, p);
  if (g_ps.ilandscape == 1)
    out("%%%%PageOrientation: Landscape\n");
  out("gsave  %%Save current context\n");
  out("%% Define macros for drawing\n");
  out("/rscal {10 div exch 10 div exch } bind def\n");
  out("/M { rscal moveto } bind def\n");
  out("/L { rscal lineto } bind def\n");
  out("/SG { setgray } bind def\n");
  out("/NP { newpath } bind def\n");
  out("/SL { setlinewidth } bind def\n");
  out("/CPSM { currentpoint stroke moveto } bind def\n");
  out("/CFS  { closepath fill stroke } bind def\n");
  out("/CO { 2 index 255 div 2 index 255 div 2 index 255 div\n");
  out("      setrgbcolor pop pop pop } bind def\n");
  out("/LAND { 0 790 translate -90 rotate } bind def\n");
  out("\n");
  out("%% Set up for default line type and width\n");
  out(" 1 setlinejoin 0.25 SL [ ] 0 setdash 0 SG\n");
  if (g_ps.ilandscape == 1) {
    out("%% Rotate and translate for Landscape format\n");
    out("%4d %4d translate %4d rotate\n", landscape_shift(), 0, 90);
  }
}

// The segment step shared by ps_line and ps_polyline.
void segment(double x1, double y1, double x2, double y2)
{
  PsWriter &w = g_ps;
  const double X1 = x1 * w.psscale + w.psxoff, Y1 = y1 * w.psscale + w.psyoff;
  const double X2 = x2 * w.psscale + w.psxoff, Y2 = y2 * w.psscale + w.psyoff;
  const int i1 = tenths(X1), j1 = tenths(Y1), i2 = tenths(X2), j2 = tenths(Y2);
  const int il = tenths(w.psxlast), jl = tenths(w.psylast);
  // The bounding box holds the coordinates as written (clamped to their
  // fields), so that it never overflows its integers, widened by half the
  // line width: round joins and butt ends reach no further.
  const double hw = 0.5 * std::fabs(w.linew);
  w.bbxmin = std::fmin(w.bbxmin, std::fmin(i1, i2) / 10.0 - hw);
  w.bbxmax = std::fmax(w.bbxmax, std::fmax(i1, i2) / 10.0 + hw);
  w.bbymin = std::fmin(w.bbymin, std::fmin(j1, j2) / 10.0 - hw);
  w.bbymax = std::fmax(w.bbymax, std::fmax(j1, j2) / 10.0 + hw);
  if (w.npssegs >= 500) {
    out(" CPSM\n");
    w.npssegs = 0;
  }
  if (w.npssegs != 0 && std::abs(il - i1) <= 1 && std::abs(jl - j1) <= 1)
    out("%5d %5d L\n", i2, j2);
  else
    out("%5d %5d M %5d %5d L\n", i1, j1, i2, j2);
  w.psxlast = X2;
  w.psylast = Y2;
  ++w.npssegs;
}

std::string first_word(const std::string &s)
{
  std::string t = s;
  a_strip(' ', t);
  const std::size_t b = t.find(' ');
  return b == std::string::npos ? t : t.substr(0, b);
}

// Opens the page file, asking for another name while it cannot be opened.
// False when the question was given up at end of input.
bool open_file()
{
  PsWriter &w = g_ps;
  for (;;) {
    int reason = unwritable(w.psfile);
    if (reason == 0) {
      w.own = std::make_unique<UG_Atomic_File>(w.psfile);
      if (*w.own) {
        w.fp = w.own->stream();
        w.write_errno = 0;
        w.unkept = false;
        w.kept_pages = 0;
        w.keep_failed = false;
        return true;
      }
      reason = errno != 0 ? errno : EIO;
      w.own.reset();
    }
    pl_say("PS_INIT: Cannot write %s: %s", w.psfile.c_str(), std::strerror(reason));
    for (;;) {
      std::fputs(" Specify new output file: ", stdout);
      std::string line;
      if (!pl_read_line(line)) {
        std::fputc('\n', stdout);
        pl_say("PS_INIT: no output file given, PostScript output abandoned.");
        w.status = 1;
        return false;
      }
      if (line.size() > 80)
        line.resize(80);
      const std::string name = first_word(line);
      if (!name.empty()) {
        w.psfile = name;
        break;
      }
    }
  }
}

// Page set-up from the name step on (ps_open); starts the file if needed.
int start_page()
{
  PsWriter &w = g_ps;
  PlotPsFlags &f = pl_ps_flags();
  w.psfile = first_word(w.psfile);
  bool appended = f.lpsopen;
  if (!f.lpsopen) {
    if (w.ipsunit < 0) {
      pl_say("PS_INIT: the PostScript file has been closed; open a new plot page first.");
      return 1;
    }
    if (!w.lpsexternal)
      w.lpsexternal = w.external.count(w.ipsunit) != 0 && w.external[w.ipsunit] != nullptr;
    if (w.lpsexternal) {
      w.fp = w.external[w.ipsunit];
    } else {
      if (!w.lpsnamed) {
        char name[32];
        std::snprintf(name, sizeof name, "plot%03d.ps", w.ipsfilenum);
        w.psfile = name;
      }
      if (!open_file())
        return 1;
    }
    write_header();
    f.lpsopen = true;
  }
  w.bbxmin = w.bbymin = 99999;
  w.bbxmax = w.bbymax = -99999;
  w.psxlast = w.psylast = -99999;
  w.linew = 0.25;
  if (w.lpsexternal)
    pl_say("%s PostScript to external file ...", appended ? "Appending" : "Writing  ");
  else
    pl_say("%s PostScript to file  %s ...", appended ? "Appending" : "Writing  ", w.psfile.c_str());
  ++w.ipsfilenum;
  ++w.ipspage;
  write_page_start(w.ipspage);
  w.lpspage = true;
  w.npssegs = 0;
  return 0;
}

void ps_init_op()
{
  (void)ps_init();
}

const PlotDeviceOps kPsOps = {
    .name = "postscript",
    .setup = nullptr,
    .init = ps_init_op,
    .endpage = ps_endpage,
    .flush = ps_flush,
    .close = ps_close,
    .line = ps_line,
    .polyline = ps_polyline,
    .pen = ps_pen,
    .linepattern = ps_linepattern,
    .color = ps_color,
    .curs = nullptr,
    .cursc = nullptr,
    .clear = nullptr,
    .drawtobuffer = nullptr,
    .drawtoscreen = nullptr,
    .showbuffer = nullptr,
    .newcmap = nullptr,
    .cname2rgb = nullptr,
    .revflag = nullptr,
};

PlotPsFlags g_flags;

} // namespace

PlotPsFlags &pl_ps_flags()
{
  return g_flags;
}
const PlotDeviceOps *pl_ps_device()
{
  return &kPsOps;
}

void pl_ps_reset_state()
{
  g_ps.own.reset(); // an unfinished file of the writer's own is dropped
  std::map<int, std::FILE *> external = g_ps.external;
  g_ps = PsWriter();
  g_ps.external = external;
  g_flags = PlotPsFlags();
}

void ps_set_external_unit(int nunit, std::FILE *stream)
{
  if (stream == nullptr)
    g_ps.external.erase(nunit);
  else
    g_ps.external[nunit] = stream;
}

void ps_setup(int nunit)
{
  PsWriter &w = g_ps;
  PlotPsFlags &f = g_flags;
  w.psxoff = w.psyoff = 10.0;
  w.psscale = 0.0;
  f.lpsopen = false;
  w.lpspage = false;
  w.lpsexternal = false;
  w.lpsnamed = true;
  w.ipspage = 0;
  if (nunit == 81 || nunit > 999) {
    pl_say("PS_SETUP: PS file unit out of bounds: %d", nunit);
    pl_say("          Using default unit %d", 80);
    pl_say("          Using default file \"plot.ps\"");
    nunit = 0;
  }
  if (nunit == 0) {
    w.psfile = "plot.ps";
    w.ipsunit = 80;
  } else if (nunit < 0) {
    w.psfile = "plot000.ps";
    w.ipsunit = 80;
    w.lpsnamed = false;
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "plotunit%03d.ps", nunit);
    w.psfile = name;
    w.ipsunit = nunit;
  }
}

int ps_init()
{
  PsWriter &w = g_ps;
  w.ilandscape = pl_page_state().iorient == 1 ? 1 : 0;
  w.npssegs = 0;
  if (w.psscale == 0.0)
    w.psscale = 72.0;
  w.pspagew = pl_page_state().xpage * w.psscale;
  w.pspageh = pl_page_state().ypage * w.psscale;
  return start_page();
}

int ps_open()
{
  return start_page();
}

void ps_endpage()
{
  PsWriter &w = g_ps;
  if (g_flags.lpsopen && w.lpspage && w.ipspage > 0) {
    out("%s", page_end_text().c_str());
    add_page_to_document_box();
    w.lpspage = false;
    keep_pages();
  }
  w.lpspage = false;
  w.npssegs = 0;
}

void ps_keep_pages()
{
  keep_pages();
}

void ps_close()
{
  PsWriter &w = g_ps;
  if (g_flags.lpsopen) {
    if (w.lpspage)
      add_page_to_document_box();
    out("%s", trailer_text(w.docbox, w.docboxed, w.ipspage).c_str());
    int reason = w.write_errno;
    if (!w.lpsexternal) {
      // Only a whole file replaces the former one.
      errno = 0;
      if (reason == 0 && w.own && !w.own->commit())
        reason = errno != 0 ? errno : EIO;
      w.own.reset();
      w.ipsunit = -1;
    } else if (std::fflush(w.fp) != 0 && reason == 0) {
      reason = errno != 0 ? errno : EIO;
    }
    w.fp = nullptr;
    w.write_errno = 0;
    if (reason != 0) {
      pl_say("PS_CLOSE: Write error on %s: %s", w.lpsexternal ? "the external file" : w.psfile.c_str(),
             std::strerror(reason));
      if (w.kept_pages == 1)
        pl_say("PS_CLOSE: %s holds page 1", w.psfile.c_str());
      else if (w.kept_pages > 1)
        pl_say("PS_CLOSE: %s holds pages 1 to %d", w.psfile.c_str(), w.kept_pages);
      w.status = 1;
    }
  }
  g_flags.lpsopen = false;
}

int ps_write_status()
{
  return g_ps.status;
}

void ps_flush()
{
  if (g_flags.lpsopen && std::fflush(g_ps.fp) != 0 && g_ps.write_errno == 0)
    g_ps.write_errno = errno != 0 ? errno : EIO;
}

void ps_line(double x1, double y1, double x2, double y2)
{
  if (!g_flags.lpsopen)
    return;
  segment(x1, y1, x2, y2);
}

void ps_polyline(const double *x, const double *y, int n, int ifill)
{
  PsWriter &w = g_ps;
  if (!g_flags.lpsopen || n < 2)
    return;
  stroke_pending();
  for (int i = 1; i < n; ++i)
    segment(x[i - 1], y[i - 1], x[i], y[i]);
  if (ifill == 0) {
    out(" CPSM\n");
  } else if (g_flags.lpscolor) {
    out(" CFS\n");
  } else if (pl_num_colors() > 0) {
    int c = 1;
    getcolor(c);
    double grey = 0.0;
    if (c == 2) {
      grey = 1.0;
    } else if (c < 0) {
      const int ns = pl_num_spectrum();
      grey = ns > 1 ? 0.1 + 0.85 * (-c - 1) / (ns - 1) : 0.1;
    }
    out(" %5.2f SG\n", grey);
    out(" CFS\n");
    if (grey != 0.0)
      out(" %5.2f SG\n", 0.0);
  } else {
    out(" CFS\n");
  }
  w.npssegs = 0;
}

void ps_pen(int ipen)
{
  if (!g_flags.lpsopen)
    return;
  stroke_pending();
  g_ps.linew = 0.25 * ipen;
  out(" %5.2f SL\n", 0.25 * ipen);
}

void ps_color(int icol)
{
  if (!g_flags.lpsopen || !g_flags.lpscolor)
    return;
  stroke_pending();
  if (pl_num_colors() == 0)
    icol = 1;
  int r = -1, g = -1, b = -1;
  std::string name;
  getcolorrgb(icol, r, g, b, name);
  out(" %5d%5d%5d CO\n", r, g, b);
}

void ps_linepattern(int mask)
{
  if (!g_flags.lpsopen)
    return;
  stroke_pending();
  if (mask == 0 || mask == -1) {
    out(" [ ] 0 setdash\n");
  } else {
    int nseg = 0, iseg[17];
    bitpat(mask, nseg, iseg);
    out(" [");
    for (int i = 0; i < nseg && i < 8; ++i)
      out("%3d", iseg[i]);
    out("\n ] 0 setdash\n");
  }
  g_ps.npssegs = 0;
}

void ps_setscale(double scale)
{
  g_ps.psscale = 72.0 * scale;
  g_ps.pspagew = pl_page_state().xpage * g_ps.psscale;
  g_ps.pspageh = pl_page_state().ypage * g_ps.psscale;
}

void bitpat(int mask, int &nseg, int *iseg)
{
  const unsigned m = static_cast<unsigned>(mask) & 0xFFFFu;
  nseg = 0;
  int t = 0;
  while (t < 16 && ((m >> t) & 1u) == 0)
    ++t;
  if (t == 16)
    return;
  unsigned bit = 1;
  int run = 0;
  for (int b = t; b < 16; ++b) {
    const unsigned v = (m >> b) & 1u;
    if (v == bit) {
      ++run;
    } else {
      iseg[nseg++] = run;
      bit = v;
      run = 1;
    }
  }
  if (bit == 0) {
    iseg[nseg++] = run + t;
  } else {
    iseg[nseg++] = run;
    if (t > 0)
      iseg[nseg++] = t;
  }
}

void a_strip(char ch, std::string &text)
{
  std::size_t k = 0;
  while (k < text.size() && text[k] == ch)
    ++k;
  if (k == 0)
    return;
  const std::size_t len = text.size();
  text.erase(0, k);
  text.resize(len, ' ');
}
