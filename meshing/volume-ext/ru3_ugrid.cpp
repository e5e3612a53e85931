// The UGRID volume-grid format on an open stream: writer (whole or by
// sections and chunks), reader (header, whole grid or boundary grid) and the
// appended per-face and per-node data. Layout in ru3_ugrid.h.
#include "ru3_ugrid.h"

#include "ru3_ugrid_internal.h"
#include "ug23_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <vector>

using ug23_file::TextWriter;

namespace
{

// Section state of the writer, kept between the calls of one sectioned write
// (process-wide; one UGRID file is written at a time): the last section
// written (0 to 9), the byte count of Fortran record 2 or 4, the number of
// volume elements of the header and whether record 4 was opened.
struct UgridWriterState {
  INT_ last_section = 0;
  std::int64_t record_bytes = 0;
  std::int64_t total_elements = 0;
  bool record_4_open = false;
} g_writer;

bool is_fortran(INT_ format)
{
  return (format & ~1) == 2;
}

bool has_4_byte_reals(INT_ format)
{
  return format == 3 || format == 5;
}

// Byte count of Fortran record 2 (sections 2 to 9).
std::int64_t record_2_bytes(INT_ format, std::int64_t nnode, std::int64_t ntria, std::int64_t nquad,
                            std::int64_t ntet, std::int64_t npyr, std::int64_t npri, std::int64_t nhex)
{
  return nnode * (format == 2 ? 24 : 12) + ntria * 16 + nquad * 20 + ntet * 16 + npyr * 20 + npri * 24 +
         nhex * 32;
}

// Output of one writer call: a text formatter or the binary stream.
class Sink
{
public:
  Sink(FILE *stream, INT_ format) : stream_(stream), format_(format)
  {
    if (format == 1)
      text_ = std::make_unique<TextWriter>(stream);
  }
  bool text() const { return text_ != nullptr; }
  bool fortran() const { return is_fortran(format_); }

  // count rows of width ints from data[width] on (1-based rows).
  void ints(const INT_ *data, std::int64_t count, int width)
  {
    if (count > 0)
      flat_ints(data + width, count, width);
  }
  // count rows of width ints from v[0] on.
  void flat_ints(const INT_ *v, std::int64_t count, int width)
  {
    if (!ok_ || count <= 0)
      return;
    if (text_) {
      for (std::int64_t i = 0; i < count; ++i)
        for (int j = 0; j < width; ++j) {
          text_->integer(*v++);
          text_->ch(j + 1 < width ? ' ' : '\n');
        }
      return;
    }
    const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    ok_ = ug_fwrite(v, sizeof(INT_), n, stream_) == n;
  }
  // count rows of width reals (one line per row in text).
  void reals(const double *data, std::int64_t count, int width)
  {
    if (!ok_ || count <= 0)
      return;
    const double *v = data + width;
    const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    if (text_) {
      for (std::int64_t i = 0; i < count; ++i)
        for (int j = 0; j < width; ++j) {
          text_->real(*v++);
          text_->ch(j + 1 < width ? ' ' : '\n');
        }
    } else if (has_4_byte_reals(format_)) {
      float block[4096];
      for (std::size_t done = 0; ok_ && done < n;) {
        const std::size_t k = std::min<std::size_t>(n - done, 4096);
        for (std::size_t i = 0; i < k; ++i)
          block[i] = static_cast<float>(v[done + i]);
        ok_ = ug_fwrite(block, sizeof(float), k, stream_) == k;
        done += k;
      }
    } else {
      ok_ = ug_fwrite(v, sizeof(double), n, stream_) == n;
    }
  }
  // count copies of one value (defaults of the appended data).
  void repeat_int(INT_ value, std::int64_t count, const char *text_value)
  {
    for (std::int64_t i = 0; ok_ && i < count;) {
      if (text_) {
        text_->text(text_value);
        ++i;
        continue;
      }
      INT_ block[1024];
      const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(count - i, 1024));
      std::fill(block, block + k, value);
      ok_ = ug_fwrite(block, sizeof(INT_), k, stream_) == k;
      i += static_cast<std::int64_t>(k);
    }
  }
  void repeat_zero_real(std::int64_t count)
  {
    if (!text_ && !has_4_byte_reals(format_)) {
      for (std::int64_t i = 0; ok_ && i < count;) {
        double block[1024] = {};
        const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(count - i, 1024));
        ok_ = ug_fwrite(block, sizeof(double), k, stream_) == k;
        i += static_cast<std::int64_t>(k);
      }
      return;
    }
    if (!text_) {
      for (std::int64_t i = 0; ok_ && i < count;) {
        float block[1024] = {};
        const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(count - i, 1024));
        ok_ = ug_fwrite(block, sizeof(float), k, stream_) == k;
        i += static_cast<std::int64_t>(k);
      }
      return;
    }
    for (std::int64_t i = 0; i < count; ++i)
      text_->text("0.0\n");
  }
  void one_int(INT_ value)
  {
    if (!ok_)
      return;
    if (text_) {
      text_->integer(value);
      text_->ch('\n');
    } else {
      ok_ = ug_fwrite(&value, sizeof(INT_), 1, stream_) == 1;
    }
  }
  void marker(std::int64_t bytes)
  {
    if (ok_ && fortran())
      ok_ = ug23_file::write_marker(stream_, bytes);
  }
  std::int64_t real_size() const { return has_4_byte_reals(format_) ? 4 : 8; }
  // Hands buffered text to the stream; false when anything failed.
  bool finish()
  {
    if (text_ && !text_->finish())
      ok_ = false;
    return ok_;
  }

private:
  FILE *stream_;
  INT_ format_;
  std::unique_ptr<TextWriter> text_;
  bool ok_ = true;
};

} // namespace

int ru3_write_ugrid(FILE *Grid_File, INT_ File_Format, INT_ Write_Task_Flag, INT_ Number_of_BL_Vol_Tets,
                    INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias,
                    INT_ Number_of_Vol_Hexs, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                    INT_ Number_of_Vol_Tets, const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                    const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                    const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                    const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                    const double *Coordinates)
{
  if (Write_Task_Flag != 1 && (Write_Task_Flag > -1 || Write_Task_Flag < -10))
    return 0;
  Sink out(Grid_File, File_Format);
  const INT_ first = Write_Task_Flag == 1 ? -1 : Write_Task_Flag;
  const INT_ last = Write_Task_Flag == 1 ? -10 : Write_Task_Flag;
  for (INT_ task = first; task >= last; --task) {
    switch (task) {
    case -1:
      g_writer.total_elements = static_cast<std::int64_t>(Number_of_Vol_Tets) + Number_of_Vol_Pents_5 +
                                Number_of_Vol_Pents_6 + Number_of_Vol_Hexs;
      g_writer.record_4_open = false;
      {
        const INT_ counts[7] = {Number_of_Nodes,    Number_of_Surf_Trias,  Number_of_Surf_Quads,
                                Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
                                Number_of_Vol_Hexs};
        out.marker(28);
        out.flat_ints(counts, 1, 7);
        out.marker(28);
        g_writer.record_bytes = record_2_bytes(
            File_Format, Number_of_Nodes, Number_of_Surf_Trias, Number_of_Surf_Quads, Number_of_Vol_Tets,
            Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs);
      }
      g_writer.last_section = 1;
      break;
    case -2:
      if (g_writer.last_section == 1)
        out.marker(g_writer.record_bytes);
      out.reals(Coordinates, Number_of_Nodes, 3);
      g_writer.last_section = 2;
      break;
    case -3:
      out.ints(Surf_Tria_Connectivity, Number_of_Surf_Trias, 3);
      out.ints(Surf_Quad_Connectivity, Number_of_Surf_Quads, 4);
      out.ints(Surf_ID_Flag, static_cast<std::int64_t>(Number_of_Surf_Trias) + Number_of_Surf_Quads, 1);
      g_writer.last_section = 3;
      break;
    case -4:
      out.ints(Vol_Tet_Connectivity, Number_of_Vol_Tets, 4);
      g_writer.last_section = 4;
      break;
    case -5:
      out.ints(Vol_Pent_5_Connectivity, Number_of_Vol_Pents_5, 5);
      g_writer.last_section = 5;
      break;
    case -6:
      out.ints(Vol_Pent_6_Connectivity, Number_of_Vol_Pents_6, 6);
      g_writer.last_section = 6;
      break;
    case -7:
      out.ints(Vol_Hex_Connectivity, Number_of_Vol_Hexs, 8);
      g_writer.last_section = 7;
      break;
    case -8:
      if (g_writer.last_section == 7)
        out.marker(g_writer.record_bytes);
      if (g_writer.total_elements != 0) {
        out.marker(4);
        out.one_int(Number_of_BL_Vol_Tets);
        out.marker(4);
      }
      g_writer.last_section = 8;
      break;
    case -9:
      if (Vol_ID_Flag) {
        const std::int64_t nvol = static_cast<std::int64_t>(Number_of_Vol_Tets) + Number_of_Vol_Pents_5 +
                                  Number_of_Vol_Pents_6 + Number_of_Vol_Hexs;
        g_writer.record_bytes = 4 * nvol;
        if (out.fortran() && g_writer.last_section == 8) {
          out.marker(g_writer.record_bytes);
          g_writer.record_4_open = true;
        }
        out.ints(Vol_ID_Flag, nvol, 1);
      }
      g_writer.last_section = 9;
      break;
    case -10:
      if (g_writer.record_4_open)
        out.marker(g_writer.record_bytes);
      g_writer.record_4_open = false;
      g_writer.last_section = 0;
      g_writer.total_elements = 0;
      break;
    }
    if (!out.finish())
      return 1;
  }
  return 0;
}

int ru3_write_gdata(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                    INT_ Number_of_Surf_Trias, const INT_ *Surf_Grid_BC_Flag,
                    const INT_ *Surf_Reconnection_Flag, const double *Initial_Normal_Spacing,
                    const double *BL_Thickness)
{
  if (!Surf_Grid_BC_Flag && !Surf_Reconnection_Flag && !Initial_Normal_Spacing && !BL_Thickness)
    return 0;
  Sink out(Grid_File, File_Format);
  const std::int64_t nface = static_cast<std::int64_t>(Number_of_Surf_Trias) + Number_of_Surf_Quads;
  const std::int64_t nnode = Number_of_Nodes;
  const struct {
    const INT_ *values;
    INT_ fallback;
    const char *text;
  } flags[2] = {{Surf_Reconnection_Flag, 0, "0\n"}, {Surf_Grid_BC_Flag, 1, "1\n"}};
  for (const auto &part : flags) {
    out.marker(4 * nface);
    if (part.values)
      out.ints(part.values, nface, 1);
    else
      out.repeat_int(part.fallback, nface, part.text);
    out.marker(4 * nface);
  }
  for (const double *values : {Initial_Normal_Spacing, BL_Thickness}) {
    out.marker(out.real_size() * nnode);
    if (values)
      out.reals(values, nnode, 1);
    else
      out.repeat_zero_real(nnode);
    out.marker(out.real_size() * nnode);
  }
  return out.finish() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace
{

bool is_blank(char c)
{
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Whitespace-separated tokens of a text grid, read in blocks. Numbers are
// decimal ("010" is ten; "0x10" is refused), so that a file from another
// program cannot be read as octal or hexadecimal. What was read ahead is
// handed back to the stream when the reader ends, so that the appended data
// can follow on the same stream.
class TextReader
{
public:
  explicit TextReader(FILE *stream) : stream_(stream) {}
  TextReader(const TextReader &) = delete;
  TextReader &operator=(const TextReader &) = delete;
  ~TextReader()
  {
    if (len_ > pos_)
      std::fseek(stream_, -static_cast<long>(len_ - pos_), SEEK_CUR);
  }
  // Position of the next unread byte in the file.
  long tell() const { return std::ftell(stream_) - static_cast<long>(len_ - pos_); }
  bool at_end() const { return end_; }

  bool integer(INT_ &value)
  {
    std::string_view t;
    if (!token(t))
      return false;
    if (!t.empty() && t[0] == '+')
      t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value, 10);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  }
  bool real(double &value)
  {
    std::string_view t;
    if (!token(t))
      return false;
    if (!t.empty() && t[0] == '+')
      t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  }
  bool skip(std::int64_t count)
  {
    std::string_view t;
    for (std::int64_t i = 0; i < count; ++i)
      if (!token(t))
        return false;
    return true;
  }

private:
  static constexpr std::size_t Capacity = 1 << 16;
  static constexpr std::size_t Longest_Token = 64;
  static bool blank(char c) { return is_blank(c); }

  bool fill()
  {
    if (end_)
      return false;
    len_ = std::fread(buffer_, 1, Capacity, stream_);
    pos_ = 0;
    if (len_ == 0)
      end_ = true;
    return len_ > 0;
  }
  bool token(std::string_view &t)
  {
    for (;;) {
      while (pos_ < len_ && blank(buffer_[pos_]))
        ++pos_;
      if (pos_ < len_)
        break;
      if (!fill())
        return false;
    }
    const std::size_t start = pos_;
    while (pos_ < len_ && !blank(buffer_[pos_]))
      ++pos_;
    if (pos_ < len_) {
      t = std::string_view(buffer_ + start, pos_ - start);
      return true;
    }
    // The token runs into the next block.
    spill_.assign(buffer_ + start, pos_ - start);
    while (spill_.size() <= Longest_Token && fill()) {
      while (pos_ < len_ && !blank(buffer_[pos_]))
        ++pos_;
      spill_.append(buffer_, pos_);
      if (pos_ < len_)
        break;
    }
    if (spill_.size() > Longest_Token)
      return false;
    t = spill_;
    return true;
  }

  FILE *stream_;
  std::size_t pos_ = 0, len_ = 0;
  bool end_ = false;
  std::string spill_;
  char buffer_[Capacity];
};

// The reader's one line, with what was wrong.
const char *const Marker_Mismatch = "a Fortran record marker does not match the header counts";

int read_error(const std::string &cause)
{
  ru3_ugrid_error_line(("error reading UGRID grid file: " + cause).c_str());
  return 1;
}

// Bytes from the position to the end of a regular file; -1 when unknown.
std::int64_t bytes_left(FILE *stream, long position)
{
  struct stat st {
  };
  if (::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode) || position < 0)
    return -1;
  return static_cast<std::int64_t>(st.st_size) - position;
}

// Binary input: blocks of ints and reals (floats widened), skipping, checks.
class BinaryReader
{
public:
  BinaryReader(FILE *stream, INT_ format) : stream_(stream), format_(format) {}
  bool ints(INT_ *data, std::int64_t count)
  {
    const std::size_t n = static_cast<std::size_t>(count);
    return count <= 0 || ug_fread(data, sizeof(INT_), n, stream_) == n;
  }
  bool reals(double *data, std::int64_t count)
  {
    if (count <= 0)
      return true;
    const std::size_t n = static_cast<std::size_t>(count);
    if (!has_4_byte_reals(format_))
      return ug_fread(data, sizeof(double), n, stream_) == n;
    float block[4096];
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min<std::size_t>(n - done, 4096);
      if (ug_fread(block, sizeof(float), k, stream_) != k)
        return false;
      for (std::size_t i = 0; i < k; ++i)
        data[done + i] = block[i];
      done += k;
    }
    return true;
  }
  std::int64_t real_size() const { return has_4_byte_reals(format_) ? 4 : 8; }
  // Reads past count items of the given size.
  bool skip(std::int64_t count, std::int64_t size)
  {
    if (count <= 0)
      return true;
    std::int64_t bytes = count * size;
    if (bytes_left(stream_, std::ftell(stream_)) >= bytes)
      return std::fseek(stream_, static_cast<long>(bytes), SEEK_CUR) == 0;
    unsigned char block[1 << 14];
    while (bytes > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(bytes, sizeof block));
      if (std::fread(block, 1, k, stream_) != k)
        return false;
      bytes -= static_cast<std::int64_t>(k);
    }
    return true;
  }
  // A Fortran record marker that must hold the given byte count.
  bool marker(std::int64_t expected)
  {
    if (!is_fortran(format_))
      return true;
    INT_ value = 0;
    return ug_fread(&value, sizeof(INT_), 1, stream_) == 1 && value == expected;
  }
  // A Fortran marker read into *value (left as it is for the other
  // encodings, which have none); false when it cannot be read.
  bool marker_value(INT_ *value)
  {
    return !is_fortran(format_) || ug_fread(value, sizeof(INT_), 1, stream_) == 1;
  }
  // A Fortran marker whose value is not checked (optional records).
  bool any_marker()
  {
    INT_ value = 0;
    return !is_fortran(format_) || ug_fread(&value, sizeof(INT_), 1, stream_) == 1;
  }

private:
  FILE *stream_;
  INT_ format_;
};

// The first node number of count rows of width from data[width] on that
// lies outside 1..limit, as "<kind> <row> has node <n> outside 1 to
// <limit>" (rows numbered from first); "" when every one lies inside.
std::string node_out_of_range(const char *kind, const INT_ *data, std::int64_t count, int width, INT_ limit,
                              std::int64_t first = 1)
{
  const INT_ *v = data + width;
  const std::int64_t n = count * width;
  for (std::int64_t i = 0; i < n; ++i)
    if (v[i] < 1 || v[i] > limit)
      return ug_sprintf("%s %lld has node %i outside 1 to %i", kind,
                        static_cast<long long>(first + i / width), v[i], limit);
  return "";
}

// The first of count rows of width nodes (from data[width] on) that names
// one node twice, as "<kind> <row> repeats node <n>"; "" when none does. A
// face or element that names a node twice has lost an edge: a tria or a tet
// has no area or volume, and a collapsed quad, pyramid, prism or hexahedron
// is no element of its kind (the family never writes one for a smaller
// element), so the grid it closes is no grid any reader can take whole.
std::string repeated_node(const char *kind, const INT_ *data, std::int64_t count, int width,
                          std::int64_t first = 1)
{
  for (std::int64_t e = 1; e <= count; ++e) {
    const INT_ *v = data + e * width;
    for (int a = 0; a < width; ++a)
      for (int b = a + 1; b < width; ++b)
        if (v[a] == v[b])
          return ug_sprintf("%s %lld repeats node %i", kind, static_cast<long long>(first + e - 1), v[a]);
  }
  return "";
}

// Whitespace-separated items of a whole text file; -1 when they cannot be
// counted. The stream's position is kept.
std::int64_t text_items(FILE *stream)
{
  const long at = std::ftell(stream);
  if (at < 0 || std::fseek(stream, 0, SEEK_SET) != 0)
    return -1;
  std::vector<char> block(1 << 16);
  std::int64_t items = 0;
  bool inside = false;
  for (std::size_t k; (k = std::fread(block.data(), 1, block.size(), stream)) > 0;)
    for (std::size_t i = 0; i < k; ++i) {
      const bool blank = is_blank(block[i]);
      if (!blank && !inside)
        ++items;
      inside = !blank;
    }
  const bool failed = std::ferror(stream) != 0;
  std::clearerr(stream);
  if (std::fseek(stream, at, SEEK_SET) != 0 || failed)
    return -1;
  return items;
}

struct Counts {
  INT_ nnode = 0, ntria = 0, nquad = 0, ntet = 0, npyr = 0, npri = 0, nhex = 0;
  // The layout the file's size fits (read_header): whether
  // Number_of_BL_Vol_Tets and the volume IDs follow the grid. Both are
  // taken to be there, and read where present, when the size is not known.
  bool bl = true, ids = true, sized = false;
  std::int64_t elements() const { return static_cast<std::int64_t>(ntet) + npyr + npri + nhex; }
  bool any_negative() const { return std::min({nnode, ntria, nquad, ntet, npyr, npri, nhex}) < 0; }
  // Integers of sections 3 to 9.
  std::int64_t connectivity_ints() const
  {
    return 4 * static_cast<std::int64_t>(ntria) + 5 * static_cast<std::int64_t>(nquad) +
           4 * static_cast<std::int64_t>(ntet) + 5 * static_cast<std::int64_t>(npyr) +
           6 * static_cast<std::int64_t>(npri) + 8 * static_cast<std::int64_t>(nhex);
  }
};

// A layout of a whole file: its size in bytes (binary) or items (text) and
// the optional sections it holds.
struct Layout {
  std::int64_t size;
  bool bl, ids;
};

// The layouts a whole file may have for the given counts: the grid
// (sections 1 to 9); with Number_of_BL_Vol_Tets (written whenever the grid
// has volume elements); with the volume IDs after it (a Fortran file without
// volume elements may hold their empty record); each of these followed by
// the appended data or not. Where two layouts have one size, the one with
// more sections comes first.
std::vector<Layout> layouts(INT_ format, const Counts &c)
{
  const bool text = format == 1, fortran = is_fortran(format);
  const std::int64_t real = text                       ? 1
                            : has_4_byte_reals(format) ? 4
                                                       : 8,
                     integer = text ? 1 : 4, record = fortran ? 8 : 0;
  const std::int64_t nnode = c.nnode, nface = static_cast<std::int64_t>(c.ntria) + c.nquad,
                     nvol = c.elements();
  const std::int64_t grid =
      (text ? 7 : 28 + record) + 3 * real * nnode + integer * c.connectivity_ints() + record;
  const std::int64_t bl = nvol > 0 ? integer + record : 0;
  const std::int64_t ids = integer * nvol + record;
  const std::int64_t appended = 2 * (integer * nface + record) + 2 * (real * nnode + record);
  std::vector<Layout> out;
  for (const Layout &body :
       {Layout{grid + bl + ids, true, true}, Layout{grid + bl, true, false}, Layout{grid, false, false}})
    for (const std::int64_t tail : {std::int64_t{0}, appended})
      out.push_back({body.size + tail, body.bl, body.ids});
  return out;
}

// Reads the seven counts and checks them: none negative, and the file of a
// size that the counts allow (layouts; the one it fits is noted in c), so that data read out of step
// with its counts is never taken for a grid and the caller never allocates
// for data the file does not hold. A stream whose size is not known (a
// temporary grid of the file layer, which may hold an earlier, longer grid
// past its end) need only be long enough for sections 2 to 9. "" or the
// cause of the refusal.
std::string read_header(FILE *stream, INT_ format, TextReader *text, BinaryReader *binary, Counts &c)
{
  INT_ v[7];
  if (text) {
    for (INT_ &x : v)
      if (!text->integer(x))
        return "the header does not hold seven integer counts";
  } else if (!binary->marker(28) || !binary->ints(v, 7) || !binary->marker(28)) {
    return is_fortran(format) ? "the header record does not hold seven counts"
                              : "the file ends in the header";
  }
  c = Counts{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  const std::string counts = ug_sprintf("nodes %i, trias %i, quads %i, tets %i, pyramids %i, prisms %i, "
                                        "hexes %i",
                                        c.nnode, c.ntria, c.nquad, c.ntet, c.npyr, c.npri, c.nhex);
  if (c.any_negative())
    return "negative count in the header (" + counts + ")";
  const bool whole = ug_get_file_stream_tmp_file_index(stream) < 0 && bytes_left(stream, 0) >= 0;
  if (whole) {
    const std::int64_t size = text ? text_items(stream) : bytes_left(stream, 0);
    if (size < 0)
      return "the file cannot be read to its end";
    const std::vector<Layout> fits = layouts(format, c);
    for (const Layout &l : fits)
      if (l.size == size) {
        c.bl = l.bl;
        c.ids = l.ids;
        c.sized = true;
        return "";
      }
    std::vector<std::int64_t> sizes;
    for (const Layout &l : fits)
      sizes.push_back(l.size);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::string allowed;
    for (const std::int64_t n : sizes)
      allowed += (allowed.empty() ? "" : ", ") + std::to_string(n);
    return ug_sprintf("the file holds %lld %s, which fits none of the layouts of its header counts (%s: %s)",
                      static_cast<long long>(size), text ? "items" : "bytes", counts.c_str(),
                      allowed.c_str());
  }
  std::int64_t needed = 0, left = 0;
  if (text) {
    needed = 2 * (3 * static_cast<std::int64_t>(c.nnode) + c.connectivity_ints()) - 1;
    left = bytes_left(stream, text->tell());
  } else {
    needed = 3 * static_cast<std::int64_t>(c.nnode) * binary->real_size() + 4 * c.connectivity_ints() +
             (is_fortran(format) ? 8 : 0);
    left = bytes_left(stream, std::ftell(stream));
  }
  if (left < 0 || needed <= left)
    return "";
  return "the file is too short for its header counts (" + counts + ")";
}

} // namespace

int ru3_read_ugrid(FILE *Grid_File, INT_ File_Format, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes,
                   INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
                   INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                   INT_ *Number_of_Vol_Tets, INT_ *Surf_ID_Flag, INT_ *Surf_Quad_Connectivity,
                   INT_ *Surf_Tria_Connectivity, INT_ *Vol_Hex_Connectivity, INT_ *Vol_ID_Flag,
                   INT_ *Vol_Pent_5_Connectivity, INT_ *Vol_Pent_6_Connectivity, INT_ *Vol_Tet_Connectivity,
                   double *Coordinates)
{
  std::rewind(Grid_File);
  const bool text_format = File_Format == 1;
  std::unique_ptr<TextReader> text_owner;
  if (text_format)
    text_owner = std::make_unique<TextReader>(Grid_File);
  TextReader *text = text_owner.get();
  BinaryReader binary_reader(Grid_File, File_Format);
  BinaryReader *binary = text ? nullptr : &binary_reader;

  Counts c;
  if (const std::string cause = read_header(Grid_File, File_Format, text, binary, c); !cause.empty())
    return read_error(cause);
  const std::int64_t record_2 =
      record_2_bytes(File_Format, c.nnode, c.ntria, c.nquad, c.ntet, c.npyr, c.npri, c.nhex);
  if (is_fortran(File_Format) && record_2 > INT32_MAX)
    return read_error("the grid record is too long for a Fortran record marker");

  // Work buffer for values read and dropped.
  std::vector<INT_> scratch;
  auto read_ints = [&](INT_ *data, std::int64_t count, int width) {
    const std::int64_t n = count * width;
    if (n <= 0)
      return true;
    if (!data) {
      if (text)
        return text->skip(n);
      return binary->skip(n, 4);
    }
    INT_ *v = data + width;
    if (text) {
      for (std::int64_t i = 0; i < n; ++i)
        if (!text->integer(v[i]))
          return false;
      return true;
    }
    return binary->ints(v, n);
  };
  auto skip_reals = [&](std::int64_t n) {
    return text ? text->skip(n) : binary->skip(n, binary->real_size());
  };

  if (Read_Task_Flag == 1) {
    *Number_of_Nodes = c.nnode;
    *Number_of_Surf_Trias = c.ntria;
    *Number_of_Surf_Quads = c.nquad;
    *Number_of_Vol_Tets = c.ntet;
    *Number_of_Vol_Pents_5 = c.npyr;
    *Number_of_Vol_Pents_6 = c.npri;
    *Number_of_Vol_Hexs = c.nhex;
    if (*Number_of_Bnd_Nodes == -1) {
      // Highest node of the faces, read in blocks.
      if (binary && !binary->marker(record_2))
        return read_error(Marker_Mismatch);
      if (!skip_reals(3 * static_cast<std::int64_t>(c.nnode)))
        return read_error("the coordinates are cut short");
      INT_ highest = 0;
      for (const auto &[count, width] : {std::pair<INT_, int>{c.ntria, 3}, {c.nquad, 4}}) {
        std::int64_t left = static_cast<std::int64_t>(count) * width;
        scratch.resize(static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 16)) + 1);
        while (left > 0) {
          const std::int64_t k = std::min<std::int64_t>(left, static_cast<std::int64_t>(scratch.size()) - 1);
          if (!read_ints(scratch.data(), k, 1))
            return read_error("the faces are cut short or not integers");
          if (const std::string cause = node_out_of_range("face node", scratch.data(), k, 1, c.nnode);
              !cause.empty())
            return read_error(cause);
          highest = std::max(highest, *std::max_element(scratch.begin() + 1, scratch.begin() + 1 + k));
          left -= k;
        }
      }
      if (highest >= 1) {
        *Number_of_Bnd_Nodes = highest;
        *Number_of_Nodes = highest;
      } else {
        *Number_of_Bnd_Nodes = 0;
      }
    } else if (text) {
      *Number_of_Bnd_Nodes = 0;
    } else if (*Number_of_Bnd_Nodes >= 1) {
      *Number_of_Nodes = std::min(*Number_of_Bnd_Nodes, c.nnode);
    } else {
      *Number_of_Bnd_Nodes = 0;
    }
    return 0;
  }
  if (Read_Task_Flag != 2)
    return 0;

  // The caller allocated for the counts it passes: the file must agree.
  const bool boundary_only = *Number_of_Bnd_Nodes >= 1;
  if (!boundary_only)
    *Number_of_Bnd_Nodes = 0;
  const INT_ stored_nodes = boundary_only ? *Number_of_Bnd_Nodes : c.nnode;
  if (c.ntria != *Number_of_Surf_Trias || c.nquad != *Number_of_Surf_Quads || stored_nodes > c.nnode ||
      (!boundary_only &&
       (c.nnode != *Number_of_Nodes || c.ntet != *Number_of_Vol_Tets || c.npyr != *Number_of_Vol_Pents_5 ||
        c.npri != *Number_of_Vol_Pents_6 || c.nhex != *Number_of_Vol_Hexs)))
    return read_error("the header counts differ from those the arrays were made for");
  *Number_of_Nodes = stored_nodes;

  // A boundary read stores part of the data but checks all of it, as the
  // whole read does: what one refuses the other does too. The nodes past
  // the stored ones and the elements go through work buffers.
  auto read_coordinates = [&](double *into, std::int64_t first, std::int64_t count) -> std::string {
    const std::int64_t n = 3 * count;
    if (text) {
      for (std::int64_t i = 0; i < n; ++i)
        if (!text->real(into[i]))
          return ug_sprintf("coordinate %lld of node %lld is not a number", static_cast<long long>(i % 3 + 1),
                            static_cast<long long>(first + i / 3));
    } else if (!binary->reals(into, n)) {
      return "the coordinates are cut short";
    }
    // A NaN or an infinity passes every later comparison of the mesher
    // unnoticed: no grid holds one.
    for (std::int64_t i = 0; i < n; ++i)
      if (!std::isfinite(into[i]))
        return ug_sprintf("coordinate %lld of node %lld is not finite (%g)",
                          static_cast<long long>(i % 3 + 1), static_cast<long long>(first + i / 3), into[i]);
    return "";
  };
  // Rows of one kind into target (null: through the work buffer), each
  // checked: nodes in 1..limit, no node twice.
  auto read_rows = [&](const char *kind, INT_ *target, std::int64_t count, int width,
                       INT_ limit) -> std::string {
    const std::int64_t block = target ? count : std::max<std::int64_t>(1, (1 << 16) / width);
    if (!target)
      scratch.resize(static_cast<std::size_t>((std::min(block, count) + 1) * width));
    for (std::int64_t done = 0; done < count;) {
      const std::int64_t k = std::min(block, count - done);
      INT_ *rows = target ? target : scratch.data();
      if (!read_ints(rows, k, width))
        return ug_sprintf("the %ss are cut short or not integers", kind);
      std::string cause = node_out_of_range(kind, rows, k, width, limit, done + 1);
      if (cause.empty())
        cause = repeated_node(kind, rows, k, width, done + 1);
      if (!cause.empty())
        return cause;
      done += k;
    }
    return "";
  };

  if (binary && !binary->marker(record_2))
    return read_error(Marker_Mismatch);
  if (std::string cause = read_coordinates(Coordinates + 3, 1, stored_nodes); !cause.empty())
    return read_error(cause);
  if (stored_nodes < c.nnode) {
    const std::int64_t block = 1 << 14;
    std::vector<double> work(3 *
                             static_cast<std::size_t>(std::min<std::int64_t>(block, c.nnode - stored_nodes)));
    for (std::int64_t first = stored_nodes + 1; first <= c.nnode;) {
      const std::int64_t k = std::min<std::int64_t>(block, c.nnode - first + 1);
      if (std::string cause = read_coordinates(work.data(), first, k); !cause.empty())
        return read_error(cause);
      first += k;
    }
  }
  const std::int64_t nface = static_cast<std::int64_t>(c.ntria) + c.nquad;
  if (std::string cause = read_rows("tria", Surf_Tria_Connectivity, c.ntria, 3, stored_nodes); !cause.empty())
    return read_error(cause);
  if (std::string cause = read_rows("quad", Surf_Quad_Connectivity, c.nquad, 4, stored_nodes); !cause.empty())
    return read_error(cause);
  if (!read_ints(Surf_ID_Flag, nface, 1))
    return read_error("the surface IDs are cut short or not integers");
  const struct {
    const char *kind;
    INT_ *data;
    INT_ count;
    int width;
  } elements[4] = {{"tet", Vol_Tet_Connectivity, c.ntet, 4},
                   {"pyramid", Vol_Pent_5_Connectivity, c.npyr, 5},
                   {"prism", Vol_Pent_6_Connectivity, c.npri, 6},
                   {"hex", Vol_Hex_Connectivity, c.nhex, 8}};
  for (const auto &e : elements)
    if (std::string cause = read_rows(e.kind, boundary_only ? nullptr : e.data, e.count, e.width, c.nnode);
        !cause.empty())
      return read_error(cause);
  if (binary && !binary->marker(record_2))
    return read_error(Marker_Mismatch);

  // Optional: Number_of_BL_Vol_Tets (dropped) and the volume IDs, as the
  // layout the file fits holds them; the stream is left at the appended data.
  // Missing IDs read as 0. A count of BL elements that the grid cannot hold
  // shows data read out of step with the header's counts.
  const std::int64_t nvol = c.elements();
  if (boundary_only)
    Vol_ID_Flag = nullptr; // a boundary grid has no volume IDs
  if (Vol_ID_Flag && nvol > 0)
    std::fill(Vol_ID_Flag + 1, Vol_ID_Flag + 1 + nvol, 0);
  if (nvol == 0) {
    // A Fortran file may hold the empty record of the volume IDs.
    if (c.sized && c.ids && binary && is_fortran(File_Format) && !(binary->marker(0) && binary->marker(0)))
      return read_error(Marker_Mismatch);
    return 0;
  }
  if (!c.bl)
    return 0;
  INT_ bl = 0, head = 4, tail = 4;
  const bool have_count =
      text ? text->integer(bl)
           : binary->marker_value(&head) && binary->ints(&bl, 1) && binary->marker_value(&tail);
  // Record 3 frames one integer, as every record frames its bytes.
  if (have_count && (head != 4 || tail != 4))
    return read_error(Marker_Mismatch);
  if (!have_count) {
    if (c.sized)
      return read_error("Number_of_BL_Vol_Tets is cut short or not an integer");
    return 0;
  }
  if (bl < 0 || bl > nvol)
    return read_error(
        ug_sprintf("Number_of_BL_Vol_Tets %i is outside 0 to %lld", bl, static_cast<long long>(nvol)));
  if (!c.ids)
    return 0;
  // Read into the caller's array or, without one, through the work buffer,
  // so that the appended data that may follow are reached.
  std::vector<INT_> dropped;
  INT_ *ids = Vol_ID_Flag;
  if (!ids) {
    dropped.resize(static_cast<std::size_t>(nvol) + 1);
    ids = dropped.data();
  }
  bool ok = true;
  if (text) {
    for (std::int64_t i = 1; ok && i <= nvol; ++i)
      ok = text->integer(ids[i]);
  } else {
    ok = binary->marker(is_fortran(File_Format) ? 4 * nvol : 0) && binary->ints(ids + 1, nvol) &&
         binary->marker(is_fortran(File_Format) ? 4 * nvol : 0);
  }
  if (!ok) {
    if (Vol_ID_Flag)
      std::fill(Vol_ID_Flag + 1, Vol_ID_Flag + 1 + nvol, 0);
    if (c.sized)
      return read_error("the volume IDs are cut short or not integers");
  }
  return 0;
}

void ru3_read_gdata(FILE *Grid_File, INT_ File_Format, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
                    INT_ Number_of_Surf_Trias, INT_ *Surf_Grid_BC_Flag, INT_ *Surf_Reconnection_Flag,
                    double *Initial_Normal_Spacing, double *BL_Thickness)
{
  const std::int64_t nface =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(Number_of_Surf_Trias) + Number_of_Surf_Quads);
  const std::int64_t nnode = std::max<INT_>(0, Number_of_Nodes);
  if (Surf_Reconnection_Flag)
    std::fill(Surf_Reconnection_Flag + 1, Surf_Reconnection_Flag + 1 + nface, 0);
  if (Surf_Grid_BC_Flag)
    std::fill(Surf_Grid_BC_Flag + 1, Surf_Grid_BC_Flag + 1 + nface, 0);
  if (Initial_Normal_Spacing)
    std::fill(Initial_Normal_Spacing + 1, Initial_Normal_Spacing + 1 + nnode, 0.0);
  if (BL_Thickness)
    std::fill(BL_Thickness + 1, BL_Thickness + 1 + nnode, 0.0);

  auto clamp_flags = [&](std::int64_t count) {
    if (Surf_Reconnection_Flag)
      for (std::int64_t i = 1; i <= count; ++i)
        Surf_Reconnection_Flag[i] =
            Surf_Reconnection_Flag[i] < 1 ? 0 : std::min<INT_>(Surf_Reconnection_Flag[i], 7);
  };
  if (File_Format == 1) {
    TextReader text(Grid_File);
    INT_ dropped = 0;
    double dropped_real = 0.0;
    for (INT_ *flags : {Surf_Reconnection_Flag, Surf_Grid_BC_Flag}) {
      for (std::int64_t i = 1; i <= nface; ++i)
        if (!text.integer(flags ? flags[i] : dropped)) {
          clamp_flags(nface);
          return;
        }
    }
    clamp_flags(nface);
    for (double *values : {Initial_Normal_Spacing, BL_Thickness})
      for (std::int64_t i = 1; i <= nnode; ++i)
        if (!text.real(values ? values[i] : dropped_real))
          return;
    return;
  }
  BinaryReader binary(Grid_File, File_Format);
  std::vector<INT_> int_scratch;
  std::vector<double> real_scratch;
  for (INT_ *flags : {Surf_Reconnection_Flag, Surf_Grid_BC_Flag}) {
    INT_ *target = flags;
    if (!target) {
      int_scratch.resize(static_cast<std::size_t>(nface) + 1);
      target = int_scratch.data();
    }
    if (!binary.any_marker() || !binary.ints(target + 1, nface) || !binary.any_marker()) {
      clamp_flags(nface);
      return;
    }
  }
  clamp_flags(nface);
  for (double *values : {Initial_Normal_Spacing, BL_Thickness}) {
    double *target = values;
    if (!target) {
      real_scratch.resize(static_cast<std::size_t>(nnode) + 1);
      target = real_scratch.data();
    }
    if (!binary.any_marker() || !binary.reals(target + 1, nnode) || !binary.any_marker())
      return;
  }
}
