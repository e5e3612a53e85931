// Face matching between bodies. Until shared faces are detected every face,
// edge and node matches itself, so each body is meshed on its own.

#include "gexon_molv4_internal.h"

int gexon_cad_geom_faceMatch(INT_, UG_Param_Struct *)
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *face = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 1));
  auto *edge = ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 1));
  auto *node = ug_alloc_array<INT_>(&error, ug_entries(rec->nnode + 1));
  auto *face_index = ug_alloc_array<INT_>(&error, ug_entries(rec->nbody + 1));
  auto *edge_index = ug_alloc_array<INT_>(&error, ug_entries(rec->nbody + 1));
  if (error) {
    for (INT_ *p : {face, edge, node, face_index, edge_index})
      ug_free(p);
    return gexon_alloc_error(103207);
  }
  for (INT_ i = 0; i <= rec->nface; ++i)
    face[i] = i;
  for (INT_ i = 0; i <= rec->nedge; ++i)
    edge[i] = i;
  for (INT_ i = 0; i <= rec->nnode; ++i)
    node[i] = i;
  for (INT_ j = 0; j <= rec->nbody; ++j)
    face_index[j] = edge_index[j] = 0;
  for (INT_ **p :
       {&rec->face_match, &rec->edge_match, &rec->node_match, &rec->face_match_index, &rec->edge_match_index})
    ug_free(*p);
  rec->face_match = face;
  rec->edge_match = edge;
  rec->node_match = node;
  rec->face_match_index = face_index;
  rec->edge_match_index = edge_index;
  return 0;
}
