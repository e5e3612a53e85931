// Definition links: each non-transparent active face names its distinct,
// active, non-transparent neighbour faces (transparent faces get none).

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <algorithm>
#include <vector>

// Reads the boundary code of every active face first, then filters each face's neighbour row
// against those codes and hands the result to dgeom. The face-face table and the face flags must
// be ready before the call.
int gexon_cad_geom_idef2idef()
{
  gexon_data_struct *rec = gexon_get_data();
  std::vector<INT_> code(rec->nface + 1, 0);
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_flag[f] == 1) {
      INT_ index = -1;
      if (int status = dgeom_def_get_ibc(f, &index, &code[f]); status)
        return status;
    }
  std::vector<INT_> links;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (rec->face_flag[f] != 1 || gexon_gbc_transparent(code[f]) ||
        rec->face_face_index[f + 1] == rec->face_face_index[f])
      continue;
    // For face 2 with the row 4, 7, 4, where both neighbours are active and non-transparent, the
    // links become 4, 7. If no neighbour passes, a count of 0 and a null list are set.
    links.clear();
    for (INT_ m = rec->face_face_index[f]; m < rec->face_face_index[f + 1]; ++m) {
      const INT_ k = rec->face_face[m];
      if (k != f && rec->face_flag[k] == 1 && !gexon_gbc_transparent(code[k]) &&
          std::find(links.begin(), links.end(), k) == links.end())
        links.push_back(k);
    }
    INT_ *list = nullptr;
    if (!links.empty()) {
      INT_ error = 0;
      list = ug_alloc_array<INT_>(&error, links.size());
      if (error)
        return gexon_alloc_error(103206);
      std::copy(links.begin(), links.end(), list);
    }
    INT_ index = -1;
    // The array is freed here only when the call fails.
    if (int status = dgeom_def_set_idef2idef(f, &index, static_cast<INT_>(links.size()), list); status) {
      ug_free(list);
      return status;
    }
  }
  return 0;
}
