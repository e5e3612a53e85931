// Reader, lookup and writer of the Orr-Sommerfeld amplification database.

#include "kadu_osmap.h"

#include "af_io.h"
#include "af_state.h"
#include "af_storage.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#ifndef KADU_OSMAP_DEFAULT
// The build can define this path itself. A relative path such as this default is resolved against
// the working directory of the process.
#define KADU_OSMAP_DEFAULT "share/kadu/osmap.bin"
#endif

namespace
{

constexpr int NQ = 8; // value and seven derivatives per node
// Capacity of one quantity's table over both slices: 31 * 41 * 21 * 2 = 53382 nodes. It depends on
// the limits in the header, not on the size of the file that is loaded.
constexpr int NODES = NRX * NWX * NHX * 2;

// Real part of the loaded database: the axes and the node tables of both
// slices.  Filled once per process by the first lookup, read afterwards.
struct AicomR {
  double DRLOG, DWLOG;
  // One element longer than the axis limit because nodes are numbered from 1; element 0 stays
  // unused.
  double RTLOG[NRX + 1], WSLOG[NWX + 1], HKTAB[NHX + 1];
  double OSA[NQ][NODES]; // OSA, OSA_R, OSA_W, OSA_H, OSA_RW, OSA_RH, OSA_WH, OSA_RWH
};

// Module state of osmap: whether loading was tried, the path tried first,
// the outcome of loading, and the last results of every slice (slices not
// loaded keep them).  Lives for the process.
struct OsmapState {
  bool LOADED = false;
  // Replaced by the value of the environment variable when this path cannot be opened, so later
  // messages name the file tried last.
  std::string OSFILE = KADU_OSMAP_DEFAULT;
  const char *OSENV = "KADU_OSMAP";
  // Keeps AF_STOP after a refused database. Every later lookup returns it without reading the file
  // again, until osmap_reset.
  int status = AF_OK;
  double AINT[2] = {}, AINT_R[2] = {}, AINT_W[2] = {}, AINT_H[2] = {};
  double AINTW_R[2] = {}, AINTW_W[2] = {}, AINTW_H[2] = {};
};

AicomI aicom_i;
AicomR &aicom_r = af_static_block<AicomR>("aicom_r");
OsmapState osm;

inline int node(int i, int k, int j, int l)
{
  // The Re_theta index i runs fastest and l, the slice number 1 or 2, slowest. The strides are the
  // capacities NRX, NWX and NHX, unlike OsTable, which packs by its actual counts. For example
  // node(2,1,1,1) = 1 and node(1,1,1,2) = 31 * 41 * 21 = 26691.
  return (i - 1) + NRX * ((k - 1) + NWX * ((j - 1) + NHX * (l - 1)));
}

// --- Record reading --------------------------------------------------------

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// eof is kept apart from bad because a file may legitimately end between records, where slice 1
// was left out, but not inside one.
enum class Rec { ok, eof, bad };

uint32_t le32(const unsigned char *b)
{
  // The top byte is widened to unsigned before the shift, since shifting it by 24 as an int could
  // run into the sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
}

// Reads one record of exactly `bytes` data bytes into buf.  eof only when
// the file ends before the record starts.
Rec read_record(FILE *f, std::vector<unsigned char> &buf, size_t bytes)
{
  unsigned char head[4];
  size_t got = std::fread(head, 1, 4, f);
  // One to three bytes of a count are a damaged file, not a clean end, and fall through to bad.
  if (got == 0 && std::feof(f))
    return Rec::eof;
  if (got != 4 || le32(head) != bytes)
    return Rec::bad;
  buf.resize(bytes);
  // An empty record is valid: it has two zero counts and no data, so the read is skipped.
  if (bytes && std::fread(buf.data(), 1, bytes, f) != bytes)
    return Rec::bad;
  if (std::fread(head, 1, 4, f) != 4 || le32(head) != bytes)
    return Rec::bad;
  return Rec::ok;
}

int32_t get_i4(const unsigned char *p)
{
  return static_cast<int32_t>(le32(p));
}
double get_r8(const unsigned char *p)
{
  // Starts at the last byte, the most significant one, so the value is assembled the same way
  // whatever the byte order of the host.
  uint64_t u = 0;
  for (int b = 7; b >= 0; --b)
    u = (u << 8) | p[b];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

int refuse(const std::string &reason, const std::string &path)
{
  af_message("OSMAP: " + reason + ": " + path);
  return AF_STOP;
}

// Reads the whole database from f into the blocks.  AF_OK or AF_STOP.
int load(FILE *f, const std::string &path)
{
  // The blocks are filled while the file is still being checked, so a refusal can leave them half
  // written; first_call clears them in that case.
  std::vector<unsigned char> buf;
  if (read_record(f, buf, 12) != Rec::ok)
    return refuse("not a database (bad first record)", path);
  int nr = get_i4(&buf[0]), nw = get_i4(&buf[4]), nh = get_i4(&buf[8]);
  // The upper limits are tested before anything is stored, because the counts index fixed arrays.
  // Negative counts pass here and are caught by the test for two nodes below.
  if (nr > NRX || nw > NWX || nh > NHX) {
    af_message("OSMAP: Array limit exceeded.");
    if (nr > NRX)
      af_message("       Increase NRX to" + std::string(" ") + std::to_string(nr));
    if (nw > NWX)
      af_message("       Increase NWX to" + std::string(" ") + std::to_string(nw));
    if (nh > NHX)
      af_message("       Increase NHX to" + std::string(" ") + std::to_string(nh));
    return AF_STOP;
  }
  // A cell needs two nodes on each axis, and the spacings computed at the end divide by nr - 1 and
  // nw - 1.
  if (nr < 2 || nw < 2 || nh < 2)
    return refuse("fewer than two nodes on an axis", path);

  double *axes[3] = {aicom_r.RTLOG, aicom_r.WSLOG, aicom_r.HKTAB};
  int counts[3] = {nr, nw, nh};
  for (int a = 0; a < 3; ++a) {
    if (read_record(f, buf, 8 * counts[a]) != Rec::ok)
      return refuse("bad axis record", path);
    for (int n = 0; n < counts[a]; ++n) {
      axes[a][n + 1] = get_r8(&buf[8 * n]);
      // Strictly increasing values guarantee that no cell has zero width, which the lookup divides
      // by.
      if (!std::isfinite(axes[a][n + 1]) || (n > 0 && !(axes[a][n + 1] > axes[a][n])))
        return refuse("axis values not increasing", path);
    }
  }
  if (read_record(f, buf, 16 * nh) != Rec::ok)
    return refuse("bad index-range record", path);
  for (int j = 1; j <= nh; ++j) {
    const unsigned char *p = &buf[16 * (j - 1)];
    int irlo = get_i4(p), irhi = get_i4(p + 4), iwlo = get_i4(p + 8), iwhi = get_i4(p + 12);
    // A range with lo = hi + 1 is accepted and means that nothing is stored at this level, for
    // example 1..0. The other bounds keep each later node index inside the tables.
    if (irlo < 1 || irhi > nr || irlo > irhi + 1 || iwlo < 1 || iwhi > nw || iwlo > iwhi + 1)
      return refuse("index range outside the axes at HK level " + std::to_string(j), path);
    aicom_i.IRLO[j] = irlo;
    aicom_i.IRHI[j] = irhi;
    aicom_i.IWLO[j] = iwlo;
    aicom_i.IWHI[j] = iwhi;
  }
  aicom_i.NR = nr;
  aicom_i.NW = nw;
  aicom_i.NH = nh;

  bool ended = false;
  int jend = nh;
  // Slice 2 comes first in the file, so one that stops after it still supplies the growth rates.
  for (int l = 2; l >= 1 && !ended; --l) {
    for (int j = 1; j <= nh && !ended; ++j) {
      int ni = std::max(0, aicom_i.IRHI[j] - aicom_i.IRLO[j] + 1);
      for (int k = aicom_i.IWLO[j]; k <= aicom_i.IWHI[j] && !ended; ++k) {
        for (int q = 0; q < NQ; ++q) {
          Rec r = read_record(f, buf, 8 * static_cast<size_t>(ni));
          // The end of the file is accepted only before the first of a node row's eight records.
          // At q > 0 it falls through to the refusal below, since a value without its derivatives
          // cannot be interpolated.
          if (r == Rec::eof && q == 0) {
            if (l == 2)
              return refuse("database ends inside the growth-rate slice", path);
            ended = true;
            jend = j;
            break;
          }
          if (r != Rec::ok)
            return refuse("database cut inside a record group", path);
          // Nodes outside the level's range keep the zeros set by clear_blocks.
          for (int n = 0; n < ni; ++n)
            aicom_r.OSA[q][node(aicom_i.IRLO[j] + n, k, j, l)] = get_r8(&buf[8 * n]);
        }
      }
    }
  }
  // A file holding slice 2 alone ends at level 1 of slice 1, so jend = 1 < nh and lookups start at
  // slice 2.
  aicom_i.LFIRST = ended && jend < nh ? 2 : 1;
  aicom_i.LLAST = 2;
  // The spacing is taken from the end nodes; cell_index relies on the axis being uniform.
  aicom_r.DRLOG = (aicom_r.RTLOG[nr] - aicom_r.RTLOG[1]) / (nr - 1);
  aicom_r.DWLOG = (aicom_r.WSLOG[nw] - aicom_r.WSLOG[1]) / (nw - 1);
  return AF_OK;
}

// Clears both blocks (no database).
void clear_blocks()
{
  std::memset(&aicom_i, 0, sizeof aicom_i);
  std::memset(&aicom_r, 0, sizeof aicom_r);
}

void first_call()
{
  // Set before the attempt, so a missing or refused file is not searched for again at each lookup.
  osm.LOADED = true;
  clear_blocks();
  FilePtr f(std::fopen(osm.OSFILE.c_str(), "rb"));
  // On some platforms fopen succeeds on a directory, which would then fail as a malformed database
  // instead of letting the environment variable be tried.
  if (f && std::filesystem::is_directory(osm.OSFILE))
    f.reset();
  if (!f) {
    const char *env = std::getenv(osm.OSENV);
    std::string v = env ? env : "";
    // Strips leading blanks; a value of blanks only becomes empty and counts as unset.
    v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
    osm.OSFILE = v;
    if (!v.empty()) {
      f.reset(std::fopen(v.c_str(), "rb"));
      if (f && std::filesystem::is_directory(v))
        f.reset();
    }
  }
  // A missing file is not an error: status stays AF_OK and the zero node counts make osmap return
  // zeros.
  if (!f) {
    // The envelope method looks up rates only for the frequency bookkeeping
    // and never uses them: a missing table is no news there.
    if (KTRTYP() == 1)
      return;
    af_message("");
    af_message("OSMAP:  OS database file not found: " + osm.OSFILE);
    af_message("        Will return zero amplification rates");
    return;
  }
  if (load(f.get(), osm.OSFILE) != AF_OK) {
    clear_blocks();
    osm.status = AF_STOP;
  }
}

// One-dimensional cubic Hermite rule on an interval of length d.
struct Herm {
  // Value, first and second derivative, the derivatives being with respect to the axis coordinate
  // and not to t.
  double v, d1, d2;
};
// f0, f1 are the end values, g0, g1 the end slopes per unit of the axis, and t in [0, 1] the
// position. a and b measure how far the end slopes depart from the chord, so both vanish for a
// straight line. Check with x^2 on [0, 2] at t = 0.5: a = -4, b = 4, giving value 1, slope 2 and
// second derivative 2.
Herm hermite(double f0, double f1, double g0, double g1, double d, double t)
{
  double a = f0 - f1 + d * g0;
  double b = f0 - f1 + d * g1;
  return {(1.0 - t) * f0 + t * f1 + (t - t * t) * ((1.0 - t) * a - t * b),
          ((f1 - f0) + (3.0 * t * t - 4.0 * t + 1.0) * a + (3.0 * t * t - 2.0 * t) * b) / d,
          ((6.0 * t - 4.0) * a + (6.0 * t - 2.0) * b) / (d * d)};
}

// Cell index on a uniform axis: the upper node of the cell holding g.
int cell_index(double g, double g1, double dg)
{
  // At the first node this gives 2.001, hence cell 2. The extra 0.001 keeps a point lying on a
  // node from dropping into the cell below through rounding.
  double x = (g - g1) / dg + 2.001;
  // Converting a double beyond the range of int is undefined, so x is bounded first. With this
  // argument order a NaN becomes 1.0e6 and is then treated as out of range.
  x = std::max(-1.0e6, std::min(1.0e6, x));
  return static_cast<int>(x);
}

} // namespace

void osmap_reset(const std::string &default_path)
{
  osm = OsmapState{};
  osm.OSFILE = default_path;
  clear_blocks();
}

const AicomI &osmap_aicom_i()
{
  return aicom_i;
}

int osmap(double rt, double w, double hk, OsLookup &out)
{
  if (!osm.LOADED)
    first_call();
  // Cleared before any return, so the caller gets zeros on AF_STOP and without a database.
  out = OsLookup{};
  if (osm.status != AF_OK)
    return osm.status;
  const int nr = aicom_i.NR, nw = aicom_i.NW, nh = aicom_i.NH;
  if (nr == 0 || nw == 0 || nh == 0)
    return AF_OK;

  constexpr double LN10 = 2.302585093, LN10SQ = 5.301898110505817;
  double gr = std::log10(rt);
  // log10(w * sqrt(rt)), the coordinate of axis 2. For rt = 100 and w = 0.01, gr = 2 and gw = -1.
  // Because gw depends on rt, the Re_theta derivatives below need an extra frequency term.
  double gw = std::log10(w) + 0.5 * gr;
  bool inside = true;

  // Upper level of the HK cell; a value above the last level keeps nh and is clamped after the
  // search.
  int ih = nh;
  for (int j = 2; j <= nh; ++j)
    if (aicom_r.HKTAB[j] >= hk) {
      ih = j;
      break;
    }
  hk = std::max(aicom_r.HKTAB[1], std::min(aicom_r.HKTAB[nh], hk));

  int ir = cell_index(gr, aicom_r.RTLOG[1], aicom_r.DRLOG);
  // The cell needs nodes at both HK levels, so only the overlap of their ranges is usable. Cell ir
  // uses nodes ir - 1 and ir, hence the strict test against lo.
  int lo = std::max(aicom_i.IRLO[ih - 1], aicom_i.IRLO[ih]);
  int hi = std::min(aicom_i.IRHI[ih - 1], aicom_i.IRHI[ih]);
  if (!(lo < ir && ir <= hi)) {
    // Moves to the nearest usable cell. With lo = 3, hi = 10 and ir = 15 the cell becomes 10; gr
    // is limited only to the whole axis, and frac then cuts tr to 1, which selects node 10.
    ir = std::max(lo + 1, std::min(ir, hi));
    gr = std::max(aicom_r.RTLOG[1], std::min(aicom_r.RTLOG[nr], gr));
    inside = false;
  }
  int iw = cell_index(gw, aicom_r.WSLOG[1], aicom_r.DWLOG);
  lo = std::max(aicom_i.IWLO[ih - 1], aicom_i.IWLO[ih]);
  hi = std::min(aicom_i.IWHI[ih - 1], aicom_i.IWHI[ih]);
  if (!(lo < iw && iw <= hi)) {
    iw = std::max(lo + 1, std::min(iw, hi));
    gw = std::max(aicom_r.WSLOG[1], std::min(aicom_r.WSLOG[nw], gw));
    inside = false;
  }
  // Levels without stored nodes leave the clamped cell outside the axes.
  ir = std::max(2, std::min(ir, nr));
  iw = std::max(2, std::min(iw, nw));
  if (!std::isfinite(gr) || !std::isfinite(gw) || !std::isfinite(hk))
    inside = false;

  double dr = aicom_r.RTLOG[ir] - aicom_r.RTLOG[ir - 1];
  double dh = aicom_r.HKTAB[ih] - aicom_r.HKTAB[ih - 1];
  double dw = aicom_r.WSLOG[iw] - aicom_r.WSLOG[iw - 1];
  auto frac = [](double x) { return std::isfinite(x) ? std::max(0.0, std::min(1.0, x)) : 0.0; };
  double tr = frac((gr - aicom_r.RTLOG[ir - 1]) / dr);
  double th = frac((hk - aicom_r.HKTAB[ih - 1]) / dh);
  double tw = frac((gw - aicom_r.WSLOG[iw - 1]) / dw);

  for (int l = aicom_i.LFIRST; l <= aicom_i.LLAST; ++l) {
    // Along axis 1 at the four (k, j) corners: B, BW, BH, BWH and their
    // axis-1 derivatives.
    double b[2][2], br[2][2], bw[2][2], brw[2][2], bh[2][2], brh[2][2], bwh[2][2], brwh[2][2];
    for (int kk = 0; kk < 2; ++kk)
      for (int jj = 0; jj < 2; ++jj) {
        int k = iw - 1 + kk, j = ih - 1 + jj;
        int n0 = node(ir - 1, k, j, l), n1 = node(ir, k, j, l);
        // q is the quantity to interpolate and qr the table of its derivative along axis 1. The
        // four calls pair value with R, W with RW, H with RH and WH with RWH.
        auto along = [&](int q, int qr, double &v, double &d) {
          Herm h = hermite(aicom_r.OSA[q][n0], aicom_r.OSA[q][n1], aicom_r.OSA[qr][n0], aicom_r.OSA[qr][n1],
                           dr, tr);
          v = h.v;
          d = h.d1;
        };
        along(0, 1, b[kk][jj], br[kk][jj]);
        along(2, 4, bw[kk][jj], brw[kk][jj]);
        along(3, 5, bh[kk][jj], brh[kk][jj]);
        along(6, 7, bwh[kk][jj], brwh[kk][jj]);
      }
    // Along axis 3 at the two k corners.
    double c[2], ch[2], cw[2], cwh[2], cr[2], crw[2];
    for (int kk = 0; kk < 2; ++kk) {
      // The H derivatives serve as end slopes here, and the W quantities are carried through the
      // same way so that they can be the end slopes along axis 2.
      Herm h = hermite(b[kk][0], b[kk][1], bh[kk][0], bh[kk][1], dh, th);
      c[kk] = h.v;
      ch[kk] = h.d1;
      h = hermite(bw[kk][0], bw[kk][1], bwh[kk][0], bwh[kk][1], dh, th);
      cw[kk] = h.v;
      cwh[kk] = h.d1;
      cr[kk] = hermite(br[kk][0], br[kk][1], brh[kk][0], brh[kk][1], dh, th).v;
      crw[kk] = hermite(brw[kk][0], brw[kk][1], brwh[kk][0], brwh[kk][1], dh, th).v;
    }
    // Along axis 2.
    Herm a0 = hermite(c[0], c[1], cw[0], cw[1], dw, tw);
    // r0.v is the derivative along axis 1 and r0.d1 the mixed one with axis 2; h0 below gives the
    // same pair for HK.
    Herm r0 = hermite(cr[0], cr[1], crw[0], crw[1], dw, tw);
    Herm h0 = hermite(ch[0], ch[1], cwh[0], cwh[1], dw, tw);
    int s = l - 1;
    osm.AINT[s] = a0.v;
    // Chain rule from the log axes to rt at fixed w: a change of log10(rt) moves axis 1 fully and
    // axis 2 by half, hence the 0.5 here and in AINTW_R.
    osm.AINT_R[s] = (r0.v + 0.5 * a0.d1) / (rt * LN10);
    osm.AINT_W[s] = a0.d1 / (w * LN10);
    osm.AINT_H[s] = h0.v;
    osm.AINTW_R[s] = (0.5 * a0.d2 + r0.d1) / (rt * w * LN10SQ);
    // The second term comes from differentiating the factor 1/w in AINT_W.
    osm.AINTW_W[s] = (a0.d2 - LN10 * a0.d1) / (w * w * LN10SQ);
    osm.AINTW_H[s] = h0.d1 / (w * LN10);
  }

  out.a1 = osm.AINT[0];
  out.a2 = osm.AINT[1];
  // Outside the range the derivatives stay at the zeros set on entry. Clamping HK does not clear
  // the flag, so derivatives are still returned then.
  if (inside) {
    out.a1_rt = osm.AINT_R[0];
    out.a1_w = osm.AINT_W[0];
    out.a1_h = osm.AINT_H[0];
    out.a1w_rt = osm.AINTW_R[0];
    out.a1w_w = osm.AINTW_W[0];
    out.a1w_h = osm.AINTW_H[0];
    out.a2_rt = osm.AINT_R[1];
    out.a2_w = osm.AINT_W[1];
    out.a2_h = osm.AINT_H[1];
    out.a2w_rt = osm.AINTW_R[1];
    out.a2w_w = osm.AINTW_W[1];
    out.a2w_h = osm.AINTW_H[1];
  }
  return AF_OK;
}

// --- Writer ------------------------------------------------------------------

void OsTable::resize(int r, int w, int h)
{
  nr = r;
  nw = w;
  nh = h;
  rtlog.assign(r, 0.0);
  wslog.assign(w, 0.0);
  hktab.assign(h, 0.0);
  // Each level starts with the full axes as its stored range; narrowing a range makes osmap_write
  // leave out the nodes beyond it.
  irlo.assign(h, 1);
  irhi.assign(h, r);
  iwlo.assign(h, 1);
  iwhi.assign(h, w);
  for (auto &slice : a)
    for (auto &q : slice)
      q.assign(static_cast<size_t>(r) * w * h, 0.0);
}

namespace
{

void put_i4(std::vector<unsigned char> &out, int32_t v)
{
  uint32_t u = static_cast<uint32_t>(v);
  for (int b = 0; b < 4; ++b)
    out.push_back(static_cast<unsigned char>(u >> (8 * b)));
}
void put_r8(std::vector<unsigned char> &out, double d)
{
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int b = 0; b < 8; ++b)
    out.push_back(static_cast<unsigned char>(u >> (8 * b)));
}
// Frames the bytes after `start` as one record.
void frame(std::vector<unsigned char> &out, size_t start)
{
  // The record must be the tail of out. The count is taken before either copy is inserted, so it
  // covers the data alone: 12 data bytes become 20 with 12 at both ends.
  uint32_t n = static_cast<uint32_t>(out.size() - start);
  std::vector<unsigned char> head;
  put_i4(head, static_cast<int32_t>(n));
  out.insert(out.begin() + static_cast<long>(start), head.begin(), head.end());
  out.insert(out.end(), head.begin(), head.end());
}

} // namespace

int osmap_write(const std::string &path, const OsTable &t, bool slice2_only)
{
  // The whole file is built in memory, so that it can be handed over in one atomic write.
  std::vector<unsigned char> out;
  size_t s = out.size();
  put_i4(out, t.nr);
  put_i4(out, t.nw);
  put_i4(out, t.nh);
  frame(out, s);
  for (const std::vector<double> *axis : {&t.rtlog, &t.wslog, &t.hktab}) {
    s = out.size();
    for (double v : *axis)
      put_r8(out, v);
    frame(out, s);
  }
  s = out.size();
  for (int j = 0; j < t.nh; ++j) {
    put_i4(out, t.irlo[j]);
    put_i4(out, t.irhi[j]);
    put_i4(out, t.iwlo[j]);
    put_i4(out, t.iwhi[j]);
  }
  frame(out, s);
  // The order must match load: slice, level, frequency, then the eight quantities.
  for (int l = 2; l >= (slice2_only ? 2 : 1); --l)
    for (int j = 1; j <= t.nh; ++j)
      for (int k = t.iwlo[j - 1]; k <= t.iwhi[j - 1]; ++k)
        for (int q = 0; q < NQ; ++q) {
          // A level with an empty Re_theta range still gets a framed record of length zero for
          // each quantity, which load expects.
          s = out.size();
          for (int i = t.irlo[j - 1]; i <= t.irhi[j - 1]; ++i)
            put_r8(out, t.at(l - 1, q, i, k, j));
          frame(out, s);
        }

  if (!ug_write_file_atomic(path, out.data(), out.size())) {
    af_message("OSMAP: cannot write " + path + ": " + std::strerror(errno));
    return AF_STOP;
  }
  return AF_OK;
}
