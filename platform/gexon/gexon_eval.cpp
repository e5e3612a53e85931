// Evaluation on faces and edges: points and derivatives, closest points,
// curvature, arc length, edge points in a face's parameter plane, whether a
// parameter point lies on the trimmed face.
//
// Closest points start from OpenCASCADE's projection (a global search) or
// from the caller's guess, and are then polished by Newton iterations on the
// squared distance, so that a point of the surface comes back to its
// parameters to round-off.

#include "gexon_occ.h"

#include <BRepClass_FaceClassifier.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomLProp_CLProps.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Precision.hxx>
#include <ShapeAnalysis_Curve.hxx>
#include <ShapeAnalysis_Surface.hxx>
#include <TopoDS.hxx>

#include <cmath>

namespace gexon
{

namespace
{

int face_surface(ego face, const BRepAdaptor_Surface **s)
{
  int st = check_class(face, GX_FACE, GX_BADTYPE);
  if (st != GX_SUCCESS)
    return st;
  const OccTopo *o = occ_of(face);
  if (o == nullptr || !o->surface)
    return GX_NOTGEOM;
  *s = &*o->surface;
  return GX_SUCCESS;
}

// An edge without a curve gives GX_DEGEN if it is degenerate and GX_NOTGEOM otherwise. eval_edge
// and GX_arcLength turn GX_DEGEN into a proper answer; the other callers pass it on.
int edge_curve(ego edge, const BRepAdaptor_Curve **c)
{
  int st = check_class(edge, GX_EDGE, GX_BADTYPE);
  if (st != GX_SUCCESS)
    return st;
  const OccTopo *o = occ_of(edge);
  if (o == nullptr || !o->curve)
    return edge->mtype == GX_DEGENERATE ? GX_DEGEN : GX_NOTGEOM;
  *c = &*o->curve;
  return GX_SUCCESS;
}

void put(double *out, const gp_Pnt &p)
{
  out[0] = p.X(), out[1] = p.Y(), out[2] = p.Z();
}
void put(double *out, const gp_Vec &v)
{
  out[0] = v.X(), out[1] = v.Y(), out[2] = v.Z();
}

// Newton polish of (u, v) minimising |S(u, v) - P|^2, kept inside the box
// of the face's parameters (periodic directions wrap freely).
void polish_face(const BRepAdaptor_Surface &s, const gp_Pnt &P, double &u, double &v)
{
  for (int it = 0; it < 12; ++it) {
    gp_Pnt S;
    gp_Vec Su, Sv, Suu, Svv, Suv;
    s.D2(u, v, S, Su, Sv, Suu, Svv, Suv);
    const gp_Vec r(P, S);
    const double gu = r.Dot(Su), gv = r.Dot(Sv);
    // These are the second derivatives of half the squared distance. The terms with r bring in the
    // surface's bending, which keeps convergence fast when P lies off the surface.
    const double a = Su.Dot(Su) + r.Dot(Suu), b = Su.Dot(Sv) + r.Dot(Suv), c = Sv.Dot(Sv) + r.Dot(Svv);
    const double det = a * c - b * b;
    // The tests are written with negations so that NaN also ends the polish, leaving the last
    // accepted u and v.
    if (!(std::fabs(det) > 0.0) || !(a > 0.0) || !(c > 0.0))
      return;
    const double du = -(c * gu - b * gv) / det, dv = -(a * gv - b * gu) / det;
    if (!std::isfinite(du) || !std::isfinite(dv))
      return;
    const double un = u + du, vn = v + dv;
    // Accept only steps that do not increase the distance.
    if (P.SquareDistance(s.Value(un, vn)) > P.SquareDistance(S) * (1.0 + 1e-14) + 1e-300)
      return;
    u = un;
    v = vn;
    if (std::fabs(du) + std::fabs(dv) < 1e-15 * (1.0 + std::fabs(u) + std::fabs(v)))
      return;
  }
}

// The same polish in one parameter. For the line C(t) = (t, 0, 0), P = (3, 0, 0) and t = 1: r =
// (-2, 0, 0), g = -2 and h = 1, so tn = 3, the closest point in one step. Where h isn't positive,
// the step would not head for a minimum, so t stays as it is.
void polish_edge(const BRepAdaptor_Curve &c, const gp_Pnt &P, double &t)
{
  for (int it = 0; it < 12; ++it) {
    gp_Pnt C;
    gp_Vec d1, d2;
    c.D2(t, C, d1, d2);
    const gp_Vec r(P, C);
    const double g = r.Dot(d1), h = d1.Dot(d1) + r.Dot(d2);
    if (!(h > 0.0))
      return;
    const double tn = t - g / h;
    if (!std::isfinite(tn) || P.SquareDistance(c.Value(tn)) > P.SquareDistance(C) * (1.0 + 1e-14) + 1e-300)
      return;
    const double dt = tn - t;
    t = tn;
    if (std::fabs(dt) < 1e-15 * (1.0 + std::fabs(t)))
      return;
  }
}

// A face can use one edge twice, as on the seam of a closed surface, with opposite senses and
// different pcurves. A use with the wanted sense wins; failing that, the first use found is
// returned, or null if the face has none.
const LoopUse *find_use(ego face, ego edge, int sense)
{
  const LoopUse *any = nullptr;
  const int ei = edge->priv->topo->index;
  for (ego loop : face->priv->topo->children)
    for (const LoopUse &u : occ_of(loop)->uses)
      if (u.edge == ei) {
        if (u.sense == sense)
          return &u;
        if (any == nullptr)
          any = &u;
      }
  return any;
}

} // namespace

int eval_face(ego face, double u, double v, double *out)
{
  const BRepAdaptor_Surface *s = nullptr;
  const int st = face_surface(face, &s);
  if (st != GX_SUCCESS)
    return st;
  return guarded([&] {
    gp_Pnt P;
    gp_Vec Su, Sv, Suu, Svv, Suv;
    s->D2(u, v, P, Su, Sv, Suu, Svv, Suv);
    // D2 gives Svv before Suv, but out holds its 18 numbers in the order point, Su, Sv, Suu, Suv,
    // Svv.
    put(out, P), put(out + 3, Su), put(out + 6, Sv), put(out + 9, Suu), put(out + 12, Suv),
        put(out + 15, Svv);
    return GX_SUCCESS;
  });
}

int eval_edge(ego edge, double t, double *out)
{
  const BRepAdaptor_Curve *c = nullptr;
  const int st = edge_curve(edge, &c);
  if (st == GX_DEGEN) {
    // A degenerate edge sits on its node.
    const auto &l = edge->priv->topo->children.at(0)->priv->topo->limits;
    // The first child is the node, whose limits hold its point; the six derivative values are zero
    // because the edge doesn't move.
    for (int k = 0; k < 9; ++k)
      out[k] = k < 3 ? l[k] : 0.0;
    return GX_SUCCESS;
  }
  if (st != GX_SUCCESS)
    return st;
  return guarded([&] {
    gp_Pnt P;
    gp_Vec d1, d2;
    c->D2(t, P, d1, d2);
    put(out, P), put(out + 3, d1), put(out + 6, d2);
    return GX_SUCCESS;
  });
}

// Both loop and use count from 0, loop among this face's own loops. Naming the use directly
// reaches either side of a seam without a sense. A use without a pcurve counts as a bad index. No
// class check is made, so face must be a valid face.
int loop_use_uv(ego face, int loop, int use, double t, double *uv)
{
  const auto &loops = face->priv->topo->children;
  if (loop < 0 || loop >= static_cast<int>(loops.size()))
    return GX_INDEXERR;
  const auto &uses = occ_of(loops[loop])->uses;
  if (use < 0 || use >= static_cast<int>(uses.size()) || uses[use].pcurve.IsNull())
    return GX_INDEXERR;
  return guarded([&] {
    const gp_Pnt2d p = uses[use].pcurve->Value(t);
    uv[0] = p.X();
    uv[1] = p.Y();
    return GX_SUCCESS;
  });
}

} // namespace gexon

using namespace gexon;

int GX_getRange(ego object, double *range, int *periodic)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (range == nullptr)
    return GX_NODATA;
  if (object->oclass != GX_FACE && object->oclass != GX_EDGE)
    return GX_BADTYPE;
  // A face has four limits, in the order u low, u high, v low, v high; an edge has two.
  const auto &l = object->priv->topo->limits;
  const int n = object->oclass == GX_FACE ? 4 : 2;
  for (int k = 0; k < n; ++k)
    range[k] = l[k];
  if (periodic != nullptr) {
    *periodic = 0;
    // The value 1 stands for u and 2 for v, so a face periodic in both gives 3; an edge gives 0 or
    // 1.
    const OccTopo *o = occ_of(object);
    guarded([&] {
      if (object->oclass == GX_FACE) {
        if (o->surface->IsUPeriodic())
          *periodic |= 1;
        if (o->surface->IsVPeriodic())
          *periodic |= 2;
      } else if (o->curve && o->curve->IsPeriodic()) {
        *periodic = 1;
      }
      return GX_SUCCESS;
    });
  }
  return GX_SUCCESS;
}

int GX_evaluate(ego object, const double *params, double *result)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  // A node has no parameters, so params may be null for it. result needs room for 18 numbers on a
  // face, 9 on an edge and 3 on a node.
  if (result == nullptr || (params == nullptr && object->oclass != GX_NODE))
    return GX_NODATA;
  switch (object->oclass) {
  case GX_FACE:
    return eval_face(object, params[0], params[1], result);
  case GX_EDGE:
    return eval_edge(object, params[0], result);
  case GX_NODE:
    for (int k = 0; k < 3; ++k)
      result[k] = object->priv->topo->limits[k];
    return GX_SUCCESS;
  default:
    return GX_NOTGEOM;
  }
}

namespace
{

// Serves both public inverse calls: it finds a starting parameter, polishes it and evaluates
// there. params is read as the guess and overwritten with the answer; result is optional and takes
// just the three coordinates of the point.
int inverse(ego object, const double *xyz, double *params, double *result, bool guess)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (xyz == nullptr || params == nullptr)
    return GX_NODATA;
  const gp_Pnt P(xyz[0], xyz[1], xyz[2]);
  if (object->oclass == GX_FACE) {
    const BRepAdaptor_Surface *s = nullptr;
    const int st2 = face_surface(object, &s);
    if (st2 != GX_SUCCESS)
      return st2;
    return guarded([&] {
      const auto &l = object->priv->topo->limits;
      double u = params[0], v = params[1];
      // A guess that isn't finite can't start a local search, so it falls back to the global one.
      if (!guess || !std::isfinite(u) || !std::isfinite(v)) {
        ShapeAnalysis_Surface sas(BRep_Tool::Surface(TopoDS::Face(occ_of(object)->shape)));
        const gp_Pnt2d uv = sas.ValueOfUV(P, 1e-9);
        u = uv.X();
        v = uv.Y();
      } else {
        ShapeAnalysis_Surface sas(BRep_Tool::Surface(TopoDS::Face(occ_of(object)->shape)));
        const gp_Pnt2d uv = sas.NextValueOfUV(gp_Pnt2d(u, v), P, 1e-9);
        u = uv.X();
        v = uv.Y();
      }
      // Bring periodic parameters into the face's range.
      if (s->IsUPeriodic()) {
        const double per = s->UPeriod();
        // Whole periods don't change the point. With a range of 0 to 6.283 and a period of 6.283,
        // u = -0.5 becomes 5.783. The small slack keeps a value that misses a limit by round-off
        // from jumping to the far end.
        while (u < l[0] - 1e-9 * per)
          u += per;
        while (u > l[1] + 1e-9 * per)
          u -= per;
      }
      if (s->IsVPeriodic()) {
        const double per = s->VPeriod();
        while (v < l[2] - 1e-9 * per)
          v += per;
        while (v > l[3] + 1e-9 * per)
          v -= per;
      }
      polish_face(*s, P, u, v);
      params[0] = u;
      params[1] = v;
      if (result != nullptr)
        put(result, s->Value(u, v));
      return GX_SUCCESS;
    });
  }
  if (object->oclass == GX_EDGE) {
    const BRepAdaptor_Curve *c = nullptr;
    const int st2 = edge_curve(object, &c);
    if (st2 != GX_SUCCESS)
      return st2;
    return guarded([&] {
      double t = params[0];
      const auto &l = object->priv->topo->limits;
      if (!guess || !std::isfinite(t)) {
        gp_Pnt proj;
        ShapeAnalysis_Curve sac;
        sac.Project(*c, P, 1e-9, proj, t, true);
      } else {
        gp_Pnt proj;
        ShapeAnalysis_Curve sac;
        sac.NextProject(t, c->Curve().Curve(), P, 1e-9, proj, t, l[0], l[1]);
      }
      polish_edge(*c, P, t);
      params[0] = t;
      if (result != nullptr)
        put(result, c->Value(t));
      return GX_SUCCESS;
    });
  }
  return GX_NOTGEOM;
}

} // namespace

int GX_invEvaluate(ego object, const double *xyz, double *params, double *result)
{
  // inverse writes two parameters for a face and one for an edge. Going through p lets the
  // caller's params stay untouched on failure.
  double p[2] = {NAN, NAN};
  const int st = inverse(object, xyz, p, result, false);
  if (st == GX_SUCCESS && params != nullptr) {
    params[0] = p[0];
    if (object->oclass == GX_FACE)
      params[1] = p[1];
  }
  return params == nullptr ? GX_NODATA : st;
}

int GX_invEvaluateGuess(ego object, const double *xyz, double *params, double *result)
{
  return inverse(object, xyz, params, result, true);
}

int GX_getEdgeUV(ego face, ego edge, int sense, double t, double *uv)
{
  int st = check_class(face, GX_FACE, GX_BADTYPE);
  if (st == GX_SUCCESS)
    st = check_class(edge, GX_EDGE, GX_BADTYPE);
  if (st != GX_SUCCESS)
    return st;
  if (uv == nullptr)
    return GX_NODATA;
  // find_use compares edge indices, which are numbered within a body, so an edge of another body
  // could match by chance.
  if (face->priv->top != edge->priv->top)
    return GX_NOTFOUND;
  const LoopUse *use = find_use(face, edge, sense);
  if (use == nullptr || use->pcurve.IsNull())
    return GX_NOTFOUND;
  return guarded([&] {
    const gp_Pnt2d p = use->pcurve->Value(t);
    uv[0] = p.X();
    uv[1] = p.Y();
    return GX_SUCCESS;
  });
}

int GX_inFace(ego face, const double *uv)
{
  const int st = check_class(face, GX_FACE, GX_BADTYPE);
  if (st != GX_SUCCESS)
    return st;
  if (uv == nullptr)
    return GX_NODATA;
  const OccTopo *o = occ_of(face);
  if (o == nullptr)
    return GX_NOTGEOM;
  return guarded([&] {
    const BRepClass_FaceClassifier where(TopoDS::Face(o->shape), gp_Pnt2d(uv[0], uv[1]),
                                         Precision::PConfusion());
    // A point on the boundary, within the tolerance, counts as in the face.
    return where.State() == TopAbs_OUT ? GX_OUTSIDE : GX_SUCCESS;
  });
}

int GX_arcLength(ego edge, double t1, double t2, double *length)
{
  if (length == nullptr)
    return GX_NODATA;
  const BRepAdaptor_Curve *c = nullptr;
  const int st = edge_curve(edge, &c);
  if (st == GX_DEGEN) {
    *length = 0.0;
    return GX_SUCCESS;
  }
  if (st != GX_SUCCESS)
    return st;
  return guarded([&] {
    // The length is measured from the lower to the higher parameter and then signed, so swapping
    // t1 and t2 changes just the sign.
    const double len = GCPnts_AbscissaPoint::Length(*c, std::min(t1, t2), std::max(t1, t2));
    *length = t2 >= t1 ? len : -len;
    return GX_SUCCESS;
  });
}

int GX_curvature(ego object, const double *params, double *result)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (params == nullptr || result == nullptr)
    return GX_NODATA;
  if (object->oclass == GX_FACE) {
    const BRepAdaptor_Surface *s = nullptr;
    const int st2 = face_surface(object, &s);
    if (st2 != GX_SUCCESS)
      return st2;
    return guarded([&] {
      // The library's curvatures are signed against the normal Su x Sv;
      // ours are positive where the face bends away from its outward normal.
      GeomLProp_SLProps props(BRep_Tool::Surface(TopoDS::Face(occ_of(object)->shape)), params[0], params[1],
                              2, 1e-12);
      gp_Vec Su, Sv;
      gp_Pnt P;
      s->D1(params[0], params[1], P, Su, Sv);
      // Comparing with the longer derivative squared makes the test independent of a common scale
      // of u and v. It refuses points where a derivative vanishes, as at a sphere's pole, or where
      // the two are parallel, since neither gives a normal.
      const double scale = std::max(Su.Magnitude(), Sv.Magnitude());
      if (!(Su.Crossed(Sv).Magnitude() > 1e-12 * scale * scale) || !props.IsCurvatureDefined())
        return GX_DEGEN;
      const double sign = -static_cast<double>(object->mtype);
      double kmax = sign * props.MaxCurvature(), kmin = sign * props.MinCurvature();
      gp_Dir dmax, dmin;
      // At an umbilic point the curvature is the same in all tangent directions, so none stands
      // out. Su is taken, with the tangent at right angles to it.
      if (props.IsUmbilic()) {
        dmax = gp_Dir(Su);
        dmin = gp_Dir(Su.Crossed(Sv).Crossed(Su));
      } else {
        props.CurvatureDirections(dmax, dmin);
      }
      // The larger magnitude goes first. With mtype 1, library values of 0 and -2 become 0 and 2
      // after the sign change, so they are swapped and result[0] is 2.
      if (std::fabs(kmin) > std::fabs(kmax)) {
        std::swap(kmin, kmax);
        std::swap(dmin, dmax);
      }
      result[0] = kmax;
      result[1] = dmax.X(), result[2] = dmax.Y(), result[3] = dmax.Z();
      result[4] = kmin;
      result[5] = dmin.X(), result[6] = dmin.Y(), result[7] = dmin.Z();
      return GX_SUCCESS;
    });
  }
  if (object->oclass == GX_EDGE) {
    const BRepAdaptor_Curve *c = nullptr;
    const int st2 = edge_curve(object, &c);
    if (st2 != GX_SUCCESS)
      return st2;
    return guarded([&] {
      gp_Pnt P;
      gp_Vec d1, d2;
      c->D2(params[0], P, d1, d2);
      const double s = d1.Magnitude();
      // With zero speed the curve has no tangent here, and the division by its cube would fail.
      if (!(s > 0.0))
        return GX_DEGEN;
      const gp_Vec b = d1.Crossed(d2);
      // The cube of the speed removes the effect of the parametrisation. A circle of radius 2 run
      // by angle has speed 2 and a cross product of length 4, so k = 4 / 8 = 0.5.
      const double k = b.Magnitude() / (s * s * s);
      result[0] = k;
      // gp_Dir can't be made from a zero vector, so a straight stretch gets a zero direction.
      // Otherwise n lies along the part of d2 at right angles to d1, towards the side to which the
      // curve bends.
      if (k > 0.0) {
        const gp_Vec n = b.Crossed(d1);
        const gp_Dir dn(n);
        result[1] = dn.X(), result[2] = dn.Y(), result[3] = dn.Z();
      } else {
        result[1] = result[2] = result[3] = 0.0;
      }
      return GX_SUCCESS;
    });
  }
  return GX_NOTGEOM;
}
