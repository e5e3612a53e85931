// Local reconnection of a surface triangulation by diagonal swaps.
//
// Two trias Y = (a, b, c) and O sharing the edge b-c form a quadrilateral
// a, b, d, c; the swap replaces b-c by a-d, giving (a, b, d) and (d, c, a).
// A swap must keep the uv triangulation valid (when asked), must not fold
// the surface (the new trias' normals within the dihedral limit), and must
// improve the worse corner of the pair by the chosen criterion. In
// curvature mode the normals of the four trias around the quadrilateral
// also decide: a swap may be made to follow the curvature of the surface
// even without a gain in quality, and a quality swap across the curvature
// may be vetoed. Angles are compared through cosines and cotangents only.
//
// Work per pass: a bit queue of the edges still to test per tria; after the
// first sweep only edges next to a swap are tested again. A bit set of the
// trias that may hold queued edges leads each sweep from one to the next in
// ascending order, so that a sweep that finds a handful of them costs a
// word per 64 trias rather than a look at every tria.
//
// The generation loop calls this after every pass on all its unsatisfied
// trias, and many of them lie where nothing has changed since the last
// call: trias whose sides are a little too long for the spacing but that
// no front reaches any more (on a face whose spacing varies fast, such as
// a wing's rounded trailing edge, they make up most of the unsatisfied
// trias late in the loop). Their sides were refused before and would be
// refused again; the loop's memo (MOLV4_Rec_Memo) skips exactly those.
#include "molv4_gg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace
{

using Vec = std::array<double, 3>;

Vec sub(const double *p, const double *q)
{
  return {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
}
Vec cross(const Vec &u, const Vec &v)
{
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double dot(const Vec &u, const Vec &v)
{
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}
double norm2(const Vec &u)
{
  return dot(u, u);
}

// Everything one call needs while testing and swapping.
struct Rec {
  INT_ first_queue; // edges are queued again only towards trias from here on
  double L;         // dihedral limit (cosine)
  double cot_limit; // cotangent of the largest angle curvature may decide
  bool uv_check, curvature;
  double dwrec, tol;
  INT_ *nbr, *tria, *mark, *queue;
  const double *uv, *xyz;
  // The face closing all round a point, the node spacing and its factor:
  // no swap makes a side over a third of a short turn about the point.
  const MOLV4_Apx_Struct *apx = nullptr;
  const double *spacing = nullptr;
  double turn_reach = 0.0;
  INT_ swaps = 0, on = 0, off = 0;
  INT_ lowest = 0; // lowest tria a swap rewrote (0: none)
  // Trias first..last that may hold queued edges, one bit each.
  INT_ first = 1, last = 0;
  std::vector<std::uint64_t> pending;

  void set_pending(INT_ t)
  {
    if (t >= first && t <= last)
      pending[std::size_t(t - first) >> 6] |= std::uint64_t{1} << (std::size_t(t - first) & 63);
  }
  void clear_pending(INT_ t)
  {
    pending[std::size_t(t - first) >> 6] &= ~(std::uint64_t{1} << (std::size_t(t - first) & 63));
  }
  // The first tria from t on that may hold queued edges; last + 1 when none.
  INT_ next_pending(INT_ t) const
  {
    if (t > last)
      return last + 1;
    std::size_t i = std::size_t(t - first), w = i >> 6;
    std::uint64_t bits = pending[w] & (~std::uint64_t{0} << (i & 63));
    while (bits == 0) {
      if (++w >= pending.size())
        return last + 1;
      bits = pending[w];
    }
    return first + INT_(w << 6) + INT_(std::countr_zero(bits));
  }

  const double *X(INT_ n) const { return xyz + 3 * n; }
  Vec normal(INT_ p, INT_ q, INT_ r) const { return cross(sub(X(q), X(p)), sub(X(r), X(p))); }

  // Smallest and largest corner cosine and smallest corner cotangent of the
  // tria (p, q, r) in xyz.
  void corners(INT_ p, INT_ q, INT_ r, double &cmin, double &cmax, double &cotmin) const
  {
    const INT_ n[3] = {p, q, r};
    for (int i = 0; i < 3; ++i) {
      const Vec u = sub(X(n[(i + 1) % 3]), X(n[i])), v = sub(X(n[(i + 2) % 3]), X(n[i]));
      const double uv_dot = dot(u, v), len = std::sqrt(norm2(u) * norm2(v));
      const double c = len > 0 ? uv_dot / len : 1.0;
      const double s = std::sqrt(norm2(cross(u, v)));
      cmin = std::min(cmin, c);
      cmax = std::max(cmax, c);
      cotmin = std::min(cotmin, s > 0 ? uv_dot / s : (uv_dot >= 0 ? HUGE_VAL : -HUGE_VAL));
    }
  }

  double uv_area2(INT_ p, INT_ q, INT_ r) const
  {
    const double *P = uv + 2 * p, *Q = uv + 2 * q, *R = uv + 2 * r;
    return (Q[0] - P[0]) * (R[1] - P[1]) - (Q[1] - P[1]) * (R[0] - P[0]);
  }

  // Side of tria t between nodes p and q (either order), -1 when none.
  int side(INT_ t, INT_ p, INT_ q) const
  {
    for (int k = 0; k < 3; ++k) {
      const INT_ u = tria[3 * t + (k + 1) % 3], v = tria[3 * t + (k + 2) % 3];
      if ((u == p && v == q) || (u == q && v == p))
        return k;
    }
    return -1;
  }

  // Whether a swap to side a-d could double a side of the surface: some
  // tria about node a (its fan walked through the neighbours from tria t)
  // holds d, or holds a node at a's very position (the two ends of a
  // collapsed edge, as at a pole, whose fans the walk cannot join). Only a
  // swap without the uv check can come to that; a triangulation valid in
  // uv never offers it.
  bool joined(INT_ a, INT_ d, INT_ t) const
  {
    auto same = [&](INT_ n) {
      return n == d || (X(n)[0] == X(a)[0] && X(n)[1] == X(a)[1] && X(n)[2] == X(a)[2]);
    };
    for (int dir = 1; dir <= 2; ++dir) {
      INT_ m = t;
      for (int steps = 0; m > 0 && steps < 1000; ++steps) {
        int i = 0;
        while (i < 3 && tria[3 * m + i] != a)
          ++i;
        if (i == 3)
          break;
        if (same(tria[3 * m + (i + 1) % 3]) || same(tria[3 * m + (i + 2) % 3]))
          return true;
        m = nbr[3 * m + (i + dir) % 3];
        if (m == t)
          return false;
      }
    }
    return false;
  }

  bool test(INT_ Y, int k, INT_ criterion);

  // test() through the memo: a side refused since the last change of
  // either tria is refused again without a look; a refusal or a swap is
  // recorded.
  MOLV4_Rec_Memo *memo = nullptr;
  bool test_remembered(INT_ Y, int k, INT_ O, INT_ criterion)
  {
    if (!memo)
      return test(Y, k, criterion);
    INT_ &refused = memo->refused[6 * std::size_t(Y) + (criterion == 1 ? 0 : 3) + std::size_t(k)];
    if (refused != 0 && refused >= std::max(memo->changed[Y], memo->changed[O])) {
      ++memo->skipped;
      return false;
    }
    if (test(Y, k, criterion)) {
      memo->begin();
      memo->touch(Y, nbr);
      memo->touch(O, nbr);
      return true;
    }
    refused = memo->clock;
    return false;
  }
};

// Outer dihedral measures of a configuration: per outer side s the dot
// product g_s of the quad tria's normal and the outer tria's normal, and the
// sum S of their signed squared cosines.
double outer_measure(const Vec t[4], const Vec m[4], double g[4])
{
  double S = 0.0;
  for (int s = 0; s < 4; ++s) {
    g[s] = dot(t[s], m[s]);
    const double den = norm2(t[s]) * norm2(m[s]);
    S += den > 0 ? g[s] * std::fabs(g[s]) / den : 0.0;
  }
  return S;
}

bool Rec::test(INT_ Y, int k, INT_ criterion)
{
  const INT_ O = nbr[3 * Y + k];
  const INT_ a = tria[3 * Y + k], b = tria[3 * Y + (k + 1) % 3], c = tria[3 * Y + (k + 2) % 3];
  int ob = -1, oc = -1, od = -1; // positions of b, c, d in O
  for (int i = 0; i < 3; ++i) {
    const INT_ n = tria[3 * O + i];
    if (n == b)
      ob = i;
    else if (n == c)
      oc = i;
    else
      od = i;
  }
  if (ob < 0 || oc < 0 || od < 0)
    return false;
  const INT_ d = tria[3 * O + od];
  if (d == a)
    return false;
  // Outer neighbours: a-b and c-a of Y, b-d and d-c of O.
  const INT_ n_ab = nbr[3 * Y + (k + 2) % 3], n_ca = nbr[3 * Y + (k + 1) % 3];
  const INT_ n_bd = nbr[3 * O + oc], n_dc = nbr[3 * O + ob];

  // 1. A node with three trias around it.
  if ((n_ab > 0 && n_ab == n_bd) || (n_ca > 0 && n_ca == n_dc))
    return false;

  if (!uv_check && (joined(a, d, Y) || joined(d, a, O)))
    return false;

  // The new side running over a third of a short turn about a point where
  // the face closes: across the seam its chord is short, round the turn it
  // joins two trias on the far side of the point. It takes the face's own
  // parameters of both ends, so it is asked last, of a swap otherwise made
  // (or counted as refused).
  auto wide = [&] { return molv4_apx_wide_edge(apx, uv, spacing, turn_reach, a, d); };

  // 2. Validity in uv.
  if (uv_check) {
    double umin = HUGE_VAL, umax = -HUGE_VAL, vmin = HUGE_VAL, vmax = -HUGE_VAL;
    for (INT_ n : {a, b, c, d}) {
      umin = std::min(umin, uv[2 * n]), umax = std::max(umax, uv[2 * n]);
      vmin = std::min(vmin, uv[2 * n + 1]), vmax = std::max(vmax, uv[2 * n + 1]);
    }
    const double e = std::max(umax - umin, vmax - vmin), lim = tol * e * e;
    if (uv_area2(a, b, d) <= lim || uv_area2(d, c, a) <= lim)
      return false;
  }

  // 3. No fold between the new trias nor between the present ones.
  const Vec nY = normal(a, b, c), nO = normal(c, b, d);
  const Vec nY2 = normal(a, b, d), nO2 = normal(d, c, a);
  if (dot(nY2, nO2) <= 0 || dot(nY, nO) <= 0)
    return false;

  // 4. Dihedral angle of the new pair.
  const double den = std::sqrt(norm2(nY2) * norm2(nO2));
  const bool quality_allowed = den > 0 && dot(nY2, nO2) / den > L;
  if (!quality_allowed && !curvature)
    return false;

  // 5. Quality.
  double cmin0 = HUGE_VAL, cmax0 = -HUGE_VAL, cot0 = HUGE_VAL;
  double cmin1 = HUGE_VAL, cmax1 = -HUGE_VAL, cot1 = HUGE_VAL;
  corners(a, b, c, cmin0, cmax0, cot0);
  corners(c, b, d, cmin0, cmax0, cot0);
  corners(a, b, d, cmin1, cmax1, cot1);
  corners(d, c, a, cmin1, cmax1, cot1);
  const double gain = criterion == 1 ? cmax0 - cmax1 : cmin1 - cmin0;
  const bool improves = quality_allowed && gain >= 0.001;
  const bool within = cot1 >= cot_limit; // no new angle above the curvature limit

  bool do_swap = false, wide_asked = false;
  if (!curvature) {
    do_swap = improves;
  } else if (improves && !within) {
    do_swap = true;
  } else if (!improves && !within) {
    return false;
  } else {
    const bool outer = n_ab > 0 && n_bd > 0 && n_dc > 0 && n_ca > 0;
    if (!outer) {
      if (!improves)
        return false;
      do_swap = true;
    } else {
      // 8. Curvature measures over the outer sides a-b, b-d, d-c, c-a.
      auto outer_normal = [&](INT_ t) { return normal(tria[3 * t], tria[3 * t + 1], tria[3 * t + 2]); };
      const Vec m[4] = {outer_normal(n_ab), outer_normal(n_bd), outer_normal(n_dc), outer_normal(n_ca)};
      const Vec present[4] = {nY, nO, nO, nY};
      const Vec next[4] = {nY2, nY2, nO2, nO2};
      double kappa = 0.0;
      for (int s = 0; s < 4; ++s)
        kappa += dot(next[s], m[s]) - dot(present[s], m[s]);
      const double LL = L * std::fabs(L);
      if (!improves) {
        if (kappa < dwrec)
          return false;
        double g[4];
        const double S = outer_measure(next, m, g);
        const bool each = g[0] > LL && g[1] > LL && g[2] > LL && g[3] > LL;
        if (!(S > L || each) || wide())
          return false;
        ++on;
        do_swap = true;
        wide_asked = true;
      } else if (kappa > -dwrec) {
        do_swap = true;
      } else {
        double g[4];
        const double S = outer_measure(present, m, g);
        const bool folded = g[0] <= LL || g[1] <= LL || g[2] <= LL || g[3] <= LL;
        if (S <= L && folded) {
          do_swap = true;
        } else {
          if (!wide())
            ++off;
          return false;
        }
      }
    }
  }
  if (!do_swap || (!wide_asked && wide()))
    return false;

  // Swap: Y = (a, b, d), O = (d, c, a).
  tria[3 * Y] = a, tria[3 * Y + 1] = b, tria[3 * Y + 2] = d;
  nbr[3 * Y] = n_bd, nbr[3 * Y + 1] = O, nbr[3 * Y + 2] = n_ab;
  tria[3 * O] = d, tria[3 * O + 1] = c, tria[3 * O + 2] = a;
  nbr[3 * O] = n_ca, nbr[3 * O + 1] = Y, nbr[3 * O + 2] = n_dc;
  if (n_bd > 0) {
    const int s = side(n_bd, b, d);
    if (s >= 0)
      nbr[3 * n_bd + s] = Y;
  }
  if (n_ca > 0) {
    const int s = side(n_ca, c, a);
    if (s >= 0)
      nbr[3 * n_ca + s] = O;
  }
  mark[Y] = 1, mark[O] = 1;
  lowest = std::min(lowest > 0 ? lowest : Y, std::min(Y, O));
  for (INT_ t : {Y, O}) {
    for (int s : {0, 2})
      if (nbr[3 * t + s] >= first_queue)
        queue[t] |= 1 << s;
    set_pending(t);
  }
  ++swaps;
  return true;
}

} // namespace

void MOLV4_Rec_Memo::fit(INT_ n)
{
  if (!on)
    return;
  const std::size_t rows = std::size_t(std::max<INT_>(n, 0)) + 1;
  try {
    if (changed.size() < rows) {
      changed.resize(rows, 0);
      refused.resize(6 * rows, 0);
    }
  } catch (const std::bad_alloc &) {
    on = false;
    return;
  }
  // Far from overflow, everything is forgotten: nothing is skipped until
  // tested again.
  if (clock >= (INT_(1) << 30)) {
    std::fill(changed.begin(), changed.end(), 0);
    std::fill(refused.begin(), refused.end(), 0);
    clock = 1;
  }
}

void MOLV4_Rec_Memo::touch(INT_ t, const INT_ *nbr)
{
  const INT_ rows = INT_(changed.size());
  if (!on || t < 1 || t >= rows)
    return;
  changed[t] = clock;
  for (int k = 0; k < 3; ++k) {
    const INT_ m = nbr[3 * t + k];
    if (m >= 1 && m < rows)
      changed[m] = clock;
  }
}

void MOLV4_Rec_Memo::exchange(INT_ i, INT_ j)
{
  if (!on)
    return;
  std::swap(changed[i], changed[j]);
  std::swap_ranges(refused.begin() + 6 * i, refused.begin() + 6 * i + 6, refused.begin() + 6 * j);
}

void molv4_rec(INT_ First_Tria, INT_ Message_Flag, INT_ Dihedral_Mode, INT_ UV_Check, INT_ Curvature_Mode,
               INT_ Criterion_Flag, double angdd, double angrbfmxd4, double dwrec, double Tolerance,
               INT_ Number_of_Trias, INT_ Criterion_Passes, INT_ /*Node_Limit1*/, INT_ /*Node_Limit2*/,
               double /*Extra_Angle*/, INT_ *Tria_Neighbors, INT_ *Tria_Connectivity, INT_ *Tria_Mark,
               INT_ *Tria_Edge_Queue, const double *Node_UV, const double *Node_XYZ,
               const double *Node_Spacing, MOLV4_Rec_Memo *Memo, INT_ *Lowest_Swapped,
               const MOLV4_Apx_Struct *Apx, double Turn_Reach)
{
  if (Lowest_Swapped)
    *Lowest_Swapped = 0;
  if (Criterion_Flag == 0)
    return;
  if (Memo && Memo->on) {
    // The counts of message flag 2 include every refusal; a memo too small
    // for the grid is a caller's mistake. Either way the memo stops here,
    // as it would miss this call's swaps.
    if (Message_Flag == 2 || Memo->changed.size() <= std::size_t(std::max<INT_>(Number_of_Trias, 0)))
      Memo->on = false;
    const double settings[7] = {
        double(Dihedral_Mode), double(UV_Check), double(Curvature_Mode), angdd, angrbfmxd4, dwrec, Tolerance};
    if (!std::equal(settings, settings + 7, Memo->settings)) {
      std::copy(settings, settings + 7, Memo->settings);
      std::fill(Memo->refused.begin(), Memo->refused.end(), 0);
    }
  }
  constexpr double deg = M_PI / 180.0;
  Rec r{};
  r.first_queue = First_Tria >= 3 ? First_Tria - 1 : 1;
  r.L = Dihedral_Mode == 1 ? -std::cos(angdd * deg) : 0.0;
  r.cot_limit = std::cos(angrbfmxd4 * deg) / std::sin(angrbfmxd4 * deg);
  r.uv_check = UV_Check == 1;
  r.curvature = Curvature_Mode == 1;
  r.dwrec = dwrec;
  r.tol = Tolerance;
  r.nbr = Tria_Neighbors, r.tria = Tria_Connectivity, r.mark = Tria_Mark, r.queue = Tria_Edge_Queue;
  r.uv = Node_UV, r.xyz = Node_XYZ;
  r.memo = Memo && Memo->on ? Memo : nullptr;
  r.apx = Apx, r.spacing = Node_Spacing, r.turn_reach = Turn_Reach;

  const INT_ first = std::max(First_Tria, INT_{1});
  r.first = first, r.last = Number_of_Trias;
  if (Number_of_Trias >= first)
    r.pending.assign((std::size_t(Number_of_Trias - first) >> 6) + 1, 0);
  const INT_ passes = std::min(Criterion_Passes, Criterion_Flag);
  for (INT_ p = 1; p <= passes; ++p) {
    const INT_ criterion = p < passes ? p : Criterion_Flag;
    if (Message_Flag == 2)
      ug_message(criterion == 1 ? "Reconnecting boundary faces to maximize minimum face angle"
                                : "Reconnecting boundary faces to minimize maximum face angle");
    for (INT_ t = first; t <= Number_of_Trias; ++t) {
      Tria_Edge_Queue[t] = 0;
      if (Tria_Mark[t] > 0)
        for (int k = 0; k < 3; ++k)
          if (Tria_Neighbors[3 * t + k] > 0)
            Tria_Edge_Queue[t] |= 1 << k;
      if (Tria_Edge_Queue[t] != 0)
        r.set_pending(t);
    }
    INT_ sweeps = 0;
    bool swapped = true;
    while (swapped && sweeps < Number_of_Trias) {
      swapped = false;
      ++sweeps;
      // Every tria with queued edges is pending: a swap queues edges of its
      // two trias only, and marks them pending.
      for (INT_ Y = r.next_pending(first); Y <= Number_of_Trias; Y = r.next_pending(Y + 1)) {
        if (Tria_Mark[Y] <= 0 || Tria_Edge_Queue[Y] == 0) {
          r.clear_pending(Y);
          continue;
        }
        for (int k = 0; k < 3; ++k) {
          if (!(Tria_Edge_Queue[Y] & (1 << k)))
            continue;
          Tria_Edge_Queue[Y] &= ~(1 << k);
          const INT_ O = Tria_Neighbors[3 * Y + k];
          if (O <= 0)
            continue;
          if (O >= first && O <= Number_of_Trias)
            for (int j = 0; j < 3; ++j)
              if (Tria_Neighbors[3 * O + j] == Y)
                Tria_Edge_Queue[O] &= ~(1 << j);
          if (r.test_remembered(Y, k, O, criterion)) {
            swapped = true;
            break;
          }
        }
        if (Tria_Edge_Queue[Y] == 0)
          r.clear_pending(Y);
      }
    }
    if (Message_Flag == 2) {
      ug_message(ug_sprintf("Iterations = %i   Total bFaces reconnected = %i", sweeps, r.swaps));
      if (r.curvature)
        ug_message(ug_sprintf("Curvature reconnections (on/off) = %i/%i", r.on, r.off));
    }
  }
  if (Lowest_Swapped)
    *Lowest_Swapped = r.lowest;
}
