/*
 * Saves the solver state as a sequence of binary records and restores it. Each record is framed by
 * its byte count before and after the data, and words are stored low byte first. The writer checks
 * the state's counts against the array limits and then emits the records; the reader fills a
 * staged copy and replaces the global blocks only after the whole read has succeeded. The records
 * carry no field names, so write_state and read_state must list the same fields in the same order,
 * and the counts stored early size the records that follow. A named output goes to a temporary
 * file first and is renamed when complete.
 */
#include "af_state.h"

#include "af_io.h"
#include "af_storage.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

Stati stati;
Stats stats;

// The blocks are gap-free sequences of words, and the words that other code
// numbers directly sit where that code expects them.
static_assert(sizeof(Stati) == 1554 * 4 + 32);
// Whole numbers of 8-byte words leave no odd tail in the blocks of doubles.
static_assert(sizeof(Statr) % 8 == 0 && sizeof(Stats) % 8 == 0);
// Byte offsets are turned into word numbers counted from 1: JELS at byte 132 is word 132 / 4 + 1 =
// 34. The numbers hold for one element only, since a larger NBX lengthens arrays and shifts what
// follows, hence the NBX != 1 escape.
static_assert(NBX != 1 || (offsetof(Stati, JELS) / 4 + 1 == 34 && offsetof(Stati, ISID1) / 4 + 1 == 40 &&
                           offsetof(Stati, KFREQ) / 4 + 1 == 46 && offsetof(Stati, ISUCS) / 4 + 1 == 48 &&
                           offsetof(Stati, ISTFLG) / 4 + 1 == 52 && offsetof(Stati, CASENM) / 4 + 1 == 1555));
static_assert(NBX != 1 ||
              (offsetof(Statr, Y) / 8 + 1 == 40081 && offsetof(Statr, QC1) / 8 + 1 == 80161 &&
               offsetof(Statr, QC2) / 8 + 1 == 120241 && offsetof(Statr, SLV) / 8 + 1 == 160321 &&
               offsetof(Statr, SVC) / 8 + 1 == 160401 && offsetof(Statr, XPT) / 8 + 1 == 161403 &&
               offsetof(Statr, SVA) / 8 + 1 == 166413 && offsetof(Statr, EW1) / 8 + 1 == 167415 &&
               offsetof(Statr, EW2) / 8 + 1 == 167916 && offsetof(Statr, XW) / 8 + 1 == 168417 &&
               offsetof(Statr, EW5) / 8 + 1 == 169419 && offsetof(Statr, SVB) / 8 + 1 == 170421 &&
               offsetof(Statr, BLV1) / 8 + 1 == 171423 && offsetof(Statr, AMPA) / 8 + 1 == 182445 &&
               offsetof(Statr, AMPB) / 8 + 1 == 207495));
static_assert(NBX != 1 || (offsetof(Stats, STB1) / 8 + 1 == 204 && offsetof(Stats, SDA) / 8 + 1 == 274 &&
                           offsetof(Stats, TEL1) / 8 + 1 == 278 && offsetof(Stats, UEL1) / 8 + 1 == 283 &&
                           offsetof(Stats, SDC) / 8 + 1 == 287 && offsetof(Stats, FREQ_) / 8 + 1 == 291 &&
                           offsetof(Stats, VEL1) / 8 + 1 == 341 && offsetof(Stats, GMS1) / 8 + 1 == 347 &&
                           offsetof(Stats, PMS1) / 8 + 1 == 587 && offsetof(Stats, GMODA) / 8 + 1 == 623 &&
                           offsetof(Stats, PMODA) / 8 + 1 == 663 && offsetof(Stats, QSUC) / 8 + 1 == 669 &&
                           offsetof(Stats, XSUC) / 8 + 1 == 673 && sizeof(Stats) == 680 * 8));

namespace
{

// Staging copy of the whole state, filled by read_state and owned by input until the read has
// succeeded.
struct Blocks {
  Stati i;
  Statr r;
  Stats s;
};

// ---- writing ---------------------------------------------------------------

// One record's data, little-endian.
struct RecordOut {
  std::vector<unsigned char> b;
  void i32(int32_t v)
  {
    // Shifting an unsigned copy gives the same bytes on every host and handles negative values:
    // 258 is stored as 02 01 00 00, and -1 as four bytes FF.
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
      b.push_back(static_cast<unsigned char>(u >> (8 * k)));
  }
  void f64(double v)
  {
    uint64_t u;
    // Copies the bit pattern, so the value survives a save and restore exactly, with no rounding
    // through text.
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k)
      b.push_back(static_cast<unsigned char>(u >> (8 * k)));
  }
};

// Builds one record at a time in a reused buffer: rec() empties it, the caller appends values,
// put() writes it out. A second rec() before put() would drop the data gathered so far. Errors are
// remembered, so callers need to check only once at the end.
class Writer
{
public:
  explicit Writer(FILE *f) : f_(f) {}
  RecordOut &rec()
  {
    r_.b.clear();
    return r_;
  }
  void put()
  {
    RecordOut m;
    m.i32(static_cast<int32_t>(r_.b.size()));
    // The same length goes before and after the data, so a 32-byte record takes 40 bytes in the
    // file. An empty record is still written, as two zero markers, and the reader expects it.
    if (std::fwrite(m.b.data(), 1, 4, f_) != 4 ||
        (!r_.b.empty() && std::fwrite(r_.b.data(), 1, r_.b.size(), f_) != r_.b.size()) ||
        std::fwrite(m.b.data(), 1, 4, f_) != 4) {
      // Only the first failure's errno is kept; later failures are usually consequences of it and
      // would hide the cause.
      if (ok_)
        error_ = errno;
      ok_ = false;
    }
  }
  // Bytes still held in the stream's buffer can fail later, which is why output_file also tests
  // the result of closing the file.
  bool ok() const { return ok_ && !std::ferror(f_); }
  // The reason of the first failed write (0: none known).
  int error() const { return error_; }

private:
  FILE *f_;
  RecordOut r_;
  bool ok_ = true;
  int error_ = 0;
};

// Treats a negative count as empty, so loops and record sizes built on it come out as zero.
int count(int v)
{
  return v < 0 ? 0 : v;
}

// Relies on counts_fit having passed, because the loops index the blocks straight from the stored
// counts. A change in field order or record layout here needs the same change in read_state,
// including the byte sizes given there.
void write_state(Writer &w)
{
  const int ii = count(II()), jj = count(JJ()), nbl = count(NBL());
  const int nmod = count(NMOD()), npos = count(NPOS());
  RecordOut *r;

  r = &w.rec(); // 1
  for (char c : stati.CASENM)
    r->b.push_back(static_cast<unsigned char>(c));
  w.put();
  r = &w.rec(); // 2
  for (int k = 1; k <= NISTAT; ++k)
    r->i32(stati.ISTATE(k));
  w.put();
  r = &w.rec(); // 3
  for (int k = 1; k <= NRSTAT; ++k)
    r->f64(stats.RSTATE(k));
  w.put();
  r = &w.rec(); // 4
  for (int n = 1; n <= nbl; ++n)
    for (int32_t v :
         {stati.JELS(n), stati.ILE(n), stati.NWAKE(n), stati.NSURF(n), stati.NPT(n), stati.IELX6(n)})
      r->i32(v);
  w.put();
  // Two records per j: one of 8 bytes, then one of four doubles per i. With ii = 100 the second
  // holds 3200 bytes.
  for (int j = 1; j <= jj; ++j) { // 5
    w.rec().f64(statr.SLV(j));
    w.put();
    r = &w.rec();
    for (int i = 1; i <= ii; ++i) {
      r->f64(statr.X(i, j));
      r->f64(statr.Y(i, j));
      r->f64(statr.QC1(i, j));
      r->f64(statr.QC2(i, j));
    }
    w.put();
  }
  for (int n = 1; n <= nbl; ++n) { // 6
    // Three records per element: 40 bytes per contour point, 40 bytes per i, then 8 bytes per i.
    // The first is sized by NPT, which record 4 has already supplied to the reader.
    r = &w.rec();
    for (int m = 1; m <= count(stati.NPT(n)); ++m)
      for (double v : {statr.XPT(m, n), statr.YPT(m, n), statr.XPTS(m, n), statr.YPTS(m, n), statr.SPT(m, n)})
        r->f64(v);
    w.put();
    r = &w.rec();
    for (int i = 1; i <= ii; ++i)
      for (double v : {statr.EW1(i, n), statr.EW2(i, n), statr.XW(i, n), statr.YW(i, n), statr.EW5(i, n)})
        r->f64(v);
    w.put();
    r = &w.rec();
    for (int i = 1; i <= ii; ++i)
      r->f64(statr.EW6(i, n));
    w.put();
  }
  for (int s = 1; s <= 2 * nbl; ++s) { // 7
    r = &w.rec();
    for (int i = 1; i <= ii; ++i)
      for (double v : {statr.SVA(i, s), statr.SVB(i, s), statr.SVC(i, s)})
        r->f64(v);
    w.put();
    r = &w.rec();
    for (int i = 1; i <= ii; ++i)
      for (double v : {statr.BLV1(i, s), statr.BLV2(i, s), statr.BLV3(i, s), statr.BLV4(i, s),
                       statr.BLV5(i, s), statr.BLV6(i, s), statr.BLV7(i, s), statr.BLV8(i, s)})
        r->f64(v);
    w.put();
  }
  r = &w.rec(); // 8
  for (int s = 1; s <= 2 * nbl; ++s)
    r->i32(stati.KFREQ(s));
  w.put();
  // KFREQ is the highest index and counting starts at 0: a value of 2 writes three records, 0
  // writes one and -1 writes none.
  for (int s = 1; s <= 2 * nbl; ++s) // 9
    for (int k = 0; k <= stati.KFREQ(s); ++k) {
      r = &w.rec();
      r->f64(stats.FREQ(k, s));
      for (int i = 1; i <= ii; ++i)
        r->f64(statr.AMPA(i, k, s));
      for (int i = 1; i <= ii; ++i)
        r->f64(statr.AMPB(i, k, s));
      w.put();
    }
  r = &w.rec(); // 10
  for (int s = 1; s <= 2 * nbl; ++s)
    r->i32(stati.LSIDE(s));
  w.put();
  for (int s = 1; s <= 2 * nbl; ++s) { // 11
    r = &w.rec();
    for (int m = 1; m <= count(stati.LSIDE(s)); ++m)
      for (double v :
           {stats.STB1(m, s), stats.STB2(m, s), stats.STB3(m, s), stats.STB4(m, s), stats.STB5(m, s)})
        r->f64(v);
    w.put();
  }
  r = &w.rec(); // 12
  for (int n = 1; n <= nbl; ++n)
    for (double v : {stats.VEL1(n), stats.VEL2(n), stats.VEL3(n), stats.VEL4(n), stats.VEL5(n)})
      r->f64(v);
  w.put();
  r = &w.rec(); // 13: the fourth and fifth values are stored the other way round
  for (int n = 1; n <= nbl; ++n)
    for (double v : {stats.TEL1(n), stats.TEL2(n), stats.TEL3(n), stats.TEL5(n), stats.TEL4(n)})
      r->f64(v);
  w.put();
  r = &w.rec(); // 14
  for (int n = 1; n <= nbl; ++n)
    for (double v : {stats.UEL1(n), stats.UEL2(n), stats.UEL3(n), stats.UEL4(n)})
      r->f64(v);
  w.put();
  r = &w.rec(); // 15
  for (int s = 1; s <= 2 * nbl; ++s)
    for (double v : {stats.SDA(s), stats.SDB(s), stats.SDC(s), stats.SDD(s)})
      r->f64(v);
  w.put();
  // Left out entirely when the count is zero, unlike the element records, which are written even
  // when empty. The reader makes the same choice from the count in record 2.
  if (nmod > 0) { // 16
    r = &w.rec();
    for (int k = 1; k <= nmod; ++k)
      for (double v : {stats.GMS1(k), stats.GMS2(k), stats.GMS3(k), stats.GMS4(k), stats.GMS5(k),
                       stats.GMS6(k), stats.GMODA(k)})
        r->f64(v);
    w.put();
  }
  if (npos > 0) { // 17
    r = &w.rec();
    for (int k = 1; k <= npos; ++k)
      for (double v : {stats.PMS1(k), stats.PMS2(k), stats.PMS3(k), stats.PMS4(k), stats.PMS5(k),
                       stats.PMS6(k), stats.PMODA(k)})
        r->f64(v);
    w.put();
  }
  r = &w.rec(); // 18
  for (int s = 1; s <= 2 * nbl; ++s)
    for (int32_t v : {stati.ISID1(s), stati.IFIXS(s), stati.ISID3(s)})
      r->i32(v);
  w.put();
  w.rec().i32(NSUC()); // 19
  w.put();
  if (NSUC() > 0) {
    r = &w.rec(); // 20
    for (int k = 1; k <= NSUC(); ++k)
      r->i32(stati.ISUCS(k));
    w.put();
    r = &w.rec(); // 21
    for (int k = 1; k <= NSUC(); ++k)
      for (double v : {stats.QSUC(k), stats.XSUC(1, k), stats.XSUC(2, k)})
        r->f64(v);
    w.put();
  }
  for (int row = 1; row <= 3; ++row) { // 22-24
    r = &w.rec();
    for (int i = 1; i <= ii; ++i)
      r->i32(stati.ISTFLG(row, i));
    w.put();
  }
}

// The counts that size the records must fit the blocks before a byte is
// written from them.
bool counts_fit(std::string &what)
{
  // Records the name of the limit that was exceeded, for the caller's message. Only upper bounds
  // are tested; the loops that follow treat a negative count as empty.
  auto over = [&](int v, int limit, const char *name) {
    if (v > limit)
      what = name;
    return v > limit;
  };
  if (over(II(), IX, "IX") || over(JJ(), JX, "JX") || over(NBL(), NBX, "NBX") ||
      over(NMOD(), NMODX, "NMODX") || over(NPOS(), NPOSX, "NPOSX") || over(NSUC(), NSCTX, "NSCTX"))
    return false;
  // Runs only after NBL itself has passed, since a larger value would index these per-element
  // arrays beyond their end.
  for (int n = 1; n <= count(NBL()); ++n)
    if (over(stati.NPT(n), IBX, "IBX"))
      return false;
  for (int s = 1; s <= 2 * count(NBL()); ++s)
    if (over(stati.KFREQ(s), NFRQX, "NFRQX") || over(stati.LSIDE(s), NTBX, "NTBX"))
      return false;
  return true;
}

// ---- reading ---------------------------------------------------------------

// Reads one record whose data size is known in advance; both length markers
// are checked before the data are used.
class Reader
{
public:
  Reader(FILE *f, std::string label) : f_(f), label_(std::move(label)) {}

  // Reads the next record, which must hold `bytes` bytes of data.  On a
  // failure sets the message (when `quiet` is false) and returns false.
  bool read(std::size_t bytes, const std::string &what, bool quiet = false)
  {
    uint32_t lead = 0, trail = 0;
    if (!marker(lead)) {
      fail(quiet, "INPUT: " + label_ + " ends before " + what);
      return false;
    }
    // The marker is compared with the expected size before the buffer is resized, so a damaged
    // length never decides how much memory is taken or how much is read.
    if (lead != bytes) {
      fail(quiet, "INPUT: Bad record length in " + what + " of " + label_ + " (" + std::to_string(lead) +
                      " bytes, " + std::to_string(bytes) + " expected)");
      return false;
    }
    buf_.resize(bytes);
    // An empty record skips the data read but must still have its end marker.
    if ((bytes > 0 && std::fread(buf_.data(), 1, bytes, f_) != bytes) || !marker(trail)) {
      fail(quiet, "INPUT: " + label_ + " is cut short in " + what);
      return false;
    }
    if (trail != lead) {
      fail(quiet, "INPUT: Bad record length in " + what + " of " + label_ + " (end marker " +
                      std::to_string(trail) + ")");
      return false;
    }
    pos_ = 0;
    return true;
  }
  // Takes the next four bytes of the current record. The position is not checked against the
  // buffer, so callers may take no more than the size they passed to read(), which sets the
  // position back to the start.
  int32_t i32()
  {
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
      u |= static_cast<uint32_t>(buf_[pos_ + k]) << (8 * k);
    pos_ += 4;
    return static_cast<int32_t>(u);
  }
  double f64()
  {
    uint64_t u = 0;
    for (int k = 0; k < 8; ++k)
      u |= static_cast<uint64_t>(buf_[pos_ + k]) << (8 * k);
    pos_ += 8;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  const unsigned char *raw() const { return buf_.data(); }
  // True when no byte is left to read.
  bool at_end()
  {
    // Looks one byte ahead and pushes it back, so the next record's marker is still read whole.
    const int c = std::fgetc(f_);
    if (c == EOF)
      return true;
    std::ungetc(c, f_);
    return false;
  }
  const std::string &label() const { return label_; }

private:
  bool marker(uint32_t &v)
  {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f_) != 4)
      return false;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  void fail(bool quiet, const std::string &text)
  {
    if (!quiet)
      af_message(text);
  }
  FILE *f_;
  std::string label_;
  std::vector<unsigned char> buf_;
  std::size_t pos_ = 0;
};

bool limit_ok(int v, int limit, const char *name)
{
  if (v <= limit)
    return true;
  af_message(std::string("Array limit ") + name + " too small for input");
  return false;
}

// A count read from the file: at least `lowest` (0 for a count, -1 for the
// highest frequency index, where -1 means none) and within its array limit.
// A value below is refused, never read as "none".
bool count_ok(int v, int lowest, int limit, const char *name, const char *limit_name)
{
  if (v < lowest) {
    af_message(std::string("INPUT: Bad count ") + name + " = " + std::to_string(v) + " in input");
    return false;
  }
  return limit_ok(v, limit, limit_name);
}

// For example, at("record 5", "streamline", 3) gives "record 5 (streamline 3)" for the messages.
std::string at(const char *rec, const char *unit, int k)
{
  return std::string(rec) + " (" + unit + " " + std::to_string(k) + ")";
}

// Reads records 1 to 24 into `b`.  AF_OK or AF_STOP (message printed).
// With whole_file the records are all the file holds: the optional cell
// flags may be missing, but a record begun and not completed, or bytes after
// the last record, are a damaged file (on an open unit other data may follow
// the state, so there reading just stops).
int read_state(Reader &rd, Blocks &b, bool whole_file)
{
  Stati &I = b.i;
  Statr &R = b.r;
  Stats &S = b.s;
  if (!rd.read(32, "record 1"))
    return AF_STOP;
  std::memcpy(I.CASENM, rd.raw(), 32);
  if (!rd.read(4 * NISTAT, "record 2"))
    return AF_STOP;
  for (int k = 1; k <= NISTAT; ++k)
    I.ISTATE(k) = rd.i32();
  // These counts size the later records and bound the loops over the staged arrays, so each is
  // checked before any of them is used.
  const int ii = I.ISTATE(1), jj = I.ISTATE(2), nbl = I.ISTATE(3);
  const int nmod = I.ISTATE(10), npos = I.ISTATE(11);
  if (!count_ok(ii, 0, IX, "II", "IX") || !count_ok(jj, 0, JX, "JJ", "JX") ||
      !count_ok(nbl, 0, NBX, "NBL", "NBX") || !count_ok(nmod, 0, NMODX, "NMOD", "NMODX") ||
      !count_ok(npos, 0, NPOSX, "NPOS", "NPOSX") || !count_ok(I.ISTATE(12), 0, NSCTX, "NSUC", "NSCTX"))
    return AF_STOP;
  // II8 is the size of one double per i. The sizes below are built from it in size_t: with ii =
  // 100 it is 800, and the 4 * II8 of record 5 is 3200.
  const std::size_t II8 = static_cast<std::size_t>(ii) * 8, NB = static_cast<std::size_t>(nbl);
  if (!rd.read(8 * NRSTAT, "record 3"))
    return AF_STOP;
  for (int k = 1; k <= NRSTAT; ++k)
    S.RSTATE(k) = rd.f64();
  if (!rd.read(24 * NB, "record 4"))
    return AF_STOP;
  for (int n = 1; n <= nbl; ++n) {
    I.JELS(n) = rd.i32();
    I.ILE(n) = rd.i32();
    I.NWAKE(n) = rd.i32();
    I.NSURF(n) = rd.i32();
    I.NPT(n) = rd.i32();
    I.IELX6(n) = rd.i32();
    if (!limit_ok(I.NPT(n), IBX, "IBX"))
      return AF_STOP;
  }
  for (int j = 1; j <= jj; ++j) {
    if (!rd.read(8, at("record 5", "streamline", j)))
      return AF_STOP;
    R.SLV(j) = rd.f64();
    if (!rd.read(4 * II8, at("record 5", "streamline", j)))
      return AF_STOP;
    for (int i = 1; i <= ii; ++i) {
      R.X(i, j) = rd.f64();
      R.Y(i, j) = rd.f64();
      R.QC1(i, j) = rd.f64();
      R.QC2(i, j) = rd.f64();
    }
  }
  for (int n = 1; n <= nbl; ++n) {
    // Only the upper limit of NPT was checked above, so a negative value is read here as no
    // points, matching what write_state does with it.
    const int npt = count(I.NPT(n));
    if (!rd.read(40 * static_cast<std::size_t>(npt), at("record 6", "element", n)))
      return AF_STOP;
    for (int m = 1; m <= npt; ++m) {
      R.XPT(m, n) = rd.f64();
      R.YPT(m, n) = rd.f64();
      R.XPTS(m, n) = rd.f64();
      R.YPTS(m, n) = rd.f64();
      R.SPT(m, n) = rd.f64();
    }
    if (!rd.read(5 * II8, at("record 6", "element", n)))
      return AF_STOP;
    for (int i = 1; i <= ii; ++i) {
      R.EW1(i, n) = rd.f64();
      R.EW2(i, n) = rd.f64();
      R.XW(i, n) = rd.f64();
      R.YW(i, n) = rd.f64();
      R.EW5(i, n) = rd.f64();
    }
    if (!rd.read(II8, at("record 6", "element", n)))
      return AF_STOP;
    for (int i = 1; i <= ii; ++i)
      R.EW6(i, n) = rd.f64();
  }
  for (int s = 1; s <= 2 * nbl; ++s) {
    if (!rd.read(3 * II8, at("record 7", "side", s)))
      return AF_STOP;
    for (int i = 1; i <= ii; ++i) {
      R.SVA(i, s) = rd.f64();
      R.SVB(i, s) = rd.f64();
      R.SVC(i, s) = rd.f64();
    }
    if (!rd.read(8 * II8, at("record 7", "side", s)))
      return AF_STOP;
    for (int i = 1; i <= ii; ++i) {
      R.BLV1(i, s) = rd.f64();
      R.BLV2(i, s) = rd.f64();
      R.BLV3(i, s) = rd.f64();
      R.BLV4(i, s) = rd.f64();
      R.BLV5(i, s) = rd.f64();
      R.BLV6(i, s) = rd.f64();
      R.BLV7(i, s) = rd.f64();
      R.BLV8(i, s) = rd.f64();
    }
  }
  // Two sides per element at 4 bytes each make 8 bytes per element; records 10, 15 and 18 are
  // sized by the same doubling.
  if (!rd.read(8 * NB, "record 8"))
    return AF_STOP;
  for (int s = 1; s <= 2 * nbl; ++s) {
    I.KFREQ(s) = rd.i32();
    if (!count_ok(I.KFREQ(s), -1, NFRQX, "KFREQ", "NFRQX"))
      return AF_STOP;
  }
  // Each record holds one frequency and two rows of ii values, 8 + 2 * 800 = 1608 bytes for ii =
  // 100. The whole of record 8 has been checked by now, so k stays within the limit.
  for (int s = 1; s <= 2 * nbl; ++s)
    for (int k = 0; k <= I.KFREQ(s); ++k) {
      if (!rd.read(8 + 2 * II8, at("record 9", "side", s)))
        return AF_STOP;
      S.FREQ(k, s) = rd.f64();
      for (int i = 1; i <= ii; ++i)
        R.AMPA(i, k, s) = rd.f64();
      for (int i = 1; i <= ii; ++i)
        R.AMPB(i, k, s) = rd.f64();
    }
  if (!rd.read(8 * NB, "record 10"))
    return AF_STOP;
  for (int s = 1; s <= 2 * nbl; ++s) {
    I.LSIDE(s) = rd.i32();
    if (!count_ok(I.LSIDE(s), 0, NTBX, "LSIDE", "NTBX"))
      return AF_STOP;
  }
  for (int s = 1; s <= 2 * nbl; ++s) {
    const int rows = count(I.LSIDE(s));
    if (!rd.read(40 * static_cast<std::size_t>(rows), at("record 11", "side", s)))
      return AF_STOP;
    for (int m = 1; m <= rows; ++m) {
      S.STB1(m, s) = rd.f64();
      S.STB2(m, s) = rd.f64();
      S.STB3(m, s) = rd.f64();
      S.STB4(m, s) = rd.f64();
      S.STB5(m, s) = rd.f64();
    }
  }
  if (!rd.read(40 * NB, "record 12"))
    return AF_STOP;
  for (int n = 1; n <= nbl; ++n) {
    S.VEL1(n) = rd.f64();
    S.VEL2(n) = rd.f64();
    S.VEL3(n) = rd.f64();
    S.VEL4(n) = rd.f64();
    S.VEL5(n) = rd.f64();
  }
  if (!rd.read(40 * NB, "record 13"))
    return AF_STOP;
  for (int n = 1; n <= nbl; ++n) {
    S.TEL1(n) = rd.f64();
    S.TEL2(n) = rd.f64();
    S.TEL3(n) = rd.f64();
    // TEL5 comes before TEL4 to match the order in which write_state stores them; sorting these
    // lines would swap the two values on every restore.
    S.TEL5(n) = rd.f64();
    S.TEL4(n) = rd.f64();
  }
  if (!rd.read(32 * NB, "record 14"))
    return AF_STOP;
  for (int n = 1; n <= nbl; ++n) {
    S.UEL1(n) = rd.f64();
    S.UEL2(n) = rd.f64();
    S.UEL3(n) = rd.f64();
    S.UEL4(n) = rd.f64();
  }
  if (!rd.read(64 * NB, "record 15"))
    return AF_STOP;
  for (int s = 1; s <= 2 * nbl; ++s) {
    S.SDA(s) = rd.f64();
    S.SDB(s) = rd.f64();
    S.SDC(s) = rd.f64();
    S.SDD(s) = rd.f64();
  }
  // The 56 bytes are seven doubles per entry. This test must agree with the writer's, or every
  // later record would be taken for the wrong one.
  if (nmod > 0) {
    if (!rd.read(56 * static_cast<std::size_t>(nmod), "record 16"))
      return AF_STOP;
    for (int k = 1; k <= nmod; ++k) {
      S.GMS1(k) = rd.f64();
      S.GMS2(k) = rd.f64();
      S.GMS3(k) = rd.f64();
      S.GMS4(k) = rd.f64();
      S.GMS5(k) = rd.f64();
      S.GMS6(k) = rd.f64();
      S.GMODA(k) = rd.f64();
    }
  }
  if (npos > 0) {
    if (!rd.read(56 * static_cast<std::size_t>(npos), "record 17"))
      return AF_STOP;
    for (int k = 1; k <= npos; ++k) {
      S.PMS1(k) = rd.f64();
      S.PMS2(k) = rd.f64();
      S.PMS3(k) = rd.f64();
      S.PMS4(k) = rd.f64();
      S.PMS5(k) = rd.f64();
      S.PMS6(k) = rd.f64();
      S.PMODA(k) = rd.f64();
    }
  }
  if (!rd.read(24 * NB, "record 18"))
    return AF_STOP;
  for (int s = 1; s <= 2 * nbl; ++s) {
    I.ISID1(s) = rd.i32();
    I.IFIXS(s) = rd.i32();
    I.ISID3(s) = rd.i32();
  }
  // The suction count goes to a local; ISTATE(12) came with record 2.
  if (!rd.read(4, "record 19"))
    return AF_STOP;
  const int nsuc = rd.i32();
  if (!count_ok(nsuc, 0, NSCTX, "NSUC", "NSCTX"))
    return AF_STOP;
  // Record 19 holds the suction records' count: it is the one that sizes
  // them, so it is also the count the state keeps (record 2's copy may
  // disagree and would index records that were never read).
  I.ISTATE(12) = nsuc;
  if (nsuc >= 1) {
    if (!rd.read(4 * static_cast<std::size_t>(nsuc), "record 20"))
      return AF_STOP;
    for (int k = 1; k <= nsuc; ++k)
      I.ISUCS(k) = rd.i32();
    if (!rd.read(24 * static_cast<std::size_t>(nsuc), "record 21"))
      return AF_STOP;
    for (int k = 1; k <= nsuc; ++k) {
      S.QSUC(k) = rd.f64();
      S.XSUC(1, k) = rd.f64();
      S.XSUC(2, k) = rd.f64();
    }
  }
  // The cell flags are optional: older files end here.
  for (int row = 1; row <= 3; ++row) {
    // A named file may end before any of the three rows. Rows that were not read keep the values
    // the staged copy started with.
    if (whole_file && rd.at_end())
      return AF_OK;
    // On an open unit a mismatch here is no error, because the next bytes may belong to something
    // else, so the message is suppressed and the read ends with AF_OK.
    if (!rd.read(4 * static_cast<std::size_t>(ii), "record " + std::to_string(21 + row), !whole_file)) {
      if (whole_file)
        return AF_STOP;
      break;
    }
    for (int i = 1; i <= ii; ++i)
      I.ISTFLG(row, i) = rd.i32();
  }
  if (whole_file && !rd.at_end()) {
    af_message("INPUT: " + rd.label() + " has bytes after its last record");
    return AF_STOP;
  }
  return AF_OK;
}

} // namespace

int output(int unit, const std::string &name)
{
  std::string what;
  if (!counts_fit(what)) {
    af_message("OUTPUT: Array limit " + what + " exceeded by the state; nothing written");
    return AF_STOP;
  }
  // A blank name means the state goes to the already open unit, at its current position, and the
  // unit stays open afterwards.
  if (af_blank(name)) {
    FILE *f = af_unit(unit);
    if (!f) {
      af_message("OUTPUT: Unit " + std::to_string(unit) + " is not open");
      return AF_STOP;
    }
    Writer w(f);
    write_state(w);
    if (!w.ok()) {
      af_message("OUTPUT: Write error on unit " + std::to_string(unit) + af_reason_suffix(w.error()));
      return AF_STOP;
    }
    return AF_OK;
  }
  // A named file is written beside its final name and renamed into place
  // once complete (UG_Atomic_File), so a failed write never leaves half a
  // state file.
  af_close_unit(unit);
  UG_Atomic_File file(name);
  int status = output_file(file);
  // The rename is tried only after output_file has written and closed the temporary, so the final
  // name never refers to a partly written state.
  if (status == AF_OK && !af_place_file(file)) {
    // errno is saved at once, since building the message could change it.
    const int error = errno;
    af_message("OUTPUT: Write error on " + name + af_reason_suffix(error));
    status = AF_STOP;
  }
  return status;
}

bool af_place_file(UG_Atomic_File &file)
{
  const std::string made = file.temporary(); // commit_made clears the temporary's name first
  return file.commit_made(made);
}

// Writes and closes the temporary file but does not put it in place: after AF_OK the caller still
// has to call af_place_file, as output does. The caller must also call this directly after
// creating the file, before anything else can change errno.
int output_file(UG_Atomic_File &file)
{
  // Why the file could not be made, when it could not: the caller made it
  // just before.
  const int open_error = errno;
  std::string what;
  if (!counts_fit(what)) {
    file.discard();
    af_message("OUTPUT: Array limit " + what + " exceeded by the state; nothing written");
    return AF_STOP;
  }
  if (!file) {
    af_message("OUTPUT: Cannot open " + file.target() + " for writing: " + af_reason(open_error));
    return AF_STOP;
  }
  bool ok = false;
  int error = 0;
  {
    Writer w(file.stream());
    write_state(w);
    ok = w.ok();
    error = w.error();
  }
  if (ok) {
    // Closing flushes the last buffered bytes, so a full disk may show up only here. Its result
    // therefore replaces the writer's, and errno is taken right after it.
    ok = file.close();
    error = errno;
  } else {
    file.discard();
  }
  if (!ok) {
    af_message("OUTPUT: Write error on " + file.target() + af_reason_suffix(error));
    return AF_STOP;
  }
  return AF_OK;
}

// Restores the state from a named file, or from the open unit when the name is blank. On any
// failure unit becomes -1 and the global blocks are unchanged. A named file is closed again after
// reading, while a unit opened by the caller stays open.
int input(int &unit, const std::string &name)
{
  const bool named = !af_blank(name);
  if (named && af_open_unit(unit, name, "rb") != AF_OK) {
    unit = -1;
    return AF_NO_FILE;
  }
  FILE *f = af_unit(unit);
  if (!f) {
    unit = -1;
    return AF_NO_FILE;
  }
  // Read into a copy so that a bad file leaves the blocks as they were.
  auto stage = std::make_unique<Blocks>();
  // The copy starts from the current state, so whatever the file does not supply, such as array
  // entries beyond the stored counts or missing cell flags, keeps its present value.
  stage->i = stati;
  stage->r = statr;
  stage->s = stats;
  Reader rd(f, named ? name : "unit " + std::to_string(unit));
  // A named file must contain the state and nothing more; on a shared unit other data may follow,
  // so the strict end check is off.
  const int status = read_state(rd, *stage, named);
  if (named)
    af_close_unit(unit);
  if (status != AF_OK) {
    unit = -1;
    return status;
  }
  // All three blocks are replaced together, and only here, so their counts and arrays always come
  // from the same read.
  stati = stage->i;
  statr = stage->r;
  stats = stage->s;
  return AF_OK;
}
