// The surface-meshing plug-in's own record and the stages of its meshing
// driver, for the plug-in's entry points, its tests and its benchmark.
//
// A meshing run (molv4_Surface_Mesh) goes through these stages in order:
//   1. face attributes and bodies      molv4_check_face_attributes
//   2. reference and length inputs     molv4_check_lengths
//      scale inputs                    molv4_check_scales
//   3. mesher options                  molv4_build_options
//   4. hooks and evaluators            molv4_install_hooks
//   5. parameter registry              molv4_make_param
//      values the registry clamped     molv4_note_clamped
//      how the bodies meet             molv4_check_contacts
//      faces the sizing asks for       molv4_check_face_count
//   6. model of body copies            molv4_copy_bodies
//   7. mesher run                      molv4_run_mesher
//   8. tessellations from the mesh     molv4_make_tessellations
//   9. check of the surfaces           molv4_check_surfaces
//  10. ".eto" files                    molv4_write_tessellations
//  11. release                         molv4_release_run
// Every stage reports its own failures once (aim_message / aim_status) and
// returns the host status that ends the run.
#ifndef MOLV4_INTERFACE_INTERNAL_H
#define MOLV4_INTERFACE_INTERNAL_H

#include "aim_util.h"
#include "mesh_utils.h"
#include "misc_utils.h"
#include "ug.h"

#include <string>
#include <vector>

struct UG_Param_Struct;

// The plug-in instance, from aimInitialize to aimCleanup (GX_alloc/GX_free).
// The mesh references are rebuilt by every state update and handed to the
// host through the Surface_Mesh output, but stay the plug-in's; the totals
// are reset by the state update and summed by post-analysis.
struct aimStorage {
  int numMeshRef;
  aimMeshRef *meshRef;
  meshInputStruct meshInput;
  mapAttrToIndexStruct groupMap; // "vornGroup" of the faces
  mapAttrToIndexStruct meshMap;  // "vornMesh" of bodies, faces and edges
  int numNode;
  int numElement;
  int numTri;
  int numQuad;
};

// 1-based positions of the analysis inputs and outputs.
enum Molv4Input {
  inProj_Name = 1,
  inMesh_Quiet_Flag,
  inMesh_Format,
  inMesh_Gen_Input_String,
  inff_cdfr,
  inmin_ncell,
  inmer_all,
  inno_prox,
  inabs_min_scale,
  inBL_thickness,
  inRe_l,
  incurv_factor,
  inerw_all,
  inmax_scale,
  inmin_scale,
  inMesh_Length_Factor,
  inMesh_Sizing,
  inMultiple_Mesh,
  inGEXON_Quad,
  inMOLV4_Quad,
  inskin,
  NUMINPUT = inskin
};

enum Molv4Output {
  outDone = 1,
  outNumberOfNode,
  outNumberOfElement,
  outNumberOfTri,
  outNumberOfQuad,
  outSurface_Mesh,
  NUMOUTPUT = outSurface_Mesh
};

// Releases the mesh input and the mesh references and zeroes the totals;
// flag 1 keeps the attribute maps (state update), flag 0 releases them too.
int destroy_aimStorage(aimStorage *instance, int flag);

// The meshing run of pre-analysis: one tessellation file "molv4_%d.eto" per
// body in the analysis directory, or a negative host status (reported).
int molv4_Surface_Mesh(void *aimInfo, int quiet, int numBody, ego *bodies, hostValue *inputs,
                       meshInputStruct *meshInput);

// ---------------------------------------------------------------------------
// Stages
// ---------------------------------------------------------------------------

// Stage 1: every body must have faces (-330), and the mesher's face
// attributes ("MOLV_GBC", "MOLV4_Cmp_ID", ...) must have an accepted form;
// the first that has not is reported (level Error and its lines), -311.
int molv4_check_face_attributes(void *aimInfo, int numBody, ego *bodies);

// The lines listing the valid "MOLV_GBC" values, as the refusal prints them.
std::vector<std::string> molv4_gbc_value_lines();

// Stage 2: the bodies' common "vornMeshLength" (> 0) into *refLen, and a
// positive Mesh_Length_Factor; -311 with the explanation otherwise.
int molv4_check_lengths(void *aimInfo, int numBody, ego *bodies, double meshLengthFactor, double *refLen);

// Stage 2, then: max_scale, min_scale and abs_min_scale must be above 0 and
// min_scale not above max_scale; -304 with the input named otherwise.
[[nodiscard]] int molv4_check_scales(void *aimInfo, double maxScale, double minScale, double absMinScale);

// One line for each input the registry holds at another value than given
// (outside its range), naming the input, the range and the value used.
void molv4_note_clamped(const hostValue *inputs, const UG_Param_Struct *param);

// One line for each Mesh_Sizing key the surface mesher ignores (unknown,
// or known and not used by it) and each value it does not apply or clamps
// (scaleFactor not above 0, edgeWeight below 0 or above 1, face keys on a
// name no face carries), naming the entry, the key and the value.
void molv4_sizing_notes(int numTuple, const hostTuple *tuples, int numBody, ego *bodies);

// Stage 3: the mesher's argument vector from the inputs (see the driver for
// its order) and the case name; *argv is the caller's (ug_free_argv), also
// after a failure (-335, -307).
int molv4_build_options(void *aimInfo, const hostValue *inputs, int quiet, const char *meshInputString,
                        double refLen, INT_ *argc, char ***argv);

// Stage 4: the kernel adaptor's hooks in the surface mesher, its evaluators
// in the geometry database, fork/mmap/pipe in the multi-process layer.
void molv4_install_hooks();

// Stage 5: the registry of the run from the argument vector (-335).
int molv4_make_param(void *aimInfo, INT_ argc, char **argv, UG_Param_Struct **param);

// Stage 5, then: an edge below a hundredth of the smallest spacing, and
// bodies that touch other than by sharing whole faces, overlap, nest as a
// second far field, or leave a gap the mesher cannot mesh (below that
// hundredth, or, with the proximity sizing, one that would take more than
// 2000000 faces to resolve) are refused naming the bodies and a point
// (-330). Solid bodies without transparent faces are checked for contacts;
// the spacings come from the run's registry.
[[nodiscard]] int molv4_check_contacts(void *aimInfo, int numBody, ego *bodies, const UG_Param_Struct *param);

// Surface faces beyond which a sizing is refused before the run.
constexpr double molv4_face_count_limit = 1.0e7;

// The surface faces a sizing asks for, each face priced at the spacing the
// mesher gives it: a far-field face at the far field's own, which grows
// with its distance from the walls; a wall face by integrating over it the
// spacing its curvature asks for, kept between min_scale and max_scale
// times its scale factor, finer on sharp edges with edge refinement, and
// grown from the finest points by at most the growth ratio per length (at
// its largest where the kernel cannot tessellate its body). The total and
// the face that asks for the most (body and face from 1) with its scale
// factor, its finest spacing and the largest it may take.
// The sizing inputs of a run as the mesher reads them, so that the
// plug-in's checks price and advise with the mesher's own numbers: the
// reference length ("ref_len", the bodies' length), the smallest and
// largest scales, the global scale factor (Mesh_Length_Factor) and the
// floor of a face's or an edge's own scale factor.
struct Molv4SizingReading {
  double ref_len = 0, min_scale = 0.005, max_scale = 0.1, sf_global = 1, sf_min = 0.001;
  // An object's scale factor as the mesher's CAD set-up and spacing set-up
  // take it: its "MOLV4_Scale_Factor" when that is one real (else 1), at
  // least sf_min, times sf_global.
  double scale(ego object) const;
  // The smallest spacing the sizing may give a face: its scale factor times
  // min_scale times the reference length.
  double smallest(ego face) const { return scale(face) * min_scale * ref_len; }
};
Molv4SizingReading molv4_sizing_reading(const UG_Param_Struct *param);

// The reading of the run being meshed, as stage 5 took it for the face
// budget (ref_len 0 before any), for the advice of stage 9.
const Molv4SizingReading &molv4_run_sizing();

struct Molv4FaceBudget {
  double total = 0, count = 0;
  int body = 0, face = 0;
  double sf = 1, finest = 0, largest = 0;
  bool far_field = false;
  // Without a far field: the body (from 1) that encloses the others, its
  // box the whole model's, as a far field left without its tag does; 0
  // when none does.
  int untagged_far_field = 0;
};
// 0, or the kernel's status for a body whose faces cannot be listed.
[[nodiscard]] int molv4_face_budget(void *aimInfo, int numBody, ego *bodies, const UG_Param_Struct *param,
                                    Molv4FaceBudget *budget);

// Stage 5, then: the faces the sizing asks for (molv4_face_budget) must not
// exceed molv4_face_count_limit; -304 naming the face that asks for the
// most, with its scale factor (or "far field") and spacing.
[[nodiscard]] int molv4_check_face_count(void *aimInfo, int numBody, ego *bodies,
                                         const UG_Param_Struct *param);

// Stage 6: copies of the bodies (array *copies, GX_alloc) gathered into a new
// model of the first body's context. On failure nothing is left.
int molv4_copy_bodies(void *aimInfo, int numBody, ego *bodies, ego **copies, ego *model);

// Stage 7: "geom_type" 1, the model handed to the mesher (from then on the
// CAD data record's: *model becomes null) and the mesher run. -335.
int molv4_run_mesher(void *aimInfo, ego *model, UG_Param_Struct *param);

// Stage 8: the mesher's grid as one kernel tessellation per body in the CAD
// data record (-335), which must hold numBody of them (-309).
int molv4_make_tessellations(void *aimInfo, int numBody);

// Stage 9: each body's tessellation tess[i] must be closed (every triangle
// side run once each way), enclose a positive volume and cover each face's
// area within molv4_area_tolerance. Every failed face is reported as "Face
// %d of body %d: mesh area %g, surface area %g" (faces and bodies from 1),
// followed, for a face a little short of its area as chords at its smallest
// spacing leave it, by the loss and the smallest spacing that would mesh it,
// and the run fails (-335); -309 when ntess is not numBody; a kernel status.
// Changes nothing.
[[nodiscard]] int molv4_check_surfaces(void *aimInfo, int numBody, int ntess, ego *tess);

// Stage 10: tess[i] saved as "molv4_<i>.eto" in the analysis directory
// (converted to quads first with gexonQuad; a failed conversion keeps the
// triangles). A failure removes the files this call wrote.
int molv4_write_tessellations(void *aimInfo, int quiet, int gexonQuad, int numBody, int ntess, ego *tess);

// Stage 11: after a failure (status != 0) with a CAD data record, the
// record's model with the mesher's parameters as "molv4_debug.gexon" in the
// analysis directory; then the record's model and owned body list, and the
// mesher's state.
void molv4_release_run(void *aimInfo, int status);

#endif
