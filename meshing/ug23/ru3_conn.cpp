// Node lists, tetrahedron neighbours, largest boundary node and plane frames.
#include "ru3.h"
#include "ug23_lists.h"

#include <cmath>

// Builds the connectivity tables of a tetrahedral grid and holds small helpers for plane frames.
// The node-to-face and node-to-element lists both come from ug23_build_node_list, called with
// three nodes per triangle or four per tetrahedron. ru3_ieliel reads an element list and index of
// that kind to link tetrahedra across shared faces, so they have to be filled before it runs.
// Connectivity arrays are 1-based: entity i of width w starts at w * i.
int ru3_ibfin(INT_ Number_of_Surf_Trias, INT_ *Max_List_Length, INT_ Number_of_Nodes, INT_ *List_Length,
              const INT_ *Surf_Tria_Connectivity, INT_ **Node_Face_List, INT_ *Node_Face_Index)
{
  return ug23_build_node_list(3, 1, Number_of_Surf_Trias, nullptr, Max_List_Length, Number_of_Nodes,
                              List_Length, Surf_Tria_Connectivity, Node_Face_List, Node_Face_Index, 100317,
                              "unable to allocase required memory");
}

int ru3_ielin(INT_ First, INT_ Last, INT_ *Max_List_Length, INT_ Number_of_Nodes, INT_ *List_Length,
              const INT_ *Vol_Tet_Connectivity, const INT_ *Elem_Flag, INT_ **Node_Elem_List,
              INT_ *Node_Elem_Index)
{
  return ug23_build_node_list(4, First, Last, Elem_Flag, Max_List_Length, Number_of_Nodes, List_Length,
                              Vol_Tet_Connectivity, Node_Elem_List, Node_Elem_Index, 100301,
                              "unable to allocate required memory");
}

namespace
{

// Nodes of face k (1..4) of a tetrahedron as local positions 0..3, in the
// order that makes the face normal point out of a positive element.
constexpr int kTetFace[5][3] = {{0, 0, 0}, {1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 0}};

} // namespace

// Face k lies opposite local node k - 1, so nbr[4 * i + k - 1] is the element across from that
// node, and 0 means that none was linked.
int ru3_ieliel(INT_ Number_of_Vol_Tets, const INT_ *Node_Elem_List, const INT_ *Vol_Tet_Connectivity,
               const INT_ *Node_Elem_Index, INT_ *Vol_Tet_Neighbors)
{
  const INT_ *tet = Vol_Tet_Connectivity;
  INT_ *nbr = Vol_Tet_Neighbors;
  for (INT_ i = 1; i <= Number_of_Vol_Tets; ++i)
    for (int k = 0; k < 4; ++k)
      nbr[4 * i + k] = 0;

  for (INT_ i = 1; i <= Number_of_Vol_Tets; ++i) {
    for (int k = 1; k <= 4; ++k) {
      // Links are written from both sides at once, so a filled slot was set while a lower-numbered
      // element was handled.
      if (nbr[4 * i + k - 1] != 0)
        continue;
      const INT_ a = tet[4 * i + kTetFace[k][0]];
      const INT_ b = tet[4 * i + kTetFace[k][1]];
      const INT_ c = tet[4 * i + kTetFace[k][2]];
      // The whole list of node a is scanned even after a match: a second
      // element on the same face means the grid is not a valid volume grid,
      // and a silently overwritten link would hide it.
      INT_ found = 0;
      int opposite = 0;
      // Any element on this face also holds node a, so the list of a is enough. It runs from
      // Index[a] up to but excluding Index[a + 1].
      for (INT_ p = Node_Elem_Index[a]; p < Node_Elem_Index[a + 1]; ++p) {
        const INT_ e = Node_Elem_List[p];
        if (e == i)
          continue;
        const INT_ *en = tet + 4 * e;
        int marked = 0, hits = 0;
        for (int m = 0; m < 4; ++m) {
          if (en[m] == a || en[m] == b || en[m] == c) {
            marked |= 1 << m;
            ++hits;
          }
        }
        if (hits < 3)
          continue;
        if (found != 0)
          return ug_error(314, "element connectivity is not valid");
        found = e;
        opposite = 0;
        // The lowest clear bit is the node of e off the face: matches at positions 0, 2 and 3 give
        // marked = 13 and opposite = 1.
        while (marked & (1 << opposite))
          ++opposite;
      }
      // opposite reaches 4 when all four nodes of e match, and no link is stored then.
      if (found != 0 && opposite < 4) {
        nbr[4 * i + k - 1] = found;
        nbr[4 * found + opposite] = i;
      }
    }
  }
  return 0;
}

void ru3_nnodeb(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ *Number_of_Bnd_Nodes,
                const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity)
{
  ru3_p2_nnodeb(Number_of_Surf_Trias, Number_of_Surf_Quads, Number_of_Bnd_Nodes, 1, Surf_Tria_Connectivity,
                Surf_Quad_Connectivity, nullptr, nullptr);
}

// Gives the highest node number, not a count: faces on nodes 3, 7 and 9 give 9, and no faces give
// 0. The P2 arrays are read only for Order 2.
void ru3_p2_nnodeb(INT_ Number_of_Surf_Trias, INT_ Number_of_Surf_Quads, INT_ *Number_of_Bnd_Nodes,
                   INT_ Order, const INT_ *Surf_Tria_Connectivity, const INT_ *Surf_Quad_Connectivity,
                   const INT_ *Surf_P2_Tria_Nodes, const INT_ *Surf_P2_Quad_Nodes)
{
  INT_ largest = 0;
  auto scan = [&largest](INT_ n, int width, const INT_ *a) {
    for (INT_ i = 1; i <= n; ++i)
      for (int k = 0; k < width; ++k)
        largest = a[width * i + k] > largest ? a[width * i + k] : largest;
  };
  scan(Number_of_Surf_Trias, 3, Surf_Tria_Connectivity);
  scan(Number_of_Surf_Quads, 4, Surf_Quad_Connectivity);
  if (Order == 2) {
    scan(Number_of_Surf_Trias, 3, Surf_P2_Tria_Nodes);
    scan(Number_of_Surf_Quads, 5, Surf_P2_Quad_Nodes);
  }
  *Number_of_Bnd_Nodes = largest;
}

// With n the unit input and e a coordinate axis, v = n x e and u = v x n form a right-handed frame
// where u x v = n. For (0, 0, 2) this yields u = (1, 0, 0) and v = (0, 1, 0). The input must be
// non-zero, since it is divided by its length.
void ru3_proj_vector(double *ux, double *uy, double *uz, double *vx, double *vy, double *vz, double x,
                     double y, double z)
{
  const double len = std::sqrt(x * x + y * y + z * z);
  const double nx = x / len, ny = y / len, nz = z / len;
  // The axis along which n is smallest is the one farthest from parallel.
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  const double amin = std::fmin(ax, std::fmin(ay, az));
  double ex = 0.0, ey = 0.0, ez = 0.0;
  if (ax == amin)
    ex = 1.0;
  else if (ay == amin)
    ey = 1.0;
  else
    ez = 1.0;
  double wx = ny * ez - nz * ey;
  double wy = nz * ex - nx * ez;
  double wz = nx * ey - ny * ex;
  // The smallest component of a unit vector is at most 1/sqrt(3), so wl stays above about 0.81 and
  // the division is well conditioned.
  const double wl = std::sqrt(wx * wx + wy * wy + wz * wz);
  wx /= wl;
  wy /= wl;
  wz /= wl;
  *vx = wx;
  *vy = wy;
  *vz = wz;
  *ux = wy * nz - wz * ny;
  *uy = wz * nx - wx * nz;
  *uz = wx * ny - wy * nx;
}

// Drops the part along the normal, so a round trip through ru3_proj_xyz_from_uv returns the point
// projected onto the plane through the origin.
void ru3_proj_uv_from_xyz(double *u, double *v, double x, double y, double z, double ux, double uy, double uz,
                          double vx, double vy, double vz)
{
  *u = ux * x + uy * y + uz * z;
  *v = vx * x + vy * y + vz * z;
}

void ru3_proj_xyz_from_uv(double *x, double *y, double *z, double u, double v, double ux, double uy,
                          double uz, double vx, double vy, double vz)
{
  *x = u * ux + v * vx;
  *y = u * uy + v * vy;
  *z = u * uz + v * vz;
}
