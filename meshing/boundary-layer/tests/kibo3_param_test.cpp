// Parameter table of the boundary-layer mesher: every entry against the
// documented table written out as data, the options through a run's
// argument vector, and the message and version lines.
#include "kibo3.h"
#include "molv3.h"
#include "molv3_kibo3.h"
#include "ug_param_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// One row of the expected table. Which fields count depends on the kind: options are compared by
// settings, level and help, scalars by alias, level, help, default and both bounds, and lists by
// alias, level and help plus the printed value "[]". The remaining fields of a row are filler that
// the test never reads, such as the zeros after an option's level.
struct Kibo3Expected {
  // Picks the branch of the switch in EveryEntryAsDocumented. The two option letters share a
  // branch and differ only in the Char_Param_Kind expected. Reals and real lists go through the
  // default branch, so a mistyped letter would be looked up among the reals.
  char kind; // f flag option, v value option, i int, I int list, r real, R real list
  const char *name;
  // The second name an int or real goes by, as "-bli" for iblri. The option branch does not
  // compare it, so filling it in for an option row would check nothing.
  const char *alias;
  INT_ level;
  // Integers are held as doubles too and cast back to INT_ before comparing. That loses nothing,
  // since the largest one here, 99999999, is far below the limit of exact whole numbers in a
  // double.
  double def, lower, upper;
  // The words an option stands for, separated by blanks. Where the last one ends in "=", the
  // option's own argument completes it: "-bls 12,1,10" acts as mbl=1 and BL_IDs=12,1,10.
  const char *settings;
  // Matched whole against the short description, so a change of wording or punctuation in the
  // mesher's table has to be repeated here.
  const char *help;
};

// Row order is part of the test: among the options, the ints with their lists, and the reals with
// theirs, rows must follow the order of registration. The three families are tracked apart, so how
// they are interleaved does not matter. A new parameter needs its row at the matching place and a
// higher count in EveryEntryAsDocumented.
const Kibo3Expected kibo3_expected[] = {
    {'f', "-bl", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3", "Generate a BL grid suitable for CFD."},
    {'f', "-blc", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3 mblelc=1",
     "Generate a BL grid suitable for CFD and create prism elements."},
    {'f', "-blc2", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3 mblelc=2",
     "Generate a BL grid suitable for CFD and create prism/split-hex elements."},
    {'f', "-blc3", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3 mblelc=2 mquadp=1",
     "Generate a BL grid suitable for CFD and create prism/hex elements."},
    {'f', "-blpr", "", 2, 0, 0, 0, "cdf2=0.7", "Protect the BL region by reducing the field spacing."},
    {'v', "-bls", "", 1, 0, 0, 0, "mbl=1 BL_IDs=", "Generate a BL grid from specified surfaces."},
    {'v', "-blgs", "", 4, 0, 0, 0, "BLG_IDs=", "Specify surfaces to be grouped for BL streamwise variation."},
    {'f', "-blcheck", "", 1, 0, 0, 0, "mblchki=1", "Check BL parameters and input surface grid."},
    {'f', "-open", "", 2, 0, 0, 0, "mopen=1", "Generate an open BL region grid for a closed domain."},
    {'f', "-open2", "", 2, 0, 0, 0, "mopen=2", "Generate an open BL region grid for an open domain."},
    {'f', "-revbl", "", 2, 0, 0, 0, "mopen=2 mrevbl=1",
     "Reverse BL normals for and open BL region grid with an open domain."},
    {'v', "-blf", "", 4, 0, 0, 0,
     "mbltype=1 blyp=", "Specify fraction of laminar BL thickness for initial spacing."},
    {'v', "-y+", "", 1, 0, 0, 0,
     "mbltype=2 blyp=", "Specify turbulent BL y+ for determining the initial spacing normal."},
    {'f', "-blauto", "", 4, 0, 0, 0, "cdfrblm=4 deldef=0 mblauto=1",
     "Automatically calculate growth rate parameters or BL thickness."},
    {'f', "-no_bldel", "", 2, 0, 0, 0, "deldef=-1", "Ignore BL thickness specified."},
    {'f', "-blreseti", "", 3, 0, 0, 0, "mblreseti=1", "Reset initial normal spacing and/or BL thickness."},
    {'f', "-bldelmax", "", 2, 0, 0, 0, "deldef=0 mbldelmax=1",
     "Set BL thickness equal to the maximum BL thickness."},
    {'f', "-sl", "", 3, 0, 0, 0, "mbl=2", "Generate a structured-layer grid (SL) grid."},
    {'v', "-sls", "", 4, 0, 0, 0,
     "mbl=2 BL_IDs=", "Generate a structured-layer (SL) grid from specified surfaces."},
    {'f', "-slc", "", 3, 0, 0, 0, "mbl=2 mblelc=1",
     "Generate a structured-layer (SL) grid and create prismatic elements."},
    {'f', "-slc2", "", 3, 0, 0, 0, "mbl=2 mblelc=2",
     "Generate a structured-layer (SL) grid and create prism/split-hex elements."},
    {'f', "-slc3", "", 3, 0, 0, 0, "mbl=2 mblelc=2 mquadp=1",
     "Generate a structured-layer (SL) grid and create prism/hex elements."},
    {'f', "-sns", "", 2, 0, 0, 0, "mbl=-1", "Generate a specified normal spacing (SNS) grid."},
    {'v', "-snsids", "", 3, 0, 0, 0, "mbl=-1 BL_IDs=", "Generate a SNS grid from specified surfaces."},
    {'f', "-snsc", "", 1, 0, 0, 0, "mbl=-1 mblelc=1", "Generate a SNS grid and create prismatic elements."},
    {'f', "-snsc2", "", 1, 0, 0, 0, "mbl=-1 mblelc=2",
     "Generate a SNS grid and create prism/split-hex elements."},
    {'f', "-snsc3", "", 1, 0, 0, 0, "mbl=-1 mblelc=2 mquadp=1",
     "Generate a SNS grid and create prism/hex elements."},
    {'v', "-snsi", "", 3, 0, 0, 0, "SNS_IDs=", "Specify surface IDs for SNS spacing groups."},
    {'v', "-snss", "", 2, 0, 0, 0, "mbl=-1 SNS=", "Set specified normal spacing distribution."},
    {'i', "mbl", "", 3, 0, -1, 2, "", "BL grid flag."},
    {'i', "mblauto", "", 4, 0, 0, 1, "", "BL auto-parameter flag."},
    {'i', "mblchkv", "", 2, 1, 0, 1, "", "BL element volume checking flag."},
    {'i', "mblchki", "", 3, 0, 0, 1, "", "BL parameter and surface check flag."},
    {'i', "mbldelmax", "", 3, 0, 0, 1, "", "BL thickness flag."},
    {'i', "mblelc", "", 2, 0, 0, 2, "", "BL element combination flag."},
    {'i', "mblend", "", 1, 1, 0, 1, "", "BL termination flag."},
    {'i', "mblfinal", "", 3, 0, 0, 1, "", "BL final layer flag."},
    {'i', "mblidsmth", "", 3, 0, 0, 1, "", "BL surface ID smoothing flag."},
    {'i', "mblreseti", "", 4, 0, 0, 1, "", "BL initial normal spacing reset flag."},
    {'i', "mbltype", "", 3, 2, 0, 2, "", "BL type flag."},
    {'i', "mblqfchk", "", 0, 1, 0, 1, "", ""},
    {'i', "mbv_mode", "", 4, 1, 1, 3, "", "Boundary normal vector mode."},
    {'i', "mdfb", "", 4, 0, 0, 1, "", "BL interface distribution function flag."},
    {'i', "mdfblminm", "", 3, 0, 0, 1, "", "BL isotropic length scale limiting flag."},
    {'i', "mdsblf", "", 4, 1, 0, 2, "", "BL spacing thickness factor option."},
    {'i', "mdsblfisf", "", 4, 1, 0, 1, "", "Fixed BL face spacing smoothing option."},
    {'i', "mnbllim", "", 2, 0, 0, 1, "", "Number of BL layers limiting flag."},
    {'i', "mopen", "", 3, 0, 0, 2, "", "Open BL region grid generation flag."},
    {'i', "mpfrmt", "", 5, 4, 0, 0, "", "Memory reduction output grid file format."},
    {'i', "mrevbl", "", 3, 0, 0, 1, "", "BL normal direction flag."},
    {'i', "msetabl", "", 4, 1, 0, 1, "", "Set adjacent surface to BL flag."},
    {'i', "mw_bl_func", "", 4, 0, 0, 1, "", "BL level function file flag."},
    {'i', "mw_blisf_surf", "", 4, 0, 0, 1, "", "BLISF surface file flag."},
    {'i', "mw_blds_func", "", 4, 0, 0, 1, "", "BL spacing and normal vector file flag."},
    {'i', "mw_blsd_func", "", 4, 0, 0, 1, "", "BL surface discontinuity function file flag."},
    {'i', "mw_bl_surf", "", 4, 0, 0, 1, "", "BL surface file flag."},
    {'i', "iblri", "-bli", 2, 5, 0, 1000, "", "Number of constant spacing BL layers."},
    {'i', "nbl", "", 2, 10000, 0, 10000000, "", "Maximum BL grid layers to generate."},
    {'i', "nbld", "", 5, 10000, 0, 10000000, "", "Maximum total BL grid layers allowable."},
    {'i', "nbldiff", "", 2, 0, 0, 10000000, "", "Maximum difference in BL levels."},
    {'i', "nbldd", "", 5, 5, 2, 100, "", "Number of discontinuity levels."},
    {'i', "nblidsmthl", "", 4, 20, 2, 10000000, "", "BL surface ID smoothing layers."},
    {'i', "nblpnmin", "", 5, 3, 2, 100, "", "Minimum number of surrounding BL nodes."},
    {'i', "nblrbf", "", 5, 20, -1, 10000000, "", "BL level difference reconnection limit."},
    {'i', "nblsmth", "", 3, 20, 0, 10000, "", "BL normal vector smoothing iterations."},
    {'i', "nblsmthl", "", 4, 10, 0, 10000, "", "BL concave region smoothing layers."},
    {'i', "nblsmthlisf", "", 4, 20, 0, 10000, "", "Fixed BL face smoothing layers."},
    {'i', "ndfsmth", "", 5, 100, 0, 10000000, "", "Max distribution function BL smoothing iterations."},
    {'i', "npsurf", "", 4, 0, 0, 10000000, "", "Number of periodic surface pairs."},
    {'i', "nsblm", "", 4, 3, 1, 100, "", "SL normal vector smoothing layers."},
    {'i', "nsetblip", "", 5, 4, 1, 99999999, "", "Minimum number of faces on a BL plane."},
    {'i', "Write_BL_Only", "", 4, 0, 0, 1, "", "BL element output flag."},
    {'i', "Write_Interior", "", 4, 0, 0, 1, "", "Interior elements output flag."},
    {'I', "BLG_IDs", "", 4, 0, 0, 0, "", "List of IDs for BL groups."},
    {'I', "Number_of_BLs", "", 4, 0, 0, 0, "", "Limit on BL layers to be generated."},
    {'I', "SNS_IDs", "", 4, 0, 0, 0, "", "List of specified spacing groups IDs."},
    {'r', "angbfmax", "", 4, 160, 60, 180, "", "Boundary surface face quality threshold."},
    {'r', "angbldd", "", 5, 15, 0, 90, "", "BL discontinuous surface angle."},
    {'r', "angbldd2", "", 5, 85, 0, 90, "", "BL very discontinuous surface angle."},
    {'r', "angblisimx", "", 4, 170, 0, 180, "", "Maximum angle between BL intersecting faces."},
    {'r', "angblisfqmx1", "", 5, 140, 90, 180, "", "Max. quad angle for fixed BL faces."},
    {'r', "angblisfqmx2", "", 5, 15, 0, 90, "", "Max. deviation angle for fixed BL faces."},
    {'r', "angblipmax", "", 5, 0.5, 0, 10, "", "Maximum normal deviation on a plane."},
    {'r', "angblqfmax", "", 4, 170, 90, 179.9, "", "Maximum BL interface face angle."},
    {'r', "angblqfmax2", "", 4, 179, 90, 179.9, "", "Maximum BL interface face angle #2."},
    {'r', "angblqmax", "", 3, 165, 90, 179.9, "", "Maximum BL dihedral element angle."},
    {'r', "angblqmaxd", "", 3, 175, 90, 180, "", "Maximum discontinuous BL dihedral angle."},
    {'r', "angblqmaxd2", "", 3, 179, 90, 180, "", "Maximum convex disc. BL dihedral angle."},
    {'r', "angblsd", "", 5, 2, 0, 45, "", "BL small dihedral angle."},
    {'r', "angrbfsd2", "", 5, 0, 0, 10, "", "Small dihedral surface angle."},
    {'r', "angslqmax", "", 4, 165, 90, 179.9, "", "Maximum SL dihedral element angle."},
    {'r', "angslqmaxd", "", 4, 175, 90, 180, "", "Maximum discontinuous SL dihedral angle."},
    {'r', "angqbfq", "", 3, 160, 90, 180, "", "Maximum quad face angle for hexs."},
    {'r', "ang_bv_disc", "", 5, 30, 0, 180, "", "BL discontinuous surface normal angle."},
    {'r', "ang_bv_sharp", "", 5, 179.99, 179, 180, "", "BL sharp surface edge angle."},
    {'r', "ang_bv_smooth", "", 5, 2, 0, 180, "", "BL smooth surface normal angle."},
    {'r', "bldup", "", 4, 0, 0, 1000, "", "Normalized BL velocity increment."},
    {'r', "blre", "-Re", 2, 1000000, 0.0001, 1e19, "", "Reference Reynolds number."},
    {'r', "blyp", "", 2, 0, 0, 1000, "", "Normalized BL normal spacing."},
    {'r', "bv_det_tol", "", 5, 0.001, 0, 1, "", "Small LS determinant value."},
    {'r', "bv_diff_tol", "", 5, 1e-06, 0, 1, "", "Redundant normal vector tolerance."},
    {'r', "bv_ev_sharp", "", 5, 1e-06, 0, 1, "", "Sharp edge normal vector perturbation."},
    {'r', "cblcncv", "", 5, 0, 0, 1000, "", "Concave BL region factor."},
    {'r', "cblcncvmnr", "", 4, 0.9, 0, 100, "", "Concave maximum normal-direction-aspect-ratio."},
    {'r', "cbldel", "", 4, 0.5, 0, 1000, "", "BL thickness slope multiplier."},
    {'r', "cbldsm", "", 3, 0.5, 0, 1, "", "BL sub-layer spacing multiplier."},
    {'r', "cblend", "", 4, 0.1, 0, 1, "", "Global BL termination factor."},
    {'r', "cblisfm", "", 4, 0.25, 0, 1, "", "Fixed surface BL check reduction factor."},
    {'r', "cblmnr", "", 3, 0.7, 0, 100, "", "Maximum normal-direction-aspect-ratio."},
    {'r', "cblnrchkbf", "", 4, 0.7, 0, 100, "", "Checking normal-direction-aspect-ratio."},
    {'r', "cblmnrmin", "", 3, 0.25, 0, 100, "", "Minimum normal-direction-aspect-ratio."},
    {'r', "cblsmax", "", 4, 1, 0.1, 1000, "", "BL thickness multiplier."},
    {'r', "cblsmaxs", "", 4, 0.5, 0, 1000, "", "BL normal smoothing multiplier."},
    {'r', "cblsmaxsd", "", 4, 1, 0, 1000, "", "BL normal smoothing discontinuity multiplier."},
    {'r', "cblsmthd", "", 4, 0.5, 0, 1, "", "Smoothing BL thickness multiplier."},
    {'r', "cbltrm", "", 5, 1, 0, 1e19, "", "Anisotropic blending coefficient."},
    {'r', "cblxlim", "", 4, 0.25, 1e-06, 1, "", "Minimum distance for BL variation."},
    {'r', "cdffblm1", "", 4, 1.5, 1, 10, "", "Maximum BL edge length factor #1."},
    {'r', "cdffblm2", "", 4, 1, 1, 1000000, "", "Maximum BL edge length factor #2."},
    {'r', "cdfnbl", "", 4, 0.25, 0, 10, "", "Nearby BL node factor."},
    {'r', "cdfrbl", "-blr", 1, 1, 1, 3, "", "BL geometric growth rate."},
    {'r', "cdfrblm", "-blrm", 1, 1.5, 1.001, 4, "", "Maximum BL geometric growth rate."},
    {'r', "cdfrsl", "-slr", 3, 1.2, 1, 3, "", "SL geometric growth rate."},
    {'r', "cdfrsns", "-snsr", 2, 1.2, 1, 3, "", "SNS geometric growth rate."},
    {'r', "cdfslm", "-slf", 3, 0.5, 1e-13, 3, "", "SL initial normal spacing multiplier."},
    {'r', "cdsblr", "", 5, 1.2, 1.001, 3, "", "Blended BL surface growth rate."},
    {'r', "cdsblrm", "", 5, 1.5, 1.001, 4, "", "Maximum blended BL surface growth rate."},
    {'r', "cdsnbl", "", 2, 10, 1, 1e19, "", "Initial BL spacing layer limit ratio."},
    {'r', "cslend", "-slend", 5, 0.5, 0, 1, "", "Global SL termination factor."},
    {'r', "dcdfrbl", "-bldr", 3, 1.05, 1, 2, "", "BL geometric growth acceleration rate."},
    {'r', "dcdsblr", "", 5, 1.05, 1, 2, "", "Blended BL surface acceleration rate"},
    {'r', "deldef", "-bldel", 2, -1, -1, 1e19, "", "BL thickness."},
    {'r', "dfsmthlim", "", 5, 0.1, 0, 10, "", "Distribution function BL smoothing limit"},
    {'r', "dfsmthtol", "", 5, 0.001, 0, 1, "", "Distribution function BL smoothing tolerance"},
    {'r', "dsblfmax", "", 5, 100, 1, 1000000, "", "BL spacing thickness factor."},
    {'r', "dsblfisfmax", "", 5, 50, 1, 1000000, "", "Fixed BL face maximum spacing factor."},
    {'r', "dsdef", "-blds", 1, 0, 0, 1e19, "", "BL initial normal spacing."},
    {'r', "dsmul", "-bldsm", 4, 1, 0, 1000000, "", "BL spacing multiplier."},
    {'r', "refx", "", 1, 0, 0, 1e19, "", "Reference length."},
    {'r', "vx", "", 4, 0, -1e19, 1e19, "", "Flow X-direction vector component."},
    {'r', "vy", "", 4, 0, -1e19, 1e19, "", "Flow Y-direction vector component."},
    {'r', "vz", "", 4, 0, -1e19, 1e19, "", "Flow Z-direction vector component."},
    {'R', "BL_DEL", "", 2, 0, 0, 0, "", "Surface patch BL thickness."},
    {'R', "BL_DS", "", 2, 0, 0, 0, "", "Surface patch initial BL normal spacing."},
    {'R', "PS_TMs", "", 2, 0, 0, 0, "", "Periodic surface rotation matrix list."},
    {'R', "PS_XPS0s", "", 2, 0, 0, 0, "", "Periodic surface translation vector list."},
    {'R', "SNS", "", 2, 0, 0, 0, "", "Specified normal spacing distribution."},
};

// Linear search by exact name, used for all three name arrays of the parameter table. Aliases are
// not searched, so a row has to carry the main name.
INT_ kibo3_index(const std::string *names, INT_ n, const char *name)
{
  // The left side is a std::string, so this compares characters and not pointers. With a duplicate
  // name the first one wins, and a second row of that name would then fail the check for rising
  // indices.
  for (INT_ i = 0; i < n; ++i)
    if (names[i] == name)
      return i;
  // Not a valid subscript: callers test for it before they use the index.
  return -1;
}

// Fills a fresh table with the boundary-layer entries alone and walks the expected rows through
// it. The counts and the rising indices work together: 29 option rows at 29 different, rising
// places out of 29 can only be places 0 to 28 in order, so an entry that is extra, missing or
// moved shows up. The same holds for the 47 ints and 71 reals.
TEST(Kibo3Param, EveryEntryAsDocumented)
{
  UG_Param_Struct *raw = nullptr;
  // An ASSERT, because everything after it works through the pointer this call sets.
  ASSERT_EQ(ug_malloc_param(&raw), 0);
  // From here the table belongs to the smart pointer, so the early returns of the ASSERT lines
  // below do not leak it.
  ParamPtr p(raw);
  // Called directly and not through the volume mesher's setup, so the three counts below cover
  // this mesher's entries only. Parameters that the options set but that have no row here, such as
  // mrecm, cdf2 and BL_IDs, are not among them.
  ASSERT_EQ(kibo3_initialize_param(p.get()), 0);
  UG_Param_Struct *t = p.get();
  EXPECT_EQ(t->Number_of_Char_Params, 29);
  EXPECT_EQ(t->Number_of_Int_Params, 47);
  EXPECT_EQ(t->Number_of_Double_Params, 71);
  // Last index found for options, ints and reals, in that order. Starting at -1 lets the first row
  // of a family sit at index 0 and still pass the strict comparison.
  INT_ previous[3] = {-1, -1, -1};
  for (const Kibo3Expected &e : kibo3_expected) {
    // Puts the row's name into failure messages, which would otherwise all point at the same few
    // lines.
    SCOPED_TRACE(e.name);
    switch (e.kind) {
    case 'f':
    case 'v': {
      const INT_ i = kibo3_index(t->Char_Param_Name, t->Number_of_Char_Params, e.name);
      // Must stop the test and not just record a failure: with -1 the lines below would read in
      // front of the arrays.
      ASSERT_GE(i, 0);
      // Strictly greater, so a repeated row fails as well as one out of order.
      EXPECT_GT(i, previous[0]);
      previous[0] = i;
      // The one check that tells a bare option such as "-bl" from one that takes an argument, such
      // as "-bls".
      EXPECT_EQ(t->Char_Param_Kind[i], e.kind == 'f' ? UG_PARAM_OPTION : UG_PARAM_OPTION_VALUE);
      // For an option the default slot holds its settings string. It is compared as text, so the
      // order of the words counts too.
      EXPECT_EQ(t->Char_Param_Def[i], e.settings);
      EXPECT_EQ(t->Char_Param_Level[i], e.level);
      EXPECT_EQ(t->Char_Param_Short_Desc[i], e.help);
      break;
    }
    case 'i':
    case 'I': {
      const INT_ i = kibo3_index(t->Int_Param_Name, t->Number_of_Int_Params, e.name);
      ASSERT_GE(i, 0);
      EXPECT_GT(i, previous[1]);
      previous[1] = i;
      EXPECT_EQ(t->Int_Param_Alt_Names[i], e.alias);
      EXPECT_EQ(t->Int_Param_Level[i], e.level);
      EXPECT_EQ(t->Int_Param_Short_Desc[i], e.help);
      // A list has no single default or range to compare. It is checked through its printed form,
      // which must be that of a list without elements.
      if (e.kind == 'I') {
        EXPECT_EQ(value_of(t, e.name), "[]");
      } else {
        // Scalars are expected to carry a negative length, whatever its size.
        EXPECT_LT(t->Int_Param_Length[i], 0);
        EXPECT_EQ(t->Int_Param_Def[i], static_cast<INT_>(e.def));
        // Right after initialization the current value must already equal the default, without any
        // argument having been read.
        EXPECT_EQ(t->Int_Param_Value[i], static_cast<INT_>(e.def));
        // The bounds are compared as stored, with no check that the default lies between them. For
        // mpfrmt both are 0 while the default is 4, and the argument test below expects 99 to be
        // kept there, so equal bounds do not limit that entry.
        EXPECT_EQ(t->Int_Param_Min[i], static_cast<INT_>(e.lower));
        EXPECT_EQ(t->Int_Param_Max[i], static_cast<INT_>(e.upper));
      }
      break;
    }
    // Takes 'r' and 'R'. The steps mirror the int branch, with the arrays of doubles and the third
    // slot of previous.
    default: {
      const INT_ i = kibo3_index(t->Double_Param_Name, t->Number_of_Double_Params, e.name);
      ASSERT_GE(i, 0);
      EXPECT_GT(i, previous[2]);
      previous[2] = i;
      EXPECT_EQ(t->Double_Param_Alt_Names[i], e.alias);
      EXPECT_EQ(t->Double_Param_Level[i], e.level);
      EXPECT_EQ(t->Double_Param_Short_Desc[i], e.help);
      if (e.kind == 'R') {
        EXPECT_EQ(value_of(t, e.name), "[]");
      } else {
        EXPECT_LT(t->Double_Param_Length[i], 0);
        // Exact equality is intended to hold: the same decimal number written as a literal on both
        // sides gives the same double. A default that the mesher computed, for example by a
        // division, could differ in the last bit and fail here.
        EXPECT_EQ(t->Double_Param_Def[i], e.def);
        EXPECT_EQ(t->Double_Param_Value[i], e.def);
        EXPECT_EQ(t->Double_Param_Min[i], e.lower);
        EXPECT_EQ(t->Double_Param_Max[i], e.upper);
      }
    }
    }
  }
  // The output format's help names its codes.
  const INT_ m = kibo3_index(t->Int_Param_Name, t->Number_of_Int_Params, "mpfrmt");
  // Guards the subscript into the long descriptions on the next line.
  ASSERT_GE(m, 0);
  const std::string help = t->Int_Param_Long_Desc[m];
  // Substring search in the long description. The blank after "-4" and "-2" is part of the match,
  // so the code has to stand as a word end and "-4," would not do.
  for (const char *code : {"1 formatted", "-4 ", "-2 ", "11 MESH", "14 MESHB"})
    EXPECT_NE(help.find(code), std::string::npos) << code;
  // The entry without descriptions.
  const INT_ q = kibo3_index(t->Int_Param_Name, t->Number_of_Int_Params, "mblqfchk");
  // The index needs no check of its own: the table has a row for mblqfchk, and the loop would have
  // ended the test had the name been missing.
  EXPECT_EQ(t->Int_Param_Short_Desc[q], "");
}

// The run's registry as the volume mesher builds it, with this table in its
// slot.
ParamPtr kibo3_run_table(const std::vector<std::string> &words, int *status = nullptr)
{
  // The slot is global and has to be filled before molv3_setup_param runs, since that call builds
  // the registry and reads the words in one go.
  molv3_kibo3_register_initialize_param(kibo3_initialize_param);
  Argv a(words);
  UG_Param_Struct *p = nullptr;
  const int s = molv3_setup_param(0, a.argc, a.get(), &p);
  // Empties the slot again before the status is looked at, so a failed setup does not leave this
  // table registered for later tests in the same process.
  molv3_kibo3_register_initialize_param(nullptr);
  // A caller that passes a pointer judges the status itself, which is how a test can expect a
  // refusal. Without one, a nonzero status is recorded as a failure here, but the function still
  // returns.
  if (status)
    *status = s;
  else
    EXPECT_EQ(s, 0);
  return ParamPtr(p);
}

// Feeds words through the real argument reader and compares the resulting values as text. This
// covers what the table test cannot: options expanding into several settings, aliases, lists and
// limits.
TEST(Kibo3Param, OptionsThroughTheArgumentVector)
{
  // Only the parameters named in a case are checked, so a side effect on another one goes
  // unnoticed unless it is listed.
  struct Case {
    std::vector<std::string> words;
    // Expected values are written the way value_of prints them, with about six digits and an
    // exponent for large or small numbers: 1000000 reads "1e+06", 5e5 reads "500000" and 1e-5
    // reads "1e-05".
    std::vector<std::pair<const char *, const char *>> values;
  } cases[] = {
      {{},
       {{"mbl", "0"}, {"deldef", "-1"}, {"dsdef", "0"}, {"refx", "0"}, {"mpfrmt", "4"}, {"blre", "1e+06"}}},
      {{"-bls", "12,1,10"}, {{"mbl", "1"}, {"BL_IDs", "[12,1,10]"}}},
      {{"-y+", "1.5"}, {{"mbltype", "2"}, {"blyp", "1.5"}}},
      {{"-blf", "0.1"}, {{"mbltype", "1"}, {"blyp", "0.1"}}},
      {{"-blauto"}, {{"cdfrblm", "4"}, {"deldef", "0"}, {"mblauto", "1"}}},
      {{"-revbl"}, {{"mopen", "2"}, {"mrevbl", "1"}}},
      {{"-bl"}, {{"mbl", "1"}, {"mrecm", "3"}, {"mrecqm", "3"}}},
      {{"-blc3"}, {{"mbl", "1"}, {"mblelc", "2"}, {"mquadp", "1"}}},
      {{"-snsc3"}, {{"mbl", "-1"}, {"mblelc", "2"}, {"mquadp", "1"}}},
      {{"-snss", "0,1e-3,3e-3"}, {{"mbl", "-1"}, {"SNS", "[0,0.001,0.003]"}}},
      {{"-blpr"}, {{"cdf2", "0.7"}}},
      {{"-bldelmax"}, {{"deldef", "0"}, {"mbldelmax", "1"}}},
      {{"-bli", "7"}, {{"iblri", "7"}}},
      {{"-Re", "5e5"}, {{"blre", "500000"}}},
      {{"-blds", "1e-5"}, {{"dsdef", "1e-05"}}},
      {{"mbl=3"}, {{"mbl", "2"}}},
      {{"mpfrmt=99"}, {{"mpfrmt", "99"}}},
      {{"nsblm=5", "Write_BL_Only=1"}, {{"nsblm", "5"}, {"Write_BL_Only", "1"}}},
  };
  for (const Case &c : cases) {
    // The first case has no words, and front() on an empty vector is undefined, hence the separate
    // label.
    SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words.front());
    // A new table for each case, so settings do not carry over from one to the next.
    ParamPtr p = kibo3_run_table(c.words);
    // Out-of-range input is part of this: mbl=3 is above its upper bound 2 and ends as 2 with a
    // zero status, so it is limited and not refused.
    for (const auto &[name, value] : c.values)
      EXPECT_EQ(value_of(p.get(), name), value) << name;
  }
}

// "-bldel" is the alias of deldef. Written without its minus sign as "bldel=0" it must be refused,
// not taken for deldef=0.
TEST(Kibo3Param, AMinusSignedAliasIsNotANameOfASetting)
{
  int status = 0;
  // Handing over &status keeps the helper from reporting the expected error as a failure. The
  // captured text is not examined; the capture only keeps it out of the test's own output.
  const CapturedOutput c = capture_output([&] { ParamPtr p = kibo3_run_table({"bldel=0"}, &status); });
  EXPECT_NE(status, 0);
}

TEST(Kibo3Message, VersionFieldsAreCutAtForty)
{
  // Forty characters and the terminating null.
  char a[41], b[41], c[41], d[41];
  // Leaves no null anywhere in the buffer, so the length check on it can pass only if the call
  // writes a terminator within the 41 bytes.
  std::memset(a, 'x', sizeof a);
  kibo3_version(a, b, c, d);
  // The same number appears in the banner test below and in its expected line, so a new version
  // means changing both.
  EXPECT_STREQ(d, "9.34.2");
  EXPECT_LE(std::strlen(a), 40u);
  EXPECT_LE(std::strlen(b), 40u);
  EXPECT_NE(std::string(c).find(" @ "), std::string::npos);
}

// kibo3_message remembers what it has printed. The sequence below checks that the banner and
// headings come once, that an unchanged count line is not repeated, and that a failure makes the
// banner due again.
TEST(Kibo3Message, BannerOnceHeadingsAndCountLines)
{
  // The counts hold only if no banner has been printed before in this process. Both captures share
  // one child, so the second one starts from the state the first one left.
  run_in_child([] {
    const CapturedOutput c = capture_output([] {
      kibo3_message(999, 0, 0);
      // The element count is passed first and the node count second, while the printed line has
      // them the other way round: 10, 20 comes out as 20 and then 10.
      kibo3_message(1, 10, 20);
      // Same task and same counts, so nothing new may appear. The next call changes only the
      // element count to 11, which must give a second count line but no second heading.
      kibo3_message(1, 10, 20);
      kibo3_message(1, 11, 20);
      kibo3_message(0, 5, 6);
      kibo3_message(-998, 0, 0);
      // A second 999 following -998 must not bring the banner back; compare -999 further down.
      kibo3_message(999, 0, 0);
      // A negative first number selects the warning line, which shows it without its sign: -4 is
      // reported as 4 elements.
      kibo3_message(3, -4, 20);
    });
    const std::string &o = c.out;
    const auto count = [&](const std::string &what) {
      size_t n = 0;
      // Restarts one character past the last hit, so overlapping matches would be counted too.
      for (size_t at = o.find(what); at != std::string::npos; at = o.find(what, at + 1))
        ++n;
      return n;
    };
    // The line break is part of the searched text here and below, so a match must reach the end of
    // its line and 10 cannot be found inside 100.
    EXPECT_EQ(count("KIBO3    : KIBO3 LIBRARY\n"), 1u) << o;
    EXPECT_EQ(count("KIBO3    : Version Number 9.34.2\n"), 1u) << o;
    EXPECT_EQ(count("KIBO3 BLC: BL BOUNDARY CONDITIONS CHECK\n"), 1u) << o;
    EXPECT_EQ(count("KIBO3 BLC: Nodes, Elements   =        20        10\n"), 1u) << o;
    EXPECT_EQ(count("KIBO3 BLC: Nodes, Elements   =        20        11\n"), 1u) << o;
    EXPECT_EQ(count("KIBO3    : DONE\n"), 1u) << o;
    EXPECT_EQ(count("KIBO3 BLM: BL VOLUME GRID MERGE\n"), 1u) << o;
    EXPECT_EQ(count("WARNING  : Elements w/Vol<tol=                   4\n"), 1u) << o;
    // After a failure the banner comes again.
    const CapturedOutput d = capture_output([] {
      // In contrast to -998 above, this code resets the memory of the banner, so the 999 after it
      // prints the banner again.
      kibo3_message(-999, 0, 0);
      kibo3_message(999, 0, 0);
    });
    // Asks only that the banner is present, not how often it appears.
    EXPECT_NE(d.out.find("KIBO3    : KIBO3 LIBRARY\n"), std::string::npos) << d.out;
  });
}

} // namespace
