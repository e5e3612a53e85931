// Node data of the discrete surface: node-to-face lists, surface codes, face
// normals and angles, the weighted normal analysis that classifies nodes,
// and principal curvatures.
//
// Classification. The rows sqrt(w_i) n_i of a node's face normals, weighted
// by the face angles at the node, are decomposed A = U S V^T. On a smooth
// surface the normals are nearly parallel: one large singular value, r1 the
// normal. On a crease they span a plane: s2 grows with the crease angle
// (s2 / s1 = tan(theta / 2) for two equal halves at dihedral deviation
// theta), and r3 runs along the crease. At a corner all three are large, or
// the angle defect is.
//
// Curvatures follow the discrete operators of Meyer, Desbrun, Schroeder and
// Barr ("Discrete differential-geometry operators for triangulated
// 2-manifolds", 2002): the cotangent Laplacian over the mixed (Voronoi or
// barycentric) area for the mean curvature, the angle defect for the
// Gaussian curvature.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dcurv.h"
#include "dgeom.h"
#include "ru3.h"

namespace
{

// Node data of the discrete input, built on first request and kept until
// dcurv_discrete_curv_cleanup. Null pointers mean "not built".
struct DCurv_Node_State {
  // Set together with the lists by dcurv_get_ibfin; dcurv_get_primary_k relies on it for the
  // length of its copy.
  INT_ nnode = 0;            // node count of the node-to-face lists
  INT_ *ibfin = nullptr;     // node-to-face lists
  // The list of the last node ends at libfin[nnode + 1], which is why there are nnode + 2 entries.
  // This pointer also tells whether both list arrays are built.
  INT_ *libfin = nullptr;    // list starts, nnode + 2
  INT_ *mbn = nullptr;       // node surface codes
  double *bfv = nullptr;     // unit face normals
  // Built in one go with lsedge; only this pointer is tested.
  double *angle = nullptr;   // face angles
  double *lsedge = nullptr;  // squared opposite edge lengths
  // Built in one go with primary_d, e1 and e2, so these four must be replaced or freed together.
  INT_ *primary_k = nullptr; // node classes
  // Unit vectors, or zero where no direction could be formed, as at a node on no face.
  double *primary_d = nullptr;
  double *e1 = nullptr;
  double *e2 = nullptr;
  // Built in one go with c4, after the values at creases and corners have been replaced.
  double *c0 = nullptr;
  double *c4 = nullptr;
};
DCurv_Node_State st;

constexpr double Pi = 3.14159265358979323846;

// The sign is ignored, so a code and its negative give the same answer.
bool transparent_code(INT_ code)
{
  const INT_ a = code < 0 ? -code : code;
  return a == 3 || a == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

int alloc_error(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

// Dividing by the larger magnitude keeps the squares from overflowing or underflowing: for 3 and 4
// it computes 4 * sqrt(1 + 0.5625) = 5. Two zeros are caught before they would give 0 / 0.
double hypot2(double a, double b)
{
  const double aa = std::fabs(a), bb = std::fabs(b);
  if (aa > bb)
    return aa * std::sqrt(1.0 + (bb / aa) * (bb / aa));
  return bb == 0.0 ? 0.0 : bb * std::sqrt(1.0 + (aa / bb) * (aa / bb));
}

// Golub-Reinsch singular value decomposition of the rows x 3 matrix a
// (row-major, rows >= 3), overwritten by U; w receives the singular values
// and v (3 x 3, row-major) the right factor. Householder reduction to
// bidiagonal form, accumulation of both transformations, then implicitly
// shifted QR sweeps on the bidiagonal form, at most 30 per singular value
// (without convergence the current values are kept).
void svd3(double *a, int rows, double *w, double *v, double *rv1)
{
  constexpr int n = 3;
  auto A = [a](int i, int j) -> double & { return a[3 * i + j]; };
  auto V = [v](int i, int j) -> double & { return v[3 * i + j]; };
  double g = 0.0, scale = 0.0, anorm = 0.0;
  int l = 0;
  // Each pass clears column i below the diagonal, then row i to the right of the superdiagonal.
  // The diagonal ends up in w and the superdiagonal in rv1, shifted by one so that rv1[i] couples
  // w[i - 1] and w[i]; rv1[0] is therefore zero.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    rv1[i] = scale * g;
    g = scale = 0.0;
    double s = 0.0;
    for (int k = i; k < rows; ++k)
      scale += std::fabs(A(k, i));
    if (scale != 0.0) {
      for (int k = i; k < rows; ++k) {
        A(k, i) /= scale;
        s += A(k, i) * A(k, i);
      }
      const double f = A(i, i);
      // Taking g with the sign opposite to f makes f - g add two magnitudes, so no digits cancel
      // in the reflection vector.
      g = -std::copysign(std::sqrt(s), f);
      const double h = f * g - s;
      A(i, i) = f - g;
      for (int j = l; j < n; ++j) {
        double t = 0.0;
        for (int k = i; k < rows; ++k)
          t += A(k, i) * A(k, j);
        const double ff = t / h;
        for (int k = i; k < rows; ++k)
          A(k, j) += ff * A(k, i);
      }
      for (int k = i; k < rows; ++k)
        A(k, i) *= scale;
    }
    w[i] = scale * g;
    g = scale = 0.0;
    s = 0.0;
    if (i != n - 1) {
      for (int k = l; k < n; ++k)
        scale += std::fabs(A(i, k));
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          A(i, k) /= scale;
          s += A(i, k) * A(i, k);
        }
        const double f = A(i, l);
        g = -std::copysign(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, l) = f - g;
        // Entries of rv1 from l on serve as scratch here; the next pass of the outer loop
        // overwrites rv1[l] with the real superdiagonal value.
        for (int k = l; k < n; ++k)
          rv1[k] = A(i, k) / h;
        for (int j = l; j < rows; ++j) {
          double t = 0.0;
          for (int k = l; k < n; ++k)
            t += A(j, k) * A(i, k);
          for (int k = l; k < n; ++k)
            A(j, k) += t * rv1[k];
        }
        for (int k = l; k < n; ++k)
          A(i, k) *= scale;
      }
    }
    // This is the yardstick for the sweeps below: an entry counts as zero once adding it to anorm
    // no longer changes anorm.
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }
  // The right factor is built from the last reflection back to the first, so each one only touches
  // the block already filled. A zero g means that no reflection was made for that row.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Two divisions in a row, rather than one by the product, avoid an underflow of that
        // product.
        for (int j = l; j < n; ++j)
          V(j, i) = (A(i, j) / A(i, l)) / g;
        for (int j = l; j < n; ++j) {
          double t = 0.0;
          for (int k = l; k < n; ++k)
            t += A(i, k) * V(k, j);
          for (int k = l; k < n; ++k)
            V(k, j) += t * V(k, i);
        }
      }
      for (int j = l; j < n; ++j)
        V(i, j) = V(j, i) = 0.0;
    }
    V(i, i) = 1.0;
    g = rv1[i];
    l = i;
  }
  // The left factor replaces the reflection vectors in a itself, again from last to first, because
  // a column's vector is needed until its own turn. A zero diagonal value leaves a unit column at
  // this step.
  for (int i = n - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j)
      A(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) {
        double t = 0.0;
        for (int k = l; k < rows; ++k)
          t += A(k, i) * A(k, j);
        const double f = (t / A(i, i)) * g;
        for (int k = i; k < rows; ++k)
          A(k, j) += f * A(k, i);
      }
      for (int j = i; j < rows; ++j)
        A(j, i) *= g;
    } else {
      for (int j = i; j < rows; ++j)
        A(j, i) = 0.0;
    }
    A(i, i) += 1.0;
  }
  // Singular values are settled from the last to the first. Each sweep looks for the start l of
  // the trailing block that is still coupled to k.
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 1; its <= 30; ++its) {
      bool split = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        // Since rv1[0] is zero, the search on finite input stops here at l = 0 at the latest,
        // before w[nm] could be read at index -1.
        if (std::fabs(rv1[l]) + anorm == anorm) {
          split = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm)
          break;
      }
      if (split) {
        // The search stopped on a negligible w[nm], so the coupling rv1[l] is rotated away. Only
        // rows are combined, hence only columns nm and i of U change and V stays as it is.
        double c = 0.0, s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) + anorm == anorm)
            break;
          g = w[i];
          double h = hypot2(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 0; j < rows; ++j) {
            const double y = A(j, nm), z = A(j, i);
            A(j, nm) = y * c + z * s;
            A(j, i) = z * c - y * s;
          }
        }
      }
      double z = w[k];
      // A block of size one has converged. Its value is made non-negative, and the column of V
      // changes sign with it so that the product of the factors stays the same.
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 0; j < n; ++j)
            V(j, k) = -V(j, k);
        }
        break;
      }
      if (its == 30)
        break;
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = rv1[nm];
      double h = rv1[k];
      // The shift comes from the bottom 2 x 2 part of the block and speeds up the decay of rv1[k].
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = hypot2(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + std::copysign(g, f))) - h)) / x;
      double c = 1.0, s = 1.0;
      // Each step applies one rotation from the right, collected in V, and one from the left,
      // collected in U, which push the unwanted entry down the block until it drops off the end.
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = hypot2(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < n; ++jj) {
          const double vx = V(jj, j), vz = V(jj, i);
          V(jj, j) = vx * c + vz * s;
          V(jj, i) = vz * c - vx * s;
        }
        z = hypot2(f, h);
        w[j] = z;
        // When z is zero any rotation will do, so c and s keep their values and the division is
        // skipped.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 0; jj < rows; ++jj) {
          const double ay = A(jj, j), az = A(jj, i);
          A(jj, j) = ay * c + az * s;
          A(jj, i) = az * c - ay * s;
        }
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
}

// The weighted normal analysis on caller-provided work space (a: 3 max(m, 3)
// doubles, overwritten by U).
void eigen_analysis(const double *normals, const double *weights, INT_ m, double *a, double *r, double *s)
{
  // svd3 needs at least three rows. Padding with zero rows changes neither the singular values nor
  // the right factor: one normal of weight w gives sqrt(w), 0, 0.
  const int rows = std::max<int>(m, 3);
  // With square roots of the weights in the rows, the squared singular values are the eigenvalues
  // of the sum of w_i n_i n_i^T, so each normal counts in proportion to its weight.
  for (int i = 0; i < rows; ++i)
    for (int k = 0; k < 3; ++k)
      a[3 * i + k] = i < m ? std::sqrt(weights[i]) * normals[3 * i + k] : 0.0;
  double w[3], v[9], rv1[3];
  svd3(a, rows, w, v, rv1);
  // Decreasing order by straight insertion; a value moves only past
  // strictly smaller ones, taking its columns of U and V along.
  int order[3] = {0, 1, 2};
  // For w = 0.2, 1.5, 0.7 the order goes from 0, 1, 2 to 1, 0, 2 and then to 1, 2, 0, which gives
  // s = 1.5, 0.7, 0.2.
  for (int j = 1; j < 3; ++j) {
    const int o = order[j];
    int i = j - 1;
    while (i >= 0 && w[order[i]] < w[o]) {
      order[i + 1] = order[i];
      --i;
    }
    order[i + 1] = o;
  }
  // The sign of a singular vector is arbitrary, so a majority rule fixes it: the m entries of the
  // U column and the three of the V column are counted, without the padding rows. For m = 4 the
  // limit is 3, and a column with four or more negative entries is flipped.
  const INT_ limit = (m + 3) / 2;
  for (int k = 0; k < 3; ++k) {
    const int c = order[k];
    INT_ negative = 0;
    for (INT_ i = 0; i < m; ++i)
      negative += a[3 * i + c] < 0.0 ? 1 : 0;
    for (int i = 0; i < 3; ++i)
      negative += v[3 * i + c] < 0.0 ? 1 : 0;
    const double sign = negative > limit ? -1.0 : 1.0;
    s[k] = w[c];
    for (int i = 0; i < 3; ++i)
      r[3 * k + i] = sign * v[3 * i + c];
  }
  double sum[3] = {0.0, 0.0, 0.0};
  for (INT_ i = 0; i < m; ++i)
    for (int k = 0; k < 3; ++k)
      sum[k] += weights[i] * normals[3 * i + k];
  // The majority rule does not look at the surface side, so r1 is checked against the weighted
  // normal sum. All three vectors turn together, which means r2 and r3 change sign as well.
  if (sum[0] * r[0] + sum[1] * r[1] + sum[2] * r[2] < 0.0)
    for (int k = 0; k < 9; ++k)
      r[k] = -r[k];
}

} // namespace

int dcurv_eigen_analysis(const double *normals, const double *weights, INT_ m, double *r, double *s)
{
  INT_ err = 0;
  // This must follow the padding in eigen_analysis, which writes at least three rows even for m
  // below 3.
  const std::size_t rows = static_cast<std::size_t>(std::max<INT_>(m, 3));
  ug_unique_ptr<double> a(
      static_cast<double *>(ug_malloc(&err, 3 * rows * sizeof(double) + 9 * sizeof(double))));
  if (err)
    return alloc_error(103012);
  eigen_analysis(normals, weights, m, a.get(), r, s);
  return 0;
}

int dcurv_eigen_classify(const double *normals, const double *weights, INT_ m, const double *r1,
                         const double *s, double edge_angle, double corner_angle)
{
  // Summed over the face angles, d is the excess over a full turn, which only makes sense if the
  // weights are angles in radians. At a cube corner three right angles give d = -Pi / 2, beyond
  // the limit of Pi / 4, so the class is 3 whatever the singular values are.
  double d = -2.0 * Pi;
  for (INT_ i = 0; i < m; ++i)
    d += weights[i];
  if (std::fabs(d) > 0.7853981633974483)
    return 3;
  const double to_rad = Pi / 180.0;
  // The corner tests come first because a corner would pass the crease tests too. For 45 degrees
  // the factor is tan(22.5 deg) * sqrt(2), about 0.586, so s3 must reach that share of s1.
  if (s[2] >= std::tan(0.5 * corner_angle * to_rad) * std::sqrt(2.0) * s[0])
    return 3;
  // A face turned 90 degrees or more away from r1 makes the node a crease, even where the ratio of
  // the singular values stays below the limit.
  for (INT_ i = 0; i < m; ++i)
    if (normals[3 * i] * r1[0] + normals[3 * i + 1] * r1[1] + normals[3 * i + 2] * r1[2] <= 0.0)
      return 2;
  // With an edge angle of 30 degrees the limit is tan(15 deg), about 0.268. Two equal halves at a
  // deviation of 40 degrees give 0.364 and class 2; at 20 degrees they give 0.176 and class 1.
  return s[1] >= std::tan(0.5 * edge_angle * to_rad) * s[0] ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Per-face and per-node arrays
// ---------------------------------------------------------------------------

int dcurv_get_ibfin(INT_ **ibfin, INT_ **libfin)
{
  if (!st.libfin) {
    INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
    double *x;
    if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
      return status;
    INT_ err = 0;
    INT_ *index = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 2);
    if (err)
      return alloc_error(103026);
    // ru3_ibfin receives the list pointer by address, starting from null, so after a failure
    // whatever it left there is freed here along with the index.
    INT_ max_length = 0, length = 0;
    INT_ *list = nullptr;
    if (int status = ru3_ibfin(nbface, &max_length, nnode, &length, inibf, &list, index)) {
      ug_free(index);
      ug_free(list);
      return status;
    }
    // The state is filled only after everything has succeeded; a failed build leaves it marked as
    // not built and a later call tries again.
    st.nnode = nnode;
    st.libfin = index;
    st.ibfin = list;
  }
  *ibfin = st.ibfin;
  *libfin = st.libfin;
  return 0;
}

int dcurv_get_mbn(INT_ **mbn)
{
  if (!st.mbn) {
    INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
    double *x;
    if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
      return status;
    INT_ *ibfin, *libfin;
    if (int status = dcurv_get_ibfin(&ibfin, &libfin))
      return status;
    INT_ err = 0;
    INT_ *code = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(nnode) + 1);
    if (err)
      return alloc_error(103014);
    code[0] = 0;
    for (INT_ i = 1; i <= nnode; ++i) {
      const INT_ first = libfin[i], last = libfin[i + 1];
      if (first >= last) {
        code[i] = 0; // a node on no face
        continue;
      }
      // Two ids meet exactly when every face carries either the smallest or the largest id. Ids 1,
      // 1, 3 give -2, while 1, 2, 3 give -3 because 2 is neither of them.
      INT_ lo = idibf[ibfin[first]], hi = lo;
      for (INT_ m = first + 1; m < last; ++m) {
        lo = std::min(lo, idibf[ibfin[m]]);
        hi = std::max(hi, idibf[ibfin[m]]);
      }
      // A node inside one definition keeps that id; the test for transparent faces below is not
      // reached for it.
      if (lo == hi) {
        code[i] = lo;
        continue;
      }
      INT_ c = -2;
      for (INT_ m = first; m < last; ++m) {
        const INT_ id = idibf[ibfin[m]];
        if (id != lo && id != hi)
          c = -3;
      }
      // Comparing every face with the first is enough to find a mixture. The result -4 replaces
      // both -2 and -3, and without face codes the test is skipped.
      const bool t0 = ibcibf && transparent_code(ibcibf[ibfin[first]]);
      for (INT_ m = first + 1; ibcibf && m < last; ++m)
        if (transparent_code(ibcibf[ibfin[m]]) != t0)
          c = -4;
      code[i] = c;
    }
    st.mbn = code;
  }
  *mbn = st.mbn;
  return 0;
}

int dcurv_get_bfv(double **bfv)
{
  if (!st.bfv) {
    INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
    double *x;
    if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
      return status;
    INT_ err = 0;
    double *n = ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(nbface) + 1));
    if (err)
      return alloc_error(103013);
    // No face has number 0, so its entry is zeroed to keep it from holding undefined values.
    n[0] = n[1] = n[2] = 0.0;
    ru3_bfv(nbface, inibf, x, n);
    st.bfv = n;
  }
  *bfv = st.bfv;
  return 0;
}

int dcurv_eval_tri_angle_lsedge(INT_ nbface, const INT_ *inibf, const double *x, double *angle,
                                double *lsedge)
{
  for (INT_ f = 1; f <= nbface; ++f) {
    const double *p[3] = {x + 3 * inibf[3 * f], x + 3 * inibf[3 * f + 1], x + 3 * inibf[3 * f + 2]};
    for (int k = 0; k < 3; ++k) {
      // Position k is the apex and the next two positions follow cyclically, so the edge from q to
      // r is the one opposite k. That pairing is what the area formula in dcurv_eval_prin_curv
      // depends on.
      const double *o = p[k], *q = p[(k + 1) % 3], *r = p[(k + 2) % 3];
      const double a[3] = {q[0] - o[0], q[1] - o[1], q[2] - o[2]};
      const double b[3] = {r[0] - o[0], r[1] - o[1], r[2] - o[2]};
      const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                   cz = a[0] * b[1] - a[1] * b[0];
      // The arc tangent of cross length and dot product stays accurate near 0 and Pi, where an arc
      // cosine loses digits, and needs no division by edge lengths. For the corners (0,0), (1,0),
      // (0,1) it gives Pi / 2 at the first with squared opposite length 2, and Pi / 4 at the
      // second with length 1.
      angle[3 * f + k] =
          std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
      if (lsedge) {
        const double e[3] = {r[0] - q[0], r[1] - q[1], r[2] - q[2]};
        lsedge[3 * f + k] = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
      }
    }
  }
  return 0;
}

int dcurv_get_angle_lsedge(double **angle, double **lsedge)
{
  if (!st.angle) {
    INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
    double *x;
    if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
      return status;
    INT_ err = 0;
    const std::size_t n = 3 * (static_cast<std::size_t>(nbface) + 1);
    // The owners free both arrays on any early return; the state takes them over only once they
    // are filled.
    ug_unique_ptr<double> a(ug_alloc_array<double>(&err, n));
    ug_unique_ptr<double> l(ug_alloc_array<double>(&err, n));
    if (err)
      return alloc_error(103015);
    for (int k = 0; k < 3; ++k)
      a.get()[k] = l.get()[k] = 0.0;
    if (int status = dcurv_eval_tri_angle_lsedge(nbface, inibf, x, a.get(), l.get()))
      return status;
    st.angle = a.release();
    st.lsedge = l.release();
  }
  if (angle)
    *angle = st.angle;
  if (lsedge)
    *lsedge = st.lsedge;
  return 0;
}

// ---------------------------------------------------------------------------
// Node information
// ---------------------------------------------------------------------------

int dcurv_set_node_info()
{
  INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
  double *x;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  INT_ *ibfin, *libfin, *mbn;
  double *bfv, *angle;
  if (int status = dcurv_get_ibfin(&ibfin, &libfin))
    return status;
  if (int status = dcurv_get_mbn(&mbn))
    return status;
  if (int status = dcurv_get_bfv(&bfv))
    return status;
  if (int status = dcurv_get_angle_lsedge(&angle, nullptr))
    return status;

  INT_ valence = 0;
  for (INT_ i = 1; i <= nnode; ++i)
    valence = std::max(valence, libfin[i + 1] - libfin[i]);
  // The work space is sized once for the node with the most faces, but never below the three rows
  // that the analysis pads to.
  const std::size_t nv = static_cast<std::size_t>(std::max<INT_>(valence, 3));
  const std::size_t n1 = static_cast<std::size_t>(nnode) + 1;
  INT_ err = 0;
  ug_unique_ptr<INT_> k(ug_alloc_array<INT_>(&err, n1));
  ug_unique_ptr<double> d(ug_alloc_array<double>(&err, 3 * n1));
  ug_unique_ptr<double> e1(ug_alloc_array<double>(&err, 3 * n1));
  ug_unique_ptr<double> e2(ug_alloc_array<double>(&err, 3 * n1));
  ug_unique_ptr<double> normals(ug_alloc_array<double>(&err, 3 * nv));
  // One block serves two purposes: the first nv entries hold the weights, the remaining 3 * nv the
  // matrix that the decomposition overwrites.
  ug_unique_ptr<double> weights(ug_alloc_array<double>(&err, 4 * nv));
  if (err)
    return alloc_error(103016);
  double *nrm = normals.get(), *wgt = weights.get(), *work = wgt + nv;
  for (int c = 0; c < 3; ++c)
    d.get()[c] = e1.get()[c] = e2.get()[c] = 0.0;
  k.get()[0] = 0;

  for (INT_ i = 1; i <= nnode; ++i) {
    INT_ m = 0;
    // Where transparent and other faces meet, only the others are used, so a transparent sheet
    // attached to a wall does not turn the wall's normal or class.
    const bool mixed = mbn[i] == -4;
    for (INT_ j = libfin[i]; j < libfin[i + 1]; ++j) {
      const INT_ f = ibfin[j];
      if (mixed && ibcibf && transparent_code(ibcibf[f]))
        continue;
      // The search need not test the third position: the face comes from this node's own list, so
      // the node must be there if it is not at the first two.
      INT_ pos = 0;
      while (pos < 2 && inibf[3 * f + pos] != i)
        ++pos;
      for (int c = 0; c < 3; ++c)
        nrm[3 * m + c] = bfv[3 * f + c];
      wgt[m] = angle[3 * f + pos];
      ++m;
    }
    double *pd = d.get() + 3 * i, *pe1 = e1.get() + 3 * i, *pe2 = e2.get() + 3 * i;
    if (m == 0) {
      // A node on no face: smooth, no directions.
      k.get()[i] = 1;
      for (int c = 0; c < 3; ++c)
        pd[c] = pe1[c] = pe2[c] = 0.0;
      continue;
    }
    double r[9], s[3];
    eigen_analysis(nrm, wgt, m, work, r, s);
    const int cls = dcurv_eigen_classify(nrm, wgt, m, r, s, 30.0, 45.0);
    k.get()[i] = cls;
    double mv[3] = {0.0, 0.0, 0.0};
    for (INT_ q = 0; q < m; ++q)
      for (int c = 0; c < 3; ++c)
        mv[c] += wgt[q] * nrm[3 * q + c];
    double t[3] = {0.0, 0.0, 0.0};
    for (int q = 0; q < cls; ++q) {
      // Directions with a singular value of at most 0.003 of the largest are left out, which also
      // keeps the division below away from zero. If s[0] is zero, none passes and t stays zero.
      if (!(s[q] > 0.003 * s[0]))
        continue;
      const double *rq = r + 3 * q;
      const double f = (rq[0] * mv[0] + rq[1] * mv[1] + rq[2] * mv[2]) / s[q];
      for (int c = 0; c < 3; ++c)
        t[c] += f * rq[c];
    }
    // Normalising is skipped for a vanishing sum, so the stored direction is either of unit length
    // or practically zero. In class 1 only r1 contributes, and the result is r1 itself.
    if (std::fabs(t[0]) > 1e-30 || std::fabs(t[1]) > 1e-30 || std::fabs(t[2]) > 1e-30) {
      const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
      for (double &c : t)
        c /= len;
    }
    for (int c = 0; c < 3; ++c) {
      pd[c] = t[c];
      pe1[c] = r[3 + c];
      pe2[c] = r[6 + c];
    }
  }
  // The old arrays go only now, when nothing can fail any more, so an error above leaves the
  // previous set usable. Pointers borrowed from that set must not be used after this point.
  ug_free(st.primary_k);
  ug_free(st.primary_d);
  ug_free(st.e1);
  ug_free(st.e2);
  st.primary_k = k.release();
  st.primary_d = d.release();
  st.e1 = e1.release();
  st.e2 = e2.release();
  return 0;
}

int dcurv_get_node_info(double **primary_d, double **e2)
{
  if (!st.primary_k)
    if (int status = dcurv_set_node_info())
      return status;
  if (primary_d)
    *primary_d = st.primary_d;
  if (e2)
    *e2 = st.e2;
  return 0;
}

int dcurv_get_primary_k(INT_ **primary_k)
{
  *primary_k = nullptr;
  if (!st.primary_k)
    if (int status = dcurv_set_node_info())
      return status;
  // The copy lets a caller change classes, as dcurv_reset_singular_curv does, without touching the
  // cached ones.
  INT_ err = 0;
  INT_ *copy = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(st.nnode) + 1);
  if (err)
    return alloc_error(103017);
  ug_copy_int(0, st.nnode, st.primary_k, copy);
  *primary_k = copy;
  return 0;
}

// ---------------------------------------------------------------------------
// Curvatures
// ---------------------------------------------------------------------------

int dcurv_eval_prin_curv(INT_ nnode, INT_ nbface, const INT_ *inibf, const INT_ *ibfin, const INT_ *libfin,
                         const double *angle, const double *lsedge, const double *x, double *c0, double *c4)
{
  // Per face: its area, then the cotangents of its three angles.
  INT_ err = 0;
  // Face f has its area at 4f and the cotangent for position c at 4f + 1 + c, so values shared by
  // three nodes are computed once.
  ug_unique_ptr<double> work(ug_alloc_array<double>(&err, 4 * (static_cast<std::size_t>(nbface) + 1)));
  if (err)
    return alloc_error(103020);
  double *af = work.get();
  for (int c = 0; c < 4; ++c)
    af[c] = 0.0;
  for (INT_ f = 1; f <= nbface; ++f) {
    double nx, ny, nz, l2;
    ru3_face_area(inibf[3 * f], inibf[3 * f + 1], inibf[3 * f + 2], &nx, &ny, &nz, &l2, x);
    af[4 * f] = 0.5 * std::sqrt(l2);
    for (int c = 0; c < 3; ++c)
      af[4 * f + 1 + c] = 1.0 / std::tan(angle[3 * f + c]);
  }
  c0[0] = c4[0] = 0.0;
  const double half_pi = 0.5 * Pi;
  for (INT_ i = 1; i <= nnode; ++i) {
    double theta = 0.0, mixed = 0.0, kv[3] = {0.0, 0.0, 0.0};
    const double *xi = x + 3 * i;
    for (INT_ j = libfin[i]; j < libfin[i + 1]; ++j) {
      const INT_ f = ibfin[j];
      int p = 0;
      while (p < 2 && inibf[3 * f + p] != i)
        ++p;
      const int q = (p + 1) % 3, r = (p + 2) % 3;
      const double *aq = angle + 3 * f;
      const double *xq = x + 3 * inibf[3 * f + q], *xr = x + 3 * inibf[3 * f + r];
      theta += aq[p];
      const double cot_r = af[4 * f + 1 + r], cot_q = af[4 * f + 1 + q];
      // The edge from i to q lies opposite the angle at r and the other way round, hence the
      // crossed cotangents. An edge shared by two faces collects its second cotangent when the
      // loop reaches the other face.
      for (int c = 0; c < 3; ++c)
        kv[c] += (xi[c] - xq[c]) * cot_r + (xi[c] - xr[c]) * cot_q;
      // The Voronoi formula holds only in triangles without an obtuse angle; otherwise the node
      // gets half the area if the wide angle is its own, and a quarter if not. For an equilateral
      // triangle of side 1 the last branch gives 0.125 * 2 * 0.577 = 0.144, a third of the area
      // 0.433.
      if (aq[p] >= half_pi)
        mixed += 0.5 * af[4 * f];
      else if (aq[q] >= half_pi || aq[r] >= half_pi)
        mixed += 0.25 * af[4 * f];
      else
        mixed += 0.125 * (lsedge[3 * f + q] * cot_q + lsedge[3 * f + r] * cot_r);
    }
    // Real results are never negative in c0, because h is the length of a vector, so -1 can safely
    // mark a node without a result. Nodes on no face keep this marker.
    double k0 = -1.0, k4 = 0.0;
    if (mixed > 0.0) {
      // This vector has twice the mean curvature as its length, hence the factor 0.25 in h2. On a
      // unit sphere h2 and gauss are both 1, and both curvatures come out as 1; on a unit cylinder
      // h2 = 0.25 and gauss = 0 give 1 and 0.
      const double hx = 0.5 * kv[0] / mixed, hy = 0.5 * kv[1] / mixed, hz = 0.5 * kv[2] / mixed;
      const double h2 = 0.25 * (hx * hx + hy * hy + hz * hz);
      const double gauss = (2.0 * Pi - theta) / mixed;
      double disc = h2 - gauss;
      // Discretisation error can push nearly equal curvatures below zero under the root. With h2 =
      // 1, a gauss of 1.03 is snapped to two equal curvatures, while 1.2 leaves disc at -0.2 and
      // the node keeps its marker.
      if (std::fabs(disc) < 0.05 * h2)
        disc = 0.0;
      const double h = std::sqrt(h2);
      if (disc > 0.0) {
        k0 = h + std::sqrt(disc);
        k4 = h - std::sqrt(disc);
      } else if (disc == 0.0) {
        k0 = k4 = h;
      }
    }
    c0[i] = k0;
    c4[i] = k4;
  }
  return 0;
}

int dcurv_reset_singular_curv(INT_ nnode, const INT_ *inibf, const INT_ *ibfin, const INT_ *libfin,
                              const INT_ *mbn, INT_ *primary_k, double *c0, double *c4)
{
  INT_ *k = primary_k;
  for (INT_ i = 1; i <= nnode; ++i) {
    // A marked node becomes a corner with curvature 0 for now; the surface codes below come later
    // and can still turn it into a crease node.
    if (c0[i] < 0.0) {
      c0[i] = 0.0;
      k[i] = 3;
    }
    // Where definitions meet, the code overrules the class found from the normals, so even a flat
    // joint between two ids is treated as a crease.
    if (mbn[i] == -2 || mbn[i] == -4)
      k[i] = 2;
    if (mbn[i] == -3)
      k[i] = 3;
  }
  // Class-2 nodes from their smooth neighbours, then corners from both.
  for (INT_ cls = 2; cls <= 3; ++cls)
    for (INT_ i = 1; i <= nnode; ++i) {
      // The order of the two passes matters: corners read crease nodes that already hold their
      // replaced values. Neighbours of the same class are not read, so the result does not depend
      // on the node numbering.
      if (k[i] != cls)
        continue;
      // With smooth neighbours at 0.5 and 1.0 and a crease neighbour at 9, a crease node gets 1.0.
      // Without any neighbour of a lower class it gets 0.
      double largest = 0.0;
      for (INT_ j = libfin[i]; j < libfin[i + 1]; ++j) {
        const INT_ *t = inibf + 3 * ibfin[j];
        for (int c = 0; c < 3; ++c)
          if (t[c] != i && k[t[c]] <= cls - 1)
            largest = std::max(largest, std::fabs(c0[t[c]]));
      }
      c0[i] = largest;
      c4[i] = 0.0;
    }
  return 0;
}

int dcurv_get_discrete_data_curv(double **c0, double **c4, double **e1, double **e2)
{
  // Asking only for e1 or e2 skips this block, so the areas and curvatures are not computed for
  // directions alone.
  if ((c0 || c4) && !st.c0) {
    INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
    double *x;
    if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
      return status;
    INT_ *mbn, *ibfin, *libfin;
    double *angle, *lsedge;
    if (int status = dcurv_get_mbn(&mbn))
      return status;
    if (int status = dcurv_get_ibfin(&ibfin, &libfin))
      return status;
    if (int status = dcurv_get_angle_lsedge(&angle, &lsedge))
      return status;
    if (!st.primary_k)
      if (int status = dcurv_set_node_info())
        return status;
    INT_ err = 0;
    ug_unique_ptr<double> k0(ug_alloc_array<double>(&err, static_cast<std::size_t>(nnode) + 1));
    ug_unique_ptr<double> k4(ug_alloc_array<double>(&err, static_cast<std::size_t>(nnode) + 1));
    if (err)
      return alloc_error(103018);
    INT_ *classes;
    if (int status = dcurv_get_primary_k(&classes))
      return status;
    // The classes are needed only for the reset step; this owner frees the copy on every way out.
    ug_unique_ptr<INT_> copy(classes);
    if (int status =
            dcurv_eval_prin_curv(nnode, nbface, inibf, ibfin, libfin, angle, lsedge, x, k0.get(), k4.get()))
      return status;
    if (int status =
            dcurv_reset_singular_curv(nnode, inibf, ibfin, libfin, mbn, copy.get(), k0.get(), k4.get()))
      return status;
    // Both arrays enter the state together after the reset, so the uncorrected curvatures with
    // their -1 markers are never handed out.
    st.c0 = k0.release();
    st.c4 = k4.release();
  }
  if ((e1 || e2) && !st.e2)
    if (int status = dcurv_set_node_info())
      return status;
  if (c0)
    *c0 = st.c0;
  if (c4)
    *c4 = st.c4;
  if (e1)
    *e1 = st.e1;
  if (e2)
    *e2 = st.e2;
  return 0;
}

int dcurv_extract_surf_curv_def(INT_ idef, double **curv)
{
  *curv = nullptr;
  INT_ index = -1, itype, nbedge, nbface_l, nnode_l, *idibe, *inibe, *inibf_l, *idibf_l;
  double *u, *x_l;
  if (int status = dgeom_def_get(idef, &index, &itype, &nbedge, &nbface_l, &nnode_l, &idibe, &inibe, &inibf_l,
                                 &idibf_l, &u, &x_l))
    return status;
  double *c0, *c4, *e1, *e2;
  if (int status = dcurv_get_discrete_data_curv(&c0, &c4, &e1, &e2))
    return status;
  INT_ nbface = 0, nnode = 0, *ibcibf, *idibf, *inibf;
  double *x;
  if (int status = dgeom_get_disc_def_data(&nbface, &nnode, &ibcibf, &idibf, &inibf, &x))
    return status;
  INT_ err = 0;
  ug_unique_ptr<double> rec(ug_alloc_array<double>(&err, 8 * (static_cast<std::size_t>(nnode_l) + 1)));
  if (err)
    return alloc_error(103019);
  double *r = rec.get();
  // Local nodes that no face refers to keep a zero record, as does entry 0.
  for (INT_ i = 0; i < 8 * (nnode_l + 1); ++i)
    r[i] = 0.0;
  INT_ local = 0;
  // The n-th whole-surface face with id idef is paired with local face n, so both lists must hold
  // these faces in the same order. The loop ends once all local faces have been paired.
  for (INT_ f = 1; f <= nbface && local < nbface_l; ++f) {
    if (idibf[f] != idef)
      continue;
    ++local;
    for (int c = 0; c < 3; ++c) {
      const INT_ ln = inibf_l[3 * local + c];
      const double *xl = x_l + 3 * ln;
      INT_ gn = 0;
      // Nodes are matched by position within the paired faces, so the corners may be rotated. The
      // coordinates must be equal to the last bit; a rounded copy ends in error 103020.
      for (int q = 0; q < 3 && gn == 0; ++q) {
        const double *xg = x + 3 * inibf[3 * f + q];
        if (std::fabs(xg[0] - xl[0]) + std::fabs(xg[1] - xl[1]) + std::fabs(xg[2] - xl[2]) == 0.0)
          gn = inibf[3 * f + q];
      }
      if (gn == 0)
        return ug_error(103020, "unable to match local face to global face");
      // The record follows DCURV_Curv_Struct: c0 at 0, e1 at 1 to 3, c4 at 4, e2 at 5 to 7. Local
      // node 5 fills doubles 40 to 47, and a node shared by several faces is simply written again.
      double *o = r + 8 * ln;
      o[0] = c0[gn];
      o[4] = c4[gn];
      for (int q = 0; q < 3; ++q) {
        o[1 + q] = e1[3 * gn + q];
        o[5 + q] = e2[3 * gn + q];
      }
    }
  }
  *curv = rec.release();
  return 0;
}

void dcurv_discrete_curv_cleanup()
{
  ug_free(st.ibfin);
  ug_free(st.libfin);
  ug_free(st.mbn);
  ug_free(st.bfv);
  ug_free(st.angle);
  ug_free(st.lsedge);
  ug_free(st.primary_k);
  ug_free(st.primary_d);
  ug_free(st.e1);
  ug_free(st.e2);
  ug_free(st.c0);
  ug_free(st.c4);
  // Resetting the whole struct matters as much as freeing: the getters take a non-null pointer as
  // built and would otherwise hand out freed memory.
  st = DCurv_Node_State{};
}
