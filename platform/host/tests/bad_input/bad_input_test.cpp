// Bad problem and model files, each run through the host command as a child
// process (so that a crash or a sanitizer report fails its case alone, and a
// hang meets the case's own CTest timeout). Every one must end with the
// reason on a "FILE:LINE: text" line, exit status 2, nothing made on disk, no
// sanitizer report (a leak aborts the child) and every plug-in instance it
// had initialised cleaned up.
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace
{

// Inputs made by the test itself rather than kept as files.
enum class Made {
  None,
  DeepProblem, // a problem file nested a million deep
  DeepModel,   // a model file nested a million deep, named by a problem file
  GeometryDir, // "geometry" names a folder "dir.step" beside the problem file
  GeometryFifo // "geometry" names a FIFO "fifo.step" beside the problem file
};

struct Case {
  const char *name;
  const char *problem;            // below the data folder, or absolute
  std::vector<std::string> lines; // each expected on standard output; {p}: problem file, {d}: its folder
  Made made = Made::None;
};

const std::string Host_Data = std::string(AT_TEST_DATA_DIR) + "/bad-input/";
const std::string Dulm_Data = std::string(DULM_TEST_DATA_DIR) + "/bad-input/";

const Case Cases[] = {
    // Values of the wrong shape, range or text.
    {"attr_bigint", "host/attr_bigint.json", {"{p}:1: integer 4294967297 out of range"}},
    {"attr_name_nul", "host/attr_name_nul.json", {"{p}:1: a text holds a NUL character"}},
    {"units_nul", "host/units_nul.json", {"{p}:3: a text holds a NUL character"}},
    {"length_array", "host/length_array.json", {"{p}:3: input \"Length\" takes one value"}},
    {"length_null", "host/length_null.json", {"{p}:3: input \"Length\" cannot be null"}},
    {"length_units_inf", "host/length_units_inf.json", {"{p}:3: input \"Length\" is out of range in \"m\""}},
    {"link_units_neg", "host/link_units_neg.json", {"{p}:4: \"-1 m\" is not a length unit"}},
    // Numbers beyond a double's range, one ending its line.
    {"number_1e400", "host/number_1e400.json", {"{p}:3: number 1e400 out of range"}},
    {"number_neg_line_end", "host/number_neg_line_end.json", {"{p}:4: number -2.5E+309 out of range"}},
    {"molv4_length_factor_null",
     "molv4/length_factor_null.json",
     {"{p}:1: input \"Mesh_Length_Factor\" cannot be null"}},
    {"molv4_min_scale_array", "molv4/min_scale_array.json", {"{p}:1: input \"min_scale\" takes one value"}},
    // Keys given twice.
    {"dup_analyses_key", "host/dup_analyses_key.json", {"{p}:1: duplicate key \"analyses\""}},
    {"dup_input", "host/dup_input.json", {"{p}:3: duplicate key \"Length\""}},
    {"dup_model_key", "host/dup_model_key.json", {"{p}:1: duplicate key \"model\""}},
    // Models and their parameters.
    {"m_devzero",
     "host/m_devzero.json",
     {"/dev/zero: the model file is not a regular file", "{p}:1: cannot load model \"/dev/zero\""}},
    {"m_more_bodies",
     "host/m_more_bodies.json",
     {"{p}:1: these parameters change the model's number of bodies"}},
    {"m_n_20000", "host/m_n_20000.json", {"{p}:1: these parameters make more than 1000 bodies"}},
    {"m_n_huge", "host/m_n_huge.json", {"{p}:1: these parameters make more than 1000 bodies"}},
    {"dulm_copies_5000",
     "dulm:copies_5000/p.json",
     {"{d}/model.json: the model makes more than 1000 bodies", "{p}:1: cannot load model \"model.json\""}},
    {"dulm_copies_1e300",
     "dulm:copies_1e300/p.json",
     {"{d}/model.json: the model makes more than 1000 bodies", "{p}:1: cannot load model \"model.json\""}},
    {"dulm_dup_keys",
     "dulm:dup_keys/p.json",
     {"{d}/model.json:1: duplicate key \"bodies\"", "{p}:1: cannot load model \"model.json\""}},
    {"dulm_elem_junk",
     "dulm:elem_junk/p.json",
     {"{d}/model.json: bad element reference \"c[1]junk]\"", "{p}:1: cannot load model \"model.json\""}},
    {"dulm_elem_overflow",
     "dulm:elem_overflow/p.json",
     {"{d}/model.json: bad element reference \"c[4294967297]\"", "{p}:1: cannot load model \"model.json\""}},
    {"dulm_output_body_99",
     "dulm:output_body_99/p.json",
     {"{d}/model.json: output \"bbox\" names body 99 of 1", "{p}:1: cannot load model \"model.json\""}},
    // Files that are not what they claim, or nested without end.
    {"problem_devzero", "/dev/zero", {"/dev/zero: the problem file is not a regular file"}},
    {"deep_problem", "", {"{p}:2: nesting deeper than 256"}, Made::DeepProblem},
    {"deep_model",
     "",
     {"{d}/model.json:1: nesting deeper than 256", "{p}:1: cannot load model \"model.json\""},
     Made::DeepModel},
    // Geometry "files" that are something else: said what they are.
    {"geometry_dir",
     "",
     {"{p}:1: cannot read geometry file \"dir.step\": a directory, not a file"},
     Made::GeometryDir},
    {"geometry_fifo",
     "",
     {"{p}:1: cannot read geometry file \"fifo.step\": a FIFO, not a file"},
     Made::GeometryFifo},
    {"geometry_device",
     "host/geometry_device.json",
     {"{p}:1: cannot read geometry file \"/dev/null\": a device, not a file"}},
    // A mesh writer in the tool list is found out with the rest of the
    // problem, before any analysis runs.
    {"tool_is_writer",
     "host/tool_is_writer.json",
     {"{p}:3: \"vtkWriter\" is not a tool module: " + std::string(VORN_TEST_ZIR_ROOT) +
      "/lib/vtkWriter.so lacks the entry point timLoad"}},
};

std::string nested(size_t depth)
{
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string substituted(std::string text, const std::string &key, const std::string &value)
{
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

int count(const std::string &text, const std::string &needle)
{
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

struct ChildRun {
  int wstatus = -1;
  std::string out, err;
};

// vorn_host PROBLEM --root ROOT, its output and errors caught in files of dir.
ChildRun run_host(const std::string &problem, const std::string &root, const ScratchDir &dir)
{
  ChildRun r;
  const std::string program = VORN_HOST_PROGRAM;
  std::vector<std::string> args = {program, problem, "--root", root};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {std::string("ZIR_ROOT=") + VORN_TEST_ZIR_ROOT};
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("ZIR_ROOT=", 0) != 0)
      env.push_back(*e);
  std::vector<char *> envp;
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0)
    return r;
  EXPECT_EQ(waitpid(pid, &r.wstatus, 0), pid);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

class BadInput : public testing::TestWithParam<Case>
{
};

TEST_P(BadInput, IsRefusedWithItsLineAndNothingMade)
{
  const Case &c = GetParam();
  ScratchDir dir;
  std::string problem = c.problem;
  if (c.made == Made::DeepProblem) {
    problem = dir.file("deep.json");
    write_file(problem, "{\"analyses\": [],\n \"tools\": " + nested(1000000) + "}\n");
  } else if (c.made == Made::DeepModel) {
    problem = dir.file("p.json");
    write_file(dir.file("model.json"), "{\"bodies\": " + nested(1000000) + "}\n");
    write_file(problem,
               "{\"model\": \"model.json\", \"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}\n");
  } else if (c.made == Made::GeometryDir || c.made == Made::GeometryFifo) {
    const char *name = c.made == Made::GeometryDir ? "dir.step" : "fifo.step";
    if (c.made == Made::GeometryDir)
      fs::create_directory(dir.file(name));
    else
      ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
    problem = dir.file("p.json");
    write_file(problem, std::string("{\"geometry\": [{\"file\": \"") + name + "\"}]}\n");
  } else if (problem.rfind("dulm:", 0) == 0) {
    problem = Dulm_Data + problem.substr(5);
  } else if (problem[0] != '/') {
    problem = Host_Data + problem;
  }
  const std::vector<std::string> before = dir.entries();
  const std::string root = dir.file("root");
  const ChildRun r = run_host(problem, root, dir);

  ASSERT_TRUE(WIFEXITED(r.wstatus)) << "ended by signal " << WTERMSIG(r.wstatus) << "\n" << r.err;
  EXPECT_EQ(WEXITSTATUS(r.wstatus), 2) << r.out << r.err;
  const std::string folder = fs::path(problem).parent_path().string();
  for (const std::string &line : c.lines) {
    const std::string expected = substituted(substituted(line, "{p}", problem), "{d}", folder) + "\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << "expected: " << expected << "output:\n" << r.out;
  }
  // One complaint about the problem file, and no sanitizer report.
  EXPECT_EQ(count(r.out, problem + ":"), 1) << r.out;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  // Nothing made on disk: no root, nothing beside what the test put there.
  EXPECT_FALSE(fs::exists(root));
  std::vector<std::string> after = dir.entries();
  std::erase(after, "stdout.txt");
  std::erase(after, "stderr.txt");
  EXPECT_EQ(after, before);
  // Every test plug-in instance initialised for real was cleaned up.
  const int initialised = count(r.out, "aimInitialize instance ") - count(r.out, "aimInitialize instance -1");
  EXPECT_EQ(initialised, count(r.out, "aimCleanup")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Reproducers, BadInput, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
