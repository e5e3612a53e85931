// The kernel's uv map for the surface mesher.

#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "gexon_molv4_internal.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ru3.h"
#include "ru3_file.h"
#include "surfgen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <vector>

// The kernel's free-boundary uv map, behind the surface mesher's uv-map slot.
//
// The map hands out its arrays through the allocators of each call: here the
// mesher's counted allocator, so that the mesher frees them with ug_free.
// Nothing is registered in the kernel library, which outlives this plug-in.
namespace
{

void *counted_malloc(int32_t *error_flag, size_t size)
{
  return ug_malloc(error_flag, size);
}
void *counted_realloc(int32_t *error_flag, void *block, size_t size)
{
  return ug_realloc(error_flag, block, size);
}
void counted_free(void *block)
{
  ug_free(block);
}

} // namespace

int gexon_uvmap_gen_uv(INT_ *nbedge, INT_ *nbface, INT_ *nnode, INT_ **work, INT_ **inibe, INT_ **inibf,
                       double **x, double **u)
{
  static const uvmap_allocators counted{counted_malloc, counted_realloc, counted_free};
  return uvmap_gen_uv_with(&counted, 0, nbedge, nbface, nnode, work, inibe, inibf, x, u);
}
