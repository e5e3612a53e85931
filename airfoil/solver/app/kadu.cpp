// kadu: the airfoil flow solver (see kadu.h).
#include "kadu.h"

#include <csignal>

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  return kadu_main(argc, argv);
}
