// Dihedral and corner angle terms and signed volumes of elements measured in
// the space of the spacing field (stretched by transformation vectors or
// mapped by a metric).
#include "dftr3_ext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

using Vec = double[3];

// (ni.nj)|ni.nj| / (|ni|^2 |nj|^2); a zero normal (a face without area)
// gives 1, the term of a 180-degree angle, rather than 0/0.
double dh_term(const double *ni, const double *nj)
{
  // With outward normals the cosine between them is minus that of the inner dihedral angle. The
  // term is therefore a signed squared cosine that needs no square root and rises from -1 at 0
  // degrees to 1 at 180; perpendicular faces give 0.
  const double d = dftr3_loc_dot(ni, nj);
  const double l = dftr3_loc_nrmsqr(ni) * dftr3_loc_nrmsqr(nj);
  return l > 0.0 ? d * std::fabs(d) / l : 1.0;
}

// The four outward face normals of the tet with edge vectors a, b, c from P1
// and its six terms in the order 12, 13, 23, 14, 24, 34.
void dh_terms(const double *nA, const double *nB, const double *nC, double q[6])
{
  // The area normals of a closed tet sum to zero, so the face opposite P1 follows from the other
  // three. With edges along the unit axes nA = (0,0,-1), nB = (0,-1,0) and nC = (-1,0,0), hence nD
  // = (1,1,1) and q[2] = -1/3, an angle of about 54.7 degrees.
  const double nD[3] = {-(nA[0] + nB[0] + nC[0]), -(nA[1] + nB[1] + nC[1]), -(nA[2] + nB[2] + nC[2])};
  q[0] = dh_term(nB, nA);
  q[1] = dh_term(nC, nA);
  q[2] = dh_term(nD, nA);
  q[3] = dh_term(nC, nB);
  q[4] = dh_term(nD, nB);
  q[5] = dh_term(nD, nC);
}

void edge_vectors(double a[3], double b[3], double c[3], double x1, double y1, double z1, double x2,
                  double y2, double z2, double x3, double y3, double z3, double x4, double y4, double z4)
{
  a[0] = x2 - x1;
  a[1] = y2 - y1;
  a[2] = z2 - z1;
  b[0] = x3 - x1;
  b[1] = y3 - y1;
  b[2] = z3 - z1;
  c[0] = x4 - x1;
  c[1] = y4 - y1;
  c[2] = z4 - z1;
}

int map_vector(INT_ mmet, INT_ use1, INT_ use2, const double *met, const double *map, const double *trv1,
               const double *trv2, double v[3])
{
  return dftr3_tr_dx(mmet, use1, use2, met, map, trv1, trv2, &v[0], &v[1], &v[2]);
}

// Element data of nodes 1..count of `nodes` from the max accumulators. With
// the transformation form (or no metric) into map and vectors; otherwise
// into the metric only, and *use1 = *use2 = 0.
int element_data(INT_ mmet, INT_ *use1, INT_ *use2, const INT_ *nodes, int count, double w,
                 const double *logmet, const double *met, const double *trv1, const double *trv2,
                 double emet[6], double map[9], double t1[4], double t2[4], bool *have_map)
{
  // A null array has to stay null, because the accumulators test the pointer to see whether
  // log-metrics are given; an offset added to null would look like data.
  auto at = [](const double *a, INT_ n, int width) {
    return a ? a + width * static_cast<std::size_t>(n) : nullptr;
  };
  // The weight matters only when the max flag is off and the metric max turns into an
  // interpolation.
  for (int k = 0; k < count; ++k)
    if (const int status = dftr3_tr_eval_mm(mmet, *use1, *use2, at(logmet, nodes[k], 6), at(met, nodes[k], 6),
                                            at(trv1, nodes[k], 4), at(trv2, nodes[k], 4), w);
        status != 0)
      return status;
  INT_ form = 1;
  (void)dftr3_get_met_eval_flag(&form); // a getter: always 0
  if (form == 1 || !mmet) {
    *have_map = mmet != 0;
    return dftr3_tr_get_eval_mm(mmet, *use1, *use2, emet, mmet ? map : nullptr, nullptr, t1, t2);
  }
  *have_map = false;
  // The caller's flags go to 0 so that it measures with the metric afterwards, but the getter
  // still needs the old values to know which vectors to hand out and empty.
  const INT_ u1 = *use1, u2 = *use2;
  *use1 = *use2 = 0;
  // Transformation data still sitting in the max accumulator go with the get.
  return dftr3_tr_get_eval_mm(mmet, u1, u2, emet, nullptr, nullptr, t1, t2);
}

// Turns a term of dh_term into degrees. The sign is reversed because outward normals enclose the
// supplement of the inner angle, and the cap at 1 keeps rounding from leaving the domain of acos.
// q = -0.25 gives acos(0.5) = 60 and q = 0.25 gives 120.
double angle_of(double q)
{
  const double s = q < 0.0 ? std::min(std::sqrt(std::fabs(q)), 1.0) : -std::min(std::sqrt(std::fabs(q)), 1.0);
  return std::acos(s) * 45.0 / (M_PI / 4.0);
}

} // namespace

// Works on element data that are already combined and returns terms, not angles. With a metric in
// form 2 the transformation vectors are ignored, since that branch comes first. On a non-zero
// status from the mapping the outputs are left as they were.
int dftr3_q_dh_angle_w(INT_ mmet, INT_ use1, INT_ use2, double *q12, double *q13, double *q23, double *q14,
                       double *q24, double x1, double y1, double z1, double x2, double y2, double z2,
                       double x3, double y3, double z3, double x4, double y4, double z4, double *q34,
                       const double *met, const double *map, const double *trv1, const double *trv2)
{
  if (mmet) {
    INT_ form = 1;
    (void)dftr3_get_met_eval_flag(&form); // a getter: always 0
    if (form == 2)
      return dftr3_met_q_dh_angle_w_INRIA(q12, q13, q14, q23, q24, q34, met, x1, y1, z1, x2, y2, z2, x3, y3,
                                          z3, x4, y4, z4);
    if (form != 1)
      return 0;
  }
  double a[3], b[3], c[3];
  edge_vectors(a, b, c, x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4);
  // The edges are mapped before the cross products, so the normals belong to the stretched space.
  // Mapping finished normals with the same matrix would turn them wrongly, because normals
  // transform with the inverse transpose.
  if (mmet || use1 || use2)
    for (double *v : {a, b, c})
      if (const int status = map_vector(mmet, use1, use2, met, map, trv1, trv2, v); status != 0)
        return status;
  double nA[3], nB[3], nC[3], q[6];
  dftr3_loc_cros(b, a, nA);
  dftr3_loc_cros(a, c, nB);
  dftr3_loc_cros(c, b, nC);
  dh_terms(nA, nB, nC, q);
  *q12 = q[0];
  *q13 = q[1];
  *q23 = q[2];
  *q14 = q[3];
  *q24 = q[4];
  *q34 = q[5];
  return 0;
}

// Keeps the edges in physical space and carries the normals over instead, by (Ma) x (Mb) = det(M)
// M^-T (a x b) with det(M) = sqrt(det(met)). The parameters list q14 before q23 while dh_terms
// delivers 23 before 14, so take care when passing or assigning them by position.
int dftr3_met_q_dh_angle_w_INRIA(double *q12, double *q13, double *q14, double *q23, double *q24, double *q34,
                                 const double *met, double x1, double y1, double z1, double x2, double y2,
                                 double z2, double x3, double y3, double z3, double x4, double y4, double z4)
{
  double a[3], b[3], c[3];
  edge_vectors(a, b, c, x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4);
  double W[9];
  if (const int status = dftr3_met_mapinv(met, W); status != 0)
    return status;
  double det = 0.0;
  dftr3_met_det(met, &det);
  // The common factor cancels in dh_term, which divides by both squared lengths. A determinant
  // that is not positive gives 0 here; every normal then vanishes and all six terms become 1.
  const double s = std::sqrt(std::max(det, 0.0));
  double n[3][3];
  dftr3_loc_cros(b, a, n[0]);
  dftr3_loc_cros(a, c, n[1]);
  dftr3_loc_cros(c, b, n[2]);
  double m[3][3];
  for (int k = 0; k < 3; ++k) {
    dftr3_met_matvec(W, n[k], m[k]);
    for (double &e : m[k])
      e *= s;
  }
  double q[6];
  dh_terms(m[0], m[1], m[2], q);
  *q12 = q[0];
  *q13 = q[1];
  *q23 = q[2];
  *q14 = q[3];
  *q24 = q[4];
  *q34 = q[5];
  return 0;
}

// Combines the node values into one set for the whole tet and measures with that. The use flags
// are copies, so element_data can clear them for the call below without the caller noticing.
int dftr3_q_dh_angle(INT_ mmet, INT_ use1, INT_ use2, INT_ na, INT_ nb, INT_ nc, INT_ nd, double *q1,
                     double *q2, double *q3, double *q4, double *q5, double *q6, const double *logmet,
                     const double *met, const double *trv1, const double *trv2, const double *xyz)
{
  const INT_ nodes[4] = {na, nb, nc, nd};
  // Identity metric, identity map and unstretched vectors serve as defaults for whatever
  // element_data is not called for or does not fill.
  double emet[6] = {1, 0, 0, 1, 0, 1}, map[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t1[4] = {1, 0, 0, 1},
         t2[4] = {1, 0, 0, 1};
  bool have_map = false;
  if (mmet || use1 || use2)
    if (const int status = element_data(mmet, &use1, &use2, nodes, 4, 0.25, logmet, met, trv1, trv2, emet,
                                        map, t1, t2, &have_map);
        status != 0)
      return status;
  const double *P[4];
  for (int k = 0; k < 4; ++k)
    P[k] = xyz + 3 * static_cast<std::size_t>(nodes[k]);
  return dftr3_q_dh_angle_w(mmet, use1, use2, q1, q2, q3, q4, q5, P[0][0], P[0][1], P[0][2], P[1][0], P[1][1],
                            P[1][2], P[2][0], P[2][1], P[2][2], P[3][0], P[3][1], P[3][2], q6, emet,
                            have_map ? map : nullptr, t1, t2);
}

// A larger term means a larger angle, so the search compares terms and takes the arc cosine just
// twice at the end. Mode 1 looks for the largest angle, 2 for the smallest and 3 for both.
int dftr3_minmax_angle(INT_ first, INT_ mode, INT_ mmet, INT_ use1, INT_ use2, INT_ last, const INT_ *iniel,
                       double *angmax, double *angmin, const double *logmet, const double *met,
                       const double *trv1, const double *trv2, const double *xyz)
{
  // These are the far ends of the term range. An extreme that was not asked for, or an empty range
  // with first > last, therefore comes out as angmax = 0 or angmin = 180.
  double qmax = -1.0, qmin = 1.0;
  for (INT_ t = first; t <= last; ++t) {
    const INT_ *v = iniel + 4 * static_cast<std::size_t>(t);
    double q[6];
    if (const int status = dftr3_q_dh_angle(mmet, use1, use2, v[0], v[1], v[2], v[3], &q[0], &q[1], &q[2],
                                            &q[3], &q[4], &q[5], logmet, met, trv1, trv2, xyz);
        status != 0)
      return status;
    for (double e : q) {
      if (mode == 1 || mode == 3)
        qmax = std::max(qmax, e);
      if (mode == 2 || mode == 3)
        qmin = std::min(qmin, e);
    }
  }
  *angmax = angle_of(qmax);
  *angmin = angle_of(qmin);
  return 0;
}

// Gives the signed squared cotangent of one corner. The three corners share the same cross product
// length, so the largest dot product marks the smallest angle: mode 1 returns that corner, any
// other mode the largest angle. A right tria with legs 1 has dots 0, 1, 1 and nn = 1, so mode 1
// gives 1 (45 degrees) and the other gives 0 (90 degrees).
int dftr3_q_face_angle(INT_ mode, INT_ mmet, INT_ use1, INT_ use2, INT_ na, INT_ nb, INT_ nc, double *q,
                       const double *logmet, const double *met, const double *trv1, const double *trv2,
                       const double *xyz)
{
  const INT_ nodes[3] = {na, nb, nc};
  double emet[6] = {1, 0, 0, 1, 0, 1}, map[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t1[4] = {1, 0, 0, 1},
         t2[4] = {1, 0, 0, 1};
  bool have_map = false;
  if (mmet || use1 || use2)
    if (const int status = element_data(mmet, &use1, &use2, nodes, 3, 1.0 / 3.0, logmet, met, trv1, trv2,
                                        emet, map, t1, t2, &have_map);
        status != 0)
      return status;
  const double *P1 = xyz + 3 * static_cast<std::size_t>(na), *P2 = xyz + 3 * static_cast<std::size_t>(nb),
               *P3 = xyz + 3 * static_cast<std::size_t>(nc);
  if (mmet) {
    INT_ form = 1;
    (void)dftr3_get_met_eval_flag(&form); // a getter: always 0
    if (form == 2)
      return dftr3_met_q_face_angle_INRIA(mode, q, emet, P1[0], P1[1], P1[2], P2[0], P2[1], P2[2], P3[0],
                                          P3[1], P3[2]);
    if (form != 1)
      return 0;
  }
  double a[3] = {P2[0] - P1[0], P2[1] - P1[1], P2[2] - P1[2]};
  double b[3] = {P3[0] - P1[0], P3[1] - P1[1], P3[2] - P1[2]};
  double c[3] = {P3[0] - P2[0], P3[1] - P2[1], P3[2] - P2[2]};
  if (mmet || use1 || use2)
    for (double *v : {a, b, c})
      if (const int status = map_vector(mmet, use1, use2, emet, have_map ? map : nullptr, t1, t2, v);
          status != 0)
        return status;
  // Both edges must leave the corner. At P2 edge a has to be turned round, hence the minus; at P3
  // both b and c are reversed and the signs cancel.
  const double d1 = dftr3_loc_dot(a, b), d2 = -dftr3_loc_dot(a, c), d3 = dftr3_loc_dot(b, c);
  const double d = mode == 1 ? std::max({d1, d2, d3}) : std::min({d1, d2, d3});
  double n[3];
  // nn is a squared length, so the dot product is squared as well, as d|d|, which keeps the sign
  // that tells acute from obtuse corners.
  const double nn = dftr3_loc_cros_nrm(a, b, n);
  // A tria without area: the term of a 180-degree corner, kept finite.
  *q = nn > 0.0 ? d * std::fabs(d) / nn : -DBL_MAX;
  return 0;
}

// Gets the same term as dftr3_q_face_angle without mapping the edges: the metric enters through
// the dot products and through dftr3_met_cros, so the plain squared length of n is the right
// divisor.
int dftr3_met_q_face_angle_INRIA(INT_ mode, double *q, const double *met, double x1, double y1, double z1,
                                 double x2, double y2, double z2, double x3, double y3, double z3)
{
  const double a[3] = {x2 - x1, y2 - y1, z2 - z1}, b[3] = {x3 - x1, y3 - y1, z3 - z1},
               c[3] = {x3 - x2, y3 - y2, z3 - z2};
  double n[3];
  if (const int status = dftr3_met_cros(met, a, b, n); status != 0)
    return status;
  double d1 = 0.0, d2 = 0.0, d3 = 0.0;
  dftr3_met_dot(met, a, b, &d1);
  dftr3_met_dot(met, c, a, &d2);
  d2 = -d2;
  dftr3_met_dot(met, b, c, &d3);
  const double d = mode == 1 ? std::max({d1, d2, d3}) : std::min({d1, d2, d3});
  const double nn = dftr3_loc_nrmsqr(n);
  *q = nn > 0.0 ? d * std::fabs(d) / nn : -DBL_MAX;
  return 0;
}

// The volume is signed. The sign survives in form 2 as well, because the factor applied there is a
// root and cannot be negative.
int dftr3_vol_i(INT_ mmet, INT_ use1, INT_ use2, double *vol, const double *met, const double *map,
                const double *trv1, const double *trv2, double x1, double y1, double z1, double x2, double y2,
                double z2, double x3, double y3, double z3, double x4, double y4, double z4)
{
  double a[3], b[3], c[3];
  edge_vectors(a, b, c, x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4);
  INT_ form = 1;
  (void)dftr3_get_met_eval_flag(&form); // a getter: always 0
  // A metric in form 2 does not map the edges, since it enters through the determinant below;
  // doing both would count it twice.
  if (use1 || use2 || (mmet && form == 1))
    for (double *v : {a, b, c})
      if (const int status = map_vector(mmet, use1, use2, met, map, trv1, trv2, v); status != 0)
        return status;
  *vol = dftr3_loc_vol(c, a, b);
  // The root of the determinant is the factor by which the metric scales volumes. For an isotropic
  // spacing of 0.5 the diagonal is 4, the determinant 64 and the factor 8, the number of cubes of
  // side 0.5 in a unit cube.
  if (mmet && form == 2) {
    double det = 0.0;
    dftr3_met_det(met, &det);
    *vol *= std::sqrt(std::max(det, 0.0));
  }
  return 0;
}
