// Parameter table of the volume mesher, and the set-up of the complete table
// of a volume-meshing run from an argument vector.
#include "do_ru.h"
#include "molv3_fyx3.h"
#include "molv3_internal.h"
#include "molv3_kibo3.h"
#include "ru3_quality.h"

namespace
{

// Holds the volume mesher's own parameters as one constant table and turns a command line into a
// filled parameter structure. A loop registers each table row through the setter that fits its
// kind. The set-up routine allocates the structure, lets the shared, mesher, plug-in and quality
// tables define their names in turn, and only then applies the arguments. Steps are chained by a
// status where 0 means success, so the first failure skips the rest and is returned. A separate
// helper turns an output grid file name into a small signed format code.
enum class Kind { Option, Int, Real, RealList };

// One entry: options carry their expansion in `settings`. Entries of level 0
// have no descriptions.
struct Entry {
  // Selects the setter used at registration, and with it which of the fields below are read.
  Kind kind;
  // Lookups elsewhere, such as those for mqrgen and mchkvol in the pipeline, use this exact string
  // together with a fallback of their own, so a renamed entry has to be renamed there too.
  const char *name;
  INT_ level;
  // Held as double for every kind. Int entries are cast to INT_ when registered, which drops any
  // fraction, so their three values must be whole and fit INT_. Options do not pass these on.
  double def, lower, upper;
  // Text of the form name=value, passed on for options only; the other kinds hold nullptr. For
  // example, "-rm_transp" carries mtransp=4, which lies inside the range -3 to 5 of the mtransp
  // entry. The named entry may come later in the table, as mbcheck does for "-bcheck".
  const char *settings;
  // Passed twice to the setter, so one text fills both description arguments.
  const char *help;
};

// Upper limit for an Int entry. It stays below 2147483647, the largest signed 32-bit value, and a
// double holds it exactly, so the cast to INT_ keeps its value.
constexpr double NMAX = 2000000000.0;
// For Real entries only. It exceeds even the signed 64-bit maximum of about 9.2e18, so casting it
// to INT_ in an Int entry would be undefined behaviour.
constexpr double BIG = 1.0e19;

// The order is the order of definition (help listings follow it).
constexpr Entry k_entries[] = {
    {Kind::Option, "-bcheck", 1, 0, 0, 0, "mbcheck=1", "Check boundary surface mesh."},
    {Kind::Option, "-tags", 2, 0, 0, 0, "Tags_Data_File_Flag=1", "Use tags data file."},
    {Kind::Option, "-quadp", 4, 0, 0, 0, "mquadp=1", "Use pyramids to transition from quad faces."},
    {Kind::Option, "-transp", 4, 0, 0, 0, "mtransp=1", "Do not convert source type transparent surfaces."},
    {Kind::Option, "-rm_transp", 3, 0, 0, 0, "mtransp=4",
     "Remove boundary face connectivity of standard transparent surfaces."},
    {Kind::Int, "Tags_Data_File_Flag", 4, 0, 0, 1, nullptr, "Tags data file flag."},
    {Kind::Int, "mbcheck", 2, 0, 0, 1, nullptr, "Boundary surface mesh check flag."},
    {Kind::Int, "mchkvol", 4, 1, 1, 2, nullptr, "Final element volume check flag."},
    {Kind::Int, "mchkvoli", 3, 1, 0, 1, nullptr, "Input grid volume check flag."},
    {Kind::Int, "mchkbfo", 5, 1, 0, 1, nullptr,
     "Boundary orientation check flag (0: turn closed surfaces oriented against each other silently)."},
    {Kind::Int, "mdbs", 4, 1, 0, 1, nullptr, "Boundary sliver deletion flag."},
    {Kind::Int, "mdflim", 3, 1, 0, 1, nullptr, "Distribution function limiting flag."},
    {Kind::Int, "mdfs", 3, 1, 0, 1, nullptr, "Quality field sliver deletion flag."},
    {Kind::Int, "mfchkn", 5, 0, 0, 1, nullptr, "Candidate to node checking flag."},
    {Kind::Int, "mimadd", 5, 1, 0, 1, nullptr, "Initial grid generation element flag option."},
    {Kind::Int, "minlpp", 4, 1, 0, 1, nullptr, "Initial centroid node placement flag."},
    {Kind::Int, "mlsr", 4, 0, 0, 1, nullptr, "Length scale ratio improvement flag."},
    {Kind::Int, "mqrgen", 3, 1, 0, 1, nullptr, "Quality improvement re-generation flag."},
    {Kind::Int, "mquadp", 2, 0, 0, 1, nullptr, "Quad-Pyramid transition flag."},
    {Kind::Int, "mqpdf", 4, 1, 1, 2, nullptr, "Quad-Pyramid length-scale flag."},
    {Kind::Int, "mrec4", 4, 0, 0, 1, nullptr, "4-4 element local-Reconnection flag."},
    {Kind::Int, "mrecbdw", 4, 0, 0, 1, nullptr, "Boundary curvature reconnection flag."},
    {Kind::Int, "mrecbm", 4, 0, -2, 2, nullptr, "Boundary face local-reconnection flag."},
    {Kind::Int, "mrecim", 5, 2, 1, 3, nullptr, "Initial local-reconnection flag."},
    {Kind::Int, "mreciqm", 5, 3, 2, 3, nullptr, "Initial quality local-reconnection flag."},
    {Kind::Int, "mrecm", 4, 2, 1, 3, nullptr, "Local-Reconnection flag."},
    {Kind::Int, "mrecqm", 4, 2, 2, 3, nullptr, "Quality local-reconnection flag."},
    {Kind::Int, "mrecqmf", 4, 3, 2, 3, nullptr, "Final quality local-reconnection flag."},
    {Kind::Int, "mrecrbf", 3, 1, 0, 1, nullptr, "Global boundary face reconnection flag."},
    {Kind::Int, "msave_df", 3, 0, 0, 1, nullptr, "Distribution function (length scale) save flag."},
    // The metric save flag carries the spacing flag's text.
    {Kind::Int, "msave_met", 3, 0, 0, 1, nullptr, "Distribution function (length scale) save flag."},
    {Kind::Int, "msave_ieliel", 3, 0, 0, 1, nullptr, "Tet element neighbor connectivity save flag."},
    {Kind::Int, "msetbc", 5, 0, 0, 3, nullptr, "Set grid boundary condition flag option."},
    {Kind::Int, "msetqp", 4, 2, 1, 3, nullptr, "Quad-Pyramid transition height method."},
    {Kind::Int, "msmth", 5, 1, 1, 2, nullptr, "Smoothing flag."},
    {Kind::Int, "msrchgen", 5, 0, 0, 1, nullptr, "Generate a searching grid."},
    {Kind::Int, "mmetb", 5, 0, 0, 1, nullptr, "Boundary face aspect-ratio metric flag."},
    {Kind::Int, "mmetblbl", 2, 0, 0, 2, nullptr, "BL blending."},
    {Kind::Int, "mmetsrcb", 0, 0, 0, 1, nullptr, ""},
    {Kind::Int, "mtrb", 5, 1, 0, 1, nullptr, "Boundary face aspect-ratio transformation flag."},
    {Kind::Int, "mtr", 0, 0, 0, 2, nullptr, ""},
    {Kind::Int, "mtrv", 0, 0, 0, 2, nullptr, ""},
    {Kind::Int, "mtrw", 0, 0, 0, 2, nullptr, ""},
    {Kind::Int, "mtransp", 3, 0, -3, 5, nullptr, "Transparent boundary face flag."},
    {Kind::Int, "mw_bc_surf", 4, 0, 0, 1, nullptr, "BC surface file flag."},
    {Kind::Int, "mw_debug_grid", 5, 0, 0, 1, nullptr, "Debug volume grid file flag."},
    {Kind::Int, "mw_fail", 5, 1, 0, 1, nullptr, "Temporary surface FAIL file flag."},
    {Kind::Int, "nbfmqrgen", 5, 100, 2, NMAX, nullptr,
     "Maximum quality improvement/re-generation boundary-faces."},
    {Kind::Int, "nbngrp", 5, 10, 1, 10000000, nullptr, "Number of boundary node groups."},
    {Kind::Int, "nelhull", 5, 5, 4, 100, nullptr, "Number of convex hull element pairs."},
    {Kind::Int, "ninsmaxgg", 5, 100, 1, 10000000, nullptr, "Maximum field grid element subdivisions."},
    {Kind::Int, "nlsrgen", 5, 10, 1, 10000000, nullptr, "Maximum number of LSRatio passes."},
    {Kind::Int, "nqrgadd", 5, 10, 0, 1000000, nullptr, "Minimum additional grid re-generation nodes."},
    {Kind::Int, "nqrgen", 5, 2, 1, 10, nullptr, "Quality improvement grid re-generation iterations."},
    {Kind::Int, "nqualf", 5, 1, 0, 10, nullptr, "Number of quality improvement repeats."},
    {Kind::Int, "nseedpp", 5, 3, 0, 10000000, nullptr, "Maximum seed point placement passes."},
    {Kind::Real, "angdbs", 5, 160, 120, 179.9, nullptr, "Boundary sliver dihedral element angle."},
    {Kind::Real, "angdfs", 5, 165, 120, 179.9, nullptr, "Quality field sliver dihedral angle."},
    {Kind::Real, "angmax", 5, 150, 120, 179.9, nullptr, "Satisfied dihedral element angle."},
    {Kind::Real, "angqbfm", 5, 160, 0, 180, nullptr, "Maximum low-quality planar surface angle."},
    {Kind::Real, "angqfadd", 5, 179, 0, 180, nullptr, "Very low quality element dihedral element angle."},
    {Kind::Real, "angqmax", 5, 160, 90, 179.9, nullptr, "Low quality dihedral element angle."},
    {Kind::Real, "angqmsk", 5, 120, 90, 179.9, nullptr, "Masking dihedral element angle."},
    {Kind::Real, "angqrgen", 5, 165, 70, 179.9, nullptr, "Re-generation dihedral element angle."},
    {Kind::Real, "angqual", 5, 120, 70, 179.9, nullptr, "Final quality dihedral element angle."},
    {Kind::Real, "angrbfdd", 5, 150, 120, 179.9, nullptr, "Discontinuous dihedral surface angle."},
    {Kind::Real, "angrbfdd2", 5, 120, 100, 179.9, nullptr, "Discontinuous dihedral surface angle 2."},
    {Kind::Real, "angrbfmxd", 5, 110, 60, 179.9, nullptr, "Maximum angle for curvature improvement."},
    {Kind::Real, "angrbfmxp", 5, 140, 60, 179.9, nullptr, "Maximum planar face angle."},
    {Kind::Real, "angrbfsd", 5, 2, 0, 10, nullptr, "Small dihedral surface angle."},
    {Kind::Real, "arrbfn", 5, 100, 1, 10000000, nullptr,
     "Boundary recovery normal transformation aspect-ratio."},
    {Kind::Real, "arrbfp", 5, 2, 1, 10000000, nullptr, "Boundary recovery pair transformation aspect-ratio."},
    {Kind::Real, "arrecbf", 5, 0, 0, 10000000, nullptr, "Maximum aspect-ratio for boundary faces."},
    {Kind::Real, "artrmin", 5, 1, 1, 10000000, nullptr, "Transformation minimum aspect-ratio."},
    {Kind::Real, "bfdwrec", 5, .25, 0, 1, nullptr, "Boundary curvature improvement factor."},
    {Kind::Real, "cartrm", 5, .866, 0, 10, nullptr, "Transformation aspect-ratio coefficient."},
    {Kind::Real, "cbmv1", 5, 1e-8, 0, .01, nullptr, "Initial boundary node movement tolerance."},
    {Kind::Real, "cbmv2", 5, .001, 0, .01, nullptr, "Final boundary node movement tolerance."},
    {Kind::Real, "cbmvm", 5, 10, 2, 1000000, nullptr, "Boundary node movement multiplier."},
    {Kind::Real, "cbmv_max", 0, 0, 0, 1, nullptr, ""},
    {Kind::Real, "cgtol", 5, 10, 1, 1e12, nullptr, "Mesh merge glue tolerance factor."},
    {Kind::Real, "cdf_vol", 4, 1, .1, 1000000, nullptr, "Distribution function multiplier (volume mesh)."},
    {Kind::Real, "cdf2", 3, 1.2, .25, 1000000, nullptr, "Distribution function multiplier #2."},
    {Kind::Real, "cdfnqp", 5, .25, 1e-6, .9, nullptr, "Nearby prism tip node factor."},
    {Kind::Real, "cdfqp", 4, .5, 1e-6, 1000000, nullptr, "Prism element height multiplier."},
    {Kind::Real, "cdfqrg", 5, 1, .5, 1000000, nullptr,
     "Initial re-generation distribution function multiplier"},
    {Kind::Real, "cdfqrgmin", 5, .5, 1e-6, 1000000, nullptr,
     "Minimum re-generation distribution function multiplier."},
    {Kind::Real, "cdvtol", 5, 1, .5, 1, nullptr, "Delaunay tolerance exponent."},
    {Kind::Real, "cdvtolr", 5, .01, 1e-6, .1, nullptr, "Delaunay tolerance reduction factor."},
    {Kind::Real, "cmv1", 5, .001, 0, .1, nullptr, "Initial node movement tolerance."},
    {Kind::Real, "cmv2", 5, .1, 0, .25, nullptr, "Final node movement tolerance."},
    {Kind::Real, "cmvm", 5, 10, 2, 1000000, nullptr, "Node movement multiplier."},
    {Kind::Real, "crbf", 5, 1, 0, 10000000, nullptr, "Boundary recovery node placement factor."},
    {Kind::Real, "ctolm", 5, .88, .5, .94, nullptr, "Initial grid volume tolerance exponent."},
    {Kind::Real, "ctoli", 5, .5, .4, .94, nullptr, "Initial tolerance exponent."},
    {Kind::Real, "dangqrgen", 5, 1, 0, 180, nullptr, "Re-generation element angle tolerance."},
    {Kind::Real, "dcdfqrg", 5, .1, 1e-6, 1000000, nullptr, "Re-generation distribution function factor."},
    {Kind::Real, "dvtol0", 5, 1e-4, 1e-18, .1, nullptr, "Initial Delaunay tolerance value."},
    {Kind::Real, "lsrcdf", 4, 1.4, .5, 1000, nullptr, "LSRatio improvement limit factor."},
    {Kind::Real, "lsrlimit", 4, 1e-4, 0, 1, nullptr, "LSRatio improvement limit factor."},
    {Kind::Real, "lsrszmin", 5, 3, 1.5, 1000000, nullptr, "LSRatio surface mode size factor."},
    {Kind::Real, "trds", 5, 0, 0, BIG, nullptr, "Surf transformation normal spacing."},
    {Kind::Real, "trmmax", 5, 100, 1, BIG, nullptr, "Maximum anisotropic blending vector."},
    // Words of older command lines, accepted and ignored.
    {Kind::Option, "-3", 0, 0, 0, 0, "", ""},
    {Kind::Int, "m_be_data_file", 0, 0, 0, 1, nullptr, ""},
    {Kind::Int, "nlayer_sd", 0, 2, 1, 100, nullptr,
     "Number of unfinished element layers near sub-domain interface boundaries."},
    {Kind::RealList, "xmax_", 0, 0, 0, 0, nullptr, ""},
    {Kind::RealList, "xmin_", 0, 0, 0, 0, nullptr, ""},
    {Kind::Option, "-w", 0, 0, 0, 0, "", ""},
    {Kind::Int, "-mp", 0, 0, 0, 1, nullptr, ""},
    // Read by the spacing-field set-up; it had no entry of its own before.
    {Kind::Int, "mw_met_histo", 5, 0, 0, 1, nullptr, "Metric edge-length histogram flag."},
};

} // namespace

// Adds the table to a structure the caller has already allocated and still owns. It serves both
// the main set-up below and the fresh parameter set of the quality re-generation's inner runs, so
// a changed default reaches those runs as well, unless they override it as they do for mqrgen,
// nqual and cbmv1. Both callers run ug_initialize_molv_param first.
int molv3_initialize_param(UG_Param_Struct *param)
{
  for (const Entry &e : k_entries) {
    // Every present kind overwrites this value. A new kind added without a case would leave it at
    // 0, and its entries would be passed over without an error.
    INT_ status = 0;
    switch (e.kind) {
    case Kind::Option:
      status =
          ug_set_char_param_struct(e.name, "", e.help, e.help, e.settings, e.level, UG_PARAM_OPTION, param);
      break;
    case Kind::Int:
      // The 0 after the level stands where the double setter below takes its list flag; the table
      // has no integer lists.
      status = ug_set_int_param_struct(e.name, "", e.help, e.help, e.level, 0, static_cast<INT_>(e.def),
                                       static_cast<INT_>(e.lower), static_cast<INT_>(e.upper), param);
      break;
    case Kind::Real:
    case Kind::RealList:
      // Single reals and lists share this call. The comparison is true only for RealList, which
      // the table uses for xmax_ and xmin_.
      status = ug_set_double_param_struct(e.name, "", e.help, e.help, e.level, e.kind == Kind::RealList,
                                          e.def, e.lower, e.upper, param);
      break;
    }
    // Stops at the first entry that fails. Entries registered before it stay in the structure, and
    // ug_set_param_def is not reached.
    if (status != 0)
      return status;
  }
  // Has to follow the loop, so that it sees the complete table and not part of it.
  ug_set_param_def(param);
  return 0;
}

// Builds the structure into *param and returns the first nonzero status, or 0. Nothing is released
// here on failure, so whatever ug_malloc_param stored in *param is left to the caller.
int molv3_setup_param2(INT_ Program_Code, INT_ Message_Flag, INT_ argc, char **argv, UG_Param_Struct **param)
{
  int status = ug_malloc_param(param);
  if (status == 0)
    status = ug_initialize_param(Program_Code, *param);
  // The mesher's general entries go in before its own table, the same order the re-generation
  // phase uses for its inner parameter sets.
  if (status == 0)
    status = ug_initialize_molv_param(Program_Code, *param);
  if (status == 0)
    status = molv3_initialize_param(*param);
  // The two slot tables exist only when the plug-in filled their slots; the
  // forwarders answer 0 and define nothing otherwise.
  if (status == 0)
    status = molv3_kibo3_initialize_param(*param);
  if (status == 0)
    status = molv3_fyx3_initialize_param(*param);
  if (status == 0)
    status = ru3_qchk_initialize_param(*param);
  // The 3 is fixed and does not follow Program_Code, so a caller with another code gets the same
  // entries from this table.
  if (status == 0)
    status = do_ru_initialize_param(3, *param); // the volume entries
  // Comes after all the tables, so that an argument can refer to a name from any of them. By
  // convention argv[0] is the program name, so argc of 0 or 1 means there is nothing to parse and
  // this step is skipped.
  if (status == 0 && argc > 1)
    status = ug_set_params_from_arg(argv, argc, 0, Message_Flag, *param);
  // Runs even when no arguments were parsed, so a run on defaults alone is closed in the same way.
  if (status == 0)
    status = ug_end_params_from_arg(*param);
  // Reached only when every earlier step succeeded; it gives no status of its own to the chain.
  if (status == 0)
    ug_set_param_inp(*param);
  return status;
}

// The same set-up with the program code fixed to UG_PROG_MOLV3. The status and the ownership of
// *param are as described above.
int molv3_setup_param(INT_ Message_Flag, INT_ argc, char **argv, UG_Param_Struct **param)
{
  return molv3_setup_param2(UG_PROG_MOLV3, Message_Flag, argc, argv, param);
}

// Returns 0 for a name that does not end as a .ugrid file, a signed code for four known format
// parts, and 1 for any other .ugrid name. The two formats beginning with "l" give the negative of
// their counterparts.
INT_ molv3_mpfrmt(const std::string &Output_Grid_File_Name)
{
  std::string format, suffix;
  ug_file_format_suffix(Output_Grid_File_Name, &format);
  ug_file_suffix(Output_Grid_File_Name, &suffix);
  // The suffix is expected to begin with the format part, and what remains must be exactly
  // ".ugrid". With format ".b8" and suffix ".b8.ugrid", three characters are skipped and the rest
  // matches. The size test comes first because substr throws when its start lies past the end;
  // equal sizes leave an empty rest, which gives 0.
  if (suffix.size() < format.size() || suffix.substr(format.size()) != ".ugrid")
    return 0;
  if (format == ".b8")
    return 4;
  if (format == ".lb8")
    return -4;
  if (format == ".r8")
    return 2;
  if (format == ".lr8")
    return -2;
  // Also covers an empty format part, as well as a format text not listed above, so 1 does not
  // mean that a particular format was recognised.
  return 1;
}
