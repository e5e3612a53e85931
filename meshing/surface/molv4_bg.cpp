// Split of the global background surface grid into one background grid per
// surface definition.
//
// The automatic spacing builds its field on one surface grid of the whole
// geometry and leaves it on slot 0 (the glue-only composite); generation,
// however, evaluates spacing per definition in that definition's uv plane.
// The split hands every definition its part of the field with u,v for every
// node, in one of two forms:
//  - own-surface form (the curvature field): the field is given at the
//    nodes of slot 0's own surface, which is glued from the definitions'
//    grids; each definition's background grid is its own grid, its nodes
//    taking the spacing of the coincident slot-0 node;
//  - separate form (the proximity field): a refined triangulation whose
//    faces carry their definition and the face of that definition's grid
//    that contains them (the host face); a node takes its u,v by
//    barycentric extension from the host face. A node on an inner line (a
//    line with the same surface on both sides, such as a periodic seam) can
//    have several u,v images in one definition; each distinct image (more
//    than 0.001 apart in |du| + |dv|) becomes a node of its own, the images
//    of one node chained through next_copy.
#include "molv4_auto_internal.h"
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>

using namespace molv4_geom;

// Barycentric u,v of a point from one face, extended outside it.
void molv4_eval_bg_uv_at_xyz(double x, double y, double z, INT_ face, const INT_ *inibf, double *u, double *v,
                             const double *xyz, const double *uv)
{
  const INT_ n1 = inibf[3 * face], n2 = inibf[3 * face + 1], n3 = inibf[3 * face + 2];
  const double *p1 = xyz + 3 * n1, *p2 = xyz + 3 * n2, *p3 = xyz + 3 * n3;
  const double X[3] = {x, y, z};
  auto cross = [](const double *a, const double *b, double *c) {
    c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2], c[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double e1[3], e2[3], N[3];
  for (int c = 0; c < 3; ++c)
    e1[c] = p2[c] - p1[c], e2[c] = p3[c] - p1[c];
  cross(e1, e2, N);
  const double nn = dot(N, N);
  if (!(nn > 0.0)) {
    // A face of no area gives no weights: its first node's u,v.
    *u = uv[2 * n1], *v = uv[2 * n1 + 1];
    return;
  }
  double a[3], b[3], c[3], w[3];
  const double *P[3] = {p1, p2, p3};
  for (int k = 0; k < 3; ++k) {
    for (int q = 0; q < 3; ++q)
      a[q] = P[(k + 1) % 3][q] - X[q], b[q] = P[(k + 2) % 3][q] - X[q];
    cross(a, b, c);
    w[k] = dot(N, c) / nn;
  }
  *u = w[0] * uv[2 * n1] + w[1] * uv[2 * n2] + w[2] * uv[2 * n3];
  *v = w[0] * uv[2 * n1 + 1] + w[1] * uv[2 * n2 + 1] + w[2] * uv[2 * n3 + 1];
}

namespace molv4_auto
{

INT_ slot_of_id(INT_ id)
{
  for (INT_ k = 0; k < dgeom_get_ndef(); ++k) {
    INT_ idef = 0;
    if (dgeom_def_get_idef(k, &idef) == id)
      return k;
  }
  return -1;
}

BgSurface::~BgSurface()
{
  ug_free(ibcibf), ug_free(idefibf), ug_free(inibf), ug_free(u), ug_free(x);
}

int BgSurface::fetch()
{
  if (dgeom_get_ndef() < 1)
    return ug_error(1800, "surface definition structure not set");
  dgeom_def_get_idef(0, &id);
  INT_ nbedge = 0, nquad = 0, *idibe = nullptr, *inibe = nullptr, *iniq = nullptr;
  const int status = molv4_get_def(id, 1, &nbedge, &ntria, &nnode, &nquad, &ibcibf, &idibe, &idefibf, &inibe,
                                   &inibf, &iniq, &u, &x);
  ug_free(idibe), ug_free(inibe), ug_free(iniq);
  return status;
}

int store_bg_go(INT_ ntria, INT_ nnode, INT_ *inibf, INT_ *idefibf, INT_ *node_map, INT_ *jbfibf, double *df,
                double *x)
{
  DGEOM_Def_Struct *defs = dgeom_get_def_struct();
  if (!defs || dgeom_get_ndef() < 1) {
    ug_free(inibf), ug_free(idefibf), ug_free(node_map), ug_free(jbfibf), ug_free(df), ug_free(x);
    return ug_error(1800, "surface definition structure not set");
  }
  DGEOM_Def_Struct &d = defs[0];
  const void *kept[] = {inibf, idefibf, node_map, jbfibf, df, x};
  auto release = [&](void *p) {
    if (p && std::find(std::begin(kept), std::end(kept), p) == std::end(kept))
      ug_free(p);
  };
  release(d.inibf_bg), release(d.idefibf_bg), release(d.bg_mark), release(d.jbfibf_bg), release(d.ds_bg);
  release(d.bg_data), release(d.x_bg);
  d.inibf_bg = d.idefibf_bg = d.bg_mark = d.jbfibf_bg = nullptr;
  d.ds_bg = d.x_bg = nullptr;
  d.bg_data = nullptr;
  return dgeom_def_set_bg_go(ntria, nnode, inibf, idefibf, node_map, jbfibf, df, nullptr, x);
}

int faces_by_slot(INT_ nface, const INT_ *idefibf, INT_ ndef, ug_unique_ptr<INT_> &start,
                  ug_unique_ptr<INT_> &order, int number)
{
  INT_ err = 0;
  ug_unique_ptr<INT_> slot(ug_alloc_array<INT_>(&err, ug_entries(nface + 1)));
  start.reset(ug_alloc_array<INT_>(&err, ug_entries(ndef + 2)));
  order.reset(ug_alloc_array<INT_>(&err, ug_entries(nface + 1)));
  if (err)
    return no_memory(number);
  INT_ *s = slot.get(), *st = start.get(), *o = order.get();
  INT_ last_id = 0, last_slot = -1;
  for (INT_ f = 1; f <= nface; ++f) {
    if (f == 1 || idefibf[f] != last_id)
      last_id = idefibf[f], last_slot = slot_of_id(last_id);
    s[f] = last_slot;
  }
  std::fill(st, st + ndef + 2, 0);
  for (INT_ f = 1; f <= nface; ++f)
    if (s[f] >= 0)
      ++st[s[f] + 1];
  for (INT_ k = 1; k <= ndef + 1; ++k)
    st[k] += st[k - 1];
  for (INT_ f = 1; f <= nface; ++f)
    if (s[f] >= 0)
      o[st[s[f]]++] = f;
  for (INT_ k = ndef; k >= 1; --k)
    st[k] = st[k - 1];
  st[0] = 0;
  return 0;
}

} // namespace molv4_auto

namespace
{

// A definition's own grid as molv4_get_def hands it out; only the faces,
// u,v and x,y,z are kept, and those can be handed on by nulling them.
struct DefGrid {
  INT_ nface = 0, nnode = 0;
  INT_ *inibf = nullptr;
  double *u = nullptr, *x = nullptr;
  DefGrid() = default;
  DefGrid(const DefGrid &) = delete;
  DefGrid &operator=(const DefGrid &) = delete;
  ~DefGrid() { ug_free(inibf), ug_free(u), ug_free(x); }
  int fetch(INT_ idef)
  {
    INT_ nbedge = 0, nquad = 0, *ibcibf = nullptr, *idibe = nullptr, *idefibf = nullptr, *inibe = nullptr,
         *iniq = nullptr;
    const int status = molv4_get_def(idef, 1, &nbedge, &nface, &nnode, &nquad, &ibcibf, &idibe, &idefibf,
                                     &inibe, &inibf, &iniq, &u, &x);
    ug_free(ibcibf), ug_free(idibe), ug_free(idefibf), ug_free(inibe), ug_free(iniq);
    return status;
  }
};

// Whether the definition in slot k has a grid of its own to take a
// background from (the surface for CAD faces and glue-only composites, the
// generated grid for the others).
bool has_grid(INT_ k, INT_ idef, INT_ itype)
{
  INT_ index = k, ne = 0, nf = 0, nn = 0;
  if (itype == DGEOM_CAD || itype == DGEOM_GLUE_ONLY)
    (void)dgeom_def_get_dim(idef, &index, &ne, &nf, &nn);
  else
    (void)dgeom_def_get_gen_dim(idef, &index, &ne, &nf, &nn);
  return nf > 0 && nn > 0;
}

void discard_bg(INT_ idef, INT_ k)
{
  INT_ index = k, nf = 0, nn = 0, *inibf = nullptr;
  double *ds = nullptr, *u = nullptr, *x = nullptr;
  void *data = nullptr;
  (void)dgeom_def_get_bg(idef, &index, &nf, &nn, &inibf, &ds, &data, &u, &x);
  ug_free(inibf), ug_free(ds), ug_free(data), ug_free(u), ug_free(x);
  (void)dgeom_def_set_bg(idef, &index, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int unmatched()
{
  return ug_error(2000, "unable to find node in background surface mesh");
}

// Leaves out the faces whose u,v image is turned against the majority of
// the definition's faces (or has no area), and returns the count kept. In
// the separate form such a face straddles a discontinuity of the
// definition's u,v that no inner line marks, such as the pole of a sphere
// face, where the barycentric images of its corners from different host
// faces do not fit together; in the own-surface form it is a tria of a face
// closing to a point that the improvement on the face itself turned over in
// u,v. The planar evaluation of the background needs one orientation
// throughout, and a point in the gap simply finds no background face.
INT_ drop_inverted(INT_ nf, INT_ *faces, const double *u)
{
  auto area = [&](INT_ f) {
    const INT_ *q = faces + 3 * f;
    const double *a = u + 2 * q[0], *b = u + 2 * q[1], *c = u + 2 * q[2];
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  };
  INT_ positive = 0, negative = 0;
  for (INT_ f = 1; f <= nf; ++f) {
    const double a = area(f);
    positive += a > 0.0 ? 1 : 0;
    negative += a < 0.0 ? 1 : 0;
  }
  const double sign = positive >= negative ? 1.0 : -1.0;
  INT_ kept = 0;
  for (INT_ f = 1; f <= nf; ++f)
    if (sign * area(f) > 0.0) {
      ++kept;
      if (kept != f)
        std::copy(faces + 3 * f, faces + 3 * f + 3, faces + 3 * kept);
    }
  return kept;
}

// Own-surface form: each definition's grid with the spacing of the
// coincident global nodes.
int split_own_surface(INT_ nface, const INT_ *inibf, const INT_ *idefibf, const INT_ *jbfibf,
                      const double *ds, const double *x)
{
  const INT_ ndef = dgeom_get_ndef();
  ug_unique_ptr<INT_> start, order;
  if (int status = molv4_auto::faces_by_slot(nface, idefibf, ndef, start, order, 102013))
    return status;
  const double glue_tol = dgeom_get_glue_tol();
  for (INT_ k = 1; k < ndef; ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, st = 0, index = k;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    if (!has_grid(k, idef, itype))
      continue;
    DefGrid g;
    if (int status = g.fetch(idef))
      return status;
    INT_ err = 0;
    ug_unique_ptr<double> sp(ug_alloc_array<double>(&err, ug_entries(g.nnode + 1)));
    if (err)
      return no_memory(102013);
    double *s = sp.get();
    std::fill(s, s + g.nnode + 1, 0.0);
    for (INT_ p = start.get()[k]; p < start.get()[k + 1]; ++p) {
      const INT_ f = order.get()[p], jf = jbfibf ? jbfibf[f] : 0;
      if (jf < 1 || jf > g.nface)
        return unmatched();
      for (int c = 0; c < 3; ++c) {
        const INT_ dn = g.inibf[3 * jf + c];
        if (s[dn] != 0.0)
          continue;
        const double *q = g.x + 3 * dn;
        bool found = false;
        for (int a = 0; a < 3 && !found; ++a) {
          const INT_ gn = inibf[3 * f + a];
          const double tol = glue_tol * ds[gn], *p3 = x + 3 * gn;
          if (std::fabs(q[0] - p3[0]) <= tol && std::fabs(q[1] - p3[1]) <= tol &&
              std::fabs(q[2] - p3[2]) <= tol) {
            s[dn] = ds[gn];
            found = true;
          }
        }
        if (!found)
          return unmatched();
      }
    }
    if (int status = dgeom_cad_uv_to_uvm(idef, &index, g.nnode, g.u))
      return status;
    const INT_ nf_kept = drop_inverted(g.nface, g.inibf, g.u);
    if (int status = dgeom_def_set_bg(idef, &index, nf_kept, g.nnode, g.inibf, sp.get(), nullptr, g.u, g.x))
      return status;
    (void)sp.release();
    g.inibf = nullptr, g.u = nullptr, g.x = nullptr;
  }
  return 0;
}

// The background grid of one definition in the separate form, while it is
// built; grows beyond its first capacity only for a node with more uv
// images than planned.
struct SepGrid {
  INT_ cap = 0, nnode = 0;
  ug_unique_ptr<double> ds, u, x;
  ug_unique_ptr<INT_> seen, next_copy;
  int alloc(INT_ n, bool chains)
  {
    INT_ err = 0;
    cap = n;
    ds.reset(ug_alloc_array<double>(&err, ug_entries(n + 1)));
    u.reset(ug_alloc_array<double>(&err, ug_entries(n + 1, 2)));
    x.reset(ug_alloc_array<double>(&err, ug_entries(n + 1, 3)));
    seen.reset(ug_alloc_array<INT_>(&err, ug_entries(n + 1)));
    if (err)
      return no_memory(102015);
    std::fill(seen.get(), seen.get() + n + 1, 0);
    if (chains) {
      next_copy.reset(ug_alloc_array<INT_>(&err, ug_entries(n + 1)));
      if (err)
        return no_memory(102016);
      std::fill(next_copy.get(), next_copy.get() + n + 1, 0);
    }
    ds.get()[0] = u.get()[0] = u.get()[1] = 0.0;
    x.get()[0] = x.get()[1] = x.get()[2] = 0.0;
    return 0;
  }
  // Room for n nodes (n + 1 entries); a shrink when n is below the
  // capacity.
  int resize(INT_ n)
  {
    INT_ err = 0;
    if (next_copy && !ug_realloc_owned(&err, next_copy, ug_entries(n + 1)))
      return no_memory(102016);
    if (!ug_realloc_owned(&err, ds, ug_entries(n + 1)) || !ug_realloc_owned(&err, u, ug_entries(n + 1, 2)) ||
        !ug_realloc_owned(&err, x, ug_entries(n + 1, 3)) || !ug_realloc_owned(&err, seen, ug_entries(n + 1)))
      return no_memory(102017);
    for (INT_ k = cap + 1; k <= n; ++k) {
      seen.get()[k] = 0;
      if (next_copy)
        next_copy.get()[k] = 0;
    }
    cap = n;
    return 0;
  }
};

// Separate form: the definition's global faces renumbered, the nodes taking
// u,v from the host faces.
int split_separate(INT_ nface, INT_ nnode, const INT_ *inibf, const INT_ *idefibf, const INT_ *bg_mark,
                   const INT_ *jbfibf, const double *ds, const double *x)
{
  const INT_ ndef = dgeom_get_ndef();
  INT_ err = 0;
  ug_unique_ptr<INT_> new_index(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<INT_> copies(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  ug_unique_ptr<INT_> flagged(bg_mark ? ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)) : nullptr);
  if (err)
    return no_memory(102014);
  ug_unique_ptr<INT_> start, order;
  if (int status = molv4_auto::faces_by_slot(nface, idefibf, ndef, start, order, 102014))
    return status;
  INT_ *ni = new_index.get(), *touched = copies.get();
  std::fill(ni, ni + nnode + 1, 0);
  for (INT_ k = 1; k < ndef; ++k) {
    INT_ idef = 0, idefc = 0, itype = 0, st = 0, index = k;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    const INT_ first = start.get()[k], last = start.get()[k + 1], nf = last - first;
    if (nf == 0 || !has_grid(k, idef, itype))
      continue;
    DefGrid g;
    if (int status = g.fetch(idef))
      return status;
    // The definition's global nodes in increasing order.
    INT_ nt = 0;
    for (INT_ p = first; p < last; ++p)
      for (int c = 0; c < 3; ++c) {
        const INT_ gn = inibf[3 * order.get()[p] + c];
        if (ni[gn] == 0)
          ni[gn] = -1, touched[++nt] = gn;
      }
    std::sort(touched + 1, touched + nt + 1);
    INT_ nflag = 0;
    for (INT_ i = 1; i <= nt; ++i) {
      ni[touched[i]] = i;
      if (bg_mark && bg_mark[touched[i]] != 0)
        flagged.get()[touched[i]] = ++nflag;
    }
    SepGrid b;
    ug_unique_ptr<INT_> faces(ug_alloc_array<INT_>(&err, ug_entries(nf + 1, 3)));
    if (err)
      return no_memory(102015);
    if (int status = b.alloc(nt + 3 * nflag, nflag > 0))
      return status;
    b.nnode = nt;
    INT_ *F = faces.get();
    F[0] = F[1] = F[2] = 0;
    INT_ fo = 0;
    for (INT_ p = first; p < last; ++p) {
      const INT_ f = order.get()[p], host = jbfibf ? jbfibf[f] : 0;
      if (host < 1 || host > g.nface)
        return unmatched();
      ++fo;
      for (int c = 0; c < 3; ++c) {
        const INT_ gn = inibf[3 * f + c], n = ni[gn];
        const double *p3 = x + 3 * gn;
        INT_ use = n;
        if (!b.seen.get()[n]) {
          b.seen.get()[n] = 1;
          b.ds.get()[n] = ds[gn];
          std::copy(p3, p3 + 3, b.x.get() + 3 * n);
          molv4_eval_bg_uv_at_xyz(p3[0], p3[1], p3[2], host, g.inibf, b.u.get() + 2 * n,
                                  b.u.get() + 2 * n + 1, g.x, g.u);
        } else if (bg_mark && bg_mark[gn] != 0) {
          double uu = 0.0, vv = 0.0;
          molv4_eval_bg_uv_at_xyz(p3[0], p3[1], p3[2], host, g.inibf, &uu, &vv, g.x, g.u);
          INT_ img = n, tail = n;
          use = 0;
          for (; img; tail = img, img = b.next_copy.get()[img])
            if (std::fabs(b.u.get()[2 * img] - uu) + std::fabs(b.u.get()[2 * img + 1] - vv) <= 0.001) {
              use = img;
              break;
            }
          if (!use) {
            if (b.nnode == b.cap)
              if (int status = b.resize(b.cap + std::max<INT_>(4, b.cap / 4)))
                return status;
            use = ++b.nnode;
            b.seen.get()[use] = 1;
            b.ds.get()[use] = ds[gn];
            std::copy(p3, p3 + 3, b.x.get() + 3 * use);
            b.u.get()[2 * use] = uu, b.u.get()[2 * use + 1] = vv;
            b.next_copy.get()[tail] = use;
            b.next_copy.get()[use] = 0;
          }
        }
        F[3 * fo + c] = use;
      }
    }
    for (INT_ i = 1; i <= nt; ++i) {
      ni[touched[i]] = 0;
      if (flagged)
        flagged.get()[touched[i]] = 0;
    }
    if (b.nnode != b.cap)
      if (int status = b.resize(b.nnode))
        return status;
    const INT_ nb = b.nnode;
    if (int status = dgeom_cad_uv_to_uvm(idef, &index, nb, b.u.get()))
      return status;
    const INT_ nf_kept = drop_inverted(nf, F, b.u.get());
    if (int status = dgeom_def_set_bg(idef, &index, nf_kept, nb, faces.get(), b.ds.get(), nullptr, b.u.get(),
                                      b.x.get()))
      return status;
    (void)faces.release(), (void)b.ds.release(), (void)b.u.release(), (void)b.x.release();
  }
  return 0;
}

} // namespace

int molv4_gen_surf_bg(UG_Param_Struct *param)
{
  if (ug_get_int_param_or("meval_opt", 0, param) == 0 || ug_get_int_param_or("meval_dim", 2, param) != 2)
    return 0;
  INT_ set = 0, nface = 0, nnode = 0, *inibf = nullptr, *idefibf = nullptr, *bg_mark = nullptr,
       *jbfibf = nullptr;
  double *ds = nullptr, *x = nullptr;
  void *data = nullptr;
  if (int status =
          dgeom_def_get_bg_go(&set, &nface, &nnode, &inibf, &idefibf, &bg_mark, &jbfibf, &ds, &data, &x))
    return status;
  // Without a global spacing there is nothing to split: the definitions
  // keep what they have.
  if (!ds)
    return 0;
  const INT_ ndef = dgeom_get_ndef();
  for (INT_ k = 1; k < ndef; ++k) {
    INT_ idef = 0;
    dgeom_def_get_idef(k, &idef);
    discard_bg(idef, k);
  }
  int status = set ? split_separate(nface, nnode, inibf, idefibf, bg_mark, jbfibf, ds, x)
                   : split_own_surface(nface, inibf, idefibf, jbfibf, ds, x);
  if (status)
    return status;
  // The global grid is used up: its arrays (for the own-surface form only
  // the spacing and data; the rest is the composite's surface) go.
  if (!set)
    inibf = idefibf = bg_mark = jbfibf = nullptr, x = nullptr;
  return molv4_auto::store_bg_go(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
