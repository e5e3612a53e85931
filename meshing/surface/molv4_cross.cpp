// Whether the finished surface grids of different components pass through
// each other.
//
// Bodies may be left closer to each other than the chords of their
// triangles reach: with the proximity sizing off, nothing spaces the gap,
// and where a face bends round another body (a hollow, a bore) its chords
// lie off it toward that body. A caller that judged the gap beforehand
// estimates the triangles' sides; the triangles round a sphere's poles may
// run well beyond the spacing, so the estimate can pass a gap that the
// finished grid closes. The grid is then no boundary a volume mesher can
// take, however well each body's own surface is made. So the finished grid
// of the whole geometry (slot 0's glue-only composite) is searched for a
// triangle of one component through which a side of a triangle of another
// passes. Only where the boxes of two components overlap: the triangles of
// the one that reach into the overlap are binned by their centroids with
// their bounding radii (oct-tree bins), and each of the other's searches
// the bins within its own radius (a body in a far-field box costs nothing,
// the box's triangles lie outside the body's box).
// Only crossings count; triangles that touch, or share a node, do not, nor
// those of transparent or embedded surfaces.
#include "molv4_geom.h"
#include "molv4_geom_internal.h"

#include "dgeom.h"
#include "otb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

using namespace molv4_geom;

namespace
{

using Vec3 = std::array<double, 3>;

Vec3 minus(const double *a, const double *b)
{
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Six times the signed volume of the tetrahedron (a, b, c, d).
double orient(const double *a, const double *b, const double *c, const double *d)
{
  const Vec3 u = minus(b, a), v = minus(c, a), w = minus(d, a);
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// Whether the segment pq passes through the inside of triangle abc (its
// ends strictly on both sides of the plane, the line strictly inside the
// three sides); *at gets the point where it does.
bool pierces(const double *p, const double *q, const double *a, const double *b, const double *c, Vec3 *at)
{
  const double vp = orient(a, b, c, p), vq = orient(a, b, c, q);
  if (!((vp > 0 && vq < 0) || (vp < 0 && vq > 0)))
    return false;
  const double s1 = orient(p, q, a, b), s2 = orient(p, q, b, c), s3 = orient(p, q, c, a);
  if (!((s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0)))
    return false;
  const double t = vp / (vp - vq);
  for (int k = 0; k < 3; ++k)
    (*at)[k] = p[k] + t * (q[k] - p[k]);
  return true;
}

// Faces a grid may pass through (embedded and transparent surfaces).
bool transparent_face(INT_ ibc)
{
  const INT_ a = std::abs(ibc);
  return a == 3 || a == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// An axis-aligned box; empty while lo exceeds hi.
struct Box {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
  void add(const Box &o)
  {
    for (int k = 0; k < 3; ++k)
      lo[k] = std::min(lo[k], o.lo[k]), hi[k] = std::max(hi[k], o.hi[k]);
  }
  Box meet(const Box &o) const
  {
    Box m;
    for (int k = 0; k < 3; ++k)
      m.lo[k] = std::max(lo[k], o.lo[k]), m.hi[k] = std::min(hi[k], o.hi[k]);
    return m;
  }
};

// The box of the tria of nodes n[0..2].
Box box_of(const double *x, const INT_ *n)
{
  Box b;
  for (int k = 0; k < 3; ++k) {
    b.lo[k] = std::min({x[3 * n[0] + k], x[3 * n[1] + k], x[3 * n[2] + k]});
    b.hi[k] = std::max({x[3 * n[0] + k], x[3 * n[1] + k], x[3 * n[2] + k]});
  }
  return b;
}

// The centroid of the tria of nodes n[0..2] in c; returns the distance from
// it to the farthest corner.
double centre_of(const double *x, const INT_ *n, double *c)
{
  for (int k = 0; k < 3; ++k)
    c[k] = (x[3 * n[0] + k] + x[3 * n[1] + k] + x[3 * n[2] + k]) / 3.0;
  double r2 = 0.0;
  for (int v = 0; v < 3; ++v) {
    const Vec3 d = minus(x + 3 * n[v], c);
    r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  return std::sqrt(r2);
}

std::size_t n1(INT_ n)
{
  return static_cast<std::size_t>(n > 0 ? n : 0) + 1;
}

// Reports the first crossing found: 2040.
int refuse(INT_ c, INT_ d, const Vec3 &at, INT_ surface_a, double side_a, INT_ surface_b, double side_b)
{
  const int status = ug_error(
      2040, ug_sprintf("surface grids of components %i and %i cross at (%g, %g, %g): a triangle of "
                       "surface %i with sides up to %g passes through one of surface %i with sides up "
                       "to %g",
                       static_cast<int>(c), static_cast<int>(d), at[0], at[1], at[2],
                       static_cast<int>(surface_a), side_a, static_cast<int>(surface_b), side_b)
                .c_str());
  ug_error_message(
      "*** the gap between them there is narrower than the chords of their triangles: refine the "
      "spacing there, turn the proximity sizing on, or move them apart ***");
  return status;
}

double longest_side(const double *x, const INT_ *tri)
{
  double longest = 0.0;
  for (int k = 0; k < 3; ++k) {
    const Vec3 d = minus(x + 3 * tri[k], x + 3 * tri[(k + 1) % 3]);
    longest = std::max(longest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
  return longest;
}

} // namespace

int molv4_check_crossings()
{
  if (dgeom_get_ndef() < 1 || dgeom_get_ncmp() < 2)
    return 0;
  INT_ idef0 = 0, idefc0 = 0, itype0 = 0, status0 = 0;
  dgeom_def_get_info(0, &idef0, &idefc0, &itype0, &status0);
  if (status0 < 0 || itype0 != DGEOM_GLUE_ONLY)
    return 0;
  const DGEOM_Def_Struct &whole = dgeom_get_def_struct()[0];
  const INT_ ntria = whole.nbface;
  const INT_ *inibf = whole.inibf, *idefibf = whole.idefibf;
  const double *x = whole.x;
  if (ntria < 2 || !inibf || !idefibf || !x)
    return 0;

  try {
    // Component of every tria (consecutive trias mostly share a
    // definition); boxes, centroids and radii are worked out where needed,
    // to keep the memory of a large grid small.
    std::vector<INT_> cmp(n1(ntria), 0);
    INT_ last_id = 0, last_cmp = 0, ncmp = 0;
    for (INT_ t = 1; t <= ntria; ++t) {
      if (t == 1 || idefibf[t] != last_id) {
        last_id = idefibf[t];
        INT_ index = -1;
        last_cmp = 0;
        INT_ ibc = 0;
        if (dgeom_def_get_icmp(last_id, &index, &last_cmp) != 0 || last_cmp < 0 ||
            dgeom_def_get_ibc(last_id, &index, &ibc) != 0 || transparent_face(ibc))
          last_cmp = 0;
      }
      cmp[t] = last_cmp;
      ncmp = std::max(ncmp, last_cmp);
    }
    if (ncmp < 2)
      return 0;
    // The trias of each component, and its box.
    std::vector<INT_> start(n1(ncmp) + 1, 0), order(n1(ntria), 0);
    std::vector<Box> cbox(n1(ncmp));
    for (INT_ t = 1; t <= ntria; ++t) {
      ++start[static_cast<std::size_t>(cmp[t]) + 1];
      cbox[static_cast<std::size_t>(cmp[t])].add(box_of(x, inibf + 3 * t));
    }
    for (std::size_t c = 1; c < start.size(); ++c)
      start[c] += start[c - 1];
    {
      std::vector<INT_> next(start.begin(), start.end() - 1);
      for (INT_ t = 1; t <= ntria; ++t)
        order[static_cast<std::size_t>(next[static_cast<std::size_t>(cmp[t])]++)] = t;
    }
    INT_ node_limit = 100, node_limit_min = 10;
    double size_factor = 1.0;
    dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);

    // Each pair of components whose boxes overlap, within the overlap: the
    // trias of the second are binned, those of the first search them.
    std::vector<INT_> found;
    std::vector<double> bin_centre, bin_radius;
    for (INT_ c = 1; c <= ncmp; ++c)
      for (INT_ d = c + 1; d <= ncmp; ++d) {
        const Box overlap = cbox[static_cast<std::size_t>(c)].meet(cbox[static_cast<std::size_t>(d)]);
        if (overlap.empty())
          continue;
        auto within = [&](INT_ k, std::vector<INT_> *out) {
          out->clear();
          for (INT_ p = start[static_cast<std::size_t>(k)]; p < start[static_cast<std::size_t>(k) + 1]; ++p) {
            const INT_ t = order[static_cast<std::size_t>(p)];
            if (!box_of(x, inibf + 3 * t).meet(overlap).empty())
              out->push_back(t);
          }
        };
        std::vector<INT_> mine;
        within(c, &mine);
        within(d, &found);
        if (mine.empty() || found.empty())
          continue;
        const INT_ nb = static_cast<INT_>(found.size());
        bin_centre.assign(3 * n1(nb), 0.0);
        bin_radius.assign(n1(nb), 0.0);
        for (INT_ i = 1; i <= nb; ++i)
          bin_radius[static_cast<std::size_t>(i)] =
              centre_of(x, inibf + 3 * found[static_cast<std::size_t>(i - 1)], bin_centre.data() + 3 * i);
        OTB_Struct *otb_raw = nullptr;
        if (int status = static_cast<int>(
                otb_create(0, nb, node_limit, bin_radius.data(), bin_centre.data(), &otb_raw, 1.0)))
          return status;
        std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);
        for (const INT_ t : mine) {
          const INT_ *a = inibf + 3 * t;
          const Box box_a = box_of(x, a);
          double ct[3];
          const double radius = centre_of(x, a, ct);
          INT_ count = 0;
          otb_srch(2, 0, &count, otb.get(), 1.0, radius, ct[0], ct[1], ct[2]);
          for (INT_ f = 0; f < count; ++f) {
            INT_ first = 0, last = 0;
            otb_leaf_range(otb.get(), otb->ibin_found[f], &first, &last);
            for (INT_ q = first; q < last; ++q) {
              const INT_ u = found[static_cast<std::size_t>(otb->inode_bin[q] - 1)];
              const INT_ *b = inibf + 3 * u;
              if (box_a.meet(box_of(x, b)).empty())
                continue;
              if (std::find(b, b + 3, a[0]) != b + 3 || std::find(b, b + 3, a[1]) != b + 3 ||
                  std::find(b, b + 3, a[2]) != b + 3)
                continue;
              Vec3 at{};
              bool cross = false;
              for (int k = 0; k < 3 && !cross; ++k)
                cross = pierces(x + 3 * a[k], x + 3 * a[(k + 1) % 3], x + 3 * b[0], x + 3 * b[1],
                                x + 3 * b[2], &at) ||
                        pierces(x + 3 * b[k], x + 3 * b[(k + 1) % 3], x + 3 * a[0], x + 3 * a[1],
                                x + 3 * a[2], &at);
              if (cross)
                return refuse(c, d, at, idefibf[t], longest_side(x, a), idefibf[u], longest_side(x, b));
            }
          }
        }
      }
  } catch (const std::bad_alloc &) {
    return no_memory(102045);
  }
  return 0;
}
