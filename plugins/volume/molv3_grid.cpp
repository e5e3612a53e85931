// The plug-in's volume grid record and the files made from it: the binary
// UGRID grid with its boundary-group file, the volume-group file, the node
// counts of a multi-domain run, and the framework mesh record for printing;
// the set that puts a run's files in place together. Every file is made
// whole in a hidden folder beside its final name and moved onto it with
// the others of its set, so a failure never leaves half a file behind.
#include "molv3_Interface_internal.h"

#include "du_de.h"
#include "ru3_vgrid.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int initialize_MOLV_Grid(MOLV_Grid *grid)
{
  grid->Edge_ID_Flag = grid->Surf_Grid_BC_Flag = grid->Surf_ID_Flag = grid->Surf_Reconnection_Flag = nullptr;
  grid->Edge_Connectivity = grid->Surf_Tria_Connectivity = grid->Surf_Quad_Connectivity = nullptr;
  grid->Vol_ID_Flag = grid->Vol_Tet_Connectivity = grid->Vol_Pent_5_Connectivity = nullptr;
  grid->Vol_Pent_6_Connectivity = grid->Vol_Hex_Connectivity = nullptr;
  grid->Coordinates = grid->Initial_Normal_Spacing = grid->BL_Thickness = nullptr;
  grid->Number_of_BL_Vol_Tets = grid->Number_of_Nodes = grid->Number_of_Surf_Edges = 0;
  grid->Number_of_Surf_Trias = grid->Number_of_Surf_Quads = 0;
  grid->Number_of_Vol_Tets = grid->Number_of_Vol_Pents_5 = grid->Number_of_Vol_Pents_6 = 0;
  grid->Number_of_Vol_Hexs = 0;
  return initiate_mapAttrToIndexStruct(&grid->groupMap);
}

int destroy_MOLV_Grid(MOLV_Grid *grid)
{
  for (INT_ *array :
       {grid->Edge_ID_Flag, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag, grid->Surf_Reconnection_Flag,
        grid->Edge_Connectivity, grid->Surf_Tria_Connectivity, grid->Surf_Quad_Connectivity,
        grid->Vol_ID_Flag, grid->Vol_Tet_Connectivity, grid->Vol_Pent_5_Connectivity,
        grid->Vol_Pent_6_Connectivity, grid->Vol_Hex_Connectivity})
    ug_free(array);
  for (double *array : {grid->Coordinates, grid->Initial_Normal_Spacing, grid->BL_Thickness})
    ug_free(array);
  const int status = destroy_mapAttrToIndexStruct(&grid->groupMap);
  const int again = initialize_MOLV_Grid(grid);
  return status != 0 ? status : again;
}

INT_ molv3_volume_elements(const MOLV_Grid *grid)
{
  return grid->Number_of_Vol_Tets + grid->Number_of_Vol_Pents_5 + grid->Number_of_Vol_Pents_6 +
         grid->Number_of_Vol_Hexs;
}

namespace
{

// What a termination signal removes while a set's files wait with the
// signals let act: the paths as C strings, read by the handler alone.
struct Molv3AbandonPaths {
  const char *const *files = nullptr;
  std::size_t nfiles = 0;
  const char *const *folders = nullptr;
  std::size_t nfolders = 0;
};

// The one set whose files a termination signal removes (null: none).
std::atomic<const Molv3AbandonPaths *> molv3_abandoned{nullptr};

constexpr int molv3_end_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the waiting files, then their folders (one holding anything
// else stays, for the next write of its target to remove), and ends the
// process by the signal, whose action is the default one again
// (SA_RESETHAND) and not held (SA_NODEFER). Async-signal-safe calls only.
extern "C" void molv3_abandon_on_signal(int sig)
{
  const int saved = errno;
  if (const Molv3AbandonPaths *p = molv3_abandoned.load()) {
    for (std::size_t i = 0; i < p->nfiles; ++i)
      (void)::unlink(p->files[i]);
    for (std::size_t i = p->nfolders; i-- > 0;)
      (void)::rmdir(p->folders[i]);
  }
  errno = saved;
  (void)::raise(sig);
}

} // namespace

// The handler's paths and the dispositions it took the place of.
struct Molv3OutputSet::Abandon {
  std::vector<std::string> texts;
  std::vector<const char *> files, folders;
  Molv3AbandonPaths paths;
  struct sigaction former[std::size(molv3_end_signals)] = {};
  bool taken[std::size(molv3_end_signals)] = {};

  // Called with the signals held.
  Abandon(const std::vector<std::string> &made, const std::vector<std::string> &dirs)
  {
    texts = made;
    texts.insert(texts.end(), dirs.begin(), dirs.end());
    for (std::size_t i = 0; i < texts.size(); ++i)
      (i < made.size() ? files : folders).push_back(texts[i].c_str());
    paths = {files.data(), files.size(), folders.data(), folders.size()};
    const Molv3AbandonPaths *none = nullptr;
    if (!molv3_abandoned.compare_exchange_strong(none, &paths))
      return; // another set's files are waiting: they keep the handler
    struct sigaction act {
    };
    act.sa_handler = molv3_abandon_on_signal;
    act.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&act.sa_mask);
    for (const int sig : molv3_end_signals)
      sigaddset(&act.sa_mask, sig);
    for (std::size_t k = 0; k < std::size(molv3_end_signals); ++k) {
      const int sig = molv3_end_signals[k];
      // Only a signal that would end the process as it is: the host's own
      // handler or its choice to ignore it stays.
      if (::sigaction(sig, nullptr, &former[k]) != 0 || (former[k].sa_flags & SA_SIGINFO) != 0 ||
          former[k].sa_handler != SIG_DFL)
        continue;
      taken[k] = ::sigaction(sig, &act, nullptr) == 0;
    }
  }
  // Called with the signals held: the former dispositions back.
  ~Abandon()
  {
    for (std::size_t k = 0; k < std::size(molv3_end_signals); ++k)
      if (taken[k])
        (void)::sigaction(molv3_end_signals[k], &former[k], nullptr);
    const Molv3AbandonPaths *mine = &paths;
    (void)molv3_abandoned.compare_exchange_strong(mine, nullptr);
  }
  Abandon(const Abandon &) = delete;
  Abandon &operator=(const Abandon &) = delete;
};

Molv3OutputSet::Molv3OutputSet() = default;

Molv3OutputSet::~Molv3OutputSet()
{
  // The files go with the signals held, the handler first.
  hold();
}

void Molv3OutputSet::hold()
{
  if (!hold_)
    hold_.emplace();
  abandon_.reset();
}

void Molv3OutputSet::let_signals_act()
{
  if (!hold_)
    return;
  abandon_.reset();
  std::vector<std::string> made, dirs;
  for (const Member &m : members_)
    made.push_back(m.made);
  for (const auto &f : folders_)
    dirs.push_back(f->path());
  if (!made.empty() || !dirs.empty())
    abandon_ = std::make_unique<Abandon>(made, dirs);
  hold_.reset();
}

std::string Molv3OutputSet::folder(const std::string &target)
{
  hold();
  auto made = std::make_unique<UG_Atomic_Folder>(target);
  if (!*made)
    return std::string();
  folders_.push_back(std::move(made));
  return folders_.back()->path();
}

void Molv3OutputSet::add(const std::string &target, const std::string &made)
{
  const std::filesystem::path same = std::filesystem::path(target).lexically_normal();
  for (Member &m : members_)
    if (std::filesystem::path(m.target).lexically_normal() == same) {
      std::error_code ec;
      std::filesystem::remove(m.made, ec);
      m.made = made;
      return;
    }
  members_.push_back({target, made});
}

bool Molv3OutputSet::commit()
{
  hold();
  bool ok = true;
  int reason = 0;
  {
    UG_Atomic_File_Set set;
    // A refusal shows at the commit.
    for (const Member &m : members_)
      (void)set.add_made(m.target, m.made);
    ok = set.commit();
    reason = errno;
    failed_ = ok ? std::string() : set.failed();
  }
  members_.clear();
  folders_.clear();
  hold_.reset();
  errno = reason;
  return ok;
}

std::vector<std::string> Molv3OutputSet::targets() const
{
  std::vector<std::string> names;
  for (const Member &m : members_)
    names.push_back(m.target);
  return names;
}

int molv3_commit_output(void *aimInfo, Molv3OutputSet *set)
{
  if (set->commit())
    return 0;
  MOLV3_ERROR(aimInfo, "Cannot move the run's file '%s' into place: %s", set->failed().c_str(),
              std::strerror(errno));
  return AIM_IOERR;
}

namespace
{

// A small file of the set written through a stream by `fill` (true when
// every write went through): made whole, flushed and closed, both checked,
// in a folder beside `target`, then added. 0, or AIM_IOERR reported naming
// the target, never the hidden name, and the reason.
int molv3_side_file(void *aimInfo, Molv3OutputSet &set, const std::string &target,
                    const std::function<bool(FILE *)> &fill)
{
  const std::string dir = set.folder(target);
  const std::string made =
      dir.empty() ? std::string()
                  : (std::filesystem::path(dir) / std::filesystem::path(target).filename()).string();
  std::unique_ptr<UG_Atomic_File> file = made.empty() ? nullptr : std::make_unique<UG_Atomic_File>(made);
  if (!file || !file->stream()) {
    MOLV3_ERROR(aimInfo, "Cannot open file: %s: %s", target.c_str(), std::strerror(errno));
    return AIM_IOERR;
  }
  if (!fill(file->stream()) || !file->commit()) {
    MOLV3_ERROR(aimInfo, "Cannot write file: %s: %s", target.c_str(), std::strerror(errno));
    return AIM_IOERR;
  }
  set.add(target, made);
  return 0;
}

} // namespace

int write_MOLV_Grid(void *aimInfo, const char *fileName, const MOLV_Grid *grid, Molv3OutputSet *out)
{
  const auto since = std::chrono::steady_clock::now();
  struct Timed {
    std::chrono::steady_clock::time_point since;
    ~Timed()
    {
      molv3_stage_times().gridFiles +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
  } timed{since};
  Molv3OutputSet own;
  Molv3OutputSet &set = out ? *out : own;
  const std::string base = fileName;
  // Written in a folder of its own beside the grid (where no former grid
  // asks for a backup).
  const std::string ugrid = base + ".lb8.ugrid";
  const std::string name = std::filesystem::path(ugrid).filename().string();
  const std::string work = set.folder(ugrid);
  if (work.empty()) {
    MOLV3_ERROR(aimInfo, "Cannot make a folder beside '%s': %s", ugrid.c_str(), std::strerror(errno));
    return AIM_SYSTEMERR;
  }
  const int status = du_de_write_grid_file_in(
      work, name, 0, grid->Number_of_BL_Vol_Tets, grid->Number_of_Nodes, grid->Number_of_Surf_Quads,
      grid->Number_of_Surf_Trias, grid->Number_of_Vol_Hexs, grid->Number_of_Vol_Pents_5,
      grid->Number_of_Vol_Pents_6, grid->Number_of_Vol_Tets, grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag,
      grid->Surf_Reconnection_Flag, grid->Surf_Quad_Connectivity, grid->Surf_Tria_Connectivity,
      grid->Vol_Hex_Connectivity, grid->Vol_ID_Flag, grid->Vol_Pent_5_Connectivity,
      grid->Vol_Pent_6_Connectivity, grid->Vol_Tet_Connectivity, grid->Coordinates,
      grid->Initial_Normal_Spacing, grid->BL_Thickness);
  // The writer's lines name the grid and the reason.
  if (status != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "du_de_write_grid_file = %d: no grid '%s'", status,
                     ugrid.c_str());
    return AIM_SYSTEMERR;
  }
  set.add(ugrid, (std::filesystem::path(work) / name).string());
  const int mapbc = molv3_side_file(aimInfo, set, base + ".mapbc", [&](FILE *fp) {
    bool ok = std::fprintf(fp, "%d\n", grid->groupMap.numAttribute) > 0;
    for (int i = 0; ok && i < grid->groupMap.numAttribute; ++i)
      ok = std::fprintf(fp, "%d 0 %s\n", grid->groupMap.attributeIndex[i], grid->groupMap.attributeName[i]) >
           0;
    return ok;
  });
  if (mapbc != 0)
    return mapbc;
  if (!out && !own.commit()) {
    MOLV3_ERROR(aimInfo, "Cannot move '%s' into place: %s", own.failed().c_str(), std::strerror(errno));
    return AIM_IOERR;
  }
  return 0;
}

int molv3_write_output_grid(void *aimInfo, const std::string &path, const MOLV_Grid *grid,
                            std::vector<std::string> *written, Molv3OutputSet *out)
{
  // The writer works in a folder of its own beside the grid, under the
  // grid's own name: the multi-file forms name their other files after it
  // (or use their fixed names in its folder), so the whole set is there,
  // named as it will be, before anything moves into place. One a killed run
  // left is removed here, and it goes with all it holds. The writer is
  // given the folder and the name apart, so that what the files record of
  // their case (EnSight's geometry line) is the case, not the folder, while
  // the process's working folder, which every thread of the host shares,
  // stays as it is.
  Molv3OutputSet own;
  Molv3OutputSet &set = out ? *out : own;
  const std::filesystem::path full = std::filesystem::absolute(path),
                              dir = std::filesystem::path(path).parent_path();
  const std::string work = set.folder(full.string());
  if (work.empty()) {
    MOLV3_ERROR(aimInfo, "Cannot make a folder beside the output grid '%s': %s", path.c_str(),
                std::strerror(errno));
    return AIM_IOERR;
  }
  const int status = du_de_write_grid_file_in(
      work, full.filename().string(), 0, grid->Number_of_BL_Vol_Tets, grid->Number_of_Nodes,
      grid->Number_of_Surf_Quads, grid->Number_of_Surf_Trias, grid->Number_of_Vol_Hexs,
      grid->Number_of_Vol_Pents_5, grid->Number_of_Vol_Pents_6, grid->Number_of_Vol_Tets,
      grid->Surf_Grid_BC_Flag, grid->Surf_ID_Flag, grid->Surf_Reconnection_Flag, grid->Surf_Quad_Connectivity,
      grid->Surf_Tria_Connectivity, grid->Vol_Hex_Connectivity, grid->Vol_ID_Flag,
      grid->Vol_Pent_5_Connectivity, grid->Vol_Pent_6_Connectivity, grid->Vol_Tet_Connectivity,
      grid->Coordinates, grid->Initial_Normal_Spacing, grid->BL_Thickness);
  std::error_code ec;
  std::vector<std::filesystem::path> made;
  if (status == 0)
    for (const auto &entry : std::filesystem::directory_iterator(work, ec))
      made.push_back(entry.path().filename());
  if (status != 0 || ec || made.empty()) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "du_de_write_grid_file = %d: no output grid '%s'", status,
                     path.c_str());
    return AIM_SYSTEMERR;
  }
  std::sort(made.begin(), made.end());
  // Into place as one set with the rest: a failure puts back the former
  // files of every name already moved.
  std::vector<std::string> moved;
  for (const std::filesystem::path &name : made) {
    moved.push_back((dir / name).string());
    set.add(moved.back(), (std::filesystem::path(work) / name).string());
  }
  if (!out && !own.commit()) {
    MOLV3_ERROR(aimInfo, "Cannot move the output grid's file '%s' into place: %s", own.failed().c_str(),
                std::strerror(errno));
    return AIM_IOERR;
  }
  if (written)
    written->insert(written->end(), moved.begin(), moved.end());
  return 0;
}

int molv3_write_mapvol(void *aimInfo, const char *fileName, int numBody, ego *bodies, const MOLV_Grid *grid,
                       Molv3OutputSet *out)
{
  Molv3OutputSet own;
  const int status =
      molv3_side_file(aimInfo, out ? *out : own, std::string(fileName) + ".mapvol", [&](FILE *fp) {
        auto put = [fp](const void *data, size_t size, size_t count) {
          return count == 0 || std::fwrite(data, size, count, fp) == count;
        };
        const int32_t nbody = numBody;
        bool ok = put(&nbody, sizeof nbody, 1) && put(&nbody, sizeof nbody, 1);
        for (int b = 1; ok && b <= numBody; ++b) {
          int atype = 0, len = 0;
          const int *ints = nullptr;
          const double *reals = nullptr;
          const char *text = nullptr;
          std::string name;
          if (GX_attributeRet(bodies[b - 1], "_name", &atype, &len, &ints, &reals, &text) == 0 &&
              atype == GX_ATTRSTRING && text)
            name = text;
          else
            name = "Volume_" + std::to_string(b);
          const int32_t id = b;
          const int64_t length = static_cast<int64_t>(name.size()) + 1;
          ok = put(&id, sizeof id, 1) && put(&length, sizeof length, 1) &&
               put(name.c_str(), 1, name.size() + 1);
        }
        const int32_t nvol = molv3_volume_elements(grid);
        ok = ok && put(&nvol, sizeof nvol, 1);
        if (ok && grid->Vol_ID_Flag) {
          std::vector<int32_t> ids(grid->Vol_ID_Flag + 1, grid->Vol_ID_Flag + 1 + nvol);
          ok = put(ids.data(), sizeof(int32_t), ids.size());
        }
        return ok;
      });
  if (status != 0)
    return status;
  if (!out && !own.commit()) {
    MOLV3_ERROR(aimInfo, "Cannot move '%s' into place: %s", own.failed().c_str(), std::strerror(errno));
    return AIM_IOERR;
  }
  return 0;
}

int molv3_write_node_counts(void *aimInfo, const char *fileName, const std::vector<int> &counts,
                            Molv3OutputSet *out)
{
  Molv3OutputSet own;
  const int status =
      molv3_side_file(aimInfo, out ? *out : own, std::string(fileName) + ".txt", [&](FILE *fp) {
        bool ok = true;
        for (int n : counts)
          ok = ok && std::fprintf(fp, "%d\n", n) > 0;
        return ok;
      });
  if (status != 0)
    return status;
  if (!out && !own.commit()) {
    MOLV3_ERROR(aimInfo, "Cannot move '%s' into place: %s", own.failed().c_str(), std::strerror(errno));
    return AIM_IOERR;
  }
  return 0;
}

int molv3_to_MeshStruct(const MOLV_Grid *grid, meshStruct *mesh)
{
  const meshAnalysisTypeEnum analysisType = mesh->analysisType;
  int status = destroy_meshNodes(mesh);
  if (status == 0)
    status = destroy_meshElements(mesh);
  if (status == 0)
    status = destroy_meshQuickRefStruct(&mesh->meshQuickRef);
  if (status != 0) {
    std::printf("Premature exit in molv3_to_MeshStruct status = %d\n", status);
    return status;
  }
  mesh->analysisType = analysisType;
  mesh->meshType = VolumeMesh;
  struct Kind {
    meshElementTypeEnum type;
    INT_ count;
    const INT_ *connectivity;
    int nodes;
  };
  const Kind kinds[] = {
      {Triangle, grid->Number_of_Surf_Trias, grid->Surf_Tria_Connectivity, 3},
      {Quadrilateral, grid->Number_of_Surf_Quads, grid->Surf_Quad_Connectivity, 4},
      {Tetrahedral, grid->Number_of_Vol_Tets, grid->Vol_Tet_Connectivity, 4},
      {Pyramid, grid->Number_of_Vol_Pents_5, grid->Vol_Pent_5_Connectivity, 5},
      {Prism, grid->Number_of_Vol_Pents_6, grid->Vol_Pent_6_Connectivity, 6},
      {Hexahedral, grid->Number_of_Vol_Hexs, grid->Vol_Hex_Connectivity, 8},
  };
  int numElement = 0;
  for (const Kind &k : kinds)
    numElement += k.count;
  const int numNode = grid->Number_of_Nodes;
  mesh->node = static_cast<meshNodeStruct *>(
      GX_alloc(static_cast<size_t>(numNode > 0 ? numNode : 1) * sizeof(meshNodeStruct)));
  if (!mesh->node) {
    std::printf("Failed to allocate %d meshNodeStruct (%zu bytes)\n", numNode,
                static_cast<size_t>(numNode) * sizeof(meshNodeStruct));
    return AIM_NOMEMORY;
  }
  mesh->element = static_cast<meshElementStruct *>(
      GX_alloc(static_cast<size_t>(numElement > 0 ? numElement : 1) * sizeof(meshElementStruct)));
  if (!mesh->element) {
    std::printf("Failed to allocate %d meshElementStruct (%zu bytes)\n", numElement,
                static_cast<size_t>(numElement) * sizeof(meshElementStruct));
    GX_free(mesh->node);
    mesh->node = nullptr;
    return AIM_NOMEMORY;
  }
  for (int i = 0; i < numNode; ++i)
    (void)initiate_meshNodeStruct(&mesh->node[i], analysisType);
  for (int e = 0; e < numElement; ++e)
    (void)initiate_meshElementStruct(&mesh->element[e], analysisType);
  mesh->numNode = numNode;
  mesh->numElement = numElement;
  for (int i = 0; i < numNode; ++i) {
    mesh->node[i].nodeID = i + 1;
    for (int d = 0; d < 3; ++d)
      mesh->node[i].xyz[d] = grid->Coordinates[3 * (i + 1) + d];
  }
  meshQuickRefStruct &q = mesh->meshQuickRef;
  int e = 0;
  for (const Kind &k : kinds) {
    const int start = k.count > 0 ? e : 0;
    for (INT_ j = 1; j <= k.count; ++j, ++e) {
      meshElementStruct &el = mesh->element[e];
      el.elementType = k.type;
      el.elementID = e + 1;
      el.markerID = k.type == Triangle        ? grid->Surf_ID_Flag[j]
                    : k.type == Quadrilateral ? grid->Surf_ID_Flag[grid->Number_of_Surf_Trias + j]
                                              : 1;
      if ((status = mesh_allocMeshElementConnectivity(&el)) != 0) {
        std::printf("Premature exit in molv3_to_MeshStruct status = %d\n", status);
        return status;
      }
      for (int n = 0; n < k.nodes; ++n)
        el.connectivity[n] = k.connectivity[k.nodes * j + n];
    }
    switch (k.type) {
    case Triangle:
      q.numTriangle = k.count, q.startIndexTriangle = start;
      break;
    case Quadrilateral:
      q.numQuadrilateral = k.count, q.startIndexQuadrilateral = start;
      break;
    case Tetrahedral:
      q.numTetrahedral = k.count, q.startIndexTetrahedral = start;
      break;
    case Pyramid:
      q.numPyramid = k.count, q.startIndexPyramid = start;
      break;
    case Prism:
      q.numPrism = k.count, q.startIndexPrism = start;
      break;
    default:
      q.numHexahedral = k.count, q.startIndexHexahedral = start;
      break;
    }
  }
  q.numNode = numNode;
  q.startIndexValid = 1;
  return 0;
}

void molv3_print_counts(const meshStruct *mesh)
{
  const meshQuickRefStruct &q = mesh->meshQuickRef;
  std::printf("\tNumber of nodes          = %d\n", mesh->numNode);
  std::printf("\tNumber of elements       = %d\n", mesh->numElement);
  std::printf("\tNumber of triangles      = %d\n", q.numTriangle);
  std::printf("\tNumber of quadrilatarals = %d\n", q.numQuadrilateral);
  std::printf("\tNumber of tetrahedrals   = %d\n", q.numTetrahedral);
  std::printf("\tNumber of pyramids       = %d\n", q.numPyramid);
  std::printf("\tNumber of prisms         = %d\n", q.numPrism);
  std::printf("\tNumber of hexahedrals    = %d\n", q.numHexahedral);
}

int molv3_regroup(void *aimInfo, const mapAttrToIndexStruct *groups, MOLV_Grid *grid)
{
  const mapAttrToIndexStruct &own = grid->groupMap;
  // Per own index, the new one.
  int top = 0;
  for (int g = 0; g < own.numAttribute; ++g)
    top = std::max(top, own.attributeIndex[g]);
  std::vector<int> to(static_cast<size_t>(top) + 1, 0);
  for (int g = 0; g < own.numAttribute; ++g) {
    int index = 0;
    if (get_mapAttrToIndexIndex(groups, own.attributeName[g], &index) != 0) {
      MOLV3_ERROR(aimInfo, "Group '%s' of the volume grid is not in the group map", own.attributeName[g]);
      return AIM_SYSTEMERR;
    }
    to[static_cast<size_t>(own.attributeIndex[g])] = index;
  }
  const INT_ nface = grid->Number_of_Surf_Trias + grid->Number_of_Surf_Quads;
  for (INT_ j = 1; grid->Surf_ID_Flag && j <= nface; ++j) {
    const INT_ id = grid->Surf_ID_Flag[j];
    if (id < 1 || id > top || to[static_cast<size_t>(id)] == 0) {
      MOLV3_ERROR(aimInfo, "Surface ID %d of the volume grid is not a group of the grid", id);
      return AIM_SYSTEMERR;
    }
    grid->Surf_ID_Flag[j] = to[static_cast<size_t>(id)];
  }
  for (int g = 0; g < own.numAttribute; ++g)
    grid->groupMap.attributeIndex[g] = to[static_cast<size_t>(own.attributeIndex[g])];
  return 0;
}

int append_MOLV_Grid(void *aimInfo, MOLV_Grid *body, int bodyIndex, MOLV_Grid *total)
{
  // The total's map gains the body's new names; the body's faces follow.
  int status = merge_mapAttrToIndexStruct(&body->groupMap, &total->groupMap, &total->groupMap);
  if (status == 0)
    status = molv3_regroup(aimInfo, &total->groupMap, body);
  if (status != 0) {
    MOLV3_STATUS_MSG(aimInfo, status, "group map of body %d", bodyIndex + 1);
    return status;
  }
  // Every element of the body is the body's, whatever zones it had.
  ug_free(body->Vol_ID_Flag);
  body->Vol_ID_Flag = nullptr;
  INT_ nbnd = 0, accBnd = 0;
  status = ru3_merge_mesh(
      0, &body->Number_of_Surf_Edges, &body->Number_of_Surf_Trias, &body->Number_of_Surf_Quads, &nbnd,
      &body->Number_of_Vol_Tets, &body->Number_of_Vol_Pents_5, &body->Number_of_Vol_Pents_6,
      &body->Number_of_Vol_Hexs, &body->Number_of_Nodes, bodyIndex + 1, &body->Edge_ID_Flag,
      &body->Edge_Connectivity, &body->Surf_Grid_BC_Flag, &body->Surf_ID_Flag, &body->Surf_Reconnection_Flag,
      &body->Surf_Tria_Connectivity, &body->Surf_Quad_Connectivity, &body->Vol_ID_Flag,
      &body->Vol_Tet_Connectivity, &body->Vol_Pent_5_Connectivity, &body->Vol_Pent_6_Connectivity,
      &body->Vol_Hex_Connectivity, &body->Coordinates, &body->Initial_Normal_Spacing, &body->BL_Thickness,
      &total->Number_of_Surf_Edges, &total->Number_of_Surf_Trias, &total->Number_of_Surf_Quads, &accBnd,
      &total->Number_of_Vol_Tets, &total->Number_of_Vol_Pents_5, &total->Number_of_Vol_Pents_6,
      &total->Number_of_Vol_Hexs, &total->Number_of_Nodes, &total->Edge_ID_Flag, &total->Edge_Connectivity,
      &total->Surf_Grid_BC_Flag, &total->Surf_ID_Flag, &total->Surf_Reconnection_Flag,
      &total->Surf_Tria_Connectivity, &total->Surf_Quad_Connectivity, &total->Vol_ID_Flag,
      &total->Vol_Tet_Connectivity, &total->Vol_Pent_5_Connectivity, &total->Vol_Pent_6_Connectivity,
      &total->Vol_Hex_Connectivity, &total->Coordinates, &total->Initial_Normal_Spacing,
      &total->BL_Thickness);
  if (status != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "ru3_merge_mesh = %d", status);
    return AIM_SYSTEMERR;
  }
  // The body's groups live on in the total's map.
  if ((status = destroy_mapAttrToIndexStruct(&body->groupMap)) == 0)
    status = initiate_mapAttrToIndexStruct(&body->groupMap);
  return status;
}

Molv3FunctionFiles::Molv3FunctionFiles(const std::string &caseName)
{
  for (const char *suffix : {".out.b8.sfunc", ".out.solb"})
    for (const char *bak : {"", ".bak"}) {
      Name n;
      n.path = caseName + suffix + bak;
      struct stat st {
      };
      if (::lstat(n.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        n.existed = true;
        n.dev = st.st_dev;
        n.ino = st.st_ino;
        // A link to the former file, else a copy of it, in a folder of its
        // own beside it; one that cannot be kept is not put back.
        auto keep = std::make_unique<UG_Atomic_Folder>(n.path);
        if (*keep) {
          const std::string former = keep->path() + "/former";
          if (::link(n.path.c_str(), former.c_str()) == 0 || ug_copy_file_atomic(n.path, former)) {
            n.keep = std::move(keep);
            n.former = former;
          }
        }
      }
      names_.push_back(std::move(n));
    }
}

bool Molv3FunctionFiles::written(const Name &n)
{
  struct stat st {
  };
  if (::lstat(n.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // The writers put a new file in place (renamed onto the name).
  return !n.existed || st.st_dev != n.dev || st.st_ino != n.ino;
}

int Molv3FunctionFiles::hand_over(void *aimInfo, Molv3OutputSet *set)
{
  for (Name &n : names_) {
    if (n.handed || !written(n))
      continue;
    const std::string dir = set->folder(n.path);
    const std::string made =
        dir.empty() ? std::string()
                    : (std::filesystem::path(dir) / std::filesystem::path(n.path).filename()).string();
    // A second name for the new file, then the former one back over it (or
    // the new one moved when there is none to put back).
    bool ok = !made.empty();
    if (ok && !n.former.empty())
      ok = ::link(n.path.c_str(), made.c_str()) == 0 && ::rename(n.former.c_str(), n.path.c_str()) == 0;
    else if (ok)
      ok = ::rename(n.path.c_str(), made.c_str()) == 0;
    if (!ok) {
      MOLV3_ERROR(aimInfo, "Cannot set the function file '%s' aside until the grid is written: %s",
                  n.path.c_str(), std::strerror(errno));
      return AIM_IOERR;
    }
    n.former.clear();
    n.handed = true;
    set->add(n.path, made);
  }
  return 0;
}

Molv3FunctionFiles::~Molv3FunctionFiles()
{
  // A file the mesher wrote that no set took: the former one back over it,
  // or the new one removed.
  for (Name &n : names_) {
    if (n.handed || !written(n))
      continue;
    if (!n.former.empty())
      (void)::rename(n.former.c_str(), n.path.c_str());
    else
      (void)::unlink(n.path.c_str());
  }
}
