// Kernel tessellations into the geometry database, a zone's surface grid
// out of it in the volume mesher's array form, and a volume grid's
// boundary back into kernel tessellations.
#include "molv43.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "gexon_molv4.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "molv4_geom.h"
#include "molv4_vol.h"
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
  // No input-surface check of the grid's boundary: zones that share a face
  // hold it twice (a copy per zone's definition), which that check refuses.
  if (DGEOM_Def_Struct *defs = dgeom_get_def_struct())
    defs[0].surf_chk = 1;
  int status = dgeom_add_and_glue_comp(1, idef0, 1, 0, &nfree, zone);
  double *uv = nullptr;
  INT_ nbface = 0;
  if (status == 0)
    status = molv4_get_def(idef0, 0, nbedge, &nbface, nnode, nquad, bcFlag, edgeId, surfId, edgeNodes, trias,
                           quads, &uv, coordinates);
  ug_free(uv);
  if (status == 0) {
    // Quads come back whole (triangle pairs joined), after the triangles.
    *ntria = nbface;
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

int molv43_tess(const char *caseName, INT_ messageFlag, INT_ writeFlag, gxObject *model, INT_ nbedge,
                INT_ ntria, INT_ nquad, const INT_ *edgeId, const INT_ *surfId, const INT_ *edgeNodes,
                const INT_ *trias, const INT_ *quads, const double *coordinates)
{
  molv4_cad_model m = model;
  int status = 0;
  if (!m) {
    const std::string file = std::string(caseName ? caseName : "") + ".gexon";
    if ((status = molv4_cad_geom_file_read(messageFlag, file.c_str(), &m)) != 0)
      return status;
  }
  // The model again, silently: the grid's boundary replaces its surfaces.
  if ((status = molv43_tess_to_dgeom(0, m)) != 0)
    return status;
  if ((status = molv4_input_to_dgeom(nbedge, ntria, nquad, edgeId, edgeNodes, surfId, trias, quads,
                                     coordinates)) != 0)
    return status;
  // The tessellations are cut from the composite by each face's member
  // definition, which here is the face's surface ID; the composite's
  // per-face values are read as quad-pair numbers there, and the split
  // quads' pairs are not kept, so they are cleared.
  INT_ idef0 = 0, index = -1, itype = 0, nb = 0, nf = 0, nn = 0;
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr, *idefibf = nullptr,
       *jbfibf = nullptr;
  double *u = nullptr, *x = nullptr;
  dgeom_def_get_idef(0, &idef0);
  // No input-surface check of the grid's boundary: zones that share a face
  // hold it twice (a copy per zone's definition), which that check refuses.
  if (DGEOM_Def_Struct *defs = dgeom_get_def_struct())
    defs[0].surf_chk = 1;
  if ((status =
           dgeom_def_get(idef0, &index, &itype, &nb, &nf, &nn, &idibe, &inibe, &inibf, &idibf, &u, &x)) != 0)
    return status;
  index = -1;
  if ((status = dgeom_def_get_idefibf(idef0, &index, &idefibf, &jbfibf)) != 0)
    return status;
  for (INT_ j = 1; idefibf && idibf && j <= nf; ++j) {
    idefibf[j] = idibf[j];
    idibf[j] = 0;
  }
  if ((status = molv4_cad_geom_create_tess(messageFlag, 2, 1)) != 0)
    return status;
  (void)gexon_get_model(0); // the record keeps the new model; the caller reads it from there
  if (writeFlag)
    status = molv4_cad_geom_file_write(messageFlag);
  return status;
}
