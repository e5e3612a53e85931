// Face-edge table: per face its loops in the face's order and, loop by loop,
// the loop's edges as signed global numbers.

#include "gexon_molv4_internal.h"

// Builds the table in two passes over the kernel topology: the first counts edge uses per face to
// set the start positions, the second writes the signed numbers. The face list and the face and
// edge offsets must exist first. Positions count from 1, and gexon_cad_geom_edgeFace and
// gexon_cad_geom_faceFace read the result.
int gexon_cad_geom_faceEdge()
{
  gexon_data_struct *rec = gexon_get_data();
  INT_ error = 0;
  auto *index = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 2));
  if (error)
    return gexon_alloc_error(103210);
  ug_free(rec->face_edge_index);
  rec->face_edge_index = index;
  index[1] = 1;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    GexonTopo face;
    if (gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3223, "unable to get face topology");
    INT_ n = 0;
    for (int l = 0; l < face.nchild; ++l) {
      GexonTopo loop;
      if (gexon_topology(face.children[l], loop) != GX_SUCCESS)
        return gexon_error(3224, "unable to get loop topology");
      n += loop.nchild;
    }
    // Faces with 4 and 6 edge uses give index 1, 5, 11; the last entry, one past the final use,
    // also serves as the array size since position 0 is unused.
    index[f + 1] = index[f] + n;
  }
  auto *list = ug_alloc_array<INT_>(&error, ug_entries(index[rec->nface + 1]));
  if (error)
    return gexon_alloc_error(103211);
  ug_free(rec->face_edge);
  rec->face_edge = list;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    const int j = gexon_body_of(rec->face_offset, rec->nbody, f);
    GexonTopo face;
    if (j < 0 || gexon_topology(rec->face_list[f - 1], face) != GX_SUCCESS)
      return gexon_error(3225, "unable to get face topology");
    INT_ k = index[f];
    for (int l = 0; l < face.nchild; ++l) {
      GexonTopo loop;
      if (gexon_topology(face.children[l], loop) != GX_SUCCESS)
        return gexon_error(3226, "unable to get loop topology");
      // A loop sense of magnitude 2 means the face walks that loop backwards.
      const bool backwards = face.senses && (face.senses[l] == 2 || face.senses[l] == -2);
      for (int m = 0; m < loop.nchild; ++m) {
        // In a backwards loop of four edges, m = 0 picks edge 3 and m = 3 picks edge 0.
        const int e = backwards ? loop.nchild - 1 - m : m;
        const int number = GX_indexBodyTopo(rec->body_list[j], loop.children[e]);
        if (number <= 0)
          return gexon_error(3226, "unable to get loop topology");
        int s = loop.senses ? loop.senses[e] : 1;
        // Walking backwards also turns each edge round, so order and signs must change together:
        // a, b, -c becomes c, -b, -a.
        if (backwards)
          s = -s;
        // Edge 5 of a body with offset 12 becomes 17, stored as -17 when it runs against the walk.
        const INT_ global = number + rec->edge_offset[j];
        list[k++] = s < 1 ? -global : global;
      }
    }
  }
  return 0;
}
