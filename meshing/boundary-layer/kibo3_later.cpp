// Parts of the boundary-layer mesher not built yet: the merge (task 3) ends
// with 799.
#include "kibo3_internal.h"

int kibo3_blgenm(const char *)
{
  return ug_error(799, "kibo3_blgenm is not built yet");
}
