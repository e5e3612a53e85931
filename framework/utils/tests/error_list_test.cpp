// The error list as the host prints it, the context checks every utility
// makes, and the list's consistency when allocations fail.
#include "aim_test_host.h"

#include <cstring>
#include <functional>

namespace
{

// Returns an initialised HOST_DOUBLE value holding x, so that a test can own it and pass its
// address to vorn_addInput.
hostValue real_input(double x)
{
  hostValue v;
  EXPECT_EQ(aim_initValue(&v), 0);
  v.type = HOST_DOUBLE;
  v.vals.real = x;
  return v;
}

// With an empty list a continuation has no entry to join. The call must then leave the count at 0
// and the array null, and complain only on standard output, which is why it runs inside
// capture_output.
TEST(ErrorList, ContinuationWithoutAStartPrintsAndAddsNothing)
{
  TestHost h;
  const CapturedOutput out = capture_output([&] { aim_addErrorLine(h.a, AIM_CONTINUATION, "lost"); });
  EXPECT_EQ(out.out, " VORN Internal: Continuation without a start!\n");
  EXPECT_EQ(h.a->errorCount, 0);
  EXPECT_EQ(h.a->errors, nullptr);
}

// The stored line is cut, not refused: two blanks plus 4093 of the 5000 characters make 4095, or
// 4096 bytes with the terminating null.
TEST(ErrorList, LongContinuationKeepsTwoBlanksAnd4093Characters)
{
  TestHost h;
  aim_addErrorLine(h.a, AIM_WARNING, "start");
  aim_addErrorLine(h.a, AIM_CONTINUATION, std::string(5000, 'x').c_str());
  // The continuation joins the entry of "start", so there is one entry with two lines.
  ASSERT_EQ(h.a->errorCount, 1);
  ASSERT_EQ(h.a->errors[0].lineCount, 2);
  EXPECT_STREQ(h.a->errors[0].lines[0], "start");
  EXPECT_EQ(std::string(h.a->errors[0].lines[1]), "  " + std::string(4093, 'x'));
}

TEST(ErrorList, MessagesAsTheHostPrintsThem)
{
  TestHost h;
  hostValue v = real_input(1.0);
  ASSERT_EQ(vorn_addInput(h.a, "Mesh_Length", &v), 0);

  // AIM_CONTINUATION does not start an entry through aim_message either, so the count stays 0.
  aim_message(h.a, AIM_CONTINUATION, 0, "aimUtil", 10, "f", "nothing");
  EXPECT_EQ(h.a->errorCount, 0);

  aim_message(h.a, AIM_ERROR, 7, "aimUtil", 11, "aim_check", "Value %d too big", 7);
  ASSERT_EQ(h.a->errorCount, 1);
  EXPECT_EQ(h.a->errors[0].inputIndex, 7); // beyond the inputs, still kept
  EXPECT_EQ(h.a->errors[0].level, AIM_ERROR);
  // Index 7 is stored but names no input, so no ANALYSISIN line appears; index 1 below does give
  // one. printed() also empties the list, which is why the next message is found at errors[0]
  // again.
  EXPECT_EQ(TestHost::printed(h.a), "a: aimUtil:<line> in aim_check():\n  Error: Value 7 too big\n");

  aim_message(h.a, AIM_WARNING, 1, "aimUtil", 12, "aim_check", "Check %s", "it");
  EXPECT_EQ(h.a->errors[0].inputIndex, 1);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_check():\n  ANALYSISIN: Mesh_Length\n  Warning: Check it\n");

  // The first status has no text and prints its header line only; the second adds its formatted
  // line below the header.
  aim_status(h.a, -303, "aimUtil", 13, "aim_find", 0);
  aim_status(h.a, -320, "aimUtil", 14, "aim_find", 2, "units %s and %s", "m", "kg");
  // aim_addLine and aim_setIndexError both act on the newest entry, here errors[1]; the entry for
  // -303 keeps its single line.
  aim_addLine(h.a, "%s", "more");
  aim_setIndexError(h.a, 3);
  EXPECT_EQ(h.a->errors[1].inputIndex, 3);
  EXPECT_EQ(h.a->errors[1].level, AIM_DEVELOPER);
  EXPECT_EQ(TestHost::printed(h.a), "a: aimUtil:<line> in aim_find(): Error status = -303\n"
                                    "a: aimUtil:<line> in aim_find(): Error status = -320\n"
                                    "  units m and kg\n"
                                    "  more\n");

  // A failure inside a utility, as a user sees it.
  char *directory = h.a->analysis->directory;
  // The directory is swapped for one of over 1100 characters so that building the link path
  // overflows inside aim_fileLink. The old pointer is kept aside, and the substitute comes from
  // GX_strdup so that GX_free matches it.
  const std::string longDir = h.root() + "/" + std::string(1100, 'd');
  h.a->analysis->directory = GX_strdup(longDir.c_str());
  char path[AIM_PATHMAX];
  EXPECT_EQ(aim_fileLink(h.a, path), AIM_BADPATH);
  GX_free(h.a->analysis->directory);
  h.a->analysis->directory = directory;
  EXPECT_EQ(TestHost::printed(h.a),
            "a: aimUtil:<line> in aim_fileLink():\n  Error: File path exceeds max length!\n");
}

// Levels are added alternately kept and removed, so the survivors have to close up: the warning
// moves from position 2 to position 1.
TEST(ErrorList, RemoveErrorKeepsInfoAndWarningsInOrder)
{
  TestHost h;
  const int levels[4] = {AIM_INFO, AIM_ERROR, AIM_WARNING, AIM_DEVELOPER};
  for (int level : levels) {
    aim_addErrorLine(h.a, level, ("level " + std::to_string(level)).c_str());
    aim_addLine(h.a, "detail %d", level);
  }
  aim_removeError(h.a);
  ASSERT_EQ(h.a->errorCount, 2);
  EXPECT_STREQ(h.a->errors[0].lines[0], "level 0");
  EXPECT_STREQ(h.a->errors[1].lines[0], "level 1");
  // The detail line has moved together with its entry, and aim_addLine has put two blanks before
  // it.
  EXPECT_STREQ(h.a->errors[1].lines[1], "  detail 1");
  // Removing the sole entry must bring the list back to its unused state, a count of 0 and a null
  // array.
  aim_addErrorLine(h.b, AIM_ERROR, "only");
  aim_removeError(h.b);
  EXPECT_EQ(h.b->errorCount, 0);
  EXPECT_EQ(h.b->errors, nullptr);
}

// The three analyses of the host share a kind, so "a" and "b" both count 3, while the instance of
// "c" is 2 because instances are numbered from 0.
TEST(ErrorList, InstancesCountKindsIgnoringCase)
{
  TestHost h;
  EXPECT_EQ(aim_numInstance(h.a), 3);
  EXPECT_EQ(aim_numInstance(h.b), 3);
  EXPECT_EQ(aim_getInstance(h.c), 2);
  char *kind = h.a->analysis->name;
  char other[] = "otherKind";
  // The name points to a local array for this one check, so the saved pointer has to go back
  // before the array goes out of scope.
  h.a->analysis->name = other;
  EXPECT_EQ(aim_numInstance(h.a), AIM_NOKIND);
  h.a->analysis->name = kind;
  int major = 0, minor = 0;
  aim_vornRev(&major, &minor);
  // Major 1 and minor 27 combine to 127.
  EXPECT_EQ(major * 100 + minor, 127);
}

// The calls take a void pointer, so one table can be run first with null and then with a context
// whose magic number is wrong. Some other arguments are null as well, so the context has to be
// tested before they are used.
TEST(ErrorList, EveryUtilityChecksTheContextFirst)
{
  aimContext bad{};
  bad.magic = 4321;
  char path[AIM_PATHMAX];
  double x = 1, y = 0;
  char *text = nullptr;
  const char *length = nullptr;
  hostValue *value = nullptr;
  hostValue v;
  EXPECT_EQ(aim_initValue(&v), 0);
  const std::function<int(void *)> calls[] = {
      [](void *c) { return aim_getInstance(c); },
      [](void *c) { return aim_numInstance(c); },
      [&](void *c) { return aim_fileLink(c, path); },
      [&](void *c) { return aim_file(c, "f", path); },
      [](void *c) { return aim_mkDir(c, "d"); },
      [](void *c) { return aim_rmFile(c, "f"); },
      [](void *c) { return aim_system(c, nullptr, "true"); },
      [&](void *c) { return aim_relPath(c, "/x", "f", path); },
      [](void *c) { return aim_getIndex(c, nullptr, HOST_ANALYSISIN); },
      [&](void *c) { return aim_getValue(c, 1, HOST_ANALYSISIN, &value); },
      [&](void *c) { return aim_makeDynamicOutput(c, "out", &v); },
      [&](void *c) { return aim_convert(c, 1, "m", &x, "ft", &y); },
      [&](void *c) { return aim_unitMultiply(c, "m", "s", &text); },
      [&](void *c) { return aim_vornLength(c, &length); },
  };
  for (const auto &call : calls) {
    EXPECT_EQ(call(nullptr), AIM_NULLCONTEXT);
    EXPECT_EQ(call(&bad), AIM_BADCONTEXT);
  }
  // These two calls give no status to compare, so the refusal shows in the error count; aim_fopen
  // below shows it by returning null.
  aim_addErrorLine(&bad, AIM_ERROR, "ignored");
  aim_message(&bad, AIM_ERROR, 1, "aimUtil", 1, "f", "ignored");
  EXPECT_EQ(bad.errorCount, 0);
  EXPECT_EQ(aim_fopen(&bad, "f", "r"), nullptr);
}

// Every allocation of a message sequence fails in turn: the list keeps whole
// entries and lines, and nothing leaks (LeakSanitizer).
TEST(ErrorList, AllocationFailureAtEveryStepKeepsTheListConsistent)
{
  TestHost h;
  hostValue v = real_input(1.0);
  ASSERT_EQ(vorn_addInput(h.a, "Mesh_Length", &v), 0);
  // Pass n makes an allocation fail further along the sequence each time, until n lies beyond the
  // last one and the sequence completes.
  for (int n = 1;; ++n) {
    capture_output([&] { // a lost start line makes its continuations report themselves
      GXS_failAllocationAfter(n);
      aim_message(h.a, AIM_ERROR, 1, "aimUtil", 1, "f", "first");
      aim_status(h.a, -4, "aimUtil", 2, "g", 1, "second %d", 2);
      aim_addLine(h.a, "third");
      // Failing is switched off before the list is inspected, so that the checks and the clearing
      // run with a working allocator.
      GXS_failAllocationAfter(0);
    });
    int lines = 0;
    for (int i = 0; i < h.a->errorCount; ++i) {
      const aimErrorEntry &e = h.a->errors[i];
      ASSERT_GE(e.lineCount, 1);
      for (int j = 0; j < e.lineCount; ++j)
        ASSERT_NE(e.lines[j], nullptr);
      lines += e.lineCount;
    }
    // Each pass must start from an empty list, or lines left by the previous one would be counted
    // towards the six.
    vorn_clearErrors(h.a);
    // A complete sequence has 3 + 2 + 1 = 6 lines: header, input name and "first"; header and
    // "second 2"; then "third".
    if (lines == 6)
      break; // nothing failed any more
    // Bounds the loop in case the six lines never appear.
    ASSERT_LT(n, 100);
  }
}

} // namespace
