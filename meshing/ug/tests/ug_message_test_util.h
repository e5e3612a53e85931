// The scaffolding of the meshers' message tests: the banner a mesher prints
// from its version fields, and the transcript of a run of message calls.
#ifndef UG_MESSAGE_TEST_UTIL_H
#define UG_MESSAGE_TEST_UTIL_H

#include "ug.h"
#include "ug_test_util.h"

#include <string>
#include <tuple>
#include <vector>

// The banner of mesher `name` ("MOLV4"): its lines start with the name
// padded to nine columns and ": ", the dashes around the library line, the
// title line and the four version fields that `version` fills.
inline std::string ug_banner_lines(const std::string &name, const std::string &title,
                                   void (*version)(char *, char *, char *, char *))
{
  char date[41], os[41], vdate[41], number[41];
  version(date, os, vdate, number);
  std::string tag = name;
  tag.resize(9, ' ');
  tag += ": ";
  const std::string dashes = tag + "---------------------------------------\n";
  return dashes + tag + name + " LIBRARY\n" + tag + title + "\n" + tag + "Version Number " + number + "\n" +
         tag + "Version Date   " + vdate + "\n" + tag + "Compile OS     " + os + "\n" + tag +
         "Compile Date   " + date + "\n" + dashes;
}

// One message call: code and the two counts, in the message function's order.
using UgMessageCall = std::tuple<INT_, INT_, INT_>;

// What the calls print on standard output, in order.
inline std::string ug_message_transcript(void (*message)(INT_, INT_, INT_),
                                         const std::vector<UgMessageCall> &calls)
{
  return capture_output([&] {
           for (const auto &[code, count2, count1] : calls)
             message(code, count2, count1);
         })
      .out;
}

#endif
