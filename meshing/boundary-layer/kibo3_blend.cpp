// Layer generation: which inserted nodes advance again (thickness and
// aspect-ratio termination, per-surface layer limits, level differences,
// neighbour and isolated-node rules), the layer counts after the last level
// and the outer surface of the layers.
#include "kibo3_internal.h"

#include <algorithm>
#include <cmath>

// Decides after an insertion which BL nodes advance again, and closes the layers after the last
// level. The routines share iblact: inserted nodes come in as -(ibl + 1), kibo3_blendg turns those
// that go on into ibl + 1, and kibo3_blend turns some of these back by local rules and recounts
// them. kibo3_blfinal then replaces the level marks with node counts, so the two termination
// routines cannot run on iblact after it. kibo3_blexbf copies the outer positions back to the
// surface grid.
void kibo3_blendg(double cend, double cblmnr, double cblmnrmin, double cblsmax, INT_ ibl, INT_ mbl,
                  INT_ mblend, INT_ mmsg, INT_ *nblact, INT_ nblnb, const INT_ *jblibl, INT_ *iblact,
                  const INT_ *icolinb, const INT_ *idmiblnb, const INT_ *igsns, const INT_ *inbiblnb,
                  const INT_ *collen, const INT_ *nsns, const double *delbl, const double *dflbl,
                  const double *dsbl, const double *hbl)
{
  const INT_ mark = -(ibl + 1);
  // The tolerated number of nodes is rounded: cend 0.02 with 1240 nodes gives 24.8, so 25.
  const INT_ n = static_cast<INT_>(std::lround(cend * static_cast<double>(nblnb)));
  const INT_ jnext = jblibl[ibl + 1];
  INT_ c = 0, terminated = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    c += iblact[i] == mark ? 1 : 0;
  if (mbl == 2) {
    terminated = c < n ? c : 0;
  } else {
    // One inserted node whose list of specified heights reaches the next sub-level is enough to
    // keep the whole front going.
    bool sns_hold = false;
    if (mbl == -1 && igsns && nsns)
      for (INT_ i = 1; i <= nblnb && !sns_hold; ++i)
        sns_hold = iblact[i] == mark && nsns[igsns[idmiblnb[i]]] >= jnext;
    if (!sns_hold) {
      INT_ a = 0, b = 0, h = 0;
      bool ruled_out = false;
      for (INT_ i = 1; i <= nblnb; ++i) {
        if (iblact[i] != mark)
          continue;
        const INT_ col = icolinb ? icolinb[inbiblnb[i]] : 0;
        // Column nodes are left out of the counts, but a column that still has grid nodes above
        // sub-level jnext rules out a global stop: length 6 with jnext 5 does, length 5 does not.
        if (col != 0) {
          if (collen && collen[col] - 1 >= jnext)
            ruled_out = true;
          continue;
        }
        const double d = mbl == 1 ? delbl[i] : 0.0;
        // a counts nodes below the lower spacing ratio, b those below the full ratio and h those
        // short of the wanted height. d is 0 unless mbl is 1, so then the height holds nobody
        // back.
        a += dsbl[i] < cblmnrmin * dflbl[i] ? 1 : 0;
        b += dsbl[i] < cblmnr * dflbl[i] ? 1 : 0;
        h += hbl[i] < cblsmax * d ? 1 : 0;
        // With mblend 0 each node is also judged alone and stops once both its spacing and its
        // height are reached.
        if (mblend == 0) {
          if (dsbl[i] >= cblmnr * dflbl[i] && hbl[i] >= cblsmax * d)
            ++terminated;
          else
            iblact[i] = ibl + 1;
        }
      }
      // A global stop tolerates no node under the lower ratio, but up to n nodes short in spacing
      // and up to n short in height.
      if (!ruled_out && a == 0 && b <= n && h <= n) {
        terminated = c;
      } else if (mblend != 0) {
        terminated = 0;
      }
    }
  }
  if (terminated > 0) {
    // The loop above may already have advanced some nodes, so a global stop has to pull them back.
    if (terminated == c) // global: every inserted node stops
      for (INT_ i = 1; i <= nblnb; ++i)
        if (iblact[i] == ibl + 1)
          iblact[i] = mark;
    *nblact = mblend != 0 ? 0 : *nblact - terminated;
  } else {
    for (INT_ i = 1; i <= nblnb; ++i)
      if (iblact[i] == mark)
        iblact[i] = ibl + 1;
  }
  if (mmsg == 2)
    ug_message(ug_sprintf("BL Global Term.    : Terminated Nodes  =%10i", terminated));
}

// Applies four rules in turn, each seeing the stops of the one before: layer limit of the surface,
// level difference, lack of an advancing face, isolated stopped nodes. The last three stop only
// nodes that are not on a column.
void kibo3_blend(INT_ ibl, INT_ mbl, INT_ mmsg, INT_ *nblact, INT_ nbldiff, INT_ nblf, INT_ nblnb,
                 const INT_ *jblibl, const INT_ *iblfiblf, const INT_ *iblfiblnb, INT_ *iblact,
                 const INT_ *iblisinb, const INT_ *icolinb, const INT_ *iniblf, const INT_ *idmiblnb,
                 const INT_ *inbiblnb, const INT_ *nblidm)
{
  const INT_ up = ibl + 1, stop = -(ibl + 1);
  const auto free_node = [&](INT_ b) { return icolinb[inbiblnb[b]] == 0; };
  INT_ nmax = 0, ndiff = 0, nnbr = 0, niso = 0;
  if (mbl == 1 && nblidm)
    for (INT_ i = 1; i <= nblnb; ++i) {
      const INT_ k = nblidm[idmiblnb[i]];
      if (iblact[i] == up && k > 0 && jblibl[ibl + 1] >= k) {
        iblact[i] = stop;
        ++nmax;
      }
    }
  if (nbldiff > 0)
    for (INT_ f = 1; f <= nblf; ++f) {
      const INT_ *p = iniblf + 3 * f;
      bool behind = false;
      // True for a corner that stopped at least nbldiff levels below the front: at ibl 5 with
      // nbldiff 2 the bound is 2 - 6 = -4, so marks -4 to -1 count and -5 does not.
      for (INT_ j = 0; j < 3; ++j)
        behind = behind || (iblact[p[j]] < 0 && iblact[p[j]] >= nbldiff - (ibl + 1));
      if (!behind)
        continue;
      for (INT_ j = 0; j < 3; ++j)
        if (iblact[p[j]] == up && free_node(p[j])) {
          iblact[p[j]] = stop;
          ++ndiff;
        }
    }
  // Neighbour termination: an advancing node needs an advancing face.
  const INT_ kept = nblnb + 1 + up; // marks a node kept by this rule
  const auto advancing = [&](INT_ b) { return iblact[b] == up || iblact[b] == kept; };
  for (INT_ f = 1; f <= nblf; ++f) {
    const INT_ *p = iniblf + 3 * f;
    if (advancing(p[0]) && advancing(p[1]) && advancing(p[2]))
      for (INT_ j = 0; j < 3; ++j)
        iblact[p[j]] = kept;
  }
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] == kept)
      iblact[i] = up;
    else if (iblact[i] == up && free_node(i)) {
      iblact[i] = stop;
      ++nnbr;
    }
  }
  // Isolated stopped nodes.
  const auto stopped = [&](INT_ b) {
    // Only stops from earlier levels count. Nodes stopped in the loop below carry stop itself and
    // fail this test, so its result does not depend on the node order.
    return iblact[b] > stop && iblact[b] < 0 && iblisinb[inbiblnb[b]] <= 0 && free_node(b);
  };
  for (INT_ j = 1; j <= nblnb; ++j) {
    if (!stopped(j))
      continue;
    // Only the next corner of each face is looked at, so each neighbour in a closed ring of faces
    // is counted once.
    INT_ count = 0;
    kibo3_walk(j, nblf + 1, iblfiblf, iblfiblnb, iniblf,
               [&](INT_ f, INT_ p) { count += stopped(iniblf[3 * f + (p + 1) % 3]) ? 1 : 0; });
    if (count >= 2)
      continue;
    // With fewer than two stopped neighbours the node would be left as a pit in the front, so its
    // advancing neighbours stop as well.
    kibo3_walk(j, nblf + 1, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ p) {
      for (INT_ o = 1; o <= 2; ++o) {
        const INT_ b = iniblf[3 * f + (p + o) % 3];
        if (iblact[b] == up && free_node(b)) {
          iblact[b] = stop;
          ++niso;
        }
      }
    });
  }
  *nblact = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    *nblact += iblact[i] == up ? 1 : 0;
  if (mmsg == 2) {
    if (nmax > 0)
      ug_message(ug_sprintf("BL Node Termination: Local Max # Layers=%10i", nmax));
    if (ndiff > 0)
      ug_message(ug_sprintf("BL Node Termination: Diff. in # Layers =%10i", ndiff));
    if (nnbr > 0)
      ug_message(ug_sprintf("BL Node Termination: Neighbor Term.    =%10i", nnbr));
    if (niso > 0)
      ug_message(ug_sprintf("BL Node Termination: Isolated Term.    =%10i", niso));
    if (*nblact == 0 || nmax + ndiff + nnbr + niso > 0)
      ug_message(ug_sprintf("BL Node Termination: Active BL Nodes   =%10i", *nblact));
  }
}

void kibo3_blfinal(INT_ jbl, INT_ mcode, INT_ mblelc, INT_ mblfinal, INT_ mmsg, INT_ *nbln, INT_ nblnb,
                   INT_ npsurf, const INT_ *jblibl, INT_ *iblact, const INT_ *icolinb, const INT_ *inbiblnb,
                   const INT_ *jblnbiblnbps, double *xbl, const double *xblp)
{
  for (INT_ i = 1; i <= nblnb; ++i) {
    const INT_ a = iblact[i];
    // A mark of -3 with jblibl[3] = 5 becomes -5: the count comes from the table and the sign
    // still tells stopped from advancing.
    iblact[i] = a < 0 ? -jblibl[-a] : a > 0 ? jblibl[a] : 0;
  }
  // Without the final rejection all layers stay; the minimum of 1 is the surface node itself.
  if (mblfinal == 0) {
    for (INT_ i = 1; i <= nblnb; ++i)
      iblact[i] = std::max<INT_>(std::abs(iblact[i]), 1);
    return;
  }
  for (INT_ i = 1; i <= nblnb; ++i)
    if (iblact[i] < -1)
      iblact[i] = -iblact[i];
  // Partner nodes take the larger count of the two, so both lose their outer position alike.
  if (npsurf > 0 && jblnbiblnbps)
    for (INT_ i = 1; i <= nblnb; ++i) {
      const INT_ p = jblnbiblnbps[i];
      if (p <= 0)
        continue;
      const INT_ m = std::max(iblact[i], iblact[p]);
      iblact[i] = iblact[p] = m;
    }
  INT_ removed = 0;
  for (INT_ i = 1; i <= nblnb; ++i) {
    const INT_ l = iblact[i];
    // Nodes without a layer have nothing to give up, and column nodes are spared unless mblelc is
    // 2.
    if (l < 2 || (mblelc != 2 && icolinb[inbiblnb[i]] != 0)) {
      iblact[i] = std::max<INT_>(std::abs(l), 1);
    } else {
      // The outermost position is dropped: a count of 4 becomes 3 and xbl moves back to the
      // position one sub-layer below, held in xblp.
      iblact[i] = l - 1;
      std::copy(xblp + 3 * i, xblp + 3 * i + 3, xbl + 3 * i);
      ++removed;
    }
  }
  *nbln -= removed;
  if (mmsg == 2) {
    if (removed > 0)
      ug_message(ug_sprintf("Rejecting Outer BL : Rejected Nodes    =%10i", removed));
    ug_message(ug_sprintf("Rejecting Outer BL : BL Nodes          =%10i", *nbln));
  } else if (mmsg == 1) {
    kibo3_message(mcode, jbl, *nbln);
  }
}

// k must advance exactly as the BL faces of iniblf were numbered, so it counts the faces that pass
// kibo3_is_bl_face in boundary-face order.
void kibo3_blexbf(INT_ nbface, const INT_ *ibcibf, const INT_ *iniblf, const INT_ *inibf, double *x,
                  const double *xbl)
{
  INT_ k = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!kibo3_is_bl_face(ibcibf[f]))
      continue;
    ++k;
    for (INT_ j = 0; j < 3; ++j)
      std::copy(xbl + 3 * iniblf[3 * k + j], xbl + 3 * iniblf[3 * k + j] + 3, x + 3 * inibf[3 * f + j]);
  }
}
