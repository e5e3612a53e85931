// What the mesh writers share: the checks of the mesh data they are handed,
// the file name, and the write through a temporary name that is renamed into
// place only when everything was written, so a failed write never leaves a
// file that would count as written.
#ifndef WRITER_FILE_H
#define WRITER_FILE_H

#include "aim_records.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define WRITER_EXPORT extern "C" __attribute__((visibility("default")))

namespace writer
{

constexpr int Bad_Input = -332; // bad path, bad index or an I/O failure
constexpr int No_Data = -307;

// Checks the pair and every element index (1..vertexCount); prints the first
// bad one.
[[nodiscard]] inline int check_mesh(const aimMeshPair *pair)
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

// "<fileName><extension>" written through a temporary file in the same
// directory (UG_Atomic_File), renamed into place by finish() only when every
// byte was written; otherwise the temporary file is removed. Output is staged
// in a small buffer that is written out as it fills, so a large mesh never
// needs a file-sized copy in memory.
class TempFile
{
public:
  TempFile(const aimMeshPair *pair, const char *extension)
      : file_(std::string(pair->meshRef->fileName) + extension)
  {
    if (!file_) {
      std::printf("Cannot open file: %s: %s\n", file_.target().c_str(), std::strerror(errno));
      return;
    }
    buffer_.resize(Buffer_Size);
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  bool ok() const { return static_cast<bool>(file_) && !failed_; }
  // Room for n more bytes (n at most Buffer_Size); fill it and hand the end
  // of what was written to advance().
  char *space(size_t n)
  {
    if (used_ + n > buffer_.size())
      flush();
    return buffer_.data() + used_;
  }
  void advance(const char *end) { used_ = static_cast<size_t>(end - buffer_.data()); }
  void text(const std::string &s)
  {
    for (size_t at = 0; at < s.size(); at += Buffer_Size / 2) {
      const size_t n = std::min(s.size() - at, Buffer_Size / 2);
      char *p = space(n);
      std::memcpy(p, s.data() + at, n);
      advance(p + n);
    }
  }
  // Writes what is left, closes and renames; Bad_Input on any failure.
  [[nodiscard]] int finish()
  {
    if (!file_)
      return Bad_Input;
    flush();
    if (failed_ || !file_.commit()) {
      const int reason = errno ? errno : EIO;
      file_.discard();
      std::printf("Cannot write file: %s: %s\n", file_.target().c_str(), std::strerror(reason));
      return Bad_Input;
    }
    return 0;
  }

  static constexpr size_t Buffer_Size = size_t{1} << 20;

private:
  void flush()
  {
    if (used_ > 0 && !file_.write(buffer_.data(), used_))
      failed_ = true;
    used_ = 0;
  }

  UG_Atomic_File file_;
  bool failed_ = false;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

} // namespace writer

#endif
