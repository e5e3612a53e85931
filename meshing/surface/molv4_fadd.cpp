// Field-point placement of one generation pass. The front runs between the
// active (unsatisfied) trias and the inactive ones; every front edge of an
// active tria gets new points on the approximate surface:
//   - advancing front (molv4_fadd2): the apex of an equilateral tria over
//     the edge, on the side of its tria;
//   - advancing point (molv4_fadd3): a point over each end node of the edge,
//     perpendicular to it, so that later pairs of trias make right-angled
//     quads.
// A point is placed in 3-D in the tangent plane of the approximate-surface
// tria under the edge middle, projected onto the approximate surface (and
// walked on along it where the surface turns back within the spacing),
// given uv from it and located in the uv triangulation of the grid.
//
// Near a point where the face closes (a cone's apex, a sphere's pole) the
// turn about the point runs shorter than the spacing, and the nodes that
// part it into the three or more trias a surface needs there lie closer to
// each other than any front point may: an edge spanning over a third of the
// turn gets the point at its middle on the face (wide_sides).
//
// Local numbering of a tria (nodes 0, 1, 2 counter-clockwise in uv):
//
//            2
//           / .
//   side 1 /   . side 0        side k lies opposite node k and joins
//         /     .              nodes k+1 and k+2 (cyclic); neighbour k
//        0-------1             lies across side k.
//          side 2

#include "dftr2.h"
#include "molv4.h"
#include "molv4_gg.h"
#include "ru3.h"
#include "ug2_srch.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

struct Placer {
  INT_ BG_Flag;
  INT_ Message_Flag;
  const MOLV4_Apx_Struct *apx;
  MOLV4_Grid_Struct *g;
  MOLV4_Work_Struct *w;
  double angmax, cdfn, tol;
  INT_ apx_stamp = 0, grid_stamp = 0;
  INT_ count = 0, lowest = 0;

  static double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  static void cross(const double *a, const double *b, double *c)
  {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  }
  const double *x(INT_ n) const { return g->Node_XYZ + 3 * n; }

  // Approximate-surface face holding P, searched from *Face; weights out.
  bool on_apx(INT_ *Face, const double *P, double *wt)
  {
    if (*Face < 1 || *Face > apx->Number_of_Faces)
      *Face = 1;
    apx_stamp += 2;
    INT_ stamp = apx_stamp;
    const int r = ru3_srchbf(Face, 0, &stamp, 0, apx->Number_of_Faces, apx->Face_Neighbors, tol, tol, P[0],
                             P[1], P[2], nullptr, apx->Face_Connectivity, w->W19, wt, apx->Node_XYZ);
    apx_stamp = std::max(apx_stamp, stamp);
    return r == 0;
  }
  void apx_normal(INT_ f, double *n) const
  {
    const INT_ *c = apx->Face_Connectivity + 3 * f;
    const double *p0 = apx->Node_XYZ + 3 * c[0], *p1 = apx->Node_XYZ + 3 * c[1],
                 *p2 = apx->Node_XYZ + 3 * c[2];
    const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
                 v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    cross(u, v, n);
  }

  struct Cand {
    double P[3], uv[2], s;
    INT_ face, tria, bg;
  };

  // On a face that closes to a point, uv taken linearly over an
  // approximate-surface face can land far along the face from the point
  // placed (about the pole, where the parameter lines fan out). Where it
  // lands more than a tenth of the spacing off along the face, the
  // candidate goes to the foot of the point placed on the face itself, and
  // is dropped when it cannot; elsewhere it stays as placed.
  bool onto_face(double h, Cand &c) const
  {
    double S[3], n[3];
    if (!molv4_apx_face_xyz(apx, c.uv, S))
      return false;
    apx_normal(c.face, n);
    const double nn = dot(n, n);
    double d[3] = {S[0] - c.P[0], S[1] - c.P[1], S[2] - c.P[2]};
    if (nn > 0.0) {
      const double f = dot(d, n) / nn;
      for (int k = 0; k < 3; ++k)
        d[k] -= f * n[k];
    }
    if (dot(d, d) <= 0.01 * h * h)
      return true;
    const double uv0[2] = {c.uv[0], c.uv[1]};
    if (!molv4_apx_onto_face(apx, h, 0.5, c.uv, c.P))
      return false;
    // The foot stays within reach of the approximate-surface face in uv:
    // a step that went round the pole to the far side of the wedge is not
    // taken.
    const INT_ *af = apx->Face_Connectivity + 3 * c.face;
    double reach = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double *p = apx->Node_UV + 2 * af[k], *q = apx->Node_UV + 2 * af[(k + 1) % 3];
      reach = std::max(reach, std::hypot(q[0] - p[0], q[1] - p[1]));
    }
    return std::hypot(c.uv[0] - uv0[0], c.uv[1] - uv0[1]) <= reach;
  }

  // Trias a placement found its point in (0: the grid search failed, 1:
  // none looked for yet), for the memo of refusals.
  INT_ found[2] = {1, 1};
  int nfound = 0;

  // The point of approximate-surface face Face with weights wt.
  void at_weights(INT_ Face, const double *wt, Cand &c) const
  {
    c.face = Face;
    const INT_ *af = apx->Face_Connectivity + 3 * Face;
    for (int k = 0; k < 3; ++k)
      c.P[k] = wt[0] * apx->Node_XYZ[3 * af[0] + k] + wt[1] * apx->Node_XYZ[3 * af[1] + k] +
               wt[2] * apx->Node_XYZ[3 * af[2] + k];
    for (int k = 0; k < 2; ++k)
      c.uv[k] = wt[0] * apx->Node_UV[2 * af[0] + k] + wt[1] * apx->Node_UV[2 * af[1] + k] +
                wt[2] * apx->Node_UV[2 * af[2] + k];
  }

  // Where the surface turns back within the reach of one placement (a
  // section's tight hook just before a trailing-edge seam), the point put
  // in the tangent plane lies off the surface, and its foot lands on the
  // turn itself, a fraction of the spacing from Base: the tria over the
  // front edge would be a sliver folded across the turn. From such a foot
  // the placement walks on along the surface, across the front edge (Edge)
  // in the tangent plane of the face reached, until the point is nearly h
  // from Base; the farthest foot found is kept. A surface whose curvature
  // radius exceeds half the spacing keeps more than half of it in the
  // first foot, and is left as placed.
  void walk_on(const double *Base, const double *Edge, double h, Cand &c)
  {
    const auto reach = [&](const double *P) {
      const double r[3] = {P[0] - Base[0], P[1] - Base[1], P[2] - Base[2]};
      return std::sqrt(dot(r, r));
    };
    double got = reach(c.P);
    if (got >= 0.5 * h)
      return;
    Cand at = c;
    for (int step = 0; step < 8 && got < 0.9 * h; ++step) {
      double n[3], d[3], P[3], wt[3];
      apx_normal(at.face, n);
      cross(n, Edge, d);
      const double dl = std::sqrt(dot(d, d));
      if (!(dl > 0.0))
        break;
      for (int k = 0; k < 3; ++k)
        P[k] = at.P[k] + d[k] * (h - got) / dl;
      INT_ face = at.face;
      if (!on_apx(&face, P, wt))
        break;
      at_weights(face, wt, at);
      const double now = reach(at.P);
      if (now <= got)
        break;
      got = now;
      c = at;
    }
  }

  // Places a point at Base + Dir * h / |Dir|: approximate surface (from
  // Face), grid location (from tria t), spacing; Edge is the front edge, to
  // walk on across (walk_on). False when a search or the background
  // evaluation fails, or the containing tria is inactive.
  bool locate(INT_ t, INT_ Face, const double *Base, const double *Dir, const double *Edge, double h,
              INT_ bg_hint, Cand &c)
  {
    const double dl = std::sqrt(dot(Dir, Dir));
    if (!(dl > 0.0) || !(h > 0.0))
      return false;
    double P[3], wt[3];
    for (int k = 0; k < 3; ++k)
      P[k] = Base[k] + Dir[k] * h / dl;
    c.face = Face;
    if (!on_apx(&c.face, P, wt))
      return false;
    at_weights(c.face, wt, c);
    walk_on(Base, Edge, h, c);
    if (molv4_apx_near_collapse(apx, c.uv, 0.1) && !onto_face(h, c))
      return false;
    c.tria = t;
    double gw[3];
    if (ug2_srch(&c.tria, ++grid_stamp, 0, g->Number_of_Trias, g->Tria_Neighbors, g->Tria_Connectivity, tol,
                 tol, c.uv[0], c.uv[1], w->W18, gw, g->Node_UV) != UG2_SRCH_FOUND) {
      found[nfound++] = 0;
      return false;
    }
    found[nfound++] = c.tria;
    if (c.tria < g->First_Tria || w->W14[c.tria] != 1)
      return false;
    if (BG_Flag) {
      c.bg = bg_hint;
      double metric[3], log_metric[3];
      if (dftr2_bg_eval(&c.bg, &c.s, metric, log_metric, c.uv[0], c.uv[1]) != 0 || !(c.s > 0.0))
        return false;
    } else {
      const INT_ *gc = g->Tria_Connectivity + 3 * c.tria;
      c.s = gw[0] * g->Node_Spacing[gc[0]] + gw[1] * g->Node_Spacing[gc[1]] + gw[2] * g->Node_Spacing[gc[2]];
      c.bg = 0;
    }
    return true;
  }

  // Acceptance of a candidate made from tria t, c its node opposite the
  // front edge.
  bool accept(INT_ t, INT_ opposite, const Cand &c) const
  {
    const double *P = c.P;
    auto dist = [&](const double *q) {
      const double d[3] = {P[0] - q[0], P[1] - q[1], P[2] - q[2]};
      return std::sqrt(dot(d, d));
    };
    if (c.tria == t)
      return dist(x(opposite)) >= cdfn * c.s;
    const INT_ *tc = g->Tria_Connectivity + 3 * c.tria;
    for (int k = 0; k < 3; ++k)
      if (dist(x(tc[k])) < cdfn * c.s)
        return false;
    double n[3];
    apx_normal(c.face, n);
    const double nl = std::sqrt(dot(n, n));
    for (int k = 0; k < 3; ++k) {
      if (g->Tria_Neighbors[3 * c.tria + k] > 0)
        continue;
      const double *p = x(tc[(k + 1) % 3]), *q = x(tc[(k + 2) % 3]);
      double s[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
      const double r[3] = {P[0] - p[0], P[1] - p[1], P[2] - p[2]};
      const double len = std::sqrt(dot(s, s));
      if (!(len > 0.0))
        continue;
      const double along = dot(r, s) / (len * len);
      if (along < 0.0 || along > 1.0)
        continue;
      // Perpendicular distance within the tangent plane.
      double perp;
      if (nl > 0.0) {
        double m[3];
        cross(n, s, m);
        perp = std::fabs(dot(m, r)) / std::sqrt(dot(m, m));
      } else {
        const double o[3] = {r[0] - along * s[0], r[1] - along * s[1], r[2] - along * s[2]};
        perp = std::sqrt(dot(o, o));
      }
      if (perp < cdfn * len)
        return false;
      const double u[3] = {p[0] - P[0], p[1] - P[1], p[2] - P[2]},
                   v[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
      const double uu = std::sqrt(dot(u, u)), vv = std::sqrt(dot(v, v));
      if (uu > 0.0 && vv > 0.0) {
        const double angle = std::acos(std::clamp(dot(u, v) / (uu * vv), -1.0, 1.0)) * 180.0 / M_PI;
        if (angle > angmax)
          return false;
      }
    }
    return true;
  }

  int store(const Cand &c, INT_ origin, INT_ a, INT_ b)
  {
    if (count + 1 >= w->Small_Size)
      if (int status = molv4_realloc_work(Message_Flag, count + 2, 0, 0, w); status)
        return status;
    const INT_ n = ++count;
    w->W4[n] = c.tria;
    w->W2[n] = c.face;
    if (w->W3)
      w->W3[n] = c.bg;
    if (w->W5)
      w->W5[n] = origin;
    w->W29[n] = c.s;
    w->W32[2 * n] = c.uv[0];
    w->W32[2 * n + 1] = c.uv[1];
    std::copy(c.P, c.P + 3, w->W33 + 3 * n);
    if (g->Node_Metric1 && g->Node_Metric2 && w->W30 && w->W31)
      for (int k = 0; k < 6; ++k) {
        w->W30[6 * n + k] = 0.5 * (g->Node_Metric1[6 * a + k] + g->Node_Metric1[6 * b + k]);
        w->W31[6 * n + k] = 0.5 * (g->Node_Metric2[6 * a + k] + g->Node_Metric2[6 * b + k]);
      }
    lowest = lowest ? std::min(lowest, c.tria) : c.tria;
    return 0;
  }

  // One candidate from front edge (a, b) of tria t (opposite node o): over
  // node e (Over_Node) or at the apex of the equilateral tria (e = 0).
  int make(INT_ t, INT_ a, INT_ b, INT_ o, INT_ e, double h0, double cdfr)
  {
    const double *xa = x(a), *xb = x(b);
    const double ab[3] = {xb[0] - xa[0], xb[1] - xa[1], xb[2] - xa[2]};
    const double m[3] = {0.5 * (xa[0] + xb[0]), 0.5 * (xa[1] + xb[1]), 0.5 * (xa[2] + xb[2])};
    const double L = std::sqrt(dot(ab, ab));
    double h = std::min(h0, cdfr * L);
    INT_ face = e ? w->W21[e] : std::max(w->W21[a], w->W21[b]);
    found[0] = found[1] = 1;
    nfound = 0;
    double wt[3];
    if (!on_apx(&face, m, wt))
      return 0;
    double n[3], d[3];
    apx_normal(face, n);
    cross(n, ab, d);
    const double scale = e ? 1.0 : 0.8660254037844386;
    const double *base = e ? x(e) : m;
    INT_ bg_hint = 0;
    if (BG_Flag && w->W22)
      bg_hint = e ? w->W22[e] : std::max(w->W22[a], w->W22[b]);
    Cand c{};
    if (!locate(t, face, base, d, ab, h * scale, bg_hint, c))
      return 0;
    if (BG_Flag) {
      h = c.s;
      if (!locate(t, face, base, d, ab, h * scale, c.bg, c))
        return 0;
    }
    if (!accept(t, o, c))
      return 0;
    return store(c, e, a, b);
  }

  // Near a point where the face closes its turn about the point may be
  // shorter than the spacing: the front cannot place the nodes that part
  // the turn (closer to each other than the spacing), and the edges left
  // run round most of the turn in the plane, short chords across the seam.
  // Every edge of an active tria that spans over a third of a turn shorter
  // than pi times cdff times its ends' mean spacing (molv4_apx_wide_side)
  // gets a point at its middle on the face, before the front's points
  // (which give way to it at equal spacing). Where the turn is longer, as
  // between a seam and a hole across the face, the edge is the front's.
  // Each inner edge once, from its tria with the lower number where both
  // are active.
  int wide_sides(INT_ first, double cdff)
  {
    if (!apx || !apx->Closed_Around)
      return 0;
    const INT_ *T = g->Tria_Connectivity, *N = g->Tria_Neighbors;
    for (INT_ t = std::max<INT_>(first, 1), nt = g->Number_of_Trias; t <= nt; ++t) {
      if (w->W14[t] != 1)
        continue;
      for (int k = 0; k < 3; ++k) {
        // A side of the boundary keeps the nodes its edges were given.
        const INT_ o = N[3 * t + k];
        if (o < 1 || (o >= first && o < t && w->W14[o] == 1))
          continue;
        const INT_ a = T[3 * t + (k + 1) % 3], b = T[3 * t + (k + 2) % 3];
        if (!molv4_apx_wide_edge(apx, g->Node_UV, g->Node_Spacing, cdff, a, b))
          continue;
        Cand c{};
        if (!molv4_apx_side_middle(apx, g->Node_UV + 2 * a, g->Node_UV + 2 * b, c.uv, c.P))
          continue;
        c.face = std::max(w->W21[a], w->W21[b]);
        if (c.face < 1 || c.face > apx->Number_of_Faces)
          c.face = 1;
        double wt[3];
        apx_stamp += 2;
        if (ug2_srch(&c.face, apx_stamp, 1, apx->Number_of_Faces, apx->Face_Neighbors, apx->Face_Connectivity,
                     tol, tol, c.uv[0], c.uv[1], w->W19, wt, apx->Node_UV) != UG2_SRCH_FOUND)
          continue;
        c.tria = t;
        double gw[3];
        if (ug2_srch(&c.tria, ++grid_stamp, 0, g->Number_of_Trias, g->Tria_Neighbors, g->Tria_Connectivity,
                     tol, tol, c.uv[0], c.uv[1], w->W18, gw, g->Node_UV) != UG2_SRCH_FOUND ||
            c.tria < first || w->W14[c.tria] != 1)
          continue;
        if (BG_Flag) {
          c.bg = w->W22 ? std::max(w->W22[a], w->W22[b]) : 0;
          double metric[3], log_metric[3];
          if (dftr2_bg_eval(&c.bg, &c.s, metric, log_metric, c.uv[0], c.uv[1]) != 0 || !(c.s > 0.0))
            continue;
        } else {
          const INT_ *gc = g->Tria_Connectivity + 3 * c.tria;
          c.s = gw[0] * g->Node_Spacing[gc[0]] + gw[1] * g->Node_Spacing[gc[1]] +
                gw[2] * g->Node_Spacing[gc[2]];
        }
        if (int status = store(c, 0, a, b))
          return status;
      }
    }
    return 0;
  }

  void finish(INT_ *First_Tria, INT_ *Number_of_Candidates)
  {
    *Number_of_Candidates = count;
    for (INT_ k = 1; k <= count; ++k)
      w->W14[w->W4[k]] = 1;
    if (lowest)
      *First_Tria = std::min(*First_Tria, lowest);
    if (w->W19_Stamp > 0)
      w->W19_Stamp = std::max<INT_>(apx_stamp, 1);
    if (w->W18_Stamp > 0)
      w->W18_Stamp = std::max<INT_>(grid_stamp, 1);
  }
};

bool active(const MOLV4_Work_Struct *w, INT_ n)
{
  return n >= 1 && w->W14[n] == 1;
}

Placer make_placer(INT_ BG_Flag, INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
                   MOLV4_Work_Struct *Work, double angmax, double cdfn, double tol)
{
  Placer p{BG_Flag, Message_Flag, Apx, Grid, Work, angmax, cdfn, tol};
  // Approximate-surface visit marks: stamps go on from the generation
  // loop's last one (every mark is below it), else they are cleared here.
  if (Work->W19_Stamp > 0) {
    p.apx_stamp = Work->W19_Stamp;
  } else {
    for (INT_ f = 0; f <= Apx->Number_of_Faces && f < Work->List_Size; ++f)
      Work->W19[f] = 0;
  }
  // Grid-walk marks likewise, above every tria and candidate number.
  if (Work->W18_Stamp > 0) {
    p.grid_stamp = std::max({Work->W18_Stamp, Work->Face_Size, Work->Small_Size});
  } else {
    for (INT_ t = 0; t <= Grid->Number_of_Trias; ++t)
      Work->W18[t] = 0;
  }
  return p;
}

} // namespace

void MOLV4_Front_Memo::fit(INT_ n)
{
  if (!on)
    return;
  try {
    if (refusal.size() < std::size_t(std::max<INT_>(n, 0)) + 1)
      refusal.resize(std::size_t(std::max<INT_>(n, 0)) + 1);
  } catch (const std::bad_alloc &) {
    on = false;
  }
}

int molv4_fadd2(INT_ *First_Tria, INT_ Message_Flag, INT_ BG_Flag, INT_ *Number_of_Candidates,
                const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid, double angmax, double cdfn, double cdfr,
                double cdff, double Search_Tolerance, MOLV4_Work_Struct *Work, MOLV4_Front_Memo *Memo)
{
  Placer p = make_placer(BG_Flag, Message_Flag, Apx, Grid, Work, angmax, cdfn, Search_Tolerance);
  MOLV4_Grid_Struct *g = Grid;
  const INT_ ntria = g->Number_of_Trias;
  const INT_ first = std::max<INT_>(*First_Tria, 1);
  if (int status = p.wide_sides(first, cdff))
    return status;
  if (Memo) {
    Memo->fit(ntria);
    if (!Memo->on || !Memo->rec || !Memo->rec->on || Memo->rec->changed.size() <= std::size_t(ntria))
      Memo = nullptr;
  }
  // Activity of tria t as a placement sees it.
  const auto usable = [&](INT_ t) -> signed char { return t >= first && Work->W14[t] == 1 ? 1 : 0; };
  // Whether the refusal kept for t holds still.
  const auto refused = [&](INT_ t, INT_ front) {
    const MOLV4_Front_Memo::Refusal &r = Memo->refusal[t];
    const std::vector<INT_> &changed = Memo->rec->changed;
    if (r.at == 0 || r.front != front || changed[t] > r.at)
      return false;
    for (int i = 0; i < 2; ++i) {
      const INT_ c = r.found[i];
      if (c > 0 && (c > ntria || changed[c] > r.at || usable(c) != r.active[i]))
        return false;
    }
    return true;
  };
  for (INT_ t = std::max<INT_>(*First_Tria, 1); t <= ntria; ++t) {
    if (Work->W14[t] != 1)
      continue;
    INT_ nactive = 0, front = -1;
    for (INT_ k = 0; k < 3; ++k) {
      if (active(Work, g->Tria_Neighbors[3 * t + k]))
        ++nactive;
      else
        front = k;
    }
    if (nactive != 2)
      continue;
    const INT_ *c = g->Tria_Connectivity + 3 * t;
    const INT_ a = c[(front + 1) % 3], b = c[(front + 2) % 3], o = c[front];
    const double h0 = 0.5 * (g->Node_Spacing[a] + g->Node_Spacing[b]);
    if (Memo && refused(t, front)) {
      ++Memo->skipped;
      continue;
    }
    const INT_ stored = p.count;
    if (int status = p.make(t, a, b, o, 0, h0, cdfr); status)
      return status;
    if (Memo) {
      MOLV4_Front_Memo::Refusal &r = Memo->refusal[t];
      r.at = 0;
      // A refusal is kept unless a grid search failed (its walk depends on
      // more of the grid than the trias it ends in).
      if (p.count == stored && p.found[0] != 0 && p.found[1] != 0) {
        r.at = Memo->rec->clock;
        r.front = static_cast<signed char>(front);
        for (int i = 0; i < 2; ++i) {
          r.found[i] = i < p.nfound ? p.found[i] : 0;
          r.active[i] = r.found[i] > 0 ? usable(r.found[i]) : 0;
        }
      }
    }
  }
  p.finish(First_Tria, Number_of_Candidates);
  return 0;
}

int molv4_fadd3(INT_ *First_Tria, INT_ Message_Flag, INT_ BG_Flag, INT_ *Number_of_Candidates,
                const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid, double angmax, double cdfn, double cdfr,
                double cdff, double Search_Tolerance, MOLV4_Work_Struct *Work)
{
  Placer p = make_placer(BG_Flag, Message_Flag, Apx, Grid, Work, angmax, cdfn, Search_Tolerance);
  MOLV4_Grid_Struct *g = Grid;
  const INT_ ntria = g->Number_of_Trias;
  if (int status = p.wide_sides(std::max<INT_>(*First_Tria, 1), cdff))
    return status;
  for (INT_ t = std::max<INT_>(*First_Tria, 1); t <= ntria; ++t) {
    if (Work->W14[t] != 1)
      continue;
    INT_ nactive = 0, inactive_k = -1, active_k = -1;
    for (INT_ k = 0; k < 3; ++k) {
      if (active(Work, g->Tria_Neighbors[3 * t + k])) {
        ++nactive;
        active_k = k;
      } else {
        inactive_k = k;
      }
    }
    INT_ sides[2], nsides = 0;
    if (nactive == 2) {
      sides[nsides++] = inactive_k;
    } else if (nactive == 1) {
      sides[nsides++] = (active_k + 1) % 3;
      sides[nsides++] = (active_k + 2) % 3;
    }
    const INT_ *c = g->Tria_Connectivity + 3 * t;
    for (INT_ i = 0; i < nsides; ++i) {
      const INT_ k = sides[i], a = c[(k + 1) % 3], b = c[(k + 2) % 3], o = c[k];
      for (INT_ e : {a, b})
        if (int status = p.make(t, a, b, o, e, g->Node_Spacing[e], cdfr); status)
          return status;
      c = g->Tria_Connectivity + 3 * t;
    }
  }
  p.finish(First_Tria, Number_of_Candidates);
  return 0;
}
