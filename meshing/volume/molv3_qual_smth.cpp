// Node smoothing of quality improvement: the smoothing weights of the nodes
// (the "Smoothing Map") and the moves themselves, accepted only as a whole.
#include "molv3_internal.h"

#include "dftr3_met.h"
#include "molv3_qual_internal.h"
#include "ru3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace
{

// Height of the regular tetrahedron over its base, per unit edge.
constexpr double smth_height = 0.816496580927726;
// Trial positions of the pattern search that ends the relocation of a node
// of a flat element.
constexpr int flat_search_steps = 60;
// The largest dihedral angle a relocated flat element's ball may reach.
constexpr double flat_max_angle = 160.0;
// Only a ball whose smallest angle lies below this (degrees) may do so: the
// complement of the default field-sliver angle, so that a node between two
// thin boundary faces that meet at a sharp angle can still leave them.
constexpr double flat_rise_below = 15.0;
// The elements whose smallest angle lies this close (degrees) to the
// smallest of a ball steer the relocation's ascent step.
constexpr double flat_active_angle = 2.0;
// Trial positions of the relocation of a node for the radius ratios of its
// elements.
constexpr int round_search_steps = 30;
// Coefficient factor of the retry.
constexpr double smth_retry = 0.4;

// The four faces of a tetrahedron, each with the node opposite it.
constexpr int smth_face[4][4] = {{1, 2, 3, 0}, {0, 3, 2, 1}, {0, 1, 3, 2}, {0, 2, 1, 3}};

// The length of the edge from s to t.
double smth_dist(const double *s, const double *t)
{
  return std::sqrt((t[0] - s[0]) * (t[0] - s[0]) + (t[1] - s[1]) * (t[1] - s[1]) +
                   (t[2] - s[2]) * (t[2] - s[2]));
}

// The centroid g of face (a, b, c), its unit right-hand normal nv and the
// distance `side` of point p from the face's plane along nv; false for a
// face of no area.
bool smth_face_frame(const double *a, const double *b, const double *c, const double *p, double nv[3],
                     double g[3], double &side)
{
  const molv3_qual_detail::QdNormal fn = molv3_qual_detail::qd_normal(a, b, c);
  const double len = std::sqrt(fn.len2);
  if (len <= 0.0)
    return false;
  side = 0;
  for (int d = 0; d < 3; ++d) {
    g[d] = (a[d] + b[d] + c[d]) / 3.0;
    nv[d] = fn.n[d] / len;
    side += nv[d] * (p[d] - g[d]);
  }
  return true;
}

void smth_progress(INT_ code, INT_ nelem, INT_ nnode)
{
  molv3_message(code, nelem, nnode);
}

// Two doubles side by side (the quality phase's lanes): the optimal
// placement of two elements at once. Each lane goes through the same
// operations in the same order as the one-element sweep, and every one of
// them is rounded the same way in a lane as alone, so the proposals are the
// same to the last bit.
using smth_pair = molv3_qual_detail::qd_two;
using smth_bits = molv3_qual_detail::qd_two_bits;

// The proposals of the elements whose nodes are n[0] and n[1] (four each):
// for face f of element l, weight wt[f][l] and position q[f][d][l]; flat[f]
// lane l all ones when that face is degenerate and proposes nothing.
inline void smth_place_pair(const INT_ *const n[2], const double *x, smth_pair wt[4], smth_pair q[4][3],
                            smth_bits flat[4])
{
  smth_pair p[4][3];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k)
#pragma GCC unroll 3
    for (int d = 0; d < 3; ++d)
      p[k][d] = smth_pair{x[3 * n[0][k] + d], x[3 * n[1][k] + d]};
  // Edge lengths, each shared by two faces.
  smth_pair len6[4][4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
    for (int j = i + 1; j < 4; ++j) {
      const smth_pair *a = p[i], *b = p[j];
      len6[i][j] = len6[j][i] = molv3_qual_detail::qd_two_sqrt(
          (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
  const smth_pair zero = {0.0, 0.0}, one = {1.0, 1.0}, minus_zero = {-0.0, -0.0};
#pragma GCC unroll 4
  for (int fi = 0; fi < 4; ++fi) {
    const auto &f = smth_face[fi];
    const smth_pair *a = p[f[0]], *b = p[f[1]], *c = p[f[2]], *pv = p[f[3]];
    const smth_pair u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const smth_pair w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    smth_pair nv[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    smth_pair len = molv3_qual_detail::qd_two_sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    // A degenerate face (which the one-element sweep passes over) divides
    // by 1 instead of 0 and proposes nothing.
    flat[fi] = len <= zero;
    len = molv3_qual_detail::qd_two_pick(flat[fi], one, len);
    const smth_pair g[3] = {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0,
                            (a[2] + b[2] + c[2]) / 3.0};
    smth_pair side = zero;
#pragma GCC unroll 3
    for (int d = 0; d < 3; ++d) {
      nv[d] /= len;
      side += nv[d] * (pv[d] - g[d]);
    }
    // 1 or -1 (the sign bit set where v lies below the face).
    const smth_bits below = side < zero;
    const smth_pair sign = (smth_pair)((smth_bits)one | (below & (smth_bits)minus_zero));
    const smth_pair h = smth_height * (len6[f[0]][f[1]] + len6[f[1]][f[2]] + len6[f[2]][f[0]]) / 3.0;
    smth_pair d2 = zero;
#pragma GCC unroll 3
    for (int d = 0; d < 3; ++d) {
      q[fi][d] = g[d] + sign * h * nv[d];
      d2 += (pv[d] - q[fi][d]) * (pv[d] - q[fi][d]);
    }
    wt[fi] = d2 * d2;
  }
}

// One sweep of optimal placement without a metric, two elements at a time;
// the proposals go to the accumulators element by element and face by face,
// as in the one-element sweep, so the sums are the same.
void smth_place_sweep(INT_ first, INT_ nelem, const INT_ *iniel, const double *x, double *wacc, double *xacc)
{
  constexpr INT_ ahead = 8;
  for (INT_ e = first; e <= nelem; e += 2) {
    const INT_ last = std::min<INT_>(e + 1, nelem);
    if (last + ahead <= nelem)
      for (int k = 0; k < 8; ++k) {
        const INT_ m = iniel[4 * (e + ahead) + k];
        __builtin_prefetch(x + 3 * m);
        __builtin_prefetch(xacc + 3 * m, 1);
        __builtin_prefetch(wacc + m, 1);
      }
    const INT_ *const n[2] = {iniel + 4 * e, iniel + 4 * last};
    smth_pair wt[4], q[4][3];
    smth_bits flat[4];
    smth_place_pair(n, x, wt, q, flat);
    // The weighted positions of both elements at once (the products are the
    // same either way).
    smth_pair wq[4][3];
#pragma GCC unroll 4
    for (int fi = 0; fi < 4; ++fi)
#pragma GCC unroll 3
      for (int d = 0; d < 3; ++d)
        wq[fi][d] = wt[fi] * q[fi][d];
    auto add = [&](int l) {
#pragma GCC unroll 4
      for (int fi = 0; fi < 4; ++fi) {
        if (flat[fi][l])
          continue;
        const INT_ v = n[l][smth_face[fi][3]];
        double *a = xacc + 3 * v;
        a[0] += wq[fi][0][l];
        a[1] += wq[fi][1][l];
        a[2] += wq[fi][2][l];
        wacc[v] += wt[fi][l];
      }
    };
    add(0);
    if (last > e)
      add(1);
  }
}

// One sweep of proposals of type 1 (optimal placement) or 2 (centroids).
void smth_accumulate(INT_ type, INT_ mmet, INT_ first, INT_ nelem, const INT_ *iniel, const double *met,
                     const double *x, double *wacc, double *xacc)
{
  // The sweep reads the elements in order but their nodes anywhere: the
  // nodes of an element a few places ahead are asked for early.
  constexpr INT_ ahead = 8;
  for (INT_ e = first; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (e + ahead <= nelem)
      for (int k = 0; k < 4; ++k) {
        const INT_ m = n[4 * ahead + k];
        __builtin_prefetch(x + 3 * m);
        __builtin_prefetch(xacc + 3 * m, 1);
        __builtin_prefetch(wacc + m, 1);
      }
    if (type == 2) {
      double s[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k)
        for (int d = 0; d < 3; ++d)
          s[d] += x[3 * n[k] + d];
      for (int k = 0; k < 4; ++k) {
        for (int d = 0; d < 3; ++d)
          xacc[3 * n[k] + d] += s[d];
        wacc[n[k]] += 4.0;
      }
      continue;
    }
    // Edge lengths, each shared by two faces: len[i][j] = |x(n[i]) - x(n[j])|
    // (the same number whichever way round).
    double len6[4][4] = {};
    if (!mmet)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
          len6[i][j] = len6[j][i] = smth_dist(x + 3 * n[i], x + 3 * n[j]);
    for (const auto &f : smth_face) {
      const double *a = x + 3 * n[f[0]], *b = x + 3 * n[f[1]], *c = x + 3 * n[f[2]];
      const INT_ v = n[f[3]];
      const double *p = x + 3 * v;
      double nv[3], g[3], side = 0;
      if (!smth_face_frame(a, b, c, p, nv, g, side))
        continue;
      const double sign = side < 0.0 ? -1.0 : 1.0;
      double h = 0;
      if (mmet) {
        double l = 0;
        dftr3_met_crd_len_euc(met + 6 * v, &l, nv[0], nv[1], nv[2]);
        h = l > 0.0 ? smth_height / l : 0.0;
      } else {
        h = smth_height * (len6[f[0]][f[1]] + len6[f[1]][f[2]] + len6[f[2]][f[0]]) / 3.0;
      }
      double q[3], d2 = 0;
      for (int d = 0; d < 3; ++d) {
        q[d] = g[d] + sign * h * nv[d];
        d2 += (p[d] - q[d]) * (p[d] - q[d]);
      }
      const double wt = d2 * d2;
      for (int d = 0; d < 3; ++d)
        xacc[3 * v + d] += wt * q[d];
      wacc[v] += wt;
    }
  }
}

// The sums of the first sweep of an attempt, kept for the retry: every
// attempt starts from the coordinates at entry, so the first sweep of every
// attempt of one type gives the same sums. Nothing is kept when there is no
// memory for it (the retry then sweeps again).
struct SmthFirstSweep {
  INT_ type = 0; // the type whose sums are kept; 0 none
  std::vector<double> wacc, xacc;

  void keep(INT_ t, INT_ nnode, const double *w, const double *xa)
  {
    type = 0;
    try {
      wacc.assign(w, w + nnode + 1);
      xacc.assign(xa, xa + 3 * (nnode + 1));
      type = t;
    } catch (const std::bad_alloc &) {
      wacc = {};
      xacc = {};
    }
  }
};

// One attempt: nsmth iterations with coefficient c, then the volume test.
// True when every active element passed.
bool smth_attempt(INT_ type, INT_ mmet, INT_ first, INT_ nb, INT_ nelem, INT_ nnode, INT_ nsmth, double c,
                  double tol, const INT_ *iniel, const double *wsmth, const double *met, double *x,
                  double *wacc, double *xacc, SmthFirstSweep &kept)
{
  // With no node free to move (a grid of boundary nodes alone) the sweeps
  // would leave every node where it is: only the volume test is left.
  bool any = false;
  for (INT_ j = nb + 1; j <= nnode && !any; ++j)
    any = c * wsmth[j] != 0.0;
  for (INT_ it = 0; it < nsmth && any; ++it) {
    if (it == 0 && kept.type == type) {
      std::copy(kept.wacc.begin(), kept.wacc.end(), wacc);
      std::copy(kept.xacc.begin(), kept.xacc.end(), xacc);
    } else {
      std::fill(wacc, wacc + nnode + 1, 0.0);
      std::fill(xacc, xacc + 3 * (nnode + 1), 0.0);
      if (type == 1 && !mmet)
        smth_place_sweep(first, nelem, iniel, x, wacc, xacc);
      else
        smth_accumulate(type, mmet, first, nelem, iniel, met, x, wacc, xacc);
      if (it == 0)
        kept.keep(type, nnode, wacc, xacc);
    }
    for (INT_ j = nb + 1; j <= nnode; ++j) {
      const double W = wacc[j];
      if (W <= 0.0)
        continue;
      const double cw = c * wsmth[j];
      if (cw == 0.0)
        continue;
      for (int d = 0; d < 3; ++d)
        x[3 * j + d] = (1.0 - cw) * x[3 * j + d] + (cw / W) * xacc[3 * j + d];
    }
  }
  for (INT_ e = first; e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (e + 8 <= nelem)
      for (int k = 0; k < 4; ++k)
        __builtin_prefetch(x + 3 * n[32 + k]);
    double vol = 0;
    if (ru3_chk_tet_vol(n[0], n[1], n[2], n[3], &vol, x, tol) != 0)
      return false;
  }
  return true;
}

} // namespace

void molv3_vsmth(INT_ ielem_start, INT_ inode_first, INT_ Message_Code, INT_ Message_Flag, INT_ nelem,
                 INT_ nnode, INT_ nsmth, double csmth, double vsmthb, const INT_ *iniel, double *wsmth)
{
  if (nsmth == 0 || csmth <= 0.0)
    return;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Smoothing Map      : Nodes, Elements   =%10i%10i", static_cast<int>(nnode),
                          static_cast<int>(nelem)));
  else if (Message_Flag == 1)
    smth_progress(Message_Code, nelem, nnode);
  const INT_ nb = inode_first - 1;
  for (INT_ j = 1; j <= nnode; ++j)
    wsmth[j] = j <= nb ? 0.0 : 1.0;
  for (INT_ e = std::max<INT_>(ielem_start, 1); e <= nelem; ++e) {
    const INT_ *n = iniel + 4 * e;
    if (std::min({n[0], n[1], n[2], n[3]}) > nb)
      continue;
    for (int k = 0; k < 4; ++k)
      if (n[k] > nb)
        wsmth[n[k]] = vsmthb;
  }
  for (INT_ e = 1; e < ielem_start && e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      if (iniel[4 * e + k] > nb)
        wsmth[iniel[4 * e + k]] = 0.0;
}

int molv3_smth(INT_ ielem_start, INT_ inode_first, INT_ Message_Code, INT_ Message_Flag, INT_ *msmth,
               INT_ mmet, INT_ nelem, INT_ nnode, double csmth, double tol, INT_ nsmth, INT_ *Result,
               const INT_ *iniel, const double *wsmth, const double *met, double *x, double *wacc,
               double *xsave, double *xacc)
{
  if (csmth <= 0.0 || nsmth == 0 || *msmth == 0)
    return 0;
  auto counts = [&](const char *head) {
    ug_message(ug_sprintf("%s: Nodes, Elements   =%10i%10i", head, static_cast<int>(nnode),
                          static_cast<int>(nelem)));
  };
  INT_ type = *msmth == 2 ? 2 : 1;
  if (Message_Flag == 1)
    smth_progress(Message_Code, nelem, nnode);
  else if (Message_Flag == 2) {
    counts(type == 1 ? "Smoothing          " : "Smoothing Type II  ");
    ug_message(ug_sprintf("Smoothing          : Staring with csmth=%10g", csmth));
  }
  const INT_ nb = inode_first - 1, first = std::max<INT_>(ielem_start, 1);
  std::copy(x + 3 * (nb + 1), x + 3 * (nnode + 1), xsave + 3 * (nb + 1));
  auto restore = [&]() { std::copy(xsave + 3 * (nb + 1), xsave + 3 * (nnode + 1), x + 3 * (nb + 1)); };
  SmthFirstSweep kept;
  for (;;) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const double c = attempt == 0 ? csmth : smth_retry * csmth;
      if (smth_attempt(type, mmet, first, nb, nelem, nnode, nsmth, c, tol, iniel, wsmth, met, x, wacc, xacc,
                       kept)) {
        *Result = attempt;
        return 0;
      }
      restore();
      if (attempt == 0) {
        if (Message_Flag == 1)
          smth_progress(Message_Code, nelem, nnode);
        else if (Message_Flag == 2)
          ug_message(ug_sprintf("Smoothing          : Restart with csmth=%10g", smth_retry * csmth));
      }
    }
    if (type == 2)
      break;
    type = 2;
    *msmth = 2;
    if (Message_Flag == 1)
      smth_progress(Message_Code, nelem, nnode);
    else if (Message_Flag == 2) {
      counts("Smoothing Type II  ");
      ug_message(ug_sprintf("Smoothing          : Restart with csmth=%10g", csmth));
    }
  }
  if (Message_Flag == 1)
    smth_progress(Message_Code, nelem, nnode);
  else if (Message_Flag == 2)
    ug_message("Smoothing          : Turned OFF");
  *Result = 2;
  return 0;
}

namespace
{

// The elements around each wanted node, in the order each(f) visits the
// elements: those around v are ball[start[v]] to ball[start[v + 1] - 1].
template <class Each>
void wanted_balls(INT_ nnode, const INT_ *iniel, const char *want, Each &&each, std::vector<INT_> &start,
                  std::vector<INT_> &ball)
{
  start.assign(static_cast<std::size_t>(nnode) + 2, 0);
  each([&](INT_ e) {
    for (int k = 0; k < 4; ++k)
      if (want[iniel[4 * e + k]])
        ++start[iniel[4 * e + k] + 1];
  });
  for (INT_ j = 1; j <= nnode + 1; ++j)
    start[j] += start[j - 1];
  ball.assign(start[nnode + 1], 0);
  std::vector<INT_> fill(start.begin(), start.end() - 1);
  each([&](INT_ e) {
    for (int k = 0; k < 4; ++k)
      if (want[iniel[4 * e + k]])
        ball[fill[iniel[4 * e + k]]++] = e;
  });
}

// The square of the shortest edge of the elements first_elem to last_elem
// (its root is the shortest edge: the root keeps the order of the squares).
double smth_shortest2(const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x)
{
  double d2 = std::numeric_limits<double>::infinity();
  for (const INT_ *m = first_elem; m != last_elem; ++m) {
    const INT_ *n = iniel + 4 * *m;
    for (const auto &ed : molv3_qual_detail::qd_edge)
      d2 = std::min(d2, molv3_qual_detail::qd_dist2(x, n[ed[0]], n[ed[1]]));
  }
  return d2;
}

// What the targets of a moving node v are made of, over its elements
// first_elem to last_elem in order: the sum c of the places of their nodes
// but v (count of them), and each face opposite v, face(a, b, c) with its
// corners in the order of smth_face (the face's right-hand normal points
// toward v).
template <class Face>
void smth_around(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x,
                 std::array<double, 3> &c, double &count, Face &&face)
{
  for (const INT_ *m = first_elem; m != last_elem; ++m) {
    const INT_ *n = iniel + 4 * *m;
    for (int k = 0; k < 4; ++k)
      if (n[k] != v) {
        for (int d = 0; d < 3; ++d)
          c[d] += x[3 * n[k] + d];
        count += 1;
      }
    for (const auto &f : smth_face)
      if (n[f[3]] == v)
        face(x + 3 * n[f[0]], x + 3 * n[f[1]], x + 3 * n[f[2]]);
  }
}

// Trial targets of the relocation of node v whose elements are
// first_elem to last_elem: for each element the apex of the regular element
// on its face opposite v, then the centroid of the nodes around.
void flat_targets(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x,
                  std::vector<std::array<double, 3>> &targets)
{
  targets.clear();
  std::array<double, 3> c = {0, 0, 0};
  double count = 0;
  const double *p = x + 3 * v;
  smth_around(v, first_elem, last_elem, iniel, x, c, count,
              [&](const double *a, const double *b, const double *cc) {
                double nv[3], g[3], side = 0;
                if (!smth_face_frame(a, b, cc, p, nv, g, side))
                  return;
                const double edges = smth_dist(a, b) + smth_dist(b, cc) + smth_dist(cc, a);
                const double h = (side < 0.0 ? -1.0 : 1.0) * smth_height * edges / 3.0;
                targets.push_back({g[0] + h * nv[0], g[1] + h * nv[1], g[2] + h * nv[2]});
              });
  if (count > 0)
    targets.push_back({c[0] / count, c[1] / count, c[2] / count});
}

// An element around the node v being moved: its corners (v's taken from
// the trial place), v's place kv in it, the normal of the face opposite v
// for the dihedral terms, that face's normal nv (length len) in the order
// of smth_face and nv / len, and the box of its corners but v.
struct FlatCorner {
  const double *p[4];
  int kv = 0;
  molv3_qual_detail::QdNormal fixed;
  double nv[3], len, unit[3];
  molv3_qual_detail::QdBox box;
};

// The corners of element n (nodes) around v, with v's place, the normal of
// the face opposite v and the box of the other corners.
void flat_corner(FlatCorner &c, const INT_ *n, INT_ v, const double *x)
{
  for (int k = 0; k < 4; ++k) {
    c.p[k] = x + 3 * n[k];
    if (n[k] == v)
      c.kv = k;
  }
  c.fixed = molv3_qual_detail::qd_moving_face(c.p, c.kv);
  c.box = molv3_qual_detail::qd_box_but(c.p, c.kv);
}

// The dihedral terms' smallest and largest and the volume test of two
// elements around the node being moved, with it at pv; the same numbers
// and verdicts as qd_dh_terms_moving and qd_volume_ok of each (see qd_two).
struct FlatTwo {
  molv3_qual_detail::QdTwo t;
  molv3_qual_detail::qd_two low, high, v6;
  molv3_qual_detail::qd_two_bits volume_ok;
};

[[gnu::always_inline]] inline FlatTwo flat_two(FlatCorner &a, FlatCorner &b, const double *pv, double tol)
{
  using namespace molv3_qual_detail;
  a.p[a.kv] = pv;
  b.p[b.kv] = pv;
  FlatTwo r;
  r.t = qd_two_of(a.p, b.p);
  qd_two_low_high(r.t, r.low, r.high);
  r.v6 = qd_two_vol6(r.t);
  r.volume_ok = qd_two_volume_ok(r.v6, a.box, b.box, pv, tol);
  return r;
}

// A node whose search moved it nowhere is not searched again while no node
// of its elements has moved since: the search would find the same (it
// depends on those nodes' places alone). A node's stamps: when it last
// moved, and when a search of it last ended without a move (0: none).
struct SmthIdle {
  std::vector<std::uint64_t> moved_at, idle_at;
  std::uint64_t clock = 0;

  void fit(INT_ nnode)
  {
    moved_at.assign(static_cast<std::size_t>(nnode) + 1, 0);
    idle_at.assign(static_cast<std::size_t>(nnode) + 1, 0);
  }
  // True when the last search of v (whose elements are first_elem to
  // last_elem) ended without a move and none of their nodes moved since.
  bool unchanged(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel) const
  {
    const std::uint64_t idle = idle_at[static_cast<std::size_t>(v)];
    if (idle == 0)
      return false;
    for (const INT_ *m = first_elem; m != last_elem; ++m)
      for (int k = 0; k < 4; ++k)
        if (moved_at[static_cast<std::size_t>(iniel[4 * *m + k])] >= idle)
          return false;
    return true;
  }
  // A search of v begins (it ends idle unless v moves).
  void searched(INT_ v) { idle_at[static_cast<std::size_t>(v)] = ++clock; }
  void moved(INT_ v)
  {
    idle_at[static_cast<std::size_t>(v)] = 0;
    moved_at[static_cast<std::size_t>(v)] = ++clock;
  }
};

// The nodes of the frozen elements (those before first), flagged.
std::vector<char> smth_frozen_nodes(INT_ first, INT_ nelem, INT_ nnode, const INT_ *iniel)
{
  std::vector<char> fixed(static_cast<std::size_t>(nnode) + 1, 0);
  for (INT_ e = 1; e < first && e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      fixed[iniel[4 * e + k]] = 1;
  return fixed;
}

// The nodes a sweep of the relocation of molv3_qflat moves (the interior
// nodes of flat elements) and the elements around each. Over the whole grid
// the nodes are flagged in arrays over all nodes and the nodes of frozen
// elements stay; over `elems` (ascending, all active) only the wanted nodes
// are listed (in ascending order), so that the cost is that of `elems`.
// Only nodes with movable[v] set move (all, when null): over `elems` the
// caller makes sure every element around such a node is among them.
class FlatNodes
{
public:
  FlatNodes(INT_ first, INT_ nelem, INT_ nnode, INT_ nnodeb, const INT_ *iniel,
            const std::vector<INT_> *elems, const char *movable);
  // Lists the nodes of the elements with a dihedral term below lim, in
  // ascending order, and the elements around each; false when none.
  bool find(const double *x, double lim);
  const std::vector<INT_> &wanted() const { return wanted_; }
  // The elements around a node of wanted(), in ascending order.
  const INT_ *ball_begin(INT_ v) const { return ball_.data() + start_[slot(v)]; }
  const INT_ *ball_end(INT_ v) const { return ball_.data() + start_[slot(v) + 1]; }

private:
  // Calls f(e) for each element considered, in ascending order.
  template <class F> void each(F &&f) const
  {
    if (elems_) {
      for (const INT_ e : *elems_)
        f(e);
    } else {
      for (INT_ e = first_; e <= nelem_; ++e)
        f(e);
    }
  }
  // The range of v's elements in start_: over `elems`, v's place among
  // the wanted nodes.
  std::size_t slot(INT_ v) const
  {
    return elems_ ? static_cast<std::size_t>(std::lower_bound(wanted_.begin(), wanted_.end(), v) -
                                             wanted_.begin())
                  : static_cast<std::size_t>(v);
  }
  // The nodes of flat element e are wanted (in any order: they are sorted
  // after).
  void want(INT_ e);
  // The elements around the wanted nodes, over `elems`.
  void near_balls();

  INT_ first_, nelem_, nnode_, nnodeb_;
  const INT_ *iniel_;
  const std::vector<INT_> *elems_;
  const char *movable_;
  std::vector<char> want_, fixed_;
  // The elements around wanted_[i] (or around node v over the whole grid)
  // are ball_[start_[s]] to ball_[start_[s + 1] - 1], s = slot(v).
  std::vector<INT_> start_, ball_, wanted_;
};

FlatNodes::FlatNodes(INT_ first, INT_ nelem, INT_ nnode, INT_ nnodeb, const INT_ *iniel,
                     const std::vector<INT_> *elems, const char *movable)
    : first_(first), nelem_(nelem), nnode_(nnode), nnodeb_(nnodeb), iniel_(iniel), elems_(elems),
      movable_(movable)
{
  if (elems)
    return;
  want_.assign(static_cast<std::size_t>(nnode) + 1, 0);
  fixed_ = smth_frozen_nodes(first, nelem, nnode, iniel);
}

void FlatNodes::want(INT_ e)
{
  for (int k = 0; k < 4; ++k) {
    const INT_ v = iniel_[4 * e + k];
    if (v > nnodeb_ && (elems_ || !fixed_[v]) && (!movable_ || movable_[v])) {
      if (elems_)
        wanted_.push_back(v);
      else if (!want_[v]) {
        want_[v] = 1;
        wanted_.push_back(v);
      }
    }
  }
}

bool FlatNodes::find(const double *x, double lim)
{
  using namespace molv3_qual_detail;
  wanted_.clear();
  if (!elems_)
    std::fill(want_.begin(), want_.end(), 0);
  // The elements' smallest terms two at a time.
  auto corners_of = [&](INT_ e, const double *p[4]) {
    for (int k = 0; k < 4; ++k)
      p[k] = x + 3 * iniel_[4 * e + k];
  };
  INT_ held = 0;
  each([&](INT_ e) {
    if (held == 0) {
      held = e;
      return;
    }
    const double *pa[4], *pb[4];
    corners_of(held, pa);
    corners_of(e, pb);
    qd_two low, high;
    qd_two_low_high(qd_two_of(pa, pb), low, high);
    if (low[0] < lim)
      want(held);
    if (low[1] < lim)
      want(e);
    held = 0;
  });
  if (held > 0) {
    double q[6];
    qd_dh_terms(iniel_ + 4 * held, x, q);
    if (*std::min_element(q, q + 6) < lim)
      want(held);
  }
  if (wanted_.empty())
    return false;
  std::sort(wanted_.begin(), wanted_.end());
  wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
  if (!elems_)
    wanted_balls(
        nnode_, iniel_, want_.data(), [this](auto &&f) { each(f); }, start_, ball_);
  else
    near_balls();
  return true;
}

void FlatNodes::near_balls()
{
  const std::size_t nw = wanted_.size();
  start_.assign(nw + 1, 0);
  auto place = [&](bool fill) {
    each([&](INT_ e) {
      for (int k = 0; k < 4; ++k) {
        const INT_ v = iniel_[4 * e + k];
        if (!std::binary_search(wanted_.begin(), wanted_.end(), v))
          continue;
        const std::size_t s = slot(v);
        if (fill)
          ball_[static_cast<std::size_t>(start_[s]++)] = e;
        else
          ++start_[s + 1];
      }
    });
  };
  place(false);
  for (std::size_t j = 1; j <= nw; ++j)
    start_[j] += start_[j - 1];
  ball_.assign(static_cast<std::size_t>(start_[nw]), 0);
  // Filled from the start of each range, which then sits at the next
  // range's start: shifted back after.
  place(true);
  for (std::size_t j = nw; j > 0; --j)
    start_[j] = start_[j - 1];
  start_[0] = 0;
}

// The elements around the node v being moved, as its search sees them:
// only v moves while it lasts, so each element's corners and the face
// opposite v (its normal for the dihedral terms, and the same face's in
// the order of smth_face for the ascent step) are taken once (take).
class FlatBall
{
public:
  explicit FlatBall(double tol) : tol_(tol) {}
  void take(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x);
  // The smallest and largest dihedral terms of the elements with v at pv;
  // false when one of them fails the volume test, has a smallest term not
  // above `above` or a largest above `cap` (low and high are then not those
  // of the whole ball). Only the verdict counts, so the elements that
  // refused the last positions are asked first: most trial positions fail
  // on one of them, and a trial then costs a few elements instead of the
  // ball's (which for a node joined to thousands of elements is most of the
  // phase). The others go two at a time, in the order of the ball.
  bool judge(const double *pv, double &low, double &high, double above, double cap);
  // The unit sum of the unit normals, toward v at pv, of the faces opposite
  // v in the elements whose smallest angle lies within flat_active_angle of
  // the smallest around; zero when they cancel.
  std::array<double, 3> ascent(const double *pv);

private:
  static constexpr std::size_t refusers_kept = 4;
  // Element i's verdict alone: the angles first (most refusals come from
  // them, and the volume test then need not be made: the verdict is the
  // same either way); `term` the dihedral term to ask first (see
  // qd_dh_within).
  bool passes(std::size_t i, const double *pv, double above, double cap, int &term, double &low, double &high)
  {
    FlatCorner &c = corners_[i];
    c.p[c.kv] = pv;
    double l = 0, h = 0;
    if (!molv3_qual_detail::qd_dh_within(c.p, c.kv, c.fixed, above, cap, l, h, term) ||
        !molv3_qual_detail::qd_volume_ok_with(c.p, c.box, pv, tol_))
      return false;
    low = std::min(low, l);
    high = std::max(high, h);
    return true;
  }
  // The refuser found (at the place `at` of the list) goes to its front.
  bool refuse(std::size_t at, std::size_t i, int term)
  {
    for (std::size_t k = std::min(at, refusers_kept - 1); k > 0; --k) {
      refused_[k] = refused_[k - 1];
      refused_term_[k] = refused_term_[k - 1];
    }
    refused_[0] = i;
    refused_term_[0] = term;
    return false;
  }
  // The smallest angle of element i with v at pv from its smallest
  // dihedral term t, and the unit normal of its face opposite v, toward v
  // (zero when degenerate).
  double element(std::size_t i, const double *pv, double t, double *nv) const;

  double tol_;
  std::vector<FlatCorner> corners_;
  std::array<std::size_t, refusers_kept> refused_{};
  // The dihedral term (index) that refused each, when known (else -1).
  std::array<int, refusers_kept> refused_term_{};
  std::size_t nrefused_ = 0;
  // Each element's smallest angle and normal for the ascent step.
  std::vector<std::pair<double, std::array<double, 3>>> seen_;
};

void FlatBall::take(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x)
{
  using namespace molv3_qual_detail;
  nrefused_ = 0;
  corners_.resize(static_cast<std::size_t>(last_elem - first_elem));
  for (std::size_t i = 0; i < corners_.size(); ++i) {
    FlatCorner &c = corners_[i];
    flat_corner(c, iniel + 4 * first_elem[i], v, x);
    const auto &f = smth_face[c.kv];
    const QdNormal fn = qd_normal(c.p[f[0]], c.p[f[1]], c.p[f[2]]);
    std::copy(fn.n, fn.n + 3, c.nv);
    c.len = std::sqrt(fn.len2);
    for (int d = 0; d < 3; ++d)
      c.unit[d] = c.len > 0.0 ? c.nv[d] / c.len : 0.0;
  }
}

bool FlatBall::judge(const double *pv, double &low, double &high, double above, double cap)
{
  low = 1e300;
  high = -1e300;
  for (std::size_t k = 0; k < nrefused_; ++k) {
    int term = refused_term_[k];
    if (!passes(refused_[k], pv, above, cap, term, low, high))
      return refuse(k, refused_[k], term);
  }
  // The others two at a time, in the order of the ball (the first of a
  // pair refused before the second, as one by one).
  const std::size_t *const refused_begin = refused_.data(), *const refused_end = refused_begin + nrefused_;
  bool holding = false;
  std::size_t held = 0;
  for (std::size_t i = 0; i < corners_.size(); ++i) {
    if (std::find(refused_begin, refused_end, i) != refused_end)
      continue;
    if (!holding) {
      held = i;
      holding = true;
      continue;
    }
    const FlatTwo two = flat_two(corners_[held], corners_[i], pv, tol_);
    for (int l = 0; l < 2; ++l) {
      if (!(two.low[l] > above && two.high[l] <= cap) || !two.volume_ok[l]) {
        nrefused_ = std::min(nrefused_ + 1, refusers_kept);
        return refuse(nrefused_ - 1, l == 0 ? held : i, -1);
      }
      low = std::min(low, two.low[l]);
      high = std::max(high, two.high[l]);
    }
    holding = false;
  }
  int term = -1;
  if (holding && !passes(held, pv, above, cap, term, low, high)) {
    nrefused_ = std::min(nrefused_ + 1, refusers_kept);
    return refuse(nrefused_ - 1, held, term);
  }
  return true;
}

double FlatBall::element(std::size_t i, const double *pv, double t, double *nv) const
{
  const FlatCorner &cr = corners_[i];
  const double c = t < 0.0 ? std::sqrt(-t) : -std::sqrt(t);
  const double *a = cr.p[smth_face[cr.kv][0]];
  const double len = cr.len;
  const double to_v = cr.nv[0] * (pv[0] - a[0]) + cr.nv[1] * (pv[1] - a[1]) + cr.nv[2] * (pv[2] - a[2]);
  // nv / len turned toward v: (-nv) / len is -(nv / len) to the bit.
  for (int d = 0; d < 3; ++d)
    nv[d] = len > 0.0 ? (to_v < 0.0 ? -cr.unit[d] : cr.unit[d]) : 0.0;
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

std::array<double, 3> FlatBall::ascent(const double *pv)
{
  using namespace molv3_qual_detail;
  std::array<double, 3> dir = {0, 0, 0};
  // Each element's angle and normal, worked out once for both passes.
  const std::size_t n = corners_.size();
  seen_.resize(n);
  double worst = 180.0;
  // The smallest terms two at a time.
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    FlatCorner &a = corners_[i], &b = corners_[i + 1];
    a.p[a.kv] = pv;
    b.p[b.kv] = pv;
    qd_two low, high;
    qd_two_low_high(qd_two_of(a.p, b.p), low, high);
    for (int l = 0; l < 2; ++l) {
      auto &[angle, nv] = seen_[i + static_cast<std::size_t>(l)];
      angle = element(i + static_cast<std::size_t>(l), pv, low[l], nv.data());
      worst = std::min(worst, angle);
    }
  }
  if (i < n) {
    FlatCorner &cr = corners_[i];
    cr.p[cr.kv] = pv;
    double q[6];
    qd_dh_terms_moving(cr.p, cr.kv, cr.fixed, q);
    auto &[angle, nv] = seen_[i];
    angle = element(i, pv, *std::min_element(q, q + 6), nv.data());
    worst = std::min(worst, angle);
  }
  for (const auto &[angle, nv] : seen_)
    if (angle <= worst + flat_active_angle)
      for (int d = 0; d < 3; ++d)
        dir[d] += nv[static_cast<std::size_t>(d)];
  const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  for (int d = 0; d < 3; ++d)
    dir[d] = len > 1e-12 ? dir[d] / len : 0.0;
  return dir;
}

// The search of one node: its ball, the cap of the largest terms, the
// ball's smallest term at the best place found (best_low) and that place,
// the place the pattern search goes on from (at), whether a place was
// found, whether the last round of the pattern search moved, and how many
// trial places that search has judged.
struct FlatSearch {
  FlatBall &ball;
  double high_cap, best_low;
  std::array<double, 3> best{}, at{};
  bool found = false, moved = false;
  int tries = 0;

  // A target place: taken when it passes and raises the ball's smallest
  // angle within the largest-angle cap.
  void try_target(const double *pv)
  {
    double low = 0, high = 0;
    if (!ball.judge(pv, low, high, best_low, high_cap))
      return;
    best_low = low;
    best = {pv[0], pv[1], pv[2]};
    found = true;
  }
  // A place of the pattern search: taken the same way, and it is searched
  // on from.
  bool try_at(const double *pv)
  {
    double low = 0, high = 0;
    ++tries;
    if (!ball.judge(pv, low, high, best_low, high_cap))
      return false;
    best_low = low;
    at = best = {pv[0], pv[1], pv[2]};
    found = moved = true;
    return true;
  }
};

// The pattern search from the best place found (or from p0, where the node
// is): steps along the axes, from a quarter of the shortest edge around
// (`shortest`) down to a hundredth of it.
void flat_pattern(FlatSearch &s, const double *p0, double shortest)
{
  double step = std::min(1e300, shortest);
  step *= 0.25;
  const double last_step = step / 25.0;
  s.at = s.found ? s.best : std::array<double, 3>{p0[0], p0[1], p0[2]};
  s.tries = 0;
  s.moved = false;
  while (s.tries < flat_search_steps && step > 0.0) {
    s.moved = false;
    for (int d = 0; d < 3 && s.tries < flat_search_steps; ++d)
      for (const double sgn : {1.0, -1.0}) {
        double pv[3] = {s.at[0], s.at[1], s.at[2]};
        pv[d] += sgn * step;
        s.try_at(pv);
      }
    // A node caught between the planes of two faces gains on neither
    // along one axis: a step along the sum of the unit normals (toward v)
    // of the faces opposite v in the elements whose smallest angle is
    // within flat_active_angle degrees of the ball's.
    if (!s.moved && s.tries < flat_search_steps) {
      const std::array<double, 3> dir = s.ball.ascent(s.at.data());
      for (const double f : {4.0, 2.0, 1.0}) {
        const double pv[3] = {s.at[0] + f * step * dir[0], s.at[1] + f * step * dir[1],
                              s.at[2] + f * step * dir[2]};
        if (s.try_at(pv))
          break;
      }
    }
    if (!s.moved && (step *= 0.5) < last_step)
      break;
  }
}

// The relocation of node v, whose elements are first_elem to last_elem:
// to the place that raises the smallest angle of its elements most (the
// targets of flat_targets at a few places along the way, then the pattern
// search), no largest angle growing past the cap. A ball whose smallest
// angle is below flat_rise_below (term rise_term) may let a largest angle
// rise, but not past flat_max_angle (term high_term). True when v moved.
bool flat_move(FlatBall &ball, INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel,
               double *x, double high_term, double rise_term, std::vector<std::array<double, 3>> &targets)
{
  constexpr double any_low = -std::numeric_limits<double>::infinity(),
                   any_high = std::numeric_limits<double>::infinity();
  ball.take(v, first_elem, last_elem, iniel, x);
  const double *p0 = x + 3 * v;
  double low0 = 0, high0 = 0;
  if (!ball.judge(p0, low0, high0, any_low, any_high))
    return false;
  FlatSearch s{ball, low0 < rise_term ? std::max(high0, high_term) : high0, low0};
  flat_targets(v, first_elem, last_elem, iniel, x, targets);
  for (const auto &t : targets)
    for (const double f : {1.0, 0.5, 0.25, 0.1}) {
      const double pv[3] = {p0[0] + f * (t[0] - p0[0]), p0[1] + f * (t[1] - p0[1]),
                            p0[2] + f * (t[2] - p0[2])};
      s.try_target(pv);
    }
  flat_pattern(s, p0, std::sqrt(smth_shortest2(first_elem, last_elem, iniel, x)));
  if (!s.found)
    return false;
  std::copy(s.best.begin(), s.best.end(), x + 3 * v);
  return true;
}

INT_ flat_relocate(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                   double tol, double A, int sweeps, const std::vector<INT_> *elems, const char *movable)
{
  using namespace molv3_qual_detail;
  const double lim = -qd_angle_term(A);
  const double flat_high_term = qd_angle_term(flat_max_angle),
               flat_rise_term = qd_angle_term(flat_rise_below);
  const INT_ first = std::max<INT_>(ielem_start, 1);
  FlatNodes nodes(first, nelem, nnode, nnodeb, iniel, elems, movable);
  // Over the whole grid, a node whose search moved it nowhere is searched
  // again only once a node of its elements has moved.
  SmthIdle idle;
  if (!elems)
    idle.fit(nnode);
  FlatBall ball(tol);
  std::vector<std::array<double, 3>> targets;
  INT_ moves = 0;
  for (int sweep = 0; sweep < sweeps && nodes.find(x, lim); ++sweep)
    for (const INT_ v : nodes.wanted()) {
      const INT_ *first_elem = nodes.ball_begin(v), *last_elem = nodes.ball_end(v);
      if (!elems) {
        if (idle.unchanged(v, first_elem, last_elem, iniel))
          continue;
        idle.searched(v);
      }
      if (!flat_move(ball, v, first_elem, last_elem, iniel, x, flat_high_term, flat_rise_term, targets))
        continue;
      ++moves;
      if (!elems)
        idle.moved(v);
    }
  return moves;
}

// Trial targets of the relocation of node v for the radius ratios of its
// elements (first_elem to last_elem): the centroid of the nodes around, and
// the mean of the apexes of the regular elements on the faces opposite v.
void round_targets(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x,
                   std::vector<std::array<double, 3>> &targets)
{
  targets.clear();
  std::array<double, 3> c = {0, 0, 0}, apex = {0, 0, 0};
  double count = 0, napex = 0;
  const double *p = x + 3 * v;
  smth_around(v, first_elem, last_elem, iniel, x, c, count,
              [&](const double *a, const double *b, const double *cc) {
                // The face's normal toward v (the faces of smth_face are ordered so).
                const molv3_qual_detail::QdNormal fn = molv3_qual_detail::qd_normal(a, b, cc);
                const double *nv = fn.n;
                const double len = std::sqrt(fn.len2);
                if (len <= 0.0)
                  return;
                const double edges = (smth_dist(a, b) + smth_dist(a, cc) + smth_dist(b, cc)) / 3.0;
                const double side = nv[0] * (p[0] - a[0]) + nv[1] * (p[1] - a[1]) + nv[2] * (p[2] - a[2]);
                const double h = (side < 0.0 ? -1.0 : 1.0) * smth_height * edges / len;
                for (int d = 0; d < 3; ++d)
                  apex[d] += (a[d] + b[d] + cc[d]) / 3.0 + h * nv[d];
                napex += 1;
              });
  if (count > 0)
    targets.push_back({c[0] / count, c[1] / count, c[2] / count});
  if (napex > 0)
    targets.push_back({apex[0] / napex, apex[1] / napex, apex[2] / napex});
}

// The elements around the node v being moved for the radius ratios of its
// elements, as its search sees them: each element's corners and the face
// opposite v taken once (only v moves meanwhile), the bounds of each
// element's terms, and the elements (by place in the ball) that refused the
// last trial places, asked first: a refused place counts by its verdict
// alone, the same whichever element is asked first, and most refused places
// fail on one of them (see FlatBall).
class RoundBall
{
public:
  // An element's smallest angle may fall, but not below floor_term's
  // angle (nor below its own when that is lower); its largest may grow, but
  // not past cap_term's (nor past its own when that is higher).
  RoundBall(double tol, double cap_term, double floor_term) : tol_(tol), cap_(cap_term), floor_(floor_term) {}
  void take(INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel, const double *x)
  {
    corners_.resize(static_cast<std::size_t>(last_elem - first_elem));
    for (std::size_t i = 0; i < corners_.size(); ++i)
      flat_corner(corners_[i], iniel + 4 * first_elem[i], v, x);
    lim_low_.clear();
    lim_high_.clear();
    nrefused_ = 0;
  }
  // The sum of the radius ratios of the elements with v at pv; false when
  // one of them fails the volume test or its bounds. The first judgement
  // after take sets the bounds from the elements as they are.
  bool judge(const double *pv, double &sum);

private:
  static constexpr std::size_t refusers_kept = 4;
  // Element i's verdict from its smallest and largest dihedral terms.
  bool within(std::size_t i, double low, double high, bool set)
  {
    if (set) {
      lim_low_.push_back(std::min(low, floor_));
      lim_high_.push_back(std::max(high, cap_));
      return true;
    }
    return !(low < lim_low_[i] || high > lim_high_[i]);
  }
  // Element i's verdict alone.
  bool passes(std::size_t i, const double *pv, bool set)
  {
    using namespace molv3_qual_detail;
    FlatCorner &c = corners_[i];
    c.p[c.kv] = pv;
    if (!qd_volume_ok_with(c.p, c.box, pv, tol_))
      return false;
    double q[6];
    qd_dh_terms_moving(c.p, c.kv, c.fixed, q);
    return within(i, *std::min_element(q, q + 6), qd_max_term(q), set);
  }
  // refused_[at] (at == nrefused_: a new one) goes to the front.
  bool refuse(std::size_t at, std::size_t i)
  {
    if (at == nrefused_)
      nrefused_ = std::min(nrefused_ + 1, refusers_kept);
    for (std::size_t k = std::min(at, refusers_kept - 1); k > 0; --k)
      refused_[k] = refused_[k - 1];
    refused_[0] = i;
    return false;
  }

  double tol_, cap_, floor_;
  std::vector<FlatCorner> corners_;
  // Per element: the lowest smallest and the highest largest dihedral term
  // it may take.
  std::vector<double> lim_low_, lim_high_;
  std::array<std::size_t, refusers_kept> refused_{};
  std::size_t nrefused_ = 0;
};

bool RoundBall::judge(const double *pv, double &sum)
{
  using namespace molv3_qual_detail;
  const bool set = lim_low_.empty();
  sum = 0.0;
  if (!set)
    for (std::size_t k = 0; k < nrefused_; ++k)
      if (!passes(refused_[k], pv, set))
        return refuse(k, refused_[k]);
  // Then all, two at a time, in the order of the ball; the radius ratios
  // are added in that order.
  const std::size_t n = corners_.size();
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    const FlatTwo two = flat_two(corners_[i], corners_[i + 1], pv, tol_);
    const qd_two rr = qd_two_radius_ratio(two.t, two.v6);
    for (int l = 0; l < 2; ++l) {
      if (!two.volume_ok[l] || !within(i + static_cast<std::size_t>(l), two.low[l], two.high[l], set))
        return refuse(nrefused_, i + static_cast<std::size_t>(l));
      sum += rr[l];
    }
  }
  if (i < n) {
    if (!passes(i, pv, set))
      return refuse(nrefused_, i);
    sum += qd_radius_ratio(corners_[i].p);
  }
  return true;
}

// The search of one node for the radius ratios: the sum at the best place
// found and that place, whether one was found, whether the last round of
// the pattern search moved, and how many trial places were judged.
struct RoundSearch {
  RoundBall &ball;
  double best_sum;
  std::array<double, 3> at;
  bool found = false, moved = false;
  int tries = 0;

  // A trial place: taken when it passes and raises the sum.
  bool try_at(const double *pv)
  {
    double sum = 0;
    ++tries;
    if (!ball.judge(pv, sum) || !(sum > best_sum))
      return false;
    best_sum = sum;
    at = {pv[0], pv[1], pv[2]};
    found = moved = true;
    return true;
  }
};

// The relocation of node v, whose elements are first_elem to last_elem, for
// their radius ratios: the targets of round_targets at a few places along
// the way, then a pattern search from the best place found, along the axes,
// from a tenth of the shortest edge around (the root of the smallest
// square: the root keeps their order). True when v moved.
bool round_move(RoundBall &ball, INT_ v, const INT_ *first_elem, const INT_ *last_elem, const INT_ *iniel,
                double *x, std::vector<std::array<double, 3>> &targets)
{
  ball.take(v, first_elem, last_elem, iniel, x);
  const double *p0 = x + 3 * v;
  double sum0 = 0;
  if (!ball.judge(p0, sum0))
    return false;
  round_targets(v, first_elem, last_elem, iniel, x, targets);
  RoundSearch s{ball, sum0, {p0[0], p0[1], p0[2]}};
  for (const auto &t : targets)
    for (const double f : {1.0, 0.5, 0.25}) {
      const double pv[3] = {p0[0] + f * (t[0] - p0[0]), p0[1] + f * (t[1] - p0[1]),
                            p0[2] + f * (t[2] - p0[2])};
      s.try_at(pv);
    }
  double step = std::min(1e300, std::sqrt(smth_shortest2(first_elem, last_elem, iniel, x)));
  step *= 0.1;
  const double last_step = step / 8.0;
  while (s.tries < round_search_steps && step >= last_step) {
    s.moved = false;
    for (int d = 0; d < 3 && s.tries < round_search_steps; ++d)
      for (const double sgn : {1.0, -1.0}) {
        double pv[3] = {s.at[0], s.at[1], s.at[2]};
        pv[d] += sgn * step;
        if (s.try_at(pv))
          break;
      }
    if (!s.moved)
      step *= 0.5;
  }
  if (!s.found)
    return false;
  std::copy(s.at.begin(), s.at.end(), x + 3 * v);
  return true;
}

} // namespace

INT_ molv3_qflat(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                 double tol, double A, int sweeps)
{
  return flat_relocate(ielem_start, nnodeb, nelem, nnode, iniel, x, tol, A, sweeps, nullptr, nullptr);
}

INT_ molv3_qflat_near(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                      double tol, double A, int sweeps, const std::vector<INT_> &elems, const char *movable)
{
  return flat_relocate(ielem_start, nnodeb, nelem, nnode, iniel, x, tol, A, sweeps, &elems, movable);
}

INT_ molv3_qround(INT_ ielem_start, INT_ nnodeb, INT_ nelem, INT_ nnode, const INT_ *iniel, double *x,
                  double tol, double A, double floor_angle, const char *want, int sweeps)
{
  using namespace molv3_qual_detail;
  const INT_ first = std::max<INT_>(ielem_start, 1);
  const std::vector<char> fixed = smth_frozen_nodes(first, nelem, nnode, iniel);
  std::vector<INT_> start, ball;
  wanted_balls(
      nnode, iniel, want,
      [&](auto &&f) {
        for (INT_ e = first; e <= nelem; ++e)
          f(e);
      },
      start, ball);
  RoundBall around(tol, qd_angle_term(A), qd_angle_term(floor_angle));
  std::vector<std::array<double, 3>> targets;
  SmthIdle idle;
  idle.fit(nnode);
  INT_ moves = 0;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    INT_ moved_now = 0;
    for (INT_ v = nnodeb + 1; v <= nnode; ++v) {
      if (!want[v] || fixed[v] || start[v] == start[v + 1])
        continue;
      const INT_ *first_elem = ball.data() + start[v], *last_elem = ball.data() + start[v + 1];
      if (idle.unchanged(v, first_elem, last_elem, iniel))
        continue;
      idle.searched(v);
      if (!round_move(around, v, first_elem, last_elem, iniel, x, targets))
        continue;
      ++moved_now;
      idle.moved(v);
    }
    moves += moved_now;
    if (moved_now == 0)
      break;
  }
  return moves;
}
