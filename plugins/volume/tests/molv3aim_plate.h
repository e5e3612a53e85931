// A plate with a round hole through it, the body that a hexahedral core
// meets both above a flat face and inside a hole: made with OpenCASCADE
// (a box less a cylinder) and written as a STEP file, for the plug-in's
// tests and its benchmark.
#ifndef MOLV3AIM_PLATE_H
#define MOLV3AIM_PLATE_H

#include "gexon_lsan.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Writer.hxx>
#include <gp_Ax2.hxx>

#include <string>

// The plate [0, lx] x [0, ly] x [0, t] less the hole of radius r along z
// through (cx, cy), written to path; false when it cannot be written.
inline bool molv3_plate_step(const std::string &path, double lx, double ly, double t, double cx, double cy,
                             double r)
{
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), lx, ly, t).Shape();
  const TopoDS_Shape pin =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(cx, cy, -1), gp_Dir(0, 0, 1)), r, t + 2).Shape();
  const TopoDS_Shape holed = BRepAlgoAPI_Cut(plate, pin).Shape();
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  const GexonExchangeGuard exchange;
  STEPControl_Writer w;
  return w.Transfer(holed, STEPControl_AsIs) == IFSelect_RetDone && w.Write(path.c_str()) == IFSelect_RetDone;
}

#endif
