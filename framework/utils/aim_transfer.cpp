// Data transfer on a bound discretisation: the standard element types,
// locating a point in parameter space, interpolation and integration on
// linear triangles, bilinear quads and cell-centred elements, and their
// reverse (adjoint) forms, which apply the transposed weights of the forward
// forms so that <interp(d), r> = <d, interpBar(r)> holds exactly.
#include "aim_transfer.h"
#include "aim_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace aimutil;

namespace
{

// One row of the element type tables. Entries in tris and segs are 1-based reference point
// numbers, three per triangle and two per segment; ref and dataCoords hold (s, t) pairs. An empty
// segs or dataCoords list means the type has none, and make_type then leaves the matching pointers
// null.
struct TypeRow {
  int nref, ndata, numMat, numTris;
  std::initializer_list<int> tris;
  std::initializer_list<int> segs;
  std::initializer_list<double> ref;
  std::initializer_list<double> dataCoords;
};

// Fills t from a row, giving it separately allocated arrays. It either succeeds completely or
// leaves t all zero and returns AIM_NOMEMORY, so a caller never sees a half-built type. A null
// failLine makes an allocation failure silent apart from the status.
int make_type(vornEleType *t, const TypeRow &row, const char *failLine)
{
  if (!t)
    return AIM_NULLCONTEXT;
  // Clears the pointers first, so that lists skipped below stay null. Whatever t pointed to before
  // is overwritten without being freed, so pass a new or already released type.
  std::memset(t, 0, sizeof *t);
  t->nref = row.nref;
  t->ndata = row.ndata;
  t->numMat = row.numMat;
  t->numTris = row.numTris;
  // The segment count is derived from the list: the quad's eight indices give four segments.
  t->numSegs = static_cast<int>(row.segs.size() / 2);
  auto copy_d = [](std::initializer_list<double> v) {
    auto *p = static_cast<double *>(GX_alloc(v.size() * sizeof(double)));
    if (p)
      std::copy(v.begin(), v.end(), p);
    return p;
  };
  auto copy_i = [](std::initializer_list<int> v) {
    auto *p = static_cast<int *>(GX_alloc(v.size() * sizeof(int)));
    if (p)
      std::copy(v.begin(), v.end(), p);
    return p;
  };
  t->refCoords = copy_d(row.ref);
  t->triIndices = copy_i(row.tris);
  bool ok = t->refCoords && t->triIndices;
  // An empty list is skipped instead of allocated, so a null segIndices does not count as a
  // failure.
  if (row.segs.size()) {
    t->segIndices = copy_i(row.segs);
    ok = ok && t->segIndices;
  }
  if (row.dataCoords.size()) {
    t->dataCoords = copy_d(row.dataCoords);
    // A second copy, not a shared pointer, because the clean-up below frees dataCoords and
    // matCoords separately.
    t->matCoords = copy_d(row.dataCoords);
    ok = ok && t->dataCoords && t->matCoords;
  }
  if (!ok) {
    if (failLine)
      std::printf("%s\n", failLine);
    GX_free(t->refCoords);
    GX_free(t->triIndices);
    GX_free(t->segIndices);
    GX_free(t->dataCoords);
    GX_free(t->matCoords);
    // Zeroing again after the frees keeps dangling pointers out of the caller's struct.
    std::memset(t, 0, sizeof *t);
    return AIM_NOMEMORY;
  }
  return 0;
}

// Both b and e are 1-based and are not checked here; dispatch checks them before it reaches this
// lookup, while the directly callable element routines rely on their caller.
const vornElement &element(const boundDiscr *d, int b, int e)
{
  return d->bodys[b - 1].elems[e - 1];
}

const vornEleType &type_of(const boundDiscr *d, int b, int e)
{
  return d->types[element(d, b, e).tIndex - 1];
}

// The element's k-th point (0-based reference order), 1-based.
int point(const boundDiscr *d, int b, int e, int k)
{
  // gIndices holds two entries per reference point and only the first of each pair is used here,
  // so k = 2 reads entry 4.
  return element(d, b, e).gIndices[2 * k];
}

// Weights of the element's points at reference coordinates (s, t).
int weights(int nref, const double *st, double *w)
{
  // The weights add up to 1, and each is 1 at its own point and 0 at the others. For a triangle at
  // (0.25, 0.5) they are 0.25, 0.25, 0.5; for a quad at (0.5, 0.5) all four are 0.25. Coordinates
  // outside the element are accepted and extrapolate.
  const double s = st[0], t = st[1];
  if (nref == 3) {
    w[0] = 1 - s - t;
    w[1] = s;
    w[2] = t;
  } else if (nref == 4) {
    w[0] = (1 - s) * (1 - t);
    w[1] = s * (1 - t);
    w[2] = s * t;
    w[3] = (1 - s) * t;
  } else {
    return AIM_BADSUBTYPE;
  }
  return 0;
}

// Weighted sum of the values at the element's points, once per component. data stores rank values
// together for each point, so with rank 2, component 1 of point 3 is at (3 - 1) * 2 + 1 = 5.
int forward(boundDiscr *d, int b, int e, const double *st, int rank, const double *data, double *result,
            int nref)
{
  const vornEleType &t = type_of(d, b, e);
  if (t.nref != nref || t.ndata != 0)
    return AIM_BADSUBTYPE;
  double w[4];
  // The status can be dropped: the callers pass 3 or 4, the two counts weights accepts, and w has
  // room for four.
  weights(nref, st, w);
  for (int i = 0; i < rank; ++i) {
    double v = 0;
    for (int k = 0; k < nref; ++k)
      v += w[k] * data[(point(d, b, e, k) - 1) * rank + i];
    result[i] = v;
  }
  return 0;
}

// Transpose of forward: component i of r_bar is spread over the points with the same weights. It
// adds to d_bar and never clears it, so that neighbouring elements can contribute to a shared
// point; the caller must set the starting values.
int reverse(boundDiscr *d, int b, int e, const double *st, int rank, const double *r_bar, double *d_bar,
            int nref)
{
  if (type_of(d, b, e).nref != nref)
    return AIM_BADSUBTYPE;
  double w[4];
  weights(nref, st, w);
  for (int i = 0; i < rank; ++i)
    for (int k = 0; k < nref; ++k)
      d_bar[(point(d, b, e, k) - 1) * rank + i] += w[k] * r_bar[i];
  return 0;
}

// x, y, z of discretisation point p through the body's tessellation.
int coords(boundDiscr *d, int b, int p, double *xyz, const char *fn)
{
  int ptype = 0, pindex = 0;
  // pointMap also holds pairs, and here the second entry of the pair is the one wanted: point 3
  // reads entry 5.
  const int status =
      GX_getGlobal(d->bodys[b - 1].tessellation, d->pointMap[2 * (p - 1) + 1], &ptype, &pindex, xyz);
  if (status != 0)
    aim_status(d->contextRef, status, "aimTransferUtil", __LINE__, fn, 0);
  return status;
}

// Half the length of the cross product of two edges. The result is never negative, so the order of
// the corners does not matter, and collinear corners give zero.
double area(const double *a, const double *b, const double *c)
{
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Areas A(1,2,3) and, for a quad, A(1,3,4).
int areas(boundDiscr *d, int b, int e, int nref, double *a123, double *a134, const char *fn)
{
  // The quad is cut along the diagonal from point 1 to point 3, the same cut as in the quad types'
  // triangle lists. If a coordinate lookup fails, its status is returned and the two outputs are
  // not written.
  double x[4][3] = {};
  for (int k = 0; k < nref; ++k)
    if (int s = coords(d, b, point(d, b, e, k), x[k], fn))
      return s;
  *a123 = area(x[0], x[1], x[2]);
  *a134 = nref == 4 ? area(x[0], x[2], x[3]) : 0;
  return 0;
}

// The single value is constant over the element, so its integral is the value times the area. With
// null data only result[0] is written, with the area itself, whatever the rank.
int integrate_cell(boundDiscr *d, int b, int e, int rank, const double *data, double *result)
{
  double a1 = 0, a2 = 0;
  const int nref = type_of(d, b, e).nref;
  if (int s = areas(d, b, e, nref, &a1, &a2, "integration_CellCenter"))
    return s;
  if (!data) {
    result[0] = a1 + a2;
    return 0;
  }
  const int v = element(d, b, e).dIndices[0];
  for (int i = 0; i < rank; ++i)
    result[i] = (a1 + a2) * data[(v - 1) * rank + i];
  return 0;
}

// Transpose of integrate_cell: the same area factor, added to the element's one data entry. There
// is no null-data form here.
int integrate_cell_bar(boundDiscr *d, int b, int e, int rank, const double *r_bar, double *d_bar)
{
  double a1 = 0, a2 = 0;
  const int nref = type_of(d, b, e).nref;
  if (int s = areas(d, b, e, nref, &a1, &a2, "integrateBar_CellCenter"))
    return s;
  const int v = element(d, b, e).dIndices[0];
  for (int i = 0; i < rank; ++i)
    d_bar[(v - 1) * rank + i] += (a1 + a2) * r_bar[i];
  return 0;
}

// Selects only the wording of dispatch's messages; the work itself comes in through the three
// callables.
enum class Op { Interp, InterpBar, Integrate, IntegrateBar };

// The checks and dispatch shared by the four aim_ operations.
template <class Cell, class Tri, class Quad>
int dispatch(Op op, boundDiscr *d, const char *name, int b, int e, Cell cell, Tri tri, Quad quad)
{
  const char *fn = op == Op::Interp      ? "aim_interpolation"
                   : op == Op::InterpBar ? "aim_interpolateBar"
                   : op == Op::Integrate ? "aim_integration"
                                         : "aim_integrateBar";
  const char *closing = op == Op::IntegrateBar ? "integrateBar" : "interpolation";
  // Checked before anything reads d, and returned without a message. The body index must then be
  // proven before the element index, since the element range is read from that body.
  if (!d)
    return AIM_NULLCONTEXT;
  int status = 0;
  if (b < 1 || b > d->numBodies) {
    std::printf(" aimTransferUtil/%s: name = %s, bIndex = %d [1-%d]!\n", fn, name, b, d->numBodies);
    status = AIM_RANGEERR;
  } else if (e < 1 || e > d->bodys[b - 1].numElems) {
    std::printf(" aimTransferUtil/%s: name = %s, eIndex = %d [1-%d]!\n", fn, name, e,
                d->bodys[b - 1].numElems);
    status = AIM_RANGEERR;
  } else {
    const vornEleType &t = type_of(d, b, e);
    // The data count is tested before the shape, so a type with one data point goes to cell()
    // whether it is a triangle or a quad. Only nodal types are sorted by nref.
    if (t.ndata == 1) {
      status = cell();
    } else if (t.ndata == 0) {
      if (t.nref == 4) {
        status = quad();
      } else if (t.nref == 3) {
        status = tri();
      } else {
        if (op == Op::InterpBar)
          std::printf(" aimTransferUtil/%s: name = %s, eIndex = %d, nref not recognized!\n", fn, name, e);
        else
          std::printf(" aimTransferUtil/%s: name = %s, eIndex = %d [1-%d], nref not recognized!\n", fn, name,
                      e, d->bodys[b - 1].numElems);
        status = AIM_STRINGERR;
      }
    } else {
      std::printf(
          " aimTransferUtil/%s: name = %s, tIndex = %d, ndata = %d. Only supports ndata = 0 or ndata = 1!\n",
          fn, name, element(d, b, e).tIndex, t.ndata);
      status = AIM_BADSUBTYPE;
    }
  }
  // Reached for the failures found above and also for a nonzero status returned by a callable, so
  // a range error prints two lines.
  if (status != 0)
    std::printf("Premature exit in transferUtils %s name = %s, status = %d\n", closing, name, status);
  return status;
}

} // namespace

extern "C" {

// Zeroes the struct without releasing anything it points to, so use it before filling the body,
// not to clean up afterwards. Null is ignored.
void aim_initBodyDiscr(vornBodyDiscr *body)
{
  if (body)
    std::memset(body, 0, sizeof *body);
}

// Having no data points (ndata 0) means that values live at the three corners. No segments are
// listed, so segIndices stays null.
int aim_nodalTriangleType(vornEleType *t)
{
  return make_type(t, {3, 0, 0, 1, {1, 2, 3}, {}, {0, 0, 1, 0, 0, 1}, {}},
                   " aimTransferUtil/aim_NodalTriangleType: malloc error!");
}

// Two triangles, 1-2-3 and 3-4-1, cover the quad. The four segments trace its outline and leave
// out the inner diagonal.
int aim_nodalQuadType(vornEleType *t)
{
  return make_type(t,
                   {4, 0, 0, 2, {1, 2, 3, 3, 4, 1}, {1, 2, 2, 3, 3, 4, 4, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, {}},
                   " aimTransferUtil/aim_nodalQuadType: malloc error!");
}

// Same shape as the nodal triangle, but with one data point at the centroid, which makes dispatch
// take the cell branch.
int aim_cellTriangleType(vornEleType *t)
{
  return make_type(t, {3, 1, 1, 1, {1, 2, 3}, {}, {0, 0, 1, 0, 0, 1}, {1.0 / 3, 1.0 / 3}},
                   " aimTransferUtil/aim_CellTriangleType: malloc error!");
}

int aim_cellQuadType(vornEleType *t)
{
  return make_type(
      t, {4, 1, 1, 2, {1, 2, 3, 3, 4, 1}, {1, 2, 2, 3, 3, 4, 4, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, {0.5, 0.5}},
      nullptr);
}

// Walks all triangles in body, element, triangle order and stops at the first that contains param,
// so a point on a shared edge goes to the earlier element. If none contains it, the nearest
// triangle by weight is used and 0 is still returned, so success does not prove that the point is
// inside.
int aim_locateElement(boundDiscr *discr, const double *uvs, const double *param, int *bIndex, int *eIndex,
                      double *bary)
{
  if (!discr)
    return AIM_NULLCONTEXT;
  // Lower than any realistic score, so that the first triangle tried is recorded.
  double best = -1e300;
  int bestB = 0, bestE = 0, bestT = 0;
  auto corners = [&](int b, int e, int tri, const double *uv[3], const double *ref[3]) {
    const vornEleType &t = type_of(discr, b, e);
    for (int c = 0; c < 3; ++c) {
      // Triangle corners are 1-based reference numbers, hence the - 1. The same k picks both the
      // corner's uv and its reference coordinates, which keeps the two arrays in step.
      const int k = t.triIndices[3 * tri + c] - 1;
      uv[c] = uvs + 2 * (point(discr, b, e, k) - 1);
      ref[c] = t.refCoords + 2 * k;
    }
  };
  auto answer = [&](int b, int e, const double *w, const double *ref[3]) {
    *bIndex = b;
    *eIndex = e;
    // Turns triangle weights into reference coordinates. In a quad's second triangle the corners
    // are (1,1), (0,1), (0,0), so weights 0.2, 0.3, 0.5 give (0.2, 0.5).
    for (int c = 0; c < 2; ++c)
      bary[c] = w[0] * ref[0][c] + w[1] * ref[1][c] + w[2] * ref[2][c];
  };
  for (int b = 1; b <= discr->numBodies; ++b)
    for (int e = 1; e <= discr->bodys[b - 1].numElems; ++e) {
      const vornEleType &t = type_of(discr, b, e);
      for (int tri = 0; tri < t.numTris; ++tri) {
        const double *uv[3], *ref[3];
        corners(b, e, tri, uv, ref);
        double w[3];
        if (GX_inTriExact(uv[0], uv[1], uv[2], param, w) == 0) {
          answer(b, e, w, ref);
          if (t.nref == 4) {
            // Newton on the bilinear map for exact quad coordinates.
            const double *P[4];
            for (int k = 0; k < 4; ++k)
              P[k] = uvs + 2 * (point(discr, b, e, k) - 1);
            // s and tt refer straight into bary, so each Newton update changes the output,
            // starting from the triangle estimate. That estimate is already exact when the quad is
            // a parallelogram in uv, because the bilinear map is then linear.
            double &s = bary[0], &tt = bary[1], previous = 100;
            for (int it = 0; it < 20; ++it) {
              double Ms[2], Mt[2], M[2];
              for (int c = 0; c < 2; ++c) {
                // Ms and Mt are the derivatives of the map M by s and by t; together they form the
                // 2x2 matrix solved below by Cramer's rule.
                Ms[c] = (P[1][c] - P[0][c]) * (1 - tt) + (P[2][c] - P[3][c]) * tt;
                Mt[c] = (P[3][c] - P[0][c]) * (1 - s) + (P[2][c] - P[1][c]) * s;
                M[c] = (1 - s) * (1 - tt) * P[0][c] + s * (1 - tt) * P[1][c] + s * tt * P[2][c] +
                       (1 - s) * tt * P[3][c];
              }
              const double det = Ms[0] * Mt[1] - Ms[1] * Mt[0];
              // With a singular matrix there is no step to take, and the estimate reached so far
              // is kept.
              if (det == 0)
                break;
              const double r[2] = {param[0] - M[0], param[1] - M[1]};
              const double ds = (Mt[1] * r[0] - Mt[0] * r[1]) / det, dt = (Ms[0] * r[1] - Ms[1] * r[0]) / det;
              const double step = std::sqrt(ds * ds + dt * dt);
              // A step that is no shorter than the last one is dropped before it is applied, so a
              // diverging iteration cannot spoil the answer.
              if (step >= previous)
                break;
              s += ds;
              tt += dt;
              if (step < 1e-8)
                break;
              previous = step;
            }
          }
          return 0;
        }
        // The smallest weight tells how far outside the point lies: weights -0.1, 0.5, 0.6 score
        // -0.1 and beat a triangle scoring -0.4. On a tie the earlier triangle stays.
        const double score = std::min(w[0], std::min(w[1], w[2]));
        if (score > best) {
          best = score;
          bestB = b;
          bestE = e;
          bestT = tri;
        }
      }
    }
  // Nothing was recorded, as with a discretisation that has no elements. bIndex, eIndex and bary
  // are left unwritten.
  if (bestB == 0)
    return AIM_NOTFOUND;
  const double *uv[3], *ref[3];
  corners(bestB, bestE, bestT, uv, ref);
  double w[3];
  // Outside (a point off the nearest triangle) or a degenerate triangle still
  // fills the weights: the nearest triangle's weights are the answer.
  (void)GX_inTriExact(uv[0], uv[1], uv[2], param, w);
  // An outside point gets reference coordinates beyond the element, so interpolating there
  // extrapolates. Quads are not refined by Newton on this path.
  answer(bestB, bestE, w, ref);
  return 0;
}

int interpolation_LinearTriangle(boundDiscr *d, int b, int e, const double *st, int rank, const double *data,
                                 double *result)
{
  return forward(d, b, e, st, rank, data, result, 3);
}

int interpolation_LinearQuad(boundDiscr *d, int b, int e, const double *st, int rank, const double *data,
                             double *result)
{
  return forward(d, b, e, st, rank, data, result, 4);
}

int interpolateBar_LinearTriangle(boundDiscr *d, int b, int e, const double *st, int rank,
                                  const double *r_bar, double *d_bar)
{
  return reverse(d, b, e, st, rank, r_bar, d_bar, 3);
}

int interpolateBar_LinearQuad(boundDiscr *d, int b, int e, const double *st, int rank, const double *r_bar,
                              double *d_bar)
{
  return reverse(d, b, e, st, rank, r_bar, d_bar, 4);
}

int aim_interpolation(boundDiscr *d, const char *name, int b, int e, const double *st, int rank,
                      const double *data, double *result)
{
  // The lambdas capture the arguments by reference and run before dispatch returns. The order is
  // cell, triangle, quad.
  return dispatch(
      Op::Interp, d, name, b, e,
      [&] {
        // A cell value is the same everywhere in the element, so st plays no part.
        const int v = element(d, b, e).dIndices[0];
        for (int i = 0; i < rank; ++i)
          result[i] = data[(v - 1) * rank + i];
        return 0;
      },
      [&] { return interpolation_LinearTriangle(d, b, e, st, rank, data, result); },
      [&] { return interpolation_LinearQuad(d, b, e, st, rank, data, result); });
}

int aim_interpolateBar(boundDiscr *d, const char *name, int b, int e, const double *st, int rank,
                       const double *r_bar, double *d_bar)
{
  return dispatch(
      Op::InterpBar, d, name, b, e,
      [&] {
        const int v = element(d, b, e).dIndices[0];
        // The forward weight is 1, so r_bar is added unchanged to the cell's entry.
        for (int i = 0; i < rank; ++i)
          d_bar[(v - 1) * rank + i] += r_bar[i];
        return 0;
      },
      [&] { return interpolateBar_LinearTriangle(d, b, e, st, rank, r_bar, d_bar); },
      [&] { return interpolateBar_LinearQuad(d, b, e, st, rank, r_bar, d_bar); });
}

int integration_LinearTriangle(boundDiscr *d, int b, int e, int rank, const double *data, double *result)
{
  if (type_of(d, b, e).nref != 3)
    return AIM_BADSUBTYPE;
  double a = 0, unused = 0;
  if (int s = areas(d, b, e, 3, &a, &unused, "integration_LinearTriangle"))
    return s;
  // Without data the element's area goes to result[0] and rank is ignored.
  if (!data) {
    result[0] = a;
    return 0;
  }
  for (int i = 0; i < rank; ++i) {
    double sum = 0;
    for (int k = 0; k < 3; ++k)
      sum += data[(point(d, b, e, k) - 1) * rank + i];
    // Area times the mean of the corners, which is exact for a linear field: area 0.5 with values
    // 1, 2, 3 gives 0.5 / 3 * 6 = 1.
    result[i] = a / 3 * sum;
  }
  return 0;
}

int integration_LinearQuad(boundDiscr *d, int b, int e, int rank, const double *data, double *result)
{
  if (type_of(d, b, e).nref != 4)
    return AIM_BADSUBTYPE;
  if (e > d->bodys[b - 1].numElems)
    return AIM_RANGEERR;
  double a1 = 0, a2 = 0;
  if (int s = areas(d, b, e, 4, &a1, &a2, "integration_LinearQuad"))
    return s;
  if (!data) {
    result[0] = a1 + a2;
    return 0;
  }
  for (int i = 0; i < rank; ++i) {
    double v[4];
    for (int k = 0; k < 4; ++k)
      v[k] = data[(point(d, b, e, k) - 1) * rank + i];
    // Each half is integrated as a linear triangle. On a unit square with values 0, 1, 1, 0, both
    // areas are 0.5 and the result is 1/3 + 1/6 = 0.5.
    result[i] = a1 / 3 * (v[0] + v[1] + v[2]) + a2 / 3 * (v[0] + v[2] + v[3]);
  }
  return 0;
}

int integrateBar_LinearTriangle(boundDiscr *d, int b, int e, int rank, const double *r_bar, double *d_bar)
{
  if (type_of(d, b, e).nref != 3)
    return AIM_BADSUBTYPE;
  double a = 0, unused = 0;
  if (int s = areas(d, b, e, 3, &a, &unused, "integrateBar_LinearTriangle"))
    return s;
  for (int i = 0; i < rank; ++i)
    for (int k = 0; k < 3; ++k)
      d_bar[(point(d, b, e, k) - 1) * rank + i] += a / 3 * r_bar[i];
  return 0;
}

int integrateBar_LinearQuad(boundDiscr *d, int b, int e, int rank, const double *r_bar, double *d_bar)
{
  if (type_of(d, b, e).nref != 4)
    return AIM_BADSUBTYPE;
  double a1 = 0, a2 = 0;
  if (int s = areas(d, b, e, 4, &a1, &a2, "integrateBar_LinearQuad"))
    return s;
  // The forward quad formula gathered by point: points 1 and 3 lie on the diagonal and belong to
  // both triangles, points 2 and 4 to one each. On a unit square this gives 1/3, 1/6, 1/3, 1/6,
  // which add up to the area. A change to the forward split must be repeated here, or the two stop
  // being transposes.
  const double w[4] = {(a1 + a2) / 3, a1 / 3, (a1 + a2) / 3, a2 / 3};
  for (int i = 0; i < rank; ++i)
    for (int k = 0; k < 4; ++k)
      d_bar[(point(d, b, e, k) - 1) * rank + i] += w[k] * r_bar[i];
  return 0;
}

int aim_integration(boundDiscr *d, const char *name, int b, int e, int rank, const double *data,
                    double *result)
{
  // Null data is allowed on all three routes and yields the element's area.
  return dispatch(
      Op::Integrate, d, name, b, e, [&] { return integrate_cell(d, b, e, rank, data, result); },
      [&] { return integration_LinearTriangle(d, b, e, rank, data, result); },
      [&] { return integration_LinearQuad(d, b, e, rank, data, result); });
}

int aim_integrateBar(boundDiscr *d, const char *name, int b, int e, int rank, const double *r_bar,
                     double *d_bar)
{
  // All three routes add to d_bar, so calling this over many elements accumulates the total.
  return dispatch(
      Op::IntegrateBar, d, name, b, e, [&] { return integrate_cell_bar(d, b, e, rank, r_bar, d_bar); },
      [&] { return integrateBar_LinearTriangle(d, b, e, rank, r_bar, d_bar); },
      [&] { return integrateBar_LinearQuad(d, b, e, rank, r_bar, d_bar); });
}

} // extern "C"
