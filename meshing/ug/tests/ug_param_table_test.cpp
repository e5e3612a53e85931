// The shared parameter tables by program code, and the program-parameter
// registry that builds complete registries from them.
#include "ug_param_test_util.h"

#include <utility>

namespace
{

using Rows = std::vector<std::pair<const char *, const char *>>;

// Left-aligns s in a field of width characters. Text as long as the field or longer comes back
// whole, so a long name moves the rest of the line right and is not cut.
std::string pad(const std::string &s, std::size_t width)
{
  return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}
// Expected echo of a parameter with a short value. The blanks after the value belong to the
// output: mpp=1 ends in "1" and nine spaces before the newline, and the comparison is exact.
std::string line(const char *name, const char *value)
{
  return "UG PARAM : " + pad(name, 24) + "    = " + pad(value, 10) + "\n";
}
// Same layout as line() with a 39-character value field, used for text values such as file names.
std::string text_line(const char *name, const char *value)
{
  return "UG PARAM : " + pad(name, 24) + "    = " + pad(value, 39) + "\n";
}
// Puts the equals sign in the same column as line() does: 28 characters here against 24 plus four
// blanks there. No blanks follow the message.
std::string unknown_line(const char *name)
{
  return "UG PARAM : " + pad(name, 28) + "= UNKNOWN PARAMETER NAME\n";
}

// Expected registry for one program code. The core counts hold after ug_initialize_param alone,
// and the family counts are what ug_initialize_molv_param adds to them. The char, double and int
// family counts must sum to family_total, as in 16 + 32 + 29 = 77 for code 2.
struct CensusCase {
  INT_ code;
  INT_ core_char, core_int;
  INT_ family_total; // entries of the family-wide table
  INT_ family_char, family_double, family_int;
  Rows rows;
  // Leaves out the heading, which is the same for each code and is put in front by the test.
  std::string out; // lines of the vector -i wing mpp=1 mmsg=2 meval=-2
  std::string err;
};

// One registry per program code: counts per section and table, selected
// rows with their defaults and limits, and the lines of one vector. A row
// typed with the wrong code set, default or bound changes one of these.
TEST(ParamTables, CensusByProgramCode)
{
  // The same argument vector gives different results by code. Under code 4 the minimum of mpp is
  // 2, so mpp=1 is echoed as 2. Code 5 does not know mpp or meval and reports both. Code 99 has no
  // -i, so -i and wing are reported as two separate unknown words. Codes -3, 4, 43 and 44 accept
  // meval without echoing it.
  const CensusCase cases[] = {
      {2, 29, 8, 77, 16, 32, 29,
       Rows{{"Output_Grid_File_Name", ".b8.ugrid"},
            {"mdse", "1"},
            {"cdf", "1"},
            {"nelemdm", "100"},
            {"nqual", "1"},
            {"csmin", "0.5"},
            {"-igen", "ngen=0 nqual=0"},
            {"-qstat", "Program_Flag=0 Output_Grid_File_Name=_null_"},
            {"-qchk", "<none>"},
            {"BC_IDs", "<none>"},
            {"Set_Vol_ID_Flag", "<none>"},
            {"-vid2", "Set_Vol_ID_Flag=2"},
            {"meval@min", "-2"},
            {"mpp@min", "1"},
            {"Help_Flag@min", "-1"},
            {"TMP_File_Dir", "_null_"},
            {"-out", "Output_File_Flag=1"},
            {"-log", "Output_File_Flag=1"}},
       text_line("Input_Grid_File_Name", "wing") + line("mpp", "1") + line("Message_Flag", "2") +
           line("meval", "-2"),
       ""},
      {3, 31, 9, 95, 15, 36, 44,
       Rows{{"-igen", "ngen=0 nqual=0 mqrgen=0"},
            {"-qstat", "Program_Flag=0 mqchk=0 Output_Grid_File_Name=_null_"},
            {"-qchk", "Program_Flag=0 mqchk=2 Output_Grid_File_Name=_null_"},
            {"cdf", "1.2"},
            {"cdfn2", "0.65"},
            {"mdse", "0"},
            {"nelemdm", "1000"},
            {"Fixed_BL_Int_IDs", "[]"},
            {"PSDATA_File_Flag", "1"},
            {"Program_Flag", "1"},
            {"Message_Flag", "1"},
            {"Message_Flag@min", "-1"},
            {"Set_Vol_ID_Flag", "1"},
            {"angqbfmin", "0.0001"},
            {"merge_vol_mesh", "<none>"},
            {"Output_Grid_File_Name", ".b8.ugrid"}},
       text_line("Input_Grid_File_Name", "wing") + line("mpp", "1") + line("Message_Flag", "2") +
           line("meval", "-2"),
       ""},
      {-3, 27, 7, 91, 11, 36, 44,
       Rows{{"Output_Grid_File_Name", ".meshb"},
            {"merge_vol_mesh", "3"},
            {"BG_Flag", "1"},
            {"Program_Flag", "<none>"},
            {"cdfn2", "0.65"},
            {"Fixed_BL_Int_IDs", "<none>"},
            {"PS_IDs", "[]"},
            {"-backgen", "<none>"},
            {"-backgen2", "mbackgen=2"}},
       text_line("Input_File_Name", "wing") + line("mpp", "1") + line("Message_Flag", "2"), ""},
      {4, 21, 6, 82, 8, 32, 42,
       Rows{{"BG_Flag", "<none>"},
            {"Program_Flag", "<none>"},
            {"Input_Grid_File_Name", "<none>"},
            {"mpp@min", "2"},
            {"Message_Flag@def", "-1"},
            {"Message_Flag@min", "-1"},
            {"mbackgen", "0"},
            {"mdse", "1"},
            {"cdf", "1"},
            {"-quad", "mquad=1 mpp=3"},
            {"nquadc", "4"},
            {"Trnsp_BL_Int_IDs", "[]"},
            {"Output_Grid_File_Name", ".meshb"},
            {"Arg_File_Name", ""},
            {"csmin", "0.5"},
            {"cinlpp", "0.01"}},
       text_line("Input_File_Name", "wing") + line("mpp", "2") + line("Message_Flag", "2"), ""},
      {5, 22, 7, 38, 3, 16, 19,
       Rows{{"-qchk", "Program_Flag=0 mqchk=2 Output_Grid_File_Name=_null_"},
            {"-qstat", "<none>"},
            {"Set_Vol_ID_Flag", "2"},
            {"PS_Nodes", "[]"},
            {"mpp", "<none>"},
            {"-grow", "<none>"},
            {"Output_Grid_File_Name", ".meshb"},
            {"ctolm", "0.88"},
            {"ctol", "0.94"}},
       text_line("Input_Grid_File_Name", "wing") + line("Message_Flag", "2"),
       unknown_line("mpp") + unknown_line("meval") + k434},
      {43, 9, 1, 91, 11, 36, 44,
       Rows{{"Message_Flag", "<none>"},
            {"Help_Flag", "<none>"},
            {"-h", "<none>"},
            {"Arg_File_Name", "<none>"},
            {"TMP_File_Dir", "_null_"},
            {"BG_Case_Name", ""},
            {"Output_Grid_File_Name", ".meshb"}},
       text_line("Input_File_Name", "wing") + line("mpp", "1"), unknown_line("mmsg") + k434},
      {44, 20, 6, 82, 8, 32, 42,
       Rows{{"Output_Grid_File_Name", "_null_"},
            {"Arg_File_Name", "<none>"},
            {"Message_Flag", "-1"},
            {"Message_Flag@min", "-1"},
            {"mdse", "1"},
            {"-quad", "mquad=1 mpp=3"}},
       text_line("Input_File_Name", "wing") + line("mpp", "2") + line("Message_Flag", "2"), ""},
      {99, 20, 6, 61, 7, 24, 30,
       Rows{{"Output_Grid_File_Name", ".b8.ugrid"},
            {"Input_File_Name", "<none>"},
            {"Input_Grid_File_Name", "<none>"},
            {"mbackgen", "<none>"},
            {"nnpbchk", "100"},
            {"BC_IDs", "[]"},
            {"Trnsp_BL_Int_IDs", "<none>"},
            {"Message_Flag", "1"},
            {"cdfn_se", "0.5"}},
       line("mpp", "1") + line("Message_Flag", "2"),
       unknown_line("-i") + unknown_line("wing") + unknown_line("meval") + k434},
  };

  for (const CensusCase &c : cases) {
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    ParamPtr p(raw);
    ASSERT_EQ(ug_initialize_param(c.code, p.get()), 0);
    // The core counts have to be read here, because the family call below adds to the same
    // counters.
    EXPECT_EQ(p->Number_of_Char_Params, c.core_char) << "code " << c.code;
    EXPECT_EQ(p->Number_of_Double_Params, 0) << "code " << c.code;
    EXPECT_EQ(p->Number_of_Int_Params, c.core_int) << "code " << c.code;
    ASSERT_EQ(ug_initialize_molv_param(c.code, p.get()), 0);
    // Takes the core share out of the totals. For code 3, 46 character entries less 31 core ones
    // leave 15. Doubles need no subtraction, since the core table was just checked to have none.
    const INT_ nc = p->Number_of_Char_Params - c.core_char;
    const INT_ nd = p->Number_of_Double_Params;
    const INT_ ni = p->Number_of_Int_Params - c.core_int;
    EXPECT_EQ(nc + nd + ni, c.family_total) << "code " << c.code;
    EXPECT_EQ(nc, c.family_char) << "code " << c.code;
    EXPECT_EQ(nd, c.family_double) << "code " << c.code;
    EXPECT_EQ(ni, c.family_int) << "code " << c.code;
    // The rows are compared before the argument vector is applied, because the vector changes some
    // of them: Message_Flag is 1 here for code 3 and 2 afterwards.
    for (const auto &[name, value] : c.rows)
      EXPECT_EQ(value_of(p.get(), name), value) << "code " << c.code << ": " << name;

    Argv argv({"-i", "wing", "mpp=1", "mmsg=2", "meval=-2"});
    // The return value is dropped, as some codes reject words of this vector. Those rejections are
    // compared through the captured error text instead.
    const CapturedOutput out =
        capture_output([&] { (void)ug_set_params_from_arg(argv.get(), argv.argc, 0, 1, p.get()); });
    EXPECT_EQ(out.out, " \nUG PARAM : SETTING INPUT PARAMETERS FROM ARGUMENT VECTOR\n \n" + c.out)
        << "code " << c.code;
    EXPECT_EQ(out.err, c.err) << "code " << c.code;
    // Codes 5 and 99 have no meval and skip this check. For codes that accept meval without an
    // echo line, this is what shows that the value was stored.
    if (value_of(p.get(), "meval") != "<none>") {
      // The planar mesher's "spacing from the source nodes" survives the range.
      EXPECT_EQ(value_of(p.get(), "meval"), "-2") << "code " << c.code;
    }
  }
}

// Level and descriptions of an entry in any section: "level|short|long".
std::string level_and_text(UG_Param_Struct *p, const char *name)
{
  // Sections are searched in the order int, double, char, and the first match is returned. The
  // last field tells only whether the long description has a first character, so a visible row
  // ends in "|long" and a hidden one reads "0||".
  for (INT_ j = 0; j < p->Number_of_Int_Params; ++j)
    if (p->Int_Param_Name[j] == name)
      return std::to_string(p->Int_Param_Level[j]) + "|" + p->Int_Param_Short_Desc[j] + "|" +
             (*p->Int_Param_Long_Desc[j] ? "long" : "");
  for (INT_ j = 0; j < p->Number_of_Double_Params; ++j)
    if (p->Double_Param_Name[j] == name)
      return std::to_string(p->Double_Param_Level[j]) + "|" + p->Double_Param_Short_Desc[j] + "|" +
             (*p->Double_Param_Long_Desc[j] ? "long" : "");
  for (INT_ j = 0; j < p->Number_of_Char_Params; ++j)
    if (p->Char_Param_Name[j] == name)
      return std::to_string(p->Char_Param_Level[j]) + "|" + p->Char_Param_Short_Desc[j] + "|" +
             (*p->Char_Param_Long_Desc[j] ? "long" : "");
  // Differs from "0||", so a row missing from the registry cannot pass for a hidden one.
  return "<none>";
}

TEST(ParamTables, HiddenRowsHaveLevelZeroAndNoText)
{
  // Several names appear under two codes because hiding depends on the code: cdfs has level 0 for
  // code 44 and level 3 for code 3. A level of -1, as for -build, is not hidden and keeps its
  // text.
  const struct {
    INT_ code;
    const char *name;
    const char *expected;
  } cases[] = {
      {4, "mbackgen", "0||"},
      {4, "mdse", "0||"},
      {44, "cdfs", "0||"},
      {3, "cdfs", "3|Distribution function exclusion zone.|long"},
      {-3, "meval", "0||"},
      {2, "meval", "4|External evaluation option flag.|long"},
      {99, "cdfn_se", "0||"},
      {3, "cdfn_se", "4|Small edge factor.|long"},
      {4, "cdf", "5|Distribution function multiplier.|long"},
      {3, "File_Status_Monitor_Flag", "0||"},
      {2, "Input_Case_Name", "0||"},
      {3, "-build", "-1|List program version build number.|long"},
      {3, "Message_Flag", "4|Message flag.|long"},
  };
  for (const auto &c : cases) {
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    ParamPtr p(raw);
    ASSERT_EQ(ug_initialize_param(c.code, p.get()), 0);
    // Both tables are needed, as the cases mix core names such as Message_Flag with family names
    // such as cdf.
    ASSERT_EQ(ug_initialize_molv_param(c.code, p.get()), 0);
    EXPECT_EQ(level_and_text(p.get(), c.name), c.expected) << "code " << c.code;
  }
}

TEST(ParamTables, CoreValuesStartAtTheirDefaults)
{
  UG_Param_Struct *raw = nullptr;
  ASSERT_EQ(ug_malloc_param(&raw), 0);
  ParamPtr p(raw);
  ASSERT_EQ(ug_initialize_param(3, p.get()), 0);
  // ug_set_param_def is not called here, so ug_initialize_param itself must have filled in the
  // values.
  for (INT_ j = 0; j < p->Number_of_Int_Params; ++j)
    EXPECT_EQ(p->Int_Param_Value[j], p->Int_Param_Def[j]) << p->Int_Param_Name[j];
  for (INT_ j = 0; j < p->Number_of_Char_Params; ++j)
    EXPECT_EQ(p->Char_Param_Value[j], p->Char_Param_Def[j]) << p->Char_Param_Name[j];
  EXPECT_EQ(value_of(p.get(), "Message_Flag"), "1");
  EXPECT_EQ(value_of(p.get(), "-out"), "Output_File_Flag=1");

  // Options named in the core table apply their strings.
  Argv argv({"-qchk", "-tmp", "/scratch", "-log_a"});
  // An unknown word gives status 434 but does not end the pass: -tmp and -log_a come after -qchk
  // and still take effect. -tmp uses the next word as its value, while -log_a stands alone.
  capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(argv.get(), argv.argc, 0, 0, p.get()), 434); });
  // mqchk belongs to the volume mesher's own table, so it is unknown here;
  // the rest of the string still applies.
  EXPECT_EQ(value_of(p.get(), "Program_Flag"), "0");
  // The default for code 3 is .b8.ugrid, so _null_ can only come from the string behind -qchk.
  // Likewise Program_Flag went from 1 to 0.
  EXPECT_EQ(value_of(p.get(), "Output_Grid_File_Name"), "_null_");
  EXPECT_EQ(value_of(p.get(), "TMP_File_Dir"), "/scratch");
  EXPECT_EQ(value_of(p.get(), "Output_File_Flag"), "-1");
}

// The core table is not built here, so the counters hold family rows only. Code 4 has 82 of them
// when complete, and a smaller sum shows that the table was left unfinished.
TEST(ParamTables, DefinitionFailureStopsTheTable)
{
  for (long n : {1L, 40L, 80L}) {
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    ParamPtr p(raw);
    INT_ status = 0;
    capture_output([&] {
      // The failure is armed right before the call and reset with 0 right after it, so that it
      // does not reach later allocations of the test or the next round.
      ug_fail_allocation_after(n);
      status = ug_initialize_molv_param(4, p.get());
      ug_fail_allocation_after(0);
    });
    // Which of the three codes appears depends on the allocation that fails, and the test does not
    // tie one to a given n.
    EXPECT_TRUE(status == 100418 || status == 100419 || status == 100420) << status;
    // The defaults were not copied: the call stopped at the failing row.
    EXPECT_LT(p->Number_of_Char_Params + p->Number_of_Double_Params + p->Number_of_Int_Params, 82);
  }
}

// ---------------------------------------------------------------------------
// Program-parameter registry. Registrations last for the process, so each
// test runs in a child process of its own.
// ---------------------------------------------------------------------------

INT_ g_planar_calls = 0;

// Module table that adds one integer with default 3 and then changes an entry defined elsewhere.
// It expects nsmth to be in the registry already, so it has to run after the table that defines
// it.
INT_ planar_table(UG_Param_Struct *p)
{
  // Lets a test see how often the registry builder ran this function.
  ++g_planar_calls;
  const INT_ status = ug_set_int_param_struct("planar_flag", "", "Planar flag.", "", 1, 0, 3, 0, 5, p);
  if (status)
    return status;
  // Defaults are copied into the values before the poke below, so that the copy does not overwrite
  // the 50.
  ug_set_param_def(p);
  // Poke a value past its bounds, as a table with its own rules might.
  INT_ v = 0;
  // The lookup returns the entry's index, used here directly as a subscript; v merely receives the
  // current value.
  p->Int_Param_Value[ug_get_int_param_("nsmth", &v, p)] = 50;
  return 0;
}

// Adds no entry and fails with 777. ug_error prints the message and hands the code back as the
// status.
INT_ failing_table(UG_Param_Struct *)
{
  return ug_error(777, "table could not be defined");
}

// Each N makes a separate function, so registering many of them does not count as repeating one.
// The default equals N, which lets a test tell from the value of f49 that the right function ran.
template <int N> INT_ numbered_table(UG_Param_Struct *p)
{
  const std::string name = "f" + std::to_string(N);
  const INT_ status = ug_set_int_param_struct(name.c_str(), "", "", "", 1, 0, N, 0, 0, p);
  if (status == 0)
    ug_set_param_def(p);
  return status;
}

// The comma fold registers from left to right, so the highest number comes last and is the one
// that meets a full list.
template <int... N> void register_numbered(std::integer_sequence<int, N...>)
{
  (ug_set_prog_param_function2(numbered_table<N>), ...);
}

TEST(ProgParam, WithNothingRegisteredBuildsTheCoreTableForCode0)
{
  run_in_child([] {
    EXPECT_EQ(ug_check_prog_param_functions(), 0);
    Argv argv({"mmsg=2"});
    // A non-null start value shows that the call really writes p. It is not dereferenced, and the
    // ASSERT returns before ParamPtr could take it over.
    UG_Param_Struct *p = reinterpret_cast<UG_Param_Struct *>(0x1);
    ASSERT_EQ(ug_set_prog_param(argv.get(), argv.argc, 0, 0, 0, &p), 0);
    ParamPtr owned(p);
    // No code was set, so code 0 applies. With no family function registered, the registry holds
    // just the 20 + 6 core entries.
    EXPECT_EQ(p->Number_of_Char_Params, 20);
    EXPECT_EQ(p->Number_of_Int_Params, 6);
    EXPECT_EQ(value_of(p, "Message_Flag"), "2");
    EXPECT_EQ(value_of(p, "Output_Grid_File_Name"), ".b8.ugrid");
  });
}

TEST(ProgParam, BuildsCoreFamilyAndModuleTablesOnce)
{
  run_in_child([] {
    ug_set_prog_param_code(2);
    // Functions of the first type take the program code and the registry, those of the second type
    // the registry alone. Each is registered twice to show that a repeat is ignored.
    ug_set_prog_param_function1(ug_initialize_molv_param);
    ug_set_prog_param_function1(ug_initialize_molv_param);
    ug_set_prog_param_function2(planar_table);
    ug_set_prog_param_function2(planar_table);
    EXPECT_EQ(ug_check_prog_param_functions(), 1);

    // planar_flag comes from the module table, so the vector can set it only if it is applied
    // after the tables are built.
    Argv argv({"-quad", "planar_flag=4"});
    UG_Param_Struct *p = nullptr;
    g_planar_calls = 0;
    ASSERT_EQ(ug_set_prog_param(argv.get(), argv.argc, 0, 0, 0, &p), 0);
    ParamPtr unchecked(p);
    EXPECT_EQ(g_planar_calls, 1);
    // Core entries for code 2 are 29 + 8 = 37, the family adds 77 and planar_table adds 1. A table
    // built twice would break the sum.
    EXPECT_EQ(p->Number_of_Char_Params + p->Number_of_Double_Params + p->Number_of_Int_Params, 37 + 77 + 1);
    EXPECT_EQ(value_of(p, "mquad"), "1");
    EXPECT_EQ(value_of(p, "mpp"), "3");
    EXPECT_EQ(value_of(p, "planar_flag"), "4");
    INT_ v = 0;
    const INT_ nsmth = ug_get_int_param_("nsmth", &v, p);
    // With the third argument 0 the poked value stays out of range. The next call passes 1, and
    // the same entry comes back as 10.
    EXPECT_EQ(p->Int_Param_Value[nsmth], 50);

    // p is pointed at a new registry while unchecked still owns the first. The index nsmth stays
    // valid because the same tables are built in the same order.
    ASSERT_EQ(ug_set_prog_param(argv.get(), argv.argc, 1, 0, 0, &p), 0);
    ParamPtr checked(p);
    EXPECT_EQ(p->Int_Param_Value[nsmth], 10);

    // Unknown words with the ignore flag still give a registry.
    Argv unknown({"no_such_word=1", "mmsg", "2"});
    ASSERT_EQ(ug_set_prog_param(unknown.get(), unknown.argc, 0, 1, 0, &p), 0);
    ParamPtr ignored(p);
    EXPECT_EQ(value_of(p, "Message_Flag"), "2");

    // Without it they fail the build, and the registry is released.
    INT_ status = 0;
    // Before this call p still points at the registry owned by ignored. The null afterwards
    // therefore comes from the failed build, and the older registry is not lost.
    const CapturedOutput out =
        capture_output([&] { status = ug_set_prog_param(unknown.get(), unknown.argc, 0, 0, 0, &p); });
    EXPECT_EQ(status, 434);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(out.err, unknown_line("no_such_word") + k434);
  });
}

TEST(ProgParam, FailingTableReleasesTheRegistry)
{
  run_in_child([] {
    ug_set_prog_param_function2(failing_table);
    UG_Param_Struct *p = reinterpret_cast<UG_Param_Struct *>(0x1);
    INT_ status = 0;
    // A null vector with a count of 0 is accepted, so the failure can come only from the table.
    const CapturedOutput out = capture_output([&] { status = ug_set_prog_param(nullptr, 0, 0, 0, 0, &p); });
    EXPECT_EQ(status, 777);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(out.err, "*** ERROR 777 : table could not be defined ***\n");
  });
}

TEST(ProgParam, SlotsHoldFiftyFunctionsOfEachType)
{
  run_in_child([] {
    // Registers f0 to f50, one more than the list holds.
    register_numbered(std::make_integer_sequence<int, 51>());
    UG_Param_Struct *p = nullptr;
    ASSERT_EQ(ug_set_prog_param(nullptr, 0, 0, 0, 0, &p), 0);
    ParamPtr owned(p);
    EXPECT_EQ(value_of(p, "f0"), "0");
    EXPECT_EQ(value_of(p, "f49"), "49");
    // The function past the fiftieth is left out without an error: the build still returns 0, f49
    // fills the last slot and f50 does not exist.
    EXPECT_EQ(value_of(p, "f50"), "<none>");
  });
}

} // namespace
