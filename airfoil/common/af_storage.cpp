#include "af_storage.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

void *af_map_zeroed(std::size_t bytes, const char *what)
{
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "Cannot map %zu bytes for %s\n", bytes, what);
    std::abort();
  }
#ifdef MADV_HUGEPAGE
  // Large blocks in large pages where the system offers them: a first
  // touch of such a block then costs one page fault per 2 MB instead of
  // one per 4 kB.  Only advice; nothing changes where it is not taken.
  if (bytes >= (std::size_t{2} << 20))
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}
