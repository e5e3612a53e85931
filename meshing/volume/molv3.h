// MOLV3, the tetrahedral volume mesher: parameter tables, progress messages
// and version fields.
//
// Grid records and their growth are in molv3_gg.h; the boundary-layer hook
// slots in molv3_kibo3.h and the interior-core slots in molv3_fyx3.h.
#ifndef MOLV3_H
#define MOLV3_H

#include "ug.h"
#include "ug_param.h"

#include <string>

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// Defines the mesher's own 110 entries in `param` (options, integers,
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
// Messages and version
// ---------------------------------------------------------------------------

// Prints the banner, the phase headings, count lines and CPU lines of the
// mesher. Code: -999 arms the banner, -998 resets, 999/990 start a run, 900
// ends a phase, 0 done, -1/-2 body/group headings (Number_of_Nodes is then
// the body or group number), otherwise 10 * pass + step with passes 1 to 6.
// Keeps process-wide state (see molv3_msg.cpp); prints through ug_message.
void molv3_message(INT_ Code, INT_ Number_of_Elements, INT_ Number_of_Nodes);

// Fills four caller buffers of at least 41 characters (each cut at 40):
// compile date, compile system, version date, version number "16.32.50".
extern "C" void molv3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number);

// ---------------------------------------------------------------------------
// Input-surface check
// ---------------------------------------------------------------------------

struct MOLV3_GG_Struct;
struct MOLV3_Work_Struct;

// Checks and prepares the boundary surface of the grid record before a run
// ("MOLV3 IC"). mode: 0 does nothing (returns 0), 1 a normal run (a
// check-only run passes 1 too), 2 the second run after boundary layers
// (parts skipped). In order: the BC codes and reconnection flags from the
// parameter lists; the *nquad quads of *iniq (1-based, 4 per quad) split
// into tria pairs recorded in iqibf (then *iniq is freed and cleared, *nquad
// 0); the surface checked and repaired by face reconnection; transparent
// faces turned into source nodes; node spacing, metric and transformations
// at the boundary; the spacing-field evaluator installed over the sources;
// the sources checked against each other and the boundary. del and ds
// (1-based per node, may be null) travel with the boundary nodes when they
// are renumbered. Creates the phase-0 work record in *work (the caller frees
// it with molv3_free_work, also on failure). Updates the record's counts,
// arrays, source set and the box of the boundary nodes; writes back msetbc,
// angrbfdd2, mrec4, mrecrbf, msource and mmet into param. Returns 0 or the
// first error of a step (already reported).
[[nodiscard]] int molv3_chki(INT_ mode, INT_ mmsg, INT_ *nquad, INT_ **iniq, double *del, double *ds,
                             MOLV3_GG_Struct *gg, MOLV3_Work_Struct **work, UG_Param_Struct *param);

// Boundary metric of a boundary-layer run (only when mmetblbl is set; then
// mmet becomes mmetblbl in param): grows *met (6 per node) and, with mmetblbl
// 2, *df2 (zeroed) to mnode + 1 entries, and fills the metric of the
// boundary nodes from the faces and ds (1-based per node, may be null).
// 1-based arrays of nbface faces and nnode nodes. Returns 0, 100109
// (reported; the arrays keep their contents) or the error of the metric.
[[nodiscard]] int molv3_trblbl(INT_ mmsg, INT_ nbface, INT_ nnode, INT_ mnode, INT_ *ibcibf, INT_ *iqibf,
                               INT_ *irfibf, INT_ *inibf, double *df, double *ds, double **df2, double *x,
                               double **met, UG_Param_Struct *param);

// ---------------------------------------------------------------------------
// Input-check companions and the kept arrays
// ---------------------------------------------------------------------------

// When the list "Rec_IDs" has entries: every face j (1 to nbface) gets
// irfibf[j] 0 when idibf[j] is listed, else 7 (never reconnected). Returns
// the lookup's result (1 when the list exists).
INT_ molv3_reset_irfibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param);

// When "BC_IDs" has entries and "Rec_Flag" exactly as many: every face with a
// listed ID gets that ID's flag as irfibf (later pairs win); lists of other
// lengths change nothing. Returns the lookup's result.
INT_ molv3_reset_ibcibf(INT_ nbface, const INT_ *idibf, INT_ *irfibf, UG_Param_Struct *param);

// Spacing at boundary-layer faces (only when mbl and mdfb are both set): the
// nodes of faces with a layer-generating BC code take the smaller of their
// spacing df and their layer spacing del (when positive). 1-based arrays.
void molv3_set_dfb(INT_ mbl, INT_ mdfb, INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *inibf,
                   double *df, const double *del);

// The arrays a run keeps for its caller (process-wide, see molv3_chki.cpp):
// set stores each array whose flag is non-zero (the store owns it); get hands
// back the three pointers (the store keeps them); inl forgets them without
// freeing; free frees and clears them.
void molv3_save_ieliel_set(INT_ save_ieliel, INT_ save_df, INT_ save_met, INT_ *ieliel, double *df,
                           double *met);
void molv3_save_ieliel_get(INT_ **ieliel, double **df, double **met);
void molv3_save_ieliel_inl();
void molv3_save_ieliel_free();

// Copies of the boundary surface kept while pyramids are in the grid: new
// 1-based arrays of nbface trias, nquad quads and nnode coordinates (the
// caller frees them with ug_free). Returns 0 or 100120 (reported; then
// nothing is allocated).
[[nodiscard]] int molv3_save_bsurf(INT_ nbface, INT_ nnode, INT_ nquad, const INT_ *inibf, const INT_ *iniq,
                                   INT_ **inibf_copy, INT_ **iniq_copy, const double *x, double **x_copy);

// ---------------------------------------------------------------------------
// Entry helpers
// ---------------------------------------------------------------------------

// Format code of the boundary-layer mesher's temporary grid files for an
// output grid file name (used when mpfrmt is not 0): a ".ugrid" name gives 1
// (ASCII), 2 (".r8"), -2 (".lr8"), 4 (".b8") or -4 (".lb8"), the sign from its
// format suffix; every other name gives 0, ".mesh" and ".meshb" too (such a
// temporary grid could be neither written by sections nor read back). Leaves
// the process's byte order alone.
INT_ molv3_mpfrmt(const std::string &Output_Grid_File_Name);

// ---------------------------------------------------------------------------
// Phases that are not part of this build yet
// ---------------------------------------------------------------------------

// Error number of a phase that is not built yet.
inline constexpr int MOLV3_NOT_BUILT = 199;

// Reports "*** ERROR 199 : <name> is not built yet ***" and returns 199: the
// answer of every phase stand-in, so that a run shows which phase it reached.
[[nodiscard]] int molv3_not_built(const char *name);

#endif
