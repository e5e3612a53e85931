// Element volume measures and volume checks. Every measure is six times the
// signed volume, summed from tetrahedra that share the element's first node,
// so that no square root or division enters the volume mesher's inner tests.
#include "ru3.h"

#include <algorithm>

namespace
{

// Scalar triple product of the edges from a to b, c and d. It is positive when a, b, c run
// counterclockwise as seen from d, and swapping two nodes flips the sign. For (0,0,0), (1,0,0),
// (0,1,0), (0,0,1) only bx * cy * dz survives and gives 1, six times the volume 1/6.
inline double tet_measure(const double *p, INT_ a, INT_ b, INT_ c, INT_ d)
{
  // Node n has x, y, z at 3n, 3n+1 and 3n+2 with no offset taken off, so a caller that numbers
  // nodes from 1 must keep an unused slot 0 in the array.
  const double *pa = p + 3 * a, *pb = p + 3 * b, *pc = p + 3 * c, *pd = p + 3 * d;
  const double bx = pb[0] - pa[0], by = pb[1] - pa[1], bz = pb[2] - pa[2];
  const double cx = pc[0] - pa[0], cy = pc[1] - pa[1], cz = pc[2] - pa[2];
  const double dx = pd[0] - pa[0], dy = pd[1] - pa[1], dz = pd[2] - pa[2];
  return bx * (cy * dz - cz * dy) + by * (cz * dx - cx * dz) + bz * (cx * dy - cy * dx);
}

// Largest extent of the bounding box of the given nodes.
template <int N> double box_size(const INT_ (&n)[N], const double *p)
{
  double lo[3], hi[3];
  // Seeding both bounds from the first node avoids sentinel values and lets the loop below start
  // at the second node.
  for (int c = 0; c < 3; ++c)
    lo[c] = hi[c] = p[3 * n[0] + c];
  for (int i = 1; i < N; ++i)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[3 * n[i] + c]);
      hi[c] = std::max(hi[c], p[3 * n[i] + c]);
    }
  return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

// The order of the tests matters: 1 means below the limit tolerance * l^3, and 2 means negative
// but not below it, which needs a negative tolerance. With tolerance -0.001 and l = 2 the limit is
// -0.008, so v = -0.01 gives 1, v = -0.004 gives 2 and v = 0 gives 0. With tolerance 0, each
// negative v gives 1.
template <int N> int check_code(double v, double tolerance, const INT_ (&n)[N], const double *p)
{
  // Cubing a length of the element itself makes the tolerance dimensionless, so scaling the mesh
  // does not change the verdict. The limit is compared with six times the volume, not with the
  // volume.
  const double l = box_size(n, p);
  if (v < ((tolerance * l) * l) * l)
    return 1;
  return v < 0.0 ? 2 : 0;
}

} // namespace

// Gives the same result as tet_measure, for points held as separate values instead of in a node
// array.
double ru3_vol(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,
               double z3, double x4, double y4, double z4)
{
  const double bx = x2 - x1, by = y2 - y1, bz = z2 - z1;
  const double cx = x3 - x1, cy = y3 - y1, cz = z3 - z1;
  const double dx = x4 - x1, dy = y4 - y1, dz = z4 - z1;
  return bx * (cy * dz - cz * dy) + by * (cz * dx - cx * dz) + bz * (cx * dy - cy * dx);
}

double ru3_tet_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, const double *Coordinates)
{
  return tet_measure(Coordinates, n1, n2, n3, n4);
}

// The base n1-n2-n3-n4 is cut along the diagonal n1-n3 and both halves are joined to the apex n5.
// A unit square base with its apex at height 1 gives 1 + 1 = 2, six times 1/3. If the base is not
// flat, the choice of diagonal affects the result.
double ru3_pyramid_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, const double *Coordinates)
{
  const double *p = Coordinates;
  return tet_measure(p, n1, n2, n3, n5) + tet_measure(p, n1, n3, n4, n5);
}

// Triangle n4-n5-n6 lies opposite n1-n2-n3, with n4 paired to n1. The side faces are cut along
// n1-n5, n1-n6 and n2-n6, and neighbouring tetrahedra must agree on these cuts or the parts would
// overlap or leave gaps. A right prism of height 1 on a triangle of area 1/2 gives 1 + 1 + 1 = 3.
double ru3_prism_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, const double *Coordinates)
{
  const double *p = Coordinates;
  return tet_measure(p, n1, n2, n3, n6) + tet_measure(p, n1, n2, n6, n5) + tet_measure(p, n1, n4, n5, n6);
}

// All six tetrahedra share the diagonal n1-n7, where n5 to n8 lie opposite n1 to n4. The unit cube
// gives six parts of 1, so 6 in total. The result is a net sum, in which a negative part can be
// offset by positive ones.
double ru3_hex_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8,
                   const double *Coordinates)
{
  const double *p = Coordinates;
  return tet_measure(p, n1, n2, n3, n7) + tet_measure(p, n1, n2, n7, n6) + tet_measure(p, n1, n3, n4, n7) +
         tet_measure(p, n1, n4, n8, n7) + tet_measure(p, n1, n5, n6, n7) + tet_measure(p, n1, n5, n7, n8);
}

// The measure is stored in *Volume whatever code is returned. The order of Volume, Tolerance and
// Coordinates is not the same in the four check functions, so a call cannot be copied from one
// kind to another unchanged.
int ru3_chk_tet_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, double *Volume, const double *Coordinates,
                    double Tolerance)
{
  *Volume = ru3_tet_vol(n1, n2, n3, n4, Coordinates);
  const INT_ n[4] = {n1, n2, n3, n4};
  return check_code(*Volume, Tolerance, n, Coordinates);
}

int ru3_chk_pyramid_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, double *Volume, double Tolerance,
                        const double *Coordinates)
{
  *Volume = ru3_pyramid_vol(n1, n2, n3, n4, n5, Coordinates);
  // The apex counts towards the box, so the height of a tall pyramid can set its limit.
  const INT_ n[5] = {n1, n2, n3, n4, n5};
  return check_code(*Volume, Tolerance, n, Coordinates);
}

int ru3_chk_prism_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, double Tolerance, double *Volume,
                      const double *Coordinates)
{
  *Volume = ru3_prism_vol(n1, n2, n3, n4, n5, n6, Coordinates);
  const INT_ n[6] = {n1, n2, n3, n4, n5, n6};
  return check_code(*Volume, Tolerance, n, Coordinates);
}

int ru3_chk_hex_vol(INT_ n1, INT_ n2, INT_ n3, INT_ n4, INT_ n5, INT_ n6, INT_ n7, INT_ n8, double Tolerance,
                    double *Volume, const double *Coordinates)
{
  *Volume = ru3_hex_vol(n1, n2, n3, n4, n5, n6, n7, n8, Coordinates);
  const INT_ n[8] = {n1, n2, n3, n4, n5, n6, n7, n8};
  return check_code(*Volume, Tolerance, n, Coordinates);
}

// Returns 0 or 325 after going through all elements, without stopping at the first fault. Only
// code 1 from the checks is a fault; code 2, negative but within a negative tolerance, passes. A
// connectivity array is not read when its count is zero, so it may then be null.
int ru3_chkvolm(INT_ Message_Flag, INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5,
                INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Hexs, const INT_ *Vol_Tet_Connectivity,
                double Tolerance, const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                const INT_ *Vol_Hex_Connectivity, const double *Coordinates)
{
  const double *p = Coordinates;
  bool fault = false;
  double v = 0.0;
  // The fault is recorded before the flag is looked at, so a silent run still returns 325.
  auto report_fault = [&](const char *label, INT_ i) {
    fault = true;
    if (Message_Flag >= 2)
      ug_message(ug_sprintf("VOL CHECK          : %s@%-10i", label, i));
  };

  if (Number_of_Vol_Tets > 0) {
    if (Message_Flag == 2)
      ug_message(ug_sprintf("Checking Tets      : Elements          =%10i", Number_of_Vol_Tets));
    const INT_ *c = Vol_Tet_Connectivity;
    // Elements count from 1 and element i starts at 4 * i, so the first tet uses entries 4 to 7
    // and entries 0 to 3 are skipped. The other kinds follow the same rule with strides 5, 6 and
    // 8.
    for (INT_ i = 1; i <= Number_of_Vol_Tets; ++i)
      if (ru3_chk_tet_vol(c[4 * i], c[4 * i + 1], c[4 * i + 2], c[4 * i + 3], &v, p, Tolerance) == 1)
        report_fault("Tet Vol<0         ", i);
  }
  if (Number_of_Vol_Pents_5 > 0) {
    if (Message_Flag == 2)
      ug_message(ug_sprintf("Checking Pyramids  : Elements          =%10i", Number_of_Vol_Pents_5));
    const INT_ *c = Vol_Pent_5_Connectivity;
    for (INT_ i = 1; i <= Number_of_Vol_Pents_5; ++i)
      if (ru3_chk_pyramid_vol(c[5 * i], c[5 * i + 1], c[5 * i + 2], c[5 * i + 3], c[5 * i + 4], &v, Tolerance,
                              p) == 1)
        report_fault("Pyramid Vol<0     ", i);
  }
  if (Number_of_Vol_Pents_6 > 0) {
    if (Message_Flag == 2)
      ug_message(ug_sprintf("Checking Prisms    : Elements          =%10i", Number_of_Vol_Pents_6));
    const INT_ *c = Vol_Pent_6_Connectivity;
    for (INT_ i = 1; i <= Number_of_Vol_Pents_6; ++i)
      if (ru3_chk_prism_vol(c[6 * i], c[6 * i + 1], c[6 * i + 2], c[6 * i + 3], c[6 * i + 4], c[6 * i + 5],
                            Tolerance, &v, p) == 1)
        report_fault("Prism Vol<0       ", i);
  }
  if (Number_of_Vol_Hexs > 0) {
    if (Message_Flag == 2)
      ug_message(ug_sprintf("Checking Hexs      : Elements          =%10i", Number_of_Vol_Hexs));
    const INT_ *c = Vol_Hex_Connectivity;
    for (INT_ i = 1; i <= Number_of_Vol_Hexs; ++i)
      if (ru3_chk_hex_vol(c[8 * i], c[8 * i + 1], c[8 * i + 2], c[8 * i + 3], c[8 * i + 4], c[8 * i + 5],
                          c[8 * i + 6], c[8 * i + 7], Tolerance, &v, p) == 1)
        report_fault("Hex Vol<0         ", i);
  }

  if (fault) {
    if (Message_Flag >= 2)
      (void)ug_error(325, "found element with negative volume");
    return 325;
  }
  // Progress lines and this one need a flag of exactly 2, while fault lines also appear for larger
  // flags.
  if (Message_Flag == 2)
    ug_message("Checking           : Volume OK");
  return 0;
}

int ru3_chkvol(INT_ Message_Flag, INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Connectivity,
               const double *Coordinates, double Tolerance)
{
  // Zero counts keep the null connectivities from being read.
  return ru3_chkvolm(Message_Flag, Number_of_Vol_Tets, 0, 0, 0, Vol_Tet_Connectivity, Tolerance, nullptr,
                     nullptr, nullptr, Coordinates);
}

double ru3_tvol(INT_ Number_of_Vol_Tets, const INT_ *Vol_Tet_Connectivity, const double *Coordinates)
{
  return ru3_tvolm(Number_of_Vol_Tets, 0, 0, 0, Vol_Tet_Connectivity, nullptr, nullptr, nullptr, Coordinates);
}

namespace
{

// Calls f(measure) for every element: tets, pyramids, prisms, hexes.
template <class F>
void for_each_measure(INT_ nt, INT_ n5, INT_ n6, INT_ n8, const INT_ *t, const INT_ *c5, const INT_ *c6,
                      const INT_ *c8, const double *p, F f)
{
  // The order of the four loops fixes the element numbering of the array filled by ru3_volm, so it
  // must not change.
  for (INT_ i = 1; i <= nt; ++i)
    f(tet_measure(p, t[4 * i], t[4 * i + 1], t[4 * i + 2], t[4 * i + 3]));
  for (INT_ i = 1; i <= n5; ++i)
    f(ru3_pyramid_vol(c5[5 * i], c5[5 * i + 1], c5[5 * i + 2], c5[5 * i + 3], c5[5 * i + 4], p));
  for (INT_ i = 1; i <= n6; ++i)
    f(ru3_prism_vol(c6[6 * i], c6[6 * i + 1], c6[6 * i + 2], c6[6 * i + 3], c6[6 * i + 4], c6[6 * i + 5], p));
  for (INT_ i = 1; i <= n8; ++i)
    f(ru3_hex_vol(c8[8 * i], c8[8 * i + 1], c8[8 * i + 2], c8[8 * i + 3], c8[8 * i + 4], c8[8 * i + 5],
                  c8[8 * i + 6], c8[8 * i + 7], p));
}

} // namespace

double ru3_tvolm(INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
                 INT_ Number_of_Vol_Hexs, const INT_ *Vol_Tet_Connectivity,
                 const INT_ *Vol_Pent_5_Connectivity, const INT_ *Vol_Pent_6_Connectivity,
                 const INT_ *Vol_Hex_Connectivity, const double *Coordinates)
{
  // Measures are summed with their sign, so inverted elements reduce the total, and a mesh without
  // elements gives 0. The total is six times the net volume.
  double total = 0.0;
  for_each_measure(Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs,
                   Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                   Vol_Hex_Connectivity, Coordinates, [&total](double v) { total += v; });
  return total;
}

// With *Volume null an array is allocated and handed to the caller; otherwise the caller's array
// is filled and must have room for one entry more than the number of elements.
int ru3_volm(INT_ Number_of_Vol_Tets, INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6,
             INT_ Number_of_Vol_Hexs, const INT_ *Vol_Tet_Connectivity, const INT_ *Vol_Pent_5_Connectivity,
             const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Hex_Connectivity, double **Volume,
             const double *Coordinates)
{
  if (*Volume == nullptr) {
    INT_ err = 0;
    // Casting the first count makes the whole sum run in size_t instead of INT_. The extra entry
    // is for the unused slot 0.
    const std::size_t n = static_cast<std::size_t>(Number_of_Vol_Tets) + Number_of_Vol_Pents_5 +
                          Number_of_Vol_Pents_6 + Number_of_Vol_Hexs + 1;
    *Volume = ug_alloc_array<double>(&err, n);
    if (err != 0)
      return ug_error(100345, "unable to allocate required memory");
  }
  double *out = *Volume;
  INT_ j = 0;
  // The increment comes before the store, so the first element goes to out[1] and out[0] is not
  // written. With two tets and one hex, the tets take 1 and 2 and the hex takes 3.
  for_each_measure(Number_of_Vol_Tets, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Hexs,
                   Vol_Tet_Connectivity, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity,
                   Vol_Hex_Connectivity, Coordinates, [&](double v) { out[++j] = v; });
  return 0;
}
