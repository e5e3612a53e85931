// The version check against each checker's requirement with a version
// routine that reports a chosen text, and each built checker run once.
#include "version_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace
{

// The text the test routine reports, copied as the mesher routines copy it:
// at most 40 characters, terminated.
std::string g_version;
int g_calls = 0;

void test_version(char *compile_date, char *compile_system, char *version_date, char *version_number)
{
  ++g_calls;
  std::strcpy(compile_date, "Dec 15 2026 01:00:00");
  std::strcpy(compile_system, "Linux");
  std::strcpy(version_date, "01/01/26 @ 00:00AM");
  std::strncpy(version_number, g_version.c_str(), 40);
  version_number[40] = '\0';
}

// Writes nothing at all: the check must see an empty version.
void silent_version(char *, char *, char *, char *)
{
  ++g_calls;
}

struct Result {
  int status;
  std::string out;
};

Result check(VersionRoutine routine, const VersionRequirement &r)
{
  std::FILE *f = std::tmpfile();
  Result res{version_check(routine, r, f), ""};
  std::rewind(f);
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    res.out.append(buffer, n);
  std::fclose(f);
  return res;
}

struct Checker {
  VersionRequirement r;
  const char *program;
};

const Checker kCheckers[] = {{{16, 32, 50, "MOLV3", "MOLV", true}, "molv3_version"},
                             {{11, 5, 15, "MOLV4", "MOLV4", false}, "molv4_version"},
                             {{9, 18, 1, "MOLV2", "MOLV", false}, "molv2_version"}};

TEST(VersionCheck, EveryCheckerOverTheVersionTable)
{
  for (const Checker &c : kCheckers) {
    const std::string a = std::to_string(c.r.major), b = std::to_string(c.r.minor),
                      p = std::to_string(c.r.patch), label = c.r.label;
    const std::string required = a + "." + b + "." + p;
    const std::string lower = a + "." + std::to_string(c.r.minor - 1) + ".99";
    auto less = [&](const std::string &v) {
      return "\nerror: " + label + " version number " + v + " is less than " + required + "\n\n";
    };
    struct Row {
      std::string version;
      int status;
      std::string after; // output after the version line
    } rows[] = {
        {required, 0, ""},
        // Newer at the second component: the fourth is never read.
        {a + "." + std::to_string(c.r.minor + 1) + ".0.7", 0, ""},
        {required + ".1", 1,
         "error: " + label + " version number " + required + ".1 has more than 3 integers. Please fix " +
             c.program + "\n"},
        {lower, 1, less(lower)},
        {a + "." + b, 0, ""},
        {"", 0, ""},
        // No leading digits count as 0.
        {a + ".x." + p, 1, less(a + ".x." + p)},
        // Empty components vanish.
        {a + ".." + b + "." + p, 0, ""},
        {required + ".", 0, ""},
        // A component beyond the int range counts as the largest int.
        {"12345678901234567890.0.0", 0, ""},
    };
    unsetenv(c.r.environment);
    for (const Row &row : rows) {
      g_version = row.version;
      g_calls = 0;
      const Result res = check(test_version, c.r);
      const std::string head = c.r.print_version ? row.version + "\n" : "";
      EXPECT_EQ(res.status, row.status) << label << " " << row.version;
      EXPECT_EQ(res.out, head + row.after) << label << " " << row.version;
      // The routine is called again for a failure message.
      EXPECT_EQ(g_calls, row.status == 0 ? 1 : 2) << label << " " << row.version;
    }
    // With the environment variable set, its line follows the first empty
    // line of a failure.
    setenv(c.r.environment, "/opt/m", 1);
    g_version = lower;
    const Result res = check(test_version, c.r);
    unsetenv(c.r.environment);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, (c.r.print_version ? lower + "\n" : "") + "\nUsing " + c.r.environment +
                           ": /opt/m\nerror: " + label + " version number " + lower + " is less than " +
                           required + "\n\n");
  }
}

TEST(VersionCheck, AnUnfilledVersionIsEmpty)
{
  const Result res = check(silent_version, kCheckers[0].r);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "\n");
}

TEST(VersionCheck, ComponentsConvertWithSaturation)
{
  const struct {
    const char *token;
    int value;
  } cases[] = {{"16", 16},
               {"  32x", 32},
               {"x", 0},
               {"", 0},
               {"+7", 7},
               {"-3", -3},
               {"2147483647", INT_MAX},
               {"2147483648", INT_MAX},
               {"99999999999999999999", INT_MAX},
               {"-99999999999999999999", INT_MIN},
               {"0050", 50}};
  for (const auto &c : cases)
    EXPECT_EQ(version_component(c.token), c.value) << c.token;
}

// Each built checker once: exact output, status 0.
TEST(VersionCheck, TheBuiltCheckersPass)
{
  struct Program {
    const char *path, *out;
  };
  const std::vector<Program> programs{
      {MOLV4_VERSION_PROGRAM, ""}, {MOLV2_VERSION_PROGRAM, ""}, {MOLV3_VERSION_PROGRAM, "16.32.50\n"}};
  for (const Program &p : programs) {
    char name[] = "version_out_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, name, O_WRONLY | O_TRUNC, 0644);
    std::string program = p.path, argument = "ignored";
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0) << p.path;
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    std::FILE *f = std::fopen(name, "r");
    std::string out;
    for (int ch; (ch = std::fgetc(f)) != EOF;)
      out += static_cast<char>(ch);
    std::fclose(f);
    std::remove(name);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << p.path;
    EXPECT_EQ(out, p.out) << p.path;
  }
}

} // namespace
