// Smoothing of the free nodes of a surface grid in its uv plane, each node
// put back on the surface through the approximate surface, the whole attempt
// undone when a tria turns over or flattens; and the renumbering that puts
// the boundary nodes of a planar grid first.
//
// A node moves towards the average of its edges' midpoints weighted by the
// fourth power of the edges' 3-D lengths, so that long edges pull harder and
// the spacing evens out on the surface, not in uv.

#include "molv4.h"
#include "molv4_gg.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

int molv4_smth(INT_ Message_Code, INT_ Message_Mode, INT_ nsmth, INT_ *Failed_Attempts, INT_ Max_Attempts,
               const MOLV4_Apx_Struct *Apx, double csmth, double Search_Tolerance, double Min_Relative_Area,
               MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work, double Turn_Reach)
{
  if (nsmth == 0 || !(csmth > 0.0))
    return 0;
  MOLV4_Grid_Struct *g = Grid;
  MOLV4_Work_Struct *w = Work;
  if (Message_Mode == 1)
    molv4_message(Message_Code, g->Number_of_Trias, g->Number_of_Nodes);
  else if (Message_Mode == 2)
    ug_message(ug_sprintf("Smoothing          : Nodes, Faces      =%10i%10i", g->Number_of_Nodes,
                          g->Number_of_Trias));

  // Boundary nodes never move.
  g->First_Free_Node = std::max(g->First_Free_Node, g->Number_of_Bnd_Nodes + 1);
  const INT_ first = g->First_Free_Node, nnode = g->Number_of_Nodes;
  double *uv = g->Node_UV, *xyz = g->Node_XYZ;
  for (INT_ n = first; n <= nnode; ++n) {
    w->W39[2 * n] = uv[2 * n];
    w->W39[2 * n + 1] = uv[2 * n + 1];
    for (int k = 0; k < 3; ++k)
      w->W40[3 * n + k] = xyz[3 * n + k];
  }
  const bool paired = g->Number_of_Quads > 0 && w->W10;
  // The same weighted sums in space: a move that takes a node farther from
  // its target in space than it was is undone for that node. Where the
  // surface folds back within a tria's size (a section's hook before a
  // trailing-edge seam) a stretch of uv shrinks to almost nothing in space,
  // and the average in uv would pull a node across the fold, up against
  // the seam. Trias paired into quads are smoothed unguarded: there the
  // small steps of a curved face away from the target in space would hold
  // nodes back and leave the quads skewed. Without room for the sums
  // smoothing goes on unguarded too.
  std::vector<double> sum3;
  if (!paired) {
    try {
      sum3.assign(3 * static_cast<std::size_t>(nnode + 1), 0.0);
    } catch (const std::bad_alloc &) {
      sum3.clear();
    }
  }
  const bool guarded = !sum3.empty();
  // Where the turn about a point where the face closes is shorter than the
  // spacing, the nodes that part it lie closer to each other than the
  // spacing and their neighbours' middle lies off the face, inside it: a
  // move there can take a node round the point. A move that makes more of
  // its sides run over a third of such a turn (molv4_apx_wide_side) is
  // undone for that node. The sides of each node: its neighbours, from the
  // trias (and quads) about it; without room for them smoothing goes on
  // unguarded.
  std::vector<INT_> next_start, next;
  if (Apx && Apx->Closed_Around && Turn_Reach > 0.0) {
    try {
      next_start.assign(std::size_t(nnode) + 2, 0);
      auto each_side = [&](auto visit) {
        for (INT_ t = g->First_Tria; t <= g->Number_of_Trias; ++t)
          for (int k = 0; k < 3; ++k)
            visit(g->Tria_Connectivity[3 * t + k], g->Tria_Connectivity[3 * t + (k + 1) % 3]);
        for (INT_ q = g->First_Quad; q <= g->Number_of_Quads; ++q)
          for (int k = 0; k < 4; ++k)
            visit(g->Quad_Connectivity[4 * q + k], g->Quad_Connectivity[4 * q + (k + 1) % 4]);
      };
      each_side([&](INT_ a, INT_ b) { ++next_start[a + 1], ++next_start[b + 1]; });
      for (INT_ n = 1; n <= nnode + 1; ++n)
        next_start[n] += next_start[n - 1];
      next.assign(std::size_t(next_start[nnode + 1]), 0);
      std::vector<INT_> fill(next_start.begin(), next_start.end());
      each_side([&](INT_ a, INT_ b) { next[fill[a]++] = b, next[fill[b]++] = a; });
    } catch (const std::bad_alloc &) {
      next_start.clear();
      next.clear();
    }
  }
  // The face's own u,v of every node, kept with uv as nodes move (NaN where
  // the face gives none: no side of it is wide).
  std::vector<double> face_uv;
  if (!next_start.empty()) {
    try {
      face_uv.assign(2 * (std::size_t(nnode) + 1), 0.0);
    } catch (const std::bad_alloc &) {
      next_start.clear();
      next.clear();
    }
  }
  auto find_face_uv = [&](INT_ n) {
    if (!molv4_apx_face_uv(Apx, uv + 2 * n, &face_uv[2 * n]))
      face_uv[2 * n] = face_uv[2 * n + 1] = std::nan("");
  };
  auto wide_about = [&](INT_ n) {
    INT_ count = 0;
    if (!next_start.empty())
      for (INT_ i = next_start[n]; i < next_start[n + 1]; ++i)
        count += molv4_apx_wide_face_side(Apx, &face_uv[2 * n], &face_uv[2 * next[i]],
                                          0.5 * Turn_Reach * (g->Node_Spacing[n] + g->Node_Spacing[next[i]]))
                     ? 1
                     : 0;
    return count;
  };
  auto add_edge = [&](INT_ i, INT_ k) {
    const double dx = xyz[3 * k] - xyz[3 * i], dy = xyz[3 * k + 1] - xyz[3 * i + 1],
                 dz = xyz[3 * k + 2] - xyz[3 * i + 2];
    const double l2 = dx * dx + dy * dy + dz * dz, l4 = l2 * l2;
    const double su = l4 * (uv[2 * i] + uv[2 * k]), sv = l4 * (uv[2 * i + 1] + uv[2 * k + 1]);
    for (INT_ n : {i, k}) {
      w->W35[2 * n] += su;
      w->W35[2 * n + 1] += sv;
      w->W37[n] += l4;
      if (guarded)
        for (int c = 0; c < 3; ++c)
          sum3[3 * n + c] += l4 * (xyz[3 * i + c] + xyz[3 * k + c]);
    }
  };
  INT_ attempts = 0, stamp = 0;
  // Locates node n's uv on the approximate surface from its hint and sets
  // its xyz there; false when the search fails.
  auto put = [&](INT_ n) {
    INT_ face = w->W21[n];
    if (face < 1 || face > Apx->Number_of_Faces)
      face = 1;
    double weights[3];
    const INT_ found =
        ug2_srch(&face, ++stamp, 1, Apx->Number_of_Faces, Apx->Face_Neighbors, Apx->Face_Connectivity,
                 Search_Tolerance, Search_Tolerance, uv[2 * n], uv[2 * n + 1], w->W19, weights, Apx->Node_UV);
    if (found != UG2_SRCH_FOUND)
      return false;
    w->W21[n] = face;
    if (molv4_apx_near_collapse(Apx, uv + 2 * n, 0.1) && molv4_apx_face_xyz(Apx, uv + 2 * n, xyz + 3 * n))
      return true;
    const INT_ *fc = Apx->Face_Connectivity + 3 * face;
    for (int k = 0; k < 3; ++k)
      xyz[3 * n + k] = weights[0] * Apx->Node_XYZ[3 * fc[0] + k] + weights[1] * Apx->Node_XYZ[3 * fc[1] + k] +
                       weights[2] * Apx->Node_XYZ[3 * fc[2] + k];
    return true;
  };
  while (true) {
    for (INT_ n = 0; n <= nnode && !face_uv.empty(); ++n)
      find_face_uv(n);
    for (INT_ n = 0; n <= nnode; ++n)
      w->W35[2 * n] = w->W35[2 * n + 1] = w->W37[n] = 0.0;
    std::fill(sum3.begin(), sum3.end(), 0.0);
    bool lost = false;
    for (INT_ it = 0; it < nsmth && !lost; ++it) {
      for (INT_ t = g->First_Tria; t <= g->Number_of_Trias; ++t) {
        if (paired && w->W10[t] != 0)
          continue;
        const INT_ *c = g->Tria_Connectivity + 3 * t;
        add_edge(c[0], c[1]);
        add_edge(c[1], c[2]);
        add_edge(c[2], c[0]);
      }
      for (INT_ q = g->First_Quad; q <= g->Number_of_Quads; ++q) {
        const INT_ *c = g->Quad_Connectivity + 4 * q;
        for (int k = 0; k < 4; ++k)
          add_edge(c[k], c[(k + 1) % 4]);
      }
      for (INT_ n = first; n <= nnode && !lost; ++n) {
        const double cw = csmth * w->W36[n];
        const double old_uv[2] = {uv[2 * n], uv[2 * n + 1]};
        const double old_xyz[3] = {xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2]};
        const INT_ old_face = w->W21[n];
        // Back where it was, put on the approximate surface there.
        auto move_back = [&] {
          uv[2 * n] = old_uv[0];
          uv[2 * n + 1] = old_uv[1];
          w->W21[n] = old_face;
          return put(n);
        };
        if (w->W37[n] > 0.0) {
          const double f = 0.5 * cw / w->W37[n];
          uv[2 * n] = (1.0 - cw) * uv[2 * n] + f * w->W35[2 * n];
          uv[2 * n + 1] = (1.0 - cw) * uv[2 * n + 1] + f * w->W35[2 * n + 1];
        }
        if (!put(n)) {
          lost = true;
          break;
        }
        if (guarded && w->W37[n] > 0.0) {
          const double f = 0.5 * cw / w->W37[n];
          double before = 0.0, after = 0.0;
          for (int k = 0; k < 3; ++k) {
            const double target = (1.0 - cw) * old_xyz[k] + f * sum3[3 * n + k];
            before += (old_xyz[k] - target) * (old_xyz[k] - target);
            after += (xyz[3 * n + k] - target) * (xyz[3 * n + k] - target);
          }
          if (after > before) {
            if (!move_back()) {
              lost = true;
              break;
            }
            continue;
          }
        }
        if (face_uv.empty())
          continue;
        // Node n's face parameters are still those of where it was.
        const INT_ wide_before = wide_about(n);
        const double old_face_uv[2] = {face_uv[2 * n], face_uv[2 * n + 1]};
        find_face_uv(n);
        if (wide_about(n) > wide_before) {
          face_uv[2 * n] = old_face_uv[0];
          face_uv[2 * n + 1] = old_face_uv[1];
          if (!move_back()) {
            lost = true;
            break;
          }
        }
      }
    }
    bool valid = !lost;
    for (INT_ t = g->First_Tria; t <= g->Number_of_Trias && valid; ++t) {
      const INT_ *c = g->Tria_Connectivity + 3 * t;
      const double *a = uv + 2 * c[0], *b = uv + 2 * c[1], *d = uv + 2 * c[2];
      const double area2 = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
      const double width = std::max({a[0], b[0], d[0]}) - std::min({a[0], b[0], d[0]});
      const double height = std::max({a[1], b[1], d[1]}) - std::min({a[1], b[1], d[1]});
      const double e = std::max(width, height);
      valid = area2 >= Min_Relative_Area * e * e;
    }
    if (valid) {
      *Failed_Attempts = attempts;
      return 0;
    }
    for (INT_ n = first; n <= nnode; ++n) {
      uv[2 * n] = w->W39[2 * n];
      uv[2 * n + 1] = w->W39[2 * n + 1];
      for (int k = 0; k < 3; ++k)
        xyz[3 * n + k] = w->W40[3 * n + k];
    }
    ++attempts;
    if (Message_Mode == 1)
      molv4_message(Message_Code, g->Number_of_Trias, g->Number_of_Nodes);
    else if (Message_Mode == 2)
      ug_message("Smoothing          : Retry");
    if (attempts >= Max_Attempts)
      break;
  }
  if (Message_Mode == 1)
    molv4_message(Message_Code, g->Number_of_Trias, g->Number_of_Nodes);
  else if (Message_Mode == 2)
    ug_message("Smoothing          : Turned OFF");
  *Failed_Attempts = attempts;
  return 0;
}

int molv4_reorderb(INT_ Number_of_Bnd_Edges, INT_ Number_of_Trias, INT_ Number_of_Quads, INT_ Number_of_Nodes,
                   INT_ *Bnd_Edge_Connectivity, INT_ *Tria_Connectivity, INT_ *Quad_Connectivity,
                   double *Node_UV, double *Node_XYZ)
{
  INT_ err = 0;
  ug_unique_ptr<INT_> work(ug_alloc_array<INT_>(&err, ug_entries(Number_of_Nodes + 1, 2)));
  if (err)
    return ug_error(102024, "unable to allocate required memory");
  INT_ *map = work.get(), *marked = work.get() + Number_of_Nodes + 1;
  for (INT_ n = 0; n <= Number_of_Nodes; ++n) {
    map[n] = n;
    marked[n] = 0;
  }
  for (INT_ k = 2; k < 2 * (Number_of_Bnd_Edges + 1); ++k)
    marked[Bnd_Edge_Connectivity[k]] = 1;
  bool swapped = false;
  INT_ bound = Number_of_Nodes;
  for (INT_ i = 1; i < bound; ++i) {
    if (marked[i])
      continue;
    INT_ j = bound;
    while (j > i && !marked[j])
      --j;
    if (j <= i)
      break;
    map[i] = j;
    map[j] = i;
    bound = j - 1;
    swapped = true;
  }
  if (!swapped)
    return 0;
  for (INT_ k = 2; k < 2 * (Number_of_Bnd_Edges + 1); ++k)
    Bnd_Edge_Connectivity[k] = map[Bnd_Edge_Connectivity[k]];
  for (INT_ k = 3; k < 3 * (Number_of_Trias + 1); ++k)
    Tria_Connectivity[k] = map[Tria_Connectivity[k]];
  if (Quad_Connectivity)
    for (INT_ k = 4; k < 4 * (Number_of_Quads + 1); ++k)
      Quad_Connectivity[k] = map[Quad_Connectivity[k]];
  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    const INT_ m = map[n];
    if (m <= n)
      continue;
    if (Node_UV)
      for (int k = 0; k < 2; ++k)
        std::swap(Node_UV[2 * n + k], Node_UV[2 * m + k]);
    for (int k = 0; k < 3; ++k)
      std::swap(Node_XYZ[3 * n + k], Node_XYZ[3 * m + k]);
  }
  return 0;
}
