// DULM: a small parametric modeller. A model is a list of solid primitives
// whose numbers may name design parameters; building the model makes one
// kernel body per primitive (and per copy of a patterned primitive). Output
// parameters report values of the built model (a body's bounding box).
//
// Sensitivities: a velocity may be set on every element of the design
// parameters; the velocity of a point of a built body is then the derivative
// of its position along that direction. It is computed by central finite
// differences: the model is rebuilt at p + h*v and p - h*v, the entity of the
// same index is evaluated at the same parameters (t on an edge, (u, v) on a
// face) in both, and the difference is divided by 2h. A step of 0 asks for
// the modeller's own choice h = 1e-6 * max(1, |p|) (over the parameters that
// move); the step actually used is recorded in the model. A perturbed build
// whose topology (body, face, edge or node counts) differs from the model's
// fails with DULM_TOPO_CHANGED.
//
// Model file (JSON):
//   {"parameters": [{"name": "span", "value": 2.0},
//                   {"name": "box", "rows": 1, "columns": 3, "value": [1, 2, 3]}],
//    "bodies": [{"primitive": "box", "origin": [0, 0, 0], "size": ["span", 1, 1]},
//               {"primitive": "sphere", "center": [0, 0, 0], "radius": "r",
//                "copies": "n", "offset": [3, 0, 0]}],
//    "outputs": [{"name": "bbox", "body": 1}]}
// A number is a literal, "name" the parameter's first element, "name[k]" its
// k-th element (1-based, row by row), "-..." the negative. Primitives and
// their keys: box (origin, size), sphere (center, radius), cylinder (base,
// top, radius), cone (apex, base, radius), torus (center, axis, major,
// minor). "copies" (rounded to the nearest integer, at least 1) repeats a
// primitive, each copy moved by "offset" from the one before; a model holds
// at most DULM_MAX_BODIES bodies.
//
// The file is a regular file of at most DULM_MAX_FILE_BYTES. Refused with
// the line: nesting deeper than 256, a key given twice in one object, a text
// holding a NUL, a number beyond a double's range.
#ifndef DULM_H
#define DULM_H

#include "gexon.h"

#define DULM_API __attribute__((visibility("default")))

// Parameter types.
#define DULM_DESPMTR 500 // design parameter
#define DULM_OUTPMTR 501 // output parameter

// Entity kinds of velocity queries.
#define DULM_NODE 600
#define DULM_EDGE 601
#define DULM_FACE 602

// Most bodies one model may hold, and the largest model file read.
#define DULM_MAX_BODIES 1000
#define DULM_MAX_FILE_BYTES (16 << 20)

// Body type of an empty body-table entry.
#define DULM_NULLBODY 404

// Statuses (0 success).
#define DULM_BADARG (-201)       // a null or out-of-range argument
#define DULM_NOTFOUND (-202)     // no parameter of that name
#define DULM_BADINDEX (-203)     // parameter, row, column, body or entity index out of range
#define DULM_TOPO_CHANGED (-204) // a perturbed build has another topology
#define DULM_BUILD_FAILED (-205) // the kernel refused a primitive
#define DULM_BADFILE (-206)      // the model file is missing or not a model
#define DULM_TOOMANY (-207)      // a build would make more than DULM_MAX_BODIES bodies
#define DULM_MALLOC (-4)

struct dulmPrivate;

// One entry of the body table.
struct dulmBody {
  int onStack; // 1: the body is part of the built model
  int botype;  // the body's kind (GX_SOLIDBODY), DULM_NULLBODY when empty
  ego body;    // the kernel body, owned by the model
  ego tess;    // tessellation slot: set by callers of dulmGetTessVel, never freed here
};

// The model record. Callers read nbody, bodies[1..nbody] and fdStep, and may
// set a body's tess slot for the length of a call.
struct dulmModel {
  int nbody;
  dulmBody *bodies; // 1-based; entry 0 unused
  double fdStep;    // finite-difference step in use by the last velocity query
  dulmPrivate *priv;
};

// Loads a model file and builds it in the kernel context. Failures print one
// line "FILE: text" on standard output.
[[nodiscard]] DULM_API int dulmLoadModel(ego context, const char *path, dulmModel **model);
// Deletes the model and its bodies. Null is a no-op.
DULM_API void dulmFree(dulmModel *model);

// Number of parameters (design first, then output) and of bodies.
[[nodiscard]] DULM_API int dulmInfo(dulmModel *model, int *nparam, int *nbody);
// Type (DULM_DESPMTR, DULM_OUTPMTR), rows, columns and name (model-owned) of
// parameter ipmtr (1-based). Any output may be null.
[[nodiscard]] DULM_API int dulmGetPmtr(dulmModel *model, int ipmtr, int *type, int *nrow, int *ncol,
                                       const char **name);
// 1-based index of the parameter of that name, or DULM_NOTFOUND.
[[nodiscard]] DULM_API int dulmFindPmtr(dulmModel *model, const char *name, int *ipmtr);
// Value and derivative (along the current velocities) of element (irow,
// icol) of any parameter; output parameters are evaluated on the built model
// (derivatives by central differences as above).
[[nodiscard]] DULM_API int dulmGetValu(dulmModel *model, int ipmtr, int irow, int icol, double *value,
                                       double *dot);
// Sets element (irow, icol) of a design parameter (a finite value; others are
// DULM_BADARG); the model is rebuilt by the next dulmBuild.
[[nodiscard]] DULM_API int dulmSetValu(dulmModel *model, int ipmtr, int irow, int icol, double value);
// Rebuilds the bodies from the current values; nbody (may be null) is the
// new body count. Tessellation slots are cleared. DULM_TOOMANY when the
// copies would make more than DULM_MAX_BODIES bodies, DULM_BADINDEX when an
// output parameter's body would not exist; the model is then unchanged.
[[nodiscard]] DULM_API int dulmBuild(dulmModel *model, int *nbody);

// Velocity of one design-parameter element; ipmtr 0 clears every velocity.
[[nodiscard]] DULM_API int dulmSetVelocity(dulmModel *model, int ipmtr, int irow, int icol, double value);
// Finite-difference step (0: the modeller's choice).
[[nodiscard]] DULM_API int dulmSetFDstep(dulmModel *model, double step);
// Sets the output level and answers the previous one.
[[nodiscard]] DULM_API int dulmSetOutLevel(dulmModel *model, int level);

// Velocities of npnt points of entity `index` (kind DULM_NODE, DULM_EDGE or
// DULM_FACE) of body ibody at the points' parameters (t for an edge, u v for
// a face, nothing for a node); vels: 3 per point, the caller's array.
[[nodiscard]] DULM_API int dulmGetVel(dulmModel *model, int ibody, int kind, int index, int npnt,
                                      const double *params, double *vels);
// The same for the points of the tessellation in body ibody's tess slot: the
// points of node `index`, edge `index` or face `index`. vels: model-owned,
// valid until the next call on the model.
[[nodiscard]] DULM_API int dulmGetTessVel(dulmModel *model, int ibody, int kind, int index, int *npnt,
                                          const double **vels);

// Tool-module messages: a broadcast from one module and a request to hold a
// module for another, each shown as one line on standard output.
extern "C" DULM_API int tim_bcst(const char *module, const char *message);
extern "C" DULM_API int tim_hold(const char *module, const char *forModule);

#endif
