// The tessellation link on a real model: a box's kernel tessellation loaded
// into the geometry database, its surface grid fetched in the volume
// mesher's form, and the volume mesher run on it.
#include "molv3aim_fixture.h"

#include "molv3.h"
#include "molv43.h"
#include "ug_param.h"

#include <algorithm>
#include <cmath>

namespace
{

// Takes a unit box from tessellation to surface arrays to tetrahedra, and checks each stage
// against a known quantity: the point count, the triangle count of a closed surface, the six face
// IDs and the volume of 1.
TEST(VolTessLink, BoxSurfaceMeshesIntoTetrahedra)
{
  VolHost h;
  ego box = h.box(0, 0, 0, 1, 1, 1);
  const double params[3] = {0.25, 0.01, 15};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(box, params, &tess), 0);
  int state = 0, npts = 0;
  ego owner = nullptr;
  ASSERT_EQ(GX_statusTessBody(tess, &owner, &state, &npts), 0);
  ego copy = nullptr, tcopy = nullptr, context = nullptr, model = nullptr;
  // The model is built from copies. The body is copied first because the tessellation's copy is
  // attached to that new body, not to the original.
  ASSERT_EQ(GX_copyObject(box, nullptr, &copy), 0);
  ASSERT_EQ(GX_copyObject(tess, copy, &tcopy), 0);
  ASSERT_EQ(GX_getContext(copy, &context), 0);
  ego children[2] = {copy, tcopy};
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 1, children, nullptr, &model), 0);
  molv3_install_hooks();
  ASSERT_EQ(molv43_tess_to_dgeom(0, model), 0);
  INT_ nbedge = 0, ntria = 0, nquad = 0, nnode = 0;
  INT_ *edgeId = nullptr, *edgeNodes = nullptr, *bc = nullptr, *surf = nullptr, *rf = nullptr,
       *trias = nullptr, *quads = nullptr;
  double *x = nullptr;
  ASSERT_EQ(molv43_tess_to_surf(model, 0, -1, &nbedge, &ntria, &nquad, &nnode, &edgeId, &edgeNodes, &bc,
                                &surf, &rf, &trias, &quads, &x),
            0);
  // Equal counts mean that points on the box's edges and corners, shared by several faces, appear
  // once each.
  EXPECT_EQ(nnode, npts);
  EXPECT_EQ(nquad, 0);
  // Euler's formula V - E + F = 2 with 3F = 2E gives F = 2V - 4; a cube with only its 8 corners
  // would have 12 triangles.
  EXPECT_EQ(ntria, 2 * npts - 4); // a closed surface of genus 0
  // The arrays are 1-based, so the copy skips entry 0.
  std::vector<INT_> ids(surf + 1, surf + 1 + ntria);
  EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), 1);
  EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 6);

  char **argv = nullptr;
  INT_ argc = 0;
  meshInputStruct in;
  ASSERT_EQ(initiate_meshInputStruct(&in), 0);
  in.quietFlag = 1;
  h.make_direct();
  // The head starts the argument list and the tail extends it through the same argc and argv, so
  // this order matters.
  ASSERT_EQ(molv3_args_head(h.c, h.inputs(), &in, 0, &argc, &argv), 0);
  ASSERT_EQ(molv3_args_tail(h.c, &in, 0, 6, nullptr, nullptr, &argc, &argv), 0);
  INT_ nblt = 0, ntet = 0, npyr = 0, npri = 0, nhex = 0, nnodebg = 0, nelembg = 0, nnodesrc = 0;
  INT_ *ierribf = nullptr, *volId = nullptr, *tets = nullptr, *pyr = nullptr, *pri = nullptr, *hex = nullptr,
       *ielielbg = nullptr, *inielbg = nullptr;
  double *ds = nullptr, *del = nullptr, *xbg = nullptr, *dfbg = nullptr, *metbg = nullptr, *xsrc = nullptr,
         *dfsrc = nullptr, *metsrc = nullptr;
  // The surface arrays go in by address along with their counts. Afterwards x and nnode describe
  // the volume grid, which is why nnode may exceed npts.
  const int status = molv3_vol_gen(
      argc, argv, -3, 0, &nbedge, &ntria, &nquad, &nblt, &ntet, &npyr, &npri, &nhex, &nnode, &nnodebg,
      &nelembg, &nnodesrc, &edgeId, &edgeNodes, &bc, &surf, &ierribf, &rf, &quads, &trias, &volId, &tets,
      &pyr, &pri, &hex, &ielielbg, &inielbg, &x, &ds, &del, &xbg, &dfbg, &metbg, &xsrc, &dfsrc, &metsrc);
  EXPECT_EQ(status, 0);
  EXPECT_GT(ntet, 0);
  EXPECT_GE(nnode, npts);
  // The volume of the tetrahedra is the box's.
  double volume = 0;
  // Tetrahedron t has its four node numbers at tets[4 * t] onwards, and node n its coordinates at
  // x[3 * n].
  for (INT_ t = 1; t <= ntet; ++t) {
    const double *a = x + 3 * tets[4 * t], *b = x + 3 * tets[4 * t + 1], *c = x + 3 * tets[4 * t + 2],
                 *d = x + 3 * tets[4 * t + 3];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                 w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    // A sixth of the triple product u . (v x w) is the signed volume; a corner tetrahedron with
    // unit edges gives 1/6. Keeping the sign means an inverted element lowers the sum instead of
    // hiding in it.
    volume += (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
               u[2] * (v[0] * w[1] - v[1] * w[0])) /
              6.0;
  }
  // The absolute value is taken of the total only, so either node ordering passes if all elements
  // share it.
  EXPECT_NEAR(std::abs(volume), 1.0, 1e-9);
  // Freed only now because the volume check reads x and tets.
  for (void *p :
       {(void *)edgeId, (void *)edgeNodes, (void *)bc,       (void *)surf,    (void *)rf,    (void *)trias,
        (void *)quads,  (void *)x,         (void *)ierribf,  (void *)volId,   (void *)tets,  (void *)pyr,
        (void *)pri,    (void *)hex,       (void *)ielielbg, (void *)inielbg, (void *)ds,    (void *)del,
        (void *)xbg,    (void *)dfbg,      (void *)metbg,    (void *)xsrc,    (void *)dfsrc, (void *)metsrc})
    ug_free(p);
  ug_free_argv(argv);
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);
  (void)GX_deleteObject(tess);
}

} // namespace
