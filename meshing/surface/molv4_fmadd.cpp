// The two small tests that drive field-point generation: which active trias
// still need points (an edge longer than cdff times its end nodes' mean
// spacing, in metric space with node metrics, far longer in uv than the
// face's mean scale allows, or running over a third of the turn about a
// point where the face closes), and the estimate of the final tria count
// from areas and spacings.

#include "dftr3_met.h"
#include "molv4_gg.h"
#include "ug_param.h"

#include <cmath>

void molv4_fmadd(INT_ First_Tria, INT_ Metric_Flag, INT_ Number_of_Trias, const INT_ *Tria_Connectivity,
                 INT_ *Tria_Mark, const double *Node_Spacing, double cdff, const double *Node_Metric,
                 const double *Node_XYZ, const double *Node_UV, double UV_Length, const MOLV4_Apx_Struct *Apx)
{
  const double cdff2 = cdff * cdff;
  for (INT_ t = First_Tria; t <= Number_of_Trias; ++t) {
    if (Tria_Mark[t] <= 0)
      continue;
    const INT_ *c = Tria_Connectivity + 3 * t;
    bool needs = false;
    for (int k = 0; k < 3 && !needs; ++k) {
      const INT_ a = c[k], b = c[(k + 1) % 3];
      const double dx = Node_XYZ[3 * b] - Node_XYZ[3 * a], dy = Node_XYZ[3 * b + 1] - Node_XYZ[3 * a + 1],
                   dz = Node_XYZ[3 * b + 2] - Node_XYZ[3 * a + 2];
      if (Metric_Flag && Node_Metric) {
        double q1 = 0, q2 = 0, q = 0;
        dftr3_met_crd_lensqr_rie(Node_Metric + 6 * a, Node_Metric + 6 * b, &q1, &q2, &q, dx, dy, dz);
        needs = q - cdff2 > 0.0;
      } else {
        const double s = 0.5 * cdff * (Node_Spacing[a] + Node_Spacing[b]);
        needs = dx * dx + dy * dy + dz * dz - s * s > 0.0;
      }
      // The chord measures the surface between its ends only while the edge
      // stays local in uv: an edge joining the two sides of a seam (or two
      // parts of the face that meet in space) is a short chord across the
      // whole face, and a tria made of such edges must not be taken as done.
      if (!needs && Node_UV && UV_Length > 0.0) {
        const double du = Node_UV[2 * b] - Node_UV[2 * a], dv = Node_UV[2 * b + 1] - Node_UV[2 * a + 1];
        const double s = 2.0 * cdff * (Node_Spacing[a] + Node_Spacing[b]) / UV_Length;
        needs = du * du + dv * dv - s * s > 0.0;
      }
      // Near a point where the face closes, its turn about the point may be
      // shorter than the spacing: an edge there can run most of the way
      // round in the plane while its chord, across the seam, is short. A
      // tria with an edge over a third of such a turn is no tria of the
      // face.
      if (!needs)
        needs = molv4_apx_wide_edge(Apx, Node_UV, Node_Spacing, cdff, a, b);
    }
    Tria_Mark[t] = needs ? 1 : 0;
  }
}

double molv4_turn_reach(UG_Param_Struct *param)
{
  INT_ mpp = 2;
  double cdff = 1.5, cdff2 = 2.0;
  ug_get_int_param("mpp", &mpp, param);
  ug_get_double_param("cdff", &cdff, param);
  ug_get_double_param("cdff2", &cdff2, param);
  return mpp == 3 ? cdff2 : cdff;
}

INT_ molv4_nbface_est(INT_ BG_Flag, const MOLV4_BG_Struct *BG, const MOLV4_Grid_Struct *Grid)
{
  const bool bg = BG_Flag && BG;
  const INT_ n = bg ? BG->Number_of_Trias : Grid->Number_of_Trias;
  const INT_ *c = bg ? BG->Tria_Connectivity : Grid->Tria_Connectivity;
  const double *s = bg ? BG->Node_Spacing : Grid->Node_Spacing, *x = bg ? BG->Node_XYZ : Grid->Node_XYZ;
  double sum = 0.0;
  for (INT_ t = 1; t <= n; ++t) {
    const INT_ a = c[3 * t], b = c[3 * t + 1], d = c[3 * t + 2];
    const double u[3] = {x[3 * b] - x[3 * a], x[3 * b + 1] - x[3 * a + 1], x[3 * b + 2] - x[3 * a + 2]};
    const double v[3] = {x[3 * d] - x[3 * a], x[3 * d + 1] - x[3 * a + 1], x[3 * d + 2] - x[3 * a + 2]};
    const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double area = 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double mean = (s[a] + s[b] + s[d]) / 3.0;
    if (mean > 0.0)
      sum += 2.0 * area / (mean * mean);
  }
  return static_cast<INT_>(std::llround(sum));
}
