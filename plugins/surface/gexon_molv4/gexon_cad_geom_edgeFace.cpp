// Edge-face table: the faces that use each edge, in increasing face number,
// once per use (a seam lists its face twice).

#include "gexon_molv4_internal.h"

#include <cstdlib>

// Inverts the face-edge table by counting, summing and filling, so gexon_cad_geom_faceEdge must
// have run first. The signs of the edge numbers are dropped.
int gexon_cad_geom_edgeFace()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 2));
  if (error)
    return gexon_alloc_error(103202);
  ug_free(rec->edge_face_index);
  rec->edge_face_index = index;
  for (INT_ e = 0; e <= rec->nedge + 1; ++e)
    index[e] = 0;
  const INT_ nuse = rec->face_edge_index[rec->nface + 1] - 1;
  // Uses of edge e are counted at e + 1 so that the running sum yields start positions: edges with
  // 2 and 3 uses give index 1, 3, 6.
  for (INT_ k = 1; k <= nuse; ++k)
    ++index[std::abs(rec->face_edge[k]) + 1];
  index[1] = 1;
  for (INT_ e = 1; e <= rec->nedge; ++e)
    index[e + 1] += index[e];
  auto *list = ug_alloc_array<INT_>(&error, ug_entries(nuse + 1));
  if (error)
    return gexon_alloc_error(103203);
  ug_free(rec->edge_face);
  rec->edge_face = list;
  ug_unique_ptr<INT_> fill(ug_alloc_array<INT_>(&error, ug_entries(rec->nedge + 1)));
  if (error)
    return gexon_alloc_error(103203);
  // Separate cursors advance during the fill, so index keeps the starts.
  for (INT_ e = 1; e <= rec->nedge; ++e)
    fill.get()[e] = index[e];
  // Visiting faces in ascending order is what sorts each edge's list.
  for (INT_ f = 1; f <= rec->nface; ++f)
    for (INT_ k = rec->face_edge_index[f]; k < rec->face_edge_index[f + 1]; ++k)
      list[fill.get()[std::abs(rec->face_edge[k])]++] = f;
  return 0;
}
