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
  return p;
}
