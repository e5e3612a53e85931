// Saved work data: large arrays parked in named temporary files between two
// meshing steps and read back a chunk at a time (layout in ug_extra.h).
//
// Every call sets the file byte order to the host's, so the data are never
// swapped; the grid-file front ends set the order anew from their file name
// at every call, so nothing else depends on what is left here.
#include "ug_extra.h"

#include <cerrno>
#include <cstring>

namespace
{

// What differs between the INT_ and the double forms: the error numbers and
// the labels of the trace lines.
struct DataKind {
  int write_error;
  int read_error;
  const char *save_label;
  const char *get_label;
};
constexpr DataKind Int_Kind{407, 401, "ug_save_int_data         : ", "ug_get_int_data          : "};
constexpr DataKind Double_Kind{406, 400, "ug_save_double_data      : ", "ug_get_double_data       : "};

void trace(const std::string &text)
{
  if (ug_file_status_monitor_flag())
    ug_message(text);
}

// A write to the temporary file that failed (a full disk, a file-size
// limit): the head line, then where the data went and why.
int write_failed(const DataKind &kind, const std::string &Name, int reason)
{
  const std::string dir = ug_tmp_file_folder();
  (void)ug_error(kind.write_error, "error writing data to tmp file");
  ug_error_message(ug_sprintf("*** temporary file of %s in %s: %s ***", Name.c_str(), dir.c_str(),
                              std::strerror(reason ? reason : EIO)));
  return kind.write_error;
}

template <class T>
int save_data(const DataKind &kind, const std::string &Name, INT_ dim, INT_ nitems, INT_ per_write,
              const T *Values)
{
  ug_set_byte_order(ug_get_byte_order());
  trace(ug_sprintf("%swriting %i items of %i-dim data (%i per write) to TMP file ", kind.save_label, nitems,
                   dim, per_write) +
        Name);
  // A chunk size below one would never get through the items.
  if (nitems > 0 && per_write < 1)
    return ug_error(kind.write_error, "error writing data to tmp file");
  FILE *stream = ug_fopen(Name, "tmp");
  if (!stream)
    return write_failed(kind, Name, errno);
  const std::size_t width = dim > 0 ? static_cast<std::size_t>(dim) : 0;
  INT_ last_count = 0;
  bool ok = true;
  INT_ d = 0;
  do {
    const INT_ e = (nitems - d > per_write) ? d + per_write : nitems;
    const INT_ k = e - d;
    const std::size_t values = static_cast<std::size_t>(k) * width;
    ok = ug_fwrite(&k, sizeof(INT_), 1, stream) == 1 &&
         (values == 0 ||
          ug_fwrite(Values + static_cast<std::size_t>(d) * width, sizeof(T), values, stream) == values);
    last_count = k;
    d = e;
  } while (ok && d < nitems);
  if (ok && per_write < nitems) {
    const INT_ zero = 0;
    ok = ug_fwrite(&zero, sizeof(INT_), 1, stream) == 1;
    last_count = 0;
  }
  if (ok && last_count == 0)
    ok = std::fflush(stream) == 0;
  if (!ok) {
    const int reason = errno;
    (void)ug_close_data(Name);
    return write_failed(kind, Name, reason);
  }
  if (last_count == 0)
    (void)ug_close_dataf(Name);
  return 0;
}

template <class T>
int get_data(const DataKind &kind, const std::string &Name, INT_ dim, INT_ *count, T *Values)
{
  ug_set_byte_order(ug_get_byte_order());
  trace(std::string(kind.get_label) + "reading data from TMP file " + Name);
  FILE *stream = ug_fopen(Name, "r_tmp");
  if (!stream)
    return ug_error(kind.read_error, "error reading data from tmp file");
  auto fail = [&] {
    // The int form forgets the data at a short read; the double form keeps
    // the stream, as its callers expect.
    if (kind.read_error == Int_Kind.read_error)
      (void)ug_close_data(Name);
    return ug_error(kind.read_error, "error reading data from tmp file");
  };
  const INT_ mode = *count;
  if (mode <= 0) {
    INT_ k = 0;
    if (ug_fread(&k, sizeof(INT_), 1, stream) != 1 || k < 0)
      return fail();
    *count = k;
  }
  if (mode != 0 && *count > 0) {
    const std::size_t values = static_cast<std::size_t>(*count) * static_cast<std::size_t>(dim > 0 ? dim : 0);
    if (values > 0 && ug_fread(Values, sizeof(T), values, stream) != values)
      return fail();
  }
  if (*count == 0) {
    (void)ug_rewind(stream);
    return -1;
  }
  trace(ug_sprintf("%sread %i items of %i-dim data", kind.get_label, *count, dim));
  return 0;
}

} // namespace

int ug_save_int_data(const std::string &Name, INT_ dim, INT_ nitems, INT_ per_write, const INT_ *Values)
{
  return save_data(Int_Kind, Name, dim, nitems, per_write, Values);
}

int ug_save_double_data(const std::string &Name, INT_ dim, INT_ nitems, INT_ per_write, const double *Values)
{
  return save_data(Double_Kind, Name, dim, nitems, per_write, Values);
}

int ug_get_int_data(const std::string &Name, INT_ dim, INT_ *count, INT_ *Values)
{
  return get_data(Int_Kind, Name, dim, count, Values);
}

int ug_get_double_data(const std::string &Name, INT_ dim, INT_ *count, double *Values)
{
  return get_data(Double_Kind, Name, dim, count, Values);
}

int ug_get_data_size(const std::string &Name, INT_ *count)
{
  ug_set_byte_order(ug_get_byte_order());
  trace("ug_get_data_size         : reading 1 item of data from TMP file " + Name);
  *count = 0;
  FILE *stream = ug_fopen(Name, "r_tmp");
  if (!stream)
    return 0;
  INT_ k = 0;
  if (ug_fread(&k, sizeof(INT_), 1, stream) == 1 && k > 0)
    *count = k;
  return ug_close_dataf(Name);
}
