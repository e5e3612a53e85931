// The registry: name tests, clamping and suffixes, report lines, list pools,
// growth and allocation failures, value texts and integer ranges.
#include "ug_param_test_util.h"

#include <algorithm>
#include <cstring>

namespace
{

// Gives every test its own registry and switches the allocation failure counter off afterwards.
// The counter is not part of the registry, so a test that stops early at a failed ASSERT would
// otherwise leave it armed for the next one.
class Registry : public testing::Test
{
protected:
  void SetUp() override
  {
    // The registry comes back through a raw pointer and passes to p only after the status check. A
    // failed ASSERT here also keeps the test body from running with an empty p.
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    p.reset(raw);
  }
  void TearDown() override { ug_fail_allocation_after(0); }
  ParamPtr p;
};

// One lookup of query against a name and its alternatives: 1 is a match, 0 is no match, and -1 is
// a query with a suffix that is too long.
struct NameCase {
  const char *name;
  const char *alts;
  const char *query;
  INT_ expected;
};

TEST(ParamName, MatchesNamesAlternativesMinusFormsAndSuffixes)
{
  // These sit on both sides of the length limit for a query with a suffix: 24 + 4 = 28 characters
  // still match, while 29 give -1, whether the extra character is in the suffix (24 + 5) or in the
  // name (25 + 4).
  const std::string n24(24, 'a');
  const std::string n25(25, 'a');
  const std::string q28 = n24 + "@def";
  const std::string q29 = n24 + "@defx";
  const std::string q25 = n25 + "@def";
  // One extra leading minus is accepted in front of a name or an alternative, so "-mmsg" finds
  // "mmsg" and "--igrid" finds "-igrid". A second one is not, and a minus that belongs to the
  // alternative may not be left out. Alternatives are compared one word at a time, which is why
  // "-i -cad" matches nothing although that text occurs in the list.
  const NameCase cases[] = {
      {"Message_Flag", "mmsg", "Message_Flag", 1},
      {"Message_Flag", "mmsg", "-Message_Flag", 1},
      {"Message_Flag", "mmsg", "mmsg", 1},
      {"Message_Flag", "mmsg", "-mmsg", 1},
      {"Message_Flag", "mmsg", "--mmsg", 0},
      {"Message_Flag", "mmsg", "Message_Flag@def", 1},
      {"Message_Flag", "mmsg", "mmsg@def", 0},          // a suffix works with the name only
      {"Message_Flag", "mmsg", "-Message_Flag@def", 0}, // and not with the minus form
      {n24.c_str(), "", q28.c_str(), 1},
      {n24.c_str(), "", q29.c_str(), -1},
      {n25.c_str(), "", q25.c_str(), -1},
      {"Input_File_Name", "-i -cad -igrid -case", "-igrid", 1},
      {"Input_File_Name", "-i -cad -igrid -case", "--igrid", 1},
      {"Input_File_Name", "-i -cad -igrid -case", "igrid", 0},
      {"Input_File_Name", "-i -cad -igrid -case", "-i -cad", 0},
      {"-build", "", "-build", 1},
      {"-build", "", "--build", 1},
      // an empty alternative list never matches, not even an empty or lone minus query
      {"Help_Flag", "", "", 0},
      {"Help_Flag", "", "-", 0},
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(ug_get_param_name_from_alt_names(c.name, c.alts, c.query), c.expected)
        << c.name << " / " << c.alts << " / " << c.query;
}

TEST_F(Registry, LookupsTakeTheFirstDefinitionAndReportNothing)
{
  // A repeated name is accepted and both definitions return 0. The last three numbers are default,
  // minimum and maximum, so the defaults 1 and 2 tell which of the two a lookup reached.
  ASSERT_EQ(ug_set_int_param_struct("twice", "", "", "", 1, 0, 1, 0, 10, p.get()), 0);
  ASSERT_EQ(ug_set_int_param_struct("twice", "", "", "", 1, 0, 2, 0, 10, p.get()), 0);
  ug_set_param_def(p.get());
  INT_ v = 0;
  // The status alone tells the caller what happened: 1 for found, -1 for an unknown name or
  // suffix, -2 for a null registry. A getter that printed something would break the two checks for
  // empty output below.
  const CapturedOutput c = capture_output([&] {
    EXPECT_EQ(ug_get_int_param("twice", &v, p.get()), 1);
    EXPECT_EQ(ug_get_int_param("missing", &v, p.get()), -1);
    EXPECT_EQ(ug_get_int_param("twice@xyz", &v, p.get()), -1);
    EXPECT_EQ(ug_get_int_param("twice", &v, nullptr), -2);
  });
  // Read once more, so that the value checked comes from a successful lookup and not from what the
  // failing ones left in v.
  ug_get_int_param("twice", &v, p.get());
  EXPECT_EQ(v, 1);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "");
}

TEST_F(Registry, ReadsWithAFallbackTakeTheClampedValueOrTheFallback)
{
  ASSERT_EQ(ug_set_int_param_struct("flag", "f", "", "", 1, 0, 1, 0, 1, p.get()), 0);
  ASSERT_EQ(ug_set_double_param_struct("rate", "", "", "", 1, 0, 1.1, 1.0, 3.0, p.get()), 0);
  ASSERT_EQ(ug_set_int_param_struct("ids", "", "", "", 1, 1, 0, 0, 0, p.get()), 0);
  ug_set_param_def(p.get());
  // Both values lie outside their bounds: 7 must read back as 1 and 0.5 as 1.0. That keeps the
  // clamped value apart from the stored input and from the fallbacks 9 and 2.5 in the rows below.
  ASSERT_EQ(ug_set_int_param("flag", 7, p.get()), 1);
  ASSERT_EQ(ug_set_double_param("rate", 0.5, p.get()), 1);
  // Both tables share this row type, so integers are kept as double and cast back. The small whole
  // numbers used here survive that unchanged.
  struct Row {
    const char *name;
    UG_Param_Struct *param;
    double fallback, want;
  };
  // The fallback is returned for an unknown name, a null registry, an unknown suffix and a list
  // entry such as "ids", which has no single value. With "@def" the default is read, which happens
  // to equal the clamped value 1 here; the "rate" rows below tell the two apart, 1.1 against 1.0.
  const Row ints[] = {{"flag", p.get(), 9, 1},    {"f", p.get(), 9, 1},    {"flag@def", p.get(), 9, 1},
                      {"missing", p.get(), 9, 9}, {"flag", nullptr, 9, 9}, {"flag@xyz", p.get(), -4, -4},
                      {"ids", p.get(), 5, 5}};
  for (const Row &r : ints)
    EXPECT_EQ(ug_get_int_param_or(r.name, static_cast<INT_>(r.fallback), r.param), static_cast<INT_>(r.want))
        << r.name;
  const Row doubles[] = {{"rate", p.get(), 2.5, 1.0},
                         {"rate@def", p.get(), 2.5, 1.1},
                         {"missing", p.get(), 2.5, 2.5},
                         {"rate", nullptr, 2.5, 2.5}};
  for (const Row &r : doubles)
    EXPECT_EQ(ug_get_double_param_or(r.name, r.fallback, r.param), r.want) << r.name;
}

TEST_F(Registry, ClampingFollowsTheBoundsAndSuffixesAddressFields)
{
  ASSERT_EQ(ug_set_int_param_struct("flag", "", "", "", 1, 0, 1, 0, 1, p.get()), 0);
  // Equal bounds, 0 and 0 here and 2.0 and 2.0 for "span", mean that the entry has no limits.
  ASSERT_EQ(ug_set_int_param_struct("free", "", "", "", 1, 0, 0, 0, 0, p.get()), 0);
  ASSERT_EQ(ug_set_double_param_struct("rate", "", "", "", 1, 0, 1.1, 1.0, 3.0, p.get()), 0);
  ASSERT_EQ(ug_set_double_param_struct("span", "", "", "", 1, 0, 0.0, 2.0, 2.0, p.get()), 0);
  ug_set_param_def(p.get());

  EXPECT_EQ(ug_set_int_param("flag", 7, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "flag"), "1");
  // The suffix changes the bound itself. With the maximum raised from 1 to 10 the same store of 7
  // now goes through, and the default stays 1.
  EXPECT_EQ(ug_set_int_param("flag@max", 10, p.get()), 1);
  EXPECT_EQ(ug_set_int_param("flag", 7, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "flag"), "7");
  EXPECT_EQ(value_of(p.get(), "flag@max"), "10");
  EXPECT_EQ(value_of(p.get(), "flag@def"), "1");

  // A raised minimum clamps the plain read but not the stored value.
  EXPECT_EQ(ug_set_int_param("flag@min", 8, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "flag"), "8");
  // The stored 7 is below the new minimum 8, yet only the getter's result is raised.
  // ug_check_param is the step that writes the clamped value back, so code that reads the array
  // directly sees 7 until then.
  EXPECT_EQ(p->Int_Param_Value[0], 7);
  ug_check_param(p.get());
  EXPECT_EQ(p->Int_Param_Value[0], 8);

  // Minimum not below maximum: never clamped.
  EXPECT_EQ(ug_set_int_param("free", -50, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "free"), "-50");
  EXPECT_EQ(ug_set_double_param("span", 99.0, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "span"), "99");

  EXPECT_EQ(ug_set_double_param("rate", 5.0, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "rate"), "3");
  // "@inp" addresses a field of its own, so 2.5 is kept there without touching the value.
  // ug_set_param_inp then overwrites it with the current value, which is 3 because 5.0 was above
  // the maximum.
  EXPECT_EQ(ug_set_double_param("rate@inp", 2.5, p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "rate@inp"), "2.5");
  ug_set_param_inp(p.get());
  EXPECT_EQ(value_of(p.get(), "rate@inp"), "3");
  EXPECT_EQ(ug_set_double_param("rate@bad", 2.5, p.get()), -1);
}

TEST_F(Registry, StoresReportOnlyRealChanges)
{
  ASSERT_EQ(ug_set_int_param_struct("nsmth", "", "", "", 5, 0, 3, 0, 10, p.get()), 0);
  ASSERT_EQ(ug_set_double_param_struct("cdfr", "", "", "", 4, 0, 1.1, 1.0, 3.0, p.get()), 0);
  ASSERT_EQ(ug_set_char_param_struct("Case", "", "", "", "none", 1, UG_PARAM_TEXT, p.get()), 0);
  ug_set_param_def(p.get());

  // The setters with a trailing underscore take the position of the entry in its section and a
  // report flag in place of a name. Each of the three entries is the first of its own section,
  // hence index 0 throughout.
  CapturedOutput c = capture_output([&] {
    ug_set_int_param_(0, 1, 3, p.get()); // default into default: silent
    ug_set_char_param_(0, 1, "none", p.get());
  });
  EXPECT_EQ(c.out, "");

  c = capture_output([&] {
    ug_set_int_param_(0, 1, 12, p.get()); // clamped to 10 and shown clamped
    // Printed although 3 is the default, because the value before it was 10.
    ug_set_int_param_(0, 1, 3, p.get());  // back to the default: reported
    ug_set_double_param_(0, 1, 1.3, p.get());
    ug_set_double_param_(0, 0, 1.4, p.get()); // no flag, no line
  });
  EXPECT_EQ(c.out, "UG PARAM : nsmth                       = 10        \n"
                   "UG PARAM : nsmth                       = 3         \n"
                   "UG PARAM : cdfr                        = 1.3       \n");

  // Text values are cut to 39 characters and every line to 80.
  const std::string long_value(60, 'v');
  c = capture_output([&] { ug_set_char_param_(0, 1, long_value.c_str(), p.get()); });
  EXPECT_EQ(c.out, "UG PARAM : Case                        = " + std::string(39, 'v') + "\n");
  // The cut applies to the printed line only; the entry keeps all 60 characters.
  EXPECT_EQ(value_of(p.get(), "Case"), long_value);

  // With 11 characters in front, a name of 70 makes 81, so the line ends one letter before the end
  // of the name and the value is not shown at all. The entry is the second integer, hence index 1
  // in the store below.
  const std::string long_name(70, 'n');
  ASSERT_EQ(ug_set_int_param_struct(long_name.c_str(), "", "", "", 1, 0, 0, 0, 0, p.get()), 0);
  c = capture_output([&] { ug_set_int_param_(1, 1, 4, p.get()); });
  EXPECT_EQ(c.out, ("UG PARAM : " + long_name).substr(0, 80) + "\n");
}

TEST_F(Registry, TextValuesQuestionMarkAndCallerBuffers)
{
  ASSERT_EQ(ug_set_char_param_struct("Label", "-lbl", "", "", "abc", 1, UG_PARAM_TEXT, p.get()), 0);
  ug_set_param_def(p.get());
  // ug_get_char_param comes in two forms: one fills a buffer of this size, the other a
  // std::string, which is what value_of uses.
  char buffer[UG_PARAM_TEXT_BUFFER];
  EXPECT_EQ(ug_get_char_param("-lbl", buffer, p.get()), 1);
  EXPECT_STREQ(buffer, "abc");

  // The buffer form cuts 3000 characters to 1023 plus the terminating zero, while the string form
  // returns the whole text.
  const std::string huge(3000, 'x');
  EXPECT_EQ(ug_set_char_param("Label", huge.c_str(), p.get()), 1);
  EXPECT_EQ(ug_get_char_param("Label", buffer, p.get()), 1);
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(value_of(p.get(), "Label").size(), 3000u);
  // A text entry has a default that can be read by suffix, but no bounds, so "@max" is refused
  // like an unknown suffix.
  EXPECT_EQ(ug_get_char_param("Label@def", buffer, p.get()), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(ug_get_char_param("Label@max", buffer, p.get()), -1);

  // "Label@def" as a name to the setter is not a suffix: it sets the value.
  EXPECT_EQ(ug_set_char_param("Label@def", "set", p.get()), 1);
  EXPECT_EQ(value_of(p.get(), "Label"), "set");

  // A value of "?" hides the entry from the getters and the setter.
  EXPECT_EQ(ug_set_char_param("Label", "?", p.get()), 1);
  // The marker text shows that a hidden entry gives -3 and leaves the caller's buffer as it was,
  // so a caller that ignores the status goes on with its old content.
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(ug_get_char_param("Label", buffer, p.get()), -3);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(ug_set_char_param("Label", "again", p.get()), -1);
}

TEST_F(Registry, ListsLiveInAnAppendOnlyPool)
{
  ASSERT_EQ(ug_set_double_param_struct("weights", "", "", "", 1, 1, 0.0, 0.0, 0.0, p.get()), 0);
  ASSERT_EQ(ug_set_int_param_struct("ids", "", "", "", 1, 1, 0, 0, 0, p.get()), 0);
  ug_set_param_def(p.get());
  // An impossible count, so that the 0 below must have been written by the getter. A list that was
  // never filled is a success with no values, not an error.
  INT_ n = -7;
  double *dv = nullptr;
  EXPECT_EQ(ug_get_double_param_vector("weights", &n, &dv, p.get()), 1);
  EXPECT_EQ(n, 0);
  double d = 0.0;
  // Reading a list entry as a single number gives -3, which keeps it apart from the -1 of an
  // unknown name. The single-value setter further down makes no such difference and returns -1 for
  // a list.
  EXPECT_EQ(ug_get_double_param("weights", &d, p.get()), -3);
  INT_ i = 0;
  INT_ *iv = nullptr;
  EXPECT_EQ(ug_get_int_param_vector("nothing", &n, &iv, p.get()), -1);

  // The second store does not reuse the space of the first: the pool grows to 3 + 2 = 5 values,
  // 1.0 is still at its start, and the entry now refers to the last two. Storing a list again
  // therefore costs pool space each time.
  const double first[] = {1.0, 2.0, 3.0};
  const double second[] = {9.5, 8.5};
  EXPECT_EQ(ug_set_double_param_vector("weights", 3, first, p.get()), 1);
  EXPECT_EQ(ug_set_double_param_vector("weights", 2, second, p.get()), 1);
  EXPECT_EQ(p->Double_Param_Pool_Size, 5);
  EXPECT_EQ(p->Double_Param_Pool[0], 1.0);
  EXPECT_EQ(value_of(p.get(), "weights"), "[9.5,8.5]");
  // A negative count is refused by both setters, but with different codes: -2 for reals and -1 for
  // integers.
  EXPECT_EQ(ug_set_double_param_vector("weights", -1, second, p.get()), -2);
  EXPECT_EQ(ug_set_int_param_vector("ids", -1, &i, p.get()), -1);
  EXPECT_EQ(ug_set_int_param("ids", 3, p.get()), -1);

  // Report lines: positions below 100 and the last one.
  std::vector<INT_> many(150);
  // Each value is twice its position, so a line can be checked by its number: 99 shows 198 and 149
  // shows 298. The 150 values give 100 lines for positions 0 to 99 and one for 149, which makes
  // 101.
  for (INT_ k = 0; k < 150; ++k)
    many[k] = k * 2;
  const CapturedOutput c = capture_output([&] { ug_set_int_param_vector_(0, 1, 150, many.data(), p.get()); });
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 101);
  EXPECT_NE(c.out.find("UG PARAM : ids                     [ 0]= 0         \n"), std::string::npos);
  EXPECT_NE(c.out.find("UG PARAM : ids                     [99]= 198       \n"), std::string::npos);
  EXPECT_NE(c.out.find("UG PARAM : ids                     [149]= 298       \n"), std::string::npos);
}

TEST_F(Registry, SetParamDefCopiesOnlyNewEntries)
{
  ASSERT_EQ(ug_set_int_param_struct("first", "", "", "", 1, 0, 4, 0, 10, p.get()), 0);
  ug_set_param_def(p.get());
  // Moves the value away from its default 4, so that the second ug_set_param_def would be caught
  // if it reset entries it had already handled.
  EXPECT_EQ(ug_set_int_param("first", 9, p.get()), 1);
  ASSERT_EQ(ug_set_int_param_struct("second", "", "", "", 1, 0, 5, 0, 10, p.get()), 0);
  ASSERT_EQ(ug_set_char_param_struct("-opt", "", "", "", "first=2", 1, UG_PARAM_OPTION, p.get()), 0);
  ug_set_param_def(p.get());
  EXPECT_EQ(value_of(p.get(), "first"), "9");
  EXPECT_EQ(value_of(p.get(), "second"), "5");
  // The option's default is copied as plain text and not carried out: "first" stays 9 and does not
  // become 2.
  EXPECT_EQ(value_of(p.get(), "-opt"), "first=2");
}

TEST_F(Registry, SectionsGrowByAQuarterRoundedHalfAway)
{
  // Each size is the one before times 1.25, rounded: 100 gives 125, 156.25 becomes 156, 156 gives
  // 195, and 243.75 becomes 244.
  const INT_ expected_slots[] = {100, 125, 156, 195, 244};
  std::vector<INT_> seen;
  for (INT_ k = 0; k < 200; ++k) {
    const std::string name = "i" + std::to_string(k);
    ASSERT_EQ(ug_set_int_param_struct(name.c_str(), "", "", "", 1, 0, k, 0, 0, p.get()), 0);
    ASSERT_EQ(ug_set_double_param_struct(name.c_str(), "", "", "", 1, 0, k, 0, 0, p.get()), 0);
    ASSERT_EQ(ug_set_char_param_struct(name.c_str(), "", "", "long text", "t", 1, UG_PARAM_TEXT, p.get()), 0);
    // Notes a size only when it differs from the last one, so seen ends up as the sequence of
    // sizes and not one entry per definition.
    if (seen.empty() || seen.back() != p->Max_Int_Params)
      seen.push_back(p->Max_Int_Params);
    // k counts from 0, so this is the 101st definition, the first that does not fit in 100 slots.
    // All three sections are filled in step and must have grown in the same round.
    if (k == 100) {
      EXPECT_EQ(p->Max_Int_Params, 125);
      EXPECT_EQ(p->Max_Double_Params, 125);
      EXPECT_EQ(p->Max_Char_Params, 125);
    }
    if (k == 125) {
      EXPECT_EQ(p->Max_Char_Params, 156);
    }
  }
  EXPECT_EQ(seen, std::vector<INT_>(expected_slots, expected_slots + 5));
  ug_set_param_def(p.get());
  EXPECT_EQ(value_of(p.get(), "i0"), "0");
  EXPECT_EQ(value_of(p.get(), "i199"), "199");
  // Entry 150 was made while the section had 156 slots, so its long text has come through the two
  // later growths to 195 and 244.
  EXPECT_STREQ(p->Char_Param_Long_Desc[150], "long text");
  // Slot 200 is the first unused one and was added by the last growth. New slots must be given
  // their starting values (no long text, 5 and -1), as growing does not by itself clear the added
  // memory.
  EXPECT_EQ(p->Char_Param_Long_Desc[199 + 1], nullptr);
  EXPECT_EQ(p->Int_Param_Level[199 + 1], 5);
  EXPECT_EQ(p->Int_Param_Length[199 + 1], -1);
}

// Names the section to exercise and the status its failure must return, so that one loop can serve
// all three.
struct FailureCase {
  const char *what;
  INT_ expected;
};

// Fills a section to its 100 slots, then fails the growth of the 101st
// definition: the section keeps its 100 entries and frees cleanly.
TEST_F(Registry, GrowthFailuresKeepTheSectionIntact)
{
  const FailureCase cases[] = {{"char", 100415}, {"double", 100416}, {"int", 100417}};
  for (const FailureCase &c : cases) {
    UG_Param_Struct *raw = nullptr;
    ASSERT_EQ(ug_malloc_param(&raw), 0);
    ParamPtr q(raw);
    // Picks the setter from the section name, so filling, the failing call and the retry all go
    // through the same definition code.
    auto define = [&](INT_ k) {
      const std::string name = std::string(c.what) + std::to_string(k);
      if (std::strcmp(c.what, "char") == 0)
        return ug_set_char_param_struct(name.c_str(), "", "", "", "", 1, UG_PARAM_TEXT, q.get());
      if (std::strcmp(c.what, "double") == 0)
        return ug_set_double_param_struct(name.c_str(), "", "", "", 1, 0, 0, 0, 0, q.get());
      return ug_set_int_param_struct(name.c_str(), "", "", "", 1, 0, 0, 0, 0, q.get());
    };
    for (INT_ k = 0; k < 100; ++k)
      ASSERT_EQ(define(k), 0);
    // Lets two allocations succeed and fails the third, so the growth stops halfway, when part of
    // the section may already have been enlarged.
    ug_fail_allocation_after(3);
    CapturedOutput out = capture_output([&] { EXPECT_EQ(define(100), c.expected) << c.what; });
    ug_fail_allocation_after(0);
    EXPECT_EQ(out.err, ug_sprintf("*** ERROR %i : unable to reallocate space for parameter structure ***\n",
                                  c.expected));
    // Only one section is in use, so the sums stand for it: 100 entries, and three times 100 slots
    // while nothing has grown. After the retry the slots are 125 + 100 + 100 = 325.
    EXPECT_EQ(q->Number_of_Char_Params + q->Number_of_Double_Params + q->Number_of_Int_Params, 100);
    EXPECT_EQ(q->Max_Char_Params + q->Max_Double_Params + q->Max_Int_Params, 300);
    // The same definition must succeed once the counter is off, which shows that the failed growth
    // left the section able to grow again.
    EXPECT_EQ(define(100), 0);
    EXPECT_EQ(q->Max_Char_Params + q->Max_Double_Params + q->Max_Int_Params, 325);
  }
}

TEST_F(Registry, AllocationFailuresAreReportedAndFreeCleanly)
{
  CapturedOutput c = capture_output([&] {
    // Starts as a pointer that is neither null nor valid, so the null check below proves that
    // ug_malloc_param wrote to it. It must never be followed or freed.
    UG_Param_Struct *q = reinterpret_cast<UG_Param_Struct *>(0x1);
    ug_fail_allocation_after(1);
    EXPECT_EQ(ug_malloc_param(&q), 100413);
    EXPECT_EQ(q, nullptr);
    // Once the first allocation has succeeded, a later failure returns 100414 together with a
    // partly built registry. The caller owns that and has to free it, unlike after 100413, where
    // there is nothing to free.
    for (long n : {2L, 9L, 17L, 25L, 33L}) {
      ug_fail_allocation_after(n);
      EXPECT_EQ(ug_malloc_param(&q), 100414);
      ASSERT_NE(q, nullptr);
      ug_free_param(q);
    }
    ug_fail_allocation_after(0);
  });
  EXPECT_NE(c.err.find("*** ERROR 100413 : unable to allocate space for parameter structure ***"),
            std::string::npos);
  EXPECT_NE(c.err.find("*** ERROR 100414 : unable to allocate space for parameter structure ***"),
            std::string::npos);

  const FailureCase long_desc[] = {{"char", 100418}, {"double", 100419}, {"int", 100420}};
  // All three failures hit the same registry p, one in each section, and the code tells which
  // section it was.
  for (const FailureCase &f : long_desc) {
    INT_ status = 0;
    c = capture_output([&] {
      ug_fail_allocation_after(1);
      if (std::strcmp(f.what, "char") == 0)
        status = ug_set_char_param_struct("x", "y", "s", "l", "d", 1, UG_PARAM_TEXT, p.get());
      else if (std::strcmp(f.what, "double") == 0)
        status = ug_set_double_param_struct("x", "y", "s", "l", 1, 0, 1, 0, 2, p.get());
      else
        status = ug_set_int_param_struct("x", "y", "s", "l", 1, 0, 1, 0, 2, p.get());
      ug_fail_allocation_after(0);
    });
    EXPECT_EQ(status, f.expected);
    EXPECT_EQ(c.err, ug_sprintf("*** ERROR %i : unable to allocate required memory ***\n", f.expected));
  }
  // Each failed entry stays counted with empty texts.
  EXPECT_EQ(p->Number_of_Char_Params, 1);
  // The name "x" is not kept, so the counted entry cannot be found under it, and its null long
  // text must be expected by code that walks the entries.
  EXPECT_EQ(p->Char_Param_Name[0], "");
  EXPECT_EQ(p->Int_Param_Long_Desc[0], nullptr);

  // Because the failed definitions still count, these two lists take the second position in their
  // sections. Both are defined with the counter off, so that only the storing of values fails
  // below.
  ASSERT_EQ(ug_set_int_param_struct("ids", "", "", "", 1, 1, 0, 0, 0, p.get()), 0);
  ASSERT_EQ(ug_set_double_param_struct("ws", "", "", "", 1, 1, 0, 0, 0, p.get()), 0);
  const INT_ iv[] = {1, 2};
  const double dv[] = {1.0, 2.0};
  c = capture_output([&] {
    ug_fail_allocation_after(1);
    EXPECT_EQ(ug_set_int_param_vector("ids", 2, iv, p.get()), 100407);
    ug_fail_allocation_after(1);
    EXPECT_EQ(ug_set_double_param_vector("ws", 2, dv, p.get()), 100406);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(c.err, "*** ERROR 100407 : unable to allocate space for vector data ***\n"
                   "*** ERROR 100406 : unable to allocate space for vector paramater ***\n");
  // After the failed store the list still reads as empty, and not as two values that were never
  // copied.
  EXPECT_EQ(value_of(p.get(), "ids"), "[]");
}

// Builds a full registry with the n-th allocation failing, for every n up to
// the number the build takes: each run either succeeds or returns a
// reported allocation error, and the registry always frees without a leak.
TEST(RegistryFailureSweep, EveryAllocationFailureFreesCleanly)
{
  // Counts the runs that failed. Without the check at the end, a failure counter that had no
  // effect would let the first run succeed and the test pass without having tried anything.
  long failures_seen = 0;
  for (long n = 1; n < 400; ++n) {
    INT_ status = 0;
    UG_Param_Struct *q = nullptr;
    capture_output([&] {
      ug_fail_allocation_after(n);
      status = ug_malloc_param(&q);
      // Each step runs only while status is 0, so the first error is the one that is kept.
      if (status == 0)
        status = ug_initialize_param(3, q);
      if (status == 0)
        status = ug_initialize_molv_param(3, q);
      const INT_ ids[] = {1, 2, 3};
      if (status == 0) {
        // The list setter returns 1 for success where the steps before it return 0, so 1 is mapped
        // to 0. Otherwise a complete build would look like a failure and the loop would not stop.
        const INT_ r = ug_set_int_param_vector("BC_IDs", 3, ids, q);
        status = r == 1 ? 0 : r;
      }
      ug_fail_allocation_after(0);
    });
    // Runs after failed and complete builds alike. For n = 1 the registry itself was not allocated
    // and q is null, so ug_free_param has to accept null.
    ug_free_param(q);
    if (status == 0)
      break;
    ++failures_seen;
    // Allocation errors have codes such as 100407 or 100414. A smaller status would mean that the
    // build failed for another reason, for example a -1 for an unknown name.
    EXPECT_GT(status, 100000) << "failure at allocation " << n;
  }
  EXPECT_GT(failures_seen, 50);
}

// One text to convert: the wanted type, the expected status, and the type afterwards. A negative
// type afterwards means that the text was taken as a count and the values are still to come.
struct ValueCase {
  INT_ type;
  const char *text;
  INT_ status;
  INT_ type_after;
  const char *values; // count and values, or the pending count
};

// Prints the result according to type, so one expected string can cover all forms. For a list
// either iv or dv must hold count values; iv is used when it is not null.
std::string show_values(INT_ type, INT_ count, const INT_ *iv, const double *dv, INT_ iscalar, double dscalar)
{
  if (type == UG_PARAM_TYPE_INT)
    return std::to_string(iscalar);
  if (type == UG_PARAM_TYPE_DOUBLE)
    return ug_sprintf("%g", dscalar);
  if (type < 0)
    return "pending " + std::to_string(count);
  std::string s;
  for (INT_ k = 0; k < count; ++k)
    s += (k ? "," : "") + (iv ? std::to_string(iv[k]) : ug_sprintf("%g", dv[k]));
  return s;
}

TEST(ValueText, ConvertsNumbersListsAndCounts)
{
  // In a list a lone number is a count: "7" announces seven values and turns type 5 into -5, while
  // "5," is a list of one. A minus at the start of an item is a sign and after a number it marks a
  // range, so "-3--1" gives -3,-2,-1. An empty item ends the list, so "1,,7" gives only 1. A count
  // for reals is cut to a whole number, as "2.5" gives 2.
  const ValueCase cases[] = {
      // A number must be the whole text: a trailing rest is no longer dropped.
      {UG_PARAM_TYPE_INT, "42abc", 410, 3, ""},
      {UG_PARAM_TYPE_INT, "5k", 410, 3, ""},
      {UG_PARAM_TYPE_INT, "1e6", 410, 3, ""},
      {UG_PARAM_TYPE_INT, "09000", 410, 3, ""}, // not octal, and not 0
      {UG_PARAM_TYPE_INT, "42 ", 0, 3, "42"},
      {UG_PARAM_TYPE_INT, "0x10", 0, 3, "16"},
      {UG_PARAM_TYPE_INT, "010", 0, 3, "8"},
      {UG_PARAM_TYPE_INT, "mier=1", 410, 3, ""},
      {UG_PARAM_TYPE_DOUBLE, "1.5e2x", 410, 2, ""},
      {UG_PARAM_TYPE_DOUBLE, "1.5e2", 0, 2, "150"},
      {UG_PARAM_TYPE_DOUBLE, "x", 410, 2, ""},
      // Not finite: every bound check would pass a NaN.
      {UG_PARAM_TYPE_DOUBLE, "nan", 410, 2, ""},
      {UG_PARAM_TYPE_DOUBLE, "-inf", 410, 2, ""},
      {UG_PARAM_TYPE_DOUBLE, "1e999", 410, 2, ""},
      {UG_PARAM_TYPE_DOUBLE_LIST, "1.5,nan", 410, 4, ""},
      {UG_PARAM_TYPE_INT_LIST, "3x-5,", 410, 5, ""},
      // Longer than any list may be: refused before anything is allocated.
      {UG_PARAM_TYPE_INT_LIST, "1-400000000", 410, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "1-6000000,1-6000000", 410, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "20000000", 410, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "1,3-5,-2", 0, 5, "1,3,4,5,-2"},
      {UG_PARAM_TYPE_INT_LIST, "-2", 0, 5, "-2"},
      {UG_PARAM_TYPE_INT_LIST, "-3--1", 0, 5, "-3,-2,-1"},
      {UG_PARAM_TYPE_INT_LIST, "5,", 0, 5, "5"},
      {UG_PARAM_TYPE_INT_LIST, "1,,7", 0, 5, "1"},
      {UG_PARAM_TYPE_INT_LIST, ",1", -4, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "5-3", -4, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "7", 0, -5, "pending 7"},
      {UG_PARAM_TYPE_INT_LIST, "0", -4, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "1,x", 410, 5, ""},
      {UG_PARAM_TYPE_INT_LIST, "-2147483647-2147483647", 410, 5, ""}, // more values than a count holds
      {UG_PARAM_TYPE_INT_LIST, "2147483640-2147483647,", 0, 5,
       "2147483640,2147483641,2147483642,2147483643,2147483644,2147483645,2147483646,2147483647"},
      {UG_PARAM_TYPE_DOUBLE_LIST, "2.5", 0, -4, "pending 2"},
      {UG_PARAM_TYPE_DOUBLE_LIST, "2.5,", 0, 4, "2.5"},
      {UG_PARAM_TYPE_DOUBLE_LIST, "1.5,2,3e1", 0, 4, "1.5,2,30"},
      {UG_PARAM_TYPE_DOUBLE_LIST, "-2", 410, 4, ""},
      {UG_PARAM_TYPE_DOUBLE_LIST, "0", -4, 4, ""},
      {UG_PARAM_TYPE_TEXT, "any text", 0, 1, ""},
      {9, "1", -2, 9, ""},
  };
  for (const ValueCase &c : cases) {
    std::string text;
    // type is both input and output, so a copy is passed and the table keeps the wanted type.
    INT_ count = 0, iscalar = 0, type = c.type;
    INT_ *iv = nullptr;
    double *dv = nullptr;
    double dscalar = 0.0;
    INT_ status = 0;
    const CapturedOutput out = capture_output([&] {
      status = ug_get_param_from_value(&text, c.text, &count, &iscalar, &type, &iv, &dscalar, &dv);
    });
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(type, c.type_after) << c.text;
    if (status == 0 && c.type != UG_PARAM_TYPE_TEXT) {
      EXPECT_EQ(show_values(type, count, iv, dv, iscalar, dscalar), c.values) << c.text;
    }
    if (status == 0 && c.type == UG_PARAM_TYPE_TEXT) {
      EXPECT_EQ(text, c.text);
    }
    // Only 410 prints a line; -4 and -2 are silent and leave any message to the caller.
    EXPECT_EQ(out.err, status == 410 ? "*** ERROR 410 : error processing input parameters ***\n" : "")
        << c.text;
    // Freed after every case, as a pending list may already have its storage. For single numbers
    // and text both pointers are still null.
    ug_free(iv);
    ug_free(dv);
  }
}

TEST(ValueText, CountFormTakesOneTextPerCall)
{
  std::string text;
  INT_ count = 0, iscalar = 0, type = UG_PARAM_TYPE_INT_LIST;
  INT_ *iv = nullptr;
  double *dv = nullptr;
  double dscalar = 0.0;
  // "4" is the first text for a list and so sets the count. From then on type, count and the list
  // pointer carry the state from call to call, and the same variables must be passed each time:
  // "9" adds one value, "2-4" adds three, and with the fourth the type returns to 5.
  ASSERT_EQ(ug_get_param_from_value(&text, "4", &count, &iscalar, &type, &iv, &dscalar, &dv), 0);
  ASSERT_EQ(type, -5);
  ASSERT_EQ(ug_get_param_from_value(&text, "9", &count, &iscalar, &type, &iv, &dscalar, &dv), 0);
  ASSERT_EQ(ug_get_param_from_value(&text, "2-4", &count, &iscalar, &type, &iv, &dscalar, &dv), 0);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(show_values(type, count, iv, dv, 0, 0), "9,2,3,4");
  ug_free(iv);
  // The list has just been freed, so the pointer is cleared before it is handed in again.
  iv = nullptr;

  // A range that runs past the announced count releases the list.
  type = UG_PARAM_TYPE_INT_LIST;
  ASSERT_EQ(ug_get_param_from_value(&text, "3", &count, &iscalar, &type, &iv, &dscalar, &dv), 0);
  CapturedOutput out = capture_output([&] {
    // Three values were announced and "1-4" holds four. The error also sets type back to 5 and the
    // pointer to null, so nothing is left for the caller to free and the next text starts a new
    // list.
    EXPECT_EQ(ug_get_param_from_value(&text, "1-4", &count, &iscalar, &type, &iv, &dscalar, &dv), 410);
  });
  EXPECT_EQ(type, 5);
  EXPECT_EQ(iv, nullptr);

  type = UG_PARAM_TYPE_DOUBLE_LIST;
  ASSERT_EQ(ug_get_param_from_value(&text, "2", &count, &iscalar, &type, &iv, &dscalar, &dv), 0);
  out = capture_output([&] {
    // Text that is no number ends a pending list of reals the same way, even though none of its
    // two values had arrived.
    EXPECT_EQ(ug_get_param_from_value(&text, "bad", &count, &iscalar, &type, &iv, &dscalar, &dv), 410);
  });
  EXPECT_EQ(type, 4);
  EXPECT_EQ(dv, nullptr);

  type = UG_PARAM_TYPE_DOUBLE_LIST;
  out = capture_output([&] {
    ug_fail_allocation_after(1);
    // The failure already comes with the count, so the space for the announced values is allocated
    // here and not when the first one arrives.
    EXPECT_EQ(ug_get_param_from_value(&text, "3", &count, &iscalar, &type, &iv, &dscalar, &dv), 100409);
    ug_fail_allocation_after(0);
  });
  EXPECT_EQ(out.err, "*** ERROR 100409 : unable to allocate space for vector parameter ***\n");
}

struct RangeCase {
  const char *text;
  INT_ status, first, last;
};

TEST(ValueText, IntegerRanges)
{
  // "5-3" is accepted here with first above last, so the order is left to the caller; the list
  // conversion above answers the same text with -4. For a refused text the two ends are not
  // compared, because "3-" may already have filled the first.
  const RangeCase cases[] = {
      {"3-7", 0, 3, 7},  {"-3", 0, -3, -3}, {"-3--1", 0, -3, -1}, {"5-3", 0, 5, 3},
      {"12", 0, 12, 12}, {"x", 410, 0, 0},  {"3-", 410, 3, 0},
  };
  for (const RangeCase &c : cases) {
    INT_ first = 0, last = 0, status = 0;
    capture_output([&] { status = ug_get_int_range_from_string(c.text, &first, &last); });
    EXPECT_EQ(status, c.status) << c.text;
    if (status == 0) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(last, c.last) << c.text;
    }
  }
}

} // namespace
