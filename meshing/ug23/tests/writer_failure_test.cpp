// The planar UGRID, SURF (and its ASCII MESH) and function-file writers when
// a write fails (a file-size limit in a child process, as a full disk): the
// former file of the name stays byte for byte, with no temporary beside it,
// and the error line names the file and the reason. A former file too large
// for the limit cannot be backed up either: the warning says so and the
// former file still stays.
#include "file_test_util.h"
#include "ru3_file.h"
#include "tet_grid_fixtures.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <vector>

namespace
{

constexpr rlim_t Writer_Failure_Limit = 4096;

// Inputs whose files are tens of kilobytes, far beyond the limit.
struct WriterFailureInputs {
  static constexpr INT_ n = 2000;
  std::vector<double> xy, xyz, values;
  std::vector<INT_> edges, edge_ids, trias, face_ids;
  std::string label = std::string("df").append(19, '\0');

  WriterFailureInputs() : xy(2 * (n + 1)), xyz{0, 0, 0}, values(n + 1), edges(2 * (n + 1)), edge_ids(n + 1, 1)
  {
    // A circle of n boundary nodes and edges.
    for (INT_ i = 1; i <= n; ++i) {
      xy[2 * i] = std::cos(2 * M_PI * i / n);
      xy[2 * i + 1] = std::sin(2 * M_PI * i / n);
      edges[2 * i] = i;
      edges[2 * i + 1] = i % n + 1;
      values[i] = 0.001 * i;
    }
    // A strip of n / 2 + 1 node pairs and n trias.
    trias = {0, 0, 0};
    face_ids = {0};
    for (INT_ k = 0; k <= n / 2; ++k)
      xyz.insert(xyz.end(), {0.1 * k, 0.0, 0.0, 0.1 * k, 1.0, 0.0});
    for (INT_ k = 0; k < n / 2; ++k) {
      const INT_ a = 2 * k + 1, b = a + 1, c = a + 2, d = a + 3;
      trias.insert(trias.end(), {a, c, b, b, c, d});
      face_ids.insert(face_ids.end(), {1, 1});
    }
  }
  INT_ nnode3() const { return static_cast<INT_>(xyz.size() / 3) - 1; }
  INT_ ntria() const { return static_cast<INT_>(trias.size() / 3) - 1; }
};

// Runs fn in a child under the limit, with SIGXFSZ ignored as the programs
// do; its exit status (-1 when it did not exit).
int under_file_size_limit(const std::function<int()> &fn)
{
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    die_with_parent();
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {Writer_Failure_Limit, Writer_Failure_Limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GridFileWriters, AFailedWriteKeepsTheFormerFileAndNamesTheFileAndTheReason)
{
  const WriterFailureInputs in;
  struct Case {
    const char *base;
    int status;
    const char *line; // the error line, before ": <file>: File too large ***"
    std::function<int(std::string &)> write;
  };
  const auto planar = [&](std::string &name) {
    return ug2_write_grid_file(name, 0, in.n, in.n, 0, 0, in.edges.data(), nullptr, in.edge_ids.data(),
                               nullptr, nullptr, in.xy.data(), nullptr, nullptr);
  };
  const auto surface = [&](std::string &name) {
    return ru3_write_surf_grid_file(name, 0, in.nnode3(), 0, in.ntria(), nullptr, in.face_ids.data(), nullptr,
                                    nullptr, in.trias.data(), in.xyz.data());
  };
  const auto function = [&](std::string &name) {
    return ru3_write_func_file(name, 0, 2, in.n, 1, 0, 0, 0, in.label.data(), nullptr, nullptr, nullptr,
                               in.values.data(), nullptr, nullptr, nullptr);
  };
  const std::vector<Case> cases = {
      {"case.ugrid", 236, "*** ERROR 236 : error writing 2D UGRID grid file ", planar},
      {"case.b8.ugrid", 236, "*** ERROR 236 : error writing 2D UGRID grid file ", planar},
      {"case.surf", 339, "*** ERROR 339 : error writing SURF surface grid file ", surface},
      {"case.mesh", 339, "*** ERROR 339 : error writing MESH/MESHB grid file ", surface},
      {"case.sfunc", 341, "*** ERROR 341 : error writing function file ", function},
      {"case.r8.ufunc", 341, "*** ERROR 341 : error writing function file ", function},
  };
  // No former file; one the backup takes; one too large for a backup.
  const std::vector<std::size_t> former_sizes = {0, 1000, 3 * Writer_Failure_Limit};
  ru3_mesh_register_write_grid(nullptr);
  for (const Case &c : cases)
    for (const std::size_t size : former_sizes) {
      SCOPED_TRACE(std::string(c.base) + ", former file of " + std::to_string(size) + " bytes");
      ScratchDir dir;
      std::string name = dir.file(c.base);
      std::string former;
      for (std::size_t k = 0; k < size; ++k)
        former.push_back(static_cast<char>('a' + k % 23));
      if (size > 0)
        write_file(name, former);
      const int status = under_file_size_limit([&] {
        fixtures::CapturedLines lines;
        if (c.write(name) != c.status)
          return 1;
        const std::vector<std::string> &errors = lines.errors();
        if (errors.empty() || errors.back() != c.line + name + ": File too large ***")
          return 2;
        const std::string warning = "WARNING  : unable to make the backup file " + name +
                                    ".bak: File too large; " + name + " is written without it";
        const auto &messages = lines.messages();
        const bool warned = std::find(messages.begin(), messages.end(), warning) != messages.end();
        return warned == (size > Writer_Failure_Limit) ? 0 : 3;
      });
      EXPECT_EQ(status, 0);
      std::vector<std::string> left;
      if (size > 0)
        left.push_back(c.base);
      if (size > 0 && size < Writer_Failure_Limit)
        left.push_back(std::string(c.base) + ".bak");
      EXPECT_EQ(dir.entries(), left);
      if (size > 0) {
        EXPECT_TRUE(read_file(name) == former) << "the former file changed";
      }
    }
}

} // namespace
