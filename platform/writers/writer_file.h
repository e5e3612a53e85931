// What the mesh writers share: the checks of the mesh data they are handed,
// the file name, and the write through a temporary name that is renamed into
// place only when everything was written, so a failed write never leaves a
// file that would count as written.
#ifndef WRITER_FILE_H
#define WRITER_FILE_H

#include "aim_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
// directory, renamed into place by finish() only when every byte was
// written; otherwise the temporary file is removed. Output is staged in a
// small buffer that is written out as it fills, so a large mesh never needs
// a file-sized copy in memory.
class TempFile
{
public:
  TempFile(const aimMeshPair *pair, const char *extension)
      : path_(std::string(pair->meshRef->fileName) + extension), temp_(path_ + ".XXXXXX")
  {
    fd_ = create_temporary(temp_);
    if (fd_ < 0) {
      std::printf("Cannot open file: %s\n", path_.c_str());
      return;
    }
    buffer_.resize(Buffer_Size);
  }
  ~TempFile()
  {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(temp_.c_str());
    }
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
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
  int finish()
  {
    if (fd_ < 0)
      return Bad_Input;
    flush();
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (failed_ || !closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      ::unlink(temp_.c_str());
      std::printf("Cannot write file: %s\n", path_.c_str());
      return Bad_Input;
    }
    return 0;
  }

  static constexpr size_t Buffer_Size = size_t{1} << 20;

private:
  // Creates "<path>.XXXXXX" with six random letters, exclusively, with mode
  // 0666: the process's umask applies as to a plain create, and the mask is
  // never read or changed (changing it would race with every other thread of
  // the host). A taken name is tried again with new letters; temp receives
  // the name made. The descriptor, or -1.
  static int create_temporary(std::string &temp)
  {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<size_t> any(0, sizeof letters - 2);
    const size_t at = temp.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
      for (size_t k = 0; k < 6; ++k)
        temp[at + k] = letters[any(pick)];
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST)
        return fd;
    }
    return -1;
  }

  void flush()
  {
    size_t done = 0;
    while (!failed_ && done < used_) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n <= 0)
        failed_ = true;
      else
        done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

  std::string path_, temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

} // namespace writer

#endif
