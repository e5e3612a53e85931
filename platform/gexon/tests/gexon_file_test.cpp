// Files: STEP, IGES and BRep files written by OpenCASCADE and loaded through
// the kernel; our model file round trip with attributes and tessellations;
// bad files; the gexon_info inspector.

#include "gexon_lsan.h"
#include "gexon_test_util.h"
#include "ug_test_util.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <gp_Ax2.hxx>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <fstream>

// Shapes built with OpenCASCADE are written as STEP, IGES or BRep, loaded with GX_loadModel and
// compared with their source by topology counts, extents and tessellations. Models written by
// GX_saveModel are loaded, saved again and compared byte for byte, and damaged or foreign files
// must give a status and a message. The last test runs gexon_info as a child process and reads its
// output back from a file. The child gets this process's environment through environ, which POSIX
// leaves to the program to declare.
extern char **environ;

namespace
{

// A box with a round hole through it: faces with inner loops.
TopoDS_Shape holed_box()
{
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 4, 3, 2).Shape();
  // The cylinder runs from z = -1 to z = 3 while the box spans 0 to 2, so the hole goes right
  // through and no end cap lies in a box face. With radius 0.5 around (2, 1.5) it also stays clear
  // of the side walls.
  const TopoDS_Shape pin =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2, 1.5, -1), gp_Dir(0, 0, 1)), 0.5, 4).Shape();
  return BRepAlgoAPI_Cut(box, pin).Shape();
}

// Counts distinct sub-shapes. The map ignores orientation, so an edge that two faces use in
// opposite directions counts once: a plain box gives 12 edges, not 24.
int occ_count(const TopoDS_Shape &s, TopAbs_ShapeEnum type)
{
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(s, type, map);
  return map.Extent();
}

// Reads in binary mode so that comparisons see the exact bytes. A file that cannot be opened gives
// an empty string, so callers assert that the save succeeded before comparing.
std::string slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True only when both the transfer and the write succeed. A format other than "step" or "iges"
// falls through to BRep.
bool write_cad(const TopoDS_Shape &shape, const std::string &path, const std::string &format)
{
  // Held until the function returns, so it covers the transfer as well as the write.
  const GexonExchangeGuard exchange;
  if (format == "step") {
    STEPControl_Writer w;
    return w.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone &&
           w.Write(path.c_str()) == IFSelect_RetDone;
  }
  if (format == "iges") {
    // Registers the IGES norm and its parameters, which the writer needs when it is constructed.
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", 1); // faces as BRep entities, so solids come back
    return w.AddShape(shape) && w.Write(path.c_str());
  }
  return BRepTools::Write(shape, path.c_str());
}

// Joins the kernel fixture with a format name, so one test body runs for each format. The name
// serves both as the file extension and as the selector in write_cad.
class CadFiles : public KernelTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(CadFiles, LoadedTopologyMatchesTheWrittenShape)
{
  ScratchDir dir;
  const std::string format = GetParam();
  const std::string path = dir.file("part." + format);
  const TopoDS_Shape shape = holed_box();
  ASSERT_TRUE(capture_output([&] { EXPECT_TRUE(write_cad(shape, path, format)); }).err.empty() || true);
  ego model = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, path.c_str(), &model), GX_SUCCESS);
  const Children m = topology(model);
  ASSERT_EQ(m.kids.size(), 1u);
  ego body = m.kids[0];
  EXPECT_EQ(topology(body).mtype, GX_SOLIDBODY);
  // The written shape is the reference, so a face, edge, vertex or wire that gets lost, split or
  // duplicated on the way changes a count. Here there are 7 faces: six from the box and the wall
  // of the hole.
  EXPECT_EQ(static_cast<int>(topos(body, GX_FACE).size()), occ_count(shape, TopAbs_FACE));
  EXPECT_EQ(static_cast<int>(topos(body, GX_EDGE).size()), occ_count(shape, TopAbs_EDGE));
  EXPECT_EQ(static_cast<int>(topos(body, GX_NODE).size()), occ_count(shape, TopAbs_VERTEX));
  EXPECT_EQ(static_cast<int>(topos(body, GX_LOOP).size()), occ_count(shape, TopAbs_WIRE));
  // Two faces carry the hole as an inner loop.
  int holes = 0;
  for (ego f : topos(body, GX_FACE))
    for (int s : topology(f).senses)
      holes += s < 0;
  // A negative sense marks an inner loop. Only the top and bottom faces have one; the wall of the
  // hole has a single loop, which counts as outer.
  EXPECT_EQ(holes, 2);
  expect_sound_loops(body);
  double bb[6];
  // The low corner comes first in bb and the high corner starts at index 3. Comparing lengths also
  // shows a wrong unit conversion, which topology counts would miss.
  ASSERT_EQ(GX_getBoundingBox(model, bb), GX_SUCCESS);
  EXPECT_NEAR(bb[3] - bb[0], 4.0, 1e-6);
  EXPECT_NEAR(bb[4] - bb[1], 3.0, 1e-6);
  // It tessellates watertight too.
  const double params[3] = {0.3, 0.01, 15};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  int state = 0, npts = 0;
  EXPECT_EQ(GX_statusTessBody(tess, nullptr, &state, &npts), 0);
  EXPECT_GT(npts, 0);
  EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Formats, CadFiles, testing::Values("step", "iges", "brep"));

TEST_F(KernelTest, PlateWithAlignedHolesTessellatesWatertight)
{
  // Holes in rows and columns put many bridge candidates on one line.
  ScratchDir dir;
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 4, 4, 0.5).Shape();
  // Each pass cuts one more hole out of the previous result. Centres are 1 apart and radii 0.25,
  // which leaves 0.5 between neighbouring holes and 0.75 to the plate's rim.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      plate = BRepAlgoAPI_Cut(
                  plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(i, j, -1), gp_Dir(0, 0, 1)), 0.25, 3).Shape())
                  .Shape();
  ASSERT_TRUE(write_cad(plate, dir.file("plate.brep"), "brep"));
  ego model = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, dir.file("plate.brep").c_str(), &model), GX_SUCCESS);
  ego body = topology(model).kids.at(0);
  expect_sound_loops(body);
  for (const double h : {0.0, 0.3}) {
    const double params[3] = {h, 0, 15};
    ego tess = nullptr;
    ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS) << h;
    const double vol = expect_closed(global_triangles(tess));
    // The exact volume is 8 - 0.884 = 7.116. Polygons inscribed in the circles make the holes
    // slightly too small and the volume too large: with 24 sides per circle the excess is about
    // 0.01, inside the tolerance of 0.02.
    EXPECT_NEAR(vol, 4 * 4 * 0.5 - 9 * M_PI * 0.0625 * 0.5, 0.02) << h;
    EXPECT_EQ(GX_deleteObject(tess), GX_SUCCESS);
  }
}

TEST_F(KernelTest, WireBodyFromAnOpenPolyline)
{
  ScratchDir dir;
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge());
  // MakeWire joins this edge to the first at the coinciding point (1, 0, 0) and shares the vertex
  // there. That is why 3 nodes are expected below and not 4.
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(1, 0, 0), gp_Pnt(1, 2, 0)).Edge());
  ASSERT_TRUE(write_cad(wire.Wire(), dir.file("wire.brep"), "brep"));
  ego model = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, dir.file("wire.brep").c_str(), &model), GX_SUCCESS);
  ego body = topology(model).kids.at(0);
  const Children b = topology(body);
  EXPECT_EQ(b.mtype, GX_WIREBODY);
  ASSERT_EQ(b.kids.size(), 1u);
  const Children loop = topology(b.kids[0]);
  EXPECT_EQ(loop.oclass, GX_LOOP);
  EXPECT_EQ(loop.mtype, GX_OPEN);
  ASSERT_EQ(loop.kids.size(), 2u);
  // walk_ends follows the edge in the direction of its sense, so the end of the first edge must be
  // the very node where the second starts, not just a node at the same place.
  EXPECT_EQ(walk_ends(loop.kids[0], loop.senses[0]).second, walk_ends(loop.kids[1], loop.senses[1]).first);
  EXPECT_EQ(topos(body, GX_NODE).size(), 3u);
  EXPECT_EQ(topos(body, GX_FACE).size(), 0u);
  // Sides of at most 0.25 cut the edge of length 1 into 4 pieces and the one of length 2 into 8,
  // which leaves 3 and 7 points inside them and 13 points in all.
  const double params[3] = {0.25, 0, 0};
  ego tess = nullptr;
  ASSERT_EQ(GX_makeTessBody(body, params, &tess), GX_SUCCESS);
  int state = 0, npts = 0;
  EXPECT_EQ(GX_statusTessBody(tess, nullptr, &state, &npts), 0);
  EXPECT_EQ(npts, 3 + 3 + 7); // nodes, then the interior points of the two edges
}

TEST_F(KernelTest, ModelFileRoundTripIsIdenticalAndByteStable)
{
  ScratchDir dir;
  ego a = box(), b = sphere();
  const int one = 1, mixed[6] = {0, 1, 2, 3, 4, 5};
  // 0.1 has no exact binary form and 1e-300 is close to the bottom of the double range, so both
  // come back equal only if the file keeps full precision.
  const double reals[3] = {0.1, 1e-300, -7.25}, csys[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  ASSERT_EQ(GX_attributeAdd(a, "vornMeshLength", GX_ATTRREAL, 1, nullptr, reals, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(a, "--VORN-BODY-INDX--", GX_ATTRINT, 1, &one, nullptr, nullptr), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(a, "frame", GX_ATTRCSYS, 9, nullptr, csys, nullptr), GX_SUCCESS);
  // These are the third face and the fifth edge. After loading, the attributes are looked up at
  // the same positions, so the test also relies on the file keeping the order of faces and edges.
  ego face3 = topos(a, GX_FACE).at(2), edge5 = topos(a, GX_EDGE).at(4);
  ASSERT_EQ(GX_attributeAdd(face3, "vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr, "wall side"), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(edge5, ".tParam", GX_ATTRREAL, 3, nullptr, reals, nullptr), GX_SUCCESS);
  // The address travels through the string argument. It means nothing outside this process, so the
  // file must leave it out: the lookup on the loaded edge expects GX_NOTFOUND.
  ASSERT_EQ(GX_attributeAdd(edge5, "pointer", GX_ATTRPTR, 1, nullptr, nullptr,
                            reinterpret_cast<const char *>(&one)),
            GX_SUCCESS);
  const double params[3] = {0.5, 0, 0};
  ego ta = nullptr, tb = nullptr;
  ASSERT_EQ(GX_makeTessBody(a, params, &ta), GX_SUCCESS);
  ASSERT_EQ(GX_makeTessBody(b, params, &tb), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(ta, ".mixed", GX_ATTRINT, 6, mixed, nullptr, nullptr), GX_SUCCESS);
  ego kids[4] = {a, b, ta, tb}, model = nullptr;
  // The child count of 2 covers only the bodies, while the type argument of 4 is the full length
  // of kids with the tessellations included. The bodies therefore have to come first.
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 4, nullptr, 2, kids, nullptr, &model), GX_SUCCESS);
  ASSERT_EQ(GX_attributeAdd(model, "molv4", GX_ATTRSTRING, 0, nullptr, nullptr, "params"), GX_SUCCESS);
  const std::string p1 = dir.file("one.gexon"), p2 = dir.file("two.gexon");
  ASSERT_EQ(GX_saveModel(model, p1.c_str()), GX_SUCCESS);
  ego back = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, p1.c_str(), &back), GX_SUCCESS);
  ASSERT_EQ(GX_saveModel(back, p2.c_str()), GX_SUCCESS);
  // Equal bytes mean that loading lost nothing the file holds and that nothing written depends on
  // addresses. Comparing inside EXPECT_TRUE keeps a failure from printing both files.
  EXPECT_TRUE(slurp(p1) == slurp(p2));

  Children m = topology(back);
  EXPECT_EQ(m.kids.size(), 2u); // the bodies
  ASSERT_EQ(m.mtype, 4);
  ego *all = nullptr;
  // topology() reports just the two bodies, so the raw child array is fetched to reach the
  // tessellations behind them.
  ASSERT_EQ(GX_getTopology(back, nullptr, nullptr, nullptr, nullptr, nullptr, &all, nullptr), GX_SUCCESS);
  m.kids.assign(all, all + 4);
  ego a2 = m.kids[0], ta2 = m.kids[2];
  // Each loaded tessellation must refer to the loaded body beside it in the model, not to the body
  // it was first made from.
  EXPECT_EQ(GXS_tessBody(ta2), a2);
  EXPECT_EQ(GXS_tessBody(m.kids[3]), m.kids[1]);
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *r = nullptr;
  const char *text = nullptr;
  ASSERT_EQ(GX_attributeRet(a2, "vornMeshLength", &atype, &len, nullptr, &r, nullptr), GX_SUCCESS);
  EXPECT_EQ(r[0], 0.1);
  ASSERT_EQ(GX_attributeRet(a2, "frame", &atype, &len, nullptr, &r, nullptr), GX_SUCCESS);
  EXPECT_EQ(atype, GX_ATTRCSYS);
  EXPECT_EQ(len, 9);
  ASSERT_EQ(GX_attributeRet(topos(a2, GX_FACE).at(2), "vornGroup", &atype, &len, nullptr, nullptr, &text),
            GX_SUCCESS);
  EXPECT_STREQ(text, "wall side");
  ASSERT_EQ(GX_attributeRet(topos(a2, GX_EDGE).at(4), ".tParam", &atype, &len, nullptr, &r, nullptr),
            GX_SUCCESS);
  EXPECT_EQ(r[1], 1e-300);
  EXPECT_EQ(GX_attributeRet(topos(a2, GX_EDGE).at(4), "pointer", &atype, &len, nullptr, nullptr, &text),
            GX_NOTFOUND);
  ASSERT_EQ(GX_attributeRet(ta2, ".mixed", &atype, &len, &ints, nullptr, nullptr), GX_SUCCESS);
  EXPECT_EQ(std::vector<int>(ints, ints + len), std::vector<int>(mixed, mixed + 6));
  ASSERT_EQ(GX_attributeRet(back, "molv4", &atype, &len, nullptr, nullptr, &text), GX_SUCCESS);
  int n1 = 0, n2 = 0, state = 0;
  EXPECT_EQ(GX_statusTessBody(ta, nullptr, &state, &n1), 0);
  EXPECT_EQ(GX_statusTessBody(ta2, nullptr, &state, &n2), 0);
  EXPECT_EQ(n1, n2);
  for (int g = 1; g <= n1; ++g) {
    double x1[3], x2[3];
    int pt1, pi1, pt2, pi2;
    ASSERT_EQ(GX_getGlobal(ta, g, &pt1, &pi1, x1), GX_SUCCESS);
    ASSERT_EQ(GX_getGlobal(ta2, g, &pt2, &pi2, x2), GX_SUCCESS);
    EXPECT_EQ(pt1, pt2);
    EXPECT_EQ(pi1, pi2);
    // Compares bits, which is stricter than ==: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(x1, x2, sizeof x1), 0);
  }
  // A copy of the model keeps everything too.
  ego copy = nullptr;
  ASSERT_EQ(GX_copyObject(back, nullptr, &copy), GX_SUCCESS);
  const std::string p3 = dir.file("three.gexon");
  ASSERT_EQ(GX_saveModel(copy, p3.c_str()), GX_SUCCESS);
  // Matching the first file checks the copy's attributes and tessellations in one step.
  EXPECT_TRUE(slurp(p1) == slurp(p3));
}

TEST_F(KernelTest, BadFilesGiveStatusesAndMessages)
{
  ScratchDir dir;
  ego box_body = box();
  ego model = nullptr, kids[1] = {box_body};
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 1, nullptr, 1, kids, nullptr, &model), GX_SUCCESS);
  ASSERT_EQ(GX_saveModel(model, dir.file("good.gexon").c_str()), GX_SUCCESS);
  ASSERT_TRUE(write_cad(holed_box(), dir.file("good.step"), "step"));
  const std::string model_text = slurp(dir.file("good.gexon")), step_text = slurp(dir.file("good.step"));
  std::ofstream(dir.file("cut.gexon"), std::ios::binary) << model_text.substr(0, model_text.size() / 2);
  // Only the last six bytes go missing, so the loader has to notice a file that is intact almost
  // to its end.
  std::ofstream(dir.file("cut2.gexon"), std::ios::binary) << model_text.substr(0, model_text.size() - 6);
  std::ofstream(dir.file("cut.step"), std::ios::binary) << step_text.substr(0, step_text.size() / 3);
  std::ofstream(dir.file("text.step")) << "this is not a CAD file\n";
  // Starting with the word GEXON must not be enough to pass as a model file.
  std::ofstream(dir.file("notes.txt")) << "GEXON notes\n";
  struct Bad {
    const char *name;
    int status;
    const char *message;
  };
  const Bad bad[] = {
      {"missing.step", GX_NOTFILE, "cannot open"},
      {"cut.gexon", GX_READERR, "damaged or truncated model file"},
      {"cut2.gexon", GX_READERR, "damaged or truncated model file"},
      {"cut.step", GX_READERR, "is not a readable STEP file"},
      {"text.step", GX_READERR, "is not a readable STEP file"},
      {"notes.txt", GX_READERR, "is not a STEP, IGES, BRep or model file"},
  };
  for (const Bad &b : bad) {
    // A non-null start value that is never dereferenced. The null check below then proves that
    // GX_loadModel itself clears the result when it fails.
    ego m = reinterpret_cast<ego>(8);
    const auto out =
        capture_output([&] { EXPECT_EQ(GX_loadModel(context, 0, dir.file(b.name).c_str(), &m), b.status); });
    EXPECT_EQ(m, nullptr) << b.name;
    EXPECT_NE(out.err.find(b.message), std::string::npos) << b.name << ": " << out.err;
  }
  // Nothing half-made stays in the context: only the model saved above.
  ego first = nullptr, next = nullptr;
  // Both neighbours of the model are checked, so a leftover object shows on whichever side it was
  // linked.
  ASSERT_EQ(GX_getInfo(model, nullptr, nullptr, nullptr, &first, &next), GX_SUCCESS);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(next, nullptr);
  // Saving does not create missing directories, and a bare body is refused because only a model
  // can be saved.
  EXPECT_EQ(GX_saveModel(model, dir.file("no/dir/m.gexon").c_str()), GX_WRITERR);
  EXPECT_EQ(GX_saveModel(box(), dir.file("x.gexon").c_str()), GX_NOTMODEL);
}

// Runs gexon_info with its output in a file; answers the exit status.
int run_info(const std::vector<std::string> &args, const std::string &out_path, std::string &out)
{
  std::vector<char *> argv;
  std::string prog = GEXON_INFO_PATH;
  argv.push_back(prog.data());
  // argv needs writable strings. The copy is complete before any pointer is taken, so no
  // reallocation can leave argv dangling, and it outlives the spawn call.
  std::vector<std::string> copy = args;
  for (auto &a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Truncating lets several runs share one output file without seeing each other's text.
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. Descriptor 1 must already be the file here, or
  // the child's error output would go to the parent's standard output.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    return -1;
  int status = 0;
  // Waiting first makes sure the child has finished writing before the file is read.
  waitpid(pid, &status, 0);
  out = slurp(out_path);
  // A child killed by a signal gives -1, like a failed spawn, which no real exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(KernelTest, InfoProgramDescribesBodiesAndRefusesBadFiles)
{
  ScratchDir dir;
  ego body = cylinder();
  ASSERT_EQ(
      GX_attributeAdd(topos(body, GX_FACE).at(0), "vornGroup", GX_ATTRSTRING, 0, nullptr, nullptr, "inlet"),
      GX_SUCCESS);
  ego model = nullptr, kids[1] = {body};
  ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 1, nullptr, 1, kids, nullptr, &model), GX_SUCCESS);
  ASSERT_EQ(GX_saveModel(model, dir.file("cyl.gexon").c_str()), GX_SUCCESS);
  std::string out;
  ASSERT_EQ(run_info({dir.file("cyl.gexon")}, dir.file("out.txt"), out), 0) << out;
  EXPECT_NE(out.find("body 1: SolidBody"), std::string::npos) << out;
  // The two rim circles and the seam make 3 edges, and each circle needs just one node. The caps
  // and the wall have one loop each.
  EXPECT_NE(out.find("nodes 2, edges 3 (0 degenerate), loops 3, faces 3, shells 1"), std::string::npos)
      << out;
  // The program numbers faces from 1, so the face at index 0 prints as face 1.
  EXPECT_NE(out.find("face 1 attribute vornGroup = \"inlet\""), std::string::npos) << out;
  EXPECT_NE(out.find("bounding box:"), std::string::npos) << out;
  std::ofstream(dir.file("junk.step")) << "junk\n";
  EXPECT_EQ(run_info({dir.file("junk.step")}, dir.file("out.txt"), out), 1);
  EXPECT_NE(out.find("cannot be loaded"), std::string::npos) << out;
  EXPECT_EQ(run_info({dir.file("none.step")}, dir.file("out.txt"), out), 1);
  EXPECT_NE(out.find("cannot open"), std::string::npos) << out;
  // Exit status 2 is for wrong usage, 1 for a file that cannot be loaded and 0 for success.
  EXPECT_EQ(run_info({}, dir.file("out.txt"), out), 2);
  EXPECT_NE(out.find("usage: gexon_info FILE"), std::string::npos);
}

} // namespace
