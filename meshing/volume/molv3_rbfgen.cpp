// Recovery nodes: a pair of nodes across every boundary face that boundary
// recovery could not make an element face, numbered just before the hull.
#include "molv3_internal.h"

#include "dftr3_ext.h"

#include <algorithm>
#include <cmath>

// Two separate aids for boundary faces whose ibfel entry is 0. The first routine opens a gap in
// the node numbering below the hull nodes, fills it with one point on either side of each such
// face, and appends those points to the extra-node list. The second adds no nodes: it turns the
// normals of those faces into a stretching direction at their corners. Both number from 1, and
// neither grows the caller's arrays, so the first needs room for two more nodes per missing face.
void molv3_rbfgen(double crbf, INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ *Number_of_Extra, INT_ nbface,
                  INT_ nelem, INT_ Number_of_Hull_Nodes, INT_ *nnode, INT_ *Number_of_New, const INT_ *ibfel,
                  INT_ *Extra_List, const INT_ *inibf, INT_ *iniel, INT_ *Order, double *df, double *Extra_df,
                  double *met, double *trv, double *x)
{
  *Number_of_New = 0;
  INT_ missing = 0;
  for (INT_ f = 1; f <= nbface; ++f)
    missing += ibfel[f] == 0;
  if (crbf <= 0.0 || missing == 0)
    return;
  const INT_ nnew = 2 * missing, nn = *nnode, last = nn - Number_of_Hull_Nodes;

  // The hull nodes move up, from the top down.
  for (INT_ i = nn; i > last; --i) {
    // Going down matters when the gap is smaller than the hull block. With nn = 10, 4 hull nodes
    // and one missing face, 10 goes to 12, 9 to 11, 8 to 10 and 7 to 9, freeing 7 and 8; going up,
    // 7 would overwrite 9 before it had moved.
    const INT_ j = i + nnew;
    std::copy(x + 3 * i, x + 3 * i + 3, x + 3 * j);
    df[j] = df[i];
    if (mmet)
      std::copy(met + 6 * i, met + 6 * i + 6, met + 6 * j);
    if (mtrv)
      std::copy(trv + 4 * i, trv + 4 * i + 4, trv + 4 * j);
  }
  // Only element connectivity is renumbered; inibf is not, so face nodes must be numbered at or
  // below last.
  for (INT_ e = 1; e <= nelem; ++e)
    for (int k = 0; k < 4; ++k)
      if (iniel[4 * e + k] > last)
        iniel[4 * e + k] += nnew;

  constexpr double kHeight = 0.816496580927726; // regular tetrahedron of unit edge
  INT_ n = last;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (ibfel[f] != 0)
      continue;
    const INT_ *c = inibf + 3 * f;
    const double *a = x + 3 * c[0], *b = x + 3 * c[1], *d = x + 3 * c[2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const double w[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
    double nrm[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
    if (len > 0.0)
      for (double &t : nrm)
        t /= len;
    const auto norm = [](const double *p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); };
    // The shortest edge sets the height, which keeps the pair close to a sliver face. With crbf =
    // 1 and a shortest edge of 2, h is about 1.633.
    const double lmin = std::min({norm(u), norm(v), norm(w)});
    const double h = crbf * kHeight * lmin;
    const double s = (df[c[0]] + df[c[1]] + df[c[2]]) / 3.0;
    double m[3];
    for (int k = 0; k < 3; ++k)
      m[k] = (a[k] + b[k] + d[k]) / 3.0;
    for (const double side : {1.0, -1.0}) {
      ++n;
      for (int k = 0; k < 3; ++k)
        x[3 * n + k] = m[k] + side * h * nrm[k];
      df[n] = s;
      if (mtrv) {
        trv[4 * n] = nrm[0], trv[4 * n + 1] = nrm[1], trv[4 * n + 2] = nrm[2], trv[4 * n + 3] = 1.0;
      }
      if (mmet) {
        // Isotropic metric for spacing s: s = 0.5 gives 4 on the diagonal. A spacing that is not
        // positive falls back to the unit metric.
        const double q = s > 0.0 ? 1.0 / (s * s) : 1.0;
        double *M = met + 6 * n;
        M[0] = M[3] = M[5] = q;
        M[1] = M[2] = M[4] = 0.0;
      }
      // The count is continued, not reset, so entries already in the list stay.
      const INT_ j = ++*Number_of_Extra;
      Extra_List[j] = n;
      Extra_df[j] = s;
    }
  }

  *nnode = nn + nnew;
  std::fill(Order + 1, Order + *nnode + 1, 0);
  for (INT_ i = last + 1; i <= last + nnew; ++i)
    Order[i] = i;
  *Number_of_New = nnew;
  if (mmsg == 2)
    ug_message(ug_sprintf("Boundary Recovery  : Candidate Points  =%10i", static_cast<int>(nnew)));
}

// Sums the unit normals of the missing faces at each corner node, then normalises the sum. With
// mmet set the sums live in a temporary array and end up in met, leaving trv untouched; otherwise
// trv is overwritten directly.
int molv3_trrbfn(double arrbfn, INT_ mmsg, INT_ mmet, INT_ mtrv, INT_ nnode, INT_ nbface, const INT_ *inibf,
                 const INT_ *ibfel, const double *df, double *met, double *trv, const double *x)
{
  (void)x;
  if (!mmet && !mtrv)
    return 0;
  if (mmsg == 2)
    ug_message("Boundary Recovery Normal Transformation Added");
  INT_ err = 0;
  ug_unique_ptr<double> own;
  if (mmet) {
    own.reset(ug_alloc_array<double>(&err, ug_entries(nnode + 1, 4)));
    if (err != 0)
      return ug_error(100111, "unable to allocate required memory");
  }
  double *t = mmet ? own.get() : trv;
  for (INT_ i = 1; i <= nnode; ++i)
    t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = 0.0, t[4 * i + 3] = 1.0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (ibfel[f] != 0)
      continue;
    const INT_ *c = inibf + 3 * f;
    const double *a = x + 3 * c[0], *b = x + 3 * c[1], *d = x + 3 * c[2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0)
      for (double &w : n)
        w /= len;
    for (int k = 0; k < 3; ++k) {
      double *tk = t + 4 * c[k];
      // A fourth entry of 0 marks the node as touched; the loop below replaces it with arrbfn,
      // while untouched nodes keep 1.
      tk[0] += n[0], tk[1] += n[1], tk[2] += n[2], tk[3] = 0.0;
    }
  }
  for (INT_ i = 1; i <= nnode; ++i) {
    double *ti = t + 4 * i;
    if (ti[3] != 0.0)
      continue;
    const double len = std::sqrt(ti[0] * ti[0] + ti[1] * ti[1] + ti[2] * ti[2]);
    if (len > 0.0)
      ti[0] /= len, ti[1] /= len, ti[2] /= len;
    ti[3] = arrbfn;
  }
  if (mmet)
    for (INT_ i = 1; i <= nnode; ++i) {
      double t2[4] = {1, 0, 0, 1};
      dftr3_met_trv2met(1, 0, t + 4 * i, t2, met + 6 * i, df[i]);
    }
  return 0;
}
