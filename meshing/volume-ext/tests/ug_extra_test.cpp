// Saved work data between meshing steps and the service-layer extras of the
// volume side.
#include "tet_grid_fixtures.h"
#include "ug_extra.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::CapturedLines;

namespace
{

// Reads every chunk of an int data name; the sizes read and the values.
std::vector<INT_> read_all_chunks(const std::string &name, INT_ dim, std::vector<INT_> *values, int *last)
{
  std::vector<INT_> sizes;
  // Holds one chunk, so the chunk size times dim must stay within 64; the first test below needs 4
  // * 2.
  std::vector<INT_> buffer(64);
  for (;;) {
    // Reset for each call, because a count of -1 asks for the next chunk's count and values
    // together, while 0 would ask for the count alone.
    INT_ count = -1;
    *last = ug_get_int_data(name, dim, &count, buffer.data());
    // Either a nonzero status or an empty chunk ends the loop; the status stays in *last so that
    // the caller can tell the normal end, -1, from an error code.
    if (*last != 0 || count == 0)
      break;
    sizes.push_back(count);
    values->insert(values->end(), buffer.begin(), buffer.begin() + count * dim);
  }
  return sizes;
}

} // namespace

// Ten items of two values in chunks of four items come back as 4, 4 and 2 items. The second pass
// reads the same name with no reopening between, so reaching the end has to put the reader back at
// the first chunk.
TEST(SavedData, TenItemsInChunksOfFourReadBackAsFourFourTwoAndAgainAfterTheRewind)
{
  const std::string name = "SAVED_ten_items+";
  // Only 10 * 2 = 20 values are saved, 100 to 119; the last element, 120, lies past them and must
  // not come back.
  std::vector<INT_> items(21);
  for (INT_ i = 0; i < 21; ++i)
    items[i] = 100 + i;
  ASSERT_EQ(ug_save_int_data(name, 2, 10, 4, items.data()), 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<INT_> values;
    int last = 0;
    EXPECT_EQ(read_all_chunks(name, 2, &values, &last), (std::vector<INT_>{4, 4, 2})) << pass;
    EXPECT_EQ(last, -1);
    EXPECT_EQ(values, std::vector<INT_>(items.begin(), items.begin() + 20));
  }
  EXPECT_EQ(ug_close_data(name), 0);
}

// Saves under one name follow each other in the data, and a save of 0 items marks the end. The
// reported size is 3, that of the first chunk, and not the total of 6.
TEST(SavedData, AppendedSavesEndWithTheEmptySaveAndTheSizeIsTheFirstChunks)
{
  const std::string name = "SAVED_appends+";
  // Element 0 is an unused slot, so the saves pass data() + 1, the address of the first real
  // value.
  const std::vector<double> a{0, 1, 2, 3, 4, 5, 6}, b{0, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(ug_save_double_data(name, 2, 3, 3, a.data() + 1), 0);
  ASSERT_EQ(ug_save_double_data(name, 2, 3, 3, b.data() + 1), 0);
  ASSERT_EQ(ug_save_double_data(name, 2, 0, 3, nullptr), 0);
  INT_ size = 0;
  EXPECT_EQ(ug_get_data_size(name, &size), 0);
  EXPECT_EQ(size, 3);
  std::vector<double> buffer(8);
  // With count 0 on entry the call only fills in the chunk's size. The second call passes that 3
  // back and gets the six values of the same chunk.
  INT_ count = 0;
  // The count alone, then the values of that chunk.
  ASSERT_EQ(ug_get_double_data(name, 2, &count, buffer.data()), 0);
  ASSERT_EQ(count, 3);
  ASSERT_EQ(ug_get_double_data(name, 2, &count, buffer.data()), 0);
  EXPECT_EQ(std::vector<double>(buffer.begin(), buffer.begin() + 6),
            std::vector<double>(a.begin() + 1, a.end()));
  count = -1;
  ASSERT_EQ(ug_get_double_data(name, 2, &count, buffer.data()), 0);
  EXPECT_EQ(count, 3);
  // The last of the 3 * 2 values of b, which shows that the second save was appended and did not
  // replace the first.
  EXPECT_EQ(buffer[5], 12.0);
  count = -1;
  EXPECT_EQ(ug_get_double_data(name, 2, &count, buffer.data()), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ug_close_data(name), 0);
}

TEST(SavedData, NoChunkSizeANegativeCountAndAMissingNameAreErrors)
{
  {
    CapturedLines lines;
    const INT_ v[4] = {0, 1, 2, 3};
    EXPECT_EQ(ug_save_int_data("SAVED_zero+", 1, 3, 0, v + 1), 407);
    // The null data pointer goes with a count of 3, so the chunk size has to be refused before any
    // value is read.
    EXPECT_EQ(ug_save_double_data("SAVED_zero+", 1, 3, -1, nullptr), 406);
    EXPECT_EQ(lines.errors(),
              (std::vector<std::string>{"*** ERROR 407 : error writing data to tmp file ***",
                                        "*** ERROR 406 : error writing data to tmp file ***"}));
  }
  {
    // Builds the data by hand: a lone -5 stands where the reader expects a chunk's item count.
    FILE *f = ug_fopen("SAVED_negative+", "tmp");
    ASSERT_NE(f, nullptr);
    const INT_ bad = -5;
    ASSERT_EQ(std::fwrite(&bad, sizeof bad, 1, f), 1u);
    ASSERT_EQ(ug_close_dataf("SAVED_negative+"), 0);
    CapturedLines lines;
    INT_ count = -1, buffer[8];
    EXPECT_EQ(ug_get_int_data("SAVED_negative+", 1, &count, buffer), 401);
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{"*** ERROR 401 : error reading data from tmp file ***"});
  }
  {
    CapturedLines lines;
    INT_ count = -1;
    double buffer[4];
    EXPECT_EQ(ug_get_double_data("SAVED_never+", 1, &count, buffer), 400);
    EXPECT_EQ(lines.errors(),
              std::vector<std::string>{"*** ERROR 400 : error reading data from tmp file ***"});
    // Starts at 7 so that the 0 must come from the call: asking the size of a missing name, or
    // closing it, is no error, unlike reading it.
    INT_ size = 7;
    EXPECT_EQ(ug_get_data_size("SAVED_never+", &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ug_close_data("SAVED_never+"), 0);
  }
}

// A save that the disk cannot hold (a file-size limit in a child) says
// where the data went and why after its head line, in both forms.
TEST(SavedData, AFailedSaveNamesTheTemporaryFileAndTheReason)
{
  for (const bool ints : {true, false}) {
    SCOPED_TRACE(ints ? "int data" : "double data");
    // The child inherits a copy of unwritten stdio buffers; flushing first keeps pending output
    // from appearing twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      die_with_parent();
      // By default this signal kills a process that writes past its file-size limit. Ignored, it
      // lets the write fail with EFBIG, whose text is the "File too large" expected below.
      std::signal(SIGXFSZ, SIG_IGN);
      // 2000 bytes are far fewer than the 4000 values need: 16000 bytes as 4-byte integers, 32000
      // as doubles.
      struct rlimit limit = {2000, 2000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::string dir;
      ug_get_tmp_file_name("", &dir);
      if (dir.empty())
        dir = ug_get_tmpdir();
      const std::vector<INT_> i(4001, 1);
      const std::vector<double> d(4001, 1.0);
      CapturedLines lines;
      const int status = ints ? ug_save_int_data("SAVED_big+", 1, 4000, 100, i.data() + 1)
                              : ug_save_double_data("SAVED_big+", 1, 4000, 100, d.data() + 1);
      const std::vector<std::string> expect = {ints ? "*** ERROR 407 : error writing data to tmp file ***"
                                                    : "*** ERROR 406 : error writing data to tmp file ***",
                                               "*** temporary file of SAVED_big+ in " + dir +
                                                   ": File too large ***"};
      ::_exit(status == (ints ? 407 : 406) && lines.errors() == expect ? 0 : 1);
    }
    // A failed expectation inside the child would not reach this process, so the child reports its
    // verdict as its exit code, 0 for a match.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Mode 0 numbers the distinct values in ascending order: 7, 3, 7, 12 become 2, 1, 2, 3. Mode -1
// numbers them by first appearance, giving 1, 2, 1, 3. The last case spans 4000000000, more than a
// 32-bit signed index can reach.
TEST(UgExtras, RenumberingMapsValuesToOneToK)
{
  const struct {
    std::vector<INT_> values;
    INT_ mode;
    INT_ k, max, min;
    std::vector<INT_> renumbered;
  } cases[] = {{{0, 7, 3, 7, 12}, 0, 3, 12, 3, {2, 1, 2, 3}},
               {{0, 7, 3, 7, 12}, -1, 3, 12, 3, {1, 2, 1, 3}},
               {{0, 10, 11}, 0, 2, 11, 2, {1, 2}},
               {{0, -2000000000, 2000000000, 5}, 0, 0, 0, 0, {}}};
  for (const auto &c : cases) {
    // Element 0 is the unused slot, so it is not counted.
    const INT_ n = static_cast<INT_>(c.values.size()) - 1;
    INT_ mode = c.mode, max = 0, min = 0, *map = nullptr;
    std::vector<INT_> out(c.values.size());
    // An expected k of 0 marks the case that must be refused.
    if (c.k == 0) {
      // A range beyond what one array can index is refused, never cut short.
      CapturedLines lines;
      EXPECT_EQ(ug_renumber_int_values(n, &mode, &max, &min, c.values.data(), out.data(), &map), 100410);
      EXPECT_EQ(map, nullptr);
      EXPECT_EQ(lines.errors(), std::vector<std::string>{
                                    "*** ERROR 100410 : unable to allocate space for renumbering data ***"});
      continue;
    }
    ASSERT_EQ(ug_renumber_int_values(n, &mode, &max, &min, c.values.data(), out.data(), &map), 0);
    // The mode argument works both ways: it carries the numbering order in and the number of
    // distinct values out.
    EXPECT_EQ(mode, c.k);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(std::vector<INT_>(out.begin() + 1, out.end()), c.renumbered);
    // The map is indexed by value less the returned min; in the first case map[7 - 3] is 2. Use
    // the returned min and not the smallest value, since 10 and 11 come with a min of 2.
    EXPECT_EQ(map[c.values[1] - min], c.renumbered[0]);
    ug_free(map);
  }
}

TEST(UgExtras, DistinctValuesComeSortedWhateverTheirSpread)
{
  const struct {
    std::vector<INT_> values;
    std::vector<INT_> distinct;
  } cases[] = {{{0, 5, 2, 5, 9}, {2, 5, 9}}, {{0, 2000000000, 1, 1}, {1, 2000000000}}, {{0}, {}}};
  for (const auto &c : cases) {
    INT_ k = -1, *list = nullptr;
    ASSERT_EQ(ug_ivivm(static_cast<INT_>(c.values.size()) - 1, &k, c.values.data(), &list), 0);
    ASSERT_EQ(k, static_cast<INT_>(c.distinct.size()));
    // The list is also one-based, with its k values in elements 1 to k.
    EXPECT_EQ(std::vector<INT_>(list + 1, list + 1 + k), c.distinct);
    ug_free(list);
  }
  CapturedLines lines;
  INT_ k = 0, *list = nullptr;
  // Makes an allocation within the next call fail; the call with 0 ends this, so that later
  // allocations work again.
  ug_fail_allocation_after(1);
  EXPECT_EQ(ug_ivivm(3, &k, cases[0].values.data(), &list), 100412);
  ug_fail_allocation_after(0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(lines.errors(),
            std::vector<std::string>{"*** ERROR 100412 : unable to allocate space for sequential data ***"});
}

// Both bounds are one-based and inclusive: (1 + 2 + 6) / 3 is 3. A range whose end lies before its
// start gives 0 and no division by zero.
TEST(UgExtras, MeansOfRanges)
{
  const double v[] = {0, 1, 2, 6};
  EXPECT_EQ(ug_avg_double(1, 3, v), 3.0);
  EXPECT_EQ(ug_avg_double(2, 2, v), 2.0);
  EXPECT_EQ(ug_avg_double(3, 2, v), 0.0);
}

TEST(UgExtras, TextIsWrappedAtEightyCharactersWithItsIndent)
{
  {
    CapturedLines lines;
    std::string text;
    for (int i = 0; i < 60; ++i)
      text += ug_sprintf("word%02i ", i);
    ug_parse_text_string(2, text);
    // Sixty words of seven characters make 420. After a two-blank indent a line of 80 holds eleven
    // words, so six lines are needed.
    ASSERT_GT(lines.messages().size(), 5u);
    std::string joined;
    for (const std::string &l : lines.messages()) {
      EXPECT_LE(l.size(), 80u) << l;
      // Each line must start with exactly two blanks and then a word's first letter, so a break
      // inside a word shows up here.
      EXPECT_EQ(l.rfind("  w", 0), 0u) << l;
      joined += l;
    }
    EXPECT_NE(joined.find("word59"), std::string::npos);
  }
  {
    CapturedLines lines;
    // A semicolon forces a new line, and the blank after it is dropped.
    ug_parse_text_string(2, "a ; b");
    EXPECT_EQ(lines.messages(), (std::vector<std::string>{"  a ", "  b "}));
  }
  {
    CapturedLines lines;
    // A negative indent starts with no indent at all, and here each ^ switches it: the second line
    // gets three blanks, the third none.
    ug_parse_text_string(-3, "one ^ ; two three ^ ; four");
    EXPECT_EQ(lines.messages(), (std::vector<std::string>{"one ", "   two three ", "four "}));
  }
}

TEST(UgExtras, ArchitectureLabelsByTable)
{
  const struct {
    const char *system, *machine;
    int status;
    const char *a6;
  } cases[] = {{"Linux", "x86_64", 0, "Linux-x86-64"},
               {"Linux", "ia64", 0, "Linux-ia64"},
               {"Darwin", "x86_64", 0, "MacOSX-x86-64"},
               {"Darwin", "arm64", -1, ""},
               {"Linux", "aarch64", -1, ""},
               {"CYGWIN_NT", "x86_64", 0, "CYGWIN"},
               {"unknown", "unknown", -1, ""}};
  for (const auto &c : cases) {
    // Pairs without a label return -1 and leave the sixth string empty.
    std::string a[6];
    EXPECT_EQ(ug_get_arch_info_of(c.system, c.machine, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]), c.status)
        << c.system << " " << c.machine;
    EXPECT_EQ(a[5], c.a6) << c.system << " " << c.machine;
  }
  std::string machine, release, system_name, a6;
  ug_get_sys_info(machine, release, system_name);
  const int status = ug_get_arch_info(nullptr, nullptr, nullptr, nullptr, nullptr, &a6);
  // The result depends on the host, so other systems are not checked. The null pointers stand for
  // labels the caller does not want.
  if (system_name == "Linux" && machine == "x86_64") {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a6, "Linux-x86-64");
  } else if (machine == "aarch64" || machine == "arm64") {
    EXPECT_EQ(status, -1);
  }
}

TEST(UgExtras, DateAndTimeHaveTheirFormats)
{
  // Exact sizes with the closing null: "dd Mmm yyyy" takes 11 + 1 and "hh:mm:ss" 8 + 1.
  char date[12], time[9];
  ug_date_time(date, time);
  EXPECT_TRUE(
      std::regex_match(date, std::regex("[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                        "20[0-9][0-9]")))
      << date;
  EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << time;
}

TEST(UgExtras, ShutdownClosesTheLogAndLaterLinesDoNotReachIt)
{
  ScratchDir dir;
  // Shutting down changes the process-wide UG_Output_File, so it happens in a child and the other
  // tests keep their state.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ug_open_output_file(dir.file("shut"), "volext", 1);
    const bool opened = UG_Output_File != nullptr;
    ug_message("before");
    ug_shutdown();
    ug_message("after");
    // _exit flushes no stdio buffers, so "before" must already be written by then. It also skips
    // destructors, which leaves the scratch directory for the parent to read.
    _exit(opened && UG_Output_File == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = read_file(dir.file("shut.volext.log"));
  EXPECT_NE(log.find("before"), std::string::npos);
  EXPECT_EQ(log.find("after"), std::string::npos);
}

TEST(UgExtras, AnArgumentVectorIsCheckedAgainstTheWholeRegistry)
{
  // The words are arrays because argv needs writable char pointers, which string literals do not
  // give.
  char word[] = "-mmsg";
  char value[] = "0";
  char *argv[] = {word, value, nullptr};
  EXPECT_EQ(ug_check_prog_param(argv, 0, 0), 0);
}
