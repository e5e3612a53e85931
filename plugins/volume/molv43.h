// The link between the surface mesher's geometry database and the volume
// mesher: boundary conditions of the surface definitions as the volume run
// needs them and back. Internal transparent surfaces (code 6, or -6) are
// meshed as plain transparent ones (5, or -5) and dropped from the grid
// afterwards.
//
// The two lists hold one pair per definition, indexed from 1 (pair i at
// [2 i] and [2 i + 1]): the definition list (ID, matching ID) and the BC
// list (code, code for the volume run). The flag is passed in as 1, set to
// 2 by molv43_bc_list when some definition's two codes differ; 0 switches
// the whole mechanism off.
#ifndef MOLV43_H
#define MOLV43_H

#include "ug.h"

// Builds both lists from the geometry database's definitions 1 to ndef - 1
// (allocated with ug_malloc; the caller frees them). 0, 103600 (memory) or
// the status of a failing definition query.
[[nodiscard]] int molv43_bc_list(INT_ *flag, INT_ *ndef, INT_ **bcList, INT_ **defList);

// The code for the volume run of a definition's code.
INT_ molv43_volume_run_code(INT_ code);

// With flag 2: every boundary face (triangles, then quads) of a definition
// takes the definition's code for the volume run.
void molv43_bc_mod(INT_ flag, INT_ ntria, INT_ nquad, INT_ ndef, INT_ *bcFlag, const INT_ *surfId,
                   const INT_ *bcList, const INT_ *defList);

// With flag 2: restores the definitions' codes and, when any changed,
// drops the faces whose code is 6 or -6, moving the others forward with
// their surface ID and (when given) reconnection flag.
void molv43_bc_reset(INT_ flag, INT_ *ntria, INT_ *nquad, INT_ ndef, const INT_ *bcList, const INT_ *defList,
                     INT_ *bcFlag, INT_ *surfId, INT_ *reconnection, INT_ *quads, INT_ *trias);

struct gxObject;

// Loads the model's bodies and their tessellations into the geometry
// database as surface definitions (the surface mesher takes the model
// over). The first failing status.
[[nodiscard]] int molv43_tess_to_dgeom(INT_ messageFlag, gxObject *model);

// Replaces the arrays (1-based, ug_malloc) by the surface grid of zone
// `zone` (-1: all) of the loaded definitions; triangles of definitions with
// a reconnection flag get 7. Releases the surface mesher when a step fails,
// for zone -1, and after the last zone. 0, 103602 or the failing status.
[[nodiscard]] int molv43_tess_to_surf(gxObject *model, INT_ messageFlag, INT_ zone, INT_ *nbedge, INT_ *ntria,
                                      INT_ *nquad, INT_ *nnode, INT_ **edgeId, INT_ **edgeNodes,
                                      INT_ **bcFlag, INT_ **surfId, INT_ **reconnection, INT_ **trias,
                                      INT_ **quads, double **coordinates);

// Puts a volume grid's boundary (1-based arrays; surface IDs the model's
// face numbers) back into the surface mesher and makes new kernel
// tessellations of the bodies from it, with a face node map per face (the
// grid node of each tessellation vertex). Without a model the file
// "<caseName>.gexon" is read; with writeFlag the geometry file is written.
// The adaptor's record then holds the new model. The first failing status.
[[nodiscard]] int molv43_tess(const char *caseName, INT_ messageFlag, INT_ writeFlag, gxObject *model,
                              INT_ nbedge, INT_ ntria, INT_ nquad, const INT_ *edgeId, const INT_ *surfId,
                              const INT_ *edgeNodes, const INT_ *trias, const INT_ *quads,
                              const double *coordinates);

// Joins the zones of a merged volume grid where they touch: boundary nodes
// of different zones that lie within glueTol (the geometry database's glue
// tolerance, read while it is loaded), then a quarter, times the local
// boundary spacing in each coordinate become one node, and
// the nodes are renumbered (edges, faces, elements and the kernel face
// node maps follow). *mode is the vector's "merge_vol_mesh" (default 3);
// 0 does nothing. Arrays are 1-based and rewritten in place. 0, 100362 or
// 100363 (memory), or the parameter set-up's status.
[[nodiscard]] int molv43_merge_vol_mesh_nodes(INT_ argc, char **argv, INT_ programCode, double glueTol,
                                              INT_ *mode, INT_ nbedge, INT_ *edgeNodes, INT_ ntria,
                                              INT_ nquad, INT_ ntet, INT_ npyr, INT_ npri, INT_ nhex,
                                              INT_ *nnode, INT_ *quads, INT_ *trias, INT_ *tets, INT_ *pyrs,
                                              INT_ *pris, INT_ *hexs, double *spacing, double *thickness,
                                              double *coordinates);

// The faces two definitions share (the definition list's pairs of ID and
// matching ID, from 1 to ndef - 1), after the nodes are joined: with mode 2
// kept once and marked transparent, with 3 dropped; other modes change
// nothing. Kept faces move forward with their BC, ID and reconnection flag.
void molv43_merge_vol_mesh_faces(INT_ mode, INT_ ndef, const INT_ *defList, INT_ *ntria, INT_ *nquad,
                                 INT_ *bcFlag, INT_ *surfId, INT_ *reconnection, INT_ *quads, INT_ *trias);

#endif
