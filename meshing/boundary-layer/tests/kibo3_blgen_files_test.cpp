// Layer generation: allocation failures, the debug files beside a case name
// of any spelling, the cube's layers, the timers.
#include "bl_fixtures.h"
#include "blg_test_util.h"
#include "ru3_surf.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// nbl stays the last word, since the allocation test replaces it through words.back().
const std::vector<std::string> kBlfWords = {
    "BC_IDs=1,2", "Grid_BC_Flag=-1,0", "-bl", "-blds", "1e-3", "-blr", "1.2", "-blrm", "1.2", "nbl=20"};

// A grid that takes over copies of the arrays of another.
template <class T> void blf_copy(T **to, const T *from, std::size_t n)
{
  // The old array is freed before its pointer is overwritten, so it does not leak. from must
  // belong to another grid, as it is read only after this free. n counts the unused entry 0 of the
  // 1-based arrays.
  ug_free(*to);
  *to = BlRunGrid::copy(std::vector<T>(from, from + n));
}

TEST(Kibo3BlgenFiles, AllocationFailureAtEveryAllocationOfTaskTwo)
{
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    // The icosphere of 80 trias: every allocation of the normals of every
    // node at every level fails once (the tries grow with their square).
    const volume_fixtures::Surface s = volume_fixtures::sphere_in_box(1, 1);
    std::vector<std::string> words = kBlfWords;
    // Replaces nbl=20: the loop below reruns the whole of task 2 for each allocation, so three
    // layers keep every try short.
    words.back() = "nbl=3";
    int status = 0;
    // The deleter frees the parameters even when an ASSERT leaves the lambda early.
    std::unique_ptr<UG_Param_Struct, void (*)(UG_Param_Struct *)> p(bl_run_param(words, &status),
                                                                    ug_free_param);
    ASSERT_EQ(status, 0);
    // Task 1 once; every try of task 2 starts from copies of its result.
    BlRunGrid t(s);
    ASSERT_EQ(bl_run_task(t, 0, 1, p.get()), 0);
    const std::size_t nf = t.nbface + 1, nn = t.nnode + 1;
    int failures = 0;
    // Try n lets n - 1 allocations through and fails the next one. The loop ends at the first try
    // that finishes without reaching its allocation.
    for (long n = 1; n < 20000; ++n) {
      BlRunGrid g(s);
      blf_copy(&g.ibcibf, t.ibcibf, nf);
      blf_copy(&g.ierribf, t.ierribf, nf);
      blf_copy(&g.irfibf, t.irfibf, nf);
      blf_copy(&g.ds, t.ds, nn);
      blf_copy(&g.del, t.del, nn);
      BlRunLines lines;
      // The count runs on over the tries, so only its change tells whether this try had a failure.
      const long before = ug_injected_failure_count();
      ug_fail_allocation_after(n);
      status = bl_run_task(g, 0, 2, p.get());
      // Disarmed before the checks: a countdown the run did not use up would otherwise go on into
      // their own allocations.
      ug_fail_allocation_after(0);
      // An unchanged count means task 2 made fewer than n allocations, so each of them has had its
      // turn and this undisturbed run must succeed.
      if (ug_injected_failure_count() == before) {
        EXPECT_EQ(status, 0) << n;
        break;
      }
      ++failures;
      // The failure is reported with its number; an allocation failure of
      // the file layer ends a temporary-data write (406, 708).
      std::string said;
      for (const std::string &l : lines.err)
        said += l + "\n";
      ASSERT_NE(status, 0) << n << said;
      ASSERT_TRUE(status >= 100000 || status == 406 || status == 708) << n << " " << status;
      ASSERT_FALSE(lines.err.empty()) << n;
      // rfind from position 0 can match only at the start of the line, which makes this a prefix
      // test.
      EXPECT_EQ(lines.err.front().rfind(ug_sprintf("*** ERROR %d : ", status), 0), 0u)
          << n << lines.err.front();
      // The caller's arrays stay whole.
      double sum = 0.0;
      // The sum has no expected value. It reads the arrays at every face and node, and a NaN or
      // infinity in x, ds or del carries into it.
      for (INT_ f = 1; f <= g.nbface; ++f)
        sum += g.inibf[3 * f] + g.idibf[f] + g.ibcibf[f] + g.irfibf[f];
      for (INT_ i = 1; i <= g.nnode; ++i)
        sum += g.x[3 * i] + g.ds[i] + g.del[i];
      EXPECT_TRUE(std::isfinite(sum));
    }
    // Guards against a loop that passes without testing much, for example when no failure is
    // injected and the first try already ends it.
    EXPECT_GT(failures, 20);
  });
}

std::string blf_slurp(const std::string &path)
{
  // A file that cannot be opened gives an empty string, so the searches for a label in it fail.
  std::ifstream in(path);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

TEST(Kibo3BlgenFiles, DebugFilesBesideACaseNameWithBlanksAndQuotes)
{
  run_in_child([] {
    BlRunDir dir;
    const std::string name = dir.path + "/my case \"a\" 'b'";
    ug_set_case_name(name.c_str());
    BlgRun r(volume_fixtures::sphere_in_box(2, 2));
    std::vector<std::string> words = kBlfWords;
    for (const char *w : {"mw_bl_func=1", "mw_blds_func=1", "mw_blsd_func=1", "cpu_timer=1"})
      words.push_back(w);
    r.run(words);
    ASSERT_EQ(r.status2, 0) << r.dump();
    for (const char *suffix : {".BL.sfunc", ".BLDS.sfunc", ".BLDS.surf", ".BLSD.sfunc", ".BLSD.surf"})
      EXPECT_TRUE(std::filesystem::exists(name + suffix)) << suffix;
    const std::string bl = blf_slurp(name + ".BL.sfunc");
    EXPECT_NE(bl.find("BL_Layers"), std::string::npos);
    EXPECT_NE(blf_slurp(name + ".BLDS.sfunc").find("BL_Normal_Spacing"), std::string::npos);
    EXPECT_NE(blf_slurp(name + ".BLSD.sfunc").find("BL_SD_Function"), std::string::npos);
    // Only the folder's own files: nothing written under a cut name.
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
      EXPECT_EQ(e.path().filename().string().rfind("my case \"a\" 'b'", 0), 0u) << e.path();
    EXPECT_TRUE(r.lines.has_out("KIBO3 BLG: CPU USAGE SUMMARY")) << r.dump();
  });
}

TEST(Kibo3BlgenFiles, CubeColumnsFanOutAtEdgesAndCorners)
{
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    const volume_fixtures::Surface s = bl_fixtures::bl_cube_in_box();
    BlgRun r(s);
    r.run(kBlfWords);
    ASSERT_EQ(r.status1, 0) << r.dump();
    ASSERT_EQ(r.status2, 0) << r.dump();
    // Each side of the cube has 8 x 8 squares, so its surface has 9^3 - 7^3 = 386 = 6 * 64 + 2
    // nodes, numbered before those of the box.
    const INT_ nbl = 6 * 64 + 2;
    INT_ corners = 0;
    for (INT_ b = 1; b <= nbl; ++b) {
      const auto col = r.column(b);
      ASSERT_GE(col.size(), 2u) << b;
      const auto &p = col[0];
      // Counts the cube faces the base node lies on: 1 inside a face, 2 on an edge, 3 at a corner.
      // The base (1, -1, 0.25) gives 2.
      INT_ on = 0;
      for (INT_ k = 0; k < 3; ++k)
        on += std::fabs(std::fabs(p[k]) - 1.0) < 1e-12 ? 1 : 0;
      // Every column leaves the cube; a corner's column leans out of all
      // three of its faces.
      const auto &t = col.back();
      EXPECT_GT(std::max({std::fabs(t[0]), std::fabs(t[1]), std::fabs(t[2])}), 1.0) << b;
      if (on == 3) {
        ++corners;
        // Multiplying by p[k], which is 1 or -1 here, turns each step outward: from the corner (1,
        // -1, 1) the column must go up in x, down in y and up in z.
        for (INT_ k = 0; k < 3; ++k)
          EXPECT_GT((t[k] - p[k]) * p[k], 0.0) << b;
      }
    }
    EXPECT_EQ(corners, 8);
    // Prisms of every face between consecutive records are positive.
    INT_ bad = 0;
    // Two trias per square make 128 on each side; the faces of the box come after these.
    for (INT_ f = 1; f <= 6 * 128; ++f) {
      const INT_ a = s.inibf[3 * f], b = s.inibf[3 * f + 1], c = s.inibf[3 * f + 2];
      for (std::size_t k = 0; k + 1 < r.records.size(); ++k) {
        const auto A = r.at(k, a), B = r.at(k, b), C = r.at(k, c);
        const auto A1 = r.at(k + 1, a), B1 = r.at(k + 1, b), C1 = r.at(k + 1, c);
        // Where all three columns have stopped, both records hold the same points and there is no
        // prism to test.
        if (A == A1 && B == B1 && C == C1)
          continue;
        // Each tetrahedron holds both ends of one column's segment: A-A1, B-B1, C-C1. A column
        // that has stopped flattens its own to zero volume, so only negative values count as bad.
        if (blg_tet(A, B, C, A1) < 0.0 || blg_tet(B, C, A1, B1) < 0.0 || blg_tet(C, A1, B1, C1) < 0.0)
          ++bad;
      }
    }
    EXPECT_EQ(bad, 0);
    // Keeps the faces as they came and takes the moved nodes, entry 0 included.
    volume_fixtures::Surface after = s;
    after.x.assign(r.g.x, r.g.x + 3 * (r.g.nnode + 1));
    EXPECT_EQ(volume_fixtures::open_or_misoriented_edges(after), 0);
  });
}

TEST(Kibo3BlgenFiles, ProgressLinesAndTheNormalSettingsPutBack)
{
  run_in_child([] {
    BlRunDir dir;
    ug_set_case_name((dir.path + "/case").c_str());
    // Seven different values, set before the run, so that one changed or swapped shows when they
    // are read back.
    ru3_bv_ls_def_param(2, 31, 179.5, 3, 1e-6, 2e-6, 3e-6);
    BlgRun r(volume_fixtures::sphere_in_box(2, 2));
    r.run(kBlfWords);
    ASSERT_EQ(r.status2, 0) << r.dump();
    // The icosphere has 10 * 4^2 + 2 = 162 nodes and the box 26, together 188. With no column
    // terminated, 20 layers give 21 node levels, and 162 * 21 = 3402 BL nodes.
    for (const char *line : {"BL Generation      : Nodes             =       188",
                             "BL Generation      : BL Level          =         1",
                             "BL Generation      : BL Sub-Level      =         1",
                             "BL Node Creation   : Candidate Nodes   =       162",
                             "BL Node Insertion  : Inserted Nodes    =       162",
                             "BL Global Term.    : Terminated Nodes  =         0",
                             "BL Node Search List: Maximum, Average  =        35        30",
                             "Checking BLB Nodes : Candidate Nodes   =       162",
                             "Checking BLB Nodes : Accepted Nodes    =       162",
                             "BL Generation      : BL Nodes          =      3402"})
      EXPECT_TRUE(r.lines.has_out(line)) << line << "\n" << r.dump();
    // The run's own node-normal settings are gone with it.
    INT_ mode = 0;
    // None of the values set above is zero, so an output left unwritten fails its check.
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    ru3_bv_ls_get_param(&mode, &a, &b, &c, &d, &e, &f);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(a, 31.0);
    EXPECT_EQ(b, 179.5);
    EXPECT_EQ(c, 3.0);
    EXPECT_EQ(d, 1e-6);
    EXPECT_EQ(e, 2e-6);
    EXPECT_EQ(f, 3e-6);
  });
}

} // namespace
