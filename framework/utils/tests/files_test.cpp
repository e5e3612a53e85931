// The analysis directory: paths, the link of "c" to "a", the changing
// operations and their refusals, and names that try to leave the directory.
#include "aim_test_host.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace
{

// Returns the path aim_file builds. The buffer starts empty, so a failed call is reported with the
// name and yields an empty string instead of uninitialised memory.
std::string path_of(aimContext *c, const char *name)
{
  char path[AIM_PATHMAX] = "";
  EXPECT_EQ(aim_file(c, name, path), 0) << name;
  return path;
}

// Every entry below dir, except those below `skip`, as relative paths.
std::set<std::string> listing(const std::string &dir, const std::string &skip)
{
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    // The added slash keeps siblings apart: with skip "root/a", "root/a/f" is left out but
    // "root/ab" is not. An empty skip leaves out nothing, since a relative path does not begin
    // with a slash.
    if (rel == skip || rel.rfind(skip + "/", 0) == 0) {
      if (it->is_directory() && !it->is_symlink())
        it.disable_recursion_pending();
      // The skipped directory itself stays in the set, so its removal would still show up as a
      // difference.
      if (rel != skip)
        continue;
    }
    // The "@" makes a link differ from a file or directory of the same name, so replacing one by
    // the other changes the set.
    names.insert(rel + (it->is_symlink() ? "@" : ""));
  }
  return names;
}

// Searches the whole tree by file name, so a stray file is found at whatever depth it was made.
// Directory links are not followed.
bool anywhere(const std::string &dir, const std::string &name)
{
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.path().filename() == name)
      return true;
  return false;
}

TEST(AnalysisFiles, PathsLinksAndTheChangingOperations)
{
  TestHost h;
  const std::string root = h.root();
  // The phase is set by hand because the changing operations answer AIM_BADENTRY in the frozen
  // phase, as the loop further down shows.
  h.a->entryPoint = h.b->entryPoint = h.c->entryPoint = AIM_PHASE_PRE;
  EXPECT_EQ(path_of(h.a, "f"), root + "/a/f");
  EXPECT_EQ(path_of(h.b, "f"), root + "/b/f");
  EXPECT_EQ(path_of(h.c, "f"), root + "/a/f"); // linked: reads "a"
  char path[AIM_PATHMAX];
  // AIM_NOTFOUND is the ordinary answer for an analysis without a link, not a failure.
  EXPECT_EQ(aim_fileLink(h.a, path), AIM_NOTFOUND);
  EXPECT_EQ(aim_fileLink(h.c, path), 0);
  EXPECT_EQ(std::string(path), root + "/a");
  // The link redirects the analysis directory but not the root, so "c" still reports the common
  // root.
  EXPECT_EQ(aim_getRootPath(h.c, path), 0);
  EXPECT_EQ(std::string(path), root);

  EXPECT_EQ(aim_mkDir(h.a, "sub"), 0);
  // Making a directory that already exists succeeds.
  EXPECT_EQ(aim_mkDir(h.a, "sub"), 0);
  EXPECT_EQ(aim_isDir(h.a, "sub"), 0);
  EXPECT_EQ(aim_isDir(h.a, "none"), AIM_NOTFOUND);
  // The directory has mode 0700, with no access for group or others.
  EXPECT_EQ((fs::status(root + "/a/sub").permissions() & fs::perms::all), fs::perms::owner_all);
  write_file(root + "/a/f", "in a\n");
  write_file(root + "/b/f", "in b\n");
  // "f" exists in both "a" and "b"; "c" sees the one in "a", whose text is read back below.
  EXPECT_EQ(aim_isFile(h.c, "f"), 0);
  EXPECT_EQ(aim_isFile(h.a, "g"), AIM_NOTFOUND);

  EXPECT_EQ(aim_cpFile(h.a, (root + "/b/f").c_str(), "g"), 0);
  EXPECT_EQ(read_file(root + "/a/g"), "in b\n");
  EXPECT_EQ(aim_cpFile(h.a, (root + "/b/none").c_str(), "g"), AIM_IOERR);
  EXPECT_EQ(TestHost::printed(h.a), "a: aimUtil:<line> in aim_cpFile():\n  Error: Could not execute: cp '" +
                                        root + "/b/none' '" + root + "/a/g'\n");
  EXPECT_EQ(aim_rmFile(h.a, "g"), 0);
  EXPECT_EQ(aim_rmFile(h.a, "g"), 0); // absent
  // A directory is refused by aim_rmFile and left in place; "sub" is needed again by the link and
  // command checks below.
  EXPECT_EQ(aim_rmFile(h.a, "sub"), AIM_BADPATH);
  vorn_clearErrors(h.a);

  // "c" reads "a"'s files and refuses every change.
  FILE *fp = aim_fopen(h.c, "f", "r");
  ASSERT_NE(fp, nullptr);
  char text[16] = "";
  EXPECT_NE(std::fgets(text, sizeof text, fp), nullptr);
  std::fclose(fp);
  EXPECT_STREQ(text, "in a\n");
  // "r+" opens for reading but allows writing, so a linked analysis refuses it just like "w".
  EXPECT_EQ(aim_fopen(h.c, "f", "r+"), nullptr);
  EXPECT_EQ(aim_fopen(h.c, "new", "w"), nullptr);
  const std::string src = root + "/b/f";
  // Pairs a changing operation with the function name and the text of its refusal, so that one
  // loop can check the complete printed error.
  struct Change {
    const char *func;
    std::function<int(aimContext *)> call;
    const char *message;
  };
  const Change changes[] = {
      {"aim_mkDir", [](aimContext *c) { return aim_mkDir(c, "d"); }, "Making a Directory in a VORN link!"},
      {"aim_rmDir", [](aimContext *c) { return aim_rmDir(c, "sub"); },
       "Removing a Directory in a VORN link!"},
      {"aim_rmFile", [](aimContext *c) { return aim_rmFile(c, "f"); }, "Removing a file in a VORN link!"},
      {"aim_cpFile", [&](aimContext *c) { return aim_cpFile(c, src.c_str(), "g"); },
       "Copying a file into a VORN link!"},
      {"aim_symLink", [&](aimContext *c) { return aim_symLink(c, src.c_str(), "g"); },
       "Making a symLink in a VORN link!"},
      {"aim_system", [](aimContext *c) { return aim_system(c, nullptr, "touch made"); },
       "Running a command in a VORN link!"},
  };
  // The refused calls must not touch the disk. The tree is recorded here and compared after the
  // loop; "touch made", for one, would otherwise leave a new entry.
  const std::set<std::string> before = listing(root, "");
  for (const Change &change : changes) {
    EXPECT_EQ(change.call(h.c), AIM_LINKED) << change.func;
    EXPECT_EQ(TestHost::printed(h.c),
              std::string("c: aimUtil:<line> in ") + change.func + "():\n  Error: " + change.message + "\n");
    // The frozen entry point refuses first, silently, in any analysis.
    h.c->entryPoint = h.a->entryPoint = AIM_PHASE_FROZEN;
    EXPECT_EQ(change.call(h.c), AIM_BADENTRY) << change.func;
    EXPECT_EQ(change.call(h.a), AIM_BADENTRY) << change.func;
    EXPECT_EQ(h.c->errorCount + h.a->errorCount, 0);
    // Back to the pre phase, or the next operation would stop at the entry point check and never
    // reach the link refusal.
    h.c->entryPoint = h.a->entryPoint = AIM_PHASE_PRE;
  }
  EXPECT_EQ(listing(root, ""), before);
  h.a->entryPoint = AIM_PHASE_FROZEN;
  // In the frozen phase opening to append is refused, while the read just below still works.
  EXPECT_EQ(aim_fopen(h.a, "new", "a"), nullptr);
  fp = aim_fopen(h.a, "f", "r");
  EXPECT_NE(fp, nullptr);
  if (fp)
    std::fclose(fp);
  h.a->entryPoint = AIM_PHASE_PRE;

  // Relative paths and links.
  EXPECT_EQ(aim_relPath(h.a, src.c_str(), ".", path), 0);
  EXPECT_STREQ(path, "../b/f");
  EXPECT_EQ(aim_relPath(h.a, src.c_str(), "sub/x", path), 0);
  EXPECT_STREQ(path, "../../b/f");
  EXPECT_EQ(aim_relPath(h.a, path_of(h.a, "f").c_str(), "f", path), 0);
  EXPECT_STREQ(path, ".");
  // A target outside the root has no relative path here and gives AIM_IOERR.
  EXPECT_EQ(aim_relPath(h.a, "/elsewhere/f", ".", path), AIM_IOERR);
  // Without a name the link takes the last component of the source, "f", and so replaces the
  // regular file written earlier. Reading "a/f" now yields the text from "b".
  EXPECT_EQ(aim_symLink(h.a, src.c_str(), nullptr), 0);
  EXPECT_EQ(fs::read_symlink(root + "/a/f").string(), "../b/f");
  EXPECT_EQ(read_file(root + "/a/f"), "in b\n");
  EXPECT_EQ(aim_symLink(h.a, src.c_str(), "sub/l"), 0); // replaces nothing, links from the subdirectory
  EXPECT_EQ(read_file(root + "/a/sub/l"), "in b\n");
  EXPECT_EQ(aim_symLink(h.a, src.c_str(), "sub/l"), 0); // replaces the link
  EXPECT_EQ(aim_symLink(h.a, (root + "/b/none").c_str(), "m"), AIM_IOERR);
  vorn_clearErrors(h.a);

  // Too long, and the shell.
  const std::string longName(1024, 'x');
  EXPECT_EQ(aim_file(h.a, longName.c_str(), path), AIM_BADPATH);
  EXPECT_EQ(aim_mkDir(h.a, longName.c_str()), AIM_BADPATH);
  vorn_clearErrors(h.a);
  // The second argument is a subdirectory to run in, so "where" lands in "a/sub". The expected
  // text uses the canonical path, which resolves links in the temporary directory's own path.
  EXPECT_EQ(aim_system(h.a, "sub", "pwd > where"), 0);
  EXPECT_EQ(read_file(root + "/a/sub/where"), fs::canonical(root + "/a/sub").string() + "\n");
  // The exit code 3 is not passed on; a command that fails and a directory that is missing both
  // give AIM_SYSTEMERR.
  EXPECT_EQ(aim_system(h.a, nullptr, "exit 3"), AIM_SYSTEMERR);
  EXPECT_EQ(aim_system(h.a, "none", "true"), AIM_SYSTEMERR);

  EXPECT_EQ(aim_rmDir(h.a, "none"), AIM_NOTFOUND);
  EXPECT_EQ(aim_rmDir(h.a, "."), AIM_BADPATH); // never the analysis directory itself
  EXPECT_EQ(aim_rmDir(h.a, ""), AIM_BADPATH);
  // A trailing slash is accepted and a directory with contents is removed whole. It held a link to
  // "b/f"; since "a/f" links there too and fs::exists follows links, the last check also shows
  // that the target survived.
  EXPECT_EQ(aim_rmDir(h.a, "sub/"), 0);
  EXPECT_FALSE(fs::exists(root + "/a/sub"));
  EXPECT_TRUE(fs::exists(root + "/a/f"));
}

// The link file steers every read of the linked analysis: it must name an
// existing directory below the root's parent.
TEST(AnalysisFiles, BadLinkFilesAreRefused)
{
  TestHost h;
  const std::string clnk = h.root() + "/c.clnk";
  char path[AIM_PATHMAX];
  // In turn: an absolute path, a path with "..", a directory that does not exist, and an empty
  // line. The second would resolve to the existing "a" and is refused all the same. aim_file
  // passes on the status of the link lookup.
  for (const char *word : {"/tmp", "root/../root/a", "root/missing", ""}) {
    write_file(clnk, std::string(word) + "\n");
    EXPECT_EQ(aim_fileLink(h.c, path), AIM_BADPATH) << word;
    EXPECT_EQ(aim_file(h.c, "f", path), AIM_BADPATH) << word;
  }
  // Only the first word counts, and it is taken relative to the root's parent, so it has to begin
  // with the root's own directory name.
  write_file(clnk, fs::path(h.root()).filename().string() + "/b extra words\n");
  EXPECT_EQ(aim_fileLink(h.c, path), 0);
  EXPECT_EQ(std::string(path), h.root() + "/b");
}

TEST(AnalysisFiles, HostileNamesTouchNothingOutsideTheAnalysisDirectory)
{
  TestHost h;
  const std::string root = h.root();
  h.a->entryPoint = AIM_PHASE_PRE;
  write_file(root + "/b/f", "in b\n");
  fs::create_directories(root + "/b/keep");
  // Two links planted inside "a" lead out of it, one to a directory and one to a file; the names
  // "lnk" and "lf" below go through them.
  fs::create_symlink("../b", root + "/a/lnk");
  fs::create_symlink("../b/f", root + "/a/lf");
  const std::string src = root + "/b/f";
  // Something else on the machine may already own /tmp/x, so its state is compared before and
  // after instead of being required absent.
  const bool tmpHadX = fs::exists("/tmp/x");
  // Everything except the contents of "a", where the accepted names are free to make and remove
  // entries.
  const std::set<std::string> outside = listing(h.dir.path(), "root/a");

  struct Name {
    const char *name;
    bool refused; // relative with no ".." component, else refused by name
  };
  const Name names[] = {{"../x", true},
                        {"/tmp/x", true},
                        {"a/../../x", true},
                        {"..", true},
                        {"it's", false},
                        {"x; touch PWNED", false},
                        {"$(touch PWNED)", false},
                        {"lnk/x", false},
                        {"lf", false},
                        {"lnk", false},
                        {"*", false}};
  for (const Name &n : names) {
    char path[AIM_PATHMAX];
    FILE *fp = aim_fopen(h.a, n.name, "w");
    if (fp)
      std::fclose(fp);
    // A braced list is evaluated from left to right, so the copy and the link are tried before the
    // command, and the two removals come last.
    const int statuses[] = {aim_file(h.a, n.name, path),
                            aim_isDir(h.a, n.name),
                            aim_isFile(h.a, n.name),
                            aim_mkDir(h.a, n.name),
                            aim_cpFile(h.a, src.c_str(), n.name),
                            aim_symLink(h.a, src.c_str(), n.name),
                            aim_relPath(h.a, src.c_str(), n.name, path),
                            aim_system(h.a, n.name, "touch made_here"),
                            aim_rmFile(h.a, n.name),
                            aim_rmDir(h.a, n.name)};
    // Only refused names have one fixed answer. For the others the status depends on the
    // operation, so just the effects outside "a" are checked.
    if (n.refused) {
      EXPECT_EQ(fp, nullptr) << n.name;
      for (int status : statuses)
        EXPECT_EQ(status, AIM_BADPATH) << n.name;
    }
    EXPECT_EQ(listing(h.dir.path(), "root/a"), outside) << n.name;
    // The listing compares names, not contents; a write through "lf" would show only here.
    EXPECT_EQ(read_file(src), "in b\n") << n.name;
    vorn_clearErrors(h.a);
  }
  // A name run by the shell would create PWNED, either in the scratch tree or in the working
  // directory of the test, so both are searched.
  EXPECT_FALSE(anywhere(h.dir.path(), "PWNED"));
  EXPECT_FALSE(fs::exists("PWNED"));
  EXPECT_EQ(fs::exists("/tmp/x"), tmpHadX);

  // Links that lead out of "a" are never written through.
  fs::remove_all(root + "/a");
  fs::create_directories(root + "/a");
  fs::create_symlink("../b", root + "/a/lnk");
  fs::create_symlink("../b/f", root + "/a/lf");
  EXPECT_EQ(aim_cpFile(h.a, src.c_str(), "lf"), AIM_BADPATH);
  EXPECT_EQ(aim_cpFile(h.a, src.c_str(), "lnk/f"), AIM_BADPATH);
  EXPECT_EQ(aim_fopen(h.a, "lf", "w"), nullptr);
  EXPECT_EQ(aim_mkDir(h.a, "lnk/d"), AIM_BADPATH);
  EXPECT_EQ(aim_rmDir(h.a, "lnk/keep"), AIM_BADPATH);
  EXPECT_EQ(aim_system(h.a, "lnk", "touch PWNED"), AIM_BADPATH);
  const std::string shown = TestHost::printed(h.a);
  // rfind with position 0 tests for a prefix: the first error must name the path as the caller
  // gave it, and the errors of the later calls follow it.
  EXPECT_EQ(
      shown.rfind("a: aimUtil:<line> in aim_cpFile():\n  Error: Path leaves the analysis directory: lf\n", 0),
      0u)
      << shown;

  // A copy named "*" is a file of that name; a pattern removes entries of "a" only.
  EXPECT_EQ(aim_cpFile(h.a, src.c_str(), "*"), 0);
  EXPECT_TRUE(fs::exists(root + "/a/*"));
  write_file(root + "/a/.hidden", "");
  // The pattern "l*" takes the two links and leaves the file named "*". The pattern "*" then takes
  // that file and .hidden too, although a plain shell pattern would pass over a name beginning
  // with a dot.
  EXPECT_EQ(aim_rmDir(h.a, "l*"), 0);
  EXPECT_TRUE(fs::exists(root + "/a/*"));
  EXPECT_EQ(aim_rmDir(h.a, "*"), 0);
  EXPECT_TRUE(fs::is_empty(root + "/a"));
  EXPECT_EQ(aim_rmDir(h.a, "../*"), AIM_BADPATH);
  EXPECT_EQ(listing(h.dir.path(), "root/a"), outside);
  // Removing "lnk" must delete the link and not what it points to.
  EXPECT_TRUE(fs::exists(root + "/b/keep"));
}

} // namespace
