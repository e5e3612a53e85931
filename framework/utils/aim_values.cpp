// Values, dynamic outputs, attributes as values, and physical units.
//
// A hostValue keeps a single integer, boolean or real in place when its
// length is 1 and points at an array otherwise; a text value points at one
// text, or at `length` zero-terminated texts stored one after another; a
// tuple points at `length` pairs of texts. Units are parsed and combined
// with udunits2 in the problem's unit system.
#include "aim_internal.h"

#include <strings.h>
#include <udunits2.h>

#include <cstring>

using namespace aimutil;

namespace
{

// Only casts. The methods here run check_context on the pointer before they read anything through
// the result.
aimContext *ctx(void *aimInfo)
{
  return static_cast<::aimContext *>(aimInfo);
}

// Doubles as the validity test for subtypes: callers treat nullptr as AIM_BADSUBTYPE, and
// aim_getValue also prints the text in its message. A new subtype needs a case both here and in
// object_list.
const char *subtype_name(int subtype)
{
  switch (subtype) {
  case HOST_GEOMETRYIN:
    return "GEOMETRYIN";
  case HOST_GEOMETRYOUT:
    return "GEOMETRYOUT";
  case HOST_ANALYSISIN:
    return "ANALYSISIN";
  case HOST_ANALYSISOUT:
    return "ANALYSISOUT";
  case HOST_ANALYSISDYNO:
    return "ANALYSISDYNO";
  default:
    return nullptr;
  }
}

// The object list of a subtype (the caller has checked the subtype).
void object_list(aimContext *c, int subtype, int *count, hostObject ***objects)
{
  *count = 0;
  *objects = nullptr;
  // Geometry lists hang off the problem and the analysis lists off the analysis. If the owner is
  // null, the count stays 0 and the list null, so callers see an empty list.
  const hostProblem *p = c->problem;
  const hostAnalysis *a = c->analysis;
  switch (subtype) {
  case HOST_GEOMETRYIN:
    if (p)
      *count = p->geometryInCount, *objects = p->geometryIn;
    break;
  case HOST_GEOMETRYOUT:
    if (p)
      *count = p->geometryOutCount, *objects = p->geometryOut;
    break;
  case HOST_ANALYSISIN:
    if (a)
      *count = a->inputCount, *objects = a->inputs;
    break;
  case HOST_ANALYSISOUT:
    if (a)
      *count = a->outputCount, *objects = a->outputs;
    break;
  case HOST_ANALYSISDYNO:
    if (a)
      *count = a->dynOutputCount, *objects = a->dynOutputs;
    break;
  default:
    break;
  }
}

// The problem's object of this analysis.
hostObject *analysis_object(aimContext *c)
{
  const hostProblem *p = c->problem;
  if (!p)
    return nullptr;
  // The match is by address: the object whose blind pointer is the context's analysis record.
  // Empty slots are skipped.
  for (int i = 0; i < p->analysisCount; ++i)
    if (p->analyses[i] && p->analyses[i]->blind == c->analysis)
      return p->analyses[i];
  return nullptr;
}

// Memory comes back zeroed, which the cleanup paths depend on: a half-filled array holds null
// pointers in the entries not yet reached. T has to be plain data, because no constructor runs.
template <class T> T *gx_array(size_t count)
{
  auto *p = static_cast<T *>(GX_alloc(count * sizeof(T)));
  if (p)
    std::memset(static_cast<void *>(p), 0, count * sizeof(T));
  return p;
}

// A null source is not an error: the result is 0 with *dst null, so optional arrays can be passed
// without a test. The copy is bytewise, so pointers inside T would be shared rather than
// duplicated.
template <class T> int copy_array(const T *src, size_t count, T **dst)
{
  *dst = nullptr;
  if (!src)
    return 0;
  *dst = gx_array<T>(count);
  if (!*dst)
    return AIM_NOMEMORY;
  std::memcpy(*dst, src, count * sizeof(T));
  return 0;
}

// Bytes of `count` zero-terminated texts stored one after another.
size_t packed_size(const char *texts, int count)
{
  // n is both the running size and the offset of the next text. For "ab" and "c" it goes 0, 3, 5:
  // each text adds its length plus its terminator.
  size_t n = 0;
  for (int i = 0; i < count; ++i)
    n += std::strlen(texts + n) + 1;
  return n;
}

// Frees a parsed unit and clears the handle.
struct UnitHolder {
  ut_unit *unit = nullptr;
  UnitHolder() = default;
  explicit UnitHolder(ut_unit *u) : unit(u) {}
  ~UnitHolder() { ut_free(unit); }
  // Copying is disabled because two holders of one unit would both free it.
  UnitHolder(const UnitHolder &) = delete;
  UnitHolder &operator=(const UnitHolder &) = delete;
};

// Context and unit-system checks of the unit arithmetic.
int unit_system(void *aimInfo, ut_system **system)
{
  if (int status = check_context(aimInfo))
    return status;
  // The unit system belongs to the problem, so a context without a problem cannot do unit
  // arithmetic even when it is otherwise valid.
  if (!ctx(aimInfo)->problem || !ctx(aimInfo)->problem->unitSystem)
    return AIM_NULLCONTEXT;
  *system = ctx(aimInfo)->problem->unitSystem;
  return 0;
}

// Formats a derived unit (symbols, ASCII) into a new text of at most 256
// characters.
int format_unit(const ut_unit *unit, char **result)
{
  // ut_get_status reports on the latest udunits2 call, so this has to run straight after the
  // operation that made the unit, with no other library call in between.
  if (!unit || ut_get_status() != UT_SUCCESS)
    return AIM_UNITERR;
  char buffer[257];
  const int n = ut_format(unit, buffer, sizeof buffer, UT_ASCII);
  // The buffer has 257 bytes, so a 256-character text still leaves index 256 for the terminator. A
  // return of 257 means the buffer was filled without room for it, and is refused.
  if (n < 0 || n > 256 || ut_get_status() != UT_SUCCESS)
    return AIM_UNITERR;
  buffer[n] = '\0';
  *result = GX_strdup(buffer);
  return *result ? 0 : AIM_NOMEMORY;
}

// Shared frame of the unit arithmetic: checks, parsing, the operation, the
// formatted result.
template <class Op> int unit_op(void *aimInfo, const char *unit1, const char *unit2, char **result, Op op)
{
  // A null unit2 is let through here because it marks an operation with one operand. Multiply and
  // divide, which need both, reject it themselves before calling.
  if (!unit1 || !result)
    return AIM_NULLNAME;
  ut_system *system = nullptr;
  if (int status = unit_system(aimInfo, &system))
    return status;
  *result = nullptr;
  UnitHolder u1(ut_parse(system, unit1, UT_ASCII));
  // With no second unit the holder stays empty and op receives a null second argument, which the
  // one-operand lambdas ignore. A unit2 that was given but does not parse is told apart from this
  // by the next test.
  UnitHolder u2(unit2 ? ut_parse(system, unit2, UT_ASCII) : nullptr);
  if (!u1.unit || (unit2 && !u2.unit))
    return AIM_UNITERR;
  // If the operation fails, the null unit goes on to format_unit, which turns it into AIM_UNITERR.
  // On success the caller owns the new text; dividing "m" by "s" gives "m.s-1". All three units
  // are freed on return, since the text does not refer to them.
  UnitHolder derived(op(u1.unit, u2.unit));
  return format_unit(derived.unit, result);
}

} // namespace

extern "C" {

// Has two uses: with a null name it returns the number of objects, otherwise the 1-based index of
// the first object with exactly that name. Failures come back through the same return value as
// status codes.
int aim_getIndex(void *aimInfo, const char *name, int subtype)
{
  if (!subtype_name(subtype))
    return AIM_BADSUBTYPE;
  if (int status = check_context(aimInfo))
    return status;
  int count = 0;
  hostObject **objects = nullptr;
  object_list(ctx(aimInfo), subtype, &count, &objects);
  if (!name)
    return count;
  if (count <= 0 || !objects)
    return AIM_NOTFOUND;
  for (int i = 0; i < count; ++i) {
    // An unnamed or empty slot is reported and passed over, but it still takes up an index, so the
    // positions of later objects do not shift.
    if (!objects[i] || !objects[i]->name) {
      std::printf(" aimUtil Info: object %d with NULL name!\n", i + 1);
      continue;
    }
    if (std::strcmp(objects[i]->name, name) == 0)
      return i + 1;
  }
  return AIM_NOTFOUND;
}

// Hands out the object's own value record, not a copy, so changes made through the pointer affect
// the stored object. Indices start at 1, as returned by aim_getIndex.
int aim_getValue(void *aimInfo, int index, int subtype, hostValue **value)
{
  const char *label = subtype_name(subtype);
  if (!label)
    return AIM_BADSUBTYPE;
  if (int status = check_context(aimInfo))
    return status;
  if (!value)
    return AIM_NULLVALUE;
  if (index < 1)
    return AIM_RANGEERR;
  int count = 0;
  hostObject **objects = nullptr;
  object_list(ctx(aimInfo), subtype, &count, &objects);
  // Together with the index < 1 test this also covers an empty list: with count 0 every index from
  // 1 up is refused before objects is dereferenced.
  if (index > count) {
    AIM_MSG(aimInfo, "%s Index (%d > %d) out-of-range!", label, index, count);
    return AIM_RANGEERR;
  }
  if (!objects[index - 1])
    return AIM_NULLCONTEXT;
  *value = static_cast<hostValue *>(objects[index - 1]->blind);
  return 0;
}

// The returned text is the object's own name, so the caller must neither free nor change it.
int aim_getName(void *aimInfo, int index, int subtype, const char **name)
{
  if (!subtype_name(subtype))
    return AIM_BADSUBTYPE;
  if (int status = check_context(aimInfo))
    return status;
  if (!name)
    return AIM_NULLVALUE;
  int count = 0;
  hostObject **objects = nullptr;
  object_list(ctx(aimInfo), subtype, &count, &objects);
  if (index < 1 || index > count)
    return AIM_RANGEERR;
  if (!objects[index - 1])
    return AIM_NULLCONTEXT;
  *name = objects[index - 1]->name;
  return 0;
}

// Overwrites the record without freeing anything, so it suits fresh memory or a value whose
// storage has been released or handed over. The result is a single integer 0.
int aim_initValue(hostValue *value)
{
  if (!value)
    return AIM_NULLVALUE;
  std::memset(value, 0, sizeof *value);
  value->type = HOST_INTEGER;
  value->length = 1;
  value->rows = 1;
  value->columns = 1;
  value->lengthFlag = 1;
  value->shapeFlag = 1;
  return 0;
}

// Makes a deep copy of the value's arrays and texts. dst is reset first without being freed, so it
// must not own storage on entry. On AIM_NOMEMORY it keeps what was copied so far; type and length
// are already set and missing pieces are null, so aim_freeValue can release it.
int aim_copyValue(const hostValue *src, hostValue *dst)
{
  if (!src || !dst)
    return AIM_NULLVALUE;
  (void)aim_initValue(dst); // checked above: cannot fail
  dst->type = src->type;
  dst->length = src->length;
  dst->shape = src->shape;
  dst->rows = src->rows;
  dst->columns = src->columns;
  dst->lengthFlag = src->lengthFlag;
  dst->shapeFlag = src->shapeFlag;
  dst->nullState = src->nullState;
  dst->position = src->position;
  dst->modellerIndex = src->modellerIndex;
  // A negative length counts as 0, which keeps the size products below from wrapping to huge
  // unsigned values.
  const size_t length = src->length > 0 ? static_cast<size_t>(src->length) : 0;
  if (src->units && !(dst->units = GX_strdup(src->units)))
    return AIM_NOMEMORY;
  // These two are plain assignments, shared with the source. aim_freeValue releases neither, so
  // whatever they refer to has to outlive the copy.
  dst->writerName = src->writerName;
  dst->linkSource = src->linkSource;
  if (copy_array(src->elementSteps, length, &dst->elementSteps))
    return AIM_NOMEMORY;

  switch (src->type) {
  case HOST_INTEGER:
  case HOST_DOUBLE:
  case HOST_DOT: {
    // Element size for both the values and the pairs. Three reals take 24 bytes here and 48 in
    // elementPairs, which holds two numbers per element.
    const size_t size = src->type == HOST_INTEGER ? sizeof(int32_t) : sizeof(double);
    // Below length 2 the number sits inside the union, so copying the union is enough. Following
    // vals.pointer in that case would treat the number as an address.
    if (src->length < 2) {
      dst->vals = src->vals;
    } else if (src->vals.pointer) {
      if (!(dst->vals.pointer = GX_alloc(length * size)))
        return AIM_NOMEMORY;
      std::memcpy(dst->vals.pointer, src->vals.pointer, length * size);
    }
    if (src->length >= 2 && src->elementPairs) {
      if (!(dst->elementPairs = GX_alloc(2 * length * size)))
        return AIM_NOMEMORY;
      std::memcpy(dst->elementPairs, src->elementPairs, 2 * length * size);
    }
    break;
  }
  case HOST_STRING:
    if (src->vals.string) {
      // A single text is measured directly; several are one packed block, copied whole with their
      // inner terminators. Either way there is one allocation, which is why aim_freeValue needs
      // only one free for texts.
      const size_t n =
          src->length < 2 ? std::strlen(src->vals.string) + 1 : packed_size(src->vals.string, src->length);
      if (!(dst->vals.string = static_cast<char *>(GX_alloc(n))))
        return AIM_NOMEMORY;
      std::memcpy(dst->vals.string, src->vals.string, n);
    }
    break;
  case HOST_TUPLE:
    if (src->vals.tuple) {
      if (!(dst->vals.tuple = gx_array<hostTuple>(length)))
        return AIM_NOMEMORY;
      for (size_t i = 0; i < length; ++i) {
        const hostTuple &t = src->vals.tuple[i];
        hostTuple &d = dst->vals.tuple[i];
        // Null names and values stay null in the copy. On a failed allocation the remaining pairs
        // are still zeroed, so the array can be walked and freed.
        if ((t.name && !(d.name = GX_strdup(t.name))) || (t.value && !(d.value = GX_strdup(t.value))))
          return AIM_NOMEMORY;
      }
    }
    break;
  default:
    return AIM_BADTYPE;
  }

  // The aux fields are copied as they are; aim_freeValue does not release them.
  dst->auxData1 = src->auxData1;
  dst->auxData2 = src->auxData2;
  dst->auxInt = src->auxInt;
  dst->geometryInputKind = src->geometryInputKind;
  if (copy_array(src->elementInts, length, &dst->elementInts))
    return AIM_NOMEMORY;
  if (src->dots && src->dotCount > 0) {
    if (!(dst->dots = gx_array<hostDot>(static_cast<size_t>(src->dotCount))))
      return AIM_NOMEMORY;
    // The count is set before the entries are filled, so that aim_freeValue reaches the names and
    // values already made if a later allocation fails.
    dst->dotCount = src->dotCount;
    for (int i = 0; i < src->dotCount; ++i) {
      const hostDot &s = src->dots[i];
      hostDot &d = dst->dots[i];
      d.count = s.count;
      if (s.name && !(d.name = GX_strdup(s.name)))
        return AIM_NOMEMORY;
      // Each derivative stores count numbers per element of the value: length 4 with count 3 gives
      // 12.
      const size_t n = length * static_cast<size_t>(s.count > 0 ? s.count : 0);
      if (copy_array(s.values, n, &d.values))
        return AIM_NOMEMORY;
    }
  }
  return 0;
}

// Releases what the value owns and leaves it as aim_initValue does, with its pointers cleared. The
// type and length decide what is freed, so they must still match the storage at the time of the
// call. The record itself is not freed, and null is accepted.
int aim_freeValue(hostValue *value)
{
  if (!value)
    return 0;
  GX_free(value->units);
  switch (value->type) {
  case HOST_BOOLEAN:
  case HOST_INTEGER:
  case HOST_DOUBLE:
  case HOST_DOT:
    // With length 1 the union holds the number itself, so there is no pointer to free.
    if (value->length > 1)
      GX_free(value->vals.pointer);
    break;
  case HOST_STRING:
    GX_free(value->vals.string);
    break;
  case HOST_TUPLE:
    if (value->vals.tuple)
      for (int i = 0; i < value->length; ++i) {
        GX_free(value->vals.tuple[i].name);
        GX_free(value->vals.tuple[i].value);
      }
    GX_free(value->vals.tuple);
    break;
  default: // mesh values point at the plug-in's own records
    break;
  }
  GX_free(value->elementPairs);
  GX_free(value->elementInts);
  if (value->dots)
    for (int i = 0; i < value->dotCount; ++i) {
      GX_free(value->dots[i].name);
      GX_free(value->dots[i].values);
    }
  GX_free(value->dots);
  GX_free(value->elementSteps);
  return aim_initValue(value);
}

// Appends a named output to the analysis. On success the analysis owns the value's storage and the
// caller's record is reset; on any error the caller's value is untouched and still the caller's to
// free.
int aim_makeDynamicOutput(void *aimInfo, const char *name, hostValue *value)
{
  if (int status = check_context(aimInfo))
    return status;
  aimContext *c = ctx(aimInfo);
  if (!name)
    return AIM_NULLNAME;
  if (!value)
    return AIM_NULLVALUE;
  if (c->entryPoint != AIM_PHASE_POST) {
    AIM_MSG(aimInfo, "Developer Error: aim_makeDynamicOutput may only be called from aimPostAnalysis!");
    return AIM_BADENTRY;
  }
  hostAnalysis *a = c->analysis;
  if (!a || !c->problem)
    return AIM_NULLCONTEXT;
  // Names must be unique among the dynamic outputs, since aim_getIndex returns only the first
  // match.
  for (int i = 0; i < a->dynOutputCount; ++i)
    if (a->dynOutputs[i] && a->dynOutputs[i]->name && std::strcmp(a->dynOutputs[i]->name, name) == 0)
      return AIM_NAMEERR;
  hostObject *parent = analysis_object(c);
  if (!parent)
    return AIM_NOTFOUND;

  // Everything that can fail is allocated before the analysis is changed. The smart pointers clean
  // up on an early return, and the release calls come only after the last possible failure.
  gx_unique_ptr<hostValue> record(gx_array<hostValue>(1));
  gx_unique_ptr<hostObject> object(gx_array<hostObject>(1));
  if (!record || !object)
    return AIM_NOMEMORY;
  gx_unique_ptr<char> copy(GX_strdup(name));
  gx_unique_ptr<char> owner[3];
  const hostObject *problem = c->problem->problemObject;
  bool ok = copy != nullptr;
  for (int i = 0; i < 3 && ok && problem; ++i)
    if (problem->ownerTexts[i]) {
      owner[i].reset(GX_strdup(problem->ownerTexts[i]));
      ok = owner[i] != nullptr;
    }
  if (!ok)
    return AIM_NOMEMORY;
  // Grows the list by one slot: with 2 outputs it asks for 3 pointers. With no outputs it starts
  // from a null pointer instead of resizing whatever dynOutputs holds.
  auto **list = static_cast<hostObject **>(GX_reall(
      a->dynOutputCount > 0 ? a->dynOutputs : nullptr,
      (static_cast<size_t>(a->dynOutputCount > 0 ? a->dynOutputCount : 0) + 1) * sizeof(hostObject *)));
  if (!list)
    return AIM_NOMEMORY;
  // In this case the old pointer was not passed to GX_reall, so it is released here. The count is
  // also brought to 0, because it is used as the array index below.
  if (a->dynOutputCount <= 0) {
    if (a->dynOutputs != list)
      GX_free(a->dynOutputs);
    a->dynOutputCount = 0;
  }
  // Must be stored at once: after a successful resize the old address may no longer be valid.
  a->dynOutputs = list;

  // The output takes over the caller's storage.
  *record = *value;
  // The position is 1-based and equals the index under which aim_getValue finds this output, as
  // the object goes into slot dynOutputCount just below.
  record->position = a->dynOutputCount + 1;
  hostObject *o = object.get();
  o->magic = AIM_MAGIC;
  o->type = HOST_VALUE;
  o->subtype = HOST_ANALYSISDYNO;
  o->book0 = 0;
  o->name = copy.release();
  o->attributes = nullptr;
  o->blind = record.release();
  o->book1 = 0;
  o->book2 = 0;
  o->book3 = 0;
  o->book4 = -1;
  for (int i = 0; i < 3; ++i)
    o->ownerTexts[i] = owner[i].release();
  if (problem) {
    std::memcpy(o->ownerStamp, problem->ownerStamp, sizeof o->ownerStamp);
    o->ownerSequence = problem->ownerSequence;
  }
  o->parent = parent;
  // The object enters the list only when fully filled in. The reset that follows clears the
  // caller's pointers, so a later aim_freeValue on that record does not free storage the output
  // now owns.
  a->dynOutputs[a->dynOutputCount++] = object.release();
  (void)aim_initValue(value); // checked above: cannot fail
  return 0;
}

// Turns an object's attributes into parallel arrays of names and values, all copied, to be
// released with aim_freeAttrs. With no attributes it returns 0 and leaves the outputs unwritten,
// so callers clear them first, as the two wrappers below do.
int aim_fillAttrs(const hostObject *object, int *count, char ***names, hostValue **values)
{
  if (!object || !count || !names || !values)
    return AIM_NULLVALUE;
  const hostAttrList *list = object->attributes;
  if (!list || list->count < 1)
    return 0;
  const int n = list->count;
  char **nameArray = gx_array<char *>(static_cast<size_t>(n));
  hostValue *valueArray = gx_array<hostValue>(static_cast<size_t>(n));
  if (!nameArray || !valueArray) {
    GX_free(nameArray);
    GX_free(valueArray);
    return AIM_NOMEMORY;
  }
  int made = 0;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    const hostAttr &at = list->entries[i];
    hostValue &v = valueArray[i];
    (void)aim_initValue(&v); // an element of the array: cannot fail
    v.rows = 0;
    v.columns = 0;
    // Counts the current element before anything is allocated for it, so that cleanup after a
    // failure covers this partly filled one too.
    made = i + 1;
    nameArray[i] = GX_strdup(at.name ? at.name : "");
    ok = nameArray[i] != nullptr;
    const size_t len = at.length > 0 ? static_cast<size_t>(at.length) : 0;
    if (ok && at.type == 2) {
      v.type = HOST_DOUBLE;
      // A single number goes into the union itself and any other length into a copied array.
      // aim_freeAttrs tests length != 1 to match, so the two must change together.
      if (at.length == 1)
        v.vals.real = at.data.real;
      else
        ok = copy_array(at.data.reals, len, &v.vals.reals) == 0;
    } else if (ok && at.type == 1) {
      v.type = HOST_INTEGER;
      if (at.length == 1)
        v.vals.integer = at.data.integer;
      else
        ok = copy_array(at.data.integers, len, &v.vals.integers) == 0;
    } else if (ok) {
      // Attribute types other than 1 and 2 are taken as text, with a null text stored as an empty
      // one.
      v.type = HOST_STRING;
      v.vals.string = GX_strdup(at.data.string ? at.data.string : "");
      ok = v.vals.string != nullptr;
    }
    v.length = at.length;
  }
  if (!ok) {
    aim_freeAttrs(made, nameArray, valueArray);
    return AIM_NOMEMORY;
  }
  *count = n;
  *names = nameArray;
  *values = valueArray;
  return 0;
}

// Counterpart of aim_fillAttrs: frees the contents of both arrays and then the arrays. Either
// array may be null, which the out-of-memory path needs.
void aim_freeAttrs(int count, char **names, hostValue *values)
{
  for (int i = 0; i < count; ++i) {
    if (names)
      GX_free(names[i]);
    if (values) {
      hostValue &v = values[i];
      if (v.type == HOST_STRING)
        GX_free(v.vals.string);
      else if ((v.type == HOST_INTEGER || v.type == HOST_DOUBLE) && v.length != 1)
        GX_free(v.vals.pointer);
    }
  }
  GX_free(names);
  GX_free(values);
}

// The outputs are cleared before the other checks, so after any later error, or for an object
// without attributes, the caller holds a zero count and null arrays.
int aim_valueAttrs(void *aimInfo, int index, int subtype, int *count, char ***names, hostValue **values)
{
  if (!count || !names || !values)
    return AIM_NULLVALUE;
  *count = 0;
  *names = nullptr;
  *values = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  if (index < 1)
    return AIM_RANGEERR;
  if (!subtype_name(subtype))
    return AIM_BADSUBTYPE;
  int n = 0;
  hostObject **objects = nullptr;
  object_list(ctx(aimInfo), subtype, &n, &objects);
  if (index > n)
    return AIM_RANGEERR;
  const hostObject *object = objects[index - 1];
  if (!object)
    return AIM_NULLCONTEXT;
  if (!object->attributes)
    return 0;
  return aim_fillAttrs(object, count, names, values);
}

// Reads the attributes from the problem's object for this analysis, not from the analysis record,
// so an analysis the problem does not list gives AIM_NOTFOUND.
int aim_analysisAttrs(void *aimInfo, int *count, char ***names, hostValue **values)
{
  if (!count || !names || !values)
    return AIM_NULLVALUE;
  *count = 0;
  *names = nullptr;
  *values = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  const hostObject *object = analysis_object(ctx(aimInfo));
  if (!object)
    return AIM_NOTFOUND;
  if (!object->attributes)
    return 0;
  return aim_fillAttrs(object, count, names, values);
}

// Returns the analysis's own pointer without copying, so the caller must not free it. It can be
// null when no unit system name is set.
int aim_getUnitSys(void *aimInfo, char **unitSys)
{
  if (int status = check_context(aimInfo))
    return status;
  if (!unitSys)
    return AIM_NULLVALUE;
  if (!ctx(aimInfo)->analysis)
    return AIM_NULLCONTEXT;
  *unitSys = static_cast<char *>(ctx(aimInfo)->analysis->unitSystemName);
  return 0;
}

int aim_convert(void *aimInfo, int count, const char *inUnit, const double *inValue, const char *outUnit,
                double *outValue)
{
  if (!inValue || !outValue)
    return AIM_NULLVALUE;
  // A negative count is treated as 0, so nothing is converted and the call can still succeed.
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  // Two null units, or two identical texts, need no conversion. This path returns before the
  // context is checked and without parsing, so even a unit unknown to the system passes if both
  // texts match.
  if ((!inUnit && !outUnit) || (inUnit && outUnit && std::strcmp(inUnit, outUnit) == 0)) {
    // memmove because the two arrays may overlap; when they are the same array there is nothing to
    // do.
    if (n > 0 && inValue != outValue)
      std::memmove(outValue, inValue, n * sizeof(double));
    return 0;
  }
  // Exactly one unit is missing here, and a number with a unit cannot be converted to one without.
  if (!inUnit || !outUnit)
    return AIM_UNITERR;
  ut_system *system = nullptr;
  if (int status = unit_system(aimInfo, &system))
    return status;
  UnitHolder from(ut_parse(system, inUnit, UT_ASCII));
  UnitHolder to(ut_parse(system, outUnit, UT_ASCII));
  // The converter is null both when a text did not parse and when the units measure different
  // things, so the two cases share one message. Converting 2 from "km" to "m" writes 2000.
  cv_converter *converter = from.unit && to.unit ? ut_get_converter(from.unit, to.unit) : nullptr;
  if (!converter) {
    AIM_MSG(aimInfo, "Cannot convert units '%s' to '%s'", inUnit, outUnit);
    return AIM_UNITERR;
  }
  cv_convert_doubles(converter, inValue, n, outValue);
  cv_free(converter);
  if (ut_get_status() != UT_SUCCESS) {
    AIM_MSG(aimInfo, "Cannot convert units '%s' to '%s'", inUnit, outUnit);
    return AIM_UNITERR;
  }
  return 0;
}

int aim_unitMultiply(void *aimInfo, const char *unit1, const char *unit2, char **result)
{
  // Checked here because unit_op would take a null unit2 as a request for a one-operand operation.
  if (!unit2)
    return AIM_NULLNAME;
  return unit_op(aimInfo, unit1, unit2, result,
                 [](const ut_unit *a, const ut_unit *b) { return ut_multiply(a, b); });
}

int aim_unitDivide(void *aimInfo, const char *unit1, const char *unit2, char **result)
{
  if (!unit2)
    return AIM_NULLNAME;
  return unit_op(aimInfo, unit1, unit2, result,
                 [](const ut_unit *a, const ut_unit *b) { return ut_divide(a, b); });
}

int aim_unitInvert(void *aimInfo, const char *unit, char **result)
{
  return unit_op(aimInfo, unit, nullptr, result,
                 [](const ut_unit *a, const ut_unit *) { return ut_invert(a); });
}

// The power is captured by the lambda, as unit_op passes on units only. Raising "m" to 2 gives
// "m2".
int aim_unitRaise(void *aimInfo, const char *unit, int power, char **result)
{
  return unit_op(aimInfo, unit, nullptr, result,
                 [power](const ut_unit *a, const ut_unit *) { return ut_raise(a, power); });
}

// Moves the zero point of the unit and keeps its size: kelvin with an offset of 273.15 becomes
// degrees Celsius.
int aim_unitOffset(void *aimInfo, const char *unit, double offset, char **result)
{
  return unit_op(aimInfo, unit, nullptr, result,
                 [offset](const ut_unit *a, const ut_unit *) { return ut_offset(a, offset); });
}

// Returns a status, not a truth value: 0 means convertible. Two null units or identical texts
// succeed without a context or any parsing, while a single null unit is an error.
int aim_unitConvertible(void *aimInfo, const char *unit1, const char *unit2)
{
  if ((!unit1 && !unit2) || (unit1 && unit2 && std::strcmp(unit1, unit2) == 0))
    return 0;
  if (!unit1 || !unit2)
    return AIM_UNITERR;
  ut_system *system = nullptr;
  if (int status = unit_system(aimInfo, &system))
    return status;
  UnitHolder u1(ut_parse(system, unit1, UT_ASCII));
  UnitHolder u2(ut_parse(system, unit2, UT_ASCII));
  if (!u1.unit || !u2.unit)
    return AIM_UNITERR;
  return ut_are_convertible(u1.unit, u2.unit) ? 0 : AIM_UNITERR;
}

// Finds the one length unit shared by all bodies. The result points at the attribute text of the
// first body, so it is not the caller's to free; it stays null on every error after the first
// check.
int aim_vornLength(void *aimInfo, const char **length)
{
  if (!length)
    return AIM_NULLVALUE;
  *length = nullptr;
  if (int status = check_context(aimInfo))
    return status;
  const hostAnalysis *a = ctx(aimInfo)->analysis;
  if (!a || !a->bodies) {
    AIM_STATUS(aimInfo, AIM_NULLVALUE, 1, "%s == NULL!", "bodies");
    return AIM_NULLVALUE;
  }
  const char *first = nullptr;
  for (int i = 0; i < a->bodyCount; ++i) {
    int type = 0, len = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    const char *text = nullptr;
    // Each body must carry the attribute: a failed lookup on any of them ends the search with that
    // status.
    const int status = GX_attributeRet(a->bodies[i], "vornLength", &type, &len, &ints, &reals, &text);
    if (status != 0)
      return status;
    if (type != GX_ATTRSTRING || !text) {
      AIM_MSG(aimInfo, "Attribute %s should be a string", "vornLength");
      return -29;
    }
    if (!first) {
      // The first body sets the reference and the others are compared with its text, ignoring
      // case. "Inch" and "inch" agree, but "ft" and "foot" do not, even though they name the same
      // unit.
      first = text;
    } else if (strcasecmp(first, text) != 0) {
      AIM_MSG(aimInfo,
              "Inconsistent length units on bodies, vornLength '%s' found on one body, while '%s' found on "
              "another",
              first, text);
      return AIM_INCONSIST;
    }
  }
  // Reached with no text only when the body count is 0, since a body without a usable attribute
  // has already returned.
  if (!first)
    return AIM_NOTFOUND;
  // Any unit that converts to meters counts as a length, so "ft" passes and "kg" is refused. The
  // text is handed out only after this test.
  const int status = aim_unitConvertible(aimInfo, first, "meter");
  if (status != 0) {
    AIM_MSG(aimInfo, "vornLength attribute '%s' is not a length unit", first);
    return status;
  }
  *length = first;
  return 0;
}

} // extern "C"
