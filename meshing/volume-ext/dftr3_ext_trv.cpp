// Transformation vectors and metrics: conversions, the mapping of difference
// vectors and the start values of a grid's nodes.
#include "dftr3_ext.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double Neutral[4] = {1.0, 0.0, 0.0, 1.0};

void set_trv(double *t, double x, double y, double z, double s)
{
  t[0] = x;
  t[1] = y;
  t[2] = z;
  t[3] = s;
}

// Isotropic metric 1/ds^2, the identity for ds <= 0 (or ds 0 for a spacing
// array entry).
void isotropic(double *met, double ds)
{
  const double d = ds > 0.0 ? 1.0 / (ds * ds) : 1.0;
  met[0] = d;
  met[1] = met[2] = 0.0;
  met[3] = d;
  met[4] = 0.0;
  met[5] = d;
}

} // namespace

// Takes the largest spacing as ds and describes the other two axes by how many times finer they
// are. Eigenvalues 1, 4, 16 mean spacings 1, 0.5, 0.25, so ds = 1, trv1 is the third axis with
// stretch 4 and trv2 the second with stretch 2. The eigenvalues must be positive; equal ones give
// stretches of 1.
int dftr3_met_met2trv(const double met[6], double *ds, double trv1[4], double trv2[4])
{
  double eig[3], P[9];
  if (const int status = dftr3_met_eigen(met, eig, P); status != 0)
    return status;
  const double h1 = 1.0 / std::sqrt(eig[0]), h2 = 1.0 / std::sqrt(eig[1]), h3 = 1.0 / std::sqrt(eig[2]);
  const double *e1 = P, *e2 = P + 3, *e3 = P + 6;
  auto put = [](double *t, const double *e, double s) { set_trv(t, e[0], e[1], e[2], s); };
  if (h1 > h2 && h1 > h3) {
    *ds = h1;
    if (h3 > h2) {
      put(trv1, e2, h1 / h2);
      put(trv2, e3, h1 / h3);
    } else {
      put(trv1, e3, h1 / h3);
      put(trv2, e2, h1 / h2);
    }
  } else if (h1 <= h2 && h2 > h3) {
    *ds = h2;
    if (h3 > h1) {
      put(trv1, e1, h2 / h1);
      put(trv2, e3, h2 / h3);
    } else {
      put(trv1, e3, h2 / h3);
      put(trv2, e1, h2 / h1);
    }
  } else {
    *ds = h3;
    put(trv1, e1, h3 / h1);
    put(trv2, e2, h3 / h2);
  }
  return 0;
}

// Builds the metric whose eigenvectors are the two vectors and their cross product. Without a
// second vector it makes one and writes it into the caller's trv2, so that array must be writable.
// Without a usable first vector the result is isotropic; otherwise ds must be positive, as it is a
// divisor.
void dftr3_met_trv2met(INT_ use1, INT_ use2, double trv1[4], double trv2[4], double met[6], double ds)
{
  const double *d1 = trv1;
  bool degenerate = false;
  if (!use2) {
    // k is the component of largest size, so it is 0 only for a zero vector and the division by r
    // below is sound.
    int k = std::fabs(d1[0]) > std::fabs(d1[1]) ? 0 : 1;
    if (!(std::fabs(d1[k]) > std::fabs(d1[2])))
      k = 2;
    if (d1[k] == 0.0) {
      degenerate = true;
    } else {
      const int ka = (k + 1) % 3, kb = (k + 2) % 3;
      const int j = std::fabs(d1[ka]) > std::fabs(d1[kb]) ? ka : kb;
      const int o = j == ka ? kb : ka;
      const double r = std::sqrt(d1[k] * d1[k] + d1[j] * d1[j]);
      // Swapping the two largest components and negating one makes the dot product vanish: (0.6,
      // 0, 0.8) gives (0.8, 0, -0.6).
      trv2[k] = -d1[j] / r;
      trv2[j] = d1[k] / r;
      trv2[o] = 0.0;
      trv2[3] = 1.0;
    }
  }
  if (!use1 || degenerate) {
    isotropic(met, ds);
    return;
  }
  const double *d2 = trv2;
  double P[9];
  dftr3_loc_cros(d1, d2, P);
  std::copy(d1, d1 + 3, P + 3);
  std::copy(d2, d2 + 3, P + 6);
  // The axis without a vector gets the spacing ds, the others ds divided by their stretch, and
  // each eigenvalue is one over the spacing squared.
  const double eig[3] = {1.0 / (ds * ds), (trv1[3] / ds) * (trv1[3] / ds), (trv2[3] / ds) * (trv2[3] / ds)};
  dftr3_met_getmet(eig, P, met);
}

// Changes the difference vector in place. Vectors take precedence over the metric, and a ready map
// over deriving one from met.
int dftr3_tr_dx(INT_ mmet, INT_ use1, INT_ use2, const double met[6], const double *map, const double trv1[4],
                const double trv2[4], double *dx, double *dy, double *dz)
{
  if (use1 || use2) {
    for (int v = 0; v < 2; ++v) {
      const double *t = v == 0 ? trv1 : trv2;
      if (!(v == 0 ? use1 : use2) || !(t[3] > 1.0))
        continue;
      // Stretches just the part along t by t[3] and leaves the rest alone: t = (1,0,0) with
      // stretch 3 takes (2,1,0) to (6,1,0). The second vector acts on the result of the first,
      // which makes no difference if they are perpendicular.
      const double a = (t[3] - 1.0) * (t[0] * *dx + t[1] * *dy + t[2] * *dz);
      *dx += a * t[0];
      *dy += a * t[1];
      *dz += a * t[2];
    }
    return 0;
  }
  if (!mmet)
    return 0;
  const double v[3] = {*dx, *dy, *dz};
  if (map) {
    double w[3];
    dftr3_met_matvec(map, v, w);
    *dx = w[0];
    *dy = w[1];
    *dz = w[2];
    return 0;
  }
  return dftr3_met_crd_map(met, dx, dy, dz, v[0], v[1], v[2]);
}

// Gives each node an isotropic start. The two vectors are perpendicular, z and x, and their
// stretch of 1 leaves lengths unchanged.
void dftr3_tr_inl(INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, const double *df, double *met, double *trv1,
                  double *trv2)
{
  for (INT_ i = 1; i <= nnode; ++i) {
    if (mmet)
      isotropic(met + 6 * static_cast<std::size_t>(i), df[i]); // df 0: the identity
    if (use1)
      set_trv(trv1 + 4 * static_cast<std::size_t>(i), 0.0, 0.0, 1.0, 1.0);
    if (use2)
      std::copy(Neutral, Neutral + 4, trv2 + 4 * static_cast<std::size_t>(i));
  }
}

// Starts the vectors from the boundary faces: the first one in use becomes the node's surface
// normal. The metric is set only when no vector is in use.
void dftr3_trb2(INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, INT_ nbface, const INT_ *inibf, const double *df,
                double *met, double *trv1, double *trv2, const double *xyz)
{
  // Sums unit normals, so each face of a node counts the same whatever its area. The stretch slot
  // serves as a mark meanwhile: 0 for a node on no face, 1 once a face has touched it.
  auto normals_into = [&](double *trv) {
    std::fill(trv + 4, trv + 4 * (static_cast<std::size_t>(nnode) + 1), 0.0);
    for (INT_ f = 1; f <= nbface; ++f) {
      const INT_ *v = inibf + 3 * f;
      const double *P = xyz + 3 * v[0], *Q = xyz + 3 * v[1], *R = xyz + 3 * v[2];
      const double a[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
      const double b[3] = {R[0] - P[0], R[1] - P[1], R[2] - P[2]};
      double n[3];
      const double len = std::sqrt(dftr3_loc_cros_nrm(a, b, n));
      for (int k = 0; k < 3; ++k) {
        double *t = trv + 4 * static_cast<std::size_t>(v[k]);
        if (len > 0.0) // a face of zero area has no normal to give
          for (int j = 0; j < 3; ++j)
            t[j] += n[j] / len;
        t[3] = 1.0;
      }
    }
    for (INT_ i = 1; i <= nnode; ++i) {
      double *t = trv + 4 * static_cast<std::size_t>(i);
      const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
      if (t[3] == 0.0 || len == 0.0) { // on no face, or its normals cancel
        std::copy(Neutral, Neutral + 4, t);
        continue;
      }
      for (int j = 0; j < 3; ++j)
        t[j] /= len;
    }
  };
  if (use1) {
    normals_into(trv1);
    if (!use2)
      return;
    // The second vector is made perpendicular to the normal. For a dominant x, (y-z, -x, x) has
    // the dot product xy - xz - xy + xz = 0, and the other cases work alike.
    for (INT_ i = 1; i <= nnode; ++i) {
      const double *t = trv1 + 4 * static_cast<std::size_t>(i);
      const double x = t[0], y = t[1], z = t[2];
      double o[3];
      if (std::fabs(x) >= std::fabs(y) && std::fabs(x) >= std::fabs(z)) {
        o[0] = y - z;
        o[1] = -x;
        o[2] = x;
      } else if (std::fabs(y) >= std::fabs(x) && std::fabs(y) >= std::fabs(z)) {
        o[0] = y;
        o[1] = z - x;
        o[2] = -y;
      } else {
        o[0] = -z;
        o[1] = z;
        o[2] = x - y;
      }
      // Cannot be 0, because the largest component of a unit vector appears twice in o.
      const double len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
      set_trv(trv2 + 4 * static_cast<std::size_t>(i), o[0] / len, o[1] / len, o[2] / len, 1.0);
    }
  } else if (use2) {
    normals_into(trv2);
  } else if (mmet) {
    for (INT_ i = 1; i <= nnode; ++i)
      isotropic(met + 6 * static_cast<std::size_t>(i), df[i]);
  }
}

// Spreads values from nodes that have one to those that do not, element by element. On return have
// tells which nodes hold a value; nodes that no valued node can reach keep 0 there and their data
// unchanged.
int dftr3_tr0f(INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, const INT_ *ielin, const INT_ *iniel,
               const INT_ *ielin_start, INT_ *have, double *met, double *trv1, double *trv2)
{
  if ((!mmet && !use1 && !use2) || nnode < 1)
    return 0;
  INT_ valued = 0;
  for (INT_ i = 1; i <= nnode; ++i) {
    // A zero stretch or a zero first metric entry marks a node without a value, and an array that
    // is not given does not count against it.
    const bool t_ok = !trv1 || trv1[4 * static_cast<std::size_t>(i) + 3] != 0.0;
    const bool m_ok = !met || met[6 * static_cast<std::size_t>(i)] != 0.0;
    have[i] = t_ok && m_ok ? 1 : 0;
    valued += have[i];
  }
  if (!trv1 && !met)
    return 0;
  if (valued == 0 || valued == nnode)
    return 0;
  const double zero[4] = {0.0, 0.0, 0.0, 0.0};
  auto at = [](const double *a, INT_ n, int width) {
    return a ? a + width * static_cast<std::size_t>(n) : nullptr;
  };
  // Each further sweep needs at least one node filled before it, so nnode sweeps are enough.
  for (INT_ sweep = 1; sweep <= nnode; ++sweep) {
    INT_ waiting = 0, filled = 0;
    for (INT_ i = 1; i <= nnode; ++i) {
      if (have[i])
        continue;
      // Counts element corners, not distinct nodes, so a neighbour shared by several elements
      // weighs more. The weights 1/count then add up to 1.
      INT_ count = 0;
      for (INT_ p = ielin_start[i]; p < ielin_start[i + 1]; ++p)
        for (int k = 0; k < 4; ++k)
          count += have[iniel[4 * ielin[p] + k]] ? 1 : 0;
      if (count == 0) {
        ++waiting;
        continue;
      }
      const double w = 1.0 / count;
      auto each_slot = [&](auto &&fn) -> int {
        for (INT_ p = ielin_start[i]; p < ielin_start[i + 1]; ++p)
          for (int k = 0; k < 4; ++k) {
            const INT_ n = iniel[4 * ielin[p] + k];
            if (have[n])
              if (const int status = fn(n); status != 0)
                return status;
          }
        return 0;
      };
      // The vectors take two passes: the first finds the most stretched neighbour vector, the
      // second averages all of them with their signs turned towards it.
      double r1[4] = {0, 0, 0, 0}, r2[4] = {0, 0, 0, 0};
      if (use1 || use2) {
        if (const int status = each_slot([&](INT_ n) {
              return dftr3_tr_eval_mm(0, use1, use2, nullptr, nullptr, use1 ? at(trv1, n, 4) : zero,
                                      use2 ? at(trv2, n, 4) : zero, w);
            });
            status != 0)
          return status;
        double t1[4], t2[4];
        if (const int status = dftr3_tr_get_eval_mm(0, use1, use2, nullptr, nullptr, nullptr, t1, t2);
            status != 0)
          return status;
        if (use1)
          std::copy(t1, t1 + 3, r1);
        if (use2)
          std::copy(t2, t2 + 3, r2);
      }
      if (const int status = each_slot([&](INT_ n) {
            return dftr3_tr_eval_i(mmet, use1, use2, nullptr, at(met, n, 6), use1 ? at(trv1, n, 4) : zero,
                                   use2 ? at(trv2, n, 4) : zero, r1[0], r1[1], r1[2], r2[0], r2[1], r2[2], w);
          });
          status != 0)
        return status;
      auto out = [](double *a, INT_ n, int width) {
        return a ? a + width * static_cast<std::size_t>(n) : nullptr;
      };
      if (const int status = dftr3_tr_get_eval_i(mmet, use1, use2, out(met, i, 6), nullptr, nullptr, nullptr,
                                                 out(trv1, i, 4), out(trv2, i, 4));
          status != 0)
        return status;
      // Takes effect at once, so nodes with higher numbers can already draw on this one in the
      // same sweep.
      have[i] = 1;
      ++filled;
    }
    if (waiting == 0 || filled == 0) // done, or nothing valued is reachable any more
      break;
  }
  return 0;
}
