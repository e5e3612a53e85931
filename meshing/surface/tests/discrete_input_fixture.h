// A test fixture over the geometry database's discrete input: parameters
// for discrete geometry, a surface loaded as the input, and everything the
// database and the mesher hold released after each test.
#pragma once

#include "dgeom.h"
#include "disc_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

// The given lines, each ended by a newline.
inline std::string lines(std::initializer_list<std::string> l)
{
  std::string s;
  for (const std::string &x : l)
    s += x + "\n";
  return s;
}

class DiscreteInputTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // A record another test left current is released with everything it holds.
    if (dgeom_get_data_struct()) {
      EXPECT_EQ(dgeom_data_free(1), 0);
    }
    make_param({});
  }
  void TearDown() override
  {
    ug_free_param(param_);
    release();
  }
  void make_param(std::vector<std::string> words)
  {
    ug_free_param(param_);
    param_ = nullptr;
    words.insert(words.begin(), "geom_type=2");
    Argv a(words);
    ASSERT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &param_), 0);
  }
  // A fresh database holding s as its discrete input.
  void load(const DiscSurface &s)
  {
    release();
    INT_ err = 0;
    INT_ *t = ug_alloc_array<INT_>(&err, s.tri.size()), *id = ug_alloc_array<INT_>(&err, s.id.size());
    double *x = ug_alloc_array<double>(&err, s.x.size());
    ASSERT_EQ(err, 0);
    std::copy(s.tri.begin(), s.tri.end(), t);
    std::copy(s.id.begin(), s.id.end(), id);
    std::copy(s.x.begin(), s.x.end(), x);
    ASSERT_EQ(dgeom_set_disc_def_data(s.nbface(), s.nnode(), nullptr, id, t, x), 0);
  }
  static void release()
  {
    DGEOM_Data_Struct *d = dgeom_get_data_struct();
    if (!d)
      return;
    INT_ *idibf = d->disc_idibf, *inibf = d->disc_inibf;
    double *x = d->disc_x;
    molv4_free_all(0);
    ug_free(idibf), ug_free(inibf), ug_free(x);
  }
  UG_Param_Struct *param_ = nullptr;
};
