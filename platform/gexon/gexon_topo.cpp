// Bodies from OpenCASCADE shapes, topology queries, models, copies,
// primitives, bounding boxes and coincident-entity matching.
//
// A body's numbering comes from one exploration of its shape: nodes, edges,
// faces and shells in the order OpenCASCADE's indexed maps first meet them,
// loops face by face (outer loop first). The numbering is made once, when the
// body is made or loaded, and kept for the body's life.
//
// Loops: the wire explorer gives each face's edges in walk order with their
// orientation in the face. We then measure the walk's signed area in the face's
// (u, v) plane (the surface's own parameters, whatever the face's orientation)
// and reverse the walk where needed, so that every face has its outer loop
// counter-clockwise and its holes clockwise. Each edge use keeps its own
// parameter-plane curve: on a seam the two uses lie on the two sides of the
// period, and reversing a walk keeps each use on its side.

#include "gexon_occ.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace gexon
{

namespace
{

// A new entity of the body, put at the end of its class's list at once: the
// modelling library may throw while the entity is being filled in (damaged
// geometry), and delete_body then finds it there and frees it.
ego new_topo(ego body, std::vector<ego> &list, int oclass, int mtype, int index, const TopoDS_Shape &shape)
{
  // The list grows before the entity is made, so the push_back below has room and cannot throw; a
  // throw there would lose an entity that no list holds yet. An empty list gets room for 8, a full
  // one of 8 gets room for 24.
  if (list.size() == list.capacity())
    list.reserve(2 * list.size() + 8);
  ego t = new_object(body->priv->context, oclass, mtype, false);
  if (t == nullptr)
    throw std::bad_alloc();
  list.push_back(t);
  // This back pointer is the membership test: GX_getBodyTopos and GX_indexBodyTopo compare it with
  // the body they are given.
  t->priv->top = body;
  t->priv->topo = std::make_unique<TopoData>();
  t->priv->topo->index = index;
  t->priv->topo->occ = std::make_shared<OccTopo>();
  t->priv->topo->occ->shape = shape;
  return t;
}

// Signed area of a walk of edge uses in the parameter plane, from samples
// of each use's curve.
double walk_area(const std::vector<LoopUse> &uses)
{
  std::vector<std::array<double, 2>> pts;
  for (const LoopUse &u : uses) {
    // A use without a parameter-plane curve adds no points. If no use has one, the area comes out
    // as 0 and build_body leaves the walk as it is.
    if (u.pcurve.IsNull())
      continue;
    const int n = 24;
    // k stops short of n because the end of one use is the start of the next; sampling both would
    // repeat the corner.
    for (int k = 0; k < n; ++k) {
      const double s = static_cast<double>(k) / n;
      // A reversed use is sampled from last back to first, so the points follow the walk and not
      // the curve. With first 0, last 2 and k = 6, s is 0.25 and t is 0.5 forwards but 1.5
      // backwards.
      const double t = u.sense > 0 ? u.first + s * (u.last - u.first) : u.last - s * (u.last - u.first);
      const gp_Pnt2d p = u.pcurve->Value(t);
      pts.push_back({p.X(), p.Y()});
    }
  }
  double a = 0.0;
  // Shoelace sum; the modulo joins the last point to the first, which closes the polygon. A unit
  // square walked counter-clockwise sums to 2 and returns 1, walked clockwise it returns -1.
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto &p = pts[i];
    const auto &q = pts[(i + 1) % pts.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return 0.5 * a;
}

// Edge uses of a wire, in walk order.
std::vector<LoopUse> wire_uses(const TopoDS_Wire &wire, const TopoDS_Face *face,
                               const TopTools_IndexedMapOfShape &emap)
{
  std::vector<LoopUse> uses;
  std::vector<TopoDS_Edge> edges;
  // With a face the explorer can order the edges by their curves on that face. A wire body passes
  // no face, and its uses then keep a null pcurve.
  if (face != nullptr) {
    for (BRepTools_WireExplorer we(wire, *face); we.More(); we.Next())
      edges.push_back(we.Current());
  } else {
    for (BRepTools_WireExplorer we(wire); we.More(); we.Next())
      edges.push_back(we.Current());
  }
  // The wire explorer skips edges of non-manifold wires; fall back to the
  // stored order then.
  int count = 0;
  // This counts uses, not distinct edges: a seam edge that occurs twice in the wire counts twice,
  // as it does in a complete walk.
  for (TopExp_Explorer ex(wire, TopAbs_EDGE); ex.More(); ex.Next())
    ++count;
  if (static_cast<int>(edges.size()) != count) {
    edges.clear();
    for (TopExp_Explorer ex(wire, TopAbs_EDGE); ex.More(); ex.Next())
      edges.push_back(TopoDS::Edge(ex.Current()));
  }
  for (const TopoDS_Edge &e : edges) {
    LoopUse u;
    // The map ignores orientation, so both uses of a seam edge get the same 1-based number and
    // differ just in their sense.
    u.edge = emap.FindIndex(e);
    u.sense = e.Orientation() == TopAbs_REVERSED ? -1 : 1;
    if (face != nullptr) {
      double f = 0, l = 0;
      // The edge is passed with its orientation because on a seam that decides which of the two
      // curves comes back. Passing a forward copy would put both uses on the same side of the
      // period.
      u.pcurve = BRep_Tool::CurveOnSurface(e, *face, f, l);
      u.first = f;
      u.last = l;
    }
    uses.push_back(u);
  }
  return uses;
}

// Keeps three lists in step: entry i of uses, children and senses describes the same edge use. The
// body's edge list must be complete before the call, since each use is resolved through it; an
// edge number outside the list makes at() throw.
void set_loop(ego loop, BodyData &b, std::vector<LoopUse> uses)
{
  TopoData &td = *loop->priv->topo;
  td.occ->uses = std::move(uses);
  for (const LoopUse &u : td.occ->uses) {
    td.children.push_back(b.edges.at(u.edge - 1));
    td.senses.push_back(u.sense);
  }
}

// Fills the body's lists from the bottom up: nodes, edges, faces with their loops, then shells.
// The order matters, as each stage looks up its children in lists that earlier stages filled. The
// entity made from map index i sits at position i - 1 of its list, which is why the lookups
// subtract 1.
void build_body(ego body, const TopoDS_Shape &shape)
{
  BodyData &b = *body->priv->body;
  TopTools_IndexedMapOfShape vmap, emap, fmap, smap;
  TopExp::MapShapes(shape, TopAbs_VERTEX, vmap);
  TopExp::MapShapes(shape, TopAbs_EDGE, emap);
  TopExp::MapShapes(shape, TopAbs_FACE, fmap);
  TopExp::MapShapes(shape, TopAbs_SHELL, smap);

  for (int i = 1; i <= vmap.Extent(); ++i) {
    ego n = new_topo(body, b.nodes, GX_NODE, 0, i, vmap(i));
    const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(vmap(i)));
    n->priv->topo->limits = {p.X(), p.Y(), p.Z(), 0.0};
  }
  for (int i = 1; i <= emap.Extent(); ++i) {
    // The stored edge is put forward whichever way the map first met it; the direction in which a
    // loop runs along it is kept in that loop's senses.
    const TopoDS_Edge e = TopoDS::Edge(emap(i).Oriented(TopAbs_FORWARD));
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(e, v1, v2);
    int mtype = GX_TWONODE;
    // Degeneracy is tested first because a degenerate edge, such as the one at a sphere's pole,
    // also starts and ends at one vertex and would otherwise pass for GX_ONENODE. An edge without
    // vertices compares two null shapes as the same, so it becomes GX_ONENODE with no children.
    if (BRep_Tool::Degenerated(e))
      mtype = GX_DEGENERATE;
    else if (v1.IsSame(v2))
      mtype = GX_ONENODE;
    ego ed = new_topo(body, b.edges, GX_EDGE, mtype, i, e);
    TopoData &td = *ed->priv->topo;
    double t0 = 0, t1 = 0;
    BRep_Tool::Range(e, t0, t1);
    td.limits = {t0, t1, 0.0, 0.0};
    if (!v1.IsNull())
      td.children.push_back(b.nodes.at(vmap.FindIndex(v1) - 1));
    // Just the two-node kind gets a second child; a closed edge lists its single node once.
    if (mtype == GX_TWONODE && !v2.IsNull())
      td.children.push_back(b.nodes.at(vmap.FindIndex(v2) - 1));
    // A degenerate edge has no curve in space, so its curve stays unset and users of it must test
    // for that.
    if (mtype != GX_DEGENERATE)
      td.occ->curve.emplace(e);
  }
  for (int i = 1; i <= fmap.Extent(); ++i) {
    const TopoDS_Face f = TopoDS::Face(fmap(i));
    ego fa = new_topo(body, b.faces, GX_FACE, f.Orientation() == TopAbs_REVERSED ? GX_SREVERSE : GX_SFORWARD,
                      i, f);
    TopoData &td = *fa->priv->topo;
    double u0, u1, v0, v1;
    BRepTools::UVBounds(f, u0, u1, v0, v1);
    td.limits = {u0, u1, v0, v1};
    td.occ->surface.emplace(f, false);
    // Outer wire first, then the holes.
    const TopoDS_Wire outer = BRepTools::OuterWire(f);
    std::vector<TopoDS_Wire> wires;
    for (TopExp_Explorer ex(f, TopAbs_WIRE); ex.More(); ex.Next()) {
      const TopoDS_Wire w = TopoDS::Wire(ex.Current());
      // Moving the outer wire to the front is what lets the loop below recognise it by k == 0.
      // Wires met as A, outer, B end up as outer, A, B.
      if (!outer.IsNull() && w.IsSame(outer))
        wires.insert(wires.begin(), w);
      else
        wires.push_back(w);
    }
    for (size_t k = 0; k < wires.size(); ++k) {
      // When no outer wire was found, the first wire is handled like a hole too: it is turned
      // clockwise and gets sense -1.
      const bool is_outer = k == 0 && !outer.IsNull();
      std::vector<LoopUse> uses = wire_uses(wires[k], &f, emap);
      const double area = walk_area(uses);
      // A hole whose walk measures +2 is reversed to -2, and an outer loop of -5 to +5. An area of
      // exactly 0 leaves the walk alone.
      if ((is_outer && area < 0) || (!is_outer && area > 0)) {
        // Order and senses must change together, or the uses would no longer join end to end. Uses
        // 1+, 2+, 3- become 3+, 2-, 1-. The first and last parameters stay put, because the sense
        // already says from which end to read the curve.
        std::reverse(uses.begin(), uses.end());
        for (LoopUse &u : uses)
          u.sense = -u.sense;
      }
      // Loop numbers run on through the whole body: if face 1 has an outer loop and one hole, they
      // are loops 1 and 2 and face 2 starts at loop 3.
      ego lo = new_topo(body, b.loops, GX_LOOP, GX_CLOSED, static_cast<int>(b.loops.size()) + 1, wires[k]);
      lo->priv->topo->occ->face = fa;
      set_loop(lo, b, std::move(uses));
      td.children.push_back(lo);
      td.senses.push_back(is_outer ? 1 : -1);
    }
  }
  for (int i = 1; i <= smap.Extent(); ++i) {
    const TopoDS_Shell s = TopoDS::Shell(smap(i));
    ego sh = new_topo(body, b.shells, GX_SHELL, BRep_Tool::IsClosed(s) ? GX_CLOSED : GX_OPEN, i, s);
    TopoData &td = *sh->priv->topo;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
      const int fi = fmap.FindIndex(ex.Current());
      td.children.push_back(b.faces.at(fi - 1));
      // The map holds the orientation in which the face was first met. The sense is 1 where this
      // shell uses it that way and -1 where it uses it the other way round, as can happen with a
      // face shared by two shells.
      td.senses.push_back(ex.Current().Orientation() == fmap(fi).Orientation() ? 1 : -1);
    }
  }
  // Chooses the body's direct children by kind: shells for solid and sheet bodies, faces for a
  // face body, one loop for a wire body. The entity lists filled above stay complete in each case.
  switch (body->mtype) {
  case GX_SOLIDBODY:
  case GX_SHEETBODY:
    for (ego s : b.shells) {
      b.children.push_back(s);
      b.child_senses.push_back(1);
    }
    break;
  case GX_FACEBODY:
    for (ego f : b.faces) {
      b.children.push_back(f);
      b.child_senses.push_back(1);
    }
    break;
  default: {
    // A wire body: its one loop, walked along the wire.
    TopoDS_Wire w;
    if (shape.ShapeType() == TopAbs_WIRE) {
      w = TopoDS::Wire(shape);
    } else {
      // body_kind lets a wire body be a wire or a single edge, so this branch wraps a lone edge in
      // a wire to give it a loop.
      BRepBuilderAPI_MakeWire mk;
      for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next())
        mk.Add(TopoDS::Edge(ex.Current()));
      w = mk.Wire();
    }
    TopoDS_Vertex a, c;
    TopExp::Vertices(w, a, c);
    // A wire is closed when its two end vertices are the same one. Null ends count as open.
    const bool closed = !a.IsNull() && a.IsSame(c);
    ego lo = new_topo(body, b.loops, GX_LOOP, closed ? GX_CLOSED : GX_OPEN, 1, w);
    set_loop(lo, b, wire_uses(w, nullptr, emap));
    b.children.push_back(lo);
    b.child_senses.push_back(1);
  }
  }
}

// Zero means the shape is not a body by itself, as with a compound: body_from_shape refuses it
// with GX_BADTYPE, and bodies_from_shape splits it into parts.
int body_kind(const TopoDS_Shape &shape)
{
  switch (shape.ShapeType()) {
  case TopAbs_SOLID:
    return GX_SOLIDBODY;
  case TopAbs_SHELL:
    return GX_SHEETBODY;
  case TopAbs_FACE:
    return GX_FACEBODY;
  case TopAbs_WIRE:
  case TopAbs_EDGE:
    return GX_WIREBODY;
  default:
    return 0;
  }
}

// All entities of class cls reached downwards from t (t included when of cls).
void collect_down(ego t, int cls, std::set<ego> &out)
{
  // The descent stops at the first entity of the wanted class. It relies on class codes falling
  // from parent to child, so a branch already at or below cls is dropped. The set merges entities
  // reached by several paths, such as an edge shared by two faces.
  if (t->oclass == cls) {
    out.insert(t);
    return;
  }
  if (t->oclass <= cls || !t->priv->topo)
    return;
  for (ego c : t->priv->topo->children)
    collect_down(c, cls, out);
}

} // namespace

// The body is published through the output pointer after the whole build has succeeded; on failure
// the partly built body is deleted and the caller sees a null pointer.
int body_from_shape(ego context, const TopoDS_Shape &shape, ego *body)
{
  *body = nullptr;
  const int kind = body_kind(shape);
  if (kind == 0)
    return GX_BADTYPE;
  ego b = new_object(context, GX_BODY, kind, true);
  if (b == nullptr)
    return GX_MALLOC;
  const int st = guarded([&] {
    b->priv->body = std::make_unique<BodyData>();
    b->priv->body->occ = std::make_shared<OccBody>();
    b->priv->body->occ->shape = shape;
    build_body(b, shape);
    return GX_SUCCESS;
  });
  if (st != GX_SUCCESS) {
    delete_body(b);
    return st;
  }
  *body = b;
  return GX_SUCCESS;
}

// Appends one body for each separate part of a shape. A null shape succeeds and adds nothing. On
// failure the whole list is deleted and cleared, including bodies that were in it before the call,
// so callers should pass an empty one.
int bodies_from_shape(ego context, const TopoDS_Shape &shape, std::vector<ego> &bodies)
{
  std::vector<TopoDS_Shape> parts;
  const int st = guarded([&] {
    if (shape.IsNull())
      return GX_SUCCESS;
    if (body_kind(shape) != 0) {
      parts.push_back(shape);
      return GX_SUCCESS;
    }
    for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next())
      parts.push_back(ex.Current());
    // The last argument skips shells that lie inside a solid, and the searches below do the same
    // one level down, so no part is taken twice. A compound of a solid and a loose face gives two
    // bodies, the solid first; loose vertices give none.
    for (TopExp_Explorer ex(shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next())
      parts.push_back(ex.Current());
    for (TopExp_Explorer ex(shape, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next())
      parts.push_back(ex.Current());
    for (TopExp_Explorer ex(shape, TopAbs_WIRE, TopAbs_FACE); ex.More(); ex.Next())
      parts.push_back(ex.Current());
    for (TopExp_Explorer ex(shape, TopAbs_EDGE, TopAbs_WIRE); ex.More(); ex.Next())
      parts.push_back(ex.Current());
    return GX_SUCCESS;
  });
  if (st != GX_SUCCESS)
    return st;
  for (const TopoDS_Shape &p : parts) {
    ego b = nullptr;
    const int s = body_from_shape(context, p, &b);
    if (s != GX_SUCCESS) {
      for (ego x : bodies)
        delete_body(x);
      bodies.clear();
      return s;
    }
    bodies.push_back(b);
  }
  return GX_SUCCESS;
}

// Returns 0 when the box cannot be computed, so callers cannot tell that failure from a body of no
// extent. A box of 3 by 4 by 12 gives 13.
double bbox_diagonal(ego body)
{
  double box[6];
  if (GX_getBoundingBox(body, box) != GX_SUCCESS)
    return 0.0;
  return std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                   (box[5] - box[2]) * (box[5] - box[2]));
}

} // namespace gexon

using namespace gexon;

// ---------------------------------------------------------------------------
// Topology queries

int GX_getTopology(ego object, ego *geom, int *oclass, int *mtype, double *limits, int *nchild,
                   ego **children, int **senses)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (geom != nullptr)
    *geom = nullptr;
  if (oclass != nullptr)
    *oclass = object->oclass;
  if (mtype != nullptr)
    *mtype = object->mtype;
  const std::vector<ego> *kids = nullptr;
  const std::vector<int> *sens = nullptr;
  int mt = object->mtype;
  int nc = 0;
  // A model reports two counts: nchild is the number of bodies, mtype that of all children. With 2
  // bodies and 3 tessellations nchild is 2, mtype is 5, and the child array holds the bodies
  // followed by the tessellations.
  if (object->oclass == GX_MODEL) {
    kids = &object->priv->model->children;
    nc = static_cast<int>(object->priv->model->bodies.size());
    mt = static_cast<int>(kids->size());
  } else if (object->oclass == GX_BODY) {
    kids = &object->priv->body->children;
    sens = &object->priv->body->child_senses;
    nc = static_cast<int>(kids->size());
  } else if (object->priv->topo) {
    const TopoData &td = *object->priv->topo;
    kids = &td.children;
    sens = &td.senses;
    nc = static_cast<int>(kids->size());
    // The number of values written depends on the class: 4 for a face, 2 for an edge, 3 for a
    // node. For other classes the caller's array is left untouched.
    if (limits != nullptr) {
      const int n = object->oclass == GX_FACE   ? 4
                    : object->oclass == GX_EDGE ? 2
                    : object->oclass == GX_NODE ? 3
                                                : 0;
      for (int k = 0; k < n; ++k)
        limits[k] = td.limits[k];
    }
  } else if (object->oclass != GX_TESSELLATION && object->oclass != GX_CONTEXT) {
    return GX_NOTTOPO;
  }
  if (mtype != nullptr)
    *mtype = mt;
  if (nchild != nullptr)
    *nchild = nc;
  // The child and sense pointers lead straight into the object's own vectors. The caller must
  // neither free nor change them, and they last no longer than the object.
  if (children != nullptr)
    *children = (kids != nullptr && !kids->empty()) ? const_cast<ego *>(kids->data()) : nullptr;
  if (senses != nullptr)
    *senses = (sens != nullptr && !sens->empty()) ? const_cast<int *>(sens->data()) : nullptr;
  return GX_SUCCESS;
}

// Lists the body's entities of one class, or those related to ref when it is given. Unlike
// GX_getTopology it returns a newly allocated array. A null topos asks for the count alone, and an
// empty result is a success with a null array.
int GX_getBodyTopos(ego body, ego ref, int oclass, int *ntopo, ego **topos)
{
  int st = check_class(body, GX_BODY, GX_NOTBODY);
  if (st != GX_SUCCESS)
    return st;
  if (ntopo == nullptr)
    return GX_NODATA;
  *ntopo = 0;
  if (topos != nullptr)
    *topos = nullptr;
  if (oclass >= GX_EEDGE && oclass <= GX_ESHELL)
    return GX_UNSUPPORTED;
  const std::vector<ego> *list = body_list(body, oclass);
  if (list == nullptr)
    return GX_BADTYPE;
  std::vector<ego> picked;
  if (ref == nullptr) {
    picked = *list;
  } else {
    st = check(ref);
    if (st != GX_SUCCESS)
      return st;
    // ref must be an entity of this same body; one from a copy is refused even though its number
    // may be equal.
    if (ref->priv->top != body || !ref->priv->topo)
      return GX_NOTTOPO;
    if (ref->oclass > oclass) {
      std::set<ego> found;
      collect_down(ref, oclass, found);
      // The result is gathered by walking the body's list, not the set, whose order follows
      // pointer values. This keeps the answer in body numbering.
      for (ego t : *list)
        if (found.count(t))
          picked.push_back(t);
    } else if (ref->oclass < oclass) {
      // Entities hold no links to their parents, so each candidate is searched downwards for ref.
      // The cost grows with the whole body, not with the number of parents found.
      for (ego t : *list) {
        std::set<ego> found;
        collect_down(t, ref->oclass, found);
        if (found.count(ref))
          picked.push_back(t);
      }
    } else {
      picked.push_back(ref);
    }
  }
  *ntopo = static_cast<int>(picked.size());
  if (topos != nullptr && !picked.empty()) {
    ego *out = static_cast<ego *>(GX_alloc(picked.size() * sizeof(ego)));
    if (out == nullptr) {
      *ntopo = 0;
      return GX_MALLOC;
    }
    std::memcpy(out, picked.data(), picked.size() * sizeof(ego));
    *topos = out;
  }
  return GX_SUCCESS;
}

int GX_indexBodyTopo(ego body, ego object)
{
  int st = check_class(body, GX_BODY, GX_NOTBODY);
  if (st != GX_SUCCESS)
    return st;
  st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (!object->priv->topo)
    return GX_NOTTOPO;
  if (object->priv->top != body)
    return GX_NOTFOUND;
  // The number is 1-based and follows the body's own list, so entity 1 is at position 0.
  return object->priv->topo->index;
}

int GX_makeTopology(ego context, ego, int oclass, int mtype, double *, int nchild, ego *children, int *,
                    ego *topo)
{
  int st = check_class(context, GX_CONTEXT, GX_NOTCNTX);
  if (st != GX_SUCCESS)
    return st;
  if (topo == nullptr)
    return GX_NODATA;
  *topo = nullptr;
  if (oclass != GX_MODEL)
    return GX_UNSUPPORTED;
  // For a model mtype is the total number of children and nchild the number of bodies, which come
  // first in the array. With nchild 2 and mtype 5, entries 0 and 1 must be bodies and 2 to 4
  // tessellations.
  if (nchild < 0 || mtype < nchild || (mtype > 0 && children == nullptr))
    return GX_RANGERR;
  std::set<ego> bodies;
  for (int i = 0; i < mtype; ++i) {
    ego c = children[i];
    st = check(c);
    if (st != GX_SUCCESS)
      return st;
    if (c->priv->context != context)
      return GX_MIXCNTX;
    // An object that already has an owner cannot be put into a second model.
    if (c->priv->owner != nullptr)
      return GX_INUSE;
    if (i < nchild) {
      if (c->oclass != GX_BODY)
        return GX_NOTBODY;
      // The set refuses a body listed twice, and it is complete by the time the tessellations are
      // reached because bodies come first.
      if (!bodies.insert(c).second)
        return GX_RANGERR;
    } else {
      if (c->oclass != GX_TESSELLATION)
        return GX_NOTTESS;
      // A tessellation may join only together with its body; GX_copyObject relies on this when it
      // looks up the body's position.
      if (!bodies.count(tess_body(c)))
        return GX_NOTBODY;
    }
  }
  ego m = new_object(context, GX_MODEL, mtype, true);
  if (m == nullptr)
    return GX_MALLOC;
  // No child has been altered yet, so running out of memory here leaves them all as the caller had
  // them. Ownership changes hands below, once the lists are filled.
  try {
    m->priv->model = std::make_unique<ModelData>();
    ModelData &md = *m->priv->model;
    md.bodies.assign(children, children + nchild);
    md.tessellations.assign(children + nchild, children + mtype);
    md.children.assign(children, children + mtype);
  } catch (const std::bad_alloc &) {
    free_object(m);
    return GX_MALLOC;
  }
  // The model owns its children: they leave the context's top-level list.
  auto &list = context->priv->ctx->objects;
  for (int i = 0; i < mtype; ++i) {
    ego c = children[i];
    c->priv->owner = m;
    if (c->oclass == GX_BODY)
      c->priv->top = m;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
  }
  *topo = m;
  return GX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Areas

int GX_getArea(ego face, double *area)
{
  const int st = check_class(face, GX_FACE, GX_BADTYPE);
  if (st != GX_SUCCESS)
    return st;
  if (area == nullptr)
    return GX_NODATA;
  const OccTopo *o = occ_of(face);
  if (o == nullptr || o->shape.IsNull())
    return GX_NOTGEOM;
  return guarded([&] {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(o->shape, props, 1e-7);
    *area = props.Mass();
    return GX_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Bounding boxes

int GX_getBoundingBox(ego object, double box[6])
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (box == nullptr)
    return GX_NODATA;
  // The box starts inside out, with infinite minima and minus infinite maxima, so the first grow
  // sets it exactly. When the result is GX_EMPTY the box still holds these values and must not be
  // used.
  for (int k = 0; k < 3; ++k) {
    box[k] = HUGE_VAL;
    box[k + 3] = -HUGE_VAL;
  }
  auto grow = [&](const double *b) {
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], b[k]);
      box[k + 3] = std::max(box[k + 3], b[k + 3]);
    }
  };
  if (object->oclass == GX_MODEL) {
    for (ego b : object->priv->model->bodies) {
      double bb[6];
      const int s = GX_getBoundingBox(b, bb);
      if (s != GX_SUCCESS)
        return s;
      grow(bb);
    }
    return object->priv->model->bodies.empty() ? GX_EMPTY : GX_SUCCESS;
  }
  if (object->oclass == GX_TESSELLATION) {
    ego body = nullptr;
    int state = 0, npts = 0;
    const int s = GX_statusTessBody(object, &body, &state, &npts);
    if (s < 0) // an open tessellation (1) still has its points
      return s;
    if (npts == 0)
      return GX_EMPTY;
    for (int g = 1; g <= npts; ++g) {
      double p[3];
      int pt, pi;
      if (GX_getGlobal(object, g, &pt, &pi, p) == GX_SUCCESS) {
        const double b[6] = {p[0], p[1], p[2], p[0], p[1], p[2]};
        grow(b);
      }
    }
    return GX_SUCCESS;
  }
  TopoDS_Shape shape;
  if (object->oclass == GX_BODY)
    shape = object->priv->body->occ->shape;
  else if (object->priv->topo)
    shape = object->priv->topo->occ->shape;
  else
    return GX_NOTTOPO;
  // A node's box is its point itself, taken from the stored coordinates without asking the
  // modelling library.
  if (object->oclass == GX_NODE) {
    const auto &l = object->priv->topo->limits;
    const double b[6] = {l[0], l[1], l[2], l[0], l[1], l[2]};
    grow(b);
    return GX_SUCCESS;
  }
  return guarded([&] {
    Bnd_Box bb;
    // The two false flags leave out any stored triangulation and the shape's tolerances, so the
    // box fits the exact geometry and does not change when the shape has been meshed.
    BRepBndLib::AddOptimal(shape, bb, false, false);
    if (bb.IsVoid())
      return GX_EMPTY;
    double b[6];
    bb.Get(b[0], b[1], b[2], b[3], b[4], b[5]);
    grow(b);
    return GX_SUCCESS;
  });
}

// ---------------------------------------------------------------------------
// Copies

namespace
{

// Rebuilds the body from the same shape. Since numbering follows from the shape alone, entity i of
// the copy corresponds to entity i of the source, and attributes can be carried over by position.
// The first failed attribute copy stops the loops and deletes the new body.
int copy_body(ego body, ego *copy)
{
  ego b = nullptr;
  int st = body_from_shape(body->priv->context, body->priv->body->occ->shape, &b);
  if (st != GX_SUCCESS)
    return st;
  const BodyData &from = *body->priv->body;
  const BodyData &to = *b->priv->body;
  st = copy_attrs(body->priv->attrs, b->priv->attrs);
  const std::vector<ego> BodyData::*lists[] = {&BodyData::nodes, &BodyData::edges, &BodyData::loops,
                                               &BodyData::faces, &BodyData::shells};
  for (auto list : lists) {
    const auto &a = from.*list;
    const auto &c = to.*list;
    for (size_t i = 0; i < a.size() && i < c.size() && st == GX_SUCCESS; ++i)
      st = copy_attrs(a[i]->priv->attrs, c[i]->priv->attrs);
  }
  if (st != GX_SUCCESS) {
    delete_body(b);
    return st;
  }
  *copy = b;
  return GX_SUCCESS;
}

} // namespace

int GX_copyObject(ego object, ego other, ego *copy)
{
  int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (copy == nullptr)
    return GX_NODATA;
  *copy = nullptr;
  switch (object->oclass) {
  case GX_BODY:
    return copy_body(object, copy);
  case GX_TESSELLATION:
    if (other != nullptr) {
      st = check_class(other, GX_BODY, GX_NOTBODY);
      if (st != GX_SUCCESS)
        return st;
    }
    // Without another body the copied tessellation stays on the body of the original.
    return tess_copy(object, other != nullptr ? other : tess_body(object), copy);
  case GX_MODEL: {
    const ModelData &md = *object->priv->model;
    std::vector<ego> kids;
    // Bodies are copied first and in order, so kids[i] is the copy of md.bodies[i]; the
    // tessellations below and the GX_makeTopology call both depend on that layout.
    for (ego b : md.bodies) {
      ego c = nullptr;
      st = copy_body(b, &c);
      if (st != GX_SUCCESS)
        break;
      kids.push_back(c);
    }
    for (size_t i = 0; st == GX_SUCCESS && i < md.tessellations.size(); ++i) {
      ego t = md.tessellations[i];
      const auto it = std::find(md.bodies.begin(), md.bodies.end(), tess_body(t));
      ego c = nullptr;
      // The copy is attached to the copied body at the same position: a tessellation of the second
      // body goes to kids[1].
      st = tess_copy(t, kids[it - md.bodies.begin()], &c);
      if (st == GX_SUCCESS)
        kids.push_back(c);
    }
    if (st == GX_SUCCESS)
      st = GX_makeTopology(object->priv->context, nullptr, GX_MODEL, static_cast<int>(kids.size()), nullptr,
                           static_cast<int>(md.bodies.size()), kids.data(), nullptr, copy);
    if (st == GX_SUCCESS)
      st = copy_attrs(object->priv->attrs, (*copy)->priv->attrs);
    if (st != GX_SUCCESS) {
      // A model that was made owns its children, so deleting it covers them. Otherwise they are
      // still separate and are deleted from the back, which removes each tessellation before the
      // body it refers to.
      if (*copy != nullptr) {
        delete_model(*copy);
        *copy = nullptr;
      } else {
        for (size_t i = kids.size(); i-- > 0;)
          (void)GX_deleteObject(kids[i]); // clean-up: one still in use goes with its context
      }
    }
    return st;
  }
  default:
    return GX_BADTYPE;
  }
}

// ---------------------------------------------------------------------------
// Primitives

int GX_makeSolidBody(ego context, int stype, const double *data, ego *body)
{
  int st = check_class(context, GX_CONTEXT, GX_NOTCNTX);
  if (st != GX_SUCCESS)
    return st;
  if (body == nullptr || data == nullptr)
    return GX_NODATA;
  *body = nullptr;
  TopoDS_Shape shape;
  // The finiteness test also turns away NaN and infinity, which a plain comparison with zero would
  // not do for infinity.
  auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
  st = guarded([&] {
    switch (stype) {
    case GX_BOX:
      if (!positive(data[3]) || !positive(data[4]) || !positive(data[5]))
        return GX_RANGERR;
      shape = BRepPrimAPI_MakeBox(gp_Pnt(data[0], data[1], data[2]), data[3], data[4], data[5]).Shape();
      return GX_SUCCESS;
    case GX_SPHERE:
      if (!positive(data[3]))
        return GX_RANGERR;
      shape = BRepPrimAPI_MakeSphere(gp_Pnt(data[0], data[1], data[2]), data[3]).Shape();
      return GX_SUCCESS;
    case GX_CONE:
    case GX_CYLINDER: {
      const gp_Pnt a(data[0], data[1], data[2]), b(data[3], data[4], data[5]);
      const double h = a.Distance(b);
      // This check must come before the axis is built: two equal end points give a zero vector,
      // from which gp_Dir throws.
      if (!positive(h) || !positive(data[6]))
        return GX_RANGERR;
      if (stype == GX_CYLINDER) {
        shape = BRepPrimAPI_MakeCylinder(gp_Ax2(a, gp_Dir(gp_Vec(a, b))), data[6], h).Shape();
      } else {
        // Apex first: the cone's base lies at b, its axis runs from b to a.
        shape = BRepPrimAPI_MakeCone(gp_Ax2(b, gp_Dir(gp_Vec(b, a))), data[6], 0.0, h).Shape();
      }
      return GX_SUCCESS;
    }
    case GX_TORUS: {
      const gp_Vec axis(data[3], data[4], data[5]);
      // The major radius must exceed the minor one, so 2 and 2 is refused. Writing the test as a
      // negated comparison also refuses NaN in either radius.
      if (!positive(axis.Magnitude()) || !positive(data[7]) || !(data[6] > data[7]))
        return GX_RANGERR;
      shape = BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(data[0], data[1], data[2]), gp_Dir(axis)), data[6], data[7])
                  .Shape();
      return GX_SUCCESS;
    }
    default:
      return GX_BADTYPE;
    }
  });
  if (st != GX_SUCCESS)
    return st;
  // The primitives come as solids (or a one-solid shell/compound).
  TopoDS_Shape solid = shape;
  if (shape.ShapeType() != TopAbs_SOLID) {
    TopExp_Explorer ex(shape, TopAbs_SOLID);
    if (!ex.More())
      return GX_GEOMERR;
    solid = ex.Current();
  }
  return body_from_shape(context, solid, body);
}

// ---------------------------------------------------------------------------
// Matching coincident entities of two bodies: same bounding box, same size
// (area or length) and same centre of mass within the tolerance.

namespace
{

// What match compares for one entity: size is the area of a face or the length of an edge, and
// centre is its centre of mass.
struct Signature {
  double box[6];
  double size;
  gp_Pnt centre;
};

int signature(ego t, Signature &s)
{
  int st = GX_getBoundingBox(t, s.box);
  if (st != GX_SUCCESS)
    return st;
  return guarded([&] {
    GProp_GProps props;
    const TopoDS_Shape &sh = t->priv->topo->occ->shape;
    if (t->oclass == GX_FACE)
      BRepGProp::SurfaceProperties(sh, props);
    else
      BRepGProp::LinearProperties(sh, props);
    s.size = props.Mass();
    s.centre = props.CentreOfMass();
    return GX_SUCCESS;
  });
}

// Compares each entity of body1 with those of body2 by their signatures. The callers pass GX_FACE
// or GX_EDGE, the classes for which signature has a meaning. The result is a flat array of 1-based
// number pairs: 1, 4, 2, 3 stands for two matches, 1 with 4 and 2 with 3.
int match(ego body1, ego body2, double tol, int oclass, int *nmatch, int **pairs)
{
  int st = check_class(body1, GX_BODY, GX_NOTBODY);
  if (st == GX_SUCCESS)
    st = check_class(body2, GX_BODY, GX_NOTBODY);
  if (st != GX_SUCCESS)
    return st;
  if (nmatch == nullptr || pairs == nullptr)
    return GX_NODATA;
  *nmatch = 0;
  *pairs = nullptr;
  // A tolerance of zero or less asks for a default scaled to the larger body: diagonals of 10 and
  // 5 give 1e-5.
  if (tol <= 0.0)
    tol = 1e-6 * std::max(bbox_diagonal(body1), bbox_diagonal(body2));
  const auto &l1 = *body_list(body1, oclass);
  const auto &l2 = *body_list(body2, oclass);
  std::vector<Signature> s1(l1.size()), s2(l2.size());
  // A degenerate edge may fail to give a signature. That is let pass because the comparison below
  // skips such edges.
  for (size_t i = 0; i < l1.size(); ++i)
    if ((st = signature(l1[i], s1[i])) != GX_SUCCESS && l1[i]->mtype != GX_DEGENERATE)
      return st;
  for (size_t j = 0; j < l2.size(); ++j)
    if ((st = signature(l2[j], s2[j])) != GX_SUCCESS && l2[j]->mtype != GX_DEGENERATE)
      return st;
  std::vector<int> found;
  for (size_t i = 0; i < l1.size(); ++i) {
    if (oclass == GX_EDGE && l1[i]->mtype == GX_DEGENERATE)
      continue;
    for (size_t j = 0; j < l2.size(); ++j) {
      if (oclass == GX_EDGE && l2[j]->mtype == GX_DEGENERATE)
        continue;
      // The allowed size difference grows with the square root of the size but never drops below
      // tol. For an area of 100 and tol 0.001 it is 0.01. Size and centre are tested before the
      // six box values, which are compared just for pairs that pass.
      bool same =
          std::fabs(s1[i].size - s2[j].size) <= tol * std::max(1.0, std::sqrt(std::fabs(s1[i].size))) &&
          s1[i].centre.Distance(s2[j].centre) <= tol;
      for (int k = 0; k < 6 && same; ++k)
        same = std::fabs(s1[i].box[k] - s2[j].box[k]) <= tol;
      if (same) {
        found.push_back(static_cast<int>(i) + 1);
        found.push_back(static_cast<int>(j) + 1);
        // The first fit ends the search, so an entity of body1 appears in at most one pair, while
        // one of body2 can appear in several.
        break;
      }
    }
  }
  // No match is a success, with a count of 0 and a null array.
  if (found.empty())
    return GX_SUCCESS;
  int *out = static_cast<int *>(GX_alloc(found.size() * sizeof(int)));
  if (out == nullptr)
    return GX_MALLOC;
  std::memcpy(out, found.data(), found.size() * sizeof(int));
  *nmatch = static_cast<int>(found.size() / 2);
  *pairs = out;
  return GX_SUCCESS;
}

} // namespace

int GX_matchBodyFaces(ego body1, ego body2, double tol, int *nmatch, int **pairs)
{
  return match(body1, body2, tol, GX_FACE, nmatch, pairs);
}

int GX_matchBodyEdges(ego body1, ego body2, double tol, int *nmatch, int **pairs)
{
  return match(body1, body2, tol, GX_EDGE, nmatch, pairs);
}
