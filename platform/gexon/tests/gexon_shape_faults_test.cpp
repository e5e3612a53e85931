// STEP shapes that must come back whole: a sphere with its pole edges, and a
// non-manifold shell (a fan of faces around one edge) as one sheet.

#include "gexon_lsan.h"
#include "gexon_test_util.h"
#include "ug_test_util.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>

#include <set>
#include <string>

namespace
{

bool write_step(const TopoDS_Shape &shape, const std::string &path)
{
  const GexonExchangeGuard exchange;
  STEPControl_Writer w;
  return w.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone && w.Write(path.c_str()) == IFSelect_RetDone;
}

// The one body of a loaded model (the model is kept by the caller).
ego only_body(ego model)
{
  ego geom = nullptr, *kids = nullptr;
  int oclass = 0, mtype = 0, n = 0, *senses = nullptr;
  double lim[4];
  EXPECT_EQ(GX_getTopology(model, &geom, &oclass, &mtype, lim, &n, &kids, &senses), GX_SUCCESS);
  EXPECT_EQ(n, 1) << "bodies in the model";
  return n >= 1 ? kids[0] : nullptr;
}

struct Counts {
  int nodes = 0, edges = 0, degenerate = 0, loops = 0, faces = 0;
  bool operator==(const Counts &o) const
  {
    return nodes == o.nodes && edges == o.edges && degenerate == o.degenerate && loops == o.loops &&
           faces == o.faces;
  }
};

Counts counts(ego body)
{
  Counts c;
  c.nodes = static_cast<int>(topos(body, GX_NODE).size());
  c.loops = static_cast<int>(topos(body, GX_LOOP).size());
  c.faces = static_cast<int>(topos(body, GX_FACE).size());
  for (ego e : topos(body, GX_EDGE)) {
    ++c.edges;
    c.degenerate += topology(e).mtype == GX_DEGENERATE;
  }
  return c;
}

std::ostream &operator<<(std::ostream &os, const Counts &c)
{
  return os << c.nodes << " nodes, " << c.edges << " edges (" << c.degenerate << " degenerate), " << c.loops
            << " loops, " << c.faces << " faces";
}

} // namespace

// OpenCASCADE writes the sphere's face with one vertex loop at a pole; its
// reader rebuilds the seam and both pole edges, and the body keeps them.
TEST_F(KernelTest, StepSphereKeepsItsPoleEdgesAndBox)
{
  ScratchDir dir;
  const std::string path = dir.file("sphere.step");
  // The same sphere as the kernel's primitive below.
  ASSERT_TRUE(write_step(BRepPrimAPI_MakeSphere(gp_Pnt(1, 2, 3), 2).Shape(), path));
  ego made = sphere();
  ego model = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, path.c_str(), &model), GX_SUCCESS);
  ego read = only_body(model);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(topology(read).mtype, GX_SOLIDBODY);
  const Counts want = counts(made), got = counts(read);
  EXPECT_EQ(want.degenerate, 2) << want;
  EXPECT_EQ(got, want) << "read " << got << ", made " << want;
  double a[6], b[6];
  ASSERT_EQ(GX_getBoundingBox(made, a), GX_SUCCESS);
  ASSERT_EQ(GX_getBoundingBox(read, b), GX_SUCCESS);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(b[k], a[k], 1e-6) << "box value " << k;
  expect_sound_loops(read);
  EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
  EXPECT_EQ(GX_deleteObject(made), GX_SUCCESS);
}

// n rectangles, all holding the edge from (x0,0,0) to (x0,0,1), spread around it.
TopoDS_Shape fan(int n, double x0 = 0)
{
  BRep_Builder bb;
  TopoDS_Shell shell;
  bb.MakeShell(shell);
  const TopoDS_Vertex a = BRepBuilderAPI_MakeVertex(gp_Pnt(x0, 0, 0)),
                      b = BRepBuilderAPI_MakeVertex(gp_Pnt(x0, 0, 1));
  const TopoDS_Edge hinge = BRepBuilderAPI_MakeEdge(a, b);
  for (int k = 0; k < n; ++k) {
    const double ang = 2 * M_PI * k / n;
    const gp_Pnt c(x0 + std::cos(ang), std::sin(ang), 1), d(x0 + std::cos(ang), std::sin(ang), 0);
    const TopoDS_Vertex vc = BRepBuilderAPI_MakeVertex(c), vd = BRepBuilderAPI_MakeVertex(d);
    BRepBuilderAPI_MakeWire w(hinge, BRepBuilderAPI_MakeEdge(b, vc), BRepBuilderAPI_MakeEdge(vc, vd),
                              BRepBuilderAPI_MakeEdge(vd, a));
    bb.Add(shell, BRepBuilderAPI_MakeFace(w.Wire(), true).Face());
  }
  return shell;
}

class FanShell : public KernelTest, public testing::WithParamInterface<int>
{
};

TEST_P(FanShell, StepFanComesBackAsOneSheetAroundOneEdge)
{
  const int n = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("fan.step");
  ASSERT_TRUE(write_step(fan(n), path));
  ego model = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, path.c_str(), &model), GX_SUCCESS);
  ego body = only_body(model);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(topology(body).mtype, GX_SHEETBODY);
  EXPECT_EQ(static_cast<int>(topos(body, GX_FACE).size()), n);
  EXPECT_EQ(static_cast<int>(topos(body, GX_SHELL).size()), 1);
  // 1 hinge, n outer edges, 2n sides; the hinge is held by every face.
  const std::vector<ego> edges = topos(body, GX_EDGE);
  EXPECT_EQ(static_cast<int>(edges.size()), 1 + 3 * n);
  int hinges = 0;
  for (ego e : edges) {
    const size_t nf = topos(body, GX_FACE, e).size();
    EXPECT_TRUE(nf == 1 || nf == 2 || nf == static_cast<size_t>(n)) << nf;
    hinges += nf == static_cast<size_t>(n);
  }
  EXPECT_EQ(hinges, 1);
  EXPECT_EQ(static_cast<int>(topos(body, GX_NODE).size()), 2 + 2 * n);
  EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Faces, FanShell, testing::Values(3, 5));

// Sheets that share no edge stay apart.
TEST_F(KernelTest, StepSeparateFansStaySeparateSheets)
{
  ScratchDir dir;
  const std::string path = dir.file("fans.step");
  BRep_Builder bb;
  TopoDS_Compound both;
  bb.MakeCompound(both);
  bb.Add(both, fan(3));
  bb.Add(both, fan(5, 4.0));
  ASSERT_TRUE(write_step(both, path));
  ego model = nullptr;
  ASSERT_EQ(GX_loadModel(context, 0, path.c_str(), &model), GX_SUCCESS);
  std::multiset<size_t> faces;
  for (ego body : topology(model).kids) {
    EXPECT_EQ(topology(body).mtype, GX_SHEETBODY);
    faces.insert(topos(body, GX_FACE).size());
  }
  EXPECT_EQ(faces, (std::multiset<size_t>{3, 5}));
  EXPECT_EQ(GX_deleteObject(model), GX_SUCCESS);
}
