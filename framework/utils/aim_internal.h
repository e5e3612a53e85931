// Helpers shared by the aim_ utilities (not part of the public interface).
#ifndef AIM_INTERNAL_H
#define AIM_INTERNAL_H

#include "aim_util.h"

#include <memory>

namespace aimutil
{

// 0, AIM_NULLCONTEXT or AIM_BADCONTEXT.
int check_context(const void *aimInfo);

// Level-2 message naming this library's source text, the line and function.
#define AIM_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "aimUtil", __LINE__, __func__, __VA_ARGS__)
#define AIM_STATUS(ctx, status, ...) aim_status(ctx, status, "aimUtil", __LINE__, __func__, __VA_ARGS__)

// RAII ownership of a kernel allocation.
struct GxFree {
  void operator()(void *p) const { GX_free(p); }
};
template <class T> using gx_unique_ptr = std::unique_ptr<T, GxFree>;

} // namespace aimutil

#endif
