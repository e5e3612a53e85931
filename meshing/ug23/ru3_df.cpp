// Node spacing from surface edges, extraction of one surface, corner-angle
// weights, face areas and the choice of the face that continues a surface
// across an edge shared by more than two faces.
#include "ru3.h"

#include <algorithm>
#include <cmath>

namespace
{

// Node n keeps its three coordinates at p[3 * n], so node numbers start at 1 and the first three
// entries go unread.
inline double dist(const double *p, INT_ a, INT_ b)
{
  const double dx = p[3 * b] - p[3 * a], dy = p[3 * b + 1] - p[3 * a + 1], dz = p[3 * b + 2] - p[3 * a + 2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Faces with these codes grow a boundary layer and take the BL scale.
bool bl_code(INT_ code)
{
  switch (code) {
  case -306:
  case -305:
  case -206:
  case -205:
  case -106:
  case -105:
  case -100:
  case -6:
  case -5:
  case -1:
    return true;
  default:
    return false;
  }
}

// m(x, y) of the ratio limit: the larger length, but at most c times the
// smaller one.
inline double ratio_limit(double x, double y, double c)
{
  // With c = 3, lengths 1 and 10 give min(10, 3) = 3, while 4 and 5 give min(5, 12) = 5.
  return std::min(std::max(x, y), c * std::min(x, y));
}

// Adds the limited edges of one face (N = 3 or 4 nodes) to its nodes.
template <int N>
void add_face(const INT_ *n, const double *p, double g, double c, INT_ *count, double *spacing)
{
  double len[N], lim[N];
  for (int k = 0; k < N; ++k)
    len[k] = g * dist(p, n[k], n[(k + 1) % N]);
  for (int k = 0; k < N; ++k) {
    lim[k] = len[k];
    if (c > 0.0) {
      const double prev = len[(k + N - 1) % N], next = len[(k + 1) % N];
      // Both neighbours are read from len, not lim, so the result does not depend on the order of
      // the loop. Edges 10, 1, 10 with c = 3 become 3, 1, 3: a long edge next to a short one is
      // cut, and no edge grows. A c of zero or less switches the limit off.
      lim[k] = std::min({len[k], ratio_limit(len[k], prev, c), ratio_limit(len[k], next, c)});
    }
  }
  // Node k sits between edge k-1 (arriving) and edge k (leaving).
  for (int k = 0; k < N; ++k) {
    spacing[n[k]] += lim[(k + N - 1) % N] + lim[k];
    // Two lengths were added, so the count rises by two. An edge shared by two faces enters once
    // from each, with the scale and limit of that face.
    count[n[k]] += 2;
  }
}

} // namespace

// Sets the spacing of a node to the mean of the scaled, limited edge lengths that meet there,
// taken face by face. Flags are indexed over all faces, triangles first and then quads. Faces
// flagged 990 or higher are left out, and a null flag array lets every face take part with
// Other_Scale.
void ru3_df(INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes, INT_ Number_of_Surf_Quads,
            const INT_ *Surf_Grid_BC_Flag, const INT_ *Surf_Tria_Connectivity,
            const INT_ *Surf_Quad_Connectivity, INT_ *Count, const double *Coordinates, double *Spacing,
            double Other_Scale, double BL_Scale, double Ratio)
{
  const INT_ *bc = Surf_Grid_BC_Flag;
  const INT_ *tria = Surf_Tria_Connectivity;
  const INT_ *quad = Surf_Quad_Connectivity;
  auto takes_part = [bc](INT_ face) { return bc == nullptr || bc[face] < 990; };
  auto scale = [&](INT_ face) { return bc != nullptr && bl_code(bc[face]) ? BL_Scale : Other_Scale; };

  // Nodes on no participating face keep Count 1 and Spacing 0, so the final division gives 0 for
  // them instead of 0/0.
  ug_set_int(1, Number_of_Nodes, 1, Count);
  ug_set_double(1, Number_of_Nodes, Spacing, 0.0);
  // Clearing the counts needs its own pass over all faces. Done inside the summing loops, it would
  // wipe what an earlier face had added to a shared node.
  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i)
    if (takes_part(i))
      for (int k = 0; k < 3; ++k)
        Count[tria[3 * i + k]] = 0;
  for (INT_ j = 1; j <= Number_of_Surf_Quads; ++j)
    if (takes_part(Number_of_Surf_Trias + j))
      for (int k = 0; k < 4; ++k)
        Count[quad[4 * j + k]] = 0;

  for (INT_ i = 1; i <= Number_of_Surf_Trias; ++i)
    if (takes_part(i))
      add_face<3>(tria + 3 * i, Coordinates, scale(i), Ratio, Count, Spacing);
  for (INT_ j = 1; j <= Number_of_Surf_Quads; ++j) {
    const INT_ face = Number_of_Surf_Trias + j;
    if (takes_part(face))
      add_face<4>(quad + 4 * j, Coordinates, scale(face), Ratio, Count, Spacing);
  }
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    Spacing[n] /= Count[n];
}

// Works like ru3_df but from an edge list, so each listed edge counts once per end node and no
// ratio limit applies. Edges of length 2 and 4 at a node with Scale 0.5 give 6 * 0.5 / 2 = 1.5.
void ru3_dfbe(INT_ Number_of_Edges, INT_ Number_of_Nodes, const INT_ *Edge_Connectivity, INT_ *Count,
              const double *Coordinates, double *Spacing, double Scale)
{
  const INT_ *edge = Edge_Connectivity;
  ug_set_int(1, Number_of_Nodes, 1, Count);
  ug_set_double(1, Number_of_Nodes, Spacing, 0.0);
  // Nodes without an edge keep the divisor 1 and end with spacing 0.
  for (INT_ e = 1; e <= Number_of_Edges; ++e)
    Count[edge[2 * e]] = Count[edge[2 * e + 1]] = 0;
  for (INT_ e = 1; e <= Number_of_Edges; ++e) {
    const INT_ a = edge[2 * e], b = edge[2 * e + 1];
    const double l = dist(Coordinates, a, b);
    Spacing[a] += l;
    Spacing[b] += l;
    ++Count[a];
    ++Count[b];
  }
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    Spacing[n] = Spacing[n] * Scale / Count[n];
}

// Copies the faces of one surface, or all faces when Surf_ID_Flag is null, into new arrays with
// compact node numbers. A first pass counts faces and marks nodes, then the arrays are allocated
// and filled. An optional input array that is null leaves its output null. On success the caller
// owns the new arrays.
int ru3_extract_surf(INT_ Surface_ID, INT_ Number_of_Surf_Trias, INT_ Number_of_Nodes,
                     INT_ Number_of_Surf_Quads, INT_ *New_Number_of_Surf_Trias, INT_ *New_Number_of_Nodes,
                     INT_ *New_Number_of_Surf_Quads, const INT_ *Face_Array_1, const INT_ *Face_Array_2,
                     const INT_ *Surf_ID_Flag, const INT_ *Surf_Tria_Connectivity,
                     const INT_ *Surf_Quad_Connectivity, const INT_ *Tria_Array_3, const INT_ *Tria_Array_4,
                     INT_ **New_Face_Array_1, INT_ **New_Face_Array_2, INT_ **New_Surf_Tria_Connectivity,
                     INT_ **New_Surf_Quad_Connectivity, INT_ **New_Tria_Array_3, INT_ **New_Tria_Array_4,
                     const double *Node_Array_5, const double *Node_Array_6, const double *Node_Array_7,
                     const double *Coordinates, double **New_Node_Array_5, double **New_Node_Array_6,
                     double **New_Node_Array_7, double **New_Coordinates)
{
  INT_ **int_out[] = {New_Face_Array_1,           New_Face_Array_2, New_Surf_Tria_Connectivity,
                      New_Surf_Quad_Connectivity, New_Tria_Array_3, New_Tria_Array_4};
  double **real_out[] = {New_Node_Array_5, New_Node_Array_6, New_Node_Array_7, New_Coordinates};
  *New_Number_of_Surf_Trias = *New_Number_of_Nodes = *New_Number_of_Surf_Quads = 0;
  // The outputs must be null before the first allocation, because fail passes every one of them to
  // ug_free, even those not yet reached.
  for (INT_ **o : int_out)
    *o = nullptr;
  for (double **o : real_out)
    *o = nullptr;

  // A failure takes back every output, so the caller never holds half a grid.
  auto fail = [&](int number) {
    for (INT_ **o : int_out) {
      ug_free(*o);
      *o = nullptr;
    }
    for (double **o : real_out) {
      ug_free(*o);
      *o = nullptr;
    }
    *New_Number_of_Surf_Trias = *New_Number_of_Nodes = *New_Number_of_Surf_Quads = 0;
    return ug_error(number, "unable to allocate required memory");
  };

  INT_ err = 0;
  ug_unique_ptr<INT_> map_owner(ug_alloc_array<INT_>(&err, static_cast<std::size_t>(Number_of_Nodes) + 1));
  if (err != 0)
    return fail(100330);
  INT_ *map = map_owner.get();

  const INT_ *id = Surf_ID_Flag;
  const INT_ *tria = Surf_Tria_Connectivity;
  const INT_ *quad = Surf_Quad_Connectivity;
  const INT_ nt = Number_of_Surf_Trias;
  ug_set_int(1, Number_of_Nodes, 0, map);
  INT_ ntria = 0, nquad = 0;
  for (INT_ i = 1; i <= nt; ++i)
    if (id == nullptr || id[i] == Surface_ID) {
      ++ntria;
      // For now 1 only means that the node is used; the real number is given once all faces have
      // been seen.
      for (int k = 0; k < 3; ++k)
        map[tria[3 * i + k]] = 1;
    }
  for (INT_ j = 1; j <= Number_of_Surf_Quads; ++j)
    if (id == nullptr || id[nt + j] == Surface_ID) {
      ++nquad;
      for (int k = 0; k < 4; ++k)
        map[quad[4 * j + k]] = 1;
    }
  INT_ nnode = 0;
  // Marks turn into consecutive numbers in the old order, so used nodes 2, 5 and 6 become 1, 2 and
  // 3. Unused nodes stay 0, which the copy loop takes as a sign to skip them.
  for (INT_ n = 1; n <= Number_of_Nodes; ++n)
    if (map[n] != 0)
      map[n] = ++nnode;

  // The extra entry is the unused slot 0 of the 1-based arrays.
  const std::size_t nface1 = static_cast<std::size_t>(ntria) + nquad + 1;
  const std::size_t nnode1 = static_cast<std::size_t>(nnode) + 1;
  if (Face_Array_1)
    *New_Face_Array_1 = ug_alloc_array<INT_>(&err, nface1);
  if (Face_Array_2)
    *New_Face_Array_2 = ug_alloc_array<INT_>(&err, nface1);
  // The triangle arrays get room for the quads too, because the quad loop below writes a 0 for
  // each of them.
  if (Tria_Array_3)
    *New_Tria_Array_3 = ug_alloc_array<INT_>(&err, nface1);
  if (Tria_Array_4)
    *New_Tria_Array_4 = ug_alloc_array<INT_>(&err, nface1);
  // A surface without triangles keeps a null triangle connectivity, and the same goes for quads.
  if (ntria > 0)
    *New_Surf_Tria_Connectivity = ug_alloc_array<INT_>(&err, 3 * (static_cast<std::size_t>(ntria) + 1));
  if (nquad > 0)
    *New_Surf_Quad_Connectivity = ug_alloc_array<INT_>(&err, 4 * (static_cast<std::size_t>(nquad) + 1));
  if (Node_Array_5)
    *New_Node_Array_5 = ug_alloc_array<double>(&err, nnode1);
  if (Node_Array_6)
    *New_Node_Array_6 = ug_alloc_array<double>(&err, nnode1);
  if (Node_Array_7)
    *New_Node_Array_7 = ug_alloc_array<double>(&err, 2 * nnode1);
  *New_Coordinates = ug_alloc_array<double>(&err, 3 * nnode1);
  // One check covers all the allocations above, which relies on ug_alloc_array leaving an earlier
  // error in err.
  if (err != 0)
    return fail(100331);

  for (INT_ n = 1; n <= Number_of_Nodes; ++n) {
    const INT_ m = map[n];
    if (m == 0)
      continue;
    for (int c = 0; c < 3; ++c)
      (*New_Coordinates)[3 * m + c] = Coordinates[3 * n + c];
    if (Node_Array_5)
      (*New_Node_Array_5)[m] = Node_Array_5[n];
    if (Node_Array_6)
      (*New_Node_Array_6)[m] = Node_Array_6[n];
    if (Node_Array_7) {
      (*New_Node_Array_7)[2 * m] = Node_Array_7[2 * n];
      (*New_Node_Array_7)[2 * m + 1] = Node_Array_7[2 * n + 1];
    }
  }
  // The filter here must match the counting pass exactly, since the arrays were sized from ntria
  // and nquad.
  INT_ f = 0;
  for (INT_ i = 1; i <= nt; ++i) {
    if (id != nullptr && id[i] != Surface_ID)
      continue;
    ++f;
    for (int k = 0; k < 3; ++k)
      (*New_Surf_Tria_Connectivity)[3 * f + k] = map[tria[3 * i + k]];
    if (Face_Array_1)
      (*New_Face_Array_1)[f] = Face_Array_1[i];
    if (Face_Array_2)
      (*New_Face_Array_2)[f] = Face_Array_2[i];
    if (Tria_Array_3)
      (*New_Tria_Array_3)[f] = Tria_Array_3[i];
    if (Tria_Array_4)
      (*New_Tria_Array_4)[f] = Tria_Array_4[i];
  }
  INT_ q = 0;
  for (INT_ j = 1; j <= Number_of_Surf_Quads; ++j) {
    if (id != nullptr && id[nt + j] != Surface_ID)
      continue;
    ++q;
    // f runs on from the triangles while q starts afresh, so with two triangles the first quad is
    // q = 1 but face 3, keeping triangles ahead of quads.
    ++f;
    for (int k = 0; k < 4; ++k)
      (*New_Surf_Quad_Connectivity)[4 * q + k] = map[quad[4 * j + k]];
    if (Face_Array_1)
      (*New_Face_Array_1)[f] = Face_Array_1[nt + j];
    if (Face_Array_2)
      (*New_Face_Array_2)[f] = Face_Array_2[nt + j];
    if (Tria_Array_3)
      (*New_Tria_Array_3)[f] = 0;
    if (Tria_Array_4)
      (*New_Tria_Array_4)[f] = 0;
  }
  *New_Number_of_Surf_Trias = ntria;
  *New_Number_of_Nodes = nnode;
  *New_Number_of_Surf_Quads = nquad;
  return 0;
}

namespace
{

// Signed squared cosine of the corner between a and b (both leaving the node).
inline double corner_weight(const double *a, const double *b)
{
  const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  // Keeping the sign of ab makes the value fall steadily from 1 at 0 degrees through 0 at 90 to -1
  // at 180, without a square root. A corner of 60 degrees gives 0.25 and one of 120 gives -0.25.
  // Both vectors must be non-zero.
  return ab * std::fabs(ab) / (aa * bb);
}

// Corner weights of a polygon of N nodes; all -1 when an edge has zero length.
template <int N> void polygon_weights(const INT_ (&n)[N], const double *p, double (&w)[N])
{
  double e[N][3]; // e[k] = P(k+1) - P(k)
  for (int k = 0; k < N; ++k) {
    const double *a = p + 3 * n[k], *b = p + 3 * n[(k + 1) % N];
    e[k][0] = b[0] - a[0];
    e[k][1] = b[1] - a[1];
    e[k][2] = b[2] - a[2];
    // A zero edge would make the weight 0/0. The whole polygon gets -1 instead, the same value as
    // a fully flattened corner.
    if (e[k][0] == 0.0 && e[k][1] == 0.0 && e[k][2] == 0.0) {
      for (double &x : w)
        x = -1.0;
      return;
    }
  }
  for (int k = 0; k < N; ++k) {
    const double *out = e[k];
    const double *in = e[(k + N - 1) % N];
    // The arriving edge is reversed so that both vectors leave node k; otherwise the weight would
    // change sign.
    const double back[3] = {-in[0], -in[1], -in[2]};
    w[k] = corner_weight(out, back);
  }
}

} // namespace

void ru3_tria_face_ang_w(INT_ Node_1, INT_ Node_2, INT_ Node_3, double *Weight_1, double *Weight_2,
                         double *Weight_3, const double *Coordinates)
{
  const INT_ n[3] = {Node_1, Node_2, Node_3};
  double w[3];
  polygon_weights(n, Coordinates, w);
  *Weight_1 = w[0];
  *Weight_2 = w[1];
  *Weight_3 = w[2];
}

// The smallest weight belongs to the widest corner. A right triangle with equal legs has weights
// 0, 0.5 and 0.5, so it returns 0, and a triangle with a zero-length edge returns -1.
void ru3_face_ang_w(INT_ Node_1, INT_ Node_2, INT_ Node_3, double *Weight_1, double *Weight_2,
                    double *Weight_3, double *Smallest_Weight, const double *Coordinates)
{
  ru3_tria_face_ang_w(Node_1, Node_2, Node_3, Weight_1, Weight_2, Weight_3, Coordinates);
  *Smallest_Weight = std::min({*Weight_1, *Weight_2, *Weight_3});
}

// A quad with two successive nodes at the same point gets -1 at all four corners, not the weights
// of the triangle it has collapsed to.
void ru3_quad_face_ang_w(INT_ Node_1, INT_ Node_2, INT_ Node_3, INT_ Node_4, double *Weight_1,
                         double *Weight_2, double *Weight_3, double *Weight_4, const double *Coordinates)
{
  const INT_ n[4] = {Node_1, Node_2, Node_3, Node_4};
  double w[4];
  polygon_weights(n, Coordinates, w);
  *Weight_1 = w[0];
  *Weight_2 = w[1];
  *Weight_3 = w[2];
  *Weight_4 = w[3];
}

// The vector is the cross product of the edges leaving Node_1, so it is twice the area long and
// flips when two nodes are swapped. Legs of 3 and 4 at a right angle give Length2 = 144 for an
// area of 6.
void ru3_face_area(INT_ Node_1, INT_ Node_2, INT_ Node_3, double *x, double *y, double *z, double *Length2,
                   const double *Coordinates)
{
  const double *p1 = Coordinates + 3 * Node_1, *p2 = Coordinates + 3 * Node_2, *p3 = Coordinates + 3 * Node_3;
  const double ux = p2[0] - p1[0], uy = p2[1] - p1[1], uz = p2[2] - p1[2];
  const double vx = p3[0] - p1[0], vy = p3[1] - p1[1], vz = p3[2] - p1[2];
  *x = uy * vz - uz * vy;
  *y = uz * vx - ux * vz;
  *z = ux * vy - uy * vx;
  *Length2 = *x * *x + *y * *y + *z * *z;
}

// Picks the candidate met first when turning from the reference face about the edge, right-handed
// around A to B. Swapping Node_A and Node_B reverses the turn and can change the choice. Slot and
// Face stay 0 when nothing qualifies. The candidate arrays are 1-based.
void ru3_ibfe(INT_ Node_A, INT_ Node_B, INT_ Node_R, INT_ Number_of_Candidates, INT_ *Slot, INT_ *Face,
              const INT_ *Candidate_Slot, const INT_ *Candidate_Face, const INT_ *Surf_Tria_Connectivity,
              const double *Coordinates)
{
  *Slot = 0;
  *Face = 0;
  if (Number_of_Candidates < 1)
    return;
  // A lone candidate is taken without any geometric test, even if its face has no area.
  if (Number_of_Candidates == 1) {
    *Slot = Candidate_Slot[1];
    *Face = Candidate_Face[1];
    return;
  }
  const double *p = Coordinates;
  const double *a = p + 3 * Node_A, *b = p + 3 * Node_B, *r = p + 3 * Node_R;
  const double ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
  // Crosses the edge with the vector from A to t, so all normals share the edge direction and
  // differ only by the turn about it.
  auto normal = [&](const double *t, double *n) {
    const double tx = t[0] - a[0], ty = t[1] - a[1], tz = t[2] - a[2];
    n[0] = ey * tz - ez * ty;
    n[1] = ez * tx - ex * tz;
    n[2] = ex * ty - ey * tx;
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  };
  double n0[3];
  const double l0 = normal(r, n0);
  // A reference face without area gives no direction to compare with.
  if (l0 == 0.0)
    return;
  // Scores lie between -3 and 1, so the first usable candidate beats this start value.
  double best = -4.0;
  for (INT_ i = 1; i <= Number_of_Candidates; ++i) {
    // Candidate_Slot is a position from 1 to 3 in the face and selects the node compared with
    // Node_R.
    const INT_ t_node = Surf_Tria_Connectivity[3 * Candidate_Face[i] + Candidate_Slot[i] - 1];
    const double *t = p + 3 * t_node;
    // The test is on coordinates, so a face whose node merely coincides with Node_R under another
    // number is skipped as well.
    if (t[0] == r[0] && t[1] == r[1] && t[2] == r[2])
      continue;
    double n[3];
    const double l = normal(t, n);
    if (l == 0.0)
      continue;
    const double c = (n[0] * n0[0] + n[1] * n0[1] + n[2] * n0[2]) / (l * l0);
    const double side = (t[0] - a[0]) * n0[0] + (t[1] - a[1]) * n0[1] + (t[2] - a[2]) * n0[2];
    // The cosine alone cannot tell 90 from 270 degrees, so the side of the reference plane splits
    // them. Angles of 0, 90 and 180 score 1, 0 and -1, while 270 scores -2 and the score nears -3
    // towards 360. The highest score is therefore the smallest turn.
    const double score = side >= 0.0 ? c : -2.0 - c;
    // The strict comparison keeps the earlier candidate on a tie.
    if (score > best) {
      best = score;
      *Slot = Candidate_Slot[i];
      *Face = Candidate_Face[i];
    }
  }
}
