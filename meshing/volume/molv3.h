// MOLV3, the tetrahedral volume mesher: its public face.
//
// A caller hands MOLV3 a closed boundary surface (trias, quads, BC codes,
// IDs, reconnection flags) and gets back a volume grid of tetrahedra, with
// boundary-layer prisms, pyramids and hexahedra when the layer mesher runs,
// and hexahedra when the interior-core mesher fills the inside. The program
// entry is molv3_vol_gen (the volume plug-in calls it once per zone); the
// stand-alone entry molv3_grid_generator takes the same grid without the
// surface edges; molv3_grid_generator_i runs one group through the pipeline
// (the interior-core mesher's tests call it for the gap regions). Everything
// below these entries is private to the folder (molv3_internal.h, the records
// in molv3_gg.h, the source nodes in molv3_src.h, local reconnection in
// rec3.h). The layer and core meshers are reached only through the hook
// slots of molv3_kibo3.h and molv3_fyx3.h, which the plug-in fills: the
// library links neither.
//
// Roads. The driver checks the input (pyramids, prisms or hexahedra: 100; a
// surface without faces: 129), then takes exactly one road:
//   check   mbackgen 1 or 3 (a background grid: the pipeline stops after the
//           initial grid; 1 writes "<case>.back.b8.ugrid" and
//           "<case>.back.b8.sfunc") or mbcheck 1 (input check only);
//   plain   no layers: the pipeline on the whole domain, or with m_fyx the
//           interior-core road;
//   layers  the layer mesher through its slots (127 when none is
//           registered): the input check, its task 1 (input and BC check;
//           mblchki stops there), task 2 (the layers), the pipeline (or the
//           core road) on the region the layers left with the isotropic grid
//           parked in temporary data "MOLV3_<array>_Data+", then task 3, the
//           merge into one grid.
// A volume grid given as input always takes the plain road; an interior core
// asked for without its mesher is 128; mbackgen 2 with mlsr is 125. Every
// temporary data file is removed before the driver returns, whatever the
// road and the status; a check-only run returns 0.
//
// The interior-core road ("-fyx"): a search grid (the pipeline up to the
// initial grid, keeping the elements outside the boundary, and a background
// grid unless the caller gave one); the core mesher fills the inside with a
// graded lattice of hexahedra and returns the gap-region surface; each gap
// group is meshed by the pipeline under its own case name "<case>.<g>" and
// glued onto the core; the boundary nodes are numbered as the input's.
//
// The pipeline (molv3_grid_generator_i), one group through the phases in
// this order, each only while the status is 0:
//   1. input check "MOLV3 IC": BC codes and reconnection flags from the ID
//      lists, quads split into tria pairs, the surface checked and repaired
//      by face reconnection, transparent faces made source nodes, boundary
//      spacing and metric, the spacing evaluator (background grid, else
//      source nodes with length-scale-ratio boxes);
//   2. transition pyramids on the quads ("-quadp"), the surface before them
//      kept for the merge, "<case>.BCP" with mw_bc_surf;
//   3. initial grid: boundary nodes inserted inside a hull (Delaunay cavity,
//      then direct insertion with 2-3/3-2 and 4-4 reconnection), boundary
//      recovery (flips, face-pair swaps, transformations, recovery nodes),
//      the hull and exterior removed, faces still unrecovered re-meshed as a
//      sub-grid by an advancing front inside their cavity, completion; or a
//      volume grid given with the input;
//   4. boundary-layer spacing and metric at the boundary, field points
//      "MOLV3 GG" (isotropic, or in metric space with mmet 1 or 2 aligned by
//      malign);
//   5. quality improvement "MOLV3 QI": small-edge collapse, reconnection,
//      node smoothing, boundary- and field-sliver deletion with a best-grid
//      checkpoint (molv3_qual.cpp); then a closing step for the flat
//      elements the passes left (molv3_qual_close.cpp): their interior
//      nodes relocated, apex nodes for those caught between thin frozen
//      faces (a second round only while the first bettered the grid's worst
//      angle or mean radius ratio), edge splits tried and undone, kept only
//      when they fare better, and the nodes moved placed for radius ratios;
//   6. quality re-generation "MOLV3 QRG": poor regions cut out, meshed again
//      by inner runs of the pipeline, put back when better;
//   7. transparent faces removed; the pyramids glued back with the input's
//      boundary numbering.
// Copy back: the grid lives in one record for the group; phases grow,
// replace and free its arrays, so after every phase the record's counts and
// pointers are written back to the caller's arguments, and an array a phase
// re-allocated is never lost whatever happens next. The clean-up runs
// whatever the status.
//
// Files next to the case name (ug_case_name): the debug grids
// "<case>.0.b8.ugrid" and "<case>.<ngen>.b8.ugrid" with mw_debug_grid, the
// spacing "<case>.out.b8.sfunc" with mw_func, the metric edge-length
// histogram "length.dat" with mmet, "<case>.interior.b8.ugrid" with
// Write_Interior, "<case>.FYX3_surf" with mw_fyx_surf; a sub-grid recovery
// writes ".SUBGRID" surfaces while it works and, when it fails, keeps
// "<case>.SUBGRID.FAIL.surf" (mw_fail) with the faces at fault. A failed
// input check marks the faces at fault with -1 in ierribf, which the
// plug-in writes into its own failure surface.
#ifndef MOLV3_H
#define MOLV3_H

#include "ug.h"
#include "ug_param.h"

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// Defines the mesher's own 111 entries in `param` (options, integers,
// doubles, two double vectors) and sets them to their defaults. Returns 0 or
// the error number of the first definition that failed.
[[nodiscard]] int molv3_initialize_param(UG_Param_Struct *param);

// Creates *param (the caller frees it with ug_free_param) and defines, in
// this order: the UG table, the family-wide mesher options, this mesher's
// table, the boundary-layer table (only when its slot holds a table
// function), the interior-core table (likewise), the RU3 quality-check table
// and the DO_RU table; then applies argv when argc > 1 (Message_Flag reports
// each setting). Returns 0 or the first error; *param may then be partly
// filled and is still the caller's to free.
[[nodiscard]] int molv3_setup_param2(INT_ Program_Code, INT_ Message_Flag, INT_ argc, char **argv,
                                     UG_Param_Struct **param);

// The stand-alone form: molv3_setup_param2 with UG_PROG_MOLV3.
[[nodiscard]] int molv3_setup_param(INT_ Message_Flag, INT_ argc, char **argv, UG_Param_Struct **param);

// ---------------------------------------------------------------------------
// Version
// ---------------------------------------------------------------------------

// Fills four caller buffers of at least 41 characters (each cut at 40):
// compile date, compile system, version date, version number "16.32.50".
extern "C" void molv3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

// ---------------------------------------------------------------------------
// Entry, drivers and the per-group pipeline
// ---------------------------------------------------------------------------
//
// Grid arguments: counts by address (changed in place), arrays as the
// address of the caller's 1-based array pointer (any step may free, replace
// or grow them; the caller frees what is left). Errors are reported where
// they arise and returned unchanged.

// Errors of the driver's input and road checks.
inline constexpr int MOLV3_ERR_MIXED_INPUT = 100;  // pyramids, prisms or hexahedra in the input
inline constexpr int MOLV3_ERR_BACKGEN_LSR = 125;  // mbackgen 2 together with mlsr
inline constexpr int MOLV3_ERR_NO_BL_MESHER = 127; // layers asked for, no boundary-layer mesher
inline constexpr int MOLV3_ERR_NO_FACES = 129;     // a surface input without faces
inline constexpr int MOLV3_ERR_CORE_VOID = 131;    // the interior core around a void in a body's solid

// Errors of a surface graded beyond what the mesher resolves.
inline constexpr int MOLV3_ERR_GRADED = 200324;       // a boundary graded beyond the meshed range
inline constexpr int MOLV3_ERR_NOT_POSITIVE = 200325; // a finished element not positive beyond rounding

// The entry a program (the volume plug-in, once per zone) hands a surface
// grid through. Builds the run's parameters from argv (program code,
// |Message_Flag|), derives mpfrmt from Output_Grid_File_Name, hands the
// surface edges (nbedge, idbe, inibe; when all are present) to the
// boundary-layer hooks and freezes reconnection across them, runs
// molv3_grid_generator2, then the element-quality check or the grid-quality
// report. "Program_Flag=0" generates nothing: with an output name other than
// "_null_" it returns 0 at once, leaving everything untouched; with "_null_"
// it checks or reports the caller's grid. Except for that first return,
// Vol_ID_Flag, Initial_Normal_Spacing and BL_Thickness are always freed and
// cleared, and the edges are taken back from the hooks (the hooks' record
// is freed). Returns 0 or the first error.
[[nodiscard]] int
molv3_vol_gen(INT_ argc, char **argv, INT_ Program_Code, INT_ Message_Flag, INT_ *nbedge,
              INT_ *Number_of_Surf_Trias, INT_ *Number_of_Surf_Quads, INT_ *Number_of_BL_Vol_Tets,
              INT_ *Number_of_Vol_Tets, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
              INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Nodes, INT_ *nnodebg, INT_ *nelembg, INT_ *nnodesrc,
              INT_ **idbe, INT_ **inibe, INT_ **Surf_Grid_BC_Flag, INT_ **Surf_ID_Flag, INT_ **ierribf,
              INT_ **Surf_Reconnection_Flag, INT_ **Surf_Quad_Connectivity, INT_ **Surf_Tria_Connectivity,
              INT_ **Vol_ID_Flag, INT_ **Vol_Tet_Connectivity, INT_ **Vol_Pent_5_Connectivity,
              INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Hex_Connectivity, INT_ **ielielbg, INT_ **inielbg,
              double **Coordinates, double **Initial_Normal_Spacing, double **BL_Thickness, double **xbg,
              double **dfbg, double **metbg, double **xsrc, double **dfsrc, double **metsrc);

// The stand-alone entry: molv3_setup_param from argc/argv, then
// molv3_grid_generator2; the parameters are freed in every case. Returns the
// set-up's or the driver's status.
[[nodiscard]] int molv3_grid_generator(INT_ argc, char **argv, INT_ *Number_of_BL_Vol_Tets, INT_ *nnodebg,
                                       INT_ *nelembg, INT_ *nnode, INT_ *nnodesrc, INT_ *nquad, INT_ *nbface,
                                       INT_ *nelemc8, INT_ *nelemc5, INT_ *nelemc6, INT_ *nelem,
                                       INT_ **ierribf, INT_ **ibcibf, INT_ **idibf, INT_ **irfibf,
                                       INT_ **iniq, INT_ **inibf, INT_ **inielc8, INT_ **inielc5,
                                       INT_ **inielc6, INT_ **iniel, INT_ **ielielbg, INT_ **inielbg,
                                       double **x, double **ds, double **del, double **xbg, double **dfbg,
                                       double **metbg, double **xsrc, double **dfsrc, double **metsrc);

// The per-group pipeline: one group meshed through the phases input check,
// pyramids, initial grid, boundary spacing and blending, field points,
// quality improvement and re-generation, transparent-face removal and
// pyramid merge. Task 0 checks the input only, 1 meshes a surface grid, 2 the
// region a boundary layer left (below 0 acts as 0, above 2 as 2).
// Element_Estimate is lent to the initial grid; mext is the exterior flag.
// After every phase the record's counts and arrays are written back to the
// arguments. ieliel, df and met come back only when msave_ieliel, msave_df
// or msave_met is set (they then stay with molv3_save_ieliel_set); df2 never.
// Returns 0 or the first error (the kept arrays are then released).
[[nodiscard]] int molv3_grid_generator_i(INT_ Element_Estimate, INT_ mmsg, INT_ task, INT_ *nbface,
                                         INT_ *nelem, INT_ *nelemc5, INT_ *mext, INT_ *nnode, INT_ *nquad,
                                         INT_ *nelembg, INT_ *nnodebg, INT_ *nnodesrc, INT_ **ibcibf,
                                         INT_ **idibf, INT_ **ieliel, INT_ **ierribf, INT_ **inibf,
                                         INT_ **iniel, INT_ **inielc5, INT_ **iniq, INT_ **iqibf,
                                         INT_ **irfibf, INT_ **ielielbg, INT_ **inielbg, double **df,
                                         double **df2, double **met, double **x, double **del, double **ds,
                                         double **dfbg, double **metbg, double **xbg, double **dfsrc,
                                         double **metsrc, double **xsrc, UG_Param_Struct *param);

// Frees and clears the neighbours, spacing and metric that a run kept for
// its caller (msave_ieliel, msave_df, msave_met). Safe to call when none
// are kept.
void molv3_save_ieliel_free();

#endif
