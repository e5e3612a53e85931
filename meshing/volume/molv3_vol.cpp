// Elements of grids graded over many orders of size: the volume test by an
// element's own edges for the way (molv3_vol_resolved), the test a finished
// element must pass (molv3_tet_positive; molv3_element_failed_split for
// the other kinds), and the checks of a boundary's grading and of a
// finished grid that use them.
#include "molv3_internal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

bool molv3_vol_resolved(const double *p0, const double *p1, const double *p2, const double *p3, double tol)
{
  const double *p[4] = {p0, p1, p2, p3};
  double d[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double dx = p[j][0] - p[i][0], dy = p[j][1] - p[i][1], dz = p[j][2] - p[i][2];
      d[i][j] = d[j][i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  // The node whose edges have the least product: the volume taken from it
  // rounds least.
  int base = 0;
  double least = d[0][1] * d[0][2] * d[0][3];
  for (int i = 1; i < 4; ++i) {
    double prod = 1.0;
    for (int j = 0; j < 4; ++j)
      if (j != i)
        prod *= d[i][j];
    if (prod < least)
      least = prod, base = i;
  }
  // An even permutation of the nodes that puts the base first keeps the
  // sign.
  static const int order[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  const double *a = p[order[base][0]], *b = p[order[base][1]], *c = p[order[base][2]], *e = p[order[base][3]];
  const double bx = b[0] - a[0], by = b[1] - a[1], bz = b[2] - a[2];
  const double cx = c[0] - a[0], cy = c[1] - a[1], cz = c[2] - a[2];
  const double ex = e[0] - a[0], ey = e[1] - a[1], ez = e[2] - a[2];
  const double v = bx * (cy * ez - cz * ey) + by * (cz * ex - cx * ez) + bz * (cx * ey - cy * ex);
  return least > 0.0 && v >= tol * least;
}

namespace
{

// Six times the volume of (p0, p1, p2, p3) taken from p0, in the oracle's
// order of operations.
double vol_six(const double *p0, const double *p1, const double *p2, const double *p3)
{
  const double bx = p1[0] - p0[0], by = p1[1] - p0[1], bz = p1[2] - p0[2];
  const double cx = p2[0] - p0[0], cy = p2[1] - p0[1], cz = p2[2] - p0[2];
  const double dx = p3[0] - p0[0], dy = p3[1] - p0[1], dz = p3[2] - p0[2];
  return bx * (cy * dz - cz * dy) + by * (cz * dx - cx * dz) + bz * (cx * dy - cy * dx);
}

// The tetrahedra each kind is judged by, as positions in its row, each
// ordered to be positive in a valid element: the tetrahedron itself; the
// four corners of a pyramid (its apex and three of its base nodes); every
// four nodes of a prism that do not lie in one of its quad faces; the eight
// corners of a hexahedron (a node and its three edge neighbours).
constexpr int vol_splits_tet[1][4] = {{0, 1, 2, 3}};
constexpr int vol_splits_pyr[4][4] = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 2, 3, 4}, {1, 2, 3, 4}};
constexpr int vol_splits_pri[12][4] = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 5}, {0, 1, 5, 3},
                                       {0, 1, 5, 4}, {0, 2, 3, 4}, {0, 2, 5, 4}, {0, 3, 4, 5},
                                       {1, 2, 3, 4}, {1, 2, 3, 5}, {1, 3, 4, 5}, {2, 3, 4, 5}};
constexpr int vol_splits_hex[8][4] = {{0, 1, 2, 5}, {0, 1, 3, 4}, {0, 2, 3, 7}, {0, 4, 5, 7},
                                      {1, 2, 3, 6}, {1, 4, 5, 6}, {2, 5, 6, 7}, {3, 4, 6, 7}};

// The kinds' names and node counts for the report.
constexpr int vol_nodes[4] = {4, 5, 6, 8};
constexpr const char *vol_kind[4] = {"tetrahedron", "pyramid", "prism", "hexahedron"};
constexpr const char *vol_kinds[4] = {"tetrahedra", "pyramids", "prisms", "hexahedra"};

} // namespace

int molv3_element_splits(int kind, const int (**splits)[4])
{
  switch (kind) {
  case 0:
    *splits = vol_splits_tet;
    return 1;
  case 1:
    *splits = vol_splits_pyr;
    return 4;
  case 2:
    *splits = vol_splits_pri;
    return 12;
  case 3:
    *splits = vol_splits_hex;
    return 8;
  default:
    *splits = nullptr;
    return 0;
  }
}

int molv3_element_failed_split(int kind, const INT_ *row, const double *x)
{
  const int(*splits)[4] = nullptr;
  const int ns = molv3_element_splits(kind, &splits);
  if (ns == 0)
    return -1;
  const int nn = vol_nodes[kind];
  // The largest coordinate extent of the element's nodes, in the oracle's
  // order.
  const double *p0 = x + 3 * row[0];
  double lo[3] = {p0[0], p0[1], p0[2]}, hi[3] = {p0[0], p0[1], p0[2]};
  for (int i = 1; i < nn; ++i) {
    const double *p = x + 3 * row[i];
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  }
  const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double limit = MOLV3_POSITIVE * L * L * L;
  for (int s = 0; s < ns; ++s) {
    const int *t = splits[s];
    if (!(vol_six(x + 3 * row[t[0]], x + 3 * row[t[1]], x + 3 * row[t[2]], x + 3 * row[t[3]]) > limit))
      return s;
  }
  return -1;
}

bool molv3_tet_positive(const double *p0, const double *p1, const double *p2, const double *p3)
{
  // In the oracle's order of operations, so that both judge every element
  // alike to the bit.
  double lo[3] = {p0[0], p0[1], p0[2]}, hi[3] = {p0[0], p0[1], p0[2]};
  for (const double *p : {p1, p2, p3})
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double bx = p1[0] - p0[0], by = p1[1] - p0[1], bz = p1[2] - p0[2];
  const double cx = p2[0] - p0[0], cy = p2[1] - p0[1], cz = p2[2] - p0[2];
  const double dx = p3[0] - p0[0], dy = p3[1] - p0[1], dz = p3[2] - p0[2];
  const double v = bx * (cy * dz - cz * dy) + by * (cz * dx - cx * dz) + bz * (cx * dy - cy * dx);
  return v > MOLV3_POSITIVE * L * L * L;
}

MOLV3_Grading molv3_grading(INT_ nbface, const INT_ *inibf, const double *x)
{
  MOLV3_Grading g;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, shortest2 = std::numeric_limits<double>::infinity();
  bool first = true;
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k) {
      const INT_ a = inibf[3 * f + k], b = inibf[3 * f + (k + 1) % 3];
      const double *p = x + 3 * a, *q = x + 3 * b;
      for (int c = 0; c < 3; ++c) {
        lo[c] = first ? p[c] : std::min(lo[c], p[c]);
        hi[c] = first ? p[c] : std::max(hi[c], p[c]);
      }
      first = false;
      const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
      const double d2 = dx * dx + dy * dy + dz * dz;
      const INT_ lo_node = std::min(a, b), hi_node = std::max(a, b);
      if (d2 < shortest2 || (d2 == shortest2 && (lo_node < g.a || (lo_node == g.a && hi_node < g.b)))) {
        shortest2 = d2;
        g.a = lo_node;
        g.b = hi_node;
      }
    }
  if (first)
    return g;
  g.shortest = std::sqrt(shortest2);
  g.extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  return g;
}

double molv3_graded_limit(double far_over_body)
{
  constexpr int n = static_cast<int>(std::size(MOLV3_GRADED_FAR));
  static_assert(std::size(MOLV3_GRADED_LIMIT) == std::size(MOLV3_GRADED_FAR) && n >= 2);
  if (!(far_over_body > MOLV3_GRADED_FAR[0]))
    return MOLV3_GRADED_LIMIT[0];
  int k = 0;
  while (k + 2 < n && far_over_body > MOLV3_GRADED_FAR[k + 1])
    ++k;
  const double slope = std::log(MOLV3_GRADED_LIMIT[k + 1] / MOLV3_GRADED_LIMIT[k]) /
                       std::log(MOLV3_GRADED_FAR[k + 1] / MOLV3_GRADED_FAR[k]);
  return MOLV3_GRADED_LIMIT[k] * std::pow(far_over_body / MOLV3_GRADED_FAR[k], slope);
}

int molv3_graded_body(INT_ nbface, const INT_ *inibf, const double *x, INT_ a, double *body)
{
  *body = 0.0;
  INT_ nnode = 0;
  for (INT_ i = 3; i < 3 * (nbface + 1); ++i)
    nnode = std::max(nnode, inibf[i]);
  if (a < 1 || a > nnode)
    return 0;
  // The objects as sets of nodes, joined face by face (each set named by
  // one of its nodes, paths halved on the way).
  INT_ err = 0;
  ug_unique_ptr<INT_> up(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nnode} + 1)));
  if (err != 0)
    return ug_error(100124, "unable to allocate required memory");
  INT_ *root = up.get();
  for (INT_ i = 0; i <= nnode; ++i)
    root[i] = i;
  const auto find = [root](INT_ i) {
    while (root[i] != i)
      i = root[i] = root[root[i]];
    return i;
  };
  for (INT_ f = 1; f <= nbface; ++f) {
    const INT_ r0 = find(inibf[3 * f]);
    for (int k = 1; k < 3; ++k) {
      const INT_ r = find(inibf[3 * f + k]);
      if (r != r0)
        root[r] = r0;
    }
  }
  const INT_ mine = find(a);
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool first = true;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (find(inibf[3 * f]) != mine)
      continue;
    for (int k = 0; k < 3; ++k) {
      const double *p = x + 3 * inibf[3 * f + k];
      for (int c = 0; c < 3; ++c) {
        lo[c] = first ? p[c] : std::min(lo[c], p[c]);
        hi[c] = first ? p[c] : std::max(hi[c], p[c]);
      }
      first = false;
    }
  }
  if (!first)
    *body = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  return 0;
}

int molv3_chk_graded(INT_ nbface, const INT_ *inibf, INT_ *ierribf, const double *x)
{
  const MOLV3_Grading g = molv3_grading(nbface, inibf, x);
  if (!(g.extent > 0.0))
    return 0;
  // The body holding the shortest edge spans at least the edge over sqrt(3)
  // in some coordinate, and the limit grows with the far field's reach: a
  // boundary that passes even for a body that small passes (most do, by
  // many orders).
  const double reach_max = g.shortest > 0.0 ? std::sqrt(3.0) * g.extent / g.shortest : HUGE_VAL;
  if (!(g.shortest < molv3_graded_limit(reach_max) * g.extent))
    return 0;
  double body = 0.0;
  if (const int st = molv3_graded_body(nbface, inibf, x, g.a, &body); st != 0)
    return st;
  const double far = body > 0.0 ? g.extent / body : 1.0;
  const double part = molv3_graded_limit(far), limit = part * g.extent;
  if (!(g.shortest < limit))
    return 0;
  // The far field's reach beyond the body is named where it raises the
  // limit.
  const std::string reach =
      far > MOLV3_GRADED_FAR[0]
          ? ug_sprintf(", in a far field %.2g times the size of the body holding the edge", far)
          : std::string();
  (void)ug_error(
      MOLV3_ERR_GRADED,
      ug_sprintf("the boundary is graded to an edge of %.3g, %.2g of its extent %g: a surface graded "
                 "more than %.2g below its far field's size is not meshed%s",
                 g.shortest, g.shortest / g.extent, g.extent, part, reach.c_str())
          .c_str());
  const double *p = x + 3 * g.a;
  ug_error_message(
      ug_sprintf("*** the edge joins boundary nodes %i and %i, node %i at (%.17g, %.17g, %.17g) ***", g.a,
                 g.b, g.a, p[0], p[1], p[2]));
  if (ierribf) {
    const double limit2 = limit * limit;
    for (INT_ f = 1; f <= nbface; ++f) {
      ierribf[f] = 0;
      for (int k = 0; k < 3; ++k) {
        const double *a = x + 3 * inibf[3 * f + k], *b = x + 3 * inibf[3 * f + (k + 1) % 3];
        const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        if (dx * dx + dy * dy + dz * dz < limit2)
          ierribf[f] = -1;
      }
    }
  }
  return MOLV3_ERR_GRADED;
}

namespace
{

// The report line of the boundary's grading, when it is graded far below
// its extent.
void vol_grading_line(INT_ nbface, const INT_ *inibf, const double *x)
{
  const MOLV3_Grading g = molv3_grading(nbface, inibf, x);
  if (g.extent > 0.0 && g.shortest < MOLV3_GRADED * g.extent)
    ug_error_message(
        ug_sprintf("*** the boundary is graded to an edge of %.3g, %.2g of its extent %g: a surface "
                   "graded this far below its far field's size is not meshed ***",
                   g.shortest, g.shortest / g.extent, g.extent));
}

// The edges of each kind, as positions in its row.
constexpr int vol_edges_tet[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
constexpr int vol_edges_pyr[8][2] = {{0, 1}, {1, 4}, {4, 3}, {3, 0}, {0, 2}, {1, 2}, {4, 2}, {3, 2}};
constexpr int vol_edges_pri[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
constexpr int vol_edges_hex[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The shortest and longest edge of an element of kind k, and the first
// node of its shortest.
void vol_edges(int k, const INT_ *n, const double *x, double *shortest, double *longest, INT_ *at)
{
  static const std::pair<const int(*)[2], int> edges[4] = {
      {vol_edges_tet, 6}, {vol_edges_pyr, 8}, {vol_edges_pri, 9}, {vol_edges_hex, 12}};
  *shortest = std::numeric_limits<double>::infinity();
  *longest = 0.0;
  *at = n[0];
  for (int e = 0; e < edges[k].second; ++e) {
    const INT_ a = n[edges[k].first[e][0]], b = n[edges[k].first[e][1]];
    const double *p = x + 3 * a, *q = x + 3 * b;
    const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < *shortest)
      *shortest = d, *at = a;
    *longest = std::max(*longest, d);
  }
}

} // namespace

int molv3_chk_positive_elements(INT_ nbface, const INT_ *inibf, const INT_ count[4],
                                const INT_ *const rows[4], const double *x)
{
  INT_ bad[4] = {0, 0, 0, 0}, first[4] = {0, 0, 0, 0}, total = 0;
  int split[4] = {-1, -1, -1, -1};
  for (int k = 0; k < 4; ++k)
    for (INT_ e = 1; e <= count[k] && rows[k]; ++e) {
      const int s = molv3_element_failed_split(k, rows[k] + static_cast<std::size_t>(vol_nodes[k]) * e, x);
      if (s < 0)
        continue;
      if (bad[k]++ == 0)
        first[k] = e, split[k] = s;
      ++total;
    }
  if (total == 0)
    return 0;
  if (total == bad[0]) {
    // Tetrahedra only: their volume itself.
    const INT_ *n = rows[0] + 4 * first[0];
    double shortest = 0.0, longest = 0.0;
    INT_ at = 0;
    vol_edges(0, n, x, &shortest, &longest, &at);
    (void)ug_error(
        MOLV3_ERR_NOT_POSITIVE,
        ug_sprintf("%i element%s of the finished grid %s not positive beyond rounding: six times %s "
                   "volume is not above %g of %s extent cubed",
                   total, total == 1 ? "" : "s", total == 1 ? "is" : "are", total == 1 ? "its" : "their",
                   MOLV3_POSITIVE, total == 1 ? "its" : "their")
            .c_str());
    const double *p = x + 3 * at;
    ug_error_message(
        ug_sprintf("*** element %i has edges from %.3g to %.3g, its shortest at (%.6g, %.6g, %.6g) ***",
                   first[0], shortest, longest, p[0], p[1], p[2]));
    vol_grading_line(nbface, inibf, x);
    return MOLV3_ERR_NOT_POSITIVE;
  }
  // Elements of other kinds are judged by the tetrahedra of their split:
  // each kind is named with its count, its first such element, where that
  // lies and which of its tetrahedra is not positive.
  (void)ug_error(
      MOLV3_ERR_NOT_POSITIVE,
      ug_sprintf("%i element%s of the finished grid %s not positive beyond rounding: six times the "
                 "volume of a tetrahedron of %s split is not above %g of %s extent cubed",
                 total, total == 1 ? "" : "s", total == 1 ? "is" : "are", total == 1 ? "its" : "their",
                 MOLV3_POSITIVE, total == 1 ? "its" : "their")
          .c_str());
  for (int k = 0; k < 4; ++k) {
    if (bad[k] == 0)
      continue;
    const int nn = vol_nodes[k];
    const INT_ *n = rows[k] + static_cast<std::size_t>(nn) * first[k];
    double shortest = 0.0, longest = 0.0, c[3] = {0.0, 0.0, 0.0};
    INT_ at = 0;
    vol_edges(k, n, x, &shortest, &longest, &at);
    for (int i = 0; i < nn; ++i)
      for (int d = 0; d < 3; ++d)
        c[d] += x[3 * n[i] + d] / nn;
    const int(*splits)[4] = nullptr;
    (void)molv3_element_splits(k, &splits);
    const int *t = splits[split[k]];
    const std::string which = k == 0
                                  ? std::string("it")
                                  : ug_sprintf("its %stetrahedron of nodes %i %i %i %i",
                                               k == 2 ? "" : "corner ", n[t[0]], n[t[1]], n[t[2]], n[t[3]]);
    const std::string named = bad[k] == 1 ? ug_sprintf("%s %i", vol_kind[k], first[k])
                                          : ug_sprintf("%i %s, the first %i", bad[k], vol_kinds[k], first[k]);
    ug_error_message(
        ug_sprintf("*** %s at (%.6g, %.6g, %.6g) with edges from %.3g to %.3g: %s is not positive ***",
                   named.c_str(), c[0], c[1], c[2], shortest, longest, which.c_str()));
  }
  vol_grading_line(nbface, inibf, x);
  return MOLV3_ERR_NOT_POSITIVE;
}

int molv3_chk_positive(INT_ nbface, const INT_ *inibf, INT_ nelem, const INT_ *iniel, const double *x)
{
  const INT_ count[4] = {nelem, 0, 0, 0};
  const INT_ *const rows[4] = {iniel, nullptr, nullptr, nullptr};
  return molv3_chk_positive_elements(nbface, inibf, count, rows, x);
}
