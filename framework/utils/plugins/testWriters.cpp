// Writer plug-ins that do what real ones never do, for the loader's tests.
// Built three times: TEST_WRITER_NO_WRITE exports meshExtension only;
// TEST_WRITER_FAIL writes half a file and then fails; TEST_WRITER_NO_EXT has
// a writer but no file extension.
#include "aim_records.h"

#include <cstdio>
#include <string>

#define WRITER_EXPORT extern "C" __attribute__((visibility("default")))

WRITER_EXPORT const char *meshExtension(void)
{
#ifdef TEST_WRITER_NO_EXT
  return nullptr;
#else
  return TEST_WRITER_EXTENSION;
#endif
}

#ifndef TEST_WRITER_NO_WRITE
WRITER_EXPORT int meshWrite(void *, aimMeshPair *pair)
{
  if (!pair || !pair->meshRef || !pair->meshRef->fileName)
    return -309;
  const std::string path = std::string(pair->meshRef->fileName) + TEST_WRITER_EXTENSION;
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f)
    return -332;
  std::fprintf(f, "half a mesh\n");
  std::fclose(f);
#ifdef TEST_WRITER_FAIL
  return -332;
#else
  return 0;
#endif
}
#endif
