// The mesher's argument vector of a run, word for word, and the output grid
// it names, with the refusals of Program_Flag and of names that are not
// plain file names.
#include "molv3aim_fixture.h"

#include "ug_param.h"

namespace
{

// Checks the word list handed to the mesher and the grid path read back from it. Each test takes a
// fresh ArgsCase, which hosts a unit box and owns the argument vector. molv3_args_head starts that
// vector with the layer switch, the reconnection settings and the user's own words;
// molv3_args_tail then extends the same argc and argv, so it has to run second. The refusals come
// from the head, except those for grid names, which molv3_output_grid_path makes from a finished
// head.
struct ArgsCase {
  VolHost h;
  INT_ argc = 0;
  char **argv = nullptr;
  ArgsCase()
  {
    h.set_bodies({h.box(0, 0, 0, 1, 1, 1)});
    h.make_direct();
  }
  ~ArgsCase() { ug_free_argv(argv); }
  // Leaves out argv[0], so argc is one more than the number of words returned. Call it only after
  // the head has succeeded: argv is null until then.
  std::vector<std::string> words() const { return std::vector<std::string>(argv + 1, argv + argc); }
};

TEST(VolArgs, WithoutBoundaryLayers)
{
  ArgsCase a;
  meshInputStruct in;
  ASSERT_EQ(initiate_meshInputStruct(&in), 0);
  // The uneven blanks are deliberate: leading, doubled and trailing ones must not yield empty
  // words.
  in.molv3Input.meshInputString = GX_strdup(" ngen=0  nqual=0 ");
  ASSERT_EQ(molv3_args_head(a.h.c, a.h.inputs(), &in, 0, &a.argc, &a.argv), 0);
  ASSERT_EQ(molv3_args_tail(a.h.c, &in, 0, 6, nullptr, nullptr, &a.argc, &a.argv), 0);
  EXPECT_EQ(a.words(), (std::vector<std::string>{"mbl=0", "mrecm=3", "mrecqm=3", "ngen=0", "nqual=0",
                                                 "mpfrmt=0", "mmsg", "1"}));
  // The terminating null is not counted in argc, so words() cannot see it and it needs its own
  // check.
  EXPECT_EQ(a.argv[a.argc], nullptr);
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);
}

// With the switch at 1 the head adds the layer words, and the tail writes ds and del as
// comma-separated lists beside surface IDs counted from 1. The quiet flag is inverted on its way
// out: quietFlag 1 gives mmsg 0.
TEST(VolArgs, WithBoundaryLayersAndQuiet)
{
  ArgsCase a;
  hostValue layers;
  vorn_initValue(&layers);
  layers.type = HOST_INTEGER;
  layers.vals.integer = 12;
  layers.nullState = HOST_NOTNULL;
  a.h.set("BL_Max_Layers", layers);
  meshInputStruct in;
  ASSERT_EQ(initiate_meshInputStruct(&in), 0);
  in.quietFlag = 1;
  const double ds[2] = {0.001, 0.002}, del[2] = {0.1, 0.2};
  ASSERT_EQ(molv3_args_head(a.h.c, a.h.inputs(), &in, 1, &a.argc, &a.argv), 0);
  ASSERT_EQ(molv3_args_tail(a.h.c, &in, 1, 2, ds, del, &a.argc, &a.argv), 0);
  EXPECT_EQ(a.words(), (std::vector<std::string>{"mbl=1", "nbl", "12", "mblelc=2", "mrecm=3", "mrecqm=3",
                                                 "BC_IDs", "1,2", "BL_DS", "0.001,0.002", "BL_DEL", "0.1,0.2",
                                                 "mpfrmt=0", "mmsg", "0"}));
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);
}

TEST(VolArgsBadInput, ProgramFlagIsRefused)
{
  ArgsCase a;
  meshInputStruct in;
  ASSERT_EQ(initiate_meshInputStruct(&in), 0);
  // Lower case and a value of 0 are refused too, and the valid word before it does not help.
  in.molv3Input.meshInputString = GX_strdup("ngen=0 program_flag=0");
  EXPECT_EQ(molv3_args_head(a.h.c, a.h.inputs(), &in, 0, &a.argc, &a.argv), AIM_STRINGERR);
  EXPECT_NE(a.h.errors().find("Program_Flag"), std::string::npos);
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);
}

TEST(VolArgsBadInput, WordsThePlugInSetsAreRefused)
{
  struct Case {
    const char *words, *message;
  };
  // The spellings vary on purpose: a leading dash, other letter case and a missing value must all
  // still be recognised, and the message quotes the word as the user typed it.
  const Case cases[] = {
      {"ngen=0 mpfrmt=2", "may not set 'mpfrmt=2': the plug-in sets it from its own output"},
      {"-MPFRMT", "may not set '-MPFRMT'"},
      {"mmsg=0", "may not set 'mmsg=0': the plug-in sets it from Mesh_Quiet_Flag"},
      {"BL_DS=0.1", "may not set 'BL_DS=0.1'"},
      {"bl_del=0.1", "may not set 'bl_del=0.1'"},
      {"BC_IDs=1", "may not set 'BC_IDs=1'"},
  };
  for (const Case &k : cases) {
    ArgsCase a;
    meshInputStruct in;
    ASSERT_EQ(initiate_meshInputStruct(&in), 0);
    in.molv3Input.meshInputString = GX_strdup(k.words);
    EXPECT_EQ(molv3_args_head(a.h.c, a.h.inputs(), &in, 0, &a.argc, &a.argv), AIM_STRINGERR) << k.words;
    const std::string printed = a.h.errors();
    EXPECT_NE(printed.find(k.message), std::string::npos) << k.words << "\n" << printed;
    EXPECT_EQ(destroy_meshInputStruct(&in), 0);
  }
  // Words that only begin like them are the user's.
  EXPECT_EQ(molv3_word_set_by_plugin("mmsgx=1"), nullptr);
  // nbl stays open to the user although the head writes it itself when layers are on.
  EXPECT_EQ(molv3_word_set_by_plugin("nbl=3"), nullptr);
}

TEST(VolArgs, ALongOptionStringKeepsEveryWordInOrder)
{
  ArgsCase a;
  meshInputStruct in;
  ASSERT_EQ(initiate_meshInputStruct(&in), 0);
  std::string text;
  std::vector<std::string> expected{"mbl=0", "mrecm=3", "mrecqm=3"};
  for (int i = 0; i < 20000; ++i) {
    // The values cycle through 0 to 10, so neighbouring words always differ and a swapped or lost
    // word shows up in the comparison.
    const std::string word = "nqual=" + std::to_string(i % 11);
    text += (i % 7 == 0 ? "  " : " ") + word;
    expected.push_back(word);
  }
  in.molv3Input.meshInputString = GX_strdup(text.c_str());
  ASSERT_EQ(molv3_args_head(a.h.c, a.h.inputs(), &in, 0, &a.argc, &a.argv), 0);
  // 20000 user words and the 3 fixed ones make 20003, and argv[0] brings argc to 20004.
  EXPECT_EQ(a.argc, static_cast<INT_>(expected.size()) + 1);
  EXPECT_EQ(a.words(), expected);
  EXPECT_EQ(a.argv[a.argc], nullptr);
  EXPECT_EQ(destroy_meshInputStruct(&in), 0);
}

TEST(VolArgs, OutputGridPath)
{
  struct Case {
    const char *words; // Mesh_Gen_Input_String
    int status;
    const char *path; // relative to the analysis directory; "" for none
  };
  // A name that starts with a dot is appended to the reference name, so .lb8.ugrid gives
  // samples.lb8.ugrid; any other plain name replaces it. _null_ succeeds with an empty path,
  // meaning no grid file.
  const Case cases[] = {
      {"", 0, "samples.b8.ugrid"}, // the default is a suffix
      {"Output_Grid_File_Name=.lb8.ugrid", 0, "samples.lb8.ugrid"},
      {"Output_Grid_File_Name=grid.b8.ugrid", 0, "grid.b8.ugrid"},
      {"Output_Grid_File_Name=_null_", 0, ""},
      {"Output_Grid_File_Name=../grid.b8.ugrid", AIM_STRINGERR, ""},
      {"Output_Grid_File_Name=/tmp/grid.b8.ugrid", AIM_STRINGERR, ""},
  };
  for (const Case &k : cases) {
    ArgsCase a;
    meshInputStruct in;
    ASSERT_EQ(initiate_meshInputStruct(&in), 0);
    in.molv3Input.meshInputString = GX_strdup(k.words);
    ASSERT_EQ(molv3_args_head(a.h.c, a.h.inputs(), &in, 0, &a.argc, &a.argv), 0) << k.words;
    const std::string ref = a.h.vol_dir() + "/samples";
    // Starts as a non-empty marker so that the _null_ case proves the path was really cleared.
    std::string path = "unset";
    EXPECT_EQ(molv3_output_grid_path(a.h.c, a.argc, a.argv, ref.c_str(), &path), k.status) << k.words;
    if (k.status == 0)
      EXPECT_EQ(path, *k.path ? a.h.vol_dir() + "/" + k.path : std::string()) << k.words;
    else
      EXPECT_NE(a.h.errors().find("must be a plain file name"), std::string::npos) << k.words;
    EXPECT_EQ(destroy_meshInputStruct(&in), 0);
  }
}

} // namespace
