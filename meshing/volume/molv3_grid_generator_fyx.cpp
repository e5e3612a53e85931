// The interior-core road: the domain filled with a hexahedral core and
// tetrahedra in the gaps between the core and the boundary.
//
//   1. search grid: the pipeline stops after the initial grid and keeps the
//      elements outside the boundary (and, without a caller's background
//      grid, makes one, which the spacing field then uses);
//   2. the core mesher (reached through its hook slot) fills the inside with
//      hexahedra and returns the gap-region surface: the input surface
//      followed by the core-surface trias, each face tagged with its gap
//      group;
//   3. every gap group is cut out, meshed with tetrahedra by the pipeline
//      under its own case name "<case>.<g>", and glued onto the core;
//   4. the boundary nodes of the combined grid are numbered as the input's.
//
// On a failure the arguments hold the gap-region surface (once the core is
// built) and no elements. A gap group that fails is named after the lines
// of its error (the step and the group), and the faces at fault of its
// surface come back as the gap-region surface's error marks.
//
// The core surface is carried by its trias and the quad each came from (the
// core quads are dropped). The pipeline discards a tria-pair map on a surface
// run and may swap a core quad's diagonal, so the road gives each meshed
// group its map back: a boundary tria belongs to the quad whose four nodes
// hold its three. With the map the glue removes the core trias and the
// group's trias on the same quads in pairs, whichever diagonal each took.
#include "molv3_internal.h"

#include "dftr3.h"
#include "molv3_fyx3.h"
#include "otb_glue.h"
#include "ru3.h"
#include "ru3_bsurf.h"
#include "ru3_file.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

template <class T> void fyx_release(T **a)
{
  ug_free(*a);
  *a = nullptr;
}

// A counted copy of n entries (null for a null source); *error counts a
// failure.
template <class T> T *fyx_copy(INT_ *error, const T *a, std::int64_t n)
{
  if (!a)
    return nullptr;
  T *c = ug_alloc_array<T>(error, ug_entries(n));
  if (c)
    std::memcpy(c, a, sizeof(T) * static_cast<std::size_t>(n));
  return c;
}

// A surface with its per-face and per-node arrays (counted, 1-based).
struct FyxSurface {
  INT_ nbface = 0, nnode = 0, nquad = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *igrpbf = nullptr, *iqibf = nullptr, *irfibf = nullptr,
       *inibf = nullptr, *iniq = nullptr;
  double *del = nullptr, *ds = nullptr, *x = nullptr;
  void free()
  {
    for (INT_ **a : {&ibcibf, &idibf, &igrpbf, &iqibf, &irfibf, &inibf, &iniq})
      fyx_release(a);
    for (double **a : {&del, &ds, &x})
      fyx_release(a);
    nbface = nnode = nquad = 0;
  }
};

// A grid in the glue's argument form: trias, quads, per-face arrays 1-4
// (BC code, ID, source quad, reconnection flag), the four element kinds,
// the split-face records and per-node reals.
struct FyxGrid {
  INT_ nt = 0, nn = 0, nq = 0, nnodeb = 0, ne[4] = {0, 0, 0, 0}, ns = 0, ms = 0;
  INT_ *pf[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *tri = nullptr, *quad = nullptr, *conn[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *qhex = nullptr, *qface = nullptr, *qsplit = nullptr, *shex = nullptr, *sface = nullptr,
       *srec = nullptr;
  double *r1 = nullptr, *r2 = nullptr, *x = nullptr;
  void free()
  {
    for (INT_ **a : {&pf[0], &pf[1], &pf[2], &pf[3], &tri, &quad, &conn[0], &conn[1], &conn[2], &conn[3],
                     &qhex, &qface, &qsplit, &shex, &sface, &srec})
      fyx_release(a);
    for (double **a : {&r1, &r2, &x})
      fyx_release(a);
    nt = nn = nq = nnodeb = ns = ms = 0;
    std::fill(ne, ne + 4, 0);
  }
};

// B glued onto A (B freed on success).
int fyx_glue(INT_ mmsg, double bdfmchk, double tol, INT_ nmnrealloc, INT_ nnpbchk, FyxGrid &A, FyxGrid &B)
{
  return molv3_fyx3_glue(1, 1, mmsg, 1, &A.nt, &A.nn, &A.nnodeb, &A.nq, bdfmchk, tol, &A.ne[0], &A.ne[1],
                         &A.ne[2], &A.ne[3], nmnrealloc, &A.ns, &A.ms, &B.nt, &B.nn, &B.nq, &B.ne[0],
                         &B.ne[1], &B.ne[2], &B.ne[3], &B.ns, nnpbchk, &A.pf[0], &A.pf[1], &A.pf[2], &A.pf[3],
                         &A.tri, &A.quad, &A.conn[0], &A.conn[1], &A.conn[2], &A.conn[3], &A.qhex, &A.qface,
                         &A.qsplit, &A.shex, &A.sface, &A.srec, &B.pf[0], &B.pf[1], &B.pf[2], &B.pf[3],
                         &B.tri, &B.quad, &B.conn[0], &B.conn[1], &B.conn[2], &B.conn[3], &B.qhex, &B.qface,
                         &B.qsplit, &B.shex, &B.sface, &B.srec, &A.r1, &A.r2, &A.x, &B.r1, &B.r2, &B.x);
}

void fyx_quad_map_fill(INT_ nt_g, const INT_ *tri_g, const INT_ *quad_g, INT_ nt, const INT_ *tri, INT_ *map);

// The source quad of each of the nt trias of a meshed group (0 for the
// others): the quad of the group surface (trias tri_g with source quads
// quad_g) whose nodes hold all three of the tria's. Returns null and counts
// an error when the array cannot be allocated.
INT_ *fyx_quad_map(INT_ *error, INT_ nt_g, const INT_ *tri_g, const INT_ *quad_g, INT_ nt, const INT_ *tri)
{
  INT_ *map = ug_alloc_array<INT_>(error, ug_entries(nt + 1));
  if (!map)
    return nullptr;
  std::fill(map, map + nt + 1, 0);
  if (!quad_g)
    return map;
  try {
    fyx_quad_map_fill(nt_g, tri_g, quad_g, nt, tri, map);
  } catch (const std::bad_alloc &) {
    ++*error;
    ug_free(map);
    return nullptr;
  }
  return map;
}

// The core quads of a group surface (trias tri_g with source quads quad_g,
// 0 for a tria of the bodies): the nodes of each and the quads at each node.
struct CoreQuads {
  std::map<INT_, std::set<INT_>> nodes, at;

  CoreQuads(INT_ nt_g, const INT_ *tri_g, const INT_ *quad_g)
  {
    for (INT_ f = 1; f <= nt_g; ++f)
      if (quad_g[f] > 0)
        for (int m = 0; m < 3; ++m) {
          nodes[quad_g[f]].insert(tri_g[3 * f + m]);
          at[tri_g[3 * f + m]].insert(quad_g[f]);
        }
  }

  // The quad that holds the nodes a, b and c, or 0.
  INT_ holding(INT_ a, INT_ b, INT_ c) const
  {
    const auto it = at.find(a);
    if (it == at.end())
      return 0;
    for (const INT_ q : it->second) {
      const std::set<INT_> &n = nodes.at(q);
      if (n.count(b) > 0 && n.count(c) > 0)
        return q;
    }
    return 0;
  }

  // Whether the nodes a, b and c all lie on the core surface.
  bool on_core(INT_ a, INT_ b, INT_ c) const { return at.count(a) > 0 && at.count(b) > 0 && at.count(c) > 0; }
};

void fyx_quad_map_fill(INT_ nt_g, const INT_ *tri_g, const INT_ *quad_g, INT_ nt, const INT_ *tri, INT_ *map)
{
  const CoreQuads quads(nt_g, tri_g, quad_g);
  for (INT_ f = 1; f <= nt; ++f)
    map[f] = quads.holding(tri[3 * f], tri[3 * f + 1], tri[3 * f + 2]);
}

// A failed gap group named after the error lines its failure printed: the
// step (its surface cut out, its mesh, its glue onto the core) and the
// group, with its faces from the boundary and from the core.
void fyx_name_failed_group(const char *step, INT_ g, const FyxSurface &gap, INT_ nbface_in)
{
  INT_ boundary = 0, core = 0;
  for (INT_ i = 1; i <= gap.nbface; ++i)
    if (gap.igrpbf[i] == g)
      ++(i <= nbface_in ? boundary : core);
  ug_error_message(ug_sprintf("*** in gap group %i of the interior core, %s (the space between the core and "
                              "the boundary: %i boundary trias, %i core trias) ***",
                              g, step, boundary, core));
}

// The fault marks of a gap group's failed mesh (marks: -1 at fault, one per
// tria of the group's surface as it was meshed, the first nt_g of them its
// trias as cut out) carried over to the gap-region surface, whose k-th tria
// of group g is the group's tria k; the group's quads, which the mesher
// split, stay unmarked. Null (an error counted) when it cannot be
// allocated, or when nothing is at fault.
INT_ *fyx_gap_marks(INT_ *error, INT_ g, const FyxSurface &gap, INT_ nt_g, const INT_ *marks)
{
  if (!marks || std::none_of(marks + 1, marks + nt_g + 1, [](INT_ m) { return m < 0; }))
    return nullptr;
  INT_ *out = ug_alloc_array<INT_>(error, ug_entries(std::int64_t{gap.nbface} + gap.nquad + 1));
  if (!out)
    return nullptr;
  std::fill(out, out + gap.nbface + gap.nquad + 1, 0);
  INT_ k = 0;
  for (INT_ i = 1; i <= gap.nbface && k < nt_g; ++i)
    if (gap.igrpbf[i] == g && marks[++k] < 0)
      out[i] = -1;
  return out;
}

// Six times the signed volume of tetrahedron a, b, c, d.
double fyx_vol6(const double *x, INT_ a, INT_ b, INT_ c, INT_ d)
{
  const double *p = x + 3 * a;
  double u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = x[3 * b + k] - p[k];
    v[k] = x[3 * c + k] - p[k];
    w[k] = x[3 * d + k] - p[k];
  }
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

} // namespace

INT_ molv3_fyx_mend_quad_reach(INT_ nt_g, const INT_ *tri_g, const INT_ *quad_g, INT_ nt, INT_ *tri, INT_ ne,
                               INT_ *tet, const double *x)
{
  if (!quad_g)
    return 0;
  const CoreQuads quads(nt_g, tri_g, quad_g);
  std::vector<INT_> reach;
  for (INT_ f = 1; f <= nt; ++f) {
    const INT_ *t = tri + 3 * f;
    if (quads.on_core(t[0], t[1], t[2]) && quads.holding(t[0], t[1], t[2]) == 0)
      reach.push_back(f);
  }
  if (reach.empty())
    return 0;
  // The boundary trias on the core surface by edge, and the element on each.
  auto edge = [](INT_ a, INT_ b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  auto face = [](INT_ a, INT_ b, INT_ c) {
    std::array<INT_, 3> k{a, b, c};
    std::sort(k.begin(), k.end());
    return k;
  };
  std::map<std::pair<INT_, INT_>, std::vector<INT_>> by_edge;
  std::map<std::array<INT_, 3>, INT_> face_tria, face_elem;
  for (INT_ f = 1; f <= nt; ++f) {
    const INT_ *t = tri + 3 * f;
    if (!quads.on_core(t[0], t[1], t[2]))
      continue;
    for (int m = 0; m < 3; ++m)
      by_edge[edge(t[m], t[(m + 1) % 3])].push_back(f);
    face_tria[face(t[0], t[1], t[2])] = f;
  }
  for (INT_ e = 1; e <= ne; ++e) {
    const INT_ *n = tet + 4 * e;
    for (int m = 0; m < 4; ++m) {
      const auto k = face(n[(m + 1) % 4], n[(m + 2) % 4], n[(m + 3) % 4]);
      if (face_tria.count(k) > 0)
        face_elem[k] = e;
    }
  }
  // A tria t = (u, v, w) and the tria t' = (v, u, z) across its edge u-v:
  // when the other diagonal w-z gives trias (u, z, w) and (v, w, z) each in
  // one quad, and the elements on t and t' share their fourth node P, the
  // pair of elements becomes (u, z, w, P) and (v, w, z, P) in their
  // orientation.
  INT_ left = 0;
  for (const INT_ f : reach) {
    INT_ *t = tri + 3 * f;
    if (quads.holding(t[0], t[1], t[2]) != 0)
      continue;
    bool mended = false;
    for (int m = 0; m < 3 && !mended; ++m) {
      const INT_ u = t[m], v = t[(m + 1) % 3], w = t[(m + 2) % 3];
      const auto across = by_edge.find(edge(u, v));
      if (across == by_edge.end() || across->second.size() != 2)
        continue;
      const INT_ g = across->second[0] == f ? across->second[1] : across->second[0];
      INT_ *t2 = tri + 3 * g;
      INT_ z = 0;
      for (int k = 0; k < 3; ++k)
        if (t2[k] != u && t2[k] != v)
          z = t2[k];
      if (z == 0 || quads.holding(u, z, w) == 0 || quads.holding(v, w, z) == 0)
        continue;
      const auto ef = face_elem.find(face(u, v, w)), eg = face_elem.find(face(u, v, z));
      if (ef == face_elem.end() || eg == face_elem.end())
        continue;
      const INT_ ea = ef->second, eb = eg->second;
      INT_ *a = tet + 4 * ea, *b = tet + 4 * eb;
      INT_ P = 0, Q = 0;
      for (int k = 0; k < 4; ++k) {
        if (a[k] != u && a[k] != v && a[k] != w)
          P = a[k];
        if (b[k] != u && b[k] != v && b[k] != z)
          Q = b[k];
      }
      const double sign = fyx_vol6(x, a[0], a[1], a[2], a[3]);
      const INT_ n1[4] = {u, z, w, P}, n2[4] = {v, w, z, P};
      if (P == 0 || P != Q || !(sign != 0) || !(fyx_vol6(x, u, z, w, P) * fyx_vol6(x, u, v, w, P) > 0) ||
          !(fyx_vol6(x, v, w, z, P) * fyx_vol6(x, u, v, w, P) > 0))
        continue;
      // The elements keep the grid's orientation: a sign opposite to the
      // old element's turns the new one by swapping two nodes.
      for (const auto &[el, n] : {std::pair<INT_ *, const INT_ *>{a, n1}, {b, n2}}) {
        std::copy(n, n + 4, el);
        if ((fyx_vol6(x, el[0], el[1], el[2], el[3]) > 0) != (sign > 0))
          std::swap(el[1], el[2]);
      }
      // The lists follow: the pair's edges and faces as they are now.
      for (const INT_ h : {f, g}) {
        const INT_ *o = tri + 3 * h;
        for (int k = 0; k < 3; ++k) {
          std::vector<INT_> &l = by_edge[edge(o[k], o[(k + 1) % 3])];
          l.erase(std::remove(l.begin(), l.end(), h), l.end());
        }
        face_elem.erase(face(o[0], o[1], o[2]));
      }
      t[0] = u, t[1] = z, t[2] = w;
      t2[0] = v, t2[1] = w, t2[2] = z;
      for (const INT_ h : {f, g}) {
        const INT_ *o = tri + 3 * h;
        for (int k = 0; k < 3; ++k)
          by_edge[edge(o[k], o[(k + 1) % 3])].push_back(h);
        face_elem[face(o[0], o[1], o[2])] = h == f ? ea : eb;
      }
      mended = true;
    }
    left += mended ? 0 : 1;
  }
  return left;
}

namespace
{

// The combined grid handed back when everything succeeded (with its split
// records saved for the pipeline); otherwise the gap-region surface goes back
// to the arguments and the grid's elements are dropped.
void fyx_hand_back(bool ok, FyxGrid &A, FyxSurface &gap, INT_ *nbface, INT_ *nelem, INT_ *nelemc5,
                   INT_ *nelemc8, INT_ *nnode, INT_ *nquad, INT_ **ibcibf, INT_ **idibf, INT_ **inibf,
                   INT_ **iniel, INT_ **inielc5, INT_ **inielc8, INT_ **iniq, INT_ **iqibf, INT_ **irfibf,
                   double **x, double **del, double **ds)
{
  if (ok) {
    ru3_save_split_data(A.ns, A.shex, A.sface, reinterpret_cast<RU3_Split_Face_Nodes *>(A.srec));
    A.shex = A.sface = A.srec = nullptr;
    A.ns = A.ms = 0;
    ug_free(gap.igrpbf);
    gap.igrpbf = nullptr;
    gap.free();
    *nbface = A.nt;
    *nnode = A.nn;
    *nquad = A.nq;
    // Element arrays an earlier phase left in the arguments (the input
    // check before the layers grows them) give way to the combined grid's.
    for (INT_ **a : {iniel, inielc5, inielc8})
      fyx_release(a);
    *nelem = A.ne[0];
    *nelemc5 = A.ne[1];
    *nelemc8 = A.ne[3];
    *ibcibf = A.pf[0];
    *idibf = A.pf[1];
    *iqibf = A.pf[2];
    *irfibf = A.pf[3];
    *inibf = A.tri;
    *iniq = A.quad;
    *iniel = A.conn[0];
    *inielc5 = A.conn[1];
    *inielc8 = A.conn[3];
    *del = A.r1;
    *ds = A.r2;
    *x = A.x;
    A.pf[0] = A.pf[1] = A.pf[2] = A.pf[3] = A.tri = A.quad = A.conn[0] = A.conn[1] = A.conn[3] = nullptr;
    A.r1 = A.r2 = A.x = nullptr;
    A.free();
  } else {
    A.free();
    for (INT_ **a : {iniel, inielc5, inielc8})
      fyx_release(a);
    *nelem = *nelemc5 = *nelemc8 = 0;
    *nbface = gap.nbface;
    *nnode = gap.nnode;
    *nquad = gap.nquad;
    *ibcibf = gap.ibcibf;
    *idibf = gap.idibf;
    *iqibf = gap.iqibf;
    *irfibf = gap.irfibf;
    *inibf = gap.inibf;
    *iniq = gap.iniq;
    *del = gap.del;
    *ds = gap.ds;
    *x = gap.x;
    ug_free(gap.igrpbf);
  }
}

// The core mesher takes one region around bodies, each piece of the
// boundary enclosing the domain or a body. A closed piece nested inside a
// body (ru3_ibo_depth: the wall of a void in the body's solid, or a body
// inside such a void) is a region it cannot tell from the body: its cells
// reach into the void and the gap grids overlap the core there. The
// nested piece's surface IDs and a point of it (no IDs when none; only
// walls of voids with voids_only).
struct FyxNested {
  std::string ids;
  double at[3] = {0, 0, 0};
};
int fyx_nested(INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *idibf, const INT_ *inibf,
               const double *x, bool voids_only, FyxNested *found)
{
  INT_ nobj = 0, *obj = nullptr, *depth = nullptr;
  const int status = ru3_ibo_nest(nbface, nnode, ibcibf, inibf, &nobj, &obj, &depth, x);
  const ug_unique_ptr<INT_> held_obj(obj), held_depth(depth);
  if (status != 0)
    return status;
  INT_ piece = 0;
  for (INT_ o = 1; o <= nobj && piece == 0; ++o)
    if (voids_only ? depth[o] % 2 == 1 : depth[o] > 0)
      piece = o;
  if (piece == 0)
    return 0;
  std::set<INT_> ids;
  INT_ node = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    if (obj[f] == piece) {
      ids.insert(idibf ? idibf[f] : 0);
      node = node == 0 ? inibf[3 * f] : node;
    }
  for (const INT_ id : ids)
    found->ids += (found->ids.empty() ? "" : ", ") + std::to_string(id);
  std::copy(x + 3 * node, x + 3 * node + 3, found->at);
  return 0;
}

} // namespace

int molv3_grid_generator_bg_srch(INT_ Element_Estimate, INT_ mmsg, INT_ task, INT_ *nbface, INT_ *nnode,
                                 INT_ *nquad, INT_ *nelembg, INT_ *nnodebg, INT_ *nnodesrc, INT_ *nelem_srch,
                                 INT_ *nelem_srch_dom, INT_ **ibcibf, INT_ **idibf, INT_ **ierribf,
                                 INT_ **inibf, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ielielbg,
                                 INT_ **inielbg, INT_ **ieliel_srch, INT_ **iniel_srch, double **x,
                                 double **ds, double **dfbg, double **metbg, double **xbg, double **dfsrc,
                                 double **metsrc, double **xsrc, double **x_srch, UG_Param_Struct *param)
{
  *nelem_srch = *nelem_srch_dom = 0;
  *ieliel_srch = *iniel_srch = nullptr;
  *x_srch = nullptr;
  const INT_ ngen = ug_get_int_param_or("ngen", 10000, param), nqual = ug_get_int_param_or("nqual", 2, param);

  // Working copies of the surface for the passes.
  const std::int64_t nf = std::int64_t{*nbface} + *nquad + 1;
  INT_ error = 0;
  INT_ wnbface = *nbface, wnnode = *nnode, wnquad = *nquad;
  INT_ *wbc = fyx_copy(&error, *ibcibf, nf), *wid = fyx_copy(&error, *idibf, nf),
       *wrf = fyx_copy(&error, *irfibf, nf), *wqi = fyx_copy(&error, *iqibf, std::int64_t{*nbface} + 1),
       *wtri = fyx_copy(&error, *inibf, 3 * (std::int64_t{*nbface} + 1)),
       *wquad = fyx_copy(&error, *iniq, 4 * (std::int64_t{*nquad} + 1));
  double *wx = fyx_copy(&error, *x, 3 * (std::int64_t{*nnode} + 1));
  auto free_copies = [&] {
    for (INT_ **a : {&wbc, &wid, &wrf, &wqi, &wtri, &wquad})
      fyx_release(a);
    fyx_release(&wx);
  };
  if (error != 0 || !wbc || !wid || !wrf || !wtri || !wx) {
    free_copies();
    return ug_error(100122, "unable to allocate required memory");
  }

  // The input check on the caller's surface (with an empty background grid
  // of its own).
  int status = 0;
  {
    INT_ nelem = 0, nelemc5 = 0, mext = 0, nbg = 0, nbgn = 0, nsrc = 0;
    INT_ *ieliel = nullptr, *iniel = nullptr, *inielc5 = nullptr, *ielbg = nullptr, *inbg = nullptr;
    double *df = nullptr, *df2 = nullptr, *met = nullptr, *del = nullptr, *dbg = nullptr, *mbg = nullptr,
           *xb = nullptr, *dsrc = nullptr, *msrc = nullptr, *xs = nullptr;
    status = molv3_grid_generator_i(Element_Estimate, mmsg, 0, nbface, &nelem, &nelemc5, &mext, nnode, nquad,
                                    &nbg, &nbgn, &nsrc, ibcibf, idibf, &ieliel, ierribf, inibf, &iniel,
                                    &inielc5, iniq, iqibf, irfibf, &ielbg, &inbg, &df, &df2, &met, x, &del,
                                    ds, &dbg, &mbg, &xb, &dsrc, &msrc, &xs, param);
    molv3_save_ieliel_free();
    for (INT_ *a : {ieliel, iniel, inielc5, ielbg, inbg})
      ug_free(a);
    for (double *a : {df, df2, met, del, dbg, mbg, xb, dsrc, msrc, xs})
      ug_free(a);
    if (status == 0)
      fyx_release(ierribf);
  }
  // A void in a body's solid is refused before the search grid is made.
  FyxNested nested;
  if (status == 0)
    status = fyx_nested(*nbface, *nnode, *ibcibf, *idibf, *inibf, *x, true, &nested);
  if (status == 0 && !nested.ids.empty()) {
    status = ug_error(MOLV3_ERR_CORE_VOID,
                      ug_sprintf("the interior core cannot fill a domain with a void in a body's solid: the "
                                 "closed surface of IDs %s, through (%g, %g, %g), is the wall of such a void",
                                 nested.ids.c_str(), nested.at[0], nested.at[1], nested.at[2])
                          .c_str());
    ug_error_message("*** mesh it without the interior core ***");
  }

  // The passes use the caller's background grid (or make one) and its
  // source nodes, which are set aside meanwhile.
  const bool given_bg = *nelembg > 0;
  INT_ nsrc = *nnodesrc;
  double *sdf = *dfsrc, *smet = *metsrc, *sx = *xsrc;
  *nnodesrc = 0;
  *dfsrc = *metsrc = *xsrc = nullptr;
  ug_set_int_param("mbackgen", given_bg ? 0 : 4, param);
  ug_set_int_param("msrchgen", 1, param);
  ug_set_int_param("msave_ieliel", 1, param);
  ug_set_int_param("ngen", 0, param);
  ug_set_int_param("nqual", 0, param);

  if (status == 0) {
    if (mmsg != 0)
      molv3_message(-1, 0, 1);
    INT_ nelem = 0, nelemc5 = 0, mext = -1, wsrc = 0;
    INT_ *ieliel = nullptr, *iniel = nullptr, *inielc5 = nullptr, *werr = nullptr;
    double *df = nullptr, *df2 = nullptr, *met = nullptr, *del = nullptr, *wds = nullptr, *wdsrc = nullptr,
           *wmsrc = nullptr, *wxsrc = nullptr;
    // Sources go to the pass as copies: a run uses them up.
    wsrc = nsrc;
    wdsrc = fyx_copy(&error, sdf, std::int64_t{nsrc} + 1);
    wmsrc = fyx_copy(&error, smet, 6 * (std::int64_t{nsrc} + 1));
    wxsrc = fyx_copy(&error, sx, 3 * (std::int64_t{nsrc} + 1));
    if (error != 0) {
      status = ug_error(100122, "unable to allocate required memory");
    } else {
      status = molv3_grid_generator_i(
          Element_Estimate, mmsg, task, &wnbface, &nelem, &nelemc5, &mext, &wnnode, &wnquad, nelembg, nnodebg,
          &wsrc, &wbc, &wid, &ieliel, &werr, &wtri, &iniel, &inielc5, &wquad, &wqi, &wrf, ielielbg, inielbg,
          &df, &df2, &met, &wx, &del, &wds, dfbg, metbg, xbg, &wdsrc, &wmsrc, &wxsrc, param);
    }
    // The kept neighbours become the search grid's.
    INT_ *kept = nullptr;
    double *kdf = nullptr, *kmet = nullptr;
    molv3_save_ieliel_get(&kept, &kdf, &kmet);
    molv3_save_ieliel_inl();
    ug_free(kdf);
    ug_free(kmet);
    if (status == 0) {
      *nelem_srch = nelem;
      *nelem_srch_dom = mext > 0 ? mext : nelem;
      *ieliel_srch = kept;
      *iniel_srch = iniel;
      *x_srch = wx;
      kept = iniel = nullptr;
      wx = nullptr;
    }
    ug_free(kept);
    for (INT_ *a : {iniel, inielc5, werr})
      ug_free(a);
    for (double *a : {df, df2, met, del, wds, wdsrc, wmsrc, wxsrc})
      ug_free(a);
  }
  ug_set_int_param("mbackgen", 0, param);
  ug_set_int_param("msrchgen", 0, param);
  ug_set_int_param("msave_ieliel", 0, param);
  ug_set_int_param("ngen", ngen, param);
  ug_set_int_param("nqual", nqual, param);
  *nnodesrc = nsrc;
  *dfsrc = sdf;
  *metsrc = smet;
  *xsrc = sx;
  free_copies();
  return status;
}

namespace
{

// A gap group's grid glued onto the combined grid A: its surface s and its
// elements iniel_g (nelem_g tetrahedra) pass to the glue, which takes them
// (s's arrays and iniel_g are null afterwards); the group's core trias are
// mapped to their quads through tri_g and quad_g (nt_g of them).
int fyx_glue_group(INT_ mmsg, double bdfmchk, double tol, INT_ nmnrealloc, INT_ nnpbchk, INT_ nt_g,
                   const INT_ *tri_g, const INT_ *quad_g, FyxSurface &s, INT_ nelem_g, INT_ *&iniel_g,
                   FyxGrid &A)
{
  int status = 0;
  FyxGrid B;
  INT_ error = 0;
  B.pf[2] = fyx_quad_map(&error, nt_g, tri_g, quad_g, s.nbface, s.inibf);
  if (error != 0) {
    status = ug_error(100122, "unable to allocate required memory");
  } else {
    B.nt = s.nbface;
    B.tri = s.inibf;
    B.pf[0] = s.ibcibf;
    B.pf[1] = s.idibf;
    B.pf[3] = s.irfibf;
    B.nn = s.nnode;
    B.x = s.x;
    B.r1 = s.del;
    B.r2 = s.ds;
    B.ne[0] = nelem_g;
    B.conn[0] = iniel_g;
    s.inibf = s.ibcibf = s.idibf = s.irfibf = nullptr;
    s.x = s.del = s.ds = nullptr;
    iniel_g = nullptr;
    // The core's trias carry no codes of their own yet.
    for (int a : {0, 3})
      if (!A.pf[a]) {
        A.pf[a] = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{A.nt} + A.nq + 1));
        if (A.pf[a])
          std::fill(A.pf[a], A.pf[a] + A.nt + A.nq + 1, a == 0 ? 1 : 0);
      }
    if (error != 0)
      status = ug_error(100122, "unable to allocate required memory");
    else
      status = fyx_glue(mmsg, bdfmchk, tol, nmnrealloc, nnpbchk, A, B);
  }
  B.free();
  return status;
}

} // namespace

int molv3_grid_generator_fyx(INT_ Element_Estimate, INT_ mmsg, INT_ task, INT_ *nbface, INT_ *nelem,
                             INT_ *nelemc5, INT_ *nelemc6, INT_ *nelemc8, INT_ *nnode, INT_ *nquad,
                             INT_ *nelembg, INT_ *nnodebg, INT_ *nnodesrc, INT_ **ibcibf, INT_ **idibf,
                             INT_ **ierribf, INT_ **inibf, INT_ **iniel, INT_ **inielc5, INT_ **inielc6,
                             INT_ **inielc8, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, INT_ **ielielbg,
                             INT_ **inielbg, double **df, double **df2, double **met, double **x,
                             double **del, double **ds, double **dfbg, double **metbg, double **xbg,
                             double **dfsrc, double **metsrc, double **xsrc, UG_Param_Struct *param)
{
  (void)nelemc6;
  (void)inielc6;
  for (double **a : {df, df2, met})
    fyx_release(a);
  fyx_release(iqibf);
  std::string case_name;
  ug_case_name(case_name);

  const INT_ meval = ug_get_int_param_or("meval", 0, param), mquadp = ug_get_int_param_or("mquadp", 0, param),
             mw_fyx = ug_get_int_param_or("mw_fyx", 0, param),
             mw_fyx_surf = ug_get_int_param_or("mw_fyx_surf", 0, param),
             nmnrealloc = ug_get_int_param_or("nmnrealloc", 100000, param),
             nnpbchk = ug_get_int_param_or("nnpbchk", 100, param);
  const double bdfmchk = ug_get_double_param_or("bdfmchk", 1.0, param),
               cdf = ug_get_double_param_or("cdf", 1.0, param),
               cdf_gap_ic = ug_get_double_param_or("cdf_gap_ic", 0.9, param),
               cdfnqp_ic = ug_get_double_param_or("cdfnqp_ic", 0.5, param),
               cdfqp_ic = ug_get_double_param_or("cdfqp_ic", 1.0, param),
               gtol_ic = ug_get_double_param_or("gtol_ic", 1e-6, param);
  ug_set_double_param("cdf", std::min(cdf, cdf_gap_ic), param);
  ug_set_double_param("cdfnqp", cdfnqp_ic, param);
  ug_set_double_param("cdfqp", cdfqp_ic, param);

  // A given background grid is handed back untouched at the end.
  const bool given_bg = *nelembg > 0;
  const INT_ nelembg_in = *nelembg, nnodebg_in = *nnodebg;
  INT_ *ielielbg_in = *ielielbg, *inielbg_in = *inielbg;
  double *dfbg_in = *dfbg, *metbg_in = *metbg, *xbg_in = *xbg;

  INT_ nelem_srch = 0, nelem_srch_dom = 0;
  INT_ *ieliel_srch = nullptr, *iniel_srch = nullptr;
  double *x_srch = nullptr;
  int status = molv3_grid_generator_bg_srch(
      Element_Estimate, mmsg, task, nbface, nnode, nquad, nelembg, nnodebg, nnodesrc, &nelem_srch,
      &nelem_srch_dom, ibcibf, idibf, ierribf, inibf, iniq, iqibf, irfibf, ielielbg, inielbg, &ieliel_srch,
      &iniel_srch, x, ds, dfbg, metbg, xbg, dfsrc, metsrc, xsrc, &x_srch, param);

  // The checked input surface: the first faces of the gap-region surface.
  const INT_ nbface_in = *nbface, nquad_in = *nquad;

  // The core.
  INT_ ngroup = 0, nbface_core = 0, nhex = 0, nnode_core = 0, nquad_core = 0;
  INT_ *igrpbf = nullptr, *idq = nullptr, *idt = nullptr, *iqt = nullptr, *inibfc = nullptr,
       *inielc8c = nullptr, *iniqc = nullptr;
  double *xc = nullptr;
  if (status == 0) {
    if (!*ierribf) {
      INT_ error = 0;
      *ierribf = ug_alloc_array<INT_>(&error, ug_entries(std::int64_t{*nbface} + *nquad + 1));
      if (!*ierribf)
        status = ug_error(100122, "unable to allocate required memory");
      else
        std::fill(*ierribf, *ierribf + *nbface + *nquad + 1, 0);
    }
    if (status == 0)
      status = molv3_fyx3_mesh_generator(
          mmsg, nbface, &ngroup, nnode, nquad, &nelem_srch, &nelem_srch_dom, &nbface_core, &nhex, &nnode_core,
          &nquad_core, ibcibf, idibf, ierribf, &igrpbf, inibf, iniq, iqibf, irfibf, &ieliel_srch, &iniel_srch,
          &idq, &idt, &iqt, &inibfc, &inielc8c, &iniqc, ds, x, &x_srch, &xc, param);
  }
  fyx_release(&ieliel_srch);
  fyx_release(&iniel_srch);
  fyx_release(&x_srch);
  fyx_release(ierribf);
  if (!given_bg) {
    for (INT_ **a : {ielielbg, inielbg})
      fyx_release(a);
    for (double **a : {dfbg, metbg, xbg})
      fyx_release(a);
  }
  dftr3_eval_free();
  *nelembg = *nnodebg = 0;
  *ielielbg = *inielbg = nullptr;
  *dfbg = *metbg = *xbg = nullptr;
  ug_set_int_param("meval", 0, param);

  // The gap-region surface leaves the arguments.
  FyxSurface gap;
  gap.nbface = *nbface;
  gap.nnode = *nnode;
  gap.nquad = *nquad;
  gap.ibcibf = *ibcibf;
  gap.idibf = *idibf;
  gap.igrpbf = igrpbf;
  gap.iqibf = *iqibf;
  gap.irfibf = *irfibf;
  gap.inibf = *inibf;
  gap.iniq = *iniq;
  gap.del = *del;
  gap.ds = *ds;
  gap.x = *x;
  *nbface = *nnode = *nquad = 0;
  *ibcibf = *idibf = *iqibf = *irfibf = *inibf = *iniq = nullptr;
  *del = *ds = *x = nullptr;
  ug_free(idq);
  ug_free(iniqc);

  // The combined grid starts as the core.
  FyxGrid A;
  A.nt = nbface_core;
  A.tri = inibfc;
  A.pf[1] = idt;
  A.pf[2] = iqt;
  A.nn = nnode_core;
  A.x = xc;
  A.ne[3] = nhex;
  A.conn[3] = inielc8c;
  {
    INT_ count = 0, *h = nullptr, *f = nullptr;
    RU3_Split_Face_Nodes *n = nullptr;
    ru3_take_split_data(&count, &h, &f, &n);
    A.ns = A.ms = count;
    A.shex = h;
    A.sface = f;
    A.srec = n ? &n[0][0] : nullptr;
  }

  // Every gap group meshed and glued on. A group's surface is the core's
  // and the caller's faces around one gap, which the input check orients
  // (the caller's surface was checked whole on entry, its orientation too).
  INT_ mchkbfo = 1;
  ug_get_int_param("mchkbfo", &mchkbfo, param);
  ug_set_int_param("mchkbfo", 0, param);
  double tol = 0.0;
  INT_ *fault = nullptr; // the marks of a failed group's faces, for the caller
  for (INT_ g = 1; g <= ngroup && status == 0; ++g) {
    ug_set_case_name(ug_sprintf("%s.%i", case_name.c_str(), g).c_str());
    FyxSurface s;
    INT_ nsplit_g = 0, *isplit_g = nullptr, *iqsplit_g = nullptr;
    status = molv3_fyx3_extract_surf(g, gap.nbface, gap.nnode, gap.nquad, 0, &s.nbface, &s.nnode, &s.nquad,
                                     &nsplit_g, gap.ibcibf, gap.idibf, gap.igrpbf, gap.inibf, gap.iniq,
                                     nullptr, gap.iqibf, gap.irfibf, nullptr, &s.ibcibf, &s.idibf, &s.inibf,
                                     &s.iniq, &isplit_g, &s.iqibf, &s.irfibf, &iqsplit_g, gap.del, gap.ds,
                                     gap.x, &s.del, &s.ds, &s.x);
    ug_free(isplit_g);
    ug_free(iqsplit_g);
    if (status != 0) {
      fyx_name_failed_group("cutting out its surface", g, gap, nbface_in);
      s.free();
      break;
    }
    if (mw_fyx != 0 || mw_fyx_surf != 0) {
      std::string name;
      ug_case_name(name);
      name += ".FYX3_surf";
      // A debug surface: its result is not used.
      (void)ru3_write_surf_grid_file(name, 0, s.nnode, s.nquad, s.nbface, s.ibcibf, s.idibf, s.iniq, s.irfibf,
                                     s.inibf, s.x);
    }

    // A gap group holds one gap: the domain's boundary or a body inside
    // the core's surface round it. A closed piece of it inside another
    // body-like piece means core cells inside a void or a body (the core
    // mesher's cells reach past a thin wall): its mesh would overlap them.
    FyxNested nested;
    status = fyx_nested(s.nbface, s.nnode, s.ibcibf, s.idibf, s.inibf, s.x, false, &nested);
    if (status == 0 && !nested.ids.empty()) {
      status = ug_error(MOLV3_ERR_CORE_VOID,
                        ug_sprintf("the interior core cannot fill this domain: its cells reach inside a void "
                                   "or a body, and the closed surface of IDs %s, through (%g, %g, %g), lies "
                                   "inside another closed surface of the gap around them",
                                   nested.ids.c_str(), nested.at[0], nested.at[1], nested.at[2])
                            .c_str());
      ug_error_message("*** mesh it without the interior core ***");
    }
    if (status != 0) {
      fyx_name_failed_group("checking its surface", g, gap, nbface_in);
      s.free();
      break;
    }

    // The group's own map of its core trias, kept apart from the pipeline.
    const INT_ nt_g = s.nbface;
    INT_ *tri_g = nullptr, *quad_g = s.iqibf;
    s.iqibf = nullptr;
    {
      INT_ error = 0;
      tri_g = fyx_copy(&error, s.inibf, 3 * (std::int64_t{nt_g} + 1));
      if (error != 0 && s.inibf)
        status = ug_error(100122, "unable to allocate required memory");
    }

    if (mmsg != 0)
      molv3_message(-2, 0, g);
    INT_ nelem_g = 0, nelemc5_g = 0, mext = 0, nbg = 0, nbgn = 0, nsrc = 0;
    INT_ *ieliel_g = nullptr, *ierr_g = nullptr, *iniel_g = nullptr, *inielc5_g = nullptr, *ielbg = nullptr,
         *inbg = nullptr;
    double *df_g = nullptr, *df2_g = nullptr, *met_g = nullptr, *dbg = nullptr, *mbg = nullptr, *xb = nullptr,
           *dsrc = nullptr, *msrc = nullptr, *xs = nullptr;
    if (status == 0) {
      INT_ error = 0;
      nsrc = *nnodesrc;
      dsrc = fyx_copy(&error, *dfsrc, std::int64_t{nsrc} + 1);
      msrc = fyx_copy(&error, *metsrc, 6 * (std::int64_t{nsrc} + 1));
      xs = fyx_copy(&error, *xsrc, 3 * (std::int64_t{nsrc} + 1));
      if (error != 0)
        status = ug_error(100122, "unable to allocate required memory");
    }
    if (status == 0)
      status = molv3_grid_generator_i(0, mmsg, task, &s.nbface, &nelem_g, &nelemc5_g, &mext, &s.nnode,
                                      &s.nquad, &nbg, &nbgn, &nsrc, &s.ibcibf, &s.idibf, &ieliel_g, &ierr_g,
                                      &s.inibf, &iniel_g, &inielc5_g, &s.iniq, &s.iqibf, &s.irfibf, &ielbg,
                                      &inbg, &df_g, &df2_g, &met_g, &s.x, &s.del, &s.ds, &dbg, &mbg, &xb,
                                      &dsrc, &msrc, &xs, param);
    // A boundary-recovery failure keeps its 2001xx number. The faces at
    // fault go to the gap-region surface's marks, which the caller's
    // failure files show.
    if (status != 0) {
      fyx_name_failed_group("meshing it", g, gap, nbface_in);
      INT_ error = 0;
      fault = fyx_gap_marks(&error, g, gap, std::min(nt_g, s.nbface), ierr_g);
    }
    dftr3_eval_free();
    molv3_save_ieliel_free();
    for (INT_ *a : {ieliel_g, ierr_g, inielc5_g, ielbg, inbg})
      ug_free(a);
    for (double *a : {df_g, df2_g, met_g, dbg, mbg, xb, dsrc, msrc, xs})
      ug_free(a);
    ug_set_int_param("mquadp", mquadp, param);

    // Trias of the group on the core surface that reach over two core quads
    // are turned back onto the quads where two elements allow it.
    if (status == 0 && quad_g) {
      try {
        (void)molv3_fyx_mend_quad_reach(nt_g, tri_g, quad_g, s.nbface, s.inibf, nelem_g, iniel_g, s.x);
      } catch (const std::bad_alloc &) {
        status = ug_error(100122, "unable to allocate required memory");
      }
    }
    if (status == 0) {
      const double cbmv_max = ug_get_double_param_or("cbmv_max", 0.0, param),
                   cgtol = ug_get_double_param_or("cgtol", 10.0, param);
      tol = std::max({tol, gtol_ic, cgtol * cbmv_max});
      status = fyx_glue_group(mmsg, bdfmchk, tol, nmnrealloc, nnpbchk, nt_g, tri_g, quad_g, s, nelem_g,
                              iniel_g, A);
      if (status != 0)
        fyx_name_failed_group("gluing its grid onto the core", g, gap, nbface_in);
    }
    ug_free(iniel_g);
    ug_free(tri_g);
    ug_free(quad_g);
    s.free();
  }
  ug_set_case_name(case_name.c_str());

  if (status == 0)
    status = otb_reorder_bsurf(mmsg, A.nt, A.nq, A.ne[0], A.ne[1], A.ne[2], A.ne[3], A.ns, bdfmchk,
                               std::max(tol, gtol_ic), nbface_in, nquad_in, nnpbchk, A.tri, A.quad, A.conn[0],
                               A.conn[1], A.conn[2], A.conn[3], A.srec, gap.inibf, gap.iniq, A.r1, A.r2, A.x,
                               gap.x);
  if (status == 1902 || status == 1903) {
    // The core and its gap grids were meshed; their join does not give
    // back the input surface (the input is not at fault): say what differs.
    INT_ nb = 0, nb_in = 0;
    ru3_nnodeb(A.nt, A.nq, &nb, A.tri, A.quad);
    ru3_nnodeb(nbface_in, nquad_in, &nb_in, gap.inibf, gap.iniq);
    (void)ug_error(status, ug_sprintf("the interior core's join failed: the joined grid's boundary has %i "
                                      "nodes, %i trias and %i quads, the input surface %i nodes, %i trias "
                                      "and %i quads",
                                      nb, A.nt, A.nq, nb_in, nbface_in, nquad_in)
                               .c_str());
  }
  fyx_hand_back(status == 0, A, gap, nbface, nelem, nelemc5, nelemc8, nnode, nquad, ibcibf, idibf, inibf,
                iniel, inielc5, inielc8, iniq, iqibf, irfibf, x, del, ds);
  if (status != 0 && !*ierribf)
    *ierribf = fault;
  else
    ug_free(fault);
  ug_set_int_param("mchkbfo", mchkbfo, param);
  if (given_bg) {
    *nelembg = nelembg_in;
    *nnodebg = nnodebg_in;
    *ielielbg = ielielbg_in;
    *inielbg = inielbg_in;
    *dfbg = dfbg_in;
    *metbg = metbg_in;
    *xbg = xbg_in;
    ug_set_int_param("meval", meval, param);
  }
  return status;
}
