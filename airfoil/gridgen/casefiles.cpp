// The solver-state defaults at start-up and the default parameter file of
// menu option 14.
#include "kadi.h"

#include "af_param.h"

// Fills the shared solver-state arrays at start-up and later turns part of them into a parameter
// file. msout reads words 26, 29, 31 and 35 to 37 back from the array that init_solver_state
// seeds, so its file carries whatever those words hold when it runs.
void init_solver_state()
{
  // Isentropic free-stream values for gamma = 1.4 and Mach 0.05, normalised
  // by the stagnation density and speed of sound; kept as constants.
  const struct {
    int word;
    double value;
  } words[] = {{7, 1.0},
               {8, 0.7142857142857143},
               {9, 0.9128709291752769},
               {10, 0.3773441340836958},
               {11, 0.633938145260609},
               {12, 1.4},
               {13, 0.875},
               {14, 0.8750000000000001},
               {15, 0.99},
               {16, 1.0},
               {21, 0.9987510929302512},
               {22, 0.04998750468554773},
               {23, 2.5000000000000004},
               {24, 0.9997500937109546},
               {25, 0.7130371192476985},
               {26, 0.05},
               {29, 0.0},
               {30, 0.0},
               {31, 0.0},
               {35, 0.0},
               {36, 0.0},
               {37, 0.0},
               {38, 0.25},
               {39, 0.0},
               {50, 0.0},
               {85, 0.0},
               {91, 0.25},
               {92, 0.0}};
  // Several words follow from Mach 0.05 in word 26: word 22 is 0.05 / sqrt(1.0005) = 0.0499875 and
  // word 21 is 1.0005^-2.5 = 0.998751. Changing one alone breaks the set.
  for (const auto &w : words)
    stats.RSTATE(w.word) = w.value;
  for (int w : {7, 8, 9, 13})
    stati.ISTATE(w) = 0;
}

int msout()
{
  const std::string name = "kadu." + comc.SUFFIX;
  // These assignments must come before p is filled, because p copies them back; they also
  // overwrite the values the session held.
  ACRIT() = 9.0;
  KTRTYP() = 1;
  MCRIT() = 0.97;
  MUCON() = -1.2;
  NMOD() = 0;
  NPOS() = 0;
  af_message(" Writing file " + name + " ...");
  MsParams p;
  // Both counts must match the length of codes below.
  p.NVAR = p.NCON = 4;
  const int codes[4] = {3, 4, 5, 7};
  for (int k = 0; k < 4; ++k)
    p.IGVAR[k] = p.IGCON[k] = codes[k];
  p.MACHin = stats.RSTATE(26);
  p.CLIFin = 0.0;
  p.ALFAin = stats.RSTATE(31);
  p.ISMOM = 3;
  p.IFFBC = 2;
  p.DOUXin = stats.RSTATE(35);
  p.DOUYin = stats.RSTATE(36);
  p.SRCEin = stats.RSTATE(37);
  p.REYNin = stats.RSTATE(29);
  p.ACRIT = ACRIT();
  p.KTRTYP = KTRTYP();
  for (int s = 0; s < 2 * NBL(); ++s)
    p.XTR[s] = 1.0;
  p.MCRIT = MCRIT();
  p.MUCON = MUCON();
  p.ISMOVE = p.ISPRES = 0;
  p.NMODN = NMOD();
  p.NPOSN = NPOS();
  p.ISDELH = 0;
  p.XCDELH = 0.0;
  p.PTRHin = p.ETAH = 1.0;
  return mswrit(2, name, NBL(), p);
}
