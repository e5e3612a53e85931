#pragma once
// Orr-Sommerfeld amplification database: the file format, its reader and
// tricubic Hermite lookup (osmap), and a writer for generated tables.
//
// The database tabulates, for Falkner-Skan-like laminar profiles, two
// quantities of the most unstable Tollmien-Schlichting wave of a given
// frequency on a three-dimensional grid:
//
//   axis 1  log10 Re_theta                (uniform, at most NRX nodes)
//   axis 2  log10(W * sqrt(Re_theta))     (uniform, at most NWX nodes), with
//           W = omega * theta / Ue the dimensionless angular frequency
//   axis 3  HK, the shape factor           (increasing, at most NHX nodes)
//
//   slice 2 = alpha_i * theta   (spatial growth: negative when amplified;
//                                the e^n method uses dN/dxi = -A2/theta)
//   slice 1 = alpha_r * theta   (wavenumber)
//
// Every node holds the value and its derivatives with respect to the log
// axes (R, W, H, RW, RH, WH, RWH), so that the lookup is a tricubic Hermite
// interpolation.  Per HK level only a sub-range of Re_theta and frequency
// nodes is stored.
//
// File: sequential records, each a 4-byte little-endian byte count, the
// data, and the count again; integers 4 bytes, reals 8 bytes, little-endian.
//   1: NR NW NH   2: RTLOG(NR)   3: WSLOG(NW)   4: HKTAB(NH)
//   5: IRLO(j) IRHI(j) IWLO(j) IWHI(j) for j = 1..NH
//   then slice 2, then slice 1: for each j, each k = IWLO(j)..IWHI(j), eight
//   records (value and the seven derivatives) of IRHI(j)-IRLO(j)+1 reals.
//
// The database is loaded once per process on the first lookup: from the
// built-in default path (configured at build time), else from the file
// named by the environment variable KADU_OSMAP.  Without a database every
// lookup returns zero, with a notice at the first one unless the case uses
// the envelope method (KTRTYP 1), which never uses the rates.

#include "af_io.h"

#include <string>
#include <vector>

constexpr int NRX = 31; // Re_theta nodes
constexpr int NWX = 41; // frequency nodes
constexpr int NHX = 21; // HK levels

// Integer part of the loaded database (1-based per-level index ranges).
struct AicomI {
  int NR, NW, NH;
  int LFIRST, LLAST;
  int IWLO[NHX + 1], IWHI[NHX + 1], IRLO[NHX + 1], IRHI[NHX + 1];
};

// Result of one lookup: for each slice the value, its derivatives with
// respect to Re_theta, W and HK, and the derivatives of its W-derivative
// with respect to Re_theta, W and HK.
struct OsLookup {
  double a1, a1_rt, a1_w, a1_h, a1w_rt, a1w_w, a1w_h;
  double a2, a2_rt, a2_w, a2_h, a2w_rt, a2w_w, a2w_h;
};

// Interpolates both slices at (rt, w, hk); loads the database on the first
// call.  AF_OK, or AF_STOP after a malformed or oversized database (its
// message printed once; later calls return AF_STOP again).  Out of the
// stored range the values of the nearest valid cell point are returned
// with zero derivatives; HK is clamped silently.
[[nodiscard]] int osmap(double rt, double w, double hk, OsLookup &out);

// Forgets the loaded database so that the next osmap loads again, trying
// default_path first.  Process-wide: meant for tests and tools.
void osmap_reset(const std::string &default_path);

// The integer block of the loaded database (zero counts before loading or
// without a database).
const AicomI &osmap_aicom_i();

// A table in memory, as the generator produces it.  Node (i, k, j) of
// quantity q (0 value, 1 R, 2 W, 3 H, 4 RW, 5 RH, 6 WH, 7 RWH) of slice s
// (0: slice 1, 1: slice 2) is a[s][q][(i-1) + nr*((k-1) + nw*(j-1))].
struct OsTable {
  int nr = 0, nw = 0, nh = 0;
  std::vector<double> rtlog, wslog, hktab;
  std::vector<int> irlo, irhi, iwlo, iwhi; // per level, 1-based
  std::vector<double> a[2][8];

  void resize(int r, int w, int h);
  double &at(int s, int q, int i, int k, int j) { return a[s][q][(i - 1) + nr * ((k - 1) + nw * (j - 1))]; }
  double at(int s, int q, int i, int k, int j) const
  {
    return a[s][q][(i - 1) + nr * ((k - 1) + nw * (j - 1))];
  }
};

// Writes t to path in the database format (slice 2, then slice 1 unless
// slice2_only).  The file appears complete or not at all.  AF_OK, or
// AF_STOP with the message "OSMAP: cannot write <path>".
[[nodiscard]] int osmap_write(const std::string &path, const OsTable &t, bool slice2_only = false);
