// Parts of layer generation and the merge not built yet: the merge (task 3)
// ends with 799; the intersection, quality and volume checks of a new layer
// refuse nothing.
#include "kibo3_internal.h"

int kibo3_blgenm(const char *)
{
  return ug_error(799, "kibo3_blgenm is not built yet");
}

void kibo3_blchk(INT_ *nblact)
{
  (void)nblact;
}

void kibo3_blchkq(INT_ *nblact)
{
  (void)nblact;
}

void kibo3_blchkv(INT_ *nblact)
{
  (void)nblact;
}
