/*
 * Keeps the terminal streams, the open file channels and the command line in one process-wide
 * console object, and converts numbers to and from the text of case files. Reading goes through
 * list_read_items, which cuts a line into items and hands each to the parse_token overload of the
 * wanted type. item_after and af_number_refusal go over the same text again to say what a read
 * would drop or refuse, so their idea of separators, repeats and slashes has to match that reader.
 * The formatters return strings and keep no state.
 */
#include "af_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace
{

// The terminal, the channel table and the command line: set up by the
// program's main (or a test) and kept for the whole run.
struct Console {
  FILE *in = nullptr;  // nullptr: stdin
  FILE *out = nullptr; // nullptr: stdout
  // An entry exists only while its file is open; af_close_unit closes the file and removes the
  // entry together.
  std::map<int, FILE *> units;
  std::vector<std::string> args;
};
Console console;

// A plain range test also accepts negative char values, for which std::isdigit is undefined.
bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

// Parses a whole token as a number of the wanted kind.
bool parse_token(const std::string &tok, int32_t &v)
{
  std::size_t k = 0;
  if (k < tok.size() && (tok[k] == '+' || tok[k] == '-'))
    ++k;
  if (k == tok.size())
    return false;
  // strtoll would stop quietly at the first odd character and read "12x" as 12, so each character
  // is checked first.
  for (std::size_t m = k; m < tok.size(); ++m)
    if (!is_digit(tok[m]))
      return false;
  // strtoll sets errno only on failure, so an older value must be cleared. The explicit range test
  // then refuses numbers such as 3000000000, which fit long long but not int32_t.
  errno = 0;
  long long x = std::strtoll(tok.c_str(), nullptr, 10);
  if (errno != 0 || x < INT32_MIN || x > INT32_MAX)
    return false;
  v = static_cast<int32_t>(x);
  return true;
}

// Copies the token piece by piece into a form strtod understands, turning a D exponent into E:
// "1.5D3" becomes "1.5E3", or 1500. Since only the accepted characters are copied, the "inf",
// "nan" and hexadecimal forms that strtod knows are refused.
bool parse_token(const std::string &tok, double &v)
{
  std::string t;
  std::size_t k = 0;
  if (k < tok.size() && (tok[k] == '+' || tok[k] == '-'))
    t += tok[k++];
  // Counts digits on both sides of the point, so "5." and ".5" pass but a lone "." does not.
  std::size_t digits = 0;
  while (k < tok.size() && is_digit(tok[k])) {
    t += tok[k++];
    ++digits;
  }
  if (k < tok.size() && tok[k] == '.') {
    t += tok[k++];
    while (k < tok.size() && is_digit(tok[k])) {
      t += tok[k++];
      ++digits;
    }
  }
  if (digits == 0)
    return false;
  if (k < tok.size()) {
    char c = tok[k];
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D')
      return false;
    t += 'E';
    ++k;
    if (k < tok.size() && (tok[k] == '+' || tok[k] == '-'))
      t += tok[k++];
    std::size_t ed = 0;
    while (k < tok.size() && is_digit(tok[k])) {
      t += tok[k++];
      ++ed;
    }
    if (ed == 0 || k != tok.size())
      return false;
  }
  v = std::strtod(t.c_str(), nullptr);
  // An exponent too large for a double yields infinity and is refused here, after v has been
  // written; callers must not use v when the result is false.
  return std::isfinite(v);
}

// A carriage return separates items like a blank, so that the case files
// of a system that ends its lines with CR LF read as with LF.
template <class T> int list_read_items(const std::string &s, T *vals, int n, bool end_ok, int &item)
{
  std::size_t p = 0;
  const std::size_t len = s.size();
  auto skip_blanks = [&] {
    while (p < len && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r'))
      ++p;
  };
  // item counts the targets passed so far and stays valid on an error, so a caller can tell how
  // far the read got.
  item = 0;
  while (item < n) {
    skip_blanks();
    if (p >= len)
      return end_ok ? AF_OK : AF_STOP; // past the last value of the line
    // A comma found here follows no value, because the one after a value is consumed at the end of
    // the loop. In "1,,2" the first comma belongs to 1 and the second makes the null, giving three
    // items.
    if (s[p] == ',') {                 // null value
      ++p;
      ++item;
      continue;
    }
    if (s[p] == '/')
      return AF_OK;
    std::size_t q = p;
    while (q < len && s[q] != ' ' && s[q] != '\t' && s[q] != '\r' && s[q] != ',' && s[q] != '/')
      ++q;
    std::string tok = s.substr(p, q - p);
    p = q;
    int repeat = 1;
    std::size_t star = tok.find('*');
    bool null_value = false;
    if (star != std::string::npos) {
      int32_t r = 0;
      // The repeat count must be unsigned and at least 1: "3*0.5" gives three values and "2*" two
      // nulls, while "*5", "0*5" and "+2*5" are errors.
      if (star == 0 || !parse_token(tok.substr(0, star), r) || r < 1 || tok[0] == '+' || tok[0] == '-')
        return AF_STOP;
      repeat = r;
      tok = tok.substr(star + 1);
      null_value = tok.empty();
    }
    T v{};
    if (!null_value && !parse_token(tok, v))
      return AF_STOP;
    // A repeat running past the wanted count is cut off: "5*1" with n = 3 fills three targets and
    // is no error.
    for (int r = 0; r < repeat && item < n; ++r, ++item)
      if (!null_value)
        vals[item] = v;
    // The separator after a value: blanks, then at most one comma.
    skip_blanks();
    if (p < len && s[p] == ',')
      ++p;
  }
  return AF_OK;
}

// Free-format read of up to n items.  With end_ok, the end of the text ends
// the read like a slash (AF_OK); otherwise it is an error.  *count gets the
// number of items read, repeats expanded and null values included.
template <class T>
int list_read(const std::string &s, T *vals, int n, bool end_ok = false, int *count = nullptr)
{
  int item = 0;
  const int status = list_read_items(s, vals, n, end_ok, item);
  if (count)
    *count = item;
  return status;
}

template <class T> bool item_after(const std::string &line, const T *vals, int n, std::string &item)
{
  const std::string text = line.substr(0, line.find_first_of("|!"));
  std::vector<T> probe(vals, vals + n);
  // The extra slot lets the read go one item beyond n; a count above n then shows that something
  // follows.
  probe.emplace_back();
  int count = 0;
  item.clear();
  // A malformed item also falls through to the search below, so text after the n values counts as
  // a further item even when it is no number.
  if (list_read(text, probe.data(), n + 1, true, &count) == AF_OK && count <= n)
    return false;
  const std::string items = text.substr(0, text.find('/'));
  int k = 0;
  for (std::size_t p = 0; p < items.size();) {
    const std::size_t b = items.find_first_not_of(" \t,\r", p);
    if (b == std::string::npos)
      break;
    const std::size_t e = std::min(items.find_first_of(" \t,\r", b), items.size());
    // Pieces are counted as written, without expanding repeats or nulls. For "1 2 3" with n = 2
    // the item is "3"; for "2*1 5" there are only two pieces, so item stays empty although the
    // result is true.
    if (k++ == n) {
      item = items.substr(b, e - b);
      break;
    }
    p = e;
  }
  return true;
}

} // namespace

// The streams remain the caller's: the console only borrows them, so they must stay open while
// they are set.
void af_set_terminal(FILE *in, FILE *out)
{
  console.in = in;
  console.out = out;
}

FILE *af_terminal_in()
{
  return console.in ? console.in : stdin;
}
FILE *af_terminal_out()
{
  return console.out ? console.out : stdout;
}

void af_message(const std::string &line)
{
  FILE *out = af_terminal_out();
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

void af_set_args(int argc, const char *const *argv)
{
  console.args.clear();
  for (int i = 0; i < argc; ++i)
    console.args.emplace_back(argv[i] ? argv[i] : "");
}

int af_arg_count()
{
  // An empty list means no command line was set, and must not give -1.
  return console.args.empty() ? 0 : static_cast<int>(console.args.size()) - 1;
}

const std::string &af_arg(int i)
{
  // The static string gives an index out of range something to refer to after the return. A
  // reference to a real argument lasts only until the next af_set_args.
  static const std::string none;
  if (i < 0 || i >= static_cast<int>(console.args.size()))
    return none;
  return console.args[static_cast<std::size_t>(i)];
}

int af_open_unit(int unit, const std::string &path, const char *mode)
{
  // The old file is closed before the new one is opened, so its buffered output is written even
  // when both have the same path. If the open fails, the channel is left closed.
  af_close_unit(unit);
  FILE *f = std::fopen(path.c_str(), mode);
  if (!f)
    return AF_NO_FILE;
  console.units[unit] = f;
  return AF_OK;
}

void af_attach_unit(int unit, FILE *file)
{
  af_close_unit(unit);
  if (file)
    console.units[unit] = file;
}

FILE *af_unit(int unit)
{
  auto it = console.units.find(unit);
  // Looking up with find avoids the null entry that operator[] would add for an unknown channel.
  return it == console.units.end() ? nullptr : it->second;
}

void af_close_unit(int unit)
{
  auto it = console.units.find(unit);
  if (it == console.units.end())
    return;
  std::fclose(it->second);
  console.units.erase(it);
}

bool af_blank(const std::string &name)
{
  // Only spaces count as blank; a name holding a tab is taken as a name.
  return name.find_first_not_of(' ') == std::string::npos;
}

std::string af_reason(int e)
{
  return std::strerror(e != 0 ? e : EIO);
}

std::string af_reason_suffix(int e)
{
  return e != 0 ? ": " + std::string(std::strerror(e)) : std::string();
}

std::string af_fmt_i(long value, int w)
{
  std::string s = std::to_string(value);
  // The sign takes a column too: -5 in 4 columns gives "  -5", and 12345 gives "****".
  if (static_cast<int>(s.size()) > w)
    return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string af_fmt_f(double value, int w, int d)
{
  if (!std::isfinite(value))
    return std::string(static_cast<std::size_t>(w), '*');
  // The largest double has 309 digits before the point, so the buffer holds any value with a
  // moderate number of decimals; snprintf cuts off anything longer.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, value);
  std::string s = buf;
  // Dropping the zero saves one column: 0.5 with w = 3 and d = 2 becomes ".50" instead of
  // asterisks.
  if (static_cast<int>(s.size()) > w) {
    // The zero before the point is optional when the field is tight.
    if (s.rfind("0.", 0) == 0)
      s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
      s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w)
    return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string af_fmt_e(double value, int w, int d)
{
  if (!std::isfinite(value) || d < 1)
    return std::string(static_cast<std::size_t>(w), '*');
  // Zero skips the conversion below and keeps these digits and exponent, so d = 3 gives
  // "0.000E+00".
  std::string digits(static_cast<std::size_t>(d), '0');
  int exponent = 0;
  bool negative = std::signbit(value) && value != 0.0;
  if (value != 0.0) {
    // d significant digits, correctly rounded, then 0.ddd x 10^(e+1).
    char buf[64];
    // C prints one digit before the point, so the digits are joined and the exponent raised by
    // one: 6.0e6 with d = 3 goes from "6.00E+06" to "0.600E+07". Carries are already settled by
    // then, as 9.996 gives "1.00E+01" and so "0.100E+02".
    std::snprintf(buf, sizeof buf, "%.*E", d - 1, std::fabs(value));
    std::string m = buf;
    std::size_t epos = m.find('E');
    digits = m.substr(0, 1) + (d > 1 ? m.substr(2, epos - 2) : "");
    exponent = std::atoi(m.c_str() + epos + 1) + 1;
  }
  std::string s = negative ? "-0." : "0.";
  s += digits;
  int ae = exponent < 0 ? -exponent : exponent;
  char eb[16];
  // A three-digit exponent gives up the letter E, so the exponent part stays four characters wide:
  // "E+07" but "+101".
  if (ae <= 99)
    std::snprintf(eb, sizeof eb, "E%c%02d", exponent < 0 ? '-' : '+', ae);
  else
    std::snprintf(eb, sizeof eb, "%c%03d", exponent < 0 ? '-' : '+', ae);
  s += eb;
  if (static_cast<int>(s.size()) > w) {
    if (s.rfind("0.", 0) == 0)
      s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0)
      s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w)
    return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string af_fmt_g(double value, int w, int d)
{
  if (!std::isfinite(value) || d < 1 || w < 5)
    return af_fmt_e(value, w, d);
  // Decimal exponent k of the value rounded to d digits: 10^(k-1) <= |v| < 10^k.
  int k = 0;
  if (value != 0.0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", d - 1, std::fabs(value));
    const std::string m = buf;
    // The exponent is read from the rounded text, not from the raw value. 999999.7 with d = 6
    // rounds to 1.00000E+06, so k is 7 and the exponent form is used.
    k = std::atoi(m.c_str() + m.find('E') + 1) + 1;
  }
  if (k < 0 || k > d)
    return af_fmt_e(value, w, d);
  // All d digits stand before the point here, so it is appended by hand: 123456 with w = 14 and d
  // = 6 fills 9 columns, then the point and four blanks.
  if (value != 0.0 && k == d) // no decimals: the point still stands
    return af_fmt_f(value, w - 5, 0) + ".    ";
  return af_fmt_f(value, w - 4, value == 0.0 ? d - 1 : d - k) + "    ";
}

std::string af_free(double value)
{
  char buf[64];
  // The leading blank lets several values be joined into one line. Fifteen digits do not always
  // restore a double exactly when it is read back.
  std::snprintf(buf, sizeof buf, " %.15G", value);
  return buf;
}

int af_list_read(const std::string &text, int32_t *vals, int n)
{
  return list_read(text, vals, n);
}
int af_list_read(const std::string &text, double *vals, int n)
{
  return list_read(text, vals, n);
}
int af_list_read_upto(const std::string &text, int32_t *vals, int n, int &nread)
{
  return list_read(text, vals, n, true, &nread);
}
int af_list_read_upto(const std::string &text, double *vals, int n, int &nread)
{
  return list_read(text, vals, n, true, &nread);
}

std::string af_decimal_comma_item(const std::string &text)
{
  const std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  // Looks for a blank between the first and last characters that are not blank; without one, the
  // whole text is a single comma-separated list.
  const std::size_t blank = text.find_first_of(" \t", first);
  if (blank == std::string::npos || blank > last)
    return std::string(); // one item: commas there separate numbers
  for (std::size_t k = 1; k + 1 < text.size(); ++k)
    if (text[k] == ',' && is_digit(text[k - 1]) && is_digit(text[k + 1])) {
      // The item reaches from the blank before the comma to the blank after it. In "0.5 0,25" the
      // comma is at index 5 and the blank at 3, so the item is "0,25".
      const std::size_t b = text.find_last_of(" \t\r", k), e = text.find_first_of(" \t\r", k);
      std::size_t from = b == std::string::npos ? 0 : b + 1, to = e == std::string::npos ? text.size() : e;
      // Commas that separate the item from its neighbours are not its own.
      while (text[from] == ',')
        ++from;
      // Both trimming loops stop inside the item, because a digit stands on each side of the comma
      // at k.
      while (text[to - 1] == ',')
        --to;
      return text.substr(from, to - from);
    }
  return std::string();
}

std::string af_number_refusal(const std::string &text, const std::string &kinds)
{
  // This test has to come first: read as a list, "0,25" is the two valid numbers 0 and 25 and
  // would pass the checks below.
  if (const std::string item = af_decimal_comma_item(text); !item.empty())
    return "a decimal comma in " + item + " (a number takes a decimal point; a comma separates two numbers)";
  // The items as list_read_items reads them.
  const std::size_t len = text.size();
  std::size_t p = 0;
  std::size_t index = 0; // items before this one, repeats expanded
  const auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (p < len) {
    while (p < len && separator(text[p]))
      ++p;
    if (p >= len || text[p] == '/')
      break;
    if (text[p] == ',') {
      ++p;
      ++index;
      continue;
    }
    std::size_t q = p;
    while (q < len && !separator(text[q]) && text[q] != ',' && text[q] != '/')
      ++q;
    const std::string item = text.substr(p, q - p);
    p = q;
    while (p < len && separator(text[p]))
      ++p;
    if (p < len && text[p] == ',')
      ++p;
    std::string value = item;
    std::size_t repeat = 1;
    if (const std::size_t star = item.find('*'); star != std::string::npos) {
      int32_t r = 0;
      if (star == 0 || item[0] == '+' || item[0] == '-' || !parse_token(item.substr(0, star), r) || r < 1)
        return item + ": no number";
      repeat = static_cast<std::size_t>(r);
      value = item.substr(star + 1);
    }
    // With kinds "iiir" the text "3*1 2.5" checks 1 as an integer, moves index to 3 and checks 2.5
    // as a real. A repeat is judged by the kind of its first item alone.
    const char kind = kinds.empty() ? 'r' : kinds[std::min(index, kinds.size() - 1)];
    index += repeat;
    if (value.empty())
      continue; // r null values
    double real = 0.0;
    int32_t whole = 0;
    if (kind == 'i' ? parse_token(value, whole) : parse_token(value, real))
      continue;
    // A refused integer is tried again as a real to choose the wording. Whole numbers beyond the
    // int32_t range, such as 3000000000, therefore also give "no whole number".
    return item + (kind == 'i' && parse_token(value, real) ? ": no whole number" : ": no number");
  }
  return std::string();
}

bool af_item_after(const std::string &text, const int32_t *vals, int n, std::string &item)
{
  return item_after(text, vals, n, item);
}
bool af_item_after(const std::string &text, const double *vals, int n, std::string &item)
{
  return item_after(text, vals, n, item);
}
