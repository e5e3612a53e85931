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
//
// Trias turned over on such a face. About the tip the plane's straight
// sides bend round the point on the face (a wedge of 150 degrees stands for
// the whole turn): a tria that spans a wide angle about the point, as wide
// as it is far from it, can run one way round in the plane and the other on
// the face, its corner nearest the point lying on the point's side of the
// chord across from it. Every check before this pass is made in the plane,
// and the swaps above refuse a pair whose trias already fold against each
// other, the very pair that would undo such a tria; where the spacing
// varies near a pole (a curvature or proximity background) a few are left,
// folded over their neighbours and at times through them. In the grid that
// is the run's result (molv4_face_mend_turned_over) they are mended on the
// face. Each tria is measured against the face's own normal about it (its
// unit normals at the tria's corners and middle): a tria whose normal lies
// against it is turned over; one within 37 degrees of it lies upright, and
// any other counts below every upright one. Swaps that better the worse of
// a pair, and moves of the free nodes to where the worst tria about each is
// best (the middle of its neighbours put on the face, then a pattern search
// in the plane, never farther than its mean side), are repeated about the
// trias not upright; trias they leave so have the free nodes within two
// rings of them relaxed towards the middles of their neighbours on the
// face, and the region mended is then bettered by the same swaps and moves.
// A grid that keeps as many trias turned over is put back as it was. A grid
// without a tria turned over is left bit for bit, even where a tria stands
// steeply on the face.
//
// Short turns. Where the turn about the point is shorter than the spacing
// (a sharp cone's apex, along much of a needle), field generation parts it
// into three or more trias with nodes closer to each other than the
// spacing. Every swap, split and move here, judged tria by tria on the
// face, would undo that where it pleases: the middle of a node's
// neighbours lies inside the face there, and a move towards it takes the
// node round the point; a swap joins a node to one on the far side of the
// turn. None of them may make a side run over a third of such a turn
// (molv4_apx_wide_side): two trias would lie on the same three nodes once
// the seam's two sides are one.
#include "molv4_gg.h"

#include "dgeom.h"
#include "dgeom_eval.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Face3D {
  const MOLV4_Apx_Struct *apx;
  MOLV4_Grid_Struct *g;
  std::vector<INT_> start, trias; // node -> trias about it
  // The reach of field generation's satisfied test over the node spacing
  // (0: none): the turns about the point shorter than pi times it are kept
  // parted as field generation parted them.
  double turn_reach = 0.0;

  const double *x(INT_ n) const { return g->Node_XYZ + 3 * n; }
  const INT_ *tria(INT_ t) const { return g->Tria_Connectivity + 3 * t; }

  // Whether the side between nodes p and q runs over a third of a short turn
  // about the point (molv4_apx_wide_side).
  bool wide(INT_ p, INT_ q) const
  {
    return molv4_apx_wide_edge(apx, g->Node_UV, g->Node_Spacing, turn_reach, p, q);
  }
  bool wide_tria(INT_ m) const
  {
    const INT_ *c = tria(m);
    return wide(c[0], c[1]) || wide(c[1], c[2]) || wide(c[2], c[0]);
  }
  // Whether a side of node n (through the node-to-tria lists) is wide: a
  // move of n that makes one is not taken.
  bool wide_about(INT_ n) const
  {
    for (INT_ i = start[n]; i < start[n + 1]; ++i)
      for (int k = 0; k < 3; ++k)
        if (tria(trias[i])[k] != n && wide(n, tria(trias[i])[k]))
          return true;
    return false;
  }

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
    if (worst >= 25.0)
      return false;
    double centre[3], length;
    if (neighbour_middle(n, centre, &length) == 0)
      return false;
    double *uv = g->Node_UV + 2 * n, *xyz = g->Node_XYZ + 3 * n;
    const double uv0[2] = {uv[0], uv[1]}, xyz0[3] = {xyz[0], xyz[1], xyz[2]};
    double quv[2] = {uv[0], uv[1]}, P[3] = {centre[0], centre[1], centre[2]};
    if (!molv4_apx_onto_face(apx, length, 0.5, quv, P))
      return false;
    uv[0] = quv[0], uv[1] = quv[1];
    std::copy(P, P + 3, xyz);
    if (worst_about() > worst + 0.01 && !wide_about(n))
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
    const double h = plane_extent(n);
    double buv[2] = {uv[0], uv[1]}, bxyz[3] = {xyz[0], xyz[1], xyz[2]};
    bool moved = false;
    pattern_rounds(h, buv, uv, [&] {
      if (!molv4_apx_eval_xyz(apx, uv, xyz))
        return;
      const double m = worst_about();
      if (m > best + 0.01 && sharpest_about() >= fold_floor && !wide_about(n)) {
        best = m;
        buv[0] = uv[0], buv[1] = uv[1];
        std::copy(xyz, xyz + 3, bxyz);
        moved = true;
      }
    });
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
      return !(nm[0] * side[0] + nm[1] * side[1] + nm[2] * side[2] > 0.0) || wide_tria(m);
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

  // The face's unit normal at uv of the plane: the cross product of the
  // face's derivatives along the plane's two axes (taken backwards where a
  // step forwards leaves the face), which points the way of a tria running
  // counter-clockwise in the plane. False where the face cannot be
  // evaluated or closes to a point.
  bool unit_normal_at(const double *uv, double *N) const
  {
    constexpr double delta = 1e-7;
    double S[3], d[2][3];
    if (!molv4_apx_face_xyz(apx, uv, S))
      return false;
    for (int j = 0; j < 2; ++j) {
      double q[2] = {uv[0], uv[1]};
      q[j] += delta;
      double sign = 1.0;
      if (!molv4_apx_face_xyz(apx, q, d[j])) {
        q[j] -= 2.0 * delta;
        sign = -1.0;
        if (!molv4_apx_face_xyz(apx, q, d[j]))
          return false;
      }
      for (int k = 0; k < 3; ++k)
        d[j][k] = sign * (d[j][k] - S[k]);
    }
    N[0] = d[0][1] * d[1][2] - d[0][2] * d[1][1];
    N[1] = d[0][2] * d[1][0] - d[0][0] * d[1][2];
    N[2] = d[0][0] * d[1][1] - d[0][1] * d[1][0];
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]),
                 l0 = std::sqrt(d[0][0] * d[0][0] + d[0][1] * d[0][1] + d[0][2] * d[0][2]),
                 l1 = std::sqrt(d[1][0] * d[1][0] + d[1][1] * d[1][1] + d[1][2] * d[1][2]);
    if (!(l > 1e-6 * l0 * l1))
      return false;
    N[0] /= l, N[1] /= l, N[2] /= l;
    return true;
  }

  // The cosine of the angle between the normal of tria t and the face's
  // own about it (the sum of the face's unit normals at the tria's corners
  // and at its middle in the plane, where it has them); 1 where it has
  // none, -1 for a tria of no area.
  double facing(INT_ t) const
  {
    const INT_ *c = tria(t);
    double N[3] = {0.0, 0.0, 0.0}, q[2] = {0.0, 0.0}, m[3];
    for (int k = 0; k < 3; ++k) {
      const double *p = g->Node_UV + 2 * c[k];
      q[0] += p[0] / 3.0, q[1] += p[1] / 3.0;
      if (unit_normal_at(p, m))
        N[0] += m[0], N[1] += m[1], N[2] += m[2];
    }
    if (unit_normal_at(q, m))
      N[0] += m[0], N[1] += m[1], N[2] += m[2];
    double n[3];
    normal(t, n);
    const double lN = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]),
                 ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(lN > 0.0))
      return 1.0;
    if (!(ln > 0.0))
      return -1.0;
    return (n[0] * N[0] + n[1] * N[1] + n[2] * N[2]) / (lN * ln);
  }

  // How tria t lies on the face: a tria upright on it (its normal within 37
  // degrees of the face's) by its shape, twice its area over the mean of
  // its squared sides scaled to 1 for an equilateral tria; any other below
  // -1, by the cosine of that angle.
  static constexpr double upright = 0.8;
  double lie(INT_ t) const
  {
    const double cs = facing(t);
    if (cs < upright)
      return cs - 1.0 - upright;
    double n[3], sides = 0.0;
    normal(t, n);
    for (int k = 0; k < 3; ++k) {
      const double l = length(tria(t)[k], tria(t)[(k + 1) % 3]);
      sides += l * l;
    }
    return 2.0 * std::sqrt(3.0) * cs * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / sides;
  }

  // Whether a tria lies turned over on the face, found through the pairs of
  // trias about a side whose normals differ by more than 37 degrees (a tria
  // turned over folds against some neighbour): only their trias are
  // measured against the face. Builds the node-to-tria lists.
  bool any_turned_over()
  {
    build_incidence();
    for (INT_ t = 1; t <= g->Number_of_Trias; ++t) {
      double nt[3];
      normal(t, nt);
      const double lt = std::sqrt(nt[0] * nt[0] + nt[1] * nt[1] + nt[2] * nt[2]);
      for (int k = 0; k < 3; ++k) {
        const INT_ b = tria(t)[k], c = tria(t)[(k + 1) % 3];
        for (INT_ i = start[b]; i < start[b + 1]; ++i) {
          const INT_ m = trias[i];
          if (m <= t || (tria(m)[0] != c && tria(m)[1] != c && tria(m)[2] != c))
            continue;
          double nm[3];
          normal(m, nm);
          const double lm = std::sqrt(nm[0] * nm[0] + nm[1] * nm[1] + nm[2] * nm[2]);
          if (!(nt[0] * nm[0] + nt[1] * nm[1] + nt[2] * nm[2] >= upright * lt * lm) &&
              (facing(t) < 0.0 || facing(m) < 0.0))
            return true;
        }
      }
    }
    return false;
  }
  INT_ count_turned_over() const
  {
    INT_ count = 0;
    for (INT_ t = 1; t <= g->Number_of_Trias; ++t)
      count += facing(t) < 0.0 ? 1 : 0;
    return count;
  }

  // Whether nodes a and d are joined by a side already: some tria about a
  // (its fan walked through the neighbours from tria t) holds d, or a node
  // at a's very position (the two copies of a seam's end at a pole, whose
  // fans the walk cannot join).
  bool joined(INT_ a, INT_ d, INT_ t) const
  {
    auto same = [&](INT_ m) {
      return m == d || (x(m)[0] == x(a)[0] && x(m)[1] == x(a)[1] && x(m)[2] == x(a)[2]);
    };
    for (int dir = 1; dir <= 2; ++dir) {
      INT_ m = t;
      for (int steps = 0; m > 0 && steps < 1000; ++steps) {
        int i = 0;
        while (i < 3 && tria(m)[i] != a)
          ++i;
        if (i == 3)
          break;
        if (same(tria(m)[(i + 1) % 3]) || same(tria(m)[(i + 2) % 3]))
          return true;
        m = g->Tria_Neighbors[3 * m + (i + dir) % 3];
        if (m == t)
          return false;
      }
    }
    return false;
  }

  // Swaps the side of tria Y (with the tria across it) that most betters
  // the worse `lie` of the two, when one does. True when swapped.
  bool swap_side(INT_ Y)
  {
    INT_ *T = g->Tria_Connectivity, *N = g->Tria_Neighbors;
    // The quad of side k: a = corner k of Y, b, c the side's ends, d the
    // corner of O across it; the swap makes Y = (a, b, d), O = (d, c, a).
    struct Quad {
      INT_ O = 0, a = 0, b = 0, c = 0, d = 0, n_ab = 0, n_ca = 0, n_bd = 0, n_dc = 0;
    };
    auto quad = [&](int k, Quad *q) {
      q->O = N[3 * Y + k];
      if (q->O < 1)
        return false;
      q->a = T[3 * Y + k], q->b = T[3 * Y + (k + 1) % 3], q->c = T[3 * Y + (k + 2) % 3];
      int ob = -1, oc = -1, od = -1;
      for (int i = 0; i < 3; ++i)
        (T[3 * q->O + i] == q->b ? ob : T[3 * q->O + i] == q->c ? oc : od) = i;
      if (ob < 0 || oc < 0 || od < 0)
        return false;
      q->d = T[3 * q->O + od];
      q->n_ab = N[3 * Y + (k + 2) % 3], q->n_ca = N[3 * Y + (k + 1) % 3];
      q->n_bd = N[3 * q->O + oc], q->n_dc = N[3 * q->O + ob];
      // No node left with two trias sharing two sides, no side doubled.
      return q->d != q->a && !(q->n_ab > 0 && q->n_ab == q->n_bd) && !(q->n_ca > 0 && q->n_ca == q->n_dc) &&
             !joined(q->a, q->d, Y) && !joined(q->d, q->a, q->O) && !wide(q->a, q->d);
    };
    auto set = [&](INT_ t, INT_ p0, INT_ p1, INT_ p2) {
      T[3 * t] = p0, T[3 * t + 1] = p1, T[3 * t + 2] = p2;
    };
    int best_k = -1;
    double best = -HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
      Quad q;
      if (!quad(k, &q))
        continue;
      const double now = std::min(lie(Y), lie(q.O));
      const INT_ y0[3] = {T[3 * Y], T[3 * Y + 1], T[3 * Y + 2]};
      const INT_ o0[3] = {T[3 * q.O], T[3 * q.O + 1], T[3 * q.O + 2]};
      set(Y, q.a, q.b, q.d);
      set(q.O, q.d, q.c, q.a);
      const double then = std::min(lie(Y), lie(q.O));
      set(Y, y0[0], y0[1], y0[2]);
      set(q.O, o0[0], o0[1], o0[2]);
      if (then > now + 1e-3 && then > best)
        best = then, best_k = k;
    }
    Quad q;
    if (best_k < 0 || !quad(best_k, &q))
      return false;
    set(Y, q.a, q.b, q.d);
    N[3 * Y] = q.n_bd, N[3 * Y + 1] = q.O, N[3 * Y + 2] = q.n_ab;
    set(q.O, q.d, q.c, q.a);
    N[3 * q.O] = q.n_ca, N[3 * q.O + 1] = Y, N[3 * q.O + 2] = q.n_dc;
    auto repoint = [&](INT_ m, INT_ from, INT_ to) {
      if (m > 0)
        for (int j = 0; j < 3; ++j)
          if (N[3 * m + j] == from)
            N[3 * m + j] = to;
    };
    repoint(q.n_bd, q.O, Y);
    repoint(q.n_ca, Y, q.O);
    return true;
  }

  // The worst `lie` of the trias about node n.
  double lie_about(INT_ n) const
  {
    double m = HUGE_VAL;
    for (INT_ i = start[n]; i < start[n + 1]; ++i)
      m = std::min(m, lie(trias[i]));
    return m;
  }

  // The middle of the neighbours of node n in space, and their mean
  // distance from it.
  INT_ neighbour_middle(INT_ n, double *centre, double *length) const
  {
    centre[0] = centre[1] = centre[2] = 0.0;
    *length = 0.0;
    INT_ count = 0;
    for (INT_ i = start[n]; i < start[n + 1]; ++i)
      for (int k = 0; k < 3; ++k) {
        const INT_ m = tria(trias[i])[k];
        if (m == n)
          continue;
        for (int j = 0; j < 3; ++j)
          centre[j] += x(m)[j];
        *length += this->length(n, m);
        ++count;
      }
    if (count > 0) {
      for (int j = 0; j < 3; ++j)
        centre[j] /= double(count);
      *length /= double(count);
    }
    return count;
  }

  // The extent in the plane of the trias about node n, measured from n.
  double plane_extent(INT_ n) const
  {
    const double *uv = g->Node_UV + 2 * n;
    double h = 0.0;
    for (INT_ i = start[n]; i < start[n + 1]; ++i)
      for (int k = 0; k < 3; ++k) {
        const double *q = g->Node_UV + 2 * tria(trias[i])[k];
        h = std::max({h, std::fabs(q[0] - uv[0]), std::fabs(q[1] - uv[1])});
      }
    return h;
  }

  // The rounds of a pattern search in the plane about the best point so far
  // (buv, which `trial` updates): 16 directions, steps of four fifths of h
  // halved each round down to 0.025 h; each trial's point is put in uv.
  template <class Trial> static void pattern_rounds(double h, const double *buv, double *uv, Trial trial)
  {
    for (const double step : {0.8, 0.4, 0.2, 0.1, 0.05, 0.025}) {
      const double c0[2] = {buv[0], buv[1]};
      for (int dir = 0; dir < 16; ++dir) {
        const double a = dir * (M_PI / 8.0);
        uv[0] = c0[0] + step * h * std::cos(a);
        uv[1] = c0[1] + step * h * std::sin(a);
        trial();
      }
    }
  }

  // Moves free node n to where the worst `lie` about it is best: the
  // middle of its neighbours put on the face, then a pattern search in the
  // plane (16 directions, steps from four fifths of the extent of its trias
  // there, halved each round, each trial put on the face through its uv). A
  // trial farther than the mean side from where the node was is not taken:
  // beyond its neighbours its trias would lie over others that no measure
  // of its own sees. With `only_standing`, only a node with a tria about it
  // that does not lie upright is tried. True when moved.
  bool move_node(INT_ n, bool only_standing)
  {
    const INT_ b = start[n], e = start[n + 1];
    if (e - b < 3)
      return false;
    const double now = lie_about(n);
    if (only_standing && !(now < -1.0))
      return false;
    double *uv = g->Node_UV + 2 * n, *xyz = g->Node_XYZ + 3 * n;
    const double uv0[2] = {uv[0], uv[1]}, xyz0[3] = {xyz[0], xyz[1], xyz[2]};
    double centre[3], length;
    neighbour_middle(n, centre, &length);
    const double h = plane_extent(n);
    double best = now, buv[2] = {uv0[0], uv0[1]}, bxyz[3] = {xyz0[0], xyz0[1], xyz0[2]};
    auto trial = [&] {
      const double d[3] = {xyz[0] - xyz0[0], xyz[1] - xyz0[1], xyz[2] - xyz0[2]};
      if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= length * length))
        return;
      const double at = lie_about(n);
      if (at > best + 1e-3 && !wide_about(n)) {
        best = at;
        buv[0] = uv[0], buv[1] = uv[1];
        std::copy(xyz, xyz + 3, bxyz);
      }
    };
    double quv[2] = {uv0[0], uv0[1]};
    if (molv4_apx_onto_face(apx, length, 0.5, quv, centre)) {
      uv[0] = quv[0], uv[1] = quv[1];
      std::copy(centre, centre + 3, xyz);
      trial();
    }
    pattern_rounds(h, buv, uv, [&] {
      if (molv4_apx_face_xyz(apx, uv, xyz))
        trial();
    });
    uv[0] = buv[0], uv[1] = buv[1];
    std::copy(bxyz, bxyz + 3, xyz);
    return buv[0] != uv0[0] || buv[1] != uv0[1];
  }

  // Moves free node n to the middle of its neighbours put on the face,
  // whatever the trias about it become, unless a side of it would run over
  // a third of a short turn about the point.
  void relax(INT_ n)
  {
    if (start[n + 1] - start[n] < 3)
      return;
    double centre[3], length;
    neighbour_middle(n, centre, &length);
    double quv[2] = {g->Node_UV[2 * n], g->Node_UV[2 * n + 1]};
    if (!molv4_apx_onto_face(apx, length, 1.0, quv, centre))
      return;
    double *uv = g->Node_UV + 2 * n, *xyz = g->Node_XYZ + 3 * n;
    const double uv0[2] = {uv[0], uv[1]}, xyz0[3] = {xyz[0], xyz[1], xyz[2]};
    uv[0] = quv[0], uv[1] = quv[1];
    std::copy(centre, centre + 3, xyz);
    if (wide_about(n)) {
      uv[0] = uv0[0], uv[1] = uv0[1];
      std::copy(xyz0, xyz0 + 3, xyz);
    }
  }
};

// Mends the trias of a grid on a face closing to a point that lie turned
// over on the face (see the top of the file); does nothing to a grid
// without one. True when the grid changed.
bool mend_turned_over(Face3D &f)
{
  MOLV4_Grid_Struct *g = f.g;
  if (!f.any_turned_over())
    return false;
  const INT_ before = f.count_turned_over();
  // The measure takes the trias to run counter-clockwise in the plane: a
  // grid with most of them turned over runs the other way, and is no grid
  // this pass knows how to mend.
  if (2 * before > g->Number_of_Trias)
    return false;
  const INT_ nt = g->Number_of_Trias, nn = g->Number_of_Nodes;
  const std::vector<INT_> T0(g->Tria_Connectivity, g->Tria_Connectivity + 3 * (std::size_t(nt) + 1)),
      N0(g->Tria_Neighbors, g->Tria_Neighbors + 3 * (std::size_t(nt) + 1));
  const std::vector<double> U0(g->Node_UV, g->Node_UV + 2 * (std::size_t(nn) + 1)),
      X0(g->Node_XYZ, g->Node_XYZ + 3 * (std::size_t(nn) + 1));
  const INT_ first_free = std::max(g->Number_of_Bnd_Nodes + 1, INT_{1});
  std::vector<char> mended(std::size_t(nn) + 1, 0);
  auto standing = [&] {
    std::vector<INT_> list;
    for (INT_ t = 1; t <= nt; ++t)
      if (f.lie(t) < -1.0)
        list.push_back(t);
    return list;
  };
  // Swaps and moves about the trias that do not lie upright.
  for (int round = 0; round < 8; ++round) {
    const std::vector<INT_> list = standing();
    if (list.empty())
      break;
    INT_ changed = 0;
    for (INT_ t : list) {
      for (int k = 0; k < 3; ++k)
        mended[f.tria(t)[k]] = 1;
      if (f.lie(t) < -1.0 && f.swap_side(t))
        ++changed;
    }
    f.build_incidence();
    for (INT_ t = 1; t <= nt; ++t)
      if (f.lie(t) < -1.0)
        for (int k = 0; k < 3; ++k) {
          const INT_ n = f.tria(t)[k];
          mended[n] = 1;
          if (n >= first_free && f.move_node(n, true))
            ++changed;
        }
    if (changed == 0)
      break;
  }
  // Where some still stand: the free nodes within two rings of them
  // relaxed towards the middles of their neighbours on the face.
  std::vector<char> region(std::size_t(nn) + 1, 0);
  for (INT_ t : standing())
    for (int k = 0; k < 3; ++k)
      region[f.tria(t)[k]] = 1;
  f.build_incidence();
  for (int ring = 0; ring < 2; ++ring) {
    std::vector<char> next = region;
    for (INT_ n = 1; n <= nn; ++n)
      if (region[n])
        for (INT_ i = f.start[n]; i < f.start[n + 1]; ++i)
          for (int k = 0; k < 3; ++k)
            next[f.tria(f.trias[i])[k]] = 1;
    region.swap(next);
  }
  if (std::find(region.begin(), region.end(), 1) != region.end())
    for (int sweep = 0; sweep < 30; ++sweep)
      for (INT_ n = first_free; n <= nn; ++n)
        if (region[n]) {
          mended[n] = 1;
          f.relax(n);
        }
  // The region mended bettered by the same swaps and moves.
  for (int sweep = 0; sweep < 3; ++sweep) {
    INT_ changed = 0;
    for (INT_ t = 1; t <= nt; ++t) {
      const INT_ *c = f.tria(t);
      if ((mended[c[0]] || mended[c[1]] || mended[c[2]]) && f.swap_side(t))
        ++changed;
    }
    f.build_incidence();
    for (INT_ n = first_free; n <= nn; ++n)
      if (mended[n] && f.move_node(n, false))
        ++changed;
    if (changed == 0)
      break;
  }
  if (f.count_turned_over() < before)
    return true;
  std::copy(T0.begin(), T0.end(), g->Tria_Connectivity);
  std::copy(N0.begin(), N0.end(), g->Tria_Neighbors);
  std::copy(U0.begin(), U0.end(), g->Node_UV);
  std::copy(X0.begin(), X0.end(), g->Node_XYZ);
  return false;
}

} // namespace

int molv4_face_improve(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
                       MOLV4_Work_Struct *Work, double Tolerance, double Turn_Reach)
{
  if (!Apx || Grid->Number_of_Quads > 0)
    return 0;
  MOLV4_Grid_Struct *g = Grid;
  Face3D f{Apx, g, {}, {}, Turn_Reach};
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
              g->Node_Spacing, nullptr, nullptr, Apx, Turn_Reach);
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

int molv4_face_mend_turned_over(INT_ idef, double Turn_Reach, bool *mended)
{
  *mended = false;
  MOLV4_Apx_Struct apx;
  if (int status = molv4_apx_set_face(idef, &apx))
    return status;
  if (apx.Surface_Def < 1)
    return 0;
  INT_ index = -1, nbedge = 0, ntria = 0, nnode = 0, *idefibf = nullptr, *idibe = nullptr, *inibe = nullptr,
       *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  if (int status = dgeom_def_get_gen(idef, &index, &nbedge, &ntria, &nnode, &idefibf, &idibe, &inibe, &inibf,
                                     &idibf, &u, &x))
    return status;
  if (ntria < 1 || nbedge < 1 || !idibe || !inibe || !inibf || !idibf || !u || !x)
    return 0;
  // A grid with quads is left as it is; so is one whose boundary nodes do
  // not come first (the free nodes are those after them).
  if (std::any_of(idibf + 1, idibf + ntria + 1, [](INT_ q) { return q != 0; }))
    return 0;
  std::vector<char> on_boundary(std::size_t(nnode) + 1, 0);
  for (INT_ e = 1; e <= nbedge; ++e)
    for (int j = 0; j < 2; ++j)
      if (const INT_ n = inibe[2 * e + j]; n >= 1 && n <= nnode)
        on_boundary[n] = 1;
  const INT_ nbnode = INT_(std::count(on_boundary.begin(), on_boundary.end(), 1));
  if (nbnode < 1 || std::find(on_boundary.begin() + 1, on_boundary.begin() + nbnode + 1, 0) !=
                        on_boundary.begin() + nbnode + 1)
    return 0;
  // The grid in its plane, as it was generated.
  std::vector<double> uv(u, u + 2 * (std::size_t(nnode) + 1));
  if (int status = dgeom_cad_uv_to_uvm(idef, &index, nnode, uv.data()))
    return status;
  const std::vector<double> uv0 = uv;
  MOLV4_Grid_Struct g;
  g.Number_of_Trias = ntria;
  g.Number_of_Nodes = nnode;
  g.Number_of_Bnd_Nodes = nbnode;
  g.Tria_Connectivity = inibf;
  g.Node_UV = uv.data();
  g.Node_XYZ = x;
  Face3D f{&apx, &g, {}, {}, Turn_Reach};
  if (!f.any_turned_over())
    return 0;
  // The grid keeps no spacing: each node's is the mean length of its sides.
  std::vector<double> spacing(std::size_t(nnode) + 1, 0.0), sides(std::size_t(nnode) + 1, 0.0);
  for (INT_ t = 1; t <= ntria; ++t)
    for (int k = 0; k < 3; ++k) {
      const INT_ p = inibf[3 * t + k], q = inibf[3 * t + (k + 1) % 3];
      const double l =
          std::hypot(x[3 * q] - x[3 * p], x[3 * q + 1] - x[3 * p + 1], x[3 * q + 2] - x[3 * p + 2]);
      spacing[p] += l, spacing[q] += l, sides[p] += 1.0, sides[q] += 1.0;
    }
  for (INT_ n = 1; n <= nnode; ++n)
    spacing[n] = sides[n] > 0.0 ? spacing[n] / sides[n] : 0.0;
  g.Node_Spacing = spacing.data();
  // The mending works on copies, which the database then takes in place of
  // its own arrays (and drops what it derived from those).
  INT_ err = 0;
  const std::size_t ne = std::size_t(nbedge) + 1, nf = std::size_t(ntria) + 1, nn = std::size_t(nnode) + 1;
  ug_unique_ptr<INT_> c_idibe(ug_alloc_array<INT_>(&err, ne)), c_inibe(ug_alloc_array<INT_>(&err, 2 * ne)),
      c_inibf(ug_alloc_array<INT_>(&err, 3 * nf)), c_idibf(ug_alloc_array<INT_>(&err, nf));
  ug_unique_ptr<double> c_u(ug_alloc_array<double>(&err, 2 * nn)), c_x(ug_alloc_array<double>(&err, 3 * nn));
  if (err)
    return ug_error(102046, "unable to allocate required memory");
  std::copy(idibe, idibe + ne, c_idibe.get());
  std::copy(inibe, inibe + 2 * ne, c_inibe.get());
  std::copy(inibf, inibf + 3 * nf, c_inibf.get());
  std::copy(idibf, idibf + nf, c_idibf.get());
  std::copy(u, u + 2 * nn, c_u.get());
  std::copy(x, x + 3 * nn, c_x.get());
  INT_ *neighbors = nullptr;
  if (int status =
          ru3_ibfibf2(0, 0, 0, 0, ntria, nullptr, c_inibf.get(), nullptr, nullptr, &neighbors, nullptr, x)) {
    ug_free(neighbors);
    return status;
  }
  g.Tria_Connectivity = c_inibf.get();
  g.Tria_Neighbors = neighbors;
  g.Node_XYZ = c_x.get();
  *mended = mend_turned_over(f);
  ug_free(neighbors);
  if (!*mended)
    return 0;
  // The nodes moved get back the face's own u,v; x,y,z are the face's
  // point there already.
  double *cu = c_u.get();
  for (INT_ n = nbnode + 1; n <= nnode; ++n) {
    if (uv[2 * n] == uv0[2 * n] && uv[2 * n + 1] == uv0[2 * n + 1])
      continue;
    double q[4] = {0.0, 0.0, uv[2 * n], uv[2 * n + 1]};
    if (int status = dgeom_cad_uvm_to_uv(idef, &index, 1, q))
      return status;
    cu[2 * n] = q[2], cu[2 * n + 1] = q[3];
  }
  INT_ *a_idibe = c_idibe.release(), *a_inibe = c_inibe.release(), *a_inibf = c_inibf.release(),
       *a_idibf = c_idibf.release();
  double *a_u = c_u.release(), *a_x = c_x.release();
  // The record takes the arrays even when it then fails.
  if (int status = dgeom_def_reset(idef, &index, nbedge, ntria, nnode, &a_idibe, &a_inibe, &a_inibf, &a_idibf,
                                   &a_u, &a_x))
    return status;
  if (int status = dgeom_def_set_gen(idef, &index, nbedge, ntria, nnode, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr))
    return status;
  return dgeom_def_set_status(idef, &index, 2);
}
