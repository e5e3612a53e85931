// Loop-edge table: per loop its edges as signed global numbers and the
// kernel's sense of each; loop flags from the flags of their faces.

#include "gexon_molv4_internal.h"

// Builds a row table in two passes over the loops: the first turns child counts into row starts,
// the second fills in edges and senses. Loop flags come from face_loop, so the face-loop table and
// the face flags must be ready first. New arrays enter the record as soon as they are allocated,
// so a later topology failure leaves them there partly filled.
int gexon_cad_geom_loopEdge()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nloop + 2));
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nloop + 1));
  if (error) {
    ug_free(index);
    ug_free(flag);
    return gexon_alloc_error(103216);
  }
  ug_free(rec->loop_edge_index);
  ug_free(rec->loop_flag);
  rec->loop_edge_index = index;
  rec->loop_flag = flag;
  for (INT_ l = 0; l <= rec->nloop; ++l)
    flag[l] = 0;
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_flag[f] == 1)
      for (INT_ k = rec->face_loop_index[f]; k < rec->face_loop_index[f + 1]; ++k)
        flag[rec->face_loop[k]] = 1;
  // Rows start at slot 1. Two loops with 4 and 3 edges give the starts 1, 5 and 8, and the last
  // start is also the array size, slot 0 included.
  index[1] = 1;
  for (INT_ l = 1; l <= rec->nloop; ++l) {
    GexonTopo loop;
    if (gexon_topology(rec->loop_list[l - 1], loop) != GX_SUCCESS)
      return gexon_error(3249, "unable to get loop topology");
    index[l + 1] = index[l] + loop.nchild;
  }
  const std::size_t n = ug_entries(index[rec->nloop + 1]);
  auto *list = ug_alloc_array<INT_>(&error, n);
  auto *sense = ug_alloc_array<INT_>(&error, n);
  if (error) {
    ug_free(list);
    ug_free(sense);
    return gexon_alloc_error(103217);
  }
  ug_free(rec->loop_edge);
  ug_free(rec->loop_edge_sense);
  rec->loop_edge = list;
  rec->loop_edge_sense = sense;
  for (INT_ l = 1; l <= rec->nloop; ++l) {
    const int j = gexon_body_of(rec->loop_offset, rec->nbody, l);
    GexonTopo loop;
    if (j < 0 || gexon_topology(rec->loop_list[l - 1], loop) != GX_SUCCESS)
      return gexon_error(3251, "unable to get loop topology");
    for (int m = 0; m < loop.nchild; ++m) {
      const int number = GX_indexBodyTopo(rec->body_list[j], loop.children[m]);
      if (number <= 0)
        return gexon_error(3251, "unable to get loop topology");
      const int s = loop.senses ? loop.senses[m] : 1;
      // With an edge offset of 12, body edge 3 and sense -1, the entry is -15. A sense of 0 also
      // gives a negative entry.
      const INT_ global = number + rec->edge_offset[j];
      list[index[l] + m] = s < 1 ? -global : global;
      sense[index[l] + m] = s;
    }
  }
  return 0;
}
