#pragma once
// The parameter file "kadu." + case suffix: the run options of a case.
//
// Ten short text lines, written by the grid generator with mswrit and read
// once by the solver at start-up with msread:
//   1 variable codes            6 XTR1 XTR2 per element
//   2 constraint codes          7 MCRIT MUCON
//   3 MACHin CLIFin ALFAin      8 ISMOVE ISPRES            (optional)
//   4 ISMOM IFFBC [DOUXin DOUYin SRCEin]   9 NMODN NPOSN  (optional)
//   5 REYNin ACRIT [KTRTYP]    10 ISDELH XCDELH PTRHin ETAH (optional)
// Comment lines ('!' or '#' first) and blank lines may stand anywhere; a
// value line may end in a "| names" or "! text" comment.  The angle of
// attack is written in degrees and held in radians.

#include "af_state.h"

#include <cstdint>
#include <string>

constexpr int NGLX = 65; // most variable or constraint codes
constexpr double AF_DEGREE = 0.017453292519943295;

// The values of a parameter file.  After msread the driver keeps ACRIT,
// MCRIT, MUCON in RSTATE words 57, 15, 16, KTRTYP in ISTATE word 17, and
// NMODN, NPOSN as NMOD, NPOS (ISTATE words 10, 11).
struct MsParams {
  int32_t IGVAR[NGLX] = {}; // variable codes, NVAR in use
  int32_t NVAR = 0;
  int32_t IGCON[NGLX] = {}; // constraint codes, NCON in use
  int32_t NCON = 0;
  double MACHin = 0, CLIFin = 0, ALFAin = 0; // ALFAin in radians
  int32_t ISMOM = 0, IFFBC = 0;
  double DOUXin = 0, DOUYin = 0, SRCEin = 0;
  double REYNin = 0, ACRIT = 0;
  int32_t KTRTYP = 1;
  double XTR[2 * NBX] = {}; // forced transition per side, chord fraction
  double MCRIT = 0, MUCON = 0;
  int32_t ISMOVE = 999, ISPRES = 999; // 999: not given
  int32_t NMODN = 0, NPOSN = 0;
  int32_t ISDELH = 0;
  double XCDELH = 0, PTRHin = 1, ETAH = 1;
  // Where msread found them (not written by mswrit): the file line of each
  // value line 1..10 (0 when the file ended before it), and the transition
  // type as line 5 gives it (1 when it gives none).
  int32_t LINE[10] = {};
  double KTRTYP_given = 1;
};

// Reads the parameter file.  A non-blank `name` is opened on channel `unit`
// (it must exist); a blank name reads from the file open on `unit`; the unit
// is closed at the end in every case.  maxcodes (<= NGLX) limits the codes of
// lines 1 and 2; nbl (1..NBX) is the element count.  Optional values take
// their defaults (DOUXin DOUYin SRCEin 0, KTRTYP 1, XTR 1.0, ISMOVE ISPRES
// 999, NMODN NPOSN 0, ISDELH 0, XCDELH 0, PTRHin ETAH 1); values with no
// default that a line does not give (ISMOM, IFFBC, REYNin, ACRIT) keep what
// p held.  A code 16 before a code 5 in line 1 is exchanged with the first
// such 5 (once).  error is set when a line's numbers could not be parsed or
// hold a decimal comma (af_decimal_comma_item); *error_line (when given)
// then gets the file line of the first such line, otherwise 0, and
// *error_why (when given) the reason naming the item (af_number_refusal),
// otherwise an empty text.  Returns AF_OK, or AF_STOP with a message
// ("MSREAD: ...") when the file cannot be opened, ends before line 8, or
// line 3, 7, 8 or 9 is malformed or holds a decimal comma.
[[nodiscard]] int msread(int unit, const std::string &name, bool &error, int maxcodes, int nbl, MsParams &p,
                         int *error_line = nullptr, std::string *error_why = nullptr);

// Writes the parameter file in fixed columns (the bar of each comment in
// column 33 for one element).  A non-blank `name` is created or replaced; a
// blank name writes to the file open on `unit`; the unit is closed at the
// end; a named file is replaced only once the new one is complete.  All
// codes of a list go on one line; an empty list is written as
// " ! none", which msread reads as no codes.  Line 10 is written only when
// 0 < ISDELH <= 2*nbl.  AF_OK, or AF_STOP with a message when nbl or a code
// count is out of range or the file cannot be written.
[[nodiscard]] int mswrit(int unit, const std::string &name, int nbl, const MsParams &p);
