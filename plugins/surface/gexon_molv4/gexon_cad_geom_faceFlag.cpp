// Face flags, all set: every face of the active bodies is meshed.

#include "gexon_molv4_internal.h"

int gexon_cad_geom_faceFlag()
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  INT_ error = 0;
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nface + 1));
  if (error)
    return gexon_alloc_error(103204);
  for (INT_ i = 0; i <= rec->nface; ++i)
    flag[i] = 1;
  ug_free(rec->face_flag);
  rec->face_flag = flag;
  return 0;
}
