// Quality report sections of a finished volume grid and the failure files of
// an invalid input grid.
//
// Each mode report keeps its statistics per element kind in the process-wide
// RU3_Quality_Report_State below, so that a grid can be gathered in chunks
// (mode 1) and printed once (mode 2); mode 3 does both in one call. The
// element count of every chunk is accumulated as well, and the averages are
// taken over it, so chunks print exactly what one pass would.
#include "ru3_quality.h"
#include "ug_atomic_file.h"

#include "ru3.h"
#include "ru3_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

namespace
{

// An index k from 0 to 3 stands for the element kind throughout. The tables below, the brace lists
// that fill Kinds and the switches all rely on this order, so a kind cannot be moved in one of
// them alone.
constexpr int kKinds = 4; // tets, pyramids, prisms, hexes
// Nodes per element, which is also the stride of the connectivity arrays.
constexpr int kWidth[kKinds] = {4, 5, 6, 8};
// Dihedral angles per element, one for each edge: 6 for a tet and 12 for a hex. The largest entry
// sets the size of the cosine buffer in ru3_write_angchk.
constexpr int kAngles[kKinds] = {6, 8, 9, 12};
constexpr const char *kElemsLine[kKinds] = {
    "RU3      : No. Tet Elems     =%10i", "RU3      : No. Pyramid Elems =%10i",
    "RU3      : No. Prism Elems   =%10i", "RU3      : No. Hex Elems     =%10i"};
constexpr const char *kDxLine[kKinds] = {
    "RU3      : No. Tet DX<Tol    =%10i", "RU3      : No. Pyramid DX<Tol=%10i",
    "RU3      : No. Prism DX<Tol  =%10i", "RU3      : No. Hex DX<Tol    =%10i"};
constexpr const char *kTotalLine[kKinds] = {
    "RU3      : Total-Tet-Vol     =%10.3g", "RU3      : Total-Pyramid-Vol =%10.3g",
    "RU3      : Total-Prism-Vol   =%10.3g", "RU3      : Total-Hex-Vol     =%10.3g"};

// Statistics of the mode reports, per kind; they live from the first mode-1
// or mode-3 call until the printing call (mode 2 or 3) resets them.
struct RU3_Quality_Report_State {
  struct Angle {
    // All three count elements, not angles: an element with several angles above a limit adds one
    // to over or over2.
    INT_ n[kKinds] = {}, over[kKinds] = {}, over2[kKinds] = {};
    // The start values are the opposite ends of the angle range, so the first angle replaces them.
    // sum adds up angles, so its average divides by n times kAngles.
    double min[kKinds] = {180, 180, 180, 180}, max[kKinds] = {}, sum[kKinds] = {};
  } angle;
  struct Edge {
    INT_ n[kKinds] = {}, small[kKinds] = {};
  } edge;
  struct Volume {
    INT_ n[kKinds] = {}, small[kKinds] = {};
    // A volume can be zero or negative, so no start value for min could stand for "none yet"; this
    // flag says whether min holds a real volume.
    bool set[kKinds] = {};
    double min[kKinds] = {}, sum[kKinds] = {};
  } volume;
  struct Quality {
    INT_ n[kKinds] = {}, under[kKinds] = {}, under2[kKinds] = {};
    // Starts at the opposite ends of the range 0 to 1 of Q, so that a value in that range can take
    // over both min and max.
    double min[kKinds] = {1, 1, 1, 1}, max[kKinds] = {}, sum[kKinds] = {};
  } qvlr, qvrr;
};
// One instance serves the whole process, so only one grid can be gathered at a time. Chunks of a
// second grid added before the printing call would be mixed into the first.
RU3_Quality_Report_State g_report;

// The four kinds of one call.
struct Kinds {
  INT_ n[kKinds];
  const INT_ *conn[kKinds];
  // An entry may be null when the caller wants no marks for that kind; add_mark checks for it.
  INT_ *mark[kKinds];
  // Element numbers start at 1 and the arrays have a slot for element 0: prism 2 begins at conn[2]
  // + 12. The cast keeps the product from overflowing a 32-bit INT_.
  const INT_ *nodes(int k, INT_ e) const { return conn[k] + kWidth[k] * static_cast<std::ptrdiff_t>(e); }
  // Adds a report's code to the element's mark: 1 for angle, 2 for edge length, 4 for Q and 8 for
  // volume. The element number is the one within this call's arrays, also when the grid comes in
  // chunks.
  void add_mark(int k, INT_ e, INT_ code) const
  {
    if (mark[k])
      mark[k][e] += code;
  }
  // A kind is printed when this call has elements of it or earlier chunks had. After 10 tets
  // gathered in mode 1, a mode 2 call with zero counts still prints the tet lines.
  bool shown(int k, const INT_ *acc) const { return n[k] != 0 || acc[k] != 0; }
};

// Fills c with kAngles[k] cosines, so the buffer has to hold 12 for a hex. The default branch
// takes k = 3; here and in the four dispatchers below k must be within 0 to 3.
void cosines(int k, const INT_ *v, const double *x, double *c)
{
  switch (k) {
  case 0:
    ru3_tet_dh_ang_w(v[0], v[1], v[2], v[3], c, x);
    break;
  case 1:
    ru3_pyramid_dh_ang_w(v[0], v[1], v[2], v[3], v[4], c, x);
    break;
  case 2:
    ru3_prism_dh_ang_w(v[0], v[1], v[2], v[3], v[4], v[5], c, x);
    break;
  default:
    ru3_hex_dh_ang_w(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], c, x);
  }
}

// Unlike its neighbours it gets the whole connectivity array and the element number, because the
// called checks look up the nodes themselves. Nonzero means the element fails; the two lengths
// they also return are dropped.
int dx_fails(int k, INT_ e, const INT_ *conn, const double *x, double tol)
{
  double dmin, dtol;
  switch (k) {
  case 0:
    return ru3_tet_dxchk(e, conn, &dmin, &dtol, x, tol);
  case 1:
    return ru3_pyramid_dxchk(e, conn, &dmin, &dtol, x, tol);
  case 2:
    return ru3_prism_dxchk(e, conn, &dmin, &dtol, x, tol);
  default:
    return ru3_hex_dxchk(e, conn, &dmin, &dtol, x, tol);
  }
}

// The order of V, tol and x differs between the four calls, and tol is a plain double next to
// pointers, so take care when copying a line. V comes back as six times the volume, and the caller
// divides.
int volume_check(int k, const INT_ *v, const double *x, double tol, double *V)
{
  switch (k) {
  case 0:
    return ru3_chk_tet_vol(v[0], v[1], v[2], v[3], V, x, tol);
  case 1:
    return ru3_chk_pyramid_vol(v[0], v[1], v[2], v[3], v[4], V, tol, x);
  case 2:
    return ru3_chk_prism_vol(v[0], v[1], v[2], v[3], v[4], v[5], tol, V, x);
  default:
    return ru3_chk_hex_vol(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], tol, V, x);
  }
}

// The flag has to be the same in both passes of ru3_write_qvlrchk, or the scale would not fit the
// values it is applied to.
double qvlr(int k, const INT_ *v, INT_ flag, const double *x)
{
  switch (k) {
  case 0:
    return ru3_tet_qvlr(v[0], v[1], v[2], v[3], flag, x);
  case 1:
    return ru3_pyramid_qvlr(v[0], v[1], v[2], v[3], v[4], flag, x);
  case 2:
    return ru3_prism_qvlr(v[0], v[1], v[2], v[3], v[4], v[5], flag, x);
  default:
    return ru3_hex_qvlr(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], flag, x);
  }
}

double qvrr(int k, const INT_ *v, const double *x)
{
  switch (k) {
  case 0:
    return ru3_tet_qvrr(v, x);
  case 1:
    return ru3_pyramid_qvrr(v, x);
  case 2:
    return ru3_prism_qvrr(v, x);
  default:
    return ru3_hex_qvrr(v, x);
  }
}

void say(const std::string &line)
{
  ug_message(line);
}

// A count of zero gives 0 instead of a division by zero. The count is a double so that products
// such as elements times angles can be passed without integer overflow.
double average(double sum, double count)
{
  return count > 0 ? sum / count : 0.0;
}

// The per-kind lines of both Q reports.
void print_quality(const Kinds &K, const RU3_Quality_Report_State::Quality &q, double qmin, double qmin2)
{
  for (int k = 0; k < kKinds; ++k) {
    if (!K.shown(k, q.n))
      continue;
    say(" ");
    say(ug_sprintf(kElemsLine[k], q.n[k]));
    say(ug_sprintf("RU3      : Min, Max Q        =%10.3g%10.3g", q.min[k], q.max[k]));
    say(ug_sprintf("RU3      : Average Q         =%10.3g", average(q.sum[k], q.n[k])));
    say(ug_sprintf("RU3      : No. Q<%10.3g  =%10i", qmin, q.under[k]));
    say(ug_sprintf("RU3      : No. Q<%10.3g  =%10i", qmin2, q.under2[k]));
  }
}

// Adds one Q value to the statistics of kind k. The element count n is left to the caller, which
// raises it once per element. The limits are strict: with 0.1 and 0.01, a Q of 0.05 counts in
// under only, 0.005 counts in both, and exactly 0.1 counts in neither.
void add_quality(RU3_Quality_Report_State::Quality &q, int k, INT_ e, double Q, const Kinds &K, double qmin,
                 double qmin2)
{
  q.min[k] = std::min(q.min[k], Q);
  q.max[k] = std::max(q.max[k], Q);
  q.sum[k] += Q;
  if (Q < qmin)
    ++q.under[k];
  if (Q < qmin2) {
    ++q.under2[k];
    // Only the usable limit leaves a mark; falling below the quality limit is just counted.
    K.add_mark(k, e, 4);
  }
}

} // namespace

// Gathers in modes 1 and 3 and prints and resets in modes 2 and 3, the pattern shared by the
// reports below. The two limits are applied while gathering and only quoted while printing, so all
// calls for one grid need the same limits.
void ru3_write_angchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                      const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                      INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                      double ang_qmax, double ang_qmax2)
{
  // Another mode leaves the gathered statistics untouched.
  if (Mode < 1 || Mode > 3)
    return;
  const Kinds K{
      {Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs},
      {Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity},
      {Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark}};
  auto &a = g_report.angle;
  // Mode 2 skips the element loop, so it reads neither connectivity nor coordinates.
  if (Mode != 2)
    for (int k = 0; k < kKinds; ++k)
      for (INT_ e = 1; e <= K.n[k]; ++e) {
        double c[12];
        cosines(k, K.nodes(k, e), Coordinates, c);
        // The element's own maximum is kept apart from the kind's, because the limits are tested
        // once per element after all its angles are known.
        double largest = 0.0;
        for (int i = 0; i < kAngles[k]; ++i) {
          // Turns the cosine into degrees: 0.5 gives 60 and -0.5 gives 120.
          const double deg = std::acos(c[i]) * 180.0 / std::numbers::pi;
          largest = std::max(largest, deg);
          a.min[k] = std::min(a.min[k], deg);
          a.sum[k] += deg;
        }
        a.max[k] = std::max(a.max[k], largest);
        ++a.n[k];
        // The two tests are independent. With limits 160 and 179.9, a largest angle of 165 raises
        // over alone, while 179.95 raises both and marks the element.
        if (largest > ang_qmax)
          ++a.over[k];
        if (largest > ang_qmax2) {
          ++a.over2[k];
          K.add_mark(k, e, 1);
        }
      }
  // Returns before the printing and the reset, so the statistics stay for the next chunk.
  if (Mode == 1)
    return;
  if (Message_Flag != 0) {
    say(" ");
    say("RU3      : DIHEDRAL ANGLE CHECK");
    for (int k = 0; k < kKinds; ++k) {
      if (!K.shown(k, a.n))
        continue;
      say(" ");
      say(ug_sprintf(kElemsLine[k], a.n[k]));
      say(ug_sprintf("RU3      : Min, Max Ang      =%10.4g%10.4g", a.min[k], a.max[k]));
      // The sum holds all angles, so 100 tets are averaged over 600. The cast comes first so that
      // the product is formed in double.
      say(ug_sprintf("RU3      : Average Angle     =%10.3g",
                     average(a.sum[k], static_cast<double>(a.n[k]) * kAngles[k])));
      say(ug_sprintf("RU3      : No. Angle>%5.1f   =%10i", ang_qmax, a.over[k]));
      say(ug_sprintf("RU3      : No. Angle>%5.1f   =%10i", ang_qmax2, a.over2[k]));
    }
  }
  // Back to the start values, min = 180 included, so that the next grid starts fresh. This also
  // happens when Message_Flag is 0 and nothing was printed.
  a = {};
}

void ru3_write_dxchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                     INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                     const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                     const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                     INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                     double dx_tol)
{
  if (Mode < 1 || Mode > 3)
    return;
  const Kinds K{
      {Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs},
      {Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity},
      {Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark}};
  auto &d = g_report.edge;
  if (Mode != 2)
    for (int k = 0; k < kKinds; ++k)
      for (INT_ e = 1; e <= K.n[k]; ++e) {
        ++d.n[k];
        // Passes the array start and the element number, as dx_fails expects, not the node pointer
        // that the other reports use.
        if (dx_fails(k, e, K.conn[k], Coordinates, dx_tol)) {
          ++d.small[k];
          K.add_mark(k, e, 2);
        }
      }
  if (Mode == 1)
    return;
  // Looks at the gathered counts of all chunks, not just this call's. The section appears only
  // when an edge failed somewhere, unlike the angle and volume sections, which also print zero
  // counts.
  const bool any = std::any_of(d.small, d.small + kKinds, [](INT_ c) { return c != 0; });
  if (Message_Flag != 0 && any) {
    say(" ");
    say("RU3      : MINIMUM-EDGE-LENGTH CHECK");
    for (int k = 0; k < kKinds; ++k) {
      if (!K.shown(k, d.n))
        continue;
      say(" ");
      say(ug_sprintf(kElemsLine[k], d.n[k]));
      say(ug_sprintf(kDxLine[k], d.small[k]));
    }
  }
  // Reset even when the section was left out, or the counts of this grid would go into the next
  // one.
  d = {};
}

void ru3_write_volchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                      INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                      const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                      INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                      double vol_tol)
{
  if (Mode < 1 || Mode > 3)
    return;
  const Kinds K{
      {Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs},
      {Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity},
      {Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark}};
  auto &v = g_report.volume;
  if (Mode != 2)
    for (int k = 0; k < kKinds; ++k)
      for (INT_ e = 1; e <= K.n[k]; ++e) {
        double V = 0.0;
        // The tolerance test is done inside the call on its own values, so the division by 6 below
        // does not influence the flag.
        const int flag = volume_check(k, K.nodes(k, e), Coordinates, vol_tol, &V);
        // The check returns six times the volume: the corner tet with three unit edges along the
        // axes gives 1 and becomes 1/6.
        V /= 6.0;
        // The minimum keeps its own "set" state, so that a zero volume is a
        // minimum like any other.
        if (!v.set[k] || V <= v.min[k]) {
          v.min[k] = V;
          v.set[k] = true;
        }
        // Volumes are summed with their sign, so an inverted element lowers the total and the
        // average.
        v.sum[k] += V;
        ++v.n[k];
        if (flag != 0) {
          ++v.small[k];
          K.add_mark(k, e, 8);
        }
      }
  if (Mode == 1)
    return;
  if (Message_Flag != 0) {
    say(" ");
    say("RU3      : VOL CHECK");
    say(" ");
    // The grid total is built from the four kind sums; a kind without elements adds its start
    // value 0.
    say(ug_sprintf("RU3      : Total-Volume      =%10.3g", v.sum[0] + v.sum[1] + v.sum[2] + v.sum[3]));
    for (int k = 0; k < kKinds; ++k) {
      if (!K.shown(k, v.n))
        continue;
      say(" ");
      say(ug_sprintf(kElemsLine[k], v.n[k]));
      say(ug_sprintf("RU3      : Min Vol           =%10.3g", v.min[k]));
      say(ug_sprintf("RU3      : Average Vol       =%10.3g", average(v.sum[k], v.n[k])));
      say(ug_sprintf(kTotalLine[k], v.sum[k]));
      say(ug_sprintf("RU3      : No. Vol<TOL       =%10i", v.small[k]));
    }
  }
  v = {};
}

void ru3_write_qvlrchk(INT_ Message_Flag, INT_ Length_Ratio_Flag, INT_ Number_of_Vol_Tets,
                       INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs,
                       INT_ Mode, const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                       INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                       double qvlr_qmin, double qvlr_qmin2)
{
  if (Mode < 1 || Mode > 3)
    return;
  const Kinds K{
      {Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs},
      {Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity},
      {Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark}};
  auto &q = g_report.qvlr;
  if (Mode != 2)
    for (int k = 0; k < kKinds; ++k) {
      // With the length-ratio flag Q may exceed 1: the kind's values are
      // scaled so that the largest is at most 1.
      double scale = 1.0;
      // Needs a pass of its own, since the scale depends on the largest Q of the kind and must be
      // known before the first value is added.
      if (Length_Ratio_Flag != 0) {
        double largest = 0.0;
        for (INT_ e = 1; e <= K.n[k]; ++e)
          largest = std::max(largest, qvlr(k, K.nodes(k, e), Length_Ratio_Flag, Coordinates));
        // Only ever scales down: a largest Q of 1.25 gives 0.8, while 0.9 gives 1 and leaves the
        // values alone. The bound of 1 also avoids a division by zero when the kind is empty or
        // has no positive Q.
        scale = 1.0 / std::max(largest, 1.0);
      }
      for (INT_ e = 1; e <= K.n[k]; ++e) {
        ++q.n[k];
        // Q is evaluated again instead of being stored, which saves an array at the cost of time.
        // The limits apply to the scaled value: with a scale of 0.8, a Q of 0.11 becomes 0.088 and
        // falls below 0.1.
        add_quality(q, k, e, scale * qvlr(k, K.nodes(k, e), Length_Ratio_Flag, Coordinates), K, qvlr_qmin,
                    qvlr_qmin2);
      }
    }
  if (Mode == 1)
    return;
  if (Message_Flag != 0) {
    say(" ");
    say("RU3      : Q VOL-LENGTH-RATIO CHECK");
    say("                      2/3        2");
    say("RU3      : Q = c * Vol   / sum( L  )");
    say("RU3      : 0 <= Q <= 1");
    if (Length_Ratio_Flag != 0)
      say("RU3      : Note that L includes scaling for BL-aspect=ratio");
    print_quality(K, q, qvlr_qmin, qvlr_qmin2);
  }
  q = {};
}

void ru3_write_qvrrchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                       INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, INT_ Mode,
                       const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                       const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, INT_ *Tet_Mark,
                       INT_ *Pent_5_Mark, INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Coordinates,
                       double qvrr_qmin, double qvrr_qmin2)
{
  if (Mode < 1 || Mode > 3)
    return;
  const Kinds K{
      {Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs},
      {Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Hex_Connectivity},
      {Tet_Mark, Pent_5_Mark, Pent_6_Mark, Hex_Mark}};
  auto &q = g_report.qvrr;
  if (Mode != 2)
    for (int k = 0; k < kKinds; ++k)
      for (INT_ e = 1; e <= K.n[k]; ++e) {
        ++q.n[k];
        // Enters Q unscaled, in contrast to the vol/length report, so one pass over the elements
        // is enough.
        add_quality(q, k, e, qvrr(k, K.nodes(k, e), Coordinates), K, qvrr_qmin, qvrr_qmin2);
      }
  if (Mode == 1)
    return;
  if (Message_Flag != 0) {
    say(" ");
    say("RU3      : Q VOL-CIRCUM_RADIUS-RATIO CHECK");
    say("                            3");
    say("RU3      : Q = c * Vol / ( R  )");
    say("RU3      : 0 <= Q <= 1");
    // The note concerns pyramids, prisms and hexes, so it is left out for a pure tet grid. The
    // test includes kinds that came only in earlier chunks.
    if (K.shown(1, q.n) || K.shown(2, q.n) || K.shown(3, q.n)) {
      say("RU3      : Note that Q for non-tet elements is minimum Q of tets created by");
      say("           conversion of non-tet element to tets");
    }
    print_quality(K, q, qvrr_qmin, qvrr_qmin2);
  }
  q = {};
}

namespace
{

// Statistics of one neighbour-ratio section.
struct RatioSection {
  // Start values for ratios from 0 to 1. They are also what is printed when there was no pair:
  // minimum 1, maximum 0 and average 0.
  double min = 1.0, max = 0.0, sum = 0.0;
  INT_ pairs = 0, under = 0, under2 = 0;
  // Adds a pair; true when it fails the usable limit.
  bool add(double va, double vb, double qmin, double qmin2)
  {
    const double hi = std::max(va, vb), lo = std::min(va, vb);
    // Smaller over larger, so the order of the two does not matter: 2 and 0.5 give 0.25. If
    // neither is positive the ratio is 0, which avoids dividing by zero or getting a good ratio
    // from two negative volumes. With -1 and 2 it is -0.5, below both default limits.
    const double r = hi > 0.0 ? lo / hi : 0.0;
    min = std::min(min, r);
    max = std::max(max, r);
    sum += r;
    ++pairs;
    if (r < qmin)
      ++under;
    // The result tells the caller to mark; this struct knows volumes, not element numbers.
    if (r < qmin2) {
      ++under2;
      return true;
    }
    return false;
  }
  // Changes nothing and resets nothing. The section is a local of its report, so the ratio checks
  // have no chunk modes.
  void print(double qmin, double qmin2) const
  {
    say(ug_sprintf("RU3      : Min, Max Vol Ratio=%10.3g%10.3g", min, max));
    say(ug_sprintf("RU3      : Average Vol Ratio =%10.3g", average(sum, pairs)));
    say(ug_sprintf("RU3      : No. VR<%10.3g =%10i", qmin, under));
    say(ug_sprintf("RU3      : No. VR<%10.3g =%10i", qmin2, under2));
  }
};

void ratio_header()
{
  say(" ");
  say("RU3      : VOL NEIGHBOR RATIO CHECK");
  say("RU3      : VOL NEIGHBOR RATIO = VOL_min / VOL_max");
  say(" ");
}

} // namespace

// Compares the volumes of the two elements at each inner face. Face entries and Volume use one
// running number over all kinds: tets first, then pyramids, prisms and hexes.
void ru3_write_volrchk(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                       INT_ Number_of_Vol_Pents_6, INT_ Number_of_Tria_Faces, INT_ Number_of_Quad_Faces,
                       const INT_ *Tria_Faces, const INT_ *Quad_Faces, INT_ *Tet_Mark, INT_ *Pent_5_Mark,
                       INT_ *Pent_6_Mark, INT_ *Hex_Mark, const double *Volume, double volr_qmin,
                       double volr_qmin2)
{
  if (Message_Flag != 0)
    ratio_header();
  // Last running number of tets, pyramids and prisms. With 100, 20 and 30 elements these are 100,
  // 120 and 150, and anything above 150 is a hex, so no hex count is needed.
  const INT_ n1 = Number_of_Vol_Tets, n2 = n1 + Number_of_Vol_Pents_5, n3 = n2 + Number_of_Vol_Pents_6;
  auto mark = [&](INT_ e) {
    INT_ *m = e <= n1 ? Tet_Mark : e <= n2 ? Pent_5_Mark : e <= n3 ? Pent_6_Mark : Hex_Mark;
    // Back to the number within the kind: with bounds 100, 120 and 150, element 130 is prism 10.
    // The comparisons must match those of the line above, or the code would land in the wrong
    // array.
    const INT_ local = e <= n1 ? e : e <= n2 ? e - n1 : e <= n3 ? e - n2 : e - n3;
    if (m)
      m[local] += 16;
  };
  RatioSection s;
  auto visit = [&](INT_ a, INT_ b) {
    // The sign tests come first, so Volume is not indexed for a face that has an element on one
    // side only. add always counts the pair; its result decides about the marks alone.
    if (a > 0 && b > 0 && s.add(Volume[a], Volume[b], volr_qmin, volr_qmin2)) {
      mark(a);
      mark(b);
    }
  };
  // A triangle face takes 6 entries with its two elements at positions 3 and 4. Faces count from
  // 1, so the first one has them at indices 9 and 10.
  for (INT_ f = 1; f <= Number_of_Tria_Faces; ++f)
    visit(Tria_Faces[6 * f + 3], Tria_Faces[6 * f + 4]);
  // A quad face takes 7 entries with its elements at positions 4 and 5, which are indices 11 and
  // 12 for the first face.
  for (INT_ f = 1; f <= Number_of_Quad_Faces; ++f)
    visit(Quad_Faces[7 * f + 4], Quad_Faces[7 * f + 5]);
  if (Message_Flag != 0)
    s.print(volr_qmin, volr_qmin2);
}

void ru3_write_volrchk2(INT_ Message_Flag, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Neighbors,
                        INT_ *Tet_Mark, const double *Volume, double volr_qmin, double volr_qmin2)
{
  if (Message_Flag != 0)
    ratio_header();
  RatioSection s;
  for (INT_ i = 1; i <= Number_of_Vol_Tets; ++i)
    for (int k = 0; k < 4; ++k) {
      // Four neighbour entries per tet, starting at index 4 for tet 1. An entry of 0 or less means
      // no neighbour and is skipped.
      const INT_ j = Vol_Tet_Neighbors[4 * i + k];
      // Two neighbours list each other, so j < i counts their pair once, from the higher number.
      // Tet_Mark is tested last because the pair has to enter the statistics without a mark array
      // too.
      if (j > 0 && j < i && s.add(Volume[i], Volume[j], volr_qmin, volr_qmin2) && Tet_Mark)
        Tet_Mark[i] += 16;
    }
  if (Message_Flag != 0)
    s.print(volr_qmin, volr_qmin2);
}

namespace
{

// The file name without its folder, cut to 50 characters.
std::string display_name(const std::string &name)
{
  // For messages only; files are opened under the full name.
  return std::filesystem::path(name).filename().string().substr(0, 50);
}

void note(const std::string &text)
{
  ug_error_message(text);
}

// True when the file was written.
bool write_node_list(const std::string &case_name, INT_ nnode, INT_ ntria, const INT_ *list, const double *x)
{
  // Writes the listed nodes with their coordinates to a text file. The notes pointing to the file
  // come out before it is opened, so a failure is reported by a further note.
  const std::string name = case_name + ".FAIL.node";
  const std::string shown = display_name(name);
  note(ug_sprintf("*** see file %s ***", shown.c_str()));
  note("*** this file contains a list of nodes which are not ***");
  note("*** included in the surface triangulation ***");
  note("*** each line of the file contains the node index ***");
  note("*** followed by the coordinates ***");
  (void)ug_backup_file(name); // a missing backup does not stop the report
  // Written under a temporary name and renamed, so that no partial file
  // carries the real name.
  UG_Atomic_File file(name);
  FILE *f = file.stream();
  if (!f) {
    note(ug_sprintf("*** unable to open and write file %s ***", shown.c_str()));
    return false;
  }
  bool ok = true;
  // The list has one entry per surface triangle and there cannot be more missing nodes than nodes,
  // so the smaller count bounds the loop. With 200 triangles and 102 nodes, entries 1 to 102 are
  // read.
  const INT_ n = std::min(ntria, nnode);
  for (INT_ i = 1; i <= n && ok; ++i) {
    const INT_ v = list[i];
    // Entries outside 1 to nnode are passed over, which keeps the coordinate index in range. A
    // failed write clears ok and ends the loop.
    if (v > 0 && v <= nnode)
      ok = std::fprintf(f, "%i %g %g %g\n", v, x[3 * v], x[3 * v + 1], x[3 * v + 2]) > 0;
  }
  // commit is tried only after all lines were written. If either step fails the temporary file is
  // discarded and no new file takes the real name.
  if (!ok || !file.commit()) {
    file.discard();
    note(ug_sprintf("*** unable to write file %s ***", shown.c_str()));
    return false;
  }
  return true;
}

} // namespace

// Reports an invalid surface grid in one of two forms, chosen by the first list entry. A positive
// entry means a list of node numbers; otherwise negative entries flag faces, and the surface is
// written with those faces given the ID -1. True means a file was written.
bool ru3_write_surf_grid_error_file(const std::string &Case_Name, INT_ Error_Number, INT_ Number_of_Nodes,
                                    INT_ Number_of_Surf_Trias, INT_ *Fault_List,
                                    const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_ID_Flag,
                                    const INT_ *Surf_Tria_Connectivity, const double *Coordinates)
{
  const INT_ n = Number_of_Surf_Trias;
  // Only error numbers 200000 to 299999 lead to a file. The n < 1 test also guards the reads of
  // Fault_List[1] below.
  if (Error_Number < 200000 || Error_Number > 299999 || !Fault_List || n < 1)
    return false;
  if (Fault_List[1] > 0)
    return write_node_list(Case_Name, Number_of_Nodes, n, Fault_List, Coordinates);
  bool silent = false;
  if (Fault_List[1] < -1) {
    // The first entry carries an extra request for silence as an offset of -2: -3 becomes -1, face
    // 1 flagged, and -2 becomes 0, face 1 not flagged. The caller's list is changed, so a second
    // call with it is no longer silent.
    Fault_List[1] += 2;
    silent = true;
  } else {
    // Without a flagged face there is nothing to show, so no file is written. The silent case
    // skips this test.
    if (std::none_of(Fault_List + 1, Fault_List + n + 1, [](INT_ v) { return v < 0; }))
      return false;
  }
  std::string name = Case_Name + ".FAIL";
  if (!silent) {
    note(ug_sprintf("*** see SURF surface grid file %s.surf ***", display_name(name).c_str()));
    note("*** faces that may be causing an error have an ID of -1 ***");
    note("*** or are nearby those with an ID of -1 ***");
  }
  INT_ err = 0;
  // One entry more than faces because they count from 1. The owning pointer frees the array on all
  // returns below.
  ug_unique_ptr<INT_> ids(ug_alloc_array<INT_>(&err, ug_entries(n + 1)));
  if (err != 0) {
    note("*** unable to allocate space for SURF surface grid file work array ***");
    return false;
  }
  ids.get()[0] = 0;
  // A flagged face gets -1, so its own ID is lost in this file. Other faces keep theirs, such as
  // 7, or get 1 when the caller has no IDs.
  for (INT_ f = 1; f <= n; ++f)
    ids.get()[f] = Fault_List[f] < 0 ? -1 : (Surf_ID_Flag ? Surf_ID_Flag[f] : 1);
  const int status = ru3_write_surf_grid_file(name, 0, Number_of_Nodes, 0, n, Surf_Grid_BC_Flag, ids.get(),
                                              nullptr, nullptr, Surf_Tria_Connectivity, Coordinates);
  // Statuses above 100299 are reported as an allocation failure and other nonzero ones as a write
  // error. Both return false.
  if (status > 100299)
    note("*** unable to allocate space for SURF surface grid file work array ***");
  else if (status != 0)
    note("*** error writing SURF surface grid file ***");
  return status == 0;
}
