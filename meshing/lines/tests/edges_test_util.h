// Fixture of the edge-layer tests: no database record, an empty line/surface
// topology and no curvature data before and after every test.
#ifndef EDGES_TEST_UTIL_H
#define EDGES_TEST_UTIL_H

#include "dcurv.h"
#include "dgeom_test_util.h"
#include "disc_surface.h"
#include "surfgen.h"
#include "ug_param.h"
#include "ug_test_util.h"

class EdgesTest : public DgeomTest
{
protected:
  void SetUp() override
  {
    DgeomTest::SetUp();
    clear();
  }
  void TearDown() override
  {
    clear();
    DgeomTest::TearDown();
  }
  static void clear()
  {
    surfgen_free();
    dcurv_discrete_curv_cleanup();
    dcurv_discrete_edge_geom_cleanup();
  }
  // Loads s (the previous surface's curvature data dropped first).
  static void load(const DiscSurface &s, std::vector<DiscDefinition> defs = {})
  {
    clear();
    EXPECT_EQ(dgeom_data_free(1), 0);
    dgeom_reset_data_struct(nullptr);
    ASSERT_EQ(load_disc_surface(s, std::move(defs)), 0);
  }
};

// Lines of the topology as (surf_ref, node list) for comparisons.
inline std::vector<INT_> line_nodes(const SurfGen_Line *l)
{
  return std::vector<INT_>(l->nodes + 1, l->nodes + 1 + l->n_def);
}

// A registry with the family's options and the line-distribution entries.
class Registry
{
public:
  Registry()
  {
    EXPECT_EQ(ug_malloc_param(&p_), 0);
    EXPECT_EQ(ug_initialize_molv_param(UG_PROG_MOLV4, p_), 0);
    define_int("geom_type", 2);
    define_int("high_order_eval", 0);
    define_int("min_nseg", 2);
    define_int("min_nseg_loop", 3);
    define_double("cdfn", 0.7);
    define_double("cdfr", 1.5);
    define_double("curv_factor", 0.1);
    define_double("min_scale", 0.005);
    define_double("max_scale", 0.1);
    define_double("ref_len_", 1.0);
    define_double("uv_curv_lim", 0.01);
    define_double("length_ratio", 1.0001);
    define_double("abs_min_scale", 0.0025);
    define_double("ff_spacing", 0.0);
    ug_set_param_def(p_);
  }
  ~Registry() { ug_free_param(p_); }
  Registry(const Registry &) = delete;
  Registry &operator=(const Registry &) = delete;
  UG_Param_Struct *get() const { return p_; }
  void set(const char *name, INT_ v) { EXPECT_EQ(ug_set_int_param(name, v, p_), 1) << name; }
  void set_real(const char *name, double v) { EXPECT_EQ(ug_set_double_param(name, v, p_), 1) << name; }

private:
  void define_int(const char *name, INT_ v)
  {
    INT_ old;
    if (ug_get_int_param(name, &old, p_) == -1) {
      EXPECT_EQ(ug_set_int_param_struct(name, "", "", "", 1, 0, v, -1000000, 1000000, p_), 0);
    }
  }
  void define_double(const char *name, double v)
  {
    double old;
    if (ug_get_double_param(name, &old, p_) == -1) {
      EXPECT_EQ(ug_set_double_param_struct(name, "", "", "", 1, 0, v, 0.0, 1e30, p_), 0);
    }
  }
  UG_Param_Struct *p_ = nullptr;
};

#endif
