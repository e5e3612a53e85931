// Attribute maps on real kernel bodies: numbering, merging, readers with
// their type checks, body-level checks and the listings in the error list.
#include "aim_test_host.h"
#include "misc_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Owns a kernel context of its own. Bodies made by box() are never deleted singly; they stay until
// the destructor closes the context, so no body may be used after its Kernel has gone.
struct Kernel {
  ego context = nullptr;
  Kernel() { EXPECT_EQ(GX_open(&context), 0); }
  ~Kernel() { (void)GX_close(context); }
  // A unit cube with its low corner at (x, 0, 0): the data are corner, then size, so box(2) spans
  // 2 to 3 in x.
  ego box(double x = 0)
  {
    const double data[6] = {x, 0, 0, 1, 1, 1};
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(context, GX_BOX, data, &body), 0);
    return body;
  }
};

// The faces are copied into a vector so that the kernel's array can be freed here. The face
// objects themselves still belong to the body. Positions count from 0, so f[0] is the body's first
// face.
std::vector<ego> faces_of(ego body)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, &list), 0);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

// An ASSERT in a helper returns from the helper only: the calling test records the failure and
// carries on.
void text(ego object, const char *name, const char *value)
{
  ASSERT_EQ(GX_attributeAdd(object, name, GX_ATTRSTRING, 1, nullptr, nullptr, value), 0);
}

// Flattens a map into (name, index) pairs in stored order, so that one comparison checks the
// count, the order and the numbers together.
std::vector<std::pair<std::string, int>> entries(const mapAttrToIndexStruct &m)
{
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < m.numAttribute; ++i)
    out.emplace_back(m.attributeName[i], m.attributeIndex[i]);
  return out;
}

using Entries = std::vector<std::pair<std::string, int>>;

TEST(AttributeMaps, IncrementLookupAndMergeForms)
{
  mapAttrToIndexStruct a, b, out;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&a), 0);
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&b), 0);
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&out), 0);
  int index = 0;
  // A failed lookup still writes the index: 0 goes in and 1234321 comes out. Callers have to test
  // the status, as the old value is lost.
  EXPECT_EQ(get_mapAttrToIndexIndex(&a, "wing", &index), -303);
  EXPECT_EQ(index, 1234321);
  // The second "wing" answers -30 and uses up no number, so "fin" becomes 3 and not 4.
  const int expect[4] = {0, 0, -30, 0};
  const char *names[4] = {"wing", "tail", "wing", "fin"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(increment_mapAttrToIndexStruct(&a, names[i]), expect[i]) << names[i];
  EXPECT_EQ(entries(a), (Entries{{"wing", 1}, {"tail", 2}, {"fin", 3}}));
  EXPECT_EQ(increment_mapAttrToIndexStruct(&a, "Wing"), 0); // case matters
  EXPECT_EQ(get_mapAttrToIndexIndex(&a, "Wing", &index), 0);
  EXPECT_EQ(index, 4);
  // Gives "fin" the number "wing" already has. The map allows equal indices, which makes the
  // lookup by number below ambiguous on purpose.
  ASSERT_EQ(set_mapAttrToIndexStruct(&a, "fin", 1), 0);
  const char *keyword = nullptr;
  EXPECT_EQ(get_mapAttrToIndexKeyword(&a, 1, &keyword), 0);
  EXPECT_STREQ(keyword, "wing"); // the first of two equal indices
  // No entry is numbered 9, and the keyword found by the call before must not survive the failure.
  EXPECT_EQ(get_mapAttrToIndexKeyword(&a, 9, &keyword), -303);
  EXPECT_EQ(keyword, nullptr);
  // Destroying leaves an empty map that can be filled again: the lines below add to it without
  // initiating it anew.
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&a), 0);

  EXPECT_EQ(increment_mapAttrToIndexStruct(&a, "wing"), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&a, "tail"), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&b, "tail"), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&b, "fin"), 0);
  // The first map keeps its numbers and the second adds only names that are new, numbered on from
  // there: "tail" stays 2 although b has it as 1, and "fin" turns from 2 into 3.
  ASSERT_EQ(merge_mapAttrToIndexStruct(&a, &b, &out), 0);
  EXPECT_EQ(entries(out), (Entries{{"wing", 1}, {"tail", 2}, {"fin", 3}}));
  // The output may be the second input. Its own entries then come first and keep their numbers,
  // and "wing" from a is appended as 3, so the order differs from the merge into a separate map.
  ASSERT_EQ(merge_mapAttrToIndexStruct(&a, &b, &b), 0);
  EXPECT_EQ(entries(b), (Entries{{"tail", 1}, {"fin", 2}, {"wing", 3}}));
  // The copy replaces what the target held: out still has the three entries of the first merge, in
  // another order.
  ASSERT_EQ(copy_mapAttrToIndexStruct(&b, &out), 0);
  EXPECT_EQ(entries(out), entries(b));

  // Points copy at a local variable, which the allocator never handed out. copy_intArray has to
  // overwrite the pointer without freeing it, and for length 0 has to set it to null.
  int *copy = reinterpret_cast<int *>(&index);
  const int source[2] = {4, 5};
  EXPECT_EQ(copy_intArray(0, source, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  ASSERT_EQ(copy_intArray(2, source, &copy), 0);
  EXPECT_EQ(copy[1], 5);
  GX_free(copy);
  for (auto *m : {&a, &b, &out})
    EXPECT_EQ(destroy_mapAttrToIndexStruct(m), 0);
}

// Moves a simulated allocation failure through copying and growing a map. Whatever the failure
// hits, the status must be a known one and the target must still be fit to destroy.
TEST(AttributeMaps, CopyAndIncrementSurviveEveryAllocationFailure)
{
  mapAttrToIndexStruct src;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&src), 0);
  for (const char *n : {"a", "b", "c"})
    EXPECT_EQ(increment_mapAttrToIndexStruct(&src, n), 0);
  for (int n = 1; n <= 8; ++n) {
    mapAttrToIndexStruct dst;
    EXPECT_EQ(initiate_mapAttrToIndexStruct(&dst), 0);
    // The setting covers both calls below, so as n grows the failure can move from the copy into
    // the increment.
    GXS_failAllocationAfter(n);
    const int status = copy_mapAttrToIndexStruct(&src, &dst);
    // Runs even when the copy has failed: a half-copied map must either take the new name or
    // refuse it with a status.
    const int grown = increment_mapAttrToIndexStruct(&dst, "d");
    // Switched off before the map is destroyed and before the next round initiates its own.
    GXS_failAllocationAfter(0);
    EXPECT_TRUE(status == 0 || status == -4) << n;
    EXPECT_TRUE(grown == 0 || grown == -4 || grown == -307) << n;
    EXPECT_EQ(destroy_mapAttrToIndexStruct(&dst), 0); // clean under the leak checker
  }
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&src), 0);
}

// One set of three bodies serves all the checks in turn. Attributes added for one check stay for
// the next, so the order of the blocks matters.
TEST(AttributeMaps, BuildersReadersAndBodyChecks)
{
  Kernel k;
  ego bodies[3] = {k.box(), k.box(2), k.box(4)};
  text(bodies[0], "vornGroup", "body");
  const std::vector<ego> f0 = faces_of(bodies[0]), f1 = faces_of(bodies[1]);
  text(f0[0], "vornGroup", "wing");
  text(f0[1], "vornGroup", "tail");
  text(f1[0], "vornGroup", "wing");
  text(f1[3], "vornGroup", "fin");
  mapAttrToIndexStruct m;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&m), 0);
  testing::internal::CaptureStdout();
  // Numbers follow first sight through bodies and faces: "wing" and "tail" on the first body,
  // "wing" again on the second without a new number, then "fin". The third body has no groups and
  // adds nothing.
  ASSERT_EQ(create_VORNGroupAttrToIndexMap(3, bodies, -1, &m), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(entries(m), (Entries{{"wing", 1}, {"tail", 2}, {"fin", 3}})); // not the body's own value
  EXPECT_EQ(out,
            "Mapping vornGroup attributes ................\n\tNumber of unique vornGroup attributes = 3\n"
            "\tName = wing, index = 1\n\tName = tail, index = 2\n\tName = fin, index = 3\n");
  testing::internal::CaptureStdout();
  // Level 1 takes in the body's own attribute. The map is not destroyed in between, so "body" in
  // first place also shows that building starts afresh instead of adding to the old entries.
  ASSERT_EQ(create_VORNGroupAttrToIndexMap(3, bodies, 1, &m), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(entries(m).front(), (std::pair<std::string, int>{"body", 1}));

  const int one = 7;
  // An integer where a string is due must stop the build with an error; the face is not just
  // passed over.
  ASSERT_EQ(GX_attributeAdd(f1[5], "vornGroup", GX_ATTRINT, 1, &one, nullptr, nullptr), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(create_VORNGroupAttrToIndexMap(3, bodies, -1, &m), -29);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("Error: Attribute vornGroup should be followed by a single "
                                                  "string\n"),
      std::string::npos);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&m), 0);

  struct Round {
    double value;
    int expect;
  };
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where truncation would give 2 and
  // -2. Adding "n" again replaces its value, so each round reads its own.
  for (const Round &r : {Round{2.5, 3}, Round{-2.5, -3}, Round{2.4, 2}}) {
    ASSERT_EQ(GX_attributeAdd(bodies[2], "n", GX_ATTRREAL, 1, nullptr, &r.value, nullptr), 0);
    int v = 0;
    EXPECT_EQ(retrieve_intAttrOptional(bodies[2], "n", &v), 0);
    EXPECT_EQ(v, r.expect) << r.value;
  }
  int v = 0;
  EXPECT_EQ(retrieve_intAttrOptional(bodies[2], "absent", &v), GX_NOTFOUND);

  // vornMeshLength: 1.0, absent, 1.0 agree; 1.0 and 1.0000001 do not.
  const double len1 = 1.0, len2 = 1.0000001;
  EXPECT_EQ(GX_attributeAdd(bodies[0], "vornMeshLength", GX_ATTRREAL, 1, nullptr, &len1, nullptr),
            GX_SUCCESS);
  EXPECT_EQ(GX_attributeAdd(bodies[2], "vornMeshLength", GX_ATTRREAL, 1, nullptr, &len1, nullptr),
            GX_SUCCESS);
  double length = 0;
  EXPECT_EQ(check_VORNMeshLength(3, bodies, &length), 0);
  EXPECT_EQ(length, 1.0);
  // Replaces the third body's length. A difference of 1e-7 already counts as a conflict, so the
  // comparison is tighter than that.
  EXPECT_EQ(GX_attributeAdd(bodies[2], "vornMeshLength", GX_ATTRREAL, 1, nullptr, &len2, nullptr),
            GX_SUCCESS);
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_VORNMeshLength(3, bodies, &length), -324);
  testing::internal::GetCapturedStdout();
  // Passes the second body alone, the one without a length: when no body has the attribute the
  // answer is -303, although a single body lacking it among others is accepted above.
  EXPECT_EQ(check_VORNMeshLength(1, &bodies[1], &length), -303);

  // vornDiscipline: case ignored; one body without it is the kernel's not-found.
  text(bodies[0], "vornDiscipline", "Aero");
  text(bodies[1], "vornDiscipline", "aero");
  // Starts as a non-null pointer to show that a failing check resets it to null.
  const char *discipline = "x";
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_VORNDiscipline(3, bodies, &discipline), GX_NOTFOUND);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(discipline, nullptr);
  // Leaves out the third body, which has no discipline. "Aero" and "aero" agree, and the first
  // body's spelling is the one returned.
  EXPECT_EQ(check_VORNDiscipline(2, bodies, &discipline), 0);
  EXPECT_STREQ(discipline, "Aero");
}

TEST(AttributeMaps, ListingsGoToTheErrorListAsTheHostPrintsThem)
{
  TestHost h;
  Kernel k;
  ego body = k.box();
  text(body, "vornGroup", "wing");
  const int ints[2] = {1, 2};
  const double reals[1] = {0.5};
  EXPECT_EQ(GX_attributeAdd(body, "count", GX_ATTRINT, 2, ints, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(GX_attributeAdd(body, "size", GX_ATTRREAL, 1, nullptr, reals, nullptr), GX_SUCCESS);
  // print_AllAttr adds its lines beneath this message, so the message has to be in the list first.
  aim_message(h.a, AIM_ERROR, 0, "test", 1, "f", "no group");
  EXPECT_EQ(print_AllAttr(h.a, body), 0);
  EXPECT_EQ(TestHost::printed(h.a), "a: test:<line> in f():\n  Error: no group\n  Available attributes are:\n"
                                    "     vornGroup: wing\n     count: 1 2\n     size: 0.500000\n");

  // A listing longer than a line is cut at 511 characters, whatever the
  // numbers' widths.
  ego other = k.box();
  // With %f, 1.0e300 prints as 301 digits, a point and 6 decimals: 308 characters, or 309 with the
  // blank. The label takes 8, so the first number ends at 317 and the cut at 511 falls inside the
  // second.
  const std::vector<double> many(100, 1.0e300);
  EXPECT_EQ(GX_attributeAdd(other, "many", GX_ATTRREAL, 100, nullptr, many.data(), nullptr), GX_SUCCESS);
  aim_message(h.a, AIM_ERROR, 0, "test", 1, "f", "no group");
  EXPECT_EQ(print_AllAttr(h.a, other), 0);
  std::string full = "   many:";
  char number[400];
  for (double v : many) {
    std::snprintf(number, sizeof number, " %f", v);
    full += number;
  }
  // The cut is counted on the listing's own text; the two blanks in front are the host's indent
  // and come on top.
  EXPECT_EQ(TestHost::printed(h.a),
            "a: test:<line> in f():\n  Error: no group\n  Available attributes are:\n  " +
                full.substr(0, 511) + "\n");

  mapAttrToIndexStruct mesh, group;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&mesh), 0);
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&group), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&mesh, "coarse"), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&mesh, "fine"), 0);
  EXPECT_EQ(increment_mapAttrToIndexStruct(&group, "wing"), 0);
  char n1[] = "coarse", n2[] = "wing", n3[] = "tip", val[] = "{}";
  // Three cases: a name known to the mesh map, the same followed by one found only in the group
  // map, and a name in neither.
  hostTuple ok[1] = {{n1, val}}, dep[2] = {{n1, val}, {n2, val}}, none[1] = {{n3, val}};
  EXPECT_EQ(deprecate_SizingAttr(h.a, 0, nullptr, &mesh, &group), 0);
  EXPECT_EQ(deprecate_SizingAttr(h.a, 1, ok, &mesh, &group), 0);
  // "coarse" passes and "wing" fails, being a group name only. The printed list holds this one
  // error, which also shows that the two accepted calls before it added nothing.
  EXPECT_EQ(deprecate_SizingAttr(h.a, 2, dep, &mesh, &group), -311);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: deprecateUtils:<line> in deprecate_SizingAttr():\n  Error: DEPRACATED: The "
            "vornGroup attribute (vornGroup=wing) is no longer used to specify mesh sizing "
            "parameters. Please use vornMesh instead.\n");
  // A name in neither map gets a different message, which lists the mesh names in map order as a
  // help to the user.
  EXPECT_EQ(deprecate_SizingAttr(h.a, 1, none, &mesh, &group), -311);
  EXPECT_EQ(TestHost::printed(h.a),
            "a: deprecateUtils:<line> in deprecate_SizingAttr():\n  Error: No attribute vornMesh == 'tip'.\n"
            "  ------------------------------\n  Available vornMesh attributes:\n  coarse\n  fine\n"
            "  ------------------------------\n");
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&mesh), 0);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&group), 0);
}

} // namespace
