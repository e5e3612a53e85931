// The plug-in's tables and state update: input and output tables, index
// checks, the Multiple_Mesh layouts of the mesh references, the link to the
// surface meshes and its count of tessellations, and the refusals.
#include "molv3aim_fixture.h"

namespace
{

// Reads the two tables as make_direct leaves them, before a test sets a value or links a mesh.
// Value and null state are checked apart, because an input can be null and still carry a number.
TEST(VolTables, InputsAndOutputsStartAsDeclared)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  EXPECT_STREQ(h.in(inProj_Name).vals.string, "molv3_VORN");
  EXPECT_EQ(h.in(inProj_Name).nullState, HOST_NOTNULL);
  EXPECT_EQ(h.in(inMesh_Quiet_Flag).type, HOST_BOOLEAN);
  EXPECT_EQ(h.in(inMesh_Format).nullState, HOST_ISNULL);
  EXPECT_EQ(h.in(inMesh_Format).shape, HOST_VECTOR);
  EXPECT_EQ(h.in(inMesh_Gen_Input_String).nullState, HOST_ISNULL);
  EXPECT_STREQ(h.in(inMultiple_Mesh).vals.string, "SingleDomain");
  EXPECT_EQ(h.in(inMesh_Sizing).type, HOST_TUPLE);
  // Both spacings start as a real 0.0 that counts as set, unlike the layer inputs below, which
  // start null.
  for (int i : {inBL_Initial_Spacing, inBL_Thickness}) {
    EXPECT_EQ(h.in(i).type, HOST_DOUBLE);
    EXPECT_EQ(h.in(i).vals.real, 0.0);
    EXPECT_EQ(h.in(i).nullState, HOST_NOTNULL);
  }
  // The 10000 sits in the value while the state says null, so code that reads the number without
  // looking at nullState would take it for a user's choice.
  EXPECT_EQ(h.in(inBL_Max_Layers).vals.integer, 10000);
  EXPECT_EQ(h.in(inBL_Max_Layers).nullState, HOST_ISNULL);
  EXPECT_EQ(h.in(inBL_Max_Layer_Diff).vals.integer, 0);
  EXPECT_EQ(h.in(inBL_Max_Layer_Diff).nullState, HOST_ISNULL);
  EXPECT_EQ(h.in(inSurface_Mesh).type, HOST_POINTER);
  // Output indices start at 1 but this array starts at 0, hence the i - 1 below. The loop also
  // relies on the count constants from outNumberOfNode to outNumberOfHex being consecutive.
  const hostValue *outs = h.c->analysis->outputValues;
  for (int i = outNumberOfNode; i <= outNumberOfHex; ++i) {
    EXPECT_EQ(outs[i - 1].type, HOST_INTEGER);
    EXPECT_EQ(outs[i - 1].vals.integer, 0);
  }
  EXPECT_EQ(outs[outVolume_Mesh - 1].type, HOST_POINTER);
  EXPECT_EQ(outs[outVolume_Mesh - 1].nullState, HOST_ISNULL);
}

// Input indices run from 1 to NUMINPUT and output indices from 1 to NUMOUTPUT. The test takes
// values just outside and expects a range error with the name pointer left untouched.
TEST(VolTables, QueryAllocatesNothingAndIndicesOutsideAreRefused)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  void *store = nullptr;
  int in = 0, out = 0, nf = 0, r1 = 0, r2 = 0;
  char **fn = nullptr;
  int *fr = nullptr, *fio = nullptr;
  // The instance number -1 asks for the table sizes only, so store must still be null afterwards.
  EXPECT_EQ(aimInitialize(-1, nullptr, h.c, &store, &r1, &r2, &in, &out, &nf, &fn, &fr, &fio), 0);
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(in, 11);
  EXPECT_EQ(out, 9);
  // With 11 inputs these are 0 and 12, the nearest indices below and above the valid range.
  for (int index : {0, NUMINPUT + 1}) {
    hostValue v;
    vorn_initValue(&v);
    char *name = nullptr;
    EXPECT_EQ(aimInputs(nullptr, h.c, index, &name, &v), AIM_RANGEERR);
    EXPECT_EQ(name, nullptr);
  }
  hostValue v;
  vorn_initValue(&v);
  char *name = nullptr;
  EXPECT_EQ(aimOutputs(nullptr, h.c, NUMOUTPUT + 1, &name, &v), AIM_RANGEERR);
  EXPECT_EQ(name, nullptr);
  // Read once after all three refused calls, so the one text has to hold the messages for input 0,
  // input 12 and output 10.
  const std::string printed = h.errors();
  EXPECT_NE(printed.find("Unknown input index 0!"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Unknown input index 12!"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Unknown output index 10!"), std::string::npos) << printed;
}

// Three bodies are run through each layout. The linked counts always add up to three, since the
// update refuses a total that differs from the number of bodies.
TEST(VolState, MeshReferencesFollowTheLayout)
{
  struct Case {
    const char *mode;
    std::vector<int> linked; // tessellations per linked surface reference
    std::vector<std::string> names;
    int maps;
  };
  // One file serves all bodies in the first two layouts, even when the surfaces come from two
  // links holding 2 and 1 tessellations. MultiFile gives each body its own file, numbered from 0,
  // and one map per reference. The lower-case "multidomain" shows that this spelling is accepted
  // too.
  const Case cases[] = {
      {"SingleDomain", {3}, {"wing"}, 0},
      {"multidomain", {2, 1}, {"wing"}, 0},
      {"MultiFile", {3}, {"wing_0", "wing_1", "wing_2"}, 1},
  };
  for (const Case &k : cases) {
    VolHost h;
    h.set_bodies({h.box(0, 0, 0, 1, 1, 1), h.box(2, 0, 0, 1, 1, 1), h.box(4, 0, 0, 1, 1, 1)});
    h.make_direct();
    h.set_text("Proj_Name", "wing");
    h.set_text("Multiple_Mesh", k.mode);
    h.link_surface(k.linked);
    ASSERT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0) << k.mode << h.errors();
    // This has to be an ASSERT: the loop below indexes meshRef by the expected count and would run
    // past a shorter array.
    ASSERT_EQ(h.direct->numMeshRef, static_cast<int>(k.names.size())) << k.mode;
    for (size_t i = 0; i < k.names.size(); ++i) {
      const aimMeshRef &ref = h.direct->meshRef[i];
      EXPECT_EQ(ref.type, 3);
      // The reference holds the path without a file extension.
      EXPECT_EQ(std::string(ref.fileName), h.vol_dir() + "/" + k.names[i]) << k.mode;
      EXPECT_EQ(ref.mapCount, k.maps) << k.mode;
    }
    // A second update rebuilds the references rather than adding to them.
    ASSERT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0) << k.mode;
    // Appending instead of rebuilding would give 2 references for SingleDomain and 6 for
    // MultiFile.
    EXPECT_EQ(h.direct->numMeshRef, static_cast<int>(k.names.size())) << k.mode;
  }
}

// Sets two inputs, runs the update and looks for them in the instance's meshInput, where the
// option string must arrive unchanged.
TEST(VolState, OptionsAndQuietFlagReachTheMeshInput)
{
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  h.set_text("Mesh_Gen_Input_String", "ngen=0 nqual=0");
  hostValue quiet;
  vorn_initValue(&quiet);
  quiet.type = HOST_BOOLEAN;
  quiet.vals.integer = 1;
  // The state is set along with the value so that the flag counts as given.
  quiet.nullState = HOST_NOTNULL;
  h.set("Mesh_Quiet_Flag", quiet);
  h.link_surface({1});
  ASSERT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), 0) << h.errors();
  EXPECT_STREQ(h.direct->meshInput.molv3Input.meshInputString, "ngen=0 nqual=0");
  EXPECT_EQ(h.direct->meshInput.quietFlag, 1);
}

// Each row spoils one thing and keeps the rest valid for two bodies, so the status and message can
// come only from that fault. The message must quote the offending value or name the input.
TEST(VolStateBadInput, RefusalsNameTheInput)
{
  struct Case {
    const char *what;
    const char *mode;
    const char *proj;
    std::vector<int> linked;
    int type;
    int status;
    const char *message;
  };
  // Declared before the table because its row keeps only the c_str() pointer, which is valid as
  // long as this string lives.
  const std::string long_name(4000, 'x');
  // The two count rows show that tessellations are summed over the links: {2, 1} is reported as 3
  // against 2 bodies. In the newline row the byte is the second character of the name, so the
  // reported position counts from 1.
  const Case cases[] = {
      {"mode",
       "Multi",
       "wing",
       {2},
       2,
       AIM_STRINGERR,
       "Multiple_Mesh = 'Multi' must be 'SingleDomain', 'MultiFile', or 'MultiDomain'"},
      {"unlinked",
       "SingleDomain",
       "wing",
       {},
       2,
       AIM_STRINGERR,
       "'Surface_Mesh' input must be linked to an output 'Surface_Mesh'"},
      {"volume link",
       "SingleDomain",
       "wing",
       {2},
       3,
       AIM_STRINGERR,
       "'Surface_Mesh' input must be linked to an output 'Surface_Mesh'"},
      {"count",
       "SingleDomain",
       "wing",
       {1},
       2,
       AIM_BADTESS,
       "Number of linked surface meshes (1) does not match the number of bodies (2)"},
      {"counts",
       "MultiFile",
       "wing",
       {2, 1},
       2,
       AIM_BADTESS,
       "Number of linked surface meshes (3) does not match the number of bodies (2)"},
      {"path",
       "SingleDomain",
       "../wing",
       {2},
       2,
       AIM_STRINGERR,
       "Proj_Name '../wing' must be a plain file name"},
      {"dot", "SingleDomain", "..", {2}, 2, AIM_STRINGERR, "Proj_Name '..' must be a plain file name"},
      {"newline",
       "SingleDomain",
       "a\nb",
       {2},
       2,
       AIM_STRINGERR,
       "Proj_Name holds a control character (byte 0x0A at position 2); it names files"},
      {"long",
       "SingleDomain",
       long_name.c_str(),
       {2},
       2,
       AIM_STRINGERR,
       "Proj_Name is 4000 characters long; a project name takes at most 200"},
  };
  for (const Case &k : cases) {
    VolHost h;
    h.set_bodies({h.box(0, 0, 0, 1, 1, 1), h.box(2, 0, 0, 1, 1, 1)});
    h.make_direct();
    h.set_text("Multiple_Mesh", k.mode);
    h.set_text("Proj_Name", k.proj);
    // An empty list means no link is made at all, which is the case the "unlinked" row needs.
    if (!k.linked.empty())
      h.link_surface(k.linked, k.type);
    EXPECT_EQ(aimUpdateState(h.direct, h.c, h.inputs()), k.status) << k.what;
    const std::string printed = h.errors();
    EXPECT_NE(printed.find(k.message), std::string::npos) << k.what << "\n" << printed;
    // A refused update must leave no mesh references behind.
    EXPECT_EQ(h.direct->numMeshRef, 0) << k.what;
  }
  // A null input array has its own status and message, checked on a fresh host so that no earlier
  // error is in the list.
  VolHost h;
  h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
  h.make_direct();
  EXPECT_EQ(aimUpdateState(h.direct, h.c, nullptr), AIM_NULLVALUE);
  EXPECT_NE(h.errors().find("aimInputs == NULL!"), std::string::npos);
}

} // namespace
