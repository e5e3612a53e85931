// Demonstration of the meshing service layer.
#include "ug.h"

int main()
{
  ug_message("UG DEMO  : meshing service layer demonstration");
  ug_memory_monitor("on");
  INT_ err = 0;
  ug_unique_ptr<double> x(ug_alloc_array<double>(&err, 100001));
  if (err)
    return ug_error(100400, "unable to allocate required memory") ? 1 : 0;
  x.reset();
  ug_memory_monitor("off");
  return 0;
}
