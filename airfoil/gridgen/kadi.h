#pragma once
// kadi, the interactive streamline-grid generator: its own state blocks, the
// blade and grid-parameter files, and the program itself as a library
// function.
//
// kadi reads one blade element ("blade." + case) and optional grid
// parameters ("gridpar." + case), solves the panel flow round the element
// (panel.h), and then works from a numbered menu on standard input.  All
// state lives in process-wide blocks for the whole run: the solver-state
// blocks of af_state.h (which the state file carries), the panel blocks of
// panel.h and the blocks below, which are kadi's alone.  Where kadi's own
// names differ from the solver's, af_state.h's name table gives both; kadi
// reaches those words through the solver-side members:
//
//   element count NELEM  NBL()            point count NBPT   stati.NPT(1)
//   case name CASNAM     stati.CASENM     blade points  statr.XPT YPT (and
//   domain box           stats.RSTATE(40..43)  XPTS YPTS SPT: XB YB XBP YBP SB)
//   domain height        SREF()           X-spacing parameter  RSTATE(74)
//   alpha (radians)      RSTATE(31)       circulation   RSTATE(30)
//   DOUXin, DOUYin       RSTATE(35, 36)   vortex centre RSTATE(38, 39)
//   XLE YLE XTE YTE      stats.UEL1..UEL4
//   Snose (leading edge, lefind)          stats.TEL4
//   Scmax (largest curvature, nsfind)     stats.TEL5
//
// Every routine that can end the run prints its message and returns AF_STOP
// up to kadi_run, which closes the plot output and returns status 1.  At the
// end of standard input every question keeps its value and every menu acts
// as its exit, so a scripted run always ends.

#include "af_io.h"
#include "af_state.h"

#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// kadi's own blocks.
// ---------------------------------------------------------------------------

// /comc/: the command line and the output suffix.  SUFFIX keeps at most 32
// characters; option 15 changes it.
struct Comc {
  std::string ARGCASE; // argument 1: the case (gridpar.<ARGCASE>)
  std::string ARGOUT;  // argument 2, or ARGCASE: the blade file's suffix
  std::string SUFFIX;  // suffix of every file written
};

// /coml/: run-wide flags.
struct Coml {
  bool LSPACE = false; // the per-element spacing values are defined
  bool LPLOT = false;  // a plot page is open
  bool LWFAIL = false; // a file could not be written (the run ends with status 1)
};

// /grdi/: integer grid parameters (gridpar keys N I O T B M) and the panel
// count per element.
struct Grdi {
  int NSIDE = 181, NINL = 41, NOUTL = 41, NTOP = 23, NBOT = 17, NBETW = 13;
  int KPSOL = 2;
  AfVec<int, NBX> NPANEL;
  // Streamtube flags of the grid: KSTRM(j) = 1 marks the tube from
  // streamline j-1 to j as an element slit (no cross-stream grid line is
  // drawn across it).
  AfVec<int, JX> KSTRM;
};

// /grdr/: real grid parameters (gridpar keys E A S and the per-element
// spacing values), blade analysis results and the domain levels of the
// streamline generation.
struct Grdr {
  double GPI = 3.141592653589793;
  double RPAR8 = 1.3;
  double SIDEXP = 0.4, ASPLE = 2.5, ALFINI = 999.0;
  // Where ASPLE came from, for the message when its spacing cannot be met:
  // the grid-parameter file's name, "the editor", or empty (the default).
  std::string ASPSRC;
  AfVec<double, NBX> DSRLE, DSRTE, CURVEX, SUPL1, SUPL2, SLOL1, SLOL2, RUPL, RLOL;
  AfVec<double, NBX> CHLEN; // chord of each element
  double XINSHF = 0.0;      // inlet shift of the streamline generation
  double XGINL = 0, XGOUT = 0, YGBOT = 0, YGTOP = 0;
  AfVec<double, NBX> PANP1, PANP2;
};

// /plti/, /pltr/: plot devices and sizes.
struct Plti {
  int IDEVS = 1; // screen device code (0 with "noplot")
  int IDEVH = 2; // hardcopy device code
  int IPLUNIT = 0;
};
struct Pltr {
  double PLSIZE = 10.0, PLASP = 0.75, CHGT = 0.021, PLWFR = 0.7;
  double XPMIN = 0, YPMIN = 0, XPMAX = 0, YPMAX = 0;
  double XPOFF = 0.0, YPOFF = 0.0, PSCALE = 1.0;
};

extern Comc comc;
extern Coml coml;
extern Grdi grdi;
extern Grdr grdr;
extern Plti plti;
extern Pltr pltr;

// Puts every kadi block (and the solver-state and panel blocks) back to its
// program-start value.
void kadi_reset();

// ---------------------------------------------------------------------------
// Terminal helpers (af_io.h's terminal).
// ---------------------------------------------------------------------------

// Writes text as it stands (no line end added) and flushes.
void kadi_put(const std::string &text);
// Reads one line from the terminal (line end removed).  AF_OK, or
// AF_END_OF_INPUT at the end of the input (line empty).
[[nodiscard]] int kadi_read_line(std::string &line);
// Read one line and up to n integers (reals) from it, as readi and readr
// do (af_prompt.h), and say why when the line is no list of numbers
// (" ** Not a number: ", " ** Not a whole number: " or " ** Not a finite
// number: " with the answer).
[[nodiscard]] int kadi_readi(int n, int32_t *vals, bool &fail);
[[nodiscard]] int kadi_readr(int n, double *vals, bool &fail);
// The case name as a string without trailing blanks.
std::string kadi_case_name();
// Sets the 32-character, blank-padded case name.
void kadi_set_case_name(const std::string &name);
// A file that could not be written: prints "File WRITE error:  <name>:
// <reason>" (af_reason of the errno value `e`) and sets LWFAIL.
void kadi_write_failed(const std::string &name, int e);

// ---------------------------------------------------------------------------
// Blade file "blade." + suffix.
// ---------------------------------------------------------------------------

// Parses one blade file into the element geometry (XPT, YPT, NPT, NBL), the
// case name and the domain box; counter-clockwise order is enforced, and a
// point given twice or more in a row is kept twice (a corner), with a note
// naming its line; point lines that all give the same third number (z)
// are read as x y, with one note.  A first line of one number is the case
// name, with a note.  A file that cannot be opened or read leaves NBL = 0
// after its message.  AF_STOP when an element has more than IBX points, a
// second element starts, a coordinate line gives fewer than two numbers (a
// separator, x = 999, may give its x alone) or an item after x and y (a
// decimal comma, a z unlike the first point line's), a point is given
// twice at either end of an element, the first point line holds the point
// counts of a file that gives each surface from the leading edge, or a
// domain line more than five numbers; each names the file and its line.
// The corner and z-column notes are held and printed only for a file that
// is taken; the case-name note is printed at once.
[[nodiscard]] int readbl(const std::string &name);
// Start-up read: "blade." + ARGOUT, else ARGOUT itself; asks for a case name
// when the file gives none; analyses the element (arc length, splines,
// leading and trailing edge, chord, largest-curvature point, XINSHF).
// AF_STOP with "READAI: No usable airfoil element" when no element was read
// or it has fewer than 4 points or no area, and on the spline stops.
[[nodiscard]] int readai();
// Menu option 13: writes "blade." + SUFFIX (asks before overwriting).  The
// file is written whole or not at all; a failed write prints the file and
// the reason and sets LWFAIL.  Always AF_OK.
[[nodiscard]] int blout();

// ---------------------------------------------------------------------------
// Grid parameters "gridpar." + case.
// ---------------------------------------------------------------------------

// True for an angle of attack the streamlines can take (degrees, |alpha|
// below 90, or 999: none given); otherwise prints " alpha must lie between
// -90 and 90 degrees: " with the value and returns false.
[[nodiscard]] bool kadi_alpha_ok(double alpha);
// Keyed defaults and the six refinement values per element.
void defpar();
// Reads "gridpar." + ARGCASE when it exists (sets LSPACE).  Out-of-range
// counts are refused with a message and keep their values; CURVEX is
// floored at 0.0001.  A file of which a record does not read, or which ends
// before its last record, is used not at all: "Grid parameter file read
// error:  " with the file, the line and why, and the defaults.
void getpar();
// Menu option 8: writes "gridpar." + SUFFIX whole or not at all (LWFAIL set
// when it could not).
void savpar();
// Menu option 7: the key,value editor.  Returns on an empty command or at
// the end of the input.
void modpar();

// ---------------------------------------------------------------------------
// Solver case files.
// ---------------------------------------------------------------------------

// Start-up defaults of the solver-state words (free stream at Mach 0.05,
// gamma 1.4, and the other words the solver expects set).
void init_solver_state();
// Menu option 14: sets ACRIT 9, KTRTYP 1, MCRIT 0.97, MUCON -1.2, no modes,
// and writes "kadu." + SUFFIX with the default codes 3 4 5 7.  AF_OK, or
// AF_STOP after the writer's message (the file is then left as it was).
[[nodiscard]] int msout();

// ---------------------------------------------------------------------------
// The program.
// ---------------------------------------------------------------------------

// The streamline block of start-up and option 1: combines the panel
// solution for ALFINI (degrees; 999: zero), prints alpha and CL, sets the
// circulation and the domain levels, traces the skeleton lines, fits their
// splines and builds the crossing table and the normal lines.
[[nodiscard]] int kadi_streamline_block();

// The whole program: start-up, panel solution, menu.  Returns the exit
// status: 0 after the menu's exit, 1 after a stop or a usage error, after
// a file (a case file or the PostScript file) could not be written, and
// when the input ended with a grid not saved to kdat.<SUFFIX>.
[[nodiscard]] int kadi_run(int argc, const char *const *argv);
