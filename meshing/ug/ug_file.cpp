// File streams, suffix format codes, the file byte order and the file status
// monitor.
//
// Every binary file of the family is written in the one byte order that the
// last file name (or code) handed to this layer selected; reads and writes
// swap items whenever that order differs from the host's. The trace monitor
// writes one message line per file operation for debugging file handling.
#include "ug.h"
#include "ug_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sys/stat.h>

namespace
{

constexpr INT_ Little_Endian = 1234;
constexpr INT_ Big_Endian = 4321;

// Byte orders and the trace monitor, process-wide for the life of the process
// and inherited by forked workers. Both orders start at 0: no swapping until
// a name or code has set the file order.
struct FileState {
  INT_ Host_Byte_Order = 0;
  INT_ File_Format_Byte_Order = 0;
  INT_ File_Status_Monitor = 0;
  struct stat *stat_buffer = nullptr; // owned while the monitor is on
  long previous_size = -1;            // last size traced by ug_fwrite
} g_file;

void trace(const char *operation, const std::string &text)
{
  if (g_file.File_Status_Monitor)
    ug_message(ug_sprintf("%-25s: %s", operation, text.c_str()));
}

int stream_id(FILE *stream)
{
  return stream ? ::fileno(stream) : -1;
}

bool swapping()
{
  return g_file.File_Format_Byte_Order != g_file.Host_Byte_Order;
}

// Swaps items of one width in place; the common widths go through the byte
// swap instructions in a loop the compiler vectorises.
template <class U, U (*swap)(U)> void swap_items(unsigned char *bytes, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i) {
    U v;
    std::memcpy(&v, bytes + i * sizeof(U), sizeof(U));
    v = swap(v);
    std::memcpy(bytes + i * sizeof(U), &v, sizeof(U));
  }
}

std::uint16_t bswap16(std::uint16_t v)
{
  return __builtin_bswap16(v);
}
std::uint32_t bswap32(std::uint32_t v)
{
  return __builtin_bswap32(v);
}
std::uint64_t bswap64(std::uint64_t v)
{
  return __builtin_bswap64(v);
}

void reverse_items(unsigned char *bytes, std::size_t width, std::size_t count)
{
  switch (width) {
  case 0:
  case 1:
    return;
  case 2:
    swap_items<std::uint16_t, bswap16>(bytes, count);
    return;
  case 4:
    swap_items<std::uint32_t, bswap32>(bytes, count);
    return;
  case 8:
    swap_items<std::uint64_t, bswap64>(bytes, count);
    return;
  default:
    for (std::size_t i = 0; i < count; ++i, bytes += width)
      std::reverse(bytes, bytes + width);
  }
}

// The suffixes of a name's last path component: type (last suffix), format
// (the one before it) and the one before that (".tmp" or anything else).
struct Suffixes {
  std::string type;
  std::string format;
  std::string before_format;
};

Suffixes split_suffixes(const std::string &name)
{
  const std::size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  Suffixes s;
  ug_splitname(&base, &s.type);
  ug_splitname(&base, &s.format);
  ug_splitname(&base, &s.before_format);
  return s;
}

// Signed format code of a format suffix: negative for little-endian files.
INT_ signed_code(const std::string &format_suffix)
{
  if (format_suffix == ".b8")
    return 4;
  if (format_suffix == ".r8")
    return 2;
  if (format_suffix == ".lb8")
    return -4;
  if (format_suffix == ".lr8")
    return -2;
  return 1;
}

} // namespace

INT_ ug_file_info(const std::string &name, std::string *file_type, INT_ *file_format, INT_ *tmp_flag)
{
  const Suffixes s = split_suffixes(name);
  const INT_ code = signed_code(s.format);
  const INT_ format = code < 0 ? -code : code;
  if (file_type)
    *file_type = s.type;
  if (file_format)
    *file_format = format;
  if (tmp_flag)
    *tmp_flag = (format != 1 && s.before_format == ".tmp") ? 1 : 0;
  ug_set_byte_order(code);
  return format;
}

void ug_file_type(const std::string &name, std::string *file_type)
{
  ug_file_info(name, file_type, nullptr, nullptr);
}

INT_ ug_file_format(const std::string &name)
{
  return ug_file_info(name, nullptr, nullptr, nullptr);
}

INT_ ug_file_mode(const std::string &name)
{
  INT_ tmp_flag = 0;
  ug_file_info(name, nullptr, nullptr, &tmp_flag);
  return tmp_flag;
}

void ug_file_format_suffix(const std::string &name, std::string *format_suffix)
{
  if (format_suffix)
    *format_suffix = split_suffixes(name).format;
}

void ug_file_suffix(const std::string &name, std::string *suffix)
{
  if (!suffix)
    return;
  const Suffixes s = split_suffixes(name);
  *suffix = s.format + s.type;
}

int ug_file_format_check(const std::string &name)
{
  const std::string format = split_suffixes(name).format;
  if (format == ".b8l" || format == ".lb8l") {
    (void)ug_error(433, ug_sprintf("%s file format not valid in 32-bit int mode", format.c_str()).c_str());
    return 433;
  }
  return 0;
}

FILE *ug_fopen(const std::string &name, const std::string &mode)
{
  trace("ug_fopen", ug_sprintf("open file name %s with file mode %s", name.c_str(), mode.c_str()));
  FILE *stream = (mode == "tmp" || mode == "r_tmp") ? ug_fopen_tmp_file(name) : ug_fopen_(name, mode);
  if (stream)
    trace("ug_fopen", ug_sprintf("opened file stream with ID=%i for file name %s with file mode %s",
                                 stream_id(stream), name.c_str(), mode.c_str()));
  return stream;
}

FILE *ug_fopen_(const std::string &name, const std::string &mode)
{
  const std::string bmode = ug_get_binary_file_mode(mode);
  trace("ug_fopen_", ug_sprintf("open file name %s with binary file mode %s", name.c_str(), bmode.c_str()));
  FILE *stream = std::fopen(name.c_str(), bmode.c_str());
  if (stream && g_file.File_Status_Monitor) {
    if (::fstat(::fileno(stream), g_file.stat_buffer) == 0) {
      const struct stat &st = *g_file.stat_buffer;
      trace("ug_fopen_", ug_sprintf("file name %s file mode %s", name.c_str(), bmode.c_str()));
      trace("ug_fopen_", ug_sprintf("file device inode=%i file inode=%i", static_cast<int>(st.st_dev),
                                    static_cast<int>(st.st_ino)));
      trace("ug_fopen_", ug_sprintf("file stream ID=%i current size %i bytes", ::fileno(stream),
                                    static_cast<int>(st.st_size)));
    } else {
      trace("ug_fopen_", ug_sprintf("unable to get status for file %s", name.c_str()));
    }
  }
  return stream;
}

int ug_fclose(FILE *stream)
{
  if (!stream)
    return EOF;
  trace("ug_fclose", ug_sprintf("closing file with file stream ID=%i", ::fileno(stream)));
  const INT_ index = ug_get_file_stream_tmp_file_index(stream);
  if (index >= 0) {
    ug_tmp_release_entry(index);
    trace("ug_fclose", ug_sprintf("closed TMP file with Index=%i", index));
    return 0;
  }
  const int rc = std::fclose(stream);
  trace("ug_fclose", "closed file with fclose");
  return rc;
}

int ug_rewind(FILE *stream)
{
  if (!stream)
    return 0;
  std::rewind(stream);
  trace("ug_rewind", ug_sprintf("rewound file with file stream ID=%i", ::fileno(stream)));
  return 0;
}

std::size_t ug_fread(void *buffer, std::size_t item_size, std::size_t count, FILE *stream)
{
  const std::size_t n = std::fread(buffer, item_size, count, stream);
  if (swapping())
    reverse_items(static_cast<unsigned char *>(buffer), item_size, n);
  trace("ug_fread", ug_sprintf("read %i items of %i from file with file stream ID=%i", static_cast<int>(n),
                               static_cast<int>(count), stream_id(stream)));
  return n;
}

std::size_t ug_fwrite(const void *data, std::size_t item_size, std::size_t count, FILE *stream)
{
  std::size_t written = 0;
  if (!swapping() || item_size < 2) {
    written = std::fwrite(data, item_size, count, stream);
  } else {
    // Swapped copies go through a block buffer, so the caller's array is never
    // touched (it may be const or shared) and nothing is allocated per call.
    constexpr std::size_t block_bytes = 1 << 16;
    alignas(16) unsigned char block[block_bytes];
    const auto *in = static_cast<const unsigned char *>(data);
    if (item_size > block_bytes) {
      std::string item(item_size, '\0');
      for (std::size_t i = 0; i < count; ++i, in += item_size) {
        std::memcpy(item.data(), in, item_size);
        reverse_items(reinterpret_cast<unsigned char *>(item.data()), item_size, 1);
        if (std::fwrite(item.data(), item_size, 1, stream) != 1)
          break;
        ++written;
      }
    } else {
      const std::size_t per_block = block_bytes / item_size;
      while (written < count) {
        const std::size_t n = std::min(per_block, count - written);
        std::memcpy(block, in, n * item_size);
        reverse_items(block, item_size, n);
        const std::size_t w = std::fwrite(block, item_size, n, stream);
        written += w;
        in += n * item_size;
        if (w != n)
          break;
      }
    }
  }
  if (g_file.File_Status_Monitor) {
    if (count > 1)
      trace("ug_fwrite", ug_sprintf("wrote %i items of %i to file with file stream ID=%i",
                                    static_cast<int>(written), static_cast<int>(count), stream_id(stream)));
    if (::fstat(::fileno(stream), g_file.stat_buffer) == 0 &&
        static_cast<long>(g_file.stat_buffer->st_size) != g_file.previous_size) {
      g_file.previous_size = static_cast<long>(g_file.stat_buffer->st_size);
      trace("ug_fwrite", ug_sprintf("file stream ID=%i current size=%i bytes", stream_id(stream),
                                    static_cast<int>(g_file.previous_size)));
    }
  }
  return written;
}

INT_ ug_get_byte_order()
{
  if (g_file.Host_Byte_Order == 0)
    g_file.Host_Byte_Order = std::endian::native == std::endian::little ? Little_Endian : Big_Endian;
  return g_file.Host_Byte_Order == Little_Endian ? -1 : 1;
}

INT_ ug_set_byte_order(INT_ code)
{
  if (code < 0)
    g_file.File_Format_Byte_Order = Little_Endian;
  else if (code > 0)
    g_file.File_Format_Byte_Order = Big_Endian;
  return ug_get_byte_order();
}

void ug_reverse_byte_order(void *data, std::size_t width, std::size_t count)
{
  if (swapping())
    reverse_items(static_cast<unsigned char *>(data), width, count);
}

INT_ ug_get_file_stream_mode_flag(FILE *stream)
{
  return ug_get_file_stream_tmp_file_index(stream) >= 0 ? 1 : 0;
}

int ug_file_status_monitor(const std::string &mode)
{
  if (g_file.File_Status_Monitor) {
    ug_free(g_file.stat_buffer);
    g_file.stat_buffer = nullptr;
    g_file.File_Status_Monitor = 0;
  }
  if (mode != "on")
    return 1;
  INT_ err = 0;
  g_file.stat_buffer = static_cast<struct stat *>(ug_malloc(&err, sizeof(struct stat)));
  g_file.File_Status_Monitor = g_file.stat_buffer ? 1 : 0;
  g_file.previous_size = -1; // a new trace reports the first size it sees
  return g_file.File_Status_Monitor;
}

INT_ ug_file_status_monitor_flag()
{
  return g_file.File_Status_Monitor;
}
