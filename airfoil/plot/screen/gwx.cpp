// X11 window layer: libX11 requests behind the screen device.
#include "gwx.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>

namespace
{

// The one window of the process and everything X11 hands out for it. It lives
// from gwxopen/gwxwinopen to gwxclose; `display` is null outside that span and
// `window` is 0 while no window exists. `buffer` is the drawing target, either
// `window` or `pixmap` (0 until the first gwxdrawtobuffer). `width`/`height`
// are the size this layer last set, which the pixmap always has.
struct WindowState {
  Display *display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Pixmap pixmap = 0;
  Drawable buffer = 0;
  Colormap cmap = 0;
  Cursor cursor = 0;
  XFontStruct *font = nullptr;
  // Kept here as well as in the graphics context, because filling the pixmap borrows the context's
  // one foreground slot and has to put this value back.
  unsigned long fgcolor = 0;
  unsigned long bgcolor = 0;
  int width = 0;
  int height = 0;
  int root_width = 0;
  int root_height = 0;
  int root_depth = 0;
  // Remembered because Xlib sets width and line style in one call, so gwxdash has to hand the
  // current width back when it changes the style.
  int line_width = 0;
  int reversevideo = 1;
  // Error handlers are global to the process, so the one found at opening is put back by gwxclose.
  XErrorHandler previous_handler = nullptr;
};
WindowState W;

// 15 x 15 cross, least significant bit leftmost, two bytes a row.
constexpr unsigned char curs_bits[32] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,
                                         0x00, 0x80, 0x00, 0xFF, 0x7F, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00,
                                         0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00};
// Each row byte 0x80 has bit 7 set, which puts the vertical bar, and the hot spot with it, in
// column 7.
constexpr int curs_hot_x = 7;
constexpr int curs_hot_y = 8;

// Size of the point arrays on the stack. gwxlinez may fill all of it, while gwxpoly keeps one
// entry free for the closing point and so refuses n = 1000.
constexpr int max_x_points = 1000;

// How long to wait for the server to confirm a resize or the first exposure.
constexpr auto resize_wait = std::chrono::milliseconds(1500);
constexpr auto expose_wait = std::chrono::milliseconds(5000);
constexpr auto poll_step = std::chrono::milliseconds(5);

// Xlib's default handler ends the process on any protocol error (an unknown
// font, a refused size); a plotting library must not. Errors are dropped: every
// request whose failure matters is followed by a query of its result.
int ignore_x_error(Display *, XErrorEvent *)
{
  // Xlib ignores the value returned here.
  return 0;
}

// Both tests are needed: after gwxopen or gwxdestroy the display is open while no window exists.
bool window_open()
{
  return W.display != nullptr && W.window != 0;
}

// A line to standard error and the same line to standard output.
void both_streams(const char *line)
{
  // The text goes through %s, so a percent sign in a colour name is printed as it is. Flushing
  // after each stream gets the line out even if the program ends abruptly later.
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
  std::fprintf(stdout, "%s\n", line);
  std::fflush(stdout);
}

// Reverse video unless the environment asks for a white background.
int reverse_from_environment()
{
  const char *value = std::getenv("VISMARK_BACKGROUND");
  // The whole value is compared, ignoring case: "White" gives 0, while an unset variable or any
  // other text gives 1.
  if (value != nullptr && strcasecmp(value, "white") == 0)
    return 0;
  return 1;
}

void fill_pixmap_with_background()
{
  // XFillRectangle paints with the context's foreground, so the background pixel takes that place
  // for the fill. Without the second XSetForeground, later lines would be drawn in the background
  // colour and vanish.
  XSetForeground(W.display, W.gc, W.bgcolor);
  XFillRectangle(W.display, W.pixmap, W.gc, 0, 0, static_cast<unsigned>(W.width),
                 static_cast<unsigned>(W.height));
  XSetForeground(W.display, W.gc, W.fgcolor);
}

void create_pixmap()
{
  // The pixmap takes the window's depth because XCopyArea in gwxflush and the shared graphics
  // context both need equal depths. The contents of a new pixmap are undefined, hence the fill;
  // the context must exist by then.
  W.pixmap = XCreatePixmap(W.display, W.window, static_cast<unsigned>(W.width),
                           static_cast<unsigned>(W.height), static_cast<unsigned>(W.root_depth));
  fill_pixmap_with_background();
}

// Window creation's graphics-context values, shared by creation and reset.
XGCValues initial_gc_values(unsigned long &mask)
{
  XGCValues v{};
  v.function = GXcopy;
  // The colours are those W holds at the time of the call, so gwxreset goes back to the colours
  // last set, not to the ones the window opened with.
  v.foreground = W.fgcolor;
  v.background = W.bgcolor;
  v.line_width = 0;
  v.line_style = LineSolid;
  v.cap_style = CapButt;
  v.join_style = JoinMiter;
  v.fill_style = FillSolid;
  // Xlib reads just the members named in the mask. Font and dash list are not among them, so a
  // reset leaves both as they are.
  mask = GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle |
         GCFillStyle;
  return v;
}

// Gives the window the keyboard, as a window manager would on entering it.
void take_focus()
{
  // X refuses the focus for a window that is not viewable; the cursor loops therefore call this
  // after an Expose event, which shows that the window is on screen.
  XSetInputFocus(W.display, W.window, RevertToNone, CurrentTime);
}

// X points keep the low 16 bits of each coordinate.
void to_x_points(const int *ix, const int *iy, int n, XPoint *points)
{
  for (int i = 0; i < n; ++i) {
    // Values beyond the signed 16-bit range wrap around: 40000 becomes -25536, while -1 stays -1.
    points[i].x = static_cast<short>(static_cast<unsigned short>(ix[i] & 0xFFFF));
    points[i].y = static_cast<short>(static_cast<unsigned short>(iy[i] & 0xFFFF));
  }
}

} // namespace

void gwxrevflag(int &rev)
{
  rev = reverse_from_environment();
}

int gwxopen(int &sw, int &sh, int &depth)
{
  W.reversevideo = reverse_from_environment();
  // A repeated call reuses the open connection and just reads the screen data again.
  if (W.display == nullptr) {
    W.display = XOpenDisplay(nullptr);
    if (W.display == nullptr) {
      std::fputs(" Cannot open display...aborting\n", stdout);
      std::fflush(stdout);
      return 1;
    }
    // Done once per connection. Saving the handler on every call would store ignore_x_error as its
    // own predecessor, and gwxclose could no longer restore the program's handler.
    W.previous_handler = XSetErrorHandler(ignore_x_error);
  }
  const int screen = DefaultScreen(W.display);
  W.root_width = DisplayWidth(W.display, screen);
  W.root_height = DisplayHeight(W.display, screen);
  W.root_depth = DefaultDepth(W.display, screen);
  sw = W.root_width;
  sh = W.root_height;
  depth = W.root_depth;
  return 0;
}

int gwxwinopen(int x, int y, int w, int h)
{
  if (W.display == nullptr) {
    std::fputs(" Cannot open display...aborting in gwxwinopen\n", stdout);
    std::fflush(stdout);
    return 1;
  }
  if (W.window != 0)
    gwxdestroy();
  // X refuses an empty window; the smallest one still opens.
  w = std::max(w, 1);
  h = std::max(h, 1);
  const int screen = DefaultScreen(W.display);
  const Window root = RootWindow(W.display, screen);
  // Stored after clamping, so that a pixmap created later gets the size asked of the server.
  W.width = w;
  W.height = h;
  const unsigned long white = WhitePixel(W.display, screen);
  const unsigned long black = BlackPixel(W.display, screen);
  W.fgcolor = W.reversevideo ? white : black;
  W.bgcolor = W.reversevideo ? black : white;
  W.cmap = DefaultColormap(W.display, screen);

  XSetWindowAttributes attr{};
  attr.background_pixel = W.bgcolor;
  attr.border_pixel = W.fgcolor;
  // On a resize the server keeps the old picture attached to the lower left corner, which is where
  // the page has its origin.
  attr.bit_gravity = SouthWestGravity;
  attr.win_gravity = NorthWestGravity;
  attr.backing_store = WhenMapped;
  attr.backing_planes = ~0UL;
  // The cursor routines can wait only for event types selected here; a new type in their masks has
  // to be added here too. Size changes are not selected, which is why gwxresize polls.
  attr.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                    ButtonMotionMask | ExposureMask;
  attr.colormap = W.cmap;
  const unsigned long mask = CWBackPixel | CWBorderPixel | CWBitGravity | CWWinGravity | CWBackingStore |
                             CWBackingPlanes | CWEventMask | CWColormap;
  W.window = XCreateWindow(W.display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 2,
                           W.root_depth, InputOutput, CopyFromParent, mask, &attr);
  W.pixmap = 0;
  W.buffer = W.window;

  XSizeHints hints{};
  // These flags present position and size as the user's own choice, which window managers tend to
  // respect more than a program's wish.
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = w;
  hints.height = h;
  XSetStandardProperties(W.display, W.window, "Vismark", "Vismark", None, nullptr, 0, &hints);

  XColor fg{}, bg{};
  fg.pixel = W.fgcolor;
  bg.pixel = W.bgcolor;
  // Cursors are coloured by RGB values and not by pixels, so the two pixels are first looked up in
  // the colormap.
  XQueryColor(W.display, W.cmap, &fg);
  XQueryColor(W.display, W.cmap, &bg);
  const Pixmap bits =
      XCreateBitmapFromData(W.display, W.window, reinterpret_cast<const char *>(curs_bits), 16, 16);
  if (bits != 0) {
    // The same bitmap serves as shape and mask: only the set bits are painted, in the foreground
    // colour, and the rest of the cursor is transparent. The bitmap may be freed at once, since
    // the cursor no longer depends on it.
    W.cursor = XCreatePixmapCursor(W.display, bits, bits, &fg, &bg, curs_hot_x, curs_hot_y);
    XFreePixmap(W.display, bits);
  } else {
    W.cursor = XCreateFontCursor(W.display, XC_draft_small); // glyph 46
  }
  XDefineCursor(W.display, W.window, W.cursor);
  // This matters for the font cursor, which is created black on white; the pixmap cursor already
  // has these colours.
  XRecolorCursor(W.display, W.cursor, &fg, &bg);

  W.line_width = 0;
  unsigned long gc_mask = 0;
  XGCValues values = initial_gc_values(gc_mask);
  W.gc = XCreateGC(W.display, W.window, gc_mask, &values);

  // A missing font must not end the program: query it and go on without.
  W.font = XLoadQueryFont(W.display, "6x12");
  if (W.font != nullptr)
    XSetFont(W.display, W.gc, W.font->fid);

  XMapWindow(W.display, W.window);
  XFlush(W.display);
  // Everything up to the first exposure is discarded; a server that never
  // exposes the window must not hang the program.
  const auto deadline = std::chrono::steady_clock::now() + expose_wait;
  XEvent event;
  for (;;) {
    // Returns at once when nothing is queued. Events other than Expose are dropped without a
    // pause, so the sleep is reached only with an empty queue. Drawing before the first exposure
    // could be lost, hence the wait; running out of time still counts as success.
    if (XCheckWindowEvent(W.display, W.window, ~0L, &event)) {
      if (event.type == Expose)
        break;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(poll_step);
  }
  return 0;
}

void gwxclose()
{
  if (W.display == nullptr)
    return;
  // All of these need the connection and have to go before XCloseDisplay. The tests also cover a
  // display that was opened without a window.
  if (W.cursor != 0)
    XFreeCursor(W.display, W.cursor);
  if (W.gc != nullptr)
    XFreeGC(W.display, W.gc);
  if (W.pixmap != 0)
    XFreePixmap(W.display, W.pixmap);
  if (W.font != nullptr)
    XFreeFont(W.display, W.font);
  XCloseDisplay(W.display);
  // Restored after the close, because closing still processes outstanding errors, which would
  // otherwise reach the program's handler.
  XSetErrorHandler(W.previous_handler);
  W = WindowState{};
}

void gwxdestroy()
{
  if (!window_open())
    return;
  if (W.cursor != 0)
    XFreeCursor(W.display, W.cursor);
  if (W.gc != nullptr)
    XFreeGC(W.display, W.gc);
  if (W.pixmap != 0)
    XFreePixmap(W.display, W.pixmap);
  if (W.font != nullptr)
    XFreeFont(W.display, W.font);
  XDestroyWindow(W.display, W.window);
  XFlush(W.display);
  // Clearing the handles stops a later gwxclose from freeing them a second time. Display, colours
  // and error handler stay, so gwxwinopen can follow directly.
  W.cursor = 0;
  W.gc = nullptr;
  W.pixmap = 0;
  W.font = nullptr;
  W.window = 0;
  W.buffer = 0;
}

void gwxstatus(int &x, int &y, int &w, int &h)
{
  if (!window_open())
    return;
  XWindowAttributes attr{};
  if (!XGetWindowAttributes(W.display, W.window, &attr))
    return;
  // X gives the position relative to the parent. Under a window manager that is merely the offset
  // inside the frame, so the step below replaces it with the frame's own position.
  x = attr.x;
  y = attr.y;
  w = attr.width;
  h = attr.height;
  Window root = 0, parent = 0;
  Window *children = nullptr;
  unsigned int nchildren = 0;
  if (XQueryTree(W.display, W.window, &root, &parent, &children, &nchildren)) {
    // Xlib allocates the child list even though only the parent is wanted, so it has to be freed
    // here.
    if (children != nullptr)
      XFree(children);
    // Inside a window manager's frame the frame's position is the one to keep.
    if (parent != root && parent != 0) {
      XWindowAttributes frame{};
      if (XGetWindowAttributes(W.display, parent, &frame)) {
        x = frame.x;
        y = frame.y;
      }
    }
  }
}

int gwxresize(int w, int h)
{
  if (!window_open())
    return 1;
  // Waits for the server and throws away all queued events, including key and button presses made
  // before the resize.
  XSync(W.display, True);
  // A negative size cast to unsigned would turn huge. Zero is refused by the server instead, so
  // the window keeps its size and the loop below ends with 1 after the full wait.
  XResizeWindow(W.display, W.window, static_cast<unsigned>(std::max(w, 0)),
                static_cast<unsigned>(std::max(h, 0)));
  XMapRaised(W.display, W.window);
  XFlush(W.display);
  // A window manager may take its time, adjust or refuse the size: wait a
  // bounded while, then leave it to the caller to go on with the old size.
  const auto deadline = std::chrono::steady_clock::now() + resize_wait;
  int x = 0, y = 0, cw = -1, ch = -1;
  for (;;) {
    gwxstatus(x, y, cw, ch);
    if (cw == w && ch == h)
      break;
    if (std::chrono::steady_clock::now() >= deadline)
      return 1;
    std::this_thread::sleep_for(poll_step);
  }
  W.width = w;
  W.height = h;
  if (W.pixmap != 0) {
    // Noted before the pixmap is freed, because W.buffer holds the old pixmap's id and must be
    // pointed at the new one. X cannot resize a pixmap, so it is replaced and its drawing is lost.
    const bool was_target = W.buffer != W.window;
    XFreePixmap(W.display, W.pixmap);
    W.pixmap = XCreatePixmap(W.display, W.window, static_cast<unsigned>(w), static_cast<unsigned>(h),
                             static_cast<unsigned>(W.root_depth));
    if (was_target)
      W.buffer = W.pixmap;
    fill_pixmap_with_background();
  }
  return 0;
}

void gwxclear()
{
  if (!window_open())
    return;
  if (W.buffer == W.window)
    XClearWindow(W.display, W.window);
  else
    fill_pixmap_with_background();
}

void gwxflush()
{
  if (W.display == nullptr)
    return;
  // Drawing into the pixmap stays invisible until this copy. With the window as target, the pixmap
  // is left alone and only the queued requests are sent.
  if (window_open() && W.pixmap != 0 && W.buffer == W.pixmap)
    XCopyArea(W.display, W.pixmap, W.window, W.gc, 0, 0, static_cast<unsigned>(W.width),
              static_cast<unsigned>(W.height), 0, 0);
  XFlush(W.display);
}

void gwxdisplaybuffer()
{
  gwxflush();
}

void gwxdrawtobuffer()
{
  if (!window_open())
    return;
  // Created once and then kept: switching to the window and back finds the earlier drawing still
  // there, and a program that never buffers needs no pixmap.
  if (W.pixmap == 0)
    create_pixmap();
  W.buffer = W.pixmap;
}

void gwxdrawtowindow()
{
  if (!window_open())
    return;
  W.buffer = W.window;
}

void gwxline(int x1, int y1, int x2, int y2)
{
  if (!window_open())
    return;
  XDrawLine(W.display, W.buffer, W.gc, x1, y1, x2, y2);
}

void gwxlinez(const int *ix, const int *iy, int n)
{
  if (!window_open())
    return;
  // Checked after the window test, so the message appears only while a window is open. Exactly
  // 1000 points are still drawn.
  if (n > max_x_points) {
    both_streams("Vismark.gwxlinez: Too many points in polyline");
    return;
  }
  if (n <= 0)
    return;
  XPoint points[max_x_points];
  to_x_points(ix, iy, n, points);
  XDrawLines(W.display, W.buffer, W.gc, points, n, CoordModeOrigin);
}

void gwxpoly(const int *ix, const int *iy, int n)
{
  if (!window_open())
    return;
  if (n >= max_x_points) {
    both_streams("Vismark.gwxpoly: Too many points in polyline");
    return;
  }
  if (n <= 0)
    return;
  XPoint points[max_x_points];
  to_x_points(ix, iy, n, points);
  int count = n;
  // Compared after the reduction to 16 bits, as the server will see the points. The corners (0,0),
  // (10,0), (10,10) give count = 4 with (0,0) appended; a polygon that already ends on its first
  // point keeps count = n.
  if (points[n - 1].x != points[0].x || points[n - 1].y != points[0].y)
    points[count++] = points[0];
  // Complex tells the server that the outline may cross itself; a stricter shape hint would leave
  // the result undefined for such polygons.
  XFillPolygon(W.display, W.buffer, W.gc, points, count, Complex, CoordModeOrigin);
}

void gwxstring(int x, int y, const char *text, int n)
{
  if (!window_open() || text == nullptr || n <= 0)
    return;
  // y is the baseline of the text, not its top edge.
  XDrawString(W.display, W.buffer, W.gc, x, y, text, n);
}

void gwxsetcolor(int pixel)
{
  if (!window_open())
    return;
  // The step through unsigned int prevents sign extension where long has 64 bits: pixel 0xFF000000
  // arrives as -16777216 and would otherwise become 0xFFFFFFFFFF000000.
  W.fgcolor = static_cast<unsigned long>(static_cast<unsigned int>(pixel));
  XSetForeground(W.display, W.gc, W.fgcolor);
}

void gwxsetbgcolor(int pixel)
{
  if (!window_open())
    return;
  W.bgcolor = static_cast<unsigned long>(static_cast<unsigned int>(pixel));
  // W.fgcolor is not changed, so clearing the pixmap or calling gwxreset makes the former drawing
  // colour current again.
  XSetForeground(W.display, W.gc, W.bgcolor);
}

void gwxallocrgbcolor(int r, int g, int b, int &pixel)
{
  pixel = -1;
  if (!window_open())
    return;
  XColor c{};
  // Scales to X's 16-bit range: 255 becomes 65280, and the shift by 8 in gwxcolorname2rgb undoes
  // it. Inputs above 255 wrap, so 256 would give 0.
  c.red = static_cast<unsigned short>(r * 256);
  c.green = static_cast<unsigned short>(g * 256);
  c.blue = static_cast<unsigned short>(b * 256);
  c.flags = DoRed | DoGreen | DoBlue;
  // The server may settle for the nearest colour it has, so the pixel need not show exactly the r,
  // g, b asked for.
  if (XAllocColor(W.display, W.cmap, &c))
    pixel = static_cast<int>(c.pixel);
}

void gwxfreecolor(int pixel)
{
  if (!window_open())
    return;
  unsigned long p = static_cast<unsigned long>(static_cast<unsigned int>(pixel));
  // The server counts allocations per pixel, so each successful gwxallocrgbcolor needs its own
  // call here.
  XFreeColors(W.display, W.cmap, &p, 1, 0);
}

void gwxcolorname2rgb(int &r, int &g, int &b, int len, const char *name)
{
  // Set first, so that every early return already reports an unknown colour.
  r = g = b = -1;
  if (name == nullptr || len < 0)
    len = 0;
  char buffer[32] = {};
  if (len >= 32) {
    // The buffer was zeroed, so 31 copied characters are still terminated. The name itself needs
    // no terminator, since only len characters of it are read.
    std::memcpy(buffer, name, 31);
    char line[96];
    std::snprintf(line, sizeof line, "Vismark.gwxcolorname2rgb: color name '%s' truncated", buffer);
    both_streams(line);
    len = 31;
  }
  if (len > 0)
    std::memcpy(buffer, name, static_cast<std::size_t>(len));
  buffer[len] = '\0';
  if (!window_open())
    return;
  XColor c{};
  // Besides names from the database, XParseColor accepts numeric forms such as "#ff8000".
  if (XParseColor(W.display, W.cmap, buffer, &c)) {
    r = c.red >> 8;
    g = c.green >> 8;
    b = c.blue >> 8;
    return;
  }
  char line[96];
  std::snprintf(line, sizeof line, "Vismark.gwxcolorname2rgb: color name '%s' not found", buffer);
  both_streams(line);
}

void gwxpen(int w)
{
  // gwxdash reads this width later. Opening a window sets it back to 0, so a pen chosen beforehand
  // has to be set again.
  W.line_width = w;
  if (!window_open())
    return;
  XGCValues v{};
  v.line_width = w;
  v.cap_style = CapButt;
  v.join_style = JoinMiter;
  XChangeGC(W.display, W.gc, GCLineWidth | GCCapStyle | GCJoinStyle, &v);
}

void mskbits(int mask, int *runs, int &n)
{
  n = 0;
  unsigned v = static_cast<unsigned>(mask) & 0xFFFFu;
  if (v == 0)
    return;
  // Ends because v is not zero here. The shift moves the trailing gap to the end of the pattern,
  // so the 16 bits only start at another point: 0x00F0 becomes 0x000F and yields the runs 4, 12.
  while ((v & 1u) == 0)
    v >>= 1;
  // With the top bit off the last run is always a gap, which makes n even; X would repeat an odd
  // list with on and off exchanged. 0xFFFF gives 15, 1, and 0x5555 gives sixteen runs of 1, the
  // most possible.
  v &= 0x7FFFu; // bit 15 counts as off
  // Bit 0 is set after the shift, so the first run is on and no run has length 0, which XSetDashes
  // would refuse. As an example, 0x0F0F gives 4, 4, 4, 4.
  unsigned current = 1;
  int length = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const unsigned value = (v >> bit) & 1u;
    if (value == current) {
      ++length;
    } else {
      runs[n++] = length;
      current = value;
      length = 1;
    }
  }
  runs[n++] = length;
}

int gwxdash(int mask)
{
  // The last test catches masks such as 0x10000, whose set bits all lie above the low 16. The
  // value 65535 is not solid, unlike -1: it is drawn with a gap of one in sixteen.
  const bool solid = mask == 0 || mask == -1 || (mask & 0xFFFF) == 0;
  int status = 0;
  if (solid && mask != 0 && mask != -1) {
    // Such a mask has no "on" run at all; drawing nothing is never what the
    // caller meant, so the line stays visible.
    std::fputs(" Vismark.gwxdash: dash mask without set bits, solid line used\n", stdout);
    std::fflush(stdout);
    status = 1;
  }
  if (!window_open())
    return status;
  if (solid) {
    XSetLineAttributes(W.display, W.gc, static_cast<unsigned>(W.line_width), LineSolid, CapButt, JoinMiter);
    return status;
  }
  int runs[16];
  int n = 0;
  mskbits(mask, runs, n);
  char list[16];
  for (int i = 0; i < n; ++i)
    list[i] = static_cast<char>(runs[i]);
  XSetDashes(W.display, W.gc, 0, list, n);
  // The dash list takes effect only with a dashed line style, so both calls are needed.
  XSetLineAttributes(W.display, W.gc, static_cast<unsigned>(W.line_width), LineOnOffDash, CapButt, JoinMiter);
  return 0;
}

void gwxreset()
{
  W.line_width = 0;
  if (!window_open())
    return;
  unsigned long mask = 0;
  XGCValues v = initial_gc_values(mask);
  XChangeGC(W.display, W.gc, mask, &v);
}

int gwxcurs(int &ix, int &iy, int &key)
{
  key = 0;
  if (!window_open())
    return 1;
  // ix and iy are inputs here: they say where the pointer is put before the wait.
  XWarpPointer(W.display, None, W.window, 0, 0, 0, 0, ix, iy);
  // Discards keys and clicks made before the prompt, so that only a fresh one can answer it.
  XSync(W.display, True);
  // KeyRelease and EnterNotify events are taken off the queue and ignored. The wait has no time
  // limit.
  const long mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | EnterWindowMask | ExposureMask;
  bool previous_expose = false;
  for (;;) {
    XEvent event;
    XWindowEvent(W.display, W.window, mask, &event);
    const bool expose = event.type == Expose;
    if (event.type == KeyPress) {
      char text[1];
      KeySym keysym = NoSymbol;
      // Called for the keysym alone; the one-byte text is not used.
      XLookupString(&event.xkey, text, 1, &keysym, nullptr);
      ix = event.xkey.x;
      iy = event.xkey.y;
      key = static_cast<int>(keysym);
      // A key without a keysym lets the wait go on, and the next event overwrites the position.
      // Shift and Control have keysyms of their own, so pressing one ends the wait.
      if (key != 0)
        break;
    } else if (event.type == ButtonPress) {
      key = static_cast<int>(event.xbutton.button);
      ix = event.xbutton.x;
      iy = event.xbutton.y;
      break;
    } else if (expose && !previous_expose) {
      // Exposures tend to come in bursts, one per uncovered rectangle; the focus is taken for the
      // first of a run only.
      take_focus();
    }
    previous_expose = expose;
  }
  return 0;
}

int gwxcursc(int &ix, int &iy, int &state)
{
  state = -1;
  if (!window_open())
    return 1;
  // Drops old motion and release events. A button pressed before this call still counts, because
  // only its later motion or release is needed.
  XSync(W.display, True);
  const long mask = KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                    ButtonMotionMask | ExposureMask;
  bool previous_expose = false;
  for (;;) {
    XEvent event;
    XWindowEvent(W.display, W.window, mask, &event);
    const bool expose = event.type == Expose;
    if (event.type == ButtonRelease) {
      state = 0;
      ix = event.xbutton.x;
      iy = event.xbutton.y;
      break;
    }
    // Motion is selected only while a button is held, so moving the free pointer does not get
    // here. The caller sees one motion per call and calls again to follow a drag.
    if (event.type == MotionNotify) {
      state = 1;
      ix = event.xmotion.x;
      iy = event.xmotion.y;
      break;
    }
    if (expose && !previous_expose)
      take_focus();
    previous_expose = expose;
  }
  return 0;
}
