// Values (deep copy and release of every kind, dynamic outputs, look-ups),
// unit conversion and arithmetic through the host's udunits2 system, and the
// bodies' common length unit.
#include "aim_test_host.h"

#include <udunits2.h>

#include <cstring>
#include <functional>

namespace
{

// Copies the list into a GX_alloc block, so that a value can own it and aim_freeValue can release
// it. T must be a plain type, because the elements are assigned into raw memory.
template <class T> T *gx_copy(std::initializer_list<T> values)
{
  auto *p = static_cast<T *>(GX_alloc(values.size() * sizeof(T)));
  std::copy(values.begin(), values.end(), p);
  return p;
}

// A real list with element pairs and ints, two sensitivity entries and steps.
hostValue rich_reals(char *writer, hostObject *source)
{
  hostValue v;
  // Initialised first, so that the fields not set below have defined contents when the value is
  // copied or freed.
  EXPECT_EQ(aim_initValue(&v), 0);
  v.type = HOST_DOUBLE;
  v.length = 3;
  v.shape = HOST_VECTOR;
  v.rows = 3;
  v.vals.reals = gx_copy<double>({1, 2, 3});
  v.elementPairs = gx_copy<double>({1, 1, 2, 2, 3, 3});
  v.elementInts = gx_copy<int32_t>({7, 8, 9});
  v.elementSteps = gx_copy<double>({0.1, 0.2, 0.3});
  v.units = GX_strdup("m");
  // Both pointers are borrowed: the caller's objects must outlive the value, and aim_freeValue
  // must leave them alone, since the tests pass stack variables.
  v.writerName = writer;
  v.linkSource = source;
  v.dotCount = 2;
  v.dots = static_cast<hostDot *>(GX_alloc(2 * sizeof(hostDot)));
  // Each entry holds length x count numbers: 3 x 1 for "span", 3 x 2 for "chord".
  v.dots[0] = {GX_strdup("span"), 1, gx_copy<double>({4, 5, 6})};
  v.dots[1] = {GX_strdup("chord"), 2, gx_copy<double>({1, 2, 3, 4, 5, 6})};
  v.auxInt = 5;
  return v;
}

hostValue text_list()
{
  hostValue v;
  EXPECT_EQ(aim_initValue(&v), 0);
  v.type = HOST_STRING;
  v.length = 3;
  // Three strings back to back, each with its own null; the literal supplies the last one, so
  // sizeof gives 2 + 3 + 4 = 9 bytes. The length of the value counts strings, not bytes.
  static const char packed[] = "a\0bb\0ccc";
  v.vals.string = static_cast<char *>(GX_alloc(sizeof packed));
  std::memcpy(v.vals.string, packed, sizeof packed);
  return v;
}

hostValue tuples()
{
  hostValue v;
  EXPECT_EQ(aim_initValue(&v), 0);
  v.type = HOST_TUPLE;
  v.length = 2;
  // The array and its four strings are separate allocations, so a copy that duplicated the array
  // alone would share the strings and free them twice.
  v.vals.tuple = static_cast<hostTuple *>(GX_alloc(2 * sizeof(hostTuple)));
  v.vals.tuple[0] = {GX_strdup("wing"), GX_strdup("{\"numEdgePoints\": 10}")};
  v.vals.tuple[1] = {GX_strdup("tail"), GX_strdup("{}")};
  return v;
}

TEST(Values, DeepCopySharesOnlyWriterNameAndLinkSource)
{
  char writer[] = "stlWriter";
  hostObject source{};
  // copy is handed over without aim_initValue: aim_copyValue has to set up its destination itself.
  hostValue reals = rich_reals(writer, &source), copy;
  ASSERT_EQ(aim_copyValue(&reals, &copy), 0);
  EXPECT_EQ(copy.writerName, writer);
  EXPECT_EQ(copy.linkSource, &source);
  EXPECT_NE(copy.units, reals.units);
  EXPECT_STREQ(copy.units, "m");
  EXPECT_NE(copy.vals.reals, reals.vals.reals);
  EXPECT_EQ(copy.vals.reals[2], 3);
  EXPECT_EQ(static_cast<double *>(copy.elementPairs)[5], 3);
  EXPECT_EQ(copy.elementInts[1], 8);
  EXPECT_EQ(copy.elementSteps[2], 0.3);
  ASSERT_EQ(copy.dotCount, 2);
  EXPECT_STREQ(copy.dots[1].name, "chord");
  EXPECT_NE(copy.dots[1].values, reals.dots[1].values);
  EXPECT_EQ(copy.dots[1].values[5], 6); // length x count values
  EXPECT_EQ(copy.auxInt, 5);
  // Both values are freed, so a block shared by mistake would be released twice. Afterwards the
  // value is back in its initial state, with integer type and no sensitivity entries.
  EXPECT_EQ(aim_freeValue(&reals), 0);
  EXPECT_EQ(aim_freeValue(&copy), 0);
  EXPECT_EQ(copy.type, HOST_INTEGER);
  EXPECT_EQ(copy.dots, nullptr);

  hostValue texts = text_list(), textCopy;
  ASSERT_EQ(aim_copyValue(&texts, &textCopy), 0);
  // All 9 bytes are compared, as a string comparison would stop at the null after "a".
  EXPECT_EQ(std::memcmp(textCopy.vals.string, "a\0bb\0ccc", 9), 0);
  hostValue pairs = tuples(), pairCopy;
  ASSERT_EQ(aim_copyValue(&pairs, &pairCopy), 0);
  EXPECT_STREQ(pairCopy.vals.tuple[1].name, "tail");
  EXPECT_NE(pairCopy.vals.tuple[0].value, pairs.vals.tuple[0].value);
  for (hostValue *v : {&texts, &textCopy, &pairs, &pairCopy})
    EXPECT_EQ(aim_freeValue(v), 0);

  // Booleans are not copied; a boolean list is released.
  hostValue flags;
  EXPECT_EQ(aim_initValue(&flags), 0);
  flags.type = HOST_BOOLEAN;
  flags.length = 3;
  flags.vals.integers = gx_copy<int32_t>({1, 0, 1});
  flags.units = GX_strdup("none");
  hostValue flagCopy;
  EXPECT_EQ(aim_copyValue(&flags, &flagCopy), AIM_BADTYPE);
  EXPECT_EQ(aim_freeValue(&flagCopy), 0); // holds the units copied before the refusal
  EXPECT_EQ(aim_freeValue(&flags), 0);
  EXPECT_EQ(aim_copyValue(nullptr, &flagCopy), AIM_NULLVALUE);
}

TEST(Values, CopyWithFailingAllocationsLeavesAReleasableValue)
{
  char writer[] = "w";
  hostValue reals = rich_reals(writer, nullptr);
  // n moves the failure one allocation further on each pass, until the copy completes before
  // reaching it. That ends the loop without the test knowing how many allocations a copy makes.
  for (int n = 1;; ++n) {
    hostValue copy;
    GXS_failAllocationAfter(n);
    const int status = aim_copyValue(&reals, &copy);
    // Switched off before anything else runs, so that the failure hits no allocation outside the
    // copy.
    GXS_failAllocationAfter(0);
    // Freed before the status is looked at: a half-filled copy has to be as releasable as a
    // complete one.
    EXPECT_EQ(aim_freeValue(&copy), 0);
    if (status == 0)
      break;
    ASSERT_EQ(status, AIM_NOMEMORY);
  }
  EXPECT_EQ(aim_freeValue(&reals), 0);
}

TEST(Values, LookUpsAndDynamicOutputs)
{
  TestHost h;
  hostValue in;
  EXPECT_EQ(aim_initValue(&in), 0);
  ASSERT_EQ(vorn_addInput(h.a, "Count", &in), 0);
  EXPECT_EQ(aim_getIndex(nullptr, "Count", 5), AIM_BADSUBTYPE);
  // Without a name the call returns the number of entries instead of an index.
  EXPECT_EQ(aim_getIndex(h.a, nullptr, HOST_ANALYSISIN), 1);
  EXPECT_EQ(aim_getIndex(h.a, "Count", HOST_ANALYSISIN), 1);
  EXPECT_EQ(aim_getIndex(h.a, "count", HOST_ANALYSISIN), AIM_NOTFOUND);
  hostValue *value = nullptr;
  EXPECT_EQ(aim_getValue(h.a, 0, HOST_ANALYSISIN, &value), AIM_RANGEERR);
  // Index 0 is refused silently, while an index above the count also leaves a message.
  EXPECT_EQ(h.a->errorCount, 0);
  EXPECT_EQ(aim_getValue(h.a, 2, HOST_ANALYSISIN, &value), AIM_RANGEERR);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_getValue():\n  Error: ANALYSISIN Index (2 > 1) out-of-range!\n");
  ASSERT_EQ(aim_getValue(h.a, 1, HOST_ANALYSISIN, &value), 0);
  // Indices start at 1, and the result points into the analysis's own array; it is not a copy.
  EXPECT_EQ(value, &h.a->analysis->inputValues[0]);
  const char *name = nullptr;
  ASSERT_EQ(aim_getName(h.a, 1, HOST_ANALYSISIN, &name), 0);
  EXPECT_STREQ(name, "Count");

  hostValue out;
  EXPECT_EQ(aim_initValue(&out), 0);
  out.type = HOST_DOUBLE;
  out.length = 2;
  out.vals.reals = gx_copy<double>({1.5, 2.5});
  // Remembered to show further down that the output object holds this very array, moved and not
  // copied.
  double *storage = out.vals.reals;
  EXPECT_EQ(aim_makeDynamicOutput(h.a, "Areas", &out), AIM_BADENTRY);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_makeDynamicOutput():\n  Error: Developer Error: "
            "aim_makeDynamicOutput may only be called from aimPostAnalysis!\n");
  // The entry point is set by hand to stand for a call from aimPostAnalysis. The refusal before it
  // must have left out untouched, as the same value is now accepted.
  h.a->entryPoint = AIM_PHASE_POST;
  ASSERT_EQ(aim_makeDynamicOutput(h.a, "Areas", &out), 0);
  EXPECT_EQ(out.vals.reals, nullptr); // taken over
  hostValue again;
  EXPECT_EQ(aim_initValue(&again), 0);
  EXPECT_EQ(aim_makeDynamicOutput(h.a, "Areas", &again), AIM_NAMEERR);
  // A value refused for its duplicate name still belongs to the caller and can be offered again
  // under another one.
  ASSERT_EQ(aim_makeDynamicOutput(h.a, "Second", &again), 0);

  const hostAnalysis *a = h.a->analysis;
  ASSERT_EQ(a->dynOutputCount, 2);
  const hostObject *o = a->dynOutputs[0];
  const hostObject *problem = h.p->problemObject;
  EXPECT_EQ(o->magic, AIM_MAGIC);
  EXPECT_EQ(o->type, HOST_VALUE);
  EXPECT_EQ(o->subtype, HOST_ANALYSISDYNO);
  EXPECT_STREQ(o->name, "Areas");
  EXPECT_EQ(o->book4, -1);
  EXPECT_EQ(o->parent, h.p->analyses[0]);
  // The owner texts are taken from the problem as duplicates: equal characters at different
  // addresses, so that each object can free its own.
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(o->ownerTexts[i], problem->ownerTexts[i]);
    EXPECT_NE(o->ownerTexts[i], problem->ownerTexts[i]);
  }
  EXPECT_EQ(std::memcmp(o->ownerStamp, problem->ownerStamp, sizeof o->ownerStamp), 0);
  const auto *v = static_cast<const hostValue *>(o->blind);
  EXPECT_EQ(v->vals.reals, storage);
  EXPECT_EQ(v->position, 1);
  EXPECT_EQ(static_cast<const hostValue *>(a->dynOutputs[1]->blind)->position, 2);
  EXPECT_EQ(aim_getIndex(h.a, "Second", HOST_ANALYSISDYNO), 2);
}

TEST(Values, AttributesBecomeValues)
{
  double reals[2] = {1.5, 2.5};
  char text[] = "wing";
  char n1[] = "count", n2[] = "span", n3[] = "group";
  hostAttr entries[3] = {};
  // The second field selects the kind and the third the length: 1 becomes an integer, 2 a real
  // list and 3 a string in the checks below. The matching member of data must be filled.
  entries[0] = {n1, 1, 1, {}};
  entries[0].data.integer = 4;
  entries[1] = {n2, 2, 2, {}};
  entries[1].data.reals = reals;
  entries[2] = {n3, 3, 1, {}};
  entries[2].data.string = text;
  hostAttrList list = {3, entries};
  hostObject object{};
  object.attributes = &list;
  int count = 0;
  char **names = nullptr;
  hostValue *values = nullptr;
  ASSERT_EQ(aim_fillAttrs(&object, &count, &names, &values), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[1], "span");
  EXPECT_EQ(values[0].type, HOST_INTEGER);
  EXPECT_EQ(values[0].vals.integer, 4);
  EXPECT_EQ(values[1].type, HOST_DOUBLE);
  EXPECT_EQ(values[1].length, 2);
  // The list must be duplicated, because aim_freeAttrs releases the values and this array lives on
  // the stack.
  EXPECT_NE(values[1].vals.reals, reals);
  EXPECT_EQ(values[1].vals.reals[1], 2.5);
  EXPECT_EQ(values[2].type, HOST_STRING);
  EXPECT_STREQ(values[2].vals.string, "wing");
  EXPECT_EQ(values[2].rows, 0);
  aim_freeAttrs(count, names, values);
  for (int n = 1;; ++n) { // every allocation fails in turn; nothing leaks
    // The earlier success left 3 here; without the reset the check for 0 after a failure would see
    // the old number.
    count = 0;
    GXS_failAllocationAfter(n);
    const int status = aim_fillAttrs(&object, &count, &names, &values);
    GXS_failAllocationAfter(0);
    if (status == 0) {
      aim_freeAttrs(count, names, values);
      break;
    }
    ASSERT_EQ(status, AIM_NOMEMORY);
    EXPECT_EQ(count, 0);
  }
}

TEST(Units, ConversionThroughTheHostsSystem)
{
  TestHost h;
  const double one[2] = {1, 2};
  double out[2] = {0, 0};
  // With equal units the numbers are passed through, so not even a context is needed.
  EXPECT_EQ(aim_convert(nullptr, 2, "m", one, "m", out), 0);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(aim_convert(h.a, 1, "m", one, nullptr, out), AIM_UNITERR);
  EXPECT_EQ(h.a->errorCount, 0);
  ASSERT_EQ(aim_convert(h.a, 2, "m", one, "ft", out), 0);
  // One foot is 0.3048 m, so 1 m is 1 / 0.3048 = 3.28083989501312 ft.
  EXPECT_NEAR(out[0], 3.28083989501312, 1e-13);
  EXPECT_NEAR(out[1], 2 * 3.28083989501312, 1e-13);
  EXPECT_EQ(aim_convert(h.a, 1, "kg", one, "m", out), AIM_UNITERR);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_convert():\n  Error: Cannot convert units 'kg' to 'm'\n");
  EXPECT_EQ(aim_unitConvertible(h.a, "km", "ft"), 0);
  EXPECT_EQ(aim_unitConvertible(h.a, "kg", "ft"), AIM_UNITERR);
}

TEST(Units, ArithmeticParsesBackToTheExpectedUnit)
{
  TestHost h;
  ut_system *system = h.p->unitSystem;
  ASSERT_NE(system, nullptr);
  struct Case {
    const char *what;
    std::function<int(char **)> op;
    const char *expected;
  };
  // Each result is compared with a unit known by another name or form: a newton metre is kg.m2/s2,
  // a cubed centimetre is a millilitre, and kelvin moved by 273.15 is degC.
  const Case cases[] = {
      {"product", [&](char **r) { return aim_unitMultiply(h.a, "N", "m", r); }, "kg.m2/s2"},
      {"quotient", [&](char **r) { return aim_unitDivide(h.a, "m", "s", r); }, "m/s"},
      {"inverse", [&](char **r) { return aim_unitInvert(h.a, "s", r); }, "Hz"},
      {"power", [&](char **r) { return aim_unitRaise(h.a, "cm", 3, r); }, "mL"},
      {"offset", [&](char **r) { return aim_unitOffset(h.a, "K", 273.15, r); }, "degC"},
  };
  for (const Case &c : cases) {
    char *text = nullptr;
    ASSERT_EQ(c.op(&text), 0) << c.what;
    // The spelling of the result is left open; the text is parsed again and judged as a unit.
    ut_unit *got = ut_parse(system, text, UT_ASCII);
    ut_unit *want = ut_parse(system, c.expected, UT_ASCII);
    ASSERT_NE(got, nullptr) << text;
    cv_converter *conv = ut_get_converter(got, want);
    ASSERT_NE(conv, nullptr) << text;
    // A conversion has the form a * x + b, so two points are needed to prove it changes nothing:
    // 2x - 2 also maps 2 to 2, but sends -7 to -16.
    EXPECT_NEAR(cv_convert_double(conv, 2.0), 2.0, 1e-12) << c.what << ": " << text;
    EXPECT_NEAR(cv_convert_double(conv, -7.0), -7.0, 1e-12) << c.what << ": " << text;
    cv_free(conv);
    ut_free(got);
    ut_free(want);
    GX_free(text);
  }
  char *text = nullptr;
  EXPECT_EQ(aim_unitMultiply(h.a, "m", "nonsense", &text), AIM_UNITERR);
  EXPECT_EQ(aim_unitMultiply(h.a, nullptr, "m", &text), AIM_NULLNAME);
  EXPECT_EQ(text, nullptr);

  // A result longer than 256 characters: two base units with long symbols in
  // a unit system of the test's own.
  ut_system *own = ut_new_system();
  // One symbol of 150 characters fits the limit of 256, while a product of both needs at least
  // 300.
  const std::string s1(150, 'p'), s2(150, 'q');
  ut_unit *u1 = ut_new_base_unit(own);
  ut_unit *u2 = ut_new_base_unit(own);
  // Each symbol is mapped both ways: to the unit for parsing, and from the unit for printing the
  // result.
  ASSERT_EQ(ut_map_symbol_to_unit(s1.c_str(), UT_ASCII, u1), UT_SUCCESS);
  ASSERT_EQ(ut_map_unit_to_symbol(u1, s1.c_str(), UT_ASCII), UT_SUCCESS);
  ASSERT_EQ(ut_map_symbol_to_unit(s2.c_str(), UT_ASCII, u2), UT_SUCCESS);
  ASSERT_EQ(ut_map_unit_to_symbol(u2, s2.c_str(), UT_ASCII), UT_SUCCESS);
  h.p->unitSystem = own;
  // The first power of a single symbol succeeds, which shows that the refusal that follows comes
  // from the length and not from the foreign unit system.
  EXPECT_EQ(aim_unitRaise(h.a, s1.c_str(), 1, &text), 0);
  GX_free(text);
  EXPECT_EQ(aim_unitMultiply(h.a, s1.c_str(), s2.c_str(), &text), AIM_UNITERR);
  // GX_free left the old address in text, so null here proves that the refused call cleared its
  // output.
  EXPECT_EQ(text, nullptr);
  // The host gets its own system back before the test's system is freed, or it would be left with
  // a dangling pointer.
  h.p->unitSystem = system;
  ut_free(u1);
  ut_free(u2);
  ut_free_system(own);
}

TEST(Units, BodiesCommonLengthUnit)
{
  TestHost h;
  ego bodies[2] = {nullptr, nullptr};
  const double box[6] = {0, 0, 0, 1, 1, 1};
  ASSERT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_BOX, box, &bodies[0]), 0);
  ASSERT_EQ(GX_makeSolidBody(h.p->kernelContext, GX_SPHERE, box, &bodies[1]), 0);
  ASSERT_EQ(vorn_setBodies(h.p, 2, bodies), 0);
  const char *length = nullptr;
  // An absent attribute is reported by status alone: the first case below expects an empty output,
  // which also covers this call.
  EXPECT_EQ(aim_vornLength(h.a, &length), -1); // absent
  struct Case {
    const char *first, *second;
    int status;
    const char *message;
  };
  // "m" and "M" count as the same unit, and the spelling of the first body is returned. In the
  // last row the bodies agree, but on a unit that is not a length.
  const Case cases[] = {
      {"m", "M", 0, nullptr},
      {"m", "ft", AIM_INCONSIST,
       "Inconsistent length units on bodies, vornLength 'm' found on one body, while 'ft' found on another"},
      {"kg", "kg", AIM_UNITERR, "vornLength attribute 'kg' is not a length unit"},
  };
  // The bodies stay the same throughout, and each pass replaces the attribute values of the one
  // before.
  for (const Case &c : cases) {
    EXPECT_EQ(GX_attributeAdd(bodies[0], "vornLength", GX_ATTRSTRING, 1, nullptr, nullptr, c.first),
              GX_SUCCESS);
    EXPECT_EQ(GX_attributeAdd(bodies[1], "vornLength", GX_ATTRSTRING, 1, nullptr, nullptr, c.second),
              GX_SUCCESS);
    EXPECT_EQ(aim_vornLength(h.a, &length), c.status) << c.first << " " << c.second;
    if (c.status == 0) {
      EXPECT_STREQ(length, "m");
    }
    const std::string expected =
        c.message ? std::string("a: aimUtil:<line> in aim_vornLength():\n  Error: ") + c.message + "\n" : "";
    EXPECT_EQ(TestHost::printed(h.a), expected);
  }
  const int one = 1;
  // Only the second body changes; the first still carries "kg" from the last case. The expected
  // message concerns the type, so that check has to come before the one for a length unit.
  EXPECT_EQ(GX_attributeAdd(bodies[1], "vornLength", GX_ATTRINT, 1, &one, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(aim_vornLength(h.a, &length), -29);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_vornLength():\n  Error: Attribute vornLength should be a string\n");
}

} // namespace
