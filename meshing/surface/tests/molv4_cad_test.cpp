// CAD hook slots: empty-slot errors, replacement, null emptying, attribute
// reset only for CAD geometry.
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_cad.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Calls the hook wrappers directly, without any geometry, and checks what each returns and prints
// for an empty and for a filled slot. A table of EmptyCase entries pairs a call with its error
// number and its exact line, and one loop runs them all. The other tests register small functions
// with distinctive return values, so the number that comes back tells which one ran. The slots are
// global to the process; each test therefore puts back what it changed before it ends.
struct EmptyCase {
  std::function<int()> call;
  int number;
  const char *line;
};

// Five of the wrappers below share this number and text, so a failure message alone does not tell
// which of the five calls went wrong.
const char *const data_line = "*** ERROR 2018 : no external CAD geometry data routine registered ***\n";

TEST(SurfaceCadHooks, EmptySlotsReportTheirError)
{
  molv4_cad_model model = nullptr;
  // The mapping slot is normally filled, so it has to be emptied by hand for the last case of the
  // table. It is filled again after the loop.
  molv4_register_uvmap_gen_uv(nullptr);
  const EmptyCase cases[] = {
      {[] { return molv4_auto_cad_geom_setup(); }, 2012,
       "*** ERROR 2012 : no external auto mode CAD geometry setup routine registered ***\n"},
      {[&] { return molv4_cad_geom_file_read(0, "a.gexon", &model); }, 2003,
       "*** ERROR 2003 : no external CAD geometry file read routine registered ***\n"},
      {[] { return molv4_cad_geom_file_write(0); }, 2013,
       "*** ERROR 2013 : no external CAD geometry file write routine registered ***\n"},
      {[] { return molv4_cad_geom_create_tess(0, 1, 0); }, 2014,
       "*** ERROR 2014 : no external CAD tess routine registered ***\n"},
      {[] { return molv4_cad_geom_reset_attr(nullptr); }, 2015,
       "*** ERROR 2015 : no external CAD geometry attribute reset routine registered ***\n"},
      {[] { return molv4_cad_geom_setup(0, nullptr); }, 2016,
       "*** ERROR 2016 : no external CAD geometry setup routine registered ***\n"},
      {[] { return molv4_cad_tess_to_dgeom(); }, 2017,
       "*** ERROR 2017 : no external CAD geometry data routine registered ***\n"},
      {[] {
         INT_ n = 0, *ids = nullptr, *pairs = nullptr;
         double *uv = nullptr, *xyz = nullptr;
         return molv4_get_mzone_bedge_data(1, &n, &ids, &pairs, &uv, &xyz);
       },
       2018, data_line},
      {[] { return molv4_merge_mzone_data(0, 3); }, 2018, data_line},
      {[&] { return molv4_set_ext_cad_data(&model); }, 2018, data_line},
      {[] { return molv4_set_mzone_data(0, 3); }, 2018, data_line},
      {[] { return molv4_set_mzone_edge_data(); }, 2018, data_line},
      {[] {
         INT_ nbedge = 0, nbface = 0, nnode = 0, *work = nullptr, *inibe = nullptr, *inibf = nullptr;
         double *x = nullptr, *u = nullptr;
         return molv4_uvmap_gen_uv(&nbedge, &nbface, &nnode, &work, &inibe, &inibf, &x, &u);
       },
       2011, "*** ERROR 2011 : no external uv mapping routine registered ***\n"},
  };
  // Output and error text are joined and compared whole, so an additional line on either stream
  // fails the case.
  for (const EmptyCase &c : cases) {
    int status = 0;
    const CapturedOutput out = capture_output([&] { status = c.call(); });
    EXPECT_EQ(status, c.number) << c.line;
    EXPECT_EQ(out.out + out.err, c.line);
  }
  molv4_register_uvmap_gen_uv(kernel_uvmap_gen_uv);
  // The cleanup with an empty slot does nothing.
  const CapturedOutput out = capture_output([] { molv4_cad_geom_data_cleanup(0); });
  EXPECT_EQ(out.out + out.err, "");
}

// The return values 7, 8 and 9 of these functions differ from 0 and from the error numbers, so a
// match proves that the wrapper passed on the hook's own result.
int first_setup(INT_, UG_Param_Struct *)
{
  return 7;
}
int second_setup(INT_, UG_Param_Struct *)
{
  return 8;
}
int reset_attr_hook(UG_Param_Struct *)
{
  return 9;
}
// The cleanup hook returns nothing, so it leaves its argument here. 99 is a value the test does
// not pass, which makes a missing call visible.
INT_ cleanup_flag = 99;
void cleanup_hook(INT_ flag)
{
  cleanup_flag = flag;
}

TEST(SurfaceCadHooks, LaterRegistrationReplacesAndNullEmpties)
{
  molv4_register_cad_geom_setup(first_setup);
  EXPECT_EQ(molv4_cad_geom_setup(0, nullptr), 7);
  molv4_register_cad_geom_setup(second_setup);
  EXPECT_EQ(molv4_cad_geom_setup(0, nullptr), 8);
  // Registering null must bring back the empty-slot error and not keep second_setup, which would
  // still return 8.
  molv4_register_cad_geom_setup(nullptr);
  EXPECT_EQ(capture_output([] { EXPECT_EQ(molv4_cad_geom_setup(0, nullptr), 2016); }).err.empty(), false);

  molv4_register_cad_geom_data_cleanup(cleanup_hook);
  molv4_cad_geom_data_cleanup(-2);
  EXPECT_EQ(cleanup_flag, -2);
  molv4_register_cad_geom_data_cleanup(nullptr);
}

TEST(SurfaceCadHooks, AttributeResetOnlyForCadGeometry)
{
  // The non-CAD type comes first. Its reset has to return 0 both with an empty slot and with a
  // hook in place, so the hook is not reached.
  for (const char *word : {"geom_type=2", "geom_type=1"}) {
    Argv a({word});
    UG_Param_Struct *p = nullptr;
    ASSERT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &p), 0);
    // The text before the digit, "geom_type=", has ten characters, so word[10] is the digit
    // itself.
    const bool cad = word[10] == '1';
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = molv4_cad_geom_reset_attr(p); });
    EXPECT_EQ(status, cad ? 2015 : 0) << word;
    molv4_register_cad_geom_reset_attr(reset_attr_hook);
    EXPECT_EQ(molv4_cad_geom_reset_attr(p), cad ? 9 : 0) << word;
    // Without this the next round would start with a filled slot and return 9 where 2015 is
    // expected.
    molv4_register_cad_geom_reset_attr(nullptr);
    ug_free_param(p);
  }
}

} // namespace
