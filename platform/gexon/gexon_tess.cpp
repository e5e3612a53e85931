// Tessellation records: per-edge and per-face points and triangles, the
// global point numbering, quad pairing, copies, and the text layout used by
// tessellation files and model files.
//
// A tessellation of a body holds for edge e (1-based) its points and t
// values, and for face f its points with (u, v), the kind of each point
// (ptype/pindex: node, edge point, interior) and its triangles with their
// neighbours. Degenerate edges need not be set: they are two points on their
// node. The tessellation is complete once every other edge and every face
// is set.
//
// Global numbering (made on demand, dropped when an edge or face changes):
// the body's nodes first (global n = node n), then the interior points of the
// edges in edge order, then the interior points of the faces in face order.
//
// File layout (text, one token stream; reals in hexadecimal floating point so
// that a load gives back the same bits and a second save the same bytes):
//   GEXON-TESS <version>
//   counts <nodes> <edges> <faces>
//   edge <index> <npts>            then npts lines "x y z t"
//   face <index> <npts> <ntri>     then npts lines "x y z u v", ntri lines "a b c"
//   attrs <n>                      then n attribute records
//   end
// An attribute record is "attr <type> <len> <name length> <name>" followed by
// len integers, len reals, or for text "<length> <bytes>"; pointer values are
// not written.

#include "gexon_tess_io.h"
#include "ug_atomic_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace gexon
{

// Stores a body's tessellation and converts it between local points, global numbers and text.
// Setters check their input, build a fresh record, move it into TessData and clear the numbered
// flag; queries that need global numbers call number(), which rebuilds the shared tables when that
// flag is clear. A face's point kinds come from matching its points against the edges already set,
// so edges must be set before the faces they bound. Saving streams edges, then faces, then
// attributes through an atomic file, and loading feeds the parsed values back through the same
// public setters. Quad pairing works on a copy and reorders its triangles.
struct TessEdge {
  bool set = false;
  // Three coordinates per point and one strictly increasing t per point, so t.size() is the point
  // count and is at least 2 once set.
  std::vector<double> xyz, t;
};

// Point arrays run in parallel: point i (0-based) owns xyz[3i..3i+2], uv[2i..2i+1], ptype[i] and
// pindex[i].
struct TessFace {
  bool set = false;
  std::vector<double> xyz, uv;
  // tris holds three 1-based point numbers per triangle. tric has the same layout: entry 3t+k is
  // the 1-based triangle across the side opposite corner k, or 0 where no triangle shares that
  // side.
  std::vector<int> ptype, pindex, tris, tric;
};

// The tessellation does not own its body; it raises the body's users count in new_tess and lowers
// it in delete_tess. edges and faces are sized from the body once and keep its order, so entry i
// belongs to the body's entity i+1.
struct TessData {
  ego body = nullptr;
  std::vector<TessEdge> edges;
  std::vector<TessFace> faces;
  // Global numbering, valid while numbered is true.
  bool numbered = false;
  // npts is the highest global number, not a sum of the local point counts, because points shared
  // between faces and edges count once.
  int npts = 0, nnode = 0;
  std::vector<int> edge_start;                 // global number before edge e's first interior point
  std::vector<int> face_start;                 // same for faces
  std::vector<std::vector<int>> face_rank;     // per face, per local point: interior rank (1-based) or 0
  std::vector<std::vector<int>> face_interior; // per face, interior rank -> local point
  std::vector<std::array<double, 3>> node_xyz; // node points as the edges give them
  // gtype is 0 for a node, the local point number j for an edge interior point, and minus the
  // local point number for a face interior point; gindex is the 1-based node, edge or face. Slot 0
  // is unused.
  std::vector<int> gtype, gindex;              // kind of each global point (from 1)
};

namespace
{

// Deleter kept as a plain function because TessData is defined in this source only: code that
// destroys the owning pointer elsewhere can do so through it without seeing the type.
void free_tess_data(TessData *t)
{
  delete t;
}

// Gate for the entry points: besides the object's class it checks that the record exists and that
// its body is still a body, since edges_of, faces_of and nodes_of follow the body pointer without
// looking. td is written before the body check, so use it only on GX_SUCCESS.
int check_tess(ego tess, TessData **td)
{
  const int st = check_class(tess, GX_TESSELLATION, GX_NOTTESS);
  if (st != GX_SUCCESS)
    return st;
  if (!tess->priv->tess)
    return GX_NOTFOUND;
  *td = tess->priv->tess.get();
  if (check_class((*td)->body, GX_BODY, GX_NOTBODY) != GX_SUCCESS)
    return GX_NOTBODY;
  return GX_SUCCESS;
}

const std::vector<ego> &edges_of(const TessData &td)
{
  return td.body->priv->body->edges;
}
const std::vector<ego> &faces_of(const TessData &td)
{
  return td.body->priv->body->faces;
}
const std::vector<ego> &nodes_of(const TessData &td)
{
  return td.body->priv->body->nodes;
}

// 1-based index of the node at the start or end of an edge. An edge with a single node child gives
// that node for both ends, which is how closed edges get one global number for their first and
// last point.
int node_index(ego edge, bool end)
{
  const auto &k = edge->priv->topo->children;
  return (end && k.size() > 1 ? k[1] : k.at(0))->priv->topo->index;
}

// Fills in a degenerate edge: two points on its node.
void fill_degenerate(TessData &td, int e)
{
  ego edge = edges_of(td)[e];
  TessEdge &te = td.edges[e];
  // A node keeps its coordinates in limits[0..2], while an edge keeps its t range in limits[0..1].
  const auto &p = edge->priv->topo->children.at(0)->priv->topo->limits;
  te.xyz = {p[0], p[1], p[2], p[0], p[1], p[2]};
  te.t = {edge->priv->topo->limits[0], edge->priv->topo->limits[1]};
  te.set = true;
}

// Builds the global tables in two passes: the first hands out start offsets in node, edge, face
// order, the second fills the reverse lookup once the total is known. It works on an incomplete
// tessellation too, where unset entities take up no numbers.
void number(TessData &td)
{
  if (td.numbered)
    return;
  const auto &nodes = nodes_of(td);
  td.nnode = static_cast<int>(nodes.size());
  td.node_xyz.resize(nodes.size());
  for (size_t n = 0; n < nodes.size(); ++n) {
    const auto &l = nodes[n]->priv->topo->limits;
    td.node_xyz[n] = {l[0], l[1], l[2]};
  }
  // g is the last number handed out, so an entity's start is one less than the number of its first
  // interior point.
  int g = td.nnode;
  td.edge_start.assign(td.edges.size(), 0);
  for (size_t e = 0; e < td.edges.size(); ++e) {
    const TessEdge &te = td.edges[e];
    td.edge_start[e] = g;
    if (!te.set)
      continue;
    ego edge = edges_of(td)[e];
    const size_t np = te.t.size();
    if (edge->mtype != GX_DEGENERATE) {
      // The two end points are nodes and already numbered. With 8 nodes and a first edge of 5
      // points, edge_start is 8, the interior points 2, 3 and 4 become 9, 10 and 11, and the next
      // edge starts at 11.
      g += static_cast<int>(np) - 2;
      const int n1 = node_index(edge, false), n2 = node_index(edge, true);
      // The edge's end points replace the node's own coordinates, so that GX_getGlobal returns the
      // positions used in the discretization. Where several edges meet, the last one set in edge
      // order decides.
      std::copy(te.xyz.begin(), te.xyz.begin() + 3, td.node_xyz[n1 - 1].begin());
      std::copy(te.xyz.end() - 3, te.xyz.end(), td.node_xyz[n2 - 1].begin());
    }
  }
  td.face_start.assign(td.faces.size(), 0);
  td.face_rank.assign(td.faces.size(), {});
  td.face_interior.assign(td.faces.size(), {});
  for (size_t f = 0; f < td.faces.size(); ++f) {
    td.face_start[f] = g;
    const TessFace &tf = td.faces[f];
    auto &rank = td.face_rank[f];
    rank.assign(tf.ptype.size(), 0);
    // Both directions are recorded. For ptype {0, -1, 3, -1}, face_interior becomes {2, 4} and
    // rank becomes {0, 1, 0, 2}; with a face_start of 20 those points are global 21 and 22.
    for (size_t i = 0; i < tf.ptype.size(); ++i)
      if (tf.ptype[i] < 0) {
        td.face_interior[f].push_back(static_cast<int>(i) + 1);
        rank[i] = static_cast<int>(td.face_interior[f].size());
      }
    g += static_cast<int>(td.face_interior[f].size());
  }
  td.npts = g;
  // One slot more than the count, because global numbers start at 1. The zero fill already marks
  // the nodes' type, so just their index is written below.
  td.gtype.assign(g + 1, 0);
  td.gindex.assign(g + 1, 0);
  for (int n = 1; n <= td.nnode; ++n)
    td.gindex[n] = n;
  for (size_t e = 0; e < td.edges.size(); ++e) {
    const TessEdge &te = td.edges[e];
    if (!te.set || edges_of(td)[e]->mtype == GX_DEGENERATE)
      continue;
    // Runs from 2 to the last point but one, the interior points, and mirrors the formula in
    // edge_global; the two must change together.
    for (int j = 2; j < static_cast<int>(te.t.size()); ++j) {
      td.gtype[td.edge_start[e] + j - 1] = j;
      td.gindex[td.edge_start[e] + j - 1] = static_cast<int>(e) + 1;
    }
  }
  for (size_t f = 0; f < td.faces.size(); ++f)
    for (size_t r = 0; r < td.face_interior[f].size(); ++r) {
      // r counts from 0 here while face_rank counts from 1, hence the extra 1. The minus sign
      // tells a face point from an edge point.
      td.gtype[td.face_start[f] + r + 1] = -td.face_interior[f][r];
      td.gindex[td.face_start[f] + r + 1] = static_cast<int>(f) + 1;
    }
  // Set last, so that if an allocation above throws, the next call starts over instead of trusting
  // half-filled tables.
  td.numbered = true;
}

// Global number of edge e's (0-based) local point j (1-based).
int edge_global(const TessData &td, int e, int j)
{
  const TessEdge &te = td.edges[e];
  const int np = static_cast<int>(te.t.size());
  ego edge = edges_of(td)[e];
  // End points are answered from the topology, so different edges that meet at a node agree on the
  // number. The remaining points need number() to have run, because edge_start is read.
  if (j == 1)
    return node_index(edge, false);
  if (j == np)
    return node_index(edge, true);
  return td.edge_start[e] + j - 1;
}

// Fills tric in one pass by looking up each side under its two point numbers. The first triangle
// to reach a side stores its slot, and the second links both. For (1,2,3) and (1,3,4), side 1-3 is
// slot 1 of the first and slot 5 of the second, so tric[1] = 2 and tric[5] = 1.
void neighbours(TessFace &tf)
{
  const size_t ntri = tf.tris.size() / 3;
  tf.tric.assign(tf.tris.size(), 0);
  std::unordered_map<uint64_t, int> side;
  side.reserve(3 * ntri);
  for (size_t t = 0; t < ntri; ++t)
    for (int k = 0; k < 3; ++k) {
      // Side k runs between the two corners other than k. GX_quadTess relies on the same
      // convention.
      const int a = tf.tris[3 * t + (k + 1) % 3], b = tf.tris[3 * t + (k + 2) % 3];
      // Smaller number in the high half, so that the key is the same whichever way round a
      // triangle walks the side.
      const uint64_t key =
          (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint32_t>(std::max(a, b));
      auto [it, fresh] = side.emplace(key, static_cast<int>(3 * t + k));
      if (!fresh) {
        const int other = it->second;
        // A slot is 3t+k, so dividing by 3 gives back the 0-based triangle, and adding 1 keeps 0
        // free to mean no neighbour.
        tf.tric[3 * t + k] = other / 3 + 1;
        tf.tric[other] = static_cast<int>(t) + 1;
      }
    }
}

// Kinds of a face's points: each point that coincides (within tol) with a
// point of one of the face's edges becomes that edge point (or the node).
void classify(const TessData &td, int f, TessFace &tf)
{
  ego face = faces_of(td)[f];
  double box[6];
  // Used when no bounding box can be had. Otherwise the tolerance is 1e-8 times the box diagonal,
  // and never below 1e-8, so a box with a diagonal of 200 gives 2e-6.
  double tol = 1e-9;
  if (GX_getBoundingBox(face, box) == GX_SUCCESS)
    tol = 1e-8 * std::max(1.0, std::sqrt((box[3] - box[0]) * (box[3] - box[0]) +
                                         (box[4] - box[1]) * (box[4] - box[1]) +
                                         (box[5] - box[2]) * (box[5] - box[2])));
  struct Cand {
    double x[3];
    int ptype, pindex;
  };
  std::vector<Cand> cands;
  for (ego loop : face->priv->topo->children)
    for (ego edge : loop->priv->topo->children) {
      const int e = edge->priv->topo->index - 1;
      const TessEdge &te = td.edges[e];
      // Points along an edge that is not set yet find no candidate and are classed as interior,
      // which is why edges have to be set first.
      if (!te.set)
        continue;
      const int np = static_cast<int>(te.t.size());
      for (int j = 1; j <= np; ++j) {
        Cand c;
        std::copy(te.xyz.begin() + 3 * (j - 1), te.xyz.begin() + 3 * j, c.x);
        // Both points of a degenerate edge, and the ends of a normal one, count as nodes, with
        // ptype 0 and the node's index. An edge that appears twice in the loops adds its points
        // twice, which does no harm as both copies say the same.
        if (edge->mtype == GX_DEGENERATE || j == 1 || j == np) {
          c.ptype = 0;
          c.pindex = node_index(edge, j == np && edge->mtype != GX_DEGENERATE);
        } else {
          c.ptype = j;
          c.pindex = e + 1;
        }
        cands.push_back(c);
      }
    }
  // Cell numbers are held inside a range where their neighbours exist too
  // (far-off or non-finite points share the outermost cells), and hashed in
  // unsigned arithmetic, where a product may wrap.
  auto cell = [&](double v) {
    // Cells are four tolerances wide, so two points within one tolerance are in the same cell or
    // in adjacent ones. That is what makes the 26 surrounding cells enough.
    const double c = std::floor(v / (4 * tol));
    return c >= -1e18 ? static_cast<int64_t>(std::min(c, 1e18)) : int64_t{-1000000000000000000};
  };
  auto key = [](int64_t a, int64_t b, int64_t c) {
    return static_cast<uint64_t>(a) * 73856093u ^ static_cast<uint64_t>(b) * 19349663u ^
           static_cast<uint64_t>(c) * 83492791u;
  };
  // Each candidate stands in its cell and the 26 around it, so that a face
  // point (most of which are no edge point) looks in its own cell only.
  std::unordered_multimap<uint64_t, int> grid;
  grid.reserve(27 * cands.size());
  for (size_t i = 0; i < cands.size(); ++i) {
    const int64_t cx = cell(cands[i].x[0]), cy = cell(cands[i].x[1]), cz = cell(cands[i].x[2]);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz)
          grid.emplace(key(cx + dx, cy + dy, cz + dz), static_cast<int>(i));
  }
  const size_t np = tf.xyz.size() / 3;
  // Interior until a match is found: -1 is the kind that number() looks for.
  tf.ptype.assign(np, -1);
  tf.pindex.assign(np, -1);
  for (size_t i = 0; i < np; ++i) {
    const double *p = &tf.xyz[3 * i];
    // Starts at the squared tolerance, and as the test below also takes equal distances, a point
    // exactly one tolerance away still matches.
    double best = tol * tol;
    int found = -1;
    // The bucket may also hold candidates from unrelated cells whose hash is equal; the real
    // distance is therefore tested for each one.
    auto range = grid.equal_range(key(cell(p[0]), cell(p[1]), cell(p[2])));
    for (auto it = range.first; it != range.second; ++it) {
      const Cand &c = cands[it->second];
      const double d = (c.x[0] - p[0]) * (c.x[0] - p[0]) + (c.x[1] - p[1]) * (c.x[1] - p[1]) +
                       (c.x[2] - p[2]) * (c.x[2] - p[2]);
      // The nearest candidate wins, and on a tie the later one, so the result does not depend on
      // the order in which the hash map returns them.
      if (d < best || (d == best && it->second > found)) {
        best = d;
        found = it->second;
      }
    }
    if (found >= 0) {
      tf.ptype[i] = cands[found].ptype;
      tf.pindex[i] = cands[found].pindex;
    }
  }
}

} // namespace

// Gives null instead of an error code when the object is no tessellation or has no record.
ego tess_body(ego tess)
{
  if (check_class(tess, GX_TESSELLATION, GX_NOTTESS) != GX_SUCCESS || !tess->priv->tess)
    return nullptr;
  return tess->priv->tess->body;
}

// Lowers the body's users count before freeing, the counterpart of the increase at the end of
// new_tess. Use it on a tessellation that new_tess has returned.
void delete_tess(ego tess)
{
  if (tess->priv->tess && tess->priv->tess->body != nullptr && tess->priv->tess->body->priv != nullptr)
    tess->priv->tess->body->priv->body->users--;
  free_object(tess);
}

// Creates an empty tessellation tied to the body, with its degenerate edges already filled in,
// since nobody has to set those. On failure *tess is left untouched and the body's count is
// unchanged.
int new_tess(ego body, ego *tess)
{
  int st = check_class(body, GX_BODY, GX_NOTBODY);
  if (st != GX_SUCCESS)
    return st;
  ego t = new_object(body->priv->context, GX_TESSELLATION, 0, true);
  if (t == nullptr)
    return GX_MALLOC;
  try {
    t->priv->tess = std::unique_ptr<TessData, void (*)(TessData *)>(new TessData, free_tess_data);
    TessData &td = *t->priv->tess;
    td.body = body;
    td.edges.resize(body->priv->body->edges.size());
    td.faces.resize(body->priv->body->faces.size());
    for (size_t e = 0; e < td.edges.size(); ++e)
      if (body->priv->body->edges[e]->mtype == GX_DEGENERATE)
        fill_degenerate(td, static_cast<int>(e));
  } catch (const std::bad_alloc &) {
    // Not delete_tess: the users count has not been raised at this point, and delete_tess would
    // lower it.
    free_object(t);
    return GX_MALLOC;
  }
  t->priv->top = body;
  body->priv->body->users++;
  *tess = t;
  return GX_SUCCESS;
}

// Copies onto a body that may be another one, provided the node, edge and face counts agree. Only
// the counts are compared, so the caller must make sure that equal indices mean the same entities.
int tess_copy(ego tess, ego body, ego *copy)
{
  TessData *td = nullptr;
  int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  const BodyData *b = body_of(body);
  if (b == nullptr)
    return GX_NOTBODY;
  if (b->edges.size() != td->edges.size() || b->faces.size() != td->faces.size() ||
      b->nodes.size() != td->body->priv->body->nodes.size())
    return GX_TOPOERR;
  ego t = nullptr;
  st = new_tess(body, &t);
  if (st != GX_SUCCESS)
    return st;
  try {
    TessData &to = *t->priv->tess;
    // Points, kinds and triangles are copied, but not the global numbering, which the copy makes
    // for itself when first asked.
    to.edges = td->edges;
    to.faces = td->faces;
    t->priv->attrs = tess->priv->attrs;
  } catch (const std::bad_alloc &) {
    delete_tess(t);
    return GX_MALLOC;
  }
  *copy = t;
  return GX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Attribute and tessellation text

namespace
{

// Used for attribute reals, which unlike tessellation points may be infinite or not a number;
// printf's %a writes those as words that strtod reads back.
std::string hex(double v)
{
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// The tessellation text is large (five reals per face point, three integers
// per triangle): its numbers are formatted straight into one buffer.
// A finite real goes as a hexadecimal float ("-0x1.8p+1"), read back exactly.
void append_hex(std::string &out, double v)
{
  char buf[40];
  // The sign has to come before the 0x that to_chars does not write, so it is taken off first.
  // Testing the sign bit rather than v < 0 keeps negative zero.
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  out += "0x";
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
  out.append(buf, r.ptr);
}

void append_int(std::string &out, long long v)
{
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

} // namespace

// Pointer attributes are left out of the count as well as the records, because read_attrs reads
// exactly as many records as announced. Names and texts are preceded by their byte length, so they
// may contain blanks and line breaks.
void write_attrs(std::ostream &os, const std::vector<Attr> &attrs)
{
  size_t n = 0;
  for (const Attr &a : attrs)
    n += a.type != GX_ATTRPTR;
  os << "attrs " << n << '\n';
  for (const Attr &a : attrs) {
    if (a.type == GX_ATTRPTR)
      continue;
    os << "attr " << a.type << ' ' << a.len() << ' ' << a.name.size() << ' ' << a.name << '\n';
    if (a.type == GX_ATTRINT) {
      for (int v : a.ints)
        os << ' ' << v;
    } else if (a.type == GX_ATTRSTRING) {
      os << a.text.size() << ' ' << a.text;
    } else {
      for (double v : a.reals)
        os << ' ' << hex(v);
    }
    os << '\n';
  }
}

bool Reader::word(const char *expect)
{
  std::string w;
  return static_cast<bool>(is >> w) && w == expect;
}

// Takes a whole word and accepts it only if all of it is a decimal number in lo..hi. Thus "12x"
// fails, and a value too large for long long fails through errno, which is why errno is cleared
// first.
bool Reader::integer(long long &v, long long lo, long long hi)
{
  std::string w;
  if (!(is >> w))
    return false;
  char *end = nullptr;
  errno = 0;
  v = std::strtoll(w.c_str(), &end, 10);
  return errno == 0 && end != w.c_str() && *end == '\0' && v >= lo && v <= hi;
}

// strtod reads the hexadecimal form exactly, and also accepts words for infinity and not-a-number;
// callers that need finite values check for themselves.
bool Reader::real(double &v)
{
  std::string w;
  if (!(is >> w))
    return false;
  char *end = nullptr;
  v = std::strtod(w.c_str(), &end);
  return end != w.c_str() && *end == '\0';
}

// Reads raw bytes where the word-based readers would stop at a blank. It counts on the stream
// standing directly behind the preceding number, as integer() leaves it.
bool Reader::bytes(std::string &s, long long n)
{
  // One separating blank, then exactly n bytes.
  if (is.get() != ' ')
    return false;
  s.clear();
  while (n-- > 0) {
    const int c = is.get();
    if (c == EOF)
      return false;
    s.push_back(static_cast<char>(c));
  }
  return true;
}

// keyword_read tells that the caller has already taken the word "attrs" off the stream, as
// read_tess does to choose its branch. Records are appended to attrs, and those read before a
// failure stay there.
int read_attrs(Reader &r, std::vector<Attr> &attrs, bool keyword_read)
{
  long long n = 0;
  if ((!keyword_read && !r.word("attrs")) || !r.integer(n, 0, 1LL << 30))
    return GX_READERR;
  for (long long i = 0; i < n; ++i) {
    Attr a;
    long long type = 0, len = 0, nlen = 0;
    if (!r.word("attr") || !r.integer(type, 1, 13) || !r.integer(len, 0, 1LL << 40) ||
        !r.integer(nlen, 1, 1LL << 20) || !r.bytes(a.name, nlen))
      return GX_READERR;
    a.type = static_cast<int>(type);
    if (type == GX_ATTRINT) {
      // Values are appended one by one rather than reserving len up front, so a damaged length
      // runs into the end of the stream instead of asking for a huge block.
      for (long long k = 0; k < len; ++k) {
        long long v = 0;
        if (!r.integer(v, INT32_MIN, INT32_MAX))
          return GX_READERR;
        a.ints.push_back(static_cast<int>(v));
      }
    } else if (type == GX_ATTRREAL || type == GX_ATTRCSYS) {
      for (long long k = 0; k < len; ++k) {
        double v = 0;
        if (!r.real(v))
          return GX_READERR;
        a.reals.push_back(v);
      }
    } else if (type == GX_ATTRSTRING) {
      long long tl = 0;
      // The length stands twice in a text record, once as the attribute's len and once before the
      // bytes, and the two must agree.
      if (!r.integer(tl, 0, 1LL << 40) || tl != len || !r.bytes(a.text, tl))
        return GX_READERR;
    } else {
      return GX_READERR;
    }
    attrs.push_back(std::move(a));
  }
  return GX_SUCCESS;
}

// Expects a tessellation that has passed check_tess. Unset edges and faces are simply left out, so
// an incomplete tessellation can be saved and comes back incomplete.
void write_tess(std::ostream &os, ego tess)
{
  const TessData &td = *tess->priv->tess;
  os << "GEXON-TESS 1\n";
  os << "counts " << nodes_of(td).size() << ' ' << td.edges.size() << ' ' << td.faces.size() << '\n';
  // Rows of reals, one entity at a time through the buffer.
  std::string text;
  auto reals = [&](std::initializer_list<double> row) {
    const char *sep = "";
    for (double v : row) {
      text += sep;
      append_hex(text, v);
      sep = " ";
    }
    text += '\n';
  };
  for (size_t e = 0; e < td.edges.size(); ++e) {
    const TessEdge &te = td.edges[e];
    // Degenerate edges are skipped because new_tess fills them in again from the body on loading.
    if (!te.set || edges_of(td)[e]->mtype == GX_DEGENERATE)
      continue;
    text.clear();
    text += "edge ";
    append_int(text, static_cast<long long>(e + 1));
    text += ' ';
    append_int(text, static_cast<long long>(te.t.size()));
    text += '\n';
    for (size_t j = 0; j < te.t.size(); ++j)
      reals({te.xyz[3 * j], te.xyz[3 * j + 1], te.xyz[3 * j + 2], te.t[j]});
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  for (size_t f = 0; f < td.faces.size(); ++f) {
    const TessFace &tf = td.faces[f];
    if (!tf.set)
      continue;
    const size_t np = tf.xyz.size() / 3, nt = tf.tris.size() / 3;
    text.clear();
    // A rough guess at the text size that spares repeated growth; the string still grows if the
    // guess is short.
    text.reserve(100 * np + 24 * nt);
    text += "face ";
    append_int(text, static_cast<long long>(f + 1));
    text += ' ';
    append_int(text, static_cast<long long>(np));
    text += ' ';
    append_int(text, static_cast<long long>(nt));
    text += '\n';
    for (size_t i = 0; i < np; ++i)
      reals({tf.xyz[3 * i], tf.xyz[3 * i + 1], tf.xyz[3 * i + 2], tf.uv[2 * i], tf.uv[2 * i + 1]});
    for (size_t t = 0; t < nt; ++t) {
      append_int(text, tf.tris[3 * t]);
      text += ' ';
      append_int(text, tf.tris[3 * t + 1]);
      text += ' ';
      append_int(text, tf.tris[3 * t + 2]);
      text += '\n';
    }
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  write_attrs(os, tess->priv->attrs);
  os << "end\n";
}

namespace
{

// Points and parameters of a saved tessellation lie on the body: a value
// that is not finite or beyond any model's extent marks a damaged file (and
// would overflow the point lookup's cell numbers).
constexpr double max_coordinate = 1e15;

bool plausible_coordinate(double v)
{
  return std::isfinite(v) && std::fabs(v) <= max_coordinate;
}

} // namespace

// Rebuilds a tessellation for a body with the same node, edge and face counts. The file holds
// neither point kinds nor neighbours: GX_setTessFace derives them again, matching against the
// edges read so far, so the edge records must come before the faces they bound, as write_tess puts
// them.
int read_tess(Reader &r, ego body, ego *tess)
{
  *tess = nullptr;
  const BodyData *b = body_of(body);
  if (b == nullptr)
    return GX_NOTBODY;
  long long version = 0, nn = 0, ne = 0, nf = 0;
  if (!r.word("GEXON-TESS") || !r.integer(version, 1, 1) || !r.word("counts") ||
      !r.integer(nn, 0, 1LL << 31) || !r.integer(ne, 0, 1LL << 31) || !r.integer(nf, 0, 1LL << 31))
    return GX_READERR;
  if (nn != static_cast<long long>(b->nodes.size()) || ne != static_cast<long long>(b->edges.size()) ||
      nf != static_cast<long long>(b->faces.size()))
    return GX_TOPOERR;
  ego t = nullptr;
  int st = new_tess(body, &t);
  if (st != GX_SUCCESS)
    return st;
  // A lambda, so that each early return inside the parsing leads to the one place below that
  // deletes the half-read tessellation.
  st = [&]() -> int {
    std::string w;
    while (r.is >> w) {
      if (w == "edge") {
        long long e = 0, np = 0;
        if (!r.integer(e, 1, ne) || !r.integer(np, 2, 1LL << 31))
          return GX_READERR;
        std::vector<double> xyz, tv;
        for (long long j = 0; j < np; ++j) {
          double v[4];
          for (double &x : v)
            if (!r.real(x) || !plausible_coordinate(x))
              return GX_READERR;
          xyz.insert(xyz.end(), v, v + 3);
          tv.push_back(v[3]);
        }
        // The setter applies its own checks, such as increasing t, and its refusal is reported as
        // a damaged file.
        st = GX_setTessEdge(t, static_cast<int>(e), static_cast<int>(np), xyz.data(), tv.data());
        if (st != GX_SUCCESS)
          return GX_READERR;
      } else if (w == "face") {
        long long f = 0, np = 0, nt = 0;
        if (!r.integer(f, 1, nf) || !r.integer(np, 0, 1LL << 31) || !r.integer(nt, 0, 1LL << 31))
          return GX_READERR;
        std::vector<double> xyz, uv;
        std::vector<int> tris;
        for (long long i = 0; i < np; ++i) {
          double v[5];
          for (double &x : v)
            if (!r.real(x) || !plausible_coordinate(x))
              return GX_READERR;
          xyz.insert(xyz.end(), v, v + 3);
          uv.insert(uv.end(), v + 3, v + 5);
        }
        for (long long k = 0; k < 3 * nt; ++k) {
          long long v = 0;
          if (!r.integer(v, 1, np))
            return GX_READERR;
          tris.push_back(static_cast<int>(v));
        }
        st = GX_setTessFace(t, static_cast<int>(f), static_cast<int>(np), xyz.data(), uv.data(),
                            static_cast<int>(nt), tris.data());
        if (st != GX_SUCCESS)
          return GX_READERR;
      } else if (w == "attrs") {
        if (read_attrs(r, t->priv->attrs, true) != GX_SUCCESS || !r.word("end"))
          return GX_READERR;
        // The attributes and the word "end" close the record, so success is returned from here;
        // running out of words before them is a read error.
        return GX_SUCCESS;
      } else {
        return GX_READERR;
      }
    }
    return GX_READERR;
  }();
  if (st != GX_SUCCESS) {
    delete_tess(t);
    return st;
  }
  *tess = t;
  return GX_SUCCESS;
}

// Stores a face whose point kinds the caller already knows, skipping classify. Nothing but the
// tessellation itself is checked: findex must be in 1..faces, the arrays must match in length, and
// triangle corners must lie within the points.
int tess_put_face(ego tess, int findex, std::vector<double> xyz, std::vector<double> uv,
                  std::vector<int> ptype, std::vector<int> pindex, std::vector<int> tris)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  try {
    TessFace tf;
    tf.xyz = std::move(xyz);
    tf.uv = std::move(uv);
    tf.ptype = std::move(ptype);
    tf.pindex = std::move(pindex);
    tf.tris = std::move(tris);
    neighbours(tf);
    tf.set = true;
    td->faces[findex - 1] = std::move(tf);
  } catch (const std::bad_alloc &) {
    return GX_MALLOC;
  }
  td->numbered = false;
  return GX_SUCCESS;
}

// Convenience form for text already in memory; it goes through the streaming form below and so has
// the same error handling.
int write_file(const char *path, const std::string &text, const char *who)
{
  return write_file(
      path, [&](std::ostream &out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); },
      who);
}

namespace
{

// An output stream buffer over a C stream (the atomic file's), so that the
// text goes to disk as it is made.
class Stdio_Buf : public std::streambuf
{
public:
  explicit Stdio_Buf(FILE *stream) : stream_(stream) {}

protected:
  int_type overflow(int_type c) override
  {
    // Called with end-of-file there is no character to write, and any result other than
    // end-of-file means success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    return std::fputc(traits_type::to_char_type(c), stream_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override
  {
    // A short count from fwrite makes the stream set its bad bit, which write_file checks before
    // it commits.
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), stream_));
  }

private:
  FILE *stream_;
};

} // namespace

// Lets fill produce the text straight into an atomic file and commits only if all writes went
// through. Any failure discards the file, and who names the calling function in the message.
int write_file(const char *path, const std::function<void(std::ostream &)> &fill, const char *who)
{
  UG_Atomic_File file(path);
  bool ok = static_cast<bool>(file);
  if (ok) {
    Stdio_Buf buffer(file.stream());
    std::ostream out(&buffer);
    try {
      fill(out);
    } catch (const std::bad_alloc &) {
      file.discard();
      return GX_MALLOC;
    }
    // The stream is tested first, so after a failed write commit is not even tried.
    ok = static_cast<bool>(out) && file.commit();
  }
  if (!ok) {
    // Kept before discard, which could change errno; EIO stands in when no reason was recorded.
    const int reason = errno ? errno : EIO;
    file.discard();
    std::fprintf(stderr, "%s: cannot write \"%s\": %s\n", who, path, std::strerror(reason));
    return GX_WRITERR;
  }
  return GX_SUCCESS;
}

} // namespace gexon

using namespace gexon;

// ---------------------------------------------------------------------------
// Building and reading

int GX_initTessBody(ego body, ego *tess)
{
  if (tess == nullptr)
    return GX_NODATA;
  *tess = nullptr;
  return new_tess(body, tess);
}

// Replaces the points of one edge. Faces that are already set keep the kinds they got from the
// earlier points, so set the edge before its faces.
int GX_setTessEdge(ego tess, int eindex, int npts, const double *xyz, const double *t)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (eindex < 1 || eindex > static_cast<int>(td->edges.size()))
    return GX_INDEXERR;
  if (npts < 2 || xyz == nullptr || t == nullptr)
    return GX_NODATA;
  for (int j = 0; j < npts; ++j) {
    if (!std::isfinite(t[j]) || !std::isfinite(xyz[3 * j]) || !std::isfinite(xyz[3 * j + 1]) ||
        !std::isfinite(xyz[3 * j + 2]))
      return GX_RANGERR;
    // Written as a negated comparison so that equal values are refused along with decreasing ones.
    if (j > 0 && !(t[j] > t[j - 1]))
      return GX_RANGERR;
  }
  try {
    // Built aside and moved in at the end, so that running out of memory leaves the old edge as it
    // was.
    TessEdge te;
    te.xyz.assign(xyz, xyz + 3 * npts);
    te.t.assign(t, t + npts);
    te.set = true;
    td->edges[eindex - 1] = std::move(te);
  } catch (const std::bad_alloc &) {
    return GX_MALLOC;
  }
  td->numbered = false;
  return GX_SUCCESS;
}

int GX_setTessFace(ego tess, int findex, int npts, const double *xyz, const double *uv, int ntri,
                   const int *tris)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (findex < 1 || findex > static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  if (npts < 3 || ntri < 1 || xyz == nullptr || uv == nullptr || tris == nullptr)
    return GX_NODATA;
  for (int i = 0; i < 3 * npts; ++i)
    if (!std::isfinite(xyz[i]))
      return GX_RANGERR;
  for (int i = 0; i < 2 * npts; ++i)
    if (!std::isfinite(uv[i]))
      return GX_RANGERR;
  // Corners are checked here because later code, such as GX_quadTess, uses them as array positions
  // without testing.
  for (int k = 0; k < 3 * ntri; ++k)
    if (tris[k] < 1 || tris[k] > npts)
      return GX_INDEXERR;
  try {
    TessFace tf;
    tf.xyz.assign(xyz, xyz + 3 * npts);
    tf.uv.assign(uv, uv + 2 * npts);
    tf.tris.assign(tris, tris + 3 * ntri);
    // Needs the points in place, while neighbours() needs the triangles; both work on the new
    // record before it replaces the old one.
    classify(*td, findex - 1, tf);
    neighbours(tf);
    tf.set = true;
    td->faces[findex - 1] = std::move(tf);
  } catch (const std::bad_alloc &) {
    return GX_MALLOC;
  }
  td->numbered = false;
  return GX_SUCCESS;
}

// Returns 0 when every edge and face is set and 1 when something is absent, so 1 is an answer and
// not a failure. The point count covers the parts set so far, and the output pointers may be null.
int GX_statusTessBody(ego tess, ego *body, int *state, int *npts)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  bool complete = true;
  for (const TessEdge &te : td->edges)
    complete = complete && te.set;
  for (const TessFace &tf : td->faces)
    complete = complete && tf.set;
  number(*td);
  if (body != nullptr)
    *body = td->body;
  if (state != nullptr)
    *state = complete ? 1 : 0;
  if (npts != nullptr)
    *npts = td->npts;
  return complete ? 0 : 1;
}

// The returned arrays belong to the tessellation and last until the edge is set again or the
// tessellation is deleted. An unset edge succeeds with 0 points and null arrays.
int GX_getTessEdge(ego tess, int eindex, int *npts, const double **xyz, const double **t)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (eindex < 1 || eindex > static_cast<int>(td->edges.size()))
    return GX_INDEXERR;
  const TessEdge &te = td->edges[eindex - 1];
  if (npts != nullptr)
    *npts = te.set ? static_cast<int>(te.t.size()) : 0;
  if (xyz != nullptr)
    *xyz = te.set ? te.xyz.data() : nullptr;
  if (t != nullptr)
    *t = te.set ? te.t.data() : nullptr;
  return GX_SUCCESS;
}

// Like GX_getTessEdge, this lends pointers into the stored face and gives zeros and nulls for an
// unset one.
int GX_getTessFace(ego tess, int findex, int *npts, const double **xyz, const double **uv, const int **ptype,
                   const int **pindex, int *ntri, const int **tris, const int **tric)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (findex < 1 || findex > static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  const TessFace &tf = td->faces[findex - 1];
  const bool s = tf.set;
  if (npts != nullptr)
    *npts = s ? static_cast<int>(tf.ptype.size()) : 0;
  if (xyz != nullptr)
    *xyz = s ? tf.xyz.data() : nullptr;
  if (uv != nullptr)
    *uv = s ? tf.uv.data() : nullptr;
  if (ptype != nullptr)
    *ptype = s ? tf.ptype.data() : nullptr;
  if (pindex != nullptr)
    *pindex = s ? tf.pindex.data() : nullptr;
  if (ntri != nullptr)
    *ntri = s ? static_cast<int>(tf.tris.size() / 3) : 0;
  if (tris != nullptr)
    *tris = s ? tf.tris.data() : nullptr;
  if (tric != nullptr)
    *tric = s ? tf.tric.data() : nullptr;
  return GX_SUCCESS;
}

// The sign of index selects the entity: 0 for nodes, -e for edge e and f for face f, all counted
// from 1. So index -3 with local 2 is the second point of edge 3.
int GX_localToGlobal(ego tess, int index, int local, int *global)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (global == nullptr)
    return GX_NODATA;
  number(*td);
  if (index == 0) {
    if (local < 1 || local > td->nnode)
      return GX_INDEXERR;
    *global = local;
    return GX_SUCCESS;
  }
  if (index < 0) {
    const int e = -index - 1;
    if (e >= static_cast<int>(td->edges.size()))
      return GX_INDEXERR;
    if (edges_of(*td)[e]->mtype == GX_DEGENERATE)
      return GX_DEGEN;
    const TessEdge &te = td->edges[e];
    if (!te.set)
      return GX_NOTFOUND;
    if (local < 1 || local > static_cast<int>(te.t.size()))
      return GX_INDEXERR;
    *global = edge_global(*td, e, local);
    return GX_SUCCESS;
  }
  const int f = index - 1;
  if (f >= static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  const TessFace &tf = td->faces[f];
  if (!tf.set)
    return GX_NOTFOUND;
  if (local < 1 || local > static_cast<int>(tf.ptype.size()))
    return GX_INDEXERR;
  // A face point on the boundary is passed on to its node or edge, so that all faces sharing it
  // give the same number; interior points use their rank within the face.
  const int pt = tf.ptype[local - 1], pi = tf.pindex[local - 1];
  if (pt == 0)
    *global = pi;
  else if (pt > 0)
    *global = edge_global(*td, pi - 1, pt);
  else
    *global = td->face_start[f] + td->face_rank[f][local - 1];
  return GX_SUCCESS;
}

// Inverse of GX_localToGlobal. For a face interior point ptype comes back as minus the local point
// number, so -7 with pindex 2 is point 7 of face 2.
int GX_getGlobal(ego tess, int global, int *ptype, int *pindex, double *xyz)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  number(*td);
  if (global < 1 || global > td->npts)
    return GX_INDEXERR;
  const int pt = td->gtype[global], pi = td->gindex[global];
  const double *p = pt == 0  ? td->node_xyz[pi - 1].data()
                    : pt > 0 ? &td->edges[pi - 1].xyz[3 * (pt - 1)]
                             : &td->faces[pi - 1].xyz[3 * (-pt - 1)];
  if (ptype != nullptr)
    *ptype = pt;
  if (pindex != nullptr)
    *pindex = pi;
  if (xyz != nullptr)
    std::copy(p, p + 3, xyz);
  return GX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Quads: pairs of neighbouring triangles that make a convex quad in (u, v),
// chosen greedily across each triangle's longest side. The pairs go to the
// end of the face's list as (p, q, r), (p, r, s), so that the quad is
// p, q, r, s.

int GX_quadTess(ego tess, ego *quadTess)
{
  TessData *td = nullptr;
  int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (quadTess == nullptr)
    return GX_NODATA;
  *quadTess = nullptr;
  // Refuses anything but a complete tessellation, so the loops below find every face filled.
  if (GX_statusTessBody(tess, nullptr, nullptr, nullptr) != 0)
    return GX_EMPTY;
  ego q = nullptr;
  st = tess_copy(tess, td->body, &q);
  if (st != GX_SUCCESS)
    return st;
  TessData &qd = *q->priv->tess;
  std::vector<int> mixed(qd.faces.size(), 0);
  int total = 0;
  for (size_t f = 0; f < qd.faces.size(); ++f) {
    TessFace &tf = qd.faces[f];
    const int nt = static_cast<int>(tf.tris.size() / 3);
    // partner links both triangles of a pair, whereas side is set just on the triangle that
    // started it; the output loop uses that to write each pair once.
    std::vector<int> partner(nt, -1), side(nt, -1);
    auto uvp = [&](int v) { return &tf.uv[2 * (v - 1)]; };
    auto xyzp = [&](int v) { return &tf.xyz[3 * (v - 1)]; };
    auto cross = [](const double *a, const double *b, const double *c) {
      return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    };
    auto len2 = [](const double *a, const double *b) {
      return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    };
    for (int t = 0; t < nt; ++t) {
      if (partner[t] >= 0)
        continue;
      // Sides by decreasing length.
      int order[3] = {0, 1, 2};
      double l[3];
      for (int k = 0; k < 3; ++k)
        l[k] = len2(xyzp(tf.tris[3 * t + (k + 1) % 3]), xyzp(tf.tris[3 * t + (k + 2) % 3]));
      // The longest side is tried first, as it is the likeliest diagonal of a well-shaped quad;
      // shorter sides serve when that neighbour is absent, taken or gives no convex quad.
      std::sort(order, order + 3, [&](int a, int b) { return l[a] > l[b]; });
      for (int k : order) {
        const int n = tf.tric[3 * t + k] - 1;
        if (n < 0 || partner[n] >= 0)
          continue;
        // Quad p, q, r, s with diagonal p-r: p opposite... p = corner after k.
        const int p = tf.tris[3 * t + (k + 2) % 3], qv = tf.tris[3 * t + k], r = tf.tris[3 * t + (k + 1) % 3];
        int s = 0;
        // s is the neighbour's corner that does not lie on the shared side.
        for (int m = 0; m < 3; ++m) {
          const int v = tf.tris[3 * n + m];
          if (v != p && v != r)
            s = v;
        }
        // Convex in (u, v): both diagonals split it into positive triangles.
        const double a1 = cross(uvp(p), uvp(qv), uvp(r)), a2 = cross(uvp(p), uvp(r), uvp(s));
        const double b1 = cross(uvp(qv), uvp(r), uvp(s)), b2 = cross(uvp(qv), uvp(s), uvp(p));
        // The first triangle sets the sign the other three must share, so faces whose triangles
        // run clockwise in (u, v) are paired as well.
        const double sgn = a1 > 0 ? 1.0 : -1.0;
        if (!(sgn * a2 > 0 && sgn * b1 > 0 && sgn * b2 > 0))
          continue;
        partner[t] = n;
        partner[n] = t;
        side[t] = k;
        break;
      }
    }
    std::vector<int> tris;
    tris.reserve(tf.tris.size());
    // Unpaired triangles go first in their old order. A face with nt triangles and nq quads
    // therefore has nt - 2 * nq loose triangles ahead of its pairs.
    for (int t = 0; t < nt; ++t)
      if (partner[t] < 0)
        tris.insert(tris.end(), tf.tris.begin() + 3 * t, tf.tris.begin() + 3 * t + 3);
    int nq = 0;
    for (int t = 0; t < nt; ++t) {
      if (side[t] < 0)
        continue;
      const int k = side[t], n = partner[t];
      const int p = tf.tris[3 * t + (k + 2) % 3], qv = tf.tris[3 * t + k], r = tf.tris[3 * t + (k + 1) % 3];
      int s = 0;
      for (int m = 0; m < 3; ++m) {
        const int v = tf.tris[3 * n + m];
        if (v != p && v != r)
          s = v;
      }
      // For (1,2,3) and (1,3,4) on a unit square the longest side of the first is opposite corner
      // 2, so p, q, r, s are 1, 2, 3, 4 and the pair is written as (1,2,3), (1,3,4).
      const int quad[6] = {p, qv, r, p, r, s};
      tris.insert(tris.end(), quad, quad + 6);
      ++nq;
    }
    tf.tris = std::move(tris);
    // Triangle numbers have changed with the new order, so the old neighbours no longer apply.
    neighbours(tf);
    mixed[f] = nq;
    total += nq;
  }
  // No face gave a single quad: the copy is dropped and *quadTess stays null.
  if (total == 0) {
    delete_tess(q);
    return GX_NOCONVERGE;
  }
  (void)GX_attributeDel(q, ".mixed"); // absent is fine
  // Records the number of quads per face, which a reader needs to tell where the pairs begin. Any
  // .mixed copied over from the source was removed just before.
  st = qd.faces.empty() ? GX_SUCCESS
                        : GX_attributeAdd(q, ".mixed", GX_ATTRINT, static_cast<int>(mixed.size()),
                                          mixed.data(), nullptr, nullptr);
  if (st != GX_SUCCESS) {
    delete_tess(q);
    return st;
  }
  *quadTess = q;
  return GX_SUCCESS;
}

// The arguments are checked first, so a bad object or face index is told apart from the
// unsupported operation.
int GX_makeQuads(ego tess, const double *, int findex)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (findex < 1 || findex > static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  return GX_UNSUPPORTED;
}

// No quad patches are kept, so a valid face succeeds with zero counts and null arrays.
int GX_getQuads(ego tess, int findex, int *npts, const double **xyz, const double **uv, const int **ptype,
                const int **pindex, int *npatch)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (findex < 1 || findex > static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  if (npts != nullptr)
    *npts = 0;
  if (xyz != nullptr)
    *xyz = nullptr;
  if (uv != nullptr)
    *uv = nullptr;
  if (ptype != nullptr)
    *ptype = nullptr;
  if (pindex != nullptr)
    *pindex = nullptr;
  if (npatch != nullptr)
    *npatch = 0;
  return GX_SUCCESS;
}

int GX_getPatch(ego tess, int findex, int, int *, int *, const int **, const int **)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (findex < 1 || findex > static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  return GX_INDEXERR; // no patches
}

// ---------------------------------------------------------------------------
// Files, maps and accessors

int GX_saveTess(ego tess, const char *path)
{
  // td itself is not used; the check is here because write_tess follows the pointers without
  // testing them.
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (path == nullptr || path[0] == '\0')
    return GX_NONAME;
  return write_file(
      path, [&](std::ostream &out) { write_tess(out, tess); }, "GX_saveTess");
}

int GX_loadTess(ego body, const char *path, ego *tess)
{
  int st = check_class(body, GX_BODY, GX_NOTBODY);
  if (st != GX_SUCCESS)
    return st;
  if (tess == nullptr)
    return GX_NODATA;
  *tess = nullptr;
  if (path == nullptr || path[0] == '\0')
    return GX_NONAME;
  // Binary, because names and texts are read by byte count and newline translation would shift the
  // positions on some platforms.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "GX_loadTess: cannot open \"%s\"\n", path);
    return GX_NOTFILE;
  }
  Reader r{in};
  try {
    st = read_tess(r, body, tess);
  } catch (const std::bad_alloc &) {
    st = GX_MALLOC;
  }
  // Only the two failures that concern the file's content get a message; the others are left to
  // the return code.
  if (st == GX_READERR)
    std::fprintf(stderr, "GX_loadTess: \"%s\" is not a readable tessellation file\n", path);
  else if (st == GX_TOPOERR)
    std::fprintf(stderr, "GX_loadTess: \"%s\" was saved for a body of another topology\n", path);
  return st;
}

ego GXS_tessBody(ego tess)
{
  return tess_body(tess);
}

// Counts are those of the body's edges and faces, whether set or not; either output pointer may be
// null.
int GXS_tessCounts(ego tess, int *nedge, int *nface)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (nedge != nullptr)
    *nedge = static_cast<int>(td->edges.size());
  if (nface != nullptr)
    *nface = static_cast<int>(td->faces.size());
  return GX_SUCCESS;
}

int GXS_tessFaceQuadFlag(ego tess, int findex)
{
  TessData *td = nullptr;
  const int st = check_tess(tess, &td);
  if (st != GX_SUCCESS)
    return st;
  if (findex < 1 || findex > static_cast<int>(td->faces.size()))
    return GX_INDEXERR;
  return 0;
}
