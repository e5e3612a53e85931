// Face matching between bodies and the face-node maps: shared faces become
// zones with fixed, matched definitions; a shared edge that runs the other
// way maps negatively with its end nodes crosswise; a tessellation's node map
// is checked against global coordinates.

#include "adaptor_fixture.h"

#include <BRepBuilderAPI_Transform.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <sstream>

namespace
{

// A compound of solids written as BRep (read back as one body per solid).
std::string write_solids(ScratchDir &dir, const std::string &name, const std::vector<TopoDS_Shape> &solids)
{
  // A compound only groups its solids and does not fuse them, so two touching boxes each keep
  // their own face at the shared place. The matching needs both copies.
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const TopoDS_Shape &s : solids)
    builder.Add(compound, s);
  const std::string path = dir.file(name + ".brep");
  // ASSERT cannot be used in a function that returns a value; after a failed write the path still
  // comes back and the load then reports the trouble.
  EXPECT_TRUE(cad_samples::write_brep(compound, path));
  return path;
}

// Takes a corner and three side lengths, not two corners: box(1, 0, 0, 1, 1, 1) spans x from 1 to
// 2.
TopoDS_Shape box(double x0, double y0, double z0, double dx, double dy, double dz)
{
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), dx, dy, dz).Shape();
}

// The box [x0, x0 + 1] x [0, 1] x [0, 1] turned half a turn about its own
// axis along x: the same place, every edge along y and z running the other way.
TopoDS_Shape turned_box(double x0)
{
  // The turn takes (x, y, z) to (x, 1 - y, 1 - z), so an edge from (1, 0, 0) to (1, 1, 0) lands on
  // the line from (1, 1, 1) to (1, 0, 1). As x does not change, the axis need not depend on x0.
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0.5, 0.5), gp_Dir(1, 0, 0)), M_PI);
  return BRepBuilderAPI_Transform(box(x0, 0, 0, 1, 1, 1), turn, true).Shape();
}

// Gives the lines that start with prefix, without their line ends. An empty prefix fits every
// line, which a test below uses to count them.
std::vector<std::string> lines_with(const std::string &text, const std::string &prefix)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0)
      out.push_back(line);
  return out;
}

struct MatchTest : AdaptorTest {
  ScratchDir dir;
  // Set-up with the progress lines on, captured.
  CapturedOutput setup_loud()
  {
    EXPECT_EQ(ug_set_int_param("mmsg", 1, param), 1);
    return capture_output([&] { EXPECT_EQ(setup(1), 0); });
  }
  // Takes any database getter of the form (face, index, value), so that zone, irf and jdef are
  // read in one way. The odd start value shows up if a getter succeeds without setting its result.
  INT_ def_int(int (*get)(INT_, INT_ *, INT_ *), INT_ f)
  {
    INT_ index = -1, value = -12345;
    EXPECT_EQ(get(f, &index, &value), 0);
    return value;
  }
};

TEST_F(MatchTest, TwoBoxesSharingAFaceBecomeTwoZones)
{
  ASSERT_EQ(load_file(write_solids(dir, "two", {box(0, 0, 0, 1, 1, 1), box(1, 0, 0, 1, 1, 1)})), 0);
  ASSERT_EQ(rec()->nbody, 2);
  // Starts at 2 so that the 1 found after the set-up shows the change; a model of a single body
  // still reads 2.
  ASSERT_EQ(ug_set_int_param("auto_mode", 2, param), 1);
  const CapturedOutput c = setup_loud();
  gexon_data_struct *r = rec();
  const auto faces = lines_with(c.out, "GEXON    : Body 0 Face ");
  ASSERT_EQ(faces.size(), 1u) << c.out;
  int a = 0, b = 0;
  // The numbers are taken from the message, because the order in which the kernel lists the faces
  // of a box is not fixed here.
  ASSERT_EQ(std::sscanf(faces[0].c_str(), "GEXON    : Body 0 Face %i Matches Body 1 Face %i", &a, &b), 2);
  // a lies at x = 1 in body 0, b in body 1.
  double ba[6], bb[6];
  // Face numbers run from 1 through all bodies, while face_list counts from 0.
  ASSERT_EQ(GX_getBoundingBox(r->face_list[a - 1], ba), GX_SUCCESS);
  ASSERT_EQ(GX_getBoundingBox(r->face_list[b - 1], bb), GX_SUCCESS);
  EXPECT_NEAR(ba[0], 1.0, 1e-9);
  EXPECT_NEAR(ba[3], 1.0, 1e-9);
  // face_offset[1] is the last face number of body 0. With six faces to a box, body 0 has faces 1
  // to 6 and body 1 has 7 to 12.
  EXPECT_LE(a, r->face_offset[1]);
  EXPECT_GT(b, r->face_offset[1]);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(ba[k], bb[k], 1e-9);
  EXPECT_EQ(r->face_match[b], a);
  for (INT_ f = 1; f <= r->nface; ++f) {
    // Only the later copy b points elsewhere, to a; the other faces, a included, point to
    // themselves. Both copies have irf 1, but jdef differs from the face's own number for b alone.
    EXPECT_EQ(r->face_match[f], f == b ? a : f);
    EXPECT_EQ(def_int(dgeom_def_get_zone, f), f <= r->face_offset[1] ? 0 : 1);
    EXPECT_EQ(def_int(dgeom_def_get_irf, f), f == a || f == b ? 1 : 0) << f;
    EXPECT_EQ(def_int(dgeom_def_get_jdef, f), r->face_match[f]);
    EXPECT_EQ(r->face_flag[f], 1);
  }
  EXPECT_EQ(dgeom_get_nzone(), 2);
  INT_ auto_mode = 0;
  ASSERT_EQ(ug_get_int_param("auto_mode", &auto_mode, param), 1);
  EXPECT_EQ(auto_mode, 1);
  // Entries of body 0: the face and the four edges around it, all running
  // the same way; the later body's edges and nodes map to the earlier's.
  EXPECT_EQ(r->face_match_index[0], 0);
  // The matches of body i lie from index[i] up to, but not including, index[i + 1]. A pair is
  // stored under its earlier body only, so body 1 has the empty range 1 to 1.
  EXPECT_EQ(r->face_match_index[1], 1);
  EXPECT_EQ(r->face_match_index[2], 1);
  EXPECT_EQ(r->edge_match_index[1], 4);
  EXPECT_EQ(lines_with(c.out, "GEXON    : Body 0 Edge ").size(), 4u);
  for (INT_ e = 0; e < 4; ++e) {
    const INT_ ea = r->edge_match_pair[2 * e], eb = r->edge_match_pair[2 * e + 1];
    EXPECT_EQ(r->edge_match_body[e], 1);
    EXPECT_GT(eb, 0);
    EXPECT_EQ(r->edge_match[eb], ea);
    // Edge e has its start node at 2e and its end node at 2e + 1; as both edges run the same way,
    // start maps to start and end to end.
    for (int end = 0; end < 2; ++end)
      EXPECT_EQ(r->node_match[r->edge_node[2 * eb + end]], r->edge_node[2 * ea + end]);
  }
  for (INT_ e = 1; e <= r->nedge; ++e)
    EXPECT_EQ(r->edge_flag[e], 1);
  for (INT_ n = 1; n <= r->nnode; ++n)
    EXPECT_EQ(r->node_flag[n], 1);
}

TEST_F(MatchTest, EdgeRunningTheOtherWayMapsNegativeWithNodesCrosswise)
{
  ASSERT_EQ(load_file(write_solids(dir, "turned", {box(0, 0, 0, 1, 1, 1), turned_box(1)})), 0);
  const CapturedOutput c = setup_loud();
  gexon_data_struct *r = rec();
  ASSERT_EQ(r->edge_match_index[1], 4) << c.out;
  INT_ reversed = 0;
  for (INT_ e = 0; e < 4; ++e) {
    const INT_ ea = r->edge_match_pair[2 * e], eb = r->edge_match_pair[2 * e + 1];
    // The sign tells only the direction; the tables are indexed by the plain edge number.
    const INT_ b = std::abs(eb);
    const double *a1 = r->node_xyz + 3 * r->edge_node[2 * ea], *b1 = r->node_xyz + 3 * r->edge_node[2 * b];
    // Start nodes are compared by place. The edges are one unit long, so the distance is either
    // about 0 or about 1, and the small tolerance leaves no doubt.
    const bool same_start =
        std::fabs(a1[0] - b1[0]) + std::fabs(a1[1] - b1[1]) + std::fabs(a1[2] - b1[2]) < 1e-9;
    EXPECT_EQ(eb < 0, !same_start) << "edge " << ea;
    // The sign moves over to the earlier edge's number: a pair of 3 and -15 would give
    // edge_match[15] = -3.
    EXPECT_EQ(r->edge_match[b], eb < 0 ? -ea : ea);
    // For a reversed edge 1 - end swaps the two: the start of b maps to the end of a, and the end
    // of b to the start of a.
    for (int end = 0; end < 2; ++end)
      EXPECT_EQ(r->node_match[r->edge_node[2 * b + end]], r->edge_node[2 * ea + (eb < 0 ? 1 - end : end)]);
    reversed += eb < 0;
    const std::string line = ug_sprintf("GEXON    : Body 0 Edge %i Matches Body 1 Edge %i",
                                        static_cast<int>(ea), static_cast<int>(eb));
    EXPECT_NE(c.out.find(line + "\n"), std::string::npos) << line;
  }
  // The half turn reverses the edges along y and z of the shared face.
  EXPECT_EQ(reversed, 4);
}

TEST_F(MatchTest, OnlyTouchingBodiesPair)
{
  // Bodies 0 and 2 share x = 1; body 1 stands apart.
  ASSERT_EQ(load_file(write_solids(dir, "three",
                                   {box(0, 0, 0, 1, 1, 1), box(5, 5, 5, 1, 1, 1), box(1, 0, 0, 1, 1, 1)})),
            0);
  const CapturedOutput c = setup_loud();
  gexon_data_struct *r = rec();
  ASSERT_EQ(r->nbody, 3);
  EXPECT_EQ(r->face_match_index[1], 1);
  EXPECT_EQ(r->face_match_index[2], 1); // body 1: empty range
  EXPECT_EQ(r->face_match_index[3], 1);
  // The entry names the partner body, which need not be the next one.
  EXPECT_EQ(r->face_match_body[0], 2);
  EXPECT_EQ(lines_with(c.out, "GEXON    : Body 0 Face ").size(), 1u);
  EXPECT_NE(lines_with(c.out, "GEXON    : Body 0 Face ")[0].find(" Matches Body 2 Face "), std::string::npos);
  // The body that touches nothing is a zone too, once the model has a match at all.
  EXPECT_EQ(dgeom_get_nzone(), 3);
}

TEST_F(MatchTest, SingleBodyHasNoMatches)
{
  ASSERT_EQ(load("holed_box"), 0);
  const CapturedOutput c = setup_loud();
  EXPECT_NE(c.out.find("\nGEXON    : Face and Edge Match Information\n\nGEXON    : No Face Matches Found\n"),
            std::string::npos);
  // Without a match no zones are set up, so the count is 0 and not 1.
  EXPECT_EQ(dgeom_get_nzone(), 0);
  INT_ auto_mode = 0;
  ASSERT_EQ(ug_get_int_param("auto_mode", &auto_mode, param), 1);
  EXPECT_EQ(auto_mode, 2);
  for (INT_ f = 1; f <= rec()->nface; ++f)
    EXPECT_EQ(rec()->face_match[f], f);
}

// A model of one box with its kernel tessellation; the global grid is the
// faces' points one after the other, each face mapping onto its own range.
struct NodeMapTest : MatchTest {
  // One unused point at the front, since nodes count from 1. The size divided by 3 is then the
  // number of the next node: 3 / 3 = 1 for the first.
  std::vector<double> global{0, 0, 0};
  void SetUp() override
  {
    MatchTest::SetUp();
    ego context = nullptr, kids[2] = {nullptr, nullptr}, model = nullptr;
    ASSERT_EQ(GX_open(&context), GX_SUCCESS);
    const double data[6] = {0, 0, 0, 2, 1, 1}, params[3] = {0.3, 0, 0};
    ASSERT_EQ(GX_makeSolidBody(context, GX_BOX, data, &kids[0]), GX_SUCCESS);
    ASSERT_EQ(GX_makeTessBody(kids[0], params, &kids[1]), GX_SUCCESS);
    ASSERT_EQ(GX_makeTopology(context, nullptr, GX_MODEL, 2, nullptr, 1, kids, nullptr, &model), GX_SUCCESS);
    // The model is saved and its context closed before the load, so the tests work on a model read
    // back from a file, with no handle shared.
    ASSERT_EQ(GX_saveModel(model, dir.file("tess.gexon").c_str()), GX_SUCCESS);
    ASSERT_EQ(GX_close(context), GX_SUCCESS);
    ASSERT_EQ(load_file(dir.file("tess.gexon")), 0);
    ASSERT_EQ(setup(), 0);
    ASSERT_EQ(rec()->ntess, 1);
    // Makes room for one map per face; the loop below then fills them in.
    ASSERT_EQ(gexon_face_node_map_setup(rec()->nface), 0);
    for (INT_ f = 1; f <= rec()->nface; ++f) {
      int npts = 0, ntri = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *pt = nullptr, *pi = nullptr, *tris = nullptr, *tric = nullptr;
      ASSERT_EQ(GX_getTessFace(rec()->tess_list[0], f, &npts, &xyz, &uv, &pt, &pi, &ntri, &tris, &tric), 0);
      INT_ error = 0;
      // Not freed here: the table holds the array once it is set, and gexon_face_node_map_free
      // releases it.
      auto *map = ug_alloc_array<INT_>(&error, ug_entries(npts + 1));
      ASSERT_EQ(error, 0);
      for (int j = 1; j <= npts; ++j) {
        // The number is taken before the point is added. Points on an edge between two faces are
        // entered once for each face and are not merged.
        map[j] = static_cast<INT_>(global.size() / 3);
        global.insert(global.end(), xyz + 3 * (j - 1), xyz + 3 * j);
      }
      map[0] = 0;
      gexon_face_node_map_set(f, npts, map);
    }
  }
  void TearDown() override
  {
    // A test may have freed the table already, so this call can also meet an empty one.
    gexon_face_node_map_free();
    MatchTest::TearDown();
  }
};

TEST_F(NodeMapTest, CheckReportsOnlyDistantNodes)
{
  struct Case {
    double shift;
    size_t lines;
  };
  // A shift of 0.005 passes and one of 0.02 is reported, so the limit lies between them. One
  // distant node makes three lines: a heading and the two coordinates.
  for (const Case &k : {Case{0.0, 0}, Case{0.005, 0}, Case{0.02, 3}}) {
    std::vector<double> x = global;
    x[3 * 5] += k.shift; // global node 5 lies on face 1
    const CapturedOutput c = capture_output([&] { EXPECT_EQ(gexon_face_node_map_check(0, x.data()), 0); });
    EXPECT_EQ(lines_with(c.err, "").size(), k.lines) << c.err;
    if (k.lines) {
      EXPECT_EQ(lines_with(c.err, "")[0],
                "*** FACE NODE MAP ERROR : GLOBAL AND LOCAL COORDINATES DIFFER ***");
      EXPECT_EQ(lines_with(c.err, "")[1].rfind("    x_global[        5] = ", 0), 0u) << c.err;
      // The local number is 5 as well, because face 1 comes first and its nodes have the same
      // numbers in both lists.
      EXPECT_EQ(lines_with(c.err, "")[2].rfind("    x_local [        5] = ", 0), 0u) << c.err;
    }
  }
  const CapturedOutput c = capture_output([&] { EXPECT_EQ(gexon_face_node_map_check(1, global.data()), 0); });
  EXPECT_NE(
      c.out.find("\nGEXON    : CHECK TESS FACE NODE MAP\n\nGEXON    : CHECKING NODE MAP FOR BODY 0 FACE 1\n"),
      std::string::npos)
      << c.out;
}

TEST_F(NodeMapTest, TableHandsOutPointersAndCopies)
{
  EXPECT_EQ(gexon_face_node_map_get_nface(), rec()->nface);
  INT_ n = 0, *ptr = nullptr, *copy = nullptr, m = 0;
  gexon_face_node_map_get_ptr(2, &n, &ptr);
  ASSERT_NE(ptr, nullptr);
  ASSERT_EQ(gexon_face_node_map_get_copy(2, &m, &copy), 0);
  ASSERT_EQ(m, n);
  // The copy belongs to the caller, who frees it below; ptr leads into the table and must not be
  // freed.
  EXPECT_NE(copy, ptr);
  EXPECT_TRUE(std::equal(ptr + 1, ptr + n + 1, copy + 1));
  ug_free(copy);
  // The count of 1 makes the very next allocation fail, which is the one for the copy.
  ug_fail_allocation_after(1);
  EXPECT_EQ(capture_output([&] { EXPECT_EQ(gexon_face_node_map_get_copy(2, &m, &copy), 103232); }).err,
            "*** ERROR 103232 : unable to allocate required memory ***\n");
  // Before the call copy still held the address freed above, so null shows that the failing call
  // cleared it.
  EXPECT_EQ(copy, nullptr);
  // A face number past the last gives a null pointer and a count of 0.
  gexon_face_node_map_get_ptr(rec()->nface + 1, &n, &ptr);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(n, 0);
  gexon_face_node_map_free();
  EXPECT_EQ(gexon_face_node_map_get_nface(), 0);
}

TEST_F(MatchTest, NodeMapCheckNeedsTessellations)
{
  ASSERT_EQ(load("holed_box"), 0);
  ASSERT_EQ(setup(), 0);
  // The missing tessellation is reported before any coordinate is read, so a null array will do
  // here.
  EXPECT_EQ(capture_output([] { EXPECT_EQ(gexon_face_node_map_check(0, nullptr), 3276); }).err,
            "*** ERROR 3276 : no Tessellation objects in GEXON Model ***\n");
}

} // namespace

namespace
{
// An allocation failure at every point of the matching gives its number and
// leaves the record as it was: flags positive, the earlier maps in place.
TEST_F(MatchTest, AllocationFailuresLeaveTheRecord)
{
  ASSERT_EQ(load_file(write_solids(dir, "two", {box(0, 0, 0, 1, 1, 1), box(1, 0, 0, 1, 1, 1)})), 0);
  // The first set-up puts the maps in place, so that a failing second run has something to spoil.
  ASSERT_EQ(setup(), 0);
  gexon_data_struct *r = rec();
  const std::vector<INT_> before(r->face_match, r->face_match + r->nface + 1);
  int status = -1;
  // Moves the failure one allocation further each time, until the matching gets through; the
  // status check after the loop fails if 199 tries were not enough.
  for (long n = 1; status != 0 && n < 200; ++n) {
    ug_fail_allocation_after(n);
    const CapturedOutput c = capture_output([&] { status = gexon_cad_geom_faceMatch(0, param); });
    ug_fail_allocation_after(0);
    if (status == 0)
      break;
    EXPECT_TRUE(status == 103234 || status == 103235 || status == 103236) << status;
    EXPECT_EQ(c.err, ug_sprintf("*** ERROR %d : unable to allocate required memory ***\n", status));
    EXPECT_EQ(std::vector<INT_>(r->face_match, r->face_match + r->nface + 1), before);
    for (INT_ f = 1; f <= r->nface; ++f)
      EXPECT_EQ(r->face_flag[f], 1);
    for (INT_ e = 1; e <= r->nedge; ++e)
      EXPECT_EQ(r->edge_flag[e], 1);
    for (INT_ k = 1; k <= r->nnode; ++k)
      EXPECT_EQ(r->node_flag[k], 1);
  }
  EXPECT_EQ(status, 0);
  // Matching once more on a record that is already matched must give the same map.
  EXPECT_EQ(std::vector<INT_>(r->face_match, r->face_match + r->nface + 1), before);
}
} // namespace
