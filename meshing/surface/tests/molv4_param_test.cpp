// Parameter table of a surface-meshing run: every entry of the mesher's own
// table, the run-level set-up from argument vectors, and allocation failures
// during registration.
#include "molv4.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

namespace
{

// One row describes one table entry, and its kind decides which fields are compared. Name, alias,
// level and help count for all kinds, settings only for 's', and the default with its limits only
// for 'i' and 'r'. In the other rows those numbers are zeros that are not checked.
struct Expected {
  const char *name;
  char kind; // s switch, i int, I int list, r real, R real list
  // Second name under which the entry can be set, empty when there is none: sf_global also answers
  // to sf_all.
  const char *alias;
  INT_ level;
  // Integer entries share these doubles and are cast back to INT_ for the comparison. The largest
  // limit, 2000000000, is held exactly by a double and still fits a signed 32-bit integer.
  double def, lower, upper;
  // The name=value text a switch stands for, compared with the default string of its entry: -open
  // carries mclosed=0.
  const char *settings;
  const char *help;
};

// The entries of the surface mesher in their documented order.
const Expected k_expected[] = {
    {"-no_prox", 's', "", 3, 0, 0, 0, "auto_mode=1", "Disable proximity checking."},
    {"-add_ff", 's', "", 2, 0, 0, 0, "add_ff_geom=1",
     "Add a box-shaped farfield definition to configuration."},
    {"-add_ff2", 's', "", 2, 0, 0, 0, "add_ff_geom=2",
     "Add a rectangular-box-shaped farfield definition to configuration."},
    {"-er_all", 's', "", 1, 0, 0, 0, "mer_all=1", "Use global edge mesh spacing refinement."},
    {"-open", 's', "", 4, 0, 0, 0, "mclosed=0", "Input configuration is open."},
    {"-skin", 's', "", 4, 0, 0, 0, "skin_mode=1", "Input configuration has a structural skin topology."},
    {"add_ff_geom", 'i', "", 2, 0, 0, 2, "", "Farfield add-on flag."},
    {"auto_mode", 'i', "", 3, 2, 0, 2, "", "Auto-spacing mode flag."},
    {"auto_set_ff_bc", 'i', "", 1, 0, 0, 1, "", "Automatic farfield grid BC flag."},
    {"cad_param_reset", 'i', "", 2, 0, 0, 1, "", "CAD parameter reset flag."},
    {"high_order_eval", 'i', "", 4, 1, 0, 1, "", "Discrete geometry high-order evaluation flag."},
    {"mier4", 'i', "", 3, 1, 0, 2, "", "Isolated edge refinement flag."},
    {"mrectuv", 'i', "", 0, 1, 0, 1, "", ""},
    {"mer_all", 'i', "", 1, 0, 0, 1, "", "Global edge mesh spacing refinement weight flag."},
    {"muvmap", 'i', "", 5, 1, 1, 2, "", "UV-mapping method flag."},
    {"mw_bedge", 'i', "", 5, 0, 0, 1, "", "Surface grid file output flag,"},
    {"mw_surf", 'i', "", 5, 0, 0, 1, "", "Surface grid file output flag,"},
    {"mw_surf_be", 'i', "", 5, 0, 0, 2, "", "Surface grid file with edge ID output flag,"},
    {"mw_cad_def", 'i', "", 3, 1, 0, 1, "", "CAD definition file write flag,"},
    {"create_tess", 'i', "", 3, 1, 0, 1, "", "Output CAD tess data creation flag,"},
    {"mw_zone", 'i', "", 5, 0, 0, 1, "", "Zone surface grid file output flag,"},
    {"mclosed", 'i', "", 4, 1, 0, 1, "", "Input configuration open/closed flag."},
    {"min_nseg", 'i', "", 4, 2, 1, 2000000000, "", "Minimum number of segments on an individual curve."},
    {"min_nseg_loop", 'i', "", 5, 3, 3, 2000000000, "",
     "Minimum number of segments on a complete curve loop."},
    {"min_ncell", 'i', "", 2, 3, 1, 2000000000, "", "Minimum number of cells between two components/bodies."},
    {"mrecim", 'i', "", 5, 2, 1, 2, "", "Initial local-reconnection flag."},
    {"mrecm", 'i', "", 5, 2, 1, 2, "", "Local-Reconnection flag."},
    {"nbr", 'i', "", 5, 100, 4, 500, "", "Maximum boundary edge subdivisions."},
    {"skin_mode", 'i', "", 4, 0, 0, 1, "", "Structural skin topology mode flag."},
    {"mier_ids", 'I', "", 3, 0, 0, 0, "", "List of IDs to set isolated edge refinement flag."},
    {"mier_list", 'I', "", 3, 0, 0, 0, "", "List of isolated edge refinement flags."},
    {"quad_ids", 'I', "", 3, 0, 0, 0, "", "List of IDs for quad-face combination."},
    {"cmp_ids", 'I', "", 2, 0, 0, 0, "", "List of IDs to set as components."},
    {"cmp_list", 'I', "", 2, 0, 0, 0, "", "List of component identifiers for each component/body specified."},
    {"merge_ids", 'I', "", 2, 0, 0, 0, "", "List of discrete geometry definition IDs to to merge."},
    {"merge_sets", 'I', "", 2, 0, 0, 0, "", "List of the number of IDs for each merge set."},
    {"comp_ids", 'i', "", 0, 0, 0, 0, "", "List of IDs to to combine as virtual composite surfaces."},
    {"comp_sets", 'i', "", 0, 0, 0, 0, "", "List of the number of IDs for each virtual composite."},
    {"keep_bodies", 'I', "", 4, 0, 0, 0, "", "List of input body IDs to keep."},
    {"rm_bodies", 'I', "", 4, 0, 0, 0, "", "List of input surface IDs to remove."},
    {"sf_ids", 'I', "", 2, 0, 0, 0, "", "List of IDs to set surface mesh spacing scale factor."},
    {"sf_list", 'R', "", 2, 0, 0, 0, "", "List of surface mesh spacing scale factors."},
    {"erw_ids", 'I', "", 2, 0, 0, 0, "", "List of IDs to set edge mesh spacing refinement weight."},
    {"esf_ids", 'I', "", 2, 0, 0, 0, "", "List of IDs to set edge mesh spacing scale factor."},
    {"esf_list", 'R', "", 2, 0, 0, 0, "", "List of edge mesh spacing scale factors."},
    {"erw_list", 'R', "", 2, 0, 0, 0, "", "List of edge mesh spacing refinement weights."},
    {"angdd", 'r', "", 5, 150, 120, 179.9, "", "Discontinuous dihedral surface angle."},
    {"angiermax4", 'r', "", 5, 160, 0, 179.9, "", "Maximum MOLV4 isolated edge angle."},
    {"angiermin4", 'r', "", 5, 10, 0, 179.9, "", "Minimum isolated edge angle."},
    {"angndev", 'r', "", 5, 1, 0, 20, "", "Planar uv-mapping normal deviation."},
    {"angqprojuv", 'r', "", 5, 175, 0, 180, "", "Projected plane uv-mapping max-angle."},
    {"angqermx", 'r', "", 5, 165, 0, 180, "", "Maximum isolated edge reconnection angle."},
    {"angrbfmxd4", 'r', "", 5, 110, 60, 179.9, "", "Maximum angle for curvature improvement."},
    {"angerw1", 'r', "", 4, 10, 0, 179.9, "", "Minimum discontinuous edge angle."},
    {"angerw2", 'r', "", 4, 30, 0, 179.9, "", "Maximum discontinuous edge angle."},
    {"cier", 'r', "", 5, 0.0001, 0, 1, "", "Isolated edge refinement factor."},
    {"csmin4", 'r', "", 5, 0.8, 0.5, 0.9, "", "MOLV4 search tolerance exponent."},
    {"cwds", 'r', "", 5, 0.5, 0, 1, "", "Weighting factor for new points."},
    {"dwrec", 'r', "", 5, 0.1, 0, 1, "", "Surface curvature improvement factor."},
    {"ff_cdfr", 'r', "", 2, 1.3, 1, 10, "", "Farfield growth rate for field point spacing."},
    {"ff_size", 'r', "", 2, 10, 1.2, 0, "", "Farfield size factor."},
    {"gtol", 'r', "", 4, 0.0001, 0, 1e19, "", "Relative glue tolerance."},
    {"sf_global", 'r', "sf_all", 2, 1, 0.001, 1000, "", "Global surface mesh spacing scale factor."},
    {"sf_min", 'r', "", 5, 0.001, 0.000001, 1, "", "Minimum mesh spacing scale factor."},
    {"erw_all", 'r', "", 2, 0.8, 0, 1, "", "Global edge mesh spacing refinement weight."},
    {"smin2", 'r', "", 5, 0.1, 0, 10, "", "MOLV4 relative search tolerance at boundaries."},
    {"uv_curv_lim", 'r', "", 5, 0.01, 0, 0.3, "", "uv limit value for curvature evaluation."},
    {"uvmod_ratio_lim", 'r', "", 5, 0.1, 0, 1, "", "MIN/MAX arc-length ratio lower limit."},
    {"uvmod_rtol", 'r', "", 5, 0.000001, 0, 1, "", "Relative singular point tolerance."},
    {"uvmod_stol", 'r', "", 5, 0, 0, 1e19, "", "Absolute singular point tolerance."},
    {"BL_thickness", 'r', "-bl_del", 2, 0, 0, 1e19, "", "Boundary layer thickness for proximity checking."},
    {"Re_l", 'r', "-Re", 2, 0, 0, 1e19, "", "Reynolds Number for estimating BL thickness,"},
    {"curv_factor", 'r', "", 4, 0.1, 0, 1e19, "", "Curvature factor."},
    {"length_ratio", 'r', "", 4, 1.0001, 1, 1.1, "", "Curvature length ratio threshold."},
    {"ref_len", 'r', "", 1, 0, 0, 1e19, "", "Reference length for components/bodies."},
    {"max_scale", 'r', "", 2, 0.1, 1e-12, 1, "", "Relative scale of maximum spacing to reference length."},
    {"min_scale", 'r', "", 2, 0.005, 1e-12, 1, "", "Relative scale of minimum spacing to reference length."},
    {"abs_min_scale", 'r', "", 2, 0.0025, 1e-12, 1, "",
     "Relative scale of absolute minimum spacing to reference length."},
    {"-4", 's', "", 0, 0, 0, 0, "", ""},
    {"create_tess_mode", 'i', "", 0, 1, -2, 2, "", ""},
    {"grid_gen_mode", 'i', "", 0, 1, 0, 1, "", ""},
    {"geom_type", 'i', "", 0, 1, 1, 2, "", ""},
    {"meval_opt", 'i', "", 0, 0, 0, 1, "", ""},
    {"meval_dim", 'i', "", 0, 2, 2, 3, "", ""},
    {"mer", 'i', "", 0, 0, 0, 1, "", ""},
    {"nbface_total", 'i', "", 0, 0, 0, 0, "", ""},
    {"idef_test", 'i', "", 0, 0, 0, 0, "", ""},
    {"ff_spacing", 'r', "", 0, 0, 0, 0, "", ""},
    {"ref_len_", 'r', "", 0, 0, 0, 0, "", ""},
    {"keep_ids", 'I', "", 4, 0, 0, 0, "", "List of input surface IDs to keep."},
    {"rm_ids", 'I', "", 4, 0, 0, 0, "", "List of input surface IDs to remove."},
};

// Index of the last entry of that name in a section (the surface mesher's
// entries come after those of the shared tables), -1 when absent.
INT_ last_index(const std::string *names, INT_ n, const char *name)
{
  // Going down from the end makes the later of two entries with the same name win. The index must
  // be signed, as the loop ends by stepping below zero; with n = 0 the body is skipped and -1 is
  // returned.
  for (INT_ i = n - 1; i >= 0; --i)
    if (names[i] == name)
      return i;
  return -1;
}

// Builds a table the way a run does, from an argument vector made of the given words, and wraps it
// in a ParamPtr for the caller. Without a status pointer a non-zero result fails the test at once;
// with one, the code goes to the caller unchecked. The table is returned in both cases.
ParamPtr make_table(const std::vector<std::string> &words, INT_ skip_planar = 0, int *status = nullptr)
{
  // A named object, so that the argument array outlives the set-up call that reads it.
  Argv a(words);
  UG_Param_Struct *p = nullptr;
  const int s = molv4_setup_param(0, skip_planar, a.argc, a.get(), &p);
  if (status)
    *status = s;
  else
    EXPECT_EQ(s, 0);
  return ParamPtr(p);
}

// Looks up each row of k_expected in the section its kind belongs to: switches among the character
// parameters, 'i' and 'I' among the integers, 'r' and 'R' among the doubles. The check runs from
// the rows to the table, so an entry that is registered without a row here goes unnoticed; a new
// parameter needs its own row.
TEST(SurfaceParam, EveryEntryAsDocumented)
{
  // No words are given, so the current values must still equal the defaults; the scalar checks
  // below rely on this when they compare both with e.def.
  ParamPtr p = make_table({});
  for (const Expected &e : k_expected) {
    SCOPED_TRACE(e.name);
    UG_Param_Struct *t = p.get();
    switch (e.kind) {
    case 's': {
      const INT_ i = last_index(t->Char_Param_Name, t->Number_of_Char_Params, e.name);
      // Has to be an ASSERT: an index of -1 would read in front of the arrays. It leaves the whole
      // test, so the rows after a missing entry are not looked at.
      ASSERT_GE(i, 0);
      EXPECT_EQ(t->Char_Param_Kind[i], UG_PARAM_OPTION);
      EXPECT_EQ(t->Char_Param_Def[i], e.settings);
      EXPECT_EQ(t->Char_Param_Alt_Names[i], e.alias);
      EXPECT_EQ(t->Char_Param_Level[i], e.level);
      EXPECT_EQ(t->Char_Param_Short_Desc[i], e.help);
      break;
    }
    case 'i':
    case 'I': {
      const INT_ i = last_index(t->Int_Param_Name, t->Number_of_Int_Params, e.name);
      ASSERT_GE(i, 0);
      // The sign of the length tells a list from a single value: negative for a scalar, zero or
      // more for a list. A row marked 'i' therefore fails if its entry was registered as a list,
      // and the other way round.
      EXPECT_EQ(t->Int_Param_Length[i] >= 0, e.kind == 'I');
      EXPECT_EQ(t->Int_Param_Alt_Names[i], e.alias);
      EXPECT_EQ(t->Int_Param_Level[i], e.level);
      EXPECT_EQ(t->Int_Param_Short_Desc[i], e.help);
      // Lists have no single default or limits to compare, so the checks stop here for kind 'I'.
      if (e.kind == 'i') {
        EXPECT_EQ(t->Int_Param_Def[i], static_cast<INT_>(e.def));
        EXPECT_EQ(t->Int_Param_Value[i], static_cast<INT_>(e.def));
        EXPECT_EQ(t->Int_Param_Min[i], static_cast<INT_>(e.lower));
        EXPECT_EQ(t->Int_Param_Max[i], static_cast<INT_>(e.upper));
      }
      break;
    }
    // Takes the two remaining kinds, 'r' and 'R', which follow the same pattern as the integers in
    // the double section.
    default: {
      const INT_ i = last_index(t->Double_Param_Name, t->Number_of_Double_Params, e.name);
      ASSERT_GE(i, 0);
      EXPECT_EQ(t->Double_Param_Length[i] >= 0, e.kind == 'R');
      EXPECT_EQ(t->Double_Param_Alt_Names[i], e.alias);
      EXPECT_EQ(t->Double_Param_Level[i], e.level);
      EXPECT_EQ(t->Double_Param_Short_Desc[i], e.help);
      if (e.kind == 'r') {
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so a default such as 0.0001 need
        // not match to the last bit.
        EXPECT_DOUBLE_EQ(t->Double_Param_Def[i], e.def);
        EXPECT_DOUBLE_EQ(t->Double_Param_Value[i], e.def);
        EXPECT_DOUBLE_EQ(t->Double_Param_Min[i], e.lower);
        EXPECT_DOUBLE_EQ(t->Double_Param_Max[i], e.upper);
      }
    }
    }
  }
}

// Sets parameters through the argument vector and compares the resulting value as text. The cases
// cover a value above its upper limit (csmin4=0.95 is cut to 0.9), an alias (sf_all changes
// sf_global), switches that change another entry (-add_ff2 makes add_ff_geom 2) and a list given
// as a separate word. The limits of ff_size are 1.2 and 0, an upper limit below the lower one, and
// 50 passes unchanged.
TEST(SurfaceParam, ValuesFromTheArgumentVector)
{
  struct Case {
    std::vector<std::string> words;
    const char *name;
    std::string value;
  } cases[] = {
      {{"ff_size=50"}, "ff_size", "50"}, // its limit pair limits nothing
      {{"csmin4=0.95"}, "csmin4", "0.9"},
      {{"sf_all=2"}, "sf_global", "2"},
      {{"-open"}, "mclosed", "0"},
      {{"-no_prox"}, "auto_mode", "1"},
      {{"-add_ff2"}, "add_ff_geom", "2"},
      {{"rm_ids", "3,5"}, "rm_ids", "[3,5]"},
      {{}, "mclosed", "1"}, // a vector of one entry sets nothing
  };
  for (const Case &c : cases) {
    // mclosed occurs in two cases, so the trace alone does not tell them apart; the expected value
    // does, 0 with -open and 1 without words.
    SCOPED_TRACE(c.name);
    // A new table for each case keeps the setting of one from reaching the next.
    ParamPtr p = make_table(c.words);
    EXPECT_EQ(value_of(p.get(), c.name), c.value);
  }
}

TEST(SurfaceParam, PlanarEntriesOnlyWithoutTheSkipFlag)
{
  // Only receives the value; the test looks at the return code, 1 when the entry is found and -1
  // when it is not.
  INT_ v = 0;
  ParamPtr with = make_table({});
  // Shows that mbgen is a registered name, so that the -1 further down comes from the skip flag
  // and not from a misspelt name.
  EXPECT_EQ(ug_get_int_param("mbgen", &v, with.get()), 1);
  ParamPtr without = make_table({}, 1);
  EXPECT_EQ(ug_get_int_param("mbgen", &v, without.get()), -1);
}

// A registration that cannot allocate ends the set-up with the table's
// number; the partial table is still handed back and frees cleanly.
TEST(SurfaceParam, AllocationFailureAtEveryStep)
{
  // Each pass lets a later allocation fail, starting with the first, until the registration gets
  // through without meeting the failure. That covers each allocation step without knowing their
  // number. The bound of 4000 only keeps the loop finite if success never comes.
  bool completed = false;
  for (long n = 1; n < 4000 && !completed; ++n) {
    UG_Param_Struct *p = nullptr;
    // The empty table is allocated before the failure is armed, so n counts from the start of the
    // registration and this call is not the one that fails.
    ASSERT_EQ(ug_malloc_param(&p), 0);
    int status = 0;
    ug_fail_allocation_after(n);
    const CapturedOutput out = capture_output([&] { status = molv4_initialize_param(p); });
    // Must come before anything else allocates. In the pass that succeeds the countdown has not
    // run out, and left armed it would strike some later allocation outside this test's control.
    ug_fail_allocation_after(0);
    // Runs before the status is looked at, so the table is released after a failed registration as
    // well as after the complete one.
    ug_free_param(p);
    if (status == 0) {
      completed = true;
      break;
    }
    // A failure has to surface as one of the six codes 100415 to 100420; another non-zero status
    // counts as an error of the test.
    EXPECT_TRUE(status >= 100415 && status <= 100420) << status;
    // The number printed on the error stream must be the one returned, so the message is built
    // from status instead of a fixed code.
    EXPECT_NE(out.err.find(ug_sprintf("*** ERROR %i : ", status)), std::string::npos) << out.err;
  }
  // Fails if the loop ran into its bound, since then no pass has shown a registration that
  // completes.
  EXPECT_TRUE(completed);
}

} // namespace
