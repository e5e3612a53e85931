#pragma once
// Line helpers of the solver's terminal report (internal to the solver).
//
// Free-format lines begin with one blank and print their items separated by
// one blank; reals in af_free's form, integers in decimal.  Fixed-layout
// lines are built with af_fmt_i / af_fmt_f / af_fmt_e / af_fmt_g.

#include "af_io.h"

#include <initializer_list>
#include <string>

// A real or an integer as one free-format item (no leading blank).
inline std::string kadu_item(double v)
{
  const std::string s = af_free(v);
  return s.substr(s.find_first_not_of(' '));
}
inline std::string kadu_item(int v)
{
  return std::to_string(v);
}
inline std::string kadu_item(const char *v)
{
  return v;
}
inline std::string kadu_item(const std::string &v)
{
  return v;
}

// Prints one free-format line of the given items.
template <class... T> void kadu_say(const T &...items)
{
  std::string line;
  ((line += " " + kadu_item(items)), ...);
  af_message(line);
}
