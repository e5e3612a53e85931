// Grid boundary-condition check: faces that meet at an edge must carry codes
// that can be meshed together. Every offending face is reported; the check
// changes nothing.

#include "dgeom.h"
#include "gexon_molv4_internal.h"
#include "ug_param.h"

#include <vector>

// Looks up the code of each flagged face and then tests the codes in two passes. The first goes
// through face neighbours and looks for a farfield face (code 0) beside one that gexon_gbc_bl
// accepts; the second counts the kinds of code around each two-node edge and applies rules for
// one, two or more face uses. Conflicts add to a common counter, and only the end turns it into an
// error status. The face flags, edge types and the face-face and edge-face tables must already be
// built.
int gexon_cad_geom_check_bc(INT_ message_flag, UG_Param_Struct *param)
{
  gexon_data_struct *rec = gexon_get_data();
  if (message_flag) {
    ug_message("");
    ug_message("GEXON    : Check Grid BCs");
    ug_message("");
  }
  // Faces that are not flagged keep -9999, which equals none of the codes tested below. Entry 0 is
  // unused because faces count from 1.
  std::vector<INT_> code(rec->nface + 1, -9999);
  for (INT_ f = 1; f <= rec->nface; ++f)
    if (rec->face_flag[f] == 1) {
      INT_ index = -1;
      if (int status = dgeom_def_get_ibc(f, &index, &code[f]); status)
        return status;
    }
  auto flagged = [&](INT_ f) { return rec->face_flag[f] == 1; };
  int nerror = 0;

  for (INT_ f = 1; f <= rec->nface; ++f) {
    if (!flagged(f) || code[f] != 0)
      continue;
    bool first = true;
    // A neighbour appears once per shared edge use, so two faces sharing two edges give two lines
    // and add 2 to nerror.
    for (INT_ m = rec->face_face_index[f]; m < rec->face_face_index[f + 1]; ++m) {
      const INT_ k = rec->face_face[m];
      if (!flagged(k) || !gexon_gbc_bl(code[k]))
        continue;
      // The heading line is printed once per farfield face, before its first offending neighbour.
      if (first)
        ug_error_message(ug_sprintf("*** ERROR : Face ID %i has a FarField Grid BC and is connected to", f));
      first = false;
      ug_error_message(ug_sprintf("*** ERROR : Face ID %i with a BL generating Grid BC", k));
      ++nerror;
    }
  }

  // Zero switches off the open-edge test below. An absent parameter counts as 1, and
  // gexon_cad_geom_edit sets 0 after a body selection.
  INT_ mclosed = 1;
  if (ug_get_int_param("mclosed", &mclosed, param) != 1)
    mclosed = 1;
  auto say = [](std::initializer_list<std::string> lines) {
    for (const std::string &l : lines)
      ug_error_message(l);
  };
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    if (rec->edge_type[e] != GX_TWONODE)
      continue;
    // The counts are per use, so a seam puts the same face in twice and gives n = 2. A code such
    // as 7 or 100 raises only n, which is how the rules below notice it.
    int n = 0, nFF = 0, nS = 0, nBL = 0, nI = 0, nT = 0, nTB = 0;
    std::vector<INT_> faces;
    for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m) {
      const INT_ f = rec->edge_face[m];
      if (!flagged(f))
        continue;
      faces.push_back(f);
      ++n;
      const INT_ c = code[f];
      if (c == 0)
        ++nFF;
      else if (c == 1)
        ++nS;
      else if (c == -1)
        ++nBL;
      else if (c == 2)
        ++nI;
      else if (gexon_gbc_transparent(c))
        ++(c > 0 ? nT : nTB);
    }
    // Transparent uses of either sign; nT alone holds the positive codes.
    const int nTA = nT + nTB;
    // A face of code 1 or 2 makes a two-face edge acceptable with any partner. Otherwise a kind
    // that occurs exactly once is a mismatch: codes 0 and -1 give nFF = nBL = 1, so each face gets
    // its own message and nerror grows by 2, while -1 and -1 pass.
    if (n == 2 && nS + nI == 0) {
      for (INT_ f : faces) {
        const INT_ c = code[f];
        if (nFF == 1 && c == 0) {
          say({ug_sprintf("*** ERROR : Face ID %i has a FarField Grid BC", f),
               nBL == 1 ? "            and a neighbor with a BL Generating Solid Grid BC"
                        : "            and a neighbor with a Transparent Grid BC"});
          ++nerror;
        } else if (nBL == 1 && c == -1) {
          say({ug_sprintf("*** ERROR : Face ID %i has a BL Generating Solid Grid BC", f),
               nFF == 1 ? "            and a neighbor with a FarField Solid Grid BC"
                        : "            and a neighbor with a Transparent Grid BC"});
          ++nerror;
        } else if (nTA == 1 && gexon_gbc_transparent(c)) {
          say({ug_sprintf("*** ERROR : Face ID %i has a Transparent Grid BC", f),
               "            and a neighbor with a Non-Transparent Grid BC"});
          ++nerror;
        }
      }
    } else if (n == 1 && nTA == 0 && mclosed) {
      const INT_ f = rec->edge_face[rec->edge_face_index[e]];
      if (flagged(f) && !gexon_gbc_transparent(code[f])) {
        say({ug_sprintf("*** ERROR : Face ID %i is open and does not have a Transparent Grid BC", f)});
        ++nerror;
      }
    } else if (n >= 3) {
      // A lone farfield face is accepted here only with exactly one code 2 or exactly one positive
      // transparent use: 0, 1, 1 is an error, 0, 1, 2 is not.
      const bool A = nFF == 1 && nI != 1 && nT != 1;
      // Two farfield faces need all other uses to be transparent: 0, 0, 5 has n = 3 = nTA + 2 and
      // passes, 0, 0, 1 has nTA = 0 and fails.
      const bool B = nFF == 2 && n != nTA + 2;
      const int nSol = nBL + nS;
      for (INT_ f : faces) {
        const INT_ c = code[f];
        const std::string mc =
            ug_sprintf("*** ERROR : Face ID %i has a FarField Grid BC and is multiply-connected", f);
        if (c == 0 && A) {
          say({mc, "            and neighbors with an incompatible Grid BC"});
          ++nerror;
        } else if (c == 0 && nFF >= 3) {
          say({mc, "            and neighbors with a FarField Grid BC"});
          ++nerror;
        } else if (c == 0 && B) {
          say({mc, "            and a neighbor with a FarField Grid BC",
               "            and one or more neighbors with incompatible Non-Transparent Grid BCs"});
          ++nerror;
        } else if (c == 2 && nI >= 3) {
          say({ug_sprintf("*** ERROR : Face ID %i has a BL Intersecting Grid BC and is multiply-connected",
                          f),
               "            with two or more neighbors that have BL Intersecting Grid BCs"});
          ++nerror;
        }
        // An even number of solid uses is accepted only if the rest are transparent. Codes 1, 1, 5
        // give n = 3 = 2 + 1 and pass; 1, 1, 2 give 3 against 2, and both solid faces are
        // reported.
        if ((c == 1 || c == -1) && nSol % 2 == 0 && n != nSol + nTA) {
          say({ug_sprintf("*** ERROR : Face ID %i has a Solid or BL Generating Solid Grid BCs and is", f),
               "            multiply-connected with an odd number of neighbors that have",
               "            Solid or BL Generating Solid Grid BCs",
               "            and other neighbors that have incompatible Grid BCs"});
          ++nerror;
        }
      }
    }
  }
  if (nerror > 0)
    return gexon_error(3257, "Grid BCs are wrong");
  if (message_flag)
    ug_message("GEXON    : Grid BCs are OK");
  return 0;
}
