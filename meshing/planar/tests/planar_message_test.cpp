// Progress messages, version fields and the display hook. The message state
// is process-wide, so every sequence runs in a child process of its own.
#include "molv2_internal.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using fixtures::CapturedLines;

namespace
{

std::vector<std::string> banner()
{
  char date[41], os[41], vdate[41], number[41];
  molv2c_version(date, os, vdate, number);
  return {"MOLV2    : ---------------------------------------",
          "MOLV2    : MOLV2 LIBRARY",
          "MOLV2    : TRIA/QUAD GRID GENERATOR",
          std::string("MOLV2    : Version Number ") + number,
          std::string("MOLV2    : Version Date   ") + vdate,
          std::string("MOLV2    : Compile OS     ") + os,
          std::string("MOLV2    : Compile Date   ") + date,
          "MOLV2    : ---------------------------------------"};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Runs the calls in a child process and compares the lines written by the
// last call of the list (earlier calls set the state up).
void expect_lines(const std::vector<std::function<void()>> &setup, const std::function<void()> &call,
                  const std::vector<std::string> &expected)
{
  EXPECT_EXIT(
      {
        {
          CapturedLines quiet;
          for (const auto &f : setup)
            f();
        }
        CapturedLines lines;
        call();
        if (lines.messages() != expected) {
          std::string got;
          for (const auto &l : lines.messages())
            got += "[" + l + "]";
          std::fprintf(stderr, "got %s\n", got.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

auto msg(INT_ code, INT_ faces, INT_ nodes)
{
  return [=] { molv2_message(code, faces, nodes); };
}

const std::string IG = "MOLV2 IG : Nodes, Faces      =         5        10";

TEST(PlanarMessages, SequenceOfCodes)
{
  // First message of the process: blank line, banner, heading, count line.
  expect_lines({}, msg(2, 10, 5),
               join({{" "}, banner(), {" ", "MOLV2 IG : INITIAL GRID GENERATION", " ", IG}}));
  // A first code 0 prints the banner without a blank line.
  expect_lines({}, msg(0, 10, 5), join({banner(), {"MOLV2    : Nodes, Faces      =         5        10"}}));
  // The same code with the same counts prints nothing; new counts a line.
  expect_lines({msg(2, 10, 5)}, msg(2, 10, 5), {});
  expect_lines({msg(2, 10, 5)}, msg(21, 12, 6), {"MOLV2 IG : Nodes, Faces      =         6        12"});
  // The same counts under a new pass: heading and count line.
  expect_lines(
      {msg(2, 10, 5)}, msg(4, 10, 5),
      {" ", "MOLV2 QI : QUALITY IMPROVEMENT", " ", "MOLV2 QI : Nodes, Faces      =         5        10"});
  expect_lines(
      {msg(2, 10, 5)}, msg(11, 8, 8),
      {" ", "MOLV2 EG : EDGE GRID RE-GENERATION", " ", "MOLV2 EG : Nodes, Edges      =         8         8"});
  expect_lines(
      {msg(2, 10, 5)}, msg(33, 10, 5),
      {" ", "MOLV2 GG : FIELD GRID GENERATION", " ", "MOLV2 GGp: Nodes, Faces      =         5        10"});
  // Codes without a heading or count line: a blank line only.
  expect_lines({msg(2, 10, 5)}, msg(7, 10, 5), {" "});
  // 0 right after a start: only the summary line; after a phase: DONE.
  expect_lines({msg(999, 0, 0)}, msg(0, 10, 5), {"MOLV2    : Nodes, Faces      =         5        10"});
  expect_lines({msg(2, 10, 5)}, msg(0, 10, 5), {" ", "MOLV2    : DONE"});
  // A group heading every time.
  expect_lines({msg(2, 10, 5), msg(-1, 0, 3)}, msg(-1, 0, 3),
               {" ", "MOLV2    : GRID GENERATION FOR GROUP 3"});
  // An end after an error re-arms the banner; a normal end does not.
  expect_lines({msg(2, 10, 5), msg(-999, 0, 0)}, msg(2, 10, 5),
               join({{" "}, banner(), {" ", "MOLV2 IG : INITIAL GRID GENERATION", " ", IG}}));
  expect_lines({msg(2, 10, 5), msg(-998, 0, 0)}, msg(2, 10, 5),
               {" ", "MOLV2 IG : INITIAL GRID GENERATION", " ", IG});
  // 990: a blank line and the banner, once.
  expect_lines({}, msg(990, 0, 0), join({{" "}, banner()}));
  expect_lines({msg(990, 0, 0)}, msg(990, 0, 0), {});
}

TEST(PlanarMessages, PhaseEndPrintsTheCpuTime)
{
  EXPECT_EXIT(
      {
        {
          CapturedLines quiet;
          molv2_message(2, 10, 5);
        }
        CapturedLines lines;
        molv2_message(900, 10, 5);
        const auto &m = lines.messages();
        const bool ok = m.size() == 2 && m[0] == " " && m[1].rfind("MOLV2    : CPU Time          =", 0) == 0;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PlanarMessages, VersionFieldsFitTheirBuffers)
{
  char f[4][64];
  std::memset(f, 'x', sizeof f);
  molv2c_version(f[0], f[1], f[2], f[3]);
  EXPECT_STREQ(f[3], "9.18.1");
  EXPECT_STREQ(f[2], "06/11/24 @ 05:52PM");
  for (auto &field : f) {
    EXPECT_LE(std::strlen(field), 40u);
    EXPECT_GT(std::strlen(field), 0u);
  }
}

INT_ g_answer = 0;
INT_ g_calls = 0;
INT_ test_driver(const char *case_name, const char *program, INT_, INT_ mode, INT_, INT_, INT_ nnode, INT_,
                 INT_ ntria, INT_, INT_ *, INT_ *, INT_ *, INT_ *, double *, double *)
{
  ++g_calls;
  return std::string(case_name) == "MOLV4_TRIA_GRID" && std::string(program) == "MOLV2" && mode == 3 &&
                 nnode == 4 && ntria == 2
             ? g_answer
             : 99;
}

TEST(PlanarDisplay, FlagFollowsTheDriver)
{
  INT_ flag = 0;
  molv2_gvis(3, &flag, 2, 4, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(flag, 0);
  // Without a driver the first call switches the display off.
  ASSERT_EQ(molv2_gvis2_driver_check(), 0);
  flag = 1;
  molv2_gvis(3, &flag, 2, 4, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(flag, 0);
  // With one (in a child: the slot is process-wide) the answer decides.
  EXPECT_EXIT(
      {
        molv2_register_gvis2_driver(test_driver);
        molv2_gvis_inl("MOLV4_TRIA_GRID");
        bool ok = molv2_gvis2_driver_check() == 1;
        for (INT_ answer : {0, 2, 5}) {
          g_answer = answer;
          INT_ f = 1;
          molv2_gvis(3, &f, 2, 4, 0, nullptr, nullptr, nullptr);
          ok = ok && f == (answer == 0 ? 1 : answer == 2 ? 2 : 0);
        }
        INT_ off = 0;
        molv2_gvis(3, &off, 2, 4, 0, nullptr, nullptr, nullptr);
        std::exit(ok && g_calls == 3 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
