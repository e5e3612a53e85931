// molv4AIM: the surface-meshing analysis. The host drives it through the
// nine entry points below: the instance record and the tables of inputs and
// outputs, the state update (mesh references, sizing attributes written onto
// the bodies' faces and edges), pre-analysis (the meshing driver of
// molv4_Interface.cpp, which leaves one "molv4_%d.eto" per body), and
// post-analysis (the tessellations reloaded, numbered into the mesh
// references, counted and written in the requested mesh formats).
#include "molv4_Interface_internal.h"

#include "molv4.h"
#include "ug_param.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// C linkage keeps the entry points' names unmangled, and default visibility keeps them exported
// even from a library built with hidden symbols, so they can be looked up by name.
#define AIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Macros rather than functions, so that __LINE__ and __func__ name the place that reports. The
// plain form ends in 0; the MSG form passes 1 and then a format with its values.
#define MOLV4_STATUS(ctx, st) aim_status(ctx, st, "molv4AIM", __LINE__, __func__, 0)
#define MOLV4_STATUS_MSG(ctx, st, ...) aim_status(ctx, st, "molv4AIM", __LINE__, __func__, 1, __VA_ARGS__)
#define MOLV4_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv4AIM", __LINE__, __func__, __VA_ARGS__)

// The position is the contract: aimInputs hands out input_names[index - 1], so the order must
// follow the in... constants. An entry too many does not compile, but one too few leaves a null
// pointer at the end.
const char *const input_names[NUMINPUT] = {
    "Proj_Name",  "Mesh_Quiet_Flag", "Mesh_Format",   "Mesh_Gen_Input_String", "ff_cdfr",     "min_ncell",
    "mer_all",    "no_prox",         "abs_min_scale", "BL_thickness",          "Re_l",        "curv_factor",
    "erw_all",    "max_scale",       "min_scale",     "Mesh_Length_Factor",    "Mesh_Sizing", "Multiple_Mesh",
    "GEXON_Quad", "MOLV4_Quad",      "skin"};

// Same rule as input_names: aimOutputs takes entry index - 1, so output 1 is "Done".
const char *const output_names[NUMOUTPUT] = {"Done",        "NumberOfNode", "NumberOfElement",
                                             "NumberOfTri", "NumberOfQuad", "Surface_Mesh"};

const hostValue &input(const hostValue *inputs, int index)
{
  // Indices count from 1 and the array from 0, so input 1 is inputs[0]. The caller must have
  // checked that inputs is not null.
  return inputs[index - 1];
}

bool equal_ignoring_case(const char *a, const char *b)
{
  // tolower is undefined for negative values, hence the casts: a plain char above 127 may be
  // negative.
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // At least one string has ended here, and they are equal only if both have. "Multi" against
  // "MultiFile" stops with a null against 'F' and gives false.
  return *a == *b;
}

// 0 SingleDomain, 1 MultiFile, 2 MultiDomain, -1 anything else.
int multiple_mesh_kind(const hostValue *inputs)
{
  // The callers test the result only for 1 (one mesh reference per body) and for a negative value
  // (refused). Kinds 0 and 2 share one layout: a single reference with one map per body.
  const char *text = input(inputs, inMultiple_Mesh).vals.string;
  // A null text counts as unknown, not as the default; the callers then print it as an empty name.
  if (!text)
    return -1;
  if (equal_ignoring_case(text, "SingleDomain"))
    return 0;
  if (equal_ignoring_case(text, "MultiFile"))
    return 1;
  if (equal_ignoring_case(text, "MultiDomain"))
    return 2;
  return -1;
}

// The case name the mesh files take: Proj_Name, or "MOLV4" when null.
const char *project_name(const hostValue *inputs)
{
  const hostValue &name = input(inputs, inProj_Name);
  // Only a null takes the default. An empty string is returned as it stands, and plain_file_name
  // then refuses it. The pointer still belongs to the inputs, so it must be copied to outlive
  // them.
  return name.nullState == HOST_ISNULL || !name.vals.string ? "MOLV4" : name.vals.string;
}

// A plain file name: not empty, no "/", not "." or "..".
bool plain_file_name(const char *name)
{
  // Only the whole names "." and ".." are refused: "..a" passes, while "a/b" fails on its slash.
  return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// Refuses a project name that cannot name files (a control character, or
// too long): reports which and returns false.
bool project_name_fits(void *aimInfo, const char *name)
{
  char reason[256];
  // The reason is read only when the check returns zero.
  if (string_projectNameFits(name, reason, sizeof reason))
    return true;
  MOLV4_ERROR(aimInfo, "%s", reason);
  return false;
}

// A fresh parameter registry with the mesher's defaults (freed by the caller).
int default_registry(UG_Param_Struct **param)
{
  // The order matters: the two initialisers fill the registry allocated here, and the first
  // failure ends the chain. After a failure *param may already hold a registry, so the caller
  // frees it on that path too.
  int status = ug_malloc_param(param);
  if (status != 0) {
    std::printf("ug_malloc_param status = %d\n", status);
    return status;
  }
  if ((status = ug_initialize_param(4, *param)) != 0) {
    std::printf("ug_initialize_param status = %d\n", status);
    return status;
  }
  if ((status = molv4_initialize_param(*param)) != 0) {
    std::printf("molv4_initialize_param status = %d\n", status);
    return status;
  }
  return 0;
}

// The map index of an object's "vornMesh" name. False when the object has
// none, or when the lookup fails (its status reported and left in *status).
bool sizing_index(void *aimInfo, ego object, const mapAttrToIndexStruct *meshMap, int *index, int *status)
{
  // An object without a name leaves *status untouched, so the caller's loop goes on to the next
  // object.
  const char *meshName = nullptr;
  if (retrieve_VORNMeshAttr(object, &meshName) != 0 || !meshName)
    return false;
  // A name that the map does not know is an error: the status set here ends the caller's loops
  // through their status == 0 conditions.
  if ((*status = get_mapAttrToIndexIndex(meshMap, meshName, index)) != 0) {
    MOLV4_STATUS(aimInfo, *status);
    return false;
  }
  return true;
}

// The sizing attributes of one body (the state update's setMOLV4Attr step).
int setMOLV4Attr(void *aimInfo, ego body, int numProp, const meshSizingStruct *props,
                 const mapAttrToIndexStruct *meshMap)
{
  int nface = 0, nedge = 0;
  ego *faces = nullptr, *edges = nullptr;
  // Both lists are freed at the end of the function, which every path reaches because errors only
  // set status and switch the loops off.
  int status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, &faces);
  if (status == GX_SUCCESS)
    status = GX_getBodyTopos(body, nullptr, GX_EDGE, &nedge, &edges);
  if (status != GX_SUCCESS) {
    // A null list is refused only when its count is positive; with a count of zero the loop below
    // never touches it.
    MOLV4_STATUS(aimInfo, status);
  } else if (!faces && nface > 0) {
    status = AIM_NULLVALUE;
    MOLV4_STATUS_MSG(aimInfo, status, "%s == NULL!", "faces");
  } else if (!edges && nedge > 0) {
    status = AIM_NULLVALUE;
    MOLV4_STATUS_MSG(aimInfo, status, "%s == NULL!", "edges");
  }
  for (int i = 0; status == 0 && i < nface; ++i) {
    int index = 0;
    if (!sizing_index(aimInfo, faces[i], meshMap, &index, &status))
      continue;
    // There is no break after a match: every entry with this index is applied, in table order.
    for (int p = 0; status == 0 && p < numProp; ++p) {
      if (props[p].attrIndex != index)
        continue;
      // Without a boundary type the face gets no MOLV_GBC from this entry, but the scale factor
      // and edge weight below still apply.
      if (const char *bc = props[p].bcType) {
        // A prefix test without regard to case: only the length of the keyword is compared, so
        // "viscousWall" counts as Viscous. "Inviscid" does not begin with "Viscous", so the two
        // tests cannot catch each other's names.
        auto begins = [bc](const char *word) { return strncasecmp(bc, word, std::strlen(word)) == 0; };
        // A text that matches none of the keywords is written unchanged, so a condition name of
        // the mesher itself can be given directly.
        const char *gbc = bc;
        if (begins("Farfield") || begins("Freestream"))
          gbc = "FARFIELD_RU3_GBC";
        else if (begins("Viscous"))
          gbc = "-STD_RU3_GBC";
        else if (begins("Inviscid"))
          gbc = "STD_RU3_GBC";
        else if (begins("Symmetry") || begins("BoundaryLayerIntersect"))
          gbc = "BL_INT_RU3_GBC";
        status = GX_attributeAdd(faces[i], "MOLV_GBC", GX_ATTRSTRING, 0, nullptr, nullptr, gbc);
      }
      // The two limits differ: a scale factor must be above zero to be written, while an edge
      // weight of exactly zero is a value of its own and is written. A scale factor of 0 or a
      // weight of -1 therefore leaves no attribute.
      if (status == 0 && props[p].scaleFactor > 0)
        status = GX_attributeAdd(faces[i], "MOLV4_Scale_Factor", GX_ATTRREAL, 1, nullptr,
                                 &props[p].scaleFactor, nullptr);
      if (status == 0 && props[p].edgeWeight >= 0)
        status = GX_attributeAdd(faces[i], "MOLV4_Edge_Refinement_Weight", GX_ATTRREAL, 1, nullptr,
                                 &props[p].edgeWeight, nullptr);
      if (status != 0)
        MOLV4_STATUS(aimInfo, status);
    }
  }
  for (int i = 0; status == 0 && i < nedge; ++i) {
    int index = 0;
    if (!sizing_index(aimInfo, edges[i], meshMap, &index, &status))
      continue;
    // Edges take only the scale factor; the boundary type and edge weight of a matching entry have
    // no effect on them. The assignment to status sits last in the condition, so it runs only for
    // an entry that applies.
    for (int p = 0; status == 0 && p < numProp; ++p)
      if (props[p].attrIndex == index && props[p].scaleFactor > 0 &&
          (status = GX_attributeAdd(edges[i], "MOLV4_Scale_Factor", GX_ATTRREAL, 1, nullptr,
                                    &props[p].scaleFactor, nullptr)) != 0)
        MOLV4_STATUS(aimInfo, status);
  }
  GX_free(faces);
  GX_free(edges);
  return status;
}

// The mesh references of the Multiple_Mesh layout, with empty map entries
// and one boundary entry per "vornGroup" value.
int build_mesh_refs(void *aimInfo, aimStorage *s, int kind, int numBody, const char *proj)
{
  // The old references must be gone first, which aimUpdateState ensures through
  // destroy_aimStorage. Overwriting the pointer would lose them.
  if (s->meshRef) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s != NULL", "molv4Instance->meshRef");
    return AIM_NOMEMORY;
  }
  // With three bodies, MultiFile makes three references of one map each, and the other kinds make
  // one reference of three maps. aimPostAnalysis picks its entry by the same rule, so the two must
  // change together.
  const int nref = kind == 1 ? numBody : 1;
  s->meshRef = static_cast<aimMeshRef *>(GX_calloc(static_cast<size_t>(nref), sizeof(aimMeshRef)));
  if (!s->meshRef) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s", "molv4Instance->meshRef",
                     static_cast<size_t>(nref), "aimMeshRef");
    return AIM_NOMEMORY;
  }
  // Set as soon as the array exists, so that after a failure further down destroy_aimStorage still
  // finds and releases what was filled.
  s->numMeshRef = nref;
  // All references are initialised before the first is filled: an early return from the loop below
  // then leaves none in a state that aim_freeMeshRef cannot read.
  for (int i = 0; i < nref; ++i)
    (void)aim_initMeshRef(&s->meshRef[i], 2); // not null: cannot fail
  for (int i = 0; i < nref; ++i) {
    aimMeshRef &ref = s->meshRef[i];
    const int nmap = kind == 1 ? 1 : numBody;
    // The zeroed entries matter: aimPostAnalysis takes a null map as not yet filled and refuses
    // any other.
    ref.maps = static_cast<aimMeshTessMap *>(GX_calloc(static_cast<size_t>(nmap), sizeof(aimMeshTessMap)));
    if (!ref.maps) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s",
                       kind == 1 ? "molv4Instance->meshRef[bodyIndex].maps"
                                 : "molv4Instance->meshRef[0].maps",
                       static_cast<size_t>(nmap), "aimMeshTessMap");
      return AIM_NOMEMORY;
    }
    // The count follows the allocation, so it never claims entries that do not exist.
    ref.mapCount = nmap;
    // MultiFile names are "<Proj_Name>_<body>" with no length limit of
    // their own; only the analysis directory's path limit applies.
    const std::string name = kind == 1 ? std::string(proj) + "_" + std::to_string(i) : std::string(proj);
    char path[AIM_PATHMAX];
    // Turns the bare name into a path in the analysis directory; a failure, such as a path that is
    // too long, ends the build.
    int status = aim_file(aimInfo, name.c_str(), path);
    if (status != 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
    // Copied because path is a local buffer.
    if (!(ref.fileName = GX_strdup(path))) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s",
                       kind == 1 ? "molv4Instance->meshRef[bodyIndex].fileName"
                                 : "molv4Instance->meshRef[0].fileName",
                       path);
      return AIM_NOMEMORY;
    }
    // With no groups the reference keeps the empty boundary list that aim_initMeshRef gave it.
    const int nbnd = s->groupMap.numAttribute;
    if (nbnd > 0) {
      ref.bnds = static_cast<aimMeshBnd *>(GX_calloc(static_cast<size_t>(nbnd), sizeof(aimMeshBnd)));
      if (!ref.bnds) {
        MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s",
                         "molv4Instance->meshRef[i].bnds", static_cast<size_t>(nbnd), "aimMeshBnd");
        return AIM_NOMEMORY;
      }
      ref.bndCount = nbnd;
      for (int j = 0; j < nbnd; ++j) {
        (void)aim_initMeshBnd(&ref.bnds[j]); // not null: cannot fail
        // Each entry gets its own copy of the name, so it does not depend on the life of
        // groupMap's strings.
        if (!(ref.bnds[j].groupName = GX_strdup(s->groupMap.attributeName[j]))) {
          MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s",
                           "molv4Instance->meshRef[i].bnds[j].groupName", s->groupMap.attributeName[j]);
          return AIM_NOMEMORY;
        }
        // The number comes from the group map, so a group has the same number in every reference.
        ref.bnds[j].id = s->groupMap.attributeIndex[j];
      }
    }
  }
  return 0;
}

// The analysis' bodies, refused when there are none, and the input values,
// refused when missing: what state update and pre-analysis both start from.
int bodies_and_inputs(void *aimInfo, const hostValue *inputs, int *numBody, ego **bodies)
{
  const char *intents = nullptr;
  int status = aim_getBodies(aimInfo, &intents, numBody, bodies);
  if (status != 0) {
    MOLV4_STATUS(aimInfo, status);
    return status;
  }
  // Checked before the inputs, so when both are absent it is the bodies that are reported.
  if (*numBody < 1 || !*bodies) {
    MOLV4_ERROR(aimInfo, "No Bodies!");
    return AIM_BADTESS;
  }
  if (!inputs) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  return 0;
}

// Writes the mesh files that input Mesh_Format (subtype ANALYSISIN) or the
// analyses linked to output Surface_Mesh (ANALYSISOUT) want of reference i.
int write_requested_meshes(void *aimInfo, aimStorage *s, int index, int subtype)
{
  for (int i = 0; i < s->numMeshRef; ++i) {
    // The query has three outcomes: negative is an error, zero means no files are wanted for this
    // reference, and positive means there are files to write.
    int status = aim_queryMeshes(aimInfo, index, subtype, &s->meshRef[i]);
    // An output no analysis is linked to asks for no files: the mesh is
    // still handed out, so this is not a failure of the output.
    if (subtype == HOST_ANALYSISOUT && status == AIM_NOTFOUND)
      return 0;
    if (status < 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
    if (status == 0)
      continue;
    // The pair only borrows the reference; the mesh data built into it is its own and is released
    // below.
    aimMeshPair pair{nullptr, &s->meshRef[i]};
    // The mesh data is built only once files are known to be wanted, and only for as long as it
    // takes to write them.
    status = mesh_surfaceMeshData(aimInfo, &s->groupMap, &pair);
    if (status == 0)
      status = aim_writeMeshes(aimInfo, index, subtype, &pair);
    // Released whether or not the write succeeded. The status of the release counts only if
    // nothing failed before it, so it cannot hide the first error.
    const int freed = aim_freeMeshData(pair.meshData);
    GX_free(pair.meshData);
    if (status == 0)
      status = freed;
    if (status != 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
  }
  return 0;
}

// Mesh files group the faces by their "vornGroup": when Mesh_Format asks for
// files, a face without one is refused here, with the writer's own message,
// before the meshing rather than after it at the write. 0 when no files are
// asked for or every face has its group.
int check_groups_for_files(void *aimInfo, const aimStorage *s, int numBody, ego *bodies)
{
  bool files = false;
  // One reference that wants files is enough to settle the question, so the loop stops there.
  for (int i = 0; i < s->numMeshRef && !files; ++i) {
    const int status = aim_queryMeshes(aimInfo, inMesh_Format, HOST_ANALYSISIN, &s->meshRef[i]);
    if (status < 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
    files = status > 0;
  }
  for (int i = 0; files && i < numBody; ++i) {
    int nface = 0;
    ego *faces = nullptr;
    int status = GX_getBodyTopos(bodies[i], nullptr, GX_FACE, &nface, &faces);
    if (status != 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
    // Faces are numbered from 1 in the message and from 0 in the list. The first face without a
    // group ends the check.
    for (int f = 1; f <= nface && status == 0; ++f) {
      const char *value = nullptr;
      if ((status = retrieve_VORNGroupAttr(faces[f - 1], &value)) != 0)
        MOLV4_ERROR(aimInfo, "No vornGroup attribute found on Face %d, unable to assign a index value", f);
    }
    // Freed before the status is looked at, so the refusal does not leak the list.
    GX_free(faces);
    if (status != 0)
      return status;
  }
  return 0;
}

} // namespace

// Empties the record but does not free it; aimCleanup does that. Flag 1 is for a state update: it
// keeps the group and mesh maps, which are rebuilt only for new geometry. With flag 0 they go too.
// A failed step is printed and the clean-up carries on with the next.
int destroy_aimStorage(aimStorage *s, int flag)
{
  // aimUpdateState relies on this leaving the option string null: it refuses to write over one
  // that is still set.
  int status = destroy_meshInputStruct(&s->meshInput);
  if (status != 0)
    std::printf("Status = %d, molv4AIM meshInput cleanup!!!\n", status);
  for (int i = 0; i < s->numMeshRef; ++i) {
    // The tessellations belong to the host (aim_newTess), not to the references.
    s->meshRef[i].deleteTess = 0;
    status = aim_freeMeshRef(&s->meshRef[i]);
    if (status != 0)
      std::printf("Status = %d, molv4AIM surfaceMesh cleanup!!!\n", status);
  }
  // The pointer and count are cleared together, so a second call finds no references to release
  // and build_mesh_refs accepts the record again.
  GX_free(s->meshRef);
  s->meshRef = nullptr;
  s->numMeshRef = 0;
  // aimPostAnalysis adds to these totals, so they must start from zero for every run; until it has
  // run, "Done" reads false.
  s->numNode = s->numElement = s->numTri = s->numQuad = 0;
  if (flag == 1)
    return status;
  if ((status = destroy_mapAttrToIndexStruct(&s->groupMap)) != 0)
    std::printf("Status = %d, molv4AIM attributeMap cleanup!!!\n", status);
  if ((status = destroy_mapAttrToIndexStruct(&s->meshMap)) != 0)
    std::printf("Status = %d, molv4AIM attributeMap cleanup!!!\n", status);
  return 0;
}

// Gives the counts of inputs and outputs and, for a real instance, allocates the record that the
// later entry points receive as store. aimCleanup frees it.
AIM_EXPORT int aimInitialize(int instance, const char *, void *aimInfo, void **store, int *, int *, int *nIn,
                             int *nOut, int *nField, char ***fieldNames, int **fieldRanks, int **fieldInOut)
{
  *nIn = NUMINPUT;
  *nOut = NUMOUTPUT;
  // Instance -1 only asks for the two counts: nothing is allocated and *store is left alone.
  if (instance == -1)
    return 0;
  *nField = 0;
  *fieldNames = nullptr;
  *fieldRanks = nullptr;
  *fieldInOut = nullptr;
  auto *s = static_cast<aimStorage *>(GX_alloc(sizeof(aimStorage)));
  if (!s) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s", "molv4Instance",
                     static_cast<size_t>(1), "aimStorage");
    return AIM_NOMEMORY;
  }
  *store = s;
  // An empty reference list from the start, so that destroy_aimStorage can run on a record that
  // never saw a state update.
  s->numMeshRef = 0;
  s->meshRef = nullptr;
  int status = initiate_mapAttrToIndexStruct(&s->meshMap);
  if (status == 0)
    status = initiate_mapAttrToIndexStruct(&s->groupMap);
  if (status == 0)
    status = initiate_meshInputStruct(&s->meshInput);
  s->numNode = s->numElement = s->numTri = s->numQuad = 0;
  if (status != 0) {
    MOLV4_STATUS(aimInfo, status);
    // *store was already set, so it is cleared along with the record; otherwise the host would
    // keep a pointer to freed memory.
    GX_free(s);
    *store = nullptr;
  }
  return status;
}

// Hands out one input's name and default. The mesher's registry is built afresh for each call, so
// defaults taken from it follow the mesher rather than a copy of its numbers kept here. On failure
// no name is handed out.
AIM_EXPORT int aimInputs(void *, void *aimInfo, int index, char **ainame, hostValue *defval)
{
  if (index < 1 || index > NUMINPUT)
    return AIM_RANGEERR;
  UG_Param_Struct *param = nullptr;
  int status = default_registry(&param);
  *ainame = nullptr;
  if (status == 0)
    *ainame = GX_strdup(input_names[index - 1]);

  // Defaults the surface mesher's registry holds; any lookup other than
  // "found" (1) is refused rather than handing out an unset value.
  auto registry_real = [&](const char *name) {
    // The zero only fills the field when the lookup fails; the status then refuses the whole call.
    double value = 0;
    if (status == 0 && ug_get_double_param(name, &value, param) != 1) {
      std::printf("Failed to retrieve default value for '%s'\n", name);
      status = AIM_NOTFOUND;
    }
    defval->type = HOST_DOUBLE;
    defval->shape = HOST_SCALAR;
    defval->vals.real = value;
    defval->nullState = HOST_NOTALLOWED; // passed to the mesher as a number
  };
  // The type is a parameter because integers and booleans share vals.integer: min_ncell is handed
  // out as an integer and mer_all as a boolean.
  auto registry_int = [&](const char *name, int type) {
    INT_ value = 0;
    if (status == 0 && ug_get_int_param(name, &value, param) != 1) {
      std::printf("Failed to retrieve default value for '%s'\n", name);
      status = AIM_NOTFOUND;
    }
    defval->type = type;
    defval->shape = HOST_SCALAR;
    defval->vals.integer = value;
    defval->nullState = HOST_NOTALLOWED; // passed to the mesher as a number
  };
  // Sets only the type and value; a case that needs a shape, such as no_prox, sets it afterwards.
  auto boolean = [&](int value) {
    defval->type = HOST_BOOLEAN;
    defval->vals.integer = value;
  };
  auto string_default = [&](const char *text) {
    defval->type = HOST_STRING;
    if (status != 0)
      return;
    // The field must be null on entry, since an old string would be lost. The new copy goes to the
    // caller along with defval.
    if (defval->vals.string) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s != NULL!", "defval->vals.string");
      status = AIM_NOMEMORY;
    } else if (!(defval->vals.string = GX_strdup(text))) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s", "defval->vals.string", text);
      status = AIM_NOMEMORY;
    }
  };

  if (status == 0) {
    switch (index) {
    case inProj_Name:
      string_default("molv4_VORN");
      defval->nullState = HOST_NOTNULL;
      break;
    case inMesh_Quiet_Flag:
    case inGEXON_Quad:
    case inMOLV4_Quad:
    case inskin:
      boolean(0);
      break;
    // Both start as null strings, which aimUpdateState reads as no extra options. Mesh_Format is
    // also a vector, as several formats may be asked for.
    case inMesh_Format:
    case inMesh_Gen_Input_String:
      defval->type = HOST_STRING;
      defval->vals.string = nullptr;
      defval->nullState = HOST_ISNULL;
      if (index == inMesh_Format) {
        defval->shape = HOST_VECTOR;
        defval->lengthFlag = 0;
      }
      break;
    case inff_cdfr:
      registry_real("ff_cdfr");
      break;
    case inmin_ncell:
      registry_int("min_ncell", HOST_INTEGER);
      break;
    case inmer_all:
      registry_int("mer_all", HOST_BOOLEAN);
      break;
    case inno_prox: {
      // The registry must know the option; its text is not the default.
      std::string text;
      if (ug_get_char_param("-no_prox", text, param) != 1) {
        std::printf("Failed to retrieve default value for '%s'\n", "no_prox");
        status = AIM_NOTFOUND;
      }
      boolean(0);
      defval->shape = HOST_SCALAR;
      break;
    }
    case inabs_min_scale:
      registry_real("abs_min_scale");
      break;
    case inBL_thickness:
      registry_real("BL_thickness");
      break;
    case inRe_l:
      registry_real("Re_l");
      break;
    case incurv_factor:
      registry_real("curv_factor");
      break;
    case inerw_all:
      registry_real("erw_all");
      break;
    case inmax_scale:
      registry_real("max_scale");
      break;
    case inmin_scale:
      registry_real("min_scale");
      break;
    // This default does not come from the registry; it is fixed here.
    case inMesh_Length_Factor:
      defval->type = HOST_DOUBLE;
      defval->shape = HOST_SCALAR;
      defval->vals.real = 1.0;
      defval->nullState = HOST_NOTALLOWED;
      break;
    // A null table makes aimUpdateState skip the whole sizing step.
    case inMesh_Sizing:
      defval->type = HOST_TUPLE;
      defval->shape = HOST_VECTOR;
      defval->lengthFlag = 0;
      defval->nullState = HOST_ISNULL;
      defval->vals.tuple = nullptr;
      break;
    // Must be a text that multiple_mesh_kind knows, or an untouched input would be refused at the
    // state update.
    case inMultiple_Mesh:
      string_default("SingleDomain");
      break;
    default:
      break;
    }
  }
  // Reached after success and failure alike, which is why the cases above set status instead of
  // returning.
  ug_free_param(param);
  if (status == 0 && !*ainame) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "*ainame");
    status = AIM_NULLVALUE;
  }
  if (status != 0) {
    GX_free(*ainame);
    *ainame = nullptr;
  }
  return status;
}

// Gives an output's name and its value before any run: false, zero or a null pointer.
// aimCalcOutput supplies the real values later.
AIM_EXPORT int aimOutputs(void *, void *aimInfo, int index, char **aoname, hostValue *value)
{
  *aoname = nullptr;
  if (index < 1 || index > NUMOUTPUT) {
    MOLV4_STATUS_MSG(aimInfo, AIM_RANGEERR, "Unknown output index %d!", index);
    return AIM_RANGEERR;
  }
  *aoname = GX_strdup(output_names[index - 1]);
  if (!*aoname) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "*aoname");
    return AIM_NULLVALUE;
  }
  // The three kinds of output are told apart by index: a flag, a pointer to the mesh references,
  // and plain counts for all the others.
  if (index == outDone) {
    value->type = HOST_BOOLEAN;
    value->vals.integer = 0;
  } else if (index == outSurface_Mesh) {
    value->type = HOST_POINTER;
    value->shape = HOST_VECTOR;
    value->lengthFlag = 0;
    value->nullState = HOST_ISNULL;
    value->rows = 0;
    value->vals.pointer = nullptr;
  } else {
    value->type = HOST_INTEGER;
    value->vals.integer = 0;
  }
  return 0;
}

// Rebuilds the record from the current inputs. The old run is cleared first, then the inputs are
// checked, and only then are maps, options, sizing attributes and references made; a refused input
// therefore leaves no references behind.
AIM_EXPORT int aimUpdateState(void *store, void *aimInfo, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  int numBody = 0;
  ego *bodies = nullptr;
  int status = bodies_and_inputs(aimInfo, inputs, &numBody, &bodies);
  if (status != 0)
    return status;
  // Flag 1 keeps the two maps, since the block below replaces them only when the geometry is new.
  if ((status = destroy_aimStorage(s, 1)) < 0) {
    MOLV4_STATUS(aimInfo, status);
    return status;
  }
  const int kind = multiple_mesh_kind(inputs);
  if (kind < 0) {
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV4_ERROR(aimInfo, "Multiple_Mesh = '%s' must be 'SingleDomain', 'MultiFile', or 'MultiDomain'",
                text ? text : "");
    return AIM_STRINGERR;
  }
  // The project name names files in the analysis directory and nothing else.
  const char *proj = project_name(inputs);
  if (!plain_file_name(proj)) {
    MOLV4_ERROR(aimInfo, "Proj_Name '%s' must be a plain file name", proj);
    return AIM_STRINGERR;
  }
  if (!project_name_fits(aimInfo, proj))
    return AIM_STRINGERR;
  // Zero means the geometry is new. Otherwise the maps of the last update stay in use, and the
  // sizing and reference steps below read those.
  if (aim_newGeometry(aimInfo) == 0) {
    status = create_VORNGroupAttrToIndexMap(numBody, bodies, -1, &s->groupMap);
    if (status == 0)
      status = create_VORNMeshAttrToIndexMap(numBody, bodies, 2, &s->meshMap);
    if (status != 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
  }
  // Any value other than exactly 1 counts as not quiet.
  s->meshInput.quietFlag = input(inputs, inMesh_Quiet_Flag).vals.integer == 1 ? 1 : 0;
  const hostValue &options = input(inputs, inMesh_Gen_Input_String);
  if (options.nullState != HOST_ISNULL && options.vals.string) {
    if (s->meshInput.molv4Input.meshInputString) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s != NULL!",
                       "molv4Instance->meshInput.molv4Input.meshInputString");
      return AIM_NOMEMORY;
    }
    // The record keeps its own copy, because aimPreAnalysis reads it in a later call.
    if (!(s->meshInput.molv4Input.meshInputString = GX_strdup(options.vals.string))) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s",
                       "molv4Instance->meshInput.molv4Input.meshInputString", options.vals.string);
      return AIM_NOMEMORY;
    }
  }
  const hostValue &sizing = input(inputs, inMesh_Sizing);
  if (sizing.nullState != HOST_ISNULL && sizing.vals.tuple) {
    int numProp = 0;
    meshSizingStruct *props = nullptr;
    // Runs before the table is turned into properties, and both steps must succeed before any body
    // is given attributes.
    status = deprecate_SizingAttr(aimInfo, sizing.length, sizing.vals.tuple, &s->meshMap, &s->groupMap);
    if (status == 0)
      status = mesh_getSizingProp(aimInfo, sizing.length, sizing.vals.tuple, &s->meshMap, &numProp, &props);
    // setMOLV4Attr has already reported its own error; this adds the place it was called from. The
    // first body that fails ends the loop.
    for (int b = 0; status == 0 && b < numBody; ++b)
      if ((status = setMOLV4Attr(aimInfo, bodies[b], numProp, props, &s->meshMap)) != 0)
        aim_status(aimInfo, status, "molv4AIM", __LINE__, "setMOLV4Attr", 0);
    if (status == 0)
      molv4_sizing_notes(sizing.length, sizing.vals.tuple, numBody, bodies);
    // Reached on failure too; numProp is still zero if the table was never read, so nothing is
    // destroyed then.
    for (int p = 0; p < numProp; ++p)
      (void)destroy_meshSizingStruct(&props[p]);
    GX_free(props);
    if (status != 0)
      return status;
  }
  // Comes last, so that references exist only once every earlier step has succeeded.
  return build_mesh_refs(aimInfo, s, kind, numBody, proj);
}

// Runs the mesher with the record that aimUpdateState prepared, so the update must come first. The
// results are not kept in memory: they go to files, which aimPostAnalysis loads.
AIM_EXPORT int aimPreAnalysis(void *store, void *aimInfo, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  int numBody = 0;
  ego *bodies = nullptr;
  int status = bodies_and_inputs(aimInfo, inputs, &numBody, &bodies);
  if (status != 0)
    return status;
  // Mesh files of an earlier run go first, so that a failed meshing cannot leave old ones to be
  // taken for new.
  for (int i = 0; i < s->numMeshRef; ++i)
    if ((status = aim_deleteMeshes(aimInfo, &s->meshRef[i])) != 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
  if ((status = check_groups_for_files(aimInfo, s, numBody, bodies)) != 0)
    return status;
  status = molv4_Surface_Mesh(aimInfo, s->meshInput.quietFlag, numBody, bodies, inputs, &s->meshInput);
  // Only a negative status is a failure; a positive one is dropped and zero returned.
  if (status < 0) {
    MOLV4_STATUS_MSG(aimInfo, status, "Problem during MOLV4 surface meshing");
    return status;
  }
  return 0;
}

// The meshing is already done in aimPreAnalysis, so there is nothing to start here and the state
// is reported as 0 at once.
AIM_EXPORT int aimExecute(void *, void *, int *state)
{
  *state = 0;
  return 0;
}

// Loads each body's tessellation, fills its map in the references, adds up the counts and then
// writes the files. It can run once per state update, since filled maps are refused.
AIM_EXPORT int aimPostAnalysis(void *store, void *aimInfo, int flag, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  if (!inputs) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  const char *intents = nullptr;
  int numBody = 0;
  ego *bodies = nullptr;
  int status = aim_getBodies(aimInfo, &intents, &numBody, &bodies);
  if (status != 0) {
    MOLV4_STATUS(aimInfo, status);
    return status;
  }
  if (!bodies) {
    MOLV4_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "bodies");
    return AIM_NULLVALUE;
  }
  const int kind = multiple_mesh_kind(inputs);
  if (kind < 0) {
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV4_ERROR(aimInfo, "Developer error! Unknown Multiple_Mesh %s", text ? text : "");
    return AIM_STRINGERR;
  }
  // The summary is printed only for flag 0 and when the quiet input is not set; the counting is
  // done either way.
  const bool print = flag == 0 && input(inputs, inMesh_Quiet_Flag).vals.integer != 1;
  // Runs on across the bodies without a reset: if the first has 100 nodes they get 1 to 100, and
  // the second body starts at 101.
  int counter = 1;
  for (int i = 0; i < numBody; ++i) {
    char name[42];
    // Must match the name the mesher wrote. The longest takes 6 + 10 + 4 characters and the
    // closing null, 21 bytes, so 42 is ample.
    std::snprintf(name, sizeof name, "molv4_%d.eto", i);
    char path[AIM_PATHMAX];
    ego tess = nullptr, body = nullptr;
    int state = 0, npts = 0;
    // A chain that stops at the first failure: find the path, load, attach to the host, then read
    // the node count.
    if ((status = aim_file(aimInfo, name, path)) == 0 &&
        (status = GX_loadTess(bodies[i], path, &tess)) == 0) {
      // Once attached the host owns the tessellation; until then we do.
      if ((status = aim_newTess(aimInfo, tess)) != 0)
        (void)GX_deleteObject(tess); // clean-up: one still in use goes with its context
      else
        status = GX_statusTessBody(tess, &body, &state, &npts);
    }
    if (status < 0) {
      MOLV4_STATUS_MSG(aimInfo, status, "%s", name);
      return status;
    }
    // For body 2 of three, counted from 0, MultiFile uses reference 2, slot 0, and the other kinds
    // use reference 0, slot 2.
    const int ref = kind == 1 ? i : 0, slot = kind == 1 ? 0 : i;
    // The layout dates from the state update, so the bodies and kind seen now are checked against
    // it before indexing.
    if (ref >= s->numMeshRef || slot >= s->meshRef[ref].mapCount) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "molv4Instance->meshRef");
      return AIM_NULLVALUE;
    }
    aimMeshTessMap &entry = s->meshRef[ref].maps[slot];
    const char *entryName = kind == 1 ? "molv4Instance->meshRef[bodyIndex].maps[0].map"
                                      : "molv4Instance->meshRef[0].maps[bodyIndex].map";
    if (entry.map) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s != NULL", entryName);
      return AIM_NOMEMORY;
    }
    // Borrowed from the host; destroy_aimStorage sets deleteTess to 0 so that releasing the
    // reference does not delete it.
    entry.tess = tess;
    // At least one element is asked for, so that a null result always means a failed allocation
    // and never an empty body.
    entry.map = static_cast<int32_t *>(GX_alloc(static_cast<size_t>(npts > 0 ? npts : 1) * sizeof(int32_t)));
    if (!entry.map) {
      MOLV4_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s", entryName,
                       static_cast<size_t>(npts), "int");
      return AIM_NOMEMORY;
    }
    for (int k = 0; k < npts; ++k)
      entry.map[k] = counter++;

    int nface = 0, ntri = 0;
    // Only the count is needed, so no list is asked for and there is none to free.
    if ((status = GX_getBodyTopos(bodies[i], nullptr, GX_FACE, &nface, nullptr)) != 0) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
    for (int f = 1; f <= nface; ++f) {
      int n = 0, nt = 0;
      const double *xyz = nullptr, *uv = nullptr;
      const int *ptype = nullptr, *pindex = nullptr, *tris = nullptr, *tric = nullptr;
      // Only the triangle count is used; the other results are there because the call fills them.
      if ((status = GX_getTessFace(tess, f, &n, &xyz, &uv, &ptype, &pindex, &nt, &tris, &tric)) != 0) {
        MOLV4_STATUS(aimInfo, status);
        return status;
      }
      ntri += nt;
    }
    int atype = 0, len = 0, nquad = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    const char *text = nullptr;
    // The attribute holds the number of quadrilaterals on each face. A tessellation without it is
    // not an error: nquad stays zero and every element is a triangle.
    status = GX_attributeRet(tess, ".mixed", &atype, &len, &ints, &reals, &text);
    if (status < -1 && status != AIM_NOTFOUND) {
      MOLV4_STATUS(aimInfo, status);
      return status;
    }
    // Bounded by the attribute's length as well as the face count, so a short list is not read
    // past its end.
    if (status == 0 && atype == GX_ATTRINT && ints)
      for (int f = 0; f < nface && f < len; ++f)
        nquad += ints[f];
    // Each quadrilateral is stored as two triangles. With 100 stored triangles and 30
    // quadrilaterals, 100 - 60 = 40 real triangles remain, and the body has 70 elements.
    const int ntriElem = ntri - 2 * nquad;
    const int nelem = ntriElem + nquad;
    if (print) {
      std::printf("Body %d (of %d)\n", i + 1, numBody);
      std::printf("Number of nodes    = %d\n", npts);
      std::printf("Number of elements = %d\n", nelem);
      std::printf("Number of triangle elements      = %d\n", ntriElem);
      std::printf("Number of quadrilateral elements = %d\n", nquad);
    }
    s->numNode += npts;
    s->numElement += nelem;
    s->numTri += ntriElem;
    s->numQuad += nquad;
  }
  if (print) {
    std::printf("----------------------------\n");
    std::printf("Total number of nodes    = %d\n", s->numNode);
    std::printf("Total number of elements = %d\n", s->numElement);
    std::printf("Total number of triangle elements      = %d\n", s->numTri);
    std::printf("Total number of quadrilateral elements = %d\n", s->numQuad);
  }
  // Comes after the loop because the writer needs the maps of every body in a reference, and in
  // the single-reference layouts that means all bodies.
  return write_requested_meshes(aimInfo, s, inMesh_Format, HOST_ANALYSISIN);
}

AIM_EXPORT int aimCalcOutput(void *store, void *aimInfo, int index, hostValue *value)
{
  auto *s = static_cast<aimStorage *>(store);
  switch (index) {
  case outDone:
    // True only once aimPostAnalysis has counted both nodes and elements; a state update puts it
    // back to false.
    value->vals.integer = s->numNode > 0 && s->numElement > 0 ? 1 : 0;
    return 0;
  case outNumberOfNode:
    value->vals.integer = s->numNode;
    return 0;
  case outNumberOfElement:
    value->vals.integer = s->numElement;
    return 0;
  case outNumberOfTri:
    value->vals.integer = s->numTri;
    return 0;
  case outNumberOfQuad:
    value->vals.integer = s->numQuad;
    return 0;
  case outSurface_Mesh: {
    // The files that linked analyses want are written before the references are handed out, so a
    // failed write gives out no mesh.
    const int status = write_requested_meshes(aimInfo, s, outSurface_Mesh, HOST_ANALYSISOUT);
    if (status != 0)
      return status;
    value->rows = s->numMeshRef;
    value->length = s->numMeshRef;
    // The host gets the record's own array, not a copy. It stays valid until the next
    // aimUpdateState or aimCleanup releases it.
    value->vals.pointer = s->meshRef;
    value->nullState = s->numMeshRef > 0 ? HOST_NOTNULL : HOST_ISNULL;
    return 0;
  }
  default:
    MOLV4_STATUS_MSG(aimInfo, AIM_RANGEERR, "Unknown output index %d!", index);
    return AIM_RANGEERR;
  }
}

// Ends an instance: flag 0 releases the maps along with everything else, and the record itself
// goes last because that step still reads it. A null store, as left by a failed aimInitialize, is
// ignored.
AIM_EXPORT void aimCleanup(void *store)
{
  auto *s = static_cast<aimStorage *>(store);
  if (!s)
    return;
  const int status = destroy_aimStorage(s, 0);
  if (status != 0)
    std::printf(" Status = %d, molv4AIM aimStorage cleanup!!!\n", status);
  GX_free(s);
}
