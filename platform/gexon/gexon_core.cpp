// Kernel memory, contexts, object records, deletion and attributes.

#include "gexon_internal.h"

#include <Standard_Version.hxx>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

// Process-wide allocation-failure hook: counts kernel allocations down to
// the one that must fail. Lives for the process; 0 means off.
struct FailHook {
  int countdown = 0;
} fail_hook;

} // namespace

namespace gexon
{

// Each call while the hook is on uses up one count, so ask once per allocation. Reaching 0 fails
// that request and switches the hook off.
bool allocation_fails()
{
  if (fail_hook.countdown <= 0)
    return false;
  if (--fail_hook.countdown == 0)
    return true;
  return false;
}

// Coordinate systems share reals with plain real attributes, a string counts its characters
// without the terminator, and other types, pointers among them, count as one value.
int Attr::len() const
{
  switch (type) {
  case GX_ATTRINT:
    return static_cast<int>(ints.size());
  case GX_ATTRREAL:
  case GX_ATTRCSYS:
    return static_cast<int>(reals.size());
  case GX_ATTRSTRING:
    return static_cast<int>(text.size());
  default:
    return 1;
  }
}

// Null is tested before magic is read, and priv is tested here so that callers can follow
// object->priv after GX_SUCCESS without testing it again.
int check(ego object)
{
  if (object == nullptr)
    return GX_NULLOBJ;
  if (object->magic != GX_MAGIC || object->priv == nullptr)
    return GX_NOTOBJ;
  return GX_SUCCESS;
}

int check_class(ego object, int oclass, int status_if_wrong)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  return object->oclass == oclass ? GX_SUCCESS : status_if_wrong;
}

// With top_level set, the record also enters the context's object list, which GX_close and
// GX_getInfo walk. A failed allocation gives null, which GX_open turns into GX_MALLOC.
ego new_object(ego context, int oclass, int mtype, bool top_level)
{
  if (allocation_fails())
    return nullptr;
  try {
    auto obj = std::make_unique<gxObject>();
    auto priv = std::make_unique<gxPrivate>();
    obj->magic = GX_MAGIC;
    obj->oclass = static_cast<int16_t>(oclass);
    obj->mtype = static_cast<int16_t>(mtype);
    priv->context = context;
    // The list can throw while growing. Both parts are still held by unique_ptr here, so they are
    // freed in that case, and the releases that follow can't throw.
    if (top_level && context != nullptr)
      context->priv->ctx->objects.push_back(obj.get());
    obj->priv = priv.release();
    return obj.release();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Unlinks the record from its context's list, then frees it with its private part. Entities that a
// body or model holds by pointer are not freed with it, so delete_body and delete_model free those
// first.
void free_object(ego object)
{
  if (object == nullptr)
    return;
  gxPrivate *priv = object->priv;
  // A context refers to itself through priv->context, so it is left out of the search. The context
  // is still null when GX_open fails halfway.
  if (priv != nullptr && priv->context != nullptr && priv->context != object &&
      priv->context->priv != nullptr && priv->context->priv->ctx) {
    auto &list = priv->context->priv->ctx->objects;
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end())
      list.erase(it);
  }
  object->magic = 0;
  object->priv = nullptr;
  delete priv;
  delete object;
}

// Doesn't ask about users or an owner; GX_deleteObject does that before calling. The entities go
// first because their lists live in the BodyData that belongs to the body.
void delete_body(ego body)
{
  BodyData *b = body->priv->body.get();
  if (b != nullptr) {
    for (auto *list : {&b->nodes, &b->edges, &b->loops, &b->faces, &b->shells})
      for (ego t : *list)
        free_object(t);
  }
  free_object(body);
}

// Merges from into to: an attribute of the same name is overwritten in place, and other attributes
// of to stay. If memory runs out midway, those copied before that remain.
int copy_attrs(const std::vector<Attr> &from, std::vector<Attr> &to)
{
  try {
    for (const Attr &a : from) {
      auto it = std::find_if(to.begin(), to.end(), [&](const Attr &x) { return x.name == a.name; });
      if (it != to.end())
        *it = a;
      else
        to.push_back(a);
    }
  } catch (const std::bad_alloc &) {
    return GX_MALLOC;
  }
  return GX_SUCCESS;
}

BodyData *body_of(ego object)
{
  if (check(object) != GX_SUCCESS || object->oclass != GX_BODY)
    return nullptr;
  return object->priv->body.get();
}

const std::vector<ego> *body_list(ego body, int oclass)
{
  BodyData *b = body_of(body);
  if (b == nullptr)
    return nullptr;
  switch (oclass) {
  case GX_NODE:
    return &b->nodes;
  case GX_EDGE:
    return &b->edges;
  case GX_LOOP:
    return &b->loops;
  case GX_FACE:
    return &b->faces;
  case GX_SHELL:
    return &b->shells;
  default:
    return nullptr;
  }
}

} // namespace gexon

using namespace gexon;

// ---------------------------------------------------------------------------
// Memory

void *GX_alloc(size_t nbytes)
{
  if (allocation_fails())
    return nullptr;
  // malloc(0) may return null, which callers would take for a failure, so an empty request still
  // gets one byte.
  return std::malloc(nbytes == 0 ? 1 : nbytes);
}

void *GX_calloc(size_t nelem, size_t size)
{
  if (allocation_fails())
    return nullptr;
  if (nelem == 0 || size == 0)
    return std::calloc(1, 1);
  return std::calloc(nelem, size);
}

// On failure, from the hook or from realloc, the old block stays allocated, so the caller must
// keep its old pointer until it has seen the result.
void *GX_reall(void *block, size_t nbytes)
{
  if (allocation_fails())
    return nullptr;
  return std::realloc(block, nbytes == 0 ? 1 : nbytes);
}

void GX_free(void *block)
{
  std::free(block);
}

char *GX_strdup(const char *text)
{
  if (text == nullptr)
    return nullptr;
  const size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(GX_alloc(n));
  if (copy != nullptr)
    std::memcpy(copy, text, n);
  return copy;
}

// With n = 3 the next two kernel allocations succeed and the third fails, after which the hook is
// off again. Zero or a negative n switches it off at once.
void GXS_failAllocationAfter(int n)
{
  fail_hook.countdown = n > 0 ? n : 0;
}

// ---------------------------------------------------------------------------
// Contexts and objects

int GX_open(ego *context)
{
  if (context == nullptr)
    return GX_NODATA;
  *context = nullptr;
  ego c = new_object(nullptr, GX_CONTEXT, 0, false);
  if (c == nullptr)
    return GX_MALLOC;
  try {
    c->priv->ctx = std::make_unique<ContextData>();
  } catch (const std::bad_alloc &) {
    free_object(c);
    return GX_MALLOC;
  }
  c->priv->context = c;
  *context = c;
  return GX_SUCCESS;
}

namespace gexon
{

void delete_model(ego model)
{
  ModelData *m = model->priv->model.get();
  for (ego t : m->tessellations)
    delete_tess(t);
  for (ego b : m->bodies)
    delete_body(b);
  free_object(model);
}

} // namespace gexon

int GX_close(ego context)
{
  const int st = check_class(context, GX_CONTEXT, GX_NOTCNTX);
  if (st != GX_SUCCESS)
    return st;
  auto &list = context->priv->ctx->objects;
  // Loose tessellations first (they may refer to bodies inside models), then
  // models with their bodies and tessellations, then the loose bodies.
  for (int pass = 0; pass < 3; ++pass) {
    const int cls = pass == 0 ? GX_TESSELLATION : pass == 1 ? GX_MODEL : GX_BODY;
    // Deletions take entries out of this same list. Walking down from the end means that removing
    // the current entry doesn't shift those still to be visited, and i is compared with the size
    // again because deleting a model may take several.
    for (size_t i = list.size(); i-- > 0;) {
      if (i >= list.size() || list[i]->oclass != cls)
        continue;
      ego obj = list[i];
      if (cls == GX_MODEL)
        delete_model(obj);
      else if (cls == GX_TESSELLATION)
        delete_tess(obj);
      else
        delete_body(obj);
    }
  }
  // What is left belongs to none of the three classes. The loop ends because free_object unlinks
  // each object, which needs its priv->context to be this context.
  while (!list.empty())
    free_object(list.back());
  context->priv->context = nullptr;
  free_object(context);
  return GX_SUCCESS;
}

int GX_getContext(ego object, ego *context)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (context == nullptr)
    return GX_NODATA;
  *context = object->oclass == GX_CONTEXT ? object : object->priv->context;
  return GX_SUCCESS;
}

int GX_revision(int *major, int *minor, const char **text)
{
  static const char revision[] = "GEXON 1.0 on OpenCASCADE " OCC_VERSION_STRING_EXT;
  if (major != nullptr)
    *major = 1;
  if (minor != nullptr)
    *minor = 0;
  if (text != nullptr)
    *text = revision;
  return GX_SUCCESS;
}

// prev and next are the neighbours in the context's object list. They are null at the ends of the
// list and for an object that isn't listed, such as the context itself.
int GX_getInfo(ego object, int *oclass, int *mtype, ego *topObj, ego *prev, ego *next)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (oclass != nullptr)
    *oclass = object->oclass;
  if (mtype != nullptr)
    *mtype = object->mtype;
  if (topObj != nullptr)
    *topObj = object->priv->top;
  ego p = nullptr, n = nullptr;
  ego ctx = object->priv->context;
  if (ctx != nullptr && ctx != object && ctx->priv != nullptr && ctx->priv->ctx) {
    const auto &list = ctx->priv->ctx->objects;
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) {
      if (it != list.begin())
        p = *(it - 1);
      if (it + 1 != list.end())
        n = *(it + 1);
    }
  }
  if (prev != nullptr)
    *prev = p;
  if (next != nullptr)
    *next = n;
  return GX_SUCCESS;
}

int GX_deleteObject(ego object)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  switch (object->oclass) {
  case GX_CONTEXT:
    return GX_close(object);
  case GX_MODEL: {
    // Refused while a tessellation outside the model uses one of its bodies.
    const ModelData &m = *object->priv->model;
    for (ego b : m.bodies) {
      // Counts the model's own tessellations of this body, which go with the model and must not
      // block it. With users = 3 and inside = 2, one outside tessellation still needs the body, so
      // the model stays.
      int inside = 0;
      for (ego t : m.tessellations)
        inside += t->priv->top == b;
      if (b->priv->body->users > inside)
        return GX_INUSE;
    }
    delete_model(object);
    return GX_SUCCESS;
  }
  case GX_TESSELLATION:
    if (object->priv->owner != nullptr)
      return GX_INUSE;
    delete_tess(object);
    return GX_SUCCESS;
  case GX_BODY:
    if (object->priv->owner != nullptr || object->priv->body->users > 0)
      return GX_INUSE;
    delete_body(object);
    return GX_SUCCESS;
  default:
    return GX_SUCCESS; // topology goes with its body
  }
}

// ---------------------------------------------------------------------------
// Accessors

int GXS_objMagic(ego object)
{
  return object == nullptr ? 0 : object->magic;
}

int GXS_objClass(ego object)
{
  const int st = check(object);
  return st != GX_SUCCESS ? st : object->oclass;
}

// ---------------------------------------------------------------------------
// Attributes

namespace
{

int find_attr(const std::vector<Attr> &attrs, const char *name)
{
  for (size_t i = 0; i < attrs.size(); ++i)
    if (attrs[i].name == name)
      return static_cast<int>(i);
  return -1;
}

// Each output is optional. The pointers lead into the stored attribute, not to copies, so they may
// go stale once the object's attributes change; those that don't fit the type become null.
void give_attr(const Attr &a, int *atype, int *len, const int **ints, const double **reals, const char **str)
{
  if (atype != nullptr)
    *atype = a.type;
  if (len != nullptr)
    *len = a.len();
  if (ints != nullptr)
    *ints = a.type == GX_ATTRINT ? a.ints.data() : nullptr;
  if (reals != nullptr)
    *reals = (a.type == GX_ATTRREAL || a.type == GX_ATTRCSYS) ? a.reals.data() : nullptr;
  if (str != nullptr)
    *str = a.type == GX_ATTRSTRING ? a.text.c_str() : a.type == GX_ATTRPTR ? a.ptr : nullptr;
}

} // namespace

int GX_attributeAdd(ego object, const char *name, int atype, int len, const int *ints, const double *reals,
                    const char *str)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (name == nullptr || name[0] == '\0')
    return GX_NONAME;
  // The attribute is built apart from the list, so bad input or a failed copy leaves an existing
  // one of the same name unchanged.
  Attr a;
  try {
    a.name = name;
    a.type = atype;
    switch (atype) {
    case GX_ATTRINT:
      if (len < 1 || ints == nullptr)
        return GX_NODATA;
      a.ints.assign(ints, ints + len);
      break;
    case GX_ATTRREAL:
    case GX_ATTRCSYS:
      if (len < 1 || reals == nullptr)
        return GX_NODATA;
      a.reals.assign(reals, reals + len);
      break;
    case GX_ATTRSTRING:
      if (str == nullptr)
        return GX_NODATA;
      a.text = str;
      break;
    case GX_ATTRPTR:
      // Just the address is stored; what it points to stays with the caller, and null is accepted.
      a.ptr = str;
      break;
    default:
      return GX_BADTYPE;
    }
    auto &attrs = object->priv->attrs;
    const int i = find_attr(attrs, name);
    // A known name is replaced where it stands, even by another type, so the indices of the other
    // attributes don't move.
    if (i >= 0)
      attrs[i] = std::move(a);
    else
      attrs.push_back(std::move(a));
  } catch (const std::bad_alloc &) {
    return GX_MALLOC;
  }
  return GX_SUCCESS;
}

int GX_attributeDel(ego object, const char *name)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  auto &attrs = object->priv->attrs;
  if (name == nullptr) {
    attrs.clear();
    return GX_SUCCESS;
  }
  const int i = find_attr(attrs, name);
  if (i < 0)
    return GX_NOTFOUND;
  // Later attributes move down by one, so a caller that deletes while stepping through
  // GX_attributeGet should count downwards.
  attrs.erase(attrs.begin() + i);
  return GX_SUCCESS;
}

int GX_attributeNum(ego object, int *num)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (num == nullptr)
    return GX_NODATA;
  *num = static_cast<int>(object->priv->attrs.size());
  return GX_SUCCESS;
}

int GX_attributeGet(ego object, int index, const char **name, int *atype, int *len, const int **ints,
                    const double **reals, const char **str)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  const auto &attrs = object->priv->attrs;
  if (index < 1 || index > static_cast<int>(attrs.size()))
    return GX_INDEXERR;
  const Attr &a = attrs[index - 1];
  if (name != nullptr)
    *name = a.name.c_str();
  give_attr(a, atype, len, ints, reals, str);
  return GX_SUCCESS;
}

int GX_attributeRet(ego object, const char *name, int *atype, int *len, const int **ints,
                    const double **reals, const char **str)
{
  const int st = check(object);
  if (st != GX_SUCCESS)
    return st;
  if (name == nullptr)
    return GX_NONAME;
  const auto &attrs = object->priv->attrs;
  const int i = find_attr(attrs, name);
  if (i < 0)
    return GX_NOTFOUND;
  give_attr(attrs[i], atype, len, ints, reals, str);
  return GX_SUCCESS;
}

int GX_attributeDup(ego src, ego dst)
{
  int st = check(src);
  if (st != GX_SUCCESS)
    return st;
  st = check(dst);
  if (st != GX_SUCCESS)
    return st;
  if (src == dst)
    return GX_SUCCESS;
  return copy_attrs(src->priv->attrs, dst->priv->attrs);
}

int GX_effectiveMap(ego, double *, ego *, double *)
{
  return GX_UNSUPPORTED;
}

// Writes the barycentric weights of p, reading just the first two coordinates of each point. a1,
// a2 and a3 are twice the signed areas of the triangles that p forms with the side opposite each
// corner, and d is the same for the whole triangle. For t1 = (0, 0), t2 = (1, 0), t3 = (0, 1) and
// p = (0.25, 0.25): d = 1, a1 = 0.5625 - 0.0625 = 0.5 and a2 = a3 = 0.25, so w = (0.5, 0.25,
// 0.25).
int GX_inTriExact(const double *t1, const double *t2, const double *t3, const double *p, double *w)
{
  if (t1 == nullptr || t2 == nullptr || t3 == nullptr || p == nullptr || w == nullptr)
    return GX_NODATA;
  const double d = (t2[0] - t1[0]) * (t3[1] - t1[1]) - (t3[0] - t1[0]) * (t2[1] - t1[1]);
  const double a1 = (t2[0] - p[0]) * (t3[1] - p[1]) - (t3[0] - p[0]) * (t2[1] - p[1]);
  const double a2 = (t3[0] - p[0]) * (t1[1] - p[1]) - (t1[0] - p[0]) * (t3[1] - p[1]);
  const double a3 = (t1[0] - p[0]) * (t2[1] - p[1]) - (t2[0] - p[0]) * (t1[1] - p[1]);
  // Without an area there is nothing to divide by, so equal thirds are written, and the caller
  // gets GX_DEGEN.
  if (d == 0.0) {
    w[0] = w[1] = w[2] = 1.0 / 3.0;
    return GX_DEGEN;
  }
  // Dividing by d cancels the sign of the winding, so both orientations give the same weights.
  // Outside points get weights too, with at least one negative.
  w[0] = a1 / d;
  w[1] = a2 / d;
  w[2] = a3 / d;
  // Exact signs: the sub-areas have the triangle's sign (or are zero) inside.
  const bool inside = (d > 0) ? (a1 >= 0 && a2 >= 0 && a3 >= 0) : (a1 <= 0 && a2 <= 0 && a3 <= 0);
  return inside ? GX_SUCCESS : GX_OUTSIDE;
}
