// kadi's state blocks and its terminal helpers.
#include "grid.h"
#include "kadi.h"
#include "panel.h"

#include "af_prompt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

// Defines the shared state blocks, returns them to their start values, and runs the line-based
// terminal dialogue. A numeric answer passes through kadi_read_line and then read_numbers, which
// parses the whole line before the caller's values change. A bad answer is reported by flag and
// message, the end of input by status.
Comc comc;
Coml coml;
Grdi grdi;
Grdr grdr;
Plti plti;
Pltr pltr;

void kadi_reset()
{
  comc = Comc{};
  coml = Coml{};
  grdi = Grdi{};
  grdr = Grdr{};
  plti = Plti{};
  pltr = Pltr{};
  std::memset(&stati, 0, sizeof stati);
  std::memset(&statr, 0, sizeof statr);
  std::memset(&stats, 0, sizeof stats);
  // Must follow the memset of stati: kadi_case_name trims blanks only, so zero bytes would come
  // back as part of the name.
  std::memset(stati.CASENM, ' ', sizeof stati.CASENM);
  panel_reset();
  grid_reset();
}

void kadi_put(const std::string &text)
{
  FILE *out = af_terminal_out();
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

int kadi_read_line(std::string &line)
{
  line.clear();
  FILE *in = af_terminal_in();
  std::fflush(af_terminal_out());
  int c;
  bool got = false;
  while ((c = std::fgetc(in)) != EOF) {
    got = true;
    if (c == '\n')
      break;
    line.push_back(static_cast<char>(c));
  }
  // Input has ended only if no character came at all; an empty line, or a last line without a
  // newline, is still an answer.
  if (!got)
    return AF_END_OF_INPUT;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return AF_OK;
}

namespace
{

// The answer as typed, without its leading and trailing blanks.
std::string answer_text(const std::string &line)
{
  const std::size_t a = line.find_first_not_of(" \t");
  if (a == std::string::npos)
    return std::string();
  return line.substr(a, line.find_last_not_of(" \t") - a + 1);
}

// Says why an answer was not taken: a word, or a value beyond what the
// program computes with (nan, inf, 1e400).
void say_not_a_number(const std::string &line, bool whole)
{
  const std::string text = answer_text(line);
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() && !std::isfinite(v))
    af_message(" ** Not a finite number: " + text);
  else
    af_message(std::string(whole ? " ** Not a whole number: " : " ** Not a number: ") + text);
}

template <class T> int read_numbers(int n, T *vals, bool &fail)
{
  std::string line;
  if (kadi_read_line(line) != AF_OK) {
    fail = true;
    return AF_END_OF_INPUT;
  }
  std::vector<T> copy(vals, vals + n); // parsed into a copy first
  int got = n;
  if constexpr (std::is_same_v<T, double>)
    getflt(line, copy.data(), got, fail);
  else
    getint(line, copy.data(), got, fail);
  // A bad answer returns AF_OK with fail set and leaves vals untouched, so callers must test both
  // results.
  if (fail) {
    say_not_a_number(line, !std::is_same_v<T, double>);
    return AF_OK;
  }
  // Entries beyond got keep the caller's values.
  for (int k = 0; k < got; ++k)
    vals[k] = copy[static_cast<std::size_t>(k)];
  return AF_OK;
}

} // namespace

int kadi_readi(int n, int32_t *vals, bool &fail)
{
  return read_numbers(n, vals, fail);
}

int kadi_readr(int n, double *vals, bool &fail)
{
  return read_numbers(n, vals, fail);
}

std::string kadi_case_name()
{
  std::string s(stati.CASENM, sizeof stati.CASENM);
  // For an all-blank name npos + 1 wraps to 0, so erase clears the whole string.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void kadi_set_case_name(const std::string &name)
{
  std::memset(stati.CASENM, ' ', sizeof stati.CASENM);
  // A longer name is cut to the field, a shorter one keeps its blank padding; no terminator is
  // stored.
  std::memcpy(stati.CASENM, name.data(), std::min(name.size(), sizeof stati.CASENM));
}

void kadi_write_failed(const std::string &name, int e)
{
  af_message("File WRITE error:  " + name + ": " + af_reason(e));
  coml.LWFAIL = true;
}
