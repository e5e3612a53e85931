// Sub-grid recovery: boundary faces that swaps and recovery nodes could not
// make element faces are recovered by filling their cavity again, from its
// surface inward.
#include "molv3_internal.h"

#include "ru3.h"
#include "ru3_surf.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// Rounds of the fill in a row that leave the front no smaller than its
// smallest size so far before the fill gives up (200102).
constexpr INT_ inls_stale_rounds = 4;

// The lines of a cavity that could not be set up or filled: the error, then
// what is likely wrong (crossing faces unless said otherwise).
int inls_fail(int number, const char *text, const std::vector<std::string> &reason = {})
{
  (void)ug_error(number, text);
  if (reason.empty())
    ug_error_message("*** there may be boundary faces that intersect each other ***");
  for (const std::string &line : reason)
    ug_error_message(line);
  return number;
}

using InlsPoint = std::array<double, 3>;

double inls_orient(const InlsPoint &a, const InlsPoint &b, const InlsPoint &c, const InlsPoint &d)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// An edge p-q of one tria passes through the inside of the tria t (strictly:
// touching and coplanar cases do not count).
bool inls_edge_pierces(const InlsPoint &p, const InlsPoint &q, const std::array<InlsPoint, 3> &t)
{
  const double sp = inls_orient(t[0], t[1], t[2], p), sq = inls_orient(t[0], t[1], t[2], q);
  if (!((sp > 0 && sq < 0) || (sp < 0 && sq > 0)))
    return false;
  const double a = inls_orient(p, q, t[0], t[1]), b = inls_orient(p, q, t[1], t[2]),
               c = inls_orient(p, q, t[2], t[0]);
  return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
}

// The faces left (ierribf -1).
std::vector<INT_> inls_left_faces(INT_ nbface, const INT_ *ierribf)
{
  std::vector<INT_> left;
  for (INT_ f = 1; f <= nbface; ++f)
    if (ierribf[f] == -1)
      left.push_back(f);
  return left;
}

std::array<InlsPoint, 3> inls_tria(const double *x, const INT_ *inibf, INT_ f)
{
  std::array<InlsPoint, 3> t;
  for (int k = 0; k < 3; ++k) {
    const double *p = x + 3 * inibf[3 * f + k];
    t[k] = {p[0], p[1], p[2]};
  }
  return t;
}

// How many faces are left and where the first lies.
std::string inls_left_line(const double *x, const INT_ *inibf, const std::vector<INT_> &left)
{
  const auto t = inls_tria(x, inibf, left[0]);
  return ug_sprintf("*** %d boundary faces were left unrecovered; the first, face %d, has its nodes at "
                    "(%g, %g, %g), (%g, %g, %g), (%g, %g, %g) ***",
                    static_cast<int>(left.size()), static_cast<int>(left[0]), t[0][0], t[0][1], t[0][2],
                    t[1][0], t[1][1], t[1][2], t[2][0], t[2][1], t[2][2]);
}

// Two trias that share no node cross: an edge of one passes through the
// inside of the other, or, lying in one plane, their insides overlap.
bool inls_trias_cross(const std::array<InlsPoint, 3> &a, const std::array<InlsPoint, 3> &b)
{
  for (int k = 0; k < 3; ++k)
    if (inls_edge_pierces(a[k], a[(k + 1) % 3], b) || inls_edge_pierces(b[k], b[(k + 1) % 3], a))
      return true;
  const double u[3] = {a[1][0] - a[0][0], a[1][1] - a[0][1], a[1][2] - a[0][2]},
               v[3] = {a[2][0] - a[0][0], a[2][1] - a[0][1], a[2][2] - a[0][2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double area2 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  double scale = 0.0;
  for (const auto *t : {&a, &b})
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d)
        scale = std::max(scale, std::abs((*t)[k][d] - (*t)[(k + 1) % 3][d]));
  if (!(area2 > 0.0))
    return false;
  for (int k = 0; k < 3; ++k)
    if (std::abs(inls_orient(a[0], a[1], a[2], b[k])) > 1e-10 * area2 * scale)
      return false;
  // In one plane: the two trias in the plane of the largest normal
  // component.
  const int drop = std::abs(n[0]) >= std::abs(n[1]) && std::abs(n[0]) >= std::abs(n[2])
                       ? 0
                       : (std::abs(n[1]) >= std::abs(n[2]) ? 1 : 2);
  const int i0 = (drop + 1) % 3, i1 = (drop + 2) % 3;
  const auto o2 = [&](const InlsPoint &p, const InlsPoint &q, const InlsPoint &r) {
    return (q[i0] - p[i0]) * (r[i1] - p[i1]) - (q[i1] - p[i1]) * (r[i0] - p[i0]);
  };
  const auto inside = [&](const std::array<InlsPoint, 3> &t, const InlsPoint &p) {
    const double s0 = o2(t[0], t[1], p), s1 = o2(t[1], t[2], p), s2 = o2(t[2], t[0], p);
    return (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
  };
  for (int k = 0; k < 3; ++k) {
    if (inside(a, b[k]) || inside(b, a[k]))
      return true;
    for (int m = 0; m < 3; ++m) {
      const InlsPoint &p = a[k], &q = a[(k + 1) % 3], &r = b[m], &t = b[(m + 1) % 3];
      const double s1 = o2(p, q, r), s2 = o2(p, q, t), s3 = o2(r, t, p), s4 = o2(r, t, q);
      if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0)))
        return true;
    }
  }
  return false;
}

// A face left and a boundary face that cross each other, as (left, other);
// (0, 0) when none does. Faces that share a node are not tested.
std::pair<INT_, INT_> inls_crossing(const double *x, INT_ nbface, const INT_ *inibf,
                                    const std::vector<INT_> &left)
{
  using Box = std::array<double, 6>;
  const auto box = [&](INT_ f) {
    Box b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d) {
        const double c = x[3 * inibf[3 * f + k] + d];
        b[d] = std::min(b[d], c), b[3 + d] = std::max(b[3 + d], c);
      }
    return b;
  };
  // The faces left in cells of a lattice as wide as the widest of them.
  double cell = 0.0;
  std::vector<Box> boxes(left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    boxes[i] = box(left[i]);
    for (int d = 0; d < 3; ++d)
      cell = std::max(cell, boxes[i][3 + d] - boxes[i][d]);
  }
  if (!(cell > 0.0))
    return {0, 0};
  const auto index = [cell](double c) { return static_cast<std::int64_t>(std::floor(c / cell)); };
  const auto key = [](std::int64_t i, std::int64_t j, std::int64_t k) {
    return static_cast<std::uint64_t>(((i & 0x1fffff) << 42) | ((j & 0x1fffff) << 21) | (k & 0x1fffff));
  };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> lattice;
  for (std::size_t i = 0; i < left.size(); ++i)
    for (std::int64_t a = index(boxes[i][0]); a <= index(boxes[i][3]); ++a)
      for (std::int64_t b = index(boxes[i][1]); b <= index(boxes[i][4]); ++b)
        for (std::int64_t c = index(boxes[i][2]); c <= index(boxes[i][5]); ++c)
          lattice[key(a, b, c)].push_back(i);
  std::vector<std::size_t> near;
  for (INT_ g = 1; g <= nbface; ++g) {
    const Box bg = box(g);
    near.clear();
    const std::int64_t n0 = index(bg[3]) - index(bg[0]) + 1, n1 = index(bg[4]) - index(bg[1]) + 1,
                       n2 = index(bg[5]) - index(bg[2]) + 1;
    if (n0 * n1 * n2 > 64) {
      for (std::size_t i = 0; i < left.size(); ++i)
        near.push_back(i);
    } else {
      for (std::int64_t a = index(bg[0]); a <= index(bg[3]); ++a)
        for (std::int64_t b = index(bg[1]); b <= index(bg[4]); ++b)
          for (std::int64_t c = index(bg[2]); c <= index(bg[5]); ++c)
            if (const auto it = lattice.find(key(a, b, c)); it != lattice.end())
              near.insert(near.end(), it->second.begin(), it->second.end());
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
    }
    const INT_ *ng = inibf + 3 * g;
    for (const std::size_t i : near) {
      const INT_ f = left[i];
      if (f == g)
        continue;
      bool apart = true;
      for (int d = 0; d < 3 && apart; ++d)
        apart = boxes[i][d] <= bg[3 + d] && bg[d] <= boxes[i][3 + d];
      if (!apart)
        continue;
      const INT_ *nf = inibf + 3 * f;
      bool shared = false;
      for (int k = 0; k < 3; ++k)
        shared = shared || ng[k] == nf[0] || ng[k] == nf[1] || ng[k] == nf[2];
      if (!shared && inls_trias_cross(inls_tria(x, inibf, f), inls_tria(x, inibf, g)))
        return {f, g};
    }
  }
  return {0, 0};
}

// The lines on the faces left: a face of them and a boundary face that
// cross each other, with the count and the first face; or the count, the
// first face and what to change. More than 4000 faces left are not tested.
std::vector<std::string> inls_left(const double *x, INT_ nbface, const INT_ *inibf, const INT_ *ierribf)
{
  const std::vector<INT_> left = inls_left_faces(nbface, ierribf);
  if (left.empty() || !x)
    return {};
  const std::string where = inls_left_line(x, inibf, left);
  if (left.size() > 4000)
    return {where, "*** give the surface near these faces a finer or a coarser spacing, or raise min_scale; "
                   "faces that intersect each other are not recovered either ***"};
  if (const auto [f, g] = inls_crossing(x, nbface, inibf, left); f != 0)
    return {"*** there may be boundary faces that intersect each other ***",
            ug_sprintf("*** boundary faces %d and %d cross each other ***", static_cast<int>(f),
                       static_cast<int>(g)),
            where};
  return {where, "*** none of the faces left crosses another face: where walls lie a few spacings apart, "
                 "give the surface there a finer or a coarser spacing, or raise min_scale; elsewhere look "
                 "for faces that cross each other or bodies through the far field ***"};
}

// Why the boundary faces left (ierribf -1) were not recovered: their grading
// when their shortest edge lies far below the extent of the boundary
// (front.extent, with the grid's coordinates front.grid_x), followed by
// their count and the first of them; otherwise the lines of inls_left.
std::vector<std::string> inls_graded(const MOLV3_Front &fr, INT_ nbface, const INT_ *inibf,
                                     const INT_ *ierribf)
{
  if (fr.extent <= 0.0 || !fr.grid_x)
    return inls_left(fr.grid_x, nbface, inibf, ierribf);
  double shortest2 = std::numeric_limits<double>::max();
  for (INT_ f = 1; f <= nbface; ++f) {
    if (ierribf[f] != -1)
      continue;
    for (int k = 0; k < 3; ++k) {
      const double *a = fr.grid_x + 3 * inibf[3 * f + k], *b = fr.grid_x + 3 * inibf[3 * f + (k + 1) % 3];
      const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
      shortest2 = std::min(shortest2, dx * dx + dy * dy + dz * dz);
    }
  }
  const double shortest = std::sqrt(shortest2);
  if (!(shortest < MOLV3_GRADED * fr.extent))
    return inls_left(fr.grid_x, nbface, inibf, ierribf);
  return {ug_sprintf("*** the faces left have edges down to %g, %.2g of the boundary's extent %g: a surface "
                     "graded this far below its far field's size is not recovered ***",
                     shortest, shortest / fr.extent, fr.extent),
          inls_left_line(fr.grid_x, inibf, inls_left_faces(nbface, ierribf))};
}

// One sweep series over a group: forms elements from pairs of neighbouring
// faces while a sweep adds some. *added gets the elements made.
int inls_sweeps(INT_ group, INT_ nface0, double t1, double t2, INT_ *added, MOLV3_Front &fr)
{
  *added = 0;
  molv3_iinl(0, group, &fr);
  for (INT_ sweep = 1; sweep <= nface0; ++sweep) {
    INT_ made = 0;
    for (INT_ i = 1; i <= fr.nface; ++i) {
      int k = 0;
      while (k < 3 && fr.flag[i] == group) {
        const INT_ g = fr.nbr[3 * i + k];
        int st = 0;
        if (g > 0 && g <= fr.nface && fr.flag[g] == group) {
          const INT_ *c = fr.inf + 3 * i;
          const INT_ r = c[k], p = c[(k + 1) % 3], q = c[(k + 2) % 3];
          int kg = -1, kp = -1, kq = -1;
          for (int j = 0; j < 3; ++j) {
            const INT_ m = fr.inf[3 * g + j];
            if (m == p)
              kp = j;
            else if (m == q)
              kq = j;
            else
              kg = j;
          }
          if (kg >= 0 && kp >= 0 && kq >= 0) {
            const INT_ s = fr.inf[3 * g + kg];
            // Across the edges of p (opposite q) and of q (opposite p).
            const INT_ fa = fr.nbr[3 * i + (k + 1) % 3], ga = fr.nbr[3 * g + kp];
            const INT_ fb = fr.nbr[3 * i + (k + 2) % 3], gb = fr.nbr[3 * g + kq];
            const bool same_a = fa > 0 && fa == ga, same_b = fb > 0 && fb == gb;
            if (s != r && molv3_ichkn(r, p, q, s, t1, t2, &fr) == 0) {
              if (same_a && same_b)
                st = molv3_i4f(i, group, &fr);
              else if (same_b) // f, g and fb around p
                st = molv3_i3f(i, g, fb, p, group, t1, t2, &fr);
              else if (same_a) // f, g and fa around q
                st = molv3_i3f(i, g, fa, q, group, t1, t2, &fr);
              else
                st = molv3_i2f(i, k, group, t1, t2, &fr);
            }
          }
        }
        if (st > 1)
          return st;
        if (st == 1) {
          ++made;
          k = 0;
        } else {
          ++k;
        }
      }
    }
    *added += made;
    if (made == 0)
      break;
  }
  return 0;
}

} // namespace

int molv3_igen(INT_ Message_Code, INT_ Flag_Mode, INT_ mmsg, INT_ mrecrbf, INT_ nbface, INT_ ngrid_elem,
               INT_ ngrid_node, double angrbfdd, double angrbfdd2, double angrbfmxp, double tol_csmin,
               double tol_ctol, double tol_ctoli, INT_ *ngroup, const INT_ *ibfel, INT_ *ierribf,
               INT_ *irfibf, INT_ *inibf, MOLV3_Front *front)
{
  MOLV3_Front &fr = *front;
  const INT_ nface0 = fr.nface;
  const INT_ levels = mrecrbf == 0 ? 0 : (angrbfdd > angrbfdd2 ? 2 : 1);
  INT_ failure = 0, mark = 0, current = 0;
  INT_ inserted = 1;
  // Every round of node insertion, sweeps and reconnection costs a power of
  // the face count; rounds that leave the front no smaller than it has been
  // are work without progress, and a few of them in a row end the fill.
  INT_ fewest_open = fr.nface + 1, stale = 0;
  for (INT_ outer = 1; outer <= nface0 && failure == 0 && *ngroup > 0 && inserted > 0; ++outer) {
    for (int setting = 0; setting < 2 && failure == 0 && *ngroup > 0; ++setting) {
      const double t1 = setting == 0 ? 0.1 : tol_ctoli;
      const INT_ groups_at_start = *ngroup;
      for (INT_ level = 0; level <= levels && failure == 0 && *ngroup > 0; ++level) {
        if (mmsg == 2 && *ngroup != groups_at_start)
          ug_message(ug_sprintf("Sub-Grid Generation: Groups            =%10i", static_cast<int>(*ngroup)));
        for (INT_ group = 1; group <= *ngroup; ++group) {
          current = group;
          if (level == 0) {
            INT_ added = 0;
            if (const int st = inls_sweeps(group, nface0, t1, tol_ctol, &added, fr); st != 0)
              return st;
            continue;
          }
          const double angle = level == 1 ? angrbfdd : angrbfdd2;
          // A swap that is undone leaves the front as it was, and the next
          // search passes over only the pair last swapped: after two undone
          // swaps in a row the searches repeat themselves.
          INT_ undone = 0;
          for (INT_ rep = 1; rep <= nface0 && undone < 2; ++rep) {
            if (molv3_irec(group, Flag_Mode, angle, angrbfmxp, irfibf, inibf, &fr) == 0)
              break;
            INT_ added = 0;
            if (const int st = inls_sweeps(group, nface0, t1, tol_ctol, &added, fr); st != 0)
              return st;
            if (added > 0) {
              undone = 0;
              if (mmsg == 2)
                ug_message("Sub-Grid Generation: Reconnection OK");
            } else {
              ++undone;
              molv3_iurec(Flag_Mode, irfibf, inibf, &fr);
              if (mmsg == 2)
                ug_message("Sub-Grid Generation: Reconnection Failed");
            }
          }
        }
        *ngroup = molv3_ifgif(&fr);
        const INT_ nnew = fr.nnode - fr.nnode_grid;
        if (fr.nelem > mark || *ngroup == 0) {
          mark = fr.nelem + fr.nface / 3;
          if (mmsg == 1)
            molv3_message(Message_Code, ngrid_elem + fr.nelem, ngrid_node + nnew);
          else if (mmsg == 2)
            ug_message(ug_sprintf("Sub-Grid Generation: Nodes, Elements   =%10i%10i",
                                  static_cast<int>(ngrid_node + nnew),
                                  static_cast<int>(ngrid_elem + fr.nelem)));
        }
      }
    }
    // Progress is a front smaller than ever before (or no front left).
    if (failure == 0 && *ngroup > 0) {
      INT_ open = 0;
      for (INT_ f = 1; f <= fr.nface; ++f)
        open += fr.flag[f] > 0;
      if (open < fewest_open) {
        fewest_open = open;
        stale = 0;
      } else if (++stale >= inls_stale_rounds)
        failure = 2;
    }
    if (*ngroup > 0 && failure == 0) {
      if (const int st = molv3_iins(tol_csmin, tol_ctol, *ngroup, &inserted, &fr); st != 0)
        return st;
      if (inserted == 0)
        failure = 2;
    }
  }
  if (*ngroup == 0)
    return 0;

  for (INT_ j = 1; j <= nbface; ++j)
    ierribf[j] = 0;
  bool flagged = false;
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (fr.flag[f] <= 0 || (failure == 1 && fr.flag[f] != current))
      continue;
    const INT_ b = fr.ibf[f] < 0 ? -fr.ibf[f] : fr.ibf[f];
    if (b > 0 && b <= nbface) {
      ierribf[b] = -1;
      flagged = true;
    }
  }
  if (!flagged && ibfel)
    for (INT_ j = 1; j <= nbface; ++j)
      if (ibfel[j] == 0)
        ierribf[j] = -1;
  const int number = failure == 0 ? 200100 : (failure == 1 ? 200101 : 200102);
  if (fr.quiet)
    return number;
  return inls_fail(number, "boundary recovery failed during sub-grid recovery",
                   inls_graded(fr, nbface, inibf, ierribf));
}

int molv3_inls(INT_ Message_Code, INT_ mmsg, INT_ *nunrec, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work,
               UG_Param_Struct *param)
{
  INT_ mrecrbf = 1, mw_fail = 1;
  double angrbfdd = 150, angrbfdd2 = 120, angrbfmxp = 140, csmin = 0.75, ctol = 0.75, ctoli = 0.5;
  ug_get_int_param("mrecrbf", &mrecrbf, param);
  ug_get_int_param("mw_fail", &mw_fail, param);
  ug_get_double_param("angrbfdd", &angrbfdd, param);
  ug_get_double_param("angrbfdd2", &angrbfdd2, param);
  ug_get_double_param("angrbfmxp", &angrbfmxp, param);
  ug_get_double_param("csmin", &csmin, param);
  ug_get_double_param("ctol", &ctol, param);
  ug_get_double_param("ctoli", &ctoli, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol_csmin = std::pow(eps, csmin), tol_ctol = std::pow(eps, ctol),
               tol_ctoli = std::pow(eps, ctoli);

  const INT_ nbface = gg->nbface, nelem = gg->nelem, nnode = gg->nnode;
  INT_ err = 0;
  ug_unique_ptr<INT_> ibfel_own(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nbface} + 1)));
  if (err != 0)
    return ug_error(100142, "unable to allocate required memory");
  INT_ *ibfel = ibfel_own.get();
  std::fill(ibfel, ibfel + nbface + 1, 0);

  // 1. The element of every boundary face (0 where none: 313 says so). A
  // face that an element holds on the domain side counts as recovered even
  // where the link to it was not set, so that it is not also taken as a
  // wall of the cavity.
  (void)ru3_ielibf2(nbface, nelem, gg->ieliel, ibfel);
  {
    ug_unique_ptr<INT_> matched(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nbface} + 1)));
    if (err != 0)
      return ug_error(100142, "unable to allocate required memory");
    ru3_ielibf0(1, nbface, nelem, nnode, gg->inibf, gg->iniel, nullptr, nullptr, matched.get());
    for (INT_ f = 1; f <= nbface; ++f) {
      const INT_ e = matched.get()[f];
      if (ibfel[f] != 0 || e <= 0)
        continue;
      const INT_ *c = gg->iniel + 4 * e, *t = gg->inibf + 3 * f;
      for (int k = 0; k < 4; ++k)
        if (c[k] != t[0] && c[k] != t[1] && c[k] != t[2] && gg->ieliel[4 * e + k] == 0) {
          gg->ieliel[4 * e + k] = -f;
          ibfel[f] = e;
        }
    }
  }

  // 2. Debug output on entry.
  if (mw_fail == 1)
    (void)molv3_write_debug_surf_file(mmsg, 1, nbface, nnode, ibfel, gg->ierribf, gg->idibf, gg->inibf,
                                      gg->x);
  if (mmsg == 2)
    (void)molv3_write_debug_subgrid_file(1, nbface, nelem, nnode, gg->idibf, ibfel, gg->ieliel, gg->inibf,
                                         gg->iniel, gg->x);

  // 3. The cavity surface, with room for the fill.
  INT_ nsub = 0, nemb = 0;
  for (INT_ j = 1; j <= nbface; ++j)
    if (ibfel[j] == 0) {
      ++nsub;
      const INT_ c = gg->ibcibf ? gg->ibcibf[j] : 1, a = c < 0 ? -c : c;
      nemb += c == 3 || c == 4 || a == 5 || a == 6 || a == 105 || a == 106;
    }
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      nsub += gg->ieliel[4 * e + k] == 0;
  const std::int64_t nodes_limit =
      std::min<std::int64_t>(std::int64_t{nnode}, 3 * std::int64_t{nsub}) + nsub + 16;
  const std::int64_t faces_limit = std::int64_t{nsub} + nemb + 2 * nodes_limit + 16;
  const std::int64_t elems_limit = 2 * faces_limit + 6 * nodes_limit;
  if (elems_limit > INT32_MAX / 4)
    return ug_error(100142, "unable to allocate required memory");
  ug_unique_ptr<INT_> node_mark(
      ug_alloc_array<INT_>(&err, ug_entries(std::max<std::int64_t>(nnode, nodes_limit) + 2)));
  if (err != 0)
    return ug_error(100142, "unable to allocate required memory");
  // The boundary's extent, to judge the grading of the faces a failed fill
  // leaves.
  double extent = 0.0;
  for (int c = 0; c < 3; ++c) {
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (INT_ n = 1; n <= gg->nnodeb; ++n) {
      lo = std::min(lo, gg->x[3 * n + c]);
      hi = std::max(hi, gg->x[3 * n + c]);
    }
    extent = std::max(extent, hi - lo);
  }
  // The boundary faces as they are: a fill that swaps some and fails leaves
  // them swapped, and a second fill starts from them as given.
  ug_unique_ptr<INT_> inibf_given(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nbface} + 1, 3)));
  ug_unique_ptr<INT_> irfibf_given(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{nbface} + 1)));
  if (err != 0)
    return ug_error(100142, "unable to allocate required memory");
  std::copy(gg->inibf, gg->inibf + 3 * (std::size_t{1} + nbface), inibf_given.get());
  if (gg->irfibf)
    std::copy(gg->irfibf, gg->irfibf + nbface + 1, irfibf_given.get());

  MOLV3_Front fr;
  struct FrontOwner {
    MOLV3_Front *f;
    ~FrontOwner() { molv3_front_free(f); }
  } owner{&fr};
  // A cavity the fill could not close is filled once more, its elements
  // judged also by their own edges (molv3_vol_resolved) where the cube of
  // their extent calls them flat, as the initial grid's elements are: a
  // cavity on a finely graded corner holds needles from its faces to the
  // far field, and every element that closes it is one. The first fill is
  // the former one, so that every cavity it closed comes out as before.
  // The second fill starts from the same front and asks the same checks as
  // the first up to the first one its flat elements may answer otherwise:
  // it takes their answers from the first (MOLV3_FillReplay).
  MOLV3_FillReplay replay;
  INT_ ngroup = 0, ngroup0 = 0;
  for (int attempt = 0;; ++attempt) {
    molv3_front_free(&fr);
    if (attempt > 0) {
      std::copy(inibf_given.get(), inibf_given.get() + 3 * (std::size_t{1} + nbface), gg->inibf);
      if (gg->irfibf)
        std::copy(irfibf_given.get(), irfibf_given.get() + nbface + 1, gg->irfibf);
    }
    if (const int st = molv3_front_alloc(static_cast<INT_>(faces_limit), static_cast<INT_>(nodes_limit),
                                         static_cast<INT_>(elems_limit), &fr);
        st != 0)
      return st;
    fr.extent = extent;
    fr.grid_x = gg->x;
    fr.needles = attempt > 0;
    fr.quiet = attempt == 0;
    fr.replay = &replay;
    replay.recording = attempt == 0;
    replay.replaying = attempt > 0;
    replay.next = 0;

    if (molv3_iexf(nbface, nelem, nnode, gg->ibcibf, ibfel, gg->ieliel, gg->inibf, gg->iniel, node_mark.get(),
                   gg->x, &fr) != 0)
      return inls_fail(200103, "boundary recovery failed at start of sub-grid recovery");

    // 4.
    if (mmsg == 2)
      ug_message(ug_sprintf("Sub-Grid Creation  : Nodes, Faces      =%10i%10i", static_cast<int>(fr.nnode),
                            static_cast<int>(fr.nface)));

    // 5. Node-to-face lists.
    INT_ length = 0;
    if (ru3_ibfin(fr.nface, &fr.nfl_max, fr.nnode, &length, fr.inf, &fr.nfl, fr.nfi) != 0)
      return inls_fail(200106, "boundary recovery failed at start of sub-grid recovery");

    // 6. Face neighbours; 7. the cavity surface checked.
    {
      ug_unique_ptr<INT_> work_flag(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{fr.nface} + 1)));
      if (err != 0)
        return inls_fail(200107, "boundary recovery failed at start of sub-grid recovery");
      const int st = ru3_ibfibf(1, mmsg, 1, 0, fr.nface, fr.flag, fr.nfl, fr.inf, nullptr, nullptr, fr.nfi,
                                fr.work, work_flag.get(), fr.nbr, fr.mark, fr.x);
      molv3_ierrif(st, nbface, gg->ierribf, &fr);
      if (st != 0)
        return inls_fail(200107, "boundary recovery failed at start of sub-grid recovery");
    }
    {
      const int st = ru3_chkb(1, 1, mmsg, fr.nface, fr.flag, fr.nbr, fr.inf, fr.mark);
      molv3_ierrif(st, nbface, gg->ierribf, &fr);
      if (st != 0)
        return inls_fail(200108, "boundary recovery failed at start of sub-grid recovery");
    }

    // 8. Embedded faces made two-sided.
    if (const int st = molv3_ifif(nbface, gg->ierribf, &fr); st != 0)
      return st;

    // 9. Groups.
    ngroup = 0;
    ru3_iboibf(mmsg, fr.nface, &ngroup, fr.nbr, fr.work, fr.flag);
    if (mmsg == 2)
      molv3_write_debug_subsurf_file(1, ngroup, gg->irfibf, node_mark.get(), &fr);
    ngroup0 = ngroup;

    // 10. The fill.
    const int st =
        molv3_igen(Message_Code, 1, mmsg, mrecrbf, nbface, nelem, nnode, angrbfdd, angrbfdd2, angrbfmxp,
                   tol_csmin, tol_ctol, tol_ctoli, &ngroup, ibfel, gg->ierribf, gg->irfibf, gg->inibf, &fr);
    if (st == 0)
      break;
    if (attempt == 0 && st >= 200100 && st <= 200102) {
      // The quiet fill's marks go with it.
      std::fill(gg->ierribf + 1, gg->ierribf + nbface + 1, INT_{0});
      continue;
    }
    if (mmsg == 2) {
      const INT_ g = molv3_ifgif(&fr);
      molv3_write_debug_subsurf_file(-1, g, gg->irfibf, node_mark.get(), &fr);
    }
    return st;
  }

  // 11. The new elements and nodes into the grid.
  if (const int st = molv3_iaddel(mmsg, gg, work, &fr); st != 0)
    return st;

  // 12. Neighbours and boundary faces again.
  {
    INT_ max_list = 0, list_length = 0;
    INT_ *list = nullptr;
    ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, ug_entries(std::int64_t{gg->nnode} + 2)));
    if (err != 0)
      return ug_error(100142, "unable to allocate required memory");
    int st =
        ru3_ielin(1, gg->nelem, &max_list, gg->nnode, &list_length, gg->iniel, nullptr, &list, index.get());
    ug_unique_ptr<INT_> list_owner(list);
    if (st != 0)
      return st;
    st = ru3_ieliel(gg->nelem, list, gg->iniel, index.get(), gg->ieliel);
    if (st != 0)
      return st;
  }
  {
    INT_ unrecovered = 0;
    const int st = ru3_ielibf(2, 0, nbface, gg->nelem, gg->nnode, &unrecovered, gg->ibcibf, gg->ieliel,
                              gg->inibf, gg->iniel, nullptr, nullptr, ibfel, nullptr);
    if (st != 0)
      return st;
    if (unrecovered != 0) {
      for (INT_ j = 1; j <= nbface; ++j)
        gg->ierribf[j] = ibfel[j] > 0 ? 0 : -1;
      return inls_fail(200100, "boundary recovery failed during sub-grid recovery",
                       inls_left(gg->x, nbface, gg->inibf, gg->ierribf));
    }
  }

  // 13. The debug files go again.
  if (mmsg == 2) {
    molv3_write_debug_subsurf_file(0, ngroup0, gg->irfibf, node_mark.get(), &fr);
    (void)molv3_write_debug_subgrid_file(0, nbface, gg->nelem, gg->nnode, gg->idibf, ibfel, gg->ieliel,
                                         gg->inibf, gg->iniel, gg->x);
  }
  if (mw_fail == 1)
    (void)molv3_write_debug_surf_file(mmsg, 0, nbface, gg->nnode, ibfel, gg->ierribf, gg->idibf, gg->inibf,
                                      gg->x);
  if (nunrec)
    *nunrec = 0;
  return 0;
}
