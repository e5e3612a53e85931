// The line distributions of a CAD body and the planar mesher together: the
// plate with a hole of the analytic body is distributed, its boundary edges
// with their uv go to the planar mesher, and the grid's boundary nodes map
// back onto the line points on the face.
#include "analytic_body.h"
#include "dgeom_eval.h"
#include "edges_test_util.h"
#include "planar_caller.h"
#include "planar_oracle.h"
#include "surfgen_redistribute.h"

#include <cmath>

namespace
{

class PlanarCad : public EdgesTest
{
protected:
  void TearDown() override
  {
    analytic_cad::unregister_all();
    EdgesTest::TearDown();
  }
  Analytic_CAD cad_;
};

TEST_F(PlanarCad, PlateWithHoleMeshedInItsUvPlane)
{
  ASSERT_EQ(analytic_body::build(&cad_), 0);
  Registry reg;
  reg.set("geom_type", 1);
  reg.set_real("ref_len_", 10.0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 4, 1.0), 0);

  int nbe = 0;
  INT_ *ids = nullptr, *ends = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  ASSERT_EQ(surfgen_cad_eval_bedge(1, &nbe, &ids, &ends, &uv, &xyz), 0);
  ug_unique_ptr<INT_> o1(ids), o2(ends);
  ug_unique_ptr<double> o3(uv), o4(xyz);

  planar_fixtures::Domain d;
  for (int k = 1; k <= nbe; ++k)
    d.add_node(uv[2 * k], uv[2 * k + 1]);
  for (int k = 1; k <= nbe; ++k)
    d.add_edge(ends[2 * k], ends[2 * k + 1], ids[k]);
  planar_caller::Caller c(d);
  ASSERT_EQ(c.run({"mmsg=0"}), 0);
  EXPECT_EQ(c.oracle(d), "");
  EXPECT_GT(c.nnode, nbe);
  double lo = 0.0, hi = 0.0;
  planar_oracle::angles({c.ntria, c.nnode, c.tria, c.xy}, &lo, &hi);
  EXPECT_GT(lo, 10.0);
  // Boundary nodes back on the face are the line points.
  for (int k = 1; k <= nbe; ++k) {
    double x = 0.0, y = 0.0, z = 0.0;
    ASSERT_EQ(dgeom_cad_eval_xyz_at_uv(1, c.xy[2 * k], c.xy[2 * k + 1], &x, &y, &z), 0);
    EXPECT_NEAR(x, xyz[3 * k], 1e-12) << k;
    EXPECT_NEAR(y, xyz[3 * k + 1], 1e-12) << k;
    EXPECT_NEAR(z, xyz[3 * k + 2], 1e-12) << k;
  }
}

} // namespace
