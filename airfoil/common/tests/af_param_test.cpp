// Parameter file: the writer's columns, writer-to-reader round trips, and the
// reader on hand-edited files.

#include "af_param.h"
#include "af_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

// The parameter set behind data file kadu.sample: WriterColumnsAreExact compares the written text
// with that file byte for byte, so a value changed here needs the same change there. Members not
// set here keep the defaults of MsParams, and they show in the file too.
MsParams sample()
{
  MsParams p;
  p.NVAR = 3;
  p.IGVAR[0] = 3;
  p.IGVAR[1] = 4;
  p.IGVAR[2] = 5;
  p.NCON = 3;
  p.IGCON[0] = 3;
  p.IGCON[1] = 4;
  p.IGCON[2] = 5;
  p.MACHin = 0.5;
  p.CLIFin = 0.0;
  p.ALFAin = 2.0 * AF_DEGREE;
  p.ISMOM = 1;
  p.IFFBC = 2;
  p.REYNin = 0.0;
  p.ACRIT = 9.0;
  p.KTRTYP = 1;
  p.XTR[0] = p.XTR[1] = 1.0;
  p.MCRIT = 0.98;
  p.MUCON = -1.0;
  return p;
}

// Reads through unit 2 with the full code capacity NGLX. The return value tells whether reading
// stopped, while error reports a line that could not be parsed in a file that was otherwise read,
// so callers look at both.
int read_params(const std::string &path, MsParams &p, bool &error, int nbl = 1)
{
  return msread(2, path, error, NGLX, nbl, p);
}

// Compares two sets as far as the printed decimals can carry them: real values get about half a
// unit of their last printed digit, integers must be equal.
void expect_same(const MsParams &a, const MsParams &b)
{
  // The counts are asserted first because they bound the loops below. A failed ASSERT leaves this
  // helper only, and the calling test goes on.
  ASSERT_EQ(a.NVAR, b.NVAR);
  ASSERT_EQ(a.NCON, b.NCON);
  for (int k = 0; k < a.NVAR; ++k)
    EXPECT_EQ(a.IGVAR[k], b.IGVAR[k]);
  for (int k = 0; k < a.NCON; ++k)
    EXPECT_EQ(a.IGCON[k], b.IGCON[k]);
  EXPECT_NEAR(a.MACHin, b.MACHin, 5e-6);
  EXPECT_NEAR(a.CLIFin, b.CLIFin, 5e-6);
  // The file holds degrees, so the angle is divided back before the tolerance of 5e-6 in the
  // printed value applies.
  EXPECT_NEAR(a.ALFAin / AF_DEGREE, b.ALFAin / AF_DEGREE, 5e-6);
  EXPECT_EQ(a.ISMOM, b.ISMOM);
  EXPECT_EQ(a.IFFBC, b.IFFBC);
  EXPECT_NEAR(a.DOUXin, b.DOUXin, 5e-5);
  EXPECT_NEAR(a.DOUYin, b.DOUYin, 5e-5);
  EXPECT_NEAR(a.SRCEin, b.SRCEin, 5e-5);
  // The tolerance is relative since REYNin is printed as three digits and an exponent. Test values
  // should need no more digits: 1.234e6 would be written 0.123E+07 and come back 4000 off, against
  // 617 allowed. A value of zero must return as exactly zero.
  EXPECT_NEAR(a.REYNin, b.REYNin, 5e-4 * std::fabs(a.REYNin));
  EXPECT_NEAR(a.ACRIT, b.ACRIT, 5e-4);
  EXPECT_EQ(a.KTRTYP, b.KTRTYP);
  EXPECT_NEAR(a.XTR[0], b.XTR[0], 5e-5);
  EXPECT_NEAR(a.XTR[1], b.XTR[1], 5e-5);
  EXPECT_NEAR(a.MCRIT, b.MCRIT, 5e-4);
  EXPECT_NEAR(a.MUCON, b.MUCON, 5e-4);
  EXPECT_EQ(a.ISMOVE, b.ISMOVE);
  EXPECT_EQ(a.ISPRES, b.ISPRES);
  EXPECT_EQ(a.NMODN, b.NMODN);
  EXPECT_EQ(a.NPOSN, b.NPOSN);
  EXPECT_EQ(a.ISDELH, b.ISDELH);
  EXPECT_NEAR(a.XCDELH, b.XCDELH, 5e-6);
  EXPECT_NEAR(a.PTRHin, b.PTRHin, 5e-6);
  EXPECT_NEAR(a.ETAH, b.ETAH, 5e-6);
}

TEST(ParameterFile, WriterColumnsAreExact)
{
  ASSERT_EQ(mswrit(2, scratch("kadu.columns"), 1, sample()), AF_OK);
  EXPECT_EQ(read_file(scratch("kadu.columns")), read_file(data_path("kadu.sample")));
  // The writer has to close the unit it opened, or the next call on unit 2 would find it taken.
  EXPECT_EQ(af_unit(2), nullptr);

  // The second set switches on the actuator disk, which adds the tenth line, and gives REYNin and
  // the counts values that show their columns.
  MsParams p = sample();
  p.REYNin = 6.0e6;
  p.ISDELH = 1;
  p.XCDELH = 0.5;
  p.PTRHin = 1.1;
  p.ETAH = 0.9;
  p.NMODN = 2;
  p.NPOSN = 1;
  ASSERT_EQ(mswrit(2, scratch("kadu.columns"), 1, p), AF_OK);
  const std::string text = read_file(scratch("kadu.columns"));
  // The line breaks at both ends of the searched text make it match a whole line, so a shifted
  // column or a stray trailing character fails.
  EXPECT_NE(text.find("\n   0.600E+07   9.000     1      | REYNin ACRIT [ KTRTYP ]\n"), std::string::npos);
  EXPECT_NE(text.find("\n    2    1                      | NMODN   NPOSN \n"), std::string::npos);
  EXPECT_NE(text.find("\n  1  0.50000  1.10000  0.90000  | ISDELH  XCDELH  PTRHin ETAH\n"),
            std::string::npos);
  // The comment bar sits in column 33 on every line from 3 on.
  std::size_t start = 0;
  int line = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ++line;
    if (line >= 3) {
      // find counts from 0, so 32 is column 33. A line without a bar gives npos and fails as well.
      EXPECT_EQ(text.substr(start, end - start).find('|'), 32u) << "line " << line;
    }
    if (line == 6) {
      EXPECT_EQ(end - start, 80u);
    }
    start = end + 1;
  }
  // Nine lines are written without a disk, and ISDELH = 1 adds the tenth.
  EXPECT_EQ(line, 10);
}

TEST(ParameterFile, ActuatorDiskLineOnlyForAValidSide)
{
  // With one element the sides are 1 and 2: 0 means no disk, 3 lies just past the last side and -1
  // below the first. The writer drops the line for these and still returns AF_OK.
  for (int isdelh : {0, 3, -1}) {
    MsParams p = sample();
    p.ISDELH = isdelh;
    ASSERT_EQ(mswrit(2, scratch("kadu.disk"), 1, p), AF_OK);
    EXPECT_EQ(read_file(scratch("kadu.disk")).find("ISDELH"), std::string::npos) << isdelh;
  }
}

// Writes a set, reads it into a fresh one and compares the two. Each case changes its own copy of
// the sample, so no case depends on the one before it.
TEST(ParameterFile, WriterToReaderRoundTrips)
{
  const struct {
    const char *name;
    std::function<void(MsParams &)> change;
  } cases[] = {
      {"sample", [](MsParams &) {}},
      {"no variables, no constraints", [](MsParams &p) { p.NVAR = p.NCON = 0; }},
      {"no variables", [](MsParams &p) { p.NVAR = 0; }},
      {"no constraints", [](MsParams &p) { p.NCON = 0; }},
      {"everything set",
       [](MsParams &p) {
         // Reals that share a line differ from each other, so two fields exchanged between writer
         // and reader would show. No value has more decimals than its field prints; 0.0625, for
         // one, needs all four.
         p.MACHin = 0.734;
         p.CLIFin = 0.824;
         p.ALFAin = -2.31 * AF_DEGREE;
         p.ISMOM = 4;
         p.IFFBC = 5;
         p.DOUXin = 0.25;
         p.DOUYin = -0.125;
         p.SRCEin = 0.0625;
         p.REYNin = 6.5e6;
         p.ACRIT = 7.5;
         p.KTRTYP = 2;
         p.XTR[0] = 0.05;
         p.XTR[1] = 0.4;
         p.MCRIT = 0.95;
         p.MUCON = 1.0;
         p.ISMOVE = 1;
         p.ISPRES = 2;
         p.NMODN = 3;
         p.NPOSN = 2;
         p.ISDELH = 2;
         p.XCDELH = 0.75;
         p.PTRHin = 1.05;
         p.ETAH = 0.85;
       }},
      {"41 variables on one line",
       [](MsParams &p) {
         // Codes 10 to 50: a list this long must stay on one line, since the reader takes the next
         // value line as the list of constraints.
         p.NVAR = 41;
         for (int k = 0; k < 41; ++k)
           p.IGVAR[k] = 10 + k;
       }},
      {"65 variables and 65 constraints",
       [](MsParams &p) {
         // Fills both code arrays up to their last element, index NGLX - 1.
         p.NVAR = p.NCON = NGLX;
         for (int k = 0; k < NGLX; ++k)
           p.IGVAR[k] = p.IGCON[k] = 100 + k;
       }},
      // Values that fill their fixed-width fields must not run into the
      // field before them.
      {"values filling their fields",
       [](MsParams &p) {
         // The nines stop at the last printed decimal, so rounding adds no digit: -9.99999 keeps
         // its width, while -9.999999 would print as -10.00000, one character wider.
         p.MACHin = -9.99999;
         p.CLIFin = -99.99999;
         p.ALFAin = -999.99999 * AF_DEGREE;
         p.ISMOM = -99;
         p.IFFBC = -99;
         p.DOUXin = -10.0;
         p.DOUYin = -99.9999;
         p.SRCEin = -99.9999;
         p.REYNin = -9.99e9;
         p.ACRIT = -999.999;
         // The codes with a checked range stay inside it here: the reader turns transition type 3
         // into 1, and the writer omits the disk line for an invalid side, so neither would come
         // back as written.
         p.KTRTYP = 2;
         p.XTR[0] = -99.9999;
         p.XTR[1] = 9999.9999;
         p.MCRIT = -999.999;
         p.MUCON = -999.999;
         p.ISMOVE = -9999;
         p.ISPRES = 99999;
         // Both counts stand at their limits and must still be accepted; BadFilesStopWithAMessage
         // covers counts that are refused.
         p.NMODN = NMODX;
         p.NPOSN = NPOSX;
         p.ISDELH = 2;
         p.XCDELH = -99.99999;
         p.PTRHin = 999.99999;
         p.ETAH = -99.99999;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MsParams p = sample();
    c.change(p);
    ASSERT_EQ(mswrit(2, scratch("kadu.rt"), 1, p), AF_OK);
    MsParams q;
    // The stale count and the flag set beforehand show that the reader writes both itself, even
    // where the file lists no variables at all.
    q.NVAR = 99;
    bool error = true;
    Terminal term;
    ASSERT_EQ(read_params(scratch("kadu.rt"), q, error), AF_OK) << term.output();
    EXPECT_FALSE(error);
    expect_same(p, q);
    EXPECT_EQ(term.output(), "");
  }
}

// Hand-edited files: each case replaces some lines of the sample file.
std::vector<std::string> sample_lines()
{
  std::vector<std::string> lines;
  const std::string text = read_file(data_path("kadu.sample"));
  std::size_t start = 0;
  while (start < text.size()) {
    // The text has to end with a line break: the last line is found by it, and the loop ends when
    // start passes it.
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string> &lines)
{
  // Puts a line break after every line, the last included. An empty list gives an empty file,
  // which the "empty file" case relies on.
  std::string t;
  for (const auto &l : lines)
    t += l + "\n";
  return t;
}

// Files that must read without a stop or a message. Each case edits a fresh copy of the sample
// lines and then checks the values its edit bears on.
TEST(ParameterFile, ReaderFixtures)
{
  const struct {
    const char *name;
    std::function<void(std::vector<std::string> &)> edit;
    std::function<void(const MsParams &)> check;
  } cases[] = {
      {"16 4 5 becomes 5 4 16", [](auto &l) { l[0] = " 16  4  5"; },
       [](const MsParams &p) {
         // When code 16 stands before code 5, the reader exchanges the two and leaves the codes
         // between them in place.
         EXPECT_EQ(p.NVAR, 3);
         EXPECT_EQ(p.IGVAR[0], 5);
         EXPECT_EQ(p.IGVAR[1], 4);
         EXPECT_EQ(p.IGVAR[2], 16);
       }},
      {"16 16 5 becomes 5 16 16", [](auto &l) { l[0] = " 16 16  5"; },
       [](const MsParams &p) {
         // It is the first 16 that moves: exchanging the second one with the 5 would give 16 5 16.
         EXPECT_EQ(p.IGVAR[0], 5);
         EXPECT_EQ(p.IGVAR[1], 16);
         EXPECT_EQ(p.IGVAR[2], 16);
       }},
      {"5 16 stays", [](auto &l) { l[0] = "  5 16"; },
       [](const MsParams &p) {
         EXPECT_EQ(p.IGVAR[0], 5);
         EXPECT_EQ(p.IGVAR[1], 16);
       }},
      {"only one exchange", [](auto &l) { l[0] = " 16  5 16  5"; },
       [](const MsParams &p) {
         // The first 16 trades places with the first 5 and the rest stays, so 16 5 16 5 becomes 5
         // 16 16 5. A full sort would give 5 5 16 16.
         EXPECT_EQ(p.IGVAR[0], 5);
         EXPECT_EQ(p.IGVAR[1], 16);
         EXPECT_EQ(p.IGVAR[2], 16);
         EXPECT_EQ(p.IGVAR[3], 5);
       }},
      {"no transition type", [](auto &l) { l[4] = "1.0e6 9.0"; },
       [](const MsParams &p) {
         EXPECT_EQ(p.REYNin, 1.0e6);
         EXPECT_EQ(p.ACRIT, 9.0);
         EXPECT_EQ(p.KTRTYP, 1);
       }},
      {"transition type 3 is refused", [](auto &l) { l[4] = "1.0e6 9.0 3"; },
       [](const MsParams &p) { EXPECT_EQ(p.KTRTYP, 1); }},
      {"transition type 2.0", [](auto &l) { l[4] = "1.0e6 9.0 2.0"; },
       [](const MsParams &p) { EXPECT_EQ(p.KTRTYP, 2); }},
      {"transition type 1.9999", [](auto &l) { l[4] = "1.0e6 9.0 1.9995"; },
       [](const MsParams &p) { EXPECT_EQ(p.KTRTYP, 2); }},
      {"bar comment after fewer numbers", [](auto &l) { l[4] = "2.0e6 8.0 | REYNin ACRIT [ KTRTYP ]"; },
       [](const MsParams &p) {
         // The bar ends the numbers, so the words behind it are not taken for a transition type
         // that fails to parse.
         EXPECT_EQ(p.REYNin, 2.0e6);
         EXPECT_EQ(p.ACRIT, 8.0);
         EXPECT_EQ(p.KTRTYP, 1);
       }},
      {"line 4 without the far-field strengths", [](auto &l) { l[3] = "  3  6  | ISMOM IFFBC"; },
       [](const MsParams &p) {
         EXPECT_EQ(p.ISMOM, 3);
         EXPECT_EQ(p.IFFBC, 6);
         EXPECT_EQ(p.DOUXin, 0.0);
       }},
      {"line 4 with four numbers", [](auto &l) { l[3] = "1 2 0.5 0.25"; },
       [](const MsParams &p) {
         // The strengths fill from the left, and those left out stay 0.
         EXPECT_EQ(p.DOUXin, 0.5);
         EXPECT_EQ(p.DOUYin, 0.25);
         EXPECT_EQ(p.SRCEin, 0.0);
       }},
      {"line 4 with five numbers", [](auto &l) { l[3] = "1 2 0.5 0.25 0.125"; },
       [](const MsParams &p) { EXPECT_EQ(p.SRCEin, 0.125); }},
      {"one transition value", [](auto &l) { l[5] = "0.3"; },
       [](const MsParams &p) {
         EXPECT_EQ(p.XTR[0], 0.3);
         EXPECT_EQ(p.XTR[1], 1.0);
       }},
      {"line 10 with three numbers", [](auto &l) { l.push_back("1 0.5 1.2"); },
       [](const MsParams &p) {
         // The disk line counts only with all four numbers: the 1, 0.5 and 1.2 given here are
         // dropped together and the disk stays off.
         EXPECT_EQ(p.ISDELH, 0);
         EXPECT_EQ(p.XCDELH, 0.0);
         EXPECT_EQ(p.PTRHin, 1.0);
         EXPECT_EQ(p.ETAH, 1.0);
       }},
      {"line 10 complete", [](auto &l) { l.push_back("2 0.5 1.2 0.8 | disk"); },
       [](const MsParams &p) {
         EXPECT_EQ(p.ISDELH, 2);
         EXPECT_EQ(p.XCDELH, 0.5);
         EXPECT_EQ(p.PTRHin, 1.2);
         EXPECT_EQ(p.ETAH, 0.8);
       }},
      {"file ends after line 7", [](auto &l) { l.resize(7); },
       [](const MsParams &p) {
         EXPECT_EQ(p.ISMOVE, 999);
         EXPECT_EQ(p.ISPRES, 999);
         EXPECT_EQ(p.NMODN, 0);
         EXPECT_EQ(p.NPOSN, 0);
         EXPECT_EQ(p.MUCON, -1.0);
       }},
      {"file ends after line 8",
       [](auto &l) {
         l.resize(8);
         l[7] = "1 2";
       },
       [](const MsParams &p) {
         EXPECT_EQ(p.ISMOVE, 1);
         EXPECT_EQ(p.ISPRES, 2);
         EXPECT_EQ(p.NMODN, 0);
       }},
      {"comments and blank lines between all lines",
       [](auto &l) {
         // Each of the nine lines gets four lines before it that carry no value, and one comment
         // ends the file: 46 lines in all, of which the reader must count nine.
         std::vector<std::string> out;
         for (auto &s : l) {
           out.push_back("! comment");
           out.push_back("");
           out.push_back("# more");
           out.push_back("   ");
           out.push_back(s);
         }
         out.push_back("! trailing");
         l = out;
       },
       [](const MsParams &p) {
         EXPECT_EQ(p.NVAR, 3);
         EXPECT_EQ(p.MACHin, 0.5);
         EXPECT_EQ(p.ACRIT, 9.0);
         EXPECT_EQ(p.MUCON, -1.0);
         EXPECT_EQ(p.NPOSN, 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = sample_lines();
    c.edit(lines);
    write_file(scratch("kadu.fixture"), join(lines));
    MsParams p;
    bool error = true;
    Terminal term;
    // This checks the return status only. The error flag is tested in
    // ParseFailureKeepsDefaultsAndSetsTheFlag.
    ASSERT_EQ(read_params(scratch("kadu.fixture"), p, error), AF_OK) << term.output();
    c.check(p);
    EXPECT_EQ(term.output(), "");
  }
}

TEST(ParameterFile, HandEditedFileWithCommentsEverywhere)
{
  MsParams p;
  bool error = true;
  ASSERT_EQ(read_params(data_path("kadu.comments"), p, error), AF_OK);
  EXPECT_FALSE(error);
  ASSERT_EQ(p.NVAR, 3);
  // The list comes back with 5 first and 16 last, the order in which the reader leaves these two
  // codes.
  EXPECT_EQ(p.IGVAR[0], 5);
  EXPECT_EQ(p.IGVAR[2], 16);
  EXPECT_EQ(p.NCON, 3);
  EXPECT_EQ(p.MACHin, 0.75);
  // The factor AF_DEGREE can bring in a rounding error, hence a tolerance here, while the plain
  // decimals around it must match exactly.
  EXPECT_NEAR(p.ALFAin, 1.25 * AF_DEGREE, 1e-15);
  EXPECT_EQ(p.IFFBC, 2);
  EXPECT_EQ(p.REYNin, 1.0e6);
  EXPECT_EQ(p.XTR[0], 0.1);
  EXPECT_EQ(p.XTR[1], 1.0);
  EXPECT_EQ(p.MCRIT, 0.95);
  EXPECT_EQ(p.ISMOVE, 999);
  // The same file with CR LF line ends reads alike, value lines where they
  // were.
  std::string crlf;
  for (const char c : read_file(data_path("kadu.comments")))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(scratch("kadu.crlf"), crlf);
  MsParams q;
  ASSERT_EQ(read_params(scratch("kadu.crlf"), q, error), AF_OK);
  EXPECT_FALSE(error);
  expect_same(p, q);
  // LINE[k] is the file line on which value line k + 1 was found. A carriage return must not count
  // as a line of its own, or these numbers would drift.
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(q.LINE[k], p.LINE[k]) << "value line " << k + 1;
  // And so does it with a UTF-8 byte-order mark in front.
  write_file(scratch("kadu.bom"), "\xEF\xBB\xBF" + crlf);
  // The mark is put before the CR LF text, so the reader has to cope with both at once.
  MsParams b;
  ASSERT_EQ(read_params(scratch("kadu.bom"), b, error), AF_OK);
  EXPECT_FALSE(error);
  expect_same(p, b);
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(b.LINE[k], p.LINE[k]) << "value line " << k + 1;
}

TEST(ParameterFile, BadFilesStopWithAMessage)
{
  const struct {
    const char *name;
    std::function<void(std::vector<std::string> &)> edit;
    // A std::string, since one message is built at run time from the scratch path. It is searched
    // for as a part of the output, so a case may give just the piece it is about.
    std::string message;
  } cases[] = {
      {"line 3 missing a value", [](auto &l) { l[2] = "0.5 0.0 | MACHin CLIFin"; },
       "Read error on value line 3"},
      {"line 7 not a number", [](auto &l) { l[6] = "abc 1.0"; }, "Read error on value line 7"},
      {"line 8 malformed", [](auto &l) { l[7] = "1.5 2"; }, "Read error on value line 8"},
      // The item that does not read whole is named; a decimal comma would
      // give a number's first part (ALFAin 4 for 4,5).
      {"line 7 naming its item", [](auto &l) { l[6] = "abc 1.0"; }, "(file line 7): abc: no number"},
      {"line 8 naming its item", [](auto &l) { l[7] = "1.5 2"; }, "(file line 8): 1.5: no whole number"},
      {"line 3 with a decimal comma", [](auto &l) { l[2] = "0.5 0.0 4,5 | MACHin CLIFin ALFAin"; },
       "Read error on value line 3 of " + scratch("kadu.bad") +
           " (file line 3): a decimal comma in 4,5 (a number takes a decimal point; a comma separates two "
           "numbers)"},
      {"line 7 with a decimal comma", [](auto &l) { l[6] = "0,98 -1.0"; },
       "(file line 7): a decimal comma in 0,98"},
      {"file ends after line 2", [](auto &l) { l.resize(2); }, "File ends before value line 3"},
      {"empty file", [](auto &l) { l.clear(); }, "File ends before value line 1"},
      // Counts and a side that the state could not hold are refused here.
      {"1000 modes", [](auto &l) { l.resize(8), l.push_back("1000 0"); },
       "Value out of range on value line 9"},
      {"negative positions", [](auto &l) { l.resize(8), l.push_back("0 -7"); },
       "Value out of range on value line 9"},
      {"actuator disk on side 9",
       [](auto &l) { l.resize(8), l.push_back("0 0"), l.push_back("9 0.5 1.0 1.0"); },
       "Value out of range on value line 10"},
      {"actuator disk on side -1",
       [](auto &l) { l.resize(8), l.push_back("0 0"), l.push_back("-1 0.5 1.0 1.0"); },
       "Value out of range on value line 10"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = sample_lines();
    c.edit(lines);
    write_file(scratch("kadu.bad"), join(lines));
    MsParams p;
    bool error = false;
    Terminal term;
    EXPECT_EQ(read_params(scratch("kadu.bad"), p, error), AF_STOP);
    EXPECT_NE(term.output().find(c.message), std::string::npos) << term.output();
    // An early return after a read error must close the file too, or the following case could not
    // use unit 2 afresh.
    EXPECT_EQ(af_unit(2), nullptr) << "the unit is closed in every case";
  }
  Terminal term;
  MsParams p;
  bool error = false;
  // A file that cannot be opened stops in the same way, with the name in the message as it was
  // passed.
  EXPECT_EQ(read_params("kadu.no-such-case", p, error), AF_STOP);
  EXPECT_NE(term.output().find("MSREAD: Cannot open kadu.no-such-case"), std::string::npos);
}

TEST(ParameterFile, ParseFailureKeepsDefaultsAndSetsTheFlag)
{
  // Two lines are spoiled in one file: the flag is set once for both, and reading goes on to the
  // end.
  auto lines = sample_lines();
  lines[5] = "0.5 x";
  lines[3] = "1 2 junk";
  write_file(scratch("kadu.flag"), join(lines));
  MsParams p;
  // Set to a value the file does not hold, so that the 1 found below must have come from the file.
  p.ISMOM = 7;
  bool error = false;
  ASSERT_EQ(read_params(scratch("kadu.flag"), p, error), AF_OK);
  EXPECT_TRUE(error);
  // The 0.5 before the bad item is dropped with it and XTR[0] keeps its default. A line that
  // merely ends early is treated differently: "0.3" alone does set XTR[0].
  EXPECT_EQ(p.XTR[0], 1.0);
  EXPECT_EQ(p.ISMOM, 1) << "the two integers come first and parse";
  EXPECT_EQ(p.DOUXin, 0.0);

  // The first line that does not read whole, and its item; a decimal comma
  // sets the flag too, although the line reads as numbers.
  const struct {
    std::size_t line; // 0-based
    const char *text;
    // One more than the index in line, because the sample has no comment lines that would move the
    // value lines down.
    int file_line;
    std::string why;
  } cases[] = {
      {3, "1 2 junk", 4, "junk: no number"},
      {3, "1 2,5", 4,
       "a decimal comma in 2,5 (a number takes a decimal point; a comma separates two numbers)"},
      {4, "0,0 9.0", 5,
       "a decimal comma in 0,0 (a number takes a decimal point; a comma separates two numbers)"},
      {5, "1.0 1,0", 6,
       "a decimal comma in 1,0 (a number takes a decimal point; a comma separates two numbers)"},
      {0, "3 4.5 5", 1, "4.5: no whole number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Taken anew for each case, so that the line spoiled by the case before is whole again.
    lines = sample_lines();
    lines[c.line] = c.text;
    write_file(scratch("kadu.flag"), join(lines));
    // Both outputs start with values msread would not give, which shows that it writes them rather
    // than leaving them alone.
    int error_line = -1;
    std::string why = "stale";
    ASSERT_EQ(msread(2, scratch("kadu.flag"), error, NGLX, 1, p, &error_line, &why), AF_OK);
    EXPECT_TRUE(error);
    EXPECT_EQ(error_line, c.file_line);
    EXPECT_EQ(why, c.why);
  }
  // For a file without errors the line number is 0 and the reason empty. The flag is still true
  // from the last case, so msread must also clear it.
  int error_line = -1;
  std::string why = "stale";
  write_file(scratch("kadu.flag"), join(sample_lines()));
  ASSERT_EQ(msread(2, scratch("kadu.flag"), error, NGLX, 1, p, &error_line, &why), AF_OK);
  EXPECT_FALSE(error);
  EXPECT_EQ(error_line, 0);
  EXPECT_EQ(why, "");
}

// A blank name, empty for the writer and a single space for the reader, means the unit the caller
// has opened. Both routines close that unit when done, so it has to be opened again between
// writing and reading.
TEST(ParameterFile, BlankNameUsesTheOpenUnitAndClosesIt)
{
  ASSERT_EQ(af_open_unit(3, scratch("kadu.unit"), "w"), AF_OK);
  ASSERT_EQ(mswrit(3, "", 1, sample()), AF_OK);
  EXPECT_EQ(af_unit(3), nullptr);
  ASSERT_EQ(af_open_unit(3, scratch("kadu.unit"), "r"), AF_OK);
  MsParams p;
  bool error = true;
  ASSERT_EQ(msread(3, " ", error, NGLX, 1, p), AF_OK);
  EXPECT_EQ(af_unit(3), nullptr);
  expect_same(sample(), p);
}

// Whatever maxcodes says, no more codes are read than the arrays hold: the
// codes past NGLX on a line are left unread.
TEST(ParameterFile, CodeListsNeverOverrunTheirArrays)
{
  auto lines = sample_lines();
  std::string many;
  // The codes 1 to 200 ascend, so 5 already stands before 16 and no exchange disturbs the check
  // that the last code kept equals NGLX.
  for (int k = 1; k <= 200; ++k)
    many += " " + std::to_string(k);
  lines[0] = many;
  lines[1] = many;
  write_file(scratch("kadu.codes"), join(lines));
  // Zero and a negative limit both give the full capacity NGLX, not an empty list.
  for (int maxcodes : {0, -1}) {
    SCOPED_TRACE(maxcodes);
    MsParams p;
    p.NVAR = 99;
    p.MACHin = -1.0;
    bool error = true;
    Terminal term;
    ASSERT_EQ(msread(2, scratch("kadu.codes"), error, maxcodes, 1, p), AF_OK) << term.output();
    EXPECT_EQ(p.NVAR, NGLX);
    EXPECT_EQ(p.NCON, NGLX);
    EXPECT_EQ(p.IGVAR[NGLX - 1], NGLX);
    EXPECT_EQ(p.IGCON[NGLX - 1], NGLX);
    // The values after the lists are those of the unchanged fixture.
    MsParams ref;
    ASSERT_EQ(read_params(data_path("kadu.sample"), ref, error), AF_OK);
    // The codes left unread must be skipped with their line. If they were taken as the next value
    // line, MACHin and all that follows would shift.
    EXPECT_EQ(p.MACHin, ref.MACHin);
    EXPECT_EQ(p.ISMOM, ref.ISMOM);
    EXPECT_EQ(p.REYNin, ref.REYNin);
  }
}

TEST(ParameterFile, LimitsAreRefused)
{
  Terminal term;
  MsParams p = sample();
  // The writer refuses an element count of 2, then, with the count back at 1, one variable more
  // than the array holds.
  EXPECT_EQ(mswrit(2, scratch("kadu.limits"), 2, p), AF_STOP);
  p.NVAR = NGLX + 1;
  EXPECT_EQ(mswrit(2, scratch("kadu.limits"), 1, p), AF_STOP);
  // Both refusals come before the file is opened, so not even an empty file is left behind.
  EXPECT_FALSE(file_exists(scratch("kadu.limits")));
  bool error = false;
  // A limit above NGLX is an error for the reader, unlike the 0 and -1 of the test before, which
  // it accepts.
  EXPECT_EQ(msread(2, data_path("kadu.sample"), error, NGLX + 1, 1, p), AF_STOP);
  EXPECT_NE(term.output().find("MSWRIT: Array limit NBX"), std::string::npos);
}

} // namespace

namespace
{

TEST(ParameterFile, UnwritablePlaceIsReported)
{
  Terminal term;
  EXPECT_EQ(mswrit(2, "no-such-directory/kadu.case", 1, sample()), AF_STOP);
  // The whole output is compared, including the system's own text for a missing directory, so the
  // error number must still be that of the failed open when the message is made.
  EXPECT_EQ(term.output(), "MSWRIT: Cannot open no-such-directory/kadu.case for writing: No such file or "
                           "directory\n");
  // A failed open must leave the unit free for the next call.
  EXPECT_EQ(af_unit(2), nullptr);
}

} // namespace
