// Bodies, kept tessellations, data-transfer bounds and geometric
// sensitivities.
//
// Kept tessellations: the analysis' tessellation array has one slot per body
// (in body order) followed by slots for tessellations of bodies outside the
// analysis. Sensitivities come from the parametric modeller: a design
// velocity of 1 on one parameter element, then either a full rebuild
// (analytic, step 0) or the modeller's finite differences; the velocities of
// tessellation points are read per face, edge or node.
#include "aim_internal.h"
#include "aim_transfer.h"
#include "dulm.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace aimutil;

namespace
{

// The cast itself checks nothing, so the functions below call it after check_context has accepted
// the pointer.
aimContext *ctx_of(void *aimInfo)
{
  return static_cast<::aimContext *>(aimInfo);
}

// Only the pointer and the magic are tested. The object's name and blind may still be null, so
// callers test the ones they go on to use.
bool valid_object(const hostObject *o)
{
  return o != nullptr && o->magic == AIM_MAGIC;
}

// The tessellation's body and state; answers 1 for an open tessellation.
int tess_state(ego tess, ego *body, int *npts)
{
  int state = 0;
  // The state is dropped and the status passed on: callers treat a negative value as an error and
  // 1 as an open tessellation. npts may be null when the point count is not wanted, as in
  // aim_newTess.
  return GX_statusTessBody(tess, body, &state, npts);
}

// The first design parameter named `name` (1-based), with its size.
int find_design(dulmModel *model, const char *name, int *ipmtr, int *nrow, int *ncol)
{
  int nparam = 0, nbody = 0;
  int status = dulmInfo(model, &nparam, &nbody);
  if (status != 0)
    return status;
  for (int i = 1; i <= nparam; ++i) {
    int type = 0;
    const char *pname = nullptr;
    // A parameter whose query fails, or that has no name, is passed over and does not end the
    // search. Every query writes nrow and ncol, so they belong to the wanted parameter only when
    // the answer is 0.
    if (dulmGetPmtr(model, i, &type, nrow, ncol, &pname) == 0 && type == DULM_DESPMTR && pname &&
        std::strcmp(pname, name) == 0) {
      *ipmtr = i;
      return 0;
    }
  }
  return AIM_NOPARAM;
}

// The modeller's 1-based body that is built, not empty and is `body`.
int model_body(dulmModel *model, ego body)
{
  // The modeller counts bodies from 1, which leaves 0 free to mean that none matched.
  for (int i = 1; i <= model->nbody; ++i)
    if (model->bodies[i].onStack && model->bodies[i].botype != DULM_NULLBODY && model->bodies[i].body == body)
      return i;
  return 0;
}

// Puts a tessellation in a modeller body's slot for the life of the object.
struct SlotGuard {
  dulmModel *model;
  int ibody;
  ego saved;
  int level;
  // The old tessellation is saved in the initialiser list, before the constructor body overwrites
  // the slot. The output level is held at 0 for as long as the guard lives.
  SlotGuard(dulmModel *m, int b, ego tess) : model(m), ibody(b), saved(m->bodies[b].tess)
  {
    m->bodies[b].tess = tess;
    level = dulmSetOutLevel(m, 0);
  }
  // Running in the destructor puts the slot and the output level back on every return path,
  // including those taken when a velocity query fails.
  ~SlotGuard()
  {
    model->bodies[ibody].tess = saved;
    (void)dulmSetOutLevel(model, level); // restores the level; the one it replaces is not needed
  }
};

// The tessellation checks shared by the velocity queries.
int check_tess(ego tess, ego *body)
{
  if (!tess)
    return GX_NULLOBJ;
  // The magic is compared before the class, so the class is read only from something that has
  // proved to be a modelling object. The body found through the tessellation goes through the same
  // sequence.
  if (GXS_objMagic(tess) != GX_MAGIC)
    return GX_NOTOBJ;
  if (GXS_objClass(tess) != GX_TESSELLATION)
    return GX_NOTTESS;
  *body = GXS_tessBody(tess);
  if (!*body)
    return GX_NULLOBJ;
  if (GXS_objMagic(*body) != GX_MAGIC)
    return GX_NOTOBJ;
  if (GXS_objClass(*body) != GX_BODY)
    return GX_NOTBODY;
  return 0;
}

} // namespace

extern "C" {

int aim_getBodies(void *aimInfo, const char **bodiesText, int *numBody, ego **bodies)
{
  // The count and the array are cleared before the context is checked, so a caller that gets an
  // error still sees 0 bodies and a null array.
  if (numBody)
    *numBody = 0;
  if (bodies)
    *bodies = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  const hostAnalysis *a = ctx_of(aimInfo)->analysis;
  if (bodiesText)
    *bodiesText = a->bodiesText;
  if (numBody)
    *numBody = a->bodyCount;
  // This is the analysis' own array and not a copy, so the caller must not free it.
  if (bodies)
    *bodies = a->bodies;
  return 0;
}

// The answer 0 means the geometry counts as new and AIM_NOCHANGE that it does not. With
// geometrySequence 5 and runSequence 7 the result is AIM_NOCHANGE; with 7 and 7 it is 0, since
// only a strictly older geometry is unchanged. forceNew skips the comparison.
int aim_newGeometry(void *aimInfo)
{
  if (int status = check_context(aimInfo))
    return status;
  const aimContext *c = ctx_of(aimInfo);
  if (c->analysis->forceNew)
    return 0;
  return c->problem->geometrySequence < c->analysis->runSequence ? AIM_NOCHANGE : 0;
}

int aim_newAnalysisIn(void *aimInfo, int index)
{
  if (int status = check_context(aimInfo))
    return status;
  const aimContext *c = ctx_of(aimInfo);
  // Inputs are numbered from 1 to inputCount, hence the index - 1 below. The range is checked even
  // when forceNew would settle the answer.
  if (index < 1 || index > c->analysis->inputCount)
    return AIM_BADVALUE;
  if (c->analysis->forceNew)
    return 0;
  return c->analysis->inputs[index - 1]->ownerSequence < c->analysis->runSequence ? AIM_NOCHANGE : 0;
}

// Registers a tessellation under its body. A body of the analysis uses the slot with its own
// index; any other body is looked for in the slots behind those, and a new slot is appended if it
// has none. A different tessellation already kept for the body is deleted through aim_deleteTess,
// so at most one stays registered for it.
int aim_newTess(void *aimInfo, ego tess)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!tess)
    return GX_NULLOBJ;
  if (GXS_objMagic(tess) != GX_MAGIC)
    return GX_NOTOBJ;
  hostAnalysis *a = ctx_of(aimInfo)->analysis;
  // The array is made on first use, zeroed, with one slot per body. A null slot means that the
  // body has no tessellation yet.
  if (!a->tessellations && a->bodyCount > 0) {
    a->tessellations = static_cast<ego *>(GX_calloc(a->bodyCount, sizeof(ego)));
    if (!a->tessellations)
      return AIM_NOMEMORY;
    a->tessCount = a->bodyCount;
  }
  ego body = nullptr;
  int status = tess_state(tess, &body, nullptr);
  if (status < 0)
    return status;
  // An open tessellation is refused before any slot is touched.
  if (status == 1)
    return AIM_BADTESS;
  for (int i = 0; i < a->bodyCount; ++i)
    if (a->bodies[i] == body) {
      // Registering the same tessellation again must not delete it, hence the comparison with tess
      // before the old one is dropped.
      if (a->tessellations[i] && a->tessellations[i] != tess) {
        status = aim_deleteTess(aimInfo, a->tessellations[i]);
        if (status != 0)
          return status;
      }
      a->tessellations[i] = tess;
      return 0;
    }
  // The slots past bodyCount have no fixed body, so each tessellation found there is asked for its
  // own. Emptied slots are skipped and not refilled.
  for (int i = a->bodyCount; i < a->tessCount; ++i) {
    if (!a->tessellations[i])
      continue;
    ego other = nullptr;
    status = tess_state(a->tessellations[i], &other, nullptr);
    if (status < 0)
      return status;
    if (status == 1)
      return AIM_BADTESS;
    if (other == body) {
      // The deletion sits behind the comparison, so it runs only when the slot holds another
      // tessellation.
      if (a->tessellations[i] != tess && (status = aim_deleteTess(aimInfo, a->tessellations[i])) != 0)
        return status;
      a->tessellations[i] = tess;
      return 0;
    }
  }
  // The result goes to a separate pointer first: if the array cannot grow, the analysis keeps its
  // old array and count.
  void *grown = GX_reall(a->tessellations, (static_cast<size_t>(a->tessCount) + 1) * sizeof(ego));
  if (!grown)
    return AIM_NOMEMORY;
  a->tessellations = static_cast<ego *>(grown);
  a->tessellations[a->tessCount++] = tess;
  return 0;
}

// Every reference to the tessellation is cleared before the object itself is deleted: first in the
// discretisations of the problem's bounds, then in the analysis' slots. Deleting first would leave
// those pointers dangling.
int aim_deleteTess(void *aimInfo, ego tess)
{
  // A null context is reported here as AIM_BADCONTEXT, which leaves AIM_NULLCONTEXT from the loop
  // below to mean a bound without a record.
  if (int status = check_context(aimInfo))
    return status == AIM_NULLCONTEXT ? AIM_BADCONTEXT : status;
  if (GXS_objMagic(tess) != GX_MAGIC)
    return GX_NOTOBJ;
  const aimContext *c = ctx_of(aimInfo);
  hostProblem *p = c->problem;
  // The walk covers the bounds of the whole problem, because vertex sets of other analyses may
  // refer to the same tessellation.
  for (int b = 0; b < p->boundCount; ++b) {
    const hostObject *bound = p->bounds[b];
    if (!valid_object(bound) || !bound->name)
      continue;
    const hostBound *rec = static_cast<const hostBound *>(bound->blind);
    if (!rec)
      return AIM_NULLCONTEXT;
    for (int v = 0; v < rec->vertexSetCount; ++v) {
      const hostObject *vs = rec->vertexSets[v];
      if (!valid_object(vs) || !vs->blind)
        continue;
      const hostVertexSet *set = static_cast<const hostVertexSet *>(vs->blind);
      boundDiscr *discr = static_cast<boundDiscr *>(set->discr);
      if (!discr)
        continue;
      for (int k = 0; k < discr->numBodies; ++k)
        if (discr->bodys[k].tessellation == tess)
          discr->bodys[k].tessellation = nullptr;
      for (int d = 0; d < set->dataSetCount; ++d) {
        hostObject *ds = set->dataSets[d];
        if (!valid_object(ds) || !ds->blind)
          continue;
        hostDataSet *data = static_cast<hostDataSet *>(ds->blind);
        // A data set of kind 4 named "xyz" keeps its values; the others visited here lose theirs.
        if (data->dataKind == 4 && ds->name && std::strcmp(ds->name, "xyz") == 0)
          continue;
        GX_free(data->data);
        // The null pointer and the zero count go together. For a data set with a computed source,
        // aim_getDataSet later takes the null pointer as a sign to answer AIM_OUTOFDATE.
        data->data = nullptr;
        data->pointCount = 0;
      }
    }
  }
  // Slots are emptied in place and tessCount stays as it is, because closing the gap would break
  // the match between slot index and body index.
  hostAnalysis *a = c->analysis;
  for (int i = 0; i < a->tessCount; ++i)
    if (a->tessellations[i] == tess)
      a->tessellations[i] = nullptr;
  return GX_deleteObject(tess);
}

// Lists the bounds that have a vertex set belonging to this analysis. The array is allocated for
// the caller, but the strings in it remain the bounds' own names and must not be freed with it.
int aim_getBounds(void *aimInfo, int *numBounds, char ***boundNames)
{
  if (numBounds)
    *numBounds = 0;
  if (boundNames)
    *boundNames = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  if (!numBounds || !boundNames)
    return AIM_NULLVALUE;
  const aimContext *c = ctx_of(aimInfo);
  const hostProblem *p = c->problem;
  if (p->boundCount <= 0)
    return 0;
  // Room is taken for all bounds, the largest number that can match. With 3 bounds of which 1
  // matches, the array has space for 3 names and *numBounds is 1.
  char **names = static_cast<char **>(GX_alloc(static_cast<size_t>(p->boundCount) * sizeof(char *)));
  if (!names)
    return AIM_NOMEMORY;
  int n = 0;
  for (int b = 0; b < p->boundCount; ++b) {
    const hostObject *bound = p->bounds[b];
    if (!valid_object(bound) || !bound->name || !bound->blind)
      continue;
    const hostBound *rec = static_cast<const hostBound *>(bound->blind);
    for (int v = 0; v < rec->vertexSetCount; ++v) {
      const hostObject *vs = rec->vertexSets[v];
      if (valid_object(vs) && vs->blind && static_cast<const hostVertexSet *>(vs->blind)->analysisObject &&
          static_cast<const hostVertexSet *>(vs->blind)->analysisObject->blind == c->analysis) {
        names[n++] = bound->name;
        // Leaving at the first match lists a bound once, even if several of its vertex sets belong
        // to the analysis.
        break;
      }
    }
  }
  // With no match the array is released, and the caller keeps the 0 and null set at the start.
  if (n == 0) {
    GX_free(names);
    return 0;
  }
  *numBounds = n;
  *boundNames = names;
  return 0;
}

// Finds the bound by name and then its first vertex set owned by this analysis. The caller
// receives the stored pointer itself. A bound in which the analysis has no vertex set ends in
// AIM_NOTFOUND, just like an unknown name.
int aim_getDiscr(void *aimInfo, const char *boundName, void **discr)
{
  if (discr)
    *discr = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  if (!boundName || !discr)
    return AIM_NULLVALUE;
  const aimContext *c = ctx_of(aimInfo);
  const hostProblem *p = c->problem;
  if (p->boundCount <= 0)
    return AIM_NOTFOUND;
  for (int b = 0; b < p->boundCount; ++b) {
    const hostObject *bound = p->bounds[b];
    if (!valid_object(bound) || !bound->name || std::strcmp(bound->name, boundName) != 0)
      continue;
    const hostBound *rec = static_cast<const hostBound *>(bound->blind);
    if (!rec)
      return AIM_NULLCONTEXT;
    for (int v = 0; v < rec->vertexSetCount; ++v) {
      const hostObject *vs = rec->vertexSets[v];
      if (!valid_object(vs) || !vs->blind)
        continue;
      const hostVertexSet *set = static_cast<const hostVertexSet *>(vs->blind);
      if (set->analysisObject && set->analysisObject->blind == c->analysis) {
        *discr = set->discr;
        return 0;
      }
    }
  }
  return AIM_NOTFOUND;
}

int aim_getDiscrState(void *aimInfo, const char *boundName)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!boundName)
    return AIM_NULLVALUE;
  const hostProblem *p = ctx_of(aimInfo)->problem;
  for (int b = 0; b < p->boundCount; ++b) {
    const hostObject *bound = p->bounds[b];
    if (!valid_object(bound) || !bound->name || std::strcmp(bound->name, boundName) != 0)
      continue;
    if (!bound->blind)
      return AIM_NULLCONTEXT;
    // A bound older than the geometry is out of date: 4 against 5 gives AIM_OUTOFDATE, 5 against 5
    // gives 0.
    return bound->ownerSequence < p->geometrySequence ? AIM_OUTOFDATE : 0;
  }
  return AIM_NOTFOUND;
}

// Works from a discretisation and not from a context, which it reaches through contextRef. The
// data set is looked up by name in the vertex set that holds exactly this discretisation for this
// analysis. The values are handed out without copying, so they stay with the data set.
int aim_getDataSet(void *discrIn, const char *dataSetName, int *method, int *nPoint, int *rank, double **data,
                   char **units)
{
  if (method)
    *method = 0;
  if (nPoint)
    *nPoint = 0;
  if (rank)
    *rank = 0;
  if (data)
    *data = nullptr;
  if (!discrIn)
    return AIM_NULLCONTEXT;
  const boundDiscr *discr = static_cast<const boundDiscr *>(discrIn);
  if (int status = check_context(discr->contextRef))
    return status;
  const aimContext *c = static_cast<const aimContext *>(discr->contextRef);
  // Data sets can be read only while the context is in its AIM_PHASE_PRE entry point.
  if (c->entryPoint != AIM_PHASE_PRE)
    return AIM_BADENTRY;
  if (!dataSetName || !method || !nPoint || !rank || !data)
    return AIM_NULLVALUE;
  const hostProblem *p = c->problem;
  for (int b = 0; b < p->boundCount; ++b) {
    const hostObject *bound = p->bounds[b];
    if (!valid_object(bound) || !bound->blind)
      continue;
    const hostBound *rec = static_cast<const hostBound *>(bound->blind);
    for (int v = 0; v < rec->vertexSetCount; ++v) {
      const hostObject *vs = rec->vertexSets[v];
      if (!valid_object(vs) || !vs->blind)
        continue;
      const hostVertexSet *set = static_cast<const hostVertexSet *>(vs->blind);
      if (!set->analysisObject || set->analysisObject->blind != c->analysis || set->discr != discrIn)
        continue;
      for (int d = 0; d < set->dataSetCount; ++d) {
        const hostObject *ds = set->dataSets[d];
        if (!valid_object(ds) || !ds->name || std::strcmp(ds->name, dataSetName) != 0)
          continue;
        const hostDataSet *rec2 = static_cast<const hostDataSet *>(ds->blind);
        if (!rec2)
          return AIM_NULLCONTEXT;
        auto answer = [&](const hostDataSet *r) {
          *method = r->method;
          *nPoint = r->pointCount;
          *rank = r->rank;
          *data = r->data;
          if (units)
            *units = r->dataUnits;
          return 0;
        };
        // Kinds other than 0 are answered directly. Kind 0 takes its values from another data set,
        // so the age of that source decides what follows.
        if (rec2->dataKind != 0)
          return answer(rec2);
        if (!valid_object(rec2->source) || rec2->source->type != HOST_DATASET)
          return AIM_BADTESS;
        // A source sequence other than 0 is compared with that of the data set. Source 7 against
        // data set 5 is out of date; source 5 against 5 is answered if the values are present.
        if (rec2->source->ownerSequence != 0) {
          if (rec2->source->ownerSequence > ds->ownerSequence || !rec2->data)
            return AIM_OUTOFDATE;
          return answer(rec2);
        }
        // While the source sequence is still 0, the starting values stand in. They are given as a
        // single point with rank numbers, whatever the real point count will be.
        if (!rec2->startData)
          return AIM_OUTOFDATE;
        *method = rec2->method;
        *rank = rec2->rank;
        *nPoint = 1;
        *data = rec2->startData;
        return 0;
      }
    }
  }
  return AIM_NOTFOUND;
}

// Adds a request such as "name" or "name[row,column]" to the registry and appends a matching
// derivative record to the geometry outputs. aim_setSensitivity relies on this pairing: registry
// entry r is served by dots[r] of an output.
int aim_registerGIN(hostProblem *problem, const char *request)
{
  if (!problem || !request)
    return AIM_NULLCONTEXT;
  const std::string text = request;
  const size_t bracket = text.find('[');
  // Without a bracket the position is npos, and substr then takes the whole text as the name.
  const std::string name = text.substr(0, bracket);
  int row = 0, col = 0;
  if (bracket != std::string::npos) {
    const char *at = request + bracket + 1;
    // "span[2,3]" gives row 2, column 3. "span[2]" gives row 2 and leaves column 0, which the
    // check further down refuses. If no row can be read, it becomes 0, which stands for the whole
    // parameter.
    if (std::strchr(at, ',')) {
      if (std::sscanf(at, "%d,%d", &row, &col) < 1)
        row = 0;
    } else if (std::sscanf(at, "%d", &row) != 1) {
      row = 0;
    }
  }
  int index = 0;
  for (int i = 0; i < problem->geometryInCount; ++i)
    if (valid_object(problem->geometryIn[i]) && problem->geometryIn[i]->name &&
        name == problem->geometryIn[i]->name) {
      index = i + 1;
      break;
    }
  if (index == 0) {
    std::printf(" VORN Error: Object Not Found: %s (vorn_getDeriv)!\n", name.c_str());
    return AIM_NOTFOUND;
  }
  const hostValue *value = static_cast<const hostValue *>(problem->geometryIn[index - 1]->blind);
  if (!value) {
    std::printf(" VORN Error: Object: %s has NULL pointer (vorn_getDeriv)!\n", name.c_str());
    return AIM_NOVALUE;
  }
  if (row < 1) {
    // Both indices are set to 0 so that all requests for the whole parameter compare equal in the
    // duplicate search.
    row = col = 0;
  } else {
    // A single value takes no index at all, so even [1,1] is refused for it.
    if (value->rows == 1 && value->columns == 1) {
      std::printf(" VORN Error: Object: %s has no index (vorn_getDeriv)!\n", name.c_str());
      return AIM_RANGEERR;
    }
    if (col < 1) {
      std::printf(" VORN Error: Object: both indices in %s must be positive (vorn_getDeriv)!\n", request);
      return AIM_RANGEERR;
    }
    if (row > value->rows) {
      std::printf(" VORN Error: Object: %s irow = %d [1-%d] (vorn_getDeriv)!\n", name.c_str(), row,
                  value->rows);
      return AIM_RANGEERR;
    }
    if (col > value->columns) {
      std::printf(" VORN Error: Object: %s icol = %d [1-%d] (vorn_getDeriv)!\n", name.c_str(), col,
                  value->columns);
      return AIM_RANGEERR;
    }
  }
  // A duplicate is found by object and indices, not by text, and is a success that adds nothing.
  // "a[1,2]" and "a[1, 2]" are therefore the same request.
  for (int i = 0; i < problem->registryCount; ++i)
    if (problem->registry[i].objectIndex == index && problem->registry[i].row == row &&
        problem->registry[i].column == col)
      return 0;
  void *grown = GX_reall(problem->registry,
                         (static_cast<size_t>(problem->registryCount) + 1) * sizeof(hostRegistryEntry));
  if (!grown) {
    std::printf(" VORN Error: Cant ReAlloc registry for %s (vorn_getDeriv)!\n", request);
    return AIM_NOMEMORY;
  }
  problem->registry = static_cast<hostRegistryEntry *>(grown);
  // A request for the whole parameter needs one derivative for each of its values; a request for
  // one element needs a single one.
  const int count = row == 0 ? value->length : 1;
  for (int i = 0; i < problem->geometryOutCount; ++i) {
    hostObject *o = problem->geometryOut[i];
    if (!valid_object(o) || !o->blind)
      continue;
    hostValue *out = static_cast<hostValue *>(o->blind);
    void *dots = GX_reall(out->dots, (static_cast<size_t>(out->dotCount) + 1) * sizeof(hostDot));
    if (!dots) {
      std::printf(" VORN Error: Cant Malloc dots for %s (vorn_getDeriv)!\n", o->name);
      return AIM_NOMEMORY;
    }
    out->dots = static_cast<hostDot *>(dots);
    // The values pointer starts as null; aim_setSensitivity allocates the numbers when it first
    // has a derivative to store.
    out->dots[out->dotCount] = hostDot{GX_strdup(request), count, nullptr};
    ++out->dotCount;
  }
  hostRegistryEntry &e = problem->registry[problem->registryCount];
  e.name = GX_strdup(request);
  e.objectIndex = index;
  e.row = row;
  e.column = col;
  // The count rises only after the entry is filled in, so a failure above leaves the registry with
  // its old length.
  ++problem->registryCount;
  return 0;
}

// Makes one element of a design parameter the current one. It sets the velocity and the step,
// rebuilds if the step is 0, and stores the derivatives of the geometry outputs in the matching
// registry entries. aim_getSensitivity depends on the state left here, and aim_tessSensitivity
// calls this itself when another element is current.
int aim_setSensitivity(void *aimInfo, const char *GIname, int irow, int icol)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!GIname)
    return AIM_NULLNAME;
  if (irow < 1 || icol < 1)
    return AIM_RANGEERR;
  aimContext *c = ctx_of(aimInfo);
  hostProblem *p = c->problem;
  dulmModel *model = p->modeller;
  if (!model)
    return AIM_NOMODEL;
  int ipmtr = 0, nrow = 0, ncol = 0;
  int status = find_design(model, GIname, &ipmtr, &nrow, &ncol);
  if (status != 0)
    return status;
  if (irow > nrow || icol > ncol)
    return AIM_RANGEERR;
  double step = p->stepSize;
  // A negative step size for the problem hands the choice to the parameter's own steps. If it has
  // none, the step stays 0 and the analytic way is used.
  if (step < 0) {
    step = 0;
    for (int i = 0; i < p->geometryInCount; ++i) {
      const hostObject *o = p->geometryIn[i];
      if (valid_object(o) && o->name && std::strcmp(o->name, GIname) == 0) {
        const hostValue *v = static_cast<const hostValue *>(o->blind);
        if (!v)
          return AIM_NOVALUE;
        if (v->elementSteps)
          step = v->elementSteps[(irow - 1) * v->columns + (icol - 1)];
        break;
      }
    }
  }
  // The current element is forgotten before anything changes in the modeller. If a later step
  // fails, aim_getSensitivity answers AIM_BADENTRY and does not read half-prepared velocities.
  c->sensParameter = c->sensRow = c->sensColumn = 0;
  if ((status = dulmSetVelocity(model, 0, 0, 0, 0.0)) != 0 ||
      (status = dulmSetVelocity(model, ipmtr, irow, icol, 1.0)) != 0 ||
      (status = dulmSetFDstep(model, step)) != 0)
    return status;
  if (p->outLevel > 0)
    std::printf(" VORN Info: Building sensitivity information for: %s[%d,%d]\n", GIname, irow, icol);
  if (step == 0) {
    // The build runs with output level 0, and the level is put back before the status is examined,
    // so a failed build restores it too.
    const int level = dulmSetOutLevel(model, 0);
    status = dulmBuild(model, nullptr);
    (void)dulmSetOutLevel(model, level); // restores the level; the one it replaces is not needed
    if (status != 0) {
      std::printf(" VORN Info: %s[%d,%d] build sensitivity status = %d\n", GIname, irow, icol, status);
      std::fflush(stdout);
      return status;
    }
  }
  std::fflush(stdout);
  if (model->fdStep != 0)
    std::printf(" VORN Info: Sensitivity FD step %le used for: %s[%d,%d]\n", model->fdStep, GIname, irow,
                icol);
  // The plain name registers the whole parameter, row 0 and column 0. If that entry exists
  // already, the call changes nothing.
  if ((status = aim_registerGIN(p, GIname)) != 0)
    return status;

  for (int r = 0; r < p->registryCount; ++r) {
    const hostRegistryEntry &e = p->registry[r];
    if (e.objectIndex < 1 || e.objectIndex > p->geometryInCount)
      continue;
    const hostValue *gin = static_cast<const hostValue *>(p->geometryIn[e.objectIndex - 1]->blind);
    if (!gin || gin->modellerIndex != ipmtr)
      continue;
    // An entry takes part if it names exactly this element or stands for the whole parameter, so
    // one call may fill several entries.
    if (!((e.row == irow || e.row <= 0) && (e.column == icol || e.column <= 0)))
      continue;
    // A whole-parameter entry has one place per element, row by row: for 3 columns, [2,1] goes to
    // 3 * 1 + 0 = 3. A single-element entry has only place 0.
    const int slot = e.row > 0 ? 0 : gin->columns * (irow - 1) + (icol - 1);
    for (int o = 0; o < p->geometryOutCount; ++o) {
      hostObject *obj = p->geometryOut[o];
      if (!valid_object(obj) || !obj->blind)
        continue;
      hostValue *out = static_cast<hostValue *>(obj->blind);
      if (!out->dots || r >= out->dotCount)
        continue;
      hostDot &dot = out->dots[r];
      if (!dot.values) {
        const size_t n = static_cast<size_t>(out->length) * dot.count;
        dot.values = static_cast<double *>(GX_alloc(n * sizeof(double)));
        if (!dot.values)
          return AIM_NOMEMORY;
        // This call fills one place per output value. The number -99999999.0 marks the places of
        // parameter elements whose derivatives have not been stored yet.
        for (size_t k = 0; k < n; ++k)
          dot.values[k] = -99999999.0;
      }
      for (int i = 1; i <= out->rows; ++i)
        for (int j = 1; j <= out->columns; ++j) {
          double value = 0, derivative = 0;
          status = dulmGetValu(model, out->modellerIndex, i, j, &value, &derivative);
          if (status != 0)
            return status;
          const int element = (i - 1) * out->columns + (j - 1);
          // The derivatives of one output value lie side by side. Output element 2 with 6
          // derivatives each and slot 3 is stored at 2 * 6 + 3 = 15.
          dot.values[element * dot.count + slot] = derivative;
        }
    }
  }
  // The element is recorded last, once all derivatives are stored.
  c->sensParameter = ipmtr;
  c->sensRow = irow;
  c->sensColumn = icol;
  return 0;
}

// Reads the velocities of one node (ttype 0), edge (1 or -1) or face (2 or -2) for the element set
// by aim_setSensitivity. On success the caller owns the array of 3 numbers per point; on failure
// it gets 0 and null.
int aim_getSensitivity(void *aimInfo, ego tess, int ttype, int index, int *npts, double **dxyz)
{
  if (npts)
    *npts = 0;
  if (dxyz)
    *dxyz = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  const aimContext *c = ctx_of(aimInfo);
  // A zero parameter means that no aim_setSensitivity call has completed, so there are no
  // velocities to ask for.
  if (c->sensParameter == 0)
    return AIM_BADENTRY;
  if (ttype < -2 || ttype > 2)
    return AIM_BADVALUE;
  if (index < 1)
    return AIM_RANGEERR;
  dulmModel *model = c->problem->modeller;
  if (!model)
    return AIM_NOMODEL;
  if (!npts || !dxyz)
    return AIM_NULLVALUE;
  ego body = nullptr;
  int status = check_tess(tess, &body);
  if (status != 0)
    return status;
  const int ibody = model_body(model, body);
  if (ibody == 0)
    return AIM_NOTFOUND;
  // The modeller works with the tessellation in its body's slot, so the caller's one is placed
  // there until this function returns.
  SlotGuard guard(model, ibody, tess);
  int n = 0;
  const double *params = nullptr;
  if (ttype == 0) {
    n = 1;
  } else if (ttype == 1 || ttype == -1) {
    const double *xyz = nullptr;
    status = GX_getTessEdge(tess, index, &n, &xyz, &params);
  } else {
    const double *xyz = nullptr;
    const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
    int ntri = 0;
    status = GX_getTessFace(tess, index, &n, &xyz, &params, &ptype, &pindex, &ntri, &tris, &tric);
  }
  if (status != 0)
    return status;
  if (n <= 0)
    return AIM_NULLVALUE;
  double *v = static_cast<double *>(GX_alloc(3 * static_cast<size_t>(n) * sizeof(double)));
  if (!v)
    return AIM_NOMEMORY;
  const int kind = ttype == 0 ? DULM_NODE : (ttype == 1 || ttype == -1) ? DULM_EDGE : DULM_FACE;
  // The positive types fetch the velocities at the tessellation's own points. The negative ones
  // and the node pass the parameters to dulmGetVel, which writes straight into v.
  if (ttype == 1 || ttype == 2) {
    int m = 0;
    const double *vels = nullptr;
    status = dulmGetTessVel(model, ibody, kind, index, &m, &vels);
    // The point counts must agree before the copy, since v has room for n points only.
    if (status == 0 && m != n)
      status = AIM_BADTESS;
    if (status == 0)
      std::memcpy(v, vels, 3 * static_cast<size_t>(n) * sizeof(double));
  } else {
    status = dulmGetVel(model, ibody, kind, index, n, params, v);
  }
  if (status != 0) {
    GX_free(v);
    return status;
  }
  if (model->fdStep != 0)
    std::printf(" VORN Info: Sensitivity FD step %le\n", model->fdStep);
  *npts = n;
  *dxyz = v;
  return 0;
}

// Gives the velocities of all points of a tessellation in its global numbering, whereas
// aim_getSensitivity serves a single face, edge or node.
int aim_tessSensitivity(void *aimInfo, const char *GIname, int irow, int icol, ego tess, int *npts,
                        double **dxyz)
{
  if (npts)
    *npts = 0;
  if (dxyz)
    *dxyz = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  if (!GIname)
    return AIM_NULLNAME;
  if (irow < 1 || icol < 1)
    return AIM_RANGEERR;
  aimContext *c = ctx_of(aimInfo);
  dulmModel *model = c->problem->modeller;
  if (!model)
    return AIM_NOMODEL;
  if (!npts || !dxyz)
    return AIM_NULLVALUE;
  if (!tess)
    return GX_NULLOBJ;
  if (GXS_objMagic(tess) != GX_MAGIC)
    return GX_NOTOBJ;
  if (GXS_objClass(tess) != GX_TESSELLATION)
    return GX_NOTTESS;
  ego body = nullptr;
  int total = 0;
  int status = tess_state(tess, &body, &total);
  if (status < 0)
    return status;
  if (status == 1)
    return -31;
  if ((status = check_tess(tess, &body)) != 0)
    return status;
  int nface = 0, nedge = 0;
  if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr)) != 0 ||
      (status = GX_getBodyTopos(body, nullptr, GX_EDGE, &nedge, nullptr)) != 0)
    return status;
  const int ibody = model_body(model, body);
  if (ibody == 0)
    return AIM_NOTFOUND;
  int ipmtr = 0, nrow = 0, ncol = 0;
  if ((status = find_design(model, GIname, &ipmtr, &nrow, &ncol)) != 0)
    return status;
  if (irow > nrow || icol > ncol)
    return AIM_RANGEERR;
  // The velocities are set up again only when another element was current. Asking for several
  // bodies with the same element therefore costs one rebuild at most.
  if (ipmtr != c->sensParameter || irow != c->sensRow || icol != c->sensColumn)
    if ((status = aim_setSensitivity(aimInfo, GIname, irow, icol)) != 0)
      return status;
  // Zeroed memory gives velocity 0 to any point that the loops below do not reach.
  double *v = static_cast<double *>(GX_calloc(3 * static_cast<size_t>(total), sizeof(double)));
  if (!v)
    return AIM_NOMEMORY;
  {
    SlotGuard guard(model, ibody, tess);
    double xyz[3];
    // Copies the velocities of each face or edge to the global places of its points. The sign
    // tells GX_localToGlobal which is meant: a positive index for a face, a negative one for an
    // edge. A point shared by several faces is written more than once, and the last one stays.
    auto scatter = [&](int kind, int count, int sign) {
      for (int e = 1; e <= count; ++e) {
        int m = 0;
        const double *vels = nullptr;
        int s = dulmGetTessVel(model, ibody, kind, e, &m, &vels);
        for (int k = 1; s == 0 && k <= m; ++k) {
          int g = 0;
          s = GX_localToGlobal(tess, sign * e, k, &g);
          // A degenerate point has no global place to write to, so it is passed over without
          // ending the copy.
          if (s == GX_DEGEN) {
            s = 0;
            continue;
          }
          // Global numbers start at 1, and the check keeps the copy inside v: number 4 is written
          // at offset 9.
          if (s == 0 && (g < 1 || g > total))
            s = AIM_BADTESS;
          if (s == 0)
            std::memcpy(v + 3 * (g - 1), vels + 3 * (k - 1), 3 * sizeof(double));
        }
        if (s != 0)
          return s;
      }
      return 0;
    };
    // Faces are used whenever there are any. A body without faces goes edge by edge, unless its
    // one edge is the degenerate edge of a node body, which has a single velocity.
    if (nface > 0) {
      status = scatter(DULM_FACE, nface, 1);
    } else if (nedge != 1 || aim_isNodeBody(body, xyz) != 0) {
      status = scatter(DULM_EDGE, nedge, -1);
    } else {
      int m = 0;
      const double *vels = nullptr;
      status = dulmGetTessVel(model, ibody, DULM_NODE, 1, &m, &vels);
      if (status == 0 && m >= 1 && total >= 1)
        std::memcpy(v, vels, 3 * sizeof(double));
    }
  }
  if (status != 0) {
    GX_free(v);
    return status;
  }
  if (model->fdStep != 0)
    std::printf(" VORN Info: Sensitivity FD step %le used for: %s[%d,%d]\n", model->fdStep, GIname, irow,
                icol);
  *npts = total;
  *dxyz = v;
  return 0;
}

// Answers 0 for a wire body made of one loop with one degenerate edge, that is a single point, 1
// for any other body, and an error code if a query fails. It goes down from body to loop, edge and
// node, and each query overwrites the variables of the one before, so the order of the tests
// matters.
int aim_isNodeBody(ego body, double *xyz)
{
  ego geom = nullptr, *kids = nullptr;
  int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
  double limits[4];
  int status = GX_getTopology(body, &geom, &oclass, &mtype, limits, &nchild, &kids, &senses);
  if (status != 0)
    return status;
  if (oclass != GX_BODY)
    return GX_NOTBODY;
  if (mtype != GX_WIREBODY || nchild != 1)
    return 1;
  ego loop = kids[0];
  if ((status = GX_getTopology(loop, &geom, &oclass, &mtype, limits, &nchild, &kids, &senses)) != 0)
    return status;
  if (nchild != 1)
    return 1;
  ego edge = kids[0];
  if ((status = GX_getTopology(edge, &geom, &oclass, &mtype, limits, &nchild, &kids, &senses)) != 0)
    return status;
  if (mtype != GX_DEGENERATE)
    return 1;
  if (nchild != 1)
    return GX_WRITERR; // -21: a degenerate edge with another node count
  if ((status = GX_getTopology(kids[0], &geom, &oclass, &mtype, limits, &nchild, &kids, &senses)) != 0)
    return status;
  // For a node, the first three limits hold its coordinates. xyz may be null when only the answer
  // matters.
  if (xyz) {
    xyz[0] = limits[0];
    xyz[1] = limits[1];
    xyz[2] = limits[2];
  }
  return 0;
}

int aim_setStepSize(void *aimInfo, double stepSize)
{
  if (int status = check_context(aimInfo))
    return status;
  // The value is stored unchecked for the whole problem and is read by aim_setSensitivity: 0
  // selects the analytic rebuild, a positive value is the finite-difference step, and a negative
  // one selects the steps kept with the parameter.
  ctx_of(aimInfo)->problem->stepSize = stepSize;
  return 0;
}

int aim_getStepSize(void *aimInfo, double *stepSize)
{
  // The result is cleared first, so a refused context leaves 0. On success the stored value comes
  // back as it was set, which may be negative.
  if (stepSize)
    *stepSize = 0;
  if (int status = check_context(aimInfo))
    return status;
  if (!stepSize)
    return AIM_NULLVALUE;
  *stepSize = ctx_of(aimInfo)->problem->stepSize;
  return 0;
}

} // extern "C"
