// The grid record's files: the binary UGRID grid read back through the
// framework's reader, the boundary-group and volume-group files byte for
// byte, the node counts, the mesh record for printing, and a failed write
// that leaves nothing behind.
#include "molv3aim_fixture.h"
#include "molv3aim_host.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

std::string grid_file_text(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A unit cube split into five tetrahedra: eight nodes, twelve boundary
// triangles (two per side, side s in group s % 2 + 1), zone IDs 1 and 2.
struct CubeGrid {
  MOLV_Grid g;
  CubeGrid()
  {
    EXPECT_EQ(initialize_MOLV_Grid(&g), 0);
    INT_ err = 0;
    g.Number_of_Nodes = 8;
    g.Coordinates = ug_alloc_array<double>(&err, 3 * 9);
    const double xyz[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 8; ++i)
      for (int d = 0; d < 3; ++d)
        g.Coordinates[3 * (i + 1) + d] = xyz[i][d];
    const INT_ tets[5][4] = {{1, 2, 4, 5}, {2, 3, 4, 7}, {2, 5, 6, 7}, {4, 5, 7, 8}, {2, 4, 5, 7}};
    g.Number_of_Vol_Tets = 5;
    g.Vol_Tet_Connectivity = ug_alloc_array<INT_>(&err, 4 * 6);
    for (int t = 0; t < 5; ++t)
      for (int n = 0; n < 4; ++n)
        g.Vol_Tet_Connectivity[4 * (t + 1) + n] = tets[t][n];
    g.Vol_ID_Flag = ug_alloc_array<INT_>(&err, 6);
    for (int t = 1; t <= 5; ++t)
      g.Vol_ID_Flag[t] = t <= 2 ? 1 : 2;
    const INT_ tris[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                              {3, 4, 8}, {3, 8, 7}, {2, 3, 7}, {2, 7, 6}, {1, 5, 8}, {1, 8, 4}};
    g.Number_of_Surf_Trias = 12;
    g.Surf_Tria_Connectivity = ug_alloc_array<INT_>(&err, 3 * 13);
    g.Surf_ID_Flag = ug_alloc_array<INT_>(&err, 13);
    g.Surf_Grid_BC_Flag = ug_alloc_array<INT_>(&err, 13);
    g.Surf_Reconnection_Flag = ug_alloc_array<INT_>(&err, 13);
    for (int t = 1; t <= 12; ++t) {
      for (int n = 0; n < 3; ++n)
        g.Surf_Tria_Connectivity[3 * t + n] = tris[t - 1][n];
      g.Surf_ID_Flag[t] = ((t - 1) / 2) % 2 + 1;
      g.Surf_Grid_BC_Flag[t] = 1;
      g.Surf_Reconnection_Flag[t] = 0;
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(increment_mapAttrToIndexStruct(&g.groupMap, "wall"), 0);
    EXPECT_EQ(increment_mapAttrToIndexStruct(&g.groupMap, "farfield"), 0);
  }
  ~CubeGrid() { EXPECT_EQ(destroy_MOLV_Grid(&g), 0); }
};

TEST(VolGridFiles, UgridAndGroupFilesReadBack)
{
  VolHost h;
  ego body = h.box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(GX_attributeAdd(body, "_name", GX_ATTRSTRING, 0, nullptr, nullptr, "cube"), 0);
  ego other = h.box(3, 0, 0, 1, 1, 1);
  h.set_bodies({body, other});
  h.make_direct();
  CubeGrid cube;
  const std::string base = h.vol_dir() + "/cube";
  ASSERT_EQ(write_MOLV_Grid(h.c, base.c_str(), &cube.g), 0) << h.errors();
  EXPECT_EQ(grid_file_text(base + ".mapbc"), "2\n1 0 wall\n2 0 farfield\n");

  aimMeshRef ref{};
  ref.fileName = const_cast<char *>(base.c_str());
  int n[7] = {};
  ASSERT_EQ(aim_readBinaryUgridHeader(h.c, &ref, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]), 0);
  EXPECT_EQ(std::vector<int>(n, n + 7), (std::vector<int>{8, 12, 0, 5, 0, 0, 0}));

  ego bodies[2] = {body, other};
  ASSERT_EQ(molv3_write_mapvol(h.c, base.c_str(), 2, bodies, &cube.g), 0);
  std::string expect;
  auto i32 = [&](int32_t v) { expect.append(reinterpret_cast<const char *>(&v), 4); };
  auto i64 = [&](int64_t v) { expect.append(reinterpret_cast<const char *>(&v), 8); };
  i32(2), i32(2);
  i32(1), i64(5), expect.append("cube", 5);
  i32(2), i64(9), expect.append("Volume_2", 9);
  i32(5);
  for (int id : {1, 1, 2, 2, 2})
    i32(id);
  EXPECT_EQ(grid_file_text(base + ".mapvol"), expect);

  // The framework's reader takes the grid with both side files.
  aimMeshPair pair{nullptr, &ref};
  ASSERT_EQ(aim_readBinaryUgrid(h.c, &pair), 0) << h.errors();
  EXPECT_EQ(aim_freeMeshData(pair.meshData), 0);
  GX_free(pair.meshData);

  ASSERT_EQ(molv3_write_node_counts(h.c, base.c_str(), {100, 250}), 0);
  EXPECT_EQ(grid_file_text(base + ".txt"), "100\n250\n");
  for (const char *tmp : {".partial.lb8.ugrid", ".mapbc.tmp", ".mapvol.tmp", ".txt.tmp"})
    EXPECT_FALSE(std::filesystem::exists(base + tmp)) << tmp;
}

TEST(VolGridFiles, FailedWritesLeaveNothing)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  CubeGrid cube;
  const std::string base = h.vol_dir() + "/missing/cube";
  EXPECT_EQ(write_MOLV_Grid(h.c, base.c_str(), &cube.g), AIM_SYSTEMERR);
  EXPECT_EQ(molv3_write_node_counts(h.c, base.c_str(), {1}), AIM_IOERR);
  EXPECT_NE(h.errors().find("Cannot open file: " + base + ".txt: No such file or directory"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(h.vol_dir()));
}

// The lines ug_error_message writes while a collector is registered.
std::vector<std::string> &grid_files_error_lines()
{
  static std::vector<std::string> lines;
  return lines;
}

INT_ grid_files_collect_error(FILE *, const char *text)
{
  grid_files_error_lines().emplace_back(text);
  return 0;
}

// A grid that cannot be written (a file-size limit in a forked run), the
// native grid and the output form alike: the writer's line names the grid
// where the user looks for it, with the reason, and the plug-in's names it
// too; neither names the folder it was made in, and nothing is left.
TEST(VolGridFiles, AFailedGridWriteNamesTheGridAndTheReason)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  CubeGrid cube;
  const std::string dir = h.vol_dir();
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native grid" : "output grid");
    const std::string grid = dir + (native ? "/cube.lb8.ugrid" : "/cube.b8.ugrid");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      die_with_parent();
      std::vector<std::string> written;
      // The grid is some 700 bytes.
      const int status = with_file_size_limit(256, [&] {
        ug_register_error_message(grid_files_collect_error);
        const int st = native ? write_MOLV_Grid(h.c, (dir + "/cube").c_str(), &cube.g)
                              : molv3_write_output_grid(h.c, grid, &cube.g, &written);
        ug_register_error_message(nullptr);
        return st;
      });
      const std::vector<std::string> &lines = grid_files_error_lines();
      const std::string host = h.errors();
      const bool hidden = host.find(".~part-") != std::string::npos ||
                          std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
                            return l.find(".~part-") != std::string::npos;
                          });
      const bool named =
          std::find(lines.begin(), lines.end(), "*** " + grid + ": File too large ***") != lines.end();
      ::_exit(status == AIM_SYSTEMERR && named && !hidden && host.find("'" + grid + "'") != std::string::npos
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

// The side files replace earlier ones keeping their mode, and use no fixed
// temporary name beside them: a folder of such a name stays untouched.
TEST(VolGridFiles, SideFilesKeepTheirModeAndUseNoFixedTemporaryName)
{
  VolHost h;
  ego body = h.box(0, 0, 0, 1, 1, 1);
  h.set_bodies({body});
  h.make_direct();
  CubeGrid cube;
  const std::string base = h.vol_dir() + "/cube";
  ASSERT_EQ(write_MOLV_Grid(h.c, base.c_str(), &cube.g), 0) << h.errors();
  const char *const sides[] = {".mapbc", ".mapvol", ".txt"};
  for (const char *side : sides) {
    std::ofstream(base + side) << "former";
    ASSERT_EQ(::chmod((base + side).c_str(), 0600), 0);
    std::filesystem::create_directory(base + side + ".tmp");
  }
  ASSERT_EQ(write_MOLV_Grid(h.c, base.c_str(), &cube.g), 0) << h.errors();
  ego bodies[1] = {body};
  ASSERT_EQ(molv3_write_mapvol(h.c, base.c_str(), 1, bodies, &cube.g), 0) << h.errors();
  ASSERT_EQ(molv3_write_node_counts(h.c, base.c_str(), {100}), 0) << h.errors();
  for (const char *side : sides) {
    SCOPED_TRACE(side);
    EXPECT_NE(grid_file_text(base + side), "former");
    struct stat st {
    };
    ASSERT_EQ(::stat((base + side).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(std::filesystem::is_directory(base + side + ".tmp"));
  }
}

// The output grid's form, written as a set under its own names or not at
// all: a file of the TetGen set that cannot move into place (a directory
// holds its name) takes the others back with it, and the user's former
// files of those names are there again as they were.
TEST(VolGridFiles, AnOutputGridSetArrivesWholeOrNotAtAll)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  CubeGrid cube;
  const std::string dir = h.vol_dir();
  std::vector<std::string> written;
  ASSERT_EQ(molv3_write_output_grid(h.c, dir + "/cube.face", &cube.g, &written), 0);
  const std::set<std::string> set{dir + "/cube.ele", dir + "/cube.face", dir + "/cube.node"};
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), set);
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(set.count(entry.path().string())) << entry.path();
  EXPECT_EQ(grid_file_text(dir + "/cube.node").rfind("8 3 0 0\n", 0), 0u);
  for (const std::string &p : set)
    std::filesystem::remove(p);

  std::filesystem::create_directories(dir + "/cube.node/kept");
  for (const char *name : {"cube.ele", "cube.face"})
    std::ofstream(dir + "/" + name) << "former " << name;
  written.clear();
  EXPECT_EQ(molv3_write_output_grid(h.c, dir + "/cube.face", &cube.g, &written), AIM_IOERR);
  EXPECT_NE(h.errors().find("Cannot move the output grid's file '" + dir +
                            "/cube.node' into place: Is a directory"),
            std::string::npos);
  EXPECT_TRUE(written.empty());
  std::set<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"cube.ele", "cube.face", "cube.node"}));
  for (const char *name : {"cube.ele", "cube.face"})
    EXPECT_EQ(grid_file_text(dir + "/" + name), std::string("former ") + name);
  EXPECT_TRUE(std::filesystem::exists(dir + "/cube.node/kept"));
}

// The output grid is written without a change of the process's working
// folder, which every thread of a host shares: a thread that reads it all
// the while sees it unchanged. What the files record of their case is the
// case's name alone (EnSight's geometry line), not the folder the set was
// made in.
TEST(VolGridFiles, TheOutputGridLeavesTheWorkingFolderAlone)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  CubeGrid cube;
  const std::string dir = h.vol_dir();
  const std::filesystem::path before = std::filesystem::current_path();
  std::atomic<bool> done{false}, moved{false};
  std::thread watcher([&] {
    char here[4096];
    while (!done.load())
      if (!::getcwd(here, sizeof here) || before != here)
        moved = true;
  });
  std::vector<std::string> written;
  const int status = molv3_write_output_grid(h.c, dir + "/cube.egrid", &cube.g, &written);
  done = true;
  watcher.join();
  ASSERT_EQ(status, 0) << h.errors();
  EXPECT_FALSE(moved.load());
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()),
            (std::set<std::string>{dir + "/cube.case", dir + "/cube.egrid", dir + "/cube.ensight.nmap"}));
  const std::string geometry = grid_file_text(dir + "/cube.egrid");
  const std::size_t at = geometry.find("Geometry File = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::string(geometry.c_str() + at), "Geometry File = cube"); // a record padded with NULs
}

// The files of one run go in place as one set. A termination signal that
// comes once the first of them is being made waits: the run makes the
// rest, puts them all in place and then ends by the signal. One that comes
// while a run of several bodies meshes the next (the signals let act)
// ends it with nothing of the set in place and nothing hidden left behind;
// a signal the host ignores or handles itself is the host's, and the run
// goes on to put the whole set in place.
TEST(VolGridFiles, ASignalWhileTheRunsFilesAreMadeFindsTheSetWholeOrAbsent)
{
  VolHost h;
  ego body = h.box(0, 0, 0, 1, 1, 1);
  h.set_bodies({body});
  h.make_direct();
  CubeGrid cube;
  const std::string dir = h.vol_dir(), base = dir + "/cube";
  const std::set<std::string> names{"cube.lb8.ugrid", "cube.mapbc", "cube.mapvol"};
  ego bodies[1] = {body};
  // The set as a run makes it: the grid with its ".mapbc", `between` (the
  // signal's moment), the ".mapvol".
  const auto make = [&](Molv3OutputSet &out, const std::function<void()> &between) {
    EXPECT_EQ(write_MOLV_Grid(h.c, base.c_str(), &cube.g, &out), 0);
    between();
    EXPECT_EQ(molv3_write_mapvol(h.c, base.c_str(), 1, bodies, &cube.g, &out), 0);
    return molv3_commit_output(h.c, &out);
  };
  std::map<std::string, std::string> whole;
  {
    Molv3OutputSet out;
    ASSERT_EQ(make(out, [] {}), 0) << h.errors();
    for (const std::string &name : names)
      whole[name] = grid_file_text(dir + "/" + name);
    for (const std::string &name : names)
      std::filesystem::remove(dir + "/" + name);
  }
  enum Host { ends, ignores, handles }; // what the host's disposition does
  const struct {
    const char *what;
    int sig;
    bool let_act; // the signal comes while the signals are let act
    Host host;
  } rows[] = {{"SIGTERM while the files are made", SIGTERM, false, ends},
              {"SIGINT while the files are made", SIGINT, false, ends},
              {"SIGTERM between two bodies", SIGTERM, true, ends},
              {"SIGINT between two bodies", SIGINT, true, ends},
              {"SIGHUP between two bodies", SIGHUP, true, ends},
              {"SIGQUIT between two bodies", SIGQUIT, true, ends},
              {"SIGTERM between two bodies, ignored by the host", SIGTERM, true, ignores},
              {"SIGINT between two bodies, handled by the host", SIGINT, true, handles}};
  static volatile sig_atomic_t handled = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      die_with_parent();
      handled = 0;
      std::signal(
          r.sig, r.host == ends      ? SIG_DFL
                 : r.host == ignores ? SIG_IGN
                                     : +[](int) { handled = 1; });
      Molv3OutputSet out;
      const int status = make(out, [&] {
        ::kill(::getpid(), r.sig);
        if (r.let_act)
          out.let_signals_act();
      });
      // The signal never ended the run: whether the host's own handler took
      // it, and the run's status.
      ::_exit(status != 0 ? 2 : (r.host == handles) != (handled != 0) ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (r.host == ends) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), r.sig);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::set<std::string> left = molv3_host_dir_names(dir), hidden;
    for (const std::string &name : left)
      if (name.find(".~part-") != std::string::npos)
        hidden.insert(name);
    for (const std::string &name : hidden)
      left.erase(name);
    EXPECT_TRUE(hidden.empty()) << *hidden.begin();
    if (!r.let_act || r.host != ends) {
      EXPECT_EQ(left, names);
      for (const std::string &name : names)
        EXPECT_EQ(grid_file_text(dir + "/" + name), whole[name]) << name;
    } else {
      EXPECT_TRUE(left.empty()) << *left.begin();
    }
    for (const std::string &name : names)
      std::filesystem::remove(dir + "/" + name);
  }
  // The host's dispositions are its own again once the set is gone.
  struct sigaction now {
  };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction before {
    };
    ASSERT_EQ(::sigaction(sig, nullptr, &before), 0);
    {
      Molv3OutputSet out;
      (void)out.folder(base + ".lb8.ugrid");
      out.let_signals_act();
    }
    ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before.sa_handler) << sig;
  }
  EXPECT_TRUE(molv3_host_dir_names(dir).empty());
}

// The function file the mesher writes beside the grid (with a backup of a
// former one) goes with the run's set: in place with it, or, when the set
// is dropped or never takes it, gone, the former file and backup as they
// were and nothing hidden left.
TEST(VolGridFiles, TheMeshersFunctionFileGoesInPlaceWithTheSetOrNotAtAll)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  const std::string dir = h.vol_dir(), func = dir + "/cube.out.b8.sfunc", bak = func + ".bak";
  const struct {
    const char *what;
    bool former, handed, committed;
  } rows[] = {{"a failed run, no former file", false, false, false},
              {"a failed run over a former file", true, false, false},
              {"a set dropped over a former file", true, true, false},
              {"a set in place, no former file", false, true, true},
              {"a set in place over a former file", true, true, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::create_directories(dir);
    if (r.former) {
      ASSERT_TRUE(ug_write_file_atomic(func, "former", 6));
      ASSERT_TRUE(ug_write_file_atomic(bak, "old backup", 10));
    }
    {
      Molv3OutputSet out;
      Molv3FunctionFiles files(dir + "/cube");
      // As the mesher's writer: a backup of the former file, then the new
      // one put in place.
      if (r.former) {
        ASSERT_TRUE(ug_copy_file_atomic(func, bak));
      }
      ASSERT_TRUE(ug_write_file_atomic(func, "new", 3));
      if (r.handed) {
        ASSERT_EQ(files.hand_over(h.c, &out), 0) << h.errors();
        // Until the set goes in place, the former files are there.
        EXPECT_EQ(grid_file_text(func), r.former ? "former" : "");
        if (r.committed) {
          ASSERT_EQ(molv3_commit_output(h.c, &out), 0) << h.errors();
        }
      }
    }
    std::set<std::string> expected;
    if (r.former || r.committed)
      expected.insert("cube.out.b8.sfunc");
    if (r.former)
      expected.insert("cube.out.b8.sfunc.bak");
    EXPECT_EQ(molv3_host_dir_names(dir), expected);
    if (r.committed) {
      EXPECT_EQ(grid_file_text(func), "new");
      if (r.former) {
        EXPECT_EQ(grid_file_text(bak), "former");
      }
    } else if (r.former) {
      EXPECT_EQ(grid_file_text(func), "former");
      EXPECT_EQ(grid_file_text(bak), "old backup");
    }
    std::filesystem::remove_all(dir);
  }
}

// A file added for a target already in the set takes its place, as a
// later write of the name would: an output form named as the native grid
// holds the native grid.
TEST(VolGridFiles, TheLastFileAddedForATargetIsTheOneInPlace)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  CubeGrid cube;
  const std::string dir = h.vol_dir();
  ASSERT_EQ(write_MOLV_Grid(h.c, (dir + "/alone").c_str(), &cube.g), 0) << h.errors();
  const std::string native = grid_file_text(dir + "/alone.lb8.ugrid");
  std::filesystem::remove(dir + "/alone.lb8.ugrid");
  std::filesystem::remove(dir + "/alone.mapbc");
  Molv3OutputSet out;
  cube.g.Surf_ID_Flag[1] = 2; // the output form's grid differs
  ASSERT_EQ(molv3_write_output_grid(h.c, dir + "/cube.lb8.ugrid", &cube.g, nullptr, &out), 0) << h.errors();
  cube.g.Surf_ID_Flag[1] = 1;
  ASSERT_EQ(write_MOLV_Grid(h.c, (dir + "/cube").c_str(), &cube.g, &out), 0) << h.errors();
  EXPECT_EQ(out.targets(), (std::vector<std::string>{dir + "/cube.lb8.ugrid", dir + "/cube.mapbc"}));
  ASSERT_EQ(molv3_commit_output(h.c, &out), 0) << h.errors();
  EXPECT_EQ(grid_file_text(dir + "/cube.lb8.ugrid"), native);
  EXPECT_EQ(molv3_host_dir_names(dir), (std::set<std::string>{"cube.lb8.ugrid", "cube.mapbc"}));
}

TEST(VolGridFiles, MeshRecordHoldsEveryTypeInOrder)
{
  CubeGrid cube;
  meshStruct mesh;
  ASSERT_EQ(initiate_meshStruct(&mesh), 0);
  ASSERT_EQ(molv3_to_MeshStruct(&cube.g, &mesh), 0);
  EXPECT_EQ(mesh.meshType, VolumeMesh);
  EXPECT_EQ(mesh.numNode, 8);
  ASSERT_EQ(mesh.numElement, 17);
  EXPECT_EQ(mesh.node[6].nodeID, 7);
  EXPECT_EQ(mesh.node[6].xyz[2], 1.0);
  EXPECT_EQ(mesh.element[0].elementType, Triangle);
  EXPECT_EQ(mesh.element[2].markerID, 2);
  EXPECT_EQ(mesh.element[12].elementType, Tetrahedral);
  EXPECT_EQ(mesh.element[12].markerID, 1);
  EXPECT_EQ(mesh.element[16].elementID, 17);
  EXPECT_EQ(std::vector<int>(mesh.element[16].connectivity, mesh.element[16].connectivity + 4),
            (std::vector<int>{2, 4, 5, 7}));
  EXPECT_EQ(mesh.meshQuickRef.numTriangle, 12);
  EXPECT_EQ(mesh.meshQuickRef.numTetrahedral, 5);
  EXPECT_EQ(mesh.meshQuickRef.startIndexTetrahedral, 12);
  testing::internal::CaptureStdout();
  molv3_print_counts(&mesh);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\tNumber of nodes          = 8\n\tNumber of elements       = 17\n"
            "\tNumber of triangles      = 12\n\tNumber of quadrilatarals = 0\n"
            "\tNumber of tetrahedrals   = 5\n\tNumber of pyramids       = 0\n"
            "\tNumber of prisms         = 0\n\tNumber of hexahedrals    = 0\n");
  EXPECT_EQ(destroy_meshStruct(&mesh), 0);
}

} // namespace
