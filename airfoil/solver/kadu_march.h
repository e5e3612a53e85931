#pragma once
// Boundary-layer march, its coupling into the global Newton system, and the
// full e^n transition method.
//
// `mrchbl` converges the integral boundary-layer equations of every side
// and of the wake, station by station, for the current inviscid state.  At
// each station a local Newton iteration solves one 8 x 8 system per
// element: the three interval equations of each side and one constraint
// per side on the edge velocity (direct: the edge velocity is held; inverse:
// the shape factor or the displacement thickness is held; mixed: a weighted
// blend that keeps the edge velocity near the state's).  The march leaves
// the boundary-layer state in the state blocks, the wall shear and
// dissipation with their linearisations in c11, the transition arrays in
// c13, and the residuals and Jacobians of every station's six equations in
// the station equation store (kadu_march_internal.h), which `setbl` turns
// into the boundary-layer rows of the Newton system.
//
// The full e^n method follows 24 Tollmien-Schlichting waves of fixed
// frequency per side from the onset of instability, integrates their
// amplification exponents with growth rates from the Orr-Sommerfeld table
// (kadu_osmap.h), locates the most amplified frequency by a cubic fit, and
// re-integrates that critical frequency from the start of the side.  Its
// exponent drives transition when KTRTYP is 2; with KTRTYP 1 the envelope
// method decides and the frequency bookkeeping runs alongside.
//
// Sides, stations and frequencies are numbered as in the state blocks:
// side s = 1 .. 2*NBL, station i = node i of the side's wall streamline,
// frequency k = 0 (critical) .. NFRQX.  The per-side frequency count lives
// in stati.KFREQ (a stored -1 reads as 0).

// Boundary-layer step of one Newton iteration: XI, XIFORC and the edge
// density factors, the march (MODE 1 with "Initializing BL ..." on the
// first call of a case, MODE 2 afterwards), the boundary-layer rows of the
// Newton system in rhs and vis, and the transition report.  Declared in
// kadu.h as a step of the iteration; AF_STOP only when the contour of an
// element is unusable.
//
//   int setbl();

// The march with MODE 1 (initialisation, may switch sides to inverse mode)
// or MODE 2 (from the state of the last Newton update, mixed constraint).
// Needs XI, UEXPO, XIFORC, UEGRAD, H0, RHO0FS, the index tables and the
// state's boundary-layer fields.  AF_OK, or AF_STOP from gapset.
[[nodiscard]] int mrchbl(int mode);

// Derivatives of side s's transition point XIT(s) with respect to the two
// stations of its interval (10 each, the station vectors of kadu_bl.h) and
// the parameters (9), from the last transition search of the last march;
// zero before the first march and on a side without transition.
void transition_point_derivatives(int s, const double *&xit_var1, const double *&xit_var2,
                                  const double *&xit_par);

// The boundary-layer parameter vector of side s (kadu_bl.h's P_*) from the
// state: shape and sweep words, Reynolds number, gas constants, critical
// amplification, forced-transition coordinate and free-stream speed.
void bl_side_params(int s, double *par);

// The station vector of station i of side s (kadu_bl.h's V_*) as the state
// stores it; the amplification words are zero.
void bl_stored_station(int i, int s, double *var);

// Change of side s's forced-transition coordinate XIFORC per unit of
// geometry mode g.  A forcing point given as a length moves with the
// stretch of the side.  One given as a chord fraction lies between two
// stations by linear interpolation in their chord fractions, which the
// mode changes as it moves the stations along the normal: the
// interpolation's change with both the stations' XI and their chord
// fractions.
[[nodiscard]] double xiforc_mode(int s, int g);

// Onset test of the full e^n method at a station (var, vj: station vector
// and table with rows HK and RT): when log10(HK*Re_theta) reaches the
// critical level, nfreq = nf and freq[1..nf] are set to nf frequencies
// spaced logarithmically from W = 10^-2.5 to 10^-1 (W = F*theta/UE);
// freq[0] is not touched.  nf >= 2.
void frset(const double *var, const double *vj, int nf, int &nfreq, double *freq);

// Growth rate dN/dxi of one wave of frequency F, its derivative with
// respect to F, and the slice-1 quantity over theta, from the Orr-Sommerfeld
// table.  out[0..5]: AX, AX_HK, AX_RT, AX_TH, AX_UE, AX_F; out[6..11]: DAX
// and the same derivatives; out[12..17]: BX and the same derivatives.
void damplw(double hk, double rt, double th, double ue, double f, double *out);

// Rows FX, FF and LX of a station for the frequency PAR(7) (nothing when
// PAR(7) <= 0).  Needs blkin's rows HK and RT; other rows are untouched.
void setfx(const double *par, const double *var, double *vj, double *pj);

// Advances the exponent of frequency k of side s from station i-1 to i
// (trapezoidal rule on row FX, with dN/dF from row FF) and stores the
// station's rates and derivatives in c13, AMPF and BXFK.  A negative
// exponent clears the station's entries, var2(10) and the FX and FF
// entries of vj2, pj2 that feed them.  par and mode are not read.
void frstep(const double *par, double *var2, double *vj2, double *pj2, int i, int s, int k, int mode);

// Most amplified frequency at station i of side s: ik2 the upper index of
// the bracketing pair, fmax, amax the maximum from a cubic fit of N(F).
// Without an interior maximum, ik2 = 0 and tracking on the side ends
// (frequency count 0, amax = 0).  t passes through to cubemax.
void fcrset(int i, int s, int &ik2, double &t, double &fmax, double &amax);

// Maximum of the cubic through (x1, y1) and (x2, y2) with slopes s1, s2.
// iflag 0: interior maximum at parameter t (0..1), xm, ym; 1, 2: no sign
// change of the slope, the larger end (the second on a tie).  A
// non-positive discriminant prints "? CUBEMAX: A B C DSC:" and keeps t.
void cubemax(double x1, double y1, double s1, double x2, double y2, double s2, int &iflag, double &t,
             double &xm, double &ym);

// cubemax with the derivatives of t, xm, ym with respect to
// (x1, y1, s1, x2, y2, s2) in t_d, xm_d, ym_d (6 each, interior case only;
// the end cases leave them untouched).
void cubemaxd(double x1, double y1, double s1, double x2, double y2, double s2, int &iflag, double &t,
              double &xm, double &ym, double *t_d, double *xm_d, double *ym_d);

// Re-integrates frequency k of side s from station i0 (exponent 0) to i1
// on the stored station values; with KTRTYP != 1 its interval equations
// replace the amplification equations of side s in the station equation
// store.  frint(i0, i0, ...) only resets station i0.
void frint(int i0, int i1, int s, int k);
