// Isolated-edge refinement: an interior edge whose two end nodes are both
// boundary nodes cuts straight across the surface; a node at its middle (on
// the surface) is added and the grid reconnected, pass after pass, until no
// such edge is refined any more. Mode 1 refines only where the surface bends
// away from the edge's tria, mode 2 every isolated edge.
// W14 holds, inside molv4_isoadd, three bits per tria: bit k set once the
// side opposite node k has been refined.

#include "dftr3_met.h"
#include "molv4.h"
#include "molv4_gg.h"
#include "ug2.h"
#include "ug2_srch.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>

namespace
{
// Returns the angle at p between the directions to a and b, in degrees. A zero-length arm gives 0,
// which passes an upper limit but fails any positive lower limit.
double angle_at(const double *p, const double *a, const double *b)
{
  const double u[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]}, v[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
  const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (uu <= 0.0 || vv <= 0.0)
    return 0.0;
  // Round-off can push the cosine of nearly parallel arms just past 1, where acos would give NaN,
  // hence the clamp.
  const double c = std::clamp((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / std::sqrt(uu * vv), -1.0, 1.0);
  return std::acos(c) * 180.0 / M_PI;
}
} // namespace

// Collects candidate nodes without changing the grid: each accepted edge fills one entry, numbered
// from 1, in the work arrays, which molv4_iso then hands to molv4_fins. An edge that fails a test
// is skipped and leaves no bit in W14, so the tria on its other side, if visited later, may still
// propose it against its own plane. On an allocation failure the candidate count stays 0.
int molv4_isoadd(INT_ Mode, INT_ Message_Flag, INT_ *Number_of_Candidates, const MOLV4_Apx_Struct *Apx,
                 MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work, double angiermax4, double angiermin4,
                 double cier, double Search_Tolerance, double Overall_Tolerance)
{
  MOLV4_Grid_Struct *g = Grid;
  MOLV4_Work_Struct *w = Work;
  *Number_of_Candidates = 0;
  if (Mode != 1 && Mode != 2)
    return 0;
  const INT_ ntria = g->Number_of_Trias, nb = g->Number_of_Bnd_Nodes;
  // The bits hold for one call only, and molv4_rec is given the same array between passes, so they
  // are cleared on every entry.
  for (INT_ t = 0; t <= ntria; ++t)
    w->W14[t] = 0;
  const INT_ *c = g->Tria_Connectivity, *nbr = g->Tria_Neighbors;
  const double *uv = g->Node_UV, *x = g->Node_XYZ;
  auto len2 = [&](INT_ a, INT_ b) {
    const double d[3] = {x[3 * b] - x[3 * a], x[3 * b + 1] - x[3 * a + 1], x[3 * b + 2] - x[3 * a + 2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  };
  // Twice the signed uv area of p, q, r, positive when they run counter-clockwise.
  auto area2 = [&](const double *p, const double *q, const double *r) {
    return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  };
  INT_ n = 0, stamp = 0;
  for (INT_ f = 1; f <= ntria; ++f) {
    INT_ nboundary = 0, nmissing = 0;
    for (INT_ k = 0; k < 3; ++k) {
      nboundary += c[3 * f + k] <= nb;
      nmissing += nbr[3 * f + k] <= 0;
    }
    // Boundary nodes are numbered 1 to nb, so comparing with nb is enough to recognise them. An
    // isolated edge needs two such nodes and a neighbour across it.
    if (nmissing == 3 || nboundary < 2)
      continue;
    // Edges 1-2, 2-3, 3-1 are the sides opposite local nodes 2, 0, 1.
    const INT_ order[3] = {2, 0, 1};
    auto qualifies = [&](INT_ side) {
      return c[3 * f + (side + 1) % 3] <= nb && c[3 * f + (side + 2) % 3] <= nb && nbr[3 * f + side] > 0;
    };
    INT_ pick = -1;
    // Takes the first qualifying side in the order 2, 0, 1 and compares it only with the side next
    // in that order. The longer xyz edge wins, and a tie keeps the first. At most one edge per
    // visited tria is proposed.
    for (INT_ i = 0; i < 3 && pick < 0; ++i)
      if (qualifies(order[i])) {
        pick = order[i];
        if (nmissing <= 1 && i + 1 < 3 && qualifies(order[i + 1])) {
          const INT_ other = order[i + 1];
          if (len2(c[3 * f + (other + 1) % 3], c[3 * f + (other + 2) % 3]) >
              len2(c[3 * f + (pick + 1) % 3], c[3 * f + (pick + 2) % 3]))
            pick = other;
        }
      }
    // The bit is set when the neighbour has already proposed this edge, so an edge gets no second
    // node. The tria is then passed over, with no fallback to another side.
    if (pick < 0 || (w->W14[f] & (1 << pick)))
      continue;
    // Taking the ends cyclically after the picked corner keeps the tria's orientation: pick 2
    // gives a, b, cc as local nodes 0, 1, 2.
    const INT_ a = c[3 * f + (pick + 1) % 3], b = c[3 * f + (pick + 2) % 3], cc = c[3 * f + pick];
    const INT_ N = nbr[3 * f + pick];
    // Finds the neighbour's node that is not on the edge. A neighbour with no such node cannot
    // form the quadrilateral needed below.
    INT_ dk = -1;
    for (INT_ k = 0; k < 3; ++k)
      if (c[3 * N + k] != a && c[3 * N + k] != b)
        dk = k;
    if (dk < 0)
      continue;
    const INT_ d = c[3 * N + dk];
    const double m[2] = {0.5 * (uv[2 * a] + uv[2 * b]), 0.5 * (uv[2 * a + 1] + uv[2 * b + 1])};
    double lo[2] = {uv[2 * a], uv[2 * a + 1]}, hi[2] = {lo[0], lo[1]};
    for (INT_ p : {b, cc, d})
      for (int k = 0; k < 2; ++k) {
        lo[k] = std::min(lo[k], uv[2 * p + k]);
        hi[k] = std::max(hi[k], uv[2 * p + k]);
      }
    // The limit grows with the square of the uv extent because it is compared with areas: an
    // extent of 2 gives 4 times Overall_Tolerance.
    const double e = std::max(hi[0] - lo[0], hi[1] - lo[1]), limit = Overall_Tolerance * e * e;
    // With counter-clockwise trias this order runs counter-clockwise round the pair, so the four
    // trias joining m to the ring must all have positive area. For cc (0,1), a (0,0), b (1,0), m
    // is (0.5,0) and the first area2 is 0.5.
    const INT_ ring[4] = {cc, a, d, b};
    bool inside = true;
    for (int k = 0; k < 4 && inside; ++k)
      inside = area2(uv + 2 * ring[k], uv + 2 * ring[(k + 1) % 4], m) > limit;
    if (!inside)
      continue;
    // The search starts from the larger face number held at the two ends; a number outside the
    // range is replaced by face 1.
    INT_ at = std::max(w->W21[a], w->W21[b]);
    if (at < 1 || at > Apx->Number_of_Faces)
      at = 1;
    double wt[3];
    if (ug2_srch(&at, ++stamp, 1, Apx->Number_of_Faces, Apx->Face_Neighbors, Apx->Face_Connectivity,
                 Search_Tolerance, Search_Tolerance, m[0], m[1], w->W19, wt, Apx->Node_UV) != UG2_SRCH_FOUND)
      continue;
    const INT_ *af = Apx->Face_Connectivity + 3 * at;
    double P[3];
    // Interpolates the approximation face with the search weights, so P lies on that surface and
    // not on the chord: weights 0.5, 0.5, 0 give the middle of the face's first two nodes.
    for (int k = 0; k < 3; ++k)
      P[k] = wt[0] * Apx->Node_XYZ[3 * af[0] + k] + wt[1] * Apx->Node_XYZ[3 * af[1] + k] +
             wt[2] * Apx->Node_XYZ[3 * af[2] + k];
    const double *xa = x + 3 * a, *xb = x + 3 * b, *xc = x + 3 * cc, *xd = x + 3 * d;
    // Measures how far P is from the plane of tria f, as the normal component of its offset from
    // the edge's middle. The threshold is relative to edge length: with cier 0.0001 an edge of
    // length 2 needs at least 0.0002.
    if (Mode == 1) {
      const double u[3] = {xb[0] - xa[0], xb[1] - xa[1], xb[2] - xa[2]},
                   v[3] = {xc[0] - xa[0], xc[1] - xa[1], xc[2] - xa[2]};
      const double nn[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double nl = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
      double dist = 0.0;
      for (int k = 0; k < 3; ++k)
        dist += nn[k] * (P[k] - 0.5 * (xa[k] + xb[k]));
      // Written as a negated comparison so that a zero or NaN normal length also rejects the edge,
      // before the division.
      if (!(nl > 0.0) || std::fabs(dist) / nl < cier * std::sqrt(len2(a, b)))
        continue;
    }
    // The angles at the edge's ends are held too: where the uv midpoint
    // lies far from the xyz midpoint (a corner of a definition whose
    // boundary the uv mapping straightens), P can land next to the
    // opposite node, and the new tria with that node and an end of the
    // edge is a sliver. Such an angle may not fall below angiermin4, nor
    // below the present angle there where that is smaller already.
    bool angles = true;
    // Each pairing of an opposite node o with an edge end s is one of the four new trias, and all
    // three of its angles are tested. With angiermin4 at 10 and a present angle of 6 at s, the new
    // angle there need only reach 6.
    for (const double *o : {xc, xd}) {
      for (const double *s : {xa, xb}) {
        const double *other = s == xa ? xb : xa;
        angles = angles && angle_at(P, o, s) <= angiermax4 && angle_at(o, P, s) >= angiermin4 &&
                 angle_at(s, o, P) >= std::min(angiermin4, angle_at(s, o, other));
      }
    }
    if (!angles)
      continue;
    // Space is secured before entry n + 1 is written. The work arrays are reached through w each
    // time, so no pointer into them is held across this call.
    if (n + 1 >= w->Small_Size)
      if (int status = molv4_realloc_work(Message_Flag, n + 2, 0, 0, w); status)
        return status;
    ++n;
    // W4 keeps the tria and W2 the approximation face where the search ended; uv, xyz and the mean
    // spacing of the two ends follow under the same index.
    w->W4[n] = f;
    w->W2[n] = at;
    w->W32[2 * n] = m[0];
    w->W32[2 * n + 1] = m[1];
    std::copy(P, P + 3, w->W33 + 3 * n);
    w->W29[n] = 0.5 * (g->Node_Spacing[a] + g->Node_Spacing[b]);
    // The six metric entries are averaged in the form in which Node_Metric1 stores them; the
    // converted result goes to W31. The two local matrices are discarded.
    if (g->Node_Metric1 && w->W30 && w->W31) {
      for (int k = 0; k < 6; ++k)
        w->W30[6 * n + k] = 0.5 * (g->Node_Metric1[6 * a + k] + g->Node_Metric1[6 * b + k]);
      double map[9], inv[9];
      (void)dftr3_met_log2met(w->W30 + 6 * n, w->W31 + 6 * n, map, inv);
    }
    // Both trias sharing the edge are marked, each under its own local side number, since the
    // neighbour may be visited later in this loop.
    w->W14[f] |= 1 << pick;
    for (INT_ k = 0; k < 3; ++k)
      if (nbr[3 * N + k] == f)
        w->W14[N] |= 1 << k;
  }
  // The side bits are no longer needed once the loop is over; what remains is 1 for a tria
  // touching a refined edge and 0 otherwise.
  for (INT_ t = 1; t <= ntria; ++t)
    w->W14[t] = w->W14[t] ? 1 : 0;
  *Number_of_Candidates = n;
  if (Message_Flag == 2)
    ug_message(ug_sprintf("Iso-Edge Refinement: Candidate Nodes   =%10i", n));
  return 0;
}

// Repeats three steps: molv4_isoadd proposes nodes, molv4_fins inserts them, molv4_rec reconnects.
// The uv grid is checked once at the end. A mier4 below 1 returns at once; one above 2 yields no
// candidates, so the grid is only checked and reported.
int molv4_iso(INT_ Message_Flag, const MOLV4_Apx_Struct *Apx, MOLV4_Grid_Struct *Grid,
              MOLV4_Work_Struct *Work, UG_Param_Struct *param)
{
  INT_ mier4 = 1, mmet = 0, mrecm = 2, ngen = 10000, ninsmax = 100;
  double angdd = 150, angiermax4 = 160, angiermin4 = 10, angrbfmxd4 = 110, cier = 0.0001, csmin = 0.5,
         csmini = 0.25, ctol = 0.94, dwrec = 0.1;
  ug_get_int_param("mier4", &mier4, param);
  if (mier4 < 1)
    return 0;
  ug_get_int_param("mmet", &mmet, param);
  ug_get_int_param("mrecm", &mrecm, param);
  ug_get_int_param("ngen", &ngen, param);
  ug_get_int_param("ninsmax", &ninsmax, param);
  for (auto [name, value] : {std::pair{"angdd", &angdd},
                             {"angiermax4", &angiermax4},
                             {"angiermin4", &angiermin4},
                             {"angrbfmxd4", &angrbfmxd4},
                             {"cier", &cier},
                             {"csmin", &csmin},
                             {"csmini", &csmini},
                             {"ctol", &ctol},
                             {"dwrec", &dwrec}})
    ug_get_double_param(name, value, param);
  double eps = 0.0;
  ug_round_off_error(&eps);
  // The tolerances are powers of the round-off, so a larger exponent is stricter: an eps of 1e-16
  // gives 1e-8 for searching, 1e-4 initially and about 1e-15 for areas, with the default
  // exponents.
  const double tol_search = std::pow(eps, csmin), tol_initial = std::pow(eps, csmini),
               tol = std::pow(eps, ctol);
  MOLV4_Grid_Struct *g = Grid;
  auto report = [&] {
    // Code 5 is the isolated-edge phase of molv4_message, which takes faces before nodes and
    // prints no second progress line if the counts have not changed.
    if (Message_Flag == 1)
      molv4_message(5, g->Number_of_Trias, g->Number_of_Nodes);
    else if (Message_Flag == 2)
      ug_message(ug_sprintf("Iso-Edge Refinement: Nodes, Faces      =%10i%10i", g->Number_of_Nodes,
                            g->Number_of_Trias));
  };
  report();
  for (INT_ pass = 1;; ++pass) {
    const INT_ nnode = g->Number_of_Nodes;
    INT_ ncand = 0;
    if (int status = molv4_isoadd(mier4, Message_Flag, &ncand, Apx, g, Work, angiermax4, angiermin4, cier,
                                  tol_search, tol);
        status)
      return status;
    if (ncand > 0)
      if (int status =
              molv4_fins(mmet, Message_Flag, ncand, ninsmax, 5, g, tol_search, tol_initial, tol, Work);
          status)
        return status;
    // The node count, not the candidate count, shows whether anything was inserted, since
    // candidates may be turned down.
    if (g->Number_of_Nodes > nnode)
      molv4_rec(g->First_Tria, Message_Flag, 0, 1, 0, mrecm, angdd, angrbfmxd4, dwrec, tol,
                g->Number_of_Trias, 1, 0, 0, 0, g->Tria_Neighbors, g->Tria_Connectivity, Work->W14, Work->W17,
                g->Node_UV, g->Node_XYZ, g->Node_Spacing, nullptr, nullptr, Apx, molv4_turn_reach(param));
    // Without a new node the next pass would meet the same grid and propose the same candidates,
    // so the loop ends. The test comes last, so one pass runs even when ngen is 1 or less.
    if (pass + 1 > ngen || ncand == 0 || g->Number_of_Nodes == nnode)
      break;
  }
  if (int status = ug2_chk(Message_Flag, 1, g->Number_of_Trias, g->Number_of_Nodes, g->Tria_Neighbors,
                           g->Tria_Connectivity, tol, g->Node_UV);
      status)
    return status;
  report();
  return 0;
}
