// The merge's scratch grid (output format 0) has no name on disk: whatever
// the case name (a plug-in's is empty), a run with layers leaves the
// process's working folder as it was, succeeds where that folder cannot be
// written, and gives the scratch back when the merge ends, failed or not.
#include "bl_run.h"
#include "kibo3_internal.h"
#include "ru3_ugrid.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

// The files under folder that the process holds open (a temporary file,
// unlinked when made, shows as "<path> (deleted)").
std::set<std::string> scr_open_under(const std::string &folder)
{
  std::set<std::string> open;
  std::error_code ec;
  for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(fd.path(), lec).string();
    if (!lec && target.rfind(folder + "/", 0) == 0)
      open.insert(target);
  }
  return open;
}

// The boundary-layer entry in its slot, task 3 watched: an allocation of
// the merge made to fail when asked, and the temporary files the merge
// opened and left open counted.
struct ScrMerge {
  std::string tmp;  // the run's temporary folder
  long fail_at = 0; // the n-th allocation of task 3 fails (0: none)
  long failed = 0;  // injected failures during task 3
  int left_open = -1;
} g_scr;

int scr_watched_layers(INT_ mmsg, INT_ task, INT_ *nnode, INT_ *nquad, INT_ *nbface, INT_ *nbl, INT_ *nelemc5,
                       INT_ *nelemc6, INT_ *nelemc8, INT_ *nelem, INT_ **ierribf, INT_ **ibcibf, INT_ **idibf,
                       INT_ **iqibf, INT_ **irfibf, INT_ **iniq, INT_ **inibf, INT_ **inielc5, INT_ **inielc6,
                       INT_ **inielc8, INT_ **iniel, double **x, double **ds, double **del,
                       UG_Param_Struct *param)
{
  const auto layers = [&] {
    return kibo3_grid_generator(mmsg, task, nnode, nquad, nbface, nbl, nelemc5, nelemc6, nelemc8, nelem,
                                ierribf, ibcibf, idibf, iqibf, irfibf, iniq, inibf, inielc5, inielc6, inielc8,
                                iniel, x, ds, del, param);
  };
  if (task != 3)
    return layers();
  const std::set<std::string> before = scr_open_under(g_scr.tmp);
  const long injected = ug_injected_failure_count();
  ug_fail_allocation_after(g_scr.fail_at);
  const int status = layers();
  ug_fail_allocation_after(0);
  g_scr.failed = ug_injected_failure_count() - injected;
  g_scr.left_open = 0;
  for (const std::string &f : scr_open_under(g_scr.tmp))
    g_scr.left_open += before.count(f) == 0 ? 1 : 0;
  return status;
}

// Two layers of prisms on the sphere of 320 trias, through the volume
// mesher with the entry above in its slot.
int scr_run(BlRunGrid &g, const BlRunDir &dir, const std::string &case_name)
{
  g_scr.tmp = dir.path + "/tmp";
  bl_run_register();
  molv3_kibo3_register_grid_generator(scr_watched_layers);
  const std::vector<std::string> words = {"BC_IDs=1,2", "Grid_BC_Flag=-1,0",
                                          "-blc",       "-blds",
                                          "1e-3",       "-blr",
                                          "1.2",        "-blrm",
                                          "1.2",        "nbl=2",
                                          "mpfrmt=0",   "TMP_File_Dir=" + g_scr.tmp};
  ug_set_case_name(case_name.c_str());
  return bl_run_generator(g, words);
}

// With code 0 the merged grid's name is one the file layer keeps as a
// temporary file, whatever the case name: in the temporary folder (the one
// set, else $TMPDIR), after the case's own name, or ".KIBO3" where the case
// name has none.
TEST(Kibo3Scratch, MergedGridOfCodeZeroIsATemporaryFileForEveryCaseName)
{
  run_in_child([] {
    ScratchDir set;
    const struct {
      const char *case_name, *name;
    } rows[] = {{"", ".KIBO3.tmp.b8.ugrid"},          {"run/", ".KIBO3.tmp.b8.ugrid"},
                {"/abs/run/", ".KIBO3.tmp.b8.ugrid"}, {"wing", "wing.tmp.b8.ugrid"},
                {"run/wing", "wing.tmp.b8.ugrid"},    {".KIBO3", ".KIBO3.tmp.b8.ugrid"},
                {"run/.", "..tmp.b8.ugrid"}};
    const struct {
      const char *what, *tmpdir, *folder; // folder: null for the one set
    } folders[] = {{"the folder set", nullptr, nullptr}, {"$TMPDIR", "/scratch/t/", "/scratch/t"}};
    for (const auto &f : folders) {
      if (f.tmpdir) {
        ASSERT_EQ(ug_set_tmp_file_dir("_null_"), 0);
        ASSERT_EQ(::setenv("TMPDIR", f.tmpdir, 1), 0);
      } else {
        ASSERT_EQ(ug_set_tmp_file_dir(set.path()), 0);
      }
      const std::string folder = f.folder ? f.folder : set.path();
      for (const auto &r : rows) {
        ug_set_case_name(r.case_name);
        const std::string name = kibo3_merge_file_name(0);
        EXPECT_EQ(name, folder + "/" + r.name) << f.what << ", case name \"" << r.case_name << "\"";
        INT_ tmp_mode = 0;
        (void)ru3_grid_file_format(name, nullptr, &tmp_mode);
        EXPECT_EQ(tmp_mode, 1) << name;
      }
    }
    // A grid file of the run keeps the case name as it is.
    ug_set_case_name("");
    EXPECT_EQ(kibo3_merge_file_name(-4), ".lb8.ugrid");
  });
}

// Started from an empty folder or from one nobody may write (/proc, even for
// root), with a case name that is empty, a bare folder or a case in a
// folder: the run succeeds, the working folder stays as it was, the case's
// folder holds nothing afterwards, and the merge leaves no temporary file
// of its own open.
TEST(Kibo3Scratch, LayersRunLeavesTheWorkingFolderAsItWas)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 1);
    const char *cases[] = {"", "/", "/case"}; // after the case's folder
    for (const bool writable : {true, false})
      for (const char *c : cases) {
        BlRunDir dir;
        ScratchDir here;
        const std::string case_name = *c ? dir.path + c : std::string();
        SCOPED_TRACE((writable ? "from an empty folder, case name \"" : "from /proc, case name \"") +
                     case_name + "\"");
        const std::filesystem::path home = std::filesystem::current_path();
        ASSERT_EQ(::chdir(writable ? here.path().c_str() : "/proc"), 0);
        BlRunGrid g(s);
        BlRunLines lines;
        const int status = scr_run(g, dir, case_name);
        std::filesystem::current_path(home);
        ASSERT_EQ(status, 0) << lines.dump();
        EXPECT_EQ(g.nbl, 2 * 320) << "two layers of prisms over the sphere";
        EXPECT_TRUE(here.empty()) << here.entries().front();
        EXPECT_TRUE(std::filesystem::is_empty(dir.path));
        EXPECT_EQ(g_scr.left_open, 0);
      }
  });
}

// The merged grid cannot be written where the scratch goes (it runs past
// the file-size limit there, as in a full temporary folder): the error
// names the scratch in its folder with the reason, and what that folder
// is; no line names a file beside the case, which holds nothing.
TEST(Kibo3Scratch, AScratchThatCannotBeWrittenIsNamedInItsFolder)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 1);
    // The merged grid's coordinates, tetrahedra and prisms alone: more
    // than any other temporary file of the run holds.
    std::int64_t least = 0;
    {
      BlRunDir dir;
      BlRunGrid g(s);
      BlRunLines lines;
      ASSERT_EQ(scr_run(g, dir, dir.path + "/case"), 0) << lines.dump();
      least = 24 * static_cast<std::int64_t>(g.nnode) + 16 * static_cast<std::int64_t>(g.nelem) +
              24 * static_cast<std::int64_t>(g.nelemc6);
    }
    BlRunDir dir;
    BlRunGrid g(s);
    BlRunLines lines;
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit former {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &former), 0);
    struct rlimit limit = former;
    limit.rlim_cur = static_cast<rlim_t>(least - 1);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int status = scr_run(g, dir, dir.path + "/case");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &former), 0);
    EXPECT_EQ(status, 340) << lines.dump();
    const std::vector<std::string> said = {"*** ERROR 340 : error writing UGRID grid file " + g_scr.tmp +
                                               "/case.tmp.b8.ugrid: File too large ***",
                                           "*** the merged grid is a temporary file in " + g_scr.tmp +
                                               " (TMP_File_Dir, else $TMPDIR, else /tmp) ***"};
    const auto at = std::search(lines.err.begin(), lines.err.end(), said.begin(), said.end());
    EXPECT_NE(at, lines.err.end()) << lines.dump();
    for (const std::string &line : lines.err)
      EXPECT_EQ(line.find(dir.path + "/case."), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    EXPECT_EQ(g_scr.left_open, 0);
  });
}

// The merge fails at its last allocation, reading its grid back from the
// scratch it has written (the reader's 100305): the working folder stays
// empty and the scratch is released. The last allocation is found by
// halving: a failure injected beyond it never happens.
TEST(Kibo3Scratch, FailedMergeLeavesNoScratch)
{
  run_in_child([] {
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(2, 1);
    const auto run = [&](long fail_at, const ScratchDir &here) {
      BlRunDir dir;
      const std::filesystem::path home = std::filesystem::current_path();
      EXPECT_EQ(::chdir(here.path().c_str()), 0);
      BlRunGrid g(s);
      g_scr.fail_at = fail_at;
      const int status = scr_run(g, dir, "");
      g_scr.fail_at = 0;
      std::filesystem::current_path(home);
      EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << fail_at;
      return status;
    };
    long lo = 1, hi = 1 << 14; // the last allocation lies in [lo, hi)
    {
      ScratchDir here;
      BlRunLines lines;
      ASSERT_EQ(run(hi, here), 0) << lines.dump();
      ASSERT_EQ(g_scr.failed, 0);
    }
    while (hi - lo > 1) {
      const long mid = (lo + hi) / 2;
      ScratchDir here;
      BlRunLines lines;
      (void)run(mid, here); // only whether it failed counts here
      (g_scr.failed != 0 ? lo : hi) = mid;
    }
    ScratchDir here;
    BlRunLines lines;
    EXPECT_EQ(run(lo, here), 100305) << lines.dump();
    EXPECT_EQ(g_scr.failed, 1);
    EXPECT_TRUE(here.empty()) << here.entries().front();
    EXPECT_EQ(g_scr.left_open, 0);
  });
}

} // namespace
