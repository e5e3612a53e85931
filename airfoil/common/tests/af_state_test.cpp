// State file: hand-built files load through input, output writes them back
// byte for byte, optional records follow the counts, and files that are
// short, malformed or over the array limits are refused cleanly.

#include "af_state.h"
#include "af_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{

// ---- an independent writer of state files --------------------------------

void put_i32(std::string &b, int32_t v)
{
  // Converting to unsigned first gives the 32-bit pattern, so -1 becomes four 0xff bytes. Shifting
  // then emits the lowest byte first whatever the host's byte order: the marker 1624 (0x658) is
  // written as 58 06 00 00.
  uint32_t u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k)
    b.push_back(static_cast<char>(u >> (8 * k)));
}
void put_f64(std::string &b, double v)
{
  // The bits are copied through memcpy because reading a double through an integer pointer would
  // break the aliasing rules. The result is little-endian, as in put_i32.
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int k = 0; k < 8; ++k)
    b.push_back(static_cast<char>(u >> (8 * k)));
}

// Value number k (0-based) of the record tagged `id`: distinct everywhere,
// so a value stored in the wrong member shows.
double val(int id, int k)
{
  // The half keeps each value away from whole numbers and zero, yet is exact in binary, so the
  // tests can compare with EXPECT_EQ. For example val(501, 4) is 501004.5.
  return id * 1000.0 + k + 0.5;
}

// Inputs of build(). The defaults describe the smallest ordinary file: one element with two sides,
// no frequency records (-1) and empty side tables (0). The arrays hold four sides, so nbl must not
// exceed 2 or the side loops in build() run past them.
struct Spec {
  int ii = 3, jj = 2, nbl = 1, npt = 2;
  int kfreq[4] = {-1, -1, -1, -1};
  int lside[4] = {0, 0, 0, 0};
  int nmod = 0, npos = 0, nsuc = 0;
};

// One record before framing. The label serves only find() and is not written; labels repeat where
// a record occurs per streamline, element or side.
struct Record {
  std::string label;
  std::string data;
};

// Produces the records in file order, with sizes taken from the counts in sp. Nothing is checked
// against the array limits, so the same function also makes the oversized files. A change of order
// or size here must match input() and output(), since the tests compare whole files.
std::vector<Record> build(const Spec &sp)
{
  std::vector<Record> r;
  // Appends a record of count doubles, val(id, 0) onwards. A count of zero still adds a record,
  // with no data.
  auto reals = [&](const std::string &label, int id, int count) {
    std::string d;
    for (int k = 0; k < count; ++k)
      put_f64(d, val(id, k));
    r.push_back({label, d});
  };
  const int ii = sp.ii, nsides = 2 * sp.nbl;
  // The case name is padded with blanks to exactly 32 characters: 9 letters plus 23 spaces.
  r.push_back({"1", std::string("TEST CASE") + std::string(23, ' ')});
  {
    std::string d;
    for (int k = 1; k <= 31; ++k) {
      // Integers that are not counts get 100 plus their 1-based position, so ISTATE(17) must come
      // back as 117. The counts sit at positions 1, 2, 3, 10, 11 and 12.
      int v = 100 + k;
      if (k == 1)
        v = sp.ii;
      if (k == 2)
        v = sp.jj;
      if (k == 3)
        v = sp.nbl;
      if (k == 10)
        v = sp.nmod;
      if (k == 11)
        v = sp.npos;
      if (k == 12)
        v = sp.nsuc;
      put_i32(d, v);
    }
    r.push_back({"2", d});
  }
  reals("3", 3, 203);
  {
    // Six integers per element. Only the fifth, the point count, sizes later records; the last,
    // 66, is what the load test looks for in IELX6.
    std::string d;
    for (int n = 1; n <= sp.nbl; ++n)
      for (int v : {2, 1, 1, 2, sp.npt, 66})
        put_i32(d, v);
    r.push_back({"4", d});
  }
  // Two records per streamline: a single real, then four reals for each point i, interleaved. X(2,
  // 1) is therefore value 4*(2-1) = 4 of id 501, and Y(3, 2) is value 4*2+1 = 9 of id 502.
  for (int j = 1; j <= sp.jj; ++j) {
    reals("5a", 510 + j, 1);
    reals("5b", 500 + j, 4 * ii);
  }
  // Records 6a and 6b also interleave, five values per point. YPTS(2, 1) is the fourth value of
  // the second point, index 5+3 = 8.
  for (int n = 1; n <= sp.nbl; ++n) {
    reals("6a", 600 + n, 5 * sp.npt);
    reals("6b", 610 + n, 5 * ii);
    reals("6c", 620 + n, ii);
  }
  for (int s = 1; s <= nsides; ++s) {
    reals("7a", 700 + s, 3 * ii);
    reals("7b", 710 + s, 8 * ii);
  }
  {
    std::string d;
    for (int s = 0; s < nsides; ++s)
      put_i32(d, sp.kfreq[s]);
    r.push_back({"8", d});
  }
  // The index runs from 0 to kfreq inclusive, so -1 gives no record, 0 gives one and 3 gives four.
  // Each holds the frequency, then ii values of AMPA, then ii of AMPB. With ii = 3, AMPA(2) is
  // value 2 and AMPB(3) is value 6.
  for (int s = 1; s <= nsides; ++s)
    for (int k = 0; k <= sp.kfreq[s - 1]; ++k)
      reals("9", 900 + 30 * s + k, 1 + 2 * ii);
  {
    std::string d;
    for (int s = 0; s < nsides; ++s)
      put_i32(d, sp.lside[s]);
    r.push_back({"10", d});
  }
  // A side with no rows still has its record, an empty one, unlike records 16, 17, 20 and 21,
  // which vanish when their count is zero. Clamping at zero lets a negative lside reach record 10
  // without a negative size here.
  for (int s = 1; s <= nsides; ++s)
    reals("11", 1100 + s, 5 * std::max(sp.lside[s - 1], 0));
  reals("12", 1200, 5 * sp.nbl);
  reals("13", 1300, 5 * sp.nbl);
  reals("14", 1400, 4 * sp.nbl);
  reals("15", 1500, 4 * nsides);
  // With a zero count the record is left out altogether, so a reader has to know the count from
  // record 2 to tell what comes next.
  if (sp.nmod > 0)
    reals("16", 1600, 7 * sp.nmod);
  if (sp.npos > 0)
    reals("17", 1700, 7 * sp.npos);
  {
    std::string d;
    for (int k = 0; k < 3 * nsides; ++k)
      put_i32(d, 1800 + k);
    r.push_back({"18", d});
  }
  {
    // The suction count is written a second time here; it also stands at position 12 of record 2.
    // Tests that edit one copy make the two disagree.
    std::string d;
    put_i32(d, sp.nsuc);
    r.push_back({"19", d});
  }
  if (sp.nsuc > 0) {
    std::string d;
    // The values alternate 2, 1, 2, 1, so location 4 must load as 1.
    for (int k = 1; k <= sp.nsuc; ++k)
      put_i32(d, 1 + k % 2);
    r.push_back({"20", d});
    reals("21", 2100, 3 * sp.nsuc);
  }
  // Labels run from 22 to 24, but the values start at 23001 for row 1, so ISTFLG(3, 2) is
  // 22000+3000+2 = 25002.
  for (int row = 1; row <= 3; ++row) {
    std::string d;
    for (int i = 1; i <= ii; ++i)
      put_i32(d, 22000 + 1000 * row + i);
    r.push_back({std::to_string(21 + row), d});
  }
  return r;
}

// Frames each record with its byte length before and after the data, as Fortran unformatted
// sequential files commonly do. The framing costs 8 bytes per record, so an empty record is two
// zero markers.
std::string assemble(const std::vector<Record> &recs)
{
  std::string b;
  for (const Record &r : recs) {
    put_i32(b, static_cast<int32_t>(r.data.size()));
    b += r.data;
    put_i32(b, static_cast<int32_t>(r.data.size()));
  }
  return b;
}

// Index of the first record with this label.
std::size_t find(const std::vector<Record> &recs, const std::string &label)
{
  // A label that is not found gives recs.size(). Passed to resize() that cuts nothing, and it must
  // not be used as an index, so callers have to name a label build() really produced.
  for (std::size_t k = 0; k < recs.size(); ++k)
    if (recs[k].label == label)
      return k;
  return recs.size();
}

// The blocks stati, statr and stats and the unit table are global to the process, so each test
// starts from zeroed blocks and closes the units it may have left open, even after a failed
// assertion.
class StateFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    clear_state();
    unit_ = 1;
  }
  void TearDown() override
  {
    af_close_unit(1);
    af_close_unit(9);
  }
  // Writes the bytes to a file and reads them back through input(). The default path is evaluated
  // at each call, so it carries the name of the running test.
  int load(const std::string &bytes, const std::string &path = scratch("kdat.case"))
  {
    write_file(path, bytes);
    // A refused file leaves unit_ at -1, so it is set again before each read.
    unit_ = 1;
    return input(unit_, path);
  }
  int unit_ = 1;
};

TEST_F(StateFile, MinimalFileLoadsAndIsWrittenBackByteForByte)
{
  const std::string bytes = assemble(build(Spec{}));
  // Pins the test's own writer before it is used to judge the library. Records 1 to 4 take
  // 40+132+1632+32 = 1836 bytes, records 5 to 7 take 240+248+560, and the rest take 360.
  ASSERT_EQ(bytes.size(), 3244u);
  Terminal term;
  ASSERT_EQ(load(bytes), AF_OK);
  EXPECT_EQ(unit_, 1);
  EXPECT_EQ(af_unit(1), nullptr) << "a named file is closed after reading";
  EXPECT_EQ(std::string(stati.CASENM, 32), "TEST CASE" + std::string(23, ' '));
  EXPECT_EQ(II(), 3);
  EXPECT_EQ(JJ(), 2);
  EXPECT_EQ(NBL(), 1);
  EXPECT_EQ(stati.ISTATE(17), 117);
  EXPECT_EQ(stats.RSTATE(27), val(3, 26));
  EXPECT_EQ(stati.NPT(1), 2);
  EXPECT_EQ(stati.IELX6(1), 66);
  EXPECT_EQ(statr.SLV(2), val(512, 0));
  EXPECT_EQ(statr.X(2, 1), val(501, 4));
  EXPECT_EQ(statr.Y(3, 2), val(502, 9));
  EXPECT_EQ(statr.QC2(1, 2), val(502, 3));
  EXPECT_EQ(statr.YPTS(2, 1), val(601, 8));
  EXPECT_EQ(statr.EW5(3, 1), val(611, 14));
  EXPECT_EQ(statr.EW6(2, 1), val(621, 1));
  EXPECT_EQ(statr.SVC(1, 2), val(702, 2));
  EXPECT_EQ(statr.BLV8(3, 2), val(712, 23));
  EXPECT_EQ(stati.KFREQ(1), -1);
  EXPECT_EQ(stats.VEL5(1), val(1200, 4));
  // Record 13 holds TEL1, TEL2, TEL3, TEL5, TEL4.
  EXPECT_EQ(stats.TEL3(1), val(1300, 2));
  EXPECT_EQ(stats.TEL5(1), val(1300, 3));
  EXPECT_EQ(stats.TEL4(1), val(1300, 4));
  EXPECT_EQ(stats.UEL4(1), val(1400, 3));
  EXPECT_EQ(stats.SDD(2), val(1500, 7));
  EXPECT_EQ(stati.ISID3(2), 1805);
  EXPECT_EQ(stati.ISTFLG(3, 2), 25002);
  EXPECT_EQ(term.output(), "") << "a good file loads silently";

  // Loading alone could hide a value dropped on the way in; comparing the rewritten file covers
  // the carried values not checked above.
  ASSERT_EQ(output(1, scratch("kdat.back")), AF_OK);
  EXPECT_EQ(read_file(scratch("kdat.back")), bytes);
}

// The optional records and the counts that size the others.
struct OptionalCase {
  const char *name;
  // Applied to a default Spec before the file is built.
  std::function<void(Spec &)> change;
  // Run after a successful load; it looks straight at the global blocks.
  std::function<void()> check;
};

TEST_F(StateFile, OptionalRecordsFollowTheCountsAndRoundTrip)
{
  const OptionalCase cases[] = {
      {"no modes, no positions", [](Spec &) {}, [] { EXPECT_EQ(NMOD(), 0); }},
      {"two modes", [](Spec &s) { s.nmod = 2; },
       [] {
         // Each mode has seven values, six sensitivities and then GMODA. GMS6(2) is index 7+5 = 12
         // and GMODA(2) is 13.
         EXPECT_EQ(stats.GMS1(1), val(1600, 0));
         EXPECT_EQ(stats.GMS6(2), val(1600, 12));
         EXPECT_EQ(stats.GMODA(2), val(1600, 13));
       }},
      {"one position", [](Spec &s) { s.npos = 1; }, [] { EXPECT_EQ(stats.PMODA(1), val(1700, 6)); }},
      {"suction at the limit", [](Spec &s) { s.nsuc = NSCTX; },
       [] {
         // Three reals per location, the first being QSUC, so location 4 starts at index 3*3 = 9
         // and XSUC(2, 4) is 11.
         EXPECT_EQ(stati.ISUCS(4), 1);
         EXPECT_EQ(stats.QSUC(4), val(2100, 9));
         EXPECT_EQ(stats.XSUC(2, 4), val(2100, 11));
       }},
      {"frequencies 0 and 3",
       [](Spec &s) {
         s.kfreq[0] = 0;
         s.kfreq[1] = 3;
       },
       [] {
         // The id is 900 + 30*side + k: side 1 with k = 0 gives 930, side 2 with k = 3 gives 963.
         EXPECT_EQ(stats.FREQ(0, 1), val(930, 0));
         EXPECT_EQ(stats.FREQ(3, 2), val(963, 0));
         EXPECT_EQ(statr.AMPA(2, 3, 2), val(963, 2));
         EXPECT_EQ(statr.AMPB(3, 3, 2), val(963, 6));
       }},
      {"side tables 0 and 7 rows", [](Spec &s) { s.lside[1] = NTBX; },
       [] {
         EXPECT_EQ(stati.LSIDE(2), 7);
         EXPECT_EQ(stats.STB1(1, 2), val(1102, 0));
         EXPECT_EQ(stats.STB5(7, 2), val(1102, 34));
       }},
      {"largest grid",
       [](Spec &s) {
         s.ii = IX;
         s.jj = JX;
         s.npt = IBX;
       },
       [] { EXPECT_EQ(statr.QC2(IX, JX), val(500 + JX, 4 * IX - 1)); }},
  };
  for (const OptionalCase &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so the blocks are zeroed here as well; otherwise values
    // from the previous case could satisfy this one's checks.
    clear_state();
    Spec sp;
    c.change(sp);
    const std::string bytes = assemble(build(sp));
    Terminal term;
    ASSERT_EQ(load(bytes), AF_OK) << term.output();
    c.check();
    ASSERT_EQ(output(1, scratch("kdat.back")), AF_OK);
    EXPECT_EQ(read_file(scratch("kdat.back")), bytes);
  }
}

TEST_F(StateFile, OptionalRecordSizes)
{
  const std::size_t base = assemble(build(Spec{})).size();
  Spec f;
  f.kfreq[0] = 0;
  // One frequency record: 1 + 2*3 = 7 reals, 56 bytes, plus 8 bytes of markers.
  EXPECT_EQ(assemble(build(f)).size(), base + 64);
  Spec m;
  m.nmod = 1;
  EXPECT_EQ(assemble(build(m)).size(), base + 64);
  Spec s;
  s.nsuc = 1;
  // Record 20 adds 4+8 bytes and record 21 adds 3*8+8. Record 19 is present either way and does
  // not change size.
  EXPECT_EQ(assemble(build(s)).size(), base + 12 + 32);
}

TEST_F(StateFile, FileWithoutCellFlagsLoadsAndKeepsThem)
{
  auto recs = build(Spec{});
  // Cutting at a record boundary before 22 is a valid end of file, in contrast to a cut before
  // record 19 or 20.
  recs.resize(find(recs, "22"));
  // Set before the load to show that input() does not clear flags the file lacks.
  stati.ISTFLG(2, 3) = 4242;
  Terminal term;
  ASSERT_EQ(load(assemble(recs)), AF_OK);
  EXPECT_EQ(stati.ISTFLG(2, 3), 4242);
  EXPECT_EQ(statr.X(1, 1), val(501, 0));
  EXPECT_EQ(term.output(), "");
}

TEST_F(StateFile, FileWithOneCellFlagRecordKeepsTheOthers)
{
  auto recs = build(Spec{});
  // Only record 22, the first row of flags, remains.
  recs.resize(find(recs, "23"));
  stati.ISTFLG(2, 3) = 4242;
  ASSERT_EQ(load(assemble(recs)), AF_OK);
  EXPECT_EQ(stati.ISTFLG(1, 3), 23003);
  EXPECT_EQ(stati.ISTFLG(2, 3), 4242);
}

// Files that do not fit the blocks or do not match their own counts: a
// message, unit -1, and the blocks exactly as they were.
struct BadCase {
  const char *name;
  // Builds the complete file contents for the case.
  std::function<std::string()> bytes;
  // A fragment that must occur somewhere in the terminal output, not the full text.
  const char *message;
};

std::string with_spec(std::function<void(Spec &)> f)
{
  // Counts and record sizes agree with each other in these files, so what is wrong is the count
  // itself.
  Spec s;
  f(s);
  return assemble(build(s));
}

std::string edited(std::function<void(std::vector<Record> &)> f)
{
  // Starts from a good file and damages its records. assemble() runs afterwards and recomputes the
  // markers, so an edited length is consistent within its record but not with the counts.
  auto recs = build(Spec{});
  f(recs);
  return assemble(recs);
}

TEST_F(StateFile, BadFilesAreRefusedAndLeaveTheBlocksUnchanged)
{
  const BadCase cases[] = {
      {"five suction locations", [] { return with_spec([](Spec &s) { s.nsuc = 5; }); },
       "Array limit NSCTX too small for input"},
      {"too many points", [] { return with_spec([](Spec &s) { s.ii = IX + 1; }); },
       "Array limit IX too small"},
      {"too many streamlines", [] { return with_spec([](Spec &s) { s.jj = JX + 1; }); },
       "Array limit JX too small"},
      {"too many elements", [] { return with_spec([](Spec &s) { s.nbl = NBX + 1; }); },
       "Array limit NBX too small"},
      {"too many surface points", [] { return with_spec([](Spec &s) { s.npt = IBX + 1; }); },
       "Array limit IBX too small"},
      {"frequency index 25", [] { return with_spec([](Spec &s) { s.kfreq[1] = NFRQX + 1; }); },
       "Array limit NFRQX too small"},
      {"eight side-table rows", [] { return with_spec([](Spec &s) { s.lside[0] = NTBX + 1; }); },
       "Array limit NTBX too small"},
      {"41 modes", [] { return with_spec([](Spec &s) { s.nmod = NMODX + 1; }); },
       "Array limit NMODX too small"},
      {"7 positions", [] { return with_spec([](Spec &s) { s.npos = NPOSX + 1; }); },
       "Array limit NPOSX too small"},
      // Record 2's suction count alone over the limit (record 19 says none).
      {"five suction locations in record 2",
       [] {
         return edited([](auto &r) {
           // Position 12 of record 2 begins at byte 4*11 = 44. The explicit length 4 is needed
           // because the string constructor would otherwise stop at the first zero byte.
           std::string &d = r[find(r, "2")].data;
           d.replace(4 * 11, 4, std::string("\5\0\0\0", 4));
         });
       },
       "Array limit NSCTX too small for input"},
      // Negative counts are refused, never read as "none".
      {"negative point count", [] { return with_spec([](Spec &s) { s.ii = -1; }); },
       "INPUT: Bad count II = -1 in input"},
      {"negative mode count", [] { return with_spec([](Spec &s) { s.nmod = -2; }); },
       "INPUT: Bad count NMOD = -2 in input"},
      {"frequency index -2", [] { return with_spec([](Spec &s) { s.kfreq[0] = -2; }); },
       "INPUT: Bad count KFREQ = -2 in input"},
      {"negative side-table rows", [] { return with_spec([](Spec &s) { s.lside[1] = -1; }); },
       "INPUT: Bad count LSIDE = -1 in input"},
      {"negative suction count in record 19",
       [] {
         return edited([](auto &r) {
           std::string &d = r[find(r, "19")].data;
           // The record keeps its length of 4 bytes, so only the value can cause the refusal.
           d.clear();
           put_i32(d, -3);
         });
       },
       "INPUT: Bad count NSUC = -3 in input"},
      {"empty file", [] { return std::string(); }, "ends before record 1"},
      {"cut after record 4", [] { return edited([](auto &r) { r.resize(find(r, "5a")); }); },
       "ends before record 5"},
      {"cut inside record 5",
       [] { return assemble(build(Spec{})).substr(0, 40 + 132 + 1632 + 32 + 16 + 50); },
       "cut short in record 5"},
      {"cut after record 18", [] { return edited([](auto &r) { r.resize(find(r, "19")); }); },
       "ends before record 19"},
      {"suction records missing",
       [] {
         // Record 19 announces two locations, but the file stops right after it.
         Spec s;
         s.nsuc = 2;
         auto r = build(s);
         r.resize(find(r, "20"));
         return assemble(r);
       },
       "ends before record 20"},
      {"record 4 longer than its count",
       [] { return edited([](auto &r) { r[find(r, "4")].data += std::string(4, '\0'); }); },
       "Bad record length in record 4"},
      {"records 13 and 14 swapped",
       [] { return edited([](auto &r) { std::swap(r[find(r, "13")], r[find(r, "14")]); }); },
       "Bad record length in record 13"},
      {"trailing marker differs",
       [] {
         std::string b = assemble(build(Spec{}));
         // Byte 40+132-4 = 168 is the low byte of the closing marker. It changes 124 into 127
         // while the leading marker still says 124.
         b[40 + 132 - 4] = 0x7f; // end marker of record 2
         return b;
       },
       "Bad record length in record 2"},
      {"huge leading marker",
       [] {
         std::string b = assemble(build(Spec{}));
         // Byte 43 is the high byte of the leading marker, which turns 124 into more than two
         // thousand million. The expected message is a bad length, not a file cut short.
         b[40 + 3] = 0x7f; // leading marker of record 2
         return b;
       },
       "Bad record length in record 2"},
      // Bytes after the state: after the last record, or where an optional
      // record would begin.
      {"bytes after record 24", [] { return assemble(build(Spec{})) + "JUNK"; },
       "has bytes after its last record"},
      {"bytes after record 21",
       [] {
         // Three stray bytes are too few for a length marker. Without them this file would be
         // accepted, as records 22 to 24 may be absent.
         auto r = build(Spec{});
         r.resize(find(r, "22"));
         return assemble(r) + std::string(3, '\0');
       },
       "ends before record 22"},
      {"record 24 cut short",
       [] {
         // Removing three bytes leaves all the flags and a single byte of the final marker; that
         // still counts as damage.
         const std::string full = assemble(build(Spec{}));
         return full.substr(0, full.size() - 3);
       },
       "cut short in record 24"},
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.name);
    clear_state();
    // One marker value in each kind of data, reals, integers and the name, shows whether a refused
    // file has written anything. They are set after clear_state() because a zero would not prove
    // it.
    statr.X(1, 1) = 7.0;
    stati.ISTATE(1) = 5;
    std::memcpy(stati.CASENM, "OLD", 3);
    Terminal term;
    EXPECT_EQ(load(c.bytes()), AF_STOP);
    EXPECT_EQ(unit_, -1);
    EXPECT_NE(term.output().find(c.message), std::string::npos) << term.output();
    EXPECT_EQ(statr.X(1, 1), 7.0);
    EXPECT_EQ(stati.ISTATE(1), 5);
    EXPECT_EQ(std::string(stati.CASENM, 3), "OLD");
    // The unit must be closed on the refusal path too, or the next case would start with it open.
    EXPECT_EQ(af_unit(1), nullptr);
  }
}

TEST_F(StateFile, MissingFileSetsUnitWithoutMessage)
{
  Terminal term;
  int unit = 1;
  // A missing file has its own return code and prints nothing, unlike a damaged one, which gives
  // AF_STOP and a message.
  EXPECT_EQ(input(unit, "kdat.no-such-case"), AF_NO_FILE);
  EXPECT_EQ(unit, -1);
  EXPECT_EQ(term.output(), "");
  // Unit 9 has not been opened here, and a name of blanks alone counts as no name.
  unit = 9;
  EXPECT_EQ(input(unit, "   "), AF_NO_FILE) << "a blank name needs an open unit";
  EXPECT_EQ(unit, -1);
}

// The suction records are sized by record 19's count, and that is the count
// the state keeps: record 2's copy of it may disagree.
TEST_F(StateFile, SuctionCountComesFromItsOwnRecord)
{
  auto recs = build(Spec{});
  std::string &d = recs[find(recs, "2")].data;
  // Record 19 still says zero and no records 20 and 21 follow. A reader that trusted record 2
  // would look for record 20 and meet record 22 instead.
  d.replace(4 * 11, 4, std::string("\2\0\0\0", 4)); // record 2 says two locations
  ASSERT_EQ(load(assemble(recs)), AF_OK);
  EXPECT_EQ(NSUC(), 0);

  Spec two;
  two.nsuc = 2;
  ASSERT_EQ(load(assemble(build(two))), AF_OK);
  EXPECT_EQ(NSUC(), 2);
}

TEST_F(StateFile, BlankNameUsesTheOpenUnitAtItsPosition)
{
  ASSERT_EQ(load(assemble(build(Spec{}))), AF_OK);
  ASSERT_EQ(af_open_unit(9, scratch("kdat.unit"), "wb"), AF_OK);
  // Moves the unit to byte 4, so output() has to write from the current position and not from the
  // start.
  std::fputs("HEAD", af_unit(9));
  ASSERT_EQ(output(9, ""), AF_OK);
  ASSERT_NE(af_unit(9), nullptr) << "the unit stays open";
  std::fputs("TAIL", af_unit(9));
  af_close_unit(9);
  const std::string bytes = read_file(scratch("kdat.unit"));
  EXPECT_EQ(bytes, "HEAD" + assemble(build(Spec{})) + "TAIL");

  clear_state();
  ASSERT_EQ(af_open_unit(9, scratch("kdat.unit"), "rb"), AF_OK);
  // Skips HEAD, so that reading begins at the first marker.
  std::fseek(af_unit(9), 4, SEEK_SET);
  int unit = 9;
  ASSERT_EQ(input(unit, ""), AF_OK);
  EXPECT_EQ(unit, 9);
  ASSERT_NE(af_unit(9), nullptr);
  EXPECT_EQ(statr.X(2, 1), val(501, 4));
  char tail[5] = {};
  // On a unit opened by the caller, further bytes are left for the caller to read; in a file
  // opened by name they are an error.
  EXPECT_EQ(std::fread(tail, 1, 4, af_unit(9)), 4u);
  EXPECT_STREQ(tail, "TAIL") << "reading stops after the last record";
}

// Everything the file carries comes back; everything else keeps its value.
TEST_F(StateFile, RoundTripRestoresCarriedMembersOnly)
{
  // The counts decide which entries output() writes, so every member filled below as "carried"
  // must lie within them: KFREQ(1) = 2 covers AMPB(i, 2, 1), and LSIDE(1) = 3 covers STB4(3, 1).
  II() = 5;
  JJ() = 4;
  NBL() = 1;
  NMOD() = 3;
  NPOS() = 2;
  NSUC() = 2;
  stati.NPT(1) = 7;
  stati.KFREQ(1) = 2;
  stati.KFREQ(2) = -1;
  stati.LSIDE(1) = 3;
  stati.LSIDE(2) = 1;
  double v = 0.125;
  // Captures v by reference so each call yields a new value: 1.125, 2.125 and so on. All are exact
  // in binary, so equality checks are valid.
  auto next = [&v] { return v += 1.0; };
  for (int j = 1; j <= 4; ++j) {
    statr.SLV(j) = next();
    for (int i = 1; i <= 5; ++i) {
      statr.X(i, j) = next();
      statr.Y(i, j) = next();
      statr.QC1(i, j) = next();
      statr.QC2(i, j) = next();
    }
  }
  for (int k = 1; k <= NRSTAT; ++k)
    stats.RSTATE(k) = next();
  for (int m = 1; m <= 7; ++m)
    statr.SPT(m, 1) = next();
  for (int i = 1; i <= 5; ++i) {
    statr.EW2(i, 1) = next();
    statr.AMPB(i, 2, 1) = next();
    statr.BLV3(i, 2) = next();
  }
  stats.TEL4(1) = 44.0;
  stats.TEL5(1) = 55.0;
  stats.STB4(3, 1) = next();
  stats.GMS6(3) = next();
  stats.PMODA(2) = next();
  stats.XSUC(1, 2) = next();
  stati.ISTFLG(3, 5) = -1;
  std::memcpy(stati.CASENM, "ROUND TRIP", 10);
  statr.STW1(1, 1) = 9.0; // not in the file
  stats.SPARE = 8.0;      // not in the file
  statr.X(6, 1) = 6.0;    // beyond II

  // The copies live on the heap because the blocks are large: statr alone has more than 160,000
  // eight-byte words.
  auto saved_i = std::make_unique<Stati>(stati);
  auto saved_r = std::make_unique<Statr>(statr);
  auto saved_s = std::make_unique<Stats>(stats);
  ASSERT_EQ(output(1, scratch("kdat.rt")), AF_OK);
  clear_state();
  // These differ both from the values before the save and from zero, so the later checks catch
  // input() restoring them as well as input() clearing them.
  statr.STW1(1, 1) = -9.0;
  stats.SPARE = -8.0;
  statr.X(6, 1) = -6.0;
  int unit = 1;
  ASSERT_EQ(input(unit, scratch("kdat.rt")), AF_OK);
  EXPECT_EQ(std::memcmp(stati.CASENM, saved_i->CASENM, 32), 0);
  EXPECT_EQ(stati.ISTFLG(3, 5), -1);
  EXPECT_EQ(stati.LSIDE(1), 3);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 5; ++i)
      ASSERT_EQ(statr.QC1(i, j), saved_r->QC1(i, j));
  for (int k = 1; k <= NRSTAT; ++k)
    ASSERT_EQ(stats.RSTATE(k), saved_s->RSTATE(k));
  EXPECT_EQ(statr.SPT(7, 1), saved_r->SPT(7, 1));
  EXPECT_EQ(statr.EW2(5, 1), saved_r->EW2(5, 1));
  EXPECT_EQ(statr.AMPB(5, 2, 1), saved_r->AMPB(5, 2, 1));
  EXPECT_EQ(statr.BLV3(5, 2), saved_r->BLV3(5, 2));
  EXPECT_EQ(stats.TEL4(1), 44.0);
  EXPECT_EQ(stats.TEL5(1), 55.0);
  EXPECT_EQ(stats.STB4(3, 1), saved_s->STB4(3, 1));
  EXPECT_EQ(stats.GMS6(3), saved_s->GMS6(3));
  EXPECT_EQ(stats.PMODA(2), saved_s->PMODA(2));
  EXPECT_EQ(stats.XSUC(1, 2), saved_s->XSUC(1, 2));
  EXPECT_EQ(statr.STW1(1, 1), -9.0);
  EXPECT_EQ(stats.SPARE, -8.0);
  EXPECT_EQ(statr.X(6, 1), -6.0);
}

TEST_F(StateFile, OutputRefusesCountsOverTheLimitsAndKeepsTheOldFile)
{
  ASSERT_EQ(load(assemble(build(Spec{}))), AF_OK);
  // This good file must survive each refused write below.
  ASSERT_EQ(output(1, scratch("kdat.keep")), AF_OK);
  const std::string before = read_file(scratch("kdat.keep"));
  const struct {
    std::function<void()> spoil;
    const char *limit;
  } cases[] = {
      {[] { II() = IX + 1; }, "IX"},          {[] { stati.NPT(1) = IBX + 1; }, "IBX"},
      {[] { stati.KFREQ(2) = 25; }, "NFRQX"}, {[] { stati.LSIDE(1) = 8; }, "NTBX"},
      {[] { NSUC() = 5; }, "NSCTX"},          {[] { NMOD() = 41; }, "NMODX"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.limit);
    // Restoring stati after each case leaves only the next case's own count over its limit, so the
    // message names the expected one.
    auto saved = std::make_unique<Stati>(stati);
    c.spoil();
    Terminal term;
    EXPECT_EQ(output(1, scratch("kdat.keep")), AF_STOP);
    EXPECT_NE(term.output().find(std::string("OUTPUT: Array limit ") + c.limit), std::string::npos);
    // An unchanged file shows that the counts are checked before the file is opened for writing,
    // which would truncate it.
    EXPECT_EQ(read_file(scratch("kdat.keep")), before);
    stati = *saved;
  }
}

TEST_F(StateFile, NegativeCountsAreWrittenAsZero)
{
  II() = -4;
  JJ() = -1;
  NBL() = 1;
  // KFREQ(2) keeps the zero from SetUp, so side 2 still gets one frequency record, while side 1
  // gets none.
  stati.KFREQ(1) = -7;
  stati.LSIDE(2) = -2;
  ASSERT_EQ(output(1, scratch("kdat.neg")), AF_OK);
  // Record 5 (per streamline) is absent, record 6b is empty.
  const std::string bytes = read_file(scratch("kdat.neg"));
  // The terms follow the file order. With II taken as 0, the frequency record holds just its one
  // real, 8+8 = 16 bytes, which is the middle of the three 16s between records 8 and 10. NPT(1) is
  // zero too, so the three parts of record 6 are markers only, as are the three flag records at
  // the end.
  EXPECT_EQ(bytes.size(), 40u + 132 + 1632 + 32 + (8 + 8 + 8) + 2 * (8 + 8) + 16 + 16 + 16 + 2 * 8 + 48 + 48 +
                              40 + 72 + 32 + 12 + 3 * 8);
}

TEST(StateBlocks, WordPositionsMatchTheNameTable)
{
  // Word numbers are 1-based within each block. The test writes through members and reads by
  // number, so inserting, removing or resizing a member ahead of one of these shifts the numbers
  // and fails here.
  statr.X(1, 1) = 1.5;
  statr.SVC(1, 1) = 2.5;
  stats.GMODA(1) = 3.5;
  stats.XSUC(2, 4) = 4.5;
  stati.JELS(1) = 7;
  stati.ISTFLG(1, 1) = 8;
  EXPECT_EQ(statr_word(1), 1.5);
  EXPECT_EQ(statr_word(160401), 2.5);
  EXPECT_EQ(stats_word(623), 3.5);
  EXPECT_EQ(stats_word(680), 4.5);
  EXPECT_EQ(stati_word(34), 7);
  EXPECT_EQ(stati_word(52), 8);
  // The other direction: the word function returns something assignable that refers to the block
  // itself.
  stats_word(547) = 5.5; // the sixth sensitivity of mode 1
  EXPECT_EQ(stats.GMS6(1), 5.5);
}

} // namespace

namespace
{

TEST(StateFileWrite, UnwritablePlaceIsReported)
{
  // This test does not use the StateFile fixture, so it zeroes the blocks itself; counts left by
  // another test could otherwise be refused before the file is opened.
  clear_state();
  Terminal term;
  EXPECT_EQ(output(1, "no-such-directory/kdat.case"), AF_STOP);
  EXPECT_EQ(term.output(), "OUTPUT: Cannot open no-such-directory/kdat.case for writing: No such file or "
                           "directory\n");
  // Comes after the exact comparison above because the terminal text accumulates, and anything
  // printed here would be added to it.
  EXPECT_EQ(output(7, ""), AF_STOP) << "a blank name needs an open unit";
}

} // namespace
