// Layer generation and the merge of the layer region with the volume grid
// are not built yet: the driver's tasks 2 and 3 end here with 799.
#include "kibo3_internal.h"

int kibo3_blgen(const char *)
{
  return ug_error(799, "kibo3_blgen is not built yet");
}

int kibo3_blgenm(const char *)
{
  return ug_error(799, "kibo3_blgenm is not built yet");
}
