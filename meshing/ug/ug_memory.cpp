// Counted allocation and the diagnostic memory monitor.
//
// The four allocation functions never report: a failure adds one to the
// caller's error counter, which the caller tests once after a batch. The
// monitor (off unless switched on) keeps a table of live blocks, searched
// linearly from the start: a diagnostic tool, not for production runs.
#include "ug.h"

#include <cmath>
#include <cstdlib>

namespace
{

constexpr double MB = 1000000.0;
constexpr double KB = 1000.0;
constexpr std::int64_t Inc_Number_of_Pointers = 100;

// Monitor state, process-wide for the life of the process. The two tables are
// taken from the system allocator directly, never through the counted calls.
struct MonitorState {
  int mode = 0; // 0 off, 1 summary, 2 full
  void **location = nullptr;
  std::size_t *memory = nullptr;
  std::int64_t count = 0;    // entries in use (highest used + 1)
  std::int64_t capacity = 0; // entries allocated in both tables
  std::int64_t total = 0;    // bytes of the recorded blocks
  std::int64_t max_total = 0;
} g_mon;

// Test hook: counted allocations left before an injected failure (0 = none).
long g_fail_countdown = 0;
long g_injected_failures = 0;

bool injected_failure()
{
  if (g_fail_countdown <= 0)
    return false;
  if (--g_fail_countdown == 0) {
    ++g_injected_failures;
    return true;
  }
  return false;
}

void reset_monitor()
{
  std::free(g_mon.location);
  std::free(g_mon.memory);
  g_mon.location = nullptr;
  g_mon.memory = nullptr;
  g_mon.count = 0;
  g_mon.capacity = 0;
  g_mon.total = 0;
  g_mon.max_total = 0;
}

// Value and unit of a byte total as the monitor's lines print it.
void scale(std::int64_t bytes, int &value, const char *&unit)
{
  const double b = static_cast<double>(bytes);
  double v = std::round(b / MB);
  if (std::fabs(v) >= 10.0) {
    value = static_cast<int>(v);
    unit = "MBytes";
    return;
  }
  v = std::round(b / KB);
  if (std::fabs(v) >= 10.0) {
    value = static_cast<int>(v);
    unit = "KBytes";
    return;
  }
  value = static_cast<int>(bytes);
  unit = " Bytes";
}

void total_line(const char *prefix)
{
  int value;
  const char *unit;
  scale(g_mon.total, value, unit);
  ug_message(ug_sprintf("%s%12i %s", prefix, value, unit));
}

constexpr const char *kBlank60 = "                                                            ";

void summary()
{
  int value;
  const char *unit;
  ug_message("");
  ug_message("UG       : Memory Monitor Summary");
  scale(g_mon.max_total, value, unit);
  ug_message(ug_sprintf("UG       : Maximum Memory    =%10i %s", value, unit));
  scale(g_mon.total, value, unit);
  ug_message(ug_sprintf("UG       : Final Memory      =%10i %s", value, unit));
  ug_message("");
}

void switch_off()
{
  if (g_mon.mode != 0)
    summary();
  g_mon.mode = 0;
  reset_monitor();
}

std::int64_t find(void *block)
{
  for (std::int64_t i = 0; i < g_mon.count; ++i)
    if (g_mon.location[i] == block)
      return i;
  return -1;
}

void record(void *block, std::size_t size)
{
  std::int64_t slot = -1;
  for (std::int64_t i = 0; i < g_mon.count; ++i)
    if (g_mon.memory[i] == 0) {
      slot = i;
      break;
    }
  if (slot < 0) {
    if (g_mon.count + 1 > g_mon.capacity) {
      const std::int64_t cap = g_mon.capacity + Inc_Number_of_Pointers;
      void *loc = std::realloc(g_mon.location, static_cast<std::size_t>(cap) * sizeof(void *));
      if (loc)
        g_mon.location = static_cast<void **>(loc);
      void *mem =
          loc ? std::realloc(g_mon.memory, static_cast<std::size_t>(cap) * sizeof(std::size_t)) : nullptr;
      if (!loc || !mem) {
        switch_off();
        // Intended: an informational line; the caller's allocation succeeded.
        ug_message(ug_sprintf("%sMemoryMonitor ERROR", kBlank60));
        return;
      }
      g_mon.memory = static_cast<std::size_t *>(mem);
      g_mon.capacity = cap;
    }
    slot = g_mon.count++;
  }
  g_mon.total += static_cast<std::int64_t>(size);
  if (g_mon.total > g_mon.max_total)
    g_mon.max_total = g_mon.total;
  g_mon.location[slot] = block;
  g_mon.memory[slot] = size;
  if (g_mon.mode == 2)
    total_line(kBlank60);
}

} // namespace

void *ug_malloc(INT_ *error_flag, std::size_t size)
{
  if (size == 0)
    return nullptr;
  void *block = injected_failure() ? nullptr : std::malloc(size);
  if (!block) {
    ++*error_flag;
    return nullptr;
  }
  if (g_mon.mode)
    record(block, size);
  return block;
}

void *ug_calloc(INT_ *error_flag, std::size_t count, std::size_t size)
{
  if (count == 0 || size == 0)
    return nullptr;
  void *block = injected_failure() ? nullptr : std::calloc(count, size);
  if (!block) {
    ++*error_flag;
    return nullptr;
  }
  if (g_mon.mode)
    record(block, count * size);
  return block;
}

void *ug_realloc(INT_ *error_flag, void *block, std::size_t size)
{
  if (size == 0)
    return nullptr;
  if (!block)
    return ug_malloc(error_flag, size);
  void *result = injected_failure() ? nullptr : std::realloc(block, size);
  if (!result) {
    ++*error_flag;
    result = block;
  }
  if (g_mon.mode) {
    const std::int64_t i = find(block);
    if (i >= 0) {
      g_mon.total += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(g_mon.memory[i]);
      if (g_mon.total > g_mon.max_total)
        g_mon.max_total = g_mon.total;
      g_mon.location[i] = result;
      g_mon.memory[i] = size;
    } else if (g_mon.mode == 2) {
      total_line("                                     unknown memory realloc ");
    }
  }
  return result;
}

void ug_free(void *block)
{
  if (!block)
    return;
  const std::int64_t i = g_mon.mode ? find(block) : -1;
  std::free(block);
  if (g_mon.mode) {
    if (i >= 0) {
      g_mon.total -= static_cast<std::int64_t>(g_mon.memory[i]);
      g_mon.location[i] = nullptr;
      g_mon.memory[i] = 0;
      if (g_mon.mode == 2)
        total_line(kBlank60);
    } else if (g_mon.mode == 2) {
      total_line("                                        unknown memory free ");
    }
  }
}

void ug_memory_monitor(const char *mode)
{
  const std::string m = mode ? mode : "";
  if (m == "on" || m == "full_on") {
    const int wanted = (m == "on") ? 1 : 2;
    if (g_mon.mode == wanted)
      return;
    reset_monitor();
    g_mon.mode = wanted;
    return;
  }
  switch_off();
}

void ug_fail_allocation_after(long n)
{
  g_fail_countdown = n > 0 ? n : 0;
}

long ug_injected_failure_count()
{
  return g_injected_failures;
}
