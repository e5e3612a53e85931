// Transition pyramids: every boundary quad (split into a tria pair by the
// input check, the pair recorded in iqibf) becomes the base of a pyramid
// whose apex stands over the quad on the domain side. The tetrahedral mesher
// then meshes the region outside the pyramids, taking their four side faces
// as fixed boundary faces; the pyramids wait in a sub-grid of their own
// (molv3_qtria_subgrid.cpp) and are glued back at the end of the run. A
// pyramid stands only where it is positive in its four corner tetrahedra,
// the way a finished grid is judged: a quad bent in at a corner or folded
// steeply along its diagonal keeps its two trias.
//
// Base S, P, Q, R (cyclic, normal (Q - S) x (R - P) into the domain), apex A:
//
//            A                 side faces (S,P,A) (P,Q,A) (Q,R,A) (R,S,A),
//          / | \               right-hand normals away from the pyramid;
//        /   |   \             pyramid row (R, Q, A, S, P), the grid's
//     R ---------- Q           pyramid order (apex third).
//     |          |
//     S ---------- P
//
// Quad codes and IDs travel in the entries of ibcibf and idibf that follow
// the last boundary face; the check and the sub-grid read them there.
#include "molv3_internal.h"

#include "ru3.h"
#include "ru3_bsurf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{

using Qt3 = std::array<double, 3>;

Qt3 qt_pt(const double *x, INT_ n)
{
  return {x[3 * n], x[3 * n + 1], x[3 * n + 2]};
}
Qt3 qt_sub(const Qt3 &a, const Qt3 &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Qt3 qt_cross(const Qt3 &a, const Qt3 &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double qt_dot(const Qt3 &a, const Qt3 &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double qt_len(const Qt3 &a)
{
  return std::sqrt(qt_dot(a, a));
}
double qt_dist(const double *x, INT_ a, INT_ b)
{
  return qt_len(qt_sub(qt_pt(x, a), qt_pt(x, b)));
}

// The six dihedral angles (degrees) of the tetrahedron p[0..3], edge (i, j)
// measured between the planes through the edge and each of the other two
// points; independent of the tetrahedron's orientation.
std::array<double, 6> qt_dihedrals(const std::array<Qt3, 4> &p)
{
  static constexpr int edges[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2},
                                      {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
  std::array<double, 6> ang{};
  for (int e = 0; e < 6; ++e) {
    const Qt3 d = qt_sub(p[edges[e][1]], p[edges[e][0]]);
    const double dd = qt_dot(d, d);
    Qt3 u = qt_sub(p[edges[e][2]], p[edges[e][0]]);
    Qt3 v = qt_sub(p[edges[e][3]], p[edges[e][0]]);
    if (dd > 0.0) {
      const double cu = qt_dot(u, d) / dd, cv = qt_dot(v, d) / dd;
      for (int c = 0; c < 3; ++c) {
        u[c] -= cu * d[c];
        v[c] -= cv * d[c];
      }
    }
    const double lu = qt_len(u), lv = qt_len(v);
    const double c = lu > 0.0 && lv > 0.0 ? std::clamp(qt_dot(u, v) / (lu * lv), -1.0, 1.0) : -1.0;
    ang[e] = std::acos(c) * 180.0 / M_PI;
  }
  return ang;
}

// Whether the pyramid (R, Q, apex, S, P) with the given corners is positive
// by the rule a finished element must pass: each of its four corner
// tetrahedra.
bool qt_corners_positive(const Qt3 &R, const Qt3 &Q, const Qt3 &A, const Qt3 &S, const Qt3 &P)
{
  double x[6 * 3] = {};
  int at = 3;
  for (const Qt3 *p : {&R, &Q, &A, &S, &P})
    for (int c = 0; c < 3; ++c)
      x[at++] = (*p)[c];
  static constexpr INT_ row[5] = {1, 2, 3, 4, 5};
  return molv3_element_failed_split(1, row, x) < 0;
}

// Grows a 1-based array to n rows of width w; the old block stays on failure.
template <class T> void qt_grow(INT_ *error, T **a, INT_ n, INT_ w)
{
  if (*a)
    *a = ug_realloc_array<T>(error, *a, ug_entries(n + 1, w));
}

} // namespace

namespace
{
int qt_create(INT_ mmsg, INT_ msetqp, INT_ *nbface, INT_ *mbface, INT_ *npyr, INT_ *nnode, INT_ *mnode,
              INT_ *nquad, double cdfqp, INT_ **ibcibf, INT_ **idibf, INT_ **ierribf, INT_ **inibf,
              INT_ **inielc5, INT_ **iniq, INT_ **iqibf, INT_ **irfibf, double **del, double **ds, double **x)
{
  *npyr = 0;
  *nquad = 0;
  const INT_ nb = *nbface;
  INT_ nq = 0, ntq = 0;
  for (INT_ f = 1; f <= nb; ++f)
    if ((*iqibf)[f] > 0) {
      nq = std::max(nq, (*iqibf)[f]);
      ++ntq;
    }
  if (ntq < 2)
    return 0;
  const INT_ pairs = ntq / 2;
  if (mmsg == 2) {
    ug_message(ug_sprintf("Creating Pyramids  : Quad-, Tria-BFaces=%10i%10i", nq, nb));
    ug_message(ug_sprintf("Creating Pyramids  : PyramidQuad-BFaces=%10i", pairs));
    ug_message(ug_sprintf("Creating Pyramids  : Nodes             =%10i", *nnode));
  }

  // Room for the side faces, the quad codes after them and the apexes.
  const INT_ mb = *mbface + 4 * pairs + nq;
  const INT_ mn = *mnode + pairs;
  INT_ error = 0;
  for (INT_ **a : {ibcibf, idibf, ierribf, iqibf, irfibf})
    qt_grow(&error, a, mb, 1);
  qt_grow(&error, inibf, mb, 3);
  qt_grow(&error, x, mn, 3);
  qt_grow(&error, del, mn, 1);
  qt_grow(&error, ds, mn, 1);
  INT_ *quad = ug_alloc_array<INT_>(&error, ug_entries(nq + 1, 4));
  INT_ *pyr = ug_alloc_array<INT_>(&error, ug_entries(nq + 1, 5));
  if (error != 0 || !quad || !pyr) {
    ug_free(quad);
    ug_free(pyr);
    return ug_error(100115, "unable to allocate required memory");
  }
  ug_free(*iniq);
  ug_free(*inielc5);
  *iniq = quad;
  *inielc5 = pyr;
  *mbface = mb;
  *mnode = mn;

  // The quads from their tria pairs (first tria: three nodes in order; the
  // second: the fourth node, off the shared diagonal).
  std::vector<INT_> found(static_cast<std::size_t>(nq) + 1, 0), qbc(found), qid(found);
  INT_ *bc = *ibcibf, *id = *idibf, *tri = *inibf, *qi = *iqibf, *rf = *irfibf;
  for (INT_ f = 1; f <= nb; ++f) {
    const INT_ q = qi[f];
    if (q <= 0)
      continue;
    const INT_ *t = &tri[3 * f];
    INT_ *s = &quad[4 * q];
    if (found[q] == 0) {
      s[0] = t[0];
      s[1] = t[1];
      s[2] = t[2];
      qbc[q] = bc[f];
      qid[q] = id[f];
      found[q] = 1;
    } else if (found[q] == 1) {
      // The shared edge (s[i], s[j]), j = i + 1: the fourth node goes between.
      for (int m = 0; m < 3; ++m)
        if (t[m] != s[0] && t[m] != s[1] && t[m] != s[2]) {
          const INT_ d = t[m];
          const INT_ a = t[(m + 1) % 3], b = t[(m + 2) % 3]; // edge a -> b of t; s runs b -> a
          INT_ n[3] = {s[0], s[1], s[2]};
          for (int i = 0; i < 3; ++i)
            if (n[i] == b && n[(i + 1) % 3] == a) {
              s[0] = n[i];
              s[1] = d;
              s[2] = n[(i + 1) % 3];
              s[3] = n[(i + 2) % 3];
              found[q] = 2;
            }
          break;
        }
    }
  }
  // Each apex over its quad: at h0 = cdfqp / sqrt(2) times the mean side
  // over the centroid, along the quad's normal, or at the boundary-layer
  // spacing on layer codes (msetqp). A pyramid must be positive in each of
  // its four corner tetrahedra: where a lower apex leaves one not positive
  // it goes up to h0, and a quad on which that one fails too (bent in at a
  // corner, or folded along a diagonal, so that no apex over it makes all
  // four positive) stays as its two trias, meshed like any other.
  std::vector<Qt3> apex_at(static_cast<std::size_t>(nq) + 1);
  const double *xx = *x;
  for (INT_ q = 1; q <= nq; ++q) {
    if (found[q] != 2)
      continue;
    const INT_ S = quad[4 * q], P = quad[4 * q + 1], Q = quad[4 * q + 2], R = quad[4 * q + 3];
    const double mean =
        0.25 * (qt_dist(xx, S, P) + qt_dist(xx, P, Q) + qt_dist(xx, Q, R) + qt_dist(xx, R, S));
    const double h0 = cdfqp * mean / std::sqrt(2.0);
    double h = h0;
    if (ru3_gbc_is_bl_gen(qbc[q]) && *ds) {
      const double s = 0.25 * ((*ds)[S] + (*ds)[P] + (*ds)[Q] + (*ds)[R]);
      if (msetqp == 3)
        h = s;
      else if (msetqp == 2)
        h = std::min(h0, std::max(s, 0.5 * h0));
    }
    const Qt3 nrm = qt_cross(qt_sub(qt_pt(xx, Q), qt_pt(xx, S)), qt_sub(qt_pt(xx, R), qt_pt(xx, P)));
    const double ln = qt_len(nrm);
    auto place = [&](double height) {
      Qt3 a;
      for (int c = 0; c < 3; ++c) {
        const double centre = 0.25 * (xx[3 * S + c] + xx[3 * P + c] + xx[3 * Q + c] + xx[3 * R + c]);
        a[c] = centre + (ln > 0.0 ? height * nrm[c] / ln : 0.0);
      }
      return a;
    };
    auto positive = [&](const Qt3 &a) {
      return qt_corners_positive(qt_pt(xx, R), qt_pt(xx, Q), a, qt_pt(xx, S), qt_pt(xx, P));
    };
    apex_at[q] = place(h);
    if (positive(apex_at[q]))
      continue;
    if (h != h0 && positive(place(h0)))
      apex_at[q] = place(h0);
    else
      found[q] = 0;
  }
  // Quads found whole are renumbered in order; their trias leave the list
  // (a tria whose partner is missing stays as a plain tria, and so do the
  // two of a quad that takes no pyramid).
  std::vector<INT_> renum(static_cast<std::size_t>(nq) + 1, 0);
  INT_ nk = 0;
  for (INT_ q = 1; q <= nq; ++q)
    if (found[q] == 2) {
      renum[q] = ++nk;
      if (nk != q)
        for (int m = 0; m < 4; ++m)
          quad[4 * nk + m] = quad[4 * q + m];
      qbc[nk] = qbc[q];
      qid[nk] = qid[q];
      apex_at[nk] = apex_at[q];
    }
  INT_ n = 0;
  for (INT_ f = 1; f <= nb; ++f) {
    if (qi[f] > 0 && renum[qi[f]] > 0)
      continue;
    ++n;
    bc[n] = bc[f];
    id[n] = id[f];
    rf[n] = rf[f];
    qi[n] = 0;
    for (int m = 0; m < 3; ++m)
      tri[3 * n + m] = tri[3 * f + m];
  }

  // Apexes and side faces.
  const INT_ n0 = *nnode;
  for (INT_ p = 1; p <= nk; ++p) {
    const INT_ S = quad[4 * p], P = quad[4 * p + 1], Q = quad[4 * p + 2], R = quad[4 * p + 3];
    const bool bl = ru3_gbc_is_bl_gen(qbc[p]);
    const INT_ apex = n0 + p;
    for (double *a : {*del, *ds})
      if (a)
        a[apex] = bl ? 0.25 * (a[S] + a[P] + a[Q] + a[R]) : 0.0;
    std::copy(apex_at[p].begin(), apex_at[p].end(), *x + 3 * apex);
    const INT_ base[5] = {S, P, Q, R, S};
    for (int e = 0; e < 4; ++e) {
      ++n;
      tri[3 * n] = base[e];
      tri[3 * n + 1] = base[e + 1];
      tri[3 * n + 2] = apex;
      bc[n] = qbc[p];
      id[n] = qid[p];
      qi[n] = -p;
      rf[n] = 7;
    }
    INT_ *row = &pyr[5 * p];
    row[0] = R;
    row[1] = Q;
    row[2] = apex;
    row[3] = S;
    row[4] = P;
  }
  for (INT_ p = 1; p <= nk; ++p) {
    bc[n + p] = qbc[p];
    id[n + p] = qid[p];
  }
  for (INT_ f = 1; f <= n; ++f)
    (*ierribf)[f] = 0;
  *nbface = n;
  *nnode = n0 + nk;
  *nquad = nk;
  *npyr = nk;
  if (mmsg == 2) {
    ug_message(ug_sprintf("Creating Pyramids  : Pyramid-Elements  =%10i", nk));
    ug_message(ug_sprintf("Creating Pyramids  : Quad-, Tria-BFaces=%10i%10i", nk, n));
    ug_message(ug_sprintf("Creating Pyramids  : Nodes             =%10i", *nnode));
  }
  return 0;
}
} // namespace

int molv3_qtria_pyramid_create(INT_ mmsg, INT_ msetqp, INT_ *nbface, INT_ *mbface, INT_ *npyr, INT_ *nnode,
                               INT_ *mnode, INT_ *nquad, double cdfqp, INT_ **ibcibf, INT_ **idibf,
                               INT_ **ierribf, INT_ **inibf, INT_ **inielc5, INT_ **iniq, INT_ **iqibf,
                               INT_ **irfibf, double **del, double **ds, double **x)
{
  try {
    return qt_create(mmsg, msetqp, nbface, mbface, npyr, nnode, mnode, nquad, cdfqp, ibcibf, idibf, ierribf,
                     inibf, inielc5, iniq, iqibf, irfibf, del, ds, x);
  } catch (const std::bad_alloc &) {
    return ug_error(100115, "unable to allocate required memory");
  }
}

namespace
{

// What the conflict test of a side face reads.
struct QtCheck {
  const double *x;
  const INT_ *tri, *quad, *qi;
  const std::vector<double> *s; // shortest boundary edge at each node
  double angqmax, cdfnqp, tol;

  Qt3 normal_of(INT_ f) const
  {
    if (qi[f] < 0) {
      const INT_ *q = &quad[4 * (-qi[f])];
      return qt_cross(qt_sub(qt_pt(x, q[2]), qt_pt(x, q[0])), qt_sub(qt_pt(x, q[3]), qt_pt(x, q[1])));
    }
    const INT_ *t = &tri[3 * f];
    return qt_cross(qt_sub(qt_pt(x, t[1]), qt_pt(x, t[0])), qt_sub(qt_pt(x, t[2]), qt_pt(x, t[0])));
  }
  bool fold(INT_ k, INT_ g, const Qt3 &e) const
  {
    return qt_dot(qt_cross(normal_of(g), normal_of(k)), e) > 0.0;
  }
  bool near(const Qt3 &a, const Qt3 &o, INT_ e1, INT_ e2) const
  {
    const double lim = cdfnqp * std::min((*s)[e1], (*s)[e2]);
    const Qt3 d = qt_sub(o, a);
    return qt_dot(d, d) < lim * lim;
  }
  bool flat(const Qt3 &a, const Qt3 &o, const Qt3 &p1, const Qt3 &p2) const
  {
    double L = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double lo = std::min({a[c], o[c], p1[c], p2[c]}), hi = std::max({a[c], o[c], p1[c], p2[c]});
      L = std::max(L, hi - lo);
    }
    return qt_dot(qt_sub(o, a), qt_cross(qt_sub(p1, a), qt_sub(p2, a))) < tol * L * L * L;
  }
  // Angles of (a, e1, e2, o): edge e1e2 is the tetrahedron's edge (1, 2).
  bool sharp(const Qt3 &a, const Qt3 &o, const Qt3 &p1, const Qt3 &p2) const
  {
    const auto ang = qt_dihedrals({a, p1, p2, o});
    bool other = false;
    for (int e = 0; e < 6; ++e)
      if (e != 3 && ang[e] > angqmax)
        other = true;
    return ang[3] <= angqmax && other;
  }
  bool any_over(const Qt3 &a, const Qt3 &o, const Qt3 &p1, const Qt3 &p2) const
  {
    const auto ang = qt_dihedrals({a, p1, p2, o});
    return std::any_of(ang.begin(), ang.end(), [&](double v) { return v > angqmax; });
  }
};

} // namespace

namespace
{
// The shortest boundary edge at each node (s, from 1) and, for each side
// face of a pyramid, the face across its base edge (acr; 0 for the other
// faces).
void qt_side_neighbours(INT_ nb, INT_ nn, const INT_ *inibf, const INT_ *iqibf, const double *x,
                        std::vector<double> &s, INT_ *acr)
{
  std::unordered_map<std::uint64_t, std::array<INT_, 2>> edge_faces;
  auto key_of = [](INT_ a, INT_ b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | static_cast<std::uint32_t>(std::max(a, b));
  };
  s.assign(static_cast<std::size_t>(nn) + 1, HUGE_VAL);
  edge_faces.reserve(static_cast<std::size_t>(nb) * 2);
  for (INT_ f = 1; f <= nb; ++f)
    for (int m = 0; m < 3; ++m) {
      const INT_ a = inibf[3 * f + m], b = inibf[3 * f + (m + 1) % 3];
      const double l = qt_dist(x, a, b);
      s[a] = std::min(s[a], l);
      s[b] = std::min(s[b], l);
      auto &slot = edge_faces[key_of(a, b)];
      if (slot[0] == 0)
        slot[0] = f;
      else if (slot[1] == 0)
        slot[1] = f;
    }
  for (INT_ f = 1; f <= nb; ++f) {
    acr[f] = 0;
    if (iqibf[f] >= 0)
      continue;
    const auto &slot = edge_faces[key_of(inibf[3 * f], inibf[3 * f + 1])];
    acr[f] = slot[0] == f ? slot[1] : slot[0];
  }
}

// The repairs of the pyramids' side faces where two pyramids, or a pyramid
// and a plain tria, come too close across a base edge: what both sweeps
// share. A repair moves an apex only where every pyramid on it stays
// positive in its four corner tetrahedra (a bent base leaves little room
// under its apex).
struct QtRepair {
  QtCheck c;
  INT_ nb, npyr;
  INT_ *inibf, *inielc5, *iniq, *iqibf;
  double *x;
  INT_ *acr, *rem, *tgt; // face across, removal marks, merge target of a node
  // Sum (and count) of the positions of the apexes merged into a kept apex.
  std::unordered_map<INT_, std::array<double, 4>> merged_sum;
  // The pyramids on each apex.
  std::unordered_map<INT_, std::vector<INT_>> on_apex;

  void index_apexes()
  {
    for (INT_ p = 1; p <= npyr; ++p)
      on_apex[inielc5[5 * p + 2]].push_back(p);
  }
  // The first pyramid on the apex that a new position of it would leave not
  // positive (0: none).
  INT_ corner_fault(INT_ apex, const Qt3 &at) const
  {
    const auto it = on_apex.find(apex);
    if (it == on_apex.end())
      return 0;
    for (const INT_ p : it->second) {
      const INT_ *r = &inielc5[5 * p];
      if (!qt_corners_positive(qt_pt(x, r[0]), qt_pt(x, r[1]), at, qt_pt(x, r[3]), qt_pt(x, r[4])))
        return p;
    }
    return 0;
  }
  // The refusal of a repair that no apex position makes: the pyramid and
  // where its base lies.
  int refuse(INT_ p, const char *why) const
  {
    const int status = ug_error(123, "unable to modify pyramid to meet quality criteria");
    const INT_ *r = &inielc5[5 * p];
    double at[3] = {0.0, 0.0, 0.0};
    for (const int m : {0, 1, 3, 4})
      for (int d = 0; d < 3; ++d)
        at[d] += 0.25 * x[3 * r[m] + d];
    ug_error_message(
        ug_sprintf("*** the pyramid on the quad at (%.6g, %.6g, %.6g): %s ***", at[0], at[1], at[2], why));
    return status;
  }
  // The node of face g off the edge (e1, e2) (0: none).
  INT_ opposite(INT_ g, INT_ e1, INT_ e2) const
  {
    INT_ o = 0;
    for (int m = 0; m < 3; ++m)
      if (inibf[3 * g + m] != e1 && inibf[3 * g + m] != e2)
        o = inibf[3 * g + m];
    return o;
  }
  // Side face k's apex and the node across its base edge in face g too
  // close, too flat or too sharp, where the two faces fold onto each other.
  bool conflict(INT_ k, INT_ g, const Qt3 &a, const Qt3 &o, INT_ e1, INT_ e2) const
  {
    const Qt3 p1 = qt_pt(x, e1), p2 = qt_pt(x, e2);
    if (!c.fold(k, g, qt_sub(p2, p1)))
      return false;
    return c.near(a, o, e1, e2) || c.flat(a, o, p1, p2) || c.sharp(a, o, p1, p2);
  }

  // Sweep 1: two pyramids too close, the apex of k merged into that of g.
  // 0 or the refusal; *merges counts the apexes merged away.
  int merge_apexes(INT_ *merges)
  {
    for (INT_ k = 1; k <= nb; ++k) {
      const INT_ g = acr[k];
      if (iqibf[k] >= 0 || g <= k || iqibf[g] >= 0 || rem[k] || rem[g] || iqibf[g] == iqibf[k])
        continue;
      const INT_ e1 = inibf[3 * k], e2 = inibf[3 * k + 1], ak = inibf[3 * k + 2];
      const INT_ ao = opposite(g, e1, e2);
      if (ao == 0)
        continue;
      if (ao == ak) {
        // Earlier merges (around a corner where three or more pyramids
        // meet) already gave both pyramids this apex: the two faces
        // coincide and go, with nothing left to merge.
        rem[k] = rem[g] = 1;
        continue;
      }
      const Qt3 a = qt_pt(x, ak), o = qt_pt(x, ao);
      if (!conflict(k, g, a, o, e1, e2))
        continue;
      if (const int status = merge(ak, ao, a, o))
        return status;
      rem[k] = rem[g] = 1;
      ++*merges;
    }
    return 0;
  }
  // Apex ak (at a) merged into apex ao (at o): ao goes to the mean of every
  // apex merged into either, unless that leaves a pyramid on them not
  // positive (the refusal).
  int merge(INT_ ak, INT_ ao, const Qt3 &a, const Qt3 &o)
  {
    const auto ito = merged_sum.find(ao), itk = merged_sum.find(ak);
    std::array<double, 4> sum = ito != merged_sum.end() && ito->second[3] != 0.0
                                    ? ito->second
                                    : std::array<double, 4>{o[0], o[1], o[2], 1.0};
    if (itk != merged_sum.end()) { // k's apex had others merged into it
      for (int d = 0; d < 4; ++d)
        sum[d] += itk->second[d];
    } else {
      for (int d = 0; d < 3; ++d)
        sum[d] += a[d];
      sum[3] += 1.0;
    }
    const Qt3 mean{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]};
    INT_ p = corner_fault(ao, mean);
    if (p == 0)
      p = corner_fault(ak, mean);
    if (p != 0)
      return refuse(p, "the apex it would share with its neighbour leaves one of its corner tetrahedra not "
                       "positive");
    if (itk != merged_sum.end())
      merged_sum.erase(itk);
    merged_sum[ao] = sum;
    for (int d = 0; d < 3; ++d)
      x[3 * ao + d] = mean[d];
    tgt[ak] = ao;
    if (const auto itp = on_apex.find(ak); itp != on_apex.end()) {
      std::vector<INT_> moved = std::move(itp->second);
      on_apex.erase(itp);
      auto &kept = on_apex[ao];
      kept.insert(kept.end(), moved.begin(), moved.end());
    }
    for (INT_ f = 1; f <= nb; ++f)
      if (!rem[f])
        for (int m = 0; m < 3; ++m)
          if (inibf[3 * f + m] == ak)
            inibf[3 * f + m] = ao;
    for (INT_ q = 1; q <= npyr; ++q)
      if (inielc5[5 * q + 2] == ak)
        inielc5[5 * q + 2] = ao;
    return 0;
  }

  // Sweep 2: an apex leaning onto a plain tria steps back toward its base.
  int step_back_apexes()
  {
    for (INT_ k = 1; k <= nb; ++k) {
      const INT_ g = acr[k];
      if (iqibf[k] >= 0 || rem[k] || g == 0 || iqibf[g] != 0)
        continue;
      const INT_ e1 = inibf[3 * k], e2 = inibf[3 * k + 1], ak = inibf[3 * k + 2];
      const INT_ ao = opposite(g, e1, e2);
      if (ao == 0 || !conflict(k, g, qt_pt(x, ak), qt_pt(x, ao), e1, e2))
        continue;
      if (const int status = step_back(k, e1, e2, ak, ao))
        return status;
    }
    return 0;
  }
  // Side face k's apex ak steps toward its base's centre, at most ten steps
  // of a fifth of the way, to the first position clear of the tria's node
  // ao that leaves no dihedral angle over the limit (else the first clear
  // one), its pyramids kept positive.
  int step_back(INT_ k, INT_ e1, INT_ e2, INT_ ak, INT_ ao)
  {
    const Qt3 o = qt_pt(x, ao), p1 = qt_pt(x, e1), p2 = qt_pt(x, e2);
    const Qt3 start = qt_pt(x, ak);
    Qt3 a = start;
    const INT_ *q = &iniq[4 * (-iqibf[k])];
    Qt3 centre{0, 0, 0};
    for (int m = 0; m < 4; ++m)
      for (int d = 0; d < 3; ++d)
        centre[d] += 0.25 * x[3 * q[m] + d];
    auto fails = [&](const Qt3 &at) {
      const Qt3 oa = qt_sub(o, at), ca = qt_sub(centre, at);
      const bool near_applies = qt_dot(oa, oa) < qt_dot(ca, ca);
      return (near_applies && c.near(at, o, e1, e2)) || c.flat(at, o, p1, p2);
    };
    bool passed = false;
    Qt3 first_pass{};
    for (int step = 1; step <= 10; ++step) {
      for (int d = 0; d < 3; ++d)
        a[d] = 0.8 * a[d] + 0.2 * centre[d];
      if (!passed) {
        if (fails(a))
          continue;
        passed = true;
        first_pass = a;
      } else if (fails(a)) {
        continue;
      }
      if (!c.any_over(a, o, p1, p2)) {
        first_pass = a;
        break;
      }
    }
    if (!passed) {
      for (int d = 0; d < 3; ++d)
        x[3 * ak + d] = a[d];
      return ug_error(123, "unable to modify pyramid to meet quality criteria");
    }
    if (const INT_ p = corner_fault(ak, first_pass); p != 0) {
      // That step leaves a corner of a pyramid on this apex not positive:
      // the same steps once more, each also held to the corners.
      bool found = false;
      a = start;
      for (int step = 1; step <= 10; ++step) {
        for (int d = 0; d < 3; ++d)
          a[d] = 0.8 * a[d] + 0.2 * centre[d];
        if (fails(a) || corner_fault(ak, a) != 0)
          continue;
        if (!found)
          first_pass = a;
        found = true;
        if (!c.any_over(a, o, p1, p2)) {
          first_pass = a;
          break;
        }
      }
      if (!found) {
        for (int d = 0; d < 3; ++d)
          x[3 * ak + d] = first_pass[d];
        return refuse(p,
                      "its apex cannot step back clear of the surface with its corner tetrahedra positive");
      }
    }
    for (int d = 0; d < 3; ++d)
      x[3 * ak + d] = first_pass[d];
    return 0;
  }
};

// After merges: the nodes merged away (tgt[i] != 0) drop out and every
// reference follows its chain of merges to the kept node; removed faces
// (rem) go, the quads' codes and IDs follow the last face kept. 0, or a
// broken chain (124) or the allocation's error.
int qt_renumber(INT_ *nbface, INT_ npyr, INT_ *nnode, INT_ nquad, INT_ *ibcibf, INT_ *idibf, INT_ *inibf,
                INT_ *inielc5, INT_ *iniq, INT_ *iqibf, INT_ *irfibf, double *del, double *ds, double *x,
                const INT_ *rem, const INT_ *tgt)
{
  const INT_ nb = *nbface, nn = *nnode;
  INT_ error = 0, kept = 0;
  ug_unique_ptr<INT_> newnum_mem(ug_alloc_array<INT_>(&error, ug_entries(nn + 1)));
  if (error != 0 || !newnum_mem)
    return ug_error(100116, "unable to allocate required memory");
  INT_ *newnum = newnum_mem.get();
  newnum[0] = 0;
  for (INT_ i = 1; i <= nn; ++i) {
    if (tgt[i] != 0) {
      newnum[i] = 0;
      continue;
    }
    newnum[i] = ++kept;
    for (int d = 0; d < 3; ++d)
      x[3 * kept + d] = x[3 * i + d];
    if (del)
      del[kept] = del[i];
    if (ds)
      ds[kept] = ds[i];
  }
  // Merged-away apexes follow their chain to the kept node.
  for (INT_ i = 1; i <= nn; ++i) {
    if (tgt[i] == 0)
      continue;
    INT_ j = i, links = 0;
    while (tgt[j] != 0 && links <= nn) {
      j = tgt[j];
      ++links;
    }
    if (tgt[j] != 0 || newnum[j] == 0)
      return ug_error(124, "error modifying pyramids to meet quality criteria");
    newnum[i] = newnum[j];
  }
  INT_ n = 0;
  for (INT_ f = 1; f <= nb; ++f) {
    if (rem[f])
      continue;
    ++n;
    ibcibf[n] = ibcibf[f];
    idibf[n] = idibf[f];
    iqibf[n] = iqibf[f];
    irfibf[n] = irfibf[f];
    for (int m = 0; m < 3; ++m)
      inibf[3 * n + m] = newnum[inibf[3 * f + m]];
  }
  for (INT_ p = 1; p <= nquad; ++p) {
    ibcibf[n + p] = ibcibf[nb + p];
    idibf[n + p] = idibf[nb + p];
    for (int m = 0; m < 4; ++m)
      iniq[4 * p + m] = newnum[iniq[4 * p + m]];
  }
  for (INT_ p = 1; p <= npyr; ++p)
    for (int m = 0; m < 5; ++m)
      inielc5[5 * p + m] = newnum[inielc5[5 * p + m]];
  *nbface = n;
  *nnode = kept;
  return 0;
}

int qt_check(INT_ mmsg, INT_ *nbface, INT_ npyr, INT_ *nnode, INT_ nquad, INT_ *ibcibf, INT_ *idibf,
             INT_ *ierribf, double angqmax, double cdfnqp, double tol, INT_ *inibf, INT_ *inielc5, INT_ *iniq,
             INT_ *iqibf, INT_ *irfibf, double *del, double *ds, double *x)
{
  (void)ierribf;
  if (mmsg == 2) {
    ug_message(ug_sprintf("Checking Pyramids  : Quad-, Tria-BFaces=%10i%10i", nquad, *nbface));
    ug_message(ug_sprintf("Checking Pyramids  : Nodes             =%10i", *nnode));
  }
  const INT_ nb = *nbface, nn = *nnode;
  INT_ error = 0;
  // Work arrays through the counted allocator: the face across each side
  // face's base edge, the removal marks and the merge target of each node.
  ug_unique_ptr<INT_> across(ug_alloc_array<INT_>(&error, ug_entries(nb + 1)));
  ug_unique_ptr<INT_> removed(ug_alloc_array<INT_>(&error, ug_entries(nb + 1)));
  ug_unique_ptr<INT_> target(ug_alloc_array<INT_>(&error, ug_entries(nn + 1)));
  if (error != 0 || !across || !removed || !target)
    return ug_error(100116, "unable to allocate required memory");
  std::vector<double> s; // shortest boundary edge at each node
  INT_ *acr = across.get(), *rem = removed.get(), *tgt = target.get();
  qt_side_neighbours(nb, nn, inibf, iqibf, x, s, acr);
  std::fill(rem, rem + nb + 1, 0);
  std::fill(tgt, tgt + nn + 1, 0);

  QtRepair r{QtCheck{x, inibf, iniq, iqibf, &s, angqmax, cdfnqp, tol},
             nb,
             npyr,
             inibf,
             inielc5,
             iniq,
             iqibf,
             x,
             acr,
             rem,
             tgt,
             {},
             {}};
  r.index_apexes();
  INT_ merges = 0;
  if (const int status = r.merge_apexes(&merges))
    return status;
  if (const int status = r.step_back_apexes())
    return status;
  if (merges > 0)
    if (const int status = qt_renumber(nbface, npyr, nnode, nquad, ibcibf, idibf, inibf, inielc5, iniq, iqibf,
                                       irfibf, del, ds, x, rem, tgt))
      return status;
  if (mmsg == 2) {
    ug_message(ug_sprintf("Checking Pyramids  : Tria-BFaces       =%10i", *nbface));
    ug_message(ug_sprintf("Checking Pyramids  : Nodes             =%10i", *nnode));
  }
  return 0;
}
} // namespace

int molv3_qtria_pyramid_check(INT_ mmsg, INT_ *nbface, INT_ npyr, INT_ *nnode, INT_ nquad, INT_ *ibcibf,
                              INT_ *idibf, INT_ *ierribf, double angqmax, double cdfnqp, double tol,
                              INT_ *inibf, INT_ *inielc5, INT_ *iniq, INT_ *iqibf, INT_ *irfibf, double *del,
                              double *ds, double *x)
{
  try {
    return qt_check(mmsg, nbface, npyr, nnode, nquad, ibcibf, idibf, ierribf, angqmax, cdfnqp, tol, inibf,
                    inielc5, iniq, iqibf, irfibf, del, ds, x);
  } catch (const std::bad_alloc &) {
    return ug_error(100116, "unable to allocate required memory");
  }
}

namespace
{

// A length limited against a neighbouring one by the growth factor f.
double qt_limit(double l, double m, double f)
{
  return std::min(std::max(l, m), f * std::min(l, m));
}

} // namespace

int molv3_qtria_pyramid_df(INT_ nbface, INT_ nquad, INT_ nnode, const INT_ *ibcibf, const INT_ *inibf,
                           const INT_ *iniq, const INT_ *iqibf, const double *x, double cdf, double cdf_mode,
                           double flim)
{
  if (nquad <= 0)
    return 0;
  INT_ error = 0;
  double *df = ug_alloc_array<double>(&error, ug_entries(nnode + 1));
  ug_unique_ptr<INT_> count_mem(ug_alloc_array<INT_>(&error, ug_entries(nnode + 1)));
  if (error != 0 || !df || !count_mem) {
    ug_free(df);
    molv3_qtria_pyramid_free_df();
    return ug_error(100119, "unable to allocate required memory");
  }
  INT_ *count = count_mem.get();
  for (INT_ i = 0; i <= nnode; ++i) {
    df[i] = 0.0;
    count[i] = -1;
  }
  for (INT_ f = 1; f <= nbface; ++f)
    if (iqibf[f] < 0)
      for (int m = 0; m < 3; ++m)
        count[inibf[3 * f + m]] = 0;

  // Every plain tria with a node in the pyramid region contributes, so the
  // result does not depend on the order of the faces.
  for (INT_ f = 1; f <= nbface; ++f) {
    const double G = ru3_gbc_is_bl_gen(ibcibf[f]) ? cdf_mode : cdf;
    const INT_ *t = &inibf[3 * f];
    if (iqibf[f] < 0) {
      const INT_ *q = &iniq[4 * (-iqibf[f])];
      int i = 0;
      while (i < 4 && q[i] != t[0])
        ++i;
      double l = G * qt_dist(x, t[0], t[1]);
      if (flim > 0.0 && i < 4) {
        const double l1 = G * qt_dist(x, q[(i + 3) % 4], q[i]);
        const double l2 = G * qt_dist(x, q[(i + 1) % 4], q[(i + 2) % 4]);
        l = std::min({l, qt_limit(l, l1, flim), qt_limit(l, l2, flim)});
      }
      for (int m = 0; m < 3; ++m) {
        df[t[m]] += 2.0 * l;
        count[t[m]] += 2;
      }
      continue;
    }
    if (count[t[0]] < 0 && count[t[1]] < 0 && count[t[2]] < 0)
      continue;
    double l[3]; // edge m: t[m] - t[m + 1]
    for (int m = 0; m < 3; ++m)
      l[m] = G * qt_dist(x, t[m], t[(m + 1) % 3]);
    double lim[3] = {l[0], l[1], l[2]};
    if (flim > 0.0)
      for (int m = 0; m < 3; ++m)
        lim[m] = std::min(qt_limit(l[m], l[(m + 1) % 3], flim), qt_limit(l[m], l[(m + 2) % 3], flim));
    for (int m = 0; m < 3; ++m)
      if (count[t[m]] >= 0) {
        df[t[m]] += lim[m] + lim[(m + 2) % 3];
        count[t[m]] += 2;
      }
  }
  for (INT_ i = 1; i <= nnode; ++i)
    df[i] = count[i] > 0 ? df[i] / count[i] : 0.0;
  molv3_qtria_pyramid_free_df();
  molv3_qtria_pyramid_set_df(nnode, df);
  return 0;
}

int molv3_qtria_pyramid(INT_ mode, INT_ mmsg, double **del, double **ds, MOLV3_GG_Struct *gg,
                        UG_Param_Struct *param)
{
  INT_ mquadp = 0;
  ug_get_int_param("mquadp", &mquadp, param);
  if (mquadp == 0 || !gg->iqibf)
    return 0;
  INT_ msetqp = 2, mdflim = 1;
  double cdfqp = 0.5, cdfnqp = 0.25, angqmax = 160.0, cdf = 1.0, cdf2 = 1.2, cdff = 1.5, ctol = 0.94;
  ug_get_int_param("msetqp", &msetqp, param);
  ug_get_int_param("mdflim", &mdflim, param);
  ug_get_double_param("cdfqp", &cdfqp, param);
  ug_get_double_param("cdfnqp", &cdfnqp, param);
  ug_get_double_param("angqmax", &angqmax, param);
  ug_get_double_param("cdf", &cdf, param);
  ug_get_double_param("cdf2", &cdf2, param);
  ug_get_double_param("cdff", &cdff, param);
  ug_get_double_param("ctol", &ctol, param);
  const double cdf_mode = mode == 1 ? cdf : cdf2;
  const double flim = mdflim != 0 ? cdff : 0.0;
  double round_off = 0.0;
  ug_round_off_error(&round_off);
  const double tol = std::pow(round_off, ctol);

  MOLV3_GG_Struct &g = *gg;
  INT_ nbface = g.nbface, mbface = g.mbface, nnode = g.nnode, npyr = 0, nquad = 0;
  // x and the two optional arrays are grown from the record's node capacity,
  // which the other node arrays reach again at the end.
  INT_ mnode = std::max(g.mnode, g.nnode);
  INT_ *pyr = nullptr, *quad = nullptr;
  int status = molv3_qtria_pyramid_create(mmsg, msetqp, &nbface, &mbface, &npyr, &nnode, &mnode, &nquad,
                                          cdfqp, &g.ibcibf, &g.idibf, &g.ierribf, &g.inibf, &pyr, &quad,
                                          &g.iqibf, &g.irfibf, del, ds, &g.x);
  if (status == 0 && nquad == 0) {
    ug_free(pyr);
    ug_free(quad);
    ug_set_int_param("mquadp", 0, param);
    return 0;
  }
  if (status == 0)
    status =
        molv3_qtria_pyramid_check(mmsg, &nbface, npyr, &nnode, nquad, g.ibcibf, g.idibf, g.ierribf, angqmax,
                                  cdfnqp, tol, g.inibf, pyr, quad, g.iqibf, g.irfibf, *del, *ds, g.x);
  if (status == 0)
    status = molv3_qtria_pyramid_df(nbface, nquad, nnode, g.ibcibf, g.inibf, quad, g.iqibf, g.x, cdf,
                                    cdf_mode, flim);
  INT_ nnodeb = g.nnodeb;
  if (status == 0)
    status = molv3_qtria_pyramid_subgrid(mmsg, nbface, &npyr, &nnode, &nquad, g.ibcibf, g.idibf, g.inibf,
                                         &pyr, &quad, &g.iqibf, *del, *ds, g.x);
  if (status == 0)
    ru3_nnodeb(nbface, 0, &nnodeb, g.inibf, nullptr);
  g.nbface = g.nbface2 = nbface;
  g.mbface = std::max(g.mbface, mbface);
  g.nnode = nnode;
  g.nnodeb = g.nnodeb2 = nnodeb;
  g.inode_first = nnodeb + 1;
  if (status == 0) {
    // The record's growth keeps the rows of its own old capacity only; the
    // apexes' coordinates beyond it (x was grown here) are kept aside.
    const INT_ kept = std::min(g.mnode, nnode);
    std::vector<double> beyond(g.x + 3 * (kept + 1), g.x + 3 * (nnode + 1));
    status = molv3_realloc_gg(mmsg, 0, 0, mnode, gg);
    if (status == 0)
      std::copy(beyond.begin(), beyond.end(), g.x + 3 * (kept + 1));
  }
  ug_free(pyr);
  ug_free(quad);
  return status;
}
