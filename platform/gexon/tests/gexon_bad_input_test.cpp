// Damaged files through both entry points, the load call and gexon_info:
// each gets its status and a message naming the fault, never a crash, a
// hang or a leak, and nothing of it stays in the context. The files of
// tests/data/bad-input came from a campaign over the readers; seed_* are the
// sound files the damaged ones were cut from.

#include "gexon_test_util.h"
#include "run_caught.h"
#include "ug_test_util.h"

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt.hxx>

#include <fstream>
#include <sstream>

namespace
{

const std::string data_dir = std::string(AT_TEST_DATA_DIR) + "/bad-input/";

std::string bad_input_slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads path; answers the status and what the kernel printed. A failed load
// must leave *model null and nothing new in the context: a body made just
// before stays the last of the context's objects.
int load(ego context, const std::string &path, std::string *err)
{
  const double size[6] = {0, 0, 0, 1, 1, 1};
  ego marker = nullptr;
  EXPECT_EQ(GX_makeSolidBody(context, GX_BOX, size, &marker), GX_SUCCESS);
  ego model = reinterpret_cast<ego>(8);
  int status = 0;
  const auto out = capture_output([&] { status = GX_loadModel(context, 0, path.c_str(), &model); });
  *err = out.err;
  if (status != GX_SUCCESS) {
    EXPECT_EQ(model, nullptr) << path;
    ego next = reinterpret_cast<ego>(8);
    EXPECT_EQ(GX_getInfo(marker, nullptr, nullptr, nullptr, nullptr, &next), GX_SUCCESS);
    EXPECT_EQ(next, nullptr) << path;
  } else {
    EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
  }
  EXPECT_EQ(GX_deleteObject(marker), GX_SUCCESS);
  return status;
}

struct BadFile {
  const char *name;
  int status;
  const char *message; // part of the load call's line
};

const BadFile bad_files[] = {
    {"step_dangling_ref.step", GX_READERR,
     "is a damaged STEP file: 3 faults in its entities, the first: "
     "Unresolved Reference"},
    {"step_wrong_type_ref.step", GX_READERR,
     "is a damaged STEP file: 1 fault in its entities, the first: entity 107: Parameter n0.2 "
     "(vertex_geometry) "
     ": Entity has illegal type"},
    {"iges_truncated_11580_segv.iges", GX_READERR, "is a damaged IGES file: 67 faults in its entities"},
    {"brep_truncated_1500_hang.brep", GX_READERR, "is not a readable BRep file"},
    {"gexon_model_brep_inf_hang.gxm", GX_READERR, "is a damaged or truncated model file"},
    {"gxm_bad_brep_leak.gxm", GX_READERR, "is a damaged or truncated model file"},
};

class BadInput : public KernelTest, public testing::WithParamInterface<BadFile>
{
};

TEST_P(BadInput, LoadCallRefusesWithItsMessage)
{
  const BadFile &b = GetParam();
  std::string err;
  EXPECT_EQ(load(context, data_dir + b.name, &err), b.status);
  EXPECT_NE(err.find(b.message), std::string::npos) << err;
}

// Runs gexon_info on path with both output channels in one file; answers
// the exit status (-1 when it did not exit).
int bad_input_run_info(const std::string &path, const std::string &out_path, std::string &out)
{
  return run_caught({GEXON_INFO_PATH, path}, out_path, &out);
}

// The program exits 1 (a crash, an abort or a leak report would give
// another status) with the kernel's line and its own, and prints no body.
TEST_P(BadInput, InfoProgramExitsOneAndDescribesNothing)
{
  const BadFile &b = GetParam();
  ScratchDir dir;
  std::string out;
  EXPECT_EQ(bad_input_run_info(data_dir + b.name, dir.file("out.txt"), out), 1) << out;
  EXPECT_NE(out.find(b.message), std::string::npos) << out;
  EXPECT_NE(out.find("cannot be loaded"), std::string::npos) << out;
  EXPECT_EQ(out.find("body 1"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(bad_files), [](const auto &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
});

// The sound files the damaged ones came from still load, through both.
TEST_F(KernelTest, SeedFilesPassTheLoadChecks)
{
  ScratchDir dir;
  for (const char *name :
       {"seed_box_cylinder.step", "seed_box_sphere.iges", "seed_box_cylinder.brep", "seed_model.gxm"}) {
    std::string err, out;
    EXPECT_EQ(load(context, data_dir + name, &err), GX_SUCCESS) << name << ": " << err;
    EXPECT_EQ(bad_input_run_info(data_dir + name, dir.file("out.txt"), out), 0) << out;
    EXPECT_NE(out.find("body 2: SolidBody"), std::string::npos) << out;
  }
}

// Cuts of a sound file are refused or, near its end, read: never a crash or
// an endless read.
struct Cuts {
  const char *seed;
  size_t step; // between cut lengths
};

class CutFiles : public KernelTest, public testing::WithParamInterface<Cuts>
{
};

TEST_P(CutFiles, AreRefusedOrRead)
{
  const Cuts &c = GetParam();
  ScratchDir dir;
  const std::string text = bad_input_slurp(data_dir + c.seed);
  const std::string ext = std::string(c.seed).substr(std::string(c.seed).rfind('.'));
  const std::string path = dir.file("cut" + ext);
  int refused = 0;
  for (size_t n = 0; n < text.size(); n += c.step) {
    std::ofstream(path, std::ios::binary) << text.substr(0, n);
    std::string err;
    const int st = load(context, path, &err);
    EXPECT_TRUE(st == GX_SUCCESS || st == GX_READERR) << c.seed << " cut at " << n << ": " << st;
    refused += st != GX_SUCCESS;
    if (st != GX_SUCCESS) {
      EXPECT_NE(err.find("GX_loadModel: "), std::string::npos) << err;
    }
  }
  EXPECT_GT(refused, 0);
}

// IGES lines are 80 characters: the steps cut at line ends and inside lines.
INSTANTIATE_TEST_SUITE_P(Seeds, CutFiles,
                         testing::Values(Cuts{"seed_box_sphere.iges", 1201},
                                         Cuts{"seed_box_cylinder.brep", 97},
                                         Cuts{"seed_box_cylinder.step", 3001}, Cuts{"seed_model.gxm", 1009}),
                         [](const auto &info) {
                           std::string name = info.param.seed;
                           return name.substr(name.rfind('.') + 1);
                         });

// An edge without a curve reads as BRep text but cannot be evaluated: the
// body being built is dropped with all it had made, from a BRep file and
// from inside a model file.
TEST_F(KernelTest, BodyThatFailsHalfBuiltLeavesNothing)
{
  ScratchDir dir;
  BRep_Builder b;
  TopoDS_Vertex v1, v2;
  b.MakeVertex(v1, gp_Pnt(0, 0, 0), 1e-7);
  b.MakeVertex(v2, gp_Pnt(1, 0, 0), 1e-7);
  TopoDS_Edge e;
  b.MakeEdge(e);
  b.Add(e, v1.Oriented(TopAbs_FORWARD));
  b.Add(e, v2.Oriented(TopAbs_REVERSED));
  TopoDS_Wire w;
  b.MakeWire(w);
  b.Add(w, e);
  std::ostringstream text;
  BRepTools::Write(w, text);
  std::ofstream(dir.file("nocurve.brep"), std::ios::binary) << text.str();
  std::ofstream(dir.file("nocurve.gxm"), std::ios::binary)
      << "GEXON-MODEL 1\ncounts 1 0\nattrs 0\nbody " << GX_WIREBODY << " brep " << text.str().size() << ' '
      << text.str() << "\nattrs 0\ntopo 0\nend\n";
  std::string err;
  EXPECT_EQ(load(context, dir.file("nocurve.brep"), &err), GX_GEOMERR);
  EXPECT_NE(err.find("is not a readable BRep file"), std::string::npos) << err;
  EXPECT_EQ(load(context, dir.file("nocurve.gxm"), &err), GX_READERR);
  EXPECT_NE(err.find("is a damaged or truncated model file"), std::string::npos) << err;
}

// A tessellation file with a coordinate no model reaches is refused; the
// sound file it was made from loads onto the same body.
TEST_F(KernelTest, TessellationWithAnAbsurdCoordinateIsRefused)
{
  ego model = nullptr;
  capture_output([&] {
    ASSERT_EQ(GX_loadModel(context, 0, (data_dir + "seed_model.gxm").c_str(), &model), GX_SUCCESS);
  });
  ASSERT_NE(model, nullptr);
  const Children m = topology(model);
  ego body = m.kids.at(0);
  ego tess = nullptr;
  ASSERT_EQ(GX_loadTess(body, (data_dir + "seed_body1.tess").c_str(), &tess), GX_SUCCESS);
  EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
  tess = reinterpret_cast<ego>(8);
  const auto out = capture_output([&] {
    EXPECT_EQ(GX_loadTess(body, (data_dir + "tess_coordinate_1e308_ub.tess").c_str(), &tess), GX_READERR);
  });
  EXPECT_EQ(tess, nullptr);
  EXPECT_NE(out.err.find("is not a readable tessellation file"), std::string::npos) << out.err;
  // The same with a value that is not a number, and one just inside.
  const std::string good = bad_input_slurp(data_dir + "seed_body1.tess");
  const std::string bad = bad_input_slurp(data_dir + "tess_coordinate_1e308_ub.tess");
  const size_t at = bad.find("1e308");
  ASSERT_NE(at, std::string::npos);
  ScratchDir dir;
  for (const char *value : {"nan", "-inf", "1e16"}) {
    std::ofstream(dir.file("t.tess"), std::ios::binary) << bad.substr(0, at) << value << bad.substr(at + 5);
    capture_output(
        [&] { EXPECT_EQ(GX_loadTess(body, dir.file("t.tess").c_str(), &tess), GX_READERR) << value; });
  }
  EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
}

// Face points far from the origin, relative to the body's size, are matched
// to their edge points without overflowing the lookup's cell numbers (a
// tessellation read back sets its faces point by point).
TEST_F(KernelTest, SmallBodyFarFromTheOriginTessellates)
{
  ScratchDir dir;
  for (double offset : {1e4, -3e7, 1e9}) {
    ego body = make(GX_BOX, {offset, offset, -offset, 1, 1, 1});
    const double params[3] = {0.5, 0.01, 15};
    ego tess = nullptr, back = nullptr;
    ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS) << offset;
    ASSERT_EQ(GX_saveTess(tess, dir.file("far.tess").c_str()), GX_SUCCESS) << offset;
    ASSERT_EQ(GX_loadTess(body, dir.file("far.tess").c_str(), &back), GX_SUCCESS) << offset;
    int state = 0, npts = 0, npts_back = 0;
    EXPECT_EQ(GX_statusTessBody(tess, nullptr, &state, &npts), 0) << offset;
    EXPECT_EQ(GX_statusTessBody(back, nullptr, &state, &npts_back), 0) << offset;
    EXPECT_EQ(state, 1) << offset;
    EXPECT_EQ(npts_back, npts) << offset;
    EXPECT_EQ(GX_deleteObject(back), GX_SUCCESS);
    EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
    EXPECT_EQ(GX_deleteObject(body), GX_SUCCESS);
  }
}

} // namespace
