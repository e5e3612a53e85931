// Metric analysis report of a planar grid built in a metric space: metric
// edge lengths, metric triangle quality, alignment of the edges with the
// principal directions of the node metrics, Euclidean triangle angles and
// the area ratio of neighbouring triangles, each with a histogram, printed
// and (all but the alignment) written to "length.dat", "quality.dat",
// "angle.dat" and "areaRatio.dat" in the folder of the case name (the
// working folder when the case name has none).
//
// An edge of metric length exactly 0.7071 belongs to the bin 0.5 < L <=
// 0.7071, and a statistic without items reports 0 for its averages and
// percentages.
#include "dftr2_met.h"
#include "dftr2_qual.h"
#include "molv2_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

inline double pct(INT_ count, INT_ total)
{
  return total > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0.0;
}

inline double mean(double sum, INT_ count)
{
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// Cuts a report line to 132 characters before it is sent to the message output.
void put(const std::string &line)
{
  ug_message(line.size() > 132 ? line.substr(0, 132) : line);
}

// Returns null after reporting the name when the file cannot be opened; the sections then give up
// with -1. An opened file belongs to the caller, who closes it.
FILE *open_report(const char *file)
{
  std::string case_name;
  ug_case_name(case_name);
  const std::filesystem::path dir = std::filesystem::path(case_name).parent_path();
  // A case name "runs/wing" puts the file at "runs/length.dat", while plain "wing" has no parent
  // folder and gives "length.dat".
  const std::string name = dir.empty() ? std::string(file) : (dir / file).string();
  FILE *f = ug_fopen(name, "w");
  if (!f)
    ug_error_message(ug_sprintf("Cannot open file (%s)\n", name.c_str()));
  return f;
}

// Edges of triangle e in the local order b-c, a-c, a-b (neighbour entries
// 0, 1, 2), first node the one of lower local index.
constexpr int kEdge[3][2] = {{1, 2}, {0, 2}, {0, 1}};

// Bins of the quality and area-ratio histograms: upper edges and file rows.
constexpr double kRatioEdge[10] = {2, 3, 4, 5, 10, 50, 100, 1000, 10000, 100000};
// First column of the file rows. The first ten repeat the upper bin edges; the eleventh only
// labels the open last bin, which has no upper edge.
constexpr double kRatioRow[11] = {2, 3, 4, 5, 10, 50, 100, 1000, 10000, 100000, 1000000};

// Upper edges are exclusive: 1.99 goes to bin 0 and 2.0 to bin 1. Whatever passes no test, from
// 100000 upwards, lands in bin 10, so the result is always a valid index into the eleven bins.
int ratio_bin(double q)
{
  for (int k = 0; k < 10; ++k)
    if (q < kRatioEdge[k])
      return k;
  return 10;
}

// Histogram lines of a ratio statistic (label "Q" or "A RATIO").
void ratio_lines(const char *label, const INT_ bin[11], INT_ total, double vmax)
{
  const double lo[11] = {1, 2, 3, 4, 5, 10, 50, 100, 1000, 10000, 100000};
  for (int k = 0; k < 11; ++k) {
    // Rows run up to the bin holding the maximum, with empty bins in between printed as zeros. For
    // vmax = 7.5 the rows with lower edges 1 to 5 appear and the one from 10 on does not.
    const bool shown = k == 0 ? true : (k == 10 ? bin[k] != 0 : vmax > lo[k]);
    if (!shown)
      continue;
    std::string s;
    const double up = k < 10 ? kRatioEdge[k] : 0.0;
    if (k == 0)
      s = ug_sprintf("      1.00 < %s <   %4.2f", label, up);
    else if (k <= 3)
      s = ug_sprintf("      %4.2f < %s <   %4.2f", lo[k], label, up);
    else if (k == 4)
      s = ug_sprintf("      %4.2f < %s <  %4.2f", lo[k], label, up);
    else if (k == 5)
      s = ug_sprintf("     %4.2f < %s <  %4.2f", lo[k], label, up);
    else if (k == 6)
      s = ug_sprintf("     %4.2f < %s <  %3.0e", lo[k], label, up);
    else if (k <= 9)
      s = ug_sprintf("     %3.0e < %s <  %3.0e", lo[k], label, up);
    else
      s = std::string(label)[0] == 'Q' ? "     1.e6 < Q        "
                                       : ug_sprintf("     1.e5 < %s        ", label);
    put(s + ug_sprintf("  %8d   %5.2f %%  ", static_cast<int>(bin[k]), pct(bin[k], total)));
  }
}

// Writes one row per bin as upper edge, count and percentage, leaving out bins above the maximum.
// Returns -1 if the file cannot be opened, else 0.
int ratio_file(const char *name, const char *header, const INT_ bin[11], INT_ total, double vmax)
{
  FILE *f = open_report(name);
  if (!f)
    return -1;
  std::fprintf(f, "%s", header);
  const double lo[11] = {1, 2, 3, 4, 5, 10, 50, 100, 1000, 10000, 100000};
  for (int k = 0; k < 11; ++k)
    if (k == 0 || vmax > lo[k])
      std::fprintf(f, "%le\t%d\t%le\n", kRatioRow[k], static_cast<int>(bin[k]), pct(bin[k], total));
  (void)ug_fclose(f);
  return 0;
}

// The grid the histograms read: metric mode, triangles, nodes, connectivity
// and neighbours (1-based), node metrics and log-metrics, coordinates.
struct Molv2_Histo_Grid {
  // The member order matters twice: the sections unpack the struct with structured bindings and
  // molv2_met_histo fills it by position. Swapping two members of like type would compile and
  // silently exchange their data.
  INT_ mmet, nt, nnode;
  const INT_ *conn, *nbr;
  const double *met, *logmet, *xy;
};

// An edge of triangle e is counted once: from e when it is on the boundary
// (negative neighbour) or when the neighbour's number is larger.
bool molv2_histo_taken(const INT_ *nbr, INT_ e, int k)
{
  // When triangles 4 and 9 share an edge, 4 takes it because 9 > 4, and 9 skips it. This relies on
  // both triangles naming each other as neighbours.
  const INT_ j = nbr[3 * e + k];
  return j < 0 || j > e;
}

// 1. Metric edge lengths.
int molv2_histo_lengths(const Molv2_Histo_Grid &g)
{
  const auto &[mmet, nt, nnode, conn, nbr, met, logmet, xy] = g;
  INT_ nedg = 0, bin[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, smin[2] = {0, 0}, smax[2] = {0, 0};
  double sum = 0.0, eff = 0.0, lmin = 1e30, lmax = 0.0;
  for (INT_ e = 1; e <= nt; ++e)
    for (int k = 0; k < 3; ++k) {
      if (!molv2_histo_taken(nbr, e, k))
        continue;
      const INT_ a = conn[3 * e + kEdge[k][0]], b = conn[3 * e + kEdge[k][1]];
      double l1 = 0.0, l2 = 0.0, L = 0.0;
      dftr2_met_crd_len_rie(met + 3 * a, met + 3 * b, &l1, &l2, &L, xy[2 * b] - xy[2 * a],
                            xy[2 * b + 1] - xy[2 * a + 1]);
      ++nedg;
      sum += L;
      // Each edge adds min(L, 1/L) - 1, so too long and too short count alike. Lengths 1, 2 and
      // 0.5 add 0, -0.5 and -0.5; the mean is -1/3 and the printed index exp(-1/3) = 0.7165. A
      // grid of unit edges gives 1.
      eff += (L > 1.0 ? 1.0 / L : L) - 1.0;
      if (L < lmin)
        lmin = L, smin[0] = a, smin[1] = b;
      if (L > lmax)
        lmax = L, smax[0] = a, smax[1] = b;
      // Up to 0.9 the upper edge belongs to the bin, from 1.111 on it does not: 0.9 falls in bin
      // 3, while 1.111 falls in bin 5. Bin 4 therefore holds the lengths strictly between those
      // two.
      const int i = L <= 0.2      ? 0
                    : L <= 0.5    ? 1
                    : L <= 0.7071 ? 2
                    : L <= 0.9    ? 3
                    : L < 1.111   ? 4
                    : L < 1.4142  ? 5
                    : L < 2.0     ? 6
                    : L < 5.0     ? 7
                                  : 8;
      ++bin[i];
    }
  put("");
  put(ug_sprintf("MOLV2 :  -- RESULTING EDGE LENGTHS (nedg=%d)  ", static_cast<int>(nedg)));
  put(ug_sprintf("MOLV2 :     Average length         %12.4f", mean(sum, nedg)));
  // Without edges lmin still holds its start value 1e30, so 0 is printed instead. The two node
  // numbers are 0 in that case.
  put(ug_sprintf("MOLV2 :     Smallest edge length   %12.4f   %6d %6d", nedg > 0 ? lmin : 0.0,
                 static_cast<int>(smin[0]), static_cast<int>(smin[1])));
  put(ug_sprintf("MOLV2 :     Largest  edge length   %12.4f   %6d %6d", lmax, static_cast<int>(smax[0]),
                 static_cast<int>(smax[1])));
  put(ug_sprintf("MOLV2 :     Efficiency index       %12.4f", nedg > 0 ? std::exp(eff / nedg) : 0.0));
  put("");
  put("     HISTOGRAMM");
  // The last entry, 10, is not a limit that edges are tested against; bin 8 is open above 5.
  const double edge[10] = {0.0, 0.2, 0.5, 0.7071, 0.9, 1.111, 1.4142, 2.0, 5.0, 10.0};
  if (bin[0] != 0)
    put(ug_sprintf("     0.00 < L < 0.20  %8d   %5.2f %%  ", static_cast<int>(bin[0]), pct(bin[0], nedg)));
  for (int i = 1; i < 8; ++i)
    if (bin[i] != 0)
      put(ug_sprintf("   %6.2f < L <%5.2f  %8d   %5.2f %%  ", edge[i], edge[i + 1], static_cast<int>(bin[i]),
                     pct(bin[i], nedg)));
  if (bin[8] != 0)
    put(ug_sprintf("     5.   < L         %8d   %5.2f %%  ", static_cast<int>(bin[8]), pct(bin[8], nedg)));
  put("");
  FILE *f = open_report("length.dat");
  if (!f)
    return -1;
  std::fprintf(f, "# Length\tNbr\tPercent\n");
  // The file gets the first eight rows even when they are empty, unlike the printed histogram,
  // which skips empty bins.
  for (int i = 0; i < 8; ++i)
    std::fprintf(f, "%le\t%d\t%le\n", edge[i + 1], static_cast<int>(bin[i]), pct(bin[i], nedg));
  if (bin[8] != 0)
    std::fprintf(f, "10\t%d\t%le\n", static_cast<int>(bin[8]), pct(bin[8], nedg));
  (void)ug_fclose(f);
  return 0;
}

// 2. Metric triangle quality.
int molv2_histo_quality(const Molv2_Histo_Grid &g)
{
  const auto &[mmet, nt, nnode, conn, nbr, met, logmet, xy] = g;
  INT_ bin[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, emin = 0, emax = 0;
  double sum = 0.0, qmin = 1e30, qmax = 0.0;
  for (INT_ e = 1; e <= nt; ++e) {
    const INT_ *c = conn + 3 * e;
    DFTR2_Met M, LM;
    // The casts view the plain double arrays as arrays of DFTR2_Met, which requires that type to
    // be exactly three doubles without padding, matching the met + 3 * a indexing used elsewhere.
    if (const int st = dftr2_tr_get_eval_mean(c[0], c[1], c[2], 0, mmet,
                                              reinterpret_cast<const DFTR2_Met *>(met), 1.0, 1.0, 1.0, 0.0,
                                              reinterpret_cast<const DFTR2_Met *>(logmet), M, LM, nullptr);
        st != 0)
      return st;
    double q = 0.0;
    dftr2_met_q_vlratio(M, &q, xy[2 * c[0]], xy[2 * c[0] + 1], xy[2 * c[1]], xy[2 * c[1] + 1], xy[2 * c[2]],
                        xy[2 * c[2] + 1]);
    sum += q;
    if (q < qmin)
      qmin = q, emin = e;
    if (q > qmax)
      qmax = q, emax = e;
    ++bin[ratio_bin(q)];
  }
  // Triangle 0 means that no extreme was recorded, as in an empty grid, and yields node numbers 0
  // instead of reading the connectivity.
  auto nodes = [&](INT_ e, int k) { return static_cast<int>(e > 0 ? conn[3 * e + k] : 0); };
  put("");
  put("MOLV2 :  -- RESULTING TRIANGLE QUALITY ");
  put(ug_sprintf("MOLV2 :     Average  quality       %12.4e", mean(sum, nt)));
  put(ug_sprintf("MOLV2 :     Smallest quality       %12.4e   %6d %6d %6d", nt > 0 ? qmin : 0.0,
                 nodes(emin, 0), nodes(emin, 1), nodes(emin, 2)));
  put(ug_sprintf("MOLV2 :     Largest  quality       %12.4e   %6d %6d %6d", qmax, nodes(emax, 0),
                 nodes(emax, 1), nodes(emax, 2)));
  put("");
  put("     HISTOGRAMM");
  ratio_lines("Q", bin, nt, qmax);
  put("");
  if (ratio_file("quality.dat", "# Quality\tNbr\tPercent\n", bin, nt, qmax) != 0)
    return -1;
  return 0;
}

// 3. Alignment of the edges with the metric directions.
int molv2_histo_alignment(const Molv2_Histo_Grid &g)
{
  const auto &[mmet, nt, nnode, conn, nbr, met, logmet, xy] = g;
  INT_ error = 0;
  const std::size_t n1 = static_cast<std::size_t>(nnode) + 1;
  INT_ *iso = ug_alloc_array<INT_>(&error, n1);
  double *best = ug_alloc_array<double>(&error, 2 * n1);
  double *second = ug_alloc_array<double>(&error, 2 * n1);
  // One test serves all three allocations, and the cleanup covers those that did succeed.
  if (error != 0) {
    ug_free(iso);
    ug_free(best);
    ug_free(second);
    (void)ug_error(102110, "unable to allocate required memory");
    return 102110;
  }
  std::fill(iso, iso + n1, 0);
  std::fill(best, best + 2 * n1, 0.0);
  std::fill(second, second + 2 * n1, 0.0);
  int status = 0;
  for (INT_ e = 1; e <= nt && status == 0; ++e) {
    const INT_ *c = conn + 3 * e;
    double vec[3][4];
    for (int k = 0; k < 3 && status == 0; ++k) {
      double eig[2];
      status = static_cast<int>(dftr2_met_eigen(met + 3 * c[k], eig, vec[k]));
      const double lo = std::min(std::fabs(eig[0]), std::fabs(eig[1]));
      const double hi = std::max(std::fabs(eig[0]), std::fabs(eig[1]));
      // Lengths go with the square root of an eigenvalue, so a ratio of 4 means an aspect ratio of
      // 2. Eigenvalues 1 and 9 (aspect 3) keep the node; 1 and 3 exclude it, as its directions are
      // too weakly defined. Testing lo first avoids a division by zero.
      if (status == 0 && (!(lo > 0.0) || hi / lo < 4.0))
        iso[c[k]] = 1;
    }
    if (status != 0)
      break;
    for (int k = 0; k < 3; ++k) {
      // Taking an edge once matters here beyond the count: seen from both triangles, the same edge
      // would fill both the best and the second place of a node.
      if (!molv2_histo_taken(nbr, e, k))
        continue;
      const int la = kEdge[k][0], lb = kEdge[k][1];
      const INT_ a = c[la], b = c[lb];
      double ux = xy[2 * b] - xy[2 * a], uy = xy[2 * b + 1] - xy[2 * a + 1];
      const double l = std::hypot(ux, uy);
      // An edge of zero length keeps the direction (0, 0), which yields a cosine of 0 instead of a
      // division by zero.
      if (l > 0.0)
        ux /= l, uy /= l;
      for (int side = 0; side < 2; ++side) {
        const int ln = side == 0 ? la : lb;
        const INT_ n = c[ln];
        for (int d = 0; d < 2; ++d) {
          // The absolute value makes the sense of the edge and of the eigenvector irrelevant,
          // since either may point along the line both ways.
          const double s = std::fabs(vec[ln][2 * d] * ux + vec[ln][2 * d + 1] * uy);
          double &bst = best[2 * n + d], &snd = second[2 * n + d];
          // Keeps the two largest values, as a well aligned node has one edge ahead and one behind
          // along a direction. The sequence 0.90, 0.99, 0.95 ends with best 0.99 and second 0.95.
          if (s >= bst)
            snd = bst, bst = s;
          else if (s >= snd)
            snd = s;
        }
      }
    }
  }
  if (status == 0) {
    // Cosines of 1, 2, 3, 4, 5, 10, 20 and 30 degrees, in step with `deg` below. They decrease as
    // the angle grows, so the search below stops at the first limit that x exceeds.
    static constexpr double limit[8] = {0.9998476951567393, 0.9993908270204878, 0.9986295347577051,
                                        0.997564050265389,  0.9961946981004364, 0.9848077530468392,
                                        0.9396926209223286, 0.8660254040835881};
    INT_ count = 0, bin[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, worst_node = 0;
    double sum = 0.0, worst = 1.0;
    for (INT_ n = 1; n <= nnode; ++n) {
      if (iso[n] != 0)
        continue;
      // Order: best and second of the first direction, then best and second of the second one. The
      // worst-node line prints them in this order.
      const double v[4] = {best[2 * n], second[2 * n], best[2 * n + 1], second[2 * n + 1]};
      count += 4;
      for (double x : v) {
        sum += x;
        int k = 0;
        // For x = 0.99, about 8.1 degrees, the first limit exceeded is 0.9848 at k = 5, the row
        // from 5 to 10 degrees. Beyond 30 degrees k ends at 8, the open bin.
        while (k < 8 && !(x > limit[k]))
          ++k;
        ++bin[k];
        if (x < worst)
          worst = x, worst_node = n;
      }
    }
    const INT_ w = worst_node;
    put("");
    put(ug_sprintf("MOLV2 :  -- RESULTING EDGES ALIGNMENT FOR ANISO > 2 (%d) ", static_cast<int>(count)));
    put(ug_sprintf("MOLV2 :     Average align          %12.4f", mean(sum, count)));
    put(ug_sprintf("MOLV2 :     Worst align            %12.4f %7.4f %7.4f %7.4f  %6d", w ? best[2 * w] : 0.0,
                   w ? second[2 * w] : 0.0, w ? best[2 * w + 1] : 0.0, w ? second[2 * w + 1] : 0.0,
                   static_cast<int>(w)));
    put("");
    put("     HISTOGRAMM");
    const double deg[9] = {1, 2, 3, 4, 5, 10, 20, 30, 0};
    put(ug_sprintf("       0.00 < A < %5.2f  %8d   %5.2f %%  ", 1.0, static_cast<int>(bin[0]),
                   pct(bin[0], count)));
    for (int k = 1; k < 8; ++k)
      put(ug_sprintf("      %5.2f < A < %5.2f  %8d   %5.2f %%  ", deg[k - 1], deg[k],
                     static_cast<int>(bin[k]), pct(bin[k], count)));
    put(ug_sprintf("      %5.2f < A          %8d   %5.2f %%  ", 30.0, static_cast<int>(bin[8]),
                   pct(bin[8], count)));
  }
  // Failures in the loop above leave by break and not by return, so that these arrays are released
  // on every path.
  ug_free(iso);
  ug_free(best);
  ug_free(second);
  if (status != 0)
    return status;
  return 0;
}

// 4. Euclidean triangle angles.
int molv2_histo_angles(const Molv2_Histo_Grid &g)
{
  const auto &[mmet, nt, nnode, conn, nbr, met, logmet, xy] = g;
  INT_ bin[19] = {0}, in_bins = 0, emin = 0, emax = 0;
  double sum = 0.0, amin = 180.0, amax = 0.0;
  const double rad = 57.2957795785522;
  for (INT_ e = 1; e <= nt; ++e) {
    const INT_ *c = conn + 3 * e;
    const double ax = xy[2 * c[0]], ay = xy[2 * c[0] + 1], bx = xy[2 * c[1]], by = xy[2 * c[1] + 1];
    const double cx = xy[2 * c[2]], cy = xy[2 * c[2] + 1];
    const double lab = std::hypot(bx - ax, by - ay), lac = std::hypot(ax - cx, ay - cy);
    const double lcb = std::hypot(cx - bx, cy - by);
    // The vectors follow the outline a to b to c to a, so at each corner one of them points
    // inward, and the minus sign turns it round. For a = (0,0), b = (1,0), c = (0,1), corner a
    // gives acos(0) = 90 degrees and corner b acos(0.7071) = 45.
    const double ang[3] = {
        std::acos(-((ax - cx) * (bx - ax) + (ay - cy) * (by - ay)) / (lab * lac)) * rad,
        std::acos(-((bx - ax) * (cx - bx) + (by - ay) * (cy - by)) / (lab * lcb)) * rad,
        std::acos(-((ax - cx) * (cx - bx) + (ay - cy) * (cy - by)) / (lac * lcb)) * rad,
    };
    for (double a : ang) {
      sum += a;
      if (a < amin)
        amin = a, emin = e;
      if (a > amax)
        amax = a, emax = e;
      if (a <= 0.0) {
        ++bin[0], ++in_bins;
        continue;
      }
      // The factor 10.001 gives a small tolerance, so that rounding does not push an angle over a
      // bin edge: 60.000001 is still below 60.006 and stays in bin 6, the row from 50 to 60.
      for (int k = 1; k <= 18; ++k)
        if (a <= 10.001 * k) {
          ++bin[k], ++in_bins;
          break;
        }
    }
  }
  auto nodes = [&](INT_ e, int k) { return static_cast<int>(e > 0 ? conn[3 * e + k] : 0); };
  put("");
  // The heading shows the binned angles beside the expected 3 * nt. They differ when an angle is
  // not a number, for instance at a side of zero length, because such a value fails every
  // comparison and enters no bin.
  put(ug_sprintf("MOLV2 :  -- RESULTING TRIANGLE ANGLES %d %d", static_cast<int>(in_bins),
                 static_cast<int>(3 * nt)));
  put(ug_sprintf("MOLV2 :     Average  angle       %12.4e", mean(sum, 3 * nt)));
  put(ug_sprintf("MOLV2 :     Smallest angle       %12.4e   %6d %6d %6d", amin, nodes(emin, 0),
                 nodes(emin, 1), nodes(emin, 2)));
  put(ug_sprintf("MOLV2 :     Largest  angle       %12.4e   %6d %6d %6d", amax, nodes(emax, 0),
                 nodes(emax, 1), nodes(emax, 2)));
  put("");
  put("     HISTOGRAMM");
  for (int k = 1; k <= 18; ++k)
    put(ug_sprintf("      %3f < Ang <   %3f  %8d   %5.2f %%  ", 10.0 * (k - 1), 10.0 * k,
                   static_cast<int>(bin[k]), pct(bin[k], 3 * nt)));
  put("");
  FILE *f = open_report("angle.dat");
  if (!f)
    return -1;
  // Rows hold just the upper edge in degrees and the count, with no header line and no percentage.
  // Bin 0, for angles of zero, appears neither here nor in the printed histogram.
  for (int k = 1; k <= 18; ++k)
    std::fprintf(f, " %d\t\t%d\n", 10 * k, static_cast<int>(bin[k]));
  (void)ug_fclose(f);
  return 0;
}

// 5. Area ratio of neighbouring triangles.
int molv2_histo_area_ratio(const Molv2_Histo_Grid &g)
{
  const auto &[mmet, nt, nnode, conn, nbr, met, logmet, xy] = g;
  INT_ bin[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, pairs = 0, pmin[2] = {0, 0}, pmax[2] = {0, 0};
  double sum = 0.0, rmin = 1e30, rmax = 0.0;
  auto area = [&](INT_ e) {
    const INT_ *c = conn + 3 * e;
    const double u[2] = {xy[2 * c[1]] - xy[2 * c[0]], xy[2 * c[1] + 1] - xy[2 * c[0] + 1]};
    const double v[2] = {xy[2 * c[2]] - xy[2 * c[0]], xy[2 * c[2] + 1] - xy[2 * c[0] + 1]};
    return dftr2_loc_area(u, v);
  };
  for (INT_ e = 1; e <= nt; ++e)
    for (int k = 0; k < 3; ++k) {
      const INT_ j = nbr[3 * e + k];
      // Boundary edges have no second area and are passed over, unlike in molv2_histo_taken, which
      // accepts them. The second test counts each pair once, from its lower number.
      if (j <= 0 || j <= e)
        continue;
      const double ae = area(e), aj = area(j);
      // The larger area is divided by the smaller, so the order within the pair does not matter:
      // areas 2 and 0.5 give 4, which belongs to bin 3.
      const double r = ae > aj ? ae / aj : aj / ae;
      ++pairs;
      sum += r;
      if (r < rmin)
        rmin = r, pmin[0] = e, pmin[1] = j;
      if (r > rmax)
        rmax = r, pmax[0] = e, pmax[1] = j;
      ++bin[ratio_bin(r)];
    }
  put("");
  put("MOLV2 :  -- RESULTING TRIANGLE AREA RATIO ");
  put(ug_sprintf("MOLV2 :     Average  ratio         %12.4e", mean(sum, pairs)));
  put(ug_sprintf("MOLV2 :     Smallest ratio         %12.4e   %6d and %6d", pairs > 0 ? rmin : 0.0,
                 static_cast<int>(pmin[0]), static_cast<int>(pmin[1])));
  put(ug_sprintf("MOLV2 :     Largest  ratio         %12.4e   %6d and %6d", rmax, static_cast<int>(pmax[0]),
                 static_cast<int>(pmax[1])));
  put("");
  put("     HISTOGRAMM");
  ratio_lines("A RATIO", bin, pairs, rmax);
  put("");
  if (ratio_file("areaRatio.dat", "# AreaRat\tNbr\tPercent\n", bin, pairs, rmax) != 0)
    return -1;
  return 0;
}

} // namespace

// Runs the five sections in a fixed order and stops at the first nonzero status, which it returns
// unchanged: -1 for a report file that cannot be opened, 102110 for lack of memory, or the code of
// a metric routine. Sections finished earlier keep their printed lines and files.
int molv2_met_histo(INT_ mmet, INT_ Number_of_Trias, INT_ Number_of_Nodes, const INT_ *Tria_Connectivity,
                    const INT_ *Tria_Neighbors, const double *Node_Metric, const double *Node_Log_Metric,
                    const double *Coordinates)
{
  // Mode 0 has no node metrics to analyse: molv2_malloc_gg makes those arrays only for mmet > 0.
  // This counts as success.
  if (mmet == 0)
    return 0;
  const Molv2_Histo_Grid g{mmet,           Number_of_Trias, Number_of_Nodes, Tria_Connectivity,
                           Tria_Neighbors, Node_Metric,     Node_Log_Metric, Coordinates};

  if (const int status = molv2_histo_lengths(g))
    return status;
  if (const int status = molv2_histo_quality(g))
    return status;
  if (const int status = molv2_histo_alignment(g))
    return status;
  if (const int status = molv2_histo_angles(g))
    return status;
  if (const int status = molv2_histo_area_ratio(g))
    return status;
  return 0;
}
