// The shared parameter tables: the core program entries every program of the
// family defines first, and the options the planar, surface and volume
// meshers share. Which rows exist, and some defaults, limits and levels,
// depend on the program code.
#include "ug_param.h"

#include <initializer_list>
#include <new>

namespace
{

// Starts with the " ; " that separates the statements of a long description, so text passed to
// program() must not end in a separator of its own. The leading space matters too, since the
// pieces are joined without adding one.
constexpr const char *kProgram = " ; This is a program parameter.";

// Linear search through a short literal list; an empty list gives false. Negative codes are
// ordinary values here, so 3 and -3 are different programs and a row meant for both must name
// both.
bool in(INT_ code, std::initializer_list<INT_> codes)
{
  for (INT_ c : codes) {
    if (c == code)
      return true;
  }
  return false;
}

// Codes that the tables name; every other code gets the rows marked for all
// codes (or all but some) and those that name "other".
bool other(INT_ code)
{
  // True for a code outside the seven listed, such as 7. It must list exactly the codes that the
  // tables treat by name: when a new code gets rows of its own, add it here as well, or hide_o in
  // ug_initialize_molv_param keeps hiding rows for it.
  return !in(code, {2, 3, -3, 4, 5, 43, 44});
}

// Defines rows in order and keeps the first failure; later rows are then
// skipped so that the status is returned as it arose. A hidden row is
// defined with level 0 and no descriptions.
class Definer
{
public:
  // Borrows the registry and does not free it. After a failure the rows already defined stay in
  // it, and releasing them is left to the caller, as ug_set_prog_param does with ug_free_param.
  explicit Definer(UG_Param_Struct *param) : p_(param) {}
  // Zero means that every requested row was defined so far. The row methods return nothing, so a
  // table has to ask for this once at its end, before it reports success.
  INT_ status() const { return status_; }

  // The settings string holds space-separated name=value assignments that the option stands for,
  // such as "mmet=1 mpp=2". The names in it must match those of the rows that define them, so a
  // rename has to be made in both places. The kind defaults to a plain option; text() and -grow
  // pass another one.
  void option(bool on, const char *name, const char *alt, INT_ level, const char *settings, const char *sd,
              const char *ld, INT_ kind = UG_PARAM_OPTION)
  {
    // Testing status_ before the call is what keeps the first error: without it a later row that
    // succeeds would overwrite a failure with 0, and the table would be taken as complete.
    if (on && status_ == 0)
      status_ = ug_set_char_param_struct(name, alt, sd, ld, settings, level, kind, p_);
  }
  // A text row shares the character-valued definition with options: its default travels in the
  // argument that carries the settings of an option, and the kind tells the two apart. The on and
  // status tests are made in option(), so they are not repeated here.
  void text(bool on, const char *name, const char *alt, INT_ level, const char *def, const char *sd,
            const char *ld)
  {
    option(on, name, alt, level, def, sd, ld, UG_PARAM_TEXT);
  }
  // A hidden row differs from a visible one just in its level and descriptions. Its name,
  // alternate name, default and limits are passed on unchanged, so a module that looks the value
  // up by name still finds it, which it would not if the row were left out with on=false.
  void integer(bool on, bool hidden, const char *name, const char *alt, INT_ level, INT_ def, INT_ min,
               INT_ max, const char *sd, const char *ld)
  {
    // Example: mbackgen for code 4 has hidden=true, so it is defined with empty descriptions and
    // level 0 instead of 5, but still with default 0 and limits 0 to 5. The 0 after the level
    // marks a single value; int_list passes 1 there.
    if (on && status_ == 0)
      status_ = ug_set_int_param_struct(name, alt, hidden ? "" : sd, hidden ? "" : ld, hidden ? 0 : level, 0,
                                        def, min, max, p_);
  }
  // Works as integer() does, with the same rules for on, hidden and the first failure. The default
  // has to lie within min and max; several rows choose it by program code, so check each branch
  // when a limit changes.
  void real(bool on, bool hidden, const char *name, const char *alt, INT_ level, double def, double min,
            double max, const char *sd, const char *ld)
  {
    if (on && status_ == 0)
      status_ = ug_set_double_param_struct(name, alt, hidden ? "" : sd, hidden ? "" : ld, hidden ? 0 : level,
                                           0, def, min, max, p_);
  }
  // List rows have no hidden form and are given no default or limits: the three zeros are
  // placeholders, not a range of 0 to 0. Rules on the entries, such as an even count, are stated
  // just in the description, so nothing here enforces them.
  void int_list(bool on, const char *name, const char *alt, INT_ level, const char *sd, const char *ld)
  {
    if (on && status_ == 0)
      status_ = ug_set_int_param_struct(name, alt, sd, ld, level, 1, 0, 0, 0, p_);
  }

private:
  // Must outlive the Definer, which is a local of the table function that was handed the same
  // pointer.
  UG_Param_Struct *p_;
  INT_ status_ = 0;
};

// Returns a temporary string. The c_str() taken from it at the call sites stays valid until the
// end of the full expression, thus for the whole row call; keeping the pointer in a variable first
// would leave it dangling. Since arguments are evaluated before the call, the string is also built
// for rows whose condition is false.
std::string program(const char *text)
{
  return std::string(text) + kProgram;
}

} // namespace

namespace
{

// Defines the core rows for one code in a fixed order. Its string building may throw
// std::bad_alloc, which is why it is called from inside the try block of ug_initialize_param and
// not directly.
INT_ core_table(INT_ c, UG_Param_Struct *param)
{
  Definer d(param);
  // Code 43 gets no help, message or log rows. What remains for it are the background grid rows,
  // the input file, the temporary directory and the output grid name, so code that serves 43
  // cannot count on Message_Flag being defined.
  const bool not43 = c != 43;
  // The codes that read background grid files. The same condition guards -no_back, BG_Flag and the
  // file name rows, so that the option and the names appear together with the flag they belong to.
  const bool bg = in(c, {2, 3, -3, 43});

  // The options below set this flag: -h gives 1, -help 2, -h_all 3 and -help_all 4. The value -1
  // has no option of its own and is reached by setting Help_Flag by name. The upper limit 4 must
  // rise if another mode is added.
  d.integer(
      not43, false, "Help_Flag", "", -1, 0, -1, 4, "List documentation of input parameters.",
      program("Help flag ; If Help_Flag=-1 then list a short overview of the input documentation ; If "
              "Help_Flag=0 then do not list documentation ; If Help_Flag=1 then list a summary of input "
              "parameters ; If Help_Flag=2 then list documentation of input parameters ; If Help_Flag=3 "
              "then list a summary of all input parameters, including those that should not be changed ; "
              "If Help_Flag=4 then list documentation of all input parameters")
          .c_str());
  d.integer(
      not43, false, "Help_DU_DE_Flag", "", -1, 0, 0, 2, "List documentation of file I/O parameters.",
      program("File I/O help flag ; If Help_DU_DE_Flag=0 then do not list documentation ; If "
              "Help_DU_DE_Flag=1 then list a summary of the file I/O parameters ; If Help_DU_DE_Flag=2 then "
              "list documentation of the file I/O parameters")
          .c_str());
  // The settings are empty because these three options assign no parameter; each is recognised by
  // its own name. The long description is written out in full, since program() would put a
  // separator in front with nothing before it.
  d.option(not43, "-build", "", -1, "", "List program version build number.", "This is a program parameter.");
  d.option(not43, "-ver", "", -1, "", "List program version number.", "This is a program parameter.");
  d.option(not43, "-version", "", -1, "", "List program version information.",
           "This is a program parameter.");
  d.option(not43, "-h", "", -1, "Help_Flag=1", "List summary of input parameters.",
           program("List a summary of input parameters").c_str());
  d.option(
      not43, "-h_all", "", -1, "Help_Flag=3", "List summary of all input parameters.",
      program("List a summary of all input parameters, including those that should not be changed").c_str());
  d.option(not43, "-help", "", -1, "Help_Flag=2", "List documentation of input parameters.",
           program("List documentation of input parameters").c_str());
  d.option(not43, "-help_all", "", -1, "Help_Flag=4", "List documentation of all input parameters.",
           program("List documentation of all input parameters, including those that should not be changed")
               .c_str());
  d.option(not43, "-h_io", "", -1, "Help_DU_DE_Flag=1", "List summary of file I/O parameters.",
           program("List a summary of file I/O parameters").c_str());
  d.option(not43, "-help_io", "", -1, "Help_DU_DE_Flag=2", "List documentation of file I/O parameters.",
           program("List documentation of file I/O parameters").c_str());
  // Names a flag whose row comes further down the table. The option carries just a string, so the
  // name there and the name in the hidden File_Status_Monitor_Flag row have to be kept equal by
  // hand.
  d.option(
      not43, "-File_Status_Monitor", "", -1, "File_Status_Monitor_Flag=1", "Turn on file status monitor.",
      program("Turn on file status monitor ; With the monitor on, a message line is written each time a file "
              "is opened or modified")
          .c_str());
  d.option(
      not43, "-Memory_Monitor", "", -1, "Memory_Monitor_Flag=1", "Turn on memory monitor.",
      program("Turn on memory monitor in summary mode ; At completion a summary is written with the maximum "
              "memory allocated and the final memory, which should be 0")
          .c_str());
  d.option(not43, "-Memory_Monitor2", "", -1, "Memory_Monitor_Flag=2", "Turn on memory monitor.",
           program("Turn on memory monitor in full mode ; A line is written each time memory is allocated, "
                   "re-allocated or freed")
               .c_str());
  // Sets Program_Flag, whose row exists for codes 2, 3 and 5. The conditions of -convert, -qstat
  // and -qchk all lie within that set; when one of them is widened, the Program_Flag row must be
  // widened with it.
  d.option(in(c, {2, 3}), "-convert", "", 2, "Program_Flag=0",
           "Read input grid file and write output grid file.",
           program("Read input grid file and write output grid file").c_str());
  // This row and the next share the name -qstat. Their conditions, c == 2 and c == 3, exclude each
  // other, so one registry holds at most one of them. Setting the output name to _null_ stops the
  // run from writing a grid.
  d.option(
      c == 2, "-qstat", "", 2, "Program_Flag=0 Output_Grid_File_Name=_null_",
      "Read input grid file and generate quality statistics.",
      program("Read input grid file and generate quality statistics ; Only valid with an existing volume "
              "mesh ; Only quality statistics are generated")
          .c_str());
  // The version for code 3 also clears mqchk, because code 3 has -qchk as well, which sets
  // mqchk=2. Both options write the same parameter, so statistics and quality measures cannot be
  // in force together.
  d.option(
      c == 3, "-qstat", "", 2, "Program_Flag=0 mqchk=0 Output_Grid_File_Name=_null_",
      "Read input grid file and generate quality statistics.",
      program("Read input grid file and generate quality statistics ; Only valid with an existing volume "
              "mesh ; Only quality statistics are generated ; Turned off when quality measures are "
              "requested with -qchk")
          .c_str());
  d.option(
      in(c, {3, 5}), "-qchk", "", 2, "Program_Flag=0 mqchk=2 Output_Grid_File_Name=_null_",
      "Read input grid file and generate element quality measure information.",
      program("Read input grid file and generate element quality measure information ; Only valid with an "
              "existing volume mesh ; The information includes element to neighbour element volume ratios "
              "; Turned off when statistics are requested with -qstat")
          .c_str());
  d.option(bg, "-no_back", "", 2, "BG_Flag=0", "Do not read background grid and length-scale function files.",
           program("Do not read background grid and length-scale function files ; Such files, named "
                   "case_name.back. followed by format and type, are otherwise read and used for the sizing")
               .c_str());
  // Defaults to 1, so background files are used when found without any option; -no_back is the
  // short way to 0. Its condition has to equal that of -no_back, or the option would assign a
  // parameter that is not defined.
  d.integer(
      bg, false, "BG_Flag", "", 4, 1, 0, 1, "Background grid and length-scale function file flag.",
      program("Background grid and length-scale function file flag ; If BG_Flag=0 then do not read the "
              "background grid and length-scale function files ; If BG_Flag=1 then read them when found")
          .c_str());
  d.option(c == 3, "-no_psdata", "", 2, "PSDATA_File_Flag=0", "Do not read PSDATA file.",
           program("Do not read PSDATA file, not even when it exists").c_str());
  d.integer(
      c == 3, false, "PSDATA_File_Flag", "", 2, 1, 0, 1, "Control reading of PSDATA file.",
      program("PSDATA file flag ; If PSDATA_File_Flag=0 then do not read a PSDATA file even if it exists ; "
              "If PSDATA_File_Flag=1 then read it if it exists")
          .c_str());
  // The default 1 is the normal run. The value 0 is set by -convert, -qstat and -qchk, which
  // differ in what else they assign: -convert leaves the output name alone, the other two replace
  // it by _null_.
  d.integer(
      in(c, {2, 3, 5}), false, "Program_Flag", "", 5, 1, 0, 1, "Program flag.",
      program("Program flag ; If Program_Flag=0 then run in post-processing mode ; If Program_Flag=1 then "
              "run in normal mode")
          .c_str());
  // Hidden because users reach it through -File_Status_Monitor. The row is still needed, as that
  // option does nothing but assign 1 to this name.
  d.integer(not43, true, "File_Status_Monitor_Flag", "", 0, 0, 0, 1, "", "");
  // The upper limit is 2, not 1, because -Memory_Monitor2 assigns 2 for the full mode while
  // -Memory_Monitor assigns 1 for the summary.
  d.integer(not43, true, "Memory_Monitor_Flag", "", 0, 0, 0, 2, "", "");
  // These are the defaults for codes other than 4 and 44; for those two, ug_initialize_molv_param
  // changes the value and default to -1 afterwards. The lower limit -1 has to stay for that.
  d.integer(
      not43, false, "Message_Flag", "mmsg", 4, 1, -1, 2, "Message flag.",
      program("Message flag ; If Message_Flag=-1 then write minimal one-line messages ; If Message_Flag=0 "
              "then write no messages ; If Message_Flag=1 then write normal messages ; If Message_Flag=2 "
              "then write all debug messages")
          .c_str());
  // The magnitude chooses the destination and the sign chooses between a new file and appending.
  // Thus -out gives 1, -outf 2, -out_a -1 and -outf_a -2; for example -2 means log file only,
  // appended to what is there. Zero has no sign, hence the single value for no log file.
  d.integer(
      not43, false, "Output_File_Flag", "", -1, 0, -2, 2, "Output file flag.",
      program("Output file flag ; If Output_File_Flag=0 then write to standard output and standard error "
              "only ; If Output_File_Flag=1 then write informational output also to the log file ; If "
              "Output_File_Flag=2 then write it to the log file only ; If Output_File_Flag=-1 or -2 then "
              "the same as 1 or 2, appending to the log file ; Error messages always go to the log file, if "
              "any, and to standard error")
          .c_str());
  // Left out for 44 as well as 43, unlike its neighbours, which 44 does get.
  d.text(
      c != 43 && c != 44, "Arg_File_Name", "-arg", -1, "", "Input argument file name.",
      program("Input argument file name ; Full name of a file of command-line arguments, one per line ; A # "
              "anywhere in a line makes it a comment")
          .c_str());
  d.text(not43, "-v", "", -1, "", "Use executable in specified directory.",
         program("Use executable in specified directory ; A directory in which to look for an executable of "
                 "another version")
             .c_str());
  d.option(
      not43, "-out", "-log", -1, "Output_File_Flag=1", "Generate an output file.",
      program("Generate an output file ; All output goes to case_name.program_name.log ; Standard output "
              "goes to the file and to standard output ; Standard error goes to the file and to standard "
              "error")
          .c_str());
  d.option(not43, "-outf", "-logf", -1, "Output_File_Flag=2", "Send output to a file only.",
           program("Send output to a file only ; Standard output goes to the file only").c_str());
  d.option(not43, "-out_a", "-log_a", -1, "Output_File_Flag=-1", "Append an output file.",
           program("Append an output file ; As -out, appending ; The file is created when missing").c_str());
  d.option(not43, "-outf_a", "-logf_a", -1, "Output_File_Flag=-2", "Append output to a file only.",
           program("Append output to a file only ; As -outf, appending").c_str());
  // Defined for every code. The default is the word _null_ and not an empty string: the tables use
  // _null_ to say explicitly that there is no such file or directory, as -qstat does for the
  // output grid.
  d.text(true, "TMP_File_Dir", "-tmp", -1, "_null_", "Temporary file directory.",
         program(
             "Temporary file directory ; All temporary files are created in this directory, which is removed "
             "at completion ; If TMP_File_Dir=_null_ then none is used")
             .c_str());
  d.text(
      bg, "BG_Case_Name", "-ib -iback -bcase", 1, "",
      "Case name for background grid and function file names.",
      program("Case name for background grid and function file names ; When not given, the case name of the "
              "input grid file is used")
          .c_str());
  // This row and Input_File_Name below share the alternate names -i, -igrid and -case, so their
  // code lists must not overlap. Between them they cover the seven named codes, each once; a code
  // outside those gets neither row.
  d.text(in(c, {2, 3, 5}), "Input_Grid_File_Name", "-i -igrid -case", -1, "",
         "Case name or input grid file name.",
         program("Case name or input grid file name ; Case name or full file name of the input grid file")
             .c_str());
  d.text(
      in(c, {4, -3, 43, 44}), "Input_File_Name", "-i -cad -igrid -case", -1, "",
      "Input CAD file case name or file name or input CAD file name.",
      program("Input CAD file case name or file name or input grid file name ; Case name or full name of the "
              "input CAD file or input grid file ; With a case name only, a CAD file is sought first, then a "
              "grid file")
          .c_str());
  // Codes 4, 5, -3 and 43 default to .meshb, code 44 to no output grid, and the rest, among them
  // 2, 3 and unnamed codes, to .b8.ugrid. A value beginning like these is a suffix; a full file
  // name may be given instead.
  const char *output_default = in(c, {4, 5, -3, 43}) ? ".meshb" : c == 44 ? "_null_" : ".b8.ugrid";
  d.text(true, "Output_Grid_File_Name", "-o -ogrid", -1, output_default, "Output grid file name or suffix.",
         program(
             "Output grid file name or suffix ; Full file name or file name suffix of the output grid file ; "
             "If Output_Grid_File_Name=_null_ then none is written")
             .c_str());
  // Text rows have no hidden argument, so these four are hidden by hand with level 0 and empty
  // descriptions, the same form that integer() and real() produce. They hold names for use inside
  // the program and start empty.
  d.text(bg, "Input_Case_Name", "", 0, "", "", "");
  d.text(bg, "BG_Grid_File_Name", "", 0, "", "", "");
  d.text(bg, "BG_Func_File_Name", "", 0, "", "", "");
  d.text(bg, "Source_Data_File_Name", "", 0, "", "", "");

  // Leaves before ug_set_param_def so that this call is made on a complete table only. The status
  // is the one of the first row that failed, because the rows after it were skipped.
  if (d.status())
    return d.status();
  ug_set_param_def(param);
  return 0;
}

} // namespace

// The long descriptions are formed as the rows are defined; a failure to
// form one is reported like a failure to copy it.
INT_ ug_initialize_param(INT_ program_code, UG_Param_Struct *param)
{
  // Callers work with status values, not exceptions. If the exception left this function,
  // ug_set_prog_param would be left before its ug_free_param call, and the registry it had just
  // allocated would leak.
  try {
    return core_table(program_code, param);
  } catch (const std::bad_alloc &) {
    return ug_error(100418, "unable to allocate required memory");
  }
}

// Has the form that ug_set_prog_param calls for its first kind of registered function: the program
// code, then the registry. It must run after ug_initialize_param, since the last step changes
// Message_Flag, a core row. Its descriptions are plain literals, so no string is allocated here
// and no try block is needed.
INT_ ug_initialize_molv_param(INT_ c, UG_Param_Struct *param)
{
  Definer d(param);
  // Marks rows that belong to every code, so that each row states its condition in the same place.
  const bool all = true;
  // Not the same as mesh6: not5 also admits codes that the tables do not name. For code 7, not5 is
  // true and mesh6 false, so such a code gets mpp and cdf but not mmet or cdfs. Choose between
  // them with that in mind when adding a row.
  const bool not5 = c != 5;
  const bool not2 = c != 2;
  const bool c23 = in(c, {2, 3});
  const bool mesh6 = in(c, {2, 3, 4, -3, 43, 44}); // every mesher code
  const bool surf = in(c, {4, 44});                // surface mesher variants
  // Together with vol it splits the seven named codes into two groups without overlap. An unnamed
  // code is in neither, so a default written as planar_surf ? a : b gives it b, the value of the
  // volume meshers.
  const bool planar_surf = in(c, {2, 4, 44});      // planar and surface meshers
  const bool vol = in(c, {3, -3, 43, 5});          // volume mesher variants
  // Used on rows that exist for every code but 5. They are thus visible for 2, 3, -3 and 43, and
  // hidden for 4, 44 and unnamed codes.
  const bool hide_o = surf || other(c);

  // The -backgen options are shorthand for values of mbackgen: 1, 3 and 2 in the order they stand
  // here. The values 4 and 5 have no option and are set by name.
  d.option(
      c23, "-backgen", "", 2, "mbackgen=1", "Generate background grid and length-scale function files.",
      "Generate background grid and length-scale function files ; Only an initial triangulation of the "
      "boundary points and sources is made, then the background grid and length-scale function files are "
      "written and the run stops.");
  d.option(
      c23, "-backgen3", "", -1, "mbackgen=3", "Generate background grid and length-scale function data.",
      "Generate background grid and length-scale function data ; As -backgen, but the data are returned to "
      "the calling program ; For internal use.");
  d.option(in(c, {2, 3, -3, 43}), "-backgen2", "", 2, "mbackgen=2",
           "Generate a background grid and length-scale function internally.",
           "Generate a background grid and length-scale function internally ; An internal background grid is "
           "built and then used for the final grid.");
  // Sets two parameters at once: metric space and the point placement. -met3 differs from it just
  // in mpp, so giving one after the other changes the placement and leaves mmet at 1.
  d.option(not5, "-met2", "", 2, "mmet=1 mpp=2", "Use metric space with advancing-front point placement.",
           "Use metric space with advancing-front point placement.");
  d.option(not5, "-met3", "", 2, "mmet=1 mpp=3", "Use metric space with advancing-point point placement.",
           "Use metric space with advancing-point point placement.");
  d.option(not5, "-ext", "", 2, "meval=1", "Use external sizing routine.", "Use external sizing routine.");
  // The settings end in an open "cdfr=", which the value given with the option completes: with 1.3
  // they stand for mdf=2 cdfs=1.0 cdfr=1.3. The open assignment therefore has to stay last, and
  // the kind UG_PARAM_OPTION_VALUE has to go with it.
  d.option(not5, "-grow", "", 4, "mdf=2 cdfs=1.0 cdfr=", "Use specified growth in element size.",
           "Use specified growth in element size ; Elements grow normal to the boundaries at the given rate.",
           UG_PARAM_OPTION_VALUE);
  // The three presets raise the growth rate cdfr from 1.2 through 1.5 to 2.0 while they shrink the
  // constant zone cdfs from 1.0 through 0.5 to 0.0, so growth is both faster and starts closer to
  // the boundary. All the values lie within the limits of cdfr, 1 to 3, and cdfs, 0 to 10.
  d.option(not5, "-grow1", "", 4, "mdf=2 cdfs=1.0 cdfr=1.2", "Use moderate growth in element size.",
           "Use moderate growth in element size.");
  d.option(not5, "-grow2", "", 4, "mdf=2 cdfs=0.5 cdfr=1.5", "Use high growth in element size.",
           "Use high growth in element size.");
  d.option(not5, "-grow3", "", 4, "mdf=2 cdfs=0.0 cdfr=2.0", "Use very high growth in element size.",
           "Use very high growth in element size.");
  // Works by setting the number of grid passes and quality passes to 0, so the lower limits of
  // ngen and nqual must stay 0. Code 3 has one more pass to switch off, mqrgen.
  d.option(
      c23, "-igen", "", 2, c == 3 ? "ngen=0 nqual=0 mqrgen=0" : "ngen=0 nqual=0",
      "Generate an initial triangulation only.",
      "Generate an initial triangulation only ; Only the initial triangulation with the complete boundary "
      "grid is generated.");
  d.option(c23, "-no_source", "", 2, "msource=0", "Do not use sources.",
           "Do not use sources ; Source node files are ignored.");
  // Sets mpp=3 together with mquad because quads are formed from pairs of right-angled triangles,
  // which advancing-point placement produces.
  d.option(planar_surf, "-quad", "", 1, "mquad=1 mpp=3", "Generate a mixed quad/tria-face grid.",
           "Generate a mixed quad/tria-face grid.");
  d.option(in(c, {2, 3, -3, 43, 5}), "-no_vol_id", "-no_vid", 2, "Set_Vol_ID_Flag=0",
           "Do not set volume element ID flag.", "Do not set volume element ID flag.");
  d.option(in(c, {2, 3, -3, 43, 5}), "-vid1", "", 2, "Set_Vol_ID_Flag=1",
           "Set volume element region ID flag.", "Set volume element region ID flag.");
  d.option(in(c, {2, 3, -3, 43, 5}), "-vid2", "", 2, "Set_Vol_ID_Flag=2",
           "Set volume element region and BL layer ID flag.",
           "Set volume element region and BL layer ID flag.");

  d.integer(
      not5, false, "malign", "", 2, 1, 0, 2, "Metric alignment flag.",
      "Metric alignment flag ; If malign=0 then metric alignment is off ; If malign=1 then candidate nodes "
      "are metric aligned with advancing-point and advancing-front point placement ; If malign=2 then also "
      "choose per candidate between the two (only with mpp=2, otherwise as malign=1).");
  // The surface codes get this row hidden, at its default 0, and not left out, so that shared code
  // can read mbackgen for them too. The same holds for the other rows marked mesh6 and surf.
  d.integer(
      mesh6, surf, "mbackgen", "", 5, 0, 0, 5, "Generate a background grid.",
      "Background grid flag ; If mbackgen=0 then no background grid is generated ; If mbackgen=1 then "
      "write background files and stop ; If mbackgen=2 then generate an internal background grid, then the "
      "final grid ; If mbackgen=3 then return background data to the caller (internal) ; If mbackgen=4 "
      "then as 2 and also return element neighbour connectivity ; If mbackgen=5 then generate a background "
      "grid then the final grid (internal).");
  // The -grow options switch this to 2. With 1, the constant zone cdfs has no effect, as it
  // applies to growth from the boundaries.
  d.integer(
      not5, false, "mdf", "", 4, 1, 1, 2, "Distribution function flag.",
      "Distribution function flag ; If mdf=1 then the node distribution function is interpolated from the "
      "containing element ; If mdf=2 then it grows geometrically from the boundaries.");
  // On by default for codes 2, 4 and 44, off for 3, -3 and 43. What counts as small is set by
  // cdfn_se.
  d.integer(mesh6, surf, "mdse", "", 4, planar_surf ? 1 : 0, 0, 1, "Small edge deletion flag.",
            "Small edge deletion flag ; If mdse=1 then small edges are deleted.");
  // Zero means an estimate, not a limit of no elements. The upper limit stays just below
  // 2147483647, the largest value of a signed 32-bit integer.
  d.integer(not5, false, "melem", "", 4, 0, 0, 2000000000, "Maximum number of elements.",
            "Maximum number of elements ; If melem=0 then all dimensions are estimated ; If melem>0 then all "
            "dimensions are sized from it ; Memory grows as needed either way.");
  d.integer(
      in(c, {-3, 43}), false, "merge_vol_mesh", "", 3, 3, 0, 3,
      "Set option to merge duplicate boundary nodes and reorder.",
      "Merge option for zones ; If merge_vol_mesh=0 then nothing is merged ; If merge_vol_mesh=1 then "
      "duplicate nodes are merged and reordered ; If merge_vol_mesh=2 then also the first face of each "
      "matching pair is made transparent and the second removed ; If merge_vol_mesh=3 then both faces of "
      "each pair are removed ; Only used with zones.");
  d.integer(
      mesh6, surf, "mmet", "", 2, 0, 0, 2, "Metric space flag.",
      "Metric space flag ; If mmet=0 then no metric space is used ; If mmet=1 then metric space is used for "
      "all geometric quantities ; If mmet=2 then also geometric growth by cdfrsrc and cdfssrc.");
  d.integer(mesh6, surf, "mw_met_hist", "", 2, 0, 0, 1, "Output flag for metric space analysis information.",
            "Metric space analysis output flag ; If mw_met_hist=1 then metric-space analysis information is "
            "written (with mmet=1 or 2).");
  d.integer(planar_surf, false, "mquad", "", 4, 0, 0, 1, "Quad face combination flag.",
            "Quad face combination flag ; If mquad=1 then tria faces are combined into quad faces ; It sets "
            "mpp=3.");
  // For codes 4 and 44 the lower limit is 2, so centroid placement, value 1, is out of range
  // there. The default 2 is valid under both limits; a lower default would have to depend on the
  // code as well.
  d.integer(
      not5, false, "mpp", "", 4, 2, surf ? 2 : 1, 3, "Point placement flag.",
      "Point placement flag ; If mpp=1 then points are placed at centroids ; If mpp=2 then advancing-front "
      "placement is used ; If mpp=3 then advancing-point placement is used (right-angle elements).");
  // The mesher stores -2 (spacing from the source nodes) and -1 (from an
  // input background grid) itself, so the range must keep both.
  d.integer(
      mesh6, in(c, {4, -3, 43, 44}), "meval", "", 4, 0, -2, 100, "External evaluation option flag.",
      "External evaluation option flag ; meval=-2 (interpolation from sources) and meval=-1 (from an input "
      "background grid) are set by the mesher itself ; If meval=0 then there is no external evaluation ; "
      "If meval>0 then an external sizing routine is used (numbered built-in test fields).");
  d.integer(
      mesh6, surf, "msource", "", 2, 1, 0, 3, "Source option flag.",
      "Source option flag ; If msource=0 then no sources are used ; If msource=1 then sources are inserted "
      "into the initial grid ; If msource=2 then the sizing is interpolated from an oct-tree of sources ; "
      "If msource=3 then external evaluation is used with sources.");
  d.integer(mesh6, surf, "mw_func", "", 4, 0, 0, 1, "Write BG function file flag.",
            "Write function file flag ; If mw_func=1 then the final length-scale or metric function file is "
            "written.");
  // Matters just when mw_func=1 asks for a function file. The default 1 writes the UGRID and SFUNC
  // pair.
  d.integer(mesh6, surf, "mw_func_type", "", 4, 1, 1, 2, "Write BG function file flag.",
            "Function file type flag ; If mw_func_type=1 then UGRID and SFUNC files are written ; If "
            "mw_func_type=2 then MESHB and SOLB files are written.");
  d.integer(in(c, {2, 3, -3, 43}), false, "m_debug_mode", "", 5, 0, 0, 1, "Debug mode flag.",
            "Debug mode flag.");
  d.integer(not5, false, "nelemdm", "", 5, planar_surf ? 100 : 1000, 100, 10000000,
            "Minimum number of elements to allocate.", "Minimum number of elements to allocate.");
  // The defaults follow the shape of the grids: a triangulation has about 2 triangles per node, a
  // tetrahedral grid between 5 and 6 tetrahedra. Example with 1000 elements, nelpnn=5, 150 initial
  // nodes and nnpnni=2: 1000 / 5 = 200 against 150 x 2 = 300, so 300 nodes are allocated.
  d.integer(
      not5, false, "nelpnn", "", 5, planar_surf ? 2 : 5, 2, 7, "Number of elements per node.",
      "Number of elements per node ; The nodes allocated are the larger of the elements allocated / nelpnn "
      "and the initial nodes x nnpnni.");
  d.integer(not5, false, "nelpnni", "", 5, planar_surf ? 3 : 5, 2, 100,
            "Number of initial elements per node.",
            "Number of initial elements per node ; Initial elements allocated per boundary node.");
  d.integer(not5, false, "ninsmax", "", 5, planar_surf ? 100 : 3, 1, 10000000,
            "Maximum element subdivisions.",
            "Maximum element subdivisions during direct boundary node insertion.");
  d.integer(not5, false, "nmnrealloc", "", 5, planar_surf ? 1000 : 10000, 100, 10000000,
            "Minimum array elements to reallocate.", "Minimum array elements to reallocate.");
  d.integer(not5, false, "ngen", "", 5, 10000, 0, 10000000, "Maximum number of grid passes.",
            "Maximum number of grid passes.");
  // Off by default for codes 2, 4 and 44, and 4 passes for the other codes that have it.
  d.integer(not5, false, "ninlpp", "", 5, planar_surf ? 0 : 4, 0, 10000000,
            "Maximum initial point placement passes.",
            "Maximum initial point placement passes ; Centroid subdivision passes for large elements before "
            "standard placement ; If ninlpp=0 then they are off.");
  d.integer(not5, false, "nqual", "", 5, planar_surf ? 1 : 2, 0, 10, "Number of quality improvement passes.",
            "Number of quality improvement passes ; If nqual=0 then all quality improvement is skipped.");
  d.integer(not5, false, "nsmth", "", 5, 3, 0, 10, "Number of smoothing iterations.",
            "Number of smoothing iterations.");
  d.integer(mesh6, surf, "nlsrpp", "", 4, 0, 0, 10000000, "Maximum LSR point placement passes.",
            "Maximum length-scale-reduction point placement passes ; If nlsrpp=0 then they are off.");
  // The lower limit is 10 for both trees. The evaluation tree below has its default at that limit,
  // so its bins can be made larger than by default but not smaller.
  d.integer(all, false, "nnpbchk", "", 5, 100, 10, 10000, "Quad-/Oct-tree bin checking node limit.",
            "Target number of nodes per final bin of the checking tree.");
  d.integer(all, false, "nnpbeval", "", 5, 10, 10, 10000, "Quad-/Oct-tree bin evaluation node limit.",
            "Target number of nodes per final bin of the evaluation tree.");
  d.integer(not5, false, "nnpnni", "", 5, 2, 1, 10, "Number of nodes per initial node.",
            "Number of nodes per initial node ; See nelpnn.");
  // With the defaults, the limit for aligned faces goes from angquad1i=130 to angquad1=120 and
  // that for non-aligned faces from angquad2i=170 to angquad2=140 over the 4 passes. The angle
  // rows below hold these ends.
  d.integer(planar_surf, false, "nquadc", "", 5, 4, 1, 10, "Number of quad combination passes.",
            "Number of quad combination passes ; The quad angle limits go from their initial to their final "
            "values over these passes.");
  d.integer(all, false, "cpu_timer", "", 5, 0, 0, 1, "Routine level CPU timer flag.",
            "Routine level CPU timer flag.");
  // Code 5 starts with 2, region and layer marks, the other volume codes with 1. The options
  // -no_vol_id, -vid1 and -vid2 stand for 0, 1 and 2. With 2, the third boundary-layer layer is
  // marked -3, so negative IDs are layers and not regions.
  d.integer(
      vol, false, "Set_Vol_ID_Flag", "", 4, c == 5 ? 2 : 1, 0, 2, "Set volume element ID flag.",
      "Volume element ID flag ; If Set_Vol_ID_Flag=0 then no volume element IDs are set ; If "
      "Set_Vol_ID_Flag=1 then one ID is set per region ; If Set_Vol_ID_Flag=2 then also each boundary-layer "
      "layer is marked, as minus its layer number.");

  d.real(all, false, "angdbe", "", 4, 30.0, 0.0, 179.9, "Discontinuous boundary edge angle.",
         "Discontinuous boundary edge angle ; The angle between adjacent boundary edge vectors that marks a "
         "discontinuity.");
  d.real(planar_surf, false, "angquad1", "", 4, 120.0, 100.0, 179.9, "Maximum aligned quad face angle.",
         "Maximum aligned quad face angle.");
  d.real(planar_surf, false, "angquad1i", "", 5, 130.0, 100.0, 179.9, "Initial maximum aligned quad angle.",
         "Initial maximum aligned quad angle.");
  d.real(planar_surf, false, "angquad2", "", 4, 140.0, 100.0, 179.9, "Maximum non-aligned quad face angle.",
         "Maximum non-aligned quad face angle.");
  d.real(planar_surf, false, "angquad2i", "", 5, 170.0, 100.0, 179.9,
         "Initial maximum non-aligned quad angle.", "Initial maximum non-aligned quad angle.");
  // Has the same default as angquad2, 140, so unless one of them is changed the extra pass works
  // with the limit that the last regular pass ended on.
  d.real(planar_surf, false, "angquad3", "", 4, 140.0, 100.0, 179.9, "Final maximum quad face angle.",
         "Final maximum quad face angle ; Used for angquad2 in one extra pass after the nquadc passes.");
  d.real(vol, false, "angbd", "", 5, 140.0, 90.0, 179.9, "Discontinuous surface angle.",
         "Discontinuous surface angle ; An edge is discontinuous below this dihedral angle.");
  // The range reaches 180 and not 179.9 as for most other angles, because 180 is the value that
  // turns the check off: no face angle can be above it. For angqbfmin the same role falls to 0,
  // since no angle is below it.
  d.real(vol, false, "angqbf", "", 4, 179.5, 120.0, 180.0, "Maximum planar surface angle.",
         "Maximum planar surface angle ; A boundary face angle above it makes the surface invalid ; If "
         "angqbf=180 then the check is off.");
  d.real(vol, false, "angqbfmin", "", 4, 0.0001, 0.0, 180.0, "Minimum planar surface angle.",
         "Minimum planar surface angle ; A boundary face angle below it makes the surface invalid ; If "
         "angqbfmin=0 then the check is off.");
  d.real(vol, false, "angrbfsd", "", 5, 2.0, 0.0, 10.0, "Small dihedral surface angle.",
         "Small dihedral surface angle ; A dihedral angle within the domain below it makes the surface "
         "invalid.");
  d.real(all, false, "bdfmchk", "", 5, 1.0, 1.0, 100000.0, "Quad-/Oct-tree bin checking size factor.",
         "Checking bin size factor ; The smallest checking bin is the local length scale x bdfmchk.");
  d.real(all, false, "bdfmeval", "", 5, 1.0, 1.0, 100000.0, "Quad-/Oct-tree bin evaluation size factor.",
         "Evaluation bin size factor ; The smallest evaluation bin is the local length scale x bdfmeval.");
  // Example for a normal spacing of 0.01 and cdfn=0.7: the default 0 grows the box by 0.01 x 0.7 =
  // 0.007, and cblchkbb=0.5 by 0.01 x 1.2 = 0.012. Changing cdfn therefore changes these boxes
  // too.
  d.real(vol, false, "cblchkbb", "", 5, 0.0, 0.0, 1000.0, "Intersection checking box size factor.",
         "Intersection checking box size factor ; Boundary-layer interface intersection boxes grow by the "
         "normal "
         "spacing x (cdfn + cblchkbb).");
  d.real(vol, false, "cblsrchbb", "", 5, 3.0, 1.0, 1000.0, "Nearby node search bounding box size factor.",
         "Nearby node search bounding box size factor.");
  d.real(vol, false, "cblsrchbb2", "", 5, 1.2, 1.0, 1000.0, "Nearby surf search bounding box size factor.",
         "Nearby surface search bounding box size factor.");
  d.real(vol, false, "sminj", "", 5, 0.3, 0.0, 1000000.0, "Face intersection location tolerance.",
         "Face intersection location tolerance (relative).");
  // The || binds tighter than the ?:, so the default reads (c == 2 || surf) ? 1.0 : 1.2. Codes 2,
  // 4 and 44 keep the boundary spacing as it is, the others coarsen it by a factor of 1.2.
  d.real(not5, false, "cdf", "", surf ? 5 : 3, c == 2 || surf ? 1.0 : 1.2, 0.5, 3.0,
         "Distribution function multiplier.",
         "Distribution function multiplier ; It multiplies the distribution function taken from the boundary "
         "edge lengths.");
  // Example with a mean distribution function of 1.0 and cdff=1.5: an edge of length 1.4 gives
  // 0.93 and is satisfied, one of length 1.6 gives 1.07 and is not. A larger cdff thus accepts
  // longer edges and gives fewer nodes.
  d.real(not5, false, "cdff", "", 5, 1.5, 1.1, 3.0, "Satisfied edge length multiplier.",
         "Satisfied edge length multiplier ; An edge is satisfied when its length / cdff is below the mean "
         "distribution function of its ends.");
  d.real(not5, false, "cdff2", "", 5, 2.0, 1.1, 3.0, "Satisfied edge length multiplier #2.",
         "Satisfied edge length multiplier #2 ; It replaces cdff with external sizing or mpp=3.");
  d.real(not5, hide_o, "cdfn_se", "", 4, 0.5, 0.1, 0.7, "Small edge factor.",
         "Small edge factor ; The ratio of edge length to local length scale at or below which an edge is "
         "small (with mdse=1).");
  // With cbidx=1 the box is 1 + 2 x 1 = 3 times the domain size, with 2 it is 5 times. The lower
  // limit 1 keeps a margin of at least one domain size on either side.
  d.real(
      not5, false, "cbidx", "", 5, planar_surf ? 1.0 : 2.0, 1.0, 100000.0,
      "Initial bounding box size factor.",
      "Initial bounding box size factor ; The initial box is the domain size + 2 x cbidx x the domain size.");
  d.real(not5, hide_o, "cdfm", "", 4, 0.0, 0.0, 1.0, "Distribution function weighting factor.",
         "Distribution function weighting factor ; The weight of the smallest nearby distribution function.");
  // Volume codes take 0.65, others 0.7. At a mean distribution function of 1.0, two nodes 0.68
  // apart are accepted with the first value and too close with the second.
  d.real(not5, false, "cdfn2", "", 5, in(c, {3, -3, 43}) ? 0.65 : 0.7, 0.5, 0.9, "Nearby node factor #2.",
         "Nearby node factor #2 ; It replaces cdfn with mpp=3.");
  d.real(not5, false, "cdfr", "", 4, 1.1, 1.0, 3.0, "Maximum geometric growth rate.",
         "Maximum geometric growth rate ; The advancing-front growth limit, and the growth rate with mdf=2.");
  d.real(not5, false, "cinlpp", "", 5, planar_surf ? 0.01 : 0.1, 0.0, 0.5, "Initial point placement factor.",
         "Initial point placement factor ; If cinlpp=0 then it is off.");
  d.real(
      not5, false, "cnnpnni", "", 5, planar_surf ? 1.5 : 1.25, 1.0, 3.0,
      "Number of initial nodes multiplier.",
      "Number of initial nodes multiplier ; Nodes allocated for the initial triangulation per initial node.");
  // The lower limit lies above 1 because a factor of 1 would not make an array any larger. With
  // the default, 100000 entries grow to 125000.
  d.real(not5, false, "crealloc", "", 5, 1.25, 1.05, 2.0, "Reallocation multiplier.",
         "Reallocation multiplier ; The growth factor of all arrays when more elements or nodes are needed.");
  d.real(not5, false, "csmth", "", 5, 0.5, 0.0, 1.0, "Smoothing coefficient.", "Smoothing coefficient.");
  // With the default 0.8, a source value of 1.0 and a local grid value of 2.0 combine to 0.8 x 1.0
  // + 0.2 x 2.0 = 1.2. A weight of 0 ignores the sources and 1 ignores the local grid.
  d.real(not5, hide_o, "csrcw", "", 4, 0.8, 0.0, 1.0, "Source weight.",
         "Source weight ; The weight of the sources against 1 - the weight of the local grid (msource=2).");
  // The sign selects the mode, so 0 is not the same as no limit: it limits to the largest boundary
  // value. The default -1 is also the lower limit and means unlimited.
  d.real(
      not5, hide_o, "dfmax", "", 4, -1.0, -1.0, 1.0e19, "Maximum distribution function.",
      "Maximum distribution function ; If dfmax<0 then there is no limit ; If dfmax=0 then it is limited to "
      "the largest value of the boundary grid ; If dfmax>0 then it is limited to dfmax.");
  d.real(not5, hide_o, "lsrpplim", "", 4, 0.01, 0.0, 1.0, "LSR point placement limit factor.",
         "Length-scale-reduction point placement limit factor ; If lsrpplim=0 then it is off.");
  // Example: with 80 of 1000 elements to move, the share 0.08 is below 0.1 and the numbering is
  // left as it is; with 150 it is redone. Setting 0 renumbers however small the share is.
  d.real(not5, false, "relem0", "", 5, 0.1, 0.0, 1.0, "Re-numbering limit.",
         "Re-numbering limit ; No renumbering when the share of elements to move is below it.");
  d.real(not5, false, "vsmthb", "", 5, 0.5, 0.0, 1.0, "Smoothing reduction factor.",
         "Smoothing reduction factor for nodes next to a boundary.");
  d.real(mesh6, surf, "cdfrsrc", "", 4, 1.2, 1.0, 3.0, "Maximum geometric source growth rate.",
         "Maximum geometric source growth rate.");
  // A source with a distribution function of 0.5 has a constant zone of 0.5 x 2.0 = 1.0 around it.
  d.real(
      mesh6, surf, "cdfssrc", "", 4, 2.0, 0.0, 100.0, "Source distribution function exclusion zone.",
      "Source distribution function exclusion zone ; The constant zone around a source is its distribution "
      "function x cdfssrc.");
  d.real(mesh6, surf, "cdfs", "", 3, 1.0, 0.0, 10.0, "Distribution function exclusion zone.",
         "Distribution function exclusion zone ; The constant zone near boundary nodes with mdf=2.");
  d.real(all, false, "cdfn", "", 5, 0.7, 0.5, 0.9, "Nearby node factor.",
         "Nearby node factor ; Nodes are too close below cdfn x their mean distribution function.");
  d.real(all, false, "csmin", "", 5, planar_surf ? 0.5 : 0.8, 0.4, 0.9, "Tolerance exponent for searching.",
         "Tolerance exponent for searching.");
  d.real(all, false, "csmini", "", 5, 0.25, 0.125, 0.9, "Initial tolerance exponent.",
         "Initial tolerance exponent for searching during the initial triangulation.");
  // The default is also the upper limit, so this can be lowered but not raised.
  d.real(all, false, "ctol", "", 5, 0.94, 0.8, 0.94, "Overall tolerance exponent.",
         "Overall tolerance exponent.");
  d.real(vol, false, "ctolm", "", 5, 0.88, 0.5, 0.94, "BL grid volume tolerance exponent.",
         "Boundary-layer grid volume tolerance exponent.");

  // This list and Grid_BC_Flag or Rec_Flag are matched by position, so they need equal lengths and
  // the same order. BC_IDs 3,7 with Rec_Flag 0,7 lets surface 3 reconnect freely and surface 7 not
  // at all.
  d.int_list(not2, "BC_IDs", "bc_ids", 2, "List of IDs to set grid BC parameters.",
             "Surface IDs whose faces take the matching entry of Grid_BC_Flag or Rec_Flag.");
  d.int_list(not2, "Grid_BC_Flag", "bc_list", 2, "List of grid BC flags to set.",
             "Grid boundary-condition codes, one per BC_IDs entry.");
  d.int_list(not2, "Trnsp_IDs", "-trnsp_ids", 1, "List of IDs for Transparent surfaces.",
             "List of IDs for transparent surfaces.");
  d.int_list(not2, "Trnsp_Src_IDs", "-trnsp_src_ids", 1, "List of IDs for Transparent Source surfaces.",
             "List of IDs for transparent source surfaces.");
  d.int_list(not2, "Trnsp_Intl_IDs", "-trnsp_intl_ids", 1, "List of IDs for Internal Transparent surfaces.",
             "List of IDs for internal transparent surfaces.");
  d.int_list(not2, "BL_IDs", "-bl_ids", 1, "List of IDs for BL Generating Solid surfaces.",
             "List of IDs for boundary-layer generating solid surfaces.");
  d.int_list(
      not2, "BL_Int_IDs", "-bl_ints -bl_int_ids -ints -int_ids", 1,
      "List of IDs for BL Intersecting surfaces.",
      "List of IDs for boundary-layer intersecting surfaces ; Their surface mesh is regenerated to match "
      "the boundary layer.");
  d.int_list(c == 3, "Fixed_BL_Int_IDs", "-fints -fbl_ints -fbl_int_ids", 1,
             "List of IDs for BL Intersecting surfaces.",
             "List of IDs for fixed boundary-layer intersecting surfaces.");
  d.int_list(not2, "FF_IDs", "-ffs -ff_ids", 1, "List of IDs to for FarField surfaces.",
             "List of IDs for far-field surfaces.");
  // The value is a bit sum. For example 5 = 1 + 4 forbids reconnection with the neighbours
  // opposite nodes 1 and 3 and allows it opposite node 2; 7 = 1 + 2 + 4 forbids it for all three.
  d.int_list(
      not2, "Rec_Flag", "", 4, "List of reconnection flags to reset.",
      "Reconnection flags, one per BC_IDs entry ; If 0 then reconnection with any neighbour is allowed ; "
      "If 7 then with none ; Otherwise the sum of 1, 2 and 4 for the neighbours opposite nodes 1, 2 and 3 "
      "with which it is not allowed ; Quad faces ignore it.");
  d.int_list(not2, "Rec_IDs", "-rec_ids", 3, "List of IDs to reset Reconnection flag.",
             "Faces of the listed surfaces allow reconnection, all others allow none.");
  d.int_list(not2, "Std_IDs", "-stds -std_ids", 1, "List of IDs to for Solid surfaces.",
             "List of IDs for solid surfaces.");
  d.int_list(not2, "Trnsp_BL_IDs", "-trnsp_bl_ids", 1, "List of IDs for BL Generating Transparent surfaces.",
             "List of IDs for boundary-layer generating transparent surfaces.");
  // Narrower than the surrounding rows: code 5 and unnamed codes get the lists marked not2 but not
  // this one.
  d.int_list(in(c, {3, 4, -3, 43, 44}), "Trnsp_BL_Int_IDs", "-trnsp_bl_int_ids", 1,
             "List of IDs for BL Intersecting Transparent surfaces.",
             "List of IDs for boundary-layer intersecting transparent surfaces.");
  d.int_list(not2, "Trnsp_Intl_BL_IDs", "-trnsp_intl_bl_ids", 1,
             "List of IDs for BL Generating Internal Transparent surfaces.",
             "List of IDs for boundary-layer generating internal transparent surfaces.");
  // Entries are taken two by two, parent first: 5,6,7,8 means that 6 is the child of 5 and 8 the
  // child of 7. A missing entry would shift the role of everything after it.
  d.int_list(vol, "PS_IDs", "-psids", 1, "ID pairs for periodic surfaces.",
             "Parent and child surface IDs of periodic surfaces in pairs (an even count).");
  // Matched to PS_IDs by position, one node pair for each surface pair, so both lists have the
  // same number of entries.
  d.int_list(c == 5, "PS_Nodes", "-psns", 1, "Node pairs for periodic surfaces.",
             "One boundary-edge node pair per periodic surface pair (an even count).");

  // As in core_table, a failed row ends the work here, before Message_Flag is touched and before
  // ug_set_param_def.
  if (d.status())
    return d.status();

  // Codes 4 and 44 start with minimal one-line messages in place of the normal ones. Arguments are
  // applied after the registered functions in ug_set_prog_param, so a user can still ask for more
  // with Message_Flag=1.
  if (surf) {
    INT_ flag = 0;
    // The test is on the return value, not on the value read into flag, which is not used further.
    // The change is thus made whatever Message_Flag holds.
    if (ug_get_int_param("Message_Flag", &flag, param) == 1) {
      // The limit comes first, so that -1 is within range when the default and then the value are
      // set to it.
      ug_set_int_param("Message_Flag@min", -1, param);
      ug_set_int_param("Message_Flag@def", -1, param);
      ug_set_int_param("Message_Flag", -1, param);
    }
  }
  // Called again although core_table has done so, because rows were added since. It follows the
  // Message_Flag change so that it works on the final values.
  ug_set_param_def(param);
  return 0;
}
