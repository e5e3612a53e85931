// Shared machinery of the mesh-file writers (flow and structural forms).
//
// MeshFile writes one file of the analysis directory through a temporary
// name beside it ("<name>.writing"): everything goes into one large buffer
// that is handed to the stream in big blocks, and only commit() renames the
// finished file to its real name. A writer that stops early lets the object
// die uncommitted, which closes and removes the temporary file, so a failed
// write never leaves a file that looks written.
//
// Numbers are formatted with std::to_chars, which gives the same digits as
// printf's "%d", "%f" (6 decimals) and "%.Ne" without the per-call cost of
// the format parser.
#ifndef MESH_FILES_INTERNAL_H
#define MESH_FILES_INTERNAL_H

#include "mesh_utils.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace meshfiles
{

class MeshFile
{
public:
  MeshFile() = default;
  MeshFile(const MeshFile &) = delete;
  MeshFile &operator=(const MeshFile &) = delete;
  ~MeshFile();

  // Opens the temporary file of `name` for writing; false when it cannot be
  // opened (aim_fopen's refusals included).
  bool open(void *aimContext, const std::string &name, bool binary);
  // Flushes, closes and renames to the real name; false on any failure (the
  // temporary file is then removed).
  bool commit();

  void bytes(const void *data, size_t n)
  {
    if (n == 0)
      return;
    const char *at = static_cast<const char *>(data);
    while (n > 0) {
      if (used_ == buffer_.size())
        flush();
      const size_t m = std::min(n, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, at, m);
      used_ += m;
      at += m;
      n -= m;
    }
  }
  void text(const char *s) { bytes(s, std::strlen(s)); }
  void text(const std::string &s) { bytes(s.data(), s.size()); }
  void ch(char c)
  {
    if (used_ == buffer_.size())
      flush();
    buffer_[used_++] = c;
  }
  // "%d"
  void i(long long v)
  {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    bytes(b, static_cast<size_t>(r.ptr - b));
  }
  // "%f"
  void f(double v) { real(v, std::chars_format::fixed, 6); }
  // "%.<digits>e"
  void e(double v, int digits) { real(v, std::chars_format::scientific, digits); }
  // Formatted text (the rare lines with field widths).
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // 32-bit integers or 64-bit reals as one block, optionally byte-swapped.
  void ints(const int32_t *v, size_t n, bool swap);
  void reals(const double *v, size_t n, bool swap);

private:
  void real(double v, std::chars_format form, int digits)
  {
    char b[400];
    auto r = std::to_chars(b, b + sizeof b, v, form, digits);
    bytes(b, static_cast<size_t>(r.ptr - b));
  }
  void flush();
  void write_through(const void *data, size_t n);
  void discard();

  std::optional<UG_Atomic_File> file_;
  bool failed_ = false;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// The k-th element (0-based) of a type under the quick-reference lookup rule.
const meshElementStruct *kth_element(const meshStruct *mesh, meshElementTypeEnum type, int k);
// The quick-reference count of a type.
int quick_count(const meshStruct *mesh, meshElementTypeEnum type);
// Builds the lists when neither the start indices nor the lists are valid.
int ensure_quick_ref(void *aimContext, meshStruct *mesh);
// The boundary marker: bcID of CFD data, else markerID.
int marker_of(const meshElementStruct &e);
// "\tScale factor ..." for a factor <= 0; the factor to use.
double scale_rule(double scale);

} // namespace meshfiles

#endif
