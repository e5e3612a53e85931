// Text values and number fields, on the documented examples and the cases
// where a loose reading would go wrong.
#include "aim_test_host.h"
#include "misc_utils.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Turns a C string array into a comparable vector. A null slot becomes "<null>", since a
// std::string cannot be built from a null pointer and an empty text has to stay distinguishable
// from it.
std::vector<std::string> texts(int count, char **array)
{
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back(array[i] ? array[i] : "<null>");
  return out;
}

using Strings = std::vector<std::string>;

TEST(TextValues, FixedSizeLists)
{
  struct Case {
    int size;
    int status;
    std::vector<double> values;
    const char *out;
  };
  // One text with three numbers is read into 3, 2 and 4 slots. Too many values fill the slots
  // there are and return -324; too few leave zeros at the end and still return 0, with a warning.
  const Case reals[] = {
      {3, 0, {1.5, 2, 300}, ""},
      {2,
       -324,
       {1.5, 2},
       "Warning (string_toDoubleArray): Array size mismatch - to many values found (arraySize = 2, found = "
       "3)!\n"},
      {4,
       0,
       {1.5, 2, 300, 0},
       "Warning (string_toDoubleArray): Array size mismatch - remaining values will be 0\n"},
  };
  for (const Case &c : reals) {
    // Filled with -1 so that a slot the call leaves alone shows up as a difference from the
    // expected zeros.
    std::vector<double> v(static_cast<size_t>(c.size), -1);
    int status = 1;
    const CapturedOutput out =
        capture_output([&] { status = string_toDoubleArray("[1.5, 2, 3e2]", c.size, v.data()); });
    EXPECT_EQ(status, c.status) << c.size;
    EXPECT_EQ(v, c.values) << c.size;
    EXPECT_EQ(out.out, c.out);
  }
  // Reading integers stops at the first character that does not belong: 1.5 gives 1 and 3e2 gives
  // 3, not 300. The same shortfall of values that returns 0 for doubles returns -324 here.
  int ints[4] = {9, 9, 9, 9};
  CapturedOutput out =
      capture_output([&] { EXPECT_EQ(string_toIntegerArray("[1.5, 2, 3e2]", 4, ints), -324); });
  EXPECT_EQ(out.out, "Warning (string_toIntegerArray): Array size mismatch - remaining values will be 0\n");
  EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{1, 2, 3, 0}));
  // A fixed-size list needs its brackets even for one value; the growable form in the next test
  // takes the bare number.
  double one = 0;
  out = capture_output([&] { EXPECT_EQ(string_toDoubleArray("1.5", 1, &one), -311); });
  EXPECT_EQ(out.out,
            "Error (string_toDoubleArray): incoming string should be bounded by '[' and ']' and comma "
            "separated\n");
  double two[2] = {5, 5};
  out = capture_output([&] { EXPECT_EQ(string_toDoubleArray("[1, x]", 2, two), -311); });
  EXPECT_EQ(out.out, "Error: Cannot convert ' x' to double!\n");
  // The elements before the bad one keep their converted values, and the slot of the bad one ends
  // as 0 rather than the 5 it held.
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 0);
}

TEST(TextValues, GrowableLists)
{
  int count = 0;
  double *reals = nullptr;
  // A bare number counts as a list of one. The array is allocated by the call and released by the
  // caller with GX_free.
  ASSERT_EQ(string_toDoubleDynamicArray("1.5", &count, &reals), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(reals[0], 1.5);
  GX_free(reals);
  ASSERT_EQ(string_toDoubleDynamicArray("[1, 2,3]", &count, &reals), 0);
  EXPECT_EQ(std::vector<double>(reals, reals + count), (std::vector<double>{1, 2, 3}));
  GX_free(reals);
  ASSERT_EQ(string_toDoubleDynamicArray("[", &count, &reals), 0); // starts zeroed
  EXPECT_EQ(count, 1);
  EXPECT_EQ(reals[0], 0);
  GX_free(reals);
  // A failed conversion hands back a null pointer, so the caller has nothing to free.
  EXPECT_EQ(string_toDoubleDynamicArray("[1, y]", &count, &reals), -311);
  EXPECT_EQ(reals, nullptr);
  EXPECT_EQ(string_toDoubleDynamicArray(nullptr, &count, &reals), -311);
  int *ints = nullptr;
  ASSERT_EQ(string_toIntegerDynamicArray("[4,5]", &count, &ints), 0);
  EXPECT_EQ(std::vector<int>(ints, ints + count), (std::vector<int>{4, 5}));
  GX_free(ints);
  // Runs the call with the failure count at 1 and then 2, so that different allocations inside it
  // fail; both must end in the same status and message.
  for (int n = 1; n < 3; ++n) {
    GXS_failAllocationAfter(n);
    const CapturedOutput out =
        capture_output([&] { EXPECT_EQ(string_toDoubleDynamicArray("[1,2]", &count, &reals), -4); });
    // Switched back before the comparisons so that the forced failure does not reach later
    // allocations.
    GXS_failAllocationAfter(0);
    EXPECT_EQ(out.out, "string_toDoubleDynamicArray: MALLOC error!\n");
  }
}

TEST(TextValues, TuplesDictionariesAndQuotes)
{
  struct Case {
    const char *text;
    Strings elements;
  };
  // Commas inside inner brackets or parentheses do not split, and one pair of quotes around an
  // element is dropped. An empty list still reports one slot, which is null, while a lone bracket
  // is taken as plain text.
  const Case cases[] = {
      {"[2.0, 'm']", {"2.0", "m"}},
      {"[[1,2], (3,4), x]", {"[1,2]", "(3,4)", "x"}},
      {"'quoted text'", {"quoted text"}},
      {"[a,,b]", {"a", "b", "<null>"}}, // empty elements skipped, their slots null
      {"[]", {"<null>"}},
      {"[", {"["}},
  };
  for (const Case &c : cases) {
    int count = 0;
    char **elements = nullptr;
    ASSERT_EQ(json_parseTuple(c.text, &count, &elements), 0) << c.text;
    EXPECT_EQ(texts(count, elements), c.elements) << c.text;
    // Frees the strings and the array, and sets the caller's pointer to null.
    EXPECT_EQ(string_freeArray(count, &elements), 0);
    EXPECT_EQ(elements, nullptr);
  }
  int count = 0;
  char **elements = nullptr;
  EXPECT_EQ(json_parseTuple(nullptr, &count, &elements), -311);

  const char *dict = "{\"tessParams\": [0.1, 0.2, 15], \"bcType\": \"Wall, slip\", \"depth\": {\"a\": [1]}}";
  struct Key {
    const char *key;
    int status;
    const char *value;
  };
  const std::string longKey(260, 'k');
  // Values come back as raw text, quotes included. Brackets and braces keep their commas, so the
  // list and the nested dictionary arrive whole.
  const Key keys[] = {{"tessParams", 0, "[0.1, 0.2, 15]"},
                      {"bcType", 0, "\"Wall"}, // quotes do not protect a comma
                      {"depth", 0, "{\"a\": [1]}"},
                      {"maxAngle", -303, nullptr},
                      {longKey.c_str(), -303, nullptr}};
  for (const Key &k : keys) {
    // Starts as a non-null dummy so that the check below proves a missing key writes null. Without
    // that write, GX_free would be handed the dummy address.
    char *value = reinterpret_cast<char *>(1);
    EXPECT_EQ(search_jsonDictionary(dict, k.key, &value), k.status) << k.key;
    if (k.value) {
      EXPECT_STREQ(value, k.value);
    } else {
      EXPECT_EQ(value, nullptr);
    }
    GX_free(value);
  }
  // The dictionary holds the first 240 characters of a 260 character key. A search that shortened
  // the long key to that length would report a match, so -303 shows that the keys are compared in
  // full.
  const std::string tricky = "{\"" + longKey.substr(0, 240) + "\": 1}";
  char *value = nullptr;
  EXPECT_EQ(search_jsonDictionary(tricky.c_str(), longKey.c_str(), &value), -303);

  struct Quote {
    const char *text, *out;
  };
  // Leading blanks are dropped when a quote follows them, but " ab" keeps its blank. The two
  // quotes need not be of the same kind, and a single quote character on its own is left as it is.
  const Quote quotes[] = {{"  'a b'", "a b"}, {"\"x'", "x"},  {"'", "'"},
                          {"\"", "\""},       {" ab", " ab"}, {"", ""}};
  for (const Quote &q : quotes) {
    char *out = string_removeQuotation(q.text);
    EXPECT_STREQ(out, q.out) << q.text;
    GX_free(out);
  }
  EXPECT_EQ(string_removeQuotation(nullptr), nullptr);
}

TEST(TextValues, ScalarsStringsAndArguments)
{
  int b = -1;
  // Case does not matter, and the full word, its first letter or the digit is accepted; "yes"
  // below is refused.
  for (const char *t : {"True", "1", "t"}) {
    EXPECT_EQ(string_toBoolean(t, &b), 0);
    EXPECT_EQ(b, 1) << t;
  }
  for (const char *t : {"false", "F", "0"}) {
    EXPECT_EQ(string_toBoolean(t, &b), 0);
    EXPECT_EQ(b, 0) << t;
  }
  const CapturedOutput out = capture_output([&] { EXPECT_EQ(string_toBoolean("yes", &b), -311); });
  EXPECT_EQ(out.out, "Error: Unrecognized boolean string - yes\n");
  EXPECT_EQ(b, 0);
  double d = 0;
  int i = 0;
  // Leading blanks are skipped and reading stops after the number, so the unit text is ignored.
  // Text with no number gives -311, a null pointer the separate status -307.
  EXPECT_EQ(string_toDouble(" 2.5e1 m", &d), 0);
  EXPECT_EQ(d, 25);
  EXPECT_EQ(string_toDouble("m", &d), -311);
  EXPECT_EQ(string_toDouble(nullptr, &d), -307);
  // Read as decimal in spite of the leading zero: 12, where an octal reading would give 10.
  EXPECT_EQ(string_toInteger("012x", &i), 0);
  EXPECT_EQ(i, 12);

  struct Args {
    const char *text;
    Strings argv;
  };
  // Slot 0 is left null and the arguments start at 1, with slot 0 included in the count. Each
  // single blank separates, so two in a row produce an empty argument, and an empty text produces
  // one.
  const Args args[] = {
      {"a b", {"<null>", "a", "b"}}, {"", {"<null>", ""}}, {"a  b", {"<null>", "a", "", "b"}}};
  for (const Args &a : args) {
    int count = 0;
    char **argv = nullptr;
    ASSERT_EQ(string_toProgArgs(a.text, &count, &argv), 0);
    EXPECT_EQ(texts(count, argv), a.argv) << a.text;
    EXPECT_EQ(string_freeArray(count, &argv), 0);
  }

  char *fixed[3] = {};
  // Quotes protect the comma here, the blank before c is kept, and the slot without a value is
  // null.
  ASSERT_EQ(string_toStringArray("[\"a,b\", c]", 3, fixed), 0);
  EXPECT_EQ(texts(3, fixed), (Strings{"a,b", " c", "<null>"}));
  for (char *t : fixed)
    GX_free(t);
  EXPECT_EQ(string_toStringArray("[a, b, c]", 2, fixed), -324);
  // Too many elements leave no partial result: the slot is null, not the pointer freed just above.
  EXPECT_EQ(fixed[0], nullptr);
  int count = 0;
  char **list = nullptr;
  // Unlike the fixed-size form, this one trims the blanks around elements; the nested dictionary
  // stays one element in spite of its comma.
  ASSERT_EQ(string_toStringDynamicArray("[\"x, y\", {\"k\": [1, 2]}, 'z']", &count, &list), 0);
  EXPECT_EQ(texts(count, list), (Strings{"x, y", "{\"k\": [1, 2]}", "z"}));
  EXPECT_EQ(string_isInArray("z", count, list), 1);
  EXPECT_EQ(string_isInArray("Z", count, list), 0);
  EXPECT_EQ(string_freeArray(count, &list), 0);

  // An array and not a pointer to a literal, because the case functions change the text in place.
  char upper[] = "MiXed1";
  EXPECT_EQ(string_toUpperCase(upper), 0);
  EXPECT_STREQ(upper, "MIXED1");
  EXPECT_EQ(string_toLowerCase(upper), 0);
  EXPECT_STREQ(upper, "mixed1");
  char *formatted = string_format("%s-%d-%s", "left", 1234567890, "right");
  EXPECT_STREQ(formatted, "left-1234567890-right");
  GX_free(formatted);
  // An empty result is still an allocated, terminated string and not null, so it is freed like the
  // others.
  formatted = string_format("%s", "");
  EXPECT_STREQ(formatted, "");
  GX_free(formatted);
}

TEST(TextValues, NumbersWithUnits)
{
  TestHost h;
  double x = 0;
  // 2 ft at 0.3048 m each is 0.6096 m. The unit may be quoted, as here, or bare, as in the array
  // forms below.
  ASSERT_EQ(string_toDoubleUnits(h.a, "[2.0, 'ft']", "m", &x), 0);
  EXPECT_NEAR(x, 0.6096, 1e-12);
  double xs[2] = {0, 0};
  ASSERT_EQ(string_toDoubleArrayUnits(h.a, "[[1, 2], cm]", "m", 2, xs), 0);
  EXPECT_NEAR(xs[1], 0.02, 1e-15);
  int count = 0;
  double *grown = nullptr;
  ASSERT_EQ(string_toDoubleDynamicArrayUnits(h.a, "[[1, 2, 3], km]", "m", &count, &grown), 0);
  EXPECT_EQ(count, 3);
  EXPECT_NEAR(grown[2], 3000, 1e-9);
  GX_free(grown);
  EXPECT_EQ(string_toDoubleUnits(h.a, "2.0", "m", &x), -311);
  // The text is compared with <line> where the source line would be. The next printed call expects
  // just the newer messages, so reading them also clears them.
  EXPECT_EQ(
      TestHost::printed(h.a),
      "a: miscUtils:<line> in string_toDoubleUnits():\n  Error: Expected tuple with number and units: 2.0\n");
  EXPECT_EQ(string_toDoubleUnits(h.a, "[2.0, kg]", "m", &x), AIM_UNITERR);
  // Two entries: the conversion reports the units, then the calling function adds its own place
  // and the status it passes on.
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_convert():\n  Error: Cannot convert units 'kg' to 'm'\n"
            "a: miscUtils:<line> in string_toDoubleUnits(): Error status = -320\n");
}

// A project name names files: control characters and names past 200
// characters are refused with the byte or the length named.
TEST(TextValues, ProjectNames)
{
  const std::string longest(200, 'p'), over(201, 'p');
  struct Case {
    std::string name;
    bool fits;
    const char *reason;
  };
  // Positions count from 1, so the newline after "wing" is at 5. The last name breaks both rules,
  // and the control character is the one reported, at position 202.
  const Case cases[] = {
      {"wing", true, ""},
      {longest, true, ""},
      {"caf\xC3\xA9 wing", true, ""}, // bytes above 0x7F are text
      {over, false, "Proj_Name is 201 characters long; a project name takes at most 200"},
      {"wing\nbody", false, "Proj_Name holds a control character (byte 0x0A at position 5); it names files"},
      {"\x7F", false, "Proj_Name holds a control character (byte 0x7F at position 1); it names files"},
      {over + "\t", false, "Proj_Name holds a control character (byte 0x09 at position 202); it names files"},
  };
  for (const Case &c : cases) {
    char reason[256] = "";
    EXPECT_EQ(string_projectNameFits(c.name.c_str(), reason, sizeof reason), c.fits) << c.name;
    EXPECT_STREQ(reason, c.reason) << c.name;
  }
  // A short buffer is cut, still terminated.
  char small[10];
  // Ten bytes hold the nine characters of "Proj_Name" and the terminator.
  EXPECT_FALSE(string_projectNameFits("a\rb", small, sizeof small));
  EXPECT_STREQ(small, "Proj_Name");
}

TEST(NumberFields, FixedWidthFields)
{
  struct Case {
    double value;
    int width;
    int status;
    const char *text;
  };
  // The text fills the width exactly, the sign and the point included, so a minus sign costs a
  // digit. 12345678.9 would need nine characters with its point and goes to exponent form.
  // Rounding may carry: 9.9999999 becomes 10.00000, and 9.99999e-10 moves up to 1.000E-9.
  const Case cases[] = {
      {0, 7, 0, "0.00000"},
      {123.456, 8, 0, "123.4560"},
      {0.5, 8, 0, "0.500000"},
      {-0.5, 8, 0, "-0.50000"},
      {1234567.0, 8, 0, "1234567."},
      {9.9999999, 8, 0, "10.00000"},
      {1.5e-7, 8, 0, "1.500E-7"},
      {1.5e-7, 10, 0, "1.50000E-7"},
      {12345678.9, 8, 0, "1.235E+7"},
      {-2.0, 2, -311, "NaN"},
      {1.0e10, 3, -311, "NaN"},
      {-1.5e-7, 8, 0, "-1.50E-7"},
      {9.99999e-10, 8, 0, "1.000E-9"},
  };
  for (const Case &c : cases) {
    char out[64];
    int status = 1;
    capture_output([&] { status = convert_doubleToString(c.value, c.width, 1, out); });
    EXPECT_EQ(status, c.status) << c.value << " in " << c.width;
    EXPECT_STREQ(out, c.text) << c.value << " in " << c.width;
  }
  char out[64];
  CapturedOutput msg = capture_output([&] { EXPECT_NE(convert_doubleToString(-2.0, 2, 1, out), 0); });
  EXPECT_EQ(msg.out,
            "Error in convert_doubleToString: Input fieldWidth of 2 must be greater than 2 for the input "
            "value -2.000000E+00\n\tReturning a 'NaN' string.\n");
  msg = capture_output([&] { EXPECT_NE(convert_doubleToString(1.0e10, 3, 1, out), 0); });
  EXPECT_EQ(msg.out,
            "Error in convert_doubleToString: Cannot write 1.000000E+10 with field with 3!\n\tReturning a "
            "'NaN' string.\n");
  // Short texts are padded on the justified side; wide fields do not overflow.
  ASSERT_EQ(convert_doubleToString(-1.5e-7, 8, 0, out), 0);
  EXPECT_EQ(std::strlen(out), 8u);
  // 60 characters and the terminator.
  std::vector<char> wide(61);
  ASSERT_EQ(convert_doubleToString(-1.0 / 3.0, 60, 1, wide.data()), 0);
  EXPECT_EQ(std::strlen(wide.data()), 60u);
  EXPECT_EQ(std::string(wide.data()).substr(0, 8), "-0.33333");
  ASSERT_EQ(convert_doubleToString(std::ldexp(1.0, 600), 60, 0, wide.data()), 0); // 4.1495...E+180
  // A three-digit exponent takes five characters, so "E+180" has to sit in columns 55 to 59 with
  // the digits cut to fit before it.
  EXPECT_EQ(std::string(wide.data()).substr(0, 16), "4.14951556888099");
  EXPECT_EQ(std::string(wide.data()).substr(55), "E+180");

  struct IntCase {
    int value, width, justify, status;
    const char *text;
  };
  // Justify 1 puts the padding on the left, 0 on the right. A number that does not fit is replaced
  // by NaN and never cut; widths 0 and 16 are refused even for the value 1.
  const IntCase ints[] = {{123456, 7, 1, 0, " 123456"},
                          {123456, 7, 0, 0, "123456 "},
                          {12345678, 7, 1, -311, "NaN"},
                          {1, 0, 1, -311, "NaN"},
                          {1, 16, 1, -311, "NaN"}};
  for (const IntCase &c : ints) {
    int status = 1;
    msg = capture_output([&] { status = convert_integerToString(c.value, c.width, c.justify, out); });
    EXPECT_EQ(status, c.status) << c.value;
    EXPECT_STREQ(out, c.text) << c.value;
  }
  msg = capture_output([&] { EXPECT_NE(convert_integerToString(12345678, 7, 1, out), 0); });
  EXPECT_EQ(
      msg.out,
      "Error in convert_integerToString: Input 12345678 fails with requested fieldWidth of 7\n\tReturning a "
      "'NaN' string.\n");
}

TEST(NumberFields, SmallNumerics)
{
  // Stored row by row. The solution (1, 1, 2) can be checked by hand in the first row: 2 + 1 + 2 =
  // 5.
  double A[9] = {2, 1, 1, 4, -6, 0, -2, 7, 2};
  const double b[3] = {5, -2, 9};
  double x[3] = {0, 0, 0};
  ASSERT_EQ(solveLU(3, A, b, x), 0);
  EXPECT_NEAR(x[0], 1, 1e-14);
  EXPECT_NEAR(x[1], 1, 1e-14);
  EXPECT_NEAR(x[2], 2, 1e-14);
  // This matrix has an inverse, but its first pivot is 0 and rows are not exchanged, so the solve
  // is refused.
  double Z[4] = {0, 1, 1, 1};
  double y[2] = {7, 7};
  EXPECT_EQ(solveLU(2, Z, b, y), -311);
  EXPECT_EQ(y[0], 7);         // untouched
  double S[4] = {1, 1, 1, 1}; // only the last pivot zero: not tested
  EXPECT_EQ(factorLU(2, S), 0);

  const double pts[6] = {-1, 2, -3, -4, 1, 5};
  double mx, my, mz;
  maxCoords(2, pts, &mx, &my, &mz);
  EXPECT_EQ(mx, 0); // bounds start from 0
  EXPECT_EQ(my, 2);
  EXPECT_EQ(mz, 5);
  minCoords(2, pts, &mx, &my, &mz);
  EXPECT_EQ(mx, -4);
  EXPECT_EQ(mz, -3);
  const double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0};
  double e3[3];
  cross_DoubleVal(e1, e2, e3);
  EXPECT_EQ(e3[2], 1);
  EXPECT_EQ(dot_DoubleVal(e1, e2), 0);
  EXPECT_DOUBLE_EQ(dist_DoubleVal(e1, e2), std::sqrt(2.0));
  // The byte at the lowest address of the value 1 is 1 on a little-endian machine, for which the
  // function has to return 0, and 0 on a big-endian one.
  const uint32_t probe = 1;
  EXPECT_EQ(get_MachineENDIANNESS(), *reinterpret_cast<const unsigned char *>(&probe) == 1 ? 0 : 1);
}

} // namespace
