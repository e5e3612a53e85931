#pragma once
// The flat plate made ready for hand-driven Newton steps: the case of
// kadu_fixture.h written with the given parameters, read and set up by the
// program's own initialisation, then the per-iteration quantities that the
// steps need fixed by hand: every node moves vertically, the
// boundary-layer normals point away from the plate (up on the upper side,
// down on the lower one), and the tube mass flows are those of the state.
// Without `globals` the global variables are dropped, so that the solve
// answers the residual alone.

#include "af_io.h"
#include "af_param.h"
#include "af_test_util.h"
#include "kadu.h"
#include "kadu_blocks.h"
#include "kadu_fixture.h"
#include "kadu_state.h"

#include <gtest/gtest.h>

#include <string>

inline void start_plate_newton(const MsParams &p, bool globals)
{
  const std::string c = scratch("flat");
  ASSERT_TRUE(write_flat_case(c, p));
  kadu_clear_blocks();
  clear_state();
  int unit = 1;
  ASSERT_EQ(input(unit, "kdat." + c), AF_OK);
  const char *argv[] = {"kadu", c.c_str()};
  af_set_args(2, argv);
  {
    Terminal t;
    ASSERT_EQ(init(), AF_OK) << t.output();
  }
  if (!globals) {
    c05 = C05{};
    c03.NRHS = 1;
  }
  for (int j = 1; j <= JJ(); ++j)
    for (int i = 1; i <= II(); ++i) {
      c01.NX(i, j) = 0.0;
      c01.NY(i, j) = 1.0;
    }
  for (int i = 1; i <= II(); ++i) {
    c17.BNY(i, 1) = 1.0;
    c17.BNY(i, 2) = -1.0;
  }
  for (int j = 1; j < JJ(); ++j) {
    c11.MFLOW(j) = MF(j) * MFREF;
    c11.MFB(j) = MF(j);
  }
  c03.ITER = c03.NITER = 1;
}
