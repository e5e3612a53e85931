// CAD samples for the adaptor's tests, benchmarks and demonstrations, made
// with OpenCASCADE and written as STEP files (the adaptor itself only ever
// sees the kernel's interface):
//   holed_box        2 x 1 x 1 with a through hole of radius 0.25 along z at (1, 0.5)
//   sphere_cylinder  sphere of radius 1 fused with a coaxial cylinder (radius 0.4) to x = 2.5
//   naca_wing        solid lofted through two closed-trailing-edge NACA 0012 sections
//   naca_loft        straight, tapered or swept solid lofted through NACA 0012
//                    sections that are periodic (closed, one seam at the
//                    trailing edge) or clamped B-splines, of span 2 or shorter
//   sphere, cone, torus  primitives with poles, an apex and two seams
//   sphere_cap       the part of a sphere above a latitude: one pole, a flat base
//   holed_plate      a square face with n x n round holes
//   fan              n rectangles sharing one edge (a non-manifold sheet, BRep file)
//   separate_sheets  n unit squares apart from each other, one sheet each
//   polyline_wire    a wire
//   tilted_top_box   a unit box whose top face's plane is turned off its edges
//                    (a damaged model; BRep file, which is read without repair)
//   tube, spherical_shell  a cylinder or a sphere with a coaxial or concentric
//                    hole (a solid of two shells)
#ifndef CAD_SAMPLES_H
#define CAD_SAMPLES_H

#include "gexon_lsan.h"
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Plane.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Writer.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <string>
#include <vector>

namespace cad_samples
{

inline bool write_step(const TopoDS_Shape &shape, const std::string &path)
{
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  const GexonExchangeGuard exchange;
  STEPControl_Writer w;
  return w.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone && w.Write(path.c_str()) == IFSelect_RetDone;
}

// BRep file: the kernel's own exchange format, read back without any
// shape repair.
inline bool write_brep(const TopoDS_Shape &shape, const std::string &path)
{
  return BRepTools::Write(shape, path.c_str());
}

inline TopoDS_Shape holed_box()
{
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 2, 1, 1).Shape();
  const TopoDS_Shape pin =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 0.5, -1), gp_Dir(0, 0, 1)), 0.25, 3).Shape();
  return BRepAlgoAPI_Cut(box, pin).Shape();
}

// The sphere's seam meridian (its parameter u = 0) lies in the half-plane
// x < 0, away from the cylinder, so that the cut sphere face is the sphere
// with one hole inside its parameter rectangle. With the seam on the x > 0
// side the hole's loop crosses the seam, and such a face does not survive a
// STEP round trip: it is read back with a parameter range wider than one
// period, covering the cap twice, and the shell's other faces turned inward
// (a solid of volume 3.41 in place of 4.96).
inline TopoDS_Shape sphere_cylinder()
{
  const TopoDS_Shape ball =
      BRepPrimAPI_MakeSphere(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(-1, 0, 0)), 1.0).Shape();
  const TopoDS_Shape rod =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), 0.4, 2.5).Shape();
  return BRepAlgoAPI_Fuse(ball, rod).Shape();
}

// Closed-trailing-edge NACA 0012 section in the x-z plane at span y: leading
// edge at x0, chord c; one periodic-free B-spline from the trailing edge over
// the upper side, round the leading edge and back along the lower side.
inline TopoDS_Wire naca_section(double x0, double y, double c)
{
  const int n = 41;
  std::vector<gp_Pnt> pts;
  auto thickness = [](double x) {
    return 0.6 * (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
                  0.1036 * x * x * x * x);
  };
  for (int i = 0; i < n; ++i) { // upper side, trailing edge to leading edge
    const double x = 0.5 * (1.0 + std::cos(M_PI * i / (n - 1)));
    pts.emplace_back(x0 + c * x, y, c * thickness(x));
  }
  for (int i = n - 2; i >= 0; --i) { // lower side, back to the trailing edge
    const double x = 0.5 * (1.0 + std::cos(M_PI * i / (n - 1)));
    pts.emplace_back(x0 + c * x, y, -c * thickness(x));
  }
  pts.back() = pts.front(); // exactly closed at the trailing edge
  TColgp_Array1OfPnt arr(1, static_cast<int>(pts.size()));
  for (std::size_t i = 0; i < pts.size(); ++i)
    arr.SetValue(static_cast<int>(i) + 1, pts[i]);
  GeomAPI_PointsToBSpline fit(arr, 3, 8, GeomAbs_C2, 1e-6);
  const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(fit.Curve());
  return BRepBuilderAPI_MakeWire(edge).Wire();
}

// Closed-trailing-edge NACA 0012 thickness at x in [0, 1].
inline double naca0012(double x)
{
  return 0.6 *
         (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x - 0.1036 * x * x * x * x);
}

// The same section as one periodic cubic B-spline interpolated through 2n-2
// points from the trailing edge over the upper side, round the leading edge
// and back along the lower side: closed with continuous curvature, its one
// seam point at the trailing edge. This is how CAD tools commonly export
// lofting sections.
inline TopoDS_Wire naca_section_periodic(double x0, double y, double c)
{
  const int n = 25;
  std::vector<gp_Pnt> pts;
  for (int i = 0; i < n; ++i) {
    const double x = 0.5 * (1.0 + std::cos(M_PI * i / (n - 1)));
    pts.emplace_back(x0 + c * x, y, c * naca0012(x));
  }
  for (int i = n - 2; i >= 1; --i) {
    const double x = 0.5 * (1.0 + std::cos(M_PI * i / (n - 1)));
    pts.emplace_back(x0 + c * x, y, -c * naca0012(x));
  }
  Handle(TColgp_HArray1OfPnt) arr = new TColgp_HArray1OfPnt(1, static_cast<int>(pts.size()));
  for (std::size_t i = 0; i < pts.size(); ++i)
    arr->SetValue(static_cast<int>(i) + 1, pts[i]);
  GeomAPI_Interpolate fit(arr, true, 1e-9);
  fit.Perform();
  return BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(fit.Curve())).Wire();
}

enum class Loft { Straight, Tapered, Swept };

// A wing of span 2 lofted through NACA 0012 sections: straight (chord 1
// throughout, two sections), tapered (chord 1 to 0.5, two sections) or
// swept (three sections, chord 1, 0.8, 0.6, leading edge moving back 0.5
// per half span). The side face is one B-spline face, periodic in u and of
// degree 1 along the span for two sections. A shorter span keeps the same
// sections (the sections' hook included) at span-scaled stations: a tenth
// of the span is a tenth of the side face's trias at a uniform spacing.
inline TopoDS_Shape naca_loft(Loft kind, bool periodic, double span = 2.0)
{
  auto section = [periodic](double x0, double y, double c) {
    return periodic ? naca_section_periodic(x0, y, c) : naca_section(x0, y, c);
  };
  BRepOffsetAPI_ThruSections loft(true, false);
  switch (kind) {
  case Loft::Straight:
    loft.AddWire(section(0.0, 0.0, 1.0));
    loft.AddWire(section(0.0, span, 1.0));
    break;
  case Loft::Tapered:
    loft.AddWire(section(0.0, 0.0, 1.0));
    loft.AddWire(section(0.25, span, 0.5));
    break;
  case Loft::Swept:
    loft.AddWire(section(0.0, 0.0, 1.0));
    loft.AddWire(section(0.5, 0.5 * span, 0.8));
    loft.AddWire(section(1.0, span, 0.6));
    break;
  }
  loft.Build();
  return loft.Shape();
}

inline TopoDS_Shape sphere(double radius)
{
  return BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), radius).Shape();
}

// The part of a sphere of the given radius above a latitude (degrees): a
// cap face closing to the pole and the flat disk under it.
inline TopoDS_Shape sphere_cap(double radius, double latitude)
{
  return BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), radius, latitude * M_PI / 180.0, M_PI / 2).Shape();
}

// A cone of base radius 0.5 and height 1 with its apex on top.
inline TopoDS_Shape cone()
{
  return BRepPrimAPI_MakeCone(0.5, 0.0, 1.0).Shape();
}

// A torus of radii 1 and 0.3: one face with two seams.
inline TopoDS_Shape torus()
{
  return BRepPrimAPI_MakeTorus(1.0, 0.3).Shape();
}

inline TopoDS_Shape naca_wing()
{
  BRepOffsetAPI_ThruSections loft(true, false);
  loft.AddWire(naca_section(0.0, 0.0, 1.0));
  loft.AddWire(naca_section(0.5, 2.0, 0.5));
  loft.Build();
  return loft.Shape();
}

// A square face of side n with n x n holes of radius 0.25 at the cell
// centres.
inline TopoDS_Shape holed_plate(int n)
{
  const gp_Pln plane(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
  BRepBuilderAPI_MakeFace face(plane, BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(n, 0, 0),
                                                                 gp_Pnt(n, n, 0), gp_Pnt(0, n, 0), true)
                                          .Wire());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      gp_Circ circle(gp_Ax2(gp_Pnt(i + 0.5, j + 0.5, 0), gp_Dir(0, 0, 1)), 0.25);
      TopoDS_Wire hole = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle)).Wire();
      hole.Reverse();
      face.Add(hole);
    }
  return face.Face();
}

// n unit rectangles around the z axis, all bounded by the one edge from
// (0, 0, 0) to (0, 0, 1).
inline TopoDS_Shape fan(int n)
{
  const TopoDS_Vertex v0 = BRepBuilderAPI_MakeVertex(gp_Pnt(0, 0, 0)),
                      v1 = BRepBuilderAPI_MakeVertex(gp_Pnt(0, 0, 1));
  const TopoDS_Edge axis = BRepBuilderAPI_MakeEdge(v0, v1);
  BRep_Builder b;
  TopoDS_Shell shell;
  b.MakeShell(shell);
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * M_PI * k / n;
    const gp_Pnt p0(std::cos(a), std::sin(a), 0), p1(std::cos(a), std::sin(a), 1);
    const TopoDS_Vertex w0 = BRepBuilderAPI_MakeVertex(p0), w1 = BRepBuilderAPI_MakeVertex(p1);
    BRepBuilderAPI_MakeWire wire;
    wire.Add(axis);
    wire.Add(BRepBuilderAPI_MakeEdge(v1, w1));
    wire.Add(BRepBuilderAPI_MakeEdge(w1, w0));
    wire.Add(BRepBuilderAPI_MakeEdge(w0, v0));
    const gp_Pln plane(gp_Pnt(0, 0, 0), gp_Dir(-std::sin(a), std::cos(a), 0));
    b.Add(shell, BRepBuilderAPI_MakeFace(plane, wire.Wire()).Face());
  }
  return shell;
}

// n unit squares in the plane z = 0, 2 apart along x, each its own shell.
inline TopoDS_Shape separate_sheets(int n)
{
  BRep_Builder b;
  TopoDS_Compound all;
  b.MakeCompound(all);
  for (int k = 0; k < n; ++k) {
    const double x = 2.0 * k;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    const TopoDS_Wire wire = BRepBuilderAPI_MakePolygon(gp_Pnt(x, 0, 0), gp_Pnt(x + 1, 0, 0),
                                                        gp_Pnt(x + 1, 1, 0), gp_Pnt(x, 1, 0), true)
                                 .Wire();
    b.Add(shell, BRepBuilderAPI_MakeFace(wire).Face());
    b.Add(all, shell);
  }
  return all;
}

inline TopoDS_Shape polyline_wire()
{
  return BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0), gp_Pnt(1, 1, 0), gp_Pnt(2, 1, 1))
      .Wire();
}

// The unit box at the origin whose top face (z = 1) lies on the plane
// through (0, 0, 1) of normal (9, 0, 1) while its edges stay where they
// were: its edges lie up to 9 / sqrt(82) off its surface, as a STEP file's
// changed direction leaves a face.
inline TopoDS_Shape tilted_top_box()
{
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 1, 1, 1).Shape();
  for (TopExp_Explorer ex(box, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face &face = TopoDS::Face(ex.Current());
    const Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
    if (plane.IsNull() || plane->Location().Z() < 0.5 || std::abs(plane->Axis().Direction().Z()) < 0.9)
      continue;
    BRep_Builder().UpdateFace(face, new Geom_Plane(gp_Pnt(0, 0, 1), gp_Dir(9, 0, 1)), TopLoc_Location(),
                              1e-7);
    break;
  }
  return box;
}

// A cylinder of radius 0.5 along z from (0.5, 0.5, 0) to height 1 with a
// coaxial hole of the given radius through it.
inline TopoDS_Shape tube(double inner)
{
  const gp_Ax2 axis(gp_Pnt(0.5, 0.5, -1), gp_Dir(0, 0, 1));
  return BRepAlgoAPI_Cut(
             BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0.5, 0.5, 0), gp_Dir(0, 0, 1)), 0.5, 1).Shape(),
             BRepPrimAPI_MakeCylinder(axis, inner, 3).Shape())
      .Shape();
}

// A sphere of radius 0.8 about (0.5, 0.5, 0.5) with a concentric spherical
// hole of the given radius.
inline TopoDS_Shape spherical_shell(double inner)
{
  const gp_Pnt centre(0.5, 0.5, 0.5);
  return BRepAlgoAPI_Cut(BRepPrimAPI_MakeSphere(centre, 0.8).Shape(),
                         BRepPrimAPI_MakeSphere(centre, inner).Shape())
      .Shape();
}

} // namespace cad_samples

#endif
