/*
 * Checks the file helpers by calling them and then comparing the returned status with what is left
 * on disk. Nearly everything happens in a ScratchDir, so names and directory listings are
 * predictable; the leading-dash test is the exception, because it needs a bare name in the working
 * directory. Tests that run an external compressor look for it with have_program first, and the
 * Compression suite repeats one round trip per suffix and program. The case name and PATH belong
 * to the whole process, so the first is changed in a child and the second is saved and put back.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Splits PATH at the colons and asks access() about each candidate. For "/bin:/usr/bin" (13
// characters) end is 4 and then 13, and start = 14 ends the loop. The <= in the condition lets an
// empty PATH or a trailing colon give one last empty entry, which is tried as "/" plus the name.
bool have_program(const char *name)
{
  const char *path = ::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// The child's exit code is the sole result the parent sees, so every step is folded into ok. The
// 3000-character name separates the two overloads: the char buffer of 1024 gets 1023 characters
// and the terminator, while the std::string receives the whole name. A null name selects "DEBUG".
TEST(CaseName, FirstQuerySavesTheCallersTextThenTheSavedNameWins)
{
  // The case name lives for the process, so the sequence runs in a child.
  EXPECT_EXIT(
      {
        char buffer[1024] = "wing";
        ug_case_name(buffer);
        bool ok = std::string(buffer) == "wing";
        std::strcpy(buffer, "other");
        ug_case_name(buffer);
        ok = ok && std::string(buffer) == "wing";
        ug_set_case_name("body");
        ug_case_name(buffer);
        ok = ok && std::string(buffer) == "body";
        ug_set_case_name(nullptr);
        std::string name = "ignored";
        ug_case_name(name);
        ok = ok && name == "DEBUG";
        ug_set_case_name(std::string(3000, 'c').c_str());
        ug_case_name(buffer);
        ok = ok && std::string(buffer) == std::string(1023, 'c');
        ug_case_name(name);
        ok = ok && name.size() == 3000;
        ::_exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CopyFile, ResultsAndNamesAShellWouldMangle)
{
  ScratchDir scratch;
  // The quotes, the semicolon and the later $(id) are ordinary file name characters here. If a
  // name were pasted unquoted into a command line, the copy would miss its source or a stray
  // pwned.surf would appear, which the last two checks look for.
  const std::string source = scratch.file("wing 'a'; touch pwned.surf");
  write_file(source, "grid data");
  // The status tells the two failures apart: -1 for a missing source, with no destination created,
  // and -2 further down for a copy that was attempted and did not succeed.
  EXPECT_EQ(ug_copy_file(scratch.file("missing"), scratch.file("x")), -1);
  EXPECT_FALSE(fs::exists(scratch.file("x")));

  EXPECT_EQ(ug_copy_file(source, scratch.file("copy $(id).surf")), 0);
  EXPECT_EQ(read_file(scratch.file("copy $(id).surf")), "grid data");
  write_file(source, "newer");
  EXPECT_EQ(ug_copy_file(source, scratch.file("copy $(id).surf")), 0)
      << "an existing destination is replaced";
  EXPECT_EQ(read_file(scratch.file("copy $(id).surf")), "newer");

  fs::create_directory(scratch.file("into"));
  // A directory as destination receives the file under its own name.
  EXPECT_EQ(ug_copy_file(source, scratch.file("into")), 0);
  EXPECT_EQ(read_file(scratch.file("into/wing 'a'; touch pwned.surf")), "newer");

  EXPECT_EQ(ug_copy_file(source, scratch.file("no/dir/x")), -2);
  EXPECT_FALSE(fs::exists("pwned.surf"));
  EXPECT_FALSE(fs::exists(scratch.file("pwned.surf")));
}

TEST(CopyFile, FailedCopyOverAnOldDestinationIsAFailure)
{
  // The source exists but cannot be copied (a directory): the old
  // destination is still there, yet the copy failed.
  ScratchDir scratch;
  fs::create_directory(scratch.file("run"));
  write_file(scratch.file("old.txt"), "old");
  EXPECT_EQ(ug_copy_file(scratch.file("run"), scratch.file("old.txt")), -2);
  EXPECT_EQ(read_file(scratch.file("old.txt")), "old");
}

TEST(BackupFile, SavesToBakOrReportsAMissingFile)
{
  ScratchDir scratch;
  const std::string name = scratch.file("wing.molv4.log");
  EXPECT_EQ(ug_backup_file(name), -1);
  // A missing file must not leave an empty .bak behind.
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
  write_file(name, "old log\n");
  EXPECT_EQ(ug_backup_file(name), 0);
  EXPECT_EQ(read_file(name + ".bak"), "old log\n");
}

struct Compressor {
  const char *suffix;
  const char *program;
};

class Compression : public testing::TestWithParam<Compressor>
{
};

TEST_P(Compression, RoundTripWithSpaceAndQuoteInTheName)
{
  const Compressor c = GetParam();
  if (!have_program(c.program))
    UG_SKIP_WITHOUT_TOOL(std::string(c.program) + " is not installed");
  ScratchDir scratch;
  const std::string path = scratch.file("wing grid 'v1'.ugrid");
  // The 200 lines make 1690 bytes of repetitive text. It has to shrink, because compress leaves a
  // file in place when it would save nothing.
  std::string content;
  for (int i = 0; i < 200; ++i)
    content += "line " + std::to_string(i) + "\n";
  write_file(path, content);

  EXPECT_EQ(ug_compress_file(0, c.suffix, path), 0);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(fs::exists(path + c.suffix));
  EXPECT_NE(read_file(path + c.suffix), content);

  EXPECT_EQ(ug_uncompress_file(path + c.suffix), 0);
  EXPECT_FALSE(fs::exists(path + c.suffix));
  EXPECT_EQ(read_file(path), content);

  // In the background: started at once, the file appears once it is done.
  EXPECT_EQ(ug_compress_file(1, c.suffix, path), 0);
  ug_wait_background_compress();
  EXPECT_TRUE(fs::exists(path + c.suffix));
  EXPECT_FALSE(fs::exists(path));

  // The search over the compressed variants finds it and says which.
  std::string suffix = "?";
  // At this point just the compressed file exists. Starting suffix at "?" proves that the call
  // wrote it.
  EXPECT_EQ(ug_uncompress_file2(path, &suffix), 0);
  EXPECT_EQ(suffix, c.suffix);
  EXPECT_EQ(read_file(path), content);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"wing grid 'v1'.ugrid"});
}

INSTANTIATE_TEST_SUITE_P(Programs, Compression,
                         testing::Values(Compressor{".gz", "gzip"}, Compressor{".bz2", "bzip2"},
                                         Compressor{".Z", "compress"}),
                         [](const testing::TestParamInfo<Compressor> &info) {
                           // A test name may hold letters, digits and underscores, so the program
                           // name serves here; the dot in the suffix would be rejected.
                           return std::string(info.param.program);
                         });

TEST(CompressionChoice, SuffixTextSelectsTheProgram)
{
  if (!have_program("gzip") || !have_program("bzip2"))
    UG_SKIP_WITHOUT_TOOL("gzip and bzip2 are needed");
  ScratchDir scratch;
  const std::string path = scratch.file("a.dat");
  write_file(path, "data");
  EXPECT_EQ(ug_compress_file(0, ".txt", path), 0) << "no suffix matched: nothing runs";
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"a.dat"});
  EXPECT_EQ(ug_compress_file(0, ".bz2.gz", path), 0) << "a later match in the order .bz2, .gz, .Z wins";
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"a.dat.gz"});
  // a.dat no longer exists, since only a.dat.gz is left, yet the status is 0: without a known
  // suffix the name is not even looked at.
  EXPECT_EQ(ug_uncompress_file(scratch.file("a.dat")), 0) << "a name without a suffix runs nothing";
}

TEST(CompressionChoice, FailuresShowAsTheStatus)
{
  if (!have_program("gzip"))
    UG_SKIP_WITHOUT_TOOL("gzip is needed");
  ScratchDir scratch;
  EXPECT_NE(ug_compress_file(0, ".gz", scratch.file("missing")), 0);
  write_file(scratch.file("bad.gz"), "not compressed data");
  EXPECT_NE(ug_uncompress_file(scratch.file("bad.gz")), 0);
  EXPECT_EQ(read_file(scratch.file("bad.gz")), "not compressed data");

  const char *old = ::getenv("PATH");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("PATH", scratch.path().c_str(), 1);
  write_file(scratch.file("x"), "x");
  // The status is kept and judged after PATH is restored, so the expectations and later
  // have_program calls see the normal search path.
  const int status = ug_compress_file(0, ".gz", scratch.file("x"));
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(status, 127) << "a program that cannot be found";
  EXPECT_TRUE(fs::exists(scratch.file("x")));
}

TEST(CompressionChoice, ANameBeginningWithADashIsNoOption)
{
  if (!have_program("gzip"))
    UG_SKIP_WITHOUT_TOOL("gzip is needed");
  // A scratch path would begin with a directory and hide the dash. The file therefore lies outside
  // any ScratchDir and is removed by hand.
  const std::string name = "-ug_dash_probe.dat"; // relative to the working directory
  write_file(name, "data");
  EXPECT_EQ(ug_compress_file(0, ".gz", name), 0);
  EXPECT_TRUE(fs::exists(name + ".gz"));
  EXPECT_EQ(ug_uncompress_file(name + ".gz"), 0);
  EXPECT_EQ(read_file(name), "data");
  fs::remove(name);
}

TEST(UncompressSearch, PlainFileFirstAndNothingFoundIsAFailure)
{
  ScratchDir scratch;
  const std::string base = scratch.file("case.surf");
  std::string suffix = "?";
  EXPECT_EQ(ug_uncompress_file2(base, &suffix), -1) << "no variant exists";
  EXPECT_EQ(suffix, "");

  write_file(base, "plain");
  write_file(base + ".gz", "would not be read");
  EXPECT_EQ(ug_uncompress_file2(base, &suffix), 0);
  EXPECT_EQ(suffix, "") << "the plain file exists";
  EXPECT_EQ(read_file(base + ".gz"), "would not be read");

  if (have_program("gzip")) {
    fs::remove(base);
    // With the plain file gone the search reaches the .gz, whose content is no gzip data. The
    // failure must also leave suffix empty, so a caller cannot take the variant for unpacked.
    EXPECT_NE(ug_uncompress_file2(base, &suffix), 0) << "a variant that does not decompress";
    EXPECT_EQ(suffix, "");
  }
}

} // namespace
