// The atomic file writer: a reader sees the former file or the whole new one,
// never a part, and a failed write leaves no temporary file behind.
#include "ug.h"
#include "ug_atomic_file.h"
#include "ug_test_util.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/file.h>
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
  // The temporary file lies beside the target under a hidden name no person
  // gives a file, and the target is untouched until the commit.
  EXPECT_EQ(file.temporary().rfind(dir.file(".grid.dat.~part-"), 0), 0u);
  EXPECT_EQ(file.temporary().size(), dir.file(".grid.dat.~part-").size() + 6);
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

// Two members that end in one file would leave one member's content lost
// while the set reports success: the second is refused when it is added,
// however it names the file, and the commit then changes nothing.
TEST(AtomicFileSet, TwoMembersOfOneFileAreRefused)
{
  const struct {
    const char *how;
    std::string second; // relative to the folder
  } cases[] = {{"the same name", "a"},
               {"another spelling", "./sub/../a"},
               {"a symbolic link to it", "link"},
               {"another hard link", "hard"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir dir;
    write_file(dir.file("a"), "former");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    std::filesystem::create_symlink("a", dir.file("link"));
    std::filesystem::create_hard_link(dir.file("a"), dir.file("hard"));
    const std::vector<std::string> before = dir.entries();
    UG_Atomic_File_Set set;
    ASSERT_TRUE(set.add(dir.file("a")).write("first"));
    errno = 0;
    UG_Atomic_File &second = set.add(dir.file(c.second));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(second);
    EXPECT_FALSE(second.write("second"));
    EXPECT_FALSE(set.commit());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(set.failed(), dir.file(c.second));
    EXPECT_EQ(read_file(dir.file("a")), "former");
    EXPECT_EQ(dir.entries(), before);
  }
  // Distinct files of one folder, and a name that does not exist yet, pass.
  ScratchDir dir;
  UG_Atomic_File_Set set;
  for (const char *name : {"a", "b", "sub.c"})
    ASSERT_TRUE(set.add(dir.file(name)).write(name));
  EXPECT_TRUE(set.commit());
}

// A hard-linked target: the name written gets a new file, the other name
// keeps the former content.
TEST(AtomicFile, AHardLinkKeepsTheFormerContent)
{
  ScratchDir dir;
  write_file(dir.file("grid"), "former");
  std::filesystem::create_hard_link(dir.file("grid"), dir.file("other"));
  ASSERT_TRUE(ug_write_file_atomic(dir.file("grid"), "new", 3));
  EXPECT_EQ(read_file(dir.file("grid")), "new");
  EXPECT_EQ(read_file(dir.file("other")), "former");
}

// Names the file system holds up to NAME_MAX bytes are written, a set's too:
// the temporaries of a long name are named after its first NAME_MAX - 14
// bytes.
TEST(AtomicFile, NamesUpToTheLimitAreWritten)
{
  ScratchDir dir;
  for (const std::size_t length : {std::size_t{241}, std::size_t{242}, std::size_t{244}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".dat";
    write_file(dir.file(name), "former");
    ASSERT_TRUE(ug_write_file_atomic(dir.file(name), "new", 3)) << std::strerror(errno);
    EXPECT_EQ(read_file(dir.file(name)), "new");
    UG_Atomic_File_Set set;
    ASSERT_TRUE(set.add(dir.file(name)).write("set"));
    ASSERT_TRUE(set.add(dir.file("b" + name.substr(1))).write("set b"));
    ASSERT_TRUE(set.commit()) << std::strerror(errno);
    EXPECT_EQ(read_file(dir.file(name)), "set");
    const UG_Atomic_Folder folder(dir.file(name));
    EXPECT_TRUE(folder) << std::strerror(errno);
  }
  EXPECT_EQ(dir.entries().size(), 8u);
}

// What a killed write left beside its target (temporary files, the folder
// of a write that works by name, a set's kept former file) is removed by the
// next write of that target. A temporary a running write holds stays, and
// so does every name not of exactly that pattern (a user's names that look
// like a temporary's among them), a link, and a folder that holds anything a
// write does not put there.
TEST(AtomicFile, AWriteRemovesWhatAKilledWriteOfItsTargetLeftAndNothingElse)
{
  enum Kind { file, folder, folder_with_folder, folder_with_link, link, locked };
  const struct {
    const char *name;
    Kind kind;
    bool stays;
  } cases[] = {
      // A killed write's leftovers.
      {".g.ugrid.~part-Ab3dEf", file, false},
      {".g.ugrid.~old-Zz9yX8", file, false},
      {".g.ugrid.~part-Qq1wE2", folder, false},
      // A user's names, and names near the pattern.
      {"g.ugrid.backup.old", file, true},
      {"g.ugrid.abc123.part", file, true},
      {"g.ugrid.abc123.old", file, true},
      {"g.ugrid.before.part", folder, true},
      {"g.ugrid.Xabcde.part", folder, true},
      {"g.ugrid.~part-Ab3dEf", file, true},
      {".g.ugrid.~part-Ab3dE", file, true},
      {".g.ugrid.~part-Ab3dEf.keep", file, true},
      {".g.ugrid.~part-Ab-dEf", file, true},
      {".h.ugrid.~part-Ab3dEf", file, true},
      {".xg.ugrid.~part-Ab3dEf", file, true},
      {".g.ugrid.~old-Fold12", folder, true},
      // The pattern, but not what a write leaves.
      {".g.ugrid.~part-Lnk123", link, true},
      {".g.ugrid.~part-Sub123", folder_with_folder, true},
      {".g.ugrid.~part-Lnk456", folder_with_link, true},
      // A write still running holds its temporary locked.
      {".g.ugrid.~part-Lock12", locked, true},
  };
  ScratchDir dir;
  write_file(dir.file("precious"), "precious");
  int held = -1;
  for (const auto &c : cases) {
    const std::string path = dir.file(c.name);
    switch (c.kind) {
    case file:
    case locked:
      write_file(path, "left");
      break;
    case link:
      std::filesystem::create_symlink("precious", path);
      break;
    case folder:
    case folder_with_folder:
    case folder_with_link:
      ASSERT_TRUE(std::filesystem::create_directory(path));
      write_file(path + "/important.txt", "left");
      // A compressed form's folder inside the folder of a set.
      ASSERT_TRUE(std::filesystem::create_directory(path + "/.g.ugrid.gz.~part-Nn4mM5"));
      write_file(path + "/.g.ugrid.gz.~part-Nn4mM5/g.ugrid", "left");
      if (c.kind == folder_with_folder) {
        ASSERT_TRUE(std::filesystem::create_directory(path + "/notes"));
      }
      if (c.kind == folder_with_link)
        std::filesystem::create_symlink("../precious", path + "/link");
      break;
    }
    if (c.kind == locked) {
      held = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
  }
  ASSERT_TRUE(ug_write_file_atomic(dir.file("g.ugrid"), "grid", 4));
  ::close(held);
  std::vector<std::string> expect = {"g.ugrid", "precious"};
  for (const auto &c : cases)
    if (c.stays)
      expect.push_back(c.name);
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(dir.entries(), expect);
  EXPECT_EQ(read_file(dir.file("precious")), "precious");
  EXPECT_EQ(read_file(dir.file("g.ugrid.before.part/important.txt")), "left");
  EXPECT_EQ(read_file(dir.file(".g.ugrid.~part-Sub123/important.txt")), "left");
}

// A folder of its own beside a target: hidden under the temporaries'
// pattern, the files made in it go in place as a set (a replaced file's
// mode kept), and it goes with whatever it still holds.
TEST(AtomicFolder, FilesMadeInItGoInPlaceAndItGoesWithTheRest)
{
  ScratchDir dir;
  write_file(dir.file("t.face.gz"), "former");
  ASSERT_EQ(::chmod(dir.file("t.face.gz").c_str(), 0600), 0);
  std::string made_in;
  {
    const UG_Atomic_Folder work(dir.file("t.face.gz"));
    ASSERT_TRUE(work) << std::strerror(errno);
    made_in = work.path();
    EXPECT_EQ(made_in.rfind(dir.file(".t.face.gz.~part-"), 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(made_in));
    write_file(made_in + "/t.face.gz", "packed");
    write_file(made_in + "/t.node", "nodes");
    write_file(made_in + "/scrap", "scrap");
    UG_Atomic_File_Set set;
    (void)set.add_made(dir.file("t.face.gz"), made_in + "/t.face.gz");
    (void)set.add_made(dir.file("t.node"), made_in + "/t.node");
    ASSERT_TRUE(set.commit()) << std::strerror(errno);
  }
  EXPECT_FALSE(std::filesystem::exists(made_in));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.face.gz", "t.node"}));
  EXPECT_EQ(read_file(dir.file("t.face.gz")), "packed");
  struct stat st {
  };
  ASSERT_EQ(::stat(dir.file("t.face.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // No folder where none can be made.
  const UG_Atomic_Folder none(dir.file("no/such/t.face.gz"));
  EXPECT_FALSE(none);
  EXPECT_EQ(errno, ENOENT);
}

// Locks as a network file system takes them: flock needs a descriptor open
// for writing, so a folder cannot be locked (EBADF). Every write goes on
// without that lock, the folder of a write that works by name too; a
// leftover folder whose lock cannot be tested stays, a leftover file (locked
// through a descriptor open for writing) still goes. A lock that fails for
// another reason fails the write with that reason.
TEST(AtomicFile, LocksTheFileSystemCannotTakeAreDoneWithout)
{
  struct Restore {
    ~Restore() { ug_atomic_file_fail_read_only_locks(0); }
  } restore;
  ScratchDir dir;
  const std::string target = dir.file("g.ugrid.gz");
  write_file(target, "former");
  write_file(dir.file("g.mapbc"), "former map"); // kept aside while the set goes in place
  ASSERT_TRUE(std::filesystem::create_directory(dir.file(".g.ugrid.gz.~part-Left01")));
  write_file(dir.file(".g.ugrid.gz.~part-Left02"), "left");
  ug_atomic_file_fail_read_only_locks(EBADF);
  {
    UG_Atomic_File file(target);
    ASSERT_TRUE(file.write("plain"));
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.move_to_folder("g.ugrid")) << std::strerror(errno);
    write_file(file.temporary() + ".gz", "packed");
    UG_Atomic_File_Set set;
    UG_Atomic_File &member = set.add(dir.file("g.mapbc"));
    ASSERT_TRUE(member.write("map"));
    ASSERT_TRUE(set.commit()) << std::strerror(errno);
    ASSERT_TRUE(file.commit_made(file.temporary() + ".gz")) << std::strerror(errno);
  }
  {
    const UG_Atomic_Folder work(target);
    EXPECT_TRUE(work) << std::strerror(errno);
  }
  EXPECT_EQ(read_file(target), "packed");
  EXPECT_EQ(read_file(dir.file("g.mapbc")), "map");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{".g.ugrid.gz.~part-Left01", "g.mapbc", "g.ugrid.gz"}));

  ug_atomic_file_fail_read_only_locks(EACCES);
  UG_Atomic_File file(target);
  ASSERT_TRUE(file.write("plain"));
  ASSERT_TRUE(file.close());
  EXPECT_FALSE(file.move_to_folder("g.ugrid"));
  EXPECT_EQ(errno, EACCES);
  const UG_Atomic_Folder work(target);
  EXPECT_FALSE(work);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file(target), "packed");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{".g.ugrid.gz.~part-Left01", "g.mapbc", "g.ugrid.gz"}));
}

// Termination signals wait while a set goes in place and act after it: a
// SIGTERM sent from inside the commit (by a member's stream as it is
// flushed) ends the child only once every target holds its new content.
TEST(AtomicFileSet, ASignalDuringTheCommitActsAfterTheSetIsWhole)
{
  ScratchDir dir;
  for (const char *name : {"points", "faces", "owner"})
    write_file(dir.file(name), std::string("former ") + name);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    die_with_parent();
    std::signal(SIGTERM, SIG_DFL);
    // A stream that raises SIGTERM on its first write to the file.
    struct Raising {
      static ssize_t write(void *cookie, const char *data, size_t size)
      {
        static bool raised = false;
        if (!raised) {
          raised = true;
          ::raise(SIGTERM);
        }
        return ::write(*static_cast<int *>(cookie), data, size);
      }
      static int close(void *cookie) { return ::close(*static_cast<int *>(cookie)); }
    };
    static int fd = -1;
    const std::string temporary = dir.file("faces.mine.part");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    cookie_io_functions_t io{};
    io.write = &Raising::write;
    io.close = &Raising::close;
    FILE *raising = fd >= 0 ? ::fopencookie(&fd, "w", io) : nullptr;
    if (!raising)
      ::_exit(3);
    UG_Atomic_File_Set set;
    if (!set.add(dir.file("points")).write("new points"))
      ::_exit(4);
    UG_Atomic_File &faces = set.add(dir.file("faces"), temporary, raising);
    if (!faces.write("new faces") || !set.add(dir.file("owner")).write("new owner"))
      ::_exit(5);
    const bool committed = set.commit();
    ::_exit(committed ? 6 : 7); // reached only without the hold
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  for (const char *name : {"points", "faces", "owner"})
    EXPECT_EQ(read_file(dir.file(name)), std::string("new ") + name);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"faces", "owner", "points"}));
}

// The guard alone: a signal raised under it waits (the code after the raise
// runs), then acts when the guard ends; an inner guard gives back the
// outer one's mask.
TEST(SignalHold, HeldSignalsActWhenTheGuardEnds)
{
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      die_with_parent();
      std::signal(signal, SIG_DFL);
      {
        UG_Signal_Hold outer;
        {
          UG_Signal_Hold inner;
          ::raise(signal);
        }
        write_file(dir.file("after inner"), "x");
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"after inner"});
  }
}

// A backup is made as the files are: whole beside its name, a link at that
// name replaced (the file it named untouched), a folder there left as it is
// and the backup reported as not made; a former backup stays whole when the
// copy cannot be finished (a file-size limit in a child).
TEST(AtomicFile, BackupCopiesAreMadeWhole)
{
  const struct {
    const char *what;
    int status;
  } cases[] = {{"a former backup", 0}, {"a link", 0}, {"a folder", -2}, {"a size limit", -2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string grid = dir.file("g.ugrid"), bak = grid + ".bak";
    write_file(grid, std::string(5000, 'g'));
    write_file(dir.file("precious.txt"), "precious");
    const std::string what = c.what;
    if (what == "a link")
      std::filesystem::create_symlink("precious.txt", bak);
    else if (what == "a folder")
      ASSERT_TRUE(std::filesystem::create_directory(bak));
    else
      write_file(bak, "former backup");
    std::vector<std::string> entries = dir.entries();
    if (what == "a size limit") {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        die_with_parent();
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(ug_backup_file(grid) == -2 && errno == EFBIG ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      EXPECT_EQ(ug_backup_file(grid), c.status);
    }
    EXPECT_EQ(read_file(dir.file("precious.txt")), "precious");
    EXPECT_EQ(read_file(grid), std::string(5000, 'g'));
    EXPECT_EQ(dir.entries(), entries);
    if (what == "a folder") {
      EXPECT_TRUE(std::filesystem::is_empty(bak));
    } else {
      EXPECT_FALSE(std::filesystem::is_symlink(bak));
      EXPECT_EQ(read_file(bak), what == "a size limit" ? "former backup" : std::string(5000, 'g'));
    }
  }
}

// A backup has its source's permission bits, whatever the umask and the
// mode of a former backup: a private grid's backup stays private.
TEST(AtomicFile, ABackupHasItsSourcesMode)
{
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}})
    for (const bool former : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::oct << mode << (former ? " over a 0644 backup" : ""));
      ScratchDir dir;
      const std::string grid = dir.file("g.ugrid"), bak = grid + ".bak";
      write_file(grid, "grid");
      ASSERT_EQ(::chmod(grid.c_str(), mode), 0);
      if (former) {
        write_file(bak, "former backup");
        ASSERT_EQ(::chmod(bak.c_str(), 0644), 0);
      }
      const mode_t old_mask = ::umask(022);
      const int status = ug_backup_file(grid);
      ::umask(old_mask);
      ASSERT_EQ(status, 0);
      struct stat st {
      };
      ASSERT_EQ(::stat(bak.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(read_file(bak), "grid");
    }
}

// A library that makes a file in a hidden folder by its name and reports
// its own failure on standard error: every mention of the made file's path
// comes out as the name the user finds it under, whether written through
// stdio or the descriptor, with all else the call wrote, in order; the
// call's result and errno pass through, and standard error is as before.
TEST(AtomicFolder, ALibrarysOwnLinesNameTheFileWhereTheUserFindsIt)
{
  ScratchDir dir;
  const std::string target = dir.file("t.eto");
  const UG_Atomic_Folder work(target);
  ASSERT_TRUE(work);
  const std::string made = work.path() + "/t.eto";
  const struct {
    const char *what;
    int result, error;
    bool through_stdio;
  } rows[] = {{"a failure told through stdio", -21, EFBIG, true},
              {"a failure told on the descriptor", -21, ENOSPC, false},
              {"a success that says something", 0, 0, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    int result = 1, error = -1;
    const CapturedOutput out = capture_output([&] {
      std::fputs("before\n", stderr);
      result = ug_write_naming(made, target, [&] {
        const std::string line =
            "save: cannot write \"" + made + "\" (" + made + "): " + std::strerror(r.error) + "\nnext line\n";
        if (r.through_stdio)
          std::fputs(line.c_str(), stderr);
        else
          EXPECT_EQ(::write(STDERR_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        errno = r.error;
        return r.result;
      });
      error = errno;
      std::fputs("after\n", stderr);
    });
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(out.err, "before\nsave: cannot write \"" + target + "\" (" + target +
                           "): " + std::strerror(r.error) + "\nnext line\nafter\n");
    EXPECT_EQ(out.err.find(".~part-"), std::string::npos);
  }
}

} // namespace
