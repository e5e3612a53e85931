// The flowchart module loaded as the host loads it. This executable exports
// recording stand-ins of the module's four outside calls, which the module
// binds ahead of the real libraries; each case runs in a child working in
// "work/" beside "ZIR/" of a scratch folder. The end-to-end cases run the
// real host command on a problem file with the module in its "tools" list.
#include "dulm.h"
#include "host.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace
{

// What the stand-ins answer and what they were given, in call order.
struct Recorder {
  int status = 0;
  bool null_text = false;
  std::string text;
  std::vector<std::string> calls;
  void *handed_out = nullptr;
  void *freed = nullptr;
};
Recorder g_rec; // one case per child process

} // namespace

extern "C" {

int vorn_outputObjects(hostProblem *problem, char **json)
{
  g_rec.calls.push_back("vorn_outputObjects " + std::to_string(reinterpret_cast<uintptr_t>(problem)));
  *json = nullptr;
  if (g_rec.status < 0 || g_rec.null_text)
    return g_rec.status;
  *json = static_cast<char *>(std::malloc(g_rec.text.size() + 1));
  std::memcpy(*json, g_rec.text.c_str(), g_rec.text.size() + 1);
  g_rec.handed_out = *json;
  return g_rec.status;
}

int tim_bcst(const char *module, const char *message)
{
  g_rec.calls.push_back(std::string("tim_bcst ") + module + " " + message);
  return 0;
}

int tim_hold(const char *module, const char *forModule)
{
  g_rec.calls.push_back(std::string("tim_hold ") + module + " " + forModule);
  return 0;
}

} // extern "C"

// The kernel library declares its release call with C++ linkage.
void GX_free(void *block)
{
  g_rec.calls.push_back("GX_free");
  g_rec.freed = block;
  std::free(block);
}

namespace
{

struct Module {
  void *library = nullptr;
  timLoadFn load = nullptr;
  timMesgFn mesg = nullptr;
  timSaveFn save = nullptr;
  timQuitFn quit = nullptr;
  Module()
  {
    library = dlopen(FLOWCHART_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!library)
      return;
    load = reinterpret_cast<timLoadFn>(dlsym(library, "timLoad"));
    mesg = reinterpret_cast<timMesgFn>(dlsym(library, "timMesg"));
    save = reinterpret_cast<timSaveFn>(dlsym(library, "timSave"));
    quit = reinterpret_cast<timQuitFn>(dlsym(library, "timQuit"));
  }
  ~Module()
  {
    if (library)
      dlclose(library);
  }
  bool ok() const { return load && mesg && save && quit; }
};

const std::string kShowCalls[3] = {"tim_bcst flowchart overlayBeg|skrivo|flowchart|",
                                   "tim_bcst flowchart timMesg|flowchart|show", "tim_hold skrivo flowchart"};

int fail(const std::string &what)
{
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

// Output of the calls made in f, captured from a file descriptor.
template <class F> std::string captured(int fd, F f)
{
  std::fflush(nullptr);
  char name[] = "/tmp/flowchart_out_XXXXXX";
  const int tmp = mkstemp(name);
  const int saved = dup(fd);
  dup2(tmp, fd);
  f();
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  close(tmp);
  const std::string text = read_file(name);
  std::remove(name);
  return text;
}

struct LoadCase {
  const char *what;
  bool context;            // a context record, or null
  int status;              // vorn_outputObjects' status
  bool null_text;          // status 0 without text
  std::string text;        // the object stream
  bool zir;                // ../ZIR exists
  const char *former;      // a data file already there, or null
  int result;              // timLoad's result
  std::string stdout_text; // exact
  std::string stderr_text; // exact
  std::vector<std::string> calls;
  bool file; // the data file holds text and a newline
};

const char *const kData = "ZIR-flowchart-data.js";

int load_case(const LoadCase &c)
{
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("work"));
  if (c.zir)
    std::filesystem::create_directory(dir.file("ZIR"));
  if (c.former) {
    std::FILE *f = std::fopen(dir.file(std::string("ZIR/") + kData).c_str(), "w");
    std::fputs(c.former, f);
    std::fclose(f);
  }
  if (chdir(dir.file("work").c_str()) != 0)
    return fail("chdir");
  Module m;
  if (!m.ok())
    return fail("module not loaded");
  g_rec.status = c.status;
  g_rec.null_text = c.null_text;
  g_rec.text = c.text;
  int problem = 0;
  timContext context{AIM_MAGIC, nullptr, "flowchart", reinterpret_cast<hostProblem *>(&problem)};
  int result = 0;
  std::string err;
  const std::string out = captured(
      1, [&] { err = captured(2, [&] { result = m.load(c.context ? &context : nullptr, nullptr); }); });
  std::vector<std::string> want = c.calls;
  for (std::string &s : want)
    if (s == "vorn_outputObjects")
      s += " " + std::to_string(reinterpret_cast<uintptr_t>(&problem));
  const std::string data = dir.file(std::string("ZIR/") + kData);
  if (result != c.result)
    return fail("result " + std::to_string(result));
  if (out != c.stdout_text)
    return fail("stdout \"" + out + "\"");
  if (err != c.stderr_text)
    return fail("stderr \"" + err + "\"");
  if (g_rec.calls != want)
    return fail("calls differ (" + std::to_string(g_rec.calls.size()) + ")");
  if (g_rec.handed_out && std::find(want.begin(), want.end(), "GX_free") != want.end() &&
      g_rec.freed != g_rec.handed_out)
    return fail("GX_free given another pointer");
  if (c.file) {
    if (read_file(data) != c.text + "\n")
      return fail("data file \"" + read_file(data) + "\"");
  } else if (c.former) {
    if (!std::filesystem::is_directory(data) && read_file(data) != c.former)
      return fail("former data file changed");
  } else if (std::filesystem::exists(data)) {
    return fail("data file written");
  }
  if (c.zir) {
    // Nothing but the data file (or what was there before) in ZIR/.
    for (const auto &e : std::filesystem::directory_iterator(dir.file("ZIR")))
      if (e.path().filename() != kData)
        return fail("left over: " + e.path().filename().string());
  }
  return 0;
}

class FlowchartLoad : public testing::TestWithParam<LoadCase>
{
};

TEST_P(FlowchartLoad, WritesTheObjectStreamOrSaysWhy)
{
  EXPECT_EXIT(std::exit(load_case(GetParam())), testing::ExitedWithCode(0), "");
}

const std::vector<std::string> kLoaded{"vorn_outputObjects", "GX_free"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowchartLoad,
    testing::Values(LoadCase{"null_context", false, 0, false, "x", true, nullptr, 0, "", "", {}, false},
                    LoadCase{"framework_failure",
                             true,
                             -5,
                             false,
                             "x",
                             true,
                             nullptr,
                             -5,
                             "",
                             "",
                             {"vorn_outputObjects"},
                             false},
                    LoadCase{"no_text",
                             true,
                             0,
                             true,
                             "",
                             true,
                             nullptr,
                             -9999,
                             "ERROR:: RIDURO found json_stream is NULL (called from timLoad(flowchart):72)\n",
                             "",
                             {"vorn_outputObjects"},
                             false},
                    LoadCase{"empty_text", true, 0, false, "", true, nullptr, 1, "", "", kLoaded, true},
                    // The text is data, never a format, and has no length limit.
                    LoadCase{"text_verbatim", true, 0, false,
                             "{\"a\": \"%s %d %n\"}\nline two\n" + std::string(100000, 'x'), true, nullptr, 1,
                             "", "", kLoaded, true},
                    // A data file that cannot be written fails the load: the host
                    // then stops instead of showing a page without its data.
                    LoadCase{
                        "no_zir", true, 0, false, "{}", false, nullptr, VORN_FILE, "",
                        "flowchart: cannot write ../ZIR/ZIR-flowchart-data.js: No such file or directory\n",
                        kLoaded, false},
                    LoadCase{"former_file_replaced", true, 0, false, "{\"new\": 1}", true,
                             "a much longer former text\n", 1, "", "", kLoaded, true}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.what); });

// A data file that cannot be replaced (a folder of that name): VORN_FILE,
// the line on standard error, the text freed, no temporary file left.
int unreplaceable()
{
  ScratchDir dir;
  std::filesystem::create_directories(dir.file(std::string("ZIR/") + kData));
  std::filesystem::create_directory(dir.file("work"));
  if (chdir(dir.file("work").c_str()) != 0)
    return fail("chdir");
  Module m;
  g_rec.text = "{}";
  int problem = 0;
  timContext context{AIM_MAGIC, nullptr, "flowchart", reinterpret_cast<hostProblem *>(&problem)};
  int result = 0;
  const std::string err = captured(2, [&] { result = m.load(&context, nullptr); });
  if (result != VORN_FILE || err.rfind("flowchart: cannot write ../ZIR/ZIR-flowchart-data.js: ", 0) != 0)
    return fail("result " + std::to_string(result) + ", stderr \"" + err + "\"");
  if (g_rec.freed != g_rec.handed_out || !g_rec.freed)
    return fail("text not freed");
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.file("ZIR")))
    entries += e.path().filename() == kData ? 0 : 1;
  return entries == 0 ? 0 : fail("temporary file left");
}

TEST(FlowchartLoad, AnUnreplaceableDataFileIsReported)
{
  EXPECT_EXIT(std::exit(unreplaceable()), testing::ExitedWithCode(0), "");
}

// A second load rewrites the file with the framework's new text.
int second_load()
{
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("ZIR"));
  std::filesystem::create_directory(dir.file("work"));
  if (chdir(dir.file("work").c_str()) != 0)
    return fail("chdir");
  Module m;
  int problem = 0;
  timContext context{AIM_MAGIC, nullptr, "flowchart", reinterpret_cast<hostProblem *>(&problem)};
  g_rec.text = "{\"first\": \"a longer text than the second\"}";
  const int first = m.load(&context, nullptr);
  g_rec.text = "{\"second\": 2}";
  const int second = m.load(&context, nullptr);
  const std::string data = read_file(dir.file(std::string("ZIR/") + kData));
  return first == 1 && second == 1 && data == g_rec.text + "\n" ? 0 : fail("data \"" + data + "\"");
}

TEST(FlowchartLoad, ASecondLoadRewritesTheFile)
{
  EXPECT_EXIT(std::exit(second_load()), testing::ExitedWithCode(0), "");
}

// timMesg acts on the first four characters "show" only; timSave and
// timQuit do nothing. Every call answers 0.
int messages()
{
  Module m;
  if (!m.ok())
    return fail("module not loaded");
  struct Case {
    const char *command;
    bool show;
  } cases[] = {{"show", true},   {"show now", true}, {"sho", false},
               {"xshow", false}, {"", false},        {nullptr, false}};
  for (const Case &c : cases) {
    g_rec.calls.clear();
    if (m.mesg(nullptr, c.command) != 0)
      return fail("timMesg result");
    const std::vector<std::string> want =
        c.show ? std::vector<std::string>(std::begin(kShowCalls), std::end(kShowCalls))
               : std::vector<std::string>{};
    if (g_rec.calls != want)
      return fail(std::string("timMesg ") + (c.command ? c.command : "(null)"));
  }
  g_rec.calls.clear();
  int problem = 0;
  timContext context{AIM_MAGIC, nullptr, "flowchart", reinterpret_cast<hostProblem *>(&problem)};
  if (m.save(&context) != 0 || m.quit(&context) != 0 || m.save(nullptr) != 0 || m.quit(nullptr) != 0)
    return fail("timSave/timQuit result");
  return g_rec.calls.empty() ? 0 : fail("timSave/timQuit made calls");
}

TEST(FlowchartMessages, ShowAnnouncesThePageAndNothingElseDoesAnything)
{
  EXPECT_EXIT(std::exit(messages()), testing::ExitedWithCode(0), "");
}

// ---- end to end with the real host ----

struct HostRun {
  int status = -1;
  std::string out, err;
};

// Runs the host command on a problem file in folder `work`, with more
// arguments after the file.
HostRun run_host(const std::string &problem, const std::string &work,
                 const std::vector<std::string> &more = {})
{
  HostRun r;
  const std::string out = work + "/../host.out", err = work + "/../host.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {VORN_HOST_PROGRAM, problem};
  args.insert(args.end(), more.begin(), more.end());
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = read_file(out);
  r.err = read_file(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

TEST(FlowchartHost, TheSampleProblemWritesTheDataFileAndShowsThePage)
{
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("fc/ZIR"));
  std::filesystem::create_directories(dir.file("fc/work"));
  const HostRun r = run_host(std::string(AT_TEST_DATA_DIR) + "/flowchart.json", dir.file("fc/work"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  const std::vector<std::string> tool_lines{"tim_bcst flowchart: overlayBeg|skrivo|flowchart|",
                                            "tim_bcst flowchart: timMesg|flowchart|show",
                                            "tim_hold skrivo for flowchart"};
  auto at = std::search(lines.begin(), lines.end(), tool_lines.begin(), tool_lines.end());
  ASSERT_NE(at, lines.end()) << r.out;
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("tim_", 0) == 0; }),
      3);

  const std::string data = read_file(dir.file("fc/ZIR/ZIR-flowchart-data.js"));
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.find('\n'), data.size() - 1);
  const nlohmann::json objects = nlohmann::json::parse(data);
  ASSERT_TRUE(objects.contains("analyses"));
  ASSERT_EQ(objects["analyses"].size(), 2u);
  EXPECT_EQ(objects["analyses"][0]["name"], "first");
  EXPECT_EQ(objects["analyses"][1]["name"], "second");
  for (const auto &a : objects["analyses"]) {
    EXPECT_FALSE(a["inputs"].empty());
    EXPECT_FALSE(a["outputs"].empty());
  }
  EXPECT_EQ(std::vector<std::string>{"ZIR-flowchart-data.js"}, [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("fc/ZIR")))
      names.push_back(e.path().filename().string());
    return names;
  }());
}

// The data file holds exactly the framework's text and one newline: the
// test tool module printing the same text, called first, tells what it is.
TEST(FlowchartHost, TheDataFileIsTheObjectStreamAndANewline)
{
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("fc/ZIR"));
  std::filesystem::create_directories(dir.file("fc/work"));
  std::string problem = read_file(std::string(AT_TEST_DATA_DIR) + "/flowchart.json");
  const std::string tools = "\"tools\": [";
  problem.insert(problem.find(tools) + tools.size(), "{\"name\": \"testTIM\"}, ");
  const std::string file = dir.file("fc/both.json");
  {
    std::FILE *f = std::fopen(file.c_str(), "w");
    std::fputs(problem.c_str(), f);
    std::fclose(f);
  }
  const HostRun r = run_host(file, dir.file("fc/work"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string text;
  for (const std::string &l : lines_of(r.out))
    if (l.rfind("testTIM timLoad ", 0) == 0)
      text = l.substr(std::strlen("testTIM timLoad "));
  ASSERT_FALSE(text.empty()) << r.out;
  EXPECT_EQ(read_file(dir.file("fc/ZIR/ZIR-flowchart-data.js")), text + "\n");
}

// The data file's folder missing: the module's line on standard error, the
// host's line for the failed load, status 1 and no page shown.
TEST(FlowchartHost, AnUnwritableDataFileFailsTheRun)
{
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("fc/work"));
  const HostRun r = run_host(std::string(AT_TEST_DATA_DIR) + "/flowchart.json", dir.file("fc/work"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "flowchart: cannot write ../ZIR/ZIR-flowchart-data.js: No such file or directory\n");
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "flowchart: timLoad failed with status -332"), lines.end())
      << r.out;
  EXPECT_EQ(r.out.find("tim_"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("fc/ZIR")));
}

// A tool that is not in lib/: the host's file error, status 2, nothing made.
TEST(FlowchartHost, AMissingToolIsAFileError)
{
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("fc/ZIR"));
  std::filesystem::create_directories(dir.file("fc/work"));
  std::string problem = read_file(std::string(AT_TEST_DATA_DIR) + "/flowchart.json");
  const std::size_t name = problem.find("\"flowchart\"");
  problem.replace(name, std::strlen("\"flowchart\""), "\"noSuchTool\"");
  const std::string file = dir.file("fc/missing.json");
  {
    std::FILE *f = std::fopen(file.c_str(), "w");
    std::fputs(problem.c_str(), f);
    std::fclose(f);
  }
  const HostRun r = run_host(file, dir.file("fc/work"));
  EXPECT_EQ(r.status, 2);
  // The test analyses report their own calls; the host says one thing.
  std::vector<std::string> host_lines;
  for (const std::string &l : lines_of(r.out))
    if (l.rfind("testAIM[", 0) != 0)
      host_lines.push_back(l);
  ASSERT_EQ(host_lines.size(), 1u) << r.out;
  EXPECT_EQ(host_lines[0].rfind(file + ":17: no tool module \"noSuchTool\" in ", 0), 0u) << host_lines[0];
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("fc/work")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("fc/ZIR")));
}

// The object stream is JSON, which holds only UTF-8 text: a root path of
// other bytes (given, or the working folder the host starts in) is reported
// by the host, the tool's load fails and the host ends with status 1, never
// by a signal; no data file is written.
TEST(FlowchartHost, ARootPathThatIsNotUtf8IsReported)
{
  // Bytes outside printable ASCII as the host's report shows them.
  const auto shown = [](const std::string &text) {
    std::string out;
    for (const unsigned char c : text) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
  };
  struct Case {
    const char *what;
    std::string work;              // below fc/
    std::vector<std::string> more; // arguments after the file
    std::string root;              // the root path, below the work folder
  } cases[] = {
      {"a given root", "work", {"--root", "r\377\376"}, "r\377\376"},
      {"the working folder", "caf\351", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("fc/ZIR"));
    const std::string work = dir.file("fc/" + c.work);
    std::filesystem::create_directories(work);
    const HostRun r = run_host(std::string(AT_TEST_DATA_DIR) + "/flowchart.json", work, c.more);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string root = c.root.empty() ? work : work + "/" + c.root;
    const std::vector<std::string> lines = lines_of(r.out);
    const std::vector<std::string> expected{
        " VORN Error: cannot write the problem's objects as JSON: the root path \"" + shown(root) +
            "\" is not UTF-8",
        "flowchart: timLoad failed with status -350"};
    EXPECT_NE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()), lines.end())
        << r.out;
    EXPECT_EQ(r.out.find("tim_"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("fc/ZIR")));
  }
}

} // namespace
