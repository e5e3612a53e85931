// Release of the record at three depths (see gexon_molv4.h).

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <cassert>
#include <vector>

// Contexts opened by gexon_cad_geom_file_read: the only ones that clean-up
// with flag 1 may close. Lives for the process.
namespace
{
// Frees the record's tables and, depending on the flag, the record, its model and the kernel
// context. Every depth drops the face, edge, loop and node data; a flag of 0 or more also frees
// the record, and flag 1 deletes the model and closes its context. A negative flag keeps the
// record with its model and body list. Contexts are noted in this list when opened and taken out
// when closed, so one note permits one close.
struct OpenedContexts {
  std::vector<ego> list;
};
OpenedContexts opened;
} // namespace

void gexon_note_opened_context(ego context)
{
  opened.list.push_back(context);
}

static bool take_opened_context(ego context)
{
  for (auto it = opened.list.begin(); it != opened.list.end(); ++it)
    if (*it == context) {
      opened.list.erase(it);
      return true;
    }
  return false;
}

void gexon_cad_geom_data_cleanup(INT_ flag)
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return;
  rec->nface = rec->nedge = rec->nloop = rec->nnode = 0;
  for (ego **list : {&rec->face_list, &rec->edge_list, &rec->loop_list, &rec->node_list}) {
    // These lists and the offsets go back through GX_free, the tables below through ug_free; the
    // two allocators must not be mixed.
    GX_free(*list);
    *list = nullptr;
  }
  for (INT_ **offset : {&rec->face_offset, &rec->edge_offset, &rec->loop_offset, &rec->node_offset}) {
    GX_free(*offset);
    *offset = nullptr;
  }
  for (INT_ **table :
       {&rec->body_flag,        &rec->edge_flag,       &rec->face_flag,        &rec->loop_flag,
        &rec->node_flag,        &rec->edge_match_body, &rec->edge_face,        &rec->edge_face_index,
        &rec->edge_match_index, &rec->edge_match,      &rec->edge_match_pair,  &rec->edge_node,
        &rec->edge_type,        &rec->face_match_body, &rec->face_edge,        &rec->face_edge_index,
        &rec->face_face,        &rec->face_face_index, &rec->face_loop,        &rec->face_loop_index,
        &rec->face_match,       &rec->face_match_pair, &rec->face_match_index, &rec->loop_edge,
        &rec->loop_edge_index,  &rec->loop_edge_sense, &rec->face_loop_sense,  &rec->node_match}) {
    ug_free(*table);
    *table = nullptr;
  }
  ug_free(rec->edge_range);
  ug_free(rec->node_xyz);
  rec->edge_range = rec->node_xyz = nullptr;

  DGEOM_Data_Struct *own = rec->dgeom_data;
  if (own)
    dgeom_reset_data_struct(own);
  dgeom_data_free(flag);
  rec->dgeom_data = dgeom_get_data_struct();

  if (flag == 1) {
    ego context = nullptr;
    // The context is fetched through the model, so this has to come before the model is deleted.
    if (rec->model)
      GX_getContext(rec->model, &context);
    // The body list is freed only if the record owns it, as after gexon_cad_geom_edit.
    if (rec->own_body_list)
      GX_free(rec->body_list);
    rec->body_list = nullptr;
    rec->own_body_list = 0;
    if (rec->model)
      GX_deleteObject(rec->model);
    rec->model = nullptr;
    const bool ours = context && take_opened_context(context);
    assert(ours && "clean-up flag 1 closes only a context the adaptor opened");
    // Where assertions are compiled out, this test alone keeps a context that was not noted from
    // being closed.
    if (ours)
      GX_close(context);
  }
  if (flag >= 0) {
    if (flag != 1 && rec->own_body_list)
      GX_free(rec->body_list);
    // Not freed separately: after gexon_cad_geom_edit it points into the body list's block.
    rec->tess_list = nullptr;
    rec->nbody = rec->nebody = rec->ntess = rec->own_body_list = 0;
    rec->model = nullptr;
    rec->body_list = nullptr;
    GX_free(rec);
    // Only the address of the freed record is compared, and the match is cleared so that no
    // dangling pointer stays behind.
    if (dgeom_get_data_struct() && dgeom_get_ext_cad_data() == rec)
      dgeom_set_ext_cad_data(nullptr);
  }
}
