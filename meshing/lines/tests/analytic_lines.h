// The analytic CAD bodies of the geometry tests as a line/surface topology:
// edge 1 (x = 2t, t in [0, 1], nodes 1 (0,0,0) and 2 (2,0,0)) bounds the
// plane face 1, whose single loop runs it forwards and then backwards; edge
// 2 (the quarter circle of radius 1, t in [0, pi/2], nodes 3 (1,0,0) and 4
// (0,1,0)) bounds the cylinder face 2 on both sides. Definitions 1 and 2
// are CAD definitions of a new database record holding `cad`, with the
// given BC codes.
#ifndef ANALYTIC_LINES_H
#define ANALYTIC_LINES_H

#include <gtest/gtest.h>

#include "analytic_cad.h"
#include "dgeom.h"
#include "surfgen.h"

inline void make_analytic_lines(Analytic_CAD *cad, INT_ ibc1 = 1, INT_ ibc2 = 1)
{
  ASSERT_EQ(dgeom_data_inl(), 0);
  ASSERT_EQ(dgeom_set_ext_cad_data(cad), 0);
  analytic_cad::register_all();
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(0, &index, 0, DGEOM_GLUE_ONLY), 0);
  const INT_ ibc[2] = {ibc1, ibc2};
  for (INT_ id : {1, 2}) {
    index = -1;
    ASSERT_EQ(dgeom_def_set(id, &index, 0, DGEOM_CAD), 0);
    ASSERT_EQ(dgeom_def_set_ibc(id, &index, ibc[id - 1]), 0);
  }
  surfgen_alloc_surfs(3);
  surfgen_set_surf_idef(1, 1);
  surfgen_set_surf_idef(2, 2);
  surfgen_add_line_id(1);
  surfgen_add_line_id(2);
  surfgen_add_node(1, 0, 0, 0);
  surfgen_add_node(2, 2, 0, 0);
  surfgen_add_node(3, 1, 0, 0);
  surfgen_add_node(4, 0, 1, 0);
  ASSERT_EQ(surfgen_set_edge_range_type(1, 0, 0.0, 1.0), 0);
  ASSERT_EQ(surfgen_set_ref_edge_node(1, 1, 2), 0);
  ASSERT_EQ(surfgen_set_edge_range_type(2, 0, 0.0, analytic_cad::half_pi), 0);
  ASSERT_EQ(surfgen_set_ref_edge_node(2, 3, 4), 0);
  ASSERT_EQ(surfgen_set_nloop(1, 1), 0);
  ASSERT_EQ(surfgen_set_ref_surf_edge(1, 1), 0);
  const int loop1[4] = {1, 1, 1, -1};
  ASSERT_EQ(surfgen_add_loop(1, 0, 2, loop1), 0);
  ASSERT_EQ(surfgen_set_nloop(2, 1), 0);
  ASSERT_EQ(surfgen_set_ref_surf_edge(2, 2), 0);
  ASSERT_EQ(surfgen_set_ref_surf_edge(2, 2), 0);
  const int loop2[2] = {2, 1};
  ASSERT_EQ(surfgen_add_loop(2, 0, 1, loop2), 0);
  ASSERT_EQ(surfgen_surf2line_setup(), 0);
}

#endif
