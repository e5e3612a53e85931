// Boundary lists, ".mapbc" files, region and hole seeds, triangle normals
// and the "Mesh_Sizing" records.
#include "aim_test_host.h"
#include "mesh_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Copies the whole file through its stream buffer. A file that cannot be opened gives an empty
// string, not an exception, so a missing file shows up as a failed text comparison.
std::string read_file(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MeshInputs, MapbcOrderTiesAndLargeIds)
{
  TestHost h;
  h.a->entryPoint = AIM_PHASE_PRE;
  // ids and values run in parallel; expect is the complete file text, a count line followed by "id
  // value" lines in rising ID order. IDs 5, 2, 9 with values 1, 2, 3 come out as "2 2", "5 1", "9
  // 3": each value travels with its ID.
  struct Case {
    std::vector<int> ids, values;
    std::string expect;
  };
  const Case cases[] = {
      {{5, 2, 9}, {1, 2, 3}, "3\n2 2\n5 1\n9 3\n"},
      {{5, 2, 9, 2000000}, {1, 2, 3, 4}, "4\n2 2\n5 1\n9 3\n2000000 4\n"},
      {{4, 4, 1}, {10, 20, 30}, "3\n1 30\n4 20\n4 10\n"}, // equal IDs: the one listed last first
  };
  // The cases share one file name, so each pass must replace the previous file; leftover lines
  // would break the comparison of the whole text.
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(write_MAPBC(h.a, "bc", static_cast<int>(c.ids.size()), c.ids.data(), c.values.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nWriting MAPBC file ....\nFinished writing MAPBC file\n");
    EXPECT_EQ(read_file(h.root() + "/a/bc.mapbc"), c.expect);
  }
  // With no boundaries the null arrays are acceptable: the call returns -311 and prints a warning.
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_MAPBC(h.a, "none", 0, nullptr, nullptr), -311);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning: Number of boundaries for MAPBC = 0 !"),
            std::string::npos);

  mapAttrToIndexStruct map;
  EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
  // Names get indices in order of insertion, starting at 1, and these become the boundary IDs 1,
  // 2, 3 below. Each boundary value starts as 99.
  for (const char *n : {"a", "b", "c"})
    EXPECT_EQ(increment_mapAttrToIndexStruct(&map, n), 0);
  bndCondStruct b;
  EXPECT_EQ(initiate_bndCondStruct(&b), 0);
  ASSERT_EQ(populate_bndCondStruct_from_mapAttrToIndexStruct(&map, &b), 0);
  EXPECT_EQ(std::vector<int>(b.boundaryID, b.boundaryID + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(b.boundaryValue, b.boundaryValue + 3), (std::vector<int>{99, 99, 99}));
  EXPECT_EQ(destroy_bndCondStruct(&b), 0);
  EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
}

TEST(MeshInputs, RegionsHolesAndNormals)
{
  // Writable arrays, because the tuples take non-const pointers. Each JSON text leaves out one key
  // that the other tuple's defaults do not depend on, so a default and a given value can be
  // compared side by side.
  char n1[] = "fluid", n2[] = "solid", v1[] = "{\"seed\": [1, 2, 3], \"id\": 4}",
       v2[] = "{\"seed\": [0, 0, 1], \"volumeConstraint\": 0.5}";
  hostTuple tuples[2] = {{n1, v1}, {n2, v2}};
  struct regions r, copy;
  EXPECT_EQ(initiate_regions(&r), 0);
  EXPECT_EQ(initiate_regions(&copy), 0);
  ASSERT_EQ(populate_regions(nullptr, &r, 2, tuples), 0);
  ASSERT_EQ(r.size, 2);
  EXPECT_EQ(r.attribute[0], 4);
  EXPECT_EQ(r.volume_constraint[0], -1); // missing "volumeConstraint"
  EXPECT_EQ(r.attribute[1], 0);          // missing "id"
  EXPECT_EQ(r.volume_constraint[1], 0.5);
  EXPECT_EQ(r.y[0], 2);
  // The attribute is passed as 2.9 and stored as 2: the conversion to int truncates and does not
  // round.
  ASSERT_EQ(add_regions(nullptr, "extra", &r, 1, 1, 1, 2.9, 7), 0);
  EXPECT_EQ(r.attribute[2], 2);
  EXPECT_STREQ(r.names[2], "extra");
  ASSERT_EQ(copy_regions(nullptr, &r, &copy), 0);
  EXPECT_STREQ(copy.names[1], "solid");
  // Copying an empty source over a filled destination must release what was there and leave null
  // lists. That is why copy needs no destroy call afterwards.
  struct regions none;
  EXPECT_EQ(initiate_regions(&none), 0);
  ASSERT_EQ(copy_regions(nullptr, &none, &copy), 0);
  EXPECT_EQ(copy.size, 0);
  EXPECT_EQ(copy.names, nullptr);
  EXPECT_EQ(destroy_regions(&r), 0);

  struct holes h;
  EXPECT_EQ(initiate_holes(&h), 0);
  ASSERT_EQ(populate_holes(&h, 2, tuples), 0);
  EXPECT_EQ(h.z[1], 1);
  // The holes are already filled when the allocation failure is armed. The refill must return -4
  // and leave the structure empty, without the old entries or a half-built list. The call with 0
  // switches the failure off again.
  GXS_failAllocationAfter(2);
  EXPECT_EQ(populate_holes(&h, 2, tuples), -4);
  GXS_failAllocationAfter(0);
  EXPECT_EQ(h.size, 0);
  EXPECT_EQ(h.x, nullptr);

  // Destroyed, refilled without a new initiate call, then destroyed again: destroy has to put the
  // structure back into its initiated state for this to work.
  meshInputStruct in;
  EXPECT_EQ(initiate_meshInputStruct(&in), 0);
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);
  in.molv4Input.meshInputString = GX_strdup("x");
  EXPECT_EQ(populate_regions(nullptr, &in.regions, 2, tuples), 0);
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);

  // The edges (2,0,0) and (0,3,0) have the cross product (0,0,6), which divided by its length 6
  // gives (0,0,1). With p4 the three points lie on one line, so the length is zero and there is
  // nothing to divide by.
  const double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {0, 3, 0}, p4[3] = {4, 0, 0};
  double n[3];
  get_Surface_Norm(p1, p2, p3, n);
  EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{0, 0, 1}));
  get_Surface_Norm(p1, p2, p4, n); // degenerate: zero, never NaN
  EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{0, 0, 0}));
}

struct Sizing {
  TestHost h;
  mapAttrToIndexStruct map;
  // count and props go into each mesh_getSizingProp call and come back replaced; the first call
  // must see 0 and null because there are no earlier records.
  int count = 0;
  meshSizingStruct *props = nullptr;
  Sizing()
  {
    EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
    // Gives wing index 1, Farfield 2 and tip 3, which the attrIndex check relies on.
    for (const char *n : {"wing", "Farfield", "tip"})
      EXPECT_EQ(increment_mapAttrToIndexStruct(&map, n), 0);
  }
  ~Sizing()
  {
    // The records are destroyed one by one while their array still exists. The test on props
    // covers a failed call that left no array.
    for (int i = 0; props && i < count; ++i)
      EXPECT_EQ(destroy_meshSizingStruct(&props[i]), 0);
    GX_free(props);
    EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
  }
  // The name and value live in local strings that end with this call, yet tests read props[0].name
  // afterwards, so the records must hold their own copies.
  int get(const char *name, const char *value)
  {
    std::string n = name, v = value;
    hostTuple t = {n.data(), v.data()};
    testing::internal::CaptureStdout();
    const int status = mesh_getSizingProp(h.a, 1, &t, &map, &count, &props);
    testing::internal::GetCapturedStdout();
    return status;
  }
  std::string errors() { return TestHost::printed(h.a); }
};

TEST(MeshSizing, EdgeCasesWithTheirLines)
{
  Sizing s;
  // A bare value that is not a JSON object leaves edgeDistribution at 0, while an object without
  // that key sets it to 1.
  ASSERT_EQ(s.get("tip", "5"), 0);
  EXPECT_EQ(s.props[0].attrIndex, 3);
  EXPECT_EQ(s.props[0].edgeDistribution, 0);
  ASSERT_EQ(s.get("Farfield", R"({"bcType": "Farfield"})"), 0);
  EXPECT_STREQ(s.props[0].bcType, "Farfield");
  EXPECT_EQ(s.props[0].edgeDistribution, 1);
  EXPECT_EQ(s.props[0].numEdgePoints, -1);
  EXPECT_EQ(s.props[0].edgeWeight, -1.0);
  ASSERT_EQ(s.get("wing", R"({"edgeDistribution": "tanh", "minSpacing": 0.1, "maxSpacing": 0.3,
                              "tessParams": [0.1, 0.2], "numEdgePoints": 11, "initialNodeSpacing": [0.01, 0.02]})"),
            0);
  // Refers into the array that the next get() replaces, so it must not be used after the loop
  // below starts.
  const meshSizingStruct &p = s.props[0];
  EXPECT_EQ(p.edgeDistribution, 2);
  EXPECT_EQ(p.minSpacing, 0.1);
  EXPECT_EQ(p.maxSpacing, 0.3);
  EXPECT_EQ(p.useTessParams, 1);
  EXPECT_EQ(p.tessParams[2], 0);
  EXPECT_EQ(p.numEdgePoints, 11);
  EXPECT_EQ(p.initialNodeSpacing[1], 0.02);

  struct Bad {
    const char *name, *value;
    int status;
    const char *line;
  };
  const Bad bad[] = {
      {"wing", R"({"edgeDistribution": tanh})", -303,
       "  Error: Unrecognized \"edgeDistribution\" specified (tanh) for Mesh_Condition tuple wing, current "
       "options "
       "are \"Even\" or \"Tanh\"\n"},
      {"wing", R"({"tessParams": [1, 2, 3, 4]})", -324,
       "  Error: Could not parse 'tessParams' value: [1, 2, 3, 4]\n"},
      // What is wrong with an initialNodeSpacing: one spacing not in a list
      // (and not positive), a list of too many.
      {"wing", R"({"initialNodeSpacing": -1})", -311,
       "Mesh_Sizing \"wing\": initialNodeSpacing = -1 must be positive and given as a list of one or two "
       "spacings, [start] or [start, end]"},
      {"wing", R"({"initialNodeSpacing": 0.01})", -311,
       "Mesh_Sizing \"wing\": initialNodeSpacing = 0.01 is not a list: give one or two spacings, [start] or "
       "[start, end]"},
      {"wing", R"({"initialNodeSpacing": [0.01, 0.02, 0.03]})", -324,
       "Mesh_Sizing \"wing\": initialNodeSpacing = [0.01, 0.02, 0.03] is not a list of one or two spacings, "
       "[start] or [start, end]"},
      {"wing", R"({"numEdgePoints": 1})", -311,
       "  Error: numEdgePoints (1) must be greater or equal to 2\n\n"},
      {"wing", R"({"bcType": ""})", -311, "  Error: 'bcType' cannot be an empty string\n\n"},
      {"nose", R"({"bcType": "x"})", -303,
       "  Error: Mesh Sizing name \"nose\" not found in vornMesh attributes\n"},
  };
  // One Sizing serves the whole table, so each call also has to cope with what the failed call
  // before it left behind. Only a fragment of the error text is searched for.
  for (const Bad &b : bad) {
    EXPECT_EQ(s.get(b.name, b.value), b.status) << b.value;
    const std::string e = s.errors();
    EXPECT_NE(e.find(b.line), std::string::npos) << e;
  }
  // Two calls keep only the second input's records.
  ASSERT_EQ(s.get("tip", R"({"scaleFactor": 2})"), 0);
  ASSERT_EQ(s.count, 1);
  EXPECT_STREQ(s.props[0].name, "tip");
  EXPECT_EQ(s.props[0].scaleFactor, 2);
}

} // namespace
