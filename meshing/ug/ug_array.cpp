// Bulk loops over inclusive index ranges of the family's plain arrays.
#include "ug.h"

#include <algorithm>
#include <cstring>

// Copies, fills, clamps and scans arrays over index ranges that include both ends, and groups
// indices by an integer label. The functions share no state and do not call one another. Arrays
// are indexed directly with the caller's numbers, so 1-based use leaves element 0 untouched. An
// empty range (last below first) makes the copies, fills and clamps do nothing.
void ug_copy_int(INT_ first, INT_ last, const INT_ *source, INT_ *destination)
{
  if (last < first)
    return;
  const std::ptrdiff_t n = last - first + 1;
  const INT_ *s = source + first;
  INT_ *d = destination + first;
  // A forward element copy where the ranges overlap with the destination
  // ahead of the source, so the result is that of the plain loop.
  if (d > s && d < s + n) {
    // Each write may feed a later read: copying 5, 6, 7 one place ahead leaves 5, 5, 5, which
    // memmove would not give.
    for (std::ptrdiff_t i = 0; i < n; ++i)
      d[i] = s[i];
  } else if (d != s) {
    std::memmove(d, s, static_cast<std::size_t>(n) * sizeof(INT_));
  }
}

void ug_copy_double(INT_ first, INT_ last, const double *source, double *destination)
{
  if (last < first)
    return;
  const std::ptrdiff_t n = last - first + 1;
  const double *s = source + first;
  double *d = destination + first;
  if (d > s && d < s + n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
      d[i] = s[i];
  } else if (d != s) {
    std::memmove(d, s, static_cast<std::size_t>(n) * sizeof(double));
  }
}

void ug_set_int(INT_ first, INT_ last, INT_ value, INT_ *array)
{
  for (INT_ i = first; i <= last; ++i)
    array[i] = value;
}

void ug_set_double(INT_ first, INT_ last, double *array, double value)
{
  for (INT_ i = first; i <= last; ++i)
    array[i] = value;
}

void ug_lim_max_double(INT_ first, INT_ last, double *array, double limit)
{
  for (INT_ i = first; i <= last; ++i)
    array[i] = std::min(array[i], limit);
}

void ug_lim_min_double(INT_ first, INT_ last, double *array, double limit)
{
  for (INT_ i = first; i <= last; ++i)
    array[i] = std::max(array[i], limit);
}

INT_ ug_max_int(INT_ first, INT_ last, const INT_ *array)
{
  // The seed is read before any range test, so last must be a valid index; an empty range returns
  // array[last].
  INT_ value = array[last];
  for (INT_ i = first; i < last; ++i)
    value = std::max(value, array[i]);
  return value;
}

double ug_max_double(INT_ first, INT_ last, const double *array)
{
  double value = array[last];
  for (INT_ i = first; i < last; ++i)
    value = std::max(value, array[i]);
  return value;
}

INT_ ug_min_int(INT_ first, INT_ last, const INT_ *array)
{
  INT_ value = array[last];
  for (INT_ i = first; i < last; ++i)
    value = std::min(value, array[i]);
  return value;
}

double ug_min_double(INT_ first, INT_ last, const double *array)
{
  double value = array[last];
  for (INT_ i = first; i < last; ++i)
    value = std::min(value, array[i]);
  return value;
}

// Counting sort in compressed-row form: label j's indices end up ascending in list[start[j]] to
// list[start[j+1]-1]. Labels of zero or less are skipped; others must not exceed m. With m = 3 and
// map 2, 0, 3, 2, list becomes 1, 4, 3 and start 1, 1, 3, 4.
void ug_iaib(INT_ n, INT_ m, const INT_ *map, INT_ *list, INT_ *start)
{
  if (m < 1)
    return;
  for (INT_ j = 1; j <= m + 1; ++j)
    start[j] = 0;
  INT_ lo = m;
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ v = map[i];
    if (v > 0) {
      ++start[v];
      lo = std::min(lo, v);
    }
  }
  // Counts from lo to m become first positions.
  INT_ count = start[lo];
  start[lo] = 1;
  for (INT_ j = lo; j <= m; ++j) {
    // Saved before the next line overwrites it with a position.
    const INT_ next_count = (j < m) ? start[j + 1] : 0;
    start[j + 1] = start[j] + count;
    count = next_count;
  }
  for (INT_ i = 1; i <= n; ++i) {
    const INT_ v = map[i];
    if (v > 0)
      list[start[v]++] = i;
  }
  // Filling advanced each start[j] to the next label's first position, so shifting up restores
  // them; going downward reads each value before it is overwritten.
  for (INT_ j = m + 1; j >= lo + 1; --j)
    start[j] = start[j - 1];
  for (INT_ j = 1; j <= lo; ++j)
    start[j] = 1;
}

INT_ ug_abs(INT_ value)
{
  return value < 0 ? -value : value;
}
