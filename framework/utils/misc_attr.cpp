// Attribute maps: numbering the distinct text values of one attribute over
// bodies, faces, edges and nodes, the typed attribute readers, the checks of
// body-level attributes and the listing of an object's attributes.
//
// A map is two parallel arrays (names and indices) grown one entry at a time
// with the kernel allocator; the duplicate search is linear, which suits the
// few dozen group names a model carries.
#include "aim_internal.h"
#include "misc_utils.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Left in *index by get_mapAttrToIndexIndex whenever the lookup fails, so the output holds a
// defined value even on an error status.
constexpr int NotFoundIndex = 1234321;

// Empties the map's arrays (the record itself stays).
void clear_map(mapAttrToIndexStruct *m)
{
  GX_free(m->mapName);
  // The names array can be null while numAttribute is not 0: a failed string copy in
  // increment_mapAttrToIndexStruct leaves the map that way, and walking the names would then read
  // through null.
  if (m->attributeName)
    for (int i = 0; i < m->numAttribute; ++i)
      GX_free(m->attributeName[i]);
  GX_free(m->attributeName);
  GX_free(m->attributeIndex);
  // With pointers and count reset the record equals a freshly initiated one, so it can be
  // destroyed again or refilled; the map builders rely on this when they start by destroying their
  // output.
  m->mapName = nullptr;
  m->attributeName = nullptr;
  m->attributeIndex = nullptr;
  m->numAttribute = 0;
}

// Gives the 0-based position of the name, not its index: a name at position 0 normally carries
// index 1. The comparison is exact and case-sensitive, and null entries are skipped.
int find_name(const mapAttrToIndexStruct *m, const char *name)
{
  if (!m->attributeName)
    return -1;
  for (int i = 0; i < m->numAttribute; ++i)
    if (m->attributeName[i] && std::strcmp(m->attributeName[i], name) == 0)
      return i;
  return -1;
}

// The objects of a class of a body (caller frees the list).
struct TopoList {
  // The destructor releases the list at the end of each body's pass and on every early return, so
  // the builders need no cleanup code of their own.
  int count = 0;
  ego *list = nullptr;
  ~TopoList() { GX_free(list); }
};

// The level a body is examined at: a node body only by itself.
int body_level(ego body, int level)
{
  double xyz[3];
  // A node body turns every requested level into 0, negative ones included. With level -2, which
  // otherwise reads edges only, the attribute is therefore read from the node body itself.
  return aim_isNodeBody(body, xyz) == 0 ? 0 : level;
}

// Adds every text value of attribute `key` on `objects` to the map.
int collect(const char *key, int count, ego *objects, mapAttrToIndexStruct *m)
{
  for (int i = 0; i < count; ++i) {
    int atype = 0, len = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    const int status = GX_attributeRet(objects[i], key, &atype, &len, &ints, &reals, &str);
    // An object without the attribute is normal and skipped; any other kernel failure ends the
    // collection.
    if (status == GX_NOTFOUND)
      continue;
    if (status != GX_SUCCESS)
      return status;
    // One value of another type stops the whole mapping with -29. The names gathered so far stay
    // in the map for the caller to destroy.
    if (atype != GX_ATTRSTRING) {
      std::printf("Error: Attribute %s should be followed by a single string\n", key);
      return -29;
    }
    // -30 means the value is already mapped, which is expected when several faces share a group.
    // The first object met with a value therefore decides its index.
    const int added = increment_mapAttrToIndexStruct(m, str);
    if (added != 0 && added != -30)
      return added;
  }
  return 0;
}

void print_map(const char *what, const mapAttrToIndexStruct *m)
{
  std::printf("\tNumber of unique %s attributes = %d\n", what, m->numAttribute);
  for (int i = 0; i < m->numAttribute; ++i)
    std::printf("\tName = %s, index = %d\n", m->attributeName[i], m->attributeIndex[i]);
}

// A macro and not a function, so that __LINE__ and __func__ name the place that reports the error.
#define MISC_STATUS(ctx, status, ...) aim_status(ctx, status, "miscUtils", __LINE__, __func__, __VA_ARGS__)

} // namespace

extern "C" {

// Overwrites the members without releasing anything, so it belongs on a new record. A map that
// already holds names goes through destroy_mapAttrToIndexStruct instead, or its arrays are lost.
int initiate_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap)
{
  if (!attrMap)
    return AIM_NULLVALUE;
  attrMap->mapName = nullptr;
  attrMap->numAttribute = 0;
  attrMap->attributeName = nullptr;
  attrMap->attributeIndex = nullptr;
  return 0;
}

int destroy_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap)
{
  if (!attrMap)
    return AIM_NULLVALUE;
  clear_map(attrMap);
  return 0;
}

// Looks up the index stored for a name. The not-found value is written before the argument checks,
// so it is also there when the map or the keyword is null.
int get_mapAttrToIndexIndex(const mapAttrToIndexStruct *attrMap, const char *keyword, int *index)
{
  if (index)
    *index = NotFoundIndex;
  if (!attrMap || !keyword || !index)
    return AIM_NULLVALUE;
  if (attrMap->numAttribute == 0)
    return AIM_NOTFOUND;
  const int at = find_name(attrMap, keyword);
  if (at < 0)
    return AIM_NOTFOUND;
  *index = attrMap->attributeIndex[at];
  return 0;
}

// The reverse lookup, by stored index and not by position. The text returned belongs to the map
// and lasts only as long as the map keeps that name. If two names share an index, the earlier one
// is returned.
int get_mapAttrToIndexKeyword(const mapAttrToIndexStruct *attrMap, int index, const char **keyword)
{
  if (keyword)
    *keyword = nullptr;
  if (!attrMap || !keyword)
    return AIM_NULLVALUE;
  for (int i = 0; i < attrMap->numAttribute; ++i)
    if (attrMap->attributeIndex[i] == index) {
      *keyword = attrMap->attributeName[i];
      return 0;
    }
  return AIM_NOTFOUND;
}

// Changes the index of a name already present and never adds one. Afterwards the index need not
// equal position + 1, and keeping indices distinct is up to the caller.
int set_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap, const char *keyword, int index)
{
  if (!attrMap || !keyword)
    return AIM_NULLVALUE;
  if (attrMap->numAttribute == 0)
    return AIM_NOTFOUND;
  const int at = find_name(attrMap, keyword);
  if (at < 0)
    return AIM_NOTFOUND;
  attrMap->attributeIndex[at] = index;
  return 0;
}

// Appends a name with the new count as its index: with two names present, a third gets index 3. A
// known name returns -30 and leaves the map unchanged; the callers here treat that as success. The
// count is raised last, so a failed step never exposes an unfilled entry.
int increment_mapAttrToIndexStruct(mapAttrToIndexStruct *attrMap, const char *keyword)
{
  if (!attrMap || !keyword)
    return AIM_NULLVALUE;
  if (find_name(attrMap, keyword) >= 0)
    return -30;
  const int n = attrMap->numAttribute + 1;
  void *names = GX_reall(attrMap->attributeName, n * sizeof(char *));
  if (!names)
    return AIM_NOMEMORY;
  // Stored at once because the reallocation may have moved the block. If the next allocation
  // fails, the map still points at valid memory, with one spare slot beyond its count.
  attrMap->attributeName = static_cast<char **>(names);
  void *indices = GX_reall(attrMap->attributeIndex, n * sizeof(int));
  if (!indices)
    return AIM_NOMEMORY;
  attrMap->attributeIndex = static_cast<int *>(indices);
  // The map owns its own copy, because the keyword usually points into an attribute or another
  // map.
  char *copy = GX_strdup(keyword);
  if (!copy) {
    // The map is then only fit to be destroyed: the names are released.
    for (int i = 0; i < n - 1; ++i)
      GX_free(attrMap->attributeName[i]);
    GX_free(attrMap->attributeName);
    attrMap->attributeName = nullptr;
    attrMap->numAttribute = n - 1;
    return AIM_NOMEMORY;
  }
  attrMap->attributeName[n - 1] = copy;
  attrMap->attributeIndex[n - 1] = n;
  attrMap->numAttribute = n;
  return 0;
}

// Replaces the contents of out, which must have been initiated since its old arrays are released.
// in and out must be two different records, because out is emptied before in is read.
int copy_mapAttrToIndexStruct(const mapAttrToIndexStruct *in, mapAttrToIndexStruct *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  int status = destroy_mapAttrToIndexStruct(out);
  if (status != 0)
    return status;
  if (in->mapName) {
    out->mapName = GX_strdup(in->mapName);
    if (!out->mapName)
      return AIM_NOMEMORY;
  }
  // An empty source is a success: out then has at most a map name and no arrays.
  if (in->numAttribute <= 0)
    return 0;
  const int n = in->numAttribute;
  out->attributeIndex = static_cast<int *>(GX_alloc(n * sizeof(int)));
  if (!out->attributeIndex)
    return AIM_NOMEMORY;
  out->attributeName = static_cast<char **>(GX_alloc(n * sizeof(char *)));
  if (!out->attributeName)
    return AIM_NOMEMORY;
  // Indices are copied as stored, so values changed by set_mapAttrToIndexStruct survive the copy.
  std::memcpy(out->attributeIndex, in->attributeIndex, n * sizeof(int));
  for (int i = 0; i < n; ++i) {
    out->attributeName[i] = GX_strdup(in->attributeName[i]);
    // The count in out is still 0 here, so a later destroy would not reach the strings already
    // copied. They are released on the spot: a failure at i = 2 frees copies 0 and 1.
    if (!out->attributeName[i]) {
      for (int j = 0; j < i; ++j)
        GX_free(out->attributeName[j]);
      GX_free(out->attributeName);
      GX_free(out->attributeIndex);
      out->attributeName = nullptr;
      out->attributeIndex = nullptr;
      return AIM_NOMEMORY;
    }
  }
  // Set only when every name is in place, since clear_map trusts the count when it walks the
  // names.
  out->numAttribute = n;
  return 0;
}

int merge_mapAttrToIndexStruct(const mapAttrToIndexStruct *attrMap1, const mapAttrToIndexStruct *attrMap2,
                               mapAttrToIndexStruct *attrMapOut)
{
  if (!attrMap1 || !attrMap2 || !attrMapOut)
    return AIM_NULLVALUE;
  int status = 0;
  // When the output is the second map, starting with a copy of the first would wipe it, so the
  // first map's names are appended to it instead. This affects numbering. Take map 1 with wing 1,
  // tail 2 and map 2 with tail 1, nose 2: a separate output gets wing 1, tail 2, nose 3, while map
  // 2 as output gets tail 1, nose 2, wing 3.
  if (attrMapOut != attrMap2) {
    status = copy_mapAttrToIndexStruct(attrMap1, attrMapOut);
    for (int i = 0; status == 0 && i < attrMap2->numAttribute; ++i) {
      status = increment_mapAttrToIndexStruct(attrMapOut, attrMap2->attributeName[i]);
      // A name in both maps keeps the index it already has in the output. The status must be
      // cleared, or the loop condition would stop the merge here.
      if (status == -30)
        status = 0;
    }
  } else {
    for (int i = 0; status == 0 && i < attrMap1->numAttribute; ++i) {
      status = increment_mapAttrToIndexStruct(attrMapOut, attrMap1->attributeName[i]);
      if (status == -30)
        status = 0;
    }
  }
  if (status != 0)
    std::printf("\tPremature exit in merge_mapAttrToIndexStruct, status = %d\n", status);
  return status;
}

// Kernel statuses pass through unchanged, so a caller can tell a missing attribute from one of the
// wrong type (-29). The text is the pointer the kernel returned, not a copy. A null string
// argument turns the call into a plain check for a text attribute.
int retrieve_stringAttr(ego geomEntity, const char *attributeKey, const char **string)
{
  if (string)
    *string = nullptr;
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  const int status = GX_attributeRet(geomEntity, attributeKey, &atype, &len, &ints, &reals, &str);
  if (status != GX_SUCCESS)
    return status;
  if (atype != GX_ATTRSTRING) {
    std::printf("Error: Attribute %s should be followed by a single string\n", attributeKey);
    return -29;
  }
  if (string)
    *string = str;
  return 0;
}

// Each use defines one reader that differs only in its attribute name, so type checks and error
// texts stay in retrieve_stringAttr.
#define AIM_READER(fn, key)                                                                                  \
  int fn(ego geomEntity, const char **string)                                                                \
  {                                                                                                          \
    return retrieve_stringAttr(geomEntity, key, string);                                                     \
  }
AIM_READER(retrieve_VORNGroupAttr, "vornGroup")
AIM_READER(retrieve_VORNConstraintAttr, "vornConstraint")
AIM_READER(retrieve_VORNLoadAttr, "vornLoad")
AIM_READER(retrieve_VORNBoundAttr, "vornBound")
AIM_READER(retrieve_VORNIgnoreAttr, "vornIgnore")
AIM_READER(retrieve_VORNConnectAttr, "vornConnect")
AIM_READER(retrieve_VORNConnectLinkAttr, "vornConnectLink")
AIM_READER(retrieve_VORNResponseAttr, "vornResponse")
AIM_READER(retrieve_VORNReferenceAttr, "vornReference")
AIM_READER(retrieve_VORNDisciplineAttr, "vornDiscipline")
AIM_READER(retrieve_VORNMeshAttr, "vornMesh")
#undef AIM_READER

int retrieve_intAttrOptional(ego geomEntity, const char *name, int *val)
{
  // *val is written only on success, so a default placed there by the caller survives a missing or
  // unsuitable attribute.
  if (!val)
    return AIM_NULLVALUE;
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  const int status = GX_attributeRet(geomEntity, name, &atype, &len, &ints, &reals, &str);
  if (status != GX_SUCCESS)
    return status;
  // Reals are accepted as well as integers, but only a single value; a list of two or more gives
  // -29.
  if ((atype != GX_ATTRINT && atype != GX_ATTRREAL) || len != 1) {
    std::printf("Error: Attribute %s should be a single integer or real\n", name);
    return -29;
  }
  if (atype == GX_ATTRINT) {
    *val = ints[0];
  } else {
    // Rounds to the nearest integer, halves away from zero: 2.5 gives 3, -2.5 gives -3 and 2.4
    // gives 2. A bare cast would turn 2.9999 into 2.
    const double r = reals[0];
    *val = static_cast<int>(r >= 0 ? r + 0.5 : r - 0.5);
  }
  return 0;
}

int retrieve_doubleAttrOptional(ego geomEntity, const char *name, double *val)
{
  if (!val)
    return AIM_NULLVALUE;
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *str = nullptr;
  const int status = GX_attributeRet(geomEntity, name, &atype, &len, &ints, &reals, &str);
  if (status != GX_SUCCESS)
    return status;
  // Stricter than the integer reader: an attribute stored as an integer is refused with -29, not
  // converted. *val is left alone on every failure.
  if (atype != GX_ATTRREAL || len != 1) {
    std::printf("Error: Attribute %s should be a single real\n", name);
    return -29;
  }
  *val = reals[0];
  return 0;
}

// Numbers the distinct text values of one attribute. Level 0 reads the bodies, 1 adds faces, 2
// adds edges and 3 adds nodes; -1, -2 and -3 read only the faces, only the edges or only the
// nodes. Indices follow the order of visit: body by body, and within one the body itself, faces,
// edges, then nodes. attrMap must be initiated, as its old contents are released first. After an
// error it holds what was gathered so far.
int create_genericAttrToIndexMap(int numBody, ego *bodies, int attrLevel, const char *attributeKey,
                                 mapAttrToIndexStruct *attrMap)
{
  int status = destroy_mapAttrToIndexStruct(attrMap);
  if (status != 0)
    return status;
  if (!attributeKey)
    return AIM_NULLVALUE;
  std::printf("Mapping %s attributes ................\n", attributeKey);
  attrMap->mapName = GX_strdup(attributeKey);
  if (!attrMap->mapName)
    return AIM_NOMEMORY;
  for (int b = 0; b < numBody; ++b) {
    ego geom = nullptr, *kids = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double limits[4];
    // Only the status is used; a negative one rejects the body before its parts are listed.
    status = GX_getTopology(bodies[b], &geom, &oclass, &mtype, limits, &nchild, &kids, &senses);
    if (status < 0)
      return status;
    const int level = body_level(bodies[b], attrLevel);
    // Declared inside the loop so that each body starts with empty lists. A class the level leaves
    // out keeps count 0, and collect then does nothing for it.
    TopoList faces, edges, nodes;
    if (level > 0 || level == -1) {
      status = GX_getBodyTopos(bodies[b], nullptr, GX_FACE, &faces.count, &faces.list);
      if (status != 0)
        return status;
    }
    if (level > 1 || level == -2) {
      status = GX_getBodyTopos(bodies[b], nullptr, GX_EDGE, &edges.count, &edges.list);
      if (status != 0)
        return status;
    }
    if (level > 2 || level == -3) {
      status = GX_getBodyTopos(bodies[b], nullptr, GX_NODE, &nodes.count, &nodes.list);
      if (status != 0)
        return status;
    }
    if (level >= 0 && (status = collect(attributeKey, 1, &bodies[b], attrMap)) != 0)
      return status;
    // The chain stops at the first failure, with its code left in status.
    if ((status = collect(attributeKey, faces.count, faces.list, attrMap)) != 0 ||
        (status = collect(attributeKey, edges.count, edges.list, attrMap)) != 0 ||
        (status = collect(attributeKey, nodes.count, nodes.list, attrMap)) != 0)
      return status;
  }
  print_map(attributeKey, attrMap);
  return 0;
}

// Each use defines one builder that fixes the attribute name and passes the level on unchanged.
#define AIM_BUILDER(fn, key)                                                                                 \
  int fn(int numBody, ego *bodies, int attrLevel, mapAttrToIndexStruct *attrMap)                             \
  {                                                                                                          \
    return create_genericAttrToIndexMap(numBody, bodies, attrLevel, key, attrMap);                           \
  }
AIM_BUILDER(create_VORNGroupAttrToIndexMap, "vornGroup")
AIM_BUILDER(create_VORNConstraintAttrToIndexMap, "vornConstraint")
AIM_BUILDER(create_VORNLoadAttrToIndexMap, "vornLoad")
AIM_BUILDER(create_VORNBoundAttrToIndexMap, "vornBound")
AIM_BUILDER(create_VORNConnectAttrToIndexMap, "vornConnect")
AIM_BUILDER(create_VORNResponseAttrToIndexMap, "vornResponse")
AIM_BUILDER(create_VORNReferenceAttrToIndexMap, "vornReference")
AIM_BUILDER(create_VORNMeshAttrToIndexMap, "vornMesh")
#undef AIM_BUILDER

int create_CoordSystemAttrToIndexMap(int numBody, ego *bodies, int attrLevel, mapAttrToIndexStruct *attrMap)
{
  // Maps the names of the coordinate-system attributes, not their values, so the objects'
  // attributes have to be listed one by one. The map name stays null here.
  int status = destroy_mapAttrToIndexStruct(attrMap);
  if (status != 0)
    return status;
  std::printf("Mapping Csys attributes ................\n");
  for (int b = 0; b < numBody; ++b) {
    ego geom = nullptr, *kids = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double limits[4];
    status = GX_getTopology(bodies[b], &geom, &oclass, &mtype, limits, &nchild, &kids, &senses);
    if (status < 0)
      return status;
    const int level = body_level(bodies[b], attrLevel);
    TopoList lists[3];
    const int classes[3] = {GX_FACE, GX_EDGE, GX_NODE};
    // Faces are read from level 1, edges from level 2 and nodes from level 3. Negative levels
    // select none of them, so just the bodies are visited.
    for (int k = 0; k < 3; ++k)
      if (level > k) {
        status = GX_getBodyTopos(bodies[b], nullptr, classes[k], &lists[k].count, &lists[k].list);
        if (status != 0)
          return status;
      }
    auto visit = [&](ego object) {
      int num = 0;
      if (GX_attributeNum(object, &num) != GX_SUCCESS)
        return -1;
      // The kernel numbers attributes from 1, hence the inclusive upper bound.
      for (int a = 1; a <= num; ++a) {
        const char *name = nullptr;
        int atype = 0, len = 0;
        const int *ints = nullptr;
        const double *reals = nullptr;
        const char *str = nullptr;
        const int s = GX_attributeGet(object, a, &name, &atype, &len, &ints, &reals, &str);
        if (s != 0)
          return s;
        if (atype == GX_ATTRCSYS) {
          // The same name on several objects gives one entry; -30 only reports the repeat.
          const int added = increment_mapAttrToIndexStruct(attrMap, name);
          if (added != 0 && added != -30)
            return added;
        }
      }
      return 0;
    };
    if ((status = visit(bodies[b])) != 0)
      return status;
    // Taken by reference because a copied TopoList would release the same list a second time.
    for (auto &list : lists)
      for (int i = 0; i < list.count; ++i)
        if ((status = visit(list.list[i])) != 0)
          return status;
  }
  print_map("Csys", attrMap);
  return 0;
}

// Builds the group map from a mesh reference's boundaries. The indices are the boundaries' own
// ids, not positions, and repeated names are kept as separate entries. A missing group name
// becomes empty text.
int create_MeshRefToIndexMap(void *aimContext, const aimMeshRef *meshRef, mapAttrToIndexStruct *attrMap)
{
  int status = destroy_mapAttrToIndexStruct(attrMap);
  if (status != 0)
    return status;
  if (!meshRef)
    return AIM_NULLCONTEXT;
  attrMap->mapName = GX_strdup("vornGroup");
  if (!attrMap->mapName) {
    MISC_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s", "attrMap->mapName", "vornGroup");
    return AIM_NOMEMORY;
  }
  const int n = meshRef->bndCount;
  if (n <= 0)
    return 0;
  // Zeroed because the count is set before the names are filled in. If a copy fails halfway, the
  // remaining entries are null and not stray pointers when the map is destroyed.
  attrMap->attributeName = static_cast<char **>(GX_calloc(n, sizeof(char *)));
  if (!attrMap->attributeName) {
    MISC_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "attrMap->attributeName",
                static_cast<size_t>(n), "char *");
    return AIM_NOMEMORY;
  }
  attrMap->attributeIndex = static_cast<int *>(GX_alloc(n * sizeof(int)));
  if (!attrMap->attributeIndex) {
    MISC_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "attrMap->attributeIndex",
                static_cast<size_t>(n), "int");
    return AIM_NOMEMORY;
  }
  attrMap->numAttribute = n;
  for (int i = 0; i < n; ++i) {
    const char *name = meshRef->bnds[i].groupName ? meshRef->bnds[i].groupName : "";
    attrMap->attributeIndex[i] = meshRef->bnds[i].id;
    attrMap->attributeName[i] = GX_strdup(name);
    if (!attrMap->attributeName[i]) {
      MISC_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s", "attrMap->attributeName[i]", name);
      return AIM_NOMEMORY;
    }
  }
  return 0;
}

// Two passes: the first finds a value and compares the others with it ignoring case, the second
// requires every body to have one. "Structure" and "structure" agree, and the first body's
// spelling is returned. If no body has the attribute the result is 0 with a null *discipline, so
// callers must test the pointer too.
int check_VORNDiscipline(int numBody, ego *bodies, const char **discipline)
{
  if (!discipline)
    return AIM_NULLVALUE;
  *discipline = nullptr;
  const char *first = nullptr;
  for (int b = 0; b < numBody; ++b) {
    const char *value = nullptr;
    // Failures are passed over here because it is not yet known whether any body has a value; the
    // second pass reports them once one does.
    if (retrieve_VORNDisciplineAttr(bodies[b], &value) != 0)
      continue;
    if (!first) {
      first = value;
    } else if (strcasecmp(first, value) != 0) {
      std::printf("All bodies don't have the same vornDiscipline value - one body found with = %s, while "
                  "another has %s!\n",
                  first, value);
      return AIM_INCONSIST;
    }
  }
  if (!first)
    return 0;
  for (int b = 0; b < numBody; ++b) {
    const char *value = nullptr;
    const int status = retrieve_VORNDisciplineAttr(bodies[b], &value);
    if (status != 0) {
      std::printf("A vornDiscipline value of %s was found, all bodies must have this value as well!\n",
                  first);
      return status;
    }
  }
  *discipline = first;
  return 0;
}

int check_VORNMeshLength(int numBody, ego *bodies, double *meshLength)
{
  if (numBody <= 0 || !bodies)
    return AIM_NOTFOUND;
  bool found = false;
  double first = 0;
  for (int b = 0; b < numBody; ++b) {
    double value = 0;
    const int status = retrieve_doubleAttrOptional(bodies[b], "vornMeshLength", &value);
    // A value of the wrong type is an error, whereas a missing one just moves on to the next body.
    if (status == -29)
      return status;
    if (status != 0)
      continue;
    if (!found) {
      found = true;
      first = value;
      if (meshLength)
        *meshLength = value;
    } else if (!(value == first)) {
      std::printf(
          "Inconsistent mesh length on bodies, vornMeshLength %lf found on one body, while %lf found on "
          "another\n",
          first, value);
      return AIM_INCONSIST;
    }
  }
  return found ? 0 : AIM_NOTFOUND;
}

int print_AllAttr(void *aimContext, ego object)
{
  // The heading goes out before the count is known, so an object without attributes still gets it,
  // and the function returns 0.
  aim_addLine(aimContext, "Available attributes are:");
  int num = 0;
  if (GX_attributeNum(object, &num) != GX_SUCCESS || num <= 0)
    return 0;
  for (int a = 1; a <= num; ++a) {
    const char *name = nullptr;
    int atype = 0, len = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    const char *str = nullptr;
    if (GX_attributeGet(object, a, &name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS)
      continue;
    // One line of at most 511 characters (the listing's limit): the pieces
    // are appended to a growing text, which is cut once at the end.
    std::string line = std::string("   ") + (name ? name : "") + ":";
    // Formats in two steps: the first call only measures, the second writes. The text grows by one
    // extra character for the terminating null, which the last resize drops: " 12" measures 3, so
    // the line grows by 4 and shrinks by 1.
    auto append = [&line](const char *fmt, auto value) {
      const int n = std::snprintf(nullptr, 0, fmt, value);
      if (n <= 0)
        return;
      const size_t at = line.size();
      line.resize(at + static_cast<size_t>(n) + 1);
      std::snprintf(line.data() + at, static_cast<size_t>(n) + 1, fmt, value);
      line.resize(at + static_cast<size_t>(n));
    };
    if (atype == GX_ATTRINT) {
      for (int i = 0; i < len; ++i)
        append(" %d", ints[i]);
    } else if (atype == GX_ATTRREAL) {
      for (int i = 0; i < len; ++i)
        append(" %lf", reals[i]);
    } else if (atype == GX_ATTRSTRING) {
      append(" %s", str ? str : "");
    } else if (atype == GX_ATTRCSYS) {
      line += " csys";
      for (int i = 0; i < len; ++i)
        append(" %lf", reals[i]);
    } else if (atype == GX_ATTRPTR) {
      line += " pointer";
    } else {
      line += " unknown attribute type!";
    }
    if (line.size() > 511)
      line.resize(511);
    // Passed through "%s" because attribute text may contain percent signs, which would otherwise
    // be read as format codes.
    aim_addLine(aimContext, "%s", line.c_str());
  }
  return 0;
}

// Checks that the sizing tuples name known vornMesh values and stops at the first one that does
// not. If the name exists as a vornGroup value, the message points to vornMesh; otherwise the
// available names are listed. Both cases return AIM_STRINGERR.
int deprecate_SizingAttr(void *aimContext, int numTuple, const hostTuple *tuples,
                         const mapAttrToIndexStruct *meshMap, const mapAttrToIndexStruct *groupMap)
{
  for (int i = 0; i < numTuple; ++i) {
    // Needed only because the lookup requires an output; just the status matters here.
    int index = 0;
    if (get_mapAttrToIndexIndex(meshMap, tuples[i].name, &index) != AIM_NOTFOUND)
      continue;
    if (get_mapAttrToIndexIndex(groupMap, tuples[i].name, &index) == 0) {
      aim_message(
          aimContext, AIM_ERROR, 0, "deprecateUtils", __LINE__, __func__,
          "DEPRACATED: The vornGroup attribute (vornGroup=%s) is no longer used to specify mesh sizing "
          "parameters. Please use vornMesh instead.",
          tuples[i].name);
    } else {
      aim_message(aimContext, AIM_ERROR, 0, "deprecateUtils", __LINE__, __func__,
                  "No attribute vornMesh == '%s'.", tuples[i].name);
      aim_addLine(aimContext, "------------------------------");
      aim_addLine(aimContext, "Available vornMesh attributes:");
      for (int k = 0; meshMap && k < meshMap->numAttribute; ++k)
        aim_addLine(aimContext, "%s", meshMap->attributeName[k]);
      aim_addLine(aimContext, "------------------------------");
    }
    return AIM_STRINGERR;
  }
  return 0;
}

// The copy comes from GX_alloc and belongs to the caller. A length of 0 or less, or a null input,
// is a success with a null *output, so null alone does not signal an error.
int copy_intArray(int length, const int *input, int **output)
{
  if (!output)
    return AIM_NULLVALUE;
  *output = nullptr;
  if (length <= 0 || !input)
    return 0;
  int *copy = static_cast<int *>(GX_alloc(static_cast<size_t>(length) * sizeof(int)));
  if (!copy)
    return AIM_NOMEMORY;
  std::memcpy(copy, input, static_cast<size_t>(length) * sizeof(int));
  *output = copy;
  return 0;
}

} // extern "C"
