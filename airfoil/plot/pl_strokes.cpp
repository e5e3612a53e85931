// Stroke tables of the three text fonts and of the point symbols.
//
// Cell geometry (units of 1/64 of the character size): the reference point
// (16, 16) is the lower-left corner of the character on the base line;
// capitals and digits rise to y = 88, lower-case letters without ascenders to
// 64, descenders go down to 0; the advance is 64, so glyphs keep to x = 16..56
// and leave the rest of the cell as spacing. Symbols are centred on (48, 48).
//
// Glyphs are written here as readable pen paths, "M x,y" to move and "D x,y"
// to draw, at most 20 points each; they are packed once, on first use, into
// rows of 20 words pen*10000 + 100*x + y (pen 2 move, 1 draw, 0 end).
// The slanted font is the upright one sheared to the right by 0.144 of the
// height above the base line. The math font has Greek letters and a root
// sign in place of Latin letters; letters without a Greek counterpart and all
// digits and signs are the upright ones, except the blanks listed in
// kMathBlank and its own tilde.
#include "pl_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns pen paths written as text into packed integer rows and hands out pointers to those rows by
// font and character index or by symbol number. The position of a character in PL_CHARS is its row
// number in the text fonts, so the string and the upright glyph list must keep the same order.
// Both lookup functions first call the builder, which fills one static table on the first call and
// returns at once afterwards. Math glyphs are laid over a copy of the upright font, so the fill
// order matters.
const char PL_CHARS[93] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                          "abcdefghijklmnopqrstuvwxyz"
                          "0123456789"
                          ",.;:`\"!?@#$%&|()[]{}<>_+-*=/^~";

namespace
{

// One path per character of PL_CHARS, in that order: 'A' is entry 0, 'a' 26, '0' 52 and the comma
// 62. Adjacent literals join, so a path split over two source lines is still one entry. A lost
// comma between entries would merge two glyphs, shift the later ones and leave the last pointer
// null, which pack would then read.
const char *const kUpright[92] = {
    // A .. Z
    "M16,16 D16,72 D21,83 D28,88 D44,88 D51,83 D56,72 D56,16 M16,50 D56,50",
    "M16,16 D16,88 D46,88 D54,80 D54,60 D46,52 D16,52 M46,52 D56,44 D56,24 D48,16 D16,16",
    "M56,76 D48,86 D40,88 D30,88 D20,82 D16,72 D16,32 D20,22 D30,16 D40,16 D48,18 D56,28",
    "M16,16 D16,88 D40,88 D52,80 D56,66 D56,38 D52,24 D40,16 D16,16",
    "M56,88 D16,88 D16,16 D56,16 M16,52 D44,52",
    "M56,88 D16,88 D16,16 M16,52 D44,52",
    "M56,76 D48,86 D40,88 D30,88 D20,82 D16,72 D16,32 D20,22 D30,16 D44,16 D56,24 D56,48 D40,48",
    "M16,16 D16,88 M56,16 D56,88 M16,52 D56,52",
    "M26,88 D46,88 M36,88 D36,16 M26,16 D46,16",
    "M40,88 D56,88 M50,88 D50,30 D44,18 D34,16 D24,18 D18,28",
    "M16,16 D16,88 M56,88 D16,44 M28,56 D56,16",
    "M16,88 D16,16 D56,16",
    "M16,16 D16,88 D36,52 D56,88 D56,16",
    "M16,16 D16,88 D56,16 D56,88",
    "M30,16 D20,22 D16,34 D16,70 D20,82 D30,88 D42,88 D52,82 D56,70 D56,34 D52,22 D42,16 D30,16",
    "M16,16 D16,88 D46,88 D54,82 D56,72 D56,62 D54,54 D46,48 D16,48",
    "M30,16 D20,22 D16,34 D16,70 D20,82 D30,88 D42,88 D52,82 D56,70 D56,34 D52,22 D42,16 D30,16 "
    "M40,32 D58,10",
    "M16,16 D16,88 D46,88 D54,82 D56,72 D56,62 D54,54 D46,48 D16,48 M36,48 D56,16",
    "M56,78 D48,86 D36,88 D26,88 D18,82 D16,72 D20,62 D30,56 D44,50 D54,42 D56,32 D52,22 D44,16 "
    "D28,16 D18,20 D16,26",
    "M16,88 D56,88 M36,88 D36,16",
    "M16,88 D16,32 D20,22 D30,16 D42,16 D52,22 D56,32 D56,88",
    "M16,88 D36,16 D56,88",
    "M16,88 D24,16 D36,60 D48,16 D56,88",
    "M16,88 D56,16 M16,16 D56,88",
    "M16,88 D36,52 D56,88 M36,52 D36,16",
    "M16,88 D56,88 D16,16 D56,16",
    // a .. z
    "M20,60 D28,64 D44,64 D52,58 D52,16 M52,44 D28,44 D18,38 D16,28 D20,18 D28,16 D42,16 D52,24",
    "M16,88 D16,16 M16,50 D24,60 D34,64 D44,64 D52,58 D56,46 D56,34 D52,22 D44,16 D34,16 D24,20 "
    "D16,30",
    "M54,56 D46,64 D30,64 D20,58 D16,46 D16,34 D20,22 D30,16 D46,16 D54,24",
    "M56,88 D56,16 M56,50 D48,60 D38,64 D28,64 D20,58 D16,46 D16,34 D20,22 D28,16 D38,16 D48,20 "
    "D56,30",
    "M16,40 D56,40 D56,48 D52,58 D42,64 D30,64 D20,58 D16,46 D16,34 D20,22 D30,16 D44,16 D54,22",
    "M52,84 D46,88 D38,88 D32,82 D32,16 M22,64 D46,64",
    "M56,64 D56,8 D50,2 D40,0 D28,0 D20,4 M56,50 D48,60 D38,64 D28,64 D20,58 D16,48 D16,38 D20,28 "
    "D28,22 D38,22 D48,26 D56,36",
    "M16,88 D16,16 M16,50 D26,60 D36,64 D46,64 D54,58 D56,48 D56,16",
    "M36,64 D36,16 M34,78 D38,78 D38,82 D34,82 D34,78",
    "M40,64 D40,6 D34,0 D24,0 M38,78 D42,78 D42,82 D38,82 D38,78",
    "M18,88 D18,16 M52,64 D18,34 M30,44 D54,16",
    "M30,88 D36,88 D36,16 M28,16 D44,16",
    "M16,64 D16,16 M16,52 D22,62 D30,64 D36,58 D36,16 M36,56 D42,62 D50,64 D56,58 D56,16",
    "M16,64 D16,16 M16,50 D26,60 D36,64 D46,64 D54,58 D56,48 D56,16",
    "M30,16 D20,22 D16,34 D16,46 D20,58 D30,64 D42,64 D52,58 D56,46 D56,34 D52,22 D42,16 D30,16",
    "M16,64 D16,0 M16,50 D24,60 D34,64 D44,64 D52,58 D56,46 D56,34 D52,22 D44,16 D34,16 D24,20 "
    "D16,30",
    "M56,64 D56,0 M56,50 D48,60 D38,64 D28,64 D20,58 D16,46 D16,34 D20,22 D28,16 D38,16 D48,20 "
    "D56,30",
    "M18,64 D18,16 M18,44 D26,58 D36,64 D46,64 D54,58",
    "M54,56 D44,64 D28,64 D18,58 D18,48 D26,42 D46,38 D54,32 D54,22 D44,16 D28,16 D16,24",
    "M30,84 D30,24 D36,16 D46,16 D52,20 M20,64 D48,64",
    "M16,64 D16,28 D22,18 D32,16 D42,16 D50,22 D56,30 M56,64 D56,16",
    "M16,64 D36,16 D56,64",
    "M16,64 D26,16 D36,48 D46,16 D56,64",
    "M16,64 D56,16 M16,16 D56,64",
    "M16,64 D36,16 M56,64 D30,2 D24,0 D18,0",
    "M16,64 D56,64 D16,16 D56,16",
    // 0 .. 9
    "M30,16 D20,24 D16,40 D16,64 D20,80 D30,88 D42,88 D52,80 D56,64 D56,40 D52,24 D42,16 D30,16",
    "M26,78 D36,88 D36,16 M26,16 D46,16",
    "M18,76 D24,84 D34,88 D44,88 D52,82 D56,72 D54,62 D46,52 D16,16 D56,16",
    "M18,80 D26,86 D36,88 D46,86 D52,78 D52,66 D46,56 D32,54 M46,54 D54,46 D56,34 D52,22 D44,16 "
    "D30,16 D20,20 D16,28",
    "M46,16 D46,88 D16,36 D56,36",
    "M54,88 D20,88 D18,56 D28,62 D40,62 D52,56 D56,44 D56,32 D52,22 D42,16 D28,16 D18,22",
    "M52,82 D42,88 D32,88 D22,82 D16,68 D16,34 D20,22 D30,16 D42,16 D52,22 D56,34 D56,44 D52,54 "
    "D42,60 D30,60 D20,54 D16,44",
    "M16,88 D56,88 D30,16",
    "M36,56 D24,62 D20,72 D24,82 D36,88 D48,82 D52,72 D48,62 D36,56 D22,50 D16,38 D16,28 D24,18 "
    "D36,16 D48,18 D56,28 D56,38 D50,50 D36,56",
    "M20,22 D30,16 D40,16 D50,22 D56,36 D56,70 D52,82 D42,88 D30,88 D20,82 D16,72 D16,62 D20,52 "
    "D30,46 D42,46 D52,52 D56,62",
    // , . ; : ` " ! ? @ # $ % & | ( ) [ ] { } < > _ + - * = / ^ ~
    "M26,24 D34,24 D34,16 D26,16 D26,24 M34,16 D28,4",
    "M26,24 D34,24 D34,16 D26,16 D26,24",
    "M26,64 D34,64 D34,56 D26,56 D26,64 M26,24 D34,24 D34,16 D26,16 D26,24 M34,16 D28,4",
    "M26,64 D34,64 D34,56 D26,56 D26,64 M26,24 D34,24 D34,16 D26,16 D26,24",
    "M28,88 D38,74",
    "M28,88 D28,72 M42,88 D42,72",
    "M36,88 D36,36 M34,24 D38,24 D38,16 D34,16 D34,24",
    "M18,76 D24,84 D34,88 D44,88 D52,82 D54,72 D50,62 D36,52 D36,38 M34,24 D38,24 D38,16 D34,16 "
    "D34,24",
    "M46,40 D40,34 D32,36 D28,46 D32,54 D40,56 D46,50 D46,34 D52,32 D56,40 D56,62 D48,76 D36,80 "
    "D24,74 D16,60 D16,40 D22,26 D34,18 D48,20",
    "M26,16 D30,88 M42,16 D46,88 M16,40 D56,40 M16,64 D56,64",
    "M54,76 D46,82 D26,82 D18,76 D18,62 D26,56 D46,50 D54,44 D54,28 D46,22 D26,22 D18,28 M36,88 "
    "D36,16",
    "M16,16 D56,88 M20,88 D28,88 D28,76 D20,76 D20,88 M44,28 D52,28 D52,16 D44,16 D44,28",
    "M56,16 D22,70 D22,80 D28,88 D38,88 D44,80 D44,72 D16,42 D16,28 D24,18 D34,16 D44,20 D56,36",
    "M36,92 D36,0",
    "M44,92 D34,80 D28,64 D28,36 D34,20 D44,8",
    "M28,92 D38,80 D44,64 D44,36 D38,20 D28,8",
    "M44,92 D30,92 D30,4 D44,4",
    "M28,92 D42,92 D42,4 D28,4",
    "M46,92 D38,88 D36,80 D36,58 D28,50 D36,42 D36,18 D38,10 D46,6",
    "M26,92 D34,88 D36,80 D36,58 D44,50 D36,42 D36,18 D34,10 D26,6",
    "M56,80 D16,52 D56,24",
    "M16,80 D56,52 D16,24",
    "M16,8 D56,8",
    "M36,68 D36,28 M16,48 D56,48",
    "M16,48 D56,48",
    "M36,72 D36,24 M16,60 D56,36 M16,36 D56,60",
    "M16,56 D56,56 M16,40 D56,40",
    "M16,16 D56,88",
    "M20,68 D36,88 D52,68",
    "M16,76 D22,82 D30,82 D42,74 D50,74 D56,80",
};

// Math font glyphs that differ from the upright ones.
struct MathGlyph {
  // Has to occur in PL_CHARS, because build_tables takes the row number from the strchr result
  // without testing for null.
  char ch;
  const char *path;
};
// The order is free here, since each entry is placed by its character and not by its position. An
// entry replaces the whole upright row in font 2 and leaves fonts 0 and 1 alone.
const MathGlyph kMath[] = {
    {'a', "M56,64 D50,40 D44,24 D36,16 D26,16 D18,22 D16,34 D18,50 D26,62 D36,64 D44,56 D50,36 D56,16"},
    {'b', "M16,0 D16,76 D22,86 D32,88 D42,84 D46,76 D44,66 D34,58 D24,58 M34,58 D46,52 D52,40 D50,26 "
          "D42,18 D30,16 D16,24"},
    {'d', "M48,82 D40,88 D28,88 D22,80 D26,72 D46,60 D54,48 D54,32 D48,20 D36,16 D26,18 D18,28 D18,42 "
          "D26,54 D40,62"},
    {'e', "M54,58 D44,64 D28,64 D20,58 D20,48 D28,42 D42,42 M28,42 D18,36 D16,26 D24,18 D36,16 D48,18 "
          "D56,26"},
    {'g', "M14,56 D20,64 D28,64 D34,56 D40,24 D40,0 M40,24 D56,64"},
    {'l', "M20,88 D28,86 D34,78 D56,16 M40,56 D16,16"},
    {'m', "M18,64 D18,0 M18,30 D24,20 D32,16 D42,16 D50,22 D54,30 M54,64 D54,24 D58,16"},
    {'n', "M16,64 D36,16 D52,48 D54,64"},
    {'p', "M14,56 D22,64 D58,64 M30,64 D28,16 M46,64 D46,22 D52,16"},
    {'q', "M30,16 D20,24 D16,40 D16,64 D20,80 D30,88 D42,88 D52,80 D56,64 D56,40 D52,24 D42,16 D30,16 "
          "M16,52 D56,52"},
    {'r', "M18,0 D18,40 D24,56 D34,64 D44,62 D52,54 D56,42 D54,28 D46,18 D36,16 D26,18 D18,26"},
    {'s', "M58,64 D30,64 D20,58 D16,46 D16,34 D20,22 D30,16 D42,16 D52,22 D56,34 D56,46 D52,56 D42,64"},
    {'t', "M14,56 D22,64 D56,64 M36,64 D34,24 D40,16 D48,16"},
    {'w', "M24,64 D16,48 D16,30 D22,18 D30,16 D36,24 D36,40 M36,24 D42,16 D50,18 D56,30 D56,48 D48,64"},
    {'D', "M16,16 D36,88 D56,16 D16,16"},
    {'F', "M36,88 D36,16 M30,76 D20,70 D16,60 D16,44 D20,34 D30,28 D42,28 D52,34 D56,44 D56,60 D52,70 "
          "D42,76 D30,76"},
    {'G', "M58,80 D58,88 D16,88 D16,16"},
    {'L', "M16,16 D36,88 D56,16"},
    {'P', "M16,16 D16,88 D56,88 D56,16"},
    {'Q', "M30,16 D20,22 D16,34 D16,70 D20,82 D30,88 D42,88 D52,82 D56,70 D56,34 D52,22 D42,16 D30,16 "
          "M28,52 D44,52"},
    {'S', "M56,80 D56,88 D16,88 D38,52 D16,16 D56,16 D56,24"},
    {'R', "M12,48 D20,54 D32,16 D50,96 D64,96"},
    {'~', "M24,80 D29,85 D36,85 D44,79 D51,79 D56,84"},
};
// Characters of the math font that only advance.
const char kMathBlank[] = "ABEK;?@[]";

// The position is the symbol number: 0 is a square, 1 an octagon, 2 a triangle, 3 an upright
// cross. Closed shapes such as the square start at the centre (48, 48) and draw out to the outline
// first, so the centre point stays marked.
const char *const kSymbols[14] = {
    "M48,48 D48,80 D80,80 D80,16 D16,16 D16,80 D48,80",
    "M48,48 D48,80 D64,80 D80,64 D80,32 D64,16 D32,16 D16,32 D16,64 D32,80 D48,80",
    "M48,48 D48,86 D81,28 D15,28 D48,86",
    "M48,85 D48,11 M11,48 D85,48",
    "M21,75 D75,21 M21,21 D75,75",
    "M48,48 D48,82 D82,48 D48,14 D14,48 D48,82",
    "M48,48 D48,68 D81,68 D48,10 D15,68 D48,68",
    "M16,69 D48,48 D48,10 M48,48 D80,69",
    "M48,86 D48,48 D16,27 M48,48 D80,27",
    "M30,78 D66,18 M30,18 D66,78 M14,48 D82,48",
    "M18,66 D78,30 M18,30 D78,66 M48,82 D48,14",
    "M16,80 D80,16 D16,16 D80,80 D16,80",
    "M16,16 D80,80 D80,16 D16,80 D16,16",
    "M48,48 D48,59 D15,59 D69,17 D48,84 D27,17 D81,59 D48,59",
};

// Packed rows: three fonts of 92 characters and the 14 symbols.
struct StrokeTables {
  // Indexed by font, character and point. Callers receive pointers straight into these rows, so
  // the storage has to stay in place for the whole run.
  int text[3][92][20];
  int sym[14][20];
};
StrokeTables g_tables;
bool g_built = false;

// Parses one path into a row of 20 words. With no shear, "M16,16 D16,72" becomes 21616, 11672 and
// then zeros. Points after the twentieth are dropped without a message, and a path of exactly 20
// leaves no 0 word to mark its end.
void pack(const char *path, int *row, double shear)
{
  // Unused words must be 0, the end mark. Clearing also matters when a math glyph replaces a
  // longer upright one: the math 'D' has 4 points and the upright 'D' 9, so without this the last
  // 5 old strokes would still be drawn.
  std::memset(row, 0, 20 * sizeof(int));
  int k = 0;
  const char *p = path;
  while (*p != '\0' && k < 20) {
    while (*p == ' ')
      ++p;
    // Blanks at the end of a path lead here. Without this test the terminator would be taken for a
    // draw command and the parser would step past the end of the string.
    if (*p == '\0')
      break;
    // Only 'M' lifts the pen; any other letter counts as a draw.
    const int pen = (*p == 'M') ? 2 : 1;
    ++p;
    char *end = nullptr;
    long ix = std::strtol(p, &end, 10);
    p = end + 1; // the comma
    long iy = std::strtol(p, &end, 10);
    p = end;
    // The shift grows with the distance from the base line at y = 16, where it is zero. With
    // 0.144, the point 16,88 gets 16 + 10.368 and is stored as x = 26, while 16,0 below the line
    // moves left to 14.
    if (shear != 0.0)
      ix = std::lround(ix + shear * (iy - 16));
    // x has two decimal digits in the packed word. A drawn point at 100,16 would give 20016, which
    // reads as a move to 0,16. y is not limited here, so the paths themselves must keep it within
    // 0..99; the largest in these tables is 96.
    ix = ix < 0 ? 0 : (ix > 99 ? 99 : ix);
    row[k++] = pen * 10000 + 100 * static_cast<int>(ix) + static_cast<int>(iy);
  }
}

// Fills all rows on the first call. Later calls change nothing, so row pointers already handed out
// keep showing the same strokes.
void build_tables()
{
  if (g_built)
    return;
  g_built = true;
  for (int i = 0; i < 92; ++i) {
    pack(kUpright[i], g_tables.text[0][i], 0.0);
    pack(kUpright[i], g_tables.text[1][i], 0.144);
    // Font 2 starts as a full upright copy, which gives it the digits, signs and letters that have
    // no math glyph. This has to come before the two loops that follow, or it would overwrite
    // their work.
    pack(kUpright[i], g_tables.text[2][i], 0.0);
  }
  // The pointer difference is the character's index: 'a' gives 26, so its math path goes to row 26
  // of font 2.
  for (const MathGlyph &g : kMath)
    pack(g.path, g_tables.text[2][std::strchr(PL_CHARS, g.ch) - PL_CHARS], 0.0);
  // A row of zeros ends at its first word, so these characters have no strokes. As with the math
  // glyphs, each one must occur in PL_CHARS.
  for (const char *c = kMathBlank; *c != '\0'; ++c)
    std::memset(g_tables.text[2][std::strchr(PL_CHARS, *c) - PL_CHARS], 0, 20 * sizeof(int));
  for (int i = 0; i < 14; ++i)
    pack(kSymbols[i], g_tables.sym[i], 0.0);
}

} // namespace

// Returns a row of 20 words inside the static table, which the caller must not free. An unknown
// font number, such as -1 or 3, falls back to the upright font, but index is used as given and
// must already be within 0..91.
const int *pl_text_strokes(int font, int index)
{
  build_tables();
  return g_tables.text[font < 0 || font > 2 ? 0 : font][index];
}

// Works like pl_text_strokes for the symbol rows. isym is not checked, so the caller has to keep
// it within 0..13.
const int *pl_symbol_strokes(int isym)
{
  build_tables();
  return g_tables.sym[isym];
}
