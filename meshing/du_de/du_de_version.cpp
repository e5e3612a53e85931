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

// The compiler's __DATE__ ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss") in the
// form of the version date, "mm/dd/yy @ hh:mmAM".
std::string build_date()
{
  static const char *const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char *date = __DATE__;
  const char *time = __TIME__;
  int month = 1;
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(months + 3 * m, date, 3) == 0)
      month = m + 1;
  int day = 0, year = 0, hour = 0, minute = 0;
  if (std::sscanf(date + 3, "%d %d", &day, &year) != 2 || std::sscanf(time, "%d:%d", &hour, &minute) != 2)
    return "";
  const char *half = hour < 12 ? "AM" : "PM";
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  return ug_sprintf("%02d/%02d/%02d @ %02d:%02d%s", month, day, year % 100, hour12, minute, half);
}

} // namespace

int du_de_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  copy_40(Compile_Date, build_date().c_str());
  copy_40(Compile_OS, DU_DE_BUILD_PLATFORM);
  copy_40(Version_Date, "11/20/22 @ 06:45PM");
  copy_40(Version_Number, "5.34.4");
  return 0;
}
