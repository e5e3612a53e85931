// Argument vectors and the word parser: one table of vectors with the
// registry values and the exact lines each one gives.
#include "ug_param_test_util.h"

#include <utility>

namespace
{

// The parser prints this once, before any setting is applied, so it also opens the output of
// vectors that fail; the tables below therefore store only what follows it.
const std::string kHeader = " \nUG PARAM : SETTING INPUT PARAMETERS FROM ARGUMENT VECTOR\n \n";
// The texts of these errors differ only in the number. 409 is a RESET that meets an unfinished
// list, 410 a value that cannot be read and 411 an option nested in an option's string. All three
// stop the scan, so later words are not applied, whereas 434 is returned after the remaining words
// have been handled.
const std::string k409 = "*** ERROR 409 : error processing input parameters ***\n";
const std::string k410 = "*** ERROR 410 : error processing input parameters ***\n";
const std::string k411 = "*** ERROR 411 : error processing input parameters ***\n";

// The volume mesher's set-up registry, plus a real list, a text entry and
// two options whose strings test nesting and a doubled blank.
ParamPtr volume_registry()
{
  // Builds a new registry on each call, so no test sees values set by another. The raw pointer
  // goes to its owner right after allocation, before the steps that can fail. The checks are
  // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  UG_Param_Struct *raw = nullptr;
  EXPECT_EQ(ug_malloc_param(&raw), 0);
  ParamPtr p(raw);
  EXPECT_EQ(ug_initialize_param(3, p.get()), 0);
  EXPECT_EQ(ug_initialize_molv_param(3, p.get()), 0);
  // The entry can be addressed by either name: the table sets it through Test_Reals and through
  // -reals.
  EXPECT_EQ(ug_set_double_param_struct("Test_Reals", "-reals", "Test list.", "", 1, 1, 0, 0, 0, p.get()), 0);
  EXPECT_EQ(ug_set_char_param_struct("Case_Label", "", "Label.", "", "none", 1, UG_PARAM_TEXT, p.get()), 0);
  // The string starts with -h, itself an option, so using -nest has to give error 411 and leave
  // Help_Flag at 0.
  EXPECT_EQ(ug_set_char_param_struct("-nest", "", "Nested.", "", "-h mmsg=2", 1, UG_PARAM_OPTION, p.get()),
            0);
  // The second blank ends the string: mdf=2 is applied, cdfr=1.5 is never reached and cdfr keeps
  // 1.1.
  EXPECT_EQ(ug_set_char_param_struct("-gap", "", "Gap.", "", "mdf=2  cdfr=1.5", 1, UG_PARAM_OPTION, p.get()),
            0);
  // Runs after all entries are in, the four added here included; put further registrations above
  // it.
  ug_set_param_def(p.get());
  return p;
}

// One vector with all that is expected of it. The text in the first field is attached to each
// check, since the cases share one loop and a failure would otherwise not say which vector caused
// it.
struct ParserCase {
  const char *what;
  std::vector<std::string> words;
  // With 0 an unknown or unreadable word is reported and gives status 434; with 1 such words pass
  // without a line and the status stays 0.
  INT_ ignore_flag;
  INT_ status;
  // Pairs of entry name and value as text, lists in brackets with commas, an empty list as [].
  // Only the entries named here are checked. The pointers are not owned, so the strings behind
  // them must outlive the table.
  std::vector<std::pair<const char *, const char *>> values;
  // Expected lines are exact, padding included, and are cut at 80 characters: an unknown name of
  // 3000 letters shows 69 of them after the 11 characters of the prefix. The stored value is not
  // cut.
  std::string out; // after the header
  std::string err;
};

// Each vector runs alone against a new registry, and its status, both output streams and the
// resulting values are compared. Output is compared as a whole, so an extra line fails a case just
// as a missing one does.
TEST(ParamParser, TableOfVectors)
{
  // Kept as a named string because the long text case stores its c_str() pointer, which would
  // dangle if it came from a temporary.
  const std::string long_x(2000, 'x');
  // For a list, a first word without a comma is a count and one with a comma holds the values. In
  // "-bl_ids 3 7 8-9 mmsg=2" the count is 3, 7 leaves two to come, 8-9 supplies both, and mmsg=2
  // is read as a setting again. Options expand into several settings: -grow1 gives mdf=2, cdfs=1.0
  // and cdfr=1.2, but no line is expected for cdfs, which already holds 1.
  const ParserCase cases[] = {
      {"name and value as two words",
       {"mmsg", "2"},
       0,
       0,
       {{"Message_Flag", "2"}},
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
      {"name=value",
       {"mmsg=2"},
       0,
       0,
       {{"Message_Flag", "2"}},
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
      {"-name=value",
       {"-mmsg=2"},
       0,
       0,
       {{"Message_Flag", "2"}},
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
      {"the real name with a suffix sets the value",
       {"Message_Flag@def=2"},
       0,
       0,
       {{"Message_Flag", "2"}, {"Message_Flag@def", "1"}},
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
      {"an option followed by an option",
       {"-h", "-no_back"},
       0,
       0,
       {{"Help_Flag", "1"}, {"BG_Flag", "0"}},
       "UG PARAM : Help_Flag                   = 1         \n"
       "UG PARAM : BG_Flag                     = 0         \n",
       ""},
      {"an option taking a value, value as the next word",
       {"-grow", "1.3", "mmsg=0"},
       0,
       0,
       {{"mdf", "2"}, {"cdfs", "1"}, {"cdfr", "1.3"}, {"Message_Flag", "0"}},
       "UG PARAM : mdf                         = 2         \n"
       "UG PARAM : cdfr                        = 1.3       \n"
       "UG PARAM : Message_Flag                = 0         \n",
       ""},
      {"an option taking a value, option=value",
       {"-grow=1.3"},
       0,
       0,
       {{"mdf", "2"}, {"cdfr", "1.3"}},
       "UG PARAM : mdf                         = 2         \n"
       "UG PARAM : cdfr                        = 1.3       \n",
       ""},
      {"a fixed string of settings",
       {"-grow1"},
       0,
       0,
       {{"mdf", "2"}, {"cdfr", "1.2"}},
       "UG PARAM : mdf                         = 2         \n"
       "UG PARAM : cdfr                        = 1.2       \n",
       ""},
      {"an option taking a value at the end of the vector",
       {"-grow"},
       0,
       434,
       {{"mdf", "1"}},
       "",
       "UG PARAM : -grow                       = PARAMETER VALUE MISSING\n" + k434},
      {"a name at the end of the vector",
       {"mmsg=2", "nsmth"},
       0,
       434,
       {{"Message_Flag", "2"}, {"nsmth", "3"}},
       "UG PARAM : Message_Flag                = 2         \n",
       "UG PARAM : nsmth                       = PARAMETER VALUE MISSING\n" + k434},
      {"nothing after =",
       {"nsmth="},
       0,
       434,
       {{"nsmth", "3"}},
       "",
       "UG PARAM : nsmth                       = PARAMETER VALUE MISSING\n" + k434},
      {"= first",
       {"=5"},
       0,
       434,
       {},
       "",
       "UG PARAM : =5                          = UNREADABLE PARAMETER STRING\n" + k434},
      {"a name followed by a word that is not its value",
       {"mmsg", "mier=1", "nsmth=5"},
       0,
       410,
       {{"Message_Flag", "1"}, {"nsmth", "3"}},
       "",
       k410 + "*** word 'mmsg mier=1': not an integer ***\n"},
      {"unknown names are counted and the scan goes on",
       {"no_such_name=3", "nsmth", "5", "-no_such_option"},
       0,
       434,
       {{"nsmth", "5"}},
       "UG PARAM : nsmth                       = 5         \n",
       "UG PARAM : no_such_name                = UNKNOWN PARAMETER NAME\n"
       "UG PARAM : -no_such_option             = UNKNOWN PARAMETER NAME\n" +
           k434},
      {"integer list with ranges",
       {"BC_IDs", "1,3-5,-2"},
       0,
       0,
       {{"BC_IDs", "[1,3,4,5,-2]"}},
       "UG PARAM : BC_IDs                  [ 0]= 1         \n"
       "UG PARAM : BC_IDs                  [ 1]= 3         \n"
       "UG PARAM : BC_IDs                  [ 2]= 4         \n"
       "UG PARAM : BC_IDs                  [ 3]= 5         \n"
       "UG PARAM : BC_IDs                  [ 4]= -2        \n",
       ""},
      {"integer list given by its count, a range word counting for its values",
       {"-bl_ids", "3", "7", "8-9", "mmsg=2"},
       0,
       0,
       {{"BL_IDs", "[7,8,9]"}, {"Message_Flag", "2"}},
       "UG PARAM : BL_IDs                  [ 0]= 7         \n"
       "UG PARAM : BL_IDs                  [ 1]= 8         \n"
       "UG PARAM : BL_IDs                  [ 2]= 9         \n"
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
      {"real list by count: 2.5 announces two values",
       {"Test_Reals", "2.5", "1.5", "2"},
       0,
       0,
       {{"Test_Reals", "[1.5,2]"}},
       "UG PARAM : Test_Reals              [ 0]= 1.5       \n"
       "UG PARAM : Test_Reals              [ 1]= 2         \n",
       ""},
      {"real list of one value ends with a comma",
       {"-reals=2.5,"},
       0,
       0,
       {{"Test_Reals", "[2.5]"}},
       "UG PARAM : Test_Reals              [ 0]= 2.5       \n",
       ""},
      // The count did not serve as a value, so it is examined as a word too.
      {"a count of 0",
       {"BC_IDs", "0"},
       0,
       434,
       {{"BC_IDs", "[]"}},
       "",
       "UG PARAM : BC_IDs                      = PARAMETER VALUE MISSING\n"
       "UG PARAM : 0                           = UNKNOWN PARAMETER NAME\n" +
           k434},
      {"RESET with values pending",
       {"BC_IDs", "3", "7", "RESET", "mmsg=2"},
       0,
       409,
       {{"BC_IDs", "[]"}, {"Message_Flag", "1"}},
       "",
       k409},
      {"RESET with nothing pending",
       {"RESET", "mmsg=2"},
       0,
       0,
       {{"Message_Flag", "2"}},
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
      {"an option inside a string of settings", {"-nest"}, 0, 411, {{"Help_Flag", "0"}}, "", k411},
      {"two blanks in a row end the string of settings",
       {"-gap"},
       0,
       0,
       {{"mdf", "2"}, {"cdfr", "1.1"}},
       "UG PARAM : mdf                         = 2         \n",
       ""},
      {"words with # are passed over, and so is a name paired with one",
       {"#comment", "mmsg", "#note", "nsmth=4"},
       0,
       0,
       {{"Message_Flag", "1"}, {"nsmth", "4"}},
       "UG PARAM : nsmth                       = 4         \n",
       ""},
      {"hidden entries are set without a line",
       {"-Memory_Monitor"},
       0,
       0,
       {{"Memory_Monitor_Flag", "1"}},
       "",
       ""},
      {"clamped values are shown as stored",
       {"ctol=0.99", "mpp", "0"},
       0,
       0,
       {{"ctol", "0.94"}, {"mpp", "1"}},
       "UG PARAM : ctol                        = 0.94      \n"
       "UG PARAM : mpp                         = 1         \n",
       ""},
      // Words of any length are held whole; only the lines are cut.
      {"a long text value",
       {"Case_Label=" + std::string(2000, 'x')},
       0,
       0,
       {{"Case_Label", long_x.c_str()}},
       "UG PARAM : Case_Label                  = " + std::string(39, 'x') + "\n",
       ""},
      {"a long unknown name",
       {std::string(3000, 'n') + "=1", "abcdefghijklmnopqrstuvwxyz0123=2"},
       0,
       434,
       {},
       "",
       "UG PARAM : " + std::string(69, 'n') + "\n" +
           "UG PARAM : abcdefghijklmnopqrstuvwxyz0123= UNKNOWN PARAMETER NAME\n" + k434},
      {"text values",
       {"Case_Label", "wing"},
       0,
       0,
       {{"Case_Label", "wing"}},
       "UG PARAM : Case_Label                  = wing" + std::string(35, ' ') + "\n",
       ""},
      {"ignore flag: unknown words pass silently",
       {"mmsg", "2", "-no_such_word", "=x"},
       1,
       0,
       {{"Message_Flag", "2"}},
       "UG PARAM : Message_Flag                = 2         \n",
       ""},
  };

  for (const ParserCase &c : cases) {
    ParamPtr p = volume_registry();
    Argv argv(c.words);
    // No case expects -99, so a status that was never assigned cannot pass for a result.
    INT_ status = -99;
    const CapturedOutput out = capture_output(
        [&] { status = ug_set_params_from_arg(argv.get(), argv.argc, c.ignore_flag, 1, p.get()); });
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(out.out, kHeader + c.out) << c.what;
    EXPECT_EQ(out.err, c.err) << c.what;
    for (const auto &[name, value] : c.values)
      EXPECT_EQ(value_of(p.get(), name), value) << c.what << ": " << name;
    // The parser keeps an unfinished list between calls, so its state is cleared before this
    // registry is destroyed at the end of the pass and the next case starts with nothing pending.
    ug_reset_param_parser();
  }
}

// A number in another base than its digits suggest is said as read; a word
// that holds no number of its entry's kind is refused by name, with why.
TEST(ParamParser, NumbersAreReadAsWrittenOrSaidAsRead)
{
  // The trailing x makes the word invalid however its 200000 digits are treated. The message must
  // not repeat it whole: it quotes 61 characters, that is ngen= and 56 sevens, then three dots.
  const std::string long_word = "ngen=" + std::string(200000, '7') + "x";
  // Applies to nqual=08: the leading 0 selects octal, where 8 is not a digit. The same text for a
  // real, as in cdfs=010, is plain decimal 10.
  const std::string why_octal = "not an octal number (a leading 0 reads the digits after it as octal)";
  const struct {
    std::vector<std::string> words;
    INT_ status;
    // A refused word leaves the entry at its default, so the failing cases list values such as 2
    // for nqual and 10000 for ngen.
    const char *name, *value; // the entry afterwards
    // The notice gives the number as read, the setting line the number as stored. For -0X1f the
    // notice says -31, from 1*16 + 15 with the sign, and the entry ends at 0. For -0X1.8P1 it says
    // -3, from 1.5 * 2, and again 0 is stored.
    std::string out;          // after the header
    std::string err;
  } cases[] = {
      {{"nqual=010"},
       0,
       "nqual",
       "8",
       "UG PARAM : word 'nqual=010' is read as octal: nqual = 8\n"
       "UG PARAM : nqual                       = 8         \n",
       ""},
      {{"nqual", "007"},
       0,
       "nqual",
       "7",
       "UG PARAM : word 'nqual 007' is read as octal: nqual = 7\n"
       "UG PARAM : nqual                       = 7         \n",
       ""},
      {{"ngen=0x10"},
       0,
       "ngen",
       "16",
       "UG PARAM : word 'ngen=0x10' is read as hexadecimal: ngen = 16\n"
       "UG PARAM : ngen                        = 16        \n",
       ""},
      {{"-ngen=-0X1f"},
       0,
       "ngen",
       "0",
       "UG PARAM : word '-ngen=-0X1f' is read as hexadecimal: -ngen = -31\n"
       "UG PARAM : ngen                        = 0         \n",
       ""},
      // Reals in hexadecimal, alone, in a list and as values announced by a
      // count; a leading 0 in a real is no octal.
      {{"cdfs=0x1p-2"},
       0,
       "cdfs",
       "0.25",
       "UG PARAM : word 'cdfs=0x1p-2' is read as hexadecimal: cdfs = 0.25\n"
       "UG PARAM : cdfs                        = 0.25      \n",
       ""},
      {{"cdfs", "-0X1.8P1"},
       0,
       "cdfs",
       "0",
       "UG PARAM : word 'cdfs -0X1.8P1' is read as hexadecimal: cdfs = -3\n"
       "UG PARAM : cdfs                        = 0         \n",
       ""},
      {{"Test_Reals=0.5,0x1.999999999999ap-4"},
       0,
       "Test_Reals",
       "[0.5,0.1]",
       "UG PARAM : word 'Test_Reals=0.5,0x1.999999999999ap-4' is read as hexadecimal: Test_Reals = 0.5,0.1\n"
       "UG PARAM : Test_Reals              [ 0]= 0.5       \n"
       "UG PARAM : Test_Reals              [ 1]= 0.1       \n",
       ""},
      {{"Test_Reals", "2", "1.5", "0x10"},
       0,
       "Test_Reals",
       "[1.5,16]",
       "UG PARAM : word '0x10' is read as hexadecimal: Test_Reals = 16\n"
       "UG PARAM : Test_Reals              [ 0]= 1.5       \n"
       "UG PARAM : Test_Reals              [ 1]= 16        \n",
       ""},
      {{"cdfs=010", "Test_Reals=0.5,2"},
       0,
       "cdfs",
       "10",
       "UG PARAM : cdfs                        = 10        \n"
       "UG PARAM : Test_Reals              [ 0]= 0.5       \n"
       "UG PARAM : Test_Reals              [ 1]= 2         \n",
       ""},
      // Plain decimals and a lone 0 are read as written: no line of their own.
      {{"nqual=0", "ngen=10"},
       0,
       "ngen",
       "10",
       "UG PARAM : nqual                       = 0         \n"
       "UG PARAM : ngen                        = 10        \n",
       ""},
      {{"nqual=08"}, 410, "nqual", "2", "", k410 + "*** word 'nqual=08': " + why_octal + " ***\n"},
      {{"ngen=0x"}, 410, "ngen", "10000", "", k410 + "*** word 'ngen=0x': not a hexadecimal number ***\n"},
      {{"ngen=nan"}, 410, "ngen", "10000", "", k410 + "*** word 'ngen=nan': not a finite number ***\n"},
      {{"cdfs=nan"}, 410, "cdfs", "1", "", k410 + "*** word 'cdfs=nan': not a finite number ***\n"},
      {{"cdfs", "1e999"}, 410, "cdfs", "1", "", k410 + "*** word 'cdfs 1e999': not a finite number ***\n"},
      {{"cdfs=1.5x"}, 410, "cdfs", "1", "", k410 + "*** word 'cdfs=1.5x': not a number ***\n"},
      {{"nqual=1.5"}, 410, "nqual", "2", "", k410 + "*** word 'nqual=1.5': not an integer ***\n"},
      {{"nqual=1=2"}, 410, "nqual", "2", "", k410 + "*** word 'nqual=1=2': not an integer ***\n"},
      {{"nqual===1"}, 410, "nqual", "2", "", k410 + "*** word 'nqual===1': not an integer ***\n"},
      {{"Test_Reals=1,x,3"},
       410,
       "Test_Reals",
       "[]",
       "",
       k410 + "*** word 'Test_Reals=1,x,3': item 'x' is not a number ***\n"},
      {{long_word},
       410,
       "ngen",
       "10000",
       "",
       k410 + "*** word '" + long_word.substr(0, 61) + "...': not an integer ***\n"},
  };
  for (const auto &c : cases) {
    ParamPtr p = volume_registry();
    Argv argv(c.words);
    INT_ status = -99;
    const CapturedOutput out =
        capture_output([&] { status = ug_set_params_from_arg(argv.get(), argv.argc, 0, 1, p.get()); });
    // Cut to 20 characters so that a failure of the very long word does not flood the test log.
    const std::string what = c.words[0].substr(0, 20);
    EXPECT_EQ(status, c.status) << what;
    EXPECT_EQ(out.out, kHeader + c.out) << what;
    EXPECT_EQ(out.err, c.err) << what;
    EXPECT_EQ(value_of(p.get(), c.name), c.value) << what;
    // As in the table above, clears what the parser remembers while the registry still exists.
    ug_reset_param_parser();
  }
}

// Both calls return 0 without even the header, although the report flag is 1.
TEST(ParamParser, ShortVectorsAndNullRegistrySetNothing)
{
  ParamPtr p = volume_registry();
  Argv empty({});
  const CapturedOutput out = capture_output([&] {
    EXPECT_EQ(ug_set_params_from_arg(empty.get(), empty.argc, 0, 1, p.get()), 0);
    Argv one({"mmsg=2"});
    // The vector holds a valid setting, so only the null registry can be what keeps it from being
    // applied and reported.
    EXPECT_EQ(ug_set_params_from_arg(one.get(), one.argc, 0, 1, nullptr), 0);
  });
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "");
}

// The report flag governs the lines only: BC_IDs is still stored. Its value 1,2 has a comma and is
// therefore the list itself, not a count.
TEST(ParamParser, WithoutTheReportFlagNothingIsWritten)
{
  ParamPtr p = volume_registry();
  Argv argv({"mmsg", "2", "BC_IDs", "1,2"});
  const CapturedOutput out =
      capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(argv.get(), argv.argc, 0, 0, p.get()), 0); });
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[1,2]");
}

// A list announced by a count at the end of one vector takes its values from
// the next vector applied to the same registry, but never from a vector
// applied to a new registry.
TEST(ParamParser, PendingListsStayWithTheirRegistry)
{
  ParamPtr p = volume_registry();
  // The count announces three values and only 4 follows, so the vector ends with two still to
  // come. That is not an error at this point: the status is 0.
  Argv first({"mmsg=2", "BC_IDs", "3", "4"});
  // 5-6 stands for two values and completes the list, after which nsmth=5 is read as an ordinary
  // setting.
  Argv second({"5-6", "nsmth=5"});
  capture_output([&] {
    EXPECT_EQ(ug_set_params_from_arg(first.get(), first.argc, 0, 0, p.get()), 0);
    EXPECT_EQ(ug_set_params_from_arg(second.get(), second.argc, 0, 0, p.get()), 0);
  });
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[4,5,6]");
  EXPECT_EQ(value_of(p.get(), "nsmth"), "5");

  Argv open({"BC_IDs", "3", "4"});
  capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(open.get(), open.argc, 0, 0, p.get()), 0); });
  // Created while the first registry is still alive, so the two cannot share an address and the
  // parser has no way to take one for the other.
  ParamPtr fresh = volume_registry();
  // Had the open list been carried over, this word would have been taken as its next value;
  // instead it must set Message_Flag.
  Argv next({"mmsg=2"});
  capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(next.get(), next.argc, 0, 0, fresh.get()), 0); });
  EXPECT_EQ(value_of(fresh.get(), "Message_Flag"), "2");
  EXPECT_EQ(value_of(fresh.get(), "BC_IDs"), "[]");
}

// After a RESET error the open list is gone: the next vector is read afresh.
TEST(ParamParser, ResetErrorLeavesNoOpenList)
{
  ParamPtr p = volume_registry();
  // The RESET arrives with two of three values missing, which gives 409 and discards the 4 already
  // read.
  Argv first({"BC_IDs", "3", "4", "RESET"});
  // With no list open, 7 is examined as a name and is unknown, hence 434 from the second call.
  Argv second({"7"});
  CapturedOutput out = capture_output([&] {
    EXPECT_EQ(ug_set_params_from_arg(first.get(), first.argc, 0, 0, p.get()), 409);
    EXPECT_EQ(ug_set_params_from_arg(second.get(), second.argc, 0, 0, p.get()), 434);
  });
  // Error lines are written even though the report flag is 0 in both calls.
  EXPECT_EQ(out.err, k409 + "UG PARAM : 7                           = UNKNOWN PARAMETER NAME\n" + k434);
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[]");
}

// Drives the step for a single word directly, with the append flag on and the set flag off:
// settings are written to an output vector as separate name and value words while the registry
// stays as it was.
TEST(ParamParser, AppendFlagRecordsEachSetting)
{
  ParamPtr p = volume_registry();
  char **out_argv = nullptr;
  INT_ out_argc = 0;
  // A null list only creates the vector, with one empty word in front, so the count is 1 before
  // the first setting is recorded.
  ASSERT_EQ(ug_add_list_arg(nullptr, &out_argc, &out_argv), 0);
  std::string expansion, name;
  INT_ state = 0;
  // The result -6 marks that the second word served as the value; the calls below, whose word
  // needs no other, return 0.
  EXPECT_EQ(ug_set_param_from_string(&out_argv, &expansion, &name, "mmsg", "2", &out_argc, 0, &state, 1, 0,
                                     p.get()),
            -6);
  // The comma is kept in the recorded word: without it, 4 would be read back as a count of four
  // values.
  EXPECT_EQ(ug_set_param_from_string(&out_argv, &expansion, &name, "BC_IDs=4,", "", &out_argc, 0, &state, 1,
                                     0, p.get()),
            0);
  EXPECT_EQ(ug_set_param_from_string(&out_argv, &expansion, &name, "cdfr=1.25", "", &out_argc, 0, &state, 1,
                                     0, p.get()),
            0);
  // An option that stands for a string of settings is not recorded itself. Its string comes back
  // in expansion and the state becomes 2, leaving the settings in it to be handled by the caller.
  EXPECT_EQ(ug_set_param_from_string(&out_argv, &expansion, &name, "-grow1", "", &out_argc, 0, &state, 1, 0,
                                     p.get()),
            0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(expansion, "mdf=2 cdfs=1.0 cdfr=1.2");
  // One empty word and three pairs of name and value make seven; -grow1 added nothing.
  ASSERT_EQ(out_argc, 7);
  const char *expected[] = {"", "mmsg", "2", "BC_IDs", "4,", "cdfr", "1.25"};
  for (INT_ k = 0; k < out_argc; ++k)
    EXPECT_STREQ(out_argv[k], expected[k]);
  EXPECT_EQ(out_argv[7], nullptr);
  // Nothing was stored: the set flag was off.
  EXPECT_EQ(value_of(p.get(), "Message_Flag"), "1");
  ug_free_argv(out_argv);
}

// Only the first = separates, so a=b=c has the value b=c; this is why nqual=1=2 is refused above
// as a bad integer. A third word is dropped. Negative results tell the failures apart: -4 no
// value, -5 nothing after =, -2 nothing before it, -1 a blank text or one with #.
TEST(ParamName, SplitsWordsIntoNameAndValue)
{
  struct Case {
    const char *text;
    INT_ result;
    const char *name, *value;
  } cases[] = {
      {"mmsg 2", 0, "mmsg", "2"}, {"mmsg=2", 0, "mmsg", "2"}, {"a=b=c", 0, "a", "b=c"},
      {"mmsg", -4, "mmsg", ""},   {"mmsg=", -5, "mmsg", ""},  {"=2", -2, "", ""},
      {"   ", -1, "", ""},        {"x#y", -1, "", ""},        {"a b c", 0, "a", "b"},
  };
  for (const Case &c : cases) {
    std::string name, value;
    EXPECT_EQ(ug_get_param_name_from_string(c.text, &name, &value), c.result) << c.text;
    // For the other results only the code is checked, so the name and value listed for them, as
    // with "mmsg=", are not compared.
    if (c.result == 0 || c.result == -4) {
      EXPECT_EQ(name, c.name) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ArgVectors, BuildersWriteTheWordsTheParserReads)
{
  char **v = nullptr;
  INT_ n = 0;
  const INT_ one[] = {5};
  const INT_ three[] = {1, 2, 3};
  const double reals[] = {0.1, 2.0};
  // Starting from a null vector, the first append also creates the empty leading word. Runs of
  // blanks separate words and add none, so this leaves three entries.
  ASSERT_EQ(ug_add_list_arg("  -grow   1.3 ", &n, &v), 0);
  ASSERT_EQ(ug_add_flag_arg("", &n, &v), 0); // nothing appended
  ASSERT_EQ(ug_add_char_arg("text", &n, &v), 0);
  ASSERT_EQ(ug_add_int_arg(-7, &n, &v), 0);
  // Written as 0.1, the short text that reads back to the same double, not as a longer expansion
  // of its digits.
  ASSERT_EQ(ug_add_double_arg(0.1, &n, &v), 0);
  // A single value gets a trailing comma, "5,", because the parser would take a bare 5 as a count.
  ASSERT_EQ(ug_add_int_vector_arg(1, one, &n, &v), 0);
  ASSERT_EQ(ug_add_int_vector_arg(3, three, &n, &v), 0);
  // An empty list appends nothing, even with a valid pointer.
  ASSERT_EQ(ug_add_int_vector_arg(0, three, &n, &v), 0);
  ASSERT_EQ(ug_add_double_vector_arg(2, reals, &n, &v), 0);
  ASSERT_EQ(ug_add_flag_param_arg("-quad", &n, &v), 0);
  ASSERT_EQ(ug_add_char_param_arg("Case_Label", "wing", &n, &v), 0);
  ASSERT_EQ(ug_add_int_param_arg("mier", 1, &n, &v), 0);
  ASSERT_EQ(ug_add_double_param_arg("cdfr", 1.25, &n, &v), 0);
  ASSERT_EQ(ug_add_int_vector_param_arg("BC_IDs", 1, one, &n, &v), 0);
  ASSERT_EQ(ug_add_double_vector_param_arg("Test_Reals", 2, reals, &n, &v), 0);
  // With no values the name is left out too; a name alone would make the parser report a missing
  // value.
  ASSERT_EQ(ug_add_double_vector_param_arg("Test_Reals", 0, reals, &n, &v), 0);
  const char *expected[] = {"",
                            "-grow",
                            "1.3",
                            "text",
                            "-7",
                            "0.1",
                            "5,",
                            "1,2,3",
                            "0.1,2",
                            "-quad",
                            "Case_Label=wing",
                            "mier=1",
                            "cdfr=1.25",
                            "BC_IDs=5,",
                            "Test_Reals=0.1,2"};
  ASSERT_EQ(n, 15);
  for (INT_ k = 0; k < n; ++k)
    EXPECT_STREQ(v[k], expected[k]) << k;
  // The count leaves out the closing null pointer, which must follow the last word.
  EXPECT_EQ(v[n], nullptr);
  ug_free_argv(v);
  ug_free_argv(nullptr);
}

TEST(ArgVectors, AllocationFailuresLeaveAValidVector)
{
  char **v = nullptr;
  INT_ n = 0;
  CapturedOutput out = capture_output([&] {
    // An argument of k makes the k-th allocation from here fail, and 0 turns this off again. Here
    // the very first one fails, so no vector comes into being and the null pointer and zero count
    // can be used again below.
    ug_fail_allocation_after(1);
    EXPECT_EQ(ug_add_list_arg("a", &n, &v), 100427);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(n, 0);
    ug_fail_allocation_after(0);
    ASSERT_EQ(ug_add_list_arg("a b", &n, &v), 0);
    ug_fail_allocation_after(1);
    EXPECT_EQ(ug_add_flag_arg("c", &n, &v), 100423);
    // The first allocation, which grows the pointer array, succeeds and the copy of the word
    // fails. The different number, 100424 instead of 100423, shows which of the two it was.
    ug_fail_allocation_after(2);
    EXPECT_EQ(ug_add_flag_arg("d", &n, &v), 100424);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(out.err, "*** ERROR 100427 : unable to allocate required memory ***\n"
                     "*** ERROR 100423 : unable to allocate required memory ***\n"
                     "*** ERROR 100424 : unable to allocate required memory ***\n");
  // Three entries are the empty word, a and b: neither failed append is counted, and the null
  // pointer still closes the vector.
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(v[2], "b");
  EXPECT_EQ(v[3], nullptr);
  ug_free_argv(v);
}

// A list grows the vector once for all its words and then copies each word:
// a failure at every allocation in turn leaves a valid vector holding the
// words copied before it.
TEST(ArgVectors, ListGrowsTheVectorOnceThenCopiesEachWord)
{
  struct Step {
    INT_ status;
    INT_ appended;
  };
  // Indexed by the failing allocation minus one. The first allocation grows the array, the next
  // three copy a, b and c, and a fifth is never made, so the last row is the success. With k = 3,
  // for example, a is kept and the copy of b fails.
  const Step steps[] = {{100423, 0}, {100424, 0}, {100424, 1}, {100424, 2}, {0, 3}};
  for (int k = 1; k <= 5; ++k) {
    char **v = nullptr;
    INT_ n = 0;
    // Built before the failure is armed, so each pass starts from two entries, the empty word and
    // x.
    ASSERT_EQ(ug_add_list_arg("x", &n, &v), 0);
    INT_ status = -1;
    capture_output([&] {
      ug_fail_allocation_after(k);
      status = ug_add_list_arg(" a  b c ", &n, &v);
      // Needed above all when the armed failure was not reached: it would otherwise strike an
      // allocation made later.
      ug_fail_allocation_after(0);
    });
    const Step &s = steps[k - 1];
    EXPECT_EQ(status, s.status) << k;
    // Stops the test on a wrong count, because the loop below uses it to index both the vector and
    // the list of expected words.
    ASSERT_EQ(n, 2 + s.appended) << k;
    // The full result; a pass that failed earlier must hold a leading part of it.
    const char *words[] = {"", "x", "a", "b", "c"};
    for (INT_ i = 0; i < n; ++i)
      EXPECT_STREQ(v[i], words[i]) << k;
    EXPECT_EQ(v[n], nullptr) << k;
    ug_free_argv(v);
  }
}

// A vector that gives a registry all its settings must not end inside a
// list announced by its count: the values missing are reported and the list
// is dropped, so the next vector starts afresh.
TEST(ParamParser, EndOfTheSettingsRefusesAListStillOpen)
{
  ParamPtr p = volume_registry();
  Argv open({"mmsg=2", "BC_IDs", "3", "1", "2"});
  const CapturedOutput out = capture_output([&] {
    // Returns 0 with one of three values missing, since a further vector could still supply it.
    // Only the closing call below turns the gap into an error.
    EXPECT_EQ(ug_set_params_from_arg(open.get(), open.argc, 0, 0, p.get()), 0);
    EXPECT_EQ(ug_end_params_from_arg(p.get()), 434);
    // The second call finds nothing open, which shows that the first one dropped the list as well
    // as reporting it.
    EXPECT_EQ(ug_end_params_from_arg(p.get()), 0);
  });
  EXPECT_EQ(out.err, "UG PARAM : BC_IDs                      = PARAMETER VALUE MISSING\n" + k434);
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[]");
  // The 7 would have completed the list had it survived. It is now an unknown name and gives 434,
  // yet the scan goes on and nsmth is set.
  Argv next({"7", "nsmth=5"});
  capture_output([&] { EXPECT_EQ(ug_set_params_from_arg(next.get(), next.argc, 0, 0, p.get()), 434); });
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[]");
  EXPECT_EQ(value_of(p.get(), "nsmth"), "5");

  // The counterpart: both announced values are present, so closing reports nothing and the list is
  // kept.
  Argv full({"BC_IDs", "2", "1", "2"});
  capture_output([&] {
    EXPECT_EQ(ug_set_params_from_arg(full.get(), full.argc, 0, 0, p.get()), 0);
    EXPECT_EQ(ug_end_params_from_arg(p.get()), 0);
  });
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[1,2]");
}

// Vectors built by the appenders read back to the values they were built
// from, whatever their shape.
TEST(ArgVectors, RoundTripThroughTheParser)
{
  ParamPtr p = volume_registry();
  char **v = nullptr;
  INT_ n = 0;
  const INT_ one[] = {9};
  const double reals[] = {0.125, 3.0, 1e-7};
  ASSERT_EQ(ug_add_list_arg(nullptr, &n, &v), 0);
  ASSERT_EQ(ug_add_int_vector_param_arg("BC_IDs", 1, one, &n, &v), 0);
  // Name and values go in as two words here, unlike BC_IDs above. The value word contains commas,
  // so the parser takes it as the list and not as a count.
  ASSERT_EQ(ug_add_flag_arg("Test_Reals", &n, &v), 0);
  ASSERT_EQ(ug_add_double_vector_arg(3, reals, &n, &v), 0);
  ASSERT_EQ(ug_add_double_param_arg("cdfr", 1.0 / 3.0, &n, &v), 0);
  // Comes after cdfr on purpose: settings apply in order, so the option's 1.5 replaces the third
  // written just before, and it sets cdfs to 0.5 as well.
  ASSERT_EQ(ug_add_flag_arg("-grow2", &n, &v), 0);
  EXPECT_EQ(ug_set_params_from_arg(v, n, 0, 0, p.get()), 0);
  // Freed before the values are read back, so the checks below rest on what the registry itself
  // holds.
  ug_free_argv(v);
  EXPECT_EQ(value_of(p.get(), "BC_IDs"), "[9]");
  EXPECT_EQ(value_of(p.get(), "Test_Reals"), "[0.125,3,1e-07]");
  EXPECT_EQ(value_of(p.get(), "cdfr"), "1.5"); // -grow2 came last
  EXPECT_EQ(value_of(p.get(), "cdfs"), "0.5");
}

} // namespace
