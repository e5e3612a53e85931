// An independent judge of volume grids for the volume mesher's tests and
// benchmarks: it uses no mesher code and no GoogleTest, only the grid arrays.
//
// A grid is given as 1-based arrays (entry 0 present and unused) of
// tetrahedra, pyramids, prisms and hexahedra in the grid library's node order
// (ru3.h), with its coordinates; optionally with the input surface (trias and
// quads whose right-hand normals point into the domain, and their IDs).
//
// Inward faces of each kind, as node positions (0-based), each ordered so
// that its right-hand normal points into the element:
//
//   tet      (1,2,3,4): 123  214  341  432
//   pyramid  apex 3, base 1-2-5-4: 1452  413  543  253  123
//   prism    123 / 465, sides 2145  3256  1364
//   hex      1234 / 5876, sides 2156  3267  4378  1485
//
// Checks: signed volumes (every tetrahedron; the corner tetrahedra of the
// other kinds and the 12 splits of a prism), face matching, boundary equal to
// the input, volume balance, V - E + F - C, unused and duplicate nodes, empty
// circumspheres (brute force), neighbour symmetry of a tetrahedral grid, and
// quality statistics (dihedral angles, radius ratio 3 r_in / r_circ).
#ifndef VOLUME_ORACLE_H
#define VOLUME_ORACLE_H

#include "ug.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

// The oracle judges grids of up to millions of elements in tests whose own
// code is built without optimisation: its functions are optimised here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O2")
#endif

namespace volume_oracle
{

using Vec3 = std::array<double, 3>;

// A grid in 1-based arrays. Absent kinds have count 0 (the array may be null).
struct Grid {
  INT_ nnode = 0;
  const double *x = nullptr;
  INT_ ntet = 0;
  const INT_ *tet = nullptr;
  INT_ npyr = 0;
  const INT_ *pyr = nullptr;
  INT_ npri = 0;
  const INT_ *pri = nullptr;
  INT_ nhex = 0;
  const INT_ *hex = nullptr;
};

// A boundary surface: trias (3 per face), quads (4 per face), IDs per face
// (trias, then quads; may be null).
struct Surface {
  INT_ nbface = 0;
  const INT_ *inibf = nullptr;
  INT_ nquad = 0;
  const INT_ *iniq = nullptr;
  const INT_ *idibf = nullptr;
};

inline Vec3 ora_pt(const double *x, INT_ n)
{
  return {x[3 * n], x[3 * n + 1], x[3 * n + 2]};
}
inline Vec3 ora_sub(const Vec3 &a, const Vec3 &b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 ora_cross(const Vec3 &a, const Vec3 &b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double ora_dot(const Vec3 &a, const Vec3 &b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Six times the signed volume of (a, b, c, d): (b - a) . ((c - a) x (d - a)).
inline double ora_vol6(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d)
{
  return ora_dot(ora_sub(b, a), ora_cross(ora_sub(c, a), ora_sub(d, a)));
}

// One element kind: node count, inward faces, reference coordinates of a
// positive element (from which the orientation of its sub-tetrahedra is
// taken).
struct Kind {
  int nn;
  std::vector<std::vector<int>> faces;
  std::vector<Vec3> ref;
};

inline const Kind &ora_kind(int k)
{
  static const Kind kinds[4] = {
      {4, {{0, 1, 2}, {1, 0, 3}, {2, 3, 0}, {3, 2, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {5,
       {{0, 3, 4, 1}, {3, 0, 2}, {4, 3, 2}, {1, 4, 2}, {0, 1, 2}},
       {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, -1}, {0, 1, 0}, {1, 1, 0}}},
      {6,
       {{0, 1, 2}, {3, 5, 4}, {1, 0, 3, 4}, {2, 1, 4, 5}, {0, 2, 5, 3}},
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}},
      {8,
       {{0, 1, 2, 3}, {4, 7, 6, 5}, {1, 0, 4, 5}, {2, 1, 5, 6}, {3, 2, 6, 7}, {0, 3, 7, 4}},
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
  };
  return kinds[k];
}

// Sub-tetrahedra checked for each kind, positively ordered: every 4-subset of
// the nodes that is not flat in the reference element (the tet itself; the 4
// corner tetrahedra of a pyramid; the 12 splits of a prism; for a hex its 8
// corner tetrahedra are among the 58 non-flat
// subsets, of which those at a corner are kept).
inline const std::vector<std::array<int, 4>> &ora_subtets(int k)
{
  static std::vector<std::array<int, 4>> cache[4];
  static bool done[4] = {};
  if (!done[k]) {
    const Kind &K = ora_kind(k);
    for (int a = 0; a < K.nn; ++a)
      for (int b = a + 1; b < K.nn; ++b)
        for (int c = b + 1; c < K.nn; ++c)
          for (int d = c + 1; d < K.nn; ++d) {
            std::array<int, 4> t{a, b, c, d};
            const double v = ora_vol6(K.ref[a], K.ref[b], K.ref[c], K.ref[d]);
            if (std::fabs(v) < 1e-12)
              continue;
            if (k == 3) {
              // Hex: keep corner tetrahedra (a node and its three edge
              // neighbours) only.
              int corner = -1;
              for (int i = 0; i < 4 && corner < 0; ++i) {
                int near = 0;
                for (int j = 0; j < 4; ++j) {
                  const Vec3 dd = ora_sub(K.ref[t[i]], K.ref[t[j]]);
                  if (std::fabs(ora_dot(dd, dd) - 1.0) < 1e-12)
                    ++near;
                }
                if (near == 3)
                  corner = i;
              }
              if (corner < 0)
                continue;
            }
            if (v < 0)
              std::swap(t[2], t[3]);
            cache[k].push_back(t);
          }
    done[k] = true;
  }
  return cache[k];
}

template <class F> void ora_each_element(const Grid &g, F &&f)
{
  const INT_ counts[4] = {g.ntet, g.npyr, g.npri, g.nhex};
  const INT_ *arrays[4] = {g.tet, g.pyr, g.pri, g.hex};
  for (int k = 0; k < 4; ++k) {
    const int nn = ora_kind(k).nn;
    for (INT_ e = 1; e <= counts[k]; ++e)
      f(k, e, &arrays[k][static_cast<std::size_t>(nn) * e]);
  }
}

// The least six-volume over L^3 of a sub-tetrahedron that counts as
// positive, L the largest coordinate extent of the element's nodes (the
// mesher's own volume test measures an element the same way). Below it the
// four nodes lie in one plane up to the round-off of coordinates the size of
// a model: a six-volume of 1e-17 in an element of extent 0.1 is no element.
// Above it the sign does not depend on the node the volume is taken from.
// The volume mesher checks each grid it finishes by the same rule (its own
// code, molv3_tet_positive: this header uses none of the mesher's).
inline constexpr double flat_tolerance = 1e-12;

// Elements with a sub-tetrahedron whose six-volume is not above tol * L^3,
// tol never below flat_tolerance.
inline INT_ nonpositive_elements(const Grid &g, double tol = 0.0)
{
  tol = std::max(tol, flat_tolerance);
  INT_ bad = 0;
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    const Kind &K = ora_kind(k);
    Vec3 lo = ora_pt(g.x, n[0]), hi = lo;
    for (int i = 1; i < K.nn; ++i) {
      const Vec3 p = ora_pt(g.x, n[i]);
      for (int c = 0; c < 3; ++c)
        lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    }
    const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (const auto &t : ora_subtets(k))
      if (ora_vol6(ora_pt(g.x, n[t[0]]), ora_pt(g.x, n[t[1]]), ora_pt(g.x, n[t[2]]), ora_pt(g.x, n[t[3]])) <=
          tol * L * L * L) {
        ++bad;
        break;
      }
  });
  return bad;
}

// Sum of the element volumes (true volumes, not six times).
inline double grid_volume(const Grid &g)
{
  double v = 0.0;
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    // A fixed split into tetrahedra around the first node of each face.
    const Kind &K = ora_kind(k);
    Vec3 c{0, 0, 0};
    for (int i = 0; i < K.nn; ++i)
      for (int j = 0; j < 3; ++j)
        c[j] += g.x[3 * n[i] + j] / K.nn;
    if (k == 0) {
      v += ora_vol6(ora_pt(g.x, n[0]), ora_pt(g.x, n[1]), ora_pt(g.x, n[2]), ora_pt(g.x, n[3])) / 6.0;
      return;
    }
    for (const auto &f : K.faces)
      for (std::size_t i = 1; i + 1 < f.size(); ++i)
        v += ora_vol6(c, ora_pt(g.x, n[f[0]]), ora_pt(g.x, n[f[i + 1]]), ora_pt(g.x, n[f[i]])) / 6.0;
  });
  return v;
}

// Volume enclosed by a surface oriented into the domain (divergence theorem).
inline double surface_volume(const Surface &s, const double *x)
{
  const Vec3 o{0, 0, 0};
  double v = 0.0;
  for (INT_ f = 1; f <= s.nbface; ++f)
    v += ora_vol6(o, ora_pt(x, s.inibf[3 * f]), ora_pt(x, s.inibf[3 * f + 1]), ora_pt(x, s.inibf[3 * f + 2]));
  for (INT_ q = 1; q <= s.nquad; ++q) {
    const INT_ *c = &s.iniq[4 * q];
    v += ora_vol6(o, ora_pt(x, c[0]), ora_pt(x, c[1]), ora_pt(x, c[2])) +
         ora_vol6(o, ora_pt(x, c[0]), ora_pt(x, c[2]), ora_pt(x, c[3]));
  }
  return -v / 6.0;
}

// Face matching: interior faces shared by two elements in opposite
// orientation; every input face the face of exactly one element (same
// orientation: inward); no other open face.
struct FaceReport {
  INT_ faces = 0;             // distinct faces
  INT_ overused = 0;          // faces of three or more elements
  INT_ same_orientation = 0;  // faces of two elements in the same orientation
  INT_ open = 0;              // element faces used once and not in the input
  INT_ input_unmatched = 0;   // input faces that are no element's face
  INT_ input_misoriented = 0; // input faces matched in the wrong orientation
  bool ok() const
  {
    return overused == 0 && same_orientation == 0 && open == 0 && input_unmatched == 0 &&
           input_misoriented == 0;
  }
};

// Canonical key of a face: its nodes sorted; the orientation is the parity of
// the rotation that starts it at its least node and the direction it then
// takes.
inline std::array<INT_, 4> ora_key(const INT_ *n, int m, bool *forward)
{
  int lo = 0;
  for (int i = 1; i < m; ++i)
    if (n[i] < n[lo])
      lo = i;
  *forward = n[(lo + 1) % m] < n[(lo + m - 1) % m];
  std::array<INT_, 4> k{0, 0, 0, 0};
  std::copy(n, n + m, k.begin());
  std::sort(k.begin(), k.begin() + m);
  return k;
}

// The quads used once that faces used once of other elements tile exactly
// in their plane, in the opposite orientation (a coarse hexahedron face
// against four finer ones, or against the triangles of a gap around its
// hanging nodes); they and their tiles join `excused`. Returns their number.
template <class Uses>
INT_ ora_excuse_tiled_quads(const Uses &uses, const std::map<std::array<INT_, 4>, bool> &input,
                            const double *x, std::set<std::array<INT_, 4>> &excused)
{
  struct Open {
    std::array<INT_, 4> key;
    int m;
    Vec3 n, lo, hi;
    std::array<Vec3, 4> p;
  };
  std::vector<Open> open;
  for (const auto &[key, u] : uses) {
    if (u.count != 1 || excused.count(key) || input.count(key))
      continue;
    Open o{key, u.m, {0, 0, 0}, {}, {}, {}};
    for (int i = 0; i < u.m; ++i)
      o.p[static_cast<std::size_t>(i)] = ora_pt(x, u.nodes[static_cast<std::size_t>(i)]);
    o.lo = o.hi = o.p[0];
    for (int i = 0; i < u.m; ++i) {
      const Vec3 c =
          ora_cross(o.p[static_cast<std::size_t>(i)], o.p[static_cast<std::size_t>((i + 1) % u.m)]);
      for (int k = 0; k < 3; ++k) {
        o.n[k] += 0.5 * c[k]; // the area vector
        o.lo[k] = std::min(o.lo[k], o.p[static_cast<std::size_t>(i)][k]);
        o.hi[k] = std::max(o.hi[k], o.p[static_cast<std::size_t>(i)][k]);
      }
    }
    open.push_back(o);
  }
  std::sort(open.begin(), open.end(), [](const Open &a, const Open &b) { return a.lo[0] < b.lo[0]; });
  INT_ tiled = 0;
  for (const Open &q : open) {
    if (q.m != 4)
      continue;
    const double area = std::sqrt(ora_dot(q.n, q.n));
    const double L = std::max({q.hi[0] - q.lo[0], q.hi[1] - q.lo[1], q.hi[2] - q.lo[2]}), tol = 1e-9 * L;
    if (!(area > 0))
      continue;
    double sum = 0;
    std::vector<const Open *> tiles;
    const auto first = std::lower_bound(open.begin(), open.end(), q.lo[0] - tol,
                                        [](const Open &a, double v) { return a.lo[0] < v; });
    for (auto it = first; it != open.end() && it->lo[0] <= q.hi[0] + tol; ++it) {
      const Open &t = *it;
      if (&t == &q || ora_dot(t.n, q.n) >= 0)
        continue;
      bool in = true;
      for (int k = 0; k < 3 && in; ++k)
        in = t.lo[k] >= q.lo[k] - tol && t.hi[k] <= q.hi[k] + tol;
      for (int i = 0; i < t.m && in; ++i)
        in = std::fabs(ora_dot(ora_sub(t.p[static_cast<std::size_t>(i)], q.p[0]), q.n)) <= tol * area;
      if (!in)
        continue;
      sum += std::sqrt(ora_dot(t.n, t.n));
      tiles.push_back(&t);
    }
    if (tiles.empty() || std::fabs(sum - area) > 1e-9 * area)
      continue;
    excused.insert(q.key);
    for (const Open *t : tiles)
      excused.insert(t->key);
    ++tiled;
  }
  return tiled;
}

// Every face of the grid's elements against the others and the input
// surface; with split_quads given, the exception of match_faces_split_quads
// is on and split_quads gets the number of quads it excuses.
inline FaceReport ora_match_faces(const Grid &g, const Surface *s, INT_ *split_quads,
                                  INT_ *tiled_quads = nullptr)
{
  struct Use {
    int count = 0, fwd = 0;
    std::array<INT_, 4> nodes{};
    int m = 0;
  };
  std::map<std::array<INT_, 4>, Use> uses;
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    for (const auto &f : ora_kind(k).faces) {
      INT_ fn[4];
      for (std::size_t i = 0; i < f.size(); ++i)
        fn[i] = n[f[i]];
      bool fw = false;
      Use &u = uses[ora_key(fn, static_cast<int>(f.size()), &fw)];
      ++u.count;
      u.fwd += fw ? 1 : 0;
      u.m = static_cast<int>(f.size());
      std::copy(fn, fn + f.size(), u.nodes.begin());
    }
  });
  // Quads used once whose two trias on one diagonal are used once each,
  // in the opposite orientation.
  std::set<std::array<INT_, 4>> excused;
  if (split_quads)
    *split_quads = 0;
  for (const auto &[key, u] : uses) {
    if (!split_quads || u.m != 4 || u.count != 1)
      continue;
    const INT_ *q = u.nodes.data();
    for (int d = 0; d < 2; ++d) {
      // The quad's trias on the diagonal from corner d, turned over.
      const INT_ t1[3] = {q[d], q[(d + 2) % 4], q[d + 1]}, t2[3] = {q[d], q[(d + 3) % 4], q[(d + 2) % 4]};
      bool f1 = false, f2 = false;
      const auto k1 = ora_key(t1, 3, &f1), k2 = ora_key(t2, 3, &f2);
      const auto a = uses.find(k1), b = uses.find(k2);
      if (a != uses.end() && b != uses.end() && a->second.count == 1 && b->second.count == 1 &&
          (a->second.fwd == 1) == f1 && (b->second.fwd == 1) == f2) {
        excused.insert(key);
        excused.insert(k1);
        excused.insert(k2);
        ++*split_quads;
        break;
      }
    }
  }
  FaceReport r;
  r.faces = static_cast<INT_>(uses.size());
  std::map<std::array<INT_, 4>, bool> input;
  if (s) {
    for (INT_ f = 1; f <= s->nbface; ++f) {
      bool fw = false;
      const auto key = ora_key(&s->inibf[3 * f], 3, &fw);
      input[key] = fw;
    }
    for (INT_ q = 1; q <= s->nquad; ++q) {
      bool fw = false;
      const auto key = ora_key(&s->iniq[4 * q], 4, &fw);
      input[key] = fw;
    }
  }
  if (tiled_quads)
    *tiled_quads = ora_excuse_tiled_quads(uses, input, g.x, excused);
  for (const auto &[key, u] : uses) {
    const auto in = input.find(key);
    if (u.count > 2)
      ++r.overused;
    else if (u.count == 2 && u.fwd != 1)
      ++r.same_orientation;
    else if (u.count == 1 && in == input.end() && !excused.count(key))
      ++r.open;
    if (in != input.end()) {
      if (u.count != 1)
        ++r.input_unmatched;
      else if ((u.fwd == 1) != in->second)
        ++r.input_misoriented;
    }
  }
  for (const auto &[key, fw] : input)
    if (uses.find(key) == uses.end())
      ++r.input_unmatched;
  return r;
}

inline FaceReport match_faces(const Grid &g, const Surface *s)
{
  return ora_match_faces(g, s, nullptr);
}

// Boundary equal to the input: the same oriented node triples (a rotation
// counts as equal), the same IDs and the boundary coordinates bit for bit.
inline bool boundary_equal(INT_ nbface, const INT_ *inibf_in, const INT_ *id_in, const INT_ *inibf_out,
                           const INT_ *id_out, INT_ nnodeb, const double *x_in, const double *x_out)
{
  auto same = [](const INT_ *a, const INT_ *b) {
    for (int r = 0; r < 3; ++r)
      if (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3])
        return true;
    return false;
  };
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!same(&inibf_in[3 * f], &inibf_out[3 * f]))
      return false;
    if (id_in && id_out && id_in[f] != id_out[f])
      return false;
  }
  for (INT_ i = 3; i < 3 * (nnodeb + 1); ++i)
    if (std::memcmp(&x_in[i], &x_out[i], sizeof(double)) != 0)
      return false;
  return true;
}

// V - E + F - C over the nodes, edges, faces and elements the grid uses
// (1 for a grid of a ball, 2 for a shell around one hole).
inline std::int64_t euler_characteristic(const Grid &g)
{
  std::set<INT_> nodes;
  std::set<std::pair<INT_, INT_>> edges;
  std::set<std::array<INT_, 4>> faces;
  std::int64_t cells = 0;
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    ++cells;
    const Kind &K = ora_kind(k);
    for (int i = 0; i < K.nn; ++i)
      nodes.insert(n[i]);
    for (const auto &f : K.faces) {
      INT_ fn[4];
      for (std::size_t i = 0; i < f.size(); ++i)
        fn[i] = n[f[i]];
      bool fw = false;
      faces.insert(ora_key(fn, static_cast<int>(f.size()), &fw));
      for (std::size_t i = 0; i < f.size(); ++i) {
        const INT_ a = fn[i], b = fn[(i + 1) % f.size()];
        edges.insert({std::min(a, b), std::max(a, b)});
      }
    }
  });
  return static_cast<std::int64_t>(nodes.size()) - static_cast<std::int64_t>(edges.size()) +
         static_cast<std::int64_t>(faces.size()) - cells;
}

// Nodes 1..nnode that no element uses.
inline INT_ unused_nodes(const Grid &g)
{
  std::vector<char> used(static_cast<std::size_t>(g.nnode) + 1, 0);
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    for (int i = 0; i < ora_kind(k).nn; ++i)
      if (n[i] >= 1 && n[i] <= g.nnode)
        used[n[i]] = 1;
  });
  return static_cast<INT_>(std::count(used.begin() + 1, used.end(), 0));
}

// Nodes at the same coordinates as an earlier node (bit for bit).
inline INT_ duplicate_nodes(const Grid &g)
{
  std::set<Vec3> seen;
  INT_ dup = 0;
  for (INT_ n = 1; n <= g.nnode; ++n)
    if (!seen.insert(ora_pt(g.x, n)).second)
      ++dup;
  return dup;
}

// Neighbour faults of a tetrahedral grid (ieliel: 4 per element, entry k
// across the face opposite node k, <= 0 none): an entry out of range, a
// neighbour that does not share that face, or one whose entry across it is
// not the element.
inline INT_ neighbour_faults(INT_ ntet, const INT_ *tet, const INT_ *ieliel)
{
  INT_ bad = 0;
  for (INT_ e = 1; e <= ntet; ++e)
    for (int k = 0; k < 4; ++k) {
      const INT_ f = ieliel[4 * e + k];
      if (f <= 0)
        continue;
      if (f > ntet) {
        ++bad;
        continue;
      }
      // The face of e opposite k must be a face of f, opposite f's node that
      // e lacks, and f must point back across it.
      int opposite = -1, shared = 0;
      for (int j = 0; j < 4; ++j) {
        bool in_e = false;
        for (int i = 0; i < 4; ++i)
          if (i != k && tet[4 * e + i] == tet[4 * f + j])
            in_e = true;
        if (in_e)
          ++shared;
        else
          opposite = j;
      }
      if (shared != 3 || opposite < 0 || ieliel[4 * f + opposite] != e)
        ++bad;
    }
  return bad;
}

// Circumsphere of a tetrahedron: centre and squared radius (infinite when
// flat).
inline void ora_circumsphere(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d, Vec3 *centre,
                             double *r2)
{
  const Vec3 u = ora_sub(b, a), v = ora_sub(c, a), w = ora_sub(d, a);
  const double det = 2.0 * ora_dot(u, ora_cross(v, w));
  if (det == 0.0) {
    *centre = a;
    *r2 = HUGE_VAL;
    return;
  }
  const double uu = ora_dot(u, u), vv = ora_dot(v, v), ww = ora_dot(w, w);
  const Vec3 vw = ora_cross(v, w), wu = ora_cross(w, u), uv = ora_cross(u, v);
  Vec3 o;
  for (int i = 0; i < 3; ++i)
    o[i] = (uu * vw[i] + vv * wu[i] + ww * uv[i]) / det;
  *centre = {a[0] + o[0], a[1] + o[1], a[2] + o[2]};
  *r2 = ora_dot(o, o);
}

// Tetrahedra whose circumsphere holds a grid node strictly inside (squared
// distance below r^2 (1 - tol)); brute force over the nodes the tetrahedra
// use, for small grids.
inline INT_ nonempty_circumspheres(INT_ ntet, const INT_ *tet, INT_ nnode, const double *x, double tol = 1e-9)
{
  std::vector<char> used(static_cast<std::size_t>(nnode) + 1, 0);
  for (INT_ e = 1; e <= ntet; ++e)
    for (int i = 0; i < 4; ++i)
      used[tet[4 * e + i]] = 1;
  std::vector<INT_> nodes;
  for (INT_ n = 1; n <= nnode; ++n)
    if (used[n])
      nodes.push_back(n);
  // Nodes sorted by x so that each sphere scans only its slab.
  std::sort(nodes.begin(), nodes.end(), [&](INT_ a, INT_ b) { return x[3 * a] < x[3 * b]; });
  std::vector<double> xs(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    xs[i] = x[3 * nodes[i]];
  INT_ bad = 0;
  for (INT_ e = 1; e <= ntet; ++e) {
    const INT_ *n = &tet[4 * e];
    Vec3 c;
    double r2 = 0;
    ora_circumsphere(ora_pt(x, n[0]), ora_pt(x, n[1]), ora_pt(x, n[2]), ora_pt(x, n[3]), &c, &r2);
    if (!std::isfinite(r2))
      continue;
    const double r = std::sqrt(r2);
    auto it = std::lower_bound(xs.begin(), xs.end(), c[0] - r);
    for (std::size_t i = static_cast<std::size_t>(it - xs.begin()); i < xs.size() && xs[i] <= c[0] + r; ++i) {
      const INT_ m = nodes[i];
      if (m == n[0] || m == n[1] || m == n[2] || m == n[3])
        continue;
      const Vec3 d = ora_sub(ora_pt(x, m), c);
      if (ora_dot(d, d) < r2 * (1.0 - tol)) {
        ++bad;
        break;
      }
    }
  }
  return bad;
}

// Quality of the tetrahedra: dihedral angles in degrees (6 per element) and
// the radius ratio 3 r_in / r_circ (1 for the regular tetrahedron), with
// histograms of 18 bins of 10 degrees and 10 bins of 0.1.
struct Quality {
  double dihedral_min = 180, dihedral_max = 0, dihedral_mean = 0;
  double ratio_min = 1, ratio_max = 0, ratio_mean = 0;
  std::array<INT_, 18> dihedral_histogram{};
  std::array<INT_, 10> ratio_histogram{};
};

inline double ora_radius_ratio(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d)
{
  const double v6 = std::fabs(ora_vol6(a, b, c, d));
  auto area2 = [](const Vec3 &p, const Vec3 &q, const Vec3 &r) {
    const Vec3 n = ora_cross(ora_sub(q, p), ora_sub(r, p));
    return std::sqrt(ora_dot(n, n));
  };
  const double s2 = area2(a, b, c) + area2(a, b, d) + area2(a, c, d) + area2(b, c, d); // twice the area
  Vec3 o;
  double r2 = 0;
  ora_circumsphere(a, b, c, d, &o, &r2);
  if (s2 == 0.0 || !std::isfinite(r2) || r2 == 0.0)
    return 0.0;
  const double r_in = v6 / s2; // 3 V / S with V = v6 / 6, S = s2 / 2
  return 3.0 * r_in / std::sqrt(r2);
}

inline Quality tet_quality(INT_ ntet, const INT_ *tet, const double *x)
{
  Quality q;
  std::int64_t nd = 0;
  static const int edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (INT_ e = 1; e <= ntet; ++e) {
    Vec3 p[4];
    for (int i = 0; i < 4; ++i)
      p[i] = ora_pt(x, tet[4 * e + i]);
    for (const auto &ed : edges) {
      // The two other nodes; the angle between the faces (edge, o1) and
      // (edge, o2) measured across the edge.
      int o[2], m = 0;
      for (int i = 0; i < 4; ++i)
        if (i != ed[0] && i != ed[1])
          o[m++] = i;
      const Vec3 t = ora_sub(p[ed[1]], p[ed[0]]);
      Vec3 n1 = ora_cross(t, ora_sub(p[o[0]], p[ed[0]]));
      Vec3 n2 = ora_cross(t, ora_sub(p[o[1]], p[ed[0]]));
      const double l = std::sqrt(ora_dot(n1, n1) * ora_dot(n2, n2));
      const double a = l > 0 ? std::acos(std::clamp(ora_dot(n1, n2) / l, -1.0, 1.0)) * 180.0 / M_PI : 0.0;
      q.dihedral_min = std::min(q.dihedral_min, a);
      q.dihedral_max = std::max(q.dihedral_max, a);
      q.dihedral_mean += a;
      ++q.dihedral_histogram[std::min(17, static_cast<int>(a / 10.0))];
      ++nd;
    }
    const double r = ora_radius_ratio(p[0], p[1], p[2], p[3]);
    q.ratio_min = std::min(q.ratio_min, r);
    q.ratio_max = std::max(q.ratio_max, r);
    q.ratio_mean += r;
    ++q.ratio_histogram[std::clamp(static_cast<int>(r * 10.0), 0, 9)];
  }
  if (ntet > 0) {
    q.dihedral_mean /= static_cast<double>(nd);
    q.ratio_mean /= ntet;
  }
  return q;
}

// Random-point containment: for each point the number of elements that hold
// it (each element cut into tetrahedra from its centroid to its faces, a quad
// split on the diagonal from its least node, so that two elements cut the
// quad they share alike; a point on a shared face may count twice, which
// random points almost never meet). Every point inside the boundary
// must be held exactly once: overlapping elements hold some twice, gaps none.
inline std::vector<INT_> containment_counts(const Grid &g, const std::vector<Vec3> &points)
{
  std::vector<INT_> count(points.size(), 0);
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    const Kind &K = ora_kind(k);
    Vec3 lo = ora_pt(g.x, n[0]), hi = lo, c{0, 0, 0};
    for (int i = 0; i < K.nn; ++i) {
      const Vec3 p = ora_pt(g.x, n[i]);
      for (int j = 0; j < 3; ++j) {
        lo[j] = std::min(lo[j], p[j]);
        hi[j] = std::max(hi[j], p[j]);
        c[j] += p[j] / K.nn;
      }
    }
    for (std::size_t q = 0; q < points.size(); ++q) {
      const Vec3 &p = points[q];
      if (p[0] < lo[0] || p[1] < lo[1] || p[2] < lo[2] || p[0] > hi[0] || p[1] > hi[1] || p[2] > hi[2])
        continue;
      bool in = false;
      for (const auto &face : K.faces) {
        std::vector<int> f = face;
        if (f.size() == 4) {
          int lo = 0;
          for (int i = 1; i < 4; ++i)
            if (n[f[i]] < n[f[lo]])
              lo = i;
          std::rotate(f.begin(), f.begin() + lo, f.end());
        }
        for (std::size_t i = 1; i + 1 < f.size() && !in; ++i) {
          // The tetrahedron (c, f0, f(i+1), f(i)) with its faces' normals
          // into it; p inside when on the inner side of all four.
          const Vec3 a = ora_pt(g.x, n[f[0]]), b = ora_pt(g.x, n[f[i + 1]]), d = ora_pt(g.x, n[f[i]]);
          const double v = ora_vol6(c, a, b, d);
          if (v == 0.0)
            continue;
          const double s0 = ora_vol6(p, a, b, d) / v, s1 = ora_vol6(c, p, b, d) / v,
                       s2 = ora_vol6(c, a, p, d) / v, s3 = ora_vol6(c, a, b, p) / v;
          in = s0 >= 0 && s1 >= 0 && s2 >= 0 && s3 >= 0;
        }
        if (in)
          break;
      }
      if (in)
        ++count[q];
    }
  });
  return count;
}

// Sum of the element volumes with every quad split on the diagonal from its
// least node, as the two elements that share it both split it: the sum then
// equals the enclosed volume also where quads are warped.
inline double grid_volume_split(const Grid &g)
{
  double v = 0.0;
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    const Kind &K = ora_kind(k);
    Vec3 c{0, 0, 0};
    for (int i = 0; i < K.nn; ++i)
      for (int j = 0; j < 3; ++j)
        c[j] += g.x[3 * n[i] + j] / K.nn;
    for (const auto &face : K.faces) {
      std::vector<int> f = face;
      if (f.size() == 4) {
        int lo = 0;
        for (int i = 1; i < 4; ++i)
          if (n[f[i]] < n[f[lo]])
            lo = i;
        std::rotate(f.begin(), f.begin() + lo, f.end());
      }
      for (std::size_t i = 1; i + 1 < f.size(); ++i)
        v += ora_vol6(c, ora_pt(g.x, n[f[0]]), ora_pt(g.x, n[f[i + 1]]), ora_pt(g.x, n[f[i]])) / 6.0;
    }
  });
  return v;
}

// Face matching with the named exception of mixed grids turned on: a quad
// face of one element (a prism's or hexahedron's side) may meet two
// triangular faces split on one of its diagonals, each of one other element,
// in the opposite orientation. Such quads and their two trias count as
// matched; everything else as in match_faces. split_quads gets their number.
inline FaceReport match_faces_split_quads(const Grid &g, const Surface *s, INT_ *split_quads)
{
  return ora_match_faces(g, s, split_quads);
}

// Face matching for a grid with a graded hexahedral core: besides the split
// quads, a quad face used once may be tiled exactly, in its plane and in
// the opposite orientation, by faces used once of other elements (four
// finer hexahedron faces, or the triangles of the gap around the hanging
// nodes of the finer faces along its edges). Such quads and their tiles
// count as matched; tiled_quads gets their number.
inline FaceReport match_faces_core(const Grid &g, const Surface *s, INT_ *split_quads, INT_ *tiled_quads)
{
  return ora_match_faces(g, s, split_quads, tiled_quads);
}

// The same check for a caller that does not need the number of split quads.
inline FaceReport match_faces_split_quads(const Grid &g, const Surface *s)
{
  INT_ split_quads = 0;
  return match_faces_split_quads(g, s, &split_quads);
}

// The named exception of two-sided (transparent) faces: each of the given
// trias must be the face of exactly two elements, one on each side (in
// opposite orientation). Returns the number of trias that are not; checked
// apart from match_faces, to which such faces are interior faces.
inline INT_ two_sided_faults(const Grid &g, INT_ ntria, const INT_ *inibf)
{
  std::map<std::array<INT_, 4>, std::array<int, 2>> uses; // count, forward
  for (INT_ f = 1; f <= ntria; ++f) {
    bool fw = false;
    uses[ora_key(&inibf[3 * f], 3, &fw)] = {0, 0};
  }
  ora_each_element(g, [&](int k, INT_, const INT_ *n) {
    for (const auto &f : ora_kind(k).faces) {
      if (f.size() != 3)
        continue;
      const INT_ fn[3] = {n[f[0]], n[f[1]], n[f[2]]};
      bool fw = false;
      const auto it = uses.find(ora_key(fn, 3, &fw));
      if (it != uses.end()) {
        ++it->second[0];
        it->second[1] += fw ? 1 : 0;
      }
    }
  });
  INT_ faults = 0;
  for (const auto &[key, u] : uses)
    faults += u[0] == 2 && u[1] == 1 ? 0 : 1;
  return faults;
}

} // namespace volume_oracle

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

#endif
