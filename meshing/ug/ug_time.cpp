// Elapsed-time marks, named timers and the round-off tolerance.
//
// Both facilities read the clock that counts from boot, so what the lines
// call "CPU Time" is elapsed time. The running mark prints the time since the
// previous mark; the named timers accumulate start/stop intervals, each with
// an interval total (since its last output) and an overall total (since the
// last "OVERALL" output).
#include "ug.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Times of one named timer, in seconds. The records live in an array grown
// through the counted allocator; the names live beside them.
struct CPU_Timer_Struct {
  double start;
  double interval_total;
  double overall_total;
};

// Process-wide timer state, from the first mark or "create" until "cleanup"
// (the marks live for the process). A forked process times on its own copy.
struct TimerState {
  double initial_CPU_Time = -1.0; // clock at "start_overall"; -1 unset
  double old_CPU_Time = -1.0;     // clock at the previous mark; -1 unset
  CPU_Timer_Struct *cpu_timer_struct_ptr = nullptr;
  std::vector<std::string> names;
  INT_ n_cpu_timers = 0;
  INT_ cpu_timer_err = 0; // nonzero after a failed growth: timers disabled
  double (*clock)() = nullptr;
} g_time;

double now()
{
  return g_time.clock ? g_time.clock() : ug_clock_gettime();
}

// "%s CPU Time          =%10.3f   seconds" and its minutes/hours forms.
void mark_line(const std::string &label, double seconds)
{
  if (seconds < 60.0)
    ug_message(ug_sprintf("%s CPU Time          =%10.3f   seconds", label.c_str(), seconds));
  else if (seconds < 3600.0)
    ug_message(ug_sprintf("%s CPU Time          =%10.3f   minutes", label.c_str(), seconds / 60.0));
  else
    ug_message(ug_sprintf("%s CPU Time          =%10.3f     hours", label.c_str(), seconds / 3600.0));
}

void timer_line(const std::string &name, double seconds)
{
  const char *n = name.c_str();
  if (seconds < 60.0)
    ug_message(ug_sprintf("%-20.20s CPU Time=%10.3f   seconds", n, seconds));
  else if (seconds < 3600.0)
    ug_message(ug_sprintf("%-20.20s CPU Time=%10.3f   minutes", n, seconds / 60.0));
  else
    ug_message(ug_sprintf("%-20.20s CPU Time=%10.3f     hours", n, seconds / 3600.0));
}

INT_ find_timer(const std::string &name)
{
  for (INT_ i = 0; i < g_time.n_cpu_timers; ++i)
    if (g_time.names[static_cast<std::size_t>(i)] == name)
      return i;
  return -1;
}

} // namespace

void ug_set_timer_clock(double (*clock)())
{
  g_time.clock = clock;
}

void ug_cpu_time(const std::string &label, INT_ print_flag, double *elapsed)
{
  if (label == "reset") {
    g_time.old_CPU_Time = -1.0;
    return;
  }
  const double t = now();
  if (g_time.old_CPU_Time < 0.0)
    g_time.old_CPU_Time = t;
  double dt = t - g_time.old_CPU_Time;
  if (!(dt > 0.0))
    dt = 0.0;
  g_time.old_CPU_Time = t;
  if (label == "start_overall") {
    g_time.initial_CPU_Time = t;
    g_time.old_CPU_Time = -1.0;
    if (elapsed)
      *elapsed = dt;
    return;
  }
  if (label.empty()) {
    if (elapsed)
      *elapsed = dt;
    return;
  }
  std::string printed = label;
  if (label == "end_overall") {
    dt = t - g_time.initial_CPU_Time;
    printed = "OVERALL  :";
    g_time.initial_CPU_Time = -1.0;
    g_time.old_CPU_Time = -1.0;
  }
  if (elapsed)
    *elapsed = dt;
  if (print_flag)
    mark_line(printed, dt);
}

void ug_cpu_message(const std::string &label)
{
  double elapsed = 0.0;
  ug_cpu_time(label, 1, &elapsed);
}

void ug_cpu_timer(const std::string &action, const std::string &name)
{
  if (g_time.cpu_timer_err)
    return;
  if (action == "create") {
    const INT_ i = find_timer(name);
    if (i >= 0) {
      g_time.cpu_timer_struct_ptr[i].start = now();
      return;
    }
    const INT_ n = g_time.n_cpu_timers + 1;
    CPU_Timer_Struct *grown = ug_realloc_array<CPU_Timer_Struct>(
        &g_time.cpu_timer_err, g_time.cpu_timer_struct_ptr, static_cast<std::size_t>(n));
    if (g_time.cpu_timer_err)
      return;
    g_time.cpu_timer_struct_ptr = grown;
    try {
      g_time.names.push_back(name);
    } catch (const std::bad_alloc &) {
      g_time.cpu_timer_err = 1;
      return;
    }
    grown[n - 1] = CPU_Timer_Struct{0.0, 0.0, 0.0};
    g_time.n_cpu_timers = n;
  } else if (action == "start") {
    const INT_ i = find_timer(name);
    if (i >= 0)
      g_time.cpu_timer_struct_ptr[i].start = now();
  } else if (action == "stop") {
    const INT_ i = find_timer(name);
    if (i < 0)
      return;
    CPU_Timer_Struct &t = g_time.cpu_timer_struct_ptr[i];
    t.interval_total += now() - t.start;
    t.overall_total += now() - t.start;
  } else if (action == "output") {
    for (INT_ i = 0; i < g_time.n_cpu_timers; ++i) {
      CPU_Timer_Struct &t = g_time.cpu_timer_struct_ptr[i];
      const std::string &timer_name = g_time.names[static_cast<std::size_t>(i)];
      if (name == "ALL") {
        timer_line(timer_name, t.interval_total);
        t.interval_total = 0.0;
      } else if (name == "OVERALL") {
        timer_line(timer_name, t.overall_total);
        t.interval_total = 0.0;
        t.overall_total = 0.0;
      } else if (timer_name == name) {
        timer_line(timer_name, t.interval_total);
        t.interval_total = 0.0;
        return;
      }
    }
  } else if (action == "cleanup") {
    ug_free(g_time.cpu_timer_struct_ptr);
    g_time.cpu_timer_struct_ptr = nullptr;
    g_time.names.clear();
    g_time.n_cpu_timers = 0;
  }
}

void ug_round_off_error(double *round_off)
{
  // Found once: the meshers ask for it in their inner loops.
  static const double value = [] {
    double x = 0.01, found = x;
    int stored = 0;
    do {
      found = x;
      ++stored;
      x *= 0.1;
    } while (1.0 - x != 1.0 && stored < 18);
    return found;
  }();
  *round_off = value;
}

std::string ug_compile_date(UG_Date_Form form, const char *date, const char *time)
{
  if (form == UG_Date_Form::compiler)
    return time ? std::string(date) + " " + time : std::string(date);
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(months + 3 * m, date, 3) == 0)
      month = m + 1;
  const int day = std::atoi(date + 4), year = std::atoi(date + 7) % 100;
  const int hour = time ? std::atoi(time) : 0, minute = time ? std::atoi(time + 3) : 0;
  return ug_sprintf("%02d/%02d/%02d @ %02d:%02d%s", month, day, year, hour % 12 == 0 ? 12 : hour % 12, minute,
                    hour < 12 ? "AM" : "PM");
}
