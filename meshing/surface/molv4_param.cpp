// Parameter table of the surface mesher: its own entries, and the set-up of
// the complete table of a surface-meshing run from an argument vector.
#include "molv2.h"
#include "molv4.h"
#include "ru3_surf.h"
#include "ug_mp.h"
#include "ug_param.h"

#include <cstring>

namespace
{

// Builds the parameter table for a surface-meshing run. The constant list k_entries holds this
// mesher's own entries, and molv4_initialize_param turns each one into a registration call chosen
// by its Kind. molv4_setup_param2 allocates the table, lets several modules, this one among them,
// add their entries, and reads the argument vector only after that, so that settings meet a
// complete table. molv4_setup_param is the same set-up with the program code fixed. Each set-up
// step runs only while the status is still 0, so the first failing step decides the return value.
enum class Kind { Switch, Int, IntList, Real, RealList };

// One entry of the table: switches carry their settings text in `settings`.
struct Entry {
  // Decides which of the other fields count: a switch uses settings and ignores def, lower and
  // upper, while the numeric kinds do the reverse. A list kind differs from its scalar kind just
  // by a flag passed at registration.
  Kind kind;
  // Switch names carry their leading dash here, numeric names do not. Registration also compares
  // this text with "cad_param_reset", so renaming that entry would make its failure stop the
  // table.
  const char *name;
  // Second spelling of the entry, as sf_all is for sf_global; an entry without one holds an empty
  // string, not a null pointer.
  const char *alias;
  // Passed on unchanged to the registration call; the table uses the values 0 to 5.
  INT_ level;
  // Doubles serve integer and real entries alike, so one struct fits both; integer entries go
  // through to_int on registration. For example, nbr holds 100, 4 and 500, which gives a default
  // of 100 with the limits 4 and 500. List entries hold 0 in all three.
  double def, lower, upper;
  // Text of the form "name=value" that refers to another entry by name, so the two must be changed
  // together. For example, -add_ff2 carries "add_ff_geom=2", and 2 is just within that entry's
  // upper limit. Numeric entries hold a null pointer here, and their registration calls do not
  // read it.
  const char *settings;
  // A single text per entry; registration passes it twice, once for each of the two description
  // arguments.
  const char *help;
};

// Upper limit for real entries with no practical bound. It must not be used in an integer entry,
// because 1.0e19 is beyond even a 64-bit signed integer and the cast in to_int would be undefined.
constexpr double BIG = 1.0e19;
// Upper limit for integer counts. It lies below 2147483647, so to_int can convert it even when
// INT_ has 32 bits.
constexpr double NMAX = 2000000000.0;

// The order is the order of registration (help listings follow it).
constexpr Entry k_entries[] = {
    {Kind::Switch, "-no_prox", "", 3, 0, 0, 0, "auto_mode=1", "Disable proximity checking."},
    {Kind::Switch, "-add_ff", "", 2, 0, 0, 0, "add_ff_geom=1",
     "Add a box-shaped farfield definition to configuration."},
    {Kind::Switch, "-add_ff2", "", 2, 0, 0, 0, "add_ff_geom=2",
     "Add a rectangular-box-shaped farfield definition to configuration."},
    {Kind::Switch, "-er_all", "", 1, 0, 0, 0, "mer_all=1", "Use global edge mesh spacing refinement."},
    {Kind::Switch, "-open", "", 4, 0, 0, 0, "mclosed=0", "Input configuration is open."},
    {Kind::Switch, "-skin", "", 4, 0, 0, 0, "skin_mode=1",
     "Input configuration has a structural skin topology."},
    {Kind::Int, "add_ff_geom", "", 2, 0, 0, 2, nullptr, "Farfield add-on flag."},
    {Kind::Int, "auto_mode", "", 3, 2, 0, 2, nullptr, "Auto-spacing mode flag."},
    {Kind::Int, "auto_set_ff_bc", "", 1, 0, 0, 1, nullptr, "Automatic farfield grid BC flag."},
    {Kind::Int, "cad_param_reset", "", 2, 0, 0, 1, nullptr, "CAD parameter reset flag."},
    {Kind::Int, "high_order_eval", "", 4, 1, 0, 1, nullptr, "Discrete geometry high-order evaluation flag."},
    {Kind::Int, "mier4", "", 3, 1, 0, 2, nullptr, "Isolated edge refinement flag."},
    {Kind::Int, "mrectuv", "", 0, 1, 0, 1, nullptr, ""},
    {Kind::Int, "mer_all", "", 1, 0, 0, 1, nullptr, "Global edge mesh spacing refinement weight flag."},
    {Kind::Int, "muvmap", "", 5, 1, 1, 2, nullptr, "UV-mapping method flag."},
    {Kind::Int, "mw_bedge", "", 5, 0, 0, 1, nullptr, "Surface grid file output flag,"},
    {Kind::Int, "mw_surf", "", 5, 0, 0, 1, nullptr, "Surface grid file output flag,"},
    {Kind::Int, "mw_surf_be", "", 5, 0, 0, 2, nullptr, "Surface grid file with edge ID output flag,"},
    {Kind::Int, "mw_cad_def", "", 3, 1, 0, 1, nullptr, "CAD definition file write flag,"},
    {Kind::Int, "create_tess", "", 3, 1, 0, 1, nullptr, "Output CAD tess data creation flag,"},
    {Kind::Int, "mw_zone", "", 5, 0, 0, 1, nullptr, "Zone surface grid file output flag,"},
    {Kind::Int, "mclosed", "", 4, 1, 0, 1, nullptr, "Input configuration open/closed flag."},
    {Kind::Int, "min_nseg", "", 4, 2, 1, NMAX, nullptr, "Minimum number of segments on an individual curve."},
    {Kind::Int, "min_nseg_loop", "", 5, 3, 3, NMAX, nullptr,
     "Minimum number of segments on a complete curve loop."},
    {Kind::Int, "min_ncell", "", 2, 3, 1, NMAX, nullptr,
     "Minimum number of cells between two components/bodies."},
    {Kind::Int, "mrecim", "", 5, 2, 1, 2, nullptr, "Initial local-reconnection flag."},
    {Kind::Int, "mrecm", "", 5, 2, 1, 2, nullptr, "Local-Reconnection flag."},
    {Kind::Int, "nbr", "", 5, 100, 4, 500, nullptr, "Maximum boundary edge subdivisions."},
    {Kind::Int, "skin_mode", "", 4, 0, 0, 1, nullptr, "Structural skin topology mode flag."},
    {Kind::IntList, "mier_ids", "", 3, 0, 0, 0, nullptr, "List of IDs to set isolated edge refinement flag."},
    {Kind::IntList, "mier_list", "", 3, 0, 0, 0, nullptr, "List of isolated edge refinement flags."},
    {Kind::IntList, "quad_ids", "", 3, 0, 0, 0, nullptr, "List of IDs for quad-face combination."},
    {Kind::IntList, "cmp_ids", "", 2, 0, 0, 0, nullptr, "List of IDs to set as components."},
    {Kind::IntList, "cmp_list", "", 2, 0, 0, 0, nullptr,
     "List of component identifiers for each component/body specified."},
    {Kind::IntList, "merge_ids", "", 2, 0, 0, 0, nullptr,
     "List of discrete geometry definition IDs to to merge."},
    {Kind::IntList, "merge_sets", "", 2, 0, 0, 0, nullptr, "List of the number of IDs for each merge set."},
    {Kind::Int, "comp_ids", "", 0, 0, 0, 0, nullptr,
     "List of IDs to to combine as virtual composite surfaces."},
    {Kind::Int, "comp_sets", "", 0, 0, 0, 0, nullptr,
     "List of the number of IDs for each virtual composite."},
    {Kind::IntList, "keep_bodies", "", 4, 0, 0, 0, nullptr, "List of input body IDs to keep."},
    {Kind::IntList, "rm_bodies", "", 4, 0, 0, 0, nullptr, "List of input surface IDs to remove."},
    {Kind::IntList, "sf_ids", "", 2, 0, 0, 0, nullptr,
     "List of IDs to set surface mesh spacing scale factor."},
    {Kind::RealList, "sf_list", "", 2, 0, 0, 0, nullptr, "List of surface mesh spacing scale factors."},
    {Kind::IntList, "erw_ids", "", 2, 0, 0, 0, nullptr,
     "List of IDs to set edge mesh spacing refinement weight."},
    {Kind::IntList, "esf_ids", "", 2, 0, 0, 0, nullptr, "List of IDs to set edge mesh spacing scale factor."},
    {Kind::RealList, "esf_list", "", 2, 0, 0, 0, nullptr, "List of edge mesh spacing scale factors."},
    {Kind::RealList, "erw_list", "", 2, 0, 0, 0, nullptr, "List of edge mesh spacing refinement weights."},
    {Kind::Real, "angdd", "", 5, 150, 120, 179.9, nullptr, "Discontinuous dihedral surface angle."},
    {Kind::Real, "angiermax4", "", 5, 160, 0, 179.9, nullptr, "Maximum MOLV4 isolated edge angle."},
    {Kind::Real, "angiermin4", "", 5, 10, 0, 179.9, nullptr, "Minimum isolated edge angle."},
    {Kind::Real, "angndev", "", 5, 1, 0, 20, nullptr, "Planar uv-mapping normal deviation."},
    {Kind::Real, "angqprojuv", "", 5, 175, 0, 180, nullptr, "Projected plane uv-mapping max-angle."},
    {Kind::Real, "angqermx", "", 5, 165, 0, 180, nullptr, "Maximum isolated edge reconnection angle."},
    {Kind::Real, "angrbfmxd4", "", 5, 110, 60, 179.9, nullptr, "Maximum angle for curvature improvement."},
    {Kind::Real, "angerw1", "", 4, 10, 0, 179.9, nullptr, "Minimum discontinuous edge angle."},
    {Kind::Real, "angerw2", "", 4, 30, 0, 179.9, nullptr, "Maximum discontinuous edge angle."},
    {Kind::Real, "cier", "", 5, 0.0001, 0, 1, nullptr, "Isolated edge refinement factor."},
    {Kind::Real, "csmin4", "", 5, 0.8, 0.5, 0.9, nullptr, "MOLV4 search tolerance exponent."},
    {Kind::Real, "cwds", "", 5, 0.5, 0, 1, nullptr, "Weighting factor for new points."},
    {Kind::Real, "dwrec", "", 5, 0.1, 0, 1, nullptr, "Surface curvature improvement factor."},
    {Kind::Real, "ff_cdfr", "", 2, 1.3, 1, 10, nullptr, "Farfield growth rate for field point spacing."},
    {Kind::Real, "ff_size", "", 2, 10, 1.2, 0, nullptr, "Farfield size factor."},
    {Kind::Real, "gtol", "", 4, 0.0001, 0, BIG, nullptr, "Relative glue tolerance."},
    {Kind::Real, "sf_global", "sf_all", 2, 1, 0.001, 1000, nullptr,
     "Global surface mesh spacing scale factor."},
    {Kind::Real, "sf_min", "", 5, 0.001, 0.000001, 1, nullptr, "Minimum mesh spacing scale factor."},
    {Kind::Real, "erw_all", "", 2, 0.8, 0, 1, nullptr, "Global edge mesh spacing refinement weight."},
    {Kind::Real, "smin2", "", 5, 0.1, 0, 10, nullptr, "MOLV4 relative search tolerance at boundaries."},
    {Kind::Real, "uv_curv_lim", "", 5, 0.01, 0, 0.3, nullptr, "uv limit value for curvature evaluation."},
    {Kind::Real, "uvmod_ratio_lim", "", 5, 0.1, 0, 1, nullptr, "MIN/MAX arc-length ratio lower limit."},
    {Kind::Real, "uvmod_rtol", "", 5, 0.000001, 0, 1, nullptr, "Relative singular point tolerance."},
    {Kind::Real, "uvmod_stol", "", 5, 0, 0, BIG, nullptr, "Absolute singular point tolerance."},
    {Kind::Real, "BL_thickness", "-bl_del", 2, 0, 0, BIG, nullptr,
     "Boundary layer thickness for proximity checking."},
    {Kind::Real, "Re_l", "-Re", 2, 0, 0, BIG, nullptr, "Reynolds Number for estimating BL thickness,"},
    {Kind::Real, "curv_factor", "", 4, 0.1, 0, BIG, nullptr, "Curvature factor."},
    {Kind::Real, "length_ratio", "", 4, 1.0001, 1, 1.1, nullptr, "Curvature length ratio threshold."},
    {Kind::Real, "ref_len", "", 1, 0, 0, BIG, nullptr, "Reference length for components/bodies."},
    {Kind::Real, "max_scale", "", 2, 0.1, 1e-12, 1, nullptr,
     "Relative scale of maximum spacing to reference length."},
    {Kind::Real, "min_scale", "", 2, 0.005, 1e-12, 1, nullptr,
     "Relative scale of minimum spacing to reference length."},
    {Kind::Real, "abs_min_scale", "", 2, 0.0025, 1e-12, 1, nullptr,
     "Relative scale of absolute minimum spacing to reference length."},
    {Kind::Switch, "-4", "", 0, 0, 0, 0, "", ""},
    {Kind::Int, "create_tess_mode", "", 0, 1, -2, 2, nullptr, ""},
    {Kind::Int, "grid_gen_mode", "", 0, 1, 0, 1, nullptr, ""},
    {Kind::Int, "geom_type", "", 0, 1, 1, 2, nullptr, ""},
    {Kind::Int, "meval_opt", "", 0, 0, 0, 1, nullptr, ""},
    {Kind::Int, "meval_dim", "", 0, 2, 2, 3, nullptr, ""},
    {Kind::Int, "mer", "", 0, 0, 0, 1, nullptr, ""},
    {Kind::Int, "nbface_total", "", 0, 0, 0, 0, nullptr, ""},
    {Kind::Int, "idef_test", "", 0, 0, 0, 0, nullptr, ""},
    {Kind::Real, "ff_spacing", "", 0, 0, 0, 0, nullptr, ""},
    {Kind::Real, "ref_len_", "", 0, 0, 0, 0, nullptr, ""},
    // Body-free surface selection for discrete input (keep or remove by id).
    {Kind::IntList, "keep_ids", "", 4, 0, 0, 0, nullptr, "List of input surface IDs to keep."},
    {Kind::IntList, "rm_ids", "", 4, 0, 0, 0, nullptr, "List of input surface IDs to remove."},
};

// Brings the table's double values back to integers at registration. The cast drops any fraction,
// so an integer entry has to be written with whole numbers: 2.9 would silently become 2.
INT_ to_int(double x)
{
  return static_cast<INT_>(x);
}

} // namespace

// Adds the entries to a table that the caller has already allocated. The first failing
// registration returns its status at once, which leaves the earlier entries in the table and skips
// the final ug_set_param_def call; cad_param_reset is the one exception.
int molv4_initialize_param(UG_Param_Struct *param)
{
  // Walks the array from first to last, so moving an entry in k_entries also moves it in the order
  // of registration.
  for (const Entry &e : k_entries) {
    INT_ status = 0;
    switch (e.kind) {
    case Kind::Switch:
      // A switch has no number of its own: its effect lies in the settings text, and
      // UG_PARAM_OPTION takes the place of the default and limits that the numeric calls pass.
      status = ug_set_char_param_struct(e.name, e.alias, e.help, e.help, e.settings, e.level, UG_PARAM_OPTION,
                                        param);
      break;
    case Kind::Int:
    case Kind::IntList:
      // Scalars and lists share this call; the comparison with Kind::IntList yields the flag that
      // tells them apart. A new integer kind would need its own case label here, or it would be
      // skipped with status 0.
      status = ug_set_int_param_struct(e.name, e.alias, e.help, e.help, e.level, e.kind == Kind::IntList,
                                       to_int(e.def), to_int(e.lower), to_int(e.upper), param);
      break;
    case Kind::Real:
    case Kind::RealList:
      // Works as for the integers, but the default and limits go in without conversion, so small
      // values such as the 1e-12 lower limit of max_scale are kept.
      status = ug_set_double_param_struct(e.name, e.alias, e.help, e.help, e.level, e.kind == Kind::RealList,
                                          e.def, e.lower, e.upper, param);
      break;
    }
    // The CAD reset flag is optional: a failure to register it does not
    // stop the table.
    if (status != 0 && std::strcmp(e.name, "cad_param_reset") != 0)
      return status;
  }
  // Runs once, after the whole loop, because it works on the table as a whole and not on a single
  // entry.
  ug_set_param_def(param);
  return 0;
}

// Creates the table in *param and fills it. Nothing here releases the table when a later step
// fails, so the caller has to deal with *param on a nonzero return as well.
int molv4_setup_param2(INT_ Program_Code, INT_ Message_Flag, INT_ Skip_Planar, INT_ argc, char **argv,
                       UG_Param_Struct **param)
{
  int status = ug_malloc_param(param);
  // From here on each step is guarded by the status of those before it; without the guard a step
  // could work on a table that was not allocated or only partly filled, and would overwrite the
  // earlier error code.
  if (status == 0)
    status = ug_initialize_param(Program_Code, *param);
  if (status == 0)
    status = ug_initialize_molv_param(Program_Code, *param);
  if (status == 0)
    status = ru3_qchkb_initialize_param(*param);
  // A nonzero Skip_Planar leaves the planar mesher's entries out of the table; the other modules
  // are registered either way.
  if (status == 0 && Skip_Planar == 0)
    status = molv2_initialize_param(*param);
  if (status == 0)
    status = molv4_initialize_param(*param);
  if (status == 0)
    status = ug_mp_initialize_param(*param);
  // The arguments come after the last registration, since a setting can only be matched to an
  // entry that exists. The count includes the leading word, so argc equal to 1 means there are no
  // settings and the defaults stay.
  if (status == 0 && argc > 1)
    status = ug_set_params_from_arg(argv, argc, 0, Message_Flag, *param);
  // Also runs when there were no arguments to read, so the closing step does not depend on argc.
  if (status == 0)
    status = ug_end_params_from_arg(*param);
  // Its result is not taken into the status, so the return value is settled by the steps above.
  if (status == 0)
    ug_set_param_inp(*param);
  return status;
}

int molv4_setup_param(INT_ Message_Flag, INT_ Skip_Planar, INT_ argc, char **argv, UG_Param_Struct **param)
{
  return molv4_setup_param2(UG_PROG_MOLV4, Message_Flag, Skip_Planar, argc, argv, param);
}
