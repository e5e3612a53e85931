// Boundary conditions of the surface definitions for the volume run and
// back (see molv43.h).
#include "molv43.h"

#include "dgeom.h"

#include <cstdlib>

// Carries each definition's boundary code through the volume run in three steps. molv43_bc_list
// tabulates the codes and raises the flag to 2 if one needs substituting, molv43_bc_mod writes the
// substitutes onto the faces, and molv43_bc_reset puts the original codes back and compacts the
// face arrays. The last two find a face's definition by its surface ID, so both need the same
// lists and do nothing unless the flag is 2.
INT_ molv43_volume_run_code(INT_ code)
{
  return code == 6 ? 5 : code == -6 ? -5 : code;
}

int molv43_bc_list(INT_ *flag, INT_ *ndef, INT_ **bcList, INT_ **defList)
{
  *bcList = *defList = nullptr;
  // Leaves *ndef unset and both lists null.
  if (*flag == 0)
    return 0;
  *ndef = dgeom_get_ndef();
  INT_ err = 0;
  *bcList = ug_alloc_array<INT_>(&err, 2 * static_cast<std::size_t>(*ndef > 0 ? *ndef : 1));
  *defList = ug_alloc_array<INT_>(&err, 2 * static_cast<std::size_t>(*ndef > 0 ? *ndef : 1));
  if (err != 0 || !*bcList || !*defList) {
    ug_free(*bcList);
    ug_free(*defList);
    *bcList = *defList = nullptr;
    return ug_error(103600, "unable to allocate required memory");
  }
  for (INT_ i = 1; i < *ndef; ++i) {
    INT_ idef = 0, index = i, jdef = 0, ibc = 0;
    dgeom_def_get_idef(i, &idef);
    int status = dgeom_def_get_jdef(idef, &index, &jdef);
    if (status == 0)
      status = dgeom_def_get_ibc(idef, &index, &ibc);
    // The lists stay allocated and partly filled here, so the caller must free them on this path
    // too.
    if (status != 0)
      return status;
    (*defList)[2 * i] = idef;
    (*defList)[2 * i + 1] = jdef;
    (*bcList)[2 * i] = ibc;
    (*bcList)[2 * i + 1] = molv43_volume_run_code(ibc);
    if (ibc != (*bcList)[2 * i + 1])
      *flag = 2;
  }
  return 0;
}

void molv43_bc_mod(INT_ flag, INT_ ntria, INT_ nquad, INT_ ndef, INT_ *bcFlag, const INT_ *surfId,
                   const INT_ *bcList, const INT_ *defList)
{
  if (flag != 2)
    return;
  for (INT_ i = 1; i < ndef; ++i)
    for (INT_ j = 1; j <= ntria + nquad; ++j)
      if (surfId[j] == defList[2 * i])
        bcFlag[j] = bcList[2 * i + 1];
}

void molv43_bc_reset(INT_ flag, INT_ *ntria, INT_ *nquad, INT_ ndef, const INT_ *bcList, const INT_ *defList,
                     INT_ *bcFlag, INT_ *surfId, INT_ *reconnection, INT_ *quads, INT_ *trias)
{
  if (flag != 2)
    return;
  bool changed = false;
  for (INT_ i = 1; i < ndef; ++i)
    for (INT_ j = 1; j <= *ntria + *nquad; ++j)
      if (surfId[j] == defList[2 * i] && bcFlag[j] != bcList[2 * i]) {
        bcFlag[j] = bcList[2 * i];
        changed = true;
      }
  // Without a restored code nothing is compacted, even if some faces already carry 6 or -6.
  if (!changed)
    return;
  // Faces are numbered triangles first, then quads; a kept face moves to
  // the next free slot of its kind.
  INT_ kept = 0, keptTria = 0, keptQuad = 0;
  // Compacting in place works because kept never exceeds j, so no unread face is overwritten. The
  // old *ntria must hold until the loop ends, as it separates the kinds.
  for (INT_ j = 1; j <= *ntria + *nquad; ++j) {
    if (std::abs(bcFlag[j]) == 6)
      continue;
    ++kept;
    bcFlag[kept] = bcFlag[j];
    surfId[kept] = surfId[j];
    if (reconnection)
      reconnection[kept] = reconnection[j];
    if (j <= *ntria) {
      ++keptTria;
      for (int n = 0; n < 3; ++n)
        trias[3 * keptTria + n] = trias[3 * j + n];
    } else {
      // With two triangles and one quad, dropping triangle 1 moves the quad's code from 3 to 2,
      // while its nodes stay at quad 1.
      const INT_ q = j - *ntria;
      ++keptQuad;
      for (int n = 0; n < 4; ++n)
        quads[4 * keptQuad + n] = quads[4 * q + n];
    }
  }
  *ntria = keptTria;
  *nquad = keptQuad;
}
