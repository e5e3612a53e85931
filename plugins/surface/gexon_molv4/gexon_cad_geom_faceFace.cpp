// Face neighbours: the faces that share one of a face's edges, in increasing
// face number, once per shared edge use; never the face itself.

#include "gexon_molv4_internal.h"

#include <cstdlib>

int gexon_cad_geom_faceFace()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 2));
  if (error)
    return gexon_alloc_error(103212);
  ug_free(rec->face_face_index);
  rec->face_face_index = index;
  for (INT_ f = 0; f <= rec->nface + 1; ++f)
    index[f] = 0;
  // Walk: face i, each edge use of i, each face k of that edge (k != i):
  // i enters k's list. Counting and filling take the same walk.
  auto walk = [&](auto &&enter) {
    for (INT_ i = 1; i <= rec->nface; ++i)
      for (INT_ u = rec->face_edge_index[i]; u < rec->face_edge_index[i + 1]; ++u) {
        const INT_ e = std::abs(rec->face_edge[u]);
        for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m)
          if (rec->edge_face[m] != i)
            enter(rec->edge_face[m], i);
      }
  };
  walk([&](INT_ k, INT_) { ++index[k + 1]; });
  index[1] = 1;
  for (INT_ f = 1; f <= rec->nface; ++f)
    index[f + 1] += index[f];
  auto *list = ug_alloc_array<INT_>(&error, ug_entries(index[rec->nface + 1]));
  if (error)
    return gexon_alloc_error(103213);
  ug_free(rec->face_face);
  rec->face_face = list;
  ug_unique_ptr<INT_> fill(ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 1)));
  if (error)
    return gexon_alloc_error(103213);
  for (INT_ f = 1; f <= rec->nface; ++f)
    fill.get()[f] = index[f];
  walk([&](INT_ k, INT_ i) { list[fill.get()[k]++] = i; });
  return 0;
}
