/*
 * Checks where message lines end up and how error lines are worded. Lines go to standard output or
 * standard error, to the open log, or to a registered hook, depending on on/off switches,
 * UG_Standard_Output_Flag and UG_Output_File. All of this is process-wide, so the Messages fixture
 * puts it back after each test. The spies stand in for hooks and collect text in a shared string,
 * while the formatting tests compare complete lines.
 */
#include "ug.h"
#include "ug_test_util.h"

#include <cstdio>

namespace
{

std::string g_hook_text;
// Starts at a value that the routing does not use, so a later 1 must have come from a call of the
// hook.
INT_ g_hook_flag = -1;
// Writes nothing to the stream it is given, so output captured while it is registered must come
// from somewhere else.
INT_ message_spy(FILE *, INT_ flag, const char *text)
{
  g_hook_text += text;
  g_hook_flag = flag;
  return 0;
}
INT_ error_spy(FILE *, const char *text)
{
  g_hook_text += text;
  return 0;
}

// Restores the process-wide routing after each test.
class Messages : public testing::Test
{
protected:
  void TearDown() override
  {
    // The hooks go first, so that the lines which turn the channels on again do not reach a spy.
    ug_register_message(nullptr);
    ug_register_error_message(nullptr);
    ug_message("TURN_ON_ug_message_OUTPUT");
    ug_error_message("TURN_ON_ug_error_message_OUTPUT");
    UG_Standard_Output_Flag = 1;
    if (UG_Output_File)
      std::fclose(UG_Output_File);
    // The handle must not stay set after fclose, or the next message would write to a closed
    // stream.
    UG_Output_File = nullptr;
    g_hook_text.clear();
  }
};

TEST_F(Messages, LinesGoToTheirChannels)
{
  auto c = capture_output([] {
    ug_message("UG       : hello");
    ug_error_message("*** ERROR 400 : bad ***");
    ug_message("");
  });
  EXPECT_EQ(c.out, "UG       : hello\n\n");
  EXPECT_EQ(c.err, "*** ERROR 400 : bad ***\n");
}

TEST_F(Messages, SwitchesAreIndependentAndControlTextsNeverWritten)
{
  ug_register_message(message_spy);
  // Control texts act as switches and are kept from the hook too. The hook is then removed to show
  // that the channel itself is off.
  ug_message("TURN_OFF_ug_message_OUTPUT");
  EXPECT_EQ(g_hook_text, "");
  ug_register_message(nullptr);
  auto c = capture_output([] {
    ug_message("dropped");
    ug_error_message("still here");
  });
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "still here\n");
  ug_message("TURN_ON_ug_message_OUTPUT");
  c = capture_output([] { ug_message("back"); });
  EXPECT_EQ(c.out, "back\n");
}

TEST_F(Messages, HooksTakeTheLinesOver)
{
  ug_register_message(message_spy);
  ug_register_error_message(error_spy);
  auto c = capture_output([] {
    ug_message("a");
    ug_error_message("b");
  });
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(g_hook_text, "ab");
  // The hook receives the standard output flag, which is 1 here, and has to decide itself whether
  // to honour it.
  EXPECT_EQ(g_hook_flag, 1);
}

TEST_F(Messages, FileOnlyModeSilencesStdoutButNotErrors)
{
  UG_Standard_Output_Flag = 0;
  auto c = capture_output([] {
    ug_message("vanishes");
    ug_error_message("*** stays ***");
  });
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "*** stays ***\n");
}

TEST_F(Messages, LogReceivesBothChannels)
{
  // An unnamed temporary file replaces a real log; TearDown closes it, which also deletes it.
  UG_Output_File = std::tmpfile();
  ASSERT_NE(UG_Output_File, nullptr);
  capture_output([] {
    ug_message("info");
    ug_error_message("error");
  });
  // The stream was last written to, and C requires a repositioning before it may be read.
  std::rewind(UG_Output_File);
  char buf[64] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, UG_Output_File);
  EXPECT_EQ(std::string(buf, n), "info\nerror\n");
}

TEST_F(Messages, ErrorHelperFormatsTheFamilyLine)
{
  int status = 0;
  auto c = capture_output([&] { status = ug_error(100423, "unable to allocate required memory"); });
  // The helper prints the line and hands its number back, so a caller can write return
  // ug_error(...).
  EXPECT_EQ(status, 100423);
  EXPECT_EQ(c.err, "*** ERROR 100423 : unable to allocate required memory ***\n");
  c = capture_output([] { ug_error_line("unable to read"); });
  EXPECT_EQ(c.err, "*** ERROR : unable to read ***\n");
  c = capture_output([] { ug_error_line_blank("unable to write BC surf grid file"); });
  // This form leaves a gap of five spaces where a number would stand.
  EXPECT_EQ(c.err, "*** ERROR     : unable to write BC surf grid file ***\n");
}

// The shape sets the punctuation: closed ends in " ***", open has no ending, tight drops the space
// before the colon, and plain has no colon. A number of 0 is left out, as is a null or empty
// source; otherwise the source stands before "ERROR". An empty text in the plain shape leaves no
// double space.
TEST(ErrorText, EveryShapeTheFamilyPrints)
{
  struct Row {
    UG_Error_Shape shape;
    int number;
    const char *text, *line;
    const char *source = nullptr;
  };
  const Row rows[] = {
      {UG_Error_Shape::closed, 350, "too many faces", "*** ERROR 350 : too many faces ***"},
      {UG_Error_Shape::closed, 0, "unable to read", "*** ERROR : unable to read ***"},
      {UG_Error_Shape::open, 3011, "edge not found", "*** ERROR 3011 : edge not found"},
      {UG_Error_Shape::open, 0, "Face ID 3 has a FarField Grid BC",
       "*** ERROR : Face ID 3 has a FarField Grid BC"},
      {UG_Error_Shape::tight, 434, "error in input parameters",
       "*** ERROR 434: error in input parameters ***"},
      {UG_Error_Shape::plain, 7, "IN GX_getTessFace", "*** GEXON ERROR 7 IN GX_getTessFace ***", "GEXON"},
      {UG_Error_Shape::plain, 3299, "", "*** NON-FATAL GEXON ERROR 3299 ***", "NON-FATAL GEXON"},
      {UG_Error_Shape::plain, 0, "EDGE ID = 4", "*** ERROR EDGE ID = 4 ***"},
      {UG_Error_Shape::closed, 2020, "Grid BCs are wrong", "*** MOLV4 ERROR 2020 : Grid BCs are wrong ***",
       "MOLV4"},
      {UG_Error_Shape::closed, 0, "GLOBAL AND LOCAL COORDINATES DIFFER",
       "*** FACE NODE MAP ERROR : GLOBAL AND LOCAL COORDINATES DIFFER ***", "FACE NODE MAP"},
      {UG_Error_Shape::open, 12, "bad", "*** ERROR 12 : bad", ""},
  };
  for (const Row &r : rows)
    EXPECT_EQ(ug_error_text(r.shape, r.number, r.text, r.source), r.line);
}

TEST(Sprintf, FormatsLongTextsWithoutTruncation)
{
  std::string long_name(5000, 'x');
  // ".molv4.log" adds 10 characters to the 5000, a length that a fixed line buffer would be likely
  // to cut.
  EXPECT_EQ(ug_sprintf("%s.%s.log", long_name.c_str(), "molv4").size(), 5000u + 10u);
  EXPECT_EQ(ug_sprintf("%5i|%-3s|", 42, "a"), "   42|a  |");
  EXPECT_EQ(ug_sprintf("%s", ""), "");
}

} // namespace
