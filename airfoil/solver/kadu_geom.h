#pragma once
// Streamline-grid quantities recomputed at the start of every Newton
// iteration from the current grid and state: stream-tube mass flows and the
// shares with which a change of an element's mass-fraction variable is
// spread over the tubes (mfcalc), node movement directions and the node
// derivatives with respect to a grid rotation and to the stagnation-point
// position (ncalc), and the cell total enthalpy with its actuator-disk jump
// (setht).  All three read and write the solver's blocks (kadu_blocks.h,
// kadu_state.h); they return AF_OK or, on a degenerate grid, AF_STOP after
// one message.

// MFLOW, MFB and WTG of c11.  AF_STOP with "MFCALC:  Empty mass region for
// element k" when the tubes above or below an element carry no mass.
[[nodiscard]] int mfcalc();
// NX, NY, DXROT, DYROT, DXE, DYE of c01; prints " skipping INTERS".
// AF_STOP with "NCALC:  Coincident nodes at i j = i j" when the two
// neighbours used for a direction coincide.
[[nodiscard]] int ncalc();
// HTC of the state and DHT of c01.
[[nodiscard]] int setht();

// Unit boundary-layer normals BNX, BNY (c17) of every side at every node:
// upstream of the element the movement direction pointing away from it, on
// the contour the outward contour normal (or the direction to the offset
// wall node), on the wake the wake-line normal (or the direction to the
// offset node), then the corner and trailing-edge directions of blncte.
[[nodiscard]] int blnorm();
// Normals at the corner node and at the fixed nodes at or behind the
// trailing edge of the two sides of element k.
void blncte(int k);
