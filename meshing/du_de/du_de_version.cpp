// Version and build stamp of the grid-file library (printed in the headers
// of some outside formats).
#include "du_de.h"

#include <cstdio>
#include <cstring>

#ifndef DU_DE_BUILD_PLATFORM
#define DU_DE_BUILD_PLATFORM "unknown"
#endif

namespace
{

void copy_40(char *buffer, const char *text)
{
  std::strncpy(buffer, text, 40);
  buffer[40] = '\0';
}

} // namespace

int du_de_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  copy_40(Compile_Date, ug_compile_date(UG_Date_Form::version, __DATE__, __TIME__).c_str());
  copy_40(Compile_OS, DU_DE_BUILD_PLATFORM);
  copy_40(Version_Date, "11/20/22 @ 06:45PM");
  copy_40(Version_Number, "5.34.4");
  return 0;
}
