// The atomic file writer: a reader sees the former file or the whole new one,
// never a part, and a failed write leaves no temporary file behind.
#include "ug_atomic_file.h"
#include "ug_test_util.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

TEST(AtomicFile, WritesAndReplacesWithNothingElseLeft)
{
  ScratchDir dir;
  const std::string target = dir.file("grid.dat");
  ASSERT_TRUE(ug_write_file_atomic(target, "first\n", 6));
  EXPECT_EQ(read_file(target), "first\n");

  UG_Atomic_File file(target);
  ASSERT_TRUE(file);
  // The temporary file lies beside the target, and the target is untouched
  // until the commit.
  EXPECT_EQ(file.temporary().rfind(target + ".", 0), 0u);
  EXPECT_TRUE(file.write("second "));
  EXPECT_GT(std::fprintf(file.stream(), "%d\n", 2), 0);
  EXPECT_EQ(read_file(target), "first\n");
  EXPECT_EQ(dir.entries().size(), 2u);
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(read_file(target), "second 2\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"grid.dat"});
}

TEST(AtomicFile, NewFileFollowsTheUmaskAsAPlainCreate)
{
  ScratchDir dir;
  const mode_t old_mask = ::umask(022);
  const bool written = ug_write_file_atomic(dir.file("a"), "x", 1);
  ::umask(old_mask);
  ASSERT_TRUE(written);
  struct stat st {
  };
  ASSERT_EQ(::stat(dir.file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFile, AbandonedOrDiscardedWriteKeepsTheFormerFile)
{
  ScratchDir dir;
  const std::string target = dir.file("keep.txt");
  write_file(target, "former");
  {
    UG_Atomic_File file(target);
    ASSERT_TRUE(file.write("half a fi"));
  }
  EXPECT_EQ(read_file(target), "former");
  UG_Atomic_File file(target);
  ASSERT_TRUE(file.write("new"));
  file.discard();
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(read_file(target), "former");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"});
}

// A caller that makes the final file from the closed temporary one (as a
// compressor does) puts that file in place; neither file is left.
TEST(AtomicFile, FileMadeFromTheTemporaryTakesThePlace)
{
  ScratchDir dir;
  const std::string target = dir.file("grid.ugrid.gz");
  write_file(target, "former");
  UG_Atomic_File file(target);
  ASSERT_TRUE(file.write("plain"));
  EXPECT_FALSE(file.commit_made(file.temporary())); // still open
  ASSERT_TRUE(file.close());
  EXPECT_EQ(read_file(file.temporary()), "plain");
  const std::string made = file.temporary() + ".gz";
  write_file(made, "packed");
  ASSERT_TRUE(file.commit_made(made));
  EXPECT_EQ(read_file(target), "packed");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"grid.ugrid.gz"});

  // A made file that cannot take the place is removed with the temporary.
  const std::string sub = dir.file("sub");
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  write_file(sub + "/x", "x");
  UG_Atomic_File blocked(sub);
  ASSERT_TRUE(blocked.write("y"));
  ASSERT_TRUE(blocked.close());
  write_file(blocked.temporary() + ".gz", "z");
  EXPECT_FALSE(blocked.commit_made(blocked.temporary() + ".gz"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"grid.ugrid.gz", "sub"}));
}

TEST(AtomicFile, DirectoryAsTargetFailsAndStaysADirectory)
{
  ScratchDir dir;
  const std::string target = dir.file("sub");
  ASSERT_TRUE(std::filesystem::create_directory(target));
  write_file(target + "/inside", "x");
  UG_Atomic_File file(target);
  ASSERT_TRUE(file.write("text"));
  EXPECT_FALSE(file.commit());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(read_file(target + "/inside"), "x");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

TEST(AtomicFile, MissingFolderOrEmptyNameFailsWithoutAStream)
{
  ScratchDir dir;
  for (const std::string &target : {dir.file("no/such/folder/f"), std::string()}) {
    UG_Atomic_File file(target);
    EXPECT_FALSE(file) << target;
    EXPECT_FALSE(file.write("x")) << target;
    EXPECT_FALSE(file.commit()) << target;
    EXPECT_FALSE(ug_write_file_atomic(target, "x", 1)) << target;
  }
  EXPECT_TRUE(dir.empty());
}

// A full disk, made with a file-size limit in a child process: every write
// beyond the limit fails (the signal the limit raises is ignored), the commit
// reports it, the former file keeps its content and no temporary is left.
TEST(AtomicFile, FullDiskKeepsTheFormerFile)
{
  ScratchDir dir;
  const std::string target = dir.file("big.dat");
  write_file(target, "former content");
  const std::string block(64 * 1024, 'b');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
    };
    limit.rlim_cur = limit.rlim_max = 100000;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(3);
    UG_Atomic_File file(target);
    if (!file)
      ::_exit(4);
    for (int i = 0; i < 4; ++i)
      (void)file.write(block); // the failure shows at the commit
    const bool committed = file.commit();
    const std::string twice = block + block;
    const bool whole = ug_write_file_atomic(target, twice.data(), twice.size());
    ::_exit(committed || whole ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(target), "former content");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.dat"});
}

// A replaced file keeps its permission bits whatever the umask says; only a
// new file takes them from the umask.
TEST(AtomicFile, ReplacedFileKeepsItsMode)
{
  ScratchDir dir;
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
    const std::string target = dir.file("grid" + std::to_string(mode));
    write_file(target, "former");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    const mode_t old_mask = ::umask(022);
    const bool written = ug_write_file_atomic(target, "new", 3);
    ::umask(old_mask);
    ASSERT_TRUE(written);
    struct stat st {
    };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read_file(target), "new");
  }
}

// A symbolic link at the target is written through: the file it names gets
// the new content (and keeps its mode), the link stays a link, nothing is
// left beside either. Relative, absolute, chained and dangling links alike.
TEST(AtomicFile, SymbolicLinkIsWrittenThrough)
{
  struct LinkCase {
    const char *name;
    bool absolute;
    bool chained;
    bool dangling;
  };
  const LinkCase cases[] = {{"relative", false, false, false},
                            {"absolute", true, false, false},
                            {"chained", false, true, false},
                            {"dangling", false, false, true}};
  for (const LinkCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("store")));
    const std::string real = dir.file("store/grid.ugrid");
    if (!c.dangling) {
      write_file(real, "former");
      ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    }
    const std::string link = dir.file("grid.ugrid");
    const std::string pointed = c.absolute ? std::filesystem::absolute(real).string() : "store/grid.ugrid";
    if (c.chained) {
      std::filesystem::create_symlink(pointed, dir.file("hop"));
      std::filesystem::create_symlink("hop", link);
    } else {
      std::filesystem::create_symlink(pointed, link);
    }
    ASSERT_TRUE(ug_write_file_atomic(link, "new", 3));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(read_file(link), "new");
    if (!c.dangling) {
      struct stat st {
      };
      ASSERT_EQ(::stat(real.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(dir.entries().size(), c.chained ? 3u : 2u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("store")),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// A set goes in place together or not at all: with the last member's rename
// made to fail (its target is a folder), every target that was there has its
// former content and one that was not is gone again; no temporary or kept
// copy is left.
TEST(AtomicFileSet, FailedRenamePutsEveryFormerFileBack)
{
  ScratchDir dir;
  write_file(dir.file("a"), "former a");
  write_file(dir.file("c"), "former c");
  write_file(dir.file("gone"), "former gone");
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("last")));
  write_file(dir.file("last/inside"), "x");
  const std::vector<std::string> before = dir.entries();
  {
    UG_Atomic_File_Set set;
    for (const char *name : {"a", "b", "c", "last"})
      ASSERT_TRUE(set.add(dir.file(name)).write(std::string("new ") + name));
    set.remove(dir.file("gone"));
    EXPECT_FALSE(set.commit());
    // The reason is the failed rename's: the folder cannot be replaced.
    EXPECT_EQ(errno, EISDIR);
  }
  EXPECT_EQ(dir.entries(), before);
  EXPECT_EQ(read_file(dir.file("a")), "former a");
  EXPECT_EQ(read_file(dir.file("c")), "former c");
  EXPECT_EQ(read_file(dir.file("gone")), "former gone");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("last")));

  // Without the obstacle the same set goes in place whole, and the file it
  // removes is gone (one that is not there is no failure).
  std::filesystem::remove_all(dir.file("last"));
  UG_Atomic_File_Set set;
  for (const char *name : {"a", "b", "c", "last"})
    ASSERT_TRUE(set.add(dir.file(name)).write(std::string("new ") + name));
  set.remove(dir.file("gone"));
  set.remove(dir.file("never"));
  ASSERT_TRUE(set.commit());
  for (const char *name : {"a", "b", "c", "last"})
    EXPECT_EQ(read_file(dir.file(name)), std::string("new ") + name);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b", "c", "last"}));
}

// A member whose file could not be made stops the set before any target
// changes.
TEST(AtomicFileSet, MissingMemberChangesNoTarget)
{
  ScratchDir dir;
  write_file(dir.file("a"), "former a");
  UG_Atomic_File_Set set;
  ASSERT_TRUE(set.add(dir.file("a")).write("new a"));
  EXPECT_FALSE(set.add(dir.file("no/such/b")));
  EXPECT_FALSE(set.commit());
  EXPECT_EQ(read_file(dir.file("a")), "former a");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a"});
}

} // namespace
