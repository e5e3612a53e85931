// kadu_osgen: generates the Orr-Sommerfeld amplification table (see kadu_os.h).
#include "kadu_os.h"

int main(int argc, char **argv)
{
  return kadu_osgen_main(argc, argv);
}
