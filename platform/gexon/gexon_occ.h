// gexon_occ.h: the modelling library's side of bodies and topology.
// Included only by the sources that talk to OpenCASCADE.
#pragma once

#include "gexon_internal.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <Geom2d_Curve.hxx>
#include <TopoDS_Shape.hxx>

#include <optional>

namespace gexon
{

// The shape a body was made from; its sub-shapes are shared, never changed.
struct OccBody {
  TopoDS_Shape shape;
};

// One use of an edge in a loop: the edge (1-based body index), the sense of
// the walk along it, and its curve in the face's parameter plane.
struct LoopUse {
  int edge = 0;
  int sense = 1;
  Handle(Geom2d_Curve) pcurve;
  double first = 0.0, last = 0.0;
};

struct OccTopo {
  TopoDS_Shape shape; // edges FORWARD, faces as oriented in their body
  // Edge: its curve (absent for a degenerate edge).
  std::optional<BRepAdaptor_Curve> curve;
  // Face: its surface, with the underlying surface's parameters.
  std::optional<BRepAdaptor_Surface> surface;
  // Loop: the uses of its edges in walk order (pcurves only for face loops).
  std::vector<LoopUse> uses;
  ego face = nullptr; // loop: its face (null for a wire body's loop)
};

inline OccTopo *occ_of(ego topo)
{
  return topo->priv->topo ? topo->priv->topo->occ.get() : nullptr;
}

// Makes the bodies of a shape (solids, free shells, free faces, free wires
// and edges) in the context; answers their number through bodies.
int bodies_from_shape(ego context, const TopoDS_Shape &shape, std::vector<ego> &bodies);
// One body of a single solid, shell, face or wire shape.
int body_from_shape(ego context, const TopoDS_Shape &shape, ego *body);

// Runs a modelling-library call, turning its exceptions into GX_GEOMERR.
template <class F> int guarded(F &&f)
{
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return GX_MALLOC;
  } catch (...) {
    return GX_GEOMERR;
  }
}

} // namespace gexon
