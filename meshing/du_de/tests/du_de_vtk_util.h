// VTK's reading of a written grid (python3-vtk9, run with an argument
// vector): the points and volume cells of the blocks that hold cells, and
// the volume those cells fill.
#ifndef DU_DE_VTK_UTIL_H
#define DU_DE_VTK_UTIL_H

#include "run_python.h"

#include <sstream>
#include <string>

namespace du_de_test
{

// Walks nested blocks down to the single data sets and skips those without 3D cells, such as
// boundary patches. Cells and volumes are summed over the blocks, but points is the largest count
// of one block, so it equals the node count only if one block holds all nodes. Exit code 3 tells
// the caller that VTK cannot be imported. The message text is printed last, after its length,
// because its wording is free.
inline const char *const Vtk_Script = R"(import sys
try:
    import vtk
except ImportError:
    sys.exit(3)
kind, path = sys.argv[1], sys.argv[2]
messages = vtk.vtkStringOutputWindow()
vtk.vtkOutputWindow.SetInstance(messages)
if kind == "ensight":
    r = vtk.vtkEnSightGoldBinaryReader()
    r.SetCaseFileName(path)
elif kind == "gambit":
    r = vtk.vtkGAMBITReader()
    r.SetFileName(path)
elif kind == "fluent":
    r = vtk.vtkFLUENTReader()
    r.SetFileName(path)
else:
    r = vtk.vtkOpenFOAMReader()
    r.SetFileName(path)
    r.DecomposePolyhedraOff()
    r.EnableAllPatchArrays()
    r.SetPatchArrayStatus("internalMesh", 1)
r.Update()
out = r.GetOutput()
blocks = []
def walk(d):
    if d is None:
        return
    if d.IsA("vtkMultiBlockDataSet"):
        for i in range(d.GetNumberOfBlocks()):
            walk(d.GetBlock(i))
    else:
        blocks.append(d)
walk(out)
cells = 0
points = 0
volume = 0.0
by_type = {}
for b in blocks:
    n3 = sum(1 for i in range(b.GetNumberOfCells()) if b.GetCell(i).GetCellDimension() == 3)
    if n3 == 0:
        continue
    cells += n3
    points = max(points, b.GetNumberOfPoints())
    if kind == "gambit":
        # VTK 9.1 takes GAMBIT's node order as its own: put the bricks' and
        # pyramids' corners back in cyclic order and measure sizes, not signs.
        order = {12: [0, 1, 3, 2, 4, 5, 7, 6], 14: [0, 1, 3, 2, 4]}
        u = vtk.vtkUnstructuredGrid()
        u.SetPoints(b.GetPoints())
        for i in range(b.GetNumberOfCells()):
            c = b.GetCell(i)
            ids = [c.GetPointId(k) for k in range(c.GetNumberOfPoints())]
            ids = [ids[k] for k in order.get(c.GetCellType(), range(len(ids)))]
            u.InsertNextCell(c.GetCellType(), len(ids), ids)
        b = u
    f = vtk.vtkCellSizeFilter()
    f.SetInputData(b)
    f.ComputeVolumeOn()
    f.Update()
    v = f.GetOutput().GetCellData().GetArray("Volume")
    for i in range(v.GetNumberOfTuples()):
        size = abs(v.GetValue(i)) if kind == "gambit" else v.GetValue(i)
        volume += size
        t = b.GetCellType(i)
        by_type[t] = by_type.get(t, 0.0) + size
print("cells", cells)
print("points", points)
print("volume", repr(volume))
for t in sorted(by_type):
    print("type", t, repr(by_type[t]))
text = messages.GetOutput().strip()
print("messages", len(text))
print(text)
)";

// Counts of -1 mean the script never printed them. The volume is a sum of signed sizes, except for
// the "gambit" kind, where absolute sizes are added. output keeps the whole text for failure
// messages, including the volumes by cell type that have no field here.
struct VtkReading {
  int status = -1;
  long cells = -1, points = -1;
  double volume = 0.0;
  long messages = -1; // characters of VTK's warnings and errors
  std::string output;
};

// Reads word by word, not line by line: a known key takes the next word as its value, and anything
// else is passed over. A line "type 12 0.5" is thus skipped as three unknown words. If the script
// stops early, the fields it did not reach keep their defaults.
inline VtkReading vtk_read(const std::string &kind, const std::string &path)
{
  VtkReading r;
  r.status = run_python({"/usr/bin/python3", "-c", Vtk_Script, kind, path}, &r.output);
  std::istringstream s(r.output);
  for (std::string key; s >> key;) {
    if (key == "cells")
      s >> r.cells;
    else if (key == "points")
      s >> r.points;
    else if (key == "volume")
      s >> r.volume;
    else if (key == "messages")
      s >> r.messages;
  }
  return r;
}

} // namespace du_de_test

// Status 3 is the script's own exit code for a failed import, and -1 is treated alike. Any other
// status passes through, so a reader that breaks on the file is still a test failure. Place it
// before the check of the status.
#define DU_DE_REQUIRE_VTK(reading)                                                                           \
  if ((reading).status == 3 || (reading).status == -1)                                                       \
  UG_SKIP_WITHOUT_TOOL("python3-vtk9 is not installed")

#endif
