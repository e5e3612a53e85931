// kadi's state blocks and its terminal helpers.
#include "grid.h"
#include "kadi.h"
#include "panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
  if (!got)
    return AF_END_OF_INPUT;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return AF_OK;
}

std::string kadi_case_name()
{
  std::string s(stati.CASENM, sizeof stati.CASENM);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void kadi_set_case_name(const std::string &name)
{
  std::memset(stati.CASENM, ' ', sizeof stati.CASENM);
  std::memcpy(stati.CASENM, name.data(), std::min(name.size(), sizeof stati.CASENM));
}
