// Shared plumbing of the DU_DE writers: checked text and binary output on a
// stream, and files written under a temporary name that only a complete
// write renames to their own.
#ifndef DU_DE_INTERNAL_H
#define DU_DE_INTERNAL_H

#include "ug.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace du_de_detail
{

// Output on one stream that remembers its first failure: every print and
// every binary write is checked, and once one fails the rest are skipped.
// Binary items are put in the file byte order (the one ug_fwrite follows)
// into a buffer that goes out in large blocks.
//
// File_Format (1 to 5) says whether records carry Fortran length markers
// (2, 3) and whether reals are floats (3, 5).
class Out
{
public:
  Out(FILE *stream, INT_ file_format)
      : stream_(stream), fortran_(file_format == 2 || file_format == 3),
        single_(file_format == 3 || file_format == 5)
  {
    std::int32_t probe = 1;
    ug_reverse_byte_order(&probe, sizeof probe, 1);
    swap_ = probe != 1;
  }
  Out(const Out &) = delete;
  Out &operator=(const Out &) = delete;
  ~Out() { (void)drain(); }

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  bool fortran() const { return fortran_; }
  std::size_t real_size() const { return single_ ? 4 : 8; }

  void text(const char *format, ...) __attribute__((format(printf, 2, 3)))
  {
    if (!ok_ || !drain())
      return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(stream_, format, args) < 0)
      ok_ = false;
    va_end(args);
  }

  void i4(std::int32_t v)
  {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    if (swap_)
      u = __builtin_bswap32(u);
    put(&u, 4);
  }
  void r8(double v)
  {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    if (swap_)
      u = __builtin_bswap64(u);
    put(&u, 8);
  }
  void r4(float v)
  {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    if (swap_)
      u = __builtin_bswap32(u);
    put(&u, 4);
  }
  void u2(std::uint16_t v) { put(&v, 2); } // a zero attribute only: no order
  // A real in the format's width.
  void real(double v)
  {
    if (single_)
      r4(static_cast<float>(v));
    else
      r8(v);
  }
  // Raw bytes, not reordered.
  void bytes(const void *data, std::size_t n)
  {
    const auto *b = static_cast<const unsigned char *>(data);
    while (n > 0) {
      if (used_ == Block)
        (void)drain();
      const std::size_t k = std::min(n, Block - used_);
      std::memcpy(buffer_.data() + used_, b, k);
      used_ += k;
      b += k;
      n -= k;
    }
  }
  // A Fortran record marker of a record of the given bytes (nothing in the
  // raw formats); a record too long for its 4-byte marker fails the write.
  void marker(std::int64_t record_bytes)
  {
    if (!fortran_)
      return;
    if (record_bytes > std::numeric_limits<std::int32_t>::max()) {
      ok_ = false;
      return;
    }
    i4(static_cast<std::int32_t>(record_bytes));
  }

  // Writes out what is buffered and flushes the stream: true when every
  // item since the start is in the file.
  bool finish()
  {
    (void)drain();
    if (ok_ && std::fflush(stream_) != 0)
      ok_ = false;
    return ok_;
  }

private:
  static constexpr std::size_t Block = 1 << 16;

  // One item already in file order.
  void put(const void *value, std::size_t width)
  {
    if (Block - used_ < width)
      (void)drain();
    std::memcpy(buffer_.data() + used_, value, width);
    used_ += width;
  }
  bool drain()
  {
    if (used_ > 0) {
      if (ok_ && ug_fwrite(buffer_.data(), 1, used_, stream_) != used_)
        ok_ = false;
      used_ = 0;
    }
    return ok_;
  }

  FILE *stream_;
  bool fortran_, single_, swap_ = false, ok_ = true;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(Block);
  std::size_t used_ = 0;
};

// Files that a write makes in a folder of its own (a UG_Atomic_Folder beside
// where they go, as du_de_write_grid_file_in and a compressed form of several
// files are written) are named in messages where they go, as the user knows
// them, never by that hidden folder. A Made_In marks such a folder for the
// calling thread while it lives (marks nest); shown() gives the name a
// message uses for a path.
class Made_In
{
public:
  explicit Made_In(const std::string &folder);
  ~Made_In();
  Made_In(const Made_In &) = delete;
  Made_In &operator=(const Made_In &) = delete;
};
// path, or for a path in a marked folder the same file in the folder that
// holds it.
std::string shown(const std::string &path);

// The line that follows a writer's own on a failed write: the file and the
// reason (the errno of the write; EIO where it left none).
inline void file_reason(const std::string &file, int reason)
{
  ug_error_message(ug_sprintf("*** %s: %s ***", shown(file).c_str(), std::strerror(reason ? reason : EIO)));
}

inline std::size_t at(INT_ item, INT_ width)
{
  return static_cast<std::size_t>(item) * static_cast<std::size_t>(width);
}

} // namespace du_de_detail

#endif
