// TEMPORARY: see gexon.h beside this file.
#include "gexon.h"

#include <cstdlib>
#include <cstring>

// Passes the kernel's allocator calls to the C heap, with zero sizes raised to one so that a null
// block means failure.
void *GX_alloc(size_t size) { return std::malloc(size ? size : 1); }
void *GX_calloc(size_t n, size_t size) { return std::calloc(n ? n : 1, size ? size : 1); }
void *GX_reall(void *ptr, size_t size) { return std::realloc(ptr, size ? size : 1); }
char *GX_strdup(const char *text)
{
  // A null text gives null without an allocation.
  if (!text)
    return nullptr;
  const size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (copy)
    std::memcpy(copy, text, n);
  return copy;
}
void GX_free(void *ptr) { std::free(ptr); }
