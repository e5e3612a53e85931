// Face normals, averaged node normals and the largest corner angle of a
// boundary tria surface.
#include "ru3.h"

#include <algorithm>
#include <cmath>

// Divides the vector from ru3_face_area by the root of the squared length returned with it. Faces
// count from 1 and face i keeps its nodes at 3 * i to 3 * i + 2, so the first three table entries
// are not read.
void ru3_bfv_i(INT_ Face, const INT_ *Surf_Tria_Connectivity, double *x, double *y, double *z,
               const double *Coordinates)
{
  const INT_ *n = Surf_Tria_Connectivity + 3 * Face;
  double nx, ny, nz, l2;
  ru3_face_area(n[0], n[1], n[2], &nx, &ny, &nz, &l2, Coordinates);
  const double l = std::sqrt(l2);
  *x = nx / l;
  *y = ny / l;
  *z = nz / l;
}

void ru3_bfv(INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Connectivity, const double *Coordinates,
             double *Face_Normals)
{
  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i)
    ru3_bfv_i(i, Surf_Tria_Connectivity, Face_Normals + 3 * i, Face_Normals + 3 * i + 1,
              Face_Normals + 3 * i + 2, Coordinates);
}

// Finds the largest angle through the smallest weight, since the cosine falls as the angle grows,
// and returns degrees. If all faces are skipped, m stays 1 and the result is 0.
double ru3_angmaxb(INT_ Number_of_Surf_Trias, const INT_ *Surf_Tria_Connectivity, const double *Coordinates)
{
  if (Number_of_Surf_Trias < 1)
    return 0.0;
  // Signed squared cosines are compared; one arc cosine at the end.
  double m = 1.0;
  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i) {
    const INT_ *n = Surf_Tria_Connectivity + 3 * i;
    double w1, w2, w3;
    ru3_tria_face_ang_w(n[0], n[1], n[2], &w1, &w2, &w3, Coordinates);
    // A face with a zero-length edge has no corner angles (weights -1 flag it).
    const double *p = Coordinates;
    auto zero_edge = [p](INT_ a, INT_ b) {
      return p[3 * a] == p[3 * b] && p[3 * a + 1] == p[3 * b + 1] && p[3 * a + 2] == p[3 * b + 2];
    };
    // The skip has to come before the minimum: one weight of -1 would turn the result into 180
    // degrees.
    if (zero_edge(n[0], n[1]) || zero_edge(n[1], n[2]) || zero_edge(n[2], n[0]))
      continue;
    m = std::min({m, w1, w2, w3});
  }
  // Undoes the signed square: a weight of -0.25 gives c = -0.5, which the arc cosine turns into
  // 120 degrees.
  double c = m >= 0.0 ? std::sqrt(m) : -std::sqrt(-m);
  c = std::clamp(c, -1.0, 1.0);
  return std::acos(c) * 45.0 / (M_PI / 4.0);
}

// Each face adds its unit normal to its three nodes whatever its area, and the sum is then scaled
// to length one. Normals (1, 0, 0) and (0, 1, 0) at a node give about (0.707, 0.707, 0).
void ru3_bv2(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Tria_Connectivity,
             double *Node_Normals, const double *Coordinates)
{
  double *vn = Node_Normals;
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    vn[3 * n] = vn[3 * n + 1] = vn[3 * n + 2] = 0.0;
  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i) {
    double x, y, z;
    ru3_bfv_i(i, Surf_Tria_Connectivity, &x, &y, &z, Coordinates);
    for (int k = 0; k < 3; ++k) {
      double *v = vn + 3 * Surf_Tria_Connectivity[3 * i + k];
      v[0] += x;
      v[1] += y;
      v[2] += z;
    }
  }
  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    double *v = vn + 3 * n;
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A node of no face keeps the zero vector rather than 0/0.
    if (l == 0.0)
      continue;
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  }
}

// Starts from the averages of ru3_bv2 and, at nodes shared by intersecting and other faces,
// removes the part along the mean normal of the intersecting faces, so that the node normal lies
// in their plane. Without intersecting faces the averages stand and nothing is allocated.
int ru3_bv3(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, const INT_ *Surf_Grid_BC_Flag,
            const INT_ *Surf_Tria_Connectivity, double *Node_Normals, const double *Coordinates)
{
  ru3_bv2(Number_of_Surf_Trias, Number_of_Nodes, Surf_Tria_Connectivity, Node_Normals, Coordinates);

  const INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ *tria = Surf_Tria_Connectivity;
  auto special = [bc](INT_ i) { return bc[i] == -2 || bc[i] == 2 || bc[i] == 4; };
  bool any = false;
  for (INT_ i = 1; i <= Number_of_Surf_Trias && !any; ++i)
    any = special(i);
  if (!any)
    return 0;

  INT_ err = 0;
  ug_unique_ptr<INT_> mark_owner(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(Number_of_Nodes) + 1));
  ug_unique_ptr<double> sum_owner(
      ug_alloc_array<double>(&err, 3 * (static_cast<std::size_t>(Number_of_Nodes) + 1)));
  if (err != 0)
    return ug_error(100353, "unable to allocate required memory");
  INT_ *mark = mark_owner.get();
  double *sum = sum_owner.get();

  // Mark the nodes that lie on both an intersecting face and another face.
  ug_set_int(1, Number_of_Nodes, 0, mark);
  ug_set_double(1, 3 * Number_of_Nodes + 2, sum, 0.0);
  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i)
    if (special(i))
      for (int k = 0; k < 3; ++k)
        mark[tria[3 * i + k]] = -1;
  // Needs the -1 marks of all intersecting faces, so it cannot be merged into the loop before it.
  // Afterwards 0 means no intersecting face at the node, -1 only such faces, and 1 both kinds.
  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i)
    if (!special(i))
      for (int k = 0; k < 3; ++k)
        if (mark[tria[3 * i + k]] == -1)
          mark[tria[3 * i + k]] = 1;

  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i) {
    if (!special(i))
      continue;
    const INT_ *n = tria + 3 * i;
    if (mark[n[0]] != 1 && mark[n[1]] != 1 && mark[n[2]] != 1)
      continue;
    double x, y, z;
    ru3_bfv_i(i, tria, &x, &y, &z, Coordinates);
    for (int k = 0; k < 3; ++k)
      if (mark[n[k]] == 1) {
        sum[3 * n[k]] += x;
        sum[3 * n[k] + 1] += y;
        sum[3 * n[k] + 2] += z;
      }
  }

  for (INT_ node = 1; node <= Number_of_Nodes; ++node) {
    if (mark[node] != 1)
      continue;
    const double *t = sum + 3 * node;
    const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (tl == 0.0)
      continue; // the intersecting faces cancel: no plane to turn into
    const double tx = t[0] / tl, ty = t[1] / tl, tz = t[2] / tl;
    double *v = Node_Normals + 3 * node;
    // With v = (0.6, 0, 0.8) and t = (0, 0, 1), d is 0.8, the rest is (0.6, 0, 0) and the new
    // normal is (1, 0, 0).
    const double d = v[0] * tx + v[1] * ty + v[2] * tz;
    const double nx = v[0] - d * tx, ny = v[1] - d * ty, nz = v[2] - d * tz;
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (nl == 0.0)
      continue; // normal along the intersecting faces' normal: keep it
    v[0] = nx / nl;
    v[1] = ny / nl;
    v[2] = nz / nl;
  }
  return 0;
}
