#pragma once
// Linear stability of laminar boundary layers, and the generator of the
// amplification database read by osmap (kadu_osmap.h).
//
// Profiles: the Falkner-Skan family f''' + f f'' + beta (1 - f'^2) = 0,
// f(0) = f'(0) = 0, f'(inf) = 1, on its attached branch and, beyond
// separation (H > 4.03), on Stewartson's reverse-flow branch; a profile is
// chosen by its shape factor H (equal to HK at zero Mach number).  Lengths
// are in units of the momentum thickness theta.
//
// Stability: the Orr-Sommerfeld equation for a stream function
// phi(y) exp(i(alpha x - omega t)),
//
//   (D^2 - a^2)^2 phi - i R [ (a U - w)(D^2 - a^2) - a U'' ] phi = 0,
//
// discretised by Chebyshev collocation on a coordinate mapped to [0, Y]
// (clustered near the wall), with phi = phi' = 0 at the wall and the
// conditions of an inviscid decaying wave, phi' + a phi = 0 and
// phi'' - a^2 phi = 0, at Y.  The temporal problem (real alpha, complex
// omega) is a generalised eigenproblem solved with LAPACK's zggev; the
// spatial problem (real omega, complex alpha) is solved by Newton's method
// on the discrete equations together with a normalisation of phi, started
// from a temporal solution and continued along frequency.

#include "kadu_osmap.h"

#include <complex>
#include <string>
#include <vector>

using cplx = std::complex<double>;

// ---------------------------------------------------------------------------
// Falkner-Skan profiles.
// ---------------------------------------------------------------------------

struct FsProfile {
  double beta = 0.0;              // pressure-gradient parameter
  double fpp0 = 0.0;              // f''(0)
  double h = 0.0;                 // shape factor delta*/theta
  double theta_eta = 0.0;         // theta in units of the similarity variable eta
  double eta_max = 0.0;           // end of the integration (U = 1 beyond)
  std::vector<double> f, fp, fpp; // on eta = 0, d, 2d, ...
  double deta = 0.0;

  // Velocity U/Ue and its second derivative at y (in units of theta).
  void at(double y, double &u, double &upp) const;
};

// Profiles of the family at the shape factors h_targets (in any order,
// 2.2 <= H <= 8), by continuation in H from the Blasius profile.  0 on
// success, otherwise the number of profiles that failed (left empty).
int fs_profiles(const std::vector<double> &h_targets, std::vector<FsProfile> &out);

// ---------------------------------------------------------------------------
// Orr-Sommerfeld problems.
// ---------------------------------------------------------------------------

// A discretised mean flow: collocation nodes y(0..n), first and second
// derivative matrices (column-major, (n+1) x (n+1)), the fourth derivative
// matrix, U and U'' at the nodes and the kind of the far boundary.
struct OsProblem {
  int n = 0;            // polynomial degree; n+1 nodes
  bool channel = false; // walls at both ends (plane channel); else free stream at y(0)
  double re = 0.0;      // Reynolds number of the length and velocity units
  std::vector<double> y, d1, d2, d4, u, upp;
};

// Plane channel flow U = 1 - y^2 on [-1, 1] (units: half width, centre
// velocity) at Reynolds number re with degree n.
OsProblem os_channel(int n, double re);
// Boundary layer of profile p at Re_theta = re with degree n.
OsProblem os_boundary_layer(const FsProfile &p, int n, double re);

// Finite eigenvalues omega of the temporal problem at real wavenumber
// alpha, with right eigenvectors when vecs is given (column i of size n+1).
// Empty on a LAPACK failure.
std::vector<cplx> os_temporal(const OsProblem &pb, double alpha,
                              std::vector<std::vector<cplx>> *vecs = nullptr);

// Newton's method for the spatial eigenvalue alpha at real frequency omega,
// from the start values alpha and phi (size n+1); both are updated.  True
// when converged to a wave travelling downstream (alpha_r > 0).
bool os_spatial(const OsProblem &pb, double omega, cplx &alpha, std::vector<cplx> &phi);

// The least stable Tollmien-Schlichting mode at real wavenumber alpha (phase
// speed between 0.02 and 0.95): its spatial counterpart at the real part
// of its frequency, by Gaster's relation and Newton.  Returns false when no
// such mode is found.
bool os_seed(const OsProblem &pb, double alpha_r, double &omega, cplx &alpha, std::vector<cplx> &phi);

// ---------------------------------------------------------------------------
// Table generation.
// ---------------------------------------------------------------------------

struct OsGenOptions {
  int nr = 29, nw = 41;   // nodes on the Re_theta and frequency axes
  std::vector<double> hk; // HK levels (increasing)
  double rtlog_lo = 1.7, rtlog_hi = 4.5;
  double wslog_lo = -1.6, wslog_hi = 1.2;
  int n_low = 64, n_high = 80; // collocation degree below / above Re_theta 3000
};

// The full table's axes, or a reduced one with the same ranges.
OsGenOptions os_gen_full();
OsGenOptions os_gen_small();

struct OsGenReport {
  int solves = 0; // converged spatial solves at nodes
  int filled = 0; // nodes filled from a neighbour after a failed solve
};

// Spatial amplification at every node, then the derivative tables.  Slice 2
// = alpha_i theta (waves damped by more than 0.02 are stored at 0.02),
// slice 1 = alpha_r theta.  AF_OK, or AF_STOP with a
// message when a profile cannot be computed.
[[nodiscard]] int os_generate(const OsGenOptions &opt, OsTable &t, OsGenReport &rep);

// Direct spatial solution at one point (for checks): alpha theta at
// Re_theta rt, W = omega theta / Ue and the profile of shape factor hk.
bool os_direct(double rt, double w, double hk, int n, cplx &alpha);

// The table generator program: "kadu_osgen --out FILE [--small]".  Writes
// the full table (or the reduced one) to FILE and prints a summary line.
// Returns the exit status: 0, or 1 after a message for bad arguments or a
// failed generation (no file is then written).
int kadu_osgen_main(int argc, const char *const *argv);
