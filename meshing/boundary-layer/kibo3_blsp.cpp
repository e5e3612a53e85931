// Layer generation: how far each BL node advances at every level and how
// many true layers a level stands for, after the flat-plate distribution,
// with the inputs that shape it (blended surfaces, per-surface layer counts,
// the spacing thickness factor over curved surfaces).
#include "bl1.h"
#include "kibo3_blgx_internal.h"
#include "kibo3_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Looks up the normalised heights for surface index idm in two steps: igsns gives the group, then
// nsns and isns0 give that group's count and its offset into sns. The result points into sns and
// is not a copy. If one of the four tables is absent, it returns null with *n = 0.
const double *kibo3_sns_tables::heights(INT_ idm, INT_ *n) const
{
  *n = 0;
  if (!igsns || !isns0 || !nsns || !sns)
    return nullptr;
  const INT_ g = igsns[idm];
  *n = nsns[g];
  return sns + isns0[g];
}

// Carries the spacing of the BL nodes out over the surfaces that border the layers. Such surfaces
// are first switched to code -1, then a front walks over them ring by ring and sets ds, and three
// averaging passes even out the outer rings. ifflag and iring are scratch arrays, overwritten once
// a bordering surface is found.
void kibo3_blds(double cdsblr, double cdsblrm, double dcdsblr, INT_ msetabl, INT_ nbface, INT_ nid,
                INT_ nnode, INT_ *ibcibf, const INT_ *ibfibf, const INT_ *ibfin, const INT_ *ibfinp,
                const INT_ *idibf, const INT_ *idlist, const INT_ *inibf, INT_ *ifflag, INT_ *iring,
                const double *dfminb, double *ds)
{
  if (msetabl == 0)
    return;
  const auto candidate = [](INT_ c) { return c == 0 || c == 1 || c == 100; };
  // Looks for one candidate face across an edge of a BL face before changing anything, so a case
  // without blended surfaces leaves ds, ibcibf and the scratch arrays as they were.
  bool any = false;
  for (INT_ f = 1; f <= nbface && !any; ++f)
    if (kibo3_is_bl_face(ibcibf[f]))
      for (INT_ j = 0; j < 3; ++j) {
        const INT_ o = ibfibf[3 * f + j];
        any = any || (o > 0 && candidate(ibcibf[o]));
      }
  if (!any)
    return;
  std::fill(ifflag, ifflag + nbface + 1, 0);
  std::fill(iring, iring + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f) {
    if (!kibo3_is_bl_face(ibcibf[f]))
      continue;
    ifflag[f] = -1;
    // Ring 1 is the nodes of the BL faces; 0 means not reached yet.
    for (INT_ j = 0; j < 3; ++j)
      iring[inibf[3 * f + j]] = 1;
  }
  for (INT_ f = 1; f <= nbface; ++f)
    if (kibo3_is_bl_face(ibcibf[f]))
      for (INT_ j = 0; j < 3; ++j) {
        const INT_ o = ibfibf[3 * f + j];
        if (o > 0 && candidate(ibcibf[o]))
          ifflag[o] = 1;
      }
  // One bordering face is enough to convert its whole surface: every face with that id gets code
  // -1 and flag 1, so the front can cross the surface to its far side.
  for (INT_ k = 1; k <= nid; ++k) {
    bool blended = false;
    for (INT_ f = 1; f <= nbface && !blended; ++f)
      blended = idibf[f] == idlist[k] && ifflag[f] == 1;
    if (!blended)
      continue;
    for (INT_ f = 1; f <= nbface; ++f)
      if (idibf[f] == idlist[k]) {
        ibcibf[f] = -1;
        ifflag[f] = 1;
      }
  }
  double g = 1.0;
  INT_ top = 1;
  for (INT_ r = 2; r <= nnode; ++r) {
    // Growth factor from ring r - 1 to ring r. With cdsblr 1.2, dcdsblr 1.1 and cdsblrm 1.5 it
    // runs 1.0, 1.2, 1.32, 1.452, then stays at 1.5. It multiplies a spacing that has already
    // grown, so the growth compounds.
    g = r == 2 ? 1.0 : r == 3 ? std::min(cdsblr, cdsblrm) : std::min(g * dcdsblr, cdsblrm);
    bool reached = false;
    for (INT_ v = 1; v <= nnode; ++v) {
      if (iring[v] != r - 1)
        continue;
      const double s = std::min(g * ds[v], dfminb[v]);
      for (INT_ q = ibfinp[v]; q < ibfinp[v + 1]; ++q) {
        const INT_ f = ibfin[q];
        if (ifflag[f] != 1)
          continue;
        for (INT_ j = 0; j < 3; ++j) {
          const INT_ n = inibf[3 * f + j];
          // A node is set once, from the lowest-numbered node of the previous ring that shares a
          // flagged face with it; later ones do not change it.
          if (iring[n] == 0) {
            iring[n] = r;
            ds[n] = s;
            reached = true;
          }
        }
      }
    }
    if (!reached)
      break;
    top = r;
  }
  if (top < 3)
    return;
  // Rings up to 3 stay fixed, which keeps the spacing next to the layers. The passes work in
  // place, so later nodes see values already averaged. A node inside six flagged faces counts
  // itself 7 times and each neighbour twice, 19 values in all.
  for (INT_ it = 0; it < 3; ++it)
    for (INT_ v = 1; v <= nnode; ++v) {
      if (iring[v] <= 3)
        continue;
      double sum = ds[v];
      INT_ count = 1;
      for (INT_ q = ibfinp[v]; q < ibfinp[v + 1]; ++q) {
        const INT_ f = ibfin[q];
        if (ifflag[f] != 1)
          continue;
        for (INT_ j = 0; j < 3; ++j) {
          const INT_ n = inibf[3 * f + j];
          if (iring[n] != 0) {
            sum += ds[n];
            ++count;
          }
        }
      }
      ds[v] = sum / count;
    }
}

// Builds the table of layer counts per surface, indexed 1 to nid like idlist, and the smallest
// count in *nblmin. It replaces the array held in *nblidm, so older copies of that pointer become
// invalid.
int kibo3_nblidm(INT_ nbl, INT_ *nblmin, INT_ nid, const INT_ *idlist, INT_ **nblidm, UG_Param_Struct *param)
{
  INT_ error = 0;
  ug_free(*nblidm);
  *nblidm = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nid) + 1));
  if (error) {
    *nblidm = nullptr;
    return ug_error(100722, "unable to allocate required memory");
  }
  // Zero means the surface has no count of its own. It is set before the parameters are read, so
  // the early return below still hands back a usable table.
  std::fill(*nblidm, *nblidm + nid + 1, 0);
  *nblmin = nbl;
  INT_ ni = 0, nn = 0, *ids = nullptr, *counts = nullptr;
  if (ug_get_int_param_vector("BC_IDs", &ni, &ids, param) != 1 || !ids)
    ni = 0;
  if (ug_get_int_param_vector("Number_of_BLs", &nn, &counts, param) != 1 || !counts)
    nn = 0;
  // The two lists are matched by position; if they are empty or differ in length, both are ignored
  // without an error.
  if (ni <= 0 || ni != nn)
    return 0;
  for (INT_ p = 0; p < ni; ++p) {
    if (counts[p] <= 0)
      continue;
    for (INT_ k = 1; k <= nid; ++k)
      if (idlist[k] == ids[p])
        (*nblidm)[k] = counts[p];
    *nblmin = std::min(*nblmin, counts[p]);
  }
  return 0;
}

// Gives a layer count to surfaces whose initial spacing is coarse compared with the finest
// surface, so that their layers end near the lowest height at which layers elsewhere stop growing.
// It works only for mbl 1 with mnbllim set.
int kibo3_nblidm_lim(double cblmnrmin, double cblsmax, double cdsnbl, INT_ mbl, INT_ mnbllim, INT_ nbl,
                     INT_ nblnb, INT_ nid, const INT_ *idmiblnb, INT_ *nblidm, const double *delbl,
                     const double *dflbl, const double *ds0bl)
{
  if (mbl != 1 || mnbllim == 0)
    return 0;
  INT_ error = 0;
  ug_unique_ptr<INT_> count(ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nid) + 1)));
  ug_unique_ptr<double> avg(ug_alloc_array<double>(&error, ug_entries(static_cast<std::int64_t>(nid) + 1)));
  if (error)
    return ug_error(100720, "unable to allocate required memory");
  INT_ *c = count.get();
  double *a = avg.get();
  std::fill(c, c + nid + 1, 0);
  std::fill(a, a + nid + 1, 0.0);
  // Sums the initial spacing per surface. The averages follow below, and amin becomes the smallest
  // positive one; a surface without nodes stays at 0 and is ignored there.
  for (INT_ b = 1; b <= nblnb; ++b) {
    a[idmiblnb[b]] += ds0bl[b];
    ++c[idmiblnb[b]];
  }
  double amin = 0.0;
  for (INT_ k = 1; k <= nid; ++k) {
    if (c[k] > 0)
      a[k] /= c[k];
    if (a[k] > 0.0 && (amin == 0.0 || a[k] < amin))
      amin = a[k];
  }
  // The reach of every node and its running minimum E.
  double e = 0.0;
  for (INT_ b = 1; b <= nblnb; ++b) {
    const double dsmax = dflbl[b] * cblmnrmin, d = delbl[b] * cblsmax;
    double reach = 0.0, s = 0.0, h = 0.0;
    // Adds layers until the spacing reaches dsmax or nbl layers are used. The reach is the height
    // at that point, or 0 if the first layer already meets dsmax.
    for (INT_ i = 1; i <= nbl; ++i) {
      (void)bl1_ds(i, 0, &s, &h, nullptr, delbl[b], ds0bl[b], dsmax, d);
      if (s >= dsmax) {
        reach = i == 1 ? 0.0 : h;
        break;
      }
      reach = h;
    }
    e = e == 0.0 ? reach : std::min(e, reach);
  }
  // c held node counts until here and now holds the largest layer count found on each surface.
  std::fill(c, c + nid + 1, 0);
  for (INT_ b = 1; b <= nblnb; ++b) {
    const double dsmax = dflbl[b] * cblmnrmin, d = delbl[b] * cblsmax;
    INT_ k = 0;
    double s = 0.0, h = 0.0;
    for (INT_ i = 1; i < nbl; ++i) {
      (void)bl1_ds(i, 0, &s, &h, nullptr, delbl[b], ds0bl[b], dsmax, d);
      k = i;
      if (!(s < dsmax && h < e))
        break;
    }
    // When the height e ended the count, two layers are taken off, provided at least three were
    // counted: 10 becomes 8, while 2 stays 2.
    const INT_ n = h >= e && k >= 3 ? k - 2 : k;
    c[idmiblnb[b]] = std::max(c[idmiblnb[b]], n);
  }
  // The comparison is strict: with amin 0.001 and cdsnbl 2, a surface averaging 0.003 gets a limit
  // and one averaging 0.002 does not. Counts already set are kept.
  for (INT_ k = 1; k <= nid; ++k)
    if (a[k] > cdsnbl * amin && nblidm[k] == 0)
      nblidm[k] = c[k];
  return 0;
}

// Computes dsblf, which offsets the loss of layer thickness where node normals lean away from the
// face normals. The full factor applies where iblsd is negative and fades out over the rings in
// isliblnb. When switched off, it returns with dsblf untouched.
void kibo3_bldsf(double dsblfmax, INT_ ibl, INT_ mdsblf, INT_ nblf, INT_ nblnb, INT_ nsmthl,
                 const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblact, const INT_ *iniblf,
                 const INT_ *isliblnb, const INT_ *iblsd, const double *bvbl, const double *xbl,
                 double *dsblf, double *sum, double *cnt, double *wgt, INT_ mdsblfisf,
                 const INT_ *isliblnbisf, const kibo3_columns *cols)
{
  if (mdsblf == 0 || nsmthl == 0 || dsblfmax <= 1.0)
    return;
  std::fill(sum, sum + nblnb + 1, 0.0);
  std::fill(cnt, cnt + nblnb + 1, 0.0);
  for (INT_ k = 1; k <= nblf; ++k) {
    const INT_ *p = iniblf + 3 * k;
    if (iblact[p[0]] != ibl || iblact[p[1]] != ibl || iblact[p[2]] != ibl)
      continue;
    const double *a = xbl + 3 * p[0], *b = xbl + 3 * p[1], *c = xbl + 3 * p[2];
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A face without area keeps a zero normal and so counts with the lower bound below, with no
    // division by zero.
    if (l > 0.0)
      for (double &v : n)
        v /= l;
    for (INT_ j = 0; j < 3; ++j) {
      const double *v = bvbl + 3 * p[j];
      // The lower bound on each cosine keeps the factor at or below dsblfmax. With dsblfmax 2,
      // cosines 0.8 and 0.3 add up to 0.8 + 0.5, giving 2 / 1.3, about 1.54.
      sum[p[j]] += std::max(1.0 / dsblfmax, v[0] * n[0] + v[1] * n[1] + v[2] * n[2]);
      cnt[p[j]] += 1.0;
    }
  }
  // sum becomes the factor F, cnt the weight.
  for (INT_ i = 1; i <= nblnb; ++i) {
    const double f =
        iblsd[i] <= 0 && cnt[i] > 0.0 && iblact[i] == ibl && sum[i] > 0.0 ? cnt[i] / sum[i] : 1.0;
    sum[i] = f;
    wgt[i] = iblsd[i] < 0 ? 1.0 : 0.0;
  }
  if (nsmthl > 1) {
    // Going through the rings in rising order lets weight flow outwards within one sweep. Ring 1
    // is not visited, so its weight of 1 remains the source.
    const INT_ sweeps = std::max<INT_>(1, 4 * nsmthl);
    for (INT_ it = 0; it < sweeps; ++it)
      for (INT_ j = 2; j <= nsmthl; ++j)
        for (INT_ l = 1; l <= nblnb; ++l) {
          if (isliblnb[l] != j)
            continue;
          double s = 0.0;
          INT_ m = 0;
          kibo3_walk(l, nblf, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ p) {
            s += wgt[iniblf[3 * f + (p + 1) % 3]] + wgt[iniblf[3 * f + (p + 2) % 3]];
            ++m;
          });
          if (m > 0)
            wgt[l] = (s / (2.0 * m) + wgt[l]) / 2.0;
        }
  }
  // Nodes on fixed-face columns and in the rings round them keep the factor
  // made for them there.
  for (INT_ i = 1; i <= nblnb; ++i)
    if ((!cols || cols->start(i) == 0) && (mdsblfisf == 0 || !isliblnbisf || isliblnbisf[i] == 0))
      dsblf[i] = 1.0 + wgt[i] * (sum[i] - 1.0);
}

// Picks the next level *jbl for the whole front, then sets each active node's step dhbl and
// spacing dsbl for it. The first pass takes the smallest jump any node allows, so that all nodes
// share one level. Nodes whose column has no length left are marked -ibl.
void kibo3_bldsc(double cblmnr, double cblsmax, INT_ ibl, INT_ *jbl, INT_ iblri, INT_ mbl, INT_ nbl,
                 INT_ nbldiff, INT_ nblmin, INT_ nblnb, double *cbldsm, const kibo3_bldsc_nodes &b,
                 const kibo3_sns_tables &sns, const kibo3_columns *cols)
{
  const INT_ j0 = *jbl;
  const auto column = [&](INT_ i) { return cols ? cols->start(i) : INT_{0}; };
  const auto thick = [&](INT_ i) { return mbl == 1 ? b.delbl[i] : 0.0; };
  const auto table = [&](INT_ i, INT_ *n) -> const double * {
    if (mbl != -1) {
      *n = 0;
      return nullptr;
    }
    return sns.heights(b.idmiblnb[i], n);
  };
  if ((mbl == 1 || mbl == -1) && ibl >= 2 && *cbldsm > 0.0) {
    INT_ jump = 0;
    for (INT_ i = 1; i <= nblnb; ++i) {
      if (b.iblact[i] != ibl)
        continue;
      const double l = j0 <= iblri ? std::min(b.dfminbl[i], b.dflbl[i]) : b.dflbl[i];
      INT_ n = 0;
      if (const INT_ p = column(i); p > 0) {
        // Walk up the column from the node's position until the segments
        // passed reach the wanted advance, the column ends or nbl is reached.
        const INT_ c = cols->length(p), last = std::max(j0, nbl) - j0;
        double sum = 0.0;
        INT_ t = 0;
        for (;; ++t) {
          if (j0 + t < c)
            sum += cols->segment(p, j0 + t);
          if (t == last) {
            n = std::max(j0, nbl) - 1;
            break;
          }
          if (sum >= *cbldsm * l || j0 + t >= c || t == c - 1 - j0) {
            n = j0 - 1 + t;
            break;
          }
        }
        if (t == c - 1 - j0)
          --n;
        if (sum == 0.0) {
          b.iblact[i] = -ibl;
          continue;
        }
      } else {
        // Turns the wanted advance into a target height and asks for the layer number there. A
        // dsblf of 2 halves the advance.
        const double target = b.hbl[i] + *cbldsm * l / b.dsblf[i];
        INT_ nsx = 0;
        const double *sx = table(i, &nsx);
        (void)bl1_i_s(&n, nbl, nsx, sx, thick(i), b.ds0bl[i], b.dflbl[i] * cblmnr, target);
      }
      jump = jump == 0 ? n : std::min(jump, n);
    }
    jump = std::min(jump, nbl);
    // A merged level must not pass the first surface's last layer; the line after still forces an
    // advance of at least one level.
    if (nbldiff == 1 && nblmin != 0)
      jump = std::min(jump, nblmin);
    *jbl = std::max(jump, j0 + 1);
  } else {
    *jbl = j0 + 1;
  }
  // Clearing the caller's value ends the merging: with 0 the next call moves one level only.
  if (nbldiff == 1 && *jbl >= nblmin)
    *cbldsm = 0.0;
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (b.iblact[i] != ibl)
      continue;
    if (const INT_ p = column(i); p > 0) {
      // The step climbs the column from the node's position j0 to *jbl; the
      // spacing is the last segment there is from j0 up to the one above *jbl.
      double step = 0.0, s = 0.0;
      // From j0 = 3 to *jbl = 5, the step is segments 3 and 4, and the spacing is segment 5, or
      // segment 4 if 5 is not positive.
      for (INT_ q = j0; q <= *jbl; ++q) {
        const double seg = cols->segment(p, q);
        if (q < *jbl)
          step += seg;
        if (seg > 0.0)
          s = seg;
      }
      if (step == 0.0) {
        b.iblact[i] = -ibl;
        continue;
      }
      // Must precede the copy to dsblp, so that on the first level the previous spacing is the
      // column's too.
      if (ibl == 1)
        b.ds0bl[i] = b.dsbl[i] = cols->segment(p, j0);
      b.dsblp[i] = b.dsbl[i];
      b.dsbl[i] = s;
      b.dhbl[i] = step;
      continue;
    }
    INT_ nsx = 0;
    const double *sx = table(i, &nsx);
    double s = 0.0, h = 0.0;
    (void)bl1_ds(*jbl, nsx, &s, &h, sx, thick(i), b.ds0bl[i], b.dflbl[i] * cblmnr, thick(i) * cblsmax);
    b.dsblp[i] = b.dsbl[i];
    b.dsbl[i] = s;
    // h is the total height at *jbl, so the step is what remains above hbl, which is not advanced
    // here.
    b.dhbl[i] = h - b.hbl[i];
  }
}

// Scatters spacing and normals from BL node to surface node numbering through inbiblnb. Nodes
// without a BL node get zero; f needs nnode + 1 entries and v three times as many.
void kibo3_func_blds(INT_ nblnb, INT_ nnode, const INT_ *inbiblnb, const double *dsblp, const double *bvbl,
                     double *f, double *v)
{
  std::fill(f, f + nnode + 1, 0.0);
  std::fill(v, v + 3 * (nnode + 1), 0.0);
  for (INT_ b = 1; b <= nblnb; ++b) {
    const INT_ g = inbiblnb[b];
    f[g] = dsblp[b];
    std::copy(bvbl + 3 * b, bvbl + 3 * b + 3, v + 3 * g);
  }
}
