// Service-layer extras of the volume side (see ug_extra.h).
#include "ug_extra.h"

#include "ug_param.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

// Stand-alone services for a volume run: checking arguments, shutting down, making labels,
// wrapping message text, and reducing or renumbering arrays. They keep no changing state of their
// own; shutdown and messages act on what the service layer holds. The two array routines that
// allocate, ug_ivivm and ug_renumber_int_values, null the caller's pointer first and set it only
// on success, so there is something to free only after a 0 return.
int ug_check_prog_param(char **argv, INT_ argc, INT_ Message_Flag)
{
  UG_Param_Struct *param = nullptr;
  const INT_ status = ug_set_prog_param(argv, argc, 0, 0, Message_Flag, &param);
  // Tests the pointer, not the status, so a registry handed back together with an error is freed
  // too.
  if (param)
    ug_free_param(param);
  return status;
}

void ug_shutdown()
{
  (void)ug_file_status_monitor("off");
  ug_memory_monitor("off");
  // Closing through the log's own function clears UG_Output_File, so that no
  // later message line goes to the closed stream.
  if (UG_Output_File)
    ug_open_output_file("", "close_output_file", 0);
}

void ug_date_time(char *Date, char *Time)
{
  static const char *const Months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Keeps the index inside Months whatever the conversion left in tm_mon.
  const int month = std::clamp(local.tm_mon, 0, 11);
  // Formatted whole, then cut to the callers' buffers (12 and 9 bytes).
  const std::string date = ug_sprintf("%02i %s %i", local.tm_mday, Months[month], local.tm_year + 1900);
  const std::string time = ug_sprintf("%02i:%02i:%02i", local.tm_hour, local.tm_min, local.tm_sec);
  // copy() writes no terminator but returns the number of characters copied, which is where the
  // zero belongs, also for a text shorter than the limit.
  Date[date.copy(Date, 11)] = '\0';
  Time[time.copy(Time, 8)] = '\0';
}

int ug_get_arch_info_of(const std::string &System_Name, const std::string &Machine, std::string *a1,
                        std::string *a2, std::string *a3, std::string *a4, std::string *a5, std::string *a6)
{
  // Names match by substring, so row order matters: a system name containing "CYGWIN" also
  // contains "WIN", and only its earlier row keeps it from being labelled WIN32.
  struct Row {
    const char *system_1, *system_2; // either may match; null: unused
    const char *machine_1, *machine_2;
    const char *label[5];
  };
  // First match wins; a null machine matches any machine.
  static const Row Table[] = {
      {"CYGWIN", "MINGW", nullptr, nullptr, {"", "64", "CYGWIN", "CYGWIN", ""}},
      {"Linux", nullptr, "i386", "x86_64", {"", "-64", "Linux-x86", "Linux", "-64"}},
      {"Linux", nullptr, "ia64", nullptr, {"", "", "Linux-ia64", "Linux", ""}},
      {"Darwin", nullptr, "i386", nullptr, {"", "-64", "MacOSX-x86", "MacOSX", ""}},
      {"Darwin", nullptr, "x86_64", nullptr, {"", "-64", "MacOSX-x86", "MacOSX", "-64"}},
      {"IRIX", "IRIX64", nullptr, nullptr, {"", "-64", "IRIX", "IRIX", ""}},
      {"SunOS", nullptr, nullptr, nullptr, {"", "-64", "SunOS", "SunOS", ""}},
      {"WIN", nullptr, nullptr, nullptr, {"32", "64", "WIN", "WIN", "32"}},
  };
  auto has = [](const std::string &text, const char *part) {
    return part && text.find(part) != std::string::npos;
  };
  std::string label[6];
  for (const Row &row : Table) {
    if (!has(System_Name, row.system_1) && !has(System_Name, row.system_2))
      continue;
    if (row.machine_1 && !has(Machine, row.machine_1) && !has(Machine, row.machine_2))
      continue;
    for (int i = 0; i < 5; ++i)
      label[i] = row.label[i];
    break;
  }
  // The sixth label is built, not stored: Linux on x86_64 gives "Linux-x86" + "-64" =
  // "Linux-x86-64".
  label[5] = label[2] + label[4];
  std::string *out[6] = {a1, a2, a3, a4, a5, a6};
  for (int i = 0; i < 6; ++i)
    if (out[i])
      *out[i] = label[i];
  // Every row has a non-empty third label, so an empty sixth one means that no row matched.
  return label[5].empty() ? -1 : 0;
}

int ug_get_arch_info(std::string *a1, std::string *a2, std::string *a3, std::string *a4, std::string *a5,
                     std::string *a6)
{
  std::string machine, release, system_name;
  ug_get_sys_info(machine, release, system_name);
  return ug_get_arch_info_of(system_name, machine, a1, a2, a3, a4, a5, a6);
}

void ug_parse_text_string(INT_ Indent, const std::string &Text)
{
  constexpr std::size_t Line_Width = 80;
  constexpr std::size_t Continuation = 3;
  const std::size_t indent = Indent > 0 ? static_cast<std::size_t>(Indent) : 0;
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < Text.size();) {
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t'))
      ++i;
    std::size_t j = i;
    while (j < Text.size() && Text[j] != ' ' && Text[j] != '\t')
      ++j;
    if (j > i)
      tokens.push_back(Text.substr(i, j - i));
    i = j;
  }
  bool continuation = false, pending = false, has_words = false;
  std::string line(indent, ' ');
  std::size_t length = indent;
  for (const std::string &token : tokens) {
    const std::size_t n = token.size();
    // The blank after each token counts: at indent 0 a 79-character word still fits an empty line,
    // since 0 + 79 + 1 = 80. Tokens are never split.
    const bool length_break = length + n + 1 > Line_Width;
    if (length_break || pending) {
      if (has_words)
        ug_message(line);
      // The indent is fixed when a line starts, so a "^" met later in the line affects the next
      // one only.
      const std::size_t start = indent + (continuation ? Continuation : 0);
      line.assign(start, ' ');
      length = start + n + 1;
      has_words = false;
      pending = false;
    } else {
      length += n + 1;
    }
    if (token == ";") {
      // If ";" itself overflowed the line, the break has just been made; a pending one would add a
      // second.
      pending = !length_break;
      continue;
    }
    if (token == "^") {
      continuation = !continuation;
      continue;
    }
    line += token;
    line += ' ';
    has_words = true;
  }
  if (has_words)
    ug_message(line);
}

// Both ends are included. The divisor is formed in double, so Last - First cannot overflow INT_.
double ug_avg_double(INT_ First, INT_ Last, const double *Values)
{
  if (Last < First)
    return 0.0;
  double sum = 0.0;
  for (INT_ i = First; i <= Last; ++i)
    sum += Values[i];
  return sum / (static_cast<double>(Last) - First + 1);
}

// Sorts a copy, drops repeats and copies the rest into an exactly sized list: 5, 2, 5, 9 gives k =
// 3 and 2, 5, 9. With n below 1, k is 0 and the list still has its entry 0, to be freed.
int ug_ivivm(INT_ n, INT_ *k, const INT_ *Values, INT_ **List)
{
  *k = 0;
  *List = nullptr;
  const INT_ count = n > 0 ? n : 0;
  // A sorted copy costs n log n whatever the spread of the values; a scan of
  // every value between the smallest and the largest would not.
  INT_ error = 0;
  ug_unique_ptr<INT_> sorted(ug_alloc_array<INT_>(&error, ug_entries(count + 1)));
  if (error) {
    return ug_error(100412, "unable to allocate space for sequential data");
  }
  std::copy(Values + 1, Values + 1 + count, sorted.get() + 1);
  INT_ *begin = sorted.get() + 1;
  // The comma expression sorts while the arguments are evaluated, hence before unique runs, which
  // removes only adjacent repeats.
  INT_ *end = std::unique(begin, (std::sort(begin, begin + count), begin + count));
  const INT_ distinct = static_cast<INT_>(end - begin);
  INT_ *list = ug_alloc_array<INT_>(&error, ug_entries(distinct + 1));
  if (error) {
    return ug_error(100412, "unable to allocate space for sequential data");
  }
  std::copy(begin, end, list + 1);
  *k = distinct;
  *List = list;
  return 0;
}

int ug_renumber_int_values(INT_ n, INT_ *Mode_k, INT_ *Max, INT_ *Min, const INT_ *Values, INT_ *Renumbered,
                           INT_ **Map)
{
  *Map = nullptr;
  // Max starts at 0 and min at n, so the range can be wider than the values: 7, 4, 7 with n = 3
  // gives max 7, min 3 and a map of 5 entries.
  INT_ max = 0, min = n;
  for (INT_ i = 1; i <= n; ++i) {
    max = std::max(max, Values[i]);
    min = std::min(min, Values[i]);
  }
  *Max = max;
  *Min = min;
  INT_ error = 0;
  // Taken in 64 bits, because the difference of two INT_ values may not fit in INT_.
  const std::int64_t span = static_cast<std::int64_t>(max) - min + 1;
  INT_ *map = ug_alloc_array<INT_>(&error, ug_entries(span));
  if (error) {
    return ug_error(100410, "unable to allocate space for renumbering data");
  }
  std::fill(map, map + span, 0);
  INT_ k = 0;
  if (*Mode_k == -1) {
    for (INT_ i = 1; i <= n; ++i) {
      // Zero means not yet numbered, so repeats keep their first number: 7, 4, 7 makes 7 → 1 and 4
      // → 2.
      INT_ &entry = map[static_cast<std::int64_t>(Values[i]) - min];
      if (entry == 0)
        entry = ++k;
    }
  } else {
    // The 1 only marks presence; the scan below replaces it with the rank, so 7, 4, 7 makes 4 → 1
    // and 7 → 2.
    for (INT_ i = 1; i <= n; ++i)
      map[static_cast<std::int64_t>(Values[i]) - min] = 1;
    for (std::int64_t v = 0; v < span; ++v)
      if (map[v])
        map[v] = ++k;
  }
  // Each value is read before its slot is written, so Renumbered may be the Values array itself.
  if (Renumbered)
    for (INT_ i = 1; i <= n; ++i)
      Renumbered[i] = map[static_cast<std::int64_t>(Values[i]) - min];
  *Mode_k = k;
  *Map = map;
  return 0;
}
