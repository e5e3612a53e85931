// Operations not yet carried out by this kernel answer GX_UNSUPPORTED.

#include "gexon_internal.h"

int GX_loadModel(ego, int, const char *, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_saveModel(ego, const char *)
{
  return GX_UNSUPPORTED;
}
void uvmap_register_ext_malloc(uvmap_malloc_fn) {}
void uvmap_register_ext_realloc(uvmap_realloc_fn) {}
void uvmap_register_ext_free(uvmap_free_fn) {}
int uvmap_gen_uv(int32_t, int32_t *, int32_t *, int32_t *, int32_t **, int32_t **, int32_t **, double **,
                 double **)
{
  return 4;
}
