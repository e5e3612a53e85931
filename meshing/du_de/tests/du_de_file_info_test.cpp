// The file-name registry: how names split into case, mode, format, type and
// compression, which combinations it refuses, the input check, the growth of
// its tables and the rows of outside libraries.
#include "du_de.h"
#include "du_de_test_util.h"
#include "ru3_ugrid.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

using fixtures::CapturedLines;

namespace
{

// Checks how du_de_file_info splits a file name, first with a table of names and expected results,
// then with tests for its side effects: the name rewritten in place, the byte order set for later
// swaps, the search for an input file and the clean end after a failed allocation. Further tests
// fill the parameter tables directly, compare format codes with the ru3 front end and put a writer
// into the CGNS slot. That slot is shared by the whole process, so the test that fills it also
// empties it.
struct NameCase {
  const char *name;
  int status;
  const char *case_name, *mode, *format, *type, *compression;
  INT_ type_code, format_code, file_mode;
  const char *error; // first error line ("" none)
};

const NameCase Name_Cases[] = {
    {"wing.lb8.ugrid", 0, "wing", "", ".lb8", ".ugrid", "", 4, -4, 0, ""},
    {"wing.ugrid.gz", 0, "wing", "", "", ".ugrid", ".gz", 4, 1, 0, ""},
    {"wing.tmp.b8.ugrid", 0, "wing", ".tmp", ".b8", ".ugrid", "", 4, 4, 1, ""},
    {"wing.tmp.lb8.ugrid", 636, "", "", "", "", "", 0, 0, 0,
     "*** ERROR 636 : Binary TMP file mode. files must use C binary double file format ***"},
    {"wing.tmp.b8.surf", 635, "", "", "", "", "", 0, 0, 0,
     "*** ERROR 635 : SURF 3D unstructured b-surf grid file. must use standard mode ***"},
    {"wing.b8.surf", 634, "", "", "", "", "", 0, 0, 0,
     "*** ERROR 634 : SURF 3D unstructured b-surf grid file. files must use a fixed file format ***"},
    {"wing.ugrid.b8", 633, "", "", "", "", "", 0, 0, 0,
     "*** ERROR 633 : file has an unknown file type, format, and/or mode ***"},
    {"wing.cogsg", 611, "", "", "", "", "", 0, 0, 0,
     "*** ERROR 611 : file has an unknown file type \".cogsg\" ***"},
    {"wing.meshb", 611, "", "", "", "", "", 0, 0, 0,
     "*** ERROR 611 : file has an unknown file type \".meshb\" ***"},
    {"wing.ugrid.", 0, "wing", "", "", ".ugrid", "", 4, 1, 0, ""},
    {"wing.lb4.stl", 0, "wing", "", ".lb4", ".stl", "", 3, -5, 0, ""},
    {"wing.r4.tri.bz2", 0, "wing", "", ".r4", ".tri", ".bz2", 3, 3, 0, ""},
    {"wing.cfd++", 0, "wing", "", "", ".cfd++", "", 4, 1, 0, ""},
    {"wing.sfunc", 0, "wing", "", "", ".sfunc", "", 6, 1, 0, ""},
    {"", 600, "", "", "", "", "", 0, 0, 0, "*** ERROR 600 : file name is empty ***"},
    // Suffixes are found in the base name, the one nearest the end winning.
    {"run.tri/wing.lb8.ugrid", 0, "run.tri/wing", "", ".lb8", ".ugrid", "", 4, -4, 0, ""},
    {"wing.b8.x.lb8.ugrid", 0, "wing.b8.x", "", ".lb8", ".ugrid", "", 4, -4, 0, ""},
    {"wing.tri.lb8.ugrid", 0, "wing.tri", "", ".lb8", ".ugrid", "", 4, -4, 0, ""},
    {"dir.ugrid/", 611, "", "", "", "", "", 0, 0, 0, "*** ERROR 611 : file has no file type suffix ***"},
};

TEST(DuDeFileInfo, NamesSplitOrAreRefusedAsTheTableSays)
{
  for (const NameCase &c : Name_Cases) {
    SCOPED_TRACE(c.name);
    CapturedLines lines;
    // The name is a modifiable string because the call may rewrite it.
    std::string name = c.name, case_name, compression, format, mode, type;
    // No row expects -9, so an output that the call leaves unset shows up as a mismatch.
    INT_ code = -9, format_code = -9, file_mode = -9, flag = -9;
    const int status = du_de_file_info(name, &case_name, &compression, &format, &mode, &type, 0, 3, &code,
                                       &format_code, &file_mode, &flag);
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(lines.errors().empty());
      EXPECT_EQ(case_name, c.case_name);
      EXPECT_EQ(mode, c.mode);
      EXPECT_EQ(format, c.format);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(compression, c.compression);
      EXPECT_EQ(code, c.type_code);
      EXPECT_EQ(format_code, c.format_code);
      EXPECT_EQ(file_mode, c.file_mode);
      // The pieces are joined and compared with the name as it stands after the call. For
      // "wing.ugrid." the call drops the last point, so "wing" + ".ugrid" must equal "wing.ugrid",
      // not the text in the table.
      EXPECT_EQ(case_name + mode + format + type + compression, name);
    } else {
      // This must stop the test when no line was reported, since the next check reads element 0.
      ASSERT_FALSE(lines.errors().empty());
      EXPECT_EQ(lines.errors()[0], c.error);
    }
  }
}

TEST(DuDeFileInfo, RefusedNamesAreNamedOnASecondLineAndTheTrailingPointIsDropped)
{
  CapturedLines lines;
  std::string name = "wing.ugrid.b8";
  // Null is accepted for each output, so a caller can ask for the status alone.
  EXPECT_EQ(du_de_file_info(name, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, nullptr, nullptr,
                            nullptr, nullptr),
            633);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{
                                "*** ERROR 633 : file has an unknown file type, format, and/or mode ***",
                                "*** wing.ugrid.b8 ***"}));
  std::string dotted = "wing.ugrid.";
  INT_ flag = 0;
  EXPECT_EQ(du_de_file_info(dotted, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, nullptr, nullptr,
                            nullptr, &flag),
            0);
  EXPECT_EQ(dotted, "wing.ugrid");
  EXPECT_EQ(flag, 31);
}

TEST(DuDeFileInfo, LittleEndianFormatsSetTheFileByteOrder)
{
  // The byte order of the file is state kept outside this call: du_de_file_info sets it from the
  // format, and ug_reverse_byte_order acts on it. The name must therefore be split before the
  // probe is swapped.
  for (const auto &[name, little] : {std::pair{"w.lb8.ugrid", true}, std::pair{"w.b8.ugrid", false}}) {
    std::string n = name;
    ASSERT_EQ(du_de_file_info(n, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    // The probe stays 1 when file and host agree. On a little-endian host .lb8 leaves it at 1,
    // while .b8 turns it into 16777216, the same four bytes reversed.
    std::int32_t probe = 1;
    ug_reverse_byte_order(&probe, 4, 1);
    const bool host_little = ug_get_byte_order() < 0;
    // Comparing two truth values makes the check hold on hosts of either byte order.
    EXPECT_EQ(probe == 1, host_little == little) << name;
  }
}

TEST(DuDeFileInfo, TheInputCheckFindsACompressedFileAndReportsAMissingOne)
{
  ScratchDir dir;
  // The content is no real gzip data; the check must find the file by its name without unpacking
  // it.
  write_file(dir.file("wing.ugrid.gz"), "x");
  std::string name = dir.file("wing.ugrid"), compression;
  EXPECT_EQ(du_de_file_info(name, nullptr, &compression, nullptr, nullptr, nullptr, 1, 3, nullptr, nullptr,
                            nullptr, nullptr),
            0);
  // The suffix that was found is appended to the caller's name, so later code opens the file that
  // exists.
  EXPECT_EQ(name, dir.file("wing.ugrid.gz"));
  EXPECT_EQ(compression, ".gz");

  CapturedLines lines;
  std::string missing = dir.file("none.ugrid");
  EXPECT_EQ(du_de_file_info(missing, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 3, nullptr, nullptr,
                            nullptr, nullptr),
            637);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{"*** ERROR 637 : unable to open input file ***",
                                                      "*** " + dir.file("none.ugrid") + " ***"}));
  // Flag 2 stays silent about an unknown type.
  CapturedLines quiet;
  std::string unknown = "wing.cogsg";
  // The status is still 611 here; the flag silences the message, not the refusal.
  EXPECT_EQ(du_de_file_info(unknown, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 3, nullptr, nullptr,
                            nullptr, nullptr),
            611);
  EXPECT_TRUE(quiet.errors().empty());
}

TEST(DuDeFileInfo, FormatCodesAgreeWithTheGridFileFrontEnds)
{
  // The same name goes through both parsers, with the empty suffix standing for a name without a
  // format. If the two codes differed, a grid would be written in one layout and read in another.
  for (const char *format : {"", ".b8", ".lb8", ".r8", ".lr8", ".b4", ".lb4", ".r4", ".lr4"}) {
    std::string name = std::string("wing") + format + ".ugrid";
    INT_ code = 0;
    ASSERT_EQ(du_de_file_info(name, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, nullptr, &code,
                              nullptr, nullptr),
              0);
    std::string type;
    INT_ tmp = 0;
    EXPECT_EQ(code, ru3_grid_file_format(name, &type, &tmp)) << name;
  }
}

TEST(DuDeFileInfo, TablesGrowByAQuarterAndKeepTheirRows)
{
  DU_DE_Param_Struct *p = nullptr;
  ASSERT_EQ(du_de_malloc_param(&p), 0);
  // Eleven rows push each of these three tables one past a capacity of 10. Growth by a quarter in
  // whole numbers gives 10 + 2 = 12, and for the 101 types below 100 + 25 = 125.
  for (int i = 0; i < 11; ++i) {
    const std::string s = ug_sprintf(".f%i", i);
    ASSERT_EQ(du_de_set_file_format_param_struct(s.c_str(), "label", "description", i, p), 0);
    ASSERT_EQ(du_de_set_file_mode_param_struct(s.c_str(), "label", "", i, p), 0);
    ASSERT_EQ(du_de_set_file_compression_param_struct(s.c_str(), "label", "", p), 0);
  }
  for (int i = 0; i < 101; ++i) {
    const std::string s = ug_sprintf(".t%i", i);
    ASSERT_EQ(du_de_set_file_type_param_struct(s.c_str(), "label", "d", i, 1, 1, 0, 1, 0, p), 0);
  }
  EXPECT_EQ(p->Max_File_Formats, 12);
  EXPECT_EQ(p->Max_File_Modes, 12);
  EXPECT_EQ(p->Max_File_Compressions, 12);
  EXPECT_EQ(p->Max_File_Types, 125);
  // Rows entered before the growth must survive the move to the larger table, so each row is read
  // back, not just the last one.
  for (int i = 0; i < 11; ++i) {
    EXPECT_STREQ(p->File_Format_Suffix[i], ug_sprintf(".f%i", i).c_str());
    EXPECT_EQ(p->File_Format_Code[i], i);
    EXPECT_STREQ(p->File_Format_Description[i], "description");
  }
  for (int i = 0; i < 101; ++i) {
    EXPECT_STREQ(p->File_Type_Suffix[i], ug_sprintf(".t%i", i).c_str());
    EXPECT_EQ(p->File_Type_Flag[i], 11);
  }
  du_de_free_param(p);
}

TEST(DuDeFileInfo, AnAllocationFailureAnywhereIsReportedAndLeavesNothing)
{
  // Round n lets the n-th allocation fail, so the rounds walk through the allocations of the call
  // one by one. The loop needs no fixed limit: it ends in the first round where the call finishes
  // before reaching its n-th allocation.
  for (long n = 1;; ++n) {
    std::string name = "wing.lb8.ugrid";
    CapturedLines lines;
    // The failure counter keeps running from round to round, so only its change tells whether this
    // round hit one.
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    const int status = du_de_file_info(name, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, nullptr,
                                       nullptr, nullptr, nullptr);
    const bool injected = ug_injected_failure_count() > before;
    // The pending failure is switched off before the checks, or it could strike an allocation made
    // after the call under test.
    ug_fail_allocation_after(0);
    // Nothing failed in this round, so the call must succeed. This also shows that the earlier
    // failures left no lasting damage.
    if (!injected) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_TRUE(status == 100603 || status == 100604 || (status >= 100611 && status <= 100615)) << n;
    // Exactly one line: a failure passed up through several levels must not be reported again by
    // each of them.
    EXPECT_EQ(lines.errors().size(), 1u) << n;
  }
}

// A stand-in for an outside CGNS library's writer.
int dd_cgns_calls = 0;
std::string dd_cgns_case, dd_cgns_output;
INT_ dd_cgns_nodes = 0;
// The parameter list must match the type of the slot exactly; the values that are not checked stay
// unnamed.
int dd_cgns_write(const char *case_name, const char *output, INT_, INT_ nnode, INT_, INT_, INT_, INT_, INT_,
                  INT_, const INT_ *, const INT_ *, const INT_ *, const INT_ *, const INT_ *, const INT_ *,
                  const INT_ *, const INT_ *, const INT_ *, const INT_ *, const double *, const double *,
                  const double *)
{
  ++dd_cgns_calls;
  dd_cgns_case = case_name;
  dd_cgns_output = output;
  dd_cgns_nodes = nnode;
  return 0;
}

TEST(DuDeFileInfo, ACgnsWriterInItsSlotAddsTheCgnsRowAndReceivesTheGrid)
{
  std::string name = "case.cgns";
  CapturedLines quiet;
  // The check gives 0 while the slot is empty and 2 once a writer is registered. With the slot
  // empty, the .cgns suffix is an unknown type and is refused with 611.
  EXPECT_EQ(du_de_cgns_grid_lib_check(), 0);
  EXPECT_EQ(du_de_file_info(name, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, nullptr, nullptr,
                            nullptr, nullptr),
            611);
  // From here until the null registration the checks are EXPECTs, which carry on after a failure.
  // An ASSERT would return early and leave the writer in place for later tests.
  du_de_cgns_register_write_grid(&dd_cgns_write);
  EXPECT_EQ(du_de_cgns_grid_lib_check(), 2);
  INT_ code = 0, flag = 0;
  EXPECT_EQ(du_de_file_info(name, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, &code, nullptr, nullptr,
                            &flag),
            0);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(flag, 2);
  ScratchDir dir;
  const fixtures::MixedGrid g = fixtures::kuhn_grid(1);
  dd_cgns_calls = 0;
  EXPECT_EQ(du_de_test::write(dir.file("case.cgns"), g), 0);
  // The slot is emptied before the results are compared, and the library check further down
  // confirms that it is free again.
  du_de_cgns_register_write_grid(nullptr);
  EXPECT_EQ(dd_cgns_calls, 1);
  EXPECT_EQ(dd_cgns_case, dir.file("case"));
  EXPECT_EQ(dd_cgns_output, dir.file("case.cgns"));
  EXPECT_EQ(dd_cgns_nodes, g.nnode);
  EXPECT_EQ(du_de_cgns_grid_lib_check(), 0);
  CapturedLines lines;
  // One variable serves for each count because the call must fail before a grid is read; just its
  // status and message matter.
  INT_ n = 0;
  EXPECT_EQ(du_de_read_cgns_grid("x.cgns", 1, &n, &n, &n, &n, &n, &n, &n, &n, &n, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
            1);
  EXPECT_EQ(lines.errors(), (std::vector<std::string>{"*** ERROR : unknown input grid file type ***"}));
}

TEST(DuDeFileInfo, VersionTextsFitTheirBuffers)
{
  // Each buffer holds up to 40 characters and the closing zero.
  char date[41], os[41], version_date[41], number[41];
  ASSERT_EQ(du_de_version(date, os, version_date, number), 0);
  EXPECT_STREQ(version_date, "11/20/22 @ 06:45PM");
  EXPECT_STREQ(number, "5.34.4");
  // The date is compared by length alone, so its text may change as long as it keeps the same
  // shape; the system text just has to be non-empty.
  EXPECT_EQ(std::strlen(date), std::strlen("11/20/22 @ 06:45PM"));
  EXPECT_GT(std::strlen(os), 0u);
}

} // namespace
