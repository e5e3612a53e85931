// molv2_version: exit status 0 when the linked planar mesher's version is
// at least 9.18.1, 1 otherwise. The command line is ignored.
#include "molv2.h"
#include "version_check.h"

#include <cstdio>

int main()
{
  return version_check(molv2c_version, {9, 18, 1, "MOLV2", "MOLV", false}, stdout);
}
