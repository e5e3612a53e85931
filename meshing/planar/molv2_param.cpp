// Parameter table of the planar mesher: its own options and limits, added
// to a registry that already holds the family's mesher parameters.
#include "molv2_internal.h"
#include "ug_param.h"

// Adds the planar mesher's entries to param: first the switches, then the integer and the real
// parameters, and last a call of ug_set_param_def on the whole table. Three local helpers do the
// adding and share one status, so the first registration that fails turns the later ones into
// no-ops and its code is returned; entries made before the failure are not taken back here. The
// switches hold no value of their own but name a setting of an integer entry registered further
// down. Two of the entries depend on whether a display driver is registered at the time of the
// call.
int molv2_initialize_param(UG_Param_Struct *param)
{
  // Read once, so a driver has to be registered through molv2_register_gvis2_driver before this
  // call. One registered later finds no -gvis switch and an mgvis whose range is 0 to 0.
  const bool gvis = molv2_gvis2_driver_check() != 0;
  INT_ status = 0;
  // The settings text is a name=value pair, and its name must match an integer entry below:
  // renaming mesh_3d, mbgen or mgvis there means changing the switch here too.
  auto option = [&](const char *name, INT_ level, const char *settings, const char *sd, const char *ld) {
    if (status == 0)
      status = ug_set_char_param_struct(name, "", sd, ld, settings, level, UG_PARAM_OPTION, param);
  };
  auto integer = [&](const char *name, INT_ level, INT_ def, INT_ min, INT_ max, const char *sd,
                     const char *ld) {
    if (status == 0)
      status = ug_set_int_param_struct(name, "", sd, ld, level, 0, def, min, max, param);
  };
  // Unlike the other two helpers this one takes an alternative name, which only dsdef uses; the
  // others pass an empty string.
  auto real = [&](const char *name, const char *alt, INT_ level, double def, double min, double max,
                  const char *sd, const char *ld) {
    if (status == 0)
      status = ug_set_double_param_struct(name, alt, sd, ld, level, 0, def, min, max, param);
  };
  option("-3d_axisym", 2, "mesh_3d=1", "Convert 2D planar mesh to 3D axisymmetric volume mesh.",
         "Create and optionally output a 3D axisymmetric volume mesh after 2D mesh generation.    ");
  option("-3d_stacked", 2, "mesh_3d=2", "Convert 2D planar mesh to 3D stacked volume mesh.",
         "Create and optionally output a 3D stacked volume mesh after 2D mesh generation.    ");
  // Turns off what is on by default: mbgen is registered below with default 1, and this switch
  // sets it to 0.
  option("-no_bgen", 2, "mbgen=0", "Do not re-generate the boundary edge grid to match background grid.",
         "By default, if there is a background grid or spacing evaluation function (meval != 0), "
         "then the input boundary edge grid is regenerated to match the background grid or spacing "
         "evaluation function. Only applicable if the input grid is a boundary edge grid (no "
         "interior points or faces).    ");
  // The display option exists only when a display driver is registered.
  if (gvis)
    option("-gvis", 3, "mgvis=1", "Display grid using GVIS2 during grid generation.", "");
  // The default 0 leaves the grid planar, so nplane, mixed_3d, dang and dz have no effect until
  // this is 1 or 2.
  integer("mesh_3d", 2, 0, 0, 2, "Convert 2D planar mesh to 3D volume mesh.",
          "If mesh_3d=0 then do not create a 3D volume mesh. ; If mesh_3d=1 then create a 3D "
          "axisymmetric volume mesh after 2D mesh generation. ; If mesh_3d=2 then create a 3D "
          "stacked plane volume mesh after 2D mesh generation.    ");
  integer("nplane", 2, 0, 0, 100000, "Number of planes in 3D volume mesh.",
          "Number of planes in 3D axisymmetric or stacked plane 3D volume mesh. ; Only applicable if "
          "mesh_3d > 0.    ");
  integer("mixed_3d", 2, 0, 0, 1, "Use tet-elements only in 3D volume mesh.",
          "If mixed_3d=0 then create 3D volume mesh using tet-elements only. ; If mixed_3d=1 then "
          "create 3D volume mesh using prism-elements, and if ; mesh_3d=2 also use tet-elements and "
          "pyramid-elements along center line. ; Only applicable if mesh_3d > 0.    ");
  integer("mbgen", 2, 1, 0, 1, "Edge grid re-generation flag.",
          "If mbgen = 0, then do not re-generate the boundary edge grid. ; If mbgen = 1, then "
          "re-generate the boundary edge grid to match the background grid or spacing evaluation "
          "function (meval != 0). ; Only applicable if the input grid is a boundary edge grid (no "
          "interior points or faces) and if there either a background grid or spacing evaluation "
          "function.    ");
  integer("mier", 2, 0, 0, 1, "Isolated edge refinement flag.",
          "If mier = 0, then do not refine isolated interior edges. ; If mier = 1, then refine all "
          "isolated interior edges. An isolated interior edges is connected only to boundary nodes. "
          "Isolated edges are refined by placing a new node in the middle of of the edge.    ");
  // A value above 0 takes precedence over mmet, which is set to the same number whatever the user
  // gave for it.
  integer("mmetds", 4, 0, 0, 2, "Metric space normal spacing flag.",
          "If mmetds = 0, then do not use metric space normal spacing. ; If mmetds = 1, then use "
          "metric space normal spacing and turn on the metric space flag. ; If mmetds = 2, then use "
          "metric space normal spacing and turn on the metric space flag along with geometric growth "
          "defined by parameters cdfrsrc and cdfssrc. ; Note that if mmetds > 0, then the metric "
          "space flag, mmet, will be set to the same value and any value set independently for mmet "
          "will be ignored. Also, if mmetds > 0, then the value of the external evaluation option "
          "flag, meval, will be reset to zero unless sources are input with msource = 2 and meval = "
          "0 (on input) or meval = -2 (after internal reset).    ");
  // The two criteria are numbered alike here and in mrecm, and both default to 2. Edge recovery in
  // molv2_br switches the criterion it is handed to the other one and passes that on to the steps
  // after it.
  integer("mrecim", 5, 2, 1, 2, "Initial local-reconnection flag.",
          "If mrecim = 1, then use a Delaunay criterion. ; If mrecim = 2, then use a MIN-MAX-Angle "
          "criterion.    ");
  integer("mrecm", 4, 2, 1, 2, "Local-Reconnection flag.",
          "If mrecm = 1, then use a Delaunay criterion. ; If mrecm = 2, then use a MIN-MAX-Angle "
          "criterion.    ");
  // Registered with or without a driver, so the name is always in the table. Without one, the
  // level, the range and the texts shrink to 0 and empty, which leaves 0 as the only value in
  // range.
  integer("mgvis", gvis ? 4 : 0, 0, 0, gvis ? 1 : 0, gvis ? "GVIS flag." : "",
          gvis ? "If mgvis = 0, then do not display grid during grid generation. ; If mgvis = 1, then "
                 "display grid using GVIS during grid generation. ;      "
               : "");
  // In molv2_br this bounds the passes, and one pass halves each edge still missing. A piece that
  // is split in four passes running is down to 1/16 of its input edge.
  integer("nbr", 5, 100, 4, 500, "Maximum boundary edge subdivisions.",
          "Maximum number of boundary edge subdivisions during boundary edge recovery phase of "
          "initial triangulation process.    ");
  real("dang", "", 2, 10, 1e-6, 90, "Angle between planes of 3D axisymmetric volume mesh.",
       "Angle between planes of 3D axisymmetric volume mesh. ; Only applicable if mesh_3d = 1.    ");
  real("dz", "", 2, 0.1, 0, 0, "Distance between planes of 3D stacked plane volume mesh.",
       "Distance between planes of 3D stacked plane volume mesh. ; Only applicable if mesh_3d = "
       "2.    ");
  // This and angiermin matter only with mier=1, and mier defaults to 0.
  real("angiermax", "", 5, 179, 0, 179.9, "Maximum isolated edge angle.",
       "Isolated edges are not refined if the refinement will produce an face with an angle "
       "greater than angiermax. Only applicable if the isolated edge refinement flag is on "
       "(mier=1).    ");
  real("angiermin", "", 5, 0.1, 0, 179.9, "Minimum isolated edge angle.",
       "Isolated edges are not refined if the refinement will produce an face with an angle less "
       "than angiermin. Only applicable if the isolated edge refinement flag is on (mier=1).    ");
  // The lower limit of 70 stays above 60 degrees, because the largest angle of a flat triangle is
  // never below 60 and a smaller bound could not be met.
  real("angmax", "", 5, 120, 70, 179.9, "Satisfied face angle.",
       "An face is considered satisfied if it has a maximum angle less than angmax and if all of "
       "its edge lengths are satisfied. Also an face will not be created inside a boundary face "
       "if it would create a maximum face angle greater than angmax.    ");
  // Each midpoint added by edge recovery costs one more boundary edge, so this factor sets the
  // room for them: with the default 2, 400 input edges give a limit of 800, which is space for 400
  // splits. molv2_br returns 202100 when the edge capacity runs out.
  real("cnbepnbei", "", 5, 2, 1.1, 10, "Maximum boundary edge multiplier.",
       "The maximum allowable number of boundary edges during initial triangulation is set to the "
       "number of initial boundary edges multiplied by cnbepnbei.    ");
  // The default 0 means no override: the normal spacings from the input file stay in use.
  real("dsdef", "-ds", 4, 0, 0, 1e19, "Metric initial normal spacing.",
       "The first layer of faces have a normal spacing equal to dsdef. If dsdef is set to a "
       "non-zero value and the metric space normal spacing flag is on (mmetds=1 or 2), then this "
       "parameter will override the initial normal spacing array from the input file. ; Only "
       "applicable if the metric space normal spacing flag is on (mmetds=1 or 2).    ");
  if (status != 0)
    return status;
  // Reached only when every entry above was accepted.
  ug_set_param_def(param);
  return 0;
}
