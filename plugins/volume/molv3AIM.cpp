// molv3AIM: the volume-meshing analysis. The host drives it through the
// nine entry points below: the instance record and the tables of inputs and
// outputs, the state update (mesh maps, mesh input, sizing entries and the
// mesh references of the Multiple_Mesh layout), pre-analysis (the checks of
// the boundary-layer inputs and the layout ahead of the volume run),
// post-analysis and the count outputs.
#include "molv3_Interface_internal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Gives the entry points unmangled C names and keeps them visible in the shared library even when
// it is built with hidden symbols, so the host can look them up by name.
#define AIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Position matters: aimInputs takes the name from entry index - 1 but picks the default by the
// in... constant, so an entry moved here without its constant would pair a name with another
// input's default.
const char *const input_names[NUMINPUT] = {
    "Proj_Name",     "Mesh_Quiet_Flag",   "Mesh_Format",        "Mesh_Gen_Input_String",
    "Multiple_Mesh", "Mesh_Sizing",       "BL_Initial_Spacing", "BL_Thickness",
    "BL_Max_Layers", "BL_Max_Layer_Diff", "Surface_Mesh"};

// Same rule as for the inputs: the name comes from the position, the value's type from a
// comparison with outVolume_Mesh, so "Volume_Mesh" has to stay at that constant's place.
const char *const output_names[NUMOUTPUT] = {"NumberOfNode",  "NumberOfElement", "NumberOfTri",
                                             "NumberOfQuad",  "NumberOfTet",     "NumberOfPyramid",
                                             "NumberOfPrism", "NumberOfHex",     "Volume_Mesh"};

// The in... constants count from 1 and the host's array from 0, so index 1 reads inputs[0].
const hostValue &input(const hostValue *inputs, int index)
{
  return inputs[index - 1];
}

// The mesh input, the mesh references and (flag 0) the maps and sizing
// entries; the first non-zero status of a destruction.
int destroy_aimStorage(aimStorage *s, int flag)
{
  // A destruction that fails is printed and the work goes on, so one failure does not keep the
  // rest from being released.
  int status = destroy_meshInputStruct(&s->meshInput);
  if (status != 0)
    std::printf("Status = %d, molv3AIM meshInput cleanup!!!\n", status);
  for (int i = 0; i < s->numMeshRef; ++i) {
    // The tessellations belong to the host (aim_newTess), not to the references.
    s->meshRef[i].deleteTess = 0;
    (void)aim_freeMeshRef(&s->meshRef[i]);
  }
  // Pointer and count are cleared together: the record outlives this call when flag is 1, and the
  // next update or the final cleanup must find an empty list, not freed memory.
  GX_free(s->meshRef);
  s->meshRef = nullptr;
  s->numMeshRef = 0;
  // The state update passes 1 and keeps the maps and sizing entries, because it rebuilds them only
  // when the geometry or the Mesh_Sizing input has changed.
  if (flag == 1)
    return status;
  int mapStatus = destroy_mapAttrToIndexStruct(&s->groupMap);
  if (mapStatus != 0)
    std::printf("Status = %d, molv3AIM destroy_mapAttrToIndexStruct cleanup!!!\n", mapStatus);
  mapStatus = destroy_mapAttrToIndexStruct(&s->meshMap);
  if (mapStatus != 0)
    std::printf("Status = %d, molv3AIM destroy_mapAttrToIndexStruct cleanup!!!\n", mapStatus);
  for (int i = 0; i < s->numMeshProp; ++i)
    (void)destroy_meshSizingStruct(&s->meshProp[i]);
  GX_free(s->meshProp);
  s->meshProp = nullptr;
  s->numMeshProp = 0;
  return mapStatus;
}

// The mesh references of the layout: one per body in MultiFile mode (named
// "<Proj_Name>_<body>", one empty map entry each), else one named Proj_Name.
int build_mesh_refs(void *aimInfo, aimStorage *s, int kind, int numBody, const char *proj)
{
  // With three bodies and Proj_Name "wing", MultiFile gives three references, wing_0, wing_1 and
  // wing_2; the other two layouts give a single one named wing.
  const int nref = kind == molv3MultiFile ? numBody : 1;
  s->meshRef = static_cast<aimMeshRef *>(GX_calloc(static_cast<size_t>(nref), sizeof(aimMeshRef)));
  if (!s->meshRef) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s", "molv3Instance->meshRef",
                     static_cast<size_t>(nref), "aimMeshRef");
    return AIM_NOMEMORY;
  }
  // The count is set as soon as the array exists, so a failure further down leaves a list that
  // destroy_aimStorage can still walk and free.
  s->numMeshRef = nref;
  // A loop of its own, ahead of the filling: when filling reference 1 fails, reference 2 has
  // already been initialised and can go through aim_freeMeshRef with the others.
  for (int i = 0; i < nref; ++i)
    (void)aim_initMeshRef(&s->meshRef[i], 3);
  for (int i = 0; i < nref; ++i) {
    aimMeshRef &ref = s->meshRef[i];
    const std::string name = kind == molv3MultiFile ? std::string(proj) + "_" + std::to_string(i) : proj;
    char path[AIM_PATHMAX];
    int status = aim_file(aimInfo, name.c_str(), path);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    // The reference gets its own copy because path is a local buffer that is gone after this pass
    // of the loop.
    if (!(ref.fileName = GX_strdup(path))) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s", "molv3Instance->meshRef[i].fileName",
                       path);
      return AIM_NOMEMORY;
    }
    if (kind == molv3MultiFile) {
      ref.maps = static_cast<aimMeshTessMap *>(GX_calloc(1, sizeof(aimMeshTessMap)));
      if (!ref.maps) {
        MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s",
                         "molv3Instance->meshRef[bodyIndex].maps", static_cast<size_t>(1), "aimMeshTessMap");
        return AIM_NOMEMORY;
      }
      // Set only once the entry is allocated, so the count never promises a map that is not there.
      ref.mapCount = 1;
    }
  }
  return 0;
}

// The number of tessellations the linked surface mesh references carry.
int linked_tessellations(const hostValue &linked)
{
  // References with map counts 2 and 1 add up to 3; a null pointer gives 0 and a negative count
  // adds nothing. aimUpdateState compares the sum with the number of bodies.
  const auto *refs = static_cast<const aimMeshRef *>(linked.vals.pointer);
  int count = 0;
  for (int i = 0; refs && i < linked.length; ++i)
    count += refs[i].mapCount > 0 ? refs[i].mapCount : 0;
  return count;
}

} // namespace

// Letter case is ignored, so "multifile" selects molv3MultiFile. A null or unknown text gives -1,
// which callers have to test before using the result as a layout; aimUpdateState turns it into
// AIM_STRINGERR.
int molv3_multiple_mesh_kind(const hostValue *inputs)
{
  const char *text = input(inputs, inMultiple_Mesh).vals.string;
  if (!text)
    return -1;
  if (strcasecmp(text, "SingleDomain") == 0)
    return molv3SingleDomain;
  if (strcasecmp(text, "MultiFile") == 0)
    return molv3MultiFile;
  if (strcasecmp(text, "MultiDomain") == 0)
    return molv3MultiDomain;
  return -1;
}

// The name is later joined into a path by build_mesh_refs, so anything that could lead to another
// folder is refused. "wing.v2" passes; "../wing", "..", "." and an empty or null name do not. The
// null test comes first because the string calls after it need a real string.
bool molv3_plain_file_name(const char *name)
{
  return name && name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

namespace
{

// Refuses a project name that cannot name files (a control character, or
// too long): reports which and returns false.
bool project_name_fits(void *aimInfo, const char *name)
{
  char reason[256];
  if (string_projectNameFits(name, reason, sizeof reason))
    return true;
  MOLV3_ERROR(aimInfo, "%s", reason);
  return false;
}

} // namespace

// Fills in the counts for any instance and creates the record only for a real one. The record
// reaches *store at the very end, once its maps and mesh input are initialised, so a failing call
// leaves *store as it was.
AIM_EXPORT int aimInitialize(int instance, const char *, void *aimInfo, void **store, int *, int *, int *nIn,
                             int *nOut, int *nField, char ***fieldNames, int **fieldRanks, int **fieldInOut)
{
  *nIn = NUMINPUT;
  *nOut = NUMOUTPUT;
  // Instance -1 asks for the counts alone: nothing is allocated and the field arguments stay
  // untouched.
  if (instance == -1)
    return 0;
  *nField = 0;
  *fieldNames = nullptr;
  *fieldRanks = nullptr;
  *fieldInOut = nullptr;
  auto *s = static_cast<aimStorage *>(GX_alloc(sizeof(aimStorage)));
  if (!s) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s", "molv3Instance",
                     static_cast<size_t>(1), "aimStorage");
    return AIM_NOMEMORY;
  }
  // GX_alloc does not clear the memory, and destroy_aimStorage reads these counts and pointers, so
  // they need values before any update has run.
  s->numMeshProp = 0;
  s->meshProp = nullptr;
  s->numMeshRef = 0;
  s->meshRef = nullptr;
  int status = initiate_mapAttrToIndexStruct(&s->groupMap);
  if (status == 0)
    status = initiate_mapAttrToIndexStruct(&s->meshMap);
  if (status == 0)
    status = initiate_meshInputStruct(&s->meshInput);
  if (status != 0) {
    MOLV3_STATUS(aimInfo, status);
    GX_free(s);
    return status;
  }
  *store = s;
  return 0;
}

// Hands out a newly allocated name and the default value; the caller frees the name. An index
// outside 1 to NUMINPUT is refused before it can reach the name table, with *ainame left null.
AIM_EXPORT int aimInputs(void *, void *aimInfo, int index, char **ainame, hostValue *defval)
{
  *ainame = nullptr;
  if (index < 1 || index > NUMINPUT) {
    MOLV3_STATUS_MSG(aimInfo, AIM_RANGEERR, "Unknown input index %d!", index);
    return AIM_RANGEERR;
  }
  if (!(*ainame = GX_strdup(input_names[index - 1]))) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "*ainame");
    return AIM_NULLVALUE;
  }
  // Gives the value its own copy of the text, so the host may free or replace it like any other
  // string; the status goes back through the switch to the clean-up at the end.
  auto text = [&](const char *value) {
    defval->type = HOST_STRING;
    if (!(defval->vals.string = GX_strdup(value))) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s", "defval->vals.string", value);
      return AIM_NOMEMORY;
    }
    return 0;
  };
  int status = 0;
  switch (index) {
  case inProj_Name:
    status = text("molv3_VORN");
    defval->nullState = HOST_NOTNULL;
    break;
  case inMesh_Quiet_Flag:
    defval->type = HOST_BOOLEAN;
    defval->vals.integer = 0;
    break;
  case inMesh_Format:
  case inMesh_Gen_Input_String:
    defval->type = HOST_STRING;
    defval->vals.string = nullptr;
    defval->nullState = HOST_ISNULL;
    // The format is a list, the generator string a single text; both start out null, meaning
    // nothing was asked for.
    if (index == inMesh_Format) {
      defval->shape = HOST_VECTOR;
      defval->lengthFlag = 0;
    }
    break;
  case inMultiple_Mesh:
    status = text("SingleDomain");
    break;
  case inMesh_Sizing:
    defval->type = HOST_TUPLE;
    defval->shape = HOST_VECTOR;
    defval->lengthFlag = 0;
    defval->nullState = HOST_ISNULL;
    defval->vals.tuple = nullptr;
    break;
  case inBL_Initial_Spacing:
  case inBL_Thickness:
    defval->type = HOST_DOUBLE;
    defval->vals.real = 0.0;
    defval->nullState = HOST_NOTNULL;
    break;
  case inBL_Max_Layers:
  case inBL_Max_Layer_Diff:
    defval->type = HOST_INTEGER;
    // The numbers are stored although the value is flagged null, so a reader has to look at
    // nullState to tell an unset limit from one the user gave.
    defval->vals.integer = index == inBL_Max_Layers ? 10000 : 0;
    defval->nullState = HOST_ISNULL;
    break;
  case inSurface_Mesh:
    defval->type = HOST_POINTER;
    defval->shape = HOST_VECTOR;
    defval->lengthFlag = 0;
    defval->nullState = HOST_ISNULL;
    defval->vals.pointer = nullptr;
    break;
  default:
    break;
  }
  // When the default text could not be copied the name is taken back too, so a failing call leaves
  // the caller no name to free.
  if (status != 0) {
    GX_free(*ainame);
    *ainame = nullptr;
  }
  return status;
}

AIM_EXPORT int aimOutputs(void *, void *aimInfo, int index, char **aoname, hostValue *value)
{
  *aoname = nullptr;
  if (index < 1 || index > NUMOUTPUT) {
    MOLV3_STATUS_MSG(aimInfo, AIM_RANGEERR, "Unknown output index %d!", index);
    return AIM_RANGEERR;
  }
  if (!(*aoname = GX_strdup(output_names[index - 1]))) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "*aoname");
    return AIM_NULLVALUE;
  }
  // The mesh output starts as a null pointer of zero rows; the other outputs are integer counts
  // starting at 0.
  if (index == outVolume_Mesh) {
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

// Rebuilds what depends on the inputs, in a fixed order: old mesh input and references released,
// inputs checked, maps made, then boundary conditions and sizing, which read the maps, and the
// references last. An early return therefore leaves no references from the previous update behind.
AIM_EXPORT int aimUpdateState(void *store, void *aimInfo, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  if (!inputs) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  int status = destroy_aimStorage(s, 1);
  if (status < 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  // The destruction above released the old mesh input, so it is initialised again before anything
  // is written into it.
  if ((status = initiate_meshInputStruct(&s->meshInput)) != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  const char *intents = nullptr;
  int numBody = 0;
  ego *bodies = nullptr;
  if ((status = aim_getBodies(aimInfo, &intents, &numBody, &bodies)) != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  if (numBody < 1 || !bodies) {
    MOLV3_ERROR(aimInfo, "No Bodies!");
    return AIM_BADTESS;
  }
  const int kind = molv3_multiple_mesh_kind(inputs);
  if (kind < 0) {
    // The text can be null here, since a null also yields -1, and "%s" must not be given a null
    // pointer.
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV3_ERROR(aimInfo, "Multiple_Mesh = '%s' must be 'SingleDomain', 'MultiFile', or 'MultiDomain'",
                text ? text : "");
    return AIM_STRINGERR;
  }
  const hostValue &linked = input(inputs, inSurface_Mesh);
  const auto *surfRefs = static_cast<const aimMeshRef *>(linked.vals.pointer);
  // An unlinked input, a null pointer, an empty list and a first reference whose type is not 2 all
  // end in the same message.
  if (linked.nullState == HOST_ISNULL || !surfRefs || linked.length < 1 || surfRefs[0].type != 2) {
    aim_message(aimInfo, AIM_ERROR, inSurface_Mesh, "molv3AIM", __LINE__, __func__,
                "'Surface_Mesh' input must be linked to an output 'Surface_Mesh'");
    return AIM_STRINGERR;
  }
  // The project name names files in the analysis directory and nothing else.
  const char *proj = input(inputs, inProj_Name).vals.string;
  if (!molv3_plain_file_name(proj)) {
    MOLV3_ERROR(aimInfo, "Proj_Name '%s' must be a plain file name", proj ? proj : "");
    return AIM_STRINGERR;
  }
  if (!project_name_fits(aimInfo, proj))
    return AIM_STRINGERR;
  // A return of 0 means the geometry is new. Otherwise the maps of the previous update are still
  // valid and stay, since the destruction above ran with flag 1.
  if (aim_newGeometry(aimInfo) == 0) {
    status = create_VORNMeshAttrToIndexMap(numBody, bodies, 3, &s->meshMap);
    if (status == 0)
      status = create_VORNGroupAttrToIndexMap(numBody, bodies, 1, &s->groupMap);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
  }
  s->meshInput.reservedReal[0] = s->meshInput.reservedReal[1] = s->meshInput.reservedReal[2] = 0.0;
  s->meshInput.quietFlag = input(inputs, inMesh_Quiet_Flag).vals.integer == 1 ? 1 : 0;
  const hostValue &options = input(inputs, inMesh_Gen_Input_String);
  if (options.nullState != HOST_ISNULL && options.vals.string &&
      !(s->meshInput.molv3Input.meshInputString = GX_strdup(options.vals.string))) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s",
                     "molv3Instance->meshInput.molv3Input.meshInputString", options.vals.string);
    return AIM_NOMEMORY;
  }
  // Done on each update, new geometry or not, because the boundary conditions live in the mesh
  // input that was just reset; it needs the group map to be in place.
  if ((status = populate_bndCondStruct_from_mapAttrToIndexStruct(&s->groupMap, &s->meshInput.bndConds)) !=
      0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  const hostValue &sizing = input(inputs, inMesh_Sizing);
  // The tuple is read again when it changed or when no entries are held; otherwise the entries
  // from the last update are kept.
  if (sizing.nullState != HOST_ISNULL && sizing.vals.tuple &&
      (aim_newAnalysisIn(aimInfo, inMesh_Sizing) == 0 || !s->meshProp)) {
    status = deprecate_SizingAttr(aimInfo, sizing.length, sizing.vals.tuple, &s->meshMap, &s->groupMap);
    if (status == 0)
      status = mesh_getSizingProp(aimInfo, sizing.length, sizing.vals.tuple, &s->meshMap, &s->numMeshProp,
                                  &s->meshProp);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
  }
  // The sum over the references counts, not how they are split: four bodies may come from one
  // reference with four tessellations or from two with two each, but three tessellations for four
  // bodies are refused.
  const int ntess = linked_tessellations(linked);
  if (ntess != numBody) {
    aim_message(aimInfo, AIM_ERROR, inSurface_Mesh, "molv3AIM", __LINE__, __func__,
                "Number of linked surface meshes (%d) does not match the number of bodies (%d)", ntess,
                numBody);
    return AIM_BADTESS;
  }
  return build_mesh_refs(aimInfo, s, kind, numBody, proj);
}

// The meshing is done during pre-analysis, so there is nothing to launch here and the state is
// reported as 0 at once.
AIM_EXPORT int aimExecute(void *, void *, int *state)
{
  *state = 0;
  return 0;
}

AIM_EXPORT void aimCleanup(void *store)
{
  auto *s = static_cast<aimStorage *>(store);
  // There may be no record, for instance after aimInitialize was called with instance -1.
  if (!s)
    return;
  const int status = destroy_aimStorage(s, 0);
  if (status != 0)
    std::printf(" Status = %d, molv3AIM aimStorage cleanup!!!\n", status);
  // The record goes last, as the destruction above reaches the arrays and maps through it.
  GX_free(s);
}
