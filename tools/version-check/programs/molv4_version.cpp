// molv4_version: exit status 0 when the linked surface mesher's version is
// at least 11.5.15, 1 otherwise. The command line is ignored.
#include "molv4.h"
#include "version_check.h"

#include <cstdio>

int main()
{
  return version_check(molv4_version, {11, 5, 15, "MOLV4", "MOLV4", false}, stdout);
}
