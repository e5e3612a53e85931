// The host command on problem files: the sample problem runs two linked
// instances of the test plug-in with the exact expected output; every bad
// file gets one "FILE:LINE: text" line and exit status 2, makes no root and
// cleans up the plug-ins it had loaded.
#include "host.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// Runs problem files through vorn_runProblemFile inside the test process, and in two tests through
// the program itself as a child. Problem files and roots are made in a ScratchDir, and the checks
// compare the exit status, the printed text and what is left on disk. Status 0 means the run
// finished, 1 that it failed after the problem was accepted, and 2 that the problem or the
// arguments were refused. The test plug-in prints its calls to the same captured output, so
// counting its lines shows which instances were initialised and cleaned up.
extern char **environ;

namespace fs = std::filesystem;

namespace
{

// status starts at -1, which no test expects, so a run that gave no status cannot pass.
struct CommandRun {
  int status = -1;
  std::string out;
};

// The host runs in this process, so what the plug-ins print is captured together with the host's
// own lines. Trace is off here; the trace test calls the host directly.
CommandRun run_file(const std::string &file, const std::string &root,
                    const std::string &zir = VORN_TEST_ZIR_ROOT)
{
  CommandRun r;
  testing::internal::CaptureStdout();
  r.status = vorn_runProblemFile(file.c_str(), root.c_str(), zir.c_str(), 0);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

int count(const std::string &text, const std::string &needle)
{
  int n = 0;
  // The search moves on by one character, so overlapping matches count as well: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

// Instances initialised for real (not only asked for their counts).
int initialised(const std::string &text)
{
  // The first text also matches the calls with instance -1, hence the subtraction. With two calls
  // for counts and the real instances 0 and 1, the counts are 4 and 2, which leaves 2.
  return count(text, "aimInitialize instance ") - count(text, "aimInitialize instance -1");
}

TEST(HostCommand, TwoLinkedAnalysesRunInOrder)
{
  ScratchDir dir;
  const std::string root = dir.file("root");
  const CommandRun r = run_file(std::string(AT_TEST_DATA_DIR) + "/two_boxes.json", root);
  EXPECT_EQ(r.status, 0);
  // Compared byte for byte: any change to what the host or the plug-in prints needs the same
  // change in two_boxes.out.
  EXPECT_EQ(r.out, read_file(std::string(AT_TEST_DATA_DIR) + "/two_boxes.out"));
  // Instance numbers follow the order of the analyses in the file, so "first" has written 0 and
  // "second" 1.
  for (const char *name : {"first", "second"})
    EXPECT_EQ(read_file(root + "/" + name + "/testAIM.txt"),
              std::string("instance ") + (name[0] == 'f' ? "0" : "1") + "\n");
}

TEST(HostCommand, ProgramRunsTheSampleProblem)
{
  // The same problem through the program, which finds the plug-ins from its
  // own location; only the exit status is checked here.
  ScratchDir dir;
  const std::string command = VORN_HOST_PROGRAM;
  pid_t pid = 0;
  const std::string file = std::string(AT_TEST_DATA_DIR) + "/two_boxes.json";
  const std::string root = dir.file("root");
  // posix_spawn takes pointers to non-const text but leaves the text unchanged, hence the casts.
  // The strings must live until the call is made.
  std::vector<char *> argv = {const_cast<char *>(command.c_str()), const_cast<char *>(file.c_str()),
                              const_cast<char *>("--root"), const_cast<char *>(root.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // ZIR_ROOT is taken out of the child's environment; a value set in the shell would otherwise be
  // used, and the search from the program's own location would go untested.
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("ZIR_ROOT=", 0) != 0)
      env.push_back(*e);
  std::vector<char *> envp;
  // These pointers lead into env, which must not grow or change from here until the spawn.
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn returns the error number itself, 0 for success, and does not report through errno.
  ASSERT_EQ(posix_spawn(&pid, command.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  // WEXITSTATUS means something only after a normal exit, so this check has to stop the test
  // first.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  // The second analysis writes this file, so the run got past the first one.
  EXPECT_TRUE(fs::exists(root + "/second/testAIM.txt"));
}

// text with the first `from` replaced by `to`.
std::string subst(std::string text, const std::string &from, const std::string &to)
{
  // When `from` does not occur, the text comes back unchanged, so a case built with a mistyped
  // pattern would run the unaltered problem.
  const size_t at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// Lists nested depth deep.
std::string nested(size_t depth)
{
  // nested(2) gives "[[]]". The object around it in the cases below adds one level, so nested(255)
  // just reaches the limit of 256 and nested(256) goes one past it.
  return std::string(depth, '[') + std::string(depth, ']');
}

// Two analyses of the test plug-in; `extra` goes into the first analysis'
// object and `extra2` into the second's.
std::string two(const std::string &extra, const std::string &extra2)
{
  return "{\"analyses\": [\n"
         "  {\"name\": \"first\", \"aim\": \"testAIM\"" +
         extra +
         "},\n"
         "  {\"name\": \"second\", \"aim\": \"testAIM\"" +
         extra2 + "}\n]}\n";
}

TEST(HostCommand, BadFilesAreRefusedWithTheirLine)
{
  const std::string zir = VORN_TEST_ZIR_ROOT;
  // Left open after "output", so that a case can add "writer" or "units" before it closes the two
  // objects with "}}".
  const std::string link =
      ",\n   \"links\": {\"Surface_Mesh\": {\"from\": \"first\", \"output\": \"Surface_Mesh\"";
  struct Case {
    const char *what;
    std::string text;
    std::string message; // FILE:LINE: is put before it
  };
  const Case cases[] = {
      {"bad JSON", "{\"analyses\": [\n  {\"name\": \"a\" \"aim\": \"testAIM\"}\n]}\n", "2: not valid JSON"},
      {"truncated JSON", "{\"analyses\": [\n", "2: not valid JSON"},
      {"unknown key", "{\"analyses\": [],\n \"colour\": 1}\n", "2: unknown key \"colour\""},
      {"unknown analysis key", two(",\n   \"input\": {}", ""), "3: unknown key \"input\""},
      {"no such plug-in", "{\"analyses\": [\n  {\"name\": \"a\",\n   \"aim\": \"noSuchAIM\"}]}\n",
       "3: no plug-in \"noSuchAIM\" in " + zir + "/lib"},
      {"plug-in outside the library", "{\"analyses\": [\n  {\"name\": \"a\", \"aim\": \"../evil\"}]}\n",
       "2: bad plug-in name \"../evil\" (letters, digits and _, at most 57)"},
      {"missing geometry file", "{\"geometry\": [\n  {\"file\": \"wing.step\"}\n]}\n",
       "2: cannot read geometry file \"wing.step\": no such file"},
      {"no such body",
       "{\"geometry\": [{\"primitive\": \"sphere\", \"center\": [0, 0, 0], \"radius\": 1}],\n"
       " \"attributes\": [\n  {\"body\": 2, \"name\": \"a\", \"value\": 1}]}\n",
       "3: no body 2"},
      {"no such face",
       "{\"geometry\": [{\"primitive\": \"sphere\", \"center\": [0, 0, 0], \"radius\": 1}],\n"
       " \"attributes\": [{\"body\": 1, \"name\": \"a\", \"value\": 1,\n  \"faces\": [1,\n 2]}]}\n",
       "4: body 1 has no face 2"},
      {"bad primitive",
       "{\"geometry\": [\n  {\"primitive\": \"box\", \"origin\": [0, 0], \"size\": [1, 1, 1]}]}\n",
       "2: \"origin\" must hold 3 numbers"},
      {"unknown input", two(",\n   \"inputs\": {\"Colour\": 1}", ""),
       "3: analysis \"first\" has no input \"Colour\""},
      {"wrong type", two(",\n   \"inputs\": {\n     \"Length\": \"long\"}", ""),
       "4: input \"Length\" takes numbers"},
      {"units not convertible", two(",\n   \"inputs\": {\"Length\": {\"value\": 1, \"units\": \"kg\"}}", ""),
       "3: cannot convert units \"kg\" to \"m\""},
      {"link to a later analysis",
       two(",\n   \"links\": {\"Surface_Mesh\": {\"from\": \"second\", \"output\": \"Surface_Mesh\"}}", ""),
       "3: link source \"second\" is not an earlier analysis"},
      {"link to itself", subst(two("", link + "}}"), "\"from\": \"first\"", "\"from\": \"second\""),
       "4: link source \"second\" is not an earlier analysis"},
      {"unknown output", subst(two("", link + "}}"), "\"output\": \"Surface_Mesh\"", "\"output\": \"Mesh\""),
       "4: analysis \"first\" has no output \"Mesh\""},
      {"output of another type",
       subst(two("", link + "}}"), "\"output\": \"Surface_Mesh\"", "\"output\": \"Bodies\""),
       "4: output \"Bodies\" and input \"Surface_Mesh\" differ in type"},
      {"unknown writer", two("", link + ", \"writer\": \"obj\"}}"), "4: no mesh writer \"obj\""},
      {"writer with a path", two("", link + ", \"writer\": \"../stl\"}}"), "4: bad mesh writer name"},
      {"link units not a length", two("", link + ", \"units\": \"kg\"}}"), "4: \"kg\" is not a length unit"},
      {"link units shifted", two("", link + ", \"units\": \"m @ 1\"}}"), "4: \"m @ 1\" is not a length unit"},
      {"nesting of 257", "{\"analyses\": [],\n \"tools\": " + nested(256) + "}\n",
       "2: nesting deeper than 256"},
      {"nesting of 256 is read", "{\"analyses\": [],\n \"tools\": " + nested(255) + "}\n",
       "2: a tool must be an object"},
      {"duplicate key in an input's value",
       two(",\n   \"inputs\": {\"Length\": {\"value\": 1,\n      \"units\": \"cm\", \"value\": 2}}", ""),
       "4: duplicate key \"value\""},
      {"integer below int32",
       "{\"geometry\": [{\"primitive\": \"sphere\", \"center\": [0, 0, 0], \"radius\": 1}],\n"
       " \"attributes\": [{\"body\": 1, \"name\": \"a\", \"value\": [1,\n -4294967297]}]}\n",
       "3: integer -4294967297 out of range"},
      {"two values for one", two(",\n   \"inputs\": {\n     \"Length\": [1, 2]}", ""),
       "4: input \"Length\" takes one value"},
      {"duplicate name", subst(two("", ""), "\"second\"", "\"first\""),
       "3: duplicate analysis name \"first\""},
      {"unsafe name", subst(two("", ""), "\"first\"", "\"a/b\""),
       "2: bad analysis name \"a/b\" (letters, digits, _ and -, at most 64)"},
      {"name too long", subst(two("", ""), "\"first\"", "\"" + std::string(65, 'x') + "\""),
       "2: bad analysis name \"" + std::string(65, 'x') + "\" (letters, digits, _ and -, at most 64)"},
  };
  for (const Case &c : cases) {
    // A new folder for each case, so that a root made by one case cannot spoil the check of the
    // next.
    ScratchDir dir;
    const std::string file = dir.file("problem.json");
    write_file(file, c.text);
    const std::string root = dir.file("root");
    const CommandRun r = run_file(file, root);
    EXPECT_EQ(r.status, 2) << c.what;
    const std::string line = file + ":" + c.message + "\n";
    // One complaint per file: the host must stop at the first fault and not add others that follow
    // from it.
    EXPECT_EQ(count(r.out, "problem.json:"), 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    // A refused problem leaves no root, so the whole file has to be checked before the first
    // directory is made.
    EXPECT_FALSE(fs::exists(root)) << c.what;
    // Every instance that was initialised was cleaned up.
    EXPECT_EQ(initialised(r.out), count(r.out, "aimCleanup")) << c.what << "\n" << r.out;
  }
}

TEST(HostCommand, NothingOutsideTheLibraryDirectoryIsLoaded)
{
  // A plug-in placed where "../evil" would lead from $ZIR_ROOT/lib.
  ScratchDir dir;
  const std::string zir = dir.file("zir");
  fs::create_directories(zir + "/lib");
  // evil.so is a working plug-in one level above lib, so the refusal cannot come from a missing or
  // broken file.
  fs::copy_file(std::string(VORN_TEST_ZIR_ROOT) + "/lib/testAIM.so", zir + "/evil.so");
  fs::copy_file(std::string(VORN_TEST_ZIR_ROOT) + "/lib/testAIM.so", zir + "/lib/good.so");
  const std::string file = dir.file("p.json");
  write_file(
      file,
      "{\"analyses\": [{\"name\": \"a\", \"aim\": \"good\"}, {\"name\": \"b\", \"aim\": \"../evil\"}]}");
  const CommandRun r = run_file(file, dir.file("root"), zir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(count(r.out, "aimInitialize instance 0"), 1) << r.out; // "good" only
  EXPECT_EQ(count(r.out, "aimInitialize instance 1"), 0) << r.out;
  // "good" was already initialised when the second name was refused, so the way out with status 2
  // has to clean it up.
  EXPECT_EQ(count(r.out, "aimCleanup"), 1) << r.out;
}

TEST(HostCommand, AFailedRunStopsWithStatusOne)
{
  // The analysis directory cannot be made where a file stands.
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}");
  fs::create_directories(dir.file("root"));
  write_file(dir.file("root/a"), "not a directory");
  const CommandRun r = run_file(file, dir.file("root"));
  // Status 1 and not 2: the file itself is valid, and the fault appears only when the run makes
  // its directory.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a: cannot make the analysis directory " + dir.file("root/a") + ": Not a directory\n"),
            std::string::npos)
      << r.out;
  // The instance existed before its directory failed, so it is cleaned up although its analysis
  // never ran.
  EXPECT_EQ(count(r.out, "aimCleanup"), 1);
}

// A root that cannot hold the analysis directories: the line says why.
TEST(HostCommand, ARootThatCannotServeIsReportedWithTheReason)
{
  struct Case {
    const char *what;
    const char *root;   // below the scratch folder
    const char *reason; // after "cannot make the analysis directory ROOT/a: "
  };
  // In the first case the root itself is a file; in the second the root would have to be made
  // below one. The system gives the same reason for both.
  std::vector<Case> cases = {{"a plain file", "plain", "Not a directory"},
                             {"below a plain file", "plain/root", "Not a directory"}};
  // Permissions bind every user but the superuser.
  if (geteuid() != 0)
    cases.push_back({"a read-only folder", "locked/root", "Permission denied"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string file = dir.file("p.json");
    write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}");
    write_file(dir.file("plain"), "a file");
    fs::create_directory(dir.file("locked"));
    // Without the write permission the folder can be entered, but nothing can be made in it.
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const CommandRun r = run_file(file, dir.file(c.root));
    // Given back before the checks, so that anything inside the folder can be deleted afterwards.
    fs::permissions(dir.file("locked"), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find("a: cannot make the analysis directory " + dir.file(c.root) + "/a: " + c.reason + "\n"),
        std::string::npos)
        << r.out;
  }
}

// An empty root names no folder: refused before anything is loaded, by the
// host and by the program (with its usage line), never by an abort.
TEST(HostCommand, AnEmptyRootIsRefused)
{
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}");
  const CommandRun r = run_file(file, "");
  EXPECT_EQ(r.status, 2);
  // There is no line number, because the fault is in the argument and not in the file. Comparing
  // the whole output also shows that no entry point of the test plug-in was called, as each one
  // prints.
  EXPECT_EQ(r.out, file + ": the root path is empty\n");

  const std::string out = dir.file("out.txt");
  std::vector<std::string> args = {VORN_HOST_PROGRAM, file, "--root", ""};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The usage text is printed on standard output, so catching that stream alone is enough.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // The environment goes through unchanged here: the arguments are refused before ZIR_ROOT is
  // read.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  // An abort would end the child by a signal, and this check then gives the signal's number.
  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
  EXPECT_EQ(WEXITSTATUS(wstatus), 2);
  EXPECT_EQ(read_file(out), "usage: vorn_host PROBLEM.json [--root DIR] [--trace]\n");
  // The problem file and the caught output are all there is: no root was made.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.txt", "p.json"}));
}

TEST(HostCommand, AnAnalysisDirectoryThatIsALinkIsNotEmptied)
{
  // <root>/a links to a folder of the user's: the run stops before removing
  // anything there.
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}");
  fs::create_directories(dir.file("precious"));
  write_file(dir.file("precious/keep.txt"), "keep");
  fs::create_directories(dir.file("root"));
  // An analysis works in the folder <root>/<its name>, so this link stands exactly where "a" would
  // be emptied and filled.
  fs::create_directory_symlink(dir.file("precious"), dir.file("root/a"));
  const CommandRun r = run_file(file, dir.file("root"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a: the analysis directory " + dir.file("root/a") + " is a symbolic link\n"),
            std::string::npos)
      << r.out;
  // Three things must hold: the user's file is still there, nothing was written through the link,
  // and the link itself was not replaced.
  EXPECT_EQ(read_file(dir.file("precious/keep.txt")), "keep");
  EXPECT_FALSE(fs::exists(dir.file("precious/testAIM.txt")));
  EXPECT_TRUE(fs::is_symlink(dir.file("root/a")));
  EXPECT_EQ(count(r.out, "aimCleanup"), 1);
}

TEST(HostCommand, AnEmptiedAnalysisDirectoryKeepsNothingOfTheLastRun)
{
  // Files, folders and links inside the directory go (a link, not its target).
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}");
  // Two levels deep with a file at the bottom, because removing a folder that is not empty fails
  // unless its content goes first.
  fs::create_directories(dir.file("root/a/old/deeper"));
  write_file(dir.file("root/a/old/deeper/x.txt"), "x");
  fs::create_directories(dir.file("other"));
  write_file(dir.file("other/y.txt"), "y");
  // If the clearing followed this link, it would delete y.txt, which is checked at the end.
  fs::create_directory_symlink(dir.file("other"), dir.file("root/a/link"));
  const CommandRun r = run_file(file, dir.file("root"));
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.file("root/a")))
    names.push_back(e.path().filename().string());
  // The one name left is the file that aimPreAnalysis wrote in this run. The order of a directory
  // listing is not fixed, but with a single entry it does not matter.
  EXPECT_EQ(names, std::vector<std::string>{"testAIM.txt"});
  EXPECT_EQ(read_file(dir.file("other/y.txt")), "y");
}

} // namespace

namespace
{

// The expressions count columns from 1. With span 3.5 and corner [1, 2, 3] the box starts at (1,
// 2, 3) and measures 3.5 by 1 by 0.1. "bbox" is an output, and a test below uses it to show that
// an output's name is not taken as a parameter.
const char *const Plate_Model = R"({"parameters": [{"name": "span", "value": 2.0},
  {"name": "corner", "columns": 3, "value": [0, 0, 0]}],
 "bodies": [{"primitive": "box", "origin": ["corner[1]", "corner[2]", "corner[3]"], "size": ["span", 1, 0.1]}],
 "outputs": [{"name": "bbox", "body": 1}]})";

TEST(HostCommand, ModelParametersBecomeGeometryInputs)
{
  ScratchDir dir;
  write_file(dir.file("plate.json"), Plate_Model);
  const std::string file = dir.file("p.json");
  write_file(file, "{\"model\": \"plate.json\", \"parameters\": {\"span\": 3.5, \"corner\": [1, 2, 3]},\n"
                   " \"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}\n");
  const CommandRun r = run_file(file, dir.file("root"));
  EXPECT_EQ(r.status, 0) << r.out;
  // corner counts as one design parameter although it has three columns, which makes 2 with span.
  // Length is the plug-in's default of 1 m, as the problem sets no inputs.
  EXPECT_NE(r.out.find("testAIM[0] a: 1 bodies, 2 design parameters, Length 1 m, geometry new\n"),
            std::string::npos)
      << r.out;
}

TEST(HostCommand, BadModelParametersAreRefused)
{
  struct Case {
    const char *parameters;
    const char *message;
  };
  const Case cases[] = {
      {"{\"depth\": 1}", "2: the model has no design parameter \"depth\""},
      {"{\"bbox\": 1}", "2: the model has no design parameter \"bbox\""},
      {"{\"corner\": [1, 2]}", "2: parameter \"corner\" takes 3 numbers"},
      {"{\"span\": \"wide\"}", "2: parameter \"span\" takes numbers"},
      {"{\"span\": -1}", "1: the model cannot be built with these parameters"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    write_file(dir.file("plate.json"), Plate_Model);
    const std::string file = dir.file("p.json");
    write_file(file, std::string("{\"model\": \"plate.json\", \"parameters\":\n") + c.parameters + "}\n");
    const CommandRun r = run_file(file, dir.file("root"));
    EXPECT_EQ(r.status, 2) << c.parameters;
    EXPECT_NE(r.out.find(file + ":" + c.message + "\n"), std::string::npos) << r.out;
  }
}

} // namespace

namespace
{

TEST(HostCommand, ToolModulesGetTheirCallsInOrder)
{
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}],\n"
                   " \"tools\": [{\"name\": \"testTIM\", \"commands\": [\"show\", \"other\"]}]}\n");
  const CommandRun r = run_file(file, dir.file("root"));
  EXPECT_EQ(r.status, 0) << r.out;
  // Kept as one text so that the order is tested too: timLoad comes first with a summary of the
  // problem, then each command in the order of the file, then timSave and timQuit. The lines that
  // "show" sets off must come before "other" is delivered. In the summary only Length has units,
  // as it is the only value for which the plug-in declares any.
  const std::string expected =
      "testTIM timLoad {\"root\":\"" + dir.file("root") +
      "\",\"bodies\":0,\"analyses\":[{\"name\":\"a\",\"aim\":\"testAIM\",\"inputs\":[{\"name\":\"Length\","
      "\"type\":\"real\",\"units\":\"m\"},{\"name\":\"Surface_Mesh\",\"type\":\"mesh\"}],\"outputs\":[{"
      "\"name\":"
      "\"Surface_Mesh\",\"type\":\"mesh\"},{\"name\":\"Bodies\",\"type\":\"integer\"}]}]}\n"
      "testTIM timMesg show\n"
      "tim_bcst testTIM: timMesg|testTIM|show\n"
      "tim_hold skrivo for testTIM\n"
      "testTIM timMesg other\n"
      "testTIM timSave\n"
      "testTIM timQuit\n";
  // Searched for and not compared whole, because the analysis prints its own lines to the same
  // output.
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST(HostCommand, ToolModuleNamesAreChecked)
{
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"tools\": [\n {\"name\": \"../testTIM\"}]}\n");
  CommandRun r = run_file(file, dir.file("root"));
  EXPECT_EQ(r.status, 2);
  // A badly formed name has its own message, different from the one for a missing module below.
  EXPECT_EQ(r.out, file + ":2: bad tool name \"../testTIM\"\n");
  // This name is well formed, so the host goes on to look in the lib folder and reports that
  // folder when nothing is found.
  write_file(file, "{\"tools\": [\n {\"name\": \"noSuchTIM\"}]}\n");
  r = run_file(file, dir.file("root"));
  EXPECT_EQ(r.out, file + ":2: no tool module \"noSuchTIM\" in " + VORN_TEST_ZIR_ROOT + "/lib\n");
}

} // namespace

namespace
{

TEST(HostCommand, TraceNamesEveryEntryPointCall)
{
  ScratchDir dir;
  const std::string file = dir.file("p.json");
  write_file(file, "{\"analyses\": [{\"name\": \"a\", \"aim\": \"testAIM\"}]}\n");
  // run_file passes 0 for trace, so the output is captured here by hand.
  testing::internal::CaptureStdout();
  const int status = vorn_runProblemFile(file.c_str(), dir.file("root").c_str(), VORN_TEST_ZIR_ROOT, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  std::string calls;
  std::istringstream lines(out);
  // Trace lines start with the analysis' name, and cutting 3 characters turns "a: aimInputs" into
  // "aimInputs". The plug-in's own lines start with "testAIM[" and are passed over.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("a: aim", 0) == 0)
      calls += line.substr(3) + " ";
  // aimInitialize comes twice because the first call only asks for the counts. The plug-in
  // declares two inputs and two outputs, so aimInputs, aimOutputs and aimCalcOutput are each
  // called twice, once for each index.
  EXPECT_EQ(calls, "aimInitialize aimInitialize aimInputs aimInputs aimOutputs aimOutputs aimUpdateState "
                   "aimPreAnalysis aimExecute aimPostAnalysis aimCalcOutput aimCalcOutput aimCleanup ");
}

} // namespace
