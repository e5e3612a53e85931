// Argument vectors and the word parser that applies them to a registry, with
// the conversion of value texts (numbers, lists, integer ranges).
#include "ug_param.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

// Parser state kept from one word to the next. A list announced by a count
// ("BC_IDs 3") stays pending until its values have arrived, also across the
// end of a vector; ug_malloc_param clears it so that a new registry never
// inherits an unfinished list. One vector is applied at a time.
struct ParserState {
  INT_ type = 0;    // type of the entry being set; -4/-5 while list values are pending
  INT_ index = 0;   // the entry's index in its section
  INT_ entries = 0; // length of the list being read
  INT_ *int_vector = nullptr;
  double *double_vector = nullptr;
  INT_ vector_index = 0; // next position of a list given by its count
} g_parse;

bool pending()
{
  return g_parse.type == -4 || g_parse.type == -5;
}

void drop_list()
{
  ug_free(g_parse.int_vector);
  ug_free(g_parse.double_vector);
  g_parse.int_vector = nullptr;
  g_parse.double_vector = nullptr;
  g_parse.entries = 0;
  g_parse.type = 0;
  g_parse.vector_index = 0;
}

INT_ error_410()
{
  return ug_error(410, "error processing input parameters");
}

// A word as a message shows it: a long one cut, with an ellipsis.
std::string shown_word(const std::string &word)
{
  constexpr std::size_t longest = 64;
  return word.size() <= longest ? word : word.substr(0, longest - 3) + "...";
}

// True when nothing but blanks follows end.
bool only_blanks(const char *end)
{
  while (*end == ' ' || *end == '\t')
    ++end;
  return *end == '\0';
}

// One finite real number making up the whole text (trailing blanks allowed).
// A partial number ("1.5x") or a non-finite value ("nan", "inf") is unreadable:
// a comparison with NaN is always false, so it would slip past every bound.
bool read_double(const char *text, double *value)
{
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !only_blanks(end) || !std::isfinite(v))
    return false;
  *value = v;
  return true;
}

// The base a scalar integer text is read in: strtoll's own detection with
// base 0, after blanks and a sign: "0x" hexadecimal, a 0 followed by a digit
// octal ("0" alone is zero in any base), otherwise decimal.
int int_base(const char *text)
{
  while (*text == ' ' || *text == '\t')
    ++text;
  if (*text == '+' || *text == '-')
    ++text;
  if (text[0] != '0')
    return 10;
  if (text[1] == 'x' || text[1] == 'X')
    return 16;
  return text[1] >= '0' && text[1] <= '9' ? 8 : 10;
}

// One integer making up the whole text (trailing blanks allowed), saturated
// to the 32-bit range. With base 0 a leading "0x" is hexadecimal and a leading
// 0 octal, so "09000" (no octal number) and "1e6" or "5k" are unreadable
// rather than silently read as their first digits.
bool read_int(const char *text, int base, INT_ *value, bool whole = true)
{
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, base);
  if (end == text || (whole && !only_blanks(end)))
    return false;
  if (v > INT_MAX)
    v = INT_MAX;
  if (v < INT_MIN)
    v = INT_MIN;
  *value = static_cast<INT_>(v);
  return true;
}

// Why a text is not a real number.
std::string why_not_real(const char *text)
{
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  return end != text && only_blanks(end) && !std::isfinite(v) ? "not a finite number" : "not a number";
}

// Why a text is not an integer as read_int reads it with the given base.
std::string why_not_int(const char *text, int base)
{
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  if (end != text && only_blanks(end) && !std::isfinite(v))
    return "not a finite number";
  if (base == 0 && int_base(text) == 8 && end != text && only_blanks(end) && std::floor(v) == v)
    return "not an octal number (a leading 0 reads the digits after it as octal)";
  if (base == 0 && int_base(text) == 16)
    return "not a hexadecimal number";
  return "not an integer";
}

// Items of a list text up to the first empty one.
std::vector<std::string> list_items(const std::string &text)
{
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty())
      break;
    items.push_back(std::move(item));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return items;
}

template <class T> T *new_list(INT_ n)
{
  INT_ err = 0;
  T *a = static_cast<T *>(ug_malloc(&err, static_cast<std::size_t>(n) * sizeof(T)));
  if (!a)
    (void)ug_error(100409, "unable to allocate space for vector parameter");
  return a;
}

const char *nz(const char *s)
{
  return s ? s : "";
}

// A list word as the vector builders write it: values joined by commas, a
// single value followed by one.
template <class V> std::string list_word(INT_ n, const V *values, const char *format)
{
  std::string w;
  for (INT_ i = 0; i < n; ++i) {
    if (i)
      w += ',';
    w += ug_sprintf(format, values[i]);
  }
  if (n == 1)
    w += ',';
  return w;
}

// A word that cannot even be formed is reported like a vector that cannot
// grow.
template <class F> INT_ guard_word(F &&make_and_append)
{
  try {
    return make_and_append();
  } catch (const std::bad_alloc &) {
    return ug_error(100423, "unable to allocate required memory");
  }
}

INT_ append_word(const std::string &word, INT_ *argc, char ***argv)
{
  if (word.empty())
    return 0;
  const INT_ status = ug_add_new_arg(argv, word.c_str());
  if (status == 0)
    ++*argc;
  return status;
}

} // namespace

void ug_reset_param_parser()
{
  drop_list();
}

// ---------------------------------------------------------------------------
// Value texts
// ---------------------------------------------------------------------------

namespace
{

// An integer range as ug_get_int_range_from_string reads it; 410 with the
// reason in *why, not reported.
INT_ int_range(const char *text, INT_ *first, INT_ *last, std::string *why)
{
  const char *dash = std::strchr(text[0] ? text + 1 : text, '-');
  const std::string head =
      dash ? std::string(text, static_cast<std::size_t>(dash - text)) : std::string(text);
  const char *bad = nullptr;
  if (!read_int(head.c_str(), 10, first))
    bad = head.c_str();
  else if (!dash)
    *last = *first;
  else if (!read_int(dash + 1, 10, last))
    bad = dash + 1;
  if (!bad)
    return 0;
  *why = std::string("'") + text + "' is not an integer or a range of integers (a-b)";
  return 410;
}

} // namespace

INT_ ug_get_int_range_from_string(const char *text, INT_ *first, INT_ *last)
{
  std::string why;
  return int_range(text, first, last, &why) == 0 ? 0 : error_410();
}

namespace
{

// The conversion of ug_get_param_from_value; an unreadable text gives 410
// with the reason in *why, not reported (allocation failures are).
INT_ param_from_value(std::string *text_value, const char *value_text, INT_ *count, INT_ *int_value,
                      INT_ *type, INT_ **int_vector, double *double_value, double **double_vector,
                      std::string *why)
{
  const std::string text = nz(value_text);
  auto refuse = [why](std::string reason) {
    *why = std::move(reason);
    return INT_{410};
  };
  switch (*type) {
  case UG_PARAM_TYPE_TEXT:
  case UG_PARAM_TYPE_OPTION:
  case UG_PARAM_TYPE_OPTION_VALUE:
    *text_value = text;
    return 0;
  case UG_PARAM_TYPE_DOUBLE:
    return read_double(text.c_str(), double_value) ? 0 : refuse(why_not_real(text.c_str()));
  case UG_PARAM_TYPE_INT:
    return read_int(text.c_str(), 0, int_value) ? 0 : refuse(why_not_int(text.c_str(), 0));
  case UG_PARAM_TYPE_DOUBLE_LIST:
  case UG_PARAM_TYPE_INT_LIST: {
    const bool is_int = *type == UG_PARAM_TYPE_INT_LIST;
    const bool list_form =
        text.find(',') != std::string::npos || (is_int && text.find('-') != std::string::npos);
    if (list_form) {
      // First pass: read and count every item; second: fill an array of
      // exactly that many values.
      const std::vector<std::string> items = list_items(text);
      std::vector<double> dv;
      std::vector<std::pair<INT_, INT_>> ranges;
      long long total = 0;
      for (const std::string &item : items) {
        if (is_int) {
          INT_ a = 0, b = 0;
          if (INT_ status = int_range(item.c_str(), &a, &b, why))
            return status;
          if (b >= a)
            total += static_cast<long long>(b) - a + 1;
          if (total > UG_PARAM_MAX_LIST_LENGTH)
            return refuse(ug_sprintf("more than %i values", UG_PARAM_MAX_LIST_LENGTH));
          ranges.emplace_back(a, b);
        } else {
          double v = 0.0;
          if (!read_double(item.c_str(), &v))
            return refuse("item '" + item + "' is " + why_not_real(item.c_str()));
          dv.push_back(v);
          ++total;
        }
      }
      const INT_ n = static_cast<INT_>(total);
      if (n == 0)
        return -4;
      if (is_int) {
        INT_ *a = new_list<INT_>(n);
        if (!a)
          return 100409;
        INT_ j = 0;
        for (const auto &[first, last] : ranges)
          for (long long v = first; v <= last; ++v)
            a[j++] = static_cast<INT_>(v);
        ug_free(*int_vector);
        *int_vector = a;
      } else {
        double *a = new_list<double>(n);
        if (!a)
          return 100409;
        std::memcpy(a, dv.data(), dv.size() * sizeof(double));
        ug_free(*double_vector);
        *double_vector = a;
      }
      *count = n;
      return 0;
    }
    INT_ n = 0;
    // The count of a list announced by its length is read from the start of
    // the text ("2.5" announces two values of a real list).
    if (!read_int(text.c_str(), 10, &n, false) || n < 0 || n > UG_PARAM_MAX_LIST_LENGTH)
      return refuse(ug_sprintf("not a list (items joined by commas) or a count of values from 0 to %i",
                               UG_PARAM_MAX_LIST_LENGTH));
    if (n == 0)
      return -4;
    if (is_int) {
      INT_ *a = new_list<INT_>(n);
      if (!a)
        return 100409;
      ug_free(*int_vector);
      *int_vector = a;
    } else {
      double *a = new_list<double>(n);
      if (!a)
        return 100409;
      ug_free(*double_vector);
      *double_vector = a;
    }
    *count = n;
    *type = -*type;
    g_parse.vector_index = 0;
    return 0;
  }
  case -UG_PARAM_TYPE_DOUBLE_LIST: {
    double v = 0.0;
    if (!read_double(text.c_str(), &v)) {
      ug_free(*double_vector);
      *double_vector = nullptr;
      *type = UG_PARAM_TYPE_DOUBLE_LIST;
      return refuse(why_not_real(text.c_str()));
    }
    (*double_vector)[g_parse.vector_index++] = v;
    if (g_parse.vector_index >= *count)
      *type = UG_PARAM_TYPE_DOUBLE_LIST;
    return 0;
  }
  case -UG_PARAM_TYPE_INT_LIST: {
    INT_ a = 0, b = 0;
    INT_ status = int_range(text.c_str(), &a, &b, why);
    if (status == 0 && static_cast<long long>(b) - a + 1 > *count - g_parse.vector_index)
      status = refuse(ug_sprintf("more values than the %i announced", *count));
    if (status) {
      ug_free(*int_vector);
      *int_vector = nullptr;
      *type = UG_PARAM_TYPE_INT_LIST;
      return status;
    }
    for (long long v = a; v <= b; ++v)
      (*int_vector)[g_parse.vector_index++] = static_cast<INT_>(v);
    if (g_parse.vector_index >= *count)
      *type = UG_PARAM_TYPE_INT_LIST;
    return 0;
  }
  default:
    return -2;
  }
}

} // namespace

INT_ ug_get_param_from_value(std::string *text_value, const char *value_text, INT_ *count, INT_ *int_value,
                             INT_ *type, INT_ **int_vector, double *double_value, double **double_vector)
{
  try {
    std::string why;
    const INT_ status = param_from_value(text_value, value_text, count, int_value, type, int_vector,
                                         double_value, double_vector, &why);
    return status == 410 ? error_410() : status;
  } catch (const std::bad_alloc &) {
    return ug_error(100430, "unable to allocate space for string");
  }
}

// ---------------------------------------------------------------------------
// Building vectors
// ---------------------------------------------------------------------------

INT_ ug_add_new_arg(char ***argv, const char *text)
{
  if (!text || !*text)
    return 0;
  INT_ err = 0;
  if (std::strcmp(text, UG_ARGV_CREATE) == 0) {
    char **v = static_cast<char **>(ug_malloc(&err, 2 * sizeof(char *)));
    char *word0 = v ? static_cast<char *>(ug_malloc(&err, 1)) : nullptr;
    if (err) {
      ug_free(v);
      *argv = nullptr;
      return ug_error(100427, "unable to allocate required memory");
    }
    word0[0] = '\0';
    v[0] = word0;
    v[1] = nullptr;
    *argv = v;
    return 0;
  }
  std::size_t n = 0;
  if (*argv) {
    while ((*argv)[n])
      ++n;
  }
  char **v = static_cast<char **>(ug_realloc(&err, *argv, (n + 2) * sizeof(char *)));
  if (err)
    return ug_error(100423, "unable to allocate required memory");
  v[n] = nullptr;
  v[n + 1] = nullptr;
  *argv = v;
  const std::size_t len = std::strlen(text) + 1;
  char *word = static_cast<char *>(ug_malloc(&err, len));
  if (!word)
    return ug_error(100424, "unable to allocate required memory");
  std::memcpy(word, text, len);
  v[n] = word;
  return 0;
}

INT_ ug_add_flag_arg(const char *text, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(nz(text), argc, argv); });
}

INT_ ug_add_char_arg(const char *text, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(nz(text), argc, argv); });
}

INT_ ug_add_int_arg(INT_ value, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(ug_sprintf("%i", value), argc, argv); });
}

INT_ ug_add_double_arg(double value, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(ug_sprintf("%.15g", value), argc, argv); });
}

INT_ ug_add_int_vector_arg(INT_ n, const INT_ *values, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(list_word(n, values, "%i"), argc, argv); });
}

INT_ ug_add_double_vector_arg(INT_ n, const double *values, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(list_word(n, values, "%.15g"), argc, argv); });
}

INT_ ug_add_flag_param_arg(const char *name, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(nz(name), argc, argv); });
}

INT_ ug_add_char_param_arg(const char *name, const char *text, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(ug_sprintf("%s=%s", nz(name), nz(text)), argc, argv); });
}

INT_ ug_add_int_param_arg(const char *name, INT_ value, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(ug_sprintf("%s=%i", nz(name), value), argc, argv); });
}

INT_ ug_add_double_param_arg(const char *name, double value, INT_ *argc, char ***argv)
{
  return guard_word([&] { return append_word(ug_sprintf("%s=%.15g", nz(name), value), argc, argv); });
}

INT_ ug_add_int_vector_param_arg(const char *name, INT_ n, const INT_ *values, INT_ *argc, char ***argv)
{
  if (n <= 0)
    return 0;
  return guard_word(
      [&] { return append_word(std::string(nz(name)) + "=" + list_word(n, values, "%i"), argc, argv); });
}

INT_ ug_add_double_vector_param_arg(const char *name, INT_ n, const double *values, INT_ *argc, char ***argv)
{
  if (n <= 0)
    return 0;
  return guard_word(
      [&] { return append_word(std::string(nz(name)) + "=" + list_word(n, values, "%.15g"), argc, argv); });
}

INT_ ug_add_list_arg(const char *text, INT_ *argc, char ***argv)
{
  INT_ status = 0;
  if (*argc == 0) {
    status = ug_add_new_arg(argv, UG_ARGV_CREATE);
    if (status)
      return status;
    *argc = 1;
  }
  if (!text)
    return status;
  // The vector grows once for all the words (appending them one by one
  // would count and copy it for every word); then each word is copied in.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  try {
    const std::string_view t = text;
    for (std::size_t start = t.find_first_not_of(' '); start != std::string_view::npos;) {
      std::size_t end = t.find(' ', start);
      if (end == std::string_view::npos)
        end = t.size();
      words.emplace_back(start, end - start);
      start = t.find_first_not_of(' ', end);
    }
  } catch (const std::bad_alloc &) {
    return ug_error(100423, "unable to allocate required memory");
  }
  if (words.empty())
    return 0;
  std::size_t n = 0;
  if (*argv) {
    while ((*argv)[n])
      ++n;
  }
  INT_ err = 0;
  char **v = static_cast<char **>(ug_realloc(&err, *argv, (n + words.size() + 1) * sizeof(char *)));
  if (err)
    return ug_error(100423, "unable to allocate required memory");
  std::fill(v + n, v + n + words.size() + 1, nullptr);
  *argv = v;
  for (const auto &[start, len] : words) {
    char *word = static_cast<char *>(ug_malloc(&err, len + 1));
    if (!word)
      return ug_error(100424, "unable to allocate required memory");
    std::memcpy(word, text + start, len);
    word[len] = '\0';
    v[n++] = word;
    ++*argc;
  }
  return 0;
}

void ug_free_argv(char **argv)
{
  if (!argv)
    return;
  for (char **w = argv; *w; ++w)
    ug_free(*w);
  ug_free(argv);
}

// ---------------------------------------------------------------------------
// Applying words
// ---------------------------------------------------------------------------

INT_ ug_get_param_name_from_string(const char *text, std::string *name, std::string *value)
{
  const std::string t = nz(text);
  if (t.find('#') != std::string::npos)
    return -1;
  const char *blanks = " \t\n\r";
  std::vector<std::string> words;
  std::size_t start = 0;
  while (words.size() < 2) {
    start = t.find_first_not_of(blanks, start);
    if (start == std::string::npos)
      break;
    std::size_t end = t.find_first_of(blanks, start);
    if (end == std::string::npos)
      end = t.size();
    words.push_back(t.substr(start, end - start));
    start = end;
  }
  if (words.empty())
    return -1;
  if (words.size() == 2) {
    *name = words[0];
    *value = words[1];
    return 0;
  }
  const std::string &w = words[0];
  const std::size_t eq = w.find('=');
  if (eq == std::string::npos) {
    *name = w;
    value->clear();
    return -4;
  }
  if (eq == 0)
    return -2;
  *name = w.substr(0, eq);
  *value = w.substr(eq + 1);
  return value->empty() ? -5 : 0;
}

namespace
{

// Finds the entry a name addresses: text section first, then real, then
// integer. Gives its type (1 text, 6 option, 7 option taking a value, 2 real,
// 4 real list, 3 integer, 5 integer list) and index, or false.
bool lookup(const char *name, UG_Param_Struct *p, INT_ *type, INT_ *index)
{
  std::string text;
  INT_ i = ug_get_char_param_(name, text, p);
  if (i >= 0) {
    const INT_ kind = p->Char_Param_Kind[i];
    *type = kind == UG_PARAM_OPTION         ? UG_PARAM_TYPE_OPTION
            : kind == UG_PARAM_OPTION_VALUE ? UG_PARAM_TYPE_OPTION_VALUE
                                            : UG_PARAM_TYPE_TEXT;
    *index = i;
    return true;
  }
  INT_ length = 0;
  double d = 0.0;
  double *dv = nullptr;
  i = ug_get_double_param_(name, &d, p);
  if (i >= 0 || i == -3) {
    *type = i >= 0 ? UG_PARAM_TYPE_DOUBLE : UG_PARAM_TYPE_DOUBLE_LIST;
    *index = i >= 0 ? i : ug_get_double_param_vector_(name, &length, &dv, p);
    return *index >= 0;
  }
  INT_ n = 0;
  INT_ *iv = nullptr;
  i = ug_get_int_param_(name, &n, p);
  if (i >= 0 || i == -3) {
    *type = i >= 0 ? UG_PARAM_TYPE_INT : UG_PARAM_TYPE_INT_LIST;
    *index = i >= 0 ? i : ug_get_int_param_vector_(name, &length, &iv, p);
    return *index >= 0;
  }
  return false;
}

// Stores a converted value of the entry being set (g_parse) and, with the
// append flag, appends name and value to the vector.
INT_ apply_value(const std::string &name, const std::string &text, INT_ int_value, double double_value,
                 char ***argv, INT_ *argc, INT_ report_flag, INT_ append_flag, INT_ set_flag,
                 UG_Param_Struct *p)
{
  const INT_ i = g_parse.index;
  INT_ status = 0;
  switch (g_parse.type) {
  case UG_PARAM_TYPE_TEXT:
    if (set_flag)
      ug_set_char_param_(i, p->Char_Param_Level[i] != 0 ? report_flag : 0, text.c_str(), p);
    if (append_flag && (status = ug_add_flag_arg(name.c_str(), argc, argv)) == 0)
      status = ug_add_char_arg(text.c_str(), argc, argv);
    break;
  case UG_PARAM_TYPE_DOUBLE:
    if (set_flag)
      ug_set_double_param_(i, p->Double_Param_Level[i] != 0 ? report_flag : 0, double_value, p);
    if (append_flag && (status = ug_add_flag_arg(name.c_str(), argc, argv)) == 0)
      status = ug_add_double_arg(double_value, argc, argv);
    break;
  case UG_PARAM_TYPE_INT:
    if (set_flag)
      ug_set_int_param_(i, p->Int_Param_Level[i] != 0 ? report_flag : 0, int_value, p);
    if (append_flag && (status = ug_add_flag_arg(name.c_str(), argc, argv)) == 0)
      status = ug_add_int_arg(int_value, argc, argv);
    break;
  case UG_PARAM_TYPE_DOUBLE_LIST:
    if (set_flag)
      status = ug_set_double_param_vector_(i, p->Double_Param_Level[i] != 0 ? report_flag : 0,
                                           g_parse.entries, g_parse.double_vector, p);
    if (status == 0 && append_flag && (status = ug_add_flag_arg(name.c_str(), argc, argv)) == 0)
      status = ug_add_double_vector_arg(g_parse.entries, g_parse.double_vector, argc, argv);
    break;
  case UG_PARAM_TYPE_INT_LIST:
    if (set_flag)
      status = ug_set_int_param_vector_(i, p->Int_Param_Level[i] != 0 ? report_flag : 0, g_parse.entries,
                                        g_parse.int_vector, p);
    if (status == 0 && append_flag && (status = ug_add_flag_arg(name.c_str(), argc, argv)) == 0)
      status = ug_add_int_vector_arg(g_parse.entries, g_parse.int_vector, argc, argv);
    break;
  default:
    break; // a list whose values are still to come
  }
  return status;
}

} // namespace

namespace
{

// A real as short as it can be written and still read back as itself.
std::string shortest_real(double v)
{
  std::string text = ug_sprintf("%.15g", v);
  return std::strtod(text.c_str(), nullptr) == v ? text : ug_sprintf("%.17g", v);
}

// A real, or an item of a real list, written in hexadecimal ("0x1p-2") is
// said as the value it became, as integers in another base are: the word is
// taken, but it may not be what was meant. type_before: the entry's type
// before the value was converted (a list given by its count takes its
// values one word at a time).
void note_hexadecimal_reals(INT_ type_before, const std::string &value, const std::string &written,
                            const std::string &name, double double_value, UG_Param_Struct *p)
{
  const bool hex = int_base(value.c_str()) == 16;
  std::string shown;
  if (type_before == UG_PARAM_TYPE_DOUBLE && g_parse.type == UG_PARAM_TYPE_DOUBLE && hex) {
    shown = shortest_real(double_value);
  } else if (type_before == -UG_PARAM_TYPE_DOUBLE_LIST && hex && g_parse.vector_index >= 1) {
    shown = shortest_real(g_parse.double_vector[g_parse.vector_index - 1]);
  } else if (type_before == UG_PARAM_TYPE_DOUBLE_LIST && g_parse.type == UG_PARAM_TYPE_DOUBLE_LIST) {
    const std::vector<std::string> items = list_items(value);
    if (std::none_of(items.begin(), items.end(),
                     [](const std::string &item) { return int_base(item.c_str()) == 16; }))
      return;
    for (INT_ i = 0; i < g_parse.entries; ++i)
      shown += (i ? "," : "") + shortest_real(g_parse.double_vector[i]);
  } else {
    return;
  }
  if (p->Double_Param_Level[g_parse.index] != 0)
    ug_message(ug_sprintf("UG PARAM : word '%s' is read as hexadecimal: %s = %s", shown_word(written).c_str(),
                          name.c_str(), shown.c_str()));
}

INT_ param_from_string(char ***argv, std::string *expansion, std::string *name, const char *word,
                       const char *next_word, INT_ *argc, INT_ report_flag, INT_ *expansion_state,
                       INT_ append_flag, INT_ set_flag, UG_Param_Struct *p)
{
  word = nz(word);
  next_word = nz(next_word);

  if (std::strcmp(word, "RESET") == 0) {
    const bool was_pending = pending();
    drop_list();
    if (was_pending)
      return ug_error(409, "error processing input parameters");
    return 0;
  }

  if (!p)
    return -3;
  if (!pending())
    g_parse.type = 0;

  std::string text = word;
  bool value_from_next = false;
  if (!std::strchr(word, '=') && *next_word && !pending()) {
    text += ' ';
    text += next_word;
    value_from_next = true;
  }

  std::string word_name, value;
  INT_ result = ug_get_param_name_from_string(text.c_str(), &word_name, &value);
  if (result == -4 && pending()) {
    value = word;
    result = 0;
  }
  if (result == -4)
    word_name = word;

  if (result == 0 || result == -4 || result == -5) {
    if (!pending()) {
      *name = word_name;
      if (!lookup(word_name.c_str(), p, &g_parse.type, &g_parse.index)) {
        g_parse.type = 0;
        result = -3;
      }
    }
    if (g_parse.type == UG_PARAM_TYPE_OPTION && (result == -4 || result == -5))
      result = 0;
    if (result == 0) {
      std::string text_value;
      INT_ int_value = 0;
      double double_value = 0.0;
      std::string why;
      const INT_ type_before = g_parse.type;
      result = param_from_value(&text_value, value.c_str(), &g_parse.entries, &int_value, &g_parse.type,
                                &g_parse.int_vector, &double_value, &g_parse.double_vector, &why);
      const std::string written = value_from_next ? std::string(word) + " " + next_word : std::string(word);
      if (result == 410) {
        (void)error_410();
        ug_error_message("*** word '" + shown_word(written) + "': " + why + " ***");
      }
      // A number read in another base than the decimal one its digits
      // suggest is said, as the value it became.
      if (result == 0 && g_parse.type == UG_PARAM_TYPE_INT && set_flag && report_flag > 0 &&
          p->Int_Param_Level[g_parse.index] != 0 && int_base(value.c_str()) != 10)
        ug_message(ug_sprintf("UG PARAM : word '%s' is read as %s: %s = %i", shown_word(written).c_str(),
                              int_base(value.c_str()) == 8 ? "octal" : "hexadecimal", name->c_str(),
                              int_value));
      if (result == 0 && set_flag && report_flag > 0)
        note_hexadecimal_reals(type_before, value, written, *name, double_value, p);
      if (result == 0) {
        if (g_parse.type == UG_PARAM_TYPE_OPTION || g_parse.type == UG_PARAM_TYPE_OPTION_VALUE) {
          if (*expansion_state != 0) {
            result = ug_error(411, "error processing input parameters");
          } else if (g_parse.type == UG_PARAM_TYPE_OPTION) {
            *expansion_state = 2;
            *expansion = p->Char_Param_Def[g_parse.index];
            value_from_next = false;
          } else {
            *expansion_state = 3;
            *expansion = p->Char_Param_Def[g_parse.index] + text_value;
          }
        } else {
          result = apply_value(*name, text_value, int_value, double_value, argv, argc, report_flag,
                               append_flag, set_flag, p);
        }
      }
    }
    if (!pending())
      drop_list();
    if (result == 0 && value_from_next)
      result = -6;
  }
  return result;
}

} // namespace

INT_ ug_set_param_from_string(char ***argv, std::string *expansion, std::string *name, const char *word,
                              const char *next_word, INT_ *argc, INT_ report_flag, INT_ *expansion_state,
                              INT_ append_flag, INT_ set_flag, UG_Param_Struct *p)
{
  try {
    return param_from_string(argv, expansion, name, word, next_word, argc, report_flag, expansion_state,
                             append_flag, set_flag, p);
  } catch (const std::bad_alloc &) {
    return ug_error(100437, "unable to allocate space for temporary string");
  }
}

namespace
{

INT_ params_from_arg(char **argv, INT_ argc, INT_ ignore_flag, INT_ report_flag, UG_Param_Struct *p)
{
  if (!p || argc < 2)
    return 0;
  if (report_flag > 0) {
    ug_message(" ");
    ug_message("UG PARAM : SETTING INPUT PARAMETERS FROM ARGUMENT VECTOR");
    ug_message(" ");
  }

  // Lines for words that are reported and passed over; formed in 81
  // characters like every report line.
  auto error_line = [](const char *format, const std::string &what) {
    ug_error_message(ug_sprintf(format, what.c_str()).substr(0, 80));
  };

  INT_ status = 0;
  INT_ errors = 0;
  std::string expansion, name, work;
  char **no_argv = nullptr;
  INT_ no_argc = 0;

  for (INT_ pos = 1; pos < argc && status == 0; ++pos) {
    expansion.clear();
    INT_ state = 0;
    INT_ taken = 0;
    do {
      std::string word, next;
      if (state == 0) {
        word = nz(argv[pos]);
        if (pos + 1 < argc)
          next = nz(argv[pos + 1]);
      } else {
        // During an expansion the words come from its string of settings,
        // one blank-separated piece per step, without a following word.
        if (taken == 0)
          work = expansion;
        const std::size_t blank = work.find(' ');
        word = work.substr(0, blank);
        work = blank == std::string::npos ? std::string() : work.substr(blank + 1);
        ++taken;
      }
      if (word.empty()) {
        state = 0;
        break;
      }
      const INT_ state_before = state;
      INT_ result = ug_set_param_from_string(&no_argv, &expansion, &name, word.c_str(), next.c_str(),
                                             &no_argc, report_flag, &state, 0, 1, p);
      if (ignore_flag) {
        result = 0;
      } else {
        if (result == -6) {
          if (state_before == 0 || (state == 3 && taken == 0))
            ++pos;
          result = 0;
        } else if (result == -2) {
          error_line("UG PARAM : %-28s= UNREADABLE PARAMETER STRING", word);
        } else if (result == -3) {
          error_line("UG PARAM : %-28s= UNKNOWN PARAMETER NAME", name);
        } else if (result == -4 || result == -5) {
          error_line("UG PARAM : %-28s= PARAMETER VALUE MISSING", name);
        }
        if (result < -1)
          ++errors;
        if (result < 0)
          result = 0;
      }
      status = result;
    } while (status == 0 && state != 0);
  }

  if (status == 0 && errors > 0) {
    ug_error_message(ug_error_text(UG_Error_Shape::tight, 434, "error in input parameters"));
    status = 434;
  }
  return status;
}

} // namespace

INT_ ug_set_params_from_arg(char **argv, INT_ argc, INT_ ignore_flag, INT_ report_flag, UG_Param_Struct *p)
{
  try {
    return params_from_arg(argv, argc, ignore_flag, report_flag, p);
  } catch (const std::bad_alloc &) {
    return ug_error(100446, "unable to allocate space for temporary strings");
  }
}

INT_ ug_end_params_from_arg(UG_Param_Struct *p)
{
  if (!pending())
    return 0;
  std::string name = "list";
  const INT_ i = g_parse.index;
  if (p && g_parse.type == -4 && i >= 0 && i < p->Number_of_Double_Params)
    name = p->Double_Param_Name[i];
  else if (p && g_parse.type == -5 && i >= 0 && i < p->Number_of_Int_Params)
    name = p->Int_Param_Name[i];
  drop_list();
  ug_error_message(ug_sprintf("UG PARAM : %-28s= PARAMETER VALUE MISSING", name.c_str()).substr(0, 80));
  ug_error_message(ug_error_text(UG_Error_Shape::tight, 434, "error in input parameters"));
  return 434;
}
