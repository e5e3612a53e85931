// molv3_version: exit status 0 when the linked volume mesher's version is
// at least 16.32.50, 1 otherwise. The command line is ignored.
#include "version_check.h"

#include <cstdio>

// The volume mesher's version routine (four buffers of at least 41
// characters, each filled with at most 40 and terminated).
extern "C" void molv3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

int main()
{
  return version_check(molv3_version, {16, 32, 50, "MOLV3", "MOLV", true}, stdout);
}
