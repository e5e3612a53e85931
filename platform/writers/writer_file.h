// What the mesh writers share: the checks of the mesh data they are handed,
// the file name, and the write through a temporary name that is renamed into
// place only when everything was written, so a failed write never leaves a
// file that would count as written.
#ifndef WRITER_FILE_H
#define WRITER_FILE_H

#include "aim_records.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define WRITER_EXPORT extern "C" __attribute__((visibility("default")))

namespace writer
{

constexpr int Bad_Input = -332; // bad path, bad index or an I/O failure
constexpr int No_Data = -307;

// Checks the pair and every element index (1..vertexCount); prints the first
// bad one.
inline int check_mesh(const aimMeshPair *pair)
{
  if (!pair || !pair->meshData || !pair->meshRef || !pair->meshRef->fileName)
    return No_Data;
  const aimMeshData *m = pair->meshData;
  if (m->vertexCount < 0 || (m->vertexCount > 0 && !m->verts) || m->nElemGroup < 0 ||
      (m->nElemGroup > 0 && !m->elemGroups))
    return No_Data;
  for (int g = 0; g < m->nElemGroup; ++g) {
    const aimMeshElemGroup &group = m->elemGroups[g];
    if (group.pointCount < 1 || group.elementCount < 0 || (group.elementCount > 0 && !group.elements))
      return No_Data;
    const long n = static_cast<long>(group.pointCount) * group.elementCount;
    for (long i = 0; i < n; ++i)
      if (group.elements[i] < 1 || group.elements[i] > m->vertexCount) {
        std::printf("Element %ld point %ld in group %d out of range: %d [1, %d]!\n", i / group.pointCount + 1,
                    i % group.pointCount + 1, g + 1, group.elements[i], m->vertexCount);
        return Bad_Input;
      }
  }
  return 0;
}

// Writes bytes to "<fileName><extension>" through a temporary file in the
// same directory and a rename; nothing is left behind on failure.
inline int write_file(const aimMeshPair *pair, const char *extension, const std::string &bytes)
{
  const std::string path = std::string(pair->meshRef->fileName) + extension;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::printf("Cannot open file: %s\n", path.c_str());
    return Bad_Input;
  }
  // mkstemp makes the file private; give it the permissions a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    std::printf("Cannot write file: %s\n", path.c_str());
    return Bad_Input;
  }
  return 0;
}

} // namespace writer

#endif
