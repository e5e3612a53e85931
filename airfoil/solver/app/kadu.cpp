// kadu: the airfoil flow solver (see kadu.h).
#include "kadu.h"

int main(int argc, char **argv)
{
  return kadu_main(argc, argv);
}
