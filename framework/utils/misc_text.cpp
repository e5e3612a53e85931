// Splitting and converting the framework's JSON-like text values.
//
// The notation is loose: lists are recognised by their first and last
// characters, commas split at the top level only where a rule says so, and
// quotes protect only where a rule says so. Each function follows its own
// rule exactly, because plug-ins and users rely on how odd texts are read
// (a comma inside a quoted dictionary value ends it, for example).
#include "aim_internal.h"
#include "misc_utils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

using namespace aimutil;

namespace
{

// Turns loosely written bracketed text into numbers, strings, tuples and dictionary values, with a
// few helpers for case, formatting and lookup. The parsers scan the text by index, and copy_range
// or unquote_range turns each range found into a new string, so their input is left unchanged. The
// units functions chain these steps: split a tuple, parse its first element, then let aim_convert
// rescale the numbers in place using the second. No state is kept between calls. Arrays and
// strings handed out belong to the caller, and a string array goes back through string_freeArray
// with the count that came with it.
#define MISC_STATUS(ctx, status) aim_status(ctx, status, "miscUtils", __LINE__, __func__, 0)

// A new text holding text[begin, end).
char *copy_range(const char *text, size_t begin, size_t end)
{
  auto *out = static_cast<char *>(GX_alloc(end - begin + 1));
  if (!out)
    return nullptr;
  std::memcpy(out, text + begin, end - begin);
  out[end - begin] = '\0';
  return out;
}

// string_removeQuotation on text[begin, end).
char *unquote_range(const char *text, size_t begin, size_t end)
{
  size_t first = begin;
  while (first < end && text[first] == ' ')
    ++first;
  // A lone quote is its own first and last character: it is copied as is.
  if (end >= 2 && first + 1 < end && (text[first] == '"' || text[first] == '\'') &&
      (text[end - 1] == '"' || text[end - 1] == '\''))
    return copy_range(text, first + 1, end - 1);
  return copy_range(text, begin, end);
}

// A single character can't be both brackets, so a text that passes has at least two characters.
bool is_list(const char *text, size_t len)
{
  return len >= 1 && text[0] == '[' && text[len - 1] == ']';
}

// The primary template has no body, so instantiating the parsers for a type other than double or
// int fails to compile.
template <class T> struct Number;
template <> struct Number<double> {
  static constexpr const char *name = "double";
  static bool convert(const char *text, double *value)
  {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // Only the start of the text has to be a number, as strtod stops at the first character it
    // can't use: "2.5mm" converts to 2.5. Text without a leading number fails and leaves *value as
    // it was.
    if (end == text)
      return false;
    *value = v;
    return true;
  }
};
template <> struct Number<int> {
  static constexpr const char *name = "integer";
  static bool convert(const char *text, int *value)
  {
    char *end = nullptr;
    // Base 10 reading stops at a decimal point, so "3.7" becomes 3 rather than an error.
    const long v = std::strtol(text, &end, 10);
    if (end == text)
      return false;
    *value = static_cast<int>(v);
    return true;
  }
};

// Fixed-size list of reals or integers (all n entries zeroed first).
template <class T> int to_fixed_array(const char *text, int size, T *values, const char *func)
{
  if (!text || (size > 0 && !values))
    return -307;
  for (int i = 0; i < size; ++i)
    values[i] = 0;
  const size_t len = std::strlen(text);
  if (!is_list(text, len)) {
    std::printf("Error (%s): incoming string should be bounded by '[' and ']' and comma separated\n", func);
    return -311;
  }
  int m = 0;
  size_t start = 1;
  // The scan includes the closing bracket, which ends the last value just as a comma ends the
  // others. Brackets inside the list end values too, so nesting isn't understood here.
  for (size_t i = 1; i < len; ++i) {
    if (text[i] != ',' && text[i] != ']')
      continue;
    const size_t begin = start;
    start = i + 1;
    // An empty element takes no entry: "[1,,2]" with size 3 stores 1, 2, 0 and is then reported as
    // too short.
    if (i == begin)
      continue;
    if (m >= size) {
      if constexpr (std::is_same_v<T, double>)
        std::printf(
            "Warning (%s): Array size mismatch - to many values found (arraySize = %d, found = %d)!\n", func,
            size, m + 1);
      else
        std::printf("Warning (%s): Array size mismatch - to many values found!!\n", func);
      return -324;
    }
    gx_unique_ptr<char> piece(copy_range(text, begin, i));
    if (!piece) {
      for (int k = m; k < size; ++k)
        values[k] = 0;
      std::printf("%s: MALLOC error!\n", func);
      return -4;
    }
    if (!Number<T>::convert(piece.get(), &values[m])) {
      std::printf("Error: Cannot convert '%s' to %s!\n", piece.get(), Number<T>::name);
      return -311;
    }
    ++m;
  }
  if (m < size) {
    std::printf("Warning (%s): Array size mismatch - remaining values will be 0\n", func);
    // A short list is accepted for reals, with a warning and zeros at the end, but integers return
    // -324 even though the values found have been stored.
    if constexpr (!std::is_same_v<T, double>)
      return -324;
  }
  return 0;
}

// Growable list of reals or integers; any text that is not a list is one value.
template <class T> int to_dynamic_array(const char *text, int *count, T **values, const char *func)
{
  if (!count || !values)
    return -307;
  *count = 0;
  *values = nullptr;
  if (!text)
    return -311;
  const size_t len = std::strlen(text);
  // One bracket at either end is enough here, unlike in is_list: "[1,2" is read as two values.
  // Text with neither bracket goes whole to the number conversion, so "1,2" yields the single
  // value 1.
  const bool list = len >= 1 && (text[0] == '[' || text[len - 1] == ']');
  int n = 1;
  if (list)
    for (size_t i = 0; i < len; ++i)
      n += text[i] == ',';
  gx_unique_ptr<T> array(static_cast<T *>(GX_alloc(sizeof(T) * static_cast<size_t>(n))));
  if (!array) {
    std::printf("%s: MALLOC error!\n", func);
    return -4;
  }
  for (int i = 0; i < n; ++i)
    array.get()[i] = 0;
  if (!list) {
    if (!Number<T>::convert(text, array.get()))
      return -311;
  } else {
    int m = 0;
    size_t start = text[0] == '[' ? 1 : 0;
    // The end of the text closes the last value when no "]" does.
    for (size_t i = start; i <= len; ++i) {
      if (i < len && text[i] != ',' && text[i] != ']')
        continue;
      const size_t begin = start;
      start = i + 1;
      if (i == begin)
        continue;
      // Inner closing brackets also end values but were not counted when the array was sized:
      // "[1]2]" has room for one value and would write a second.
      if (m >= n)
        return -324;
      gx_unique_ptr<char> piece(copy_range(text, begin, i));
      if (!piece) {
        std::printf("%s: MALLOC error!\n", func);
        return -4;
      }
      if (!Number<T>::convert(piece.get(), &array.get()[m]))
        return -311;
      ++m;
      if (i < len && text[i] == ']' && i + 1 == len)
        break;
    }
  }
  *count = n;
  *values = array.release();
  return 0;
}

// Splits a "[number(s), units]" tuple; 0 with two elements, else -311 reported.
int units_tuple(void *aimInfo, const char *text, char ***elements, const char *func)
{
  int n = 0;
  int status = json_parseTuple(text, &n, elements);
  if (status != 0) {
    aim_status(aimInfo, status, "miscUtils", __LINE__, func, 0);
    return status;
  }
  // Two slots alone are not enough, since a skipped empty element leaves a null: "[1,]" has a
  // count of 2 but no units.
  if (n != 2 || !(*elements)[0] || !(*elements)[1]) {
    aim_message(aimInfo, AIM_ERROR, 0, "miscUtils", __LINE__, func,
                "Expected tuple with number and units: %s", text);
    (void)string_freeArray(n, elements);
    return -311;
  }
  return 0;
}

} // namespace

extern "C" {

char *string_removeQuotation(const char *text)
{
  if (!text)
    return nullptr;
  char *out = unquote_range(text, 0, std::strlen(text));
  if (!out)
    std::printf("Memory allocation error in string_removeQuotation\n");
  return out;
}

// The count must be the one returned with the array, as every slot up to it is passed to GX_free,
// null ones included. The caller's pointer is cleared, so a second call does nothing.
int string_freeArray(int count, char ***array)
{
  if (!array || !*array)
    return 0;
  for (int i = 0; i < count; ++i)
    GX_free((*array)[i]);
  GX_free(*array);
  *array = nullptr;
  return 0;
}

// Text that is not a list becomes a tuple of one element, with its quotes removed. Elements keep
// their inner brackets, so "[[1,2], ft]" gives "[1,2]" and "ft", which can be parsed again. Quotes
// don't protect a comma here.
int json_parseTuple(const char *text, int *count, char ***elements)
{
  if (!count || !elements)
    return -307;
  *count = 0;
  *elements = nullptr;
  if (!text)
    return -311;
  const size_t len = std::strlen(text);
  if (!is_list(text, len) || len < 2) {
    auto **one = static_cast<char **>(GX_alloc(sizeof(char *)));
    if (!one)
      return -4;
    one[0] = string_removeQuotation(text);
    if (!one[0]) {
      GX_free(one);
      return -4;
    }
    *count = 1;
    *elements = one;
    return 0;
  }
  // Inside-ness is a flag per bracket kind, not a depth.
  int n = 1;
  // Since a flag can't count levels, the first closing bracket ends the protection: in
  // "[[1,[2],3],m]" the comma before 3 splits, giving three elements. The second pass must apply
  // the same rule, or the slots would not match the count.
  bool bracket = false, paren = false;
  for (size_t i = 1; i + 1 < len; ++i) {
    const char c = text[i];
    if (c == '[')
      bracket = true;
    else if (c == ']')
      bracket = false;
    else if (c == '(')
      paren = true;
    else if (c == ')')
      paren = false;
    else if (c == ',' && !bracket && !paren)
      ++n;
  }
  auto **array = static_cast<char **>(GX_alloc(sizeof(char *) * static_cast<size_t>(n)));
  if (!array)
    return -4;
  for (int i = 0; i < n; ++i)
    array[i] = nullptr; // slots of skipped empty elements stay null
  int m = 0;
  size_t start = 1;
  bracket = paren = false;
  for (size_t i = 1; i < len; ++i) {
    const char c = text[i];
    const bool last = i + 1 == len;
    if (!last) {
      if (c == '[')
        bracket = true;
      else if (c == ']')
        bracket = false;
      else if (c == '(')
        paren = true;
      else if (c == ')')
        paren = false;
    }
    // The last character closes the final element whatever the flags say, so an unclosed inner
    // bracket doesn't lose it.
    if (!last && !(c == ',' && !bracket && !paren))
      continue;
    if (i > start) {
      if (m >= n) {
        (void)string_freeArray(n, &array);
        return -324;
      }
      array[m] = unquote_range(text, start, i);
      if (!array[m]) {
        (void)string_freeArray(n, &array);
        return -4;
      }
      ++m;
    }
    start = i + 1;
    while (start < len && text[start] == ' ')
      ++start;
    // The loop's own increment then lands on start, the first character after the skipped blanks,
    // so a bracket opening the next element is still seen by the flags.
    i = start - 1;
  }
  *count = n;
  *elements = array;
  return 0;
}

// The first place where the quoted key is directly followed by a colon wins, at any nesting level,
// so an inner dictionary can answer for an outer one. The value is copied raw: a string keeps its
// quotes, and just one blank after the colon is dropped. The caller owns the copy.
int search_jsonDictionary(const char *text, const char *key, char **value)
{
  if (!value)
    return -307;
  *value = nullptr;
  if (!text || !key)
    return -307;
  // Quotes, colon and terminator take four bytes, which leaves 251 for the key.
  char pattern[255];
  const int n = std::snprintf(pattern, sizeof pattern, "\"%s\":", key);
  if (n < 0 || static_cast<size_t>(n) >= sizeof pattern)
    return -303; // a key that does not fit the pattern is never matched in part
  const char *found = std::strstr(text, pattern);
  if (!found)
    return -303;
  const char *begin = found + n;
  if (*begin == ' ')
    ++begin;
  const char *end = begin;
  if (*begin == '{' || *begin == '[') {
    // Braces and brackets share one counter, so a nested value is taken whole: for key a in {"a":
    // [1, {"b": 2}], "c": 3} the copy is [1, {"b": 2}]. If the brackets never balance, it runs to
    // the end of the text.
    int depth = 0;
    for (; *end; ++end) {
      if (*end == '{' || *end == '[')
        ++depth;
      else if ((*end == '}' || *end == ']') && --depth == 0) {
        ++end;
        break;
      }
    }
  } else {
    while (*end && *end != ',' && *end != '}')
      ++end;
  }
  if (end == begin)
    return -303;
  *value = copy_range(begin, 0, static_cast<size_t>(end - begin));
  return *value ? 0 : -4;
}

int string_toDouble(const char *text, double *value)
{
  if (!text || !value)
    return -307;
  return Number<double>::convert(text, value) ? 0 : -311;
}

int string_toInteger(const char *text, int *value)
{
  if (!text || !value)
    return -307;
  return Number<int>::convert(text, value) ? 0 : -311;
}

// Only the first character decides, so "true", "T" and "1" all give 1. Empty text is reported as
// unrecognized, and *value is then left alone.
int string_toBoolean(const char *text, int *value)
{
  if (!text || !value)
    return -311;
  switch (text[0]) {
  case '0':
  case 'F':
  case 'f':
    *value = 0;
    return 0;
  case '1':
  case 'T':
  case 't':
    *value = 1;
    return 0;
  default:
    std::printf("Error: Unrecognized boolean string - %s\n", text);
    return -311;
  }
}

int string_toDoubleArray(const char *text, int size, double *values)
{
  return to_fixed_array<double>(text, size, values, "string_toDoubleArray");
}

int string_toIntegerArray(const char *text, int size, int *values)
{
  return to_fixed_array<int>(text, size, values, "string_toIntegerArray");
}

int string_toDoubleDynamicArray(const char *text, int *count, double **values)
{
  return to_dynamic_array<double>(text, count, values, "string_toDoubleDynamicArray");
}

int string_toIntegerDynamicArray(const char *text, int *count, int **values)
{
  return to_dynamic_array<int>(text, count, values, "string_toIntegerDynamicArray");
}

// The raw number is written to *value before aim_convert works on it in place, so after a failure
// the previous content can't be relied on.
int string_toDoubleUnits(void *aimInfo, const char *text, const char *units, double *value)
{
  if (!value)
    return -307;
  char **elements = nullptr;
  int status = units_tuple(aimInfo, text, &elements, __func__);
  if (status != 0)
    return status;
  status = string_toDouble(elements[0], value);
  if (status == 0)
    status = aim_convert(aimInfo, 1, elements[1], value, units, value);
  if (status != 0)
    MISC_STATUS(aimInfo, status);
  (void)string_freeArray(2, &elements);
  return status;
}

int string_toDoubleArrayUnits(void *aimInfo, const char *text, const char *units, int size, double *values)
{
  char **elements = nullptr;
  int status = units_tuple(aimInfo, text, &elements, __func__);
  if (status != 0)
    return status;
  status = string_toDoubleArray(elements[0], size, values);
  // All size entries are converted, including zeros that filled up a short list, because the real
  // parser returns 0 in that case.
  if (status == 0)
    status = aim_convert(aimInfo, size, elements[1], values, units, values);
  if (status != 0)
    MISC_STATUS(aimInfo, status);
  (void)string_freeArray(2, &elements);
  return status;
}

int string_toDoubleDynamicArrayUnits(void *aimInfo, const char *text, const char *units, int *count,
                                     double **values)
{
  if (!count || !values)
    return -307;
  *count = 0;
  *values = nullptr;
  char **elements = nullptr;
  int status = units_tuple(aimInfo, text, &elements, __func__);
  if (status != 0)
    return status;
  status = string_toDoubleDynamicArray(elements[0], count, values);
  if (status == 0)
    status = aim_convert(aimInfo, *count, elements[1], *values, units, *values);
  // If parsing worked but the conversion failed, an array already exists. It is released and the
  // outputs are reset, so that no unconverted numbers reach the caller.
  if (status != 0) {
    MISC_STATUS(aimInfo, status);
    GX_free(*values);
    *values = nullptr;
    *count = 0;
  }
  (void)string_freeArray(2, &elements);
  return status;
}

// Pointers already in values are overwritten without being freed. After success, entries beyond
// the strings found are null and the rest belong to the caller. Blanks are kept, so "[a, b]" gives
// "a" and " b".
int string_toStringArray(const char *text, int size, char **values)
{
  if (!text || (size > 0 && !values))
    return -307;
  for (int i = 0; i < size; ++i)
    values[i] = nullptr;
  const size_t len = std::strlen(text);
  if (!is_list(text, len)) {
    std::printf("Error (string_toStringArray): incoming string should be bounded by '[' and ']' and comma "
                "separated\n");
    return -311;
  }
  // This frees every slot, not just the filled ones, and so depends on all of them having been set
  // to null at the start.
  auto release = [&](int status) {
    for (int i = 0; i < size; ++i) {
      GX_free(values[i]);
      values[i] = nullptr;
    }
    return status;
  };
  int m = 0;
  bool quoted = false;
  size_t start = 1;
  for (size_t i = 1; i < len; ++i) {
    const char c = text[i];
    if (c == '"')
      quoted = !quoted;
    // Outside double quotes a closing bracket splits as a comma does. The last character always
    // ends the scan's final piece, even when a quote was left open.
    if (i + 1 < len && (quoted || (c != ',' && c != ']')))
      continue;
    if (i > start) {
      if (m >= size)
        return release(-324);
      values[m] = unquote_range(text, start, i);
      if (!values[m])
        return release(-4);
      ++m;
    }
    start = i + 1;
  }
  return 0;
}

// Unlike string_toStringArray, nested lists and dictionaries stay whole and blanks before each
// element are dropped: [a, {"x":1,"y":2}, "b,c"] gives three strings. Empty elements still count
// but leave nulls at the end, so "[a,,b]" returns 3 with a, b, null, and "[]" returns 1 with a
// null.
int string_toStringDynamicArray(const char *text, int *count, char ***values)
{
  if (!count || !values)
    return -307;
  *count = 0;
  *values = nullptr;
  if (!text)
    return -311;
  const size_t len = std::strlen(text);
  if (!is_list(text, len) || len < 2) {
    auto **one = static_cast<char **>(GX_alloc(sizeof(char *)));
    if (!one)
      return -4;
    one[0] = string_removeQuotation(text);
    if (!one[0]) {
      GX_free(one);
      return -4;
    }
    *count = 1;
    *values = one;
    return 0;
  }
  // Commas split outside quotes at depth 0 of the brackets and braces inside the list.
  auto splits = [&](size_t i, bool quoted, int depth) { return text[i] == ',' && !quoted && depth == 0; };
  int n = 1;
  bool quoted = false;
  int depth = 0;
  for (size_t i = 1; i + 1 < len; ++i) {
    const char c = text[i];
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == '[' || c == '{'))
      ++depth;
    else if (!quoted && (c == ']' || c == '}'))
      --depth;
    else if (splits(i, quoted, depth))
      ++n;
  }
  auto **array = static_cast<char **>(GX_alloc(sizeof(char *) * static_cast<size_t>(n)));
  if (!array)
    return -4;
  for (int i = 0; i < n; ++i)
    array[i] = nullptr;
  int m = 0;
  quoted = false;
  depth = 0;
  size_t start = 1;
  for (size_t i = 1; i < len; ++i) {
    const char c = text[i];
    const bool last = i + 1 == len;
    if (!last) {
      if (c == '"')
        quoted = !quoted;
      else if (!quoted && (c == '[' || c == '{'))
        ++depth;
      else if (!quoted && (c == ']' || c == '}'))
        --depth;
      // The final bracket bypasses this test and leaves depth alone, since it closes the list
      // itself and not something inside it.
      if (!splits(i, quoted, depth))
        continue;
    }
    while (start < i && text[start] == ' ')
      ++start;
    if (i > start && m < n) {
      array[m] = unquote_range(text, start, i);
      if (!array[m]) {
        (void)string_freeArray(n, &array);
        return -4;
      }
      ++m;
    }
    start = i + 1;
  }
  *count = n;
  *values = array;
  return 0;
}

// Slot 0 stays null, at the place where an argv array carries the program name, and the arguments
// start at 1: "-a -b" returns a count of 3. Each blank splits, so two in a row produce an empty
// argument, and quotes have no effect. Null text succeeds with a count of 0.
int string_toProgArgs(const char *text, int *count, char ***argv)
{
  if (!count || !argv)
    return -307;
  *count = 0;
  *argv = nullptr;
  if (!text)
    return 0;
  const size_t len = std::strlen(text);
  // One slot is for the empty position 0 and one for the argument after the last blank.
  int n = 2;
  for (size_t i = 0; i < len; ++i)
    n += text[i] == ' ';
  auto **vector = static_cast<char **>(GX_alloc(sizeof(char *) * static_cast<size_t>(n)));
  if (!vector)
    return -4;
  for (int i = 0; i < n; ++i)
    vector[i] = nullptr;
  int m = 1;
  size_t start = 0;
  for (size_t i = 0; i <= len; ++i) {
    if (i < len && text[i] != ' ')
      continue;
    vector[m] = copy_range(text, start, i);
    if (!vector[m]) {
      (void)string_freeArray(n, &vector);
      return -4;
    }
    ++m;
    start = i + 1;
  }
  *count = n;
  *argv = vector;
  return 0;
}

int string_toUpperCase(char *text)
{
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char above 0x7F can be.
  for (char *c = text; c && *c; ++c)
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return 0;
}

int string_toLowerCase(char *text)
{
  for (char *c = text; c && *c; ++c)
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return 0;
}

char *string_format(const char *format, ...)
{
  if (!format)
    return nullptr;
  // A first pass sizes the result, so that no conversion is cut off.
  va_list args;
  va_start(args, format);
  va_list again;
  // The sizing pass uses up args, so the writing pass needs a copy taken beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A formatting error gives a negative length and returns null, just as a failed allocation does.
  // The caller owns the result.
  char *out = n >= 0 ? static_cast<char *>(GX_alloc(static_cast<size_t>(n) + 1)) : nullptr;
  if (out)
    std::vsnprintf(out, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  return out;
}

// The match is exact and case-sensitive. Null entries are skipped, since the splitting functions
// can leave such slots.
int string_isInArray(const char *text, int count, char **array)
{
  if (!text || !array)
    return 0;
  for (int i = 0; i < count; ++i)
    if (array[i] && std::strcmp(array[i], text) == 0)
      return 1;
  return 0;
}

} // extern "C"

// The name must not be null, and text is written only when the result is false. Control characters
// are looked for first, so a long name that holds one gets that message. Length is counted in
// bytes: 200 passes and 201 fails, and a UTF-8 character outside ASCII uses several of them.
bool string_projectNameFits(const char *name, char *text, size_t size)
{
  constexpr size_t longest = 200;
  const size_t length = std::strlen(name);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(text, size,
                    "Proj_Name holds a control character (byte 0x%02X at position %zu); it names files",
                    static_cast<unsigned>(c), i + 1);
      return false;
    }
  }
  if (length > longest) {
    std::snprintf(text, size, "Proj_Name is %zu characters long; a project name takes at most %zu", length,
                  longest);
    return false;
  }
  return true;
}
