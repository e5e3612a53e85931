// Element measures. Each kind is described once by its outward face cycles
// (for a positive element) and its edge list; the dihedral angle at an edge
// is read between the two faces that run along it. Quad normals are the
// cross product of the diagonals. The quality functions follow the
// volume-to-length and volume-to-circumradius ratios normalised to 1 for the
// ideal element (equal edges; the regular tet for the circumradius).
//
// Degenerate input gives finite values: a face without area counts as a
// 180-degree dihedral angle, a zero volume or a zero edge in a denominator
// gives Q 0, a flat tet's circumsphere is its centroid with radius DBL_MAX.
#include "ru3_quality.h"

#include "ru3.h"
#include "ru3_geom_internal.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

using namespace ru3_geom;

namespace
{

// An element kind: face cycles (positions 0-based; a 3-cycle has -1 last)
// and the edges in output order.
struct Kind {
  // The counts bound what may be read: face rows past nfaces and edge rows past nedges are zero
  // filler, not entries. Faces and edges hold positions in the element's node list, not grid node
  // numbers.
  int nodes, nfaces, nedges;
  int face[6][4];
  int edge[12][2];
};

// Outward cycles for a positive element. The tria cycles of the pyramid and
// the first face of the prism and hex are the reverse of the listed element
// faces, which point inward for a positive element.
constexpr Kind kTet{4,
                    4,
                    6,
                    {{0, 2, 1, -1}, {0, 1, 3, -1}, {1, 2, 3, -1}, {2, 0, 3, -1}},
                    {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}};
// Position 2 is the apex and 0, 1, 4, 3 is the base cycle, so the base is not the first four
// nodes. The splits in ru3_pyramid_qvrr rely on the same numbering.
constexpr Kind kPyramid{5,
                        5,
                        8,
                        {{0, 1, 4, 3}, {0, 2, 1, -1}, {1, 2, 4, -1}, {4, 2, 3, -1}, {3, 2, 0, -1}},
                        {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 4}}};
// The caps are 0, 1, 2 and 3, 4, 5, and lateral edges join i to i + 3. No cap edge has a position
// difference of 3, which is how qvlr_layered tells the two sorts apart, so each edge must keep its
// lower position first.
constexpr Kind kPrism{6,
                      5,
                      9,
                      {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}},
                      {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 4}, {3, 4}, {2, 5}, {3, 5}, {4, 5}}};
// Lateral edges join i to i + 4, while cap edges differ by 1 or 3; qvlr_layered depends on this
// too.
constexpr Kind kHex{
    8,
    6,
    12,
    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
    {{0, 1}, {1, 2}, {0, 3}, {2, 3}, {0, 4}, {1, 5}, {4, 5}, {2, 6}, {5, 6}, {3, 7}, {4, 7}, {6, 7}}};

int face_size(const Kind &k, int f)
{
  return k.face[f][3] < 0 ? 3 : 4;
}

// The two faces along each edge, found once per kind.
struct EdgeFaces {
  int f[12][2];
  // Needs every edge of the kind to occur in two face cycles, since f is not preset and a missing
  // match would stay uninitialised. For tet edge 0, nodes 0 and 1, face 0 has the step 1 to 0 and
  // face 1 the step 0 to 1, so f[0] becomes {0, 1}.
  explicit EdgeFaces(const Kind &k)
  {
    for (int e = 0; e < k.nedges; ++e) {
      int found = 0;
      for (int f0 = 0; f0 < k.nfaces && found < 2; ++f0) {
        const int s = face_size(k, f0);
        for (int i = 0; i < s; ++i) {
          const int a = k.face[f0][i], b = k.face[f0][(i + 1) % s];
          // Two outward cycles run along their shared edge in opposite directions, so both orders
          // must match.
          if ((a == k.edge[e][0] && b == k.edge[e][1]) || (a == k.edge[e][1] && b == k.edge[e][0])) {
            f[e][found++] = f0;
            break;
          }
        }
      }
    }
  }
};

// Inlined into its loops: with the kind known there, the face cycles fold
// into constants (the dihedral measures of the tet run per element of
// whole grids).
[[gnu::always_inline]] inline V3 face_normal(const Kind &k, int f, const V3 *p)
{
  const int *c = k.face[f];
  // Both forms give a vector of twice the face area, so zero length marks a face without area. The
  // direction follows the cycle: outward for a positive element.
  if (face_size(k, f) == 3)
    return cross(p[c[1]] - p[c[0]], p[c[2]] - p[c[0]]);
  return cross(p[c[2]] - p[c[0]], p[c[3]] - p[c[1]]);
}

// Writes one cosine per edge, in the order of the kind's edge list. With outward normals the inner
// dihedral cosine is the negated cosine between the normals: perpendicular cube faces give 0, and
// a regular tet, whose normals have cosine -1/3, gives 1/3.
[[gnu::always_inline]] inline void dihedral_cosines(const Kind &k, const EdgeFaces &ef, const V3 *p,
                                                    double *out)
{
  // Sized for the hex, which has the most faces of the four kinds.
  V3 n[6];
  for (int f = 0; f < k.nfaces; ++f)
    n[f] = face_normal(k, f, p);
  for (int e = 0; e < k.nedges; ++e) {
    const V3 a = n[ef.f[e][0]], b = n[ef.f[e][1]];
    const double d = std::sqrt(norm2(a) * norm2(b));
    // The clamp removes rounding just outside -1 to 1, which would make a later acos fail. If
    // either normal is zero, d is 0 and the result is -1, the cosine of 180 degrees.
    out[e] = d > 0.0 ? std::clamp(-dot(a, b) / d, -1.0, 1.0) : -1.0;
  }
}

// N is deduced from the braced node list at the call, so the array has exactly as many points as
// nodes were given, in that order.
template <std::size_t N> std::array<V3, N> points(const INT_ (&v)[N], const double *x)
{
  std::array<V3, N> p;
  for (std::size_t i = 0; i < N; ++i)
    p[i] = pt(x, v[i]);
  return p;
}

// Shortest edge as a squared length; dxchk takes the root, the dxmins functions do not.
double min_edge2(const Kind &k, const V3 *p)
{
  double m = DBL_MAX;
  for (int e = 0; e < k.nedges; ++e)
    m = std::min(m, norm2(p[k.edge[e][1]] - p[k.edge[e][0]]));
  return m;
}

// Six times the signed volume, positive when the kTet face cycles point outward. The unit corner
// tet gives 1, for a volume of 1/6.
double tet_v(V3 a, V3 b, V3 c, V3 d)
{
  return dot(b - a, cross(c - a, d - a));
}

// Signed cube root form of the normalised ratio: (c F V^2)^(1/3) with the
// sign of V, over the denominator; 0 for a zero volume or denominator.
double ratio(double c, double F, double V, double denominator)
{
  // The negated comparison also rejects a NaN denominator, and the F test catches a quotient that
  // overflowed because the shortest edge was tiny.
  if (V == 0.0 || !(denominator > 0.0) || !std::isfinite(F))
    return 0.0;
  // V squared grows with the sixth power of length, so its cube root and the denominator both grow
  // with the square and Q does not depend on size. Squaring loses the sign of V, which is put back
  // below so that inverted elements score negative.
  const double q = std::pow(c * F * V * V, 1.0 / 3.0) / denominator;
  return V < 0.0 ? -q : q;
}

// Q of a tet or pyramid: all edges alike, F = (R / (edges - 1)) / m.
double qvlr_uniform(const Kind &k, const V3 *p, double V, double c, INT_ flag)
{
  double S = 0.0, m = DBL_MAX;
  for (int e = 0; e < k.nedges; ++e) {
    const double l2 = norm2(p[k.edge[e][1]] - p[k.edge[e][0]]);
    S += l2;
    m = std::min(m, l2);
  }
  // R is the sum over all edges but the shortest.
  const double R = S - m;
  // The flagged form divides by m, so a zero edge has to leave here.
  if (flag != 0 && m <= 0.0)
    return 0.0;
  // Flagged, F is the mean of the other squared edges over the shortest one, and F * m + R counts
  // the shortest edge as if it had that mean length. For a regular tet of edge 1, V squared is
  // 1/2, F is 1, and the cube root of 432 / 2 is 6, over a denominator of 6: Q is 1. Unflagged,
  // the denominator is the plain sum of squared edges.
  const double F = flag != 0 ? (R / (k.nedges - 1)) / m : 1.0;
  return ratio(c, F, V, F * m + R);
}

// Q of a prism or hex: T over the cap edges, E over the lateral ones.
double qvlr_layered(const Kind &k, const V3 *p, double V, double c, INT_ flag, int lateral_from,
                    int lateral_to)
{
  double T = 0.0, E = 0.0;
  for (int e = 0; e < k.nedges; ++e) {
    const int a = k.edge[e][0], b = k.edge[e][1];
    const double l2 = norm2(p[b] - p[a]);
    // Relies on the node numbering of kPrism and kHex, where this difference occurs on lateral
    // edges and on no cap edge.
    const bool lateral = b - a == lateral_to - lateral_from;
    (lateral ? E : T) += l2;
  }
  if (flag != 0 && E <= 0.0)
    return 0.0;
  // T / 2 is the squared edge sum of one cap, and E has as many edges as one cap, so F is 1 for
  // equal edges. Flagged, F offsets stretching along the lateral edges: a right prism with unit
  // caps and height 0.1 has T 6, E 0.03 and F 100 and still scores 1, against about 0.32
  // unflagged.
  const double F = flag != 0 ? (T / 2.0) / E : 1.0;
  return ratio(c, F, V, F * E + T);
}

// Six times the signed volume over the cubed circumradius, scaled to 1 for the regular tet. The
// unit corner tet has V 1 and R squared 0.75 and scores 0.5; an inverted tet scores negative.
double qvrr_points(V3 p1, V3 p2, V3 p3, V3 p4)
{
  const V3 a = p2 - p1, b = p3 - p1, c = p4 - p1;
  const double V = dot(a, cross(b, c));
  if (V == 0.0)
    return 0.0;
  // Circumcentre relative to p1, so its length is the circumradius. The division by V is why V 0
  // returns earlier; ru3_dv uses the same formula.
  const V3 o = (1.0 / (2.0 * V)) * (norm2(a) * cross(b, c) + norm2(b) * cross(c, a) + norm2(c) * cross(a, b));
  const double R = std::sqrt(norm2(o));
  if (!(R > 0.0) || !std::isfinite(R))
    return 0.0;
  return 0.3247595264191645 * V / (R * R * R);
}

// Score of a split: its worst tet, capped at 1.
template <std::size_t N> double split_score(const int (&tets)[N][4], const V3 *p)
{
  double s = 1.0;
  for (const auto &t : tets)
    s = std::min(s, qvrr_points(p[t[0]], p[t[1]], p[t[2]], p[t[3]]));
  return s;
}

double prism_qvrr_points(const V3 *p)
{
  // Each of the three quad faces can be cut along two diagonals, giving eight combinations. These
  // are the six that yield three tets; the two in which the diagonals chase each other round the
  // prism cannot be filled without an extra node.
  static constexpr int splits[6][3][4] = {
      {{0, 1, 2, 3}, {3, 1, 2, 4}, {3, 4, 2, 5}}, {{0, 1, 2, 3}, {3, 1, 2, 5}, {3, 1, 5, 4}},
      {{0, 1, 2, 4}, {0, 4, 2, 3}, {3, 4, 2, 5}}, {{0, 1, 2, 4}, {0, 4, 2, 5}, {0, 4, 5, 3}},
      {{0, 1, 2, 5}, {0, 1, 5, 3}, {3, 1, 5, 4}}, {{0, 1, 2, 5}, {0, 1, 5, 4}, {0, 4, 5, 3}}};
  // Starts below any score so that a prism whose splits are all inverted keeps its negative value.
  double best = -DBL_MAX;
  for (const auto &s : splits)
    best = std::max(best, split_score(s, p));
  return best;
}

const EdgeFaces &edge_faces(const Kind &k)
{
  // All four tables are built on the first call and then kept, so the face search does not run per
  // element.
  static const EdgeFaces tet(kTet), pyr(kPyramid), pri(kPrism), hex(kHex);
  // Kinds are told apart by address, so pass one of the four constants itself: a copy would get
  // the hex table.
  return &k == &kTet ? tet : &k == &kPyramid ? pyr : &k == &kPrism ? pri : hex;
}

template <std::size_t N>
int dxchk(const Kind &k, INT_ element, const INT_ *conn, double *min_length, double *tol_length,
          const double *x, double tolerance)
{
  // Element rows start at N * element, so element 1 begins at conn[N]. The index is widened before
  // the product, which may exceed INT_.
  const INT_ *v = conn + N * static_cast<std::ptrdiff_t>(element);
  V3 p[N];
  for (std::size_t i = 0; i < N; ++i)
    p[i] = pt(x, v[i]);
  *tol_length = ru3_dxref(static_cast<INT_>(N), v, x) * tolerance;
  *min_length = std::sqrt(min_edge2(k, p));
  // Strict comparison: an element whose nodes all coincide has both lengths 0 and returns 0, while
  // a zero edge in an element with extent is reported for a positive tolerance.
  return *min_length < *tol_length ? 1 : 0;
}

} // namespace

void ru3_tet_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double *Cosines, const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4}, Coordinates);
  dihedral_cosines(kTet, edge_faces(kTet), p.data(), Cosines);
}

void ru3_pyramid_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, double *Cosines,
                          const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4, n5}, Coordinates);
  dihedral_cosines(kPyramid, edge_faces(kPyramid), p.data(), Cosines);
}

void ru3_prism_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, double *Cosines,
                        const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4, n5, n6}, Coordinates);
  dihedral_cosines(kPrism, edge_faces(kPrism), p.data(), Cosines);
}

void ru3_hex_dh_ang_w(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8, double *Cosines,
                      const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4, n5, n6, n7, n8}, Coordinates);
  dihedral_cosines(kHex, edge_faces(kHex), p.data(), Cosines);
}

// Works on plain coordinates and squared quantities, so no root is taken. Unlike dihedral_cosines,
// the product of the normals is not negated: coplanar faces have equal outward directions and give
// 1, the value also used for a face without area.
void ru3_dh_ang_w(double *Weights, double x1, double y1, double z1, double x2, double y2, double z2,
                  double x3, double y3, double z3, double x4, double y4, double z4)
{
  const V3 p[4] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  const EdgeFaces &ef = edge_faces(kTet);
  V3 n[4];
  for (int f = 0; f < 4; ++f)
    n[f] = face_normal(kTet, f, p);
  for (int e = 0; e < 6; ++e) {
    const V3 a = n[ef.f[e][0]], b = n[ef.f[e][1]];
    const double d = norm2(a) * norm2(b);
    Weights[e] = d > 0.0 ? ssq(dot(a, b)) / d : 1.0;
  }
}

double ru3_tet_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ Length_Ratio_Flag, const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4}, Coordinates);
  return qvlr_uniform(kTet, p.data(), tet_v(p[0], p[1], p[2], p[3]), 432.0, Length_Ratio_Flag);
}

double ru3_qvlr(INT_ Length_Ratio_Flag, double x1, double y1, double z1, double x2, double y2, double z2,
                double x3, double y3, double z3, double x4, double y4, double z4)
{
  const V3 p[4] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  return qvlr_uniform(kTet, p, tet_v(p[0], p[1], p[2], p[3]), 432.0, Length_Ratio_Flag);
}

double ru3_pyramid_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ Length_Ratio_Flag,
                        const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4, n5}, Coordinates);
  // The constants of the qvlr functions make equal edges score 1 with V as six times the volume.
  // Pyramid with unit edges: V squared 2, cube root of 512 is 8, over 8 edges. Prism: 108 * 6.75
  // gives 9 over 9. Hex: 48 * 36 gives 12 over 12.
  return qvlr_uniform(kPyramid, p.data(), ru3_pyramid_vol(n1, n2, n3, n4, n5, Coordinates), 256.0,
                      Length_Ratio_Flag);
}

double ru3_prism_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ Length_Ratio_Flag,
                      const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4, n5, n6}, Coordinates);
  return qvlr_layered(kPrism, p.data(), ru3_prism_vol(n1, n2, n3, n4, n5, n6, Coordinates), 108.0,
                      Length_Ratio_Flag, 0, 3);
}

double ru3_hex_qvlr(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                    INT_ Length_Ratio_Flag, const double *Coordinates)
{
  const auto p = points({n1, n2, n3, n4, n5, n6, n7, n8}, Coordinates);
  return qvlr_layered(kHex, p.data(), ru3_hex_vol(n1, n2, n3, n4, n5, n6, n7, n8, Coordinates), 48.0,
                      Length_Ratio_Flag, 0, 4);
}

double ru3_tet_qvrr(const INT_ *Nodes, const double *Coordinates)
{
  const double *x = Coordinates;
  return qvrr_points(pt(x, Nodes[0]), pt(x, Nodes[1]), pt(x, Nodes[2]), pt(x, Nodes[3]));
}

double ru3_qvrr(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,
                double z3, double x4, double y4, double z4)
{
  return qvrr_points({x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4});
}

double ru3_pyramid_qvrr(const INT_ *Nodes, const double *Coordinates)
{
  V3 p[5];
  for (int i = 0; i < 5; ++i)
    p[i] = pt(Coordinates, Nodes[i]);
  // The two ways to cut the base, along 1-3 or 0-4, each leaving two tets that share the apex 2.
  // The better cut counts, and even the pyramid with equal edges reaches only about 0.65.
  static constexpr int a[2][4] = {{0, 1, 2, 3}, {3, 1, 2, 4}}, b[2][4] = {{0, 1, 2, 4}, {0, 4, 2, 3}};
  return std::max(split_score(a, p), split_score(b, p));
}

double ru3_prism_qvrr(const INT_ *Nodes, const double *Coordinates)
{
  V3 p[6];
  for (int i = 0; i < 6; ++i)
    p[i] = pt(Coordinates, Nodes[i]);
  return prism_qvrr_points(p);
}

double ru3_hex_qvrr(const INT_ *Nodes, const double *Coordinates)
{
  V3 p[8];
  for (int i = 0; i < 8; ++i)
    p[i] = pt(Coordinates, Nodes[i]);
  // The hex is cut through nodes 0, 2, 6, 4 into two prisms, each listed in kPrism order.
  const V3 pa[6] = {p[0], p[1], p[2], p[4], p[5], p[6]}, pb[6] = {p[0], p[2], p[3], p[4], p[6], p[7]};
  // The weaker prism decides, since both are needed to fill the hex. The lower clamp at 0 means
  // the hex result is never negative, unlike that of the tet, pyramid and prism.
  const double prisms = std::max(0.0, std::min(1.0, std::min(prism_qvrr_points(pa), prism_qvrr_points(pb))));
  // Four corner tets at 1, 3, 4 and 6 around the middle tet 0, 5, 2, 7. In a unit cube the corner
  // tets score 0.5 and the middle one 1, so this split scores 0.5.
  static constexpr int b[5][4] = {{0, 1, 2, 5}, {0, 2, 3, 7}, {0, 5, 2, 7}, {0, 5, 7, 4}, {2, 7, 5, 6}};
  static constexpr int c[5][4] = {{0, 1, 3, 4}, {1, 2, 3, 6}, {1, 6, 4, 5}, {1, 3, 4, 7}, {7, 4, 1, 6}};
  return std::max({prisms, split_score(b, p), split_score(c, p)});
}

double ru3_tet_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, const double *Coordinates)
{
  // Returns the squared length. The temporary array lives until the call has returned, so handing
  // out its data pointer here is valid.
  return min_edge2(kTet, points({n1, n2, n3, n4}, Coordinates).data());
}

double ru3_pyramid_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, const double *Coordinates)
{
  return min_edge2(kPyramid, points({n1, n2, n3, n4, n5}, Coordinates).data());
}

double ru3_prism_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, const double *Coordinates)
{
  return min_edge2(kPrism, points({n1, n2, n3, n4, n5, n6}, Coordinates).data());
}

double ru3_hex_dxmins(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                      const double *Coordinates)
{
  return min_edge2(kHex, points({n1, n2, n3, n4, n5, n6, n7, n8}, Coordinates).data());
}

int ru3_tet_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                  const double *Coordinates, double Tolerance)
{
  return dxchk<4>(kTet, Element, Connectivity, Min_Length, Tol_Length, Coordinates, Tolerance);
}

int ru3_pyramid_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                      const double *Coordinates, double Tolerance)
{
  return dxchk<5>(kPyramid, Element, Connectivity, Min_Length, Tol_Length, Coordinates, Tolerance);
}

int ru3_prism_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                    const double *Coordinates, double Tolerance)
{
  return dxchk<6>(kPrism, Element, Connectivity, Min_Length, Tol_Length, Coordinates, Tolerance);
}

int ru3_hex_dxchk(INT_ Element, const INT_ *Connectivity, double *Min_Length, double *Tol_Length,
                  const double *Coordinates, double Tolerance)
{
  return dxchk<8>(kHex, Element, Connectivity, Min_Length, Tol_Length, Coordinates, Tolerance);
}

// Longest side of the axis-aligned bounding box, not the largest distance: nodes at (0, 0, 0) and
// (3, 4, 0) give 4, not 5. Fewer than two nodes have no extent and give 0.
double ru3_dxref(INT_ n, const INT_ *Nodes, const double *Coordinates)
{
  if (n < 2)
    return 0.0;
  V3 lo = pt(Coordinates, Nodes[0]), hi = lo;
  for (INT_ i = 1; i < n; ++i) {
    const V3 p = pt(Coordinates, Nodes[i]);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// Squared distance; take the root for a length.
double ru3_dxs(INT_ n1, INT_ n2, const double *Coordinates)
{
  return norm2(pt(Coordinates, n2) - pt(Coordinates, n1));
}

// Circumsphere of one tet, with the radius returned squared. The unit corner tet at the origin
// gives the centre (0.5, 0.5, 0.5) and Radius2 0.75.
void ru3_dv(INT_ Element, const INT_ *Vol_Tet_Connectivity, double *Radius2, double *xc, double *yc,
            double *zc, const double *Coordinates)
{
  const INT_ *v = Vol_Tet_Connectivity + 4 * static_cast<std::ptrdiff_t>(Element);
  const V3 p1 = pt(Coordinates, v[0]), a = pt(Coordinates, v[1]) - p1, b = pt(Coordinates, v[2]) - p1,
           c = pt(Coordinates, v[3]) - p1;
  const double V = dot(a, cross(b, c));
  if (V == 0.0) {
    // Mean of the four nodes, written relative to p1; four coplanar points have no finite
    // circumsphere to return.
    const V3 g = p1 + 0.25 * (a + b + c);
    *xc = g.x;
    *yc = g.y;
    *zc = g.z;
    *Radius2 = DBL_MAX;
    return;
  }
  const V3 o = (1.0 / (2.0 * V)) * (norm2(a) * cross(b, c) + norm2(b) * cross(c, a) + norm2(c) * cross(a, b));
  *xc = p1.x + o.x;
  *yc = p1.y + o.y;
  *zc = p1.z + o.z;
  *Radius2 = norm2(o);
}
