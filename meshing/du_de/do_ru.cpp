// DO_RU grid-quality statistics: the measures of each element, their
// statistics and distribution, the report and the data files.
#include "do_ru.h"
#include "du_de_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

using du_de_detail::at;

namespace
{

constexpr double Degrees = 57.29577951308232;
// Kind 0 is the simplex: trias, then quads on the surface; tets, pyramids, prisms, then hexes in
// the volume. Count arrays, the tables and Shapes are all indexed in this order, and only kind 0
// has ratio measures.
constexpr int Kinds = 4;

// Fixed settings of one measure.
struct Measure {
  const char *name;
  const char *suffix;
  // Values one element of each kind yields; 0 where the measure does not apply to that kind.
  INT_ per_element[Kinds];
  // The percentages of elements out of bounds use upper and lower. The distribution covers
  // range_lower to range_upper, with increment as the wished bin width.
  double upper, lower, increment, range_upper, range_lower;
};

// Bit b of the measure flag selects row b, here and in Volume_Table. Rows 1 to 3 must also keep
// the order in which tria_ratios and tet_ratios return their values, since those are picked by b -
// 1.
const Measure Surface_Table[4] = {
    {"Surface Face Angle", ".gq.surf.angle.data", {3, 4, 0, 0}, 120, 30, 5, 180, 0},
    {"Surface Radius Ratio (2*Ri/Rc)", ".gq.surf.rratio.data", {1, 0, 0, 0}, 1, 0.7, 0.01, 1, 0},
    {"Surface Area Ratio [(0.384900)*Area/Rc**2)]", ".gq.surf.aratio.data", {1, 0, 0, 0}, 1, 0.3, 0.01, 1, 0},
    {"Surface Length Ratio (3.464102*Ri/Lmax)", ".gq.surf.lratio.data", {1, 0, 0, 0}, 1, 0.33, 0.01, 1, 0}};
// The angle counts 6, 8, 9, 12 must equal the nedges of Shapes: dihedral_angles writes that many
// values and do_ru_statistics reads this many.
const Measure Volume_Table[4] = {
    {"Dihedral Element Angle", ".gq.vol.angle.data", {6, 8, 9, 12}, 120, 30, 5, 180, 0},
    {"Radius Ratio (3*Ri/Rc)", ".gq.vol.rratio.data", {1, 0, 0, 0}, 1, 0.5, 0.05, 1, 0},
    {"Volume Ratio [(1.948557)*Vol/Rc**3]", ".gq.vol.vratio.data", {1, 0, 0, 0}, 1, 0.3, 0.05, 1, 0},
    {"Length Ratio (4.898979*Ri/Lmax)", ".gq.vol.lratio.data", {1, 0, 0, 0}, 1, 0.3, 0.05, 1, 0}};

// Only the low four bits count, one per table row: flag 11 (binary 1011) gives 3 measures.
INT_ bit_count(INT_ flag)
{
  INT_ m = 0;
  for (int b = 0; b < 4; ++b)
    m += (flag >> b) & 1;
  return m;
}

// Length and stride of one distribution record: nincr bin counts, four element counts at nincr,
// four values-per-element at nincr + 4, and the number of bins in use at nincr + 8. With nincr =
// 100 that is 109 entries. Allocation and use must take the same nincr, or the records overlap
// wrongly.
std::size_t record(INT_ nincr)
{
  return static_cast<std::size_t>(nincr) + 9;
}

// Number of values of measure m and its elements, from its distribution
// record.
std::int64_t values_of(const std::int64_t *d, INT_ nincr)
{
  // For surface angles of 10 trias and 5 quads this gives 10 * 3 + 5 * 4 = 50.
  std::int64_t n = 0;
  for (int k = 0; k < Kinds; ++k)
    n += d[nincr + k] * d[nincr + 4 + k];
  return n;
}

struct V3 {
  double x, y, z;
};
V3 operator-(V3 a, V3 b)
{
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b)
{
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(double s, V3 a)
{
  return {s * a.x, s * a.y, s * a.z};
}
double dot(V3 a, V3 b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(V3 a)
{
  return std::sqrt(dot(a, a));
}
V3 node(const double *xyz, INT_ n)
{
  return {xyz[at(n, 3)], xyz[at(n, 3) + 1], xyz[at(n, 3) + 2]};
}

// Angle in degrees of a cosine, clamped into [-1, 1] first.
double angle_of(double c)
{
  // Rounding can push the cosine of nearly parallel vectors just past 1, where acos would return
  // NaN.
  return std::acos(std::clamp(c, -1.0, 1.0)) * Degrees;
}

// Faces of each volume kind as positions from 0 (the last -1 for a tria),
// all with the same turning sense, and the edges in the order the angles are
// reported. The dihedral angle at an edge is acos(-ni.nj) of the unit
// normals of its two faces, whichever way the element is turned.
struct Shape {
  int nfaces;
  int faces[6][4];
  int nedges;
  int edges[12][2];
};
// Neighbouring faces run through their shared edge in opposite directions: the tet's edge 0-1 goes
// 0 to 1 in the first face and 1 to 0 in the last. Quads are listed round their rim, which the
// diagonal cross product in dihedral_angles needs. The pyramid's apex is position 2 and its base
// 0, 1, 4, 3.
const Shape Shapes[Kinds] = {
    {4,
     {{0, 1, 3, -1}, {1, 2, 3, -1}, {3, 2, 0, -1}, {0, 2, 1, -1}},
     6,
     {{2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 1}}},
    {5,
     {{4, 1, 2, -1}, {4, 2, 3, -1}, {3, 2, 0, -1}, {0, 2, 1, -1}, {0, 1, 4, 3}},
     8,
     {{2, 3}, {3, 4}, {2, 4}, {0, 3}, {0, 2}, {1, 4}, {0, 1}, {1, 2}}},
    {5,
     {{3, 4, 5, -1}, {0, 2, 1, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {3, 5, 2, 0}},
     9,
     {{2, 5}, {1, 4}, {1, 2}, {4, 5}, {0, 3}, {0, 2}, {3, 5}, {0, 1}, {3, 4}}},
    {6,
     {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 7, 3, 0}, {4, 5, 6, 7}, {3, 2, 1, 0}},
     12,
     {{2, 6}, {1, 5}, {1, 2}, {5, 6}, {3, 7}, {2, 3}, {6, 7}, {0, 4}, {0, 3}, {4, 7}, {0, 1}, {4, 5}}}};

// The two faces of each edge of each kind, found once from the face lists.
struct EdgeFaces {
  int f[Kinds][12][2];
  // Each edge is matched with the faces that hold both its ends. The tet's first edge {2, 3} skips
  // face {0, 1, 3}, which lacks 2, and finds {1, 2, 3} and {3, 2, 0}, so f[0][0] becomes {1, 2}.
  EdgeFaces()
  {
    for (int k = 0; k < Kinds; ++k)
      for (int e = 0; e < Shapes[k].nedges; ++e) {
        int found = 0;
        for (int f = 0; f < Shapes[k].nfaces && found < 2; ++f) {
          const int *v = Shapes[k].faces[f];
          const int n = v[3] < 0 ? 3 : 4;
          bool has_a = false, has_b = false;
          for (int i = 0; i < n; ++i) {
            // Membership is enough, without a test that the nodes are neighbours in the face,
            // because no listed edge is the diagonal of a quad face.
            has_a |= v[i] == Shapes[k].edges[e][0];
            has_b |= v[i] == Shapes[k].edges[e][1];
          }
          if (has_a && has_b)
            this->f[k][e][found++] = f;
        }
      }
  }
};
// Defined after Shapes, which its constructor reads; both are only read afterwards.
const EdgeFaces Edge_Faces;

// Dihedral angles of one element of kind k into out (its edge count of
// values); 180 for every edge when a face has no area.
void dihedral_angles(int k, const INT_ *v, const double *xyz, double *out)
{
  const Shape &s = Shapes[k];
  if (k == 0) {
    const V3 p1 = node(xyz, v[0]);
    // A flat tet can still have four faces with area, so the face test below would let it through
    // with a mix of 0 and 180 degrees. Its zero volume is therefore tested first and gives 180
    // throughout.
    if (dot(node(xyz, v[1]) - p1, cross(node(xyz, v[2]) - p1, node(xyz, v[3]) - p1)) == 0.0) {
      std::fill(out, out + s.nedges, 180.0);
      return;
    }
  }
  V3 n[6];
  for (int f = 0; f < s.nfaces; ++f) {
    const int *p = s.faces[f];
    V3 c;
    // A tria's normal comes from two of its sides, a quad's from its two diagonals. The latter
    // also gives one mean normal when the four nodes are not in a plane.
    if (p[3] < 0)
      c = cross(node(xyz, v[p[1]]) - node(xyz, v[p[0]]), node(xyz, v[p[2]]) - node(xyz, v[p[0]]));
    else
      c = cross(node(xyz, v[p[2]]) - node(xyz, v[p[0]]), node(xyz, v[p[3]]) - node(xyz, v[p[1]]));
    const double length = norm(c);
    // Written as a negation so that a NaN length from bad coordinates is caught along with zero.
    if (!(length > 0.0)) {
      std::fill(out, out + s.nedges, 180.0);
      return;
    }
    n[f] = (1.0 / length) * c;
  }
  // The minus sign turns the angle between normals into the angle inside the element. In a cube
  // the normals are perpendicular and give 90; in a regular tet their product is -1/3, so
  // acos(1/3) gives about 70.5. Reversing the element flips both normals and leaves the product as
  // it is.
  for (int e = 0; e < s.nedges; ++e)
    out[e] = angle_of(-dot(n[Edge_Faces.f[k][e][0]], n[Edge_Faces.f[k][e][1]]));
}

// The ratios cannot exceed 1 (the regular element's value); what rounding
// puts above it would otherwise count the regular element as out of bounds.
double at_most_1(double ratio)
{
  return std::min(ratio, 1.0);
}

// The three ratios of a tet (radius, volume, length), 0 when it is flat.
std::array<double, 3> tet_ratios(const INT_ *v, const double *xyz)
{
  const V3 p1 = node(xyz, v[0]), p2 = node(xyz, v[1]), p3 = node(xyz, v[2]), p4 = node(xyz, v[3]);
  const V3 a = p2 - p1, b = p3 - p1, c = p4 - p1;
  // Six times the signed volume; negative when the tet is turned the other way.
  const double v6 = dot(a, cross(b, c));
  // Circumradius from the three edge vectors at p1, carrying the sign of v6. A zero v6 makes it
  // infinite or NaN here, which the test below sorts out before it is used.
  const double rc =
      norm(dot(a, a) * cross(b, c) + dot(b, b) * cross(c, a) + dot(c, c) * cross(a, b)) / (2 * v6);
  // Total area of the four faces.
  const double s =
      0.5 * (norm(cross(a, b)) + norm(cross(b, c)) + norm(cross(c, a)) + norm(cross(p3 - p2, p4 - p2)));
  double l2 = 0.0;
  for (const V3 &e : {a, b, c, p3 - p2, p4 - p2, p4 - p3})
    l2 = std::max(l2, dot(e, e));
  if (v6 == 0.0 || !(s > 0.0) || !(l2 > 0.0) || !std::isfinite(rc))
    return {0.0, 0.0, 0.0};
  // The inscribed radius is three volumes over the total area, 3 * (v6 / 6) / s. For the corner
  // tet with unit edges along the axes v6 = 1 and s = 2.366, so ri = 0.211; with rc = 0.866 the
  // radius ratio is 0.732.
  const double ri = v6 / (2 * s);
  // The factors bring the regular tet to 1. The second is 1.948557 / 6 because v6 is six volumes,
  // and sqrt(24 / l2) is 4.898979 over the longest edge. With v6 negative, ri and rc are negative
  // too, so the first two ratios stay positive and only the length ratio changes sign.
  return {at_most_1(3 * ri / rc), at_most_1(0.3247595264191645 * v6 / (rc * rc * rc)),
          at_most_1(std::sqrt(24 / l2) * ri)};
}

// The three ratios of a tria (radius, area, length), 0 when it is flat.
std::array<double, 3> tria_ratios(V3 p1, V3 p2, V3 p3)
{
  const V3 a = p2 - p1, b = p3 - p1, c = p3 - p2;
  const double la = norm(a), lb = norm(b), lc = norm(c);
  // Here q is the squared area by Heron's formula. For a needle-like tria rounding can make it
  // slightly negative, which the square root below could not take, hence the floor at 0.
  const double s = (la + lb + lc) / 2, q = std::max(s * (s - la) * (s - lb) * (s - lc), 0.0),
               p = la * lb * lc;
  const double lmax = std::max({la, lb, lc});
  // The product of the sides is zero when two corners coincide, and dividing by it must be
  // avoided. Three distinct corners on a line pass this test but have q = 0, which makes the
  // ratios 0 as well.
  if (!(p > 0.0))
    return {0.0, 0.0, 0.0};
  // With ri = sqrt(q) / s and rc = p / (4 * sqrt(q)), 2 * ri / rc becomes 8 * q / (p * s). A 3-4-5
  // tria has s = 6, q = 36, p = 60 and so 288 / 360 = 0.8. In the second ratio 6.1584 is 16 *
  // 0.3849, applied to the cross product, which is twice the area.
  return {at_most_1(8 * q / (p * s)), at_most_1(6.158402871356008 * norm(cross(a, b)) * q / (p * p)),
          at_most_1(std::sqrt(12 * q) / (s * lmax))};
}

// Sets up the distribution and statistics records of the selected measures
// of a part and its names and suffixes; returns M.
INT_ set_up(const Measure (&table)[4], INT_ flag, INT_ nincr, const INT_ (&count)[Kinds], double angle_upper,
            char *names, char *suffixes, std::int64_t *dist, double *stats)
{
  // Records are packed, so m counts selected measures and not table rows: flag 5 puts the angle in
  // record 0 and row 2 in record 1.
  INT_ m = 0;
  for (int b = 0; b < 4; ++b) {
    if (!((flag >> b) & 1))
      continue;
    const Measure &t = table[b];
    std::int64_t *d = dist + record(nincr) * m;
    std::fill(d, d + record(nincr), 0);
    for (int k = 0; k < Kinds; ++k) {
      // The four counts are stored even for kinds that have no values of this measure; the product
      // with per_element is then 0 in values_of.
      d[nincr + k] = count[k];
      d[nincr + 4 + k] = t.per_element[k];
    }
    std::strncpy(names + DO_RU_NAME_SIZE * m, t.name, DO_RU_NAME_SIZE - 1);
    // strncpy leaves no terminator when the text fills the field, so the last byte is set by hand.
    names[DO_RU_NAME_SIZE * m + DO_RU_NAME_SIZE - 1] = '\0';
    std::strncpy(suffixes + DO_RU_SUFFIX_SIZE * m, t.suffix, DO_RU_SUFFIX_SIZE - 1);
    suffixes[DO_RU_SUFFIX_SIZE * m + DO_RU_SUFFIX_SIZE - 1] = '\0';
    double *s = stats + DO_RU_STATS * m;
    std::fill(s, s + DO_RU_STATS, 0.0);
    // Statistics slots: 0 and 1 the bounds, 2 maximum, 3 minimum, 4 average, 5 deviation, 6 and 7
    // the percentages above and below, 8 the bin width, 9 and 10 the range. Slots 2 to 7 stay 0
    // until do_ru_statistics fills them.
    s[0] = b == 0 ? angle_upper : t.upper;
    s[1] = t.lower;
    s[8] = t.increment;
    s[9] = t.range_upper;
    s[10] = t.range_lower;
    ++m;
  }
  return m;
}

template <class T> T *take(INT_ *error, std::size_t n)
{
  // At least one element is requested, so an empty part does not ask for zero bytes.
  return static_cast<T *>(ug_malloc(error, std::max<std::size_t>(n, 1) * sizeof(T)));
}

int malloc_part(int number, const char *text, INT_ nincr, INT_ m, std::int64_t nvalues, char **Names,
                char **Suffixes, std::int64_t **Distribution, double **Values, double **Statistics)
{
  INT_ error = 0;
  *Names = take<char>(&error, static_cast<std::size_t>(DO_RU_NAME_SIZE) * std::max<INT_>(m, 1));
  *Suffixes = take<char>(&error, static_cast<std::size_t>(DO_RU_SUFFIX_SIZE) * 4);
  *Distribution = take<std::int64_t>(&error, record(nincr) * std::max<INT_>(m, 1));
  *Values = take<double>(&error, static_cast<std::size_t>(std::max<std::int64_t>(nvalues, 1)));
  *Statistics = take<double>(&error, static_cast<std::size_t>(DO_RU_STATS) * std::max<INT_>(m, 1));
  // One check covers the five requests. The pointers are cleared after freeing because do_ru_write
  // hands them to the free function even when this fails; left as they were, they would be freed
  // twice.
  if (error) {
    ug_free(*Names);
    ug_free(*Suffixes);
    ug_free(*Distribution);
    ug_free(*Values);
    ug_free(*Statistics);
    *Names = *Suffixes = nullptr;
    *Distribution = nullptr;
    *Values = *Statistics = nullptr;
    return ug_error(number, text);
  }
  return 0;
}

void free_part(char *Names, char *Suffixes, std::int64_t *Distribution, double *Values, double *Statistics)
{
  ug_free(Names);
  ug_free(Suffixes);
  ug_free(Distribution);
  ug_free(Values);
  ug_free(Statistics);
}

// Values of a part for the flag: the angle values, then one per kind-0
// element for each selected ratio.
std::int64_t count_values(INT_ flag, const INT_ (&count)[Kinds], const INT_ (&angles)[Kinds])
{
  std::int64_t n = 0;
  // Each product is formed in 64 bits, as angle values can far outnumber the elements. With flag
  // 15, 100 trias and 20 quads give 300 + 80 angles and 3 * 100 ratios, 680 in all.
  if (flag & 1)
    for (int k = 0; k < Kinds; ++k)
      n += static_cast<std::int64_t>(count[k]) * angles[k];
  // The mask 14 keeps bits 1 to 3, the ratios.
  n += static_cast<std::int64_t>(bit_count(flag & 14)) * count[0];
  return n;
}

} // namespace

// Reduces the flag to what the elements present can supply: values out of range are clamped to 0
// or 15, only the angle is left without trias or tets, and nothing without elements. Flag 15 on a
// surface of quads alone becomes 1. The malloc functions and run_part both go through here, which
// keeps array sizes and contents in step.
INT_ do_ru_effective_flag(INT_ Measure_Flag, INT_ Kind0_Count, INT_ Total_Count)
{
  INT_ flag = std::clamp<INT_>(Measure_Flag, 0, 15);
  if (Kind0_Count <= 0)
    flag &= 1;
  if (Total_Count <= 0)
    flag = 0;
  return flag;
}

int do_ru_malloc_surface(INT_ nincr, INT_ Measure_Flag, INT_ nquad, INT_ ntria, char **Names, char **Suffixes,
                         std::int64_t **Distribution, double **Values, double **Statistics)
{
  const INT_ flag = do_ru_effective_flag(Measure_Flag, ntria, ntria + nquad);
  // These angle counts size the Values array and must match the first row of Surface_Table.
  const INT_ count[Kinds] = {ntria, nquad, 0, 0}, angles[Kinds] = {3, 4, 0, 0};
  return malloc_part(100501, "unable to malloc boundary surface grid quality measure arrays", nincr,
                     bit_count(flag), count_values(flag, count, angles), Names, Suffixes, Distribution,
                     Values, Statistics);
}

int do_ru_malloc_volume(INT_ nincr, INT_ Measure_Flag, INT_ nhex, INT_ npyr, INT_ nprism, INT_ ntet,
                        char **Names, char **Suffixes, std::int64_t **Distribution, double **Values,
                        double **Statistics)
{
  const INT_ flag = do_ru_effective_flag(Measure_Flag, ntet, ntet + npyr + nprism + nhex);
  const INT_ count[Kinds] = {ntet, npyr, nprism, nhex}, angles[Kinds] = {6, 8, 9, 12};
  return malloc_part(100502, "unable to malloc volume grid quality measure arrays", nincr, bit_count(flag),
                     count_values(flag, count, angles), Names, Suffixes, Distribution, Values, Statistics);
}

void do_ru_free_surface(char *Names, char *Suffixes, std::int64_t *Distribution, double *Values,
                        double *Statistics)
{
  free_part(Names, Suffixes, Distribution, Values, Statistics);
}

void do_ru_free_volume(char *Names, char *Suffixes, std::int64_t *Distribution, double *Values,
                       double *Statistics)
{
  free_part(Names, Suffixes, Distribution, Values, Statistics);
}

// Values are laid out measure after measure in bit order, and within the angles trias before
// quads. do_ru_statistics walks the array in that same order without any index, so a change here
// needs the matching change there. The flag is used as given; do_ru_surface passes the reduced
// one.
void do_ru_surface_measures(INT_ Measure_Flag, INT_ Message_Flag, INT_ nquad, INT_ ntria,
                            const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                            const double *Coordinates, double *Values)
{
  if (Message_Flag > 0)
    ug_message("DO_RU    : Evaluating Surface Measures");
  const INT_ *tc = Surf_Tria_Connectivity, *qc = Surf_Quad_Connectivity;
  double *out = Values;
  if (Measure_Flag & 1) {
    for (INT_ f = 1; f <= ntria; ++f) {
      const V3 p1 = node(Coordinates, tc[at(f, 3)]), p2 = node(Coordinates, tc[at(f, 3) + 1]),
               p3 = node(Coordinates, tc[at(f, 3) + 2]);
      const V3 a = p2 - p1, b = p3 - p1, c = p3 - p2;
      const double la = norm(a), lb = norm(b), lc = norm(c);
      // One side without length leaves angles undefined, so all three become 180 and the tria
      // counts as above the upper bound.
      if (!(la > 0.0) || !(lb > 0.0) || !(lc > 0.0)) {
        out[0] = out[1] = out[2] = 180.0;
      } else {
        out[0] = angle_of(dot(a, b) / (la * lb));
        // At the second corner the sides are -a and c, hence the minus sign. For corners (0,0),
        // (1,0), (0,1) the first angle is 90 and this one 45; the third is what is left of 180.
        out[1] = angle_of(-dot(a, c) / (la * lc));
        out[2] = 180.0 - out[0] - out[1];
      }
      out += 3;
    }
    for (INT_ f = 1; f <= nquad; ++f) {
      V3 p[4];
      for (int k = 0; k < 4; ++k)
        p[k] = node(Coordinates, qc[at(f, 4) + k]);
      for (int k = 0; k < 4; ++k) {
        // Sides to the next and the previous corner; (k + 3) % 4 is k - 1 without going negative,
        // so corner 0 uses 1 and 3.
        const V3 u = p[(k + 1) % 4] - p[k], w = p[(k + 3) % 4] - p[k];
        const double lu = norm(u), lw = norm(w);
        out[k] = lu > 0.0 && lw > 0.0 ? angle_of(dot(u, w) / (lu * lw)) : 180.0;
      }
      out += 4;
    }
  }
  // The ratios are worked out afresh for each selected measure and one is kept, because the values
  // of a measure must lie together.
  for (int b = 1; b < 4; ++b) {
    if (!((Measure_Flag >> b) & 1))
      continue;
    for (INT_ f = 1; f <= ntria; ++f)
      *out++ = tria_ratios(node(Coordinates, tc[at(f, 3)]), node(Coordinates, tc[at(f, 3) + 1]),
                           node(Coordinates, tc[at(f, 3) + 2]))[static_cast<std::size_t>(b - 1)];
  }
}

void do_ru_volume_measures(INT_ Measure_Flag, INT_ Message_Flag, INT_ nhex, INT_ npyr, INT_ nprism, INT_ ntet,
                           const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                           const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                           const double *Coordinates, double *Values)
{
  if (Message_Flag > 0)
    ug_message("DO_RU    : Evaluating Volume Measures");
  double *out = Values;
  if (Measure_Flag & 1) {
    // Kind order must agree with the counts do_ru_volume puts in the distribution records, or the
    // statistics would assign values to the wrong elements.
    const INT_ counts[Kinds] = {ntet, npyr, nprism, nhex};
    const INT_ *conn[Kinds] = {Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                               Vol_Hex_Connectivity};
    const INT_ width[Kinds] = {4, 5, 6, 8};
    for (int k = 0; k < Kinds; ++k)
      for (INT_ e = 1; e <= counts[k]; ++e) {
        dihedral_angles(k, &conn[k][at(e, width[k])], Coordinates, out);
        // The step is the number of angles just written, which differs by kind.
        out += Shapes[k].nedges;
      }
  }
  for (int b = 1; b < 4; ++b) {
    if (!((Measure_Flag >> b) & 1))
      continue;
    for (INT_ e = 1; e <= ntet; ++e)
      *out++ = tet_ratios(&Vol_Tet_Connectivity[at(e, 4)], Coordinates)[static_cast<std::size_t>(b - 1)];
  }
}

// Needs the records from set_up and the filled Values. Each measure takes one pass for extremes,
// sum and elements out of bounds, a second for the deviation about the average, and a third for
// the bins; v then moves on to the next measure's values.
void do_ru_statistics(INT_ nincr, INT_ Message_Flag, INT_ M, std::int64_t *Distribution, const double *Values,
                      double *Statistics)
{
  if (Message_Flag > 0)
    ug_message("DO_RU    : Evaluating Statistics");
  const double *v = Values;
  for (INT_ m = 0; m < M; ++m) {
    std::int64_t *d = Distribution + record(nincr) * m;
    double *s = Statistics + DO_RU_STATS * m;
    const std::int64_t n = values_of(d, nincr);
    std::int64_t elements = 0, above = 0, below = 0;
    // Starting from the first value rather than 0 keeps 0 from posing as an extreme; an empty
    // measure reports 0 for both.
    double vmax = n > 0 ? v[0] : 0.0, vmin = vmax, sum = 0.0;
    const double *p = v;
    for (int k = 0; k < Kinds; ++k) {
      // Elements of kinds without values for this measure are counted too, so the percentages
      // refer to the whole part.
      elements += d[nincr + k];
      for (std::int64_t e = 0; e < d[nincr + k]; ++e) {
        // An element counts once however many of its values are out of bounds, and it can count
        // both as above and as below.
        bool is_above = false, is_below = false;
        for (std::int64_t j = 0; j < d[nincr + 4 + k]; ++j, ++p) {
          vmax = std::max(vmax, *p);
          vmin = std::min(vmin, *p);
          sum += *p;
          is_above |= *p > s[0];
          is_below |= *p < s[1];
        }
        above += is_above;
        below += is_below;
      }
    }
    const double average = n > 0 ? sum / static_cast<double>(n) : 0.0;
    double squares = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
      squares += (v[i] - average) * (v[i] - average);
    s[2] = vmax;
    s[3] = vmin;
    s[4] = average;
    // Sample deviation, dividing by n - 1, so a single value gives 0 instead of a division by
    // zero.
    s[5] = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
    s[6] = elements > 0 ? 100.0 * static_cast<double>(above) / static_cast<double>(elements) : 0.0;
    s[7] = elements > 0 ? 100.0 * static_cast<double>(below) / static_cast<double>(elements) : 0.0;

    const double range = s[9] - s[10];
    // The angle range of 180 with increment 5 gives 36 bins. If nincr is only 20 the count is cut
    // to 20, since the record has no more room, and the width grows to 9 so that the bins still
    // span the range.
    INT_ bins = static_cast<INT_>(std::round(range / s[8]));
    bins = std::clamp<INT_>(bins, 1, nincr);
    d[nincr + 8] = bins;
    const double w = range / bins;
    // From here on slot 8 holds the true bin width, no longer the wished increment;
    // do_ru_write_data relies on it.
    s[8] = w;
    std::fill(d, d + bins, 0);
    for (std::int64_t i = 0; i < n; ++i) {
      // Clamped while still a real, so that no value out of range (or not a
      // number) reaches the integer conversion.
      const double j = std::round((v[i] - (s[10] + w / 2)) / w);
      // With width 5, an angle of 62 gives (62 - 2.5) / 5 = 11.9, rounded to bin 12, which spans
      // 60 to 65. An angle of 180 rounds to 36 and is put back into the last bin, 35. The negated
      // test sends NaN to bin 0 together with values below the range.
      const INT_ bin = !(j >= 0.0) ? 0 : j > bins - 1 ? bins - 1 : static_cast<INT_>(j);
      ++d[bin];
    }
    v += n;
  }
}

int do_ru_write_data(const std::string &Case_Name, const char *Names, const char *Suffixes, INT_ nincr,
                     INT_ Message_Flag, INT_ M, INT_ Output_Flag, const std::int64_t *Distribution,
                     const double *Statistics)
{
  // A negative or zero message flag silences the messages and a zero output flag the files; with
  // both off there is nothing to do.
  if ((Message_Flag <= 0 && Output_Flag <= 0) || M <= 0)
    return 0;
  for (INT_ m = 0; m < M; ++m) {
    const std::string name = Names + DO_RU_NAME_SIZE * m;
    const std::int64_t *d = Distribution + record(nincr) * m;
    const double *s = Statistics + DO_RU_STATS * m;
    if (Message_Flag > 0) {
      ug_message(" ");
      ug_message(ug_sprintf("DO_RU    : Quality Measure   = %s", name.substr(0, 50).c_str()));
      ug_message(ug_sprintf("DO_RU    : Maximum           = %10.3f", s[2]));
      ug_message(ug_sprintf("DO_RU    : Minimum           = %10.3f", s[3]));
      ug_message(ug_sprintf("DO_RU    : Deviation         = %10.3f", s[5]));
    }
    if (Output_Flag <= 0)
      continue;
    const std::string file_name = Case_Name + (Suffixes + DO_RU_SUFFIX_SIZE * m);
    (void)ug_backup_file(file_name); // nothing to save when there is no file yet
    UG_Atomic_File file(file_name);
    std::error_code ec;
    if (!file.stream() || std::filesystem::is_directory(file_name, ec))
      return ug_error(503, "unable to open quality measure data file 0");
    if (Message_Flag > 0)
      ug_message("DO_RU    : Writing Data");
    du_de_detail::Out out(file.stream(), 1);
    const double n = static_cast<double>(values_of(d, nincr));
    out.text("#\n# Case_Name : %s\n", Case_Name.c_str());
    for (int k = 0; k < Kinds; ++k)
      out.text("# Elements_%i: %g\n", k, static_cast<double>(d[nincr + k]));
    out.text("#\n# %s\n#\n", name.c_str());
    out.text("# Maximum                               = %.3f\n", s[2]);
    out.text("# Minimum                               = %.3e\n", s[3]);
    out.text("# Average                               = %.3f\n", s[4]);
    out.text("# Deviation                             = %.3f\n", s[5]);
    out.text("#\n# Upper Bound                           = %.3f\n", s[0]);
    out.text("# Lower Bound                           = %.3f\n", s[1]);
    out.text("# Percent of Elements Above Upper Bound = %.3f\n", s[6]);
    out.text("# Percent of Elements Below Lower Bound = %.3f\n", s[7]);
    out.text("#\n#      Minimum     Maximum        Count    Percent\n");
    out.text("#  ----------- ----------- ------------   ----------\n");
    const std::int64_t bins = d[nincr + 8];
    const double w = s[8], lower = s[10];
    // Shares are of values, not of elements, unlike the bounds percentages in slots 6 and 7.
    auto percent = [&](std::int64_t count) { return n > 0 ? 100.0 * static_cast<double>(count) / n : 0.0; };
    // The commented table leaves out empty bins. The plain lines after it give the middle and
    // percentage of each bin in use, empty ones included, so that a plot has evenly spaced points.
    for (std::int64_t j = 0; j < bins; ++j)
      if (d[j] > 0)
        out.text("#  %11.4e %11.4e %12g   %g\n", lower + static_cast<double>(j) * w,
                 lower + static_cast<double>(j) * w + w, static_cast<double>(d[j]), percent(d[j]));
    out.text("#  -----------------------------------------------\n#\n");
    for (std::int64_t j = 0; j < bins; ++j)
      out.text("%f %f\n", lower + w / 2 + static_cast<double>(j) * w, percent(d[j]));
    // The file is committed only once the buffered output has finished without error; a failed
    // write returns before the commit.
    if (!out.finish() || !file.commit())
      return ug_error(504, "error writing quality measure data file");
    if (Message_Flag > 0)
      ug_message(ug_sprintf("DO_RU    : Quality File Name = %s",
                            std::filesystem::path(file_name).filename().string().substr(0, 50).c_str()));
  }
  return 0;
}

namespace
{

// The steps of one part, common to the surface and the volume.
template <class Measures>
int run_part(bool surface, const std::string &Case_Name, char *Names, char *Suffixes, INT_ nincr,
             INT_ Measure_Flag, INT_ Output_Flag, INT_ Message_Flag, const INT_ (&count)[Kinds], INT_ *M,
             std::int64_t *Distribution, double *Values, double *Statistics, Measures measures)
{
  *M = 0;
  const INT_ output = std::clamp<INT_>(Output_Flag, 0, 1);
  // Worked out from the same flag and counts as in the malloc functions, so what is written below
  // fits the arrays. A result of 0 leaves *M at 0 and counts as success.
  const INT_ flag = do_ru_effective_flag(Measure_Flag, count[0], count[0] + count[1] + count[2] + count[3]);
  if (flag == 0)
    return 0;
  if (Message_Flag > 0) {
    ug_message(" ");
    ug_message(surface ? "DO_RU    : SURFACE GRID QUALITY" : "DO_RU    : VOLUME GRID QUALITY");
    ug_message(" ");
    ug_cpu_message("");
  }
  // A surface of trias alone gets an upper angle bound of 90; one with quads, and the volume, get
  // 120.
  const double angle_upper = surface && count[1] == 0 ? 90.0 : 120.0;
  *M = set_up(surface ? Surface_Table : Volume_Table, flag, nincr, count, angle_upper, Names, Suffixes,
              Distribution, Statistics);
  // The order is fixed: set_up has stored the counts and bounds, the measures fill Values, and the
  // statistics need both before anything can be written.
  measures(flag);
  do_ru_statistics(nincr, Message_Flag, *M, Distribution, Values, Statistics);
  // The detailed error has been raised inside do_ru_write_data; the caller gets 501 or 502
  // according to the part.
  if (do_ru_write_data(Case_Name, Names, Suffixes, nincr, Message_Flag, *M, output, Distribution,
                       Statistics) > 0)
    return surface ? 501 : 502;
  if (Message_Flag > 0) {
    ug_message(" ");
    ug_cpu_message("DO_RU    :");
  }
  return 0;
}

} // namespace

int do_ru_surface(const std::string &Case_Name, char *Names, char *Suffixes, INT_ nincr, INT_ Measure_Flag,
                  INT_ Output_Flag, INT_ Message_Flag, INT_ nquad, INT_ ntria, INT_ *M,
                  const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                  const double *Coordinates, std::int64_t *Distribution, double *Values, double *Statistics)
{
  const INT_ count[Kinds] = {ntria, nquad, 0, 0};
  return run_part(true, Case_Name, Names, Suffixes, nincr, Measure_Flag, Output_Flag, Message_Flag, count, M,
                  Distribution, Values, Statistics, [&](INT_ flag) {
                    // The lambda receives the reduced flag from run_part, not Measure_Flag, which
                    // could select ratios for which no space was allocated.
                    do_ru_surface_measures(flag, Message_Flag, nquad, ntria, Surf_Quad_Connectivity,
                                           Surf_Tria_Connectivity, Coordinates, Values);
                  });
}

int do_ru_volume(const std::string &Case_Name, char *Names, char *Suffixes, INT_ nincr, INT_ Measure_Flag,
                 INT_ Output_Flag, INT_ Message_Flag, INT_ nhex, INT_ npyr, INT_ nprism, INT_ ntet, INT_ *M,
                 const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                 const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                 const double *Coordinates, std::int64_t *Distribution, double *Values, double *Statistics)
{
  const INT_ count[Kinds] = {ntet, npyr, nprism, nhex};
  return run_part(false, Case_Name, Names, Suffixes, nincr, Measure_Flag, Output_Flag, Message_Flag, count, M,
                  Distribution, Values, Statistics, [&](INT_ flag) {
                    do_ru_volume_measures(flag, Message_Flag, nhex, npyr, nprism, ntet, Vol_Hex_Connectivity,
                                          Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                                          Vol_Tet_Connectivity, Coordinates, Values);
                  });
}

int do_ru_write(INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                const INT_ *Surf_Quad_Connectivity, const INT_ *Surf_Tria_Connectivity,
                const INT_ *Vol_Hex_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
                const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                const double *Coordinates, UG_Param_Struct *Param)
{
  std::string case_name;
  ug_case_name(case_name);
  const INT_ message = ug_get_int_param_or("mmsg", 1, Param);
  // At least one bin, at most 1000. The same value goes to the malloc and the measuring calls
  // because the record stride depends on it.
  const INT_ nincr = std::clamp<INT_>(ug_get_int_param_or("GQ_Max_Dist_Increments", 100, Param), 1, 1000);
  // The default of 1 selects the angles only; 15 selects all four measures.
  const INT_ surface_flag = ug_get_int_param_or("GQ_Surf_Measure_Flag", 1, Param);
  const INT_ volume_flag = ug_get_int_param_or("GQ_Vol_Measure_Flag", 1, Param);
  const INT_ surface_output = ug_get_int_param_or("GQ_Surf_Output_Flag", 1, Param);
  const INT_ volume_output = ug_get_int_param_or("GQ_Vol_Output_Flag", 1, Param);

  // The first failure is the one returned: a successful volume part does not
  // hide a surface part that failed.
  int first = 0;
  // Both parts use these variables in turn, so the surface arrays are freed before the volume's
  // are requested and the two are never held together.
  char *names = nullptr, *suffixes = nullptr;
  std::int64_t *dist = nullptr;
  double *values = nullptr, *stats = nullptr;
  INT_ m = 0;
  if (surface_flag > 0) {
    int status = do_ru_malloc_surface(nincr, surface_flag, Number_of_Surf_Quads, Number_of_Surf_Trias, &names,
                                      &suffixes, &dist, &values, &stats);
    if (!status)
      status = do_ru_surface(case_name, names, suffixes, nincr, surface_flag, surface_output, message,
                             Number_of_Surf_Quads, Number_of_Surf_Trias, &m, Surf_Quad_Connectivity,
                             Surf_Tria_Connectivity, Coordinates, dist, values, stats);
    // Reached after failure too; a failed allocation has left the pointers null.
    do_ru_free_surface(names, suffixes, dist, values, stats);
    if (status && !first)
      first = status;
  }
  // Runs even if the surface part failed, so its report is still produced.
  if (volume_flag > 0) {
    int status = do_ru_malloc_volume(nincr, volume_flag, Number_of_Vol_Hexs, Number_of_Vol_Pents_5,
                                     Number_of_Vol_Pents_6, Number_of_Vol_Tets, &names, &suffixes, &dist,
                                     &values, &stats);
    if (!status)
      status = do_ru_volume(case_name, names, suffixes, nincr, volume_flag, volume_output, message,
                            Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
                            Number_of_Vol_Tets, &m, Vol_Hex_Connectivity, Vol_Pent_5_Connectivity,
                            Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, dist, values, stats);
    do_ru_free_volume(names, suffixes, dist, values, stats);
    if (status && !first)
      first = status;
  }
  return first;
}
