// The version check shared by the three mesher version checkers: a mesher
// library's version number against the minimum the build needs, told by the
// exit status.
#ifndef VERSION_CHECK_H
#define VERSION_CHECK_H

#include <cstdio>

// The version routine of a mesher library: fills four caller buffers (compile
// date, compile system, version date, version number), each with at most 40
// characters and a terminator.
using VersionRoutine = void (*)(char *compile_date, char *compile_system, char *version_date,
                                char *version_number);

// One checker's settings: the required major, minor and patch numbers, the
// label of its messages ("MOLV3", which also names the program to fix,
// "molv3_version"), the environment variable its failure output shows
// ("MOLV") and whether the version number is printed first.
struct VersionRequirement {
  int major, minor, patch;
  const char *label;
  const char *environment;
  bool print_version;
};

// Calls the routine, compares its version number with the requirement
// component by component and writes the checker's messages to out. Returns
// the exit status: 0 when the version is at least the required one (also
// when it has fewer than three components), 1 when it is lower or has a
// fourth component after three equal ones.
[[nodiscard]] int version_check(VersionRoutine routine, const VersionRequirement &required, std::FILE *out);

// The decimal value of a version component: blanks skipped, an optional
// sign, then the leading digits; 0 when there are none; a value beyond the
// int range counts as INT_MAX (INT_MIN when negative).
[[nodiscard]] int version_component(const char *token);

#endif
