// kadi: the interactive streamline-grid generator.
//
//   kadi <case> [<output suffix> | noplot]
#include "kadi.h"
#include "gw.h"
#include "plot_device.h"

int main(int argc, char **argv)
{
  pl_register_screen_device(gw_device_ops());
  return kadi_run(argc, argv);
}
