// A plate with a round hole through it, the body that a hexahedral core
// meets both above a flat face and inside a hole: made with OpenCASCADE
// (a box less a cylinder) and written as a STEP file, for the plug-in's
// tests and its benchmark; and a block with a slot cut into it, whose two
// walls face each other across the slot.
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

// The shape written to path as a STEP file; false when it cannot be.
inline bool molv3_shape_step(const TopoDS_Shape &shape, const std::string &path)
{
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  const GexonExchangeGuard exchange;
  STEPControl_Writer w;
  return w.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone && w.Write(path.c_str()) == IFSelect_RetDone;
}

// The plate [0, lx] x [0, ly] x [0, t] less the hole of radius r along z
// through (cx, cy), written to path; false when it cannot be written.
inline bool molv3_plate_step(const std::string &path, double lx, double ly, double t, double cx, double cy,
                             double r)
{
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), lx, ly, t).Shape();
  const TopoDS_Shape pin =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(cx, cy, -1), gp_Dir(0, 0, 1)), r, t + 2).Shape();
  return molv3_shape_step(BRepAlgoAPI_Cut(plate, pin).Shape(), path);
}

// The block [0, l] x [0, s] x [0, s] less the slot of width w from x = d
// on, through the block along z, its walls on the planes y = (s - w) / 2
// and y = (s + w) / 2, written to path; false when it cannot be written.
inline bool molv3_slot_step(const std::string &path, double l, double s, double d, double w)
{
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(l, s, s)).Shape();
  const TopoDS_Shape slot =
      BRepPrimAPI_MakeBox(gp_Pnt(d, (s - w) / 2, -1), gp_Pnt(l + 1, (s + w) / 2, s + 1)).Shape();
  return molv3_shape_step(BRepAlgoAPI_Cut(block, slot).Shape(), path);
}

#endif
