// Function files: SFUNC and UFUNC in text, raw binary and Fortran records,
// either byte order; default labels; SOL through the outside slot; errors.
#include "file_test_util.h"
#include "ru3_file.h"

#include <vector>

namespace
{

// Three nodes with two scalars, a vector, a matrix and a metric in three
// dimensions. Component c of node i is i + c/10 (scalars: 10 v + i).
struct FuncData {
  INT_ dims = 3;
  INT_ nnode = 3;
  // Labels are fields of 21 bytes laid end to end, so label k starts at byte 21 * k and "p" at
  // byte 21.
  std::string scalar_labels = field("df") + field("p");
  std::string vector_labels = field("vel");
  std::string matrix_labels = field("M");
  std::string metric_labels = field("met");
  std::vector<double> scalars, vectors, matrices, metrics;

  // Padding with zeros to 21 bytes leaves a terminating zero after a label of up to 20 characters.
  static std::string field(const std::string &label)
  {
    std::string f = label;
    f.resize(21, '\0');
    return f;
  }
  std::vector<double> values(INT_ variables, INT_ components, double base) const
  {
    // Each variable has a slot for node 0 that keeps -999, so a writer that starts at the wrong
    // node shows up in the output.
    std::vector<double> v(static_cast<std::size_t>(variables) * (nnode + 1) * components, -999.0);
    for (INT_ var = 0; var < variables; ++var)
      for (INT_ i = 1; i <= nnode; ++i)
        for (INT_ c = 0; c < components; ++c)
          v[(var * (nnode + 1) + i) * components + c] = base * (var + 1) + i + 0.125 * c;
    return v;
  }
  explicit FuncData(INT_ d = 3) : dims(d)
  {
    // The bases keep the ranges of the four kinds apart, so values written under the wrong kind
    // cannot match by chance.
    scalars = values(2, 1, 10);
    vectors = values(1, dims, 100);
    matrices = values(1, dims * dims, 200);
    // A symmetric matrix has 3 distinct entries in two dimensions and 6 in three, which 3 * dims -
    // 3 yields for both.
    metrics = values(1, 3 * dims - 3, 300);
  }
  // With labels false all four label pointers are null, which makes the writer use its default
  // names. The counts 2, 1, 1, 1 must agree with the arrays built in the constructor.
  int write(const std::string &name, INT_ message_flag, bool labels = true) const
  {
    return ru3_write_func_file(
        name, message_flag, dims, nnode, 2, 1, 1, 1, labels ? scalar_labels.data() : nullptr,
        labels ? vector_labels.data() : nullptr, labels ? matrix_labels.data() : nullptr,
        labels ? metric_labels.data() : nullptr, scalars.data(), vectors.data(), matrices.data(),
        metrics.data());
  }
};

// The value lines of one kind in text form.
std::string text_values(const std::vector<double> &v, INT_ variables, INT_ components, INT_ nnode)
{
  // Each node gets a line and each value a leading space. The index formula is that of
  // FuncData::values, so nnode must be the one the array was built with.
  std::string s;
  char buffer[64];
  for (INT_ var = 0; var < variables; ++var)
    for (INT_ i = 1; i <= nnode; ++i) {
      for (INT_ c = 0; c < components; ++c) {
        std::snprintf(buffer, sizeof buffer, " %.15g", v[(var * (nnode + 1) + i) * components + c]);
        s += buffer;
      }
      s += "\n";
    }
  return s;
}

class FuncFile : public testing::Test
{
protected:
  // The registered writer outlives a test, so it is cleared on both sides: no test inherits a spy,
  // and the tests that expect no writer can rely on it.
  void SetUp() override { ru3_mesh_register_write_func(nullptr); }
  void TearDown() override { ru3_mesh_register_write_func(nullptr); }
};

TEST_F(FuncFile, ScalarFileInTextForm)
{
  // Six values for five nodes: the leading -1 fills the slot of node 0 and must not appear in the
  // file.
  const std::vector<double> df = {-1, 0.5, 1, 1.5, 2, 2.5};
  const std::string label = FuncData::field("df");
  ScratchDir dir;
  const std::string name = dir.file("spacing.sfunc");
  // Starting from -1 keeps a call that never ran from looking like success.
  int status = -1;
  capture_output([&] {
    status = ru3_write_func_file(name, 0, 3, 5, 1, 0, 0, 0, label.data(), nullptr, nullptr, nullptr,
                                 df.data(), nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), "5 1 0 0 0\ndf\n 0.5\n 1\n 1.5\n 2\n 2.5\n");
}

TEST_F(FuncFile, AllKindsInTextFormWithTheReport)
{
  const FuncData d;
  ScratchDir dir;
  const std::string name = dir.file("all.sfunc");
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = d.write(name, 1); });
  EXPECT_EQ(status, 0);
  // The header holds the node count and then the four variable counts. All labels come before the
  // first value.
  const std::string expected = "3 2 1 1 1\ndf\np\nvel\nM\nmet\n" + text_values(d.scalars, 2, 1, 3) +
                               text_values(d.vectors, 1, 3, 3) + text_values(d.matrices, 1, 9, 3) +
                               text_values(d.metrics, 1, 6, 3);
  EXPECT_EQ(read_file(name), expected);
  // The expected file is built with text_values, so one block is also compared with literal text,
  // to catch a mistake in the helper itself.
  EXPECT_EQ(text_values(d.vectors, 1, 3, 3),
            " 101 101.125 101.25\n 102 102.125 102.25\n 103 103.125 103.25\n");
  // The report shows the file name without its folder and restarts the label index at 0 for each
  // kind.
  EXPECT_EQ(out.out, " \nRU3      : OUTPUT FUNCTION DATA\n \nRU3      : Writing Data\n \n"
                     "RU3      : Function File Name= all.sfunc\n"
                     "RU3      : Scalar Variables  =         2\n"
                     "RU3      : Vector Variables  =         1\n"
                     "RU3      : Matrix Variables  =         1\n"
                     "RU3      : Metric Variables  =         1\n"
                     "RU3      : Scalar Label 0    = df\n"
                     "RU3      : Scalar Label 1    = p\n"
                     "RU3      : Vector Label 0    = vel\n"
                     "RU3      : Matrix Label 0    = M\n"
                     "RU3      : Metric Label 0    = met\n \n");
  EXPECT_EQ(out.err, "");
}

TEST_F(FuncFile, ComponentsFollowTheDimension)
{
  struct Case {
    INT_ dims;
    INT_ vector, matrix, metric;
  };
  for (const Case c : {Case{2, 2, 4, 3}, Case{3, 3, 9, 6}}) {
    // Data and folder are made anew for each dimension, so the second write finds no earlier
    // dims.sfunc to back up.
    const FuncData d(c.dims);
    ScratchDir dir;
    const std::string name = dir.file("dims.sfunc");
    capture_output([&] { EXPECT_EQ(d.write(name, 0), 0); });
    const std::string expected = "3 2 1 1 1\ndf\np\nvel\nM\nmet\n" + text_values(d.scalars, 2, 1, 3) +
                                 text_values(d.vectors, 1, c.vector, 3) +
                                 text_values(d.matrices, 1, c.matrix, 3) +
                                 text_values(d.metrics, 1, c.metric, 3);
    EXPECT_EQ(read_file(name), expected) << "dimension " << c.dims;
  }
}

TEST_F(FuncFile, UfuncDropsMatricesAndMetrics)
{
  const FuncData d;
  ScratchDir dir;
  const std::string name = dir.file("u.ufunc");
  int status = -1;
  const CapturedOutput out = capture_output([&] { status = d.write(name, 1); });
  EXPECT_EQ(status, 0);
  // The suffix alone drops the last two kinds: the header shrinks to three numbers, and the matrix
  // and metric labels and values are left out although they were passed in.
  EXPECT_EQ(read_file(name),
            "3 2 1\ndf\np\nvel\n" + text_values(d.scalars, 2, 1, 3) + text_values(d.vectors, 1, 3, 3));
  // Here the report follows what is written and shows zero, even though one matrix and one metric
  // were given.
  EXPECT_NE(out.out.find("RU3      : Matrix Variables  =         0\n"), std::string::npos);
  EXPECT_NE(out.out.find("RU3      : Metric Variables  =         0\n"), std::string::npos);
  EXPECT_EQ(out.out.find("Matrix Label"), std::string::npos);
}

TEST_F(FuncFile, KindWithoutValuesHasNoVariablesInTheFile)
{
  const FuncData d;
  ScratchDir dir;
  const std::string name = dir.file("novec.sfunc");
  int status = -1;
  const CapturedOutput out = capture_output([&] {
    // One vector variable is announced with a label but a null value array. The file must then
    // show 0 for it and leave out the label too.
    status = ru3_write_func_file(name, 1, 3, 3, 0, 1, 0, 0, nullptr, d.vector_labels.data(), nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), "3 0 0 0 0\n");
  // The report still shows what was passed in.
  EXPECT_NE(out.out.find("RU3      : Vector Variables  =         1\n"), std::string::npos);
}

TEST_F(FuncFile, DefaultLabelsInTextForm)
{
  const FuncData d;
  ScratchDir dir;
  const std::string name = dir.file("default.sfunc");
  capture_output([&] { EXPECT_EQ(d.write(name, 0, false), 0); });
  const std::string text = read_file(name);
  // The header line is 10 characters long, so the search from position 10 skips its spaces and
  // stops at the leading space of the first value. What precedes it is the header and the labels,
  // which carry no padding in text form.
  EXPECT_EQ(text.substr(0, text.find(" ", 10)), "3 2 1 1 1\nFunc-0\nFunc-1\nFunc-0\nFunc-0\nFunc-0\n");
}

// Expected binary bytes of FuncData as SFUNC (all kinds) or UFUNC.
std::string expected_binary(const FuncData &d, bool little, bool framed, bool sfunc, bool labels)
{
  Bytes b(little);
  const std::vector<INT_> header =
      sfunc ? std::vector<INT_>{d.nnode, 2, 1, 1, 1} : std::vector<INT_>{d.nnode, 2, 1};
  // Fortran records carry their byte length before and after the data: 4 * 5 = 20 for the SFUNC
  // header and 4 * 3 = 12 for UFUNC.
  if (framed)
    b.i4(static_cast<std::int32_t>(4 * header.size()));
  for (INT_ h : header)
    b.i4(h);
  if (framed)
    b.i4(static_cast<std::int32_t>(4 * header.size()));
  // UFUNC takes only the first two kinds, so the tables below must keep scalars and vectors in
  // front.
  const INT_ kinds = sfunc ? 4 : 2;
  const std::string *given[4] = {&d.scalar_labels, &d.vector_labels, &d.matrix_labels, &d.metric_labels};
  const INT_ counts[4] = {2, 1, 1, 1};
  for (INT_ k = 0; k < kinds; ++k)
    for (INT_ v = 0; v < counts[k]; ++v) {
      std::string f;
      if (labels) {
        f = given[k]->substr(21 * v, 21);
      } else {
        f = "Func-" + std::to_string(v);
        // The first resize pads the index with blanks to four places and the second fills the
        // field with zeros: "Func-0", three blanks, twelve zeros.
        f.resize(9, ' ');
        f.resize(21, '\0');
      }
      // Each label is a record of its own, not one record for all of them.
      if (framed)
        b.i4(21);
      b.raw(f.data(), 21);
      if (framed)
        b.i4(21);
    }
  const std::vector<double> *values[4] = {&d.scalars, &d.vectors, &d.matrices, &d.metrics};
  const INT_ components[4] = {1, d.dims, d.dims * d.dims, 3 * d.dims - 3};
  for (INT_ k = 0; k < kinds; ++k)
    for (INT_ v = 0; v < counts[k]; ++v) {
      const INT_ nc = components[k];
      // Each variable is one record that covers all its nodes. A matrix in three dimensions takes
      // 3 * 9 * 8 = 216 bytes.
      if (framed)
        b.i4(d.nnode * nc * 8);
      for (INT_ i = 1; i <= d.nnode; ++i)
        for (INT_ c = 0; c < nc; ++c)
          b.r8((*values[k])[(v * (d.nnode + 1) + i) * nc + c]);
      if (framed)
        b.i4(d.nnode * nc * 8);
    }
  return b.str();
}

TEST_F(FuncFile, BinaryFormsMatchTheLayout)
{
  struct Case {
    const char *suffix;
    bool little, framed, sfunc, labels;
  };
  // The leading l selects little-endian and its absence big-endian, while r in place of b adds the
  // record lengths. Given and default labels are spread over the cases, so both are tried with and
  // without records and in both byte orders.
  const std::vector<Case> cases = {
      {".b8.sfunc", false, false, true, true}, {".lb8.sfunc", true, false, true, false},
      {".r8.sfunc", false, true, true, false}, {".lr8.sfunc", true, true, true, true},
      {".r8.ufunc", false, true, false, true}, {".lb8.ufunc", true, false, false, false},
  };
  const FuncData d;
  for (const Case &c : cases) {
    ScratchDir dir;
    const std::string name = dir.file(std::string("f") + c.suffix);
    int status = -1;
    capture_output([&] { status = d.write(name, 0, c.labels); });
    EXPECT_EQ(status, 0) << c.suffix;
    EXPECT_EQ(read_file(name), expected_binary(d, c.little, c.framed, c.sfunc, c.labels)) << c.suffix;
  }
}

TEST_F(FuncFile, DefaultBinaryLabelFieldBytes)
{
  // "Func-%-4i": the index left-justified in four places, then zeros.
  ScratchDir dir;
  const std::string name = dir.file("labels.bin");
  FILE *f = std::fopen(name.c_str(), "w");
  // Form 4 writes bare 21-byte fields without record lengths, and the null pointer asks for
  // default names.
  ASSERT_EQ(ru3_write_sfunc_label(f, 4, 2, nullptr), 0);
  std::fclose(f);
  // The explicit length 21 is needed because a string built from the literal alone would end at
  // its first zero byte.
  EXPECT_EQ(read_file(name), std::string("Func-0   \0\0\0\0\0\0\0\0\0\0\0\0", 21) +
                                 std::string("Func-1   \0\0\0\0\0\0\0\0\0\0\0\0", 21));
}

TEST_F(FuncFile, OverlongLabelsAreCutToTwentyCharacters)
{
  // A field without its zero: no byte beyond the field is read or written.
  const std::string labels = std::string(21, 'L') + FuncData::field("ok");
  ScratchDir dir;
  const std::string name = dir.file("long.txt");
  FILE *f = std::fopen(name.c_str(), "w");
  ASSERT_EQ(ru3_write_sfunc_label(f, 1, 2, labels.data()), 0);
  std::fclose(f);
  // The twenty-first L is dropped even though it lies inside the field, and "ok" on its own line
  // shows that the next label is still taken from byte 21.
  EXPECT_EQ(read_file(name), std::string(20, 'L') + "\nok\n");
}

TEST_F(FuncFile, TemporaryFileStaysReadableThroughItsName)
{
  const FuncData d;
  ScratchDir dir;
  ASSERT_EQ(ug_set_tmp_file_dir(dir.path()), 0);
  // The name has no folder, so the last two checks look for it and its backup in the working
  // directory, not in the scratch folder.
  const std::string name = "work.tmp.b8.sfunc";
  int status = -1;
  capture_output([&] { status = d.write(name, 0); });
  EXPECT_EQ(status, 0);
  // The file is reopened by the name it was written under, and the "r_tmp" mode reaches the
  // temporary copy.
  FILE *f = ug_fopen(name, "r_tmp");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buffer[512];
  std::size_t n = 0;
  // A short read is appended with its real length n, and the loop ends when nothing more is read.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.append(buffer, n);
  EXPECT_EQ(bytes, expected_binary(d, false, false, true, true));
  EXPECT_EQ(ug_close_data(name), 0);
  ug_free_tmp_files();
  // Drops the setting made above, so that later tests do not get a folder that belongs to this
  // one.
  EXPECT_EQ(ug_set_tmp_file_dir("_null_"), 0);
  // A temporary file is never backed up nor created under its own name.
  EXPECT_FALSE(exists(name));
  EXPECT_FALSE(exists(name + ".bak"));
}

TEST_F(FuncFile, RefusedNamesTouchNoFile)
{
  struct Case {
    const char *base;
    int status;
    std::string err;
  };
  // Each case fixes both the status and the exact error text. The .solb case depends on SetUp
  // having cleared the outside writer.
  const std::vector<Case> cases = {
      {"f.txt", 341,
       "*** ERROR 341 : illegal function file type ***\n"
       "*** only SFUNC, UFUNC, SOL, SOLB file types are supported ***\n"},
      {"f.b8l.sfunc", 433, "*** ERROR 433 : .b8l file format not valid in 32-bit int mode ***\n"},
      // No outside function writer: the forwarder's line, then ours.
      {"f.solb", 341,
       "*** ERROR : MESH function file type is not available ***\n"
       "*** ERROR 341 : error writing function file ***\n"},
  };
  const FuncData d;
  for (const Case &c : cases) {
    ScratchDir dir;
    int status = -1;
    const CapturedOutput out = capture_output([&] { status = d.write(dir.file(c.base), 0); });
    EXPECT_EQ(status, c.status) << c.base;
    EXPECT_EQ(out.err, c.err) << c.base;
    // An empty folder shows that the name was refused before an output file or a backup was made.
    EXPECT_TRUE(dir.empty()) << c.base;
  }
}

TEST_F(FuncFile, UnopenableFileAndBackup)
{
  const FuncData d;
  ScratchDir dir;
  int status = -1;
  // The parent folder does not exist, so the open fails and the system's reason must appear in the
  // message.
  CapturedOutput out = capture_output([&] { status = d.write(dir.file("no_dir/f.sfunc"), 0); });
  EXPECT_EQ(status, 341);
  EXPECT_EQ(out.err, "*** ERROR 341 : unable to open output function file " + dir.file("no_dir/f.sfunc") +
                         ": No such file or directory ***\n");

  const std::string name = dir.file("f.sfunc");
  // An earlier file under the same name must survive as .bak with its old content when the new one
  // is written.
  write_file(name, "earlier\n");
  capture_output([&] { EXPECT_EQ(d.write(name, 0), 0); });
  EXPECT_EQ(read_file(name + ".bak"), "earlier\n");
}

// The outside function writer, as a spy.
struct SolSpy {
  // The value the spy returns. A test sets it to nonzero to make the outside writer fail.
  int status = 0;
  std::string name;
  std::vector<INT_> counts;
  const double *scalars = nullptr;
} g_sol_spy;

int spy_write_sol(const char *name, INT_ dims, INT_ nnode, INT_ ns, INT_ nv, INT_ nm, INT_ nmet,
                  const double *s, const double *, const double *, const double *)
{
  g_sol_spy.name = name;
  g_sol_spy.counts = {dims, nnode, ns, nv, nm, nmet};
  g_sol_spy.scalars = s;
  // On failure the spy leaves a partial file behind, so that a test can see whether the caller
  // removes it.
  write_file(name, g_sol_spy.status == 0 ? "sol\n" : "par");
  return g_sol_spy.status;
}

TEST_F(FuncFile, SolGoesToTheRegisteredWriter)
{
  ru3_mesh_register_write_func(spy_write_sol);
  const FuncData d;
  ScratchDir dir;
  const std::string name = dir.file("f.sol");
  g_sol_spy = SolSpy{};
  int status = -1;
  capture_output([&] { status = d.write(name, 0); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_sol_spy.name, name);
  EXPECT_EQ(g_sol_spy.counts, (std::vector<INT_>{3, 3, 2, 1, 1, 1}));
  // Comparing addresses shows that the array is handed on as it is, without a copy and with its
  // slot for node 0.
  EXPECT_EQ(g_sol_spy.scalars, d.scalars.data());
  EXPECT_EQ(read_file(name), "sol\n");

  g_sol_spy = SolSpy{};
  // The second write finds the file of the first, which must first move to .bak. The writer's own
  // status 9 is turned into 341, the partial "par" file is removed and the backup stays.
  g_sol_spy.status = 9;
  const CapturedOutput out = capture_output([&] { status = d.write(name, 0); });
  EXPECT_EQ(status, 341);
  EXPECT_EQ(out.err, "*** ERROR 341 : error writing function file ***\n");
  EXPECT_FALSE(exists(name));
  EXPECT_EQ(read_file(name + ".bak"), "sol\n");
}

} // namespace
