// Parameter table, version, progress messages and the background spacing
// summary of the interior core.
#include "dftr3.h"
#include "fyx3_internal.h"
#include "ug_extra.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#ifndef FYX3_COMPILE_OS
// Fallback for builds that don't define the macro themselves. The text ends up in the banner,
// where fyx3_copy_field cuts it to 40 characters.
#define FYX3_COMPILE_OS "unknown"
#endif

namespace
{

// The statics of fyx3_message, for the life of the process: the step last
// reported (999 when none), whether the banner is out (re-armed by an error
// end), and the value pair last printed (a repeated pair prints once).
struct Fyx3_Message_State {
  // Apart from 999 this holds the step of the last call that reported one. Code 999 itself returns
  // before the step is stored, so the marker isn't mistaken for a reported step.
  INT_ previous = 999;
  bool banner = false;
  // 0, 0 also stands for "nothing printed yet". A step opened with the pair 0, 0 therefore counts
  // as a repeat and shows its heading without a value line.
  INT_ last1 = 0, last2 = 0;
};
Fyx3_Message_State fyx3_msg_state;

// The buffer must hold at least 41 characters: 40 of text and the terminator. Shorter text is
// padded with zeros by strncpy, longer text is cut.
void fyx3_copy_field(char *buffer, const char *text)
{
  std::strncpy(buffer, text, 40);
  // strncpy writes no terminator when the text has 40 characters or more, so it is set here in
  // every case.
  buffer[40] = '\0';
}

void fyx3_line(const char *text)
{
  ug_message(text);
}

// Returns null for a step without a heading. The caller must test for that before printing, and it
// handles step 0 itself.
const char *fyx3_heading(INT_ step)
{
  switch (step) {
  case 1:
    return "FYX3     : SET REFINEMENT LEVEL LENGTH SCALES";
  case 2:
    return "FYX3     : SET IC MESH ELEMENTS FOR BASE LEVEL";
  case 3:
    return "FYX3     : SET IC MESH ELEMENTS FOR REFINEMENT LEVELS";
  case 4:
    return "FYX3     : SET IC MESH DATA FOR REFINEMENT LEVELS";
  case 5:
    return "FYX3     : SET IC BOUNDARY OBJECT MAP FOR REFINEMENT LEVELS";
  case 6:
    return "FYX3     : SET IC BOUNDARY DATA";
  case 7:
    return "FYX3     : SET IC GROUPS FOR MOLV MESH GENERATION";
  default:
    return nullptr;
  }
}

} // namespace

// Rounds halves away from zero, the same way for both signs: 2.5 gives 3 and -2.5 gives
// -floor(3.0) = -3. A plain floor(v + 0.5) would turn -2.5 into -2. The level map depends on it: a
// cell size of 1 against a spacing of 0.35 has a base-2 logarithm of about 1.51, hence 2 levels.
// The value must fit INT_.
INT_ fyx3_round(double v)
{
  return static_cast<INT_>(v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}

// Each of the four buffers needs room for 41 characters, since the fields are filled through
// fyx3_copy_field.
void fyx3_version(char *compile_date, char *compile_os, char *version_date, char *version_number)
{
  // The temporary returned by ug_compile_date lives until the end of this statement, so its
  // characters are copied while still valid. __DATE__ is the day this source was compiled, not the
  // day the program was linked.
  fyx3_copy_field(compile_date, ug_compile_date(UG_Date_Form::compiler, __DATE__, nullptr).c_str());
  fyx3_copy_field(compile_os, FYX3_COMPILE_OS);
  fyx3_copy_field(version_date, "12/15/26");
  fyx3_copy_field(version_number, "2.15.30");
}

// The code selects what happens. -999 and -998 reset state and print nothing; 990 and 999 forget
// the last step and print at most the banner. Other codes name a step, with a line kind as last
// digit from 10 up. What i1, i2, i3 and r mean depends on the step, and r is used by step 1 alone.
void fyx3_message(INT_ code, INT_ i1, INT_ i2, INT_ i3, double r)
{
  Fyx3_Message_State &s = fyx3_msg_state;
  // One line of 80 characters plus terminator; snprintf cuts anything longer. The version lines
  // need at most 26 characters of label and 40 of field, so 66.
  char text[81];
  if (code == 990) {
    // Only the step is forgotten, so the next step prints its heading again. The banner flag and
    // the clock stay as they are.
    s.previous = 999;
  } else if (code == 999) {
    s.previous = 999;
    ug_cpu_time("reset", 0, nullptr);
  } else if (code == -999) {
    // Unlike -998 below, this also clears the banner flag, so the next run prints the banner
    // again. Both return before the banner code, which would otherwise print it during the reset.
    s.banner = false;
    s.previous = 999;
    s.last1 = s.last2 = 0;
    ug_cpu_time("reset", 0, nullptr);
    return;
  } else if (code == -998) {
    s.previous = 999;
    s.last1 = s.last2 = 0;
    ug_cpu_time("reset", 0, nullptr);
    return;
  }
  INT_ step = code, kind = 0;
  // Splits step and kind: 73 gives step 7, kind 3, while a plain 7 stays step 7, kind 0. 990 and
  // 999 are requests rather than steps and are kept whole.
  if (code != 990 && code != 999 && (code >= 10 || code <= -10)) {
    step = code / 10;
    kind = code % 10;
  }
  // The first call to get here prints the banner ahead of its own text, whatever its code.
  if (!s.banner) {
    s.banner = true;
    // Step 0 gets the banner without a leading blank line or timing. 990 gets the blank line only,
    // 999 also the timing before the banner, and a real step has timing on both sides of it.
    if (step != 0) {
      fyx3_line(" ");
      if (code != 990)
        ug_cpu_time("", 0, nullptr);
    }
    // 41 is the size fyx3_copy_field requires. Within this block cos is the text buffer and hides
    // the math function of that name.
    char cdate[41], cos[41], vdate[41], vnum[41];
    fyx3_version(cdate, cos, vdate, vnum);
    fyx3_line(" ");
    fyx3_line("FYX3     : ---------------------------------------");
    fyx3_line("FYX3     : FYX3 LIBRARY");
    fyx3_line("FYX3     : INTERIOR CORE MESH GENERATION");
    std::snprintf(text, sizeof(text), "FYX3     : Version Number %s", vnum);
    fyx3_line(text);
    std::snprintf(text, sizeof(text), "FYX3     : Version Date   %s", vdate);
    fyx3_line(text);
    std::snprintf(text, sizeof(text), "FYX3     : Compile OS     %s", cos);
    fyx3_line(text);
    std::snprintf(text, sizeof(text), "FYX3     : Compile Date   %s", cdate);
    fyx3_line(text);
    fyx3_line("FYX3     : ---------------------------------------");
    fyx3_line(" ");
    if (step != 0 && code != 990 && code != 999)
      ug_cpu_time("", 0, nullptr);
  }
  // Stopping here leaves the last step at 999, so the next call counts as the first after a reset.
  if (code == 990 || code == 999)
    return;
  // Step 0 with no step reported before it is a plain summary of counts. It returns without
  // storing the step, so a further summary prints too. After a real step, code 0 means the end of
  // the run and goes on to the DONE line instead.
  if (step == 0 && s.previous == 999) {
    std::snprintf(text, sizeof(text), "FYX3     : Nodes,Hexs,Levels =%10i%10i%10i", static_cast<int>(i1),
                  static_cast<int>(i2), static_cast<int>(i3));
    fyx3_line(text);
    return;
  }
  bool opened = false;
  // A heading goes out whenever the step differs from the last one, so the sequence 2, 3, 2 prints
  // three headings, while repeated calls for one step share a single heading.
  if (step != s.previous) {
    if (step == 900) {
      fyx3_line(" ");
      ug_cpu_message("FYX3     :");
    } else {
      ug_cpu_time("", 0, nullptr);
      fyx3_line(" ");
      // A step without a heading gets just the timing and the blank line.
      if (const char *h = fyx3_heading(step)) {
        fyx3_line(h);
        fyx3_line(" ");
      } else if (step == 0) {
        fyx3_line("FYX3     : DONE");
      }
    }
    // Forgets the values of the step before. Otherwise opening a step with 0, 0 after a last pair
    // of 500, 1 would look like a change and print a line of zeros.
    s.last1 = s.last2 = 0;
    opened = true;
    // Storing step 0 keeps a second code 0 silent: it then equals the last step and has no value
    // line.
    if (step == 0 || step == 900) {
      s.previous = step;
      return;
    }
  }
  if (step >= 1 && step <= 7) {
    // Only i1 and i2 are compared. Within one of steps 1 to 4, a call that changes just i3 or r
    // prints nothing. fyx3_set_ref_flag uses the zero pair to get the heading of step 3 alone.
    const bool same = i1 == s.last1 && i2 == s.last2;
    if (!same || (opened && (i1 != 0 || i2 != 0))) {
      // An empty text means that no format applied, which happens for step 7 with a kind outside 1
      // to 4, such as the plain code 7.
      text[0] = '\0';
      switch (step) {
      case 1:
        std::snprintf(text, sizeof(text), "FYX3     : Size, Ratio, Level=%10.3g%10i%10i", r,
                      static_cast<int>(i1), static_cast<int>(i2));
        break;
      case 2:
      case 3:
        std::snprintf(text, sizeof(text), "FYX3     : CoreElements,Level=%10i%10i", static_cast<int>(i1),
                      static_cast<int>(i2));
        break;
      case 4:
        std::snprintf(text, sizeof(text), "FYX3     : Nodes,Hexs,Level  =%10i%10i%10i", static_cast<int>(i1),
                      static_cast<int>(i2), static_cast<int>(i3));
        break;
      case 5:
        std::snprintf(text, sizeof(text), "FYX3     : IC Quad,Node,Level=%10i%10i%10i", static_cast<int>(i1),
                      static_cast<int>(i2), static_cast<int>(i3));
        break;
      case 6:
        std::snprintf(text, sizeof(text), "FYX3     : BndObjMap @ Level =%10i", static_cast<int>(i1));
        break;
      default:
        // Kind 3 uses the sign of i2 to choose its label: 12 prints as an object, while -12 prints
        // as an FYX object ID with the sign dropped. Zero falls under the ID label.
        if (kind == 1)
          std::snprintf(text, sizeof(text), "FYX3     : Bnd Tria,Quad,Node=%10i%10i%10i",
                        static_cast<int>(i1), static_cast<int>(i2), static_cast<int>(i3));
        else if (kind == 2)
          std::snprintf(text, sizeof(text), "FYX3     : IC Tria,Quad,Node =%10i%10i%10i",
                        static_cast<int>(i1), static_cast<int>(i2), static_cast<int>(i3));
        else if (kind == 4)
          std::snprintf(text, sizeof(text), "FYX3     : IC Split Faces    =%10i", static_cast<int>(i1));
        else if (kind == 3 && i2 >= 1)
          std::snprintf(text, sizeof(text), "FYX3     : Group, Object     =%10i%10i", static_cast<int>(i1),
                        static_cast<int>(i2));
        else if (kind == 3)
          std::snprintf(text, sizeof(text), "FYX3     : Group, FYX Obj ID =%10i%10i", static_cast<int>(i1),
                        static_cast<int>(i2 < 0 ? -i2 : i2));
        break;
      }
      if (text[0] != '\0')
        fyx3_line(text);
    }
    // Steps 1 to 4 suppress a repeated pair. Later steps clear it, so equal values print each time
    // unless both are zero: kinds 1 and 2 of step 7 may carry the same first two counts yet are
    // different lines.
    if (step <= 4) {
      s.last1 = i1;
      s.last2 = i2;
    } else {
      s.last1 = s.last2 = 0;
    }
  }
  s.previous = step;
}

// Reduces the background spacing, one value per node numbered from 1 to nnode, to three numbers.
// Note the output order: average, largest, smallest. On any nonzero status, that status is
// returned and the three outputs are left untouched.
int fyx3_avg_dfbg(double *avg, double *dmax, double *dmin)
{
  INT_ nelem = 0, nnode = 0;
  double *df = nullptr;
  const int status = dftr3_bg_eval_get_data(0, 0, 1, 0, 0, 0, 0, 0, &nelem, &nnode, nullptr, nullptr, &df,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0)
    return status;
  *avg = ug_avg_double(1, nnode, df);
  *dmax = ug_max_double(1, nnode, df);
  *dmin = ug_min_double(1, nnode, df);
  return 0;
}

// Registers the parameters in a chain: each call runs only if the one before returned 0, so the
// first failure skips the rest and its status is returned. Entries added before a failure are not
// taken back here. A new parameter must keep the status test, or it would overwrite an earlier
// error.
int fyx3_initialize_param(UG_Param_Struct *param)
{
  // The two options act through assignment strings, so m_fyx and nref_max in them must match the
  // names registered further down.
  INT_ status = ug_set_char_param_struct(
      "-fyx", "", "Generate an interior core mesh with varying element size.",
      "With this option an interior core mesh is generated with varying element size.    ", "m_fyx=1", 1,
      UG_PARAM_OPTION, param);
  if (status == 0)
    status = ug_set_char_param_struct(
        "-fyx1", "", "Generate an interior core mesh with uniform element size.",
        "With this option an interior core mesh is generated with uniform element size.    ",
        "m_fyx=1 nref_max=1", 1, UG_PARAM_OPTION, param);
  if (status == 0)
    status =
        ug_set_int_param_struct("m_fyx", "", "Interior core (FYX) mesh flag.",
                                "If m_fyx = 0 then do not generate an interior core mesh. ; If m_fyx = 1 "
                                "then generate an interior core mesh.    ",
                                1, 0, 0, 0, 2, param);
  if (status == 0)
    status = ug_set_int_param_struct(
        "mw_fyx", "", "FYX output debug mesh file flag.",
        "If mw_fyx = 0 then do not output FYX intermediate mesh files. ; If mw_fyx = 1 then output FYX "
        "intermediate debug mesh files. ; If mw_fyx = 2 then output FYX intermediate debug mesh files as "
        "with "
        "mw_fyx=1 and also during quad flag generation at each refinement level. ; Only applicable if the "
        "FYX "
        "flag is on (m_fyx=1).    ",
        4, 0, 0, 0, 2, param);
  if (status == 0)
    status = ug_set_int_param_struct(
        "mw_fyx_surf", "", "FYX boundary surface file flag.",
        "If mw_fyx_surf = 0 then do not output FYX boundary surface mesh files. If mw_fyx_surf = 1 then "
        "output "
        "FYX boundary surface mesh files. These files contain the FYX surface mesh data that defines the gap "
        "regions. Note that these files are also written out whenever the debug mesh file flag is on "
        "(mw_fyx>=1). ; Only applicable if the FYX flag is on (m_fyx=1).    ",
        4, 0, 0, 0, 2, param);
  if (status == 0)
    status = ug_set_int_param_struct(
        "nref_max", "", "FYX maximum number of refinement levels.",
        "If nref_max = 0 then determine the appropriate number of levels from the background mesh. ; If "
        "nref_max = 1 then use one level and set the length scale equal to an average value from the "
        "background mesh. ; If nref_max > 1 then determine the appropriate number of levels from the "
        "background mesh and then limit that value to be no more than nref_max. ; Only applicable if the FYX "
        "flag is on (m_fyx=1).    ",
        4, 0, 0, 0, 1000000, param);
  if (status == 0)
    status = ug_set_int_param_struct(
        "Split_File_Format", "-split", "Split data file format flag.",
        "Specifies the file format for the output split data file. ; If Split_File_Format = 0 then write a "
        "formatted ASCII split data file. ; If Split_File_Format = 1 then write a binary split data file. ; "
        "See the DU_DE description on file formats for more information. ; Only applicable if the FYX flag "
        "is "
        "on (m_fyx=1). ; This is a program parameter.    ",
        3, 0, 1, 0, 1, param);
  if (status == 0)
    status = ug_set_double_param_struct(
        "bdfmchk_ic_srch", "", "FYX search oct-tree bin checking size factor.",
        "Factor used during generation of the search oct-tree used for searching with FYX mesh generation. "
        "The "
        "size of the smallest oct-tree bin is set to the local length scale multiplied by bdfmchk_ic_srch. ; "
        "Only applicable if the FYX flag is on (m_fyx=1).    ",
        5, 0, 10, 1, 100000, param);
  // Since the smaller of cdf and cdf_gap_ic applies, this can only lower the multiplier: with cdf
  // at 1.1 a value of 0.9 gives 0.9, and a value of 1.2 leaves 1.1.
  if (status == 0)
    status = ug_set_double_param_struct("cdf_gap_ic", "", "FYX gap length scale multiplier.",
                                        "The distribution function multiplier (controls length scale) for "
                                        "fully unstructured mesh elements in "
                                        "the gap between interior core boundary nodes and existing boundary "
                                        "nodes is set equal to the minimum "
                                        "of cdf and cdf_gap_ic. This value replaces the value of cdf. ; Only "
                                        "applicable if the FYX flag is on "
                                        "(m_fyx=1).    ",
                                        4, 0, 0.9, 0.5, 3, param);
  // By the documented formulas a factor below one narrows the size range from both ends: 0.9 turns
  // a largest size of 2 into 1.8 and a smallest size of 0.9 into 1.
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdf_ic_max", "", "FYX max/min length scale factor.",
        "The size of the interior core mesh elements vary between the length scales specified by df_ic_max "
        "and "
        "df_ic_min unless they are equal to zero. If they are equal to zero then the length scale is "
        "determined from the background mesh. If they are determined from the background mesh then they are "
        "modified by the factor cdf_ic_max ;    df_ic_max = cdf_ic_max * df_ic_max ; and ;    df_ic_min = "
        "df_ic_min / cdf_ic_max ; Only applicable if the FYX flag is on (m_fyx=1).    ",
        4, 0, 0.9, 0.5, 1, param);
  // As documented, with a factor of 0.7 and local length scales of 1 and 2 on the two sides, nodes
  // closer than 1.4 count as too close.
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdfn_gap_ic", "", "FYX gap minimum closest node distance factor.",
        "Interior core boundary nodes are considered too close to existing boundaries if the distance "
        "between "
        "the boundaries is less than their maximum local length scale multiplied by cdfn_gap_ic. ; Only "
        "applicable if the FYX flag is on (m_fyx=1).    ",
        4, 0, 0.7, 0, 10, param);
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdfr_gap_ic", "", "FYX maximum geometric growth rate.",
        "The growth rate (cdfr_gap_ic) in the gap between interior core boundary nodes and nearby existing "
        "boundary nodes of differing length scales is accounted for when determining if they are too close. "
        "If cdfr_gap_ic is less than or equal to one then only the distance is checked (see cdfn_gap_ic). ; "
        "Only applicable if the FYX flag is on (m_fyx=1).    ",
        4, 0, 1, 0, 10, param);
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdfqp_ic", "", "FYX prism element height multiplier.",
        "This parameter is used to replace the cdfqp when prisms are used to transition from hexes in the "
        "interior core to tets in the exterior region. Prism elements may be generated from quad-faces on "
        "the "
        "interior core boundaries. The equilateral height of generated prism elements is multiplied by "
        "cdfqp_ic. ; Only applicable if the FYX flag is on (m_fyx=1) and the quad-pyramid transition flag is "
        "on (mquadp>0).    ",
        4, 0, 1, 1e-6, 1e6, param);
  if (status == 0)
    status = ug_set_double_param_struct(
        "cdfnqp_ic", "", "FYX nearby prism tip node factor.",
        "This parameter is used to replace the cdfnqp when prisms are used to transition from hexes in the "
        "interior core to tets in the exterior region. Prism elements may be generated from quad-faces on "
        "the "
        "surface. The distance between the prism tip node and adjacent nodes is limited to be less than the "
        "local length scale multiplied by cdfnqp. ; Only applicable if the FYX flag is on (m_fyx=1) and the "
        "quad-pyramid transition flag is on (mquadp>0).    ",
        5, 0, 0.5, 1e-6, 0.9, param);
  // One text serves both limits because it describes them as a pair; an edit here changes the help
  // of both.
  const char *df_text =
      "The size of the interior core mesh elements vary between the length scales specified by "
      "df_ic_max and df_ic_min unless they are equal to zero. If they are equal to zero then "
      "the length scale is determined from the background mesh. ; Only applicable if the FYX "
      "flag is on (m_fyx=1).    ";
  if (status == 0)
    status = ug_set_double_param_struct("df_ic_max", "", "FYX maximum length scale.", df_text, 4, 0, 0, 0, 0,
                                        param);
  if (status == 0)
    status = ug_set_double_param_struct("df_ic_min", "", "FYX minimum length scale.", df_text, 4, 0, 0, 0, 0,
                                        param);
  // The tolerance is relative: 1e-6 at a local length scale of 0.5 matches nodes within 5e-7.
  if (status == 0)
    status = ug_set_double_param_struct(
        "gtol_ic", "", "FYX glue tolerance.",
        "The interior core mesh and outer mesh are glued together at their common boundaries. This tolerance "
        "is used as the relative tolerance when determining those nodes on the boundaries that match. The "
        "absolute tolerance is set to the local length scale multiplied by gtol_ic. ; Only applicable if the "
        "FYX flag is on (m_fyx=1).    ",
        5, 0, 1e-6, 0, 1, param);
  if (status != 0)
    return static_cast<int>(status);
  // Runs only once every parameter has been registered, so it works on the complete table.
  ug_set_param_def(param);
  return 0;
}
