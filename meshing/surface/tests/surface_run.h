// A whole surface-mesher run on discrete input for the tests: the parameter
// table from option words, the input stored in the geometry database, the
// run with its output captured, and the release of everything afterwards.
#ifndef SURFACE_RUN_H
#define SURFACE_RUN_H

#include "dgeom.h"
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Releases what the database hands back to the caller of a free with flag 0:
// the discrete input's faces, ids and nodes.
inline void free_all_and_input()
{
  INT_ nbface = 0, *idibf = nullptr;
  EXPECT_EQ(dgeom_get_disc_def_idibf(&nbface, &idibf), 0);
  DGEOM_Data_Struct *d = dgeom_get_data_struct();
  INT_ *inibf = d ? d->disc_inibf : nullptr;
  double *x = d ? d->disc_x : nullptr;
  molv4_free_all(0);
  ug_free(idibf), ug_free(inibf), ug_free(x);
}

struct MeshRun {
  int status = -1;
  std::string out;
  UG_Param_Struct *param = nullptr;
  ~MeshRun() { ug_free_param(param); }
};

inline void run(MeshRun &r, const KernelSurface &s, std::vector<std::string> words)
{
  if (dgeom_get_data_struct()) {
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
  Argv a(words);
  ASSERT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &r.param), 0);
  ASSERT_EQ(s.load(), 0);
  const CapturedOutput c = capture_output([&] { r.status = molv4_setup_and_grid_gen(1, r.param); });
  r.out = c.out + c.err;
}

#endif
