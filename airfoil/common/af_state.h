#pragma once
// The restartable state of an airfoil case: the state blocks and the state
// file that carries them.
//
// The whole state of a case lives in three process-wide blocks of fixed-size
// arrays, `stati` (integers and the case name), `statr` (grid-sized real
// arrays) and `stats` (real scalars and small tables).  The grid generator
// fills them and writes the state file "kdat." + case suffix with `output`;
// the solver reads that file once at start-up with `input`, iterates, and
// writes it again before it stops.  Both programs link this one definition,
// so a file written by either is read by the other.
//
// Layout.  Every block is a plain sequence of 4-byte integers or 8-byte
// reals with no padding; a member's place ("word", counted from 1) is fixed
// and checked below by static_assert, because the solver and grid-generator
// code number some words directly.  Arrays are 1-based and stored column by
// column (first index fastest), and are reached through operator():
//
//     statr.X(i, j)          node i of streamline j
//     statr.AMPA(i, k, s)    station i, frequency index k (0..24), side s
//     stati.ISTATE(1)        or the named accessor II()
//
// `data()` / `col(j)` give a pointer to entry 1 (of column j) for routines
// that take plain arrays, such as the spline library.  Indices are checked
// by assert in debug builds.
//
// Lifetime: the blocks exist for the whole run; nothing allocates them.
// They are not thread-safe; the airfoil programs are single-threaded.

#include "af_storage.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

class UG_Atomic_File; // ug_atomic_file.h

// ---------------------------------------------------------------------------
// Array limits (fixed at build time; the names appear in messages).
// ---------------------------------------------------------------------------
constexpr int IX = 501;     // grid points along a streamline (index i)
constexpr int JX = 80;      // streamlines (index j)
constexpr int NBX = 1;      // airfoil elements (index n); sides s = 2n-1, 2n
constexpr int IBX = 2 * IX; // input surface points of one element
constexpr int NFRQX = 24;   // highest frequency index of the full e^n tables
constexpr int NTBX = 7;     // rows per side of the small side table
constexpr int NMODX = 40;   // geometry-mode degrees of freedom
constexpr int NPOSX = 6;    // element-position degrees of freedom
constexpr int NSCTX = 4;    // wall-suction locations
constexpr int NISTAT = 31;  // words of ISTATE
constexpr int NRSTAT = 203; // words of RSTATE

// ---------------------------------------------------------------------------
// 1-based fixed arrays (standard layout: the block layout is the storage).
// ---------------------------------------------------------------------------
template <class T, int N> struct AfVec {
  T v[N];
  T &operator()(int i)
  {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  const T &operator()(int i) const
  {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  T *data() { return v; }
  const T *data() const { return v; }
  [[nodiscard]] static constexpr int size() { return N; }
};

// (N1, N2) array, first index 1..N1 fastest, second index L2..L2+N2-1.
template <class T, int N1, int N2, int L2 = 1> struct AfMat {
  T v[N1 * N2];
  T &operator()(int i, int j)
  {
    assert(i >= 1 && i <= N1 && j >= L2 && j < L2 + N2);
    return v[(i - 1) + N1 * (j - L2)];
  }
  const T &operator()(int i, int j) const
  {
    assert(i >= 1 && i <= N1 && j >= L2 && j < L2 + N2);
    return v[(i - 1) + N1 * (j - L2)];
  }
  T *col(int j)
  {
    assert(j >= L2 && j < L2 + N2);
    return v + N1 * (j - L2);
  }
  const T *col(int j) const
  {
    assert(j >= L2 && j < L2 + N2);
    return v + N1 * (j - L2);
  }
  T *data() { return v; }
  [[nodiscard]] static constexpr int size() { return N1 * N2; }
};

// (N1, L2:L2+N2-1, N3) array, first index fastest.
template <class T, int N1, int L2, int N2, int N3> struct AfArr3 {
  T v[N1 * N2 * N3];
  T &operator()(int i, int k, int s)
  {
    assert(i >= 1 && i <= N1 && k >= L2 && k < L2 + N2 && s >= 1 && s <= N3);
    return v[(i - 1) + N1 * ((k - L2) + N2 * (s - 1))];
  }
  const T &operator()(int i, int k, int s) const
  {
    assert(i >= 1 && i <= N1 && k >= L2 && k < L2 + N2 && s >= 1 && s <= N3);
    return v[(i - 1) + N1 * ((k - L2) + N2 * (s - 1))];
  }
  [[nodiscard]] static constexpr int size() { return N1 * N2 * N3; }
};

// ---------------------------------------------------------------------------
// /stati/: integers and the case name.
// ---------------------------------------------------------------------------
struct Stati {
  // Known words: 1 II, 2 JJ, 3 NBL, 4 KELFW, 5 IFW1, 6 IFW2, 9 ITOTAL,
  // 10 NMOD, 11 NPOS, 12 NSUC, 14 (set to 1 by the streamtube set-up),
  // 15 LEVEL, 16 LCONV (true = -1), 17 KTRTYP.  The others are carried as
  // they are.
  AfVec<int32_t, NISTAT> ISTATE;
  AfVec<int32_t, 2 * NBX> LSIDE; // side-table rows in use per side (<= NTBX)
  // Per element: streamline of the upper (first) side (the lower side's is
  // JELS-1, or JJ when JELS is 1), leading-edge station, wake points, surface
  // grid points, input surface points (<= IBX), sixth index (carried).
  AfVec<int32_t, NBX> JELS, ILE, NWAKE, NSURF, NPT, IELX6;
  // Per side: ISID1, IFIXS (offset of a fixed boundary-layer node, 0 = none),
  // ISID3.
  AfVec<int32_t, 2 * NBX> ISID1, IFIXS, ISID3;
  // Per side: highest frequency index in use (0..NFRQX); -1 means none.
  AfVec<int32_t, 2 * NBX> KFREQ;
  AfVec<int32_t, NSCTX> ISUCS; // side of each suction location
  // Per-cell equation flags: cell (i, j) is bit (j-1) mod 30 of
  // ISTFLG((j-1)/30 + 1, i).
  AfMat<int32_t, 3, IX> ISTFLG;
  char CASENM[32]; // case name, blank-padded
};

// ---------------------------------------------------------------------------
// /statr/: grid-sized real arrays.
// ---------------------------------------------------------------------------
struct Statr {
  AfMat<double, IX, JX> X, Y;     // grid nodes, point i of streamline j
  AfMat<double, IX, JX> QC1, QC2; // density, stagnation enthalpy of cell (i, j)
  AfVec<double, JX> SLV;          // outlet weight of streamtube j
  AfMat<double, IX, 2 * NBX> SVC; // prescribed wall pressure, side station m
  // Input surface points of each element, their arc-length derivatives and
  // arc length; NPT(n) in use.
  AfMat<double, IBX, NBX> XPT, YPT, XPTS, YPTS, SPT;
  AfMat<double, IX, 2 * NBX> SVA; // arc-length fraction of side station m
  // Per element: EW1; EW2 wake arc-length fraction (0 first, 1 last point);
  // XW, YW wake points; EW5 wake gap at the wake's grid stations; EW6.
  AfMat<double, IX, NBX> EW1, EW2, XW, YW, EW5, EW6;
  AfMat<double, IX, 2 * NBX> SVB; // present offset of the wall streamline
  AfMat<double, IX, 2 * NBX> BLV1, BLV2, BLV3, BLV4, BLV5, BLV6, BLV7, BLV8;
  AfMat<double, IX, 2 * NBX> STW1, STW2, STW3; // work arrays, not in the file
  // Full e^n method: per station, frequency index and side.
  AfArr3<double, IX, 0, NFRQX + 1, 2 * NBX> AMPA, AMPB;
};

// ---------------------------------------------------------------------------
// /stats/: real scalars and small tables.
// ---------------------------------------------------------------------------
struct Stats {
  // Known words (see the name table below): 7..10, 12, 14, 15 MCRIT,
  // 16 MUCON, 21..26 freestream, 27 SREF, 30 circulation, 31 alpha, 34..39,
  // 42, 43, 44..49 forces, 50, 53..56 PFW0..PFW3, 57 ACRIT, 74 smoother
  // spacing base, 75..80 convergence measures, 81..84.
  AfVec<double, NRSTAT> RSTATE;
  AfMat<double, NTBX, 2 * NBX> STB1, STB2, STB3, STB4, STB5; // LSIDE(s) rows in use
  AfVec<double, 2 * NBX> SDA, SDB;
  // Per element; TEL1 the arc length the SVA fractions start from, TEL3 the
  // wake arc length.
  AfVec<double, NBX> TEL1, TEL2, TEL3, TEL4, TEL5;
  AfVec<double, NBX> UEL1, UEL2, UEL3, UEL4;
  AfVec<double, 2 * NBX> SDC, SDD;
  double FREQ_[(NFRQX + 1) * 2 * NBX]; // use FREQ(k, s) below
  AfVec<double, NBX> VEL1, VEL2, VEL3, VEL4, VEL5;
  // One word the file does not carry; it keeps the mode tables at the word
  // positions that the solver and grid-generator code number directly.
  double SPARE;
  AfVec<double, NMODX> GMS1, GMS2, GMS3, GMS4, GMS5, GMS6; // per mode
  AfVec<double, NPOSX> PMS1, PMS2, PMS3, PMS4, PMS5, PMS6; // per position
  AfVec<double, NMODX> GMODA;                              // current mode amplitudes
  AfVec<double, NPOSX> PMODA;                              // current position amplitudes
  AfVec<double, NSCTX> QSUC;                               // suction strength
  AfMat<double, 2, NSCTX> XSUC;                            // start and end of each suction interval

  // FREQ(k, s): frequency k = 0..NFRQX of side s.
  double &FREQ(int k, int s)
  {
    assert(k >= 0 && k <= NFRQX && s >= 1 && s <= 2 * NBX);
    return FREQ_[k + (NFRQX + 1) * (s - 1)];
  }
  const double &FREQ(int k, int s) const
  {
    assert(k >= 0 && k <= NFRQX && s >= 1 && s <= 2 * NBX);
    return FREQ_[k + (NFRQX + 1) * (s - 1)];
  }
};

extern Stati stati;
// Mapped apart from the other blocks (af_storage.h); defined here, ahead of
// every alias of its members, so that it is set before them.
inline Statr &statr = af_static_block<Statr>("statr");
extern Stats stats;

// Named words of ISTATE and RSTATE.
// clang-format off
inline int32_t &II() { return stati.ISTATE(1); }
inline int32_t &JJ() { return stati.ISTATE(2); }
inline int32_t &NBL() { return stati.ISTATE(3); }
inline int32_t &KELFW() { return stati.ISTATE(4); }
inline int32_t &IFW1() { return stati.ISTATE(5); }
inline int32_t &IFW2() { return stati.ISTATE(6); }
inline int32_t &ITOTAL() { return stati.ISTATE(9); }
inline int32_t &NMOD() { return stati.ISTATE(10); }
inline int32_t &NPOS() { return stati.ISTATE(11); }
inline int32_t &NSUC() { return stati.ISTATE(12); }
inline int32_t &LEVEL() { return stati.ISTATE(15); }
inline int32_t &LCONV() { return stati.ISTATE(16); }
inline int32_t &KTRTYP() { return stati.ISTATE(17); }
inline double &MCRIT() { return stats.RSTATE(15); }
inline double &MUCON() { return stats.RSTATE(16); }
inline double &SREF() { return stats.RSTATE(27); }
inline double &ACRIT() { return stats.RSTATE(57); }
// clang-format on

// Word k (counted from 1) of a block, for code that numbers words directly.
inline int32_t &stati_word(int k)
{
  assert(k >= 1 && k <= static_cast<int>(offsetof(Stati, CASENM) / 4));
  return reinterpret_cast<int32_t *>(&stati)[k - 1];
}
inline double &statr_word(int k)
{
  assert(k >= 1 && k <= static_cast<int>(sizeof(Statr) / 8));
  return reinterpret_cast<double *>(&statr)[k - 1];
}
inline double &stats_word(int k)
{
  assert(k >= 1 && k <= static_cast<int>(sizeof(Stats) / 8));
  return reinterpret_cast<double *>(&stats)[k - 1];
}

// ---------------------------------------------------------------------------
// Word positions, and the names that the solver and grid-generator code use
// for the same words.  One storage, three vocabularies: code written from
// either side reaches these members through this table (or stati_word /
// statr_word / stats_word); there is no second copy of any block.
// Positions hold for NBX = 1.
//
// /stati/ (4-byte words)
//   word  here             solver code            grid-generator code
//   1     II               II                     NNLINE
//   2     JJ               JJ                     NSLINE
//   3     NBL              NBL                    NELEM
//   4     KELFW            IELINV                 free-wall element
//   5, 6  IFW1, IFW2       IINV1, IINV2           free-wall endpoint stations
//   7, 8  ISTATE(7), (8)   IBLINI, INITFL         (cleared at start-up)
//   9     ITOTAL           ITOT                   Newton-iteration count
//   10,11 NMOD, NPOS       NMOD, NPOS             NMODN, NPOSN
//   12    NSUC             NSUC                   -
//   14    ISTATE(14)       -                      option (see note a)
//   15,16 LEVEL, LCONV     LEVEL, LCONV           (cleared before writing)
//   17    KTRTYP           KTRTYP                 KTRTYP
//   18-20 ISTATE(18..20)   IDELH, JDELH1, JDELH2  -
//   32    LSIDE            NTEP                   NNOR
//   34    JELS             JWALL                  JWALL
//   35    ILE              ILEK                   ILEN
//   36    NWAKE            NWAKE                  NWAKE
//   37    NSURF            NWALL                  NSURF
//   38    NPT              NPT                    NBPT
//   39    IELX6            IELFLG                 corner index
//   40    ISID1            NSTAG                  NWALL (per side)
//   42    IFIXS            KCORN                  ICORN
//   44    ISID3            ITRANS                 trailing-edge node + 2
//   46    KFREQ            NFREQ (note b)         (set to 0)
//   48    ISUCS            ISSUC                  -
//   52    ISTFLG           -                      integer table (3, IX)
//   1555  CASENM           case name              CASNAM
//
// /statr/ (8-byte words)
//   1       X                  X                    XG
//   40081   Y                  Y                    YG
//   80161   QC1                RHOC                 CELLV1
//   120241  QC2                HTC                  CELLV2
//   160321  SLV                MF                   mass fraction, DPSLEV
//   160401  SVC                FRACB (note c)       specified surface pressure
//   161403  XPT YPT XPTS YPTS SPT   XB YB XBP YBP SB    XB YB XBP YBP SB
//   166413  SVA                FRAC                 SG
//   167415  EW1                UFRAC                SINL
//   167916  EW2                WFRAC                SOUTL
//   168417  XW, YW (168918)    XW, YW               XW, YW
//   169419  EW5                GAP                  wake gap
//   169920  EW6                -                    -
//   170421  SVB                DSOFF                BLV1 (note g)
//   171423  BLV1..BLV8         THETA DSTAR UEDGE CTAU RHO0FS TAUW DISS THSTAR
//                                                   BLV2..BLV8 = BLV1..BLV7 (note g)
//   179439  STW1..STW3         -                    -
//   182445  AMPA               AMPF                 D table
//   207495  AMPB               BXFK                 E table
//
// /stats/ (8-byte words)
//   7..12   RSTATE             RHO0 P0 QSTAR PSTAR RSTAR GAMMA
//   14      RSTATE(14)         HSUTH
//   15, 16  MCRIT, MUCON       MCRIT, MUCON         MCRIT, MUCON
//   17..20  RSTATE             WOFFD WOFFT WDS WTH
//   21..26  freestream         RHOINF QINF HTINF MUINF PINF MINF (note d)
//   27      SREF               PSISPN               domain height
//   28, 29  RSTATE             MFREF, REYN          -, Reynolds number
//   30, 31  circulation, alpha CIRC, ALFA           same
//   34..37  RSTATE             PREX DOUX DOUY SRCE  -, DOUXin DOUYin SRCEin
//   38, 39  far-field point    XROT, YROT           vortex centre
//   40, 41  RSTATE             -                    Xinl, Xout
//   42, 43  wall heights       PSIBOT, PSITOP (note e)  Ybot, Ytop
//   44..49  forces             LIFT CDP CMOM CDW CDV CDF
//   50      RSTATE(50)         WSETUP
//   53..56  PFW0..PFW3         PDX0 PDX1 PDD0 PDD1
//   57      ACRIT              ACRIT                ACRIT
//   58      RSTATE(58)         VERSN
//   59..73  RSTATE             SENA(1..5) SENM(1..5) SENR(1..5): CL CM CDW
//                              CDV CDF per alpha, Mach, Reynolds number
//   74      smoother base w    -                    X-spacing parameter
//   75..80  convergence        RMSDA RMSDR RMSDV DAMAX DRMAX DVMAX
//   84, 85  RSTATE             CSETUP, DELH
//   86..92  RSTATE             DMDISK CDDISK FXDISK FYDISK FMDISK XMOM YMOM
//   104     RSTATE(104..183)   YORG                 PSILEV
//   204     STB1..STB5         TEPS TEPX TEPXP TEPY TEPYP  SNOR XNOR XNORS YNOR YNORS
//   274     SDA, SDB (276)     GCOEF1, GCOEF2
//   278     TEL1               SST                  SSTAG
//   279     TEL2               SSTOLD               -
//   280     TEL3               SWTOT                SWAKE
//   281     TEL4               SLE                  Snose
//   282     TEL5               SNOSE                Scmax
//   283     UEL1..UEL4         XLE YLE XTE YTE      XLE YLE XTE YTE
//   287     SDC, SDD (289)     XTRX, XIT            trailing-edge x per side
//   291     FREQ               FREQ                 per-side tables of 25
//   341     VEL1..VEL5         CLEL CDPEL CMEL CDVEL CDFEL
//   346     SPARE              -                    -
//   347     GMS1..GMS6         5 derivatives per mode, then AMOD at 547 (note f)
//   587     PMS1..PMS6         5 derivatives per position, then APOS at 617
//   623     GMODA              RMOD (note f)
//   663     PMODA              RPOS
//   669     QSUC               QSUC
//   673     XSUC               XSUC
//
// Notes on words whose meaning differs between the vocabularies (the
// storage is the same; the code that computes a word defines it):
//   a. stati 14: set to 1 by the streamtube set-up; the grid-generator side
//      tests it for the value 2.
//   b. stati 46: KFREQ is the highest frequency index, -1 = none, and drives
//      the count of frequency records in the state file (KFREQ+1).  Code
//      that thinks of it as a count NFREQ (0 = none) must convert.
//   c. statr 160401: SVC is the prescribed wall pressure of the inverse wall
//      condition; the solver's refinement code calls the same words FRACB.
//   d. stats 24: the freestream viscosity here; the grid generator calls it
//      the freestream speed of sound.
//   e. stats 42, 43: wall heights of the solid-wall far field here;
//      stream-function values of the grid boundaries in the solver code.
//   f. stats 347..668: six sensitivities per mode then GMODA (amplitudes) at
//      623 here; five derivatives, AMOD (amplitudes) at 547 and RMOD
//      (remaining prescribed changes) at 623 in the solver code.
//   g. the grid generator's boundary-layer variables BLV1..BLV8 of a side are
//      the solver's arrays shifted by one, starting at the wall-streamline
//      offset: its BLV1 is SVB (DSOFF) and its BLVk (k = 2..8) is BLV(k-1),
//      so its "BLV6 = 1" is the stagnation density ratio RHO0FS.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// The state file.
//
// A binary record file: every record is a 4-byte little-endian byte count,
// the data and the same count again.  Records in order (counts from earlier
// records): 1 CASENM; 2 ISTATE; 3 RSTATE; 4 per element JELS ILE NWAKE NSURF
// NPT IELX6; per streamline j: SLV(j), then per i X Y QC1 QC2; per element:
// per point XPT YPT XPTS YPTS SPT, per i EW1 EW2 XW YW EW5, then EW6; per
// side: per i SVA SVB SVC, then per i BLV1..BLV8; 8 KFREQ; per side and
// k = 0..KFREQ: FREQ(k,s), AMPA(1..II,k,s), AMPB(1..II,k,s); 10 LSIDE; per
// side: per row STB1..STB5; 12 VEL1..5; 13 TEL1 TEL2 TEL3 TEL5 TEL4; 14
// UEL1..4; 15 per side SDA SDB SDC SDD; 16 (NMOD > 0) per mode GMS1..6
// GMODA; 17 (NPOS > 0) per position PMS1..6 PMODA; 18 per side ISID1 IFIXS
// ISID3; 19 NSUC; 20, 21 (NSUC > 0) ISUCS, per location QSUC XSUC(1..2);
// 22..24 ISTFLG(1..3, 1..II).
// ---------------------------------------------------------------------------

// Writes the state blocks as a state file.  A non-blank `name` is written
// whole (a former file of that name is replaced only once the new one is
// complete) and closed; a blank name writes the records to the file open on
// channel `unit` at its current position and leaves it open.  Negative
// counts are written as zero.  Returns AF_OK; AF_STOP with a message
// ("OUTPUT: ...") when a count in the blocks exceeds its array limit or the
// file cannot be written (nothing is written then, or the former file stays).
[[nodiscard]] int output(int unit, const std::string &name);

// The first half of a named `output`, for a caller that puts the file in
// place itself (with others, in an order of its own): writes the state
// file to `file`'s temporary beside its target and closes it, both checked;
// af_place_file then renames it onto the target.  AF_OK; AF_STOP with the
// message of `output` ("OUTPUT: ... <target> ...") when the counts exceed
// their limits or the file cannot be made or written, the temporary
// removed and the target unchanged.  Called right after `file` was made,
// so that errno still says why it could not be.
[[nodiscard]] int output_file(UG_Atomic_File &file);

// Puts a file written whole and closed (output_file, the solver's
// sensitivity file) in place: renames its temporary onto its target.  False
// with errno set when that fails (the temporary removed, the target
// unchanged); nothing is printed.
[[nodiscard]] bool af_place_file(UG_Atomic_File &file);

// Reads a state file into the blocks.  A non-blank `name` must exist and is
// closed afterwards; a blank name reads from the file open on `unit` at its
// current position and leaves it open.  Every count is checked against its
// array limit and every record's two length markers against the size that
// the earlier records imply, before anything is stored.  The members the
// file carries are replaced; all others keep their values.  Records 22-24
// may be missing: reading stops quietly at the first of them that is absent
// or unreadable, and the flags it would have held keep their values.
// Returns:
//   AF_OK       loaded;
//   AF_NO_FILE  the file cannot be opened: unit := -1, nothing read, no message;
//   AF_STOP     the file is short or malformed, or a count exceeds an array
//               limit ("Array limit NSCTX too small for input" and the
//               like): unit := -1, a message is printed, and the blocks are
//               left exactly as they were.
[[nodiscard]] int input(int &unit, const std::string &name);
