// The atomic file writer: a reader sees the former file or the whole new one,
// never a part, and a failed write leaves no temporary file behind.
#include "ug_atomic_file.h"
#include "ug_test_util.h"

#include <csignal>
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

} // namespace
