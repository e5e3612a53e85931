// Body selection: keep_bodies (wins) or rm_bodies. The record moves to a new
// model made of copies of the kept bodies, each kept tessellation copied onto
// its own body's copy; the old model is deleted only once the new one stands,
// so any failure leaves the record on its old model.

#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <vector>

// Marks the wanted bodies, copies them and then their tessellations into one list, builds a model
// over that list and switches the record to it. It returns 0 without a change when the model has
// effective bodies or when neither parameter names a body. The face, edge, loop and node tables
// are not touched, so any built earlier still describe the old bodies.
int gexon_cad_geom_edit(UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  if (rec->nebody > 0)
    return 0;
  INT_ nkeep = 0, nrm = 0, *keep = nullptr, *rm = nullptr;
  if (ug_get_int_param_vector("keep_bodies", &nkeep, &keep, param) != 1)
    nkeep = 0;
  if (ug_get_int_param_vector("rm_bodies", &nrm, &rm, param) != 1)
    nrm = 0;
  if (nkeep <= 0 && nrm <= 0)
    return 0;
  const INT_ *ids = nkeep > 0 ? keep : rm;
  const INT_ nids = nkeep > 0 ? nkeep : nrm;
  // Body numbers count from 0, and all are checked before anything is altered.
  for (INT_ i = 0; i < nids; ++i)
    if (ids[i] < 0 || ids[i] >= rec->nbody)
      return ug_error(3277, ug_sprintf("body number %d is outside 0 to %d", ids[i], rec->nbody - 1).c_str());

  // A keep list starts from none and switches on, a remove list starts from all and switches off.
  // With four bodies and ids 1 and 3, keep gives 0, 1, 0, 1 and remove gives 1, 0, 1, 0; repeated
  // ids change nothing further.
  std::vector<char> active(rec->nbody, nkeep > 0 ? 0 : 1);
  for (INT_ i = 0; i < nids; ++i)
    active[ids[i]] = nkeep > 0 ? 1 : 0;
  ug_set_int_param("mclosed", 0, param);
  ug_set_int_param("add_ff_geom", 0, param);
  ug_set_int_param("auto_set_ff_bc", 0, param);

  // Maps an old body number to its place among the copies: keeping 1 and 3 of four gives -1, 0,
  // -1, 1.
  std::vector<INT_> copy_of(rec->nbody, -1);
  INT_ nkept = 0;
  for (INT_ j = 0; j < rec->nbody; ++j)
    if (active[j])
      copy_of[j] = nkept++;
  // Kept tessellations: those whose body is kept.
  std::vector<std::pair<ego, INT_>> tess;
  for (INT_ k = 0; k < rec->ntess; ++k) {
    ego body = GXS_tessBody(rec->tess_list[k]);
    for (INT_ j = 0; j < rec->nbody; ++j)
      if (rec->body_list[j] == body && active[j])
        tess.emplace_back(rec->tess_list[k], j);
  }
  // Bodies fill the first nkept places and tessellations follow; the model call and tess_list both
  // rely on that order.
  const INT_ nall = nkept + static_cast<INT_>(tess.size());
  auto *list = static_cast<ego *>(GX_alloc(sizeof(ego) * (nall + 1)));
  if (!list)
    return gexon_kernel_status(GX_MALLOC);
  INT_ made = 0;
  auto undo = [&](int status) {
    // Deletion runs backwards so that tessellation copies go before the body copies they refer to.
    for (INT_ i = made - 1; i >= 0; --i)
      GX_deleteObject(list[i]);
    GX_free(list);
    return gexon_kernel_status(status);
  };
  for (INT_ j = 0; j < rec->nbody; ++j)
    if (active[j]) {
      if (const int status = GX_copyObject(rec->body_list[j], nullptr, &list[made]); status != GX_SUCCESS)
        return undo(status);
      ++made;
    }
  // Comes after the body loop because each tessellation copy needs its body's copy as reference.
  for (const auto &[t, j] : tess) {
    if (const int status = GX_copyObject(t, list[copy_of[j]], &list[made]); status != GX_SUCCESS)
      return undo(status);
    ++made;
  }
  ego context = nullptr, model = nullptr;
  if (const int status = GX_getContext(rec->model, &context); status != GX_SUCCESS)
    return undo(status);
  if (const int status =
          GX_makeTopology(context, nullptr, GX_MODEL, nall, nullptr, nkept, list, nullptr, &model);
      status != GX_SUCCESS)
    return undo(status);
  // From here the new model is deleted as a whole instead of going through undo, which would
  // delete its members one by one.
  if (const int status = GX_attributeDup(rec->model, model); status != GX_SUCCESS) {
    GX_deleteObject(model);
    GX_free(list);
    return gexon_kernel_status(status);
  }
  if (rec->own_body_list)
    GX_free(rec->body_list);
  GX_deleteObject(rec->model);
  rec->model = model;
  rec->body_list = list;
  rec->own_body_list = 1;
  rec->ntess = static_cast<INT_>(tess.size());
  // Points into the same block as body_list, so it must never be freed by itself.
  rec->tess_list = rec->ntess ? list + nkept : nullptr;
  rec->nbody = nkept;
  // The flag array keeps its old length, which is enough because nkept never exceeds the old body
  // count.
  for (INT_ j = 0; j < rec->nbody; ++j)
    if (rec->body_flag)
      rec->body_flag[j] = 1;
  return 0;
}
