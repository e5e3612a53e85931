// The volume-meshing plug-in's own record, its input and output positions,
// and the pieces of a meshing run that its entry points, its tests and its
// benchmark share.
//
// Before a run meshes anything, pre-analysis settles:
//   1. the boundary-layer switch               molv3_bl_switch
//   2. the reference length it needs           molv3_reference_length
//   3. the Multiple_Mesh layout                molv3_multiple_mesh_kind
//   4. the far-field body of a single domain   molv3_farfield_body
// and every face's grid boundary condition follows molv3_bc_word.
// Each piece reports its own failures once (aim_message / aim_status) and
// returns the host status that ends the run.
#ifndef MOLV3_INTERFACE_INTERNAL_H
#define MOLV3_INTERFACE_INTERNAL_H

#include "aim_util.h"
#include "mesh_utils.h"
#include "misc_utils.h"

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
// one of the two is 0 (reported).
[[nodiscard]] int molv3_bl_switch(void *aimInfo, double spacing, double thickness, int numProp,
                                  const meshSizingStruct *props, int *blFlag);

// The bodies' vornMeshLength, which boundary layers need: 0, or -311 with
// the attribute's explanation when no body gives a positive one.
[[nodiscard]] int molv3_reference_length(void *aimInfo, int numBody, ego *bodies, double *length);

// The far-field body of a single domain (0-based): none for one body;
// otherwise the last body, in order from the first, whose bounding box holds
// the far-field choice so far. The kernel's status when a box fails.
[[nodiscard]] int molv3_farfield_body(int numBody, ego *bodies, int *farfield);

#endif
