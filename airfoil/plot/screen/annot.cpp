// Interactive annotation menu: text, symbols, lines and arrows by cursor.
#include "annot.h"

#include "plot.h"
#include "plot_device.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Settings the user chose, kept for the whole run: the character width factor
// and the point symbol type (0 = square).
struct AnnotSettings {
  double chf = 1.0;
  int isymb = 0;
};
// Shared by all options: width_option and symbol_type_option change it, and the drawing options
// read it at the moment they draw, so a new value affects later items only.
AnnotSettings A;

// At most this many clicks make one line.
constexpr int max_line_points = 12345;

// The first letter of each row is the key that the switch in annot tests, so a changed letter here
// needs a changed case there.
constexpr const char *menu[9] = {"   C haracters           |       ",
                                 "   S lant characters     |       ",
                                 "   M ath characters      |  plot ",
                                 "   P oint symbol         |       ",
                                 "   L ine                 |       ",
                                 "   A rrow                |       ",
                                 " ",
                                 "   W idth of characters  | modify",
                                 "   T ype of point symbol |       "};

// Numbers run down the left column and then down the right, so the first row holds types 0 and 7
// and the last holds 6 and 13.
constexpr const char *symbols[7] = {"  0  square         7  Y         ", "  1  circle         8  flipped Y ",
                                    "  2  triangle       9  *         ", "  3  +             10  flipped * ",
                                    "  4  x             11  hourglass ", "  5  diamond       12  bowtie    ",
                                    "  6  yield sign    13  star      "};

// Prompts end without a newline, so the flush is what makes them appear before the program waits
// for an answer.
void put(const char *text)
{
  std::fputs(text, stdout);
  std::fflush(stdout);
}
void line(const char *text)
{
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The input has ended: the step cannot go on, say so once.
int input_ended()
{
  pl_say("End of input: annotation stopped");
  return 1;
}

// No window to read a position from.
int no_cursor()
{
  pl_say("Cursor input needs the screen: annotation stopped");
  return 1;
}

// First blank- or comma-separated item of a line, or "" when there is none.
std::string first_item(const std::string &text)
{
  // Leading separators are skipped and the item ends at the next one: " ,2.5 x" gives "2.5".
  const std::size_t start = text.find_first_not_of(" \t,");
  if (start == std::string::npos)
    return "";
  const std::size_t end = text.find_first_of(" \t,", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Writes value only on success, so width_option can pass the live setting and a bad answer leaves
// it as it was.
bool read_real(const std::string &text, double &value)
{
  const std::string item = first_item(text);
  if (item.empty())
    return false;
  char *end = nullptr;
  const double v = std::strtod(item.c_str(), &end);
  // The whole item must be a number: "1.2x" stops strtod at the x and is refused, as are "nan" and
  // values that overflow to infinity.
  if (*end != '\0' || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

bool read_int(const std::string &text, int &value)
{
  const std::string item = first_item(text);
  if (item.empty())
    return false;
  char *end = nullptr;
  const long v = std::strtol(item.c_str(), &end, 10);
  // "12.5" is refused rather than cut to 12, because strtol stops at the point.
  if (*end != '\0' || v < -2147483647L || v > 2147483647L)
    return false;
  value = static_cast<int>(v);
  return true;
}

// Text options C, S and M; font 0 upright, 1 slanted, 2 math.
int text_option(double size, int font)
{
  pl_say("Click on lower left point of character string...");
  double x = 0, y = 0;
  char key = 0;
  if (getcursorxy(x, y, key) != 0)
    return no_cursor();
  put(" Enter character string:  ");
  std::string text;
  if (!pl_read_line(text))
    return input_ended();
  // Only the first 80 bytes are kept, before trailing blanks are counted off.
  if (text.size() > 80)
    text.resize(80);
  // Trailing blanks are left out of the count: "AB  " gives last = 1 and n = 2, while a blank or
  // empty line gives n = 0.
  const std::size_t last = text.find_last_not_of(' ');
  const int n = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  // Set ahead of the length test, so the pen width changes even when no text is drawn.
  newpen(3);
  if (n > 0) { // an empty text neither draws nor moves the pen
    const double s = size * A.chf;
    if (font == 0)
      plchar(x, y, s, text, 0.0, n);
    else if (font == 1)
      plslan(x, y, s, text, 0.0, n);
    else
      plmath(x, y, s, text, 0.0, n);
  }
  plflush();
  return 0;
}

// Places one symbol per call; for another, the user picks the option again from the menu.
int symbol_option(double size)
{
  pl_say("Click on symbol locations ...");
  double x = 0, y = 0;
  char key = 0;
  if (getcursorxy(x, y, key) != 0)
    return no_cursor();
  newpen(2);
  plsymb(x, y, size * A.chf, A.isymb, 0.0, 0);
  plflush();
  return 0;
}

// Lines (and arrows): clicks until one repeats the one before it.
int line_option(double size, bool arrow)
{
  pl_say("Click on line points, twice on last point...");
  newpen(1);
  double x = 0, y = 0;
  char key = 0;
  if (getcursorxy(x, y, key) != 0)
    return no_cursor();
  // Moves to the first click with the pen up, then draws a segment of no length there, so that the
  // line starts at this point.
  plot(x, y, 3);
  plot(x, y, 2);
  plflush();
  double lx = x, ly = y; // last point
  double qx = x, qy = y; // the point before it
  for (int i = 0; i < max_line_points; ++i) {
    if (getcursorxy(x, y, key) != 0)
      return no_cursor();
    plot(x, y, 2);
    plflush();
    // Leaving before the shift below keeps the last real segment: clicks P1, P2, P2 end with q =
    // P1 and l = P2, which gives the arrow its direction. Clicking twice on the first point leaves
    // q equal to l, the case the zero length test below catches.
    if (x == lx && y == ly)
      break;
    qx = lx;
    qy = ly;
    lx = x;
    ly = y;
  }
  if (!arrow)
    return 0;
  const double dx = lx - qx, dy = ly - qy;
  const double d = std::hypot(dx, dy);
  // A line of no length has no direction to point the head along.
  if (d == 0.0)
    return 0;
  // Dividing by d makes the head length 1.5 * size * width factor however long the segment is.
  // With size 0.2, factor 1 and a segment from (0,0) to (3,0), d = 3 and s = 0.1, so the back
  // corners fall at (2.7, 0.03) and (2.7, -0.03).
  const double s = 1.5 * size * A.chf / d;
  // The pen still rests on the tip from the last click, so these three strokes close a triangle:
  // tip, one corner, the other corner, tip. A pen move put before them would break the outline.
  plot(lx - (dx + 0.1 * dy) * s, ly - (dy - 0.1 * dx) * s, 2);
  plot(lx - (dx - 0.1 * dy) * s, ly - (dy + 0.1 * dx) * s, 2);
  plot(lx, ly, 2);
  plflush();
  return 0;
}

// A blank or unreadable answer asks again with the factor unchanged; only a finite number or the
// end of the input leaves the loop.
int width_option()
{
  for (;;) {
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, " Enter new character width factor (currently =%7.3f):  ", A.chf);
    put(prompt);
    std::string text;
    if (!pl_read_line(text))
      return input_ended();
    if (read_real(text, A.chf))
      return 0;
  }
}

// The list is printed once, and only the prompt repeats after an answer that is not a whole
// number.
int symbol_type_option()
{
  line("");
  for (const char *s : symbols) {
    put(" ");
    line(s);
  }
  line("");
  for (;;) {
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, " Enter new symbol type (currently =%2d):  ", A.isymb);
    put(prompt);
    std::string text;
    if (!pl_read_line(text))
      return input_ended();
    if (read_int(text, A.isymb))
      return 0;
  }
}

} // namespace

int annot(double size)
{
  // Set on entry and again after an unknown letter, so the menu is not reprinted after each
  // finished option.
  bool show_menu = true;
  for (;;) {
    if (show_menu) {
      line("");
      for (const char *m : menu)
        line(m);
      show_menu = false;
    }
    line("");
    put(" Select option or <return>:  ");
    std::string answer;
    if (!pl_read_line(answer))
      return input_ended();
    // Only the first character counts, so "Line" works like "L", and an answer that starts with a
    // blank leaves the menu just as an empty one does.
    const char option = answer.empty() ? ' ' : answer[0];
    int status = 0;
    switch (option) {
    case ' ':
      return 0;
    case 'C':
    case 'c':
      status = text_option(size, 0);
      break;
    case 'S':
    case 's':
      status = text_option(size, 1);
      break;
    case 'M':
    case 'm':
      status = text_option(size, 2);
      break;
    case 'P':
    case 'p':
      status = symbol_option(size);
      break;
    case 'L':
    case 'l':
      status = line_option(size, false);
      break;
    case 'A':
    case 'a':
      status = line_option(size, true);
      break;
    case 'W':
    case 'w':
      status = width_option();
      break;
    case 'T':
    case 't':
      status = symbol_type_option();
      break;
    default:
      show_menu = true;
      break;
    }
    // A nonzero status means the input ended or no cursor position could be had, and asking for
    // another option would not help. An arrow without length returns 0, so the menu goes on.
    if (status != 0)
      return status;
  }
}
