// A problem whose geometry comes from the parametric modeller: the model's
// bodies become the problem's bodies (the model keeps owning them, so a
// plug-in can find a tessellation's body in the model's body table), its
// design parameters the GEOMETRYIN values and its output parameters the
// GEOMETRYOUT values.
#include "dulm.h"
#include "host_internal.h"

#include <cstring>
#include <string>

namespace
{

// A GEOMETRYIN or GEOMETRYOUT object for modeller parameter ipmtr; null when
// it cannot be made or the modeller cannot evaluate its value.
hostObject *parameter_object(hostProblem *p, dulmModel *m, int ipmtr, int subtype)
{
  int type = 0, rows = 0, cols = 0;
  const char *name = nullptr;
  if (dulmGetPmtr(m, ipmtr, &type, &rows, &cols, &name) != 0)
    return nullptr;
  auto *v = vorn::alloc_records<hostValue>();
  auto *o = vorn::alloc_records<hostObject>();
  if (!v || !o) {
    GX_free(v);
    GX_free(o);
    return nullptr;
  }
  vorn_initValue(v);
  v->type = HOST_DOUBLE;
  v->rows = rows;
  v->columns = cols;
  v->length = rows * cols;
  v->shape = v->length > 1 ? HOST_VECTOR : HOST_SCALAR;
  v->modellerIndex = ipmtr;
  double *values =
      v->length > 1 ? vorn::alloc_records<double>(static_cast<size_t>(v->length)) : &v->vals.real;
  if (v->length > 1)
    v->vals.reals = values;
  o->magic = AIM_MAGIC;
  o->type = HOST_VALUE;
  o->subtype = subtype;
  o->name = vorn::copy_text(name);
  o->blind = v;
  o->book4 = -1;
  o->parent = p->problemObject;
  o->ownerSequence = p->geometrySequence;
  if (!values || !o->name) {
    vorn::free_object(o, true);
    return nullptr;
  }
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c)
      if (dulmGetValu(m, ipmtr, r, c, &values[(r - 1) * cols + (c - 1)], nullptr) != 0) {
        vorn::free_object(o, true);
        return nullptr;
      }
  return o;
}

} // namespace

extern "C" int vorn_setModeller(hostProblem *p, dulmModel *m)
{
  if (!p || !m || p->modeller || p->bodyCount > 0)
    return VORN_NULL;
  ego *bodies = vorn::alloc_records<ego>(static_cast<size_t>(m->nbody));
  int nparam = 0;
  if (!bodies || dulmInfo(m, &nparam, nullptr) != 0) {
    GX_free(bodies);
    return -4;
  }
  for (int i = 1; i <= m->nbody; ++i)
    bodies[i - 1] = m->bodies[i].body;
  p->modeller = m;
  p->bodies = bodies;
  p->bodyCount = m->nbody;
  p->geometrySequence = ++p->sequence;
  for (int i = 0; i < p->analysisCount; ++i) {
    auto *a = static_cast<hostAnalysis *>(p->analyses[i]->blind);
    ego *list = vorn::alloc_records<ego>(static_cast<size_t>(m->nbody));
    if (!list)
      return -4;
    std::memcpy(list, bodies, sizeof(ego) * static_cast<size_t>(m->nbody));
    GX_free(a->bodies);
    a->bodies = list;
    a->bodyCount = m->nbody;
  }
  for (int i = 1; i <= nparam; ++i) {
    int type = 0;
    if (int status = dulmGetPmtr(m, i, &type, nullptr, nullptr, nullptr))
      return status;
    const bool design = type == DULM_DESPMTR;
    hostObject *o = parameter_object(p, m, i, design ? HOST_GEOMETRYIN : HOST_GEOMETRYOUT);
    int &count = design ? p->geometryInCount : p->geometryOutCount;
    hostObject **&list = design ? p->geometryIn : p->geometryOut;
    if (!o || !vorn::grow_records(reinterpret_cast<void **>(&list), count, sizeof(hostObject *))) {
      vorn::free_object(o, true);
      return -4;
    }
    list[count++] = o;
  }
  return 0;
}
