// gexon_tess_io.h: the text layout of attributes and tessellations, shared by
// tessellation files and model files.
#pragma once

#include "gexon_internal.h"

#include <functional>
#include <istream>
#include <ostream>

namespace gexon
{

// Token reader over a stream; every call answers false on a malformed or
// missing token, so a truncated file stops the load at the first gap.
struct Reader {
  std::istream &is;
  bool word(const char *expect);
  bool integer(long long &v, long long lo, long long hi);
  bool real(double &v);
  bool bytes(std::string &s, long long n); // one blank, then n raw bytes
};

void write_attrs(std::ostream &os, const std::vector<Attr> &attrs);
// keyword_read: the leading "attrs" has been read already.
int read_attrs(Reader &r, std::vector<Attr> &attrs, bool keyword_read = false);
void write_tess(std::ostream &os, ego tess);
// A new tessellation of body read from r; GX_READERR on a malformed text,
// GX_TOPOERR when the saved counts differ from the body's.
int read_tess(Reader &r, ego body, ego *tess);
int new_tess(ego body, ego *tess);
// Writes text to path through a temporary file renamed into place, so that
// a failed write leaves no half-written file. GX_WRITERR on failure.
int write_file(const char *path, const std::string &text, const char *who);
// As write_file, the text written by fill straight into the temporary file
// (GX_MALLOC, and no file, when fill runs out of memory).
int write_file(const char *path, const std::function<void(std::ostream &)> &fill, const char *who);

} // namespace gexon

namespace gexon
{
// Stores a face made by the kernel's own mesher, whose point kinds are known.
int tess_put_face(ego tess, int findex, std::vector<double> xyz, std::vector<double> uv,
                  std::vector<int> ptype, std::vector<int> pindex, std::vector<int> tris);
} // namespace gexon
