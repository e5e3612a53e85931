// The boundary nodes (with the source and embedded nodes) triangulated inside
// an enclosing hull: the insertion order (molv3_bjnin), the hull and its
// first elements (molv3_binl), and the insertion rounds with local
// reconnection (molv3_bnins).
//
// The hull: n nodes on a circle of radius R in the plane of the box centre,
// a top and a bottom node at distance R above and below, and 2n tetrahedra
// around the boundary node o nearest the centre:
//
//            top                element 2k+1  (o, top, e_k, e_k+1)
//           / | \               element 2k+2  (o, e_k, bottom, e_k+1)
//     e_k --- o --- e_k+1       k = 0 .. n-1, cyclic; outer faces (those
//           \ | /               opposite o) have neighbour 0
//           bottom
#include "molv3_gg.h"
#include "molv3_internal.h"
#include "rec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Regrows the work record's element arrays after a reconnection pass grew
// the four it holds (mark A, mark B, free list, face bits) and the grid's
// two to *melem.
int molv3_bnode_follow(INT_ mmsg, INT_ melem, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
{
  // No growth means the work arrays still match the grid's capacity.
  if (melem <= gg->melem)
    return 0;
  gg->melem = melem;
  // The pass has already enlarged these four, so they are set aside while the work record is
  // resized. They are put back whatever the status, so the record keeps the pointers the pass
  // left.
  INT_ *held[4] = {w->el[0], w->el[1], w->el[2], w->el[3]};
  for (INT_ *&p : w->el)
    p = nullptr;
  const int rc = molv3_realloc_work(mmsg, 0, 0, melem, 0, 0, 0, w);
  std::copy(held, held + 4, w->el);
  return rc;
}

// rec3_vol, then rec3_vol4, over the whole grid with criterion mrecim.
int molv3_bnode_reconnect(INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ mtrw, INT_ mrecim, double vtol,
                          MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
{
  for (int four = 0; four < 2; ++four) {
    // Count and capacity travel as locals that the pass may change; the count is written back at
    // once, and the capacity through molv3_bnode_follow, which needs the old value to detect
    // growth.
    INT_ start = 1, nelem = gg->nelem, melem = gg->melem;
    auto pass = four ? rec3_vol4 : rec3_vol;
    const int rc =
        pass(&start, gg->ielem_start, 12, mmsg, mrecim, mmet, mtrv, mtrw, gg->crealloc, vtol, &nelem, &melem,
             gg->nmnrealloc, gg->nnode, &gg->ieliel, &gg->iniel, &w->el[0], &w->el[1], &w->el[2], &w->el[3],
             gg->met, nullptr, gg->trv, gg->trv2, gg->x, molv3_message);
    gg->nelem = nelem;
    // The capacities are brought into line even when the pass failed, since it may have grown
    // arrays before failing. The error of the pass takes precedence over one from the resizing.
    if (const int grown = molv3_bnode_follow(mmsg, melem, gg, w); grown && !rc)
      return grown;
    if (rc)
      return rc;
  }
  return 0;
}

} // namespace

// Fills Order[1..nt] with the nodes in a scattered sequence, so that nodes with adjacent numbers
// are mostly inserted far apart in the sequence. Groups below 1 leaves Order as it was.
void molv3_bjnin(INT_ Groups, INT_ nb, INT_ nt, INT_ *Order)
{
  if (Groups < 1)
    return;
  const INT_ added = nt - nb;
  auto block = [&](INT_ N, INT_ offset, INT_ first) {
    if (N <= 0)
      return;
    // s exceeds N / Groups, so Groups columns of s positions cover 1..N and each position is
    // filled once. With N 10 and Groups 3, s is 4: nodes 1, 2, 3 go to positions 1, 5, 9, nodes 4,
    // 5, 6 to 2, 6, 10, and the sequence reads 1, 4, 7, 9, 2, 5, 8, 10, 3, 6.
    const INT_ s = N / Groups + 1;
    INT_ next = first;
    for (INT_ i = 1; i <= s; ++i)
      for (INT_ k = 0; k < Groups; ++k) {
        // The product is formed in 64 bits because it can pass N before the test below ends the
        // row.
        const std::int64_t p = i + std::int64_t{k} * s;
        if (p > N)
          break;
        Order[offset + p] = next++;
      }
  };
  // Nodes beyond nb come first in the sequence: with nb 6 and nt 8, positions 1 and 2 take nodes 7
  // and 8, and positions 3 to 8 take nodes 1 to 6.
  block(added, 0, nb + 1);
  block(nb, added, 1);
}

// Appends the source nodes, then the embedded nodes, then the hull nodes, and connects the hull to
// one boundary node. The hull must stay last, because molv3_backgen finds its nodes by counting
// back from the end. The arrays need room for all appended nodes and for 2 * Hull_Pairs elements.
void molv3_binl(double Box_Factor, INT_ mmet, INT_ mtrv, INT_ Number_of_Sources, INT_ Hull_Pairs,
                INT_ *Number_of_Nodes, INT_ *Number_of_Elements, INT_ *Number_of_Hull_Nodes,
                INT_ Number_of_Embedded, INT_ *ieliel, INT_ *Source_List, INT_ *iniel, INT_ *Embedded_List,
                INT_ *Order, double *df, double *met, double *trv, double *x, const double *Source_x,
                const double *Embedded_x)
{
  const INT_ n0 = *Number_of_Nodes;
  *Number_of_Elements = 0;
  *Number_of_Hull_Nodes = 0;
  // Without boundary nodes there is nothing to size a hull by: the counts
  // stay as they are (the driver refuses such input before this step).
  if (n0 <= 0)
    return;
  INT_ nnode = n0;
  for (INT_ i = 1; i <= Number_of_Sources; ++i) {
    ++nnode;
    std::copy(&Source_x[3 * i], &Source_x[3 * i + 3], &x[3 * nnode]);
    Source_List[i] = nnode;
  }
  for (INT_ i = 1; i <= Number_of_Embedded; ++i) {
    ++nnode;
    std::copy(&Embedded_x[3 * i], &Embedded_x[3 * i + 3], &x[3 * nnode]);
    Embedded_List[i] = nnode;
  }
  // Order has entries for the nodes up to here; the hull nodes that follow are not up for
  // insertion.
  const INT_ listed = nnode;
  double lo[3], hi[3];
  for (int c = 0; c < 3; ++c)
    lo[c] = hi[c] = x[3 + c];
  // The box spans the boundary nodes alone; sources and embedded nodes do not widen it.
  for (INT_ n = 2; n <= n0; ++n)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], x[3 * n + c]);
      hi[c] = std::max(hi[c], x[3 * n + c]);
    }
  const double g = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double cx = 0.5 * (lo[0] + hi[0]), cy = 0.5 * (lo[1] + hi[1]), cz = 0.5 * (lo[2] + hi[2]);
  // R is at least twice the longest box side g, while a box corner lies at most about 0.87 g from
  // the centre. A Box_Factor of 1 is raised to 1.5 and gives 2 g; a factor of 3 gives 3.5 g.
  const double R = (std::max(Box_Factor, 1.5) + 0.5) * g;

  INT_ o = 1;
  double best = g * g;
  for (INT_ n = 1; n <= n0; ++n) {
    const double dx = x[3 * n] - cx, dy = x[3 * n + 1] - cy, dz = x[3 * n + 2] - cz;
    const double d2 = dx * dx + dy * dy + dz * dz;
    // The strict test keeps the lowest number on a tie, and node 1 when all nodes coincide and g
    // is 0.
    if (d2 < best) {
      best = d2;
      o = n;
    }
  }
  // The centre node is already a corner of every hull element, so it is struck from the insertion
  // order.
  for (INT_ p = 1; p <= listed; ++p)
    if (Order[p] == o)
      Order[p] = 0;

  const INT_ n = Hull_Pairs, top = nnode + 1, bottom = nnode + 2;
  auto put = [&](INT_ node, double a, double b, double c) {
    x[3 * node] = a, x[3 * node + 1] = b, x[3 * node + 2] = c;
    df[node] = g;
    Order[node] = 0;
  };
  put(top, cx, cy, cz + R);
  put(bottom, cx, cy, cz - R);
  for (INT_ k = 0; k < n; ++k) {
    const double t = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n);
    put(nnode + 3 + k, cx + R * std::cos(t), cy + R * std::sin(t), cz);
  }
  for (INT_ k = 0; k < n; ++k) {
    const INT_ ek = nnode + 3 + k, ek1 = nnode + 3 + (k + 1) % n;
    const INT_ up = 2 * k + 1, down = 2 * k + 2;
    // Adding n before taking the remainder keeps the index from going negative at k = 0, where the
    // previous pair is the last one.
    const INT_ next_up = 2 * ((k + 1) % n) + 1, prev_up = 2 * ((k + n - 1) % n) + 1;
    // The circle node stands before the bottom node in the second tuple, whereas the top node
    // stands before it in the first; this gives both elements the same orientation.
    const INT_ t1[4] = {o, top, ek, ek1}, t2[4] = {o, ek, bottom, ek1};
    std::copy(t1, t1 + 4, &iniel[4 * up]);
    std::copy(t2, t2 + 4, &iniel[4 * down]);
    // Entry i is the element across the face opposite node i. With n 4 and k 0 the upper element 1
    // gets 0, 2, 3, 7 and the lower element 2 gets 0, 4, 1, 8.
    const INT_ n1[4] = {0, down, next_up, prev_up}, n2[4] = {0, next_up + 1, up, prev_up + 1};
    std::copy(n1, n1 + 4, &ieliel[4 * up]);
    std::copy(n2, n2 + 4, &ieliel[4 * down]);
  }
  for (INT_ node = n0 + 1; node <= nnode + n + 2; ++node) {
    if (mmet && met) {
      // An isotropic metric has 1 / h^2 on its diagonal: spacing 0.5 gives 4, so an edge of length
      // 0.5 measures 1. The spacing of source and embedded nodes is read here and not set above,
      // so it must be filled in before the call.
      const double m = node > nnode ? 1.0 / (g * g) : (df[node] > 0 ? 1.0 / (df[node] * df[node]) : 1.0);
      double *q = &met[6 * node];
      q[0] = m, q[1] = 0, q[2] = 0, q[3] = m, q[4] = 0, q[5] = m;
    }
    if (mtrv && trv) {
      double *t = &trv[4 * node];
      t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1;
    }
  }
  *Number_of_Nodes = nnode + n + 2;
  *Number_of_Elements = 2 * n;
  *Number_of_Hull_Nodes = n + 2;
}

// Inserts the listed nodes in repeated rounds, reconnecting the grid between rounds while that
// helps. Sources and embedded nodes that cannot be placed are given up, whereas a missing boundary
// node that a face uses is an error. Expects the hull from molv3_binl and the order in w->node[0].
int molv3_bnins(INT_ Number_of_Listed, INT_ Number_of_Sources, INT_ *Source_List, INT_ Number_of_Embedded,
                INT_ Number_of_Embedded_Held, INT_ *Embedded_List, INT_ mbackgen, INT_ Message_Flag,
                INT_ mmet, INT_ mtrv, INT_ mrecim, INT_ ninsmax, INT_ Number_of_Hull_Nodes, double cbmv1,
                double cbmv2, double cbmvm, double cdvtol, double cdvtolr, double dvtol0, double csmin,
                double csmini, INT_ mtrw, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
                UG_Param_Struct *param)
{
  MOLV3_Work_Struct *w = work;
  double eps = 0.0, ctol = 0.94;
  ug_round_off_error(&eps);
  ug_get_double_param("ctol", &ctol, param);
  // Each tolerance is the round-off raised to a power: 1e-16 with exponent 0.94 gives about 9e-16.
  const double vtol = std::pow(eps, ctol), dv_final = std::pow(eps, cdvtol);
  const double stol = std::pow(eps, csmin), fetol = std::pow(eps, csmini);

  std::copy(gg->df, gg->df + gg->nnode + 1, w->noded[0]);
  INT_ *order = w->node[0];
  // Matches held entries, which are negative, as well as active ones; 0 means the node is not in
  // the order.
  auto position_of = [&](INT_ node) {
    for (INT_ p = 1; p <= Number_of_Listed; ++p)
      if (order[p] == node || order[p] == -node)
        return p;
    return INT_{0};
  };
  // In mode 5 the embedded nodes after the first Number_of_Embedded_Held are negated to keep them
  // out of the background grid; the sign is turned back once it has been taken.
  const bool hold = mbackgen == 5;
  if (hold)
    for (INT_ j = Number_of_Embedded_Held + 1; j <= Number_of_Embedded; ++j)
      if (const INT_ p = position_of(Embedded_List[j]); p > 0 && order[p] > 0)
        order[p] = -order[p];

  INT_ r = 0;
  auto rounds = [&]() -> int {
    INT_ previous = std::numeric_limits<INT_>::max();
    for (INT_ i = 1;; ++i) {
      if (Message_Flag == 2)
        ug_message("B-Node Insertion");
      INT_ nelem = gg->nelem, nnode = gg->nnode;
      // Insertion reads and adjusts the spacing copy.
      std::swap(gg->df, w->noded[0]);
      const int rc = molv3_nins(gg->ielem_start, 11, 1, i == 1 ? 1 : 2, Message_Flag, 1, mmet, mtrv, cdvtolr,
                                cbmv1, cbmv2, cbmvm, dv_final, dvtol0, stol, fetol, mtrw, Number_of_Listed,
                                gg->nbface, &nelem, i == 1 ? 0 : ninsmax, &nnode, &r, vtol, gg, w);
      // Swapped back before the status is looked at, so the record has its own spacing again even
      // when the insertion failed.
      std::swap(gg->df, w->noded[0]);
      gg->nelem = nelem;
      if (rc)
        return rc;
      // Reconnection opens up places for the nodes left over. With 40, 12, 5 and 5 left after four
      // rounds, it runs after the second and third; the fourth gains nothing and ends the loop.
      if (i >= 2 && r > 0 && (i == 2 || r < previous)) {
        if (i == 2 && Number_of_Sources > 0) {
          // The grid grows first because the work record is then sized from its new capacity. Five
          // sources add room for 500 elements.
          if (int g = molv3_realloc_gg(Message_Flag, 0, gg->melem + 100 * Number_of_Sources, 0, gg))
            return g;
          if (int g = molv3_realloc_work(Message_Flag, 0, 0, gg->melem, 0, 0, 0, w))
            return g;
        }
        if (int g = molv3_bnode_reconnect(Message_Flag, mmet, mtrv, mtrw, mrecim, vtol, gg, w))
          return g;
      }
      // At least two rounds run, even when the first places everything. After that each further
      // round must lower the remainder, which bounds the loop.
      if (i >= 2 && (i >= Number_of_Listed || r == 0 || r >= previous))
        return 0;
      previous = r;
    }
  };
  if (int rc = rounds())
    return rc;
  if (hold) {
    // The background grid is taken only when all nodes not held back are in. molv3_backgen works
    // in w->node[1], so the order in w->node[0] survives the call.
    if (r == 0)
      if (int rc = molv3_backgen(Message_Flag, Number_of_Hull_Nodes, gg, w, param))
        return rc;
    for (INT_ p = 1; p <= Number_of_Listed; ++p)
      if (order[p] < 0)
        order[p] = -order[p];
    if (int rc = rounds())
      return rc;
  }
  if (r == 0)
    return 0;

  // Inserted nodes: every node but those still listed.
  INT_ *inserted = w->node[1];
  std::fill(inserted + 1, inserted + gg->nnode + 1, 1);
  for (INT_ p = 1; p <= Number_of_Listed; ++p)
    if (order[p] > 0)
      inserted[order[p]] = 0;
  if (Number_of_Sources + Number_of_Embedded > 0) {
    // Gives up the nodes of one list that were not inserted: the order entry and the list slot
    // become 0 and the remainder falls. Reaching 0 means no boundary node is missing.
    auto drop = [&](INT_ *list, INT_ count) {
      for (INT_ j = 1; j <= count; ++j)
        if (list[j] > 0 && !inserted[list[j]]) {
          if (const INT_ p = position_of(list[j]))
            order[p] = 0;
          list[j] = 0;
          --r;
        }
    };
    drop(Source_List, Number_of_Sources);
    drop(Embedded_List, Number_of_Embedded);
    if (r == 0) {
      // Renumber: boundary nodes keep their numbers, the inserted appended
      // nodes move down in order; inserted[] becomes the map.
      INT_ next = gg->nnodeb;
      for (INT_ n = 1; n <= gg->nnodeb; ++n)
        inserted[n] = n;
      // With 8 boundary nodes, 12 in all and node 10 given up, 9 stays, 11 becomes 10 and 12
      // becomes 11. The hull nodes move down with the rest and remain last.
      for (INT_ n = gg->nnodeb + 1; n <= gg->nnode; ++n) {
        if (!inserted[n]) {
          inserted[n] = 0;
          continue;
        }
        inserted[n] = ++next;
        if (next == n)
          continue;
        // All data kept per node must move together, including both spacing copies; the target
        // lies below the source, so nothing unread is overwritten.
        std::copy(&gg->x[3 * n], &gg->x[3 * n + 3], &gg->x[3 * next]);
        gg->df[next] = gg->df[n];
        w->noded[0][next] = gg->df[n];
        if (gg->df2)
          gg->df2[next] = gg->df2[n];
        if (gg->met)
          std::copy(&gg->met[6 * n], &gg->met[6 * n + 6], &gg->met[6 * next]);
        if (gg->trv)
          std::copy(&gg->trv[4 * n], &gg->trv[4 * n + 4], &gg->trv[4 * next]);
        if (gg->trv2)
          std::copy(&gg->trv2[4 * n], &gg->trv2[4 * n + 4], &gg->trv2[4 * next]);
        if (gg->ielem_srch)
          gg->ielem_srch[next] = gg->ielem_srch[n];
      }
      // A slot already 0 stays 0, telling the caller that this source was not placed.
      for (INT_ j = 1; j <= Number_of_Sources; ++j)
        Source_List[j] = Source_List[j] > 0 ? inserted[Source_List[j]] : 0;
      for (INT_ j = 1; j <= Number_of_Embedded; ++j)
        Embedded_List[j] = Embedded_List[j] > 0 ? inserted[Embedded_List[j]] : 0;
      for (INT_ k = 4; k < 4 * (gg->nelem + 1); ++k)
        gg->iniel[k] = inserted[gg->iniel[k]];
      gg->nnode = next;
      return 0;
    }
  }
  bool marked = false;
  // Every face gets a fresh mark, so -1 is left only on faces with a corner that could not be
  // inserted.
  for (INT_ f = 1; f <= gg->nbface; ++f) {
    const INT_ *t = &gg->inibf[3 * f];
    const bool out = !inserted[t[0]] || !inserted[t[1]] || !inserted[t[2]];
    gg->ierribf[f] = out ? -1 : 0;
    marked = marked || out;
  }
  // A left-out node that no boundary face uses does not fail the step.
  if (marked)
    return ug_error(200104, "boundary recovery failed during direct point insertion");
  return 0;
}
