// Node insertion into a valid tetrahedral grid: the driver with its retry
// loops (molv3_nins), Delaunay cavity insertion (molv3_ins1) and direct
// insertion into an element, a face or an edge (molv3_ins2).
//
// Both methods end in the same step, the "star": a closed set of inward
// faces around the new node p, each with the element outside it and the old
// element that owned it. Every face f gives one new element (f, p), whose
// neighbour opposite p is the outside element; the side neighbours are the
// new elements that hold the same face edge in reverse order. The replaced
// elements' indices are reused first, the rest are appended.
//
//        outside                      tetrahedron (n1, n2, n3, n4), faces
//     ------------- face (a, b, c)    inward:  opposite n1  (n4, n3, n2)
//        \   |   /                             opposite n2  (n4, n1, n3)
//         \  |  /   new (a, b, c, p)           opposite n3  (n4, n2, n1)
//           p                                  opposite n4  (n1, n2, n3)
#include "molv3_gg.h"
#include "molv3_ins1_internal.h"
#include "molv3_ins2_internal.h"
#include "molv3_internal.h"
#include "ru3.h"
#include "ru3_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace
{

// Inward faces of a tetrahedron by the position of the node they lie
// opposite (0-based).
constexpr int molv3_ins_face[4][3] = {{3, 2, 1}, {3, 0, 2}, {3, 1, 0}, {0, 1, 2}};

// A visibility walk from element e toward p: it steps across a face that p
// lies beyond (its measure with p in the place of the face's opposite node
// negative) until none is left, a boundary stops it or it has taken limit
// steps. The faces are tried from a rotating first one, so that a walk
// through a grid that is not Delaunay cannot circle for ever. Returns the
// steps taken.
std::int64_t nins_walk_steps(INT_ e, const double *p, const MOLV3_GG_Struct *gg, INT_ limit)
{
  const double *X = gg->x;
  auto beyond = [&](INT_ t, int k) {
    const INT_ *en = &gg->iniel[4 * t];
    const int *f = molv3_ins_face[k];
    const double *a = &X[3 * en[f[0]]], *b = &X[3 * en[f[1]]], *c = &X[3 * en[f[2]]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double w[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    return w[0] * (u[1] * v[2] - u[2] * v[1]) + w[1] * (u[2] * v[0] - u[0] * v[2]) +
               w[2] * (u[0] * v[1] - u[1] * v[0]) <
           0.0;
  };
  INT_ s = 0;
  for (; s < limit; ++s) {
    INT_ next = 0;
    for (int i = 0; i < 4 && next == 0; ++i) {
      const int k = static_cast<int>((s + i) & 3);
      const INT_ nb = gg->ieliel[4 * e + k];
      if (nb > 0 && beyond(e, k))
        next = nb;
    }
    if (next == 0)
      break;
    e = next;
  }
  return s;
}

// Half away from zero.
INT_ molv3_ins_round(double v)
{
  return static_cast<INT_>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// Volume test: six times the signed volume of (p0, p1, p2, p3) at least
// tol * L^3, L the largest coordinate extent of the four points.
bool molv3_ins_vol_ok(const double *p0, const double *p1, const double *p2, const double *p3, double tol)
{
  const double v =
      ru3_vol(p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2]);
  double L = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double lo = std::min({p0[c], p1[c], p2[c], p3[c]}), hi = std::max({p0[c], p1[c], p2[c], p3[c]});
    L = std::max(L, hi - lo);
  }
  if (v >= tol * L * L * L)
    return true;
  return v > 0.0 && molv3_vol_resolved(p0, p1, p2, p3, MOLV3_VOL_RESOLVED);
}

// As above with L taken over the nodes of element e and the point p.
bool molv3_ins_vol_ok_in(const double *a, const double *b, const double *c, const double *p, const double *x,
                         const INT_ *nodes, bool with_point, double tol)
{
  const double v = ru3_vol(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], p[0], p[1], p[2]);
  double L = 0.0;
  for (int k = 0; k < 3; ++k) {
    double lo = x[3 * nodes[0] + k], hi = lo;
    for (int i = 1; i < 4; ++i) {
      lo = std::min(lo, x[3 * nodes[i] + k]);
      hi = std::max(hi, x[3 * nodes[i] + k]);
    }
    if (with_point) {
      lo = std::min(lo, p[k]);
      hi = std::max(hi, p[k]);
    }
    L = std::max(L, hi - lo);
  }
  if (v >= tol * L * L * L)
    return true;
  return v > 0.0 && molv3_vol_resolved(a, b, c, p, MOLV3_VOL_RESOLVED);
}

// Which side of the circumsphere of the positive tetrahedron (a, b, c, d)
// the point p lies on: 1 inside, -1 outside, 0 when the rounding of the
// determinant could change its sign (its error bound taken over the
// absolute values of its terms).
int molv3_ins_sphere_side(const double *a, const double *b, const double *c, const double *d, const double *p)
{
  const double aex = a[0] - p[0], bex = b[0] - p[0], cex = c[0] - p[0], dex = d[0] - p[0];
  const double aey = a[1] - p[1], bey = b[1] - p[1], cey = c[1] - p[1], dey = d[1] - p[1];
  const double aez = a[2] - p[2], bez = b[2] - p[2], cez = c[2] - p[2], dez = d[2] - p[2];
  const double ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
  const double da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
  const double abc = aez * bc - bez * ac + cez * ab, bcd = bez * cd - cez * bd + dez * bc;
  const double cda = cez * da + dez * ac + aez * cd, dab = dez * ab + aez * bd + bez * da;
  const double al = aex * aex + aey * aey + aez * aez, bl = bex * bex + bey * bey + bez * bez;
  const double cl = cex * cex + cey * cey + cez * cez, dl = dex * dex + dey * dey + dez * dez;
  const double det = (dl * abc - cl * dab) + (bl * cda - al * bcd);
  auto pp = [](double u, double v, double s, double t) { return std::fabs(u * v) + std::fabs(s * t); };
  const double abp = pp(aex, bey, bex, aey), bcp = pp(bex, cey, cex, bey), cdp = pp(cex, dey, dex, cey);
  const double dap = pp(dex, aey, aex, dey), acp = pp(aex, cey, cex, aey), bdp = pp(bex, dey, dex, bey);
  const double aa = std::fabs(aez), ba = std::fabs(bez), ca = std::fabs(cez), dz = std::fabs(dez);
  const double permanent = ((cdp * ba + bdp * ca + bcp * dz) * al + (dap * ca + acp * dz + cdp * aa) * bl) +
                           ((abp * dz + bdp * aa + dap * ba) * cl + (bcp * aa + acp * ba + abp * ca) * dl);
  constexpr double unit = std::numeric_limits<double>::epsilon() / 2;
  const double bound = (16.0 + 224.0 * unit) * unit * permanent;
  if (det < -bound)
    return 1;
  return det > bound ? -1 : 0;
}

// Whether the nodes of the cavity elements list[1..ncav] are those of its
// faces (face f's nodes at fn[3 f .. 3 f + 2]): 1 yes, 0 no, -1 no memory
// for a large cavity's lists (not reported).
int molv3_ins_keeps_nodes(const INT_ *iniel, const INT_ *list, INT_ ncav, const INT_ *fn, INT_ nf)
{
  constexpr std::size_t small = 256;
  INT_ stack_nodes[2 * small];
  ug_unique_ptr<INT_> heap_nodes;
  const std::size_t ne = 4 * static_cast<std::size_t>(ncav), nfn = 3 * static_cast<std::size_t>(nf);
  INT_ *a = stack_nodes, *b = stack_nodes + small;
  if (ne > small || nfn > small) {
    INT_ error = 0;
    heap_nodes.reset(ug_alloc_array<INT_>(&error, ne + nfn));
    if (error || !heap_nodes)
      return -1;
    a = heap_nodes.get();
    b = a + ne;
  }
  for (INT_ i = 1; i <= ncav; ++i)
    std::copy(&iniel[4 * list[i]], &iniel[4 * list[i] + 4], a + 4 * (i - 1));
  std::copy(fn + 3, fn + 3 + nfn, b);
  std::sort(a, a + ne);
  std::sort(b, b + nfn);
  return std::unique(a, a + ne) - a == std::unique(b, b + nfn) - b ? 1 : 0;
}

// Takes the cavity's marks (negated squared radii) off its members
// list[1..ncav].
void molv3_ins_unmark(double *r2, const INT_ *list, INT_ ncav)
{
  for (INT_ i = 1; i <= ncav; ++i)
    r2[list[i]] = -r2[list[i]];
}

// The strict rule's scratch for flooded cavities (molv3_ins1), kept from one
// to the next and grown with the grid until the insertion ends (molv3_nins
// lets it go): a byte per element (all zero between calls) and the place on
// the list of each element it marks.
struct MolvInsStrictScratch {
  std::vector<unsigned char> bytes;
  std::vector<INT_> place;
};
MolvInsStrictScratch &molv3_ins_strict_scratch()
{
  static thread_local MolvInsStrictScratch scratch;
  return scratch;
}

// Room for the given element and node counts and star faces: grows the grid
// record, then the work record after it.
int molv3_ins_room(INT_ mmsg, std::int64_t nelem, std::int64_t nnode, std::int64_t nface, MOLV3_GG_Struct *gg,
                   MOLV3_Work_Struct *w)
{
  if (nelem > INT32_MAX - 2 || nnode > INT32_MAX - 2 || nface > INT32_MAX - 2)
    return ug_error(100105, "unable to allocate required memory");
  if (nelem > gg->melem || nnode > gg->mnode) {
    const int rc = molv3_realloc_gg(mmsg, 0, nelem > gg->melem ? static_cast<INT_>(nelem) : 0,
                                    nnode > gg->mnode ? static_cast<INT_>(nnode) : 0, gg);
    if (rc)
      return rc;
  }
  const bool faces = (w->type == MOLV3_WORK_INSERT || w->type == MOLV3_WORK_FIELD) && nface > w->mnodet;
  if (gg->melem > w->melem || gg->mnode > w->mnode || faces)
    return molv3_realloc_work(mmsg, 0, 0, gg->melem, faces ? static_cast<INT_>(nface) : 0, gg->mnode, 0, w);
  return 0;
}

// Adds the face of element e opposite its node position k to the star (face
// number f, 1-based).
void molv3_ins_add_face(const MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, INT_ f, INT_ e, int k)
{
  INT_ *rec = &w->tmp3[0][3 * f], *fn = &w->tmp3[1][3 * f];
  rec[0] = gg->ieliel[4 * e + k];
  rec[1] = e;
  rec[2] = 0;
  for (int i = 0; i < 3; ++i)
    fn[i] = gg->iniel[4 * e + molv3_ins_face[k][i]];
}

// Builds the new elements of the star (faces 1..nf of tmp3; the replaced
// elements in el[3][1..nrep]): room must exist for nelem - nrep + nf
// elements. Surplus replaced elements are removed and the arrays compacted.
// Returns 0 or 109 (a face edge without its reverse; reported).
int molv3_ins_star(INT_ node, INT_ nbface, INT_ nrep, INT_ nf, INT_ level, INT_ *nelem, MOLV3_GG_Struct *gg,
                   MOLV3_Work_Struct *w, int error_number, const char *error_text)
{
  INT_ *iniel = gg->iniel, *ieliel = gg->ieliel, *list = w->el[3];
  INT_ *rec = w->tmp3[0], *fn = w->tmp3[1];
  const INT_ n0 = *nelem;
  for (INT_ f = 1; f <= nf; ++f)
    rec[3 * f + 2] = f <= nrep ? list[f] : n0 + (f - nrep);
  for (INT_ f = 1; f <= nf; ++f) {
    const INT_ t = rec[3 * f + 2], outer = rec[3 * f], owner = rec[3 * f + 1];
    iniel[4 * t] = fn[3 * f];
    iniel[4 * t + 1] = fn[3 * f + 1];
    iniel[4 * t + 2] = fn[3 * f + 2];
    iniel[4 * t + 3] = node;
    ieliel[4 * t] = ieliel[4 * t + 1] = ieliel[4 * t + 2] = 0;
    ieliel[4 * t + 3] = outer;
    if (outer > 0)
      for (int k = 0; k < 4; ++k)
        if (ieliel[4 * outer + k] == owner) {
          ieliel[4 * outer + k] = -(t + nbface);
          break;
        }
    if (w->el[0])
      w->el[0][t] = level;
    if (w->el[1])
      w->el[1][t] = 1;
    w->el[2][t] = 0;
    if (w->eld)
      w->eld[t] = 0.0;
  }
  for (INT_ f = 1; f <= nf; ++f) {
    const INT_ outer = rec[3 * f];
    if (outer > 0)
      for (int k = 0; k < 4; ++k)
        if (ieliel[4 * outer + k] < -nbface)
          ieliel[4 * outer + k] = -ieliel[4 * outer + k] - nbface;
  }
  // Side neighbours: edge (a, b) of face (a, b, c) lies in the side face
  // opposite c (slot 2); (b, c) opposite a (slot 0); (c, a) opposite b (1).
  // The face holding the reverse edge is found in a hash table of the
  // directed edges, at most half full and no larger (clearing it costs
  // more than the star's edges for most stars; an edge's entry is the first
  // of its key along its probe whatever the size): on the stack for a small
  // star, taken for the call for a larger one.
  constexpr int edge_slot[3] = {2, 0, 1};
  struct EdgeEntry {
    INT_ a, b, at; // at = 3 * face + position, 0 empty
  };
  constexpr std::size_t stack_size = 512;
  EdgeEntry stack_table[stack_size];
  std::size_t table_size = 64;
  while (table_size < 6 * static_cast<std::size_t>(nf))
    table_size *= 2;
  ug_unique_ptr<EdgeEntry> heap_table;
  EdgeEntry *table = stack_table;
  if (table_size > stack_size) {
    INT_ error = 0;
    heap_table.reset(ug_alloc_array<EdgeEntry>(&error, table_size));
    if (error || !heap_table)
      return ug_error(100105, "unable to allocate required memory");
    table = heap_table.get();
  }
  const std::size_t mask = table_size - 1;
  auto hash = [mask](INT_ a, INT_ b) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(a) * 2654435761u ^
                                    static_cast<std::uint32_t>(b) * 40503u) &
           mask;
  };
  for (std::size_t h = 0; h < table_size; ++h)
    table[h].at = 0;
  for (INT_ f = 1; f <= nf; ++f)
    for (int s = 0; s < 3; ++s) {
      const INT_ a = fn[3 * f + s], b = fn[3 * f + (s + 1) % 3];
      std::size_t h = hash(a, b);
      while (table[h].at != 0)
        h = (h + 1) & mask;
      table[h] = {a, b, 3 * f + s};
    }
  for (INT_ f = 1; f <= nf; ++f) {
    const INT_ t = rec[3 * f + 2];
    for (int s = 0; s < 3; ++s) {
      if (ieliel[4 * t + edge_slot[s]] != 0)
        continue;
      const INT_ a = fn[3 * f + s], b = fn[3 * f + (s + 1) % 3];
      INT_ g = 0;
      int r = 0;
      for (std::size_t h = hash(b, a); table[h].at != 0; h = (h + 1) & mask)
        if (table[h].a == b && table[h].b == a) {
          g = table[h].at / 3;
          r = table[h].at % 3;
          break;
        }
      if (!g || g == f)
        return ug_error(error_number, error_text);
      const INT_ u = rec[3 * g + 2];
      ieliel[4 * t + edge_slot[s]] = u;
      ieliel[4 * u + edge_slot[r]] = t;
    }
  }
  INT_ count = n0 - nrep + nf;
  if (nrep > nf) {
    // Surplus replaced elements: each hole takes the last element that is
    // not a hole (its neighbours' entries follow), so that the list has no
    // gaps at the cost of the surplus alone.
    for (INT_ i = nf + 1; i <= nrep; ++i)
      iniel[4 * list[i]] = 0;
    INT_ last = n0;
    for (INT_ i = nf + 1; i <= nrep; ++i) {
      const INT_ hole = list[i];
      while (last > hole && iniel[4 * last] == 0)
        --last;
      if (hole >= last)
        continue;
      std::copy(&iniel[4 * last], &iniel[4 * last + 4], &iniel[4 * hole]);
      std::copy(&ieliel[4 * last], &ieliel[4 * last + 4], &ieliel[4 * hole]);
      for (int k = 0; k < 4; ++k) {
        const INT_ nb = ieliel[4 * hole + k];
        if (nb > 0)
          for (int j = 0; j < 4; ++j)
            if (ieliel[4 * nb + j] == last) {
              ieliel[4 * nb + j] = hole;
              break;
            }
      }
      for (int a = 0; a < 3; ++a)
        if (w->el[a])
          w->el[a][hole] = w->el[a][last];
      if (w->eld)
        w->eld[hole] = w->eld[last];
      if (w->eld3)
        std::copy(&w->eld3[3 * last], &w->eld3[3 * last + 3], &w->eld3[3 * hole]);
      iniel[4 * last] = 0;
      --last;
    }
  }
  *nelem = count;
  gg->nelem = count;
  return 0;
}

// The cavity's faces (those of its elements w->el[3][1..ncav] toward an
// element outside it or toward none; w->eld is negative on the members)
// into the star's face list, their count in *nface: 0, or the status of a
// failed growth of the work record (its arrays may have moved either way).
int molv3_ins_cavity_faces(INT_ mmsg, INT_ nelem, INT_ node, INT_ ncav, MOLV3_GG_Struct *gg,
                           MOLV3_Work_Struct *w, INT_ *nface)
{
  INT_ nf = 0;
  for (INT_ i = 1; i <= ncav; ++i) {
    const INT_ c = w->el[3][i];
    for (int k = 0; k < 4; ++k) {
      const INT_ nb = gg->ieliel[4 * c + k];
      if (nb > 0 && w->eld[nb] < 0.0)
        continue;
      ++nf;
      // Growth keeps the contents; only the pointers change.
      if (nf > w->mnodet)
        if (int rc = molv3_ins_room(mmsg, nelem, node, nf + 4 * ncav, gg, w))
          return rc;
      molv3_ins_add_face(gg, w, nf, c, k);
    }
  }
  *nface = nf;
  return 0;
}

// Takes the cavity's marks off its members w->el[3][1..ncav]: their cached
// spheres come back, or with `forget` (spheres no longer cached) eld
// becomes 0.
void ins1_unmark(MOLV3_Work_Struct *w, INT_ ncav, bool forget)
{
  if (!forget) {
    molv3_ins_unmark(w->eld, w->el[3], ncav);
    return;
  }
  for (INT_ i = 1; i <= ncav; ++i)
    w->eld[w->el[3][i]] = 0.0;
}

// The element that holds point p (0 or a refusal; the element in e), walked
// to from Elem_Start (the grid's last element when outside 1..nelem). A
// walk that meets an element whose measure, taken from the far point,
// rounds to zero (a valid sliver) has located nothing: the node is refused
// and retried like any other unlocated node.
int ins1_locate(INT_ Elem_Start, INT_ nelem, INT_ *Search_Pass, MOLV3_GG_Struct *gg, double Search_Tol,
                const double *p, MOLV3_Work_Struct *w, INT_ &e)
{
  e = Elem_Start >= 1 && Elem_Start <= nelem ? Elem_Start : nelem;
  double wt[4];
  ++*Search_Pass;
  const int found = ru3_srch(&e, *Search_Pass, 0, nelem, gg->ieliel, gg->iniel, Search_Tol, Search_Tol, p[0],
                             p[1], p[2], w->el[2], wt, gg->x);
  if (found != 0)
    return MOLV3_INS1_NOT_LOCATED;
  // A point on a face or an edge (or all but on one) lies in more than one
  // element, and the walk's path decides which it finds (and so the order
  // of the cavity). Such a point is located again from the grid's last
  // element, so that where a walk starts leaves the grid as it was.
  if (const INT_ last = nelem;
      e != last && Elem_Start != last && std::min({wt[0], wt[1], wt[2], wt[3]}) <= 1000.0 * Search_Tol) {
    INT_ again = last;
    double wt2[4];
    if (w->count_walks)
      w->walk_steps += nins_walk_steps(last, p, gg, nelem);
    ++*Search_Pass;
    if (ru3_srch(&again, *Search_Pass, 0, nelem, gg->ieliel, gg->iniel, Search_Tol, Search_Tol, p[0], p[1],
                 p[2], w->el[2], wt2, gg->x) == 0)
      e = again;
  }
  return 0;
}

// How the growth of a cavity by circumspheres ended.
enum class Ins1Growth { closed, flooded, undecided };

// A cavity that grows past this many elements is given up for the strict
// rule (molv3_ins1).
constexpr INT_ ins1_flood = 4096;

// The Delaunay cavity of point p from element e: it grows layer by layer
// over the neighbours whose circumsphere holds the point (eld caches the
// squared radii, negative for a member, eld3 the centres); a test within
// Dv_Tol (undecided: the tie's gap and squared radius in the work record)
// refuses the node, to be tried again with a finer tolerance or moved. A
// cavity that grows past ins1_flood elements is given up (flooded). The
// members are w->el[3][1..ncav] when closed; otherwise no mark is left.
Ins1Growth ins1_layers(INT_ e, const double *p, double Dv_Tol, INT_ nelem, MOLV3_GG_Struct *gg,
                       MOLV3_Work_Struct *w, INT_ &ncav)
{
  double *r2 = w->eld, *cc = w->eld3;
  INT_ *list = w->el[3];
  auto sphere = [&](INT_ t) {
    if (r2[t] == 0.0)
      ru3_dv(t, gg->iniel, &r2[t], &cc[3 * t], &cc[3 * t + 1], &cc[3 * t + 2], gg->x);
  };
  // The grid's arrays stay where they are while the cavity grows; the
  // members are counted once it stops.
  const INT_ *const nbr = gg->ieliel;
  ncav = 1;
  list[1] = e;
  sphere(e);
  r2[e] = -r2[e];
  bool flooded = Dv_Tol < 0.0;
  INT_ layer_begin = 1, layer_end = 1;
  for (INT_ layers = 0; layer_begin <= layer_end && layers < nelem && !flooded; ++layers) {
    for (INT_ i = layer_begin; i <= layer_end && !flooded; ++i) {
      const INT_ c = list[i];
      // The layer is read in order but its neighbours lie anywhere: the
      // spheres of the neighbours of a member a few places ahead, and the
      // neighbour row of one further ahead, are asked for early.
      if (i + 2 <= layer_end) {
        const INT_ *ahead = nbr + 4 * list[i + 2];
        for (int k = 0; k < 4; ++k)
          if (ahead[k] > 0) {
            __builtin_prefetch(r2 + ahead[k]);
            __builtin_prefetch(cc + 3 * ahead[k]);
          }
        if (i + 4 <= layer_end)
          __builtin_prefetch(nbr + 4 * list[i + 4]);
      }
      for (int k = 0; k < 4; ++k) {
        const INT_ nb = nbr[4 * c + k];
        if (nb <= 0 || r2[nb] < 0.0)
          continue;
        sphere(nb);
        const double dx = p[0] - cc[3 * nb], dy = p[1] - cc[3 * nb + 1], dz = p[2] - cc[3 * nb + 2];
        const double d2 = dx * dx + dy * dy + dz * dz, rr = r2[nb];
        if (std::fabs(d2 - rr) < Dv_Tol * rr) {
          w->tie_gap = std::fabs(d2 - rr);
          w->tie_r2 = rr;
          w->cavity_elems += ncav - 1;
          molv3_ins_unmark(r2, list, ncav);
          return Ins1Growth::undecided;
        }
        if (d2 < rr) {
          list[++ncav] = nb;
          r2[nb] = -rr;
          if (ncav > ins1_flood) {
            flooded = true;
            break;
          }
        }
      }
    }
    layer_begin = layer_end + 1;
    layer_end = ncav;
  }
  w->cavity_elems += ncav - 1;
  if (!flooded)
    return Ins1Growth::closed;
  molv3_ins_unmark(r2, list, ncav);
  return Ins1Growth::flooded;
}

// Whether point p, in element e, lies far closer to the nearest node of e
// than the extent of the nodes listed (w->ins_fine2): it then takes the
// strict rule at once. The large spheres of the coarse end of a grid graded
// over many orders of size pass so near such a point that the rounded test
// above decides nothing, and moving it aside for a tie shifts it by more
// than they curve over its neighbourhood (the faces of a body graded far
// below its far field's size then drop out of the grid).
bool ins1_fine(INT_ e, const double *p, const MOLV3_GG_Struct *gg, const MOLV3_Work_Struct *w)
{
  if (w->ins_fine2 <= 0.0)
    return false;
  double near2 = std::numeric_limits<double>::max();
  for (int k = 0; k < 4; ++k) {
    const double *q = &gg->x[3 * gg->iniel[4 * e + k]];
    const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    near2 = std::min(near2, dx * dx + dy * dy + dz * dz);
  }
  return near2 < w->ins_fine2;
}

// The strict rule for a flooded cavity (molv3_ins1): only the elements
// whose circumsphere surely holds the point join, ties stay out. The rule's
// marks on the elements it touches, and the answers of the exact test, are
// kept in a byte per element (molv3_ins_strict_scratch): eld keeps its
// cached spheres until the members are known, and then marks those
// (negative, as the layered rule does) for the cavity's faces.
class InsStrictCavity
{
public:
  InsStrictCavity(MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w, const double *p, double vol_tol)
      : gg_(gg), w_(w), list_(w->el[3]), nbr_(gg->ieliel), p_(p), vol_tol_(vol_tol)
  {
  }
  // The cavity from element e (which holds the point; nelem the elements): 0 (its members then
  // w->el[3][1..ncav()], marked -1 in eld), MOLV3_INS1_ELEMENT_VOLUME or an
  // allocation error (reported). The scratch is all zero after each.
  int find(INT_ e, INT_ nelem);
  INT_ ncav() const { return ncav_; }

private:
  static constexpr unsigned char known = 0x04, marks = 0x30, member = 0x10, out_for_good = 0x20,
                                 unreached = 0x30;
  unsigned char mark(INT_ t) const { return static_cast<unsigned char>(st_[t] & marks); }
  void set_mark(INT_ t, unsigned char m) { st_[t] = static_cast<unsigned char>((st_[t] & ~marks) | m); }
  // Element nb joins the cavity (list_[1..ncav_] holds the elements
  // touched: members and those taken out again for good).
  void join(INT_ nb)
  {
    list_[++ncav_] = nb;
    place_[nb] = ncav_;
    ++w_->cavity_elems;
    set_mark(nb, member);
  }
  // Every element marked is on the list and every element asked about is
  // a neighbour of one there: clearing those leaves the scratch all zero.
  void clear()
  {
    for (INT_ i = 1; i <= ncav_; ++i) {
      const INT_ c = list_[i];
      st_[c] = 0;
      for (int k = 0; k < 4; ++k)
        if (const INT_ nb = gg_->ieliel[4 * c + k]; nb > 0)
          st_[nb] = 0;
    }
  }
  int no_memory()
  {
    clear();
    return ug_error(100105, "unable to allocate required memory");
  }
  // Where the point lies against an element's circumsphere, decided only
  // when rounding cannot change the answer: inside (1), outside (-1) or a
  // tie (0). Nodes on one sphere, as a finely meshed sphere's are, tie with
  // every element they span. Each element's answer is kept (bits 0-1, with
  // the bit known): the growth and the sweeps ask about an element once
  // from each member face it meets.
  int side(INT_ t)
  {
    unsigned char &s = st_[t];
    if (!(s & known)) {
      const INT_ *n = &gg_->iniel[4 * t];
      const double *x = gg_->x;
      const int answer = molv3_ins_sphere_side(&x[3 * n[0]], &x[3 * n[1]], &x[3 * n[2]], &x[3 * n[3]], p_);
      s = static_cast<unsigned char>(s | known | (answer + 1));
    }
    return static_cast<int>(s & 3) - 1;
  }
  // The members from list_[from] on take the neighbours inside their
  // spheres, and those the ones inside theirs.
  void grow(INT_ from)
  {
    for (INT_ i = from; i <= ncav_; ++i) {
      const INT_ c = list_[i];
      if (mark(c) != member)
        continue;
      for (int k = 0; k < 4; ++k) {
        const INT_ nb = gg_->ieliel[4 * c + k];
        if (nb <= 0 || mark(nb) != 0 || side(nb) <= 0)
          continue;
        join(nb);
      }
    }
  }
  void wake(INT_ i) { awake_[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64); }
  // The first place from `from` on whose bit is set (0: none).
  INT_ next_awake(INT_ from) const
  {
    std::size_t word = static_cast<std::size_t>(from) / 64;
    if (word >= awake_.size())
      return 0;
    std::uint64_t bits = awake_[word] & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++word == awake_.size())
        return 0;
      bits = awake_[word];
    }
    return static_cast<INT_>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
  }
  bool sweep(INT_ before, bool &removed);
  void keep_reached();

  MOLV3_GG_Struct *gg_;
  MOLV3_Work_Struct *w_;
  INT_ *list_;
  const INT_ *nbr_; // fixed until the faces are taken
  const double *p_;
  double vol_tol_;
  unsigned char *st_ = nullptr;
  INT_ *place_ = nullptr; // each marked element's place on the list
  INT_ ncav_ = 0;
  // Each place of the list keeps which of its element's faces were tested
  // (bit k) and passed (bit 4 + k).
  std::vector<unsigned char> tested_;
  // The members to sweep (a bit per place) and the places that came with a
  // bit set.
  std::vector<std::uint64_t> awake_;
  INT_ woken_to_ = 0;
  // The members, for the reach (those taken out drop at its next count),
  // and its worklist.
  std::vector<INT_> members_, reach_;
};

// The strict cavity of a Delaunay grid is star-shaped about the point;
// where earlier ties left the grid short of Delaunay, a cavity face may
// face away from the point. A tie behind such a face joins the cavity (and
// spreads as in grow); otherwise the element in front of it leaves the
// cavity for good (the element holding the point never does: the node is
// then refused), and so do the members no longer joined to that element.
// The volume test of a face depends on the face and the point alone, and a
// face that passes leads to nothing whichever side of it the cavity lies:
// the sweeps pass over the faces tested and passed without looking at the
// neighbour (and leave the element alone once all four passed). The list
// only grows until the sweeps end, so its places hold.
int InsStrictCavity::find(INT_ e, INT_ nelem)
{
  MolvInsStrictScratch &scratch = molv3_ins_strict_scratch();
  try {
    if (scratch.bytes.size() <= static_cast<std::size_t>(nelem)) {
      scratch.bytes.resize(static_cast<std::size_t>(nelem) + 1, 0);
      scratch.place.resize(static_cast<std::size_t>(nelem) + 1, 0);
    }
  } catch (const std::bad_alloc &) {
    return ug_error(100105, "unable to allocate required memory");
  }
  st_ = scratch.bytes.data();
  place_ = scratch.place.data();
  ncav_ = 1;
  list_[1] = e;
  place_[e] = 1;
  set_mark(e, member);
  grow(1);
  try {
    members_.assign(list_ + 1, list_ + ncav_ + 1);
  } catch (const std::bad_alloc &) {
    return no_memory();
  }
  for (;;) {
    const INT_ before = ncav_;
    bool removed = false;
    try {
      tested_.resize(static_cast<std::size_t>(before) + 1, 0);
      awake_.resize(static_cast<std::size_t>(before) / 64 + 1, 0);
    } catch (const std::bad_alloc &) {
      return no_memory();
    }
    for (INT_ i = woken_to_ + 1; i <= before; ++i)
      wake(i);
    woken_to_ = before;
    if (!sweep(before, removed)) {
      clear();
      return MOLV3_INS1_ELEMENT_VOLUME;
    }
    if (ncav_ != before)
      grow(before + 1);
    try {
      members_.insert(members_.end(), list_ + before + 1, list_ + ncav_ + 1);
      if (removed)
        reach_.resize(members_.size());
    } catch (const std::bad_alloc &) {
      return no_memory();
    }
    if (removed)
      keep_reached();
    if (ncav_ == before && !removed)
      break;
  }
  // The members are marked in eld (their spheres are not needed again: they
  // go), the scratch is cleared and the members close up.
  double *r2 = w_->eld;
  for (INT_ i = 1; i <= ncav_; ++i)
    if (mark(list_[i]) == member)
      r2[list_[i]] = -1.0;
  clear();
  INT_ kept = 0;
  for (INT_ i = 1; i <= ncav_; ++i)
    if (const INT_ c = list_[i]; r2[c] < 0.0)
      list_[++kept] = c;
  ncav_ = kept;
  return 0;
}

// One sweep of the members awake among the first `before` places: a member
// whose sweep did nothing does nothing again until a neighbour leaves the
// cavity (its faces toward members are passed over, the others passed the
// test). False when the element holding the point would have to leave;
// `removed` when a member left.
bool InsStrictCavity::sweep(INT_ before, bool &removed)
{
  const double *r2 = w_->eld, *x = gg_->x;
  for (INT_ i = next_awake(1); i != 0 && i <= before; i = next_awake(i + 1)) {
    awake_[static_cast<std::size_t>(i) / 64] &= ~(std::uint64_t{1} << (i % 64));
    unsigned char &faces = tested_[static_cast<std::size_t>(i)];
    const INT_ c = list_[i];
    if (mark(c) != member)
      continue;
    for (int k = 0; k < 4; ++k) {
      if (faces & (0x10 << k))
        continue;
      const INT_ nb = nbr_[4 * c + k];
      if (nb > 0 && mark(nb) == member)
        continue;
      if (!(faces & (1 << k))) {
        const int *f = molv3_ins_face[k];
        const INT_ *cn = &gg_->iniel[4 * c];
        const bool ok = molv3_ins_vol_ok(&x[3 * cn[f[0]]], &x[3 * cn[f[1]]], &x[3 * cn[f[2]]], p_, vol_tol_);
        faces = static_cast<unsigned char>(faces | (ok ? 0x11 << k : 1 << k));
        if (ok)
          continue;
      }
      // A cached sphere that is not a number keeps the element out.
      if (nb > 0 && mark(nb) == 0 && r2[nb] >= 0.0 && side(nb) >= 0) {
        join(nb);
        continue;
      }
      if (c == list_[1])
        return false;
      set_mark(c, out_for_good);
      removed = true;
      for (int j = 0; j < 4; ++j)
        if (const INT_ d = nbr_[4 * c + j]; d > 0 && mark(d) == member && place_[d] <= before)
          wake(place_[d]);
      break;
    }
  }
  return true;
}

// Only the members reached from the first element over members stay; those
// the reach takes out have no member left beside them.
void InsStrictCavity::keep_reached()
{
  std::size_t count = 0;
  for (const INT_ c : members_)
    if (mark(c) == member)
      members_[count++] = c, set_mark(c, unreached);
  members_.resize(count);
  set_mark(list_[1], member);
  // A worklist of the members reached whose neighbours are still to be
  // seen (each member enters it once): the members reached are those of
  // sweeps over the list until none spreads, at the cost of one.
  INT_ *todo = reach_.data();
  count = 0;
  todo[count++] = list_[1];
  while (count > 0) {
    const INT_ c = todo[--count];
    for (int k = 0; k < 4; ++k) {
      const INT_ nb = nbr_[4 * c + k];
      if (nb > 0 && mark(nb) == unreached) {
        set_mark(nb, member);
        todo[count++] = nb;
      }
    }
  }
  count = 0;
  for (const INT_ c : members_)
    if (mark(c) == unreached)
      set_mark(c, out_for_good);
    else
      members_[count++] = c;
  members_.resize(count);
}

// The star of the cavity w->el[3][1..ncav] (its members marked in eld),
// made by the layered rule or by the strict one: its faces, each new
// element passing the volume test (layered) or every node of the members
// on a face (strict: else the point lies on one, or all but on it, and it
// would drop out of the grid); then room for the star and the star. A
// refusal or an error takes the cavity's marks off its members (their
// spheres forgotten by the strict rule).
int ins1_star(INT_ Message_Flag, INT_ nelem, INT_ Node, INT_ ncav, bool strict, const double *p,
              double Vol_Tol, INT_ Number_of_BFaces, INT_ *Number_of_Elements, MOLV3_GG_Struct *gg,
              MOLV3_Work_Struct *w)
{
  INT_ nf = 0;
  if (const int rc = molv3_ins_cavity_faces(Message_Flag, nelem, Node, ncav, gg, w, &nf); rc != 0) {
    ins1_unmark(w, ncav, strict);
    return rc;
  }
  if (strict) {
    if (const int keeps = molv3_ins_keeps_nodes(gg->iniel, w->el[3], ncav, w->tmp3[1], nf); keeps != 1) {
      ins1_unmark(w, ncav, strict);
      return keeps == 0 ? MOLV3_INS1_UNDECIDED : ug_error(100105, "unable to allocate required memory");
    }
  } else {
    for (INT_ f = 1; f <= nf; ++f) {
      const INT_ *fn = &w->tmp3[1][3 * f];
      if (!molv3_ins_vol_ok(&gg->x[3 * fn[0]], &gg->x[3 * fn[1]], &gg->x[3 * fn[2]], p, Vol_Tol)) {
        ins1_unmark(w, ncav, strict);
        return MOLV3_INS1_ELEMENT_VOLUME;
      }
    }
  }
  if (nelem - ncav + nf > gg->melem)
    if (const int rc = molv3_ins_room(Message_Flag, nelem - ncav + nf, Node, nf, gg, w)) {
      ins1_unmark(w, ncav, strict);
      return rc;
    }
  ++w->cavity_nodes;
  return molv3_ins_star(Node, Number_of_BFaces, ncav, nf, 1, Number_of_Elements, gg, w, 109,
                        "connectivity or element neighbor map is wrong");
}

} // namespace

int molv3_ins1(INT_ Elem_Start, INT_ Elem_First, INT_ Node, INT_ *Search_Pass, INT_ Message_Flag,
               INT_ Number_of_BFaces, INT_ *Number_of_Elements, MOLV3_GG_Struct *gg, double Dv_Tol,
               double Search_Tol, double Vol_Tol, double x, double y, double z, MOLV3_Work_Struct *work)
{
  MOLV3_Work_Struct *w = work;
  const INT_ nelem = *Number_of_Elements;
  w->tie_r2 = 0.0;
  if (!w->el[2] || !w->el[3] || !w->eld || !w->eld3 || !w->tmp3[0] || !w->tmp3[1])
    return ug_error(109, "connectivity or element neighbor map is wrong");
  if (int rc = molv3_ins_room(Message_Flag, nelem, Node, 0, gg, w))
    return rc;
  const double p[3] = {x, y, z};
  INT_ e = 0;
  if (const int rc = ins1_locate(Elem_Start, nelem, Search_Pass, gg, Search_Tol, p, w, e); rc != 0)
    return rc;
  if (e < Elem_First)
    return MOLV3_INS1_BELOW_FIRST;
  // The cavity grows by the circumspheres that hold the point, a test
  // within Dv_Tol refusing the node. A cavity that floods is given up for
  // the strict rule: nodes on one sphere, as a finely meshed sphere's are,
  // tie with every element they span, and once the tolerance is down to
  // the rounding those ties let the cavity through the whole sphere.
  INT_ ncav = 0;
  const Ins1Growth growth =
      ins1_fine(e, p, gg, w) ? Ins1Growth::flooded : ins1_layers(e, p, Dv_Tol, nelem, gg, w, ncav);
  if (growth == Ins1Growth::undecided)
    return MOLV3_INS1_UNDECIDED;
  const bool strict = growth == Ins1Growth::flooded;
  if (strict) {
    InsStrictCavity cavity(gg, w, p, Vol_Tol);
    if (const int rc = cavity.find(e, nelem); rc != 0)
      return rc;
    ncav = cavity.ncav();
  }
  return ins1_star(Message_Flag, nelem, Node, ncav, strict, p, Vol_Tol, Number_of_BFaces, Number_of_Elements,
                   gg, w);
}

int molv3_ins2(INT_ *Elem_Start, INT_ Elem_First, INT_ Node, INT_ *Search_Pass, INT_ Message_Flag, INT_ Mode,
               INT_ *Number_of_Elements, INT_ Max_Level, double Search_Tol, double Face_Edge_Tol,
               double Vol_Tol, double x, double y, double z, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  MOLV3_Work_Struct *w = work;
  const INT_ nelem = *Number_of_Elements;
  if (!w->el[2] || !w->el[3] || !w->tmp3[0] || !w->tmp3[1])
    return ug_error(103, "error directly inserting point");
  if (int rc = molv3_ins_room(Message_Flag, nelem, Node, 0, gg, w))
    return rc;
  INT_ e = *Elem_Start >= 1 && *Elem_Start <= nelem ? *Elem_Start : nelem;
  double wt[4];
  ++*Search_Pass;
  int found = ru3_srch(&e, *Search_Pass, 1, nelem, gg->ieliel, gg->iniel, Search_Tol, Search_Tol, x, y, z,
                       w->el[2], wt, gg->x);
  if (found != 0) // not located (371: a sliver met on the way, as in molv3_ins1)
    return MOLV3_INS2_NOT_LOCATED;
  if (e < Elem_First)
    return MOLV3_INS2_BELOW_FIRST;
  *Elem_Start = e;

  int count = 0;
  if (std::min({wt[0], wt[1], wt[2], wt[3]}) < Face_Edge_Tol) {
    if (Mode == 0)
      return MOLV3_INS2_NOT_INSIDE;
    ++*Search_Pass;
    found =
        ru3_srch(&e, *Search_Pass, 1, nelem, gg->ieliel, gg->iniel, 0.0, 0.0, x, y, z, w->el[2], wt, gg->x);
    if (found != 0)
      return MOLV3_INS2_EXACT_NOT_LOCATED;
    if (e < Elem_First)
      return MOLV3_INS2_EXACT_BELOW_FIRST;
    *Elem_Start = e;
    auto below = [&](double t) {
      return static_cast<int>((wt[0] < t) + (wt[1] < t) + (wt[2] < t) + (wt[3] < t));
    };
    count = below(Face_Edge_Tol);
    if (Mode >= 2 && count == 3)
      count = below(Search_Tol);
    if (Mode >= 2 && count == 3)
      count = below(Vol_Tol);
    if (Mode == 3 && count == 3)
      count = (wt[0] <= 0) + (wt[1] <= 0) + (wt[2] <= 0) + (wt[3] <= 0);
  }
  if (count >= 3)
    return MOLV3_INS2_AT_VERTEX;

  const double p[3] = {x, y, z};
  const double *X = gg->x;
  const INT_ *en = &gg->iniel[4 * e];
  auto P = [&](INT_ n) { return &X[3 * n]; };
  // Replaced elements go to el[3], star faces to tmp3: room first (the ring
  // of an edge is counted below before anything is written).
  INT_ nrep = 0, nf = 0;
  INT_ level = 0;
  auto level_of = [&](INT_ t) { return w->el[0] ? w->el[0][t] : 0; };
  int result = MOLV3_INS2_IN_ELEMENT;

  if (count == 0) {
    for (int k = 0; k < 4; ++k) {
      const int *f = molv3_ins_face[k];
      if (!molv3_ins_vol_ok_in(P(en[f[0]]), P(en[f[1]]), P(en[f[2]]), p, X, en, false, Vol_Tol))
        return MOLV3_INS2_ELEMENT_VOLUME;
    }
    level = level_of(e) + 1;
    if (w->el[0] && Max_Level > 0 && level > Max_Level)
      return MOLV3_INS2_LEVEL_LIMIT;
    if (int rc = molv3_ins_room(Message_Flag, std::int64_t{nelem} + 3, Node, 4, gg, w))
      return rc;
    w->el[3][nrep = 1] = e;
    for (int k = 0; k < 4; ++k)
      molv3_ins_add_face(gg, w, ++nf, e, k);
  } else if (count == 1) {
    int ks = 0;
    for (int k = 1; k < 4; ++k)
      if (wt[k] < wt[ks])
        ks = k;
    const INT_ o = gg->ieliel[4 * e + ks];
    if (o <= 0)
      return MOLV3_INS2_FACE_ON_BOUNDARY;
    int ko = 0;
    while (ko < 4 && gg->ieliel[4 * o + ko] != e)
      ++ko;
    if (ko == 4)
      return ug_error(103, "error directly inserting point");
    const INT_ *on = &gg->iniel[4 * o];
    for (int k = 0; k < 4; ++k) {
      if (k == ks)
        continue;
      const int *f = molv3_ins_face[k];
      if (!molv3_ins_vol_ok_in(P(en[f[0]]), P(en[f[1]]), P(en[f[2]]), p, X, en, true, Vol_Tol))
        return MOLV3_INS2_FACE_VOLUME;
    }
    for (int k = 0; k < 4; ++k) {
      if (k == ko)
        continue;
      const int *f = molv3_ins_face[k];
      if (!molv3_ins_vol_ok_in(P(on[f[0]]), P(on[f[1]]), P(on[f[2]]), p, X, on, true, Vol_Tol))
        return MOLV3_INS2_FACE_VOLUME_ACROSS;
    }
    level = std::max(level_of(e), level_of(o)) + 1;
    if (w->el[0] && Max_Level > 0 && level > Max_Level)
      return MOLV3_INS2_LEVEL_LIMIT;
    if (int rc = molv3_ins_room(Message_Flag, std::int64_t{nelem} + 4, Node, 6, gg, w))
      return rc;
    w->el[3][1] = e;
    w->el[3][2] = o;
    nrep = 2;
    for (int k = 0; k < 4; ++k)
      if (k != ks)
        molv3_ins_add_face(gg, w, ++nf, e, k);
    for (int k = 0; k < 4; ++k)
      if (k != ko)
        molv3_ins_add_face(gg, w, ++nf, o, k);
    result = MOLV3_INS2_ON_FACE;
  } else {
    // Edge (a, b): the two nodes with the larger coordinates.
    int ia = -1, ib = -1;
    for (int k = 0; k < 4; ++k)
      if (ia < 0 || wt[k] > wt[ia])
        ia = k;
    for (int k = 0; k < 4; ++k)
      if (k != ia && (ib < 0 || wt[k] > wt[ib]))
        ib = k;
    const INT_ a = en[ia], b = en[ib];
    // Walk the ring through the faces holding the edge; in each element the
    // other two nodes u, v; leave across the face opposite the node that
    // does not lead back.
    auto other_two = [&](INT_ t, int *pu, int *pv) {
      int m = 0;
      for (int k = 0; k < 4; ++k)
        if (gg->iniel[4 * t + k] != a && gg->iniel[4 * t + k] != b)
          (m++ == 0 ? *pu : *pv) = k;
      return m == 2;
    };
    int u = 0, v = 0;
    (void)other_two(e, &u, &v); // e holds a and b
    if (gg->ieliel[4 * e + u] <= 0 || gg->ieliel[4 * e + v] <= 0)
      return MOLV3_INS2_EDGE_ON_BOUNDARY;
    INT_ m = 0, prev = gg->ieliel[4 * e + v], t = e;
    INT_ max_level = 0;
    for (;;) {
      const INT_ *tn = &gg->iniel[4 * t];
      int tu = 0, tv = 0;
      if (!other_two(t, &tu, &tv))
        return MOLV3_INS2_EDGE_RING_BROKEN;
      // Halves: a replaced by p (face opposite a) and b replaced by p.
      const int ka = tn[0] == a ? 0 : tn[1] == a ? 1 : tn[2] == a ? 2 : 3;
      const int kb = tn[0] == b ? 0 : tn[1] == b ? 1 : tn[2] == b ? 2 : 3;
      for (int k : {ka, kb}) {
        const int *f = molv3_ins_face[k];
        if (!molv3_ins_vol_ok_in(P(tn[f[0]]), P(tn[f[1]]), P(tn[f[2]]), p, X, tn, true, Vol_Tol))
          return m == 0 ? MOLV3_INS2_EDGE_VOLUME_FIRST : MOLV3_INS2_EDGE_VOLUME_RING;
      }
      max_level = std::max(max_level, level_of(t));
      ++m;
      const INT_ nu = gg->ieliel[4 * t + tu], nv = gg->ieliel[4 * t + tv];
      const INT_ next = nu == prev ? nv : nu;
      if (next <= 0 || (nu != prev && nv != prev && t != e))
        return MOLV3_INS2_EDGE_RING_BROKEN;
      if (next == e)
        break;
      if (m >= nelem)
        return MOLV3_INS2_OPEN_RING;
      prev = t;
      t = next;
    }
    level = max_level + 1;
    if (w->el[0] && Max_Level > 0 && level > Max_Level)
      return MOLV3_INS2_LEVEL_LIMIT;
    // Room for the whole ring, known before the rebuild.
    if (int rc = molv3_ins_room(Message_Flag, std::int64_t{nelem} + m, Node, 2 * std::int64_t{m}, gg, w))
      return rc;
    prev = gg->ieliel[4 * e + v];
    t = e;
    for (INT_ i = 0; i < m; ++i) {
      const INT_ *tn = &gg->iniel[4 * t];
      w->el[3][++nrep] = t;
      for (int k = 0; k < 4; ++k)
        if (tn[k] == a || tn[k] == b)
          molv3_ins_add_face(gg, w, ++nf, t, k);
      int tu = 0, tv = 0;
      (void)other_two(t, &tu, &tv);
      const INT_ nu = gg->ieliel[4 * t + tu], nv = gg->ieliel[4 * t + tv];
      const INT_ next = nu == prev ? nv : nu;
      prev = t;
      t = next;
    }
    result = MOLV3_INS2_ON_EDGE;
  }
  const int rc = molv3_ins_star(Node, gg->nbface, nrep, nf, level, Number_of_Elements, gg, w, 103,
                                "error directly inserting point");
  return rc ? rc : result;
}

namespace
{

// Walk starts for listed nodes: a coarse grid of bins over the nodes' box,
// each with the element made last for a node in it (and that node, to see
// the element still holds it); the element made last of all when the
// node's bin has none.
struct NinsStartBins {
  int n = 0;
  double lo[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
  double extent = 0; // the largest side of the nodes' box
  ug_unique_ptr<INT_> node, elem;

  // The bins over the nodes w->node[0][1..count] (those above 0): 0 or an
  // allocation error (reported).
  int build(const MOLV3_Work_Struct *w, const double *x, INT_ count)
  {
    double hi[3] = {0, 0, 0};
    bool first = true;
    for (INT_ i = 1; i <= count; ++i) {
      const INT_ v = w->node[0][i];
      if (v <= 0)
        continue;
      for (int c = 0; c < 3; ++c) {
        const double at = x[3 * v + c];
        lo[c] = first ? at : std::min(lo[c], at);
        hi[c] = first ? at : std::max(hi[c], at);
      }
      first = false;
    }
    const int per_axis = static_cast<int>(std::clamp(std::cbrt(count / 2.0), 1.0, 128.0));
    INT_ error = 0;
    const std::size_t bins = static_cast<std::size_t>(per_axis) * per_axis * per_axis;
    node.reset(ug_alloc_array<INT_>(&error, bins));
    elem.reset(ug_alloc_array<INT_>(&error, bins));
    if (error || !node || !elem)
      return ug_error(100105, "unable to allocate required memory");
    if (!first) {
      n = per_axis;
      std::fill(node.get(), node.get() + bins, 0);
      std::fill(elem.get(), elem.get() + bins, 0);
      for (int c = 0; c < 3; ++c) {
        scale[c] = hi[c] > lo[c] ? per_axis / (hi[c] - lo[c]) : 0.0;
        extent = std::max(extent, hi[c] - lo[c]);
      }
    }
    return 0;
  }
  std::size_t of(double px, double py, double pz) const
  {
    const double at[3] = {px, py, pz};
    std::size_t b = 0;
    for (int c = 0; c < 3; ++c) {
      const int i = std::clamp(static_cast<int>((at[c] - lo[c]) * scale[c]), 0, n - 1);
      b = b * static_cast<std::size_t>(n) + static_cast<std::size_t>(i);
    }
    return b;
  }
};

// A node refused by a near tie while its cavity grew is refused again,
// without the walk and the growth, while the grid, its start and its place
// are those of that try and the tolerance (never larger) still counts the
// same element a tie: every test before that element was decided by more
// than the old tolerance, so by more than the new one too, and the growth
// meets it as it did. The try's counts (search passes, cavity elements,
// walk steps) are counted again. Points on one sphere tie this way at every
// tolerance of the first sweeps.
struct NinsTie {
  INT_ version = -1, hint = 0, passes = 0;
  double at[3] = {0, 0, 0}, dvtol = 0, gap = 0, r2 = 0;
  std::int64_t elems = 0, steps = 0;

  bool holds(INT_ now, INT_ start, double px, double py, double pz, double tol) const
  {
    return version == now && hint == start && at[0] == px && at[1] == py && at[2] == pz && tol <= dvtol &&
           gap < tol * r2;
  }
};

// The settings of one run of node insertion (molv3_nins's arguments).
struct NinsSettings {
  INT_ Elem_First, Message_Code, mdf, Type, Message_Flag, List_Kind, mmet, mtrv;
  double Tol_Reduction, Cmv1, Cmv2, Cmvm, Dv_Tol_Final, Dv_Tol_Initial, Search_Tol, Face_Edge_Tol;
  INT_ mtrw, List_Length, Number_of_BFaces, Max_Level;
  double Vol_Tol;
};

// A list entry's point as one try sees it: its node number, the element
// its walk starts from, its place (moved in the later rounds) and its
// spacing.
struct NinsPoint {
  INT_ node = 0, hint = 0;
  double px = 0, py = 0, pz = 0, sp = 0;
};

// One run of node insertion (see molv3_nins): the settings, the grid and
// work records and what the run counts.
class NinsRun
{
public:
  NinsRun(const NinsSettings &s, INT_ *Number_of_Elements, INT_ *Number_of_Nodes, INT_ *Number_of_Rejected,
          MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w);
  // The whole run: 0 or the first error.
  int run();

private:
  bool keep_going() const { return rejected_ != 0 && rejected_ != level_refused_; }
  void line(const char *label, INT_ a) const
  {
    ug_message(ug_sprintf("Node Insertion %1i   : %-18s=%10i", static_cast<int>(s_.Type), label, a));
  }
  void counts_line(INT_ n) const
  {
    ug_message(ug_sprintf("Node Insertion %1i   : Nodes, Elements   =%10i%10i", static_cast<int>(s_.Type), n,
                          *Number_of_Elements_));
  }
  int prepare();
  int descend(INT_ j, const int d[3]);
  int sweep(INT_ j, const int d[3]);
  bool point_of(INT_ i, NinsPoint &pt);
  int insert(INT_ i, NinsPoint &pt);
  void commit(INT_ i, const NinsPoint &pt, INT_ j);
  void finish();

  const NinsSettings &s_;
  INT_ *Number_of_Elements_, *Number_of_Nodes_, *Number_of_Rejected_;
  MOLV3_GG_Struct *gg_;
  MOLV3_Work_Struct *w_;
  const bool nodes_; // the list holds nodes (else candidates)
  // Rounds of movement, tolerance steps and sweeps per step.
  INT_ Q_ = 0, T_ = 0, sweeps_ = 0;
  INT_ nnode_ = 0, start_ = 0, expected_ = 0, interval_ = 0, current_ = 0;
  INT_ rejected_ = 0, level_refused_ = 0;
  INT_ n_elem_ins_ = 0, n_face_ins_ = 0, n_edge_ins_ = 0;
  INT_ version_ = 0; // the grid's changes so far
  INT_ search_pass_ = 0, near_ = 0;
  double dvtol_ = 0, cmv_ = 0;
  bool copy_df2_ = false;
  NinsStartBins bins_;
  std::vector<NinsTie> ties_;
};

NinsRun::NinsRun(const NinsSettings &s, INT_ *Number_of_Elements, INT_ *Number_of_Nodes,
                 INT_ *Number_of_Rejected, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *w)
    : s_(s), Number_of_Elements_(Number_of_Elements), Number_of_Nodes_(Number_of_Nodes),
      Number_of_Rejected_(Number_of_Rejected), gg_(gg), w_(w), nodes_(s.List_Kind == 1)
{
}

// The counts, the messages at the start, the marks of the elements, the
// walk starts' bins and the ties' records: 0 or an allocation error.
int NinsRun::prepare()
{
  const NinsSettings &s = s_;
  Q_ = nodes_ && s.Cmv1 > 0.0 ? molv3_ins_round(std::log(s.Cmv2 / s.Cmv1) / std::log(s.Cmvm)) + 2 : 0;
  T_ = s.Type == 1
           ? molv3_ins_round(std::log(s.Dv_Tol_Final / s.Dv_Tol_Initial) / std::log(s.Tol_Reduction)) + 2
           : 1;
  sweeps_ = s.Type == 1 ? 1 : s.List_Length;
  INT_ pending = 0;
  for (INT_ i = 1; i <= s.List_Length; ++i)
    pending += nodes_ ? (w_->node[0][i] > 0) : (w_->cand[0][i] > 0);
  nnode_ = *Number_of_Nodes_;
  start_ = nodes_ ? nnode_ - pending : nnode_;
  expected_ = start_ + pending;
  interval_ = 2 * std::max<INT_>(1, molv3_ins_round(std::max(nnode_ / 10.0, 1.0)));
  current_ = start_;
  if (s.Message_Flag == 1)
    molv3_message(s.Message_Code, *Number_of_Elements_, start_);
  else if (s.Message_Flag == 2)
    counts_line(start_);
  const INT_ nelem0 = *Number_of_Elements_;
  for (INT_ e = 1; e <= nelem0; ++e) {
    if (nodes_ && w_->el[0])
      w_->el[0][e] = 0;
    if (w_->el[1])
      w_->el[1][e] = 0;
    if (s.Type == 1)
      w_->eld[e] = 0.0;
  }
  rejected_ = expected_ - current_;
  w_->ins_fine2 = 0.0;
  if (nodes_ && s.List_Length > 0)
    if (const int rc = bins_.build(w_, gg_->x, s.List_Length); rc != 0)
      return rc;
  if (s.Type == 1 && nodes_) {
    const double fine = MOLV3_GRADED * bins_.extent;
    w_->ins_fine2 = fine * fine;
  }
  if (s.Type == 1 && nodes_) {
    try {
      ties_.resize(static_cast<std::size_t>(s.List_Length) + 1);
    } catch (const std::bad_alloc &) {
      return ug_error(100105, "unable to allocate required memory");
    }
  }
  dvtol_ = s.Dv_Tol_Initial;
  copy_df2_ = s.mdf == 2 || s.mmet == 2 || s.mtrv == 2 || s.mtrw == 2;
  return 0;
}

// Rounds j of movement (none in round 0, then amplitude cmv growing to
// Cmv2) in the directions (d1, d2, d3) of {-1, 0, 1}^3 but (0, 0, 0).
int NinsRun::run()
{
  if (const int rc = prepare(); rc != 0)
    return rc;
  const NinsSettings &s = s_;
  for (INT_ j = 0; keep_going(); ++j) {
    if (j == 1)
      cmv_ = s.Cmv1;
    else if (j > 1)
      cmv_ = std::min(cmv_ * s.Cmvm, s.Cmv2);
    if (s.Message_Flag == 2 && j > 0)
      ug_message(
          ug_sprintf("Node Insertion %1i   : Cmv               =%10g", static_cast<int>(s.Type), cmv_));
    const int dlo = j == 0 ? 0 : -1, dhi = j == 0 ? 0 : 1;
    int d[3] = {0, 0, 0};
    for (d[2] = dlo; d[2] <= dhi && keep_going(); ++d[2]) {
      if (s.Message_Flag == 2 && j > 0)
        line("Imvd3", d[2]);
      for (d[1] = dlo; d[1] <= dhi && keep_going(); ++d[1]) {
        if (s.Message_Flag == 2 && j > 0)
          line("Imvd2", d[1]);
        for (d[0] = dlo; d[0] <= dhi && keep_going(); ++d[0]) {
          if (j > 0 && d[0] == 0 && d[1] == 0 && d[2] == 0)
            continue;
          if (s.Message_Flag == 2 && j > 0)
            line("Imvd1", d[0]);
          if (const int rc = descend(j, d); rc != 0)
            return rc;
        }
      }
    }
    if (j + 1 >= Q_ || cmv_ >= s.Cmv2)
      break;
  }
  finish();
  return 0;
}

// The tolerance steps of one direction of round j (the tolerance falls by
// Tol_Reduction to Dv_Tol_Final and stays there), each with its sweeps of
// the list: a sweep that inserted nothing ends the step.
int NinsRun::descend(INT_ j, const int d[3])
{
  const NinsSettings &s = s_;
  for (INT_ k = 1; k <= T_ && keep_going(); ++k) {
    const bool last_step = dvtol_ <= s.Dv_Tol_Final;
    if (s.Type == 1 && s.Message_Flag == 2 && j == 0)
      ug_message(ug_sprintf("Node Insertion %1i   : DvToli            =%10g", 1, dvtol_));
    for (INT_ sw = 1; sw <= sweeps_; ++sw) {
      if (s.Message_Flag == 2) {
        if (sweeps_ > 1)
          line("Iit", sw);
        counts_line(current_);
      }
      const INT_ before = current_;
      if (const int rc = sweep(j, d); rc != 0)
        return rc;
      rejected_ = expected_ - current_;
      *Number_of_Rejected_ = rejected_;
      if (s.Message_Flag == 2 && current_ % interval_ != 0 && current_ > before)
        counts_line(current_);
      if (sw == sweeps_ || current_ == before || !keep_going())
        break;
    }
    if (last_step)
      break;
    dvtol_ = std::max(dvtol_ * s.Tol_Reduction, s.Dv_Tol_Final);
  }
  return 0;
}

// One sweep of the list, entries 1 to List_Length in order, each at its
// place moved by cmv times its spacing along d in round j > 0: 0 or the
// first error (the counts then returned as they are).
int NinsRun::sweep(INT_ j, const int d[3])
{
  const NinsSettings &s = s_;
  std::fill(w_->el[2], w_->el[2] + *Number_of_Elements_ + 1, 0);
  level_refused_ = 0;
  for (INT_ i = 1; i <= s.List_Length; ++i) {
    NinsPoint pt;
    if (!point_of(i, pt))
      continue;
    if (j > 0) {
      pt.px += cmv_ * d[0] * pt.sp;
      pt.py += cmv_ * d[1] * pt.sp;
      pt.pz += cmv_ * d[2] * pt.sp;
    }
    NinsTie *tie = ties_.empty() ? nullptr : &ties_[static_cast<std::size_t>(i)];
    if (tie && tie->holds(version_, pt.hint, pt.px, pt.py, pt.pz, dvtol_)) {
      search_pass_ += tie->passes;
      w_->cavity_elems += tie->elems;
      w_->walk_steps += tie->steps;
      continue;
    }
    const int rc = insert(i, pt);
    gg_->nelem = *Number_of_Elements_;
    if (rc > 0) {
      *Number_of_Nodes_ = nnode_;
      *Number_of_Rejected_ = expected_ - current_;
      return rc;
    }
    if (rc < 0)
      continue;
    ++current_;
    ++version_;
    commit(i, pt, j);
    if (current_ % interval_ == 0) {
      if (s.Message_Flag == 1 && nodes_)
        molv3_message(s.Message_Code, *Number_of_Elements_, current_);
      else if (s.Message_Flag == 2)
        counts_line(current_);
    }
  }
  return 0;
}

// Entry i's point, its walk's start and spacing; false for an entry
// already inserted (0 or less). A listed node's walk starts from the
// element made last in its bin (when that still holds the node made there)
// or from the element made last; a candidate's from its element.
bool NinsRun::point_of(INT_ i, NinsPoint &pt)
{
  const INT_ nelem = *Number_of_Elements_;
  if (nodes_) {
    pt.node = w_->node[0][i];
    if (pt.node <= 0)
      return false;
    const double *at = gg_->x + 3 * pt.node;
    pt.px = at[0], pt.py = at[1], pt.pz = at[2];
    pt.hint = near_ >= 1 && near_ <= nelem ? near_ : nelem;
    if (bins_.n > 0) {
      const std::size_t b = bins_.of(pt.px, pt.py, pt.pz);
      const INT_ t = bins_.elem.get()[b], held = bins_.node.get()[b];
      if (t >= 1 && t <= nelem) {
        const INT_ *tn = &gg_->iniel[4 * t];
        if (tn[0] == held || tn[1] == held || tn[2] == held || tn[3] == held)
          pt.hint = t;
      }
    }
    if (w_->count_walks) {
      // The walk's length, measured along the straight walk from the same
      // start.
      const double p[3] = {pt.px, pt.py, pt.pz};
      w_->walk_steps += nins_walk_steps(pt.hint, p, gg_, nelem);
      ++w_->walk_points;
    }
    pt.sp = gg_->df[pt.node];
    return true;
  }
  pt.hint = w_->cand[0][i];
  if (pt.hint <= 0)
    return false;
  pt.node = nnode_ + 1;
  pt.px = w_->candd3[3 * i], pt.py = w_->candd3[3 * i + 1], pt.pz = w_->candd3[3 * i + 2];
  if (w_->count_walks) {
    const double p[3] = {pt.px, pt.py, pt.pz};
    w_->fpt_walk_steps += nins_walk_steps(pt.hint, p, gg_, nelem);
    ++w_->fpt_walk_points;
  }
  pt.sp = w_->candd[0][i];
  return true;
}

// One try of entry i's point: Delaunay cavity insertion (type 1; a tie's
// refusal is recorded for the entry) or direct insertion (type 2, counted
// by where the point lay). A walk from the near start that located nothing
// is taken once more from the grid's last element. 0 (inserted), a
// refusal (negative) or an error.
int NinsRun::insert(INT_ i, NinsPoint &pt)
{
  const NinsSettings &s = s_;
  MOLV3_GG_Struct *gg = gg_;
  MOLV3_Work_Struct *w = w_;
  INT_ *nelem = Number_of_Elements_;
  if (s.Type == 1) {
    NinsTie *tie = ties_.empty() ? nullptr : &ties_[static_cast<std::size_t>(i)];
    const INT_ passes0 = search_pass_;
    const std::int64_t elems0 = w->cavity_elems, steps0 = w->walk_steps;
    int rc = molv3_ins1(pt.hint, s.Elem_First, pt.node, &search_pass_, s.Message_Flag, s.Number_of_BFaces,
                        nelem, gg, dvtol_, s.Search_Tol, s.Vol_Tol, pt.px, pt.py, pt.pz, w);
    if (tie && rc == MOLV3_INS1_UNDECIDED && w->tie_r2 > 0.0) {
      tie->version = version_;
      tie->hint = pt.hint;
      tie->at[0] = pt.px, tie->at[1] = pt.py, tie->at[2] = pt.pz;
      tie->dvtol = dvtol_;
      tie->gap = w->tie_gap;
      tie->r2 = w->tie_r2;
      tie->passes = search_pass_ - passes0;
      tie->elems = w->cavity_elems - elems0;
      tie->steps = w->walk_steps - steps0;
    }
    if (rc == MOLV3_INS1_NOT_LOCATED && nodes_ && pt.hint != *nelem)
      rc = molv3_ins1(*nelem, s.Elem_First, pt.node, &search_pass_, s.Message_Flag, s.Number_of_BFaces, nelem,
                      gg, dvtol_, s.Search_Tol, s.Vol_Tol, pt.px, pt.py, pt.pz, w);
    return rc;
  }
  const INT_ first_hint = pt.hint;
  int rc = molv3_ins2(&pt.hint, s.Elem_First, pt.node, &search_pass_, s.Message_Flag, nodes_ ? 3 : 2, nelem,
                      s.Max_Level, s.Search_Tol, s.Face_Edge_Tol, s.Vol_Tol, pt.px, pt.py, pt.pz, gg, w);
  if ((rc == MOLV3_INS2_NOT_LOCATED || rc == MOLV3_INS2_EXACT_NOT_LOCATED) && nodes_ &&
      first_hint != *nelem) {
    pt.hint = *nelem;
    rc = molv3_ins2(&pt.hint, s.Elem_First, pt.node, &search_pass_, s.Message_Flag, 3, nelem, s.Max_Level,
                    s.Search_Tol, s.Face_Edge_Tol, s.Vol_Tol, pt.px, pt.py, pt.pz, gg, w);
  }
  if (rc == MOLV3_INS2_IN_ELEMENT)
    ++n_elem_ins_;
  else if (rc == MOLV3_INS2_ON_FACE)
    ++n_face_ins_;
  else if (rc == MOLV3_INS2_ON_EDGE)
    ++n_edge_ins_;
  else if (rc == MOLV3_INS2_LEVEL_LIMIT)
    ++level_refused_;
  if (rc == MOLV3_INS2_ON_FACE || rc == MOLV3_INS2_ON_EDGE)
    rc = 0;
  return rc;
}

// Entry i inserted at pt in round j: a listed node leaves the list (its
// bin takes the star's first element, which holds it) and takes its moved
// place; a candidate becomes the next node with its spacing, metric and
// transformations.
void NinsRun::commit(INT_ i, const NinsPoint &pt, INT_ j)
{
  const NinsSettings &s = s_;
  MOLV3_GG_Struct *gg = gg_;
  MOLV3_Work_Struct *w = w_;
  const INT_ node = pt.node;
  if (nodes_) {
    near_ = w->tmp3[0][5];
    if (bins_.n > 0) {
      const std::size_t b = bins_.of(pt.px, pt.py, pt.pz);
      bins_.elem.get()[b] = near_;
      bins_.node.get()[b] = node;
    }
    w->node[0][i] = 0;
    if (j > 0) {
      gg->x[3 * node] = pt.px, gg->x[3 * node + 1] = pt.py, gg->x[3 * node + 2] = pt.pz;
    }
    return;
  }
  gg->x[3 * node] = pt.px, gg->x[3 * node + 1] = pt.py, gg->x[3 * node + 2] = pt.pz;
  gg->df[node] = w->candd[0][i];
  if (copy_df2_ && gg->df2 && w->candd[1])
    gg->df2[node] = w->candd[1][i];
  if (gg->ielem_srch && w->cand[3])
    gg->ielem_srch[node] = w->cand[3][i];
  if (s.mmet) {
    if (w->candmet[1] && w->nodemet)
      std::copy(&w->candmet[1][6 * i], &w->candmet[1][6 * i + 6], &w->nodemet[6 * node]);
    if (w->candmet[0] && gg->met)
      std::copy(&w->candmet[0][6 * i], &w->candmet[0][6 * i + 6], &gg->met[6 * node]);
  }
  if (s.mtrv && w->candtrv[0] && gg->trv)
    std::copy(&w->candtrv[0][4 * i], &w->candtrv[0][4 * i + 4], &gg->trv[4 * node]);
  if (s.mtrw && w->candtrv[1] && gg->trv2)
    std::copy(&w->candtrv[1][4 * i], &w->candtrv[1][4 * i + 4], &gg->trv2[4 * node]);
  w->cand[0][i] = 0;
  gg->nnode = nnode_ = node;
}

// The counts returned and the closing messages.
void NinsRun::finish()
{
  const NinsSettings &s = s_;
  *Number_of_Rejected_ = expected_ - current_;
  *Number_of_Nodes_ = nnode_;
  gg_->nelem = *Number_of_Elements_;
  if (s.Message_Flag == 1) {
    molv3_message(s.Message_Code, *Number_of_Elements_, current_);
  } else if (s.Message_Flag == 2) {
    counts_line(current_);
    line("Nodes Inserted", current_ - start_);
    if (s.Type == 2) {
      ug_message(ug_sprintf("Node Insertion 2   : Elem-Insertions   =%10i", n_elem_ins_));
      ug_message(ug_sprintf("Node Insertion 2   : Face-Insertions   =%10i", n_face_ins_));
      ug_message(ug_sprintf("Node Insertion 2   : Edge-Insertions   =%10i", n_edge_ins_));
    }
    line("Nodes Rejected", *Number_of_Rejected_);
  }
}

} // namespace

int molv3_nins(INT_ Elem_First, INT_ Message_Code, INT_ mdf, INT_ Type, INT_ Message_Flag, INT_ List_Kind,
               INT_ mmet, INT_ mtrv, double Tol_Reduction, double Cmv1, double Cmv2, double Cmvm,
               double Dv_Tol_Final, double Dv_Tol_Initial, double Search_Tol, double Face_Edge_Tol, INT_ mtrw,
               INT_ List_Length, INT_ Number_of_BFaces, INT_ *Number_of_Elements, INT_ Max_Level,
               INT_ *Number_of_Nodes, INT_ *Number_of_Rejected, double Vol_Tol, MOLV3_GG_Struct *gg,
               MOLV3_Work_Struct *work)
{
  // The strict rule's scratch grows with the grid: it goes when the
  // insertion ends, not with the thread.
  struct ReleaseStrictScratch {
    ~ReleaseStrictScratch() { molv3_ins_strict_scratch() = MolvInsStrictScratch(); }
  } release_strict_scratch;
  const NinsSettings settings = {Elem_First,
                                 Message_Code,
                                 mdf,
                                 Type,
                                 Message_Flag,
                                 List_Kind,
                                 mmet,
                                 mtrv,
                                 Tol_Reduction,
                                 Cmv1,
                                 Cmv2,
                                 Cmvm,
                                 Dv_Tol_Final,
                                 Dv_Tol_Initial,
                                 Search_Tol,
                                 Face_Edge_Tol,
                                 mtrw,
                                 List_Length,
                                 Number_of_BFaces,
                                 Max_Level,
                                 Vol_Tol};
  return NinsRun(settings, Number_of_Elements, Number_of_Nodes, Number_of_Rejected, gg, work).run();
}
