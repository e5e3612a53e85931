// Body flags: every body meshed, or only the effective bodies when the model
// has any (their underlying bodies are not meshed).

#include "gexon_molv4_internal.h"

int gexon_cad_geom_bodyFlag()
{
  gexon_data_struct *rec = gexon_get_data();
  if (!rec)
    return gexon_error(3256, "input model is not defined");
  INT_ error = 0;
  auto *flag = ug_alloc_array<INT_>(&error, ug_entries(rec->nbody + 1));
  if (error)
    return gexon_alloc_error(103208);
  for (INT_ j = 0; j < rec->nbody; ++j) {
    flag[j] = 1;
    if (rec->nebody > 0) {
      const int oclass = gexon_body_class(rec->body_list[j]);
      if (oclass < 0) {
        ug_free(flag);
        return gexon_error(3255, "unable to get body topology");
      }
      flag[j] = oclass == GX_EBODY ? 1 : 0;
    }
  }
  ug_free(rec->body_flag);
  rec->body_flag = flag;
  return 0;
}
