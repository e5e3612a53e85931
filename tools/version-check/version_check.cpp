// The version check of the mesher version checkers.
//
// The version number is split at '.' as a re-entrant tokenizer does, so
// empty components vanish ("16..32.50" has three). Fewer than three
// components pass: builds rely on an empty or short version being accepted.
#include "version_check.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The four buffers of one call of the version routine, zeroed first so that
// a routine that writes less leaves a terminated text.
struct VersionTexts {
  char compile_date[144] = {}, compile_system[144] = {}, version_date[144] = {}, version_number[144] = {};

  void fill(VersionRoutine routine)
  {
    *this = VersionTexts{};
    routine(compile_date, compile_system, version_date, version_number);
    version_number[sizeof version_number - 1] = '\0';
  }
};

} // namespace

int version_component(const char *token)
{
  const char *p = token;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (value <= INT_MAX)
      value = 10 * value + (*p - '0');
  if (negative)
    return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int version_check(VersionRoutine routine, const VersionRequirement &required, std::FILE *out)
{
  VersionTexts texts;
  texts.fill(routine);
  if (required.print_version)
    std::fprintf(out, "%s\n", texts.version_number);

  const int components[3] = {required.major, required.minor, required.patch};
  std::string split = texts.version_number;
  char *position = nullptr;
  int k = 0;
  for (char *token = strtok_r(split.data(), ".", &position); token;
       token = strtok_r(nullptr, ".", &position)) {
    if (k == 3) {
      // Three equal components and a fourth: the version routine's text is
      // taken afresh for the message, as the checker always has.
      texts.fill(routine);
      std::string program = required.label;
      for (char &c : program)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::fprintf(out, "error: %s version number %s has more than 3 integers. Please fix %s_version\n",
                   required.label, texts.version_number, program.c_str());
      return 1;
    }
    const int value = version_component(token);
    if (value > components[k])
      return 0;
    if (value < components[k]) {
      texts.fill(routine);
      std::fprintf(out, "\n");
      if (const char *setting = std::getenv(required.environment))
        std::fprintf(out, "Using %s: %s\n", required.environment, setting);
      std::fprintf(out, "error: %s version number %s is less than %d.%d.%d\n", required.label,
                   texts.version_number, required.major, required.minor, required.patch);
      std::fprintf(out, "\n");
      return 1;
    }
    ++k;
  }
  return 0;
}
