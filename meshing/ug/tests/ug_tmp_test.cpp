/*
 * Checks the registry of named temporary files and the choice of the folder they go to. A name is
 * opened with ug_fopen in mode "tmp", rewound with ug_close_dataf, read in mode "r_tmp" and
 * discarded with ug_close_data, while the index functions show which registry entry holds it.
 * Fixture TmpFiles gives each test a fresh folder inside a scratch folder and afterwards clears
 * the registry, the folder setting and the hooks, which are shared by the whole process. Two tests
 * read the trace lines of the file status monitor to learn the names of files that are already
 * unlinked.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::vector<std::string> g_tmp_lines;
INT_ collect_tmp_line(FILE *, INT_, const char *text)
{
  g_tmp_lines.emplace_back(text);
  return 0;
}
std::vector<std::string> g_errors;
INT_ collect_error(FILE *, const char *text)
{
  g_errors.emplace_back(text);
  return 0;
}

// Every test works in its own temporary directory, created by the layer.
class TmpFiles : public testing::Test
{
protected:
  void SetUp() override
  {
    dir = scratch.file("tmp");
    ASSERT_EQ(ug_set_tmp_file_dir(dir), 0);
    ASSERT_TRUE(fs::is_directory(dir));
  }
  // Frees the files while their folder still exists, since scratch is destroyed only after this
  // has run. A folder that was there before stays set after ug_free_tmp_files, so "_null_" has to
  // clear it. Disarming the allocation hook matters when a failed ASSERT leaves a test before its
  // own disarming call.
  void TearDown() override
  {
    ug_free_tmp_files();
    EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
    (void)ug_file_status_monitor("off");
    ug_register_message(nullptr);
    ug_register_error_message(nullptr);
    ug_fail_allocation_after(0);
    g_tmp_lines.clear();
    g_errors.clear();
  }
  bool dir_empty() const { return fs::is_empty(dir); }
  ScratchDir scratch;
  std::string dir;
};

TEST_F(TmpFiles, RegistrySequenceNamesIndicesAndReuse)
{
  ug_register_message(collect_tmp_line);
  (void)ug_file_status_monitor("on");
  FILE *a = ug_fopen("a", "tmp");
  FILE *b = ug_fopen("b", "tmp");
  FILE *c = ug_fopen("c", "tmp");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(dir_empty()) << "a temporary file is never visible in its directory";
  EXPECT_EQ(ug_get_file_name_tmp_file_index("a"), 0);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("b"), 1);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("c"), 2);
  EXPECT_EQ(ug_get_file_stream_tmp_file_index(c), 2);

  // Files are numbered by index + 1 in the given directory.
  const std::string opened = "ug_tmpfile               : opened TMP file name ";
  std::vector<std::string> made;
  // The files no longer have a directory entry, so their names come from the trace: the text
  // between the fixed start and " with file stream ID=".
  for (const std::string &line : g_tmp_lines)
    if (line.rfind(opened, 0) == 0)
      made.push_back(line.substr(opened.size(), line.find(" with file stream ID=") - opened.size()));
  ASSERT_EQ(made.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string prefix = dir + "/ug_tmpfile_" + std::to_string(i + 1) + "_";
    EXPECT_EQ(made[i].rfind(prefix, 0), 0u) << made[i];
    // The six characters that replace XXXXXX differ from run to run, so only their number is
    // checked.
    EXPECT_EQ(made[i].size(), prefix.size() + 6) << made[i];
  }

  EXPECT_EQ(ug_close_data("b"), 0);
  EXPECT_EQ(ug_get_file_stream_tmp_file_index(b), -1);
  // Closing "b" freed entry 1, so "d" takes it over and the old name disappears. With entries 0, 1
  // and 2 then all open, "b" comes back as entry 3.
  FILE *d = ug_fopen("d", "tmp");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("d"), 1) << "a new name takes the lowest closed entry";
  EXPECT_EQ(ug_get_file_name_tmp_file_index("b"), -1);
  FILE *b2 = ug_fopen("b", "tmp");
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("b"), 3) << "no closed entry left: the registry grows by one";
  EXPECT_TRUE(dir_empty());

  const std::vector<std::string> expected_tail = {
      "ug_close_data            : closing TMP data file b",
      "ug_close_data            : closing TMP data file for Index=1",
  };
  EXPECT_NE(std::search(g_tmp_lines.begin(), g_tmp_lines.end(), expected_tail.begin(), expected_tail.end()),
            g_tmp_lines.end());
  EXPECT_NE(std::find(g_tmp_lines.begin(), g_tmp_lines.end(),
                      "ug_fopen_tmp_file        : adding file to structure and reusing Index=1 of 3"),
            g_tmp_lines.end());
  EXPECT_NE(
      std::find(g_tmp_lines.begin(), g_tmp_lines.end(),
                "ug_fopen_tmp_file        : adding file to structure after reallocating TMP file structure "
                "with new Index=3 of 4"),
      g_tmp_lines.end());
}

TEST_F(TmpFiles, WriteRewindReadBackAndDiscard)
{
  FILE *w = ug_fopen("grid", "tmp");
  ASSERT_NE(w, nullptr);
  INT_ values[10];
  for (int i = 0; i < 10; ++i)
    values[i] = 100 + i;
  // The suffix ".b8" sets the file byte order of the process to big-endian before the write.
  // ug_fread uses the same setting, so the numbers come back as they were.
  ug_file_info("grid.b8.ugrid", nullptr, nullptr, nullptr);
  EXPECT_EQ(ug_fwrite(values, sizeof(INT_), 10, w), 10u);
  const long end = std::ftell(w);
  EXPECT_EQ(ug_fopen("grid", "tmp"), w) << "an open entry is returned as it stands";
  EXPECT_EQ(std::ftell(w), end) << "and keeps its position";

  EXPECT_EQ(ug_close_dataf("grid"), 0);
  FILE *r = ug_fopen("grid", "r_tmp");
  EXPECT_EQ(r, w);
  EXPECT_EQ(std::ftell(r), 0L);
  INT_ back[10] = {};
  EXPECT_EQ(ug_fread(back, sizeof(INT_), 10, r), 10u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(back[i], 100 + i);

  EXPECT_EQ(ug_close_data("grid"), 0);
  EXPECT_EQ(ug_close_dataf("grid"), -1) << "a closed entry has nothing to rewind";
  // The name can be opened again, but it now stands for a new, empty file, so the read gets 0
  // items.
  FILE *again = ug_fopen("grid", "r_tmp");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ug_fread(back, sizeof(INT_), 1, again), 0u) << "closing discarded the data";
}

TEST_F(TmpFiles, UnknownNamesChangeNothing)
{
  EXPECT_EQ(ug_close_data("never"), -1);
  EXPECT_EQ(ug_close_dataf("never"), -1);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("never"), -1);
  ASSERT_NE(ug_fopen("x", "tmp"), nullptr);
  EXPECT_EQ(ug_close_data("never"), -1);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("x"), 0);
  EXPECT_EQ(ug_get_file_stream_tmp_file_index(nullptr), -1);
}

TEST_F(TmpFiles, FailedGrowthKeepsEveryOpenFile)
{
  FILE *a = ug_fopen("a", "tmp");
  ASSERT_NE(a, nullptr);
  const INT_ v = 42;
  ug_fwrite(&v, sizeof v, 1, a);
  // Makes the next counted allocation fail, which is the growth needed for "b", since the open "a"
  // holds the only entry.
  ug_fail_allocation_after(1);
  EXPECT_EQ(ug_fopen("b", "tmp"), nullptr);
  ug_fail_allocation_after(0);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("b"), -1);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("a"), 0);
  ASSERT_EQ(ug_close_dataf("a"), 0);
  FILE *r = ug_fopen("a", "r_tmp");
  EXPECT_EQ(r, a);
  INT_ back = 0;
  EXPECT_EQ(ug_fread(&back, sizeof back, 1, r), 1u);
  EXPECT_EQ(back, 42);
  EXPECT_NE(ug_fopen("b", "tmp"), nullptr) << "the next attempt succeeds";
  // Index 1 shows that the failed attempt left no entry behind.
  EXPECT_EQ(ug_get_file_name_tmp_file_index("b"), 1);
}

// The process ID is added only when the first "+" is also the last character: in process 4711
// "grid+" becomes "grid+4711", while "a+b+" has an earlier "+" and stays as it is. Without a
// directory even "grid+" is left unchanged.
TEST_F(TmpFiles, FileNameWithinTheDirectory)
{
  const std::string pid = std::to_string(::getpid());
  const struct {
    const char *name;
    std::string expected;
  } cases[] = {
      {"grid+", dir + "/grid+" + pid},
      {"a+b+", dir + "/a+b+"},
      {"+a", dir + "/+a"},
      {"plain", dir + "/plain"},
      {"", dir},
  };
  for (const auto &c : cases) {
    std::string out;
    ug_get_tmp_file_name(c.name, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
  std::string out;
  ug_get_tmp_file_name("grid+", &out);
  EXPECT_EQ(out, "grid+");
  ug_get_tmp_file_name("", &out);
  EXPECT_EQ(out, "") << "the test callers use for 'no directory set'";
}

// Each part sets its own folder in place of the former one. Whether ug_set_tmp_file_dir created
// the folder or found it there decides if it may be removed and if the setting is cleared.
TEST_F(TmpFiles, OnlyADirectoryMadeHereIsRemoved)
{
  // Created here: removed by ug_free_tmp_files.
  ASSERT_NE(ug_fopen("a", "tmp"), nullptr);
  ug_free_tmp_files();
  EXPECT_FALSE(fs::exists(dir));
  std::string out = "?";
  ug_get_tmp_file_name("", &out);
  EXPECT_EQ(out, "") << "the setting is cleared";

  // Named existing directory: kept, with its contents.
  const std::string existing = scratch.file("keep");
  fs::create_directory(existing);
  write_file(existing + "/other", "x");
  ASSERT_EQ(ug_set_tmp_file_dir(existing), 0);
  ASSERT_NE(ug_fopen("a", "tmp"), nullptr);
  ug_free_tmp_files();
  EXPECT_TRUE(fs::exists(existing + "/other"));
  ug_get_tmp_file_name("", &out);
  EXPECT_EQ(out, existing) << "a named directory stays set";

  // Created, but someone else put a file there: not removed.
  const std::string made = scratch.file("made");
  ASSERT_EQ(ug_set_tmp_file_dir(made), 0);
  write_file(made + "/foreign", "x");
  ug_free_tmp_files();
  EXPECT_TRUE(fs::exists(made + "/foreign"));
}

TEST_F(TmpFiles, RefusedDirectories)
{
  ug_register_error_message(collect_error);
  // The last path fails because its parent "no" is missing and only the final folder would be
  // created. After each refusal the empty name gives "", so the folder chosen in SetUp does not
  // stay on as a fallback.
  for (const std::string &bad : {std::string("/"), std::string(""), scratch.file("no/parent")}) {
    EXPECT_EQ(ug_set_tmp_file_dir(bad), 408) << bad;
    std::string out = "?";
    ug_get_tmp_file_name("", &out);
    EXPECT_EQ(out, "") << "the setting is left cleared";
  }
  EXPECT_EQ(g_errors,
            std::vector<std::string>(3, "*** ERROR 408 : unable to find or create TMP directory ***"));
  EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
}

TEST_F(TmpFiles, LongDirectoryNamesAreFine)
{
  std::string deep = scratch.path();
  // Six levels of 201 characters add 1206 to the scratch path, while each single name stays below
  // the usual limit of 255.
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(200, static_cast<char>('a' + i));
    fs::create_directory(deep);
  }
  ASSERT_GT(deep.size(), 1200u);
  ASSERT_EQ(ug_set_tmp_file_dir(deep), 0);
  FILE *f = ug_fopen("long", "tmp");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(fs::is_empty(deep));
  std::string out;
  ug_get_tmp_file_name("x", &out);
  EXPECT_EQ(out, deep + "/x");
}

TEST_F(TmpFiles, DirectoryFromTheEnvironmentWhenNoneIsSet)
{
  EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
  const char *old = ::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  const std::string env_dir = scratch.file("env");
  fs::create_directory(env_dir);
  ::setenv("TMPDIR", env_dir.c_str(), 1);
  ug_register_message(collect_tmp_line);
  (void)ug_file_status_monitor("on");
  // Called directly, so the file is not registered and the test closes it itself. TMPDIR is put
  // back before the next ASSERT, because a failed one returns at once and would leave the change
  // to later tests.
  FILE *f = ug_tmpfile(0);
  (void)ug_file_status_monitor("off");
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::is_empty(env_dir));
  ASSERT_GE(g_tmp_lines.size(), 3u);
  EXPECT_EQ(g_tmp_lines[0],
            "ug_tmpfile               : TMP file directory " + env_dir + " set from environment");
  EXPECT_EQ(g_tmp_lines[1].rfind(
                "ug_tmpfile               : opened TMP file name " + env_dir + "/ug_tmpfile_0_", 0),
            0u);
  EXPECT_EQ(g_tmp_lines[2].rfind(
                "ug_tmpfile               : unlink TMP file name " + env_dir + "/ug_tmpfile_0_", 0),
            0u);
}

TEST_F(TmpFiles, CreationFailureLeavesAClosedEntry)
{
  ASSERT_EQ(ug_set_tmp_file_dir(scratch.path()), 0); // existing, kept
  const std::string gone = scratch.file("gone");
  ASSERT_EQ(ug_set_tmp_file_dir(gone), 0);
  // The folder vanishes after it was accepted, so the file cannot be made. The name still gets
  // entry 0, but a closed one, which is why ug_close_dataf finds nothing to rewind.
  fs::remove(gone);
  EXPECT_EQ(ug_fopen("x", "tmp"), nullptr);
  EXPECT_EQ(ug_get_file_name_tmp_file_index("x"), 0);
  EXPECT_EQ(ug_close_dataf("x"), -1);
}

} // namespace
