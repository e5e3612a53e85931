// Terminal questions, line parsing, the comment-skipping line reader and the
// number formats of the case files.

#include "af_prompt.h"
#include "af_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A value is set flush right in a field of the given width, and one that can't fit fills the field
// with asterisks: 12345.0 with two decimals needs eight characters and gets six stars. A fraction
// may give up its leading zero first, so 0.5 in four columns still prints as .500.
TEST(NumberFormats, FixedColumns)
{
  // The exponent form keeps its mantissa between 0.1 and 1, so 6.0e6 prints as 0.600E+07. Rounding
  // can push the mantissa up to 1.000, which must then be shifted again: 9.9996 becomes 0.100E+02.
  // A three-digit exponent takes the place of the letter E, as in 0.100-119.
  const struct {
    std::string got, want;
  } cases[] = {
      {af_fmt_i(3, 3), "  3"},
      {af_fmt_i(-12, 5), "  -12"},
      {af_fmt_i(1000, 3), "***"},
      {af_fmt_f(0.5, 10, 5), "   0.50000"},
      {af_fmt_f(-1.0, 8, 3), "  -1.000"},
      {af_fmt_f(2.0, 10, 5), "   2.00000"},
      {af_fmt_f(0.98, 8, 3), "   0.980"},
      {af_fmt_f(0.5, 4, 3), ".500"},
      {af_fmt_f(12345.0, 6, 2), "******"},
      {af_fmt_e(6.0e6, 12, 3), "   0.600E+07"},
      {af_fmt_e(0.0, 12, 3), "   0.000E+00"},
      {af_fmt_e(1.0, 12, 3), "   0.100E+01"},
      {af_fmt_e(-2.5e-3, 12, 3), "  -0.250E-02"},
      {af_fmt_e(9.9996, 12, 3), "   0.100E+02"},
      {af_fmt_e(1.0e-120, 12, 3), "   0.100-119"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want);
}

// The reads share one array, so what a call leaves alone still holds the value of an earlier call.
// The order of the calls matters to the checks.
TEST(FreeFormatRead, ValuesNullsRepeatsAndErrors)
{
  // The value -1 occurs in none of the texts read into r, so finding it afterwards proves that an
  // item was left alone.
  double r[4] = {-1, -1, -1, -1};
  EXPECT_EQ(af_list_read("1.0,,3.0", r, 3), AF_OK);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[1], -1.0) << "a null value leaves its target";
  EXPECT_EQ(r[2], 3.0);
  // The repeat 2*4.5 fills two targets, and D is taken as an exponent letter, so 1D2 is 100.
  EXPECT_EQ(af_list_read(" 2*4.5 1D2", r, 3), AF_OK);
  EXPECT_EQ(r[0], 4.5);
  EXPECT_EQ(r[1], 4.5);
  EXPECT_EQ(r[2], 100.0);
  // The previous read left 4.5 here; the marker is put back so that the slash can be seen to spare
  // it.
  r[1] = -1;
  EXPECT_EQ(af_list_read("7 / 8", r, 3), AF_OK);
  EXPECT_EQ(r[0], 7.0);
  EXPECT_EQ(r[1], -1.0) << "a slash ends the read";
  EXPECT_EQ(af_list_read("1 2", r, 3), AF_STOP) << "past the last value";
  EXPECT_EQ(af_list_read("1 x", r, 2), AF_STOP);
  // An exponent letter without digits makes the whole item bad; the .5 before it is not accepted
  // on its own.
  EXPECT_EQ(af_list_read(".5e", r, 1), AF_STOP);
  EXPECT_EQ(af_list_read("nan", r, 1), AF_STOP);
  int32_t i[2] = {0, 0};
  EXPECT_EQ(af_list_read("3 -4", i, 2), AF_OK);
  EXPECT_EQ(i[1], -4);
  EXPECT_EQ(af_list_read("2.0", i, 1), AF_STOP) << "an integer takes no point";
  // The number is well formed but exceeds 2147483647, the largest 32-bit integer, and must be
  // refused rather than wrapped.
  EXPECT_EQ(af_list_read("99999999999", i, 1), AF_STOP);
  // A line of a file with CR LF ends, or such lines joined into a record.
  EXPECT_EQ(af_list_read("5 6\r", i, 2), AF_OK);
  EXPECT_EQ(i[1], 6);
  // Here a carriage return also stands between two items and has to act as a blank.
  EXPECT_EQ(af_list_read(" 7\r 8\r", i, 2), AF_OK);
  EXPECT_EQ(i[0], 7);
  EXPECT_EQ(i[1], 8);
  // The carriage return doesn't count as a third item, nor as a null value for it.
  EXPECT_EQ(af_list_read("1 2\r", r, 3), AF_STOP) << "past the last value";
}

// Free format takes a comma for a separator: a number written with a
// decimal comma on a line of blank-separated items is found and named, as
// is the first item that is no number of its kind and an item after the
// values a record holds.
TEST(FreeFormatRead, NumbersReadWholeOrRefused)
{
  const std::string comma = " (a number takes a decimal point; a comma separates two numbers)";
  // Each letter of kinds gives the kind of one item, r for real and i for integer, and the last
  // letter serves for the items beyond it. With "iir" the third, fourth and fifth items are real.
  // In "2*3 4.5" with "iri" the repeat uses up i and r, so 4.5 meets the second i and is refused.
  const struct {
    const char *text;
    const char *kinds;
    const char *item;    // af_decimal_comma_item
    std::string refusal; // af_number_refusal
  } cases[] = {
      {"0,2 0,8 0,0001", "r", "0,2", "a decimal comma in 0,2" + comma},
      {"   0.15000   0.00000   4,50000", "r", "4,50000", "a decimal comma in 4,50000" + comma},
      {"1 2,5\r", "r", "2,5", "a decimal comma in 2,5" + comma},
      {" 42, 1.0, 0,75, , 0.002", "r", "0,75", "a decimal comma in 0,75" + comma},
      {"3,4,5,7", "i", "", ""}, // one item: the commas separate numbers
      {"3, 4, 5", "i", "", ""},
      {"0.0, 0.0, 1.0", "r", "", ""},
      {"1.0,,3.0 2*4.5 1D2 / x", "r", "", ""}, // nulls, a repeat, a slash ending the read
      {"", "r", "", ""},
      {"1 2 x", "r", "", "x: no number"},
      {"23.5", "i", "", "23.5: no whole number"},
      {"3 2 0.0924 -0.0 0.0", "iir", "", ""},
      {"3 2.5 0.0924", "iir", "", "2.5: no whole number"},
      {"2*3 4.5", "iri", "", "4.5: no whole number"}, // a repeat counts its items
      {"0.5 nan", "r", "", "nan: no number"},
      {"1 1e999", "r", "", "1e999: no number"},
      {"-2*1", "i", "", "-2*1: no number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The item is empty both for a clean text and for one refused on other grounds, such as "1 2
    // x"; the refusal text tells these apart.
    EXPECT_EQ(af_decimal_comma_item(c.text), c.item);
    EXPECT_EQ(af_number_refusal(c.text, c.kinds), c.refusal);
  }
  // Here n is the number of values the record holds, and after tells whether an item is left over.
  // Text behind an exclamation mark, a bar or a slash is no item. In "0,4" with n = 1 the read
  // takes 0 and the 4 is left over, which is how a decimal comma shows up in a short record.
  const struct {
    const char *text;
    int n;
    bool after;
    const char *item;
  } records[] = {
      {"0.4 0.8 1.0", 3, false, ""},
      {" 999.0 0.4 0.8 0.0001", 3, true, "0.0001"},
      {"0.85  ! X-spacing", 1, false, ""},
      {"0.85 | X-spacing", 1, false, ""},
      {"0.4 0.8 1.0 / a slash ends the record", 3, false, ""},
      {"0,4", 1, true, "4"},
      {"1 2 3 2*7", 3, true, "2*7"},
  };
  for (const auto &r : records) {
    SCOPED_TRACE(r.text);
    double v[6] = {};
    // The values have to be read first, since af_item_after is handed the array they were read
    // into.
    ASSERT_EQ(af_list_read(r.text, v, r.n), AF_OK);
    // The old content shows that a found item replaces the string; when nothing follows, the
    // string is not checked.
    std::string item = "stale";
    EXPECT_EQ(af_item_after(r.text, v, r.n, item), r.after);
    if (r.after) {
      EXPECT_EQ(item, r.item);
    }
  }
  // The same question for integers: two counts are wanted, so the 0 in "2 1 0" is the item left
  // over.
  int32_t counts[2] = {};
  std::string item;
  EXPECT_TRUE(af_item_after("2 1 0", counts, 2, item));
  EXPECT_EQ(item, "0");
  EXPECT_FALSE(af_item_after("2 1", counts, 2, item));
}

// The field parsers: counts, comments, nulls, failures.
TEST(LineParsers, GetintAndGetflt)
{
  int32_t iv[5] = {9, 9, 9, 9, 9};
  // The count goes both ways: on entry it is the number of values wanted, on return the number
  // read. It has to be set again before a call that wants a different number.
  int n = 5;
  bool fail = true;
  // Five values are wanted and two stand before the comment. The short line is no failure, and the
  // targets beyond the second keep their 9.
  getint("3 4 ! a comment", iv, n, fail);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(fail);
  EXPECT_EQ(iv[0], 3);
  EXPECT_EQ(iv[1], 4);
  EXPECT_EQ(iv[2], 9);

  // The -7 stands where the text has a null value. It must survive, and the null still counts, so
  // n comes back as 3.
  double rv[4] = {0, -7, 0, 0};
  n = 3;
  getflt("1.0,,3.0", rv, n, fail);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(fail);
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], -7.0);
  EXPECT_EQ(rv[2], 3.0);

  // A bar does not start a comment for this parser. With two values wanted the read is done before
  // it gets there; with three wanted it runs into the bar, fails and returns a count of 0.
  n = 2;
  getflt("1.5 2.5 | NAME1 NAME2", rv, n, fail);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(fail);
  EXPECT_EQ(rv[1], 2.5);
  n = 3;
  getflt("1.5 2.5 | NAME1 NAME2", rv, n, fail);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(fail);

  // A count of zero or less on entry asks for as many values as the line has fields. A positive
  // count is an upper limit, so "5 6 7" gives two values for 2 and "5,6,7" gives three for 5.
  const struct {
    const char *text;
    int n_in, n_out;
    bool fail;
  } table[] = {
      {"5 6 7", 0, 3, false},
      {"5 6 7", -1, 3, false},
      {"5 6 7", 2, 2, false},
      {"5,6,7", 5, 3, false},
      {"", 4, 0, false},
      {"   ", 4, 0, false},
      {"! only a comment", 4, 0, false},
      {"5\t6", 0, 2, false},
      {"5 x", 0, 0, true},
      {"1.5", 1, 0, true},
      // The count is the number of values read, repeats expanded: a slash
      // ends the read, a repeat gives as many values as it stands for.
      {"2*7 8", 5, 3, false},
      {"2*7 8", 2, 2, false},
      {"1 / 2 3", 5, 1, false},
      {"1 / 2 3", 0, 1, false},
      {"3*4", 8, 3, false},
      {"3*4", 0, 1, false}, // without a count, one value per field
      {"1,,3", 5, 3, false},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.text);
    // Eight elements cover the largest count asked for in the table, that of "3*4".
    int32_t v[8] = {};
    int k = c.n_in;
    getint(c.text, v, k, fail);
    EXPECT_EQ(k, c.n_out);
    EXPECT_EQ(fail, c.fail);
  }
  // Without tab conversion a tab neither starts nor ends a field.
  int32_t v[3] = {};
  n = 0;
  // The same text gives two values through getint, as the table shows.
  getint1("5\t6", v, n, fail);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(v[0], 5);
  double w[3] = {};
  n = 0;
  getflt1("1.0 2.0", w, n, fail);
  EXPECT_EQ(n, 2);
}

TEST(LineParsers, StripAndUpperCase)
{
  // Three leading and two trailing blanks go, the one inside stays, and nch becomes the length of
  // what is left. The text is compared over nch characters alone.
  std::string s = "   abc def  ";
  int nch = -1;
  strip(s, nch);
  EXPECT_EQ(nch, 7);
  EXPECT_EQ(s.substr(0, 7), "abc def");
  std::string blank = "    ";
  strip(blank, nch);
  EXPECT_EQ(nch, 0);
  std::string t = "Smooth 3x";
  lc2uc(t);
  EXPECT_EQ(t, "SMOOTH 3X");
}

// The line comes back with its leading blanks removed but its comment still attached, and nch
// tells how many characters stand before the comment. A caller that parses the line has to cut it
// at nch.
TEST(LineReader, SkipsCommentsAndBlankLinesAndCutsAtComments)
{
  write_file(scratch("rdline.txt"),
             "! heading\n# another\n\n    \n   1 2 3 | codes\nA!B\n  x ! note\n!\nlast");
  ASSERT_EQ(af_open_unit(4, scratch("rdline.txt"), "r"), AF_OK);
  std::string line;
  int nch = 0, nread = 0;
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "1 2 3 | codes");
  // The six characters are "1 2 3" and the blank before the bar, so nch may include trailing
  // blanks.
  EXPECT_EQ(nch, 6);
  // The count covers skipped lines too: a heading, a second comment and two blank lines come
  // before this one.
  EXPECT_EQ(nread, 5);
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "A!B");
  EXPECT_EQ(nch, 1);
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "x ! note");
  EXPECT_EQ(nch, 2);
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(nread, 9);
  EXPECT_EQ(rdline(4, line, nch, nread), AF_END_OF_INPUT);
  EXPECT_EQ(line.substr(0, 3), "EOF");
  EXPECT_EQ(rdline(4, line, nch, nread), AF_END_OF_INPUT) << "the end stays the end";
  af_close_unit(4);
  // A closed unit is an error and not an end of input, and the line text differs as well: ERR
  // instead of EOF.
  EXPECT_EQ(rdline(4, line, nch, nread), AF_STOP);
  EXPECT_EQ(line.substr(0, 3), "ERR");
}

// A file written with CR LF line ends reads as the same file with LF ends
// (a carriage return inside a line stays); a line of nothing but blanks and
// tabs is blank.
TEST(LineReader, CrLfEndsALineAndBlanksAndTabsMakeABlankLine)
{
  // The file has eight lines. The first two and the sixth hold only blanks and tabs, with or
  // without a carriage return, the third is a comment, and the eighth is a lone tab.
  write_file(scratch("rdline-crlf.txt"), "\t\n \t \r\n# note\r\n  1 2 | codes\r\nA\rB\r\n\t\r\nlast\r\n\t\n");
  ASSERT_EQ(af_open_unit(4, scratch("rdline-crlf.txt"), "r"), AF_OK);
  std::string line;
  int nch = 0, nread = 0;
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "1 2 | codes");
  EXPECT_EQ(nch, 4);
  EXPECT_EQ(nread, 4);
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "A\rB");
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(nch, 4);
  EXPECT_EQ(nread, 7);
  EXPECT_EQ(rdline(4, line, nch, nread), AF_END_OF_INPUT);
  // The blank last line is counted although no text came from it.
  EXPECT_EQ(nread, 8);
  af_close_unit(4);
}

// A UTF-8 byte-order mark that begins the file belongs to no line, also
// when the file is read again from its start; anywhere else it stays.
TEST(LineReader, AByteOrderMarkAtTheStartIsDropped)
{
  const std::string mark = "\xEF\xBB\xBF";
  // If the first mark stayed, the heading would no longer begin with # and would be returned as
  // data. The mark before x is kept, because it doesn't begin the file.
  write_file(scratch("rdline-bom.txt"), mark + "# heading\n" + mark + "x\n");
  ASSERT_EQ(af_open_unit(4, scratch("rdline-bom.txt"), "r"), AF_OK);
  std::string line;
  int nch = 0, nread = 0;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(rdline(4, line, nch, nread), AF_OK) << pass;
    EXPECT_EQ(line, mark + "x") << pass;
    EXPECT_EQ(nread, 2) << pass;
    std::rewind(af_unit(4));
    // The line count belongs to the caller and must go back to zero together with the file
    // position, or the second pass would not end at 2.
    nread = 0;
  }
  af_close_unit(4);
  write_file(scratch("rdline-bom1.txt"), mark + "1 2\r\n");
  ASSERT_EQ(af_open_unit(4, scratch("rdline-bom1.txt"), "r"), AF_OK);
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  // Mark and carriage return are both gone, so nch counts just the three characters of the
  // numbers.
  EXPECT_EQ(line, "1 2");
  EXPECT_EQ(nch, 3);
  af_close_unit(4);
  // A file of the mark alone holds no line.
  write_file(scratch("rdline-bom2.txt"), mark);
  ASSERT_EQ(af_open_unit(4, scratch("rdline-bom2.txt"), "r"), AF_OK);
  EXPECT_EQ(rdline(4, line, nch, nread), AF_END_OF_INPUT);
  af_close_unit(4);
}

TEST(LineReader, LongLinesAreNotCut)
{
  std::string codes;
  // The numbers 1 to 65 in three columns each make a line of 195 characters; none fills its field,
  // so a blank separates them all.
  for (int k = 1; k <= 65; ++k)
    codes += af_fmt_i(k, 3);
  write_file(scratch("rdline-long.txt"), codes + "\n");
  ASSERT_EQ(af_open_unit(4, scratch("rdline-long.txt"), "r"), AF_OK);
  std::string line;
  int nch = 0, nread = 0;
  ASSERT_EQ(rdline(4, line, nch, nread), AF_OK);
  af_close_unit(4);
  int32_t v[65];
  int n = 65;
  bool fail = true;
  getint(line.substr(0, static_cast<std::size_t>(nch)), v, n, fail);
  EXPECT_EQ(n, 65);
  // The last value shows that the tail of the line arrived, not merely that enough items were
  // found.
  EXPECT_EQ(v[64], 65);
}

TEST(Questions, PromptsAndAnswers)
{
  {
    // Three lines are used up but the prompt appears twice: abc is refused and the question put
    // again, while the blank line is passed over in silence.
    Terminal term("abc\n\n  7\n");
    int32_t ival = 3;
    // The caret ends the prompt, so the text behind it is not shown.
    EXPECT_EQ(aski("Number of iterations^ (extra)", ival), AF_OK);
    EXPECT_EQ(ival, 7);
    EXPECT_EQ(term.output(), "\nNumber of iterations   i>  \nNumber of iterations   i>  ")
        << "a malformed answer asks again; a blank line waits";
  }
  {
    Terminal term("2.5e-1\n");
    double r = 0;
    EXPECT_EQ(askr("Factor", r), AF_OK);
    EXPECT_EQ(r, 0.25);
    EXPECT_EQ(term.output(), "\nFactor   r>  ");
  }
  {
    Terminal term("/\n");
    double r = 1.5;
    EXPECT_EQ(askr("Factor", r), AF_OK);
    EXPECT_EQ(r, 1.5) << "a slash keeps the value";
  }
  {
    // An answer that is neither yes nor no brings the question back, and the capital Y counts as
    // yes.
    Terminal term("maybe\nY\n");
    bool yes = false;
    EXPECT_EQ(askl("Write file^", yes), AF_OK);
    EXPECT_TRUE(yes);
    EXPECT_EQ(term.output(), "\nWrite file y/n>  \nWrite file y/n>  ");
  }
  {
    Terminal term("n\n");
    bool yes = true;
    EXPECT_EQ(askl("Again", yes), AF_OK);
    EXPECT_FALSE(yes);
  }
  {
    Terminal term("  naca 0012 \n");
    std::string s;
    EXPECT_EQ(asks("Name", s), AF_OK);
    // A string answer is kept with its leading and trailing blanks; stripping is left to the
    // caller.
    EXPECT_EQ(s, "  naca 0012 ");
    EXPECT_EQ(term.output(), "\nName   s>  ");
  }
  {
    Terminal term("quit now\n");
    std::string c;
    EXPECT_EQ(askc("Command", c), AF_OK);
    EXPECT_EQ(c, "QUIT");
  }
}

TEST(Questions, CommandWithArguments)
{
  // The command is at most four leading letters in upper case. The surplus "th" of smooth lands in
  // neither part, and a digit, sign or comma right behind the letters already begins the
  // arguments. A line that starts with a digit has no command word, and both results get the whole
  // line.
  const struct {
    const char *line, *comand, *cargs;
  } cases[] = {
      {"smooth 50", "SMOO", "50"},
      {"ab 12", "AB", "12"},
      {"  zoom-1.5", "ZOOM", "-1.5"},
      {"12 5", "12 5", "12 5"},
      {"q", "Q", ""},
      {"pl,3", "PL", ",3"},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    Terminal term(std::string(c.line) + "\n");
    // The old texts show that an empty line clears both results, unlike the end of the input.
    std::string comand = "old", cargs = "old";
    EXPECT_EQ(askc2("Menu", comand, cargs), AF_OK);
    EXPECT_EQ(comand, c.comand);
    EXPECT_EQ(cargs, c.cargs);
    EXPECT_EQ(term.output(), "\nMenu   c>  ");
  }
}

// At the end of the input every question returns at once, keeping its
// answer, with a status the caller can test.
TEST(Questions, EndOfInputReturnsTheDefault)
{
  // The three inputs reach the end in different ways: at once, after blank lines, and after an
  // answer that was refused and asked for again.
  for (const char *input : {"", "\n\n  \n", "no number\n"}) {
    SCOPED_TRACE(input);
    Terminal term(input);
    int32_t i = 4;
    EXPECT_EQ(aski("Iterations", i), AF_END_OF_INPUT);
    EXPECT_EQ(i, 4);
  }
  Terminal term("");
  double r = 2.0;
  bool l = true;
  std::string s = "keep", c = "KEEP", a = "args";
  EXPECT_EQ(askr("r", r), AF_END_OF_INPUT);
  EXPECT_EQ(askl("l", l), AF_END_OF_INPUT);
  EXPECT_EQ(asks("s", s), AF_END_OF_INPUT);
  EXPECT_EQ(askc("c", c), AF_END_OF_INPUT);
  EXPECT_EQ(askc2("c2", c, a), AF_END_OF_INPUT);
  EXPECT_EQ(r, 2.0);
  EXPECT_TRUE(l);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(c, "KEEP");
  EXPECT_EQ(a, "args");
  int32_t iv[2] = {1, 2};
  // The flag starts as false, so the check below proves that the end of the input sets it.
  bool fail = false;
  EXPECT_EQ(readi(2, iv, fail), AF_END_OF_INPUT);
  EXPECT_TRUE(fail);
  EXPECT_EQ(iv[1], 2);
}

TEST(Questions, AnswerNeverLoopsOnABadTail)
{
  Terminal term("x\nmaybe\nz\n"); // askl asks three times, then meets the end
  bool l = false;
  EXPECT_EQ(askl("Go", l), AF_END_OF_INPUT);
  EXPECT_FALSE(l);
}

TEST(TerminalLines, ReadiAndReadr)
{
  // The four lines are used up in order, one by each call, the empty one included.
  Terminal term("4 5\nab\n\n1.5,,2.5\n");
  int32_t iv[3] = {1, 2, 3};
  bool fail = true;
  // Two values for three targets are enough: the call succeeds and the third target keeps its 3.
  EXPECT_EQ(readi(3, iv, fail), AF_OK);
  EXPECT_FALSE(fail);
  EXPECT_EQ(iv[0], 4);
  EXPECT_EQ(iv[1], 5);
  EXPECT_EQ(iv[2], 3);
  // The status is still AF_OK for a malformed line; the fail flag alone reports it, so a caller
  // has to test both.
  EXPECT_EQ(readi(3, iv, fail), AF_OK);
  EXPECT_TRUE(fail);
  EXPECT_EQ(iv[0], 4) << "a bad line changes nothing";
  double rv[3] = {7, 8, 9};
  // Unlike the single questions, this read takes an empty line as a complete answer with no values
  // instead of waiting for the next one.
  EXPECT_EQ(readr(3, rv, fail), AF_OK);
  EXPECT_FALSE(fail);
  EXPECT_EQ(rv[0], 7.0) << "an empty line changes nothing";
  EXPECT_EQ(readr(3, rv, fail), AF_OK);
  EXPECT_EQ(rv[0], 1.5);
  EXPECT_EQ(rv[1], 8.0);
  EXPECT_EQ(rv[2], 2.5);
  EXPECT_EQ(term.output(), "") << "no prompt of their own";
}

TEST(CommandLine, Getarg0)
{
  const char *argv[] = {"kadu", "naca", "+5"};
  af_set_args(3, argv);
  std::string a = "x";
  getarg0(0, a);
  EXPECT_EQ(a, "kadu");
  getarg0(1, a);
  EXPECT_EQ(a, "naca");
  getarg0(2, a);
  EXPECT_EQ(a, "+5");
  // Index 0 is the program name, so three arguments end at index 2. An index outside the range
  // gives an empty string and does not leave the old text in place.
  getarg0(3, a);
  EXPECT_EQ(a, "");
  getarg0(-1, a);
  EXPECT_EQ(a, "");
  af_set_args(0, nullptr);
  getarg0(1, a);
  EXPECT_EQ(a, "");
}

} // namespace
