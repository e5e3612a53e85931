// Kernel tessellations into the geometry database and a zone's surface
// grid out of it, in the volume mesher's array form.
#include "molv43.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "ug_param.h"

#include <cstdlib>
#include <string>

int molv43_tess_to_dgeom(INT_ messageFlag, gxObject *model)
{
  char **argv = nullptr;
  UG_Param_Struct *param = nullptr;
  int status = ug_add_new_arg(&argv, UG_ARGV_CREATE);
  if (status == 0)
    status = molv4_setup_param(std::abs(messageFlag), 0, 1, argv, &param);
  if (status == 0) {
    (void)ug_set_int_param("geom_type", 1, param);
    INT_ mmsg = 1;
    (void)ug_get_int_param("mmsg", &mmsg, param);
    if (messageFlag == 0 || messageFlag == 2 || mmsg == 0)
      (void)ug_set_int_param("mmsg", messageFlag, param);
    molv4_cad_model handed = model;
    status = molv4_set_ext_cad_data(&handed);
  }
  if (status == 0)
    status = molv4_setup_and_grid_gen(0, param);
  if (status == 0)
    status = dgeom_unset_edge_data();
  if (status == 0)
    status = molv4_cad_tess_to_dgeom();
  ug_free_param(param);
  ug_free_argv(argv);
  return status;
}

int molv43_tess_to_surf(gxObject *, INT_ messageFlag, INT_ zone, INT_ *nbedge, INT_ *ntria, INT_ *nquad,
                        INT_ *nnode, INT_ **edgeId, INT_ **edgeNodes, INT_ **bcFlag, INT_ **surfId,
                        INT_ **reconnection, INT_ **trias, INT_ **quads, double **coordinates)
{
  ug_free(*coordinates), ug_free(*quads), ug_free(*trias), ug_free(*reconnection);
  ug_free(*surfId), ug_free(*bcFlag), ug_free(*edgeNodes), ug_free(*edgeId);
  *coordinates = nullptr,
  *quads = *trias = *reconnection = *surfId = *bcFlag = *edgeNodes = *edgeId = nullptr;
  *nbedge = *ntria = *nquad = 0;
  INT_ idef0 = 0, nfree = 0;
  dgeom_def_get_idef(0, &idef0);
  int status = dgeom_add_and_glue_comp(1, idef0, 1, 0, &nfree, zone);
  double *uv = nullptr;
  INT_ nbface = 0;
  if (status == 0)
    status = molv4_get_def(idef0, 1, nbedge, &nbface, nnode, nquad, bcFlag, edgeId, surfId, edgeNodes, trias,
                           quads, &uv, coordinates);
  ug_free(uv);
  if (status == 0) {
    *ntria = nbface - *nquad;
    INT_ err = 0;
    *reconnection = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(*ntria) + 1);
    if (err != 0 || !*reconnection)
      status = ug_error(103602, "unable to allocate required memory");
    for (INT_ j = 0; status == 0 && j <= *ntria; ++j)
      (*reconnection)[j] = 0;
  }
  const INT_ ndef = dgeom_get_ndef();
  for (INT_ i = 1; status == 0 && i < ndef; ++i) {
    INT_ idef = 0, index = i, irf = 0, defZone = -1;
    dgeom_def_get_idef(i, &idef);
    status = dgeom_def_get_irf(idef, &index, &irf);
    if (status == 0 && zone >= 0)
      status = dgeom_def_get_zone(idef, &index, &defZone);
    if (status == 0 && irf != 0 && defZone == zone)
      for (INT_ j = 1; j <= *ntria; ++j)
        if ((*surfId)[j] == idef)
          (*reconnection)[j] = 7;
  }
  if (status == 0 && messageFlag != 0) {
    ug_message(" ");
    ug_message("MOLV43   : INPUT SURFACE MESH FROM TESS");
    ug_message(" ");
    ug_message(ug_sprintf("MOLV43   : Quad Surface Faces=%10i", *nquad));
    ug_message(ug_sprintf("MOLV43   : Tria Surface Faces=%10i", *ntria));
    ug_message(ug_sprintf("MOLV43   : Nodes             =%10i", *nnode));
    ug_message(" ");
  }
  if (status != 0 || zone == -1 || zone + 1 == dgeom_get_nzone())
    molv4_free_all(0);
  return status;
}
