// Far-field box: on request a box body around the model whose faces become
// far-field definitions. Added once (add_ff_geom is cleared afterwards) and
// never when a face already has the far-field code.

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <algorithm>

// Builds a replacement model from copies of all bodies plus one box, registers a definition for
// each box face, and only then swaps the new model into the record. Until the swap, errors discard
// the new objects and leave the record on its old model. After it the topology lists are rebuilt,
// the new faces are switched on and the edge scale storage is sized for the new edge count.
int gexon_cad_geom_add_ff(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ add_ff = 0;
  if (ug_get_int_param("add_ff_geom", &add_ff, param) != 1)
    add_ff = 0;
  // A model that already has effective bodies never gets a box.
  bool wanted = add_ff != 0 && rec->nebody == 0;
  const INT_ ndef = dgeom_get_ndef();
  for (INT_ i = 1; wanted && i < ndef; ++i) {
    INT_ id = 0, index = i, ibc = 0;
    dgeom_def_get_idef(i, &id);
    if (int status = dgeom_def_get_ibc(id, &index, &ibc); status)
      return status;
    if (ibc == 0)
      wanted = false;
  }
  // The request is cleared here too, so a declined box is not considered again on the next call.
  if (!wanted) {
    ug_set_int_param("add_ff_geom", 0, param);
    return 0;
  }

  double box[6];
  if (GX_getBoundingBox(rec->model, box) != GX_SUCCESS)
    return gexon_error(3240, "unable to get bounding box for model");
  double ff_size = 1.0;
  if (ug_get_double_param("ff_size", &ff_size, param) != 1)
    ff_size = 1.0;
  double side[3];
  for (int k = 0; k < 3; ++k)
    side[k] = (box[3 + k] - box[k]) * ff_size;
  // Mode 1 makes a cube from the longest side; other nonzero modes keep the proportions. Extents
  // 2, 1, 0.5 with ff_size 10 give sides 20, 10, 5, or 20 each in mode 1.
  if (add_ff == 1)
    side[0] = side[1] = side[2] = std::max({side[0], side[1], side[2]});
  double data[6];
  for (int k = 0; k < 3; ++k) {
    // Gives the low corner of a box centred on the model: for extent 0 to 2 and side 20 it is 0.5
    // * (2 + 0 - 20) = -9, so the box ends at 11.
    data[k] = 0.5 * (box[3 + k] + box[k] - side[k]);
    data[3 + k] = side[k];
  }

  const INT_ nbody = rec->nbody;
  auto *list = static_cast<ego *>(GX_alloc(sizeof(ego) * (nbody + 2)));
  if (!list)
    return gexon_error(103200, "unable to allocate required memory");
  INT_ made = 0;
  // For failures before the new model exists: made counts the bodies finished so far, and exactly
  // those are deleted.
  auto undo = [&](int number, const char *text) {
    for (INT_ i = made - 1; i >= 0; --i)
      GX_deleteObject(list[i]);
    GX_free(list);
    return gexon_error(number, text);
  };
  ego context = nullptr, model = nullptr;
  if (GX_getContext(rec->model, &context) != GX_SUCCESS)
    return undo(3241, "unable to get context for model");
  // The new model is built on copies, so the old one stays whole until it is deleted at the swap.
  for (; made < nbody; ++made)
    if (GX_copyObject(rec->body_list[made], nullptr, &list[made]) != GX_SUCCESS)
      return undo(3242, "unable to duplicate GEXON body");
  if (GX_makeSolidBody(context, GX_BOX, data, &list[made]) != GX_SUCCESS)
    return undo(3243, "unable to create farfield body");
  // Counted only once the box exists, so that undo deletes it as well if the model cannot be made.
  ++made;
  if (GX_makeTopology(context, nullptr, GX_MODEL, made, nullptr, made, list, nullptr, &model) != GX_SUCCESS)
    return undo(3244, "unable to create GEXON model");
  // From here the bodies go with the model, so they are not deleted one by one; only the array is
  // freed.
  auto drop = [&](int number, const char *text) {
    GX_deleteObject(model);
    GX_free(list);
    return gexon_error(number, text);
  };
  if (GX_attributeDup(rec->model, model) != GX_SUCCESS)
    return drop(3245, "unable to duplicate GEXON model attributes");
  int nff = 0;
  ego *ff_faces = nullptr;
  if (GX_getBodyTopos(list[nbody], nullptr, GX_FACE, &nff, &ff_faces) != GX_SUCCESS)
    return drop(3246, "unable to get faces of farfield body");
  gexon_unique_ptr<ego> faces(ff_faces);
  for (int i = 0; i < nff; ++i)
    if (GX_attributeAdd(ff_faces[i], "MOLV_GBC", GX_ATTRSTRING, 0, nullptr, nullptr, "FARFIELD_RU3_GBC") !=
        GX_SUCCESS)
      return drop(3247, "unable to add BC attribute to farfield face");
  // Grow the flags before the record moves, so that a failure leaves the
  // record on its old model.
  INT_ error = 0;
  // The new pointer is stored at once, because the old block may be gone even if growing face_flag
  // then fails.
  auto *body_flag = ug_realloc_array<INT_>(&error, rec->body_flag, ug_entries(nbody + 2));
  if (!error)
    rec->body_flag = body_flag;
  auto *face_flag =
      error ? nullptr : ug_realloc_array<INT_>(&error, rec->face_flag, ug_entries(rec->nface + nff + 1));
  if (error) {
    GX_deleteObject(model);
    GX_free(list);
    return gexon_alloc_error(103219);
  }
  rec->face_flag = face_flag;
  for (int i = 0; i < nff; ++i) {
    // Definitions in use end at ndef - 1, so with ndef 7 the six box faces take ids 7 to 12.
    const INT_ id = ndef + i;
    INT_ index = -1;
    int status = dgeom_def_set(id, &index, 0, DGEOM_CAD);
    if (!status)
      status = dgeom_def_set_ibc(id, &index, 0);
    if (!status)
      status = dgeom_def_set_irf(id, &index, 0);
    double fbox[6];
    if (!status && GX_getBoundingBox(ff_faces[i], fbox) != GX_SUCCESS) {
      GX_deleteObject(model);
      GX_free(list);
      return gexon_error(3252, "unable to get bounding box for face");
    }
    if (!status)
      status = dgeom_def_set_max_min_x(id, &index, fbox + 3, fbox);
    if (status) {
      GX_deleteObject(model);
      GX_free(list);
      return status;
    }
  }
  faces.reset();

  // The old array is freed only if the record owns it; the new one came from GX_alloc, hence the
  // flag set below.
  if (rec->own_body_list)
    GX_free(rec->body_list);
  GX_deleteObject(rec->model);
  rec->model = model;
  rec->body_list = list;
  rec->own_body_list = 1;
  rec->nbody = nbody + 1;
  rec->tess_list = nullptr;
  rec->ntess = 0;
  rec->body_flag[nbody] = 1;
  if (message_flag) {
    ug_message(ug_sprintf("GEXON    : Add-on FarField Size = %g X %g X %g", side[0], side[1], side[2]));
    ug_message(ug_sprintf("GEXON    : Model now has %d Bodies", rec->nbody));
  }
  // Taken before the lists are rebuilt, so that the loop below switches on just the added faces.
  const INT_ nface_old = rec->nface;
  if (int status = gexon_build_lists(rec, message_flag, "FarField ", nbody, 3253, 3254); status)
    return status;
  for (INT_ f = nface_old + 1; f <= rec->nface; ++f)
    rec->face_flag[f] = 1;
  if (int status = dgeom_alloc_esf(rec->nedge); status)
    return status;
  // Cleared only on success here; an error return above leaves the request set.
  ug_set_int_param("add_ff_geom", 0, param);
  return 0;
}
