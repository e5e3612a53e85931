// Line/surface layer: boundary edges of the definitions and line queries.
#include "surfgen_internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "dgeom.h"
#include "dgeom_eval.h"
#include "egen.h"
#include "otb.h"

using namespace surfgen_detail;

// ---------------------------------------------------------------------------
// Boundary edges and line queries
// ---------------------------------------------------------------------------

namespace
{

// Output arrays of a boundary-edge builder, handed to the caller as soon as
// they exist.
struct Bedge_Out {
  int *nbe;
  INT_ **idibe;
  INT_ **inibe;
  double **uv;
  double **xyz;
};

// Sizes and allocates the outputs for the loops of surf. 0 or number.
int alloc_bedge(const SurfGen_Surf &surf, const Bedge_Out &o, int number)
{
  // A line of n_gen points adds n_gen - 1 edges, because its last point is the first point of the
  // next line in the loop. The condition must stay the exact opposite of the skip test in
  // write_bedge: if that one wrote a line not counted here, it would run past the arrays.
  int nbe = 0;
  for (const auto &loop : surf.loops)
    for (const SurfGen_Loop_Entry &e : loop)
      if (e.line->eType != 2 && e.line->n_gen > 1)
        nbe += e.line->n_gen - 1;
  const std::size_t n1 = static_cast<std::size_t>(nbe) + 1;
  // The pointers go straight into the caller's variables and err is tested once after the last
  // allocation, so whatever was obtained can still be freed by the caller after a failure. The
  // edge count is set after that test and remains 0 on the failing path.
  INT_ err = 0;
  *o.idibe = ug_alloc_array<INT_>(&err, n1);
  *o.inibe = ug_alloc_array<INT_>(&err, 2 * n1);
  *o.uv = ug_alloc_array<double>(&err, 2 * n1);
  *o.xyz = ug_alloc_array<double>(&err, 3 * n1);
  if (err)
    return alloc_error(number);
  *o.nbe = nbe;
  return 0;
}

// Writes the loops' nodes and edges; uv_of(entry, point index, uv out)
// gives the uv of a generated point.
template <class UV> int write_bedge(const SurfGen_Surf &surf, const Bedge_Out &o, UV &&uv_of)
{
  INT_ *ids = *o.idibe, *ends = *o.inibe;
  double *uv = *o.uv, *xyz = *o.xyz;
  int b = 1;
  for (const auto &loop : surf.loops) {
    // Remembers the loop's first node, which closes the loop once its lines are written.
    const int first = b;
    for (const SurfGen_Loop_Entry &e : loop) {
      const SurfGen_Line *l = e.line;
      if (l->eType == 2 || l->n_gen <= 1)
        continue;
      for (int k = 0; k < l->n_gen - 1; ++k) {
        // Both directions leave out the last point they would reach. With n_gen = 4, a forward
        // entry writes points 1, 2, 3 and a reversed one 4, 3, 2; the missing point comes from the
        // next entry, or is the loop's first node.
        const int i = e.reversed ? l->n_gen - k : k + 1;
        const int node = b + k;
        std::copy(l->x_gen + 3 * i, l->x_gen + 3 * i + 3, xyz + 3 * node);
        // An error stops the writing at once; the edge count is already set and the arrays, filled
        // up to here, stay with the caller.
        if (int status = uv_of(e, i, uv + 2 * node))
          return status;
        ends[2 * node] = node;
        // Provisional for the last edge of a loop, whose end node is corrected after the loop's
        // lines are done.
        ends[2 * node + 1] = node + 1;
        ids[node] = e.reversed ? -l->id : l->id;
      }
      b += l->n_gen - 1;
    }
    // Lines of 4 and 3 points starting at node 1 give 3 + 2 = 5 edges; edge 5 was written as 5-6
    // and becomes 5-1. A loop whose lines were all skipped has b equal to first, and without the
    // test the last edge of the loop before it would be overwritten.
    if (b > first)
      ends[2 * (b - 1) + 1] = first;
  }
  return 0;
}

// Runs before the first step that can fail, so that an early error return leaves the caller with a
// zero count and null pointers rather than old values.
void clear_bedge(const Bedge_Out &o)
{
  *o.nbe = 0;
  *o.idibe = *o.inibe = nullptr;
  *o.uv = *o.xyz = nullptr;
}

} // namespace

int surfgen_cad_eval_bedge_cpp(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  const Bedge_Out o{nbe, idibe, inibe, uv, xyz};
  clear_bedge(o);
  const SurfGen_Surf *surf = find_surf(idef);
  if (!surf)
    return ug_error(3121, "unable to find surface definition");
  if (int status = alloc_bedge(*surf, o, 103109))
    return status;
  // The parameter on the edge is turned into uv on the face point by point. The sense tells the
  // evaluator which way the loop runs the edge, which matters when a face has the same edge on
  // both of its sides and the two uv curves differ.
  return write_bedge(*surf, o, [idef](const SurfGen_Loop_Entry &e, int i, double *p) {
    return dgeom_cad_eval_uv_at_t(idef, e.line->id, e.reversed ? -1 : 1, e.line->u_gen[i], p);
  });
}

int surfgen_cad_eval_bedge(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  return surfgen_cad_eval_bedge_cpp(idef, nbe, idibe, inibe, uv, xyz);
}

// Works in three stages: the definition's boundary nodes are collected under compact numbers and
// put into search bins, each line's definition points are matched to those nodes to pick up their
// uv, and the uv is interpolated to the generated points while write_bedge runs. Errors before
// alloc_bedge leave the outputs empty.
int surfgen_discrete_eval_bedge_cpp(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  const Bedge_Out o{nbe, idibe, inibe, uv, xyz};
  clear_bedge(o);
  INT_ index = -1, itype, nbedge, nbface, nnode, *def_idibe, *def_inibe, *inibf, *idibf;
  double *u_def_surf, *x_def_surf;
  if (int status = dgeom_def_get(idef, &index, &itype, &nbedge, &nbface, &nnode, &def_idibe, &def_inibe,
                                 &inibf, &idibf, &u_def_surf, &x_def_surf))
    return status;
  INT_ nwork = 0, *work = nullptr;
  if (int status = dgeom_def_get_inibe_work(idef, &index, &nwork, &work))
    return status;

  // Boundary nodes numbered 1..nb in node order.
  INT_ err = 0;
  const std::size_t nn1 = static_cast<std::size_t>(nnode) + 1;
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, nn1));
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(nwork) + 1)));
  if (err)
    return alloc_error(103105);
  INT_ *mp = map.get(), *ed = edges.get();
  // mp first serves as a mark (1 for a node on a boundary edge) and is then overwritten with the
  // compact number. With 5 nodes and edges 2-4, 4-5, 5-2, nodes 2, 4, 5 become 1, 2, 3, nodes 1
  // and 3 keep 0, and the edges become 1-2, 2-3, 3-1.
  for (INT_ i = 0; i <= nnode; ++i)
    mp[i] = 0;
  for (INT_ j = 1; j <= nwork; ++j)
    mp[work[2 * j]] = mp[work[2 * j + 1]] = 1;
  INT_ nb = 0;
  for (INT_ i = 1; i <= nnode; ++i)
    if (mp[i])
      mp[i] = ++nb;
  for (INT_ j = 1; j <= nwork; ++j) {
    ed[2 * j] = mp[work[2 * j]];
    ed[2 * j + 1] = mp[work[2 * j + 1]];
  }
  ug_unique_ptr<double> buv(ug_alloc_array<double>(&err, 2 * (static_cast<std::size_t>(nb) + 1)));
  ug_unique_ptr<double> bxyz(ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(nb) + 1)));
  ug_unique_ptr<double> bdf(ug_alloc_array<double>(&err, static_cast<std::size_t>(nb) + 1));
  if (err)
    return alloc_error(103105);
  // Copies uv and coordinates under the compact numbers, so that an index found in the bins can be
  // used directly in buv.
  for (INT_ i = 1; i <= nnode; ++i)
    if (mp[i]) {
      std::copy(u_def_surf + 2 * i, u_def_surf + 2 * i + 2, buv.get() + 2 * mp[i]);
      std::copy(x_def_surf + 3 * i, x_def_surf + 3 * i + 3, bxyz.get() + 3 * mp[i]);
    }
  for (INT_ i = 0; i <= nb; ++i)
    bdf.get()[i] = 0.0;
  double *edge_df = nullptr;
  if (int status = egen_df(nwork, 3, nb, ed, bdf.get(), &edge_df, nullptr, bxyz.get()))
    return status;
  // The search needs just the nodal spacing in bdf; the spacing per edge is dropped.
  ug_free(edge_df);
  // Smallest nodal spacing, handed to each duplicate search along with the glue tolerance.
  double hmin = 1e300;
  for (INT_ i = 1; i <= nb; ++i)
    hmin = std::min(hmin, bdf.get()[i]);
  INT_ node_limit = 0, node_limit_min = 0;
  double size_factor = 0.0;
  dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  OTB_Struct *otb_raw = nullptr; // no bins for a surface without boundary
  if (nb > 0)
    if (int status = otb_create(0, nb, node_limit, bdf.get(), bxyz.get(), &otb_raw, size_factor)) {
      otb_free(otb_raw);
      return status;
    }
  std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
  const double tol = dgeom_get_glue_tol();

  const SurfGen_Surf *surf = find_surf(idef);
  if (!surf)
    return ug_error(3119, "unable to find surface definition");
  if (int status = alloc_bedge(*surf, o, 103107))
    return status;
  // uv of the generated points of the entry being written, interpolated
  // along s_def from the boundary nodes that the definition points match.
  const SurfGen_Line *current = nullptr;
  ug_unique_ptr<double> uv_def, uv_gen;
  auto prepare = [&](SurfGen_Line *l) -> int {
    // The interpolation runs over arc length, so s_def must exist before it; it is built here from
    // x_def on first use.
    if (!l->s_def)
      if (int status = l->surfgen_set_data(2))
        return status;
    INT_ e2 = 0;
    uv_def.reset(ug_alloc_array<double>(&e2, 2 * (static_cast<std::size_t>(l->n_def) + 1)));
    uv_gen.reset(ug_alloc_array<double>(&e2, 2 * (static_cast<std::size_t>(l->n_gen) + 1)));
    if (e2)
      return alloc_error(103108);
    for (int i = 1; i <= l->n_def; ++i) {
      const double *p = l->x_def + 3 * i;
      // Without bins the hit is 0, so a definition that has lines in its loops but no boundary
      // nodes ends in error 3120.
      const INT_ hit = otb ? otb_find_dup(0, 0, bxyz.get(), otb.get(), hmin, p[0], p[1], p[2], tol) : 0;
      if (hit < 1)
        return ug_error(3120, "unable to find point");
      std::copy(buv.get() + 2 * hit, buv.get() + 2 * hit + 2, uv_def.get() + 2 * i);
    }
    return egen_intp(1, l->n_def, 1, l->n_gen, 0, 2, l->s_def, uv_def.get(), l->s_gen, uv_gen.get());
  };
  return write_bedge(*surf, o, [&](const SurfGen_Loop_Entry &e, int i, double *p) -> int {
    if (e.line != current) {
      current = e.line;
      if (int status = prepare(e.line)) {
        // uv_gen does not hold valid values for this line after a failure, so it must not count as
        // prepared.
        current = nullptr;
        return status;
      }
    }
    p[0] = uv_gen.get()[2 * i];
    p[1] = uv_gen.get()[2 * i + 1];
    return 0;
  });
}

int surfgen_discrete_eval_bedge(int idef, int *nbe, INT_ **idibe, INT_ **inibe, double **uv, double **xyz)
{
  return surfgen_discrete_eval_bedge_cpp(idef, nbe, idibe, inibe, uv, xyz);
}

int surfgen_get_line_tess_cpp(int line_id, int *n, double **u, double **xyz)
{
  const SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  *n = l ? l->n_gen : 0;
  *u = l ? l->u_gen : nullptr;
  *xyz = l ? l->x_gen : nullptr;
  return 0;
}

int surfgen_get_line_tess(int line_id, int *n, double **u, double **xyz)
{
  return surfgen_get_line_tess_cpp(line_id, n, u, xyz);
}

// All three new arrays are complete before the first one is put on the line, so a failed
// allocation leaves the old points intact. Pointers obtained earlier from surfgen_get_line_tess no
// longer refer to the line's current arrays afterwards.
int surfgen_set_line_tess(int line_id, int n, const double *u, const double *xyz)
{
  SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  if (!l || l->eType == 2 || n < 2)
    return 0;
  INT_ err = 0;
  const std::size_t m = static_cast<std::size_t>(n) + 1;
  ug_unique_ptr<double> s(ug_alloc_array<double>(&err, m));
  ug_unique_ptr<double> t(ug_alloc_array<double>(&err, m));
  ug_unique_ptr<double> x(ug_alloc_array<double>(&err, 3 * m));
  if (err)
    return alloc_error(103129);
  double *sp = s.get(), *tp = t.get(), *xp = x.get();
  // Slot 0 is unused in 1-based arrays but is given a defined value.
  sp[0] = tp[0] = xp[0] = xp[1] = xp[2] = 0.0;
  for (int i = 1; i <= n; ++i) {
    tp[i] = u[i];
    std::copy(xyz + 3 * i, xyz + 3 * i + 3, xp + 3 * i);
    // Points at x = 0, 3 and 7 on a straight line give s = 0, 3, 7.
    sp[i] = i == 1 ? 0.0 : sp[i - 1] + std::sqrt(dist2(xp + 3 * i, xp + 3 * (i - 1)));
  }
  replace(&l->s_gen, s.release());
  replace(&l->u_gen, t.release());
  replace(&l->x_gen, x.release());
  l->n_gen = n;
  return 0;
}

int surfgen_get_inner_edges_cpp(int *nnode, int *nedge, INT_ **edges, double **xyz, double **spacing)
{
  *nnode = *nedge = 0;
  *edges = nullptr;
  *xyz = *spacing = nullptr;
  // A definition on both sides of a line appears twice in surf_ref. Sorting brings equal ids
  // together: {4, 7, 4} becomes {4, 4, 7} and counts as inner, {4, 7} does not. The sort works on
  // a copy because surf_ref keeps its recorded order.
  auto inner = [](const SurfGen_Line *l) {
    if (l->eType == 2 || l->n_gen < 1)
      return false;
    std::vector<int> ids = l->surf_ref;
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
  };
  int np = 0, ne = 0;
  try {
    for (const SurfGen_Line *l : g.lines)
      if (inner(l))
        np += l->n_gen, ne += l->n_gen - 1;
  } catch (const std::bad_alloc &) {
    return alloc_error(103121);
  }
  if (np == 0)
    return 0;
  *nnode = np;
  *nedge = ne;
  INT_ err = 0;
  INT_ *ed = ug_alloc_array<INT_>(&err, 2 * (static_cast<std::size_t>(ne) + 1));
  double *x = ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(np) + 1));
  double *ds = ug_alloc_array<double>(&err, static_cast<std::size_t>(np) + 1);
  *edges = ed;
  *xyz = x;
  *spacing = ds;
  if (err)
    return alloc_error(103121);
  // p is the number of points written for earlier lines and e the last edge written. Both passes
  // visit the lines in the same order with the same test, so they end at np and ne.
  int p = 0, e = 0;
  for (const SurfGen_Line *l : g.lines) {
    if (!inner(l))
      continue;
    const int n = l->n_gen;
    for (int i = 1; i <= n; ++i) {
      std::copy(l->x_gen + 3 * i, l->x_gen + 3 * i + 3, x + 3 * (p + i));
      // A length of -1 marks a missing neighbour, which a real distance cannot be.
      const double before = i > 1 ? std::sqrt(dist2(l->x_gen + 3 * i, l->x_gen + 3 * (i - 1))) : -1.0;
      const double after = i < n ? std::sqrt(dist2(l->x_gen + 3 * i, l->x_gen + 3 * (i + 1))) : -1.0;
      // Points at x = 0, 2 and 6 get spacings 2, 3 and 4. A line with a single point has neither
      // neighbour and gets 0.
      ds[p + i] = before < 0.0 ? std::max(after, 0.0) : after < 0.0 ? before : 0.5 * (before + after);
      if (i < n) {
        ++e;
        ed[2 * e] = p + i;
        ed[2 * e + 1] = p + i + 1;
      }
    }
    p += n;
  }
  return 0;
}

int surfgen_get_inner_edges(int *nnode, int *nedge, INT_ **edges, double **xyz, double **spacing)
{
  return surfgen_get_inner_edges_cpp(nnode, nedge, edges, xyz, spacing);
}

// Interior points of a line mark the grid node they coincide with, and an edge takes its id from a
// marked end. A line of two points has no interior point to mark, so it is kept in singles and
// recognised by its pair of end nodes. The result is handed over at the very end, so *idibe stays
// null on each error.
int surfgen_eval_idibe_cpp(int nnode, int nbedge, const INT_ *ibe, const double *xyz, const double *spacing,
                           const INT_ *flags, INT_ **idibe)
{
  *idibe = nullptr;
  int a = 0;
  for (int i = 1; i <= nnode; ++i)
    a += flags[i] < 0 ? 1 : 0;
  INT_ err = 0;
  const std::size_t a1 = static_cast<std::size_t>(a) + 1;
  ug_unique_ptr<double> gx(ug_alloc_array<double>(&err, 3 * a1));
  ug_unique_ptr<double> gs(ug_alloc_array<double>(&err, a1));
  ug_unique_ptr<INT_> gmap(ug_alloc_array<INT_>(&err, a1));
  ug_unique_ptr<INT_> node_line(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 1));
  ug_unique_ptr<INT_> out(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nbedge) + 1));
  if (err)
    return alloc_error(103128);
  int k = 0;
  double hmin = 1e300;
  for (int i = 1; i <= nnode; ++i) {
    node_line.get()[i] = 0;
    if (flags[i] >= 0)
      continue;
    ++k;
    std::copy(xyz + 3 * i, xyz + 3 * i + 3, gx.get() + 3 * k);
    gs.get()[k] = spacing[i];
    // The bins know just the nodes on lines, numbered 1 to a; gmap leads back to the grid's node
    // number.
    gmap.get()[k] = i;
    hmin = std::min(hmin, spacing[i]);
  }
  node_line.get()[0] = 0;
  INT_ node_limit = 0, node_limit_min = 0;
  double size_factor = 0.0;
  dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
  OTB_Struct *otb_raw = nullptr; // no bins without nodes on lines
  if (a > 0)
    if (int status = otb_create(0, a, node_limit, gs.get(), gx.get(), &otb_raw, size_factor)) {
      otb_free(otb_raw);
      return status;
    }
  std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
  const double tol = dgeom_get_glue_tol();
  auto find = [&](const double *p) {
    const INT_ hit = a > 0 ? otb_find_dup(0, 0, gx.get(), otb.get(), hmin, p[0], p[1], p[2], tol) : 0;
    return hit > 0 ? gmap.get()[hit] : 0;
  };
  struct Line2Node_ {
    int line;
    int lo;
    int hi;
  };
  std::vector<Line2Node_> singles;
  try {
    for (const SurfGen_Line *l : g.lines) {
      if (l->eType == 2)
        continue;
      if (l->n_gen > 2) {
        // End points are left out because several lines can meet there and one mark could not name
        // them all.
        for (int i = 2; i < l->n_gen; ++i) {
          const int node = find(l->x_gen + 3 * i);
          if (node == 0)
            return ug_error(3104, "node not found");
          node_line.get()[node] = l->id;
        }
      } else if (l->n_gen == 2) {
        const int p = find(l->x_gen + 3);
        if (p == 0)
          return ug_error(3105, "node not found");
        const int q = find(l->x_gen + 6);
        if (q == 0)
          return ug_error(3106, "node not found");
        // The pair is stored with the smaller node first, so that the edge's direction in ibe does
        // not matter.
        singles.push_back({l->id, std::min(p, q), std::max(p, q)});
      }
    }
  } catch (const std::bad_alloc &) {
    return alloc_error(103128);
  }
  INT_ *o = out.get();
  o[0] = 0;
  for (int j = 1; j <= nbedge; ++j) {
    const int p = ibe[2 * j], q = ibe[2 * j + 1];
    // Both ends are line ends, so neither carries a usable mark and the edge has to be a whole
    // two-point line.
    if (flags[p] == -3 && flags[q] == -3) {
      const int lo = std::min(p, q), hi = std::max(p, q);
      auto it = std::find_if(singles.begin(), singles.end(),
                             [&](const Line2Node_ &r) { return r.lo == lo && r.hi == hi; });
      if (it == singles.end())
        return ug_error(3107, "node not found");
      o[j] = it->line;
    } else {
      // A line end is normally unmarked, so the larger value names the line: marks 5 and 0 give 5.
      o[j] = std::max(node_line.get()[p], node_line.get()[q]);
    }
  }
  *idibe = out.release();
  return 0;
}

int surfgen_eval_idibe(int nnode, int nbedge, const INT_ *ibe, const double *xyz, const double *spacing,
                       const INT_ *flags, INT_ **idibe)
{
  return surfgen_eval_idibe_cpp(nnode, nbedge, ibe, xyz, spacing, flags, idibe);
}

int surfgen_discrete_eval_xyz_at_t_cpp(int line_id, double t, double *x, double *y, double *z)
{
  SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  if (!l)
    return ug_error(3114, "no line found");
  if (!l->s_def)
    if (int status = l->surfgen_set_data(2))
      return status;
  double p[3];
  // x_def_spline goes in by address, so coefficients set up by the call stay with the line record.
  // The outputs are written after success alone.
  if (int status = egen_intpi(1, l->n_def, 1, 3, &l->x_def_spline, l->s_def, t, l->x_def, p))
    return status;
  *x = p[0], *y = p[1], *z = p[2];
  return 0;
}

int surfgen_discrete_eval_xyz_at_t(int line_id, double t, double *x, double *y, double *z)
{
  return surfgen_discrete_eval_xyz_at_t_cpp(line_id, t, x, y, z);
}

int surfgen_cad_eval_face_curv_at_t_cpp(int line_id, double *kmax, double t, double margin)
{
  *kmax = 0.0;
  const SurfGen_Line *l = surfgen_find_line_cpp(line_id);
  if (!l)
    return 3113;
  const std::vector<int> &refs = l->surf_ref;
  for (std::size_t k = 0; k < refs.size(); ++k) {
    const int s = refs[k];
    // Skips a definition already handled at an earlier position, since its first occurrence covers
    // both sides. With surf_ref {3, 8, 3}, definition 3 is evaluated with senses 1 and -1, 8 once
    // with sense 0, and the second 3 is passed over.
    if (std::find(refs.begin(), refs.begin() + static_cast<long>(k), s) !=
        refs.begin() + static_cast<long>(k))
      continue;
    const bool twice = std::find(refs.begin() + static_cast<long>(k) + 1, refs.end(), s) != refs.end();
    const int senses[2] = {twice ? 1 : 0, -1};
    for (int q = 0; q < (twice ? 2 : 1); ++q) {
      double uv[2], d[6], k1 = 0.0, k2 = 0.0;
      int status = dgeom_cad_eval_uv_at_t(s, line_id, senses[q], t, uv);
      if (status == 0)
        status = dgeom_eval_curv_at_uv(s, uv[0], uv[1], margin, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &k1,
                                       &k2);
      // A negative status ends the search with a huge curvature and status 0, so the caller sees a
      // value and not an error. A positive status is returned as an error, with the maximum found
      // so far left in *kmax.
      if (status < 0) {
        *kmax = 1e300;
        return 0;
      }
      if (status > 0)
        return status;
      *kmax = std::max({*kmax, std::fabs(k1), std::fabs(k2)});
    }
  }
  return 0;
}

// The position in the database is also the position in the surface table, so the scan stops at the
// smaller of the two sizes to stay inside g.surfs. The pointer refers into that table and does not
// outlive a change of its size.
const SurfGen_Surf *surfgen_detail::find_surf(int idef)
{
  const INT_ ndef = std::min<INT_>(dgeom_get_ndef(), static_cast<INT_>(g.surfs.size()));
  for (INT_ i = 0; i < ndef; ++i) {
    INT_ id = 0;
    if (dgeom_def_get_idef(i, &id) == idef)
      return &g.surfs[static_cast<std::size_t>(i)];
  }
  return nullptr;
}
