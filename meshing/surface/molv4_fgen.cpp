// Field-point generation directly on the surface: pass after pass the front
// between satisfied and unsatisfied trias advances by one layer of new
// points (placed on the approximate surface, checked against each other,
// inserted in uv), and the grid is reconnected in uv and on the surface.
// The active trias are kept as one contiguous tail of the tria list, so
// every pass works only on that tail. The surface reconnection remembers
// the sides it refused (MOLV4_Rec_Memo): the loop tells it of every change
// of a tria (insertions, swaps in uv, the tail's renumbering), so that the
// many unsatisfied trias no front reaches any more are not tested again
// pass after pass. Pairs that the uv swaps turn over and the surface swaps
// turn back are settled (Settled_Pairs) rather than turned round again in
// every pass.

#include "molv4.h"
#include "molv4_gg.h"
#include "rec2.h"
#include "ru3.h"
#include "ug2.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace
{
// Candidates listed by their tria (List; Index[t] .. Index[t + 1] - 1 for
// tria t), as ug_iaib gives them, but with Index filled only from First to
// Last + 1: every candidate lies in an active tria, at or above First, so
// the work follows the active tail, not the whole grid.
void tria_cand_index(INT_ Number_of_Candidates, INT_ First, INT_ Last, const INT_ *Cand_Tria, INT_ *List,
                     INT_ *Index)
{
  const INT_ first = std::max<INT_>(First, 1);
  for (INT_ k = 1; k <= Number_of_Candidates; ++k)
    if (Cand_Tria[k] > 0 && Cand_Tria[k] < first) {
      ug_iaib(Number_of_Candidates, Last, Cand_Tria, List, Index);
      return;
    }
  if (Last < first)
    return;
  std::fill(Index + first, Index + Last + 2, 0);
  for (INT_ k = 1; k <= Number_of_Candidates; ++k)
    if (Cand_Tria[k] > 0)
      ++Index[Cand_Tria[k]];
  INT_ position = 1;
  for (INT_ t = first; t <= Last + 1; ++t) {
    const INT_ count = Index[t];
    Index[t] = position;
    position += count;
  }
  for (INT_ k = 1; k <= Number_of_Candidates; ++k)
    if (Cand_Tria[k] > 0)
      List[Index[Cand_Tria[k]]++] = k;
  for (INT_ t = Last + 1; t > first; --t)
    Index[t] = Index[t - 1];
  Index[first] = 1;
}
// Pairs of trias that the swaps in uv turn over and the surface swaps turn
// back. On a face whose uv plane is stretched (a lofted wing: one chord
// against several spans), the best diagonal in uv and the best one on the
// surface differ for many pairs of unsatisfied trias, and each
// reconnection of the generation loop would swap such a pair in uv and
// back on the surface, pass after pass, without end: every turn costs the
// swaps themselves and the surface tests of all sides around them. A tria
// that ends a reconnection holding a triangle that a swap in uv had
// removed (the surface swap turned it back) is settled: the uv swaps no
// longer start from it while it holds that triangle. Each tria keeps its
// nodes, sorted, when it settled; a tria whose row changes (an insertion,
// another swap) is no longer settled.
struct Settled_Pairs {
  bool on = true;
  std::vector<INT_> nodes;                  // 3 per tria: sorted nodes when settled, 0 0 0 when not
  std::vector<INT_> rows;                   // rows of the tail before the uv swaps
  std::vector<std::array<INT_, 3>> removed; // triangles the uv swaps removed, sorted

  static void sorted(const INT_ *row, INT_ out[3])
  {
    out[0] = row[0], out[1] = row[1], out[2] = row[2];
    if (out[0] > out[1])
      std::swap(out[0], out[1]);
    if (out[1] > out[2])
      std::swap(out[1], out[2]);
    if (out[0] > out[1])
      std::swap(out[0], out[1]);
  }
  void fit(INT_ n)
  {
    if (!on)
      return;
    try {
      if (nodes.size() < 3 * (std::size_t(n) + 1))
        nodes.resize(3 * (std::size_t(n) + 1), 0);
    } catch (const std::bad_alloc &) {
      on = false;
    }
  }
  void exchange(INT_ i, INT_ j)
  {
    if (on)
      std::swap_ranges(nodes.begin() + 3 * i, nodes.begin() + 3 * i + 3, nodes.begin() + 3 * j);
  }
  bool holds(INT_ t, const INT_ *tria) const
  {
    INT_ s[3];
    sorted(tria + 3 * t, s);
    return s[0] != 0 && s[0] == nodes[3 * t] && s[1] == nodes[3 * t + 1] && s[2] == nodes[3 * t + 2];
  }
  // The uv swaps start from the active trias of the tail that are not
  // settled (Flags), and the tail's rows are kept to compare with.
  void before(INT_ First, INT_ n, const INT_ *tria, const INT_ *active, std::vector<INT_> &flags)
  {
    fit(n);
    if (!on)
      return;
    try {
      flags.resize(std::size_t(n) + 1, 0);
      rows.assign(tria + 3 * First, tria + 3 * (n + 1));
    } catch (const std::bad_alloc &) {
      on = false;
      return;
    }
    for (INT_ t = First; t <= n; ++t)
      flags[t] = active[t] > 0 && !holds(t, tria) ? active[t] : 0;
  }
  // After both reconnections: the trias swapped in uv (Swapped) that hold
  // again a triangle one of them held before are settled; the others are
  // not.
  void after(INT_ First, INT_ n, const INT_ *tria, const INT_ *swapped)
  {
    if (!on)
      return;
    removed.clear();
    try {
      for (INT_ t = First; t <= n; ++t)
        if (swapped[t] == 1) {
          std::array<INT_, 3> s;
          sorted(rows.data() + 3 * (t - First), s.data());
          removed.push_back(s);
        }
    } catch (const std::bad_alloc &) {
      on = false;
      return;
    }
    std::sort(removed.begin(), removed.end());
    for (INT_ t = First; t <= n; ++t) {
      if (swapped[t] != 1)
        continue;
      std::array<INT_, 3> s;
      sorted(tria + 3 * t, s.data());
      const bool back = std::binary_search(removed.begin(), removed.end(), s);
      for (int k = 0; k < 3; ++k)
        nodes[3 * t + k] = back ? s[k] : 0;
    }
  }
};

// The exchanges of rows that ug2_reorder0 makes with the same arguments,
// made beforehand on the rows of the memos and of the settled pairs; the
// trias that the refusals of front trias name are renumbered alike. Map:
// work, Number_of_Trias + 1 entries.
void exchange_like_reorder0(INT_ First_Tria, INT_ Number_of_Trias, const INT_ *Tria_Flag, double Min_Fraction,
                            MOLV4_Rec_Memo &memo, Settled_Pairs &settled, MOLV4_Front_Memo &front,
                            std::vector<INT_> &map)
{
  if (!memo.on && !settled.on && !front.on)
    return;
  const INT_ n = Number_of_Trias;
  try {
    map.resize(std::size_t(n) + 1);
  } catch (const std::bad_alloc &) {
    // Without the exchanges the memos would name the wrong trias.
    memo.on = settled.on = front.on = false;
    return;
  }
  INT_ f = 0, after = 0;
  if (!ug2_reorder0_pairs(First_Tria, n, Tria_Flag, Min_Fraction, map.data(), &f, &after))
    return;
  memo.fit(n);
  settled.fit(n);
  front.fit(n);
  for (INT_ j = f; j <= n; ++j)
    if (const INT_ k = map[j]; k > j) {
      memo.exchange(j, k);
      settled.exchange(j, k);
      if (front.on)
        std::swap(front.refusal[j], front.refusal[k]);
    }
  if (front.on)
    for (INT_ t = 1; t <= n; ++t)
      for (INT_ &c : front.refusal[t].found)
        if (c >= f && c <= n)
          c = map[c];
}

// The face's mean length per unit of uv: the square root of the ratio of
// the approximate surface's area in space to its area in uv (0 when either
// vanishes).
double uv_length(const MOLV4_Apx_Struct *Apx)
{
  if (!Apx || !Apx->Node_UV || !Apx->Node_XYZ)
    return 0.0;
  double area = 0.0, uv_area = 0.0;
  for (INT_ f = 1; f <= Apx->Number_of_Faces; ++f) {
    const INT_ *c = Apx->Face_Connectivity + 3 * f;
    const double *x0 = Apx->Node_XYZ + 3 * c[0], *x1 = Apx->Node_XYZ + 3 * c[1],
                 *x2 = Apx->Node_XYZ + 3 * c[2];
    const double u[3] = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]},
                 v[3] = {x2[0] - x0[0], x2[1] - x0[1], x2[2] - x0[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double *p0 = Apx->Node_UV + 2 * c[0], *p1 = Apx->Node_UV + 2 * c[1], *p2 = Apx->Node_UV + 2 * c[2];
    uv_area += 0.5 * std::fabs((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]));
  }
  return area > 0.0 && uv_area > 0.0 ? std::sqrt(area / uv_area) : 0.0;
}

} // namespace

int molv4_fgen(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, const MOLV4_BG_Struct *BG,
               MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work, UG_Param_Struct *param)
{
  INT_ mmet = 0, mpp = 2, mrecm = 2, ngen = 10000, ninsmax = 100;
  double angdd = 150, angmax = 120, angrbfmxd4 = 110, cdf = 1.0, cdff = 1.5, cdff2 = 2, cdfn = 0.7,
         cdfn2 = 0.7, cdfr = 1.1, csmin = 0.5, csmini = 0.25, ctol = 0.94, cwds = 0.5, dwrec = 0.1,
         relem0 = 0.1;
  ug_get_int_param("ngen", &ngen, param);
  if (ngen == 0)
    return 0;
  for (auto [name, value] :
       {std::pair{"mmet", &mmet}, {"mpp", &mpp}, {"mrecm", &mrecm}, {"ninsmax", &ninsmax}})
    ug_get_int_param(name, value, param);
  for (auto [name, value] : {std::pair{"angdd", &angdd},
                             {"angmax", &angmax},
                             {"angrbfmxd4", &angrbfmxd4},
                             {"cdf", &cdf},
                             {"cdff", &cdff},
                             {"cdff2", &cdff2},
                             {"cdfn", &cdfn},
                             {"cdfn2", &cdfn2},
                             {"cdfr", &cdfr},
                             {"csmin", &csmin},
                             {"csmini", &csmini},
                             {"ctol", &ctol},
                             {"cwds", &cwds},
                             {"dwrec", &dwrec},
                             {"relem0", &relem0}})
    ug_get_double_param(name, value, param);
  if (mpp == 3) {
    cdff = cdff2;
    cdfn = cdfn2;
  }
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol_search = std::pow(eps, csmin), tol_initial = std::pow(eps, csmini),
               tol = std::pow(eps, ctol);
  MOLV4_Grid_Struct *g = Grid;
  MOLV4_Work_Struct *w = Work;
  const INT_ bg_flag = BG ? -1 : 0;
  auto report = [&] {
    if (Message_Flag == 1)
      molv4_message(32, g->Number_of_Trias, g->Number_of_Nodes);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("Field Generation   : Nodes, Faces      =%10i%10i", g->Number_of_Nodes,
                            g->Number_of_Trias));
  };

  const double face_uv_length = uv_length(Apx);
  // 1. Boundary spacing.
  ru3_dfbe(g->Number_of_Bnd_Edges, g->Number_of_Nodes, g->Bnd_Edge_Connectivity, w->W20, g->Node_XYZ,
           g->Node_Spacing, cdf);
  // 2. Room for the expected grid.
  const INT_ estimate = molv4_nbface_est(BG ? 1 : 0, BG, g);
  if (estimate > g->Max_Number_of_Trias || estimate / 2 > g->Max_Number_of_Nodes) {
    if (int status = molv4_realloc_gg(Message_Flag, std::max(estimate, g->Max_Number_of_Trias),
                                      std::max(estimate / 2, g->Max_Number_of_Nodes), 0, g);
        status)
      return status;
  }
  if (int status = molv4_realloc_work(Message_Flag, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w);
      status)
    return status;
  // 3. Every tria active.
  g->First_Tria = 1;
  for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
    w->W14[t] = 1;
  // 4. Reconnection in uv, then on the surface. The trias swapped in uv are
  // told to the memo of the surface reconnection; settled trias start no
  // uv swap.
  MOLV4_Rec_Memo memo;
  std::vector<INT_> swapped_uv, uv_flags;
  Settled_Pairs settled;
  MOLV4_Front_Memo front;
  front.rec = &memo;
  std::vector<INT_> moved; // work of exchange_like_reorder0
  const auto touch_marked = [&](const INT_ *marks, INT_ value) {
    if (!memo.on)
      return;
    memo.fit(g->Number_of_Trias);
    memo.begin();
    for (INT_ t = std::max<INT_>(g->First_Tria, 1); t <= g->Number_of_Trias; ++t)
      if (marks[t] == value)
        memo.touch(t, g->Tria_Neighbors);
  };
  auto reconnect = [&] {
    INT_ display = 0, start = g->First_Tria, swaps = 0;
    INT_ *changed = nullptr;
    if (memo.on || settled.on) {
      // Marks are cleared over the tail only, where rec2_plane swaps.
      try {
        swapped_uv.resize(std::size_t(std::max<INT_>(g->Number_of_Trias, 0)) + 1, 0);
        std::fill(swapped_uv.begin() + std::max<INT_>(g->First_Tria, 1), swapped_uv.end(), 0);
        changed = swapped_uv.data();
      } catch (const std::bad_alloc &) {
        memo.on = false;
        settled.on = false;
      }
    }
    const INT_ first = std::max<INT_>(g->First_Tria, 1);
    if (changed)
      settled.before(first, g->Number_of_Trias, g->Tria_Connectivity, w->W14, uv_flags);
    // A tria the uv swaps rewrote is active again, like one the surface
    // swaps rewrite: a finished tria turned into one with a long side would
    // otherwise never be tested, and no point would be placed in it.
    (void)rec2_plane(&display, &start, g->First_Tria, Message_Flag, mrecm, 0, g->Number_of_Trias,
                     g->Number_of_Nodes, &swaps, g->Tria_Neighbors, g->Tria_Connectivity,
                     changed ? changed : w->W14, settled.on ? uv_flags.data() : w->W14, w->W17, nullptr,
                     g->Node_UV, nullptr);
    if (changed && swaps > 0)
      for (INT_ t = first; t <= g->Number_of_Trias; ++t)
        if (changed[t] == 1)
          w->W14[t] = 1;
    if (changed && swaps > 0 && memo.on)
      touch_marked(changed, 1);
    memo.fit(g->Number_of_Trias);
    INT_ lowest = 0;
    molv4_rec(g->First_Tria, Message_Flag, 1, 1, 1, mrecm, angdd, angrbfmxd4, dwrec, tol, g->Number_of_Trias,
              2, 0, 0, 0, g->Tria_Neighbors, g->Tria_Connectivity, w->W14, w->W17, g->Node_UV, g->Node_XYZ,
              g->Node_Spacing, &memo, &lowest, Apx, cdff);
    // A surface swap with a finished tria below the active range made it
    // active again: the range takes it in, or no later pass would place a
    // point in it.
    if (lowest > 0 && lowest < g->First_Tria)
      g->First_Tria = lowest;
    if (changed)
      settled.after(first, g->Number_of_Trias, g->Tria_Connectivity, changed);
  };
  reconnect();
  report();

  // The node-to-tria lists are grown by the grid library and kept in W28.
  ug_free(w->W28);
  w->W28 = nullptr;
  INT_ list_capacity = 0;
  // The visit marks in W18 and W19 belong to this loop: cleared once, then
  // every search stamps above the last one (so no pass clears the whole
  // arrays); the stamps go back to 0 on leaving.
  struct Stamp_Owner {
    MOLV4_Work_Struct *w;
    ~Stamp_Owner() { w->W18_Stamp = w->W19_Stamp = 0; }
  } owner{w};
  const auto clear_marks = [&] {
    std::fill(w->W18, w->W18 + std::max(w->Face_Size, w->Small_Size) + 1, 0);
    std::fill(w->W19, w->W19 + w->List_Size + 1, 0);
    w->W18_Stamp = w->W19_Stamp = 1;
  };
  clear_marks();
  for (INT_ pass = 1;; ++pass) {
    const INT_ nnode = g->Number_of_Nodes;
    if (std::max(w->W18_Stamp, w->W19_Stamp) > (INT_(1) << 29))
      clear_marks();
    if (pass == 1) {
      for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
        w->W14[t] = t >= g->First_Tria ? 1 : 0;
    } else {
      INT_ position = 0;
      exchange_like_reorder0(g->First_Tria, g->Number_of_Trias, w->W14, relem0, memo, settled, front, moved);
      ug2_reorder0(g->First_Tria, g->Number_of_Trias, &position, g->Tria_Neighbors, g->Tria_Connectivity,
                   w->W14, relem0, w->W18);
      g->First_Tria = position;
      if (mpp > 1)
        molv4_fmadd(g->First_Tria, mmet, g->Number_of_Trias, g->Tria_Connectivity, w->W14, g->Node_Spacing,
                    cdff, g->Node_Metric1, g->Node_XYZ, g->Node_UV, face_uv_length, Apx);
    }
    INT_ ncand = 0, first = g->First_Tria;
    int status = mpp == 3 ? molv4_fadd3(&first, Message_Flag, bg_flag, &ncand, Apx, g, angmax, cdfn, cdfr,
                                        cdff, tol_search, w)
                          : molv4_fadd2(&first, Message_Flag, bg_flag, &ncand, Apx, g, angmax, cdfn, cdfr,
                                        cdff, tol_search, w, &front);
    if (status)
      return status;
    g->First_Tria = std::min(g->First_Tria, first);
    if (ncand > 0) {
      if (ncand + 1 >= w->Face_Size)
        if ((status = molv4_realloc_work(Message_Flag, 0, ncand + 2, 0, w)))
          return status;
      INT_ length = 0;
      if ((status = ug2_ielin(g->First_Tria, g->Number_of_Trias, &list_capacity, g->Number_of_Nodes, &length,
                              g->Tria_Connectivity, w->W14, &w->W28, w->W25)))
        return status;
      tria_cand_index(ncand, g->First_Tria, g->Number_of_Trias, w->W4, w->W1, w->W13);
      molv4_fchk(mpp, ncand, w->W1, w->W2, w->W4, w->W28, cdfn, cwds, w->W5, Apx->Face_Connectivity,
                 g->Tria_Connectivity, w->W13, w->W25, w->W15, w->W29, w->W33, Apx->Node_XYZ);
      if ((status = molv4_fins(mmet, Message_Flag, ncand, ninsmax, 32, g, tol_search, tol_initial, tol, w))) {
        g->First_Tria = 1;
        return status;
      }
      // Insertion marks every tria it split or made (W18).
      if (g->Number_of_Nodes > nnode)
        touch_marked(w->W18, 1);
    }
    if (g->Number_of_Nodes > nnode)
      reconnect();
    report();
    if (pass + 1 > ngen || ncand == 0 || g->Number_of_Nodes == nnode)
      break;
  }
  // The active tail was this loop's own; later stages work on every tria.
  g->First_Tria = 1;
  return 0;
}
