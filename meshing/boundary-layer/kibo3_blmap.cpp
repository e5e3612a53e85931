// Layer generation: the maps between grid nodes, BL nodes, boundary faces and
// BL faces, the search list of nearby BL nodes, the processing order of the
// BL nodes, and the flags the layer surface hands on (reconnection, quads).
#include "kibo3_blgx_internal.h"
#include "kibo3_internal.h"
#include "ru3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Grid BC flags of the faces that number BL nodes besides the BL faces:
// BL-intersecting and fixed BL-intersecting surfaces.
bool kibo3_is_wider_face(INT_ ibc)
{
  // BL faces belong to the wider set, so touching another BL face never demotes a node in
  // kibo3_iblnbinb.
  return kibo3_is_bl_face(ibc) || ibc == -2 || ibc == 2 || ibc == 4 || ibc == 7;
}

// Halves round away from zero.
INT_ kibo3_nint(double v)
{
  return static_cast<INT_>(std::lround(v));
}

} // namespace

// BL faces are numbered by walking the boundary faces in order with this test, in kibo3_iblnbiblf
// and again in kibo3_irfibf. The numbers agree only while ibcibf is unchanged between the calls.
bool kibo3_is_bl_face(INT_ ibc)
{
  switch (ibc) {
  case -1:
  case -5:
  case -6:
  case -100:
  case -105:
  case -106:
  case -205:
  case -206:
  case -305:
  case -306:
    return true;
  default:
    return false;
  }
}

// Nodes are first marked 1 or -1 and then numbered in two runs, so that 1..nblnb1 are the BL nodes
// touching only wider faces and nblnb1+1..nblnb those that also touch some other face. Marks 1,
// -1, 0, 1 on nodes 1 to 4 become 1, 3, 0, 2, with nblnb1 = 2 and nblnb = 3. Nodes off the BL
// faces stay 0.
void kibo3_iblnbinb(INT_ nbface, INT_ *nblnb, INT_ *nblnb1, INT_ nnode, const INT_ *ibcibf, INT_ *iblnbinb,
                    const INT_ *inibf)
{
  std::fill(iblnbinb, iblnbinb + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    if (kibo3_is_bl_face(ibcibf[f]))
      for (INT_ k = 0; k < 3; ++k)
        iblnbinb[inibf[3 * f + k]] = 1;
  // This needs its own pass: within the first loop a later BL face would set a demoted node back
  // to 1.
  for (INT_ f = 1; f <= nbface; ++f)
    if (!kibo3_is_wider_face(ibcibf[f]))
      for (INT_ k = 0; k < 3; ++k)
        if (iblnbinb[inibf[3 * f + k]] != 0)
          iblnbinb[inibf[3 * f + k]] = -1;
  INT_ n = 0;
  for (INT_ i = 1; i <= nnode; ++i)
    if (iblnbinb[i] == 1)
      iblnbinb[i] = ++n;
  *nblnb1 = n;
  for (INT_ i = 1; i <= nnode; ++i)
    if (iblnbinb[i] == -1)
      iblnbinb[i] = ++n;
  *nblnb = n;
}

// Meant to be called twice: with *nblf at 0 it only counts the BL faces and touches no array, and
// with the count in place it fills the maps. iblnbinb must be numbered before the second call.
void kibo3_iblnbiblf(INT_ nbface, INT_ *nblf, INT_ nnode, const INT_ *ibcibf, INT_ *iblfibf, INT_ *iblfiblnb,
                     INT_ *inwork, const INT_ *iblnbinb, INT_ *iniblf, const INT_ *inibf)
{
  if (*nblf == 0) {
    for (INT_ f = 1; f <= nbface; ++f)
      if (kibo3_is_bl_face(ibcibf[f]))
        ++*nblf;
    return;
  }
  std::fill(inwork, inwork + nnode + 1, 0);
  INT_ k = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!kibo3_is_bl_face(ibcibf[f]))
      continue;
    ++k;
    iblfibf[k] = f;
    for (INT_ j = 0; j < 3; ++j) {
      const INT_ n = inibf[3 * f + j];
      iniblf[3 * k + j] = iblnbinb[n];
      // Later faces overwrite earlier ones, so a node ends with its highest-numbered BL face.
      inwork[n] = k;
    }
  }
  for (INT_ n = 1; n <= nnode; ++n)
    if (iblnbinb[n] > 0)
      iblfiblnb[iblnbinb[n]] = inwork[n];
}

// ifwork serves as the inverse of iblfibf, from boundary face to BL face, which turns the grid's
// neighbours into BL neighbours by one lookup each.
void kibo3_iblfiblf(INT_ nbface, INT_ nblf, const INT_ *iblfibf, const INT_ *ibfibf, INT_ *ifwork,
                    INT_ *iblfiblf)
{
  std::fill(ifwork, ifwork + nbface + 1, 0);
  for (INT_ k = 1; k <= nblf; ++k)
    ifwork[iblfibf[k]] = k;
  for (INT_ k = 1; k <= nblf; ++k)
    for (INT_ j = 0; j < 3; ++j) {
      const INT_ f = ibfibf[3 * iblfibf[k] + j];
      // A missing neighbour, one beyond nbface and one that is not a BL face all become 0, the
      // sign of an open edge for kibo3_iblfiblnb and kibo3_irfibf.
      iblfiblf[3 * k + j] = f > 0 && f <= nbface ? ifwork[f] : 0;
    }
}

// Replaces the face kept for a node on the rim of the BL surface by one whose open edge starts at
// that node in the face's own order, so that a turn around the node can begin at an open end.
// Other nodes keep their entry, hence kibo3_iblnbiblf has to run first.
void kibo3_iblfiblnb(INT_ nblf, const INT_ *iblfiblf, INT_ *iblfiblnb, const INT_ *iniblf)
{
  for (INT_ k = 1; k <= nblf; ++k) {
    const INT_ *p = iniblf + 3 * k;
    const INT_ *nb = iblfiblf + 3 * k;
    if (nb[0] == 0)
      iblfiblnb[p[1]] = k;
    if (nb[1] == 0)
      iblfiblnb[p[2]] = k;
    if (nb[2] == 0)
      iblfiblnb[p[0]] = k;
  }
}

void kibo3_idmiblnb(INT_ nblnb, INT_ *idmiblnb, const INT_ *idminb, const INT_ *inbiblnb)
{
  for (INT_ b = 1; b <= nblnb; ++b)
    idmiblnb[b] = idminb[inbiblnb[b]];
}

void kibo3_jblnbiblnbps(INT_ nnode, INT_ npsurf, const INT_ *iblnbinb, const INT_ *ipsinb, const INT_ *jpsinb,
                        INT_ *ipsiblnb, INT_ *jblnbiblnbps)
{
  if (npsurf == 0)
    return;
  for (INT_ n = 1; n <= nnode; ++n) {
    const INT_ b = iblnbinb[n];
    if (b <= 0)
      continue;
    ipsiblnb[b] = ipsinb[n];
    const INT_ p = jpsinb[n];
    // The sign of the partner entry is carried over: -12 becomes -5 when grid node 12 is BL node
    // 5. A partner that is no BL node gives 0, the same as no partner.
    jblnbiblnbps[b] = p > 0 ? iblnbinb[p] : p < 0 ? -iblnbinb[-p] : 0;
  }
}

// Gives BL nodes at the same point a common positive number, that of the node whose search found
// the others; a node alone holds its own number negated. If BL nodes 4 and 9 coincide, the search
// from 4 sets both entries to 4 and 9 is not searched again. kibo3_iblnbiblnb leaves out pairs
// with equal entries.
void kibo3_iblnbtbf(INT_ mtbf, INT_ nbface, INT_ nblnb, const INT_ *ibcibf, const INT_ *iblnbinb,
                    INT_ *iblnbtbf, const INT_ *inbiblnb, const INT_ *inibf, const double *dfminb,
                    const double *x, OTB_Struct *otb)
{
  for (INT_ b = 1; b <= nblnb; ++b)
    iblnbtbf[b] = -b;
  if (mtbf == 0)
    return;
  INT_ last = nbface - 1;
  for (INT_ f = 1; f <= nbface; ++f)
    if (ibcibf[f] == -305 || ibcibf[f] == -306) {
      last = f - 1;
      break;
    }
  for (INT_ f = 1; f <= last; ++f) {
    const INT_ c = ibcibf[f];
    if (c == -205 || c == -206 || c == -305 || c == -306)
      for (INT_ j = 0; j < 3; ++j)
        if (const INT_ b = iblnbinb[inibf[3 * f + j]]; b > 0)
          iblnbtbf[b] = 0;
  }
  for (INT_ k = 1; k <= nblnb; ++k) {
    if (iblnbtbf[k] != 0)
      continue;
    const INT_ g = inbiblnb[k];
    const double *p = x + 3 * g;
    bool found = false;
    INT_ count = 0;
    if (otb && otb_srch(2, 0, &count, otb, 1.0, dfminb[g], p[0], p[1], p[2]) > 0) {
      for (INT_ m = 0; m < count; ++m) {
        INT_ first = 0, end = 0;
        otb_leaf_range(otb, otb->ibin_found[m], &first, &end);
        for (INT_ q = first; q < end; ++q) {
          const INT_ h = otb->inode_bin[q];
          const INT_ c = iblnbinb[h];
          if (h == g || c <= 0)
            continue;
          const double *xh = x + 3 * h;
          // The comparison is exact on purpose of the grouping: nodes that are merely close remain
          // separate.
          if (xh[0] == p[0] && xh[1] == p[1] && xh[2] == p[2]) {
            iblnbtbf[c] = k;
            found = true;
          }
        }
      }
    }
    iblnbtbf[k] = found ? k : -k;
  }
  for (INT_ b = 1; b <= nblnb; ++b)
    if (iblnbtbf[b] == 0)
      iblnbtbf[b] = -b;
}

// Builds the neighbour lists in packed form: those of node i are list[start[i]] to list[start[i+1]
// - 1], and a node without a candidate at this level has an empty range. The caller's list may be
// moved as it grows, so it must be read through *list afterwards.
int kibo3_iblnbiblnb(double bdfmchk, double cblsrchbb, INT_ ibl, INT_ mmsg, INT_ *mlist, INT_ nblnb,
                     INT_ nnpbchk, const INT_ *iblact, INT_ **list, const INT_ *iblnbtbf, INT_ *start,
                     INT_ *iwork, double *dfmaxbl, const double *dsbl, const double *dsblf,
                     const double *xblc)
{
  // The search size of a node never shrinks from call to call; it has to be updated before the
  // tree is built from it.
  for (INT_ b = 1; b <= nblnb; ++b)
    dfmaxbl[b] = std::max(dfmaxbl[b], dsbl[b] * dsblf[b]);
  OTB_Struct *otb = nullptr;
  if (nblnb > 0)
    if (const INT_ status = otb_create(mmsg, nblnb, nnpbchk, dfmaxbl, xblc, &otb, bdfmchk))
      return static_cast<int>(status);
  std::fill(iwork, iwork + nblnb + 1, 0);
  INT_ n = 0, nmax = 0, ncand = 0;
  const INT_ step = std::max<INT_>(1, nblnb / 4);
  for (INT_ i = 1; i <= nblnb; ++i) {
    start[i] = n + 1;
    // The same mark kibo3_bladdis looks for: the node has a candidate position for the next level.
    if (iblact[i] != -(ibl + 1))
      continue;
    ++ncand;
    const double *p = xblc + 3 * i;
    INT_ count = 0;
    double factor = 1.0;
    // The bin search widens from 1 to 4 to 16 times and stops at the first size that finds a bin.
    for (int pass = 0; pass < 3 && count == 0; ++pass) {
      factor = pass == 0 ? 1.0 : pass == 1 ? 4.0 : 16.0;
      otb_srch(2, 0, &count, otb, factor, dfmaxbl[i], p[0], p[1], p[2]);
    }
    if (mmsg == 2) {
      if (count == 0)
        ug_message("BL Node Search List: No nearby oct-tree bins found");
      else if (factor > 1.0)
        ug_message(ug_sprintf("BL Node Search List: Search Bin Factor =%10g", factor));
    }
    // The bins of this node, copied: the next search overwrites them.
    std::vector<INT_> bins(otb ? otb->ibin_found : nullptr, otb ? otb->ibin_found + count : nullptr);
    const INT_ n0 = n;
    double f = cblsrchbb;
    for (int pass = 0; pass < 3; ++pass) {
      for (const INT_ bin : bins) {
        INT_ first = 0, end = 0;
        otb_leaf_range(otb, bin, &first, &end);
        for (INT_ q = first; q < end; ++q) {
          const INT_ h = otb->inode_bin[q];
          // iwork holds the last node i that looked at h, which drops duplicates without clearing
          // the array for every node. Members of the same coincident group are not neighbours
          // either.
          if (h == i || iwork[h] == i || iblnbtbf[h] == iblnbtbf[i])
            continue;
          iwork[h] = i;
          const double *ph = xblc + 3 * h;
          const double dx = ph[0] - p[0], dy = ph[1] - p[1], dz = ph[2] - p[2];
          // The larger of the two sizes counts, so a small node still sees a large one nearby.
          const double r = f * std::max(dfmaxbl[i], dfmaxbl[h]);
          if (dx * dx + dy * dy + dz * dz < r * r) {
            // One step is at least 1, so a single growth always makes room for the next entry.
            // *list and *mlist change only once the allocation has succeeded.
            if (n + 1 > *mlist) {
              INT_ error = 0;
              const INT_ m = *mlist + step;
              INT_ *grown =
                  ug_realloc_array<INT_>(&error, *list, ug_entries(static_cast<std::int64_t>(m) + 1));
              if (error) {
                otb_free(otb);
                return ug_error(100721, "unable to allocate required memory");
              }
              *list = grown;
              *mlist = m;
            }
            (*list)[++n] = h;
          }
        }
      }
      // A wider box is tried only while nothing was found, at f, 4f and 16f.
      if (n > n0 || pass == 2)
        break;
      // The marks of this node must go before the retry, or every node seen at the smaller box
      // would be skipped.
      for (const INT_ bin : bins) {
        INT_ first = 0, end = 0;
        otb_leaf_range(otb, bin, &first, &end);
        for (INT_ q = first; q < end; ++q)
          iwork[otb->inode_bin[q]] = 0;
      }
      f *= 4.0;
    }
    if (mmsg == 2) {
      if (n == n0)
        ug_message("BL Node Search List: No nearby BL nodes found");
      else if (f > cblsrchbb)
        ug_message(ug_sprintf("BL Node Search List: Bound. Box Factor =%10g", f));
    }
    nmax = std::max(nmax, n - n0);
  }
  // The closing entry gives the last node its end.
  start[nblnb + 1] = n + 1;
  otb_free(otb);
  if (mmsg == 2)
    ug_message(
        ug_sprintf("BL Node Search List: Maximum, Average  =%10i%10i", nmax, ncand > 0 ? n / ncand : 0));
  return 0;
}

// Two faces sharing a positive tag form a quad. An accepted pair is negated and a rejected one
// zeroed, so the partner is skipped when its turn comes and each pair is judged and counted once;
// the end restores the sign. With tag 7 on faces 3 and 8, face 3 decides for both. Without iqibf,
// or with mblelc other than 2, nothing changes.
void kibo3_iqibfm2(double angbd, double angqbfq, INT_ mblelc, INT_ mmsg, INT_ nbface, const INT_ *ibcibf,
                   const INT_ *ibfibf, const INT_ *iblact, const INT_ *iblnbinb, INT_ *iqibf,
                   const INT_ *inibf, const double *x)
{
  if (!iqibf || mblelc != 2)
    return;
  // Squaring while keeping the sign preserves the order of cosines, so angles beyond 90 degrees
  // still compare correctly: -0.5 becomes -0.25.
  const auto sq = [](double c) { return c * std::fabs(c); };
  const double c1 = sq(std::cos(angbd * M_PI / 180.0));
  const double c2 = sq(std::cos(angqbfq * M_PI / 180.0));
  INT_ accepted = 0, nlayer = 0, ncurv = 0, nqual = 0;
  for (INT_ i = 1; i <= nbface; ++i) {
    const INT_ t = iqibf[i];
    if (!kibo3_is_bl_face(ibcibf[i]) || t <= 0)
      continue;
    INT_ o = 0, jo = -1;
    for (INT_ j = 0; j < 3 && o == 0; ++j) {
      const INT_ nb = ibfibf[3 * i + j];
      if (nb > 0 && nb <= nbface && iqibf[nb] == t) {
        o = nb;
        jo = j;
      }
    }
    if (o == 0) {
      // Without a partner the levels of the pair cannot agree: a layer
      // rejection that clears this face only.
      ++nlayer;
      iqibf[i] = 0;
      continue;
    }
    // The quad a b m c: face i is (a, b, c) with the shared edge opposite
    // node jo; m is the partner's node off that edge.
    const INT_ a = inibf[3 * i + jo];
    const INT_ b = inibf[3 * i + (jo + 1) % 3];
    const INT_ c = inibf[3 * i + (jo + 2) % 3];
    INT_ m = 0;
    for (INT_ k = 0; k < 3; ++k) {
      const INT_ v = inibf[3 * o + k];
      if (v != b && v != c)
        m = v;
    }
    const INT_ la = iblact[iblnbinb[a]];
    // A quad can only stand on nodes with the same layer state, so one differing corner rejects it
    // before any geometry is looked at.
    bool ok = la == iblact[iblnbinb[b]] && la == iblact[iblnbinb[c]] && la == iblact[iblnbinb[m]];
    if (!ok) {
      ++nlayer;
    } else {
      // Diagonals b-c (the shared edge) and a-m.
      const auto pass = [&](INT_ p1, INT_ p2, INT_ p3, INT_ q1, INT_ q2, INT_ q3) {
        double n1[3], n2[3], l1 = 0, l2 = 0;
        ru3_face_area(p1, p2, p3, &n1[0], &n1[1], &n1[2], &l1, x);
        ru3_face_area(q1, q2, q3, &n2[0], &n2[1], &n2[2], &l2, x);
        const double d = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
        return sq(d) + c1 * l1 * l2 > 0.0;
      };
      // The bend is checked across both diagonals, the one the two faces have and the one they
      // would have if split the other way.
      ok = pass(a, b, c, m, c, b) && pass(a, b, m, a, m, c);
      if (!ok) {
        ++ncurv;
      } else {
        double w1 = 0, w2 = 0, w3 = 0, w4 = 0;
        ru3_quad_face_ang_w(a, b, m, c, &w1, &w2, &w3, &w4, x);
        // The worst of the four corners decides.
        ok = std::min(std::min(w1, w2), std::min(w3, w4)) - c2 > 0.0;
        if (!ok)
          ++nqual;
      }
    }
    if (ok) {
      ++accepted;
      iqibf[i] = iqibf[o] = -t;
    } else {
      iqibf[i] = iqibf[o] = 0;
    }
  }
  for (INT_ i = 1; i <= nbface; ++i)
    iqibf[i] = std::abs(iqibf[i]);
  if (mmsg == 2) {
    ug_message(ug_sprintf("Checking Quad Faces: Accepted Faces    =%10i", accepted));
    if (nlayer > 0)
      ug_message(ug_sprintf("Checking Quad Faces: Layer Rejections  =%10i", nlayer));
    if (ncurv > 0)
      ug_message(ug_sprintf("Checking Quad Faces: Curvature Rejects =%10i", ncurv));
    if (nqual > 0)
      ug_message(ug_sprintf("Checking Quad Faces: Quality Rejections=%10i", nqual));
  }
}

// Bit j of the flag stands for the edge opposite node j, so 7 sets all three. Bits already set are
// kept.
void kibo3_irfibf(INT_ nbface, INT_ nbldiff, INT_ nblrbf, const INT_ *ibcibf, const INT_ *iblfiblf,
                  const INT_ *iblact, const INT_ *iniblf, INT_ *irfibf)
{
  INT_ k = 0;
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!kibo3_is_bl_face(ibcibf[f]))
      continue;
    // k has to advance before any continue, or the later faces would read the nodes of the wrong
    // BL face.
    ++k;
    const INT_ a = std::abs(ibcibf[f]);
    if (a == 5 || a == 6 || a == 105 || a == 106) {
      irfibf[f] = 7;
      continue;
    }
    const INT_ *p = iniblf + 3 * k;
    const INT_ lo = std::min({iblact[p[0]], iblact[p[1]], iblact[p[2]]});
    const INT_ hi = std::max({iblact[p[0]], iblact[p[1]], iblact[p[2]]});
    // A non-negative nblrbf takes precedence: the level spread within the face alone decides, for
    // all edges together, and nbldiff is not used.
    if (nblrbf >= 0) {
      if (hi - lo > nblrbf)
        irfibf[f] = 7;
    } else if (nbldiff >= 1 && lo != hi) {
      for (INT_ j = 0; j < 3; ++j) {
        const INT_ bit = INT_{1} << j;
        const INT_ nb = iblfiblf[3 * k + j];
        if ((irfibf[f] & bit) || nb == 0)
          continue;
        const INT_ e1 = p[(j + 1) % 3], e2 = p[(j + 2) % 3];
        INT_ opp = 0;
        for (INT_ m = 0; m < 3; ++m) {
          const INT_ v = iniblf[3 * nb + m];
          if (v != e1 && v != e2)
            opp = v;
        }
        // The spread is taken over both faces at the edge. With nbldiff = 1, levels 3, 4, 4 and an
        // opposite node at 5 give 2 and set the bit; an opposite node at 4 gives 1 and does not.
        const INT_ l = opp > 0 ? iblact[opp] : lo;
        if (std::max(hi, l) - std::min(lo, l) > nbldiff)
          irfibf[f] |= bit;
      }
    }
  }
}

// The BL numbering is rebuilt here, so ibcibf must select the same faces as when iblact was
// filled. The absolute value is needed because kibo3_bladdis stores negative levels, and nodes off
// the layers get 0.
void kibo3_func_bl(INT_ nbface, INT_ nnode, const INT_ *ibcibf, const INT_ *iblact, const INT_ *inibf,
                   double *f)
{
  std::vector<INT_> map(static_cast<std::size_t>(nnode) + 1, 0);
  INT_ nblnb = 0, nblnb1 = 0;
  kibo3_iblnbinb(nbface, &nblnb, &nblnb1, nnode, ibcibf, map.data(), inibf);
  for (INT_ n = 1; n <= nnode; ++n)
    f[n] = map[n] > 0 ? std::abs(iblact[map[n]]) : 0.0;
}

// Sorts the BL nodes by how far their neighbours rise along the node's vector, so that concave
// places come first, and fills jblord as the inverse of iblord. The measure is the mean of the
// vector's components along the edge directions, taken face by face, so an edge shared by two
// faces weighs twice.
void kibo3_blorder(INT_ nblf, INT_ nblnb, INT_ *iblord, const INT_ *iniblf, INT_ *jblord, const double *bvbl,
                   const double *xbl, double *measure, INT_ *count, INT_ nisf, const INT_ *rank,
                   const kibo3_columns *cols)
{
  std::fill(measure, measure + nblnb + 1, 0.0);
  std::fill(count, count + nblnb + 1, 0);
  for (INT_ k = 1; k <= nblf; ++k) {
    const INT_ *p = iniblf + 3 * k;
    for (INT_ j = 0; j < 3; ++j) {
      const INT_ i = p[j];
      for (INT_ o = 1; o <= 2; ++o) {
        const INT_ q = p[(j + o) % 3];
        double e[3] = {xbl[3 * q] - xbl[3 * i], xbl[3 * q + 1] - xbl[3 * i + 1],
                       xbl[3 * q + 2] - xbl[3 * i + 2]};
        const double l = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        // A zero-length edge adds nothing but is still counted below.
        if (l > 0.0)
          measure[i] += (bvbl[3 * i] * e[0] + bvbl[3 * i + 1] * e[1] + bvbl[3 * i + 2] * e[2]) / l;
      }
      count[i] += 2;
    }
  }
  double f = -1.0, d = 1.0;
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (count[i] > 0)
      measure[i] /= count[i];
    iblord[i] = i;
    f = std::max(f, measure[i]);
    d = std::min(d, measure[i]);
  }
  // With a spread of 0.1 or less the nodes stay in number order; this also keeps d - f away from
  // zero in the division.
  if (std::fabs(f - d) > 0.1) {
    // Counting sort by bucket, node order kept inside a bucket.
    std::vector<INT_> bucket(static_cast<std::size_t>(nblnb) + 1),
        first(static_cast<std::size_t>(nblnb) + 2, 0);
    for (INT_ i = 1; i <= nblnb; ++i) {
      // The largest measure goes to bucket 1. With f = 0.5, d = -0.5 and five nodes, a measure of
      // 0.25 gives 1 + 1 = bucket 2.
      const INT_ b = kibo3_nint((measure[i] - f) * (nblnb - 1) / (d - f)) + 1;
      bucket[i] = std::clamp<INT_>(b, 1, nblnb);
      ++first[bucket[i]];
    }
    INT_ pos = 1;
    // Turns the bucket counts into the first position of each bucket.
    for (INT_ b = 1; b <= nblnb; ++b) {
      const INT_ c = first[b];
      first[b] = pos;
      pos += c;
    }
    for (INT_ i = 1; i <= nblnb; ++i)
      iblord[first[bucket[i]]++] = i;
  }
  for (INT_ p = 1; p <= nblnb; ++p)
    jblord[iblord[p]] = p;
  // The nodes on fixed-face columns first, in their fixed-face ranks; the
  // others after them in the order above. Ranks that do not make an order
  // of 1..nisf leave the order as it is.
  if (nisf <= 0 || !rank || !cols || cols->nblcol == 0)
    return;
  std::vector<INT_> order(static_cast<std::size_t>(nblnb) + 1, 0);
  INT_ next = nisf;
  for (INT_ p = 1; p <= nblnb; ++p) {
    const INT_ b = iblord[p];
    // With five nodes in order 1 to 5, nisf = 2 and nodes 4 and 2 ranked 1 and 2, the result is 4,
    // 2, 1, 3, 5.
    const INT_ at = cols->start(b) != 0 ? rank[b] : ++next;
    // A rank out of range or used twice ends it here; iblord is not written until the whole new
    // order is known to be complete.
    if (at < 1 || at > nblnb || order[at] != 0)
      return;
    order[at] = b;
  }
  if (next != nblnb)
    return;
  for (INT_ p = 1; p <= nblnb; ++p) {
    iblord[p] = order[p];
    jblord[order[p]] = p;
  }
}

// Moves each node's periodic partner directly behind it. Order 1, 2, 3, 4 with 1 and 3 as partners
// becomes 1, 3, 2, 4. jblord must be the inverse of iblord on entry, so kibo3_blorder comes first.
// After an error iblord may hold zeros and is no longer an order.
int kibo3_blorder_ps(INT_ nblnb, INT_ npsurf, INT_ *iblord, INT_ *jblord, const INT_ *jblnbiblnbps)
{
  if (npsurf == 0)
    return 0;
  INT_ error = 0;
  ug_unique_ptr<INT_> list(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nblnb) + 1)));
  if (error)
    return ug_error(100729, "unable to allocate required memory");
  INT_ *l = list.get();
  INT_ n = 0;
  bool overflow = false;
  for (INT_ p = 1; p <= nblnb && !overflow; ++p) {
    const INT_ b = iblord[p];
    if (b == 0)
      continue;
    if (n >= nblnb) {
      overflow = true;
      break;
    }
    l[++n] = b;
    const INT_ q = std::abs(jblnbiblnbps[b]);
    if (q != 0) {
      if (n >= nblnb) {
        overflow = true;
        break;
      }
      l[++n] = q;
      // Blanking the partner's old place keeps it from being listed again.
      iblord[jblord[q]] = 0;
    }
  }
  // A node listed twice or left out shows up as a wrong total.
  if (overflow || n != nblnb)
    return ug_error(727, "error modifying BL node quality re-ordering");
  for (INT_ p = 1; p <= nblnb; ++p) {
    iblord[p] = l[p];
    jblord[l[p]] = p;
  }
  return 0;
}
