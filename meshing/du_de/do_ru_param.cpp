// The DO_RU parameters: measure and output flags of the surface, volume and
// planar quality reports and their option words.
#include "do_ru.h"

namespace
{

// Defines the grid-quality parameters for one program code, then hands the filled Param to
// ug_set_param_def. The shared texts here and the two text builders supply the long help, which
// two small lambdas pass on to the ug_param setters. Both lambdas share one status, so the first
// error stops the later definitions and is what the caller gets back.
const char *const Surface_Measures =
    " ; Flag = Flag_0 + 2 * Flag_1 + 4 * Flag_2 + 8 * Flag_3 ; If Flag_0 = 1 then generate angle data (ideal "
    "near 60 deg, bad near 180 deg) ; If Flag_1 = 1 then generate radius ratio 2*Ri/Rc data ; If Flag_2 = 1 "
    "then generate area ratio C22*Area/Rc**2 data ; If Flag_3 = 1 then generate length ratio C32*Ri/Lmax "
    "data ; "
    "where C22 = 0.384900 and C32 = 3.464102 ; The ratios are ideal at 1 and bad near 0. ; This is a DO_RU "
    "LIB "
    "parameter.";
const char *const Volume_Measures =
    " ; Flag = Flag_0 + 2 * Flag_1 + 4 * Flag_2 + 8 * Flag_3 ; If Flag_0 = 1 then generate dihedral element "
    "angle data (ideal near 70.5 deg, bad near 180 deg) ; If Flag_1 = 1 then generate radius ratio 3*Ri/Rc "
    "data "
    "; If Flag_2 = 1 then generate volume ratio C21*Vol/Rc**3 data ; If Flag_3 = 1 then generate length "
    "ratio "
    "C31*Ri/Lmax data ; where C21 = 1.948557 and C31 = 4.898979 ; The ratios are ideal at 1 and bad near 0. "
    "; "
    "This is a DO_RU LIB parameter.";

// The name goes in twice because the format has two %s fields, one for the 0 case and one for the
// 1 case.
std::string output_text(const char *name)
{
  return ug_sprintf(
      "If %s = 0 then do not create grid quality output file(s). ; If %s = 1 then create grid "
      "quality output file(s). ; An output file is created for each measure. Each file contains "
      "quality statistics and distribution data for plotting. ; This is a DO_RU LIB parameter.",
      name, name);
}

std::string option_text(const char *short_text)
{
  return std::string(short_text) + " ; This is a DO_RU LIB parameter.";
}

} // namespace

int do_ru_initialize_param(INT_ Program_Code, UG_Param_Struct *Param)
{
  // The sign is dropped, so -3 defines the same set as 3.
  const INT_ code = ug_abs(Program_Code);
  int status = 0;
  // Captures status by reference: once a definition has failed, the remaining calls do nothing and
  // the first error code survives.
  auto integer = [&](const char *name, const char *alt, const char *sd, const std::string &ld, INT_ level,
                     INT_ def, INT_ min, INT_ max) {
    if (!status)
      status = ug_set_int_param_struct(name, alt, sd, ld.c_str(), level, 0, def, min, max, Param);
  };
  // An option word carries its effect as "name=value" text, so the name in settings must match an
  // integer parameter defined for the same code. The help text is a temporary that lasts only
  // until this statement ends.
  auto option = [&](const char *name, const char *settings, const char *sd) {
    if (!status)
      status = ug_set_char_param_struct(name, "", sd, option_text(sd).c_str(), settings, 2, UG_PARAM_OPTION,
                                        Param);
  };
  if (code == 3) {
    // Default 1 selects angles alone, while the surface flag below defaults to 0, so surface
    // measures are off until asked for.
    integer("GQ_Vol_Measure_Flag", "-q", "Volume grid quality measure flag.",
            std::string("Volume grid quality measure flag.") + Volume_Measures, 2, 1, 0, 15);
    integer("GQ_Vol_Output_Flag", "", "Volume grid quality output flag.", output_text("GQ_Vol_Output_Flag"),
            2, 1, 0, 1);
    integer("GQ_Surf_Measure_Flag", "-qs", "Surface grid quality measure flag.",
            std::string("Surface grid quality measure flag.") + Surface_Measures, 2, 0, 0, 15);
    integer("GQ_Surf_Output_Flag", "", "Surface grid quality output flag.",
            output_text("GQ_Surf_Output_Flag"), 2, 1, 0, 1);
  }
  // Shared by both codes, hence outside their blocks; the default is 100 bins, limited to 10
  // through 1000.
  if (code == 2 || code == 3)
    integer("GQ_Max_Dist_Increments", "", "Maximum quality distribution increments.",
            "Maximum number of grid quality distribution increments. ; This is a DO_RU LIB parameter.", 5,
            100, 10, 1000);
  if (code == 2) {
    integer("GQ_2D_Measure_Flag", "q", "2D grid quality measure flag.",
            std::string("2D grid quality measure flag.") + Surface_Measures, 2, 1, 0, 15);
    integer("GQ_2D_Output_Flag", "", "2D grid quality output flag.", output_text("GQ_2D_Output_Flag"), 2, 1,
            0, 1);
  }
  // 15 = 1 + 2 + 4 + 8 turns on all four measures; 0 turns them all off.
  if (code == 3) {
    option("-qall", "GQ_Vol_Measure_Flag=15", "Generate volume grid quality data for all quality measures.");
    option("-qnone", "GQ_Vol_Measure_Flag=0", "Do not generate any volume grid quality data.");
    option("-qsall", "GQ_Surf_Measure_Flag=15",
           "Generate surface grid quality data for all quality measures.");
    option("-qsnone", "GQ_Surf_Measure_Flag=0", "Do not generate any surface grid quality data.");
  }
  // Code 2 words carry no leading dash, unlike those of code 3.
  if (code == 2) {
    option("qall", "GQ_2D_Measure_Flag=15", "Generate 2D grid quality data for all quality measures.");
    option("qnone", "GQ_2D_Measure_Flag=0", "Do not generate any 2D grid quality data.");
  }
  // Defaults are set only after every definition succeeded; any other code arrives here with
  // status 0 and nothing added.
  if (status)
    return status;
  ug_set_param_def(Param);
  return 0;
}
