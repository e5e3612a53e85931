// Face-loop table: the global numbers of each face's loops and whether the
// face walks each loop backwards (a sense of magnitude 2).

#include "gexon_molv4_internal.h"

int gexon_cad_geom_faceLoop()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 2));
  if (error)
    return gexon_alloc_error(103214);
  ug_free(rec->face_loop_index);
  rec->face_loop_index = index;
  index[1] = 1;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    GexonTopo face;
    if (gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3227, "unable to get face topology");
    index[f + 1] = index[f] + face.nchild;
  }
  const std::size_t n = ug_entries(index[rec->nface + 1]);
  auto *list = ug_alloc_array<INT_>(&error, n);
  auto *sense = ug_alloc_array<INT_>(&error, n);
  if (error) {
    ug_free(list);
    ug_free(sense);
    return gexon_alloc_error(103215);
  }
  ug_free(rec->face_loop);
  ug_free(rec->face_loop_sense);
  rec->face_loop = list;
  rec->face_loop_sense = sense;
  // A loop's global number comes from its index in its body (a direct
  // lookup, so that faces with many holes stay linear).
  for (INT_ f = 1; f <= rec->nface; ++f) {
    const int j = gexon_body_of(rec->face_offset, rec->nbody, f);
    GexonTopo face;
    if (j < 0 || gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3228, "unable to get face topology");
    for (int l = 0; l < face.nchild; ++l) {
      const int number = GX_indexBodyTopo(rec->body_list[j], face.children[l]);
      const INT_ global = number + rec->loop_offset[j];
      if (number <= 0 || global > rec->nloop || rec->loop_list[global - 1] != face.children[l])
        return gexon_error(3229, "unable to get face topology");
      list[index[f] + l] = global;
      sense[index[f] + l] = face.senses && (face.senses[l] == 2 || face.senses[l] == -2) ? -1 : 1;
    }
  }
  return 0;
}
