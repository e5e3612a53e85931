/*
 * Checks the path, file and system wrappers of ug.h against the real file system, mostly inside a
 * ScratchDir that is removed when the test ends. The path tests run tables of names and compare
 * the pieces that come back, with expand filling in folder names known only at run time. The file
 * tests fix the status codes and show that names full of shell syntax are treated as plain names.
 * TMPDIR belongs to the whole process, so the test that changes it puts the former value back.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

std::string cwd()
{
  return fs::current_path().string();
}

struct SplitCase {
  std::string label;
  std::string path;      // "@" stands for the scratch folder (absolute)
  std::string directory; // "@" as above, "=" the current directory
  std::string name;
  std::string suffix;
};

// Replaces only a leading placeholder, so a row such as ".hidden" passes unchanged and an empty
// string stays empty. With the scratch folder "/w/scratch_ab", "@/run" becomes
// "/w/scratch_ab/run".
std::string expand(std::string s, const std::string &scratch)
{
  if (s == "=")
    return cwd();
  if (s.rfind("=", 0) == 0)
    return cwd() + s.substr(1);
  if (!s.empty() && s[0] == '@')
    s = scratch + s.substr(1);
  return s;
}

TEST(SplitPath, Table)
{
  ScratchDir scratch;
  fs::create_directories(scratch.file("run"));
  write_file(scratch.file("run/wing.b8.ugrid"), "x");
  // A bare name is looked up in the current directory, so this one file has to lie outside the
  // scratch folder and is removed by hand at the end.
  const std::string probe = "splitpath_probe.b8.ugrid";
  write_file(probe, "x");
  const std::string rel = fs::relative(scratch.path()).string();
  const std::string parent = fs::current_path().parent_path().string();

  const SplitCase cases[] = {
      {"absolute existing file", "@/run/wing.b8.ugrid", "@/run", "wing.b8", ".ugrid"},
      {"relative existing file", rel + "/run/wing.b8.ugrid", "@/run", "wing.b8", ".ugrid"},
      {"bare missing name keeps no directory", "nofile.b8.ugrid", "", "nofile.b8", ".ugrid"},
      {"bare existing name gets the current directory", probe, "=", "splitpath_probe.b8", ".ugrid"},
      {"trailing slash", "@/run/", "@/run", "", ""},
      {"existing directory", "@/run", "@/run", "", ""},
      {"relative existing directory", rel, "@", "", ""},
      {"dot", ".", "=", "", ""},
      {"dot dot", "..", parent, "", ""},
      {"root", "/", "/", "", ""},
      {"missing directory kept as given", "/no_such_dir_ug/file.txt", "/no_such_dir_ug", "file", ".txt"},
      {"hidden-style name", ".hidden", "", ".hidden", ""},
      {"name ending in a dot", "plain.", "", "plain", "."},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.label);
    // The "?" shows that the drive is really written: a call that left it alone would fail the
    // comparison with the empty string.
    std::string drive = "?", dir, name, suffix;
    ug_splitpath(expand(c.path, scratch.path()), &drive, &dir, &name, &suffix);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(dir, expand(c.directory, scratch.path()));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(suffix, c.suffix);
  }
  // Outputs may be absent.
  std::string only_suffix;
  ug_splitpath("a.b8.ugrid", nullptr, nullptr, nullptr, &only_suffix);
  EXPECT_EQ(only_suffix, ".ugrid");
  fs::remove(probe);
}

TEST(SplitPath, LongPathsNeedNoFixedBuffer)
{
  // The whole path has 14 + 3000 + 1 + 2000 + 5 = 5020 characters, more than the usual Linux
  // PATH_MAX of 4096. It cannot exist, so the directory must come back as given and uncut.
  const std::string dir = "/no_such_root/" + std::string(3000, 'd');
  std::string d, n, s;
  ug_splitpath(dir + "/" + std::string(2000, 'n') + ".surf", nullptr, &d, &n, &s);
  EXPECT_EQ(d, dir);
  EXPECT_EQ(n, std::string(2000, 'n'));
  EXPECT_EQ(s, ".surf");
}

TEST(SplitName, Table)
{
  const struct {
    const char *in, *name, *suffix;
  } cases[] = {
      {"wing.b8.ugrid", "wing.b8", ".ugrid"},
      {".bashrc", ".bashrc", ""},
      {"name.", "name", "."},
      {"plain", "plain", ""},
      {"", "", ""},
      {".a.b", ".a", ".b"},
  };
  for (const auto &c : cases) {
    std::string name = c.in, suffix = "?";
    ug_splitname(&name, &suffix);
    EXPECT_EQ(name, c.name) << c.in;
    EXPECT_EQ(suffix, c.suffix) << c.in;
  }
}

TEST(FullPath, ResolvesWithoutLeavingTheCurrentDirectory)
{
  ScratchDir scratch;
  fs::create_directories(scratch.file("a/b"));
  write_file(scratch.file("a/f"), "x");
  const std::string before = cwd();
  std::string full = "unchanged";
  // fs::relative resolves the ".." itself, so the call receives a relative name ending in "/a" and
  // has to return its absolute form.
  EXPECT_EQ(ug_get_fullpath(fs::relative(scratch.file("a/b/..")).string(), &full), 0);
  EXPECT_EQ(full, scratch.file("a"));
  EXPECT_EQ(cwd(), before);
  // Set back after the success above, so that one check after the three failing calls shows that
  // none of them wrote the output.
  full = "unchanged";
  EXPECT_EQ(ug_get_fullpath("", &full), -1);
  EXPECT_EQ(ug_get_fullpath(scratch.file("missing"), &full), -2);
  EXPECT_EQ(ug_get_fullpath(scratch.file("a/f"), &full), -2);
  EXPECT_EQ(full, "unchanged");
  EXPECT_EQ(cwd(), before);
}

TEST(FileTests, ResultsOfTheWrappers)
{
  ScratchDir scratch;
  const std::string f = scratch.file("f.txt"), d = scratch.file("d");
  write_file(f, "x");
  EXPECT_EQ(ug_check_file(f, 0), 0);
  EXPECT_EQ(ug_check_file(scratch.file("missing"), 0), -1);
  EXPECT_EQ(ug_check_file(scratch.file("missing"), 1), -1);
  EXPECT_EQ(ug_check_file(scratch.file("missing"), 5), -1);
  EXPECT_EQ(ug_check_file_isreg(f), 0);
  EXPECT_EQ(ug_check_file_isdir(f), -1);

  EXPECT_EQ(ug_mkdir(d, 0700), 0);
  EXPECT_EQ(ug_mkdir(d, 0700), 0) << "an existing directory is success";
  EXPECT_EQ(ug_mkdir(f, 0700), -1) << "a file of that name is not a directory";
  EXPECT_EQ(ug_mkdir(scratch.file("no/parent"), 0700), -1);
  EXPECT_EQ(ug_check_file_isdir(d), 0);

  // With an entry inside, d exists but cannot be removed, which separates -2 from the -1 of a
  // missing path.
  write_file(d + "/inner", "x");
  EXPECT_EQ(ug_rmdir(d), -2) << "only an empty directory is removed";
  EXPECT_EQ(ug_remove(d), -2);
  EXPECT_EQ(ug_rmdir(scratch.file("missing")), -1);
  EXPECT_EQ(ug_remove(scratch.file("missing")), -1);
  EXPECT_EQ(ug_rename(scratch.file("missing"), scratch.file("x")), -1);
  // The order matters: f must become g.txt before that name can be removed, and inner must go
  // before ug_remove_dir, which needs d to be empty.
  EXPECT_EQ(ug_rename_file(f, scratch.file("g.txt")), 0);
  EXPECT_EQ(ug_remove_file(scratch.file("g.txt")), 0);
  EXPECT_EQ(ug_remove(d + "/inner"), 0);
  EXPECT_EQ(ug_remove_dir(d), 0);
}

TEST(FileTests, RemovalsNeverReachAShell)
{
  ScratchDir scratch;
  // Names that a shell would split or execute.
  const std::string tree = scratch.file("run a'; touch pwned; '");
  fs::create_directories(tree + "/sub dir");
  write_file(tree + "/sub dir/x $(touch pwned2)", "x");
  EXPECT_EQ(ug_remove_dir_all(tree), 0);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(ug_remove_dir_all(scratch.file("missing")), 0);

  write_file(scratch.file("keep.dat"), "x");
  write_file(scratch.file("a b.tmp"), "x");
  write_file(scratch.file("c'd.tmp"), "x");
  EXPECT_EQ(ug_remove_files(scratch.path() + "/*.tmp"), 0);
  EXPECT_EQ(ug_remove_files(scratch.path() + "/*.none; touch pwned3"), 0);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"keep.dat"});
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned3"));
}

TEST(SystemQueries, EnvironmentClockAndSystemName)
{
  std::string machine, release, name;
  ug_get_sys_info(machine, release, name);
  EXPECT_FALSE(machine.empty());
  EXPECT_FALSE(release.empty());
  EXPECT_FALSE(name.empty());

  const double t0 = ug_clock_gettime();
  EXPECT_GT(t0, 0.0);
  EXPECT_GE(ug_clock_gettime(), t0);

  const char *old = ug_getenv("TMPDIR");
  // Copied before the environment changes, since setenv and unsetenv may invalidate the string old
  // points to. Later old only tells whether the variable was set, so an unset one is unset again
  // rather than left empty.
  const std::string saved = old ? old : "";
  ::unsetenv("TMPDIR");
  EXPECT_EQ(ug_get_tmpdir(), "/tmp");
  ::setenv("TMPDIR", "/var/tmp/x", 1);
  EXPECT_EQ(ug_get_tmpdir(), "/var/tmp/x");
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  EXPECT_EQ(ug_get_binary_file_mode("rb+"), "rb+");
  ASSERT_NE(ug_get_cwd(), nullptr);
  EXPECT_EQ(std::string(ug_get_cwd()), cwd());
  EXPECT_EQ(ug_getpid(), static_cast<int>(::getpid()));
}

TEST(SystemQueries, OpenTmpdirRewritesTheTemplate)
{
  ScratchDir scratch;
  std::string templ = scratch.file("probe_XXXXXX");
  FILE *f = ug_open_tmpdir(templ);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(templ, scratch.file("probe_XXXXXX"));
  EXPECT_EQ(ug_check_file_isreg(templ), 0);
  std::fclose(f);
  std::string bad = scratch.file("no/dir/probe_XXXXXX");
  EXPECT_EQ(ug_open_tmpdir(bad), nullptr);
}

} // namespace
