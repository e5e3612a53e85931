// Mutual proximity check of the candidate points of one generation pass.
// A candidate is compared only with the candidates of its own tria and of
// the trias around that tria's nodes; two candidates conflict when they lie
// closer than cdfn times the larger of their spacings, the distance
// stretched where their surface normals diverge (cwds) and never compared
// when the normals are nearly opposite (the two sides of a thin part).
// Candidate status (the containing tria) is positive while alive, negative
// while provisionally rejected for the candidate under test, 0 once dropped.

#include "molv4_gg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
void apx_normal(INT_ at, const INT_ *Apx_Tria_Nodes, const double *Apx_XYZ, double n[3])
{
  const INT_ *c = Apx_Tria_Nodes + 3 * at;
  const double *a = Apx_XYZ + 3 * c[0], *b = Apx_XYZ + 3 * c[1], *d = Apx_XYZ + 3 * c[2];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}
} // namespace

void molv4_fchk_jadd(INT_ j, INT_ t, INT_ Pass, INT_ mpp, INT_ Number_of_Passes, INT_ *Highest,
                     double Normal_Length, double nx, double ny, double nz, double cdfn, double cwds,
                     INT_ *Rejected, const INT_ *Tria_Cand_List, const INT_ *Cand_Apx_Tria, INT_ *Cand_Status,
                     INT_ *Cand_Origin_Node, const INT_ *Apx_Tria_Nodes, const INT_ *Tria_Cand_Index,
                     INT_ *Cand_Visit, double *Cand_Spacing, double *Cand_XYZ, const double *Apx_XYZ)
{
  for (INT_ k = Tria_Cand_Index[t]; k < Tria_Cand_Index[t + 1] && !*Rejected; ++k) {
    const INT_ v = Tria_Cand_List[k];
    if (v <= j || Cand_Visit[v] == j)
      continue;
    Cand_Visit[v] = j;
    if (Cand_Status[v] <= 0)
      continue;
    double n[3];
    apx_normal(Cand_Apx_Tria[v], Apx_Tria_Nodes, Apx_XYZ, n);
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double cosine =
        Normal_Length > 0.0 && len > 0.0 ? (nx * n[0] + ny * n[1] + nz * n[2]) / (Normal_Length * len) : 1.0;
    if (cosine < -0.98)
      continue;
    const double f = (1.0 - cwds) + std::sqrt(2.0 * cwds * cwds / (1.0 + cosine));
    const double *xj = Cand_XYZ + 3 * j, *xv = Cand_XYZ + 3 * v;
    const double d2 = (xj[0] - xv[0]) * (xj[0] - xv[0]) + (xj[1] - xv[1]) * (xj[1] - xv[1]) +
                      (xj[2] - xv[2]) * (xj[2] - xv[2]);
    const double s = cdfn * std::max(Cand_Spacing[j], Cand_Spacing[v]);
    if (!(f * f * d2 < s * s))
      continue;
    if (Pass == 1 && mpp == 3 && Cand_Origin_Node[j] > 0 && Cand_Origin_Node[j] == Cand_Origin_Node[v]) {
      // Two advancing points from one node: one point at their middle.
      Cand_Status[v] = 0;
      Cand_Origin_Node[j] = -Cand_Origin_Node[j];
      Cand_Spacing[j] = 0.5 * (Cand_Spacing[j] + Cand_Spacing[v]);
      for (int i = 0; i < 3; ++i)
        Cand_XYZ[3 * j + i] = 0.5 * (xj[i] + xv[i]);
    } else if (Pass == Number_of_Passes) {
      if (Cand_Spacing[j] >= Cand_Spacing[v]) {
        Cand_Status[v] = -Cand_Status[v];
        *Highest = std::max(*Highest, v);
      } else {
        // j gives way: its provisional rejections are undone.
        Cand_Status[j] = 0;
        *Rejected = 1;
        for (INT_ u = j + 1; u <= *Highest; ++u)
          Cand_Status[u] = std::abs(Cand_Status[u]);
      }
    }
  }
}

void molv4_fchk(INT_ mpp, INT_ Number_of_Candidates, const INT_ *Tria_Cand_List, const INT_ *Cand_Apx_Tria,
                INT_ *Cand_Status, const INT_ *Node_Tria_List, double cdfn, double cwds,
                INT_ *Cand_Origin_Node, const INT_ *Apx_Tria_Nodes, const INT_ *Tria_Connectivity,
                const INT_ *Tria_Cand_Index, const INT_ *Node_Tria_Index, INT_ *Cand_Visit,
                double *Cand_Spacing, double *Cand_XYZ, const double *Apx_XYZ)
{
  for (INT_ j = 0; j <= Number_of_Candidates; ++j)
    Cand_Visit[j] = 0;
  const INT_ npass = mpp == 3 ? 2 : 1;
  for (INT_ pass = 1; pass <= npass; ++pass)
    for (INT_ j = 1; j <= Number_of_Candidates; ++j) {
      const INT_ c = Cand_Status[j];
      if (c <= 0)
        continue;
      double n[3];
      apx_normal(Cand_Apx_Tria[j], Apx_Tria_Nodes, Apx_XYZ, n);
      const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      Cand_Visit[j] = j;
      INT_ highest = j, rejected = 0;
      auto compare = [&](INT_ t) {
        molv4_fchk_jadd(j, t, pass, mpp, npass, &highest, len, n[0], n[1], n[2], cdfn, cwds, &rejected,
                        Tria_Cand_List, Cand_Apx_Tria, Cand_Status, Cand_Origin_Node, Apx_Tria_Nodes,
                        Tria_Cand_Index, Cand_Visit, Cand_Spacing, Cand_XYZ, Apx_XYZ);
      };
      compare(c);
      for (int k = 0; k < 3 && !rejected; ++k) {
        const INT_ node = Tria_Connectivity[3 * c + k];
        for (INT_ m = Node_Tria_Index[node]; m < Node_Tria_Index[node + 1] && !rejected; ++m)
          compare(Node_Tria_List[m]);
      }
      for (INT_ v = j + 1; v <= highest; ++v)
        if (Cand_Status[v] < 0)
          Cand_Status[v] = 0;
    }
}
