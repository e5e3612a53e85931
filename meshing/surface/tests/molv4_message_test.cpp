// Banner, headings and progress lines of the surface mesher, captured line
// by line.
#include "molv4.h"
#include "ug_message_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace
{

// Passes molv4_version itself to the helper, so the expected banner follows the version function
// and only the two title strings are fixed here.
std::string banner_lines()
{
  return ug_banner_lines("MOLV4", "TRIA/QUAD SURFACE GRID GENERATOR", molv4_version);
}

using Call = UgMessageCall; // code, faces, nodes

// Replays the calls in order through molv4_message and returns the captured text. The message
// function keeps its state from one run to the next, so what a run prints also depends on the runs
// before it.
std::string run(const std::vector<Call> &calls)
{
  return ug_message_transcript(molv4_message, calls);
}

TEST(SurfaceMessage, VersionFields)
{
  char date[41], os[41], vdate[41], number[41];
  std::memset(date, 'x', sizeof date);
  molv4_version(date, os, vdate, number);
  EXPECT_STREQ(number, "11.5.15");
  EXPECT_STREQ(vdate, "07/19/24 @ 07:04PM");
  EXPECT_GT(std::strlen(date), 0u);
  // 40 characters and the terminator fill the 41-byte buffer.
  EXPECT_LE(std::strlen(os), 40u);
}

TEST(SurfaceMessage, BannerOncePerReset)
{
  EXPECT_EQ(run({{-999, 0, 0}, {990, 0, 0}}), " \n" + banner_lines());
  // Depends on the line above: that run has already printed the banner and no -999 came since, so
  // 990 stays silent.
  EXPECT_EQ(run({{990, 0, 0}}), "");
  // A definition's first phase after the banner has been printed elsewhere.
  EXPECT_EQ(run({{-999, 0, 0}, {20, 4, 6}}), " \n" + banner_lines() +
                                                 " \nMOLV4 IG : INITIAL GRID GENERATION\n \n"
                                                 "MOLV4 IG : Nodes, Faces      =         6         4\n");
}

TEST(SurfaceMessage, Sequences)
{
  // A call gives faces before nodes, but the line prints nodes first: {32, 5, 7} reads 7, then 5.
  const std::string counts = "Nodes, Faces      =         7         5\n";
  // Negative arguments select another wording: {32, -5, 7} is labelled RESTART and shows 5 faces,
  // and {1, 4, -1} reports try 1 instead of pass 1. Repeated counts are dropped even across
  // sub-phases, so 31 prints nothing after 30 with the same 5 and 7, whereas repeated mapping
  // iterations print each time.
  struct Case {
    const char *what;
    std::vector<Call> calls;
    std::string out;
  } cases[] = {
      {"done right after a start prints only the counts", {{0, 5, 7}}, "MOLV4    : " + counts},
      {"equal counts twice print one line",
       {{32, 5, 7}, {32, 5, 7}},
       " \nMOLV4 GG : ISOTROPIC FIELD GRID GENERATION\n \nMOLV4 GG : " + counts},
      {"changed counts print again",
       {{32, 5, 7}, {32, 6, 7}},
       " \nMOLV4 GG : ISOTROPIC FIELD GRID GENERATION\n \nMOLV4 GG : " + counts +
           "MOLV4 GG : Nodes, Faces      =         7         6\n"},
      {"background initial grid",
       {{21, 5, 7}},
       " \nMOLV4 IG : INITIAL BACKGROUND GRID GENERATION\n \nMOLV4 IBG: " + counts},
      {"ordinary initial grid",
       {{20, 5, 7}},
       " \nMOLV4 IG : INITIAL GRID GENERATION\n \nMOLV4 IG : " + counts},
      {"projected plane mapping",
       {{1, -1, 0}},
       " \nMOLV4 MAP: UV-MAPPING GENERATION\n \nMOLV4 MAP: Projected Plane UV-Mapping Used\n"},
      {"mapping iterations and tries",
       {{1, 3, 2}, {1, 3, 2}, {1, 4, -1}},
       " \nMOLV4 MAP: UV-MAPPING GENERATION\n \nMOLV4 MAP: Iterations, Pass  =         3         2\n"
       "MOLV4 MAP: Iterations, Pass  =         3         2\nMOLV4 MAP: Iterations,  Try  =         4         "
       "1\n"},
      {"restart", {{32, -5, 7}}, " \nMOLV4 GG : ISOTROPIC FIELD GRID GENERATION\n \nRESTART  : " + counts},
      {"field sub-phases",
       {{30, 5, 7}, {31, 5, 7}, {36, 5, 8}},
       " \nMOLV4 GG : ISOTROPIC FIELD GRID GENERATION\n \nMOLV4 SRC: " + counts +
           "MOLV4 GGo: Nodes, Faces      =         8         5\n"},
      {"quality, isolated edges, done",
       {{40, 5, 7}, {50, 5, 7}, {0, 5, 7}},
       " \nMOLV4 QI : QUALITY IMPROVEMENT\n \nMOLV4 QI : " + counts +
           " \nMOLV4 IE : ISOLATED EDGE REMOVAL\n \nMOLV4 IE : " + counts + " \nMOLV4    : DONE\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Brings the message state to the same point before each case and drops the output, so that
    // neither the banner nor the counts of the previous case affect the text compared below.
    run({{-999, 0, 0}, {990, 0, 0}, {999, 0, 0}});
    EXPECT_EQ(run(c.calls), c.out);
  }
}

} // namespace
