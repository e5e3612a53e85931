// Improvement on the face itself, judged at the points the face gives the
// nodes' uv (the grid's final points).
//
// On every CAD face the inner nodes are first put at those points: the
// grid may hold them on the approximate surface, which cannot follow a
// face that turns back within a tria's size (a section's hook before a
// trailing-edge seam: 165 degrees within a fraction of the spacing), or
// where the mending on the surface left them. The nodes of poor trias are
// then moved once more, each to where the worst corner about it on the face
// is largest; on a face without a closing point a tria still poor also has
// its long side split.
//
// On a definition that closes to a point (a sphere's pole, a cone's apex):
// such a face's uv plane closes each pole to the tip of a wedge (about 150
// degrees at a sphere's two poles; a face closing at one end only is
// unrolled as a sector, 161 degrees at the apex of a cone of half-angle
// 26.6) whose parameter lines fan out over the whole circle about the
// pole. A fan of trias about the point that covers the whole turn with two
// of them (each well shaped in the plane) is split first. Near the tip a
// tria that is well shaped on the face is a thin one in uv, and the swaps
// and smoothing moves that would mend a sliver on the face are refused
// there because they are not valid in uv. Once the grid is complete and
// checked in uv, this pass works on the face alone: diagonal swaps judged
// in x,y,z (no fold between the new trias, no side doubled), the split of a
// poor tria's long inner side at its middle put on the face, and smoothing
// of the free nodes of poor trias towards the centre of their neighbours,
// each node put back on the face through its uv and kept only where the
// worst corner about it improves (a tria turned over against the face's
// side there counting below every other). Splits and smoothing stay in the
// band of the plane about the pole (a quarter of its range); boundary nodes
// never move. The uv of a node so moved stays the face's own, and the grid
// is not searched in uv afterwards.
#include "molv4_gg.h"

#include "dgeom_eval.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Face3D {
  const MOLV4_Apx_Struct *apx;
  MOLV4_Grid_Struct *g;
  std::vector<INT_> start, trias; // node -> trias about it

  const double *x(INT_ n) const { return g->Node_XYZ + 3 * n; }
  const INT_ *tria(INT_ t) const { return g->Tria_Connectivity + 3 * t; }

  void normal(INT_ t, double *n) const
  {
    const INT_ *c = tria(t);
    const double *a = x(c[0]), *b = x(c[1]), *d = x(c[2]);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
  }
  // Smallest corner angle of tria t in degrees.
  double min_angle(INT_ t) const
  {
    const INT_ *c = tria(t);
    double m = 180.0;
    for (int k = 0; k < 3; ++k) {
      const double *p = x(c[k]), *q = x(c[(k + 1) % 3]), *r = x(c[(k + 2) % 3]);
      const double a[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                   b[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
      const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]),
                   lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
      if (!(la > 0.0) || !(lb > 0.0))
        return 0.0;
      const double cs = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb), -1.0, 1.0);
      m = std::min(m, std::acos(cs) * 180.0 / M_PI);
    }
    return m;
  }

  void build_incidence()
  {
    const INT_ nn = g->Number_of_Nodes, nt = g->Number_of_Trias;
    start.assign(std::size_t(nn) + 2, 0);
    for (INT_ t = 1; t <= nt; ++t)
      for (int k = 0; k < 3; ++k)
        ++start[tria(t)[k] + 1];
    for (INT_ n = 1; n <= nn + 1; ++n)
      start[n] += start[n - 1];
    trias.assign(start[nn + 1], 0);
    std::vector<INT_> fill(start.begin(), start.end());
    for (INT_ t = 1; t <= nt; ++t)
      for (int k = 0; k < 3; ++k)
        trias[fill[tria(t)[k]]++] = t;
  }

  // Moves free node n towards the centre of its neighbours on the face,
  // when that improves the worst corner about it. True when moved.
  bool smooth(INT_ n)
  {
    const INT_ b = start[n], e = start[n + 1];
    if (e - b < 3 || !molv4_apx_near_collapse(apx, g->Node_UV + 2 * n, 0.25))
      return false;
    // The side of the face: the summed normals of the trias about n, in
    // which a folded sliver weighs next to nothing.
    double side[3] = {0.0, 0.0, 0.0};
    for (INT_ i = b; i < e; ++i) {
      double nt[3];
      normal(trias[i], nt);
      for (int k = 0; k < 3; ++k)
        side[k] += nt[k];
    }
    // The worst corner about n; a tria turned over against the side counts
    // below every other.
    auto worst_about = [&] {
      double m = 180.0;
      for (INT_ i = b; i < e; ++i) {
        double nt[3];
        normal(trias[i], nt);
        m = std::min(m,
                     nt[0] * side[0] + nt[1] * side[1] + nt[2] * side[2] > 0.0 ? min_angle(trias[i]) : -1.0);
      }
      return m;
    };
    const double worst = worst_about();
    double centre[3] = {0.0, 0.0, 0.0}, length = 0.0;
    INT_ count = 0;
    for (INT_ i = b; i < e; ++i) {
      const INT_ t = trias[i];
      const INT_ *c = tria(t);
      for (int k = 0; k < 3; ++k)
        if (c[k] != n) {
          const double *p = x(c[k]);
          for (int j = 0; j < 3; ++j)
            centre[j] += p[j];
          const double d[3] = {p[0] - x(n)[0], p[1] - x(n)[1], p[2] - x(n)[2]};
          length += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
          ++count;
        }
    }
    if (worst >= 25.0 || count == 0)
      return false;
    for (double &c : centre)
      c /= double(count);
    length /= double(count);
    double *uv = g->Node_UV + 2 * n, *xyz = g->Node_XYZ + 3 * n;
    const double uv0[2] = {uv[0], uv[1]}, xyz0[3] = {xyz[0], xyz[1], xyz[2]};
    double quv[2] = {uv[0], uv[1]}, P[3] = {centre[0], centre[1], centre[2]};
    if (!molv4_apx_onto_face(apx, length, 0.5, quv, P))
      return false;
    uv[0] = quv[0], uv[1] = quv[1];
    std::copy(P, P + 3, xyz);
    if (worst_about() > worst + 0.01)
      return true;
    uv[0] = uv0[0], uv[1] = uv0[1];
    std::copy(xyz0, xyz0 + 3, xyz);
    return false;
  }

  // Moves free node n of a poor tria (the worst corner about it below
  // `limit` degrees) to where the worst corner about it is largest: a
  // pattern search in the plane in 16 directions, each trial put on the
  // face through its uv. Its first step is four fifths of the extent of the
  // trias about n in the plane, halved each round: a node caught in the
  // hook beside a seam, a tenth of the spacing off it in space, gets out
  // only by a step across most of its trias. A trial must keep every tria
  // about n positive in the plane. The trias are not judged against their
  // summed normal as in `smooth`: where the face turns back within a tria's
  // size the normals about a node rightly disagree, and positive trias in
  // the plane are the trias that lie the face's way round on it. True when
  // moved.
  bool relieve(INT_ n, double limit, double tol)
  {
    const INT_ b = start[n], e = start[n + 1];
    if (e - b < 3)
      return false;
    const double *UV = g->Node_UV;
    auto worst_about = [&] {
      double m = 180.0;
      for (INT_ i = b; i < e; ++i) {
        if (!positive_in_uv(trias[i], tol))
          return -1.0;
        m = std::min(m, min_angle(trias[i]));
      }
      return m;
    };
    // The sharpest dihedral angle between a tria about n and a neighbour
    // (180 degrees flat, 0 folded back): a move may not make it sharper
    // than it was, nor sharper than `fold_limit`. Across a hook's tip the
    // faces of two trias rightly stand at a few tens of degrees.
    auto sharpest_about = [&] {
      double m = 180.0;
      for (INT_ i = b; i < e; ++i) {
        double nt[3];
        normal(trias[i], nt);
        const double lt = std::sqrt(nt[0] * nt[0] + nt[1] * nt[1] + nt[2] * nt[2]);
        for (int k = 0; k < 3; ++k) {
          const INT_ o = g->Tria_Neighbors[3 * trias[i] + k];
          if (o < 1)
            continue;
          double no[3];
          normal(o, no);
          const double lo = std::sqrt(no[0] * no[0] + no[1] * no[1] + no[2] * no[2]);
          if (!(lt > 0.0) || !(lo > 0.0))
            return 0.0;
          const double cs =
              std::clamp((nt[0] * no[0] + nt[1] * no[1] + nt[2] * no[2]) / (lt * lo), -1.0, 1.0);
          m = std::min(m, 180.0 - std::acos(cs) * 180.0 / M_PI);
        }
      }
      return m;
    };
    double best = worst_about();
    if (!(best < limit) || best < 0.0)
      return false;
    constexpr double fold_limit = 10.0;
    const double fold_floor = std::min(sharpest_about(), fold_limit);
    double *uv = g->Node_UV + 2 * n, *xyz = g->Node_XYZ + 3 * n;
    double h = 0.0;
    for (INT_ i = b; i < e; ++i)
      for (int k = 0; k < 3; ++k) {
        const double *q = UV + 2 * tria(trias[i])[k];
        h = std::max({h, std::fabs(q[0] - uv[0]), std::fabs(q[1] - uv[1])});
      }
    double buv[2] = {uv[0], uv[1]}, bxyz[3] = {xyz[0], xyz[1], xyz[2]};
    bool moved = false;
    for (const double step : {0.8, 0.4, 0.2, 0.1, 0.05, 0.025}) {
      const double c0[2] = {buv[0], buv[1]};
      for (int dir = 0; dir < 16; ++dir) {
        const double a = dir * (M_PI / 8.0);
        uv[0] = c0[0] + step * h * std::cos(a);
        uv[1] = c0[1] + step * h * std::sin(a);
        if (!molv4_apx_eval_xyz(apx, uv, xyz))
          continue;
        const double m = worst_about();
        if (m > best + 0.01 && sharpest_about() >= fold_floor) {
          best = m;
          buv[0] = uv[0], buv[1] = uv[1];
          std::copy(xyz, xyz + 3, bxyz);
          moved = true;
        }
      }
    }
    uv[0] = buv[0], uv[1] = buv[1];
    std::copy(bxyz, bxyz + 3, xyz);
    return moved;
  }

  double length(INT_ p, INT_ q) const
  {
    const double d[3] = {x(q)[0] - x(p)[0], x(q)[1] - x(p)[1], x(q)[2] - x(p)[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }

  // The longest side of a tria when it is an inner side half again as long
  // as the other sides of its two trias.
  struct Side {
    int k = 0;           // the side across from corner k
    double length = 0.0; // in space
    INT_ across = 0;     // the tria on its other side
    INT_ b = 0, c = 0;   // its ends
    double mid_uv[2] = {0.0, 0.0};
  };
  bool long_side(INT_ t, Side *s) const
  {
    for (int j = 0; j < 3; ++j) {
      const double l = length(tria(t)[(j + 1) % 3], tria(t)[(j + 2) % 3]);
      if (l > s->length)
        s->length = l, s->k = j;
    }
    const INT_ O = g->Tria_Neighbors[3 * t + s->k];
    if (O < 1)
      return false;
    const INT_ a = tria(t)[s->k], b = tria(t)[(s->k + 1) % 3], c = tria(t)[(s->k + 2) % 3];
    int ob = -1, oc = -1, od = -1;
    for (int i = 0; i < 3; ++i)
      (tria(O)[i] == b ? ob : tria(O)[i] == c ? oc : od) = i;
    if (ob < 0 || oc < 0 || od < 0)
      return false;
    const INT_ d = tria(O)[od];
    const double others = 0.25 * (length(a, b) + length(c, a) + length(b, d) + length(d, c));
    s->across = O, s->b = b, s->c = c;
    for (int j = 0; j < 2; ++j)
      s->mid_uv[j] = 0.5 * (g->Node_UV[2 * b + j] + g->Node_UV[2 * c + j]);
    return s->length > 1.5 * others;
  }

  // Whether tria m is positive in the plane, relative to its extent there.
  bool positive_in_uv(INT_ m, double tol) const
  {
    const double *A = g->Node_UV + 2 * tria(m)[0], *B = g->Node_UV + 2 * tria(m)[1],
                 *C = g->Node_UV + 2 * tria(m)[2];
    const double area2 = (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]);
    const double ext = std::max(std::max({A[0], B[0], C[0]}) - std::min({A[0], B[0], C[0]}),
                                std::max({A[1], B[1], C[1]}) - std::min({A[1], B[1], C[1]}));
    return area2 >= tol * ext * ext;
  }

  // Splits the longest side of a poor tria t at its middle put on the face
  // when the side is an inner one and half again as long as the other
  // sides of its two trias. *split tells whether it did; 0 or a growth
  // error.
  int split(INT_ Message_Flag, INT_ t, MOLV4_Work_Struct *w, bool *split)
  {
    *split = false;
    if (!molv4_apx_near_collapse(apx, g->Node_UV + 2 * tria(t)[0], 0.25) || min_angle(t) >= 20.0)
      return 0;
    Side ls;
    if (!long_side(t, &ls))
      return 0;
    double nt[3], no[3];
    normal(t, nt);
    normal(ls.across, no);
    const double side[3] = {nt[0] + no[0], nt[1] + no[1], nt[2] + no[2]};
    if (!(nt[0] * no[0] + nt[1] * no[1] + nt[2] * no[2] > 0.0))
      return 0;
    double uv[2] = {ls.mid_uv[0], ls.mid_uv[1]};
    double P[3];
    for (int j = 0; j < 3; ++j)
      P[j] = 0.5 * (x(ls.b)[j] + x(ls.c)[j]);
    if (!molv4_apx_onto_face(apx, ls.length, 0.5, uv, P))
      return 0;
    // Undone when the middle on the face lies beyond a neighbouring side.
    return split_side(Message_Flag, t, ls.k, uv, P, w, split, [&](INT_ m) {
      double nm[3];
      normal(m, nm);
      return !(nm[0] * side[0] + nm[1] * side[1] + nm[2] * side[2] > 0.0);
    });
  }

  // On any CAD face: splits the longest side of tria t (worst corner below
  // `limit`) when it is an inner side half again as long as the other sides
  // of its two trias, at the middle of its ends in the plane put on the
  // face; undone unless all four trias made stay positive in the plane.
  int split_plain(INT_ Message_Flag, INT_ t, double limit, double tol, MOLV4_Work_Struct *w, bool *split)
  {
    *split = false;
    Side ls;
    if (min_angle(t) >= limit || !long_side(t, &ls))
      return 0;
    double P[3];
    if (!molv4_apx_eval_xyz(apx, ls.mid_uv, P))
      return 0;
    return split_side(Message_Flag, t, ls.k, ls.mid_uv, P, w, split,
                      [&](INT_ m) { return !positive_in_uv(m, tol); });
  }

  // Splits the side across from a corner where the face closes to a point
  // when the tria spans over a third of the turn about that point: two
  // such trias about a cone's apex are one flat triangle run both ways, a
  // fold however well each is shaped. The side is split at the middle of
  // its ends' parameters on the face, kept only while the grid stays valid
  // in the plane. *split tells whether it did; 0 or a growth error.
  int split_fan(INT_ Message_Flag, INT_ t, MOLV4_Work_Struct *w, bool *split)
  {
    *split = false;
    if (!apx->Closed_Around || !(apx->Across_Range > 0.0))
      return 0;
    double p[3][2];
    for (int j = 0; j < 3; ++j)
      if (!molv4_apx_face_uv(apx, g->Node_UV + 2 * tria(t)[j], p[j]))
        return 0;
    const int along = apx->Surface_Dir == 1 ? 1 : 0, across = 1 - along;
    const double tol = 1e-9 * (apx->Collapse_Max - apx->Collapse_Min);
    for (int k = 0; k < 3; ++k) {
      const double at = p[k][along];
      if (!(apx->Collapsed_Low && std::fabs(at - apx->Collapse_Min) <= tol) &&
          !(apx->Collapsed_High && std::fabs(at - apx->Collapse_Max) <= tol))
        continue;
      const double *pb = p[(k + 1) % 3], *pc = p[(k + 2) % 3];
      if (!(std::fabs(pb[across] - pc[across]) > apx->Across_Range / 3.0))
        return 0;
      double q[4] = {0.0, 0.0, 0.5 * (pb[0] + pc[0]), 0.5 * (pb[1] + pc[1])};
      INT_ index = apx->Surface_Index;
      double P[3];
      if (dgeom_cad_uv_to_uvm(apx->Surface_Def, &index, 1, q) != 0 || !molv4_apx_face_xyz(apx, q + 2, P))
        return 0;
      return split_side(Message_Flag, t, k, q + 2, P, w, split, [&](INT_ m) {
        const double *A = g->Node_UV + 2 * tria(m)[0], *B = g->Node_UV + 2 * tria(m)[1],
                     *C = g->Node_UV + 2 * tria(m)[2];
        return !((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]) > 0.0);
      });
    }
    return 0;
  }

  // Splits side k of tria t (the side opposite its corner k) and the tria
  // across it at the node uv, P, unless `turned_over` holds for one of the
  // four trias made. *split tells whether it did; 0 or a growth error.
  template <class Turned>
  int split_side(INT_ Message_Flag, INT_ t, int k, const double *uv, const double *P, MOLV4_Work_Struct *w,
                 bool *split, Turned turned_over)
  {
    *split = false;
    const INT_ O = g->Tria_Neighbors[3 * t + k];
    if (O < 1)
      return 0;
    const INT_ a = tria(t)[k], b = tria(t)[(k + 1) % 3], c = tria(t)[(k + 2) % 3];
    int ob = -1, oc = -1, od = -1;
    for (int i = 0; i < 3; ++i)
      (tria(O)[i] == b ? ob : tria(O)[i] == c ? oc : od) = i;
    if (ob < 0 || oc < 0 || od < 0)
      return 0;
    const INT_ d = tria(O)[od];
    if (g->Number_of_Trias + 2 > g->Max_Number_of_Trias || g->Number_of_Nodes + 1 > g->Max_Number_of_Nodes) {
      if (int status = molv4_realloc_gg(Message_Flag, g->Number_of_Trias + 2, g->Number_of_Nodes + 1, 0, g))
        return status;
      if (int status = molv4_realloc_work(Message_Flag, 0, g->Max_Number_of_Trias, g->Max_Number_of_Nodes, w))
        return status;
    }
    const INT_ n = ++g->Number_of_Nodes, t2 = g->Number_of_Trias + 1, O2 = g->Number_of_Trias + 2;
    g->Number_of_Trias += 2;
    g->Node_UV[2 * n] = uv[0], g->Node_UV[2 * n + 1] = uv[1];
    std::copy(P, P + 3, g->Node_XYZ + 3 * n);
    g->Node_Spacing[n] = 0.5 * (g->Node_Spacing[b] + g->Node_Spacing[c]);
    INT_ *T = g->Tria_Connectivity, *N = g->Tria_Neighbors;
    const INT_ n_ab = N[3 * t + (k + 2) % 3], n_ca = N[3 * t + (k + 1) % 3];
    const INT_ n_dc = N[3 * O + ob], n_bd = N[3 * O + oc];
    auto set = [&](INT_ tt, INT_ p0, INT_ p1, INT_ p2, INT_ m0, INT_ m1, INT_ m2) {
      T[3 * tt] = p0, T[3 * tt + 1] = p1, T[3 * tt + 2] = p2;
      N[3 * tt] = m0, N[3 * tt + 1] = m1, N[3 * tt + 2] = m2;
    };
    set(t, a, b, n, O2, t2, n_ab);
    set(t2, a, n, c, O, n_ca, t);
    set(O, d, c, n, t2, O2, n_dc);
    set(O2, d, n, b, t, n_bd, O);
    auto repoint = [&](INT_ m, INT_ from, INT_ to) {
      if (m > 0)
        for (int j = 0; j < 3; ++j)
          if (N[3 * m + j] == from)
            N[3 * m + j] = to;
    };
    repoint(n_ca, t, t2);
    repoint(n_bd, O, O2);
    bool turned = false;
    for (INT_ m : {t, t2, O, O2})
      turned = turned || turned_over(m);
    if (turned) {
      set(t, a, b, c, O, n_ca, n_ab);
      T[3 * O + od] = d, T[3 * O + ob] = b, T[3 * O + oc] = c;
      N[3 * O + od] = t, N[3 * O + ob] = n_dc, N[3 * O + oc] = n_bd;
      repoint(n_ca, t2, t);
      repoint(n_bd, O2, O);
      g->Number_of_Trias -= 2;
      --g->Number_of_Nodes;
      return 0;
    }
    *split = true;
    return 0;
  }
};

} // namespace

int molv4_face_improve(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
                       MOLV4_Work_Struct *Work, double Tolerance)
{
  if (!Apx || Grid->Number_of_Quads > 0)
    return 0;
  MOLV4_Grid_Struct *g = Grid;
  Face3D f{Apx, g, {}, {}};
  constexpr double relief_limit = 25.0;
  // The written surface puts every node where the face has its uv. Inner
  // nodes may lie elsewhere: on the approximate surface, which cannot follow
  // the face where it turns back within a tria's size (a section's hook
  // beside a seam), or where the mending on the surface left them (a
  // quarter of the spacing off, about a pole's unrolled sector). They are
  // put there first, so that the trias are judged as they will be written.
  auto onto_face = [&] {
    for (INT_ n = std::max(g->Number_of_Bnd_Nodes + 1, INT_{1}); n <= g->Number_of_Nodes; ++n) {
      double p[3];
      if (molv4_apx_eval_xyz(Apx, g->Node_UV + 2 * n, p))
        std::copy(p, p + 3, g->Node_XYZ + 3 * n);
    }
  };
  // Sweeps moving the nodes of poor trias on the face, while any moves.
  auto relieve_poor = [&] {
    f.build_incidence();
    std::vector<char> poor(std::size_t(g->Number_of_Nodes) + 1);
    INT_ moved = 0;
    for (int sweep = 0; sweep < 3; ++sweep) {
      std::fill(poor.begin(), poor.end(), 0);
      for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
        if (f.min_angle(t) < relief_limit)
          for (int k = 0; k < 3; ++k)
            poor[f.tria(t)[k]] = 1;
      INT_ now = 0;
      for (INT_ n = std::max(g->Number_of_Bnd_Nodes + 1, INT_{1}); n <= g->Number_of_Nodes; ++n)
        if (poor[n] && f.relieve(n, relief_limit, Tolerance)) {
          ++now;
          for (INT_ i = f.start[n]; i < f.start[n + 1]; ++i)
            if (f.min_angle(f.trias[i]) < relief_limit)
              for (int k = 0; k < 3; ++k)
                poor[f.tria(f.trias[i])[k]] = 1;
        }
      moved += now;
      if (now == 0)
        break;
    }
    return moved;
  };
  // Nodes of poor trias moved on the face, long sides of trias still poor
  // split, then swaps for the smallest angle checked in the plane, while
  // any of them changes anything.
  auto relief = [&]() -> int {
    if (Apx->Eval_Def < 1)
      return 0;
    onto_face();
    for (int round = 0; round < 3; ++round) {
      // Only the nodes of poor trias are tried: marked at the start of a
      // sweep, and about a node that moved, whose trias alone changed.
      const INT_ moved = relieve_poor();
      INT_ splits = 0;
      // A node hemmed in by short sides (beside a section's resolved hook
      // at a seam's end) may have no good place left: the long side of a
      // tria still poor is split, and the next round places the new node.
      for (INT_ t = 1, nt = g->Number_of_Trias; t <= nt; ++t) {
        bool split = false;
        if (int status = f.split_plain(Message_Flag, t, 20.0, Tolerance, Work, &split))
          return status;
        splits += split ? 1 : 0;
      }
      if (moved == 0 && splits == 0)
        break;
      for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
        Work->W14[t] = 1;
      INT_ lowest = 0;
      molv4_rec(1, Message_Flag == 2 ? 2 : 0, 1, 1, 0, 1, 150.0, 110.0, 0.1, Tolerance, g->Number_of_Trias, 1,
                0, 0, 0, g->Tria_Neighbors, g->Tria_Connectivity, Work->W14, Work->W17, g->Node_UV,
                g->Node_XYZ, g->Node_Spacing, nullptr, &lowest);
      if (lowest == 0 && splits == 0)
        break;
    }
    return 0;
  };
  if (Apx->Surface_Def < 1)
    return relief();
  auto swaps = [&] {
    for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
      Work->W14[t] = 1;
    molv4_rec(1, Message_Flag == 2 ? 2 : 0, 1, 0, 0, 2, 150.0, 110.0, 0.1, Tolerance, g->Number_of_Trias, 2,
              0, 0, 0, g->Tria_Neighbors, g->Tria_Connectivity, Work->W14, Work->W17, g->Node_UV, g->Node_XYZ,
              g->Node_Spacing);
  };
  // The fans about the point first, and again after the last swaps, which
  // judge each pair alone and may join two of a fan's trias again.
  auto fans = [&]() -> int {
    for (int pass = 0; pass < 4; ++pass) {
      INT_ splits = 0;
      for (INT_ t = 1, nt = g->Number_of_Trias; t <= nt; ++t) {
        bool split = false;
        if (int status = f.split_fan(Message_Flag, t, Work, &split))
          return status;
        splits += split ? 1 : 0;
      }
      if (splits == 0)
        break;
    }
    return 0;
  };
  if (int status = fans())
    return status;
  for (int round = 0; round < 3; ++round) {
    swaps();
    INT_ moved = 0;
    for (INT_ t = 1, nt = g->Number_of_Trias; t <= nt; ++t) {
      bool split = false;
      if (int status = f.split(Message_Flag, t, Work, &split))
        return status;
      moved += split ? 1 : 0;
    }
    if (moved)
      swaps();
    f.build_incidence();
    for (int sweep = 0; sweep < 3; ++sweep)
      for (INT_ n = std::max(g->Number_of_Bnd_Nodes + 1, INT_{1}); n <= g->Number_of_Nodes; ++n)
        moved += f.smooth(n) ? 1 : 0;
    if (moved == 0)
      break;
  }
  swaps();
  if (int status = fans())
    return status;
  if (Apx->Eval_Def >= 1) {
    onto_face();
    relieve_poor();
  }
  return 0;
}
