// Pre-analysis, post-analysis and the count outputs of molv3AIM, with the
// checks that settle a run before it meshes: the boundary-layer switch, the
// reference length, the Multiple_Mesh layout, the far-field body, and the
// boundary-condition words of the sizing entries.
#include "molv3_Interface_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <strings.h>
#include <system_error>
#include <utility>
#include <vector>

// Takes a volume run from its checks to its results. aimPreAnalysis clears the former files,
// settles the options and picks one of three layouts, whose function meshes the bodies and gathers
// the files in the PreRun's output set until one commit puts them in place. aimPostAnalysis needs
// those files on disk: it attaches tessellations, node maps and boundary groups to the mesh
// references, then writes the formats asked for. aimCalcOutput reads its counts from the grid
// headers. What lasts between these calls, such as the references and the group map, is in
// aimStorage.
#define AIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Input indices count from 1, so index 1 reads inputs[0]. Nothing is checked here: the entry
// points refuse null inputs before any call reaches this.
const hostValue &input(const hostValue *inputs, int index)
{
  return inputs[index - 1];
}

// The bcType words in the order they are tried: the prefix compared (its
// whole length, any case) and the grid boundary condition it gives.
struct BcRow {
  const char *word;
  const char *gbc;
};

const BcRow bc_rows_before_bl[] = {
    {"Farfield", "FARFIELD_RU3_GBC"},         {"Freestream", "FARFIELD_RU3_GBC"},
    {"FARFIELD_RU3_GBC", "FARFIELD_RU3_GBC"}, {"Viscous", "-STD_RU3_GBC"},
    {"-STD_RU3_GBC", "-STD_RU3_GBC"},
};

// Reached only when the entry does not have both layer values above zero. With spacing 0.01 and
// thickness 0.1, "Symmetry" never gets here and becomes -STD_RU3_GBC. No word in this table is the
// beginning of another, so the order of its rows does not affect the result.
const BcRow bc_rows_after_bl[] = {
    {"Inviscid", "STD_RU3_GBC"},
    {"STD_RU3_GBC", "STD_RU3_GBC"},
    {"Symmetry", "BL_INT_RU3_GBC"},
    {"BoundaryLayerIntersect", "BL_INT_RU3_GBC"},
    {"BL_INT_RU3_GBC", "BL_INT_RU3_GBC"},
    {"TRANSP_SRC_RU3_GBC", "TRANSP_SRC_RU3_GBC"},
    {"TRANSP_BL_INT_RU3_GBC", "TRANSP_BL_INT_RU3_GBC"},
    {"TRANSP_RU3_GBC", "TRANSP_RU3_GBC"},
    {"-TRANSP_RU3_GBC", "-TRANSP_RU3_GBC"},
    {"TRANSP_INTRNL_RU3_GBC", "TRANSP_INTRNL_RU3_GBC"},
    {"FIXED_BL_INT_RU3_GBC", "FIXED_BL_INT_RU3_GBC"},
};

// The first row whose word begins bcType wins: "symmetry_left" matches "Symmetry", while the
// shorter "Sym" does not. Null means that no row matched and lets the caller go on to its next
// rule.
const char *match(const char *bcType, const BcRow *rows, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (strncasecmp(bcType, rows[i].word, std::strlen(rows[i].word)) == 0)
      return rows[i].gbc;
  return nullptr;
}

// What a pre-analysis run holds until its end: the files it makes (in
// place together once the last is made), the grids, the mesh records made
// for printing.
struct PreRun {
  // An early return leaves this set uncommitted, so the target names do not receive the run's
  // files.
  Molv3OutputSet out;
  // The total is the grid that single_domain and multi_domain write. The body grid holds one body
  // at a time in the two layouts that mesh bodies separately, and must be empty again before the
  // next.
  MOLV_Grid total{}, body{};
  std::vector<meshStruct> records;
  bool ready = false;
  bool keepNative = false; // a failed run whose native grid files stay
  // If either grid fails to initialise, ready stays false and the destructor leaves both grids
  // alone. There is one record per body, though the layouts with a single grid fill only the
  // first.
  int init(int numBody)
  {
    int status = initialize_MOLV_Grid(&total);
    if (status == 0)
      status = initialize_MOLV_Grid(&body);
    ready = status == 0;
    // Done even after a failed grid initialisation, because the destructor destroys every record
    // without looking at ready.
    records.resize(static_cast<size_t>(numBody));
    for (meshStruct &m : records)
      (void)initiate_meshStruct(&m); // only sets fields
    return status;
  }
  ~PreRun()
  {
    if (ready) {
      (void)destroy_MOLV_Grid(&total); // clean-up: nothing to report to
      (void)destroy_MOLV_Grid(&body);
    }
    for (meshStruct &m : records)
      (void)destroy_meshStruct(&m);
  }
};

// Adds the arguments that are the same for each layout. bodyOffset is the index of the first body
// in tess: 0 with all bodies for a single domain, i with one body otherwise. Callers that leave
// outputStatus null do not get the extra output's status apart from the returned one.
int run_volume_mesh(void *aimInfo, aimStorage *s, hostValue *inputs, int bodyOffset, const char *fileName,
                    int farfield, int blFlag, const mapAttrToIndexStruct *groupMap, double spacing,
                    double thickness, double refLength, int ntess, ego *tess, MOLV_Grid *grid, PreRun &run,
                    int *outputStatus = nullptr)
{
  return molv3_Volume_Mesh(aimInfo, inputs, bodyOffset, &s->meshInput, fileName, farfield, blFlag, groupMap,
                           &s->meshMap, spacing, thickness, refLength, s->numMeshProp, s->meshProp, ntess,
                           tess, grid, &run.out, outputStatus);
}

// Meshes all bodies in one call into run.total. The files are only gathered until the commit near
// the end, so a failure in any step before it puts none of them in place.
int single_domain(void *aimInfo, aimStorage *s, hostValue *inputs, int numBody, ego *bodies,
                  std::vector<ego> &tess, int blFlag, double spacing, double thickness, double refLength,
                  PreRun &run)
{
  std::printf("Getting volume mesh\n");
  int farfield = MOLV3_NO_FARFIELD;
  int status = molv3_farfield_body(numBody, bodies, &farfield);
  if (status != 0)
    return status;
  // Bodies that overlap or reach the far field's boundary are refused
  // before the mesher searches them for regions, and gaps between them it
  // cannot fill before it runs.
  std::vector<int> marks;
  if ((status = molv3_transparency_marks(aimInfo, numBody, bodies, &s->meshMap, s->numMeshProp, s->meshProp,
                                         &marks)) != 0 ||
      (status = molv3_body_contacts(aimInfo, numBody, tess.data(), marks)) != 0 ||
      (status = molv3_thin_gaps(aimInfo, numBody, tess.data(), marks, true)) != 0)
    return status;
  // All bodies share one grid, so only the first reference gives a file name.
  const char *fileName = s->meshRef[0].fileName;
  // Kept apart from status: a failure of the extra output form must not stop the native grid from
  // being written and committed below.
  int outputStatus = 0;
  status = run_volume_mesh(aimInfo, s, inputs, 0, fileName, farfield, blFlag, &s->groupMap, spacing,
                           thickness, refLength, numBody, tess.data(), &run.total, run, &outputStatus);
  if (status != 0) {
    MOLV3_STATUS_MSG(aimInfo, status, "Problem during volume meshing");
    return status;
  }
  if ((status = write_MOLV_Grid(aimInfo, fileName, &run.total, &run.out)) != 0)
    return status;
  if ((status = molv3_to_MeshStruct(&run.total, &run.records[0])) != 0)
    return status;
  // Without volume IDs there are no per-element values to record, and the volume-group file is
  // left out.
  if (run.total.Vol_ID_Flag &&
      (status = molv3_write_mapvol(aimInfo, fileName, numBody, bodies, &run.total, &run.out)) != 0)
    return status;
  // Comes before outputStatus is looked at, so the native files are already in place when the
  // extra form's failure is returned.
  if ((status = molv3_commit_output(aimInfo, &run.out)) != 0)
    return status;
  std::printf("Volume mesh:\n");
  molv3_print_counts(&run.records[0]);
  if (outputStatus != 0) {
    // Only the extra form failed: the grid stays in its native form.
    MOLV3_ERROR(aimInfo, "The grid is kept in its native form: %s.lb8.ugrid", fileName);
    // The non-zero status returned next would make aimPreAnalysis delete the files just committed;
    // this flag stops that.
    run.keepNative = true;
    return outputStatus;
  }
  return 0;
}

// Meshes each body alone, without a far-field body, and appends it to run.total, so the result is
// one grid under the first reference's name. The node counts go to a file because
// load_tessellations needs them to find where each body's nodes begin: counts of 100 and 250 put
// the second body's first node at 101.
int multi_domain(void *aimInfo, aimStorage *s, hostValue *inputs, int numBody, ego *bodies,
                 std::vector<ego> &tess, int blFlag, double spacing, double thickness, double refLength,
                 PreRun &run)
{
  const char *fileName = s->meshRef[0].fileName;
  std::vector<int> nodes(static_cast<size_t>(numBody), 0);
  int status = 0;
  for (int i = 0; i < numBody; ++i) {
    std::printf("Getting volume mesh for body %d (of %d)\n", i + 1, numBody);
    status = run_volume_mesh(aimInfo, s, inputs, i, fileName, MOLV3_NO_FARFIELD, blFlag, &s->groupMap,
                             spacing, thickness, refLength, 1, &tess[static_cast<size_t>(i)], &run.body, run);
    if (status != 0) {
      MOLV3_STATUS_MSG(aimInfo, status, "Problem during volume meshing of bodyIndex %d", i + 1);
      return status;
    }
    // Read before the append, which hands the address of this count to the merge.
    nodes[static_cast<size_t>(i)] = run.body.Number_of_Nodes;
    // The append renumbers the body's faces to the total's groups, passes i + 1 as the body's
    // number and leaves the body an empty group map, so run.body can be used again in the next
    // pass.
    if ((status = append_MOLV_Grid(aimInfo, &run.body, i, &run.total)) != 0)
      return status;
    // The next body is meshed with the signals let act: the body's files
    // wait for the set's commit.
    run.out.let_signals_act();
  }
  // The total grid's own volume IDs (each element's body), in the grid
  // file's element order.
  if ((status = write_MOLV_Grid(aimInfo, fileName, &run.total, &run.out)) != 0 ||
      (status = molv3_write_mapvol(aimInfo, fileName, numBody, bodies, &run.total, &run.out)) != 0 ||
      (status = molv3_write_node_counts(aimInfo, fileName, nodes, &run.out)) != 0 ||
      (status = molv3_to_MeshStruct(&run.total, &run.records[0])) != 0 ||
      (status = molv3_commit_output(aimInfo, &run.out)) != 0)
    return status;
  std::printf("Volume mesh:\n");
  molv3_print_counts(&run.records[0]);
  return 0;
}

// Gives each body its own grid and files, with group numbers that run on across bodies. If the
// first body has groups 1 to 3 and the second has 1 and 2, the second's become 4 and 5. All grids
// still share one commit, so a failure on the second body also keeps the first one's files out of
// place.
int multi_file(void *aimInfo, aimStorage *s, hostValue *inputs, int numBody, std::vector<ego> &tess,
               int blFlag, double spacing, double thickness, double refLength, PreRun &run)
{
  // The highest group number used by the bodies finished so far.
  int last = 0, status = 0;
  for (int i = 0; i < numBody; ++i) {
    std::printf("Getting volume mesh for body %d (of %d)\n", i + 1, numBody);
    // The body's own groups, numbered on from the previous body's.
    mapAttrToIndexStruct groups;
    if ((status = initiate_mapAttrToIndexStruct(&groups)) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    ego body = nullptr;
    int state = 0, npts = 0;
    // Only a negative status is a failure here; the map's creation then replaces any other value.
    status = GX_statusTessBody(tess[static_cast<size_t>(i)], &body, &state, &npts);
    if (status >= 0)
      status = create_VORNGroupAttrToIndexMap(1, &body, -1, &groups);
    // Starts from last, so a body without groups leaves the numbering where it was.
    int next = last;
    for (int g = 0; status == 0 && g < groups.numAttribute; ++g) {
      groups.attributeIndex[g] += last;
      next = std::max(next, groups.attributeIndex[g]);
    }
    const char *fileName = s->meshRef[i].fileName;
    // From here to the release of the group map, failures are carried in status instead of
    // returned, so that the map is freed on every path.
    if (status != 0)
      MOLV3_STATUS(aimInfo, status);
    else if ((status = run_volume_mesh(aimInfo, s, inputs, i, fileName, MOLV3_NO_FARFIELD, blFlag, &groups,
                                       spacing, thickness, refLength, 1, &tess[static_cast<size_t>(i)],
                                       &run.body, run)) != 0)
      MOLV3_STATUS_MSG(aimInfo, status, "Problem during volume meshing of bodyIndex %d", i + 1);
    // The files carry the continued group numbers.
    if (status == 0)
      status = molv3_regroup(aimInfo, &groups, &run.body);
    (void)destroy_mapAttrToIndexStruct(&groups); // only frees
    // Must follow the regrouping, since both the grid and its boundary-group file are written from
    // the IDs it changes.
    if (status == 0)
      status = write_MOLV_Grid(aimInfo, fileName, &run.body, &run.out);
    if (status == 0)
      status = molv3_to_MeshStruct(&run.body, &run.records[static_cast<size_t>(i)]);
    if (status != 0)
      return status;
    // Frees the arrays and sets the grid back to its initial state; here no append empties it
    // before the next body is meshed.
    if ((status = destroy_MOLV_Grid(&run.body)) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    // Moved on only after the body is complete, so the next body's groups start above every number
    // used so far.
    last = next;
    std::printf("Volume mesh for body %d (of %d):\n", i + 1, numBody);
    molv3_print_counts(&run.records[static_cast<size_t>(i)]);
    // The next body is meshed with the signals let act: the body's files
    // wait for the set's commit.
    if (i + 1 < numBody)
      run.out.let_signals_act();
  }
  return molv3_commit_output(aimInfo, &run.out);
}

// Post-analysis: the tessellation files of the run, one per body that has
// one, loaded onto the bodies of the linked tessellations and registered
// with the host, each with the grid node of every vertex (from the faces'
// "face_node_map_%d" attributes, which go once read). In MultiDomain the
// bodies' nodes follow each other in the grid: each body's count from the
// ".txt" file is the offset of the next, one count per body whether it has
// a file or not. A vertex without a node (0) sets *duplicates.
int load_tessellations(void *aimInfo, aimStorage *s, hostValue *inputs, bool *duplicates)
{
  const int kind = molv3_multiple_mesh_kind(inputs);
  // Gathered in the same order as in aimPreAnalysis: the position in this list is the number in
  // the tessellation file's name and the index into the node counts.
  std::vector<ego> tess;
  const hostValue &linked = input(inputs, inSurface_Mesh);
  const auto *refs = static_cast<const aimMeshRef *>(linked.vals.pointer);
  for (int r = 0; refs && r < linked.length; ++r)
    for (int m = 0; m < refs[r].mapCount && refs[r].maps; ++m)
      tess.push_back(refs[r].maps[m].tess);
  // With no reference, or fewer than one per body in MultiFile, there is nothing to attach to, and
  // this counts as success.
  if (s->numMeshRef < 1 || (kind == molv3MultiFile && s->numMeshRef < static_cast<int>(tess.size())))
    return 0;
  const std::filesystem::path dir = std::filesystem::path(s->meshRef[0].fileName).parent_path();
  // MultiDomain: the bodies' node counts, checked against the grid's.
  std::vector<int> counts;
  // In the other layouts counts stays empty, which keeps the offset at 0 for every body.
  if (kind == molv3MultiDomain) {
    // Filled from the header in this order: nodes, triangles, quads, tetrahedra, pyramids, prisms,
    // hexahedra. Only the node count is used here.
    int n[7] = {};
    int status =
        aim_readBinaryUgridHeader(aimInfo, &s->meshRef[0], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    const std::string countPath = std::string(s->meshRef[0].fileName) + ".txt";
    if ((status = molv3_read_node_counts(aimInfo, countPath, static_cast<int>(tess.size()), n[0], &counts)) !=
        0)
      return status;
  }
  int status = 0, offset = 0;
  for (int i = 0; i < static_cast<int>(tess.size()); ++i) {
    const int count = counts.empty() ? 0 : counts[static_cast<size_t>(i)];
    const std::string path = (dir / ("molv3_" + std::to_string(i) + ".eto")).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      // The skipped body's nodes are still in the grid. With counts 100, 40 and 250 and no file
      // for the second body, the third must start at offset 140, not 100.
      offset += count;
      continue; // a transparent source body has no tessellation
    }
    // In MultiFile each body has its own reference; otherwise all bodies add to the first one.
    aimMeshRef &ref = s->meshRef[kind == molv3MultiFile ? i : 0];
    // The grid's node count bounds the map.
    int n[7] = {};
    if ((status = aim_readBinaryUgridHeader(aimInfo, &ref, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                                            &n[6])) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    ego body = nullptr, loaded = nullptr;
    int state = 0, npts = 0;
    if ((status = GX_statusTessBody(tess[static_cast<size_t>(i)], &body, &state, &npts)) < 0 ||
        (status = GX_loadTess(body, path.c_str(), &loaded)) != 0) {
      MOLV3_STATUS_MSG(aimInfo, status, "%s", path.c_str());
      return status;
    }
    // Once this succeeds the host owns the tessellation, which is why later failures return
    // without deleting it.
    if ((status = aim_newTess(aimInfo, loaded)) != 0) {
      (void)GX_deleteObject(loaded); // clean-up: not the host's yet
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    // Asked again of the loaded tessellation, because its own vertex count must size the map and
    // bound the global indices below.
    if ((status = GX_statusTessBody(loaded, &body, &state, &npts)) < 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    // The one reference of a shared grid collects an entry per loaded body, so it grows here. A
    // MultiFile reference must already have its entry.
    if (kind != molv3MultiFile) {
      auto *grown = static_cast<aimMeshTessMap *>(
          GX_reall(ref.maps, static_cast<size_t>(ref.mapCount + 1) * sizeof(aimMeshTessMap)));
      if (!grown) {
        MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_REALL: %s size %zu type %s",
                         "molv3Instance->meshRef[0].maps", static_cast<size_t>(ref.mapCount + 1),
                         "aimMeshTessMap");
        return AIM_NOMEMORY;
      }
      // The array may have moved, so the pointer is stored at once. The new entry is cleared
      // before the count includes it, because reallocation leaves it unset and entry.map is tested
      // below.
      ref.maps = grown;
      ref.maps[ref.mapCount] = aimMeshTessMap{nullptr, nullptr};
      ++ref.mapCount;
    }
    if (ref.mapCount < 1) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "molv3Instance->meshRef[bodyIndex].maps");
      return AIM_NULLVALUE;
    }
    aimMeshTessMap &entry = ref.maps[kind == molv3MultiFile ? 0 : ref.mapCount - 1];
    // A map already present is refused, as replacing the pointer would lose the memory it holds.
    if (entry.map) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s != NULL",
                       "molv3Instance->meshRef[i].maps[j].map");
      return AIM_NOMEMORY;
    }
    entry.tess = loaded;
    // Zeroed, so a vertex that no face gives a node keeps 0. At least one element is allocated,
    // which keeps a zero vertex count from looking like a failed allocation.
    entry.map = static_cast<int32_t *>(GX_calloc(static_cast<size_t>(npts > 0 ? npts : 1), sizeof(int32_t)));
    if (!entry.map) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s",
                       "molv3Instance->meshRef[i].maps[j].map", static_cast<size_t>(npts), "int");
      return AIM_NOMEMORY;
    }
    int nface = 0;
    if ((status = GX_getBodyTopos(body, nullptr, GX_FACE, &nface, nullptr)) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    // Each face lists nodes by its own vertex numbers, which are turned into the body's global
    // ones. A vertex shared by several faces is written once for each, and the last face's value
    // stays.
    for (int f = 1; f <= nface; ++f) {
      const std::string name = "face_node_map_" + std::to_string(f);
      int atype = 0, len = 0;
      const int *ints = nullptr;
      const double *reals = nullptr;
      const char *text = nullptr;
      if (GX_attributeRet(loaded, name.c_str(), &atype, &len, &ints, &reals, &text) != 0 ||
          atype != GX_ATTRINT || !ints) {
        MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", name.c_str());
        return AIM_NULLVALUE;
      }
      for (int k = 1; k <= len; ++k) {
        int global = 0;
        if ((status = GX_localToGlobal(loaded, f, k, &global)) != 0) {
          MOLV3_STATUS(aimInfo, status);
          return status;
        }
        const int node = ints[k - 1];
        if (node == 0) {
          *duplicates = true;
          continue;
        }
        // The upper bound includes the offset: with offset 100 in a grid of 350 nodes, node 250 is
        // accepted and 251 refused. The check on global guards the write into the map.
        if (node < 0 || node + offset > n[0] || global < 1 || global > npts) {
          MOLV3_ERROR(aimInfo, "Vertex %d of face %d of '%s' maps to node %d of a grid of %d nodes", k, f,
                      path.c_str(), node + offset, n[0]);
          return AIM_SYSTEMERR;
        }
        // Global vertices count from 1 and the array from 0; the stored node keeps counting from
        // 1. Node 7 of a body at offset 100 is stored as 107.
        entry.map[global - 1] = node + offset;
      }
      if ((status = GX_attributeDel(loaded, name.c_str())) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
    }
    // Raised only after the body's own nodes are mapped, so that its offset covers just the bodies
    // before it.
    offset += count;
  }
  return 0;
}

// Reads one grid back and writes it in the formats input or output `index`
// asks for (the caller has queried that some are asked); 0 or the first
// failing status.
int write_mesh_formats(void *aimInfo, int index, int subtype, aimMeshRef *ref)
{
  // The mesh data starts null and is filled by the read; the reference is borrowed from the caller
  // and not freed here.
  aimMeshPair pair{nullptr, ref};
  int status = aim_readBinaryUgrid(aimInfo, &pair);
  if (status == 0)
    status = aim_writeMeshes(aimInfo, index, subtype, &pair);
  // Runs after a failed read or write too. The result of freeing is returned only if both of those
  // worked, so it cannot hide the earlier error.
  const int freed = aim_freeMeshData(pair.meshData);
  GX_free(pair.meshData);
  return status == 0 ? freed : status;
}

} // namespace

// The order of the tests is the rule: far-field and viscous words first, then the entry's layer
// values, then the other words. "Inviscid" with spacing 0.01 and thickness 0.1 therefore gives
// -STD_RU3_GBC, and with either at 0 gives STD_RU3_GBC. A null word returns the fallback even when
// both layer values are set.
const char *molv3_bc_word(const char *bcType, double blSpacing, double blThickness, const char *fallback)
{
  if (!bcType)
    return fallback;
  if (const char *gbc = match(bcType, bc_rows_before_bl, std::size(bc_rows_before_bl)))
    return gbc;
  // This also takes in words found in neither table; without both values, such a word ends at the
  // fallback.
  if (blSpacing > 0 && blThickness > 0)
    return "-STD_RU3_GBC";
  if (const char *gbc = match(bcType, bc_rows_after_bl, std::size(bc_rows_after_bl)))
    return gbc;
  return fallback;
}

// The run's own two values decide first, and the sizing entries are looked at only when both are
// zero. The flag is 1 on success if layers are wanted anywhere, and stays 0 on every error.
int molv3_bl_switch(void *aimInfo, double spacing, double thickness, int numProp,
                    const meshSizingStruct *props, int *blFlag)
{
  *blFlag = 0;
  // True when exactly one of the two is zero. A NaN counts as non-zero here, so a pair of NaN and
  // 0.1 passes on to the finite check below.
  if ((spacing == 0.0) != (thickness == 0.0)) {
    MOLV3_ERROR(aimInfo, "Both BL_Thickness = %le and BL_Initial_Spacing = %le", thickness, spacing);
    aim_addLine(aimInfo, "must be zero or non-zero.");
    return AIM_STRINGERR;
  }
  if (spacing != 0.0) {
    for (const auto &[name, value] :
         {std::pair{"BL_Initial_Spacing", spacing}, std::pair{"BL_Thickness", thickness}})
      if (!std::isfinite(value) || value < 0.0) {
        MOLV3_ERROR(aimInfo,
                    "%s = %g must be a finite positive number (0 with the other 0: no boundary layers)", name,
                    value);
        return AIM_STRINGERR;
      }
    *blFlag = 1;
    return 0;
  }
  // One entry with both values non-zero is enough to turn layers on; an entry with only one of
  // them changes nothing.
  for (int i = 0; i < numProp; ++i)
    if (props[i].boundaryLayerThickness != 0.0 && props[i].boundaryLayerSpacing != 0.0)
      *blFlag = 1;
  return 0;
}

int molv3_reference_length(void *aimInfo, int numBody, ego *bodies, double *length)
{
  *length = 0.0;
  // A successful lookup with a length of zero or less is refused as well. Both failures return
  // AIM_STRINGERR, and the lookup's status only chooses the first message.
  const int status = check_VORNMeshLength(numBody, bodies, length);
  if (status == 0 && *length > 0.0)
    return 0;
  if (status != 0)
    MOLV3_ERROR(aimInfo, "vornMeshLength is not set on any body.\n");
  else
    MOLV3_ERROR(aimInfo, "vornMeshLength: %f\n", *length);
  aim_addLine(aimInfo, "\nThe vornMeshLength attribute must present on at least\n"
                       "one body for boundary layer generation.\n\n"
                       "vornMeshLength should be a a positive value representative\n"
                       "of a characteristic length of the geometry,\n"
                       "e.g. the MAC of a wing or diameter of a fuselage.\n");
  return AIM_STRINGERR;
}

// Keeps the largest enclosing box found so far and moves on only to a body whose box contains it
// on all six sides. With boxes spanning 0 to 1, -10 to 10 and 0 to 2 on each axis, the answer is
// body 1. Index 0 is returned when no later box encloses the first, even if the boxes are apart,
// and equal boxes favour the later body.
int molv3_farfield_body(int numBody, ego *bodies, int *farfield)
{
  *farfield = MOLV3_NO_FARFIELD;
  if (numBody < 2)
    return 0;
  double box[6];
  int status = GX_getBoundingBox(bodies[0], box);
  if (status != 0) {
    std::printf(" GX_getBoundingBox = %d\n\n", status);
    return status;
  }
  *farfield = 0;
  for (int i = 1; i < numBody; ++i) {
    double other[6];
    if ((status = GX_getBoundingBox(bodies[i], other)) != 0) {
      std::printf(" GX_getBoundingBox = %d\n\n", status);
      return status;
    }
    // The first three values are the lower corner and the last three the upper, hence the opposite
    // comparisons.
    if (other[0] <= box[0] && other[1] <= box[1] && other[2] <= box[2] && other[3] >= box[3] &&
        other[4] >= box[4] && other[5] >= box[5]) {
      *farfield = i;
      // Later bodies are now measured against this box and not against the first body's.
      std::memcpy(box, other, sizeof box);
    }
  }
  return 0;
}

AIM_EXPORT int aimPreAnalysis(void *store, void *aimInfo, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  const char *intents = nullptr;
  int numBody = 0;
  ego *bodies = nullptr;
  int status = aim_getBodies(aimInfo, &intents, &numBody, &bodies);
  if (status != 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  if (numBody < 1 || !bodies) {
    MOLV3_ERROR(aimInfo, "No Bodies!");
    return AIM_BADTESS;
  }
  if (!inputs) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  // The former results go before the inputs are checked, so a run refused further down does not
  // leave an older grid that could be taken for its own.
  for (int i = 0; i < s->numMeshRef; ++i) {
    if ((status = aim_deleteMeshes(aimInfo, &s->meshRef[i])) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    for (const char *suffix : {".eto", ".mapvol", ".mapbc"}) {
      char path[AIM_PATHMAX];
      // A name too long for the buffer is skipped, since a cut-off path could name a different
      // file.
      if (std::snprintf(path, sizeof path, "%s%s", s->meshRef[i].fileName, suffix) < AIM_PATHMAX)
        std::remove(path);
    }
  }
  // Tessellation files of an earlier run: a body that gets none this time
  // (a transparent source) must not find an old one in post-analysis.
  if (s->numMeshRef > 0) {
    const std::filesystem::path dir = std::filesystem::path(s->meshRef[0].fileName).parent_path();
    std::error_code ec;
    for (int i = 0; i < numBody; ++i)
      std::filesystem::remove(dir / ("molv3_" + std::to_string(i) + ".eto"), ec);
  }
  const double spacing = input(inputs, inBL_Initial_Spacing).vals.real;
  const double thickness = input(inputs, inBL_Thickness).vals.real;
  int blFlag = 0;
  if ((status = molv3_bl_switch(aimInfo, spacing, thickness, s->numMeshProp, s->meshProp, &blFlag)) != 0)
    return status;
  // Stays 0 when no boundary layer is wanted, and then no body needs the length attribute.
  double refLength = 0.0;
  if (blFlag && (status = molv3_reference_length(aimInfo, numBody, bodies, &refLength)) != 0)
    return status;
  // Checks only the run-wide values. When sizing entries alone turned the layers on, spacing is 0
  // and this is passed over.
  if (blFlag && spacing != 0.0 &&
      (status = molv3_bl_range(aimInfo, spacing, thickness, refLength, numBody, bodies)) != 0)
    return status;
  const int kind = molv3_multiple_mesh_kind(inputs);
  if (kind < 0) {
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV3_ERROR(aimInfo, "Developer error! Unknown Multiple_Mesh %s", text ? text : "");
    return AIM_STRINGERR;
  }
  // The tessellations, one per body, in the order of the linked references.
  std::vector<ego> tess;
  const hostValue &linked = input(inputs, inSurface_Mesh);
  const auto *refs = static_cast<const aimMeshRef *>(linked.vals.pointer);
  for (int r = 0; refs && r < linked.length; ++r)
    for (int m = 0; m < refs[r].mapCount; ++m)
      tess.push_back(refs[r].maps[m].tess);
  // The layouts index this list by body, so the counts must agree. Having no mesh reference is
  // refused with the same message, as the file names come from the references.
  if (static_cast<int>(tess.size()) != numBody || s->numMeshRef < 1) {
    MOLV3_ERROR(aimInfo, "Number of linked surface meshes (%d) does not match the number of bodies (%d)",
                static_cast<int>(tess.size()), numBody);
    return AIM_BADTESS;
  }
  // The option words and the output grid, faces the mesher would refuse
  // as too thin, surface meshes that cross themselves and (for bodies
  // meshed each alone; a single domain's after its bodies' contacts) gaps
  // it cannot fill, before anything is meshed.
  double angqbf = 180.0;
  // The first failing check ends the chain. The option check comes first because it can set
  // angqbf, which the thin-face check uses next.
  if ((status = molv3_check_options(aimInfo, inputs, &s->meshInput, blFlag, s->numMeshRef, s->meshRef,
                                    &angqbf)) != 0 ||
      (status = molv3_thin_faces(aimInfo, angqbf, numBody, tess.data())) != 0 ||
      (status = molv3_crossing_faces(aimInfo, numBody, tess.data())) != 0 ||
      (kind != molv3SingleDomain &&
       (status = molv3_thin_gaps(aimInfo, numBody, tess.data(), {}, false)) != 0))
    return status;
  // Cleared for each run because the stages add to these times; write_MOLV_Grid adds its own to
  // gridFiles.
  molv3_stage_times() = Molv3StageTimes{};
  // Made after the checks and alive until the function returns, so its files and grids are
  // released after the clean-up below.
  PreRun run;
  int status2 = run.init(numBody);
  if (status2 != 0) {
    MOLV3_STATUS(aimInfo, status2);
    return status2;
  }
  if (kind == molv3SingleDomain)
    status =
        single_domain(aimInfo, s, inputs, numBody, bodies, tess, blFlag, spacing, thickness, refLength, run);
  else if (kind == molv3MultiDomain)
    status =
        multi_domain(aimInfo, s, inputs, numBody, bodies, tess, blFlag, spacing, thickness, refLength, run);
  else
    status = multi_file(aimInfo, s, inputs, numBody, tess, blFlag, spacing, thickness, refLength, run);
  if (status != 0) {
    // Nothing half-done stays behind: a failed run puts none of its files
    // in place, and the former grid files go, the failure files excepted.
    std::error_code ec;
    // A grid kept in its native form sets keepNative and skips the whole loop. Otherwise every
    // reference is cleared, including those of bodies that had already been meshed.
    for (int i = 0; !run.keepNative && i < s->numMeshRef; ++i)
      for (const char *suffix : {".lb8.ugrid", ".mapbc", ".mapvol", ".txt"})
        std::filesystem::remove(std::string(s->meshRef[i].fileName) + suffix, ec);
  }
  return status;
}

AIM_EXPORT int aimPostAnalysis(void *store, void *aimInfo, int, hostValue *inputs)
{
  auto *s = static_cast<aimStorage *>(store);
  if (!inputs) {
    MOLV3_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "aimInputs");
    return AIM_NULLVALUE;
  }
  if (molv3_multiple_mesh_kind(inputs) < 0) {
    const char *text = input(inputs, inMultiple_Mesh).vals.string;
    MOLV3_ERROR(aimInfo, "Developer error! Unknown Multiple_Mesh %s", text ? text : "");
    return AIM_STRINGERR;
  }
  bool duplicates = false;
  int status = load_tessellations(aimInfo, s, inputs, &duplicates);
  if (status != 0)
    return status;
  // The boundary groups of every mesh reference.
  const int nbnd = s->groupMap.numAttribute;
  // Every reference gets the full group list with the group map's indices, whichever layout made
  // its grid.
  for (int i = 0; i < s->numMeshRef; ++i) {
    aimMeshRef &ref = s->meshRef[i];
    // Existing groups are refused, because allocating over them would lose the array.
    if (ref.bnds) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s != NULL", "molv3Instance->meshRef[i].bnds");
      return AIM_NOMEMORY;
    }
    if (nbnd < 1)
      continue;
    ref.bnds = static_cast<aimMeshBnd *>(GX_calloc(static_cast<size_t>(nbnd), sizeof(aimMeshBnd)));
    if (!ref.bnds) {
      MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s",
                       "molv3Instance->meshRef[i].bnds", static_cast<size_t>(nbnd), "aimMeshBnd");
      return AIM_NOMEMORY;
    }
    // Set before the names are copied, so if a copy fails the count still matches the zeroed
    // array.
    ref.bndCount = nbnd;
    for (int d = 0; d < nbnd; ++d) {
      (void)aim_initMeshBnd(&ref.bnds[d]);
      if (!(ref.bnds[d].groupName = GX_strdup(s->groupMap.attributeName[d]))) {
        MOLV3_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_STRDUP: %s %s",
                         "molv3Instance->meshRef[i].bnds[d].groupName", s->groupMap.attributeName[d]);
        return AIM_NOMEMORY;
      }
      ref.bnds[d].id = s->groupMap.attributeIndex[d];
    }
  }
  // One vertex without a node, on any body, drops the maps of all references. Only the node maps
  // are freed here; setting mapCount to 0 hides the entries from later users.
  if (duplicates) {
    std::printf("Volume mesher added duplicate surface points - data transfer will NOT be possible.\n");
    for (int i = 0; i < s->numMeshRef; ++i) {
      for (int m = 0; m < s->meshRef[i].mapCount; ++m) {
        GX_free(s->meshRef[i].maps[m].map);
        s->meshRef[i].maps[m].map = nullptr;
      }
      s->meshRef[i].mapCount = 0;
    }
  }
  // The formats Mesh_Format asks for.
  for (int i = 0; i < s->numMeshRef; ++i) {
    // Negative is an error, zero means no format is asked for, and a positive value leads to
    // reading the grid back and writing it.
    status = aim_queryMeshes(aimInfo, inMesh_Format, HOST_ANALYSISIN, &s->meshRef[i]);
    if (status < 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    if (status == 0)
      continue;
    if ((status = write_mesh_formats(aimInfo, inMesh_Format, HOST_ANALYSISIN, &s->meshRef[i])) != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
  }
  return 0;
}

AIM_EXPORT int aimCalcOutput(void *store, void *aimInfo, int index, hostValue *value)
{
  auto *s = static_cast<aimStorage *>(store);
  if (index < 1 || index > NUMOUTPUT) {
    MOLV3_STATUS_MSG(aimInfo, AIM_RANGEERR, "Unknown output index %d!", index);
    return AIM_RANGEERR;
  }
  // This output hands over the references themselves; the other indices are counts and are handled
  // after it.
  if (index == outVolume_Mesh) {
    for (int i = 0; i < s->numMeshRef; ++i) {
      int status = aim_queryMeshes(aimInfo, outVolume_Mesh, HOST_ANALYSISOUT, &s->meshRef[i]);
      // An output no analysis is linked to asks for no files.
      if (status == AIM_NOTFOUND)
        break;
      // Tested after AIM_NOTFOUND, which has already left the loop as an ordinary case.
      if (status < 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
      if (status == 0)
        continue;
      if ((status = write_mesh_formats(aimInfo, outVolume_Mesh, HOST_ANALYSISOUT, &s->meshRef[i])) != 0) {
        MOLV3_STATUS(aimInfo, status);
        return status;
      }
    }
    value->rows = value->length = s->numMeshRef;
    // Points into the instance's storage without a copy, so the value is good only as long as
    // those references are.
    value->vals.pointer = s->meshRef;
    value->nullState = s->numMeshRef > 0 ? HOST_NOTNULL : HOST_ISNULL;
    return 0;
  }
  // Counts are summed over all references, so MultiFile gives the total of its bodies' grids. They
  // are read from the grid files on each call, and a missing or unreadable file fails the output.
  int total = 0;
  for (int i = 0; i < s->numMeshRef; ++i) {
    int n[7] = {};
    const int status =
        aim_readBinaryUgridHeader(aimInfo, &s->meshRef[i], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    switch (index) {
    case outNumberOfNode:
      total += n[0];
      break;
    case outNumberOfElement:
      // Volume elements only: 1000 tetrahedra, 200 prisms and 300 surface triangles give 1200.
      total += n[3] + n[4] + n[5] + n[6];
      break;
    default: // NumberOfTri .. NumberOfHex: triangles, quads, tets, pyramids, prisms, hexes
      // Relies on these outputs being numbered in the header's order: outNumberOfTri itself reads
      // n[1], and the output five places later reads n[6]. Inserting or reordering an output among
      // them would return the wrong count.
      total += n[index - outNumberOfTri + 1];
      break;
    }
  }
  value->vals.integer = total;
  return 0;
}
