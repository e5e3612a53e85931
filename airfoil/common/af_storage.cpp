#include "af_storage.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

void *af_map_zeroed(std::size_t bytes, const char *what)
{
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    // The blocks are mapped while the program starts (or at their first
    // use), with no caller to hand a status to: the program ends here, with
    // the status of any other stop of the airfoil programs and before any
    // file of theirs is written.
    std::fprintf(stderr, "Cannot map %zu bytes for %s\n", bytes, what);
    std::fflush(stderr);
    std::_Exit(1);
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
