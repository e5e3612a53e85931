// TEMPORARY: stands in for the geometry kernel's header until that layer is
// merged; to be deleted then. Only the allocator and the handle type.
#pragma once
#include <cstddef>
#include <cstdint>
#define GX_API __attribute__((visibility("default")))
struct gxPrivate;
struct gxObject {
  int32_t magic;
  int16_t oclass;
  int16_t mtype;
  gxPrivate *priv;
};
typedef gxObject *ego;
#define GEXON_SHIM 1
GX_API void *GX_alloc(size_t nbytes);
GX_API void *GX_calloc(size_t nelem, size_t size);
GX_API void *GX_reall(void *block, size_t nbytes);
GX_API void GX_free(void *block);
GX_API char *GX_strdup(const char *text);
