/*
 * Checks the library's file layer end to end: how a file name's suffix decides type, format code
 * and byte order, how binary items are swapped on their way to and from disk, and how streams are
 * traced, opened and closed. Byte order, message handlers, the status monitor and temporary file
 * entries are state shared by the whole process, so the fixture resets them after each test.
 * Binary round trips follow one path: ug_file_info takes the order from the name, then ug_fopen,
 * ug_fwrite or ug_fread, and ug_fclose work under it.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <bit>
#include <cstring>
#include <vector>

namespace
{

// Expectations are written against this flag because swapping depends on both the file's order and
// the host's.
constexpr bool kHostLittle = std::endian::native == std::endian::little;

// True when binary reads and writes currently swap bytes.
bool swapping()
{
  unsigned char probe[4] = {1, 2, 3, 4};
  // One four-byte item becomes 4 3 2 1 when swapping is on, so the first byte tells. The probe is
  // local and the order setting is not changed by asking.
  ug_reverse_byte_order(probe, 4, 1);
  return probe[0] == 4;
}

std::string hex(const std::string &bytes)
{
  std::string out;
  // The unsigned type matters: a negative char would be sign-extended and print f0 as fffffff0.
  for (unsigned char c : bytes)
    out += ug_sprintf("%s%02x", out.empty() ? "" : " ", c);
  return out;
}

// Global because the message callback is a plain function with no argument for caller data.
std::vector<std::string> g_lines;
INT_ collect(FILE *, INT_, const char *text)
{
  g_lines.emplace_back(text);
  return 0;
}

class Files : public testing::Test
{
protected:
  // Runs even after a failed ASSERT, and before the scratch member is destroyed, so temporary
  // files are freed while that object still exists.
  void TearDown() override
  {
    (void)ug_file_status_monitor("off");
    ug_register_message(nullptr);
    ug_register_error_message(nullptr);
    ug_free_tmp_files();
    // As an argument, 1 selects big-endian files and -1 little-endian ones.
    ug_set_byte_order(1);
    g_lines.clear();
  }
  ScratchDir scratch;
};

TEST_F(Files, SuffixGivesTypeCodeTmpFlagAndByteOrder)
{
  // The .tmp part counts only in front of a recognised format: wing.tmp.b8.ugrid is temporary,
  // wing.tmp.ugrid is not. Formats not recognised here, such as .b4 and .b8l, fall back to code 1
  // and big-endian. Dots in a directory name are ignored, and .b8 with nothing before it is no
  // format.
  const struct {
    const char *name;
    const char *type;
    INT_ code;
    INT_ tmp;
    bool little;
  } cases[] = {
      {"wing.lb8.ugrid", ".ugrid", 4, 0, true},
      {"wing.tmp.b8.ugrid", ".ugrid", 4, 1, false},
      {"wing.tmp.ugrid", ".ugrid", 1, 0, false},
      {"wing.b8.ugrid", ".ugrid", 4, 0, false},
      {"wing.lr8.surf", ".surf", 2, 0, true},
      {"wing.tmp.lr8.surf", ".surf", 2, 1, true},
      {"wing.r8.sfunc", ".sfunc", 2, 0, false},
      {"wing.b4.surf", ".surf", 1, 0, false},
      {"wing.b8l.ugrid", ".ugrid", 1, 0, false},
      {"wing.lb8l.ugrid", ".ugrid", 1, 0, false},
      {"run.v2/wing.lb8.ugrid", ".ugrid", 4, 0, true},
      {"run.lb8/wing", "", 1, 0, false},
      {".b8.ugrid", ".ugrid", 1, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ug_set_byte_order(c.little ? 1 : -1); // start from the other order
    // Start values that no case expects, so an output left unset shows up as a failure.
    std::string type = "?";
    INT_ code = -9, tmp = -9;
    EXPECT_EQ(ug_file_info(c.name, &type, &code, &tmp), c.code);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(tmp, c.tmp);
    // Swapping is needed exactly when file and host differ: for wing.lb8.ugrid on a little-endian
    // host, true != true gives no swap.
    EXPECT_EQ(swapping(), c.little != kHostLittle);
    EXPECT_EQ(ug_file_format(c.name), c.code);
    EXPECT_EQ(ug_file_mode(c.name), c.tmp);
  }
}

TEST_F(Files, ATextNameTurnsTheFileOrderBackToBigEndian)
{
  // Null outputs are accepted; the call is made just for its effect on the byte order.
  ug_file_info("a.lb8.ugrid", nullptr, nullptr, nullptr);
  EXPECT_EQ(swapping(), !kHostLittle);
  std::string type;
  ug_file_type("a.surf", &type);
  EXPECT_EQ(type, ".surf");
  EXPECT_EQ(swapping(), kHostLittle);
  // The returned value has another meaning than the argument: -1 says that bytes are being
  // swapped, 1 that they are not.
  EXPECT_EQ(ug_get_byte_order(), kHostLittle ? -1 : 1);
  EXPECT_EQ(ug_set_byte_order(0), kHostLittle ? -1 : 1);
  EXPECT_EQ(swapping(), kHostLittle) << "code 0 leaves the order";
}

TEST_F(Files, SuffixQueriesLeaveTheByteOrder)
{
  // Little-endian is the start because a name such as wing.b8.ugrid would switch to big-endian if
  // a query touched the order.
  ug_set_byte_order(-1);
  const struct {
    const char *name, *format, *both;
  } cases[] = {
      {"wing.b8.ugrid", ".b8", ".b8.ugrid"},
      {"wing.ugrid", "", ".ugrid"},
      {"wing", "", ""},
      {"w.tmp.lb8.surf", ".lb8", ".lb8.surf"},
  };
  for (const auto &c : cases) {
    std::string format = "?", both = "?";
    ug_file_format_suffix(c.name, &format);
    ug_file_suffix(c.name, &both);
    EXPECT_EQ(format, c.format) << c.name;
    EXPECT_EQ(both, c.both) << c.name;
  }
  EXPECT_EQ(swapping(), !kHostLittle);
}

TEST_F(Files, SixtyFourBitIntegerFormatsAreRefused)
{
  std::vector<std::string> errors;
  // Static so that the lambda can reach it without a capture; a capturing lambda would not convert
  // to a plain function pointer.
  static std::vector<std::string> *sink;
  sink = &errors;
  ug_register_error_message([](FILE *, const char *t) -> INT_ {
    sink->emplace_back(t);
    return 0;
  });
  EXPECT_EQ(ug_file_format_check("wing.b8l.ugrid"), 433);
  EXPECT_EQ(ug_file_format_check("wing.lb8l.ugrid"), 433);
  EXPECT_EQ(ug_file_format_check("wing.lb8.ugrid"), 0);
  EXPECT_EQ(ug_file_format_check("wing.ugrid"), 0);
  // Exactly two messages also proves that the two accepted names reported nothing.
  EXPECT_EQ(errors,
            (std::vector<std::string>{"*** ERROR 433 : .b8l file format not valid in 32-bit int mode ***",
                                      "*** ERROR 433 : .lb8l file format not valid in 32-bit int mode ***"}));
}

TEST_F(Files, WrittenBytesFollowTheSuffixAndTheCallersArrayIsUntouched)
{
  const struct {
    const char *name;
    const char *ints;    // bytes of 1, 2, 3 as 32-bit integers
    const char *doubles; // bytes of 1.0, -2.5
  } cases[] = {
      {"grid.b8.ugrid", "00 00 00 01 00 00 00 02 00 00 00 03",
       "3f f0 00 00 00 00 00 00 c0 04 00 00 00 00 00 00"},
      {"grid.lb8.ugrid", "01 00 00 00 02 00 00 00 03 00 00 00",
       "00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 04 c0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.file(c.name);
    INT_ ints[3] = {1, 2, 3};
    double doubles[2] = {1.0, -2.5};
    // The order has to be set before data moves, since the writes and reads below depend on it.
    ug_file_info(path, nullptr, nullptr, nullptr);
    FILE *f = ug_fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ug_fwrite(ints, sizeof(INT_), 3, f), 3u);
    EXPECT_EQ(ug_fwrite(doubles, sizeof(double), 2, f), 2u);
    EXPECT_EQ(ug_fclose(f), 0);
    // Swapping for the file must not show in the caller's memory, whichever order the suffix asks
    // for.
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], 2);
    EXPECT_EQ(ints[2], 3);
    EXPECT_EQ(doubles[0], 1.0);
    EXPECT_EQ(doubles[1], -2.5);
    const std::string bytes = read_file(path);
    // Three 4-byte integers and two 8-byte doubles make 12 + 16 = 28 bytes, hence the split at 12
    // below.
    ASSERT_EQ(bytes.size(), 28u);
    if (kHostLittle) {
      EXPECT_EQ(hex(bytes.substr(0, 12)), c.ints);
      EXPECT_EQ(hex(bytes.substr(12)), c.doubles);
    }

    INT_ back[3] = {};
    double dback[2] = {};
    f = ug_fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ug_fread(back, sizeof(INT_), 3, f), 3u);
    EXPECT_EQ(ug_fread(dback, sizeof(double), 2, f), 2u);
    // The read past the end must also leave dback alone, as its values are checked afterwards.
    EXPECT_EQ(ug_fread(dback, sizeof(double), 1, f), 0u) << "end of file";
    EXPECT_EQ(ug_fclose(f), 0);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(dback[0], 1.0);
    EXPECT_EQ(dback[1], -2.5);
  }
}

TEST_F(Files, LargeSwappedArraysRoundTrip)
{
  const std::string path = scratch.file("big.b8.ufunc");
  std::vector<double> data(50000);
  // Multiples of 0.5 in this range are exact in a double, so the comparisons can demand equality.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = 0.5 * static_cast<double>(i) - 7.0;
  const std::vector<double> original = data;
  ug_file_info(path, nullptr, nullptr, nullptr);
  FILE *f = ug_fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ug_fwrite(data.data(), sizeof(double), data.size(), f), data.size());
  EXPECT_EQ(ug_fclose(f), 0);
  EXPECT_EQ(data, original);
  std::vector<double> back(data.size());
  f = ug_fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ug_fread(back.data(), sizeof(double), back.size(), f), back.size());
  EXPECT_EQ(ug_fclose(f), 0);
  EXPECT_EQ(back, original);
}

TEST_F(Files, ItemsOfEveryWidthAreReversedWhole)
{
  ug_set_byte_order(kHostLittle ? 1 : -1); // the order that swaps
  // Width 1 must come out unchanged, and 3 covers a size that is not a power of two.
  for (std::size_t width : {1u, 2u, 3u, 4u, 8u, 16u}) {
    SCOPED_TRACE(width);
    std::vector<unsigned char> data(3 * width), expected(3 * width);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<unsigned char>(i);
    // With width 4, item 1 holds 4 5 6 7 and must become 7 6 5 4: its first byte is 1 * 4 + 4 - 1
    // - 0 = 7. Items keep their places.
    for (std::size_t item = 0; item < 3; ++item)
      for (std::size_t b = 0; b < width; ++b)
        expected[item * width + b] = static_cast<unsigned char>(item * width + width - 1 - b);
    ug_reverse_byte_order(data.data(), width, 3);
    EXPECT_EQ(data, expected);
  }
  ug_set_byte_order(kHostLittle ? -1 : 1); // the host's own order: nothing changes
  unsigned char same[4] = {1, 2, 3, 4};
  ug_reverse_byte_order(same, 4, 1);
  EXPECT_EQ(same[0], 1);
}

TEST_F(Files, StatusMonitorTracesEachOperation)
{
  const std::string path = scratch.file("t.txt");
  ug_register_message(collect);
  ASSERT_EQ(ug_file_status_monitor("on"), 1);
  EXPECT_EQ(ug_file_status_monitor_flag(), 1);
  ug_set_byte_order(0);
  FILE *f = ug_fopen(path, "w");
  ASSERT_NE(f, nullptr);
  // Taken while the stream is open, because the expected lines are built after it is closed.
  const int id = ug_fileno(f);
  INT_ v[2] = {7, 8};
  ug_fwrite(v, sizeof(INT_), 2, f);
  // Pushes the first 8 bytes to the file, so that the next write reports size 8 where the first
  // reported 0. The four bytes of the second write are not yet counted.
  std::fflush(f);
  ug_fwrite(v, sizeof(INT_), 1, f);
  EXPECT_EQ(ug_rewind(f), 0);
  EXPECT_EQ(ug_fclose(f), 0);
  (void)ug_file_status_monitor("off");
  EXPECT_EQ(ug_file_status_monitor_flag(), 0);
  ug_fopen(scratch.file("missing"), "r");

  const std::string p = path;
  ASSERT_GE(g_lines.size(), 10u);
  EXPECT_EQ(g_lines[0], "ug_fopen                 : open file name " + p + " with file mode w");
  EXPECT_EQ(g_lines[1], "ug_fopen_                : open file name " + p + " with binary file mode w");
  EXPECT_EQ(g_lines[2], "ug_fopen_                : file name " + p + " file mode w");
  // Only the start is compared, as the device and inode numbers differ between runs.
  EXPECT_EQ(g_lines[3].rfind("ug_fopen_                : file device inode=", 0), 0u);
  EXPECT_EQ(g_lines[4], ug_sprintf("ug_fopen_                : file stream ID=%i current size 0 bytes", id));
  EXPECT_EQ(
      g_lines[5],
      ug_sprintf("ug_fopen                 : opened file stream with ID=%i for file name %s with file mode w",
                 id, p.c_str()));
  EXPECT_EQ(g_lines[6],
            ug_sprintf("ug_fwrite                : wrote 2 items of 2 to file with file stream ID=%i", id));
  EXPECT_EQ(g_lines[7], ug_sprintf("ug_fwrite                : file stream ID=%i current size=0 bytes", id));
  EXPECT_EQ(g_lines[8], ug_sprintf("ug_fwrite                : file stream ID=%i current size=8 bytes", id));
  EXPECT_EQ(g_lines[9], ug_sprintf("ug_rewind                : rewound file with file stream ID=%i", id));
  EXPECT_EQ(g_lines[10], ug_sprintf("ug_fclose                : closing file with file stream ID=%i", id));
  EXPECT_EQ(g_lines[11], "ug_fclose                : closed file with fclose");
  EXPECT_EQ(g_lines.size(), 12u) << "nothing traced once the monitor is off";
}

TEST_F(Files, MonitorStaysOffWhenItsBufferCannotBeAllocated)
{
  // The setting goes back to 0 right after the switch-on, keeping it away from the fixture's
  // teardown.
  ug_fail_allocation_after(1);
  (void)ug_file_status_monitor("on");
  ug_fail_allocation_after(0);
  EXPECT_EQ(ug_file_status_monitor_flag(), 0);
}

TEST_F(Files, ClosingATemporaryStreamReleasesItsEntry)
{
  ASSERT_EQ(ug_set_tmp_file_dir(scratch.path()), 0);
  FILE *f = ug_fopen("work", "tmp");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ug_get_file_stream_mode_flag(f), 1);
  EXPECT_EQ(ug_fclose(f), 0);
  // Index 0 relies on an empty table at the start, which the fixture's ug_free_tmp_files call
  // provides between tests.
  EXPECT_EQ(ug_get_file_name_tmp_file_index("work"), 0) << "the entry keeps its name";
  EXPECT_EQ(ug_close_data("work"), 0) << "a second close finds the entry closed and closes nothing";
  EXPECT_EQ(ug_fclose(nullptr), EOF);
  // The temporary directory is not among the fixture's resets, so the test drops its own setting.
  EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
}

TEST_F(Files, OpeningFailuresGiveNoStream)
{
  // Writing fails here because the parent directory does not exist, reading below because the file
  // does not.
  EXPECT_EQ(ug_fopen(scratch.file("missing/x.b8.ugrid"), "wb"), nullptr);
  EXPECT_EQ(ug_fopen(scratch.file("missing.txt"), "r"), nullptr);
}

} // namespace
