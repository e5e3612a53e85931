// Model file reading. A compressed file (name ending in ".bz2", ".gz" or
// ".Z") is copied into a private temporary file, decompressed there, loaded
// and removed: the user's file is never changed.

#include "gexon_molv4_internal.h"

#include <cstdio>
#include <vector>

namespace
{
// The compression suffix at the very end of the name, or "".
std::string compression_suffix(const std::string &name)
{
  for (const char *s : {".bz2", ".gz", ".Z"}) {
    const std::string suffix = s;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return suffix;
  }
  return "";
}

// Removes the temporary files of one read when it ends.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles()
  {
    for (const std::string &p : paths)
      ug_remove_file(p);
  }
};
} // namespace

int gexon_cad_geom_file_read(INT_ message_flag, const char *file_name, ego *model)
{
  const std::string name = file_name ? file_name : "";
  const std::string suffix = compression_suffix(name);
  const std::string base = name.substr(0, name.size() - suffix.size());
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : READ GEXON DATA FILE");
    ug_message("GEXON    : Input Data File   = " + base);
  }
  TempFiles temp;
  std::string load = base;
  if (!suffix.empty()) {
    // The kernel picks the format by the base name's extension, which the
    // temporary copy keeps.
    std::string ext,
        stem = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
    if (const auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
      ext = stem.substr(dot);
    std::string tmpl = ug_get_tmpdir() + "/gexon_XXXXXX";
    FILE *held = ug_open_tmpdir(tmpl);
    if (!held)
      return ug_error(3204, "unable to uncompress file");
    std::fclose(held);
    temp.paths = {tmpl, tmpl + ext + suffix, tmpl + ext};
    load = tmpl + ext;
    if (ug_copy_file(name, load + suffix) != 0 || ug_uncompress_file(load + suffix) != 0)
      return ug_error(3204, "unable to uncompress file");
  }
  ego context = nullptr;
  if (GX_open(&context) != GX_SUCCESS || !context) {
    if (context)
      GX_close(context);
    return gexon_error(3237, "unable to open a new context for GEXON file");
  }
  *model = nullptr;
  if (GX_loadModel(context, 0, load.c_str(), model) != GX_SUCCESS || !*model) {
    if (*model)
      GX_deleteObject(*model);
    *model = nullptr;
    GX_close(context);
    return gexon_error(3205, "unable to read GEXON file and load model");
  }
  gexon_note_opened_context(context);
  return 0;
}
