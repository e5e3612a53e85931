// kadi: the interactive streamline-grid generator.
//
//   kadi <case> [<output suffix> | noplot]
#include "kadi.h"
#include "gw.h"
#include "plot_device.h"

#include <csignal>

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  pl_register_screen_device(gw_device_ops());
  return kadi_run(argc, argv);
}
