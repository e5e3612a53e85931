// Boundary aspect-ratio transformation: per-node anisotropy derived from
// stretched boundary trias and quad pairs, and transformation sources at the
// centroids of boundary-layer faces.
#include "dftr3_ext.h"

#include "ru3_bsurf.h"
#include "ru3_df.h"

#include <algorithm>
#include <cmath>

namespace
{

// Unit vector along x with ratio 1, the starting row of every node's trv1. Real ratios are at
// least 1, so the first face that counts replaces it.
constexpr double Neutral[4] = {1.0, 0.0, 0.0, 1.0};

// Vector from node b to node a. Numbers are widened before the multiplication so that the offset
// is not formed in INT_.
void sub(const double *xyz, INT_ a, INT_ b, double out[3])
{
  for (int k = 0; k < 3; ++k)
    out[k] = xyz[3 * static_cast<std::size_t>(a) + k] - xyz[3 * static_cast<std::size_t>(b) + k];
}

double nrm(const double v[3])
{
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

// Local numbering of a quad pair (tria iface and its partner across the
// diagonal Q1-Q3):
//
//      Q4 ------- Q3          the quad runs Q1 -> Q2 -> Q3 -> Q4;
//       |  part- / |          iface holds Q1 Q2 Q3, the partner Q3 Q4 Q1
//       |  ner  /  |          (in its own rotation)
//       |      /   |
//       |     / iface
//      Q1 ------- Q2
void dftr3_trbf(INT_ iface, INT_ *pair, INT_ *q1, INT_ *q2, INT_ *q3, INT_ *q4, INT_ *skip1, INT_ *skip2,
                double cartrm, INT_ *skip3, INT_ *skip4, const INT_ *ibfibf, const INT_ *inibf,
                const INT_ *iqibf, double *m_x, double *m_y, double *m_z, double *u_x, double *u_y,
                double *u_z, double *f, const double *xyz)
{
  *pair = 0;
  *q4 = 0;
  *skip1 = *skip2 = *skip3 = *skip4 = 0;
  // Both tables hold three entries per face: nb[k] is the face across the edge opposite v[k], and
  // 0 there marks an open edge.
  const INT_ *v = inibf + 3 * static_cast<std::size_t>(iface);
  const INT_ *nb = ibfibf + 3 * static_cast<std::size_t>(iface);
  const INT_ a = v[0], b = v[1], c = v[2];
  INT_ Q[4] = {a, b, c, 0};
  INT_ open[3] = {nb[0] == 0, nb[1] == 0, nb[2] == 0}; // edge opposite a, b, c
  if (iqibf && iqibf[iface] > 0) {
    const INT_ q = iqibf[iface];
    // Neighbour numbers below 1 have no entry to read. They give 0, which cannot equal q because q
    // is positive here.
    auto index = [&](INT_ t) { return t >= 1 ? iqibf[t] : 0; };
    // The partner must carry the same quad index; a tria whose quad has no
    // such neighbour is analysed as a single tria.
    int at = -1;
    for (int k = 0; k < 3 && at < 0; ++k)
      if (index(nb[k]) == q)
        at = k;
    if (at >= 0) {
      const INT_ p = nb[at];
      *pair = p;
      // Rotation that puts the shared edge's ends at Q1 and Q3.
      const INT_ rot[3][3] = {{c, a, b}, {a, b, c}, {b, c, a}};
      // Each row is a cyclic turn of a, b, c, so the orientation of the face is kept. With at = 0
      // the shared edge is b-c, and c, a, b puts c at Q1 and b at Q3.
      Q[0] = rot[at][0];
      Q[1] = rot[at][1];
      Q[2] = rot[at][2];
      const INT_ *pv = inibf + 3 * static_cast<std::size_t>(p);
      const INT_ *pn = ibfibf + 3 * static_cast<std::size_t>(p);
      // Start at a non-zero value, so an edge that is not matched below counts as closed.
      INT_ opp_q1 = 1, opp_q3 = 1;
      for (int k = 0; k < 3; ++k) {
        if (pn[k] == iface)
          Q[3] = pv[k];
        if (pv[k] == Q[0])
          opp_q1 = pn[k];
        if (pv[k] == Q[2])
          opp_q3 = pn[k];
      }
      // Outer edges: Q1-Q2 (iface, opposite Q3), Q2-Q3 (iface, opposite Q1),
      // Q3-Q4 (partner, opposite Q1), Q4-Q1 (partner, opposite Q3).
      auto iface_opp = [&](INT_ node) {
        for (int k = 0; k < 3; ++k)
          if (v[k] == node)
            return nb[k];
        return INT_{1};
      };
      // A corner is skipped when either outer edge meeting there is open; the diagonal has no say.
      // If only Q1-Q2 is open, Q1 and Q2 are skipped while Q3 and Q4 still receive the result.
      const bool e12 = iface_opp(Q[2]) == 0, e23 = iface_opp(Q[0]) == 0;
      const bool e34 = opp_q1 == 0, e41 = opp_q3 == 0;
      *skip1 = (e12 || e41) ? 1 : 0;
      *skip2 = (e12 || e23) ? 1 : 0;
      *skip3 = (e23 || e34) ? 1 : 0;
      *skip4 = (e34 || e41) ? 1 : 0;
    }
  }
  if (*pair == 0) {
    *skip1 = (open[1] || open[2]) ? 1 : 0;
    *skip2 = (open[0] || open[2]) ? 1 : 0;
    *skip3 = (open[0] || open[1]) ? 1 : 0;
  }
  *q1 = Q[0];
  *q2 = Q[1];
  *q3 = Q[2];
  *q4 = Q[3];

  // S becomes the short and L the long extent of the face. Their signs are chosen so that S x L
  // points to the same side as the face's own node order, whichever branch is taken.
  double S[3], L[3];
  if (*pair != 0) {
    double D1[3], D2[3], A[3], B[3];
    sub(xyz, Q[2], Q[0], D1);
    sub(xyz, Q[3], Q[1], D2);
    // A is the mean of edges Q1-Q2 and Q4-Q3, B the mean of Q2-Q3 and Q1-Q4. For a 4 by 1
    // rectangle the diagonals (4,1) and (-4,1) give A = (4,0) and B = (0,1), so L = A and S = -B =
    // (0,-1).
    for (int k = 0; k < 3; ++k) {
      A[k] = 0.5 * (D1[k] - D2[k]);
      B[k] = 0.5 * (D1[k] + D2[k]);
    }
    if (dftr3_loc_nrmsqr(A) < dftr3_loc_nrmsqr(B)) {
      std::copy(B, B + 3, L);
      std::copy(A, A + 3, S);
    } else {
      std::copy(A, A + 3, L);
      for (int k = 0; k < 3; ++k)
        S[k] = -B[k];
    }
  } else {
    double e1[3], e2[3], e3[3];
    sub(xyz, Q[1], Q[0], e1);
    sub(xyz, Q[2], Q[0], e2);
    sub(xyz, Q[2], Q[1], e3);
    const double l1 = dftr3_loc_nrmsqr(e1), l2 = dftr3_loc_nrmsqr(e2), l3 = dftr3_loc_nrmsqr(e3);
    // Both values are copies of one of the three squares, so the exact comparisons below must
    // match. On a tie for the shortest, e1 is taken before e2 and e2 before e3.
    const double lmin = std::min({l1, l2, l3}), lmax = std::max({l1, l2, l3});
    auto put = [](double *to, const double *from, double sign) {
      for (int k = 0; k < 3; ++k)
        to[k] = sign * from[k];
    };
    if (l1 == lmin) {
      put(S, e1, 1.0);
      put(L, l2 == lmax ? e2 : e3, 1.0);
    } else if (l2 == lmin) {
      put(S, e2, -1.0);
      if (l1 == lmax)
        put(L, e1, 1.0);
      else
        put(L, e3, -1.0);
    } else {
      put(S, e3, 1.0);
      if (l1 == lmax)
        put(L, e1, -1.0);
      else
        put(L, e2, -1.0);
    }
  }
  double n[3], u[3];
  // n is normal to the face; n x L then lies in the face at right angles to L, the direction in
  // which the face is thin. Swapping S and L, or the sign of one, would flip the normal that
  // dftr3_trb sums over neighbouring faces.
  dftr3_loc_cros(S, L, n);
  dftr3_loc_cros(n, L, u);
  const double ln = nrm(n), lu = nrm(u);
  if (ln == 0.0 || lu == 0.0) { // no area: no direction and no ratio
    if (m_x)
      *m_x = *m_y = *m_z = 0.0;
    *u_x = *u_y = *u_z = 0.0;
    *f = 0.0;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    n[k] /= ln;
    u[k] /= lu;
  }
  // A null m_x means the caller wants no normal; m_y and m_z are then not touched either.
  if (m_x) {
    *m_x = n[0];
    *m_y = n[1];
    *m_z = n[2];
  }
  *u_x = u[0];
  *u_y = u[1];
  *u_z = u[2];
  *f = std::max(nrm(L) * cartrm / std::fabs(dftr3_loc_dot(u, S)), 1.0);
}

// Gives each node the direction and ratio of its most stretched face in trv1 and, if wanted, a
// mean normal in trv2. With *mmetb set the vectors live in scratch arrays and are turned into met
// at the end; otherwise they go to the caller's arrays. Both flags are also results: the active
// one is cleared when no face reaches artrmin.
int dftr3_trb(INT_ *mmetb, INT_ *mtrb, INT_ mmet, INT_ mmsg, INT_ nnode, INT_ nbface, const INT_ *ibfibf,
              const INT_ *inibf, double artrmin, double cartrm, double cbltrm, double trmmax,
              const INT_ *iqibf, const double *dsn, double *met, double *trv1, double *trv2,
              const double *xyz)
{
  if (!*mmetb && !*mtrb)
    return 0;
  INT_ error = 0;
  const std::size_t nodes = ug_entries(static_cast<std::int64_t>(nnode) + 1);
  ug_unique_ptr<double> dfmax_owner(ug_alloc_array<double>(&error, nodes));
  if (error)
    return ug_error(102301, "unable to allocate required memory");
  double *dfmax = dfmax_owner.get();
  dfmax[0] = 0.0;
  ru3_dfmax(nbface, nnode, inibf, xyz, dfmax, 1.0);
  ug_unique_ptr<double> t1_owner, t2_owner;
  if (*mmetb) {
    t1_owner.reset(ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, 4)));
    t2_owner.reset(ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nnode) + 1, 4)));
    if (error)
      return ug_error(102302, "unable to allocate required memory");
    trv1 = t1_owner.get();
    trv2 = t2_owner.get();
    for (INT_ i = 1; i <= nnode; ++i) {
      double *m = met + 6 * static_cast<std::size_t>(i);
      // An isotropic metric holds one over the spacing squared on its diagonal: a length of 0.5
      // gives 4. A node with length 0 gets 1 instead of a division by zero.
      const double d = dfmax[i] != 0.0 ? 1.0 / (dfmax[i] * dfmax[i]) : 1.0;
      m[0] = m[3] = m[5] = d;
      m[1] = m[2] = m[4] = 0.0;
    }
    // The metric is built from both directions, so normals are gathered here even if the caller
    // did not ask for them.
    mmet = 1;
  }
  for (INT_ i = 1; i <= nnode; ++i) {
    std::copy(Neutral, Neutral + 4, trv1 + 4 * static_cast<std::size_t>(i));
    // trv2 starts from a zero vector because the face normals are added to it.
    if (mmet) {
      double *t = trv2 + 4 * static_cast<std::size_t>(i);
      t[0] = t[1] = t[2] = 0.0;
      t[3] = 1.0;
    }
  }
  double fmax = 0.0;
  for (INT_ face = 1; face <= nbface; ++face) {
    INT_ pair = 0, q[4], skip[4];
    double m[3], u[3], f = 0.0;
    dftr3_trbf(face, &pair, &q[0], &q[1], &q[2], &q[3], &skip[0], &skip[1], cartrm, &skip[2], &skip[3],
               ibfibf, inibf, iqibf, &m[0], &m[1], &m[2], &u[0], &u[1], &u[2], &f, xyz);
    if (pair > face) // a quad pair counts once, at its higher-numbered tria
      continue;
    if (f < 1.0) // a face of zero area takes no part
      continue;
    // Taken before the corner flags are looked at, so a face whose corners are all skipped still
    // counts towards the artrmin test.
    fmax = std::max(fmax, f);
    // For a single tria q[3] is 0, so going on to a fourth corner would write to the unused row 0.
    for (int k = 0; k < (pair ? 4 : 3); ++k) {
      if (skip[k])
        continue;
      double *t = trv1 + 4 * static_cast<std::size_t>(q[k]);
      // The largest ratio at a node wins, and among equals the later face: with 3, 5, 5 the
      // direction of the third face stays.
      if (f >= t[3]) {
        std::copy(u, u + 3, t);
        t[3] = f;
      }
      // The normals have unit length, so large and small faces weigh the same in the sum.
      if (mmet)
        for (int j = 0; j < 3; ++j)
          trv2[4 * static_cast<std::size_t>(q[k]) + j] += m[j];
    }
  }
  if (mmet)
    for (INT_ i = 1; i <= nnode; ++i) {
      double *t = trv2 + 4 * static_cast<std::size_t>(i);
      const double l = nrm(t);
      // A node that gathered nothing, or whose normals cancel, gets the y direction, which is at
      // right angles to the neutral x direction of trv1.
      if (l > 0.0) {
        for (int j = 0; j < 3; ++j)
          t[j] /= l;
      } else {
        t[0] = 0.0;
        t[1] = 1.0;
        t[2] = 0.0;
      }
    }
  // Below the threshold the transformation is switched off as a whole: with artrmin = 5, a largest
  // ratio of 4 ends here and 5 does not. Metrics return to isotropic, while in vector mode only
  // the ratio goes back to 1 and the direction is left.
  if (fmax < artrmin) {
    if (*mmetb) {
      *mmetb = 0;
      for (INT_ i = 1; i <= nnode; ++i) {
        double *mt = met + 6 * static_cast<std::size_t>(i);
        const double d = dfmax[i] > 0.0 ? 1.0 / (dfmax[i] * dfmax[i]) : 1.0;
        mt[0] = mt[3] = mt[5] = d;
        mt[1] = mt[2] = mt[4] = 0.0;
      }
    } else {
      *mtrb = 0;
      for (INT_ i = 1; i <= nnode; ++i)
        trv1[4 * static_cast<std::size_t>(i) + 3] = 1.0;
    }
  }
  // The normal ratio is the node's length over its dsn, held between 1 and trmmax. With dfmax 0.2,
  // cbltrm 1 and dsn 0.001 it is 200, cut to 50 if trmmax is 50. Nodes without a positive dsn keep
  // 1.
  if (dsn && mmet)
    for (INT_ i = 1; i <= nnode; ++i)
      if (dsn[i] > 0.0)
        trv2[4 * static_cast<std::size_t>(i) + 3] =
            std::min(std::max(dfmax[i] * cbltrm / dsn[i], 1.0), trmmax);
  if (mmsg == 2)
    ug_message((*mmetb || *mtrb) ? ug_sprintf("Bnd Transformation : Max Aspect-Ratio  =%10g", fmax)
                                 : std::string("Bnd Transformation : Turned OFF"));
  // Has to come last, since it needs the final ratios of both vectors. A cleared flag leaves the
  // isotropic metrics as they are.
  if (*mmetb)
    for (INT_ i = 1; i <= nnode; ++i)
      dftr3_met_trv2met(1, mmet, trv1 + 4 * static_cast<std::size_t>(i),
                        trv2 + 4 * static_cast<std::size_t>(i), met + 6 * static_cast<std::size_t>(i),
                        dfmax[i]);
  return 0;
}

// Appends at most one source per boundary-layer face behind the *nsrc existing ones, holding
// either a metric or the separate normal and pair vectors. The three flags are inputs and results:
// they are cleared when their direction was used by no source.
int dftr3_trsrcb(INT_ *mmetsrc, INT_ *mnrm, INT_ *mpair, INT_ nbface, INT_ *nsrc, const INT_ *ibcibf,
                 const INT_ *ibfibf, const INT_ *iqibf, double cpair, double cnrm, double cds, double smax,
                 const INT_ *inibf, const double *dsn, const double *xyz, double **src_ds, double **src_xyz,
                 double **src_met, double **src_trv1, double **src_trv2)
{
  if (!*mmetsrc && !*mnrm && !*mpair)
    return 0;
  INT_ taking = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    taking += ru3_gbc_is_bl_gen(ibcibf[f]) ? 1 : 0;
  // An upper bound, as faces without a ratio add nothing; the extra row is for the unused entry 0.
  // The main loop must select faces by the same test as this count, or it could run past the
  // arrays.
  const std::int64_t rows = static_cast<std::int64_t>(*nsrc) + taking + 1;
  INT_ error = 0;
  auto grow = [&](double **array, std::int64_t width) {
    // The caller's pointer is replaced only by a non-null result, and *nsrc is not changed until
    // the main loop is done.
    double *grown = ug_realloc_array<double>(&error, *array, ug_entries(rows, width));
    if (grown)
      *array = grown;
  };
  grow(src_ds, 1);
  if (!error)
    grow(src_xyz, 3);
  if (!error && *mmetsrc)
    grow(src_met, 6);
  if (!error && *mnrm)
    grow(src_trv1, 4);
  if (!error && *mpair)
    grow(src_trv2, 4);
  if (error)
    return ug_error(102300, "unable to allocate required memory");
  INT_ n = *nsrc, nv = 0, nz = 0;
  for (INT_ face = 1; face <= nbface; ++face) {
    if (!ru3_gbc_is_bl_gen(ibcibf[face]))
      continue;
    const INT_ *v = inibf + 3 * static_cast<std::size_t>(face);
    double ab[3], ac[3], bc[3], nn[3];
    sub(xyz, v[1], v[0], ab);
    sub(xyz, v[2], v[0], ac);
    sub(xyz, v[2], v[1], bc);
    // Length of ab x ac, twice the area of the tria; dividing nn by it gives the unit normal.
    const double area = std::sqrt(dftr3_loc_cros_nrm(ab, ac, nn));
    if (area == 0.0) // a face of zero area takes no part
      continue;
    const double U = nrm(ab) + nrm(ac) + nrm(bc);
    double nvec[4] = {1, 0, 0, 1}, pvec[4] = {1, 0, 0, 1};
    double V = 1.0, Z = 1.0;
    if (*mnrm) {
      // Mean edge length times cnrm over mean dsn; the two divisions by 3 cancel. Edges of 1 with
      // cnrm 1 and dsn 0.01 at each node give 100, before the cap smax.
      V = std::min(U * cnrm / (dsn[v[0]] + dsn[v[1]] + dsn[v[2]]), smax);
      if (V > 1.0) {
        nvec[0] = nn[0] / area;
        nvec[1] = nn[1] / area;
        nvec[2] = nn[2] / area;
        nvec[3] = V;
      } else {
        V = 1.0;
      }
    }
    // Unlike in dftr3_trb, both trias of a quad pair pass here, so each can place a source at its
    // own centroid.
    if (*mpair && iqibf) {
      INT_ pair = 0, q[4], skip[4];
      double u[3], f = 0.0;
      dftr3_trbf(face, &pair, &q[0], &q[1], &q[2], &q[3], &skip[0], &skip[1], cpair, &skip[2], &skip[3],
                 ibfibf, inibf, iqibf, nullptr, nullptr, nullptr, &u[0], &u[1], &u[2], &f, xyz);
      // f is max(|L| cpair / |u.S|, 1): above 1 exactly where the ratio is.
      if (pair != 0 && f > 1.0) {
        // The cap can pull the ratio down to 1 or below, hence the second test.
        Z = std::min(f, smax);
        if (Z > 1.0) {
          std::copy(u, u + 3, pvec);
          pvec[3] = Z;
        } else {
          Z = 1.0;
        }
      }
    }
    if (!(V > 1.0 || Z > 1.0))
      continue;
    ++n;
    nv += V > 1.0 ? 1 : 0;
    nz += Z > 1.0 ? 1 : 0;
    // cds times the mean edge length: edges 3, 4, 5 with cds = 1 give a spacing of 4.
    const double ds = cds / 3.0 * U;
    (*src_ds)[n] = ds;
    for (int k = 0; k < 3; ++k)
      (*src_xyz)[3 * static_cast<std::size_t>(n) + k] =
          (xyz[3 * static_cast<std::size_t>(v[0]) + k] + xyz[3 * static_cast<std::size_t>(v[1]) + k] +
           xyz[3 * static_cast<std::size_t>(v[2]) + k]) /
          3.0;
    if (*mmetsrc) {
      // A part that is off goes in as unused, so that the other direction is
      // completed orthogonally rather than giving a degenerate metric.
      double *met = *src_met + 6 * static_cast<std::size_t>(n);
      double scratch[4] = {1, 0, 0, 1};
      if (V > 1.0 && Z > 1.0)
        dftr3_met_trv2met(1, 1, nvec, pvec, met, ds);
      else if (V > 1.0)
        dftr3_met_trv2met(1, 0, nvec, scratch, met, ds);
      else
        dftr3_met_trv2met(1, 0, pvec, scratch, met, ds);
    } else {
      // A direction that was asked for but not used by this face is stored with ratio 1, so row n
      // of each array belongs to the same source.
      if (*mnrm)
        std::copy(nvec, nvec + 4, *src_trv1 + 4 * static_cast<std::size_t>(n));
      if (*mpair)
        std::copy(pvec, pvec + 4, *src_trv2 + 4 * static_cast<std::size_t>(n));
    }
  }
  *nsrc = n;
  // Also clears *mpair when iqibf is null, since no pair can then be found.
  if (nv == 0)
    *mnrm = 0;
  if (nz == 0)
    *mpair = 0;
  if (*mmetsrc) {
    if (nv == 0 && nz == 0)
      *mmetsrc = 0;
    else
      return 0;
  }
  // With neither direction left the count is set to 0, whatever it was on entry.
  if (!*mnrm && !*mpair)
    *nsrc = 0;
  return 0;
}
