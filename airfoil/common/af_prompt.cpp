#include "af_prompt.h"

#include <algorithm>
#include <vector>

namespace
{

enum class LineRead { ok, end, error };

// Reads one line (without its line end) of any length.  With crlf, a
// carriage return before the line feed belongs to the line end (a file
// written with CR LF line ends reads as the same file with LF ends).
LineRead read_line(FILE *f, std::string &line, bool crlf = false)
{
  line.clear();
  clearerr(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      if (crlf && !line.empty() && line.back() == '\r')
        line.pop_back();
      return LineRead::ok;
    }
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(f))
    return LineRead::error;
  return line.empty() ? LineRead::end : LineRead::ok;
}

void prompt(const std::string &ptxt, const char *marker)
{
  FILE *out = af_terminal_out();
  std::fputc('\n', out);
  const std::size_t caret = ptxt.find('^');
  std::fputs(ptxt.substr(0, caret).c_str(), out);
  std::fputs(marker, out);
  std::fflush(out);
}

bool all_blank(const std::string &s)
{
  return s.find_first_not_of(" \t") == std::string::npos;
}

// Counts the fields of a parser's working copy of a line.
int count_fields(const std::string &copy, bool tab_is_blank)
{
  int nf = 0;
  std::size_t k = 0;
  const std::size_t last = copy.size() - 1; // scanning stops before it
  while (k < last) {
    const char c = copy[k];
    if (c == ' ' || (c == '\t' && !tab_is_blank)) {
      ++k;
      continue;
    }
    ++nf;
    if (c == ',') { // an empty field between two commas
      ++k;
      continue;
    }
    std::size_t e = copy.find_first_of(" ,", k);
    if (e == std::string::npos)
      break;
    k = e + 1;
  }
  return nf;
}

template <class T> void parse(const std::string &text, T *vals, int &n, bool &fail, bool tabs)
{
  std::string copy = text + " ,";
  const std::size_t bang = copy.find('!');
  if (bang != std::string::npos)
    copy.replace(bang, std::string::npos, copy.size() - bang, ' ');
  if (tabs)
    for (char &c : copy)
      if (c == '\t')
        c = ' ';
  // Without a count wanted, at most one value per field is stored (the
  // caller's array is sized by the fields); n is then the number of values
  // really read: a repeat "2*7" gives two, a slash ends the read.
  const int most = n > 0 ? n : count_fields(copy, tabs);
  copy.resize(copy.size() - 1); // the read ends at the end of the text
  int nread = 0;
  if (af_list_read_upto(copy, vals, most, nread) != AF_OK) {
    n = 0;
    fail = true;
  } else {
    n = nread;
    fail = false;
  }
}

// One value from the terminal by free-format input: blank lines wait for
// the next, a malformed value asks again.
template <class T> int ask_value(const std::string &ptxt, const char *marker, T &value)
{
  prompt(ptxt, marker);
  std::string line;
  for (;;) {
    if (read_line(af_terminal_in(), line) != LineRead::ok)
      return AF_END_OF_INPUT;
    if (all_blank(line))
      continue;
    T v = value;
    if (af_list_read(line, &v, 1) == AF_OK) {
      value = v;
      return AF_OK;
    }
    prompt(ptxt, marker);
  }
}

template <class T> int read_values(int n, T *vals, bool &fail)
{
  std::string line;
  if (read_line(af_terminal_in(), line) != LineRead::ok) {
    fail = true;
    return AF_END_OF_INPUT;
  }
  if (n <= 0) {
    fail = false;
    return AF_OK;
  }
  std::vector<T> copy(vals, vals + n); // parsed into a copy first
  int got = n;
  parse(line, copy.data(), got, fail, true);
  if (!fail)
    for (int k = 0; k < got; ++k)
      vals[k] = copy[static_cast<std::size_t>(k)];
  return AF_OK;
}

} // namespace

int aski(const std::string &ptxt, int32_t &ival)
{
  return ask_value(ptxt, "   i>  ", ival);
}
int askr(const std::string &ptxt, double &rval)
{
  return ask_value(ptxt, "   r>  ", rval);
}

int askl(const std::string &ptxt, bool &lans)
{
  std::string line;
  for (;;) {
    prompt(ptxt, " y/n>  ");
    if (read_line(af_terminal_in(), line) != LineRead::ok)
      return AF_END_OF_INPUT;
    const char c = line.empty() ? ' ' : line[0];
    if (c == 'y' || c == 'Y') {
      lans = true;
      return AF_OK;
    }
    if (c == 'n' || c == 'N') {
      lans = false;
      return AF_OK;
    }
  }
}

int asks(const std::string &ptxt, std::string &str)
{
  prompt(ptxt, "   s>  ");
  std::string line;
  if (read_line(af_terminal_in(), line) != LineRead::ok)
    return AF_END_OF_INPUT;
  str = line;
  return AF_OK;
}

int askc(const std::string &ptxt, std::string &comand)
{
  prompt(ptxt, "   c>  ");
  std::string line;
  if (read_line(af_terminal_in(), line) != LineRead::ok)
    return AF_END_OF_INPUT;
  comand = line.substr(0, AF_COMMAND_LENGTH);
  comand.erase(comand.find_last_not_of(' ') + 1);
  lc2uc(comand);
  return AF_OK;
}

int askc2(const std::string &ptxt, std::string &comand, std::string &cargs)
{
  prompt(ptxt, "   c>  ");
  std::string line;
  if (read_line(af_terminal_in(), line) != LineRead::ok)
    return AF_END_OF_INPUT;
  int nch;
  strip(line, nch);
  const std::size_t k = line.find_first_of(" -+.,0123456789");
  if (k == 0) {
    comand = line.substr(0, AF_COMMAND_LENGTH);
    cargs = line;
  } else if (k == std::string::npos) {
    comand = line.substr(0, AF_COMMAND_LENGTH);
    cargs.clear();
  } else {
    comand = line.substr(0, std::min<std::size_t>(k, AF_COMMAND_LENGTH));
    cargs = line.substr(k);
  }
  comand.erase(comand.find_last_not_of(' ') + 1);
  lc2uc(comand);
  strip(cargs, nch);
  cargs.erase(static_cast<std::size_t>(nch));
  return AF_OK;
}

void lc2uc(std::string &str)
{
  for (char &c : str)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
}

void strip(std::string &str, int &nch)
{
  const std::size_t first = str.find_first_not_of(' ');
  if (first == std::string::npos) {
    str.assign(str.size(), ' ');
    nch = 0;
    return;
  }
  str.erase(0, first);
  nch = static_cast<int>(str.find_last_not_of(' ') + 1);
}

int readi(int n, int32_t *vals, bool &fail)
{
  return read_values(n, vals, fail);
}
int readr(int n, double *vals, bool &fail)
{
  return read_values(n, vals, fail);
}

void getint(const std::string &text, int32_t *vals, int &n, bool &fail)
{
  parse(text, vals, n, fail, true);
}
void getflt(const std::string &text, double *vals, int &n, bool &fail)
{
  parse(text, vals, n, fail, true);
}
void getint1(const std::string &text, int32_t *vals, int &n, bool &fail)
{
  parse(text, vals, n, fail, false);
}
void getflt1(const std::string &text, double *vals, int &n, bool &fail)
{
  parse(text, vals, n, fail, false);
}

int af_file_line(FILE *f, std::string &line)
{
  // Editors on some systems begin a text file with a UTF-8 byte-order
  // mark; it belongs to no line.  A file read again from its start (after
  // a rewind) loses it again.
  const long start = std::ftell(f);
  const LineRead r = read_line(f, line, true);
  if (r == LineRead::end)
    return AF_END_OF_INPUT;
  if (r == LineRead::error)
    return AF_STOP;
  constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  if (start == 0 && line.compare(0, 3, kByteOrderMark) == 0)
    line.erase(0, 3);
  return AF_OK;
}

int rdline(int iu, std::string &ltxt, int &nch, int &nread)
{
  FILE *f = af_unit(iu);
  if (!f) {
    ltxt = "ERR";
    return AF_STOP;
  }
  std::string line;
  for (;;) {
    const int r = af_file_line(f, line);
    if (r == AF_END_OF_INPUT) {
      ltxt = "EOF";
      return AF_END_OF_INPUT;
    }
    if (r != AF_OK) {
      ltxt = "ERR";
      return AF_STOP;
    }
    ++nread;
    if (line.empty() || line[0] == '!' || line[0] == '#' || all_blank(line))
      continue;
    strip(line, nch);
    const std::size_t bang = line.find('!');
    if (bang != std::string::npos && bang > 0)
      nch = static_cast<int>(bang);
    const std::size_t bar = line.find('|');
    if (bar != std::string::npos && bar > 0 && static_cast<int>(bar) < nch)
      nch = static_cast<int>(bar);
    ltxt = line;
    return AF_OK;
  }
}

void getarg0(int ipos, std::string &atxt)
{
  if (ipos >= 0 && ipos <= af_arg_count())
    atxt = af_arg(ipos);
  else
    atxt.clear();
}
