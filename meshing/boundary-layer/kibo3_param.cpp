// Parameter table of the boundary-layer mesher: its options, flags, limits
// and lists, defined in the run's registry beside the volume mesher's.
#include "kibo3.h"

#include <string>

namespace
{

// Defines the boundary-layer mesher's command-line options and its integer, real and list
// parameters in the registry handed in by the caller. A constant table holds one row per name, and
// kibo3_initialize_param walks it once from top to bottom, using the row's kind to pick the
// registration call and the columns that go with it. Option rows are shorthand: their text sets
// parameters by name, both ones from later rows, such as mbl, and ones this table does not define,
// such as mrecm. The first registration that fails ends the walk, and the closing ug_set_param_def
// call is made only after the last row.
enum class Kibo3_Kind { Flag, Value, Int, Real, IntList, RealList };

// One entry. Options carry their expansion in `text`; a level of 0 means no
// descriptions. An entry whose limits are equal has none.
struct Kibo3_Entry {
  // Decides which of the other columns are read. Flag and Value rows hand over text and leave the
  // three numbers unused at 0; Int, Real and the two list kinds hand over the numbers and leave
  // text null. A row with the wrong kind still compiles, but its data then goes to the wrong
  // registration call or is dropped.
  Kibo3_Kind kind;
  // Option rows start with a minus sign and parameter rows do not; the expansions in text refer to
  // parameters by this exact spelling. Renaming a parameter therefore means changing each
  // expansion that sets it: mblelc, for instance, is set by -blc, -blc2, -blc3 and by the matching
  // -slc and -snsc options. The name mpfrmt is also compared in kibo3_initialize_param to select
  // its long help.
  const char *name;
  // Second name of a parameter, or an empty string for none, never null. The aliases in use look
  // like options, as with -blds for dsdef or -bli for iblri, so a new option must not reuse one of
  // them. Option rows have no alias.
  const char *alias;
  // Passed unchanged to the registration call. The rows use 0 to 5, and mblqfchk, the one row with
  // level 0, also has an empty help string.
  INT_ level;
  // Kept as double so that one row type serves both integer and real parameters; integer rows are
  // cast back to INT_ when registered. Because equal limits mean no limits, mpfrmt with 4, 0, 0
  // has default 4 and no range, which leaves room for its negative codes, while mbl with 0, -1, 2
  // has default 0 and range -1 to 2. A parameter that may take just one value cannot be described
  // by setting both limits to that value.
  double def, lower, upper;
  // Settings separated by blanks, each of the form name=value. In a Flag row the text is complete,
  // as in "mbl=2 mblelc=1" for -slc. In a Value row it ends with an open "name=" that takes the
  // option's argument, so the parameter receiving the argument must come last: -y+ has "mbltype=2
  // blyp=", where mbltype is fixed and blyp is left open. Null in parameter rows.
  const char *text;
  // Serves as both the short and the long description, except for mpfrmt, whose long one is built
  // at run time. A row without a description holds an empty string rather than null.
  const char *help;
};

// Upper limit for real parameters with no practical maximum, and negated as the lower limit of vx,
// vy and vz. Using it instead of equal limits keeps the other bound in force: dsdef with 0 and
// K_BIG has a lower limit of 0, whereas 0 and 0 would remove the range altogether. It belongs in
// Real rows only, since 1.0e19 is beyond even a 64-bit signed integer and the cast made for Int
// rows would be undefined.
constexpr double K_BIG = 1.0e19;
using K = Kibo3_Kind;

// The order is the order of definition (help listings follow it).
constexpr Kibo3_Entry kibo3_entries[] = {
    {K::Flag, "-bl", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3", "Generate a BL grid suitable for CFD."},
    {K::Flag, "-blc", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3 mblelc=1",
     "Generate a BL grid suitable for CFD and create prism elements."},
    {K::Flag, "-blc2", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3 mblelc=2",
     "Generate a BL grid suitable for CFD and create prism/split-hex elements."},
    {K::Flag, "-blc3", "", 1, 0, 0, 0, "mbl=1 mrecm=3 mrecqm=3 mblelc=2 mquadp=1",
     "Generate a BL grid suitable for CFD and create prism/hex elements."},
    {K::Flag, "-blpr", "", 2, 0, 0, 0, "cdf2=0.7", "Protect the BL region by reducing the field spacing."},
    {K::Value, "-bls", "", 1, 0, 0, 0, "mbl=1 BL_IDs=", "Generate a BL grid from specified surfaces."},
    {K::Value, "-blgs", "", 4, 0, 0, 0,
     "BLG_IDs=", "Specify surfaces to be grouped for BL streamwise variation."},
    {K::Flag, "-blcheck", "", 1, 0, 0, 0, "mblchki=1", "Check BL parameters and input surface grid."},
    {K::Flag, "-open", "", 2, 0, 0, 0, "mopen=1", "Generate an open BL region grid for a closed domain."},
    {K::Flag, "-open2", "", 2, 0, 0, 0, "mopen=2", "Generate an open BL region grid for an open domain."},
    {K::Flag, "-revbl", "", 2, 0, 0, 0, "mopen=2 mrevbl=1",
     "Reverse BL normals for and open BL region grid with an open domain."},
    {K::Value, "-blf", "", 4, 0, 0, 0,
     "mbltype=1 blyp=", "Specify fraction of laminar BL thickness for initial spacing."},
    {K::Value, "-y+", "", 1, 0, 0, 0,
     "mbltype=2 blyp=", "Specify turbulent BL y+ for determining the initial spacing normal."},
    // The thickness is set by its name: an alias with a minus sign is not a
    // name a setting can use.
    {K::Flag, "-blauto", "", 4, 0, 0, 0, "cdfrblm=4 deldef=0 mblauto=1",
     "Automatically calculate growth rate parameters or BL thickness."},
    {K::Flag, "-no_bldel", "", 2, 0, 0, 0, "deldef=-1", "Ignore BL thickness specified."},
    {K::Flag, "-blreseti", "", 3, 0, 0, 0, "mblreseti=1",
     "Reset initial normal spacing and/or BL thickness."},
    {K::Flag, "-bldelmax", "", 2, 0, 0, 0, "deldef=0 mbldelmax=1",
     "Set BL thickness equal to the maximum BL thickness."},
    {K::Flag, "-sl", "", 3, 0, 0, 0, "mbl=2", "Generate a structured-layer grid (SL) grid."},
    {K::Value, "-sls", "", 4, 0, 0, 0,
     "mbl=2 BL_IDs=", "Generate a structured-layer (SL) grid from specified surfaces."},
    {K::Flag, "-slc", "", 3, 0, 0, 0, "mbl=2 mblelc=1",
     "Generate a structured-layer (SL) grid and create prismatic elements."},
    {K::Flag, "-slc2", "", 3, 0, 0, 0, "mbl=2 mblelc=2",
     "Generate a structured-layer (SL) grid and create prism/split-hex elements."},
    {K::Flag, "-slc3", "", 3, 0, 0, 0, "mbl=2 mblelc=2 mquadp=1",
     "Generate a structured-layer (SL) grid and create prism/hex elements."},
    {K::Flag, "-sns", "", 2, 0, 0, 0, "mbl=-1", "Generate a specified normal spacing (SNS) grid."},
    {K::Value, "-snsids", "", 3, 0, 0, 0, "mbl=-1 BL_IDs=", "Generate a SNS grid from specified surfaces."},
    {K::Flag, "-snsc", "", 1, 0, 0, 0, "mbl=-1 mblelc=1",
     "Generate a SNS grid and create prismatic elements."},
    {K::Flag, "-snsc2", "", 1, 0, 0, 0, "mbl=-1 mblelc=2",
     "Generate a SNS grid and create prism/split-hex elements."},
    {K::Flag, "-snsc3", "", 1, 0, 0, 0, "mbl=-1 mblelc=2 mquadp=1",
     "Generate a SNS grid and create prism/hex elements."},
    {K::Value, "-snsi", "", 3, 0, 0, 0, "SNS_IDs=", "Specify surface IDs for SNS spacing groups."},
    {K::Value, "-snss", "", 2, 0, 0, 0, "mbl=-1 SNS=", "Set specified normal spacing distribution."},

    {K::Int, "mbl", "", 3, 0, -1, 2, nullptr, "BL grid flag."},
    {K::Int, "mblauto", "", 4, 0, 0, 1, nullptr, "BL auto-parameter flag."},
    {K::Int, "mblchkv", "", 2, 1, 0, 1, nullptr, "BL element volume checking flag."},
    {K::Int, "mblchki", "", 3, 0, 0, 1, nullptr, "BL parameter and surface check flag."},
    {K::Int, "mbldelmax", "", 3, 0, 0, 1, nullptr, "BL thickness flag."},
    {K::Int, "mblelc", "", 2, 0, 0, 2, nullptr, "BL element combination flag."},
    {K::Int, "mblend", "", 1, 1, 0, 1, nullptr, "BL termination flag."},
    {K::Int, "mblfinal", "", 3, 0, 0, 1, nullptr, "BL final layer flag."},
    {K::Int, "mblidsmth", "", 3, 0, 0, 1, nullptr, "BL surface ID smoothing flag."},
    {K::Int, "mblreseti", "", 4, 0, 0, 1, nullptr, "BL initial normal spacing reset flag."},
    {K::Int, "mbltype", "", 3, 2, 0, 2, nullptr, "BL type flag."},
    {K::Int, "mblqfchk", "", 0, 1, 0, 1, nullptr, ""},
    {K::Int, "mbv_mode", "", 4, 1, 1, 3, nullptr, "Boundary normal vector mode."},
    {K::Int, "mdfb", "", 4, 0, 0, 1, nullptr, "BL interface distribution function flag."},
    {K::Int, "mdfblminm", "", 3, 0, 0, 1, nullptr, "BL isotropic length scale limiting flag."},
    {K::Int, "mdsblf", "", 4, 1, 0, 2, nullptr, "BL spacing thickness factor option."},
    {K::Int, "mdsblfisf", "", 4, 1, 0, 1, nullptr, "Fixed BL face spacing smoothing option."},
    {K::Int, "mnbllim", "", 2, 0, 0, 1, nullptr, "Number of BL layers limiting flag."},
    {K::Int, "mopen", "", 3, 0, 0, 2, nullptr, "Open BL region grid generation flag."},
    {K::Int, "mpfrmt", "", 5, 4, 0, 0, nullptr, "Memory reduction output grid file format."},
    {K::Int, "mrevbl", "", 3, 0, 0, 1, nullptr, "BL normal direction flag."},
    {K::Int, "msetabl", "", 4, 1, 0, 1, nullptr, "Set adjacent surface to BL flag."},
    {K::Int, "mw_bl_func", "", 4, 0, 0, 1, nullptr, "BL level function file flag."},
    {K::Int, "mw_blisf_surf", "", 4, 0, 0, 1, nullptr, "BLISF surface file flag."},
    {K::Int, "mw_blds_func", "", 4, 0, 0, 1, nullptr, "BL spacing and normal vector file flag."},
    {K::Int, "mw_blsd_func", "", 4, 0, 0, 1, nullptr, "BL surface discontinuity function file flag."},
    {K::Int, "mw_bl_surf", "", 4, 0, 0, 1, nullptr, "BL surface file flag."},
    {K::Int, "iblri", "-bli", 2, 5, 0, 1000, nullptr, "Number of constant spacing BL layers."},
    {K::Int, "nbl", "", 2, 10000, 0, 10000000, nullptr, "Maximum BL grid layers to generate."},
    {K::Int, "nbld", "", 5, 10000, 0, 10000000, nullptr, "Maximum total BL grid layers allowable."},
    {K::Int, "nbldiff", "", 2, 0, 0, 10000000, nullptr, "Maximum difference in BL levels."},
    {K::Int, "nbldd", "", 5, 5, 2, 100, nullptr, "Number of discontinuity levels."},
    {K::Int, "nblidsmthl", "", 4, 20, 2, 10000000, nullptr, "BL surface ID smoothing layers."},
    {K::Int, "nblpnmin", "", 5, 3, 2, 100, nullptr, "Minimum number of surrounding BL nodes."},
    {K::Int, "nblrbf", "", 5, 20, -1, 10000000, nullptr, "BL level difference reconnection limit."},
    {K::Int, "nblsmth", "", 3, 20, 0, 10000, nullptr, "BL normal vector smoothing iterations."},
    {K::Int, "nblsmthl", "", 4, 10, 0, 10000, nullptr, "BL concave region smoothing layers."},
    {K::Int, "nblsmthlisf", "", 4, 20, 0, 10000, nullptr, "Fixed BL face smoothing layers."},
    {K::Int, "ndfsmth", "", 5, 100, 0, 10000000, nullptr,
     "Max distribution function BL smoothing iterations."},
    {K::Int, "npsurf", "", 4, 0, 0, 10000000, nullptr, "Number of periodic surface pairs."},
    // Registered and listed for the files and scripts that set it; read by
    // nothing.
    {K::Int, "nsblm", "", 4, 3, 1, 100, nullptr, "SL normal vector smoothing layers."},
    {K::Int, "nsetblip", "", 5, 4, 1, 99999999, nullptr, "Minimum number of faces on a BL plane."},
    {K::Int, "Write_BL_Only", "", 4, 0, 0, 1, nullptr, "BL element output flag."},
    {K::Int, "Write_Interior", "", 4, 0, 0, 1, nullptr, "Interior elements output flag."},
    {K::IntList, "BLG_IDs", "", 4, 0, 0, 0, nullptr, "List of IDs for BL groups."},
    {K::IntList, "Number_of_BLs", "", 4, 0, 0, 0, nullptr, "Limit on BL layers to be generated."},
    {K::IntList, "SNS_IDs", "", 4, 0, 0, 0, nullptr, "List of specified spacing groups IDs."},

    {K::Real, "angbfmax", "", 4, 160, 60, 180, nullptr, "Boundary surface face quality threshold."},
    {K::Real, "angbldd", "", 5, 15, 0, 90, nullptr, "BL discontinuous surface angle."},
    {K::Real, "angbldd2", "", 5, 85, 0, 90, nullptr, "BL very discontinuous surface angle."},
    {K::Real, "angblisimx", "", 4, 170, 0, 180, nullptr, "Maximum angle between BL intersecting faces."},
    {K::Real, "angblisfqmx1", "", 5, 140, 90, 180, nullptr, "Max. quad angle for fixed BL faces."},
    {K::Real, "angblisfqmx2", "", 5, 15, 0, 90, nullptr, "Max. deviation angle for fixed BL faces."},
    {K::Real, "angblipmax", "", 5, 0.5, 0, 10, nullptr, "Maximum normal deviation on a plane."},
    {K::Real, "angblqfmax", "", 4, 170, 90, 179.9, nullptr, "Maximum BL interface face angle."},
    {K::Real, "angblqfmax2", "", 4, 179, 90, 179.9, nullptr, "Maximum BL interface face angle #2."},
    {K::Real, "angblqmax", "", 3, 165, 90, 179.9, nullptr, "Maximum BL dihedral element angle."},
    {K::Real, "angblqmaxd", "", 3, 175, 90, 180, nullptr, "Maximum discontinuous BL dihedral angle."},
    {K::Real, "angblqmaxd2", "", 3, 179, 90, 180, nullptr, "Maximum convex disc. BL dihedral angle."},
    {K::Real, "angblsd", "", 5, 2, 0, 45, nullptr, "BL small dihedral angle."},
    {K::Real, "angrbfsd2", "", 5, 0, 0, 10, nullptr, "Small dihedral surface angle."},
    {K::Real, "angslqmax", "", 4, 165, 90, 179.9, nullptr, "Maximum SL dihedral element angle."},
    {K::Real, "angslqmaxd", "", 4, 175, 90, 180, nullptr, "Maximum discontinuous SL dihedral angle."},
    {K::Real, "angqbfq", "", 3, 160, 90, 180, nullptr, "Maximum quad face angle for hexs."},
    {K::Real, "ang_bv_disc", "", 5, 30, 0, 180, nullptr, "BL discontinuous surface normal angle."},
    {K::Real, "ang_bv_sharp", "", 5, 179.99, 179, 180, nullptr, "BL sharp surface edge angle."},
    {K::Real, "ang_bv_smooth", "", 5, 2, 0, 180, nullptr, "BL smooth surface normal angle."},
    {K::Real, "bldup", "", 4, 0, 0, 1000, nullptr, "Normalized BL velocity increment."},
    {K::Real, "blre", "-Re", 2, 1000000, 0.0001, K_BIG, nullptr, "Reference Reynolds number."},
    {K::Real, "blyp", "", 2, 0, 0, 1000, nullptr, "Normalized BL normal spacing."},
    {K::Real, "bv_det_tol", "", 5, 0.001, 0, 1, nullptr, "Small LS determinant value."},
    {K::Real, "bv_diff_tol", "", 5, 1e-06, 0, 1, nullptr, "Redundant normal vector tolerance."},
    {K::Real, "bv_ev_sharp", "", 5, 1e-06, 0, 1, nullptr, "Sharp edge normal vector perturbation."},
    {K::Real, "cblcncv", "", 5, 0, 0, 1000, nullptr, "Concave BL region factor."},
    {K::Real, "cblcncvmnr", "", 4, 0.9, 0, 100, nullptr, "Concave maximum normal-direction-aspect-ratio."},
    {K::Real, "cbldel", "", 4, 0.5, 0, 1000, nullptr, "BL thickness slope multiplier."},
    {K::Real, "cbldsm", "", 3, 0.5, 0, 1, nullptr, "BL sub-layer spacing multiplier."},
    {K::Real, "cblend", "", 4, 0.1, 0, 1, nullptr, "Global BL termination factor."},
    {K::Real, "cblisfm", "", 4, 0.25, 0, 1, nullptr, "Fixed surface BL check reduction factor."},
    {K::Real, "cblmnr", "", 3, 0.7, 0, 100, nullptr, "Maximum normal-direction-aspect-ratio."},
    {K::Real, "cblnrchkbf", "", 4, 0.7, 0, 100, nullptr, "Checking normal-direction-aspect-ratio."},
    {K::Real, "cblmnrmin", "", 3, 0.25, 0, 100, nullptr, "Minimum normal-direction-aspect-ratio."},
    {K::Real, "cblsmax", "", 4, 1, 0.1, 1000, nullptr, "BL thickness multiplier."},
    {K::Real, "cblsmaxs", "", 4, 0.5, 0, 1000, nullptr, "BL normal smoothing multiplier."},
    {K::Real, "cblsmaxsd", "", 4, 1, 0, 1000, nullptr, "BL normal smoothing discontinuity multiplier."},
    {K::Real, "cblsmthd", "", 4, 0.5, 0, 1, nullptr, "Smoothing BL thickness multiplier."},
    {K::Real, "cbltrm", "", 5, 1, 0, K_BIG, nullptr, "Anisotropic blending coefficient."},
    {K::Real, "cblxlim", "", 4, 0.25, 1e-06, 1, nullptr, "Minimum distance for BL variation."},
    {K::Real, "cdffblm1", "", 4, 1.5, 1, 10, nullptr, "Maximum BL edge length factor #1."},
    {K::Real, "cdffblm2", "", 4, 1, 1, 1000000, nullptr, "Maximum BL edge length factor #2."},
    {K::Real, "cdfnbl", "", 4, 0.25, 0, 10, nullptr, "Nearby BL node factor."},
    {K::Real, "cdfrbl", "-blr", 1, 1, 1, 3, nullptr, "BL geometric growth rate."},
    {K::Real, "cdfrblm", "-blrm", 1, 1.5, 1.001, 4, nullptr, "Maximum BL geometric growth rate."},
    {K::Real, "cdfrsl", "-slr", 3, 1.2, 1, 3, nullptr, "SL geometric growth rate."},
    {K::Real, "cdfrsns", "-snsr", 2, 1.2, 1, 3, nullptr, "SNS geometric growth rate."},
    {K::Real, "cdfslm", "-slf", 3, 0.5, 1e-13, 3, nullptr, "SL initial normal spacing multiplier."},
    {K::Real, "cdsblr", "", 5, 1.2, 1.001, 3, nullptr, "Blended BL surface growth rate."},
    {K::Real, "cdsblrm", "", 5, 1.5, 1.001, 4, nullptr, "Maximum blended BL surface growth rate."},
    {K::Real, "cdsnbl", "", 2, 10, 1, K_BIG, nullptr, "Initial BL spacing layer limit ratio."},
    {K::Real, "cslend", "-slend", 5, 0.5, 0, 1, nullptr, "Global SL termination factor."},
    {K::Real, "dcdfrbl", "-bldr", 3, 1.05, 1, 2, nullptr, "BL geometric growth acceleration rate."},
    {K::Real, "dcdsblr", "", 5, 1.05, 1, 2, nullptr, "Blended BL surface acceleration rate"},
    {K::Real, "deldef", "-bldel", 2, -1, -1, K_BIG, nullptr, "BL thickness."},
    {K::Real, "dfsmthlim", "", 5, 0.1, 0, 10, nullptr, "Distribution function BL smoothing limit"},
    {K::Real, "dfsmthtol", "", 5, 0.001, 0, 1, nullptr, "Distribution function BL smoothing tolerance"},
    {K::Real, "dsblfmax", "", 5, 100, 1, 1000000, nullptr, "BL spacing thickness factor."},
    {K::Real, "dsblfisfmax", "", 5, 50, 1, 1000000, nullptr, "Fixed BL face maximum spacing factor."},
    {K::Real, "dsdef", "-blds", 1, 0, 0, K_BIG, nullptr, "BL initial normal spacing."},
    {K::Real, "dsmul", "-bldsm", 4, 1, 0, 1000000, nullptr, "BL spacing multiplier."},
    {K::Real, "refx", "", 1, 0, 0, K_BIG, nullptr, "Reference length."},
    {K::Real, "vx", "", 4, 0, -K_BIG, K_BIG, nullptr, "Flow X-direction vector component."},
    {K::Real, "vy", "", 4, 0, -K_BIG, K_BIG, nullptr, "Flow Y-direction vector component."},
    {K::Real, "vz", "", 4, 0, -K_BIG, K_BIG, nullptr, "Flow Z-direction vector component."},
    {K::RealList, "BL_DEL", "", 2, 0, 0, 0, nullptr, "Surface patch BL thickness."},
    {K::RealList, "BL_DS", "", 2, 0, 0, 0, nullptr, "Surface patch initial BL normal spacing."},
    {K::RealList, "PS_TMs", "", 2, 0, 0, 0, nullptr, "Periodic surface rotation matrix list."},
    {K::RealList, "PS_XPS0s", "", 2, 0, 0, 0, nullptr, "Periodic surface translation vector list."},
    {K::RealList, "SNS", "", 2, 0, 0, 0, nullptr, "Specified normal spacing distribution."},
};

// The long help of the output format, with its codes filled in.
std::string kibo3_mpfrmt_help()
{
  // The seven arguments fill the seven %i fields strictly in order, so a format added to the text
  // needs its code at the same position in the list. The minus signs are part of the text: the
  // second 4 prints as -4 and the second 2 as -2, the little-endian forms of codes 4 and 2.
  return ug_sprintf(
      "Memory reduction output grid file format. The merge writes the final grid directly in this "
      "format to save memory: %i formatted UGRID, %i binary UGRID (big-endian), -%i binary UGRID "
      "(little-endian), %i unformatted UGRID (big-endian), -%i unformatted UGRID (little-endian), "
      "%i MESH, %i MESHB; 0 keeps the grid in memory.",
      1, 4, 4, 2, 2, 11, 14);
}

} // namespace

// Returns 0, or the first nonzero status of a registration call, passed on unchanged. A failure
// does not undo earlier rows: if mbl were refused, the option rows above it would already have
// been registered and no parameter row would have been. A caller that gets a nonzero result should
// therefore treat the registry as partly filled.
int kibo3_initialize_param(UG_Param_Struct *param)
{
  // Held in a local variable because the loop passes on a pointer into it through c_str(). The
  // string has to outlive the loop, and that pointer is valid only until this function returns,
  // unlike the table's string literals, which last for the whole run.
  const std::string mpfrmt_help = kibo3_mpfrmt_help();
  // Adding a parameter or option normally takes just a new row, with no change to the loop. Its
  // position matters, because rows are registered in table order.
  for (const Kibo3_Entry &e : kibo3_entries) {
    const char *help = e.help;
    // The name is wrapped in std::string so that characters are compared; == on two const char
    // pointers would compare addresses. If the mpfrmt row were renamed without changing this
    // literal, it would quietly fall back to its short help.
    const char *long_help = std::string(e.name) == "mpfrmt" ? mpfrmt_help.c_str() : e.help;
    INT_ status = 0;
    // There is no default case, and status starts at 0. A kind added to the enum without a case
    // here would have its rows skipped while the function still reported success.
    switch (e.kind) {
    case K::Flag:
    case K::Value:
      // Flag and Value differ only in the type code, which tells the registry whether the option
      // takes an argument. It has to agree with the text: UG_PARAM_OPTION_VALUE goes with an
      // expansion ending in "=", UG_PARAM_OPTION with a complete one.
      status = ug_set_char_param_struct(e.name, e.alias, help, long_help, e.text, e.level,
                                        e.kind == K::Flag ? UG_PARAM_OPTION : UG_PARAM_OPTION_VALUE, param);
      break;
    case K::Int:
    case K::IntList:
      // Scalars and lists share this call, and the comparison with IntList supplies the list flag.
      // The casts drop a fraction without notice, so a default of 2.5 in an Int row would register
      // as 2. The whole numbers in the present rows, up to 99999999 for nsetblip, are held exactly
      // by a double and convert without loss.
      status = ug_set_int_param_struct(e.name, e.alias, help, long_help, e.level, e.kind == K::IntList,
                                       static_cast<INT_>(e.def), static_cast<INT_>(e.lower),
                                       static_cast<INT_>(e.upper), param);
      break;
    case K::Real:
    case K::RealList:
      // Same scheme as the integer call, but the default and limits go through unconverted. A list
      // row such as SNS passes 0, 0, 0 with the list flag set, so it has no range.
      status = ug_set_double_param_struct(e.name, e.alias, help, long_help, e.level, e.kind == K::RealList,
                                          e.def, e.lower, e.upper, param);
      break;
    }
    // Tested after each row, so that a later success cannot overwrite an earlier failure in
    // status.
    if (status != 0)
      return status;
  }
  // Placed after the loop so that it runs once, with every row already registered; a row added by
  // a call below this line would not be covered by it.
  ug_set_param_def(param);
  return 0;
}
