// The front of sub-grid recovery: extraction of the cavity surface, its
// groups, the element moves that close it face by face, their checks
// against the rest of the front, diagonal swaps of its boundary faces, and
// the hand-over of the new elements and nodes to the grid.
#include "molv3_inls_internal.h"
#include "molv3_internal.h"

#include "ru3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// The front's faces in lattices of boxes, one lattice a size: each face
// is placed, its box stretched by what a check's tolerance lets reach it, in
// the lattice whose boxes are as wide as it, so that it lies in at most
// eight. A check of a new element asks whether some face near it meets a
// condition: the lattices give every face whose stretched box reaches the
// region the condition can hold in (faces written since they were made,
// always), so that the answer is the one a look at every face gives.
struct MOLV3_FrontIndex {
  bool built = false;
  INT_ built_nface = 0;
  double origin[3] = {0, 0, 0};
  double h0 = 0;                                                  // box width of the finest lattice
  std::vector<std::vector<std::pair<std::uint64_t, INT_>>> level; // (box, face), by box
  std::vector<INT_> dirty, seen;
  std::vector<char> is_dirty;
  INT_ seen_mark = 0;
  std::vector<INT_> node_seen; // nodes tested by the check of a new element
  INT_ node_seen_mark = 0;
};

namespace
{

constexpr double kInlsPi = 3.14159265358979323846;

// Node slots of a face: the edge opposite node k runs from node (k+1)%3 to
// node (k+2)%3.
inline int inls_next(int k)
{
  return (k + 1) % 3;
}
inline int inls_prev(int k)
{
  return (k + 2) % 3;
}

inline const double *inls_p(const MOLV3_Front &fr, INT_ n)
{
  return fr.x + 3 * n;
}

inline bool inls_transparent(INT_ code)
{
  const INT_ a = code < 0 ? -code : code;
  return code == 3 || code == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// The slot of face h whose edge joins u and v (either direction), or -1.
int inls_edge_slot(const MOLV3_Front &fr, INT_ h, INT_ u, INT_ v)
{
  const INT_ *c = fr.inf + 3 * h;
  for (int j = 0; j < 3; ++j) {
    const INT_ a = c[inls_next(j)], b = c[inls_prev(j)];
    if ((a == u && b == v) || (a == v && b == u))
      return j;
  }
  return -1;
}

// Points h's slot on edge u-v at face f (h 0 or past the front: nothing).
void inls_relink(MOLV3_Front &fr, INT_ h, INT_ u, INT_ v, INT_ f)
{
  if (h <= 0 || h > fr.nface)
    return;
  const int j = inls_edge_slot(fr, h, u, v);
  if (j >= 0)
    fr.nbr[3 * h + j] = f;
}

// A face written (nodes set or put back): looked at by every check until the
// lattice is made again.
void inls_written(MOLV3_Front &fr, INT_ f)
{
  MOLV3_FrontIndex *ix = fr.index;
  if (!ix || !ix->built || f < 1)
    return;
  if (static_cast<std::size_t>(f) >= ix->is_dirty.size())
    ix->is_dirty.resize(static_cast<std::size_t>(fr.mface) + 1, 0);
  if (!ix->is_dirty[static_cast<std::size_t>(f)]) {
    ix->is_dirty[static_cast<std::size_t>(f)] = 1;
    ix->dirty.push_back(f);
  }
}

void inls_face_box(const MOLV3_Front &fr, INT_ f, double *lo, double *hi)
{
  const INT_ *c = fr.inf + 3 * f;
  for (int k = 0; k < 3; ++k) {
    lo[k] = hi[k] = fr.x[3 * c[0] + k];
    for (int j = 1; j < 3; ++j) {
      lo[k] = std::min(lo[k], fr.x[3 * c[j] + k]);
      hi[k] = std::max(hi[k], fr.x[3 * c[j] + k]);
    }
  }
}

bool inls_face_valid(const MOLV3_Front &fr, INT_ f)
{
  const INT_ *c = fr.inf + 3 * f;
  return c[0] >= 1 && c[0] <= fr.nnode && c[1] >= 1 && c[1] <= fr.nnode && c[2] >= 1 && c[2] <= fr.nnode;
}

// The largest tolerance t1 of a check the lattices serve (the sweeps' first
// setting); a check with a larger one looks at every face.
constexpr double kIndexT1 = 0.1;
constexpr int kIndexLevels = 48;
constexpr std::int64_t kBoxRange = std::int64_t{1} << 20;

// A face's box stretched for every check the lattices serve: a crossing
// lies in the face stretched by up to 2 t1 of its extent, or on one of its
// edges stretched by t1 of its length; rounding besides.
void inls_stretched_box(const MOLV3_Front &fr, INT_ f, double *lo, double *hi, double *width)
{
  inls_face_box(fr, f, lo, hi);
  double extent = 0.0, far = 0.0;
  for (int k = 0; k < 3; ++k) {
    extent = std::max(extent, hi[k] - lo[k]);
    far = std::max({far, std::fabs(lo[k]), std::fabs(hi[k])});
  }
  const double pad = 3.0 * kIndexT1 * extent + 1e-9 * extent + 1e-12 * far;
  *width = 0.0;
  for (int k = 0; k < 3; ++k) {
    lo[k] -= pad;
    hi[k] += pad;
    *width = std::max(*width, hi[k] - lo[k]);
  }
}

std::int64_t inls_box_of(const MOLV3_FrontIndex &ix, int k, double v, double h)
{
  const double c = std::floor((v - ix.origin[k]) / h);
  if (!(c > static_cast<double>(-kBoxRange)))
    return -kBoxRange;
  if (!(c < static_cast<double>(kBoxRange - 1)))
    return kBoxRange - 1;
  return static_cast<std::int64_t>(c);
}

std::uint64_t inls_box_key(std::int64_t i, std::int64_t j, std::int64_t k)
{
  return (static_cast<std::uint64_t>(i + kBoxRange) << 42) |
         (static_cast<std::uint64_t>(j + kBoxRange) << 21) | static_cast<std::uint64_t>(k + kBoxRange);
}

// The lattices of faces 1..nface.
void inls_index_build(MOLV3_Front &fr)
{
  MOLV3_FrontIndex &ix = *fr.index;
  for (const INT_ f : ix.dirty)
    ix.is_dirty[static_cast<std::size_t>(f)] = 0;
  ix.dirty.clear();
  ix.built = true;
  ix.built_nface = fr.nface;
  ix.level.assign(kIndexLevels, {});
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, smallest = 0.0;
  bool any = false;
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (!inls_face_valid(fr, f))
      continue;
    double a[3], b[3], w = 0.0;
    inls_stretched_box(fr, f, a, b, &w);
    for (int k = 0; k < 3; ++k) {
      lo[k] = any ? std::min(lo[k], a[k]) : a[k];
      hi[k] = any ? std::max(hi[k], b[k]) : b[k];
    }
    if (w > 0.0)
      smallest = smallest > 0.0 ? std::min(smallest, w) : w;
    any = true;
  }
  const double span = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 0.0});
  std::copy(lo, lo + 3, ix.origin);
  ix.h0 = std::max({smallest, span * 1e-6, std::numeric_limits<double>::min()});
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (!inls_face_valid(fr, f))
      continue;
    double a[3], b[3], w = 0.0;
    inls_stretched_box(fr, f, a, b, &w);
    int L = 0;
    double h = ix.h0;
    while (h < w && L + 1 < kIndexLevels) {
      h *= 2.0;
      ++L;
    }
    std::int64_t c0[3], c1[3];
    for (int k = 0; k < 3; ++k) {
      c0[k] = inls_box_of(ix, k, a[k], h);
      c1[k] = inls_box_of(ix, k, b[k], h);
    }
    auto &cells = ix.level[static_cast<std::size_t>(L)];
    for (std::int64_t i = c0[0]; i <= c1[0]; ++i)
      for (std::int64_t j = c0[1]; j <= c1[1]; ++j)
        for (std::int64_t k = c0[2]; k <= c1[2]; ++k)
          cells.emplace_back(inls_box_key(i, j, k), f);
  }
  for (auto &cells : ix.level)
    std::sort(cells.begin(), cells.end());
}

// The front's lattices, made again when many faces were written since.
MOLV3_FrontIndex &inls_index(const MOLV3_Front &front)
{
  MOLV3_Front &fr = const_cast<MOLV3_Front &>(front); // the lattices are the front's cache
  MOLV3_FrontIndex &ix = *fr.index;
  // Written faces are looked at by every check: the lattices are made again
  // when they are about twice the square root of the faces, which balances
  // their cost against the making.
  if (!ix.built ||
      ix.dirty.size() > 32 + 2 * static_cast<std::size_t>(std::sqrt(static_cast<double>(ix.built_nface))))
    inls_index_build(fr);
  return ix;
}

// True when test(f) holds for a face f whose stretched box reaches [lo, hi],
// or that was written since the lattices were made; each face is tested at
// most once. With a tolerance t1 above the lattices', every face is looked
// at, as on a front made without lattices.
template <class Test>
bool inls_any_near(const MOLV3_Front &front, double t1, const double *lo, const double *hi, Test test)
{
  if (!front.index) {
    for (INT_ f = 1; f <= front.nface; ++f)
      if (test(f))
        return true;
    return false;
  }
  MOLV3_Front &fr = const_cast<MOLV3_Front &>(front);
  MOLV3_FrontIndex &ix = inls_index(fr);
  if (ix.seen.size() < static_cast<std::size_t>(fr.nface) + 1)
    ix.seen.resize(static_cast<std::size_t>(fr.mface) + 1, 0);
  if (++ix.seen_mark == std::numeric_limits<INT_>::max()) {
    std::fill(ix.seen.begin(), ix.seen.end(), 0);
    ix.seen_mark = 1;
  }
  const INT_ mark = ix.seen_mark;
  const auto look = [&](INT_ f) {
    if (f < 1 || f > fr.nface || ix.seen[static_cast<std::size_t>(f)] == mark)
      return false;
    ix.seen[static_cast<std::size_t>(f)] = mark;
    return test(f);
  };
  if (!(t1 <= kIndexT1)) {
    for (INT_ f = 1; f <= fr.nface; ++f)
      if (look(f))
        return true;
    return false;
  }
  for (const INT_ f : ix.dirty)
    if (look(f))
      return true;
  for (INT_ f = ix.built_nface + 1; f <= fr.nface; ++f)
    if (look(f))
      return true;
  double h = ix.h0;
  for (const auto &cells : ix.level) {
    if (!cells.empty()) {
      std::int64_t c0[3], c1[3];
      std::int64_t count = 1;
      for (int k = 0; k < 3; ++k) {
        c0[k] = inls_box_of(ix, k, lo[k], h);
        c1[k] = inls_box_of(ix, k, hi[k], h);
        count *= c1[k] - c0[k] + 1;
      }
      if (count <= 64) {
        for (std::int64_t i = c0[0]; i <= c1[0]; ++i)
          for (std::int64_t j = c0[1]; j <= c1[1]; ++j)
            for (std::int64_t k = c0[2]; k <= c1[2]; ++k) {
              const std::uint64_t key = inls_box_key(i, j, k);
              auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, INT_{0}));
              for (; it != cells.end() && it->first == key; ++it)
                if (look(it->second))
                  return true;
            }
      } else if (const std::int64_t rows = (c1[0] - c0[0] + 1) * (c1[1] - c0[1] + 1);
                 rows * 32 < static_cast<std::int64_t>(cells.size())) {
        // Cells are sorted by their first, second, then third index: each
        // row of the box along the third is one run of the list.
        for (std::int64_t i = c0[0]; i <= c1[0]; ++i)
          for (std::int64_t j = c0[1]; j <= c1[1]; ++j) {
            const std::uint64_t last = inls_box_key(i, j, c1[2]);
            auto it = std::lower_bound(cells.begin(), cells.end(),
                                       std::make_pair(inls_box_key(i, j, c0[2]), INT_{0}));
            for (; it != cells.end() && it->first <= last; ++it)
              if (look(it->second))
                return true;
          }
      } else {
        for (const auto &[key, f] : cells) {
          const std::int64_t i = static_cast<std::int64_t>(key >> 42) - kBoxRange,
                             j = static_cast<std::int64_t>((key >> 21) & ((std::uint64_t{1} << 21) - 1)) -
                                 kBoxRange,
                             k = static_cast<std::int64_t>(key & ((std::uint64_t{1} << 21) - 1)) - kBoxRange;
          if (i >= c0[0] && i <= c1[0] && j >= c0[1] && j <= c1[1] && k >= c0[2] && k <= c1[2] && look(f))
            return true;
        }
      }
    }
    h *= 2.0;
  }
  return false;
}

void inls_set_face(MOLV3_Front &fr, INT_ f, INT_ a, INT_ b, INT_ c)
{
  fr.inf[3 * f] = a;
  fr.inf[3 * f + 1] = b;
  fr.inf[3 * f + 2] = c;
  inls_written(fr, f);
}

void inls_cross(const double *u, const double *v, double *w)
{
  w[0] = u[1] * v[2] - u[2] * v[1];
  w[1] = u[2] * v[0] - u[0] * v[2];
  w[2] = u[0] * v[1] - u[1] * v[0];
}

double inls_dot(const double *u, const double *v)
{
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

void inls_sub(const double *a, const double *b, double *d)
{
  d[0] = a[0] - b[0];
  d[1] = a[1] - b[1];
  d[2] = a[2] - b[2];
}

// Unnormalised normal of the tria of points a, b, c.
void inls_normal(const double *a, const double *b, const double *c, double *n)
{
  double u[3], v[3];
  inls_sub(b, a, u);
  inls_sub(c, a, v);
  inls_cross(u, v, n);
}

// Six times the signed volume of a, b, c, d.
double inls_vol(const double *a, const double *b, const double *c, const double *d)
{
  double n[3], w[3];
  inls_normal(a, b, c, n);
  inls_sub(d, a, w);
  return inls_dot(n, w);
}

bool inls_pierces(const double *a, const double *b, const double *p1, const double *p2, const double *p3,
                  double t1, double t2)
{
  return molv3_inls_pierces(a, b, p1, p2, p3, t1, t2);
}

// The box of a tria, its largest extent and its largest coordinate.
void inls_tria_box(const double *const P[3], double *lo, double *hi, double *extent, double *far)
{
  *extent = *far = 0.0;
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::min({P[0][k], P[1][k], P[2][k]});
    hi[k] = std::max({P[0][k], P[1][k], P[2][k]});
    *extent = std::max(*extent, hi[k] - lo[k]);
    *far = std::max({*far, std::fabs(lo[k]), std::fabs(hi[k])});
  }
}

// True when no edge of the face of nodes n (either way round) can pierce,
// with margin t1, the tria through p0 of normal `normal` (as inls_pierces
// makes it; `size` its 1-norm) whose crossings lie in [lo, hi]. Only faces
// the piercing test refuses are passed over, so an edge of one stamped or
// not gives the same answer.
//
// A crossing lies on the edge stretched by t1 of its length, so in the
// face's box stretched by t1 of its extent, rounding besides.
//
// With d a node's n.(x - p0), the piercing test's crossing parameter along
// u-v is d_u over its own n.(u - v), which differs from d_u - d_v by a few
// roundings of |n| L (L the nodes' reach from p0); it lies in [-t1, 1 + t1]
// only when the nodes are not all on one side or min |d| <= t1 (max d - min
// d) + (1 + t1) (that rounding). The margin below is far above it.
bool inls_edges_miss(const MOLV3_Front &fr, const INT_ *n, const double *lo, const double *hi,
                     const double *p0, const double *normal, double size, double t1)
{
  if (!(t1 >= 0.0))
    return false;
  const double *X[3] = {inls_p(fr, n[0]), inls_p(fr, n[1]), inls_p(fr, n[2])};
  double flo[3], fhi[3], extent = 0.0, far = 0.0;
  inls_tria_box(X, flo, fhi, &extent, &far);
  const double pad = t1 * extent + 1e-9 * extent + 1e-12 * far;
  for (int k = 0; k < 3; ++k)
    if (flo[k] - pad > hi[k] || fhi[k] + pad < lo[k])
      return true;
  double d[3], reach = 0.0;
  for (int j = 0; j < 3; ++j) {
    double w[3];
    inls_sub(X[j], p0, w);
    d[j] = inls_dot(normal, w);
    reach = std::max({reach, std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])});
  }
  const double spread = std::max({d[0], d[1], d[2]}) - std::min({d[0], d[1], d[2]});
  const double off = t1 * spread + 1e-9 * (1.0 + t1) * size * reach + std::numeric_limits<double>::min();
  // Written so that a node not a number keeps the face.
  return (d[0] > off && d[1] > off && d[2] > off) || (d[0] < -off && d[1] < -off && d[2] < -off);
}

// Links slot j of face f with the face of the group across that edge.
int inls_link(MOLV3_Front &fr, INT_ f, int j, INT_ group)
{
  const INT_ *c = fr.inf + 3 * f;
  INT_ nb = 0, slot = 0;
  const int st = molv3_ifif1(f, group, c[inls_next(j)], c[inls_prev(j)], c[j], &nb, &slot, &fr);
  if (st > 0)
    return st;
  if (st == 0 && nb > 0) {
    fr.nbr[3 * f + j] = nb;
    fr.nbr[3 * nb + slot - 1] = f;
  }
  return 0;
}

// The next element slot, or 0 past the limit.
INT_ inls_new_element(MOLV3_Front &fr, INT_ a, INT_ b, INT_ c, INT_ d)
{
  if (fr.nelem >= fr.melem)
    return 0;
  const INT_ e = ++fr.nelem;
  fr.el[4 * e] = a;
  fr.el[4 * e + 1] = b;
  fr.el[4 * e + 2] = c;
  fr.el[4 * e + 3] = d;
  return e;
}

// A free face slot (flag 0) from `from` on, or the next new one; 0 past the
// limit.
INT_ inls_face_slot(MOLV3_Front &fr, INT_ *from)
{
  for (INT_ f = *from; f <= fr.nface; ++f)
    if (fr.flag[f] == 0) {
      *from = f + 1;
      return f;
    }
  if (fr.nface >= fr.mface)
    return 0;
  const INT_ f = ++fr.nface;
  *from = f + 1;
  return f;
}

// The largest corner angle of the tria a, b, c (degrees).
double inls_max_angle(const double *a, const double *b, const double *c)
{
  const double *P[3] = {a, b, c};
  double worst = 0.0;
  for (int k = 0; k < 3; ++k) {
    double u[3], v[3];
    inls_sub(P[(k + 1) % 3], P[k], u);
    inls_sub(P[(k + 2) % 3], P[k], v);
    const double l = std::sqrt(inls_dot(u, u) * inls_dot(v, v));
    const double ang =
        l > 0.0 ? std::acos(std::clamp(inls_dot(u, v) / l, -1.0, 1.0)) * 180.0 / kInlsPi : 180.0;
    worst = std::max(worst, ang);
  }
  return worst;
}

// The dihedral angle (degrees, 180 when flat) between the trias (a, b, c)
// and (d, c, b) across b-c.
double inls_dihedral(const double *a, const double *b, const double *c, const double *d)
{
  double n1[3], n2[3];
  inls_normal(a, b, c, n1);
  inls_normal(d, c, b, n2);
  const double l = std::sqrt(inls_dot(n1, n1) * inls_dot(n2, n2));
  if (l <= 0.0)
    return 0.0;
  return 180.0 - std::acos(std::clamp(inls_dot(n1, n2) / l, -1.0, 1.0)) * 180.0 / kInlsPi;
}

} // namespace

int molv3_front_alloc(INT_ mface, INT_ mnode, INT_ melem, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  fr = MOLV3_Front{};
  INT_ err = 0;
  const std::size_t F = ug_entries(std::int64_t{mface} + 1), F3 = ug_entries(std::int64_t{mface} + 1, 3);
  const std::size_t N = ug_entries(std::int64_t{mnode} + 2), E4 = ug_entries(std::int64_t{melem} + 1, 4);
  fr.flag = ug_alloc_array<INT_>(&err, F);
  fr.ibf = ug_alloc_array<INT_>(&err, F);
  fr.mark = ug_alloc_array<INT_>(&err, F);
  fr.work = ug_alloc_array<INT_>(&err, F);
  fr.inf = ug_alloc_array<INT_>(&err, F3);
  fr.nbr = ug_alloc_array<INT_>(&err, F3);
  fr.stamp = ug_alloc_array<INT_>(&err, F3);
  fr.gnode = ug_alloc_array<INT_>(&err, N);
  fr.count = ug_alloc_array<INT_>(&err, N);
  fr.nfi = ug_alloc_array<INT_>(&err, N);
  fr.el = ug_alloc_array<INT_>(&err, E4);
  fr.x = ug_alloc_array<double>(&err, ug_entries(std::int64_t{mnode} + 2, 3));
  fr.index = new (std::nothrow) MOLV3_FrontIndex{};
  if (err != 0 || !fr.index) {
    molv3_front_free(front);
    return ug_error(100141, "unable to allocate required memory");
  }
  std::fill(fr.flag, fr.flag + F, 0);
  std::fill(fr.ibf, fr.ibf + F, 0);
  std::fill(fr.mark, fr.mark + F, 0);
  std::fill(fr.work, fr.work + F, 0);
  std::fill(fr.inf, fr.inf + F3, 0);
  std::fill(fr.nbr, fr.nbr + F3, 0);
  std::fill(fr.stamp, fr.stamp + F3, 0);
  std::fill(fr.gnode, fr.gnode + N, 0);
  std::fill(fr.count, fr.count + N, 0);
  std::fill(fr.nfi, fr.nfi + N, 0);
  fr.mface = mface;
  fr.mnode = mnode;
  fr.melem = melem;
  return 0;
}

void molv3_front_free(MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  for (INT_ *a : {fr.flag, fr.ibf, fr.mark, fr.work, fr.inf, fr.nbr, fr.stamp, fr.gnode, fr.count, fr.nfi,
                  fr.el, fr.nfl})
    ug_free(a);
  ug_free(fr.x);
  delete fr.index;
  fr = MOLV3_Front{};
}

int molv3_iexf(INT_ nbface, INT_ nelem, INT_ nnode, const INT_ *ibcibf, const INT_ *ibfel, const INT_ *ieliel,
               const INT_ *inibf, const INT_ *iniel, INT_ *node_mark, const double *x, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  fr.nface = 0;
  for (INT_ j = 1; j <= nbface; ++j) {
    if (ibfel[j] != 0)
      continue;
    if (fr.nface >= fr.mface)
      return ug_error(117, "not enough faces allocated for direct boundary recovery");
    const INT_ f = ++fr.nface;
    inls_set_face(fr, f, inibf[3 * j], inibf[3 * j + 1], inibf[3 * j + 2]);
    fr.flag[f] = ibcibf ? ibcibf[j] : 1;
    fr.ibf[f] = j;
  }
  // Faces of an element opposite node 1, 2, 3, 4, turned out of the element.
  static constexpr int kFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k) {
      if (ieliel[4 * e + k] != 0)
        continue;
      if (fr.nface >= fr.mface)
        return ug_error(118 + k, "not enough faces allocated for direct boundary recovery");
      const INT_ f = ++fr.nface;
      const INT_ *c = iniel + 4 * e;
      inls_set_face(fr, f, c[kFace[k][0]], c[kFace[k][1]], c[kFace[k][2]]);
      fr.flag[f] = 1;
      fr.ibf[f] = 0;
    }
  std::fill(node_mark, node_mark + nnode + 1, 0);
  for (INT_ f = 1; f <= fr.nface; ++f)
    for (int k = 0; k < 3; ++k)
      node_mark[fr.inf[3 * f + k]] = 1;
  INT_ n = 0;
  for (INT_ i = 1; i <= nnode; ++i) {
    if (node_mark[i] == 0)
      continue;
    if (n >= fr.mnode)
      return ug_error(106, "not enough nodes allocated for direct boundary recovery");
    node_mark[i] = ++n;
    fr.gnode[n] = i;
    std::copy(x + 3 * i, x + 3 * i + 3, fr.x + 3 * n);
  }
  for (INT_ f = 1; f <= fr.nface; ++f)
    for (int k = 0; k < 3; ++k)
      fr.inf[3 * f + k] = node_mark[fr.inf[3 * f + k]];
  fr.nnode = fr.nnode_grid = n;
  fr.nelem = 0;
  return 0;
}

int molv3_ifif(INT_ nbface, INT_ *ierribf, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  const INT_ n0 = fr.nface;
  INT_ *link = fr.work;
  bool any = false;
  for (INT_ f = 1; f <= n0; ++f)
    link[f] = 0;
  for (INT_ f = 1; f <= n0; ++f) {
    if (!inls_transparent(fr.flag[f]))
      continue;
    if (fr.nface >= fr.mface)
      return ug_error(122, "not enough faces allocated for direct boundary recovery");
    const INT_ g = ++fr.nface;
    const INT_ *c = fr.inf + 3 * f;
    inls_set_face(fr, g, c[0], c[2], c[1]);
    fr.ibf[g] = -fr.ibf[f];
    fr.flag[g] = 1;
    fr.flag[f] = 1;
    fr.work[g] = f;
    link[f] = g;
    any = true;
  }
  if (!any)
    return 0;
  // The copies take the links of the sheet they copy, turned with them.
  for (INT_ f = 1; f <= n0; ++f) {
    const INT_ g = link[f];
    if (g == 0)
      continue;
    const INT_ *nf = fr.nbr + 3 * f;
    const INT_ across[3] = {nf[0], nf[2], nf[1]};
    for (int j = 0; j < 3; ++j)
      fr.nbr[3 * g + j] = (across[j] > 0 && across[j] <= n0 && link[across[j]] > 0) ? link[across[j]] : 0;
  }
  for (INT_ j = 1; j <= nbface; ++j)
    ierribf[j] = 0;
  bool open = false;
  auto partner = [&](INT_ h) { return h <= n0 ? link[h] : fr.work[h]; };
  for (INT_ h = 1; h <= fr.nface; ++h) {
    if (partner(h) == 0)
      continue;
    for (int j = 0; j < 3; ++j) {
      if (fr.nbr[3 * h + j] > 0)
        continue;
      const INT_ u = fr.inf[3 * h + inls_next(j)], v = fr.inf[3 * h + inls_prev(j)];
      INT_ found = 0;
      int found_slot = -1;
      // Faces at u as listed before the doubling, and their copies.
      for (INT_ m = fr.nfi[u]; m < fr.nfi[u + 1] && found == 0; ++m) {
        const INT_ cands[2] = {fr.nfl[m], link[fr.nfl[m]]};
        for (const INT_ g : cands) {
          if (g <= 0 || g == h || g == partner(h))
            continue;
          const INT_ *c = fr.inf + 3 * g;
          for (int s = 0; s < 3; ++s)
            if (c[inls_next(s)] == v && c[inls_prev(s)] == u) {
              found = g;
              found_slot = s;
            }
          if (found)
            break;
        }
      }
      if (found) {
        fr.nbr[3 * h + j] = found;
        fr.nbr[3 * found + found_slot] = h;
      } else {
        open = true;
        const INT_ b = fr.ibf[h] < 0 ? -fr.ibf[h] : fr.ibf[h];
        if (b > 0 && b <= nbface)
          ierribf[b] = -1;
      }
    }
  }
  if (open) {
    (void)ug_error(200105, "boundary recovery failed at start of sub-grid recovery");
    ug_error_message("*** there are unrecoverd embedded/transparent faces ***");
    return 200105;
  }
  for (INT_ h = 1; h <= fr.nface; ++h)
    fr.work[h] = 0;
  return 0;
}

void molv3_ierrif(INT_ status, INT_ nbface, INT_ *ierribf, const MOLV3_Front *front)
{
  if (status <= 0)
    return;
  const MOLV3_Front &fr = *front;
  for (INT_ j = 1; j <= nbface; ++j)
    ierribf[j] = 0;
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (fr.mark[f] != -1)
      continue;
    const INT_ b = fr.ibf[f] < 0 ? -fr.ibf[f] : fr.ibf[f];
    if (b > 0 && b <= nbface)
      ierribf[b] = -1;
  }
}

INT_ molv3_ifgif(MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  INT_ *queue = fr.work;
  INT_ left = 0;
  for (INT_ f = 1; f <= fr.nface; ++f)
    if (fr.flag[f] > 0) {
      fr.flag[f] = -1;
      ++left;
    }
  INT_ groups = 0;
  bool first = true;
  INT_ low = 1;
  while (left > 0) {
    INT_ start = 0;
    if (first) {
      for (INT_ f = fr.nface; f >= 1 && start == 0; --f)
        if (fr.flag[f] == -1)
          start = f;
      first = false;
    } else {
      while (low <= fr.nface && fr.flag[low] != -1)
        ++low;
      start = low;
    }
    const INT_ g = ++groups;
    INT_ head = 0, tail = 0;
    fr.flag[start] = g;
    queue[++tail] = start;
    --left;
    while (head < tail) {
      const INT_ f = queue[++head];
      for (int j = 0; j < 3; ++j) {
        const INT_ h = fr.nbr[3 * f + j];
        if (h > 0 && h <= fr.nface && fr.flag[h] == -1) {
          fr.flag[h] = g;
          queue[++tail] = h;
          --left;
        }
      }
    }
  }
  return groups;
}

void molv3_iinl(INT_ keep_stamps, INT_ group, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  if (keep_stamps == 0) {
    std::fill(fr.stamp, fr.stamp + 3 * (std::size_t(fr.nface) + 1), 0);
    fr.stamp_last = 0;
  }
  std::fill(fr.count, fr.count + fr.nnode + 1, 0);
  for (INT_ f = 1; f <= fr.nface; ++f)
    if (fr.flag[f] == group)
      for (int k = 0; k < 3; ++k)
        ++fr.count[fr.inf[3 * f + k]];
}

namespace
{

// Entries recorded at most (16 M: 64 MB); a longer fill replays that far.
constexpr std::size_t kReplayLimit = std::size_t{1} << 24;

// A check's arguments hashed into the upper 30 bits of a replay entry.
std::uint32_t replay_key(int kind, INT_ a, INT_ b, INT_ c, INT_ d, double t1, double t2)
{
  std::uint64_t h = 0x9E3779B97F4A7C15u * static_cast<std::uint64_t>(kind + 1);
  const auto mix = [&h](std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
  };
  for (const INT_ v : {a, b, c, d})
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
  std::uint64_t bits1 = 0, bits2 = 0;
  std::memcpy(&bits1, &t1, sizeof bits1);
  std::memcpy(&bits2, &t2, sizeof bits2);
  mix(bits1);
  mix(bits2);
  return static_cast<std::uint32_t>(h >> 32) & ~std::uint32_t{3};
}

// The recorded answer of the check of this key (true), when the second
// fill replays the first and has not reached the first check it makes
// itself. A check that looked at the lattices looks at them here too, so
// that they are made again at the same checks as in the first fill.
bool replay_take(const MOLV3_Front &fr, std::uint32_t key, INT_ *answer)
{
  MOLV3_FillReplay *r = fr.replay;
  if (!r || !r->replaying)
    return false;
  if (r->next >= r->until || r->next >= r->calls.size() || (r->calls[r->next] & ~std::uint32_t{3}) != key) {
    r->replaying = false;
    return false;
  }
  const std::uint32_t entry = r->calls[r->next++];
  if ((entry & 2u) != 0 && fr.index)
    (void)inls_index(fr);
  *answer = static_cast<INT_>(entry & 1u);
  return true;
}

// Records a check made by the first fill.
void replay_put(const MOLV3_Front &fr, std::uint32_t key, bool queried, INT_ answer)
{
  MOLV3_FillReplay *r = fr.replay;
  if (!r || !r->recording)
    return;
  if (r->calls.size() >= kReplayLimit) {
    r->until = std::min(r->until, r->calls.size());
    r->recording = false;
    return;
  }
  r->calls.push_back(key | (queried ? 2u : 0u) | (answer != 0 ? 1u : 0u));
}

bool replay_recording(const MOLV3_Front &fr)
{
  return fr.replay && fr.replay->recording;
}

// The check being made is the first whose answer the second fill may give
// otherwise: it makes that check and every later one itself.
void replay_ends_here(const MOLV3_Front &fr)
{
  MOLV3_FillReplay *r = fr.replay;
  r->until = std::min(r->until, r->calls.size());
  r->recording = false;
}

// A front check of kind 0 (faces), 1 (edges) or 2 (nodes) with its four
// node or group arguments: its recorded answer when the second fill replays
// the first, else made (make(&queried) gives the answer and whether the
// check looked at the lattices) and recorded when the first fill records. A
// replayed edge check takes its stamp as the check itself would.
template <class Make>
INT_ replayed(const MOLV3_Front &fr, int kind, const std::array<INT_, 4> &args, double t1, double t2,
              Make make)
{
  MOLV3_FillReplay *r = fr.replay;
  if (!r || !(r->recording || r->replaying)) {
    bool queried = false;
    return make(&queried);
  }
  const std::uint32_t key = replay_key(kind, args[0], args[1], args[2], args[3], t1, t2);
  INT_ answer = 0;
  if (replay_take(fr, key, &answer)) {
    if (kind == 1)
      ++const_cast<MOLV3_Front &>(fr).stamp_last;
    return answer;
  }
  bool queried = false;
  answer = make(&queried);
  replay_put(fr, key, queried, answer);
  return answer;
}

INT_ ichkf_made(INT_ group, INT_ a, INT_ b, double t1, double t2, const MOLV3_Front &fr)
{
  // A crossing lies on the segment stretched by t1 of its length at either
  // end (and in the face's stretched box).
  const double *A = inls_p(fr, a), *B = inls_p(fr, b);
  double lo[3], hi[3], length = 0.0, far = 0.0;
  for (int k = 0; k < 3; ++k) {
    length = std::max(length, std::fabs(B[k] - A[k]));
    far = std::max({far, std::fabs(A[k]), std::fabs(B[k])});
  }
  for (int k = 0; k < 3; ++k) {
    const double pad = t1 * std::fabs(B[k] - A[k]) + 1e-9 * length + 1e-12 * far;
    lo[k] = std::min(A[k], B[k]) - pad;
    hi[k] = std::max(A[k], B[k]) + pad;
  }
  return inls_any_near(fr, t1, lo, hi,
                       [&](INT_ f) {
                         if (fr.flag[f] != group)
                           return false;
                         const INT_ *c = fr.inf + 3 * f;
                         if (c[0] == a || c[1] == a || c[2] == a || c[0] == b || c[1] == b || c[2] == b)
                           return false;
                         return inls_pierces(A, B, inls_p(fr, c[0]), inls_p(fr, c[1]), inls_p(fr, c[2]), t1,
                                             t2);
                       })
             ? 1
             : 0;
}

INT_ ichke_made(INT_ group, INT_ a, INT_ b, INT_ c, double t1, double t2, MOLV3_Front &fr)
{
  const INT_ stamp = ++fr.stamp_last;
  // A crossing lies in the tria stretched by up to 2 t1 of its extent (and
  // in the stretched box of the face whose edge it is on).
  const double *P[3] = {inls_p(fr, a), inls_p(fr, b), inls_p(fr, c)};
  double lo[3], hi[3], extent = 0.0, far = 0.0;
  inls_tria_box(P, lo, hi, &extent, &far);
  for (int k = 0; k < 3; ++k) {
    const double pad = 3.0 * t1 * extent + 1e-9 * extent + 1e-12 * far;
    lo[k] -= pad;
    hi[k] += pad;
  }
  // The tria's normal as the piercing test makes it.
  double normal[3];
  inls_normal(P[0], P[1], P[2], normal);
  const double normal_size = std::fabs(normal[0]) + std::fabs(normal[1]) + std::fabs(normal[2]);
  return inls_any_near(fr, t1, lo, hi,
                       [&](INT_ f) {
                         if (fr.flag[f] != group)
                           return false;
                         const INT_ *n = fr.inf + 3 * f;
                         if (inls_edges_miss(fr, n, lo, hi, P[0], normal, normal_size, t1))
                           return false;
                         for (int j = 0; j < 3; ++j) {
                           if (fr.stamp[3 * f + j] == stamp)
                             continue;
                           const INT_ u = n[inls_next(j)], v = n[inls_prev(j)];
                           fr.stamp[3 * f + j] = stamp;
                           const INT_ h = fr.nbr[3 * f + j];
                           if (h > 0 && h <= fr.nface) {
                             const int s = inls_edge_slot(fr, h, u, v);
                             if (s >= 0)
                               fr.stamp[3 * h + s] = stamp;
                           }
                           if (u == a || u == b || u == c || v == a || v == b || v == c)
                             continue;
                           if (inls_pierces(inls_p(fr, u), inls_p(fr, v), P[0], P[1], P[2], t1, t2))
                             return true;
                         }
                         return false;
                       })
             ? 1
             : 0;
}

INT_ ichkn_made(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double t1, double t2, const MOLV3_Front &fr,
                bool *queried)
{
  double vol = 0.0;
  if (ru3_chk_tet_vol(n1, n2, n3, n4, &vol, fr.x, t2) != 0) {
    const bool resolved = (fr.needles || replay_recording(fr)) && vol > 0.0 &&
                          molv3_vol_resolved(inls_p(fr, n1), inls_p(fr, n2), inls_p(fr, n3), inls_p(fr, n4),
                                             MOLV3_VOL_RESOLVED);
    if (!fr.needles && resolved)
      replay_ends_here(fr);
    if (!(fr.needles && resolved))
      return 1;
  }
  *queried = true;
  const INT_ t[4] = {n1, n2, n3, n4};
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = hi[k] = fr.x[3 * n1 + k];
    for (int i = 1; i < 4; ++i) {
      lo[k] = std::min(lo[k], fr.x[3 * t[i] + k]);
      hi[k] = std::max(hi[k], fr.x[3 * t[i] + k]);
    }
  }
  const double *P[4] = {inls_p(fr, n1), inls_p(fr, n2), inls_p(fr, n3), inls_p(fr, n4)};
  const double floor = -t1 * vol;
  // The volume with the node in place of n4 has the element's own normal:
  // made once, as inls_vol makes it, it is the first and cheapest test.
  double base[3];
  inls_normal(P[0], P[1], P[2], base);
  // A node is shared by several faces; its answer is the same each time, so
  // it is tested once.
  MOLV3_FrontIndex *ix = fr.index;
  INT_ node_mark = 0;
  if (ix) {
    if (ix->node_seen.size() < static_cast<std::size_t>(fr.nnode) + 1)
      ix->node_seen.assign(static_cast<std::size_t>(std::max(fr.mnode, fr.nnode)) + 2, 0);
    if (++ix->node_seen_mark == std::numeric_limits<INT_>::max()) {
      std::fill(ix->node_seen.begin(), ix->node_seen.end(), 0);
      ix->node_seen_mark = 1;
    }
    node_mark = ix->node_seen_mark;
  }
  // A front node in the element lies in its box: the faces that hold one
  // reach the box.
  return inls_any_near(fr, 0.0, lo, hi,
                       [&](INT_ f) {
                         if (fr.flag[f] <= 0)
                           return false;
                         for (int j = 0; j < 3; ++j) {
                           const INT_ m = fr.inf[3 * f + j];
                           if (m == n1 || m == n2 || m == n3 || m == n4)
                             continue;
                           const double *q = inls_p(fr, m);
                           if (q[0] < lo[0] || q[0] > hi[0] || q[1] < lo[1] || q[1] > hi[1] || q[2] < lo[2] ||
                               q[2] > hi[2])
                             continue;
                           if (ix && static_cast<std::size_t>(m) < ix->node_seen.size()) {
                             INT_ &seen = ix->node_seen[static_cast<std::size_t>(m)];
                             if (seen == node_mark)
                               continue;
                             seen = node_mark;
                           }
                           double w[3];
                           inls_sub(q, P[0], w);
                           bool inside = inls_dot(base, w) > floor;
                           for (int i = 0; i < 3 && inside; ++i) {
                             const double *Q[4] = {P[0], P[1], P[2], P[3]};
                             Q[i] = q;
                             inside = inls_vol(Q[0], Q[1], Q[2], Q[3]) > floor;
                           }
                           if (inside)
                             return true;
                         }
                         return false;
                       })
             ? 1
             : 0;
}

} // namespace

INT_ molv3_ichkf(INT_ group, INT_ a, INT_ b, double t1, double t2, const MOLV3_Front *front)
{
  return replayed(*front, 0, {group, a, b, 0}, t1, t2, [&](bool *queried) {
    *queried = true;
    return ichkf_made(group, a, b, t1, t2, *front);
  });
}

INT_ molv3_ichke(INT_ group, INT_ a, INT_ b, INT_ c, double t1, double t2, MOLV3_Front *front)
{
  return replayed(*front, 1, {group, a, b, c}, t1, t2, [&](bool *queried) {
    *queried = true;
    return ichke_made(group, a, b, c, t1, t2, *front);
  });
}

INT_ molv3_ichkn(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double t1, double t2, const MOLV3_Front *front)
{
  return replayed(*front, 2, {n1, n2, n3, n4}, t1, t2,
                  [&](bool *queried) { return ichkn_made(n1, n2, n3, n4, t1, t2, *front, queried); });
}

int molv3_ifif1(INT_ f, INT_ group, INT_ u, INT_ v, INT_ w, INT_ *nb, INT_ *slot, const MOLV3_Front *front)
{
  const MOLV3_Front &fr = *front;
  *nb = 0;
  *slot = 0;
  INT_ cs[101], cf[101];
  INT_ n = 0;
  for (INT_ h = 1; h <= fr.nface; ++h) {
    if (h == f || fr.flag[h] != group)
      continue;
    const int s = inls_edge_slot(fr, h, u, v);
    if (s < 0)
      continue;
    if (n >= 100)
      return ug_error(110, "too many faces attached to an edge");
    ++n;
    cs[n] = s + 1;
    cf[n] = h;
  }
  if (n == 0)
    return -1;
  ru3_ibfe(u, v, w, n, slot, nb, cs, cf, fr.inf, fr.x);
  return *nb > 0 ? 0 : -1;
}

int molv3_i1f(INT_ f, INT_ p, INT_ group, double t1, double t2, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  const INT_ a = fr.inf[3 * f], b = fr.inf[3 * f + 1], c = fr.inf[3 * f + 2];
  if (molv3_ichkf(group, a, p, t1, t2, &fr) || molv3_ichkf(group, b, p, t1, t2, &fr) ||
      molv3_ichkf(group, c, p, t1, t2, &fr) || molv3_ichke(group, a, b, p, t1, t2, &fr) ||
      molv3_ichke(group, b, c, p, t1, t2, &fr) || molv3_ichke(group, c, a, p, t1, t2, &fr)) {
    if (p == fr.nnode)
      --fr.nnode;
    return 0;
  }
  if (fr.nelem >= fr.melem)
    return ug_error(113, "not enough elements allocated for direct boundary recovery");
  INT_ from = 1;
  const INT_ f2 = inls_face_slot(fr, &from);
  if (f2 == 0)
    return ug_error(111, "not enough faces allocated for direct boundary recovery");
  fr.flag[f2] = group; // taken, so that the next search passes it
  const INT_ f3 = inls_face_slot(fr, &from);
  if (f3 == 0) {
    fr.flag[f2] = 0;
    return ug_error(112, "not enough faces allocated for direct boundary recovery");
  }
  (void)inls_new_element(fr, a, b, c, p);
  const INT_ n0 = fr.nbr[3 * f], n1 = fr.nbr[3 * f + 1], n2 = fr.nbr[3 * f + 2];
  inls_set_face(fr, f, a, b, p);
  inls_set_face(fr, f2, b, c, p);
  inls_set_face(fr, f3, c, a, p);
  for (const INT_ h : {f, f2, f3}) {
    fr.flag[h] = group;
    fr.ibf[h] = 0;
    for (int j = 0; j < 3; ++j)
      fr.stamp[3 * h + j] = 0;
  }
  // (a, b, p): (b, p) to f2, (p, a) to f3, (a, b) outside as before.
  fr.nbr[3 * f] = f2;
  fr.nbr[3 * f + 1] = f3;
  fr.nbr[3 * f + 2] = n2;
  // (b, c, p): (c, p) to f3, (p, b) to f, (b, c) outside.
  fr.nbr[3 * f2] = f3;
  fr.nbr[3 * f2 + 1] = f;
  fr.nbr[3 * f2 + 2] = n0;
  // (c, a, p): (a, p) to f, (p, c) to f2, (c, a) outside.
  fr.nbr[3 * f3] = f;
  fr.nbr[3 * f3 + 1] = f2;
  fr.nbr[3 * f3 + 2] = n1;
  inls_relink(fr, n0, b, c, f2);
  inls_relink(fr, n1, c, a, f3);
  ++fr.count[a];
  ++fr.count[b];
  ++fr.count[c];
  fr.count[p] = 3;
  return 1;
}

int molv3_i2f(INT_ f, INT_ k, INT_ group, double t1, double t2, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  const INT_ g = fr.nbr[3 * f + k];
  if (g <= 0 || g > fr.nface)
    return 0;
  const INT_ r = fr.inf[3 * f + k], p = fr.inf[3 * f + inls_next(static_cast<int>(k))],
             q = fr.inf[3 * f + inls_prev(static_cast<int>(k))];
  const int kg = inls_edge_slot(fr, g, p, q);
  if (kg < 0)
    return 0;
  const INT_ s = fr.inf[3 * g + kg];
  if (molv3_ichke(group, q, r, s, t1, t2, &fr) || molv3_ichke(group, p, s, r, t1, t2, &fr))
    return 0;
  if (fr.nelem >= fr.melem)
    return ug_error(114, "not enough elements allocated for direct boundary recovery");
  (void)inls_new_element(fr, r, p, q, s);
  const INT_ f_qr = fr.nbr[3 * f + inls_next(static_cast<int>(k))]; // f across (q, r)
  const INT_ f_rp = fr.nbr[3 * f + inls_prev(static_cast<int>(k))]; // f across (r, p)
  const INT_ g_sq = fr.nbr[3 * g + inls_edge_slot(fr, g, s, q)];    // g across (s, q)
  const INT_ g_ps = fr.nbr[3 * g + inls_edge_slot(fr, g, p, s)];    // g across (p, s)
  inls_set_face(fr, f, q, r, s);
  inls_set_face(fr, g, p, s, r);
  for (const INT_ h : {f, g}) {
    fr.ibf[h] = 0;
    for (int j = 0; j < 3; ++j)
      fr.stamp[3 * h + j] = 0;
  }
  fr.nbr[3 * f] = 0;
  fr.nbr[3 * f + 1] = g_sq;
  fr.nbr[3 * f + 2] = f_qr;
  fr.nbr[3 * g] = 0;
  fr.nbr[3 * g + 1] = f_rp;
  fr.nbr[3 * g + 2] = g_ps;
  inls_relink(fr, g_sq, s, q, f);
  inls_relink(fr, f_qr, q, r, f);
  inls_relink(fr, f_rp, r, p, g);
  inls_relink(fr, g_ps, p, s, g);
  --fr.count[p];
  --fr.count[q];
  ++fr.count[r];
  ++fr.count[s];
  if (const int st = inls_link(fr, f, 0, group); st != 0)
    return st;
  if (fr.nbr[3 * g] == 0)
    if (const int st = inls_link(fr, g, 0, group); st != 0)
      return st;
  return 1;
}

int molv3_i3f(INT_ f1, INT_ f2, INT_ f3, INT_ n, INT_ group, double t1, double t2, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  int kn = -1;
  for (int j = 0; j < 3; ++j)
    if (fr.inf[3 * f1 + j] == n)
      kn = j;
  if (kn < 0)
    return 0;
  const INT_ a = fr.inf[3 * f1 + inls_next(kn)], b = fr.inf[3 * f1 + inls_prev(kn)];
  // The apex: the node of f2 or f3 that is neither n, a nor b.
  INT_ c = 0;
  for (const INT_ h : {f2, f3})
    for (int j = 0; j < 3; ++j) {
      const INT_ m = fr.inf[3 * h + j];
      if (m != n && m != a && m != b)
        c = m;
    }
  if (c == 0)
    return 0;
  // The faces (n, b, c) and (n, c, a), whichever of f2 and f3 they are.
  const INT_ fbc = inls_edge_slot(fr, f2, n, b) >= 0 ? f2 : f3;
  const INT_ fca = fbc == f2 ? f3 : f2;
  if (inls_edge_slot(fr, fbc, b, c) < 0 || inls_edge_slot(fr, fca, c, a) < 0)
    return 0;
  if (fr.count[n] != 3 && molv3_ichke(group, a, b, c, t1, t2, &fr))
    return 0;
  if (fr.nelem >= fr.melem)
    return ug_error(115, "not enough elements allocated for direct boundary recovery");
  (void)inls_new_element(fr, n, a, b, c);
  const INT_ o_ab = fr.nbr[3 * f1 + kn];
  const INT_ o_bc = fr.nbr[3 * fbc + inls_edge_slot(fr, fbc, b, c)];
  const INT_ o_ca = fr.nbr[3 * fca + inls_edge_slot(fr, fca, c, a)];
  inls_set_face(fr, f1, a, b, c);
  fr.ibf[f1] = 0;
  for (int j = 0; j < 3; ++j)
    fr.stamp[3 * f1 + j] = 0;
  fr.nbr[3 * f1] = o_bc;
  fr.nbr[3 * f1 + 1] = o_ca;
  fr.nbr[3 * f1 + 2] = o_ab;
  fr.flag[fbc] = fr.flag[fca] = 0;
  inls_relink(fr, o_bc, b, c, f1);
  inls_relink(fr, o_ca, c, a, f1);
  inls_relink(fr, o_ab, a, b, f1);
  fr.count[n] -= 3;
  --fr.count[a];
  --fr.count[b];
  --fr.count[c];
  return 1;
}

int molv3_i4f(INT_ f, INT_ group, MOLV3_Front *front)
{
  (void)group;
  MOLV3_Front &fr = *front;
  const INT_ g = fr.nbr[3 * f];
  if (g <= 0)
    return 0;
  const INT_ a = fr.inf[3 * f], b = fr.inf[3 * f + 1], c = fr.inf[3 * f + 2];
  const int kg = inls_edge_slot(fr, g, b, c);
  if (kg < 0)
    return 0;
  const INT_ d = fr.inf[3 * g + kg];
  if (fr.nelem >= fr.melem)
    return ug_error(116, "not enough elements allocated for direct boundary recovery");
  (void)inls_new_element(fr, a, b, c, d);
  const INT_ faces[4] = {f, fr.nbr[3 * f], fr.nbr[3 * f + 1], fr.nbr[3 * f + 2]};
  for (const INT_ h : faces)
    if (h > 0)
      fr.flag[h] = 0;
  for (const INT_ m : {a, b, c, d})
    fr.count[m] -= 3;
  return 1;
}

int molv3_iins(double tol_csmin, double tol_ctol, INT_ ngroup, INT_ *added, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  *added = 0;
  for (INT_ g = 1; g <= ngroup; ++g) {
    molv3_iinl(0, g, &fr);
    double c[3] = {0, 0, 0}, s = 0.0;
    INT_ nf = 0;
    for (INT_ f = 1; f <= fr.nface; ++f) {
      if (fr.flag[f] != g)
        continue;
      ++nf;
      double lo[3], hi[3];
      for (int k = 0; k < 3; ++k) {
        lo[k] = hi[k] = fr.x[3 * fr.inf[3 * f] + k];
        for (int j = 0; j < 3; ++j) {
          const double v = fr.x[3 * fr.inf[3 * f + j] + k];
          c[k] += v;
          lo[k] = std::min(lo[k], v);
          hi[k] = std::max(hi[k], v);
        }
      }
      s += std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    }
    if (nf == 0)
      continue;
    for (double &v : c)
      v /= 3.0 * static_cast<double>(nf);
    s /= 3.0 * static_cast<double>(nf);
    const double vtol = tol_ctol * s * s * s;
    // A group whose faces enclose no volume (a body's surface seen from
    // outside) has no inside to put a node in.
    double enclosed = 0.0;
    for (INT_ f = 1; f <= fr.nface; ++f)
      if (fr.flag[f] == g)
        enclosed += inls_vol(inls_p(fr, fr.inf[3 * f]), inls_p(fr, fr.inf[3 * f + 1]),
                             inls_p(fr, fr.inf[3 * f + 2]), c);
    if (enclosed <= vtol)
      continue;

    INT_ pick = 0;
    for (INT_ f = 1; f <= fr.nface; ++f)
      if (fr.flag[f] == g && inls_vol(inls_p(fr, fr.inf[3 * f]), inls_p(fr, fr.inf[3 * f + 1]),
                                      inls_p(fr, fr.inf[3 * f + 2]), c) >= vtol)
        pick = f;
    if (pick != 0) {
      if (fr.nnode >= fr.mnode)
        return ug_error(106, "not enough nodes allocated for direct boundary recovery");
      const INT_ p = ++fr.nnode;
      std::copy(c, c + 3, fr.x + 3 * p);
      fr.gnode[p] = 0;
      const int st = molv3_i1f(pick, p, g, tol_csmin, tol_ctol, &fr);
      if (st > 1)
        return st;
      if (st == 1) {
        ++*added;
        continue;
      }
    }

    // A reflex edge of the cavity: a node just inside, off its midpoint.
    INT_ bf = 0, bslot = -1;
    double best = 1.0;
    for (INT_ f = 1; f <= fr.nface; ++f) {
      if (fr.flag[f] != g)
        continue;
      const INT_ *n = fr.inf + 3 * f;
      double nf_[3];
      inls_normal(inls_p(fr, n[0]), inls_p(fr, n[1]), inls_p(fr, n[2]), nf_);
      const double lf = std::sqrt(inls_dot(nf_, nf_));
      for (int j = 0; j < 3; ++j) {
        const INT_ h = fr.nbr[3 * f + j];
        if (h <= 0 || h > fr.nface || fr.flag[h] != g)
          continue;
        const INT_ u = n[inls_next(j)], v = n[inls_prev(j)];
        const int sh = inls_edge_slot(fr, h, u, v);
        if (sh < 0)
          continue;
        const INT_ o = fr.inf[3 * h + sh];
        double w[3];
        inls_sub(inls_p(fr, o), inls_p(fr, u), w);
        if (inls_dot(nf_, w) >= 0.0)
          continue;
        const INT_ *m = fr.inf + 3 * h;
        double nh[3];
        inls_normal(inls_p(fr, m[0]), inls_p(fr, m[1]), inls_p(fr, m[2]), nh);
        const double lh = std::sqrt(inls_dot(nh, nh));
        if (lf <= 0.0 || lh <= 0.0)
          continue;
        const double cs = inls_dot(nf_, nh) / (lf * lh);
        if (cs < best) {
          best = cs;
          bf = f;
          bslot = j;
        }
      }
    }
    if (bf == 0)
      continue;
    const INT_ *n = fr.inf + 3 * bf;
    const INT_ h = fr.nbr[3 * bf + bslot];
    const INT_ u = n[inls_next(bslot)], v = n[inls_prev(bslot)];
    double e[3], m[3], d[3] = {0, 0, 0};
    inls_sub(inls_p(fr, v), inls_p(fr, u), e);
    const double L = std::sqrt(inls_dot(e, e));
    for (int k = 0; k < 3; ++k)
      m[k] = 0.5 * (fr.x[3 * u + k] + fr.x[3 * v + k]);
    for (const INT_ face : {bf, h}) {
      const INT_ *t = fr.inf + 3 * face;
      double nn[3];
      inls_normal(inls_p(fr, t[0]), inls_p(fr, t[1]), inls_p(fr, t[2]), nn);
      const double l = std::sqrt(inls_dot(nn, nn));
      for (int k = 0; k < 3; ++k)
        d[k] += nn[k] / l;
    }
    const double ld = std::sqrt(inls_dot(d, d));
    if (ld <= 0.0)
      continue;
    for (double &t : d)
      t /= ld;
    const double q[3] = {m[0] + L * d[0], m[1] + L * d[1], m[2] + L * d[2]};
    bool room = true;
    for (const INT_ face : {bf, h}) {
      const INT_ *t = fr.inf + 3 * face;
      room = room && inls_vol(inls_p(fr, t[0]), inls_p(fr, t[1]), inls_p(fr, t[2]), q) >= vtol;
    }
    if (!room)
      continue;
    for (const double step : {1e-3, 1e-5, 1e-7, 1e-9}) {
      if (fr.nnode >= fr.mnode)
        return ug_error(107, "not enough nodes allocated for direct boundary recovery");
      const INT_ p = ++fr.nnode;
      for (int k = 0; k < 3; ++k)
        fr.x[3 * p + k] = m[k] + step * L * d[k];
      fr.gnode[p] = 0;
      const int st = molv3_i1f(bf, p, g, tol_csmin, tol_ctol, &fr);
      if (st > 1)
        return st;
      if (st == 1) {
        ++*added;
        break;
      }
    }
  }
  return 0;
}

INT_ molv3_irec(INT_ group, INT_ Flag_Mode, double angdd, double angmxp, INT_ *irfibf, INT_ *inibf,
                MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  if (!(angmxp > 0.0 && angmxp < 180.0))
    return 0;
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (fr.flag[f] != group || fr.ibf[f] <= 0)
      continue;
    const INT_ bf = fr.ibf[f];
    if (irfibf && (irfibf[bf] & 1))
      continue;
    const INT_ g = fr.nbr[3 * f];
    if (g <= 0 || g > fr.nface || fr.flag[g] != group || fr.ibf[g] <= 0)
      continue;
    if ((fr.rec_face == f && fr.rec_partner == g) || (fr.rec_face == g && fr.rec_partner == f))
      continue;
    const INT_ a = fr.inf[3 * f], b = fr.inf[3 * f + 1], c = fr.inf[3 * f + 2];
    const int kg = inls_edge_slot(fr, g, b, c);
    if (kg < 0)
      continue;
    const INT_ bg = fr.ibf[g];
    if (irfibf && (irfibf[bg] & (1 << kg)))
      continue;
    const INT_ d = fr.inf[3 * g + kg];
    if (d == a)
      continue;
    // A second shared neighbour would leave a doubled face.
    const INT_ *nf = fr.nbr + 3 * f, *ng = fr.nbr + 3 * g;
    bool shared = false;
    for (int i = 1; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (j != kg && nf[i] > 0 && nf[i] == ng[j])
          shared = true;
    if (shared)
      continue;
    const double *A = inls_p(fr, a), *B = inls_p(fr, b), *C = inls_p(fr, c), *D = inls_p(fr, d);
    if (inls_dihedral(A, B, C, D) <= angdd || inls_dihedral(B, D, A, C) <= angdd)
      continue;
    const double old_worst = std::max(inls_max_angle(A, B, C), inls_max_angle(D, C, B));
    const double new_worst = std::max(inls_max_angle(A, B, D), inls_max_angle(A, D, C));
    if (!(new_worst <= old_worst || new_worst <= angmxp))
      continue;

    // Swap: (a, b, c) + (d, c, b) become (a, b, d) + (a, d, c).
    std::copy(fr.inf + 3 * f, fr.inf + 3 * f + 3, fr.rec_save);
    std::copy(fr.inf + 3 * g, fr.inf + 3 * g + 3, fr.rec_save + 3);
    std::copy(fr.nbr + 3 * f, fr.nbr + 3 * f + 3, fr.rec_save + 6);
    std::copy(fr.nbr + 3 * g, fr.nbr + 3 * g + 3, fr.rec_save + 9);
    fr.rec_flags[0] = irfibf ? irfibf[bf] : 0;
    fr.rec_flags[1] = irfibf ? irfibf[bg] : 0;
    const INT_ nf_ca = nf[1], nf_ab = nf[2];
    const int s_bd = inls_edge_slot(fr, g, b, d), s_dc = inls_edge_slot(fr, g, d, c);
    const INT_ ng_bd = ng[s_bd], ng_dc = ng[s_dc];
    inls_set_face(fr, f, a, b, d);
    inls_set_face(fr, g, a, d, c);
    fr.nbr[3 * f] = ng_bd;
    fr.nbr[3 * f + 1] = g;
    fr.nbr[3 * f + 2] = nf_ab;
    fr.nbr[3 * g] = ng_dc;
    fr.nbr[3 * g + 1] = nf_ca;
    fr.nbr[3 * g + 2] = f;
    inls_relink(fr, ng_bd, b, d, f);
    inls_relink(fr, nf_ca, c, a, g);
    if (irfibf) {
      if (Flag_Mode == 1) {
        const INT_ of = fr.rec_flags[0], og = fr.rec_flags[1];
        const INT_ bit_bd = (og >> s_bd) & 1, bit_dc = (og >> s_dc) & 1;
        irfibf[bf] = bit_bd | (((of >> 2) & 1) << 2);
        irfibf[bg] = bit_dc | (((of >> 1) & 1) << 1);
      } else {
        irfibf[bf] = irfibf[bg] = 5;
      }
    }
    if (inibf) {
      for (int k = 0; k < 3; ++k) {
        inibf[3 * bf + k] = fr.gnode[fr.inf[3 * f + k]];
        inibf[3 * bg + k] = fr.gnode[fr.inf[3 * g + k]];
      }
    }
    for (int j = 0; j < 3; ++j)
      fr.stamp[3 * f + j] = fr.stamp[3 * g + j] = 0;
    fr.rec_face = f;
    fr.rec_partner = g;
    fr.rec_f = f;
    fr.rec_g = g;
    return 1;
  }
  return 0;
}

void molv3_iurec(INT_ Flag_Mode, INT_ *irfibf, INT_ *inibf, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  const INT_ f = fr.rec_f, g = fr.rec_g;
  if (f <= 0 || g <= 0)
    return;
  // The outer faces now point at the swapped pair; point them back.
  const INT_ ng_bd = fr.nbr[3 * f], ng_dc = fr.nbr[3 * g], nf_ca = fr.nbr[3 * g + 1];
  std::copy(fr.rec_save, fr.rec_save + 3, fr.inf + 3 * f);
  std::copy(fr.rec_save + 3, fr.rec_save + 6, fr.inf + 3 * g);
  inls_written(fr, f);
  inls_written(fr, g);
  std::copy(fr.rec_save + 6, fr.rec_save + 9, fr.nbr + 3 * f);
  std::copy(fr.rec_save + 9, fr.rec_save + 12, fr.nbr + 3 * g);
  const INT_ a = fr.inf[3 * f], b = fr.inf[3 * f + 1], c = fr.inf[3 * f + 2];
  const int kg = inls_edge_slot(fr, g, b, c);
  const INT_ d = kg >= 0 ? fr.inf[3 * g + kg] : 0;
  inls_relink(fr, ng_bd, b, d, g);
  inls_relink(fr, ng_dc, d, c, g);
  inls_relink(fr, nf_ca, c, a, f);
  const INT_ bf = fr.ibf[f], bg = fr.ibf[g];
  if (irfibf && bf > 0 && bg > 0) {
    if (Flag_Mode == 1) {
      irfibf[bf] = fr.rec_flags[0];
      irfibf[bg] = fr.rec_flags[1];
    } else {
      irfibf[bf] = irfibf[bg] = 5;
    }
  }
  if (inibf && bf > 0 && bg > 0)
    for (int k = 0; k < 3; ++k) {
      inibf[3 * bf + k] = fr.gnode[fr.inf[3 * f + k]];
      inibf[3 * bg + k] = fr.gnode[fr.inf[3 * g + k]];
    }
  for (int j = 0; j < 3; ++j)
    fr.stamp[3 * f + j] = fr.stamp[3 * g + j] = 0;
  fr.rec_f = fr.rec_g = 0;
}

int molv3_iaddel(INT_ mmsg, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, const MOLV3_Front *front)
{
  const MOLV3_Front &fr = *front;
  const INT_ nnew = fr.nnode - fr.nnode_grid;
  const INT_ nelem = gg->nelem + fr.nelem, nnode = gg->nnode + nnew;
  if (const int st = molv3_realloc_gg(mmsg, 0, nelem, nnode, gg); st != 0)
    return st;
  if (work)
    if (const int st =
            molv3_realloc_work(mmsg, 0, nnew > 0 ? work->ncarried + nnew : 0, nelem, 0, nnode, 0, work);
        st != 0)
      return st;
  for (INT_ i = fr.nnode_grid + 1; i <= fr.nnode; ++i) {
    const INT_ n = ++gg->nnode;
    fr.gnode[i] = n;
    std::copy(fr.x + 3 * i, fr.x + 3 * i + 3, gg->x + 3 * n);
    gg->df[n] = 0.0;
    if (gg->df2)
      gg->df2[n] = 0.0;
    if (gg->met)
      std::fill(gg->met + 6 * n, gg->met + 6 * n + 6, 0.0);
    for (double *t : {gg->trv, gg->trv2})
      if (t) {
        t[4 * n] = 1.0;
        t[4 * n + 1] = t[4 * n + 2] = 0.0;
        t[4 * n + 3] = 1.0;
      }
    if (gg->ielem_srch)
      gg->ielem_srch[n] = 0;
    if (work && work->cand[0] && work->candd[0]) {
      const INT_ m = ++work->ncarried;
      work->cand[0][m] = n;
      work->candd[0][m] = 0.0;
      if (work->candd3)
        std::copy(fr.x + 3 * i, fr.x + 3 * i + 3, work->candd3 + 3 * m);
      if (work->candmet[0])
        std::fill(work->candmet[0] + 6 * m, work->candmet[0] + 6 * m + 6, 0.0);
    }
  }
  for (INT_ e = 1; e <= fr.nelem; ++e) {
    const INT_ ge = gg->nelem + e;
    for (int k = 0; k < 4; ++k)
      gg->iniel[4 * ge + k] = fr.gnode[fr.el[4 * e + k]];
  }
  gg->nelem = nelem;
  return 0;
}
