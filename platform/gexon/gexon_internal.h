// gexon_internal.h: the kernel's private records, shared by its sources.
//
// Every object is a gxObject (public header) whose priv points to a
// gxPrivate. The private record holds what all classes share (context,
// owner, attributes) and one class-specific part:
//
//  - context: the list of its top-level objects (bodies, models,
//    tessellations), deleted in reverse order by GX_close;
//  - body: its topology objects in their fixed 1-based order, plus the
//    modelling library's shape (an opaque OccBody, defined in gexon_occ.h and
//    seen only by the sources that talk to OpenCASCADE);
//  - topology (node .. shell): index in the body, children and senses,
//    limits, and for loops the parameter-plane curve of each edge use;
//  - model: its bodies, then its tessellations;
//  - tessellation: per edge and face points and triangles (TessData).
//
// Nothing here includes OpenCASCADE, so the attribute, tessellation and
// uv-mapping sources compile quickly.
#pragma once

#include "gexon.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace gexon
{

struct Attr {
  std::string name;
  int type = 0;
  std::vector<int> ints;
  std::vector<double> reals;
  std::string text;
  const char *ptr = nullptr; // GX_ATTRPTR value
  int len() const;
};

struct OccBody;  // modelling-library data of a body (gexon_occ.h)
struct OccTopo;  // modelling-library data of one topological entity
struct TessData; // tessellation contents (gexon_tess.cpp)

struct BodyData {
  std::shared_ptr<OccBody> occ;
  // Topology in its fixed order; index i holds entity i+1.
  std::vector<ego> nodes, edges, loops, faces, shells;
  std::vector<ego> children; // what GX_getTopology lists for the body
  std::vector<int> child_senses;
  int users = 0; // models and tessellations that refer to the body
};

struct TopoData {
  int index = 0; // 1-based index in the body
  std::vector<ego> children;
  std::vector<int> senses;
  std::array<double, 4> limits{};
  std::shared_ptr<OccTopo> occ;
};

struct ModelData {
  std::vector<ego> bodies;
  std::vector<ego> tessellations;
  std::vector<ego> children; // bodies, then tessellations
};

struct ContextData {
  std::vector<ego> objects; // top-level objects in creation order
};

} // namespace gexon

struct gxPrivate {
  ego context = nullptr; // the owning context (itself for a context)
  ego top = nullptr;     // body of a topology or tessellation; model of a body in a model
  ego owner = nullptr;   // the model that owns this body or tessellation
  std::vector<gexon::Attr> attrs;
  std::unique_ptr<gexon::ContextData> ctx;
  std::unique_ptr<gexon::BodyData> body;
  std::unique_ptr<gexon::TopoData> topo;
  std::unique_ptr<gexon::ModelData> model;
  std::unique_ptr<gexon::TessData, void (*)(gexon::TessData *)> tess{nullptr, nullptr};
};

namespace gexon
{

// Validity checks: GX_SUCCESS or the status to answer.
int check(ego object);
int check_class(ego object, int oclass, int status_if_wrong);

// A new object of the class in the context, registered there when top_level.
// Null on allocation failure (the failure hook counts these too).
ego new_object(ego context, int oclass, int mtype, bool top_level);
// Frees an object record (not its children); removes it from its context.
void free_object(ego object);
// Deletes a body with its topology.
void delete_body(ego body);
void delete_tess(ego tess);
void delete_model(ego model);

// One step of the allocation-failure hook: true when this allocation must fail.
bool allocation_fails();

// Attribute helpers.
int copy_attrs(const std::vector<Attr> &from, std::vector<Attr> &to);

// Body construction from the modelling library lives in gexon_topo.cpp.
// Topology entity lists by class (GX_NODE .. GX_SHELL); null for others.
const std::vector<ego> *body_list(ego body, int oclass);
BodyData *body_of(ego object); // body data of a body, null otherwise

// Evaluation used by the tessellator (gexon_eval.cpp). Face: 18 values; edge: 9.
int eval_face(ego face, double u, double v, double *out);
int eval_edge(ego edge, double t, double *out);
// (u, v) of the loop use `use` (0-based across all loops of the face) at t.
int loop_use_uv(ego face, int loop, int use, double t, double *uv);
// Tessellation helpers for other sources.
ego tess_body(ego tess);
int tess_copy(ego tess, ego body, ego *copy);
double bbox_diagonal(ego body);

} // namespace gexon
