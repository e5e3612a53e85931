// Version fields of the kernel adaptor.

#include "gexon_molv4.h"

#include <cstring>

namespace
{
// Writes 41 bytes to out however short the text, so each buffer needs that room.
void copy_field(char *out, const char *text)
{
  std::strncpy(out, text, 40);
  // strncpy adds no terminator when text has 40 or more characters.
  out[40] = '\0';
}
} // namespace

void gexon_molv4_version(char *compile_date, char *compile_os, char *version_date, char *version_number)
{
  copy_field(compile_date, "");
  copy_field(compile_os, "");
  copy_field(version_date, "04/13/24 @ 03:47PM");
  copy_field(version_number, "2.33.10");
}
