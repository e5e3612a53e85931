// The volume driver run on a fixture grid with the caller's parameters, for
// this folder's tests (the driver is private to the folder).
#ifndef MOLV3_DRIVER_FIXTURE_H
#define MOLV3_DRIVER_FIXTURE_H

#include "molv3_internal.h"
#include "molv3_run_fixture.h"

inline int molv3_fx_run2(Molv3FxGrid &g, UG_Param_Struct *param)
{
  return Molv3FxGrid::fresh_messages(molv3_grid_generator2(
      param, &g.nbl, &g.nnodebg, &g.nelembg, &g.nnode, &g.nnodesrc, &g.nquad, &g.nbface, &g.nelemc8,
      &g.nelemc5, &g.nelemc6, &g.nelem, &g.ierribf, &g.ibcibf, &g.idibf, &g.irfibf, &g.iniq, &g.inibf,
      &g.inielc8, &g.inielc5, &g.inielc6, &g.iniel, &g.ielielbg, &g.inielbg, &g.x, &g.ds, &g.del, &g.xbg,
      &g.dfbg, &g.metbg, &g.xsrc, &g.dfsrc, &g.metsrc));
}

#endif
