// Line/surface layer: the points of one line (definition data, background
// spacing, generated points and their interpolation).
#include "surfgen_internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "dcurv.h"
#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "ug_param.h"

using namespace surfgen_detail;

// ---------------------------------------------------------------------------
// Line distributions
// ---------------------------------------------------------------------------
namespace
{

double *new_doubles(INT_ *err, std::size_t n)
{
  return ug_alloc_array<double>(err, n);
}

// Moves s_gen[2 .. n_gen-1] proportionally so that the positions end at
// s_end, and pins the ends to s_start and s_end.
void rescale_s_gen(SurfGen_Line *l, double s_start, double s_end)
{
  const int n = l->n_gen;
  const double last = l->s_gen[n];
  // Positions 0, 2, 5 with an end of 10 get the factor 2 and become 0, 4, 10. A last position of
  // zero or less cannot be scaled and leaves the factor at 1. Calling this again with the same end
  // changes nothing, because the factor is then 1.
  const double f = last > 0.0 ? s_end / last : 1.0;
  for (int i = 2; i < n; ++i)
    l->s_gen[i] *= f;
  l->s_gen[1] = s_start;
  l->s_gen[n] = s_end;
}

} // namespace

// Both arrays are obtained before either member is replaced, so a failure leaves the old data and
// n_def as they were. The callers fill the new arrays, which count from 1.
int SurfGen_Line::allocate_data(int n)
{
  INT_ err = 0;
  double *s = new_doubles(&err, static_cast<std::size_t>(n) + 1);
  if (err)
    return alloc_error(103111);
  double *u = new_doubles(&err, static_cast<std::size_t>(n) + 1);
  if (err) {
    ug_free(s);
    return alloc_error(103112);
  }
  replace(&s_def, s);
  replace(&u_def, u);
  n_def = n;
  return 0;
}

// Type 1 samples the curve at 1000 parameters and measures the points; type 2 keeps the given
// points and uses their s values as parameters too. With another type nothing is changed and 0 is
// returned.
int SurfGen_Line::surfgen_set_data(int geom_type)
{
  if (geom_type == 1) {
    constexpr int n = 1000;
    INT_ err = 0;
    double *x = new_doubles(&err, 3 * (static_cast<std::size_t>(n) + 1));
    if (err)
      return alloc_error(103110);
    if (int status = allocate_data(n)) {
      ug_free(x);
      return status;
    }
    // From here on the line owns x, so the return on a failed evaluation below does not leak it.
    // The local pointer still refers to the same block.
    replace(&x_def, x);
    replace(&x_def_spline, static_cast<double *>(nullptr));
    // 1000 points span 999 intervals: for a range from 0 to 1 the second point lies at 1/999. The
    // last parameter is set directly, so that rounding cannot move it off t_max.
    for (int i = 1; i < n; ++i)
      u_def[i] = t_min + (i - 1) * (t_max - t_min) / (n - 1);
    u_def[n] = t_max;
    for (int i = 1; i <= n; ++i)
      if (int status = dgeom_eval_xyz_at_t(1, id, u_def[i], &x[3 * i], &x[3 * i + 1], &x[3 * i + 2]))
        return status;
    egen_sd(1, n, 3, s_def, x_def);
    return 0;
  }
  if (geom_type == 2) {
    if (!x_def)
      return no_line();
    if (int status = allocate_data(n_def))
      return status;
    replace(&x_def_spline, static_cast<double *>(nullptr));
    egen_sd(1, n_def, 3, s_def, x_def);
    for (int i = 1; i <= n_def; ++i)
      u_def[i] = s_def[i];
  }
  return 0;
}

// For type 2 without definition points, start and end are left untouched and the result is still
// 0, so the caller should not rely on them being set.
int SurfGen_Line::surfgen_get_end_point_x(int geom_type, double *start, double *end)
{
  if (geom_type == 1) {
    const SurfGen_Node *a = nodes ? surfgen_find_node_cpp(nodes[1]) : nullptr;
    if (!a)
      return ug_error(3110, "unable to find end point");
    // Any line that is not open uses its first node for both ends.
    const SurfGen_Node *b = eType == 0 ? surfgen_find_node_cpp(nodes[2]) : a;
    if (!b)
      return ug_error(3111, "unable to find end point");
    start[0] = a->x, start[1] = a->y, start[2] = a->z;
    end[0] = b->x, end[1] = b->y, end[2] = b->z;
  } else if (geom_type == 2 && x_def && n_def > 0) {
    std::copy(x_def + 3, x_def + 6, start);
    std::copy(x_def + 3 * n_def, x_def + 3 * n_def + 3, end);
  }
  return 0;
}

int SurfGen_Line::surfgen_get_end_point_u(int geom_type, double *u0, double *u1)
{
  if (geom_type == 2) {
    if (!s_def)
      if (int status = surfgen_set_data(2))
        return status;
    *u0 = s_def[1];
    *u1 = s_def[n_def];
  } else if (geom_type == 1) {
    *u0 = t_min;
    *u1 = t_max;
  }
  return 0;
}

namespace
{

// The line named on the background edges at the first inner generated
// point of a line, or on the edge that joins its two points when it has no
// inner point (0 when there is none). Lines of separate bodies that run
// along one curve (open sheets meeting edge to edge) share the nodes of the
// glued background surface, and each background edge names one line only;
// the other lines find their chain through this one.
int coincident_bg_line(const SurfGen_Line_BG &bg, int n_gen, const double *x_gen)
{
  if (n_gen < 2 || !x_gen)
    return 0;
  // The tolerance is scaled by the spacing at each background node: a tolerance of 0.01 and a
  // spacing of 0.5 accept points up to 0.005 away. The comparison uses squares and so needs no
  // root.
  const double tol = dgeom_get_glue_tol();
  auto at = [&](int node, const double *p) {
    const double d = tol * bg.df[node];
    return dist2(bg.x + 3 * node, p) <= d * d;
  };
  const double *a = x_gen + 3, *b = x_gen + 6;
  for (int j = 1; j <= bg.nbedge; ++j) {
    const int p = bg.ibe[2 * j], q = bg.ibe[2 * j + 1];
    // One matching node is enough for an inner point. A line with just two points has no inner
    // one, and since other lines may touch its ends, both ends must match, in either direction.
    const bool hit = n_gen > 2 ? at(p, b) || at(q, b) : (at(p, a) && at(q, b)) || (at(q, a) && at(p, b));
    if (hit)
      return bg.idibe[j];
  }
  return 0;
}

} // namespace

// Turns the unordered background edges of this line into a chain of nodes that starts at the
// line's start. On success the caller owns both arrays. A count of 0 with status 0 means that no
// background was found for the line.
int SurfGen_Line::surfgen_get_line_bg(int geom_type, int *count, double **s, double **df)
{
  *count = 0;
  *s = *df = nullptr;
  if (eType == 2)
    return 0;
  SurfGen_Line_BG &bg = g.line_bg;
  if (!bg.ibe || !bg.idibe || !bg.x || !bg.df)
    return 0;
  // Up to two chain edges per node, in edge order; an edge with the end
  // nodes of the first is ignored, a third replaces the second.
  std::unordered_map<int, std::pair<int, int>> slots;
  auto same_ends = [&](int e, int f) {
    return std::min(bg.ibe[2 * e], bg.ibe[2 * e + 1]) == std::min(bg.ibe[2 * f], bg.ibe[2 * f + 1]) &&
           std::max(bg.ibe[2 * e], bg.ibe[2 * e + 1]) == std::max(bg.ibe[2 * f], bg.ibe[2 * f + 1]);
  };
  int nchain = 0;
  try {
    if (!bg.indexed) {
      for (int j = 1; j <= bg.nbedge; ++j)
        bg.edges_of_line[bg.idibe[j]].push_back(j);
      bg.indexed = true;
    }
    auto found = bg.edges_of_line.find(id);
    if (found == bg.edges_of_line.end()) {
      const int twin = coincident_bg_line(bg, n_gen, x_gen);
      if (twin != 0)
        found = bg.edges_of_line.find(twin);
    }
    if (found == bg.edges_of_line.end())
      return 0;
    nchain = static_cast<int>(found->second.size());
    slots.reserve(2 * found->second.size());
    for (int j : found->second)
      for (int k = 0; k < 2; ++k) {
        // Edges count from 1, so 0 in the second place means that the node has one edge.
        auto [it, added] = slots.try_emplace(bg.ibe[2 * j + k], std::pair<int, int>{j, 0});
        if (!added && !same_ends(it->second.first, j))
          it->second.second = j;
      }
  } catch (const std::bad_alloc &) {
    // A half-built index has to go: the next call would otherwise append the same edges again.
    bg.edges_of_line.clear();
    bg.indexed = false;
    return alloc_error(103100);
  }
  double p0[3], p1[3];
  if (int status = surfgen_get_end_point_x(geom_type, p0, p1))
    return status;
  int e = 0;
  double best = 0.0;
  for (const auto &[node, edges] : slots) {
    const double d = dist2(bg.x + 3 * node, p0);
    // The map has no fixed order, so without the tie rule the chosen start could differ between
    // runs of equal input.
    if (e == 0 || d < best || (d == best && node < e)) // the lowest node wins ties
      e = node, best = d;
  }
  const auto &se = slots[e];
  // An open line must start at a node with one edge, a closed one at a node with two. Anything
  // else means that the edges do not form the expected chain.
  if ((eType == 0 && se.second != 0) || (eType == 1 && se.second == 0)) {
    ug_error_message(ug_error_text(UG_Error_Shape::open, 3103, "edge connectivity is wrong"));
    return 3103;
  }
  auto far_end = [&](int edge, int node) {
    return bg.ibe[2 * edge] == node ? bg.ibe[2 * edge + 1] : bg.ibe[2 * edge];
  };
  int second = far_end(se.first, e);
  // A closed chain can be walked either way. If generated points exist, the neighbour nearer to
  // the second one is taken, so that the chain runs in the direction of the line.
  if (eType == 1 && x_gen && n_gen >= 2) {
    const int other = far_end(se.second, e);
    if (dist2(bg.x + 3 * other, x_gen + 6) <= dist2(bg.x + 3 * second, x_gen + 6))
      second = other;
  }
  INT_ err = 0;
  std::vector<int> chain;
  try {
    chain.reserve(static_cast<std::size_t>(nchain) + 1);
    chain.push_back(e);
    int prev = e, cur = second;
    // nchain edges join at most nchain + 1 nodes, counting the repeated start of a closed chain,
    // so four edges give up to five entries. The bound also stops a walk over badly connected
    // edges.
    while (static_cast<int>(chain.size()) <= nchain) {
      chain.push_back(cur);
      const auto &sc = slots[cur];
      if (sc.second == 0)
        break;
      // One of the two edges leads back to where the walk came from; at node 8, reached from 7,
      // the edge to 7 is skipped and the other one followed.
      int next = far_end(sc.first, cur);
      if (next == prev)
        next = far_end(sc.second, cur);
      if (next == e) {
        chain.push_back(e);
        break;
      }
      prev = cur;
      cur = next;
    }
  } catch (const std::bad_alloc &) {
    return alloc_error(103100);
  }
  const int n = static_cast<int>(chain.size());
  ug_unique_ptr<double> pts(new_doubles(&err, 3 * (static_cast<std::size_t>(n) + 1)));
  ug_unique_ptr<double> sv(new_doubles(&err, static_cast<std::size_t>(n) + 1));
  ug_unique_ptr<double> dv(new_doubles(&err, static_cast<std::size_t>(n) + 1));
  if (err)
    return alloc_error(n == nchain + 1 ? 103100 : 103101);
  for (int i = 1; i <= n; ++i) {
    const int node = chain[static_cast<std::size_t>(i - 1)];
    std::copy(bg.x + 3 * node, bg.x + 3 * node + 3, pts.get() + 3 * i);
    dv.get()[i] = bg.df[node];
  }
  // The chain must end within 1e-4 of the local spacing of the line's end point; the factor is
  // squared because squared distances are compared. With a spacing of 0.5 that allows 5e-5.
  if (dist2(pts.get() + 3 * n, p1) > 1e-8 * dv.get()[n] * dv.get()[n])
    return ug_error(3108, "last node does not match");
  egen_sd(1, n, 3, sv.get(), pts.get());
  *count = n;
  *s = sv.release();
  *df = dv.release();
  return 0;
}

// Sets s_gen and n_gen from the background spacing and leaves x_gen and u_gen null, so coordinates
// have to be evaluated afterwards.
int SurfGen_Line::surfgen_redistribute_standard(UG_Param_Struct *param, int type, int geom_type, double scale,
                                                double cdfn, double cdfr)
{
  const int m =
      eType == 1 ? ug_get_int_param_or("min_nseg_loop", 0, param) : ug_get_int_param_or("min_nseg", 0, param);
  int nbg = 0;
  double *s_raw = nullptr, *df_raw = nullptr;
  if (int status = surfgen_get_line_bg(geom_type, &nbg, &s_raw, &df_raw))
    return status;
  ug_unique_ptr<double> s_bg(s_raw), df_bg(df_raw);
  // A line without background data is a quiet result in surfgen_get_line_bg but an error here,
  // because there is no spacing to distribute by.
  if (nbg == 0 || !s_raw || !df_raw)
    return ug_error(3109, "error in background mesh setup");
  if (!s_def)
    if (int status = surfgen_set_data(geom_type))
      return status;
  // The old points may go only now: surfgen_get_line_bg uses x_gen to find a coincident line and
  // to choose the direction of a closed chain.
  replace(&s_gen, static_cast<double *>(nullptr));
  replace(&x_gen, static_cast<double *>(nullptr));
  replace(&u_gen, static_cast<double *>(nullptr));
  n_gen = 0;
  INT_ count = 0;
  double *out = nullptr;
  if (int status = egen_gen(1, 0, 1, nbg, &count, df_raw, cdfn, cdfr, type == 3 ? scale : 1.0, 0.0, 0.0,
                            s_raw[1], s_raw[nbg], s_raw, &out))
    return status;
  s_gen = out;
  n_gen = count;
  // n_gen points make n_gen - 1 segments, so n_gen <= m means too few. With m = 4 and a length of
  // 2, four points are replaced by five at 0, 0.5, 1, 1.5 and 2. Lines marked short are exempt.
  if (!short_line && m > 0 && n_gen <= m) {
    INT_ err = 0;
    double *even = new_doubles(&err, static_cast<std::size_t>(m) + 2);
    if (err)
      return alloc_error(103102);
    for (int i = 1; i <= m + 1; ++i)
      even[i] = (i - 1) * s_raw[nbg] / m;
    replace(&s_gen, even);
    n_gen = m + 1;
  }
  return 0;
}

int SurfGen_Line::surfgen_eval_x_gen(int geom_type, int spline_flag)
{
  if (n_gen < 1)
    return 0;
  INT_ err = 0;
  double *x = new_doubles(&err, 3 * (static_cast<std::size_t>(n_gen) + 1));
  if (err)
    return alloc_error(103102);
  replace(&x_gen, x);
  x[0] = x[1] = x[2] = 0.0;
  if (geom_type == 2) {
    if (!s_def)
      if (int status = surfgen_set_data(2))
        return status;
    // The positions were made on the length of the background chain, which can differ from that of
    // the definition points, so they are fitted to the definition range before the interpolation.
    rescale_s_gen(this, s_def[1], s_def[n_def]);
    if (int status = egen_intp(1, n_def, 1, n_gen, spline_flag, 3, s_def, x_def, s_gen, x))
      return status;
    // The ends are copied, not interpolated, so that they agree exactly with the definition
    // points.
    std::copy(x_def + 3, x_def + 6, x + 3);
    std::copy(x_def + 3 * n_def, x_def + 3 * n_def + 3, x + 3 * n_gen);
  } else if (geom_type == 1) {
    // This branch reads u_gen, so surfgen_interpolate_u_gen has to run first.
    for (int i = 1; i <= n_gen; ++i)
      if (int status = dgeom_eval_xyz_at_t(1, id, u_gen[i], &x[3 * i], &x[3 * i + 1], &x[3 * i + 2]))
        return status;
    const SurfGen_Node *a = nodes ? surfgen_find_node_cpp(nodes[1]) : nullptr;
    if (!a)
      return ug_error(3101, "unable to find end point");
    const SurfGen_Node *b = surfgen_find_node_cpp(nodes[2]);
    if (!b)
      return ug_error(3100, "unable to reset end point");
    // The stored node coordinates replace the evaluated ends, so that lines meeting at a node get
    // the same point there.
    x[3] = a->x, x[4] = a->y, x[5] = a->z;
    x[3 * n_gen] = b->x, x[3 * n_gen + 1] = b->y, x[3 * n_gen + 2] = b->z;
  }
  return 0;
}

// Expects s_def, u_def and s_gen to be present and does not build them. It also rescales s_gen in
// place.
int SurfGen_Line::surfgen_interpolate_u_gen()
{
  INT_ err = 0;
  double *u = new_doubles(&err, static_cast<std::size_t>(n_gen) + 1);
  if (err)
    return alloc_error(103104);
  replace(&u_gen, u);
  rescale_s_gen(this, s_def[1], s_def[n_def]);
  if (int status = egen_intp(1, n_def, 1, n_gen, 0, 1, s_def, u_def, s_gen, u))
    return status;
  // The ends get the exact parameter range, whatever rounding the interpolation left.
  u[1] = t_min;
  u[n_gen] = t_max;
  return 0;
}

// Each interval between definition points is a cubic Bezier curve whose two inner control points
// come from geom, so surfgen_extract_geom must have run for the line.
int SurfGen_Line::surfgen_interpolate_x_gen_high_order()
{
  if (!geom)
    return ug_error(3116, "line geom is not set up yet");
  if (n_gen < 1)
    return 0;
  if (!s_def)
    if (int status = surfgen_set_data(2))
      return status;
  rescale_s_gen(this, s_def[1], s_def[n_def]);
  INT_ err = 0;
  double *x = new_doubles(&err, 3 * (static_cast<std::size_t>(n_gen) + 1));
  if (err)
    return alloc_error(103103);
  replace(&x_gen, x);
  x[0] = x[1] = x[2] = 0.0;
  int j = 1;
  for (int i = 2; i < n_gen; ++i) {
    const double e = s_gen[i];
    // The positions rise along the line, so j only moves forward and one pass serves all points.
    // It stops at n_def - 1, which keeps j + 1 a valid point.
    while (j < n_def - 1 && e > s_def[j + 1])
      ++j;
    const double *p0 = x_def + 3 * j, *p3 = x_def + 3 * (j + 1), *c1 = geom + 6 * j, *c2 = c1 + 3;
    // o is the fraction of the interval: for s values 2 and 4, e = 3 gives 0.5, and the four
    // points get the weights 1/8, 3/8, 3/8 and 1/8.
    const double o = (e - s_def[j]) / (s_def[j + 1] - s_def[j]), r = 1.0 - o;
    for (int c = 0; c < 3; ++c) {
      // Positions on or outside the interval take its end point, so the cubic is not extrapolated.
      if (e <= s_def[j])
        x[3 * i + c] = p0[c];
      else if (e >= s_def[j + 1])
        x[3 * i + c] = p3[c];
      else
        x[3 * i + c] = r * r * r * p0[c] + 3 * o * r * r * c1[c] + 3 * o * o * r * c2[c] + o * o * o * p3[c];
    }
  }
  std::copy(x_def + 3, x_def + 6, x + 3);
  std::copy(x_def + 3 * n_def, x_def + 3 * n_def + 3, x + 3 * n_gen);
  return 0;
}

int SurfGen_Line::surfgen_interpolate_curvature(int spline_flag, int m, const double *s, double *k)
{
  double *c0 = nullptr;
  if (int status = dcurv_get_discrete_data_curv(&c0, nullptr, nullptr, nullptr))
    return status;
  if (!s_def)
    if (int status = surfgen_set_data(2))
      return status;
  INT_ err = 0;
  ug_unique_ptr<double> kn(new_doubles(&err, static_cast<std::size_t>(n_def) + 1));
  if (err)
    return alloc_error(103122);
  // The curvature is stored by node number; it is gathered in the order of the line's points to
  // match s_def.
  for (int i = 1; i <= n_def; ++i)
    kn.get()[i] = c0[nodes[i]];
  return egen_intp(1, n_def, 1, m, spline_flag, 1, s_def, kn.get(), s, k);
}

int SurfGen_Line::surfgen_extract_geom()
{
  INT_ err = 0;
  double *gm = new_doubles(&err, 6 * (static_cast<std::size_t>(n_def) + 1));
  if (err)
    return alloc_error(103114);
  for (int c = 0; c < 6; ++c)
    gm[c] = 0.0;
  // The result goes into a separate block, so a failure here leaves the geom of the line
  // unchanged.
  if (int status = dcurv_extract_boundary_geom(n_def, nodes, gm)) {
    ug_free(gm);
    return status;
  }
  replace(&geom, gm);
  return 0;
}

// Takes ownership of the five arrays. The previous ones are freed first, so arrays that are
// already stored must not be passed in again.
void surfgen_set_line_bg(int nnode, int nbedge, double *df, double *met, double *x, INT_ *ibe, INT_ *idibe)
{
  surfgen_free_line_bg();
  SurfGen_Line_BG &bg = g.line_bg;
  bg.nnode = nnode;
  bg.nbedge = nbedge;
  bg.df = df;
  bg.met = met;
  bg.x = x;
  bg.ibe = ibe;
  bg.idibe = idibe;
}

void surfgen_free_line_bg()
{
  SurfGen_Line_BG &bg = g.line_bg;
  ug_free(bg.df);
  ug_free(bg.met);
  ug_free(bg.x);
  ug_free(bg.ibe);
  ug_free(bg.idibe);
  bg.nnode = bg.nbedge = 0;
  bg.df = bg.met = bg.x = nullptr;
  bg.ibe = bg.idibe = nullptr;
  // The index holds edge numbers of the freed grid and must be rebuilt for the next one.
  bg.indexed = false;
  bg.edges_of_line.clear();
}

// Must run before surfgen_interpolate_high_order, which fails with 3116 on a line without geom.
// The first error ends the loop, and the lines before it keep their new geom.
int surfgen_set_line_geom_cpp()
{
  for (SurfGen_Line *l : g.lines)
    if (l->eType != 2)
      if (int status = l->surfgen_extract_geom())
        return status;
  return 0;
}

int surfgen_set_line_geom()
{
  return surfgen_set_line_geom_cpp();
}

int surfgen_interpolate_high_order()
{
  for (SurfGen_Line *l : g.lines)
    if (l->eType != 2)
      if (int status = l->surfgen_interpolate_x_gen_high_order())
        return status;
  return 0;
}
