// The volume-meshing plug-in's own record, its input and output positions,
// and the pieces of a meshing run that its entry points, its tests and its
// benchmark share.
//
// Before a run meshes anything, pre-analysis settles:
//   1. the boundary-layer switch               molv3_bl_switch
//   2. the reference length it needs           molv3_reference_length
//   3. the boundary-layer values' range        molv3_bl_range
//   4. the Multiple_Mesh layout                molv3_multiple_mesh_kind
//   5. the option words and output grid form   molv3_check_options
//   6. the far-field body of a single domain   molv3_farfield_body
//   7. faces too thin for the volume mesher    molv3_thin_faces
//   8. surface meshes that cross themselves    molv3_crossing_faces
//   9. how the bodies of a single domain meet  molv3_body_contacts
//  10. gaps too thin for the volume mesher     molv3_thin_gaps
// and every face's grid boundary condition follows molv3_bc_word.
// Each piece reports its own failures once (aim_message / aim_status) and
// returns the host status that ends the run.
#ifndef MOLV3_INTERFACE_INTERNAL_H
#define MOLV3_INTERFACE_INTERNAL_H

#include "aim_util.h"
#include "mesh_utils.h"
#include "misc_utils.h"
#include "ug.h"
#include "ug_atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct MOLV_Grid;

// The plug-in's reports to the host, each naming the source line and
// function: a failing status alone, a status with its own message, and an
// error message.
#define MOLV3_STATUS(ctx, st) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 0)
#define MOLV3_STATUS_MSG(ctx, st, ...) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 1, __VA_ARGS__)
#define MOLV3_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv3AIM", __LINE__, __func__, __VA_ARGS__)

// The plug-in instance (molv3Instance), from aimInitialize to aimCleanup
// (GX_alloc/GX_free). The mesh references are rebuilt by every state update
// and handed to the host through the Volume_Mesh output, but stay the
// plug-in's.
struct aimStorage {
  mapAttrToIndexStruct groupMap; // "vornGroup" of the faces
  mapAttrToIndexStruct meshMap;  // "vornMesh" of bodies, faces and edges
  meshInputStruct meshInput;
  int numMeshProp;
  meshSizingStruct *meshProp;
  int numMeshRef;
  aimMeshRef *meshRef;
};

// 1-based positions of the analysis inputs and outputs.
enum Molv3Input {
  inProj_Name = 1,
  inMesh_Quiet_Flag,
  inMesh_Format,
  inMesh_Gen_Input_String,
  inMultiple_Mesh,
  inMesh_Sizing,
  inBL_Initial_Spacing,
  inBL_Thickness,
  inBL_Max_Layers,
  inBL_Max_Layer_Diff,
  inSurface_Mesh,
  NUMINPUT = inSurface_Mesh
};

enum Molv3Output {
  outNumberOfNode = 1,
  outNumberOfElement,
  outNumberOfTri,
  outNumberOfQuad,
  outNumberOfTet,
  outNumberOfPyramid,
  outNumberOfPrism,
  outNumberOfHex,
  outVolume_Mesh,
  NUMOUTPUT = outVolume_Mesh
};

// Multiple_Mesh layouts.
enum Molv3MeshKind { molv3SingleDomain = 0, molv3MultiFile = 1, molv3MultiDomain = 2 };

// No far-field body.
constexpr int MOLV3_NO_FARFIELD = 1234321;

// The layout named by Multiple_Mesh (any case), -1 for anything else.
[[nodiscard]] int molv3_multiple_mesh_kind(const hostValue *inputs);

// A plain file name: not empty, no "/", not "." or "..".
bool molv3_plain_file_name(const char *name);

// The grid boundary-condition word a sizing entry's bcType gives a face:
// the first matching prefix (any case) of the bcType table; an entry with
// both boundary-layer spacing and thickness positive counts as viscous
// ahead of "Inviscid"; anything else keeps `fallback`.
const char *molv3_bc_word(const char *bcType, double blSpacing, double blThickness, const char *fallback);

// The boundary-layer switch from BL_Initial_Spacing and BL_Thickness (and,
// when both are 0, from the sizing entries): 1 on, 0 off, or -311 when only
// one of the two is 0 or one is not a finite positive number (reported).
[[nodiscard]] int molv3_bl_switch(void *aimInfo, double spacing, double thickness, int numProp,
                                  const meshSizingStruct *props, int *blFlag);

// The boundary-layer values (relative to the reference length) against the
// model: each times refLength at least 1e-12 of the bodies' largest extent,
// and the spacing below the thickness. 0 or -304, reported naming the input.
[[nodiscard]] int molv3_bl_range(void *aimInfo, double spacing, double thickness, double refLength,
                                 int numBody, ego *bodies);

// The run's option words before anything is meshed: the whole vector
// (molv3_args_head, molv3_args_tail) against the run's tables; one printed
// line for each word whose value its parameter's range clamps and for each
// word that overrides a value the plug-in set from an input or by default
// (a word asking for boundary layers without their inputs: -311); each mesh
// reference's output grid (molv3_output_grid_path) not too long for the
// file system, of a type a writer takes, and of a form that holds the
// grid's boundary layers (blFlag) and hexahedral core ("m_fyx"; the forms
// whose readers join cells through matching faces alone cannot). The first
// failing status, reported. *angqbf: the largest surface angle the run's
// mesher takes ("angqbf"; 180 where it tests none).
[[nodiscard]] int molv3_check_options(void *aimInfo, const hostValue *inputs,
                                      const meshInputStruct *meshInput, int blFlag, int numRef,
                                      const aimMeshRef *refs, double *angqbf);

// The node counts of a MultiDomain run's ".txt" file, one per body: each a
// whole number of 0 or more, and their sum at most numNode (the grid's).
// 0, -332 (unreadable) or -304 (a count out of range), reported.
[[nodiscard]] int molv3_read_node_counts(void *aimInfo, const std::string &path, int numBody, int numNode,
                                         std::vector<int> *counts);

// The bodies' vornMeshLength, which boundary layers need: 0, or -311 with
// the attribute's explanation when no body gives a positive one.
[[nodiscard]] int molv3_reference_length(void *aimInfo, int numBody, ego *bodies, double *length);

// The far-field body of a single domain (0-based): none for one body;
// otherwise the last body, in order from the first, whose bounding box holds
// the far-field choice so far. The kernel's status when a box fails.
[[nodiscard]] int molv3_farfield_body(int numBody, ego *bodies, int *farfield);

// How the bodies of a single domain meet (tess: one tessellation per body;
// marks: molv3_transparency_marks, whose sources are left out): 0 when no
// two overlap, none lies on another with both on the same side of the
// common face, and every other body lies strictly inside the far-field body
// (the one whose bounding box holds all others'). Otherwise -330, with the
// bodies (1-based), a point and a face named; a kernel status when a
// tessellation cannot be read.
[[nodiscard]] int molv3_body_contacts(void *aimInfo, int numBody, const ego *tess,
                                      const std::vector<int> &marks);

// The faces of a body's tessellation that hold triangles only (the volume
// mesher splits faces with quadrilaterals, ".mixed", its own way, so the
// checks of its input leave them to it): visit(face, n, xyz, nt, tris) for
// each, faces from 1, tris 1-based into xyz as the kernel gives them. A
// kernel status when a face cannot be read (reported), else 0.
[[nodiscard]] int molv3_visit_tria_faces(
    void *aimInfo, ego tess, int nface,
    const std::function<void(int face, int n, const double *xyz, int nt, const int *tris)> &visit);

// Faces too thin for the volume mesher at their surface spacing (tess: one
// tessellation per body): 0 when no triangle has a corner angle above
// angqbf (the mesher's first test of its input surface, ru3_chkbq, and its
// limit; faces with quadrilaterals, which the mesher splits its own way,
// are left to it). Otherwise -330, naming the body, the face, its width
// there and the width the spacing needs; a kernel status when a
// tessellation cannot be read.
[[nodiscard]] int molv3_thin_faces(void *aimInfo, double angqbf, int numBody, const ego *tess);

// Surface meshes that pass through themselves (tess: one tessellation per
// body): 0 when no two triangles of a body cross (a side of one through the
// inside of the other, by more than a millionth of their size; triangles
// that touch or lie on each other do not cross). Otherwise -330, naming the
// body, the two faces, the point and the number of crossing pairs; a
// kernel status when a tessellation cannot be read.
[[nodiscard]] int molv3_crossing_faces(void *aimInfo, int numBody, const ego *tess);

// Gaps between facing surfaces too thin for the volume mesher at their
// surface spacing (tess: one tessellation per body; together: the bodies are
// meshed as one domain, whose transparent sources, marks 1 as
// molv3_transparency_marks gives them, are left out; otherwise each body
// alone): 0 unless 1000 or more triangles of a domain have a copy less than
// 0.09 of their shortest side straight across the domain (the surface
// mesher's triangles repeating each other across a narrow gap), which the
// mesher leaves flat elements between. Otherwise -330, naming the bodies,
// the faces, a point, the width and the spacing there, and the width or the
// spacing that would do; a kernel status when a tessellation cannot be read.
[[nodiscard]] int molv3_thin_gaps(void *aimInfo, int numBody, const ego *tess, const std::vector<int> &marks,
                                  bool together);

// A cube of the grid of cubes of several sizes that the crossing and gap
// checks keep a body's triangles in: its level (its side is the smallest
// cube's times two to the level) and its place along each axis from the
// grid's origin.
struct Molv3Cube {
  int level;
  long long i, j, k;
  bool operator==(const Molv3Cube &o) const { return level == o.level && i == o.i && j == o.j && k == o.k; }
};

struct Molv3CubeHash {
  size_t operator()(const Molv3Cube &c) const
  {
    std::uint64_t h = static_cast<std::uint64_t>(c.level) * 0x9E3779B97F4A7C15ull;
    for (long long x : {c.i, c.j, c.k})
      h = (h ^ static_cast<std::uint64_t>(x)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

// The smallest cube's side: the smallest triangle extent, but no less than a
// billionth of the triangles' size (the cube numbers stay far inside their
// range).
inline double molv3_cube_smallest(double smallest, double size)
{
  return std::max(smallest, 1e-9 * size);
}

// The level whose cube side, the smallest times a power of two, first holds
// extent (60 at most).
inline int molv3_cube_level(double smallest, double extent)
{
  int l = 0;
  while (l < 60 && std::ldexp(smallest, l) < extent)
    ++l;
  return l;
}

// The place along one axis of the cube of side side that holds x, the grid's
// origin at lo.
inline long long molv3_cube_index(double x, double lo, double side)
{
  return static_cast<long long>(std::floor((x - lo) / side));
}

// Transparency marks of the bodies (the run's step before copying): 1 when
// every face is a transparent source ("TRANSP_SRC_RU3_GBC", from its
// MOLV_GBC or its sizing entry's bcType), -1 otherwise. A MOLV_GBC that is
// not text: -311; a body mixing the two: -306.
[[nodiscard]] int molv3_transparency_marks(void *aimInfo, int numBody, ego *bodies,
                                           const mapAttrToIndexStruct *meshMap, int numProp,
                                           const meshSizingStruct *props, std::vector<int> *marks);

// The grid boundary condition of every face (MOLV_GBC, written when it
// changes) and its boundary-layer spacing and thickness (times the
// reference length). faceBody gives each face's body index; the far-field
// body's faces never default to viscous.
[[nodiscard]] int molv3_face_bcs(void *aimInfo, const std::vector<ego> &faces,
                                 const std::vector<int> &faceBody, int farfield, double spacing,
                                 double thickness, double refLength, const mapAttrToIndexStruct *meshMap,
                                 int numProp, const meshSizingStruct *props, std::vector<double> *blSpacing,
                                 std::vector<double> *blThickness);

// A zone's input surface as molv43_tess_to_surf gives it: 1-based arrays
// from the counted allocator, owned (and freed) by the record.
struct Molv3ZoneSurface {
  INT_ nbedge = 0, ntria = 0, nquad = 0, nnode = 0;
  INT_ *edgeId = nullptr, *edgeNodes = nullptr, *bcFlag = nullptr, *surfId = nullptr, *reconnection = nullptr,
       *trias = nullptr, *quads = nullptr;
  double *x = nullptr;
  Molv3ZoneSurface() = default;
  Molv3ZoneSurface(const Molv3ZoneSurface &) = delete;
  Molv3ZoneSurface &operator=(const Molv3ZoneSurface &) = delete;
  ~Molv3ZoneSurface();
  void take(Molv3ZoneSurface &other); // swaps the two records' contents
};

// Moves the surface into the grid's surface arrays (the grid's own are
// freed); the record is left empty.
void molv3_zone_surface_into(Molv3ZoneSurface *zone, MOLV_Grid *grid);

// The input surface of the far-field zone `farZone` of `zones`: its own
// faces and nodes (numbers kept) and every other zone's faces but those
// two zones share, nodes joined by their coordinates, unused ones left out;
// the zones' edges on kept nodes, each once. Every face taken in must find
// its partner when it has one: two faces of zones that lie on each other
// without sharing their nodes (a point whose copies differ in the last
// digits) are refused with 103604 naming both. 0, 103603 (memory) or
// 103604.
[[nodiscard]] int molv3_wrap_zones(const std::vector<std::unique_ptr<Molv3ZoneSurface>> &zones,
                                   size_t farZone, Molv3ZoneSurface *out);

// Keeps the boundary faces (triangles, then quads, with their IDs, BCs and
// reconnection flags) for which keep(face number from 1, surface ID, &BC)
// is true, in order; keep may change the BC.
void molv3_keep_faces(MOLV_Grid *grid, const std::function<bool(INT_ face, INT_ id, INT_ *bc)> &keep);

// The files one pre-analysis puts in the analysis directory: the grid in
// the form Output_Grid_File_Name asks for, the native grid with its
// ".mapbc" (and ".mapvol", ".txt"), the tessellation files
// "molv3_<n>.eto". Each is made whole under its final name in a hidden
// folder of its own beside its target (UG_Atomic_Folder), and commit() puts
// them all in place as one UG_Atomic_File_Set: a reader finds the former
// files or the whole new set, never a part of it. A file added for a
// target already in the set takes the earlier one's place (the native grid
// and its ".mapbc" over an output form of the same names), as a later
// write of the same name would.
//
// The termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are held
// from the first folder made to the end of the commit (UG_Signal_Hold):
// one that comes meanwhile acts once the set is in place, or gone, and
// ends the run as it would have. A run of several bodies meshes the next
// body with them let act (let_signals_act): one that comes then ends the
// run with nothing of the set in place. So that the files made so far do
// not stay behind hidden, a signal whose action is the default one (the
// end of the process) meanwhile first removes them and their folders, then
// ends the process as it would have; a signal the host handles or ignores
// is left to the host. Whatever is not committed goes with the object,
// before the signals are let act.
class Molv3OutputSet
{
public:
  Molv3OutputSet();
  ~Molv3OutputSet();
  Molv3OutputSet(const Molv3OutputSet &) = delete;
  Molv3OutputSet &operator=(const Molv3OutputSet &) = delete;

  // A folder of its own beside `target`, kept until the set goes, for a
  // writer that makes its files there under their final names. Empty when
  // it could not be made (errno set).
  std::string folder(const std::string &target);
  // `made`, a finished file in such a folder, goes in place onto `target`
  // with the set.
  void add(const std::string &target, const std::string &made);
  // Every file in place, in the order added; the signals held since the
  // first folder act afterwards. On false every target is as before,
  // failed() names the file that could not go in place and errno says why.
  [[nodiscard]] bool commit();
  // Lets held signals act while the caller computes (see above).
  void let_signals_act();
  // The targets added so far, in order.
  std::vector<std::string> targets() const;
  const std::string &failed() const { return failed_; }

private:
  struct Member {
    std::string target, made;
  };
  // Signals held (again), and the removal on a signal given up.
  void hold();
  struct Abandon;
  // Declared in the order they must go: the files, then their folders,
  // then the removal on a signal, then the hold.
  std::optional<UG_Signal_Hold> hold_;
  std::unique_ptr<Abandon> abandon_;
  std::vector<std::unique_ptr<UG_Atomic_Folder>> folders_;
  std::vector<Member> members_;
  std::string failed_;
};

// The function file that a run's mesher writes when Mesh_Gen_Input_String
// asks for one ("mw_func=1": "<case>.out.b8.sfunc", or ".out.solb"), and
// the backup of a former one that its writer makes ("<name>.bak"), made
// part of the run's set: the files the mesher wrote go in place with the
// grid, and a run that fails leaves neither, the former files as they were.
// Made before the mesher runs, it keeps a link to each former file in a
// hidden folder beside it (UG_Atomic_Folder); hand_over() moves each file
// the mesher wrote (a new file under the name) into the set and puts the
// former one back meanwhile. Without hand_over() the object's end removes
// what the mesher wrote and puts the former files back.
class Molv3FunctionFiles
{
public:
  explicit Molv3FunctionFiles(const std::string &caseName);
  ~Molv3FunctionFiles();
  Molv3FunctionFiles(const Molv3FunctionFiles &) = delete;
  Molv3FunctionFiles &operator=(const Molv3FunctionFiles &) = delete;

  // 0, or AIM_IOERR reported naming the file that could not be moved.
  [[nodiscard]] int hand_over(void *aimInfo, Molv3OutputSet *set);

private:
  struct Name {
    std::string path;
    bool existed = false, handed = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::unique_ptr<UG_Atomic_Folder> keep; // holds "former" when kept
    std::string former;
  };
  // True when the mesher wrote a new file under n's name.
  static bool written(const Name &n);
  std::vector<Name> names_;
};

// The set's commit for a run: 0, or AIM_IOERR reported naming the file
// that could not go in place and the reason.
[[nodiscard]] int molv3_commit_output(void *aimInfo, Molv3OutputSet *set);

// The hooks and parameter tables a volume run needs: program code -3 with
// its tables, the spacing evaluators, the surface mesher's CAD hooks (the
// kernel adaptor) and the CAD evaluators. The boundary-layer and
// interior-core registrations are made only in builds that hold those
// meshers.
void molv3_install_hooks();

// One volume run over the bodies of the tessellations `tess` into `grid`
// (see the stages above). caseName is the analysis-directory path of the
// mesh reference's name: the output grid, the tessellation files
// "molv3_<index + bodyOffset>.eto" and the failure files land beside it.
// Zones the geometry database reports are meshed one by one and joined;
// the grid's volume IDs are then the zone numbers. The output grid and the
// tessellation files are added to `out`, which the caller commits with the
// rest of its files. With outputStatus given, a failure to write the grid
// in the form Output_Grid_File_Name names is stored there (nothing of that
// form added) and the run goes on; without, it ends the run.
[[nodiscard]] int molv3_Volume_Mesh(void *aimInfo, const hostValue *inputs, int bodyOffset,
                                    const meshInputStruct *meshInput, const char *caseName, int farfield,
                                    int blFlag, const mapAttrToIndexStruct *groupMap,
                                    const mapAttrToIndexStruct *meshMap, double spacing, double thickness,
                                    double refLength, int numProp, const meshSizingStruct *props, int numTess,
                                    ego *tess, MOLV_Grid *grid, Molv3OutputSet *out,
                                    int *outputStatus = nullptr);

// Seconds the last pre-analysis of the process spent in each stage of its
// volume runs, for the benchmark: the copies and the import into the
// geometry database, the volume mesher (all zones), the join of the zones
// with the boundary put back into tessellations, the tessellation files,
// the output grid, and the grid files. Cleared by each pre-analysis;
// nothing else reads it.
struct Molv3StageTimes {
  double import = 0.0, volgen = 0.0, join = 0.0, tessFiles = 0.0, outputGrid = 0.0, gridFiles = 0.0;
};
Molv3StageTimes &molv3_stage_times();

// A word of Mesh_Gen_Input_String as a message shows it: one longer than a
// line cut, with an ellipsis.
std::string molv3_shown_word(const std::string &word);

// The mesher's argument vector of a run (count and words, word 0 empty).
// molv3_args_head starts it: the boundary-layer words ("mbl=1" with "nbl"
// and "nbldiff" when set, and "mblelc=2"; or "mbl=0"), "mrecm=3",
// "mrecqm=3" and each word of Mesh_Gen_Input_String, which may not set
// Program_Flag (a run that skips generation would hand out its surface as
// a volume grid) nor a word molv3_args_tail sets: -311. A word the vector
// cannot take: -335.
[[nodiscard]] int molv3_args_head(void *aimInfo, const hostValue *inputs, const meshInputStruct *meshInput,
                                  int blFlag, INT_ *argc, char ***argv);
// What sets a word of Mesh_Gen_Input_String ("name", "-name", "name=value")
// that molv3_args_tail sets after the user's words: null for any other word.
const char *molv3_word_set_by_plugin(const char *word);
// molv3_args_tail ends it: with boundary layers "BC_IDs" 1..nface, "BL_DS"
// and "BL_DEL" with their per-face lists; then "mpfrmt=0" and "mmsg" with
// the message flag (0 when quiet, else 1). -335 when a word cannot be added.
[[nodiscard]] int molv3_args_tail(void *aimInfo, const meshInputStruct *meshInput, int blFlag, int nface,
                                  const double *blSpacing, const double *blThickness, INT_ *argc,
                                  char ***argv);
// The output grid's path for the mesh reference `refName` (a path in the
// analysis directory) from the vector's Output_Grid_File_Name: empty for
// "_null_"; a name that is only a suffix (it starts with ".") is appended
// to refName; any other name must be a plain file name (-311) and lands
// beside refName. The parameter set-up's negative status fails it.
[[nodiscard]] int molv3_output_grid_path(void *aimInfo, INT_ argc, char **argv, const char *refName,
                                         std::string *path);

// The plug-in's volume grid. Arrays are indexed from 1 (slot 0 allocated
// and left empty) and come from the counted allocator (ug_malloc/ug_free);
// Vol_ID_Flag is null when the grid has no zones. The group map names the
// boundary groups the surface IDs index.
struct MOLV_Grid {
  INT_ *Edge_ID_Flag;
  INT_ *Surf_Grid_BC_Flag;
  INT_ *Surf_ID_Flag;
  INT_ *Surf_Reconnection_Flag;
  INT_ *Edge_Connectivity;
  INT_ *Surf_Tria_Connectivity;
  INT_ *Surf_Quad_Connectivity;
  INT_ *Vol_ID_Flag;
  INT_ *Vol_Tet_Connectivity;
  INT_ *Vol_Pent_5_Connectivity;
  INT_ *Vol_Pent_6_Connectivity;
  INT_ *Vol_Hex_Connectivity;
  double *Coordinates;
  double *Initial_Normal_Spacing;
  double *BL_Thickness;
  INT_ Number_of_BL_Vol_Tets;
  INT_ Number_of_Nodes;
  INT_ Number_of_Surf_Edges;
  INT_ Number_of_Surf_Trias;
  INT_ Number_of_Surf_Quads;
  INT_ Number_of_Vol_Tets;
  INT_ Number_of_Vol_Pents_5;
  INT_ Number_of_Vol_Pents_6;
  INT_ Number_of_Vol_Hexs;
  mapAttrToIndexStruct groupMap;
};

[[nodiscard]] int initialize_MOLV_Grid(MOLV_Grid *grid);
[[nodiscard]] int destroy_MOLV_Grid(MOLV_Grid *grid);

// Volume elements of a grid: tetrahedra + pyramids + prisms + hexahedra.
INT_ molv3_volume_elements(const MOLV_Grid *grid);

// The grid files below are each made whole in a hidden folder beside their
// target and added to `out` when given (its commit puts them in place with
// the rest of the run's files); without, they go in place together before
// the call returns. A failure adds nothing and leaves nothing.

// "<fileName>.lb8.ugrid" and "<fileName>.mapbc": 0, -335 (grid write),
// -332 (".mapbc", or their move into place).
[[nodiscard]] int write_MOLV_Grid(void *aimInfo, const char *fileName, const MOLV_Grid *grid,
                                  Molv3OutputSet *out = nullptr);

// The grid in the form `path` names (its suffixes), with every file the
// form makes under its own name beside `path`; their paths are added to
// `written`. -335 (the writer's status reported) or -332.
[[nodiscard]] int molv3_write_output_grid(void *aimInfo, const std::string &path, const MOLV_Grid *grid,
                                          std::vector<std::string> *written, Molv3OutputSet *out = nullptr);

// Appends a body's grid to the total: the body's groups join the total's
// group map (its faces take the total's numbers) and its elements get
// volume ID bodyIndex + 1; the body grid is emptied. 0, -335 (append) or a
// map status.
[[nodiscard]] int append_MOLV_Grid(void *aimInfo, MOLV_Grid *body, int bodyIndex, MOLV_Grid *total);

// Renumbers the grid's boundary faces from its group map into `groups`
// (by name) and makes the grid's group map those names with those
// numbers, in the same order. A name missing from `groups`: -335.
[[nodiscard]] int molv3_regroup(void *aimInfo, const mapAttrToIndexStruct *groups, MOLV_Grid *grid);

// "<fileName>.mapvol": the bodies' names ("_name", else "Volume_%d") and the
// grid's own volume IDs in element order; 0 or -332.
[[nodiscard]] int molv3_write_mapvol(void *aimInfo, const char *fileName, int numBody, ego *bodies,
                                     const MOLV_Grid *grid, Molv3OutputSet *out = nullptr);

// "<fileName>.txt": one node count per body; 0 or -332.
[[nodiscard]] int molv3_write_node_counts(void *aimInfo, const char *fileName, const std::vector<int> &counts,
                                          Molv3OutputSet *out = nullptr);

// The grid as a framework mesh record (volume type; triangles, quads, then
// the volume elements; elements numbered across all types).
[[nodiscard]] int molv3_to_MeshStruct(const MOLV_Grid *grid, meshStruct *mesh);

// The run's last step: each boundary face's surface ID (the model face
// number the mesher returns, 1 to faceGroup.size()) becomes the index, in
// the grid's group map, of that face's group (faceGroup: per model face its
// index in `groups`). An ID outside the model's faces: "Surface ID %d of
// the volume grid is not a face of the model", -335.
[[nodiscard]] int molv3_renumber_groups(void *aimInfo, const std::vector<int> &faceGroup,
                                        const mapAttrToIndexStruct *groups, MOLV_Grid *grid);

// The input surface of a failed volume run as a Tecplot text file (X, Y, Z
// per node; BC and ID per triangle, ID -1 where the error mark is
// negative), written whole under a temporary name; 0 or -332.
[[nodiscard]] int molv3_write_surf_debug(const std::string &path, INT_ nnode, INT_ ntria,
                                         const INT_ *errorMark, const INT_ *bcFlag, const INT_ *surfId,
                                         const INT_ *trias, const double *coordinates);

// The failure files of a failed mesher run, in folder dir (case "debug"):
// for errors 200000 to 299999 with a face at fault, debug.FAIL.surf (the
// surface with ID -1 on the faces at fault), and molv3_surf_debug.tec; then
// the error saying whose surface they hold. Faces with IDs above topId, the
// largest the run was given, are the interior core's: the mesher failed in
// the core's gaps or their join (its lines name the gap group or the counts
// that differ) and the surface is that of the core's gaps, the input
// surface with the core's; otherwise it is the input surface.
void molv3_failed_run_files(void *aimInfo, const std::string &dir, int status, INT_ topId,
                            const MOLV_Grid *grid, INT_ *errorMark);

// The eight count lines of a mesh record.
void molv3_print_counts(const meshStruct *mesh);

#endif
