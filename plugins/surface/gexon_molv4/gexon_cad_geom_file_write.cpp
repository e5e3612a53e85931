// Model file writing: "<case>.gexon", the previous file kept as ".bak". The
// model goes to a temporary name first and is renamed only once complete, so
// a failed save never leaves a partial "<case>.gexon".

#include "gexon_molv4_internal.h"

int gexon_cad_geom_file_write(INT_ message_flag)
{
  gexon_data_struct *rec = gexon_get_data();
  std::string case_name;
  ug_case_name(case_name);
  const std::string name = case_name + ".gexon";
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : WRITE GEXON DATA FILE");
    ug_message("GEXON    : Output Data File  = " + name);
  }
  const std::string partial = name + ".partial";
  if (!rec || !rec->model || GX_saveModel(rec->model, partial.c_str()) != GX_SUCCESS) {
    ug_remove_file(partial);
    return ug_error(3238, "unable to write GEXON file");
  }
  ug_remove_file(name + ".bak");
  ug_rename_file(name, name + ".bak");
  if (ug_rename_file(partial, name) != 0) {
    ug_remove_file(partial);
    return ug_error(3238, "unable to write GEXON file");
  }
  return 0;
}
