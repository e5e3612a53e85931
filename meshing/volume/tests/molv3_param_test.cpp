// Parameter table of the volume mesher: every entry against a table written
// out by hand, values from argument vectors, and the order in which a run's
// set-up defines the tables of the family and of the two slot meshers.
#include "molv3_fyx3.h"
#include "molv3_internal.h"
#include "molv3_kibo3.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

namespace
{

// One row serves all four kinds, and the kind decides which fields are compared. An option uses
// settings, an integer or real uses def, lower and upper, and a real vector uses none of these, so
// its zeros are only fillers. Level and help are compared for every kind.
struct Molv3Expected {
  char kind; // s option, i int, r real, R real vector
  const char *name;
  INT_ level;
  // Integer entries keep their numbers here as doubles too and are cast back to INT_ for the
  // comparison. That is exact for whole numbers of this size, such as the upper bound 2000000000
  // of nbfmqrgen.
  double def, lower, upper;
  // The words an option stands for, for example "mtransp=4" for -rm_transp. It is empty for the
  // options -3 and -w, which set nothing.
  const char *settings;
  const char *help;
};

// The mesher's entries in their documented order.
const Molv3Expected k_molv3_expected[] = {
    {'s', "-bcheck", 1, 0, 0, 0, "mbcheck=1", "Check boundary surface mesh."},
    {'s', "-tags", 2, 0, 0, 0, "Tags_Data_File_Flag=1", "Use tags data file."},
    {'s', "-quadp", 4, 0, 0, 0, "mquadp=1", "Use pyramids to transition from quad faces."},
    {'s', "-transp", 4, 0, 0, 0, "mtransp=1", "Do not convert source type transparent surfaces."},
    {'s', "-rm_transp", 3, 0, 0, 0, "mtransp=4",
     "Remove boundary face connectivity of standard transparent surfaces."},
    {'i', "Tags_Data_File_Flag", 4, 0, 0, 1, "", "Tags data file flag."},
    {'i', "mbcheck", 2, 0, 0, 1, "", "Boundary surface mesh check flag."},
    {'i', "mchkvol", 4, 1, 1, 2, "", "Final element volume check flag."},
    {'i', "mchkvoli", 3, 1, 0, 1, "", "Input grid volume check flag."},
    {'i', "mchkbfo", 5, 1, 0, 1, "",
     "Boundary orientation check flag (0: turn closed surfaces oriented against each other silently)."},
    {'i', "mdbs", 4, 1, 0, 1, "", "Boundary sliver deletion flag."},
    {'i', "mdflim", 3, 1, 0, 1, "", "Distribution function limiting flag."},
    {'i', "mdfs", 3, 1, 0, 1, "", "Quality field sliver deletion flag."},
    {'i', "mfchkn", 5, 0, 0, 1, "", "Candidate to node checking flag."},
    {'i', "mimadd", 5, 1, 0, 1, "", "Initial grid generation element flag option."},
    {'i', "minlpp", 4, 1, 0, 1, "", "Initial centroid node placement flag."},
    {'i', "mlsr", 4, 0, 0, 1, "", "Length scale ratio improvement flag."},
    {'i', "mqrgen", 3, 1, 0, 1, "", "Quality improvement re-generation flag."},
    {'i', "mquadp", 2, 0, 0, 1, "", "Quad-Pyramid transition flag."},
    {'i', "mqpdf", 4, 1, 1, 2, "", "Quad-Pyramid length-scale flag."},
    {'i', "mrec4", 4, 0, 0, 1, "", "4-4 element local-Reconnection flag."},
    {'i', "mrecbdw", 4, 0, 0, 1, "", "Boundary curvature reconnection flag."},
    {'i', "mrecbm", 4, 0, -2, 2, "", "Boundary face local-reconnection flag."},
    {'i', "mrecim", 5, 2, 1, 3, "", "Initial local-reconnection flag."},
    {'i', "mreciqm", 5, 3, 2, 3, "", "Initial quality local-reconnection flag."},
    {'i', "mrecm", 4, 2, 1, 3, "", "Local-Reconnection flag."},
    {'i', "mrecqm", 4, 2, 2, 3, "", "Quality local-reconnection flag."},
    {'i', "mrecqmf", 4, 3, 2, 3, "", "Final quality local-reconnection flag."},
    {'i', "mrecrbf", 3, 1, 0, 1, "", "Global boundary face reconnection flag."},
    {'i', "msave_df", 3, 0, 0, 1, "", "Distribution function (length scale) save flag."},
    {'i', "msave_met", 3, 0, 0, 1, "", "Distribution function (length scale) save flag."},
    {'i', "msave_ieliel", 3, 0, 0, 1, "", "Tet element neighbor connectivity save flag."},
    {'i', "msetbc", 5, 0, 0, 3, "", "Set grid boundary condition flag option."},
    {'i', "msetqp", 4, 2, 1, 3, "", "Quad-Pyramid transition height method."},
    {'i', "msmth", 5, 1, 1, 2, "", "Smoothing flag."},
    {'i', "msrchgen", 5, 0, 0, 1, "", "Generate a searching grid."},
    {'i', "mmetb", 5, 0, 0, 1, "", "Boundary face aspect-ratio metric flag."},
    {'i', "mmetblbl", 2, 0, 0, 2, "", "BL blending."},
    {'i', "mmetsrcb", 0, 0, 0, 1, "", ""},
    {'i', "mtrb", 5, 1, 0, 1, "", "Boundary face aspect-ratio transformation flag."},
    {'i', "mtr", 0, 0, 0, 2, "", ""},
    {'i', "mtrv", 0, 0, 0, 2, "", ""},
    {'i', "mtrw", 0, 0, 0, 2, "", ""},
    {'i', "mtransp", 3, 0, -3, 5, "", "Transparent boundary face flag."},
    {'i', "mw_bc_surf", 4, 0, 0, 1, "", "BC surface file flag."},
    {'i', "mw_debug_grid", 5, 0, 0, 1, "", "Debug volume grid file flag."},
    {'i', "mw_fail", 5, 1, 0, 1, "", "Temporary surface FAIL file flag."},
    {'i', "nbfmqrgen", 5, 100, 2, 2000000000, "",
     "Maximum quality improvement/re-generation boundary-faces."},
    {'i', "nbngrp", 5, 10, 1, 10000000, "", "Number of boundary node groups."},
    {'i', "nelhull", 5, 5, 4, 100, "", "Number of convex hull element pairs."},
    {'i', "ninsmaxgg", 5, 100, 1, 10000000, "", "Maximum field grid element subdivisions."},
    {'i', "nlsrgen", 5, 10, 1, 10000000, "", "Maximum number of LSRatio passes."},
    {'i', "nqrgadd", 5, 10, 0, 1000000, "", "Minimum additional grid re-generation nodes."},
    {'i', "nqrgen", 5, 2, 1, 10, "", "Quality improvement grid re-generation iterations."},
    {'i', "nqualf", 5, 1, 0, 10, "", "Number of quality improvement repeats."},
    {'i', "nseedpp", 5, 3, 0, 10000000, "", "Maximum seed point placement passes."},
    {'r', "angdbs", 5, 160, 120, 179.9, "", "Boundary sliver dihedral element angle."},
    {'r', "angdfs", 5, 165, 120, 179.9, "", "Quality field sliver dihedral angle."},
    {'r', "angmax", 5, 150, 120, 179.9, "", "Satisfied dihedral element angle."},
    {'r', "angqbfm", 5, 160, 0, 180, "", "Maximum low-quality planar surface angle."},
    {'r', "angqfadd", 5, 179, 0, 180, "", "Very low quality element dihedral element angle."},
    {'r', "angqmax", 5, 160, 90, 179.9, "", "Low quality dihedral element angle."},
    {'r', "angqmsk", 5, 120, 90, 179.9, "", "Masking dihedral element angle."},
    {'r', "angqrgen", 5, 165, 70, 179.9, "", "Re-generation dihedral element angle."},
    {'r', "angqual", 5, 120, 70, 179.9, "", "Final quality dihedral element angle."},
    {'r', "angrbfdd", 5, 150, 120, 179.9, "", "Discontinuous dihedral surface angle."},
    {'r', "angrbfdd2", 5, 120, 100, 179.9, "", "Discontinuous dihedral surface angle 2."},
    {'r', "angrbfmxd", 5, 110, 60, 179.9, "", "Maximum angle for curvature improvement."},
    {'r', "angrbfmxp", 5, 140, 60, 179.9, "", "Maximum planar face angle."},
    {'r', "angrbfsd", 5, 2, 0, 10, "", "Small dihedral surface angle."},
    {'r', "arrbfn", 5, 100, 1, 10000000, "", "Boundary recovery normal transformation aspect-ratio."},
    {'r', "arrbfp", 5, 2, 1, 10000000, "", "Boundary recovery pair transformation aspect-ratio."},
    {'r', "arrecbf", 5, 0, 0, 10000000, "", "Maximum aspect-ratio for boundary faces."},
    {'r', "artrmin", 5, 1, 1, 10000000, "", "Transformation minimum aspect-ratio."},
    {'r', "bfdwrec", 5, .25, 0, 1, "", "Boundary curvature improvement factor."},
    {'r', "cartrm", 5, .866, 0, 10, "", "Transformation aspect-ratio coefficient."},
    {'r', "cbmv1", 5, 1e-8, 0, .01, "", "Initial boundary node movement tolerance."},
    {'r', "cbmv2", 5, .001, 0, .01, "", "Final boundary node movement tolerance."},
    {'r', "cbmvm", 5, 10, 2, 1000000, "", "Boundary node movement multiplier."},
    {'r', "cbmv_max", 0, 0, 0, 1, "", ""},
    {'r', "cgtol", 5, 10, 1, 1e12, "", "Mesh merge glue tolerance factor."},
    {'r', "cdf_vol", 4, 1, .1, 1000000, "", "Distribution function multiplier (volume mesh)."},
    {'r', "cdf2", 3, 1.2, .25, 1000000, "", "Distribution function multiplier #2."},
    {'r', "cdfnqp", 5, .25, 1e-6, .9, "", "Nearby prism tip node factor."},
    {'r', "cdfqp", 4, .5, 1e-6, 1000000, "", "Prism element height multiplier."},
    {'r', "cdfqrg", 5, 1, .5, 1000000, "", "Initial re-generation distribution function multiplier"},
    {'r', "cdfqrgmin", 5, .5, 1e-6, 1000000, "", "Minimum re-generation distribution function multiplier."},
    {'r', "cdvtol", 5, 1, .5, 1, "", "Delaunay tolerance exponent."},
    {'r', "cdvtolr", 5, .01, 1e-6, .1, "", "Delaunay tolerance reduction factor."},
    {'r', "cmv1", 5, .001, 0, .1, "", "Initial node movement tolerance."},
    {'r', "cmv2", 5, .1, 0, .25, "", "Final node movement tolerance."},
    {'r', "cmvm", 5, 10, 2, 1000000, "", "Node movement multiplier."},
    {'r', "crbf", 5, 1, 0, 10000000, "", "Boundary recovery node placement factor."},
    {'r', "ctolm", 5, .88, .5, .94, "", "Initial grid volume tolerance exponent."},
    {'r', "ctoli", 5, .5, .4, .94, "", "Initial tolerance exponent."},
    {'r', "dangqrgen", 5, 1, 0, 180, "", "Re-generation element angle tolerance."},
    {'r', "dcdfqrg", 5, .1, 1e-6, 1000000, "", "Re-generation distribution function factor."},
    {'r', "dvtol0", 5, 1e-4, 1e-18, .1, "", "Initial Delaunay tolerance value."},
    {'r', "lsrcdf", 4, 1.4, .5, 1000, "", "LSRatio improvement limit factor."},
    {'r', "lsrlimit", 4, 1e-4, 0, 1, "", "LSRatio improvement limit factor."},
    {'r', "lsrszmin", 5, 3, 1.5, 1000000, "", "LSRatio surface mode size factor."},
    {'r', "trds", 5, 0, 0, 1e19, "", "Surf transformation normal spacing."},
    {'r', "trmmax", 5, 100, 1, 1e19, "", "Maximum anisotropic blending vector."},
    {'s', "-3", 0, 0, 0, 0, "", ""},
    {'i', "m_be_data_file", 0, 0, 0, 1, "", ""},
    {'i', "nlayer_sd", 0, 2, 1, 100, "",
     "Number of unfinished element layers near sub-domain interface boundaries."},
    {'R', "xmax_", 0, 0, 0, 0, "", ""},
    {'R', "xmin_", 0, 0, 0, 0, "", ""},
    {'s', "-w", 0, 0, 0, 0, "", ""},
    {'i', "-mp", 0, 0, 0, 1, "", ""},
    {'i', "mw_met_histo", 5, 0, 0, 1, "", "Metric edge-length histogram flag."},
};

// Returns the position of the first exact match, counted from 0, or -1 when the name is absent.
// Callers use the position for two things: to read the parallel arrays of the same kind, and to
// compare it with earlier positions as proof of the definition order.
INT_ molv3_index(const std::string *names, INT_ n, const char *name)
{
  for (INT_ i = 0; i < n; ++i)
    if (names[i] == name)
      return i;
  return -1;
}

// Runs the full set-up on the given words and hands the table to the caller as an owning pointer.
// Without a status pointer the set-up is expected to succeed; with one, the code is passed back
// unjudged, so that a test can provoke a failure. The check is an EXPECT because GoogleTest's
// ASSERT macros need a function returning void.
ParamPtr molv3_table(const std::vector<std::string> &words, int *status = nullptr)
{
  Argv a(words);
  // Starts as null so that the returned ParamPtr holds a defined value even if the set-up fails
  // before it creates a table.
  UG_Param_Struct *p = nullptr;
  const int s = molv3_setup_param(0, a.argc, a.get(), &p);
  if (status)
    *status = s;
  else
    EXPECT_EQ(s, 0);
  return ParamPtr(p);
}

// Calls molv3_initialize_param on an empty record instead of going through molv3_setup_param, so
// that only the mesher's own entries are present and their total can be compared with the rows
// above.
TEST(VolumeParam, EveryEntryAsDocumented)
{
  ParamPtr p(nullptr);
  {
    // The allocation writes to a plain pointer, which is given to p at once. From then on the
    // record is released on every way out, including the early return of a failed ASSERT.
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    p.reset(raw);
  }
  ASSERT_EQ(molv3_initialize_param(p.get()), 0);
  UG_Param_Struct *t = p.get();
  EXPECT_EQ(std::size(k_molv3_expected), 111u);
  // The total closes the gap that the loop leaves. The loop shows that each row has an entry, and
  // the growing positions show that no two rows share one; with 111 rows and 111 entries, no
  // undocumented entry can remain.
  EXPECT_EQ(t->Number_of_Char_Params + t->Number_of_Int_Params + t->Number_of_Double_Params, 111);
  // Each kind has its own arrays and so its own counter: options, integers, reals. The rows mix
  // the kinds, as where -3 follows trmmax, but a position is compared only with the last one of
  // the same kind. Starting at -1 lets the first entry, at position 0, pass the strict comparison.
  INT_ previous[3] = {-1, -1, -1}; // definition order within each kind
  for (const Molv3Expected &e : k_molv3_expected) {
    SCOPED_TRACE(e.name);
    switch (e.kind) {
    case 's': {
      const INT_ i = molv3_index(t->Char_Param_Name, t->Number_of_Char_Params, e.name);
      ASSERT_GE(i, 0);
      EXPECT_GT(i, previous[0]);
      previous[0] = i;
      EXPECT_EQ(t->Char_Param_Kind[i], UG_PARAM_OPTION);
      EXPECT_EQ(t->Char_Param_Def[i], e.settings);
      EXPECT_EQ(t->Char_Param_Alt_Names[i], "");
      EXPECT_EQ(t->Char_Param_Level[i], e.level);
      EXPECT_EQ(t->Char_Param_Short_Desc[i], e.help);
      break;
    }
    case 'i': {
      const INT_ i = molv3_index(t->Int_Param_Name, t->Number_of_Int_Params, e.name);
      ASSERT_GE(i, 0);
      EXPECT_GT(i, previous[1]);
      previous[1] = i;
      // A single value is expected to carry a negative length. The real branch checks the same for
      // kind 'r' but not for the vectors of kind 'R'.
      EXPECT_LT(t->Int_Param_Length[i], 0);
      EXPECT_EQ(t->Int_Param_Alt_Names[i], "");
      EXPECT_EQ(t->Int_Param_Level[i], e.level);
      EXPECT_EQ(t->Int_Param_Short_Desc[i], e.help);
      EXPECT_EQ(t->Int_Param_Def[i], static_cast<INT_>(e.def));
      // No argument has been read at this point, so the current value must still equal the
      // default.
      EXPECT_EQ(t->Int_Param_Value[i], static_cast<INT_>(e.def));
      EXPECT_EQ(t->Int_Param_Min[i], static_cast<INT_>(e.lower));
      EXPECT_EQ(t->Int_Param_Max[i], static_cast<INT_>(e.upper));
      break;
    }
    // Takes both 'r' and 'R': the two share the real arrays, and so also the position counter, and
    // differ only in how the value is checked.
    default: {
      const INT_ i = molv3_index(t->Double_Param_Name, t->Number_of_Double_Params, e.name);
      ASSERT_GE(i, 0);
      EXPECT_GT(i, previous[2]);
      previous[2] = i;
      EXPECT_EQ(t->Double_Param_Alt_Names[i], "");
      EXPECT_EQ(t->Double_Param_Level[i], e.level);
      EXPECT_EQ(t->Double_Param_Short_Desc[i], e.help);
      // xmax_ and xmin_ have no default elements, so value_of must show an empty list. Their
      // limits are not compared.
      if (e.kind == 'R') {
        EXPECT_EQ(value_of(t, e.name), "[]");
      } else {
        EXPECT_LT(t->Double_Param_Length[i], 0);
        EXPECT_DOUBLE_EQ(t->Double_Param_Def[i], e.def);
        EXPECT_DOUBLE_EQ(t->Double_Param_Value[i], e.def);
        EXPECT_DOUBLE_EQ(t->Double_Param_Min[i], e.lower);
        EXPECT_DOUBLE_EQ(t->Double_Param_Max[i], e.upper);
      }
    }
    }
  }
}

// Each case builds a fresh table from its words and reads one entry back as text, so no setting
// carries over from one case to the next.
TEST(VolumeParam, ValuesFromTheArgumentVector)
{
  // The first two cases show limiting: mrecim has default 2 and range 1 to 3, so 7 becomes 3 and 0
  // becomes 1, and neither result can be mistaken for the default. The word -3 is an option that
  // leaves mtransp at 0, while mtransp=-3 sets it to its lower limit. The entry -mp is an integer
  // in spite of its dash and therefore takes a value.
  struct Case {
    std::vector<std::string> words;
    const char *name;
    std::string value;
  } cases[] = {
      {{"mrecim=7"}, "mrecim", "3"},
      {{"mrecim=0"}, "mrecim", "1"},
      {{"-bcheck"}, "mbcheck", "1"},
      {{"-tags"}, "Tags_Data_File_Flag", "1"},
      {{"-quadp"}, "mquadp", "1"},
      {{"-transp"}, "mtransp", "1"},
      {{"-rm_transp"}, "mtransp", "4"},
      {{"mtransp=-3"}, "mtransp", "-3"},
      {{"-3", "-w"}, "mtransp", "0"},
      {{"-mp=1"}, "-mp", "1"},
      {{"angqual=90.5"}, "angqual", "90.5"},
      {{"mw_met_histo=1"}, "mw_met_histo", "1"},
      {{}, "mw_met_histo", "0"},
  };
  for (const Case &c : cases) {
    // The last case has no words, and front() on an empty vector is undefined, hence the
    // substitute label.
    SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words.front());
    // No status pointer is passed, so the set-up must also succeed for the out-of-range words:
    // they are limited, not refused.
    ParamPtr p = molv3_table(c.words);
    EXPECT_EQ(value_of(p.get(), c.name), c.value);
  }
}

// Compares the complete integer and real tables of two set-ups, one without words and one with
// both empty options. A side effect on any entry would show, not only one on mtransp as in the
// test above.
TEST(VolumeParam, OptionsThatExpandToNothingChangeNoEntry)
{
  ParamPtr plain = molv3_table({});
  ParamPtr with = molv3_table({"-3", "-w"});
  UG_Param_Struct *a = plain.get(), *b = with.get();
  // Equal counts are asserted before the loop because a single index runs through both tables;
  // with b shorter, the loop would read past its entries.
  ASSERT_EQ(a->Number_of_Int_Params, b->Number_of_Int_Params);
  for (INT_ i = 0; i < a->Number_of_Int_Params; ++i)
    EXPECT_EQ(a->Int_Param_Value[i], b->Int_Param_Value[i]) << a->Int_Param_Name[i];
  ASSERT_EQ(a->Number_of_Double_Params, b->Number_of_Double_Params);
  for (INT_ i = 0; i < a->Number_of_Double_Params; ++i)
    EXPECT_EQ(a->Double_Param_Value[i], b->Double_Param_Value[i]) << a->Double_Param_Name[i];
}

// Slot tables that define one marker entry each.
int molv3_fake_bl_table(UG_Param_Struct *param)
{
  // No other table of this set-up defines mbl, as the first block of the test below confirms, so
  // finding it proves that the registered function was called. The status goes back to the set-up
  // unchanged.
  return ug_set_int_param_struct("mbl", "", "BL flag.", "BL flag.", 1, 0, 0, 0, 1, param);
}
int molv3_fake_core_table(UG_Param_Struct *param)
{
  // The same kind of marker for the second slot, under another name so that the two positions can
  // be compared.
  return ug_set_int_param_struct("m_fyx", "", "Core flag.", "Core flag.", 1, 0, 0, 0, 1, param);
}

// Works in three steps whose order matters: first the set-up with empty slots, then both slots
// filled and a table built, then the slots emptied again before the results are examined.
TEST(VolumeParam, RunSetUpDefinesTheTablesInOrder)
{
  {
    // Without the slot tables their words are unknown.
    int status = 0;
    // The status starts at 0 and must come back nonzero, so the failure is reported to the caller
    // as well as printed. The table is dropped inside the lambda, since only the status and the
    // printed text are of interest.
    const CapturedOutput c = capture_output([&] { ParamPtr p = molv3_table({"mbl=1"}, &status); });
    EXPECT_NE(status, 0);
    // Both streams are joined, so the test does not fix which of them carries the message.
    const std::string said = c.out + c.err;
    EXPECT_NE(said.find("mbl                         = UNKNOWN PARAMETER NAME"), std::string::npos) << said;
    ParamPtr q = molv3_table({});
    EXPECT_EQ(value_of(q.get(), "mbl"), "<none>");
    EXPECT_EQ(value_of(q.get(), "m_fyx"), "<none>");
  }
  // The registered functions outlive a single call and act on every later set-up in the process.
  // They must therefore be in place before molv3_table runs.
  molv3_kibo3_register_initialize_param(molv3_fake_bl_table);
  molv3_fyx3_register_initialize_param(molv3_fake_core_table);
  ParamPtr p = molv3_table({"mbl=1"});
  // Passing null empties the slots again, so that tables built by later tests do not gain the
  // marker entries. The table p is already complete and keeps them.
  molv3_kibo3_register_initialize_param(nullptr);
  molv3_fyx3_register_initialize_param(nullptr);
  EXPECT_EQ(value_of(p.get(), "mbl"), "1");
  UG_Param_Struct *t = p.get();
  // The mesher's own table is represented by mbcheck. Two names must come before it, the two slot
  // markers directly follow it in this list, and two more names close it. Only the relative order
  // is tested, so other entries may lie between these. All seven are integer entries, which is why
  // one array of positions is enough.
  const char *order[] = {"Message_Flag", "mdf", "mbcheck", "mbl", "m_fyx", "mqchk", "GQ_Vol_Output_Flag"};
  INT_ last = -1;
  for (const char *name : order) {
    SCOPED_TRACE(name);
    const INT_ i = molv3_index(t->Int_Param_Name, t->Number_of_Int_Params, name);
    ASSERT_GE(i, 0);
    // Strictly greater than the position before, starting from -1: a table defined too early gives
    // a smaller position and fails under the name shown by the trace.
    EXPECT_GT(i, last);
    last = i;
  }
}

} // namespace

namespace
{

// Only names ending in .ugrid get a nonzero code. The part before that ending chooses it: b8 gives
// 4, r8 gives 2, a leading l turns the sign, and no such part gives 1. So wing.lr8.ugrid gives -2,
// while wing.b8.surf stays 0 in spite of its b8. The name dir.x/wing.r8.ugrid checks that a dot in
// the directory does not disturb the result.
TEST(VolumeEntry, TemporaryGridFormatFromTheOutputName)
{
  struct Case {
    const char *name;
    INT_ code;
  } cases[] = {
      {"wing.lb8.ugrid", -4}, {"wing.b8.ugrid", 4}, {"dir.x/wing.r8.ugrid", 2}, {"wing.lr8.ugrid", -2},
      {"wing.ugrid", 1},      {"wing.mesh", 0},     {"wing.meshb", 0},          {"wing.cgns", 0},
      {"wing.b8.surf", 0},    {"_null_", 0},
  };
  // The byte order is read before the loop and compared after it, because working out a format
  // from a name must leave this setting as it was, also after names whose codes differ in sign.
  const INT_ order = ug_get_byte_order();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(molv3_mpfrmt(c.name), c.code);
  }
  EXPECT_EQ(ug_get_byte_order(), order);
}

} // namespace
