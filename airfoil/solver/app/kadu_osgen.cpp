// kadu_osgen: generates the Orr-Sommerfeld amplification table (see kadu_os.h).
#include "kadu_os.h"

#include <csignal>

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  return kadu_osgen_main(argc, argv);
}
