// Banner, headings and count lines of the volume mesher, captured line by
// line. Every transcript runs in a child process, so that each starts from
// the state of a fresh process.
#include "molv3_internal.h"
#include "ug_message_test_util.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace
{

// Builds the expected banner with molv3_version itself, so the transcripts below do not depend on
// the version, date or system text; VersionFields checks those separately.
std::string molv3_banner_lines()
{
  return ug_banner_lines("MOLV3", "TETRAHEDRAL GRID GENERATOR", molv3_version);
}

using Molv3Call = UgMessageCall; // code, elements, nodes

// Plays the calls in order through molv3_message and returns all that was printed as one string,
// so blank lines and the order of lines count in the comparison.
std::string molv3_run(const std::vector<Molv3Call> &calls)
{
  return ug_message_transcript(molv3_message, calls);
}

TEST(VolumeMessage, VersionFields)
{
  char date[41], os[41], vdate[41], number[41];
  // All four buffers are filled by one call. Version number and version date are fixed text, while
  // the build date and the system differ between builds and are checked by form only.
  molv3_version(date, os, vdate, number);
  EXPECT_STREQ(number, "16.32.50");
  EXPECT_STREQ(vdate, "10/31/23 @ 06:31PM");
  // The build date has the form of the version date.
  ASSERT_EQ(std::strlen(date), 18u);
  // The version date "10/31/23 @ 06:31PM" has 8 characters of date, 3 of separator and 7 of time,
  // 18 in all. The length assertion above comes first because substr(8, 3) throws on a string
  // shorter than 8.
  EXPECT_EQ(std::string(date).substr(8, 3), " @ ");
  EXPECT_TRUE(std::string(date).ends_with("AM") || std::string(date).ends_with("PM"));
  EXPECT_GT(std::strlen(os), 0u);
}

// A call gives elements before nodes, but the printed line has nodes first: {0, 40, 12} must come
// out as 12 and then 40.
TEST(VolumeMessage, Transcripts)
{
  const std::string b = molv3_banner_lines();
  const std::string ic = " \nMOLV3 IC : INPUT SURFACE GRID CHECK\n \n";
  const std::string ic_counts = "MOLV3 IC : Nodes, Elements   =        10         0\n";
  // The whole output must match, so a call that should stay silent is tested by adding nothing to
  // out. In the repeated-count case the third call has code 11 instead of 10 but the same counts,
  // and it prints nothing either.
  struct Case {
    const char *what;
    std::vector<Molv3Call> calls;
    std::string out;
  } cases[] = {
      {"the first call of a process prints the banner first", {{10, 0, 10}}, " \n" + b + ic + ic_counts},
      {"a new run prints the banner once",
       {{999, 0, 0}, {999, 0, 0}, {10, 0, 10}},
       " \n" + b + ic + ic_counts},
      {"a repeated count line is printed once",
       {{10, 0, 10}, {10, 0, 10}, {11, 0, 10}},
       " \n" + b + ic + ic_counts},
      {"changed counts print again",
       {{10, 0, 10}, {10, 0, 12}},
       " \n" + b + ic + ic_counts + "MOLV3 IC : Nodes, Elements   =        12         0\n"},
      {"-999 and -998 print nothing", {{-999, 0, 0}, {-998, 0, 0}}, ""},
      {"done right after a start prints only the counts",
       {{990, 0, 0}, {0, 40, 12}},
       " \n" + b + "MOLV3    : Nodes, Elements   =        12        40\n"},
      {"code 22 is the boundary-recovery count line",
       {{999, 0, 0}, {22, 40, 12}},
       " \n" + b +
           " \nMOLV3 IG : INITIAL VOLUME GRID GENERATION\n \nMOLV3 IGb: Nodes, Elements   =        12        "
           "40\n"},
      {"a negative count at pass 5 is a warning",
       {{999, 0, 0}, {50, -3, 12}},
       " \n" + b +
           " \nMOLV3 QI : QUALITY IMPROVEMENT\n \nWARNING  : Elements w/Vol<tol=                   3\n"},
      {"pass -1 prints its heading on every call",
       {{999, 0, 0}, {-10, 0, 1}, {-10, 0, 1}, {-10, 0, 2}},
       " \n" + b +
           " \nMOLV3    : BACKGROUND AND SEARCH GRID GENERATION\n \nMOLV3    : BACKGROUND AND SEARCH GRID " +
           "GENERATION\n \nMOLV3    : SEARCH GRID GENERATION FOR BODY 2\n"},
      {"pass -2 names its group",
       {{999, 0, 0}, {-20, 0, 3}},
       " \n" + b + " \nMOLV3    : GRID GENERATION FOR GROUP 3\n"},
      {"field-point steps and done",
       {{999, 0, 0}, {47, 9, 5}, {0, 9, 5}},
       " \n" + b +
           " \nMOLV3 GG : ISOTROPIC VOLUME GRID GENERATION\n \nMOLV3 GGd: Nodes, Elements   =         5" +
           "         9\n \nMOLV3    : DONE\n"},
      {"re-generation counts",
       {{999, 0, 0}, {60, 9, 5}},
       " \n" + b +
           " \nMOLV3 QRG: QUALITY GRID RE-GENERATION\n \nMOLV3 QRG: Nodes, Elements   =         5         "
           "9\n"},
      {"a reset lets the same counts print again",
       {{10, 0, 10}, {-998, 0, 0}, {10, 0, 10}},
       " \n" + b + ic + ic_counts + ic + ic_counts},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The calls are replayed inside the child, so the message state they leave behind ends with it
    // and cannot suppress a banner or a count line of the next case.
    run_in_child([&] { EXPECT_EQ(molv3_run(c.calls), c.out); });
  }
}

} // namespace
