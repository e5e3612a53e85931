// Grids for the glue tests, benchmark and demonstration: a Kuhn-split cube
// moved along x, renumbered boundary nodes first and held in counted arrays
// as otb_glue takes them (freed when the holder goes).
#ifndef GLUE_BLOCKS_H
#define GLUE_BLOCKS_H

#include "mixed_grid.h"
#include "otb_glue.h"
#include "ru3_vgrid.h"
#include "ug.h"

#include <algorithm>
#include <vector>

namespace glue_fixture
{

// One grid in otb_glue's argument form.
struct GlueGrid {
  INT_ ntria = 0, nquad = 0, nnode = 0, nbnode = 0, ntet = 0, npyr = 0, npri = 0, nhex = 0;
  INT_ *f[4] = {nullptr, nullptr, nullptr, nullptr};
  INT_ *tria = nullptr, *quad = nullptr, *tet = nullptr, *pyr = nullptr, *pri = nullptr, *hex = nullptr;
  double *n1 = nullptr, *n2 = nullptr, *df = nullptr, *met = nullptr, *xyz = nullptr;
  GlueGrid() = default;
  GlueGrid(const GlueGrid &) = delete;
  GlueGrid &operator=(const GlueGrid &) = delete;
  ~GlueGrid()
  {
    for (INT_ *a : {f[0], f[1], f[2], f[3], tria, quad, tet, pyr, pri, hex})
      ug_free(a);
    for (double *a : {n1, n2, df, met, xyz})
      ug_free(a);
  }
};

template <class T> T *glue_copy(const std::vector<T> &v)
{
  INT_ error = 0;
  T *a = ug_alloc_array<T>(&error, std::max<std::size_t>(v.size(), 1));
  if (a)
    std::copy(v.begin(), v.end(), a);
  return a;
}

// The mixed grid g moved by dx along x, boundary nodes first, surface IDs in
// F1 (when with_ids).
inline void glue_fill(GlueGrid &out, const fixtures::MixedGrid &g, double dx, bool with_ids = true)
{
  out.ntria = g.ntria;
  out.nquad = g.nquad;
  out.nnode = g.nnode;
  out.ntet = g.ntet;
  out.npyr = g.npyr;
  out.npri = g.npri;
  out.nhex = g.nhex;
  out.tria = glue_copy(g.tria);
  out.quad = glue_copy(g.quad);
  out.tet = glue_copy(g.tet);
  out.pyr = glue_copy(g.pyr);
  out.pri = glue_copy(g.pri);
  out.hex = glue_copy(g.hex);
  std::vector<double> xyz = g.xyz;
  for (std::size_t i = 3; i < xyz.size(); i += 3)
    xyz[i] += dx;
  out.xyz = glue_copy(xyz);
  if (with_ids)
    out.f[0] = glue_copy(g.surf_id);
  out.nbnode = 0;
  if (ru3_reorderb2(0, out.ntria, out.ntet, out.npyr, out.npri, out.nhex, out.nnode, &out.nbnode, out.nquad,
                    nullptr, out.tria, out.tet, out.pyr, out.pri, out.hex, out.quad, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, out.xyz) != 0)
    out.nbnode = -1;
}

// otb_glue of b onto a with the given modes (cbin 1, ctol 0.01, 10 nodes a
// bin).
inline int glue_run(GlueGrid &a, GlueGrid &b, INT_ release, INT_ dupmode, INT_ multimatch, INT_ mmsg)
{
  return otb_glue(release, dupmode, multimatch, mmsg, &a.ntria, &a.nnode, &a.nbnode, &a.nquad, 1.0, 0.01,
                  &a.ntet, &a.npyr, &a.npri, &a.nhex, &b.ntria, &b.nnode, &b.nquad, &b.ntet, &b.npyr, &b.npri,
                  &b.nhex, 10, &a.f[0], &a.f[1], &a.f[2], &a.f[3], &a.tria, &a.quad, &a.tet, &a.pyr, &a.pri,
                  &a.hex, &b.f[0], &b.f[1], &b.f[2], &b.f[3], &b.tria, &b.quad, &b.tet, &b.pyr, &b.pri,
                  &b.hex, &a.n1, &a.n2, &a.df, &a.met, &a.xyz, &b.n1, &b.n2, &b.df, &b.met, &b.xyz);
}

} // namespace glue_fixture

#endif
