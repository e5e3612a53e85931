// Line/surface layer: the distributions of all lines, standard and
// curvature-based.
#include "surfgen_redistribute.h"
#include "surfgen_internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen_auto.h"
#include "ug_param.h"

using namespace surfgen_detail;

namespace
{

// Parameter range of a line for the ideal spacing.
int line_range(SurfGen_Line *l, int geom_type, double *r0, double *r1)
{
  *r0 = *r1 = 0.0;
  // The _def arrays count from 1, so the range runs from s_def[1] to s_def[n_def]; they are loaded
  // first if absent. Geometry types other than 1 and 2 keep the range 0 to 0.
  if (geom_type == 2) {
    if (!l->s_def)
      if (int status = l->surfgen_set_data(2))
        return status;
    *r0 = l->s_def[1];
    *r1 = l->s_def[l->n_def];
  } else if (geom_type == 1) {
    *r0 = l->t_min;
    *r1 = l->t_max;
  }
  return 0;
}

bool transparent_or_farfield_code(int code)
{
  return code == 0 || is_transparent_code(code);
}

// Loops of single-loop surfaces whose lines are all open and not farfield:
// two short lines in the walk mark the surface and its lines short. 0 or the
// error of a line's ideal record.
int mark_short_lines(UG_Param_Struct *param)
{
  // Surface records and definitions are walked by the same index from 1, so the smaller count
  // bounds both.
  const INT_ ndef = std::min<INT_>(dgeom_get_ndef(), static_cast<INT_>(g.surfs.size()));
  for (INT_ i = 1; i < ndef; ++i)
    g.surfs[static_cast<std::size_t>(i)].short_flag = 0;
  // Flags are cleared for all surfaces beforehand because this loop can return early and would
  // otherwise leave old ones standing.
  for (INT_ i = 1; i < ndef; ++i) {
    SurfGen_Surf &entry = g.surfs[static_cast<std::size_t>(i)];
    INT_ index = i, ibc = 0;
    if (dgeom_def_get_ibc(entry.idef, &index, &ibc) != 0)
      return 0; // a definition without a code ends the marking
    if (transparent_or_farfield_code(ibc) || entry.loops.size() != 1 || entry.loops[0].empty())
      continue;
    const auto &loop = entry.loops[0];
    if (std::any_of(loop.begin(), loop.end(),
                    [](const SurfGen_Loop_Entry &e) { return e.line->farfield || e.line->eType != 0; }))
      continue;
    // The walk is cyclic: the last line of the loop is set as the previous one, so that the first
    // line is also compared with its neighbour. direction and length then carry the state from
    // line to line.
    double direction[3] = {0.0, 0.0, 0.0}, length = 1e300;
    int count = 0;
    if (int status = egen_auto_set_previous_cpp(loop.back().line->id, param, direction, &length,
                                                !loop.back().reversed))
      return status;
    for (const SurfGen_Loop_Entry &e : loop)
      if (int status =
              egen_auto_count_short_line_cpp(e.line->id, param, direction, &length, !e.reversed, &count))
        return status;
    // The count must be exactly two; a loop with one or three short lines stays unmarked.
    if (count == 2) {
      entry.short_flag = 1;
      for (const SurfGen_Loop_Entry &e : loop)
        e.line->short_line = 1;
    }
  }
  return 0;
}

// Spacing at one node from the ideal end spacings of its lines.
int node_spacing(UG_Param_Struct *param, SurfGen_Node &node)
{
  // One line that counts at the node, with its ideal spacing v at this end and its length.
  struct NodeSpace_ {
    SurfGen_Line *line;
    double v;
    double length;
  };
  // Transparent lines have a say only where no other kind of line meets the node; a single
  // non-transparent line shuts them out.
  const bool any_solid = std::any_of(node.lines.begin(), node.lines.end(),
                                     [](const SurfGen_Line *l) { return !l->transparent; });
  std::vector<NodeSpace_> spaces;
  for (SurfGen_Line *l : node.lines) {
    if (l->farfield || l->eType == 2 || (any_solid && l->transparent))
      continue;
    double ds, de, length;
    if (int status = egen_auto_get_ideal_df_cpp(l->id, param, &ds, &de, &length))
      return status;
    // A line closed at this node gives both of its end spacings.
    const bool closed_here = l->eType == 1 && l->nodes[1] == node.id;
    // nodes[1] is the start node, so a line starting here gives ds and one ending here gives de.
    spaces.push_back({l, closed_here ? std::min(ds, de) : l->nodes[1] == node.id ? ds : de, length});
  }
  if (spaces.empty()) {
    // With no line left to set a spacing, the huge value stands for no limit, since any real
    // spacing is smaller.
    node.df = 1e300;
    return 0;
  }
  double vmin = 1e300, lmin = 1e300;
  const SurfGen_Line *lline = nullptr;
  bool any_short = false;
  for (const NodeSpace_ &n : spaces) {
    vmin = std::min({vmin, n.v, n.length});
    if (n.length < lmin)
      lmin = n.length, lline = n.line;
    any_short = any_short || n.line->short_line;
  }
  node.df = vmin;
  if (!any_short)
    return 0;
  // Near short lines a coarser value may replace the minimum. It is the smallest end spacing above
  // the shortest length, taken from lines over five times that length. With lmin = 0.1, a line
  // with v = 0.3 and length 1.0 qualifies, but one of length 0.4 does not.
  double alt = 1e300;
  for (const NodeSpace_ &n : spaces)
    if (n.v > lmin && n.length > 5.0 * lmin)
      alt = std::min(alt, n.v);
  // Without such a candidate, or when the shortest line does not lie between exactly two surfaces,
  // the minimum stays.
  if (alt == 1e300 || lline->surf_ref.size() != 2)
    return 0;
  const SurfGen_Surf *a = find_surf(lline->surf_ref[0]), *b = find_surf(lline->surf_ref[1]);
  INT_ index = -1, c = 0;
  if (int status = dgeom_def_get_ibc(lline->surf_ref[1], &index, &c))
    return status;
  // The coarser value is used when both surfaces are marked short, or when one is and the second
  // surface's code c is -2, 2 or 4.
  const int flags = (a && a->short_flag ? 1 : 0) + (b && b->short_flag ? 1 : 0);
  if (flags == 2 || (flags == 1 && (c == -2 || c == 2 || c == 4)))
    node.df = alt;
  return 0;
}

} // namespace

int surfgen_reset_ideal_df_cpp(UG_Param_Struct *param)
{
  const int geom_type = ug_get_int_param_or("geom_type", 1, param);
  const double cdfr = ug_get_double_param_or("cdfr", 1.1, param);
  int status = mark_short_lines(param);
  try {
    // Each pass first derives all node spacings from the lines and then limits the lines from
    // those nodes. The second pass starts from the limited lines, so a small spacing can spread
    // beyond the lines that touch its node.
    for (int pass = 0; pass < 2 && status == 0; ++pass) {
      for (SurfGen_Node &node : g.nodes)
        if ((status = node_spacing(param, node)) != 0)
          break;
      for (SurfGen_Line *l : g.lines) {
        if (status != 0 || l->farfield || l->eType == 2)
          continue;
        const SurfGen_Node *start = l->nodes ? surfgen_find_node_cpp(l->nodes[1]) : nullptr;
        if (!start) {
          status = ug_error(3112, "unable to find starting point");
          break;
        }
        const SurfGen_Node *end = nullptr;
        // For geometry type 1, a second node below 1 means that the line closes on its start node.
        // For type 2 the node list runs along the points, so the end is entry n_def. Other types
        // find no end and give 3113.
        if (geom_type == 1)
          end = l->nodes[2] < 1 ? start : surfgen_find_node_cpp(l->nodes[2]);
        else if (geom_type == 2)
          end = surfgen_find_node_cpp(l->nodes[l->n_def]);
        if (!end) {
          status = ug_error(3113, "unable to find end point");
          break;
        }
        status = egen_auto_set_ideal_df_cpp(l->id, start->df, end->df, cdfr);
      }
    }
  } catch (const std::bad_alloc &) {
    status = alloc_error(103110);
  }
  // Errors above set status instead of returning, so that the node spacings are cleared on failure
  // as well.
  for (SurfGen_Node &node : g.nodes)
    node.df = 0.0;
  return status;
}

int surfgen_redistribute_farfield(UG_Param_Struct *param)
{
  const int geom_type = ug_get_int_param_or("geom_type", 1, param);
  for (SurfGen_Line *l : g.lines) {
    if (l->eType == 2 || !l->farfield)
      continue;
    double r0, r1;
    if (int status = line_range(l, geom_type, &r0, &r1))
      return status;
    // The arrays are passed by address, so the call can put new ones in the record.
    if (int status = egen_auto_redistribute_farfield_cpp(geom_type, l->id, param, &l->n_gen, &l->s_gen,
                                                         &l->x_gen, r0, r1, &l->u_gen))
      return status;
  }
  return 0;
}

int surfgen_redistribute_cpp(UG_Param_Struct *param, int type, double scale)
{
  const int geom_type = ug_get_int_param_or("geom_type", 1, param);
  const double cdfn = ug_get_double_param_or("cdfn", 0.3, param);
  const double cdfr = ug_get_double_param_or("cdfr", 1.1, param);
  const int high_order = ug_get_int_param_or("high_order_eval", 0, param);
  if (type < 1 || type > 4)
    return ug_error(3117, "unknown distribution type");
  std::vector<SurfGen_Line *> lines;
  try {
    // The loops below run over this copy of the list, not over g.lines itself.
    lines = g.lines;
  } catch (const std::bad_alloc &) {
    return alloc_error(103110);
  }
  if (type == 4) {
    // The ideal data is addressed by line id, so the size must cover the highest id and not just
    // the number of lines: ids 1, 4 and 9 need 9, not 3.
    int n = static_cast<int>(lines.size());
    for (const SurfGen_Line *l : lines)
      if (l->eType != 2)
        n = std::max(n, l->id);
    if (n > 0) { // a body without lines has nothing to distribute
      if (int status = egen_auto_allocate_ideal_data_cpp(n))
        return status;
      // Every ideal record has to exist before the reset below, because a node's spacing is drawn
      // from all the lines that meet there. The final points come last, from the limited spacings.
      for (SurfGen_Line *l : lines) {
        if (l->eType == 2 || l->farfield)
          continue;
        double r0, r1;
        if (int status = line_range(l, geom_type, &r0, &r1))
          return status;
        if (int status = egen_auto_redistribute_ideal_cpp(geom_type, l->id, param, r0, r1))
          return status;
      }
      if (int status = surfgen_reset_ideal_df_cpp(param))
        return status;
      for (SurfGen_Line *l : lines)
        if (l->eType != 2 && !l->farfield)
          if (int status = egen_auto_redistribute_evolve_cpp(geom_type, l->id, param, &l->n_gen, &l->s_gen,
                                                             &l->x_gen, &l->u_gen))
            return status;
      // Farfield lines were left out of the ideal steps above and get their points here.
      if (int status = surfgen_redistribute_farfield(param))
        return status;
    }
    if (high_order != 0 && geom_type >= 2)
      return surfgen_interpolate_high_order();
    return 0;
  }
  // Types 1 to 3 take two sweeps: all lines are distributed before the shared background grid is
  // released, and only then are the points evaluated.
  for (SurfGen_Line *l : lines)
    if (l->eType != 2)
      if (int status = l->surfgen_redistribute_standard(param, type, geom_type, scale, cdfn, cdfr))
        return status;
  surfgen_free_line_bg();
  for (SurfGen_Line *l : lines) {
    if (l->eType == 2)
      continue;
    if (geom_type == 1) {
      // This has to come before the _def arrays are dropped below.
      if (int status = l->surfgen_interpolate_u_gen())
        return status;
      replace(&l->s_def, static_cast<double *>(nullptr));
      replace(&l->u_def, static_cast<double *>(nullptr));
      replace(&l->x_def, static_cast<double *>(nullptr));
      replace(&l->x_def_spline, static_cast<double *>(nullptr));
      // The count goes to 0 together with the arrays, so nothing indexes a null pointer by an old
      // length.
      l->n_def = 0;
    }
    if (int status = l->surfgen_eval_x_gen(geom_type, 1))
      return status;
  }
  // Runs once, after every line has its final points, and its status becomes the result.
  if (high_order != 0 && geom_type >= 2)
    return surfgen_interpolate_high_order();
  return 0;
}

int surfgen_redistribute(UG_Param_Struct *param, int type, double scale)
{
  return surfgen_redistribute_cpp(param, type, scale);
}
