// Input check of a planar meshing run: resolution of the spacing-evaluation
// mode from what the caller gave (background grid, source nodes, external
// evaluator) and the options, the boundary-edge or triangle check, and the
// set-up of the spacing evaluator on a background grid.
#include "dftr2.h"
#include "molv2_internal.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The boundary's loops as the edge check leaves them: connected sets of
// edges (loops that touch at a node form one set). The loop whose box is the
// whole boundary's box is the outer loop, as the edge check decides; every
// other loop then is a hole and must lie inside it. Without such a loop the
// loops are separate domains, but one the caller gave clockwise is meant as
// a hole and must lie inside another loop. given: the connectivity as the
// caller gave it (the check may turn loops round). Returns 0 or 2103.
int check_holes_inside(INT_ nbe, INT_ nnode, const INT_ *given, const INT_ *edge, const double *xy)
{
  if (nbe < 1 || nnode < 1)
    return 0;
  std::vector<INT_> parent(static_cast<std::size_t>(nnode) + 1);
  for (INT_ v = 0; v <= nnode; ++v)
    parent[v] = v;
  auto root = [&parent](INT_ v) {
    while (parent[v] != v)
      v = parent[v] = parent[parent[v]];
    return v;
  };
  for (INT_ e = 1; e <= nbe; ++e)
    parent[root(edge[2 * e])] = root(edge[2 * e + 1]);

  // Per loop: its edges, box and the signed area of the caller's direction.
  struct Loop {
    std::vector<INT_> edges;
    double xmin, xmax, ymin, ymax, area = 0.0;
  };
  std::vector<INT_> loop_of(static_cast<std::size_t>(nnode) + 1, -1);
  std::vector<Loop> loops;
  for (INT_ e = 1; e <= nbe; ++e) {
    const INT_ r = root(edge[2 * e]);
    if (loop_of[r] < 0) {
      loop_of[r] = static_cast<INT_>(loops.size());
      const double x = xy[2 * edge[2 * e]], y = xy[2 * edge[2 * e] + 1];
      loops.push_back({{}, x, x, y, y});
    }
    Loop &l = loops[loop_of[r]];
    l.edges.push_back(e);
    for (const INT_ v : {edge[2 * e], edge[2 * e + 1]}) {
      l.xmin = std::min(l.xmin, xy[2 * v]), l.xmax = std::max(l.xmax, xy[2 * v]);
      l.ymin = std::min(l.ymin, xy[2 * v + 1]), l.ymax = std::max(l.ymax, xy[2 * v + 1]);
    }
    const INT_ a = given[2 * e], b = given[2 * e + 1];
    l.area += 0.5 * (xy[2 * a] * xy[2 * b + 1] - xy[2 * b] * xy[2 * a + 1]);
  }
  if (loops.size() < 2)
    return 0;

  // Whether loop `inner` lies inside loop `outer`, by the crossings of a ray
  // from one of its nodes; a node on an outer edge tells nothing, the next
  // one is taken. No telling node: taken as inside.
  auto inside = [&](const Loop &inner, const Loop &outer) {
    for (const INT_ e : inner.edges) {
      const double px = xy[2 * edge[2 * e]], py = xy[2 * edge[2 * e] + 1];
      bool crossing = false, on_edge = false;
      for (const INT_ f : outer.edges) {
        const double ax = xy[2 * edge[2 * f]], ay = xy[2 * edge[2 * f] + 1];
        const double bx = xy[2 * edge[2 * f + 1]], by = xy[2 * edge[2 * f + 1] + 1];
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        if (cross == 0.0 && px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
            py <= std::max(ay, by)) {
          on_edge = true;
          break;
        }
        if ((ay > py) != (by > py) && ((by > ay) == (cross > 0.0)))
          crossing = !crossing;
      }
      if (!on_edge)
        return crossing;
    }
    return true;
  };

  double xmin = loops[0].xmin, xmax = loops[0].xmax, ymin = loops[0].ymin, ymax = loops[0].ymax;
  for (const Loop &l : loops) {
    xmin = std::min(xmin, l.xmin), xmax = std::max(xmax, l.xmax);
    ymin = std::min(ymin, l.ymin), ymax = std::max(ymax, l.ymax);
  }
  const Loop *outer = nullptr;
  for (const Loop &l : loops)
    if (!outer && l.xmin == xmin && l.xmax == xmax && l.ymin == ymin && l.ymax == ymax)
      outer = &l;
  for (const Loop &l : loops) {
    if (&l == outer)
      continue;
    bool ok = true;
    if (outer) {
      ok = inside(l, *outer);
    } else if (l.area < 0.0) {
      ok = false;
      for (const Loop &m : loops)
        ok = ok || (&m != &l && inside(l, m));
    }
    if (!ok)
      return ug_error(2103, "inner boundary loop found outside the outer boundary");
  }
  return 0;
}

// The boundary's shape as the mesher needs it, checked before meshing so
// that a bad boundary is named instead of failing deep in node insertion or
// edge recovery: coordinates the mesher's arithmetic can resolve, no two
// nodes at one point, and no two edges that cross, touch or overlap (edges
// meet only at their shared nodes). given: the caller's connectivity, whose
// edge and node numbers the lines name; offending edges are marked -1 in
// flag. Returns 0, 2104 (edges cross), 2105 (nodes coincide) or 2106
// (coordinates out of range).
//
// Crossings are found on a uniform grid of about one cell per edge over the
// boundary's box: each edge is entered in the cells its box covers, and a
// pair is tested in the one cell where the lower corner of the overlap of
// their boxes lies, so every pair is tested once.
int check_boundary_shape(INT_ nbe, INT_ nnode, const INT_ *given, const double *xy, INT_ *flag)
{
  if (nbe < 1 || nnode < 1)
    return 0;
  // The nodes on edges (every node is, after the edge check).
  double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL, far = 0.0;
  INT_ far_node = 0;
  for (INT_ e = 1; e <= nbe; ++e)
    for (const INT_ v : {given[2 * e], given[2 * e + 1]}) {
      const double x = xy[2 * v], y = xy[2 * v + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) {
        far = HUGE_VAL;
        far_node = v;
        continue;
      }
      xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
      if (std::max(std::fabs(x), std::fabs(y)) > far || far_node == 0) {
        far = std::max(std::fabs(x), std::fabs(y));
        far_node = v;
      }
    }
  const double extent = std::max(xmax - xmin, ymax - ymin);
  // Squares of lengths and areas must stay finite and above the smallest
  // normal numbers, and the nodes must differ in more than their last
  // digits: the coordinates' magnitude, and the boundary's extent against
  // it, are bounded.
  constexpr double Max_Coordinate = 1e100, Min_Extent = 1e-100, Max_Offset = 1e8;
  const auto out_of_range = [&](const std::string &why) {
    (void)ug_error(2106, "boundary coordinates out of range");
    ug_error_message("*** " + why + " ***");
    return 2106;
  };
  if (!(far <= Max_Coordinate))
    return out_of_range(ug_sprintf("node %i at (%g, %g) lies beyond %g", far_node, xy[2 * far_node],
                                   xy[2 * far_node + 1], Max_Coordinate));
  if (extent > 0.0 && extent < Min_Extent)
    return out_of_range(ug_sprintf("the boundary's extent %g is below %g", extent, Min_Extent));
  if (extent > 0.0 && far > Max_Offset * extent)
    return out_of_range(ug_sprintf("node %i at (%.17g, %.17g) lies more than %g times the boundary's "
                                   "extent %g from the origin",
                                   far_node, xy[2 * far_node], xy[2 * far_node + 1], Max_Offset, extent));

  // Nodes at one point, found by sorting the nodes on edges by position.
  std::vector<INT_> nodes;
  nodes.reserve(2 * static_cast<std::size_t>(nbe));
  for (INT_ e = 1; e <= nbe; ++e)
    nodes.push_back(given[2 * e]), nodes.push_back(given[2 * e + 1]);
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  const auto at = [xy](INT_ v) { return std::pair<double, double>(xy[2 * v], xy[2 * v + 1]); };
  std::sort(nodes.begin(), nodes.end(),
            [&](INT_ a, INT_ b) { return at(a) != at(b) ? at(a) < at(b) : a < b; });
  for (std::size_t i = 1; i < nodes.size(); ++i)
    if (at(nodes[i - 1]) == at(nodes[i])) {
      const INT_ a = nodes[i - 1], b = nodes[i];
      for (INT_ e = 1; e <= nbe; ++e)
        for (const INT_ v : {given[2 * e], given[2 * e + 1]})
          if (v == a || v == b)
            flag[e] = -1;
      (void)ug_error(2105, "boundary nodes coincide");
      ug_error_message(
          ug_sprintf("*** nodes %i and %i are both at (%.17g, %.17g) ***", a, b, xy[2 * a], xy[2 * a + 1]));
      return 2105;
    }

  // Edge pairs on the grid.
  const INT_ cells =
      std::clamp<INT_>(static_cast<INT_>(std::ceil(std::sqrt(static_cast<double>(nbe)))), 1, 2048);
  const double cx = (xmax - xmin) / cells, cy = (ymax - ymin) / cells;
  const auto cell = [cells](double p, double lo, double size) {
    return size > 0.0 ? std::clamp<INT_>(static_cast<INT_>((p - lo) / size), 0, cells - 1) : 0;
  };
  struct Box {
    double x0, x1, y0, y1;
  };
  std::vector<INT_> entries;
  std::vector<std::size_t> fill;
  std::vector<Box> box(static_cast<std::size_t>(nbe) + 1);
  // The cells' edge lists in one array: offsets first, then the entries.
  std::vector<std::size_t> first(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells) + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (INT_ e = 1; e <= nbe; ++e) {
      const INT_ a = given[2 * e], b = given[2 * e + 1];
      box[e] = {std::min(xy[2 * a], xy[2 * b]), std::max(xy[2 * a], xy[2 * b]),
                std::min(xy[2 * a + 1], xy[2 * b + 1]), std::max(xy[2 * a + 1], xy[2 * b + 1])};
      for (INT_ i = cell(box[e].x0, xmin, cx); i <= cell(box[e].x1, xmin, cx); ++i)
        for (INT_ j = cell(box[e].y0, ymin, cy); j <= cell(box[e].y1, ymin, cy); ++j) {
          const std::size_t c = static_cast<std::size_t>(i) * static_cast<std::size_t>(cells) + j;
          if (pass == 0)
            ++first[c + 1];
          else
            entries[fill[c]++] = e;
        }
    }
    if (pass == 0) {
      for (std::size_t c = 1; c < first.size(); ++c)
        first[c] += first[c - 1];
      entries.resize(first.back());
      fill.assign(first.begin(), first.end() - 1);
    }
  }
  // Orientation of r against the line p-q: the sign of the cross product.
  const auto orient = [xy](INT_ p, INT_ q, INT_ r) {
    const double d = (xy[2 * q] - xy[2 * p]) * (xy[2 * r + 1] - xy[2 * p + 1]) -
                     (xy[2 * q + 1] - xy[2 * p + 1]) * (xy[2 * r] - xy[2 * p]);
    return (d > 0.0) - (d < 0.0);
  };
  // Whether r, on the line p-q, lies within the segment's box.
  const auto within = [xy](INT_ p, INT_ q, INT_ r) {
    return xy[2 * r] >= std::min(xy[2 * p], xy[2 * q]) && xy[2 * r] <= std::max(xy[2 * p], xy[2 * q]) &&
           xy[2 * r + 1] >= std::min(xy[2 * p + 1], xy[2 * q + 1]) &&
           xy[2 * r + 1] <= std::max(xy[2 * p + 1], xy[2 * q + 1]);
  };
  // Edges e and f meet anywhere but at one node they share.
  const auto meet = [&](INT_ e, INT_ f) {
    const INT_ a = given[2 * e], b = given[2 * e + 1], c = given[2 * f], d = given[2 * f + 1];
    if ((a == c && b == d) || (a == d && b == c))
      return true; // the same edge twice
    if (a == c || a == d || b == c || b == d) {
      // A shared node: they meet elsewhere only by folding back along one
      // line (the other ends on the same side of the shared node).
      const INT_ s = a == c || a == d ? a : b, p = s == a ? b : a, q = s == c ? d : c;
      return orient(s, p, q) == 0 && (within(s, p, q) || within(s, q, p));
    }
    const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (o1 != o2 && o3 != o4)
      return true;
    return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) || (o3 == 0 && within(c, d, a)) ||
           (o4 == 0 && within(c, d, b));
  };
  for (INT_ i = 0; i < cells; ++i)
    for (INT_ j = 0; j < cells; ++j) {
      const std::size_t c = static_cast<std::size_t>(i) * static_cast<std::size_t>(cells) + j;
      for (std::size_t m = first[c]; m < first[c + 1]; ++m)
        for (std::size_t k = m + 1; k < first[c + 1]; ++k) {
          const INT_ e = entries[m], f = entries[k];
          const Box &p = box[e], &q = box[f];
          if (p.x0 > q.x1 || q.x0 > p.x1 || p.y0 > q.y1 || q.y0 > p.y1)
            continue;
          if (cell(std::max(p.x0, q.x0), xmin, cx) != i || cell(std::max(p.y0, q.y0), ymin, cy) != j)
            continue;
          if (!meet(e, f))
            continue;
          flag[e] = flag[f] = -1;
          (void)ug_error(2104, "boundary edges cross");
          ug_error_message(ug_sprintf("*** edge %i (nodes %i, %i) and edge %i (nodes %i, %i) cross, touch or "
                                      "overlap ***",
                                      std::min(e, f), given[2 * std::min(e, f)],
                                      given[2 * std::min(e, f) + 1], std::max(e, f),
                                      given[2 * std::max(e, f)], given[2 * std::max(e, f) + 1]));
          return 2104;
        }
    }
  return 0;
}

} // namespace

int molv2_chki(INT_ Message_Flag, INT_ Number_of_Bnd_Edges, INT_ Number_of_Nodes, INT_ Number_of_Trias,
               INT_ Number_of_BG_Nodes, INT_ Number_of_BG_Trias, INT_ Number_of_Source_Nodes,
               INT_ *Bnd_Edge_Connectivity, INT_ **Bnd_Edge_Error_Flag, INT_ *Bnd_Edge_Grid_BC_Flag,
               INT_ *Tria_Connectivity, INT_ **BG_Tria_Neighbors, INT_ *BG_Tria_Connectivity,
               double *Coordinates, double *BG_Coordinates, double *BG_Node_Spacing, double *BG_Node_Metric,
               UG_Param_Struct *param)
{
  if (Message_Flag == 1) {
    molv2_message(999, 0, 0);
    molv2_message(10, Number_of_Trias, Number_of_Nodes);
  }
  INT_ meval = ug_get_int_param_or("meval", 0, param), mmet = ug_get_int_param_or("mmet", 0, param),
       mmetds = ug_get_int_param_or("mmetds", 0, param);
  INT_ msource = ug_get_int_param_or("msource", 0, param);
  const INT_ m_fyx = ug_get_int_param_or("m_fyx", 0, param),
             nnpbeval = ug_get_int_param_or("nnpbeval", 0, param);
  const double bdfmeval = ug_get_double_param_or("bdfmeval", 0.0, param),
               cdf = ug_get_double_param_or("cdf", 0.0, param);
  const double cdf_gap_ic = ug_get_double_param_or("cdf_gap_ic", 0.0, param),
               cdfrsrc = ug_get_double_param_or("cdfrsrc", 0.0, param);
  const double cdfssrc = ug_get_double_param_or("cdfssrc", 0.0, param),
               csmini = ug_get_double_param_or("csmini", 0.0, param);
  const double csrcw = ug_get_double_param_or("csrcw", 0.0, param),
               ctol = ug_get_double_param_or("ctol", 0.0, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol_search = std::pow(eps, csmini), tol_check = std::pow(eps, ctol);

  // Without a saved case name the query saves and returns its buffer's text,
  // the default "DEBUG".
  std::string case_name = "DEBUG";
  ug_case_name(case_name);
  if (case_name == "DEBUG")
    ug_set_case_name(".MOLV2");

  // Evaluation mode.
  const bool bg = Number_of_BG_Trias > 0, src = Number_of_Source_Nodes > 0;
  if (bg && meval == 0)
    meval = -1;
  else if (src && meval == 0 && msource == 2)
    meval = -2;
  if (mmetds > 0) {
    mmet = mmetds;
    if (meval != -2)
      meval = 0;
  } else if (meval == -1 && msource != 0) {
    msource = 0;
  } else if (bg && meval > 0 && msource == 2) {
    msource = 0;
  } else {
    if (!src && msource == 1)
      msource = 0;
    if (!src && msource == 2 && dftr2_eval_check_3d_surf() == 0)
      msource = 0;
    if (!bg && meval > 0 && msource == 2)
      msource = 3;
  }
  ug_set_int_param("meval", meval, param);
  ug_set_int_param("mmet", mmet, param);
  ug_set_int_param("msource", msource, param);

  // A fresh error-flag array replaces the caller's.
  ug_free(*Bnd_Edge_Error_Flag);
  INT_ error = 0;
  *Bnd_Edge_Error_Flag = ug_alloc_array<INT_>(&error, static_cast<std::size_t>(Number_of_Bnd_Edges) + 1);
  int status = 0;
  if (error != 0) {
    status = ug_error(102111, "unable to allocate required memory");
  } else {
    INT_ *flag = *Bnd_Edge_Error_Flag;
    for (INT_ e = 0; e <= Number_of_Bnd_Edges; ++e)
      flag[e] = 0;
    if (Number_of_Trias > 0) {
      ug_set_int_param("mbackgen", 0, param);
      ug_set_int_param("m_fyx", 0, param);
      if (msource <= 2)
        ug_set_int_param("msource", 0, param);
      status = ug2_sign(Number_of_Trias, Tria_Connectivity, Coordinates);
    } else {
      if (m_fyx != 0)
        ug_set_double_param("cdf", std::min(cdf, cdf_gap_ic), param);
      // The check may turn loops round: the caller's directions are kept
      // for the loop check that follows.
      try {
        const std::vector<INT_> given(Bnd_Edge_Connectivity,
                                      Bnd_Edge_Connectivity +
                                          2 * (static_cast<std::size_t>(Number_of_Bnd_Edges) + 1));
        status = ug2_chkbedge(Message_Flag, 1, 1, 1, 1, Number_of_Bnd_Edges, Number_of_Nodes,
                              Bnd_Edge_Grid_BC_Flag, Bnd_Edge_Connectivity, flag, Coordinates);
        if (status == 0)
          status =
              check_boundary_shape(Number_of_Bnd_Edges, Number_of_Nodes, given.data(), Coordinates, flag);
        if (status == 0)
          status = check_holes_inside(Number_of_Bnd_Edges, Number_of_Nodes, given.data(),
                                      Bnd_Edge_Connectivity, Coordinates);
      } catch (const std::bad_alloc &) {
        status = ug_error(102111, "unable to allocate required memory");
      }
    }
  }
  if (meval > 0 && dftr2_get_ext_eval_type() != 2)
    ug_set_int_param("mbgen", 0, param);

  if (status == 0) {
    if (bg && meval != 0) {
      status = dftr2_eval_inl(Message_Flag, meval, &mmet, Number_of_BG_Trias, Number_of_BG_Nodes, nnpbeval, 0,
                              BG_Tria_Neighbors, BG_Tria_Connectivity, BG_Node_Spacing,
                              reinterpret_cast<DFTR2_Met *>(BG_Node_Metric), BG_Coordinates, nullptr, nullptr,
                              nullptr, bdfmeval, cdfrsrc, cdfssrc, csrcw, tol_search, tol_check);
    } else if (meval > 0 && dftr2_get_ext_eval_type() == 2) {
      // The evaluator works on the input nodes alone, with the spacing of
      // their boundary edges.
      INT_ alloc_error = 0;
      INT_ *count = ug_alloc_array<INT_>(&alloc_error, static_cast<std::size_t>(Number_of_Nodes) + 1);
      double *spacing = ug_alloc_array<double>(&alloc_error, static_cast<std::size_t>(Number_of_Nodes) + 1);
      if (alloc_error != 0) {
        status = ug_error(102112, "unable to allocate required memory");
      } else {
        ug2_df(Number_of_Bnd_Edges, Number_of_Nodes, Bnd_Edge_Connectivity, count, Coordinates, spacing, 1.0);
        INT_ *no_neighbors = nullptr;
        status = dftr2_eval_inl(Message_Flag, meval, &mmet, 0, Number_of_Nodes, nnpbeval, 0, &no_neighbors,
                                nullptr, spacing, nullptr, Coordinates, nullptr, nullptr, nullptr, bdfmeval,
                                cdfrsrc, cdfssrc, csrcw, tol_search, tol_check);
      }
      ug_free(count);
      ug_free(spacing);
    }
  }
  ug_set_int_param("mmet", mmet, param);

  if (status != 0) {
    if (Message_Flag != 0)
      molv2_message(-999, 0, 0);
    return status;
  }
  if (Message_Flag == 1) {
    molv2_message(10, Number_of_Trias, Number_of_Nodes);
    molv2_message(900, 0, 0);
  }
  return 0;
}
