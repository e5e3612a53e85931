// The buffered, all-or-nothing output file of the mesh writers and the
// element lookups they share.
#include "aim_internal.h"
#include "mesh_files_internal.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <system_error>

namespace meshfiles
{

namespace
{

// Text and raw blocks collect in one buffer owned by MeshFile and reach the stream only when the
// buffer fills or at commit(). The order is open(), then writes, then commit(). A stream error
// sets failed_, which turns later stream writes into no-ops and comes out as commit() returning
// false. The free functions at the end pick elements through the quick reference and settle the
// marker and scale that the writers use.
constexpr size_t Buffer_Size = size_t{4} << 20;

template <class T> T byte_swapped(T v)
{
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  std::reverse(b, b + sizeof(T));
  std::memcpy(&v, b, sizeof(T));
  return v;
}

// Values of one block, swapped through a small staging area when asked.
template <class T> void put_block(MeshFile &out, const T *v, size_t n, bool swap)
{
  if (!swap) {
    out.bytes(v, n * sizeof(T));
    return;
  }
  // Swapping in a stage leaves the caller's array untouched. 10000 values go out as blocks of
  // 4096, 4096 and 1808.
  T stage[4096];
  for (size_t at = 0; at < n; at += 4096) {
    const size_t m = std::min<size_t>(4096, n - at);
    for (size_t k = 0; k < m; ++k)
      stage[k] = byte_swapped(v[at + k]);
    out.bytes(stage, m * sizeof(T));
  }
}

} // namespace

MeshFile::~MeshFile()
{
  discard();
}

bool MeshFile::open(void *aimContext, const std::string &name, bool binary)
{
  // Opening again abandons a file that was not committed.
  discard();
  const std::string tmp = name + ".writing";
  char full[AIM_PATHMAX], fullTmp[AIM_PATHMAX];
  if (aim_file(aimContext, name.c_str(), full) != 0 || aim_file(aimContext, tmp.c_str(), fullTmp) != 0)
    return false;
  // Opened by the framework, which refuses paths outside the analysis.
  FILE *fp = aim_fopen(aimContext, tmp.c_str(), binary ? "wb" : "w");
  if (!fp)
    return false;
  file_.emplace(full, fullTmp, fp);
  buffer_.resize(Buffer_Size);
  used_ = 0;
  failed_ = false;
  return true;
}

void MeshFile::write_through(const void *data, size_t n)
{
  if (!file_ || failed_)
    return;
  if (!file_->write(data, n))
    failed_ = true;
}

void MeshFile::flush()
{
  write_through(buffer_.data(), used_);
  used_ = 0;
}

void MeshFile::printf(const char *format, ...)
{
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) {
    failed_ = true;
    return;
  }
  // n leaves out the terminator, so 511 characters still fit in line and 512 take the longer path.
  if (static_cast<size_t>(n) < sizeof line) {
    bytes(line, static_cast<size_t>(n));
    return;
  }
  std::string longer(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up args, so the list has to be started again.
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  bytes(longer.data(), static_cast<size_t>(n));
}

void MeshFile::ints(const int32_t *v, size_t n, bool swap)
{
  put_block(*this, v, n, swap);
}
void MeshFile::reals(const double *v, size_t n, bool swap)
{
  put_block(*this, v, n, swap);
}

bool MeshFile::commit()
{
  if (!file_ || !*file_)
    return false;
  // Must come before failed_ is read, because writing the last block can itself fail.
  flush();
  const bool done = !failed_ && file_->commit();
  file_.reset();
  return done;
}

void MeshFile::discard()
{
  file_.reset(); // an uncommitted temporary file goes with it
}

const meshElementStruct *kth_element(const meshStruct *mesh, meshElementTypeEnum type, int k)
{
  // A start index takes precedence over the list: start 6 with k = 2 gives element 8. k is not
  // compared with the count and the element's type is not checked; only the resulting index is
  // held within numElement.
  const auto s = aimutil::quick_ref_fields(mesh->meshQuickRef, type);
  if (!s.count)
    return nullptr;
  int index = -1;
  if (*s.start >= 0)
    index = *s.start + k;
  else if (*s.list)
    index = (*s.list)[k];
  if (index < 0 || index >= mesh->numElement || !mesh->element)
    return nullptr;
  return &mesh->element[index];
}

int quick_count(const meshStruct *mesh, meshElementTypeEnum type)
{
  const auto s = aimutil::quick_ref_fields(mesh->meshQuickRef, type);
  return s.count ? *s.count : 0;
}

int ensure_quick_ref(void *aimContext, meshStruct *mesh)
{
  if (mesh->meshQuickRef.startIndexValid == 0 && mesh->meshQuickRef.listIndexValid == 0)
    return mesh_fillQuickRefList(aimContext, mesh);
  return 0;
}

int marker_of(const meshElementStruct &e)
{
  if (e.analysisType == MeshCFD && e.analysisData)
    return static_cast<const cfdMeshDataStruct *>(e.analysisData)->bcID;
  return e.markerID;
}

double scale_rule(double scale)
{
  if (scale <= 0) {
    std::printf("\tScale factor for mesh must be > 0! Defaulting to 1!\n");
    return 1.0;
  }
  return scale;
}

} // namespace meshfiles
