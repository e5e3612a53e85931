// Mesh inputs: boundary-condition lists, region and hole seeds, the
// ".mapbc" boundary list, triangle normals, and the "Mesh_Sizing" records.
#include "aim_internal.h"
#include "mesh_utils.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

using namespace aimutil;

namespace
{

// These reporters are macros so that __LINE__ and __func__ name the place that reports. In
// MU_STATUS the variadic part begins with a number ahead of the format string; in MU_MSG it begins
// with the format.
#define MU_STATUS(ctx, status, ...) aim_status(ctx, status, "meshUtils", __LINE__, __func__, __VA_ARGS__)
#define MU_MSG(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "meshUtils", __LINE__, __func__, __VA_ARGS__)

// Asks for at least one element, so a count of zero still requests a real block. The result is
// only cast: no constructor runs, so T must be a plain type and the caller has to fill the
// elements before reading them.
template <class T> T *alloc_n(size_t n)
{
  return static_cast<T *>(GX_alloc((n ? n : 1) * sizeof(T)));
}

// A dictionary value of a tuple; null when absent.
struct Value {
  char *text = nullptr;
  // Text is set back to null after a failed lookup, so callers test text alone. They cannot tell a
  // missing key from another lookup failure.
  Value(const char *dict, const char *key)
  {
    if (search_jsonDictionary(dict, key, &text) != 0)
      text = nullptr;
  }
  // The text goes with the object, so a value needed for longer must be copied out. A Value itself
  // must not be copied: both objects would free the same text.
  ~Value() { GX_free(text); }
};

// Builds the two parallel arrays for both populate functions. The ids vector must hold at least
// count entries. Pointers already in b are overwritten, not freed, so b should be freshly
// initiated or destroyed. A count of zero or less is stored as given and leaves the pointers
// alone.
int fill_bnd(int count, const std::vector<int> &ids, bndCondStruct *b)
{
  b->numBoundary = count;
  if (count <= 0)
    return 0;
  b->boundaryID = alloc_n<int>(static_cast<size_t>(count));
  b->boundaryValue = alloc_n<int>(static_cast<size_t>(count));
  // The arrays exist as a pair: if one allocation fails, the other is released and the count
  // returns to 0, so b does not announce entries it lacks.
  if (!b->boundaryID || !b->boundaryValue) {
    GX_free(b->boundaryID);
    GX_free(b->boundaryValue);
    b->boundaryID = b->boundaryValue = nullptr;
    b->numBoundary = 0;
    return AIM_NOMEMORY;
  }
  for (int i = 0; i < count; ++i) {
    b->boundaryID[i] = ids[i];
    // Only the IDs come from the source; each boundary gets the same value here.
    b->boundaryValue[i] = 99;
  }
  return 0;
}

} // namespace

extern "C" {

// Drops the pointers without freeing them, so a filled struct must go through
// destroy_bndCondStruct instead.
int initiate_bndCondStruct(bndCondStruct *b)
{
  if (!b)
    return AIM_NULLVALUE;
  b->numBoundary = 0;
  b->boundaryID = b->boundaryValue = nullptr;
  return 0;
}

// Finishes with the initiate call, so a second destroy finds null pointers and not freed blocks.
int destroy_bndCondStruct(bndCondStruct *b)
{
  if (!b)
    return AIM_NULLVALUE;
  GX_free(b->boundaryID);
  GX_free(b->boundaryValue);
  return initiate_bndCondStruct(b);
}

// Attribute indices become boundary IDs in map order: indices {1, 2, 5} give boundaryID {1, 2, 5}
// and boundaryValue {99, 99, 99}.
int populate_bndCondStruct_from_mapAttrToIndexStruct(const mapAttrToIndexStruct *attrMap, bndCondStruct *b)
{
  if (!attrMap || !b)
    return AIM_NULLVALUE;
  return fill_bnd(attrMap->numAttribute,
                  std::vector<int>(attrMap->attributeIndex, attrMap->attributeIndex + attrMap->numAttribute),
                  b);
}

// Collects the bcID of each surface property in order; repeated IDs are kept as separate entries.
int populate_bndCondStruct_from_bcPropsStruct(const bcPropsStruct *bcProps, bndCondStruct *b)
{
  if (!bcProps || !b)
    return AIM_NULLVALUE;
  std::vector<int> ids;
  for (int i = 0; i < bcProps->numSurfaceProp; ++i)
    ids.push_back(bcProps->surfaceProp[i].bcID);
  return fill_bnd(bcProps->numSurfaceProp, ids, b);
}

int initiate_regions(struct regions *r)
{
  if (!r)
    return AIM_NULLVALUE;
  std::memset(r, 0, sizeof *r);
  return 0;
}

int destroy_regions(struct regions *r)
{
  if (!r)
    return AIM_NULLVALUE;
  // The strings are freed before the list that points at them. Without a list the loop does not
  // run, whatever size says.
  for (int i = 0; r->names && i < r->size; ++i)
    GX_free(r->names[i]);
  GX_free(r->names);
  GX_free(r->x);
  GX_free(r->y);
  GX_free(r->z);
  GX_free(r->attribute);
  GX_free(r->volume_constraint);
  return initiate_regions(r);
}

// Replaces the contents of r with one region per tuple. Because r is destroyed first, it must have
// been initiated before, and its old contents are gone even when this call fails. A missing or
// unreadable dictionary entry is not an error; the region gets a default.
int populate_regions(void *aimContext, struct regions *r, int numTuple, const hostTuple *tuples)
{
  int status = destroy_regions(r);
  if (status != 0)
    return status;
  if (numTuple <= 0)
    return 0;
  const size_t n = static_cast<size_t>(numTuple);
  // Zeroed, unlike the other arrays, so that names not yet copied are null when destroy_regions
  // walks the list after an early return.
  r->names = static_cast<char **>(GX_calloc(n, sizeof(char *)));
  r->x = alloc_n<double>(n);
  r->y = alloc_n<double>(n);
  r->z = alloc_n<double>(n);
  r->attribute = alloc_n<int>(n);
  r->volume_constraint = alloc_n<double>(n);
  const void *arrays[6] = {r->names, r->x, r->y, r->z, r->attribute, r->volume_constraint};
  const char *names[6] = {"regions->names", "regions->x",         "regions->y",
                          "regions->z",     "regions->attribute", "regions->volume_constraint"};
  const char *types[6] = {"char*", "double", "double", "double", "int", "double"};
  for (int k = 0; k < 6; ++k)
    if (!arrays[k]) {
      MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", names[k], n, types[k]);
      r->size = 0;
      (void)destroy_regions(r);
      return AIM_NOMEMORY;
    }
  // Set before the loop, so that after a failed name copy destroy_regions still reaches the names
  // made so far.
  r->size = numTuple;
  for (int i = 0; i < numTuple; ++i) {
    r->x[i] = r->y[i] = r->z[i] = 0;
    r->names[i] = GX_strdup(tuples[i].name);
    if (!r->names[i]) {
      MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s", "regions->names[n]", tuples[i].name);
      return AIM_NOMEMORY;
    }
    // Parsed into a local array first, so a seed that fails halfway cannot leave a partial point
    // in r; the region then stays at the origin.
    double seed[3];
    Value s(tuples[i].value, "seed");
    if (s.text && string_toDoubleArray(s.text, 3, seed) == 0) {
      r->x[i] = seed[0];
      r->y[i] = seed[1];
      r->z[i] = seed[2];
    }
    Value id(tuples[i].value, "id");
    // Falls back to 0 both when the key is absent and when its text is not an integer. The volume
    // constraint below falls back to -1 in the same way.
    if (!id.text || string_toInteger(id.text, &r->attribute[i]) != 0)
      r->attribute[i] = 0;
    Value vc(tuples[i].value, "volumeConstraint");
    if (!vc.text || string_toDouble(vc.text, &r->volume_constraint[i]) != 0)
      r->volume_constraint[i] = -1;
  }
  return 0;
}

// Appends one region. All six arrays are enlarged before anything is written, and size rises last,
// so a failure on the way leaves the old regions intact and the extra room merely unused.
int add_regions(void *aimContext, const char *name, struct regions *r, double x, double y, double z,
                double attribute, double volumeConstraint)
{
  if (!r || !name)
    return AIM_NULLVALUE;
  const size_t n = static_cast<size_t>(r->size) + 1;
  // Grows one array to n elements of its own type. The caller's pointer is replaced only on
  // success.
  auto grow = [&](auto *&array, const char *what, const char *type) {
    void *g = GX_reall(array, n * sizeof(*array));
    if (!g) {
      MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_REALL: %s size %zu type %s", what, n, type);
      return AIM_NOMEMORY;
    }
    // Here decltype(array) is a reference such as double *&, and the cast from void * needs the
    // plain pointer type.
    array = static_cast<std::remove_reference_t<decltype(array)>>(g);
    return 0;
  };
  int status = 0;
  if ((status = grow(r->names, "regions->names", "char*")) != 0 ||
      (status = grow(r->x, "regions->x", "double")) != 0 ||
      (status = grow(r->y, "regions->y", "double")) != 0 ||
      (status = grow(r->z, "regions->z", "double")) != 0 ||
      (status = grow(r->attribute, "regions->attribute", "int")) != 0 ||
      (status = grow(r->volume_constraint, "regions->volume_constraint", "double")) != 0)
    return status;
  r->names[n - 1] = GX_strdup(name);
  if (!r->names[n - 1]) {
    MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s", "regions->names[regions->size]", name);
    return AIM_NOMEMORY;
  }
  r->x[n - 1] = x;
  r->y[n - 1] = y;
  r->z[n - 1] = z;
  // The attribute arrives as a double and loses its fraction: 2.9 is stored as 2.
  r->attribute[n - 1] = static_cast<int>(attribute);
  r->volume_constraint[n - 1] = volumeConstraint;
  r->size = static_cast<int>(n);
  return 0;
}

// Makes a deep copy with its own name strings. The two structs must be different, because out is
// destroyed before in is read.
int copy_regions(void *aimContext, const struct regions *in, struct regions *out)
{
  if (!in || !out)
    return AIM_NULLVALUE;
  (void)destroy_regions(out);
  if (in->size <= 0)
    return 0;
  const size_t n = static_cast<size_t>(in->size);
  out->names = static_cast<char **>(GX_calloc(n, sizeof(char *)));
  out->x = alloc_n<double>(n);
  out->y = alloc_n<double>(n);
  out->z = alloc_n<double>(n);
  out->attribute = alloc_n<int>(n);
  out->volume_constraint = alloc_n<double>(n);
  const void *arrays[6] = {out->names, out->x, out->y, out->z, out->attribute, out->volume_constraint};
  const char *names[6] = {"copy->names", "copy->x",         "copy->y",
                          "copy->z",     "copy->attribute", "copy->volume_constraint"};
  for (int k = 0; k < 6; ++k)
    if (!arrays[k]) {
      MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", names[k], n,
                k == 0 ? "char*" : "double");
      (void)destroy_regions(out);
      return AIM_NOMEMORY;
    }
  // As in populate_regions, the size is in place before the names are copied, so a partial copy
  // can still be destroyed.
  out->size = in->size;
  for (size_t i = 0; i < n; ++i) {
    // A null name in the source becomes an empty string in the copy.
    out->names[i] = GX_strdup(in->names[i] ? in->names[i] : "");
    if (!out->names[i]) {
      MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s", "copy->names[n]", in->names[i]);
      return AIM_NOMEMORY;
    }
    out->x[i] = in->x[i];
    out->y[i] = in->y[i];
    out->z[i] = in->z[i];
    out->attribute[i] = in->attribute[i];
    out->volume_constraint[i] = in->volume_constraint[i];
  }
  return 0;
}

int initiate_holes(struct holes *h)
{
  if (!h)
    return AIM_NULLVALUE;
  std::memset(h, 0, sizeof *h);
  return 0;
}

int destroy_holes(struct holes *h)
{
  if (!h)
    return AIM_NULLVALUE;
  GX_free(h->x);
  GX_free(h->y);
  GX_free(h->z);
  return initiate_holes(h);
}

// Like populate_regions, but a hole has only its point: the tuple name and other keys are not
// read. The struct must have been initiated, since its old arrays are freed first.
int populate_holes(struct holes *h, int numTuple, const hostTuple *tuples)
{
  if (!h)
    return AIM_NULLVALUE;
  (void)destroy_holes(h);
  if (numTuple <= 0)
    return 0;
  const size_t n = static_cast<size_t>(numTuple);
  // Zeroed arrays put a hole without a readable "seed" at the origin.
  h->x = static_cast<double *>(GX_calloc(n, sizeof(double)));
  h->y = static_cast<double *>(GX_calloc(n, sizeof(double)));
  h->z = static_cast<double *>(GX_calloc(n, sizeof(double)));
  if (!h->x || !h->y || !h->z) {
    (void)destroy_holes(h);
    return AIM_NOMEMORY;
  }
  h->size = numTuple;
  for (int i = 0; i < numTuple; ++i) {
    double seed[3];
    Value s(tuples[i].value, "seed");
    if (s.text && string_toDoubleArray(s.text, 3, seed) == 0) {
      h->x[i] = seed[0];
      h->y[i] = seed[1];
      h->z[i] = seed[2];
    }
  }
  return 0;
}

int initiate_meshInputStruct(meshInputStruct *input)
{
  if (!input)
    return AIM_NULLVALUE;
  std::memset(input, 0, sizeof *input);
  return 0;
}

// Releases the nested structs through their own destroy functions, then the strings and arrays
// held directly. The final reset clears the remaining settings as well, so the struct can be
// filled again.
int destroy_meshInputStruct(meshInputStruct *input)
{
  if (!input)
    return AIM_NULLVALUE;
  (void)destroy_bndCondStruct(&input->bndConds);
  (void)destroy_regions(&input->regions);
  (void)destroy_holes(&input->holes);
  GX_free(input->molv3Input.meshInputString);
  GX_free(input->molv4Input.meshInputString);
  GX_free(input->reservedArray);
  GX_free(input->reservedArray2);
  GX_free(input->reservedArray3);
  return initiate_meshInputStruct(input);
}

// Writes the count on the first line, then one "ID value" line per boundary. IDs {3, 1, 3} with
// values {10, 20, 30} give the lines "3", "1 20", "3 30", "3 10". Repeated IDs are written and
// counted each time.
int write_MAPBC(void *aimContext, const char *fname, int numBnds, const int *bndID, const int *bndVal)
{
  std::printf("\nWriting MAPBC file ....\n");
  // Tested before the pointers, so an empty list gives AIM_STRINGERR even when its arrays are
  // null.
  if (numBnds < 1) {
    std::printf("Warning: Number of boundaries for MAPBC = 0 !\n");
    return AIM_STRINGERR;
  }
  if (!fname || !bndID || !bndVal)
    return AIM_NULLVALUE;
  const std::string name = std::string(fname) + ".mapbc";
  FILE *fp = aim_fopen(aimContext, name.c_str(), "w");
  if (!fp) {
    std::printf("Unable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  // Ascending IDs; among equal IDs the one listed last goes first.
  std::vector<int> order(static_cast<size_t>(numBnds));
  // Positions are sorted rather than IDs, which keeps each ID with its value and leaves the
  // caller's arrays untouched.
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return bndID[a] != bndID[b] ? bndID[a] < bndID[b] : a > b; });
  std::string text = std::to_string(numBnds) + "\n";
  for (int i : order)
    text += std::to_string(bndID[i]) + " " + std::to_string(bndVal[i]) + "\n";
  const bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  // The close comes first in the condition so that it runs even after a short write; it can also
  // report buffered data that could not be written.
  if (std::fclose(fp) != 0 || !ok) {
    std::printf("Unable to open file: %s\n", name.c_str());
    return AIM_IOERR;
  }
  std::printf("Finished writing MAPBC file\n");
  return 0;
}

// Normalised cross product of the edges p1-p2 and p1-p3, so the order of the points sets the
// direction. For (0,0,0), (1,0,0), (0,1,0) it gives (0,0,1); swapping the last two gives (0,0,-1).
// Points on one line have length 0 and yield a zero vector instead of a division by zero.
void get_Surface_Norm(const double p1[3], const double p2[3], const double p3[3], double norm[3])
{
  const double a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const double b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int k = 0; k < 3; ++k)
    norm[k] = len > 0 ? n[k] / len : 0.0;
}

int initiate_meshSizingStruct(meshSizingStruct *p)
{
  if (!p)
    return AIM_NULLVALUE;
  std::memset(p, 0, sizeof *p);
  // Zero serves as the default for the other fields. These two keep -1 when their key is absent; a
  // given numEdgePoints below 2 is refused, so there -1 cannot come from an accepted input.
  p->numEdgePoints = -1;
  p->edgeWeight = -1.0;
  return 0;
}

int destroy_meshSizingStruct(meshSizingStruct *p)
{
  if (!p)
    return AIM_NULLVALUE;
  GX_free(p->name);
  GX_free(p->bcType);
  return initiate_meshSizingStruct(p);
}

// Fills one record per tuple, in tuple order. On entry *meshProps must be null or an array from an
// earlier call with its matching count. An error inside the loop leaves the array and count with
// the caller, who releases them or passes them in again.
int mesh_getSizingProp(void *aimContext, int numTuple, const hostTuple *tuples,
                       const mapAttrToIndexStruct *attrMap, int *numMeshProp, meshSizingStruct **meshProps)
{
  if (!numMeshProp || !meshProps)
    return AIM_NULLVALUE;
  for (int i = 0; *meshProps && i < *numMeshProp; ++i)
    (void)destroy_meshSizingStruct(&(*meshProps)[i]);
  GX_free(*meshProps);
  *meshProps = nullptr;
  *numMeshProp = 0;
  std::printf("\nGetting mesh sizing parameters\n");
  *numMeshProp = numTuple;
  if (numTuple < 1) {
    MU_MSG(aimContext, "Number of mesh sizing values is 0");
    return AIM_NOTFOUND;
  }
  *meshProps = alloc_n<meshSizingStruct>(static_cast<size_t>(numTuple));
  if (!*meshProps) {
    *numMeshProp = 0;
    MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_ALLOC: %s size %zu type %s", "*meshProps",
              static_cast<size_t>(numTuple), "meshSizingStruct");
    return AIM_NOMEMORY;
  }
  // All records are initiated before any is parsed, because an early return below leaves the later
  // ones untouched and they still have to be destroyable.
  for (int i = 0; i < numTuple; ++i)
    (void)initiate_meshSizingStruct(&(*meshProps)[i]);
  for (int i = 0; i < numTuple; ++i) {
    meshSizingStruct &p = (*meshProps)[i];
    const char *name = tuples[i].name;
    std::printf("\tMesh sizing name - %s\n", name);
    if (get_mapAttrToIndexIndex(attrMap, name, &p.attrIndex) == AIM_NOTFOUND) {
      MU_MSG(aimContext, "Mesh Sizing name \"%s\" not found in vornMesh attributes", name);
      return AIM_NOTFOUND;
    }
    p.name = GX_strdup(name);
    if (!p.name) {
      MU_STATUS(aimContext, AIM_NOMEMORY, 1, "AIM_STRDUP: %s %s", "(*meshProps)[i].name", name);
      return AIM_NOMEMORY;
    }
    const char *dict = tuples[i].value;
    // A value that is not a dictionary is accepted: the record then has just its name and
    // attribute index, and edgeDistribution stays 0 rather than 1.
    if (!dict || dict[0] != '{')
      continue;
    p.edgeDistribution = 1;
    // Hands the status back so that a caller can report and return in one expression.
    auto parse_failed = [&](const char *key, const char *text, int s) {
      MU_MSG(aimContext, "Could not parse '%s' value: %s", key, text);
      return s;
    };
    int status = 0;
    {
      Value v(dict, "edgeDistribution");
      if (v.text) {
        // The dictionary text still carries its JSON quotes, so they are part of the comparison;
        // case is ignored.
        if (strcasecmp(v.text, "\"Even\"") == 0) {
          p.edgeDistribution = 1;
        } else if (strcasecmp(v.text, "\"Tanh\"") == 0) {
          p.edgeDistribution = 2;
        } else {
          MU_MSG(aimContext,
                 "Unrecognized \"%s\" specified (%s) for Mesh_Condition tuple %s, current options are "
                 "\"Even\" or "
                 "\"Tanh\"",
                 "edgeDistribution", v.text, name);
          return AIM_NOTFOUND;
        }
      }
    }
    {
      Value v(dict, "numEdgePoints");
      if (v.text) {
        if ((status = string_toInteger(v.text, &p.numEdgePoints)) != 0)
          return parse_failed("numEdgePoints", v.text, status);
        if (p.numEdgePoints < 2) {
          // The value as given: the conversion cuts a fraction off.
          if (std::to_string(p.numEdgePoints) == v.text)
            MU_MSG(aimContext, "numEdgePoints (%d) must be greater or equal to 2\n", p.numEdgePoints);
          else
            MU_MSG(aimContext, "numEdgePoints (%s) must be greater or equal to 2\n", v.text);
          return AIM_STRINGERR;
        }
      }
    }
    {
      Value v(dict, "initialNodeSpacing");
      if (v.text && (status = string_toDoubleArray(v.text, 2, p.initialNodeSpacing)) != 0) {
        (void)parse_failed("initialNodeSpacing", v.text, status);
        // What is wrong with the value: a lone number is one spacing not
        // given as a list (and a spacing must be positive), anything else a
        // list of the wrong length or not of numbers.
        char *end = nullptr;
        const double lone = std::strtod(v.text, &end);
        // True when strtod used some text and only blanks follow. "0.1" is a number, while "[0.1,
        // 0.2]" converts nothing and is treated as a list.
        const bool number = end != v.text && end[std::strspn(end, " \t\r\n")] == '\0';
        // Written as a negation so that a NaN is reported as not positive too.
        if (number && !(lone > 0))
          aim_addLine(aimContext,
                      "Mesh_Sizing \"%s\": initialNodeSpacing = %s must be positive and given as a list of "
                      "one or two spacings, [start] or [start, end]",
                      name, v.text);
        else if (number)
          aim_addLine(aimContext,
                      "Mesh_Sizing \"%s\": initialNodeSpacing = %s is not a list: give one or two spacings, "
                      "[start] or [start, end]",
                      name, v.text);
        else
          aim_addLine(aimContext,
                      "Mesh_Sizing \"%s\": initialNodeSpacing = %s is not a list of one or two spacings, "
                      "[start] or [start, end]",
                      name, v.text);
        return status;
      }
    }
    struct RealKey {
      const char *key;
      double *field;
    };
    struct IntKey {
      const char *key;
      int *field;
    };
    // An absent key counts as success and leaves the field at its initiated value; the integer
    // version below does the same.
    auto real = [&](const RealKey &k) {
      Value v(dict, k.key);
      if (!v.text)
        return 0;
      const int s = string_toDouble(v.text, k.field);
      return s != 0 ? parse_failed(k.key, v.text, s) : 0;
    };
    auto integer = [&](const IntKey &k) {
      Value v(dict, k.key);
      if (!v.text)
        return 0;
      const int s = string_toInteger(v.text, k.field);
      return s != 0 ? parse_failed(k.key, v.text, s) : 0;
    };
    // The chain runs left to right and stops at the first failure, whose status is returned;
    // fields read before it keep their new values.
    if ((status = real({"boundaryLayerThickness", &p.boundaryLayerThickness})) != 0 ||
        (status = real({"boundaryLayerSpacing", &p.boundaryLayerSpacing})) != 0 ||
        (status = integer({"boundaryLayerMaxLayers", &p.boundaryLayerMaxLayers})) != 0 ||
        (status = integer({"boundaryLayerFullLayers", &p.boundaryLayerFullLayers})) != 0 ||
        (status = real({"boundaryLayerGrowthRate", &p.boundaryLayerGrowthRate})) != 0 ||
        (status = real({"nodeSpacing", &p.nodeSpacing})) != 0 ||
        (status = real({"minSpacing", &p.minSpacing})) != 0 ||
        (status = real({"maxSpacing", &p.maxSpacing})) != 0 ||
        (status = real({"avgSpacing", &p.avgSpacing})) != 0 ||
        (status = real({"maxAngle", &p.maxAngle})) != 0 ||
        (status = real({"maxDeviation", &p.maxDeviation})) != 0 ||
        (status = real({"boundaryDecay", &p.boundaryDecay})) != 0)
      return status;
    {
      Value v(dict, "tessParams");
      if (v.text) {
        if ((status = string_toDoubleArray(v.text, 3, p.tessParams)) != 0) {
          (void)parse_failed("tessParams", v.text, status);
          aim_addLine(aimContext, "Mesh_Sizing \"%s\": tessParams is a list of at most three numbers", name);
          return status;
        }
        // Set only after a successful parse, so a given triple of zeros can be told from no triple
        // at all.
        p.useTessParams = 1;
      }
    }
    {
      Value v(dict, "bcType");
      if (v.text) {
        // Stored in the record at once, so destroy_meshSizingStruct frees it even when the
        // empty-string check rejects it.
        p.bcType = string_removeQuotation(v.text);
        if (!p.bcType) {
          MU_STATUS(aimContext, AIM_NULLVALUE, 1, "%s == NULL!", "(*meshProps)[i].bcType");
          return AIM_NULLVALUE;
        }
        if (p.bcType[0] == '\0') {
          MU_MSG(aimContext, "'bcType' cannot be an empty string\n");
          return AIM_STRINGERR;
        }
      }
    }
    if ((status = real({"scaleFactor", &p.scaleFactor})) != 0 ||
        (status = real({"edgeWeight", &p.edgeWeight})) != 0)
      return status;
  }
  std::printf("\tDone getting mesh sizing parameters\n");
  return 0;
}

} // extern "C"
