// Helpers shared by the aim_ utilities (not part of the public interface).
#ifndef AIM_INTERNAL_H
#define AIM_INTERNAL_H

#include "aim_util.h"
#include "mesh_utils.h"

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

// The count, start index and list fields of one element type (Node ..
// Hexahedral) of a quick reference, as pointers into q (const with a const
// q); all three null for any other type. The one place that maps a type to
// its fields: the record's members are separate fields, never an array.
template <class Q> inline auto quick_ref_fields(Q &q, int type)
{
  struct Fields {
    decltype(&q.numNode) count;
    decltype(&q.startIndexNode) start;
    decltype(&q.listIndexNode) list;
  };
  switch (type) {
  case Node:
    return Fields{&q.numNode, &q.startIndexNode, &q.listIndexNode};
  case Line:
    return Fields{&q.numLine, &q.startIndexLine, &q.listIndexLine};
  case Triangle:
    return Fields{&q.numTriangle, &q.startIndexTriangle, &q.listIndexTriangle};
  case Triangle_6:
    return Fields{&q.numTriangle_6, &q.startIndexTriangle_6, &q.listIndexTriangle_6};
  case Quadrilateral:
    return Fields{&q.numQuadrilateral, &q.startIndexQuadrilateral, &q.listIndexQuadrilateral};
  case Quadrilateral_8:
    return Fields{&q.numQuadrilateral_8, &q.startIndexQuadrilateral_8, &q.listIndexQuadrilateral_8};
  case Tetrahedral:
    return Fields{&q.numTetrahedral, &q.startIndexTetrahedral, &q.listIndexTetrahedral};
  case Tetrahedral_10:
    return Fields{&q.numTetrahedral_10, &q.startIndexTetrahedral_10, &q.listIndexTetrahedral_10};
  case Pyramid:
    return Fields{&q.numPyramid, &q.startIndexPyramid, &q.listIndexPyramid};
  case Prism:
    return Fields{&q.numPrism, &q.startIndexPrism, &q.listIndexPrism};
  case Hexahedral:
    return Fields{&q.numHexahedral, &q.startIndexHexahedral, &q.listIndexHexahedral};
  default:
    return Fields{nullptr, nullptr, nullptr};
  }
}

} // namespace aimutil

#endif
