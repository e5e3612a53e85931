// Replacing a case file keeps what the user set on it: its permission bits,
// a symbolic link at its name, and whatever lies beside it (a file or folder
// named like a fixed temporary name is neither used nor touched).
#include "af_param.h"
#include "af_state.h"
#include "af_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace
{

mode_t af_replace_mode(const std::string &path)
{
  struct stat st {
  };
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(CaseFileReplace, ParameterAndStateFilesKeepModeLinkAndNeighbours)
{
  namespace fs = std::filesystem;
  MsParams params;
  bool error = false;
  {
    Terminal term;
    ASSERT_EQ(msread(2, data_path("kadu.sample"), error, NGLX, 1, params), AF_OK) << term.output();
  }
  const struct {
    const char *file;
    std::function<int(const std::string &)> write;
  } writers[] = {
      {"kadu.case", [&](const std::string &name) { return mswrit(2, name, 1, params); }},
      {"kdat.case",
       [](const std::string &name) {
         clear_state();
         return output(1, name);
       }},
  };
  for (const auto &w : writers) {
    SCOPED_TRACE(w.file);
    const std::string target = scratch(w.file);
    write_file(target, "former");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    for (const char *suffix : {".part", ".tmp"}) {
      fs::create_directory(target + suffix);
      write_file(target + suffix + "/inside", "x");
    }
    {
      Terminal term;
      ASSERT_EQ(w.write(target), AF_OK) << term.output();
    }
    EXPECT_NE(read_file(target), "former");
    EXPECT_EQ(af_replace_mode(target), 0600u);
    for (const char *suffix : {".part", ".tmp"})
      EXPECT_EQ(read_file(target + suffix + "/inside"), "x") << suffix;

    // A link at the name stays a link to the new content.
    const std::string link = scratch(std::string("link.") + w.file);
    fs::remove(link);
    fs::create_symlink(target, link);
    write_file(target, "former");
    {
      Terminal term;
      ASSERT_EQ(w.write(link), AF_OK) << term.output();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(read_file(target), "former");
    EXPECT_EQ(af_replace_mode(target), 0600u);

    for (const std::string &path : {target, link, target + ".part", target + ".tmp"})
      fs::remove_all(path);
  }
}

} // namespace
