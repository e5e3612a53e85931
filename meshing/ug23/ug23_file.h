// Shared pieces of the grid-file writers of the family: a buffered text
// formatter, binary record helpers and the end of a write through
// UG_Atomic_File. Every grid-file writer (planar, surface and volume grids)
// uses these, so that text output, Fortran record markers and the handling of
// a failed write are the same in every format.
#ifndef UG23_FILE_H
#define UG23_FILE_H

#include "ug.h"
#include "ug_atomic_file.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ug23_file
{

// Formats text records into a block buffer and hands full blocks to the
// stream with one fwrite each. "%.15g" and "%i" go through std::to_chars,
// which is specified as the printf conversion in the "C" locale, so the bytes
// are those of fprintf at a fraction of its cost. The first failed write
// latches: later output is dropped and ok() stays false, which gives the
// writers their "stop at the first failure" for free.
class TextWriter
{
public:
  explicit TextWriter(FILE *stream) : stream_(stream) {}
  TextWriter(const TextWriter &) = delete;
  TextWriter &operator=(const TextWriter &) = delete;

  void text(const char *s) { text(s, std::strlen(s)); }
  void text(const char *s, std::size_t n)
  {
    while (n > 0) {
      if (used_ == Capacity && !drain())
        return;
      const std::size_t k = n < Capacity - used_ ? n : Capacity - used_;
      std::memcpy(buffer_ + used_, s, k);
      used_ += k;
      s += k;
      n -= k;
    }
  }
  void ch(char c)
  {
    if (used_ == Capacity && !drain())
      return;
    buffer_[used_++] = c;
  }
  void integer(long long value)
  {
    reserve();
    used_ = static_cast<std::size_t>(std::to_chars(buffer_ + used_, buffer_ + Capacity, value).ptr - buffer_);
  }
  // printf "%.15g".
  void real(double value)
  {
    reserve();
    used_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + used_, buffer_ + Capacity, value, std::chars_format::general, 15).ptr -
        buffer_);
  }
  // Hands everything to the stream and flushes it, so that a full disk shows
  // here and not only when the caller closes the file.
  [[nodiscard]] bool finish()
  {
    drain();
    if (ok_ && std::fflush(stream_) != 0)
      ok_ = false;
    return ok_;
  }
  bool ok() const { return ok_; }

private:
  static constexpr std::size_t Capacity = 1 << 16;
  static constexpr std::size_t Longest_Number = 32; // "%.15g" needs at most 23 characters

  void reserve()
  {
    if (Capacity - used_ < Longest_Number)
      drain();
  }
  bool drain()
  {
    if (ok_ && used_ > 0 && std::fwrite(buffer_, 1, used_, stream_) != used_)
      ok_ = false;
    used_ = 0;
    return ok_;
  }

  FILE *stream_;
  bool ok_ = true;
  std::size_t used_ = 0;
  char buffer_[Capacity];
};

// A Fortran record marker: the byte length of the record, as one 4-byte
// integer in the file byte order. A record too long for the marker is
// refused rather than written with a wrapped length.
[[nodiscard]] inline bool write_marker(FILE *stream, std::int64_t bytes)
{
  if (bytes < 0 || bytes > INT32_MAX)
    return false;
  const INT_ marker = static_cast<INT_>(bytes);
  return ug_fwrite(&marker, sizeof(INT_), 1, stream) == 1;
}

[[nodiscard]] inline bool write_ints(FILE *stream, const INT_ *data, std::size_t count)
{
  return count == 0 || ug_fwrite(data, sizeof(INT_), count, stream) == count;
}

[[nodiscard]] inline bool write_reals(FILE *stream, const double *data, std::size_t count)
{
  return count == 0 || ug_fwrite(data, sizeof(double), count, stream) == count;
}

// The name without its directory, cut to 50 characters, as the reports show it.
inline std::string display_name(const std::string &name)
{
  const std::size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 50)
    base.resize(50);
  return base;
}

// Removes a file that an outside writer (one that opens the file by name
// itself) left behind after a failure, so that no caller mistakes a partial
// file for a grid. Any earlier file of the name lives on in the backup the
// writer made before it began.
inline void remove_partial_file(const std::string &name)
{
  (void)ug_remove(name);
}

// Ends a write through `file` whose writer returned `status` (0: all
// written): commits it when the writer succeeded, drops it otherwise. True
// when the target holds the new file. On false the former target is as it
// was and no temporary is left; *reason is the errno of the write, close or
// rename that failed, or 0 when the writer stopped on its own (a record too
// long for its marker, a failed allocation: its own line says why).
[[nodiscard]] inline bool place_file(UG_Atomic_File &file, int status, int *reason)
{
  *reason = 0;
  if (status == 0) {
    if (file.commit())
      return true;
    *reason = errno != 0 ? errno : EIO;
    return false;
  }
  if (file.stream() && std::ferror(file.stream()))
    *reason = errno != 0 ? errno : EIO;
  file.discard();
  return false;
}

} // namespace ug23_file

#endif
