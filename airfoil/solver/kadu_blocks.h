#pragma once
// The flow solver's shared run-time blocks.
//
// Besides the three state blocks that the state file carries (af_state.h,
// with the solver's names in kadu_state.h), the solver keeps its working
// data in named process-wide blocks of fixed-size arrays: the node fields of
// the streamline grid, the lists of global variables and constraints with
// their right-hand-side columns, the prescribed flow conditions, the
// boundary-layer edge fields, the transition tables, the index tables of
// elements and sides, and the sensitivity tables.  Each block is one struct
// with one global instance; its members stand in a fixed order and keep
// their names for every routine that shares them.  Nothing is allocated:
// the blocks are zero at program start and live for the whole run.  The
// solver is single-threaded and no routine is reentrant.
//
// Arrays are indexed as the routines write them: from 1 unless a member's
// comment gives a lower bound, first index fastest.  `FArr` takes one
// `Ext<n, lower>` per dimension:
//
//     c01.DXE(i, j, k)        FArr<double, Ext<IX>, Ext<JX>, Ext<NBX>>
//     c06.DGLOB(-1)           FArr<double, Ext<67, -1>>    (-1..65)
//
// Indices are checked by assert in debug builds.
//
// Right-hand-side columns: column 1 is the Newton residual and global
// variable g has column g+1; `c05` holds each variable's column, 0 when it
// is not active.  Sides: side 2n-1 is the upper and side 2n the lower side
// of element n.

#include "af_param.h"
#include "af_state.h"
#include "af_storage.h"

#include <cassert>
#include <cstdint>
#include <string>

// Highest frequency index of the full e^n tables is NFRQX (af_state.h);
// NGLX (af_param.h) counts right-hand-side columns (the residual and at most
// 64 global variables).

// One dimension of an FArr: N entries from index L.
template <int N, int L = 1> struct Ext {
  static constexpr int n = N;
  static constexpr int lo = L;
};

// A fixed array of any rank stored column by column (first index fastest).
template <class T, class... D> struct FArr {
  static constexpr int rank = sizeof...(D);
  static constexpr int count = (D::n * ...);
  T v[count];

  template <class... I> T &operator()(I... idx) { return v[offset(static_cast<int>(idx)...)]; }
  template <class... I> const T &operator()(I... idx) const { return v[offset(static_cast<int>(idx)...)]; }
  T *data() { return v; }
  const T *data() const { return v; }
  static constexpr int size() { return count; }

  // Position of an index tuple in v (one multiply-add per index, folded at
  // compile time so that it costs no more than hand-written arithmetic).
  template <class... I> static int offset(I... idx)
  {
    static_assert(sizeof...(I) == sizeof...(D), "wrong number of indices");
    int off = 0;
    int stride = 1;
    ((assert(idx >= D::lo && idx < D::lo + D::n), off += (idx - D::lo) * stride, stride *= D::n), ...);
    return off;
  }
};

// Shorthands for the common shapes.
using NodeR = FArr<double, Ext<IX>, Ext<JX>>;                         // (IX, JX)
using SideR = FArr<double, Ext<IX>, Ext<2 * NBX>>;                    // (IX, 2*NBX)
using ElemR = FArr<double, Ext<IX>, Ext<NBX>>;                        // (IX, NBX)
using FreqR = FArr<double, Ext<IX>, Ext<NFRQX + 1, 0>, Ext<2 * NBX>>; // (IX, 0:24, 2*NBX)
using ColR = FArr<double, Ext<NGLX + 1, 0>>;                          // (0:65), index = rhs column

// ---------------------------------------------------------------------------
// /c01/: node arrays, refreshed every Newton iteration.
// ---------------------------------------------------------------------------
struct C01 {
  NodeR NX, NY;                                      // unit direction in which node (i, j) moves
  FArr<double, Ext<IX>, Ext<JX>, Ext<NBX>> DXE, DYE; // per unit stagnation-point arc length of element k
  FArr<double, Ext<IX>, Ext<JX>, Ext<NPOSX>> DXPOS, DYPOS; // per unit amplitude of position mode p
  NodeR DXROT, DYROT; // per unit grid rotation with the angle of attack, damped near the element
  NodeR PGRID;        // static pressure at node (i, j)
  NodeR Q;            // speed of cell (i, j)
  NodeR DHT;          // change of HTC(i, j) per unit actuator-disk jump (0 or 1)
};

// ---------------------------------------------------------------------------
// /c03/: global-variable and constraint lists, iteration counters, switches.
// ---------------------------------------------------------------------------
struct C03 {
  int32_t NCCODE;                           // constraint codes read from the parameter file
  FArr<int32_t, Ext<NGLX>> IGVAR;           // global-variable codes in file order
  FArr<int32_t, Ext<NGLX>> IGCON;           // global-constraint codes in file order
  FArr<int32_t, Ext<NGLX>> KGCON;           // first equation row of the k-th constraint code
  FArr<int32_t, Ext<NMODX>> IGMOD;          // mode number of the m-th geometry-mode variable
  FArr<int32_t, Ext<NPOSX>> IGPOS;          // mode number of the m-th position-mode variable
  FArr<int32_t, Ext<1>, Ext<NPOSX>> IELPOS; // element tied to position mode p
  FArr<int32_t, Ext<NPOSX>> NELPOS;         // elements tied to position mode p (0 or 1)
  int32_t NRHS;                             // right-hand-side columns, NGVAR + 1 (<= NGLX)
  int32_t NGVAR;                            // global variables
  int32_t ITER;                             // Newton iteration within one run of the loop, from 1
  int32_t NITER;                            // iterations asked for (ITER + 1 after convergence)
  int32_t ISMOM;                            // momentum / entropy option 1..4
  int32_t IFFBC;                            // far-field option 1..7
  int32_t ISPRES;                           // inverse pressure side 0, 1, 2; 999 not given
  int32_t ISMOVE;                           // inverse wall movement -1..2; 999 not given
  FArr<int32_t, Ext<2 * NBX>> ITRTYP;       // transition kind of side s: 0 none, 1 forced, 2 free
  int32_t ISDELH;                           // actuator-disk side; 0 no disk
};

// ---------------------------------------------------------------------------
// /c04/: changes of the global variables in the current Newton step.
// ---------------------------------------------------------------------------
struct C04 {
  double DDOUX, DDOUY, DCIRC, DSRCE, DALFA, DMASS, DPREX, DREYN;
  double DPDX0, DPDX1, DPDD0, DPDD1, DDELH;
  FArr<double, Ext<NBX>> DSBLE, DMAS1; // per element
  FArr<double, Ext<NMODX>> DMOD;       // per geometry mode number
  FArr<double, Ext<NPOSX>> DPOS;       // per position mode number
  FArr<double, Ext<2 * NBX>> DFREQ;    // per side (full e^n critical frequency)
};

// ---------------------------------------------------------------------------
// /c05/: right-hand-side column of each global variable (0 = not active), in
// the order of /c04/.  KFREQ here is a column number; the state's per-side
// frequency count is stati.KFREQ.  Always qualify both.
// ---------------------------------------------------------------------------
struct C05 {
  int32_t KDOUX, KDOUY, KCIRC, KSRCE, KALFA, KMASS, KPREX, KREYN;
  int32_t KPDX0, KPDX1, KPDD0, KPDD1, KDELH;
  FArr<int32_t, Ext<NBX>> KSBLE, KMAS1;
  FArr<int32_t, Ext<NMODX>> KMOD;
  FArr<int32_t, Ext<NPOSX>> KPOS;
  FArr<int32_t, Ext<2 * NBX>> KFREQ;
};

// ---------------------------------------------------------------------------
// /c06/: position-mode data, global-variable changes, constraint matrices.
// ---------------------------------------------------------------------------
struct C06 {
  FArr<double, Ext<1>, Ext<NPOSX>> XTPOS, YTPOS;   // translation direction or rotation centre
  FArr<double, Ext<1>, Ext<NPOSX>> GWTPOS;         // rotation weight; 0 means a translation
  FArr<double, Ext<NGLX + 2, -1>> DGLOB;           // (-1:65); DGLOB(-1) = DGLOB(0) = 0
  FArr<double, Ext<NGLX>, Ext<NGLX + 1, 0>> GCJAC; // (65, 0:65) constraint Jacobian
  FArr<double, Ext<NGLX>, Ext<NGLX>> GSOLA;        // matrix of each sensitivity solve
};

// ---------------------------------------------------------------------------
// /c07/: prescribed flow conditions, freestream constants, alpha sensitivities.
// ---------------------------------------------------------------------------
struct C07 {
  double MASSREF;                  // stream-function span * freestream density * speed
  double DOUXIN, DOUYIN, SRCEIN;   // prescribed far-field doublets and source
  double ALFAIN;                   // prescribed angle of attack, radians
  double MACHIN;                   // prescribed freestream Mach number
  double REYNIN;                   // prescribed Reynolds number; 0 inviscid
  double CLIFIN;                   // prescribed lift coefficient
  double PTRHIN;                   // actuator-disk total-pressure ratio, default 1
  double DELHIN;                   // actuator-disk total-enthalpy jump
  double XCDELH;                   // actuator-disk plane as x/c of its side, 0..1
  double ETAH;                     // actuator-disk efficiency, default 1
  FArr<double, Ext<7>> FFLIN;      // freestream derivatives in the Mach number; FFLIN(7) dynamic pressure
  double DALDA, DALDM, DALDR;      // alpha per unit alpha, Mach, Reynolds in the sensitivity solution
  FArr<double, Ext<NMODX>> DALDMD; // alpha per unit geometry-mode amplitude
  FArr<double, Ext<NPOSX>> DALDPS; // alpha per unit position-mode amplitude
};

// /c08/: forced transition per side (x/c when positive, -f a fraction f of
// the side length), default 1, clipped to -1..1.
struct C08 {
  FArr<double, Ext<2 * NBX>> XTR;
};

// /c09/: gas constants and relaxation factors.
struct C09 {
  double PI, GM1, GP1, GM1G;
  double RLX;  // relaxation applied by the update: min(1, the four below)
  double RLXS; // stagnation-point movement
  double RLXR; // density change
  double RLXQ; // cell speed
  double RLXV; // boundary-layer variables
};

// /c10/: case flags.
struct C10 {
  bool LREGRID; // the update asks for grid smoothing in this iteration
  bool LVISC;   // viscous case
  bool LMIXIN;  // mixed-inverse case (constraint 11 or 12)
  bool LGEXP;   // explicit element shape perturbation (constraint 20)
  bool LPEXP;   // explicit element position perturbation (constraint 30)
  bool LGINV;   // modal-inverse mode (constraint 40)
  bool LPINV;   // position-inverse mode (constraint 50)
  bool LSUCT;   // wall suction present
  bool LMSQCL;  // Mach*sqrt(CL) is driven (constraint 16)
  bool LRSQCL;  // Reynolds*sqrt(CL) is driven (constraint 18)
  bool LPTINL;  // mass-averaged inlet total pressure is driven (constraint 19)
};

// ---------------------------------------------------------------------------
// /c11/: boundary-layer edge fields, march linearisations, suction and
// stream-tube mass flows (per node i and side s unless stated).
// ---------------------------------------------------------------------------
struct C11 {
  SideR XI;                                 // boundary-layer coordinate
  FArr<double, Ext<2 * NBX>> UEXPO, XIFORC; // similarity exponent, forced-transition coordinate
  SideR UEINV;                              // inviscid wall speed
  SideR UEGRAD;                             // thickness-correction coefficient of the edge velocity
  SideR RHO0F;                              // edge stagnation-density factor
  SideR H0;                                 // edge total enthalpy
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<6>> TAUW_D, DISS_D; // wrt HT, EN, UE, TH, DS, RE
  SideR SUCSRC, CSUC, VSUC;                                   // suction source, cumulative suction, velocity
  FArr<double, Ext<JX>> MFLOW;                                // mass flow of stream tube j
  FArr<double, Ext<JX>> MFB;           // mass fraction of tube j at the iteration start
  FArr<double, Ext<JX>, Ext<NBX>> WTG; // MFLOW(j) per unit mass-fraction variable of element k
};

// ---------------------------------------------------------------------------
// /c13/: transition arrays.
// ---------------------------------------------------------------------------
struct C13 {
  SideR NEXPL;                                        // envelope exponent integrated explicitly
  SideR AXES;                                         // envelope amplification rate
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<6>> AXES_D; // wrt UE, TH, DS, HT, EN, RE
  FreqR DAMPF, AXFK, DAXFK;                           // full e^n method per station, frequency, side
  FreqR AXFK_UE, DAXFK_UE, AXFK_TH, DAXFK_TH, AXFK_DS, DAXFK_DS;
  FreqR AXFK_HT, DAXFK_HT; // wrt the edge total enthalpy; read only by the update
  FreqR AXFK_RF, DAXFK_RF, AXFK_RE, DAXFK_RE, AXFK_FR, DAXFK_FR;
};

// ---------------------------------------------------------------------------
// /c14/: element, side and streamline index tables (built by indini).
// ---------------------------------------------------------------------------
struct C14 {
  FArr<int32_t, Ext<NBX>> ILE;                // leading-edge (stagnation) node of element n
  FArr<int32_t, Ext<NBX>> ITE;                // trailing-edge node
  FArr<int32_t, Ext<NBX>> IS1;                // upper side number 2n-1
  FArr<int32_t, Ext<NBX>> IS2;                // lower side number 2n
  FArr<int32_t, Ext<NBX>> JW1;                // upper wall streamline (Jtop)
  FArr<int32_t, Ext<NBX>> JW2;                // lower wall streamline (Jbot)
  FArr<int32_t, Ext<JX>> JWFLAG;              // -IS1 on an upper wall streamline, +IS2 on a lower one, else 0
  FArr<int32_t, Ext<4>, Ext<2 * NBX>> KBNFIX; // ascending fixed node indices of side s
  FArr<int32_t, Ext<2 * NBX>> NBNFIX;         // entries of KBNFIX per side
};

// /c16/: geometry-mode table and inverse-segment blending.
struct C16 {
  FArr<double, Ext<NMODX>, Ext<IX>, Ext<2 * NBX>> DNMODE; // wall displacement per unit mode amplitude
  FArr<double, Ext<NBX>> SLEM;                            // leading-edge arc length of the mode table
  FArr<double, Ext<IX>> WINV1, WINV2, WINV3, WINV4;       // w, 1-w, exp(-3w), exp(3w-3)
};

// /c17/: boundary-layer normals and wake-line splines.
struct C17 {
  SideR BNX, BNY;     // unit boundary-layer normal at node i of side s
  ElemR XWP, YWP, SW; // wake-line spline derivatives and arc length from the trailing edge
};

// /c18/: position-mode sensitivities of the surface fractions.
struct C18 {
  FArr<double, Ext<IX>, Ext<NBX>, Ext<NPOSX>> UFRAC_POS, WFRAC_POS;
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<NPOSX>> FRAC_POS;
  // Change of the wake line's length SWTOT(k) per unit of position mode p.
  FArr<double, Ext<NBX>, Ext<NPOSX>> SWTOT_POS;
  // Displacement of the contour point of wall node i of side s per unit of
  // position mode p.  The wall-streamline node itself (DXPOS, DYPOS of c01)
  // stands off that point by its offset, which a rotation turns.
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<NPOSX>> XWPOS, YWPOS;
};

// /c19/: force linearisations, index = right-hand-side column (0:65).
struct C19 {
  ColR LIFT_GL, CMOM_GL, CDV_GL, CDW_GL, CDF_GL, CDD_GL, FXD_GL, FYD_GL, FMD_GL;
};

// /c21/: C21A, the constant of the inviscid set-up (1.8); C21B, the value
// the preliminary set-up leaves for the main one.
struct C21 {
  double C21A, C21B;
};

// /compnum/: "  ", "01" .. "99" for names in the sensitivity file.
struct Compnum {
  char COMPNUM[100][2];
  std::string operator()(int k) const
  {
    assert(k >= 0 && k <= 99);
    return std::string(COMPNUM[k], 2);
  }
};

// /ues/: edge-state sensitivities.
struct Ues {
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<19>> UEINV_D, RHO0F_D;
  SideR H0_DELH;
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<19>> UEGRAD_D;
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<NPOSX>> XI_POS;
  // dXI per unit of geometry mode g: the stations keep their fractions of
  // the side, whose length changes with the wall shape.
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<NMODX>> XI_MOD;
};

// /gsens/: geometric and distribution sensitivities.
struct Gsens {
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<47, 0>> XSEN, YSEN; // slot 0 value, K mode, 40+p position
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<NGLX + 1, 0>> CP_GL, HK_GL;
};

// /psens/: Cp and Hk sensitivity slices (1 value, 2 alpha, 3 Mach, 4 Reynolds,
// 4+m geometry mode, 44+p position mode).
struct Psens {
  FArr<double, Ext<IX>, Ext<2 * NBX>, Ext<50>> CPSEN, HKSEN;
};

// The large blocks are mapped apart (af_storage.h) and defined here, ahead of
// every alias of their members, so that they are set before them.
inline C01 &c01 = af_static_block<C01>("c01");
extern C03 c03;
extern C04 c04;
extern C05 c05;
extern C06 c06;
extern C07 c07;
extern C08 c08;
extern C09 c09;
extern C10 c10;
extern C11 c11;
inline C13 &c13 = af_static_block<C13>("c13");
extern C14 c14;
extern C16 c16;
extern C17 c17;
extern C18 c18;
extern C19 c19;
extern C21 c21;
extern Compnum compnum;
extern Ues ues;
inline Gsens &gsens = af_static_block<Gsens>("gsens");
extern Psens psens;

// Sets every block of this header back to zero (program start).  For tests
// and for a second run in one process.
void kadu_clear_blocks();
