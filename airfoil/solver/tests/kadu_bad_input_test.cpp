// Damaged case files run through the real program: each is refused with a
// line that names the file and its line, a non-zero status, and the state
// file left as it was.

#include "kadu_naca_fixture.h"
#include "kadu_run.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct BadParameterFile {
  const char *name;   // the file in tests/data/bad-input, "kadu.naca." + name
  int line;           // the file line that must be named
  const char *damage; // what is wrong with it
};

const BadParameterFile bad_parameter_files[] = {
    {"doux_nan", 4, "a nan doublet strength would leave the far-field doublet at 0"},
    {"reynolds_nan", 5, "a nan Reynolds number would make the viscous case inviscid"},
};

// Each file replaces the parameter file of a small NACA 0012 case.
TEST(KaduBadInput, ParameterFileValueThatDoesNotParseStopsWithItsLine)
{
  for (const BadParameterFile &bad : bad_parameter_files) {
    SCOPED_TRACE(bad.damage);
    // A short case name of its own per file.
    const std::string c = std::string("badin_") + bad.name;
    ASSERT_TRUE(write_naca_case(".", c, 41, 8, 4.0, 0.05, 0.0));
    write_file("kadu." + c, read_file(data_path(std::string("bad-input/kadu.naca.") + bad.name)));
    const std::string before = read_file("kdat." + c);
    ASSERT_FALSE(before.empty());

    const RunResult r = run_kadu({c, "3"});
    // 1 is the program's error status (a leak would end it with the leak
    // checker's own status instead).
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, " INIT: Read error in kadu." + c + " line " + std::to_string(bad.line)))
        << r.out;
    EXPECT_EQ(r.out.find("Newton iterations will be performed"), std::string::npos) << r.out;
    EXPECT_EQ(read_file("kdat." + c), before);
  }
}

} // namespace
