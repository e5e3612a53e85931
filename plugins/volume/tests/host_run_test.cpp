// The volume analysis as the main command runs it: vorn_host on a problem
// file whose surface analysis "surf" feeds the volume analysis "vol"; the
// printed counts against the grid file, the grid judged by the volume
// oracle, and the grid file the same byte for byte on a second run.
#include "molv3aim_host.h"
#include "ug_test_util.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace
{

std::string hostrun_slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A little-endian UGRID file read into 1-based arrays.
struct HostrunGrid {
  std::int32_t n[7] = {}; // nodes, trias, quads, tets, pyramids, prisms, hexes
  std::vector<double> x;
  std::vector<INT_> tri, quad, id, tet, pyr, pri, hex;
  std::int32_t blTets = -1; // trailing count of boundary-layer tetrahedra
};

bool hostrun_read(const std::string &path, HostrunGrid &g)
{
  const std::string s = hostrun_slurp(path);
  size_t at = 0;
  auto take = [&](void *to, size_t bytes) {
    if (at + bytes > s.size())
      return false;
    if (bytes > 0)
      std::memcpy(to, s.data() + at, bytes);
    at += bytes;
    return true;
  };
  if (!take(g.n, sizeof g.n))
    return false;
  g.x.assign(3 * (static_cast<size_t>(g.n[0]) + 1), 0.0);
  if (!take(g.x.data() + 3, 3 * sizeof(double) * g.n[0]))
    return false;
  auto ints = [&](std::vector<INT_> &v, std::int32_t count, int per) {
    v.assign(static_cast<size_t>(per) * (count + 1), 0);
    std::vector<std::int32_t> raw(static_cast<size_t>(per) * count);
    if (!take(raw.data(), raw.size() * sizeof(std::int32_t)))
      return false;
    std::copy(raw.begin(), raw.end(), v.begin() + per);
    return true;
  };
  return ints(g.tri, g.n[1], 3) && ints(g.quad, g.n[2], 4) && ints(g.id, g.n[1] + g.n[2], 1) &&
         ints(g.tet, g.n[3], 4) && ints(g.pyr, g.n[4], 5) && ints(g.pri, g.n[5], 6) &&
         ints(g.hex, g.n[6], 8) && take(&g.blTets, sizeof g.blTets) && at == s.size();
}

// A unit cube in a far-field box 1 unit clear of it, as the main command's
// samples in theirs, with coarse surfaces to keep the run short.
const char *const hostrun_problem =
    R"({"geometry": [{"primitive": "box", "origin": [0, 0, 0], "size": [1, 1, 1]},
              {"primitive": "box", "origin": [-1, -1, -1], "size": [3, 3, 3]}],
 "attributes": [{"body": 1, "name": "vornMeshLength", "value": 1.0},
                {"body": 1, "faces": "all", "name": "vornGroup", "value": "box"},
                {"body": 2, "faces": "all", "name": "vornGroup", "value": "farfield"}],
 "analyses": [{"name": "surf", "aim": "molv4AIM", "inputs": {"Proj_Name": "samples", "max_scale": 0.25}},
              {"name": "vol", "aim": "molv3AIM", "inputs": {"Proj_Name": "samples", "Mesh_Format": ["vtk"]},
               "links": {"Surface_Mesh": {"from": "surf", "output": "Surface_Mesh"}}}]}
)";

TEST(VolHostRun, CountsMatchTheGridAndTheGridIsValidAndRepeatable)
{
  ScratchDir dir;
  const std::string problem = dir.file("volume.json");
  std::ofstream(problem) << hostrun_problem;
  std::string out;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun"), out), 0) << out;
  const std::string vol = dir.file("vrun") + "/vol/samples";
  EXPECT_NE(out.find("Getting volume mesh\n"), std::string::npos) << out;
  EXPECT_EQ(hostrun_slurp(vol + ".mapbc"), "2\n1 0 box\n2 0 farfield\n");
  EXPECT_TRUE(std::filesystem::exists(vol + ".vtk"));
  EXPECT_TRUE(std::filesystem::exists(vol + ".b8.ugrid"));

  HostrunGrid g;
  ASSERT_TRUE(hostrun_read(vol + ".lb8.ugrid", g));
  EXPECT_EQ(g.blTets, 0);
  // The printed counts are the file's (the element count holds the
  // boundary faces too; the output's NumberOfElement only the volume ones).
  const std::int32_t cells = g.n[3] + g.n[4] + g.n[5] + g.n[6], elements = g.n[1] + g.n[2] + cells;
  const struct {
    const char *line;
    std::int32_t count;
  } printed[] = {
      {"\tNumber of nodes          = ", g.n[0]}, {"\tNumber of elements       = ", elements},
      {"\tNumber of triangles      = ", g.n[1]}, {"\tNumber of quadrilatarals = ", g.n[2]},
      {"\tNumber of tetrahedrals   = ", g.n[3]}, {"\tNumber of pyramids       = ", g.n[4]},
      {"\tNumber of prisms         = ", g.n[5]}, {"\tNumber of hexahedrals    = ", g.n[6]},
  };
  for (const auto &p : printed)
    EXPECT_NE(out.find(p.line + std::to_string(p.count) + "\n"), std::string::npos) << p.line << out;
  EXPECT_NE(out.find("vol.NumberOfNode = " + std::to_string(g.n[0]) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("vol.NumberOfElement = " + std::to_string(cells) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("vol.NumberOfTet = " + std::to_string(g.n[3]) + "\n"), std::string::npos) << out;
  EXPECT_GT(g.n[3], 0);

  // The oracle's judgement: positive volumes, interior faces shared in
  // opposite orientation, the boundary the file's faces, and the volume the
  // one that boundary encloses (the unit cube cut out of the 3^3 box).
  namespace vo = volume_oracle;
  const vo::Grid grid{g.n[0],       g.x.data(), g.n[3],       g.tet.data(), g.n[4],
                      g.pyr.data(), g.n[5],     g.pri.data(), g.n[6],       g.hex.data()};
  EXPECT_EQ(vo::nonpositive_elements(grid), 0);
  const vo::Surface surface{g.n[1], g.tri.data(), g.n[2], g.quad.data(), g.id.data()};
  const vo::FaceReport faces = vo::match_faces(grid, &surface);
  EXPECT_EQ(faces.overused, 0);
  EXPECT_EQ(faces.same_orientation, 0);
  EXPECT_EQ(faces.open, 0);
  EXPECT_EQ(faces.input_unmatched, 0);
  EXPECT_EQ(faces.input_misoriented, 0);
  const double enclosed = vo::surface_volume(surface, g.x.data());
  EXPECT_NEAR(vo::grid_volume(grid), 26.0, 1e-9);
  EXPECT_NEAR(enclosed, vo::grid_volume(grid), 1e-9);

  // A second run writes the same grid byte for byte.
  std::string again;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("vrun2"), again), 0) << again;
  EXPECT_EQ(hostrun_slurp(dir.file("vrun2") + "/vol/samples.lb8.ugrid"), hostrun_slurp(vol + ".lb8.ugrid"));
}

// vorn_host on problem with root as its analysis root, sent `sig` the
// moment the first hidden file of a write appears in the folder `watched`
// (made beforehand): how the run ended (waitpid's status), -1 when it could
// not be started or ended before the signal could be sent.
int hostrun_signal_at_first_write(const ScratchDir &dir, const std::string &problem, const std::string &root,
                                  const std::string &watched, int sig)
{
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, watched.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
    return -1;
  std::vector<std::string> words = {std::string(MOLV3AIM_ZIR_ROOT) + "/bin/vorn_host", problem, "--root",
                                    root};
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  // The run takes the signals as a program started from a shell does.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, dir.file("host_out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(watch);
    return -1;
  }
  bool sent = false;
  int status = 0;
  while (!sent && ::waitpid(pid, &status, WNOHANG) == 0) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0)
      continue;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; !sent && at < n;) {
      const auto *e = reinterpret_cast<const inotify_event *>(events + at);
      if (e->len > 0 && std::string(e->name).find(".~part-") != std::string::npos)
        sent = ::kill(pid, sig) == 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (sent)
    ::waitpid(pid, &status, 0);
  ::close(watch);
  return sent ? status : -1;
}

// An interrupt or termination signal that comes as an analysis' first
// file is being made ends the run only once every file of the set is in
// place: the analysis directory then holds what an undisturbed run leaves
// there, byte for byte (the volume grid in both forms, its ".mapbc", the
// tessellation files; the surface analysis' tessellation files, the volume
// analysis not begun), and nothing hidden.
TEST(VolHostRun, ASignalDuringTheOutputEndsTheRunWithTheWholeSetInPlace)
{
  ScratchDir dir;
  const std::string problem = dir.file("layers.json");
  std::ofstream(problem) << hostrun_slurp(std::string(MOLV3AIM_EXAMPLES_DIR) + "/layers.json");
  std::string out;
  ASSERT_EQ(molv3_host_run(dir, problem, dir.file("ref"), out), 0) << out;
  EXPECT_EQ(
      molv3_host_dir_names(dir.file("ref") + "/vol"),
      (std::set<std::string>{"cube.b8.ugrid", "cube.lb8.ugrid", "cube.mapbc", "molv3_0.eto", "molv3_1.eto"}));
  EXPECT_EQ(molv3_host_dir_names(dir.file("ref") + "/surf"),
            (std::set<std::string>{"molv4_0.eto", "molv4_1.eto"}));
  const struct {
    const char *analysis; // whose folder is watched
    int sig;
    const char *what;
  } rows[] = {{"vol", SIGTERM, "SIGTERM as the volume grid is written"},
              {"vol", SIGINT, "SIGINT as the volume grid is written"},
              {"surf", SIGTERM, "SIGTERM as the surface tessellations are written"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string root = dir.file(std::string(r.analysis) + std::to_string(r.sig));
    std::filesystem::create_directories(root + "/" + r.analysis);
    const int status = hostrun_signal_at_first_write(dir, problem, root, root + "/" + r.analysis, r.sig);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status << hostrun_slurp(dir.file("host_out.txt"));
    EXPECT_EQ(WTERMSIG(status), r.sig);
    for (const char *analysis : {"surf", "vol"}) {
      const std::string here = root + "/" + analysis, ref = dir.file("ref") + "/" + analysis;
      // Before the watched analysis, and in it, its whole set; after it,
      // nothing.
      const bool done = std::string(analysis) == "surf" || std::string(r.analysis) == "vol";
      const std::set<std::string> names = molv3_host_dir_names(here);
      EXPECT_EQ(names, done ? molv3_host_dir_names(ref) : std::set<std::string>{}) << analysis;
      for (const std::string &name : names)
        EXPECT_TRUE(hostrun_slurp(here + "/" + name) == hostrun_slurp(ref + "/" + name)) << name;
    }
  }
}

// A run of several bodies ("MultiFile", "MultiDomain") that a termination
// signal ends while it meshes its second body leaves nothing of its set in
// the analysis directory: the first body's files, made and waiting for the
// set's commit, go with their hidden folders, and the run ends by the
// signal.
TEST(VolHostRun, ASignalWhileALaterBodyIsMeshedLeavesNothingOfTheSet)
{
  ScratchDir dir;
  const std::string perBody = hostrun_slurp(std::string(MOLV3AIM_EXAMPLES_DIR) + "/per_body.json");
  const struct {
    const char *layout;
    int sig;
  } rows[] = {{"MultiFile", SIGTERM}, {"MultiDomain", SIGINT}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.layout);
    std::string text = perBody;
    const std::size_t at = text.find("\"MultiFile\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen("\"MultiFile\""), std::string("\"") + r.layout + "\"");
    const std::string problem = dir.file(std::string(r.layout) + ".json");
    std::ofstream(problem) << text;
    const std::string root = dir.file(std::string("run_") + r.layout);
    std::filesystem::create_directories(root + "/vol");
    const int status = hostrun_signal_at_first_write(dir, problem, root, root + "/vol", r.sig);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status << hostrun_slurp(dir.file("host_out.txt"));
    EXPECT_EQ(WTERMSIG(status), r.sig);
    const std::set<std::string> left = molv3_host_dir_names(root + "/vol");
    EXPECT_TRUE(left.empty()) << *left.begin();
  }
}

// The function file a run's mesher writes when asked ("mw_func=1") goes in
// place with the grid: a run that meshes leaves it beside the grid, one
// node value each; a run whose grid cannot be written (past the file-size
// limit, which the surface files and the function file are not) leaves no
// file of its own in the analysis directory, nothing hidden either.
TEST(VolHostRun, TheFunctionFileGoesInPlaceWithTheGridOrNotAtAll)
{
  ScratchDir dir;
  std::string text = hostrun_problem;
  const std::string vtk = R"("Mesh_Format": ["vtk"])";
  const std::size_t at = text.find(vtk);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, vtk.size(), R"("Mesh_Gen_Input_String": "mw_func=1")");
  const std::string problem = dir.file("func.json");
  std::ofstream(problem) << text;
  const struct {
    const char *what;
    rlim_t limit; // bytes a file may hold (0: no limit)
  } rows[] = {{"the run meshes", 0}, {"the grid is past the file-size limit", 160 * 1024}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string root = dir.file(std::string("run") + std::to_string(&r - rows));
    const std::string vol = root + "/vol", func = vol + "/samples.out.b8.sfunc";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      die_with_parent();
      struct rlimit limit {
      };
      ::getrlimit(RLIMIT_FSIZE, &limit);
      if (r.limit != 0)
        limit.rlim_cur = r.limit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::string ignored;
      ::_exit(molv3_host_run(dir, problem, root, ignored) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string out = hostrun_slurp(dir.file("host_out.txt"));
    const std::set<std::string> names = molv3_host_dir_names(vol);
    for (const std::string &name : names)
      EXPECT_EQ(name.find(".~part-"), std::string::npos) << name;
    if (r.limit != 0) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << out;
      EXPECT_NE(out.find(vol + "/samples.lb8.ugrid: File too large"), std::string::npos) << out;
      EXPECT_EQ(names, std::set<std::string>{}) << out;
      continue;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    HostrunGrid g;
    ASSERT_TRUE(hostrun_read(vol + "/samples.lb8.ugrid", g));
    // A big-endian header: the node count first.
    const std::string sfunc = hostrun_slurp(func);
    ASSERT_GE(sfunc.size(), 4u);
    const auto byte = [&](int k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(sfunc[k])); };
    EXPECT_EQ(static_cast<std::int32_t>(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)), g.n[0]);
    EXPECT_GE(sfunc.size(), 8 * static_cast<size_t>(g.n[0]));
  }
}

} // namespace
