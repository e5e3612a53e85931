// Operations not yet carried out by this kernel answer GX_UNSUPPORTED.

#include "gexon_internal.h"

namespace gexon
{
void delete_tess(ego tess)
{
  free_object(tess);
}
ego tess_body(ego)
{
  return nullptr;
}
int tess_copy(ego, ego, ego *)
{
  return GX_UNSUPPORTED;
}
} // namespace gexon

int GX_makeTessBody(ego, const double *, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_initTessBody(ego, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_setTessEdge(ego, int, int, const double *, const double *)
{
  return GX_UNSUPPORTED;
}
int GX_setTessFace(ego, int, int, const double *, const double *, int, const int *)
{
  return GX_UNSUPPORTED;
}
int GX_statusTessBody(ego, ego *, int *, int *)
{
  return GX_UNSUPPORTED;
}
int GX_getTessEdge(ego, int, int *, const double **, const double **)
{
  return GX_UNSUPPORTED;
}
int GX_getTessFace(ego, int, int *, const double **, const double **, const int **, const int **, int *,
                   const int **, const int **)
{
  return GX_UNSUPPORTED;
}
int GX_localToGlobal(ego, int, int, int *)
{
  return GX_UNSUPPORTED;
}
int GX_getGlobal(ego, int, int *, int *, double *)
{
  return GX_UNSUPPORTED;
}
int GX_quadTess(ego, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_makeQuads(ego, const double *, int)
{
  return GX_UNSUPPORTED;
}
int GX_getQuads(ego, int, int *, const double **, const double **, const int **, const int **, int *)
{
  return GX_UNSUPPORTED;
}
int GX_getPatch(ego, int, int, int *, int *, const int **, const int **)
{
  return GX_UNSUPPORTED;
}
int GX_saveTess(ego, const char *)
{
  return GX_UNSUPPORTED;
}
int GX_loadTess(ego, const char *, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_mapTessBody(ego, ego, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_mapBody(ego, ego, const char *, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_mapBody2(ego, ego, const char *, const char *, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_loadModel(ego, int, const char *, ego *)
{
  return GX_UNSUPPORTED;
}
int GX_saveModel(ego, const char *)
{
  return GX_UNSUPPORTED;
}
ego GXS_tessBody(ego)
{
  return nullptr;
}
int GXS_tessCounts(ego, int *, int *)
{
  return GX_UNSUPPORTED;
}
int GXS_tessFaceQuadFlag(ego, int)
{
  return 0;
}
void uvmap_register_ext_malloc(uvmap_malloc_fn) {}
void uvmap_register_ext_realloc(uvmap_realloc_fn) {}
void uvmap_register_ext_free(uvmap_free_fn) {}
int uvmap_gen_uv(int32_t, int32_t *, int32_t *, int32_t *, int32_t **, int32_t **, int32_t **, double **,
                 double **)
{
  return 4;
}
