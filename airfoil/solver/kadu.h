#pragma once
// The flow solver's driver: program entry, run set-up, index tables, and
// the routines that one Newton iteration runs.
//
// kadu reads the state file "kdat." + case and the parameter file
// "kadu." + case, prints the set-up report, takes an iteration count from
// its second argument or from the terminal (a '+' asks for a grid
// refinement, a '-' for a coarsening), runs the Newton iterations in a fixed
// order of steps, stops early on convergence, computes the final forces or
// sensitivities and rewrites the state file.
//
// The steps are reached through one table of function pointers
// (`kadu_steps()`), filled with the routines below at program start; tests
// replace entries to record the order of the calls or to stand in for a
// step.  Every routine returns AF_OK or AF_STOP (after printing its
// message); a stop ends the run without writing the state file.

#include "af_io.h"

#include <string>

class UG_Atomic_File; // ug_atomic_file.h

// ---------------------------------------------------------------------------
// Run set-up and index tables.
// ---------------------------------------------------------------------------

// Run initialisation after the state file has been read: checks the
// state's grid counts, builds the index tables, reads "kadu." + case (and
// the optional "suct." and "params." files), prints the set-up report,
// numbers the global variables and constraints, sets the actuator disk, the
// freestream and the start of a fresh flow field.  AF_STOP with a message on
// inconsistent input.
[[nodiscard]] int init();

// Actuator disk from ISDELH, XCDELH, PTRHIN, ETAH: IDELH, JDELH1, JDELH2,
// DELHIN and the report lines.  AF_STOP ("** XCDELH must be 0..1").
[[nodiscard]] int dhini();

// New-parameters file "params." + case: remaining prescribed mode changes
// RMOD, RPOS and optional new flow conditions.  The first record's counts
// must be the case's NMOD and NPOS in magnitude (a negative count gives the
// values of its kind as changes, a positive one as new amplitudes).  A
// missing file does nothing; AF_STOP with a message naming the file and its
// line on counts that are not the case's, on a record that does not read or
// that has an item after its last value (a slash ends a record, a label may
// follow "|" or "!"), and on any line after the flow conditions.
[[nodiscard]] int readop();

// Start of a fresh flow field: freestream density, speed and enthalpy in
// every cell outside the elements; INITFL = 1.
void rqinit();

// Index tables of /c14/ from the state's counts.  AF_STOP
// ("INDINI: KBNFIX array overflow.") when a side would get a fifth fixed
// node.
[[nodiscard]] int indini();

// Inverse-segment blending functions (mixed-inverse cases), the
// boundary-layer coordinate and the wake-line splines of every element.
// AF_STOP ("Illegal ISPRES trigger").
[[nodiscard]] int xysini();

// Arc length SW, spline derivatives XWP, YWP and total length SWTOT of the
// wake line of element k.
[[nodiscard]] int spwake(int k);

// ---------------------------------------------------------------------------
// The steps of one Newton iteration and of the finish.
// ---------------------------------------------------------------------------
[[nodiscard]] int mfcalc(); // stream-tube mass fractions
[[nodiscard]] int ncalc();  // node movement directions and fields
[[nodiscard]] int blnorm(); // boundary-layer normal lines
[[nodiscard]] int geosen(); // geometric sensitivities
[[nodiscard]] int gnset();  // geometry-mode table
[[nodiscard]] int pnset();  // position-mode node motion
[[nodiscard]] int sglin();  // line-fraction linearisation for position modes
[[nodiscard]] int setht();  // cell total enthalpy
[[nodiscard]] int setup0(); // preliminary Euler assembly
[[nodiscard]] int setup();  // main Euler assembly
[[nodiscard]] int setbl();  // boundary-layer set-up and coupling
[[nodiscard]] int setbc();  // boundary-condition rows
[[nodiscard]] int solve();  // block elimination
// Newton update; apply = true applies the relaxed change.  Leaves the six
// convergence measures RMSDA .. DVMAX and LREGRID.
[[nodiscard]] int update(bool apply);
// Global sensitivities and forces after the loop; KADU_SENS_FAILED when a
// design variable's response could not be stored (its line printed).
[[nodiscard]] int glosen();
// Sensitivity file: `name` itself for inum 0, else `name` to its first
// blank, "_" and the two-digit inum (1..99).  Written under a temporary
// name beside it and renamed; KADU_SENS_FAILED with "SNWRIT: cannot write",
// the name and the reason when that fails (a former file stays).
[[nodiscard]] int snwrit(const std::string &name, int inum);
// The sensitivity file written to `file`'s temporary and closed, both
// checked, but not put in place: af_place_file (af_state.h) renames it onto
// its target.  KADU_SENS_FAILED with "SNWRIT: cannot write", the target
// and the reason when that fails (the temporary removed).
[[nodiscard]] int snwrit_file(UG_Atomic_File &file);
// The line of a sensitivity file that could not be written: "SNWRIT: cannot
// write <name>: <strerror(error)>" (no reason for error 0).
void snwrit_failed(const std::string &name, int error);
[[nodiscard]] int ldcalc(); // forces of the stored state
[[nodiscard]] int dvcalc(); // viscous drag
[[nodiscard]] int dwcalc(); // wave drag
// Grid coarsening / refinement: done = whether the grid changed.  A refusal
// is not a stop: it prints its reason and returns AF_OK with done = false.
[[nodiscard]] int halve(bool &done);
[[nodiscard]] int double_(bool &done);
// Boundary-layer coordinate XI of every side (and its position-mode
// sensitivity).
[[nodiscard]] int xicalc();

// ---------------------------------------------------------------------------
// Diagnostics and routines that no step of a run calls.
// ---------------------------------------------------------------------------

// Prints column c of the Newton right-hand sides (rhs.RHS: 0 the final
// change, 1 the solution of the residual, g+1 that of global variable g) on
// channel `unit` (the terminal when it is not open): the field rows of every
// station and, in a viscous case, the boundary-layer rows.  AF_STOP
// ("SHORHS: Column out of range:") for a column outside the block.
[[nodiscard]] int shorhs(int unit, int c);
// Writes the boundary-layer variables of every side (station, XI, UEDGE,
// shape factor, THETA, CTAU for stations ILE+1 .. II-1) to the text file
// "bldmp<s>.<case>", then returns AF_STOP without a message: the run ends
// and the state is not written.  A file that cannot be written gets the
// line "BLDMP: Cannot write file <name>".
[[nodiscard]] int bldmp();
// Reads the files of bldmp back: UEDGE, THETA, CTAU and DSTAR = THETA times
// the shape factor (a null value keeps the present one).  Every file is read
// before anything is stored: a missing or short one gets a line naming it
// and AF_STOP, the state unchanged.
[[nodiscard]] int blget();
// Cross-stream width of cell (i, j): its mean cross-stream edge projected
// on the normal of its mean streamwise edge.
void area(int i, int j, double &a);
// Wall-suction distribution of every side (c11 CSUC, VSUC, SUCSRC) from the
// state's suction table; with c10.LSUCT false only clears them.
void setsuction();

// ---------------------------------------------------------------------------
// The step table and the program entry.
// ---------------------------------------------------------------------------
struct KaduSteps {
  int (*init)();
  int (*indini)();
  int (*xysini)();
  int (*halve)(bool &done);
  int (*double_)(bool &done);
  int (*mfcalc)();
  int (*ncalc)();
  int (*blnorm)();
  int (*geosen)();
  int (*gnset)();
  int (*pnset)();
  int (*sglin)();
  int (*setht)();
  int (*setup0)();
  int (*setup)();
  int (*setbl)();
  int (*setbc)();
  int (*solve)();
  int (*update)(bool apply);
  int (*smove)(int kiter, double sref, double denmin);
  int (*glosen)();
  int (*snwrit)(UG_Atomic_File &file); // snwrit_file
  int (*ldcalc)();
  int (*dvcalc)();
  int (*dwcalc)();
  // Called after each step of putting the state and sensitivity files in
  // place, with the step's name ("state written", "sensitivities written",
  // "former sensitivities removed", "state in place", "sensitivities in
  // place"); does nothing in a run.  A stand-in stops the process there.
  void (*commit_step)(const char *done);
};

// The table the driver calls through (process-wide, for the whole run).
KaduSteps &kadu_steps();
// The table of the real routines.
KaduSteps kadu_default_steps();

// Exit status of a run that wrote its state but stopped at its iteration
// count short of convergence (after the line "Not converged after ..."),
// and of one that diverged and left the state it started from (after the
// line "Diverged after ...").
constexpr int KADU_EXIT_NOT_CONVERGED = 2;

// Status of glosen and snwrit when the sensitivities or the sensitivity
// file could not be made (their line printed): the driver still writes the
// state file and then ends with status 1.
constexpr int KADU_SENS_FAILED = 3;

// The program: argv[1] the case suffix, argv[2] the optional iteration
// count.  Returns the exit status: 0 after the state file was written (the
// last iteration converged, or none ran), KADU_EXIT_NOT_CONVERGED after it
// was written short of convergence or left unchanged by a run that
// diverged, 1 after a stop (message printed, the former state file left as
// it was).
[[nodiscard]] int kadu_main(int argc, const char *const *argv);
